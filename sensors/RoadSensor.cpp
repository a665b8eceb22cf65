// Road sensors: one instance per active "Road" assembly entry, reading its parameter set at the
// test-run start and evaluating the road at its preview point every cycle (route, driving path
// and lanes, the surface under a point fixed to the vehicle, or the next road marker). Owns the
// instance arrays and every instance's road and marker evaluation handles. Simulation thread;
// handles and arrays are made at the test-run start, the cycle allocates nothing.
#include "sensors/RoadSensor.h"

#include "core/dict/DataDict.h"
#include "core/num/Vec3.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "road/core/RoadMarkerType.h"
#include "road/eval/RoadMarkerEval.h"
#include "road/objects/RoadMarker.h"
#include "sensors/RoadSensor_Internal.h"
#include "sensors/SensorAssembly.h"
#include "sensors/SensorModule.h"
#include "sensors/SensorMsg.h"
#include "sensors/SensorParam.h"
#include "vehicle/Vehicle.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Keeps two arrays in step: slot i of the public array holds the results of a sensor and slot i of
// the private one its handles and saved mounting. RoadSensor_Init allocates both, RoadSensor_New
// fills them from the assembly entries, RoadSensor_Calc refreshes the results by preview mode,
// RoadSensor_Delete empties the slots and RoadSensor_Cleanup frees the arrays. Data dictionary
// quantities are bound to addresses inside the public records, so they must be moved to the dummy
// record before a record is cleared, moved or freed. Route changes reach the private slots through
// an observer registered for each instance.
tRoadSensor *RoadSensor;
tRoadSensorPriv *roadSensor;
// Number of finished instances. It stays 0 until RoadSensor_New has made all of them, so the cycle
// and the look-ups do not work on a half-built set.
int RoadSensorCount;
// Number of slots allocated, which may exceed the instances in use; clearing goes by this number.
int RoadSensorCountMax;
tRoadSensor RoadSensorDummy;

namespace {

const char Label[] = "RoadSensor";

constexpr double MinSearchSpeed = 0.1;  // below it the marker search window stays empty [m/s]
constexpr double PreviewDistTol = 1e-6; // change of PreviewDist that moves the mounting [m]

// Global parameter-file kind of the road sensor's own parameter files.
constexpr int ParamFileKind = 12;

// Evaluation flags of the handles: the surface normal for the point under the preview point;
// normal, tangent, lateral, slopes and x/y curvature along the route and path, with the lanes
// from the one that reports them.
enum {
    EvalGeo = ROAD_EVAL_NORMAL,
    EvalDir = ROAD_EVAL_NORMAL | ROAD_EVAL_TANGENT | ROAD_EVAL_LATERAL | ROAD_EVAL_DZDS |
              ROAD_EVAL_DZDT | ROAD_EVAL_CURVXY,
    EvalDirLanes = EvalDir | ROAD_EVAL_LANES
};

// The record a freshly cleared slot holds: no marker found yet.
tRoadSensor clearedRecord()
{
    tRoadSensor r{};
    for (double &a : r.RMarker.Attrib) a = -1;
    return r;
}

void clearSlot(int i)
{
    // The handles have to be deleted before the slot is overwritten, as the slot holds the only
    // pointers to them that this code keeps.
    tRoadSensorPriv &p = roadSensor[i];
    RoadRouteDeleteMarkerEval(p.hMarker);
    RoadDeleteRoadEval(p.hGeo);
    RoadDeleteRoadEval(p.hRoute);
    RoadDeleteRoadEval(p.hPath);
    p = tRoadSensorPriv{};
    RoadSensor[i] = clearedRecord();
}

// ---- quantities ----

void declLane(tDDefault *df, const char *inst, const char *which, tRoadSensorLane *l)
{
    DDefPrefix(df, "Sensor.Road.%s.Lane.%s.", inst, which);
    DDefInt(df, "LaneId", "", &l->LaneId, DDictPlace_None);
    DDefInt(df, "isRight", "", &l->isRight, DDictPlace_None);
    DDefInt(df, "Type", "", &l->Type, DDictPlace_None);
    DDefDouble4(df, "Width", "m", &l->Width, DDictPlace_None);
    DDefDouble4(df, "tMidLane", "m", &l->tMidLane, DDictPlace_None);
}

void declDir(tDDefault *df, const char *inst, const char *which, tRoadSensorDir *d)
{
    DDefPrefix(df, "Sensor.Road.%s.%s.", inst, which);
    DDefDouble4(df, "DevAng", "rad", &d->DevAng, DDictPlace_None);
    DDefDouble4(df, "DevDist", "m", &d->DevDist, DDictPlace_None);
    DDefDouble4(df, "LongSlope", "rad", &d->LongSlope, DDictPlace_None);
    DDefDouble4(df, "LatSlope", "rad", &d->LatSlope, DDictPlace_None);
    DDefDouble4(df, "CurveXY", "1/m", &d->CurveXY, DDictPlace_None);
    DDefDouble4_3x1c(df, "t", "m", d->t, DDictPlace_None);
}

// The quantities of instance s (its mode's), bound to the fields of rec.
void declInstance(tDDefault *df, const tRoadSensor &s, const tRoadSensorPriv &p, tRoadSensor *rec)
{
    // The names come from s and p but the addresses from rec, so a second call with another rec
    // rebinds the same quantities. Name, mode and marker count must still be intact at that
    // moment.
    const char *inst = s.bs.name;
    DDefPrefix(df, "Sensor.Road.%s.", inst);
    // Read again by RoadSensor_Calc in every cycle, so a value written through this quantity moves
    // the preview point during the run.
    DDefDouble4(df, "PreviewDist", "m", &rec->PreviewDist, DDictPlace_IO_Out);
    if (s.PreviewMode == RoadSensorMode_AlongVhcl) {
        DDefStates(DDefInt(df, "onRoad", "", &rec->onRoad, DDictPlace_None), 2, 0);
        DDefDouble_3x1c(df, "t", "m", rec->t, DDictPlace_None);
        DDefDouble4_3x1c(df, "Z_0.", "", rec->Z_0, DDictPlace_None);
    } else if (s.PreviewMode == RoadSensorMode_OnlyRoadMarker) {
        char name[32];
        for (int k = 0; k < p.nMarkerParams; k++) {
            std::snprintf(name, sizeof name, "RMarker.Attrib.%d", k);
            DDefDouble4(df, name, "", &rec->RMarker.Attrib[k], DDictPlace_None);
        }
    } else {
        DDefStates(DDefInt(df, "onRoad", "", &rec->onRoad, DDictPlace_None), 2, 0);
        declDir(df, inst, "Route", &rec->Route);
        declDir(df, inst, "Path", &rec->Path);
        // declDir has changed the prefix, so it must be set again before the lane counts are
        // declared.
        DDefPrefix(df, "Sensor.Road.%s.Lane.", inst);
        DDefInt(df, "nLeft", "", &rec->Lanes.nLeft, DDictPlace_None);
        DDefInt(df, "nRight", "", &rec->Lanes.nRight, DDictPlace_None);
        declLane(df, inst, "Act", &rec->LaneAct);
        declLane(df, inst, "OnLeft", &rec->LaneOnLeft);
        declLane(df, inst, "OnRight", &rec->LaneOnRight);
    }
}

// ---- test-run start ----

struct tNewCtx {
    int i;        // instance index
    char who[32]; // "RoadSensor <i>", the prefix of its messages
};

// The format must contain exactly one %s, which the instance's message prefix fills.
int fail(const tNewCtx &c, const char *fmt)
{
    LogErrF(EC_Init, fmt, c.who);
    return -1;
}

// Exact, case-sensitive match; "AlongRoad" is a second name for the route mode. The -1 for unknown
// text is turned into an error by newInstance.
int modeFromText(const char *text)
{
    if (std::strcmp(text, "AlongRoute") == 0 || std::strcmp(text, "AlongRoad") == 0)
        return RoadSensorMode_AlongRoute;
    if (std::strcmp(text, "AlongVhcl") == 0) return RoadSensorMode_AlongVhcl;
    if (std::strcmp(text, "OnlyRoadMarker") == 0) return RoadSensorMode_OnlyRoadMarker;
    return -1;
}

// The mounting moved PreviewDist ahead of the offset read, in the direction rot z of the mount
// frame's x-y plane.
void placeAhead(tRoadSensor &s, tRoadSensorPriv &p)
{
    // Works from the saved offset and not from the current one, so repeated calls do not add up:
    // with an x offset of 2 and rot z 0, a distance of 10 gives 12, and a later 20 gives 22.
    const double d[3] = {std::cos(p.rotZ), std::sin(p.rotZ), 0.0};
    for (int k = 0; k < 3; k++)
        s.bs.offset[k] = s.bs.MountPos[k] = p.offset[k] + s.PreviewDist * d[k];
    p.PreviewDistApplied = s.PreviewDist;
}

// The marker type searched and which of its parameters are reported (OnlyRoadMarker); key is
// the setting that names it in inf.
int setUpMarkers(const tNewCtx &c, tRoadSensor &s, tRoadSensorPriv &p, tInfo *inf,
                 const std::string &key)
{
    const char *search = iGetStrOpt(inf, key.c_str(), "VelSign");
    // The search begins at the first preview point, so markers the vehicle has between itself and
    // that point at the start are not reported.
    p.sMarkerSearch = DrivMan.Start.sRoute + s.PreviewDist;
    const int route = Env.StartRouteObjId;
    // Success without a marker handle: RoadSensor_Calc tests for the handle and skips the search,
    // and the attributes stay at -1.
    if (route < 0) {
        LogWarnF(EC_Init, "%s: searching for road marker disabled (works only on route)", c.who);
        return 0;
    }
    // Both names stand for marker type 0, which is looked up by number; any other text is taken as
    // a type name of the road.
    const bool speed = std::strcmp(search, "VelSign") == 0 || std::strcmp(search, "DrvSpeed") == 0;
    const tRoadMarkerTypeInfo *type = speed ? RoadGetMarkerTypeInfoByType(Env.Road, 0)
                                            : RoadGetMarkerTypeInfoByName(Env.Road, search);
    if (type == nullptr) {
        p.MarkerType = 7; // no type of the road: nothing is searched
        iValueWarn(inf, key.c_str(),
                   "%s: the road has no marker type '%s': no marker is searched, the marker "
                   "attributes stay -1",
                   c.who, search);
        return 0;
    }
    p.MarkerType = type->TypeIndex;
    // The search takes a bit mask of types: type 3 gives 1 << 3 = 8. The remainder keeps the shift
    // below 32.
    p.hMarker = RoadRouteObjGetMarkerEval(Env.Road, route, 1 << (p.MarkerType % 32));
    if (p.hMarker == nullptr) {
        LogErrF(EC_Init, "%s: failed to get road handle for marker '%s'", c.who, search);
        return -1;
    }
    if (p.MarkerType == 0) { // the speed, the block's leading double
        p.nMarkerParams = 1;
        p.ParamKind[0] = 'd';
        p.ParamPos[0] = type->nParams > 0 ? type->Desc[0].Offset : 0;
        return 0;
    }
    // Two counters on purpose: k walks the type's parameters, nMarkerParams the ones reported, so
    // the attributes have no gaps. With kinds d, s, i, attribute 0 comes from parameter 0 and
    // attribute 1 from parameter 2. Kinds 's' and 'S' are left out, as markerParam has no number
    // to make of them.
    for (int k = 0; k < type->nParams && p.nMarkerParams < RoadSensor_nMarkerAttribMax; k++) {
        const char kind = type->Desc[k].Kind;
        if (kind == 's' || kind == 'S' || !roadMarkerParamFits(type, k)) continue;
        p.ParamKind[p.nMarkerParams] = kind;
        p.ParamPos[p.nMarkerParams] = type->Desc[k].Offset;
        p.nMarkerParams++;
    }
    return 0;
}

// The handles along the ego route: the path (when the route has one) and the route itself.
int setUpRoute(const tNewCtx &c, tRoadSensorPriv &p, int bumps, const char *name)
{
    const int route = Env.StartRouteObjId;
    // The path comes first because its outcome decides which handle delivers the lanes: the path
    // if there is one, else the route. A positive result of the binding means a route without a
    // path and is no error. After a failure the handles stay in the slot, where RoadSensor_Delete
    // releases them.
    p.hPath = RoadNewRoadEval(Env.Road, bumps, EvalDirLanes, name);
    if (p.hPath == nullptr) return fail(c, "%s: failed to get road path handle");
    const int rv = RoadEvalSetRouteByObjId(p.hPath, route, 1);
    if (rv < 0) {
        LogErrF(EC_Init, "%s: failed to select route %d", c.who, route);
        return -1;
    }
    if (rv > 0) {
        Log("%s: path not specified, only route information is calculated\n", c.who);
        RoadDeleteRoadEval(p.hPath);
        p.hPath = nullptr;
    }
    p.hRoute = RoadNewRoadEval(Env.Road, bumps, p.hPath ? EvalDir : EvalDirLanes, name);
    if (p.hRoute == nullptr) return fail(c, "%s: failed to get road route handle");
    if (RoadEvalSetRouteByObjId(p.hRoute, route, 0) < 0) {
        LogErrF(EC_Init, "%s: failed to select route %d", c.who, route);
        return -1;
    }
    return 0;
}

// Fills slot i from its assembly entry. On failure it returns at once with whatever handles exist
// still in the slot; the caller clears all slots. The mode is settled early because it decides
// which handles and which body sensor set-up follow.
int newInstance(int i, const tSensorAssemblyEntry *e)
{
    tNewCtx c{i, {}};
    std::snprintf(c.who, sizeof c.who, "%s %d", Label, i);
    tRoadSensor &s = RoadSensor[i];
    tRoadSensorPriv &p = roadSensor[i];

    const int j = SensorAssembly_GetRefParam(e);
    if (j < 0) return fail(c, "%s: Invalid Sensor ID");
    p.Visualization = SensorAssembly_GetVisualization(e) ? 1 : 0;
    if (SensorAssembly_GetVisColor(e, p.VisColor) != 0)
        return fail(c, "%s: Error reading VisColor");
    char prefix[48];
    std::snprintf(prefix, sizeof prefix, "Sensor.Param.%d.", j);
    const tSensorParamInfo par =
        getSensorParameterInfo(SensorAssembly_GetInfoFile(e), prefix,
                               InfoParam_GetFileId(InfoParam_FileType_Global, 0, ParamFileKind),
                               SensorParamKind_Road, c.who);
    if (par.Inf == nullptr) return -1;
    // The set found may lie in another file under another prefix, so keys must be built from
    // par.Prefix and read from par.Inf, not from the prefix put together above.
    const auto key = [&par](const char *leaf) { return std::string(par.Prefix) + leaf; };

    s.PreviewDist = iGetDblOpt(par.Inf, key("PreviewDist").c_str(), 0.0);
    if (!(s.PreviewDist >= 0 && std::isfinite(s.PreviewDist)))
        return Sensor_KeyError(par.Inf, key("PreviewDist").c_str(),
                               "%s: preview distance must be positive", c.who);
    const char *modeText = iGetStrOpt(par.Inf, key("PreviewMode").c_str(), "AlongRoute");
    s.PreviewMode = modeFromText(modeText);
    if (s.PreviewMode < 0)
        return iValueError(par.Inf, key("PreviewMode").c_str(), "%s: unknown preview mode '%s'",
                           c.who, modeText);
    if (s.PreviewMode == RoadSensorMode_OnlyRoadMarker &&
        setUpMarkers(c, s, p, par.Inf, key("SearchMarker")) != 0)
        return -1;
    const int bumps = iGetIntOpt(par.Inf, key("ConsiderBumps").c_str(), 0) != 0 ? ROAD_BUMP_ALL : 0;

    if (s.PreviewMode == RoadSensorMode_AlongVhcl) {
        if (SensorAssembly_GetBdySensor(e, &s.bs) != 0) return fail(c, "%s: Invalid Sensor ID");
        // alongVhcl reads the position in Fr0, which is therefore added to the signals already
        // selected instead of replacing them.
        BdySensor_SelectSignals(&s.bs, s.bs.SigSel | BdySensor_Sig_Fr0); // the point in Fr0
        // Saved before placeAhead overwrites the mounting with the shifted position; later shifts
        // start from this copy.
        for (int k = 0; k < 3; k++) p.offset[k] = s.bs.MountPos[k];
        double rot = 0;
        if (SensorAssembly_GetOrientation(e, &rot) != 0)
            return fail(c, "%s: Error reading Orientation");
        p.rotZ = rot * num::Deg2RadShort;
        placeAhead(s, p);
        p.hGeo = RoadNewRoadEval(Env.Road, bumps, EvalGeo, s.bs.name);
        if (p.hGeo == nullptr) return fail(c, "%s: failed to get road geo handle");
    } else {
        // The instance is named after its entry even where no route is there to evaluate, so that
        // its quantities and look-ups by name find it.
        const char *name = nullptr;
        if (SensorAssembly_GetName(e, &name) != 0) return fail(c, "%s: Error reading sensor name");
        static const double zero[3] = {0, 0, 0};
        if (BdySensor_Init(&s.bs, zero, zero, name, "Vehicle_Fr1A") != 0)
            return fail(c, "%s: failed to init Body Sensor handle");
        // Without a route both handles stay null and the instance is still created; the cycle then
        // skips its evaluation. In marker mode setUpMarkers has given its own warning, so none is
        // repeated here.
        if (Env.StartRouteObjId < 0) {
            if (s.PreviewMode == RoadSensorMode_AlongRoute)
                LogWarnF(EC_Init, "%s: evaluation of route/path disabled (works only on route)",
                         c.who);
        } else if (setUpRoute(c, p, bumps, s.bs.name) != 0) {
            return -1;
        }
    }

    // The observer keeps the address of this private slot, so the array must not move once
    // instances exist. RoadSensor_New therefore grows the arrays before it makes the first one.
    const tRouteChangeObserver obs{&p, RoadSensor_ChangeRoute};
    return DrivMan_RouteChangeObserver_New(&obs) < 0 ? -1 : 0;
}

int fillEntry(void *, int i, tSensorMsgInst *inst, unsigned char *entry)
{
    const tRoadSensor &s = RoadSensor[i];
    const tRoadSensorPriv &p = roadSensor[i];
    inst->Name = s.bs.name;
    // Byte layout the receiver relies on: mode at 0, three colour floats at 8, 12 and 16,
    // visualization flag at 20. Bytes 4 to 7 are not written here.
    SensorMsg_PutInt(entry, s.PreviewMode, SensorMsg_LittleEndian);
    for (int k = 0; k < 3; k++)
        SensorMsg_PutFloat(entry + 8 + 4 * k, p.VisColor[k], SensorMsg_LittleEndian);
    SensorMsg_PutInt(entry + 20, p.Visualization ? 1 : 0, SensorMsg_LittleEndian);
    return 0;
}

int sendConfig()
{
    static const tSensorMsgDesc Desc = {
        Label, SensorMsgId_Road, SensorMsgHdr_H16, 32, -1, SensorMsg_LittleEndian, -1, 1};
    return SensorMsg_SendInstList(&Desc, RoadSensorCount, fillEntry, nullptr) < 0 ? -1 : 0;
}

// ---- cycle ----

// Route s of the preview point: beyond either end of a closed route it goes round, on an open
// one it stops at the end.
double previewS(double sRoad, double dist, double L, int closed)
{
    // On a closed route of 1000 m, position 990 with a distance of 30 gives 20; on an open one it
    // gives 1000. At most one lap is taken off or added, so the result stays within 0 .. L only
    // for distances up to one lap.
    double s = sRoad + dist;
    if (s > L)
        s = closed ? s - L : L;
    else if (s < 0)
        s = closed ? s + L : 0;
    return s;
}

void dirFrom(tRoadSensorDir &d, const tRoadRouteEvalRes &r)
{
    // The tangent, lateral and normal vectors become the columns of Tr2Fr0 and the rows of TrT, so
    // TrT is the transpose and turns vectors the other way.
    const double *cols[3] = {r.suv, r.tuv, r.nuv};
    for (int k = 0; k < 3; k++) d.t[k] = r.xyz[k];
    for (int a = 0; a < 3; a++)
        for (int b = 0; b < 3; b++) d.Tr2Fr0[a][b] = d.TrT[b][a] = cols[b][a];
    // The evaluation gives slopes as ratios, the record holds angles: 0.1 becomes about 0.0997
    // rad. DevDist is not set here, since it differs for route and path; alongRoute fills it in.
    d.LongSlope = std::atan(r.LongSlope);
    d.LatSlope = std::atan(r.LatSlope);
    d.CurveXY = r.CurveXY;
    d.DevAng = CalcDeviationAngle(r.suv, Vehicle.Yaw);
}

void copyLanes(tRoadSensorLaneList &to, const tRoadLaneListDir &from)
{
    to.nLeft = from.nLeft;
    to.nRight = from.nRight;
    to.iAct = from.iAct;
    to.ActIsRight = from.ActIsRight;
    // All entries are copied, not only the nLeft and nRight valid ones, so no lane of an earlier
    // cycle stays behind in the list.
    for (int k = 0; k < ROAD_LANELIST_MAX; k++) {
        const tRoadLaneListDirEntry &l = from.Left[k], &r = from.Right[k];
        to.Left[k] = {l.Width, l.tMidLane, l.Type, l.Index};
        to.Right[k] = {r.Width, r.tMidLane, r.Type, r.Index};
    }
}

// Parameter k of a found marker as a double, by its format letter.
double markerParam(const tRoadSensorPriv &p, const void *params, int k)
{
    // Here k counts the reported parameters, not those of the marker type; the offset saved by
    // setUpMarkers makes the link. The values are copied bytewise because an offset in the block
    // need not be aligned for its type.
    const char *at = static_cast<const char *>(params) + p.ParamPos[k];
    switch (p.ParamKind[k]) {
    case 'd': {
        double v;
        std::memcpy(&v, at, sizeof v);
        return v;
    }
    case 'f': {
        float v;
        std::memcpy(&v, at, sizeof v);
        return v;
    }
    case 'i': {
        int v;
        std::memcpy(&v, at, sizeof v);
        return v;
    }
    default:
        // Each remaining kind is read as one unsigned byte, giving 0 to 255.
        return static_cast<unsigned char>(*at);
    }
}

// The first marker in the window, with the window split at the end of a closed route that the
// preview point went round.
int findMarker(tRoadSensorPriv &p, double from, double to, tRoadMarkerInfo *m)
{
    const double L = DrivMan.Route.Length;
    // A fall of more than half a lap is taken as going round, a smaller one is not. With L = 1000,
    // from 990 to 20 is searched as 990 .. 1000 and then 0 .. 20, while from 500 to 499 stays one
    // window. The second part is searched only if the first yields no marker.
    if (DrivMan.Route.Closed && to < from - 0.5 * L) {
        const int rv = RoadRouteFindMarker(p.hMarker, from, L, m);
        return rv > 0 ? rv : RoadRouteFindMarker(p.hMarker, 0, to, m);
    }
    return RoadRouteFindMarker(p.hMarker, from, to, m);
}

void searchMarker(tRoadSensor &s, tRoadSensorPriv &p)
{
    const double from = p.sMarkerSearch;
    // Each window starts where the last one ended, so no stretch is searched twice or left out.
    // Below the minimum speed the start also stays put, and the first faster cycle covers the
    // distance gathered meanwhile.
    const double to = Vehicle.v >= MinSearchSpeed ? s.sPreview : from;
    tRoadMarkerInfo m;
    // Without a marker in the window the attributes keep the values of the last one found.
    if (findMarker(p, from, to, &m) > 0) {
        for (int k = 0; k < p.nMarkerParams; k++) {
            if (p.MarkerType == 0) {
                const double v = m.params ? markerParam(p, m.params, 0) : -1;
                // For the speed type a negative value is reported as -1, the same as no value.
                s.RMarker.Attrib[0] = v < 0 ? -1 : v;
            } else {
                s.RMarker.Attrib[k] = m.params ? markerParam(p, m.params, k) : -1;
            }
        }
    }
    p.sMarkerSearch = to;
}

void alongRoute(tRoadSensor &s, tRoadSensorPriv &p)
{
    const tRoadRouteEvalIn in{s.sPreview, 0.0, 0.0, 0.0, 0.0};
    tRoadRouteEvalRes r;
    // On failure only onRoad changes; the route, path and lane results keep the values of the last
    // successful cycle.
    if (RoadRouteEval(p.hRoute, nullptr, 0, &in, &r) != 0) {
        s.onRoad = 0;
        return;
    }
    dirFrom(s.Route, r);
    // The lateral distance belongs to the vehicle's present position, unlike the other route
    // values, which belong to the preview point.
    s.Route.DevDist = Vehicle.tRoad;
    if (p.hPath == nullptr) {
        copyLanes(s.Lanes, r.Lanes);
        return;
    }
    tRoadRouteEvalRes q;
    if (RoadRouteEval(p.hPath, nullptr, 0, &in, &q) != 0) {
        s.onRoad = 0;
        return;
    }
    dirFrom(s.Path, q);
    // If the path runs 1.75 m along the lateral vector from the route and the vehicle is at 2 m,
    // the distance to the path is 0.25 m.
    double off = 0; // offset of the path from the route along the route's lateral vector
    for (int k = 0; k < 3; k++) off += (s.Path.t[k] - s.Route.t[k]) * r.tuv[k];
    s.Path.DevDist = Vehicle.tRoad - off;
    copyLanes(s.Lanes, q.Lanes);
    GetLanesActOnLeftRight(&s.Lanes, &s.LaneAct, &s.LaneOnLeft, &s.LaneOnRight);
}

void alongVhcl(tRoadSensor &s, tRoadSensorPriv &p)
{
    // Catches a PreviewDist changed during the run. The mounting must be moved before
    // BdySensor_Calc, or the position evaluated below would still belong to the old distance.
    if (std::fabs(s.PreviewDist - p.PreviewDistApplied) > PreviewDistTol) placeAhead(s, p);
    BdySensor_Calc(&s.bs);
    const tRoadGeoEvalIn in{s.bs.Pos_0[0], s.bs.Pos_0[1], s.bs.Pos_0[2], 0.0, 0.0};
    tRoadGeoEvalRes r;
    if (RoadGeoEval(p.hGeo, nullptr, &in, &r) != 0) {
        s.onRoad = 0;
        return;
    }
    for (int k = 0; k < 3; k++) {
        s.t[k] = r.xyz[k];
        s.Z_0[k] = r.nuv[k];
    }
}

} // namespace

// ---- life cycle ----

int RoadSensor_Init(void)
{
    RoadSensor_Cleanup(); // a second start-up leaves no quantity on a freed record
    RoadSensorDummy = tRoadSensor{};
    const tRoadSensor init = clearedRecord();
    RoadSensor = SensorModule_Alloc<tRoadSensor>(SensorModule_InitCountMax, &init);
    roadSensor = SensorModule_Alloc<tRoadSensorPriv>(SensorModule_InitCountMax);
    // One allocation may have succeeded while the other failed; the clean-up frees whichever
    // exists.
    if (!RoadSensor || !roadSensor) {
        RoadSensor_Cleanup();
        return sensorModule_NoMemory(Label);
    }
    RoadSensorCountMax = SensorModule_InitCountMax;
    return 0;
}

// Binds each instance's quantities to its own record, or with toDummy to the shared dummy. It
// relies on RoadSensorCount and on names still in place, so it must run before the slots are
// cleared.
void RoadSensor_DeclQuants(int toDummy)
{
    tDDefault *df = DDefaultCreate("Sensor.Road.");
    for (int i = 0; i < RoadSensorCount; i++)
        declInstance(df, RoadSensor[i], roadSensor[i], toDummy ? &RoadSensorDummy : &RoadSensor[i]);
    DDefaultDelete(df);
}

// The order matters: quantities are moved to the dummy first, while names and count are valid, and
// only then are the slots cleared. The loop covers the full capacity because a failed start leaves
// handles in slots while the count is still 0.
int RoadSensor_Delete(void)
{
    RoadSensor_DeclQuants(1);
    for (int i = 0; i < RoadSensorCountMax; i++) clearSlot(i);
    RoadSensorCount = 0;
    return 0;
}

int RoadSensor_New(void)
{
    // Also unbinds the quantities of the last run, which must happen before growing the arrays can
    // move the records they point to.
    RoadSensor_Delete();
    const int n = SensorAssembly_GetActiveInstanceCount(SensorType_Road);
    // No active road sensor is a normal case and ends in success with a count of 0.
    if (n <= 0) return 0;
    const tRoadSensor init = clearedRecord();
    if (SensorModule_Grow2(Label, RoadSensor, roadSensor, RoadSensorCountMax, n, &init) != 0)
        return -1;
    const tSensorAssemblyEntry *e = SensorAssembly_GetFirstActiveEntry(SensorType_Road);
    for (int i = 0; i < n; i++, e = SensorAssembly_GetNextActiveEntry(e)) {
        if (newInstance(i, e) != 0) {
            // One failing instance drops the whole set, including those already made.
            RoadSensor_Delete();
            return -1;
        }
    }
    // Must come before the next two calls, which both go by this count. The result of sendConfig
    // is not passed on, so a failed message does not stop the test run.
    RoadSensorCount = n;
    RoadSensor_DeclQuants(0);
    sendConfig();
    return 0;
}

int RoadSensor_Calc(double)
{
    // Outside the simulation state the results stay frozen at their last values.
    if (SimCore.State != SCState_Simulate) return 0;
    for (int i = 0; i < RoadSensorCount; i++) {
        tRoadSensor &s = RoadSensor[i];
        tRoadSensorPriv &p = roadSensor[i];
        // Assumed on the road until an evaluation fails; the mode functions only ever set it to 0.
        s.onRoad = 1;
        if (s.PreviewMode == RoadSensorMode_AlongVhcl) {
            alongVhcl(s, p);
            continue;
        }
        s.sPreview =
            previewS(Vehicle.sRoad, s.PreviewDist, DrivMan.Route.Length, DrivMan.Route.Closed);
        if (s.PreviewMode == RoadSensorMode_OnlyRoadMarker) {
            if (p.nMarkerParams > 0 && p.hMarker) searchMarker(s, p);
        } else if (p.hRoute) {
            alongRoute(s, p);
        }
    }
    return 0;
}

int RoadSensor_Cleanup(void)
{
    // Clearing a slot touches both arrays, so it needs both. With one or none allocated, as in the
    // first call from RoadSensor_Init, only the freeing remains, and the null pointers make a
    // repeated call harmless.
    if (RoadSensor && roadSensor) RoadSensor_Delete();
    std::free(RoadSensor);
    std::free(roadSensor);
    RoadSensor = nullptr;
    roadSensor = nullptr;
    RoadSensorCountMax = 0;
    RoadSensorCount = 0;
    return 0;
}

// ---- route changes ----

namespace {

// Binds h to the new route; a route that cannot be bound leaves the old one in place.
int rebind(tRoadEvalHdl h, int routeObjId, int pathMode)
{
    // Fetched before the reset so that the former route can be bound again. Any result other than
    // 0 counts as a failure, so in path mode a new route without a path is refused here, whereas
    // setUpRoute accepts it.
    const int old = RoadEvalGetRouteObjId(h);
    RoadResetRoadEval(h, Env.Road);
    const int rv = RoadEvalSetRouteByObjId(h, routeObjId, pathMode);
    if (rv != 0 && old >= 0) RoadEvalSetRouteByObjId(h, old, pathMode);
    return rv;
}

} // namespace

// Called through the observer set up in newInstance, with the private slot as priv. Handles that
// do not exist are skipped, so a sensor fixed to the vehicle reports success without doing
// anything.
int RoadSensor_ChangeRoute(void *priv, int routeObjId, const double *)
{
    auto *p = static_cast<tRoadSensorPriv *>(priv);
    if (!p) return -1;
    if (p->hRoute && rebind(p->hRoute, routeObjId, 0) != 0) {
        LogErrF(EC_Sim, "RoadSensor Route: failed to select route %d", routeObjId);
        return -1;
    }
    if (p->hPath && rebind(p->hPath, routeObjId, 1) != 0) {
        LogErrF(EC_Sim, "RoadSensor Path: failed to select route %d", routeObjId);
        return -1;
    }
    return 0;
}

// ---- look-ups ----

int RoadSensor_FindIndexForName(const char *name)
{
    // Like the look-ups below, this is bounded by RoadSensorCount and not by the capacity, so
    // empty slots are not offered to callers.
    return SensorModule_FindIndexForName(Label, RoadSensor, RoadSensorCount, name);
}

int RoadSensor_GetMountFrame(int i)
{
    return SensorModule_GetMountFrame(RoadSensor, RoadSensorCount, i);
}

tInfo *RoadSensor_GetAssemblyInfoFile(int i)
{
    return SensorModule_GetAssemblyInfoFile(SensorType_Road, RoadSensor, RoadSensorCount, i);
}

int RoadSensor_GetAssemblyInfoFileIndex(int i)
{
    return SensorModule_GetAssemblyInfoFileIndex(SensorType_Road, RoadSensor, RoadSensorCount, i);
}

// A record's address holds only until the arrays are grown by RoadSensor_New or freed by
// RoadSensor_Cleanup, so callers should fetch it again for each test run.
tRoadSensor *RoadSensor_GetByIndex(int i)
{
    return SensorModule_GetByIndex(RoadSensor, RoadSensorCount, i);
}

// Line sensors: the instances of the assembly's "Line" entries with their settings and road
// handles, the track evaluator they share, their quantities and message 29, and the cycle that
// cuts the road's lines to each field of view and sorts them left and right. Owns the instance
// arrays, the track answer and the per-track scratch. Simulation thread; everything is sized at
// start-up and test-run start, nothing here allocates, locks or logs per cycle.
#include "sensors/LineSensor.h"

#include "core/dict/DataDict.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/Environment.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "road/eval/RoadEval.h"
#include "road/eval/RoadTrackEvaluator.h"
#include "sensors/SensorAssembly.h"
#include "sensors/SensorCycle.h"
#include "sensors/SensorModule.h"
#include "sensors/SensorMsg.h"
#include "sensors/SensorParam.h"
#include "core/num/Vec3.h"
#include "vehicle/Vehicle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int LineSensorCount;
int LineSensorCountMax;
tLineSensor *LineSensor;
tLineSensorMonitor LineSensorMonitor;

namespace {

using namespace vec3;

const char Label[] = "LineSensor";
// Records a start may have written since they were last cleared (the sensors of the last start,
// whether or not it got through); only these are cleared, so that a run without line sensors
// clears nothing.
int nWritten;
constexpr double WideAperture = 3.13845096744; // 179.82 deg: the widest aperture used [rad]
constexpr double WideApertureDeg = 179.82;
enum {
    nTracksMax = 100, // lines one query returns
    nCornersMax = 10, // corners of the field-of-view polygon
    nRays = 5,        // bearing rays across the horizontal aperture
    IdxMax = LineSensor_nLinesMax - 1
};

// One bearing ray: its three directions in the sensor frame and in Fr0, the end of the lower
// one at full range and that end's height above the road plane.
struct tLineSensorRay {
    double Centre[3], Upper[3], Lower[3];       // sensor frame
    double Centre_0[3], Upper_0[3], Lower_0[3]; // Fr0
    double E_0[3];                              // p + Range * Lower_0 [m]
    double h;                                   // (E_0 - r) . n [m]
};

// The companion record of an instance.
struct tLineSensorWork {
    int PosInFrB;                  // 1: output in the mount frame's axes at the reference point
    tRoadEvalHdl RoadEval;         // road under the sensor, named after its label
    char RoadMsg[40];              // prefix of the road's reports: "LineSensor <i>: "
    double RefOffset[3];           // mounting position - (RefPoint - RefPointInputSystem) [m]
    double TrMount[3][3];          // mounting rotation
    double TrSens[3][3];           // TrMount * TrExt
    double TrFrame[3][3];          // the mount frame's Tr2Fr0 of the last triggered cycle
    double TrFr0[3][3];            // TrFrame * TrSens
    unsigned char ExtMotion;       // 1: external motion through the *_ext quantities
    unsigned char Aperture;        // 1: a field of view; 0: the range circle alone
    tSensorCycleControl CycleCtrl; // cycle pacing
    double Reach;                  // Range + |mounting x| [m]
    tLineSensorRay Ray[nRays];     // ray 0 the left edge, ray 4 the right edge
};

// What the cycle keeps of one returned track.
struct tTrackScratch {
    double Pts_S[LineSensor_nPtsMax][3]; // output-frame points [m]
    double xmin;                         // smallest output-frame x [m]
    double y0;                           // lateral offset at x = 0 [m]
};

tLineSensorWork *lineSensor;
tLineSensor Dummy; // the quantities point here between runs
// Set once quantities point at the dummy, which a writer of the dictionary may fill then: only
// such a dummy needs clearing at a start-up (it is 1.9 MB, zero until then).
bool DummyExposed = false;

tRoadTrackEval *RTE;    // shared by all sensors of the run
tRoadTrack *ROutTracks; // nTracksMax answer records
tTrackScratch *Scratch; // nTracksMax
tRoadTrackIn RTIn;
tRoadTrackOut RTOut;
double Polygon[nCornersMax][2];
double Y0[nTracksMax], XMin[nTracksMax];
int SideL[nTracksMax], SideR[nTracksMax];

// ---- small vector algebra ----

// ---- quantities ----

void declLine(tDDefault *df, const char *name, const char *side, int k, tLineSensorLine *l)
{
    DDefPrefix(df, "Sensor.Line.%s.%s.%d.", name, side, k + 1);
    DDefInt(df, "Id", "", &l->Id, DDictPlace_None);
    DDefStates(DDefInt(df, "Type", "", &l->Type, DDictPlace_None), 13, 0);
    DDefDouble4(df, "Width", "m", &l->Width, DDictPlace_None);
    DDefDouble4(df, "Height", "m", &l->Height, DDictPlace_None);
    DDefInt(df, "ColorCode", "", &l->ColorCode, DDictPlace_None);
}

void declMonitorQuants()
{
    tLineSensorMonitor &m = LineSensorMonitor;
    tDDefault *df = DDefaultCreate("LDSwitches.");
    DDefInt(df, "LDSensorId", "", &m.TrackSensor, DDictPlace_VC);
    DDefInt(df, "LineIdxL", "", &m.TrackIdxL, DDictPlace_VC);
    DDefInt(df, "LineIdxR", "", &m.TrackIdxR, DDictPlace_VC);
    DDefPrefix(df, "LineDetect.");
    DDefAttrib(DDefInt(df, "nPtsL", "", &m.TrackNPtsL, DDictPlace_None), DDictAttrib_SensorGeo);
    DDefAttrib(DDefInt(df, "nPtsR", "", &m.TrackNPtsR, DDictPlace_None), DDictAttrib_SensorGeo);
    char name[32];
    for (int k = 0; k < LineSensor_nMonitorPts; k++)
        for (int c = 0; c < 3; c++) {
            std::snprintf(name, sizeof name, "pL.%d.%c", k, "xyz"[c]);
            DDefAttrib(DDefDouble(df, name, "", &m.TrackPtsL[k][c], DDictPlace_None),
                       DDictAttrib_SensorGeo);
            std::snprintf(name, sizeof name, "pR.%d.%c", k, "xyz"[c]);
            DDefAttrib(DDefDouble(df, name, "", &m.TrackPtsR[k][c], DDictPlace_None),
                       DDictAttrib_SensorGeo);
        }
    DDefaultDelete(df);
}

// ---- reading one instance ----

int fail(const char *fmt, const char *who)
{
    LogErrF(EC_Init, fmt, who);
    return -1;
}

// The five rays across the horizontal aperture H with the vertical aperture V.
void buildRays(tLineSensorWork *w, double H, double V)
{
    const double cv = std::cos(V / 2), sv = std::sin(V / 2);
    for (int k = 0; k < nRays; k++) {
        tLineSensorRay &r = w->Ray[k];
        const double a = H / 2 - k * H / 4, ca = std::cos(a), sa = std::sin(a);
        const double c[3] = {ca, sa, 0}, u[3] = {ca * cv, sa * cv, sv},
                     l[3] = {ca * cv, sa * cv, -sv};
        for (int i = 0; i < 3; i++) r.Centre[i] = c[i], r.Upper[i] = u[i], r.Lower[i] = l[i];
    }
}

// The field of view of instance i from its parameter set (inf, prefix P).
int readFoV(tLineSensor *s, tLineSensorWork *w, tInfo *inf, const std::string &P, const char *label)
{
    double fov[2] = {0, 0};
    int rows = 0;
    const std::string key = P + "FoV";
    if (iGetTable(inf, key.c_str(), fov, 2, 1, &rows) != 0 || rows != 2) return -1;
    if (iValuesFinite(inf, key.c_str(), fov, 2) != 0) return -1;
    if (fov[0] <= 0) {
        Log("%s: horizontal aperture set to zero: special mode without angle aperture\n", label);
        w->Aperture = 0;
        s->FoV[0] = fov[0] * num::Deg2RadShort;
        s->FoV[1] = fov[1] * num::Deg2RadShort;
        return 0;
    }
    w->Aperture = 1;
    const double maxDeg[2] = {180, 180}, minDeg[2] = {0, 0};
    if (Sensor_checkFieldOfViewMax(fov, maxDeg) != 0)
        return Sensor_KeyError(inf, key.c_str(), "%s: maximum field of view is [%d %d] deg.", label,
                               180, 180);
    if (Sensor_checkFieldOfViewMin(fov, minDeg) != 0)
        return Sensor_KeyError(inf, key.c_str(),
                               "%s: field of view must have a positive non-zero value.", label);
    // At 180 deg the edge rays would run along the sensor's y axis and never meet the road ahead.
    for (int k = 0; k < 2; k++)
        s->FoV[k] = fov[k] >= WideApertureDeg ? WideAperture : fov[k] * num::Deg2RadShort;
    buildRays(w, s->FoV[0], s->FoV[1]);
    return 0;
}

// Instance i from its assembly entry e; *reach the largest reach so far.
int readInstance(int i, const tSensorAssemblyEntry *e, int fileId, char *label, double *reach)
{
    tLineSensor *s = &LineSensor[i];
    tLineSensorWork *w = &lineSensor[i];
    std::snprintf(label, 32, "%s %d", Label, i);

    const int j = SensorAssembly_GetRefParam(e);
    if (j < 0) {
        LogErrF(EC_Init, "%s %d: Invalid Sensor ID", Label, i);
        return -1;
    }
    if (SensorAssembly_GetBdySensor(e, &s->BdySensor) != 0)
        return fail("%s: Invalid Sensor ID", label);
    // The cycle needs the sensor's position in Fr0, whatever else the entry selected.
    s->BdySensor.SigSel |= BdySensor_Sig_Fr0;
    double rot[3];
    if (SensorAssembly_GetOrientation(e, rot) != 0)
        return fail("%s: Error reading Orientation", label);
    for (int k = 0; k < 3; k++) s->Orientation[k] = rot[k] * num::Deg2RadShort;
    rotZYX(w->TrMount, s->Orientation[0], s->Orientation[1], s->Orientation[2]);
    std::memcpy(w->TrSens, w->TrMount, sizeof w->TrSens);

    w->ExtMotion = static_cast<unsigned char>(SensorAssembly_GetExtMotion(e) ? 1 : 0);
    tInfo *file = SensorAssembly_GetInfoFile(e);
    char prefix[40];
    std::snprintf(prefix, sizeof prefix, "%s%d.", "Sensor.Param.", j);
    const tSensorParamInfo pi =
        getSensorParameterInfo(file, prefix, fileId, SensorParamKind_Line, label);
    if (!pi.Inf) return -1;
    const std::string P = pi.Prefix;

    const int ct = SensorAssembly_GetCycleTime(e), off = SensorAssembly_GetCycleOffset(e);
    if (ct > 0) s->Rate = static_cast<int>(std::lround(1000.0f / static_cast<float>(ct)));
    if (Sensor_CycleControl_SetParam(&w->CycleCtrl, ct, off, 0, 0, 0, s->BdySensor.name) != 0)
        return fail("%s: Cycle parameters are invalid", "Sensor.Line.");

    const std::string rangeKey = P + "Range";
    if (iGetNumIn(pi.Inf, rangeKey.c_str(), 0, -HUGE_VAL, HUGE_VAL, &s->Range) < 0) return -1;
    if (s->Range < 0) {
        LogWarnF(EC_Sim, "%s: range must be positive: %g m is used, value '%s', key '%s', file '%s'",
                 label, std::fabs(s->Range), iValueText(pi.Inf, rangeKey.c_str()),
                 rangeKey.c_str(), iGetFilename(pi.Inf));
        s->Range = std::fabs(s->Range);
    }
    w->Reach = s->Range + std::fabs(s->BdySensor.MountPos[0]);
    *reach = std::max(*reach, w->Reach);

    if (readFoV(s, w, pi.Inf, P, label) != 0) return -1;

    w->PosInFrB = iGetIntOpt(pi.Inf, (P + "PosInFrB").c_str(), 0) != 0 ? 1 : 0;
    double sys[3] = {0, 0, 0}, ref[3] = {0, 0, 0};
    if (iGetTableOpt(pi.Inf, "RefPointInputSystem", sys, 3, 1, nullptr) < 0 ||
        iValuesFinite(pi.Inf, "RefPointInputSystem", sys, 3) != 0)
        return -1;
    if (iGetTableOpt(pi.Inf, (P + "RefPoint").c_str(), ref, 3, 1, nullptr) < 0 ||
        iValuesFinite(pi.Inf, (P + "RefPoint").c_str(), ref, 3) != 0)
        return -1;
    for (int k = 0; k < 3; k++) w->RefOffset[k] = s->BdySensor.MountPos[k] - (ref[k] - sys[k]);

    std::snprintf(w->RoadMsg, sizeof w->RoadMsg, "%s: ", label);
    w->RoadEval = RoadNewRoadEval(Env.Road, 0, ROAD_EVAL_NORMAL, label);
    if (!w->RoadEval) return fail("%s: failed to get road handle", label);
    return 0;
}

// The evaluator created on the environment's road and primed at the vehicle's start.
int newTrackEval(double reach, const char *label)
{
    // The points of a line lie this far apart: 0 or less gives the evaluator no reach at all.
    const char *const distKey = "Sensor.Line.MinDistBtwLP";
    double minDist = 2;
    if (SimCore.TestRunInf &&
        iGetNumIn(SimCore.TestRunInf, distKey, 2, -HUGE_VAL, HUGE_VAL, &minDist) < 0)
        return -1;
    if (!(minDist > 0))
        return Sensor_KeyError(SimCore.TestRunInf, distKey,
                               "%s: the minimum distance between line points must be positive",
                               Label);
    RTE = Env.Road ? RoadNewTrackEvalExt(Env.Road, -1, minDist, reach, 0, nTracksMax, nCornersMax)
                   : nullptr;
    if (!RTE) return fail("%s: failed to create road track handle", Label);
    double pos[3];
    const double circle[2] = {-reach, reach};
    const tRoadTrackIn in{circle, 1, 0, 0, 0};
    RTIn = in;
    RTOut = tRoadTrackOut{ROutTracks, 0};
    if (GetStartPos(nullptr, 0, 0, pos, nullptr, nullptr, nullptr) == 0) {
        RTIn.x = pos[0], RTIn.y = pos[1], RTIn.z = pos[2];
        if (RoadGetTracksExt(RTE, &RTIn, &RTOut) == 0) return 0;
    }
    return fail("%s: failed to initialize road track handle", label);
}

// ---- configuration message ----

int fillEntry29(void *, int i, tSensorMsgInst *inst, unsigned char *entry)
{
    const tLineSensor *s = &LineSensor[i];
    SensorMsg_InstFromBdySensor(inst, &s->BdySensor, s->Range, s->FoV[0], s->FoV[1]);
    for (int k = 0; k < 3; k++) inst->Rot[k] = s->Orientation[k];
    entry[48] = lineSensor[i].ExtMotion;
    return 0;
}

void sendMsg29()
{
    static const tSensorMsgDesc desc = {
        Label, SensorMsgId_Line, SensorMsgHdr_H4, 52, 0, SensorMsg_BigEndian, 36, 1};
    SensorMsg_SendInstList(&desc, LineSensorCount, fillEntry29, nullptr);
}

// Every record's road handle freed and the record zeroed up to the capacity; the evaluator freed.
void clearAll()
{
    for (int i = 0; i < std::min(nWritten, LineSensorCountMax); i++) {
        if (lineSensor) {
            RoadDeleteRoadEval(lineSensor[i].RoadEval);
            std::memset(static_cast<void *>(&lineSensor[i]), 0, sizeof(tLineSensorWork));
        }
        if (LineSensor) std::memset(static_cast<void *>(&LineSensor[i]), 0, sizeof(tLineSensor));
    }
    RoadDeleteTrackEval(RTE);
    RTE = nullptr;
    LineSensorCount = 0;
    nWritten = 0;
}

// ---- the cycle ----

// Where the line through a with direction d meets the road plane through r with normal n; a
// itself for a direction along the plane.
void ground(double out[3], const double a[3], const double d[3], const double r[3],
            const double n[3])
{
    const double dn = dot(d, n);
    const double diff[3] = {r[0] - a[0], r[1] - a[1], r[2] - a[2]};
    const double lambda = dn != 0 ? dot(diff, n) / dn : 0;
    for (int i = 0; i < 3; i++) out[i] = a[i] + lambda * d[i];
}
// The same along the chord from a to b.
void groundChord(double out[3], const double a[3], const double b[3], const double r[3],
                 const double n[3])
{
    double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double len = std::sqrt(dot(d, d));
    if (len > 0)
        for (double &c : d) c /= len;
    ground(out, a, d, r, n);
}

double heightAbove(const double q[3], const double r[3], const double n[3])
{
    const double diff[3] = {q[0] - r[0], q[1] - r[1], q[2] - r[2]};
    return dot(diff, n);
}

// The far point of ray k: where its vertical fan at full range, or its upper edge, meets the road.
void farPoint(double out[3], const tLineSensor *s, const tLineSensorRay &ray, const double p[3],
              const double r[3], const double n[3])
{
    double ec[3], eu[3];
    for (int i = 0; i < 3; i++) ec[i] = p[i] + s->Range * ray.Centre_0[i];
    if (heightAbove(ec, r, n) > 0) return groundChord(out, ec, ray.E_0, r, n);
    for (int i = 0; i < 3; i++) eu[i] = p[i] + s->Range * ray.Upper_0[i];
    if (heightAbove(eu, r, n) > 0) return groundChord(out, eu, ec, r, n);
    ground(out, eu, ray.Upper_0, r, n);
}

// The field of view cut with the road plane: the corners in Polygon, their number (0: the
// field of view does not reach the road).
int fovPolygon(const tLineSensor *s, tLineSensorWork *w, const double p[3], const double r[3],
               const double n[3])
{
    for (tLineSensorRay &ray : w->Ray) {
        matVec(ray.Centre_0, w->TrFr0, ray.Centre);
        matVec(ray.Upper_0, w->TrFr0, ray.Upper);
        matVec(ray.Lower_0, w->TrFr0, ray.Lower);
        for (int i = 0; i < 3; i++) ray.E_0[i] = p[i] + s->Range * ray.Lower_0[i];
        ray.h = heightAbove(ray.E_0, r, n);
    }
    const tLineSensorRay *R = w->Ray;
    int m = 0;
    auto add = [&](const double q[3]) { Polygon[m][0] = q[0], Polygon[m][1] = q[1], m++; };
    double q[3];
    if (R[4].h < 0) ground(q, R[4].E_0, R[4].Lower_0, r, n), add(q); // near right corner
    if (R[0].h < 0) ground(q, R[0].E_0, R[0].Lower_0, r, n), add(q); // near left corner
    if (m == 0) return 0;
    for (int k = 0; k < nRays; k++) {
        if (R[k].h <= 0) {
            farPoint(q, s, R[k], p, r, n), add(q);
            continue;
        }
        // The ray's lower edge ends above the road: the border runs where the chord to a
        // neighbour reaching the road meets it.
        const tLineSensorRay *nb = nullptr;
        if (k == 0) {
            if (R[1].h <= 0) nb = &R[1];
        } else if (k == nRays - 1) {
            if (R[3].h <= 0) nb = &R[3];
        } else if (R[k - 1].h < 0) {
            nb = &R[k - 1];
        } else if (R[k + 1].h < 0) {
            nb = &R[k + 1];
        }
        if (nb) groundChord(q, R[k].E_0, nb->E_0, r, n), add(q);
    }
    return m;
}

// One sensor's detection for this cycle. false: the track query failed, the cycle ends.
bool calcSensor(int i)
{
    tLineSensor *s = &LineSensor[i];
    tLineSensorWork *w = &lineSensor[i];
    if (!Sensor_CycleControl_GetTrigger(&w->CycleCtrl)) return true;

    s->nLine_Left = s->nLine_Right = 0;
    s->TimeStamp = SimCore.Time;
    for (int k = 0; k < LineSensor_nQuantLines; k++)
        for (tLineSensorLine *l : {&s->LLines[k], &s->RLines[k]}) {
            l->Id = -1;
            l->Type = l->ColorCode = 0;
            l->Width = l->Height = 0;
        }

    BdySensor_Calc(&s->BdySensor);
    const tBdyFrame *frame = s->BdySensor.frame;
    if (!frame) return true;
    std::memcpy(w->TrFrame, frame->Tr2Fr0, sizeof w->TrFrame);

    double p[3];
    if (w->ExtMotion) {
        double TrExt[3][3];
        rotZYX(TrExt, s->rx_ext, s->ry_ext, s->rz_ext);
        matMul(w->TrSens, w->TrMount, TrExt);
        const double t[3] = {s->tx_ext, s->ty_ext, s->tz_ext};
        matVec(p, w->TrFrame, t);
        for (int k = 0; k < 3; k++) p[k] += s->BdySensor.Pos_0[k];
    } else {
        std::memcpy(w->TrSens, w->TrMount, sizeof w->TrSens);
        std::memcpy(p, s->BdySensor.Pos_0, sizeof p);
    }

    const tRoadGeoEvalIn gin{p[0], p[1], p[2], 0, 0};
    tRoadGeoEvalRes g{};
    if (RoadGeoEval(w->RoadEval, w->RoadMsg, &gin, &g) != 0 || g.xyz[2] >= p[2]) return true;
    const double *r = g.xyz, *n = g.nuv;

    matMul(w->TrFr0, w->TrFrame, w->TrSens);
    std::memcpy(s->SensPos_0, p, sizeof p);
    std::memcpy(s->SensTr2Fr0, w->TrFr0, sizeof w->TrFr0);

    if (w->Aperture) {
        const int m = fovPolygon(s, w, p, r, n);
        if (m == 0) return true;
        RTIn.corners = &Polygon[0][0];
        RTIn.n = m;
    } else {
        Polygon[0][0] = -s->Range, Polygon[0][1] = s->Range;
        RTIn.corners = &Polygon[0][0];
        RTIn.n = 1;
    }
    const double *fr1 = Vehicle.Fr1.t_0;
    RTIn.x = fr1[0], RTIn.y = fr1[1], RTIn.z = fr1[2];
    RTOut = tRoadTrackOut{ROutTracks, 0};
    if (RoadGetTracksExt(RTE, &RTIn, &RTOut) < 0) return false;

    int nL = 0, nR = 0;
    for (int j = 0; j < RTOut.n && j < nTracksMax; j++) {
        const tRoadTrack &t = ROutTracks[j];
        tTrackScratch &sc = Scratch[j];
        const int np = std::min(t.nPoints, int(LineSensor_nPtsMax));
        for (int k = 0; k < np; k++) {
            const double d[3] = {t.points[k][0] - p[0], t.points[k][1] - p[1],
                                 t.points[k][2] - p[2]};
            if (w->PosInFrB) {
                matTVec(sc.Pts_S[k], w->TrFrame, d);
                for (int c = 0; c < 3; c++) sc.Pts_S[k][c] += w->RefOffset[c];
            } else {
                matTVec(sc.Pts_S[k], w->TrFr0, d);
            }
        }
        const int left = lineSensor_LineOffset(sc.Pts_S, np, &Y0[j], &XMin[j]);
        if (left)
            SideL[nL++] = j;
        else
            SideR[nR++] = j;
    }
    lineSensor_SortSide(SideL, nL, Y0, XMin, 1);
    lineSensor_SortSide(SideR, nR, Y0, XMin, 0);

    auto fill = [&](tLineSensorLine &l, int j) {
        const tRoadTrack &t = ROutTracks[j];
        const int np = std::min(t.nPoints, int(LineSensor_nPtsMax));
        l.Id = t.id;
        l.Type = t.type;
        l.ColorCode = t.colour;
        l.Width = t.width;
        l.Height = t.height;
        l.nPts = np;
        std::memcpy(l.Pts_0, t.points, sizeof(double) * 3 * np);
        std::memcpy(l.Pts_S, Scratch[j].Pts_S, sizeof(double) * 3 * np);
    };
    for (int m = 0; m < nL; m++) fill(s->LLines[m], SideL[m]);
    for (int m = 0; m < nR; m++) fill(s->RLines[m], SideR[m]);
    s->nLine_Left = nL;
    s->nLine_Right = nR;
    return true;
}

// The monitor's line of one side: the asked index within 0 .. 99, stepped down past lines
// without points; lines beyond the side's count count as without points (their records hold an
// earlier cycle's lines).
void monitorSide(const tLineSensorLine *lines, int nLines, int *idx, int *nPts, double (*pts)[3])
{
    // A negative switch would index before the array: it asks for the nearest line.
    int k = std::clamp(*idx, 0, int(IdxMax));
    auto empty = [&](int m) { return m >= nLines || lines[m].nPts <= 0; };
    while (k > 0 && empty(k)) k--;
    *idx = k;
    *nPts = empty(k) ? 0 : lines[k].nPts;
    const int nCopy = std::min(*nPts, int(LineSensor_nMonitorPts));
    std::memcpy(pts, lines[k].Pts_0, sizeof(double) * 3 * nCopy);
}

void calcMonitor()
{
    tLineSensorMonitor &m = LineSensorMonitor;
    if (m.TrackSensor < 0 || m.TrackSensor >= LineSensorCount) {
        m.TrackNPtsL = m.TrackNPtsR = 0;
        return;
    }
    const tLineSensor *s = &LineSensor[m.TrackSensor];
    monitorSide(s->LLines, s->nLine_Left, &m.TrackIdxL, &m.TrackNPtsL, m.TrackPtsL);
    monitorSide(s->RLines, s->nLine_Right, &m.TrackIdxR, &m.TrackNPtsR, m.TrackPtsR);
}

} // namespace

// ---- steps of a cycle ----

int lineSensor_LineOffset(const double (*pts)[3], int n, double *y0, double *xmin)
{
    *y0 = *xmin = 0;
    if (n <= 0) return 1;
    int iMin = 0, iMax = 0;
    for (int k = 1; k < n; k++) {
        if (pts[k][0] < pts[iMin][0]) iMin = k;
        if (pts[k][0] > pts[iMax][0]) iMax = k;
    }
    const double x0 = pts[iMin][0], x1 = pts[iMax][0];
    *xmin = x0;
    if (x0 > 0 && x1 > 0) {
        *y0 = pts[iMin][1];
    } else if (x0 < 0 && x1 < 0) {
        *y0 = pts[iMax][1];
    } else {
        // A line ending on x = 0 itself has no sign change: its offset is that end's.
        *y0 = x0 == 0 ? pts[iMin][1] : pts[iMax][1];
        for (int k = 0; k + 1 < n; k++) {
            const double xa = pts[k][0], xb = pts[k + 1][0];
            if ((xa >= 0 && xb < 0) || (xa < 0 && xb >= 0)) {
                const double ya = pts[k][1], yb = pts[k + 1][1];
                *y0 = ya - xa * (yb - ya) / (xb - xa);
                break;
            }
        }
    }
    return *y0 >= 0 ? 1 : 0;
}

void lineSensor_SortSide(int *idx, int n, const double *y0, const double *xmin, int left)
{
    auto precedes = [&](int b, int a) {
        const double dy = y0[b] - y0[a];
        if (std::fabs(dy) >= 0.001) return left ? dy < 0 : dy > 0;
        return xmin[b] < xmin[a];
    };
    for (int a = 0; a + 1 < n; a++)
        for (int b = a + 1; b < n; b++)
            if (precedes(idx[b], idx[a])) std::swap(idx[a], idx[b]);
}

// ---- life cycle ----

void LineSensor_DeclQuants(int toDummy)
{
    tDDefault *df = DDefaultCreate("Sensor.Line.");
    if (toDummy && LineSensorCount > 0) DummyExposed = true;
    for (int i = 0; i < LineSensorCount; i++) {
        tLineSensor *s = &LineSensor[i];
        tLineSensor *q = toDummy ? &Dummy : s;
        const char *name = s->BdySensor.name;
        DDefPrefix(df, "Sensor.Line.%s.", name);
        if (lineSensor[i].ExtMotion) {
            SensorModule_DeclExtMotion(df, q);
        }
        DDefInt(df, "nLine_Left", "", &q->nLine_Left, DDictPlace_None);
        DDefInt(df, "nLine_Right", "", &q->nLine_Right, DDictPlace_None);
        DDefDouble4(df, "TimeStamp", "s", &q->TimeStamp, DDictPlace_None);
        for (int k = 0; k < LineSensor_nQuantLines; k++) {
            declLine(df, name, "LLines", k, &q->LLines[k]);
            declLine(df, name, "RLines", k, &q->RLines[k]);
        }
    }
    DDefaultDelete(df);
}

int LineSensor_Init(void)
{
    LineSensor_Cleanup(); // a second start-up leaves no quantity on a freed record
    if (DummyExposed) std::memset(static_cast<void *>(&Dummy), 0, sizeof Dummy);
    DummyExposed = false;
    LineSensorMonitor = tLineSensorMonitor{};
    LineSensor = SensorModule_Alloc<tLineSensor>(SensorModule_InitCountMax);
    lineSensor = SensorModule_Alloc<tLineSensorWork>(SensorModule_InitCountMax);
    ROutTracks = static_cast<tRoadTrack *>(std::calloc(nTracksMax, sizeof(tRoadTrack)));
    Scratch = static_cast<tTrackScratch *>(std::calloc(nTracksMax, sizeof(tTrackScratch)));
    if (!LineSensor || !lineSensor || !ROutTracks || !Scratch) {
        LineSensor_Cleanup();
        return sensorModule_NoMemory(Label);
    }
    LineSensorCountMax = SensorModule_InitCountMax;
    return 0;
}

int LineSensor_Delete(void)
{
    // The dictionary keeps pointing at valid storage while the records are rebuilt.
    LineSensor_DeclQuants(1);
    clearAll();
    return 0;
}

int LineSensor_New(void)
{
    LineSensor_Delete();
    const int n = SensorAssembly_GetActiveInstanceCount(SensorType_Line);
    if (n <= 0) return 0;
    if (SensorModule_Grow2(Label, LineSensor, lineSensor, LineSensorCountMax, n) != 0) return -1;
    nWritten = n;

    const int fileId = Sensor_ParamFileId(Label);
    char label[32] = "LineSensor";
    double reach = 0;
    int i = 0;
    for (const tSensorAssemblyEntry *e = SensorAssembly_GetFirstActiveEntry(SensorType_Line);
         e && i < n; e = SensorAssembly_GetNextActiveEntry(e), i++)
        if (readInstance(i, e, fileId, label, &reach) != 0) return -1;

    if (newTrackEval(reach, label) != 0) return -1;

    LineSensorCount = n;
    LineSensorMonitor = tLineSensorMonitor{};
    declMonitorQuants();
    LineSensor_DeclQuants(0);
    sendMsg29();
    return 0;
}

int LineSensor_Calc(double)
{
    if (SimCore.State != SCState_Simulate || !RTE) return 0;
    for (int i = 0; i < LineSensorCount; i++)
        if (!calcSensor(i)) return 0;
    calcMonitor();
    return 0;
}

int LineSensor_Cleanup(void)
{
    LineSensor_Delete();
    std::free(LineSensor);
    std::free(lineSensor);
    std::free(ROutTracks);
    std::free(Scratch);
    LineSensor = nullptr;
    lineSensor = nullptr;
    ROutTracks = nullptr;
    Scratch = nullptr;
    LineSensorCountMax = 0;
    return 0;
}

// ---- look-ups ----

int LineSensor_FindIndexForName(const char *name)
{
    return SensorModule_FindIndexForName(Label, LineSensor, LineSensorCount, name);
}

int LineSensor_GetMountFrame(int i)
{
    return SensorModule_GetMountFrame(LineSensor, LineSensorCount, i);
}

tInfo *LineSensor_GetAssemblyInfoFile(int i)
{
    return SensorModule_GetAssemblyInfoFile(SensorType_Line, LineSensor, LineSensorCount, i);
}

int LineSensor_GetAssemblyInfoFileIndex(int i)
{
    return SensorModule_GetAssemblyInfoFileIndex(SensorType_Line, LineSensor, LineSensorCount, i);
}

tLineSensor *LineSensor_GetByIndex(int i)
{
    return SensorModule_GetByIndex(LineSensor, LineSensorCount, i);
}

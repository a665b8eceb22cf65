// Object sensors: the instances of the active "Object" assembly entries, their settings, records,
// quantities and configuration message (test-run start), and the cycle: the step of an instance
// measures the road users in range and field of view and picks the relevant target, the public
// cycle gathers its inputs and marks the vehicle records' DetectLevel. Owns the instance arrays,
// the per-object records and DtctAreas. Simulation thread only; everything is sized at the
// test-run start, nothing here allocates per cycle.
#include "sensors/ObjectSensor.h"
#include "sensors/ObjectSensor_Internal.h"

#include "core/dict/DataDict.h"
#include "core/num/ObjectId.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/TrafficObj.h"
#include "sensors/SensorAssembly.h"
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

// Two parallel arrays hold the instances: one the published results and settings, the other the
// private settings and object records. ObjectSensor_New fills them from the assembly entries. Each
// cycle ObjectSensor_Calc packs one instance into parameter, state and input structures for
// objectSensor_Step, which works on these arguments. Record k of an instance belongs to slot k of
// the vehicle list. Triggered cycles refresh the records and the sensor pose, while the target
// selection also runs between triggers on the measures left there. The result goes back as marks
// that set DetectLevel on the shared vehicle records, so these are zeroed once before the first
// instance runs.
tObjectSensor *ObjectSensor;
// Slot i belongs to ObjectSensor[i]; both arrays grow together and share ObjectSensorCount and
// ObjectSensorCountMax.
tObjectSensorPriv *objectSensor;
int ObjectSensorCount;
int ObjectSensorCountMax;
// Serves twice: as the pattern for empty slots, and as the address quantities are moved to before
// the instance records behind them are freed.
tObjectSensor ObjectSensorDummy;
// Work array shared by the instances, one entry per envelope face. nearestPoint overwrites it for
// each object, so its contents mean nothing outside that call.
tObjectSensorDtctArea *DtctAreas;
// Own vehicles plus maneuver objects, counted in ObjectSensor_New before the instances are read,
// because readInstance limits the number of per-object quantities with it.
int nTrafficObjsUserDefined;

namespace {

using namespace vec3;

const char Label[] = "ObjectSensor";
constexpr int ParamFileNo = 10;         // global parameter-file number of the object sensor
constexpr double FoVMaxDeg = 180.0;
// Objects exactly on the border of range or field of view count as inside although the
// distance and the angles come out of square roots and arc tangents a few ulps off.
constexpr double BorderTol = 1e-9;

int nDtctAreas; // entries of DtctAreas

// ---- records ----

// A vehicle-list entry takes part: it exists and is neither inactive (0) nor leaving (4).
bool counts(const tTrafficObj *o)
{
    // The null test lets callers pass raw list slots, which may be empty.
    return o != nullptr && o->State != 0 && o->State != 4;
}

// Zeroes a record but keeps its identity. ObjId, name and box must survive together: measure calls
// takeObject only when the ObjId differs, so a box lost here would stay zero when the same object
// is observed again.
void clearMeasures(tObjectSensorObj &r)
{
    const int objId = r.ObjId;
    char name[sizeof r.Name];
    double box[4];
    std::memcpy(name, r.Name, sizeof name);
    std::memcpy(box, r.Box, sizeof box);
    r = tObjectSensorObj{};
    r.ObjId = objId;
    std::memcpy(r.Name, name, sizeof name);
    std::memcpy(r.Box, box, sizeof box);
}

// The record follows the vehicle record o: its ObjId, box and name.
void takeObject(tObjectSensorObj &r, const tTrafficObj *o)
{
    r.ObjId = o->ObjId;
    // A longer name is cut to the record's size and still terminated.
    std::snprintf(r.Name, sizeof r.Name, "%s", o->Name);
    r.Box[0] = o->Width;
    r.Box[1] = o->Height;
    r.Box[2] = o->Length;
    r.Box[3] = o->zOff;
}

// Faces of a vehicle record in Fr0 that the search may use (none without a global envelope).
int faceCount(const tTrafficObj *o)
{
    // A result of 0 makes nearestPoint fall back to the object's reference point and keeps inLane
    // from touching EnvelopeGlobal.
    return o->EnvelopeGlobal != nullptr && o->Envelope.nAreas > 0 ? o->Envelope.nAreas : 0;
}

// The side faces: all of a contour, the first four of a cuboid.
int sideFaceCount(const tTrafficObj *o)
{
    // A cuboid with 6 faces gives 4, a contour with 9 faces gives 9. nearestPoint relies on the
    // same rule when it accepts a cuboid face only below index 4.
    const int n = faceCount(o);
    return o->Envelope.Kind == Envelope_Contour ? n : std::min(n, 4);
}

// Returns both slots to their defaults, which also nulls the pointers, so a second call has
// nothing left to free. The quantities must already point to the dummy, since they may be bound to
// p.Objects.
void freeInstance(tObjectSensor &s, tObjectSensorPriv &p)
{
    FSpaceSensor_DeleteSegmSens(&p.Segm);
    std::free(s.ObsvObjIds);
    std::free(p.Objects);
    std::free(p.QuantObjNames);
    s = ObjectSensorDummy;
    p = tObjectSensorPriv{};
}

// ---- quantities ----

void declPnt(tDDefault *df, const char *pnt, tObjectSensorPnt *q, tDDictPlace place,
             bool withOrientation)
{
    // The names are relative to the prefix set last in df: "NearPnt" yields "NearPnt.ds_p" below
    // the sensor's own prefix.
    std::string k(pnt);
    DDefDouble4(df, (k + ".ds_p").c_str(), "m", &q->ds_p, place);
    DDefDouble4(df, (k + ".dv_p").c_str(), "m/s", &q->dv_p, place);
    DDefDouble4(df, (k + ".alpha").c_str(), "rad", &q->alpha, place);
    DDefDouble4(df, (k + ".theta").c_str(), "rad", &q->theta, place);
    DDefDouble4_3x1(df, (k + ".ds").c_str(), "m", q->ds, place);
    DDefDouble4_3x1(df, (k + ".dv").c_str(), "m/s", q->dv, place);
    // nearestPoint copies the orientation of RefPnt into NearPnt, so declaring it for RefPnt alone
    // loses no information.
    if (withOrientation) DDefDouble4_3x1(df, (k + ".r_zyx").c_str(), "rad", q->r_zyx, place);
}

// The measures of one object record by calculation class.
void declObj(tDDefault *df, tObjectSensorObj *q, int calcClass, tDDictPlace place)
{
    // The classes build on each other: ImageArea declares its own values and the nearest point as
    // well, NearestPoint adds the nearest point, and the other two get the reference point alone.
    if (calcClass == ObjectSensor_ImageArea) {
        DDefDouble4(df, "IncAngle_alpha", "rad", &q->IncAngle_alpha, place);
        DDefDouble4(df, "IncAngle_beta", "rad", &q->IncAngle_beta, place);
        DDefDouble4(df, "ImgArea_NearP", "", &q->ImgArea_NearP, place);
        DDefDouble4(df, "ImgArea_LeftP", "", &q->ImgArea_LeftP, place);
        DDefDouble4(df, "ImgArea_RightP", "", &q->ImgArea_RightP, place);
    }
    if (calcClass == ObjectSensor_NearestPoint || calcClass == ObjectSensor_ImageArea)
        declPnt(df, "NearPnt", &q->NearPnt, place, false);
    declPnt(df, "RefPnt", &q->RefPnt, place, true);
}

tDDictEntry *declFlag(tDDefault *df, const char *name, int *addr, tDDictPlace place)
{
    return DDefStates(DDefInt(df, name, "", addr, place), 2, 0);
}

// ---- configuration message ----

int fillMsgEntry(void *, int i, tSensorMsgInst *inst, unsigned char *entry)
{
    // Callback of SensorMsg_SendInstList for instance i. The offsets are the layout the receiver
    // reads: three floats at 36, 40 and 44, then the flags at 48 and 64. Moving one changes the
    // message format.
    const tObjectSensor &s = ObjectSensor[i];
    const tObjectSensorPriv &p = objectSensor[i];
    SensorMsg_InstFromBdySensor(inst, &s.Mounting, s.Range, s.FoV[0], s.FoV[1]);
    for (int k = 0; k < 3; k++) inst->Rot[k] = s.rot[k];
    for (int k = 0; k < 3; k++)
        SensorMsg_PutFloat(entry + 36 + 4 * k, p.VisColor[k], SensorMsg_LittleEndian);
    SensorMsg_PutInt(entry + 48, p.Visualization ? 1 : 0, SensorMsg_LittleEndian);
    SensorMsg_PutInt(entry + 64, p.ExtMotion ? 1 : 0, SensorMsg_LittleEndian);
    return 0;
}

void sendConfigMsg(void)
{
    static const tSensorMsgDesc desc = {
        Label, SensorMsgId_Object, SensorMsgHdr_H8, 80, 0, SensorMsg_BigEndian, 52,
        1, // oversized: logged, still sent
    };
    SensorMsg_SendInstList(&desc, ObjectSensorCount, fillMsgEntry, nullptr);
}

// ---- settings ----

int calcClassFromStr(const char *t)
{
    // The position in this table is the value stored as CalcClass, so the order has to match the
    // ObjectSensor_ class constants.
    static const char *const names[] = {"ReferencePoint", "RelativeAngles", "NearestPoint",
                                        "ImageArea"};
    for (int k = 0; k < 4; k++)
        if (std::strcmp(t, names[k]) == 0) return k;
    return -1;
}

// The comparison is exact, including case. readInstance turns -1 into a warning and mode None
// rather than failing.
int tgtSelFromStr(const char *t)
{
    if (std::strcmp(t, "None") == 0) return ObjectSensor_TgtNone;
    if (std::strcmp(t, "NearestInPath") == 0) return ObjectSensor_TgtNearestInPath;
    if (std::strcmp(t, "Nearest") == 0) return ObjectSensor_TgtNearest;
    return -1;
}

// Reads instance i (display name disp) from its assembly entry e into slot i; 0, -1 (logged).
int readInstance(const tSensorAssemblyEntry *e, int i, const char *disp)
{
    // Writes straight into the slot while ObjectSensorCount is still 0. What an aborted read has
    // allocated stays in the slot until the next ObjectSensor_Delete.
    tObjectSensor &s = ObjectSensor[i];
    tObjectSensorPriv &p = objectSensor[i];

    char prefix[64];
    double rotDeg[3] = {0, 0, 0};
    if (sensorModule_ReadEntryStart(e, Label, i, disp, prefix, sizeof prefix, &s.Mounting,
                                    rotDeg) != 0)
        return -1;
    // The limit is tested in degrees, before the conversion; exactly 90 or -90 still passes.
    if (std::fabs(rotDeg[0]) > 90.0) {
        const std::string rotKey =
            "Sensor." + std::to_string(SensorAssembly_GetInfoFileAssemblyIndex(e)) + ".rot";
        return Sensor_KeyError(SensorAssembly_GetInfoFile(e), rotKey.c_str(),
                               "%s: Rotation around x-axis must not be greater than 90 degree",
                               disp);
    }
    for (int k = 0; k < 3; k++) s.rot[k] = rotDeg[k] * num::Deg2RadShort;

    p.Visualization = SensorAssembly_GetVisualization(e) ? 1 : 0;
    // The colour is read for visualised sensors alone, so an entry without visualisation cannot
    // fail on it.
    if (p.Visualization && SensorAssembly_GetVisColor(e, p.VisColor) != 0) {
        LogErrF(EC_Init, "%s: Error reading VisColor", disp);
        return -1;
    }
    p.ExtMotion = SensorAssembly_GetExtMotion(e) ? 1 : 0;

    const tSensorParamInfo pi =
        getSensorParameterInfo(SensorAssembly_GetInfoFile(e), prefix,
                               InfoParam_GetFileId(InfoParam_FileType_Global, 0, ParamFileNo),
                               SensorParamKind_Object, disp);
    if (pi.Inf == nullptr) return -1;
    tInfo *inf = pi.Inf;
    const std::string P = pi.Prefix;
    // Returns a temporary string. Its c_str() lives until the end of the full expression, so call
    // key() inside the argument list and do not keep the pointer.
    auto key = [&P](const char *k) { return P + k; };

    const int cycleTime = SensorAssembly_GetCycleTime(e);
    // Turns the cycle time in ms into a rounded rate per second: 40 gives 25, 15 gives 66.7 and so
    // 67. A cycle time of 0 or less gives 0 instead of a division by zero.
    s.UpdateRate = cycleTime > 0 ? (int)std::lround(1.0 / (0.001 * cycleTime)) : 0;
    if (Sensor_CycleControl_SetParam(&p.CycleCtrl, cycleTime, SensorAssembly_GetCycleOffset(e), 0,
                                     0, 0, s.Mounting.name) != 0) {
        LogErrF(EC_Init, "%s: Cycle parameters are invalid", disp);
        return -1;
    }

    p.TObjQuants = iGetBoolOpt(inf, key("TObjQuants").c_str(), 0) ? 1 : 0;
    s.Range = iGetDbl(inf, key("Range").c_str());
    // Written as a negated condition so that NaN is rejected too, as every comparison with NaN is
    // false.
    if (!(s.Range > 0 && std::isfinite(s.Range)))
        return Sensor_KeyError(inf, key("Range").c_str(),
                               "%s: sensor range must have a positive non-zero value", disp);
    if (iGetNumIn(inf, key("ObservRadius").c_str(), s.Range, -HUGE_VAL, HUGE_VAL,
                  &p.ObservRadius) < 0)
        return -1;
    // measure drops objects beyond the observation radius before it tests the range. A radius of
    // 100 m with a range of 150 m would hide objects between the two, so it is raised to 150 m.
    if (p.ObservRadius < s.Range) {
        Sensor_KeyWarn(inf, key("ObservRadius").c_str(),
                       "%s: observation radius is smaller than the maximum sensor range; "
                       "observation radius = %fm is used instead",
                       Label, s.Range);
        p.ObservRadius = s.Range;
    }
    // Kept squared so that measure can compare squared distances without a square root per object.
    p.ObservRadius2 = p.ObservRadius * p.ObservRadius;

    double fov[2] = {0, 0};
    int rows = 0;
    // Exactly one row of two angles is accepted: horizontal first, vertical second, both in
    // degrees until they are stored in s.FoV.
    if (iGetTable(inf, key("FoV").c_str(), fov, 2, 2, &rows) != 0 || rows != 1) return -1;
    const double fovMax[2] = {FoVMaxDeg, FoVMaxDeg}, fovMin[2] = {0, 0};
    if (Sensor_checkFieldOfViewMax(fov, fovMax) != 0)
        return Sensor_KeyError(inf, key("FoV").c_str(), "%s: maximum field of view is [%.0f %.0f] deg.",
                               disp, fovMax[0], fovMax[1]);
    if (Sensor_checkFieldOfViewMin(fov, fovMin) != 0)
        return Sensor_KeyError(inf, key("FoV").c_str(),
                               "%s: field of view must have a positive non-zero value.", disp);
    s.FoV[0] = fov[0] * num::Deg2RadShort;
    s.FoV[1] = fov[1] * num::Deg2RadShort;
    // Scales image positions so that the horizontal borders of the view fall on -1 and 1. For 60
    // degrees it is cot(30) = 1.732, and a direction 30 degrees to the left has y/x = 0.577, which
    // gives -1.
    p.CotHalfFoV = s.FoV[0] != 0 ? 1.0 / std::tan(s.FoV[0] / 2) : 0.0;

    // A segment width of 0 would ask the segment model for endless columns.
    const double sgmDeg = iGetDblOpt(inf, key("FoVH_Sgm").c_str(), 30.0);
    if (!(sgmDeg > 0 && std::isfinite(sgmDeg)))
        return Sensor_KeyError(inf, key("FoVH_Sgm").c_str(),
                               "%s: FoVH_Sgm must have a positive non-zero value", disp);

    const char *tgt = iGetStrOpt(inf, key("TargetSelection").c_str(), nullptr);
    // A missing or empty mode ends the reading with an error, whereas an unknown word below is
    // only a warning and switches the selection off.
    if (tgt == nullptr || tgt[0] == '\0')
        return Sensor_KeyError(inf, key("TargetSelection").c_str(), "%s: Please specify type.",
                               disp);
    s.TargetSelection = tgtSelFromStr(tgt);
    if (s.TargetSelection < 0) {
        Sensor_KeyWarn(inf, key("TargetSelection").c_str(),
                       "%s: Unknown target detection mode. Detection mode is disabled (\"None\"; "
                       "the modes are \"Nearest\", \"NearestInPath\" and \"None\")",
                       disp);
        s.TargetSelection = ObjectSensor_TgtNone;
    }

    // The driven lane of NearestInPath: a width of 0 or less would hold no object ever.
    const double egoWidth = std::fabs(Vehicle.Cfg.OuterSkin[4] - Vehicle.Cfg.OuterSkin[1]);
    if (iGetNumIn(inf, key("LaneWidth").c_str(), egoWidth + 0.8, -HUGE_VAL, HUGE_VAL,
                  &p.LaneWidth) < 0)
        return -1;
    if (!(p.LaneWidth > 0))
        return Sensor_KeyError(inf, key("LaneWidth").c_str(), "%s: LaneWidth must be positive",
                               disp);

    const char *cc = iGetStrOpt(inf, key("CalcClass").c_str(), "NearestPoint");
    p.CalcClass = calcClassFromStr(cc != nullptr ? cc : "");
    // Unlike the other key errors here, this one does not end the reading: the return value is
    // ignored and the instance runs with the simplest class.
    if (p.CalcClass < 0) {
        Sensor_KeyError(inf, key("CalcClass").c_str(), "For the %s is not a calculation class defined",
                        disp);
        p.CalcClass = ObjectSensor_ReferencePoint;
    }
    const int log = iGetIntOpt(inf, key("Log").c_str(), 0);

    // Needed for every calculation class, since measure keeps the sensor pose in the segment model
    // and inLane reads it from there. The angles have been checked by now and are passed in
    // radians.
    if (objectSensor_SegmNew(&p.Segm, s.FoV, sgmDeg * num::Deg2RadShort, s.rot, disp) != 0)
        return -1;

    if (log) {
        Log("%s '%s'\n", Label, s.Mounting.name);
        Log("  range:          %g m\n", s.Range);
        Log("  vert. aperture: %g deg\n", fov[1]);
        Log("  hor. aperture:  %g deg\n", fov[0]);
        Log("  rotation zyx:   %g %g %g deg\n", rotDeg[0], rotDeg[1], rotDeg[2]);
        Log("  sensor pos:     %g %g %g\n", s.Mounting.MountPos[0], s.Mounting.MountPos[1],
            s.Mounting.MountPos[2]);
        Log("  tracking type:  %d\n", s.TargetSelection);
        Log("  calcul. class:  %d\n", p.CalcClass);
        Log("  update rate:    %d\n", s.UpdateRate);
        Log("  vertical segm.: %d\n", p.Segm.nVer);
        Log("  horizon. segm.: %d\n", p.Segm.nHor);
    }

    // One record per vehicle-list slot, filled from the list as it stands now.
    const int n = Traffic_GetNVehicle_max();
    // With a capacity of 0 the arrays stay null and nObjectsMax stays 0, and the step then never
    // indexes them because it limits its loops by nObjectsMax.
    if (n > 0) {
        // One entry per list slot, so measure can append an observed ObjId without a bounds check.
        s.ObsvObjIds = static_cast<int *>(std::calloc(n, sizeof(int)));
        p.Objects = static_cast<tObjectSensorObj *>(std::malloc(n * sizeof(tObjectSensorObj)));
        // Only the first nq list slots get quantities of their own: with 20 slots and 5
        // user-defined objects these are records 0 to 4.
        const int nq = p.TObjQuants ? std::min(nTrafficObjsUserDefined, n) : 0;
        if (nq > 0) p.QuantObjNames = static_cast<char(*)[12]>(std::calloc(nq, 12));
        if (s.ObsvObjIds == nullptr || p.Objects == nullptr || (nq > 0 && !p.QuantObjNames)) {
            LogErrF(EC_Init, "%s: failed to allocate memory for traffic", disp);
            return -1;
        }
        p.nObjectsMax = n;
        p.nQuantObjs = nq;
        // malloc leaves the memory undefined, so each record starts as a copy of the dummy's
        // target.
        for (int k = 0; k < n; k++) p.Objects[k] = ObjectSensorDummy.relvTgt;
    }
    int nOwn = 0, nList = 0;
    tTrafficObj **list = Traffic_GetVehicleList(&nOwn, &nList);
    if (list == nullptr) nList = 0;
    nList = std::min(nList, p.nObjectsMax);
    // The names taken here decide which per-object quantities exist: ObjectSensor_DeclQuants runs
    // at the end of the test-run start and skips records whose name is empty.
    for (int k = 0; k < nList; k++)
        if (counts(list[k])) takeObject(p.Objects[k], list[k]);
    p.nObjects = nList;
    return 0;
}

// Leaves the sensor without instances. The slots read so far keep their memory;
// ObjectSensor_Delete walks the full capacity and not the count, so the next start or the clean-up
// releases it.
int failNew(void)
{
    ObjectSensorCount = 0;
    nTrafficObjsUserDefined = 0;
    return -1;
}

// ---- the step of one instance ----

// The record of "no relevant target": zeros, ObjId -1.
constexpr tObjectSensorObj NoTarget = [] {
    tObjectSensorObj r{};
    r.ObjId = -1;
    return r;
}();

// measure and selectTarget both ask here, so detection and the choice of the nearest target go by
// the same point of the object.
bool measuresNearestPoint(const tObjectSensorPar &par)
{
    return par.CalcClass == ObjectSensor_NearestPoint || par.CalcClass == ObjectSensor_ImageArea;
}

// The object o of record r is a candidate of the target selection: detected, and not the
// object that carries the sensor (which is seen nearest of all).
bool detectedBy(const tObjectSensorObj &r, const tTrafficObj *o, int carrierObjId)
{
    return r.dtct && o->ObjId != carrierObjId;
}

// Bundles the arguments of one step for the measuring helpers. pos and M point into the segment
// model, so it may be built only after measure has computed the pose there.
struct tCalcCtx {
    const tObjectSensorPar &par;
    tObjectSensorState &st;
    const tObjectSensorIn &in;
    const double *pos;    // sensor position, Fr0
    const double (*M)[3]; // sensor axes (columns) in Fr0
};

// Image position of the vector w (from the sensor): -cot(FoV/2) (w . y_s) / (w . x_s).
double imagePos(const tCalcCtx &c, const double w[3])
{
    // The sensor axes are the columns of M, so each coordinate is the product of one column with
    // w.
    const double xs = c.M[0][0] * w[0] + c.M[1][0] * w[1] + c.M[2][0] * w[2];
    const double ys = c.M[0][1] * w[0] + c.M[1][1] * w[1] + c.M[2][1] * w[2];
    // A point beside or behind the sensor has xs of 0 or less. Dividing by it would fail or flip
    // the side; the tiny positive value keeps the side and gives a huge position, which the
    // caller's clamp brings to the border.
    const double den = xs > 0 ? xs : 1e-5;
    return -c.par.CotHalfFoV * ys / den;
}

// The measures of a point q (Fr0) relative to the sensor, with its velocity v (Fr0) taken
// relative to the turning sensor axes.
void pointMeasures(tObjectSensorPnt &m, const tCalcCtx &c, const double q[3], const double v[3])
{
    double e[3], wxe[3], dv[3];
    sub(e, q, c.pos);
    cross(wxe, c.in.Omega_0, e);
    // The turning of the sensor counts as relative motion. A fixed point 50 m ahead of a sensor
    // that turns left at 0.1 rad/s moves sideways at -5 m/s in sensor axes, although neither of
    // the two travels.
    for (int k = 0; k < 3; k++) dv[k] = v[k] - c.in.Vel_0[k] - wxe[k];
    matTVec(m.ds, c.M, e);
    matTVec(m.dv, c.M, dv);
    m.ds_p = std::sqrt(dot(e, e));
    // Rate of change of the distance, negative while closing: e = (30, 0, 0) with dv = (-10, 0, 0)
    // gives -300 / 30 = -10 m/s. At distance 0 there is no direction, hence 0.
    m.dv_p = m.ds_p > 0 ? dot(e, dv) / m.ds_p : 0.0;
    // alpha is positive towards +y and covers the full circle. theta is measured against the
    // sensor's x-y plane and stays within 90 degrees either way.
    m.alpha = std::atan2(m.ds[1], m.ds[0]);
    m.theta = std::atan2(m.ds[2], std::hypot(m.ds[0], m.ds[1]));
}

// The point of face A nearest to pos, by clamping onto the rectangle.
void clampOnFace(double out[3], const tEnvelopeArea &A, const double pos[3])
{
    // A face starts at P, runs along D1 from 0 to Extent and reaches HalfExtent to both sides
    // along D2. The products give lengths only because D1 and D2 are unit vectors.
    double w[3];
    sub(w, A.P, pos);
    const double a = dot(w, A.D1);
    // -a is the sensor's coordinate along D1. With Extent 4, a coordinate of 6 is cut to 4, -1
    // becomes 0 and 2.5 stays as it is.
    const double a1 = a > 0 ? 0.0 : std::min(A.Extent, -a);
    double P1[3];
    for (int k = 0; k < 3; k++) P1[k] = A.P[k] + a1 * A.D1[k];
    sub(w, P1, pos);
    const double b = std::clamp(-dot(w, A.D2), -A.HalfExtent, A.HalfExtent);
    for (int k = 0; k < 3; k++) out[k] = P1[k] + b * A.D2[k];
}

// The incidence angles at the nearest point on side face S (e: point - sensor).
void incidenceAngles(tObjectSensorObj &r, const tTrafficObj *o, int S, const double point[3],
                     const double e[3])
{
    const tEnvelopeArea *F = o->EnvelopeGlobal;
    const int nSides = sideFaceCount(o);
    // Angle between the line of sight and the face's D1 direction, in the plane of D1 and the
    // normal. For a face turned to the sensor it lies between 0 and pi: head-on gives pi/2, and
    // equal parts along D1 and against the normal give 45 degrees.
    auto g = [&e](const tEnvelopeArea &A) { return std::atan2(-dot(e, A.Normal), dot(e, A.D1)); };
    int f = S;
    double w[3];
    sub(w, point, F[f].P);
    const double a = dot(w, F[f].D1);
    // More than 1e-5 away from both ends the point lies on one face alone, so the two angles add
    // up to pi, for example 45 and 135 degrees.
    if (a >= 1e-5 && F[f].Extent - a >= 1e-5) {
        r.IncAngle_alpha = g(F[f]);
        r.IncAngle_beta = M_PI - g(F[f]);
        return;
    }
    // On an edge: the face after it (when at the face's end) and the one before.
    if (F[f].Extent - a < 1e-5) f = (f + 1) % nSides;
    // The side faces form a ring in which the end of one meets the start of the next. With four
    // sides, a point at the end of face 3 gives f = 0 and prev = 3; one at the start of face 0
    // gives the same pair.
    const int prev = (f + nSides - 1) % nSides;
    // A neighbour turned away from the sensor has no incidence angle and reports 0.
    r.IncAngle_beta = dot(e, F[f].Normal) <= 0 ? M_PI - g(F[f]) : 0.0;
    r.IncAngle_alpha = dot(e, F[prev].Normal) <= 0 ? g(F[prev]) : 0.0;
}

// The nearest point of object o on its envelope, its measures and (ImageArea) image values.
void nearestPoint(tObjectSensorObj &r, const tCalcCtx &c, const tTrafficObj *o, const double d[3])
{
    const double range = c.par.Range;
    tObjectSensorDtctArea *areas = c.st.Areas;
    // The work array is sized at the test-run start: faces of an envelope that came later and
    // has more are left out rather than written past its end.
    const int nF = std::min(faceCount(o), c.st.nAreas);
    // The state of a face means: 0 no usable point, 1 a point found by the segments of the field
    // of view, 2 a substitute point found without them.
    for (int f = 0; f < nF; f++) areas[f].state = 0;

    int best1 = -1, best2 = -1;
    double d1 = 0, d2 = 0;
    if (nF > 0) {
        const double B = o->Envelope.Radius;
        // True when the reference point is farther away than the range plus the envelope's radius,
        // for example beyond 153 m with 150 m and 3 m. The segment search is then skipped, but the
        // object still gets a nearest point for its measures.
        const bool beyond = dot(d, d) > (B + range) * (B + range);
        tFSpaceSegmSens &sg = *c.st.Segm;
        for (int f = 0; f < nF; f++) {
            const tEnvelopeArea &A = o->EnvelopeGlobal[f];
            tObjectSensorDtctArea &da = areas[f];
            double w[3];
            sub(w, A.P, c.pos);
            // The normal of a visible face points back towards the sensor, which makes the product
            // negative. The small margin also drops faces seen edge-on.
            if (dot(A.Normal, w) > -0.001) continue; // turned away from the sensor
            if (beyond) {
                clampOnFace(da.point, A, c.pos);
                da.state = 2;
                continue;
            }
            tFSpaceObsArea q{};
            q.ObjId = o->ObjId;
            q.Area = &A;
            if (FSpaceSensor_CheckIfEdgesOutsideSensor(&sg, &q, range) != 0) {
                std::memcpy(da.point, q.N, sizeof da.point);
                da.state = 2;
                continue;
            }
            // Each face is searched on its own. Without this reset the loop below would take hits
            // of the previous face for hits of this one, since ObjId -1 is its sign for an
            // untouched segment.
            for (int k = 0; k < sg.nSegm; k++) {
                sg.Segm[k].ObjId = -1;
                sg.Segm[k].dsq = range * range;
                sg.Segm[k].Pnt[0] = sg.Segm[k].Pnt[1] = sg.Segm[k].Pnt[2] = 0;
            }
            if (FSpaceSensor_FindNearestPoint(&sg, &q) == 0) {
                std::memcpy(da.point, q.N, sizeof da.point);
                da.state = 2;
                continue;
            }
            // Of the segments that were hit, the one with the closest point wins. State 0 doubles
            // as the flag for the first hit, so the start value of bestSq is not compared. Without
            // a hit the face stays in state 0.
            double bestSq = 0;
            for (int k = 0; k < sg.nSegm; k++) {
                const tFSpaceSegmWork &sw = sg.Segm[k];
                if (sw.ObjId == -1) continue;
                const double dd = distSq(sw.Pnt, c.pos);
                if (da.state == 0 || dd < bestSq) {
                    bestSq = dd;
                    std::memcpy(da.point, sw.Pnt, sizeof da.point);
                    da.state = 1;
                }
            }
        }
        for (int f = 0; f < nF; f++) {
            const tObjectSensorDtctArea &da = areas[f];
            // A face in state 0 may still hold the point of an earlier object. The distance is
            // computed from it all the same but not used, as both branches ask for the state.
            const double dd = distSq(da.point, c.pos);
            // Two faces that share an edge can give the same point up to rounding. The margin
            // keeps the lower index then, so the face handed to incidenceAngles does not flicker
            // between cycles.
            if (da.state == 1 && (best1 < 0 || dd < d1 - 1e-10)) {
                best1 = f;
                d1 = dd;
            } else if (da.state == 2 && (best2 < 0 || dd < d2)) {
                best2 = f;
                d2 = dd;
            }
        }
    }
    // A point inside the field of view beats a substitute even if the substitute is closer. With
    // no facing face at all the reference point is used, so NearPnt has defined measures in each
    // case.
    const double *point = best1 >= 0   ? areas[best1].point
                          : best2 >= 0 ? areas[best2].point
                                       : o->t_0;

    // The point moves with the object: v + omega x (point - t).
    double rel[3], wxr[3], v[3];
    sub(rel, point, o->t_0);
    cross(wxr, o->omega_0, rel);
    for (int k = 0; k < 3; k++) v[k] = o->v_0[k] + wxr[k];
    pointMeasures(r.NearPnt, c, point, v);
    // measure has to fill RefPnt including its orientation before it calls this function.
    std::memcpy(r.NearPnt.r_zyx, r.RefPnt.r_zyx, sizeof r.NearPnt.r_zyx);

    r.IncAngle_alpha = r.IncAngle_beta = 0;
    // -2 lies outside the image, which spans -1 to 1, and so means that there is no value.
    r.ImgArea_NearP = r.ImgArea_LeftP = r.ImgArea_RightP = -2;
    if (c.par.CalcClass != ObjectSensor_ImageArea || best1 < 0) return;
    // Image values and incidence angles are defined for side faces; a cuboid whose nearest face
    // has index 4 or more keeps the defaults.
    if (!(best1 < 4 || o->Envelope.Kind == Envelope_Contour)) return;
    double e[3];
    sub(e, point, c.pos);
    const double ex = c.M[0][0] * e[0] + c.M[1][0] * e[1] + c.M[2][0] * e[2];
    if (!(ex > 0)) return;

    r.ImgArea_NearP = imagePos(c, e);
    // Both limits start outside the image on the opposite side, so the first corner replaces them.
    double left = 2, right = -2;
    for (int f = 0; f < nF; f++) {
        if (areas[f].state != 1) continue;
        const tEnvelopeArea &A = o->EnvelopeGlobal[f];
        double w1[3], w2[3], w3[3], w4[3];
        for (int k = 0; k < 3; k++) {
            // The end of a face along D1 is taken as its left edge and its start as its right
            // edge, each with an upper and a lower corner. The widest values over the faces in
            // state 1 bound the object.
            const double end = A.P[k] + A.Extent * A.D1[k], h = A.HalfExtent * A.D2[k];
            w1[k] = end + h - c.pos[k];
            w2[k] = end - h - c.pos[k];
            w3[k] = A.P[k] + h - c.pos[k];
            w4[k] = A.P[k] - h - c.pos[k];
        }
        left = std::min({left, imagePos(c, w1), imagePos(c, w2)});
        right = std::max({right, imagePos(c, w3), imagePos(c, w4)});
    }
    // Parts beyond the view count up to its border: a left corner at -1.4 is reported as -1.
    r.ImgArea_LeftP = std::clamp(left, -1.0, 1.0);
    r.ImgArea_RightP = std::clamp(right, -1.0, 1.0);
    incidenceAngles(r, o, best1, point, e);
}

// The sensor's pose of a triggered cycle and the measures of every object in the list.
void measure(const tObjectSensorPar &par, tObjectSensorState &st, const tObjectSensorIn &in,
             tObjectSensor &out)
{
    tFSpaceSegmSens &sg = *st.Segm;
    std::memcpy(sg.TrFrame, in.FrameRot, sizeof sg.TrFrame);
    // The list of observed objects is emptied on a trigger alone, so between triggers it still
    // shows the last measurement.
    out.nObsv = 0;

    // Pose: frame rotation, mounting rotation, external rotation.
    for (int k = 0; k < 3; k++) out.SensPos_0[k] = in.Pos_0[k];
    if (par.ExtMotion) {
        rotZYX(sg.TrExt, in.RotExt[0], in.RotExt[1], in.RotExt[2]);
        // The external shift is given in axes of the mount frame; the rows of TrFrame turn it into
        // Fr0 before it is added.
        for (int k = 0; k < 3; k++) out.SensPos_0[k] += dot(sg.TrFrame[k], in.TransExt);
    } else {
        identity(sg.TrExt);
    }
    // The order matters: external rotation into mounting axes, then mounting into the frame
    // (TrSens), then the frame into Fr0 (TrFr0). inLane uses TrSens alone to get back to the axes
    // of the frame.
    matMul(sg.TrSens, sg.TrMount, sg.TrExt);
    matMul(sg.TrFr0, sg.TrFrame, sg.TrSens);
    // Kept in the segment model so that inLane works with the pose that belongs to the measures,
    // also in cycles without a trigger.
    std::memcpy(sg.SensPos_0, out.SensPos_0, sizeof sg.SensPos_0);
    std::memcpy(out.SensRot_0, sg.TrFr0, sizeof out.SensRot_0);

    // The list may be longer than it was at the test-run start; objects beyond the allocated
    // records are not measured.
    const int nUse = std::min(in.nList, st.nObjectsMax);
    // Records whose slots have left the list are cleared. After 12 objects in the previous cycle
    // and 9 now, these are records 9 to 11.
    for (int k = nUse; k < st.nObjects; k++) clearMeasures(st.Objects[k]);
    if (nUse <= 0) return;

    const bool near = measuresNearestPoint(par);
    // The segments have to follow the pose computed above before nearestPoint searches with them.
    // The other classes do not use them.
    if (near) FSpaceSensor_CalcSegmInFr0(&sg);
    const tCalcCtx c{par, st, in, sg.SensPos_0, sg.TrFr0};
    const double halfH = par.FoV[0] / 2, halfV = par.FoV[1] / 2;

    for (int k = 0; k < nUse; k++) {
        tObjectSensorObj &r = st.Objects[k];
        const tTrafficObj *o = in.List[k];
        // An object also needs bit 0 of DetectMask. Clearing the record resets dtct, so that
        // selectTarget cannot pick an object for its old measures.
        if (!counts(o) || !(o->DetectMask & 1)) {
            clearMeasures(r);
            continue;
        }
        // The slot may hold another object than before. Name and box are fetched on such a change
        // only, not in each cycle.
        if (r.ObjId != o->ObjId) takeObject(r, o);
        double d[3];
        sub(d, o->t_0, sg.SensPos_0);
        // The distance goes to the reference point. A long vehicle whose rear is in range but
        // whose reference point is outside the radius is not observed, which is a reason to set
        // the radius larger than the range.
        if (dot(d, d) > par.ObservRadius2) {
            clearMeasures(r);
            continue;
        }
        r.obsv = 1;
        out.ObsvObjIds[out.nObsv++] = o->ObjId;

        pointMeasures(r.RefPnt, c, o->t_0, o->v_0);
        if (par.CalcClass != ObjectSensor_ReferencePoint) {
            // Orientation of the object in sensor axes: Q = M^T R_obj, taken apart as Rz Ry Rx.
            double Q[3][3];
            // RotMat is stored row by row, so element (i, b) of the object's rotation is RotMat[3
            // * i + b].
            for (int a = 0; a < 3; a++)
                for (int b = 0; b < 3; b++)
                    Q[a][b] = sg.TrFr0[0][a] * o->RotMat[b] + sg.TrFr0[1][a] * o->RotMat[3 + b] +
                              sg.TrFr0[2][a] * o->RotMat[6 + b];
            // The angles are peeled off in turn: rz from the first column, ry after turning that
            // column back by rz, rx after undoing both. An object turned 90 degrees to the left
            // has the first column (0, 1, 0), which gives rz = 90 degrees and ry = 0.
            const double rz = std::atan2(Q[1][0], Q[0][0]);
            const double cz = std::cos(rz), sz = std::sin(rz);
            const double ry = std::atan2(-Q[2][0], Q[0][0] * cz + Q[1][0] * sz);
            const double cy = std::cos(ry), sy = std::sin(ry);
            const double rx = std::atan2(Q[2][1] * cy + (Q[0][1] * cz + Q[1][1] * sz) * sy,
                                         (Q[0][2] * cz + Q[1][2] * sz) * sy + Q[2][2] * cy);
            // Index 0 holds the rotation about x and index 2 the one about z.
            r.RefPnt.r_zyx[0] = rx;
            r.RefPnt.r_zyx[1] = ry;
            r.RefPnt.r_zyx[2] = rz;
        }
        const tObjectSensorPnt *m = &r.RefPnt;
        if (near) {
            nearestPoint(r, c, o, d);
            m = &r.NearPnt;
        }
        // The class decides which point has to be inside. With a range of 150 m, a vehicle with
        // its nearest point at 149 m and its reference point at 151.5 m is detected by
        // NearestPoint but not by ReferencePoint.
        r.dtct = m->ds_p <= par.Range + BorderTol && std::fabs(m->alpha) <= halfH + BorderTol &&
                 std::fabs(m->theta) <= halfV + BorderTol;
    }
}

// The lateral offset of the driven lane's middle at x ahead on a circle of radius R turning
// to side sgn: sgn (R - sqrt(R^2 - x^2)), written without the cancellation; NaN beyond R.
double laneMiddle(double sgn, double R, double x)
{
    // For R = 100 and x = 20 the root is 97.98, and 400 / 197.98 puts the middle 2.02 m to the
    // side. Beyond R the NaN makes the callers' comparisons false, so the object counts as outside
    // the lane.
    const double rt = std::sqrt(R * R - x * x);
    return sgn * x * x / (R + rt);
}

// The lane test of NearestInPath for record r of object o, in the pose of the last trigger.
bool inLane(const tObjectSensorPar &par, const tFSpaceSegmSens &sg, const tObjectSensorObj &r,
            const tTrafficObj *o, double R, double sgn, double h)
{
    if (par.CalcClass == ObjectSensor_ReferencePoint ||
        par.CalcClass == ObjectSensor_RelativeAngles) {
        // The stored measure is in sensor axes; the rows of TrSens turn it into frame axes, x
        // ahead and y to the left, with the sensor as origin.
        const double *q = r.RefPnt.ds;
        const double x = dot(sg.TrSens[0], q), y = dot(sg.TrSens[1], q);
        if (!(x <= R && y <= R)) return false;
        const double c = laneMiddle(sgn, R, x);
        // With h = 1.3 and the middle at 2.02, y has to lie between 0.72 and 3.32. In such a left
        // turn an object straight ahead at y = 0 is outside the lane.
        return c - h < y && y < c + h;
    }
    if (!(r.NearPnt.ds_p <= R)) return false;
    // An object without faces yields 0 here and ends up outside the lane.
    const int nSides = sideFaceCount(o);
    bool any = false;
    double jMin = 0, xJ = 0, iMax = 0, xI = 0;
    for (int f = 0; f < nSides; f++) {
        double w[3];
        // The start corner of each side face is enough, because the end of a face is the start of
        // the next one.
        sub(w, o->EnvelopeGlobal[f].P, sg.SensPos_0);
        const double x =
            w[0] * sg.TrFrame[0][0] + w[1] * sg.TrFrame[1][0] + w[2] * sg.TrFrame[2][0];
        // Corners behind the sensor are ignored; an object with no corner in front is not in the
        // lane.
        if (x < 0) continue;
        const double y =
            w[0] * sg.TrFrame[0][1] + w[1] * sg.TrFrame[1][1] + w[2] * sg.TrFrame[2][1];
        // Keeps the rightmost and the leftmost corner, each with its own x, since the lane's
        // middle differs between them in a curve. any is set after both tests so that the first
        // corner fills both.
        if (!any || y < jMin) jMin = y, xJ = x;
        if (!any || y > iMax) iMax = y, xI = x;
        any = true;
    }
    if (!any) return false;
    if (!(std::fabs(jMin) <= R && std::fabs(iMax) <= R && xJ <= R && xI <= R)) return false;
    // An overlap with the lane is enough. On a straight road with h = 1.3, an object from y = 1.0
    // to 2.8 is in the lane although its middle at 1.9 is not.
    return iMax >= laneMiddle(sgn, R, xI) - h && jMin <= laneMiddle(sgn, R, xJ) + h;
}

// Target selection on the measures of the last triggered cycle; every cycle.
tObjectSensorMarks selectTarget(const tObjectSensorPar &par, tObjectSensorState &st,
                                const tObjectSensorIn &in, tObjectSensor &out)
{
    // The first mark of 0 tells markObjects to leave DetectLevel alone, so without a selection
    // detected objects are not marked either.
    if (par.TargetSelection == ObjectSensor_TgtNone) {
        out.dtct = 0;
        out.relvTgt = NoTarget;
        return {0, -1};
    }
    const bool inPath = par.TargetSelection == ObjectSensor_TgtNearestInPath;
    double R = 1e10, sgn = 1;
    if (inPath) {
        // Curvature of the driven lane from the sensor's own motion.
        const double *v = in.Vel_0, *a = in.Acc_0;
        const double speed = std::hypot(v[0], v[1]);
        // The cross product of velocity and acceleration divided by the speed is the lateral
        // acceleration, positive to the left: v = (20, 0) and a = (0, 2) give 40 / 20 = 2. Near
        // standstill the division is left out.
        double aLat = v[0] * a[1] - v[1] * a[0];
        if (speed > 1e-7) aLat /= speed;
        // A low-pass that moves 1 % towards the new magnitude in each selection, triggered or not,
        // so its time constant is about 100 cycles and depends on the cycle length. The side comes
        // from the unfiltered value.
        st.LatAccFlt += 0.01 * (std::fabs(aLat) - st.LatAccFlt);
        // The radius is speed squared over lateral acceleration: 20 m/s with a settled 2 m/s^2
        // gives 200 m, a curvature of 0.005. Below 1 m/s the lane is taken as straight, and the
        // small addend prevents a division by zero.
        R = speed * speed < 1 ? 1e10 : speed * speed / (st.LatAccFlt + 1e-6);
        sgn = aLat < 0 ? -1 : 1;
        out.DrvLaneCurv = sgn / R;
    }
    const double h = par.LaneWidth / 2;
    const bool near = measuresNearestPoint(par);
    const int nUse = std::min(in.nList, st.nObjectsMax);
    int best = -1;
    double bestDist = 1e99;
    for (int k = 0; k < nUse; k++) {
        const tTrafficObj *o = in.List[k];
        if (!counts(o)) continue;
        tObjectSensorObj &r = st.Objects[k];
        // Reset before the tests, because an object that fails one of them would otherwise keep
        // the flag of an earlier cycle.
        r.InLane = 0;
        if (!detectedBy(r, o, par.CarrierObjId)) continue;
        if (inPath) {
            if (!inLane(par, *st.Segm, r, o, R, sgn, h)) continue;
            r.InLane = 1;
        }
        const double dist = near ? r.NearPnt.ds_p : r.RefPnt.ds_p;
        // The strict comparison keeps the object earlier in the list when two are equally far
        // away.
        if (dist < bestDist) {
            bestDist = dist;
            best = k;
        }
    }
    if (best >= 0) {
        out.dtct = 1;
        // Copied as a whole, because the target's quantities are bound to the address of relvTgt
        // and not to the object's record.
        out.relvTgt = st.Objects[best];
        out.RelvTgtObjId = st.Objects[best].ObjId;
    } else {
        out.relvTgt = NoTarget;
        out.RelvTgtObjId = -1;
        out.dtct = 0;
    }
    return {1, best};
}

// ---- the public cycle ----

// The object that carries the sensor: the owner of its mount frame.
int carrierObjId(const tObjectSensor &s)
{
    // -1 means that no carrier is known, and then no object is left out of the selection.
    if (s.Mounting.frame == nullptr) return -1;
    const int id = s.Mounting.frame->id, no = Gen_ObjId2No(id);
    switch (Gen_ObjId2Type(id)) {
    case ObjIdType_Vehicle:
        return Vhcl_No2ObjId(no);
    case ObjIdType_Trailer:
        return Tr_No2ObjId(no);
    case ObjIdType_Traffic:
        return Traffic_No2ObjId(no);
    case ObjIdType_Static:
        return Static_No2ObjId(no);
    default:
        return -1;
    }
}

// Rebuilt in each cycle from the current settings. CotHalfFoV and ObservRadius2 are passed on as
// readInstance derived them, so a later change of FoV or of the observation radius does not reach
// them by itself.
tObjectSensorPar stepPar(const tObjectSensor &s, const tObjectSensorPriv &p)
{
    return {.CalcClass = p.CalcClass,
            .TargetSelection = s.TargetSelection,
            .ExtMotion = p.ExtMotion,
            .Range = s.Range,
            .FoV = {s.FoV[0], s.FoV[1]},
            .CotHalfFoV = p.CotHalfFoV,
            .LaneWidth = p.LaneWidth,
            .ObservRadius2 = p.ObservRadius2,
            .CarrierObjId = carrierObjId(s)};
}

// The inputs of instance s in this cycle: the vehicle list, the clock, the mounting's motion as
// of its last computation and the external motion.
tObjectSensorIn stepIn(const tObjectSensor &s, const tObjectSensorPriv &p,
                       const tTrafficObj *const *list, int nList, bool triggered, double time)
{
    const tBdySensor &b = s.Mounting;
    tObjectSensorIn in{};
    in.List = list;
    in.nList = nList;
    in.Triggered = triggered ? 1 : 0;
    in.Disabled = p.Disabled;
    in.Time = time;
    std::memcpy(in.Pos_0, b.Pos_0, sizeof in.Pos_0);
    std::memcpy(in.Vel_0, b.Vel_0, sizeof in.Vel_0);
    std::memcpy(in.Acc_0, b.Acc_0, sizeof in.Acc_0);
    std::memcpy(in.Omega_0, b.Omega_0, sizeof in.Omega_0);
    // Without a mount frame the frame axes are those of Fr0.
    if (b.frame != nullptr)
        std::memcpy(in.FrameRot, b.frame->Tr2Fr0, sizeof in.FrameRot);
    else
        identity(in.FrameRot);
    const double rot[3] = {s.rx_ext, s.ry_ext, s.rz_ext}, trans[3] = {s.tx_ext, s.ty_ext, s.tz_ext};
    std::memcpy(in.RotExt, rot, sizeof in.RotExt);
    std::memcpy(in.TransExt, trans, sizeof in.TransExt);
    return in;
}

// The marks of one instance's cycle on the vehicle records: 1 for each object it detected
// (unless another sensor marked it already), 2 for its relevant target.
void markObjects(tTrafficObj *const *list, int nUse, const tObjectSensorObj *records,
                 int carrierObjId, const tObjectSensorMarks &m)
{
    if (!m.Selected) return;
    // The record index equals the list index, and the caller's nUse is already limited to the
    // allocated records. Testing for level 0 keeps a 2 set by an earlier instance from being
    // lowered to 1.
    for (int k = 0; k < nUse; k++) {
        tTrafficObj *o = list[k];
        if (counts(o) && detectedBy(records[k], o, carrierObjId) && o->DetectLevel == 0)
            o->DetectLevel = 1;
    }
    if (m.Target >= 0) list[m.Target]->DetectLevel = 2;
}

// Limited by the current count and not the capacity, so slots of a failed or not yet finished
// test-run start are not handed out.
tObjectSensorPriv *privByIndex(int i)
{
    return i >= 0 && i < ObjectSensorCount ? &objectSensor[i] : nullptr;
}

} // namespace

// ---- the step ----

tObjectSensorMarks objectSensor_Step(const tObjectSensorPar *par, tObjectSensorState *st,
                                     const tObjectSensorIn *in, tObjectSensor *out)
{
    tObjectSensorMarks marks{0, -1};
    // A disabled instance loses its target, but its records keep their last measures.
    if (in->Disabled) {
        out->dtct = 0;
        out->relvTgt = NoTarget;
    } else {
        bool select = true;
        if (in->Triggered) {
            out->TimeStamp = in->Time;
            // This matches the condition in ObjectSensor_Calc that moves the mounting.
            // NearestInPath goes on with an empty list because it still has to update the lane
            // curvature.
            if (in->nList == 0 && par->TargetSelection != ObjectSensor_TgtNearestInPath)
                select = false; // outputs stay as they were
            else
                measure(*par, *st, *in, *out);
        }
        if (select) marks = selectTarget(*par, *st, *in, *out);
    }
    // Updated in disabled cycles too. The next measure uses it to find slots that have left the
    // list, and objectSensor_CalcInstance uses it to limit the marking.
    st->nObjects = std::min(in->nList, st->nObjectsMax);
    return marks;
}

int objectSensor_SegmNew(tFSpaceSegmSens *segm, const double fov[2], double segmWidth,
                         const double rot[3], const char *label)
{
    // One row of segments across the horizontal field of view narrowed by a millionth.
    int nHor = 1;
    return FSpaceSensor_AllocAndPrepSegmSens(segm, 0.999999 * fov[0], segmWidth, fov[1], rot, &nHor,
                                             1, 0, label);
}

// ---- life cycle ----

int ObjectSensor_Init(void)
{
    ObjectSensor_Cleanup(); // a second start-up leaves no quantity on a freed record
    // The dummy has to be complete before the allocation, which uses it as the pattern for the
    // slots.
    ObjectSensorDummy = tObjectSensor{};
    ObjectSensorDummy.relvTgt.ObjId = -1;
    ObjectSensorDummy.RelvTgtObjId = -1;
    ObjectSensor = SensorModule_Alloc<tObjectSensor>(SensorModule_InitCountMax, &ObjectSensorDummy);
    objectSensor = SensorModule_Alloc<tObjectSensorPriv>(SensorModule_InitCountMax);
    // If one of the two arrays is missing, the other is given up as well, so they exist together
    // or not at all. The capacity is still 0 from the clean-up.
    if (ObjectSensor == nullptr || objectSensor == nullptr) {
        std::free(ObjectSensor);
        std::free(objectSensor);
        ObjectSensor = nullptr;
        objectSensor = nullptr;
        return sensorModule_NoMemory(Label);
    }
    ObjectSensorCountMax = SensorModule_InitCountMax;
    return 0;
}

void ObjectSensor_DeclQuants(int toDummy)
{
    // Depends on the count: ObjectSensor_New sets it before the call, and ObjectSensor_Delete
    // clears it only afterwards.
    if (ObjectSensorCount <= 0) return;
    DDefInt(nullptr, "Sensor.Object.nSensors", "", &ObjectSensorCount, DDictPlace_None);
    tDDefault *df = DDefaultCreate("Sensor.Object.");
    for (int i = 0; i < ObjectSensorCount; i++) {
        tObjectSensor &s = ObjectSensor[i];
        tObjectSensorPriv &p = objectSensor[i];
        // Called with 1, the same names are declared again on the dummy's addresses, which
        // releases the instance records. Both passes must produce the same names, so the
        // calculation class, ExtMotion and nQuantObjs have to stay unchanged in between.
        tObjectSensor *q = toDummy ? &ObjectSensorDummy : &s;
        const char *name = s.Mounting.name;

        DDefPrefix(df, "Sensor.Object.%s.relvTgt.", name);
        declObj(df, &q->relvTgt, p.CalcClass, DDictPlace_IO_Out);
        DDefInt(df, "ObjId", "", &q->relvTgt.ObjId, DDictPlace_IO_Out);
        declFlag(df, "dtct", &q->dtct, DDictPlace_IO_Out);

        DDefPrefix(df, "Sensor.Object.%s.", name);
        DDefDouble4(df, "DrvLaneCurv", "1/m", &q->DrvLaneCurv, DDictPlace_IO_Out);
        DDefDouble4(df, "TimeStamp", "s", &q->TimeStamp, DDictPlace_None);
        if (p.ExtMotion) {
            SensorModule_DeclExtMotion(df, q);
        }
        // Per-object quantities under the names they were declared with: a record may follow
        // another object later, and its old names must still go over to the dummy.
        for (int k = 0; k < p.nQuantObjs; k++) {
            char *qn = p.QuantObjNames[k];
            if (!toDummy) std::memcpy(qn, p.Objects[k].Name, sizeof p.Objects[k].Name);
            // Slots that were empty at the test-run start have no name and get no quantities, in
            // either pass.
            if (qn[0] == '\0') continue;
            tObjectSensorObj *obj = toDummy ? &ObjectSensorDummy.relvTgt : &p.Objects[k];
            DDefPrefix(df, "Sensor.Object.%s.Obj.%.11s.", name, qn);
            declObj(df, obj, p.CalcClass, DDictPlace_None);
            declFlag(df, "dtct", &obj->dtct, DDictPlace_None);
            declFlag(df, "obsv", &obj->obsv, DDictPlace_None);
            declFlag(df, "InLane", &obj->InLane, DDictPlace_None);
        }
    }
    DDefaultDelete(df);
}

int ObjectSensor_Delete(void)
{
    // This has to come first: it needs the count and the names, and it moves the quantities away
    // from memory that is freed next.
    ObjectSensor_DeclQuants(1);
    // Runs over the capacity so that slots filled by an aborted start are released as well.
    if (ObjectSensor != nullptr && objectSensor != nullptr)
        for (int i = 0; i < ObjectSensorCountMax; i++)
            freeInstance(ObjectSensor[i], objectSensor[i]);
    ObjectSensorCount = 0;
    nTrafficObjsUserDefined = 0;
    std::free(DtctAreas);
    DtctAreas = nullptr;
    nDtctAreas = 0;
    return 0;
}

int ObjectSensor_New(void)
{
    ObjectSensor_Delete();
    const int n = SensorAssembly_GetActiveInstanceCount(SensorType_Object);
    // No active entry is a normal case: the module stays empty and reports success.
    if (n <= 0) return 0;
    // The arrays may grow at this point because no quantity is bound to them: the old ones were
    // moved to the dummy and the new ones are declared at the end.
    if (SensorModule_Grow2(Label, ObjectSensor, objectSensor, ObjectSensorCountMax, n,
                           &ObjectSensorDummy) != 0)
        return failNew();

    int nOwn = 0;
    Traffic_GetVehicleList(&nOwn, nullptr);
    nTrafficObjsUserDefined = nOwn + Traffic_GetNObjManeuver();

    int i = 0;
    for (const tSensorAssemblyEntry *e = SensorAssembly_GetFirstActiveEntry(SensorType_Object);
         e != nullptr && i < n; e = SensorAssembly_GetNextActiveEntry(e), i++) {
        char disp[64];
        std::snprintf(disp, sizeof disp, "%s %d", Label, i);
        if (readInstance(e, i, disp) != 0) return failNew();
    }

    // The per-face work array, for the largest envelope of the vehicle list.
    int nList = 0;
    tTrafficObj **list = Traffic_GetVehicleList(nullptr, &nList);
    // At least the 6 faces of a cuboid; a contour with 14 faces in the list raises it to 14.
    int nFaces = 6;
    for (int k = 0; list != nullptr && k < nList; k++)
        if (list[k] != nullptr) nFaces = std::max(nFaces, list[k]->Envelope.nAreas);
    DtctAreas = static_cast<tObjectSensorDtctArea *>(std::calloc(nFaces, sizeof *DtctAreas));
    if (DtctAreas == nullptr) {
        LogErrF(EC_Init, "%s: Failed to allocate memory for traffic object areas", Label);
        return failNew();
    }
    nDtctAreas = nFaces;

    // The count is set once nothing can fail any more. From here on the look-ups, the declaration
    // and the message see the instances.
    ObjectSensorCount = n;
    ObjectSensor_DeclQuants(0);
    sendConfigMsg();
    return 0;
}

int ObjectSensor_Calc(double)
{
    int nOwn = 0, nList = 0;
    tTrafficObj **list = Traffic_GetVehicleList(&nOwn, &nList);
    if (list == nullptr) nList = 0;
    // Done outside the instance loop because the marks are shared by the instances, and ahead of
    // the state test so that old marks also vanish when the simulation is not running.
    for (int k = 0; k < nList; k++)
        if (counts(list[k])) list[k]->DetectLevel = 0;
    if (SimCore.State != SCState_Simulate || ObjectSensorCount <= 0) return 0;

    const double time = SimCore.Time;
    for (int i = 0; i < ObjectSensorCount; i++) {
        tObjectSensor &s = ObjectSensor[i];
        tObjectSensorPriv &p = objectSensor[i];
        // A disabled instance's cycle stands still; the mounting moves only in the cycles the
        // sensor measures in, so that the lane curvature reads its motion of the last trigger.
        const bool triggered = !p.Disabled && Sensor_CycleControl_GetTrigger(&p.CycleCtrl);
        // Skips the mounting in the one case where objectSensor_Step does not measure either, an
        // empty list without a lane to follow.
        if (triggered && (nList > 0 || s.TargetSelection == ObjectSensor_TgtNearestInPath))
            BdySensor_Calc(&s.Mounting);
        const tObjectSensorIn in = stepIn(s, p, list, nList, triggered, time);
        objectSensor_CalcInstance(i, list, &in);
    }
    return 0;
}

// Connects the arrays with objectSensor_Step. The state structure is temporary: its pointers lead
// to the instance's own memory, but the object count and the filtered acceleration are copies and
// have to be written back, or the lane filter would start again in each cycle.
tObjectSensorMarks objectSensor_CalcInstance(int i, tTrafficObj *const *list,
                                             const tObjectSensorIn *in)
{
    tObjectSensor &s = ObjectSensor[i];
    tObjectSensorPriv &p = objectSensor[i];
    const tObjectSensorPar par = stepPar(s, p);
    tObjectSensorState st{.Segm = &p.Segm,
                          .Objects = p.Objects,
                          .nObjectsMax = p.nObjectsMax,
                          .nObjects = p.nObjects,
                          .LatAccFlt = p.LatAccFlt,
                          .Areas = DtctAreas,
                          .nAreas = nDtctAreas};
    const tObjectSensorMarks marks = objectSensor_Step(&par, &st, in, &s);
    p.nObjects = st.nObjects;
    p.LatAccFlt = st.LatAccFlt;
    markObjects(list, p.nObjects, p.Objects, par.CarrierObjId, marks);
    return marks;
}

int ObjectSensor_Cleanup(void)
{
    ObjectSensor_Delete();
    std::free(ObjectSensor);
    std::free(objectSensor);
    ObjectSensor = nullptr;
    objectSensor = nullptr;
    // With a capacity of 0 a later ObjectSensor_Delete does not enter its loop, so calling the
    // clean-up twice does no harm.
    ObjectSensorCountMax = 0;
    return 0;
}

// ---- instances ----

int ObjectSensor_Enable(int i)
{
    tObjectSensorPriv *p = privByIndex(i);
    if (p == nullptr) return -1;
    // The selection resumes in the next cycle on the measures of the last trigger; new ones come
    // with the next trigger.
    p->Disabled = 0;
    return 0;
}

// Takes effect in the next cycle, where the step clears the target and the instance adds no marks.
int ObjectSensor_Disable(int i)
{
    tObjectSensorPriv *p = privByIndex(i);
    if (p == nullptr) return -1;
    p->Disabled = 1;
    return 0;
}

int ObjectSensor_FindIndexForName(const char *name)
{
    return SensorModule_FindIndexForName(Label, ObjectSensor, ObjectSensorCount, name);
}

tObjectSensor *ObjectSensor_GetByIndex(int i)
{
    return SensorModule_GetByIndex(ObjectSensor, ObjectSensorCount, i);
}

int ObjectSensor_GetMountFrame(int i)
{
    return SensorModule_GetMountFrame(ObjectSensor, ObjectSensorCount, i);
}

tInfo *ObjectSensor_GetAssemblyInfoFile(int i)
{
    return SensorModule_GetAssemblyInfoFile(SensorType_Object, ObjectSensor, ObjectSensorCount, i);
}

int ObjectSensor_GetAssemblyInfoFileIndex(int i)
{
    return SensorModule_GetAssemblyInfoFileIndex(SensorType_Object, ObjectSensor, ObjectSensorCount,
                                                 i);
}

// ---- object records ----

namespace {

// The limit is the number of allocated records, not the current length of the list, so the record
// returned may hold no current measures; its obsv flag tells.
tObjectSensorObj *recordAt(int i, int k)
{
    tObjectSensorPriv *p = privByIndex(i);
    return p != nullptr && k >= 0 && k < p->nObjectsMax ? &p->Objects[k] : nullptr;
}

} // namespace

tObjectSensorObj *ObjectSensor_GetObject(int i, int trfIdx)
{
    // trfIdx counts traffic objects alone, while the list starts with the own vehicles: with 2 of
    // those, traffic object 3 is record 5.
    if (privByIndex(i) == nullptr || trfIdx < 0 || trfIdx >= Traffic_GetNObj()) return nullptr;
    int nOwn = 0;
    Traffic_GetVehicleList(&nOwn, nullptr);
    return recordAt(i, nOwn + trfIdx);
}

tObjectSensorObj *ObjectSensor_GetObjectByObjId(int i, int objId)
{
    if (privByIndex(i) == nullptr) return nullptr;
    int nOwn = 0;
    tTrafficObj **list = Traffic_GetVehicleList(&nOwn, nullptr);
    const int kind = Gen_ObjId2Type(objId);
    // Own vehicles and trailers have no traffic index and are searched among the first nOwn slots;
    // for other kinds the record follows directly from the index.
    if (kind == ObjIdType_Vehicle || kind == ObjIdType_Trailer) {
        for (int k = 0; list != nullptr && k < nOwn; k++)
            if (list[k] != nullptr && list[k]->ObjId == objId) return recordAt(i, k);
        return nullptr;
    }
    const int trfIdx = Traffic_ObjId2TrfId(objId);
    if (trfIdx < 0 || trfIdx >= Traffic_GetNObj()) return nullptr;
    return recordAt(i, nOwn + trfIdx);
}

tObjectSensorObj *ObjectSensor_GetObjectForName(const char *sensorName, const char *objName)
{
    const int i = ObjectSensor_FindIndexForName(sensorName);
    // The name is looked up among the traffic objects, so own vehicles and trailers are not found
    // this way.
    const int trfIdx = Traffic_Object_Lookup(objName);
    if (i < 0 || trfIdx < 0) return nullptr;
    return ObjectSensor_GetObject(i, trfIdx);
}

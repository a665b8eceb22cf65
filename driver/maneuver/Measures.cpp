// Measures of maneuver conditions: the sixteen functions of the expression language, their
// call-site life cycle (private data made at compile time, road handles at every test-run
// start) and the distance, time, collision, speed and angle computations they share.
// Simulation thread during expression evaluation; nothing here allocates per evaluation.
#include "driver/maneuver/Measures.h"

#include "core/num/ObjectId.h"
#include "core/num/Vec3.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/Environment.h"
#include "driver/maneuver/Measures_Internal.h"
#include "vehicle/records/DriverRecords.h"
#include "road/core/RoadObject.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadRoute.h"
#include "vehicle/Vehicle.h"

#include <cmath>
#include <cstring>

namespace {

// Used by wrapAngle, so angles in the measures are in radians.
constexpr double Pi = 3.14159265358979323846;
// Row-major world axes. It stands in for an entity's rotation wherever a measure is taken in the
// world frame, so the same projection code serves both frames.
constexpr double Identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
constexpr double StandStillSpeed = 0.001; // below it an entity stands [m/s]
// closingTime divides by the closing speed. Below this bound it reports that no time exists, where
// the division would give a huge or infinite number.
constexpr double MinClosingSpeed = 1e-6;  // [m/s]
// closingTime also divides by the distance between the nearest points to get a direction. Below
// this bound that direction would be noise or NaN.
constexpr double TouchDist = 1e-9;        // nearest points closer than this coincide [m]

using vec3::dot;
using vec3::norm;
// Column k of a row-major rotation: axis k of its frame in Fr0.
void column(const double R[9], int k, double out[3])
{
    // The matrix is stored row by row, so the elements of one axis lie three apart. Reading three
    // neighbours instead would give an axis of the inverse rotation.
    out[0] = R[k];
    out[1] = R[3 + k];
    out[2] = R[6 + k];
}
// An angle difference brought into [-pi, pi).
double wrapAngle(double a)
{
    // Shifting by pi before fmod and back afterwards puts the cut at plus and minus pi. For a =
    // 3.5 the remainder is 0.358 and the result -2.783, the same direction one turn lower. Exactly
    // pi comes out as -pi.
    double x = std::fmod(a + Pi, 2 * Pi);
    // fmod keeps the sign of its first argument, so inputs below -pi leave a negative remainder.
    // For a = -4 it is -0.858, which becomes 5.425 here and 2.283 after the last step.
    if (x < 0) x += 2 * Pi;
    return x - Pi;
}

// Guards the evaluations: outside the simulation phase a measure returns its failure value and
// does not touch entity data.
bool simulating()
{
    return SimCore.State == SCState_Simulate;
}

// ---- optional words after the mandatory arguments ----

enum { Angle_Heading = 0, Angle_Pitch = 1, Angle_Roll = 2 };

// The result of readOptions. DistType and Frame stand here in the opposite order to tMeasRequest,
// and both are int, so a mix-up when filling a request compiles without a word.
struct tMeasOpts {
    int DistType;   // MeasDist_*
    int Frame;      // MeasFrame_*
    int RouteObjId; // -1 none
    int Angle;      // Angle_*
};

// Exact, case-sensitive search. The index found is used directly as a code by readOptions and
// CheckCollisionByType, so the order of words in those lists is part of their meaning.
int wordIndex(const char *s, const char *const *words, int n)
{
    for (int i = 0; i < n; i++)
        if (std::strcmp(s, words[i]) == 0) return i;
    return -1;
}

// The order must match the MeasDist_* codes, because readOptions stores the index as DistType. The
// list lengths are passed to wordIndex as literals, so a new word also needs its count raised at
// each call.
const char *const DistWords[] = {"long", "lat", "eucl"};
// The order must match the MeasFrame_* codes, for the same reason.
const char *const FrameWords[] = {"entity", "road", "world"};
// The index selects the element of the angle triple that entity_CalcAngleInCoordSys fills, so
// heading, pitch and roll must stay in this order.
const char *const AngleWords[] = {"heading", "pitch", "roll"};
const char *const DirWords[] = {"total", "long", "lat", "vert"};
// Used here just to recognise words, not to get their codes. Each appears in an argument behind
// "trig" or "ref", as in "trigCoM" or "refBoxFL".
const char *const RefPntWords[] = {"CoM",   "PoI",   "FrontAxle", "RearAxle", "BoxFL",
                                   "BoxFR", "BoxRL", "BoxRR",     "FreeSpace"};

// A word of one of the groups, a reference point word with its prefix, or a position kind
// argument: never taken for a route name.
bool isKnownWord(const char *s)
{
    if (wordIndex(s, DistWords, 3) >= 0 || wordIndex(s, FrameWords, 3) >= 0 ||
        wordIndex(s, AngleWords, 3) >= 0 || wordIndex(s, DirWords, 4) >= 0)
        return true;
    // The prefix is required: "refCoM" is recognised through its rest "CoM", while a bare "CoM" is
    // not and can still be looked up as a route name.
    const char *rest = std::strncmp(s, "trig", 4) == 0  ? s + 4
                       : std::strncmp(s, "ref", 3) == 0 ? s + 3
                                                        : nullptr;
    return rest != nullptr && wordIndex(rest, RefPntWords, 9) >= 0;
}

// Searches the remaining arguments for each group; the first match of a group counts.
void readOptions(const tFdIter &it, int defaultFrame, tMeasOpts *o)
{
    // -1 marks a group as not found yet. That is what makes the first match count, and what lets
    // the defaults at the end fill just the gaps.
    o->DistType = o->Frame = o->Angle = -1;
    o->RouteObjId = -1;
    bool haveRoute = false;
    // The iterator is taken by const reference and indexed, not advanced. The caller can therefore
    // search the same arguments again for reference point words, and the options may come in any
    // order.
    for (int i = 0; it.Types[i] != '\0'; i++) {
        // A number can mean nothing but a route object id here. Once a route is found, by number
        // or by name, later candidates are passed over.
        if (it.Types[i] == 'd') {
            if (haveRoute || Env.Road == nullptr) continue;
            const double d = it.Values[i].d;
            // The range test comes before the cast because converting a double that does not fit
            // into an int is undefined behaviour. NaN fails the first comparison. A fraction is
            // cut off, so 3.7 asks for route 3.
            if (d >= 0 && d < 2147483647.0 && RoadRouteIsValid(Env.Road, (int)d)) {
                o->RouteObjId = (int)d;
                haveRoute = true;
            }
            continue;
        }
        const char *s = it.Values[i].s;
        if (s == nullptr) continue;
        int k;
        // A word that fits one group does not stop the tests for the others. A second word of the
        // same group is ignored: "long" followed by "lat" measures longitudinally.
        if (o->DistType < 0 && (k = wordIndex(s, DistWords, 3)) >= 0) o->DistType = k;
        if (o->Frame < 0 && (k = wordIndex(s, FrameWords, 3)) >= 0) o->Frame = k;
        if (o->Angle < 0 && (k = wordIndex(s, AngleWords, 3)) >= 0) o->Angle = k;
        // Words of the option groups are kept away from the route lookup, so a route named "long",
        // for instance, cannot be chosen by name, but still can by its number.
        if (!haveRoute && Env.Road != nullptr && !isKnownWord(s)) {
            const int id = RoadRouteGetObjIdByName(Env.Road, s);
            if (id >= 0) {
                o->RouteObjId = id;
                haveRoute = true;
            }
        }
    }
    if (o->DistType < 0) o->DistType = MeasDist_Eucl;
    // The default frame depends on the measure: the callers pass the entity frame, except Angle,
    // which passes the world frame.
    if (o->Frame < 0) o->Frame = defaultFrame;
    if (o->Angle < 0) o->Angle = Angle_Heading;
}

// ---- call-site life cycle ----

// Handles commands 1, 2 and 4 of a measure with private data and the guards of command 3.
// Returns the private data to evaluate with, or NULL with *out holding the function's result.
tPdMeasure *callSite(tUDFFuncXDesc *desc, int cmd, int withPosition, const char *name,
                     double failure, double *out)
{
    // One record per call site hangs on the descriptor. It carries state from one evaluation to
    // the next, such as the timers of the standstill and end-of-road measures.
    auto *pd = static_cast<tPdMeasure *>(desc->State.p);
    *out = failure;
    switch (cmd) {
    case UDFCmd_Init:
        // When creation fails, the null pointer is stored and the failure value returned. Later
        // evaluations then find no record and return the failure value too.
        pd = pdMeasure_New(withPosition, name);
        desc->State.p = pd;
        if (pd != nullptr) *out = 0;
        return nullptr;
    case UDFCmd_Reset:
        // A record that cannot be reset is deleted and the pointer cleared. Without the clearing,
        // the evaluations or the free command that follow would work on released memory.
        if (pdMeasure_Reset(pd, withPosition, name) < 0) {
            if (pd != nullptr) pdMeasure_Delete(pd);
            desc->State.p = nullptr;
        } else {
            *out = 0;
        }
        return nullptr;
    case UDFCmd_Free:
        if (pd != nullptr) pdMeasure_Delete(pd);
        // Clearing the pointer keeps a repeated free command from deleting the record twice.
        desc->State.p = nullptr;
        *out = 0;
        return nullptr;
    case UDFCmd_Eval:
        // Null can mean a missing record or a phase other than simulation. The caller handles both
        // alike by returning *out, which still holds the failure value.
        return simulating() ? pd : nullptr;
    default:
        return nullptr;
    }
}

// ---- entities ----

// Binds the entity and brings it up to date for a distance, time or angle: 0 valid, -1 not.
int prepareEntity(tMeasEntity *e, int objId, int refPnt, const char *name)
{
    // The binding is renewed at each evaluation because the object is an argument of the
    // expression and may differ from the last call. entity_Calc works on the bound object, so this
    // has to come first.
    if (entity_Retarget(e, objId, refPnt) < 0) return -1;
    return entity_Calc(e, name);
}

// Binds the entity and computes its pose, velocity and reference points for a speed or an
// acceleration: 0, or -1 when it is out of the scene or a point is unavailable.
int prepareKinematics(tMeasEntity *e, int objId, int refPnt, const char *name)
{
    if (entity_Retarget(e, objId, refPnt) < 0) return -1;
    if (Measures_Entity_GetCurrentState_FrEnt(e, e->Kind, e->Index, name) < 0) return -1;
    if (entity_CalcRefPnts(e, name) < 0) return -1;
    // These tests apply to traffic objects alone; the ego vehicle and trailers go straight on to
    // the height test below.
    if (e->Kind == MeasKind_Traffic) {
        const tTrafficObj *obj = Traffic_GetByInternalIndex(e->Index);
        if (obj == nullptr || obj->State == 0 || obj->State == 4 || obj->TrfId < 0) return -1;
    }
    // All reference points are tested, not just the selected one, so one point at or below this
    // height fails the whole entity.
    for (const tMeasRefPnt &rp : e->RefPnts)
        if (rp.Pnt[2] <= -200.0) return -1;
    return 0;
}

// A vector of Fr0 in the axes of R by direction (0 total, 1 long, 2 lat, 3 vert).
double inAxes(const double R[9], const double w[3], int dir)
{
    // The total is a length and never negative, while the components are signed. For a frame
    // turned left by 90 degrees and w = (0, 10, 0), the long axis is (0, 1, 0), giving long = 10
    // and lat = 0.
    if (dir == 0) return norm(w);
    double axis[3];
    column(R, dir - 1, axis);
    return dot(axis, w);
}

int roadPathObjId(const tMeasEntity *e)
{
    // -1 stands for an entity without a road path, and is handed on as such to the road measure.
    return e->RoadPath != nullptr ? e->RoadPath->objId : -1;
}

// ---- distance and time ----

// The cartesian distance between the two entities by their reference points or envelopes;
// leaves both NearestPoint. 0, -1 for an unknown distance type.
int cartesianDist(const tMeasRequest *req, tMeasEntity *trig, tMeasEntity *ref, double *d,
                  const char *name)
{
    if (req->DistType < MeasDist_Long || req->DistType > MeasDist_Eucl) return -1;
    // In the entity frame, long and lat mean the axes of the trigger, not those of the reference.
    // Swapping the two entities can therefore change the result.
    const double *R = req->Frame == MeasFrame_Entity ? trig->Envelope.Rot : Identity;
    const bool trigFree = trig->RefPnt == MeasRefPnt_FreeSpace;
    const bool refFree = ref->RefPnt == MeasRefPnt_FreeSpace;
    *d = 0;
    // FreeSpace stands for the whole envelope and not for one point. Two flags give four
    // combinations: box to box, point to box in both roles, and point to point.
    if (trigFree && refFree) {
        int ind1 = 0, ind2 = 0;
        Measures_entityCOS_CalcDist_box2box(d, trig->NearestPoint, ref->NearestPoint, req->Frame,
                                            req->DistType, &trig->Envelope, &ref->Envelope, 0, 0,
                                            &ind1, &ind2, name);
    } else if (trigFree) {
        // Here the reference is the point and the trigger the envelope, so the two NearestPoint
        // arguments change places. Each entity must end up with its own nearest point, because
        // closingTime takes its direction from trigger to reference.
        Measures_entityCOS_CalcDist_pnt2env(d, ref->NearestPoint, trig->NearestPoint, req->Frame,
                                            req->DistType, R, ref->RefPnts[ref->RefPnt].Pnt,
                                            &trig->Envelope);
    } else if (refFree) {
        Measures_entityCOS_CalcDist_pnt2env(d, trig->NearestPoint, ref->NearestPoint, req->Frame,
                                            req->DistType, R, trig->RefPnts[trig->RefPnt].Pnt,
                                            &ref->Envelope);
    } else {
        Measures_entityCOS_CalcDist_pnt2pnt(d, trig->NearestPoint, ref->NearestPoint, req->Frame,
                                            req->DistType, R, trig->RefPnts[trig->RefPnt].Pnt,
                                            ref->RefPnts[ref->RefPnt].Pnt, name);
    }
    return 0;
}

// Time headway or time to collision from the distance d just computed between the nearest
// points: 0 with req->Result, -1 when the two do not close in.
int closingTime(tMeasRequest *req, const tMeasEntity *trig, const tMeasEntity *ref, double d)
{
    // Relies on cartesianDist having just written both nearest points. Called without it, the
    // direction would come from an earlier measurement.
    const double *nearT = trig->NearestPoint, *nearR = ref->NearestPoint;
    const double toRef[3] = {nearR[0] - nearT[0], nearR[1] - nearT[1], nearR[2] - nearT[2]};
    double u[3];
    if (req->DistType == MeasDist_Eucl) {
        const double n = norm(toRef);
        if (n < TouchDist) { // the entities touch: no direction, and no time left
            req->Result = 0;
            return 0;
        }
        // Unit vector from trigger to reference. For nearest points (0, 0, 0) and (30, 40, 0), n
        // is 50 and u is (0.6, 0.8, 0), so a trigger driving at 10 m/s along x has 6 m/s towards
        // the reference.
        for (int k = 0; k < 3; k++) u[k] = toRef[k] / n;
    } else {
        const int axis = req->DistType == MeasDist_Long ? 0 : 1;
        column(req->Frame == MeasFrame_Entity ? trig->Envelope.Rot : Identity, axis, u);
        // Turns the axis so that it points at the reference. A positive projected trigger speed
        // then means approach, whether the reference lies ahead or behind, left or right.
        if (dot(u, toRef) < 0)
            for (double &c : u) c = -c;
    }
    const double vT = dot(trig->Vel, u);
    // Headway treats the other side as standing; only the collision time takes its velocity into
    // account.
    const double vR = req->Mode == MeasMode_TTC ? dot(ref->Vel, u) : 0.0;
    double vRel = 0;
    if (Measures_relVel_Calc(vT, vR, &vRel) < 0) return -1;
    if (std::fabs(vRel) < MinClosingSpeed) return -1;
    // The distance enters without its sign, so the sign of the result is that of the closing
    // speed. With d = 20 and vRel = 8 the time is 2.5 s; with vRel = -8 it is -2.5 and counts as
    // no approach.
    req->Result = std::fabs(d) / vRel;
    return req->Result < 0 ? -1 : 0;
}

double timeMeasure(int mode, tMeasEntity *trig, tMeasEntity *refOrPos, const tMeasOpts &o,
                   const char *name)
{
    // Filled by position: frame, distance type, mode, route, result. The first two are swapped
    // compared with tMeasOpts.
    tMeasRequest req{o.Frame, o.DistType, mode, o.RouteObjId, -1.0};
    if (measure_Calc(&req, trig, refOrPos, name) < 0 || req.Result < 0) return Meas_Fail;
    // A zero distance over a negative speed gives -0.0, which passes the test for negative
    // results; fabs turns it into a plain zero.
    return std::fabs(req.Result);
}

// Time headway: the time the trigger needs at its speed to cover the distance; -1.0 when it
// does not move towards the reference or position.
double measure_TimeHeadway(tMeasEntity *trig, tMeasEntity *refOrPos, const tMeasOpts &o,
                           const char *name)
{
    return timeMeasure(MeasMode_THW, trig, refOrPos, o, name);
}
// Time to collision: the distance over the closing speed; -1.0 when the two do not close in.
double measure_TimeToCollision(tMeasEntity *trig, tMeasEntity *refOrPos, const tMeasOpts &o,
                               const char *name)
{
    return timeMeasure(MeasMode_TTC, trig, refOrPos, o, name);
}

// ---- the functions' common bodies ----

// The next argument's entity ("trigger" or "reference" in the message): its object id, or -1
// with "%s: Invalid <role> entity" logged (msgSuffix follows the message text).
int readEntity(tFdIter *it, const char *role, const char *name, const char *msgSuffix = "")
{
    // Takes the argument off the iterator, so the calls must follow the order in which the
    // expression lists its entities.
    const int id = fdIter_getEntityObjId(it);
    if (id < 0) LogErrF(EC_Sim, "%s: Invalid %s entity%s", name, role, msgSuffix);
    return id;
}

// Trigger and reference entity: 0, -1 with the message logged for an argument that names no
// entity.
int readTwoEntities(tFdIter *it, int *trigId, int *refId, const char *name, const char *msgSuffix)
{
    // Trigger first, then reference. After a bad trigger the reference is not read, so one call
    // logs at most one message.
    if ((*trigId = readEntity(it, "trigger", name, msgSuffix)) < 0) return -1;
    return (*refId = readEntity(it, "reference", name, msgSuffix)) < 0 ? -1 : 0;
}

// Measures between two entities (mode distance, headway or collision time).
double objMeasure(tUDFFuncXDesc *desc, int cmd, tUDFArg *args, int mode, const char *name,
                  const char *msgSuffix)
{
    double out;
    tPdMeasure *pd = callSite(desc, cmd, 0, name, Meas_Fail, &out);
    // Null here covers the life cycle commands as well as an evaluation that cannot run; out
    // already holds the right answer for each.
    if (pd == nullptr) return out;
    tFdIter it{desc->ArgTypes, args};
    int trigId, refId;
    if (readTwoEntities(&it, &trigId, &refId, name, msgSuffix) < 0) return Meas_Fail;
    tMeasOpts o;
    // Comes after both entities have been taken off the iterator. Their names would otherwise be
    // searched as options and could be mistaken for a route.
    readOptions(it, MeasFrame_Entity, &o);
    const int trigPnt = fdIter_getRefPntType_Opt("trig", &it);
    const int refPnt = fdIter_getRefPntType_Opt("ref", &it);
    // Both entities must be up to date before the measurement, since it reads their poses,
    // velocities and reference points. If either fails, the measure fails without a partial
    // result.
    if (prepareEntity(pd->Trig, trigId, trigPnt, name) < 0) return Meas_Fail;
    if (prepareEntity(pd->Ref, refId, refPnt, name) < 0) return Meas_Fail;
    if (mode == MeasMode_THW) return measure_TimeHeadway(pd->Trig, pd->Ref, o, name);
    if (mode == MeasMode_TTC) return measure_TimeToCollision(pd->Trig, pd->Ref, o, name);
    tMeasRequest req{o.Frame, o.DistType, MeasMode_Dist, o.RouteObjId, -1.0};
    if (measure_Calc(&req, pd->Trig, pd->Ref, name) < 0) return Meas_Fail;
    // The measured distance may be signed; the expression gets its magnitude and cannot tell ahead
    // from behind.
    return std::fabs(req.Result);
}

// Reads the trigger and the position of a ...ToPos measure and brings both up to date:
// 0, -1 (message logged for unreadable arguments; posMsg names the position message).
int readTrigAndPosition(tPdMeasure *pd, tFdIter *it, int *trigId, const char *name,
                        const char *posMsg)
{
    *trigId = readEntity(it, "trigger", name);
    if (*trigId < 0) return -1;
    // Zeroed so that fields the reader does not fill have a defined value.
    tMeasPosCfg cfg{};
    if (fdIter_getPositionCfg(&cfg, it) < 0) {
        // posMsg serves as the format string and must hold exactly one %s, for the name.
        LogErrF(EC_Sim, posMsg, name);
        return -1;
    }
    // With kind None the position in the record is left as it stands, and the evaluation goes on
    // with it.
    if (cfg.PosKind != MeasPos_None) position_Reset(pd->Pos, &cfg);
    return 0;
}

double posMeasure(tUDFFuncXDesc *desc, int cmd, tUDFArg *args, int mode, const char *name,
                  const char *posMsg)
{
    double out;
    // The 1 asks for a record with a position, which takes the place of the reference entity
    // below. The same value is used at creation and at reset.
    tPdMeasure *pd = callSite(desc, cmd, 1, name, Meas_Fail, &out);
    if (pd == nullptr) return out;
    tFdIter it{desc->ArgTypes, args};
    int trigId;
    if (readTrigAndPosition(pd, &it, &trigId, name, posMsg) < 0) return Meas_Fail;
    tMeasOpts o;
    readOptions(it, MeasFrame_Entity, &o);
    const int trigPnt = fdIter_getRefPntType_Opt("trig", &it);
    if (prepareEntity(pd->Trig, trigId, trigPnt, name) < 0) return Meas_Fail;
    // The position has the same type as an entity, so headway, collision time and distance go
    // through the same code as between two objects. It must be computed first, like an entity.
    if (position_Calc(pd->Pos, name) < 0) return Meas_Fail;
    if (mode == MeasMode_THW) return measure_TimeHeadway(pd->Trig, pd->Pos, o, name);
    if (mode == MeasMode_TTC) return measure_TimeToCollision(pd->Trig, pd->Pos, o, name);
    tMeasRequest req{o.Frame, o.DistType, MeasMode_Dist, o.RouteObjId, -1.0};
    if (measure_Calc(&req, pd->Trig, pd->Pos, name) < 0) return Meas_Fail;
    return std::fabs(req.Result);
}

// Velocity (what 0) or acceleration (what 1) of the entity's reference point, Fr0.
int pointKinematics(const tMeasEntity *e, int what, double w[3], const char *name)
{
    // Velocity comes straight from the helper. Acceleration is built from the motion of the
    // origin, because a point away from it also feels the rotation through omega and omegaDot.
    if (what == 0) return entity_CalcSpeedInRefPointFr0(w, e, name);
    double omega[3], omegaDot[3], origin[3], vOrigin[3], aOrigin[3];
    if (entity_GetOmega(e, omega, omegaDot, origin, vOrigin, aOrigin) < 0) return -1;
    p_Measures_CalcAccInRefPoint(w, e->RefPnts[e->RefPnt].Pnt, origin, aOrigin, omega, omegaDot);
    return 0;
}

double kinematicMeasure(tUDFFuncXDesc *desc, int cmd, tUDFArg *args, int what, const char *name)
{
    double out;
    // Components of speed and acceleration can be negative in normal use, so their sign says
    // nothing about success. Failures therefore return Meas_Unset, not the Meas_Fail of distances
    // and times.
    tPdMeasure *pd = callSite(desc, cmd, 0, name, Meas_Unset, &out);
    if (pd == nullptr) return out;
    tFdIter it{desc->ArgTypes, args};
    const int trigId = readEntity(&it, "trigger", name);
    if (trigId < 0) return Meas_Unset;
    const int trigPnt = fdIter_getRefPntType_Opt("trig", &it);
    // FreeSpace names the envelope as a whole. Velocity and acceleration differ from point to
    // point on a turning body, so one definite point is needed.
    if (trigPnt == MeasRefPnt_FreeSpace) {
        LogErrF(EC_Sim, "%s: Invalid trigger reference point", name);
        return Meas_Unset;
    }
    const int dir = fdIter_getDirDimension_Opt(&it);
    if (prepareKinematics(pd->Trig, trigId, trigPnt, name) < 0) return Meas_Unset;
    double w[3];
    if (pointKinematics(pd->Trig, what, w, name) < 0) return Meas_Unset;
    // Along an axis, the result refers to the entity's own axes, not to the world's or the road's.
    return inAxes(pd->Trig->Envelope.Rot, w, dir);
}

// Reads the optional reference point of an angle measure's entity: the code, or -1 with the
// message for FreeSpace.
int angleRefPnt(const tFdIter &it, const char *prefix, const char *msg, const char *name)
{
    const int code = fdIter_getRefPntType_Opt(prefix, &it);
    // Despite its name, this check also serves RelativeSpeed, which needs a definite point for the
    // same reason.
    if (code == MeasRefPnt_FreeSpace) {
        LogErrF(EC_Sim, msg, name);
        return -1;
    }
    return code;
}

} // namespace

// ---- distance and time of two entities ----

int measure_Calc(tMeasRequest *req, tMeasEntity *trig, tMeasEntity *ref, const char *name)
{
    if (req == nullptr || trig == nullptr || ref == nullptr) return -1;
    // Set before the work starts, so that a request that fails early does not keep the result of
    // an earlier one.
    req->Result = -1.0;
    // The road frame takes its own way for all modes: the request carries the mode along, and
    // neither cartesianDist nor closingTime is involved.
    if (req->Frame == MeasFrame_Road) {
        return Measures_roadCOS_CalcMeasure(req, roadPathObjId(trig), roadPathObjId(ref), trig,
                                            ref) < 0
                   ? -1
                   : 0;
    }
    if (req->Frame != MeasFrame_Entity && req->Frame != MeasFrame_World) return -1;
    double d = 0;
    // Runs for the time modes too, since it also leaves the nearest points that closingTime needs.
    if (cartesianDist(req, trig, ref, &d, name) < 0) return -1;
    if (req->Mode == MeasMode_Dist) {
        req->Result = d;
        return 0;
    }
    return closingTime(req, trig, ref, d);
}

int measure_CheckCollision(int objId1, int objId2)
{
    int kind = 0;
    // An object does not collide with itself. This lets CheckCollisionByType walk through a list
    // that may contain the trigger.
    if (objId1 == objId2) return 0;
    // Unknown ids and missing bounds count as no collision, not as an error, so the caller cannot
    // tell these cases apart.
    if (ObjId_GetTypeId(objId1, &kind) < 0 || ObjId_GetTypeId(objId2, &kind) < 0) return 0;
    const tBound *b1 = Bound_GetHandleByObjId(objId1);
    const tBound *b2 = Bound_GetHandleByObjId(objId2);
    if (b1 == nullptr || b2 == nullptr) return 0;
    const double d[3] = {b1->RefPos[0] - b2->RefPos[0], b1->RefPos[1] - b2->RefPos[1],
                         b1->RefPos[2] - b2->RefPos[2]};
    const double r = b1->Radius + b2->Radius;
    // Cheap test ahead of the exact one: if the spheres around both bounds do not meet, neither do
    // the bounds. Squares avoid a root. Radii 2.5 and 3 at 6 m give 36 > 30.25, so there is no
    // contact; equality still goes to the exact test.
    if (dot(d, d) > r * r) return 0;
    return TrafficObj_DetectIfCollision(b1, b2) ? 1 : 0;
}

// ---- frames of the angle measures ----

void entity_CalcAngleInCoordSys(const double R[9], const double Q[9], double angles[3])
{
    // M is R times the transpose of Q, the rotation in Fr0 that turns the axes of Q onto those of
    // R. Equal frames give the identity and zero angles; a yaw of 90 degrees against one of 30
    // leaves a pure yaw of 60.
    double M[9];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            M[3 * i + j] =
                R[3 * i] * Q[3 * j] + R[3 * i + 1] * Q[3 * j + 1] + R[3 * i + 2] * Q[3 * j + 2];
    Measures_EulerZYX(M, &angles[0], &angles[1], &angles[2]);
}

namespace {

void frameFromAxes(const double s[3], const double t[3], const double n[3], double Q[9])
{
    // The three axes become the columns, which is the layout column() and the angle computation
    // expect.
    for (int k = 0; k < 3; k++) {
        Q[3 * k] = s[k];
        Q[3 * k + 1] = t[k];
        Q[3 * k + 2] = n[k];
    }
}

// The junction link (road object type 22) above a path: its parents followed upwards; -1.
int junctionLinkOfPath(tRoadInst *road, const tRoadPath *path)
{
    if (path == nullptr) return -1;
    int id = path->objId;
    // Starts with the parent, so the path itself is not tested. The limit of eight levels ends the
    // climb even in an unexpectedly deep hierarchy.
    for (int level = 0; level < 8 && id >= 0; level++) {
        int type = -1;
        id = RoadGetParentObjectId(road, id, &type);
        if (id < 0) return -1;
        if (RoadGetObjectType(road, id) == ROAD_OT_JUNCTIONLINK) return id;
    }
    return -1;
}

// A path on the junction among the successors of the entity's path, at most five levels down:
// a lane path on it is taken at once; else the search goes on from the first lane-path
// successor, or else from the first successor.
const tRoadPath *successorOnJunction(const tRoadPath *path, int junc)
{
    // Follows a single branch per level and does not come back to the others. A junction reached
    // just through a second lane path's successors is thus not found.
    for (int level = 0; level < 5 && path != nullptr; level++) {
        const tRoadPath *onJunc = nullptr, *firstLane = nullptr, *first = nullptr;
        for (int i = 0; i < path->outList.count; i++) {
            const tRoadPath *p = path->outList.entries[i].path;
            if (p == nullptr) continue;
            if (first == nullptr) first = p;
            if (p->kind == ROAD_OT_LANEPATH && firstLane == nullptr) firstLane = p;
            if (p->rootObjId == junc) {
                if (p->kind == ROAD_OT_LANEPATH) return p;
                if (onJunc == nullptr) onJunc = p;
            }
        }
        // The loop has ended without a lane path on the junction, so another kind of path on it is
        // good enough.
        if (onJunc != nullptr) return onJunc;
        path = firstLane != nullptr ? firstLane : first;
    }
    return nullptr;
}

// The junction link in use on junction junc at the entity's point; -1 when none is found.
int findJunctionLink(tMeasEntity *e, tRoadEvalHdl h, const double P[3], int junc)
{
    tRoadInst *road = Env.Road;
    if (e->RoadPath == nullptr) return -1;
    // The sources are tried from the surest to the vaguest: own path, remembered link, dynamic
    // paths, route, successors. The first path found on the junction decides, even if no link is
    // found above it.
    if (junc == e->RoadPath->rootObjId) return junctionLinkOfPath(road, e->RoadPath);
    // The link remembered from an earlier call is reused as long as it belongs to the same
    // junction. This keeps the angle from jumping between links while the entity's own path is not
    // on the junction.
    if (e->JunctionLinkObjId > 0 && RoadObjIdGetRootObjId(road, e->JunctionLinkObjId) == junc)
        return e->JunctionLinkObjId;
    for (int i = 1; i < e->nDynPath && i < TrfDynPath_nMax; i++) {
        const tRoadPath *p = RoadGetRoadPathByObjId(road, e->DynPathObjId[i]);
        if (p != nullptr && p->rootObjId == junc) return junctionLinkOfPath(road, p);
    }
    // This sets the route on the handle of the reference point itself, so the handle keeps it
    // after the call.
    if (e->RouteObjId >= 0 && RoadEvalSetRouteByObjId(h, e->RouteObjId, 1) == 0) {
        tRoadRouteEvalIn in{0, 0, P[0], P[1], P[2]};
        tRoadRouteEvalExtRes res{};
        if (RoadRouteEvalExt(h, nullptr, 2, &in, &res) == 0 && res.Path != nullptr)
            return junctionLinkOfPath(road, res.Path);
    }
    // Last resort, a guess from the road network alone. Without a suitable successor the null path
    // gives -1.
    return junctionLinkOfPath(road, successorOnJunction(e->RoadPath, junc));
}

} // namespace

int entity_CalcCoordSysOriOnRoad(tMeasEntity *e, double Q[9])
{
    // RefPnt is used as an index in the next line. The entity must also have been prepared, as its
    // rotation and reference point are read here.
    if (e == nullptr || e->RefPnt < 0 || e->RefPnt >= MeasRefPnt_n) return -1;
    tMeasRefPnt &rp = e->RefPnts[e->RefPnt];
    const double *R = e->Envelope.Rot;
    // R[0] and R[3] are the x and y parts of the entity's long axis, so the road is asked with the
    // heading as well as the point.
    tRoadGeoEvalIn in{rp.Pnt[0], rp.Pnt[1], rp.Pnt[2], R[0], R[3]};
    tRoadGeoEvalExtRes res{};
    if (RoadGeoEvalExt(rp.RoadEval, nullptr, &in, &res) < 0) return -1;
    // Away from a junction the road's own axes at the point are enough. On a junction several
    // links can cover the same point with different directions, so the link in use must be found
    // first.
    if (!res.onJunction) {
        frameFromAxes(res.suv, res.tuv, res.nuv, Q);
        return 0;
    }
    const int link = findJunctionLink(e, rp.RoadEval, rp.Pnt, res.JuncObjId);
    if (link < 0) return -1;
    tRoadObjGeoEvalIn lin{};
    lin.objId = link;
    lin.x = rp.Pnt[0];
    lin.y = rp.Pnt[1];
    lin.z = rp.Pnt[2];
    tRoadObjGeoEvalRes lres{};
    if (RoadLinkGeoEval(rp.RoadEval, nullptr, &lin, &lres) < 0) return -1;
    frameFromAxes(lres.suv, lres.tuv, lres.nuv, Q);
    // Stored after the evaluation has succeeded, so a link that could not be evaluated is not
    // remembered for the next call.
    e->JunctionLinkObjId = link;
    return 0;
}

// ---- the functions ----

double fct_DistToObj(tUDFFuncXDesc *desc, int cmd, tUDFArg *args)
{
    return objMeasure(desc, cmd, args, MeasMode_Dist, "DistToObj", "");
}

double fct_DistToPos(tUDFFuncXDesc *desc, int cmd, tUDFArg *args)
{
    return posMeasure(desc, cmd, args, MeasMode_Dist, "DistToPos",
                      "%s: Invalid position parameters");
}

double fct_TimeHeadwayToObj(tUDFFuncXDesc *desc, int cmd, tUDFArg *args)
{
    return objMeasure(desc, cmd, args, MeasMode_THW, "TimeHeadwayToObj", " for TimeHeadwayToObj");
}

double fct_TimeHeadwayToPos(tUDFFuncXDesc *desc, int cmd, tUDFArg *args)
{
    return posMeasure(desc, cmd, args, MeasMode_THW, "TimeHeadwayToPos",
                      "%s: Invalid position parameters");
}

double fct_TimeToCollisionToObj(tUDFFuncXDesc *desc, int cmd, tUDFArg *args)
{
    return objMeasure(desc, cmd, args, MeasMode_TTC, "TimeToCollisionToObj", "");
}

double fct_TimeToCollisionToPos(tUDFFuncXDesc *desc, int cmd, tUDFArg *args)
{
    return posMeasure(desc, cmd, args, MeasMode_TTC, "TimeToCollisionToPos",
                      "%s: Invalid position parameters for TimeToCollisionToPos");
}

double fct_ReachPos(tUDFFuncXDesc *desc, int cmd, tUDFArg *args)
{
    const char *name = "ReachPos";
    double out;
    tPdMeasure *pd = callSite(desc, cmd, 1, name, Meas_Fail, &out);
    if (pd == nullptr) return out;
    tFdIter it{desc->ArgTypes, args};
    int trigId;
    if (readTrigAndPosition(pd, &it, &trigId, name, "%s: Invalid position parameters") < 0)
        return Meas_Fail;
    // The tolerance must follow the position directly. The negated comparison rejects NaN along
    // with negative numbers; zero is allowed.
    if (it.Types[0] != 'd' || !(it.Values[0].d >= 0)) {
        LogErrF(EC_Sim, "%s: Invalid tolerance", name);
        return Meas_Fail;
    }
    const double tolerance = it.Values[0].d;
    // Types and values run in parallel and must be advanced together.
    it.Types++;
    it.Values++;
    const int trigPnt = fdIter_getRefPntType_Opt("trig", &it);
    // From here on a failure means "not reached" and gives 0, unlike the argument errors above. A
    // trigger that is out of the scene leaves the condition false.
    if (prepareEntity(pd->Trig, trigId, trigPnt, name) < 0) return 0.0;
    if (position_Calc(pd->Pos, name) < 0) return 0.0;
    // Straight-line distance with no options for type, frame or route.
    tMeasRequest req{MeasFrame_Entity, MeasDist_Eucl, MeasMode_Dist, -1, -1.0};
    if (measure_Calc(&req, pd->Trig, pd->Pos, name) < 0) return 0.0;
    // The border counts as reached: with a tolerance of 2, distances of 1.5 and 2 both give 1, and
    // 2.1 gives 0.
    return tolerance >= std::fabs(req.Result) ? 1.0 : 0.0;
}

namespace {

// Simulation time since the condition became true (0 while it is false); the timer restarts
// whenever the condition is found false.
double timeSince(bool condition, int *holds, double *since)
{
    // The condition is seen just at the calls. First found true at 12.0 s it returns 0, at 12.5 s
    // it returns 0.5, and once found false it starts over. A short interruption between two calls
    // goes unnoticed.
    const double t = SimCore.Time;
    if (!condition) {
        *holds = 0;
        *since = t;
        return 0.0;
    }
    if (!*holds) {
        *since = t;
        *holds = 1;
    }
    return t - *since;
}

} // namespace

double fct_TimeStandStill(tUDFFuncXDesc *desc, int cmd, tUDFArg *args)
{
    const char *name = "TimeStandStill";
    double out;
    tPdMeasure *pd = callSite(desc, cmd, 0, name, Meas_Fail, &out);
    if (pd == nullptr) return out;
    tFdIter it{desc->ArgTypes, args};
    const int objId = readEntity(&it, "trigger", name);
    if (objId < 0) return Meas_Fail;
    tMeasEntity *e = pd->Trig;
    if (entity_Retarget(e, objId, MeasRefPnt_Origin) < 0) return Meas_Fail;
    if (Measures_Entity_GetCurrentState_FrEnt(e, e->Kind, e->Index, name) < 0) return Meas_Fail;
    // The flag and start time live in the entity block of this call site, so two expressions on
    // the same object keep separate timers. The speed is compared as a total, so sideways or
    // vertical motion also ends the standstill.
    return e->StandStillTime =
               timeSince(norm(e->Vel) < StandStillSpeed, &e->InStandStill, &e->StandStillSince);
}

double fct_TimeEndOfRoad(tUDFFuncXDesc *desc, int cmd, tUDFArg *args)
{
    const char *name = "TimeEndOfRoad";
    double out;
    tPdMeasure *pd = callSite(desc, cmd, 0, name, Meas_Fail, &out);
    if (pd == nullptr) return out;
    tFdIter it{desc->ArgTypes, args};
    const int objId = readEntity(&it, "trigger", name);
    if (objId < 0) return Meas_Fail;
    tMeasEntity *e = pd->Trig;
    if (entity_Retarget(e, objId, MeasRefPnt_Origin) < 0) return Meas_Fail;
    // The end-of-road flag is read from the private traffic record, so the ego vehicle and its
    // trailers give the failure value, without a message.
    if (e->Kind != MeasKind_Traffic) return Meas_Fail;
    const tTrafficObjPriv *priv = p_Traffic_GetByInternalIndex_p(e->Index);
    if (priv == nullptr) return Meas_Fail;
    return e->EndOfRoadTime = timeSince(priv->EndOfRoad != 0, &e->AtEndOfRoad, &e->EndOfRoadSince);
}

double fct_CheckCollision(tUDFFuncXDesc *desc, int cmd, tUDFArg *args)
{
    const char *name = "CheckCollision";
    // Keeps nothing between calls, so there is no record to make, reset or free, and those
    // commands simply report success.
    if (cmd != UDFCmd_Eval) return 0;
    if (!simulating()) return Meas_Fail;
    tFdIter it{desc->ArgTypes, args};
    int trigId, refId;
    if (readTwoEntities(&it, &trigId, &refId, name, "") < 0) return Meas_Fail;
    return measure_CheckCollision(trigId, refId);
}

namespace {

// The values are indices into TypeWords below and must follow its order.
enum { CollType_Misc = 0, CollType_Pedestrian = 1, CollType_Vehicle = 2 };

bool classOfType(int objectClass, int type)
{
    switch (type) {
    case CollType_Misc:
        return objectClass == TrfClass_Unknown || objectClass == TrfClass_Toy;
    case CollType_Pedestrian:
        return objectClass == TrfClass_Animal || objectClass == TrfClass_People;
    default:
        // Relies on the numbering of the classes: all from Bicycle upwards count as vehicles, and
        // so would a class added at the end.
        return objectClass >= TrfClass_Bicycle;
    }
}

} // namespace

double fct_CheckCollisionByType(tUDFFuncXDesc *desc, int cmd, tUDFArg *args)
{
    const char *name = "CheckCollisionByType";
    if (cmd != UDFCmd_Eval) return 0;
    if (!simulating()) return Meas_Fail;
    tFdIter it{desc->ArgTypes, args};
    const int trigId = readEntity(&it, "trigger", name);
    if (trigId < 0) return Meas_Fail;
    static const char *const TypeWords[] = {"misc", "pedestrian", "vehicle"};
    // The type is mandatory and read by position. A number in its place is refused before the
    // string member of the argument is touched.
    const int type = it.Types[0] == 's' && it.Values[0].s != nullptr
                         ? wordIndex(it.Values[0].s, TypeWords, 3)
                         : -1;
    if (type < 0) {
        LogErrF(EC_Sim, "%s: Invalid object type", name);
        return Meas_Fail;
    }
    int kind = 0;
    ObjId_GetTypeId(trigId, &kind);
    // An invisible traffic object cannot be hit, so the answer is "no collision" and not a
    // failure.
    if (kind == MeasKind_Traffic && !trafficObj_IsVisible(Traffic_GetByObjId(trigId))) return 0.0;

    int n = 0;
    const tTrfObjPair *objs = p_Traffic_Data_GetPublicObjs(&n);
    for (int i = 0; objs != nullptr && i < n; i++) {
        const tTrafficObj *obj = objs[i].Pub;
        const tTrafficObjPriv *priv = objs[i].Priv;
        if (obj == nullptr || priv == nullptr) continue;
        // The cheap class and visibility tests come before the geometric one, which would
        // otherwise run for the whole traffic list.
        if (!classOfType(priv->ObjectClass, type)) continue;
        if (!trafficObj_IsVisible(obj) || IsWaitingSrcObj(priv)) continue;
        // Coupled objects touch or overlap at the hitch in normal driving, so direct partners of
        // the trigger are left out in both directions.
        if ((obj->Towing != nullptr && obj->Towing->ObjId == trigId) ||
            (obj->Towed != nullptr && obj->Towed->ObjId == trigId))
            continue;
        if (measure_CheckCollision(trigId, obj->ObjId)) return 1.0;
    }
    // The ego vehicle and its trailers are not covered by the traffic loop. They count as
    // vehicles, so the other two types are finished here.
    if (type != CollType_Vehicle) return 0.0;

    // The ego vehicle and its trailers, leaving out those hitched to the trigger.
    const int egoId = ObjId_Offset[ObjIdType_Vehicle];
    const int trailer1 = ObjId_Offset[ObjIdType_Trailer];
    if (trigId == trailer1) return 0.0;
    // With the ego vehicle as trigger both ids are equal, and the check returns 0 by itself.
    if (measure_CheckCollision(trigId, egoId)) return 1.0;
    if (trigId != egoId && Vehicle_nTrailer >= 1 && measure_CheckCollision(trigId, trailer1))
        return 1.0;
    // Trailer numbers step by a thousand ids (the ids between are the trailers' frames).
    const int trailer2 = trailer1 + (Tr_No2ObjId(1) - Tr_No2ObjId(0));
    if (Vehicle_nTrailer >= 2 && measure_CheckCollision(trigId, trailer2)) return 1.0;
    return 0.0;
}

double fct_RelativeSpeed(tUDFFuncXDesc *desc, int cmd, tUDFArg *args)
{
    const char *name = "RelativeSpeed";
    double out;
    tPdMeasure *pd = callSite(desc, cmd, 0, name, Meas_Unset, &out);
    if (pd == nullptr) return out;
    tFdIter it{desc->ArgTypes, args};
    int trigId, refId;
    if (readTwoEntities(&it, &trigId, &refId, name, "") < 0) return Meas_Unset;
    // The iterator is not advanced from here on; each option is searched among all remaining
    // arguments, so their order does not matter.
    const int trigPnt = angleRefPnt(it, "trig", "%s: Invalid trigger reference point", name);
    if (trigPnt < 0) return Meas_Unset;
    const int refPnt = angleRefPnt(it, "ref", "%s: Invalid reference object reference point", name);
    if (refPnt < 0) return Meas_Unset;
    const int dir = fdIter_getDirDimension_Opt(&it);
    if (prepareKinematics(pd->Trig, trigId, trigPnt, name) < 0) return Meas_Unset;
    if (prepareKinematics(pd->Ref, refId, refPnt, name) < 0) return Meas_Unset;
    double vT[3], vR[3];
    if (pointKinematics(pd->Trig, 0, vT, name) < 0 || pointKinematics(pd->Ref, 0, vR, name) < 0)
        return Meas_Unset;
    const double *R = pd->Trig->Envelope.Rot;
    // The total is the difference of two magnitudes, not the magnitude of the difference. Two
    // vehicles meeting head-on at 10 m/s each give 0 here, but 10 - (-10) = 20 in the long
    // direction.
    if (dir == 0) return norm(vT) - norm(vR);
    // Both velocities are projected on the trigger's axes; using each entity's own axes would
    // subtract numbers of different directions.
    return inAxes(R, vT, dir) - inAxes(R, vR, dir);
}

double fct_Speed(tUDFFuncXDesc *desc, int cmd, tUDFArg *args)
{
    return kinematicMeasure(desc, cmd, args, 0, "Speed");
}

double fct_Acceleration(tUDFFuncXDesc *desc, int cmd, tUDFArg *args)
{
    return kinematicMeasure(desc, cmd, args, 1, "Acceleration");
}

double fct_Angle(tUDFFuncXDesc *desc, int cmd, tUDFArg *args)
{
    const char *name = "Angle";
    double out;
    tPdMeasure *pd = callSite(desc, cmd, 0, name, Meas_Unset, &out);
    if (pd == nullptr) return out;
    tFdIter it{desc->ArgTypes, args};
    const int trigId = readEntity(&it, "trigger", name);
    if (trigId < 0) return Meas_Unset;
    const int trigPnt = angleRefPnt(it, "trig", "%s: Invalid trigger reference point", name);
    if (trigPnt < 0) return Meas_Unset;
    tMeasOpts o;
    readOptions(it, MeasFrame_World, &o);
    tMeasEntity *e = pd->Trig;
    if (prepareEntity(e, trigId, trigPnt, name) < 0) return Meas_Unset;
    double Q[9];
    // The road frame needs the prepared reference point and its road handle, and can fail where no
    // junction link is found. The other two frames are plain copies.
    if (o.Frame == MeasFrame_Road) {
        if (entity_CalcCoordSysOriOnRoad(e, Q) < 0) return Meas_Unset;
    } else {
        // In the entity frame the entity is compared with its own axes, which gives an angle of
        // zero.
        std::memcpy(Q, o.Frame == MeasFrame_Entity ? e->Envelope.Rot : Identity, sizeof Q);
    }
    double a[3];
    entity_CalcAngleInCoordSys(e->Envelope.Rot, Q, a);
    return wrapAngle(a[o.Angle]);
}

double fct_RelativeAngle(tUDFFuncXDesc *desc, int cmd, tUDFArg *args)
{
    const char *name = "RelativeAngle";
    double out;
    tPdMeasure *pd = callSite(desc, cmd, 0, name, Meas_Unset, &out);
    if (pd == nullptr) return out;
    tFdIter it{desc->ArgTypes, args};
    int trigId, refId;
    if (readTwoEntities(&it, &trigId, &refId, name, "") < 0) return Meas_Unset;
    const int trigPnt = angleRefPnt(it, "trig", "%s: Invalid trigger reference point", name);
    if (trigPnt < 0) return Meas_Unset;
    const int refPnt = angleRefPnt(it, "ref", "%s: Invalid reference object reference point", name);
    if (refPnt < 0) return Meas_Unset;
    tMeasOpts o;
    readOptions(it, MeasFrame_Entity, &o);
    tMeasEntity *trig = pd->Trig, *ref = pd->Ref;
    if (prepareEntity(trig, trigId, trigPnt, name) < 0) return Meas_Unset;
    if (prepareEntity(ref, refId, refPnt, name) < 0) return Meas_Unset;
    double QT[9], QR[9];
    if (o.Frame == MeasFrame_Road) {
        // On the road each entity gets the road axes at its own point. Two vehicles following the
        // same curve at different places thus show no relative heading, though their world
        // headings differ.
        if (entity_CalcCoordSysOriOnRoad(trig, QT) < 0) return Meas_Unset;
        if (entity_CalcCoordSysOriOnRoad(ref, QR) < 0) return Meas_Unset;
    } else {
        // Off the road both share one frame. In the entity frame it is the reference's own, so its
        // angles are zero and the result is the trigger's orientation seen against the reference.
        const double *Q = o.Frame == MeasFrame_Entity ? ref->Envelope.Rot : Identity;
        std::memcpy(QT, Q, sizeof QT);
        std::memcpy(QR, Q, sizeof QR);
    }
    double aT[3], aR[3];
    entity_CalcAngleInCoordSys(trig->Envelope.Rot, QT, aT);
    entity_CalcAngleInCoordSys(ref->Envelope.Rot, QR, aR);
    // The difference can exceed half a turn and is wrapped: 170 minus -170 degrees is 340,
    // returned as -20 (in radians).
    return wrapAngle(aT[o.Angle] - aR[o.Angle]);
}

// ---- registration ----

int Measures_AddRTExpr(void)
{
    // Makes repeated calls harmless: the functions are registered once per process, and later
    // calls return 0 as well.
    static bool done = false;
    if (done) return 0;
    done = true;
    struct Entry {
        const char *Signature;
        // The last place where the compiler checks a function's type, since the cast at
        // registration drops it. UDFKind_FuncX must keep matching this type.
        tUDFFuncX Fn;
    };
    static const Entry Table[] = {
        {"DistToObj:??*", fct_DistToObj},
        {"DistToPos:??*", fct_DistToPos},
        {"TimeHeadwayToObj:??*", fct_TimeHeadwayToObj},
        {"TimeHeadwayToPos:??*", fct_TimeHeadwayToPos},
        {"TimeToCollisionToObj:??*", fct_TimeToCollisionToObj},
        {"TimeToCollisionToPos:??*", fct_TimeToCollisionToPos},
        {"ReachPos:???*", fct_ReachPos},
        {"TimeStandStill:?*", fct_TimeStandStill},
        {"TimeEndOfRoad:?*", fct_TimeEndOfRoad},
        {"CheckCollision:??*", fct_CheckCollision},
        {"CheckCollisionByType:??*", fct_CheckCollisionByType},
        {"RelativeSpeed:??*", fct_RelativeSpeed},
        {"Speed:?*", fct_Speed},
        {"Acceleration:?*", fct_Acceleration},
        {"Angle:?*", fct_Angle},
        {"RelativeAngle:??*", fct_RelativeAngle},
    };
    // Each function takes a variable number of arguments and reads their types from its
    // descriptor, so optional words need no signature of their own.
    for (const Entry &e : Table)
        UDF_AddVarFunc(e.Signature, UDFKind_FuncX, reinterpret_cast<void *>(e.Fn), 0);
    return 0;
}

// The start position of a test run's object as a position description: its kind and object id,
// its numbers (s followed by a lane word on routes and paths), its orientation, and the
// reference entity of a relative start (the ego vehicle, its first trailer or a traffic object
// by name) resolved into a reference frame with the route or paths it stands on.
#include "driver/startpos/StartPosition_Traffic.h"

#include "core/num/Vec3.h"
#include "core/rt/InfoUtils.h"
#include "driver/manctrl/ManText.h"
#include "infofile/Info.h"
#include "road/Road.h"
#include "road/network/RoadLink.h"
#include "road/core/RoadObject.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadRoute.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// One row for each word StartPos.Type may hold, with the count of numbers its position takes. The
// count doubles as the mark of a known type: trafficObj_GetStartPosition_KindObjId leaves with 0
// when nothing matched, so a new row needs a count above 0, and at most 3, the room of v in
// StartPos_GetPosition_Params. RouteCurve and PathCurve have no row because they follow from the
// road object behind a Route or Path.
struct KindName {
    const char *name;
    int kind, nValues;
};
const KindName Kinds[] = {
    {"Global", PosKind_Global, 3},        {"RelativeGlobal", PosKind_RelativeGlobal, 3},
    {"RelativeObject", PosKind_RelativeObject, 3}, {"Link", PosKind_Link, 2},
    {"RelativeLink", PosKind_RelativeLink, 2}, {"Lane", PosKind_Lane, 2},
    {"RelativeLane", PosKind_RelativeLane, 2}, {"Route", PosKind_Route, 2},
    {"RelativeRoute", PosKind_RelativeRoute, 2}, {"Path", PosKind_Path, 2},
    {"RelativePath", PosKind_RelativePath, 2},
};

// Decides whether StartPos.Reference is read and whether the caller gets a slot for the reference
// position. A new relative kind has to be added here, and in isRelativeRoad too if its numbers are
// road coordinates.
bool isRelative(int k)
{
    return k == PosKind_RelativeGlobal || k == PosKind_RelativeObject || k == PosKind_RelativeLink ||
           k == PosKind_RelativeLane || k == PosKind_RelativeRoute || k == PosKind_RelativePath;
}

// The relative kinds measured along the road. They differ from RelativeGlobal and RelativeObject
// in that an orientation of type RelativeRef stays distinct for them and that they take a yaw
// angle alone.
bool isRelativeRoad(int k)
{
    return k == PosKind_RelativeLink || k == PosKind_RelativeLane || k == PosKind_RelativeRoute ||
           k == PosKind_RelativePath;
}

// A start key; NULL when absent, empty or a comment.
const char *value(tInfo *inf, const char *prefix, const char *key)
{
    // The string is returned as it stands, leading blanks and trailing text included; the skip
    // over blanks only serves the test. So "  # 12" counts as absent, while "12 # m" goes on to
    // the number readers whole.
    const char *v = iGetStrOpt(inf, trafficSPKey(prefix, key), nullptr);
    if (!v) return nullptr;
    const char *p = v + strspn(v, " \t");
    return *p == '\0' || *p == '#' ? nullptr : v;
}

// t of the centre of lane word w ("L2", "R0") at route s, from the object's route evaluation;
// false when the word cannot be used.
bool laneT(tStartPosTrfObj *rec, const char *w, double s, double *t)
{
    // Routing kinds 2 and 3 run on dynamic paths, so there is no route whose lanes could be
    // counted. The evaluation handle must have been created before: traffic_Initialize sets it to
    // null, and until it is filled a lane word fails here.
    if (std::strlen(w) < 2 || rec->Routing.Kind == 2 || rec->Routing.Kind == 3 || !rec->EvalHdl) return false;
    // the lane's number after the letter, a whole number as every reader takes one; "L2x" names
    // no lane
    long l = 0;
    if (iWordWhole(w + 1, 0, INT_MAX, &l) != 1) return false;
    // The lanes are looked up at this s, since their number and width can change along the route.
    // The same word may therefore work at s 50 and fail at s 300.
    tRoadRouteEvalIn in{s, 0, 0, 0, 0};
    tRoadRouteEvalExtRes res;
    if (RoadRouteEvalExt(static_cast<tRoadEvalHdl>(rec->EvalHdl), nullptr, 0, &in, &res) != 0) return false;
    const bool left = w[0] == 'L';
    const int n = left ? res.Lanes.nLeft : res.Lanes.nRight;
    // Lane numbers count from 0 on either side: with nLeft 2, "L0" and "L1" exist and "L2" is
    // refused.
    if (l >= n) return false;
    // The lane centre and the path offset are measured from the same line, so their difference is
    // t relative to the path: a centre at 5.25 with a path offset of 1.75 gives t 3.5. A lane
    // narrower than 0.001 at this s counts as not there.
    const tRoadLaneListExtEntry &e = left ? res.Lanes.Left[l] : res.Lanes.Right[l];
    if (e.Width < 0.001) return false;
    *t = e.tMidLane - res.tPathOff;
    return true;
}

// A whole number of a start key (0 when absent, empty or a comment): 0, or -1 after the error
// naming key and file.
int wholeKey(tInfo *inf, const char *prefix, const char *key, const char *label, tStartPosLogFunc errF, int *out)
{
    *out = 0;
    const char *v = value(inf, prefix, key);
    long n = 0;
    if (!v) return 0;
    if (iTextWhole(v, INT_MIN, INT_MAX, &n) != 1) {
        TrfStartPosLogF(errF, "%s: Value '%s' is no whole number, key '%s', file '%s'", label, v,
                        trafficSPKey(prefix, key), iGetFilename(inf));
        return -1;
    }
    *out = (int)n;
    return 0;
}

} // namespace

// hi is also the capacity the reader is given, so v needs room for hi numbers. With lo and hi both
// 3, the text "1 2" gives -1, as does a fourth number or a failed read.
int startPos_TextNumbers(const char *text, double *v, int lo, int hi)
{
    const int n = iTextNumbers(text, v, hi);
    return n < lo || n > hi ? -1 : n;
}

// Reads type and id without judging whether they suffice. A missing or unknown type leaves *kind
// as the caller set it and *nValues at 0, and still returns 0; StartPos_GetPosition_Params then
// refuses the ego vehicle but lets a traffic object go on. A malformed StartPos.ObjId ends the
// read before the type is looked at. The ego vehicle without a type is taken as a Route start with
// two numbers.
int trafficObj_GetStartPosition_KindObjId(tInfo *inf, tRoadInst *road, int *nValues, int *objId, int *kind,
                                          tStartPosLogFunc warnF, const char *prefix, const char *label,
                                          const char **refName, int isEgo)
{
    const char *id = value(inf, prefix, "StartPos.ObjId");
    long oid = -1;
    *objId = -1;
    if (refName) *refName = nullptr;
    *nValues = 0;
    if (id && iTextWhole(id, INT_MIN, INT_MAX, &oid) != 1)
        return iValueError(inf, trafficSPKey(prefix, "StartPos.ObjId"), "%s: Value '%s' is no whole number", label,
                           iValueText(inf, trafficSPKey(prefix, "StartPos.ObjId")));
    if (id) *objId = (int)oid;
    const char *type = iGetStrOpt(inf, trafficSPKey(prefix, "StartPos.Type"), nullptr);
    if (!type) {
        if (isEgo) *kind = PosKind_Route, *nValues = 2;
        else TrfStartPosLogF(warnF, "%s: No parameter found for start position type", label);
    } else {
        bool known = false;
        // The names are compared exactly, case included, so "route" is unknown.
        for (const KindName &k : Kinds)
            if (std::strcmp(type, k.name) == 0) *kind = k.kind, *nValues = k.nValues, known = true;
        if (!known) TrfStartPosLogF(warnF, "%s: Unknown start position type", label);
    }
    if (*nValues == 0) return 0;
    // The file knows only Route and Path; whether custom geometry lies behind them is told by the
    // object in the road. Without an id there is nothing to ask, and the plain kind stays. The
    // count of numbers remains 2 after the change.
    if (*kind == PosKind_Route && *objId >= 0 && RoadRouteGetType(road, *objId) == ROAD_OT_PATHWAY)
        *kind = PosKind_RouteCurve;
    if (*kind == PosKind_Path && *objId >= 0 && RoadGetObjectType(road, *objId) == ROAD_OT_CUSTOMPATH)
        *kind = PosKind_PathCurve;
    if (isRelative(*kind) && refName) *refName = iGetStrOpt(inf, trafficSPKey(prefix, "StartPos.Reference"), nullptr);
    return 0;
}

// Fills the orientation in radians from angles in degrees. The kind must be final by now, because
// it decides whether RelativeRef is kept and whether roll and pitch survive.
int trafficObj_GetOrientation_Params(tInfo *inf, int kind, tOrientationDesc *o, tStartPosLogFunc errF,
                                     tStartPosLogFunc warnF, const char *label, const char *prefix, int isEgo)
{
    *o = tOrientationDesc{};
    const char *ot = iGetStrOpt(inf, trafficSPKey(prefix, "StartPos.Orientation.Type"), nullptr);
    // Type 0 is relative, 1 relative to the reference entity, 2 absolute. RelativeRef has a
    // meaning of its own only on the relative road kinds and falls back to 0 elsewhere. An unknown
    // word gives a warning, not a failure, and the type from the reset above stays.
    if (!ot || std::strcmp(ot, "Relative") == 0) o->Type = 0;
    else if (std::strcmp(ot, "RelativeRef") == 0) o->Type = isRelativeRoad(kind) ? 1 : 0;
    else if (std::strcmp(ot, "Absolute") == 0) o->Type = 2;
    else TrfStartPosLogF(warnF, "%s: Unknown orientation type", label);
    const char *v = value(inf, prefix, "StartPos.Orientation");
    // the angles as the parameter readers take numbers: "90deg" is none, not 90
    const auto refused = [&]() {
        TrfStartPosLogF(errF, "%s: Wrong Orientation parameter '%s', key '%s', file '%s'", label, v,
                        trafficSPKey(prefix, "StartPos.Orientation"), iGetFilename(inf));
        return -1;
    };
    // The ego vehicle gives a single number, its yaw: "90" becomes about 1.5708. Three numbers, as
    // a traffic object has them, are refused here.
    if (isEgo) {
        o->YawOnly = 1;
        double yaw = 0;
        if (v && iTextNumber(v, &yaw) != 1) return refused();
        o->Yaw = yaw * num::Deg2RadShort;
        return 0;
    }
    if (v) {
        double a[3];
        // Exactly three angles, in the order roll, pitch, yaw. An absent key skips this block and
        // leaves the angles as reset.
        if (startPos_TextNumbers(v, a, 3, 3) < 0) return refused();
        const double r = a[0], p = a[1], y = a[2];
        o->Roll = r * num::Deg2RadShort, o->Pitch = p * num::Deg2RadShort,
        o->Yaw = y * num::Deg2RadShort;
    }
    const bool onRoad = kind == PosKind_Link || kind == PosKind_Lane || kind == PosKind_Route || kind == PosKind_Path;
    // Where yaw alone counts, roll and pitch are cleared even if the file gave them: "5 0 90" on a
    // RelativeLane start keeps just the 90 degrees. With type Absolute this holds for the four
    // plain road kinds, but not for Global, RouteCurve or PathCurve.
    o->YawOnly = isRelativeRoad(kind) || (o->Type == 2 && onRoad);
    if (o->YawOnly) o->Roll = o->Pitch = 0;
    return 0;
}

// Builds the description in a fixed order: kind and id, what the ego vehicle must have, the
// numbers, the orientation, then the shift from the reference line. Each step relies on the kind
// settled before it. Returns 0, or -1 on an error, or -3 when an ego start on a link finds no link
// in the road. After a failure desc may be partly filled, so its content must not be used. rec may
// be null, which turns off lane words and the reference line shift.
int StartPos_GetPosition_Params(tInfo *inf, tRoadInst *road, tStartPosTrfObj *rec, tStartPosLogFunc errF,
                                tStartPosLogFunc warnF, tStartPosLogFunc infoF, tPositionDesc *desc,
                                const char *label, const char *prefix, const char **refName,
                                double **refSlot, int isEgo, int isPedestrian)
{
    // The kind starts from what the caller put into desc, so a traffic object without a usable
    // StartPos.Type keeps that kind.
    int nValues = 0, objId = -1, kind = desc->Kind;
    const char *ref = nullptr;
    if (refSlot) *refSlot = nullptr;
    if (trafficObj_GetStartPosition_KindObjId(inf, road, &nValues, &objId, &kind, warnF, prefix, label, &ref, isEgo) < 0)
        return -1;
    if (refName) *refName = ref;
    if ((kind == PosKind_RouteCurve || kind == PosKind_PathCurve) && (isEgo || !isPedestrian)) {
        TrfStartPosLogF(errF, "%s: Start positions on custom paths and routes with custom paths are only available for traffic pedestrians.\n", label);
        return -1;
    }
    if (isEgo) {
        if (nValues == 0) {
            TrfStartPosLogF(errF, "%s: Unknown start position type.\n", label);
            return -1;
        }
        // For a link the first id in the road's list serves as default, with a warning. Lane,
        // route and path starts have no such default and fail below. The id list belongs to this
        // function and is freed once its first entry is read.
        if (objId < 0 && kind == PosKind_Link) {
            int *ids = nullptr;
            const int n = RoadGetLinkObjIds(road, &ids);
            const int first = n > 0 && ids ? ids[0] : -1;
            free(ids);
            if (first < 0) {
                TrfStartPosLogF(errF, "%s: No valid link found (type 'Link').", label);
                return -3;
            }
            objId = first;
            TrfStartPosLogF(warnF, "%s: No parameter found for ObjId, selected link 0 with ObjId %d (type 'Link').\n", label, first);
        } else if (objId < 0 && (kind == PosKind_Lane || kind == PosKind_Route || kind == PosKind_Path)) {
            TrfStartPosLogF(errF, "%s: No parameter found for ObjId (type '%s').", label,
                            kind == PosKind_Lane ? "Lane" : kind == PosKind_Route ? "Route" : "Path");
            return -1;
        }
    }
    // The numbers: the kind's count of them; a route or path start of an object may name a lane
    // in place of t.
    double v[3] = {0, 0, 0};
    const char *text = value(inf, prefix, "StartPos");
    const bool onRoute = kind == PosKind_Route || kind == PosKind_RouteCurve || kind == PosKind_Path ||
                         kind == PosKind_PathCurve;
    if (rec && onRoute) {
        // s, then t or a lane word ("L2"); a field that is no number as a whole is refused, not
        // read as its leading digits
        const std::vector<std::string> f = ManText_Words(text);
        const char *word = f.size() > 1 ? f[1].c_str() : "";
        // The first letter alone decides between lane word and t. "120 L1" sends L1 to laneT with
        // s 120, "120 -1.5" gives t -1.5 directly, "120" leaves t at 0, and "120 x" is refused.
        const bool lane = word[0] == 'L' || word[0] == 'R';
        if (f.empty() || f.size() > 2 || iTextNumber(f[0].c_str(), &v[0]) != 1 ||
            (f.size() == 2 && !lane && iTextNumber(word, &v[1]) != 1)) {
            TrfStartPosLogF(errF, "%s: Wrong initial position '%s', key '%s', file '%s'\n", label, text ? text : "",
                            trafficSPKey(prefix, "StartPos"), iGetFilename(inf));
            return -1;
        }
        // s must already be in v[0], as laneT looks the lane up there. An unusable lane word does
        // not end the read: after the message the start goes on at t 0, on the path itself.
        if (lane && !laneT(rec, word, v[0], &v[1])) {
            TrfStartPosLogF(errF, "%s: Start lane information could not be used '%s'\n", label, word);
            v[1] = 0;
        }
    } else if (text) {
        int n = 0;
        // Without a known type nValues is 0: the text is not parsed and the position stays at
        // zeros.
        if (nValues > 0 && startPos_GetTableOpt(inf, trafficSPKey(prefix, "StartPos"), v, 3, &n, errF) == 1) {
            TrfStartPosLogF(errF, "%s: Wrong initial position\n", label);
            return -1;
        }
        // Numbers beyond the kind's count are dropped without a message: "10 2 5" on a link start
        // leaves s 10 and t 2.
        for (int i = nValues; i < 3; i++) v[i] = 0;
    }
    // A coordinate that is no number lies on no road: the search for it would fail without
    // its reason.
    if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) {
        TrfStartPosLogF(errF, "%s: '%s' holds a number that is not finite, key '%s', file '%s'\n", label, text,
                        trafficSPKey(prefix, "StartPos"), iGetFilename(inf));
        return -1;
    }
    // Written only after the checks on id and numbers, so a refusal up to here leaves the caller's
    // desc->Kind as it was.
    desc->Kind = kind;
    switch (kind) {
    case PosKind_Global:
        desc->Pos[0] = v[0], desc->Pos[1] = v[1], desc->Pos[2] = v[2];
        break;
    case PosKind_Link: case PosKind_Lane: case PosKind_Route: case PosKind_RouteCurve:
    case PosKind_Path: case PosKind_PathCurve:
        desc->ObjId = objId, desc->s = v[0], desc->t = v[1];
        break;
    case PosKind_RelativeGlobal: case PosKind_RelativeObject:
        desc->Delta[0] = v[0], desc->Delta[1] = v[1], desc->Delta[2] = v[2];
        break;
    default: // the relative road kinds
        desc->Delta[0] = v[0], desc->Delta[1] = v[1], desc->Delta[2] = 0;
        // A lane start relative to another lane takes two more whole numbers, each 0 when its key
        // is absent; a malformed one fails the whole start.
        if (kind == PosKind_RelativeLane) {
            desc->NegateT = 0;
            if (wholeKey(inf, prefix, "StartPos.DeltaLane", label, errF, &desc->LaneStep) < 0 ||
                wholeKey(inf, prefix, "StartPos.UseRefLineDir", label, errF, &desc->UseRefLineDir) < 0)
                return -1;
        }
        break;
    }
    // The slot points into desc, so it is valid only as long as desc is. It tells the caller that
    // a reference position is still to be filled in, which trafficObj_GetReferenceEntity_Params
    // does through desc->Pos.
    if (isRelative(kind) && refSlot) *refSlot = desc->Pos;
    if (!desc->Orient || trafficObj_GetOrientation_Params(inf, kind, desc->Orient, errF, warnF, label, prefix, isEgo) != 0)
        return -1;
    int url = 0;
    if (rec && kind == PosKind_Route && wholeKey(inf, prefix, "Routing.UseReferenceLine", label, errF, &url) < 0)
        return -1;
    if (url != 0) {
        // Starts once given on the route's reference line keep their place on the road.
        tRoadEvalHdl eh = RoadNewRoadEval(road, 0, ROAD_EVAL_DIST, label);
        tRoadRouteEvalIn in{desc->s, 0, 0, 0, 0};
        tRoadRouteEvalExtRes res;
        // This evaluation is a temporary one of its own, apart from rec->EvalHdl. It is released
        // before the result is tested, so the failing way out gives it back too.
        const bool ok = eh && RoadEvalSetRouteByObjId(eh, objId, 1) == 0 &&
                        RoadRouteEvalExt(eh, nullptr, 0, &in, &res) == 0;
        RoadDeleteRoadEval(eh);
        if (!ok) return -1;
        // t was given from the reference line and is wanted from the route's path: t 1.0 with a
        // path offset of 3.5 becomes -2.5, the same point on the road.
        desc->t -= res.tPathOff;
        TrfStartPosLogF(infoF, "%s: Driving on reference line is no longer supported,\nroute position t offset was upated to %.1fm\n",
                        label, desc->t);
    }
    // Set last, so the record takes the kind over only when the whole description could be read.
    if (rec) rec->StartKind = kind;
    return 0;
}

// Takes R row by row as yaw, then pitch, then roll (Rz*Ry*Rx) and undoes them in that order. Yaw
// comes from the first column; turning by -yaw leaves the cosine of pitch as the second argument
// of atan2, which keeps pitch within +-90 degrees. Roll is read after both turns are removed. With
// pitch at exactly 90 degrees R[0] and R[3] vanish, yaw can no longer be told from roll, and the
// turn ends up in roll.
void startPos_RotMat2Angles(const double R[9], double rpy[3])
{
    const double yaw = std::atan2(R[3], R[0]), cy = std::cos(yaw), sy = std::sin(yaw);
    const double pitch = std::atan2(-R[6], R[0] * cy + R[3] * sy), cp = std::cos(pitch), sp = std::sin(pitch);
    rpy[0] = std::atan2((R[1] * cy + R[4] * sy) * sp + R[7] * cp, R[8] * cp + (R[2] * cy + R[5] * sy) * sp);
    rpy[1] = pitch;
    rpy[2] = yaw;
}

// Looks the entity up, picks its reference point, hands its route or path to desc as the kind
// needs, and stores the frame. The entity must have its own position already, so starts have to be
// resolved in order of dependence. frame and desc may each be null. A -1 can come after desc has
// been partly written.
int trafficObj_GetReferenceEntity_Params(const char *refName, const char *label, tStartPosLogFunc errF,
                                         tStartPosRefFrame *frame, tPositionDesc *desc,
                                         tStartPosTrfObj *recs, int nRecs, const tStartPosVhclRes *ego,
                                         const tStartPosTrailerRes *trailer, int egoFailed, int trailerFailed,
                                         int refPointType, const tStartPosVhclGeom *egoGeom,
                                         const tStartPosTrailerGeom *trailerGeom)
{
    if (!refName) {
        TrfStartPosLogF(errF, "%s: Missing reference entity information for relative position", label);
        return -1;
    }
    const double *pos = nullptr, *R = nullptr;
    double off[3] = {0, 0, 0};
    const tStartPosRouting *routing = nullptr;
    const tStartPosTrfObj *obj = nullptr;
    // These two names are taken before the records are searched, so a traffic object called "Ego"
    // or "Trailer" cannot be referred to.
    const bool isEgo = std::strcmp(refName, "Ego") == 0, isTrailer = std::strcmp(refName, "Trailer") == 0;
    if (isEgo || isTrailer) {
        if (isTrailer && (!trailerGeom || !trailerGeom->Present)) {
            TrfStartPosLogF(errF, "%s: Invalid reference entity for relative position", label);
            return -1;
        }
        // No message here: the entity itself could not be placed, and this start fails along with
        // it.
        if (egoFailed || (isTrailer && trailerFailed) || !ego || (isTrailer && !trailer)) return -1;
        pos = isEgo ? ego->Pos : trailer->Pos;
        R = isEgo ? ego->RotMat : trailer->RotMat;
        const double *com = isEgo ? (egoGeom ? egoGeom->CoM : nullptr) : trailerGeom->CoM;
        const double ra = isEgo ? (egoGeom ? egoGeom->RearAxleOffset : 0) : trailerGeom->RearAxleOffset;
        // The centre of mass is taken with all three coordinates, the rear axle with x alone.
        // Without ego geometry the offset stays 0 and the frame origin is the reference.
        if (refPointType == StartPosRef_CoM && com) off[0] = com[0], off[1] = com[1], off[2] = com[2];
        else if (refPointType == StartPosRef_RearAxle && com) off[0] = com[0] + ra;
        // The trailer has no routing of its own here; it stands on the route or paths of the ego
        // vehicle.
        routing = &ego->Routing;
    } else {
        // With equal names the object of the lowest index is taken.
        for (int i = 0; i < nRecs && !obj; i++)
            if (std::strcmp(recs[i].Name, refName) == 0) obj = &recs[i];
        if (!obj) {
            TrfStartPosLogF(errF, "%s: Invalid reference entity for relative position", label);
            return -1;
        }
        if (obj->Failed) return -1;
        if (refPointType == StartPosRef_RearAxle) {
            const int mk = obj->MotionKind;
            if (!obj->Movable || (mk != TrfMK_4Wheel && mk != TrfMK_2Wheel && mk != TrfMK_SemiTrailer)) {
                TrfStartPosLogF(errF, "%s: Reference point type RearAxle for traffic objects only available for movable objects with motion kind 4Wheel, 2Wheel or SemiTrailer\n", label);
                return -1;
            }
            // Both parts are distances along x, so the difference is the axle's x in the object's
            // frame. For a length of 4.1 without further keys: 2.05 - 1.367 = 0.683, the rear
            // overhang. The z offset lowers the point by half the height plus ZOffset, 0.5 * 1.2 +
            // 0.2 = 0.8.
            off[0] = obj->Fr12CoM - (mk == TrfMK_SemiTrailer ? obj->CoM2RearAxleSemi : obj->CoM2RearAxle);
            off[2] = -(0.5 * obj->Height + obj->ZOffset);
        } else if (refPointType == StartPosRef_CoM) {
            off[0] = obj->Fr12CoM;
        }
        pos = obj->Fr1Pos;
        R = obj->GlobRotMat;
        routing = &obj->Routing;
    }
    const int kind = desc ? desc->Kind : -1;
    if (desc && kind == PosKind_RelativeRoute) {
        if (obj && (routing->Kind == 2 || routing->Kind == 3)) {
            TrfStartPosLogF(errF, "%s: Reference entity for relative route position has dynamic path as routing, combination not allowed", label);
            return -1;
        }
        // A relative route start runs on the route of the reference entity, whose id becomes the
        // target.
        desc->TargetObjId = routing->RouteObjId;
    } else if (desc && kind == PosKind_RelativePath) {
        int id = routing->nPaths > 0 ? routing->PathObjId[0] : -1;
        if (id < 0 && obj && obj->RoadRes.Path)
            id = obj->Routing.Kind == 1 || obj->Routing.Kind == 3 ? obj->RoadRes.Path->curve.objId
                                                                  : obj->RoadRes.Path->objId;
        if (id < 0) {
            TrfStartPosLogF(errF, "%s: Reference entity for relative path position: path object Id could not be determined", label);
            return -1;
        }
        desc->TargetObjId = id;
    } else if (desc && (kind == PosKind_RelativeLink || kind == PosKind_RelativeLane)) {
        // Links and lanes get both route and paths of the entity, as either may describe where it
        // stands; none of them being there is no error at this point.
        desc->RefRouteObjId = routing->RouteObjId;
        desc->nRefPaths = routing->nPaths;
        desc->RefPathObjId = routing->PathObjId;
    }
    // Custom geometry as routing rules a traffic object out as reference for all relative kinds,
    // not just the road ones, so these checks stand outside the chain above.
    if (obj && obj->Routing.Kind == 3) {
        TrfStartPosLogF(errF, "%s: Reference entity for relative position has a custom path as routing, combination not allowed", label);
        return -1;
    }
    if (obj && obj->Routing.Kind == 1) {
        TrfStartPosLogF(errF, "%s: Reference entity for relative position has a route with pathway as routing, combination not allowed", label);
        return -1;
    }
    tStartPosRefFrame f{};
    startPos_RotMat2Angles(R, f.Rot);
    for (int i = 0; i < 3; i++) {
        f.Offset[i] = off[i];
        f.Pos[i] = pos[i];
        // The offset is turned into global axes and added: at (10, 5, 0) with yaw 90 degrees, an
        // offset of (2, 0, 0) gives (10, 7, 0). For RelativeObject the position stays at the frame
        // origin and the offset is passed on separately in Offset.
        if (kind != PosKind_RelativeObject) f.Pos[i] += R[3 * i] * off[0] + R[3 * i + 1] * off[1] + R[3 * i + 2] * off[2];
    }
    if (frame) *frame = f;
    if (desc) {
        for (int i = 0; i < 3; i++) desc->Pos[i] = f.Pos[i], desc->Offset[i] = f.Offset[i], desc->RefRot[i] = f.Rot[i];
    }
    return 0;
}

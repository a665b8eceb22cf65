// Measures: the entities they compare and the positions they compare with. An entity mirrors the
// ego vehicle, one of its trailers or a traffic object as a box with a frame of its own (x
// forward from the middle of the rear face), ten reference points and the route it drives on; a
// position is a record of the same type whose only point is record 9. Also the readers of a
// measure call's arguments and the private data one call site keeps from run to run.
// Everything allocates at call-site creation and test-run start; evaluation allocates nothing.

#include "driver/maneuver/Measures_Internal.h"

#include "core/num/MathUtils.h"
#include "core/num/ObjectId.h"
#include "core/num/Vec3.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/Environment.h"
#include "driver/env/RouteUtils_DynPath.h"
#include "vehicle/records/DriverRecords.h"
#include "driver/startpos/PositionUtils.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadRoute.h"
#include "vehicle/Vehicle.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Evaluation flags of the reference points' road-eval handles: geometry, tangent, normal,
// lateral direction and lane.
constexpr int RefPntEvalFlags = 1543;
constexpr double HiddenZ = -200.0;       // traffic hides objects this far below the road [m]
// Looked ahead along the ego route when traffic.Ego holds no path list of its own; see
// entity_Calc.
constexpr double DynPathPreview = 200.0; // [m]

// Reference point words in the order they are compared, with their codes.
struct tRefPntWord {
    const char *Word;
    int Code;
};
// The origin has no word here: it is what the lookup returns when no argument matches. Matching is
// by whole word and case sensitive.
constexpr tRefPntWord RefPntWords[] = {{"CoM", MeasRefPnt_CoM},
                                       {"PoI", MeasRefPnt_PoI},
                                       {"FrontAxle", MeasRefPnt_FrontAxle},
                                       {"RearAxle", MeasRefPnt_RearAxle},
                                       {"BoxFL", MeasRefPnt_BoxFL},
                                       {"BoxFR", MeasRefPnt_BoxFR},
                                       {"BoxRL", MeasRefPnt_BoxRL},
                                       {"BoxRR", MeasRefPnt_BoxRR},
                                       {"FreeSpace", MeasRefPnt_FreeSpace}};

// Position kind words, indexed by kind.
constexpr const char *PosWords[] = {"WP", "RWP", "ROP", "RP", "RRP", "LP", "RLP", "RTP", "GCS"};

// For these kinds PosId holds the object id of an entity, and RefEntity must be evaluated before
// the position. For the road kinds PosId is the id of a road object instead.
bool isRelativeKind(int k)
{
    return k == MeasPos_RWP || k == MeasPos_ROP || k == MeasPos_RRP || k == MeasPos_RLP;
}

// out = R * v with R row-major.
void rotate(const double R[9], const double v[3], double out[3])
{
    // The columns of R are the axes of the local frame, so v = (1, 0, 0) yields R[0], R[3], R[6].
    // out must not be the same array as v, because v is still read after out[0] is written.
    for (int i = 0; i < 3; i++)
        out[i] = R[3 * i] * v[0] + R[3 * i + 1] * v[1] + R[3 * i + 2] * v[2];
}

using vec3::cross;

void set3(double d[3], double x, double y, double z)
{
    d[0] = x, d[1] = y, d[2] = z;
}

const char *nameOr(const char *name)
{
    return name != nullptr ? name : "Measure";
}

// The trailer of number index while the test run has it.
tVehicleTr *trailer(int index)
{
    // Two upper limits apply, the count of the running test and the fixed maximum. An index
    // outside either gives null, which callers test before they read the trailer.
    return index >= 0 && index < Vehicle_nTrailer && index < Vehicle_nTrailerMax ? &VehicleTr[index]
                                                                                 : nullptr;
}

// The outer skin of the ego vehicle or a trailer as x0 y0 z0 x1 y1 z1.
bool skinOf(int kind, int index, double s[6])
{
    // The ego vehicle exists once, so an index other than 0 is refused. Traffic objects also end
    // in false with s untouched, and callers then take their traffic branch.
    if (kind == MeasKind_Ego && index == 0) {
        std::memcpy(s, Vehicle.Cfg.OuterSkin, 6 * sizeof(double));
        return true;
    }
    if (kind == MeasKind_Trailer) {
        const tVehicleTr *tr = trailer(index);
        if (tr == nullptr) return false;
        for (int k = 0; k < 6; k++) s[k] = tr->OuterSkin[k];
        return true;
    }
    return false;
}

// Argument cursor helpers: the letter at the cursor, and a step over one argument.
bool atEnd(const tFdIter *it)
{
    // A null type list counts as an empty one, so the readers below need no test of their own for
    // a call without arguments.
    return it->Types == nullptr || *it->Types == '\0';
}
void advance(tFdIter *it)
{
    // Type letters and values are two parallel arrays, so both pointers move together, and neither
    // moves once the terminating zero is reached.
    if (atEnd(it)) return;
    it->Types++;
    it->Values++;
}
// On a missing argument or another type neither the cursor nor *v changes, so the caller's default
// survives.
bool takeNumber(tFdIter *it, double *v)
{
    if (atEnd(it) || *it->Types != 'd') return false;
    *v = it->Values->d;
    advance(it);
    return true;
}
// Tests without consuming: the caller has to step over the word itself once it has used it.
bool isString(const tFdIter *it, const char *s)
{
    return !atEnd(it) && *it->Types == 's' && it->Values->s != nullptr &&
           std::strcmp(it->Values->s, s) == 0;
}

// Sets the road-eval handles of the ten records anew on the road of the test run.
int newHandles(tMeasEntity *e)
{
    for (tMeasRefPnt &r : e->RefPnts) {
        // A handle is tied to the road it was made for, so the one from the previous run is
        // dropped before the next is made. On the first run the record still holds the null from
        // calloc.
        RoadDeleteRoadEval(r.RoadEval);
        r.RoadEval =
            Env.Road != nullptr ? RoadNewRoadEval(Env.Road, 0, RefPntEvalFlags, nullptr) : nullptr;
        // Without a road this branch is taken at the first record, so a measure cannot start a run
        // that has no road.
        if (r.RoadEval == nullptr) return -1;
    }
    return 0;
}

bool anyHidden(const tMeasEntity *e)
{
    // Looks at all ten records, not just the selected one. A record that was never filled has
    // offset 0 and so lies at the origin of the entity frame. A point at z = -200 counts as
    // hidden, one at -199.9 does not.
    for (const tMeasRefPnt &r : e->RefPnts)
        if (r.Pnt[2] <= HiddenZ) return true;
    return false;
}

// A position record: no envelope, no reference entity yet, kind none.
tMeasEntity *positionNew(const char *name)
{
    auto *p = static_cast<tMeasEntity *>(std::calloc(1, sizeof(tMeasEntity)));
    if (p == nullptr) {
        LogErrF(EC_Init, "%s: Failed to allocate memory for position", nameOr(name));
        return nullptr;
    }
    // Zero is a valid id and index, so the zeros from calloc would look like a bound object; -1
    // marks these fields as unset.
    p->ObjId = -1;
    p->Index = -1;
    p->RefPnt = MeasRefPnt_Pos;
    p->PosKind = MeasPos_None;
    p->PosId = -1;
    p->PosRefPnt = MeasRefPnt_Origin;
    p->RouteObjId = -1;
    if (Measures_RefPointPathList_Create(&p->RefPntPathList) != 0 || p->RefPntPathList == nullptr) {
        LogErrF(EC_Init, "%s: Failed to allocate memory for reference point evaluation",
                nameOr(name));
        // The record owns nothing else yet, so a plain free is enough here. After the path list
        // exists, failures go through entity_Delete.
        std::free(p);
        return nullptr;
    }
    // Made for every position, whatever its kind, because position_Reset may switch to a relative
    // kind later and then must find the entity in place.
    p->RefEntity = entity_New(name);
    if (p->RefEntity == nullptr) {
        entity_Delete(p);
        return nullptr;
    }
    return p;
}

} // namespace

// ---- arguments ----

int fdIter_getEntityObjId(tFdIter *it)
{
    // Returns the object id of the entity named by the argument at the cursor, or -1. The cursor
    // moves on only when an entity was found, so a failed attempt leaves the argument to another
    // reader.
    if (atEnd(it)) return -1;
    int objId = -1;
    if (*it->Types == 'd') {
        const double v = it->Values->d;
        // As a number, the ego vehicle and the trailers are known by the first id of their range,
        // the same ids the words Ego and Trailer stand for. The comparison is made in double, so a
        // value with a fraction matches nothing and is not rounded to a neighbouring id.
        if (v == double(ObjId_Offset[ObjIdType_Vehicle]) ||
            v == double(ObjId_Offset[ObjIdType_Trailer])) {
            objId = int(v);
        } else {
            int n = 0;
            // Any other number has to be the id of a traffic object that is in the list now; an id
            // that is not there yet gives -1.
            const tTrfObjPair *list = p_Traffic_Data_GetInternalObjs(&n);
            for (int i = 0; list != nullptr && i < n; i++)
                if (list[i].Pub != nullptr && v == double(list[i].Pub->ObjId)) {
                    objId = list[i].Pub->ObjId;
                    break;
                }
        }
    } else if (*it->Types == 's' && it->Values->s != nullptr) {
        const char *s = it->Values->s;
        if (std::strcmp(s, "Ego") == 0) {
            objId = ObjId_Offset[ObjIdType_Vehicle];
        } else if (std::strcmp(s, "Trailer") == 0) {
            objId = ObjId_Offset[ObjIdType_Trailer];
        } else {
            // Any other word is taken as the name of a traffic object.
            const tTrafficObj *o = Traffic_GetByTrfId(Traffic_Object_Lookup(s));
            if (o != nullptr) objId = o->ObjId;
        }
    }
    if (objId >= 0) advance(it);
    return objId;
}

// Searches all arguments from the cursor on with a copy, so the caller's cursor stays put. With
// prefix "ref" the argument "refBoxFL" is compared from its fourth letter and gives
// MeasRefPnt_BoxFL. The first match wins, a prefixed but unknown word is passed over, and no match
// gives the origin.
int fdIter_getRefPntType_Opt(const char *prefix, const tFdIter *it)
{
    const size_t n = prefix != nullptr ? std::strlen(prefix) : 0;
    for (tFdIter c = *it; !atEnd(&c); advance(&c)) {
        if (*c.Types != 's' || c.Values->s == nullptr ||
            std::strncmp(c.Values->s, prefix ? prefix : "", n) != 0)
            continue;
        for (const tRefPntWord &w : RefPntWords)
            if (std::strcmp(c.Values->s + n, w.Word) == 0) return w.Code;
    }
    return MeasRefPnt_Origin;
}

// The result is the index in the word list: 0 total, 1 long, 2 lat, 3 vert. A call without such a
// word gives 0 as well, so total is the default. The cursor does not move.
int fdIter_getDirDimension_Opt(const tFdIter *it)
{
    static const char *const words[] = {"total", "long", "lat", "vert"};
    for (tFdIter c = *it; !atEnd(&c); advance(&c)) {
        if (*c.Types != 's' || c.Values->s == nullptr) continue;
        for (int k = 0; k < 4; k++)
            if (std::strcmp(c.Values->s, words[k]) == 0) return k;
    }
    return 0;
}

int fdIter_getPositionCfg(tMeasPosCfg *cfg, tFdIter *it)
{
    *cfg = {};
    // The defaults are written before anything is read, so cfg is defined on every return. A
    // result of -1 means a malformed argument list, and the caller's cursor is then where it was.
    cfg->PosKind = MeasPos_None;
    cfg->PosId = -1;
    cfg->PosRefPnt = MeasRefPnt_Origin;
    if (atEnd(it) || *it->Types != 's' || it->Values->s == nullptr) return -1;

    tFdIter c = *it; // taken over only on success
    int kind = MeasPos_None;
    // The loop index becomes the kind, so the word table and the MeasPos codes must keep the same
    // order.
    for (int k = 0; k < int(sizeof PosWords / sizeof *PosWords); k++)
        if (std::strcmp(c.Values->s, PosWords[k]) == 0) kind = k;
    advance(&c);
    if (kind == MeasPos_None) { // an unknown word: the record keeps what it had
        *it = c;
        return 0;
    }

    // Kinds that read two numbers leave v[2] at 0, and the whole array is copied at the end. This
    // keeps the comparison in position_Reset free of leftovers.
    double v[3] = {0, 0, 0};
    const auto numbers = [&](int n) {
        for (int k = 0; k < n; k++)
            if (!takeNumber(&c, &v[k])) return false;
        return true;
    };
    switch (kind) {
    case MeasPos_WP:
    case MeasPos_GCS:
        if (!numbers(3)) return -1;
        break;
    case MeasPos_RWP:
    case MeasPos_ROP:
    case MeasPos_RRP:
    case MeasPos_RLP: {
        // The order is entity, lane for RLP, numbers, then the optional words. "RLP", "Ego", -1,
        // 10, 0.5, "refBoxFL" gives PosId = ego vehicle, PosLane = -1, Val = {10, 0.5, 0} and
        // PosRefPnt = MeasRefPnt_BoxFL.
        cfg->PosId = fdIter_getEntityObjId(&c);
        if (cfg->PosId < 0) return -1;
        if (kind == MeasPos_RLP) {
            double lane;
            if (!takeNumber(&c, &lane)) return -1;
            // The cast cuts towards zero: 1.9 becomes lane 1.
            cfg->PosLane = int(lane);
        }
        if (!numbers(kind == MeasPos_RWP || kind == MeasPos_ROP ? 3 : 2)) return -1;
        // Recognised only directly after the two numbers, unlike the ref word, which may stand
        // anywhere behind them.
        if (kind == MeasPos_RLP && isString(&c, "UseRefLineDir")) {
            cfg->UseRefLineDir = 1;
            advance(&c);
        }
        // The ref word is looked up but not stepped over, so it is still ahead of the cursor when
        // the caller goes on reading.
        cfg->PosRefPnt = fdIter_getRefPntType_Opt("ref", &c);
        // FreeSpace stands for the whole box and has no single point, while position_Calc needs
        // one base point to add the offsets to.
        if (cfg->PosRefPnt == MeasRefPnt_FreeSpace) {
            LogErrF(EC_Sim,
                    "Reference point FreeSpace is invalid in combination with a relative position");
            return -1;
        }
        break;
    }
    case MeasPos_RP:
    case MeasPos_LP: {
        double id;
        if (!takeNumber(&c, &id) || !numbers(2)) return -1;
        cfg->PosId = int(id);
        break;
    }
    // A route may be given by id or by name. A name needs the road and fails here when it is
    // unknown; a numeric id is taken as it is and is first checked when position_Calc sets the
    // route on the handle.
    case MeasPos_RTP: {
        if (atEnd(&c)) return -1;
        if (*c.Types == 'd') {
            cfg->PosId = int(c.Values->d);
        } else {
            cfg->PosId = c.Values->s != nullptr && Env.Road != nullptr
                             ? RoadRouteGetObjIdByName(Env.Road, c.Values->s)
                             : -1;
            if (cfg->PosId < 0) return -1;
        }
        advance(&c);
        if (!numbers(2)) return -1;
        break;
    }
    default:
        return -1;
    }
    // Set last, so every failure above leaves the kind at none, which position_Reset ignores.
    cfg->PosKind = kind;
    std::memcpy(cfg->Val, v, sizeof v);
    *it = c;
    return 0;
}

// ---- entities ----

tMeasEntity *entity_New(const char *name)
{
    auto *e = static_cast<tMeasEntity *>(std::calloc(1, sizeof(tMeasEntity)));
    if (e == nullptr) {
        LogErrF(EC_Init, "%s: Failed to allocate memory for entity", nameOr(name));
        return nullptr;
    }
    // Index -1 marks the entity as unbound: entity_Calc refuses it until entity_Retarget has found
    // an object.
    e->ObjId = -1;
    e->Index = -1;
    e->PosKind = MeasPos_None;
    e->PosId = -1;
    e->RouteObjId = -1;
    // A failed call has already released its own parts, so only the record is left to free.
    // Further down the envelope exists and has to be undone as well.
    if (Measures_entity_Envelope_New(&e->Envelope, name) != 0) {
        std::free(e);
        return nullptr;
    }
    if (Measures_RefPointPathList_Create(&e->RefPntPathList) != 0 || e->RefPntPathList == nullptr) {
        LogErrF(EC_Init, "%s: Failed to allocate memory for reference point evaluation",
                nameOr(name));
        Measures_entity_Envelope_Delete(&e->Envelope);
        std::free(e);
        return nullptr;
    }
    return e;
}

void entity_Delete(tMeasEntity *e)
{
    if (e == nullptr) return;
    // A position owns its reference entity. Plain entities have a null here, so the recursion ends
    // one level down.
    entity_Delete(e->RefEntity);
    for (tMeasRefPnt &r : e->RefPnts) RoadDeleteRoadEval(r.RoadEval);
    // For a position the envelope is still all zero from calloc, as it never gets faces.
    Measures_entity_Envelope_Delete(&e->Envelope);
    if (e->RefPntPathList != nullptr) Measures_RefPointPathList_Delete(&e->RefPntPathList);
    std::free(e);
}

int entity_Retarget(tMeasEntity *e, int objId, int refPnt)
{
    if (e == nullptr) return -1;
    // An entity that is bound keeps its timers and envelope; an unbound one is tried again.
    if (e->ObjId == objId && e->RefPnt == refPnt && e->Index >= 0) return 0;
    // Stored even if the lookup below fails. The -1 in Index then keeps the early return above
    // from firing, so the next call with the same id tries again.
    e->ObjId = objId;
    int kind = MeasKind_Other;
    const int index = ObjId_GetTypeId(objId, &kind);
    // The range test relies on MeasKind_Ego and MeasKind_Traffic being the ends of the supported
    // kinds. Other objects leave the entity unbound, with kind, reference point, timers and
    // envelope as they were.
    if (index < 0 || kind < MeasKind_Ego || kind > MeasKind_Traffic) {
        e->Index = -1;
        return -1;
    }
    e->Index = index;
    e->Kind = kind;
    e->RefPnt = refPnt;
    // The timers belong to the object they watched.
    e->InStandStill = 0;
    e->StandStillSince = e->StandStillTime = 0;
    e->AtEndOfRoad = 0;
    e->EndOfRoadSince = e->EndOfRoadTime = 0;
    Measures_entity_Envelope_Reset(&e->Envelope, kind, index);
    return 0;
}

// Asks for a 1 x 1 x 1 cuboid just to get the face arrays allocated and counted, as no object is
// known yet. Measures_entity_Envelope_Reset puts in the real size later.
int Measures_entity_Envelope_New(tEnvelope *env, const char *name)
{
    *env = {};
    if (Envelope_GetCuboid(env, name, 1, 1, 1, 0) != 0 || env->Areas == nullptr ||
        env->nAreas <= 0) {
        LogErrF(EC_Init, "%s: Failed to allocate memory for envelope areas", nameOr(name));
        Envelope_Free(env);
        return -1;
    }
    // One global face per local face. The size of this array is fixed from here on, which is why
    // the face count may not change later.
    env->GlobalAreas =
        static_cast<tEnvelopeArea *>(std::calloc(env->nAreas, sizeof(tEnvelopeArea)));
    if (env->GlobalAreas == nullptr) {
        LogErrF(EC_Init, "%s: Failed to allocate memory for envelope areas", nameOr(name));
        Envelope_Free(env);
        return -1;
    }
    return 0;
}

void Measures_entity_Envelope_Delete(tEnvelope *env)
{
    if (env == nullptr) return;
    // The global faces are ours (calloc); the local ones belong to the envelope service.
    std::free(env->GlobalAreas);
    // Cleared before the envelope goes to the service, so no stale pointer stays behind in the
    // structure.
    env->GlobalAreas = nullptr;
    Envelope_Free(env);
}

int Measures_entity_Envelope_Reset(tEnvelope *env, int kind, int index)
{
    if (env == nullptr || env->nAreas <= 0 || env->Areas == nullptr || env->GlobalAreas == nullptr)
        return -1;
    double x0, z0, L, w, h;
    if (entity_GetDimensions(kind, index, &x0, &z0, &L, &w, &h) != 0) return -1;
    // GlobalAreas was allocated for this many faces. Should the service return another count, the
    // copy loop below would no longer fit the array, so that case is an error.
    const int n = env->nAreas;
    if (Envelope_GetCuboid(env, nullptr, L, w, h, 0) != 0 || env->nAreas != n) return -1;
    // Distance from the middle of the rear face to a front corner, the farthest point of the box.
    // With L = 4, w = 2, h = 2 it is sqrt(16 + 1 + 1) = 4.24, so a sphere of this radius about the
    // frame origin holds the whole box.
    env->Radius = std::sqrt(L * L + w * w / 4 + h * h / 4);
    for (int i = 0; i < env->nAreas; i++) {
        // Number and extents of a face are the same in both frames, so they are copied once here
        // when the size changes.
        env->Areas[i].Index = env->GlobalAreas[i].Index = i;
        env->GlobalAreas[i].Extent = env->Areas[i].Extent;
        env->GlobalAreas[i].HalfExtent = env->Areas[i].HalfExtent;
    }
    return 0;
}

int entity_GetDimensions(int kind, int index, double *xStart, double *zStart, double *length,
                         double *width, double *height)
{
    *xStart = *zStart = *length = *width = *height = 0;
    double s[6];
    // The first corner of the skin is the rear left lower one, so y runs from larger to smaller
    // and the width is y0 - y1. With x from -1 to 3.5 and y from 0.9 to -0.9 the length is 4.5 and
    // the width 1.8.
    if (skinOf(kind, index, s)) {
        *xStart = s[0];
        *zStart = s[2];
        *length = s[3] - s[0];
        *width = s[1] - s[4];
        *height = s[5] - s[2];
        return 0;
    }
    if (kind == MeasKind_Traffic) {
        const tTrafficObj *o = Traffic_GetByInternalIndex(index);
        if (o == nullptr) return -1;
        *xStart = o->lOff;
        *zStart = o->zOff;
        *length = o->Length;
        *width = o->Width;
        *height = o->Height;
        return 0;
    }
    // All five outputs are zero on failure, since they were cleared at the start.
    return -1;
}

// Fills the pose of the entity frame and the velocity for the current step. Reference points are
// not touched here; entity_CalcRefPnts builds on this pose and has to run afterwards.
int Measures_Entity_GetCurrentState_FrEnt(tMeasEntity *e, int kind, int index, const char *name)
{
    tEnvelope &env = e->Envelope;
    double s[6], off[3];
    const tFrameMotion *fr1 = nullptr;
    if (kind == MeasKind_Ego && skinOf(kind, index, s)) {
        fr1 = &Vehicle.Fr1;
        // The velocity comes from the PoI for the ego vehicle, but from v_0 for trailers and
        // traffic. The speed of the chosen reference point is worked out separately in
        // entity_CalcSpeedInRefPointFr0.
        std::memcpy(e->Vel, Vehicle.PoI.v, sizeof e->Vel);
    } else if (kind == MeasKind_Trailer && skinOf(kind, index, s)) {
        fr1 = &trailer(index)->Fr1;
        std::memcpy(e->Vel, trailer(index)->v_0, sizeof e->Vel);
    } else if (kind == MeasKind_Traffic && Traffic_GetByInternalIndex(index) != nullptr) {
        const tTrafficObj *o = Traffic_GetByInternalIndex(index);
        std::memcpy(env.Rot, o->RotMat, sizeof env.Rot);
        set3(off, o->lOff, 0, 0);
        rotate(env.Rot, off, env.Pos);
        for (int k = 0; k < 3; k++) env.Pos[k] += o->t_0[k];
        std::memcpy(e->Vel, o->v_0, sizeof e->Vel);
        return 0;
    } else {
        if (name != nullptr) LogErrF(EC_Sim, "%s: Invalid entity ObjIdType", name);
        return -1;
    }
    // The entity frame sits in the middle of the rear face of the outer box.
    std::memcpy(env.Rot, fr1->Tr2Fr0, sizeof env.Rot);
    // The offset is in Fr1. With x0 = -1, z0 = 0.3 and z1 = 1.5 it is (-1, 0, 0.9). The lateral
    // part is 0, so the frame stays on the centre line of Fr1.
    set3(off, s[0], 0, s[2] + (s[5] - s[2]) / 2);
    rotate(env.Rot, off, env.Pos);
    for (int k = 0; k < 3; k++) env.Pos[k] += fr1->t_0[k];
    return 0;
}

int Measures_Entity_CalcRefPnts(int code, int kind, int index, tMeasRefPnt *refPnts,
                                const char *name)
{
    // Callers that pass no name get the error code without this message.
    const auto fail = [name]() {
        if (name != nullptr)
            LogErrF(EC_Sim, "%s: Could not retrieve the specified reference point for the entity",
                    name);
        return -1;
    };

    // Route direction from the source, for every record.
    const double *dir = nullptr;
    const tTrafficObj *obj = nullptr;
    const tTrafficObjPriv *priv = nullptr;
    const tVehicleTr *tr = nullptr;
    double s[6] = {0, 0, 0, 0, 0, 0};
    if (kind == MeasKind_Ego && skinOf(kind, index, s)) {
        dir = Vehicle.Path.Tangent;
    } else if (kind == MeasKind_Trailer && skinOf(kind, index, s)) {
        tr = trailer(index);
        dir = tr->RouteDir;
    } else if (kind == MeasKind_Traffic && (obj = Traffic_GetByInternalIndex(index)) != nullptr &&
               (priv = p_Traffic_GetByInternalIndex_p(index)) != nullptr) {
        dir = priv->Routing.RouteDir;
    } else {
        if (name != nullptr) LogErrF(EC_Sim, "%s: Invalid entity ObjIdType", name);
        return fail();
    }
    // Every record gets the direction, also those whose offset is not set in this call, so later
    // code may read it from whichever record is handy.
    for (int i = 0; i < MeasRefPnt_n; i++)
        std::memcpy(refPnts[i].RouteDir, dir, 3 * sizeof(double));

    // FreeSpace fills the four corner records instead of one. With L = 4.5 and w = 1.8 the front
    // left corner is (4.5, 0.9, 0) and the rear right one (0, -0.9, 0).
    if (code == MeasRefPnt_FreeSpace) {
        double x0, z0, L, w, h;
        if (entity_GetDimensions(kind, index, &x0, &z0, &L, &w, &h) != 0) return fail();
        set3(refPnts[MeasRefPnt_BoxFL].Offset, L, w / 2, 0);
        set3(refPnts[MeasRefPnt_BoxFR].Offset, L, -w / 2, 0);
        set3(refPnts[MeasRefPnt_BoxRL].Offset, 0, w / 2, 0);
        set3(refPnts[MeasRefPnt_BoxRR].Offset, 0, -w / 2, 0);
        return 0;
    }
    // The single points are the codes from 0 to MeasRefPnt_BoxRR. The test has to come before
    // refPnts is indexed with the code.
    if (code < 0 || code > MeasRefPnt_BoxRR) return fail();
    double *o = refPnts[code].Offset;

    if (kind == MeasKind_Traffic) {
        const double L = obj->Length, w = obj->Width, h = obj->Height;
        const bool wheels =
            obj->MotionKind == TrfMotion_4Wheel || obj->MotionKind == TrfMotion_2Wheel;
        const bool stationary = obj->ObjectKind != TrfObjKind_Movable;
        switch (code) {
        case MeasRefPnt_CoM:
        case MeasRefPnt_PoI:
            // Traffic objects keep no separate PoI, so both words give the same point.
            set3(o, priv->Fr12CoM, 0, 0);
            break;
        case MeasRefPnt_Origin:
            set3(o, 0, 0, 0);
            break;
        case MeasRefPnt_BoxFL:
            set3(o, L, w / 2, 0);
            break;
        case MeasRefPnt_BoxFR:
            set3(o, L, -w / 2, 0);
            break;
        case MeasRefPnt_BoxRL:
            set3(o, 0, w / 2, 0);
            break;
        case MeasRefPnt_BoxRR:
            set3(o, 0, -w / 2, 0);
            break;
        case MeasRefPnt_FrontAxle:
            if (stationary) {
                LogErrF(EC_Sim,
                        "Reference point FrontAxle not available for stationary traffic objects");
                return fail();
            }
            if (!wheels) {
                LogErrF(
                    EC_Sim,
                    "Reference point FrontAxle not available for traffic trailers, pedestrians, "
                    "balls and course models");
                return fail();
            }
            set3(o, priv->Fr12CoM + priv->AxleDistFront, 0, -h / 2 - obj->zOff);
            break;
        case MeasRefPnt_RearAxle:
            if (stationary) {
                LogErrF(EC_Sim,
                        "Reference point RearAxle not available for stationary traffic objects");
                return fail();
            }
            if (wheels) {
                set3(o, priv->Fr12CoM - priv->AxleDistRear, 0, -h / 2 - obj->zOff);
            } else if (obj->MotionKind == TrfMotion_SemiTrailer) {
                // A semi-trailer has a rear axle but no front one: it is accepted here with its
                // own axle distance, while FrontAxle refuses it.
                set3(o, priv->Fr12CoM - priv->SemiTrailerAxleDist, 0, -h / 2 - obj->zOff);
            } else {
                LogErrF(EC_Sim,
                        "Reference point RearAxle not available for traffic pedestrians, balls and "
                        "course models");
                return fail();
            }
            break;
        default:
            return fail();
        }
        return 0;
    }

    // Ego vehicle and trailer: the point in Fr1, then moved to the entity frame.
    const double x0 = s[0], y0 = s[1], z0 = s[2], x1 = s[3], y1 = s[4], z1 = s[5];
    // Middle height of the box in Fr1, the height of the entity frame.
    const double zm = z0 + (z1 - z0) / 2;
    // Trailers bring their own centre of mass; for the ego vehicle the position of the body is
    // used.
    const double *com = tr != nullptr ? tr->CoM : Vehicle.Cfg.Body.pos;
    switch (code) {
    case MeasRefPnt_CoM:
        std::memcpy(o, com, 3 * sizeof(double));
        break;
    case MeasRefPnt_PoI:
        if (tr != nullptr) {
            LogErrF(EC_Sim, "Reference point PoI not available for the ego trailer");
            return fail();
        }
        std::memcpy(o, Vehicle.Cfg.PoI, 3 * sizeof(double));
        break;
    // The axle offsets count from the centre of mass, so the axles are placed from it.
    case MeasRefPnt_FrontAxle:
        set3(o, com[0] + (tr != nullptr ? tr->FrontDist : Vehicle.Cfg.lFront), 0, 0);
        break;
    case MeasRefPnt_RearAxle:
        // RearDist is negated, whereas lRear is added as it stands and so must be negative to
        // place the axle behind the centre of mass.
        set3(o, com[0] + (tr != nullptr ? -tr->RearDist : Vehicle.Cfg.lRear), 0, 0);
        break;
    case MeasRefPnt_Origin:
        set3(o, 0, 0, 0);
        break;
    case MeasRefPnt_BoxFL:
        set3(o, x1, y0, zm);
        break;
    case MeasRefPnt_BoxFR:
        set3(o, x1, y1, zm);
        break;
    case MeasRefPnt_BoxRL:
        set3(o, x0, y0, zm);
        break;
    case MeasRefPnt_BoxRR:
        set3(o, x0, y1, zm);
        break;
    default:
        return fail();
    }
    // Shifts the point from Fr1 to the rear face; y needs no shift, as both frames share the
    // centre line. With x0 = -1 and zm = 0.9 a front left corner at (3.5, 0.9, 0.9) becomes (4.5,
    // 0.9, 0), and the origin of Fr1 becomes (1, 0, -0.9).
    o[0] -= x0;
    o[2] -= zm;
    return 0;
}

// Turns the offsets into global points using the pose in the envelope, so that pose must be of the
// same step. All ten records are moved, but only those of the selected reference point have a
// meaningful offset.
int entity_CalcRefPnts(tMeasEntity *e, const char *name)
{
    if (Measures_Entity_CalcRefPnts(e->RefPnt, e->Kind, e->Index, e->RefPnts, name) != 0) return -1;
    for (tMeasRefPnt &r : e->RefPnts) {
        rotate(e->Envelope.Rot, r.Offset, r.Pnt);
        for (int k = 0; k < 3; k++) r.Pnt[k] += e->Envelope.Pos[k];
    }
    return 0;
}

int entity_Calc(tMeasEntity *e, const char *name)
{
    // An entity without an object fails quietly here, so a target that is not present is no error
    // in the log.
    if (e == nullptr || e->Index < 0) return -1;
    if (Measures_Entity_GetCurrentState_FrEnt(e, e->Kind, e->Index, name) != 0 ||
        entity_CalcRefPnts(e, name) != 0)
        return -1;

    if (e->Kind == MeasKind_Ego || e->Kind == MeasKind_Trailer) {
        e->RouteObjId = DrivMan.Route.ObjId;
        // The ego vehicle and its trailers share the driver's route. Their state is set so that a
        // missing route gives 2 and passes the test further down, which refuses 1 and 3.
        e->RouteState = e->RouteObjId < 0 ? 2 : 0;
        const tTrafficEgoBlock &ego = traffic.Ego;
        // The path list kept by traffic is preferred. Without it the list is evaluated forward
        // from the vehicle's road position, and if there is no route to evaluate either, the
        // entity cannot be used in this step.
        if (ego.nDynPath != 0) {
            // The count is cut to the size of DynPathObjId before the copy; further paths are
            // dropped.
            e->nDynPath = ego.nDynPath < TrfDynPath_nMax ? ego.nDynPath : TrfDynPath_nMax;
            std::memcpy(e->DynPathObjId, ego.DynPathObjId, e->nDynPath * sizeof(int));
        } else if (e->RouteObjId >= 0 && ego.Route2DynPath != nullptr) {
            tRU_DynPathOut out;
            if (RU_Route2DynPath_EvalForw(ego.Route2DynPath, Vehicle.v, DynPathPreview,
                                          Vehicle.sRoad, &out) != 0)
                return -1;
            e->nDynPath = out.Count < TrfDynPath_nMax ? out.Count : TrfDynPath_nMax;
            std::memcpy(e->DynPathObjId, out.PathObjId, e->nDynPath * sizeof(int));
        } else {
            return -1;
        }
        // The first entry of the list is taken as the path the entity is on; an empty list leaves
        // no path.
        e->RoadPath = e->nDynPath > 0 && Env.Road != nullptr
                          ? RoadGetRoadPathByObjId(Env.Road, e->DynPathObjId[0])
                          : nullptr;
    } else {
        const tTrafficObjPriv *p = p_Traffic_GetByInternalIndex_p(e->Index);
        if (p == nullptr) return -1;
        e->RouteState = p->Routing.RouteState;
        e->RouteObjId = p->Routing.RouteObjId;
        e->nDynPath = p->Routing.nDynPath < TrfDynPath_nMax ? p->Routing.nDynPath : TrfDynPath_nMax;
        // A negative count would turn into a huge size in the memcpy below.
        if (e->nDynPath < 0) e->nDynPath = 0;
        std::memcpy(e->DynPathObjId, p->Routing.DynPathObjId, e->nDynPath * sizeof(int));
        e->RoadPath = p->Routing.RoadPath;
    }
    // Checked after the copies, so an entity that fails here already holds data of the current
    // step. Callers must go by the return value and not by the contents.
    if (e->RouteState == 1 || e->RouteState == 3) return -1;
    if (e->Kind == MeasKind_Traffic) {
        const tTrafficObj *o = Traffic_GetByInternalIndex(e->Index);
        if (o == nullptr || o->State == 0 || o->State == 4 || o->TrfId < 0) return -1;
    }
    return anyHidden(e) ? -1 : 0;
}

// Delivers the motion of the body's own frame, Fr1 or the traffic object's frame, and not of the
// entity frame at the rear face. Origin, velocity and acceleration belong to the same point, which
// the rigid body formulas below rely on.
int entity_GetOmega(const tMeasEntity *e, double omega[3], double omegaDot[3], double origin[3],
                    double vOrigin[3], double aOrigin[3])
{
    const tFrameMotion *fr = nullptr;
    if (e->Kind == MeasKind_Ego && e->Index == 0) {
        fr = &Vehicle.Fr1;
    } else if (e->Kind == MeasKind_Trailer && trailer(e->Index) != nullptr) {
        fr = &trailer(e->Index)->Fr1;
    } else if (e->Kind == MeasKind_Traffic && Traffic_GetByInternalIndex(e->Index) != nullptr) {
        const tTrafficObj *o = Traffic_GetByInternalIndex(e->Index);
        std::memcpy(omega, o->omega_0, 3 * sizeof(double));
        set3(omegaDot, 0, 0, 0); // traffic objects keep no angular acceleration
        std::memcpy(origin, o->t_0, 3 * sizeof(double));
        std::memcpy(vOrigin, o->v_0, 3 * sizeof(double));
        std::memcpy(aOrigin, o->a_0, 3 * sizeof(double));
        return 0;
    } else {
        return -1;
    }
    std::memcpy(omega, fr->omega_0, 3 * sizeof(double));
    std::memcpy(omegaDot, fr->alpha_0, 3 * sizeof(double));
    std::memcpy(origin, fr->t_0, 3 * sizeof(double));
    std::memcpy(vOrigin, fr->v_0, 3 * sizeof(double));
    std::memcpy(aOrigin, fr->a_0, 3 * sizeof(double));
    return 0;
}

// Reads the global point left by the last entity_Calc, so that call must have succeeded in the
// same step.
int entity_CalcSpeedInRefPointFr0(double out[3], const tMeasEntity *e, const char *name)
{
    double omega[3], omegaDot[3], origin[3], vOrigin[3], aOrigin[3];
    // FreeSpace has no point of its own to move with.
    if (e->RefPnt < 0 || e->RefPnt >= MeasRefPnt_n ||
        entity_GetOmega(e, omega, omegaDot, origin, vOrigin, aOrigin) != 0) {
        if (name != nullptr) LogErrF(EC_Sim, "%s: Invalid trigger entity", name);
        return -1;
    }
    p_Measures_CalcSpeedInRefPoint(out, e->RefPnts[e->RefPnt].Pnt, origin, vOrigin, omega);
    return 0;
}

void p_Measures_CalcSpeedInRefPoint(double out[3], const double pnt[3], const double origin[3],
                                    const double vOrigin[3], const double omega[3])
{
    // Lever arm from the frame origin to the point, in global axes like all other inputs. With r =
    // (4, 0, 0), a yaw rate of 0.5 and vOrigin = (20, 0, 0) the cross product is (0, 2, 0) and the
    // result (20, 2, 0).
    const double r[3] = {pnt[0] - origin[0], pnt[1] - origin[1], pnt[2] - origin[2]};
    double w[3];
    cross(w, omega, r);
    for (int k = 0; k < 3; k++) out[k] = vOrigin[k] + w[k];
}

void p_Measures_CalcAccInRefPoint(double out[3], const double pnt[3], const double origin[3],
                                  const double aOrigin[3], const double omega[3],
                                  const double omegaDot[3])
{
    // omegaDot x r + omega x (omega x r)
    const double r[3] = {pnt[0] - origin[0], pnt[1] - origin[1], pnt[2] - origin[2]};
    // With r = (4, 0, 0), a yaw rate of 0.5 and no angular acceleration, wr is (0, 2, 0) and b is
    // (-1, 0, 0): the point is pulled back towards the origin with 1 m/s2.
    double a[3], wr[3], b[3];
    cross(a, omegaDot, r);
    cross(wr, omega, r);
    cross(b, omega, wr);
    for (int k = 0; k < 3; k++) out[k] = aOrigin[k] + a[k] + b[k];
}

void Measures_EulerZYX(const double R[9], double *heading, double *pitch, double *roll)
{
    // The angles are peeled off one after the other: heading from the direction of the x axis,
    // pitch after turning that axis back by the heading, roll after undoing both. There is no
    // division, so an upright x axis still gives finite angles. A turn by 90 degrees about z has
    // R[0] = 0 and R[3] = 1 and gives heading pi/2, pitch 0 and roll 0.
    const double h = std::atan2(R[3], R[0]);
    const double ch = std::cos(h), sh = std::sin(h);
    const double p = std::atan2(-R[6], R[0] * ch + R[3] * sh);
    const double cp = std::cos(p), sp = std::sin(p);
    *heading = h;
    *pitch = p;
    *roll = std::atan2((R[1] * ch + R[4] * sh) * sp + R[7] * cp,
                       (R[2] * ch + R[5] * sh) * sp + R[8] * cp);
}

// ---- positions ----

void position_Reset(tMeasEntity *pos, const tMeasPosCfg *cfg)
{
    // A configuration of kind none, left by an unknown word or a failed read, is ignored and the
    // position keeps its previous setting.
    if (pos == nullptr || cfg == nullptr || cfg->PosKind < MeasPos_WP || cfg->PosKind > MeasPos_GCS)
        return;
    if (pos->PosKind != cfg->PosKind || pos->PosId != cfg->PosId ||
        pos->PosRefPnt != cfg->PosRefPnt || pos->PosLane != cfg->PosLane ||
        pos->UseRefLineDir != cfg->UseRefLineDir ||
        std::memcmp(pos->PosVal, cfg->Val, sizeof pos->PosVal) != 0) {
        pos->PosKind = cfg->PosKind;
        pos->PosId = cfg->PosId;
        pos->PosRefPnt = cfg->PosRefPnt;
        pos->PosLane = cfg->PosLane;
        pos->UseRefLineDir = cfg->UseRefLineDir;
        std::memcpy(pos->PosVal, cfg->Val, sizeof pos->PosVal);
    }
    // Re-targets only when the entity or its point changed, so the timers survive new numbers.
    if (isRelativeKind(pos->PosKind) && pos->RefEntity != nullptr)
        entity_Retarget(pos->RefEntity, pos->PosId, pos->PosRefPnt);
}

int position_Calc(tMeasEntity *pos, const char *name)
{
    // Makes the position look like an entity whose selected point is record 9, so code that reads
    // RefPnts[RefPnt] works for both.
    pos->RefPnt = MeasRefPnt_Pos;
    tMeasRefPnt &rec = pos->RefPnts[MeasRefPnt_Pos];
    tPositionDesc d;
    const double *v = pos->PosVal;

    if (isRelativeKind(pos->PosKind)) {
        tMeasEntity *ref = pos->RefEntity;
        // The upper bound shuts out FreeSpace and the position record, neither of which is a
        // single point of the reference entity.
        if (ref == nullptr || pos->PosRefPnt < 0 || pos->PosRefPnt > MeasRefPnt_BoxRR) return -1;
        // Costs next to nothing while the entity is bound. It is repeated in each evaluation so
        // that a reference object which was not found before is picked up once it exists.
        entity_Retarget(ref, pos->PosId, pos->PosRefPnt);
        // The position depends on the pose, points and route of its reference, so it is invalid
        // whenever the reference is.
        if (entity_Calc(ref, name) != 0) return -1;
        const tMeasRefPnt &base = ref->RefPnts[pos->PosRefPnt];
        double heading, pitch, roll;
        Measures_EulerZYX(ref->Envelope.Rot, &heading, &pitch, &roll);
        std::memcpy(d.Pos, base.Pnt, sizeof d.Pos);
        switch (pos->PosKind) {
        case MeasPos_RWP:
            // The offsets count along the global axes, so no rotation is passed; the relative
            // object kind below hands over the angles to have them turned with the reference.
            d.Kind = PosKind_RelativeGlobal;
            std::memcpy(d.Delta, v, sizeof d.Delta);
            break;
        case MeasPos_ROP:
            d.Kind = PosKind_RelativeObject;
            set3(d.RefRot, roll, pitch, heading);
            std::memcpy(d.Delta, v, sizeof d.Delta);
            break;
        case MeasPos_RRP:
            d.Kind = PosKind_RelativeLink;
            set3(d.Delta, v[0], v[1], 0);
            break;
        default: // MeasPos_RLP
            d.Kind = PosKind_RelativeLane;
            set3(d.Delta, v[0], v[1], 0);
            d.LaneStep = pos->PosLane;
            d.UseRefLineDir = pos->UseRefLineDir;
            // Replaces the heading of the body by that of the route at the reference. A route
            // direction of (0, 1) gives 90 degrees, however the vehicle is turned at that moment.
            if (pos->UseRefEntityPathDir) heading = std::atan2(base.RouteDir[1], base.RouteDir[0]);
            set3(d.RefRot, roll, pitch, heading);
            break;
        }
        if (pos->PosKind == MeasPos_RRP || pos->PosKind == MeasPos_RLP) {
            // Link and lane offsets are followed along the route of the reference. The path ids
            // are passed as a pointer into the reference entity, which therefore has to stay
            // unchanged until Position_Calc returns.
            d.RefRouteObjId = ref->RouteObjId;
            d.nRefPaths = ref->nDynPath;
            d.RefPathObjId = ref->DynPathObjId;
        }
        if (Position_Calc(Env.Road, &rec.RoadEval, &d, rec.Pnt, nullptr, base.RoadEval, nullptr,
                          nullptr, nullptr, nullptr, nullptr) != 0)
            return -1;
        // Done after the position has been found, as it only adds velocity and route and does not
        // affect the point.
        if (position_GetVelocitySuvRouteFromReference(pos, ref, name) != 0) return -1;
    } else {
        switch (pos->PosKind) {
        case MeasPos_WP:
            d.Kind = PosKind_Global;
            std::memcpy(d.Pos, v, sizeof d.Pos);
            break;
        case MeasPos_RP:
        case MeasPos_LP:
        case MeasPos_RTP:
            d.Kind = pos->PosKind == MeasPos_RP   ? PosKind_Link
                     : pos->PosKind == MeasPos_LP ? PosKind_Lane
                                                  : PosKind_Route;
            d.ObjId = pos->PosId;
            d.s = v[0];
            d.t = v[1];
            // A route position needs its route set on the handle before it is evaluated. Here the
            // handle must already exist, so pdMeasure_Reset has to come first.
            if (pos->PosKind == MeasPos_RTP &&
                (rec.RoadEval == nullptr ||
                 RoadEvalSetRouteByObjId(rec.RoadEval, pos->PosId, 0) < 0))
                return -1;
            break;
        case MeasPos_GCS:
            break;
        default:
            LogErrF(EC_Sim, "%s: Invalid Position Type", nameOr(name));
            return -1;
        }
        if (pos->PosKind == MeasPos_GCS) {
            // Geographic coordinates are converted straight into the global point. Neither the
            // descriptor nor the road is used for them.
            if (GCS_ConvGCStoFr0(v, rec.Pnt) != 0) return -1;
        } else if (Position_Calc(Env.Road, &rec.RoadEval, &d, rec.Pnt, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr) != 0) {
            return -1;
        }
        // A fixed position stands still and belongs to no route. Clearing the fields also removes
        // what a relative kind may have left in the same record.
        set3(pos->Vel, 0, 0, 0);
        for (tMeasRefPnt &r : pos->RefPnts) set3(r.RouteDir, 0, 0, 0);
        pos->RoadPath = nullptr;
        pos->RouteObjId = -1;
        pos->nDynPath = 0;
    }
    // Of a position's records only the last one receives a point. The others keep z = 0 and so
    // never count as hidden.
    return anyHidden(pos) ? -1 : 0;
}

// Treats the position as if it moved along with its reference: it takes over velocity, route and
// path list. Nothing is changed if the reference is not a present object.
int position_GetVelocitySuvRouteFromReference(tMeasEntity *pos, const tMeasEntity *ref,
                                              const char *name)
{
    const bool known =
        ref != nullptr && ref->Index >= 0 &&
        ((ref->Kind == MeasKind_Ego && ref->Index == 0) ||
         (ref->Kind == MeasKind_Trailer && trailer(ref->Index) != nullptr) ||
         (ref->Kind == MeasKind_Traffic && Traffic_GetByInternalIndex(ref->Index) != nullptr));
    if (!known) {
        LogErrF(EC_Sim, "%s: Invalid entity ObjIdType", nameOr(name));
        return -1;
    }
    std::memcpy(pos->Vel, ref->Vel, sizeof pos->Vel);
    // Record 0 is enough as the source, because the reference has the same direction in all its
    // records.
    for (tMeasRefPnt &r : pos->RefPnts)
        std::memcpy(r.RouteDir, ref->RefPnts[0].RouteDir, sizeof r.RouteDir);
    pos->RouteState = ref->RouteState;
    pos->RouteObjId = ref->RouteObjId;
    pos->RoadPath = ref->RoadPath;
    pos->nDynPath = ref->nDynPath;
    // Copies the whole array; nDynPath tells how many entries are valid.
    std::memcpy(pos->DynPathObjId, ref->DynPathObjId, sizeof pos->DynPathObjId);
    return 0;
}

// ---- private data ----

tPdMeasure *pdMeasure_New(int withPosition, const char *name)
{
    auto *pd = static_cast<tPdMeasure *>(std::calloc(1, sizeof(tPdMeasure)));
    if (pd == nullptr) {
        LogErrF(EC_Init, "%s: Failed to allocate memory for private data", nameOr(name));
        return nullptr;
    }
    // Undoes a partly built record. Members not reached yet are null from calloc, and
    // entity_Delete returns at once for them.
    const auto release = [pd]() {
        entity_Delete(pd->Trig);
        entity_Delete(pd->Ref);
        entity_Delete(pd->Pos);
        std::free(pd);
        return nullptr;
    };
    pd->Trig = entity_New(name);
    if (pd->Trig == nullptr) return release();
    // A call site compares its trigger either with a position or with a second entity, so one of
    // Pos and Ref stays null. The same flag must be passed to pdMeasure_Reset, which picks the
    // member by it.
    if (withPosition) {
        pd->Pos = positionNew(name);
        if (pd->Pos == nullptr) return release();
    } else {
        pd->Ref = entity_New(name);
        if (pd->Ref == nullptr) return release();
    }
    // Comes last, so a failure before or at this step has no path list to give back. Each private
    // data returned from here stands for one successful create, matched by the delete in
    // pdMeasure_Delete.
    if (Measures_pathlist_Create() != 0) {
        LogErrF(EC_Init, "%s: Failed to allocate memory for path list", nameOr(name));
        return release();
    }
    return pd;
}

int pdMeasure_Reset(tPdMeasure *pd, int withPosition, const char *name)
{
    tMeasEntity *list[3] = {};
    int n = 1; // a NULL private data fails on its missing trigger
    if (pd != nullptr) {
        list[0] = pd->Trig;
        list[1] = withPosition ? pd->Pos : pd->Ref;
        n = 2;
        // The entity behind a position needs handles too, since position_Calc passes the one of
        // its base point on. With a position the list is trigger, position and reference entity,
        // with n = 3.
        if (withPosition) list[n++] = pd->Pos != nullptr ? pd->Pos->RefEntity : nullptr;
    }
    for (int i = 0; i < n; i++)
        if (list[i] == nullptr || newHandles(list[i]) != 0) {
            LogErrF(EC_Init, "%s: Failed to create road eval handle", nameOr(name));
            return -1;
        }
    // The loop has shown by now that pd and pd->Pos are not null. The setting is read once per run
    // and stays fixed during evaluation; without test run data it is off.
    if (withPosition)
        pd->Pos->UseRefEntityPathDir =
            SimCore.TestRunInf != nullptr
                ? iGetIntOpt(SimCore.TestRunInf, "RTExpr.RelativeLanePos.UseRefEntityPathDir", 0)
                : 0;
    return 0;
}

void pdMeasure_Delete(tPdMeasure *pd)
{
    // Leaves the path list alone for a null, which suits a failed pdMeasure_New: that one returned
    // null and holds no path list.
    if (pd == nullptr) return;
    entity_Delete(pd->Trig);
    entity_Delete(pd->Ref);
    entity_Delete(pd->Pos);
    std::free(pd);
    Measures_pathlist_Delete();
}

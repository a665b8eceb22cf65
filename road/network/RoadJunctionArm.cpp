// Road junction arms (type 21): the mouths through which link ends enter a junction; adding,
// changing and deleting them, their angle around the junction centre, their boundary lines,
// the Bezier-border parameters, the points of interest and the arm kind record. One thread per
// instance; the position queries allocate nothing.
#include "road/network/RoadJunction.h"

#include "road/core/RoadMaterial.h"
#include "road/core/Road.h"
#include "road/network/RoadConnect.h"
#include "road/network/RoadEvalJunction.h"
#include "road/network/RoadJunctionLink.h"
#include "road/network/RoadJunction_Internal.h"
#include "road/core/RoadKind.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLink.h"
#include "road/geometry/RoadRefLine.h"
#include "road/geometry/RoadSegment.h"

#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <cstring>

using namespace roadJunc;

namespace {

// Smallest transition length kept in an arm. storedTransLength and reportedTransLength form a pair
// around it, so this tiny value never reaches callers of RoadGetJunctionArm.
const double MinTransLength = 1e-6;

// Raises lengths that lie more than Eps below the minimum. A length of -1 is stored as 1e-6, while
// 5 stays 5.
double storedTransLength(double l)
{
    return l < MinTransLength - Eps ? MinTransLength : l;
}
// A stored length within Eps of the minimum reads back as 0, so the -1 stored as 1e-6 is reported
// as 0.
double reportedTransLength(double l)
{
    return std::fabs(l - MinTransLength) <= Eps ? 0 : l;
}

int checkArm(tRoadInst *road, const char *msg, int id)
{
    return roadCheckObjId(road, msg, id, ROAD_OT_JUNCTIONARM);
}

} // namespace

// Writes radians, indexed as side * 2 + end like the boundary setter and getter. A nonzero
// argument clears all four angles; otherwise they become +10, -10, -10 and +10 degrees, which
// mirrors the two sides.
void roadJunctionArmSetBPMBoundaryDefaults(tRoadJunctionArmPriv *a, int zero)
{
    const double d = zero ? 0 : 10 * Deg2Rad;
    a->bndAngle[0] = d, a->bndAngle[1] = -d; // side 0, ends 0 and 1
    a->bndAngle[2] = -d, a->bndAngle[3] = d; // side 1
    for (double &v : a->bndValue) v = 0;
}

// Returns an error flag, so 0 means that the id resolves to an arm.
int roadJunctionArmError(tRoadInst *road, int id)
{
    return roadJunctionArmOf(road, id) ? 0 : 1;
}

// ---- adding and deleting ----

int roadAddJunctionArm(tRoadInst *road, int juncId, const tRoadJunctionArm *rec, int bndRefLineId, int id)
{
    if (!road || !rec || roadCheckObjId(road, "adding junction arm junction", juncId, ROAD_OT_JUNCTION) != 0) return -1;
    tRoadJunctionPriv *j = roadJunctionOf(road, juncId);
    if (!j) return -1;
    // A nonzero offset along the link is accepted only in a virtual junction, unless mode bit
    // 0x20000000 lifts the check.
    if (!(road->Mode & 0x20000000) && std::fabs(rec->lengthOnLink) > Eps && j->type != RJT_Virtual)
        return roadLog(road, ROAD_ERR_JUNCTION, ROAD_MSG_ERROR,
                       "Adding junction arm - failed, 'lengthOnLink' not equal to zero"),
               -1;
    if (j->nArms >= ROAD_JUNC_nArmsMax)
        return roadLog(road, ROAD_ERR_JUNCTION, ROAD_MSG_ERROR,
                       "Adding junction arm - failed, maximum number of junction arms reached"),
               -1;
    // The comma expression logs first and then yields -1, so each failing path can return the call
    // directly.
    const auto memFail = [&] {
        return roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "Adding junction arm - memory allocation failed"), -1;
    };
    // Capacity doubles from 4 to 8 to 16, and so on. The slot search below takes null entries as
    // free, so the added tail must be null.
    if (j->nArms + 1 > j->armCapacity) {
        const int cap = j->armCapacity > 0 ? 2 * j->armCapacity : 4;
        void *arr = roadMemRecalloc(j->arms, j->armCapacity, cap, sizeof(tRoadJunctionArmPriv *));
        if (!arr) return memFail();
        j->arms = static_cast<tRoadJunctionArmPriv **>(arr);
        j->armCapacity = cap;
    }
    // Deleting an arm leaves a hole in the array, and the lowest hole is reused. The other arms
    // keep their slots, which matters because the slot is also the internal id and the fallback
    // angle.
    int slot = 0;
    while (slot < j->armCapacity && j->arms[slot]) slot++;
    auto *a = static_cast<tRoadJunctionArmPriv *>(roadMemCalloc(1, sizeof(tRoadJunctionArmPriv)));
    if (!a || slot >= j->armCapacity) {
        free(a);
        return memFail();
    }
    const int got = roadAddObject(road, juncId, ROAD_OT_JUNCTIONARM, a, id);
    if (got < 0) {
        free(a);
        return roadLog(road, ROAD_ERR_OBJID, ROAD_MSG_ERROR, "Adding junction arm - creating object failed"), -1;
    }
    // Arms of direct junctions get no transition outline. The object is already registered here,
    // so a failure must remove its entry before the record is freed.
    if (j->type != RJT_Direct && roadTransitionAreaAllocOutline(&a->trans) != 0) {
        roadDeleteObject(road, got);
        free(a);
        return memFail();
    }
    a->objId = got;
    a->slot = slot;
    // The arm starts as a ring of one. That lets deletion recognise a lone arm by comparing its
    // neighbours with itself.
    a->prev = a->next = a;
    a->lengthOnLink = rec->lengthOnLink;
    a->linkId = -1;
    a->linkNode = -1;
    a->trans.length = storedTransLength(rec->transLength);
    a->armFlags = rec->armFlags;
    a->mouthIdx = a->borderIdx = -1;
    // The default slanted angles apply to simple junctions only; arms of other types start with
    // zero angles.
    roadJunctionArmSetBPMBoundaryDefaults(a, j->type != RJT_Simple);
    j->arms[slot] = a;
    j->nArms++;
    if (j->type != RJT_Virtual) {
        // The first arm fills both main roles, and the second takes over mainArm2. Adding A, B and
        // C gives A and B as main arms, with C as neither.
        if (j->nArms == 1) {
            j->mainArm1 = j->mainArm2 = a;
            j->firstArm = j->lastArm = a;
        } else {
            if (j->nArms == 2) j->mainArm2 = a;
            // Later arms are not in the ring yet, so code that reads the neighbours must accept
            // null.
            a->prev = a->next = nullptr;
            // The slot number stands in for an angle until a real one is computed. It gives
            // unconnected arms distinct values in slot order, and roadJunctionArmSetAngle falls
            // back to the same value.
            a->angle = slot;
        }
    }
    // The id is only remembered here. roadJunctionArmCheckBoundaryRefLine later resolves it to a
    // line, or creates a line if the id does not fit.
    a->bndRefLineId = j->type == RJT_Simple || j->type == RJT_Extended ? bndRefLineId : -1;
    a->bndRefLine = nullptr;
    roadUpdateSetDependenciesAdd(road, got);
    roadUpdateSet(road, got);
    return got;
}

// Frees the arm, so the caller's pointer is dead after success. It does not check whether enough
// arms remain for the junction type; RoadDeleteJunctionArm decides that beforehand.
int roadDeleteJunctionArm(tRoadInst *road, tRoadJunctionArmPriv *a)
{
    tRoadJunctionPriv *j = roadJunctionOfArm(road, a);
    if (!j) return -1;
    // Disconnecting looks the arm up by id, so it has to happen while the object is still
    // registered.
    if (a->linkId >= 0 && roadGetObjEntry(road, a->linkId)) roadJunctionArmDisconnectLink(road, a->objId);
    // Out of the ring.
    if (a->prev && a->next && a->next != a) {
        a->prev->next = a->next;
        a->next->prev = a->prev;
    }
    // Unlinking changed the neighbours but not the arm's own pointers, so they still name the
    // candidates to succeed it. A lone arm points to itself and gives null.
    if (j->firstArm == a) j->firstArm = a->next != a ? a->next : nullptr;
    if (j->lastArm == a) j->lastArm = a->prev != a ? a->prev : nullptr;
    // The next arm inherits the main role unless it already holds the other one; then the previous
    // arm does. In the ring A, B, C with A and B as main arms, deleting A makes C mainArm1. With
    // only A and B, B ends up in both roles, as after adding a first arm.
    if (j->mainArm1 == a) j->mainArm1 = a->next && a->next != j->mainArm2 && a->next != a ? a->next : a->prev;
    if (j->mainArm1 == a) j->mainArm1 = nullptr;
    if (j->mainArm2 == a) j->mainArm2 = a->next && a->next != j->mainArm1 && a->next != a ? a->next : a->prev;
    if (j->mainArm2 == a) j->mainArm2 = nullptr;
    // The junction lines at the arm go with it (with their junction links).
    tRoadRefLinePriv *lines[64];
    // The scan starts over after each deletion, because deleting a junction link can remove
    // further lines and leave stale pointers in the array. The loop ends when a pass finds nothing
    // to delete.
    for (bool again = true; again;) {
        again = false;
        const int n = junctionLines(road, j, lines, 64);
        for (int i = 0; i < n && i < 64 && !again; i++) {
            tRoadRefLinePriv *l = lines[i];
            // A line belongs to the arm if it is its boundary line or if it starts or ends at the
            // arm.
            if (l->id != a->bndRefLineId && l->startRefId != a->objId && l->endRefId != a->objId) continue;
            // A line owned by a junction link is removed through that link, so that no link is
            // left without its line.
            if (tRoadJunctionLinkPriv *jl = roadJunctionLinkOf(road, l->ownerId[1]))
                roadDeleteJunctionLink(road, jl);
            else
                roadDeleteRefLine(road, l);
            again = true;
        }
    }
    a->bndRefLineId = -1;
    a->bndRefLine = nullptr;
    roadTransitionAreaFreeOutline(&a->trans);
    roadDeleteObject(road, a->objId);
    // The null entry makes the slot available to the next arm added.
    j->arms[a->slot] = nullptr;
    j->nArms--;
    if (j->nArms == 0) {
        j->mainArm1 = j->mainArm2 = j->firstArm = j->lastArm = nullptr;
    } else {
        // Arms outside the ring have null neighbours, so the succession above can leave a main
        // role empty. It is filled from the slots with an arm that does not hold the other role;
        // if there is no such arm, it stays null.
        for (int i = 0; !j->mainArm1 && i < j->armCapacity; i++)
            if (j->arms[i] && j->arms[i] != j->mainArm2) j->mainArm1 = j->arms[i];
        for (int i = 0; !j->mainArm2 && i < j->armCapacity; i++)
            if (j->arms[i] && j->arms[i] != j->mainArm1) j->mainArm2 = j->arms[i];
    }
    // The patch data and the material belong to the arm and must go before the record that points
    // to them.
    roadFreeBPM(&a->bpm);
    roadDeleteMaterial(road, &a->material);
    free(a);
    return roadUpdateSet(road, j->objId);
}

// ---- angle, boundary line, positions ----

void roadJunctionArmSetAngle(tRoadInst *road, int armId, double sideLength)
{
    tRoadJunctionArmPriv *a = roadJunctionArmOf(road, armId);
    tRoadJunctionPriv *j = roadJunctionOfArm(road, a);
    if (!a || !j) return;
    // Validity is withdrawn first and restored only at the end. Each fallback to the slot number
    // therefore leaves the arm marked invalid.
    roadObjIdSetInvalid(road, armId);
    const tRoadRefLinePriv *line = armLine(road, a);
    if (!line) {
        a->angle = a->slot;
        return;
    }
    double s;
    // A link without a node number is not attached by one of its ends. Only virtual junctions
    // allow this, and there the arm's own offset gives the station.
    if (a->linkNode < 0) {
        if (j->type != RJT_Virtual) {
            a->angle = a->slot;
            return;
        }
        s = a->lengthOnLink;
    } else if (j->type == RJT_Direct) {
        // The direction is sampled some way into the link instead of at its end. A side length of
        // 20 gives 18 and one of 50 gives 30; the threshold is where 0.9 times the length reaches
        // 30, so there is no jump.
        const double d = sideLength > 33.333333333333336 ? 30 : 0.9 * sideLength;
        s = a->linkNode == 0 ? d : line->length - d;
    } else {
        s = armNodeS(road, a);
    }
    double tl, tr, t = 0;
    // Aims at the middle of the road instead of the reference line. Borders at 5 and -3 give t =
    // 1; if they can't be determined, t stays 0.
    if (roadLaneTopologyGetLRBorderT(road, a->linkId, s, &tl, nullptr, &tr, nullptr) == 0) t = 0.5 * (tl + tr);
    double xy[2];
    const double st[2] = {s, t};
    if (roadRefLineST2XY(road, line, st, xy, nullptr, 0) != 0) {
        a->angle = a->slot;
        return;
    }
    a->angle = roadJunctionHeading(xy[0] - j->x, xy[1] - j->y);
    roadObjIdSetValid(road, armId);
}

// Makes sure the arm has a resolved boundary line, and can be called repeatedly. Junction types
// without boundary lines succeed with nothing done.
int roadJunctionArmCheckBoundaryRefLine(tRoadInst *road, int armId)
{
    tRoadJunctionArmPriv *a = roadJunctionArmOf(road, armId);
    tRoadJunctionPriv *j = roadJunctionOfArm(road, a);
    if (!a || !j) return -1;
    if (j->type != RJT_Simple && j->type != RJT_Extended) return 0;
    if (armBndLine(road, a)) return 0;
    // Sets id and pointer together, marks the line as an arm boundary and ties it to the arm as a
    // dependency. The id must name an existing reference line, because the pointer is used without
    // a check.
    const auto adopt = [&](int lineId) {
        a->bndRefLineId = lineId;
        a->bndRefLine = roadRefLineGet(road, lineId);
        a->bndRefLine->flags |= ROAD_RL_ARMBOUNDARY;
        roadObjectSetDependencies(road, a->objId, lineId);
    };
    const tRoadObjEntry *e = a->bndRefLineId >= 0 ? roadGetObjEntry(road, a->bndRefLineId) : nullptr;
    // The remembered id may have gone stale or name another kind of object, so it is accepted only
    // for a reference line whose parent is a junction.
    if (e && e->Type == ROAD_OT_REFLINE && e->Parent && e->Parent->Type == ROAD_OT_JUNCTION) {
        adopt(a->bndRefLineId);
        return 0;
    }
    a->bndRefLineId = -1;
    tRoadRefLine rec{};
    rec.startRefId = rec.endRefId = -1;
    const int id = roadAddRefLine(road, j->objId, &rec, -1, ROAD_RL_ARMBOUNDARY);
    if (id < 0) return -1;
    roadRefLineSetFlag(road, id, 1, ROAD_RL_ARMBOUNDARY);
    // A line without its connecting segment is removed again. The arm then keeps -1 as its line
    // id, and a later call can try afresh.
    if (roadRefLineAddConnectSeg(road, id) != 0) {
        roadDeleteRefLine(road, roadRefLineGet(road, id));
        return -1;
    }
    adopt(id);
    return 0;
}

int roadJunctionArmGetXYZSUV(tRoadInst *road, int armId, double d, double xyz[3], double dir[2])
{
    const tRoadJunctionArmPriv *a = roadJunctionArmOf(road, armId);
    if (!a) return -1;
    // The offset runs along the direction turned left by 90 degrees, so positive d lies to the
    // left. With direction (1, 0) and d = 2 the point moves by +2 in y; the height is that of the
    // arm.
    if (xyz) xyz[0] = a->pos[0] - a->dir[1] * d, xyz[1] = a->pos[1] + a->dir[0] * d, xyz[2] = a->pos[2];
    if (dir) dir[0] = a->dir[0], dir[1] = a->dir[1];
    return 0;
}

// Station of the arm on its link, or -1 if it has no link.
double roadJunctionArmGetS(tRoadInst *road, int armId)
{
    const tRoadJunctionArmPriv *a = roadJunctionArmOf(road, armId);
    const tRoadJunctionPriv *j = roadJunctionOfArm(road, a);
    if (!a || !j || a->linkId < 0) return -1;
    // Arms on a virtual junction's main link take their station from the junction's start and end.
    // Other arms fall through to the link's node records.
    if (j->type == RJT_Virtual && j->virJunc) {
        if (a->objId == j->virJunc->startArm) return j->virJunc->sStart;
        if (a->objId == j->virJunc->endArm) return j->virJunc->sEnd;
    }
    // The link's own record decides which end belongs to the arm. If neither end names it, the
    // result is -1, not a guess from the node number.
    if (const tRoadLinkRec *l = armLink(road, a)) {
        if (l->node[0].armId == a->objId) return l->node[0].s;
        if (l->node[1].armId == a->objId) return l->node[1].s;
        return -1;
    }
    return armNodeS(road, a);
}

int roadJunctionArmGetOuline(tRoadInst *road, tRoadObjEntry *e, tRoadRoadOutline *out)
{
    tRoadJunctionArmPriv *a = e ? roadJunctionArmOf(road, e->Id) : nullptr;
    const tRoadJunctionPriv *j = roadJunctionOfArm(road, a);
    if (!a || !j || j->type != RJT_Simple) return -1;
    return roadSimpleJunctionArmGetOuline(road, a, out);
}

// ---- public API ----

int RoadAddJunctionArm(tRoadInst *road, int juncId, const tRoadJunctionArm *rec)
{
    // The two -1 values mean no existing boundary line and no requested object id.
    return roadAddJunctionArm(road, juncId, rec, -1, -1);
}

int RoadGetJunctionArm(tRoadInst *road, int id, tRoadJunctionArm *rec)
{
    if (checkArm(road, "getting junction arm junction", id) != 0) return ROAD_ERR_OBJID;
    const tRoadJunctionArmPriv *a = roadJunctionArmOf(road, id);
    if (!a || !rec) return ROAD_ERR_OBJID;
    rec->lengthOnLink = a->lengthOnLink;
    rec->transLength = reportedTransLength(a->trans.length);
    rec->armFlags = a->armFlags;
    return 0;
}

int RoadSetJunctionArm(tRoadInst *road, int id, const tRoadJunctionArm *rec)
{
    if (checkArm(road, "setting junction arm junction", id) != 0) return ROAD_ERR_OBJID;
    tRoadJunctionArmPriv *a = roadJunctionArmOf(road, id);
    const tRoadJunctionPriv *j = roadJunctionOfArm(road, a);
    if (!a || !j || !rec) return ROAD_ERR_OBJID;
    // Stricter than adding: the offset needs a virtual junction and an arm other than firstArm,
    // and no mode bit lifts the check. Nothing has been changed when this fails.
    if (std::fabs(rec->lengthOnLink) > Eps && !(j->type == RJT_Virtual && a != j->firstArm))
        return roadLog(road, ROAD_ERR_JUNCTION, ROAD_MSG_ERROR,
                       "Adding junction arm - failed, 'lengthOnLink' not equal to zero"),
               -1;
    a->lengthOnLink = rec->lengthOnLink;
    a->trans.length = storedTransLength(rec->transLength);
    a->armFlags = rec->armFlags;
    roadUpdateSet(road, id);
    return 0;
}

int RoadDeleteJunctionArm(tRoadInst *road, int id)
{
    const int rc = checkArm(road, "deleting junction arm junction", id);
    if (rc != 0) return rc;
    tRoadJunctionArmPriv *a = roadJunctionArmOf(road, id);
    tRoadJunctionPriv *j = roadJunctionOfArm(road, a);
    if (!a || !j) return ROAD_ERR_OBJID;
    // In edit mode, a junction that would be left with an invalid number of arms is deleted as a
    // whole. The call still returns 0, so callers must expect the junction and its other arms to
    // be gone.
    if ((road->Mode & 0xa0005) == ROAD_MODE_EDIT && !roadJunctionHasValidNumOfArms(j->type, j->nArms - 1)) {
        roadDeleteJunction(road, &j);
        return 0;
    }
    return roadDeleteJunctionArm(road, a) < 0 ? -1 : 0;
}

int RoadGetJunctionArmObjIds(tRoadInst *road, int juncId, int **ids)
{
    // Cleared before any check, so a failing call leaves the caller with null instead of an old
    // pointer.
    if (ids) *ids = nullptr;
    if (!road || road->JuncSlots.n == 0) return -1;
    if (roadCheckObjId(road, "getting junction objIds", juncId, ROAD_OT_JUNCTION) != 0) return ROAD_ERR_OBJID;
    const tRoadJunctionPriv *j = roadJunctionOf(road, juncId);
    if (!j) return ROAD_ERR_OBJID;
    tRoadIdList l{};
    // Ids come in slot order, which need not be the order around the junction. If the list can't
    // grow, the partial list is freed.
    for (int i = 0; i < j->armCapacity; i++)
        if (j->arms[i] && roadIdListAdd(&l, j->arms[i]->objId) != 0) return roadIdListFree(&l), ROAD_ERR_MEMORY;
    return handOutIds(&l, ids);
}

double RoadGetJunctionArmAngle(tRoadInst *road, int id)
{
    if (checkArm(road, "getting junction arm angle", id) != 0) return -1;
    const tRoadJunctionArmPriv *a = roadJunctionArmOf(road, id);
    // The value is in degrees once computed, but is the slot number while the fallback applies.
    return a ? a->angle : -1;
}

int RoadGetPreviousJunctionArm(tRoadInst *road, int id)
{
    if (checkArm(road, "getting previous junction arm", id) != 0) return -1;
    const tRoadJunctionArmPriv *a = roadJunctionArmOf(road, id);
    // A single arm is its own neighbour and returns its own id; an arm not yet in the ring returns
    // -1.
    return a && a->prev ? a->prev->objId : -1;
}

int RoadGetSuccessiveJunctionArm(tRoadInst *road, int id)
{
    if (checkArm(road, "getting succesive junction arm", id) != 0) return -1;
    const tRoadJunctionArmPriv *a = roadJunctionArmOf(road, id);
    return a && a->next ? a->next->objId : -1;
}

int RoadGetJunctionArmRefline(tRoadInst *road, int id)
{
    if (checkArm(road, "getting junction arm boundary reference line", id) != 0) return -1;
    const tRoadJunctionArmPriv *a = roadJunctionArmOf(road, id);
    // The id is given out only if the line itself resolves, so a merely remembered id gives -1.
    return a && armBndLine(road, a) ? a->bndRefLineId : -1;
}

int RoadJunctionArmSetBoundary(tRoadInst *road, int id, int side, int end, double value, double angleDeg)
{
    if (checkArm(road, "setting junction arm boundary parameters", id) != 0) return ROAD_ERR_OBJID;
    tRoadJunctionArmPriv *a = roadJunctionArmOf(road, id);
    if (!a) return ROAD_ERR_OBJID;
    if (side < 0 || side > 1 || end < 0 || end > 1) return -1;
    // Side 1, end 0 lands in element 2. The angle is stored in radians although callers pass and
    // receive degrees.
    a->bndValue[side * 2 + end] = value;
    a->bndAngle[side * 2 + end] = angleDeg * Deg2Rad;
    roadUpdateSet(road, id);
    return 0;
}

int RoadJunctionArmGetBoundary(tRoadInst *road, int id, int side, int end, double *value, double *angleDeg)
{
    if (checkArm(road, "getting junction arm boundary parameters", id) != 0) return ROAD_ERR_OBJID;
    const tRoadJunctionArmPriv *a = roadJunctionArmOf(road, id);
    if (!a) return ROAD_ERR_OBJID;
    if (side < 0 || side > 1 || end < 0 || end > 1) return -1;
    if (value) *value = a->bndValue[side * 2 + end];
    if (angleDeg) *angleDeg = a->bndAngle[side * 2 + end] * Rad2Deg;
    return 0;
}

// ---- points of interest ----

namespace {

// The symbol length of the drawing hook (its default: 7.5 long, 7.0 short).
double symbolLength(tRoadInst *road, int longSymbol)
{
    double w = 0, l = longSymbol ? 7.5 : 7.0;
    if (roadDrawGetJArmSymWL) roadDrawGetJArmSymWL(road, longSymbol, &w, &l);
    return l;
}

// The ring distance from a to b walking along next (or previous), -1 when b is not reached
// before stop.
int ringDistance(const tRoadJunctionArmPriv *a, const tRoadJunctionArmPriv *b, const tRoadJunctionArmPriv *stop,
                 bool forward)
{
    int d = 0;
    // The step limit ends the walk even if the ring never comes back to b or to stop.
    for (const tRoadJunctionArmPriv *w = a; w && d <= ROAD_JUNC_nArmsMax; d++) {
        if (w == b) return d;
        // Skipped at the first step so that a walk may begin at the stop arm. The test for b comes
        // first, so b is found even when it is also the stop.
        if (d > 0 && w == stop) return -1;
        w = forward ? w->next : w->prev;
    }
    return -1;
}

// Places the arm's symbol on a circle around the centre and turns arms apart that would otherwise
// be drawn over each other.
void directPOIPoint(tRoadInst *road, const tRoadJunctionPriv *j, const tRoadJunctionArmPriv *a, double p[3])
{
    const tRoadJunctionArmPriv *m1 = j->mainArm1, *m2 = j->mainArm2;
    double angle = a->angle;
    bool longSym = a == m1 || a == m2;
    if (m1 && m2) {
        const double a1 = m1->angle * Deg2Rad, a2 = m2->angle * Deg2Rad;
        // This is the cosine of the angle between the main arms; a positive value means they are
        // less than 90 degrees apart.
        const double c = std::cos(a1) * std::cos(a2) + std::sin(a1) * std::sin(a2);
        if (c > 0) {
            // The main arms are turned away from each other by 10 degrees each. In a larger ring
            // where m2 directly follows m1 and both are at 0, m1 goes to -10 and m2 to 10.
            if (a == m1) angle += m2 == m1->prev ? 10 : -10;
            if (a == m2) angle += m1 == m2->prev ? 10 : -10;
        } else if (!longSym) {
            // With the main arms on different sides, a minor arm is moved only if it shares the
            // angle of one of them. It fans out by 10 degrees per ring step, so the second arm
            // after a main arm at 0 lands at 20, and one reached backwards turns the other way.
            for (const tRoadJunctionArmPriv *m : {m1, m2}) {
                if (std::fabs(a->angle - m->angle) > Eps) continue;
                const tRoadJunctionArmPriv *other = m == m1 ? m2 : m1;
                const int fwd = ringDistance(m, a, other, true);
                const int bwd = ringDistance(m, a, other, false);
                if (fwd > 0)
                    angle += 10.0 * fwd;
                else if (bwd > 0)
                    angle -= 10.0 * bwd;
                break;
            }
        }
    }
    const double l = symbolLength(road, longSym ? 1 : 0);
    p[0] = j->x + l * std::cos(angle * Deg2Rad);
    p[1] = j->y + l * std::sin(angle * Deg2Rad);
    p[2] = j->z;
}

} // namespace

int RoadGetJunctionArmPOI(tRoadInst *road, int id, tRoadJunctionArmPOI *poi)
{
    if (!road || checkArm(road, "getting junction arm POI", id) != 0) return -1;
    const tRoadJunctionArmPriv *a = roadJunctionArmOf(road, id);
    tRoadJunctionPriv *j = roadJunctionOfArm(road, a);
    if (!a || !j || !poi) return -1;
    *poi = tRoadJunctionArmPOI{};
    // The junction centre is the starting value and remains the answer if nothing below yields a
    // better point.
    double p[3] = {j->x, j->y, j->z};
    if (j->type == RJT_Direct) {
        directPOIPoint(road, j, a, p);
    } else if (j->type == RJT_Virtual) {
        std::memcpy(p, a->pos, sizeof p);
    } else {
        tRoadBPM *patch = roadJunctionArmPatch(j, const_cast<tRoadJunctionArmPriv *>(a));
        if (patch && patch->valid != 0) {
            // The midpoint of the arm's mouth curve (the main patch's far edge for mainArm2).
            const double(*edge)[4] = a == j->mainArm2 && patch == &j->mainPatch ? patch->inner : patch->mouth;
            // Each coordinate is its own Bezier curve. Control values 0, 1, 2 and 3 give 1.5 at
            // the midpoint.
            for (int c = 0; c < 3; c++) p[c] = roadCalc1DBezier(edge[c], 0.5);
        }
    }
    poi->linkId = -1;
    const tRoadLinkRec *link = armLink(road, a);
    if (link) {
        poi->linkId = a->linkId;
        double s = armNodeS(road, a);
        const bool virtMain = j->type == RJT_Virtual && j->virJunc && a->linkNode < 0;
        // Without a node number the station comes from the virtual junction, depending on which of
        // its two arms this is.
        if (virtMain) s = a->objId == j->virJunc->startArm ? j->virJunc->sStart : j->virJunc->sEnd;
        double xy[2];
        // A point on the link's reference line replaces the one found above. If the calculation
        // fails, the earlier point stays.
        if (s >= 0 && roadLinkCalcXY(link, s, 0, xy, nullptr) == 0) {
            p[0] = xy[0], p[1] = xy[1];
            roadLinkCalcZ(link, s, 0, &p[2], nullptr, nullptr);
        }
        double sLS;
        const tRoadLaneSectionPriv *ls = s >= 0 ? roadLaneTopologyGetLS(road, a->linkId, s, &sLS) : nullptr;
        if (!ls) {
            // Without a lane section there are no lanes to report, so the link id is withdrawn
            // too, while the position is kept.
            poi->linkId = -1;
        } else {
            const bool right = road->PathMode == ROAD_RIGHTHAND;
            bool firstRight;
            if (virtMain) {
                // Being the start arm on side 1 or the end arm on side 0 reverses the order. With
                // right-hand traffic and side 1, the start arm lists its left lanes first and the
                // end arm its right lanes.
                const bool rec = (j->virJunc->side == 1 && a->objId == j->virJunc->startArm) ||
                                 (j->virJunc->side == 0 && a->objId == j->virJunc->endArm);
                firstRight = right != rec;
            } else {
                // The side swaps with the link end and with the traffic rule. Index 0 therefore
                // holds the same travel direction relative to the junction at either end.
                firstRight = (right && a->linkNode == 1) || (!right && a->linkNode == 0);
            }
            for (int k = 0; k < 2; k++) {
                const int side = (k == 0) == firstRight ? ROAD_SIDE_RIGHT : ROAD_SIDE_LEFT;
                // The count is capped at the size of the record's lane arrays; further lanes are
                // left out and not counted.
                const int n = ls->nLanes[side] < ROAD_POI_nLanes ? ls->nLanes[side] : ROAD_POI_nLanes;
                poi->nLanes[k] = n;
                for (int i = 0; i < n; i++) {
                    const tRoadLanePriv *lane = ls->lanes[side][i];
                    poi->laneIds[k][i] = lane->objId;
                    double w = 0, tc = 0, ref[2], c[2];
                    roadLaneGetWT(road, lane, sLS, &w, &tc, nullptr);
                    roadLinkCalcXY(link, s, 0, ref, nullptr);
                    roadLinkCalcXY(link, s, tc, c, nullptr);
                    // The reference point is the same for all lanes and uses the arm's height. The
                    // centre point is moved sideways to the lane centre and gets its own height
                    // there.
                    poi->refPoint[k][i][0] = ref[0], poi->refPoint[k][i][1] = ref[1], poi->refPoint[k][i][2] = p[2];
                    poi->centrePoint[k][i][0] = c[0], poi->centrePoint[k][i][1] = c[1];
                    roadLinkCalcZ(link, s, tc, &poi->centrePoint[k][i][2], nullptr, nullptr);
                }
            }
        }
    }
    poi->x = p[0], poi->y = p[1], poi->z = p[2];
    return 0;
}

// ---- kind ----

namespace {

tRoadJunctionArmPriv *armRec(tRoadInst *road, const tRoadObjEntry *e)
{
    return e ? roadJunctionArmOf(road, e->Id) : nullptr;
}
int armAdd(tRoadInst *road, const tRoadAddArgs *a)
{
    // RelatedId carries the boundary line id, which the public add function has no parameter for.
    return roadAddJunctionArm(road, a->ParentId, static_cast<const tRoadJunctionArm *>(a->Record), a->RelatedId, a->Id);
}
int armGet(tRoadInst *road, int id, void *record, void *)
{
    return RoadGetJunctionArm(road, id, static_cast<tRoadJunctionArm *>(record));
}
int armSet(tRoadInst *road, int id, void *record, int)
{
    return RoadSetJunctionArm(road, id, static_cast<const tRoadJunctionArm *>(record));
}
int armDelete(tRoadInst *road, int id)
{
    return RoadDeleteJunctionArm(road, id);
}
int armInternalId(tRoadInst *road, const tRoadObjEntry *e)
{
    const tRoadJunctionArmPriv *a = armRec(road, e);
    return a ? a->slot : -1;
}
int armUpdate(tRoadInst *, tRoadObjEntry *, int)
{
    return 0; // recomputed by its junction
}
tRoadObjEntry *armRefLine(tRoadInst *road, const tRoadObjEntry *e)
{
    const tRoadJunctionArmPriv *a = armRec(road, e);
    // The line is checked before its entry is looked up, so a remembered but unresolved id gives
    // null.
    return a && armBndLine(road, a) ? roadGetObjEntry(road, a->bndRefLineId) : nullptr;
}
// An arm has a single position, so the station argument is ignored and the same function serves as
// XYOnCenter.
int armXY(tRoadInst *road, tRoadObjEntry *e, double, double xy[2])
{
    const tRoadJunctionArmPriv *a = armRec(road, e);
    if (!a) return -1;
    xy[0] = a->pos[0], xy[1] = a->pos[1];
    return 0;
}
int armObjInfo(tRoadInst *road, tRoadObjEntry *e, tRoadObjInfo *info)
{
    const tRoadJunctionArmPriv *a = armRec(road, e);
    if (!a) return -1;
    std::memcpy(info->xyz, a->pos, sizeof a->pos);
    info->dir[0] = a->dir[0], info->dir[1] = a->dir[1], info->dir[2] = 0;
    // Length reports the offset along the link, not the transition length.
    info->Length = a->lengthOnLink;
    return 0;
}

tRoadMaterialPriv **armMaterial(tRoadObjEntry *e, int)
{
    // Returns the address of the arm's own pointer, so the caller can replace the material in
    // place. Unlike the other callbacks it does no lookup: the entry must be a live arm.
    return &static_cast<tRoadJunctionArmPriv *>(e->Record)->material;
}

} // namespace

void roadJunctionArmRegisterKind(void)
{
    // Zero-initialised, so callbacks that arms do not provide stay null.
    tRoadKind k{};
    // This is the size of the public record that armGet and armSet exchange, not of the private
    // arm structure.
    k.RecordSize = sizeof(tRoadJunctionArm);
    k.Add = armAdd;
    k.Get = armGet;
    k.Set = armSet;
    k.Delete = armDelete;
    k.InternalId = armInternalId;
    k.Update = armUpdate;
    k.RefLine = armRefLine;
    k.XY = armXY;
    k.XYOnCenter = armXY;
    k.ObjInfo = armObjInfo;
    k.Material = armMaterial;
    roadKindRegisterDefault(ROAD_OT_JUNCTIONARM, &k);
}

// Road mounts: the definition and copies of a mount, the duplicate test, its ordered part list,
// and the update that places the mount and every sign and light on it (pole and gantry
// placement), with the mount's record and the position record of a part. One thread per
// instance; not per cycle.
#include "road/objects/RoadSensorObjectMount.h"

#include "core/num/Vec3.h"
#include "road/core/Road.h"
#include "road/core/RoadTools.h"
#include "road/geometry/RoadRefLine.h"
#include "road/network/RoadLaneTopology.h"
#include "road/objects/RoadSensorObject_Internal.h"

#include <cmath>
#include <cstdlib>

namespace {

// One tolerance serves for metres, radians, degrees and the components of unit directions.
const double Eps = 1e-9;

// Goes by the id in the head, so objId must be set before this is called; callers test the result
// for null.
tRoadObjEntry *entryOf(tRoadInst *road, const tRoadSOHead *h)
{
    return roadGetObjEntry(road, h->objId);
}

tRoadPosDef posDefOf(const tRoadMountPriv *m)
{
    return tRoadPosDef{m->h.sGiven[0], m->h.sGiven[1], m->h.tGiven, m->h.lonRef[0], m->h.lonRef[1], m->h.latRef};
}

// Resolves s/t on the line and the base point with the carrier direction; 0, or -1 when the
// mount cannot be placed.
int placeBase(tRoadInst *road, tRoadMountPriv *m, double dir[2])
{
    tRoadObjEntry *e = entryOf(road, &m->h);
    const tRoadPosDef pos = posDefOf(m);
    double start[2], end[2];
    // Cleared first, so that a failure on either return below leaves the mount marked as not
    // placed and samePlace falls back to its definition.
    m->placed = 0;
    if (!e || roadObjectGetST(road, e, m->h.dependsOnId, &pos, 0, 0, start, end) != 0) return -1;
    roadObjectWarnOutside(road, e, m->h.dependsOnId, m->h.sGiven[0], m->h.lonRef[0], start[0], nullptr);
    // Stored before the evaluation that can still fail: s and t may thus be set while placed is 0.
    m->h.st[0] = start[0], m->h.st[1] = start[1];
    m->h.item.s = m->h.item.sEnd = start[0];
    double normal[3];
    if (roadRefLineObjectEvalST(road, e, m->h.st, m->h.xyz, dir, normal) != 0) return -1;
    m->placed = 1; // (a line not yet computed resolves s, but on no length)
    return 0;
}

// A range test that relies on the order of the enum; kinds from ROAD_nMountKinds on are not
// gantries.
bool isGantry(int kind)
{
    return kind >= ROAD_MOUNT_GANTRY6 && kind <= ROAD_MOUNT_GANTRY9;
}

// Signs and lights carry their own index into the part list, so it must be rewritten whenever
// parts change their slots. A null object or another type is left alone.
void setPartIndex(tRoadSOHead *obj, int i)
{
    if (!obj) return;
    if (obj->type == ROAD_OT_TRFSIGN) reinterpret_cast<tRoadTrfSignPriv *>(obj)->part = i;
    if (obj->type == ROAD_OT_TRFLIGHT) reinterpret_cast<tRoadTrfLightPriv *>(obj)->part = i;
}

// What is not a sign is read as a light, so a part's object must be one of these two types.
int orientOf(const tRoadSOHead *obj)
{
    if (obj->type == ROAD_OT_TRFSIGN) return reinterpret_cast<const tRoadTrfSignPriv *>(obj)->orient;
    return reinterpret_cast<const tRoadTrfLightPriv *>(obj)->orient;
}

double *dirOf(tRoadSOHead *obj)
{
    if (obj->type == ROAD_OT_TRFSIGN) return reinterpret_cast<tRoadTrfSignPriv *>(obj)->dir;
    return reinterpret_cast<tRoadTrfLightPriv *>(obj)->dir;
}

// The lateral position L and height H of a gantry part's lane reference on the mount.
void latRPosOnMount(tRoadInst *road, const tRoadMountPriv *m, int side, int partLatRef, double *L, double *H)
{
    // Reference 98 counts the part's offsets from the mount's base point: local y becomes -lat and
    // local z the part's own height.
    if (partLatRef == 98) {
        *L = 0, *H = 0;
        return;
    }
    // Reference 99 moves the origin by the width, still at base height. Both sides end at +width
    // along the mount's own y axis: side 1 gives -width in a frame that placePart has turned by
    // half a turn, side -1 gives +width in the unturned frame.
    if (partLatRef == 99) {
        *L = -side * m->width, *H = 0;
        return;
    }
    *H = m->height;
    // The lateral position to reach; it stays 0, the reference line itself, when the lane lookup
    // fails.
    double c = 0;
    if (partLatRef != ROAD_LATREF_REFLINE) {
        double w, dw, t, dt;
        // Example: mount at t = -8 with latRef 0, lane at t = -3.5. Side 1 gives L = -4.5 in the
        // half-turned frame, side -1 gives 4.5 in the unturned one; both lead from -8 back to
        // -3.5.
        if (roadLaneTopologyGetLatRefWT(road, m->h.carrierId, m->h.st[0], partLatRef, &w, &dw, &t, &dt) == 0) c = t;
    }
    *L = (m->h.st[1] - c) * (m->h.latRef <= 0 ? side : -side);
    // L runs along the yawed mount, which needs a longer way for the same distance across the
    // road: 4.5 at a yaw of 60 degrees becomes 9.
    if (std::fabs(m->yaw) > Eps && std::fabs(*L) > Eps) *L /= std::cos(m->yaw);
}

// Places one part: its local offset, world position and angles, direction and s/t.
void placePart(tRoadInst *road, tRoadMountPriv *m, tRoadMountPart &p, const tRoadRefLinePriv *line)
{
    tRoadSOHead *obj = p.obj;
    const int o = orientOf(obj);
    const bool gantry = isGantry(m->kind);
    // A gantry with side -1 already has half a turn in its heading. Multiplying by side keeps the
    // orientation relative to the road: orient 1 with side -1 gives -1, so no second turn is
    // added.
    const int turn = gantry ? o * m->side : o;
    double Rp[3][3];
    if (turn == 1) {
        static const double Rz180[3][3] = {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}};
        // Multiplied from the right, the half turn is about the mount's own z axis, so its pitch
        // and roll are kept.
        vec3::matMul(Rp, m->R, Rz180);
    } else {
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) Rp[i][j] = m->R[i][j];
    }
    if (gantry) {
        double L, H;
        latRPosOnMount(road, m, turn, obj->latRef, &L, &H);
        // The box must hold the values of the current update: its depth puts the part in front of
        // the mount.
        p.local[0] = p.fwd + m->box[0];
        // A positive lat goes towards negative y, here and for poles.
        p.local[1] = L - p.lat;
        p.local[2] = p.height + H;
    } else {
        p.local[0] = p.fwd + (m->kind != ROAD_MOUNT_POLE3 ? m->box[0] : 0);
        p.local[1] = -p.lat;
        p.local[2] = p.height;
    }
    // The offset is turned by the mount's rotation only; the part's own angles change its
    // direction but not its place.
    for (int i = 0; i < 3; i++)
        obj->xyz[i] = m->h.xyz[i] + Rp[i][0] * p.local[0] + Rp[i][1] * p.local[1] + Rp[i][2] * p.local[2];
    double Rpart[3][3], M[3][3];
    roadSORotation(p.yaw, p.pitch, p.roll, Rpart);
    // The part's own rotation acts first, then the mount's.
    vec3::matMul(M, Rp, Rpart);
    // With the x axis vertical, yaw and roll turn about the same line and cannot be told apart.
    // Yaw is set to 0 and roll takes the whole angle; an x axis pointing down (M[2][0] = -1) gives
    // a pitch of +90 degrees.
    if (std::fabs(M[0][0]) <= Eps && std::fabs(M[1][0]) <= Eps) {
        p.wYaw = 0;
        p.wPitch = M[2][0] < 0 ? M_PI / 2 : -M_PI / 2;
        p.wRoll = std::atan2(-M[1][2], M[1][1]);
    } else {
        p.wYaw = std::atan2(M[1][0], M[0][0]);
        p.wPitch = std::atan2(-M[2][0], std::sqrt(M[0][0] * M[0][0] + M[1][0] * M[1][0]));
        p.wRoll = std::atan2(M[2][1], M[2][2]);
    }
    double *dir = dirOf(obj);
    // The first column is the part's x axis in world coordinates, which is the direction it faces.
    for (int i = 0; i < 3; i++) dir[i] = M[i][0];
    double st[2];
    // A part lies near its mount, so the mount's s is handed to the search as a hint.
    const double sHint = m->h.st[0];
    if (line && roadRefLineXY2ST(road, line, obj->xyz, st, 5.0, 15, 1e-6, &sHint, nullptr, nullptr, nullptr,
                                 nullptr) == 0) {
        obj->st[0] = st[0], obj->st[1] = st[1];
    } else {
        roadLog(road, -2, ROAD_MSG_DEBUG, "mp at mount %h calc st from xy=(%v) failed", m->h.objId, obj->xyz);
        // Without a line or a projection the part takes the mount's s and t; its world position
        // and angles stay as computed above.
        obj->st[0] = m->h.st[0], obj->st[1] = m->h.st[1];
    }
    obj->item.s = obj->item.sEnd = obj->st[0];
}

// Whether two mounts stand at the same place: by their s and t on the line when both were
// placed, else (a line not yet computed) by the same definition of their place.
bool samePlace(const tRoadMountPriv *a, const tRoadMountPriv *b)
{
    // Placed mounts are compared by resolved values, so two different definitions can meet at one
    // place. If either is not placed, the references must be equal as well as the given numbers.
    if (a->placed && b->placed)
        return std::fabs(a->h.st[0] - b->h.st[0]) <= Eps && std::fabs(a->h.st[1] - b->h.st[1]) <= Eps;
    return a->h.dependsOnId == b->h.dependsOnId && a->h.lonRef[0] == b->h.lonRef[0] &&
           a->h.latRef == b->h.latRef && std::fabs(a->h.sGiven[0] - b->h.sGiven[0]) <= Eps &&
           std::fabs(a->h.tGiven - b->h.tGiven) <= Eps;
}

// The valid mount of the list that m (not in the list) would duplicate; -1 none.
int findDuplicate(tRoadInst *road, tRoadObjEntry *carrier, const tRoadMountPriv *m)
{
    const tRoadItemList *l = roadRefLineGetItemList(carrier, 2);
    if (!l || l->nItems == 0) return -1;
    // The lists are sorted by s only after their line's update: look at every mount.
    for (int i = l->nItems - 1; i >= 0; i--) {
        const int id = l->Item[i]->ObjId;
        const tRoadMountPriv *o = roadMountOf(road, id);
        // An invalid mount does not count as a duplicate, nor does an item of the list that is not
        // a mount.
        if (!o || o == m || !roadObjIdIsValid(road, id) || !samePlace(o, m)) continue;
        // A pole and a gantry may share one place. The split is at GANTRY6, so kinds from
        // ROAD_nMountKinds on are grouped with the gantries.
        if ((o->kind < ROAD_MOUNT_GANTRY6) == (m->kind < ROAD_MOUNT_GANTRY6)) return id;
    }
    return -1;
}

void warnInvalid(tRoadInst *road, const tRoadMountPriv *m)
{
    roadLog(road, -2, ROAD_MSG_WARNING, "Mount %h ignored - invalid definition", m->h.objId);
}

} // namespace

// Null both for an unknown id and for an object of another type, so callers need no type check of
// their own.
tRoadMountPriv *roadMountOf(tRoadInst *road, int id)
{
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    return e && e->Type == ROAD_OT_MOUNT ? static_cast<tRoadMountPriv *>(e->Record) : nullptr;
}

// ---- copies ----

int roadCpRoadMount2Mount(tRoadInst *, tRoadMountPriv *m, const tRoadSOMount *r)
{
    // The record has one s and one reference, the head has a start and an end; both are set alike
    // because a mount is a point on the line.
    m->h.sGiven[0] = m->h.sGiven[1] = r->s;
    m->h.lonRef[0] = m->h.lonRef[1] = r->lonRef;
    m->h.tGiven = r->t;
    m->h.latRef = r->latRef;
    m->width = r->width;
    m->height = r->height;
    m->roll = roadSORad(r->roll);
    m->pitch = roadSORad(r->pitch);
    // fmod keeps the sign: 450 becomes 90, -450 becomes -90.
    m->yaw = roadSORad(std::fmod(r->yaw, 360.0));
    m->kind = r->kind;
    return 0;
}

// Gives back the defined values, not the resolved s and t. Yaw returns in its reduced form, so 450
// reads back as 90.
int roadCpMount2RoadMount(tRoadInst *, const tRoadMountPriv *m, tRoadSOMount *r)
{
    r->s = m->h.sGiven[0];
    r->lonRef = m->h.lonRef[0];
    r->t = m->h.tGiven;
    r->latRef = m->h.latRef;
    r->width = m->width;
    r->height = m->height;
    r->roll = roadSODeg(m->roll);
    r->pitch = roadSODeg(m->pitch);
    r->yaw = roadSODeg(m->yaw);
    r->kind = m->kind;
    return 0;
}

// ---- definition and deletion ----

int roadDefMount(tRoadInst *road, tRoadObjEntry *carrier, int dependsOnId, const tRoadSOMount *rec, int wantedId,
                 bool *existing)
{
    *existing = false;
    if (!roadRefLineGetItemList(carrier, 2)) return -1;
    auto *m = static_cast<tRoadMountPriv *>(roadMemCalloc(1, sizeof(tRoadMountPriv)));
    if (!m) return -1;
    roadSOHeadInit(&m->h, ROAD_OT_MOUNT, carrier->Id, dependsOnId);
    roadCpRoadMount2Mount(road, m, rec);
    // Gives the side factor a usable value before the first update; zero would wipe out the
    // lateral offsets.
    m->side = 1;
    m->parts = static_cast<tRoadMountPart *>(roadMemCalloc(1, sizeof(tRoadMountPart)));
    m->partCap = 1;
    // A failed allocation of the part list is turned into a negative id, so both failures share
    // the cleanup below; free accepts the null pointer.
    const int id = m->parts ? roadAddObject(road, carrier->Id, ROAD_OT_MOUNT, m, wantedId) : -1;
    if (id < 0) {
        free(m->parts);
        free(m);
        return -1;
    }
    // Must come before placeBase, which finds the entry through this id.
    m->h.objId = id;
    // Placed at once, so that a second mount at the same place is found before the update.
    double dir[2];
    // The result is not needed: a mount that cannot be placed yet is still defined, and the
    // duplicate test then goes by its definition.
    placeBase(road, m, dir);
    // No duplicate test in either bulk mode, so mounts at the same place are then both kept.
    if (!(road->Mode & (ROAD_MODE_BULK | ROAD_MODE_BULK2))) {
        const int dup = findDuplicate(road, carrier, m);
        if (dup >= 0) {
            // The entry goes first, then the memory it points to. The caller gets the id of the
            // older mount and existing tells it that nothing new was made.
            roadDeleteObject(road, id);
            free(m->parts);
            free(m);
            *existing = true;
            return dup;
        }
    }
    // Joins the list only after the duplicate test, which expects the new mount not to be in it.
    if (roadSOItemListAdd(road, carrier, &m->h) != 0) {
        roadDeleteObject(road, id);
        free(m->parts);
        free(m);
        return -1;
    }
    return id;
}

// Frees the record and its part list but not the signs and lights the parts point to. The list and
// the entry are cleared while the record can still be read.
void roadDeleteMountRec(tRoadInst *road, tRoadMountPriv *m)
{
    if (!m) return;
    roadSOItemListRemove(road, &m->h);
    roadDeleteObject(road, m->h.objId);
    free(m->parts);
    free(m);
}

int RoadMountExists(tRoadInst *road, int refLineId, const tRoadSOMount *rec)
{
    if (roadCheckObjId(road, "Mount exists", refLineId, ROAD_OT_REFLINE) != 0 || !rec) return -1;
    if (road->Mode & (ROAD_MODE_BULK | ROAD_MODE_BULK2)) return -1;
    tRoadObjEntry *carrier = roadGetObjEntry(road, refLineId);
    if (!roadRefLineGetItemList(carrier, 2)) return -1;
    // The candidate is placed under a passing id of its own and taken out again.
    tRoadMountPriv m{};
    roadSOHeadInit(&m.h, ROAD_OT_MOUNT, refLineId, -1);
    roadCpRoadMount2Mount(road, &m, rec);
    // placeBase works through an object entry, so the candidate needs an id even for this short
    // test.
    m.h.objId = roadAddObject(road, refLineId, ROAD_OT_MOUNT, &m, -1);
    if (m.h.objId < 0) return -1;
    double dir[2];
    placeBase(road, &m, dir);
    // The entry points to a record on the stack and must be gone before this function returns.
    roadDeleteObject(road, m.h.objId);
    return findDuplicate(road, carrier, &m);
}

// ---- parts ----

int roadMountAddPart(tRoadInst *, tRoadMountPriv *m, const tRoadMountPart *part)
{
    // Grows while one slot is still free, so a spare one remains after the new part: capacity 1
    // goes to 3 for the first part and to 5 for the third. On failure the old list stays as it
    // was.
    if (m->nParts + 1 >= m->partCap) {
        void *a = roadMemRecalloc(m->parts, m->partCap, m->partCap + 2, sizeof(tRoadMountPart));
        if (!a) return ROAD_ERR_MEMORY;
        m->parts = static_cast<tRoadMountPart *>(a);
        m->partCap += 2;
    }
    tRoadMountPart &p = m->parts[m->nParts];
    p = *part;
    // For a sign with a dspRes of 0 or more, the size is taken from the sign and replaces the one
    // passed in.
    if (p.kind == ROAD_MOUNTPART_SIGN && p.obj) {
        const auto *s = reinterpret_cast<const tRoadTrfSignPriv *>(p.obj);
        if (s->dspRes >= 0) roadTrfSignPartSize(s, &p.width, &p.hgt);
    }
    // The index holds only until the next sort or removal and is not written into the object here.
    return m->nParts++;
}

// Closes the gap and renumbers the parts that move: taking out 1 of 0, 1, 2 makes part 2 the new
// 1. An index out of range changes nothing.
void roadMountRemovePart(tRoadMountPriv *m, int index)
{
    if (index < 0 || index >= m->nParts) return;
    for (int i = index; i + 1 < m->nParts; i++) {
        m->parts[i] = m->parts[i + 1];
        setPartIndex(m->parts[i].obj, i);
    }
    m->nParts--;
    // Clears the freed slot so that no second pointer to the last object is left behind; the
    // removed object itself is not freed.
    m->parts[m->nParts] = tRoadMountPart{};
}

void roadResortMountParts(tRoadMountPriv *m)
{
    // Highest first; equal heights keep their order.
    for (int i = 1; i < m->nParts; i++) {
        const tRoadMountPart p = m->parts[i];
        int j = i;
        // The comparison is strict beyond the tolerance, which keeps the sort stable: heights 2,
        // 5, 5 become 5, 5, 2 with the two fives in their old order.
        while (j > 0 && m->parts[j - 1].height < p.height - Eps) {
            m->parts[j] = m->parts[j - 1];
            j--;
        }
        m->parts[j] = p;
    }
    // Renumbers the whole list, moved or not, because a newly added part has not had its index
    // written by roadMountAddPart.
    for (int i = 0; i < m->nParts; i++) setPartIndex(m->parts[i].obj, i);
}

// ---- update ----

int roadUpdateMount(tRoadInst *road, tRoadMountPriv *m, int warn)
{
    tRoadObjEntry *e = entryOf(road, &m->h);
    if (!e) return -1;
    // The mount and its parts start out invalid, so an early failure return leaves none of them
    // marked valid from an earlier update.
    roadObjectSetInvalid(e);
    roadUpdateObjectUpdated(road, e);
    for (int i = 0; i < m->nParts; i++) {
        tRoadSOHead *obj = m->parts[i].obj;
        if (!obj) continue;
        roadObjIdSetInvalid(road, obj->objId);
        // Controller ids are checked for lights only, and not in ROAD_MODE_BULK, where an id that
        // does not resolve yet is kept.
        if (obj->type != ROAD_OT_TRFLIGHT || (road->Mode & ROAD_MODE_BULK)) continue;
        auto *l = reinterpret_cast<tRoadTrfLightPriv *>(obj);
        const tRoadObjEntry *c = l->ctrlId != -1 ? roadGetObjEntry(road, l->ctrlId) : nullptr;
        // An id that belongs to some other type of object is dropped just like one that does not
        // exist.
        if (l->ctrlId != -1 && (!c || c->Type != ROAD_OT_CTRL_TRFLIGHT)) {
            roadLog(road, -2, ROAD_MSG_WARNING, "Traffic light %h adjusted - removed invalid controller '%d'",
                    obj->objId, l->ctrlId);
            l->ctrlId = -1;
        }
    }
    // Done before placing, and even if placing fails, so the indices in the signs and lights agree
    // with the list.
    roadResortMountParts(m);
    double dir[2];
    if (placeBase(road, m, dir) != 0) {
        if (warn) warnInvalid(road, m);
        return -1;
    }
    // The mount becomes valid with its base point only; its parts keep the invalid state set
    // above.
    if (m->kind >= ROAD_nMountKinds) {
        roadObjectSetValid(e);
        return 0;
    }
    if (m->kind == ROAD_MOUNT_SIGN) {
        // The one sign takes the mount's place; a light or a second part leaves it invalid.
        if (m->nParts != 1 || m->parts[0].kind != ROAD_MOUNTPART_SIGN || !m->parts[0].obj) {
            if (warn) warnInvalid(road, m);
            return -1;
        }
        tRoadMountPart &p = m->parts[0];
        auto *s = reinterpret_cast<tRoadTrfSignPriv *>(p.obj);
        for (int i = 0; i < 3; i++) s->h.xyz[i] = m->h.xyz[i];
        s->dir[0] = dir[0], s->dir[1] = dir[1], s->dir[2] = 0;
        s->h.st[0] = m->h.st[0], s->h.st[1] = m->h.st[1];
        s->h.item.s = s->h.item.sEnd = m->h.st[0];
        m->box[0] = p.hgt, m->box[1] = p.width, m->box[2] = 0;
        roadObjectSetValid(e);
        return 0;
    }
    // A direction with no horizontal share has no usable heading; 0 is taken instead of an angle
    // made from rounding noise.
    const double psi0 = std::fabs(dir[0]) <= Eps && std::fabs(dir[1]) <= Eps ? 0 : std::atan2(dir[1], dir[0]);
    // Reset on each update, since an earlier one may have left -1 before latRef was changed.
    m->side = 1;
    switch (m->kind) {
    case ROAD_MOUNT_PLAIN:
        // Yaw, pitch and roll of the mount are left out for this kind, here and in the rotation
        // below.
        m->heading = psi0;
        m->box[0] = m->box[1] = m->box[2] = 0;
        break;
    case ROAD_MOUNT_POLE1:
    case ROAD_MOUNT_POLE2:
    case ROAD_MOUNT_POLE3:
        m->heading = psi0 + m->yaw;
        m->box[0] = 0.04, m->box[1] = 0, m->box[2] = m->height;
        break;
    case ROAD_MOUNT_POLE5:
        m->heading = psi0 + m->yaw;
        m->box[0] = 0.08, m->box[1] = 0, m->box[2] = m->height;
        break;
    default: // gantries
        m->heading = psi0 + m->yaw;
        m->box[0] = m->kind <= ROAD_MOUNT_GANTRY7 ? 0.3 : 0.08;
        m->box[1] = m->width, m->box[2] = m->height;
        if (m->h.latRef >= 1) {
            // Adds or takes half a turn, whichever keeps the heading small: 1.0 becomes 4.14, 4.0
            // becomes 0.86. The side of -1 then offsets this turn when the parts are placed.
            m->heading = m->heading > M_PI + Eps ? m->heading - M_PI : m->heading + M_PI;
            m->side = -1;
        }
        break;
    }
    if (m->kind == ROAD_MOUNT_PLAIN)
        roadSORotation(m->heading, 0, 0, m->R);
    else
        roadSORotation(m->heading, m->pitch, m->roll, m->R);
    // May be null; placePart then gives the parts the mount's s and t.
    const tRoadRefLinePriv *line = roadRefLineGet(road, m->h.carrierId);
    for (int i = 0; i < m->nParts; i++) {
        tRoadMountPart &p = m->parts[i];
        if (!p.obj) continue;
        placePart(road, m, p, line);
        if (tRoadObjEntry *pe = roadGetObjEntry(road, p.obj->objId)) {
            roadObjectSetValid(pe);
            roadUpdateObjectUpdated(road, pe);
        }
    }
    roadObjectSetValid(e);
    roadUpdateObjectUpdated(road, e);
    return 0;
}

// ---- records ----

int RoadGetMountObj(tRoadInst *road, int mountId, tRoadMountObj *rec)
{
    // A null record gives the same error as a wrong id. Once this is passed, roadMountOf finds the
    // mount.
    if (roadCheckObjId(road, "getting mount object", mountId, ROAD_OT_MOUNT) != 0 || !rec) return ROAD_ERR_OBJID;
    const tRoadMountPriv *m = roadMountOf(road, mountId);
    rec->x = m->h.xyz[0], rec->y = m->h.xyz[1], rec->z = m->h.xyz[2];
    for (int i = 0; i < 3; i++) rec->box[i] = m->box[i];
    rec->heading = roadSODeg(m->heading);
    // For a gantry turned round, the half turn is still contained in this heading.
    rec->carrierHeading = roadSODeg(m->heading - m->yaw);
    rec->kind = m->kind;
    // The other fields are filled in for an invalid mount too, so callers must look at this one
    // first.
    rec->valid = roadObjIdIsValid(road, mountId);
    return 0;
}

int roadMountPartPos(tRoadInst *, const tRoadSOHead *obj, const tRoadMountPriv *m, int index, int orient,
                     tRoadSensorObjPos *pos)
{
    if (!m || index < 0 || index >= m->nParts) return -1;
    const tRoadMountPart &p = m->parts[index];
    // The same case in which placePart used the half-turned frame: orient 1, or -1 on a gantry
    // that is turned round.
    const bool turned = m->kind > 5 && m->h.latRef > 0 ? orient == -1 : orient == 1;
    pos->mountId = m->h.objId;
    // Brings the offset back into the mount's own axes: (0.3, -4.5) of a turned part becomes
    // (-0.3, 4.5). The height is not affected by a turn about z.
    pos->local[0] = turned ? -p.local[0] : p.local[0];
    pos->local[1] = turned ? -p.local[1] : p.local[1];
    pos->local[2] = p.local[2];
    pos->localRPY[0] = roadSODeg(p.roll);
    pos->localRPY[1] = roadSODeg(p.pitch);
    // The sum is not reduced to one turn: a part yaw of 200 gives 380 when turned.
    pos->localRPY[2] = roadSODeg(p.yaw) + (turned ? 180.0 : 0.0);
    // The world angles already contain the half turn, so nothing is added here.
    pos->rpy[0] = roadSODeg(p.wRoll), pos->rpy[1] = roadSODeg(p.wPitch), pos->rpy[2] = roadSODeg(p.wYaw);
    const double *dir = obj->type == ROAD_OT_TRFSIGN ? reinterpret_cast<const tRoadTrfSignPriv *>(obj)->dir
                                                     : reinterpret_cast<const tRoadTrfLightPriv *>(obj)->dir;
    for (int i = 0; i < 3; i++) pos->xyz[i] = obj->xyz[i], pos->dir[i] = dir[i];
    return 0;
}

// ---- display positions ----

void roadGetMountRotPosition(tRoadInst *, const tRoadMountPriv *m, double xy[2], double *heading, int poleHead)
{
    xy[0] = m->h.xyz[0], xy[1] = m->h.xyz[1];
    *heading = m->heading;
    if (!poleHead) return;
    double dir, e;
    if (isGantry(m->kind)) {
        dir = m->heading;
        // Half the depth plus a fixed gap: a depth of 0.3 gives 0.525.
        e = m->box[0] * 0.5 + 0.375;
    } else {
        dir = m->heading - m->yaw;
        e = m->box[0] * 1.125 + 0.375;
        // Negating the distance and turning the direction cancel out for the position; only the
        // returned heading turns round.
        if (m->h.latRef >= 1) e = -e, dir += M_PI;
    }
    xy[0] += e * std::cos(dir), xy[1] += e * std::sin(dir);
    *heading = dir;
}

int roadGetMountPartRotPosition(tRoadInst *road, const tRoadMountPriv *m, int index, int orient, double xy[2],
                                double *heading)
{
    if (!m || index < 0 || index >= m->nParts) return -1;
    const tRoadMountPart &p = m->parts[index];
    double f, e, dir;
    if (isGantry(m->kind)) {
        double L, H;
        // The side passed in is the same product of orient and side that placePart uses; an empty
        // part is measured from the reference line.
        latRPosOnMount(road, m, orient * m->side, p.obj ? p.obj->latRef : ROAD_LATREF_REFLINE, &L, &H);
        const double a = orient * (m->h.latRef <= 0 ? 1 : -1);
        // Repeats the lateral offset of placePart, with the half turn expressed by the sign a;
        // pitch and roll are not considered.
        f = (p.lat - L) * a;
        e = (m->box[0] * 0.5 + 0.375) * a;
        dir = m->heading;
    } else {
        // The last part is the lowest, but only once roadResortMountParts has run.
        const double hLow = m->parts[m->nParts - 1].height;
        // Heights are laid out sideways, with the gaps above the lowest part stretched by 1.5:
        // heights 2 and 3 come out at 2 and 3.5. A latRef above 0 puts them on the other side.
        f = ((p.height - hLow) * 1.5 + hLow) * (m->h.latRef <= 0 ? -1 : 1) + orient * p.lat * std::cos(m->heading);
        e = (m->box[0] * 1.125 + 0.375) * orient;
        double yaw = std::fmod(roadSODeg(m->yaw), 360.0);
        // fmod can return a negative angle; -90 becomes 270, which the range test below needs.
        if (yaw < 0) yaw += 360.0;
        // From 90 to 270 degrees the mount faces against the carrier direction, so the offset
        // along that direction changes sign.
        if (yaw >= 90 - Eps && yaw <= 270 + Eps) e = -e;
        dir = m->heading - m->yaw;
    }
    const double c = std::cos(dir), s = std::sin(dir);
    // e runs along dir and f at right angles to its left.
    xy[0] = m->h.xyz[0] + e * c - f * s;
    xy[1] = m->h.xyz[1] + e * s + f * c;
    *heading = p.wYaw + M_PI;
    return 0;
}

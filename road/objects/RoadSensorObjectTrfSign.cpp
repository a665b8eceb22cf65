// Road traffic signs: the road's sign type table, the definition and copies of a sign with its
// supplementary signs and its part on the mount, the sensors' records of one sign, of all signs
// and of the signs along a route, and the nearest-40 list. One thread per instance; not per
// cycle.
#include "road/objects/RoadSensorObjectTrfSign.h"

#include "road/core/Road.h"
#include "road/geometry/RoadRefLine.h"
#include "road/network/RoadDrvPath.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadRoute.h"
#include "road/objects/RoadSensorObject_Internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Keeps traffic sign boards as parts on mounts and turns them into records for the sensors. Signs
// point into the road's hash table of sign names, which gives each name a small id. roadDefTrfSign
// registers the object, fills it through roadCpRoadTrfSign2TrfSign, hangs it on the mount and
// enters it in the item list that the line and route listings later walk. fillSign produces the
// flat records with fixed text buffers, whereas the records with string pointers carry fresh
// copies that the caller has to free.
const double Eps = 1e-9;

tRoadTrfSignType *findType(const tRoadInst *road, const char *name, unsigned hash)
{
    // Different names can share a bucket, so the full hash is compared first and strcmp decides
    // between equal hashes.
    auto *t = static_cast<tRoadTrfSignType *>(road->TrfSignTypes[hash % ROAD_TRFSIGN_nBuckets]);
    for (; t; t = t->next)
        if (t->hash == hash && strcmp(t->name, name) == 0) return t;
    return nullptr;
}

// The type entry of a name, made with the next id when it is new; NULL without memory.
tRoadTrfSignType *addTrfSignType(tRoadInst *road, const char *name)
{
    const unsigned hash = roadHashFcn(name);
    // A known name returns its existing entry, so signs of the same name share one pointer and one
    // id.
    if (tRoadTrfSignType *t = findType(road, name, hash)) return t;
    auto *t = static_cast<tRoadTrfSignType *>(calloc(1, sizeof(tRoadTrfSignType)));
    if (!t) return nullptr;
    t->name = roadStrDup(name, nullptr);
    if (!t->name) {
        free(t);
        return nullptr;
    }
    t->hash = hash;
    // Ids follow the order in which names are first used and restart at 0 once the table is
    // deleted, so 0 is a real type id and not a mark for "none".
    t->id = static_cast<short>(road->TrfSignTypeCount++);
    void *&head = road->TrfSignTypes[hash % ROAD_TRFSIGN_nBuckets];
    t->next = static_cast<tRoadTrfSignType *>(head);
    head = t;
    return t;
}

// An owned text replaced by a copy (NULL for NULL).
void replaceStr(char **dst, const char *src, const char *fallback = nullptr)
{
    // The old text is freed before src is copied, so src must not point into it. An empty src is
    // treated like NULL.
    free(*dst);
    *dst = roadStrDup(src && *src ? src : nullptr, fallback);
}

void freeSupp(tRoadSuppSignPriv *&p)
{
    // The pointer is taken by reference and cleared, so that s->supp[k] reads as absent
    // afterwards.
    if (!p) return;
    free(p->params);
    free(p->variant);
    free(p);
    p = nullptr;
}

void copyText(char *dst, const char *src, size_t size)
{
    // strncpy writes no terminator when src fills the space, so the last byte of dst must already
    // be 0; fillSign ensures this by clearing the whole record first. A name of 40 characters
    // arrives in name[32] as its first 31.
    if (src) strncpy(dst, src, size - 1);
}

void fillBlock(tRoadTrfSignBlock &b, const tRoadTrfSignType *type, const char *params, const float size[2])
{
    if (type) copyText(b.name, type->name, sizeof b.name), b.typeId = type->id;
    copyText(b.params, params, sizeof b.params);
    b.width = size[0];
    b.height = size[1];
}

double headingDeg(const double dir[3])
{
    // A direction of (-1, -1) gives -135 degrees and returns 225; a vertical or zero direction
    // returns 0.
    if (std::fabs(dir[0]) <= Eps && std::fabs(dir[1]) <= Eps) return 0;
    const double h = roadSODeg(std::atan2(dir[1], dir[0]));
    return h < 0 ? h + 360.0 : h;
}

// Appends a record to a list grown in steps of 8; false without memory.
bool append(tRoadTrfSignList *list, int &cap, const tRoadTrfSign &rec)
{
    if (list->n >= cap) {
        // The result goes into a temporary first, so after a failure list->signs still points to
        // the old block and RoadGetAllTrfSigns can free it. cap runs 0, 8, 16 and has to accompany
        // the same list through the whole listing.
        void *a = realloc(list->signs, size_t(cap + 8) * sizeof(tRoadTrfSign));
        if (!a) return false;
        list->signs = static_cast<tRoadTrfSign *>(a);
        cap += 8;
    }
    list->signs[list->n++] = rec;
    return true;
}

const tRoadItemList *signList(tRoadInst *road, int lineId)
{
    tRoadObjEntry *le = roadGetObjEntry(road, lineId);
    return le ? roadRefLineGetItemList(le, 3) : nullptr;
}

tRoadTrfSignPriv *signOfItem(tRoadInst *road, const tRoadItem *item)
{
    return roadTrfSignOf(road, item->ObjId);
}

void fillSign(tRoadInst *, const tRoadTrfSignPriv *s, tRoadTrfSign *rec)
{
    *rec = tRoadTrfSign{};
    rec->objId = s->h.objId;
    for (int i = 0; i < 3; i++) rec->xyz[i] = s->h.xyz[i], rec->dir[i] = s->dir[i];
    rec->hOnMount = s->mount ? s->h.xyz[2] - s->mount->h.xyz[2] : 0;
    rec->value = float(s->value);
    fillBlock(rec->main, s->type, s->params, s->size);
    // The cast keeps the flag in the low byte: a stored -1 reads 255 here, while
    // roadCpTrfSign2RoadTrfSign hands it back as -1.
    rec->main.flag = static_cast<unsigned char>(s->flag);
    // An absent supplementary sign leaves its block all zero; the empty name tells it apart, since
    // typeId 0 also belongs to a real type.
    for (int k = 0; k < 2; k++)
        if (const tRoadSuppSignPriv *p = s->supp[k]) fillBlock(rec->supp[k], p->type, p->params, p->size);
}

// The signs of a line of one kind in s order, stopping at the first outside the line.
bool listLine(tRoadInst *road, const tRoadRefLinePriv *line, tRoadTrfSignList *list, int &cap)
{
    const tRoadItemList *l = signList(road, line->id);
    // A line without an item list contributes nothing and still counts as success; false is
    // reserved for lack of memory.
    for (int i = 0; l && i < l->nItems; i++) {
        const tRoadItem *it = l->Item[i];
        if (it->s < -Eps || it->s > line->length + Eps) break;
        const tRoadTrfSignPriv *s = signOfItem(road, it);
        if (!s) continue;
        tRoadTrfSign rec;
        fillSign(road, s, &rec);
        if (!append(list, cap, rec)) return false;
    }
    return true;
}

bool listRoute(tRoadInst *road, const tRoadRoute *route, tRoadTrfSignList *list, int &cap)
{
    const tRoadDrvPath *dp = route->drvPath;
    for (int k = 0; dp && k < dp->count; k++) {
        const tRoadDrvPathElem &piece = dp->pieces[k];
        if (!piece.path) continue;
        const tRoadRefLinePriv *line = roadRefLineGet(road, piece.path->objId);
        const tRoadItemList *l = line ? signList(road, line->id) : nullptr;
        if (!l || l->nItems == 0) continue;
        const double a = piece.sRefIn, b = piece.sRefOut;
        // Compares the route's entry and exit on the line: in at 20 and out at 80 gives 1, in at
        // 100 and out at 40 gives -1, against the line's s.
        const int dir = b > a + Eps ? 1 : b < a - Eps ? -1 : 0;
        auto add = [&](const tRoadItem *it, double sRoute) {
            const tRoadTrfSignPriv *s = signOfItem(road, it);
            if (!s) return true;
            tRoadTrfSign rec;
            fillSign(road, s, &rec);
            rec.sRoute = sRoute;
            // On a piece travelled against s, the signs with orient -1 are the ones marked 1.
            rec.sameDir = dir == s->orient ? 1 : 0;
            return append(list, cap, rec);
        };
        // The list ascends in s, so it is walked from its end to deliver the signs in route order.
        // With a = 100, b = 40 and sStartRoute = 500, a sign at 120 is passed over, one at 70 gets
        // 530 and one at 30 ends the loop.
        if (dir == -1) {
            for (int i = l->nItems - 1; i >= 0; i--) {
                const double s = l->Item[i]->s;
                if (s > a + Eps) continue;
                if (s < b - Eps) break;
                if (!add(l->Item[i], piece.sStartRoute + (a - s))) return false;
            }
        } else {
            for (int i = 0; i < l->nItems; i++) {
                const double s = l->Item[i]->s;
                // Travelling with s, signs before the entry are skipped. With a = 20, b = 80 and
                // sStartRoute = 200, a sign at 50 gets 230 and one at 90 ends the loop.
                if (dir == 1 && s < a - Eps) continue;
                if (s < a - Eps || s > b + Eps) break;
                if (!add(l->Item[i], dir == 1 ? piece.sStartRoute + (s - a) : 0.0)) return false;
            }
        }
    }
    return true;
}

} // namespace

tRoadTrfSignPriv *roadTrfSignOf(tRoadInst *road, int id)
{
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    return e && e->Type == ROAD_OT_TRFSIGN ? static_cast<tRoadTrfSignPriv *>(e->Record) : nullptr;
}

// ---- type table ----

int RoadGetTrfSignTypeId(tRoadInst *road, const char *name)
{
    if (!road || !name) return -19;
    // Only looks the name up; unlike addTrfSignType it never creates an entry, so asking does not
    // use up an id.
    const tRoadTrfSignType *t = findType(road, name, roadHashFcn(name));
    return t ? t->id : -19;
}

void roadDeleteTrfSignTypeTable(tRoadInst *road)
{
    // Signs and their supplementary signs keep pointers to these entries and read names and ids
    // through them, so they must not be used once the table is gone.
    for (void *&head : road->TrfSignTypes) {
        auto *t = static_cast<tRoadTrfSignType *>(head);
        while (t) {
            tRoadTrfSignType *next = t->next;
            free(t->name);
            free(t);
            t = next;
        }
        head = nullptr;
    }
    road->TrfSignTypeCount = 0;
}

// ---- copies ----

void roadTrfSignPartSize(const tRoadTrfSignPriv *s, double *width, double *height)
{
    // The boards are stacked: the widest sets the width, and each counted supplementary sign adds
    // its height plus a gap of 0.02. A main board of 0.6 by 0.6 over one of 0.8 by 0.3 gives 0.8
    // by 0.92. Supplementary signs with dspRes 0 are left out.
    double w = s->dsp[0], h = s->dsp[1];
    for (const tRoadSuppSignPriv *p : s->supp) {
        if (!p || p->dspRes == 0) continue;
        w = std::max(w, double(p->dsp[0]));
        h += p->dsp[1] + 0.02;
    }
    *width = w;
    *height = h;
}

int roadCpRoadTrfSign2TrfSign(tRoadInst *road, tRoadTrfSignPriv *s, const tRoadSOTrfSign *r)
{
    // Tested before anything is changed, so a record without a name leaves the sign as it was.
    if (!r->name || !*r->name) return -19;
    tRoadTrfSignType *type = addTrfSignType(road, r->name);
    if (!type) return -19;
    s->type = type;
    replaceStr(&s->params, r->params);
    replaceStr(&s->variant, r->variant, "Default");
    s->flag = static_cast<signed char>(r->flag);
    s->size[0] = float(r->width), s->size[1] = float(r->height);
    // latPos is used twice: here as the sign's t, and below as the lateral position of its part.
    s->h.tGiven = r->latPos;
    s->h.latRef = r->latRef;
    s->value = r->value;
    s->orient = r->orientation > 0 ? 1 : -1;
    s->dspRes = RoadGetTrfSignDspList(type->name, s->variant, r->width, r->height, &s->dsp[0], &s->dsp[1]);
    for (int k = 0; k < 2; k++) {
        const tRoadSOSuppSign &q = r->supp[k];
        // A missing name takes an existing board away. A board that stays keeps its struct and has
        // its contents replaced.
        if (!q.name || !*q.name) {
            freeSupp(s->supp[k]);
            continue;
        }
        if (!s->supp[k]) s->supp[k] = static_cast<tRoadSuppSignPriv *>(calloc(1, sizeof(tRoadSuppSignPriv)));
        tRoadSuppSignPriv *p = s->supp[k];
        if (!p) return -19;
        p->type = addTrfSignType(road, q.name);
        if (!p->type) return -19;
        replaceStr(&p->params, q.params);
        replaceStr(&p->variant, q.variant, "Default");
        p->flag = static_cast<signed char>(q.flag);
        p->size[0] = float(q.width), p->size[1] = float(q.height);
        p->dspRes = RoadGetTrfSignDspList(p->type->name, p->variant, q.width, q.height, &p->dsp[0], &p->dsp[1]);
    }
    // Skipped while roadDefTrfSign is still building the sign: part is -1 then, and that function
    // fills the part itself.
    if (s->mount && s->part >= 0 && s->part < s->mount->nParts) {
        tRoadMountPart &p = s->mount->parts[s->part];
        p.width = r->partWidth, p.hgt = r->partHeight;
        // With a display result of 0 or more, the size of the stacked boards replaces the part
        // size given in the record.
        if (s->dspRes >= 0) roadTrfSignPartSize(s, &p.width, &p.hgt);
        p.height = r->heightOnMount, p.lat = r->latPos, p.fwd = r->fwdOffset;
        p.yaw = roadSORad(r->yaw), p.pitch = roadSORad(r->pitch), p.roll = roadSORad(r->roll);
    }
    replaceStr(&s->text, r->text);
    return 0;
}

int roadCpTrfSign2RoadTrfSign(tRoadInst *, const tRoadTrfSignPriv *s, tRoadSOTrfSign *r)
{
    // Returns before r is touched. Past this point r is overwritten without freeing, so it must
    // not still own strings; the copies made here are released with roadFreeTrfSignContent.
    if (!s->type) return -19;
    *r = tRoadSOTrfSign{};
    r->name = roadStrDup(s->type->name, nullptr);
    r->params = roadStrDup(s->params, nullptr);
    r->variant = roadStrDup(s->variant, nullptr);
    r->flag = s->flag;
    r->width = s->size[0], r->height = s->size[1];
    for (int k = 0; k < 2; k++) {
        const tRoadSuppSignPriv *p = s->supp[k];
        if (!p) continue;
        tRoadSOSuppSign &q = r->supp[k];
        q.name = roadStrDup(p->type ? p->type->name : nullptr, nullptr);
        q.params = roadStrDup(p->params, nullptr);
        q.variant = roadStrDup(p->variant, nullptr);
        q.flag = p->flag;
        q.width = p->size[0], q.height = p->size[1];
    }
    r->orientation = s->orient;
    r->latRef = s->h.latRef;
    r->value = s->value;
    if (s->mount && s->part >= 0 && s->part < s->mount->nParts) {
        const tRoadMountPart &p = s->mount->parts[s->part];
        r->heightOnMount = p.height, r->latPos = p.lat, r->fwdOffset = p.fwd;
        r->yaw = roadSODeg(p.yaw), r->pitch = roadSODeg(p.pitch), r->roll = roadSODeg(p.roll);
        r->partWidth = p.width, r->partHeight = p.hgt;
    }
    r->text = roadStrDup(s->text, nullptr);
    return 0;
}

void roadFreeTrfSignContent(tRoadSOTrfSign *r)
{
    if (!r) return;
    // Each pointer is cleared as it is freed, so a second call on the same record frees nothing
    // twice.
    for (char **p : {&r->name, &r->params, &r->variant, &r->text, &r->supp[0].name, &r->supp[0].params,
                     &r->supp[0].variant, &r->supp[1].name, &r->supp[1].params, &r->supp[1].variant}) {
        free(*p);
        *p = nullptr;
    }
}

// ---- definition and deletion ----

namespace {

void freeSign(tRoadTrfSignPriv *s)
{
    // type is not freed here, because the entry belongs to the road's table and other signs may
    // share it.
    free(s->params);
    free(s->variant);
    free(s->text);
    freeSupp(s->supp[0]);
    freeSupp(s->supp[1]);
    free(s);
}

} // namespace

int roadDefTrfSign(tRoadInst *road, tRoadObjEntry *mountEntry, const tRoadSOTrfSign *rec, int wantedId)
{
    tRoadMountPriv *m = roadMountOf(road, mountEntry->Id);
    if (!m || !roadRefLineGetItemList(mountEntry, 3)) return -1;
    auto *s = static_cast<tRoadTrfSignPriv *>(calloc(1, sizeof(tRoadTrfSignPriv)));
    if (!s) return -1;
    roadSOHeadInit(&s->h, ROAD_OT_TRFSIGN, mountEntry->Id, -1);
    // calloc leaves part at 0, which would be a valid index; -1 says that the sign has no part
    // yet.
    s->part = -1;
    const int id = roadAddObject(road, mountEntry->Id, ROAD_OT_TRFSIGN, s, wantedId);
    if (id < 0) {
        free(s);
        return -1;
    }
    s->h.objId = id;
    // The id is already registered, so the object entry is removed before the sign is freed.
    // freeSign also releases whatever strings were copied before the failure.
    if (roadCpRoadTrfSign2TrfSign(road, s, rec) != 0) {
        roadDeleteObject(road, id);
        freeSign(s);
        return -1;
    }
    roadObjIdSetInvalid(road, id);
    tRoadMountPart p{};
    p.kind = ROAD_MOUNTPART_SIGN;
    p.height = rec->heightOnMount, p.lat = rec->latPos, p.fwd = rec->fwdOffset;
    p.yaw = roadSORad(rec->yaw), p.pitch = roadSORad(rec->pitch), p.roll = roadSORad(rec->roll);
    p.width = rec->partWidth, p.hgt = rec->partHeight;
    // The mount now refers to the sign's head, which is why the last failure path below removes
    // the part before it frees the sign.
    p.obj = &s->h;
    const int index = roadMountAddPart(road, m, &p);
    if (index < 0) {
        roadDeleteObject(road, id);
        freeSign(s);
        return -1;
    }
    s->mount = m;
    s->part = index;
    roadUpdateMount(road, m, 0);
    if (roadSOItemListAdd(road, mountEntry, &s->h) != 0) {
        roadMountRemovePart(m, s->part);
        roadDeleteObject(road, id);
        freeSign(s);
        return -1;
    }
    return id;
}

void roadDeleteTrfSignRec(tRoadInst *road, tRoadTrfSignPriv *s)
{
    if (!s) return;
    if (s->mount && roadMountOf(road, s->mount->h.objId) == s->mount) {
        roadMountRemovePart(s->mount, s->part);
        roadUpdateSet(road, s->mount->h.objId);
    }
    // The list and object table are cleared through s->h, so the sign's memory has to go last.
    roadSOItemListRemove(road, &s->h);
    roadDeleteObject(road, s->h.objId);
    freeSign(s);
}

// ---- records ----

int RoadGetTrfSign(tRoadInst *road, int signId, tRoadTrfSign *rec)
{
    if (roadCheckObjId(road, "get traffic sign object", signId, ROAD_OT_TRFSIGN) != 0 || !rec) return ROAD_ERR_OBJID;
    fillSign(road, roadTrfSignOf(road, signId), rec);
    return 0;
}

int RoadGetTrfSignObj(tRoadInst *road, int signId, tRoadTrfSignObj *rec)
{
    if (roadCheckObjId(road, "getting traffic sign object", signId, ROAD_OT_TRFSIGN) != 0 || !rec)
        return ROAD_ERR_OBJID;
    // The record is cleared next without freeing its old strings, so call RoadFreeTrfSignObj
    // before reusing one.
    const tRoadTrfSignPriv *s = roadTrfSignOf(road, signId);
    *rec = tRoadTrfSignObj{};
    rec->x = s->h.xyz[0], rec->y = s->h.xyz[1];
    rec->z = s->mount ? s->h.xyz[2] - s->mount->h.xyz[2] : s->h.xyz[2];
    rec->heading = headingDeg(s->dir);
    rec->carrierHeading = s->mount ? roadSODeg(s->mount->heading - s->mount->yaw) : rec->heading;
    rec->main.name = roadStrDup(s->type ? s->type->name : nullptr, nullptr);
    rec->main.variant = roadStrDup(s->variant, nullptr);
    rec->main.size[0] = s->size[0], rec->main.size[1] = s->size[1];
    for (int k = 0; k < 2; k++) {
        const tRoadSuppSignPriv *p = s->supp[k];
        if (!p) continue;
        rec->supp[k].name = roadStrDup(p->type ? p->type->name : nullptr, nullptr);
        rec->supp[k].variant = roadStrDup(p->variant, nullptr);
        rec->supp[k].size[0] = p->size[0], rec->supp[k].size[1] = p->size[1];
    }
    rec->valid = roadObjIdIsValid(road, signId);
    return 0;
}

void RoadFreeTrfSignObj(tRoadTrfSignObj *rec)
{
    if (!rec) return;
    for (tRoadTrfSignObjBoard *b : {&rec->main, &rec->supp[0], &rec->supp[1]}) {
        free(b->name);
        free(b->variant);
        b->name = b->variant = nullptr;
    }
}

int RoadGetAllTrfSigns(tRoadInst *road, int objId, tRoadTrfSignList *list)
{
    if (!road) return ROAD_ERR_ROAD;
    if (!list) return ROAD_ERR_ARGUMENT;
    // Any earlier result is released here, so signs must be NULL or a heap block from a previous
    // call, not an uninitialised pointer.
    free(list->signs);
    list->signs = nullptr;
    list->n = 0;
    int cap = 0;
    bool ok = true;
    if (objId >= 0) {
        const tRoadRoute *route = RoadGetObjectType(road, objId) == ROAD_OT_ROUTE ? roadRouteOf(road, objId) : nullptr;
        if (!route) return -21;
        ok = listRoute(road, route, list, cap);
    } else {
        // One pass over the object table per kind puts the links' signs first, then the
        // junctions', then the global ones, whatever their ids.
        for (int kind : {ROAD_RL_LINK, ROAD_RL_JUNCTION, ROAD_RL_GLOBAL}) {
            int id = 0;
            for (tRoadObjEntry *e; ok && (e = roadObjTableNext(&road->Obj, &id)); id++) {
                if (e->Type != ROAD_OT_REFLINE) continue;
                const auto *line = static_cast<const tRoadRefLinePriv *>(e->Record);
                if (line && line->kind == kind) ok = listLine(road, line, list, cap);
            }
        }
    }
    // A partial list is discarded, so the memory error comes with signs NULL and n 0.
    if (!ok) {
        free(list->signs);
        list->signs = nullptr;
        list->n = 0;
        return ROAD_ERR_MEMORY;
    }
    return list->n;
}

double addTrfSign2List(tRoadInst *road, int signId, const double query[3], tRoadTrfSignNearList *list)
{
    const tRoadTrfSignPriv *s = roadTrfSignOf(road, signId);
    if (!s || !list || !query) return -1;
    tRoadTrfSign rec;
    fillSign(road, s, &rec);
    // The offset runs from the query point to the sign.
    for (int i = 0; i < 3; i++) rec.dxyz[i] = s->h.xyz[i] - query[i];
    rec.dist2 = rec.dxyz[0] * rec.dxyz[0] + rec.dxyz[1] * rec.dxyz[1] + rec.dxyz[2] * rec.dxyz[2];
    // The search moves past entries of equal distance, so ties stay in order of arrival. With 1,
    // 4, 9 in the list and a new 4, at becomes 2 and the 9 moves to index 3.
    int at = 0;
    while (at < list->n && list->sign[at].dist2 <= rec.dist2) at++;
    if (at >= ROAD_TRFSIGN_NEAREST) return rec.dist2; // farther than the 40th
    // In a full list last is 39, so the farthest sign drops out. Shifting starts at the end so
    // that no entry is overwritten before it has been moved.
    const int last = std::min(list->n, ROAD_TRFSIGN_NEAREST - 1);
    for (int i = last; i > at; i--) list->sign[i] = list->sign[i - 1];
    list->sign[at] = rec;
    if (list->n < ROAD_TRFSIGN_NEAREST) list->n++;
    // The distance is returned for signs that did not make the list too, so it does not tell
    // whether this one was entered.
    return rec.dist2;
}

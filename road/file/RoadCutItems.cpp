// Carrying what lies along a stretch across a cut: the node lists of lateral offsets and z
// profiles, and the roadside objects, markers and bumps of a reference line's item lists, each
// copied through its named-value form, the copies recorded as the originals' copy ids; the
// source's items beyond a split deleted, and the positions of the items that stay corrected.
// Editing only; one thread per road.
#include "road/file/RoadSplit.h"

#include "road/core/Road.h"
#include "road/core/RoadMaterial.h"
#include "road/core/RoadObject.h"
#include "road/core/RoadUpdate.h"
#include "road/file/RoadFile_Internal.h"
#include "road/file/RoadSCE.h"
#include "road/file/RoadSCEMaterial.h"
#include "road/geometry/RoadRefLine.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLateralOffset.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadNode1D.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadSupportPoint1D.h"
#include "road/network/RoadZProfile.h"
#include "road/objects/RoadBump.h"
#include "road/objects/RoadMarker.h"
#include "road/objects/RoadSensorObject.h"
#include "road/objects/RoadSensorObject_Internal.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double Eps = 1e-9;

bool fromStart(int lonRef)
{
    return lonRef == RLR_Node0 || lonRef == RLR_LinkNode0;
}

// ---- objects through their named-value form ----

// A copy of the object under parentId (parent2 as its kind's add takes it), recorded as the
// object's copy id; the new id or -1.
int copyObject(tRoadInst *road, int id, int parentId, int parent2)
{
    const int type = RoadGetObjectType(road, id);
    tRoadRec rec(type);
    if (!rec.R || RoadGetObjectSCE(road, id, type, rec.R, nullptr) != 0) return -1;
    const int copy = roadAddObjectSCE(road, parentId, parent2, type, rec.R, -1, -1, -1);
    if (copy >= 0) roadObjectSetCpyId(road, id, copy);
    return copy;
}

} // namespace

void roadSplitCopyMaterials(tRoadInst *road, int fromId, int toId, int nSlots)
{
    for (int slot = 0; slot < nSlots; slot++) {
        if (!roadGetSCEMat(road, fromId, slot, 0)) {
            tRoadMaterial m{};
            if (RoadObjectGetMaterial(road, fromId, slot, &m) == 0) {
                RoadObjectSetMaterial(road, toId, slot, &m);
                free(m.name);
            }
            continue;
        }
        tRoadRec rec(ROAD_SCE_MATERIAL);
        if (rec.R && RoadObjectGetMaterialSCE(road, fromId, slot, rec.R) == 0)
            RoadObjectSetMaterialSCE(road, toId, slot, rec.R);
    }
}

// ---- profiles ----

namespace {

// The parent of a copied item: the copy of what the item depends on, else the target line.
int copyParent(tRoadInst *road, int onId, const tRoadRefLinePriv *dst)
{
    const int c = onId >= 0 ? roadObjectGetCpyId(road, onId) : -1;
    return c >= 0 ? c : dst->id;
}

// One node as its owner's public add takes it (percent where the road's interface has it).
tRoadNode1D publicNode(tRoadInst *road, int ownerType, double s, int lonRef, double v, double g,
                       double p2, double p3, int kind)
{
    const double fv = roadNode1DPercentFactor(road, ownerType, 0),
                 fg = roadNode1DPercentFactor(road, ownerType, 1);
    return {s, roadIsUnset(v) ? v : v * fv, roadIsUnset(g) ? g : g * fg, p2, p3, lonRef, kind};
}

// The node at a cut: value and gradient of the piece p at distance d from its start, its kind;
// a user cubic keeps its shape through the coefficients re-expanded about the cut.
tRoadNode1D cutNode(const tRoadCubicPoly &p, double d, int kind, double s, int lonRef)
{
    tRoadNode1D n{s,
                  roadCubicPolyCalc(p, d),
                  roadCubicPolyDeriv(p, d),
                  ROAD_UNSET_VALUE,
                  ROAD_UNSET_VALUE,
                  lonRef,
                  kind};
    if (kind == RNI_Cubic) n.p2 = p.c + 3 * p.d * d, n.p3 = p.d;
    return n;
}

// What the profile cut rule needs of one profile.
struct tProfile {
    int objId = -1;                      // the profile object (80 .. 82, 103)
    int type = 0;                        // its type code
    tRoadNodeList *user = nullptr;       // the user's nodes
    const tRoadNodeList *eval = nullptr; // the pieces the road evaluates
    double length = 0;                   // of the carrier [m]
    double base = 0; // relative elevations: the height they are measured from [m]
};

int addNode(tRoadInst *road, const tProfile &p, tRoadNode1D n, int dependsOn)
{
    n = publicNode(road, p.type, n.s, n.lonRef, n.value, n.gradient, n.p2, n.p3, n.kind);
    if (p.type == ROAD_OT_NODE1DPROFILE)
        return roadAddNode1DProfileNode(road, p.objId, &n, dependsOn, -1);
    return p.type == ROAD_OT_LATOFFSET ? roadAddLatOffNode(road, p.objId, &n, dependsOn, -1)
                                       : roadAddZPNode(road, p.objId, &n, dependsOn, -1);
}

// The profile cut rule between two profiles of one kind. Values of the evaluated pieces less a
// profile's base are values of its user nodes (relative elevations: the line's start height).
void cutProfile(tRoadInst *road, const tProfile &src, const tProfile &dst, tRoadObjEntry *srcLine,
                double x, double a, double b, int mode)
{
    roadObjectSetCpyId(road, src.objId, dst.objId);
    tRoadNode1D at{};
    bool haveAt = false;
    if (mode == ROAD_CPY_SPLIT) {
        const int i = roadCalcNode1DList(src.eval, b, nullptr, nullptr);
        if (const tRoadNode1DPriv *n = roadNode1DAt(src.eval, i)) {
            at = cutNode(n->p, b - n->s, n->kind, 0, RLR_Node0);
            haveAt = true;
        }
    } else {
        for (int i = 0; i < dst.user->nElem; i++) {
            tRoadNode1DPriv *n = roadNode1DAt(dst.user, i);
            if (n->lonRef != RLR_Node0) n->sGiven += b + a - x;
        }
    }
    std::vector<int> moved;
    for (int i = 0; i < src.user->nElem; i++) {
        const tRoadNode1DPriv *n = roadNode1DAt(src.user, i);
        if (n->objId < 0 || n->dependsOn == ROAD_NODE_AUTO) continue;
        const int on = n->dependsOn;
        double p = n->s;
        if (on >= 0)
            p = roadGetSOnRefLine(road, ROAD_OT_NODE1D, srcLine, on, n->sGiven, n->lonRef, 0, 0);
        else if (!fromStart(n->lonRef))
            p = src.length - n->sGiven;
        if (mode == ROAD_CPY_SPLIT && p < b - Eps) continue;
        const int onType = on >= 0 ? RoadGetObjectType(road, on) : -1;
        const bool lineRef = on < 0 || onType == ROAD_OT_LINK || onType == ROAD_OT_REFLINE;
        double s = n->sGiven;
        if (fromStart(n->lonRef) && lineRef) s += mode == ROAD_CPY_SPLIT ? -b : b;
        const int lonRef = n->lonRef == RLR_LinkNode0   ? RLR_Node0
                           : n->lonRef == RLR_LinkNode1 ? RLR_Node1
                                                        : n->lonRef;
        const double v = roadIsUnset(n->value) ? n->value : n->value + src.base - dst.base;
        tRoadNode1D rec{s, v, n->gradient, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, lonRef, n->kind};
        if (n->kind == RNI_Cubic) rec.p2 = n->p.c, rec.p3 = n->p.d;
        const int c = addNode(road, dst, rec, on >= 0 ? roadObjectGetCpyId(road, on) : -1);
        if (c >= 0) roadObjectSetCpyId(road, n->objId, c);
        if (mode == ROAD_CPY_SPLIT) moved.push_back(n->objId);
    }
    for (int id : moved) RoadDeleteNode1D(road, id);
    if (mode != ROAD_CPY_SPLIT) return roadUpdateSet(road, dst.objId), void();
    // The part before the cut now ends at b: nodes measured from its end keep their place.
    for (int i = 0; i < src.user->nElem; i++) {
        tRoadNode1DPriv *n = roadNode1DAt(src.user, i);
        const int onType = n->dependsOn >= 0 ? RoadGetObjectType(road, n->dependsOn) : -1;
        if (n->objId >= 0 && !fromStart(n->lonRef) &&
            (n->dependsOn < 0 || onType == ROAD_OT_LINK || onType == ROAD_OT_REFLINE))
            n->sGiven -= src.length - b;
    }
    if (haveAt) {
        const double v = at.value;
        tRoadNode1D end = at;
        end.lonRef = RLR_Node1;
        end.value = v - src.base;
        addNode(road, src, end, -1);
        at.value = v - dst.base;
        addNode(road, dst, at, -1);
    }
    roadUpdateSet(road, src.objId);
    roadUpdateSet(road, dst.objId);
}

tRoadObjEntry *lineEntryOf(tRoadInst *road, const tRoadLinkRec *link)
{
    return roadGetObjEntry(road, roadLinkGetRefLineId(link));
}

} // namespace

int cpyAndCutLateralOffset(tRoadInst *road, int srcId, int dstId, double x, double a, double b,
                           int mode)
{
    tRoadObjEntry *se = roadGetObjEntry(road, srcId), *de = roadGetObjEntry(road, dstId);
    if (!se || !de) return -1;
    tRoadLateralOffsetPriv *so = nullptr, **dslot = nullptr;
    double length = 0;
    tRoadObjEntry *line = nullptr;
    if (se->Type == ROAD_OT_LINK) {
        auto *s = static_cast<tRoadLinkRec *>(se->Record),
             *d = static_cast<tRoadLinkRec *>(de->Record);
        so = s->lt ? s->lt->latOff : nullptr;
        dslot = d->lt ? &d->lt->latOff : nullptr;
        length = roadLinkGetLength(s);
        line = lineEntryOf(road, s);
    } else if (se->Type == ROAD_OT_LANESECTION) {
        auto *s = static_cast<tRoadLaneSectionPriv *>(se->Record),
             *d = static_cast<tRoadLaneSectionPriv *>(de->Record);
        so = s->latOff;
        dslot = &d->latOff;
        length = s->length;
        tRoadLinkRec *l = roadLinkOf(road, s->ownerId);
        line = l ? lineEntryOf(road, l) : nullptr;
    }
    if (!so || so->nodes.nElem == 0 || !dslot) return 0;
    if (!*dslot) {
        tRoadLateralOffset rec{0, nullptr};
        if (roadAddLatOff(road, dstId, &rec, -1) < 0 || !*dslot) return -1;
    }
    tProfile src, dst;
    src.objId = so->objId, src.type = ROAD_OT_LATOFFSET, src.user = &so->nodes,
    src.eval = &so->nodes;
    src.length = length;
    dst.objId = (*dslot)->objId, dst.type = ROAD_OT_LATOFFSET, dst.user = &(*dslot)->nodes;
    dst.eval = dst.user;
    cutProfile(road, src, dst, line, x, a, b, mode);
    return 0;
}

// The split target takes the source profile's settings and its last element at its end.
int roadSplitCutNodeProfile(tRoadInst *road, int srcId, int dstId, double x, double a, double b,
                            int mode)
{
    tRoadObjEntry *se = roadGetObjEntry(road, srcId), *de = roadGetObjEntry(road, dstId);
    tRoadNode1DProfilePriv *sp = roadNode1DProfileOf(se), *dp = roadNode1DProfileOf(de);
    if (!sp || !dp || !se->Parent) return -1;
    tProfile ps, pd;
    ps.objId = srcId, ps.type = ROAD_OT_NODE1DPROFILE, ps.user = &sp->nodes, ps.eval = &sp->nodes;
    ps.length = se->Parent->Type == ROAD_OT_REFLINE
                    ? static_cast<tRoadRefLinePriv *>(se->Parent->Record)->length
                    : x;
    pd.objId = dstId, pd.type = ROAD_OT_NODE1DPROFILE, pd.user = &dp->nodes, pd.eval = &dp->nodes;
    if (mode == ROAD_CPY_SPLIT) {
        dp->kind = sp->kind, dp->smoothing = sp->smoothing;
        dp->startValue = sp->startValue, dp->startGradient = sp->startGradient;
        dp->endValue = sp->endValue, dp->endGradient = sp->endGradient;
        if (sp->nodes.nElem > 0) {
            const tRoadNode1DPriv *last = roadNode1DAt(&sp->nodes, sp->nodes.nElem - 1);
            tRoadNode1D end{0,         last->p.a, last->p.b, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE,
                            RLR_Node1, last->kind};
            if (last->kind == RNI_Cubic) end.p2 = last->p.c, end.p3 = last->p.d;
            addNode(road, pd, end, -1);
        }
    }
    cutProfile(road, ps, pd, se->Parent, x, a, b, mode);
    return 0;
}

int cpyAndCutZProfile(tRoadInst *road, int index, tRoadLinkRec *src, tRoadLinkRec *dst, double x,
                      double a, double b, int mode)
{
    if (!src || !dst || index < 0 || index > 2) return 0;
    tRoadZProfilePriv &s = src->zp[index], &d = dst->zp[index];
    if (s.objId < 0) return 0;
    if (d.objId < 0 && roadInitZP(road, &d, dst->objId, index, ROAD_OT_ELEVATION + index, -1) != 0)
        return 0;
    tRoadObjEntry *sl = lineEntryOf(road, src), *dl = lineEntryOf(road, dst);
    const auto *sline = sl ? static_cast<const tRoadRefLinePriv *>(sl->Record) : nullptr;
    const auto *dline = dl ? static_cast<const tRoadRefLinePriv *>(dl->Record) : nullptr;
    if (!sline || !dline) return 0;
    tProfile ps, pd;
    ps.objId = s.objId, ps.type = ROAD_OT_ELEVATION + index, ps.user = &s.nodes,
    ps.eval = &s.evaluated;
    ps.length = roadLinkGetLength(src);
    pd.objId = d.objId, pd.type = ps.type, pd.user = &d.nodes, pd.eval = &d.evaluated;
    // Elevations relative to the line's start: each line starts at its own height.
    if (index == 0 && !s.absolute) ps.base = sline->start[2], pd.base = dline->start[2];
    if (mode == ROAD_CPY_SPLIT) {
        d.absolute = s.absolute;
        d.smoothing = s.smoothing;
        if (s.evaluated.nElem > 0) {
            const tRoadNode1DPriv *last = roadNode1DAt(&s.evaluated, s.evaluated.nElem - 1);
            tRoadNode1D end{
                0,         last->p.a - pd.base, last->p.b, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE,
                RLR_Node1, last->kind};
            if (last->kind == RNI_Cubic) end.p2 = last->p.c, end.p3 = last->p.d;
            addNode(road, pd, end, -1);
        }
    }
    cutProfile(road, ps, pd, sl, x, a, b, mode);
    return 0;
}

// ---- roadside objects, markers and bumps ----

namespace {

// Where an item keeps its positions as given and as computed.
struct tItemPos {
    double *s[2] = {nullptr, nullptr}; // start and end value as given
    int *ref[2] = {nullptr, nullptr};  // their longitudinal references
    int *on = nullptr;                 // the object they are measured on, -1 the line
    const tRoadItem *item = nullptr;   // computed start and end s on the line
    int type = 0;
};

bool posOf(tRoadInst *road, int id, tItemPos &p)
{
    tRoadObjEntry *e = roadGetObjEntry(road, id);
    if (!e || !e->Record) return false;
    p.type = e->Type;
    if (roadObjTypeIsMarker(e->Type)) {
        auto *m = static_cast<tRoadMarkerPriv *>(e->Record);
        p.s[0] = &m->sDef, p.s[1] = &m->s2Def, p.ref[0] = &m->lonRef, p.ref[1] = &m->lonRef2;
        p.on = &m->dependsOnObjId, p.item = &m->item;
    } else if (roadObjTypeIsBump(e->Type)) {
        tRoadBumpObj *b = roadBumpOf(e);
        if (!b) return false;
        p.s[0] = &b->s0, p.s[1] = &b->s1, p.ref[0] = &b->lonRef0, p.ref[1] = &b->lonRef1;
        p.on = &b->dependsOnObjId, p.item = &b->item;
    } else if (roadObjTypeIsSensorObj(e->Type)) {
        auto *h = static_cast<tRoadSOHead *>(e->Record);
        p.s[0] = &h->sGiven[0], p.s[1] = &h->sGiven[1], p.ref[0] = &h->lonRef[0],
        p.ref[1] = &h->lonRef[1];
        p.on = &h->dependsOnId, p.item = &h->item;
    } else {
        return false;
    }
    return true;
}

// The ids of an item list (the list changes while items are copied and deleted).
std::vector<int> idsOf(tRoadRefLinePriv *line, int list)
{
    std::vector<int> ids;
    if (!line || !line->itemLists) return ids;
    const tRoadItemList &l = line->itemLists[list];
    for (int i = 0; i < l.nItems; i++)
        if (l.Item[i]) ids.push_back(l.Item[i]->ObjId);
    return ids;
}

// Whether the item's positions are measured on the line itself (or its link).
bool onLine(tRoadInst *road, int on)
{
    if (on < 0) return true;
    const int t = RoadGetObjectType(road, on);
    return t == ROAD_OT_LINK || t == ROAD_OT_REFLINE;
}

// The length of the line and the s of its link's end node (the line's length for other lines).
double endNodeS(tRoadInst *road, const tRoadRefLinePriv *line)
{
    if (line->kind == ROAD_RL_LINK)
        if (const tRoadLinkRec *l = roadLinkOf(road, line->ownerId[0])) return l->node[1].s;
    return line->length;
}

// An item that stays on a line cut at b: positions measured from the end of what was cut keep
// their place.
void adaptPos(tRoadInst *road, tRoadRefLinePriv *line, int id, double b)
{
    tItemPos p;
    if (!posOf(road, id, p)) return;
    double e = 0, f = line->length, g = endNodeS(road, line);
    if (!onLine(road, *p.on)) {
        tRoadObjEntry *le = roadGetObjEntry(road, line->id);
        e = std::max(0.0, roadGetSOnRefLine(road, p.type, le, *p.on, 0, RLR_Node0, 1, 0));
        f = roadGetSOnRefLine(road, p.type, le, *p.on, 0, RLR_Node1, 1, 0);
        if (f < 0) f = line->length;
        g = roadGetSOnRefLine(road, p.type, le, *p.on, 0, RLR_Node1, 2, 0);
        if (g < 0) g = endNodeS(road, line);
    }
    if (!(e <= b + Eps && b <= f + Eps)) return;
    for (int k = 0; k < 2; k++) {
        if (*p.ref[k] == RLR_Node1)
            *p.s[k] += b - f;
        else if (*p.ref[k] == RLR_LinkNode1)
            *p.s[k] += b - g;
    }
    roadUpdateSet(road, id);
}

// A copied item's positions: measured from the start they move by the cut (split: -b, merge:
// +b); measured from the end they stay.
void convertPos(tRoadInst *road, int fromId, int toId, double b, int mode)
{
    tItemPos p, q;
    if (!posOf(road, fromId, p) || !posOf(road, toId, q)) return;
    const bool shift = onLine(road, *p.on);
    for (int k = 0; k < 2; k++) {
        *q.ref[k] = *p.ref[k];
        *q.s[k] = *p.s[k];
        if (shift && fromStart(*p.ref[k])) *q.s[k] += mode == ROAD_CPY_SPLIT ? -b : b;
    }
    roadUpdateSet(road, toId);
}

void setPos(tRoadInst *road, int id, int k, double s, int lonRef)
{
    tItemPos p;
    if (!posOf(road, id, p)) return;
    *p.s[k] = s, *p.ref[k] = lonRef;
    roadUpdateSet(road, id);
}

int copyItem(tRoadInst *road, int id, const tRoadRefLinePriv *dst, double b, int mode,
             int nMaterials)
{
    tItemPos p;
    if (!posOf(road, id, p)) return -1;
    const int c = copyObject(road, id, copyParent(road, *p.on, dst), 0);
    if (c < 0) return -1;
    convertPos(road, id, c, b, mode);
    if (nMaterials > 0) roadSplitCopyMaterials(road, id, c, nMaterials);
    return c;
}

// A ranged item across the cut: the copy from the new start, the source up to its new end.
void cutRanged(tRoadInst *road, tRoadRefLinePriv *src, int id, int copy, double b)
{
    if (copy >= 0) setPos(road, copy, 0, 0, RLR_Node0);
    adaptPos(road, src, id, b);
    setPos(road, id, 1, 0, RLR_Node1);
}

// The item lists of the sensor objects with two positions and the rule by which one stays.
enum { STAY_START = 0, STAY_END = 1, STAY_FORM = 2 };
struct tSOList {
    int list;
    int stay;
    int nMaterials;
};
const tSOList SOLists[] = {{6, STAY_FORM, 1},   {5, STAY_FORM, 2}, {11, STAY_START, 1},
                           {10, STAY_START, 1}, {14, STAY_END, 1}, {7, STAY_END, 0},
                           {9, STAY_END, 0},    {8, STAY_END, 0},  {12, STAY_END, 1},
                           {13, STAY_END, 1}};

} // namespace

void cpySensorObjects(tRoadInst *road, tRoadRefLinePriv *src, tRoadRefLinePriv *dst, double b,
                      int mode)
{
    if (!road || !src || !dst) return;
    const bool split = mode == ROAD_CPY_SPLIT;
    // Mounts, with the signs and lights hung on them.
    for (int id : idsOf(src, 2)) {
        tItemPos p;
        if (!posOf(road, id, p)) continue;
        if (split && p.item->s < b - Eps) {
            adaptPos(road, src, id, b);
            continue;
        }
        const int m = copyItem(road, id, dst, b, mode, 0);
        if (m < 0) continue;
        int *parts = nullptr;
        const int n = RoadGetMountPartObjIds(road, id, &parts);
        for (int i = 0; i < n; i++) copyObject(road, parts[i], m, 0);
        free(parts);
    }
    for (const tSOList &l : SOLists)
        for (int id : idsOf(src, l.list)) {
            tItemPos p;
            if (!posOf(road, id, p)) continue;
            const double s0 = p.item->s, s1 = p.item->sEnd;
            if (split) {
                bool stays;
                if (l.list == 8)
                    stays = s1 < b - Eps || (s1 <= b + Eps && std::fabs(s1 - s0) > Eps);
                else if (l.stay == STAY_START)
                    stays = s0 < b - Eps;
                else if (l.stay == STAY_END)
                    stays = s1 <= b + Eps;
                else
                    stays =
                        static_cast<tRoadSOLinePriv *>(roadGetObjEntry(road, id)->Record)->mode == 0
                            ? s1 <= b + Eps
                            : s0 < b - Eps;
                if (stays) {
                    adaptPos(road, src, id, b);
                    continue;
                }
                const bool crosses = s0 < b - Eps && l.stay != STAY_START;
                if (crosses && l.list == 8) {
                    // A repeated geometry object: the copy begins at its first repetition beyond
                    // the cut, unless none lies there.
                    const double d =
                        static_cast<tRoadGeometryPriv *>(roadGetObjEntry(road, id)->Record)
                            ->spacing;
                    if (std::fabs(d) <= Eps || s0 + d * std::floor((s1 - s0) / d) < b - Eps) {
                        cutRanged(road, src, id, -1, b);
                        continue;
                    }
                    const int c = copyItem(road, id, dst, b, mode, l.nMaterials);
                    if (c >= 0) setPos(road, c, 0, s0 - b + d * std::ceil((b - s0) / d), RLR_Node0);
                    adaptPos(road, src, id, b);
                    setPos(road, id, 1, 0, RLR_Node1);
                    continue;
                }
                const int c = copyItem(road, id, dst, b, mode, l.nMaterials);
                if (crosses) cutRanged(road, src, id, c, b);
                continue;
            }
            copyItem(road, id, dst, b, mode, l.nMaterials);
        }
}

namespace {

// The lane section of the link line's lane path that an item at s lies on (NULL for another
// reference), with the path's direction along the line.
const tRoadLaneSectionPriv *lanePathSection(tRoadInst *road, const tRoadRefLinePriv *line, int onId,
                                            double s, int *dir)
{
    if (onId < 0 || RoadGetObjectType(road, onId) != ROAD_OT_LANEPATH || line->kind != ROAD_RL_LINK)
        return nullptr;
    const tRoadPath *lp = RoadGetRoadPathByObjId(road, onId);
    if (!lp) return nullptr;
    *dir = lp->dirOnRef;
    double sLS = 0;
    return roadLaneTopologyGetLS(road, line->ownerId[0], s, &sLS);
}

// Whether a position with this reference is measured from the lane path's end at its section's
// start (its start for a path along the line).
bool fromSectionStart(int lonRef, int dir)
{
    return fromStart(lonRef) == (dir == 1);
}

} // namespace

void cpyMarkers(tRoadInst *road, tRoadRefLinePriv *src, tRoadRefLinePriv *dst, double b, int mode)
{
    if (!road || !src || !dst) return;
    for (int id : idsOf(src, ROAD_RL_ITEMS_MARKERS)) {
        tItemPos p;
        if (!posOf(road, id, p)) continue;
        int dir = 1;
        const tRoadLaneSectionPriv *ls = lanePathSection(road, src, *p.on, p.item->s, &dir);
        const double lsEnd = ls ? ls->s + roadLaneSectionGetLength(ls) : 0;
        if (mode == ROAD_CPY_SPLIT && p.item->s < b - Eps) {
            if (onLine(road, *p.on)) adaptPos(road, src, id, b);
            // A lane path of the cut section now ends at the cut: positions from that end move.
            if (ls && lsEnd > b + Eps) {
                for (int k = 0; k < 2; k++)
                    if (!fromSectionStart(*p.ref[k], dir)) *p.s[k] -= lsEnd - b;
                roadUpdateSet(road, id);
            }
            continue;
        }
        const int c = copyItem(road, id, dst, b, mode, 0);
        // The copy of a lane path of the cut section begins at the cut: positions from that
        // end move.
        tItemPos q;
        if (c < 0 || mode != ROAD_CPY_SPLIT || !ls || ls->s >= b - Eps || !posOf(road, c, q))
            continue;
        for (int k = 0; k < 2; k++)
            if (fromSectionStart(*p.ref[k], dir)) *q.s[k] -= b - ls->s;
        roadUpdateSet(road, c);
    }
}

void cpyBumps(tRoadInst *road, tRoadRefLinePriv *src, tRoadRefLinePriv *dst, double b, int mode)
{
    if (!road || !src || !dst) return;
    const bool split = mode == ROAD_CPY_SPLIT;
    for (int id : idsOf(src, ROAD_RL_ITEMS_BUMPS)) {
        tRoadBumpObj *bump = roadBumpOf(roadGetObjEntry(road, id));
        if (!bump) continue;
        const bool point =
            bump->kind == RBT_Beam || bump->kind == RBT_Cone || bump->kind == RBT_Mesh;
        const double s0 = point ? bump->sRef : bump->item.s, s1 = bump->item.sEnd;
        if (split) {
            // A free raised profile wholly before the cut stays as it is, like every other.
            const bool stays = point ? s0 < b - Eps : s1 <= b + Eps;
            if (stays) {
                adaptPos(road, src, id, b);
                continue;
            }
        }
        if (bump->type == ROAD_OT_BUMP_OPENCRG) continue;
        const bool crosses = split && !point && s0 < b - Eps;
        if (crosses && bump->kind == RBT_RaisedProfile) {
            adaptPos(road, src, id, b);
            setPos(road, id, 1, 0, RLR_Node1);
            continue;
        }
        const int nMat = bump->type == ROAD_OT_BUMP_RAISEDPROFILE ? 4 : 1;
        const int c = copyItem(road, id, dst, b, mode, nMat);
        if (c >= 0 && bump->type == ROAD_OT_BUMP_RAISEDPROFILE) {
            const double at = split ? std::max(0.0, b - s0) : 0.0;
            const double len = RoadGetBumpLength(road, id);
            for (int slot = 0; slot < 3; slot++) {
                const int sp = RoadBumpGetSupportPoint1DProfile(road, id, slot);
                int cp = RoadBumpGetSupportPoint1DProfile(road, c, slot);
                if (sp >= 0 && cp < 0) {
                    tRoadSupportPoint1DProfile rec{};
                    RoadGetSupportPoint1DProfile(road, sp, &rec);
                    cp = RoadAddSupportPoint1DProfile(road, c, slot, &rec);
                }
                if (sp >= 0 && cp >= 0) cpyAndCutSupportPoint1DProfile(road, sp, cp, len - at, at);
            }
        }
        if (crosses) cutRanged(road, src, id, c, b);
    }
}

void cutSOMBs(tRoadInst *road, tRoadRefLinePriv *line, double b)
{
    if (!road || !line) return;
    const auto startOf = [&](int id) {
        tItemPos p;
        return posOf(road, id, p) ? p.item->s : -1e300;
    };
    for (int id : idsOf(line, 2))
        if (startOf(id) >= b - Eps) RoadDeleteSensorObject(road, id);
    for (int list : {6, 5, 7, 8, 9, 10, 11, 12, 13, 14})
        for (int id : idsOf(line, list))
            if (startOf(id) >= b - Eps) RoadDeleteSensorObject(road, id);
    for (int id : idsOf(line, ROAD_RL_ITEMS_MARKERS))
        if (startOf(id) >= b - Eps) RoadDeleteMarker(road, id);
    for (int id : idsOf(line, ROAD_RL_ITEMS_BUMPS)) {
        const tRoadBumpObj *bump = roadBumpOf(roadGetObjEntry(road, id));
        if (!bump) continue;
        const bool point =
            bump->kind == RBT_Beam || bump->kind == RBT_Cone || bump->kind == RBT_Mesh;
        if ((point ? bump->sRef : bump->item.s) >= b - Eps) RoadDeleteBump(road, id);
    }
}

void adaptSOMBs(tRoadInst *road, tRoadRefLinePriv *src, tRoadRefLinePriv *dst, double diff)
{
    if (!road || !src || !dst) return;
    const double A = src->length + diff,
                 B = (src->kind == ROAD_RL_LINK ? endNodeS(road, src) : src->length) + diff;
    for (int list = 0; list < ROAD_RL_nItemLists; list++) {
        if (list == 3 || list == 4) continue; // signs and lights move with their mounts
        for (int id : idsOf(dst, list)) {
            tItemPos p;
            if (!posOf(road, id, p)) continue;
            const bool free = *p.on < 0 || (list == ROAD_RL_ITEMS_MARKERS &&
                                            RoadGetObjectType(road, *p.on) == ROAD_OT_LINK);
            if (!free) continue;
            for (int k = 0; k < 2; k++) {
                if (*p.ref[k] == RLR_Node1)
                    *p.s[k] += A;
                else if (*p.ref[k] == RLR_LinkNode1)
                    *p.s[k] += B;
            }
            roadUpdateSet(road, id);
        }
    }
}

void cpyAndCutSupportPoint1DProfile(tRoadInst *road, int srcId, int dstId, double a, double b)
{
    tRoadObjEntry *se = roadGetObjEntry(road, srcId), *de = roadGetObjEntry(road, dstId);
    if (!se || !de || se->Type != ROAD_OT_SP1DPROFILE || de->Type != ROAD_OT_SP1DPROFILE) return;
    auto *sp = static_cast<tRoadSupportPoint1DProfilePriv *>(se->Record);
    roadObjectSetCpyId(road, srcId, dstId);
    const auto pointAt = [&](int i) {
        return reinterpret_cast<tRoadSupportPoint1DPriv *>(sp->points.Elem[i]);
    };
    // The piece that holds b and the point record of the profile's value there: for a user cubic
    // its coefficients re-expanded about b, so that both sides keep its shape.
    const auto cutPoint = [&](const tRoadSupportPoint1DPriv *q, double d, int lonRef) {
        tRoadSupportPoint1D r{0,
                              lonRef,
                              roadCubicPolyCalc(q->p, d),
                              roadCubicPolyDeriv(q->p, d),
                              ROAD_UNSET_VALUE,
                              ROAD_UNSET_VALUE,
                              q->kind};
        if (q->kind == ROAD_SP1D_POLYNOM) r.coef2 = q->p.c + 3 * q->p.d * d, r.coef3 = q->p.d;
        return r;
    };
    int k = -1;
    for (int i = 0; i < sp->points.nElem; i++)
        if (pointAt(i)->s0 <= b + Eps) k = i;
    if (k < 0) return;
    tRoadSupportPoint1D atEnd = cutPoint(pointAt(k), b - pointAt(k)->s0, RLR_Node1);
    const tRoadSupportPoint1D atStart = cutPoint(pointAt(k), b - pointAt(k)->s0, RLR_Node0);
    if (k > 0 && std::fabs(pointAt(k)->s0 - b) <= Eps) {
        const tRoadSupportPoint1DPriv *prev = pointAt(k - 1);
        atEnd = cutPoint(prev, prev->length, RLR_Node1);
        atEnd.kind = pointAt(k)->kind;
        RoadDeleteSupportPoint1D(road, pointAt(k)->id);
    }
    std::vector<int> moved;
    for (int i = 0; i < sp->points.nElem; i++) {
        tRoadSupportPoint1DPriv *q = pointAt(i);
        if (q->s0 > b + Eps) {
            tRoadSupportPoint1D r{fromStart(q->lonRef) ? q->offset - b : q->offset,
                                  fromStart(q->lonRef) ? RLR_Node0 : RLR_Node1,
                                  q->value,
                                  q->gradient,
                                  q->coef2,
                                  q->coef3,
                                  q->kind};
            const int c = roadAddSupportPoint1D(
                road, dstId, &r, dstId >= 0 ? de->Parent ? de->Parent->Id : -1 : -1, -1);
            if (c >= 0) roadObjectSetCpyId(road, q->id, c);
            moved.push_back(q->id);
        } else if (!fromStart(q->lonRef)) {
            q->offset -= a;
        }
    }
    for (int id : moved) RoadDeleteSupportPoint1D(road, id);
    roadAddSupportPoint1D(road, srcId, &atEnd, se->Parent ? se->Parent->Id : -1, -1);
    roadAddSupportPoint1D(road, dstId, &atStart, de->Parent ? de->Parent->Id : -1, -1);
    roadUpdateSet(road, srcId);
    roadUpdateSet(road, dstId);
}

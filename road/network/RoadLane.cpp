// Road lane sections: adding a section at s (and, in the editor, copying its predecessor's lanes
// and splitting its lateral offset there), deleting one (its neighbour takes over its range),
// the update that rebuilds the lanes' width pieces and the section's piece list (lane centres,
// widths and borders as cubics), the piece look-up and the section queries of the public API.
// One thread per instance; the look-ups allocate nothing.
#include "road/network/RoadLane.h"

#include "road/core/Road.h"
#include "road/network/RoadJunction.h"
#include "road/core/RoadKind.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLateralOffset.h"
#include "road/network/RoadLink.h"
#include "road/geometry/RoadRefLine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const double Eps = 1e-9;

bool editorOnly(const tRoadInst *road)
{
    return (road->Mode & 0xa0005) == 0x4;
}

tRoadLanePiece *pieceAt(const tRoadNodeList *l, int i)
{
    return l && i >= 0 && i < l->nElem ? reinterpret_cast<tRoadLanePiece *>(l->Elem[i]) : nullptr;
}

void freePieceArrays(tRoadListElem *e)
{
    auto *p = reinterpret_cast<tRoadLanePiece *>(e);
    free(p->left);
    free(p->right);
    p->left = p->right = nullptr;
    p->nLeft = p->nRight = 0;
}

// The cubic with its origin moved from `from` to `to` (both on one axis).
tRoadCubicPoly movedTo(const tRoadCubicPoly &p, double from, double to)
{
    tRoadCubicPoly out;
    RoadMovePolynom(from - to, 0, &p, &out);
    return out;
}

tRoadCubicPoly add(const tRoadCubicPoly &a, const tRoadCubicPoly &b, double f = 1.0)
{
    return {a.a + f * b.a, a.b + f * b.b, a.c + f * b.c, a.d + f * b.d};
}

// The piece of a node list at s and its origin: the first from s on, the node at it kept.
struct tCursor {
    const tRoadNodeList *l = nullptr;
    int i = 0;
    bool active() const { return l && l->nElem > 0; }
    const tRoadNode1DPriv *node() const { return roadNode1DAt(l, i); }
    double nextStart() const { return i + 1 < l->nElem ? roadNode1DAt(l, i + 1)->s : 1e300; }
    void advanceTo(double m)
    {
        while (i + 1 < l->nElem && roadNode1DAt(l, i + 1)->s <= m + Eps) i++;
    }
};

} // namespace

double roadLaneSectionGetLength(const tRoadLaneSectionPriv *ls)
{
    return ls ? ls->length : -1.0;
}

tRoadLaneSectionPriv *roadLaneSectionOf(tRoadInst *road, int id)
{
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    return e && e->Type == ROAD_OT_LANESECTION ? static_cast<tRoadLaneSectionPriv *>(e->Record) : nullptr;
}

void roadLaneSectionFreePieces(tRoadInst *road, tRoadLaneSectionPriv *ls)
{
    roadListDeleteElementListDepr(road, &ls->pieces);
}

const tRoadLanePiece *roadLaneSectionGetLaneSub(const tRoadLaneSectionPriv *ls, double s, double *x)
{
    const tRoadNodeList *l = &ls->pieces;
    if (l->nElem == 0) return nullptr;
    if (std::fabs(s) <= Eps) {
        if (x) *x = 0;
        return pieceAt(l, 0);
    }
    if (std::fabs(s - ls->length) <= Eps) {
        const tRoadLanePiece *p = pieceAt(l, l->nElem >= 2 ? l->nElem - 2 : 0);
        if (x) *x = p->length;
        return p;
    }
    const int i = roadListGetIdDepr(l, s, -1, nullptr);
    if (i < 0) return nullptr;
    const tRoadLanePiece *p = pieceAt(l, i);
    if (x) *x = s - p->s;
    return p;
}

int roadLaneSectionGetBorderT(const tRoadLaneSectionPriv *ls, double s, int border, double *t, double *dt)
{
    double x;
    const tRoadLanePiece *p = ls && border >= 0 && border < ROAD_nBorders ? roadLaneSectionGetLaneSub(ls, s, &x) : nullptr;
    if (!p) return -1;
    if (t) *t = roadCubicPolyCalc(p->border[border], x);
    if (dt) *dt = roadCubicPolyDeriv(p->border[border], x);
    return 0;
}

int roadLaneSectionGetLanePathObjId(const tRoadLaneSectionPriv *ls, int latRef)
{
    const int side = latRef > 0 ? ROAD_SIDE_LEFT : ROAD_SIDE_RIGHT;
    const int i = std::abs(latRef) - 2;
    if (!ls || i < 0 || i >= ls->nLanes[side]) return -1;
    return ls->lanes[side][i]->lanePathId;
}

// ---- adding and deleting ----

namespace {

// The section whose start lies within 1e-9 of s, NULL when none.
tRoadLaneSectionPriv *sectionStartingAt(const tRoadLaneTopology *lt, double s)
{
    for (tRoadLaneSectionPriv *ls = lt->first; ls; ls = ls->next)
        if (std::fabs(ls->s - s) <= Eps) return ls;
    return nullptr;
}

// Fills a new section's side from its predecessor: every lane whose end width is not 0, with
// that end width as constant width.
void addLaneSectionCpyLanes(tRoadInst *road, tRoadLaneSectionPriv *from, tRoadLaneSectionPriv *to, int side,
                            int startFlag, int endFlag)
{
    for (int i = 0; i < from->nLanes[side]; i++) {
        const tRoadLanePriv *src = from->lanes[side][i];
        if (std::fabs(src->endWidth) <= Eps) continue;
        tRoadLane rec{src->endWidth, src->endWidth, src->widthKind, src->kind, {src->attr[0], src->attr[1], src->attr[2]},
                      0, nullptr};
        const int id = roadLaneSectionAddLane(road, to, to->nLanes[side], side, &rec, -1);
        if (id < 0) continue;
        if (startFlag) roadRedefineLaneARPs(road, 1, src->objId, id);
        if (endFlag) roadRedefineLaneARPs(road, 0, src->objId, id);
    }
}

// In the editor a new section splits its predecessor's own lateral offset at its start: the
// nodes behind the split move to an offset of the new section, both meet with the value and
// slope the offset had there.
void splitLateralOffset(tRoadInst *road, tRoadLaneSectionPriv *prev, tRoadLaneSectionPriv *ls)
{
    tRoadLateralOffsetPriv *off = prev->latOff;
    if (!off || off->nodes.nElem == 0) return;
    roadUpdate(road, 4);
    const double split = ls->s - prev->s;
    double v = 0, g = 0;
    if (roadCalcNode1DList(&off->nodes, split, &v, &g) < 0) return;
    std::vector<tRoadNode1D> moved{{0, v, g, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, RLR_Node0, RNI_Smooth}};
    for (int i = off->nodes.nElem - 1; i >= 0; i--) {
        const tRoadNode1DPriv *n = roadNode1DAt(&off->nodes, i);
        if (n->s <= split + Eps || n->dependsOn == ROAD_NODE_AUTO) continue;
        tRoadNode1D r{n->lonRef == RLR_Node0 ? n->sGiven - split : n->sGiven,
                      n->value,
                      n->gradient,
                      ROAD_UNSET_VALUE,
                      ROAD_UNSET_VALUE,
                      n->lonRef,
                      n->kind};
        if (n->kind == RNI_Cubic) r.value = n->p.a, r.gradient = n->p.b, r.p2 = n->p.c, r.p3 = n->p.d;
        moved.insert(moved.begin() + 1, r);
        roadListDeleteElementDepr(road, &off->nodes, i);
    }
    tRoadNode1DPriv close{};
    close.objId = -1;
    close.lonRef = RLR_Node1;
    close.value = v;
    close.gradient = g;
    close.kind = RNI_Smooth;
    close.dependsOn = -1;
    close.p = {v, g, 0, 0};
    roadNode1DListAppend(road, &off->nodes, &close, -1);
    tRoadLateralOffset rec{int(moved.size()), moved.data()};
    roadAddLatOff(road, ls->objId, &rec, -1);
    roadUpdateSet(road, off->objId);
}

} // namespace

int roadAddLaneSection(tRoadInst *road, int ownerId, const tRoadLaneSection *rec, int id)
{
    if (!rec || roadCheckObjId(road, "adding lanesection", ownerId, -1) != 0) return -1;
    double sFrom = 0, sTo = 0;
    tRoadLaneTopology *lt = roadLaneTopologyGet(road, ownerId, &sFrom, &sTo);
    if (!lt) return -1;
    const double L = roadLaneTopologyLength(lt), s = rec->s;
    if (s < -Eps)
        return roadLog(road, -15, ROAD_MSG_ERROR, "Adding lane section - s (%g) must be in the range [0.0 %g]", s, L), -1;
    if (tRoadLaneSectionPriv *there = sectionStartingAt(lt, s)) {
        if (id < 0 || id == there->objId) return there->objId;
        return roadLog(road, -15, ROAD_MSG_ERROR, "Adding lane section - invalid operation"), -1;
    }
    void *a = roadMemRecallocResize(lt->slots, &lt->nLS, &lt->slotCap, sizeof(tRoadLaneSectionPriv *));
    if (!a) return roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "Adding lane section - memory allocation failed"), -1;
    lt->slots = static_cast<tRoadLaneSectionPriv **>(a);
    auto *ls = static_cast<tRoadLaneSectionPriv *>(roadMemCalloc(1, sizeof(tRoadLaneSectionPriv)));
    if (!ls) {
        lt->nLS--;
        return roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "Adding lane section - memory allocation failed"), -1;
    }
    const int owner = lt->ownerId;
    const int got = roadAddObject(road, owner, ROAD_OT_LANESECTION, ls, id);
    if (got < 0) {
        free(ls);
        lt->nLS--;
        return roadLog(road, ROAD_ERR_OBJID, ROAD_MSG_ERROR, "Adding lane section - creating object failed"), -1;
    }
    int slot = 0;
    while (slot < lt->slotCap && lt->slots[slot]) slot++;
    lt->slots[slot] = ls;
    ls->slot = slot;
    ls->ownerId = owner;
    ls->ownerType = roadGetObjEntry(road, owner)->Type;
    ls->objId = got;
    ls->s = s;
    ls->pieces = tRoadNodeList{0, 0, 7, -1, nullptr};

    tRoadLaneSectionPriv *prev = nullptr;
    if (!lt->first) {
        lt->first = lt->last = ls;
        ls->length = L;
    } else {
        tRoadLaneSectionPriv *next = lt->first;
        while (next && next->s < s) next = next->next;
        prev = next ? next->prev : lt->last;
        ls->prev = prev;
        ls->next = next;
        if (prev)
            prev->next = ls;
        else
            lt->first = ls;
        if (next)
            next->prev = ls;
        else
            lt->last = ls;
        ls->length = (next ? next->s : L) - s;
        if (prev) prev->length = s - prev->s;
    }
    const bool startFlag = s < sFrom - Eps && s + ls->length >= sFrom;
    const bool endFlag = s <= sTo && (s + ls->length > sTo + Eps || std::fabs(s + ls->length - L) <= Eps);
    if (editorOnly(road) && lt->nLS > 1 && prev) {
        for (int side = 0; side < 2; side++) addLaneSectionCpyLanes(road, prev, ls, side, startFlag, endFlag);
        splitLateralOffset(road, prev, ls);
    }
    roadUpdateHandleLSAdd(road, got);
    roadUpdateSetDependenciesAdd(road, got);
    roadUpdateSet(road, got);
    if (prev) roadUpdateSet(road, prev->objId);
    roadUpdateSet(road, owner);
    return got;
}

void roadDeleteLaneSection(tRoadInst *road, tRoadLaneSectionPriv *ls)
{
    if (!ls) return;
    // The Virtual junctions on the link remember the sections at their ends until their next
    // update; a section that goes is forgotten there.
    if (tRoadLinkRec *link = ls->ownerType == ROAD_OT_LINK ? roadLinkOf(road, ls->ownerId) : nullptr)
        for (int i = 0; i < link->nVirJunc; i++)
            if (auto *r = static_cast<tRoadLinkVirJunc *>(link->virJunc[i])) {
                if (r->startLS == ls) r->startLS = nullptr;
                if (r->endLS == ls) r->endLS = nullptr;
            }
    tRoadLaneTopology *lt = roadLaneTopologyGet(road, ls->ownerId, nullptr, nullptr);
    if (lt) {
        const double L = roadLaneTopologyLength(lt);
        tRoadLaneSectionPriv *prev = ls->prev, *next = ls->next;
        if (prev && next) {
            prev->length += ls->length;
            prev->next = next;
            next->prev = prev;
        } else if (!prev && !next) {
            lt->first = lt->last = nullptr;
        } else if (!prev) { // the first of several: the next one starts at 0
            if (next->s > 0) next->length += next->s;
            next->s = 0;
            next->prev = nullptr;
            lt->first = next;
            roadUpdateHandleLSDelete(road, next->objId);
        } else { // the last of several
            prev->length = std::max(0.0, L - prev->s);
            prev->next = nullptr;
            lt->last = prev;
            roadUpdateHandleLSDelete(road, prev->objId);
        }
        if (ls->slot >= 0 && ls->slot < lt->slotCap && lt->slots[ls->slot] == ls) lt->slots[ls->slot] = nullptr;
        lt->nLS--;
    }
    if (ls->latOff) {
        roadDeleteLatOffRec(road, ls->latOff);
        ls->latOff = nullptr;
    }
    roadLaneSectionFreePieces(road, ls);
    deleteLSAllLanes(road, ls);
    roadDeleteObject(road, ls->objId);
    free(ls);
}

// ---- update ----

int roadUpdateLS(tRoadInst *road, tRoadLaneSectionPriv *ls)
{
    tRoadObjEntry *e = roadGetObjEntry(road, ls->objId);
    if (!e) return -72;
    roadUpdateObjectUpdated(road, e);
    roadObjectSetInvalid(e);
    const tRoadObjEntry *owner = roadGetObjEntry(road, ls->ownerId);
    tRoadLaneTopology *lt =
        owner && (owner->Type == ROAD_OT_LINK || owner->Type == ROAD_OT_JUNCTIONLINK)
            ? roadLaneTopologyGet(road, ls->ownerId, nullptr, nullptr)
            : nullptr;
    if (!lt || !lt->refLine) return -72;
    const double L = roadLaneTopologyLength(lt);
    if (L <= Eps) return -1;
    if (ls->s >= L - Eps)
        return roadLog(road, -15, ROAD_MSG_ERROR, "Lane section update - s (%g) must be in the range [0.0 %g]", ls->s, L);
    const double len = ls->length;
    tRoadObjEntry *line = roadGetObjEntry(road, lt->refLineId);

    // The lanes' width pieces over the section.
    for (int side = 0; side < 2; side++)
        for (int i = 0; i < ls->nLanes[side]; i++) {
            tRoadLanePriv *lane = ls->lanes[side][i];
            roadResortNode1DList(road, line, &lane->widths, len);
            roadUpdateNode1DList(road, &lane->widths, lane->widthKind, 0, 0, lane->startWidth, ROAD_UNSET_VALUE, 0, len,
                                 lane->endWidth, ROAD_UNSET_VALUE, 0);
            if (tRoadObjEntry *le = roadGetObjEntry(road, lane->objId)) roadUpdateObjectUpdated(road, le);
        }
    roadLaneSectionFreePieces(road, ls);
    if (ls->nLanes[0] + ls->nLanes[1] == 0) return 0;

    // The lateral offsets: the owner's (in owner s) and the section's own (in section s).
    tCursor own, sec;
    if (lt->latOff && lt->latOff->nodes.nElem > 0) {
        own.l = &lt->latOff->nodes;
        own.advanceTo(ls->s);
    }
    if (ls->latOff && ls->latOff->nodes.nElem > 0) {
        tRoadNodeList *l = &ls->latOff->nodes;
        roadResortNode1DList(road, line, l, len);
        roadUpdateNode1DList(road, l, RNI_Smooth, 0, 0, 0, ROAD_UNSET_VALUE, 0, len, 0, ROAD_UNSET_VALUE, 0);
        if (tRoadObjEntry *oe = roadGetObjEntry(road, ls->latOff->objId)) roadUpdateObjectUpdated(road, oe);
        sec.l = l;
    }
    std::vector<tCursor> width[2];
    for (int side = 0; side < 2; side++)
        for (int i = 0; i < ls->nLanes[side]; i++) width[side].push_back(tCursor{&ls->lanes[side][i]->widths, 0});

    // One piece from m to the next break of any of the lists, until the terminator at len.
    double m = 0;
    for (;;) {
        tRoadLanePiece piece{};
        piece.id = -1;
        tRoadCubicPoly centre{0, 0, 0, 0};
        if (sec.active()) centre = add(centre, movedTo(sec.node()->p, sec.node()->s, m));
        if (own.active()) centre = add(centre, movedTo(own.node()->p, own.node()->s - ls->s, m));
        piece.border[ROAD_BORDER_CENTER] = centre;
        bool ok = true;
        for (int side = 0; side < 2 && ok; side++) {
            const int n = ls->nLanes[side];
            auto *entries = n ? static_cast<tRoadLanePieceEntry *>(roadMemCalloc(n, sizeof(tRoadLanePieceEntry))) : nullptr;
            if (n && !entries) ok = false;
            for (int i = 0; ok && i < n; i++) {
                const tCursor &c = width[side][size_t(i)];
                entries[i].w = c.active() ? movedTo(c.node()->p, c.node()->s, m) : tRoadCubicPoly{0, 0, 0, 0};
            }
            (side == 0 ? piece.left : piece.right) = entries;
            (side == 0 ? piece.nLeft : piece.nRight) = n;
        }
        if (!ok || roadListAddElementDepr(road, &ls->pieces, m, reinterpret_cast<const tRoadListElem *>(&piece), -1) < 0) {
            free(piece.left);
            free(piece.right);
            return ROAD_ERR_MEMORY;
        }
        if (m >= len - Eps) break;
        double next = len;
        if (sec.active()) next = std::min(next, sec.nextStart());
        if (own.active()) next = std::min(next, own.nextStart() - ls->s);
        for (auto &side : width)
            for (const tCursor &c : side)
                if (c.active()) next = std::min(next, c.nextStart());
        if (next <= m + Eps) next = len; // no list breaks inside: the terminator follows
        m = next;
        if (sec.active()) sec.advanceTo(m);
        if (own.active()) own.advanceTo(m + ls->s);
        for (auto &side : width)
            for (tCursor &c : side)
                if (c.active()) c.advanceTo(m);
    }
    // The terminator holds the values and slopes at the section's end: those of the last piece
    // moved there, not of the lists' end nodes, which carry no slope of the stretch before them.
    if (ls->pieces.nElem >= 2) {
        const tRoadLanePiece *last = pieceAt(&ls->pieces, ls->pieces.nElem - 2);
        tRoadLanePiece *end = pieceAt(&ls->pieces, ls->pieces.nElem - 1);
        end->border[ROAD_BORDER_CENTER] = movedTo(last->border[ROAD_BORDER_CENTER], last->s, end->s);
        for (int i = 0; i < end->nLeft && i < last->nLeft; i++) end->left[i].w = movedTo(last->left[i].w, last->s, end->s);
        for (int i = 0; i < end->nRight && i < last->nRight; i++)
            end->right[i].w = movedTo(last->right[i].w, last->s, end->s);
    }

    // Lane centres and borders, side by side from the centre line outwards.
    for (int k = 0; k < ls->pieces.nElem; k++) {
        tRoadLanePiece *p = pieceAt(&ls->pieces, k);
        const tRoadCubicPoly centre = p->border[ROAD_BORDER_CENTER];
        for (int side = 0; side < 2; side++) {
            const double sigma = side == 0 ? 1.0 : -1.0;
            const int n = side == 0 ? p->nLeft : p->nRight;
            tRoadLanePieceEntry *en = side == 0 ? p->left : p->right;
            const bool roadside = n > 0 && ls->lanes[side][n - 1]->kind == ROAD_LANE_ROADSIDE;
            const int outer = roadside ? n - 2 : n - 1;
            for (int j = 0; j < n; j++)
                en[j].t = j == 0 ? add(centre, en[0].w, sigma * 0.5)
                                 : add(add(en[j - 1].t, en[j - 1].w, sigma * 0.5), en[j].w, sigma * 0.5);
            const tRoadCubicPoly border = outer >= 0 ? add(en[outer].t, en[outer].w, sigma * 0.5) : centre;
            p->border[side] = border;
            p->border[2 + side] = roadside ? add(border, en[n - 1].w, sigma) : border;
        }
        p->border[ROAD_BORDER_REFLINE] = {0, 0, 0, 0};
    }

    // Width extrema.
    for (int side = 0; side < 2; side++)
        for (int i = 0; i < ls->nLanes[side]; i++) {
            tRoadLanePriv *lane = ls->lanes[side][i];
            const bool rising = lane->endWidth - lane->startWidth > Eps;
            lane->minWidth = rising ? lane->startWidth : lane->endWidth;
            lane->maxWidth = rising ? lane->endWidth : lane->startWidth;
            if (lane->widths.nElem == 0) continue;
            for (int k = 0; k + 1 < ls->pieces.nElem; k++) {
                const tRoadLanePiece *p = pieceAt(&ls->pieces, k);
                const tRoadLanePieceEntry *en = side == 0 ? p->left : p->right;
                double lo, hi;
                RoadGetCubicPolynomExtrema(p->length, &en[i].w, &lo, &hi);
                if (lo < lane->minWidth - Eps) lane->minWidth = lo;
                if (hi > lane->maxWidth + Eps) lane->maxWidth = hi;
            }
        }
    roadObjectSetValid(e);
    return 0;
}

// ---- public API of sections ----

int RoadAddLaneSection(tRoadInst *road, int ownerId, const tRoadLaneSection *rec)
{
    return road ? roadAddLaneSection(road, ownerId, rec, -1) : -1;
}

int RoadGetLaneSection(tRoadInst *road, int id, tRoadLaneSection *rec)
{
    const int rc = roadCheckObjId(road, "getting lanesection", id, ROAD_OT_LANESECTION);
    if (rc != 0) return rc;
    if (rec) rec->s = roadLaneSectionOf(road, id)->s;
    return 0;
}

int RoadSetLaneSection(tRoadInst *road, int id, const tRoadLaneSection *rec)
{
    const int rc = roadCheckObjId(road, "setting lanesection", id, ROAD_OT_LANESECTION);
    if (rc != 0) return rc;
    tRoadLaneSectionPriv *ls = roadLaneSectionOf(road, id);
    tRoadLaneTopology *lt = roadLaneTopologyGet(road, id, nullptr, nullptr);
    if (!lt || !rec) return -1;
    const double s = rec->s, L = roadLaneTopologyLength(lt);
    const char *head = "Setting lane section (object %h) failed - s=%gm";
    if (!ls->prev) {
        if (s > Eps)
            return roadLog(road, -25, ROAD_MSG_ERROR,
                           "Setting lane section (object %h) failed - s=%gm is invalid for first lane section, must be s=0m",
                           id, s);
        roadUpdateSet(road, ls->ownerId);
        return 0;
    }
    (void)head;
    if (s < 0 || s <= ls->prev->s + Eps)
        return roadLog(road, -25, ROAD_MSG_ERROR, "Setting lane section (object %h) failed - s=%gm must be greater than %gm",
                       id, s, ls->prev->s);
    if (s >= L - Eps)
        return roadLog(road, -25, ROAD_MSG_ERROR,
                       "Setting lane section (object %h) failed - s=%gm must be less than the length of the link %gm", id,
                       s, L);
    if (ls->next && s > ls->next->s)
        return roadLog(road, -25, ROAD_MSG_ERROR,
                       "Setting lane section (object %h) failed - s=%gm must be less than start of the next lane section %gm",
                       id, s, ls->next->s);
    ls->s = s;
    roadUpdateSet(road, ls->ownerId);
    return 0;
}

int RoadDeleteLaneSection(tRoadInst *road, int id)
{
    const int rc = roadCheckObjId(road, "deleting lanesection", id, ROAD_OT_LANESECTION);
    if (rc != 0) return rc;
    tRoadLaneSectionPriv *ls = roadLaneSectionOf(road, id);
    if (!ls->prev && !ls->next)
        return roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                       "Deleting lane section failed - at least one lane section must exist");
    const int owner = ls->ownerId;
    roadDeleteLaneSection(road, ls);
    roadUpdateSet(road, owner);
    return 0;
}

int RoadCpyLSLanes(tRoadInst *road, int sourceId, int targetId)
{
    const char *msg = "cpy lanesection lanes";
    if (roadCheckObjId(road, msg, sourceId, ROAD_OT_LANESECTION) != 0 ||
        roadCheckObjId(road, msg, targetId, ROAD_OT_LANESECTION) != 0)
        return ROAD_ERR_OBJID;
    tRoadLaneSectionPriv *src = roadLaneSectionOf(road, sourceId), *dst = roadLaneSectionOf(road, targetId);
    const auto onlyRoadside = [&](int side) {
        return dst->nLanes[side] == 0 || (dst->nLanes[side] == 1 && dst->lanes[side][0]->kind == ROAD_LANE_ROADSIDE);
    };
    if (!onlyRoadside(0) || !onlyRoadside(1))
        return roadLog(road, -1, ROAD_MSG_ERROR, "cpy lanesection %d lanes - delete lanes of %d first: %d %d", sourceId,
                       targetId, dst->nLanes[1], dst->nLanes[0]),
               -1;
    if (dst->nLanes[1] == 1) {
        deleteLSAllLanes(road, dst);
        roadLaneSectionFreePieces(road, dst);
    }
    for (int side = 0; side < 2; side++)
        for (int i = 0; i < src->nLanes[side]; i++) {
            const tRoadLanePriv *l = src->lanes[side][i];
            double w0 = l->startWidth, w1 = l->endWidth;
            if (dst == src->prev) w0 = w1 = l->startWidth;
            if (dst == src->next) w0 = w1 = l->endWidth;
            tRoadLane rec{w0, w1, l->widthKind, l->kind, {l->attr[0], l->attr[1], l->attr[2]}, 0, nullptr};
            RoadAddLane(road, targetId, side, &rec, -1);
        }
    roadUpdateSet(road, dst->ownerId);
    return 0;
}

int RoadDeleteAllLSLanes(tRoadInst *road, int id)
{
    if (roadCheckObjId(road, "deleting all lanesection lanes", id, ROAD_OT_LANESECTION) != 0) return ROAD_ERR_OBJID;
    tRoadLaneSectionPriv *ls = roadLaneSectionOf(road, id);
    deleteLSAllLanes(road, ls);
    roadUpdateSet(road, id);
    return 0;
}

int RoadGetLSLanesCount(tRoadInst *road, int id, int side)
{
    if (roadCheckObjId(road, "getting lane count", id, ROAD_OT_LANESECTION) != 0) return ROAD_ERR_OBJID;
    if (side != 0 && side != 1) return -1;
    return roadLaneSectionOf(road, id)->nLanes[side];
}

int RoadGetLaneSectionObjIds(tRoadInst *road, int id, int **ids)
{
    if (roadCheckObjId(road, "getting lanesection objIds", id, -1) != 0) return ROAD_ERR_OBJID;
    if (ids) *ids = nullptr;
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    tRoadLaneTopology *lt = roadLaneTopologyGet(road, id, nullptr, nullptr);
    if (!lt)
        return roadLog(road, -1, ROAD_MSG_ERROR, "Getting lane section object ids - missing lane topology for %s %h",
                       RoadObjectType2Str(e->Type), id);
    if (lt->nLS == 0 || !lt->first)
        return roadLog(road, -1, ROAD_MSG_ERROR, "Getting lane section object ids - no lane section defined on %s %h",
                       RoadObjectType2Str(e->Type), id);
    int *a = static_cast<int *>(roadMemCalloc(lt->nLS, sizeof(int)));
    if (!a) return ROAD_ERR_MEMORY;
    int n = 0;
    for (const tRoadLaneSectionPriv *ls = lt->first; ls && n < lt->nLS; ls = ls->next) a[n++] = ls->objId;
    if (ids)
        *ids = a;
    else
        free(a);
    return n;
}

int RoadGetLaneSectionObjId(tRoadInst *road, int id, double s)
{
    if (roadCheckObjId(road, "getting lanesection objId", id, -1) != 0) return -1;
    tRoadLaneTopology *lt = roadLaneTopologyGet(road, id, nullptr, nullptr);
    if (!lt || !lt->first) return -1;
    if (std::fabs(s) <= Eps) return lt->first->objId;
    const tRoadLaneSectionPriv *found = lt->first;
    for (const tRoadLaneSectionPriv *ls = lt->first; ls; ls = ls->next)
        if (ls->s <= s + Eps) found = ls;
    return found->objId;
}

int RoadLaneSectionGetSibling(tRoadInst *road, int id, int direction)
{
    if (roadCheckObjId(road, "getting lanesection sibling", id, ROAD_OT_LANESECTION) != 0) return -1;
    const tRoadLaneSectionPriv *ls = roadLaneSectionOf(road, id);
    const tRoadLaneSectionPriv *o = direction > 0 ? ls->next : direction < 0 ? ls->prev : nullptr;
    return o ? o->objId : -1;
}

double RoadGetLSStart(tRoadInst *road, int id)
{
    if (roadCheckObjId(road, "getting lanesection start", id, ROAD_OT_LANESECTION) != 0) return ROAD_ERR_OBJID;
    return roadLaneSectionOf(road, id)->s;
}

double RoadGetLSLength(tRoadInst *road, int id)
{
    if (roadCheckObjId(road, "getting lanesection length", id, ROAD_OT_LANESECTION) != 0) return ROAD_ERR_OBJID;
    return roadLaneSectionOf(road, id)->length;
}

int RoadGetLSBorderT(tRoadInst *road, int id, double s, int border, double *t, double *dt)
{
    const int rc = roadCheckObjId(road, "getting lane section border t", id, ROAD_OT_LANESECTION);
    if (rc != 0) return rc;
    const tRoadLaneSectionPriv *ls = roadLaneSectionOf(road, id);
    if (s < -Eps || s > ls->length + Eps)
        return roadLog(road, -12, ROAD_MSG_ERROR, "getting border t of ls %h for s=%g failed - out of range [0,%g]", id, s,
                       ls->length);
    if (roadLaneSectionGetBorderT(ls, s, border, t, dt) != 0)
        return roadLog(road, -12, ROAD_MSG_ERROR, "getting border t of lane section %h for s=%g failed", id, s);
    return 0;
}

int RoadLaneSectionGetLaneBorders(tRoadInst *road, int id, double s, double **borders)
{
    if (roadCheckObjId(road, "Getting lane borders", id, ROAD_OT_LANESECTION) != 0) return ROAD_ERR_OBJID;
    const tRoadLaneSectionPriv *ls = roadLaneSectionOf(road, id);
    double x;
    const tRoadLanePiece *p = roadLaneSectionGetLaneSub(ls, s, &x);
    if (!p || !borders) return roadLog(road, -1, ROAD_MSG_ERROR, "Failed to determine part of lane section");
    const int n = p->nRight + p->nLeft + 1;
    double *a = static_cast<double *>(roadMemCalloc(n, sizeof(double)));
    if (!a) return ROAD_ERR_MEMORY;
    int k = 0;
    for (int j = p->nRight - 1; j >= 0; j--)
        a[k++] = roadCubicPolyCalc(p->right[j].t, x) - 0.5 * roadCubicPolyCalc(p->right[j].w, x);
    a[k++] = roadCubicPolyCalc(p->border[ROAD_BORDER_CENTER], x);
    for (int j = 0; j < p->nLeft; j++)
        a[k++] = roadCubicPolyCalc(p->left[j].t, x) + 0.5 * roadCubicPolyCalc(p->left[j].w, x);
    *borders = a;
    return n;
}

namespace {

// The lane section of a lane section or lane id, NULL for other objects.
const tRoadLaneSectionPriv *sectionOfId(tRoadInst *road, int id)
{
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    return !e                               ? nullptr
           : e->Type == ROAD_OT_LANESECTION ? roadLaneSectionOf(road, id)
           : e->Type == ROAD_OT_LANE        ? roadLaneGetSection(road, roadLaneOf(road, id))
                                            : nullptr;
}

} // namespace

double RoadLinkS2LaneS(tRoadInst *road, int id, double s, int mode)
{
    if (roadCheckObjId(road, "converting link s", id, -1) != 0) return -1;
    const tRoadLaneSectionPriv *ls = sectionOfId(road, id);
    if (!ls) return -1;
    const double tol = (road->Mode & ROAD_MODE_EDIT) ? 1.5e-6 : Eps;
    const double a = ls->s, b = ls->s + ls->length;
    if (s < a - tol || s > b + tol) return -1;
    switch (mode) {
    case 0: return s - a;
    case 1: return b - s;
    case 2:
    case 3: {
        const tRoadLinkRec *link = ls->ownerType == ROAD_OT_LINK ? roadLinkOf(road, ls->ownerId) : nullptr;
        if (link) {
            const double ns = link->node[mode - 2].s;
            if (ns >= a - tol && ns <= b + tol) return s - ns > tol ? s - ns : 0.0;
        }
        return s - a;
    }
    default: return -1;
    }
}

double RoadLaneS2LinkS(tRoadInst *road, int id, double s, int mode)
{
    if (roadCheckObjId(road, "Converting lane s", id, -1) != 0) return -1;
    const tRoadLaneSectionPriv *ls = sectionOfId(road, id);
    if (!ls) return -1;
    s = std::clamp(s, 0.0, ls->length);
    return mode == 0 ? ls->s + s : mode == 1 ? ls->s + ls->length - s : -1;
}

// ---- kind ----

namespace {

int lsAdd(tRoadInst *road, const tRoadAddArgs *a)
{
    return roadAddLaneSection(road, a->ParentId, static_cast<const tRoadLaneSection *>(a->Record), a->Id);
}
int lsGet(tRoadInst *road, int id, void *record, void *)
{
    return RoadGetLaneSection(road, id, static_cast<tRoadLaneSection *>(record));
}
int lsSet(tRoadInst *road, int id, void *record, int)
{
    return RoadSetLaneSection(road, id, static_cast<const tRoadLaneSection *>(record));
}
int lsDelete(tRoadInst *road, int id)
{
    return RoadDeleteLaneSection(road, id);
}
int lsUpdate(tRoadInst *road, tRoadObjEntry *e, int)
{
    return e->Record ? roadUpdateLS(road, static_cast<tRoadLaneSectionPriv *>(e->Record)) : -1;
}
int lsNext(tRoadInst *road, const tRoadObjEntry *e, int direction)
{
    return RoadLaneSectionGetSibling(road, e->Id, direction);
}
int lsLonRange(tRoadInst *road, const tRoadObjEntry *e, tRoadLonRange *r)
{
    const auto *ls = static_cast<const tRoadLaneSectionPriv *>(e->Record);
    tRoadLaneTopology *lt = ls ? roadLaneTopologyGet(road, ls->ownerId, nullptr, nullptr) : nullptr;
    if (!lt) return -1;
    r->a = ls->s;
    r->b = ls->s + ls->length;
    r->d = 1;
    r->Length = ls->length;
    r->LineLength = roadLaneTopologyLength(lt);
    return 0;
}
int lsChildIds(tRoadInst *, tRoadObjEntry *e, tRoadIdList *ids)
{
    const auto *ls = static_cast<const tRoadLaneSectionPriv *>(e->Record);
    for (int side = 0; ls && side < 2; side++)
        for (int i = 0; i < ls->nLanes[side]; i++)
            if (roadIdListAdd(ids, ls->lanes[side][i]->objId) != 0) return ROAD_ERR_MEMORY;
    if (ls && ls->latOff && roadIdListAdd(ids, ls->latOff->objId) != 0) return ROAD_ERR_MEMORY;
    return 0;
}

// After a lane section (on a link, phase 4): its lanes' aligned reference points, the owner's
// reference line and, when the link has all three, its z profiles (phase 6).
int lsSuccessors(tRoadInst *road, tRoadObjEntry *e)
{
    const auto *ls = static_cast<const tRoadLaneSectionPriv *>(e->Record);
    if (!ls) return 0;
    const bool onLink = ls->ownerType == ROAD_OT_LINK;
    const int list = onLink ? 4 : 11, p = onLink ? 6 : 12;
    tRoadUpdList *l = roadUpdateSuccList(e, list);
    if (!l) return ROAD_ERR_MEMORY;
    for (int side = 0; side < 2; side++)
        for (int i = 0; i < ls->nLanes[side]; i++)
            for (const tRoadARP *a : ls->lanes[side][i]->arp)
                if (a) roadUpdListInsert(l, a->objId, p);
    if (tRoadLaneTopology *lt = roadLaneTopologyGet(road, ls->ownerId, nullptr, nullptr); lt && lt->refLineId >= 0)
        roadUpdListInsert(l, lt->refLineId, p);
    if (const tRoadLinkRec *link = onLink ? roadLinkOf(road, ls->ownerId) : nullptr) {
        bool all = true;
        for (const tRoadZProfilePriv &zp : link->zp) all = all && zp.objId >= 0 && roadGetObjEntry(road, zp.objId);
        if (all)
            for (const tRoadZProfilePriv &zp : link->zp) roadUpdListInsert(l, zp.objId, 6);
    }
    return 0;
}

// Before a lane section: its link (its lanes and lateral offset follow by the core's rule).
int lsPredecessors(tRoadInst *, const tRoadObjEntry *e, tRoadUpdList *lists)
{
    const auto *ls = static_cast<const tRoadLaneSectionPriv *>(e->Record);
    if (ls && ls->ownerType == ROAD_OT_LINK)
        roadUpdListInsert(&lists[4], ls->ownerId, 3);
    else if (ls)
        roadUpdListInsert(&lists[11], ls->ownerId, 10);
    return 0;
}

} // namespace

void roadLaneSectionRegisterKind(void)
{
    const tRoadListElemKind pieceKind = {int(sizeof(tRoadLanePiece)), freePieceArrays, nullptr};
    roadListRegisterElemKind(7, &pieceKind);
    tRoadKind k{};
    k.RecordSize = sizeof(tRoadLaneSection);
    k.Add = lsAdd;
    k.Get = lsGet;
    k.Set = lsSet;
    k.Delete = lsDelete;
    k.Update = lsUpdate;
    k.NextObjId = lsNext;
    k.LonRange = lsLonRange;
    k.ChildIds = lsChildIds;
    k.Successors = lsSuccessors;
    k.Predecessors = lsPredecessors;
    roadKindRegisterDefault(ROAD_OT_LANESECTION, &k);
}

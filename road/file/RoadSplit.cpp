// Splitting links and global reference lines at s: the part beyond s becomes a new object,
// built from the old one's named-value form, and everything on that part (segments, lane
// sections with their lanes and widths, lateral offsets, z profiles, user paths, roadside
// objects, markers and bumps, Virtual junctions, the end connection) goes with it; the copy of a
// stretch that the merges of two links or lines use as well. Editing only; one thread per road.
#include "road/file/RoadSplit.h"

#include "road/core/Road.h"
#include "road/core/RoadError.h"
#include "road/core/RoadObject.h"
#include "road/core/RoadUpdate.h"
#include "road/file/RoadFile_Internal.h"
#include "road/file/RoadSCE.h"
#include "road/file/RoadSCEMaterial.h"
#include "road/geometry/RoadRefLine.h"
#include "road/geometry/RoadSegment.h"
#include "road/geometry/RoadSupportPoint2D.h"
#include "road/geometry/RoadSupportPoint2DCurve.h"
#include "road/network/RoadConPath.h"
#include "road/network/RoadConnect.h"
#include "road/network/RoadCustomPath.h"
#include "road/network/RoadDrvPath.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLateralOffset.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadNode1D.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadPathNode.h"
#include "road/network/RoadRoute.h"
#include "road/network/RoadUserPath.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double Eps = 1e-9;

bool fromStart(int lonRef)
{
    return lonRef == RLR_Node0 || lonRef == RLR_LinkNode0;
}

// Slot k of a named-value record takes the value v under the name the slot had.
void setDbl(char **rec, int k, double v)
{
    char *name = nullptr;
    if (rec[k]) {
        char *copy = roadStrDup(rec[k], nullptr);
        double old = 0;
        roadSplitNV(copy, &name, &old, ROAD_NV_DOUBLE, nullptr);
        free(copy);
    }
    char *text = nullptr;
    if (roadConcatNV(ROAD_NV_EDITOR, name, &v, ROAD_NV_DOUBLE, &text) == 0) {
        free(rec[k]);
        rec[k] = text;
    }
    free(name);
}
void setInt(char **rec, int k, int v)
{
    char *text = nullptr;
    if (roadConcatNV(ROAD_NV_EDITOR, nullptr, &v, ROAD_NV_INT, &text) == 0) {
        free(rec[k]);
        rec[k] = text;
    }
}

// Editing mode (mode bit 0x4) is off while a stretch is copied; the former mode comes back on
// every exit.
struct tEditModeOff {
    tRoadInst *Road;
    unsigned Was;
    explicit tEditModeOff(tRoadInst *road) : Road(road), Was(road->Mode) { road->Mode &= ~0x4u; }
    ~tEditModeOff() { Road->Mode = Was; }
    tEditModeOff(const tEditModeOff &) = delete;
    tEditModeOff &operator=(const tEditModeOff &) = delete;
};

tRoadRefLinePriv *lineOf(tRoadInst *road, const tRoadLinkRec *link)
{
    return link ? roadRefLineGet(road, link->objId) : nullptr;
}

// The s range test of a split: strictly inside the line and on a segment.
bool insideLine(const tRoadRefLinePriv *line, double s)
{
    const double L = line->length;
    return !(std::fabs(s) <= Eps || s < -Eps || std::fabs(s - L) <= Eps || s > L) &&
           roadRefLineGetSeg(line, s);
}

// The source's segments beyond s deleted, the one that holds s shortened at its end.
void cutSegments(tRoadInst *road, tRoadRefLinePriv *line, double s)
{
    for (tRoadSegmentPriv *g = line->lastSeg; g;) {
        tRoadSegmentPriv *prev = g->prev;
        if (g->sStart >= s - Eps) {
            roadDeleteSegment(road, g->id);
        } else {
            roadSegmentCutAtEnd(road, g, g->sStart + g->length - s);
            roadUpdateSet(road, g->id);
            break;
        }
        g = prev;
    }
}

// ---- lanes ----

// A lane of a source section onto the new section: the widths at and beyond h (the cut in the
// section; 0 for all but the cut section) go, those before it stay; a sloped width gets a node
// at both sides of the cut.
void copyLane(tRoadInst *road, tRoadLanePriv *lane, int side, int newLs, double h, bool split,
              bool endSection, int moveEnd)
{
    tRoadRec rec(ROAD_OT_LANE);
    if (!rec.R || RoadGetObjectSCE(road, lane->objId, ROAD_OT_LANE, rec.R, nullptr) != 0) return;
    double w = 0, dw = 0;
    int kind = lane->widthKind;
    const bool cut = split && h > Eps;
    if (split) {
        roadLaneGetW(road, lane, h, &w, &dw);
        if (const tRoadNode1DPriv *n =
                roadNode1DAt(&lane->widths, roadCalcNode1DList(&lane->widths, h, nullptr, nullptr)))
            kind = n->kind;
        if (cut) {
            lane->endWidth = w;
            setDbl(rec.R, 0, w);
            setInt(rec.R, 2, kind == RNI_Cubic ? 0 : kind);
        }
    }
    const int copy = roadAddObjectSCE(road, newLs, side, ROAD_OT_LANE, rec.R, -1, -1, -1);
    if (copy < 0) return;
    std::vector<int> moved;
    for (int i = 0; i < lane->widths.nElem; i++) {
        tRoadNode1DPriv *n = roadNode1DAt(&lane->widths, i);
        if (n->objId < 0 || n->dependsOn == ROAD_NODE_AUTO) continue;
        const double p = n->s;
        if (p - h >= -Eps) {
            tRoadNode1D r{fromStart(n->lonRef) ? p - h : n->sGiven,
                          n->value,
                          n->gradient,
                          ROAD_UNSET_VALUE,
                          ROAD_UNSET_VALUE,
                          fromStart(n->lonRef) ? RLR_Node0 : n->lonRef,
                          n->kind};
            if (n->kind == RNI_Cubic) r.p2 = n->p.c, r.p3 = n->p.d;
            const int on = n->dependsOn >= 0 ? roadObjectGetCpyId(road, n->dependsOn) : -1;
            const int c = roadAddLaneWidth(road, copy, &r, on, -1);
            if (c >= 0) roadObjectSetCpyId(road, n->objId, c);
            if (split) moved.push_back(n->objId);
        } else if (!fromStart(n->lonRef)) {
            n->sGiven = p, n->lonRef = RLR_Node0, n->dependsOn = -1;
        }
    }
    for (int id : moved) RoadDeleteNode1D(road, id);
    if (cut && (std::fabs(dw) > Eps || kind == RNI_Cubic)) {
        tRoadNode1D end{0, w, dw, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, RLR_Node1, kind};
        if (kind == RNI_Cubic) {
            const tRoadNode1DPriv *n =
                roadNode1DAt(&lane->widths, roadCalcNode1DList(&lane->widths, h, nullptr, nullptr));
            const double d = n ? h - n->s : 0;
            end.p2 = n ? n->p.c + 3 * n->p.d * d : 0, end.p3 = n ? n->p.d : 0;
        }
        roadAddLaneWidth(road, lane->objId, &end, -1, -1);
        tRoadNode1D start = end;
        start.lonRef = RLR_Node0;
        roadAddLaneWidth(road, copy, &start, -1, -1);
    }
    roadObjectSetCpyId(road, lane->objId, copy);
    if (const tRoadLanePriv *c = roadLaneOf(road, copy);
        c && lane->lanePathId >= 0 && c->lanePathId >= 0)
        roadObjectSetCpyId(road, lane->lanePathId, c->lanePathId);
    if (endSection && moveEnd) roadRedefineLaneARPs(road, 1, lane->objId, copy);
    roadSplitCopyMaterials(road, lane->objId, copy, 1);
}

// The lane sections of the source from the one that holds b (split) or from the first (merge).
void copySections(tRoadInst *road, tRoadLinkRec *src, tRoadLinkRec *dst, double b, int mode,
                  int moveEnd)
{
    const bool split = mode == ROAD_CPY_SPLIT;
    tRoadLaneTopology *lt = src->lt;
    if (!lt || !lt->first) return;
    double sLS = 0;
    tRoadLaneSectionPriv *first =
        split ? roadLaneTopologyGetLS(road, src->objId, b, &sLS) : lt->first;
    if (!first) return;
    const tRoadLaneSectionPriv *endSection =
        roadLaneTopologyGetLS(road, src->objId, src->node[1].s, nullptr);
    double h = split ? b - first->s : 0, at = split ? 0 : b;
    const tRoadRefLinePriv *dline = lineOf(road, dst);
    for (tRoadLaneSectionPriv *ls = first; ls; ls = ls->next) {
        const double len = roadLaneSectionGetLength(ls);
        if (dline && at >= dline->length - Eps) {
            roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                    "Lane section %d ignored - length of link %h '%g' is less than offset '%g'",
                    ls->objId, dst->objId, dline->length, at);
        } else {
            tRoadRec rec(ROAD_OT_LANESECTION);
            const int copy =
                rec.R && RoadGetObjectSCE(road, ls->objId, ROAD_OT_LANESECTION, rec.R, nullptr) == 0
                    ? (setDbl(rec.R, 0, at),
                       roadAddObjectSCE(road, dst->objId, 0, ROAD_OT_LANESECTION, rec.R, -1, -1,
                                        -1))
                    : -1;
            if (copy >= 0) {
                cpyAndCutLateralOffset(road, ls->objId, copy, len, 0, h, mode);
                roadObjectSetCpyId(road, ls->objId, copy);
                RoadDeleteAllLSLanes(road, copy);
                if (h >= -Eps && h <= len + Eps)
                    for (int side = 0; side < 2; side++)
                        for (int i = 0; i < ls->nLanes[side]; i++)
                            copyLane(road, ls->lanes[side][i], side, copy, h, split,
                                     ls == endSection, moveEnd);
            }
        }
        at += len - h;
        h = 0;
    }
}

// ---- user paths ----

// User paths on the source link: split: those before the cut stay (measured from its end:
// re-based), those across it go, those beyond it are copied (their ids into gone, to leave the
// source afterwards); merge: all are copied.
// A user path across the cut is cut there in two: the part before it stays, the part beyond
// goes to the new link as a copy of the path (its copy id set, so that routes follow), and both
// parts meet in a node at the cut. Every node keeps the gradient its piece has now and the cut
// node takes the value and gradient there, so that each part's pieces are the old cubics and the
// two parts together run where the path ran.
void cutUserPath(tRoadInst *road, tRoadLinkRec *src, tRoadLinkRec *dst, int id, tRoadNodeList *list,
                 double b, double L)
{
    struct tNode {
        int id;
        double s, gradient;
        tRoadPathSTNode rec;
    };
    std::vector<tNode> nodes;
    for (int k = 0; list && k < list->nElem; k++) {
        const auto *n = reinterpret_cast<const tRoadPathNodePriv *>(list->Elem[k]);
        tRoadPathSTNode r{};
        if (RoadGetPathSTNode(road, n->objId, &r) != 0) continue;
        nodes.push_back({n->objId, n->s, roadCubicPolyDeriv(n->p, 0), r});
    }
    double t = 0, dt = 0;
    tRoadRec rec(ROAD_OT_USERPATH);
    const int copy = roadCalcPathNodeList(list, b, &t, &dt) >= 0 && rec.R &&
                             RoadGetObjectSCE(road, id, ROAD_OT_USERPATH, rec.R, nullptr) == 0
                         ? roadAddObjectSCE(road, dst->objId, 0, ROAD_OT_USERPATH, rec.R, -1, -1, -1)
                         : -1;
    if (copy < 0) {
        // Nothing to carry the part beyond the cut: the path goes as a whole.
        RoadDeleteUserPath(road, id);
        return;
    }
    roadObjectSetCpyId(road, id, copy);
    const tRoadPathSTNode atCutOld{b, t, dt, RLR_Node0, src->objId}, atCutNew{0, t, dt, RLR_Node0, dst->objId};
    RoadAddPathSTNode(road, copy, &atCutNew);
    // A node at the cut already ends the part before it.
    if (std::none_of(nodes.begin(), nodes.end(), [b](const tNode &n) { return std::fabs(n.s - b) <= Eps; }))
        RoadAddPathSTNode(road, id, &atCutOld);
    for (tNode &n : nodes) {
        tRoadPathSTNode r = n.rec;
        r.gradient = n.gradient;
        const bool onLink = r.refObjId < 0 || r.refObjId == src->objId;
        if (n.s > b + Eps) {
            if (onLink && fromStart(r.lonRef)) r.s -= b;
            if (r.refObjId >= 0) {
                const int c = roadObjectGetCpyId(road, r.refObjId);
                r.refObjId = c >= 0 ? c : dst->objId;
            }
            RoadAddPathSTNode(road, copy, &r);
        }
        if (n.s > b + Eps) {
            RoadDeletePathSTNode(road, n.id);
            continue;
        }
        if (!fromStart(r.lonRef)) r.s += b - L;
        RoadSetPathSTNode(road, n.id, &r);
    }
    roadUpdateSet(road, id);
    roadUpdateSet(road, copy);
}

void copyUserPaths(tRoadInst *road, tRoadLinkRec *src, tRoadLinkRec *dst, double b, int mode,
                   double L, std::vector<int> &gone)
{
    if (!src->lt) return;
    std::vector<int> ids;
    for (int i = 0; i < src->lt->nUserPaths; i++)
        if (src->lt->userPaths[i]) ids.push_back(*static_cast<int *>(src->lt->userPaths[i]));
    const bool split = mode == ROAD_CPY_SPLIT;
    for (int id : ids) {
        tRoadNodeList *list = RoadUserPath_NodeHost.Nodes
                                  ? RoadUserPath_NodeHost.Nodes(road, roadGetObjEntry(road, id))
                                  : nullptr;
        std::vector<int> nodes;
        for (int k = 0; list && k < list->nElem; k++)
            nodes.push_back(*reinterpret_cast<const int *>(list->Elem[k]));
        const int n = int(nodes.size());
        std::vector<tRoadPathSTNode> recs;
        std::vector<double> at;
        for (int k = 0; k < n; k++) {
            tRoadPathSTNode r{};
            if (RoadGetPathSTNode(road, nodes[k], &r) != 0) continue;
            recs.push_back(r);
            at.push_back(r.refObjId < 0 || r.refObjId == src->objId
                             ? (fromStart(r.lonRef) ? r.s : L - r.s)
                             : r.s);
        }
        if (recs.empty()) continue;
        const double f0 = *std::min_element(at.begin(), at.end()),
                     f1 = *std::max_element(at.begin(), at.end());
        if (split && f1 <= b + Eps) {
            for (int k = 0; k < n && k < int(recs.size()); k++)
                if (!fromStart(recs[k].lonRef)) {
                    recs[k].s += b - L;
                    RoadSetPathSTNode(road, nodes[k], &recs[k]);
                }
            roadUpdateSet(road, id);
        } else if (split && f0 < b - Eps) {
            cutUserPath(road, src, dst, id, list, b, L);
        } else {
            tRoadRec rec(ROAD_OT_USERPATH);
            const int copy =
                rec.R && RoadGetObjectSCE(road, id, ROAD_OT_USERPATH, rec.R, nullptr) == 0
                    ? roadAddObjectSCE(road, dst->objId, 0, ROAD_OT_USERPATH, rec.R, -1, -1, -1)
                    : -1;
            if (copy >= 0) {
                roadObjectSetCpyId(road, id, copy);
                if (split) gone.push_back(id);
                for (tRoadPathSTNode r : recs) {
                    const bool onLink = r.refObjId < 0 || r.refObjId == src->objId;
                    if (onLink && fromStart(r.lonRef)) r.s += split ? -b : b;
                    if (r.refObjId >= 0) {
                        const int c = roadObjectGetCpyId(road, r.refObjId);
                        r.refObjId = c >= 0 ? c : dst->objId;
                    }
                    RoadAddPathSTNode(road, copy, &r);
                }
                roadUpdateSet(road, copy);
            }
        }
    }
}

// ---- connector paths ----

// How a position on a lane path of the source link moves when the path's lane section is cut at
// b (toCopy: the position goes to the copy, which begins at the cut; else it stays on the part
// before it, which ends there).
double lanePathShift(tRoadInst *road, int linkId, int pathId, int lonRef, double b, bool toCopy)
{
    const tRoadPathPriv *p = RoadGetObjectType(road, pathId) == ROAD_OT_LANEPATH
                                 ? roadPathPrivOf(road, pathId)
                                 : nullptr;
    if (!p) return 0;
    double sLS = 0;
    const tRoadLaneSectionPriv *ls =
        roadLaneTopologyGetLS(road, linkId, 0.5 * (p->sRefStart + p->sRefEnd), &sLS);
    if (!ls) return 0;
    const double end = ls->s + roadLaneSectionGetLength(ls);
    if (ls->s >= b - Eps || end <= b + Eps) return 0;
    // Which end of the path lies at the section's start: its start for a path along the line.
    const bool atSectionStart = fromStart(lonRef) == (p->pub.dirOnRef == 1);
    if (toCopy) return atSectionStart ? -(b - ls->s) : 0;
    return atSectionStart ? 0 : -(end - b);
}

std::vector<int> conPathsOf(const tRoadLinkRec *l)
{
    std::vector<int> ids;
    for (int i = 0; l->lt && i < l->lt->nConPaths; i++)
        if (l->lt->conPaths[i]) ids.push_back(*static_cast<int *>(l->lt->conPaths[i]));
    return ids;
}

// Before a merge: the target's own connector paths on its last section follow that section's
// growth from x to b by the connect segment.
void conPathsFollowGrowth(tRoadInst *road, tRoadLinkRec *dst, double x, double b)
{
    for (int id : conPathsOf(dst)) {
        tRoadConPath rec{};
        if (RoadGetConPath(road, id, &rec) != 0) continue;
        bool changed = false;
        for (int k = 0; k < 2; k++) {
            const int path = k == 0 ? rec.startPathObjId : rec.endPathObjId;
            const int lonRef = k == 0 ? rec.lonRefStart : rec.lonRefEnd;
            const tRoadPathPriv *p = RoadGetObjectType(road, path) == ROAD_OT_LANEPATH
                                         ? roadPathPrivOf(road, path)
                                         : nullptr;
            if (!p || std::fabs(std::max(p->sRefStart, p->sRefEnd) - x) > Eps) continue;
            // The path's end at the old line end moves on by the connect segment.
            if (fromStart(lonRef) != (p->pub.dirOnRef == 1))
                (k == 0 ? rec.sStart : rec.sEnd) += b - x, changed = true;
        }
        if (changed) RoadSetConPath(road, id, &rec);
    }
}

// Connector paths on the source link, placed by their positions on it: split: those that begin
// before the cut stay (their attachments to the cut section re-based), the others are copied
// and leave the source (their ids into gone); merge: all are copied.
void copyConPaths(tRoadInst *road, tRoadLinkRec *src, tRoadLinkRec *dst, double b, int mode,
                  std::vector<int> &gone)
{
    const bool split = mode == ROAD_CPY_SPLIT;
    for (int id : conPathsOf(src)) {
        const tRoadPathPriv *pp = roadPathPrivOf(road, id);
        tRoadConPath rec{};
        if (!pp || RoadGetConPath(road, id, &rec) != 0) continue;
        const double p = std::min(pp->sRefStart, pp->sRefEnd);
        if (split && p < b - Eps) {
            rec.sStart +=
                lanePathShift(road, src->objId, rec.startPathObjId, rec.lonRefStart, b, false);
            rec.sEnd += lanePathShift(road, src->objId, rec.endPathObjId, rec.lonRefEnd, b, false);
            RoadSetConPath(road, id, &rec);
            continue;
        }
        if (split) {
            rec.sStart +=
                lanePathShift(road, src->objId, rec.startPathObjId, rec.lonRefStart, b, true);
            rec.sEnd += lanePathShift(road, src->objId, rec.endPathObjId, rec.lonRefEnd, b, true);
        }
        const int cs = roadObjectGetCpyId(road, rec.startPathObjId),
                  ce = roadObjectGetCpyId(road, rec.endPathObjId);
        if (cs < 0 || ce < 0) continue;
        rec.startPathObjId = cs, rec.endPathObjId = ce;
        const int copy = RoadAddConPath(road, dst->objId, &rec);
        if (copy >= 0) roadObjectSetCpyId(road, id, copy);
        if (split) gone.push_back(id);
    }
}

// The target's user paths after a merge: nodes measured from its end move with it.
void shiftUserPathEnds(tRoadInst *road, tRoadLinkRec *dst, double byLength, double byEndNode)
{
    for (int i = 0; dst->lt && i < dst->lt->nUserPaths; i++) {
        if (!dst->lt->userPaths[i]) continue;
        const int id = *static_cast<int *>(dst->lt->userPaths[i]);
        tRoadNodeList *list = RoadUserPath_NodeHost.Nodes
                                  ? RoadUserPath_NodeHost.Nodes(road, roadGetObjEntry(road, id))
                                  : nullptr;
        std::vector<int> nodes;
        for (int k = 0; list && k < list->nElem; k++)
            nodes.push_back(*reinterpret_cast<const int *>(list->Elem[k]));
        for (int node : nodes) {
            tRoadPathSTNode r{};
            if (RoadGetPathSTNode(road, node, &r) != 0 ||
                (r.refObjId >= 0 && r.refObjId != dst->objId))
                continue;
            if (r.lonRef == RLR_Node1)
                r.s += byLength;
            else if (r.lonRef == RLR_LinkNode1)
                r.s += byEndNode;
            else
                continue;
            RoadSetPathSTNode(road, node, &r);
        }
        roadUpdateSet(road, id);
    }
}

// ---- custom paths ----

// The support points of custom paths placed on the source link (or, merging, on the target)
// follow the stretch they lie on: split: those at or beyond the cut go to the new link; merge:
// those on the source go to the target, shifted by where it begins there.
void moveCustomPathPoints(tRoadInst *road, tRoadLinkRec *src, tRoadLinkRec *dst, double x, double a,
                          double b, int mode, double L)
{
    const bool split = mode == ROAD_CPY_SPLIT;
    std::vector<int> paths;
    for (int id = 0; tRoadObjEntry *e = roadObjTableNext(&road->Obj, &id); id++)
        if (e->Type == ROAD_OT_CUSTOMPATH) paths.push_back(id);
    for (int id : paths) {
        const tRoadRefLinePriv *line = roadRefLineGet(road, RoadCustomPathGetRefLine(road, id));
        const tRoadSupportPoint2DCurvePriv *c =
            line && line->firstSeg ? line->firstSeg->curve : nullptr;
        for (int i = 0; c && i < roadSP2DCount(c); i++) {
            tRoadSupportPoint2DPriv *pt = roadSP2DPoint(c, i);
            const bool start = fromStart(pt->lonRef);
            if (pt->dependsOn == src->objId) {
                if (!split) {
                    roadSupportPoint2DSetDependsOnObject(road, pt, dst->objId);
                    if (start) pt->s += b;
                } else if (start ? pt->s >= b - Eps : pt->s <= L - b + Eps) {
                    roadSupportPoint2DSetDependsOnObject(road, pt, dst->objId);
                    if (start) pt->s -= b;
                } else if (!start) {
                    pt->s += b - L;
                }
            } else if (!split && pt->dependsOn == dst->objId && !start) {
                pt->s += b + a - x;
            } else {
                continue;
            }
            roadUpdateSet(road, pt->id);
        }
    }
}

} // namespace

// ---- routes ----

void roadDrvPathsFollowCopies(tRoadInst *road, double cut)
{
    int *ids = nullptr;
    const int n = RoadRouteGetRouteObjIds(road, &ids);
    for (int r = 0; r < n; r++) {
        tRoadRoute *route = roadRouteOf(road, ids[r]);
        tRoadDrvPath *dp = route ? route->drvPath : nullptr;
        if (!dp || dp->count == 0) continue;
        std::vector<tRoadDrvPathElem> now;
        bool changed = false;
        for (int i = 0; i < dp->count; i++) {
            const tRoadDrvPathElem &x = dp->pieces[i];
            const int c = roadObjectGetCpyId(road, x.path->objId);
            tRoadPathPriv *copy = c >= 0 ? roadPathPrivOf(road, c) : nullptr;
            tRoadDrvPathElem keep{}, moved{};
            keep.path = x.path;
            if (!copy) {
                now.push_back(keep);
                continue;
            }
            moved.path = &copy->pub;
            changed = true;
            const double lo = std::min(x.sRefIn, x.sRefOut), hi = std::max(x.sRefIn, x.sRefOut);
            // Lane and user paths across the cut go on over their copies beyond it; other
            // copied paths lie wholly beyond it.
            const bool cutThrough = x.path->kind == ROAD_OT_LANEPATH || x.path->kind == ROAD_OT_USERPATH;
            if (!cutThrough || lo >= cut - Eps) {
                now.push_back(moved);
            } else if (hi <= cut + Eps) {
                now.push_back(keep);
            } else if (x.path->dirOnRef == 1) {
                // Along the line the route reaches the cut on the part before it.
                now.push_back(keep), now.push_back(moved);
            } else {
                now.push_back(moved), now.push_back(keep);
            }
        }
        if (!changed) continue;
        dp->count = 0;
        if (roadDrvPathAppendPathList(road, dp, now.data(), int(now.size())) != 0)
            roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR,
                    "Update route '%s' (%d) - failed to follow the copied link",
                    route->name ? route->name : "", route->objId);
    }
    free(ids);
}

// ---- copying a stretch ----

int cpyLink(tRoadInst *road, tRoadLinkRec *src, tRoadLinkRec *dst, double x, double a,
            const double startPoint[3], double b, int mode, int moveEnd)
{
    (void)startPoint;
    if (!road || !src || !dst) return -1;
    const tEditModeOff off(road);
    tRoadRefLinePriv *sl = lineOf(road, src), *dl = lineOf(road, dst);
    if (!sl || !dl) return -1;
    const bool split = mode == ROAD_CPY_SPLIT;
    const double L = sl->length;
    if (roadRefLineCpy(road, sl->id, dl->id, split ? b : 0) != 0) return -1;
    dl = lineOf(road, dst);
    if (!split) {
        // The target now ends where the source ended.
        for (int k = 0; k < 3; k++) dl->end[k] = sl->end[k];
        dl->endDir[0] = sl->endDir[0], dl->endDir[1] = sl->endDir[1];
        dst->node[1].z = src->node[1].z;
        for (int k = 0; k < 3; k++)
            dst->zp[k].endValue = src->zp[k].endValue,
            dst->zp[k].endGradient = src->zp[k].endGradient;
    }
    copySections(road, src, dst, b, mode, moveEnd);
    if (cpyAndCutLateralOffset(road, src->objId, dst->objId, x, a, b, mode) != 0) return -1;
    for (int k = 0; k < 3; k++)
        if (cpyAndCutZProfile(road, k, src, dst, x, a, b, mode) != 0) return -1;
    if (!split) {
        shiftUserPathEnds(road, dst, L + b - x, src->node[1].s + b - x);
        conPathsFollowGrowth(road, dst, x, b);
        adaptSOMBs(road, sl, dl, b - x);
    }
    roadUpdate(road, 8);
    std::vector<int> goneUser, goneCon;
    copyUserPaths(road, src, dst, b, mode, L, goneUser);
    copyConPaths(road, src, dst, b, mode, goneCon);
    // Routes over the part beyond the cut go on over its copies (the two parts meet in a
    // joint) before the paths copied there leave the source.
    if (split) roadDrvPathsFollowCopies(road, b);
    for (int id : goneUser) RoadDeleteUserPath(road, id);
    for (int id : goneCon) RoadDeleteConPath(road, id);
    cpySensorObjects(road, sl, dl, b, mode);
    cpyMarkers(road, sl, dl, b, mode);
    cpyBumps(road, sl, dl, b, mode);
    if (split) cutSOMBs(road, sl, b);
    moveCustomPathPoints(road, src, dst, x, a, b, mode, L);
    return 0;
}

// ---- splitting a link ----

int roadSplitLink(tRoadInst *road, int linkId, double s, int moveEnd)
{
    const char *msg = "Split link";
    tRoadLinkRec *link = roadLinkOf(road, linkId);
    tRoadRefLinePriv *line = lineOf(road, link);
    if (!link || !line) return -1;
    const double L = line->length;
    if (!insideLine(line, s))
        return roadLog(road, -12, ROAD_MSG_ERROR, "%s - s not in link range", msg), -1;
    tRoadSegmentPriv *seg = roadRefLineGetSeg(line, s);
    if (seg->kind == RST_File)
        return roadLog(road, -12, ROAD_MSG_ERROR,
                       "%s - splitting a segment of type 'RST_File' is not possible", msg),
               -1;
    for (int i = 0; i < link->nVirJunc; i++) {
        const auto *r = static_cast<const tRoadLinkVirJunc *>(link->virJunc[i]);
        if (r && r->sStart <= s + Eps && s <= r->sEnd + Eps)
            return roadLog(road, -12, ROAD_MSG_ERROR,
                           "%s - splitting link in range of virtual junction %h not allowed", msg,
                           r->juncObjId),
                   -1;
    }
    double xy[2], dir[2], z = 0;
    if (roadLinkCalcXY(link, s, 0, xy, dir) != 0 ||
        roadLinkCalcZ(link, s, 0, &z, nullptr, nullptr) != 0)
        return -1;
    if (seg->kind == RST_PointList && seg->curve) {
        const int k = roadRefLineGetSegAndSupP2DIdx(line, s, nullptr);
        const auto near = [&](const double *p) {
            return (xy[0] - p[0]) * (xy[0] - p[0]) + (xy[1] - p[1]) * (xy[1] - p[1]) <= 2.5e-5;
        };
        if (seg == line->firstSeg && k == 0 && near(line->start))
            return roadLog(road, -12, ROAD_MSG_ERROR,
                           "%s - intersection point too close to link start", msg),
                   -1;
        if (seg == line->lastSeg && k == seg->curve->points.nElem - 2 && near(line->end))
            return roadLog(road, -12, ROAD_MSG_ERROR,
                           "%s - intersection point too close to link end", msg),
                   -1;
    }
    double zEnd = 0;
    roadLinkCalcZ(link, L, 0, &zEnd, nullptr, nullptr);
    const double end[3] = {line->end[0], line->end[1], zEnd},
                 endDir[2] = {line->endDir[0], line->endDir[1]};

    int newId = -1;
    {
        tRoadRec rec(ROAD_OT_LINK);
        if (rec.R && RoadGetObjectSCE(road, linkId, ROAD_OT_LINK, rec.R, nullptr) == 0) {
            setDbl(rec.R, 0, xy[0]), setDbl(rec.R, 1, xy[1]), setDbl(rec.R, 2, z);
            setDbl(rec.R, 3, end[0]), setDbl(rec.R, 4, end[1]), setDbl(rec.R, 5, end[2]);
            setDbl(rec.R, 6, roadDir2Heading(dir[0], dir[1]));
            setDbl(rec.R, 7, roadDir2Heading(endDir[0], endDir[1]));
            newId = roadAddObjectSCE(road, -1, 0, ROAD_OT_LINK, rec.R, -1, -1, -1);
        }
    }
    if (newId < 0)
        return roadLog(road, -12, ROAD_MSG_ERROR, "%s - failed to add new link", msg), -1;
    roadSplitCopyMaterials(road, linkId, newId, 1);
    if (link->vis) {
        tRoadRec vis(ROAD_SCE_VIS);
        if (vis.R && RoadGetVisualizationSCE(road, linkId, vis.R) == 0)
            RoadSetVisualizationSCE(road, newId, vis.R);
    }
    tRoadLinkRec *nl = roadLinkOf(road, newId);
    roadObjectSetCpyId(road, linkId, newId);
    const double startPoint[3] = {xy[0], xy[1], z};
    if (cpyLink(road, link, nl, L, 0, startPoint, s, ROAD_CPY_SPLIT, moveEnd) != 0) {
        if (roadLinkOf(road, newId)) RoadDeleteLink(road, newId);
        roadObjectClearAllCpyIds(road);
        return -1;
    }
    roadUpdate(road, 8);
    reassignVirJ(road, linkId, newId, s, 1);
    const int armId = link->node[1].armId;
    if (armId >= 0 && moveEnd) exchangeJArmConnection(road, armId, newId);
    roadUpdate(road, 8);

    // The old link keeps the part before s.
    if (link->lt) {
        for (tRoadLaneSectionPriv *ls = link->lt->last; ls;) {
            tRoadLaneSectionPriv *prev = ls->prev;
            // A section that begins at the cut went to the new link whole: it goes here too
            // (left behind it would have no length).
            if (ls->s >= s - Eps && ls != link->lt->first) {
                roadDeleteLaneSection(road, ls);
                roadUpdatePathIOLists(road);
            } else {
                roadUpdateSet(road, linkId);
                break;
            }
            ls = prev;
        }
    }
    cutSegments(road, line, s);
    line->end[0] = xy[0], line->end[1] = xy[1], line->end[2] = z;
    line->endDir[0] = dir[0], line->endDir[1] = dir[1];
    if (armId >= 0 && !moveEnd)
        if (tRoadJunctionArmPriv *arm = roadJunctionArmOf(road, armId)) {
            arm->lengthOnLink -= std::min(L - s, L - link->node[1].s);
            roadUpdateSet(road, linkId);
        }
    roadUpdate(road, 6);
    link = roadLinkOf(road, linkId);
    nl = roadLinkOf(road, newId);
    if (!link || !nl) {
        if (nl) RoadDeleteLink(road, newId);
        roadObjectClearAllCpyIds(road);
        return -1;
    }
    tRoadRefLinePriv *nline = lineOf(road, nl);
    line = lineOf(road, link);
    for (int k = 0; k < 3; k++) nline->start[k] = line->end[k];
    nline->startDir[0] = line->endDir[0], nline->startDir[1] = line->endDir[1];
    roadObjectClearAllCpyIds(road);
    roadUpdateRefreshDependenciesLink(road, linkId);
    roadUpdateRefreshDependenciesLink(road, newId);
    roadUpdateSet(road, nline->id);
    return roadUpdate(road, 20) >= 0 ? newId : -1;
}

int RoadSplitLink(tRoadInst *road, int linkId, double s)
{
    const int rc = roadCheckObjId(road, "Split link", linkId, ROAD_OT_LINK);
    if (rc != 0) return rc;
    if (roadUnfinished(road)) return -6;
    return roadSplitLink(road, linkId, s, 1) < 0 ? -12 : 0;
}

// ---- global reference lines ----

int cpyGlobalRefline(tRoadInst *road, tRoadRefLinePriv *src, tRoadRefLinePriv *dst, double x,
                     double a, double b, int mode)
{
    if (!road || !src || !dst) return -1;
    const tEditModeOff off(road);
    const int sp = RoadGetRefLineNode1DProfile(road, src->id),
              dp = RoadGetRefLineNode1DProfile(road, dst->id);
    if (sp < 0 || dp < 0) return -1;
    const bool split = mode == ROAD_CPY_SPLIT;
    const int srcId = src->id, dstId = dst->id;
    if (roadRefLineCpy(road, srcId, dstId, split ? b : 0) != 0) return -1;
    src = roadRefLineGet(road, srcId), dst = roadRefLineGet(road, dstId);
    if (!src || !dst) return -1;
    if (!split) {
        for (int k = 0; k < 3; k++) dst->end[k] = src->end[k];
        dst->endDir[0] = src->endDir[0], dst->endDir[1] = src->endDir[1];
    }
    roadSplitCutNodeProfile(road, sp, dp, x, a, b, mode);
    if (!split) adaptSOMBs(road, src, dst, b - x);
    cpySensorObjects(road, src, dst, b, mode);
    cpyMarkers(road, src, dst, b, mode);
    cpyBumps(road, src, dst, b, mode);
    if (split) cutSOMBs(road, src, b);
    return 0;
}

int RoadSplitRefLine(tRoadInst *road, int lineId, double s)
{
    const char *msg = "Split refline";
    const int rc = roadCheckObjId(road, msg, lineId, ROAD_OT_REFLINE);
    if (rc != 0) return rc;
    if (roadUnfinished(road)) return -6;
    tRoadRefLinePriv *line = roadRefLineGet(road, lineId);
    if (!line) return -1;
    switch (line->kind) {
    case ROAD_RL_LINK:
        return roadSplitLink(road, line->ownerId[0], s, 1) < 0 ? -12 : 0;
    case ROAD_RL_JUNCTION:
        return roadLog(road, -1, ROAD_MSG_ERROR,
                       "%s - splitting a junction refline is not possible", msg),
               -1;
    case ROAD_RL_PATH:
        return roadLog(road, -1, ROAD_MSG_ERROR, "%s - splitting a path refline is not supported",
                       msg),
               -1;
    default:
        break;
    }
    if (!insideLine(line, s))
        return roadLog(road, -1, ROAD_MSG_ERROR, "%s - s not in refline range", msg), -1;
    if (roadRefLineGetSeg(line, s)->kind == RST_File)
        return roadLog(road, -1, ROAD_MSG_ERROR,
                       "%s - splitting a segment of type 'RST_File' is not possible", msg),
               -1;
    const double st[2] = {s, 0};
    double xyz[3], tangent[3];
    if (roadRefLineObjectCalc3D(road, roadGetObjEntry(road, lineId), st, xyz, tangent, nullptr,
                                nullptr) != 0)
        return -1;
    double dir[2] = {tangent[0], tangent[1]};
    roadNormalize2(dir);
    const double L = line->length;
    tRoadRefLine rec{{xyz[0], xyz[1], xyz[2]},
                     {line->end[0], line->end[1], line->end[2]},
                     roadDir2Heading(dir[0], dir[1]),
                     roadDir2Heading(line->endDir[0], line->endDir[1]),
                     0,
                     0,
                     -1,
                     -1};
    const int newId = roadAddRefLine(road, -1, &rec, -1, 0);
    tRoadNode1DProfile prof{};
    const int oldProf = RoadGetRefLineNode1DProfile(road, lineId);
    if (newId < 0 || oldProf < 0 || RoadGetNode1DProfile(road, oldProf, &prof) != 0 ||
        RoadAddNode1DProfile(road, newId, 0, &prof) < 0) {
        if (newId >= 0) RoadDeleteRefLine(road, newId);
        return roadLog(road, -1, ROAD_MSG_ERROR, "%s - failed to add new refline", msg), -1;
    }
    roadObjectSetCpyId(road, lineId, newId);
    if (cpyGlobalRefline(road, line, roadRefLineGet(road, newId), L, 0, s, ROAD_CPY_SPLIT) != 0) {
        RoadDeleteRefLine(road, newId);
        roadObjectClearAllCpyIds(road);
        return -1;
    }
    roadUpdate(road, 20);
    line = roadRefLineGet(road, lineId);
    tRoadRefLinePriv *nl = roadRefLineGet(road, newId);
    if (!line || !nl) return roadObjectClearAllCpyIds(road), -1;
    cutSegments(road, line, s);
    for (int k = 0; k < 3; k++) line->end[k] = nl->start[k];
    line->endDir[0] = dir[0], line->endDir[1] = dir[1];
    roadUpdate(road, 1);
    for (int k = 0; k < 3; k++) nl->start[k] = line->end[k];
    nl->startDir[0] = line->endDir[0], nl->startDir[1] = line->endDir[1];
    roadUpdateSet(road, newId);
    roadUpdate(road, 1);
    roadObjectClearAllCpyIds(road);
    return roadUpdate(road, 20) >= 0 && roadIsValidObjId(road, newId) ? 0 : -1;
}

// OpenCRG surfaces (type 1500): add, get, set and delete, the check of their modes, their update
// (placement of the file's reference line, covered s/t range, centre-line samples and elevation
// profile) and the kind record. The file data come shared from RoadOpenCRGFile. Runs while a
// road is built; nothing here runs per cycle.
#include "road/objects/RoadOpenCRG.h"

#include "core/num/Vec3.h"
#include "road/core/Road.h"
#include "road/core/RoadError.h"
#include "road/core/RoadKind.h"
#include "road/core/RoadObject.h"
#include "road/core/RoadUpdate.h"
#include "road/geometry/RoadPolyline.h"
#include "road/geometry/RoadRefLine.h"
#include "road/geometry/RoadSegment.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadNode1D.h"
#include "road/objects/RoadBump.h"
#include "road/objects/RoadObjGroup.h"
#include "road/core/RoadList.h"
#include "road/objects/RoadOpenCRGFile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One tolerance serves lengths, scales, and angles in radians and in degrees. An extension or s
// limit no larger than this counts as not given.
constexpr double Eps = 1e-9;

// Null stands for a missing entry, another object type and an entry whose record was already
// detached, so callers need a single test before they use the surface.
tRoadOpenCRGPriv *privOf(const tRoadObjEntry *e)
{
    return e && e->Type == ROAD_OT_OPENCRG ? static_cast<tRoadOpenCRGPriv *>(e->Record) : nullptr;
}

// Null if there is no link, no lane topology on it, or no reference line yet. The pointer belongs
// to the link and goes stale when its line is rebuilt, which is why roadUpdateOpenCRG fetches it
// again.
tRoadRefLinePriv *linkLine(const tRoadLinkRec *link)
{
    return link && link->lt ? link->lt->refLine : nullptr;
}

// ---- link list ----

int linkListAdd(tRoadLinkRec *link, tRoadOpenCRGPriv *p)
{
    // The result goes to a local first: if realloc fails, the old array is still valid and list
    // and count stay as they were.
    void *a = realloc(link->crg, sizeof(void *) * size_t(link->nCRG + 1));
    if (!a) return -1;
    link->crg = static_cast<void **>(a);
    // The slot mirrors the surface's index in link->crg. Whatever reorders or shortens that array
    // has to renumber the slots, as linkListRemove and linkListSort do.
    p->slot = link->nCRG;
    link->crg[link->nCRG++] = p;
    return 0;
}

// Compacts the array in place and keeps the order of the rest. The memory is not shrunk, and a
// surface that is not in the list changes nothing.
void linkListRemove(tRoadLinkRec *link, const tRoadOpenCRGPriv *p)
{
    int k = 0;
    for (int i = 0; i < link->nCRG; i++)
        if (link->crg[i] != p) link->crg[k++] = link->crg[i];
    link->nCRG = k;
    for (int i = 0; i < k; i++) static_cast<tRoadOpenCRGPriv *>(link->crg[i])->slot = i;
}

// Sorted by sMin, ascending (a surface goes before the first whose sMin is not smaller).
void linkListSort(tRoadLinkRec *link)
{
    if (link->nCRG < 2) return;
    // The sort is stable and compares with the tolerance, so surfaces starting at the same s keep
    // the order they had. With starts 30, 10, 10 the two at 10 come first, in their former order.
    std::stable_sort(link->crg, link->crg + link->nCRG, [](void *a, void *b) {
        return static_cast<tRoadOpenCRGPriv *>(a)->sMin < static_cast<tRoadOpenCRGPriv *>(b)->sMin - Eps;
    });
    for (int i = 0; i < link->nCRG; i++) static_cast<tRoadOpenCRGPriv *>(link->crg[i])->slot = i;
}

// The nodes go before the list head that leads to them. The pointer is nulled so that a second
// call, or buildProfile starting afresh, finds nothing to release.
void freeProfile(tRoadInst *road, tRoadOpenCRGPriv *p)
{
    if (!p->profile) return;
    roadNode1DListClear(road, p->profile);
    free(p->profile);
    p->profile = nullptr;
}

// Releases what the update computed and leaves null pointers and zero counts, so the record can be
// filled again or freed. The file data are shared and stay untouched; the caller gives those back.
void freeContent(tRoadInst *road, tRoadOpenCRGPriv *p)
{
    freeProfile(road, p);
    free(p->line.nodes);
    p->line = {};
    free(p->dataOutline.nodes);
    free(p->marginOutline.nodes);
    p->dataOutline = p->marginOutline = {};
    free(p->sampleXY);
    free(p->sampleS);
    p->sampleXY = p->sampleS = nullptr;
    p->nSamples = 0;
}

// ---- placement ----

int addNode(tRoadOpenCRGPriv *p, double x, double y, double z)
{
    const double xyz[3] = {x, y, z};
    return roadPolygonalRefLineAddNode(&p->line, xyz) < 0 ? -1 : 0;
}

double heading(double dx, double dy)
{
    // Two coinciding points have no direction; they are given heading 0, along the x axis.
    return std::fabs(dx) <= Eps && std::fabs(dy) <= Eps ? 0 : std::atan2(dy, dx);
}

// The closed outline between s0 and s1 of the placement line from tRight to tLeft.
int buildOutline(const tRoadOpenCRGPriv *p, double s0, double s1, double tRight, double tLeft,
                 tRoadPolyline *out)
{
    free(out->nodes);
    *out = {};
    // About two stations per uScale of length, and at least two because the loop divides by n - 1.
    // A stretch of 10 with uScale 1 gives 20 stations and so 40 outline nodes.
    const int n = std::max(2, int(std::floor((s1 - s0) / (0.5 * p->uScale))));
    auto *nodes = static_cast<tRoadPolylineNode *>(calloc(size_t(2 * n), sizeof(tRoadPolylineNode)));
    if (!nodes) return -4;
    // One hint serves both sides and runs on through the loop, since neighbouring stations lie
    // close together on the line.
    int hint = 0;
    for (int i = 0; i < n; i++) {
        const double s = s0 + (s1 - s0) * i / (n - 1);
        const double a[2] = {s, tRight}, b[2] = {s, tLeft};
        double xy[2] = {0, 0};
        roadPolygonalRefLineST2XY(&p->line, a, &hint, xy, nullptr, nullptr);
        nodes[i].x = xy[0], nodes[i].y = xy[1];
        roadPolygonalRefLineST2XY(&p->line, b, &hint, xy, nullptr, nullptr);
        // The right side fills the array from the front and the left side from the back. Read in
        // order, the nodes run forward along the right edge and return along the left one; the
        // first point is not repeated at the end.
        nodes[2 * n - 1 - i].x = xy[0], nodes[2 * n - 1 - i].y = xy[1];
    }
    out->nodes = nodes;
    out->count = 2 * n;
    return 0;
}

// Lays the surface along the link's reference line at the constant offset tAnchor. The file
// contributes its arc lengths but not its shape; stations beyond the ends of the link's line are
// left out.
int placeFollow(tRoadInst *road, tRoadOpenCRGPriv *p, const tRoadCRGFile *f)
{
    const tRoadRefLinePriv *line = p->refLine;
    if (!line) return -1;
    const double len = line->length;
    // The angle is in radians here and was snapped to 0 or 180 degrees by
    // checkOpenCRGModesCompatibility, so comparing it with pi is enough to tell the two directions
    // apart.
    const bool back = std::fabs(p->angle - M_PI) <= Eps;
    const double d = back ? -1 : 1;
    std::vector<double> s;
    const bool ext0 = p->extStart > Eps, ext1 = p->extEnd > Eps;
    if (ext0) s.push_back(p->sAnchor - d * p->extStart);
    // Stations are measured from the file's first point. With sAnchor 50, uScale 2 and arc lengths
    // 0, 1, 2 they are 50, 52, 54, or 50, 48, 46 when laid backwards.
    for (int k = 0; k < f->nU; k++) s.push_back(p->sAnchor + d * (f->sArc[size_t(k)] - f->sArc[0]) * p->uScale);
    if (ext1) s.push_back(s.back() + d * p->extEnd);
    // At this point iFirst and iLast index the full station list, extensions included. They are
    // translated to indices of the kept nodes after the loop.
    p->iFirst = ext0 ? 1 : 0;
    p->iLast = int(s.size()) - (ext1 ? 2 : 1);
    const double half = 0.5 * f->uInc;
    std::vector<double> kept;
    int first = -1, last = -1;
    for (size_t k = 0; k < s.size(); k++) {
        double sk = s[k];
        // A station closer than half a file step to the far end of the link's line is moved onto
        // it, so that no sliver stays uncovered. With length 100 and uInc 0.5, a station at 99.8
        // becomes 100.
        if (!back && std::fabs(sk - len) < half) sk = len;
        if (back && std::fabs(sk) < half) sk = 0;
        // Stations ahead of the line's near end are skipped, as later ones may still reach the
        // line. Past the far end the loop stops, because the stations run in one direction and do
        // not come back.
        if ((!back && sk < -Eps) || (back && sk > len + Eps)) continue;
        if ((!back && sk > len + Eps) || (back && sk < -Eps)) break;
        if (int(k) == p->iFirst) first = int(kept.size());
        if (int(k) == p->iLast) last = int(kept.size());
        kept.push_back(sk);
    }
    if (kept.size() < 2) return -1;
    // If the file's first or last point was dropped, the outermost kept node takes its role. With
    // sAnchor 1 and extStart 3, the extension node at -2 is dropped and iFirst moves from 1 to 0.
    p->iFirst = first >= 0 ? first : 0;
    p->iLast = last >= 0 ? last : int(kept.size()) - 1;
    for (double sk : kept) {
        const double st[2] = {sk, p->tAnchor};
        double xy[2];
        if (roadRefLineST2XY(road, line, st, xy, nullptr, 0) != 0) return -1;
        if (addNode(p, xy[0], xy[1], 0) != 0) return -1;
    }
    // A following surface has no rotation of its own; the pair just records whether it runs with
    // the link's line (cosine 1) or against it (-1).
    p->dirSin = 0, p->dirCos = back ? -1 : 1;
    return 0;
}

// Builds the line in the file's own frame (genuine) or straight along the x axis (rectangle), then
// shifts it into place and, for local placement, turns it. The caller has made sure that the file
// has at least two points, which the end headings need.
int placeGenuineOrRect(tRoadInst *road, tRoadOpenCRGPriv *p, const tRoadCRGFile *f)
{
    const bool genuine = p->clMode == ROCRGCL_Genuine;
    const size_t n = size_t(f->nU);
    const double dx0 = f->x[1] - f->x[0], dy0 = f->y[1] - f->y[0];
    const double dx1 = f->x[n - 1] - f->x[n - 2], dy1 = f->y[n - 1] - f->y[n - 2];
    // The headings of the first and last file segments let the extensions continue straight on
    // from the ends; headFirst is also taken out of the rotation below.
    p->headFirst = heading(dx0, dy0), p->headLast = heading(dx1, dy1);
    const bool ext0 = p->extStart > Eps, ext1 = p->extEnd > Eps;
    p->iFirst = ext0 ? 1 : 0;
    if (genuine) {
        const double z0 = f->zValid ? f->zRef[0] : 0;
        if (ext0)
            addNode(p, f->x[0] - p->extStart * std::cos(p->headFirst), f->y[0] - p->extStart * std::sin(p->headFirst), z0);
        // Scaling works on the steps between points, so the first point keeps its coordinates and
        // the shape grows from there. With uScale 2, x values 10, 11, 13 become 10, 12, 16.
        double x = f->x[0], y = f->y[0];
        addNode(p, x, y, z0);
        for (size_t k = 1; k < n; k++) {
            x += p->uScale * (f->x[k] - f->x[k - 1]);
            y += p->uScale * (f->y[k] - f->y[k - 1]);
            addNode(p, x, y, f->zValid ? f->zRef[k] : 0);
        }
        // Taken before the end extension is added, so that iLast names the last file point and not
        // the extension node.
        p->iLast = p->line.count - 1;
        if (ext1) addNode(p, x + p->extEnd * std::cos(p->headLast), y + p->extEnd * std::sin(p->headLast), f->zValid ? f->zRef[n - 1] : 0);
    } else {
        if (ext0) addNode(p, p->sAnchor - p->extStart, 0, 0);
        double x = 0;
        // The assignment inside the argument leaves x at the last station, from which the end
        // extension continues.
        for (size_t k = 0; k < n; k++) addNode(p, x = p->sAnchor + (f->sArc[k] - f->sArc[0]) * p->uScale, 0, 0);
        p->iLast = p->iFirst + f->nU - 1;
        if (ext1) addNode(p, x + p->extEnd, 0, 0);
    }
    // The addNode results above are not tested one by one; a node that could not be added shows up
    // here as a wrong count.
    if (p->line.count != int(n) + (ext0 ? 1 : 0) + (ext1 ? 1 : 0)) return -1;

    // Translation.
    tRoadPolygonalRefLineNode *nd = p->line.nodes;
    double shift[2];
    // Global placement moves the file's own coordinates by x and y. The local branches mostly
    // subtract the first file point instead, so that this point lands on the anchor.
    if (p->csMode == ROCRGCS_Global) {
        shift[0] = p->x, shift[1] = p->y;
    } else if (p->parentType == ROAD_OT_JUNCTION && p->junc) {
        // The file's first point comes to lie at the junction's position plus the offset x, y.
        shift[0] = p->junc->x + p->x - nd[p->iFirst].x, shift[1] = p->junc->y + p->y - nd[p->iFirst].y;
    } else if (p->parentType == ROAD_OT_LINK && p->dataMode == ROCRGDM_UseCenterlineOnly) {
        // A centre line that shapes the link itself cannot be anchored on the link's line, so it
        // keeps the file's coordinates plus the offset.
        shift[0] = p->x, shift[1] = p->y;
    } else if (p->parentType == ROAD_OT_LINK && p->refLine) {
        const double st[2] = {p->sAnchor, p->tAnchor};
        double xy[2];
        if (roadRefLineST2XY(road, p->refLine, st, xy, nullptr, 0) != 0) return -1;
        shift[0] = xy[0] - nd[p->iFirst].x, shift[1] = xy[1] - nd[p->iFirst].y;
    } else {
        return -1;
    }
    // The shift was worked out in full before this loop, since the loop also moves the node at
    // iFirst that it was derived from.
    for (int k = 0; k < p->line.count; k++) nd[k].x += shift[0], nd[k].y += shift[1];

    // Rotation about the file's first point.
    p->dirSin = 0, p->dirCos = 1;
    // A globally placed surface keeps the orientation of its file; its angle has no effect on the
    // placement.
    if (p->csMode == ROCRGCS_Global) return 0;
    // A genuine line first loses its own starting heading, so the angle is measured from the
    // reference heading. With angle 0, reference heading 90 and file heading 30 degrees it turns
    // by 60. A rectangle starts along x and has nothing to take out.
    const double rot = p->angle + p->refHeading - (genuine ? p->headFirst : 0);
    const double c = std::cos(rot), sn = std::sin(rot);
    const double cx = nd[p->iFirst].x, cy = nd[p->iFirst].y;
    for (int k = 0; k < p->line.count; k++) {
        const double rx = nd[k].x - cx, ry = nd[k].y - cy;
        nd[k].x = cx + c * rx - sn * ry, nd[k].y = cy + sn * rx + c * ry;
    }
    p->dirSin = sn, p->dirCos = c;
    return 0;
}

// The placement: polyline, iFirst and iLast, outlines; 0 or -1.
int updateEval(tRoadInst *road, tRoadOpenCRGPriv *p, const tRoadCRGFile *f, int noOutline)
{
    // Junction, global and centre-line placements keep these zeros, so only a local surface on a
    // link gets an anchor and a reference heading.
    p->sAnchor = p->tAnchor = p->refHeading = 0;
    if (p->parentType == ROAD_OT_LINK && (!p->link || !p->refLine)) return -1;
    if (p->csMode == ROCRGCS_Local && p->parentType == ROAD_OT_LINK && p->dataMode != ROCRGDM_UseCenterlineOnly) {
        tRoadObjEntry *le = roadGetObjEntry(road, p->refLine ? p->refLine->id : -1);
        const double sa = roadGetSOnRefLine(road, ROAD_OT_OPENCRG, le, p->parentId, p->s, p->sRef, 1, 0);
        // A negative result means that no s was found; the surface then starts at the beginning of
        // the link.
        p->sAnchor = sa < 0 ? 0 : sa;
        double w = 0, dw = 0, t = 0, dt = 0;
        // With tRef 100 the given t is used as it stands. Otherwise the lateral position of the
        // reference found at sAnchor is added, and a failed look-up falls back to the plain t.
        if (p->tRef != 100 &&
            roadLaneTopologyGetLatRefWT(road, p->parentId, p->sAnchor, p->tRef, &w, &dw, &t, &dt) == 0)
            p->tAnchor = p->t + t;
        else
            p->tAnchor = p->t;
        // If the direction cannot be read, refHeading keeps the 0 set above.
        double dir[2] = {1, 0};
        if (roadRefLineGetSUV(road, p->refLine, p->sAnchor, dir) == 0)
            p->refHeading = heading(dir[0], dir[1]);
    }
    // Only the count is reset, so each update starts from an empty line while the node array stays
    // allocated.
    p->line.count = 0;
    if (f->nU < 2) return -1;
    const int rc = p->clMode == ROCRGCL_Follow ? placeFollow(road, p, f) : placeGenuineOrRect(road, p, f);
    if (rc != 0) return -1;
    // The update has to come before the nodes' s and the line's length are read, here and in
    // buildSamples and coveredRange.
    if (roadPolygonalRefLineUpdate(&p->line, -p->extStart, nullptr, nullptr) != 0) return -1;
    const tRoadPolygonalRefLineNode *nd = p->line.nodes;
    const tRoadPolygonalRefLineNode &a = nd[p->iFirst], &b = nd[p->iLast];
    p->firstPt[0] = a.x, p->firstPt[1] = a.y, p->firstPt[2] = a.z;
    p->lastPt[0] = b.x, p->lastPt[1] = b.y, p->lastPt[2] = b.z;
    const double ds = b.s - a.s;
    // Scaled file length per unit of s on the placed polyline. The two differ when the surface
    // follows a curve at an offset: a file 100 long on a polyline of 98 gives about 1.0204. A line
    // without length gets 1.
    p->uPerS = ds > Eps ? f->uRange * p->uScale / ds : 1;
    if (noOutline || p->dataMode == ROCRGDM_UseCenterlineOnly) return 0;
    // The file's lateral limits are scaled, the margins are not. The data outline spans the file's
    // points, while the margin outline also takes in the extensions at both ends.
    const double tR = f->vFirst * p->vScale, tL = f->vLast * p->vScale;
    if (buildOutline(p, a.s, b.s, tR, tL, &p->dataOutline) != 0) return -1;
    return buildOutline(p, nd[0].s, nd[p->line.count - 1].s, tR - p->marginRight, tL + p->marginLeft,
                        &p->marginOutline);
}

// Centre-line samples, with the reference column's value at each (z); 0 or -4.
int buildSamples(tRoadInst *road, tRoadOpenCRGPriv *p, const tRoadCRGFile *f, std::vector<double> &z)
{
    // This length includes the extensions. They still count when the step is chosen but are
    // subtracted for the capacity, as samples are taken between iFirst and iLast.
    const double len = p->line.length;
    const double step = len < 20 ? 0.5 : len < 100 ? 1 : 2;
    // Twice the expected number of samples plus two, because samples sit on nodes and not exactly
    // a step apart. A length of 50 without extensions has step 1 and room for 104.
    const int cap = std::max(int(((len - p->extStart - p->extEnd) / step + 1) * 2) + 2, 2);
    free(p->sampleXY), free(p->sampleS);
    p->sampleXY = static_cast<double *>(malloc(sizeof(double) * 2 * size_t(cap)));
    p->sampleS = static_cast<double *>(malloc(sizeof(double) * size_t(cap)));
    p->nSamples = 0;
    if (!p->sampleXY || !p->sampleS)
        return roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "Updating OpenCRG - failed to allocate memory");
    const tRoadPolygonalRefLineNode *nd = p->line.nodes;
    std::vector<int> rec;
    int n = 0;
    // Adds a sample at a node and notes the grid row it belongs to, counted from the first file
    // point and clamped to the file's rows. Samples beyond the capacity are dropped.
    auto put = [&](int node, double s) {
        if (n >= cap) return;
        p->sampleXY[2 * n] = nd[node].x, p->sampleXY[2 * n + 1] = nd[node].y;
        p->sampleS[n] = s;
        rec.push_back(std::clamp(node - p->iFirst, 0, f->nU - 1));
        n++;
    };
    put(p->iFirst, 0);
    double sum = 0, sPrev = 0;
    for (int k = p->iFirst + 1; k <= p->iLast; k++) {
        sum += std::hypot(nd[k].x - nd[k - 1].x, nd[k].y - nd[k - 1].y);
        // A sample is taken at the first node where the length since the previous one reaches the
        // step, and always at the last file point. With nodes 0.3 apart and step 0.5 they fall at
        // 0.6, 1.2 and so on.
        if (sum >= step - Eps || k == p->iLast) {
            sPrev += sum;
            put(k, sPrev);
            sum = 0;
        }
    }
    // Summed chords need not add up to the file's length, so the stations are stretched until the
    // last equals uRange times uScale. Chords summing to 99.5 for a length of 100 give a factor of
    // about 1.005.
    const double scale = n > 1 && p->sampleS[n - 1] > Eps ? f->uRange * p->uScale / p->sampleS[n - 1] : 1;
    z.resize(size_t(n));
    for (int k = 0; k < n; k++) {
        p->sampleS[k] *= scale;
        // Read straight from the file at its reference column; the surface's zScale and zOffset do
        // not enter here.
        z[size_t(k)] = roadOpenCRGFileZ(f, rec[size_t(k)], f->iV0);
    }
    p->nSamples = n;
    return 0;
}

// The centre line's elevation profile: a node per sample, the end slopes from straight lines
// through the first and the last five samples; 0 or -1.
int buildProfile(tRoadInst *road, tRoadOpenCRGPriv *p, const std::vector<double> &z)
{
    // The previous profile goes first, so repeated updates replace nodes instead of piling them
    // up.
    freeProfile(road, p);
    const int n = p->nSamples;
    // Fewer than two samples make no curve. This counts as success and leaves the profile null,
    // which users of it have to expect.
    if (n < 2) return 0;
    p->profile = static_cast<tRoadNodeList *>(calloc(1, sizeof(tRoadNodeList)));
    if (!p->profile) return roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "Updating OpenCRG - failed to allocate memory");
    roadNode1DListInit(p->profile, -1);
    // The end slopes: 0, or with more than six samples straight lines through five at each end.
    double g0 = 0, g1 = 0;
    // Fitting a line through five samples keeps a single noisy value from setting the end slope.
    // With 10 samples the fits use 0 to 4 and 5 to 9; the intercept a is not needed.
    if (n > 6) {
        double pts[10], a;
        for (int k = 0; k < 5; k++) pts[2 * k] = p->sampleS[k], pts[2 * k + 1] = z[size_t(k)];
        roadEstimateStraight(5, pts, &a, &g0);
        for (int k = 0; k < 5; k++) pts[2 * k] = p->sampleS[n - 5 + k], pts[2 * k + 1] = z[size_t(n - 5 + k)];
        roadEstimateStraight(5, pts, &a, &g1);
    }
    for (int k = 0; k < n; k++) {
        tRoadNode1DPriv node{};
        node.objId = -1;
        node.s = node.sGiven = p->sampleS[k];
        node.lonRef = RLR_Node0;
        node.value = z[size_t(k)];
        // Inner nodes carry no slope of their own; the smooth update works those out. The end
        // nodes have theirs fixed.
        node.gradient = k == 0 ? g0 : k == n - 1 ? g1 : ROAD_UNSET_VALUE;
        node.kind = RNI_Smooth;
        node.dependsOn = -1;
        const int rc = roadListAddElementDepr(road, p->profile, node.s, reinterpret_cast<const tRoadListElem *>(&node), -1);
        if (rc < 0)
            return roadLog(road, ROAD_ERR_FAILED, ROAD_MSG_ERROR, "Adding OpenCRG - failed to create elevation profile (%d)", rc);
    }
    // One spline through the samples between the two end slopes; no automatic end nodes.
    return roadUpdateNode1DList(road, p->profile, RNI_Smooth, 0, -1, 0, 0, 0, -1, 0, 0, 0);
}

// Covered range (steps 5 and 6 of the update).
void coveredRange(tRoadInst *road, tRoadOpenCRGPriv *p, const tRoadCRGFile *f)
{
    const tRoadPolygonalRefLineNode *nd = p->line.nodes;
    const int last = p->line.count - 1;
    // The starting values cover the whole placement line with practically no lateral limit. They
    // remain in force for junctions and for centre-line surfaces.
    double sMin = 0, sMax = p->line.length, tMin = -1e9, tMax = 1e9;
    // A globally placed surface on a link covers the s range under its corners too: with the
    // placement line's own length as its range it would answer only near the link's start.
    if (p->parentType == ROAD_OT_LINK && p->dataMode != ROCRGDM_UseCenterlineOnly && p->refLine &&
        (p->csMode == ROCRGCS_Local || p->clMode != ROCRGCL_Follow)) {
        if (p->clMode == ROCRGCL_Follow) {
            double st[2];
            const double a[2] = {nd[0].x, nd[0].y}, b[2] = {nd[last].x, nd[last].y};
            // The placed end points are projected back onto the link's line to get their s. If a
            // projection fails, the matching end of the link's line is used.
            sMin = roadRefLineXY2ST(road, p->refLine, a, st, -2, 15, 1e-6, nullptr, nullptr, nullptr, nullptr, nullptr) == 0
                       ? st[0] : 0;
            sMax = roadRefLineXY2ST(road, p->refLine, b, st, -2, 15, 1e-6, nullptr, nullptr, nullptr, nullptr, nullptr) == 0
                       ? st[0] : p->refLine->length;
            // Laid backwards, the file's left side lies on the right of the link, so limits and
            // margins change sides and sign. With vFirst -2, vLast 3, vScale 1 and no margins
            // around t 0, the range is -2 to 3 forwards and -3 to 2 backwards.
            if (std::fabs(p->angle) <= Eps) {
                tMin = p->tAnchor - p->marginRight + p->vScale * f->vFirst;
                tMax = p->tAnchor + p->marginLeft + p->vScale * f->vLast;
            } else {
                tMin = p->tAnchor - p->marginLeft - p->vScale * f->vLast;
                tMax = p->tAnchor + p->marginRight - p->vScale * f->vFirst;
            }
        } else {
            // A genuine or rectangular surface can lie at any angle to the link, so its range is
            // taken from four corners: the left and right edge, margins included, at both ends of
            // the placement line.
            const double dl = f->vLast * p->vScale + p->marginLeft, dr = f->vFirst * p->vScale - p->marginRight;
            double xy[8];
            const tRoadPolygonalRefLineNode *ends[2] = {&nd[0], &nd[last]};
            for (int k = 0; k < 2; k++) {
                const tRoadPolygonalRefLineNode &e = *ends[k];
                xy[4 * k] = e.x + e.bx * e.k * dl, xy[4 * k + 1] = e.y + e.by * e.k * dl;
                xy[4 * k + 2] = e.x + e.bx * e.k * dr, xy[4 * k + 3] = e.y + e.by * e.k * dr;
            }
            roadRefLineGetSTRange(road, p->refLine, p->sAnchor, -2, 4, xy, &sMin, &tMin, &sMax, &tMax);
        }
        // A surface laid against the link's direction has its first end at the larger s.
        if (sMin > sMax + Eps) std::swap(sMin, sMax);
    }
    // The full range is stored first. The locals keep it for the fallbacks and messages below,
    // where the user's limits can narrow the stored range but not widen it.
    p->sMin = sMin, p->sMax = sMax, p->tMin = tMin, p->tMax = tMax;
    const bool start = p->sRangeStart > Eps, end = p->sRangeEnd > Eps;
    // For a covered range of 10 to 60, a start limit of 20 gives 20 to 60, a limit of 5 changes
    // nothing, and one of 70 is dropped with a warning.
    if (start && p->sRangeStart > sMin + Eps) {
        if (p->sRangeStart >= sMax) {
            roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                    "Invalid OpenCRG %h adjusted - start range %fm set to default (resulting start range: %fm)",
                    p->objId, p->sRangeStart, sMin);
            // Writing -1 back removes the limit for good: later updates do not warn again, and
            // RoadGetOpenCRG reports it as not set.
            p->sRangeStart = -1;
        } else {
            p->sMin = p->sRangeStart;
        }
    }
    if (end && p->sRangeEnd < sMax) {
        if (p->sRangeEnd <= sMin) {
            roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                    "Invalid OpenCRG %h adjusted - end range %fm set to default (resulting end range: %fm)",
                    p->objId, p->sRangeEnd, sMax);
            p->sRangeEnd = -1;
        } else {
            p->sMax = p->sRangeEnd;
        }
    }
    // Each limit can be valid by itself and still cross the other: start 50 and end 20 within 10
    // to 60 both pass the tests above. Both are then given up and the full range returns.
    if (p->sMin > p->sMax) {
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                "Invalid OpenCRG %h adjusted - range [%f ... %fm] set to default (resulting range: [%f ... %fm])",
                p->objId, p->sRangeStart, p->sRangeEnd, sMin, sMax);
        p->sMin = sMin, p->sMax = sMax;
        p->sRangeStart = p->sRangeEnd = -1;
    }
}

// ---- kind ----

int kindAdd(tRoadInst *road, const tRoadAddArgs *a)
{
    // Passes on an id chosen by the caller, whereas RoadAddOpenCRG passes -1 there.
    return roadAddOpenCRG(road, a->ParentId, static_cast<tRoadOpenCRG *>(a->Record), a->Id);
}
int kindGet(tRoadInst *road, int id, void *rec, void *)
{
    return RoadGetOpenCRG(road, id, static_cast<tRoadOpenCRG *>(rec));
}
int kindSet(tRoadInst *road, int id, void *rec, int)
{
    return RoadSetOpenCRG(road, id, static_cast<tRoadOpenCRG *>(rec));
}
int kindDelete(tRoadInst *road, int id)
{
    return RoadDeleteOpenCRG(road, id);
}
// Counterpart of RoadGetOpenCRG, which puts a fresh copy of the file name into the record. The
// record itself stays with its owner.
void kindFreeContent(tRoadInst *, int, void *record)
{
    auto *r = static_cast<tRoadOpenCRG *>(record);
    if (!r) return;
    free(r->FName);
    r->FName = nullptr;
}

// Every surface of the road as it is deleted: the parents may be gone already.
void kindDeleteAll(tRoadInst *road)
{
    int id = 0;
    for (tRoadObjEntry *e; (e = roadObjTableNext(&road->Obj, &id)); id++) {
        tRoadOpenCRGPriv *p = privOf(e);
        if (!p) continue;
        // Neither the link's list nor the junction's surface id is touched, since those records
        // may no longer exist.
        freeContent(road, p);
        free(p);
        // The entry must stop pointing at the freed record before the object is deleted.
        e->Record = nullptr;
        roadDeleteObject(road, id);
    }
    // The files go together at the end, after the last surface that points to one of them; that is
    // why the loop gives none back singly.
    roadOpenCRGFileDeleteAll(road);
}

int kindPhases(tRoadInst *, const tRoadObjEntry *e, int ph[20])
{
    const tRoadOpenCRGPriv *p = privOf(e);
    // Surfaces on a link run in phase 5 and those on a junction in phase 7. A centre-line surface
    // runs already in phase 1, because it supplies the geometry of its link.
    int main = 5;
    if (p && p->parentType == ROAD_OT_JUNCTION) main = 7;
    else if (p && p->dataMode == ROCRGDM_UseCenterlineOnly) main = 1;
    ph[main] = 1;
    return main;
}

int kindUpdate(tRoadInst *road, tRoadObjEntry *e, int)
{
    tRoadOpenCRGPriv *p = privOf(e);
    return p ? roadUpdateOpenCRG(road, p) : -1;
}

tRoadObjEntry *kindRefLine(tRoadInst *road, const tRoadObjEntry *e)
{
    const tRoadOpenCRGPriv *p = privOf(e);
    return p && p->refLine ? roadGetObjEntry(road, p->refLine->id) : nullptr;
}

int kindRange(tRoadInst *, tRoadObjEntry *e, int, double *s0, double *s1)
{
    const tRoadOpenCRGPriv *p = privOf(e);
    if (!p) return -1;
    // These are the values left by the last update, not computed on request.
    if (s0) *s0 = p->sMin;
    if (s1) *s1 = p->sMax;
    return 0;
}

tRoadMaterialPriv **kindMaterial(tRoadObjEntry *e, int slot)
{
    tRoadOpenCRGPriv *p = privOf(e);
    return p && slot == 0 ? &p->material : nullptr;
}

void svcSurfacesDelete(tRoadInst *road, tRoadLinkRec *link)
{
    while (link->nCRG > 0) {
        // Working from the end leaves no later entries to move. Every pass has to shorten the list
        // or the loop would not finish, hence the comparison of the count after the delete.
        auto *p = static_cast<tRoadOpenCRGPriv *>(link->crg[link->nCRG - 1]);
        const int n = link->nCRG;
        RoadDeleteOpenCRG(road, p->objId);
        if (link->nCRG == n) linkListRemove(link, p); // refused (a segment depends on it): let go
    }
}

// The internal record of the junction or link parent.
int attachParent(tRoadInst *road, tRoadOpenCRGPriv *p, int parentObjId)
{
    tRoadObjEntry *pe = roadGetObjEntry(road, parentObjId);
    if (!pe) return -1;
    p->parentId = parentObjId;
    p->parentType = pe->Type;
    // A parent that is not a link is taken for a junction. Either link with refLine or junc is
    // filled, and the other fields keep their zeros from calloc.
    if (pe->Type == ROAD_OT_LINK) {
        p->link = static_cast<tRoadLinkRec *>(pe->Record);
        p->refLine = linkLine(p->link);
    } else {
        p->junc = static_cast<tRoadJunctionRec *>(pe->Record);
    }
    return 0;
}

} // namespace

// ---- modes and parameters ----

int checkOpenCRGModesCompatibility(tRoadInst *road, tRoadOpenCRG *rec, int parentType, const char *ctx)
{
    // The comma operator logs first and then yields the argument error whatever roadLog returns.
    // The context text always fills the first %s.
    auto err = [&](const char *fmt, auto... args) {
        return roadLog(road, ROAD_ERR_ARGUMENT, ROAD_MSG_ERROR, fmt, ctx, args...), ROAD_ERR_ARGUMENT;
    };
    const bool onLink = parentType == ROAD_OT_LINK;
    auto followAngle = [&]() {
        if (rec->clMode != ROCRGCL_Follow) return 0;
        if (std::fabs(rec->angle) > Eps && std::fabs(rec->angle - 180) > Eps)
            roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                    "%s - with centerline mode 'follow' the parameter 'angle' must either be '0' or '180'", ctx);
        // The angle, in degrees here, is replaced in the record even after the warning: 45 becomes
        // 0 and 200 becomes 180. An odd angle therefore does not refuse the surface.
        rec->angle = rec->angle >= -90 - Eps && rec->angle <= 90 + Eps ? 0 : 180;
        return 0;
    };
    const int dm = rec->dataMode;
    if (dm > ROCRGDM_Friction || dm < 0) return err("%s - invalid OpenCRG data mode %d", dm);
    if (dm == ROCRGDM_Friction) return err("%s - using OpenCRG data as friction is not yet supported");
    if (dm == ROCRGDM_UseCenterlineOnly) {
        if (rec->csMode != ROCRGCS_Local || !onLink)
            return err("%s - mode centerline only requires a link as local coordinate system");
        if (rec->clMode != ROCRGCL_Genuine) return err("%s - mode centerline only requires the center line genuine mode");
        // Values without meaning in this mode are cleared quietly, not rejected.
        rec->t = rec->extStart = rec->extEnd = 0;
        return 0;
    }
    if (dm == ROCRGDM_Elevation) {
        if (rec->csMode != ROCRGCS_Local || !onLink)
            return err("%s - mode elevation only requires a link as local coordinate system");
        if (rec->clMode != ROCRGCL_Follow) return err("%s - mode elevation only requires the center line follow mode");
        rec->extStart = rec->extEnd = 0;
        if (std::fabs(rec->angle) > Eps && std::fabs(rec->angle - 180) > Eps) {
            // Snapping here already gives 0 or 180, so the followAngle call below finds a valid
            // angle and adds no second message. Angles near a full turn count as forwards: 300
            // becomes 0.
            const double a = rec->angle < 89.999999999 || rec->angle > 270.000000001 ? 0 : 180;
            roadLog(road, ROAD_ERR_ARGUMENT, ROAD_MSG_ERROR, "%s - mode elevation requires either an angle of 0 or 180 deg: set to %f",
                    ctx, a);
            rec->angle = a;
        }
        return followAngle();
    }
    if ((dm == ROCRGDM_AddToRoad || dm == ROCRGDM_AddRelToRoad) && parentType == ROAD_OT_JUNCTION)
        return err("%s - on junctions only mode replace by grid is allowed");
    // Tested before the parent's type, since a global placement follows the same rule on links and
    // junctions.
    if (rec->csMode == ROCRGCS_Global) {
        if (rec->clMode != ROCRGCL_Genuine)
            return err("%s - in case of placing the OpenCRG globally the centerline mode must be 'genuine'");
        return 0;
    }
    if (rec->csMode != ROCRGCS_Local) return err("%s - invalid OpenCRG coordinate system mode %d", rec->csMode);
    if (parentType == ROAD_OT_JUNCTION) {
        if (rec->clMode != ROCRGCL_Genuine && rec->clMode != ROCRGCL_Rectangle)
            return err("%s - in case of placing the OpenCRG on a junction the centerline mode must be 'genuine' or "
                       "'rectangle'");
        return 0;
    }
    if (!onLink) return err("%s - invalid root object type %d for OpenCRG coordinate system mode %d", parentType, 0);
    return followAngle();
}

void cpRoadOpenCRG2OpenCRG(const tRoadOpenCRG *r, tRoadOpenCRGPriv *p)
{
    p->s = r->s, p->t = r->t, p->sRef = r->sRef, p->tRef = r->tRef;
    p->interpMode = r->interpMode, p->dataMode = r->dataMode, p->csMode = r->csMode, p->clMode = r->clMode;
    p->auxInt1 = r->auxInt1, p->auxInt2 = r->auxInt2;
    p->x = r->x, p->y = r->y;
    p->sRangeStart = r->sRangeStart, p->sRangeEnd = r->sRangeEnd;
    p->zOffset = r->zOffset;
    // A scale that is zero or negative becomes 1, so a zero-filled record means unscaled. The
    // placement also relies on this, as buildOutline divides by uScale.
    p->zScale = r->zScale <= Eps ? 1 : r->zScale;
    p->uScale = r->uScale <= Eps ? 1 : r->uScale;
    p->vScale = r->vScale <= Eps ? 1 : r->vScale;
    // Degrees in the public record, radians inside; RoadGetOpenCRG converts back.
    p->angle = r->angle * num::Deg2Rad;
    p->extStart = r->extStart, p->extEnd = r->extEnd;
    p->marginRight = r->marginRight, p->marginLeft = r->marginLeft;
    p->auxValue = r->auxValue;
}

// ---- add, get, set, delete ----

int RoadAddOpenCRG(tRoadInst *road, int parentObjId, tRoadOpenCRG *rec)
{
    if (roadCheckObjId(road, "Adding OpenCRG", parentObjId, -1) != 0) return -1;
    const tRoadObjEntry *pe = roadGetObjEntry(road, parentObjId);
    if (!pe || (pe->Type != ROAD_OT_LINK && pe->Type != ROAD_OT_JUNCTION))
        return roadLog(road, ROAD_ERR_FAILED, ROAD_MSG_ERROR, "Adding OpenCRG - invalid parent %h", parentObjId);
    return roadAddOpenCRG(road, parentObjId, rec, -1);
}

int roadAddOpenCRG(tRoadInst *road, int parentObjId, tRoadOpenCRG *rec, int objId)
{
    if (!road || !rec) return -1;
    const tRoadObjEntry *pe = roadGetObjEntry(road, parentObjId);
    if (!pe) return -1;
    // The check can adjust the caller's record, for example its angle or extensions. It runs
    // before the file is read, so refused modes cost no read.
    if (checkOpenCRGModesCompatibility(road, rec, pe->Type, "Adding OpenCRG") != 0) return -1;
    roadOpenCRGFileSetParams(rec, parentObjId);
    // From here on the surface holds the file, and every failing exit below has to give it back
    // with roadOpenCRGFileDelete.
    tRoadCRGFile *file = roadOpenCRGFileRead(road, rec->FName ? rec->FName : "");
    if (!file) return -1;
    // The read may have added surfaces of its own (files the file names): the parent is looked
    // up again.
    auto *p = static_cast<tRoadOpenCRGPriv *>(calloc(1, sizeof(tRoadOpenCRGPriv)));
    if (!p) {
        roadOpenCRGFileDelete(road, file);
        return roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "Adding OpenCRG - failed to allocate memory");
    }
    p->file = file;
    // Ids from 0 upwards count as a segment in RoadDeleteOpenCRG, so the 0 left by calloc would
    // not do for "none".
    p->dependentSegId = -1;
    p->objId = -1;
    const int id = roadAddObject(road, parentObjId, ROAD_OT_OPENCRG, p, objId);
    if (id < 0 || attachParent(road, p, parentObjId) != 0) {
        if (id >= 0) roadDeleteObject(road, id);
        roadOpenCRGFileDelete(road, file);
        free(p);
        return -1;
    }
    p->objId = id;
    cpRoadOpenCRG2OpenCRG(rec, p);
    if (p->parentType == ROAD_OT_JUNCTION) {
        tRoadJunctionRec *j = p->junc;
        // A junction carries one surface, whose id it keeps in a small heap block. The former
        // surface is deleted while the block still holds its id, because RoadDeleteOpenCRG
        // compares the two before it frees the block.
        if (j->crgSurface) {
            const int old = *static_cast<int *>(j->crgSurface);
            if (old != id && roadGetObjEntry(road, old)) RoadDeleteOpenCRG(road, old);
        }
        // Deleting the former surface has nulled the pointer, so a new block is needed then as
        // well as for the first surface.
        if (!j->crgSurface) j->crgSurface = calloc(1, sizeof(int));
        if (j->crgSurface) *static_cast<int *>(j->crgSurface) = id;
        j->hmType = ROAD_HM_CRG;
    } else if (linkListAdd(p->link, p) != 0) {
        roadDeleteObject(road, id);
        roadOpenCRGFileDelete(road, file);
        free(p);
        return roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "Adding OpenCRG - failed to allocate memory");
    }
    // Nothing is placed yet: adding only marks the work, and the position, outlines and range
    // exist after roadUpdateOpenCRG has run.
    roadUpdateSetDependenciesAdd(road, id);
    roadUpdateSet(road, id);
    return id;
}

tRoadOpenCRGPriv *roadOpenCRGGet(tRoadInst *road, int objId)
{
    return privOf(roadGetObjEntry(road, objId));
}

int RoadGetOpenCRG(tRoadInst *road, int objId, tRoadOpenCRG *rec)
{
    if (roadCheckObjId(road, "Getting OpenCRG", objId, ROAD_OT_OPENCRG) != 0) return ROAD_ERR_OBJID;
    const tRoadOpenCRGPriv *p = roadOpenCRGGet(road, objId);
    if (!p || !rec) return ROAD_ERR_OBJID;
    // The name is a fresh copy for the caller to release, for instance through kindFreeContent.
    rec->FName = roadStrDup(p->file ? p->file->name.c_str() : "", nullptr);
    rec->s = p->s, rec->t = p->t, rec->sRef = p->sRef, rec->tRef = p->tRef;
    rec->interpMode = p->interpMode, rec->dataMode = p->dataMode, rec->csMode = p->csMode, rec->clMode = p->clMode;
    rec->auxInt1 = p->auxInt1, rec->auxInt2 = p->auxInt2;
    rec->x = p->x, rec->y = p->y;
    rec->sRangeStart = p->sRangeStart, rec->sRangeEnd = p->sRangeEnd;
    // These are the values in use and may differ from those given: a scale added as 0 comes back
    // as 1.
    rec->zOffset = p->zOffset, rec->zScale = p->zScale, rec->uScale = p->uScale, rec->vScale = p->vScale;
    rec->angle = p->angle / num::Deg2Rad;
    rec->extStart = p->extStart, rec->extEnd = p->extEnd;
    rec->marginRight = p->marginRight, rec->marginLeft = p->marginLeft;
    rec->auxValue = p->auxValue;
    return 0;
}

int RoadSetOpenCRG(tRoadInst *road, int objId, tRoadOpenCRG *rec)
{
    if (roadCheckObjId(road, "Setting OpenCRG", objId, ROAD_OT_OPENCRG) != 0) return ROAD_ERR_OBJID;
    tRoadOpenCRGPriv *p = roadOpenCRGGet(road, objId);
    if (!p || !rec) return ROAD_ERR_OBJID;
    if ((p->dataMode == ROCRGDM_UseCenterlineOnly) != (rec->dataMode == ROCRGDM_UseCenterlineOnly))
        return roadLog(road, ROAD_ERR_FAILED, ROAD_MSG_WARNING,
                       "Setting OpenCRG - it is not allowed to change the data mode from or to "
                       "ROCRGDM_UseCenterlineOnly");
    // The check works on a copy, so its adjustments reach the surface but not the caller's record.
    tRoadOpenCRG r = *rec;
    const int rc = checkOpenCRGModesCompatibility(road, &r, p->parentType, "Setting OpenCRG");
    if (rc != 0) return rc;
    const char *name = p->file ? p->file->name.c_str() : "";
    // The name must match the stored one exactly, and a null name is refused as well. A record
    // filled by RoadGetOpenCRG meets this.
    if (!rec->FName || strcmp(rec->FName, name) != 0)
        return roadLog(road, ROAD_ERR_ARGUMENT, ROAD_MSG_ERROR,
                       "Setting OpenCRG - it is not allowed to change the file for an existing OpenCRG object '%s' vs. '%s'",
                       name, rec->FName ? rec->FName : "");
    cpRoadOpenCRG2OpenCRG(&r, p);
    return roadUpdateSet(road, objId);
}

int RoadDeleteOpenCRG(tRoadInst *road, int objId)
{
    const int rc = roadCheckObjId(road, "Delete OpenCRG", objId, ROAD_OT_OPENCRG);
    if (rc != 0) return rc;
    tRoadOpenCRGPriv *p = roadOpenCRGGet(road, objId);
    if (!p) return ROAD_ERR_OBJID;
    // A file segment takes its shape from this surface, so the delete is refused while that
    // segment exists. The id of a segment that is already gone does not block it.
    if (p->dependentSegId >= 0 && roadGetObjEntry(road, p->dependentSegId))
        return roadLog(road, ROAD_ERR_FAILED, ROAD_MSG_ERROR, "Deleting OpenCRG failed - segment %h depends on OpenCRG %h",
                       p->dependentSegId, objId);
    // Kept in a local because it is needed after p has been freed.
    const int parent = p->parentId;
    roadOpenCRGFileDelete(road, p->file);
    freeContent(road, p);
    if (p->parentType == ROAD_OT_JUNCTION && p->junc) {
        tRoadJunctionRec *j = p->junc;
        // The junction may already name another surface, and that entry must stay.
        if (j->crgSurface && *static_cast<int *>(j->crgSurface) == objId) {
            free(j->crgSurface);
            j->crgSurface = nullptr;
        }
    } else if (p->link) {
        linkListRemove(p->link, p);
    }
    tRoadObjEntry *e = roadGetObjEntry(road, objId);
    // The entry is detached from the record first, then the object is removed, and p is freed
    // last.
    e->Record = nullptr;
    roadDeleteObject(road, objId);
    free(p);
    // The parent is marked for update because its surface has changed, unless it no longer exists.
    return roadGetObjEntry(road, parent) ? roadUpdateSet(road, parent) : 0;
}

// ---- update ----

int roadUpdateOpenCRG(tRoadInst *road, tRoadOpenCRGPriv *p)
{
    if (!road || !p || !p->file) return -1;
    // Surfaces that follow the link's line are skipped in bulk mode and count as done; their flags
    // and their earlier placement stay as they were.
    if ((road->Mode & ROAD_MODE_BULK) && p->clMode == ROCRGCL_Follow) return 0;
    tRoadObjEntry *e = roadGetObjEntry(road, p->objId);
    // Cleared before any step that can fail, so a failed update leaves the surface marked as not
    // valid. svcFileSegmentCRGPoints relies on this flag to decide whether to update again.
    if (e) e->Flags &= ~unsigned(ROAD_OBJ_VALID);
    // The link's line may have been rebuilt since the surface was added.
    if (p->link) p->refLine = linkLine(p->link);
    const tRoadCRGFile *f = p->file;
    if (updateEval(road, p, f, 0) != 0) return -1;
    if (p->dataMode == ROCRGDM_UseCenterlineOnly || p->dataMode == ROCRGDM_Elevation ||
        p->dataMode == ROCRGDM_AddRelToRoad) {
        std::vector<double> z;
        int rc = buildSamples(road, p, f, z);
        // Every one of these modes rides on the reference column's profile: modes 1 and 2 as
        // the link's elevation, mode 4 as what the grid is taken relative to.
        if (rc == 0) rc = buildProfile(road, p, z);
        if (rc != 0) return rc;
    }
    coveredRange(road, p, f);
    // The order depends on sMin, so sorting has to wait until coveredRange has set it for this
    // surface.
    if (p->link) linkListSort(p->link);
    if (e) {
        roadUpdateObjectUpdated(road, e);
        e->Flags |= ROAD_OBJ_VALID;
    }
    return 0;
}

// ---- object groups ----

int RoadOpenCRGObjGroupContainsGlobal(tRoadInst *road, int groupObjId)
{
    if (!road) return 0;
    // Group -1 stands for the whole road and skips the check of the group.
    if (groupObjId != -1 &&
        roadCheckObjId(road, "Checking object group for global OpenCRG", groupObjId, ROAD_OT_OBJGROUP) != 0)
        return 0;
    int id = 0;
    for (tRoadObjEntry *e; (e = roadObjTableNext(&road->Obj, &id)); id++) {
        const tRoadOpenCRGPriv *p = privOf(e);
        if (!p || p->csMode != ROCRGCS_Global) continue;
        // A link's centre line taken as its elevation profile is no surface of its own.
        if (p->parentType == ROAD_OT_LINK && p->dataMode == ROCRGDM_UseCenterlineOnly) continue;
        if (p->parentType != ROAD_OT_LINK && p->parentType != ROAD_OT_JUNCTION) continue;
        // Membership is tested for the link or junction that carries the surface, not for the
        // surface's own id.
        if (groupObjId == -1 || roadObjGroupIsElementByDef(road, groupObjId, p->parentId) == 1) return 1;
    }
    return 0;
}

// ---- info ----

char *RoadOpenCRGGetInfo(tRoadInst *road, int objId)
{
    // Checked without a type, so an object of another kind gets past this line and receives the
    // more telling message below.
    if (roadCheckObjId(road, "Getting OpenCRG info", objId, -1) != 0) return nullptr;
    const tRoadObjEntry *e = roadGetObjEntry(road, objId);
    const tRoadOpenCRGPriv *p = privOf(e);
    if (!p || !p->file) {
        roadLog(road, ROAD_ERR_FAILED, ROAD_MSG_ERROR, "Getting OpenCRG info - invalid object type '%s''",
                RoadObjectType2Str(e->Type));
        return nullptr;
    }
    const tRoadCRGFile *f = p->file;
    const int n = f->nU - 1;
    const auto yn = [](bool b) { return b ? "yes" : "no"; };
    const char *fmt = "OpenCRG file[%d] %s\nlength %.3f\nwidth  %.3f\nxy start %.3f %.3f %.3f\nxy end   %.3f %.3f "
                      "%.3f\nhas proj definition:  %s\nprecision: %s\ndefined channels:\n  x:     %s\n  y:     %s\n  u:  "
                      "   %s\n  v:     %s\n  phi:   %s\n  slope: %s\n  bank:  %s\ninc u: %f\ninc v: %f\nrange:\n   u %f "
                      "... %f\n   v %f ... %f\nvRefline %f\ndata format: %s\n";
    // Called twice with the same arguments: once without a buffer to learn the length, then to
    // write the text.
    auto print = [&](char *buf, size_t size) {
        return snprintf(buf, size, fmt, f->index, f->name.c_str(), f->uRange, f->vRange, f->x[0], f->y[0],
                        roadOpenCRGFileZ(f, 0, f->iV0), f->x[size_t(n)], f->y[size_t(n)], roadOpenCRGFileZ(f, n, f->iV0),
                        f->projDef.empty() ? "no" : f->projDef.c_str(), f->isDouble ? "double" : "float",
                        yn(f->chFlags & ROAD_CRGC_X), yn(f->chFlags & ROAD_CRGC_Y), yn(f->chFlags & ROAD_CRGC_U),
                        yn(f->hdrFlags & ROAD_CRGH_LSPOS), yn(f->phiCh), yn(f->slopeCh), yn(f->bankCh), f->uInc, f->vInc,
                        f->uStart, f->uEnd, f->vRight, f->vLeft, f->vPos[size_t(f->iV0)],
                        (f->format & ROAD_CRGF_TEXT) ? "ascii" : "binary");
    };
    const int len = print(nullptr, 0);
    if (len < 0) return nullptr;
    // One more byte than the reported length, for the terminating zero. The caller owns the text
    // and gets null if the memory runs out.
    char *text = static_cast<char *>(malloc(size_t(len) + 1));
    if (text) print(text, size_t(len) + 1);
    return text;
}

// ---- OpenCRG bumps ----

namespace {

// A patch keeps its grid in an evaluation record of its own: laid out as a rectangle from its
// origin along its heading, in the carrying link's local frame, at the file's own lengths and
// without s limits, transitions or outlines (its area bounds it).
int bumpUpdate(tRoadInst *road, tRoadBumpObj *b)
{
    tRoadBumpCRGK &k = b->k.crg;
    auto *f = static_cast<tRoadCRGFile *>(k.file);
    tRoadObjEntry *le = roadGetObjEntry(road, k.carrierId);
    if (!f || !le || le->Type != ROAD_OT_LINK) return -1;
    auto *p = static_cast<tRoadOpenCRGPriv *>(k.eval);
    // The record is created at the first update and reused afterwards. It is zero-filled, so that
    // freeContent has only null pointers to deal with the first time.
    if (!p) {
        p = static_cast<tRoadOpenCRGPriv *>(calloc(1, sizeof(tRoadOpenCRGPriv)));
        if (!p) return -1;
        k.eval = p;
    }
    // The record is reused, so the old placement goes first and the fields are then set anew from
    // the patch.
    freeContent(road, p);
    p->objId = b->item.ObjId;
    p->dependentSegId = -1;
    p->parentId = k.carrierId;
    p->file = f;
    p->link = static_cast<tRoadLinkRec *>(le->Record);
    p->junc = nullptr;
    p->refLine = linkLine(p->link);
    p->parentType = ROAD_OT_LINK;
    p->dataMode = k.dataMode, p->interpMode = k.interpMode;
    p->clMode = ROCRGCL_Rectangle, p->csMode = ROCRGCS_Local;
    p->extStart = p->extEnd = p->marginRight = p->marginLeft = 0;
    p->x = p->y = 0;
    p->s = k.originST[0], p->sRef = RLR_Node0;
    p->t = k.originST[1], p->tRef = ROAD_LATREF_REFLINE;
    p->sRangeStart = p->sRangeEnd = -1;
    // Taken over without conversion, so relAngle has to be in radians like every angle in this
    // record.
    p->angle = k.relAngle;
    p->zOffset = k.zOffset, p->zScale = k.zScale;
    p->uScale = p->vScale = 1;
    // The last argument suppresses the outlines. No samples and no profile are built either, so
    // the record holds just the placement line.
    if (updateEval(road, p, f, 1) != 0) return -1;
    p->tMin = -1e9, p->tMax = 1e9;
    return 0;
}

// Sets the s range that bumpUpdate leaves alone, taken from the patch's item. Without an
// evaluation record it does nothing.
void bumpSetRange(tRoadBumpObj *b)
{
    if (auto *p = static_cast<tRoadOpenCRGPriv *>(b->k.crg.eval)) p->sMin = b->item.s, p->sMax = b->item.sEnd;
}

void bumpEvalRelease(tRoadBumpObj *b)
{
    if (auto *p = static_cast<tRoadOpenCRGPriv *>(b->k.crg.eval)) {
        // A null road is enough here: freeContent uses it just for the profile, and a patch's
        // record has none.
        freeContent(nullptr, p);
        free(p);
    }
    b->k.crg.eval = nullptr;
}

} // namespace

// ---- look-up state ----

void roadOpenCRGQueryClear(tRoadOpenCRGQuery *q, int objId)
{
    *q = tRoadOpenCRGQuery{};
    q->objId = objId;
    // Index 0 is a real position, so -1 marks that nothing has been looked up yet.
    q->hint = q->i = q->j = -1;
}

// ---- File segments of OpenCRG files ----

int svcFileSegmentCRGUse(tRoadInst *road, int linkId, int segId, const char *fileName, int crgObjId,
                         void **crg)
{
    *crg = nullptr;
    // A surface known from before is taken again if its id still names one that reads the same
    // file; otherwise a new one is added to the link.
    if (tRoadOpenCRGPriv *p = roadOpenCRGGet(road, crgObjId);
        p && p->file && p->file->name == fileName) {
        p->dependentSegId = segId;
        *crg = p;
        return crgObjId;
    }
    // Zero-filled on purpose: cpRoadOpenCRG2OpenCRG turns the zero scales into 1, and angle,
    // offset and s limits stay without effect.
    tRoadOpenCRG rec{};
    rec.FName = const_cast<char *>(fileName);
    rec.dataMode = ROCRGDM_UseCenterlineOnly;
    rec.clMode = ROCRGCL_Genuine;
    rec.csMode = ROCRGCS_Local;
    rec.tRef = 100;
    const int id = roadAddOpenCRG(road, linkId, &rec, -1);
    tRoadOpenCRGPriv *p = id >= 0 ? roadOpenCRGGet(road, id) : nullptr;
    if (!p) return -1;
    // From now on RoadDeleteOpenCRG refuses this surface as long as the segment exists.
    p->dependentSegId = segId;
    *crg = p;
    return id;
}

int svcFileSegmentCRGPoints(tRoadInst *road, void *crg, const double **xy, const double **s)
{
    auto *p = static_cast<tRoadOpenCRGPriv *>(crg);
    // The segment's line may be laid out before the surface's own turn in the update.
    const tRoadObjEntry *e = roadGetObjEntry(road, p->objId);
    // Updates on demand if the surface is not valid or has too few samples for a line. A valid one
    // is used as it is.
    if ((!e || !(e->Flags & ROAD_OBJ_VALID) || p->nSamples < 2) && roadUpdateOpenCRG(road, p) != 0)
        return -1;
    *xy = p->sampleXY, *s = p->sampleS;
    // The arrays handed out belong to the surface. The next update or delete frees them, so the
    // caller must not keep the pointers.
    return p->nSamples;
}

void svcFileSegmentCRGRelease(tRoadInst *road, int crgObjId)
{
    tRoadOpenCRGPriv *p = roadOpenCRGGet(road, crgObjId);
    if (!p) return;
    // Without this the delete below would be refused as long as the segment still exists.
    p->dependentSegId = -1;
    RoadDeleteOpenCRG(road, crgObjId);
}

// The surfaces of the segment's link that read the same file and lie on the link exactly as the
// segment's own: where the segment starts (ends, reversed), on the line, following it.
int svcFileSegmentCRGSurfaces(tRoadInst *, const tRoadSegmentPriv *seg, int *n, int **ids)
{
    const tRoadSegmentFileDesc *d = seg->fileParams;
    const auto *own = static_cast<const tRoadOpenCRGPriv *>(d->crg);
    if (!own->link || (d->reverse != 0 && d->reverse != 1)) return 0;
    const bool rev = d->reverse == 1;
    // A reversed segment meets the file's start at its own end. For sStart 100 and length 40, a
    // matching surface has s 100 forwards and 140 reversed.
    const double s0 = rev ? seg->sStart + seg->length : seg->sStart;
    const tRoadLinkRec *link = own->link;
    for (int i = 0; i < link->nCRG; i++) {
        const auto *p = static_cast<const tRoadOpenCRGPriv *>(link->crg[i]);
        if (!p->file || !own->file || p->file->name != own->file->name) continue;
        // The segment's own surface is in the same list; when it was added in centre-line mode it
        // drops out here.
        if (p->dataMode == ROCRGDM_UseCenterlineOnly || p->dataMode == ROCRGDM_Friction) continue;
        if (std::fabs(p->s - s0) > Eps || std::fabs(p->t) > Eps) continue;
        if (p->csMode != ROCRGCS_Local || p->clMode != ROCRGCL_Follow || p->sRef != 0) continue;
        if (std::fabs(p->uScale - own->uScale) > Eps) continue;
        // Stored angles are in radians: 0 along the link, pi for a surface laid against it to
        // match a reversed segment.
        if (std::fabs(p->angle - (rev ? M_PI : 0)) > Eps) continue;
        // If an id cannot be added the search stops with -1, and the ids found so far stay in the
        // caller's list.
        if (!roadObjectAddToObjIdList(p->objId, n, ids)) return -1;
    }
    return 0;
}

// ---- registration ----

void roadOpenCRGRegisterKinds(void)
{
    // Starts zero-filled, so callbacks not assigned below stay null.
    tRoadKind k{};
    k.RecordSize = sizeof(tRoadOpenCRG);
    k.FreeContent = kindFreeContent;
    k.Add = kindAdd;
    k.Get = kindGet;
    k.Set = kindSet;
    k.Delete = kindDelete;
    k.DeleteAll = kindDeleteAll;
    k.Phases = kindPhases;
    k.Update = kindUpdate;
    k.RefLine = kindRefLine;
    k.Range = kindRange;
    k.Material = kindMaterial;
    roadKindRegisterDefault(ROAD_OT_OPENCRG, &k);
    // A service is filled in only where none is set, so one installed earlier is kept and a second
    // call changes nothing.
    if (!RoadLink_Services.SurfacesDelete) RoadLink_Services.SurfacesDelete = svcSurfacesDelete;
    if (!RoadBump_OpenCRG.Update) RoadBump_OpenCRG.Update = bumpUpdate;
    if (!RoadBump_OpenCRG.SetRange) RoadBump_OpenCRG.SetRange = bumpSetRange;
    if (!RoadBump_OpenCRG.EvalRelease) RoadBump_OpenCRG.EvalRelease = bumpEvalRelease;
    if (!RoadRefLine_Services.FileSegmentCRGUse) RoadRefLine_Services.FileSegmentCRGUse = svcFileSegmentCRGUse;
    if (!RoadRefLine_Services.FileSegmentCRGPoints)
        RoadRefLine_Services.FileSegmentCRGPoints = svcFileSegmentCRGPoints;
    if (!RoadRefLine_Services.FileSegmentCRGRelease)
        RoadRefLine_Services.FileSegmentCRGRelease = svcFileSegmentCRGRelease;
    if (!RoadRefLine_Services.FileSegmentCRGSurfaces)
        RoadRefLine_Services.FileSegmentCRGSurfaces = svcFileSegmentCRGSurfaces;
}

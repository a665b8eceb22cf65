// Road lane topology: from any object on a link (or junction link) to its cross-section, and
// every query the road asks of it at s: lane section and piece, lane under (s, t), borders,
// lane centres and widths by lateral reference, offsets, border points and heights, s/t of a
// point with end snapping, samples, paths, and the re-sorting and reversing of its sections.
// One thread per instance; the queries at s allocate nothing.
#include "road/network/RoadLaneTopology.h"

#include "road/core/Road.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadJunctionLink.h"
#include "road/core/RoadKind.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLateralOffset.h"
#include "road/network/RoadLink.h"
#include "road/geometry/RoadRefLine.h"
#include "road/geometry/RoadSegment.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Absolute tolerance for comparisons of s and t in this file. Two stations closer than this count
// as the same station, so a value that rounding has moved slightly off a section or piece boundary
// still lands on it.
const double Eps = 1e-9;

// In edit mode several public queries return their failure code without logging a message; outside
// it the same failure is logged as an error.
bool quiet(const tRoadInst *road)
{
    return road->Mode & ROAD_MODE_EDIT;
}

// The list stores untyped elements, so the cast is right just for a section's piece list. A null
// list or an index out of range gives null, which lets callers pass computed indices unchecked.
const tRoadLanePiece *pieceAt(const tRoadNodeList *l, int i)
{
    return l && i >= 0 && i < l->nElem ? reinterpret_cast<const tRoadLanePiece *>(l->Elem[i]) : nullptr;
}

// The piece and offset into it at owner s; at the owner's ends the first piece and the
// terminator are read at their origin.
const tRoadLanePiece *pieceAtS(const tRoadLaneTopology *lt, double s, double *x, const tRoadLaneSectionPriv **lsOut)
{
    double sl;
    // lsOut receives the section even when no piece is found, so callers must test the returned
    // piece and not the section.
    const tRoadLaneSectionPriv *ls = roadLaneTopologyLSAt(lt, s, &sl);
    if (lsOut) *lsOut = ls;
    if (!ls || ls->pieces.nElem == 0) return nullptr;
    const double L = roadLaneTopologyLength(lt);
    if (std::fabs(s) <= Eps && ls == lt->first) {
        *x = 0;
        return pieceAt(&ls->pieces, 0);
    }
    // The last element of a piece list is a terminator whose polynomials start at the section's
    // end. Reading it at x = 0 gives the end values directly, with no evaluation of the piece
    // before it over its full length.
    if (std::fabs(s - L) <= Eps && ls == lt->last) {
        *x = 0;
        return pieceAt(&ls->pieces, ls->pieces.nElem - 1);
    }
    // Away from the owner's ends the search runs in section coordinates, so it takes sl and not s.
    return roadLaneSectionGetLaneSub(ls, sl, x);
}

// The lateral offset of one list at s (its own axis): the piece that holds s, values at the
// list's ends taken from the first piece and the last node.
int offsetAt(const tRoadNodeList *l, double s, double length, double *v, double *dv)
{
    // A missing or empty list means no offset: value and slope stay 0 and the call succeeds.
    double a = 0, b = 0;
    if (l && l->nElem > 0) {
        const tRoadNode1DPriv *first = roadNode1DAt(l, 0), *last = roadNode1DAt(l, l->nElem - 1);
        if (std::fabs(s) <= Eps) {
            a = first->p.a, b = first->p.b;
        } else if (std::fabs(s - length) <= Eps) {
            // The last node supplies the value at the end, but the slope there is that of the node
            // before it, evaluated over its whole length. A list with a single node uses that node
            // for both.
            const tRoadNode1DPriv *q = roadNode1DAt(l, l->nElem >= 2 ? l->nElem - 2 : 0);
            a = last->p.a, b = roadCubicPolyDeriv(q->p, q->length);
        } else if (roadCalcNode1DList(l, s, &a, &b) < 0) {
            // On a negative result the outputs are left untouched, so callers may use v and dv
            // just when 0 is returned.
            return -1;
        }
    }
    if (v) *v = a;
    if (dv) *dv = b;
    return 0;
}

} // namespace

// ---- resolution and look-ups ----

tRoadLaneTopology *roadLaneTopologyGet(tRoadInst *road, int id, double *s0, double *s1)
{
    // The loop climbs from the given object towards its owner until it meets a link or a junction
    // link. An unknown id, a missing parent or another object type ends in null. s0 and s1 are
    // written on success and may be null.
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    while (e) {
        switch (e->Type) {
        case ROAD_OT_LINK: {
            // Only a link of the library's own kind has a lane topology: a link of another
            // kind (a stand-in) keeps a record of its own under the same type code.
            const tRoadLinkRec *link = roadLinkOf(road, e->Id);
            if (!link || !link->lt) return nullptr;
            // For a link the range is that of its two nodes, which need not be 0 and the line
            // length.
            if (s0) *s0 = link->node[0].s;
            if (s1) *s1 = link->node[1].s;
            return link->lt;
        }
        case ROAD_OT_JUNCTIONLINK: {
            tRoadLaneTopology *lt = roadJunctionLinkLaneTopology(e);
            if (!lt) return nullptr;
            if (s0) *s0 = 0;
            if (s1) *s1 = roadLaneTopologyLength(lt);
            return lt;
        }
        case ROAD_OT_REFLINE: {
            const auto *line = static_cast<const tRoadRefLinePriv *>(e->Record);
            // Reference lines of other kinds have no lane topology. For these two the owner's id
            // sits in a different slot per kind, and the loop then goes on from the owner's entry.
            if (!line || (line->kind != ROAD_RL_LINK && line->kind != ROAD_RL_JUNCTION)) return nullptr;
            const int owner = line->kind == ROAD_RL_LINK ? line->ownerId[0] : line->ownerId[1];
            if (owner < 0) return nullptr;
            e = roadGetObjEntry(road, owner);
            break;
        }
        case ROAD_OT_LANESECTION:
        case ROAD_OT_LATOFFSET: e = e->Parent; break;
        // A lane's parent is its section, so the lane goes up two levels at once.
        case ROAD_OT_LANE: e = e->Parent ? e->Parent->Parent : nullptr; break;
        default: return nullptr;
        }
    }
    return nullptr;
}

// Length of the reference line, which is the upper end of the s axis for the queries here. It is 0
// when there is no topology or no line.
double roadLaneTopologyLength(const tRoadLaneTopology *lt)
{
    return lt && lt->refLine ? lt->refLine->length : 0.0;
}

// Finds the section that holds s, or null when s is more than the tolerance outside 0 to the
// length. At an inner boundary the later section wins: with sections at 0 and 40, s = 40 gives the
// second one and sLS = 0. Without a section sLS is -1.
const tRoadLaneSectionPriv *roadLaneTopologyLSAt(const tRoadLaneTopology *lt, double s, double *sLS)
{
    const tRoadLaneSectionPriv *ls = nullptr;
    if (lt && lt->first) {
        const double L = roadLaneTopologyLength(lt);
        if (lt->first == lt->last || std::fabs(s) <= Eps) {
            ls = s < -Eps || s > L + Eps ? nullptr : lt->first;
        } else if (std::fabs(s - L) <= Eps) {
            ls = lt->last;
        } else if (s >= -Eps && s <= L + Eps) {
            // Relies on the sections being linked in rising order of s, with the first one at 0.
            ls = lt->first;
            while (ls->next && ls->next->s <= s + Eps) ls = ls->next;
        }
    }
    if (sLS) *sLS = ls ? s - ls->s : -1;
    return ls;
}

// Same look-up by object id, for callers that go on to modify the section. A failed resolution
// passes null down, which comes back as null with sLS = -1.
tRoadLaneSectionPriv *roadLaneTopologyGetLS(tRoadInst *road, int id, double s, double *sLS)
{
    return const_cast<tRoadLaneSectionPriv *>(roadLaneTopologyLSAt(roadLaneTopologyGet(road, id, nullptr, nullptr), s, sLS));
}

// Here x is the offset into the returned piece, the argument its polynomials expect, and not a
// station of the section. Outputs are written just when a piece is found.
const tRoadLanePiece *roadLaneTopologyGetLaneSub(tRoadInst *road, int id, double s, double *x, int *nLeft,
                                                 int *nRight)
{
    const tRoadLaneTopology *lt = roadLaneTopologyGet(road, id, nullptr, nullptr);
    double xx;
    const tRoadLanePiece *p = lt ? pieceAtS(lt, s, &xx, nullptr) : nullptr;
    if (!p) return nullptr;
    if (x) *x = xx;
    if (nLeft) *nLeft = p->nLeft;
    if (nRight) *nRight = p->nRight;
    return p;
}

// Returns section and piece from one look-up, so the two belong together. With a section at 40
// whose second piece starts 10 into it, s = 55 gives sLS = 15 and x = 5.
int roadLaneTopologyGetLSAndLaneSub(tRoadInst *road, int id, double s, double *sLS, double *x,
                                    tRoadLaneSectionPriv **lsOut, const tRoadLanePiece **piece)
{
    const tRoadLaneTopology *lt = roadLaneTopologyGet(road, id, nullptr, nullptr);
    const tRoadLaneSectionPriv *ls = nullptr;
    double xx;
    const tRoadLanePiece *p = lt ? pieceAtS(lt, s, &xx, &ls) : nullptr;
    if (!p) return -1;
    if (sLS) *sLS = s - ls->s;
    if (x) *x = xx;
    if (lsOut) *lsOut = const_cast<tRoadLaneSectionPriv *>(ls);
    if (piece) *piece = p;
    return 0;
}

// Tests t against each lane's centre plus and minus half its width, left side first. Both edges
// count as inside, so a t on a shared border goes to the lane tested first: with 3.5 wide lanes on
// either side of t = 0, t = 0 gives the left one.
tRoadLanePriv *roadLaneTopologyGetLane(tRoadInst *road, int id, double s, double t, double *offset)
{
    const tRoadLaneTopology *lt = roadLaneTopologyGet(road, id, nullptr, nullptr);
    const tRoadLaneSectionPriv *ls = nullptr;
    double x;
    const tRoadLanePiece *p = lt ? pieceAtS(lt, s, &x, &ls) : nullptr;
    if (!p) return nullptr;
    for (int side = 0; side < 2; side++) {
        const int n = side == 0 ? p->nLeft : p->nRight;
        const tRoadLanePieceEntry *en = side == 0 ? p->left : p->right;
        // The second limit keeps the index inside the section's lane array should the piece hold
        // more entries than the section has lanes.
        for (int i = 0; i < n && i < ls->nLanes[side]; i++) {
            const double w = roadCubicPolyCalc(en[i].w, x), tc = roadCubicPolyCalc(en[i].t, x);
            if (t >= tc - w / 2 - Eps && t <= tc + w / 2 + Eps) {
                // The offset points from t to the lane centre: a centre at 1.75 and t = 1 give
                // 0.75.
                if (offset) *offset = tc - t;
                return ls->lanes[side][i];
            }
        }
    }
    return nullptr;
}

// Decodes a lateral reference: 0, 1 and -1 are the centre, left and right borders, and from 2 or
// -2 outwards the lanes of the left or right side. Borders report width 0. Outputs are written on
// success, and each may be null.
int roadLaneTopologyGetLatRefWT(tRoadInst *road, int id, double s, int latRef, double *w, double *dw, double *t,
                                double *dt)
{
    double vw = 0, vdw = 0, vt = 0, vdt = 0;
    // The reference line is t = 0 by definition, so this case answers zeros without resolving the
    // id or checking s.
    if (latRef != ROAD_LATREF_REFLINE) {
        if (latRef == 98 || latRef == 99 || latRef < -31 || latRef > 31) return -1;
        const tRoadLaneTopology *lt = roadLaneTopologyGet(road, id, nullptr, nullptr);
        double x;
        const tRoadLanePiece *p = lt ? pieceAtS(lt, s, &x, nullptr) : nullptr;
        if (!p) return -1;
        const tRoadCubicPoly *tc = nullptr, *wc = nullptr;
        if (latRef >= -1 && latRef <= 1) {
            tc = &p->border[latRef == 0 ? ROAD_BORDER_CENTER : latRef == 1 ? ROAD_BORDER_LEFT : ROAD_BORDER_RIGHT];
        } else {
            // Lane references start at 2, so -3 means right side, index 1.
            const int side = latRef > 0 ? 0 : 1, i = std::abs(latRef) - 2;
            // A lane that the piece at s does not have gets its own code, which tells it apart
            // from an invalid reference or station.
            if (i >= (side == 0 ? p->nLeft : p->nRight)) return -25;
            const tRoadLanePieceEntry &en = (side == 0 ? p->left : p->right)[i];
            tc = &en.t;
            wc = &en.w;
        }
        vt = roadCubicPolyCalc(*tc, x), vdt = roadCubicPolyDeriv(*tc, x);
        if (wc) vw = roadCubicPolyCalc(*wc, x), vdw = roadCubicPolyDeriv(*wc, x);
    }
    if (w) *w = vw;
    if (dw) *dw = vdw;
    if (t) *t = vt;
    if (dt) *dt = vdt;
    return 0;
}

int roadLaneTopologyGetBorderT(tRoadInst *road, int id, double s, int border, double *t, double *dt)
{
    const tRoadLaneTopology *lt = roadLaneTopologyGet(road, id, nullptr, nullptr);
    double x;
    // The border index is checked before the look-up because it indexes the piece's border array
    // directly.
    const tRoadLanePiece *p = lt && border >= 0 && border < ROAD_nBorders ? pieceAtS(lt, s, &x, nullptr) : nullptr;
    if (!p) return -1;
    if (t) *t = roadCubicPolyCalc(p->border[border], x);
    if (dt) *dt = roadCubicPolyDeriv(p->border[border], x);
    return 0;
}

// Left and right in one call. The left outputs may already be written when the right one fails, so
// they are valid just on a return of 0.
int roadLaneTopologyGetLRBorderT(tRoadInst *road, int id, double s, double *tl, double *dtl, double *tr,
                                 double *dtr)
{
    if (roadLaneTopologyGetBorderT(road, id, s, ROAD_BORDER_LEFT, tl, dtl) != 0) return -1;
    return roadLaneTopologyGetBorderT(road, id, s, ROAD_BORDER_RIGHT, tr, dtr);
}

// Maps the short index 0 to 3 onto the border numbers 2 to 5, so index 3 reads border 5.
int roadLaneTopologyGetBorderTRS(tRoadInst *road, int id, double s, int index, double *t, double *dt)
{
    return index >= 0 && index <= 3 ? roadLaneTopologyGetBorderT(road, id, s, index + 2, t, dt) : -1;
}

int roadLaneTopologyGetLRBorderTRS(tRoadInst *road, int id, double s, double *tl, double *dtl, double *tr,
                                   double *dtr)
{
    if (roadLaneTopologyGetBorderT(road, id, s, ROAD_BORDER_LEFT_RS, tl, dtl) != 0) return -1;
    return roadLaneTopologyGetBorderT(road, id, s, ROAD_BORDER_RIGHT_RS, tr, dtr);
}

int roadLaneTopologyGetBorderXY(tRoadInst *road, int id, double s, int border, double xy[2])
{
    const tRoadLaneTopology *lt = roadLaneTopologyGet(road, id, nullptr, nullptr);
    double t;
    if (!lt || !lt->refLine || roadLaneTopologyGetBorderT(road, id, s, border, &t, nullptr) != 0) return -1;
    const double st[2] = {s, t};
    // The border is known as t at s; the reference line turns that pair into plane coordinates.
    // Different failures of the conversion all come back as -1.
    return roadRefLineST2XY(road, lt->refLine, st, xy, nullptr, 0) == 0 ? 0 : -1;
}

int roadLaneTopologyGetBorderXYZ(tRoadInst *road, int id, double s, int border, double xyz[3])
{
    const tRoadLaneTopology *lt = roadLaneTopologyGet(road, id, nullptr, nullptr);
    double t;
    if (!lt || !lt->refLine || roadLaneTopologyGetBorderT(road, id, s, border, &t, nullptr) != 0) return -1;
    const double st[2] = {s, t};
    if (roadRefLineST2XY(road, lt->refLine, st, xyz, nullptr, 0) != 0) return -1;
    // The height is taken at the same (s, t) as the plane point, so it belongs to the border and
    // not to the reference line.
    return roadRefLineCalcZ(road, lt->refLine, st, &xyz[2], nullptr, nullptr) == 0 ? 0 : -1;
}

// Finds the lane under t, then asks the lane itself, whose widths run along the section, hence s
// minus the section start. Gives -1 when no lane lies under t.
int roadLaneTopologyGetLaneWidth(tRoadInst *road, int id, double s, double t, double *w)
{
    const tRoadLanePriv *lane = roadLaneTopologyGetLane(road, id, s, t, nullptr);
    const tRoadLaneSectionPriv *ls = lane ? roadLaneGetSection(road, lane) : nullptr;
    return ls ? roadLaneGetWT(road, lane, s - ls->s, w, nullptr, nullptr) : -1;
}

// Takes the lane by side (0 left, 1 right) and index instead of by position. An index beyond the
// lanes of the piece at s gives -1, so it needs no check by the caller.
int roadLaneTopologyGetWT(tRoadInst *road, int id, double s, int side, int index, double *w, double *t)
{
    if ((side != 0 && side != 1) || index < 0) return -1;
    const tRoadLaneTopology *lt = roadLaneTopologyGet(road, id, nullptr, nullptr);
    double x;
    const tRoadLanePiece *p = lt ? pieceAtS(lt, s, &x, nullptr) : nullptr;
    if (!p || index >= (side == 0 ? p->nLeft : p->nRight)) return -1;
    const tRoadLanePieceEntry &en = (side == 0 ? p->left : p->right)[index];
    if (w) *w = roadCubicPolyCalc(en.w, x);
    if (t) *t = roadCubicPolyCalc(en.t, x);
    return 0;
}

// A side without a roadside lane is a normal case and yields width 0 with success; -1 is kept for
// an invalid side or a station without a piece.
int roadLaneTopologyGetRoadsideWidth(tRoadInst *road, int id, double s, int side, double *w)
{
    if (side != 0 && side != 1) return -1;
    const tRoadLaneTopology *lt = roadLaneTopologyGet(road, id, nullptr, nullptr);
    const tRoadLaneSectionPriv *ls = nullptr;
    double x;
    const tRoadLanePiece *p = lt ? pieceAtS(lt, s, &x, &ls) : nullptr;
    if (!p) return -1;
    const int n = ls->nLanes[side];
    double v = 0;
    // A roadside lane is looked for in the last place of its side. The comparison with the piece's
    // count keeps the entry index n - 1 inside the piece.
    if (n > 0 && ls->lanes[side][n - 1]->kind == ROAD_LANE_ROADSIDE && n <= (side == 0 ? p->nLeft : p->nRight))
        v = roadCubicPolyCalc((side == 0 ? p->left : p->right)[n - 1].w, x);
    if (w) *w = v;
    return 0;
}

// Offset that runs along the whole reference line, so s is passed on unchanged. No offset list
// means 0, not failure.
int roadLaneTopologyGetLatOffLink(const tRoadLaneTopology *lt, double s, double *v, double *dv)
{
    if (!lt) return -1;
    return offsetAt(lt->latOff ? &lt->latOff->nodes : nullptr, s, roadLaneTopologyLength(lt), v, dv);
}

// Offset that belongs to one section: both the station and the length that marks the list's end
// are relative to that section.
int roadLaneTopologyGetLatOffLS(const tRoadLaneTopology *lt, double s, double *v, double *dv)
{
    double sl;
    const tRoadLaneSectionPriv *ls = roadLaneTopologyLSAt(lt, s, &sl);
    if (!ls) return -1;
    return offsetAt(ls->latOff ? &ls->latOff->nodes : nullptr, sl, ls->length, v, dv);
}

int roadLaneTopologyGetLatOff(tRoadInst *road, int id, double s, double *v, double *dv)
{
    const tRoadLaneTopology *lt = roadLaneTopologyGet(road, id, nullptr, nullptr);
    double a, da, b, db;
    // The total offset is the sum of the line's and the section's, and the slopes add in the same
    // way: 0.5 and -0.2 give 0.3. Both parts must succeed before an output is written. A null
    // topology is caught by the first call.
    if (roadLaneTopologyGetLatOffLink(lt, s, &a, &da) != 0 || roadLaneTopologyGetLatOffLS(lt, s, &b, &db) != 0)
        return -1;
    if (v) *v = a + b;
    if (dv) *dv = da + db;
    return 0;
}

// Projects a point onto the reference line and, for a margin of 0 or more, rejects points further
// than the margin outside the roadside borders. A negative margin skips that test. st is both
// input and output, so st[0] must be initialised by the caller.
int laneTopologyGetST(tRoadInst *road, tRoadLaneTopology *lt, double margin, const double xy[2], double st[2])
{
    if (!lt || !lt->refLine) return -1;
    // A positive st[0] is handed to the projection as an extra input. It is copied first because
    // the projection writes its result into st.
    const double s0 = st[0];
    if (roadRefLineXY2ST(road, lt->refLine, xy, st, -2.0, 15, 1e-6, s0 > 0 ? &s0 : nullptr, nullptr, nullptr, nullptr,
                         nullptr) != 0)
        return -1;
    if (margin < 0) return 0;
    double b;
    const int border = st[1] > 0 ? ROAD_BORDER_LEFT_RS : ROAD_BORDER_RIGHT_RS;
    if (roadLaneTopologyGetBorderT(road, lt->ownerId, st[0], border, &b, nullptr) != 0) return -1;
    // Both sides measure how far t lies beyond border plus margin. With margin 1 and a left border
    // at 5, t = 5.8 passes and t = 6.5 fails; on the right, border -5 accepts -5.8. st stays
    // filled in when this test fails.
    if (st[1] > 0 ? st[1] - margin - b > Eps : b - (margin + st[1]) > Eps) return -1;
    return 0;
}

// Resets the record to empty after freeing, so a second call on it does no harm.
void roadLaneTopologyFreeSamples(tRoadLTSamples *samples)
{
    if (!samples) return;
    free(samples->s);
    free(samples->flags);
    *samples = tRoadLTSamples{};
}

namespace {

// Appends one sample and doubles the capacity when full, from 2 to 4 to 8. On false the record is
// still consistent and the caller releases it.
bool pushSample(tRoadLTSamples *out, double s, int flags)
{
    if (out->n == out->Cap) {
        const int cap = out->Cap > 0 ? 2 * out->Cap : 2;
        void *a = roadMemRealloc(out->s, cap, sizeof(double));
        if (!a) return false;
        out->s = static_cast<double *>(a);
        // Each new pointer is stored as soon as it is obtained and Cap is raised last, so a
        // failure here leaves s already grown but still owned by the record.
        void *b = roadMemRealloc(out->flags, cap, sizeof(int));
        if (!b) return false;
        out->flags = static_cast<int *>(b);
        out->Cap = cap;
    }
    out->s[out->n] = s;
    out->flags[out->n++] = flags;
    return true;
}

// Steps to the following active segment, passing over inactive ones. Null in gives null out.
const tRoadSegmentPriv *nextActive(const tRoadSegmentPriv *seg)
{
    for (seg = seg ? seg->next : nullptr; seg && !roadSegmentIsActive(seg); seg = seg->next) {}
    return seg;
}

} // namespace

// Collects s0, the piece ends, on request the segment starts, and s1. Flag 1 marks a piece
// boundary, 2 a segment boundary. With pieces ending at 30, 60 and 100, segments starting at 0 and
// 45, s0 = 0 and s1 = 80, the samples are 0 (3), 30 (1), 45 (2), 60 (1) and 80 (0). On success the
// caller frees them with roadLaneTopologyFreeSamples.
int roadLaneTopologyGetSamples(tRoadInst *road, int id, double s0, double s1, int segments, tRoadLTSamples *out)
{
    if (!out) return -1;
    *out = tRoadLTSamples{};
    const tRoadLaneTopology *lt = roadLaneTopologyGet(road, id, nullptr, nullptr);
    if (std::fabs(s1 - s0) <= Eps || !lt || !lt->refLine) return -1;
    double sl;
    const tRoadLaneSectionPriv *ls = roadLaneTopologyLSAt(lt, s0, &sl);
    const tRoadSegmentPriv *seg = roadRefLineGetSeg(lt->refLine, s0);
    if (!ls || !seg || ls->pieces.nElem == 0) return -1;
    // The piece that ends after s0.
    int k = 0;
    while (k < ls->pieces.nElem - 1 && ls->s + pieceAt(&ls->pieces, k)->sEnd <= s0 + Eps) k++;
    // The last element is the terminator and spans nothing. Reaching it means s0 is at the end of
    // the section, with nothing left to sample.
    if (k >= ls->pieces.nElem - 1) return -1;
    const tRoadLanePiece *p = pieceAt(&ls->pieces, k);
    int flags = std::fabs(ls->s + p->s - s0) <= Eps || std::fabs(ls->s + p->sEnd - s0) <= Eps ? 1 : 0;
    if (std::fabs(seg->sStart - s0) <= Eps) flags |= 2;
    bool ok = pushSample(out, s0, flags);
    const double L = roadLaneTopologyLength(lt);
    while (ok) {
        // Piece ends are relative to the section, while samples and segment starts use the owner's
        // s.
        const double e = ls->s + p->sEnd;
        const tRoadSegmentPriv *ns = segments ? nextActive(seg) : nullptr;
        // A segment that starts inside the current piece comes before the piece's end. The piece
        // stays current after the sample, so the next round looks at its end or at a further
        // segment.
        if (ns && ns->sStart < e - Eps) {
            const bool done = ns->sStart >= s1 - Eps;
            ok = pushSample(out, done ? s1 : ns->sStart, done ? 0 : 2);
            seg = ns;
            if (done) break;
            continue;
        }
        const bool done = e > s1 + Eps || std::fabs(e - s1) <= Eps;
        int f = done && e > s1 + Eps ? 0 : 1;
        // A segment start that coincides with the piece end is merged into one sample with both
        // flags. Advancing seg here prevents a second sample at the same place.
        if (ns && std::fabs(ns->sStart - e) <= Eps) {
            f |= 2;
            seg = ns;
        }
        ok = pushSample(out, done && e > s1 + Eps ? s1 : e, f);
        if (done) break;
        // The extra 1 leaves out the terminator: with four elements, index 1 still moves on to 2,
        // and from 2 the walk goes to the next section.
        if (k + 2 < ls->pieces.nElem) {
            p = pieceAt(&ls->pieces, ++k);
        } else {
            ls = ls->next;
            // When s1 lies beyond the last section, the walk stops with the samples gathered so
            // far.
            if (!ls) break;
            if (ls->pieces.nElem < 2) {
                ok = false;
                break;
            }
            k = 0;
            p = pieceAt(&ls->pieces, 0);
        }
    }
    // No segment starts at the end of the line, so the loop cannot flag that sample as a segment
    // boundary; it is done here.
    if (ok && segments && out->n > 0 && std::fabs(out->s[out->n - 1] - L) <= Eps) out->flags[out->n - 1] |= 2;
    if (!ok || out->n < 2) {
        roadLaneTopologyFreeSamples(out);
        return ok ? -1 : ROAD_ERR_MEMORY;
    }
    return 0;
}

// Type -1 collects the three path kinds in the order lane, connector, user. The return value is
// the number of ids, or an error code in its place when memory runs out, in which case the partial
// list is freed.
int roadLaneTopologyGetPathObjIds(tRoadInst *road, int id, int type, int **ids)
{
    if (ids) *ids = nullptr;
    const tRoadLaneTopology *lt = roadLaneTopologyGet(road, id, nullptr, nullptr);
    if (!lt) return 0;
    tRoadIdList l{};
    if (type == ROAD_OT_LANEPATH || type == -1)
        for (const tRoadLaneSectionPriv *ls = lt->first; ls; ls = ls->next)
            for (int side = 0; side < 2; side++)
                for (int i = 0; i < ls->nLanes[side]; i++)
                    if (ls->lanes[side][i]->lanePathId >= 0 && roadIdListAdd(&l, ls->lanes[side][i]->lanePathId) != 0)
                        return roadIdListFree(&l), ROAD_ERR_MEMORY;
    // Connector and user paths carry their object id first.
    if (type == ROAD_OT_CONPATH || type == -1)
        for (int i = 0; i < lt->nConPaths; i++)
            if (lt->conPaths[i] && roadIdListAdd(&l, *static_cast<const int *>(lt->conPaths[i])) != 0)
                return roadIdListFree(&l), ROAD_ERR_MEMORY;
    if (type == ROAD_OT_USERPATH || type == -1)
        for (int i = 0; i < lt->nUserPaths; i++)
            if (lt->userPaths[i] && roadIdListAdd(&l, *static_cast<const int *>(lt->userPaths[i])) != 0)
                return roadIdListFree(&l), ROAD_ERR_MEMORY;
    // The list's memory passes to the caller. With a null ids the call just counts, so the list is
    // released here.
    if (ids)
        *ids = l.Ids;
    else
        roadIdListFree(&l);
    return l.n;
}

// The arm at an end is stored in two places: a junction line carries it on the reference line
// itself, a link on its node. -1 means that no arm is known for that end.
int roadLaneTopologyGetNodeJArmObjId(const tRoadLaneTopology *lt, int atEnd)
{
    if (!lt || !lt->refLine) return -1;
    if (lt->refLine->kind == ROAD_RL_JUNCTION) return atEnd ? lt->refLine->endRefId : lt->refLine->startRefId;
    if (!lt->link || lt->refLine->kind != ROAD_RL_LINK) return -1;
    return lt->link->node[atEnd ? 1 : 0].armId;
}

tRoadLaneSectionPriv *roadLaneTopologyGetNodeLS(tRoadInst *road, const tRoadLaneTopology *lt, int atEnd)
{
    if (!lt || !lt->first) return nullptr;
    const tRoadLinkRec *link = roadLinkOf(road, lt->ownerId);
    if (!link) return atEnd ? lt->last : lt->first;
    // A link's node may sit away from the end of the line, so the section is looked up at the
    // node's own station. Owners that are not links simply use their first or last section.
    const double s = link->node[atEnd ? 1 : 0].s;
    return const_cast<tRoadLaneSectionPriv *>(roadLaneTopologyLSAt(lt, s, nullptr));
}

// Gathers the topologies that meet this one at the arm of the given end. The caller frees the
// returned array, but its elements still belong to their owners. No connection gives 0 and a null
// list.
int roadLaneTopologyGetConnectedList(tRoadInst *road, int atEnd, const tRoadLaneTopology *lt, tRoadLaneTopology ***list)
{
    if (list) *list = nullptr;
    if (!lt) return 0;
    // Fixed buffer: both loops below stop at 32 entries, so further connections are left out of
    // the result.
    tRoadLaneTopology *found[2 * 16 + 1];
    int n = 0;
    const int armId = roadLaneTopologyGetNodeJArmObjId(lt, atEnd);
    const tRoadJunctionArmPriv *arm = armId >= 0 ? roadJunctionArmOf(road, armId) : nullptr;
    const tRoadJunctionPriv *j = roadJunctionOfArm(road, arm);
    if (!arm || !j) return 0;
    if (!lt->link) {
        // A junction link's end: the link at the arm it names.
        if (tRoadLaneTopology *o = arm->linkId >= 0 ? roadLaneTopologyGet(road, arm->linkId, nullptr, nullptr) : nullptr)
            found[n++] = o;
    } else if (j->type == RJT_Direct) {
        // A direct junction joins links without junction links between them, so the neighbours are
        // the links at the other arms.
        for (int i = 0; i < j->armCapacity && n < 32; i++) {
            const tRoadJunctionArmPriv *a = j->arms[i];
            if (!a || a == arm || a->linkId < 0) continue;
            if (tRoadLaneTopology *o = roadLaneTopologyGet(road, a->linkId, nullptr, nullptr)) found[n++] = o;
        }
    } else {
        for (int i = 0; i < j->juncLinkCapacity && n < 32; i++) {
            const tRoadJunctionLinkPriv *jl = j->juncLinks[i];
            // A junction link is connected when either end of its line names this arm, since it
            // may run towards the arm or away from it.
            const tRoadRefLinePriv *line = jl && jl->laneTopology ? jl->laneTopology->refLine : nullptr;
            if (line && (line->startRefId == armId || line->endRefId == armId)) found[n++] = jl->laneTopology;
        }
    }
    if (n == 0) return 0;
    auto *a = static_cast<tRoadLaneTopology **>(roadMemCalloc(n, sizeof(tRoadLaneTopology *)));
    if (!a) return ROAD_ERR_MEMORY;
    for (int i = 0; i < n; i++) a[i] = found[i];
    if (list)
        *list = a;
    else
        free(a);
    return n;
}

int roadLaneTopologyCalcZ(tRoadInst *road, const tRoadLaneTopology *lt, const double st[2], double *z, double *dzds,
                          double *dzdt)
{
    return lt && lt->refLine ? roadRefLineCalcZ(road, lt->refLine, st, z, dzds, dzdt) : -1;
}

// Fits the sections to the current length of the reference line: sections outside the line are
// deleted, the first is moved to 0, and each length is recomputed as the distance to the next
// section or to the end.
void roadLaneTopologyResort(tRoadInst *road, int id)
{
    tRoadLaneTopology *lt = roadLaneTopologyGet(road, id, nullptr, nullptr);
    if (!lt || !lt->slots || !lt->first || !lt->last) return;
    const double L = roadLaneTopologyLength(lt);
    if (L <= Eps) return; // a line not computed yet: the sections wait for it
    const auto atOrBefore0 = [](const tRoadLaneSectionPriv *ls) { return std::fabs(ls->s) <= Eps || ls->s < -Eps; };
    // Of several sections at or before 0 the last one applies at the start, so those ahead of it
    // go: from -5, 0 and 40 the first is deleted. The loop ends because deleting a section takes
    // it off the head of the list.
    while (lt->first && lt->first->next && atOrBefore0(lt->first) && atOrBefore0(lt->first->next))
        roadDeleteLaneSection(road, lt->first);
    if (lt->first) {
        lt->first->s = 0;
        lt->first->length = (lt->first->next ? lt->first->next->s : L) - 0;
    }
    // Runs from the end so that a section's successor is already settled when its length is taken.
    // With length 100 and sections at 0, 60 and 120, the last is deleted, then 60 gets length 40
    // and 0 gets 60. prev is read first because the section may be gone afterwards.
    for (tRoadLaneSectionPriv *ls = lt->last; ls;) {
        tRoadLaneSectionPriv *prev = ls->prev;
        // The first section is exempt, so at least one remains however short the line has become.
        if (ls != lt->first && ls->s >= L - Eps) {
            roadDeleteLaneSection(road, ls);
        } else {
            ls->length = (ls->next ? ls->next->s : L) - ls->s;
        }
        ls = prev;
    }
    if (lt->first && std::fabs(lt->first->s) > Eps) lt->first->s = 0;
}

// Turns the sections around for a reversed reference line: their order, sides, stations and width
// courses. Section lengths must be up to date, because the new stations are derived from them.
void roadLaneTopologyReverseLaneSections(tRoadInst *road, int id)
{
    tRoadLaneTopology *lt = roadLaneTopologyGet(road, id, nullptr, nullptr);
    if (!lt) return;
    const double L = roadLaneTopologyLength(lt);
    for (tRoadLaneSectionPriv *ls = lt->first; ls;) {
        // Must be read before the swap below, after which ls->next points backwards.
        tRoadLaneSectionPriv *next = ls->next;
        std::swap(ls->prev, ls->next);
        std::swap(ls->nLanes[0], ls->nLanes[1]);
        std::swap(ls->lanes[0], ls->lanes[1]);
        // The old end becomes the new start. With length 100, sections 0 to 60 and 60 to 100
        // become 40 to 100 and 0 to 40.
        ls->s = L - (ls->s + ls->length);
        for (int side = 0; side < 2; side++)
            for (int i = 0; i < ls->nLanes[side]; i++) {
                tRoadLanePriv *lane = ls->lanes[side][i];
                // A lane keeps its place within its side, but the arrays have changed sides, so
                // the lane's own copy of side and index must follow.
                lane->index = i;
                lane->side = side;
                roadLaneReverseARPs(road, lane);
                std::swap(lane->startWidth, lane->endWidth);
                roadReverseNode1DList(road, &lane->widths, ls->length);
                // The width pieces are rebuilt by the section's update from the swapped ends.
                const tRoadNode1DPriv *first = roadNode1DAt(&lane->widths, 0);
                const bool user = first && first->dependsOn != ROAD_NODE_AUTO;
                // Read after the reversal, so the kind is that of the piece which now comes first.
                // A cubic list is carried on as smooth.
                if (user) lane->widthKind = first->kind == RNI_Cubic ? RNI_Smooth : first->kind;
                roadUpdateNode1DList(road, &lane->widths, lane->widthKind, 0, 0, lane->startWidth, ROAD_UNSET_VALUE, 0,
                                     ls->length, lane->endWidth, ROAD_UNSET_VALUE, 0);
            }
        if (ls->latOff) roadReverseNode1DList(road, &ls->latOff->nodes, ls->length);
        ls = next;
    }
    // Completes the swap of the prev and next links: the old tail is the new head.
    std::swap(lt->first, lt->last);
    // The new station is a difference of sums and can miss 0 by rounding, while the look-ups
    // expect the first section to start there.
    if (lt->first && std::fabs(lt->first->s) > Eps) lt->first->s = 0;
}

// ---- public API ----

int RoadLaneTopologyGetRefLineObjId(tRoadInst *road, int id)
{
    if (roadCheckObjId(road, "Getting lane topology refline objId", id, -1) != 0) return -1;
    const tRoadLaneTopology *lt = roadLaneTopologyGet(road, id, nullptr, nullptr);
    if (!lt)
        return roadLog(road, -1, ROAD_MSG_ERROR,
                       "Getting lane topology refline objId - unable to get lane topology for parent %h", id);
    return lt->refLineId;
}

int RoadLaneTopologyGetNode(tRoadInst *road, int id, const double xy[2], int *node, double *distance)
{
    // The id check comes first in the public functions, so an invalid id is told apart from a
    // valid object that has no lane topology.
    if (roadCheckObjId(road, "getting lane topology node", id, -1) != 0) return ROAD_ERR_OBJID;
    const tRoadLaneTopology *lt = roadLaneTopologyGet(road, id, nullptr, nullptr);
    if (!lt)
        return quiet(road) ? -1
                           : roadLog(road, -1, ROAD_MSG_ERROR,
                                     "Getting lane topology node - unable to get lane topology for parent %h", id);
    double st[2] = {0, 0};
    if (RoadGetReflineST(road, lt->refLineId, -2.0, xy, st) != 0)
        return roadLog(road, -12, ROAD_MSG_ERROR, "Getting lane topology node - failed to calculate s for xy=(%v)", xy);
    const double L = roadLaneTopologyLength(lt);
    // The nearer end is judged along the line, not by straight distance. With length 100, s = 30
    // gives node 0 at distance 30 and s = 70 gives node 1 at distance 30; exactly the middle
    // counts as node 1.
    const int n = st[0] < L / 2 ? 0 : 1;
    if (node) *node = n;
    if (distance) *distance = n == 0 ? st[0] : L - st[0];
    return 0;
}

int RoadLaneTopologyGetST(tRoadInst *road, int id, double margin, const double xy[2], double st[2])
{
    if (roadCheckObjId(road, "Getting lane topology st", id, -1) != 0) return ROAD_ERR_OBJID;
    tRoadLaneTopology *lt = roadLaneTopologyGet(road, id, nullptr, nullptr);
    if (!lt)
        return quiet(road) ? -1
                           : roadLog(road, -1, ROAD_MSG_ERROR,
                                     "Getting lane topology st -  - unable to get lane topology for parent %h", id);
    // st[0] is read as well as written here, so the caller sets it beforehand, for instance to 0.
    if (laneTopologyGetST(road, lt, margin, xy, st) != 0)
        return quiet(road) ? -1
                           : roadLog(road, -1, ROAD_MSG_ERROR,
                                     "Getting lane topology st - unable to get st for object %h at xy=(%v)", id, xy);
    return 0;
}

// Like the plain query, but a point within snap of an end is moved onto that end. The result then
// names the end in lonRef with s = 0; otherwise s is measured from RLR_Node0. xy is changed when
// snapping succeeds.
int RoadLaneTopologyGetSTExt(tRoadInst *road, int id, double margin, double snap, double xy[2], double st[2],
                             double *s, int *lonRef)
{
    if (roadCheckObjId(road, "Getting lane topology st", id, -1) != 0) return ROAD_ERR_OBJID;
    const auto fail = [&](const char *msg) { return quiet(road) ? -1 : roadLog(road, -1, ROAD_MSG_ERROR, "%s", msg); };
    if (!s || !lonRef) return fail("Getting lane topology st - received NULL pointer for 's' or 'lonR'");
    tRoadLaneTopology *lt = roadLaneTopologyGet(road, id, nullptr, nullptr);
    if (!lt) return fail("Getting lane topology st - failed to get lane topology");
    if (!lt->refLine) return fail("Getting lane topology st - no reference line defined");
    if (laneTopologyGetST(road, lt, margin, xy, st) != 0) return fail("Getting lane topology st - error occurred");
    const double L = roadLaneTopologyLength(lt), d = std::max(snap, 0.0);
    // A negative snap reduces the start test to the bare tolerance; otherwise a distance equal to
    // snap still counts as near.
    const bool nearStart = snap < 0 ? std::fabs(st[0]) <= Eps : std::fabs(std::fabs(st[0]) - d) <= Eps || std::fabs(st[0]) < d;
    const bool nearEnd = std::fabs((L - st[0]) - d) <= Eps || L - st[0] < d;
    int end = -1;
    // On a short line both ends can be in reach. The nearer one wins and a tie goes to the end:
    // with length 3 and snap 2, s = 1.5 yields 1.
    if (nearStart && nearEnd)
        end = (L - st[0]) <= std::fabs(st[0]) ? 1 : 0;
    else if (nearStart)
        end = 0;
    else if (nearEnd)
        end = 1;
    if (end >= 0) {
        st[0] = end ? L : 0;
        *s = 0;
        *lonRef = end;
        double q[2];
        // The point is recomputed from the moved s with t unchanged, so it shifts along the road
        // and keeps its lateral distance. If the conversion fails, xy keeps its input value.
        if (roadRefLineST2XY(road, lt->refLine, st, q, nullptr, 0) == 0) xy[0] = q[0], xy[1] = q[1];
        return 0;
    }
    if (st[0] < -Eps || st[0] > L + Eps) return fail("Getting lane topology st - error occurred");
    *s = st[0];
    *lonRef = RLR_Node0;
    return 0;
}

// The meaning of border depends on mode: 0 takes the border number itself, 1 the index 0 to 3 of
// the shifted numbering, 2 a boundary of the owning link.
int RoadLaneTopologyGetT(tRoadInst *road, int id, double s, int border, int mode, double *t)
{
    if (roadCheckObjId(road, "Getting lane topology t", id, -1) != 0) return -1;
    switch (mode) {
    case 0: return roadLaneTopologyGetBorderT(road, id, s, border, t, nullptr) == 0 ? 0 : -1;
    case 1: return roadLaneTopologyGetBorderTRS(road, id, s, border, t, nullptr) == 0 ? 0 : -1;
    case 2: {
        const tRoadLaneTopology *lt = roadLaneTopologyGet(road, id, nullptr, nullptr);
        const int rc = lt ? roadLinkGetBoundary(road, lt->ownerId, s, border, t, nullptr, nullptr) : -1;
        // The boundary query reports its outcome as a code; just 3 and 4 are accepted as a usable
        // t.
        return rc == 3 || rc == 4 ? 0 : -1;
    }
    default: return roadLog(road, -1, ROAD_MSG_ERROR, "Wrong mode for RoadLinkGetT");
    }
}

int RoadLaneTopologyGetBorderT(tRoadInst *road, int id, double s, int border, double *t)
{
    if (roadCheckObjId(road, "Getting lane topology border t", id, -1) != 0) return -1;
    if (roadLaneTopologyGetBorderT(road, id, s, border, t, nullptr) != 0)
        return roadLog(road, -12, ROAD_MSG_ERROR, "Getting lane topology border t - failed for parent %h at s=%g", id, s);
    return 0;
}

int RoadLaneTopologyGetLaneBorders(tRoadInst *road, int id, double s, double **borders)
{
    if (!road) return -1;
    if (roadCheckObjId(road, "getting lane borders", id, -1) != 0) return ROAD_ERR_OBJID;
    const tRoadLaneSectionPriv *ls = roadLaneTopologyGetLS(road, id, s, nullptr);
    if (!ls) return roadLog(road, -1, ROAD_MSG_ERROR, "Failed to determine lane section");
    // The section works with its own station, hence the subtraction. Its result code is passed on
    // unchanged.
    return RoadLaneSectionGetLaneBorders(road, ls->objId, s - ls->s, borders);
}

double RoadLaneTopologyGetHeading(tRoadInst *road, int id, double s)
{
    if (roadCheckObjId(road, "Getting lane topology heading", id, -1) != 0) return -1.0;
    const tRoadLaneTopology *lt = roadLaneTopologyGet(road, id, nullptr, nullptr);
    if (!lt) {
        if (!quiet(road))
            roadLog(road, -1, ROAD_MSG_ERROR, "Getting lane topology heading - unable to get lane topology for parent %h", id);
        return -1.0;
    }
    // The lane sections play no part in this: the heading is that of the reference line at s.
    return RoadGetRefLineHeading(road, lt->refLineId, s);
}

// Unlike the internal length function, which gives 0 without a topology, this one returns -1 so
// that callers can tell a failure from an empty line.
double RoadLaneTopologyGetLength(tRoadInst *road, int id)
{
    if (roadCheckObjId(road, "Getting lane topology length", id, -1) != 0) return -1.0;
    const tRoadLaneTopology *lt = roadLaneTopologyGet(road, id, nullptr, nullptr);
    if (!lt) {
        if (!quiet(road))
            roadLog(road, -1, ROAD_MSG_ERROR, "Getting lane topology length - unable to get lane topology for parent %h", id);
        return -1.0;
    }
    return roadLaneTopologyLength(lt);
}

double RoadLaneTopologyGetWidth(tRoadInst *road, int id, double s, int side)
{
    if (roadCheckObjId(road, "Getting lane topology width", id, -1) != 0) return -1.0;
    double t;
    if ((side != 0 && side != 1) ||
        roadLaneTopologyGetBorderT(road, id, s, side == 0 ? ROAD_BORDER_LEFT : ROAD_BORDER_RIGHT, &t, nullptr) != 0) {
        roadLog(road, -12, ROAD_MSG_ERROR, "Getting lane topology width - failed for parent %h at s=%g", id, s);
        return -1.0;
    }
    // Distance from the reference line to the border of that side. t is counted positive to the
    // left, so the right side changes sign: a border at -3.5 gives width 3.5.
    return side == 0 ? t : -t;
}

double RoadLaneTopologyGetRoadsideWidth(tRoadInst *road, int id, double s, int side)
{
    if (roadCheckObjId(road, "Getting lane topology roadside width", id, -1) != 0) return -1.0;
    const tRoadLaneTopology *lt = roadLaneTopologyGet(road, id, nullptr, nullptr);
    if (!lt) {
        if (!quiet(road))
            roadLog(road, -1, ROAD_MSG_ERROR, "Getting lane topology length - unable to get lane topology for parent %h", id);
        return -1.0;
    }
    double w;
    // A station beyond the end is pulled back to the length, so on a line of 100 an s of 105 reads
    // the width at 100. A negative s is not adjusted and gives -1.
    return roadLaneTopologyGetRoadsideWidth(road, id, std::min(s, roadLaneTopologyLength(lt)), side, &w) == 0 ? w : -1.0;
}

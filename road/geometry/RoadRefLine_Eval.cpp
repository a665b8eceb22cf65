// Road library, reference lines: the position queries: the segment and piece at s (by the
// segment index an update builds), s/t to x/y with the carriageway limit, direction, heading and
// curvature, heights and the 3D frame of an item, and x/y to s/t: the whole-line foot-point
// search, the fast search from a caller's hint through the line's spatial index of pieces, the
// three search modes of the public query and the range of an outline. One thread per instance;
// the queries allocate nothing and log nothing on success.
#include "road/geometry/RoadRefLine.h"

#include "core/num/Vec3.h"
#include "road/core/Road.h"
#include "road/core/RoadKind.h"
#include "road/geometry/RoadRefLine_Internal.h"
#include "road/geometry/RoadSegment.h"
#include "road/geometry/RoadSupportPoint2DCurve.h"
#include "road/core/RoadTools.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

const double Eps = 1e-9;
const int LineIterations = 15;  // foot-point searches on a line
const double LineTolerance = 1e-6;
const double GridMargin = 25;   // lateral reach of the spatial index beyond the road's borders [m]
// Marks a free hash slot. The cells a grid stores are counted from the corner of the widened box,
// so they do not produce this key.
const uint64_t EmptyKey = ~uint64_t(0);
const int NotFound = -120;     // a position that cannot be placed on the other line

tRoadRefLinePriv *lineOf(const tRoadObjEntry *e)
{
    return e && e->Type == ROAD_OT_REFLINE ? static_cast<tRoadRefLinePriv *>(e->Record) : nullptr;
}

// A curve of n points has n - 1 pieces, the last point just closing the final one: 5 points make 4
// pieces. Without a curve the count is 0 and loops over the pieces do not run.
int nPieces(const tRoadSegmentPriv *seg)
{
    return seg && seg->curve ? roadSP2DCount(seg->curve) - 1 : 0;
}

// Needs a segment with a curve. k may equal nPieces, which is the closing point; chordGuess relies
// on that when it asks for k + 1.
const tRoadSupportPoint2DPriv *piece(const tRoadSegmentPriv *seg, int k)
{
    return roadSP2DPoint(seg->curve, k);
}

// u on piece k of a segment's curve of the projection of xy onto its chord (the piece ends
// where the next point stands).
double chordGuess(const tRoadSegmentPriv *g, int k, const double xy[2])
{
    const tRoadSupportPoint2DPriv *p = piece(g, k), *q = piece(g, k + 1);
    const double a[2] = {p->xCoef.a, p->yCoef.a}, b[2] = {q->xCoef.a, q->yCoef.a};
    const double dx = b[0] - a[0], dy = b[1] - a[1], d2 = dx * dx + dy * dy;
    // Start and end stand on the same spot, so there is no chord to project on and the guess is
    // the piece's start.
    if (d2 <= Eps) return 0;
    // The share of the chord, scaled to the length of the piece. For a chord from (0,0) to (10,0),
    // a length of 10.5 and xy = (4,3), lambda is 0.4 and the guess 4.2. The clamp keeps points
    // beyond the ends on the piece.
    const double lambda = ((xy[0] - a[0]) * dx + (xy[1] - a[1]) * dy) / d2;
    return std::clamp(lambda, 0.0, 1.0) * p->length;
}

} // namespace

// ---- lane-topology owner ----

tRoadObjEntry *roadRefLineLaneOwner(tRoadInst *road, const tRoadRefLinePriv *line)
{
    // The owner slot depends on the kind of line: slot 0 for a link's line, slot 1 for a
    // junction's line. Other kinds have no lane owner. An owner whose kind lacks LatRefOffset is
    // refused too, since roadRefLineBorder could not ask it for a border.
    if (!line) return nullptr;
    int id = -1;
    if (line->kind == ROAD_RL_LINK) id = line->ownerId[0];
    if (line->kind == ROAD_RL_JUNCTION) id = line->ownerId[1];
    tRoadObjEntry *o = id >= 0 ? roadGetObjEntry(road, id) : nullptr;
    if (!o || (o->Type != ROAD_OT_LINK && o->Type != ROAD_OT_JUNCTIONLINK)) return nullptr;
    return roadKindGet(o->Type)->LatRefOffset ? o : nullptr;
}

// Gives the carriageway border at s on one side. A side of 0 counts as the negative side. Returns
// -1 if there is no owner or no border, and callers must not read t then.
int roadRefLineBorder(tRoadInst *road, tRoadObjEntry *owner, double s, int side, double *t)
{
    const tRoadKind *k = owner ? roadKindGet(owner->Type) : nullptr;
    return k && k->LatRefOffset && k->LatRefOffset(road, owner, s, side > 0 ? 1 : -1, t, nullptr) == 0 ? 0 : -1;
}

// ---- indexes ----

struct tGridPiece {
    int seg;       // index into the line's segment index
    int piece;     // piece of that segment's curve
    double bb[4];  // min x, min y, max x, max y of the piece widened by the band [m]
};

// Hash grid over the pieces of a line for the search by x/y. keys, start and count run in parallel
// per slot, and start and count mark a run in entries. The pieces name segments by their place in
// the line's segment index, so a grid is valid only together with the index it was built from;
// roadRefLineDropIndex discards both.
struct tRoadRefLineGrid {
    double x0 = 0, y0 = 0; // origin of the cells [m]
    double h = 1;          // cell size [m]
    double band = 0;       // lateral reach of the pieces [m]
    // The number of slots is a power of two, so an AND with the mask wraps a slot number round.
    unsigned mask = 0;     // hash slots - 1
    std::vector<tGridPiece> pieces;
    std::vector<uint64_t> keys; // hash slots: cell key or EmptyKey
    std::vector<int> start, count;
    std::vector<int> entries;   // indices into pieces, s-ordered per cell
};

namespace {

uint64_t cellKey(int64_t ix, int64_t iy)
{
    // x fills the upper half and y the lower, so cell (1, 2) gives 0x0000000100000002. The cast
    // through uint32_t keeps the sign bits of a negative y from spilling into the x half.
    return (uint64_t(uint32_t(int32_t(ix))) << 32) | uint32_t(int32_t(iy));
}

unsigned slotOf(uint64_t key, unsigned mask)
{
    // The multiplication spreads neighbouring cells over the slots. The upper half of the product
    // is used because the x part of the key has no influence on the lowest bits.
    return unsigned((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

// The box of a cubic on [u0, u1] from the control points of that part (the curve lies in it).
void cubicBox(const tRoadCubicPoly &p, double u0, double u1, double &lo, double &hi)
{
    const double w = u1 - u0;
    // The cubic is expanded anew about u0 and scaled to 0..1, which gives A0 to A3; B are its
    // Bezier control points. For u squared on [0, 2], A2 is 4 and the others 0, so B is 0, 0, 4/3,
    // 4 and the box 0 to 4. The box can be wider than the curve but never cuts it.
    const double A0 = roadCubicPolyCalc(p, u0), A1 = w * roadCubicPolyDeriv(p, u0);
    const double A2 = w * w * roadCubicPolyDeriv2(p, u0) / 2, A3 = w * w * w * p.d;
    const double B[4] = {A0, A0 + A1 / 3, A0 + 2 * A1 / 3 + A2 / 3, A0 + A1 + A2 + A3};
    lo = std::min({B[0], B[1], B[2], B[3]});
    hi = std::max({B[0], B[1], B[2], B[3]});
}

// Enters each piece into the cells that its band touches. Needs the segment index and the x/y
// bounds of the line to be in place. Returns null when memory runs out; the search by hint then
// goes through the whole line instead.
tRoadRefLineGrid *buildGrid(const tRoadRefLinePriv *line)
{
    auto *g = new (std::nothrow) tRoadRefLineGrid;
    if (!g) return nullptr;
    try {
        double reach = 0;
        for (int i = 0; i < line->nSegIdx; i++) {
            const tRoadSegmentPriv *seg = line->segIdx[i].seg;
            for (int k = 0; k < nPieces(seg); k++)
                reach = std::max({reach, std::fabs(piece(seg, k)->tMax), std::fabs(piece(seg, k)->tMin)});
        }
        // The band is the widest border of the whole line plus the margin, and it is also the cell
        // size. With borders up to 7.5 the band is 32.5, and a widened piece box spans at least
        // two cells each way.
        g->band = reach + GridMargin;
        g->h = g->band;
        // Shifted by the band, so that the widened boxes start at cell 0.
        g->x0 = line->bbox[0] - g->band, g->y0 = line->bbox[1] - g->band;
        std::vector<std::pair<uint64_t, int>> cells;
        for (int i = 0; i < line->nSegIdx; i++) {
            const tRoadSegmentPriv *seg = line->segIdx[i].seg;
            for (int k = 0; k < nPieces(seg); k++) {
                const tRoadSupportPoint2DPriv *p = piece(seg, k);
                // A piece without length has no foot point of its own and gets no entry. The
                // indices in g->pieces can therefore differ from a plain count of the pieces.
                if (p->length <= Eps) continue;
                tGridPiece gp{i, k, {1e300, 1e300, -1e300, -1e300}};
                // The index this piece will have once it is pushed after the chunk loop. Nothing
                // else may be pushed in between.
                const int idx = int(g->pieces.size());
                // Clamped before the conversion: a piece too long for an int of chunks (or of a
                // length that is no number) is cut into as many as an int holds.
                const double chunks = std::ceil(p->length / g->h);
                const int nChunks = !(chunks > 1) ? 1 : chunks < INT_MAX ? int(chunks) : INT_MAX;
                // A long piece is entered in parts, so that its cells follow the curve instead of
                // filling one large box. A length of 100 with cells of 32.5 gives 4 parts of 25.
                // gp.bb still gathers the box of the whole piece.
                for (int c = 0; c < nChunks; c++) {
                    const double u0 = p->length * c / nChunks, u1 = p->length * (c + 1) / nChunks;
                    double bb[4];
                    cubicBox(p->xCoef, u0, u1, bb[0], bb[2]);
                    cubicBox(p->yCoef, u0, u1, bb[1], bb[3]);
                    bb[0] -= g->band, bb[1] -= g->band, bb[2] += g->band, bb[3] += g->band;
                    gp.bb[0] = std::min(gp.bb[0], bb[0]), gp.bb[1] = std::min(gp.bb[1], bb[1]);
                    gp.bb[2] = std::max(gp.bb[2], bb[2]), gp.bb[3] = std::max(gp.bb[3], bb[3]);
                    const int64_t ix0 = int64_t(std::floor((bb[0] - g->x0) / g->h));
                    const int64_t ix1 = int64_t(std::floor((bb[2] - g->x0) / g->h));
                    const int64_t iy0 = int64_t(std::floor((bb[1] - g->y0) / g->h));
                    const int64_t iy1 = int64_t(std::floor((bb[3] - g->y0) / g->h));
                    for (int64_t ix = ix0; ix <= ix1; ix++)
                        for (int64_t iy = iy0; iy <= iy1; iy++) cells.emplace_back(cellKey(ix, iy), idx);
                }
                g->pieces.push_back(gp);
            }
        }
        // Neighbouring parts of a piece enter the same cell several times. Sorting by key and then
        // by piece index lets unique drop the repeats, makes each cell one run, and keeps the
        // pieces of a cell in order of s, because they were numbered along the line.
        std::sort(cells.begin(), cells.end());
        cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
        size_t nKeys = 0;
        for (size_t i = 0; i < cells.size(); i++)
            if (i == 0 || cells[i].first != cells[i - 1].first) nKeys++;
        // Grows to at least twice the number of keys: 20 cells lead to 64 slots. So at least half
        // the slots stay free, and the probing loops here and in the search are sure to meet a
        // free slot and stop.
        unsigned size = 16;
        while (size < 2 * nKeys) size *= 2;
        g->mask = size - 1;
        g->keys.assign(size, EmptyKey);
        g->start.assign(size, 0);
        g->count.assign(size, 0);
        g->entries.reserve(cells.size());
        for (size_t i = 0; i < cells.size();) {
            const uint64_t key = cells[i].first;
            // A taken slot sends the key on to the next one, wrapping at the end. The search must
            // probe in the same way to find it again.
            unsigned s = slotOf(key, g->mask);
            while (g->keys[s] != EmptyKey) s = (s + 1) & g->mask;
            g->keys[s] = key;
            g->start[s] = int(g->entries.size());
            for (; i < cells.size() && cells[i].first == key; i++) g->entries.push_back(cells[i].second);
            g->count[s] = int(g->entries.size()) - g->start[s];
        }
        return g;
    } catch (...) {
        delete g;
        return nullptr;
    }
}

} // namespace

// Makes the line fall back to walking its chain. The stored segment pointers are followed to reset
// idx, so this has to run while those segments still exist. The array itself stays allocated for
// the next build, with segIdxCap as its size.
void roadRefLineDropIndex(tRoadRefLinePriv *line)
{
    if (!line) return;
    for (int i = 0; i < line->nSegIdx; i++) line->segIdx[i].seg->idx = -1;
    line->nSegIdx = 0;
    delete line->grid;
    line->grid = nullptr;
}

// Rebuilds the segment index, the bounds and the grid from the segment chain. It must run after
// the segments have their final sStart, length and curve, as these are copied or measured here.
void roadRefLineBuildIndex(tRoadInst *, tRoadRefLinePriv *line)
{
    roadRefLineDropIndex(line);
    int n = 0;
    // Counts the segments that are active and have a curve; the loop that fills the index must
    // apply the same test, or the array would not fit.
    for (const tRoadSegmentPriv *s = line->firstSeg; s; s = s->next) n += roadSegmentIsActive(s) && s->curve;
    double bb[6] = {1e300, 1e300, 0, -1e300, -1e300, 0};
    if (n > line->segIdxCap) {
        // If this fails, nSegIdx is still 0 from the drop above, which is what sends the look-ups
        // down the chain.
        void *a = roadMemRealloc(line->segIdx, n, sizeof(tRoadRefLineSegIdx));
        if (!a) return; // the look-ups walk the chain
        line->segIdx = static_cast<tRoadRefLineSegIdx *>(a);
        line->segIdxCap = n;
    }
    int i = 0;
    for (tRoadSegmentPriv *s = line->firstSeg; s; s = s->next) {
        if (!roadSegmentIsActive(s) || !s->curve) continue;
        line->segIdx[i] = tRoadRefLineSegIdx{s->sStart, s->sStart + s->length, s};
        // The way back from a segment to its index entry. roadRefLineXY2STHint needs it to store a
        // hint after a whole-line search.
        s->idx = i++;
        for (int k = 0; k < roadSP2DCount(s->curve); k++) {
            tRoadSupportPoint2DPriv *p = roadSP2DPoint(s->curve, k);
            // The pieces have their final lengths here: their far ends are laid for the searches.
            roadSupportPoint2DLayEnd(p);
            double lo, hi;
            cubicBox(p->xCoef, 0, p->length, lo, hi);
            bb[0] = std::min(bb[0], lo), bb[3] = std::max(bb[3], hi);
            cubicBox(p->yCoef, 0, p->length, lo, hi);
            bb[1] = std::min(bb[1], lo), bb[4] = std::max(bb[4], hi);
        }
    }
    line->nSegIdx = n;
    bb[2] = std::min(line->start[2], line->end[2]);
    bb[5] = std::max(line->start[2], line->end[2]);
    // A line without indexed segments gets zero bounds instead of the inverted starting values.
    for (int j = 0; j < 6; j++) line->bbox[j] = n > 0 ? bb[j] : 0;
    // The grid turns coordinates into integer cell numbers, which needs finite bounds. Without a
    // grid the search by x/y still works through the whole line.
    if (n > 0 && std::isfinite(bb[0]) && std::isfinite(bb[3]) && std::isfinite(bb[1]) && std::isfinite(bb[4]))
        line->grid = buildGrid(line);
}

namespace {

// Index of the active segment that holds s by the segment index, -1 none (the rule of
// roadRefLineGetSeg: a position within 1e-9 before a segment's end belongs to the next).
int segIdxFind(const tRoadRefLinePriv *line, double s)
{
    const int n = line->nSegIdx;
    const tRoadRefLineSegIdx *x = line->segIdx;
    // The two ends are settled first. At s = length no segment has an end beyond s, so the search
    // below would find nothing there.
    if (std::fabs(s) <= Eps) return 0;
    if (std::fabs(s - line->length) <= Eps) return n - 1;
    // Relies on the entries being ordered by s. With segments ending at 50 and 120, s = 50 does
    // not lie before the first end, so the second segment is chosen.
    int lo = 0, hi = n - 1;
    while (lo < hi) { // the first one whose end lies beyond s
        const int mid = (lo + hi) / 2;
        if (x[mid].sEnd - s > Eps)
            hi = mid;
        else
            lo = mid + 1;
    }
    // The binary search yields some entry for any s, so the range is checked again: s = -1 ends at
    // entry 0 but fails the test of its start and gives -1.
    return x[lo].sStart - Eps <= s && x[lo].sEnd - s > Eps ? lo : -1;
}

// The same rule as segIdxFind, found by walking the chain. Unlike the index it can return a
// segment without a curve, which is why the callers test g->curve.
tRoadSegmentPriv *chainSeg(const tRoadRefLinePriv *line, double s)
{
    if (std::fabs(s) <= Eps) {
        for (tRoadSegmentPriv *g = line->firstSeg; g; g = g->next)
            if (roadSegmentIsActive(g)) return g;
        return nullptr;
    }
    if (std::fabs(s - line->length) <= Eps) {
        for (tRoadSegmentPriv *g = line->lastSeg; g; g = g->prev)
            if (roadSegmentIsActive(g)) return g;
        return nullptr;
    }
    for (tRoadSegmentPriv *g = line->firstSeg; g; g = g->next)
        if (roadSegmentIsActive(g) && g->sStart - Eps <= s && g->sStart + g->length - s > Eps) return g;
    return nullptr;
}

// The lateral offset limited to the carriageway border on its side.
double borderLimited(tRoadInst *road, const tRoadRefLinePriv *line, double s, double t)
{
    // An offset on the line itself needs no border and skips the look-up of the owner.
    if (std::fabs(t) <= Eps) return t;
    tRoadObjEntry *owner = roadRefLineLaneOwner(road, line);
    double b;
    // Without a lane owner or a border the offset passes unlimited; that is no failure.
    if (!owner || roadRefLineBorder(road, owner, s, t > 0 ? 1 : -1, &b) != 0) return t;
    // Borders are signed like t. With a left border of 7 an offset of 9 becomes 7, and with a
    // right border of -3.5 an offset of -5 becomes -3.5.
    if (t > 0) return b - t > Eps ? t : std::min(t, b);
    return t - b > Eps ? t : std::max(t, b);
}

} // namespace

tRoadSegmentPriv *roadRefLineGetSeg(const tRoadRefLinePriv *line, double s)
{
    if (!line) return nullptr;
    if (line->nSegIdx > 0) {
        const int i = segIdxFind(line, s);
        return i >= 0 ? line->segIdx[i].seg : nullptr;
    }
    return chainSeg(line, s);
}

// Finds the segment at s and the piece in it. seg is set even when the result is -1, for instance
// to a segment that has no curve.
int roadRefLineGetSegAndSupP2DIdx(const tRoadRefLinePriv *line, double s, tRoadSegmentPriv **seg)
{
    tRoadSegmentPriv *g = roadRefLineGetSeg(line, s);
    if (seg) *seg = g;
    if (!g || !g->curve) return -1;
    return roadListGetId(&g->curve->points, s - g->sStart, -1);
}

// Steps one piece forward and moves *seg along when a segment ends. With 4 pieces, k = 2 gives 3,
// and k = 3 gives piece 0 of the next active segment. At the end of the line *seg becomes null and
// the result is -1, unless wrap is set and the line is closed. A negative k means the segment has
// not been entered yet.
int roadRefLineGetNextSupP2D(const tRoadRefLinePriv *line, tRoadSegmentPriv **seg, int k, int wrap)
{
    tRoadSegmentPriv *g = *seg;
    if (!g) return -1;
    auto nextActive = [](tRoadSegmentPriv *x) {
        for (x = x->next; x && !roadSegmentIsActive(x); x = x->next) {}
        return x;
    };
    if (!roadSegmentIsActive(g)) {
        *seg = nextActive(g);
        return *seg ? 0 : -1;
    }
    if (k < 0) return 0;
    if (k < nPieces(g) - 1) return k + 1;
    tRoadSegmentPriv *n = nextActive(g);
    if (!n && wrap && roadRefLineIsClosed(line)) {
        for (n = line->firstSeg; n && !roadSegmentIsActive(n); n = n->next) {}
    }
    *seg = n;
    return n ? 0 : -1;
}

// Mirror image of roadRefLineGetNextSupP2D: entering a segment, or a negative k, starts at its
// last piece, and piece 0 leads to the last piece of the active segment before it.
int roadRefLineGetPrevSupP2D(const tRoadRefLinePriv *line, tRoadSegmentPriv **seg, int k, int wrap)
{
    tRoadSegmentPriv *g = *seg;
    if (!g) return -1;
    auto prevActive = [](tRoadSegmentPriv *x) {
        for (x = x->prev; x && !roadSegmentIsActive(x); x = x->prev) {}
        return x;
    };
    if (!roadSegmentIsActive(g)) {
        *seg = prevActive(g);
        return *seg ? nPieces(*seg) - 1 : -1;
    }
    if (k < 0) return nPieces(g) - 1;
    if (k > 0) return k - 1;
    tRoadSegmentPriv *p = prevActive(g);
    if (!p && wrap && roadRefLineIsClosed(line)) {
        for (p = line->lastSeg; p && !roadSegmentIsActive(p); p = p->prev) {}
    }
    *seg = p;
    return p ? nPieces(p) - 1 : -1;
}

// ---- s/t to x/y ----

int roadRefLineS2XY(const tRoadRefLinePriv *line, double s, double xy[2], double dir[2])
{
    const tRoadSegmentPriv *g = roadRefLineGetSeg(line, s);
    if (!g || !g->curve) return -1;
    // The curve counts s from its own start, hence the subtraction. The -1 stands for no known
    // piece, and a result of 0 or more counts as success.
    return roadSupportPoint2DCurveS2XY(g->curve, -1, s - g->sStart, xy, dir) >= 0 ? 0 : -1;
}

int roadRefLineST2XY(tRoadInst *road, const tRoadRefLinePriv *line, const double st[2], double xy[2],
                     double dir[2], int border)
{
    return roadRefLineST2XYHint(road, line, st, xy, dir, border, nullptr);
}

// Does s/t to x/y and remembers the segment and piece in hint, so that a following query close by
// can skip the search. The hint only saves time in choosing the segment: it is tested against s
// first. It is written on success alone.
int roadRefLineST2XYHint(tRoadInst *road, const tRoadRefLinePriv *line, const double st[2],
                         double xy[2], double dir[2], int border, tRoadRefLineHint *hint)
{
    if (!line) return -1;
    const double s = st[0];
    const tRoadSegmentPriv *g = nullptr;
    int i = -1;
    if (line->nSegIdx > 0) {
        i = hint ? hint->Seg : -1;
        const tRoadRefLineSegIdx *x = line->segIdx;
        // The hinted segment must hold s by the same rule as the index search. Positions at either
        // end of the line go to segIdxFind regardless, because the ends have their own rule.
        if (i < 0 || i >= line->nSegIdx || !(x[i].sStart - Eps <= s && x[i].sEnd - s > Eps) ||
            std::fabs(s) <= Eps || std::fabs(s - line->length) <= Eps)
            i = segIdxFind(line, s);
        if (i < 0) return -1;
        g = x[i].seg;
    } else {
        g = chainSeg(line, s);
    }
    if (!g || !g->curve) return -1;
    double t = st[1];
    // Limited before the conversion, so the x/y returned belongs to the limited offset; st itself
    // keeps the caller's value.
    if (border) t = borderLimited(road, line, s, t);
    const double local[2] = {s - g->sStart, t};
    // The remembered piece is a number within one segment, so it is passed on only if the segment
    // number matches that of the hint.
    const int k = roadSupportPoint2DCurveST2XY(g->curve, hint && hint->Seg == i ? hint->Piece : -1, local, xy, dir);
    if (k < 0) return -1;
    if (hint) hint->Seg = i, hint->Piece = k;
    return 0;
}

int roadRefLineObjectCalcXY(tRoadInst *road, tRoadObjEntry *entry, double s, double t, double xy[2],
                            double dir[2])
{
    const tRoadRefLinePriv *line = roadRefLineOfEntry(road, entry);
    const double st[2] = {s, t};
    return line ? roadRefLineST2XY(road, line, st, xy, dir, 0) : -1;
}

int roadRefLineGetCurvature(tRoadInst *, const tRoadRefLinePriv *line, double s, double *kappa)
{
    const tRoadSegmentPriv *g = roadRefLineGetSeg(line, s);
    if (!g || !g->curve || !kappa) return -1;
    return roadSupportPoint2DCurveGetCurvature(g->curve, -1, s - g->sStart, kappa);
}

int roadRefLineGetSUV(tRoadInst *, const tRoadRefLinePriv *line, double s, double dir[2])
{
    const tRoadSegmentPriv *g = roadRefLineGetSeg(line, s);
    if (!g || !g->curve || !dir) return -1;
    return roadSupportPoint2DCurveGetSUV(g->curve, -1, s - g->sStart, dir);
}

// Failure is reported as the value -1.0 and not through a status.
double roadRefLineGetHeading(tRoadInst *road, const tRoadRefLinePriv *line, double s)
{
    double d[2];
    if (roadRefLineGetSUV(road, line, s, d) != 0) return -1.0;
    return roadDir2Heading(d[0], d[1]);
}

// ---- heights and the 3D frame ----

namespace {

tRoadObjEntry *junctionOf(tRoadInst *road, const tRoadRefLinePriv *line)
{
    tRoadObjEntry *j = roadGetObjEntry(road, line->ownerId[0]);
    return j && j->Type == ROAD_OT_JUNCTION ? j : nullptr;
}

int linkZ(tRoadInst *road, const tRoadRefLinePriv *line, double s, double t, double *z, double *dzds,
          double *dzdt)
{
    tRoadObjEntry *link = roadGetObjEntry(road, line->ownerId[0]);
    const tRoadRefLineServices &sv = RoadRefLine_Services;
    if (!link || link->Type != ROAD_OT_LINK || !sv.LinkCalcZ) return -1;
    return sv.LinkCalcZ(road, link, s, t, z, dzds, dzdt) == 0 ? 0 : -1;
}

int profileZ(tRoadInst *road, const tRoadRefLinePriv *line, double s, double *z, double *dzds)
{
    tRoadObjEntry *p = roadGetObjEntry(road, line->ownerId[0]);
    const tRoadRefLineServices &sv = RoadRefLine_Services;
    double zz, g;
    // Both results go to local variables first, so the outputs change only on success and either
    // pointer may be null.
    if (!p || !sv.ProfileCalc || sv.ProfileCalc(road, p, s, &zz, &g) != 0) return -1;
    if (z) *z = zz;
    if (dzds) *dzds = g;
    return 0;
}

// Height and gradient of the junction surface at xy, or at the junction's border point there.
int junctionZ(tRoadInst *road, tRoadObjEntry *junc, const double xy[2], double *z, double grad[2])
{
    const tRoadRefLineServices &sv = RoadRefLine_Services;
    grad[0] = grad[1] = 0;
    // On the surface this already gives height and gradient. Otherwise the height comes from the
    // border point, and a second call fetches the gradient there; its height zb is dropped. If
    // that call fails the gradient is level, and the result still counts as success.
    if (sv.JunctionCalcZ && sv.JunctionCalcZ(road, junc, xy, z, grad) == 0) return 0;
    double border[2];
    if (!sv.JunctionBorderZ || sv.JunctionBorderZ(road, junc, xy, border, z) != 0) return -1;
    double zb;
    if (sv.JunctionCalcZ && sv.JunctionCalcZ(road, junc, border, &zb, grad) != 0) grad[0] = grad[1] = 0;
    return 0;
}

void normalize3(double v[3])
{
    const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A vector of almost no length is left as it is, which avoids a division by zero.
    if (len > Eps) v[0] /= len, v[1] /= len, v[2] /= len;
}

using vec3::cross;

} // namespace

// Height and slopes along and across the line, with the source chosen by the kind of line: the
// link, the junction surface, or the profile. Path lines have no height of their own and give -1.
// z is required, the slopes are optional.
int roadRefLineCalcZ(tRoadInst *road, const tRoadRefLinePriv *line, const double st[2], double *z,
                     double *dzds, double *dzdt)
{
    if (!line || !z) return -1;
    switch (line->kind) {
    case ROAD_RL_LINK:
        return linkZ(road, line, st[0], st[1], z, dzds, dzdt);
    case ROAD_RL_JUNCTION: {
        tRoadObjEntry *junc = junctionOf(road, line);
        double xy[2], d[2], g[2];
        if (!junc || roadRefLineST2XY(road, line, st, xy, d, 0) != 0 || junctionZ(road, junc, xy, z, g) != 0)
            return -1;
        // The surface gradient is in x/y, so it is projected on the line's direction and on its
        // left normal. With d = (0,1) and g = (0.02, 0.05), dzds is 0.05 and dzdt is -0.02.
        if (dzds) *dzds = d[0] * g[0] + d[1] * g[1];
        if (dzdt) *dzdt = d[0] * g[1] - d[1] * g[0];
        return 0;
    }
    case ROAD_RL_GLOBAL:
        if (profileZ(road, line, st[0], z, dzds) != 0) return -1;
        // A profile knows height along s only, so the cross-section is taken as level.
        if (dzdt) *dzdt = 0;
        return 0;
    default:
        return -1;
    }
}

// Builds position, tangent, lateral and normal of an item. The height source is chosen first. Then
// the frame is made in one of two ways: from the normal of a junction surface, or from the slopes
// along and across the line. Each output pointer may be null.
int roadRefLineObjectCalc3D(tRoadInst *road, tRoadObjEntry *entry, const double st[2], double xyz[3],
                            double tangent[3], double lateral[3], double normal[3])
{
    const tRoadRefLinePriv *line = roadRefLineOfEntry(road, entry);
    double xy[2], d[2];
    if (!line || roadRefLineST2XY(road, line, st, xy, d, 0) != 0) return -1;
    double z = 0, dzds = 0, dzdt = 0, N[3] = {0, 0, 1};
    bool onJunction = false;
    tRoadObjEntry *junc = nullptr;
    bool linkFallback = false;
    switch (line->kind) {
    case ROAD_RL_GLOBAL:
        if (profileZ(road, line, st[0], &z, &dzds) != 0) return -1;
        break;
    case ROAD_RL_LINK: {
        tRoadObjEntry *link = roadGetObjEntry(road, line->ownerId[0]);
        tRoadLinkInfo info{};
        tRoadLonRange r{};
        const tRoadKind *lk = roadKindGet(ROAD_OT_LINK);
        if (link && lk->GetInfo && lk->LonRange && lk->GetInfo(road, link, &info) == 0 &&
            lk->LonRange(road, link, &r) == 0 && r.LinkNodes) {
            // A link's line can reach beyond the link's own range into the junctions at its ends.
            // With a range of 12 to 188, s = 5 takes its height from the first junction and s =
            // 195 from the second.
            if (st[0] < r.s0 - Eps && info.JuncId[0] >= 0) junc = roadGetObjEntry(road, info.JuncId[0]);
            if (st[0] > r.s1 + Eps && info.JuncId[1] >= 0) junc = roadGetObjEntry(road, info.JuncId[1]);
        }
        if (!junc && linkZ(road, line, st[0], st[1], &z, &dzds, &dzdt) != 0) return -1;
        linkFallback = true;
        break;
    }
    case ROAD_RL_JUNCTION:
        junc = junctionOf(road, line);
        if (!junc) return -1;
        break;
    default:
        return -1;
    }
    if (junc) {
        double g[2];
        // If the junction gives no height here, a link's line falls back to the link's own height.
        // A junction's line tries again at t = 0, so an item beside the surface takes height and
        // normal from the line while keeping its own x/y.
        if (junctionZ(road, junc, xy, &z, g) == 0) {
            N[0] = -g[0], N[1] = -g[1], N[2] = 1;
            normalize3(N);
            onJunction = true;
        } else if (linkFallback) {
            if (linkZ(road, line, st[0], st[1], &z, &dzds, &dzdt) != 0) return -1;
        } else if (std::fabs(st[1]) > Eps) {
            const double st0[2] = {st[0], 0};
            double xy0[2];
            if (roadRefLineST2XY(road, line, st0, xy0, nullptr, 0) != 0 || junctionZ(road, junc, xy0, &z, g) != 0)
                return -1;
            N[0] = -g[0], N[1] = -g[1], N[2] = 1;
            normalize3(N);
            onJunction = true;
        } else {
            return -1;
        }
    }
    if (xyz) xyz[0] = xy[0], xyz[1] = xy[1], xyz[2] = z;
    double T[3];
    if (onJunction) {
        // The two cross products leave the part of the flat direction that lies in the surface, so
        // the tangent follows the slope and stands at right angles to N.
        const double T0[3] = {d[0], d[1], 0};
        double a[3];
        cross(a, N, T0);
        cross(T, a, N);
        normalize3(T);
    } else {
        // Turns the slopes along and across the line into a gradient in x/y. With d = (1,0), dzds
        // 0.1 and dzdt -0.02 the normal is along (-0.1, 0.02, 1) and the tangent along (1, 0,
        // 0.1); their product is 0, so the frame is square.
        const double gx = d[0] * dzds - d[1] * dzdt, gy = d[1] * dzds + d[0] * dzdt;
        N[0] = -gx, N[1] = -gy, N[2] = 1;
        normalize3(N);
        T[0] = d[0], T[1] = d[1], T[2] = dzds;
        normalize3(T);
    }
    if (tangent) tangent[0] = T[0], tangent[1] = T[1], tangent[2] = T[2];
    if (normal) normal[0] = N[0], normal[1] = N[1], normal[2] = N[2];
    if (lateral) {
        // Normal cross tangent points to the left, the side of positive t.
        cross(lateral, N, T);
        normalize3(lateral);
    }
    return 0;
}

int roadRefLineObjectEvalST(tRoadInst *road, tRoadObjEntry *entry, const double st[2], double xyz[3],
                            double dir[2], double normal[3])
{
    double T[3];
    if (roadRefLineObjectCalc3D(road, entry, st, xyz, T, nullptr, normal) != 0) return -1;
    if (dir) {
        // The heading in the plane: the height part of the tangent is dropped and the rest brought
        // back to unit length.
        dir[0] = T[0], dir[1] = T[1];
        roadNormalize2(dir);
    }
    return 0;
}

int roadRefLineObjectEvalXY(tRoadInst *road, tRoadObjEntry *entry, const double xy[2], double st[2])
{
    const tRoadRefLinePriv *line = roadRefLineOfEntry(road, entry);
    if (!line) return -1;
    // Mode -1 takes the first foot point met along the line, whatever its offset; it need not be
    // the nearest one.
    return roadRefLineXY2ST(road, line, xy, st, -1, LineIterations, LineTolerance, nullptr, nullptr,
                            nullptr, nullptr, nullptr);
}

// Converts by way of x/y and takes the nearest foot point on the other line. st is both input and
// output and keeps its old value on failure.
int roadRefLineST2LinkST(tRoadInst *road, const tRoadRefLinePriv *line, double st[2], int linkId)
{
    double xy[2];
    const tRoadRefLinePriv *link = roadRefLineGet(road, linkId);
    if (!link || roadRefLineST2XY(road, line, st, xy, nullptr, 0) != 0) return NotFound;
    double out[2];
    if (roadRefLineXY2ST(road, link, xy, out, -2, LineIterations, LineTolerance, nullptr, nullptr,
                         nullptr, nullptr, nullptr) != 0)
        return NotFound;
    st[0] = out[0], st[1] = out[1];
    return 0;
}

int roadRefLineST2RefLineST(tRoadInst *road, const tRoadRefLinePriv *a, double st[2],
                            const tRoadRefLinePriv *b, double *angle)
{
    double xy[2], da[2];
    if (!a || !b || roadRefLineST2XY(road, a, st, xy, da, 0) != 0) return NotFound;
    double out[2];
    if (roadRefLineXY2ST(road, b, xy, out, -2, LineIterations, LineTolerance, nullptr, nullptr, nullptr,
                         nullptr, nullptr) != 0)
        return NotFound;
    if (angle) {
        double db[2];
        // The angle is taken at the foot point on b, between the directions of both lines there.
        // st is written last, so a failure here leaves it unchanged too.
        if (roadRefLineGetSUV(road, b, out[0], db) != 0) return NotFound;
        *angle = roadGetVectorAngle(da, db);
    }
    st[0] = out[0], st[1] = out[1];
    return 0;
}

// ---- x/y to s/t ----

namespace {

// Whether a foot point's t is accepted by the lateral mode (>= 0: within the border plus it).
bool lateralOk(tRoadInst *road, const tRoadRefLinePriv *line, double mode, double s, double t)
{
    if (mode < 0) return true;
    tRoadObjEntry *owner = roadRefLineLaneOwner(road, line);
    // Without a lane owner there is no border, and the mode itself is the greatest offset allowed.
    if (!owner) return std::fabs(t) - mode <= LineTolerance;
    double b;
    if (std::fabs(t) <= Eps) return true;
    // With an owner but no border at s the foot point is refused, except on the line itself, which
    // was accepted above.
    if (roadRefLineBorder(road, owner, s, t > 0 ? 1 : -1, &b) != 0) return false;
    // The mode widens the border on the side of t. With a left border of 7 and mode 0.5, t = 7.4
    // passes and 7.6 fails; with a right border of -3.5 the limit is -4.
    return t > 0 ? t - (b + mode) <= LineTolerance : (b - mode) - t <= LineTolerance;
}

// Foot point on one piece from the guesses; true with st on the line.
bool onPiece(const tRoadSegmentPriv *g, int k, const double xy[2], int maxIter, double tol,
             const double *guesses, int nGuesses, double st[2])
{
    const tRoadSupportPoint2DPriv *p = piece(g, k);
    double res[2];
    // The guesses are tried in order and the first that leads to a foot point wins, so the
    // likeliest should come first.
    for (int i = 0; i < nGuesses; i++)
        if (roadSupportPoint2DXY2ST(p, maxIter, tol, nullptr, guesses[i], xy, res) > 0) {
            // The result is local to the piece. With a segment at 100, a piece at 20 in it and a
            // local 3.2, s is 123.2.
            st[0] = g->sStart + p->s0 + res[0];
            st[1] = res[1];
            return true;
        }
    return false;
}

void defaultGuesses(const tRoadSupportPoint2DPriv *p, double g[3])
{
    // Middle first, then close to either end, for curved pieces where the iteration from the
    // middle does not arrive.
    g[0] = 0.5 * p->length, g[1] = 0.05 * p->length, g[2] = 0.95 * p->length;
}

// The first active segment and its first piece (walk start without start position).
tRoadSegmentPriv *firstActive(const tRoadRefLinePriv *line)
{
    for (tRoadSegmentPriv *g = line->firstSeg; g; g = g->next)
        if (roadSegmentIsActive(g) && nPieces(g) > 0) return g;
    return nullptr;
}

} // namespace

// Foot point of xy on the line without using the index. Mode -2 compares the foot points and keeps
// the one with the smallest |t|. Other modes stop at the first accepted one, searching forward
// from the start piece and then backward. sMin and sMax act in mode -2 only. st and the optional
// outputs are written on success alone.
int roadRefLineXY2ST(tRoadInst *road, const tRoadRefLinePriv *line, const double xy[2], double st[2],
                     double lateralMode, int maxIter, double tol, const double *sStart,
                     const double *sMin, const double *sMax, tRoadSegmentPriv **outSeg, int *outPiece)
{
    if (!line || !xy || !st) return -1;
    tRoadSegmentPriv *g0 = nullptr;
    int k0 = -1;
    if (sStart) k0 = roadRefLineGetSegAndSupP2DIdx(line, std::clamp(*sStart, 0.0, line->length), &g0);
    // Without a usable start position the walk begins at the first piece of the line.
    if (!g0 || k0 < 0) g0 = firstActive(line), k0 = 0;
    if (!g0) return -1;
    const double lo = sMin ? *sMin : -1e300, hi = sMax ? *sMax : 1e300;
    double best[2] = {0, 0};
    tRoadSegmentPriv *bestSeg = nullptr;
    int bestK = -1;
    if (lateralMode == -2) {
        // Runs from the start piece towards the end and never back, so with sStart given the
        // pieces before it are not considered in this mode.
        for (tRoadSegmentPriv *g = g0; g; g = g->next) {
            if (!roadSegmentIsActive(g)) continue;
            for (int k = g == g0 ? k0 : 0; k < nPieces(g); k++) {
                const tRoadSupportPoint2DPriv *p = piece(g, k);
                // Pieces come in order of s, so once one starts beyond sMax the rest do as well.
                // The goto leaves both loops at once.
                if (g->sStart + p->s0 - hi > Eps) goto done;
                double gs[3], r[2];
                defaultGuesses(p, gs);
                if (!onPiece(g, k, xy, maxIter, tol, gs, 3, r)) continue;
                if (r[0] < lo - Eps || r[0] > hi + Eps) continue;
                // A later foot point must be closer by more than Eps, so of two equally close ones
                // the earlier in s is kept.
                if (!bestSeg || std::fabs(best[1]) - std::fabs(r[1]) > Eps) {
                    best[0] = r[0], best[1] = r[1], bestSeg = g, bestK = k;
                }
            }
        }
    done:;
    } else {
        // Forward from the start piece, then backward from the one before it.
        const double guessStart = sStart ? std::clamp(*sStart, 0.0, line->length) : -1;
        tRoadSegmentPriv *g = g0;
        int k = k0;
        for (int dir = 0; dir < 2 && !bestSeg; dir++) {
            g = g0, k = k0;
            // The backward pass starts one piece before the start piece, which the forward pass
            // has already tried.
            if (dir == 1) k = roadRefLineGetPrevSupP2D(line, &g, k, 0);
            while (g && k >= 0) {
                const tRoadSupportPoint2DPriv *p = piece(g, k);
                double gs[4];
                int ng = 0;
                // The wanted start position, made local to its piece, is the first guess: sStart
                // 130 with a segment at 100 and a piece at 20 gives 10. It applies to the start
                // piece alone; gs has room for it and the three default guesses.
                if (dir == 0 && g == g0 && k == k0 && guessStart >= 0)
                    gs[ng++] = guessStart - g->sStart - p->s0;
                defaultGuesses(p, gs + ng);
                ng += 3;
                double r[2];
                if (onPiece(g, k, xy, maxIter, tol, gs, ng, r) && lateralOk(road, line, lateralMode, r[0], r[1])) {
                    best[0] = r[0], best[1] = r[1], bestSeg = g, bestK = k;
                    break;
                }
                // Called without wrapping, so on a closed line the walk still ends instead of
                // circling.
                k = dir == 0 ? roadRefLineGetNextSupP2D(line, &g, k, 0) : roadRefLineGetPrevSupP2D(line, &g, k, 0);
            }
        }
    }
    if (!bestSeg) return -1;
    st[0] = best[0], st[1] = best[1];
    if (outSeg) *outSeg = bestSeg;
    if (outPiece) *outPiece = bestK;
    return 0;
}

// Search from cheap to costly: the hint's piece and its neighbours, then the pieces in the grid
// cell of xy, then the whole line. Without an index or a grid those stages drop out and the last
// one remains.
int roadRefLineXY2STHint(tRoadInst *road, const tRoadRefLinePriv *line, const double xy[2], double st[2],
                         double lateralMode, tRoadRefLineHint *hint)
{
    if (!line || !xy || !st) return -1;
    const int nIdx = line->nSegIdx;
    auto tryPiece = [&](int i, int k, double r[2]) {
        if (i < 0 || i >= nIdx) return false;
        const tRoadSegmentPriv *g = line->segIdx[i].seg;
        if (k < 0 || k >= nPieces(g)) return false;
        // One guess from the chord instead of three fixed ones, as this runs for many candidates.
        // A piece it misses can still be found by the whole-line search.
        const double guess = chordGuess(g, k, xy);
        return onPiece(g, k, xy, LineIterations, LineTolerance, &guess, 1, r) &&
               lateralOk(road, line, lateralMode, r[0], r[1]);
    };
    auto done = [&](int i, int k, const double r[2]) {
        st[0] = r[0], st[1] = r[1];
        if (hint) hint->Seg = i, hint->Piece = k;
        return 0;
    };
    double r[2];
    if (hint && hint->Seg >= 0 && hint->Seg < nIdx) {
        // The hint's piece and its neighbours along the line.
        const int i = hint->Seg, k = hint->Piece;
        // Accepted at once, without comparing offsets with other pieces. Where a line passes close
        // to itself the result therefore stays on the branch that the hint points to.
        if (tryPiece(i, k, r)) return done(i, k, r);
        const int n = nPieces(line->segIdx[i].seg);
        // The next piece may be the first of the following segment. tryPiece refuses indices out
        // of range, so the end of the line needs no test here.
        if (k + 1 < n ? tryPiece(i, k + 1, r) : tryPiece(i + 1, 0, r))
            return k + 1 < n ? done(i, k + 1, r) : done(i + 1, 0, r);
        if (k > 0 ? tryPiece(i, k - 1, r) : i > 0 && tryPiece(i - 1, nPieces(line->segIdx[i - 1].seg) - 1, r))
            return k > 0 ? done(i, k - 1, r) : done(i - 1, nPieces(line->segIdx[i - 1].seg) - 1, r);
    }
    if (const tRoadRefLineGrid *gr = line->grid) {
        // The pieces whose band holds xy: the foot point with the smallest |t|.
        const int64_t ix = int64_t(std::floor((xy[0] - gr->x0) / gr->h));
        const int64_t iy = int64_t(std::floor((xy[1] - gr->y0) / gr->h));
        const uint64_t key = cellKey(ix, iy);
        unsigned s = slotOf(key, gr->mask);
        while (gr->keys[s] != key && gr->keys[s] != EmptyKey) s = (s + 1) & gr->mask;
        // If probing ended on a free slot the cell has no pieces. A query for cell (-1, -1) has
        // the same key as a free slot, but such a slot has count 0, so the loop finds nothing and
        // the whole-line search takes over.
        if (gr->keys[s] == key) {
            int bi = -1, bk = -1;
            double b[2] = {0, 0};
            for (int e = gr->start[s]; e < gr->start[s] + gr->count[s]; e++) {
                const tGridPiece &gp = gr->pieces[gr->entries[e]];
                // The box test is cheap and spares the iteration for pieces whose band cannot hold
                // xy.
                if (xy[0] < gp.bb[0] || xy[0] > gp.bb[2] || xy[1] < gp.bb[1] || xy[1] > gp.bb[3]) continue;
                if (tryPiece(gp.seg, gp.piece, r) && (bi < 0 || std::fabs(b[1]) - std::fabs(r[1]) > Eps)) {
                    bi = gp.seg, bk = gp.piece, b[0] = r[0], b[1] = r[1];
                }
            }
            // Accepted only within the band. Beyond it a nearer piece might not be entered in this
            // cell, so with a band of 32.5 an offset of 40 is left to the whole-line search.
            if (bi >= 0 && std::fabs(b[1]) <= gr->band) return done(bi, bk, b);
        }
    }
    tRoadSegmentPriv *g = nullptr;
    int k = -1;
    if (roadRefLineXY2ST(road, line, xy, r, lateralMode, LineIterations, LineTolerance, nullptr, nullptr,
                         nullptr, &g, &k) != 0)
        return -1;
    // A segment outside the index has idx -1, which the next call treats as no hint.
    return done(g ? g->idx : -1, k, r);
}

// Mode 0 looks at every active piece and keeps the foot point with the smallest |t|, trying just
// the middle of each piece. A missing line skips the loop and ends as not found.
int roadRefLineGetST_Mode0(tRoadInst *road, int lineId, const double xy[2], double st[2], int msg)
{
    const tRoadRefLinePriv *line = lineOf(roadGetObjEntry(road, lineId));
    bool found = false;
    double best[2] = {0, 0};
    for (const tRoadSegmentPriv *g = line ? line->firstSeg : nullptr; g; g = g->next) {
        if (!roadSegmentIsActive(g)) continue;
        for (int k = 0; k < nPieces(g); k++) {
            const double guess = 0.5 * piece(g, k)->length;
            double r[2];
            if (!onPiece(g, k, xy, LineIterations, LineTolerance, &guess, 1, r)) continue;
            if (!found || std::fabs(best[1]) - std::fabs(r[1]) > Eps) best[0] = r[0], best[1] = r[1];
            found = true;
        }
    }
    if (found) {
        st[0] = best[0], st[1] = best[1];
        return 0;
    }
    if (msg) roadLog(road, -1, ROAD_MSG_ERROR, "RoadGetRefLineST() - failed to calculate st for xy=(%v)", xy);
    return -1;
}

namespace {

// Modes 1 and 2: the walk from the start position in the search direction; mode 2 returns the
// first result that satisfies the side and deviation rules (else the first found).
int directedSearch(tRoadInst *road, int lineId, const tRoadRefLineSTSearch *q, const double xy[2],
                   double st[2], int msg, int mode)
{
    const tRoadRefLinePriv *line = lineOf(roadGetObjEntry(road, lineId));
    if (!line || !q) return -1;
    // A direction of 0 searches backward.
    const bool forward = q->direction > 0;
    // Only the walk starts from the clamped value. The tests below compare with q->startS as
    // given, even if it lies off the line.
    const double s0 = std::clamp(q->startS, 0.0, line->length);
    tRoadSegmentPriv *g = nullptr;
    int k = roadRefLineGetSegAndSupP2DIdx(line, s0, &g);
    bool have = false, haveFirst = false;
    double best[2] = {0, 0}, first[2] = {0, 0};
    bool firstPiece = true;
    while (g && k >= 0) {
        const tRoadSupportPoint2DPriv *p = piece(g, k);
        // The start piece is tried from the start position, each further piece from close to the
        // end at which the walk enters it: 5 % of its length going forward, 95 % going backward.
        const double guess = firstPiece ? s0 - g->sStart - p->s0 : (forward ? 0.05 : 0.95) * p->length;
        firstPiece = false;
        double r[2];
        if (onPiece(g, k, xy, LineIterations, LineTolerance, &guess, 1, r)) {
            const double h = r[0];
            const bool side = forward ? h >= q->startS - Eps : h <= q->startS + Eps;
            // Mode 1 wants the foot point closest to the start position on the requested side;
            // going forward from 50, one at 49 does not count. The walk goes on to the end of the
            // line, and of two equally close ones the later replaces the earlier.
            if (mode == 1 && side && (!have || std::fabs(h - q->startS) - std::fabs(best[0] - q->startS) <= Eps)) {
                best[0] = r[0], best[1] = r[1];
                have = true;
            }
            if (mode == 2) {
                if (!haveFirst) first[0] = r[0], first[1] = r[1], haveFirst = true;
                // With sideSwitch set, a forward search wants a foot point left of the line and a
                // backward one to the right, so both name the same side of the road. At 0 either
                // side is accepted.
                const bool sideOk = std::fabs(q->sideSwitch) <= Eps || (forward ? r[1] >= -Eps : r[1] <= Eps);
                // Strictly less than the limit: with refT 3 and maxDeviation 1.5, t = 4 passes and
                // t = 4.5 does not.
                const bool devOk = std::fabs(r[1] - q->refT) < q->maxDeviation - Eps;
                if (sideOk && devOk) {
                    st[0] = r[0], st[1] = r[1];
                    return 0;
                }
            }
        }
        k = forward ? roadRefLineGetNextSupP2D(line, &g, k, 0) : roadRefLineGetPrevSupP2D(line, &g, k, 0);
    }
    // Nothing met the rules, so the first foot point of the walk is returned as a success. Callers
    // that need the rules kept must test st themselves.
    if (mode == 2 && haveFirst) best[0] = first[0], best[1] = first[1], have = true;
    if (have) {
        st[0] = best[0], st[1] = best[1];
        return 0;
    }
    if (msg)
        roadLog(road, -1, ROAD_MSG_ERROR,
                "RoadGetRefLineST() - failed to calculate st for xy=(%v) (sStart %f(%f) dir=%d)", xy, s0,
                q->startS, forward ? 1 : -1);
    return -1;
}

} // namespace

int roadRefLineGetST_Mode1(tRoadInst *road, int lineId, const tRoadRefLineSTSearch *search,
                           const double xy[2], double st[2], int msg)
{
    return directedSearch(road, lineId, search, xy, st, msg, 1);
}

int roadRefLineGetST_Mode2(tRoadInst *road, int lineId, const tRoadRefLineSTSearch *search,
                           const double xy[2], double st[2], int msg)
{
    return directedSearch(road, lineId, search, xy, st, msg, 2);
}

int roadRefLineGetSTRange(tRoadInst *road, const tRoadRefLinePriv *line, double sHint, double lateralMode,
                          int n, const double *xy, double *sMin, double *tMin, double *sMax, double *tMax)
{
    // Inverted limits, so that the first point sets all four. With no points they are handed out
    // as they are and the result is 0.
    double s0 = 1e9, t0 = 1e9, s1 = -1e9, t1 = -1e9;
    auto enter = [&](double s, double t) {
        s0 = std::min(s0, s), s1 = std::max(s1, s);
        t0 = std::min(t0, t), t1 = std::max(t1, t);
    };
    for (int i = 0; line && i < n; i++) {
        const double *p = &xy[2 * i];
        double st[2];
        if (roadRefLineXY2ST(road, line, p, st, lateralMode, LineIterations, LineTolerance, &sHint, nullptr,
                             nullptr, nullptr, nullptr) == 0) {
            enter(st[0], st[1]);
            continue;
        }
        // A point without an accepted foot point counts as the nearer end of the line, the start
        // if both are equally far.
        const double d0 = std::hypot(p[0] - line->start[0], p[1] - line->start[1]);
        const double d1 = std::hypot(p[0] - line->end[0], p[1] - line->end[1]);
        const double s = d0 <= d1 ? 0 : line->length;
        s0 = std::min(s0, s), s1 = std::max(s1, s);
        double lim[2];
        // Such a point has no t of its own. On a link's line the full width at that end is taken
        // instead, with lim[0] as the upper and lim[1] as the lower limit; on other lines it adds
        // nothing to the t range.
        if (line->kind == ROAD_RL_LINK && roadRefLineGetLatLimits(road, line, s, lim) == 0) {
            t1 = std::max(t1, lim[0]);
            t0 = std::min(t0, lim[1]);
        }
    }
    if (sMin) *sMin = s0;
    if (tMin) *tMin = t0;
    if (sMax) *sMax = s1;
    if (tMax) *tMax = t1;
    // A range without extent in s gives -1, yet the outputs are written before that.
    return n > 0 && std::fabs(s1 - s0) <= Eps ? -1 : 0;
}

// ---- public queries ----

namespace {

bool quiet(const tRoadInst *road)
{
    // With this mode bit set, the queries below return -1 without logging when they find no
    // result.
    return road->Mode & 0x4;
}

} // namespace

double RoadGetRefLineHeading(tRoadInst *road, int id, double s)
{
    if (roadCheckObjId(road, "Getting refline heading", id, ROAD_OT_REFLINE) != 0) return -1.0;
    return roadRefLineGetHeading(road, lineOf(roadGetObjEntry(road, id)), s);
}

int RoadRefLineS2XY(tRoadInst *road, int id, double s, double xy[2])
{
    if (roadCheckObjId(road, "Getting reference line xy", id, ROAD_OT_REFLINE) != 0) return ROAD_ERR_OBJID;
    if (roadRefLineS2XY(lineOf(roadGetObjEntry(road, id)), s, xy, nullptr) == 0) return 0;
    if (quiet(road)) return -1;
    return roadLog(road, -1, ROAD_MSG_ERROR, "Getting reference line xy - unable to get xy for reference line %h at s=%f",
                   id, s);
}

int RoadRefLineST2XY(tRoadInst *road, int id, const double st[2], double xy[2], double dir[2], int border)
{
    if (roadCheckObjId(road, "Getting reference line xy", id, ROAD_OT_REFLINE) != 0) return ROAD_ERR_OBJID;
    return roadRefLineST2XY(road, lineOf(roadGetObjEntry(road, id)), st, xy, dir, border) == 0 ? 0 : -1;
}

int RoadGetReflineST(tRoadInst *road, int id, double latTol, const double xy[2], double st[2])
{
    if (roadCheckObjId(road, "Getting reference line st", id, ROAD_OT_REFLINE) != 0) return ROAD_ERR_OBJID;
    const tRoadRefLinePriv *line = lineOf(roadGetObjEntry(road, id));
    // st is input as well: a positive st[0] is the position to start from, while 0 or less means
    // no start position. On failure st keeps its value.
    const double s0 = st[0];
    double out[2];
    if (roadRefLineXY2ST(road, line, xy, out, latTol, LineIterations, LineTolerance, s0 > 0 ? &s0 : nullptr,
                         nullptr, nullptr, nullptr, nullptr) == 0) {
        st[0] = out[0], st[1] = out[1];
        return 0;
    }
    if (quiet(road)) return -1;
    return roadLog(road, -1, ROAD_MSG_ERROR,
                   "Getting reference line st - unable to get st for reference line %h at xy=(%v)", id, xy);
}

int RoadGetRefLineST(tRoadInst *road, int id, int mode, const tRoadRefLineSTSearch *search,
                     const double xy[2], double st[2])
{
    if (roadCheckObjId(road, "getting reference line st", id, ROAD_OT_REFLINE) != 0) return ROAD_ERR_OBJID;
    // search is used by modes 1 and 2 alone and may be null in mode 0. An unknown mode gives -1
    // without a message.
    switch (mode) {
    case 0: return roadRefLineGetST_Mode0(road, id, xy, st, 1) == 0 ? 0 : -1;
    case 1: return roadRefLineGetST_Mode1(road, id, search, xy, st, 1) == 0 ? 0 : -1;
    case 2: return roadRefLineGetST_Mode2(road, id, search, xy, st, 1) == 0 ? 0 : -1;
    default: return -1;
    }
}

// Nearest foot point with snapping to the ends of the line. xy is output as well: after a snap it
// is moved to the snapped position. sFromNode and node are required.
int RoadGetRefLineSTExt(tRoadInst *road, int id, double maxT, double snap, double xy[2], double st[2],
                        double *sFromNode, int *node)
{
    if (roadCheckObjId(road, "getting refline st", id, ROAD_OT_REFLINE) != 0) return ROAD_ERR_OBJID;
    const char *fail = "Getting reference line st - unable to get st for reference line %h at xy=(%v)";
    if (!sFromNode || !node) {
        if (quiet(road)) return -1;
        return roadLog(road, -1, ROAD_MSG_ERROR, "Getting reference line st - received NULL pointer for 's' or 'lonR'");
    }
    const tRoadRefLinePriv *line = lineOf(roadGetObjEntry(road, id));
    const double s0 = st[0];
    double out[2];
    const bool found = roadRefLineXY2ST(road, line, xy, out, -2, LineIterations, LineTolerance,
                                        s0 > 0 ? &s0 : nullptr, nullptr, nullptr, nullptr, nullptr) == 0;
    // A negative maxT switches the limit on the offset off.
    if (!found || (maxT >= -Eps && std::fabs(out[1]) > maxT)) {
        if (quiet(road)) return -1;
        return roadLog(road, -1, ROAD_MSG_ERROR, fail, id, xy);
    }
    if (snap < 0) snap = 0;
    // Distances to both ends. On a short line both can lie within snap; the closer end wins, and
    // the far end if they are equal. With length 5, snap 3 and s = 2.5 the result is node 1.
    const double d0 = std::fabs(out[0]), d1 = std::fabs(out[0] - line->length);
    int snapped = -1;
    const bool near0 = d0 <= snap + Eps, near1 = d1 <= snap + Eps;
    if (near0 && near1)
        snapped = d1 <= d0 ? 1 : 0;
    else if (near0)
        snapped = 0;
    else if (near1)
        snapped = 1;
    if (snapped >= 0) {
        // s goes exactly to the end while t is kept, so xy has to be calculated again from the new
        // st to match.
        st[0] = snapped == 0 ? 0 : line->length;
        st[1] = out[1];
        *sFromNode = 0;
        *node = snapped;
        roadRefLineST2XY(road, line, st, xy, nullptr, 0);
        return 0;
    }
    if (out[0] < -Eps || out[0] > line->length + Eps) {
        if (quiet(road)) return -1;
        return roadLog(road, -1, ROAD_MSG_ERROR, "Getting reference line st - error occurred");
    }
    // Without a snap the position is given from the start of the line, so sFromNode equals s, node
    // is 0 and xy stays as passed in.
    st[0] = out[0], st[1] = out[1];
    *sFromNode = out[0];
    *node = 0;
    return 0;
}

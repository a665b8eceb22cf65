// Road tracks, building: sampling an owner's line along its reference line (t by the owner's
// kind, heights from the line or the road surface), thinning the samples and fitting cubic
// pieces through them, one track per segment or per smooth stretch of the lane topology, and
// the lists of lane and connector paths, lane borders, lane sections and reference lines.
// Built when the road is built or changed, never per cycle; one thread per road.
#include "road/objects/RoadTrack.h"

#include "road/core/RoadError.h"
#include "road/core/RoadMemory.h"
#include "road/core/Road.h"
#include "road/core/RoadObject.h"
#include "road/geometry/RoadGeometry.h"
#include "road/geometry/RoadRefLine.h"
#include "road/geometry/RoadSegment.h"
#include "road/geometry/RoadSpline.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadPath.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

constexpr double Eps = 1e-9;
// Marks an end direction that was never set. A cosine or sine cannot reach -999, so testing the
// first component is enough.
constexpr double Unset = -999;

// The evaluation handle of one track's height fallback, made on first need.
struct tHeightFallback {
    tRoadInst *road;
    // Owned here and made by the first z() that needs it. The destructor gives it back however
    // addTrajectory leaves, by return or by exception.
    void *h = nullptr;
    // Stays set once NewEval has given NULL, so the remaining samples of the track don't ask
    // again.
    bool failed = false;
    ~tHeightFallback()
    {
        if (h && RoadTrack_Services.DeleteEval) RoadTrack_Services.DeleteEval(h);
    }
    // Height and slope along the heading (cos, sin) under xy; false when none is found.
    bool z(const double xy[2], double guess, double c, double s, double *z, double *dzds)
    {
        if (!RoadTrack_Services.NewEval || !RoadTrack_Services.EvalZ || failed) return false;
        if (!h) h = RoadTrack_Services.NewEval(road);
        if (!h) {
            failed = true;
            return false;
        }
        // The surface normal is perpendicular to the tangent (c, s, dz/ds), so dz/ds = -(n0 * c +
        // n1 * s) / n2. A normal (-0.1, 0, 1) with heading (1, 0) gives a slope of 0.1. A normal
        // lying almost flat has no usable slope and gives 0.
        double n[3];
        if (RoadTrack_Services.EvalZ(h, xy, guess, z, n) != 0) return false;
        *dzds = std::fabs(n[2]) > Eps ? -(n[0] * c + n[1] * s) / n[2] : 0;
        return true;
    }
};

// t and dt/ds of the owner's line at reference s; false when it has none there.
bool lateral(tRoadInst *road, const tRoadRefLinePriv *refLine, const tRoadObjEntry *owner,
             const tRoadTrackLine *line, double s, int *hint, double *t, double *dt)
{
    *t = *dt = 0;
    // The result is the position relative to refLine, with t and dt already 0 for the kinds that
    // lie on the line itself. False makes addTrajectory skip this one sample, not the whole track.
    switch (owner->Type) {
    case ROAD_OT_REFLINE: return true;
    case ROAD_OT_LANESECTION:
        return roadLaneTopologyGetLatRefWT(road, owner->Id, s, ROAD_LATREF_CENTER, nullptr, nullptr, t, dt) == 0;
    case ROAD_OT_LANE: {
        // The outer border: the lane's centre moved out by half its width.
        const tRoadLanePriv *lane = roadLaneOf(road, owner->Id);
        if (!lane) return false;
        const int left = lane->side == ROAD_SIDE_LEFT;
        // Lanes right of the line use the negated code of the left lane with the same index. The
        // half width below follows the same sign: a left lane with its centre at t = 1.75 and
        // width 3.5 has its border at 3.5, a right one at -1.75 has it at -3.5. Half the width's
        // slope goes into dt too, so that a widening lane gets the right heading.
        const int code = left ? lane->index + ROAD_LATREF_LANE0 : -(lane->index + ROAD_LATREF_LANE0);
        double w, dw;
        if (roadLaneTopologyGetLatRefWT(road, owner->Id, s, code, &w, &dw, t, dt) != 0) return false;
        *t += left ? w / 2 : -w / 2;
        *dt += left ? dw / 2 : -dw / 2;
        return true;
    }
    case ROAD_OT_TRFBARRIER:
    case ROAD_OT_ROADMARKING:
        // Markings and barriers take their position from the record handed in. The lists of paths,
        // lanes, sections and reference lines pass NULL here.
        if (!line) return false;
        *t = roadGetTrackT(road, refLine, s, line, nullptr, dt);
        return true;
    case ROAD_OT_LANEPATH:
    case ROAD_OT_USERPATH: return roadPathGetTRef(road, owner->Id, s, hint, t, dt) == 0;
    case ROAD_OT_CONPATH: {
        const tRoadPath *p = RoadGetRoadPathByObjId(road, owner->Id);
        if (!p) return false;
        const tRoadObjEntry *root = roadGetObjEntry(road, p->rootObjId);
        if (root && root->Type == ROAD_OT_JUNCTION) return true; // on its own line
        return roadPathGetTRef(road, owner->Id, s, hint, t, dt) == 0;
    }
    default: return false;
    }
}

const tRoadSegmentPriv *nextActive(const tRoadSegmentPriv *seg)
{
    for (seg = seg ? seg->next : nullptr; seg && !roadSegmentIsActive(seg); seg = seg->next) {}
    return seg;
}

// Room for at least n tracks (new slots zeroed); false when memory runs out.
bool trackRoom(tRoadTrjList *list, int n)
{
    if (n <= list->trjCap) return true;
    // Starting from at least 2 keeps the doubling from sticking at 0. A request for 5 tracks on an
    // empty list goes 2, 4, 8.
    int cap = std::max(list->trjCap, 2);
    while (cap < n) cap *= 2;
    auto *t = static_cast<tRoadTrj *>(roadMemRecalloc(list->trj, list->trjCap, cap, sizeof(tRoadTrj)));
    // The list keeps its old array and capacity when the call fails, so the caller can still trim
    // or free it.
    if (!t) return false;
    list->trj = t;
    list->trjCap = cap;
    return true;
}

// Frees the pieces of the slots from n on and trims the array to n tracks.
void trimTracks(tRoadTrjList *list, int n)
{
    for (int k = n; k < list->trjCap; k++) {
        std::free(list->trj[k].pieces);
        // The slot is cleared as well as freed: if the shrinking below fails, the larger array
        // stays in use and must not hold stale piece pointers for a later build.
        list->trj[k] = tRoadTrj{};
    }
    if (n == 0) {
        std::free(list->trj);
        list->trj = nullptr;
        list->trjCap = 0;
        return;
    }
    if (auto *t = static_cast<tRoadTrj *>(roadMemRealloc(list->trj, n, sizeof(tRoadTrj)))) {
        list->trj = t;
        list->trjCap = n;
    }
}

tRoadTrjList *newList(int ownerId, int withZ)
{
    auto *list = static_cast<tRoadTrjList *>(roadMemCalloc(1, sizeof(tRoadTrjList)));
    if (!list) return nullptr;
    list->chainId = -1;
    list->ownerId = ownerId;
    list->kind = ROAD_TRJ_OTHER;
    list->withZ = withZ;
    // An inverted box, so that the first point added sets both the minimum and the maximum.
    for (int j = 0; j < 3; j++) list->bbox[j] = 1e9, list->bbox[3 + j] = -1e9;
    return list;
}

// The creators' common end: the list handed out, reversed when asked, or freed on failure.
int handOut(tRoadInst *road, int rc, tRoadTrjList *list, bool reverse, tRoadTrjList **out)
{
    // Error codes other than out of memory are folded into -1, and tracks finished before the
    // failure go with the list.
    if (rc < 0) {
        roadDeleteTrajectoryList(road, &list);
        return rc == ROAD_ERR_MEMORY ? rc : -1;
    }
    if (reverse) {
        // The reversed copy is a second record. The forward list is deleted before the result is
        // looked at, so it goes on success and on failure alike.
        tRoadTrjList *r = newList(list->ownerId, list->withZ);
        const int rr = r ? roadReverseTrjList(list, r) : ROAD_ERR_MEMORY;
        roadDeleteTrajectoryList(road, &list);
        if (rr < 0) {
            roadDeleteTrajectoryList(road, &r);
            return rr;
        }
        list = r;
    }
    *out = list;
    return 0;
}

// Height at a lane section's start of range: the road at its centre line, else the owner's
// line start.
double sectionHeight(tRoadInst *road, const tRoadLaneTopology *lt, int objId, double s)
{
    double t = 0, z;
    roadLaneTopologyGetLatRefWT(road, objId, s, ROAD_LATREF_CENTER, nullptr, nullptr, &t, nullptr);
    // The height is taken on the section's centre line rather than at t = 0. It serves as the
    // starting guess for the first sample of the track.
    const double st[2] = {s, t};
    if (roadRefLineCalcZ(road, lt->refLine, st, &z, nullptr, nullptr) == 0) return z;
    return lt->refLine->start[2];
}

} // namespace

// Samples the owner's line, drops samples that fail or lie too close, thins the rest and fits
// cubics through them. The new track goes into slot nTrj and is counted only at the very end, so a
// failure leaves nTrj and length as they were; the list's box and *height may have changed by
// then.
int addTrajectory(tRoadInst *road, const tRoadRefLinePriv *refLine, int ownerId, const tRoadTrackLine *line,
                  double s0, double s1, double step, int withZ, double *height, tRoadTrjList *list)
{
    const double d = s1 - s0;
    // Ranges up to 5 mm, give or take 1e-9, and reversed ones count as done with nothing added.
    // This comes before the argument checks. A NaN range passes both comparisons and is turned
    // away by isfinite below.
    if (std::fabs(d - 0.005) <= Eps || d < 0.004999999) return 0; // too short for a track
    const tRoadObjEntry *owner = roadGetObjEntry(road, ownerId);
    // Written as !(step > 0) so that a NaN step is refused along with zero and negative ones.
    if (!refLine || !owner || !height || !list || !(step > 0) || !std::isfinite(d)) return -1;
    const double q = d / step;
    // Also keeps the conversion to int below within range.
    if (q > 1e7) return -1; // more samples than any line needs
    // Both ends are samples, so the real spacing is a little wider than step: 10 m at 0.5 gives 20
    // samples 0.526 m apart. A range of 0.3 m still gets its two ends.
    const int n = std::max(2, int(q));
    const double ds = d / (n - 1);
    try {
        std::vector<double> pts(3 * (n + 1));
        // Direction (cos, sin) and dz/ds at the first and the last kept sample. They become the
        // end slopes of the fitted curve.
        double t0[3] = {Unset, Unset, Unset}, t1[3] = {Unset, Unset, Unset};
        tHeightFallback fallback{road};
        // hint is carried from sample to sample for the path lookups in lateral and starts afresh
        // at -1 for this track.
        int kept = 0, hint = -1;
        for (int i = 0; i < n; i++) {
            double s = s0 + i * ds;
            // Rounding in s0 + i * ds could miss the end by a hair. Snapping to s1 lets the last
            // sample be recognised and placed exactly on the end of the range.
            if (s >= s1 - Eps) s = s1;
            const bool last = std::fabs(s - s1) <= Eps;
            double t, dt, xy[2], dir[2];
            double stT[2] = {s, 0};
            bool ok = lateral(road, refLine, owner, line, s, &hint, &t, &dt);
            if (ok) {
                stT[1] = t;
                ok = roadRefLineST2XY(road, refLine, stT, xy, dir, 0) == 0;
            }
            double z = 0, dzds = 0, c = 1, sn = 0;
            if (ok) {
                // The line's heading is the reference direction turned by the angle of its
                // sideways drift. With dt = 0.1 on a road along x, that is about 0.0997 rad.
                double h = std::atan2(dt, 1.0);
                if (std::fabs(dir[0]) > Eps || std::fabs(dir[1]) > Eps) h += std::atan2(dir[1], dir[0]);
                c = std::cos(h), sn = std::sin(h);
                // The first sample needs a height even without withZ, because it becomes *height
                // and the track's zStart. Later ones search from the height of the last kept
                // sample, which keeps the search on the same level where roads cross above each
                // other.
                if (kept == 0 || withZ) {
                    const double guess = kept == 0 ? *height : pts[3 * (kept - 1) + 2];
                    ok = roadRefLineCalcZ(road, refLine, stT, &z, &dzds, nullptr) == 0 ||
                         fallback.z(xy, guess, c, sn, &z, &dzds);
                }
            }
            if (ok) {
                double *p = &pts[3 * kept];
                if (kept == 0) {
                    t0[0] = c, t0[1] = sn, t0[2] = dzds;
                    *height = z;
                    p[0] = xy[0], p[1] = xy[1], p[2] = withZ ? z : 0;
                    kept = 1;
                } else {
                    const double *prev = p - 3;
                    const double dx = xy[0] - prev[0], dy = xy[1] - prev[1];
                    // Compares squared distances: 2.5e-5 is 0.005 squared. The last sample is kept
                    // however close it is, so that the track reaches s1.
                    if (dx * dx + dy * dy >= 2.5e-5 || last) {
                        p[0] = xy[0], p[1] = xy[1], p[2] = withZ ? z : 0;
                        // Overwritten with each further kept sample, so after the loop it belongs
                        // to the last one, even when samples at the end of the range have failed.
                        t1[0] = c, t1[1] = sn, t1[2] = dzds;
                        kept++;
                    } else {
                        p = nullptr; // closer than 5 mm to the last kept one
                    }
                }
                if (p) {
                    for (int j = 0; j < 3; j++) {
                        list->bbox[j] = std::min(list->bbox[j], p[j]);
                        list->bbox[3 + j] = std::max(list->bbox[3 + j], p[j]);
                    }
                }
            }
            if (last) break;
        }
        if (kept < 2 || t1[0] == Unset) return -1;
        // Lowers kept to the thinned count, which then decides between the single cubic and the
        // spline below.
        if (kept > 3) roadReduceList(0.005, 50, &kept, pts.data());
        // The slot may still hold the pieces of an earlier build. The two-point case hands that
        // pointer to the reallocation instead of dropping it.
        tRoadTrj &trj = list->trj[list->nTrj];
        trj.sStart = s0, trj.sEnd = s1;
        trj.dir = 1;
        // The length of the tracks before this one, which is why list->length grows only after the
        // track is complete.
        trj.offset = list->length;
        trj.zStart = *height;
        if (kept == 2) {
            const double *a = &pts[0], *b = &pts[3];
            const double L = std::hypot(b[0] - a[0], b[1] - a[1]);
            // Two kept points at the same place, possible because the last sample skips the 5 mm
            // test, give no chord to fit along.
            if (!(L > Eps)) return -1;
            auto *pc = static_cast<tRoadTrjPiece *>(roadMemRealloc(trj.pieces, 2, sizeof(tRoadTrjPiece)));
            if (!pc) return ROAD_ERR_MEMORY;
            trj.pieces = pc;
            pc[0] = pc[1] = tRoadTrjPiece{};
            // The cubic is first set up over a parameter from 0 to 1, so slopes per metre are
            // multiplied by the chord length L. The scaling after it brings the parameter back to
            // metres.
            roadGet1DCPCoeff(a[0], b[0], L * t0[0], L * t1[0], &pc[0].x);
            roadGet1DCPCoeff(a[1], b[1], L * t0[1], L * t1[1], &pc[0].y);
            RoadScalePolynom(L, 1, &pc[0].x, &pc[0].x);
            RoadScalePolynom(L, 1, &pc[0].y, &pc[0].y);
            // L is the chord, but pieces run over arc length, which is longer on a bend. The x and
            // y cubics are rescaled to the measured length, and z must be fitted after this
            // because it uses len for its slopes and its range.
            const double len = roadApproxRealCurveLengthAndRescale(L, L, 0.2, &pc[0].x, &pc[0].y, nullptr);
            if (!(len > Eps)) return -1;
            pc[0].length = len;
            if (withZ) {
                roadGet1DCPCoeff(a[2], b[2], len * t0[2], len * t1[2], &pc[0].z);
                RoadScalePolynom(len, 1, &pc[0].z, &pc[0].z);
            }
            // The end piece keeps the length 0 it got from the clearing above.
            pc[1].start = len;
            pc[1].x = {b[0], t1[0], 0, 0};
            pc[1].y = {b[1], t1[1], 0, 0};
            if (withZ) pc[1].z = {b[2], t1[2], 0, 0};
            trj.nPieces = 2;
            trj.length = len;
        } else {
            std::vector<double> xy(2 * kept), zv(withZ ? kept : 0);
            for (int i = 0; i < kept; i++) {
                xy[2 * i] = pts[3 * i], xy[2 * i + 1] = pts[3 * i + 1];
                if (withZ) zv[i] = pts[3 * i + 2];
            }
            tRoadSpline2D *sp = Spline2DNew(kept, xy.data(), ROAD_SPLINE_SLOPES, 4, nullptr, t0, t1);
            // The height spline runs over the parameters of the x/y spline, so that the pieces of
            // both have the same borders and cpSpline2Trj can join them.
            tRoadSpline *sz = sp && withZ ? SplineNew(kept, sp->s, zv.data(), ROAD_SPLINE_SLOPES, nullptr, t0[2], t1[2])
                                          : nullptr;
            const int rc = sp && (sz || !withZ) ? cpSpline2Trj(sp, sz, &trj, list) : -1;
            Spline2DDelete(&sp);
            if (sz) SplineDelete(&sz);
            if (rc < 0) return rc;
        }
        list->nTrj++;
        list->length += trj.length;
        return 0;
    } catch (const std::bad_alloc &) {
        // Only the vectors throw here. Their storage and the fallback handle are released on the
        // way out.
        return ROAD_ERR_MEMORY;
    }
}

// Walks the active segments from s0 on and makes a track for each, because the geometry may change
// at a segment border. The start height of one track is the search guess for the next.
int createTrjRefLine(tRoadInst *road, const tRoadRefLinePriv *refLine, int ownerId, const tRoadTrackLine *line,
                     double s0, double s1, double zStart, double step, int withZ, tRoadTrjList *list)
{
    if (!list || !refLine || std::fabs(s0 - s1) <= Eps) return -1;
    const tRoadSegmentPriv *seg = roadRefLineGetSeg(refLine, s0);
    if (!seg) return -1;
    if (!trackRoom(list, list->trj ? std::max(list->trjCap, 1) : 4)) return ROAD_ERR_MEMORY;
    // Resets the counters but leaves the slots' pieces in place for addTrajectory to reuse. What
    // is left over is freed by trimTracks at the end.
    list->nTrj = 0;
    list->length = 0;
    double s = s0, h = zStart;
    int rc = 0;
    while (seg) {
        const double end = seg->sStart + seg->length;
        // The track ends at the segment's end or at s1, whichever comes first. With segments 0 to
        // 60 and 60 to 150 and a range of 0 to 100, the tracks are 0 to 60 and 60 to 100.
        const double e = end <= s1 + Eps ? end : s1;
        // addTrajectory writes to slot nTrj without checking the capacity, so the slot has to
        // exist before the call.
        if (!trackRoom(list, list->nTrj + 1)) {
            rc = ROAD_ERR_MEMORY;
            break;
        }
        rc = addTrajectory(road, refLine, ownerId, line, s, e, step, withZ, &h, list);
        if (rc < 0 || e >= s1 - Eps) break;
        s = e;
        seg = nextActive(seg);
    }
    trimTracks(list, list->nTrj);
    // A failure after the first track returns its negative code while the finished tracks stay in
    // the list; freeing them is left to the caller. A range whose segments were all too short
    // counts as a failure.
    return list->nTrj == 0 ? (rc == ROAD_ERR_MEMORY ? rc : -1) : rc;
}

int createTrjLaneTopology(tRoadInst *road, const tRoadRefLinePriv *refLine, int ownerId,
                          const tRoadTrackLine *line, double s0, double s1, double zStart, double step,
                          int withZ, tRoadTrjList *list)
{
    if (!list || !refLine || !roadLaneTopologyGet(road, refLine->id, nullptr, nullptr)) return -1;
    tRoadLTSamples b{};
    const int got = roadLaneTopologyGetSamples(road, refLine->id, s0, s1, 1, &b);
    if (got != 0) return got == ROAD_ERR_MEMORY ? got : -1;
    // n + 1 sample positions bound n stretches, and a single position leaves no track and ends in
    // -1.
    const int n = b.n - 1;
    roadFreeTrajectoryList(list);
    // Room for the largest possible number of tracks is made once, since addTrajectory does not
    // grow the array. Stretches of 5 mm or less add none, and trimTracks gives the spare slots
    // back.
    int rc = trackRoom(list, n) ? 0 : ROAD_ERR_MEMORY;
    list->withZ = withZ;
    double h = zStart;
    for (int k = 0; k < n && rc == 0; k++) {
        // Each stretch sampled inside one lane piece.
        const double a = b.s[k] + (b.flags[k] & 1 ? 1e-7 : 0);
        // Flag bit 1 marks a lane-piece border, where width and position may jump. With such a
        // border at 50, one track ends at 49.9999999 and the next begins at 50.0000001, so neither
        // reads the values of its neighbour.
        const double e = b.s[k + 1] - (b.flags[k + 1] & 1 ? 1e-7 : 0);
        rc = addTrajectory(road, refLine, ownerId, line, a, e, step, withZ, &h, list);
    }
    roadLaneTopologyFreeSamples(&b);
    if (rc < 0 || list->nTrj == 0) {
        roadFreeTrajectoryList(list);
        return rc == ROAD_ERR_MEMORY ? rc : -1;
    }
    trimTracks(list, list->nTrj);
    return 0;
}

double roadGetTrackT(tRoadInst *road, const tRoadRefLinePriv *refLine, double s, const tRoadTrackLine *line,
                     int *laneCode, double *slope)
{
    if (slope) *slope = 0;
    if (!line) return 0;
    const double o = line->tOffset;
    const int c = line->latRef;
    const tRoadObjEntry *att = roadGetObjEntry(road, line->attachId);
    if (!refLine || !roadLaneTopologyGet(road, refLine->id, nullptr, nullptr)) {
        // No lanes: the offset, from a connector path's edge when it hangs on one.
        if (laneCode) *laneCode = c;
        if (att && att->Type == ROAD_OT_CONPATH) {
            // The sign of latRef picks the edge and 0 the middle: an offset of 0.2 with -1 on a
            // path 3.5 wide gives 0.2 - 1.75 = -1.55. The slope stays 0 here.
            const double w = roadPathGetWidth(road, att->Id, s, 1);
            return c < 0 ? o - w / 2 : c > 0 ? o + w / 2 : o;
        }
        return o;
    }
    int code = c, side = 0;
    const bool onLane = att && att->Type == ROAD_OT_LANE;
    if (onLane) {
        const tRoadLanePriv *lane = roadLaneOf(road, att->Id);
        if (!lane) return 0;
        // For a line attached to a lane the lookup code comes from the lane itself. latRef then
        // only says which edge is meant: positive the one with the larger t, negative the other, 0
        // the lane's centre.
        code = lane->side == ROAD_SIDE_LEFT ? lane->index + ROAD_LATREF_LANE0 : -(lane->index + ROAD_LATREF_LANE0);
        side = c > 0 ? 1 : c < 0 ? -1 : 0;
    } else {
        side = code >= 2 && code <= 31 ? 1 : code <= -2 && code >= -31 ? -1 : 0;
    }
    if (laneCode) *laneCode = code;
    double w = 0, dw = 0, tl = 0, dtl = 0;
    if (roadLaneTopologyGetLatRefWT(road, refLine->id, s, code, &w, &dw, &tl, &dtl) != 0) return 0;
    // The edge moves with the centre and with half the width. A centre at 5.25, a width of 3.5 and
    // an offset of -0.1 give t = 6.9, and a width growing by 0.02 per metre adds 0.01 to the
    // slope.
    if (side == 1) {
        if (slope) *slope = dtl + dw / 2;
        return o + tl + w / 2;
    }
    if (side == -1) {
        if (slope) *slope = dtl - dw / 2;
        return o + tl - w / 2;
    }
    if (slope) *slope = dtl;
    if (onLane) return o + tl;
    return code >= 0 ? o + tl + w / 2 : o + tl - w / 2;
}

// ---- the owners' lists ----

int roadCreatePathTrajectory(tRoadInst *road, int pathId, double s0, double s1, double step, int withZ,
                             tRoadTrjList **out)
{
    if (!out) return -1;
    *out = nullptr;
    const tRoadPathPriv *p = roadPathPrivOf(road, pathId);
    if (!p) return -1;
    tRoadTrjList *list = newList(pathId, withZ);
    if (!list) return ROAD_ERR_MEMORY;
    const double z = p->pub.posStart[2];
    // Stays -1 for an unknown kind and for a path without a line to run on, so handOut frees the
    // list and reports the failure.
    int rc = -1;
    bool reverse = false;
    switch (p->pub.kind) {
    case ROAD_OT_USERPATH: rc = 0; break; // drawn by its own nodes: no tracks
    case ROAD_OT_LANEPATH:
        if (p->carrier && p->carrier->refLine)
            rc = createTrjLaneTopology(road, p->carrier->refLine, pathId, nullptr, s0, s1, z, step, withZ, list);
        // Tracks are built along rising s, because addTrajectory adds nothing for a reversed
        // range. The path's own direction is restored afterwards by handOut.
        reverse = p->pub.dirOnRef == -1;
        break;
    case ROAD_OT_CONPATH:
        if (p->carrier && p->carrier->refLine) {
            // A connector running against its line has its start at the larger s. With sRefStart
            // 80 and sRefEnd 30 the list is built over 30 to 80 and then reversed. The caller's s0
            // and s1 are not used for connectors.
            const bool along = p->pub.dirOnRef == 1;
            rc = createTrjLaneTopology(road, p->carrier->refLine, pathId, nullptr, along ? p->sRefStart : p->sRefEnd,
                                       along ? p->sRefEnd : p->sRefStart, z, step, withZ, list);
            reverse = !along;
        } else if (const tRoadRefLinePriv *own = reinterpret_cast<const tRoadConPathPriv *>(p)->ownLine) {
            rc = createTrjRefLine(road, own, pathId, nullptr, 0, own->length, z, step, withZ, list);
        }
        break;
    default: break;
    }
    return handOut(road, rc, list, reverse, out);
}

int roadCreateLaneBorderTrajectory(tRoadInst *road, int laneId, double s0, double s1, double step, int withZ,
                                   int reverseAllowed, tRoadTrjList **out)
{
    if (!out) return -1;
    *out = nullptr;
    const tRoadLanePriv *lane = roadLaneOf(road, laneId);
    const tRoadLaneSectionPriv *ls = lane ? roadLaneSectionOf(road, lane->lsId) : nullptr;
    const tRoadLaneTopology *lt = roadLaneTopologyGet(road, laneId, nullptr, nullptr);
    if (!ls || !lt || !lt->refLine) return -1;
    // Beyond its section the lane has no border, so a section from 100 to 150 asked for 0 to 120
    // yields 100 to 120.
    const double a = std::max(s0, ls->s), b = std::min(s1, ls->s + ls->length);
    tRoadTrjList *list = newList(laneId, withZ);
    if (!list) return ROAD_ERR_MEMORY;
    const int rc = createTrjLaneTopology(road, lt->refLine, laneId, nullptr, a, b, sectionHeight(road, lt, laneId, a),
                                         step, withZ, list);
    bool reverse = false;
    if (reverseAllowed) {
        const tRoadPath *p = RoadGetRoadPathByObjId(road, lane->lanePathId);
        // A lane without a path record keeps the direction of the reference line.
        reverse = p && p->dirOnRef == -1;
    }
    return handOut(road, rc, list, reverse, out);
}

int roadCreateLSTrajectory(tRoadInst *road, int lsId, double s0, double s1, double step, int withZ, int keepDir,
                           tRoadTrjList **out)
{
    if (!out) return -1;
    *out = nullptr;
    const tRoadLaneSectionPriv *ls = roadLaneSectionOf(road, lsId);
    const tRoadLaneTopology *lt = roadLaneTopologyGet(road, lsId, nullptr, nullptr);
    if (!ls || !lt || !lt->refLine) return -1;
    const double a = std::max(s0, ls->s), b = std::min(s1, ls->s + ls->length);
    tRoadTrjList *list = newList(lsId, withZ);
    if (!list) return ROAD_ERR_MEMORY;
    const int rc = createTrjLaneTopology(road, lt->refLine, lsId, nullptr, a, b, sectionHeight(road, lt, lsId, a), step,
                                         withZ, list);
    return handOut(road, rc, list, keepDir == 0, out);
}

int roadCreateRefLineTrajectory(tRoadInst *road, int lineId, double step, int withZ, tRoadTrjList **out)
{
    if (!out) return -1;
    *out = nullptr;
    tRoadObjEntry *e = roadGetObjEntry(road, lineId);
    // The type is checked before the cast, as Record is untyped and another kind of object would
    // be misread.
    const auto *line = e && e->Type == ROAD_OT_REFLINE ? static_cast<const tRoadRefLinePriv *>(e->Record) : nullptr;
    if (!line) return -1;
    const double st[2] = {0, 0};
    double xyz[3];
    // Only a starting guess for the height search, so 0 will do when the line's start cannot be
    // evaluated.
    const double z = roadRefLineObjectCalc3D(road, e, st, xyz, nullptr, nullptr, nullptr) == 0 ? xyz[2] : 0;
    tRoadTrjList *list = newList(lineId, withZ);
    if (!list) return ROAD_ERR_MEMORY;
    const int rc = createTrjRefLine(road, line, lineId, nullptr, 0, line->length, z, step, withZ, list);
    return handOut(road, rc, list, false, out);
}

int roadCreateXYZPointListTrajectory(tRoadInst *road, int n, const double *points, double s0, double s1,
                                     double zStart, tRoadTrjList **out)
{
    (void)road;
    if (!out) return -1;
    *out = nullptr;
    tRoadTrjList *list = newList(0, 1);
    if (!list) return ROAD_ERR_MEMORY;
    // Passed by address because fewer than two points free the record and clear the pointer; the
    // local list must not be used as if it were still there.
    const int rc = createTrjXYZPolyline(n, points, s0, s1, zStart, &list);
    if (rc < 0) {
        roadDeleteTrajectoryList(road, &list);
        return rc;
    }
    *out = list;
    return 0;
}

// Road path coordinates and geometry: path s against reference s on the carrying line, the
// path's lateral offset t, x/y/z and direction at s, its width, x/y back to path s (with the
// extension near the ends) and the sampling of a path into cubic x/y pieces. Each operation
// reads the path's kind from its record; nothing here allocates except the sampling, nothing
// logs on success.
#include "road/network/RoadPath.h"

#include "road/core/Road.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadNode1D.h"
#include "road/network/RoadPathNode.h"
#include "road/geometry/RoadRefLine.h"
#include "road/geometry/RoadSpline.h"
#include "road/network/RoadUserPath.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// One absolute tolerance for metres, direction components and the scale factor alike.
constexpr double Eps = 1e-9;

// Reference s of the path's start and end in path direction, and the factor from path s to
// reference distance.
void refEnds(const tRoadPathPriv *p, double *a, double *b, double *scale)
{
    // A user path's range is read from its nodes, not from sRefStart and sRefEnd. The ends come
    // out in path direction: nodes from 20 to 80 give a = 80, b = 20 when dirOnRef is -1.
    if (p->pub.kind == ROAD_OT_USERPATH) {
        double f, l;
        roadUserPathNodeRange(reinterpret_cast<const tRoadUserPathPriv *>(p), &f, &l);
        *a = p->pub.dirOnRef == 1 ? f : l;
        *b = p->pub.dirOnRef == 1 ? l : f;
    } else {
        *a = p->sRefStart;
        *b = p->sRefEnd;
    }
    *scale = 1;
    // A connector path's own length differs from the stretch it covers on the line: length 50 over
    // lengthRef 40 gives 0.8, so path s 10 is 8 m of reference. A length near zero keeps the
    // factor 1, which avoids the division.
    if (p->pub.kind == ROAD_OT_CONPATH && p->pub.length > Eps) *scale = p->pub.lengthRef / p->pub.length;
}

// Such a path has no t over a reference s, so tRef refuses it. Position and height have to branch
// on this test first and work on ownLine instead.
bool junctionConPath(const tRoadPathPriv *p)
{
    return p->pub.kind == ROAD_OT_CONPATH && !p->carrier;
}

// The cast holds just for connector paths, so the kind must be settled before the result is read.
const tRoadConPathPriv *con(const tRoadPathPriv *p)
{
    return reinterpret_cast<const tRoadConPathPriv *>(p);
}

// How far a path s may lie outside [0, length] (rounding of callers that add up lengths).
constexpr double SEps = 1e-7;

// Measures from the path's start (lonRef 0) or back from its end (lonRef 1), with dirOnRef giving
// the sign. For a path against the line from a = 80 to b = 20, s = 10 gives 80 - 10 = 70 from the
// start and 20 + 10 = 30 from the end.
int sPath2SRef(const tRoadPathPriv *p, double s, int lonRef, double *sRef)
{
    if (lonRef != 0 && lonRef != 1) return -1;
    if (s < -SEps || s > p->pub.length + SEps) return -1;
    double a, b, k;
    refEnds(p, &a, &b, &k);
    const double d = s * k;
    *sRef = lonRef == 0 ? a + p->pub.dirOnRef * d : b - p->pub.dirOnRef * d;
    return 0;
}

// Inverse of sPath2SRef. With a = 80, b = 20 and dirOnRef -1, sRef 70 gives -(70 - 80) = 10 from
// the start and -(20 - 70) = 50 from the end.
int sRef2SPath(const tRoadPathPriv *p, double sRef, int lonRef, double *s)
{
    if (lonRef != 0 && lonRef != 1) return -1;
    double a, b, k;
    refEnds(p, &a, &b, &k);
    // a is the larger end on a path against the line, hence min and max before the range test.
    if (sRef < std::min(a, b) - Eps || sRef > std::max(a, b) + Eps) return -1;
    const double d = lonRef == 0 ? p->pub.dirOnRef * (sRef - a) : p->pub.dirOnRef * (b - sRef);
    *s = k > Eps ? d / k : d;
    return 0;
}

// Lateral offset and slope at a reference s, taken from the record that holds the shape of each
// path kind. dt is per metre of reference s and keeps the line's direction even when the path runs
// against it. On failure t and dt stay untouched; hint is written for user paths alone.
int tRef(tRoadInst *road, const tRoadPathPriv *p, double sRef, int *hint, double *t, double *dt)
{
    double tt = 0, dd = 0;
    switch (p->pub.kind) {
    case ROAD_OT_LANEPATH: {
        const tRoadLanePriv *lane = roadLanePathLane(road, p);
        const tRoadLaneSectionPriv *ls = lane ? roadLaneSectionOf(road, lane->lsId) : nullptr;
        // Lane data is keyed by the distance from the lane section's start: in a section starting
        // at 100, sRef 130 is looked up at 30.
        if (!ls || roadLaneGetWT(road, lane, sRef - ls->s, nullptr, &tt, &dd) != 0) return -1;
        break;
    }
    case ROAD_OT_USERPATH: {
        const int k = roadCalcPathNodeList(&reinterpret_cast<const tRoadUserPathPriv *>(p)->nodes, sRef, &tt, &dd);
        if (k < 0) return -1;
        if (hint) *hint = k;
        break;
    }
    case ROAD_OT_CONPATH: {
        const tRoadConPathPriv *c = con(p);
        // The cubic is valid between cubS0 and cubS1 only, and its argument counts from cubS0, not
        // from the line's start.
        if (!p->carrier || sRef < c->cubS0 - Eps || sRef > c->cubS1 + Eps) return -1;
        tt = roadCubicPolyCalc(c->cub, sRef - c->cubS0);
        dd = roadCubicPolyDeriv(c->cub, sRef - c->cubS0);
        break;
    }
    default: return -1;
    }
    if (t) *t = tt;
    if (dt) *dt = dd;
    return 0;
}

// tRef at n points of one path: a lane path's lane and section looked up once for all of them.
// t[i] and dt[i] are written where the path has an offset at sRef[i]; the count of those.
int tRefN(tRoadInst *road, const tRoadPathPriv *p, int n, const double *sRef, double *t, double *dt)
{
    int ok = 0;
    if (p->pub.kind == ROAD_OT_LANEPATH) {
        const tRoadLanePriv *lane = roadLanePathLane(road, p);
        const tRoadLaneSectionPriv *ls = lane ? roadLaneSectionOf(road, lane->lsId) : nullptr;
        if (!ls) return 0;
        // A point that fails does not stop the loop. A result below n tells the caller that some
        // points have no offset, but not which ones.
        for (int i = 0; i < n; i++) ok += roadLaneSectionGetWT(ls, lane, sRef[i] - ls->s, nullptr, &t[i], &dt[i]) == 0;
        return ok;
    }
    for (int i = 0; i < n; i++) ok += tRef(road, p, sRef[i], nullptr, &t[i], &dt[i]) == 0;
    return ok;
}

// A vector with both components near zero has no usable angle and counts as heading 0, so rounding
// noise cannot turn into an arbitrary direction.
double heading(const double dir[2])
{
    return std::fabs(dir[0]) <= Eps && std::fabs(dir[1]) <= Eps ? 0.0 : std::atan2(dir[1], dir[0]);
}

} // namespace

// Both outputs are optional and written only on success. A path without a reference line still
// succeeds here, with refLineId set to -1.
int roadPathSPath2SRef(tRoadInst *road, int id, double s, int lonRef, double *sRef, int *refLineId)
{
    const tRoadPathPriv *p = roadPathPrivOf(road, id);
    double x;
    if (!p || sPath2SRef(p, s, lonRef, &x) != 0) return -1;
    if (sRef) *sRef = x;
    if (refLineId) {
        const tRoadRefLinePriv *line = roadPathRefLineOf(p);
        *refLineId = line ? line->id : -1;
    }
    return 0;
}

// The ends come in path direction, so sRefStart is the larger one on a path against the line.
// Callers that need an interval must order them.
int roadPathSRefEnds(tRoadInst *road, int id, double *sRefStart, double *sRefEnd)
{
    const tRoadPathPriv *p = roadPathPrivOf(road, id);
    double a, b;
    if (!p || sPath2SRef(p, 0, 0, &a) != 0 || sPath2SRef(p, p->pub.length, 0, &b) != 0) return -1;
    *sRefStart = a, *sRefEnd = b;
    return 0;
}

// Fails for an sRef beyond the path's ends; roadPathSRef2SPathExt is the variant that snaps to an
// end within a margin.
int roadPathSRef2SPath(tRoadInst *road, int id, double sRef, int lonRef, double *s)
{
    const tRoadPathPriv *p = roadPathPrivOf(road, id);
    double x;
    if (!p || sRef2SPath(p, sRef, lonRef, &x) != 0) return -1;
    if (s) *s = x;
    return 0;
}

int roadPathGetTRef(tRoadInst *road, int id, double sRef, int *hint, double *t, double *dt)
{
    const tRoadPathPriv *p = roadPathPrivOf(road, id);
    return p ? tRef(road, p, sRef, hint, t, dt) : -1;
}

int roadPathGetTRefN(tRoadInst *road, int id, int n, const double *sRef, double *t, double *dt)
{
    const tRoadPathPriv *p = roadPathPrivOf(road, id);
    return p && n > 0 ? tRefN(road, p, n, sRef, t, dt) : 0;
}

// s is a reference s here, not a path s, as it goes straight to roadPathGetTRef. The width
// reported is 0: the path counts as a bare line.
int roadPathLatRefOffset(tRoadInst *road, const tRoadObjEntry *e, double s, int, double *t, double *width)
{
    double dt;
    if (!e || !t || roadPathGetTRef(road, e->Id, s, nullptr, t, &dt) != 0) return -1;
    if (width) *width = 0;
    return 0;
}

// Path s goes to reference s, then to t, then through the line to x/y. A connector path without a
// carrier skips the first two steps and lies on its own line with t = 0.
int roadPathS2XYHint(tRoadInst *road, tRoadPathPriv *p, double s, int lonRef, double xy[2], double dir[2],
                     double *t, double *dt, tRoadRefLineHint *hint)
{
    if (!p) return -1;
    if (junctionConPath(p)) {
        const tRoadRefLinePriv *own = con(p)->ownLine;
        if (!own || (lonRef != 0 && lonRef != 1) || s < -SEps || s > p->pub.length + SEps) return -1;
        // The range test above lets s pass by SEps, so the value is clamped back onto the line.
        // From the end the distance is mirrored: length 30 and s 5 give 25.
        const double st[2] = {std::clamp(lonRef == 1 ? p->pub.length - s : s, 0.0, own->length), 0};
        double d[2];
        if (roadRefLineST2XYHint(road, own, st, xy, d, 0, hint) != 0) return -1;
        if (dir) dir[0] = d[0], dir[1] = d[1];
        if (t) *t = 0;
        if (dt) *dt = 0;
        return 0;
    }
    const tRoadRefLinePriv *line = p->carrier ? p->carrier->refLine : nullptr;
    double sRef, tt, dd;
    if (!line || sPath2SRef(p, s, lonRef, &sRef) != 0 || tRef(road, p, sRef, nullptr, &tt, &dd) != 0) return -1;
    const double st[2] = {sRef, tt};
    double d[2];
    if (roadRefLineST2XYHint(road, line, st, xy, d, p->pub.kind == ROAD_OT_LANEPATH, hint) != 0) return -1;
    if (dir) {
        // The path's angle to the line, atan(dt/ds), is added to the line's heading, and dirOnRef
        // then turns the vector into travel direction. On a line along +x with slope 0.1 this
        // gives about (0.995, 0.0995), or the negative of both against the line. The dt handed out
        // is not turned.
        const double h = std::atan2(dd, 1.0) + heading(d);
        dir[0] = std::cos(h) * p->pub.dirOnRef;
        dir[1] = std::sin(h) * p->pub.dirOnRef;
    }
    if (t) *t = tt;
    if (dt) *dt = dd;
    return 0;
}

int roadPathS2XY(tRoadInst *road, int id, double s, int lonRef, double xy[2], double dir[2], double *t, double *dt)
{
    return roadPathS2XYHint(road, roadPathPrivOf(road, id), s, lonRef, xy, dir, t, dt, nullptr);
}

// t is measured from the path, positive to the left of travel: with direction (1, 0), t = 2 adds 2
// to y; with (-1, 0) it subtracts 2. dir is the path's own direction at s, and xy is written only
// on success.
int roadPathST2XY(tRoadInst *road, int id, double s, int lonRef, double t, double xy[2], double dir[2])
{
    double p[2], d[2];
    if (roadPathS2XY(road, id, s, lonRef, p, d, nullptr, nullptr) != 0) return -1;
    xy[0] = p[0] - t * d[1];
    xy[1] = p[1] + t * d[0];
    if (dir) dir[0] = d[0], dir[1] = d[1];
    return 0;
}

// The point on the reference line beside the path: t is 0, so the path's offset is ignored. dir is
// the line's direction and is not turned for a path against it.
int roadPathS2XYOnRef(tRoadInst *road, int id, double s, int lonRef, double xy[2], double dir[2])
{
    const tRoadPathPriv *p = roadPathPrivOf(road, id);
    double sRef;
    const tRoadRefLinePriv *line = roadPathRefLineOf(p);
    if (!line || sPath2SRef(p, s, lonRef, &sRef) != 0) return -1;
    const double st[2] = {sRef, 0};
    double d[2];
    if (roadRefLineST2XY(road, line, st, xy, d, 0) != 0) return -1;
    if (dir) dir[0] = d[0], dir[1] = d[1];
    return 0;
}

// Every failure returns 0, which looks the same as a height of 0; callers that must tell them
// apart have to check the path and s beforehand.
double roadPathGetZ(tRoadInst *road, int id, double s, int lonRef)
{
    const tRoadPathPriv *p = roadPathPrivOf(road, id);
    if (!p) return 0;
    double z = 0;
    if (junctionConPath(p)) {
        // Through a junction: the surface under the path's own line.
        const tRoadRefLinePriv *own = con(p)->ownLine;
        // Unlike roadPathS2XYHint, an s outside the path is clamped here, not refused. Without an
        // own line the upper bound becomes 0, which keeps the clamp's bounds in order until the
        // test below returns.
        const double st[2] = {std::clamp(lonRef == 1 ? p->pub.length - s : s, 0.0, own ? own->length : 0.0), 0};
        return own && roadRefLineCalcZ(road, own, st, &z, nullptr, nullptr) == 0 ? z : 0;
    }
    double sRef, t;
    if (!p->carrier || sPath2SRef(p, s, lonRef, &sRef) != 0 || tRef(road, p, sRef, nullptr, &t, nullptr) != 0) return 0;
    const double st[2] = {sRef, t};
    return roadLaneTopologyCalcZ(road, p->carrier, st, &z, nullptr, nullptr) == 0 ? z : 0;
}

// Negative results are codes: -1 when no width can be found, -2 when the path's widthStart is -2.
// s counts from the path's start.
double roadPathGetWidth(tRoadInst *road, int id, double s, int clampNegative)
{
    const tRoadPathPriv *p = roadPathPrivOf(road, id);
    double w = -1;
    if (p && p->pub.kind == ROAD_OT_LANEPATH) {
        double sRef;
        const tRoadLanePriv *lane = roadLanePathLane(road, p);
        const tRoadLaneSectionPriv *ls = lane ? roadLaneSectionOf(road, lane->lsId) : nullptr;
        if (!ls || sPath2SRef(p, s, 0, &sRef) != 0 || roadLaneGetWT(road, lane, sRef - ls->s, &w, nullptr, nullptr) != 0)
            w = -1;
    } else if (p) {
        // Whatever is neither a lane path nor a user path is read as a connector path here, so a
        // new path kind needs its own branch.
        const bool user = p->pub.kind == ROAD_OT_USERPATH;
        const double start = user ? reinterpret_cast<const tRoadUserPathPriv *>(p)->widthStart : con(p)->widthStart;
        const tRoadNodeList &l = user ? reinterpret_cast<const tRoadUserPathPriv *>(p)->widths : con(p)->widths;
        // The marker in widthStart is tested before the width nodes and overrides them.
        if (std::fabs(start + 2) <= Eps)
            w = -2;
        else if (roadCalcNode1DList(&l, std::clamp(s, 0.0, p->pub.length), &w, nullptr) < 0)
            w = -1;
    }
    // With clampNegative both codes turn into 0 as well, so the caller can no longer see that a
    // width is missing.
    return clampNegative && w < -Eps ? 0 : w;
}

// Projects x/y onto the reference line, searching only the path's own stretch widened by ext at
// both ends. This keeps a line that passes near the point twice from answering with a place off
// the path.
int pathXY2RefST(tRoadInst *road, int id, const double xy[2], double st[2], double ext)
{
    const tRoadPathPriv *p = roadPathPrivOf(road, id);
    const tRoadRefLinePriv *line = roadPathRefLineOf(p);
    if (!line) return -1;
    double a, b, k;
    refEnds(p, &a, &b, &k);
    const double lo0 = std::min(a, b), hi0 = std::max(a, b);
    double guess = lo0, lo = lo0 - ext, hi = hi0 + ext, mode = 0.1;
    switch (p->pub.kind) {
    case ROAD_OT_LANEPATH:
        if (const tRoadLaneSectionPriv *ls = roadLanePathLS(road, p)) guess = ls->s;
        break;
    // ext is ignored for user paths: the search stays between the first and last node, outside of
    // which t is undefined.
    case ROAD_OT_USERPATH: lo = lo0, hi = hi0; break;
    default: mode = -1; break;
    }
    // Puts the starting value inside the search interval. The clamp needs lo <= hi, which holds as
    // long as ext is not negative.
    guess = std::clamp(guess, lo, hi);
    return roadRefLineXY2ST(road, line, xy, st, mode, 15, 1e-6, &guess, &lo, &hi, nullptr, nullptr) == 0 ? 0 : -1;
}

// The lateral distance st[1] is dropped, so a point far to the side still gets an s; callers that
// care must compare the position at s with their point.
int roadPathXY2S(tRoadInst *road, int id, const double xy[2], int lonRef, double *s)
{
    double st[2];
    if (pathXY2RefST(road, id, xy, st, 0) != 0) return -1;
    return roadPathSRef2SPath(road, id, st[0], lonRef, s);
}

// Turns a reference s into a path s and snaps it to an end lying closer than ext, from inside or
// outside. dS is the way from the start and dE the way left to the end, both in path direction and
// positive within the path. An ext of 0 switches snapping off.
int sRef2sPathExt(double sRef, double sRefStart, double sRefEnd, double length, double ext, int dirOnRef,
                  int mode, int *endFlag, double *s)
{
    const double dS = dirOnRef == 1 ? sRef - sRefStart : sRefStart - sRef;
    const double dE = dirOnRef == 1 ? sRefEnd - sRef : sRef - sRefEnd;
    const bool nearS = ext > Eps && std::fabs(dS) < ext;
    const bool nearE = ext > Eps && std::fabs(dE) < ext;
    double r;
    // In mode 0 the caller's endFlag says which end s is measured from. On a path from 0 to 100
    // with ext 2, sRef 101 gives dE = -1 and so s = 100 for flag 0, or s = 0 for flag 1.
    if (mode == 0) {
        if (!endFlag || (*endFlag != 0 && *endFlag != 1)) return -1;
        if (*endFlag == 0) {
            r = dS;
            // On a path so short that both ends are near, the closer one wins. A tie goes to the
            // path's end in both modes and for either flag.
            if (nearS && nearE)
                r = std::fabs(dS) < std::fabs(dE) ? 0 : length;
            else if (nearS)
                r = 0;
            else if (nearE)
                r = length;
        } else {
            r = dE;
            if (nearS && nearE)
                r = std::fabs(dE) <= std::fabs(dS) ? 0 : length;
            else if (nearE)
                r = 0;
            else if (nearS)
                r = length;
        }
        // What was not snapped must lie on the path itself; on failure s is left unwritten.
        if (r < -Eps || r > length + Eps) return -1;
        *s = r;
        return 0;
    }
    if (mode != 1 || !endFlag) return -1;
    // In mode 1 the function picks the end itself and positions off the path do not fail. With
    // length 100 and ext 2, sRef 99 gives s = 0 from the end, 40 gives 40 from the start, and -7
    // gives 0 from the start.
    if (nearS && nearE) {
        *s = 0;
        *endFlag = std::fabs(dS) < std::fabs(dE) ? 0 : 1;
    } else if (nearS) {
        *s = 0, *endFlag = 0;
    } else if (nearE) {
        *s = 0, *endFlag = 1;
    } else if (dS < 0) {
        *s = 0, *endFlag = 0;
    } else if (dS >= length) {
        *s = 0, *endFlag = 1;
    } else {
        *s = dS, *endFlag = 0;
    }
    return 0;
}

int roadPathSRef2SPathExt(tRoadInst *road, int id, int mode, double ext, double sRef, int *endFlag, double *s)
{
    const tRoadPathPriv *p = roadPathPrivOf(road, id);
    if (!p) return -1;
    double a, b, k;
    refEnds(p, &a, &b, &k);
    // With length 50 over lengthRef 40 the factor is 0.8: ends 8 and 48 become 10 and 60, sRef 28
    // becomes 35, and s is 25. ext is not divided, so it counts in path metres.
    if (k > Eps) {
        // A connector path through a junction: reference distances in path units.
        sRef /= k, a /= k, b /= k;
    }
    return sRef2sPathExt(sRef, a, b, p->pub.length, ext, p->pub.dirOnRef, mode, endFlag, s);
}

int roadPathXY2SExt(tRoadInst *road, int id, int mode, double ext, const double xy[2], int *endFlag, double *s)
{
    double st[2];
    // The search gets the same ext as the snapping after it; otherwise a point just beyond an end
    // would be cut off at the end before the margin is applied.
    if (pathXY2RefST(road, id, xy, st, ext) != 0) return -1;
    return roadPathSRef2SPathExt(road, id, mode, ext, st[0], endFlag, s);
}

// xy is both input and output: the given point is replaced by the point on the path at the s
// found. Error codes return through the same double as s, so a clearly negative result means
// failure.
double RoadPathXY2S(tRoadInst *road, int id, int lonRef, double xy[2], double dir[2], double *dt)
{
    const char *msg = "Getting path s";
    if (const int rc = roadCheckObjId(road, msg, id, -1); rc != 0) return rc;
    // In edit mode failures are not logged, but the return code stays the same.
    const bool quiet = (road->Mode & ROAD_MODE_EDIT) != 0;
    double s;
    if (!xy || roadPathXY2S(road, id, xy, lonRef, &s) != 0) {
        if (!quiet) roadLog(road, -22, ROAD_MSG_ERROR, "%s - failed to calculate s", msg);
        return -22;
    }
    double p[2], d[2], slope;
    // s must go back with the lonRef it was measured by, or the position would be mirrored along
    // the path.
    if (roadPathS2XY(road, id, s, lonRef, p, d, nullptr, &slope) != 0) {
        if (!quiet) roadLog(road, -22, ROAD_MSG_ERROR, "%s - failed to calculate xy and direction vector at %f", msg, s);
        return -22;
    }
    xy[0] = p[0], xy[1] = p[1];
    if (dir) dir[0] = d[0], dir[1] = d[1];
    if (dt) *dt = slope;
    return s;
}

// In contrast to RoadPathXY2S, dt is required here and s comes back through a pointer. s and
// endFlag belong together: s counts from the end that endFlag names.
int RoadPathXY2SExt(tRoadInst *road, int id, int mode, double ext, double xy[2], double dir[2], double *dt,
                    double *s, int *endFlag)
{
    const char *msg = "Getting path s";
    if (const int rc = roadCheckObjId(road, msg, id, -1); rc != 0) return rc;
    if (!dt || !s || !endFlag || !xy) return -1;
    // endFlag is a pure output in mode 1, so its old value is overwritten. In mode 0 it is an
    // input and must be 0 or 1.
    if (mode == 1)
        *endFlag = 0;
    else if (mode != 0 || (*endFlag != 0 && *endFlag != 1))
        return -1;
    const bool quiet = (road->Mode & ROAD_MODE_EDIT) != 0;
    if (roadPathXY2SExt(road, id, mode, ext, xy, endFlag, s) != 0) {
        if (!quiet) roadLog(road, -22, ROAD_MSG_ERROR, "%s - failed to calculate s", msg);
        return -22;
    }
    double p[2], d[2];
    // endFlag doubles as lonRef, since both use 0 for the start and 1 for the end. If this step
    // fails, s and endFlag are already written, while xy and dir keep their old values.
    if (roadPathS2XY(road, id, *s, *endFlag, p, d, nullptr, dt) != 0) {
        if (!quiet) roadLog(road, -22, ROAD_MSG_ERROR, "%s - failed to calculate xy and direction vector at %f", msg, *s);
        return -22;
    }
    xy[0] = p[0], xy[1] = p[1];
    if (dir) dir[0] = d[0], dir[1] = d[1];
    return 0;
}

// st is input and output: st[0] enters as path s and leaves as s on the line refLineId, which need
// not be the path's own, with st[1] as t there. The clamped st[0] stays in the caller's array even
// when a later step fails.
int roadPathS2RefLineST(tRoadInst *road, const tRoadPath *path, double st[2], int refLineId)
{
    if (!path || !st) return -120;
    st[0] = std::clamp(st[0], 0.0, path->length);
    double xy[2];
    if (roadPathS2XY(road, path->objId, st[0], 0, xy, nullptr, nullptr, nullptr) != 0) return -120;
    const tRoadRefLinePriv *line = roadRefLineGet(road, refLineId);
    if (!line) return -120;
    double out[2];
    const double s0 = 0;
    if (roadRefLineXY2ST(road, line, xy, out, -1, 15, 1e-6, &s0, nullptr, nullptr, nullptr, nullptr) != 0) return -120;
    st[0] = out[0], st[1] = out[1];
    return 0;
}

// Samples the path at equal steps and fits one cubic x/y piece per step. The list is emptied
// first, so an early return leaves it without pieces from this run.
void samplePath(tRoadInst *road, int id, tRoadPathSampleList *list)
{
    deleteSupP2DList(list);
    const tRoadPathPriv *p = roadPathPrivOf(road, id);
    if (!p) return;
    const double L = p->pub.lengthRef;
    // About one piece per 2 m and at least three: 100 m gives 50 pieces from 51 points, 4 m gives
    // 3.
    const int n = std::max(3, int(0.5 * L));
    std::vector<double> pts(2 * size_t(n + 1)), par(size_t(n + 1));
    double d0[2] = {0, 0}, d1[2] = {0, 0};
    for (int j = 0; j <= n; j++) {
        const double s = std::min(j * L / n, p->pub.length);
        double d[2];
        if (roadPathS2XY(road, id, s, 0, &pts[2 * size_t(j)], d, nullptr, nullptr) != 0) return;
        par[size_t(j)] = j * L / n;
        // The directions at the first and last point become the spline's end slopes, so the
        // sampled curve leaves and arrives along the path.
        if (j == 0) d0[0] = d[0], d0[1] = d[1];
        if (j == n) d1[0] = d[0], d1[1] = d[1];
    }
    tRoadSpline2D *sp = Spline2DNewExt(n + 1, pts.data(), par.data(), ROAD_SPLINE_SLOPES, 2, nullptr, d0, d1);
    if (!sp) return;
    // The pieces are read by index and use sp->s[i + 1], so they are copied only if the spline has
    // all n + 1 points.
    if (sp->n == n + 1) {
        list->pieces = static_cast<tRoadPathSample *>(calloc(size_t(n), sizeof(tRoadPathSample)));
        // If the allocation fails the list stays empty, and the spline is still released below.
        if (list->pieces) {
            list->n = n;
            for (int i = 0; i < n; i++) {
                tRoadPathSample &x = list->pieces[i];
                Spline2DGetCoefficientsByIndex(sp, i, &x.s, &x.x, &x.y);
                x.length = sp->s[i + 1] - sp->s[i];
            }
        }
    }
    Spline2DDelete(&sp);
}

// Directions must agree per component within Eps, so opposite ones do not match, while the points
// may lie up to 0.1 m apart. Offsets of 0.06 and 0.07 give 0.0085, below 0.01, and match.
int xysuvMatch(const double p1[2], const double p2[2], const double d1[2], const double d2[2])
{
    if (std::fabs(d1[0] - d2[0]) > Eps || std::fabs(d1[1] - d2[1]) > Eps) return 0;
    const double dx = p1[0] - p2[0], dy = p1[1] - p2[1];
    return dx * dx + dy * dy < 0.01 ? 1 : 0;
}

// Position, height and direction for an end of a line that is tied to a path; node 0 is the start,
// any other value the end.
int roadPathRefLineNode(tRoadInst *road, const tRoadRefLinePriv *line, int node, int pathId, double pos[3], double dir[2])
{
    const tRoadPathPriv *p = roadPathPrivOf(road, pathId);
    if (!p || !line) return -1;
    const double s = node == 0 ? line->startPathS : line->endPathS;
    // The line stores for each end whether its path s counts from the path's end, which maps
    // directly to lonRef.
    const int lonRef = (node == 0 ? line->startPathFromEnd : line->endPathFromEnd) ? 1 : 0;
    double xy[2], d[2];
    if (roadPathS2XY(road, pathId, s, lonRef, xy, d, nullptr, nullptr) != 0) return -1;
    // A height that cannot be found comes back as 0 and does not make this function fail.
    pos[0] = xy[0], pos[1] = xy[1], pos[2] = roadPathGetZ(road, pathId, s, lonRef);
    dir[0] = d[0], dir[1] = d[1];
    return 0;
}

// Line queries of the track evaluator: each sensor cycle the followed lines (brought up to date
// once the sensor has moved a metre) are cut to the sensor's field of view and handed out as
// point runs with their kind. Nothing is allocated, nothing logged.
#include "road/eval/RoadTrackEvaluator.h"

#include "road/geometry/RoadGeometry.h"
#include "road/objects/RoadTrack.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double Eps = 1e-9;
constexpr double ParamMax = 1.000000001;
constexpr int Last = ROAD_TRACK_RING - 1;

int nextIdx(int i)
{
    return i == Last ? 0 : i + 1;
}
int prevIdx(int i)
{
    return i == 0 ? Last : i - 1;
}

// The sensor's shape: its corners, their edges and the sense in which they run.
struct Shape {
    const double *corner; // n x/y pairs
    const double *edge;   // n x/y pairs: corner i+1 - corner i, the last back to corner 0
    int n;
    double sense;         // +1 clockwise, -1 counter-clockwise
    double box[4];        // min x, y, max x, y of the corners
};

bool within(const Shape &sh, const tRoadTrackPoint &p)
{
    // Beyond the corners' box a point cannot lie in the polygon or on its edges.
    if (p.x < sh.box[0] || p.x > sh.box[2] || p.y < sh.box[1] || p.y > sh.box[3]) return false;
    const double xy[2] = {p.x, p.y};
    return roadXYWithin2DPolygon(xy, 1, sh.n, sh.corner) != 0;
}

// Whether the points of a ring lie in the shape, each found once per query.
struct Inside {
    const Shape &sh;
    const tRoadTrackSlot &s;
    signed char known[ROAD_TRACK_RING];
    Inside(const Shape &shape, const tRoadTrackSlot &slot) : sh(shape), s(slot) { std::memset(known, -1, sizeof known); }
    bool operator()(int k)
    {
        if (known[k] < 0) known[k] = within(sh, s.points[k]) ? 1 : 0;
        return known[k] != 0;
    }
};

// Where the segment from the inside point a to its outside neighbour c leaves the shape: the
// first edge crossed outwards, with z along the segment. Corners counter-clockwise are taken
// the other way round, so that the edge left through is the one found either way.
bool crossing(const Shape &sh, const tRoadTrackPoint &a, const tRoadTrackPoint &c, tRoadTrackPoint *r)
{
    const double d[2] = {a.x - c.x, a.y - c.y};
    for (int i = 0; i < sh.n; i++) {
        const double *e = sh.edge + 2 * i, *p = sh.corner + 2 * i;
        if (sh.sense * (e[1] * d[0] - e[0] * d[1]) < -Eps) continue;
        const double den = e[0] * d[1] - e[1] * d[0];
        if (std::fabs(den) <= 1e-12) continue; // along the edge
        const double lambda = (e[1] * c.x + e[0] * p[1] - e[0] * c.y - e[1] * p[0]) / den;
        if (lambda < 0 || lambda > 1) continue;
        const double x = c.x + lambda * d[0], y = c.y + lambda * d[1];
        const double mu = e[0] != 0 ? (x - p[0]) / e[0] : (y - p[1]) / e[1];
        if (mu < -Eps || mu > ParamMax) continue;
        *r = tRoadTrackPoint{};
        r->x = x, r->y = y, r->z = c.z + lambda * (a.z - c.z);
        return true;
    }
    return false;
}

// Cuts the slot's run to the shape (n > 2): entry and exit with the first and last index. 0, or
// -1 when the run does not meet the shape.
int cut(tRoadTrackSlot &s, const Shape &sh)
{
    s.entryValid = s.exitValid = 0;
    s.firstIdx = s.head, s.lastIdx = s.tail;
    Inside in(sh, s);
    const bool headIn = in(s.head), tailIn = in(s.tail);
    // From the head towards the tail: the first inside point whose segment to its successor
    // leaves the shape gives the exit.
    auto exitFromHead = [&]() {
        for (int k = s.head; k != s.tail; k = nextIdx(k))
            if (in(k) && crossing(sh, s.points[k], s.points[nextIdx(k)], &s.exit))
                return s.lastIdx = nextIdx(k), s.exitValid = 1, true;
        return false;
    };
    auto entryFromTail = [&]() {
        for (int k = s.tail; k != s.head; k = prevIdx(k))
            if (in(k) && crossing(sh, s.points[k], s.points[prevIdx(k)], &s.entry))
                return s.firstIdx = prevIdx(k), s.entryValid = 1, true;
        return false;
    };
    if (headIn && tailIn) {
        s.entry = s.points[s.head], s.exit = s.points[s.tail];
        s.entryValid = s.exitValid = 1;
        return 0;
    }
    if (headIn) {
        s.entry = s.points[s.head], s.entryValid = 1;
        return exitFromHead() ? 0 : -1;
    }
    if (tailIn) {
        s.exit = s.points[s.tail], s.exitValid = 1;
        return entryFromTail() ? 0 : -1;
    }
    bool any = false;
    for (int k = s.head; !any; k = nextIdx(k)) {
        any = in(k);
        if (k == s.tail) break;
    }
    if (any) {
        bool entry = false, exit = false;
        for (int k = nextIdx(s.head); !entry; k = nextIdx(k)) {
            if (in(k) && crossing(sh, s.points[k], s.points[prevIdx(k)], &s.entry))
                s.firstIdx = prevIdx(k), s.entryValid = 1, entry = true;
            if (k == s.tail) break;
        }
        for (int k = prevIdx(s.tail); !exit; k = prevIdx(k)) {
            if (in(k) && crossing(sh, s.points[k], s.points[nextIdx(k)], &s.exit))
                s.lastIdx = nextIdx(k), s.exitValid = 1, exit = true;
            if (k == s.head) break;
        }
        return entry && exit ? 0 : -1;
    }
    // No point inside: a segment that passes through the shape between two points.
    for (int k = s.head; k != s.tail; k = nextIdx(k)) {
        const tRoadTrackPoint &a = s.points[k], &b = s.points[nextIdx(k)];
        const double d[2] = {b.x - a.x, b.y - a.y};
        double u[2];
        int found = 0;
        for (int i = 0; i < sh.n && found < 2; i++) {
            const double *e = sh.edge + 2 * i, *p = sh.corner + 2 * i;
            const double den = d[0] * e[1] - d[1] * e[0];
            if (std::fabs(den) <= Eps) continue;
            const double w[2] = {p[0] - a.x, p[1] - a.y};
            const double ua = (w[0] * e[1] - w[1] * e[0]) / den, ue = (w[0] * d[1] - w[1] * d[0]) / den;
            if (ua < -Eps || ua > ParamMax || ue < -Eps || ue > ParamMax) continue;
            u[found++] = ua;
        }
        if (found < 2) continue;
        if (u[1] < u[0]) std::swap(u[0], u[1]);
        tRoadTrackPoint *out[2] = {&s.entry, &s.exit};
        for (int j = 0; j < 2; j++) {
            *out[j] = tRoadTrackPoint{};
            out[j]->x = a.x + u[j] * d[0], out[j]->y = a.y + u[j] * d[1], out[j]->z = a.z + u[j] * (b.z - a.z);
        }
        s.entryValid = s.exitValid = 1;
        s.firstIdx = s.lastIdx = -1;
        return 0;
    }
    return -1;
}

void put(double out[3], const tRoadTrackPoint &p)
{
    out[0] = p.x, out[1] = p.y, out[2] = p.z;
}

// The query with room for at most cap lines.
int getTracks(tRoadTrackEval *te, const tRoadTrackIn *in, tRoadTrack *tracks, int cap, int *count)
{
    const int n = in->n;
    if (n != 1 && (n < 3 || n > te->maxCorners || !in->corners)) return -1;
    const double dx = in->x - te->pos[0], dy = in->y - te->pos[1];
    if (!te->posValid || dx * dx + dy * dy > 1.000000001) {
        te->pos[0] = in->x, te->pos[1] = in->y, te->pos[2] = in->z;
        roadTrackEvalUpdatePos(te);
        roadTrackEvalUpdateSlots(te);
        roadTrackEvalAddLines(te);
    }
    Shape sh{in->corners, te->shape, n, 1, {1e300, 1e300, -1e300, -1e300}};
    if (n == 1) {
        te->shape[0] = te->shape[1] = 0;
    } else {
        double area2 = 0;
        for (int i = 0; i < n; i++) {
            const double *p = in->corners + 2 * i, *q = in->corners + 2 * ((i + 1) % n);
            te->shape[2 * i] = q[0] - p[0], te->shape[2 * i + 1] = q[1] - p[1];
            area2 += p[0] * q[1] - q[0] * p[1];
            sh.box[0] = std::min(sh.box[0], p[0]), sh.box[1] = std::min(sh.box[1], p[1]);
            sh.box[2] = std::max(sh.box[2], p[0]), sh.box[3] = std::max(sh.box[3], p[1]);
        }
        sh.sense = area2 > 0 ? -1 : 1;
    }
    int written = 0;
    for (int i = 0; i < te->nSlots && written < cap; i++) {
        tRoadTrackSlot &s = te->slots[i];
        if (s.objId < 0 || s.head == s.tail) continue;
        if (n > 2) {
            if (cut(s, sh) != 0) continue;
        } else {
            s.entryValid = s.exitValid = 0;
            s.firstIdx = s.head, s.lastIdx = s.tail;
        }
        tRoadTrack &t = tracks[written++];
        int m = 0;
        if (s.firstIdx < 0) {
            put(t.points[m++], s.entry);
            put(t.points[m++], s.exit);
        } else {
            for (int k = s.firstIdx; m < ROAD_TRACK_OUT_POINTS; k = nextIdx(k)) {
                const bool first = k == s.firstIdx, last = k == s.lastIdx;
                put(t.points[m++], first && s.entryValid ? s.entry : last && s.exitValid ? s.exit : s.points[k]);
                if (last) break;
            }
        }
        t.nPoints = m;
        t.id = s.objId;
        t.width = s.width, t.height = s.height;
        t.type = s.type;
        t.colour = s.colour;
        t.reserved = 0;
    }
    *count = written;
    return 0;
}

} // namespace

int RoadGetTracksExt(tRoadTrackEval *te, const tRoadTrackIn *in, tRoadTrackOut *out)
{
    if (!te || !in || !out || !out->tracks) return -1;
    return getTracks(te, in, out->tracks, te->nSlots, &out->n);
}

int RoadGetTracks(tRoadTrackEval *te, const tRoadTrackInFix *in, tRoadTrackOutFix *out)
{
    // The fixed records hold 10 corners and 25 lines, whatever the evaluator could take.
    if (!te || !in || !out || in->n > ROAD_TRACK_CORNERS_FIX) return -1;
    const tRoadTrackIn ext{&in->corners[0][0], in->n, in->x, in->y, in->z};
    return getTracks(te, &ext, out->tracks, ROAD_TRACKS_FIX, &out->n);
}

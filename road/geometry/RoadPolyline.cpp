// Road library: polylines, outlines and polygonal reference lines with the corner bisector and
// small planar operations. Any thread on caller-owned records; adding, deleting and thinning
// re-allocate node arrays (and never write through a failed allocation), the s/t mappings
// allocate nothing.
#include "road/geometry/RoadPolyline.h"
#include "road/geometry/RoadGeometry.h"
#include "road/core/RoadMemory.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr double Eps = 1e-9; // the library's length and value tolerance

// v times the inverse of its length when that exceeds Eps, times the length itself otherwise.
void makeUnit2(double v[2])
{
    // (3, 4) has f = 0.2 and becomes (0.6, 0.8). A vector no longer than Eps shrinks towards zero
    // instead of dividing by a tiny length, so the result is not a unit vector there.
    const double len = std::hypot(v[0], v[1]), f = len > Eps ? 1 / len : len;
    v[0] *= f;
    v[1] *= f;
}

// Positive when b points to the left of a; the sign of t and of the lateral scales rests on this.
double cross2(const double a[2], const double b[2]) { return a[0] * b[1] - a[1] * b[0]; }

// Resizes a node array to exactly count elements; null (and the old array kept) on failure.
template <class T> T *resizeNodes(T *nodes, int count)
{
    // A count of 0 still requests one element, so a zero-size request cannot blur the meaning of a
    // null result.
    return static_cast<T *>(roadMemRealloc(nodes, count > 0 ? count : 1, int(sizeof(T))));
}

// Appends a copy of node to an array of exactly count nodes; the new count (the old one, and
// the array as it was, when memory runs out).
template <class T> int appendNode(T *&nodes, int &count, const T &node)
{
    // A null array overrides whatever count the record holds, so appending to a cleared record
    // starts at index 0.
    if (!nodes) count = 0;
    // The array grows by one element per call. The resize may move it before node is copied, so
    // node must not refer to an element of this same array.
    T *grown = resizeNodes(nodes, count + 1);
    if (!grown) return count;
    grown[count] = node;
    nodes = grown;
    return ++count;
}

// Nodes seen as a ring of x/y points across parts, for the outline tests.
template <class Outline> struct tRing {
    const Outline *o;
    template <class F> void forEach(F f) const
    {
        // Parts are joined without a break: the last node of one part connects to the first node
        // of the next non-empty part.
        for (int i = 0; i < o->nParts; i++)
            for (int j = 0; j < o->parts[i].count; j++) f(o->parts[i].nodes[j].x, o->parts[i].nodes[j].y);
    }
    bool last(double &x, double &y) const
    {
        // Trailing empty parts are passed over. The node found starts the edge that closes the
        // ring; false means that no part has a node.
        for (int i = o->nParts - 1; i >= 0; i--)
            if (o->parts[i].count > 0) {
                x = o->parts[i].nodes[o->parts[i].count - 1].x;
                y = o->parts[i].nodes[o->parts[i].count - 1].y;
                return true;
            }
        return false;
    }
};

// Whether (x, y) lies on the edge prev → node: on its line within Eps, with the edge
// parameter (from x, or from y when the edge is vertical) in [−Eps, 1 + Eps]; edges shorter
// than Eps in both coordinates hold no point.
bool onEdge(double x, double y, double px, double py, double nx, double ny)
{
    const double dx = px - nx, dy = py - ny;
    // The cross product is not divided by the edge length, so the permitted sideways distance
    // shrinks as the edge grows: for an edge of 100 it is 1e-11. The parameter below is 0 at the
    // node and 1 at prev.
    if (std::fabs(dx * (y - ny) - dy * (x - nx)) > Eps) return false;
    double u;
    if (std::fabs(dx) > Eps)
        u = (x - nx) / dx;
    else if (std::fabs(dy) > Eps)
        u = (y - ny) / dy;
    else
        return false;
    return u >= -Eps && u <= 1 + Eps;
}

template <class Outline> int withinOutline(const Outline *outline, const double point[2])
{
    if (!outline || outline->nParts <= 0 || !outline->parts) return 0;
    const tRing<Outline> ring{outline};
    double px, py;
    if (!ring.last(px, py)) return 0;
    const double x = point[0], y = point[1];
    bool odd = false;
    double qx = px, qy = py;
    ring.forEach([&](double nx, double ny) {
        // qx, qy stay at the last distinct node, so the next edge starts there and the ring
        // remains connected.
        if (std::fabs(nx - qx) <= Eps && std::fabs(ny - qy) <= Eps) return; // repeated node
        // Even-odd count of the edges crossed by a ray towards +x. Comparing with > at both ends
        // counts a node at the ray's height consistently and excludes horizontal edges, so qy − ny
        // is not zero in the division. For a square from 0 to 2 and the point (1, 1), the crossing
        // at x = 2 counts and the one at x = 0 does not.
        if ((ny > y) != (qy > y) && nx + (qx - nx) * (y - ny) / (qy - ny) > x) odd = !odd;
        qx = nx, qy = ny;
    });
    if (odd) return 1;
    // Parity alone treats borders unevenly: in that square (0, 1) counts as inside but (2, 1) does
    // not. A second walk, again from the closing node, brings in points on an edge.
    bool on = false;
    qx = px, qy = py;
    ring.forEach([&](double nx, double ny) {
        if (std::fabs(nx - qx) <= Eps && std::fabs(ny - qy) <= Eps) return;
        on = on || onEdge(x, y, qx, qy, nx, ny);
        qx = nx, qy = ny;
    });
    return on ? 1 : 0;
}

// A segment P0 → P1 with the lateral directions b0, b1 and scales k0, k1 at its ends.
struct tSegment {
    // b0 and b1 may be oblique to the segment. k0 and k1 stretch them so that P + k · t · b lies
    // at the perpendicular distance t from its line.
    double P0[2], P1[2], b0[2], b1[2], k0, k1, length;
};

// s/t of a point against a segment, s measured from P0. A point on the segment's line at a
// distance m that the segment kind accepts (onLine) maps at once; any other must lie in the
// quadrilateral halfWidth to either side.
template <class OnLine>
int segmentXY2ST(const tSegment &g, const double point[2], double halfWidth, OnLine onLine,
                 double st[2], double dir[2], double lateral[2])
{
    double d[2] = {g.P1[0] - g.P0[0], g.P1[1] - g.P0[1]};
    makeUnit2(d);
    // dir is written before any test, so it changes even when the point is then refused with -1.
    if (dir) dir[0] = d[0], dir[1] = d[1];
    auto lateralAt = [&](double f) {
        if (lateral) {
            // The lateral direction is blended linearly between the ends and not normalised, so it
            // can be shorter than one.
            lateral[0] = g.b0[0] + (g.b1[0] - g.b0[0]) * f;
            lateral[1] = g.b0[1] + (g.b1[1] - g.b0[1]) * f;
        }
    };
    double m;
    // A point on the line but outside the accepted range is not refused here; it goes on to the
    // quadrilateral test.
    if (roadXYOnLine(point, g.P0, d, &m) && onLine(m)) {
        st[0] = m, st[1] = 0;
        lateralAt(m / g.length);
        return 0;
    }
    const double w = halfWidth;
    // The corners run right of P0, right of P1, left of P1, left of P0. They are set off along b
    // without k, so at an oblique end the reach across the line is halfWidth / k: at a 90° corner
    // with halfWidth 10 it is about 7.07.
    const double quad[8] = {g.P0[0] - w * g.b0[0], g.P0[1] - w * g.b0[1], g.P1[0] - w * g.b1[0],
                            g.P1[1] - w * g.b1[1], g.P1[0] + w * g.b1[0], g.P1[1] + w * g.b1[1],
                            g.P0[0] + w * g.b0[0], g.P0[1] + w * g.b0[1]};
    if (!roadXYWithin2DPolygon(point, 1, 4, quad)) return -1;
    const double v[2] = {point[0] - g.P0[0], point[1] - g.P0[1]};
    // Signed distance from the line, positive on the left of the direction P0 → P1.
    const double t = cross2(d, v);
    // the parallel at distance t runs from A to B; the point's share of it gives s
    const double A[2] = {g.P0[0] + g.k0 * t * g.b0[0], g.P0[1] + g.k0 * t * g.b0[1]};
    const double B[2] = {g.P1[0] + g.k1 * t * g.b1[0], g.P1[1] + g.k1 * t * g.b1[1]};
    // Take the segment (0, 0) → (10, 0) with b0 = (0, 1), k0 = 1 and a left turn of 90° at its
    // end, so b1 = (−0.707, 0.707), k1 = 1.414. The point (4, 2) has t = 2, A = (0, 2), B = (8,
    // 2), hence f = 4 / 8 and s = 5, not 4. This makes s continuous across the corner.
    const double f = ((point[0] - A[0]) * d[0] + (point[1] - A[1]) * d[1]) /
                     ((B[0] - A[0]) * d[0] + (B[1] - A[1]) * d[1]);
    const double s = f * g.length;
    // Where the two lateral lines meet, A and B coincide and the quotient is infinite or not a
    // number; such a point has no s.
    if (!std::isfinite(s)) return -1;
    st[0] = s, st[1] = t;
    lateralAt(f);
    return 0;
}

void leftNormalOfSegment(const double p0[2], const double p1[2], double b[2])
{
    double d[2] = {p1[0] - p0[0], p1[1] - p0[1]};
    makeUnit2(d);
    b[0] = -d[1], b[1] = d[0];
}

} // namespace

// ---- polylines and outlines ----

int roadPolylineAddNode(tRoadPolyline *polyline, const tRoadPolylineNode *node)
{
    return appendNode(polyline->nodes, polyline->count, *node);
}

int roadPolylineDeleteNode(tRoadPolyline *polyline, int index)
{
    if (!polyline->nodes || polyline->count <= 0 || index < 0) return polyline->count;
    const int n = polyline->count;
    // An index past the end deletes the last node, whereas a negative one changes nothing.
    if (index > n - 1) index = n - 1;
    std::memmove(polyline->nodes + index, polyline->nodes + index + 1,
                 sizeof(tRoadPolylineNode) * (n - 1 - index));
    // The count is lowered before the shrink, so if that fails the record stays valid with a spare
    // element behind its nodes.
    polyline->count = n - 1;
    if (polyline->count == 0) {
        std::free(polyline->nodes);
        polyline->nodes = nullptr;
    } else if (tRoadPolylineNode *shrunk = resizeNodes(polyline->nodes, polyline->count)) {
        polyline->nodes = shrunk;
    }
    return polyline->count;
}

int roadPolylineReduce(tRoadPolyline *polyline, double tolerance)
{
    tRoadPolylineNode *p = polyline->nodes;
    const int n = p ? polyline->count : 0;
    if (n <= 0) return n;
    int kept = 0;
    auto append = [&](const tRoadPolylineNode &node) {
        // This holds for the end nodes as well: a second node flagged MERGE can replace the first.
        // The distance is taken in x/y only, and a predecessor flagged KEEP is never overwritten.
        if ((node.flags & ROAD_PLNODE_MERGE) && kept > 0 && !(p[kept - 1].flags & ROAD_PLNODE_KEEP) &&
            std::hypot(node.x - p[kept - 1].x, node.y - p[kept - 1].y) < 0.499999999) {
            p[kept - 1] = node; // replaces a kept predecessor that lies too close
            return;
        }
        p[kept++] = node;
    };
    // The anchor is read from the input: writing never passes it.
    double anchor[3];
    auto setAnchor = [&](const tRoadPolylineNode &node) {
        anchor[0] = node.x, anchor[1] = node.y, anchor[2] = node.z;
    };
    const int head = n < 2 ? n : 2;
    for (int i = 0; i < head; i++) {
        const tRoadPolylineNode node = p[i];
        append(node);
        setAnchor(node);
    }
    int anchorIndex = head - 1, run = 1;
    for (int i = 2; i < n; i++) {
        const tRoadPolylineNode node = p[i];
        // The last two nodes go to append whatever their shape, as the first two did above;
        // between them a node passes by its KEEP flag or by the test below.
        bool keep = i >= n - 2 || (node.flags & ROAD_PLNODE_KEEP);
        // run equals i − anchorIndex. At 1 no node has been skipped since the anchor, so there is
        // nothing to test and the node is passed over.
        if (!keep && run >= 2) {
            double u[3] = {node.x - anchor[0], node.y - anchor[1], node.z - anchor[2]};
            const double len = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
            const double f = len > Eps ? 1 / len : len;
            for (double &c : u) c *= f;
            // Compaction happens in place, but kept never exceeds anchorIndex + 1, so the skipped
            // nodes read here still hold their input values. They are scanned again for each
            // further node, so a long straight run costs quadratic time.
            for (int j = anchorIndex + 1; j < i && !keep; j++) {
                const double e[3] = {p[j].x - anchor[0], p[j].y - anchor[1], p[j].z - anchor[2]};
                const double eu = e[0] * u[0] + e[1] * u[1] + e[2] * u[2];
                // Squared distance of a skipped node from the line anchor → node, by Pythagoras
                // and without a root. With the anchor at the origin, a skipped (5, 1, 0) and the
                // node (10, 0, 0) it is 26 − 25 = 1; a tolerance of 0.5 is exceeded and the
                // current node is kept, not the skipped one.
                keep = e[0] * e[0] + e[1] * e[1] + e[2] * e[2] - eu * eu > tolerance * tolerance;
            }
        }
        if (keep) {
            append(node);
            setAnchor(node);
            anchorIndex = i;
            run = 1;
        } else {
            run++;
        }
    }
    // If shrinking fails the old, longer array stays in place, and the new count still describes
    // it correctly.
    if (tRoadPolylineNode *shrunk = resizeNodes(p, kept)) polyline->nodes = shrunk;
    polyline->count = kept;
    return kept;
}

void roadClearOutline(tRoadOutline *outline)
{
    if (!outline) return;
    std::free(outline->aux);
    outline->aux = nullptr;
    // The node arrays go before the array of parts that holds their pointers. Pointers and counts
    // are reset, so clearing twice is harmless; the outline record itself stays with the caller.
    for (int i = 0; outline->parts && i < outline->nParts; i++) std::free(outline->parts[i].nodes);
    std::free(outline->parts);
    outline->parts = nullptr;
    outline->nParts = 0;
    outline->counter = 0;
}

int roadXYWithinPolyline(const double point[2], int mode, const tRoadPolyline *polyline)
{
    if (!polyline || !polyline->nodes || polyline->count <= 0) return 0;
    const tRoadPolylineNode *p = polyline->nodes;
    const int n = polyline->count;
    const double x = point[0], y = point[1];
    bool inside = false;
    // j trails i by one and starts at the last node, so the polyline is treated as closed whether
    // or not its first node is repeated.
    for (int i = 0, j = n - 1; i < n; j = i++) {
        if ((y < p[i].y) != (y < p[j].y) &&
            p[i].x + (p[j].x - p[i].x) * (y - p[i].y) / (p[j].y - p[i].y) > x)
            inside = !inside;
    }
    // Mode 1 adds the border to the inside and mode 2 takes it away; any other mode leaves border
    // points to the parity count. The next two returns skip the edge walk where it could not alter
    // the answer.
    if (mode != 1 && mode != 2) return inside ? 1 : 0;
    if (mode == 1 && inside) return 1;
    if (mode == 2 && !inside) return 0;
    bool on = false;
    for (int i = 0, j = n - 1; i < n && !on; j = i++) on = onEdge(x, y, p[j].x, p[j].y, p[i].x, p[i].y);
    return mode == 1 ? (on ? 1 : 0) : (on ? 0 : 1);
}

int roadXYWithinOutline(const tRoadOutline *outline, const double point[2])
{
    return withinOutline(outline, point);
}

int roadXYWithinRoadOutline(const tRoadRoadOutline *outline, const double point[2])
{
    return withinOutline(outline, point);
}

int roadPolylineXYAtNodeId(const tRoadPolyline *polyline, int index, const double point[2],
                           double halfWidth, double st[2], double *segLength, double dir[2],
                           double lateral[2])
{
    if (!polyline || !polyline->nodes || index < 0 || index >= polyline->count - 1) return -1;
    const tRoadPolylineNode *p = polyline->nodes;
    const int n = polyline->count;
    auto xy = [p](int i, double out[2]) { out[0] = p[i].x, out[1] = p[i].y; };
    tSegment g;
    xy(index, g.P0);
    xy(index + 1, g.P1);
    // lateral direction at a node: the corner bisector inside, the segment's normal at the ends
    auto lateralAt = [&](int i, double b[2]) {
        double a[2], c[2], m[2];
        if (i == 0 || i == n - 1) {
            xy(i == 0 ? 0 : n - 2, a);
            xy(i == 0 ? 1 : n - 1, c);
            leftNormalOfSegment(a, c, b);
            return true;
        }
        xy(i - 1, a);
        xy(i, m);
        xy(i + 1, c);
        double scale;
        // A null corner flag keeps the direction on the left side even at sharp corners.
        // Coincident neighbours or a reversal give -1, which makes the whole query fail; straight
        // on gives 1 and is accepted.
        return roadCalcBisetrix(a, m, c, b, &scale, nullptr) >= 0;
    };
    if (!lateralAt(index, g.b0) || !lateralAt(index + 1, g.b1)) return -1;
    double d[2] = {g.P1[0] - g.P0[0], g.P1[1] - g.P0[1]}, dNext[2];
    g.length = std::hypot(d[0], d[1]);
    makeUnit2(d);
    if (index + 2 < n) {
        double q[2];
        xy(index + 2, q);
        dNext[0] = q[0] - g.P1[0], dNext[1] = q[1] - g.P1[1];
        makeUnit2(dNext);
    } else {
        // The last segment has no successor, so its own direction stands in.
        dNext[0] = d[0], dNext[1] = d[1];
    }
    g.k0 = 1 / cross2(d, g.b0);
    // The bisector makes equal angles with both segments, so the next direction gives the same
    // scale as this one would. At a 90° corner it is 1 / 0.7071 = 1.414.
    g.k1 = 1 / cross2(dNext, g.b1);
    if (segLength) *segLength = g.length;
    const double len = g.length;
    // Both ends are included, so a node on the line belongs to both neighbouring segments and the
    // caller's search order decides between them.
    auto onSegment = [len](double m) { return m >= -Eps && m <= len + Eps; };
    return segmentXY2ST(g, point, halfWidth, onSegment, st, dir, lateral);
}

int roadPolylineGetXYOnPolyline(const tRoadPolyline *polyline, const double point[2], int side,
                                double halfWidth, double xy[2])
{
    if (!polyline || polyline->count < 2 || side < -1 || side > 2) return -1;
    for (int i = 0; i + 1 < polyline->count; i++) {
        double st[2], len, d[2];
        if (roadPolylineXYAtNodeId(polyline, i, point, halfWidth, st, &len, d, nullptr) != 0)
            continue;
        // Side 0 takes points on the left and side 1 those on the right, both including the line
        // itself; −1 and 2 take either side. The first segment that accepts the point wins, even
        // if a later one is nearer.
        if ((side == 0 && st[1] < -Eps) || (side == 1 && st[1] > Eps)) continue;
        // This is the point at s on the segment, which near an oblique corner differs from the
        // perpendicular foot: in the example of segmentXY2ST, (4, 2) gives (5, 0).
        xy[0] = polyline->nodes[i].x + st[0] * d[0];
        xy[1] = polyline->nodes[i].y + st[0] * d[1];
        return 0;
    }
    return -1;
}

int roadRoadPolylineAddNode(tRoadRoadPolyline *polyline, const tRoadRoadPolylineNode *node)
{
    return appendNode(polyline->nodes, polyline->count, *node);
}

int roadRoadPolylineAddNodeByXYZ(tRoadRoadPolyline *polyline, const double xyz[3])
{
    const tRoadRoadPolylineNode node = {xyz[0], xyz[1], xyz[2], -1};
    return roadRoadPolylineAddNode(polyline, &node);
}

int roadRoadPolylineAppendPolyline(tRoadRoadPolyline *dst, const tRoadRoadPolyline *src)
{
    if (!dst->nodes) dst->count = 0;
    if (!src || !src->nodes || src->count <= 0) return dst->count;
    // One resize serves the whole source. src->nodes is read after it, so src and dst must be
    // different polylines.
    tRoadRoadPolylineNode *grown = resizeNodes(dst->nodes, dst->count + src->count);
    if (!grown) return dst->count;
    std::memcpy(grown + dst->count, src->nodes, sizeof(tRoadRoadPolylineNode) * src->count);
    dst->nodes = grown;
    dst->count += src->count;
    return dst->count;
}

// ---- polygonal reference lines ----

int roadPolygonalRefLineAddNode(tRoadPolygonalRefLine *line, const double xyz[3])
{
    if (!line->nodes || line->count >= line->capacity) {
        // Capacity doubles until it exceeds count: 2 nodes in a capacity of 2 lead to 4. Growth
        // may move the array, so pointers to nodes do not survive an addition.
        int capacity = line->capacity > 0 ? line->capacity : 2;
        while (capacity <= line->count) capacity *= 2;
        auto *grown = static_cast<tRoadPolygonalRefLineNode *>(roadMemRecalloc(
            line->nodes, line->count, capacity, int(sizeof(tRoadPolygonalRefLineNode))));
        if (!grown) return -4;
        line->nodes = grown;
        line->capacity = capacity;
    }
    tRoadPolygonalRefLineNode &node = line->nodes[line->count];
    // The values after the coordinates are placeholders until roadPolygonalRefLineUpdate computes
    // them; the s/t mappings need that call after the last node has been added.
    node = {xyz[0], xyz[1], xyz[2], 0, 0, -1, -1, -1, -1};
    return ++line->count;
}

int roadPolygonalRefLineUpdate(tRoadPolygonalRefLine *line, double s0, const double startDir[2],
                               const double endDir[2])
{
    // A return of -1 further down leaves the nodes partly rewritten, so the line is fit for the
    // mappings only after a return of 0.
    if (!line->nodes || line->count < 2) return -1;
    tRoadPolygonalRefLineNode *p = line->nodes;
    const int n = line->count;
    line->closed = 0;
    // Height is not compared, yet it is copied too, so a closed line ends exactly where it starts.
    // Two coincident nodes enclose no segment and are refused.
    if (std::fabs(p[0].x - p[n - 1].x) < 0.001 && std::fabs(p[0].y - p[n - 1].y) < 0.001) {
        line->closed = 1;
        p[n - 1].x = p[0].x, p[n - 1].y = p[0].y, p[n - 1].z = p[0].z;
        if (n == 2) return -1;
    }
    auto xy = [p](int i, double out[2]) { out[0] = p[i].x, out[1] = p[i].y; };
    auto bisector = [&](int a, int b, int c) {
        double pa[2], pb[2], pc[2], dir[2], scale;
        xy(a, pa), xy(b, pb), xy(c, pc);
        if (roadCalcBisetrix(pa, pb, pc, dir, &scale, nullptr) < 0) return false;
        p[b].bx = dir[0], p[b].by = dir[1];
        return true;
    };
    auto leftNormal = [&](int from, int to, int at) { // not yet normalised
        p[at].bx = -(p[to].y - p[from].y);
        p[at].by = p[to].x - p[from].x;
    };
    line->length = 0;
    for (int i = 0; i + 1 < n; i++) {
        p[i].s = i == 0 ? s0 : p[i - 1].sNext;
        p[i].segLength = std::hypot(p[i + 1].x - p[i].x, p[i + 1].y - p[i].y);
        // Written as a negation so that a length that is not a number is refused as well.
        if (!(p[i].segLength > Eps)) return -1;
        p[i].sNext = p[i].s + p[i].segLength;
        if (i == 0) {
            if (line->closed) {
                // Node n − 1 repeats node 0, so the node before the start is n − 2. A closed line
                // ignores startDir and endDir.
                if (!bisector(n - 2, 0, 1)) return -1;
            } else if (startDir) {
                // startDir is the lateral direction itself, not the heading of the line; its
                // length does not matter, as the last loop normalises it.
                p[0].bx = startDir[0], p[0].by = startDir[1];
            } else {
                leftNormal(0, 1, 0);
            }
        } else if (!bisector(i - 1, i, i + 1)) {
            return -1; // coincident neighbours or a reversal
        }
    }
    tRoadPolygonalRefLineNode &last = p[n - 1];
    last.segLength = 0;
    last.s = last.sNext = p[n - 2].sNext;
    if (line->closed) {
        last.bx = p[0].bx, last.by = p[0].by;
    } else if (endDir) {
        last.bx = endDir[0], last.by = endDir[1];
    } else {
        leftNormal(n - 2, n - 1, n - 1);
    }
    // The length leaves out the start value: s0 = 100 with segments of 3 and 4 gives s = 100, 103,
    // 107 and a length of 7.
    line->length = last.s - s0;
    for (int i = 0; i < n; i++) {
        double b[2] = {p[i].bx, p[i].by};
        makeUnit2(b);
        p[i].bx = b[0], p[i].by = b[1];
        const int seg = i < n - 1 ? i : n - 2;
        double d[2] = {p[seg + 1].x - p[seg].x, p[seg + 1].y - p[seg].y};
        makeUnit2(d);
        const double c = cross2(d, b);
        if (!(std::fabs(c) > Eps)) return -1; // a lateral direction along the line
        // k takes the sign of c, so with a lateral direction given to the right, k · b still
        // points left and positive t stays on the left.
        p[i].k = 1 / c;
    }
    return 0;
}

int roadPolygonalRefLineST2XY(const tRoadPolygonalRefLine *line, const double st[2], int *hint,
                              double xy[2], double dir[2], double lateral[2])
{
    if (!line->nodes || line->count < 2) return -1;
    const tRoadPolygonalRefLineNode *p = line->nodes;
    const int n = line->count;
    const double s = st[0], t = st[1];
    auto holds = [&](int i) { return s >= p[i].s - Eps && s <= p[i].sNext + Eps; };
    int seg = -1;
    // The two ends are matched before any search, whatever the hint says.
    if (std::fabs(s - p[0].s) <= Eps) {
        seg = 0;
    } else if (std::fabs(s - p[n - 1].s) <= Eps) {
        seg = n - 2;
    } else {
        // The search runs from the hinted segment to the end and then from the start up to the
        // hint, so a caller moving slowly along the line finds its segment at once.
        const int start = hint && *hint >= 0 && *hint < n ? *hint : 0;
        for (int i = start; i < n - 1 && seg < 0; i++)
            if (holds(i)) seg = i;
        for (int i = 0; hint && i < start && seg < 0; i++)
            if (holds(i)) seg = i;
    }
    if (seg < 0) return -1;
    const tRoadPolygonalRefLineNode &a = p[seg], &b = p[seg + 1];
    const double f = (s - a.s) / a.segLength;
    // Blends the two offset end points, the inverse of segmentXY2ST: in its example s = 5, t = 2
    // gives f = 0.5 between (0, 2) and (8, 2), that is (4, 2) again.
    xy[0] = (1 - f) * (a.x + a.k * t * a.bx) + f * (b.x + b.k * t * b.bx);
    xy[1] = (1 - f) * (a.y + a.k * t * a.by) + f * (b.y + b.k * t * b.by);
    if (dir) {
        dir[0] = b.x - a.x, dir[1] = b.y - a.y;
        makeUnit2(dir);
    }
    if (lateral) {
        lateral[0] = (1 - f) * a.bx + f * b.bx;
        lateral[1] = (1 - f) * a.by + f * b.by;
        makeUnit2(lateral);
    }
    if (hint) *hint = seg;
    return 0;
}

int roadPolygonalRefLineXYAtNodeId(const tRoadPolygonalRefLine *line, int index,
                                   const double point[2], double halfWidth, double st[2],
                                   double dir[2], double lateral[2])
{
    if (!line->nodes || index < 0 || index >= line->count - 1) return -1;
    const tRoadPolygonalRefLineNode &a = line->nodes[index], &b = line->nodes[index + 1];
    const tSegment g = {{a.x, a.y}, {b.x, b.y}, {a.bx, a.by}, {b.bx, b.by}, a.k, b.k, a.segLength};
    double local[2];
    const double len = a.segLength;
    // The ends are excluded here, so a point on a node is left to the quadrilateral test.
    auto inside = [len](double m) { return m > 0 && m < len - Eps; };
    const int r = segmentXY2ST(g, point, halfWidth, inside, local, dir, lateral);
    if (r != 0) return r;
    // The segment's own s is added to the local one; st stays untouched when the point is refused.
    st[0] = a.s + local[0];
    st[1] = local[1];
    return 0;
}

int roadPolygonalRefLineXYZ2ST(const tRoadPolygonalRefLine *line, int *hint,
                               const double point[2], double halfWidth, double st[2],
                               double dir[2], double lateral[2])
{
    const int last = line->count - 2; // the last segment
    if (!line->nodes || last < 0) return -1;
    auto attempt = [&](int i) {
        if (roadPolygonalRefLineXYAtNodeId(line, i, point, halfWidth, st, dir, lateral) != 0)
            return false;
        if (hint) *hint = i;
        return true;
    };
    if (hint && *hint >= 0 && *hint <= last) {
        const int h = *hint;
        if (attempt(h)) return 0;
        // After the hinted segment come its successor and its predecessor, wrapping round on a
        // closed line. Where segments overlap at the inside of a corner, this order keeps a moving
        // point on its current segment.
        if (h < last ? attempt(h + 1) : (line->closed && attempt(0))) return 0;
        if (h > 0 ? attempt(h - 1) : (line->closed && attempt(last))) return 0;
    } else if (hint) {
        // An unusable hint tries both ends of the line first. The full scan below follows any
        // miss, and the hint changes only on success.
        if (attempt(0) || attempt(last)) return 0;
    }
    for (int i = 0; i <= last; i++)
        if (attempt(i)) return 0;
    return -1;
}

// ---- planar operations ----

int roadCalcBisetrix(const double p0[2], const double p1[2], const double p2[2], double dir[2],
                     double *scale, int *cornerFlag)
{
    double u1[2] = {p1[0] - p0[0], p1[1] - p0[1]}, u2[2] = {p2[0] - p1[0], p2[1] - p1[1]};
    if (std::hypot(u1[0], u1[1]) <= Eps || std::hypot(u2[0], u2[1]) <= Eps) return -1;
    makeUnit2(u1);
    makeUnit2(u2);
    const double dot = u1[0] * u2[0] + u1[1] * u2[1];
    // Within 1e-8 of 1 the turn is below about 0.00014 rad; the left normal of the first segment
    // is then used. The result 1 is a success too, so callers test for a negative value.
    if (std::fabs(dot - 1) <= 1e-8) { // straight on
        dir[0] = -u1[1], dir[1] = u1[0];
        *scale = 1;
        if (cornerFlag) *cornerFlag = 1;
        return 1;
    }
    // The two unit vectors would cancel, leaving no direction to bisect. The outputs are not
    // written.
    if (std::fabs(dot + 1) <= 1e-8) return -1; // the line turns back on itself
    double b[2] = {u1[0] + u2[0], u1[1] + u2[1]};
    makeUnit2(b);
    const double u1u1 = u1[0] * u1[0] + u1[1] * u1[1];
    // The sum of the unit vectors runs along the corner, and its left normal is the lateral
    // direction. The scale is 1 / cos of half the turn: for (1, 0) then (0, 1), dir is (−0.707,
    // 0.707) and scale 1.414, so dir · scale = (−1, 1) lies at distance 1 from both lines.
    dir[0] = -b[1], dir[1] = b[0];
    *scale = u1u1 / (u1[0] * b[0] + u1[1] * b[1]);
    if (cornerFlag) {
        *cornerFlag = 1;
        if (std::fabs(*scale) >= 1.414213561373095) { // a turn of 90° or sharper
            // The scale grows without bound towards a reversal, so callers that pass a flag
            // receive the direction along the corner with 1 / sin of half the turn. At a turn of
            // 120° that is 1.155 instead of 2; it is negative for a right turn.
            dir[0] = b[0], dir[1] = b[1];
            *cornerFlag = -1;
            *scale = u1u1 / cross2(u1, b);
        }
    }
    return 0;
}

double roadGet2DCurvature(const tRoadCubicPoly *xPoly, const tRoadCubicPoly *yPoly, double s)
{
    const double x1 = roadCubicPolyDeriv(*xPoly, s), y1 = roadCubicPolyDeriv(*yPoly, s);
    const double x2 = roadCubicPolyDeriv2(*xPoly, s), y2 = roadCubicPolyDeriv2(*yPoly, s);
    // A vanishing first derivative would divide by zero and a vanishing second one means no bend;
    // both give 0.
    if (std::fabs(x1) <= Eps && std::fabs(y1) <= Eps) return 0;
    if (std::fabs(x2) <= Eps && std::fabs(y2) <= Eps) return 0;
    const double v2 = x1 * x1 + y1 * y1;
    // Positive where the curve bends left. Dividing by the cube of the speed makes the result
    // independent of how s is scaled, so s need not be arc length.
    return (x1 * y2 - y1 * x2) / (v2 * std::sqrt(v2));
}

int roadEstimateStraight(int n, const double *points, double *intercept, double *slope)
{
    if (n <= 0 || !points || !intercept || !slope) return -1;
    double mx = 0, my = 0;
    for (int i = 0; i < n; i++) mx += points[2 * i], my += points[2 * i + 1];
    mx /= n, my /= n;
    double sxy = 0, sxx = 0;
    for (int i = 0; i < n; i++) {
        // Deviations from the mean keep the sums small when coordinates are large. For (0, 1) and
        // (2, 5) the means are 1 and 3, sxy = 4 and sxx = 2, giving slope 2 and intercept 1.
        const double dx = points[2 * i] - mx;
        sxy += dx * (points[2 * i + 1] - my);
        sxx += dx * dx;
    }
    // A single point ends here as well, with both outputs untouched.
    if (!(sxx > 0)) return -1; // one x for all points: no slope
    *slope = sxy / sxx;
    *intercept = my - *slope * mx;
    return 0;
}

void roadBBoxFromPoints2D(double xa, double xb, double ya, double yb, double min[2],
                          double max[2])
{
    // The two values of a pair may come in either order; if one is not a number, fmin and fmax
    // return the other.
    min[0] = std::fmin(xa, xb), min[1] = std::fmin(ya, yb);
    max[0] = std::fmax(xa, xb), max[1] = std::fmax(ya, yb);
}

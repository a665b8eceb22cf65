// Road Standard junctions: the surface of bicubic Bezier patches built from the arms (a main
// patch that joins the two main arms like a short piece of road, one side patch per further
// arm attached to a side of another patch), their validity, the outline of mouths and borders,
// the automatic repair of folded side patches and the patch queries of the arm API. One thread
// per instance; the queries allocate nothing.
#include "road/network/RoadJunction.h"

#include "core/num/Vec3.h"
#include "road/core/Road.h"
#include "road/network/RoadEvalJunction.h"
#include "road/geometry/RoadGeometry.h"
#include "road/network/RoadJunction_Internal.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLink.h"
#include "road/geometry/RoadPolynom.h"
#include "road/geometry/RoadRefLine.h"
#include "road/geometry/RoadSpline.h"
#include "road/geometry/RoadSupportPoint2D.h"

#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <cstring>

using namespace roadJunc;

// ---- control net, coefficients, validity ----

namespace {

// Control value P(i, j) of coordinate c.
double &cp(tRoadBPM *p, int i, int j, int c)
{
    // Each corner has two slots, one in the mouth or inner edge and one in a side edge. The tests
    // on j come first, so a corner is read from and written to mouth or inner; side0[c][0] and
    // side0[c][3] are not reached from here. Code that fills the edges has to give both slots the
    // same point.
    if (j == 0) return p->mouth[c][i];
    if (j == 3) return p->inner[c][i];
    if (i == 0) return p->side0[c][j];
    if (i == 3) return p->side1[c][j];
    // The four interior values are stored with i running fastest: P(1,1), P(2,1), P(1,2), P(2,2)
    // are slots 0 to 3.
    return p->interior[c][(i - 1) + 2 * (j - 1)];
}
double cpv(const tRoadBPM *p, int i, int j, int c)
{
    // The cast exists to share the slot lookup with cp; the value is copied out and nothing is
    // written.
    return cp(const_cast<tRoadBPM *>(p), i, j, c);
}

// Bernstein to power basis, highest power first: row 0 gives the cubic coefficient, row 3 the
// constant. The matrix is symmetric, so it can be used unchanged from both sides of the control
// net.
const double BezierM[4][4] = {{-1, 3, -3, 1}, {3, -6, 3, 0}, {-3, 3, 0, 0}, {1, 0, 0, 0}};

double binom(int n, int k)
{
    // Covers n from 0 to 5, enough for the degree 5 products in isValidBPM. There is no range
    // check on n or k.
    static const double T[6][6] = {{1}, {1, 1}, {1, 2, 1}, {1, 3, 3, 1}, {1, 4, 6, 4, 1}, {1, 5, 10, 10, 5, 1}};
    return T[n][k];
}

// An edge (3 × 4 control values) as cubic Bezier from end values and slopes per coordinate.
void edgeFrom(double e[3][4], const double p0[3], const double p1[3], const double m0[3], const double m1[3])
{
    for (int c = 0; c < 3; c++) roadGet1DCubicBezier(p0[c], p1[c], m0[c], m1[c], e[c]);
}

// Swapping the control values mirrors the parameter, f(t) becomes f(1 - t), while the curve keeps
// its shape.
void reverse4(double e[4])
{
    std::swap(e[0], e[3]);
    std::swap(e[1], e[2]);
}

void rotate2(double v[2], double a)
{
    // A negligible angle leaves the vector bit for bit as it was, so unturned sides pick up no
    // rounding.
    if (std::fabs(a) <= Eps) return;
    const double c = std::cos(a), s = std::sin(a), x = v[0];
    v[0] = x * c - v[1] * s;
    v[1] = x * s + v[1] * c;
}

} // namespace

// Computes M·G·Mᵀ for one coordinate in two passes. coef[c][4i + j] belongs to u^(3-i)·v^(3-j), so
// coef[c][15] is the corner P(0,0). Any later change to a control value needs another call,
// because the coefficients do not follow by themselves.
void setBPMInterpolationMatrix(tRoadBPM *p, int c)
{
    double G[4][4], T[4][4];
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) G[i][j] = cpv(p, i, j, c);
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            double s = 0;
            for (int k = 0; k < 4; k++) s += BezierM[i][k] * G[k][j];
            T[i][j] = s;
        }
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            double s = 0;
            // BezierM[j][k] stands for the transposed factor: k runs over the v index of the net
            // here.
            for (int k = 0; k < 4; k++) s += T[i][k] * BezierM[j][k];
            p->coef[c][4 * i + j] = s;
        }
    // The bounds are set once y is converted. Both builders convert x first, so x and y are
    // complete at this point; keep that order.
    if (c == 1) roadBPMSetBounds(p);
}

// Tests the sign of the surface's x/y Jacobian without sampling. dv × du is a polynomial of degree
// 5 in u and in v; if none of its 36 Bernstein coefficients is positive, it is positive nowhere on
// the patch. The test is sufficient but not necessary: a patch can be rejected although it does
// not fold. Heights play no part.
int isValidBPM(const tRoadBPM *p)
{
    // First differences of the net: du has degree 2 in u and 3 in v, dv degree 3 in u and 2 in v.
    // The derivative factor 3 is left out of both, which scales the result but not its sign.
    double du[3][4][2], dv[4][3][2];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 4; j++)
            for (int c = 0; c < 2; c++) du[i][j][c] = cpv(p, i + 1, j, c) - cpv(p, i, j, c);
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 3; j++)
            for (int c = 0; c < 2; c++) dv[i][j][c] = cpv(p, i, j + 1, c) - cpv(p, i, j, c);
    for (int k = 0; k <= 5; k++)
        for (int l = 0; l <= 5; l++) {
            double sum = 0;
            for (int i = 0; i <= 3; i++) {
                const int i2 = k - i;
                if (i2 < 0 || i2 > 2) continue;
                for (int j = 0; j <= 2; j++) {
                    const int j2 = l - j;
                    if (j2 < 0 || j2 > 3) continue;
                    // The product rule for Bernstein polynomials. For each k and l the weights sum
                    // to 1, so a flat unit square with evenly spaced control points gives -1/9 for
                    // all coefficients and passes.
                    const double w = binom(3, i) * binom(2, i2) / binom(5, k) * binom(2, j) * binom(3, j2) / binom(5, l);
                    sum += w * cross2(dv[i][j], du[i2][j2]);
                }
            }
            // Coefficients inside the 6 × 6 grid are held to a tolerance ten times tighter than
            // those on its rim. Zero passes in both cases.
            const bool rim = k == 0 || k == 5 || l == 0 || l == 5;
            if ((rim ? sum : 10 * sum) > Eps) return 0;
        }
    return 1;
}

// The curve is in power basis, lowest power first, over 0..1: its start is q[0] and its end the
// sum of the four coefficients. Each coordinate is compared on its own against Eps.
int checkCurve(const double curve[2][4], const double start[2], const double end[2])
{
    for (int c = 0; c < 2; c++) {
        const double *q = curve[c];
        if (std::fabs(q[0] - start[c]) > Eps || std::fabs(q[0] + q[1] + q[2] + q[3] - end[c]) > Eps) return 0;
    }
    return 1;
}

// Replaces a curve by its part between parameters a and b, stretched to 0..1 again. For p(s) = s³
// cut to 0.5..1, d is 0.5 and q gets 0.125, 0.375, 0.375, 0.125, which starts at 0.125 and ends at
// 1. The bounds are not clamped, so values outside 0..1 extend the curve along its polynomial.
void cutBezier3D(double x[4], double y[4], double z[4], double a, double b)
{
    for (double *B : {x, y, z}) {
        tRoadCubicPoly p;
        roadBezier2Poly(B, &p);
        // q(s) = p(a + (b - a)·s)
        const double d = b - a;
        tRoadCubicPoly q;
        q.a = roadCubicPolyCalc(p, a);
        q.b = roadCubicPolyDeriv(p, a) * d;
        q.c = (p.c + 3 * p.d * a) * d * d;
        q.d = p.d * d * d * d;
        roadPoly2Bezier(&q, B);
    }
}

// Releases what the patch owns but not the patch, which also suits a patch embedded in a junction.
// Both pointers are reset, so a second call does nothing.
void roadClearBPMBuffers(tRoadBPM *p)
{
    if (!p) return;
    free(p->seq);
    free(p->centreLine);
    p->seq = nullptr;
    p->centreLine = nullptr;
}

// For patches allocated on the heap, as those of the arms are. The main patch is a member of the
// junction and must not be passed here.
void roadFreeBPM(tRoadBPM **p)
{
    if (!p || !*p) return;
    roadClearBPMBuffers(*p);
    free(*p);
    *p = nullptr;
}

void roadSimpleJunctionCleanUpBPMs(tRoadInst *, tRoadJunctionPriv *j)
{
    for (int i = 0; i < j->armCapacity; i++)
        if (j->arms && j->arms[i]) roadFreeBPM(&j->arms[i]->bpm);
    // The main patch stays in place and is marked as not built. The states of valid are -1 for not
    // built, 0 for rejected by isValidBPM or not finished, and 1 for valid.
    j->mainPatch.valid = -1;
}

// The two main arms share the junction's main patch unless one still has a patch of its own. A
// side arm without a patch gives null, so callers have to check.
tRoadBPM *roadJunctionArmPatch(tRoadJunctionPriv *j, tRoadJunctionArmPriv *a)
{
    if (!j || !a || j->type != RJT_Simple) return nullptr;
    if (a == j->mainArm1 || a == j->mainArm2) return a->bpm ? a->bpm : &j->mainPatch;
    return a->bpm;
}

// Passes the patch state through, so a main arm can also yield -1 while the main patch is not
// built. An unknown arm and a side arm without a patch both give 0.
int roadJunctionArmBPMIsValid(tRoadInst *road, int armId)
{
    tRoadJunctionArmPriv *a = roadJunctionArmOf(road, armId);
    tRoadJunctionPriv *j = roadJunctionOfArm(road, a);
    if (!a || !j) return 0;
    if (a->bpm) return a->bpm->valid;
    if (a == j->mainArm1 || a == j->mainArm2) return j->mainPatch.valid;
    return 0;
}

// ---- the cross-section of a link at an arm ----

namespace {

struct tArmCut {
    double E[2][3];  // carriageway edge points: [0] the patch's u = 0 corner, [1] the other
    double T[2][3];  // unit 3D tangents of the edges, into the junction
    // Q and QT are filled for the main patch (mainStyle) and stay uninitialised for side patches.
    double Q[2][3];  // third points: [0] nearer the u = 0 corner
    double QT[2][3]; // their unit tangents, into the junction
    double dzdt[2];  // crossfall at the edges
    double t[2];     // t of the edges
    double centre[3], centreT[3], dir[2]; // reference point (t = 0), its tangent, direction
    double sign;     // -1 at a start node (into the junction is against s), 1 at an end node
};

// The link node of the link at arm a that belongs to junction j and arm a: 0, 1, or -1.
int nodeAt(const tRoadLinkRec *l, const tRoadJunctionPriv *j, const tRoadJunctionArmPriv *a)
{
    // The arm id is compared as well because both ends of a link may lie at the same junction.
    for (int k = 0; k < 2; k++)
        if (l->node[k].juncId == j->objId && l->node[k].armId == a->objId) return k;
    return -1;
}

void propToCut(const tRoadLinkProperty &p, double sign, double xyz[3], double t[3])
{
    xyz[0] = p.x, xyz[1] = p.y, xyz[2] = p.z;
    // The link's tangent follows its own s. The sign turns it to point into the junction,
    // whichever end of the link lies there.
    for (int c = 0; c < 3; c++) t[c] = sign * p.tangent[c];
}

// rightFirst: the u = 0 corner lies on the right border.
bool armCut(tRoadInst *road, const tRoadJunctionPriv *j, const tRoadJunctionArmPriv *a, bool mainStyle, bool isArm2,
            tArmCut *cut)
{
    // Fails without a link, without a matching node, or when a border or centre query fails. The
    // cut may then be partly filled, so callers must drop it on false.
    const tRoadLinkRec *l = armLink(road, a);
    if (!l) return false;
    const int node = nodeAt(l, j, a);
    if (node < 0) return false;
    const double s = l->node[node].s, sign = node == 0 ? -1 : 1;
    // The u = 0 corner: mainArm1 and side arms right at a start node, left at an end node;
    // mainArm2 the other way round.
    const bool rightFirst = isArm2 ? node == 1 : node == 0;
    tRoadLinkProperty pr, pl;
    if (roadLinkGetEdgeProperty(road, l, s, ROAD_BORDER_RIGHT, &pr) != 0 ||
        roadLinkGetEdgeProperty(road, l, s, ROAD_BORDER_LEFT, &pl) != 0)
        return false;
    const tRoadLinkProperty &p0 = rightFirst ? pr : pl, &p1 = rightFirst ? pl : pr;
    propToCut(p0, sign, cut->E[0], cut->T[0]);
    propToCut(p1, sign, cut->E[1], cut->T[1]);
    cut->dzdt[0] = p0.dzdt, cut->dzdt[1] = p1.dzdt;
    cut->t[0] = p0.t, cut->t[1] = p1.t;
    if (mainStyle) {
        for (int k = 0; k < 2; k++) {
            // The points at one and two thirds of the width: edges at t = -3 and t = 3 give -1 and
            // 1.
            const double t = cut->t[0] + (k + 1) * (cut->t[1] - cut->t[0]) / 3;
            tRoadLinkProperty q;
            if (roadLinkGetProperty(road, l, s, t, &q) != 0) return false;
            propToCut(q, sign, cut->Q[k], cut->QT[k]);
        }
    }
    tRoadLinkProperty c;
    // The reference point is taken at t = 0 even if the carriageway does not lie evenly around it.
    if (roadLinkGetProperty(road, l, s, 0, &c) != 0) return false;
    propToCut(c, sign, cut->centre, cut->centreT);
    cut->dir[0] = sign * c.dir[0], cut->dir[1] = sign * c.dir[1];
    cut->sign = sign;
    return true;
}

// The mouth (or, for mainArm2, the inner edge) across an arm from corner 0 to corner 1. Along the
// edge u maps t linearly from t0 to t1, so z rises by the crossfall times t1 - t0 per unit of u:
// the horizontal width, with the sign of the direction (a link's cross-section in one plane
// gives a straight edge in that plane).
void crossEdge(const tArmCut &c, double e[3][4])
{
    double m0[3], m1[3];
    for (int k = 0; k < 2; k++) m0[k] = m1[k] = c.E[1][k] - c.E[0][k];
    // The x/y slope is the plain chord, and z is replaced by the crossfall. A crossfall of 0.02
    // between t = -3.5 and 3.5 gives a rise of 0.14 over u; with the corners swapped, t1 - t0 is
    // -7 and the rise becomes -0.14.
    m0[2] = c.dzdt[0] * (c.t[1] - c.t[0]);
    m1[2] = c.dzdt[1] * (c.t[1] - c.t[0]);
    edgeFrom(e, c.E[0], c.E[1], m0, m1);
}

// A slope rotated about the vertical by a (counter-clockwise for positive a) and kept on the
// surface whose normal is n: its x/y turn, its z follows the surface's tangent plane. The plain
// rotation would keep z and lift the slope off any sloped surface. n.z near 0: plain rotation.
void rotateOnSurface(double v[3], double a, const double n[3])
{
    if (std::fabs(a) <= Eps) return;
    rotate2(v, a);
    // Solves n · v = 0 for z. On the plane z = 0.1x the slope (1, 0, 0.1) turned by 90 degrees
    // becomes (0, 1, 0), since the plane is level in that direction. The length of n and its sign
    // cancel out, so n need not be a unit vector.
    if (std::fabs(n[2]) > Eps) v[2] = -(n[0] * v[0] + n[1] * v[1]) / n[2];
}

// The normal of the link's surface at edge k of the cut: across the along tangent, the lateral
// direction with the crossfall (t to the left of the link's own direction).
void cutNormal(const tArmCut &c, int k, double n[3])
{
    // c.dir already carries the sign, so multiplying by it again restores the link's own
    // direction, to which t and the crossfall refer.
    const double dS[2] = {c.sign * c.dir[0], c.sign * c.dir[1]};
    const double L[3] = {-dS[1], dS[0], c.dzdt[k]};
    const double *T = c.T[k];
    // At a start node the tangent is reversed while L is not, so the normal points down there.
    // rotateOnSurface does not mind.
    n[0] = T[1] * L[2] - T[2] * L[1];
    n[1] = T[2] * L[0] - T[0] * L[2];
    n[2] = T[0] * L[1] - T[1] * L[0];
}

// A new piece along the centre of a patch from P0 to P1 with the directions there.
tRoadSupportPoint2DPriv *centrePiece(const double P0[2], const double P1[2], const double d0[2], const double d1[2])
{
    // The caller owns the piece and frees the previous one first. If memory runs out the result is
    // null, and the patch is left without a centre line.
    auto *c = static_cast<tRoadSupportPoint2DPriv *>(roadMemCalloc(1, sizeof(tRoadSupportPoint2DPriv)));
    if (!c) return nullptr;
    double T0[2] = {d0[0], d0[1]}, T1[2] = {d1[0], d1[1]};
    c->x = P0[0], c->y = P0[1];
    c->dependsOn = -1;
    roadGetSupP2DCoefficients(P0, P1, T0, T1, 1, 1, c);
    c->tMax = 50, c->tMin = -50;
    return c;
}

void clearPatch(tRoadBPM *p, int valid)
{
    // The two owned buffers are carried over the reset; without that their addresses would be
    // lost. The contents of seq survive too, and updateJunctionPatch reads the neighbour from it
    // after this call.
    tRoadBPMSeq *seq = p->seq;
    tRoadSupportPoint2DPriv *centre = p->centreLine;
    *p = tRoadBPM{};
    p->seq = seq;
    p->centreLine = centre;
    p->valid = valid;
}

} // namespace

void updateJunctionMainPatch(tRoadInst *road, tRoadJunctionPriv *j)
{
    tRoadBPM *p = &j->mainPatch;
    // Each early return below leaves the patch at -1, not built, which keeps it out of the patch
    // counts.
    clearPatch(p, -1);
    tRoadJunctionArmPriv *m1 = j->mainArm1, *m2 = j->mainArm2;
    if ((road->Mode & ROAD_MODE_AUTOAREA) && m1 && m2)
        for (tRoadJunctionArmPriv *a : {m1, m2})
            for (int k = 0; k < 4; k++) a->bndAngle[k] = a->bndValue[k] = 0;
    const tRoadRefLinePriv *l1 = armLine(road, m1), *l2 = armLine(road, m2);
    if (!l1 || !l2 || l1->length <= Eps || l2->length <= Eps) return;
    tArmCut c1, c2;
    if (!armCut(road, j, m1, true, false, &c1) || !armCut(road, j, m2, true, true, &c2)) return;
    // v runs from mainArm1 (v = 0, mouth) to mainArm2 (v = 1, inner). For the main patch the inner
    // edge is thus the mouth of the second arm.
    crossEdge(c1, p->mouth);
    crossEdge(c2, p->inner);
    for (int side = 0; side < 2; side++) {
        const double d = std::sqrt(vec3::distSq(c1.E[side], c2.E[side]));
        double m0[3], m1v[3];
        // The unit tangents are scaled by the corner distance, which gives a straight side an even
        // speed in v. The tangents of mainArm2 point back into the junction, against v, and are
        // negated for that reason.
        for (int c = 0; c < 3; c++) m0[c] = c1.T[side][c] * d, m1v[c] = -c2.T[side][c] * d;
        edgeFrom(side == 0 ? p->side0 : p->side1, c1.E[side], c2.E[side], m0, m1v);
    }
    for (int k = 0; k < 2; k++) {
        // Here d is a third of the distance, the length of a Bezier handle. With third points 30 m
        // apart on a straight road the inner rows land at 10 m and 20 m. No sign flip is needed at
        // mainArm2, because its handle does reach back into the junction.
        const double d = std::sqrt(vec3::distSq(c1.Q[k], c2.Q[k])) / 3;
        for (int c = 0; c < 3; c++) {
            cp(p, 1 + k, 1, c) = c1.Q[k][c] + c1.QT[k][c] * d;
            cp(p, 1 + k, 2, c) = c2.Q[k][c] + c2.QT[k][c] * d;
        }
    }
    for (int c = 0; c < 3; c++) setBPMInterpolationMatrix(p, c);
    // clearPatch kept the old centre line, so it is freed here, just before its replacement.
    free(p->centreLine);
    const double d1[2] = {c1.QT[0][0], c1.QT[0][1]}, d2[2] = {-c2.QT[0][0], -c2.QT[0][1]};
    p->centreLine = centrePiece(c1.Q[0], c2.Q[0], d1, d2);
    // The check reads the control net, so it follows the last change to the edges and interior
    // points.
    p->valid = isValidBPM(p);
}

// ---- side patches ----

namespace {

// Gives an arm an empty patch with an empty sequence record, reusing existing memory. If the
// record cannot be allocated the patch stays on the arm without one, which is why later steps test
// both bpm and seq. The state 0 makes it count as invalid until it has been built.
tRoadBPM *newOrClearedPatch(tRoadJunctionArmPriv *a)
{
    if (!a->bpm) {
        a->bpm = static_cast<tRoadBPM *>(roadMemCalloc(1, sizeof(tRoadBPM)));
        if (!a->bpm) return nullptr;
    }
    free(a->bpm->centreLine);
    a->bpm->centreLine = nullptr;
    if (!a->bpm->seq) a->bpm->seq = static_cast<tRoadBPMSeq *>(roadMemCalloc(1, sizeof(tRoadBPMSeq)));
    else *a->bpm->seq = tRoadBPMSeq{};
    clearPatch(a->bpm, 0);
    return a->bpm->seq ? a->bpm : nullptr;
}

tRoadBPM *patchOf(tRoadJunctionPriv *j, tRoadJunctionArmPriv *a)
{
    // The conditional applies to the whole or-chain: main arms and arms without a patch fall back
    // to the main patch.
    return a == j->mainArm1 || a == j->mainArm2 || !a->bpm ? &j->mainPatch : a->bpm;
}

} // namespace

// Collects the side arms of one half of the ring, from mainArm1 to mainArm2 for a set flag and
// from mainArm2 to mainArm1 otherwise, and decides in which order they are built and what each is
// attached to. No geometry is computed here.
void updateJunctionBPMCreateSequence(tRoadJunctionPriv *j, int flag)
{
    tRoadJunctionArmPriv *M = flag ? j->mainArm1 : j->mainArm2, *other = flag ? j->mainArm2 : j->mainArm1;
    tRoadJunctionArmPriv *a[ROAD_JUNC_nArmsMax];
    int N = 0;
    // The walk also stops at M, in case the other main arm is not met, and at the size of the
    // local arrays.
    for (tRoadJunctionArmPriv *w = M ? M->next : nullptr; w && w != other && w != M && N < ROAD_JUNC_nArmsMax; w = w->next)
        a[N++] = w;
    int &count = flag ? j->nSeq1 : j->nSeq2;
    tRoadJunctionArmPriv **&seq = flag ? j->seq1 : j->seq2;
    free(seq);
    seq = N > 0 ? static_cast<tRoadJunctionArmPriv **>(roadMemCalloc(N, sizeof(tRoadJunctionArmPriv *))) : nullptr;
    // If the allocation fails the count becomes 0, so it does not disagree with the null array.
    count = seq ? N : 0;
    if (!seq) return;
    for (int i = 0; i < N; i++) newOrClearedPatch(a[i]);
    // Order and attachment (index into a, -1: the main arm M).
    int order[ROAD_JUNC_nArmsMax], att[ROAD_JUNC_nArmsMax];
    const auto set = [&](std::initializer_list<int> o, std::initializer_list<int> t) {
        int k = 0;
        for (int v : o) order[k++] = v;
        k = 0;
        for (int v : t) att[k++] = v;
    };
    switch (N) {
    case 1: set({0}, {-1}); break;
    // With a shared side both arms sit on the main arm and each takes half of its side; otherwise
    // the second arm is attached to the first.
    case 2: set({0, 1}, {-1, (j->flags & ROAD_JUNC_SHAREDSIDE) ? -1 : 0}); break;
    case 3: set({1, 0, 2}, {1, -1, 1}); break; // by arm: a1 -> a2, a2 -> M, a3 -> a2
    case 4: set({1, 0, 2, 3}, {1, -1, 1, 2}); break;
    case 5: set({2, 1, 0, 3, 4}, {1, 2, -1, 2, 3}); break;
    case 6: set({2, 1, 0, 3, 4, 5}, {1, 2, -1, 2, 3, 4}); break;
    default:
        // More than six arms form a plain chain: the first on M, each further one on its
        // predecessor.
        for (int i = 0; i < N; i++) order[i] = i, att[i] = i - 1;
        break;
    }
    for (int i = 0; i < N; i++) {
        seq[i] = a[order[i]];
        // The index means two things in this loop: a build step for seq[i], an arm for a[i] and
        // att[i].
        if (tRoadBPMSeq *s = a[i]->bpm ? a[i]->bpm->seq : nullptr) s->neighbour = att[i] < 0 ? M : a[att[i]];
    }
}

namespace {

// The repair of a folded side patch: the end angles and values of its sides at the inner edge
// from where the link's border lines meet the inner edge.
void autoAdapt(tRoadInst *road, tRoadJunctionPriv *j, tRoadJunctionArmPriv *A)
{
    tRoadBPM *p = A->bpm;
    tRoadCubicPoly px, py;
    roadBezier2Poly(p->inner[0], &px);
    roadBezier2Poly(p->inner[1], &py);
    const double chord = std::hypot(p->inner[0][3] - p->inner[0][0], p->inner[1][3] - p->inner[1][0]);
    // Approximates the length V of the inner edge and rescales px and py, whose parameter then
    // runs from 0 to V. The distances below, such as 0.5 and 1.5, are measured on that scale.
    const double V = roadApproxRealCurveLengthAndRescale(chord > Eps ? chord : 1, 1, 0.01, &px, &py, nullptr);
    if (V <= Eps) return;
    tArmCut c;
    if (!armCut(road, j, A, false, false, &c)) return;
    const double d[2] = {c.dir[0], c.dir[1]};
    // Each border of the link is extended as a straight line from its corner; w, the distance
    // along it, is positive into the junction.
    const tRoadCubicPoly line[2][2] = {
        {{c.E[0][0], d[0], 0, 0}, {c.E[0][1], d[1], 0, 0}},
        {{c.E[1][0], d[0], 0, 0}, {c.E[1][1], d[1], 0, 0}},
    };
    const double rangeL[2] = {-100, 100}, rangeC[2] = {-5, 5 + V};
    const double deg = Deg2Rad;
    double value[2] = {0, 0}, angle[2];
    for (int side = 0; side < 2; side++) {
        double pt[2], w = 0, s = side == 0 ? 0 : V; // start values of the search
        const bool hit = roadIntersectionOfParametricCubicCurves(&line[side][0], &line[side][1], rangeL, &px, &py,
                                                                 rangeC, pt, &w, &s) == 0;
        // Without a hit the side keeps the whole inner edge and leaves its tangent by 10 degrees,
        // mirrored between the two sides.
        if (!hit) {
            value[side] = 0;
            angle[side] = side == 0 ? -10 * deg : 10 * deg;
            continue;
        }
        double tg[2] = {roadCubicPolyDeriv(px, std::fmax(s, 0.0)), roadCubicPolyDeriv(py, std::fmax(s, 0.0))};
        unit2(tg);
        const double cosA = dot2(tg, d);
        // Negative when the hit lies outside the inner edge, which the search range permits for up
        // to 5 units at either end.
        const double rem = side == 0 ? s : V - s; // the part of the inner edge beyond the hit
        double r;
        bool zero = false;
        // The border meets the edge at less than 60 degrees. k falls from 1 at 60 degrees to 0
        // when parallel and blends the angle and the gap r. With cosA = 0.75, k is 0.5 and ac
        // about 41.4 degrees, so side 0 gets 51.4 · 0.125 - 41.4, about -35 degrees, and r = 0.75.
        if (cosA > 0.5 && cosA < 1) {
            const double k = 2 * (1 - cosA);
            if (side == 0) {
                const double ac = std::acos(cosA);
                r = 1.5, angle[0] = ac;
                // A hit this close to the start leaves too little edge to trim, so the offset
                // stays 0. The last 0.5 before V is handled alike for side 1.
                if (s < 0.5) {
                    zero = true;
                    angle[0] = ac - 180 * deg;
                } else {
                    r = 1.5 * k;
                    angle[0] = (10 * deg + ac) * k * k * k - ac;
                }
            } else {
                const double ac = std::acos(-cosA);
                angle[1] = ac;
                r = 1.5;
                if (V - 0.5 < s) {
                    zero = true;
                } else {
                    angle[1] = ac - (10 * deg + ac) * k * k * k;
                    r = 1.5 * k;
                }
            }
        } else {
            r = std::fmax(w, 1.5);
            // q compares the way along the border with the remaining edge. The angle grows from 10
            // degrees at q = 1.5 to 90 at q = 30 and stays there; for a hit outside the edge it
            // falls from 170 to 90. With w = 6 and rem = 2, q is 9 and the angle about 31 degrees,
            // negative on side 0.
            const double q = std::fabs(rem) > Eps ? (w / rem) * (w / rem) : 0;
            const double sg = side == 0 ? -1 : 1;
            if (std::fabs(rem) <= Eps || q > 30) {
                angle[side] = sg * 90 * deg;
            } else {
                const double b = (rem < -Eps ? 170 : 10) * deg;
                const double e = (rem < -Eps ? -80 : 80) * deg;
                angle[side] = sg * (q < 1.5 ? b : b + (q - 1.5) / 28.5 * e);
            }
        }
        // Trims the edge up to r before the hit. With rem = 4 and r = 0.75 the offset is 3.25; if
        // r reaches rem, nothing is trimmed.
        value[side] = !zero && r < rem ? rem - r : 0;
    }
    // In bndAngle and bndValue the indices 1 and 3 belong to the inner edge at side 0 and side 1.
    // The angles are also written to endAngle, because updateJunctionArmBPM reads them there.
    A->bndAngle[1] = angle[0], A->bndAngle[3] = angle[1];
    p->seq->endAngle[0] = angle[0], p->seq->endAngle[1] = angle[1];
    // Offsets are stored as fractions of the inner edge: 3.25 on an edge of length 10 becomes
    // 0.325.
    A->bndValue[1] = value[0] / V, A->bndValue[3] = value[1] / V;
}

} // namespace

void updateJunctionArmBPM(tRoadInst *road, tRoadJunctionPriv *j, tRoadJunctionArmPriv *A);

// Builds the side patches of one half in the stored order. Each takes its inner edge from a side
// of the patch it is attached to, so the main patch and the sequence have to be finished first.
void updateJunctionPatch(tRoadInst *road, tRoadJunctionPriv *j, int flag)
{
    const int n = flag ? j->nSeq1 : j->nSeq2;
    tRoadJunctionArmPriv **seq = flag ? j->seq1 : j->seq2;
    const bool shared = j->flags & ROAD_JUNC_SHAREDSIDE;
    const bool adaption = road->Mode & ROAD_MODE_AUTOAREA;
    for (int i = 0; i < n; i++) {
        tRoadJunctionArmPriv *A = seq[i];
        tRoadBPM *p = A->bpm;
        if (!p || !p->seq) continue;
        clearPatch(p, 0);
        tRoadBPMSeq *sq = p->seq;
        sq->endAngle[0] = A->bndAngle[1];
        sq->endAngle[1] = A->bndAngle[3];
        tRoadBPM *att = patchOf(j, sq->neighbour);
        sq->attachedTo = att;
        // The next arm's own patch (a main arm has none of its own).
        const bool toNext = A->next && A->next->bpm && att == A->next->bpm;
        // side1 serves arms that follow their attachment in the ring, side0 those that precede it.
        // side0 is reversed to put corner 0 of the inner edge opposite corner 0 of the mouth;
        // otherwise the two sides would cross.
        if (!toNext && (flag || att != &j->mainPatch)) {
            std::memcpy(p->inner, att->side1, sizeof p->inner);
            sq->reversed = 0;
        } else {
            std::memcpy(p->inner, att->side0, sizeof p->inner);
            for (auto &e : p->inner) reverse4(e);
            sq->reversed = 1;
        }
        sq->span[0] = 0, sq->span[1] = 1;
        if (shared) {
            // The halves follow the build step and are cut after any reversal, so they count along
            // this patch's u and not along the v of the attached side.
            sq->span[0] = i == 0 ? 0 : 0.5, sq->span[1] = i == 0 ? 0.5 : 1;
            cutBezier3D(p->inner[0], p->inner[1], p->inner[2], sq->span[0], sq->span[1]);
        } else if (adaption) {
            roadJunctionArmSetBPMBoundaryDefaults(A, 0);
        }
        for (int c = 0; c < 2; c++) {
            // Stores the inner edge before the arm's own offsets shorten it. The boundary queries
            // at the end work on this curve, not on p->inner.
            tRoadCubicPoly q;
            roadBezier2Poly(p->inner[c], &q);
            p->innerPoly[c][0] = q.a, p->innerPoly[c][1] = q.b, p->innerPoly[c][2] = q.c, p->innerPoly[c][3] = q.d;
        }
        // updateJunctionArmBPM shortens the inner edge in place, so the uncut edge is saved for a
        // second pass. The copy is shallow and its centre line is freed by that call; use nothing
        // but the edge from it.
        const tRoadBPM keep = *p;
        updateJunctionArmBPM(road, j, A);
        // The repair runs once, and not when an offset is set, so offsets chosen for the arm are
        // not overwritten. The patch may still be invalid afterwards and then keeps the state 0.
        if (!shared && p->valid == 0 && A->linkId >= 0 && adaption && std::fabs(A->bndValue[1]) <= Eps &&
            std::fabs(A->bndValue[3]) <= Eps) {
            std::memcpy(p->inner, keep.inner, sizeof p->inner);
            autoAdapt(road, j, A);
            // The second build has to start from the uncut edge, because the new offsets are
            // fractions of its full length.
            std::memcpy(p->inner, keep.inner, sizeof p->inner);
            updateJunctionArmBPM(road, j, A);
        }
    }
}

void updateJunctionArmBPM(tRoadInst *road, tRoadJunctionPriv *j, tRoadJunctionArmPriv *A)
{
    tRoadBPM *p = A->bpm;
    if (!p || !p->seq) return;
    const double f0 = A->bndValue[1], f1 = A->bndValue[3];
    // The offsets count inwards from both ends: f0 = 0.325 and f1 = 0.1 keep the part from 0.325
    // to 0.9.
    cutBezier3D(p->inner[0], p->inner[1], p->inner[2], f0, 1 - f1);
    tArmCut c;
    // Returning here leaves the state at 0 from clearPatch, with the inner edge already cut and no
    // mouth.
    if (!roadLinkOf(road, A->linkId) || !armCut(road, j, A, false, false, &c)) return;
    crossEdge(c, p->mouth);
    double inS[3], inE[3], tS[3], tE[3];
    for (int k = 0; k < 3; k++) {
        inS[k] = p->inner[k][0], inE[k] = p->inner[k][3];
        // Both tangents point outwards along the inner edge, away from its middle. With an end
        // angle of 0 a side therefore runs smoothly into the border of the attached patch.
        tS[k] = -(p->inner[k][1] - p->inner[k][0]);
        tE[k] = p->inner[k][3] - p->inner[k][2];
    }
    unit3(tS);
    unit3(tE);
    // The attached side's parameter v at a point of the inner edge (u = 0 on a reversed side,
    // else 1): through the arm's cut [f0, 1 - f1] and the part of the side the edge was cut to.
    const tRoadBPM *att = p->seq->attachedTo;
    // A rejected patch is not used for normals or heights. n1 then stays zero, which makes
    // rotateOnSurface fall back to the plain rotation, and the z values keep their first estimate.
    const bool onAtt = att && att->valid != 0;
    const double *span = p->seq->span, attU = p->seq->reversed ? 0 : 1;
    const auto attV = [&](double frac) {
        // Both cuts are linear in the parameter, so they can be chained. With the span 0.5..1, f0
        // = 0.2 and f1 = 0, the start of the edge lies at 0.5 + 0.5 · 0.2 = 0.6, or at 0.4 on a
        // reversed side.
        const double v = span[0] + (span[1] - span[0]) * (f0 + (1 - f1 - f0) * frac);
        return p->seq->reversed ? 1 - v : v;
    };
    for (int side = 0; side < 2; side++) {
        const double *P0 = c.E[side], *P1 = side == 0 ? inS : inE;
        const double d = std::sqrt(vec3::distSq(P0, P1));
        double m0[3] = {c.T[side][0], c.T[side][1], c.T[side][2]};
        double m1[3];
        std::memcpy(m1, side == 0 ? tS : tE, sizeof m1);
        // Turned at the link on the link's surface, at the inner edge on the attached patch's.
        double n0[3], n1[3] = {0, 0, 0};
        cutNormal(c, side, n0);
        if (onAtt) calcBPM_NUV(att, attU, attV(side), n1);
        rotateOnSurface(m0, A->bndAngle[side * 2], n0);
        rotateOnSurface(m1, p->seq->endAngle[side], n1);
        // Scaled after the rotation, since replacing z changes the length of the vector.
        for (int k = 0; k < 3; k++) m0[k] *= d, m1[k] *= d;
        edgeFrom(side == 0 ? p->side0 : p->side1, P0, P1, m0, m1);
    }
    // The interior points lie between the sides at v = 0.2 and 0.4, a third of the way from side 0
    // and a quarter from side 1: between 0 and 12 that gives 4 and 9. Both sides must be complete
    // by then.
    for (int row = 0; row < 2; row++) {
        const double v = row == 0 ? 0.2 : 0.4;
        for (int k = 0; k < 3; k++) {
            const double a = roadCalc1DBezier(p->side0[k], v), b = roadCalc1DBezier(p->side1[k], v);
            cp(p, 1, 1 + row, k) = a + (b - a) / 3;
            cp(p, 2, 1 + row, k) = b - (b - a) / 4;
        }
    }
    // x and y are final here. z is converted further down, because project still moves z control
    // values.
    setBPMInterpolationMatrix(p, 0);
    setBPMInterpolationMatrix(p, 1);
    if (onAtt) {
        tRoadCubicPoly px, py;
        roadBezier2Poly(p->inner[0], &px);
        roadBezier2Poly(p->inner[1], &py);
        const double chord = std::hypot(p->inner[0][3] - p->inner[0][0], p->inner[1][3] - p->inner[1][0]);
        const double len = roadApproxRealCurveLengthAndRescale(chord > Eps ? chord : 1, 1, 0.01, &px, &py, nullptr);
        // The height of the attached patch at the foot point on the inner edge, carried out by
        // its gradient along the inner edge's left normal for the lateral offset (positive to
        // the left): a point beside a plane gets the plane's height, on either side.
        const auto project = [&](int i, int jj) {
            const double xy[2] = {cpv(p, i, jj, 0), cpv(p, i, jj, 1)};
            double st[2];
            // If no foot point is found, the control point keeps the height it already has.
            if (len <= Eps || road2DCPxy2st(&px, &py, len, 10, 1e-5, len / 2, xy, st) < 0) return;
            const double v = attV(st[0] / len);
            double P[3], pu[3], pv[3], g[2];
            roadCalcBPM(att, attU, v, P, nullptr);
            roadCalcBPMDeriv(att, attU, v, pu, pv);
            if (roadBPMGradient(pu, pv, g) != 0) return;
            double t[2] = {roadCubicPolyDeriv(px, st[0]), roadCubicPolyDeriv(py, st[0])};
            unit2(t);
            // (-t[1], t[0]) is the left normal. With the gradient (0.1, 0), an edge heading along
            // +y and a point 2 to its left, the height changes by 2 · -0.1 = -0.2.
            cp(p, i, jj, 2) = P[2] + st[1] * (-g[0] * t[1] + g[1] * t[0]);
        };
        // These four values form the row next to the inner edge and set the slope with which the
        // surface reaches it; taking them from the attached patch carries its slope over the seam.
        // The last two belong to the sides, so patches attached to this one later inherit the
        // adjusted heights.
        project(1, 2);
        project(2, 2);
        project(0, 2);
        project(3, 2);
    }
    setBPMInterpolationMatrix(p, 2);
    free(p->centreLine);
    // The centre line is a straight piece through the link's reference point, 100 to either side
    // along its direction.
    const double a[2] = {c.centre[0] - 100 * c.dir[0], c.centre[1] - 100 * c.dir[1]};
    const double b[2] = {c.centre[0] + 100 * c.dir[0], c.centre[1] + 100 * c.dir[1]};
    p->centreLine = centrePiece(a, b, c.dir, c.dir);
    p->valid = isValidBPM(p);
}

// ---- the update ----

namespace {

// An edge's power basis (3 × 4: x, y, z) into a curve slot of the outline.
void edgeToCurve(const double e[3][4], bool reversed, double *curve)
{
    for (int c = 0; c < 3; c++) {
        // The reversal works on a copy, so the patch's own edge keeps its direction.
        double B[4] = {e[c][0], e[c][1], e[c][2], e[c][3]};
        if (reversed) reverse4(B);
        tRoadCubicPoly q;
        roadBezier2Poly(B, &q);
        curve[4 * c] = q.a, curve[4 * c + 1] = q.b, curve[4 * c + 2] = q.c, curve[4 * c + 3] = q.d;
    }
}

bool curveJoins(const double *curve, const double *from, const double *to)
{
    // end of `from` and start of `to`, against the curve's start and end
    const double fromEnd[2] = {from[0] + from[1] + from[2] + from[3], from[4] + from[5] + from[6] + from[7]};
    const double toStart[2] = {to[0], to[4]};
    const double xy[2][4] = {{curve[0], curve[1], curve[2], curve[3]}, {curve[4], curve[5], curve[6], curve[7]}};
    // Compares x and y; a gap in height alone does not separate two curves.
    return checkCurve(xy, fromEnd, toStart) != 0;
}

// Lays out one closed run of curves round the junction, twelve numbers each. The k-th arm, counted
// from mainArm1, has its mouth in slot 2k and the border to the next arm in slot 2k + 1. It reads
// finished patches, so it belongs at the end of an update.
void buildOutline(tRoadInst *, tRoadJunctionPriv *j)
{
    if (!j->outline) j->outline = static_cast<tRoadOutline *>(roadMemCalloc(1, sizeof(tRoadOutline)));
    if (!j->outline) return;
    roadClearOutline(j->outline);
    const int n = ringCount(j);
    auto *curves = static_cast<double *>(roadMemCalloc(2 * n > 0 ? 2 * n : 1, 12 * sizeof(double)));
    if (!curves) return;
    // From here on the outline owns the array.
    j->outline->aux = curves;
    j->outline->counter = 2 * n;
    tRoadJunctionArmPriv *m1 = j->mainArm1, *m2 = j->mainArm2;
    int k = 0;
    for (tRoadJunctionArmPriv *a = m1; a && k < n; a = a->next, k++) {
        double *c = curves + 12 * (2 * k);
        if (a == m1)
            edgeToCurve(j->mainPatch.mouth, false, c);
        else if (a == m2)
            edgeToCurve(j->mainPatch.inner, true, c);
        else if (a->bpm)
            edgeToCurve(a->bpm->mouth, false, c);
        a->mouthIdx = 2 * k;
    }
    k = 0;
    for (tRoadJunctionArmPriv *a = m1; a && k < n; a = a->next, k++) {
        double *c = curves + 12 * (2 * k + 1);
        // The modulo closes the ring: the last border has to end at the mouth of mainArm1.
        const double *mouth = curves + 12 * (2 * k), *nextMouth = curves + 12 * (2 * ((k + 1) % n));
        tRoadJunctionArmPriv *b = a->next;
        if (a == m1)
            edgeToCurve(j->mainPatch.side1, false, c);
        else if (a == m2)
            edgeToCurve(j->mainPatch.side0, true, c);
        else if (a->bpm)
            edgeToCurve(a->bpm->side1, false, c);
        a->borderIdx = 2 * k + 1;
        // An arm's own side ends at the next mouth unless another patch is attached to that side.
        // In that case the side of the next arm is tried below.
        if (curveJoins(c, mouth, nextMouth)) continue;
        if (b == m1)
            edgeToCurve(j->mainPatch.side0, true, c);
        else if (b == m2)
            edgeToCurve(j->mainPatch.side0, false, c);
        else if (b && b->bpm)
            edgeToCurve(b->bpm->side0, true, c);
        if (curveJoins(c, mouth, nextMouth)) continue;
        // A single gap discards the whole outline, because a partly closed run is of no use to a
        // reader. The indices at the arms remain set, so aux and counter tell whether there are
        // curves.
        free(j->outline->aux);
        j->outline->aux = nullptr;
        j->outline->counter = 0;
        return;
    }
}

} // namespace

// Rebuilds the junction in a fixed order: arms sorted and placed, boundary lines, main patch, side
// patches, connections, outline. Each patch step reads the result of the one before.
int roadSimpleJunctionUpdate(tRoadInst *road, tRoadJunctionPriv *j)
{
    tRoadObjEntry *e = beginKindUpdate(road, j);
    if (!e) return -1;
    if (roadJunctionCheckBoundaryRefLines(road, j) != 0) return -1;
    if (roadJunctionResortArms(road, j) != 0) return -1;
    roadJunctionArmsUpdateXYZSUV(road, j);
    // Too few arms or no two distinct main arms is not an error: the result is 0, but the object
    // is not marked valid and no patch is built.
    if (!armIsValid(road, j->firstArm) || j->firstArm == j->lastArm || !j->mainArm1 || !j->mainArm2 ||
        j->mainArm1 == j->mainArm2)
        return 0;
    if (roadJunctionUpdateBoundaryReflines(road, j) != 0) return -1;
    // A main arm may still own a patch from when it was a side arm. It has to go, since
    // roadJunctionArmPatch and the attachment test prefer an arm's own patch to the main patch.
    roadFreeBPM(&j->mainArm1->bpm);
    roadFreeBPM(&j->mainArm2->bpm);
    updateJunctionMainPatch(road, j);
    if (ringCount(j) > 2) {
        updateJunctionBPMCreateSequence(j, 1);
        updateJunctionBPMCreateSequence(j, 0);
        updateJunctionPatch(road, j, 1);
        updateJunctionPatch(road, j, 0);
    }
    roadJunctionCheckConnections(road, j);
    roadUpdateObjectUpdated(road, e);
    markRingUpdated(road, j);
    buildOutline(road, j);
    roadObjectSetValid(e);
    return 0;
}

// ---- outlines and counts ----

int roadSimpleJunctionArmGetOuline(tRoadInst *road, tRoadJunctionArmPriv *a, tRoadRoadOutline *out)
{
    tRoadJunctionPriv *j = roadJunctionOfArm(road, a);
    const tRoadBPM *p = roadJunctionArmPatch(j, a);
    if (!p || !out) return -1;
    double v0 = 0, v1 = 1;
    // The main arms share one patch, so each gets the half next to its mouth: v from 0 to 0.5 for
    // mainArm1, from 0.5 to 1 for mainArm2.
    if (p == &j->mainPatch) {
        if (a == j->mainArm1) v1 = 0.5;
        else v0 = 0.5;
    }
    // The step in v is 0.1 in both cases: six nodes cover half a patch, eleven a whole one.
    const int nSide = p == &j->mainPatch ? 6 : 11;
    out->parts = static_cast<tRoadRoadPolyline *>(roadMemCalloc(4, sizeof(tRoadRoadPolyline)));
    if (!out->parts) return -1;
    // Set before the nodes are allocated, so the cleanup on failure covers the parts already made.
    // On success the caller owns the outline; whatever out held before is overwritten without
    // being freed.
    out->nParts = 4;
    const int counts[4] = {11, nSide, 11, nSide};
    for (int k = 0; k < 4; k++) {
        out->parts[k].nodes = static_cast<tRoadRoadPolylineNode *>(roadMemCalloc(11, sizeof(tRoadRoadPolylineNode)));
        if (!out->parts[k].nodes) {
            roadFreeRoadOutline(out);
            return -1;
        }
        out->parts[k].count = counts[k];
    }
    const auto put = [&](int part, int i, double u, double v) {
        double P[3];
        roadCalcBPM(p, u, v, P, nullptr);
        out->parts[part].nodes[i] = {P[0], P[1], P[2], 0};
    };
    // The four parts go once round the area, and each starts at the corner where the previous one
    // ended. That corner is stored in both.
    for (int i = 0; i <= 10; i++) put(0, i, i * 0.1, v0);
    for (int i = 0; i < nSide; i++) put(1, i, 1, v0 + i * 0.1);
    for (int i = 0; i <= 10; i++) put(2, i, 1 - i * 0.1, v1);
    for (int i = 0; i < nSide; i++) put(3, i, 0, v1 - i * 0.1);
    return 0;
}

namespace {

void countPatches(tRoadInst *road, int *all, int *invalid)
{
    *all = *invalid = 0;
    for (int i = 0; i < road->JuncSlots.Cap; i++) {
        const tRoadJunctionPriv *j = road->JuncSlots.Slot[i];
        if (!j || j->type == RJT_Direct) continue;
        // A state of -1 means that no main patch was built, so it enters neither count.
        if (j->mainPatch.valid >= 0) {
            (*all)++;
            if (j->mainPatch.valid == 0) (*invalid)++;
        }
        for (const tRoadJunctionArmPriv *a = j->firstArm; a; a = ringNext(j, a)) {
            // Main arms are skipped because their shared patch has been counted above.
            if (a == j->mainArm1 || a == j->mainArm2 || !a->bpm) continue;
            (*all)++;
            if (a->bpm->valid == 0) (*invalid)++;
        }
    }
}

} // namespace

int RoadGetBPMCount(tRoadInst *road)
{
    if (!road) return -1;
    int n, bad;
    countPatches(road, &n, &bad);
    return n;
}

int RoadGetInvalidBPMCount(tRoadInst *road)
{
    if (!road) return -1;
    int n, bad;
    countPatches(road, &n, &bad);
    return bad;
}

// Changes the flag and rebuilds nothing; junctions pick up the mode at their next update. Returns
// the complete mode bits, or 0 without an instance.
unsigned RoadSetAutomaticJunctionAreaAdaption(tRoadInst *road, int on)
{
    if (!road) return 0;
    if (on)
        road->Mode |= ROAD_MODE_AUTOAREA;
    else
        road->Mode &= ~unsigned(ROAD_MODE_AUTOAREA);
    return road->Mode;
}

// Switches each simple junction with a rejected arm patch to the extended type. The state of the
// main patch is not considered, and the result is 0 even if a junction could not be read or set.
int roadSimpleJunctionTransformAllInvalidSimpleJunc2Extended(tRoadInst *road)
{
    for (int i = 0; road && i < road->JuncSlots.Cap; i++) {
        const tRoadJunctionPriv *j = road->JuncSlots.Slot[i];
        if (!j || j->type != RJT_Simple) continue;
        bool bad = false;
        for (int k = 0; k < j->armCapacity && !bad; k++)
            bad = j->arms[k] && j->arms[k]->bpm && j->arms[k]->bpm->valid == 0;
        if (!bad) continue;
        tRoadJunction rec{};
        if (RoadGetJunction(road, j->objId, &rec) != 0) continue;
        rec.type = RJT_Extended;
        rec.hmType = ROAD_HM_SIMPLE;
        RoadSetJunction(road, j->objId, &rec);
        // The record from RoadGetJunction has to be released whether or not setting it succeeded.
        roadJunctionFreeHMRecord(&rec);
    }
    return 0;
}

// ---- patch queries of the arm API ----

int RoadJunctionArmGeoEval(tRoadInst *road, int id, const double uv[2], double xyz[3], double normal[3])
{
    if (roadCheckObjId(road, "eval junctionarm", id, ROAD_OT_JUNCTIONARM) != 0) return ROAD_ERR_OBJID;
    tRoadJunctionArmPriv *a = roadJunctionArmOf(road, id);
    tRoadJunctionPriv *j = roadJunctionOfArm(road, a);
    if (!a || !j) return ROAD_ERR_OBJID;
    if (j->type != RJT_Simple)
        return roadLog(road, ROAD_ERR_JUNCTION, ROAD_MSG_ERROR,
                       "Evaluating junction arm  - only available for simple junctions");
    const tRoadBPM *p = roadJunctionArmPatch(j, a);
    // uv is passed on without a range check.
    return p ? roadCalcBPM(p, uv[0], uv[1], xyz, normal) : -1;
}

// Maps x, running 0..1 along the arm's cut inner edge, to uv on the patch it is attached to. It
// must mirror attV in updateJunctionArmBPM, or the point would drift away from the seam.
int RoadJunctionArmUOnBezV1ToJunctionArmUV(tRoadInst *road, int id, double x, int *neighbourId, double uv[2])
{
    if (roadCheckObjId(road, "uv on jArm", id, ROAD_OT_JUNCTIONARM) != 0) return -1;
    tRoadJunctionArmPriv *a = roadJunctionArmOf(road, id);
    tRoadJunctionPriv *j = roadJunctionOfArm(road, a);
    if (!a || !j) return -1;
    // Preset so that the failures below do not leave an old id behind.
    if (neighbourId) *neighbourId = -1;
    if (j->type != RJT_Simple)
        return roadLog(road, -1, ROAD_MSG_ERROR, "uv on jArm - only simple junctions are supported"), -1;
    if (a == j->mainArm1 || a == j->mainArm2)
        return roadLog(road, -1, ROAD_MSG_ERROR, "uv on jArm - main bezier patch is on no arm"), -1;
    double lo = a->bndValue[1], hi = a->bndValue[3];
    if (j->flags & ROAD_JUNC_SHAREDSIDE) {
        if (a->prev == j->mainArm1 || a->prev == j->mainArm2) {
            // Converts the offsets within one half to offsets on the whole side. With lo = 0.2 and
            // hi = 0 the first half gives 0.1 and 0.5, which leaves 0.1..0.5; the second half
            // gives 0.6 and 0, which leaves 0.6..1.
            lo = lo / 2, hi = (hi + 1) / 2;
        } else if (a->next == j->mainArm2 || a->next == j->mainArm1) {
            lo = (lo + 1) / 2, hi = hi / 2;
        } else {
            return -1;
        }
    }
    // Offsets that overlap leave no edge. A sum of exactly 1 is accepted and maps each x to a
    // single point.
    if (lo + hi > 1) return -1;
    if (!a->bpm || !a->bpm->seq || !a->bpm->seq->neighbour) return -1;
    const double e = 1 - (lo + hi);
    if (a->bpm->seq->reversed)
        uv[0] = 0, uv[1] = (1 - x) * e + hi;
    else
        uv[0] = 1, uv[1] = x * e + lo;
    if (neighbourId) *neighbourId = a->bpm->seq->neighbour->objId;
    return 0;
}

// For a simple junction end 0 lies at v = 0 and end 1 at v = 1. Both main arms read the same main
// patch, so for mainArm2 its own mouth is at end 1.
int RoadJunctionArmGetBoundaryXYZ(tRoadInst *road, int id, int side, int end, double xyz[3], double *angleDeg)
{
    if (roadCheckObjId(road, "getting junction arm boundary xyz position", id, ROAD_OT_JUNCTIONARM) != 0)
        return ROAD_ERR_OBJID;
    tRoadJunctionArmPriv *a = roadJunctionArmOf(road, id);
    tRoadJunctionPriv *j = roadJunctionOfArm(road, a);
    if (!a || !j || side < 0 || side > 1 || end < 0 || end > 1) return -1;
    double t[2];
    if (j->type == RJT_Simple) {
        const tRoadBPM *p = roadJunctionArmPatch(j, a);
        if (!p) return -1;
        const double(*e)[4] = side == 0 ? p->side0 : p->side1;
        for (int c = 0; c < 3; c++) xyz[c] = e[c][end ? 3 : 0];
        // The derivative at the ends of a cubic Bezier. It points along increasing v at both ends,
        // so at end 0 it leads away from the mouth edge.
        for (int c = 0; c < 2; c++) t[c] = end ? 3 * (e[c][3] - e[c][2]) : 3 * (e[c][1] - e[c][0]);
    } else if (j->type == RJT_Virtual) {
        const tRoadLinkVirJunc *r = j->virJunc;
        // In a virtual junction the boundary is available through the first arm alone, and only
        // once the outline has its four parts.
        if (!r || a != j->firstArm || !j->outline || j->outline->nParts < 4) return -1;
        static const int Part[2][2] = {{0, 3}, {1, 2}};
        const tRoadPolyline &pl = j->outline->parts[Part[side][end]];
        if (pl.count < 1) return -1;
        xyz[0] = pl.nodes[0].x, xyz[1] = pl.nodes[0].y, xyz[2] = pl.nodes[0].z;
        const double *cx = side == 0 ? r->curve1X : r->curve2X, *cy = side == 0 ? r->curve1Y : r->curve2Y;
        const double s = end ? (side == 0 ? r->len1 : r->len2) : 0;
        // Derivative of a cubic in s, taken at 0 or at the curve's length.
        t[0] = cx[1] + s * (2 * cx[2] + 3 * s * cx[3]);
        t[1] = cy[1] + s * (2 * cy[2] + 3 * s * cy[3]);
    } else {
        return -1;
    }
    if (angleDeg)
        *angleDeg = std::fabs(t[0]) <= Eps && std::fabs(t[1]) <= Eps ? 0 : std::atan2(t[1], t[0]) * Rad2Deg;
    return 0;
}

// Gives the ends of the edge before the arm's offsets are applied. Main arms have no patch of
// their own after an update and yield -1.
int RoadJunctionArmGetBPMBoundaryEnds(tRoadInst *road, int id, double start[2], double end[2])
{
    if (roadCheckObjId(road, "getting junction arm boundary ends", id, ROAD_OT_JUNCTIONARM) != 0)
        return ROAD_ERR_OBJID;
    const tRoadJunctionArmPriv *a = roadJunctionArmOf(road, id);
    const tRoadJunctionPriv *j = roadJunctionOfArm(road, a);
    if (!a || !j || j->type != RJT_Simple || !a->bpm) return -1;
    for (int c = 0; c < 2; c++) {
        const double *q = a->bpm->innerPoly[c];
        start[c] = q[0];
        end[c] = q[0] + q[1] + q[2] + q[3];
    }
    return 0;
}

// Projects xy onto the uncut inner edge and returns the edge parameter there, or -1 on failure. On
// success xy is replaced by the foot point; on failure it is left alone by the code here.
double RoadJunctionArmGetBPMBoundaryRelOffset(tRoadInst *road, int id, int reverse, double tol, double xy[2])
{
    if (roadCheckObjId(road, "getting junction arm boundary offset", id, ROAD_OT_JUNCTIONARM) != 0) return -1;
    const tRoadJunctionArmPriv *a = roadJunctionArmOf(road, id);
    const tRoadJunctionPriv *j = roadJunctionOfArm(road, a);
    if (!a || !j || j->type != RJT_Simple || !a->bpm) return -1;
    const double *qx = a->bpm->innerPoly[0], *qy = a->bpm->innerPoly[1];
    const tRoadCubicPoly px{qx[0], qx[1], qx[2], qx[3]}, py{qy[0], qy[1], qy[2], qy[3]};
    double st[2];
    if (road2DCPxy2st(&px, &py, 1, 15, 1e-6, 0, xy, st) < 0) return -1;
    // A tolerance of 0 or less switches the distance check off.
    if (tol > 0 && std::fabs(st[1]) > tol) return -1;
    xy[0] = roadCubicPolyCalc(px, st[0]);
    xy[1] = roadCubicPolyCalc(py, st[0]);
    // reverse mirrors the returned parameter; the foot point in xy is the same either way.
    return reverse ? 1 - st[0] : st[0];
}

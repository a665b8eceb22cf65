// Multibody kernel of the body equations: one tree of rigid bodies on the body frame Fr1 (its
// Fr0 position and ZYX angles are coordinates 0 to 5) described by a constant table per body
// variant, turned into A * qpp = B and solved by an unrolled LDL^T factorisation. Cycle thread;
// nothing here allocates, branches on data or calls a trigonometric function but a sine and
// cosine.
#pragma once

#include "core/num/VecMath.h"
#include "core/rt/Log.h"
#include "vehicle/records/CarModel.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

// ---- description of a variant ----
// Everything a variant reads or writes is named by a pointer into `car` (constant addresses,
// folded into the code); a null pointer stands for a zero vector or, for M, the unit matrix.

enum {
    MV_FrameBase = 0,   // the body frame Fr1: coordinates 0..5, written into `out`
    MV_FrameFixed = 1,  // turns with its parent, origin at pos - posRef in the parent's axes
    MV_FrameGuided = 2, // moves relative to its parent along one coordinate iq
};
enum {
    MV_OutRot = 1, // Tr2Fr0, omega_0 and alpha_0 of the frame record
    MV_OutAll = 2, // also t_0, v_0 and a_0
};
enum {
    MV_AxesFr0 = 0,   // force and torque in Fr0 axes
    MV_AxesFrame = 1, // in the axes of the frame they act on
    MV_AxesOf = 2,    // in the axes of the frame axesOf (the point stays in the host's axes)
};
enum { MV_MaxFrames = 40, MV_MaxChain = 8, MV_MaxN = CarModel_nEqn };

// Unit vectors for constant partial velocities and axes of guided frames.
inline constexpr double mv_ex[3] = {1, 0, 0}, mv_ey[3] = {0, 1, 0}, mv_ez[3] = {0, 0, 1};

// One frame. A guided frame F with parent P: p = pos - posRef + dpos (P's axes) is the origin,
// M the rotation relative to P, dp_dq and w_q the partial velocity and angular velocity with
// respect to the coordinate, c and d the velocity-product parts of the relative acceleration
// and angular acceleration; vPre, wPre, aPre, alphaPre a relative motion that is prescribed
// besides the coordinate (steering). All in P's axes. A null out makes an intermediate frame
// of a chain (a mounted body's translations, say) whose motion nobody reads; null dp_dq or w_q
// stand for zero.
struct tMVFrame {
    int kind = 0;                   // MV_Frame...
    int parent = 0;                 // index of the parent frame (the base: -1)
    int iq = 0;                     // coordinate of a guided frame
    tFrameMotion *out = nullptr;    // record written (base: also read for the coordinates)
    int outMask = 0;                // MV_Out...
    const double *pos = nullptr;    // fixed / guided: origin (design position) in the parent's axes
    const double *posRef = nullptr; // subtracted from pos
    const double *dpos = nullptr;   // guided: displacement added to pos
    const double (*M)[3] = nullptr; // guided: rotation relative to the parent
    const double *dp_dq = nullptr;  // guided: partial velocity
    const double *w_q = nullptr;    // guided: partial angular velocity
    const double *c = nullptr;      // guided: velocity-product acceleration (read by the dynamics)
    const double *d = nullptr;      // guided: velocity-product angular acceleration (dynamics)
    const double *vPre = nullptr;   // guided: prescribed relative velocity
    const double *wPre = nullptr;   // guided: prescribed relative angular velocity
    const double *aPre = nullptr;   // guided: prescribed relative acceleration (dynamics)
    const double *alphaPre = nullptr; // guided: prescribed relative angular acceleration (dynamics)
    const double *qp = nullptr;       // guided: rate of the coordinate
    double *qpp = nullptr;            // guided: acceleration of the coordinate (written)
};

// A body fixed to a frame: centre of mass at pos - posRef in the frame's axes (null pos: at the
// frame's origin); mass, weight and the inertia (frame axes) from bdy.
struct tMVBody {
    int frame;
    const tBdy *bdy;
    const double *pos;
    const double *posRef;
};

// A force and a torque on a frame, times sign; the force acts at point - posRef (frame axes;
// null point: the frame's origin).
struct tMVWrench {
    int frame;
    int axes; // MV_Axes...
    double sign;
    const double *frc;
    const double *trq;
    const double *point;
    const double *posRef;
    int axesOf = 0; // MV_AxesOf: the frame whose axes frc and trq are given in
};

// A generalised force on one coordinate.
struct tMVGenFrc {
    int iq;
    const double *Q;
};

// ---- structure derived from the description at compile time ----

template <int N, int NF, int NB, int NW>
struct tMVTopo {
    int nChain[NF];             // coordinates beyond 0..5 that move the frame
    int chain[NF][MV_MaxChain]; // their indices, root first
    bool A[N][N];               // A[i][j] (i > j) not zero by structure
    bool L[N][N];               // factor entry w[i][j] not zero by structure
    int samePivot[N];           // pivot equal to an earlier one by structure (-1: none)
    bool offset[NF];            // some body of the host frame lies off its origin
    int host[NF];               // frame that carries the bodies and loads (fixed: its parent's)
    bool localLoads[NF];        // some load on the host frame is given in its axes
    bool globalLoads[NF];       // some load on the host frame is given in other axes
    bool active[NF];            // some body or load is hosted by the frame
    bool plZero[NF];            // the origin coincides with the parent's by structure
    // Chain column a of frame f: its velocity (jv) and angular velocity (jw) part is not zero by
    // structure (a translation turns nothing, a rotation about the origin moves no origin).
    bool jv[NF][MV_MaxChain], jw[NF][MV_MaxChain];
    // Bodies and wrenches by host frame, each host's in the order of the description: those of
    // frame f are list[start[f]] .. list[start[f + 1] - 1].
    int bodyStart[NF + 1], bodyList[NB > 0 ? NB : 1];
    int wrStart[NF + 1], wrList[NW > 0 ? NW : 1];
    // Frames alike in structure (the wheel carriers, say) can be run by one loop over their
    // records instead of one copy of the code each: group[f] frames from f on are alike (f
    // first), 0 for the later ones.
    int group[NF];
    int maxChain; // longest chain of coordinates
};

// A variant: n coordinates, NF frames (the base first, each parent before its children), NB
// bodies, NW wrenches, NG generalised forces; topo is filled by mv_Finish.
template <int N_, int NF_, int NB_, int NW_, int NG_>
struct tMVDesc {
    static constexpr int N = N_, NF = NF_, NB = NB_, NW = NW_, NG = NG_;
    static_assert(N >= 6 && N <= MV_MaxN && NF <= MV_MaxFrames);
    tMVFrame frame[NF];
    tMVBody body[NB];
    tMVWrench wrench[NW];
    tMVGenFrc genFrc[NG > 0 ? NG : 1]; // the first NG are used
    tMVTopo<N, NF, NB, NW> topo;
};

// Frame g is like frame f, n frames on: both guided by consecutive coordinates on the same
// parent, nothing hanging on either, and the same structure in their frame entries, their
// bodies and their wrenches (which entries are null, signs, axes); only the records differ.
template <class D>
constexpr bool mv_Alike(const D &desc, int f, int g, int n)
{
    const auto &t = desc.topo;
    const tMVFrame &a = desc.frame[f], &b = desc.frame[g];
    const auto same = [](const void *x, const void *y) { return (x == nullptr) == (y == nullptr); };
    if (a.kind != MV_FrameGuided || b.kind != MV_FrameGuided || a.parent != b.parent ||
        b.iq != a.iq + n || a.outMask != b.outMask || !same(a.out, b.out))
        return false;
    if (!same(a.pos, b.pos) || !same(a.posRef, b.posRef) || !same(a.dpos, b.dpos) ||
        !same(a.M, b.M) || !same(a.dp_dq, b.dp_dq) || !same(a.w_q, b.w_q) || !same(a.c, b.c) ||
        !same(a.d, b.d) || !same(a.vPre, b.vPre) || !same(a.wPre, b.wPre) ||
        !same(a.aPre, b.aPre) || !same(a.alphaPre, b.alphaPre) || !same(a.qp, b.qp) ||
        !same(a.qpp, b.qpp))
        return false;
    for (int k = 0; k < D::NF; k++)
        if (desc.frame[k].kind != MV_FrameBase &&
            (desc.frame[k].parent == f || desc.frame[k].parent == g))
            return false;
    if (t.plZero[f] != t.plZero[g] || t.offset[f] != t.offset[g] ||
        t.localLoads[f] != t.localLoads[g] || t.globalLoads[f] != t.globalLoads[g] ||
        t.active[f] != t.active[g])
        return false;
    for (int k = 0; k <= t.nChain[a.parent]; k++)
        if (t.jv[f][k] != t.jv[g][k] || t.jw[f][k] != t.jw[g][k]) return false;
    const int nb = t.bodyStart[f + 1] - t.bodyStart[f], nw = t.wrStart[f + 1] - t.wrStart[f];
    if (nb != t.bodyStart[g + 1] - t.bodyStart[g] || nw != t.wrStart[g + 1] - t.wrStart[g])
        return false;
    for (int k = 0; k < nb; k++) {
        const tMVBody &x = desc.body[t.bodyList[t.bodyStart[f] + k]];
        const tMVBody &y = desc.body[t.bodyList[t.bodyStart[g] + k]];
        if (!same(x.pos, y.pos) || !same(x.posRef, y.posRef)) return false;
    }
    for (int k = 0; k < nw; k++) {
        const tMVWrench &x = desc.wrench[t.wrList[t.wrStart[f] + k]];
        const tMVWrench &y = desc.wrench[t.wrList[t.wrStart[g] + k]];
        if (x.axes != y.axes || x.sign != y.sign || !same(x.frc, y.frc) || !same(x.trq, y.trq) ||
            !same(x.point, y.point) || !same(x.posRef, y.posRef) ||
            (x.axes == MV_AxesOf && x.axesOf != y.axesOf))
            return false;
    }
    return true;
}

// The description with its structure: chains of coordinates, zero patterns of A and of the
// factor, pivots shared by structure. Frames come after their parents; a chain longer than
// MV_MaxChain does not compile.
template <class D>
constexpr D mv_Finish(D desc)
{
    constexpr int N = D::N;
    auto &t = desc.topo;
    for (int f = 0; f < D::NF; f++) {
        const tMVFrame &fr = desc.frame[f];
        t.nChain[f] = 0;
        if (fr.kind != MV_FrameBase) {
            for (int k = 0; k < t.nChain[fr.parent]; k++) t.chain[f][k] = t.chain[fr.parent][k];
            t.nChain[f] = t.nChain[fr.parent];
        }
        if (fr.kind == MV_FrameGuided) t.chain[f][t.nChain[f]++] = fr.iq;
    }
    for (int f = 0; f < D::NF; f++) {
        const tMVFrame &fr = desc.frame[f];
        t.plZero[f] = fr.kind == MV_FrameBase ||
                      (fr.pos == nullptr && fr.posRef == nullptr && fr.dpos == nullptr);
        for (int a = 0; a < MV_MaxChain; a++) t.jv[f][a] = t.jw[f][a] = false;
        if (fr.kind == MV_FrameBase) continue;
        const int p = fr.parent, nP = t.nChain[p];
        for (int a = 0; a < nP; a++) {
            t.jw[f][a] = t.jw[p][a];
            t.jv[f][a] = t.jv[p][a] || (t.jw[p][a] && !t.plZero[f]);
        }
        if (fr.kind == MV_FrameGuided) {
            t.jv[f][nP] = fr.dp_dq != nullptr;
            t.jw[f][nP] = fr.w_q != nullptr;
        }
    }
    for (int i = 0; i < N; i++)
        for (int j = 0; j < N; j++) t.A[i][j] = false;
    // The translation block is the total mass times the unit matrix; yaw about the Fr0 z axis
    // does not couple with the vertical translation; the rest of the body block is full.
    for (int i = 0; i < 6; i++)
        for (int j = 0; j < i; j++) t.A[i][j] = i >= 3 && !(i == 5 && j == 2);
    // Every further coordinate couples with the body; two of them only through a frame that
    // both move.
    for (int i = 6; i < N; i++)
        for (int j = 0; j < 6; j++) t.A[i][j] = true;
    for (int f = 0; f < D::NF; f++)
        for (int a = 0; a < t.nChain[f]; a++)
            for (int b = 0; b < t.nChain[f]; b++)
                if (t.chain[f][a] > t.chain[f][b]) t.A[t.chain[f][a]][t.chain[f][b]] = true;
    // Symbolic factorisation: w[i][j] is zero where A[i][j] is and no fill-in reaches it.
    for (int j = 0; j < N; j++)
        for (int i = j + 1; i < N; i++) {
            bool nz = t.A[i][j];
            for (int k = 0; k < j; k++) nz = nz || (t.L[i][k] && t.L[j][k]);
            t.L[i][j] = nz;
        }
    // A fixed frame turns with its parent: its bodies and loads join the nearest frame that
    // is not fixed, at their offset from it.
    for (int f = 0; f < D::NF; f++) {
        t.offset[f] = false;
        t.host[f] = desc.frame[f].kind == MV_FrameFixed ? t.host[desc.frame[f].parent] : f;
    }
    for (int f = 0; f < D::NF; f++) t.localLoads[f] = t.globalLoads[f] = t.active[f] = false;
    for (int k = 0; k < D::NW; k++) {
        if (desc.wrench[k].axes == MV_AxesFrame)
            t.localLoads[t.host[desc.wrench[k].frame]] = true;
        else
            t.globalLoads[t.host[desc.wrench[k].frame]] = true;
        t.active[t.host[desc.wrench[k].frame]] = true;
    }
    for (int b = 0; b < D::NB; b++) {
        const int f = desc.body[b].frame;
        if (desc.body[b].pos != nullptr || t.host[f] != f) t.offset[t.host[f]] = true;
        t.active[t.host[f]] = true;
    }
    // d[1] = d[2] = d[0] = total mass: the translation block takes one division.
    for (int j = 0; j < N; j++) t.samePivot[j] = (j == 1 || j == 2) ? 0 : -1;
    t.maxChain = 0;
    for (int f = 0; f < D::NF; f++)
        t.maxChain = t.nChain[f] > t.maxChain ? t.nChain[f] : t.maxChain;
    int nb = 0, nw = 0;
    for (int f = 0; f < D::NF; f++) {
        t.bodyStart[f] = nb;
        for (int b = 0; b < D::NB; b++)
            if (t.host[desc.body[b].frame] == f) t.bodyList[nb++] = b;
        t.wrStart[f] = nw;
        for (int k = 0; k < D::NW; k++)
            if (t.host[desc.wrench[k].frame] == f) t.wrList[nw++] = k;
    }
    t.bodyStart[D::NF] = nb;
    t.wrStart[D::NF] = nw;
    for (int f = 0; f < D::NF; f++) t.group[f] = 1;
    for (int f = 0; f < D::NF; f++) {
        if (t.group[f] == 0) continue;
        int n = 1;
        while (f + n < D::NF && mv_Alike(desc, f, f + n, n)) n++;
        t.group[f] = n;
        for (int g = f + 1; g < f + n; g++) t.group[g] = 0;
    }
    return desc;
}

// ---- vector helpers ----

namespace mv {

inline __attribute__((always_inline)) void cross(double r[3], const double a[3], const double b[3])
{
    r[0] = a[1] * b[2] - a[2] * b[1];
    r[1] = a[2] * b[0] - a[0] * b[2];
    r[2] = a[0] * b[1] - a[1] * b[0];
}
inline __attribute__((always_inline)) double dot(const double a[3], const double b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
inline __attribute__((always_inline)) void mul(double r[3], const double M[3][3], const double v[3])
{
    for (int i = 0; i < 3; i++) r[i] = M[i][0] * v[0] + M[i][1] * v[1] + M[i][2] * v[2];
}
inline __attribute__((always_inline)) void add(double r[3], const double a[3])
{
    r[0] += a[0];
    r[1] += a[1];
    r[2] += a[2];
}
inline __attribute__((always_inline)) void set(double r[3], const double a[3])
{
    r[0] = a[0];
    r[1] = a[1];
    r[2] = a[2];
}
// r += M * v where v may be null.
inline __attribute__((always_inline)) void addMul(double r[3], const double M[3][3],
                                                  const double *v)
{
    if (v == nullptr) return;
    double t[3];
    mul(t, M, v);
    add(r, t);
}

} // namespace mv

// ---- intermediate values ----

// What the kinematics leaves for the dynamics, per frame in Fr0 axes; NC columns for the
// chains of coordinates (a variant's longest chain: the records one cycle touches stay small).
template <int NC = MV_MaxChain>
struct tMVFrameWork {
    static_assert(NC >= 1 && NC <= MV_MaxChain);
    double R[3][3];   // rotation to Fr0
    double r[3];      // origin relative to the origin of Fr1
    double dr[3];     // origin relative to the parent's origin
    double ph[3];     // origin relative to the host frame's origin, host axes
    double v[3];      // velocity of the origin
    double w[3];      // angular velocity
    double K[3];      // velocity-product acceleration of the origin beyond the parent's
    double Lw[3];     // velocity-product angular acceleration beyond the parent's
    double JV[NC][3]; // origin velocity per unit rate of each chain coordinate
    double Jw[NC][3]; // angular velocity per unit rate of each chain coordinate
};

// The base frame's composite of its bodies (mass, weight, first moments, inertia about the
// origin in its axes), kept with the inputs it was built from: NB body records and NV vectors
// (offsets, the points they are taken from, fixed frames' offsets from the base). The bodies
// and their places change seldom; while every input is the same bit for bit the composite is
// taken as it was, which is exactly what building it again would give. NB = 0: not kept.
template <int NB, int NV>
struct tMVBaseComposite {
    tBdy bdy[NB];
    double vec[NV > 0 ? NV : 1][3];
    double m, Wt, h[3], hw[3], J[3][3];
    bool valid; // false until the first build (a zeroed record is empty)
};
template <int NV>
struct tMVBaseComposite<0, NV> {
};

template <int N, int NF, int NC = MV_MaxChain, int NBB = 0, int NBV = 0>
struct tMVWork {
    double sn[3], cs[3]; // sines and cosines of roll, pitch, yaw
    double E[3][3];      // E[a]: angular velocity (Fr0) per unit rate of angle a
    double alphaVP[3];   // velocity-product angular acceleration of Fr1 (dE/dt * rv)
    tMVFrameWork<NC> F[NF];
    double qpp[N]; // solution of the last dynamics call, for the log
    static constexpr int baseBodies = NBB, baseVecs = NBV;
    tMVBaseComposite<NBB, NBV> base;
};

// An input vector of the base frame's composite: the three values at p, or (p null) the
// offset ph of fixed frame `frame` from the base.
struct tMVKeyVec {
    const double *p;
    int frame;
};
template <int C>
struct tMVBaseKeys {
    int nB = 0, nV = 0;
    tMVKeyVec v[C] = {};
};

// The inputs of the base frame's composite, each once: per body its record, its offset unless
// that lies in the record, the point it is taken from, and its fixed frame's offset. A base
// with fewer than two bodies builds its composite in fewer operations than a check takes: no
// keys (nB = 0).
template <const auto &D>
constexpr auto mv_BaseKeys = [] {
    const auto &t = D.topo;
    tMVBaseKeys<3 * (D.NB > 0 ? D.NB : 1)> k;
    const int b0 = t.bodyStart[0], nB = t.bodyStart[1] - b0;
    if (D.frame[0].kind != MV_FrameBase || nB < 2) return k;
    k.nB = nB;
    const auto addVec = [&k](const double *p, int frame) {
        for (int i = 0; i < k.nV; i++)
            if (k.v[i].p == p && k.v[i].frame == frame) return;
        k.v[k.nV++] = {p, frame};
    };
    for (int i = 0; i < nB; i++) {
        const tMVBody &b = D.body[t.bodyList[b0 + i]];
        if (b.pos != nullptr && b.pos != b.bdy->pos) addVec(b.pos, -1);
        if (b.posRef != nullptr) addVec(b.posRef, -1);
        if (b.frame != 0) addVec(nullptr, b.frame);
    }
    return k;
}();

// The intermediate values of a variant's description.
template <const auto &D>
using tMVWorkOf = tMVWork<D.N, D.NF, (D.topo.maxChain > 0 ? D.topo.maxChain : 1), mv_BaseKeys<D>.nB,
                          mv_BaseKeys<D>.nV>;

// ---- operations ----

// Tr2Fr0 = Rz(yaw) Ry(pitch) Rx(roll) from the sines and cosines.
inline __attribute__((always_inline)) void mv_Rot(double R[3][3], const double s[3],
                                                  const double c[3])
{
    R[0][0] = c[1] * c[2];
    R[0][1] = s[0] * s[1] * c[2] - c[0] * s[2];
    R[0][2] = c[0] * s[1] * c[2] + s[0] * s[2];
    R[1][0] = c[1] * s[2];
    R[1][1] = s[0] * s[1] * s[2] + c[0] * c[2];
    R[1][2] = c[0] * s[1] * s[2] - s[0] * c[2];
    R[2][0] = -s[1];
    R[2][1] = s[0] * c[1];
    R[2][2] = c[0] * c[1];
}

inline __attribute__((always_inline)) void mv_SinCos(double s[3], double c[3], const double r[3])
{
    const double x[4] = {r[0], r[1], r[2], 0.0};
    double s4[4], c4[4];
    Vec4_SinCos(x, s4, c4);
    for (int i = 0; i < 3; i++) s[i] = s4[i], c[i] = c4[i];
}

// Rotation of the base frame alone from its angles.
template <const auto &D>
inline __attribute__((always_inline)) void mv_Fr1Rot()
{
    tFrameMotion *fr = D.frame[0].out;
    double s[3], c[3];
    mv_SinCos(s, c, fr->r_zyx);
    mv_Rot(fr->Tr2Fr0, s, c);
}

// Calls fn(std::integral_constant<int, i>) for i = 0 .. n-1: a loop unrolled at compile time,
// so that every step sees its frame, body or matrix entry as a constant.
template <int n, class Fn>
inline __attribute__((always_inline)) void mv_For(Fn &&fn)
{
    [&]<int... I>(std::integer_sequence<int, I...>) __attribute__((always_inline))
    {
        (fn(std::integral_constant<int, I>{}), ...);
    }
    (std::make_integer_sequence<int, n>{});
}

#define MV_I(c) decltype(c)::value

// Calls fn(rc, f) for every frame f: rc is std::integral_constant of the frame whose structure
// applies (f itself, or the first of its group), f the frame whose records are used. A frame
// alone gets f == rc and its code folded to constants; a group of alike frames gets one loop
// with f at run time (one copy of the code for all of them, the same operations on each), or
// with !Loop one unrolled copy each, f a constant as well.
template <const auto &D, bool Loop = true, class Fn>
inline __attribute__((always_inline)) void mv_ForFrames(Fn &&fn)
{
    mv_For<D.NF>([&](auto fc) __attribute__((always_inline)) {
        constexpr int f = MV_I(fc), n = D.topo.group[f];
        if constexpr (n > 1 && !Loop) {
            mv_For<n>([&](auto ic) __attribute__((always_inline)) {
                fn(fc, std::integral_constant<int, f + MV_I(ic)>{});
            });
        } else if constexpr (n == 1) {
            fn(fc, fc);
        } else if constexpr (n > 1) {
#pragma GCC unroll 1
            for (int g = f; g < f + n; g++) fn(fc, g);
        }
    });
}

// Bits of a and b that differ, ORed into d: n bytes in 32-byte words (two 16-byte operations
// without AVX), then a 16- and an 8-byte tail. No branch and no call, so that a whole set of
// inputs takes one test at its end.
struct tMVBitDiff {
    typedef unsigned long long tWords __attribute__((vector_size(32)));
    typedef unsigned long long tHalf __attribute__((vector_size(16)));
    tWords w = {0, 0, 0, 0};
    tHalf h = {0, 0};
    unsigned long long q = 0;
    bool any() const
    {
        const tHalf a = tHalf{w[0], w[1]} | tHalf{w[2], w[3]} | h;
        return (a[0] | a[1] | q) != 0;
    }
};
template <size_t n>
inline __attribute__((always_inline)) void mv_BitDiff(tMVBitDiff &d, const void *a, const void *b)
{
    static_assert(n % 8 == 0);
    const char *x = static_cast<const char *>(a), *y = static_cast<const char *>(b);
    mv_For<n / 32>([&](auto kc) __attribute__((always_inline)) {
        tMVBitDiff::tWords u, v;
        memcpy(&u, x + 32 * MV_I(kc), sizeof u);
        memcpy(&v, y + 32 * MV_I(kc), sizeof v);
        d.w |= u ^ v;
    });
    constexpr size_t o = n / 32 * 32;
    if constexpr (n - o >= 16) {
        tMVBitDiff::tHalf u, v;
        memcpy(&u, x + o, sizeof u);
        memcpy(&v, y + o, sizeof v);
        d.h |= u ^ v;
    }
    if constexpr ((n - o) % 16 != 0) {
        unsigned long long u, v;
        memcpy(&u, x + n - 8, 8);
        memcpy(&v, y + n - 8, 8);
        d.q |= u ^ v;
    }
}

// (coordinates, rates, guidance kinematics) => frames' rotation, position, velocity and the
// intermediate values in W.
template <const auto &D, class W>
inline __attribute__((always_inline)) void mv_Kin(W &w)
{
    using namespace mv;
    // Unrolled: the loop over the carriers measured slower here than its smaller code gains
    // (the kinematics is mostly stores into the records, read back through run-time pointers).
    mv_ForFrames<D, false>([&](auto fc, auto f) __attribute__((always_inline)) {
        // fd: the structure; fx: the records (the same frame unless in a group).
        constexpr const tMVFrame &fd = D.frame[MV_I(fc)];
        const tMVFrame &fx = D.frame[f];
        constexpr int R = MV_I(fc);
        auto &F = w.F[f];
        tFrameMotion *out = fx.out;
        if constexpr (fd.kind == MV_FrameBase) {
            mv_SinCos(w.sn, w.cs, out->r_zyx);
            const double *s = w.sn, *c = w.cs, *rv = out->rv_zyx;
            mv_Rot(F.R, s, c);
            // omega = E * rv; E[a] is the axis of angle a in Fr0.
            w.E[0][0] = c[1] * c[2];
            w.E[0][1] = c[1] * s[2];
            w.E[0][2] = -s[1];
            w.E[1][0] = -s[2];
            w.E[1][1] = c[2];
            w.E[1][2] = 0;
            w.E[2][0] = 0;
            w.E[2][1] = 0;
            w.E[2][2] = 1;
            F.w[0] = rv[0] * c[1] * c[2] - rv[1] * s[2];
            F.w[1] = rv[0] * c[1] * s[2] + rv[1] * c[2];
            F.w[2] = rv[2] - rv[0] * s[1];
            w.alphaVP[0] =
                -rv[0] * rv[1] * s[1] * c[2] - rv[0] * rv[2] * c[1] * s[2] - rv[1] * rv[2] * c[2];
            w.alphaVP[1] =
                -rv[0] * rv[1] * s[1] * s[2] + rv[0] * rv[2] * c[1] * c[2] - rv[1] * rv[2] * s[2];
            w.alphaVP[2] = -rv[0] * rv[1] * c[1];
            for (int k = 0; k < 3; k++) F.r[k] = F.dr[k] = F.ph[k] = F.K[k] = F.Lw[k] = 0;
            set(F.v, out->v_0);
        } else {
            constexpr int p = fd.parent;
            const auto &P = w.F[p];
            constexpr bool plZero = D.topo.plZero[R];
            double pl[3] = {0, 0, 0};
            if constexpr (fd.pos != nullptr) set(pl, fx.pos);
            if constexpr (fd.posRef != nullptr)
                for (int k = 0; k < 3; k++) pl[k] -= fx.posRef[k];
            if constexpr (fd.dpos != nullptr) add(pl, fx.dpos);
            if constexpr (fd.kind == MV_FrameFixed)
                for (int k = 0; k < 3; k++) F.ph[k] = P.ph[k] + pl[k];
            else
                for (int k = 0; k < 3; k++) F.ph[k] = 0;
            if constexpr (plZero) {
                for (int k = 0; k < 3; k++) {
                    F.dr[k] = F.K[k] = 0;
                    F.r[k] = P.r[k];
                    F.v[k] = P.v[k];
                }
            } else {
                mul(F.dr, P.R, pl);
                for (int k = 0; k < 3; k++) F.r[k] = P.r[k] + F.dr[k];
                double wxd[3];
                cross(wxd, P.w, F.dr);
                cross(F.K, P.w, wxd);
                for (int k = 0; k < 3; k++) F.v[k] = P.v[k] + wxd[k];
            }
            set(F.w, P.w);
            // Chain columns of the parent, carried to this origin; columns zero by structure
            // are left unset and never read.
            constexpr int nP = D.topo.nChain[p];
            mv_For<nP>([&](auto ac) __attribute__((always_inline)) {
                constexpr int a = MV_I(ac);
                if constexpr (D.topo.jv[R][a]) {
                    if constexpr (D.topo.jv[p][a])
                        set(F.JV[a], P.JV[a]);
                    else
                        for (int k = 0; k < 3; k++) F.JV[a][k] = 0;
                    if constexpr (D.topo.jw[p][a] && !plZero) {
                        double t[3];
                        cross(t, P.Jw[a], F.dr);
                        add(F.JV[a], t);
                    }
                }
                if constexpr (D.topo.jw[R][a]) set(F.Jw[a], P.Jw[a]);
            });
            if constexpr (fd.kind == MV_FrameFixed) {
                for (int i = 0; i < 3; i++)
                    for (int j = 0; j < 3; j++) F.R[i][j] = P.R[i][j];
                for (int k = 0; k < 3; k++) F.Lw[k] = 0;
            } else {
                if constexpr (fd.M != nullptr) {
                    for (int i = 0; i < 3; i++)
                        for (int j = 0; j < 3; j++)
                            F.R[i][j] = P.R[i][0] * fx.M[0][j] + P.R[i][1] * fx.M[1][j] +
                                        P.R[i][2] * fx.M[2][j];
                } else {
                    for (int i = 0; i < 3; i++)
                        for (int j = 0; j < 3; j++) F.R[i][j] = P.R[i][j];
                }
                // Relative velocity and angular velocity, Fr0 axes.
                const double qp = *fx.qp;
                double u[3] = {0, 0, 0}, wr[3] = {0, 0, 0};
                if constexpr (fd.dp_dq != nullptr) {
                    mul(F.JV[nP], P.R, fx.dp_dq);
                    for (int k = 0; k < 3; k++) u[k] = F.JV[nP][k] * qp;
                }
                if constexpr (fd.w_q != nullptr) {
                    mul(F.Jw[nP], P.R, fx.w_q);
                    for (int k = 0; k < 3; k++) wr[k] = F.Jw[nP][k] * qp;
                }
                // (the records' pointers are known not null: no test on them at run time)
                if constexpr (fd.vPre != nullptr) {
                    double t[3];
                    mul(t, P.R, fx.vPre);
                    add(u, t);
                }
                if constexpr (fd.wPre != nullptr) {
                    double t[3];
                    mul(t, P.R, fx.wPre);
                    add(wr, t);
                }
                if constexpr (fd.dp_dq != nullptr || fd.vPre != nullptr) {
                    add(F.v, u);
                    double t[3];
                    cross(t, P.w, u);
                    for (int k = 0; k < 3; k++) F.K[k] += 2 * t[k];
                }
                if constexpr (fd.w_q != nullptr || fd.wPre != nullptr) {
                    add(F.w, wr);
                    cross(F.Lw, P.w, wr);
                } else {
                    for (int k = 0; k < 3; k++) F.Lw[k] = 0;
                }
            }
        }
        if constexpr (fd.out != nullptr) {
            for (int i = 0; i < 3; i++)
                for (int j = 0; j < 3; j++) out->Tr2Fr0[i][j] = F.R[i][j];
            set(out->omega_0, F.w);
            if constexpr (fd.outMask == MV_OutAll && fd.kind != MV_FrameBase) {
                const double *t0 = D.frame[0].out->t_0;
                for (int k = 0; k < 3; k++) out->t_0[k] = t0[k] + F.r[k];
                set(out->v_0, F.v);
            }
        }
    });
}

// Solves A x = b (lower triangle of a) by LDL^T in the natural order without pivoting: one
// reciprocal per pivot (pivots equal by structure share it), structural zeros never touched.
// a is overwritten with the unscaled factor w.
template <const auto &D, int N>
inline __attribute__((always_inline)) void mv_Solve(double (&a)[N][N], const double (&b)[N],
                                                    double (&x)[N])
{
    double rd[N], y[N], l[N][N];
    mv_For<N>([&](auto jc) __attribute__((always_inline)) {
        constexpr int j = MV_I(jc);
        double dj = a[j][j], yj = b[j];
        mv_For<j>([&](auto kc) __attribute__((always_inline)) {
            constexpr int k = MV_I(kc);
            if constexpr (D.topo.L[j][k]) {
                l[j][k] = a[j][k] * rd[k];
                dj -= a[j][k] * l[j][k];
                yj -= l[j][k] * y[k];
            }
        });
        if constexpr (D.topo.samePivot[j] >= 0)
            rd[j] = rd[D.topo.samePivot[j]];
        else
            rd[j] = 1.0 / dj;
        y[j] = yj;
        mv_For<N - 1 - j>([&](auto ic) __attribute__((always_inline)) {
            constexpr int i = j + 1 + MV_I(ic);
            if constexpr (D.topo.L[i][j]) {
                double s = 0; // fill-in where A is zero by structure
                if constexpr (D.topo.A[i][j]) s = a[i][j];
                mv_For<j>([&](auto kc) __attribute__((always_inline)) {
                    constexpr int k = MV_I(kc);
                    if constexpr (D.topo.L[i][k] && D.topo.L[j][k]) s -= a[i][k] * l[j][k];
                });
                a[i][j] = s;
            }
        });
    });
    mv_For<N>([&](auto jc) __attribute__((always_inline)) {
        constexpr int j = N - 1 - MV_I(jc);
        double s = y[j];
        mv_For<N - 1 - j>([&](auto kc) __attribute__((always_inline)) {
            constexpr int k = j + 1 + MV_I(kc);
            if constexpr (D.topo.L[k][j]) s -= a[k][j] * x[k];
        });
        x[j] = s * rd[j];
    });
}

// (intermediate values, bodies, forces) => qpp, accelerations of the frames, then A and B into
// `car`.
template <const auto &D, class W>
inline __attribute__((always_inline)) void mv_Dyn(W &w)
{
    using namespace mv;
    constexpr int N = D.N, NF = D.NF;

    // Generalised mass matrix and forces in the quasi-velocities (v of Fr1's origin, omega of
    // Fr1, further coordinates), all Fr0 axes.
    double M = 0, H[3] = {0, 0, 0}, JO[3][3] = {}, Bv[3] = {0, 0, 0}, Bw[3] = {0, 0, 0};
    // Aqv, Aqw: rows of the further coordinates (6 on), zeroed by single stores (an
    // initialiser becomes a string instruction, slow to start for so few bytes).
    constexpr int NQ = N - 6 > 0 ? N - 6 : 1;
    double Aqv[NQ][3], Aqw[NQ][3], Bq[N] = {};
    mv_For<NQ>([&](auto qc) __attribute__((always_inline)) {
        for (int k = 0; k < 3; k++) Aqv[MV_I(qc)][k] = Aqw[MV_I(qc)][k] = 0;
    });
    double A[N][N], B[N];
    // Couplings among the further coordinates accumulate in A itself.
    mv_For<N - 6>([&](auto ic) __attribute__((always_inline)) {
        constexpr int i = 6 + MV_I(ic);
        mv_For<i - 5>([&](auto jc) __attribute__((always_inline)) {
            constexpr int j = 6 + MV_I(jc);
            if constexpr (i == j || D.topo.A[i][j]) A[i][j] = 0;
        });
    });
    double aVP[NF][3], alVP[NF][3];
    mv_ForFrames<D>([&](auto fc, auto f) __attribute__((always_inline)) {
        // fd: the structure; fx: the records (the same frame unless in a group).
        constexpr int R = MV_I(fc);
        constexpr const tMVFrame &fd = D.frame[R];
        const tMVFrame &fx = D.frame[f];
        constexpr bool off = D.topo.offset[R];
        const auto &F = w.F[f];
        // Velocity-product accelerations of the origin and of the frame.
        if constexpr (fd.kind == MV_FrameBase) {
            for (int k = 0; k < 3; k++) {
                aVP[f][k] = 0;
                alVP[f][k] = w.alphaVP[k];
            }
        } else {
            constexpr int p = fd.parent;
            const double(*RP)[3] = w.F[p].R;
            for (int k = 0; k < 3; k++) {
                aVP[f][k] = aVP[p][k] + F.K[k];
                alVP[f][k] = alVP[p][k] + F.Lw[k];
            }
            if constexpr (!D.topo.plZero[R]) {
                double t[3];
                cross(t, alVP[p], F.dr);
                add(aVP[f], t);
            }
            if constexpr (fd.kind == MV_FrameGuided) {
                // Relative accelerations that do not depend on qpp, turned once.
                double c[3] = {0, 0, 0}, d[3] = {0, 0, 0};
                if constexpr (fd.c != nullptr) set(c, fx.c);
                if constexpr (fd.aPre != nullptr) {
                    if constexpr (fd.c != nullptr)
                        add(c, fx.aPre);
                    else
                        set(c, fx.aPre);
                }
                if constexpr (fd.d != nullptr) set(d, fx.d);
                if constexpr (fd.alphaPre != nullptr) {
                    if constexpr (fd.d != nullptr)
                        add(d, fx.alphaPre);
                    else
                        set(d, fx.alphaPre);
                }
                addMul(aVP[f], RP, c);
                addMul(alVP[f], RP, d);
            }
        }
        // A fixed frame's bodies and loads are its host's; a frame without either adds nothing.
        if constexpr (fd.kind != MV_FrameFixed && D.topo.active[R]) {
            // Composite of the frame's bodies in its own axes: mass, first moment, inertia
            // about the origin, weight and weighted first moment (the moments stay zero for a
            // frame whose bodies all sit at the origin).
            double m = 0, h[3] = {}, J[3][3] = {}, Wt = 0, hw[3] = {};
            constexpr int b0 = D.topo.bodyStart[R], nB = D.topo.bodyStart[R + 1] - b0;
            auto build = [&]() __attribute__((always_inline))
            {
                mv_For<nB>([&](auto bc) __attribute__((always_inline)) {
                    constexpr const tMVBody &bd = D.body[D.topo.bodyList[b0 + MV_I(bc)]];
                    const tMVBody &bx = D.body[D.topo.bodyList[D.topo.bodyStart[f] + MV_I(bc)]];
                    constexpr bool fixed = R != bd.frame;
                    const tBdy &B = *bx.bdy;
                    m += B.mass;
                    Wt += B.weight;
                    if constexpr (bd.pos != nullptr || fixed) {
                        double s[3] = {0, 0, 0};
                        if constexpr (bd.pos != nullptr) set(s, bx.pos);
                        if constexpr (bd.posRef != nullptr)
                            for (int k = 0; k < 3; k++) s[k] -= bx.posRef[k];
                        if constexpr (fixed) add(s, w.F[bd.frame].ph);
                        const double ss = dot(s, s);
                        for (int i = 0; i < 3; i++) {
                            h[i] += B.mass * s[i];
                            hw[i] += B.weight * s[i];
                            for (int j = 0; j <= i; j++)
                                J[i][j] += B.I[i][j] + B.mass * ((i == j ? ss : 0) - s[i] * s[j]);
                        }
                    } else {
                        for (int i = 0; i < 3; i++)
                            for (int j = 0; j <= i; j++) J[i][j] += B.I[i][j];
                    }
                });
            };
            // (whether a composite is kept at all tested apart: that condition does not depend
            // on the frame, so no compiler looks into the branch it leaves out)
            if constexpr (W::baseBodies == 0) {
                build();
            } else if constexpr (fd.kind == MV_FrameBase) {
                static_assert(W::baseBodies == nB && W::baseVecs == mv_BaseKeys<D>.nV);
                auto &c = w.base;
                constexpr const auto &keys = mv_BaseKeys<D>;
                tMVBitDiff d;
                mv_For<nB>([&](auto bc) __attribute__((always_inline)) {
                    mv_BitDiff<sizeof(tBdy)>(d, D.body[D.topo.bodyList[b0 + MV_I(bc)]].bdy,
                                             &c.bdy[MV_I(bc)]);
                });
                mv_For<keys.nV>([&](auto vc) __attribute__((always_inline)) {
                    constexpr tMVKeyVec kv = keys.v[MV_I(vc)];
                    const double *v = kv.p != nullptr ? kv.p : w.F[kv.frame].ph;
                    mv_BitDiff<sizeof c.vec[0]>(d, v, c.vec[MV_I(vc)]);
                });
                if (!c.valid || d.any()) [[unlikely]] {
                    build();
                    mv_For<nB>([&](auto bc) __attribute__((always_inline)) {
                        memcpy(&c.bdy[MV_I(bc)], D.body[D.topo.bodyList[b0 + MV_I(bc)]].bdy,
                               sizeof(tBdy));
                    });
                    mv_For<keys.nV>([&](auto vc) __attribute__((always_inline)) {
                        constexpr tMVKeyVec kv = keys.v[MV_I(vc)];
                        set(c.vec[MV_I(vc)], kv.p != nullptr ? kv.p : w.F[kv.frame].ph);
                    });
                    c.m = m;
                    c.Wt = Wt;
                    set(c.h, h);
                    set(c.hw, hw);
                    for (int i = 0; i < 3; i++) set(c.J[i], J[i]);
                    c.valid = true;
                } else {
                    m = c.m;
                    Wt = c.Wt;
                    set(h, c.h);
                    set(hw, c.hw);
                    for (int i = 0; i < 3; i++) set(J[i], c.J[i]);
                }
            } else {
                build();
            }

            // Applied wrenches about the origin: those given in the frame's axes summed there
            // (turned into Fr0 once, below), those given in Fr0 summed in Fr0.
            double Fa[3] = {}, Na[3] = {}, FaL[3] = {}, NaL[3] = {};
            constexpr int w0 = D.topo.wrStart[R], nW = D.topo.wrStart[R + 1] - w0;
            mv_For<nW>([&](auto kc) __attribute__((always_inline)) {
                constexpr const tMVWrench &wd = D.wrench[D.topo.wrList[w0 + MV_I(kc)]];
                const tMVWrench &wx = D.wrench[D.topo.wrList[D.topo.wrStart[f] + MV_I(kc)]];
                constexpr bool fixed = R != wd.frame, local = wd.axes == MV_AxesFrame;
                constexpr bool other = wd.axes == MV_AxesOf;
                double *Fs = local ? FaL : Fa, *Ns = local ? NaL : Na;
                if constexpr (wd.frc != nullptr) {
                    double fr[3];
                    if constexpr (other)
                        mul(fr, w.F[wd.axesOf].R, wx.frc);
                    else
                        set(fr, wx.frc);
                    if constexpr (wd.sign != 1)
                        for (int i = 0; i < 3; i++) fr[i] *= wd.sign;
                    if constexpr (wd.point != nullptr || fixed) {
                        double s[3] = {0, 0, 0};
                        if constexpr (wd.point != nullptr) set(s, wx.point);
                        if constexpr (wd.posRef != nullptr)
                            for (int i = 0; i < 3; i++) s[i] -= wx.posRef[i];
                        if constexpr (fixed) add(s, w.F[wd.frame].ph);
                        double mo[3];
                        if constexpr (local) {
                            cross(mo, s, fr);
                        } else {
                            double s0[3];
                            mul(s0, F.R, s);
                            cross(mo, s0, fr);
                        }
                        add(Ns, mo);
                    }
                    add(Fs, fr);
                }
                if constexpr (wd.trq != nullptr) {
                    double tq[3];
                    if constexpr (other)
                        mul(tq, w.F[wd.axesOf].R, wx.trq);
                    else
                        set(tq, wx.trq);
                    for (int i = 0; i < 3; i++) Ns[i] += wd.sign * tq[i];
                }
            });
            if constexpr (D.topo.localLoads[R] && D.topo.globalLoads[R]) {
                addMul(Fa, F.R, FaL);
                addMul(Na, F.R, NaL);
            } else if constexpr (D.topo.localLoads[R]) {
                mul(Fa, F.R, FaL);
                mul(Na, F.R, NaL);
            }

            // Composite turned into Fr0.
            double h0[3] = {0, 0, 0}, hw0[3] = {0, 0, 0}, J0[3][3], RJ[3][3];
            if constexpr (off) {
                mul(h0, F.R, h);
                mul(hw0, F.R, hw);
            }
            J[0][1] = J[1][0];
            J[0][2] = J[2][0];
            J[1][2] = J[2][1];
            for (int i = 0; i < 3; i++)
                for (int j = 0; j < 3; j++)
                    RJ[i][j] = F.R[i][0] * J[0][j] + F.R[i][1] * J[1][j] + F.R[i][2] * J[2][j];
            for (int i = 0; i < 3; i++)
                for (int j = 0; j <= i; j++)
                    J0[i][j] = J0[j][i] =
                        RJ[i][0] * F.R[j][0] + RJ[i][1] * F.R[j][1] + RJ[i][2] * F.R[j][2];
            // Resultant of weight, applied and velocity-product inertial loads at the origin.
            double Fn[3], Nn[3], J0w[3], J0a[3], t1[3], t2[3];
            for (int k = 0; k < 3; k++) Fn[k] = Fa[k] - m * aVP[f][k];
            Fn[2] += Wt;
            mul(J0w, J0, F.w);
            mul(J0a, J0, alVP[f]);
            cross(t2, F.w, J0w);
            for (int k = 0; k < 3; k++) Nn[k] = Na[k] - J0a[k] - t2[k];
            if constexpr (off) {
                double wwh[3];
                cross(t1, alVP[f], h0);
                cross(t2, F.w, h0);
                cross(wwh, F.w, t2);
                for (int k = 0; k < 3; k++) Fn[k] -= t1[k] + wwh[k];
                cross(t1, h0, aVP[f]);
                for (int k = 0; k < 3; k++) Nn[k] -= t1[k];
                Nn[0] += hw0[1];
                Nn[1] -= hw0[0];
            }
            // Body block: total mass, first moment and inertia about the origin of Fr1.
            // (the terms of the first moment only where it is not zero by structure)
            const double *r = F.r;
            const double rr = dot(r, r);
            M += m;
            if constexpr (off) {
                const double rh = dot(r, h0);
                for (int i = 0; i < 3; i++) {
                    H[i] += m * r[i] + h0[i];
                    for (int j = 0; j <= i; j++)
                        JO[i][j] += J0[i][j] + m * ((i == j ? rr : 0) - r[i] * r[j]) +
                                    (i == j ? 2 * rh : 0) - r[i] * h0[j] - h0[i] * r[j];
                }
            } else {
                for (int i = 0; i < 3; i++) {
                    H[i] += m * r[i];
                    for (int j = 0; j <= i; j++)
                        JO[i][j] += J0[i][j] + m * ((i == j ? rr : 0) - r[i] * r[j]);
                }
            }
            cross(t1, r, Fn);
            for (int k = 0; k < 3; k++) {
                Bv[k] += Fn[k];
                Bw[k] += Nn[k] + t1[k];
            }
            // Couplings with the coordinates that move the frame.
            constexpr int nC = D.topo.nChain[R];
            mv_For<nC>([&](auto ac) __attribute__((always_inline)) {
                constexpr int a = MV_I(ac);
                const int qa = D.topo.chain[f][a];
                constexpr bool va = D.topo.jv[R][a], wa = D.topo.jw[R][a];
                const double *JVa = F.JV[a], *Jwa = F.Jw[a];
                double wxh[3] = {0, 0, 0}, J0Jw[3] = {0, 0, 0};
                if constexpr (va) {
                    double rxJV[3];
                    cross(rxJV, r, JVa);
                    for (int k = 0; k < 3; k++) {
                        Aqv[qa - 6][k] += m * JVa[k];
                        Aqw[qa - 6][k] += m * rxJV[k];
                    }
                    Bq[qa] += dot(JVa, Fn);
                }
                if constexpr (wa) {
                    mul(J0Jw, J0, Jwa);
                    add(Aqw[qa - 6], J0Jw);
                    Bq[qa] += dot(Jwa, Nn);
                }
                if constexpr (off && wa) {
                    double t3[3];
                    cross(wxh, Jwa, h0);
                    cross(t3, r, wxh);
                    add(Aqv[qa - 6], wxh);
                    add(Aqw[qa - 6], t3);
                }
                if constexpr (off && va) {
                    double hxJV[3];
                    cross(hxJV, h0, JVa);
                    add(Aqw[qa - 6], hxJV);
                }
                mv_For<nC>([&](auto bc) __attribute__((always_inline)) {
                    constexpr int b = MV_I(bc);
                    // The order within a chain is that of the frames, the same in a group.
                    constexpr bool lower = D.topo.chain[R][b] <= D.topo.chain[R][a];
                    constexpr bool vb = D.topo.jv[R][b], wb = D.topo.jw[R][b];
                    if constexpr (lower) {
                        const int qb = D.topo.chain[f][b];
                        const double *JVb = F.JV[b], *Jwb = F.Jw[b];
                        // J0 is symmetric: Jw_a . J0 Jw_b = Jw_b . J0 Jw_a.
                        if constexpr (va && vb) A[qa][qb] += m * dot(JVa, JVb);
                        if constexpr (wa && wb) A[qa][qb] += dot(Jwb, J0Jw);
                        if constexpr (off && va && wb) {
                            double wbxh[3];
                            cross(wbxh, Jwb, h0);
                            A[qa][qb] += dot(JVa, wbxh);
                        }
                        if constexpr (off && vb && wa) A[qa][qb] += dot(JVb, wxh);
                    }
                });
            });
        }
    });
    mv_For<D.NG>([&](auto gc) __attribute__((always_inline)) {
        constexpr const tMVGenFrc &gd = D.genFrc[MV_I(gc)];
        Bq[gd.iq] += *gd.Q;
    });

    // Into the coordinates: the angle rates map to omega through E.
    JO[0][1] = JO[1][0];
    JO[0][2] = JO[2][0];
    JO[1][2] = JO[2][1];
    for (int i = 0; i < 3; i++) {
        A[i][i] = M;
        B[i] = Bv[i];
    }
    A[1][0] = A[2][0] = A[2][1] = A[5][2] = 0.0;
    // E[1][2] = 0 and E[2] = (0, 0, 1): the products with them are left out.
    const auto dotE = [&](int a, const double x[3]) __attribute__((always_inline))
    {
        const double *Ea = w.E[a];
        return a == 0 ? dot(Ea, x) : a == 1 ? Ea[0] * x[0] + Ea[1] * x[1] : x[2];
    };
    for (int a = 0; a < 3; a++) {
        const double *Ea = w.E[a];
        // Row of the angle against the translation: E_a . (H x e_i).
        if (a == 0) {
            A[3][0] = Ea[1] * H[2] - Ea[2] * H[1];
            A[3][1] = Ea[2] * H[0] - Ea[0] * H[2];
        } else if (a == 1) {
            A[4][0] = Ea[1] * H[2];
            A[4][1] = -(Ea[0] * H[2]);
        } else {
            A[5][0] = -H[1];
            A[5][1] = H[0];
        }
        if (a != 2) A[3 + a][2] = Ea[0] * H[1] - Ea[1] * H[0];
        double JE[3];
        for (int i = 0; i < 3; i++) JE[i] = dotE(a, JO[i]);
        for (int b = 0; b <= a; b++) A[3 + a][3 + b] = dotE(b, JE);
        B[3 + a] = dotE(a, Bw);
    }
    for (int q = 6; q < N; q++) {
        for (int i = 0; i < 3; i++) A[q][i] = Aqv[q - 6][i];
        for (int a = 0; a < 3; a++) A[q][3 + a] = dotE(a, Aqw[q - 6]);
        B[q] = Bq[q];
    }

    // A (lower triangle, structural zeros as 0.0) and B for the log; the solution works on the
    // local copy.
    mv_For<N>([&](auto ic) __attribute__((always_inline)) {
        constexpr int i = MV_I(ic);
        mv_For<i>([&](auto jc) __attribute__((always_inline)) {
            constexpr int j = MV_I(jc);
            if constexpr (D.topo.A[i][j])
                car.A[i][j] = A[i][j];
            else
                car.A[i][j] = 0.0;
        });
        car.A[i][i] = A[i][i];
        car.B[i] = B[i];
    });
    const double *qpp = w.qpp;
    mv_Solve<D>(A, B, w.qpp);

    // Second derivatives into their records, then the frames' accelerations from the same
    // solution: the velocity-product parts from above plus the parts linear in qpp.
    tFrameMotion *base = D.frame[0].out;
    for (int k = 0; k < 3; k++) {
        base->a_0[k] = qpp[k];
        base->ra_zyx[k] = qpp[3 + k];
    }
    double acc[NF][3], alp[NF][3];
    // Unrolled: few operations a frame, mostly stores into the records (fewer instructions so).
    mv_ForFrames<D, false>([&](auto fc, auto f) __attribute__((always_inline)) {
        constexpr int R = MV_I(fc);
        constexpr const tMVFrame &fd = D.frame[R];
        const tMVFrame &fx = D.frame[f];
        const auto &F = w.F[f];
        if constexpr (fd.kind == MV_FrameBase) {
            for (int k = 0; k < 3; k++) {
                acc[f][k] = qpp[k];
                alp[f][k] = w.E[0][k] * qpp[3] + w.E[1][k] * qpp[4] + w.E[2][k] * qpp[5];
            }
        } else {
            constexpr int p = fd.parent;
            for (int k = 0; k < 3; k++) {
                acc[f][k] = acc[p][k];
                alp[f][k] = alp[p][k];
            }
            if constexpr (!D.topo.plZero[R]) {
                double t[3];
                cross(t, alp[p], F.dr);
                add(acc[f], t);
            }
            if constexpr (fd.kind == MV_FrameGuided) {
                constexpr int nP = D.topo.nChain[p];
                const double qq = qpp[fx.iq];
                *fx.qpp = qq;
                if constexpr (D.topo.jv[R][nP])
                    for (int k = 0; k < 3; k++) acc[f][k] += F.JV[nP][k] * qq;
                if constexpr (D.topo.jw[R][nP])
                    for (int k = 0; k < 3; k++) alp[f][k] += F.Jw[nP][k] * qq;
            }
        }
        if constexpr (fd.out != nullptr && fd.outMask == MV_OutAll && fd.kind != MV_FrameBase)
            for (int k = 0; k < 3; k++) fx.out->a_0[k] = acc[f][k] + aVP[f][k];
        if constexpr (fd.out != nullptr)
            for (int k = 0; k < 3; k++) fx.out->alpha_0[k] = alp[f][k] + alVP[f][k];
    });
}

// Prints A and B of the last dynamics call with the present acceleration of every coordinate
// (its own field: a hook after the dynamics may have changed it): a title line, then one row
// per coordinate with the lower triangle and zeros for the upper.
template <const auto &D>
void mv_LogAnB(const char *label)
{
    constexpr int N = D.N;
    double qpp[N];
    const tFrameMotion *base = D.frame[0].out;
    for (int k = 0; k < 3; k++) {
        qpp[k] = base->a_0[k];
        qpp[3 + k] = base->ra_zyx[k];
    }
    for (const tMVFrame &fd : D.frame)
        if (fd.kind == MV_FrameGuided) qpp[fd.iq] = *fd.qpp;
    Log("car: A * qpp = B:  %s\n", label != nullptr ? label : "");
    char line[32 + 14 * MV_MaxN + 40];
    for (int i = 0; i < N; i++) {
        int n = snprintf(line, sizeof line, "%2d:", i);
        for (int k = 0; k < N; k++)
            n += snprintf(line + n, sizeof line - n, "  %12g", k <= i ? car.A[i][k] : 0.0);
        snprintf(line + n, sizeof line - n, "  %12g = %12g\n", qpp[i], car.B[i]);
        Log("%s", line);
    }
}

// Rotations of a guided frame about x or y by an angle, for the frames of joint and mount
// angles (the kinematics fills them before the kernel runs).
inline void mv_RotX(double M[3][3], double a)
{
    double s, c;
    VecMath_SinCos(a, &s, &c);
    M[0][0] = 1, M[0][1] = 0, M[0][2] = 0;
    M[1][0] = 0, M[1][1] = c, M[1][2] = -s;
    M[2][0] = 0, M[2][1] = s, M[2][2] = c;
}
inline void mv_RotY(double M[3][3], double a)
{
    double s, c;
    VecMath_SinCos(a, &s, &c);
    M[0][0] = c, M[0][1] = 0, M[0][2] = s;
    M[1][0] = 0, M[1][1] = 1, M[1][2] = 0;
    M[2][0] = -s, M[2][1] = 0, M[2][2] = c;
}

#undef MV_I

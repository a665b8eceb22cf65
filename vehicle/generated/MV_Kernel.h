// Multibody kernel of the body equations: one tree of rigid bodies on the body frame Fr1 (its
// Fr0 position and ZYX angles are coordinates 0 to 5) described by a constant table per body
// variant, turned into A * qpp = B and solved by an LDL^T factorisation that skips the entries
// zero by the variant's structure. The kinematics and dynamics are templates over the constant
// table, expanded at compile time frame by frame, body by body and load by load: every step sees
// its entry as a constant, the records' addresses folded into the code, and what is zero by
// structure is left out by construction. Cycle thread; nothing here allocates or calls a
// trigonometric function but a sine and cosine.
#pragma once

#include "core/num/Vec3.h"
#include "core/num/VecMath.h"
#include "core/rt/Log.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/records/SuspMBSRecords.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

// ---- description of a variant ----
// Everything a variant reads or writes is named by a pointer into `car` (constant addresses,
// folded into the code), or into the prototype of a record handed in (tMVOnRecord); a null
// pointer stands for a zero vector or, for M, the unit matrix.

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
    // A point that no frame record holds (a coupling point, say): its origin's position and
    // velocity (kinematics) and acceleration (dynamics) in Fr0, each written where not null.
    double *pnt_t0 = nullptr;
    double *pnt_v0 = nullptr;
    double *pnt_a0 = nullptr;
};

// A body fixed to a frame: centre of mass at pos - posRef in the frame's axes (null pos: at the
// frame's origin); mass, weight and the inertia (frame axes) from bdy. Its weight acts at the
// centre of mass, or at wpos (frame axes, from the frame's origin) where that is not null: a
// body whose mass the equations keep on a joint axis while its weight hangs off it.
struct tMVBody {
    int frame;
    const tBdy *bdy;
    const double *pos;
    const double *posRef;
    const double *wpos = nullptr;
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
    bool offset[NF];            // some body of the host frame lies off its origin
    bool wOffset[NF];           // some body's weight on the host frame acts off its origin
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

// The description with its structure: chains of coordinates, zero patterns of A and of the
// factor. Frames come after their parents; a chain longer than MV_MaxChain does not compile.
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
    for (int f = 0; f < D::NF; f++) t.wOffset[f] = t.offset[f];
    for (int b = 0; b < D::NB; b++)
        if (desc.body[b].wpos != nullptr) t.wOffset[t.host[desc.body[b].frame]] = true;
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
    return desc;
}

// ---- vector helpers ----

namespace mv {

using vec3::cross;
using vec3::dot;
inline void mul(double r[3], const double M[3][3], const double v[3])
{
    for (int i = 0; i < 3; i++) r[i] = M[i][0] * v[0] + M[i][1] * v[1] + M[i][2] * v[2];
}
inline void add(double r[3], const double a[3])
{
    for (int k = 0; k < 3; k++) r[k] += a[k];
}
inline void set(double r[3], const double a[3])
{
    for (int k = 0; k < 3; k++) r[k] = a[k];
}
// r += M * v where v may be null.
inline void addMul(double r[3], const double M[3][3], const double *v)
{
    if (v == nullptr) return;
    double t[3];
    mul(t, M, v);
    add(r, t);
}
// E_a . x for the rows E of the angle rates (see tMVWork::E): E[1][2] = 0 and E[2] = (0, 0, 1),
// so the products with them are left out.
inline double dotE(const double E[3][3], int a, const double x[3])
{
    return a == 0 ? dot(E[0], x) : a == 1 ? E[1][0] * x[0] + E[1][1] * x[1] : x[2];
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

// The sums of the dynamics over the frames: the generalised mass matrix and forces in the
// quasi-velocities (v of Fr1's origin, omega of Fr1, further coordinates), all Fr0 axes; Aqv,
// Aqw: the rows of the further coordinates (6 on) against them; the couplings among the further
// coordinates accumulate in A itself. aVP, alVP: the frames' velocity-product accelerations.
template <int N, int NF>
struct tMVDynSums {
    static constexpr int NQ = N - 6 > 0 ? N - 6 : 1;
    double M = 0, H[3] = {0, 0, 0}, JO[3][3] = {}, Bv[3] = {0, 0, 0}, Bw[3] = {0, 0, 0};
    double Aqv[NQ][3] = {}, Aqw[NQ][3] = {}, Bq[N] = {};
    double A[N][N], B[N];
    double aVP[NF][3], alVP[NF][3];
    // The start of the sums, as a new record of them holds it (A, B and the accelerations are
    // written before they are read).
    void Clear()
    {
        M = 0;
        for (int k = 0; k < 3; k++) {
            H[k] = Bv[k] = Bw[k] = 0;
            for (int l = 0; l < 3; l++) JO[k][l] = 0;
        }
        for (int q = 0; q < NQ; q++)
            for (int k = 0; k < 3; k++) Aqv[q][k] = Aqw[q][k] = 0;
        for (int i = 0; i < N; i++) Bq[i] = 0;
    }
};

template <int N, int NF, int NC = MV_MaxChain>
struct tMVWork {
    double sn[3], cs[3]; // sines and cosines of roll, pitch, yaw
    double E[3][3];      // E[a]: angular velocity (Fr0) per unit rate of angle a
    double alphaVP[3];   // velocity-product angular acceleration of Fr1 (dE/dt * rv)
    tMVFrameWork<NC> F[NF];
    double qpp[N]; // solution of the last dynamics call, for the log
    // The dynamics' sums, in the work and never on the stack (a truck's are some 20 kB).
    tMVDynSums<N, NF> Dyn;
};

// The intermediate values of a variant's description.
template <const auto &D>
using tMVWorkOf = tMVWork<D.N, D.NF, (D.topo.maxChain > 0 ? D.topo.maxChain : 1)>;

// ---- descriptions over a record handed in ----
// A car variant names the members of `car` itself. A description that serves many records of
// one type (the trailers) names the members of Proto, a record of that type that is never used
// but for its addresses; the work area of such a description holds the record of the call, and
// every address is moved from Proto to it by its offset, a constant the compiler folds (the
// same symbol on both sides). Such a description names nothing outside the record. Its
// equation store is the record's A (row stride Stride) and B.
template <class Base, class Rec, const Rec &Proto, int Stride>
struct tMVOnRecord : Base {
    Rec *rec = nullptr; // record of the present call
    template <class T>
    T *at(T *p) const
    {
        const std::uintptr_t off =
            reinterpret_cast<std::uintptr_t>(p) - reinterpret_cast<std::uintptr_t>(&Proto);
        return reinterpret_cast<T *>(reinterpret_cast<std::uintptr_t>(rec) + off);
    }
    double &A(int i, int j) const { return rec->A[i * Stride + j]; }
    double &B(int i) const { return rec->B[i]; }
};

// Where the member p that a description names lies in the call w is for: in `car` itself for a
// car variant, in the record of the call for a description over a record.
template <class W, class T>
inline T *mv_At(const W &w, T *p)
{
    if constexpr (requires { w.rec; })
        return w.at(p);
    else
        return p;
}
// Entries of the equation store.
template <class W>
inline double &mv_A(const W &w, int i, int j)
{
    if constexpr (requires { w.rec; })
        return w.A(i, j);
    else
        return car.A[i][j];
}
template <class W>
inline double &mv_B(const W &w, int i)
{
    if constexpr (requires { w.rec; })
        return w.B(i);
    else
        return car.B[i];
}

// ---- operations ----

// Tr2Fr0 = Rz(yaw) Ry(pitch) Rx(roll) from the sines and cosines.
inline void mv_Rot(double R[3][3], const double s[3], const double c[3])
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

inline void mv_SinCos(double s[3], double c[3], const double r[3])
{
    for (int i = 0; i < 3; i++) VecMath_SinCos(r[i], &s[i], &c[i]);
}

// Rotation of the base frame alone from its angles.
template <const auto &D>
void mv_Fr1Rot()
{
    tFrameMotion *fr = D.frame[0].out;
    double s[3], c[3];
    mv_SinCos(s, c, fr->r_zyx);
    mv_Rot(fr->Tr2Fr0, s, c);
}
// The same in the record of the call w is for.
template <const auto &D, class W>
void mv_Fr1Rot(const W &w)
{
    tFrameMotion *fr = mv_At(w, D.frame[0].out);
    double s[3], c[3];
    mv_SinCos(s, c, fr->r_zyx);
    mv_Rot(fr->Tr2Fr0, s, c);
}

// The description is expanded at compile time: mv_For<n>(fn) calls fn(i) for i = 0 .. n-1 with
// i a std::integral_constant, so that every step sees its frame, body, load or matrix entry as
// a constant (MV_I(i) its value), its pointers folded into the code and the entries zero by
// structure left out by `if constexpr`.
template <int n, class Fn>
void mv_For(Fn &&fn)
{
    [&]<int... I>(std::integer_sequence<int, I...>)
    {
        (fn(std::integral_constant<int, I>{}), ...);
    }
    (std::make_integer_sequence<int, n>{});
}
#define MV_I(c) decltype(c)::value

// Frame f in the kinematics: its rotation, origin, velocities and chain columns from its
// parent's (the base: from the coordinates).
template <const auto &D, int f, class W>
void mv_KinFrame(W &w)
{
    using namespace mv;
    constexpr const auto &T = D.topo;
    constexpr const tMVFrame &fd = D.frame[f];
    auto &F = w.F[f];
    tFrameMotion *out = mv_At(w, fd.out);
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
        // The origin relative to the parent's, in the parent's axes.
        double pl[3] = {0, 0, 0};
        if constexpr (fd.pos != nullptr) set(pl, mv_At(w, fd.pos));
        if constexpr (fd.posRef != nullptr)
            for (int k = 0; k < 3; k++) pl[k] -= mv_At(w, fd.posRef)[k];
        if constexpr (fd.dpos != nullptr) add(pl, mv_At(w, fd.dpos));
        if constexpr (fd.kind == MV_FrameFixed)
            for (int k = 0; k < 3; k++) F.ph[k] = P.ph[k] + pl[k];
        else
            for (int k = 0; k < 3; k++) F.ph[k] = 0;
        if constexpr (T.plZero[f]) {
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
        constexpr int nP = T.nChain[p];
        mv_For<nP>([&](auto ac) {
            constexpr int a = MV_I(ac);
            if constexpr (T.jv[f][a]) {
                if constexpr (T.jv[p][a])
                    set(F.JV[a], P.JV[a]);
                else
                    for (int k = 0; k < 3; k++) F.JV[a][k] = 0;
                if constexpr (T.jw[p][a] && !T.plZero[f]) {
                    double t[3];
                    cross(t, P.Jw[a], F.dr);
                    add(F.JV[a], t);
                }
            }
            if constexpr (T.jw[f][a]) set(F.Jw[a], P.Jw[a]);
        });
        if constexpr (fd.kind == MV_FrameFixed) {
            for (int i = 0; i < 3; i++)
                for (int j = 0; j < 3; j++) F.R[i][j] = P.R[i][j];
            for (int k = 0; k < 3; k++) F.Lw[k] = 0;
        } else {
            if constexpr (fd.M != nullptr) {
                const double(*M)[3] = mv_At(w, fd.M);
                for (int i = 0; i < 3; i++)
                    for (int j = 0; j < 3; j++)
                        F.R[i][j] = P.R[i][0] * M[0][j] + P.R[i][1] * M[1][j] + P.R[i][2] * M[2][j];
            } else {
                for (int i = 0; i < 3; i++)
                    for (int j = 0; j < 3; j++) F.R[i][j] = P.R[i][j];
            }
            // Relative velocity and angular velocity, Fr0 axes.
            const double qp = *mv_At(w, fd.qp);
            double u[3] = {0, 0, 0}, wr[3] = {0, 0, 0};
            if constexpr (fd.dp_dq != nullptr) {
                mul(F.JV[nP], P.R, mv_At(w, fd.dp_dq));
                for (int k = 0; k < 3; k++) u[k] = F.JV[nP][k] * qp;
            }
            if constexpr (fd.w_q != nullptr) {
                mul(F.Jw[nP], P.R, mv_At(w, fd.w_q));
                for (int k = 0; k < 3; k++) wr[k] = F.Jw[nP][k] * qp;
            }
            if constexpr (fd.vPre != nullptr) {
                double t[3];
                mul(t, P.R, mv_At(w, fd.vPre));
                add(u, t);
            }
            if constexpr (fd.wPre != nullptr) {
                double t[3];
                mul(t, P.R, mv_At(w, fd.wPre));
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
            const double *t0 = mv_At(w, D.frame[0].out)->t_0;
            for (int k = 0; k < 3; k++) out->t_0[k] = t0[k] + F.r[k];
            set(out->v_0, F.v);
        }
    }
    if constexpr (fd.pnt_t0 != nullptr) {
        const double *t0 = mv_At(w, D.frame[0].out)->t_0;
        for (int k = 0; k < 3; k++) mv_At(w, fd.pnt_t0)[k] = t0[k] + F.r[k];
    }
    if constexpr (fd.pnt_v0 != nullptr) set(mv_At(w, fd.pnt_v0), F.v);
}

// (coordinates, rates, guidance kinematics) => frames' rotation, position, velocity and the
// intermediate values in w, frame by frame from the base outwards. Its steps are expanded into
// one body (flatten), so that the compiler schedules the frames' independent chains of
// operations together rather than one frame's call after the other's.
template <const auto &D, class W>
__attribute__((flatten)) void mv_Kin(W &w)
{
    mv_For<D.NF>([&](auto fc) { mv_KinFrame<D, MV_I(fc)>(w); });
}

// The operations of the factorisation, from the zero pattern of the factor: per pivot j the
// columns k < j of its row that are not zero by structure, the rows i > j of its column that are
// not, and per such entry (i, j) the columns k < j that rows i and j share. The solution runs
// these lists, so that the code it expands to holds only the operations on entries that are not
// zero by structure.
template <int N, int NOps>
struct tMVSolvePlan {
    int nRow[N], row[N][N];       // row j: its columns k < j
    int nCol[N], col[N][N];       // column j: its rows i > j
    int opStart[N][N + 1];        // entry (col[j][c], j): its shared columns are
    int opK[NOps > 0 ? NOps : 1]; // opK[opStart[j][c]] .. opK[opStart[j][c + 1] - 1]
};

// The number of shared columns over all entries of the factor (the size of the plan's list).
template <class D>
constexpr int mv_SolveOps(const D &desc)
{
    const auto &L = desc.topo.L;
    int n = 0;
    for (int j = 0; j < D::N; j++)
        for (int i = j + 1; i < D::N; i++)
            for (int k = 0; k < j && L[i][j]; k++) n += L[i][k] && L[j][k];
    return n;
}

template <const auto &D>
inline constexpr auto mv_SolvePlan = [] {
    constexpr int N = D.N;
    const auto &L = D.topo.L;
    tMVSolvePlan<N, mv_SolveOps(D)> p{};
    int n = 0;
    for (int j = 0; j < N; j++) {
        for (int k = 0; k < j; k++)
            if (L[j][k]) p.row[j][p.nRow[j]++] = k;
        for (int i = j + 1; i < N; i++) {
            if (!L[i][j]) continue;
            const int c = p.nCol[j]++;
            p.col[j][c] = i;
            p.opStart[j][c] = n;
            for (int k = 0; k < j; k++)
                if (L[i][k] && L[j][k]) p.opK[n++] = k;
        }
        p.opStart[j][p.nCol[j]] = n;
    }
    return p;
}();

// Solves A x = b (lower triangle of a) by LDL^T in the natural order without pivoting, one
// reciprocal per pivot but for the translational ones; entries zero by structure (D.topo.L,
// D.topo.A) are never touched: the pivots and the rows are expanded at compile time, the sums
// over the columns two entries share run the plan's lists. a is overwritten with the unscaled
// factor w.
template <const auto &D, int N>
void mv_Solve(double (&a)[N][N], const double (&b)[N], double (&x)[N])
{
    constexpr const auto &T = D.topo;
    constexpr const auto &P = mv_SolvePlan<D>;
    double rd[N], y[N], l[N][N];
    mv_For<N>([&](auto jc) {
        constexpr int j = MV_I(jc);
        double dj = a[j][j], yj = b[j];
        for (int q = 0; q < P.nRow[j]; q++) {
            const int k = P.row[j][q];
            l[j][k] = a[j][k] * rd[k];
            dj -= a[j][k] * l[j][k];
            yj -= l[j][k] * y[k];
        }
        // The translational pivots are the total mass, all three (nothing couples them): one
        // division serves them.
        static_assert(!T.L[1][0] && !T.L[2][0] && !T.L[2][1]);
        if constexpr (j == 1 || j == 2)
            rd[j] = rd[0];
        else
            rd[j] = 1.0 / dj;
        y[j] = yj;
        mv_For<P.nCol[j]>([&](auto cc) {
            constexpr int c = MV_I(cc), i = P.col[j][c];
            double s = 0.0; // fill-in where A is zero by structure
            if constexpr (T.A[i][j]) s = a[i][j];
            for (int q = P.opStart[j][c]; q < P.opStart[j][c + 1]; q++) {
                const int k = P.opK[q];
                s -= a[i][k] * l[j][k];
            }
            a[i][j] = s;
        });
    });
    mv_For<N>([&](auto jc) {
        constexpr int j = N - 1 - MV_I(jc);
        double s = y[j];
        for (int c = 0; c < P.nCol[j]; c++) {
            const int k = P.col[j][c];
            s -= a[k][j] * x[k];
        }
        x[j] = s * rd[j];
    });
}

// Composite of frame f's bodies in its own axes (those of fixed frames it hosts at their
// offsets): mass m, weight Wt, first moment h and the first moment hw of the weights (at their
// own points), inertia J about the origin (lower triangle).
template <const auto &D, int f, class W>
void mv_Composite(const W &w, double &m, double &Wt, double h[3], double hw[3], double J[3][3])
{
    using namespace mv;
    constexpr const auto &T = D.topo;
    mv_For<T.bodyStart[f + 1] - T.bodyStart[f]>([&](auto bc) {
        constexpr const tMVBody &bd = D.body[T.bodyList[T.bodyStart[f] + MV_I(bc)]];
        constexpr bool fixed = f != bd.frame;
        const tBdy &B = *mv_At(w, bd.bdy);
        m += B.mass;
        Wt += B.weight;
        // The point the weight acts at where it is not the centre of mass.
        double sw[3] = {0, 0, 0};
        if constexpr (bd.wpos != nullptr) {
            set(sw, mv_At(w, bd.wpos));
            if constexpr (fixed) add(sw, w.F[bd.frame].ph);
        }
        if constexpr (bd.pos != nullptr || fixed) {
            double s[3] = {0, 0, 0};
            if constexpr (bd.pos != nullptr) set(s, mv_At(w, bd.pos));
            if constexpr (bd.posRef != nullptr)
                for (int k = 0; k < 3; k++) s[k] -= mv_At(w, bd.posRef)[k];
            if constexpr (fixed) add(s, w.F[bd.frame].ph);
            const double ss = dot(s, s);
            for (int i = 0; i < 3; i++) {
                h[i] += B.mass * s[i];
                hw[i] += B.weight * (bd.wpos != nullptr ? sw[i] : s[i]);
                for (int j = 0; j <= i; j++)
                    J[i][j] += B.I[i][j] + B.mass * ((i == j ? ss : 0) - s[i] * s[j]);
            }
        } else {
            for (int i = 0; i < 3; i++) {
                if constexpr (bd.wpos != nullptr) hw[i] += B.weight * sw[i];
                for (int j = 0; j <= i; j++) J[i][j] += B.I[i][j];
            }
        }
    });
}

// Applied wrenches on frame f about its origin: those given in its axes summed into FaL, NaL
// (turned into Fr0 by the caller), those given in Fr0 or in another frame's axes into Fa, Na.
template <const auto &D, int f, class W>
void mv_Loads(const W &w, double Fa[3], double Na[3], double FaL[3], double NaL[3])
{
    using namespace mv;
    constexpr const auto &T = D.topo;
    const auto &F = w.F[f];
    mv_For<T.wrStart[f + 1] - T.wrStart[f]>([&](auto kc) {
        constexpr const tMVWrench &wd = D.wrench[T.wrList[T.wrStart[f] + MV_I(kc)]];
        constexpr bool fixed = f != wd.frame, local = wd.axes == MV_AxesFrame;
        constexpr bool other = wd.axes == MV_AxesOf;
        double *Fs = local ? FaL : Fa, *Ns = local ? NaL : Na;
        if constexpr (wd.frc != nullptr) {
            double fr[3];
            if constexpr (other)
                mul(fr, w.F[wd.axesOf].R, mv_At(w, wd.frc));
            else
                set(fr, mv_At(w, wd.frc));
            if constexpr (wd.sign != 1)
                for (int i = 0; i < 3; i++) fr[i] *= wd.sign;
            if constexpr (wd.point != nullptr || fixed) {
                double s[3] = {0, 0, 0};
                if constexpr (wd.point != nullptr) set(s, mv_At(w, wd.point));
                if constexpr (wd.posRef != nullptr)
                    for (int i = 0; i < 3; i++) s[i] -= mv_At(w, wd.posRef)[i];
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
                mul(tq, w.F[wd.axesOf].R, mv_At(w, wd.trq));
            else
                set(tq, mv_At(w, wd.trq));
            for (int i = 0; i < 3; i++) Ns[i] += wd.sign * tq[i];
        }
    });
}


// Frame f in the dynamics: its velocity-product accelerations, and the share of its composite
// and loads in the sums.
template <const auto &D, int f, class W, class S>
void mv_DynFrame(const W &w, S &S_)
{
    using namespace mv;
    constexpr const auto &T = D.topo;
    constexpr const tMVFrame &fd = D.frame[f];
    constexpr bool off = T.offset[f], wOff = T.wOffset[f];
    const auto &F = w.F[f];
    auto &aVP = S_.aVP, &alVP = S_.alVP;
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
        if constexpr (!T.plZero[f]) {
            double t[3];
            cross(t, alVP[p], F.dr);
            add(aVP[f], t);
        }
        if constexpr (fd.kind == MV_FrameGuided) {
            // Relative accelerations that do not depend on qpp, turned once.
            double c[3] = {0, 0, 0}, d[3] = {0, 0, 0};
            if constexpr (fd.c != nullptr) set(c, mv_At(w, fd.c));
            if constexpr (fd.aPre != nullptr) {
                if constexpr (fd.c != nullptr)
                    add(c, mv_At(w, fd.aPre));
                else
                    set(c, mv_At(w, fd.aPre));
            }
            if constexpr (fd.d != nullptr) set(d, mv_At(w, fd.d));
            if constexpr (fd.alphaPre != nullptr) {
                if constexpr (fd.d != nullptr)
                    add(d, mv_At(w, fd.alphaPre));
                else
                    set(d, mv_At(w, fd.alphaPre));
            }
            addMul(aVP[f], RP, c);
            addMul(alVP[f], RP, d);
        }
    }
    // A fixed frame's bodies and loads are its host's; a frame without either adds nothing.
    if constexpr (fd.kind != MV_FrameFixed && T.active[f]) {
        // The frame's composite (its moments stay zero for a frame whose bodies all sit at the
        // origin) and applied wrenches.
        double m = 0, h[3] = {}, J[3][3] = {}, Wt = 0, hw[3] = {};
        mv_Composite<D, f>(w, m, Wt, h, hw, J);
        double Fa[3] = {}, Na[3] = {}, FaL[3] = {}, NaL[3] = {};
        mv_Loads<D, f>(w, Fa, Na, FaL, NaL);
        if constexpr (T.localLoads[f] && T.globalLoads[f]) {
            addMul(Fa, F.R, FaL);
            addMul(Na, F.R, NaL);
        } else if constexpr (T.localLoads[f]) {
            mul(Fa, F.R, FaL);
            mul(Na, F.R, NaL);
        }

        // Composite turned into Fr0.
        double h0[3] = {0, 0, 0}, hw0[3] = {0, 0, 0}, J0[3][3], RJ[3][3];
        if constexpr (off) mul(h0, F.R, h);
        if constexpr (wOff) mul(hw0, F.R, hw);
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
        }
        if constexpr (wOff) {
            Nn[0] += hw0[1];
            Nn[1] -= hw0[0];
        }
        // Body block: total mass, first moment and inertia about the origin of Fr1 (the terms
        // of the first moment only where it is not zero by structure).
        const double *r = F.r;
        const double rr = dot(r, r);
        S_.M += m;
        if constexpr (off) {
            const double rh = dot(r, h0);
            for (int i = 0; i < 3; i++) {
                S_.H[i] += m * r[i] + h0[i];
                for (int j = 0; j <= i; j++)
                    S_.JO[i][j] += J0[i][j] + m * ((i == j ? rr : 0) - r[i] * r[j]) +
                                   (i == j ? 2 * rh : 0) - r[i] * h0[j] - h0[i] * r[j];
            }
        } else {
            for (int i = 0; i < 3; i++) {
                S_.H[i] += m * r[i];
                for (int j = 0; j <= i; j++)
                    S_.JO[i][j] += J0[i][j] + m * ((i == j ? rr : 0) - r[i] * r[j]);
            }
        }
        cross(t1, r, Fn);
        for (int k = 0; k < 3; k++) {
            S_.Bv[k] += Fn[k];
            S_.Bw[k] += Nn[k] + t1[k];
        }
        // Couplings with the coordinates that move the frame.
        constexpr int nC = T.nChain[f];
        mv_For<nC>([&](auto ac) {
            constexpr int a = MV_I(ac), qa = T.chain[f][a];
            constexpr bool va = T.jv[f][a], wa = T.jw[f][a];
            const double *JVa = F.JV[a], *Jwa = F.Jw[a];
            double wxh[3] = {0, 0, 0}, J0Jw[3] = {0, 0, 0};
            if constexpr (va) {
                double rxJV[3];
                cross(rxJV, r, JVa);
                for (int k = 0; k < 3; k++) {
                    S_.Aqv[qa - 6][k] += m * JVa[k];
                    S_.Aqw[qa - 6][k] += m * rxJV[k];
                }
                S_.Bq[qa] += dot(JVa, Fn);
            }
            if constexpr (wa) {
                mul(J0Jw, J0, Jwa);
                add(S_.Aqw[qa - 6], J0Jw);
                S_.Bq[qa] += dot(Jwa, Nn);
            }
            if constexpr (off && wa) {
                double t3[3];
                cross(wxh, Jwa, h0);
                cross(t3, r, wxh);
                add(S_.Aqv[qa - 6], wxh);
                add(S_.Aqw[qa - 6], t3);
            }
            if constexpr (off && va) {
                double hxJV[3];
                cross(hxJV, h0, JVa);
                add(S_.Aqw[qa - 6], hxJV);
            }
            mv_For<nC>([&](auto bc) {
                constexpr int b = MV_I(bc), qb = T.chain[f][b];
                constexpr bool vb = T.jv[f][b], wb = T.jw[f][b];
                if constexpr (qb <= qa) { // the lower triangle
                    const double *JVb = F.JV[b], *Jwb = F.Jw[b];
                    double &Aab = S_.A[qa][qb];
                    // J0 is symmetric: Jw_a . J0 Jw_b = Jw_b . J0 Jw_a.
                    if constexpr (va && vb) Aab += m * dot(JVa, JVb);
                    if constexpr (wa && wb) Aab += dot(Jwb, J0Jw);
                    if constexpr (off && va && wb) {
                        double wbxh[3];
                        cross(wbxh, Jwb, h0);
                        Aab += dot(JVa, wbxh);
                    }
                    if constexpr (off && vb && wa) Aab += dot(JVb, wxh);
                }
            });
        });
    }
}

// Frame f after the solution: the accelerations of its origin and the frame (acc, alp: the
// parts linear in qpp) and the second derivative of its coordinate into their records.
template <const auto &D, int f, class W, class S>
void mv_AccFrame(const W &w, const S &S_, const double *qpp, double (&acc)[D.NF][3],
                 double (&alp)[D.NF][3])
{
    using namespace mv;
    constexpr const auto &T = D.topo;
    constexpr const tMVFrame &fd = D.frame[f];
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
        if constexpr (!T.plZero[f]) {
            double t[3];
            cross(t, alp[p], F.dr);
            add(acc[f], t);
        }
        if constexpr (fd.kind == MV_FrameGuided) {
            constexpr int nP = T.nChain[p];
            const double qq = qpp[fd.iq];
            *mv_At(w, fd.qpp) = qq;
            if constexpr (T.jv[f][nP])
                for (int k = 0; k < 3; k++) acc[f][k] += F.JV[nP][k] * qq;
            if constexpr (T.jw[f][nP])
                for (int k = 0; k < 3; k++) alp[f][k] += F.Jw[nP][k] * qq;
        }
    }
    if constexpr (fd.out != nullptr && fd.outMask == MV_OutAll && fd.kind != MV_FrameBase)
        for (int k = 0; k < 3; k++) mv_At(w, fd.out)->a_0[k] = acc[f][k] + S_.aVP[f][k];
    if constexpr (fd.out != nullptr)
        for (int k = 0; k < 3; k++) mv_At(w, fd.out)->alpha_0[k] = alp[f][k] + S_.alVP[f][k];
    if constexpr (fd.pnt_a0 != nullptr)
        for (int k = 0; k < 3; k++) mv_At(w, fd.pnt_a0)[k] = acc[f][k] + S_.aVP[f][k];
}

// (intermediate values, bodies, forces) => A (lower triangle) and B of all coordinates in S,
// and the frames' velocity-product accelerations.
template <const auto &D, class W, class S_>
void mv_DynAssemble(const W &w, S_ &S)
{
    using namespace mv;
    constexpr int N = D.N, NF = D.NF;
    auto &A = S.A;
    auto &B = S.B;
    // The couplings among the further coordinates accumulate in A itself.
    for (int i = 6; i < N; i++)
        for (int j = 6; j <= i; j++) A[i][j] = 0;
    mv_For<NF>([&](auto fc) { mv_DynFrame<D, MV_I(fc)>(w, S); });
    mv_For<D.NG>([&](auto gc) {
        constexpr const tMVGenFrc &gd = D.genFrc[MV_I(gc)];
        S.Bq[gd.iq] += *mv_At(w, gd.Q);
    });

    // Into the coordinates: the angle rates map to omega through E.
    double(&JO)[3][3] = S.JO;
    const double *H = S.H;
    JO[0][1] = JO[1][0];
    JO[0][2] = JO[2][0];
    JO[1][2] = JO[2][1];
    for (int i = 0; i < 3; i++) {
        A[i][i] = S.M;
        B[i] = S.Bv[i];
    }
    A[1][0] = A[2][0] = A[2][1] = A[5][2] = 0.0;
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
        for (int i = 0; i < 3; i++) JE[i] = dotE(w.E, a, JO[i]);
        for (int b = 0; b <= a; b++) A[3 + a][3 + b] = dotE(w.E, b, JE);
        B[3 + a] = dotE(w.E, a, S.Bw);
    }
    for (int q = 6; q < N; q++) {
        for (int i = 0; i < 3; i++) A[q][i] = S.Aqv[q - 6][i];
        for (int a = 0; a < 3; a++) A[q][3 + a] = dotE(w.E, a, S.Aqw[q - 6]);
        B[q] = S.Bq[q];
    }
}

// (intermediate values, bodies, forces) => qpp, accelerations of the frames, then A and B into
// `car`. Expanded into one body as mv_Kin is: the frames' sums, the solution and the frames'
// accelerations scheduled together.
template <const auto &D, class W>
__attribute__((flatten)) void mv_Dyn(W &w)
{
    constexpr int N = D.N, NF = D.NF;
    constexpr const auto &T = D.topo;
    auto &S = w.Dyn;
    S.Clear();
    auto &A = S.A;
    auto &B = S.B;
    mv_DynAssemble<D>(w, S);

    // A (lower triangle, structural zeros as 0.0) and B for the log; the solution works on the
    // local copy.
    mv_For<N>([&](auto ic) {
        constexpr int i = MV_I(ic);
        mv_For<i>([&](auto jc) {
            constexpr int j = MV_I(jc);
            if constexpr (T.A[i][j])
                mv_A(w, i, j) = A[i][j];
            else
                mv_A(w, i, j) = 0.0;
        });
        mv_A(w, i, i) = A[i][i];
        mv_B(w, i) = B[i];
    });
    const double *qpp = w.qpp;
    mv_Solve<D>(A, B, w.qpp);

    // Second derivatives into their records, then the frames' accelerations from the same
    // solution: the velocity-product parts from above plus the parts linear in qpp.
    tFrameMotion *base = mv_At(w, D.frame[0].out);
    for (int k = 0; k < 3; k++) {
        base->a_0[k] = qpp[k];
        base->ra_zyx[k] = qpp[3 + k];
    }
    double acc[NF][3], alp[NF][3];
    mv_For<NF>([&](auto fc) { mv_AccFrame<D, MV_I(fc)>(w, S, qpp, acc, alp); });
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

// ---- a prescribed base: the body held by a test rig ----
// On a test rig the body frame moves as the rig says: its rates are set and its accelerations
// held, so only the further coordinates (6 on) are free. Their equations are the variant's rows
// 6 on with the body columns times the held accelerations taken to the right; the free block
// keeps the variant's structure (wheel travels decouple from each other, a mounted body's five
// coordinates couple among themselves), so it is factorised on its own zero pattern. The
// wrench the rig holds the body with is what the body rows lack then: A_b qpp - B_b, the force
// in Fr0 and the generalised torques on roll, pitch and yaw.

// The zero pattern of the free block and of its factor (free coordinate k is coordinate 6 + k).
template <int NQ>
struct tMVFreePattern {
    bool A[NQ][NQ]; // A[i][j] (i > j) not zero by structure
    bool L[NQ][NQ]; // factor entry not zero by structure
};

template <const auto &D>
inline constexpr auto mv_FreePatternOf = [] {
    constexpr int NQ = D.N - 6;
    tMVFreePattern<NQ> p{};
    for (int i = 0; i < NQ; i++)
        for (int j = 0; j < NQ; j++) p.A[i][j] = i > j && D.topo.A[6 + i][6 + j];
    for (int j = 0; j < NQ; j++)
        for (int i = j + 1; i < NQ; i++) {
            bool nz = p.A[i][j];
            for (int k = 0; k < j; k++) nz = nz || (p.L[i][k] && p.L[j][k]);
            p.L[i][j] = nz;
        }
    return p;
}();

// The intermediate values of a variant on the rig: the variant's own and the holding wrench.
template <const auto &D>
struct tMVPrescribedWork : tMVWorkOf<D> {
    double hold[6]; // force in Fr0 [N], generalised torques on roll, pitch, yaw [Nm]
};

// Solves the free block a x = b (lower triangle) by LDL^T, skipping the entries zero by its
// structure; a is overwritten with the unit factor L.
template <const auto &D, int NQ>
void mv_SolveFree(double (&a)[NQ][NQ], const double (&b)[NQ], double (&x)[NQ])
{
    constexpr const auto &P = mv_FreePatternOf<D>;
    double dv[NQ], rd[NQ], y[NQ];
    for (int j = 0; j < NQ; j++) {
        double dj = a[j][j], yj = b[j];
        for (int k = 0; k < j; k++)
            if (P.L[j][k]) {
                dj -= a[j][k] * a[j][k] * dv[k];
                yj -= a[j][k] * y[k];
            }
        dv[j] = dj;
        rd[j] = 1.0 / dj;
        y[j] = yj;
        for (int i = j + 1; i < NQ; i++) {
            if (!P.L[i][j]) continue;
            double s = P.A[i][j] ? a[i][j] : 0.0;
            for (int k = 0; k < j; k++)
                if (P.L[i][k] && P.L[j][k]) s -= a[i][k] * a[j][k] * dv[k];
            a[i][j] = s * rd[j];
        }
    }
    for (int j = NQ - 1; j >= 0; j--) {
        double s = y[j] * rd[j];
        for (int i = j + 1; i < NQ; i++)
            if (P.L[i][j]) s -= a[i][j] * x[i];
        x[j] = s;
    }
}

// (intermediate values, bodies, forces, the held body accelerations) => qpp of the free
// coordinates, the frames' accelerations and the holding wrench; the free block's A (lower
// triangle, structural zeros as 0.0) and B into the first rows of `car`'s equation store.
template <const auto &D>
void mv_DynPrescribed(tMVPrescribedWork<D> &w)
{
    constexpr int N = D.N, NF = D.NF, NQ = N - 6;
    constexpr const auto &P = mv_FreePatternOf<D>;
    tMVDynSums<N, NF> S;
    mv_DynAssemble<D>(w, S);
    const auto &A = S.A;
    double *qpp = w.qpp;
    const tFrameMotion *base = D.frame[0].out;
    for (int k = 0; k < 3; k++) {
        qpp[k] = base->a_0[k];
        qpp[3 + k] = base->ra_zyx[k];
    }
    double a[NQ][NQ], b[NQ], x[NQ];
    for (int i = 0; i < NQ; i++) {
        double s = S.B[6 + i];
        for (int j = 0; j < 6; j++) s -= A[6 + i][j] * qpp[j];
        b[i] = s;
        for (int j = 0; j < i; j++) a[i][j] = P.A[i][j] ? A[6 + i][6 + j] : 0.0;
        a[i][i] = A[6 + i][6 + i];
        for (int j = 0; j <= i; j++) car.A[i][j] = a[i][j];
        car.B[i] = b[i];
    }
    mv_SolveFree<D>(a, b, x);
    for (int i = 0; i < NQ; i++) qpp[6 + i] = x[i];
    // The body rows with the solution: A is symmetric, its upper part read from the lower.
    for (int r = 0; r < 6; r++) {
        double s = -S.B[r];
        for (int j = 0; j < N; j++) s += (j <= r ? A[r][j] : A[j][r]) * qpp[j];
        w.hold[r] = s;
    }
    double acc[NF][3], alp[NF][3];
    mv_For<NF>([&](auto fc) { mv_AccFrame<D, MV_I(fc)>(w, S, qpp, acc, alp); });
}

// The free block of the last call: as mv_LogAnB over the free coordinates alone.
template <const auto &D>
void mv_LogAnBFree(const char *label)
{
    constexpr int NQ = D.N - 6;
    double qpp[NQ];
    for (const tMVFrame &fd : D.frame)
        if (fd.kind == MV_FrameGuided) qpp[fd.iq - 6] = *fd.qpp;
    Log("car: A * qpp = B:  %s\n", label != nullptr ? label : "");
    char line[32 + 14 * MV_MaxN + 40];
    for (int i = 0; i < NQ; i++) {
        int n = snprintf(line, sizeof line, "%2d:", i);
        for (int k = 0; k < NQ; k++)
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

// ---- axles: descriptions over an instance record, a fixed root ----
// An axle kind has many instances, so its description names the members of its model record by
// byte offsets (offsetof, constants of the description) and every call moves them to the record
// handed in. The vehicle is the fixed root (identity rotation, at rest); the bodies hang on
// chains of one-coordinate frames whose rotations the kernel forms from the coordinates. The
// equations are those of the linear-implicit Euler step: A = M - h (h K + D), b = Q + h K qp,
// with K and D the Jacobians of the bushing forces by the rule the description names.

// Gravity of the axles' equations, along -z of the axle frame [m/s^2].
inline constexpr double AX_Gravity = 9.806;

enum { AX_Root = -1, AX_None = -1 };
enum {
    AX_Fixed = 0,  // rigid on the parent, origin at pos
    AX_RotX = 1,   // turns about the parent's x axis through its origin by the coordinate
    AX_RotY = 2,   // about y
    AX_RotZ = 3,   // about z
    AX_Slide = 4,  // slides along a constant unit axis of the parent by the coordinate
    AX_Driven = 5, // slides along the parent's y by a travel an input drives (t, v, a)
    AX_FixedZX = 6, // rigid, turned by Rz(member t) Rx(member v) (a wheel's toe and camber)
    AX_SlideX = 7,  // slides along the parent's x axis by the coordinate
    AX_SlideY = 8,  // along y
    AX_SlideZ = 9,  // along z
    AX_Moving = 10, // the attachment frame: on the inertial root, moved by a prescribed motion
};
// Rules for the Jacobian of the bushing forces: AX_JacPHeld differentiates each axis force
// c d + k w with respect to q (axis turning included) and projects it with the partial
// velocities held, leaving out the turning of the projection under the present force.
enum { AX_JacPHeld = 1 };
// Inertia entries a body uses (diagonal only).
enum { AX_Jxx = 1, AX_Jyy = 2, AX_Jzz = 4, AX_Jall = 7 };

// One frame: origin at posSign * pos (parent axes) from the parent's origin, plus the slide or
// driven travel; the rotation relative to the parent by its joint. Outputs where not AX_None.
struct tAxFrame {
    int parent = AX_Root;   // earlier frame, or the vehicle
    int joint = AX_Fixed;   // AX_Fixed ...
    int iq = AX_None;       // coordinate of a rotation or slide
    int pos = AX_None;      // offset of the origin vector (3 doubles), parent axes
    double posSign = 1;     // +1 or -1 (a body's reference behind its joint point)
    int axis = AX_None;     // slide: offset of the unit axis, parent axes
    int axisStride = 1;     // its element stride in doubles (3: a matrix column)
    int t = AX_None;        // driven: travel [m]; fixed ZX: angle about z [rad]
    int v = AX_None;        // driven: speed [m/s]; fixed ZX: angle about x [rad]
    int a = AX_None;        // driven: acceleration [m/s^2]
    int Tr2Fr0 = AX_None;   // rotation written (3x3 row-major)
    int t0 = AX_None;       // origin written (3)
    double qSign = 1;       // rotation: turns by qSign times its coordinate
    int motion = AX_None;   // moving: offset of its tMBSMotion (t_0, v_0, a_0 of the point ref,
                            // r_zyx with rates and second derivatives)
    int ref = AX_None;      // moving: offset of that point, in the frame's axes (3)
};
// A body with its centre of mass at a frame's origin: mass (when used) and the diagonal inertia
// entries named, frame axes.
struct tAxBody {
    int frame;
    int bdy;     // offset of the tBdy
    bool mass;   // its mass and weight enter
    int inertia; // AX_J... mask
};
// A point on a frame (tMBSMarker; rel in the frame's axes), or on the vehicle (AX_Root).
struct tAxMarker {
    int frame;
    int marker; // offset of the tMBSMarker
};
// A load on a frame at a marker's point (AX_None: at its origin), times sign: the force
// (3, axle frame) plus a scalar force along +z, the torque (3) plus a scalar torque about +y.
// A load that a bushing reports in its own axes names them (axes: a 3x3 row-major matrix whose
// columns are the bushing axes in the axes of axesFrame, the body that carries the bushing);
// its force and torque are turned by that matrix and the body's rotation first. frcMask names
// the force components taken (bit 0: x ...): a component the axle never takes over stays out.
struct tAxWrench {
    int frame;
    int marker = AX_None;
    int frc = AX_None;
    int frcZ = AX_None;
    int trq = AX_None;
    int trqY = AX_None;
    double sign = 1;
    bool antisym = false; // on the alike side with the opposite sign
    int axes = AX_None;      // offset of the bushing axes of frc and trq, else axle frame
    int axesFrame = AX_None; // the frame that carries those axes
    int frcMask = 7;         // force components taken
};
// A bushing between the marker m1 on frame f1, which carries its axes (TrFrBush2Bdy), and m2
// on f2; its force and torque (Frc_0, Trq_0) act + on f2 and - on f1. A bushing whose second
// end the data place on one of two bodies names the other one too: with the int at pick 0 the
// second end is m3 on f3 (the pattern holds both).
struct tAxBushing {
    int f1, m1, f2, m2;
    int bush;           // offset of the tBushing
    int f3 = AX_None;   // the second end's other frame
    int m3 = AX_None;   // and its marker there
    int pick = AX_None; // offset of the int: 1 the second end at (f2, m2), 0 at (f3, m3)
};

template <int N, int NF>
struct tAxTopo {
    int nChain[NF];            // coordinates that move the frame
    int chain[NF][N];          // their indices, root first
    bool rot[NF][N];           // chain coordinate a turns (a slide's angular column is zero)
    bool P[N][N];              // entry (i, j) of A, K, D not zero by structure (both halves)
    int nCells;                // such entries on or below the diagonal
    int maxChain;              // longest chain
    bool noFillIn;             // the elimination order fills no entry outside P
};

// A description: N coordinates, NF frames (parents first), NB bodies, NW loads, NU bushings,
// the elimination order of the solution and the Jacobian rule; topo by ax_Finish.
template <int N_, int NF_, int NB_, int NW_, int NU_>
struct tAxDesc {
    static constexpr int N = N_, NF = NF_, NB = NB_, NW = NW_, NU = NU_;
    tAxFrame frame[NF];
    tAxBody body[NB];
    tAxWrench wrench[NW];
    tAxBushing bush[NU];
    int order[N];
    int jacRule = AX_JacPHeld;
    bool divideLast = false; // a pivot without later neighbours divides instead of the
                             // reciprocal's product (its solution is one rounding closer)
    tAxTopo<N, NF> topo;
};

// Building a description: frame f with its parent, joint, coordinate and position offset (the
// rest as the frame's defaults, for the caller to add), and the next load of the list, counted
// by n, at marker of frame f, acting times sign.
template <class Desc>
constexpr tAxFrame &ax_SetFrame(Desc &d, int f, int parent, int joint, int iq, int pos)
{
    d.frame[f].parent = parent;
    d.frame[f].joint = joint;
    d.frame[f].iq = iq;
    d.frame[f].pos = pos;
    return d.frame[f];
}

template <class Desc>
constexpr tAxWrench &ax_AddWrench(Desc &d, int &n, int f, int marker, double sign)
{
    tAxWrench &w = d.wrench[n++];
    w.frame = f;
    w.marker = marker;
    w.sign = sign;
    return w;
}

// The alike side of a description: the frames from first on and their bodies, loads and
// bushings again, every coordinate through qmap, every offset inside one of the ranges moved
// by its shift, every frame index of the copied part moved by the part's length.
struct tAxAlike {
    int first;      // the side's first frame; those before are shared
    int nRange;     // offset ranges of the side's members
    int start[4];   // range start [bytes]
    int size[4];    // range length [bytes]
    int shift[4];   // distance to the alike side's member [bytes]
    int sharedFrom = AX_None; // a shared frame the copied part hangs on that the alike side
    int sharedTo = AX_None;   // hangs on another shared frame instead (AX_None: none)
};

constexpr int ax_MoveOff(const tAxAlike &al, int off)
{
    if (off == AX_None) return off;
    for (int r = 0; r < al.nRange; r++)
        if (off >= al.start[r] && off < al.start[r] + al.size[r]) return off + al.shift[r];
    return off;
}

// The alike side's frame of frame f of a description whose shared frames and one side span
// nFramesHalf frames: a shared frame (and the vehicle) stays, a side's moves by the side's length.
constexpr int ax_AlikeFrame(const tAxAlike &al, int nFramesHalf, int f)
{
    return f == AX_Root || f < al.first ? f : f + nFramesHalf - al.first;
}

// The markers of the shared frames and one side (left), then the same markers of the alike side.
template <int NH>
struct tAxMarkerList {
    tAxMarker m[2 * NH];
};
template <int NH>
constexpr tAxMarkerList<NH> ax_WithAlikeMarkers(const tAxMarker (&left)[NH], const tAxAlike &al,
                                                int nFramesHalf)
{
    tAxMarkerList<NH> l{};
    for (int k = 0; k < NH; k++) {
        l.m[k] = left[k];
        l.m[NH + k] = {ax_AlikeFrame(al, nFramesHalf, left[k].frame),
                       ax_MoveOff(al, left[k].marker)};
    }
    return l;
}

// (description of the shared frames and one side, alike rule, coordinate map) => the
// description of both sides; NB, NW, NU of the result count both sides, the shared frames'
// bodies, loads and bushings (those whose frames all lie before first) once.
template <class Full, class Half>
constexpr Full ax_WithAlike(const Half &h, const tAxAlike &al, const int (&qmap)[Full::N],
                            const int (&orderHalf)[Full::N / 2])
{
    Full d{};
    const int nh = Half::NF - al.first;
    auto fr = [&](int f) {
        if (al.sharedTo != AX_None && f == al.sharedFrom) return al.sharedTo;
        return ax_AlikeFrame(al, Half::NF, f);
    };
    for (int f = 0; f < Half::NF; f++) d.frame[f] = h.frame[f];
    for (int f = al.first; f < Half::NF; f++) {
        tAxFrame x = h.frame[f];
        x.parent = fr(x.parent);
        if (x.iq != AX_None) x.iq = qmap[x.iq];
        x.pos = ax_MoveOff(al, x.pos);
        x.axis = ax_MoveOff(al, x.axis);
        x.t = ax_MoveOff(al, x.t);
        x.v = ax_MoveOff(al, x.v);
        x.a = ax_MoveOff(al, x.a);
        x.Tr2Fr0 = ax_MoveOff(al, x.Tr2Fr0);
        x.t0 = ax_MoveOff(al, x.t0);
        d.frame[f + nh] = x;
    }
    int nb = 0, nw = 0, nu = 0;
    for (int b = 0; b < Half::NB; b++) d.body[nb++] = h.body[b];
    for (int b = 0; b < Half::NB; b++)
        if (h.body[b].frame >= al.first)
            d.body[nb++] = {fr(h.body[b].frame), ax_MoveOff(al, h.body[b].bdy), h.body[b].mass,
                            h.body[b].inertia};
    for (int k = 0; k < Half::NW; k++) d.wrench[nw++] = h.wrench[k];
    for (int k = 0; k < Half::NW; k++) {
        tAxWrench x = h.wrench[k];
        if (x.frame < al.first) continue;
        x.frame = fr(x.frame);
        x.marker = ax_MoveOff(al, x.marker);
        x.frc = ax_MoveOff(al, x.frc);
        x.frcZ = ax_MoveOff(al, x.frcZ);
        x.trq = ax_MoveOff(al, x.trq);
        x.trqY = ax_MoveOff(al, x.trqY);
        x.axes = ax_MoveOff(al, x.axes);
        if (x.axesFrame != AX_None) x.axesFrame = fr(x.axesFrame);
        if (x.antisym) x.sign = -x.sign;
        d.wrench[nw++] = x;
    }
    for (int k = 0; k < Half::NU; k++) d.bush[nu++] = h.bush[k];
    for (int k = 0; k < Half::NU; k++) {
        tAxBushing x = h.bush[k];
        x.f1 = fr(x.f1);
        x.f2 = fr(x.f2);
        x.m1 = ax_MoveOff(al, x.m1);
        x.m2 = ax_MoveOff(al, x.m2);
        x.bush = ax_MoveOff(al, x.bush);
        if (x.f3 != AX_None) x.f3 = fr(x.f3);
        x.m3 = ax_MoveOff(al, x.m3);
        x.pick = ax_MoveOff(al, x.pick);
        d.bush[nu++] = x;
    }
    for (int k = 0; k < Full::N / 2; k++) {
        d.order[k] = orderHalf[k];
        d.order[Full::N / 2 + k] = qmap[orderHalf[k]];
    }
    d.jacRule = h.jacRule;
    d.divideLast = h.divideLast;
    return d;
}

// The structure of a description: chains of coordinates, the pattern of A (the couplings of
// the bodies' chains and of each bushing's coordinate set, the union of its two ends' chains)
// and whether the elimination order keeps to it.
template <class D>
constexpr D ax_Finish(D d)
{
    constexpr int N = D::N;
    auto &t = d.topo;
    t.maxChain = 0;
    for (int f = 0; f < D::NF; f++) {
        const tAxFrame &fr = d.frame[f];
        t.nChain[f] = 0;
        if (fr.parent != AX_Root) {
            for (int k = 0; k < t.nChain[fr.parent]; k++) {
                t.chain[f][k] = t.chain[fr.parent][k];
                t.rot[f][k] = t.rot[fr.parent][k];
            }
            t.nChain[f] = t.nChain[fr.parent];
        }
        if (fr.iq != AX_None) {
            t.rot[f][t.nChain[f]] = fr.joint >= AX_RotX && fr.joint <= AX_RotZ;
            t.chain[f][t.nChain[f]++] = fr.iq;
        }
        if (t.nChain[f] > t.maxChain) t.maxChain = t.nChain[f];
    }
    for (int i = 0; i < N; i++)
        for (int j = 0; j < N; j++) t.P[i][j] = i == j;
    auto couple = [&](const int *c1, int n1, const int *c2, int n2) {
        for (int a = 0; a < n1; a++)
            for (int b = 0; b < n2; b++) t.P[c1[a]][c2[b]] = t.P[c2[b]][c1[a]] = true;
    };
    for (int b = 0; b < D::NB; b++) {
        const int f = d.body[b].frame;
        couple(t.chain[f], t.nChain[f], t.chain[f], t.nChain[f]);
    }
    for (int k = 0; k < D::NU; k++) {
        int set[2 * N] = {}, n = 0;
        for (int f : {d.bush[k].f1, d.bush[k].f2, d.bush[k].f3})
            if (f != AX_Root)
                for (int a = 0; a < t.nChain[f]; a++) set[n++] = t.chain[f][a];
        couple(set, n, set, n);
    }
    t.nCells = 0;
    for (int i = 0; i < N; i++)
        for (int j = 0; j <= i; j++) t.nCells += t.P[i][j];
    // Symbolic elimination in the description's order.
    bool done[N] = {};
    t.noFillIn = true;
    for (int s = 0; s < N; s++) {
        const int k = d.order[s];
        if (k < 0 || k >= N || done[k]) t.noFillIn = false;
        if (!t.noFillIn) break;
        done[k] = true;
        for (int i = 0; i < N; i++)
            for (int j = 0; j < N; j++)
                if (!done[i] && !done[j] && t.P[i][k] && t.P[j][k] && !t.P[i][j])
                    t.noFillIn = false;
    }
    return d;
}

// ---- axles: prescribed inputs of a force-coupled axle ----
// An axle coupled to the body by forces only takes the body's motion (the attachment frame's
// angles and position) and the rack travel as inputs: each input is a member of one frame's
// motion (the attachment frame's, the rack's driven travel) with the rate the dynamics
// multiplies its column by. Its Jacobian adds X = dQ/du of the bushings' law, the partial
// velocities held, to K and D; its step takes b = Q + dt danoFrc (K qp + X u').
enum {
    AX_InYaw = 0,    // the attachment frame's angle about z (its motion's r_zyx z)
    AX_InPitch = 1,  // about y
    AX_InRoll = 2,   // about x
    AX_InPosX = 3,   // its position t_0 x
    AX_InPosY = 4,   // y
    AX_InPosZ = 5,   // z
    AX_InDriven = 6, // a driven frame's travel
};
struct tAxInput {
    int frame; // the frame that reads it (it and its descendants move with it)
    int kind;  // AX_In...
    int rate;  // offset of its rate [rad/s, m/s]
};

// A description with NI inputs; ax_FinishIn fills what follows input.
template <class Base, int NI_>
struct tAxDescIn : Base {
    static constexpr int NI = NI_;
    tAxInput input[NI];
    bool PX[Base::N][NI]; // entry (i, k) of X not zero by structure
    int nXCells;          // such entries
    bool inOk;            // every input's frame is of its kind (attachment frame, driven)
};

// The structure of a description with inputs: that of ax_Finish and the pattern of X, every
// coordinate of a bushing with an end on a frame that moves with input k in its column k.
template <class D>
constexpr D ax_FinishIn(D d)
{
    d = ax_Finish(d);
    constexpr int N = D::N, NI = D::NI;
    const auto &t = d.topo;
    bool moves[D::NF][NI] = {};
    for (int f = 0; f < D::NF; f++)
        for (int k = 0; k < NI; k++)
            moves[f][k] = d.input[k].frame == f ||
                          (d.frame[f].parent != AX_Root && moves[d.frame[f].parent][k]);
    for (int i = 0; i < N; i++)
        for (int k = 0; k < NI; k++) d.PX[i][k] = false;
    for (int u = 0; u < D::NU; u++)
        for (int k = 0; k < NI; k++) {
            bool hit = false;
            for (int f : {d.bush[u].f1, d.bush[u].f2, d.bush[u].f3})
                if (f != AX_Root && moves[f][k]) hit = true;
            if (!hit) continue;
            for (int f : {d.bush[u].f1, d.bush[u].f2, d.bush[u].f3})
                if (f != AX_Root)
                    for (int a = 0; a < t.nChain[f]; a++) d.PX[t.chain[f][a]][k] = true;
        }
    d.nXCells = 0;
    for (int i = 0; i < N; i++)
        for (int k = 0; k < NI; k++) d.nXCells += d.PX[i][k];
    d.inOk = true;
    for (int k = 0; k < NI; k++) {
        const tAxInput &in = d.input[k];
        const int joint = in.frame >= 0 && in.frame < D::NF ? d.frame[in.frame].joint : -1;
        if (joint != (in.kind == AX_InDriven ? AX_Driven : AX_Moving)) d.inOk = false;
    }
    return d;
}

namespace ax {

template <class T>
inline T *at(char *rec, int off)
{
    return reinterpret_cast<T *>(rec + off);
}
template <class T>
inline const T *at(const char *rec, int off)
{
    return reinterpret_cast<const T *>(rec + off);
}
inline void matMul(double C[3][3], const double A[3][3], const double B[3][3])
{
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            C[i][j] = A[i][0] * B[0][j] + A[i][1] * B[1][j] + A[i][2] * B[2][j];
}
// Elementary rotation about axis 0, 1, 2 by (s, c) = (sin, cos).
inline void rotAxis(double M[3][3], int axis, double s, double c)
{
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) M[i][j] = i == j;
    const int u = (axis + 1) % 3, w = (axis + 2) % 3;
    M[u][u] = c;
    M[u][w] = -s;
    M[w][u] = s;
    M[w][w] = c;
}
// I0 = R diag(J) R^T with the entries the mask names.
inline void inertia0(double I0[3][3], const double R[3][3], const double J[3][3], int mask)
{
    double d[3];
    for (int k = 0; k < 3; k++) d[k] = (mask >> k) & 1 ? J[k][k] : 0.0;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            I0[i][j] = R[i][0] * d[0] * R[j][0] + R[i][1] * d[1] * R[j][1] +
                       R[i][2] * d[2] * R[j][2];
}

} // namespace ax

// The attachment frame from its prescribed motion mo, taken at the point ref (frame axes):
// R = Rz(yaw) Ry(pitch) Rx(roll), omega = yaw' ez + pitch' Rz ey + roll' Rz Ry ex and its rate
// from the second derivatives and the turning of those axes; the origin (the point 0 of the
// frame's axes) at t_0 - R ref with its velocity and acceleration.
template <class FW>
void ax_MovingFrame(const tMBSMotion &mo, const double ref[3], FW &W)
{
    using namespace mv;
    double s[3], c[3], uy[3], ux[3], wz[3] = {0, 0, 0}, t[3], r[3];
    mv_SinCos(s, c, mo.r_zyx);
    mv_Rot(W.R, s, c);
    uy[0] = -s[2];
    uy[1] = c[2];
    uy[2] = 0;
    for (int k = 0; k < 3; k++) ux[k] = W.R[k][0];
    const double *rv = mo.rv_zyx, *ra = mo.ra_zyx;
    wz[2] = rv[2];
    for (int k = 0; k < 3; k++) {
        W.w[k] = wz[k] + rv[1] * uy[k] + rv[0] * ux[k];
        W.al0[k] = ra[1] * uy[k] + ra[0] * ux[k];
    }
    W.al0[2] += ra[2];
    // d(Rz ey)/dt = yaw' ez x Rz ey; d(Rz Ry ex)/dt = (yaw' ez + pitch' Rz ey) x Rz Ry ex.
    double wzy[3], x1[3], x2[3];
    for (int k = 0; k < 3; k++) wzy[k] = wz[k] + rv[1] * uy[k];
    cross(x1, wz, uy);
    cross(x2, wzy, ux);
    for (int k = 0; k < 3; k++) W.al0[k] += rv[1] * x1[k] + rv[0] * x2[k];
    mul(r, W.R, ref);
    for (int k = 0; k < 3; k++) r[k] = -r[k];
    double wr[3], wwr[3];
    cross(wr, W.w, r);
    cross(wwr, W.w, wr);
    cross(t, W.al0, r);
    for (int k = 0; k < 3; k++) {
        W.o[k] = mo.t_0[k] + r[k];
        W.v[k] = mo.v_0[k] + wr[k];
        W.a0[k] = mo.a_0[k] + t[k] + wwr[k];
    }
}

// Frame f of the kinematics at coordinates q and rates qp: rotation, origin, velocities, the
// velocity-product accelerations and the chain columns, from the parent's (or the vehicle's).
template <const auto &D, int f, class FW>
void ax_KinFrame(const char *rec, const double *q, const double *qp, FW *F)
{
    using namespace mv;
    constexpr const tAxFrame &fd = D.frame[f];
    if constexpr (fd.joint == AX_Moving) {
        static_assert(fd.parent == AX_Root && fd.iq == AX_None,
                      "the attachment frame hangs on the inertial root without a coordinate");
        ax_MovingFrame(*ax::at<tMBSMotion>(rec, fd.motion), ax::at<double>(rec, fd.ref), F[f]);
        return;
    }
    constexpr int p = fd.parent;
    constexpr int nP = p == AX_Root ? 0 : D.topo.nChain[p];
    static_assert(D.topo.maxChain <= static_cast<int>(sizeof F->JV / sizeof F->JV[0]),
                  "the work area holds the longest chain");
    FW &W = F[f];
    static const double I3[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    static const double z3[3] = {0, 0, 0};
    const double(*Rp)[3] = p == AX_Root ? I3 : F[p < 0 ? 0 : p].R;
    const double *op = p == AX_Root ? z3 : F[p < 0 ? 0 : p].o;
    const double *vp = p == AX_Root ? z3 : F[p < 0 ? 0 : p].v;
    const double *wp = p == AX_Root ? z3 : F[p < 0 ? 0 : p].w;
    const double *a0p = p == AX_Root ? z3 : F[p < 0 ? 0 : p].a0;
    const double *al0p = p == AX_Root ? z3 : F[p < 0 ? 0 : p].al0;
    // Origin from the parent's, parent axes.
    double pl[3] = {0, 0, 0}, u[3] = {0, 0, 0};
    if constexpr (fd.pos != AX_None) {
        const double *ps = ax::at<double>(rec, fd.pos);
        for (int k = 0; k < 3; k++) pl[k] = fd.posSign * ps[k];
    }
    double qf = 0, qpf = 0;
    if constexpr (fd.iq != AX_None) {
        qf = q[fd.iq];
        qpf = qp[fd.iq];
    }
    if constexpr (fd.qSign != 1) {
        static_assert(fd.joint >= AX_RotX && fd.joint <= AX_RotZ, "a sign turns a rotation");
        qf *= fd.qSign;
        qpf *= fd.qSign;
    }
    constexpr bool slide = fd.joint == AX_Slide || fd.joint >= AX_SlideX;
    if constexpr (fd.joint == AX_Slide) {
        const double *ax_ = ax::at<double>(rec, fd.axis);
        for (int k = 0; k < 3; k++) u[k] = ax_[k * fd.axisStride];
    }
    if constexpr (fd.joint >= AX_SlideX) u[fd.joint - AX_SlideX] = 1;
    if constexpr (slide)
        for (int k = 0; k < 3; k++) pl[k] += qf * u[k];
    double drvV = 0, drvA = 0;
    if constexpr (fd.joint == AX_Driven) {
        u[1] = 1;
        pl[1] += *ax::at<double>(rec, fd.t);
        drvV = *ax::at<double>(rec, fd.v);
        if constexpr (fd.a != AX_None) drvA = *ax::at<double>(rec, fd.a);
    }
    double dr[3];
    mul(dr, Rp, pl);
    for (int k = 0; k < 3; k++) W.o[k] = op[k] + dr[k];
    // Rotation.
    if constexpr (fd.joint == AX_RotX || fd.joint == AX_RotY || fd.joint == AX_RotZ) {
        double s, c, M[3][3];
        VecMath_SinCos(qf, &s, &c);
        ax::rotAxis(M, fd.joint - AX_RotX, s, c);
        ax::matMul(W.R, Rp, M);
    } else if constexpr (fd.joint == AX_FixedZX) {
        double sz, cz, sx, cx, Mz[3][3], Mx[3][3], M[3][3];
        VecMath_SinCos(*ax::at<double>(rec, fd.t), &sz, &cz);
        VecMath_SinCos(*ax::at<double>(rec, fd.v), &sx, &cx);
        ax::rotAxis(Mz, 2, sz, cz);
        ax::rotAxis(Mx, 0, sx, cx);
        ax::matMul(M, Mz, Mx);
        ax::matMul(W.R, Rp, M);
    } else {
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) W.R[i][j] = Rp[i][j];
    }
    // Velocities and the accelerations at qpp = 0.
    double wxd[3], wwxd[3], t[3];
    cross(wxd, wp, dr);
    cross(wwxd, wp, wxd);
    cross(t, al0p, dr);
    for (int k = 0; k < 3; k++) {
        W.v[k] = vp[k] + wxd[k];
        W.w[k] = wp[k];
        W.a0[k] = a0p[k] + t[k] + wwxd[k];
        W.al0[k] = al0p[k];
    }
    // Chain columns of the parent carried to this origin; a slide's stays as it is and turns
    // nothing.
    mv_For<nP>([&](auto ac) {
        constexpr int a = MV_I(ac);
        const auto &P = F[p < 0 ? 0 : p];
        if constexpr (D.topo.rot[p < 0 ? 0 : p][a]) {
            double c[3];
            cross(c, P.Jw[a], dr);
            for (int k = 0; k < 3; k++) {
                W.JV[a][k] = P.JV[a][k] + c[k];
                W.Jw[a][k] = P.Jw[a][k];
            }
        } else {
            for (int k = 0; k < 3; k++) {
                W.JV[a][k] = P.JV[a][k];
                W.Jw[a][k] = 0;
            }
        }
    });
    if constexpr (slide || fd.joint == AX_Driven) {
        double e[3], ev[3];
        mul(e, Rp, u);
        const double rate = slide ? qpf : drvV;
        for (int k = 0; k < 3; k++) ev[k] = e[k] * rate;
        cross(t, wp, ev);
        for (int k = 0; k < 3; k++) {
            W.v[k] += ev[k];
            W.a0[k] += 2 * t[k];
        }
        if constexpr (fd.joint == AX_Driven)
            for (int k = 0; k < 3; k++) W.a0[k] += e[k] * drvA;
        if constexpr (slide)
            for (int k = 0; k < 3; k++) {
                W.JV[nP][k] = e[k];
                W.Jw[nP][k] = 0;
            }
    }
    if constexpr (fd.joint == AX_RotX || fd.joint == AX_RotY || fd.joint == AX_RotZ) {
        constexpr int axis = fd.joint - AX_RotX;
        double e[3], ew[3];
        for (int k = 0; k < 3; k++) e[k] = Rp[k][axis];
        for (int k = 0; k < 3; k++) ew[k] = e[k] * qpf;
        cross(t, wp, ew);
        for (int k = 0; k < 3; k++) {
            W.w[k] += ew[k];
            W.al0[k] += t[k];
            W.JV[nP][k] = 0;
            W.Jw[nP][k] = fd.qSign != 1 ? fd.qSign * e[k] : e[k];
        }
    }
}

// The frames of a description at (q, qp) into F.
template <const auto &D, class FW>
void ax_KinFrames(const char *rec, const double *q, const double *qp, FW *F)
{
    mv_For<D.NF>([&](auto fc) { ax_KinFrame<D, MV_I(fc)>(rec, q, qp, F); });
}

// A marker's point relative to its frame's origin (axle axes), its position and velocity.
template <class FW>
inline void ax_MarkerPoint(const FW &W, const double rel[3], double r[3], double t0[3],
                           double v0[3])
{
    mv::mul(r, W.R, rel);
    double wr[3];
    mv::cross(wr, W.w, r);
    for (int k = 0; k < 3; k++) {
        t0[k] = W.o[k] + r[k];
        v0[k] = W.v[k] + wr[k];
    }
}

// (coordinates and rates through the record's tables qPtr, qpPtr) => the frames into F (kept
// in q, qp of work) and the outputs: the frames' rotations and origins, every marker's t_0 and
// v_0 (vehicle points: rel and 0).
template <const auto &D, int NM, class Rec, class FW>
void ax_Kin(Rec *m, const tAxMarker (&markers)[NM], FW *F, double *q, double *qp)
{
    char *rec = reinterpret_cast<char *>(m);
    for (int i = 0; i < D.N; i++) {
        q[i] = *m->qPtr[i];
        qp[i] = *m->qpPtr[i];
    }
    ax_KinFrames<D>(rec, q, qp, F);
    mv_For<D.NF>([&](auto fc) {
        constexpr const tAxFrame &fd = D.frame[MV_I(fc)];
        const FW &W = F[MV_I(fc)];
        if constexpr (fd.Tr2Fr0 != AX_None) {
            double(*R)[3] = ax::at<double[3]>(rec, fd.Tr2Fr0);
            for (int i = 0; i < 3; i++)
                for (int j = 0; j < 3; j++) R[i][j] = W.R[i][j];
        }
        if constexpr (fd.t0 != AX_None) mv::set(ax::at<double>(rec, fd.t0), W.o);
    });
    for (const tAxMarker &md : markers) {
        tMBSMarker *mk = ax::at<tMBSMarker>(rec, md.marker);
        if (md.frame == AX_Root) {
            for (int k = 0; k < 3; k++) {
                mk->t_0[k] = mk->rel[k];
                mk->v_0[k] = 0;
            }
        } else {
            double r[3];
            ax_MarkerPoint(F[md.frame], mk->rel, r, mk->t_0, mk->v_0);
            // A force-coupled axle's points carry their body's angular velocity too.
            if constexpr (requires { D.NI; }) mv::set(mk->omega_0, F[md.frame].w);
        }
    }
}

// Generalised mass matrix M (lower pattern) and forces Q of the bodies and loads at the frames
// of the last kinematics: M = sum m JV JV + Jw I0 Jw, Q = sum m (-a0 - g ez) JV
// - (I0 al0 + w x I0 w) Jw + applied loads projected on their points' partial velocities.
template <const auto &D, class FW>
void ax_MassForces(const char *rec, const FW *F, double (&M)[D.N][D.N], double (&Q)[D.N])
{
    using namespace mv;
    constexpr int N = D.N;
    for (int i = 0; i < N; i++) {
        Q[i] = 0;
        for (int j = 0; j < N; j++) M[i][j] = 0;
    }
    mv_For<D.NB>([&](auto bc) {
        constexpr const tAxBody &bd = D.body[MV_I(bc)];
        constexpr int f = bd.frame, nC = D.topo.nChain[f];
        const FW &W = F[f];
        const tBdy *bdy = ax::at<tBdy>(rec, bd.bdy);
        const double m = bd.mass ? bdy->mass : 0.0;
        double I0[3][3], I0w[3], Fn[3], Nn[3], t[3];
        ax::inertia0(I0, W.R, bdy->I, bd.inertia);
        mul(I0w, I0, W.w);
        cross(t, W.w, I0w);
        mul(Nn, I0, W.al0);
        for (int k = 0; k < 3; k++) {
            Nn[k] = -Nn[k] - t[k];
            Fn[k] = -m * W.a0[k];
        }
        Fn[2] -= m * AX_Gravity;
        mv_For<nC>([&](auto ac) {
            constexpr int a = MV_I(ac), qa = D.topo.chain[f][a];
            constexpr bool ra = D.topo.rot[f][a];
            double IJa[3] = {0, 0, 0};
            if constexpr (ra) {
                mul(IJa, I0, W.Jw[a]);
                Q[qa] += dot(Fn, W.JV[a]) + dot(Nn, W.Jw[a]);
            } else {
                Q[qa] += dot(Fn, W.JV[a]);
            }
            mv_For<nC>([&](auto bc) {
                constexpr int b = MV_I(bc), qb = D.topo.chain[f][b];
                if constexpr (qb <= qa) {
                    if constexpr (ra && D.topo.rot[f][b])
                        M[qa][qb] += m * dot(W.JV[a], W.JV[b]) + dot(IJa, W.Jw[b]);
                    else
                        M[qa][qb] += m * dot(W.JV[a], W.JV[b]);
                }
            });
        });
    });
    mv_For<D.NW>([&](auto wc) {
        constexpr const tAxWrench &wd = D.wrench[MV_I(wc)];
        constexpr int f = wd.frame;
        if constexpr (f != AX_Root) {
            constexpr int nC = D.topo.nChain[f];
            const FW &W = F[f];
            double r[3] = {0, 0, 0}, Fa[3] = {0, 0, 0}, Ta[3] = {0, 0, 0};
            if constexpr (wd.marker != AX_None)
                mul(r, W.R, ax::at<tMBSMarker>(rec, wd.marker)->rel);
            if constexpr (wd.frc != AX_None) set(Fa, ax::at<double>(rec, wd.frc));
            if constexpr (wd.frcZ != AX_None) Fa[2] += *ax::at<double>(rec, wd.frcZ);
            if constexpr (wd.trq != AX_None) set(Ta, ax::at<double>(rec, wd.trq));
            if constexpr (wd.trqY != AX_None) Ta[1] += *ax::at<double>(rec, wd.trqY);
            if constexpr (wd.frcMask != 7)
                for (int k = 0; k < 3; k++)
                    if (!((wd.frcMask >> k) & 1)) Fa[k] = 0;
            if constexpr (wd.axes != AX_None) {
                // Bushing axes to the axle frame: S = R(carrying body) TrFrBush2Bdy.
                const double(*Tb)[3] = ax::at<double[3]>(rec, wd.axes);
                double S[3][3], t[3];
                ax::matMul(S, F[wd.axesFrame].R, Tb);
                mul(t, S, Fa);
                set(Fa, t);
                mul(t, S, Ta);
                set(Ta, t);
            }
            for (int a = 0; a < nC; a++) {
                double JVp[3];
                cross(JVp, W.Jw[a], r);
                add(JVp, W.JV[a]);
                Q[D.topo.chain[f][a]] += wd.sign * (dot(Fa, JVp) + dot(Ta, W.Jw[a]));
            }
        }
    });
}

// The operations of the solution from the pattern and the elimination order, fixed when
// compiled: per step the coordinate eliminated and its neighbours (the coordinates not yet
// eliminated that it couples with, ascending); and the cells of the lower pattern.
template <int N>
struct tAxSolvePlan {
    int k[N];         // coordinate of step s
    int nNb[N];       // its neighbours
    int nb[N][N];     // their indices
    int nCells;       // cells of the lower pattern
    int ci[N * N];    // row of each cell
    int cj[N * N];    // column (not above the row)
};
// The plan of the elimination in order on the pattern L (A's, or its factor's with the fill-in),
// the cells those of A's lower pattern P.
template <int N>
constexpr tAxSolvePlan<N> ax_SolvePlanOn(const int (&order)[N], const bool (&L)[N][N],
                                         const bool (&P)[N][N])
{
    tAxSolvePlan<N> p{};
    bool done[N] = {};
    for (int s = 0; s < N; s++) {
        const int k = order[s];
        p.k[s] = k;
        done[k] = true;
        p.nNb[s] = 0;
        for (int i = 0; i < N; i++)
            if (!done[i] && L[i][k]) p.nb[s][p.nNb[s]++] = i;
    }
    p.nCells = 0;
    for (int i = 0; i < N; i++)
        for (int j = 0; j <= i; j++)
            if (P[i][j]) {
                p.ci[p.nCells] = i;
                p.cj[p.nCells++] = j;
            }
    return p;
}
template <const auto &D>
inline constexpr auto ax_SolvePlan = ax_SolvePlanOn<D.N>(D.order, D.topo.P, D.topo.P);

// Solves A x = b (A symmetric, a holding the plan's pattern below the diagonal) by eliminating
// the coordinates in the plan's order without pivoting: one reciprocal per pivot, only the
// entries of the pattern touched, every step expanded from the plan. With divideLast a pivot
// without later neighbours divides instead of the reciprocal's product.
template <const auto &D, const auto &PL, bool divideLast>
void ax_SolveByPlan(double (&a)[D.N][D.N], double (&b)[D.N], double (&x)[D.N])
{
    constexpr int N = D.N;
    double rd[N];
    mv_For<N>([&](auto sc) {
        constexpr int s = MV_I(sc), k = PL.k[s], nn = PL.nNb[s];
        rd[k] = 1.0 / a[k][k];
        mv_For<nn>([&](auto ac) {
            constexpr int i = PL.nb[s][MV_I(ac)];
            // Neighbours come after k or before it in the index: the stored (lower) entry.
            const double aik = i > k ? a[i][k] : a[k][i];
            const double lik = aik * rd[k];
            mv_For<MV_I(ac) + 1>([&](auto bc) {
                constexpr int j = PL.nb[s][MV_I(bc)];
                a[i][j] -= lik * (j > k ? a[j][k] : a[k][j]);
            });
            b[i] -= lik * b[k];
        });
    });
    mv_For<N>([&](auto sc) {
        constexpr int s = N - 1 - MV_I(sc), k = PL.k[s], nn = PL.nNb[s];
        double r = b[k];
        mv_For<nn>([&](auto ac) {
            constexpr int j = PL.nb[s][MV_I(ac)];
            r -= (j > k ? a[j][k] : a[k][j]) * x[j];
        });
        if constexpr (divideLast && nn == 0)
            x[k] = r / a[k][k];
        else
            x[k] = r * rd[k];
    });
}

// Solves A x = b (A symmetric, the lower pattern of the description) by eliminating the
// coordinates in the description's order (the order fills none in, checked when compiled).
template <const auto &D>
void ax_Solve(double (&a)[D.N][D.N], double (&b)[D.N], double (&x)[D.N])
{
    static_assert(D.topo.noFillIn, "the elimination order fills in entries outside the pattern");
    ax_SolveByPlan<D, ax_SolvePlan<D>, D.divideLast>(a, b, x);
}

// The first coordinate whose pivot in the description's elimination of the symmetric a (lower
// pattern) is not above tol times the largest diagonal entry, or -1: a body that nothing backs.
template <const auto &D>
int ax_FirstZeroPivot(double (&a)[D.N][D.N], double tol)
{
    constexpr int N = D.N;
    constexpr const auto &P = D.topo.P;
    auto A = [&](int i, int j) -> double & { return i >= j ? a[i][j] : a[j][i]; };
    double big = 0;
    for (int i = 0; i < N; i++) big = a[i][i] > big ? a[i][i] : big;
    bool done[N] = {};
    for (int s = 0; s < N; s++) {
        const int k = D.order[s];
        if (!(A(k, k) > tol * big)) return k;
        const double rd = 1.0 / A(k, k);
        done[k] = true;
        for (int i = 0; i < N; i++) {
            if (done[i] || !P[i][k]) continue;
            const double lik = A(i, k) * rd;
            for (int j = 0; j <= i; j++)
                if (!done[j] && P[j][k]) a[i][j] -= lik * A(j, k);
        }
    }
    return -1;
}

// ---- axles: joint springs and the exact Jacobian ----
// A rotational spring-damper across the joint coordinates between two frames of one chain (an
// arm on a beam, a carrier on an arm): the axle kind leaves the torque of its per-axis law,
// cT (angle + preload) + kT rate, in the outer frame's axes; the equations apply it times sign
// on the outer frame and the opposite on the inner one, so that it works on the joint
// coordinates alone. The exact Jacobian differentiates that law (preload left out) and the
// bushings' linear law in full, at any state: lever arms, turning axes and rates included.

enum { AX_MaxJointQ = 3 }; // coordinates of one joint spring

struct tAxJointSpring {
    int f1;                 // inner frame (AX_Root: the vehicle)
    int f2;                 // outer frame, whose axes hold the torque
    int trq;                // offset of the torque (3 doubles, f2 axes)
    double sign = -1;       // the torque acts times sign on f2 (restoring: -1)
    int cT[AX_MaxJointQ];   // per joint coordinate, chain order: offset of its stiffness
    int kT[AX_MaxJointQ];   // and of its damping
};

// A description with joint springs; ax_FinishJS fills what follows jspring.
template <class Base, int NJ_>
struct tAxDescJS : Base {
    static constexpr int NJ = NJ_;
    tAxJointSpring jspring[NJ];
    int nRel[NJ];                   // joint coordinates: in f2's chain, not in f1's
    int rel[NJ][AX_MaxJointQ];      // their indices, chain order
    int relPos[NJ][AX_MaxJointQ];   // their places in f2's chain
    int relAxis[NJ][AX_MaxJointQ];  // their rotation axes 0, 1, 2 (x, y, z)
    bool PJ[Base::N][Base::N];      // entry (i, j) of K, D not zero by structure (both halves)
    int nJacCells;                  // such entries on or below the diagonal
    bool jsOk;                      // every joint spring spans rotations past an inner chain,
                                    // and K, D lie inside the pattern of A
};

// The structure of a description with joint springs: that of ax_Finish, the joint coordinates
// and the pattern of the Jacobian (each bushing's and each joint spring's coordinate set, a
// bushing whose second end a switch places with both of its ends).
template <class D>
constexpr D ax_FinishJS(D d)
{
    d = ax_Finish(d);
    constexpr int N = D::N;
    const auto &t = d.topo;
    d.jsOk = true;
    for (int i = 0; i < N; i++)
        for (int j = 0; j < N; j++) d.PJ[i][j] = false;
    auto couple = [&](const int *c, int n) {
        for (int a = 0; a < n; a++)
            for (int b = 0; b < n; b++) d.PJ[c[a]][c[b]] = true;
    };
    for (int k = 0; k < D::NU; k++) {
        int set[3 * N] = {}, n = 0;
        for (int f : {d.bush[k].f1, d.bush[k].f2, d.bush[k].f3})
            if (f != AX_Root)
                for (int a = 0; a < t.nChain[f]; a++) set[n++] = t.chain[f][a];
        couple(set, n);
    }
    for (int k = 0; k < D::NJ; k++) {
        const tAxJointSpring &js = d.jspring[k];
        const int n1 = js.f1 == AX_Root ? 0 : t.nChain[js.f1], n2 = t.nChain[js.f2];
        for (int a = 0; a < n1; a++)
            if (a >= n2 || t.chain[js.f2][a] != t.chain[js.f1][a]) d.jsOk = false;
        d.nRel[k] = n2 - n1;
        if (d.nRel[k] < 1 || d.nRel[k] > AX_MaxJointQ) {
            d.jsOk = false;
            d.nRel[k] = 0;
        }
        for (int a = 0; a < d.nRel[k]; a++) {
            const int q = t.chain[js.f2][n1 + a];
            d.rel[k][a] = q;
            d.relPos[k][a] = n1 + a;
            d.relAxis[k][a] = -1;
            for (int f = 0; f < D::NF; f++)
                if (d.frame[f].iq == q && d.frame[f].joint >= AX_RotX &&
                    d.frame[f].joint <= AX_RotZ)
                    d.relAxis[k][a] = d.frame[f].joint - AX_RotX;
            if (d.relAxis[k][a] < 0) d.jsOk = false;
        }
        couple(d.rel[k], d.nRel[k]);
    }
    d.nJacCells = 0;
    for (int i = 0; i < N; i++)
        for (int j = 0; j <= i; j++) {
            d.nJacCells += d.PJ[i][j];
            if (d.PJ[i][j] && !t.P[i][j]) d.jsOk = false;
        }
    return d;
}

// The joint springs' generalised forces at the frames of the last kinematics: the torque turned
// into the axle frame, projected on the joint coordinates' angular columns of the outer frame.
template <const auto &D, class FW>
void ax_JointForces(const char *rec, const FW *F, double (&Q)[D.N])
{
    static_assert(D.jsOk, "a joint spring spans rotations past an inner chain");
    mv_For<D.NJ>([&](auto jc) {
        constexpr int k = MV_I(jc);
        constexpr const tAxJointSpring &js = D.jspring[k];
        const FW &W = F[js.f2];
        double t0[3];
        mv::mul(t0, W.R, ax::at<double>(rec, js.trq));
        mv_For<D.nRel[k]>([&](auto ac) {
            constexpr int a = MV_I(ac);
            Q[D.rel[k][a]] += js.sign * mv::dot(t0, W.Jw[D.relPos[k][a]]);
        });
    });
}

// The record's work of the steps (tMBSStepWork: in the record, never on the stack), of the
// sizes of D.
template <const auto &D, class Rec>
auto &ax_StepWork(Rec *m)
{
    auto &w = m->Work.Step;
    static_assert(sizeof w.Sys.M == sizeof(double[D.N][D.N]) &&
                      sizeof w.Jac.dDd == sizeof(double[D.NU][D.N][3]),
                  "the record's step work is not of its description's sizes");
    return w;
}

// The exact Jacobians K = dQ/dq, D = dQ/dqp of the bushings' linear law and the joint springs
// at the state of the record (its tables qPtr, qpPtr), on the lower half of the Jacobian's
// pattern (the other cells of A's pattern get 0). Per bushing, with d the first end's point
// from the second's (placed by its switch), B = R1 E its axes (turning with the first end's
// frame), f = -(C B^T d +
// Kd B^T d') and Q_i = d_i . B f:
//   K(i, j) = d_ij . B f + d_i . B_j f - d_i . B (C (B_j^T d + B^T d_j) + Kd (B_j^T d' + B^T d'_j)),
//   D(i, j) = -d_i . B Kd B^T d_j,
// with d_ij the second derivatives along the chains. Per joint spring, with g_a the angular
// column of joint coordinate a in the outer frame's axes and T = sign (cT phi + kT phi'):
//   K(i, j) = sign cT_j g_i[axis j] + T . dg_i/dphi_j,  D(i, j) = sign kT_j g_i[axis j].
// Called once per instance: loops, not expanded. Writes JacQ_q and JacQ_qp only. 0, or -1
// (logged) when there is no memory for the second derivatives.
template <const auto &D, class Rec, class FW>
int ax_JacobiExact(Rec *m, FW *F)
{
    static_assert(D.jsOk, "a joint spring spans rotations past an inner chain");
    using namespace mv;
    constexpr int N = D.N;
    constexpr const auto &T = D.topo;
    const char *rec = reinterpret_cast<const char *>(m);
    double q[N], qp[N];
    for (int i = 0; i < N; i++) {
        q[i] = *m->qPtr[i];
        qp[i] = *m->qpPtr[i];
    }
    ax_KinFrames<D>(rec, q, qp, F);
    // The sums in the record, each bushing's second derivatives (3 N^2 values: some 35 kB for
    // 38 coordinates) on the heap, as this runs once at the set-up.
    auto &K = ax_StepWork<D>(m).Jac.K;
    auto &Dm = ax_StepWork<D>(m).Jac.D;
    for (int i = 0; i < N; i++)
        for (int j = 0; j < N; j++) K[i][j] = Dm[i][j] = 0;
    using tSecond = double[N][N][3];
    auto *second = static_cast<tSecond *>(calloc(1, sizeof(tSecond)));
    if (second == nullptr) {
        LogErrF(EC_Init, "Axle equations: no memory for the Jacobian's %zu bytes",
                sizeof(tSecond));
        return -1;
    }
    auto &dij = *second;
    for (int u = 0; u < D.NU; u++) {
        const tAxBushing &bu = D.bush[u];
        const tBushing *bs = ax::at<tBushing>(rec, bu.bush);
        // d, d' and their first and second derivatives from both ends (the second negated).
        double d[3] = {0, 0, 0}, dd[3] = {0, 0, 0}, di[N][3] = {};
        memset(dij, 0, sizeof dij);
        double R1[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, w1[N][3] = {};
        bool in[N] = {};
        // The second end where the data place it (a switch's 0: the other body).
        const bool other = bu.pick != AX_None && *ax::at<int>(rec, bu.pick) == 0;
        const int f2 = other ? bu.f3 : bu.f2, m2 = other ? bu.m3 : bu.m2;
        for (int end = 0; end < 2; end++) {
            const int f = end == 0 ? bu.f1 : f2;
            const tMBSMarker *mk = ax::at<tMBSMarker>(rec, end == 0 ? bu.m1 : m2);
            const double sg = end == 0 ? 1.0 : -1.0;
            if (f == AX_Root) {
                for (int k = 0; k < 3; k++) d[k] += sg * mk->rel[k];
                continue;
            }
            const FW &W = F[f];
            double r[3], pe[3], ve[3], pa[N][3];
            ax_MarkerPoint(W, mk->rel, r, pe, ve);
            for (int k = 0; k < 3; k++) {
                d[k] += sg * pe[k];
                dd[k] += sg * ve[k];
            }
            if (end == 0)
                for (int i = 0; i < 3; i++)
                    for (int j = 0; j < 3; j++) R1[i][j] = W.R[i][j];
            const int n = T.nChain[f];
            for (int a = 0; a < n; a++) {
                cross(pa[a], W.Jw[a], r);
                add(pa[a], W.JV[a]);
                const int qa = T.chain[f][a];
                in[qa] = true;
                for (int k = 0; k < 3; k++) di[qa][k] += sg * pa[a][k];
                if (end == 0) set(w1[qa], W.Jw[a]);
            }
            // The axis of an inner rotation turns the point's partial of an outer coordinate.
            for (int a = 0; a < n; a++)
                for (int b = a; b < n; b++) {
                    if (!T.rot[f][a]) continue;
                    double x[3];
                    cross(x, W.Jw[a], pa[b]);
                    const int qa = T.chain[f][a], qb = T.chain[f][b];
                    for (int k = 0; k < 3; k++) {
                        dij[qa][qb][k] += sg * x[k];
                        if (qb != qa) dij[qb][qa][k] += sg * x[k];
                    }
                }
        }
        double B[3][3], c[3], kd[3], dl[3], vl[3], fl[3], Fb[3];
        ax::matMul(B, R1, bs->TrFrBush2Bdy);
        for (int a = 0; a < 3; a++) {
            c[a] = bs->Axis[a].Stiff;
            kd[a] = bs->k[a];
            dl[a] = B[0][a] * d[0] + B[1][a] * d[1] + B[2][a] * d[2];
            vl[a] = B[0][a] * dd[0] + B[1][a] * dd[1] + B[2][a] * dd[2];
            fl[a] = -(c[a] * dl[a] + kd[a] * vl[a]);
        }
        mul(Fb, B, fl);
        // Per column j: B_j, d'_j and the change of the local force.
        for (int j = 0; j < N; j++) {
            if (!in[j]) continue;
            double Bj[3][3], ddj[3] = {0, 0, 0}, dfl[3], Bjf[3], Bdf[3], dBj[3], vBj[3];
            for (int a = 0; a < 3; a++) {
                const double col[3] = {B[0][a], B[1][a], B[2][a]};
                double x[3];
                cross(x, w1[j], col);
                for (int k = 0; k < 3; k++) Bj[k][a] = x[k];
            }
            for (int k = 0; k < N; k++)
                for (int e = 0; e < 3; e++) ddj[e] += dij[j][k][e] * qp[k];
            for (int a = 0; a < 3; a++) {
                dBj[a] = Bj[0][a] * d[0] + Bj[1][a] * d[1] + Bj[2][a] * d[2];
                vBj[a] = Bj[0][a] * dd[0] + Bj[1][a] * dd[1] + Bj[2][a] * dd[2];
                const double Bdj = B[0][a] * di[j][0] + B[1][a] * di[j][1] + B[2][a] * di[j][2];
                const double Bvj = B[0][a] * ddj[0] + B[1][a] * ddj[1] + B[2][a] * ddj[2];
                dfl[a] = -(c[a] * (dBj[a] + Bdj) + kd[a] * (vBj[a] + Bvj));
            }
            mul(Bjf, Bj, fl);
            mul(Bdf, B, dfl);
            for (int i = 0; i < N; i++) {
                if (!in[i]) continue;
                K[i][j] += dot(dij[i][j], Fb) + dot(di[i], Bjf) + dot(di[i], Bdf);
                double s = 0;
                for (int a = 0; a < 3; a++) {
                    const double bi = B[0][a] * di[i][0] + B[1][a] * di[i][1] + B[2][a] * di[i][2];
                    const double bj = B[0][a] * di[j][0] + B[1][a] * di[j][1] + B[2][a] * di[j][2];
                    s += bi * kd[a] * bj;
                }
                Dm[i][j] -= s;
            }
        }
    }
    for (int k = 0; k < D.NJ; k++) {
        const tAxJointSpring &js = D.jspring[k];
        const int n = D.nRel[k];
        double Mr[AX_MaxJointQ][3][3], Tl[3] = {0, 0, 0}, cT[AX_MaxJointQ], kT[AX_MaxJointQ];
        for (int a = 0; a < n; a++) {
            const double ph = q[D.rel[k][a]], php = qp[D.rel[k][a]];
            ax::rotAxis(Mr[a], D.relAxis[k][a], std::sin(ph), std::cos(ph));
            cT[a] = *ax::at<double>(rec, js.cT[a]);
            kT[a] = *ax::at<double>(rec, js.kT[a]);
            Tl[D.relAxis[k][a]] = js.sign * (cT[a] * ph + kT[a] * php);
        }
        // v turned back through the rotations from..n-1: (M_from ... M_n-1)^T v.
        auto back = [&](double x[3], int from) {
            for (int b = from; b < n; b++) {
                double y[3];
                for (int i = 0; i < 3; i++)
                    y[i] = Mr[b][0][i] * x[0] + Mr[b][1][i] * x[1] + Mr[b][2][i] * x[2];
                set(x, y);
            }
        };
        for (int i = 0; i < n; i++) {
            double g[3] = {0, 0, 0};
            g[D.relAxis[k][i]] = 1;
            back(g, i + 1);
            for (int j = 0; j < n; j++) {
                const int qi = D.rel[k][i], qj = D.rel[k][j], aj = D.relAxis[k][j];
                K[qi][qj] += js.sign * cT[j] * g[aj];
                Dm[qi][qj] += js.sign * kT[j] * g[aj];
                if (j > i) {
                    // dg_i/dphi_j = (M_j ... M_n-1)^T (h x e_j), h = (M_i+1 ... M_j-1)^T e_i.
                    double h[3] = {0, 0, 0}, ej[3] = {0, 0, 0}, x[3];
                    h[D.relAxis[k][i]] = 1;
                    for (int b = i + 1; b < j; b++) {
                        double y[3];
                        for (int r = 0; r < 3; r++)
                            y[r] = Mr[b][0][r] * h[0] + Mr[b][1][r] * h[1] + Mr[b][2][r] * h[2];
                        set(h, y);
                    }
                    ej[aj] = 1;
                    cross(x, h, ej);
                    back(x, j);
                    K[qi][qj] += dot(Tl, x);
                }
            }
        }
    }
    free(second);
    for (int i = 0; i < N; i++)
        for (int j = 0; j <= i; j++)
            if (T.P[i][j]) {
                m->JacQ_q[i * N + j] = D.PJ[i][j] ? K[i][j] : 0.0;
                m->JacQ_qp[i * N + j] = D.PJ[i][j] ? Dm[i][j] : 0.0;
            }
    return 0;
}

// The linear-implicit Euler step at the last kinematics: with h = dano dt, A = M - h (h K + D)
// and b = Q + h K qp (K, D read as symmetric from their lower pattern), A's pattern and b into
// the record, then A qpp = b solved and qpp stored through qppPtr.
template <const auto &D, class Rec, class FW>
void ax_DynStep(Rec *m, const FW *F, const double *qp, double h, double hb);
template <const auto &D, class Rec, class FW>
void ax_Dyn(Rec *m, const FW *F, const double *qp, double dt, double dano)
{
    const double h = dano * dt;
    ax_DynStep<D>(m, F, qp, h, h);
}
// The same for a description with inputs: b = Q + dt danoFrc (K qp + X u'), X from JacQ_u
// (row stride NI) at its pattern, u' the inputs' rates.
template <const auto &D, class Rec, class FW>
void ax_DynIn(Rec *m, const FW *F, const double *qp, double dt, double dano, double danoFrc)
{
    ax_DynStep<D>(m, F, qp, dano * dt, danoFrc * dt);
}
// A = M - h (h K + D), b = Q + hb (K qp [+ X u']). A record whose bodies follow a motion
// prescribed from outside (tMBSFollow: acc, its accelerations in the coordinates) adds its
// inertia M acc to b in a step of h > 0: the step integrates the departure from that motion, the
// motion's own inertia being the vehicle's.
template <const auto &D, class Rec, class FW>
void ax_DynStep(Rec *m, const FW *F, const double *qp, double h, double hb)
{
    constexpr int N = D.N;
    const char *rec = reinterpret_cast<const char *>(m);
    auto &sys = ax_StepWork<D>(m).Sys;
    auto &M = sys.M;
    auto &b = sys.b;
    auto &x = sys.x;
    ax_MassForces<D>(rec, F, M, b);
    if constexpr (requires { D.NJ; }) ax_JointForces<D>(rec, F, b);
    const double *K = m->JacQ_q, *Dm = m->JacQ_qp;
    constexpr const auto &PL = ax_SolvePlan<D>;
    constexpr bool follows = requires { m->Follow.acc[0]; };
    const bool addFollow = follows && h > 0;
    // h K qp and M acc with K and M symmetric: each stored cell serves its row and, off the
    // diagonal, its column.
    double hKqp[N] = {}, Macc[N] = {};
    mv_For<PL.nCells>([&](auto cc) {
        constexpr int i = PL.ci[MV_I(cc)], j = PL.cj[MV_I(cc)];
        const double Kij = K[i * N + j];
        hKqp[i] += Kij * qp[j];
        if constexpr (i != j) hKqp[j] += Kij * qp[i];
        if constexpr (follows) {
            if (addFollow) {
                Macc[i] += M[i][j] * m->Follow.acc[j];
                if constexpr (i != j) Macc[j] += M[i][j] * m->Follow.acc[i];
            }
        }
        M[i][j] -= h * (h * Kij + Dm[i * N + j]);
        m->A[i * N + j] = M[i][j];
    });
    if constexpr (follows)
        for (int i = 0; i < N; i++) b[i] += Macc[i];
    if constexpr (requires { D.NI; }) {
        constexpr int NI = D.NI;
        double ud[NI];
        for (int k = 0; k < NI; k++) ud[k] = *ax::at<double>(rec, D.input[k].rate);
        mv_For<N>([&](auto ic) {
            constexpr int i = MV_I(ic);
            mv_For<NI>([&](auto kc) {
                constexpr int k = MV_I(kc);
                if constexpr (D.PX[i][k]) hKqp[i] += m->JacQ_u[i * NI + k] * ud[k];
            });
        });
    }
    for (int i = 0; i < N; i++) {
        b[i] += hb * hKqp[i];
        m->b[i] = b[i];
    }
    ax_Solve<D>(M, b, x);
    for (int i = 0; i < N; i++) *m->qppPtr[i] = x[i];
}

// The structure of the bushings' Jacobian: per bushing u and place of its second end (0 at its
// frame f2, 1 at the other, f3), the coordinates of its ends' chains in rising order, the cells
// (i, j), j <= i, of K and D both move, and with inputs the cells (i, k) of X's pattern among
// them; whether frame f lies on frame g (or is g); the cells of K and D the Jacobian sums into
// (the pattern's and every bushing's and joint spring's), those of the pattern, and X's. The
// Jacobian runs these lists.
template <const auto &D>
inline constexpr auto ax_JacobiPlanOf = [] {
    constexpr int N = D.N, NU = D.NU, NF = D.NF;
    constexpr int NI = [] {
        if constexpr (requires { D.NI; })
            return D.NI;
        else
            return 1;
    }();
    struct tPlan {
        int nSet[NU][2], set[NU][2][N];
        int nCell[NU][2], cellI[NU][2][N * (N + 1) / 2], cellJ[NU][2][N * (N + 1) / 2];
        int nX[NU][2], xI[NU][2][N * NI], xK[NU][2][N * NI];
        bool on[NF][NF];
        int nSum, sumI[N * (N + 1) / 2], sumJ[N * (N + 1) / 2];
        int nP, pI[N * (N + 1) / 2], pJ[N * (N + 1) / 2];
        int nPX, pxI[N * NI], pxK[N * NI];
    } p{};
    bool sums[N][N] = {};
    const auto &T = D.topo;
    for (int f = 0; f < NF; f++)
        for (int g = 0; g < NF; g++) {
            bool o = false;
            for (int h = f; h != AX_Root; h = D.frame[h].parent) o = o || h == g;
            p.on[f][g] = o;
        }
    for (int u = 0; u < NU; u++)
        for (int alt = 0; alt < 2; alt++) {
            const tAxBushing &bu = D.bush[u];
            const int f2 = alt == 1 && bu.pick != AX_None ? bu.f3 : bu.f2;
            bool in[N] = {};
            for (int f : {bu.f1, f2})
                if (f != AX_Root)
                    for (int a = 0; a < T.nChain[f]; a++) in[T.chain[f][a]] = true;
            for (int i = 0; i < N; i++)
                if (in[i]) p.set[u][alt][p.nSet[u][alt]++] = i;
            for (int i = 0; i < N; i++)
                for (int j = 0; j <= i; j++)
                    if (in[i] && in[j]) {
                        const int c = p.nCell[u][alt]++;
                        p.cellI[u][alt][c] = i;
                        p.cellJ[u][alt][c] = j;
                        sums[i][j] = true;
                    }
            if constexpr (requires { D.PX; })
                for (int i = 0; i < N; i++)
                    for (int k = 0; k < NI; k++)
                        if (in[i] && D.PX[i][k]) {
                            const int c = p.nX[u][alt]++;
                            p.xI[u][alt][c] = i;
                            p.xK[u][alt][c] = k;
                        }
        }
    if constexpr (requires { D.NJ; })
        for (int k = 0; k < D.NJ; k++)
            for (int a = 0; a < D.nRel[k]; a++)
                for (int b = 0; b < D.nRel[k]; b++)
                    if (D.rel[k][b] <= D.rel[k][a]) sums[D.rel[k][a]][D.rel[k][b]] = true;
    for (int i = 0; i < N; i++)
        for (int j = 0; j <= i; j++) {
            if (sums[i][j] || T.P[i][j]) {
                p.sumI[p.nSum] = i;
                p.sumJ[p.nSum++] = j;
            }
            if (T.P[i][j]) {
                p.pI[p.nP] = i;
                p.pJ[p.nP++] = j;
            }
        }
    if constexpr (requires { D.PX; })
        for (int i = 0; i < N; i++)
            for (int k = 0; k < NI; k++)
                if (D.PX[i][k]) {
                    p.pxI[p.nPX] = i;
                    p.pxK[p.nPX++] = k;
                }
    return p;
}();

// The bushings' Jacobians by the description's rule, P held: per bushing and axis a, with e
// its axis (turning with the carrying body), Delta and Deltadot the second end's position and
// velocity from the first's and P_i = e . dDelta/dq_i,
//   K(i, j) = -sum P_i (c (P_j + de/dq_j . Delta) + k (de/dq_j . Deltadot + e . dDeltadot/dq_j)),
//   D(i, j) = -sum k P_i P_j,
// on the lower pattern; dDeltadot/dq_j (qp held, zero at rest) by central differences of the
// kinematics. Joint springs add sign cT_j g_i[axis j] and sign kT_j g_i[axis j], g_i the
// angular column of joint coordinate i in the outer frame's axes. Reads the state through the record's tables; writes JacQ_q and JacQ_qp only.
template <const auto &D, class Rec, class FW>
void ax_Jacobi(Rec *m, FW *F, FW *Fm, FW *Fp)
{
    static_assert(D.jacRule == AX_JacPHeld, "the rule of the bushing Jacobian");
    using namespace mv;
    constexpr int N = D.N;
    constexpr const auto &T = D.topo;
    const char *rec = reinterpret_cast<const char *>(m);
    double q[N], qp[N];
    for (int i = 0; i < N; i++) {
        q[i] = *m->qPtr[i];
        qp[i] = *m->qpPtr[i];
    }
    ax_KinFrames<D>(rec, q, qp, F);
    constexpr const auto &JP = ax_JacobiPlanOf<D>;
    // The sums and the bushings' derivatives in the record. The cells summed into start at
    // zero; no other is read.
    auto &J = ax_StepWork<D>(m).Jac;
    auto &K = J.K;
    auto &Dm = J.D;
    for (int n = 0; n < JP.nSum; n++) K[JP.sumI[n]][JP.sumJ[n]] = Dm[JP.sumI[n]][JP.sumJ[n]] = 0;
    // The second end of a bushing as its data place it; 1 where that is its other place.
    auto second = [&](const tAxBushing &bu, int &f2, int &m2) {
        const bool other = bu.pick != AX_None && *ax::at<int>(rec, bu.pick) == 0;
        f2 = other ? bu.f3 : bu.f2;
        m2 = other ? bu.m3 : bu.m2;
        return other ? 1 : 0;
    };
    // Relative velocity of a bushing's ends from frames G.
    auto endVel = [&](const tAxBushing &bu, const FW *G, double dv[3]) {
        double r[3], t0[3], v1[3] = {0, 0, 0}, v2[3] = {0, 0, 0};
        int f2, m2;
        second(bu, f2, m2);
        if (bu.f1 != AX_Root) ax_MarkerPoint(G[bu.f1], ax::at<tMBSMarker>(rec, bu.m1)->rel, r, t0, v1);
        if (f2 != AX_Root) ax_MarkerPoint(G[f2], ax::at<tMBSMarker>(rec, m2)->rel, r, t0, v2);
        for (int k = 0; k < 3; k++) dv[k] = v2[k] - v1[k];
    };
    // dDeltadot/dq_j of every bushing, j over all coordinates.
    constexpr double hq = 1e-6;
    constexpr int NI = [] {
        if constexpr (requires { D.NI; }) return D.NI;
        else return 1;
    }();
    constexpr bool hasIn = requires { D.NI; };
    auto &dDd = J.dDd;
    if constexpr (!hasIn) {
        for (int j = 0; j < N; j++) {
            const double qj = q[j];
            q[j] = qj - hq;
            ax_KinFrames<D>(rec, q, qp, Fm);
            q[j] = qj + hq;
            ax_KinFrames<D>(rec, q, qp, Fp);
            q[j] = qj;
            for (int u = 0; u < D.NU; u++) {
                double vm[3], vp[3];
                endVel(D.bush[u], Fm, vm);
                endVel(D.bush[u], Fp, vp);
                for (int k = 0; k < 3; k++) dDd[u][j][k] = (vp[k] - vm[k]) / (2 * hq);
            }
        }
    } else {
        // In closed form, the rates held: a point's velocity is that of its chain's root
        // (the attachment frame's v + omega x lever, or none) plus sum_k p_k qp_k, p_k its
        // partial velocities; an inner rotation a turns the partial p_b of an outer coordinate
        // (dp_b/dq_a = dp_a/dq_b = w_a x p_b), and the root's omega turns every lever arm.
        for (int u = 0; u < D.NU; u++) {
            const tAxBushing &bu = D.bush[u];
            int f2, m2;
            const int alt = second(bu, f2, m2);
            // Only the coordinates of the bushing's chains are read.
            for (int s = 0; s < JP.nSet[u][alt]; s++)
                for (int k = 0; k < 3; k++) dDd[u][JP.set[u][alt][s]][k] = 0;
            for (int end = 0; end < 2; end++) {
                const int f = end == 0 ? bu.f1 : f2;
                if (f == AX_Root) continue;
                const double sg = end == 0 ? -1.0 : 1.0;
                const FW &W = F[f];
                double r[3], pe[3], ve[3], pa[N][3];
                ax_MarkerPoint(W, ax::at<tMBSMarker>(rec, end == 0 ? bu.m1 : m2)->rel, r, pe, ve);
                const int n = T.nChain[f];
                for (int a = 0; a < n; a++) {
                    cross(pa[a], W.Jw[a], r);
                    add(pa[a], W.JV[a]);
                }
                int top = f;
                while (D.frame[top].parent != AX_Root) top = D.frame[top].parent;
                const bool moving = D.frame[top].joint == AX_Moving;
                for (int a = 0; a < n; a++) {
                    const int qa = T.chain[f][a];
                    if (moving) {
                        double x[3];
                        cross(x, F[top].w, pa[a]);
                        for (int k = 0; k < 3; k++) dDd[u][qa][k] += sg * x[k];
                    }
                    if (!T.rot[f][a]) continue;
                    for (int b = a; b < n; b++) {
                        const int qb = T.chain[f][b];
                        double x[3];
                        cross(x, W.Jw[a], pa[b]);
                        for (int k = 0; k < 3; k++) {
                            dDd[u][qa][k] += sg * x[k] * qp[qb];
                            if (qb != qa) dDd[u][qb][k] += sg * x[k] * qp[qa];
                        }
                    }
                }
            }
        }
    }
    // With inputs: d(e . Delta)/du_k and d(e . Deltadot)/du_k of every bushing axis (the axes
    // turning with an input included; q, qp and the rates held). An angle of the attachment
    // frame turns everything on it about its axis n through t_0 (points, axes, partials), and
    // its rates held turn omega by d omega/du; its position shifts the points; a driven travel
    // shifts the points on its frame along its direction, their lever to the parent's omega.
    // Every entry is written below.
    [[maybe_unused]] auto &dIn = J.dIn;
    static_assert(sizeof J.X == sizeof(double[N][NI]), "the record's inputs are not D's");
    if constexpr (hasIn) {
        static_assert(D.inOk, "an input's frame is not of its kind");
        // Whether frame f lies on frame g (or is g).
        auto on = [&](int f, int g) { return JP.on[f][g]; };
        // What no input changes, once per bushing: its ends' frames, points and velocities,
        // Delta and Deltadot, and its axes.
        auto &ends = J.ends;
        for (int u = 0; u < D.NU; u++) {
            const tAxBushing &bu = D.bush[u];
            const tBushing *bs = ax::at<tBushing>(rec, bu.bush);
            tMBSBushEnds &E = ends[u];
            int f2, m2;
            second(bu, f2, m2);
            double R1[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
            for (int c = 0; c < 3; c++) E.Dl[c] = E.Dd[c] = 0;
            for (int end = 0; end < 2; end++) {
                const int f = E.f[end] = end == 0 ? bu.f1 : f2;
                const double *rel = ax::at<tMBSMarker>(rec, end == 0 ? bu.m1 : m2)->rel;
                const double sg = end == 0 ? -1.0 : 1.0;
                double r[3], *pe = E.pe[end], *ve = E.ve[end];
                for (int c = 0; c < 3; c++) ve[c] = 0;
                if (f == AX_Root) {
                    set(pe, rel);
                } else {
                    ax_MarkerPoint(F[f], rel, r, pe, ve);
                    if (end == 0)
                        for (int i = 0; i < 3; i++)
                            for (int j = 0; j < 3; j++) R1[i][j] = F[f].R[i][j];
                }
                for (int c = 0; c < 3; c++) {
                    E.Dl[c] += sg * pe[c];
                    E.Dd[c] += sg * ve[c];
                }
            }
            ax::matMul(E.B, R1, bs->TrFrBush2Bdy);
        }
        for (int k = 0; k < NI; k++) {
            const tAxInput &in = D.input[k];
            const int fi = in.frame;
            const FW &Wi = F[fi];
            // The input's motion of a point r (velocity v) on its frame: dr, dv.
            double n[3] = {0, 0, 0}, dw[3] = {0, 0, 0}, t0[3] = {0, 0, 0}, v0[3] = {0, 0, 0};
            double dir[3] = {0, 0, 0}, wpar[3] = {0, 0, 0};
            const bool turn = in.kind <= AX_InRoll;
            if (in.kind <= AX_InPosZ) {
                const tMBSMotion &mo = *ax::at<tMBSMotion>(rec, D.frame[fi].motion);
                set(t0, mo.t_0);
                set(v0, mo.v_0);
                const double *rv = mo.rv_zyx;
                const double uy[3] = {-std::sin(mo.r_zyx[2]), std::cos(mo.r_zyx[2]), 0};
                const double ux[3] = {Wi.R[0][0], Wi.R[1][0], Wi.R[2][0]}, ez[3] = {0, 0, 1};
                double x1[3], x2[3];
                if (in.kind == AX_InYaw) {
                    set(n, ez);
                    cross(x1, ez, uy);
                    cross(x2, ez, ux);
                    for (int c = 0; c < 3; c++) dw[c] = rv[1] * x1[c] + rv[0] * x2[c];
                } else if (in.kind == AX_InPitch) {
                    set(n, uy);
                    cross(x2, uy, ux);
                    for (int c = 0; c < 3; c++) dw[c] = rv[0] * x2[c];
                } else if (in.kind == AX_InRoll) {
                    set(n, ux);
                } else {
                    dir[in.kind - AX_InPosX] = 1;
                }
            } else {
                const int pf = D.frame[fi].parent;
                for (int c = 0; c < 3; c++) dir[c] = pf == AX_Root ? c == 1 : F[pf].R[c][1];
                if (pf != AX_Root) set(wpar, F[pf].w);
            }
            auto move = [&](const double r[3], const double v[3], double dr[3], double dv[3]) {
                if (turn) {
                    double d[3], x[3], y[3], rest[3];
                    for (int c = 0; c < 3; c++) d[c] = r[c] - t0[c];
                    cross(dr, n, d);
                    cross(x, dw, d);
                    cross(y, Wi.w, dr);
                    cross(rest, Wi.w, d);
                    for (int c = 0; c < 3; c++) rest[c] = v[c] - v0[c] - rest[c];
                    cross(dv, n, rest);
                    for (int c = 0; c < 3; c++) dv[c] += x[c] + y[c];
                } else {
                    set(dr, dir);
                    cross(dv, wpar, dir);
                }
            };
            for (int u = 0; u < D.NU; u++) {
                const tMBSBushEnds &E = ends[u];
                const double *Dl = E.Dl, *Dd = E.Dd;
                double dDl[3] = {0, 0, 0}, dDv[3] = {0, 0, 0};
                bool axesTurn = false;
                for (int end = 0; end < 2; end++) {
                    const int f = E.f[end];
                    const double sg = end == 0 ? -1.0 : 1.0;
                    if (f == AX_Root || !on(f, fi)) continue;
                    if (end == 0) axesTurn = turn;
                    double dr[3], dv[3];
                    move(E.pe[end], E.ve[end], dr, dv);
                    for (int c = 0; c < 3; c++) {
                        dDl[c] += sg * dr[c];
                        dDv[c] += sg * dv[c];
                    }
                }
                const double(&B)[3][3] = E.B;
                for (int a = 0; a < 3; a++) {
                    const double e[3] = {B[0][a], B[1][a], B[2][a]};
                    double de[3] = {0, 0, 0};
                    if (axesTurn) cross(de, n, e);
                    dIn[u][k][0][a] = dot(de, Dl) + dot(e, dDl);
                    dIn[u][k][1][a] = dot(de, Dd) + dot(e, dDv);
                }
            }
        }
    }
    [[maybe_unused]] auto &Xm = J.X;
    if constexpr (hasIn)
        for (int n = 0; n < JP.nPX; n++) Xm[JP.pxI[n]][JP.pxK[n]] = 0;
    for (int u = 0; u < D.NU; u++) {
        const tAxBushing &bu = D.bush[u];
        const tBushing *bs = ax::at<tBushing>(rec, bu.bush);
        // Both ends: point, velocity, partial velocities per coordinate.
        double p1[3] = {0, 0, 0}, p2[3] = {0, 0, 0}, v1[3] = {0, 0, 0}, v2[3] = {0, 0, 0};
        double dD[N][3], R1[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        bool turns[N];
        double Jw1[N][3];
        int f2, m2;
        const int alt = second(bu, f2, m2);
        // Only the coordinates of the ends' chains take part (the plan's set of the bushing).
        const int nSet = JP.nSet[u][alt];
        const int *coords = JP.set[u][alt];
        for (int s = 0; s < nSet; s++) {
            const int i = coords[s];
            for (int k = 0; k < 3; k++) dD[i][k] = Jw1[i][k] = 0;
            turns[i] = false;
        }
        for (int end = 0; end < 2; end++) {
            const int f = end == 0 ? bu.f1 : f2;
            const tMBSMarker *mk = ax::at<tMBSMarker>(rec, end == 0 ? bu.m1 : m2);
            double *pe = end == 0 ? p1 : p2, *ve = end == 0 ? v1 : v2;
            if (f == AX_Root) {
                set(pe, mk->rel);
                continue;
            }
            const FW &W = F[f];
            double r[3];
            ax_MarkerPoint(W, mk->rel, r, pe, ve);
            if (end == 0)
                for (int i = 0; i < 3; i++)
                    for (int j = 0; j < 3; j++) R1[i][j] = W.R[i][j];
            const double sg = end == 0 ? -1.0 : 1.0;
            for (int a = 0; a < T.nChain[f]; a++) {
                const int qa = T.chain[f][a];
                double JVp[3];
                cross(JVp, W.Jw[a], r);
                add(JVp, W.JV[a]);
                for (int k = 0; k < 3; k++) dD[qa][k] += sg * JVp[k];
                if (end == 0) {
                    turns[qa] = true;
                    set(Jw1[qa], W.Jw[a]);
                }
            }
        }
        double Dl[3], Dd[3];
        for (int k = 0; k < 3; k++) {
            Dl[k] = p2[k] - p1[k];
            Dd[k] = v2[k] - v1[k];
        }
        for (int a = 0; a < 3; a++) {
            double e[3], Pa[N], dF[N];
            for (int k = 0; k < 3; k++)
                e[k] = R1[k][0] * bs->TrFrBush2Bdy[0][a] + R1[k][1] * bs->TrFrBush2Bdy[1][a] +
                       R1[k][2] * bs->TrFrBush2Bdy[2][a];
            const double c = bs->Axis[a].Stiff, kd = bs->k[a];
            for (int s = 0; s < nSet; s++) Pa[coords[s]] = dot(e, dD[coords[s]]);
            for (int s = 0; s < nSet; s++) {
                const int j = coords[s];
                double de[3] = {0, 0, 0};
                if (turns[j]) cross(de, Jw1[j], e);
                dF[j] = c * (Pa[j] + dot(de, Dl)) + kd * (dot(de, Dd) + dot(e, dDd[u][j]));
            }
            // The factors a row or a column shares, each formed once.
            double kdPa[N];
            for (int s = 0; s < nSet; s++) kdPa[coords[s]] = kd * Pa[coords[s]];
            for (int n = 0; n < JP.nCell[u][alt]; n++) {
                const int i = JP.cellI[u][alt][n], j = JP.cellJ[u][alt][n];
                K[i][j] -= Pa[i] * dF[j];
                Dm[i][j] -= kdPa[i] * Pa[j];
            }
            // X's pattern: the cells of the bushing's coordinates that an input moves.
            if constexpr (hasIn) {
                double dFIn[NI];
                for (int k = 0; k < NI; k++) dFIn[k] = c * dIn[u][k][0][a] + kd * dIn[u][k][1][a];
                for (int n = 0; n < JP.nX[u][alt]; n++) {
                    const int i = JP.xI[u][alt][n], k = JP.xK[u][alt][n];
                    Xm[i][k] -= Pa[i] * dFIn[k];
                }
            }
        }
    }
    // Joint springs, the partial velocities held as for the bushings: their law cT phi + kT
    // phi' projected on the joint coordinates' angular columns (outer frame's axes), the
    // turning of those columns under the present torque left out.
    if constexpr (requires { D.NJ; })
        for (int k = 0; k < D.NJ; k++) {
            const tAxJointSpring &js = D.jspring[k];
            const FW &W = F[js.f2];
            for (int a = 0; a < D.nRel[k]; a++) {
                const double *Jw = W.Jw[D.relPos[k][a]];
                for (int b = 0; b < D.nRel[k]; b++) {
                    const int i = D.rel[k][a], j = D.rel[k][b], ax = D.relAxis[k][b];
                    if (j > i) continue;
                    const double g = W.R[0][ax] * Jw[0] + W.R[1][ax] * Jw[1] + W.R[2][ax] * Jw[2];
                    K[i][j] += js.sign * *ax::at<double>(rec, js.cT[b]) * g;
                    Dm[i][j] += js.sign * *ax::at<double>(rec, js.kT[b]) * g;
                }
            }
        }
    for (int n = 0; n < JP.nP; n++) {
        const int i = JP.pI[n], j = JP.pJ[n];
        m->JacQ_q[i * N + j] = K[i][j];
        m->JacQ_qp[i * N + j] = Dm[i][j];
    }
    if constexpr (hasIn)
        for (int n = 0; n < JP.nPX; n++) {
            const int i = JP.pxI[n], k = JP.pxK[n];
            m->JacQ_u[i * NI + k] = Xm[i][k];
        }
}

// Prints A, qpp and b of the last step of an axle: a title line, then one row per coordinate
// with the lower triangle and zeros for the upper.
template <int N, class Rec>
void ax_LogAnB(const Rec *m, const char *label)
{
    Log("susp: A * qpp = B:  %s\n", label != nullptr ? label : "");
    char line[32 + 14 * N + 40];
    for (int i = 0; i < N; i++) {
        int n = snprintf(line, sizeof line, "%2d:", i);
        for (int k = 0; k < N; k++)
            n += snprintf(line + n, sizeof line - n, "  %12g", k <= i ? m->A[i * N + k] : 0.0);
        snprintf(line + n, sizeof line - n, "  %12g = %12g\n", *m->qppPtr[i], m->b[i]);
        Log("%s", line);
    }
}

// ---- axles: what every axle's interface does alike ----

// Coordinate i of m: its value, rate and acceleration members.
template <class Rec>
void ax_SetCoord(Rec *m, int i, double *q, double *qp, double *qpp)
{
    m->qPtr[i] = q;
    m->qpPtr[i] = qp;
    m->qppPtr[i] = qpp;
}

// Whether the columns of T are orthonormal (false for any NaN).
inline bool ax_Orthonormal(const double T[3][3])
{
    for (int a = 0; a < 3; a++)
        for (int b = 0; b < 3; b++) {
            const double d = T[0][a] * T[0][b] + T[1][a] * T[1][b] + T[2][a] * T[2][b];
            if (!(std::fabs(d - (a == b ? 1.0 : 0.0)) < 1e-9)) return false;
        }
    return true;
}

// The model check of a strut axle's two dampers, whose frames are built from x cross the strut
// axis: 0, or -1 with the message naming the damper whose frame is not orthonormal or whose axis
// runs along x (coinciding damper points leave it NaN).
template <class Half>
int ax_CheckStrutFrames(const Half &left, const Half &right, char *msg, int size)
{
    const Half *h[2] = {&left, &right};
    for (int s = 0; s < 2; s++) {
        const double(*T)[3] = h[s]->Damp.TrDamp2Bdy;
        if (!ax_Orthonormal(T) || !(std::hypot(T[1][1], T[2][1]) > 1e-6)) {
            snprintf(msg, size, "Damper %c: the damper axis is along x or its frame is not "
                                "orthonormal", s == 0 ? 'L' : 'R');
            return -1;
        }
    }
    return 0;
}

// The n coordinates from i on of the members t, v, a (as a translation's three components).
template <class Rec>
void ax_SetCoords(Rec *m, int i, int n, double *t, double *v, double *a)
{
    for (int k = 0; k < n; k++) ax_SetCoord(m, i + k, &t[k], &v[k], &a[k]);
}

// The angle coordinates from i on in the order the joints apply them (order names their axes,
// as "zyx"), of members that hold them by axis, x first ("zx" held as x, z).
template <class Rec>
void ax_SetAngles(Rec *m, int i, const char *order, double *r, double *rv, double *ra)
{
    for (int k = 0; order[k]; k++) {
        int c = 0; // the member of this axis: the axes of the joint that come before it
        for (int j = 0; order[j]; j++) c += order[j] < order[k];
        ax_SetCoord(m, i + k, &r[c], &rv[c], &ra[c]);
    }
}

// The model check's search for a body that nothing backs: the mass matrix at the design
// position (coordinates and rates zero) on the work frames F, eliminated as the step does. 0;
// else -1 with "<body>: no mass or inertia moves with its coordinate <k>" in msg (size bytes),
// body(k) naming the body of coordinate k.
template <const auto &D, class Rec, class FW>
int ax_CheckMasses(Rec *m, FW *F, const char *(*body)(int), char *msg, int size)
{
    const double q[D.N] = {}, qp[D.N] = {};
    const char *rec = reinterpret_cast<const char *>(m);
    ax_KinFrames<D>(rec, q, qp, F);
    auto &M = ax_StepWork<D>(m).Sys.M;
    auto &Q = ax_StepWork<D>(m).Sys.b;
    ax_MassForces<D>(rec, F, M, Q);
    const int k = ax_FirstZeroPivot<D>(M, 1e-12);
    if (k < 0) return 0;
    snprintf(msg, size, "%s: no mass or inertia moves with its coordinate %d", body(k), k);
    return -1;
}

// 1 when every acceleration of m's last dynamics call is finite, else 0.
template <int N, class Rec>
int ax_AccelFinite(const Rec *m)
{
    bool ok = true;
    for (int i = 0; i < N; i++) ok = ok && std::isfinite(*m->qppPtr[i]);
    return ok ? 1 : 0;
}

#undef MV_I

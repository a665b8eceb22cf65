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

#include <cmath>
#include <cstdint>
#include <cstdio>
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

template <int N, int NF, int NC = MV_MaxChain>
struct tMVWork {
    double sn[3], cs[3]; // sines and cosines of roll, pitch, yaw
    double E[3][3];      // E[a]: angular velocity (Fr0) per unit rate of angle a
    double alphaVP[3];   // velocity-product angular acceleration of Fr1 (dE/dt * rv)
    tMVFrameWork<NC> F[NF];
    double qpp[N]; // solution of the last dynamics call, for the log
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
// intermediate values in w, frame by frame from the base outwards.
template <const auto &D, class W>
void mv_Kin(W &w)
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
};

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

// (intermediate values, bodies, forces) => qpp, accelerations of the frames, then A and B into
// `car`.
template <const auto &D, class W>
void mv_Dyn(W &w)
{
    using namespace mv;
    constexpr int N = D.N, NF = D.NF;
    constexpr const auto &T = D.topo;
    tMVDynSums<N, NF> S;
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

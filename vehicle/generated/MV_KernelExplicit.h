// The explicit family of the axle kernel (MV_Kernel.h): the equations of an axle whose
// sub-steps are short enough to integrate explicitly. Cycle thread; nothing here allocates.
#pragma once

#include "vehicle/generated/MV_Kernel.h"

// An axle whose sub-steps are short enough integrates explicitly: A = M and b = Q of the present
// state, no Jacobian, then qp += dt qpp and q += dt qp. A couples only what one body's chain
// couples, so the pattern is the mass matrix's; coordinates whose axes stay fixed in the axle
// frame (the translations of a free body along the vehicle axes and a first rotation after them)
// are orthogonal by construction, and those pairs are zero by structure too. The solve runs the
// description's order on the factor's pattern, fill-in included: the free bodies of a group
// first, every body before the bodies below it.

// Whether frame f and all its ancestors slide along axes of the axle frame (their rotation is
// the identity in every state).
template <class D>
constexpr bool ax_SlidesOnly(const D &d, int f)
{
    for (; f != AX_Root; f = d.frame[f].parent)
        if (d.frame[f].joint < AX_SlideX || d.frame[f].joint > AX_SlideZ) return false;
    return true;
}

// The structure of an explicit description: that of ax_Finish without the bushings' couplings
// (no Jacobian couples their ends), less the pairs of coordinates with fixed orthogonal axes:
// two slides along different axes of the axle frame, a slide along an axis and a rotation about
// the same axis (its partial velocities have no component along it).
template <class D>
constexpr D ax_FinishExplicit(D d)
{
    constexpr int N = D::N;
    // The chains and the bodies' couplings as ax_Finish finds them, on a copy whose one bushing
    // joins the vehicle to itself and so couples nothing.
    using tBare = tAxDesc<D::N, D::NF, D::NB, D::NW, 1>;
    tBare bare{};
    for (int f = 0; f < D::NF; f++) bare.frame[f] = d.frame[f];
    for (int b = 0; b < D::NB; b++) bare.body[b] = d.body[b];
    for (int k = 0; k < N; k++) bare.order[k] = d.order[k];
    bare.bush[0] = {AX_Root, AX_None, AX_Root, AX_None, AX_None};
    bare = ax_Finish(bare);
    for (int f = 0; f < D::NF; f++) {
        d.topo.nChain[f] = bare.topo.nChain[f];
        for (int k = 0; k < N; k++) {
            d.topo.chain[f][k] = bare.topo.chain[f][k];
            d.topo.rot[f][k] = bare.topo.rot[f][k];
        }
    }
    for (int i = 0; i < N; i++)
        for (int j = 0; j < N; j++) d.topo.P[i][j] = bare.topo.P[i][j];
    d.topo.maxChain = bare.topo.maxChain;
    d.topo.noFillIn = bare.topo.noFillIn;
    int kind[N] = {}, axis[N] = {}; // 0: axis not fixed, 1: slide, 2: rotation
    for (int f = 0; f < D::NF; f++) {
        const tAxFrame &fr = d.frame[f];
        if (fr.iq == AX_None || !(fr.parent == AX_Root || ax_SlidesOnly(d, fr.parent))) continue;
        if (fr.joint >= AX_SlideX && fr.joint <= AX_SlideZ) {
            kind[fr.iq] = 1;
            axis[fr.iq] = fr.joint - AX_SlideX;
        } else if (fr.joint >= AX_RotX && fr.joint <= AX_RotZ) {
            kind[fr.iq] = 2;
            axis[fr.iq] = fr.joint - AX_RotX;
        }
    }
    auto &t = d.topo;
    for (int i = 0; i < N; i++)
        for (int j = 0; j < N; j++) {
            if (i == j || kind[i] == 0 || kind[j] == 0) continue;
            const bool slides = kind[i] == 1 && kind[j] == 1 && axis[i] != axis[j];
            const bool slideRot = kind[i] != kind[j] && axis[i] == axis[j];
            if (slides || slideRot) t.P[i][j] = false;
        }
    t.nCells = 0;
    for (int i = 0; i < N; i++)
        for (int j = 0; j <= i; j++) t.nCells += t.P[i][j];
    return d;
}

// The pattern of the factor: A's and the entries the elimination in the description's order
// fills in (both halves); nFill of them below the diagonal are fill-in, nBelow in all.
template <int N>
struct tAxFactorPattern {
    bool L[N][N];
    int nFill;
    int nBelow;
};
template <class D>
constexpr tAxFactorPattern<D::N> ax_FactorPatternOf(const D &d)
{
    constexpr int N = D::N;
    tAxFactorPattern<N> f{};
    for (int i = 0; i < N; i++)
        for (int j = 0; j < N; j++) f.L[i][j] = d.topo.P[i][j];
    bool done[N] = {};
    for (int s = 0; s < N; s++) {
        const int k = d.order[s];
        done[k] = true;
        for (int i = 0; i < N; i++)
            for (int j = 0; j < N; j++)
                if (!done[i] && !done[j] && f.L[i][k] && f.L[j][k] && !f.L[i][j]) {
                    f.L[i][j] = true;
                    if (i > j) f.nFill++;
                }
    }
    for (int i = 0; i < N; i++)
        for (int j = 0; j < i; j++) f.nBelow += f.L[i][j];
    return f;
}
template <const auto &D>
inline constexpr auto ax_FactorPattern = ax_FactorPatternOf(D);

// The operations of the solution on the factor's pattern, as ax_SolvePlan on A's.
template <const auto &D>
inline constexpr auto ax_SolvePlanFill = ax_SolvePlanOn<D.N>(D.order, ax_FactorPattern<D>.L,
                                                             D.topo.P);

// Solves A x = b as ax_Solve does, on the factor's pattern: a holds A's pattern and 0.0 at every
// other entry the factor fills in; a and b are overwritten.
template <const auto &D>
void ax_SolveFill(double (&a)[D.N][D.N], double (&b)[D.N], double (&x)[D.N])
{
    ax_SolveByPlan<D, ax_SolvePlanFill<D>, false>(a, b, x);
}

// The explicit equations at the last kinematics: A = M and b = Q; the whole lower triangle of A
// into the record (0.0 at every entry zero by structure; the upper triangle is never written),
// b, then A qpp = b solved and qpp stored through qppPtr.
template <const auto &D, class Rec, class FW>
void ax_DynExplicit(Rec *m, const FW *F)
{
    constexpr int N = D.N;
    const char *rec = reinterpret_cast<const char *>(m);
    auto &sys = ax_StepWork<D>(m).Sys;
    auto &M = sys.M;
    auto &b = sys.b;
    auto &x = sys.x;
    ax_MassForces<D>(rec, F, M, b);
    if constexpr (requires { D.NJ; }) ax_JointForces<D>(rec, F, b);
    for (int i = 0; i < N; i++) {
        for (int j = 0; j <= i; j++) {
            if (!D.topo.P[i][j]) M[i][j] = 0.0;
            m->A[i * N + j] = M[i][j];
        }
        m->b[i] = b[i];
    }
    ax_SolveFill<D>(M, b, x);
    for (int i = 0; i < N; i++) *m->qppPtr[i] = x[i];
}

// The explicit Euler update of a sub-step dt through the record's tables: qp += dt qpp, then
// q += dt qp with the new rate.
template <int N, class Rec>
void ax_StepExplicit(Rec *m, double dt)
{
    for (int i = 0; i < N; i++) {
        *m->qpPtr[i] += dt * *m->qppPtr[i];
        *m->qPtr[i] += dt * *m->qpPtr[i];
    }
}

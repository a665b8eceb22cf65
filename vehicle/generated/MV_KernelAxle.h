// What the axles' equation files build and call alike on the axle kernel (MV_Kernel.h): the
// pieces a description is put together from (joint chains, a body behind its joint, the wheel on
// its carrier, the loads of the tire, the force elements and the bushings) and the interface
// steps every axle's record shares (the solve of its step's system, the energies and the total of
// its bodies, the rack held at rest).
// Apart from MV_Kernel.h so that the kernel's large templates do not grow further.
#pragma once

#include "core/num/Bdy.h"
#include "vehicle/generated/MV_Kernel.h"
#include "vehicle/records/SuspMBSRecords.h"

#include <cstddef>
#include <cstdio>

// ---- building a description ----

// The frames f, f + 1, ... one for each joint named in joints, each on the one before (the first
// on parent, at the offset pos): 'x', 'y', 'z' turn about that axis, 'X', 'Y', 'Z' slide along
// it, by the coordinates iq, iq + 1, ... in that order. Returns the last frame.
template <class Desc>
constexpr tAxFrame &ax_Joints(Desc &d, int f, int parent, const char *joints, int iq, int pos)
{
    tAxFrame *last = nullptr;
    for (int k = 0; joints[k]; k++) {
        const char c = joints[k];
        const int joint = c == 'x'   ? AX_RotX
                          : c == 'y' ? AX_RotY
                          : c == 'z' ? AX_RotZ
                          : c == 'X' ? AX_SlideX
                          : c == 'Y' ? AX_SlideY
                                     : AX_SlideZ;
        last = &ax_SetFrame(d, f + k, k == 0 ? parent : f + k - 1, joint, iq + k,
                            k == 0 ? pos : AX_None);
    }
    return *last;
}

// A body on a joint of its own: the turns of joints (as ax_Joints, from the frame f on, at the
// joint's point joint on parent) with the body's rotation written into Tr2Fr0, then the body's
// reference frame behind them, the joint's point at ref from it (the frame after the turns).
// Returns the reference frame.
template <class Desc>
constexpr tAxFrame &ax_JointBody(Desc &d, int f, int parent, const char *joints, int iq, int joint,
                                 int Tr2Fr0, int ref)
{
    int n = 0;
    while (joints[n]) n++;
    ax_Joints(d, f, parent, joints, iq, joint).Tr2Fr0 = Tr2Fr0;
    tAxFrame &body = ax_SetFrame(d, f + n, f + n - 1, AX_Fixed, AX_None, ref);
    body.posSign = -1;
    return body;
}

// A body free in six coordinates (a wheel carrier, a beam): the frames f to f + 2 slide it along
// x, y, z by the coordinates iqT .. iqT + 2 from pos on parent, the frames f + 3 to f + 5 turn
// it about z, x, y by iqR .. iqR + 2, its rotation written into Tr2Fr0. Returns its frame.
template <class Desc>
constexpr tAxFrame &ax_FreeBody(Desc &d, int f, int parent, int iqT, int iqR, int pos, int Tr2Fr0)
{
    ax_Joints(d, f, parent, "XYZ", iqT, pos);
    tAxFrame &body = ax_Joints(d, f + 3, f + 2, "zxy", iqR, AX_None);
    body.Tr2Fr0 = Tr2Fr0;
    return body;
}

// The wheel, rigid on its carrier's frame fWC at the offset pos, turned by its static toe and
// camber; its rotation and centre written into the side block side (a Side: Tr2Fr0, t_0).
template <class Side, class Desc>
constexpr tAxFrame &ax_Wheel(Desc &d, int f, int fWC, int pos, int toe, int camber, int side)
{
    tAxFrame &wheel = ax_SetFrame(d, f, fWC, AX_FixedZX, AX_None, pos);
    wheel.t = toe;
    wheel.v = camber;
    wheel.Tr2Fr0 = side + static_cast<int>(offsetof(Side, Tr2Fr0));
    wheel.t0 = side + static_cast<int>(offsetof(Side, t_0));
    return wheel;
}

// The tire's loads on the wheel's frame f, from the side block side (a Side: Frc2WC, Trq2WC,
// Wheel2Plung): its force (the components of frcMask) and torque at the wheel centre and the
// plunger's vertical force (the int at plungerFrc) at the rim. The next two loads of n.
template <class Side, class Desc>
constexpr void ax_TireLoads(Desc &d, int &n, int f, int side, int plungerFrc, int frcMask)
{
    tAxWrench &tire = ax_AddWrench(d, n, f, AX_None, 1);
    tire.frc = side + static_cast<int>(offsetof(Side, Frc2WC));
    tire.trq = side + static_cast<int>(offsetof(Side, Trq2WC));
    tire.frcMask = frcMask;
    ax_AddWrench(d, n, f, side + static_cast<int>(offsetof(Side, Wheel2Plung)), 1).frcZ =
        plungerFrc;
}

// A force element's two slots (its force when it acts between the frames f1 and the vehicle,
// or between f2 and the vehicle, the other slot zero): frc1 at marker m1 of f1, frc2 at m2 of
// f2, both +. The next two loads of n.
template <class Desc>
constexpr void ax_ElementSlots(Desc &d, int &n, int f1, int m1, int frc1, int f2, int m2, int frc2)
{
    ax_AddWrench(d, n, f1, m1, 1).frc = frc1;
    ax_AddWrench(d, n, f2, m2, 1).frc = frc2;
}

// A load at marker of frame f, times sign, whose force (frc) and torque (trq, AX_None: none)
// are given in the axes at axes, which the frame axesFrame carries. The next load of n.
template <class Desc>
constexpr tAxWrench &ax_LoadInAxes(Desc &d, int &n, int f, int marker, double sign, int frc,
                                   int trq, int axes, int axesFrame)
{
    tAxWrench &w = ax_AddWrench(d, n, f, marker, sign);
    w.frc = frc;
    w.trq = trq;
    w.axes = axes;
    w.axesFrame = axesFrame;
    return w;
}

// A bushing's load (tBushing at bush) at one of its ends, times sign: its force and torque in
// its own axes, which the frame axesFrame carries; without trq the torque does not act.
template <class Desc>
constexpr tAxWrench &ax_BushLoad(Desc &d, int &n, int f, int marker, double sign, int bush,
                                 int axesFrame, bool trq = true)
{
    return ax_LoadInAxes(d, n, f, marker, sign, bush + static_cast<int>(offsetof(tBushing, Frc)),
                         trq ? bush + static_cast<int>(offsetof(tBushing, Trq)) : AX_None,
                         bush + static_cast<int>(offsetof(tBushing, TrFrBush2Bdy)), axesFrame);
}

// The same with its force and torque in the axle frame (Frc_0, Trq_0).
template <class Desc>
constexpr tAxWrench &ax_BushLoad0(Desc &d, int &n, int f, int marker, double sign, int bush)
{
    tAxWrench &w = ax_AddWrench(d, n, f, marker, sign);
    w.frc = bush + static_cast<int>(offsetof(tBushing, Frc_0));
    w.trq = bush + static_cast<int>(offsetof(tBushing, Trq_0));
    return w;
}

// The stabilizer link's bushing whose second end the data put on the carrier (fWC at mWC) or
// on the lower wishbone (fWL at mWL): its two slots (force, torque: 6 doubles at slotWC,
// slotWL, the slot of the other end zero), each + on its body and - on the link (fLink at
// mLink), in the bushing's axes at axes on the link. The next four loads of n.
template <class Desc>
constexpr void ax_LinkBushSlots(Desc &d, int &n, int fLink, int mLink, int axes, int fWC, int mWC,
                                int slotWC, int fWL, int mWL, int slotWL)
{
    constexpr int trq = 3 * static_cast<int>(sizeof(double));
    ax_LoadInAxes(d, n, fWC, mWC, 1, slotWC, slotWC + trq, axes, fLink);
    ax_LoadInAxes(d, n, fLink, mLink, -1, slotWC, slotWC + trq, axes, fLink);
    ax_LoadInAxes(d, n, fWL, mWL, 1, slotWL, slotWL + trq, axes, fLink);
    ax_LoadInAxes(d, n, fLink, mLink, -1, slotWL, slotWL + trq, axes, fLink);
}

// The alike description of a side that also loads frames both sides share (the ends of its
// bushings on a subframe or a steering box): the copy of ax_WithAlike, after it each such load
// of the side again at the alike side's members (and, given in a bushing's axes, in those of
// the alike side's body), and the whole elimination order.
template <class Full, class Half>
constexpr Full ax_WithAlikeShared(const Half &h, const tAxAlike &al, const int (&qmap)[Full::N],
                                  const int (&order)[Full::N], int nFramesHalf)
{
    const int none[Full::N / 2] = {};
    Full d = ax_WithAlike<Full>(h, al, qmap, none);
    int nw = Half::NW;
    for (const tAxWrench &w : h.wrench) nw += w.frame >= al.first;
    for (const tAxWrench &w : h.wrench) {
        if (w.frame >= al.first) continue;
        tAxWrench x = w;
        x.marker = ax_MoveOff(al, x.marker);
        x.frc = ax_MoveOff(al, x.frc);
        x.trq = ax_MoveOff(al, x.trq);
        x.axes = ax_MoveOff(al, x.axes);
        x.axesFrame = ax_AlikeFrame(al, nFramesHalf, x.axesFrame);
        d.wrench[nw++] = x;
    }
    for (int k = 0; k < Full::N; k++) d.order[k] = order[k];
    return d;
}

// Whether every load of the side h on a shared frame is a side's own (its point and its force
// move to the alike side's): copied for the alike side, it is that side's, not this one's twice.
template <class Half>
constexpr bool ax_SharedLoadsOfSide(const Half &h, const tAxAlike &al)
{
    for (const tAxWrench &w : h.wrench)
        if (w.frame < al.first &&
            (ax_MoveOff(al, w.marker) == w.marker || ax_MoveOff(al, w.frc) == w.frc))
            return false;
    return true;
}

// ---- checking a description's structure ----

// One row of a structure table: the row and its n ranges of columns [lo, hi] on and below the
// diagonal.
template <int NR>
struct tAxRowRanges {
    int row, n, lo[NR], hi[NR];
};

// Whether the lower triangle of the pattern P is exactly the cells the table lists (its rows and
// columns counted from base: 0, or 1 for a table kept in the numbering of a listing from 1).
template <int N, int NR, std::size_t NRows>
constexpr bool ax_IsPattern(const bool (&P)[N][N], const tAxRowRanges<NR> (&rows)[NRows],
                            int base = 0)
{
    bool want[N][N] = {};
    for (const tAxRowRanges<NR> &r : rows)
        for (int g = 0; g < r.n; g++)
            for (int c = r.lo[g]; c <= r.hi[g]; c++) want[r.row - base][c - base] = true;
    for (int i = 0; i < N; i++)
        for (int j = 0; j <= i; j++)
            if (want[i][j] != P[i][j]) return false;
    return true;
}

// ---- the interface of an axle's record ----

// Solves the record's A (lower pattern of D) and b into qppPtr in D's elimination order, as the
// dynamics does after assembling them; A and b stay as they are.
template <const auto &D, class Rec>
void ax_SolveRecord(Rec *m)
{
    constexpr int N = D.N;
    auto &sys = ax_StepWork<D>(m).Sys;
    auto &a = sys.M;
    auto &b = sys.b;
    auto &x = sys.x;
    for (int i = 0; i < N; i++) {
        b[i] = m->b[i];
        for (int j = 0; j <= i; j++) a[i][j] = m->A[i * N + j];
    }
    ax_Solve<D>(a, b, x);
    for (int i = 0; i < N; i++) *m->qppPtr[i] = x[i];
}

// The energies of the record's bodies and bushings in the state of the last kinematics (F its
// frames, each body's centre of mass at its frame's origin): the bodies' kinetic energy, the
// potential of their weights over the axle frame's origin and the elastic energy of the bushings
// by bushEnergy(const tBushing *), into kin, grav, elastic [J].
template <const auto &D, class FW, class BushEnergy>
void ax_Energy(const char *rec, const FW *F, BushEnergy bushEnergy, double *kin, double *grav,
               double *elastic)
{
    using namespace mv;
    *kin = *grav = *elastic = 0;
    for (int k = 0; k < D.NB; k++) {
        const tAxBody &bd = D.body[k];
        const FW &W = F[bd.frame];
        const tBdy *bdy = ax::at<tBdy>(rec, bd.bdy);
        const double m = bd.mass ? bdy->mass : 0.0;
        double I0[3][3], I0w[3];
        ax::inertia0(I0, W.R, bdy->I, bd.inertia);
        mul(I0w, I0, W.w);
        *kin += 0.5 * (m * dot(W.v, W.v) + dot(W.w, I0w));
        *grav += m * AX_Gravity * W.o[2];
    }
    for (int k = 0; k < D.NU; k++) *elastic += bushEnergy(ax::at<tBushing>(rec, D.bush[k].bush));
}

// The record's bodies whose mass and weight enter the equations, together (mass, centre of mass,
// inertia about it) at the frames of the last kinematics F, in the axes R (3x3, Fr0 to them, as
// a rotation's Tr2Fr0) from the point origin (Fr0), into out. Each body's inertia is the one the
// equations take (its named diagonal entries, turned by its frame).
template <const auto &D, class FW>
void ax_BodiesTotal(const char *rec, const FW *F, const double origin[3], const double (&R)[3][3],
                    tBdy *out)
{
    using namespace mv;
    *out = tBdy{};
    for (int k = 0; k < D.NB; k++) {
        const tAxBody &bd = D.body[k];
        if (!bd.mass) continue;
        const FW &W = F[bd.frame];
        const tBdy *bdy = ax::at<tBdy>(rec, bd.bdy);
        double I0[3][3];
        ax::inertia0(I0, W.R, bdy->I, bd.inertia);
        tBdy b{};
        b.mass = bdy->mass;
        b.weight = -BDY_GRAVITY * bdy->mass;
        for (int i = 0; i < 3; i++) {
            double d[3];
            for (int j = 0; j < 3; j++) d[j] = W.o[j] - origin[j];
            b.pos[i] = R[0][i] * d[0] + R[1][i] * d[1] + R[2][i] * d[2];
            for (int j = 0; j < 3; j++) {
                double s = 0;
                for (int a = 0; a < 3; a++)
                    for (int c = 0; c < 3; c++) s += R[a][i] * I0[a][c] * R[c][j];
                b.I[i][j] = s;
            }
        }
        Bdy_Add(out, &b);
    }
}

// The identity into T (3x3 row-major): the vehicle's rotation that the vehicle's markers refer
// to, the axes of a load given in a frame's own axes.
inline void ax_SetIdentity(double (&T)[3][3])
{
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) T[i][j] = i == j ? 1.0 : 0.0;
}

// The unsteered axle's rack is part of the vehicle: a travel left in the record (WithSteering
// 0) is zeroed so that it moves neither the kinematics nor the Jacobian.
template <class Rec>
void ax_HoldRack(Rec *m)
{
    if (!m->WithSteering) {
        m->StrRack.t_y = 0;
        m->StrRack.v_y = 0;
        m->StrRack.a_y = 0;
    }
}

// The model check of the switch that puts the stabilizer link's bushing on the carrier (1) or
// on the lower wishbone (0): the forces take its slot by it and the Jacobian its end, so a value
// between would blend the two in the one and not in the other. 0, else -1 with the message.
inline int ax_CheckLinkBushEnd(int onWC, char *msg, int size)
{
    if (onWC == 0 || onWC == 1) return 0;
    snprintf(msg, size,
             "StabiLink.BushFrcOnWC: %d is neither 1 (the link bushing on the "
             "carrier) nor 0 (on the lower wishbone)",
             onWC);
    return -1;
}

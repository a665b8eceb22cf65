// What the trailer body descriptions are built from: the trailer frame Fr1 with its three
// bodies and its loads, the two coupling points, the wheel carriers, and the drawbar
// trailers' turntable and drawbar. A description
// names the members of a prototype trailer record; each call runs it on the record handed in,
// with a work area per trailer slot. Cycle thread; nothing here allocates.
#pragma once

#include "vehicle/generated/MV_Car.h"
#include "vehicle/generated/MV_Kernel.h"
#include "vehicle/trailer/TrailerData.h"

// Never used but for its members' addresses, which every trailer description names.
inline tTrailerData mv_TrailerProto;

// The work area of a trailer description: the intermediate values of the kinematics for the
// dynamics, with the record of the call.
template <const auto &D>
using tMVTrailerWork = tMVOnRecord<tMVWorkOf<D>, tTrailerData, mv_TrailerProto, Trailer_nEqnMax>;
// The record of a call alone, for the rotation of Fr1, which needs no intermediate values.
struct tMVNoWork {};
using tMVTrailerRec = tMVOnRecord<tMVNoWork, tTrailerData, mv_TrailerProto, Trailer_nEqnMax>;

// A coupling point h fixed on frame parent, its motion written into h.
template <class B, class H>
constexpr void mv_TrailerPoint(B &b, int parent, H &h)
{
    b.frame({.kind = MV_FrameFixed,
             .parent = parent,
             .pos = h.pos,
             .pnt_t0 = h.t_0,
             .pnt_v0 = h.v_0,
             .pnt_a0 = h.a_0});
}

// The wheel carrier s guided by its travel, coordinate iq, on frame parent: its carrier-and-wheel
// body at the carrier point, its wrench in its own axes, the suspension's generalised force on
// the travel.
template <class B>
constexpr void mv_TrailerCarrier(B &b, tSuspMod &s, int parent, int iq)
{
    const int f = b.frame({.kind = MV_FrameGuided,
                           .parent = parent,
                           .iq = iq,
                           .out = &s.C,
                           .outMask = MV_OutAll,
                           .pos = s.CoM_Design_1,
                           .dpos = s.dCoM_1,
                           .M = s.Tr2Fr1,
                           .dp_dq = s.dCoM_dq0_1,
                           .w_q = s.dOmega_dq0_1,
                           .c = s.c_1,
                           .d = s.d_1,
                           .qp = &s.q0p,
                           .qpp = &s.q0pp});
    b.body({f, &s.Carrier, nullptr, nullptr});
    b.wrench({f, MV_AxesFrame, 1, s.Frc2C_2, s.Trq2C_2, nullptr, nullptr});
    b.genFrc(iq, &s.GenFrc0);
}

// A semitrailer of nWheel wheels (FL, FR, RL, RR, ML, MR in this order, the travel of wheel k
// coordinate 6 + k): the frame Fr1 with the body, the trim load and the load; the hitch and the
// rear coupling as points of Fr1 whose motion is written, their wrenches in Fr0 at their force
// points; aerodynamics and the virtual totals in Fr1 axes; each carrier guided by its travel
// on Fr1 with its carrier-and-wheel body at the carrier point, its wrench in its own axes and
// the suspension's generalised force on the travel.
template <int nWheel>
constexpr auto mv_SemiTrailerDesc()
{
    tMVBuild<tMVDesc<6 + nWheel, 3 + nWheel, 3 + nWheel, 4 + nWheel, nWheel>> b;
    tTrailerData &P = mv_TrailerProto;
    const int fr1 =
        b.frame({.kind = MV_FrameBase, .parent = -1, .out = &P.Fr1, .outMask = MV_OutRot});
    mv_TrailerPoint(b, fr1, P.Hitch);
    mv_TrailerPoint(b, fr1, P.Hitch2);
    b.body({fr1, &P.Bdy1, P.Bdy1.pos_1, nullptr});
    b.body({fr1, &P.TrimLoad, P.TrimLoad.pos_1, nullptr});
    b.body({fr1, &P.Load, P.Load.pos, nullptr});
    b.wrench({fr1, MV_AxesFr0, 1, P.Hitch.Frc2Tr_0, P.Hitch.Trq2Tr_0, P.Hitch.FrcPos, nullptr});
    b.wrench({fr1, MV_AxesFr0, 1, P.Hitch2.Frc2Tr_0, P.Hitch2.Trq2Tr_0, P.Hitch2.FrcPos, nullptr});
    b.wrench({fr1, MV_AxesFrame, 1, P.Aero.Frc_1, P.Aero.Trq_1, P.Aero.PoA_1, nullptr});
    b.wrench(
        {fr1, MV_AxesFrame, 1, P.Virtual.FrcTot_1, P.Virtual.TrqTot_1, P.Virtual.Frc.pos, nullptr});
    for (int k = 0; k < nWheel; k++) mv_TrailerCarrier(b, P.SuspMod[k], fr1, 6 + k);
    return b.finish();
}

// The frames of a drawbar trailer's turntable and drawbar in its description.
enum { mv_DrawbarPvtFrame = 2, mv_DrawbarDrwFrame = 3 };

// A drawbar trailer of nWheel wheels (FL, FR on the turntable, RL, RR and ML, MR on the frame;
// the travel of wheel k coordinate 8 + k): the frame Fr1 with the body, the trim load, the load
// and the rear coupling; the turntable turning about Fr1's z axis at its joint point
// (coordinate 6) with the front carriers; the drawbar turning about the turntable's y axis at
// its joint point (coordinate 7) with the hitch point. Turntable and drawbar keep their masses
// on their joint axes, their weights at their pos; each joint's torque acts on its coordinate
// alone (the reaction on the part it turns on cancels elsewhere). The hitch wrench is in Fr0
// axes at its force point, given in drawbar axes from the drawbar joint.
template <int nWheel>
constexpr auto mv_DrawbarTrailerDesc()
{
    tMVBuild<tMVDesc<8 + nWheel, 5 + nWheel, 5 + nWheel, 4 + nWheel, 2 + nWheel>> b;
    tTrailerData &P = mv_TrailerProto;
    const int fr1 =
        b.frame({.kind = MV_FrameBase, .parent = -1, .out = &P.Fr1, .outMask = MV_OutRot});
    mv_TrailerPoint(b, fr1, P.Hitch2);
    const int pvt = b.frame({.kind = MV_FrameGuided,
                             .parent = fr1,
                             .iq = 6,
                             .pos = P.Pvt.Joint.pos,
                             .M = P.Pvt.Tr2Mnt,
                             .w_q = P.Pvt.Axis,
                             .qp = &P.Pvt.rzv,
                             .qpp = &P.Pvt.rza});
    const int drw = b.frame({.kind = MV_FrameGuided,
                             .parent = pvt,
                             .iq = 7,
                             .pos = P.Drw.Joint.pos,
                             .M = P.Drw.Tr2Mnt,
                             .w_q = P.Drw.Axis,
                             .qp = &P.Drw.ryv,
                             .qpp = &P.Drw.rya});
    if (pvt != mv_DrawbarPvtFrame || drw != mv_DrawbarDrwFrame) throw "frames out of place";
    mv_TrailerPoint(b, drw, P.Hitch);
    b.body({fr1, &P.Bdy1, P.Bdy1.pos_1, nullptr});
    b.body({fr1, &P.TrimLoad, P.TrimLoad.pos_1, nullptr});
    b.body({fr1, &P.Load, P.Load.pos, nullptr});
    b.body({pvt, &P.Pvt, nullptr, nullptr, P.Pvt.pos});
    b.body({drw, &P.Drw, nullptr, nullptr, P.Drw.pos});
    b.wrench({drw, MV_AxesFr0, 1, P.Hitch.Frc2Tr_0, P.Hitch.Trq2Tr_0, P.Hitch.FrcPos, nullptr});
    b.wrench({fr1, MV_AxesFr0, 1, P.Hitch2.Frc2Tr_0, P.Hitch2.Trq2Tr_0, P.Hitch2.FrcPos, nullptr});
    b.wrench({fr1, MV_AxesFrame, 1, P.Aero.Frc_1, P.Aero.Trq_1, P.Aero.PoA_1, nullptr});
    b.wrench(
        {fr1, MV_AxesFrame, 1, P.Virtual.FrcTot_1, P.Virtual.TrqTot_1, P.Virtual.Frc.pos, nullptr});
    b.genFrc(6, &P.Pvt.Trq);
    b.genFrc(7, &P.Drw.Trq);
    for (int k = 0; k < nWheel; k++)
        mv_TrailerCarrier(b, P.SuspMod[k], k < 2 ? pvt : fr1, 8 + k);
    return b.finish();
}

// Kinematics of a drawbar trailer: the joints' rotations and axes from their angles, the kernel's
// kinematics, the turntable's and drawbar's rotations to Fr0 into their records.
template <const auto &D, class W>
void mv_DrawbarKin(W &w)
{
    tTrailerData *tr = w.rec;
    double s, c;
    VecMath_SinCos(tr->Pvt.rz, &s, &c);
    double(*M)[3] = tr->Pvt.Tr2Mnt;
    M[0][0] = c, M[0][1] = -s, M[0][2] = 0;
    M[1][0] = s, M[1][1] = c, M[1][2] = 0;
    M[2][0] = 0, M[2][1] = 0, M[2][2] = 1;
    mv_RotY(tr->Drw.Tr2Mnt, tr->Drw.ry);
    // The axes as members of the record: a description over a record names nothing outside it.
    for (int k = 0; k < 3; k++) {
        tr->Pvt.Axis[k] = mv_ez[k];
        tr->Drw.Axis[k] = mv_ey[k];
    }
    mv_Kin<D>(w);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            tr->Pvt.Tr2Fr0[i][j] = w.F[mv_DrawbarPvtFrame].R[i][j];
            tr->Drw.Tr2Fr0[i][j] = w.F[mv_DrawbarDrwFrame].R[i][j];
        }
}

// The three operations of the trailer Name from the description Desc, its kinematics Kin and
// the work areas work (one per trailer slot) of its file.
#define MV_TRAILER_OPS(Name, Kin)                                                                  \
    void Trailer_##Name##_MV_Kin_Calc(tTrailerData *tr)                                            \
    {                                                                                              \
        auto &w = work[tr->TrailerNo];                                                             \
        w.rec = tr;                                                                                \
        Kin<Desc>(w);                                                                              \
    }                                                                                              \
    void Trailer_##Name##_MV_Dyn_Calc(tTrailerData *tr)                                            \
    {                                                                                              \
        auto &w = work[tr->TrailerNo];                                                             \
        w.rec = tr;                                                                                \
        mv_Dyn<Desc>(w);                                                                           \
    }                                                                                              \
    void Trailer_##Name##_MV_Fr1_Tr2Fr0_Calc(tTrailerData *tr)                                     \
    {                                                                                              \
        tMVTrailerRec w;                                                                           \
        w.rec = tr;                                                                                \
        mv_Fr1Rot<Desc>(w);                                                                        \
    }
// A semitrailer's; a drawbar trailer's, whose kinematics also writes the joints' rotations.
#define MV_TRAILER_OPERATIONS(Name) MV_TRAILER_OPS(Name, mv_Kin)
#define MV_DRAWBAR_OPERATIONS(Name) MV_TRAILER_OPS(Name, mv_DrawbarKin)

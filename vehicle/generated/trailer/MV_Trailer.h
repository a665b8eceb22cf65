// What the semitrailer body descriptions are built from: the trailer frame Fr1 with its
// three bodies and its loads, the two coupling points, and the wheel carriers. A description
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
    b.frame({.kind = MV_FrameFixed,
             .parent = fr1,
             .pos = P.Hitch.pos,
             .pnt_t0 = P.Hitch.t_0,
             .pnt_v0 = P.Hitch.v_0,
             .pnt_a0 = P.Hitch.a_0});
    b.frame({.kind = MV_FrameFixed,
             .parent = fr1,
             .pos = P.Hitch2.pos,
             .pnt_t0 = P.Hitch2.t_0,
             .pnt_v0 = P.Hitch2.v_0,
             .pnt_a0 = P.Hitch2.a_0});
    b.body({fr1, &P.Bdy1, P.Bdy1.pos_1, nullptr});
    b.body({fr1, &P.TrimLoad, P.TrimLoad.pos_1, nullptr});
    b.body({fr1, &P.Load, P.Load.pos, nullptr});
    b.wrench({fr1, MV_AxesFr0, 1, P.Hitch.Frc2Tr_0, P.Hitch.Trq2Tr_0, P.Hitch.FrcPos, nullptr});
    b.wrench({fr1, MV_AxesFr0, 1, P.Hitch2.Frc2Tr_0, P.Hitch2.Trq2Tr_0, P.Hitch2.FrcPos, nullptr});
    b.wrench({fr1, MV_AxesFrame, 1, P.Aero.Frc_1, P.Aero.Trq_1, P.Aero.PoA_1, nullptr});
    b.wrench(
        {fr1, MV_AxesFrame, 1, P.Virtual.FrcTot_1, P.Virtual.TrqTot_1, P.Virtual.Frc.pos, nullptr});
    for (int k = 0; k < nWheel; k++) {
        tSuspMod &s = P.SuspMod[k];
        const int f = b.frame({.kind = MV_FrameGuided,
                               .parent = fr1,
                               .iq = 6 + k,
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
        b.genFrc(6 + k, &s.GenFrc0);
    }
    return b.finish();
}

// The three operations of the semitrailer Name from the description Desc and the work areas
// work (one per trailer slot) of its file.
#define MV_TRAILER_OPERATIONS(Name)                                                                \
    void Trailer_##Name##_MV_Kin_Calc(tTrailerData *tr)                                            \
    {                                                                                              \
        auto &w = work[tr->TrailerNo];                                                             \
        w.rec = tr;                                                                                \
        mv_Kin<Desc>(w);                                                                           \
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

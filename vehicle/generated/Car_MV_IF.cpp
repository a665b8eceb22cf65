// Body variant Car: the rigid two-axle body (parts A and B turning together) with four wheel
// carriers, each guided by its wheel travel, as a description for the multibody kernel.
// Cycle thread; nothing here allocates.
#include "vehicle/generated/Vhcl_MV.h"

#include "vehicle/generated/MV_Kernel.h"

namespace {

enum { iFr1 = 0, iFr1B = 1, iFrC = 2 }; // frames; the carriers' are iFrC + corner
enum { nQ = 10, nCorner = 4 };

// The wheel carrier of one corner, guided by its wheel travel (coordinate 6 + corner).
constexpr tMVFrame carrier(int i)
{
    tSuspMod &s = car.SuspMod[i];
    return {.kind = MV_FrameGuided,
            .parent = iFr1,
            .iq = 6 + i,
            .out = &s.C,
            .outMask = MV_OutAll,
            .pos = s.CoM_Design_1,
            .posRef = nullptr,
            .dpos = s.dCoM_1,
            .M = s.Tr2Fr1,
            .dp_dq = s.dCoM_dq0_1,
            .w_q = s.dOmega_dq0_1,
            .c = s.c_1,
            .d = s.d_1,
            .vPre = s.vSteer_1,
            .wPre = s.omegaSteer_1,
            .aPre = s.aSteer_1,
            .alphaPre = s.alphaSteer_1,
            .qp = &s.q0p,
            .qpp = &s.q0pp};
}

constexpr tMVBody carrierBody(int i)
{
    return {iFrC + i, &car.SuspMod[i].Carrier, nullptr, nullptr};
}

// The resultant carrier load, at the carrier's centre of mass in its axes.
constexpr tMVWrench carrierLoad(int i)
{
    return {iFrC + i, MV_AxesFrame, 1, car.SuspMod[i].Frc2C_2, car.SuspMod[i].Trq2C_2,
            nullptr,  nullptr};
}

constexpr tMVWrench jack(int i)
{
    return {iFr1, MV_AxesFr0, 1, car.Jack[i].Frc_0, nullptr, car.Jack[i].pos, nullptr};
}

constexpr const double *joint = car.Flex.JointFr1Fr1B.pos;

constexpr auto CarDesc = mv_Finish(tMVDesc<nQ, 2 + nCorner, 6 + nCorner, 16, nCorner>{
    .frame = {{.kind = MV_FrameBase, .parent = -1, .iq = 0, .out = &car.Fr1, .outMask = MV_OutRot},
              // Part B turns with Fr1; its origin is the joint point.
              {.kind = MV_FrameFixed,
               .parent = iFr1,
               .iq = 0,
               .out = &car.Fr1B,
               .outMask = MV_OutRot,
               .pos = car.Flex.JointFr1Fr1B.pos},
              carrier(0),
              carrier(1),
              carrier(2),
              carrier(3)},
    // The body parts and trim loads at their equation positions, the vehicle loads at their
    // own; part B's relative to the joint.
    .body = {{iFr1, &car.BdyA.Bdy, car.BdyA.pos_Eq, nullptr},
             {iFr1, &car.TrimLoadA.Bdy, car.TrimLoadA.pos_Eq, nullptr},
             {iFr1, &car.VhclLoadA.Bdy, car.VhclLoadA.Bdy.pos, nullptr},
             {iFr1B, &car.BdyB.Bdy, car.BdyB.pos_Eq, joint},
             {iFr1B, &car.TrimLoadB.Bdy, car.TrimLoadB.pos_Eq, joint},
             {iFr1B, &car.VhclLoadB.Bdy, car.VhclLoadB.Bdy.pos, joint},
             carrierBody(0),
             carrierBody(1),
             carrierBody(2),
             carrierBody(3)},
    .wrench = {carrierLoad(0),
               carrierLoad(1),
               carrierLoad(2),
               carrierLoad(3),
               {iFr1, MV_AxesFrame, 1, car.Aero.Frc_1, car.Aero.Trq_1, car.Aero.RefPnt_1, nullptr},
               {iFr1B, MV_AxesFr0, 1, car.Hitch.Frc2Car, car.Hitch.Trq2Car, car.Hitch.pos, joint},
               jack(0),
               jack(1),
               jack(2),
               jack(3),
               {iFr1, MV_AxesFrame, 1, nullptr, car.Trq_Supp2Bdy1, nullptr, nullptr},
               {iFr1B, MV_AxesFrame, 1, nullptr, car.Trq_Supp2Bdy1B, nullptr, nullptr},
               {iFr1, MV_AxesFrame, 1, car.Virtual.Frc_1, car.Virtual.Trq_1, car.Virtual.PoA,
                nullptr},
               {iFr1B, MV_AxesFrame, 1, car.VirtualB.Frc_1, car.VirtualB.Trq_1, car.VirtualB.PoA,
                joint},
               // The joint torque acts on both parts with opposite signs.
               {iFr1, MV_AxesFrame, 1, nullptr, car.Flex.Trq_B2A, nullptr, nullptr},
               {iFr1B, MV_AxesFrame, -1, nullptr, car.Flex.Trq_B2A, nullptr, nullptr}},
    .genFrc = {{6, &car.SuspMod[0].Frc_q0},
               {7, &car.SuspMod[1].Frc_q0},
               {8, &car.SuspMod[2].Frc_q0},
               {9, &car.SuspMod[3].Frc_q0}},
    .topo = {}});

tMVWork<nQ, CarDesc.NF> carWork; // intermediate values from the kinematics for the dynamics

} // namespace

void Vhcl_Car_MV_Kin_Calc(void)
{
    mv_Kin<CarDesc>(carWork);
}

void Vhcl_Car_MV_Dyn_Calc(void)
{
    mv_Dyn<CarDesc>(carWork);
}

void Vhcl_Car_MV_Fr1_Tr2Fr0_Calc(void)
{
    mv_Fr1Rot<CarDesc>();
}

void Vhcl_Car_Log_AnB(const char *label)
{
    mv_LogAnB<nQ>(label, carWork.qpp);
}

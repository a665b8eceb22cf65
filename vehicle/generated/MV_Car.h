// The pieces every two-axle body variant is built from: the body frame with its rear part
// (rigid, or turned by the torsion and bending of the joint), the six bodies and the loads of
// the two body parts, the wheel carriers, and an elastically mounted body with its five
// coordinates. A variant's description is assembled from them at compile time. Cycle thread;
// nothing here allocates.
#pragma once

#include "vehicle/generated/MV_Kernel.h"

// A description under assembly: the next free frame, body, wrench and generalised force.
template <class D>
struct tMVBuild {
    D d{};
    int nf = 0, nb = 0, nw = 0, ng = 0;
    constexpr int frame(const tMVFrame &f)
    {
        d.frame[nf] = f;
        return nf++;
    }
    constexpr void body(const tMVBody &b) { d.body[nb++] = b; }
    constexpr void wrench(const tMVWrench &w) { d.wrench[nw++] = w; }
    constexpr void genFrc(int iq, const double *Q) { d.genFrc[ng++] = {iq, Q}; }
    // The finished description; a count that does not fill its array, or a coordinate beyond
    // the body's six that no frame or more than one frame is guided by, does not compile.
    constexpr D finish()
    {
        if (nf != D::NF || nb != D::NB || nw != D::NW || ng != D::NG)
            throw "description sizes do not match";
        for (int q = 6; q < D::N; q++) {
            int guided = 0;
            for (const tMVFrame &f : d.frame) guided += f.kind == MV_FrameGuided && f.iq == q;
            if (guided != 1) throw "a coordinate is not guiding exactly one frame";
        }
        return mv_Finish(d);
    }
};

// Frames of the body: Fr1 and the frame that carries part B's bodies and loads, with the point
// from which positions on part B are given (null: part B's own origin).
struct tMVBodyFrames {
    int A, B;
    const double *posRefB;
};

// The elastically mounted bodies in car.EMB.
enum { mv_Cab = 0, mv_Plf = 1, mv_Eng = 2 };

// Per-cycle rotations of the guided frames of a variant's joint and mounted bodies.
struct tMVRotXY {
    double Rx[3][3], Ry[3][3];
};

constexpr const double *mv_Joint = car.Flex.JointFr1Fr1B.pos;

// The rigid body: part B turns with Fr1, its origin at the joint point (which the set-up
// leaves at Fr1's origin for the rigid body); positions on B are taken from that point.
template <class B>
constexpr tMVBodyFrames mv_RigidBody(B &b)
{
    const int a =
        b.frame({.kind = MV_FrameBase, .parent = -1, .out = &car.Fr1, .outMask = MV_OutRot});
    const int rb = b.frame({.kind = MV_FrameFixed,
                            .parent = a,
                            .out = &car.Fr1B,
                            .outMask = MV_OutRot,
                            .pos = mv_Joint});
    return {a, rb, mv_Joint};
}

// The flexible body: part B turns against A about the joint point, first by the torsion about
// A's x axis (coordinate iq), then by the bending about the turned y axis (iq + 1). Its frame
// Fr1B has the origin that coincides with Fr1's while the joint is straight; positions on B
// are given in B's axes from that origin.
template <class B>
constexpr tMVBodyFrames mv_FlexBody(B &b, int iq, tMVRotXY &rot)
{
    tFrameMotion &fb = car.Fr1B;
    const int a =
        b.frame({.kind = MV_FrameBase, .parent = -1, .out = &car.Fr1, .outMask = MV_OutRot});
    const int t = b.frame({.kind = MV_FrameGuided,
                           .parent = a,
                           .iq = iq,
                           .pos = mv_Joint,
                           .M = rot.Rx,
                           .w_q = mv_ex,
                           .qp = &fb.rv_zyx[0],
                           .qpp = &fb.ra_zyx[0]});
    const int bend = b.frame({.kind = MV_FrameGuided,
                              .parent = t,
                              .iq = iq + 1,
                              .M = rot.Ry,
                              .w_q = mv_ey,
                              .qp = &fb.rv_zyx[1],
                              .qpp = &fb.ra_zyx[1]});
    const int rb = b.frame({.kind = MV_FrameFixed,
                            .parent = bend,
                            .out = &fb,
                            .outMask = MV_OutAll,
                            .posRef = mv_Joint});
    return {a, rb, nullptr};
}

// Joint rotations of the flexible body from its angles.
inline void mv_FlexRot(tMVRotXY &rot)
{
    mv_RotX(rot.Rx, car.Fr1B.r_zyx[0]);
    mv_RotY(rot.Ry, car.Fr1B.r_zyx[1]);
}

// The bodies of parts A and B and every load on them: aerodynamics, hitch, jacks (front on A,
// rear on B), support torques, virtual wrenches and the joint torque (on both parts, opposite).
// bodyA: the record of part A's body (the force-coupled variants' takes off what their axles
// move themselves).
template <class B>
constexpr void mv_BodyLoads(B &b, const tMVBodyFrames &fr, const tCarBdy &bodyA = car.BdyA)
{
    const int A = fr.A, Bf = fr.B;
    const double *ref = fr.posRefB;
    b.body({A, &bodyA.Bdy, bodyA.pos_Eq, nullptr});
    b.body({A, &car.TrimLoadA.Bdy, car.TrimLoadA.pos_Eq, nullptr});
    b.body({A, &car.VhclLoadA.Bdy, car.VhclLoadA.Bdy.pos, nullptr});
    b.body({Bf, &car.BdyB.Bdy, car.BdyB.pos_Eq, ref});
    b.body({Bf, &car.TrimLoadB.Bdy, car.TrimLoadB.pos_Eq, ref});
    b.body({Bf, &car.VhclLoadB.Bdy, car.VhclLoadB.Bdy.pos, ref});
    b.wrench({A, MV_AxesFrame, 1, car.Aero.Frc_1, car.Aero.Trq_1, car.Aero.RefPnt_1, nullptr});
    b.wrench({Bf, MV_AxesFr0, 1, car.Hitch.Frc2Car, car.Hitch.Trq2Car, car.Hitch.pos, ref});
    for (int i = 0; i < CarModel_nJack; i++)
        b.wrench({i < 2 ? A : Bf, MV_AxesFr0, 1, car.Jack[i].Frc_0, nullptr, car.Jack[i].pos,
                  i < 2 ? nullptr : ref});
    b.wrench({A, MV_AxesFrame, 1, nullptr, car.Trq_Supp2Bdy1, nullptr, nullptr});
    b.wrench({Bf, MV_AxesFrame, 1, nullptr, car.Trq_Supp2Bdy1B, nullptr, nullptr});
    b.wrench({A, MV_AxesFrame, 1, car.Virtual.Frc_1, car.Virtual.Trq_1, car.Virtual.PoA, nullptr});
    b.wrench({Bf, MV_AxesFrame, 1, car.VirtualB.Frc_1, car.VirtualB.Trq_1, car.VirtualB.PoA, ref});
    // The joint torque of B on A, in Fr1 axes, acts on both parts with opposite signs.
    b.wrench({A, MV_AxesFrame, 1, nullptr, car.Flex.Trq_B2A, nullptr, nullptr});
    b.wrench({Bf, MV_AxesOf, -1, nullptr, car.Flex.Trq_B2A, nullptr, nullptr, A});
}

// The action of force-coupled axle k (0 front, 1 rear) on the body, like a virtual wrench of A.
template <class B>
constexpr void mv_CouplingLoad(B &b, const tMVBodyFrames &fr, int k)
{
    tCarFrcCpl &c = car.FrcCpl[k];
    b.wrench({fr.A, MV_AxesFrame, 1, c.Frc_1, c.Trq_1, c.PoA, nullptr});
}

// The wheel carrier of slot i on its body part (frame parent), guided by its wheel travel
// (coordinate iq), with its body, its resultant load (carrier axes, at its centre of mass) and
// the generalised suspension force on the travel.
template <class B>
constexpr void mv_Carrier(B &b, int i, int parent, int iq)
{
    tSuspMod &s = car.SuspMod[i];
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
                           .vPre = s.vSteer_1,
                           .wPre = s.omegaSteer_1,
                           .aPre = s.aSteer_1,
                           .alphaPre = s.alphaSteer_1,
                           .qp = &s.q0p,
                           .qpp = &s.q0pp});
    b.body({f, &s.Carrier, nullptr, nullptr});
    b.wrench({f, MV_AxesFrame, 1, s.Frc2C_2, s.Trq2C_2, nullptr, nullptr});
    b.genFrc(iq, &s.GenFrc0);
}

// The elastically mounted body e on the body part whose frame is parent (its joint point and
// the direction of its translations in that part's axes, from its origin): three translations
// (coordinates iq .. iq + 2), then the roll and the pitch (iq + 3, iq + 4). withLoads adds the
// trim and vehicle loads mounted on it (cab and platform; the engine's are in its body). The
// mounting's loads: the generalised components (along and about the part's axes, their
// reaction at the joint point), the forces of the mount points on the body and on the vehicle
// side (frames A and B of fr), and for the engine the power train's support torque.
template <class B>
constexpr int mv_MountedBody(B &b, int e, int parent, int iq, tMVRotXY &rot, bool withLoads,
                             const tMVBodyFrames &fr)
{
    tCarEMB &m = car.EMB[e];
    int f = b.frame({.kind = MV_FrameGuided,
                     .parent = parent,
                     .iq = iq,
                     .pos = m.JointPos,
                     .dpos = m.t,
                     .dp_dq = mv_ex,
                     .qp = &m.v[0],
                     .qpp = &m.a[0]});
    f = b.frame({.kind = MV_FrameGuided,
                 .parent = f,
                 .iq = iq + 1,
                 .dp_dq = mv_ey,
                 .qp = &m.v[1],
                 .qpp = &m.a[1]});
    f = b.frame({.kind = MV_FrameGuided,
                 .parent = f,
                 .iq = iq + 2,
                 .dp_dq = mv_ez,
                 .qp = &m.v[2],
                 .qpp = &m.a[2]});
    f = b.frame({.kind = MV_FrameGuided,
                 .parent = f,
                 .iq = iq + 3,
                 .M = rot.Rx,
                 .w_q = mv_ex,
                 .qp = &m.rvx,
                 .qpp = &m.rax});
    f = b.frame({.kind = MV_FrameGuided,
                 .parent = f,
                 .iq = iq + 4,
                 .out = &m.Fr,
                 .outMask = MV_OutAll,
                 .M = rot.Ry,
                 .w_q = mv_ey,
                 .qp = &m.rvy,
                 .qpp = &m.ray});
    b.body({f, &m.Bdy_J, m.Bdy_J.pos, nullptr});
    if (withLoads) {
        b.body({f, &m.TrimLoad_J, m.TrimLoad_posEq, nullptr});
        b.body({f, &m.VhclLoad_J, m.VhclLoad_J.pos, nullptr});
    }
    // GenFrcNeg holds minus the component forces: +F on the body, -F on the part at the joint.
    b.wrench({f, MV_AxesOf, -1, &m.GenFrcNeg[0], &m.GenFrcNeg[3], nullptr, nullptr, parent});
    b.wrench({parent, MV_AxesFrame, 1, &m.GenFrcNeg[0], &m.GenFrcNeg[3], m.JointPos, nullptr});
    for (int n = 0; n < CarEMB_nFrc; n++) {
        b.wrench({f, MV_AxesFr0, 1, m.FrcPnt[n].Frc, nullptr, m.FrcPnt[n].pos, nullptr});
        b.wrench({fr.A, MV_AxesFr0, 1, m.FrcPntBdy[n].Frc, nullptr, m.FrcPntBdy[n].pos, nullptr});
        b.wrench(
            {fr.B, MV_AxesFr0, 1, m.FrcPntBdyB[n].Frc, nullptr, m.FrcPntBdyB[n].pos, fr.posRefB});
    }
    if (!withLoads) b.wrench({f, MV_AxesFrame, 1, nullptr, car.Trq_Supp2BdyEng, nullptr, nullptr});
    return f;
}

// Loads of a mounted body's description: 17 wrenches, 18 with the engine's support torque;
// bodies: 3 with its loads, else 1.
inline constexpr int MV_MountedWrenches = 2 + 3 * CarEMB_nFrc;

// Mount rotations of body e from its angles.
inline void mv_MountRot(tMVRotXY &rot, int e)
{
    mv_RotX(rot.Rx, car.EMB[e].rx);
    mv_RotY(rot.Ry, car.EMB[e].ry);
}

// The variant Car: the rigid body, its loads and four wheel carriers on part A's frame.
inline constexpr auto MV_CarDesc = [] {
    tMVBuild<tMVDesc<10, 6, 10, 16, 4>> b;
    const tMVBodyFrames fr = mv_RigidBody(b);
    mv_BodyLoads(b, fr);
    for (int i = 0; i < 4; i++) mv_Carrier(b, i, fr.A, 6 + i);
    return b.finish();
}();

// The variant CarEng: the variant Car with the engine mounted elastically on part A
// (coordinates 10 to 14), its mount rotations in rot.
inline constexpr auto mv_CarEngDesc(tMVRotXY &rot)
{
    tMVBuild<tMVDesc<15, 11, 11, 34, 4>> b;
    const tMVBodyFrames fr = mv_RigidBody(b);
    mv_BodyLoads(b, fr);
    for (int i = 0; i < 4; i++) mv_Carrier(b, i, fr.A, 6 + i);
    mv_MountedBody(b, mv_Eng, fr.A, 10, rot, false, fr);
    return b.finish();
}

// The four operations of the variant Name from the description Desc and the intermediate
// values work of its file; the statement pre runs before the kinematics (the rotations of the
// variant's joint and mount angles).
#define MV_VARIANT_OPERATIONS(Name, pre)                                                           \
    void Vhcl_##Name##_MV_Kin_Calc(void)                                                 \
    {                                                                                              \
        pre;                                                                                       \
        mv_Kin<Desc>(work);                                                                        \
    }                                                                                              \
    void Vhcl_##Name##_MV_Dyn_Calc(void)                                                 \
    {                                                                                              \
        mv_Dyn<Desc>(work);                                                                        \
    }                                                                                              \
    void Vhcl_##Name##_MV_Fr1_Tr2Fr0_Calc(void)                                          \
    {                                                                                              \
        mv_Fr1Rot<Desc>();                                                                         \
    }                                                                                              \
    void Vhcl_##Name##_Log_AnB(const char *label)                                                  \
    {                                                                                              \
        mv_LogAnB<Desc>(label);                                                                    \
    }

// The operations of the variant Name on the test rig (the body frame prescribed, see the
// kernel's prescribed base) from the description Desc and the work area work of its file, and
// the wrench the rig held the body with in the last dynamics call.
#define MV_RIG_OPERATIONS(Name, pre)                                                               \
    void Vhcl_##Name##_MV_Kin_Calc(void)                                                           \
    {                                                                                              \
        pre;                                                                                       \
        mv_Kin<Desc>(work);                                                                        \
    }                                                                                              \
    void Vhcl_##Name##_MV_Dyn_Calc(void)                                                           \
    {                                                                                              \
        mv_DynPrescribed<Desc>(work);                                                              \
    }                                                                                              \
    void Vhcl_##Name##_MV_Fr1_Tr2Fr0_Calc(void)                                                    \
    {                                                                                              \
        mv_Fr1Rot<Desc>();                                                                         \
    }                                                                                              \
    void Vhcl_##Name##_Log_AnB(const char *label)                                                  \
    {                                                                                              \
        mv_LogAnBFree<Desc>(label);                                                                \
    }                                                                                              \
    const double *Vhcl_##Name##_MV_HoldWrench(void)                                                \
    {                                                                                              \
        return work.hold;                                                                          \
    }

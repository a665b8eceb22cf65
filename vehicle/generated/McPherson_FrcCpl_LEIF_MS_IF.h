// Equations of motion of the McPherson axle coupled to the body by forces (record in
// vehicle/records/SuspMcPhersonFrcCplRecords.h): kinematics, the linear-implicit Euler step and
// the Jacobian of the bushing forces by coordinates, rates and the body's motion, on the axle
// kernel of MV_Kernel.h. Per instance: everything they keep lies in the record.
#pragma once

#include "vehicle/generated/MV_Kernel.h"
#include "vehicle/records/SuspMcPhersonFrcCplRecords.h"

#include <cmath>
#include <cstdio>

// Coordinate order of qPtr, qpPtr, qppPtr.
enum {
    McPhFc_qDampL = 0,     // DampL t
    McPhFc_qWCL_t = 1,     // WCL t x, y, z: 1 .. 3
    McPhFc_qDampR = 4,     // DampR t
    McPhFc_qWCR_t = 5,     // WCR t x, y, z: 5 .. 7
    McPhFc_qBar_t = 8,     // bar translation along the body's x, y, z: 8 .. 10
    McPhFc_qWshbL = 11,    // WshbL r_zyx z, y, x: 11 .. 13
    McPhFc_qStrRodL = 14,  // StrRodL r_zx z, x: 14, 15
    McPhFc_qStbLinkL = 16, // StbLinkL r_yx y, x: 16, 17
    McPhFc_qWCL_r = 18,    // WCL r_zxy z, x, y: 18 .. 20
    McPhFc_qWshbR = 21,    // WshbR r_zyx z, y, x: 21 .. 23
    McPhFc_qStrRodR = 24,  // StrRodR r_zx z, x: 24, 25
    McPhFc_qStbLinkR = 26, // StbLinkR r_yx y, x: 26, 27
    McPhFc_qWCR_r = 28,    // WCR r_zxy z, x, y: 28 .. 30
    McPhFc_qBar_r = 31,    // bar angles z, x, y relative to the body: 31 .. 33
    McPhFc_qBarTwist = 34, // twist of the right half against the left
};
// Columns of JacQ_u: the inputs in this order, each multiplied by its rate in the step.
enum {
    McPhFc_uYaw = 0,   // AF.r_zyx z, rate AF.rv_zyx z
    McPhFc_uPitch = 1, // AF.r_zyx y
    McPhFc_uRoll = 2,  // AF.r_zyx x
    McPhFc_uPos = 3,   // AF.t_0 x, y, z: 3 .. 5, rates AF.v_0
    McPhFc_uRack = 6,  // StrRack.t_y, rate StrRack.v_y
};

// Fills qPtr, qpPtr and qppPtr in the coordinate order, points every marker at the rotation of
// the body that carries it and sets Ident. Call once in New.
void McPherson_FrcCpl_SetPointers(tSuspMcPhFrcCpl *m);
// 0 when the equations can run on m's bodies and geometry; else -1 with the reason in msg
// (size bytes), naming the body: a body that no mass or inertia backs, a damper axis along x or
// a damper frame that is not orthonormal, a bar mount whose axes are not the bar's. Call in New
// after the bodies, the geometry and the pointers; uses the record's work area.
int McPherson_FrcCpl_CheckModel(tSuspMcPhFrcCpl *m, char *msg, int size);

// (q, qp, the body's motion AF, rack travel and speed, the last qpp) => every body's Tr2Fr0,
// every marker's t_0, v_0 and omega_0, the wheels' motion and angles relative to the body, the
// stabilizer levers, the intermediate values for the dynamics.
void Susp_McPherson_FrcCpl_LEIF_MS_Kin_Calc(tSuspMcPhFrcCpl *m);
// (the kinematics of the same sub-step, loads, JacQ_q, JacQ_qp, JacQ_u, AF's rates) => A, b and
// qpp through qppPtr: A = M - (dano dt)^2 K - dano dt D, b = Q + danoFrc dt (K qp + X u').
void Susp_McPherson_FrcCpl_LEIF_MS_Dyn_Calc(tSuspMcPhFrcCpl *m, double dt, double dano,
                                            double danoFrc);
// (state, bushing stiffness and damping) => JacQ_q, JacQ_qp (lower triangle of the pattern) and
// JacQ_u of the bushing forces.
int Susp_McPherson_FrcCpl_LEIF_MS_Jacobi_Calc(tSuspMcPhFrcCpl *m);
// Every body the equations move, with its mass and the inertia they take, together at the
// frames of the last kinematics, in the body frame's axes from its origin (AF's position): what
// the axle adds to the vehicle besides its load on the body.
void McPherson_FrcCpl_BodiesTotal(const tSuspMcPhFrcCpl *m, tBdy *out);
// 1 when every acceleration of the last dynamics call is finite, else 0.
int McPherson_FrcCpl_AccelFinite(const tSuspMcPhFrcCpl *m);
// Prints A, qpp and b of the last dynamics call: "susp: A * qpp = B:  <title>" (an absent title
// prints empty) and one row per coordinate, the upper triangle as zeros.
void Susp_McPherson_FrcCpl_LEIF_Log_AnB(const char *title, const tSuspMcPhFrcCpl *m);

// Entry points of the other integrator form and the frame transfer, which this axle has not:
// they return at once.
void Susp_McPherson_FrcCpl_MV_Kin_Calc(tSuspMcPhFrcCpl *m);
void Susp_McPherson_FrcCpl_MV_Dyn_Calc(tSuspMcPhFrcCpl *m);
void Susp_McPherson_FrcCpl_MV_Fr1_Tr2Fr0_Calc();
void Susp_McPherson_FrcCpl_LEIF_MS_Fr1_Tr2Fr0_Calc();

// Shared by the force-coupled axles whose half carries the wheel outputs, the bar half and its
// link as this one's (the double wishbone's too); m is the axle's record, h one half of it.

// The wheel's motion and attitude relative to the body, the bar half's angle and the lever of
// its link, at the frames of the last kinematics; accelerations with the last qpp. side: 0 left,
// 1 right; fWheel and fLinkRy: that side's wheel frame and the frame of the link's joint.
template <class M, class H, class Topo>
void McPhFc_SideOutputs(M *m, H &h, const tMBSSide &s, int side, const Topo &T, int fWheel,
                        int fLinkRy)
{
    using namespace mv;
    const tMBSFrameWork &W = m->Work.F[fWheel];
    tMcPhFcWheel &o = h.Wheel;
    set(o.v_0, W.v);
    set(o.omega_0, W.w);
    set(o.a_0, W.a0);
    set(o.alpha_0, W.al0);
    for (int a = 0; a < T.nChain[fWheel]; a++) {
        const double qpp = *m->qppPtr[T.chain[fWheel][a]];
        for (int k = 0; k < 3; k++) {
            o.a_0[k] += W.JV[a][k] * qpp;
            o.alpha_0[k] += W.Jw[a][k] * qpp;
        }
    }
    const double(*Rv)[3] = m->VhclTr2Fr0;
    double d[3], Rrel[3][3];
    for (int k = 0; k < 3; k++) d[k] = s.t_0[k] - m->AF.t_0[k];
    for (int i = 0; i < 3; i++) {
        o.tRel[i] = Rv[0][i] * d[0] + Rv[1][i] * d[1] + Rv[2][i] * d[2] +
                    m->RefPointInputSystem[i] - o.Design[i];
        for (int j = 0; j < 3; j++)
            Rrel[i][j] = Rv[0][i] * s.Tr2Fr0[0][j] + Rv[1][i] * s.Tr2Fr0[1][j] +
                         Rv[2][i] * s.Tr2Fr0[2][j];
    }
    o.rRel_zxy[0] = std::asin(Rrel[2][1]);
    o.rRel_zxy[1] = std::atan2(-Rrel[2][0], Rrel[2][2]);
    o.rRel_zxy[2] = std::atan2(-Rrel[0][1], Rrel[1][1]);
    // The half's angle about the bar's y axis; the right half's turned back by the twist.
    const double tw = side == 0 ? 0.0 : 1.0;
    h.StbBar.r_y = m->Bar.r_zxy[1] - tw * m->Bar.r_tw;
    h.StbBar.rv_y = m->Bar.rv_zxy[1] - tw * m->Bar.rv_tw;
    h.StbBar.ra_y = m->Bar.ra_zxy[1] - tw * m->Bar.ra_tw;
    // Lever: link joint to the body's mount point and its inertial rate, body axes.
    const tMBSFrameWork &J = m->Work.F[fLinkRy];
    double dp[3], dv[3];
    for (int k = 0; k < 3; k++) {
        dp[k] = h.Vhcl2StBar.t_0[k] - J.o[k];
        dv[k] = h.Vhcl2StBar.v_0[k] - J.v[k];
    }
    for (int i = 0; i < 3; i++) {
        h.StbBar.Lever[i] = Rv[0][i] * dp[0] + Rv[1][i] * dp[1] + Rv[2][i] * dp[2];
        h.StbBar.LeverRate[i] = Rv[0][i] * dv[0] + Rv[1][i] * dv[1] + Rv[2][i] * dv[2];
    }
}

// 0 when both halves' bar mounts keep the bar frame's axes; else -1 with the side in msg (size
// bytes).
template <class H>
int McPhFc_CheckBarMounts(const H &left, const H &right, char *msg, int size)
{
    const H *h[2] = {&left, &right};
    for (int s = 0; s < 2; s++) {
        // The mounts' axes are the bar frame's: their own frame must not turn them.
        const double(*B)[3] = h[s]->BushStBar.TrFrBush2Bdy;
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                if (B[i][j] != (i == j ? 1.0 : 0.0)) {
                    snprintf(msg, size, "StabiBar %c: the bar mount's axes must be the bar's "
                                        "(TrFrBush2Bdy the identity)", s == 0 ? 'L' : 'R');
                    return -1;
                }
    }
    return 0;
}

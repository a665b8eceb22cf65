// The force-coupled four-link axle's equations over its model record: the description of the
// body frame, the bar and one wheel side for the axle kernel (MV_Kernel.h), the other side its
// alike group, the trailing arms' hinge springs; the pointer tables in the coordinate order, the
// model check, the wheel and lever outputs and the entry points of the linear-implicit Euler
// step. Nothing here allocates.
#include "vehicle/generated/FourLink_FrcCpl_LEIF_MS_IF.h"

#include "vehicle/generated/MV_AxleSides.h"
#include "vehicle/generated/MV_KernelAxle.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>

namespace {

#define FFC(member) static_cast<int>(offsetof(tSuspFourLinkFrcCpl, member))

// Frames: the body (the attachment frame) and the bar, shared; then the left side, the right
// side's following as its alike group.
enum {
    fAF = 0,                                // the body, moved by AF
    fBarTx, fBarTy, fBarTz,                 // bar centre sliding along the body's axes
    fBarRz, fBarRx, fBar,                   // bar angles z, x, y: the left half's bar frame
    fBarTw,                                 // the right half's bar frame, turned back by the twist
    fWCtx, fWCty, fWCtz, fWCrz, fWCrx, fWC, // carrier: global translations, angles z, x, y
    fWheel,                                 // wheel on the carrier, static toe and camber
    fWLrz, fWLrx, fWLry, fWL,               // lower wishbone: angles at its ball joint, reference
    fWUrz, fWUrx, fWUry, fWU,               // upper wishbone
    fTArz, fTA,                             // trailing arm: hinge about the carrier's z
    fRodRz, fRodRx, fRodRy, fRod,           // toe link
    fHalf,                                  // stabilizer half at its mount point
    fLinkRy, fLinkRx, fLink,                // stabilizer link
    nFramesHalf
};
constexpr int firstSide = fWCtx, nSide = nFramesHalf - firstSide;
static_assert(nFramesHalf + nSide == FourLinkFc_nFrames);

using tHalfDesc = tAxDesc<FourLinkFc_nQ, nFramesHalf, 8, 15, 6>;
using tInDesc = tAxDescIn<tAxDesc<FourLinkFc_nQ, FourLinkFc_nFrames, 16, 28, 12>, FourLinkFc_nIn>;
using tFullDesc = tAxDescJS<tInDesc, 2>;

constexpr tHalfDesc halfDesc()
{
    tHalfDesc d{};
    auto fr = [&](int f, int parent, int joint, int iq, int pos) -> tAxFrame & {
        return ax_SetFrame(d, f, parent, joint, iq, pos);
    };
    tAxFrame &af = fr(fAF, AX_Root, AX_Moving, AX_None, AX_None);
    af.motion = FFC(AF);
    af.ref = FFC(RefPointInputSystem);
    af.Tr2Fr0 = FFC(VhclTr2Fr0);
    ax_FreeBody(d, fBarTx, fAF, FLFc_qBar_t, FLFc_qBar_r, FFC(Bar.Ctr), FFC(Bar.Tr2Fr0));
    fr(fBarTw, fBar, AX_RotY, FLFc_qBarTwist, AX_None).qSign = -1;

    ax_FreeBody(d, fWCtx, AX_Root, FLFc_qWCL_t, FLFc_qWCL_r, FFC(L.WCStart), FFC(L.WC.Tr2Fr0));
    ax_Wheel<tMBSSide>(d, fWheel, fWC, FFC(L.WC.Carrier2Wheel), FFC(L.WC.StaticToe),
                       FFC(L.WC.StaticCamber), FFC(Side[0]));
    // The links' angles are relative to the carrier, about their joints on it.
    fr(fWLrz, fWC, AX_RotZ, FLFc_qWishLowL, FFC(L.WC.Carrier2WishLow)).t0 = FFC(L.WC.t_WishLow);
    fr(fWLrx, fWLrz, AX_RotX, FLFc_qWishLowL + 1, AX_None);
    fr(fWLry, fWLrx, AX_RotY, FLFc_qWishLowL + 2, AX_None).Tr2Fr0 = FFC(L.WishLow.Tr2Fr0);
    fr(fWL, fWLry, AX_Fixed, AX_None, FFC(L.WishLow.WishLow2Carrier)).posSign = -1;
    fr(fWUrz, fWC, AX_RotZ, FLFc_qWishUppL, FFC(L.WC.Carrier2WishUpp)).t0 = FFC(L.WC.t_WishUpp);
    fr(fWUrx, fWUrz, AX_RotX, FLFc_qWishUppL + 1, AX_None);
    fr(fWUry, fWUrx, AX_RotY, FLFc_qWishUppL + 2, AX_None).Tr2Fr0 = FFC(L.WishUpp.Tr2Fr0);
    fr(fWU, fWUry, AX_Fixed, AX_None, FFC(L.WishUpp.Link2Carrier)).posSign = -1;
    fr(fTArz, fWC, AX_RotZ, FLFc_qTrlArmL, FFC(L.WC.Carrier2TrlArm)).Tr2Fr0 =
        FFC(L.TrlArm.Tr2Fr0);
    fr(fTA, fTArz, AX_Fixed, AX_None, FFC(L.TrlArm.TrlArm2Carrier)).posSign = -1;
    ax_JointBody(d, fRodRz, fWC, "zxy", FLFc_qStrRodL, FFC(L.WC.Carrier2StrRod),
                 FFC(L.StrRod.Tr2Fr0), FFC(L.StrRod.Link2Carrier));
    // The half hangs on the left bar frame; the right one (alike) on the twisted frame.
    tAxFrame &half = fr(fHalf, fBar, AX_Fixed, AX_None, FFC(L.StbBar.Joint2Ctr));
    half.posSign = -1;
    half.Tr2Fr0 = FFC(L.StbBar.Tr2Fr0);
    ax_JointBody(d, fLinkRy, fHalf, "yx", FLFc_qStbLinkL, FFC(L.StbBar.StBar2StLink),
                 FFC(L.StbLink.Tr2Fr0), FFC(L.StbLink.StLink2StBar));

    // Bodies at their references; the wheel's spin inertia is left out.
    d.body[0] = {fWheel, FFC(Side[0].Wheel), true, AX_Jxx | AX_Jzz};
    d.body[1] = {fWC, FFC(L.WC.Bdy), true, AX_Jall};
    d.body[2] = {fWL, FFC(L.WishLow.Bdy), true, AX_Jall};
    d.body[3] = {fWU, FFC(L.WishUpp.Bdy), true, AX_Jall};
    d.body[4] = {fTA, FFC(L.TrlArm.Bdy), true, AX_Jall};
    d.body[5] = {fRod, FFC(L.StrRod.Bdy), true, AX_Jall};
    d.body[6] = {fLink, FFC(L.StbLink.Bdy), true, AX_Jall};
    d.body[7] = {fHalf, FFC(L.StbBar.Bdy), true, AX_Jall};

    // Loads: the stabilizer torque between the bar halves about the bar's y axis (on the left
    // frame and back on the twisted one, so that it works on the twist alone); the tire's at
    // the wheel centre, the plunger's at the rim; both slots of spring and damper at their
    // lower points (the empty one adds nothing); the link bushing as the step copied it, + on
    // the lower wishbone and - on the link, in the link's bushing axes; the four body bushings
    // of the links and the bar mount (its force alone: the bar is held by the two mounts'
    // forces), - on the body that carries their axes (the body carries no coordinate).
    int n = 0;
    auto wr = [&](int f, int marker, double sign) -> tAxWrench & {
        return ax_AddWrench(d, n, f, marker, sign);
    };
    for (int f : {fBar, fBarTw}) {
        tAxWrench &tw = wr(f, AX_None, f == fBar ? 1 : -1);
        tw.trqY = FFC(Trq_y);
        tw.axes = FFC(Ident);
        tw.axesFrame = fBar;
    }
    ax_TireLoads<tMBSSide>(d, n, fWheel, FFC(Side[0]), FFC(Plung[0].Frc), 7);
    ax_ElementSlots(d, n, fWC, FFC(L.WC.Carrier2Spring), FFC(L.Spring.Frc2WC), fWL,
                    FFC(L.WishLow.WishLow2Spring), FFC(L.Spring.Frc2WishLow));
    ax_ElementSlots(d, n, fWC, FFC(L.WC.Carrier2Damper), FFC(L.Damper.Frc2WC), fWL,
                    FFC(L.WishLow.WishLow2Damper), FFC(L.Damper.Frc2WishLow));
    const int linkAxes = FFC(L.StbLink.Bush.TrFrBush2Bdy);
    ax_LoadInAxes(d, n, fWL, FFC(L.WishLow.WishLow2StLink), 1, FFC(L.StLinkBush2WishLow),
                  FFC(L.StLinkBush2WishLow[3]), linkAxes, fLink);
    ax_LoadInAxes(d, n, fLink, FFC(L.StbLink.StLink), -1, FFC(L.StLinkBush2WishLow),
                  FFC(L.StLinkBush2WishLow[3]), linkAxes, fLink);
    auto bushLoad = [&](int f, int marker, int bush, bool trq) {
        ax_BushLoad(d, n, f, marker, -1, bush, f, trq);
    };
    bushLoad(fWL, FFC(L.WishLow.WishLow2Vhcl), FFC(L.WishLow.Bush2Vhcl), true);
    bushLoad(fWU, FFC(L.WishUpp.Link2Vhcl), FFC(L.WishUpp.Bush2Vhcl), true);
    bushLoad(fTA, FFC(L.TrlArm.TrlArm2Vhcl), FFC(L.TrlArm.Bush2Vhcl), true);
    bushLoad(fRod, FFC(L.StrRod.Link2Vhcl), FFC(L.StrRod.Bush2Vhcl), true);
    bushLoad(fHalf, FFC(L.StbBar.StBar2Vhcl), FFC(L.BushStBar), false);

    // Bushings: the frame that carries the axes first.
    d.bush[0] = {fWL, FFC(L.WishLow.WishLow2Vhcl), fAF, FFC(L.Vhcl2WishLow),
                 FFC(L.WishLow.Bush2Vhcl)};
    d.bush[1] = {fWU, FFC(L.WishUpp.Link2Vhcl), fAF, FFC(L.Vhcl2WishUpp),
                 FFC(L.WishUpp.Bush2Vhcl)};
    d.bush[2] = {fTA, FFC(L.TrlArm.TrlArm2Vhcl), fAF, FFC(L.Vhcl2TrlArm),
                 FFC(L.TrlArm.Bush2Vhcl)};
    d.bush[3] = {fRod, FFC(L.StrRod.Link2Vhcl), fAF, FFC(L.Vhcl2StrRod),
                 FFC(L.StrRod.Bush2Vhcl)};
    d.bush[4] = {fHalf, FFC(L.StbBar.StBar2Vhcl), fAF, FFC(L.Vhcl2StBar), FFC(L.BushStBar)};
    d.bush[5] = {fLink, FFC(L.StbLink.StLink), fWL, FFC(L.WishLow.WishLow2StLink),
                 FFC(L.StbLink.Bush)};
    return d;
}

// The right side: every member of the left side, side block and plunger at the right one's;
// its half hangs on the twisted bar frame.
constexpr tAxAlike alike = {
    firstSide,
    3,
    {FFC(L), FFC(Side[0]), FFC(Plung[0])},
    {static_cast<int>(sizeof(tFLFcHalf)), static_cast<int>(sizeof(tMBSSide)),
     static_cast<int>(sizeof(tPlunger))},
    {FFC(R) - FFC(L), FFC(Side[1]) - FFC(Side[0]), FFC(Plung[1]) - FFC(Plung[0])},
    fBar,
    fBarTw,
};
// Left coordinates to right ones (shared and right entries unused).
constexpr int qmap[FourLinkFc_nQ] = {3,  4,  5,  -1, -1, -1, -1, -1, -1, 24, 25, 26, 27, 28, 29,
                                     30, 31, 32, 33, 34, 35, 36, 37, 38, -1, -1, -1, -1, -1, -1,
                                     -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
// The elimination order: the trailing arms, upper wishbones and toe links, which reach their
// carrier alone; per side the lower wishbone, its stabilizer link and the carrier; last the bar
// that couples both sides. No cell fills in.
constexpr int order[FourLinkFc_nQ] = {15, 12, 13, 14, 16, 17, 18, 30, 27, 28, 29, 31, 32, 33, 9,
                                      10, 11, 19, 20, 0,  1,  2,  21, 22, 23, 24, 25, 26, 34, 35,
                                      3,  4,  5,  36, 37, 38, 6,  7,  8,  39, 40, 41, 42};

constexpr int frameR(int f)
{
    return ax_AlikeFrame(alike, nFramesHalf, f);
}

constexpr tFullDesc desc = [] {
    const int unused[FourLinkFc_nQ / 2] = {};
    tFullDesc d{};
    static_cast<tInDesc &>(d) = ax_WithAlike<tInDesc>(halfDesc(), alike, qmap, unused);
    for (int k = 0; k < FourLinkFc_nQ; k++) d.order[k] = order[k];
    // The inputs in the columns of JacQ_u: yaw, pitch, roll, position.
    for (int a = 0; a < 3; a++) {
        d.input[FLFc_uYaw + a] = {fAF, AX_InYaw + a, FFC(AF.rv_zyx[2 - a])};
        d.input[FLFc_uPos + a] = {fAF, AX_InPosX + a, FFC(AF.v_0[a])};
    }
    // Carrier to trailing arm: its hinge angle about z; the torque in arm axes.
    const tAxJointSpring armL = {fWC, fTA, FFC(L.TrlArm.Trq2WC), -1, {FFC(L.TrlArm.cT), 0, 0},
                                 {FFC(L.TrlArm.kT), 0, 0}};
    tAxJointSpring armR = armL;
    armR.f1 = frameR(armL.f1);
    armR.f2 = frameR(armL.f2);
    armR.trq = ax_MoveOff(alike, armL.trq);
    armR.cT[0] = ax_MoveOff(alike, armL.cT[0]);
    armR.kT[0] = ax_MoveOff(alike, armL.kT[0]);
    d.jspring[0] = armL;
    d.jspring[1] = armR;
    return ax_FinishJS(ax_FinishIn(d));
}();

// The markers the kinematics writes, left side (with its frames) and then the right one.
constexpr tAxMarker markersLeft[] = {
    {fWC, FFC(L.WC.Carrier2Spring)},       {fWC, FFC(L.WC.Carrier2Damper)},
    {fWL, FFC(L.WishLow.WishLow2Vhcl)},    {fWL, FFC(L.WishLow.WishLow2StLink)},
    {fWL, FFC(L.WishLow.WishLow2Spring)},  {fWL, FFC(L.WishLow.WishLow2Damper)},
    {fWU, FFC(L.WishUpp.Link2Vhcl)},       {fTA, FFC(L.TrlArm.TrlArm2Vhcl)},
    {fRod, FFC(L.StrRod.Link2Vhcl)},       {fLink, FFC(L.StbLink.StLink)},
    {fWheel, FFC(Side[0].Wheel2Plung)},    {fAF, FFC(L.Vhcl2WishLow)},
    {fAF, FFC(L.Vhcl2WishUpp)},            {fAF, FFC(L.Vhcl2TrlArm)},
    {fAF, FFC(L.Vhcl2StrRod)},             {fAF, FFC(L.Vhcl2StBar)},
    {fAF, FFC(L.Vhcl2Spring)},             {fAF, FFC(L.Vhcl2Damper)},
    {fHalf, FFC(L.StbBar.StBar2Vhcl)},
};
constexpr auto markerList = ax_WithAlikeMarkers(markersLeft, alike, nFramesHalf);

// ---- what the structure must be ----

// The cells of A, K and D: per row, its columns on and below the diagonal, as ranges.
using tRowCells = tAxRowRanges<3>;
constexpr tRowCells cells[] = {
    {0, 1, {0}, {0}},
    {1, 1, {0}, {1}},
    {2, 1, {0}, {2}},
    {3, 1, {3}, {3}},
    {4, 1, {3}, {4}},
    {5, 1, {3}, {5}},
    {6, 1, {0}, {6}},
    {7, 1, {0}, {7}},
    {8, 1, {0}, {8}},
    {9, 2, {0, 6}, {2, 9}},
    {10, 2, {0, 6}, {2, 10}},
    {11, 2, {0, 6}, {2, 11}},
    {12, 2, {0, 12}, {2, 12}},
    {13, 2, {0, 12}, {2, 13}},
    {14, 2, {0, 12}, {2, 14}},
    {15, 2, {0, 15}, {2, 15}},
    {16, 2, {0, 16}, {2, 16}},
    {17, 2, {0, 16}, {2, 17}},
    {18, 2, {0, 16}, {2, 18}},
    {19, 3, {0, 6, 19}, {2, 11, 19}},
    {20, 3, {0, 6, 19}, {2, 11, 20}},
    {21, 2, {0, 6}, {2, 21}},
    {22, 2, {0, 6}, {2, 22}},
    {23, 2, {0, 6}, {2, 23}},
    {24, 2, {3, 24}, {8, 24}},
    {25, 2, {3, 24}, {8, 25}},
    {26, 2, {3, 24}, {8, 26}},
    {27, 2, {3, 27}, {5, 27}},
    {28, 2, {3, 27}, {5, 28}},
    {29, 2, {3, 27}, {5, 29}},
    {30, 2, {3, 30}, {5, 30}},
    {31, 2, {3, 31}, {5, 31}},
    {32, 2, {3, 31}, {5, 32}},
    {33, 2, {3, 31}, {5, 33}},
    {34, 3, {3, 24, 34}, {8, 26, 34}},
    {35, 3, {3, 24, 34}, {8, 26, 35}},
    {36, 2, {3, 24}, {8, 36}},
    {37, 2, {3, 24}, {8, 37}},
    {38, 2, {3, 24}, {8, 38}},
    {39, 3, {0, 19, 34}, {11, 26, 39}},
    {40, 3, {0, 19, 34}, {11, 26, 40}},
    {41, 3, {0, 19, 34}, {11, 26, 41}},
    {42, 3, {3, 24, 34}, {8, 26, 42}},
};
// X: every row in every column: each coordinate moves a bushing with an end on the body.
constexpr bool inputPatternFull()
{
    for (int i = 0; i < FourLinkFc_nQ; i++)
        for (int k = 0; k < FourLinkFc_nIn; k++)
            if (!desc.PX[i][k]) return false;
    return true;
}
static_assert(desc.topo.nCells == 413, "A, K and D have 413 cells on and below the diagonal");
// The pattern derived from the chains and bushings is exactly these cells and their mirror;
// that of the Jacobian's elements (bushings, hinges) is the same.
static_assert(ax_IsPattern(desc.topo.P, cells) && ax_IsPattern(desc.PJ, cells),
              "the cells of A, K and D are the listed ones");
static_assert(desc.nXCells == 258 && inputPatternFull(), "X is full: 258 cells");
static_assert(desc.inOk, "the inputs are the attachment frame's");
static_assert(desc.jsOk, "the hinges span the arms' angles alone");
static_assert(desc.topo.noFillIn, "the elimination order fills no cell in");
static_assert(desc.topo.maxChain <= McPherson_MaxChain);

#undef FFC

// Every marker of a side refers to the rotation of its body.
void sideMarkers(tSuspFourLinkFrcCpl *m, tFLFcHalf &h, tMBSSide &s)
{
    const double(*vhcl)[3] = m->VhclTr2Fr0;
    ax_FLBodyMarkers(h);
    h.StbBar.StBar2Vhcl.Tr2Fr0 = h.StbBar.Tr2Fr0;
    for (tMBSMarker *mk : {&h.Vhcl2WishLow, &h.Vhcl2WishUpp, &h.Vhcl2TrlArm, &h.Vhcl2StrRod,
                           &h.Vhcl2StBar, &h.Vhcl2Spring, &h.Vhcl2Damper})
        mk->Tr2Fr0 = vhcl;
    s.Wheel2Plung.Tr2Fr0 = s.Tr2Fr0;
}

// The wheel's motion and attitude relative to the body, the bar half's angle and the lever of
// its link, at the frames of the last kinematics; accelerations with the last qpp.
void sideOutputs(tSuspFourLinkFrcCpl *m, tFLFcHalf &h, const tMBSSide &s, int side)
{
    using namespace mv;
    const int off = side == 0 ? 0 : nSide;
    const tMBSFrameWork &W = m->Work.F[fWheel + off];
    constexpr const auto &T = desc.topo;
    tMcPhFcWheel &o = h.Wheel;
    set(o.v_0, W.v);
    set(o.omega_0, W.w);
    set(o.a_0, W.a0);
    set(o.alpha_0, W.al0);
    for (int a = 0; a < T.nChain[fWheel + off]; a++) {
        const double qpp = *m->qppPtr[T.chain[fWheel + off][a]];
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
    // Rounding may carry the sine a hair past 1 at a right angle: its arc sine is taken there.
    o.rRel_zxy[0] = std::asin(std::clamp(Rrel[2][1], -1.0, 1.0));
    o.rRel_zxy[1] = std::atan2(-Rrel[2][0], Rrel[2][2]);
    o.rRel_zxy[2] = std::atan2(-Rrel[0][1], Rrel[1][1]);
    // The half's angle about the bar's y axis; the right half's turned back by the twist.
    const double tw = side == 0 ? 0.0 : 1.0;
    h.StbBar.r_y = m->Bar.r_zxy[1] - tw * m->Bar.r_tw;
    h.StbBar.rv_y = m->Bar.rv_zxy[1] - tw * m->Bar.rv_tw;
    h.StbBar.ra_y = m->Bar.ra_zxy[1] - tw * m->Bar.ra_tw;
    // Lever: link joint to the body's mount point and its inertial rate, body axes.
    const tMBSFrameWork &J = m->Work.F[fLinkRy + off];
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

// The body a coordinate belongs to, for the model check's message.
const char *coordBody(int i)
{
    static const char *const name[FourLinkFc_nQ] = {
        "Carrier L",   "Carrier L",   "Carrier L",   "Carrier R",   "Carrier R",
        "Carrier R",   "StabiBar",    "StabiBar",    "StabiBar",    "WishLow L",
        "WishLow L",   "WishLow L",   "WishUpp L",   "WishUpp L",   "WishUpp L",
        "TrailArm L",  "SteerRod L",  "SteerRod L",  "SteerRod L",  "StabiLink L",
        "StabiLink L", "Carrier L",   "Carrier L",   "Carrier L",   "WishLow R",
        "WishLow R",   "WishLow R",   "WishUpp R",   "WishUpp R",   "WishUpp R",
        "TrailArm R",  "SteerRod R",  "SteerRod R",  "SteerRod R",  "StabiLink R",
        "StabiLink R", "Carrier R",   "Carrier R",   "Carrier R",   "StabiBar",
        "StabiBar",    "StabiBar",    "StabiBar R"};
    return name[i];
}

} // namespace

void FourLink_FrcCpl_SetPointers(tSuspFourLinkFrcCpl *m)
{
    ax_SetIdentity(m->VhclTr2Fr0);
    ax_SetIdentity(m->Ident);
    ax_FLSidePointers(m, m->L, FLFc_qWCL_t, FLFc_qWishLowL, false);
    ax_FLSidePointers(m, m->R, FLFc_qWCR_t, FLFc_qWishLowR, false);
    tMcPhFcBar &b = m->Bar;
    ax_SetCoords(m, FLFc_qBar_t, 3, b.t, b.v, b.a);
    ax_SetAngles(m, FLFc_qBar_r, "zxy", b.r_zxy, b.rv_zxy, b.ra_zxy);
    ax_SetCoord(m, FLFc_qBarTwist, &b.r_tw, &b.rv_tw, &b.ra_tw);
    sideMarkers(m, m->L, m->Side[0]);
    sideMarkers(m, m->R, m->Side[1]);
}

int FourLink_FrcCpl_CheckModel(tSuspFourLinkFrcCpl *m, char *msg, int size)
{
    if (size > 0) msg[0] = '\0';
    const tFLFcHalf *h[2] = {&m->L, &m->R};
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
    return ax_CheckMasses<desc>(m, m->Work.JF, coordBody, msg, size);
}

void Susp_FourLink_FrcCpl_LEIF_MS_Kin_Calc(tSuspFourLinkFrcCpl *m)
{
    ax_Kin<desc>(m, markerList.m, m->Work.F, m->Work.q, m->Work.qp);
    sideOutputs(m, m->L, m->Side[0], 0);
    sideOutputs(m, m->R, m->Side[1], 1);
}

void Susp_FourLink_FrcCpl_LEIF_MS_Dyn_Calc(tSuspFourLinkFrcCpl *m, double dt, double dano,
                                           double danoFrc)
{
    ax_DynIn<desc>(m, m->Work.F, m->Work.qp, dt, dano, danoFrc);
}

int Susp_FourLink_FrcCpl_LEIF_MS_Jacobi_Calc(tSuspFourLinkFrcCpl *m)
{
    ax_Jacobi<desc>(m, m->Work.JF, m->Work.JFm, m->Work.JFp);
    return 0;
}

void FourLink_FrcCpl_BodiesTotal(const tSuspFourLinkFrcCpl *m, tBdy *out)
{
    ax_BodiesTotal<desc>(reinterpret_cast<const char *>(m), m->Work.F, m->AF.t_0, m->AF.Tr2Fr0,
                         out);
}

int FourLink_FrcCpl_AccelFinite(const tSuspFourLinkFrcCpl *m)
{
    return ax_AccelFinite<FourLinkFc_nQ>(m);
}

void Susp_FourLink_FrcCpl_LEIF_Log_AnB(const char *title, const tSuspFourLinkFrcCpl *m)
{
    ax_LogAnB<FourLinkFc_nQ>(m, title);
}

void Susp_FourLink_FrcCpl_MV_Kin_Calc(tSuspFourLinkFrcCpl *) {}
void Susp_FourLink_FrcCpl_MV_Dyn_Calc(tSuspFourLinkFrcCpl *) {}
void Susp_FourLink_FrcCpl_MV_Fr1_Tr2Fr0_Calc() {}
void Susp_FourLink_FrcCpl_LEIF_MS_Fr1_Tr2Fr0_Calc() {}

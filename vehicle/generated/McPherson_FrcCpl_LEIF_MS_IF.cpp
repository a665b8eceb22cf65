// The force-coupled McPherson axle's equations over its model record: the description of the
// body frame, rack, bar and one strut side for the axle kernel (MV_Kernel.h), the other side its
// alike group; the pointer tables in the coordinate order, the model check, the wheel and lever
// outputs and the entry points of the linear-implicit Euler step. Nothing here allocates.
#include "vehicle/generated/McPherson_FrcCpl_LEIF_MS_IF.h"

#include "vehicle/generated/MV_AxleSides.h"
#include "vehicle/generated/MV_KernelAxle.h"

#include <cmath>
#include <cstddef>
#include <cstdio>

namespace {

#define MFC(member) static_cast<int>(offsetof(tSuspMcPhFrcCpl, member))

// Frames: the body (the attachment frame), the rack on it and the bar, shared; then the left
// side, the right side's following as its alike group.
enum {
    fAF = 0,                          // the body, moved by AF
    fRack,                            // rack, sliding along the body's y
    fBarTx, fBarTy, fBarTz,           // bar centre sliding along the body's axes
    fBarRz, fBarRx, fBar,             // bar angles z, x, y: the left half's bar frame
    fBarTw,                           // the right half's bar frame, turned back by the twist
    fWCtx, fWCty, fWCtz, fWCrz, fWCrx, fWC, // carrier: global translations, angles z, x, y
    fWheel,                           // wheel on the carrier, static toe and camber
    fDamp,                            // damper sliding along the strut axis
    fWshbRz, fWshbRy, fWshbRx, fWshb, // wishbone: angles at the ball joint, its reference
    fRodRz, fRodRx, fRod,             // steering rod
    fHalf,                            // stabilizer half at its mount point
    fLinkRy, fLinkRx, fLink,          // stabilizer link
    nFramesHalf
};
constexpr int firstSide = fWCtx, nSide = nFramesHalf - firstSide;
static_assert(nFramesHalf + nSide == McPhFrcCpl_nFrames);

using tHalfDesc = tAxDesc<McPhFrcCpl_nQ, nFramesHalf, 7, 15, 6>;
using tFullDesc = tAxDescIn<tAxDesc<McPhFrcCpl_nQ, McPhFrcCpl_nFrames, 14, 28, 12>, McPhFrcCpl_nIn>;

constexpr tHalfDesc halfDesc()
{
    tHalfDesc d{};
    auto fr = [&](int f, int parent, int joint, int iq, int pos) -> tAxFrame & {
        return ax_SetFrame(d, f, parent, joint, iq, pos);
    };
    tAxFrame &af = fr(fAF, AX_Root, AX_Moving, AX_None, AX_None);
    af.motion = MFC(AF);
    af.ref = MFC(RefPointInputSystem);
    af.Tr2Fr0 = MFC(VhclTr2Fr0);
    tAxFrame &rack = fr(fRack, fAF, AX_Driven, AX_None, MFC(StrRack.Vhcl2StrRack));
    rack.t = MFC(StrRack.t_y);
    rack.v = MFC(StrRack.v_y);
    rack.a = MFC(StrRack.a_y);
    rack.Tr2Fr0 = MFC(StrRack.Tr2Fr0);
    ax_FreeBody(d, fBarTx, fAF, McPhFc_qBar_t, McPhFc_qBar_r, MFC(Bar.Ctr), MFC(Bar.Tr2Fr0));
    fr(fBarTw, fBar, AX_RotY, McPhFc_qBarTwist, AX_None).qSign = -1;

    ax_FreeBody(d, fWCtx, AX_Root, McPhFc_qWCL_t, McPhFc_qWCL_r, MFC(L.WCStart), MFC(L.WC.Tr2Fr0));
    ax_Wheel<tMBSSide>(d, fWheel, fWC, MFC(L.WC.Carrier2Wheel), MFC(L.WC.StaticToe),
                       MFC(L.WC.StaticCamber), MFC(Side[0]));
    tAxFrame &damp = fr(fDamp, fWC, AX_Slide, McPhFc_qDampL, MFC(L.WC.Carrier2Damper));
    damp.axis = MFC(L.Damp.TrDamp2Bdy[0][1]); // the strut axis: the frame's middle column
    damp.axisStride = 3;
    damp.Tr2Fr0 = MFC(L.Damp.Tr2Fr0);
    ax_JointBody(d, fWshbRz, fWC, "zyx", McPhFc_qWshbL, MFC(L.WC.Carrier2Wishbn),
                 MFC(L.Wshb.Tr2Fr0), MFC(L.Wshb.Wishbn2Carrier));
    ax_JointBody(d, fRodRz, fWC, "zx", McPhFc_qStrRodL, MFC(L.WC.Carrier2StrRod),
                 MFC(L.StrRod.Tr2Fr0), MFC(L.StrRod.StrRod2Carrier));
    // The half hangs on the left bar frame; the right one (alike) on the twisted frame.
    tAxFrame &half = fr(fHalf, fBar, AX_Fixed, AX_None, MFC(L.StbBar.Joint2Ctr));
    half.posSign = -1;
    half.Tr2Fr0 = MFC(L.StbBar.Tr2Fr0);
    ax_JointBody(d, fLinkRy, fHalf, "yx", McPhFc_qStbLinkL, MFC(L.StbBar.StBar2StLink),
                 MFC(L.StbLink.Tr2Fr0), MFC(L.StbLink.StLink2StBar));

    // Bodies at their references; the wheel's spin inertia is left out.
    d.body[0] = {fWheel, MFC(Side[0].Wheel), true, AX_Jxx | AX_Jzz};
    d.body[1] = {fWC, MFC(L.WC.Bdy), true, AX_Jall};
    d.body[2] = {fDamp, MFC(L.Damp.Bdy), true, AX_Jall};
    d.body[3] = {fWshb, MFC(L.Wshb.Bdy), true, AX_Jall};
    d.body[4] = {fRod, MFC(L.StrRod.Bdy), true, AX_Jall};
    d.body[5] = {fLink, MFC(L.StbLink.Bdy), true, AX_Jall};
    d.body[6] = {fHalf, MFC(L.StbBar.Bdy), true, AX_Jall};

    // Loads: the stabilizer torque between the bar halves about the bar's y axis (on the left
    // frame and back on the twisted one, so that it works on the twist alone); the tire's at
    // the wheel centre, the plunger's at the rim, the strut's spring and damper lines between
    // carrier and damper; the bushings' force and torque in their axes, - on the body that
    // carries the axes, + on the other (the body and the rack carry no coordinate).
    int n = 0;
    auto wr = [&](int f, int marker, double sign) -> tAxWrench & {
        return ax_AddWrench(d, n, f, marker, sign);
    };
    for (int f : {fBar, fBarTw}) {
        tAxWrench &tw = wr(f, AX_None, f == fBar ? 1 : -1);
        tw.trqY = MFC(Trq_y);
        tw.axes = MFC(Ident);
        tw.axesFrame = fBar;
    }
    ax_TireLoads<tMBSSide>(d, n, fWheel, MFC(Side[0]), MFC(Plung[0].Frc), 7);
    wr(fWC, MFC(L.WC.SpringFrc2WC), 1).frc = MFC(L.Damp.FrcSpring_0);
    wr(fDamp, MFC(L.Damp.SpringFrc2Damp), -1).frc = MFC(L.Damp.FrcSpring_0);
    wr(fWC, MFC(L.WC.DampFrc2WC), 1).frc = MFC(L.Damp.FrcDampBuf_0);
    wr(fDamp, MFC(L.Damp.DampFrc2Damp), -1).frc = MFC(L.Damp.FrcDampBuf_0);
    ax_BushLoad(d, n, fDamp, MFC(L.Damp.Damp2Vhcl), -1, MFC(L.BushTop), fDamp, true);
    ax_BushLoad(d, n, fWshb, MFC(L.Wshb.Wishbn2VhclF), -1, MFC(L.BushWishF), fWshb, true);
    ax_BushLoad(d, n, fWshb, MFC(L.Wshb.Wishbn2VhclR), -1, MFC(L.BushWishR), fWshb, true);
    ax_BushLoad(d, n, fRod, MFC(L.StrRod.StrRod2StrRack), -1, MFC(L.BushStrRod), fRod, true);
    ax_BushLoad(d, n, fLink, MFC(L.StbLink.StLink2Carrier), -1, MFC(L.BushStLink), fLink, true);
    ax_BushLoad(d, n, fWC, MFC(L.WC.Carrier2StLink), 1, MFC(L.BushStLink), fLink, true);
    // The bar mount's torque does not act: the bar is held by the two mounts' forces.
    ax_BushLoad(d, n, fHalf, MFC(L.StbBar.StBar2Vhcl), -1, MFC(L.BushStBar), fHalf, false);

    // Bushings: the frame that carries the axes first.
    d.bush[0] = {fDamp, MFC(L.Damp.Damp2Vhcl), fAF, MFC(L.Vhcl2Damp), MFC(L.BushTop)};
    d.bush[1] = {fWshb, MFC(L.Wshb.Wishbn2VhclF), fAF, MFC(L.Vhcl2WishF), MFC(L.BushWishF)};
    d.bush[2] = {fWshb, MFC(L.Wshb.Wishbn2VhclR), fAF, MFC(L.Vhcl2WishR), MFC(L.BushWishR)};
    d.bush[3] = {fRod, MFC(L.StrRod.StrRod2StrRack), fRack, MFC(L.StrRack2StrRod),
                 MFC(L.BushStrRod)};
    d.bush[4] = {fLink, MFC(L.StbLink.StLink2Carrier), fWC, MFC(L.WC.Carrier2StLink),
                 MFC(L.BushStLink)};
    d.bush[5] = {fHalf, MFC(L.StbBar.StBar2Vhcl), fAF, MFC(L.Vhcl2StBar), MFC(L.BushStBar)};
    return d;
}

// The right side: every member of the left strut, side block and plunger at the right one's;
// its half hangs on the twisted bar frame.
constexpr tAxAlike alike = {
    firstSide,
    3,
    {MFC(L), MFC(Side[0]), MFC(Plung[0])},
    {static_cast<int>(sizeof(tMcPhFcHalf)), static_cast<int>(sizeof(tMBSSide)),
     static_cast<int>(sizeof(tPlunger))},
    {MFC(R) - MFC(L), MFC(Side[1]) - MFC(Side[0]), MFC(Plung[1]) - MFC(Plung[0])},
    fBar,
    fBarTw,
};
// Left coordinates to right ones (shared and right entries unused).
constexpr int qmap[McPhFrcCpl_nQ] = {4,  5,  6,  7,  -1, -1, -1, -1, -1, -1, -1, 21,
                                     22, 23, 24, 25, 26, 27, 28, 29, 30, -1, -1, -1,
                                     -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
// The elimination order: the dampers, steering rods, wishbones, the links and the twist, the
// carriers, last the bar that couples both sides; no cell fills in.
constexpr int order[McPhFrcCpl_nQ] = {0,  4,  14, 15, 24, 25, 11, 12, 13, 21, 22, 23,
                                      16, 17, 26, 27, 34, 1,  2,  3,  18, 19, 20, 5,
                                      6,  7,  28, 29, 30, 8,  9,  10, 31, 32, 33};

constexpr tFullDesc desc = [] {
    const int unused[McPhFrcCpl_nQ / 2] = {};
    tFullDesc d = ax_WithAlike<tFullDesc>(halfDesc(), alike, qmap, unused);
    for (int k = 0; k < McPhFrcCpl_nQ; k++) d.order[k] = order[k];
    // The inputs in the columns of JacQ_u: yaw, pitch, roll, position, rack travel.
    for (int a = 0; a < 3; a++) {
        d.input[McPhFc_uYaw + a] = {fAF, AX_InYaw + a, MFC(AF.rv_zyx[2 - a])};
        d.input[McPhFc_uPos + a] = {fAF, AX_InPosX + a, MFC(AF.v_0[a])};
    }
    d.input[McPhFc_uRack] = {fRack, AX_InDriven, MFC(StrRack.v_y)};
    return ax_FinishIn(d);
}();

// The markers the kinematics writes, left side (with its frames) and then the right one.
constexpr tAxMarker markersLeft[] = {
    {fWC, MFC(L.WC.Carrier2StLink)},      {fWC, MFC(L.WC.SpringFrc2WC)},
    {fWC, MFC(L.WC.DampFrc2WC)},          {fDamp, MFC(L.Damp.Damp2Vhcl)},
    {fDamp, MFC(L.Damp.SpringFrc2Damp)},  {fDamp, MFC(L.Damp.DampFrc2Damp)},
    {fWshb, MFC(L.Wshb.Wishbn2VhclF)},    {fWshb, MFC(L.Wshb.Wishbn2VhclR)},
    {fRod, MFC(L.StrRod.StrRod2StrRack)}, {fLink, MFC(L.StbLink.StLink2Carrier)},
    {fWheel, MFC(Side[0].Wheel2Plung)},   {fAF, MFC(L.Vhcl2Damp)},
    {fAF, MFC(L.Vhcl2WishF)},             {fAF, MFC(L.Vhcl2WishR)},
    {fRack, MFC(L.StrRack2StrRod)},       {fAF, MFC(L.Vhcl2StBar)},
    {fHalf, MFC(L.StbBar.StBar2Vhcl)},
};
constexpr auto markerList = ax_WithAlikeMarkers(markersLeft, alike, nFramesHalf);

// ---- what the structure must be ----

// The cells of A, K and D: per row, its columns on and below the diagonal, as ranges.
using tRowCells = tAxRowRanges<4>;
constexpr tRowCells cells[] = {
    {0, 1, {0}, {0}},
    {1, 1, {0}, {1}},
    {2, 1, {0}, {2}},
    {3, 1, {0}, {3}},
    {4, 1, {4}, {4}},
    {5, 1, {4}, {5}},
    {6, 1, {4}, {6}},
    {7, 1, {4}, {7}},
    {8, 2, {1, 5}, {3, 8}},
    {9, 2, {1, 5}, {3, 9}},
    {10, 2, {1, 5}, {3, 10}},
    {11, 2, {1, 11}, {3, 11}},
    {12, 2, {1, 11}, {3, 12}},
    {13, 2, {1, 11}, {3, 13}},
    {14, 2, {1, 14}, {3, 14}},
    {15, 2, {1, 14}, {3, 15}},
    {16, 3, {1, 8, 16}, {3, 10, 16}},
    {17, 3, {1, 8, 16}, {3, 10, 17}},
    {18, 2, {0, 8}, {3, 18}},
    {19, 2, {0, 8}, {3, 19}},
    {20, 2, {0, 8}, {3, 20}},
    {21, 2, {5, 21}, {7, 21}},
    {22, 2, {5, 21}, {7, 22}},
    {23, 2, {5, 21}, {7, 23}},
    {24, 2, {5, 24}, {7, 24}},
    {25, 2, {5, 24}, {7, 25}},
    {26, 2, {5, 26}, {10, 26}},
    {27, 2, {5, 26}, {10, 27}},
    {28, 2, {4, 21}, {10, 28}},
    {29, 2, {4, 21}, {10, 29}},
    {30, 2, {4, 21}, {10, 30}},
    {31, 4, {1, 5, 16, 26}, {3, 10, 20, 31}},
    {32, 4, {1, 5, 16, 26}, {3, 10, 20, 32}},
    {33, 4, {1, 5, 16, 26}, {3, 10, 20, 33}},
    {34, 2, {5, 26}, {10, 34}},
};
// X: columns 0 to 5 (the body's motion) in every row, the rack's column 6 in the rows of the
// coordinates that move a steering rod's bushing.
constexpr bool inputPatternAsListed()
{
    const int rackRows[] = {1, 2, 3, 5, 6, 7, 14, 15, 18, 19, 20, 24, 25, 28, 29, 30};
    for (int i = 0; i < McPhFrcCpl_nQ; i++) {
        for (int k = 0; k < McPhFc_uRack; k++)
            if (!desc.PX[i][k]) return false;
        bool rack = false;
        for (int r : rackRows) rack = rack || r == i;
        if (desc.PX[i][McPhFc_uRack] != rack) return false;
    }
    return true;
}
static_assert(desc.topo.nCells == 296, "A, K and D have 296 cells on and below the diagonal");
// The pattern derived from the chains and bushings is exactly these cells and their mirror.
static_assert(ax_IsPattern(desc.topo.P, cells), "the cells of A, K and D are the listed ones");
static_assert(desc.nXCells == 226, "X has 226 cells");
static_assert(inputPatternAsListed(), "the cells of X are the listed ones");
static_assert(desc.topo.noFillIn, "the elimination order fills no cell in");
static_assert(desc.topo.maxChain <= McPherson_MaxChain);

#undef MFC

// Every marker of a side refers to the rotation of its body.
void sideMarkers(tSuspMcPhFrcCpl *m, tMcPhFcHalf &h, tMBSSide &s)
{
    const double(*vhcl)[3] = m->VhclTr2Fr0;
    ax_McPhBodyMarkers(h);
    h.Wshb.Wishbn2VhclF.Tr2Fr0 = h.Wshb.Tr2Fr0;
    h.Wshb.Wishbn2VhclR.Tr2Fr0 = h.Wshb.Tr2Fr0;
    h.StbBar.StBar2Vhcl.Tr2Fr0 = h.StbBar.Tr2Fr0;
    h.Vhcl2Damp.Tr2Fr0 = vhcl;
    h.Vhcl2WishF.Tr2Fr0 = vhcl;
    h.Vhcl2WishR.Tr2Fr0 = vhcl;
    h.Vhcl2StBar.Tr2Fr0 = vhcl;
    h.StrRack2StrRod.Tr2Fr0 = m->StrRack.Tr2Fr0;
    s.Wheel2Plung.Tr2Fr0 = s.Tr2Fr0;
}

void sideOutputs(tSuspMcPhFrcCpl *m, tMcPhFcHalf &h, const tMBSSide &s, int side)
{
    const int off = side == 0 ? 0 : nSide;
    McPhFc_SideOutputs(m, h, s, side, desc.topo, fWheel + off, fLinkRy + off);
}

} // namespace

void McPherson_FrcCpl_SetPointers(tSuspMcPhFrcCpl *m)
{
    ax_SetIdentity(m->VhclTr2Fr0);
    ax_SetIdentity(m->Ident);
    ax_McPhSidePointers(m, m->L, McPhFc_qDampL, McPhFc_qWCL_t, McPhFc_qWshbL, McPhFc_qStrRodL,
                        McPhFc_qStbLinkL, McPhFc_qWCL_r);
    ax_McPhSidePointers(m, m->R, McPhFc_qDampR, McPhFc_qWCR_t, McPhFc_qWshbR, McPhFc_qStrRodR,
                        McPhFc_qStbLinkR, McPhFc_qWCR_r);
    tMcPhFcBar &b = m->Bar;
    ax_SetCoords(m, McPhFc_qBar_t, 3, b.t, b.v, b.a);
    ax_SetAngles(m, McPhFc_qBar_r, "zxy", b.r_zxy, b.rv_zxy, b.ra_zxy);
    ax_SetCoord(m, McPhFc_qBarTwist, &b.r_tw, &b.rv_tw, &b.ra_tw);
    sideMarkers(m, m->L, m->Side[0]);
    sideMarkers(m, m->R, m->Side[1]);
}

namespace {

// The body a coordinate belongs to, for the model check's message.
const char *coordBody(int i)
{
    static const char *const name[McPhFrcCpl_nQ] = {
        "Damper L",    "Carrier L",   "Carrier L",   "Carrier L",   "Damper R",
        "Carrier R",   "Carrier R",   "Carrier R",   "StabiBar",    "StabiBar",
        "StabiBar",    "Wishbone L",  "Wishbone L",  "Wishbone L",  "SteerRod L",
        "SteerRod L",  "StabiLink L", "StabiLink L", "Carrier L",   "Carrier L",
        "Carrier L",   "Wishbone R",  "Wishbone R",  "Wishbone R",  "SteerRod R",
        "SteerRod R",  "StabiLink R", "StabiLink R", "Carrier R",   "Carrier R",
        "Carrier R",   "StabiBar",    "StabiBar",    "StabiBar",    "StabiBar R"};
    return name[i];
}


} // namespace

int McPherson_FrcCpl_CheckModel(tSuspMcPhFrcCpl *m, char *msg, int size)
{
    if (size > 0) msg[0] = '\0';
    if (ax_CheckStrutFrames(m->L, m->R, msg, size) < 0) return -1;
    if (McPhFc_CheckBarMounts(m->L, m->R, msg, size) < 0) return -1;
    return ax_CheckMasses<desc>(m, m->Work.JF, coordBody, msg, size);
}

void Susp_McPherson_FrcCpl_LEIF_MS_Kin_Calc(tSuspMcPhFrcCpl *m)
{
    ax_Kin<desc>(m, markerList.m, m->Work.F, m->Work.q, m->Work.qp);
    sideOutputs(m, m->L, m->Side[0], 0);
    sideOutputs(m, m->R, m->Side[1], 1);
}

void Susp_McPherson_FrcCpl_LEIF_MS_Dyn_Calc(tSuspMcPhFrcCpl *m, double dt, double dano,
                                            double danoFrc)
{
    ax_DynIn<desc>(m, m->Work.F, m->Work.qp, dt, dano, danoFrc);
}

int Susp_McPherson_FrcCpl_LEIF_MS_Jacobi_Calc(tSuspMcPhFrcCpl *m)
{
    ax_Jacobi<desc>(m, m->Work.JF, m->Work.JFm, m->Work.JFp);
    return 0;
}

void McPherson_FrcCpl_BodiesTotal(const tSuspMcPhFrcCpl *m, tBdy *out)
{
    ax_BodiesTotal<desc>(reinterpret_cast<const char *>(m), m->Work.F, m->AF.t_0, m->AF.Tr2Fr0,
                         out);
}

int McPherson_FrcCpl_AccelFinite(const tSuspMcPhFrcCpl *m)
{
    return ax_AccelFinite<McPhFrcCpl_nQ>(m);
}

void Susp_McPherson_FrcCpl_LEIF_Log_AnB(const char *title, const tSuspMcPhFrcCpl *m)
{
    ax_LogAnB<McPhFrcCpl_nQ>(m, title);
}

void Susp_McPherson_FrcCpl_MV_Kin_Calc(tSuspMcPhFrcCpl *) {}
void Susp_McPherson_FrcCpl_MV_Dyn_Calc(tSuspMcPhFrcCpl *) {}
void Susp_McPherson_FrcCpl_MV_Fr1_Tr2Fr0_Calc() {}
void Susp_McPherson_FrcCpl_LEIF_MS_Fr1_Tr2Fr0_Calc() {}

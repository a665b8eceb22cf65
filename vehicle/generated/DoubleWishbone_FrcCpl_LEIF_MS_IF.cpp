// The force-coupled double-wishbone axle's equations over its model record: the description of
// the body frame, rack, bar and one wheel side for the axle kernel (MV_Kernel.h), the other side
// its alike group; the pointer tables in the coordinate order, the model check, the wheel and
// lever outputs and the entry points of the linear-implicit Euler step. Nothing here allocates.
#include "vehicle/generated/DoubleWishbone_FrcCpl_LEIF_MS_IF.h"
#include "vehicle/generated/McPherson_FrcCpl_LEIF_MS_IF.h"

#include "vehicle/generated/MV_AxleSides.h"
#include "vehicle/generated/MV_KernelAxle.h"

#include <cmath>
#include <cstddef>
#include <cstdio>

namespace {

#define DFC(member) static_cast<int>(offsetof(tSuspDWFrcCpl, member))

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
    fWLrz, fWLry, fWLrx, fWL,         // lower wishbone: angles at its ball joint, reference
    fWUrz, fWUry, fWUrx, fWU,         // upper wishbone
    fRodRz, fRodRx, fRod,             // steering rod
    fHalf,                            // stabilizer half at its mount point
    fLinkRy, fLinkRx, fLink,          // stabilizer link
    nFramesHalf
};
constexpr int firstSide = fWCtx, nSide = nFramesHalf - firstSide;
static_assert(nFramesHalf + nSide == DWFrcCpl_nFrames);

using tHalfDesc = tAxDesc<DWFrcCpl_nQ, nFramesHalf, 7, 18, 7>;
using tFullDesc = tAxDescIn<tAxDesc<DWFrcCpl_nQ, DWFrcCpl_nFrames, 14, 34, 14>, DWFrcCpl_nIn>;

constexpr tHalfDesc halfDesc()
{
    tHalfDesc d{};
    auto fr = [&](int f, int parent, int joint, int iq, int pos) -> tAxFrame & {
        return ax_SetFrame(d, f, parent, joint, iq, pos);
    };
    tAxFrame &af = fr(fAF, AX_Root, AX_Moving, AX_None, AX_None);
    af.motion = DFC(AF);
    af.ref = DFC(RefPointInputSystem);
    af.Tr2Fr0 = DFC(VhclTr2Fr0);
    tAxFrame &rack = fr(fRack, fAF, AX_Driven, AX_None, DFC(StrRack.Vhcl2StrRack));
    rack.t = DFC(StrRack.t_y);
    rack.v = DFC(StrRack.v_y);
    rack.a = DFC(StrRack.a_y);
    rack.Tr2Fr0 = DFC(StrRack.Tr2Fr0);
    ax_FreeBody(d, fBarTx, fAF, DWFc_qBar_t, DWFc_qBar_r, DFC(Bar.Ctr), DFC(Bar.Tr2Fr0));
    fr(fBarTw, fBar, AX_RotY, DWFc_qBarTwist, AX_None).qSign = -1;

    ax_FreeBody(d, fWCtx, AX_Root, DWFc_qWCL_t, DWFc_qWCL_r, DFC(L.WCStart), DFC(L.WC.Tr2Fr0));
    ax_Wheel<tMBSSide>(d, fWheel, fWC, DFC(L.WC.Carrier2Wheel), DFC(L.WC.StaticToe),
                       DFC(L.WC.StaticCamber), DFC(Side[0]));
    ax_JointBody(d, fWLrz, fWC, "zyx", DWFc_qWishLowL, DFC(L.WC.Carrier2WishLow),
                 DFC(L.WishLow.Tr2Fr0), DFC(L.WishLow.WishLow2Carrier));
    ax_JointBody(d, fWUrz, fWC, "zyx", DWFc_qWishUppL, DFC(L.WC.Carrier2WishUpp),
                 DFC(L.WishUpp.Tr2Fr0), DFC(L.WishUpp.Wishbn2Carrier));
    ax_JointBody(d, fRodRz, fWC, "zx", DWFc_qStrRodL, DFC(L.WC.Carrier2StrRod),
                 DFC(L.StrRod.Tr2Fr0), DFC(L.StrRod.StrRod2Carrier));
    // The half hangs on the left bar frame; the right one (alike) on the twisted frame.
    tAxFrame &half = fr(fHalf, fBar, AX_Fixed, AX_None, DFC(L.StbBar.Joint2Ctr));
    half.posSign = -1;
    half.Tr2Fr0 = DFC(L.StbBar.Tr2Fr0);
    ax_JointBody(d, fLinkRy, fHalf, "yx", DWFc_qStbLinkL, DFC(L.StbBar.StBar2StLink),
                 DFC(L.StbLink.Tr2Fr0), DFC(L.StbLink.StLink2StBar));

    // Bodies at their references; the wheel's spin inertia is left out.
    d.body[0] = {fWheel, DFC(Side[0].Wheel), true, AX_Jxx | AX_Jzz};
    d.body[1] = {fWC, DFC(L.WC.Bdy), true, AX_Jall};
    d.body[2] = {fWL, DFC(L.WishLow.Bdy), true, AX_Jall};
    d.body[3] = {fWU, DFC(L.WishUpp.Bdy), true, AX_Jall};
    d.body[4] = {fRod, DFC(L.StrRod.Bdy), true, AX_Jall};
    d.body[5] = {fLink, DFC(L.StbLink.Bdy), true, AX_Jall};
    d.body[6] = {fHalf, DFC(L.StbBar.Bdy), true, AX_Jall};

    // Loads: the stabilizer torque between the bar halves about the bar's y axis (on the left
    // frame and back on the twisted one, so that it works on the twist alone); the tire's at
    // the wheel centre, the plunger's at the rim; both slots of spring and damper at their lower
    // points (the empty one adds nothing); both slots of the link bushing (+ on the carrier or
    // lower wishbone, - on the link, in the bushing's axes on the link); the body bushings (- on
    // the body that carries them, their axes; the body and the rack carry no coordinate).
    int n = 0;
    auto wr = [&](int f, int marker, double sign) -> tAxWrench & {
        return ax_AddWrench(d, n, f, marker, sign);
    };
    for (int f : {fBar, fBarTw}) {
        tAxWrench &tw = wr(f, AX_None, f == fBar ? 1 : -1);
        tw.trqY = DFC(Trq_y);
        tw.axes = DFC(Ident);
        tw.axesFrame = fBar;
    }
    ax_TireLoads<tMBSSide>(d, n, fWheel, DFC(Side[0]), DFC(Plung[0].Frc), 7);
    ax_ElementSlots(d, n, fWC, DFC(L.WC.Carrier2Spring), DFC(L.Spring.Frc2WC), fWL,
                    DFC(L.WishLow.WishLow2Spring), DFC(L.Spring.Frc2WishLow));
    ax_ElementSlots(d, n, fWC, DFC(L.WC.Carrier2Damper), DFC(L.Damper.Frc2WC), fWL,
                    DFC(L.WishLow.WishLow2Damper), DFC(L.Damper.Frc2WishLow));
    const int linkAxes = DFC(L.BushStLink.TrFrBush2Bdy);
    ax_LinkBushSlots(d, n, fLink, DFC(L.StbLink.StLink2Carrier), linkAxes, fWC,
                     DFC(L.WC.Carrier2StLink), DFC(L.StLinkBush2WC), fWL,
                     DFC(L.WishLow.WishLow2StLink), DFC(L.StLinkBush2WishLow));
    auto bushLoad = [&](int f, int marker, int bush, bool trq) {
        ax_BushLoad(d, n, f, marker, -1, bush, f, trq);
    };
    bushLoad(fWL, DFC(L.WishLow.WishLow2VhclF), DFC(L.BushWishLowF), true);
    bushLoad(fWL, DFC(L.WishLow.WishLow2VhclR), DFC(L.BushWishLowR), true);
    bushLoad(fWU, DFC(L.WishUpp.Wishbn2VhclF), DFC(L.BushWishUppF), true);
    bushLoad(fWU, DFC(L.WishUpp.Wishbn2VhclR), DFC(L.BushWishUppR), true);
    bushLoad(fRod, DFC(L.StrRod.StrRod2StrRack), DFC(L.BushStrRod), true);
    // The bar mount's torque does not act: the bar is held by the two mounts' forces.
    bushLoad(fHalf, DFC(L.StbBar.StBar2Vhcl), DFC(L.BushStBar), false);

    // Bushings: the frame that carries the axes first; the link's ends on the carrier or, by
    // the switch, on the lower wishbone.
    d.bush[0] = {fWL, DFC(L.WishLow.WishLow2VhclF), fAF, DFC(L.Vhcl2WishLowF),
                 DFC(L.BushWishLowF)};
    d.bush[1] = {fWL, DFC(L.WishLow.WishLow2VhclR), fAF, DFC(L.Vhcl2WishLowR),
                 DFC(L.BushWishLowR)};
    d.bush[2] = {fWU, DFC(L.WishUpp.Wishbn2VhclF), fAF, DFC(L.Vhcl2WishUppF),
                 DFC(L.BushWishUppF)};
    d.bush[3] = {fWU, DFC(L.WishUpp.Wishbn2VhclR), fAF, DFC(L.Vhcl2WishUppR),
                 DFC(L.BushWishUppR)};
    d.bush[4] = {fRod, DFC(L.StrRod.StrRod2StrRack), fRack, DFC(L.StrRack2StrRod),
                 DFC(L.BushStrRod)};
    d.bush[5] = {fLink, DFC(L.StbLink.StLink2Carrier), fWC, DFC(L.WC.Carrier2StLink),
                 DFC(L.BushStLink), fWL, DFC(L.WishLow.WishLow2StLink), DFC(StLinkBushFrcOnWC)};
    d.bush[6] = {fHalf, DFC(L.StbBar.StBar2Vhcl), fAF, DFC(L.Vhcl2StBar), DFC(L.BushStBar)};
    return d;
}

// The right side: every member of the left side, side block and plunger at the right one's;
// its half hangs on the twisted bar frame.
constexpr tAxAlike alike = {
    firstSide,
    3,
    {DFC(L), DFC(Side[0]), DFC(Plung[0])},
    {static_cast<int>(sizeof(tDWFcHalf)), static_cast<int>(sizeof(tMBSSide)),
     static_cast<int>(sizeof(tPlunger))},
    {DFC(R) - DFC(L), DFC(Side[1]) - DFC(Side[0]), DFC(Plung[1]) - DFC(Plung[0])},
    fBar,
    fBarTw,
};
// Left coordinates to right ones (shared and right entries unused).
constexpr int qmap[DWFrcCpl_nQ] = {3,  4,  5,  -1, -1, -1, -1, -1, -1, 22, 23, 24, 25,
                                   26, 27, 28, 29, 30, 31, 32, 33, 34, -1, -1, -1, -1,
                                   -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
// The elimination order: the steering rods, the upper wishbones, the left lower wishbone with
// its link, the right one with its link and the twist, the carriers, last the bar that couples
// both sides; no cell fills in.
constexpr int order[DWFrcCpl_nQ] = {15, 16, 28, 29, 12, 13, 14, 25, 26, 27, 9,  10, 11,
                                    17, 18, 22, 23, 24, 30, 31, 38, 0,  1,  2,  19, 20,
                                    21, 3,  4,  5,  32, 33, 34, 6,  7,  8,  35, 36, 37};

constexpr tFullDesc desc = [] {
    const int unused[DWFrcCpl_nQ / 2] = {};
    tFullDesc d = ax_WithAlike<tFullDesc>(halfDesc(), alike, qmap, unused);
    for (int k = 0; k < DWFrcCpl_nQ; k++) d.order[k] = order[k];
    // The inputs in the columns of JacQ_u: yaw, pitch, roll, position, rack travel.
    for (int a = 0; a < 3; a++) {
        d.input[DWFc_uYaw + a] = {fAF, AX_InYaw + a, DFC(AF.rv_zyx[2 - a])};
        d.input[DWFc_uPos + a] = {fAF, AX_InPosX + a, DFC(AF.v_0[a])};
    }
    d.input[DWFc_uRack] = {fRack, AX_InDriven, DFC(StrRack.v_y)};
    return ax_FinishIn(d);
}();

// The markers the kinematics writes, left side (with its frames) and then the right one.
constexpr tAxMarker markersLeft[] = {
    {fWC, DFC(L.WC.Carrier2StLink)},        {fWC, DFC(L.WC.Carrier2Spring)},
    {fWC, DFC(L.WC.Carrier2Damper)},        {fWL, DFC(L.WishLow.WishLow2VhclF)},
    {fWL, DFC(L.WishLow.WishLow2VhclR)},    {fWL, DFC(L.WishLow.WishLow2StLink)},
    {fWL, DFC(L.WishLow.WishLow2Spring)},   {fWL, DFC(L.WishLow.WishLow2Damper)},
    {fWU, DFC(L.WishUpp.Wishbn2VhclF)},     {fWU, DFC(L.WishUpp.Wishbn2VhclR)},
    {fRod, DFC(L.StrRod.StrRod2StrRack)},   {fLink, DFC(L.StbLink.StLink2Carrier)},
    {fWheel, DFC(Side[0].Wheel2Plung)},     {fRack, DFC(L.StrRack2StrRod)},
    {fAF, DFC(L.Vhcl2WishLowF)},            {fAF, DFC(L.Vhcl2WishLowR)},
    {fAF, DFC(L.Vhcl2WishUppF)},            {fAF, DFC(L.Vhcl2WishUppR)},
    {fAF, DFC(L.Vhcl2Spring)},              {fAF, DFC(L.Vhcl2Damper)},
    {fAF, DFC(L.Vhcl2StBar)},               {fHalf, DFC(L.StbBar.StBar2Vhcl)},
};
constexpr int nMarkersHalf = sizeof markersLeft / sizeof markersLeft[0];
static_assert(nMarkersHalf == 22, "15 moving and 7 body markers per side");
constexpr auto markerList = ax_WithAlikeMarkers(markersLeft, alike, nFramesHalf);

// ---- what the structure must be ----

// The cells of A, K and D: per row, its columns on and below the diagonal, as ranges.
using tRowCells = tAxRowRanges<5>;
constexpr tRowCells cells[] = {
    {0, 1, {0}, {0}},
    {1, 1, {0}, {1}},
    {2, 1, {0}, {2}},
    {3, 1, {3}, {3}},
    {4, 1, {3}, {4}},
    {5, 1, {3}, {5}},
    {6, 2, {0, 3}, {2, 6}},
    {7, 2, {0, 3}, {2, 7}},
    {8, 2, {0, 3}, {2, 8}},
    {9, 2, {0, 6}, {2, 9}},
    {10, 2, {0, 6}, {2, 10}},
    {11, 2, {0, 6}, {2, 11}},
    {12, 2, {0, 12}, {2, 12}},
    {13, 2, {0, 12}, {2, 13}},
    {14, 2, {0, 12}, {2, 14}},
    {15, 2, {0, 15}, {2, 15}},
    {16, 2, {0, 15}, {2, 16}},
    {17, 3, {0, 6, 17}, {2, 11, 17}},
    {18, 3, {0, 6, 17}, {2, 11, 18}},
    {19, 2, {0, 6}, {2, 19}},
    {20, 2, {0, 6}, {2, 20}},
    {21, 2, {0, 6}, {2, 21}},
    {22, 2, {3, 22}, {8, 22}},
    {23, 2, {3, 22}, {8, 23}},
    {24, 2, {3, 22}, {8, 24}},
    {25, 2, {3, 25}, {5, 25}},
    {26, 2, {3, 25}, {5, 26}},
    {27, 2, {3, 25}, {5, 27}},
    {28, 2, {3, 28}, {5, 28}},
    {29, 2, {3, 28}, {5, 29}},
    {30, 3, {3, 22, 30}, {8, 24, 30}},
    {31, 3, {3, 22, 30}, {8, 24, 31}},
    {32, 2, {3, 22}, {8, 32}},
    {33, 2, {3, 22}, {8, 33}},
    {34, 2, {3, 22}, {8, 34}},
    {35, 5, {0, 9, 17, 22, 30}, {8, 11, 21, 24, 35}},
    {36, 5, {0, 9, 17, 22, 30}, {8, 11, 21, 24, 36}},
    {37, 5, {0, 9, 17, 22, 30}, {8, 11, 21, 24, 37}},
    {38, 3, {3, 22, 30}, {8, 24, 38}},
};
// X: columns 0 to 5 (the body's motion) in every row, the rack's column 6 in the rows of the
// coordinates that move a steering rod's bushing.
constexpr bool inputPatternAsListed()
{
    const int rackRows[] = {0, 1, 2, 3, 4, 5, 15, 16, 19, 20, 21, 28, 29, 32, 33, 34};
    for (int i = 0; i < DWFrcCpl_nQ; i++) {
        for (int k = 0; k < DWFc_uRack; k++)
            if (!desc.PX[i][k]) return false;
        bool rack = false;
        for (int r : rackRows) rack = rack || r == i;
        if (desc.PX[i][DWFc_uRack] != rack) return false;
    }
    return true;
}
static_assert(desc.topo.nCells == 381, "A, K and D have 381 cells on and below the diagonal");
// The pattern derived from the chains and bushings is exactly these cells and their mirror.
static_assert(ax_IsPattern(desc.topo.P, cells), "the cells of A, K and D are the listed ones");
static_assert(desc.nXCells == 250, "X has 250 cells");
static_assert(inputPatternAsListed(), "the cells of X are the listed ones");
static_assert(desc.inOk, "every input on a frame of its kind");
static_assert(desc.topo.noFillIn, "the elimination order fills no cell in");
static_assert(desc.topo.maxChain <= DWFrcCpl_MaxChain);

#undef DFC

// Every marker of a side refers to the rotation of its body.
void sideMarkers(tSuspDWFrcCpl *m, tDWFcHalf &h, tMBSSide &s)
{
    const double(*vhcl)[3] = m->VhclTr2Fr0;
    ax_DWBodyMarkers(h);
    h.WishLow.WishLow2VhclF.Tr2Fr0 = h.WishLow.Tr2Fr0;
    h.WishLow.WishLow2VhclR.Tr2Fr0 = h.WishLow.Tr2Fr0;
    h.StbBar.StBar2Vhcl.Tr2Fr0 = h.StbBar.Tr2Fr0;
    for (tMBSMarker *mk : {&h.Vhcl2WishLowF, &h.Vhcl2WishLowR, &h.Vhcl2WishUppF,
                           &h.Vhcl2WishUppR, &h.Vhcl2Spring, &h.Vhcl2Damper, &h.Vhcl2StBar})
        mk->Tr2Fr0 = vhcl;
    h.StrRack2StrRod.Tr2Fr0 = m->StrRack.Tr2Fr0;
    s.Wheel2Plung.Tr2Fr0 = s.Tr2Fr0;
}

void sideOutputs(tSuspDWFrcCpl *m, tDWFcHalf &h, const tMBSSide &s, int side)
{
    const int off = side == 0 ? 0 : nSide;
    McPhFc_SideOutputs(m, h, s, side, desc.topo, fWheel + off, fLinkRy + off);
}

// The body a coordinate belongs to, for the model check's message.
const char *coordBody(int i)
{
    static const char *const name[DWFrcCpl_nQ] = {
        "CarrierL",   "CarrierL",   "CarrierL",   "CarrierR",   "CarrierR",   "CarrierR",
        "StabiBar",   "StabiBar",   "StabiBar",   "WishLowL",   "WishLowL",   "WishLowL",
        "WishUppL",   "WishUppL",   "WishUppL",   "SteerRodL",  "SteerRodL",  "StabiLinkL",
        "StabiLinkL", "CarrierL",   "CarrierL",   "CarrierL",   "WishLowR",   "WishLowR",
        "WishLowR",   "WishUppR",   "WishUppR",   "WishUppR",   "SteerRodR",  "SteerRodR",
        "StabiLinkR", "StabiLinkR", "CarrierR",   "CarrierR",   "CarrierR",   "StabiBar",
        "StabiBar",   "StabiBar",   "StabiBarR"};
    return name[i];
}

} // namespace

void DoubleWishbone_FrcCpl_SetPointers(tSuspDWFrcCpl *m)
{
    ax_SetIdentity(m->VhclTr2Fr0);
    ax_SetIdentity(m->Ident);
    ax_DWSidePointers(m, m->L, DWFc_qWCL_t, DWFc_qWishLowL, DWFc_qWishUppL, DWFc_qStrRodL,
                      DWFc_qStbLinkL, AX_None, DWFc_qWCL_r);
    ax_DWSidePointers(m, m->R, DWFc_qWCR_t, DWFc_qWishLowR, DWFc_qWishUppR, DWFc_qStrRodR,
                      DWFc_qStbLinkR, AX_None, DWFc_qWCR_r);
    tMcPhFcBar &b = m->Bar;
    ax_SetCoords(m, DWFc_qBar_t, 3, b.t, b.v, b.a);
    ax_SetAngles(m, DWFc_qBar_r, "zxy", b.r_zxy, b.rv_zxy, b.ra_zxy);
    ax_SetCoord(m, DWFc_qBarTwist, &b.r_tw, &b.rv_tw, &b.ra_tw);
    sideMarkers(m, m->L, m->Side[0]);
    sideMarkers(m, m->R, m->Side[1]);
}

int DoubleWishbone_FrcCpl_CheckModel(tSuspDWFrcCpl *m, char *msg, int size)
{
    if (size > 0) msg[0] = '\0';
    if (ax_CheckLinkBushEnd(m->StLinkBushFrcOnWC, msg, size) < 0) return -1;
    if (McPhFc_CheckBarMounts(m->L, m->R, msg, size) < 0) return -1;
    return ax_CheckMasses<desc>(m, m->Work.JF, coordBody, msg, size);
}

void Susp_DoubleWishbone_FrcCpl_LEIF_MS_Kin_Calc(tSuspDWFrcCpl *m)
{
    ax_HoldRack(m);
    ax_Kin<desc>(m, markerList.m, m->Work.F, m->Work.q, m->Work.qp);
    sideOutputs(m, m->L, m->Side[0], 0);
    sideOutputs(m, m->R, m->Side[1], 1);
}

void Susp_DoubleWishbone_FrcCpl_LEIF_MS_Dyn_Calc(tSuspDWFrcCpl *m, double dt, double dano,
                                                 double danoFrc)
{
    ax_DynIn<desc>(m, m->Work.F, m->Work.qp, dt, dano, danoFrc);
}

int Susp_DoubleWishbone_FrcCpl_LEIF_MS_Jacobi_Calc(tSuspDWFrcCpl *m)
{
    ax_HoldRack(m);
    ax_Jacobi<desc>(m, m->Work.JF, m->Work.JFm, m->Work.JFp);
    return 0;
}

void DoubleWishbone_FrcCpl_BodiesTotal(const tSuspDWFrcCpl *m, tBdy *out)
{
    ax_BodiesTotal<desc>(reinterpret_cast<const char *>(m), m->Work.F, m->AF.t_0, m->AF.Tr2Fr0,
                         out);
}

int DoubleWishbone_FrcCpl_AccelFinite(const tSuspDWFrcCpl *m)
{
    return ax_AccelFinite<DWFrcCpl_nQ>(m);
}

void Susp_DoubleWishbone_FrcCpl_LEIF_Log_AnB(const char *title, const tSuspDWFrcCpl *m)
{
    ax_LogAnB<DWFrcCpl_nQ>(m, title);
}

void Susp_DoubleWishbone_FrcCpl_LEIF_MS_Fr1_Tr2Fr0_Calc() {}

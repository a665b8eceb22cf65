// The subframe McPherson axle's equations over its model record: the description of the
// steering box with its rack, the subframe and one strut side for the axle kernel (MV_Kernel.h),
// the other side its alike group; the pointer tables in the coordinate order, the model check
// and the entry points of the linear-implicit Euler step. Sub-step thread; nothing allocates.
#include "vehicle/generated/McPhersonExtend_LEIF_MS_IF.h"

#include "vehicle/generated/MV_AxleSides.h"
#include "vehicle/generated/MV_KernelAxle.h"

#include <cmath>
#include <cstddef>
#include <cstdio>

namespace {

#define MCX(member) static_cast<int>(offsetof(tSuspMcPhExt, member))

// Frames of the shared bodies and the left side; the right side's follow as their alike group.
enum {
    fBoxTx, // steering box: translations of its reference point
    fBoxTy,
    fBoxTz,
    fBoxRz, // its angles about z, then x
    fBox,
    fRack,  // rack sliding along the box's y axis
    fSubTx, // subframe: translations of its reference point
    fSubTy,
    fSubTz,
    fSubRz, // its angles about z, then y, then x
    fSubRy,
    fSub,
    nShared,         // frames before the side's
    fWCtx = nShared, // carrier: translations of its reference point
    fWCty,
    fWCtz,
    fWCrz, // its angles about z, then x, then y
    fWCrx,
    fWC,
    fWheel,  // wheel on the carrier, static toe and camber
    fDamp,   // damper sliding along the strut axis
    fWshbRz, // wishbone: angles at the ball joint about z, y, x
    fWshbRy,
    fWshbRx,
    fWshb,  // its reference
    fRodRz, // steering rod: angles at the carrier joint about z, x
    fRodRx,
    fRod,    // its reference
    fBar,    // stabilizer half on the subframe
    fLinkRy, // stabilizer link: angles at the bar end about y, x
    fLinkRx,
    fLink, // its reference
    nFramesHalf
};
static_assert(nShared + 2 * (nFramesHalf - nShared) == McPhersonExtend_nFrames);

// Loads: 13 on the frames of a side, 7 on the shared frames at a side's members (the subframe,
// box and rack ends of the side's bushings), each twice.
constexpr int nLoadsSide = 13, nLoadsSharedEnds = 7;
using tHalfDesc = tAxDesc<McPhersonExtend_nQ, nFramesHalf, 10, nLoadsSide + nLoadsSharedEnds, 8>;
using tFullDesc = tAxDesc<McPhersonExtend_nQ, McPhersonExtend_nFrames, 17,
                          2 * (nLoadsSide + nLoadsSharedEnds), 16>;

constexpr tHalfDesc halfDesc()
{
    tHalfDesc d{};
    auto fr = [&](int f, int parent, int joint, int iq, int pos) -> tAxFrame & {
        return ax_SetFrame(d, f, parent, joint, iq, pos);
    };
    // Free bodies: three translations of the reference point, then the angles about it.
    ax_Joints(d, fBoxTx, AX_Root, "XYZ", McPhExt_qStrBox_t, MCX(StrBox.Vhcl2StrBox));
    ax_Joints(d, fBoxRz, fBoxTz, "zx", McPhExt_qStrBox_r, AX_None).Tr2Fr0 = MCX(StrBox.Tr2Fr0);
    tAxFrame &rack = fr(fRack, fBox, AX_Driven, AX_None, MCX(StrBox.StrBox2StrRack));
    rack.t = MCX(StrRack.t_y);
    rack.v = MCX(StrRack.v_y);
    rack.a = MCX(StrRack.a_y);
    rack.Tr2Fr0 = MCX(StrRack.Tr2Fr0);
    ax_Joints(d, fSubTx, AX_Root, "XYZ", McPhExt_qSubfrm_t, MCX(Subfrm.Vhcl2Sub));
    ax_Joints(d, fSubRz, fSubTz, "zyx", McPhExt_qSubfrm_r, AX_None).Tr2Fr0 = MCX(Subfrm.Tr2Fr0);

    fr(fWCtx, AX_Root, AX_SlideX, McPhExt_qWCL_t, MCX(L.WC.Vhcl2Carrier));
    fr(fWCty, fWCtx, AX_SlideY, McPhExt_qWCL_t + 1, AX_None);
    fr(fWCtz, fWCty, AX_SlideZ, McPhExt_qWCL_t + 2, AX_None);
    fr(fWCrz, fWCtz, AX_RotZ, McPhExt_qWCL_r, AX_None);
    fr(fWCrx, fWCrz, AX_RotX, McPhExt_qWCL_r + 1, AX_None);
    fr(fWC, fWCrx, AX_RotY, McPhExt_qWCL_r + 2, AX_None).Tr2Fr0 = MCX(L.WC.Tr2Fr0);
    ax_Wheel<tMBSSide>(d, fWheel, fWC, MCX(L.WC.Carrier2Wheel), MCX(L.WC.StaticToe),
                       MCX(L.WC.StaticCamber), MCX(Side[0]));
    tAxFrame &damp = fr(fDamp, fWC, AX_Slide, McPhExt_qDampL, MCX(L.WC.Carrier2Damper));
    damp.axis = MCX(L.Damp.TrDamp2Bdy[0][1]); // the strut axis: the frame's middle column
    damp.axisStride = 3;
    damp.Tr2Fr0 = MCX(L.Damp.Tr2Fr0);
    fr(fWshbRz, fWC, AX_RotZ, McPhExt_qWshbL, MCX(L.WC.Carrier2Wishbn));
    fr(fWshbRy, fWshbRz, AX_RotY, McPhExt_qWshbL + 1, AX_None);
    fr(fWshbRx, fWshbRy, AX_RotX, McPhExt_qWshbL + 2, AX_None).Tr2Fr0 = MCX(L.Wshb.Tr2Fr0);
    fr(fWshb, fWshbRx, AX_Fixed, AX_None, MCX(L.Wshb.Wishbn2Carrier)).posSign = -1;
    fr(fRodRz, fWC, AX_RotZ, McPhExt_qStrRodL, MCX(L.WC.Carrier2StrRod));
    fr(fRodRx, fRodRz, AX_RotX, McPhExt_qStrRodL + 1, AX_None).Tr2Fr0 = MCX(L.StrRod.Tr2Fr0);
    fr(fRod, fRodRx, AX_Fixed, AX_None, MCX(L.StrRod.StrRod2Carrier)).posSign = -1;
    fr(fBar, fSub, AX_RotY, McPhExt_qStbBarL, MCX(L.StbBar.Sub2StabiBar)).Tr2Fr0 =
        MCX(L.StbBar.Tr2Fr0);
    fr(fLinkRy, fBar, AX_RotY, McPhExt_qStbLinkL, MCX(L.StbBar.StBar2StLink));
    fr(fLinkRx, fLinkRy, AX_RotX, McPhExt_qStbLinkL + 1, AX_None).Tr2Fr0 = MCX(L.StbLink.Tr2Fr0);
    fr(fLink, fLinkRx, AX_Fixed, AX_None, MCX(L.StbLink.StLink2StBar)).posSign = -1;

    // Bodies, their centres of mass at their references (a bar half's on its bearing, so that
    // its weight and mass stay out of its own angle); the wheel's spin inertia is left out.
    d.body[0] = {fBox, MCX(StrBox.Bdy), true, AX_Jall};
    d.body[1] = {fRack, MCX(StrRack.Bdy), true, AX_Jall};
    d.body[2] = {fSub, MCX(Subfrm.Bdy), true, AX_Jall};
    d.body[3] = {fWheel, MCX(Side[0].Wheel), true, AX_Jxx | AX_Jzz};
    d.body[4] = {fWC, MCX(L.WC.Bdy), true, AX_Jall};
    d.body[5] = {fDamp, MCX(L.Damp.Bdy), true, AX_Jall};
    d.body[6] = {fWshb, MCX(L.Wshb.Bdy), true, AX_Jall};
    d.body[7] = {fRod, MCX(L.StrRod.Bdy), true, AX_Jall};
    d.body[8] = {fLink, MCX(L.StbLink.Bdy), true, AX_Jall};
    d.body[9] = {fBar, MCX(L.StbBar.Bdy), true, AX_Jall};

    // Loads of the side's frames: the tire's at the wheel centre, the plunger's at the rim, the
    // strut's spring and damper lines between carrier and damper, the bushings' ends on the
    // side (+ on the second body, - on the first), the stabilizer torque.
    int n = 0;
    auto wr = [&](int f, int marker, double sign) -> tAxWrench & {
        return ax_AddWrench(d, n, f, marker, sign);
    };
    ax_TireLoads<tMBSSide>(d, n, fWheel, MCX(Side[0]), MCX(Plung[0].Frc), 7);
    wr(fWC, MCX(L.WC.SpringFrc2WC), 1).frc = MCX(L.Damp.FrcSpring_0);
    wr(fDamp, MCX(L.Damp.SpringFrc2Damp), -1).frc = MCX(L.Damp.FrcSpring_0);
    wr(fWC, MCX(L.WC.DampFrc2WC), 1).frc = MCX(L.Damp.FrcDampBuf_0);
    wr(fDamp, MCX(L.Damp.DampFrc2Damp), -1).frc = MCX(L.Damp.FrcDampBuf_0);
    ax_BushLoad0(d, n, fDamp, MCX(L.Damp.Damp2Vhcl), 1, MCX(L.BushTop));
    ax_BushLoad0(d, n, fWshb, MCX(L.Wshb.WishLow2SubF), -1, MCX(L.BushWishF));
    ax_BushLoad0(d, n, fWshb, MCX(L.Wshb.WishLow2SubR), -1, MCX(L.BushWishR));
    ax_BushLoad0(d, n, fRod, MCX(L.StrRod.StrRod2StrRack), -1, MCX(L.BushStrRod));
    ax_BushLoad0(d, n, fLink, MCX(L.StbLink.StLink2Carrier), -1, MCX(L.BushStLink));
    ax_BushLoad0(d, n, fWC, MCX(L.WC.Carrier2StLink), 1, MCX(L.BushStLink));
    tAxWrench &stabi = wr(fBar, AX_None, 1);
    stabi.trqY = MCX(Trq_y);
    stabi.antisym = true;
    // The ends of the side's bushings on the shared bodies.
    ax_BushLoad0(d, n, fSub, MCX(L.Sub2WishF), 1, MCX(L.BushWishF));
    ax_BushLoad0(d, n, fSub, MCX(L.Sub2WishR), 1, MCX(L.BushWishR));
    ax_BushLoad0(d, n, fRack, MCX(L.StrRack2StrRod), 1, MCX(L.BushStrRod));
    ax_BushLoad0(d, n, fSub, MCX(L.Sub2StrBox), -1, MCX(L.BushStrBox));
    ax_BushLoad0(d, n, fBox, MCX(L.StrBox2Sub), 1, MCX(L.BushStrBox));
    ax_BushLoad0(d, n, fSub, MCX(L.SubF2Vhcl), -1, MCX(L.BushSubF));
    ax_BushLoad0(d, n, fSub, MCX(L.SubR2Vhcl), -1, MCX(L.BushSubR));

    // Bushings: the frame that carries the axes first.
    d.bush[0] = {AX_Root, MCX(L.Vhcl2Damp), fDamp, MCX(L.Damp.Damp2Vhcl), MCX(L.BushTop)};
    d.bush[1] = {fWshb, MCX(L.Wshb.WishLow2SubF), fSub, MCX(L.Sub2WishF), MCX(L.BushWishF)};
    d.bush[2] = {fWshb, MCX(L.Wshb.WishLow2SubR), fSub, MCX(L.Sub2WishR), MCX(L.BushWishR)};
    d.bush[3] = {fRod, MCX(L.StrRod.StrRod2StrRack), fRack, MCX(L.StrRack2StrRod),
                 MCX(L.BushStrRod)};
    d.bush[4] = {fLink, MCX(L.StbLink.StLink2Carrier), fWC, MCX(L.WC.Carrier2StLink),
                 MCX(L.BushStLink)};
    d.bush[5] = {fSub, MCX(L.Sub2StrBox), fBox, MCX(L.StrBox2Sub), MCX(L.BushStrBox)};
    d.bush[6] = {fSub, MCX(L.SubF2Vhcl), AX_Root, MCX(L.Vhcl2SubF), MCX(L.BushSubF)};
    d.bush[7] = {fSub, MCX(L.SubR2Vhcl), AX_Root, MCX(L.Vhcl2SubR), MCX(L.BushSubR)};
    return d;
}

// The right side: every member of the left strut, side block and plunger at the right one's.
constexpr tAxAlike alike = {
    nShared,
    3,
    {MCX(L), MCX(Side[0]), MCX(Plung[0])},
    {static_cast<int>(sizeof(tMcPhExtHalf)), static_cast<int>(sizeof(tMBSSide)),
     static_cast<int>(sizeof(tPlunger))},
    {MCX(R) - MCX(L), MCX(Side[1]) - MCX(Side[0]), MCX(Plung[1]) - MCX(Plung[0])},
};
// Left coordinates to right ones; the box's and the subframe's are their own (right entries
// unused).
constexpr int qmap[McPhersonExtend_nQ] = {4,  5,  6,  7,  -1, -1, -1, -1, 8,  9,  10, 11, 12, 13,
                                          25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, -1, -1, -1,
                                          -1, -1, -1, -1, -1, -1, -1, -1, 36, 37, 38, 39, 40};

// The elimination order: the leaves of both sides (damper strokes, steering rods, wishbones,
// stabilizer links with their bar halves), then the carriers, the steering box and last the
// subframe, which every group but the leaves of the other side couples into. It interleaves
// the sides, so it replaces the alike copy's order (one side, then its image).
constexpr int order[McPhersonExtend_nQ] = {
    McPhExt_qDampL,        McPhExt_qDampR,        McPhExt_qStrRodL,      McPhExt_qStrRodL + 1,
    McPhExt_qStrRodR,      McPhExt_qStrRodR + 1,  McPhExt_qWshbL,        McPhExt_qWshbL + 1,
    McPhExt_qWshbL + 2,    McPhExt_qStbLinkL,     McPhExt_qStbLinkL + 1, McPhExt_qStbBarL,
    McPhExt_qWshbR,        McPhExt_qWshbR + 1,    McPhExt_qWshbR + 2,    McPhExt_qStbLinkR,
    McPhExt_qStbLinkR + 1, McPhExt_qStbBarR,      McPhExt_qWCL_t,        McPhExt_qWCL_t + 1,
    McPhExt_qWCL_t + 2,    McPhExt_qWCL_r,        McPhExt_qWCL_r + 1,    McPhExt_qWCL_r + 2,
    McPhExt_qWCR_t,        McPhExt_qWCR_t + 1,    McPhExt_qWCR_t + 2,    McPhExt_qWCR_r,
    McPhExt_qWCR_r + 1,    McPhExt_qWCR_r + 2,    McPhExt_qStrBox_t,     McPhExt_qStrBox_t + 1,
    McPhExt_qStrBox_t + 2, McPhExt_qStrBox_r,     McPhExt_qStrBox_r + 1, McPhExt_qSubfrm_t,
    McPhExt_qSubfrm_t + 1, McPhExt_qSubfrm_t + 2, McPhExt_qSubfrm_r,     McPhExt_qSubfrm_r + 1,
    McPhExt_qSubfrm_r + 2};

// Both sides: the alike copy of the side's frames, bodies, loads and bushings, then the right
// side's loads on the shared frames (which the copy leaves to the shared part, once), and the
// whole order.
constexpr tFullDesc bothSides()
{
    const tHalfDesc h = halfDesc();
    tFullDesc d = ax_WithAlikeShared<tFullDesc>(h, alike, qmap, order, nFramesHalf);
    d.divideLast = true; // the last pivot, the subframe's x angle, divides
    return d;
}
// Every load on a shared frame is the end of a side's bushing: copied for the right side, it
// is that side's, not the left one's twice.
static_assert(ax_SharedLoadsOfSide(halfDesc(), alike),
              "the shared frames carry only the sides' bushing ends");

constexpr tFullDesc desc = ax_Finish(bothSides());

// The markers the kinematics writes, left side (with its frames and the shared bodies' points
// of its bushings) and then the right one.
constexpr tAxMarker markersLeft[] = {
    {fWC, MCX(L.WC.Carrier2StLink)},
    {fWC, MCX(L.WC.SpringFrc2WC)},
    {fWC, MCX(L.WC.DampFrc2WC)},
    {fDamp, MCX(L.Damp.Damp2Vhcl)},
    {fDamp, MCX(L.Damp.SpringFrc2Damp)},
    {fDamp, MCX(L.Damp.DampFrc2Damp)},
    {fWshb, MCX(L.Wshb.WishLow2SubF)},
    {fWshb, MCX(L.Wshb.WishLow2SubR)},
    {fRod, MCX(L.StrRod.StrRod2StrRack)},
    {fLink, MCX(L.StbLink.StLink2Carrier)},
    {fWheel, MCX(Side[0].Wheel2Plung)},
    {AX_Root, MCX(L.Vhcl2Damp)},
    {AX_Root, MCX(L.Vhcl2SubF)},
    {AX_Root, MCX(L.Vhcl2SubR)},
    {fRack, MCX(L.StrRack2StrRod)},
    {fSub, MCX(L.Sub2WishF)},
    {fSub, MCX(L.Sub2WishR)},
    {fSub, MCX(L.SubF2Vhcl)},
    {fSub, MCX(L.SubR2Vhcl)},
    {fSub, MCX(L.Sub2StrBox)},
    {fBox, MCX(L.StrBox2Sub)},
};
constexpr auto markerList = ax_WithAlikeMarkers(markersLeft, alike, nFramesHalf);

// ---- what the structure must be ----

// The cells of A, K and D: per row (counted from 1), its columns on and below the diagonal as
// ranges from-to (counted from 1).
using tRowCells = tAxRowRanges<6>;
constexpr tRowCells cells[] = {
    {1, 1, {1}, {1}},
    {2, 1, {1}, {2}},
    {3, 1, {1}, {3}},
    {4, 1, {1}, {4}},
    {5, 1, {5}, {5}},
    {6, 1, {5}, {6}},
    {7, 1, {5}, {7}},
    {8, 1, {5}, {8}},
    {9, 2, {2, 6}, {4, 9}},
    {10, 2, {2, 6}, {4, 10}},
    {11, 2, {2, 6}, {4, 11}},
    {12, 2, {2, 6}, {4, 12}},
    {13, 2, {2, 6}, {4, 13}},
    {14, 2, {2, 6}, {4, 14}},
    {15, 2, {2, 12}, {4, 15}},
    {16, 2, {2, 12}, {4, 16}},
    {17, 2, {2, 12}, {4, 17}},
    {18, 3, {2, 9, 18}, {4, 11, 18}},
    {19, 3, {2, 9, 18}, {4, 11, 19}},
    {20, 3, {2, 12, 20}, {4, 14, 20}},
    {21, 3, {2, 12, 20}, {4, 14, 21}},
    {22, 3, {2, 12, 20}, {4, 14, 22}},
    {23, 2, {1, 9}, {4, 23}},
    {24, 2, {1, 9}, {4, 24}},
    {25, 2, {1, 9}, {4, 25}},
    {26, 3, {6, 12, 26}, {8, 14, 26}},
    {27, 3, {6, 12, 26}, {8, 14, 27}},
    {28, 3, {6, 12, 26}, {8, 14, 28}},
    {29, 2, {6, 29}, {11, 29}},
    {30, 2, {6, 29}, {11, 30}},
    {31, 3, {6, 12, 31}, {8, 14, 31}},
    {32, 3, {6, 12, 31}, {8, 14, 32}},
    {33, 3, {6, 12, 31}, {8, 14, 33}},
    {34, 2, {5, 26}, {14, 34}},
    {35, 2, {5, 26}, {14, 35}},
    {36, 2, {5, 26}, {14, 36}},
    {37, 6, {2, 6, 18, 23, 29, 34}, {4, 14, 19, 25, 30, 37}},
    {38, 6, {2, 6, 18, 23, 29, 34}, {4, 14, 19, 25, 30, 38}},
    {39, 4, {2, 6, 20, 31}, {4, 17, 28, 39}},
    {40, 4, {2, 6, 20, 31}, {4, 17, 28, 40}},
    {41, 4, {2, 6, 20, 31}, {4, 17, 28, 41}},
};
// The pattern derived from the chains and bushings is exactly these cells and their mirror.
static_assert(sizeof cells / sizeof cells[0] == McPhersonExtend_nQ, "a row of cells per row");
static_assert(desc.topo.nCells == 472, "A, K and D have 472 cells on and below the diagonal");
static_assert(ax_IsPattern(desc.topo.P, cells, 1), "the cells of A, K and D are the listed ones");
static_assert(desc.topo.noFillIn, "the elimination order fills no cell in");
static_assert(desc.topo.maxChain <= McPhersonExtend_MaxChain);

#undef MCX

// Every marker of a side refers to the rotation of its body.
void sideMarkers(tSuspMcPhExt *m, tMcPhExtHalf &h, tMBSSide &s)
{
    const double(*vhcl)[3] = m->VhclTr2Fr0;
    ax_McPhBodyMarkers(h);
    h.Wshb.WishLow2SubF.Tr2Fr0 = h.Wshb.Tr2Fr0;
    h.Wshb.WishLow2SubR.Tr2Fr0 = h.Wshb.Tr2Fr0;
    h.Vhcl2Damp.Tr2Fr0 = vhcl;
    h.Vhcl2SubF.Tr2Fr0 = vhcl;
    h.Vhcl2SubR.Tr2Fr0 = vhcl;
    h.Sub2WishF.Tr2Fr0 = m->Subfrm.Tr2Fr0;
    h.Sub2WishR.Tr2Fr0 = m->Subfrm.Tr2Fr0;
    h.SubF2Vhcl.Tr2Fr0 = m->Subfrm.Tr2Fr0;
    h.SubR2Vhcl.Tr2Fr0 = m->Subfrm.Tr2Fr0;
    h.Sub2StrBox.Tr2Fr0 = m->Subfrm.Tr2Fr0;
    h.StrBox2Sub.Tr2Fr0 = m->StrBox.Tr2Fr0;
    h.StrRack2StrRod.Tr2Fr0 = m->StrRack.Tr2Fr0;
    s.Wheel2Plung.Tr2Fr0 = s.Tr2Fr0;
}

} // namespace

void McPhersonExtend_SetPointers(tSuspMcPhExt *m)
{
    ax_SetIdentity(m->VhclTr2Fr0);
    ax_McPhSidePointers(m, m->L, McPhExt_qDampL, McPhExt_qWCL_t, McPhExt_qWshbL, McPhExt_qStrRodL,
                        McPhExt_qStbLinkL, McPhExt_qWCL_r);
    ax_McPhSidePointers(m, m->R, McPhExt_qDampR, McPhExt_qWCR_t, McPhExt_qWshbR, McPhExt_qStrRodR,
                        McPhExt_qStbLinkR, McPhExt_qWCR_r);
    ax_SetCoord(m, McPhExt_qStbBarL, &m->L.StbBar.r_y, &m->L.StbBar.rv_y, &m->L.StbBar.ra_y);
    ax_SetCoord(m, McPhExt_qStbBarR, &m->R.StbBar.r_y, &m->R.StbBar.rv_y, &m->R.StbBar.ra_y);
    tMcPhExtSteerBox &b = m->StrBox;
    tMcPhExtSubframe &s = m->Subfrm;
    ax_SetCoords(m, McPhExt_qStrBox_t, 3, b.t, b.v, b.a);
    ax_SetCoords(m, McPhExt_qSubfrm_t, 3, s.t, s.v, s.a);
    ax_SetAngles(m, McPhExt_qSubfrm_r, "zyx", s.r_zyx, s.rv_zyx, s.ra_zyx);
    ax_SetAngles(m, McPhExt_qStrBox_r, "zx", b.r_zx, b.rv_zx, b.ra_zx);
    sideMarkers(m, m->L, m->Side[0]);
    sideMarkers(m, m->R, m->Side[1]);
}

namespace {

// The body a coordinate belongs to, for the model check's message.
const char *coordBody(int i)
{
    static const char *const name[McPhersonExtend_nQ] = {
        "Damper L",    "Carrier L",   "Carrier L",   "Carrier L",  "Damper R",   "Carrier R",
        "Carrier R",   "Carrier R",   "SteerBox",    "SteerBox",   "SteerBox",   "Subframe",
        "Subframe",    "Subframe",    "Wishbone L",  "Wishbone L", "Wishbone L", "SteerRod L",
        "SteerRod L",  "StabiLink L", "StabiLink L", "StabiBar L", "Carrier L",  "Carrier L",
        "Carrier L",   "Wishbone R",  "Wishbone R",  "Wishbone R", "SteerRod R", "SteerRod R",
        "StabiLink R", "StabiLink R", "StabiBar R",  "Carrier R",  "Carrier R",  "Carrier R",
        "SteerBox",    "SteerBox",    "Subframe",    "Subframe",   "Subframe"};
    return name[i];
}


} // namespace

int McPhersonExtend_CheckModel(tSuspMcPhExt *m, char *msg, int size)
{
    if (size > 0) msg[0] = '\0';
    if (ax_CheckStrutFrames(m->L, m->R, msg, size) < 0) return -1;
    // A zero pivot of the mass matrix is a body that neither its own mass and inertia nor those
    // further out back.
    return ax_CheckMasses<desc>(m, m->Work.JF, coordBody, msg, size);
}

void Susp_McPhersonExtend_LEIF_MS_Kin_Calc(tSuspMcPhExt *m)
{
    ax_Kin<desc>(m, markerList.m, m->Work.F, m->Work.q, m->Work.qp);
}

void Susp_McPhersonExtend_Energy(const tSuspMcPhExt *m, double (*bushEnergy)(const tBushing *), double e[3])
{
    ax_Energy<desc>(reinterpret_cast<const char *>(m), m->Work.F, bushEnergy, e, e + 1, e + 2);
}

void Susp_McPhersonExtend_LEIF_MS_Dyn_Calc(tSuspMcPhExt *m, double dt, double dano)
{
    ax_Dyn<desc>(m, m->Work.F, m->Work.qp, dt, dano);
}

int Susp_McPhersonExtend_LEIF_MS_Jacobi_Calc(tSuspMcPhExt *m)
{
    ax_Jacobi<desc>(m, m->Work.JF, m->Work.JFm, m->Work.JFp);
    return 0;
}

int McPhersonExtend_AccelFinite(const tSuspMcPhExt *m)
{
    return ax_AccelFinite<McPhersonExtend_nQ>(m);
}

void Susp_McPhersonExtend_LEIF_Log_AnB(const char *title, const tSuspMcPhExt *m)
{
    ax_LogAnB<McPhersonExtend_nQ>(m, title);
}

void Susp_McPhersonExtend_MV_Kin_Calc(tSuspMcPhExt *) {}
void Susp_McPhersonExtend_MV_Dyn_Calc(tSuspMcPhExt *) {}
void Susp_McPhersonExtend_MV_Fr1_Tr2Fr0_Calc() {}
void Susp_McPhersonExtend_LEIF_MS_Fr1_Tr2Fr0_Calc() {}
void Susp_McPhersonExtend_Log_AnB() {}

// The subframe double-wishbone axle's equations over its model record: the description of the
// steering box with its rack, the subframe and one wheel side for the axle kernel (MV_Kernel.h),
// the other side its alike group; the pointer tables in the coordinate order, the model check
// and the entry points of the linear-implicit Euler step. Sub-step thread; nothing allocates.
#include "vehicle/generated/DoubleWishboneExtend_LEIF_MS_IF.h"

#include "vehicle/generated/MV_AxleSides.h"
#include "vehicle/generated/MV_KernelAxle.h"

#include <cmath>
#include <cstddef>
#include <cstdio>

namespace {

#define DWX(member) static_cast<int>(offsetof(tSuspDWExt, member))

// Frames of the shared bodies and the left side; the right side's follow as their alike group.
enum {
    fBoxTx, // steering box: translations of its centre of mass
    fBoxTy,
    fBoxTz,
    fBoxRz, // its angles about z, then x
    fBox,
    fRack,  // rack sliding along the box's y axis
    fSubTx, // subframe: translations of its centre of mass
    fSubTy,
    fSubTz,
    fSubRz, // its angles about z, then y, then x
    fSubRy,
    fSub,
    nShared,         // frames before the side's
    fWCtx = nShared, // carrier: translations, then angles z, x, y
    fWCty,
    fWCtz,
    fWCrz,
    fWCrx,
    fWC,
    fWheel, // wheel on the carrier, static toe and camber
    fWLrz,  // lower wishbone: angles at its ball joint, then its reference
    fWLry,
    fWLrx,
    fWL,
    fWUrz, // upper wishbone
    fWUry,
    fWUrx,
    fWU,
    fRodRz, // tie rod
    fRodRx,
    fRod,
    fBar,    // stabilizer half on the subframe
    fLinkRy, // stabilizer link on the bar end
    fLinkRx,
    fLink,
    nFramesHalf
};
static_assert(nShared + 2 * (nFramesHalf - nShared) == DoubleWishboneExtend_nFrames);

// Loads: 16 on the frames of a side, 7 on the shared frames at a side's members (the subframe,
// box and rack ends of the side's bushings), each twice.
constexpr int nLoadsSide = 16, nLoadsSharedEnds = 7;
using tHalfDesc = tAxDesc<DoubleWishboneExtend_nQ, nFramesHalf, 10, nLoadsSide + nLoadsSharedEnds, 9>;
using tFullDesc = tAxDesc<DoubleWishboneExtend_nQ, DoubleWishboneExtend_nFrames, 17,
                          2 * (nLoadsSide + nLoadsSharedEnds), 18>;

constexpr tHalfDesc halfDesc()
{
    tHalfDesc d{};
    auto fr = [&](int f, int parent, int joint, int iq, int pos) -> tAxFrame & {
        return ax_SetFrame(d, f, parent, joint, iq, pos);
    };
    // Free bodies: three translations of the centre of mass, then the angles about it.
    ax_Joints(d, fBoxTx, AX_Root, "XYZ", DWX_qStrBox_t, DWX(StrBox.Vhcl2StrBox));
    ax_Joints(d, fBoxRz, fBoxTz, "zx", DWX_qStrBox_r, AX_None).Tr2Fr0 = DWX(StrBox.Tr2Fr0);
    tAxFrame &rack = fr(fRack, fBox, AX_Driven, AX_None, DWX(StrBox.StrBox2StrRack));
    rack.t = DWX(StrRack.t_y);
    rack.v = DWX(StrRack.v_y);
    rack.a = DWX(StrRack.a_y);
    rack.Tr2Fr0 = DWX(StrRack.Tr2Fr0);
    ax_Joints(d, fSubTx, AX_Root, "XYZ", DWX_qSubfrm_t, DWX(Subfrm.Vhcl2Sub));
    ax_Joints(d, fSubRz, fSubTz, "zyx", DWX_qSubfrm_r, AX_None).Tr2Fr0 = DWX(Subfrm.Tr2Fr0);

    fr(fWCtx, AX_Root, AX_SlideX, DWX_qWCL_t, DWX(L.WC.Vhcl2Carrier));
    fr(fWCty, fWCtx, AX_SlideY, DWX_qWCL_t + 1, AX_None);
    fr(fWCtz, fWCty, AX_SlideZ, DWX_qWCL_t + 2, AX_None);
    fr(fWCrz, fWCtz, AX_RotZ, DWX_qWCL_r, AX_None);
    fr(fWCrx, fWCrz, AX_RotX, DWX_qWCL_r + 1, AX_None);
    fr(fWC, fWCrx, AX_RotY, DWX_qWCL_r + 2, AX_None).Tr2Fr0 = DWX(L.WC.Tr2Fr0);
    ax_Wheel<tMBSSide>(d, fWheel, fWC, DWX(L.WC.Carrier2Wheel), DWX(L.WC.StaticToe),
                       DWX(L.WC.StaticCamber), DWX(Side[0]));
    fr(fWLrz, fWC, AX_RotZ, DWX_qWishLowL, DWX(L.WC.Carrier2WishLow));
    fr(fWLry, fWLrz, AX_RotY, DWX_qWishLowL + 1, AX_None);
    fr(fWLrx, fWLry, AX_RotX, DWX_qWishLowL + 2, AX_None).Tr2Fr0 = DWX(L.WishLow.Tr2Fr0);
    fr(fWL, fWLrx, AX_Fixed, AX_None, DWX(L.WishLow.WishLow2Carrier)).posSign = -1;
    fr(fWUrz, fWC, AX_RotZ, DWX_qWishUppL, DWX(L.WC.Carrier2WishUpp));
    fr(fWUry, fWUrz, AX_RotY, DWX_qWishUppL + 1, AX_None);
    fr(fWUrx, fWUry, AX_RotX, DWX_qWishUppL + 2, AX_None).Tr2Fr0 = DWX(L.WishUpp.Tr2Fr0);
    fr(fWU, fWUrx, AX_Fixed, AX_None, DWX(L.WishUpp.Wishbn2Carrier)).posSign = -1;
    fr(fRodRz, fWC, AX_RotZ, DWX_qStrRodL, DWX(L.WC.Carrier2StrRod));
    fr(fRodRx, fRodRz, AX_RotX, DWX_qStrRodL + 1, AX_None).Tr2Fr0 = DWX(L.StrRod.Tr2Fr0);
    fr(fRod, fRodRx, AX_Fixed, AX_None, DWX(L.StrRod.StrRod2Carrier)).posSign = -1;
    fr(fBar, fSub, AX_RotY, DWX_qStbBarL, DWX(L.StbBar.Sub2StabiBar)).Tr2Fr0 =
        DWX(L.StbBar.Tr2Fr0);
    fr(fLinkRy, fBar, AX_RotY, DWX_qStbLinkL, DWX(L.StbBar.StBar2StLink));
    fr(fLinkRx, fLinkRy, AX_RotX, DWX_qStbLinkL + 1, AX_None).Tr2Fr0 = DWX(L.StbLink.Tr2Fr0);
    fr(fLink, fLinkRx, AX_Fixed, AX_None, DWX(L.StbLink.StLink2StBar)).posSign = -1;

    // Bodies, their centres of mass at their references (a bar half's on its bearing, so that
    // its weight and mass stay out of its own angle); the wheel's spin inertia is left out.
    d.body[0] = {fBox, DWX(StrBox.Bdy), true, AX_Jall};
    d.body[1] = {fRack, DWX(StrRack.Bdy), true, AX_Jall};
    d.body[2] = {fSub, DWX(Subfrm.Bdy), true, AX_Jall};
    d.body[3] = {fWheel, DWX(Side[0].Wheel), true, AX_Jxx | AX_Jzz};
    d.body[4] = {fWC, DWX(L.WC.Bdy), true, AX_Jall};
    d.body[5] = {fWL, DWX(L.WishLow.Bdy), true, AX_Jall};
    d.body[6] = {fWU, DWX(L.WishUpp.Bdy), true, AX_Jall};
    d.body[7] = {fRod, DWX(L.StrRod.Bdy), true, AX_Jall};
    d.body[8] = {fLink, DWX(L.StbLink.Bdy), true, AX_Jall};
    d.body[9] = {fBar, DWX(L.StbBar.Bdy), true, AX_Jall};

    // Loads of the side's frames: the tire's at the wheel centre (its vertical force only
    // through the plunger), the plunger's at the rim, both slots of spring and damper at their
    // lower points (the empty one adds nothing), both slots of the link bushing (+ on the
    // carrier or lower wishbone, - on the link, in the bushing's axes on the link), the
    // bushings' ends on the side (+ on the second body, - on the first; the vehicle carries no
    // coordinate), the stabilizer torque.
    int n = 0;
    auto wr = [&](int f, int marker, double sign) -> tAxWrench & {
        return ax_AddWrench(d, n, f, marker, sign);
    };
    ax_TireLoads<tMBSSide>(d, n, fWheel, DWX(Side[0]), DWX(Plung[0].Frc), 3);
    ax_ElementSlots(d, n, fWC, DWX(L.WC.Carrier2Spring), DWX(L.Spring.Frc2WC), fWL,
                    DWX(L.WishLow.WishLow2Spring), DWX(L.Spring.Frc2WishLow));
    ax_ElementSlots(d, n, fWC, DWX(L.WC.Carrier2Damper), DWX(L.Damper.Frc2WC), fWL,
                    DWX(L.WishLow.WishLow2Damper), DWX(L.Damper.Frc2WishLow));
    ax_LinkBushSlots(d, n, fLink, DWX(L.StbLink.StLink2Carrier), DWX(L.BushStLink.TrFrBush2Bdy),
                     fWC, DWX(L.WC.Carrier2StLink), DWX(L.StLinkBush2WC), fWL,
                     DWX(L.WishLow.WishLow2StLink), DWX(L.StLinkBush2WishLow));
    ax_BushLoad0(d, n, fWL, DWX(L.WishLow.WishLow2SubF), -1, DWX(L.BushWishLowF));
    ax_BushLoad0(d, n, fWL, DWX(L.WishLow.WishLow2SubR), -1, DWX(L.BushWishLowR));
    ax_BushLoad0(d, n, fWU, DWX(L.WishUpp.Wishbn2VhclF), -1, DWX(L.BushWishUppF));
    ax_BushLoad0(d, n, fWU, DWX(L.WishUpp.Wishbn2VhclR), -1, DWX(L.BushWishUppR));
    ax_BushLoad0(d, n, fRod, DWX(L.StrRod.StrRod2StrRack), -1, DWX(L.BushStrRod));
    tAxWrench &stabi = wr(fBar, AX_None, 1);
    stabi.trqY = DWX(Trq_y);
    stabi.antisym = true;
    // The ends of the side's bushings on the shared bodies.
    ax_BushLoad0(d, n, fSub, DWX(L.Sub2WishF), 1, DWX(L.BushWishLowF));
    ax_BushLoad0(d, n, fSub, DWX(L.Sub2WishR), 1, DWX(L.BushWishLowR));
    ax_BushLoad0(d, n, fRack, DWX(L.StrRack2StrRod), 1, DWX(L.BushStrRod));
    ax_BushLoad0(d, n, fSub, DWX(L.Sub2StrBox), -1, DWX(L.BushStrBox));
    ax_BushLoad0(d, n, fBox, DWX(L.StrBox2Sub), 1, DWX(L.BushStrBox));
    ax_BushLoad0(d, n, fSub, DWX(L.SubF2Vhcl), -1, DWX(L.BushSubF));
    ax_BushLoad0(d, n, fSub, DWX(L.SubR2Vhcl), -1, DWX(L.BushSubR));

    // Bushings: the frame that carries the axes first; the link's second end on the carrier
    // or, by the switch at 0, on the lower wishbone.
    d.bush[0] = {fWL, DWX(L.WishLow.WishLow2SubF), fSub, DWX(L.Sub2WishF), DWX(L.BushWishLowF)};
    d.bush[1] = {fWL, DWX(L.WishLow.WishLow2SubR), fSub, DWX(L.Sub2WishR), DWX(L.BushWishLowR)};
    d.bush[2] = {fWU, DWX(L.WishUpp.Wishbn2VhclF), AX_Root, DWX(L.Vhcl2WishUppF),
                 DWX(L.BushWishUppF)};
    d.bush[3] = {fWU, DWX(L.WishUpp.Wishbn2VhclR), AX_Root, DWX(L.Vhcl2WishUppR),
                 DWX(L.BushWishUppR)};
    d.bush[4] = {fRod, DWX(L.StrRod.StrRod2StrRack), fRack, DWX(L.StrRack2StrRod),
                 DWX(L.BushStrRod)};
    d.bush[5] = {fLink, DWX(L.StbLink.StLink2Carrier), fWC, DWX(L.WC.Carrier2StLink),
                 DWX(L.BushStLink), fWL, DWX(L.WishLow.WishLow2StLink), DWX(StLinkBushFrcOnWC)};
    d.bush[6] = {fSub, DWX(L.Sub2StrBox), fBox, DWX(L.StrBox2Sub), DWX(L.BushStrBox)};
    d.bush[7] = {fSub, DWX(L.SubF2Vhcl), AX_Root, DWX(L.Vhcl2SubF), DWX(L.BushSubF)};
    d.bush[8] = {fSub, DWX(L.SubR2Vhcl), AX_Root, DWX(L.Vhcl2SubR), DWX(L.BushSubR)};
    return d;
}

// The right side: every member of the left half, side block and plunger at the right one's.
constexpr tAxAlike alike = {
    nShared,
    3,
    {DWX(L), DWX(Side[0]), DWX(Plung[0])},
    {static_cast<int>(sizeof(tDWExtHalf)), static_cast<int>(sizeof(tMBSSide)),
     static_cast<int>(sizeof(tPlunger))},
    {DWX(R) - DWX(L), DWX(Side[1]) - DWX(Side[0]), DWX(Plung[1]) - DWX(Plung[0])},
};
// Left coordinates to right ones; the box's and the subframe's are their own (right entries
// unused).
constexpr int qmap[DoubleWishboneExtend_nQ] = {
    3,  4,  5,  -1, -1, -1, -1, -1, -1, -1, -1, -1, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36,
    37, 38, 39, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

// The elimination order: the leaves of both sides (upper wishbones, tie rods, then each lower
// wishbone with its stabilizer link and bar half), then the carriers, the steering box and last
// the subframe, which every group but the leaves couples into. Taking the box before the
// carriers would couple the two carriers (a 6 x 6 block of fill); after them it fills nothing.
constexpr int order[DoubleWishboneExtend_nQ] = {
    15, 16, 17, 29, 30, 31, 18, 19, 32, 33, 12, 13, 14, 20, 21, 22, 26, 27, 28, 34, 35, 36, 0,
    1,  2,  23, 24, 25, 3,  4,  5,  37, 38, 39, 6,  7,  8,  40, 41, 9,  10, 11, 42, 43, 44};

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
    {fWC, DWX(L.WC.Carrier2StLink)},      {fWC, DWX(L.WC.Carrier2Spring)},
    {fWC, DWX(L.WC.Carrier2Damper)},      {fWheel, DWX(Side[0].Wheel2Plung)},
    {fWL, DWX(L.WishLow.WishLow2SubF)},   {fWL, DWX(L.WishLow.WishLow2SubR)},
    {fWL, DWX(L.WishLow.WishLow2StLink)}, {fWL, DWX(L.WishLow.WishLow2Spring)},
    {fWL, DWX(L.WishLow.WishLow2Damper)}, {fWU, DWX(L.WishUpp.Wishbn2VhclF)},
    {fWU, DWX(L.WishUpp.Wishbn2VhclR)},   {fRod, DWX(L.StrRod.StrRod2StrRack)},
    {fLink, DWX(L.StbLink.StLink2Carrier)}, {fRack, DWX(L.StrRack2StrRod)},
    {fBox, DWX(L.StrBox2Sub)},            {fSub, DWX(L.Sub2WishF)},
    {fSub, DWX(L.Sub2WishR)},             {fSub, DWX(L.SubF2Vhcl)},
    {fSub, DWX(L.SubR2Vhcl)},             {fSub, DWX(L.Sub2StrBox)},
    {AX_Root, DWX(L.Vhcl2WishUppF)},      {AX_Root, DWX(L.Vhcl2WishUppR)},
    {AX_Root, DWX(L.Vhcl2SubF)},          {AX_Root, DWX(L.Vhcl2SubR)},
    {AX_Root, DWX(L.Vhcl2Spring)},        {AX_Root, DWX(L.Vhcl2Damper)},
};
constexpr int nMarkersHalf = sizeof markersLeft / sizeof markersLeft[0];
static_assert(nMarkersHalf == 26, "20 moving and 6 vehicle markers per side, 52 in all");
constexpr auto markerList = ax_WithAlikeMarkers(markersLeft, alike, nFramesHalf);

// ---- what the structure must be ----

// The cells of A, K and D: per row, its columns on and below the diagonal as ranges from-to.
using tRowCells = tAxRowRanges<5>;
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
    {9, 1, {0}, {9}},
    {10, 1, {0}, {10}},
    {11, 1, {0}, {11}},
    {12, 2, {0, 9}, {2, 12}},
    {13, 2, {0, 9}, {2, 13}},
    {14, 2, {0, 9}, {2, 14}},
    {15, 2, {0, 15}, {2, 15}},
    {16, 2, {0, 15}, {2, 16}},
    {17, 2, {0, 15}, {2, 17}},
    {18, 3, {0, 6, 18}, {2, 8, 18}},
    {19, 3, {0, 6, 18}, {2, 8, 19}},
    {20, 3, {0, 9, 20}, {2, 14, 20}},
    {21, 3, {0, 9, 20}, {2, 14, 21}},
    {22, 3, {0, 9, 20}, {2, 14, 22}},
    {23, 2, {0, 6}, {2, 23}},
    {24, 2, {0, 6}, {2, 24}},
    {25, 2, {0, 6}, {2, 25}},
    {26, 3, {3, 9, 26}, {5, 11, 26}},
    {27, 3, {3, 9, 26}, {5, 11, 27}},
    {28, 3, {3, 9, 26}, {5, 11, 28}},
    {29, 2, {3, 29}, {5, 29}},
    {30, 2, {3, 29}, {5, 30}},
    {31, 2, {3, 29}, {5, 31}},
    {32, 2, {3, 32}, {8, 32}},
    {33, 2, {3, 32}, {8, 33}},
    {34, 4, {3, 9, 26, 34}, {5, 11, 28, 34}},
    {35, 4, {3, 9, 26, 34}, {5, 11, 28, 35}},
    {36, 4, {3, 9, 26, 34}, {5, 11, 28, 36}},
    {37, 2, {3, 26}, {11, 37}},
    {38, 2, {3, 26}, {11, 38}},
    {39, 2, {3, 26}, {11, 39}},
    {40, 5, {0, 18, 23, 32, 37}, {11, 19, 25, 33, 40}},
    {41, 5, {0, 18, 23, 32, 37}, {11, 19, 25, 33, 41}},
    {42, 3, {0, 20, 34}, {14, 28, 42}},
    {43, 3, {0, 20, 34}, {14, 28, 43}},
    {44, 3, {0, 20, 34}, {14, 28, 44}},
};
// The pattern derived from the chains and bushings is exactly these cells and their mirror.
static_assert(sizeof cells / sizeof cells[0] == DoubleWishboneExtend_nQ, "a row of cells per row");
static_assert(desc.topo.nCells == 524, "A, K and D have 524 cells on and below the diagonal");
static_assert(ax_IsPattern(desc.topo.P, cells), "the cells of A, K and D are the listed ones");
static_assert(desc.topo.noFillIn, "the elimination order fills no cell in");
static_assert(desc.topo.maxChain <= DoubleWishboneExtend_MaxChain);
// The order eliminates every leaf before its carrier, both carriers before the box and the
// subframe last, ending with its x angle, the one pivot that divides.
constexpr bool orderAsListed()
{
    for (int k = 0; k < DoubleWishboneExtend_nQ; k++)
        if (desc.order[k] != order[k]) return false;
    return desc.order[DoubleWishboneExtend_nQ - 1] == DWX_qSubfrm_r + 2;
}
static_assert(orderAsListed(), "eliminated: leaves, carriers, box, subframe");

#undef DWX

// Every marker of a side refers to the rotation of its body.
void sideMarkers(tSuspDWExt *m, tDWExtHalf &h, tMBSSide &s)
{
    const double(*vhcl)[3] = m->VhclTr2Fr0;
    ax_DWBodyMarkers(h);
    h.WishLow.WishLow2SubF.Tr2Fr0 = h.WishLow.Tr2Fr0;
    h.WishLow.WishLow2SubR.Tr2Fr0 = h.WishLow.Tr2Fr0;
    for (tMBSMarker *mk : {&h.Vhcl2WishUppF, &h.Vhcl2WishUppR, &h.Vhcl2SubF, &h.Vhcl2SubR,
                           &h.Vhcl2Spring, &h.Vhcl2Damper})
        mk->Tr2Fr0 = vhcl;
    for (tMBSMarker *mk : {&h.Sub2WishF, &h.Sub2WishR, &h.SubF2Vhcl, &h.SubR2Vhcl, &h.Sub2StrBox})
        mk->Tr2Fr0 = m->Subfrm.Tr2Fr0;
    h.StrBox2Sub.Tr2Fr0 = m->StrBox.Tr2Fr0;
    h.StrRack2StrRod.Tr2Fr0 = m->StrRack.Tr2Fr0;
    s.Wheel2Plung.Tr2Fr0 = s.Tr2Fr0;
}

} // namespace

void DoubleWishboneExtend_SetPointers(tSuspDWExt *m)
{
    ax_SetIdentity(m->VhclTr2Fr0);
    ax_DWSidePointers(m, m->L, DWX_qWCL_t, DWX_qWishLowL, DWX_qWishUppL, DWX_qStrRodL,
                      DWX_qStbLinkL, DWX_qStbBarL, DWX_qWCL_r);
    ax_DWSidePointers(m, m->R, DWX_qWCR_t, DWX_qWishLowR, DWX_qWishUppR, DWX_qStrRodR,
                      DWX_qStbLinkR, DWX_qStbBarR, DWX_qWCR_r);
    tMcPhExtSteerBox &b = m->StrBox;
    tMcPhExtSubframe &s = m->Subfrm;
    ax_SetCoords(m, DWX_qStrBox_t, 3, b.t, b.v, b.a);
    ax_SetCoords(m, DWX_qSubfrm_t, 3, s.t, s.v, s.a);
    ax_SetAngles(m, DWX_qStrBox_r, "zx", b.r_zx, b.rv_zx, b.ra_zx);
    ax_SetAngles(m, DWX_qSubfrm_r, "zyx", s.r_zyx, s.rv_zyx, s.ra_zyx);
    sideMarkers(m, m->L, m->Side[0]);
    sideMarkers(m, m->R, m->Side[1]);
}

namespace {

// The body a coordinate belongs to, for the model check's message.
const char *coordBody(int i)
{
    static const char *const name[DoubleWishboneExtend_nQ] = {
        "CarrierL",   "CarrierL",   "CarrierL",   "CarrierR",   "CarrierR",   "CarrierR",
        "SteerBox",   "SteerBox",   "SteerBox",   "Subframe",   "Subframe",   "Subframe",
        "WishLowL",   "WishLowL",   "WishLowL",   "WishUppL",   "WishUppL",   "WishUppL",
        "SteerRodL",  "SteerRodL",  "StabiLinkL", "StabiLinkL", "StabiBarL",  "CarrierL",
        "CarrierL",   "CarrierL",   "WishLowR",   "WishLowR",   "WishLowR",   "WishUppR",
        "WishUppR",   "WishUppR",   "SteerRodR",  "SteerRodR",  "StabiLinkR", "StabiLinkR",
        "StabiBarR",  "CarrierR",   "CarrierR",   "CarrierR",   "SteerBox",   "SteerBox",
        "Subframe",   "Subframe",   "Subframe"};
    return name[i];
}

} // namespace

int DoubleWishboneExtend_CheckModel(tSuspDWExt *m, char *msg, int size)
{
    if (size > 0) msg[0] = '\0';
    // A zero pivot of the mass matrix is a body that neither its own mass and inertia nor those
    // further out back.
    return ax_CheckMasses<desc>(m, m->Work.JF, coordBody, msg, size);
}

void Susp_DoubleWishboneExtend_LEIF_MS_Kin_Calc(tSuspDWExt *m)
{
    ax_Kin<desc>(m, markerList.m, m->Work.F, m->Work.q, m->Work.qp);
}

void Susp_DoubleWishboneExtend_Energy(const tSuspDWExt *m, double (*bushEnergy)(const tBushing *), double e[3])
{
    ax_Energy<desc>(reinterpret_cast<const char *>(m), m->Work.F, bushEnergy, e, e + 1, e + 2);
}

void Susp_DoubleWishboneExtend_LEIF_MS_Dyn_Calc(tSuspDWExt *m, double dt, double dano)
{
    ax_Dyn<desc>(m, m->Work.F, m->Work.qp, dt, dano);
}

int Susp_DoubleWishboneExtend_LEIF_MS_Jacobi_Calc(tSuspDWExt *m)
{
    ax_Jacobi<desc>(m, m->Work.JF, m->Work.JFm, m->Work.JFp);
    return 0;
}

void DoubleWishboneExtend_Solve(tSuspDWExt *m)
{
    ax_SolveRecord<desc>(m);
}

int DoubleWishboneExtend_AccelFinite(const tSuspDWExt *m)
{
    return ax_AccelFinite<DoubleWishboneExtend_nQ>(m);
}

void Susp_DoubleWishboneExtend_LEIF_Log_AnB(const char *label, const tSuspDWExt *m)
{
    ax_LogAnB<DoubleWishboneExtend_nQ>(m, label);
}

void Susp_DoubleWishboneExtend_LEIF_MS_Fr1_Tr2Fr0_Calc() {}
void Susp_DoubleWishboneExtend_MV_Kin_Calc(tSuspDWExt *) {}
void Susp_DoubleWishboneExtend_MV_Dyn_Calc(tSuspDWExt *) {}
void Susp_DoubleWishboneExtend_MV_Fr1_Tr2Fr0_Calc() {}
void Susp_DoubleWishboneExtend_Log_AnB() {}

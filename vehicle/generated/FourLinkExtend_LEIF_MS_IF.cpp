// The subframe four-link axle's equations over its model record: the description of the
// subframe and one four-link side for the axle kernel (MV_Kernel.h), the other side its alike
// group, the trailing arms' pivot springs; the pointer tables in the coordinate order, the
// model check and the entry points of the linear-implicit Euler step. Sub-step thread; nothing
// here allocates.
#include "vehicle/generated/FourLinkExtend_LEIF_MS_IF.h"

#include "vehicle/generated/MV_AxleSides.h"
#include "vehicle/generated/MV_KernelAxle.h"

#include <cstddef>

namespace {

#define FLX(member) static_cast<int>(offsetof(tSuspFourLinkExt, member))

// Frames of the subframe and the left side; the right side's follow as their alike group.
enum {
    fSubTx, fSubTy, fSubTz, fSubRz, fSubRy, // subframe: translations, then angles z, y
    fSub,                                   // its angle x, its reference
    nShared,                                // frames before the side's
    fWCtx = nShared, fWCty, fWCtz, fWCrz, fWCrx, fWC, // carrier: translations, angles z, x, y
    fWheel,                                 // wheel on the carrier, static toe and camber
    fWLrz, fWLrx, fWLry, fWL,               // lower wishbone: angles at its ball joint, reference
    fWUrz, fWUrx, fWUry, fWU,               // upper wishbone
    fTArz, fTA,                             // trailing arm: pivot about the carrier's z
    fRodRz, fRodRx, fRodRy, fRod,           // toe link
    fBar,                                   // stabilizer half on the subframe
    fLinkRy, fLinkRx, fLink,                // stabilizer link
    nFramesHalf
};
static_assert(nShared + 2 * (nFramesHalf - nShared) == FourLinkExtend_nFrames);

// Loads: 15 on the frames of a side, 5 on the subframe at the side's members (the subframe ends
// of the side's three link bushings and of its two mounts), each twice.
constexpr int nLoadsSide = 15, nLoadsSharedEnds = 5;
using tHalfDesc = tAxDesc<FourLinkExtend_nQ, nFramesHalf, 9, nLoadsSide + nLoadsSharedEnds, 7>;
using tFullDesc = tAxDesc<FourLinkExtend_nQ, FourLinkExtend_nFrames, 17,
                          2 * (nLoadsSide + nLoadsSharedEnds), 14>;
using tJSDesc = tAxDescJS<tFullDesc, 2>;

constexpr tHalfDesc halfDesc()
{
    tHalfDesc d{};
    auto fr = [&](int f, int parent, int joint, int iq, int pos) -> tAxFrame & {
        return ax_SetFrame(d, f, parent, joint, iq, pos);
    };
    ax_Joints(d, fSubTx, AX_Root, "XYZ", FLX_qSubfrm_t, FLX(Subfrm.Vhcl2Sub));
    ax_Joints(d, fSubRz, fSubTz, "zyx", FLX_qSubfrm_r, AX_None).Tr2Fr0 = FLX(Subfrm.Tr2Fr0);

    fr(fWCtx, AX_Root, AX_SlideX, FLX_qWCL_t, FLX(L.H.WC.Vhcl2Carrier));
    fr(fWCty, fWCtx, AX_SlideY, FLX_qWCL_t + 1, AX_None);
    fr(fWCtz, fWCty, AX_SlideZ, FLX_qWCL_t + 2, AX_None);
    fr(fWCrz, fWCtz, AX_RotZ, FLX_qWCL_r, AX_None);
    fr(fWCrx, fWCrz, AX_RotX, FLX_qWCL_r + 1, AX_None);
    fr(fWC, fWCrx, AX_RotY, FLX_qWCL_r + 2, AX_None).Tr2Fr0 = FLX(L.H.WC.Tr2Fr0);
    ax_Wheel<tMBSSide>(d, fWheel, fWC, FLX(L.H.WC.Carrier2Wheel), FLX(L.H.WC.StaticToe),
                       FLX(L.H.WC.StaticCamber), FLX(Side[0]));
    // The links' angles are relative to the carrier.
    fr(fWLrz, fWC, AX_RotZ, FLX_qWishLowL, FLX(L.H.WC.Carrier2WishLow)).t0 = FLX(L.H.WC.t_WishLow);
    fr(fWLrx, fWLrz, AX_RotX, FLX_qWishLowL + 1, AX_None);
    fr(fWLry, fWLrx, AX_RotY, FLX_qWishLowL + 2, AX_None).Tr2Fr0 = FLX(L.H.WishLow.Tr2Fr0);
    fr(fWL, fWLry, AX_Fixed, AX_None, FLX(L.H.WishLow.WishLow2Carrier)).posSign = -1;
    fr(fWUrz, fWC, AX_RotZ, FLX_qWishUppL, FLX(L.H.WC.Carrier2WishUpp)).t0 = FLX(L.H.WC.t_WishUpp);
    fr(fWUrx, fWUrz, AX_RotX, FLX_qWishUppL + 1, AX_None);
    fr(fWUry, fWUrx, AX_RotY, FLX_qWishUppL + 2, AX_None).Tr2Fr0 = FLX(L.H.WishUpp.Tr2Fr0);
    fr(fWU, fWUry, AX_Fixed, AX_None, FLX(L.H.WishUpp.Link2Carrier)).posSign = -1;
    fr(fTArz, fWC, AX_RotZ, FLX_qTrlArmL, FLX(L.H.WC.Carrier2TrlArm)).Tr2Fr0 =
        FLX(L.H.TrlArm.Tr2Fr0);
    fr(fTA, fTArz, AX_Fixed, AX_None, FLX(L.H.TrlArm.TrlArm2Carrier)).posSign = -1;
    fr(fRodRz, fWC, AX_RotZ, FLX_qStrRodL, FLX(L.H.WC.Carrier2StrRod));
    fr(fRodRx, fRodRz, AX_RotX, FLX_qStrRodL + 1, AX_None);
    fr(fRodRy, fRodRx, AX_RotY, FLX_qStrRodL + 2, AX_None).Tr2Fr0 = FLX(L.H.StrRod.Tr2Fr0);
    fr(fRod, fRodRy, AX_Fixed, AX_None, FLX(L.H.StrRod.Link2Carrier)).posSign = -1;
    fr(fBar, fSub, AX_RotY, FLX_qStbBarL, FLX(L.H.StbBar.Vhcl2StabiBar)).Tr2Fr0 =
        FLX(L.H.StbBar.Tr2Fr0);
    fr(fLinkRy, fBar, AX_RotY, FLX_qStbLinkL, FLX(L.H.StbBar.StBar2StLink));
    fr(fLinkRx, fLinkRy, AX_RotX, FLX_qStbLinkL + 1, AX_None).Tr2Fr0 = FLX(L.H.StbLink.Tr2Fr0);
    fr(fLink, fLinkRx, AX_Fixed, AX_None, FLX(L.H.StbLink.StLink2StBar)).posSign = -1;

    // Bodies, their centres of mass at their references (a bar half's on its bearing, so that
    // its mass stays out of its own angle); the wheel's spin inertia is left out.
    d.body[0] = {fSub, FLX(Subfrm.Bdy), true, AX_Jall};
    d.body[1] = {fWheel, FLX(Side[0].Wheel), true, AX_Jxx | AX_Jzz};
    d.body[2] = {fWC, FLX(L.H.WC.Bdy), true, AX_Jall};
    d.body[3] = {fWL, FLX(L.H.WishLow.Bdy), true, AX_Jall};
    d.body[4] = {fWU, FLX(L.H.WishUpp.Bdy), true, AX_Jall};
    d.body[5] = {fTA, FLX(L.H.TrlArm.Bdy), true, AX_Jall};
    d.body[6] = {fRod, FLX(L.H.StrRod.Bdy), true, AX_Jall};
    d.body[7] = {fLink, FLX(L.H.StbLink.Bdy), true, AX_Jall};
    d.body[8] = {fBar, FLX(L.H.StbBar.Bdy), true, AX_Jall};

    // Loads of the side's frames: the tire's at the wheel centre (its vertical force only
    // through the plunger), the plunger's at the rim, both slots of spring and damper at their
    // lower points (the empty one adds nothing), both slots of the link bushing (+ on the
    // carrier or lower wishbone, - on the link, in the bushing's axes on the link), the four
    // link bushings (- on the link that carries them, in its axes), the stabilizer torque.
    int n = 0;
    auto wr = [&](int f, int marker, double sign) -> tAxWrench & {
        return ax_AddWrench(d, n, f, marker, sign);
    };
    ax_TireLoads<tMBSSide>(d, n, fWheel, FLX(Side[0]), FLX(Plung[0].Frc), 3);
    ax_ElementSlots(d, n, fWC, FLX(L.H.WC.Carrier2Spring), FLX(L.H.Spring.Frc2WC), fWL,
                    FLX(L.H.WishLow.WishLow2Spring), FLX(L.H.Spring.Frc2WishLow));
    ax_ElementSlots(d, n, fWC, FLX(L.H.WC.Carrier2Damper), FLX(L.H.Damper.Frc2WC), fWL,
                    FLX(L.H.WishLow.WishLow2Damper), FLX(L.H.Damper.Frc2WishLow));
    const int linkAxes = FLX(L.H.StbLink.Bush.TrFrBush2Bdy);
    ax_LinkBushSlots(d, n, fLink, FLX(L.H.StbLink.StLink), linkAxes, fWC,
                     FLX(L.H.WC.Carrier2StLink), FLX(L.H.StLinkBush2WC), fWL,
                     FLX(L.H.WishLow.WishLow2StLink), FLX(L.H.StLinkBush2WishLow));
    // A bushing's load at one end: sign - on the body that carries its axes, + on the other.
    ax_BushLoad(d, n, fWL, FLX(L.H.WishLow.WishLow2Vhcl), -1, FLX(L.H.WishLow.Bush2Vhcl), fWL);
    ax_BushLoad(d, n, fWU, FLX(L.H.WishUpp.Link2Vhcl), -1, FLX(L.H.WishUpp.Bush2Vhcl), fWU);
    ax_BushLoad(d, n, fTA, FLX(L.H.TrlArm.TrlArm2Vhcl), -1, FLX(L.H.TrlArm.Bush2Vhcl), fTA);
    ax_BushLoad(d, n, fRod, FLX(L.H.StrRod.Link2Vhcl), -1, FLX(L.H.StrRod.Bush2Vhcl), fRod);
    tAxWrench &stabi = wr(fBar, AX_None, 1);
    stabi.trqY = FLX(Trq_y);
    stabi.antisym = true;
    // The ends of the side's bushings on the subframe.
    ax_BushLoad(d, n, fSub, FLX(L.H.Vhcl2WishLow), 1, FLX(L.H.WishLow.Bush2Vhcl), fWL);
    ax_BushLoad(d, n, fSub, FLX(L.H.Vhcl2WishUpp), 1, FLX(L.H.WishUpp.Bush2Vhcl), fWU);
    ax_BushLoad(d, n, fSub, FLX(L.H.Vhcl2StrRod), 1, FLX(L.H.StrRod.Bush2Vhcl), fRod);
    ax_BushLoad(d, n, fSub, FLX(L.SubF2Vhcl), -1, FLX(L.BushSubF), fSub);
    ax_BushLoad(d, n, fSub, FLX(L.SubR2Vhcl), -1, FLX(L.BushSubR), fSub);

    // Bushings: the frame that carries the axes first; the link's lower end on the carrier or,
    // by the switch, on the lower wishbone.
    d.bush[0] = {fWL, FLX(L.H.WishLow.WishLow2Vhcl), fSub, FLX(L.H.Vhcl2WishLow),
                 FLX(L.H.WishLow.Bush2Vhcl)};
    d.bush[1] = {fWU, FLX(L.H.WishUpp.Link2Vhcl), fSub, FLX(L.H.Vhcl2WishUpp),
                 FLX(L.H.WishUpp.Bush2Vhcl)};
    d.bush[2] = {fTA, FLX(L.H.TrlArm.TrlArm2Vhcl), AX_Root, FLX(L.H.Vhcl2TrlArm),
                 FLX(L.H.TrlArm.Bush2Vhcl)};
    d.bush[3] = {fRod, FLX(L.H.StrRod.Link2Vhcl), fSub, FLX(L.H.Vhcl2StrRod),
                 FLX(L.H.StrRod.Bush2Vhcl)};
    d.bush[4] = {fLink, FLX(L.H.StbLink.StLink), fWC, FLX(L.H.WC.Carrier2StLink),
                 FLX(L.H.StbLink.Bush), fWL, FLX(L.H.WishLow.WishLow2StLink),
                 FLX(StLinkBushFrcOnWC)};
    d.bush[5] = {fSub, FLX(L.SubF2Vhcl), AX_Root, FLX(L.Vhcl2SubF), FLX(L.BushSubF)};
    d.bush[6] = {fSub, FLX(L.SubR2Vhcl), AX_Root, FLX(L.Vhcl2SubR), FLX(L.BushSubR)};
    return d;
}

// The right side: every member of the left side, side block and plunger at the right one's.
constexpr tAxAlike alike = {
    nShared,
    3,
    {FLX(L), FLX(Side[0]), FLX(Plung[0])},
    {static_cast<int>(sizeof(tFLExtHalf)), static_cast<int>(sizeof(tMBSSide)),
     static_cast<int>(sizeof(tPlunger))},
    {FLX(R) - FLX(L), FLX(Side[1]) - FLX(Side[0]), FLX(Plung[1]) - FLX(Plung[0])},
};
// Left coordinates to right ones; the subframe's are its own (right entries unused).
constexpr int qmap[FourLinkExtend_nQ] = {
    3,  4,  5,  -1, -1, -1, 6,  7,  8,  25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37,
    38, 39, 40, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 41, 42, 43};
// The elimination order: the trailing arms, the upper wishbones and toe links of both sides,
// each lower wishbone with its stabilizer link and half, then each carrier, translations
// before angles, and last the subframe, which every group but the trailing arms couples into.
// It interleaves the sides, so it replaces the alike copy's order (one side, then its image).
constexpr int order[FourLinkExtend_nQ] = {
    15, 31, 12, 13, 14, 16, 17, 18, 28, 29, 30, 32, 33, 34, 9,  10, 11, 19, 20, 21, 25, 26,
    27, 35, 36, 37, 0,  1,  2,  22, 23, 24, 3,  4,  5,  38, 39, 40, 6,  7,  8,  41, 42, 43};

constexpr int frameR(int f)
{
    return ax_AlikeFrame(alike, nFramesHalf, f);
}

// Both sides: the alike copy of the side's frames, bodies, loads and bushings, the right side's
// loads on the subframe (which the copy leaves to the shared part, once), the whole order and
// the trailing arms' pivot springs.
constexpr tJSDesc bothSides()
{
    const tHalfDesc h = halfDesc();
    tJSDesc d{};
    static_cast<tFullDesc &>(d) = ax_WithAlikeShared<tFullDesc>(h, alike, qmap, order, nFramesHalf);
    d.divideLast = true; // the last pivot, the subframe's x angle, divides
    // Carrier to trailing arm: its angle about z; the torque in arm axes.
    const tAxJointSpring armL = {fWC, fTA, FLX(L.H.TrlArm.Trq2WC), -1, {FLX(L.H.TrlArm.cT), 0, 0},
                                 {FLX(L.H.TrlArm.kT), 0, 0}};
    tAxJointSpring armR = armL;
    armR.f1 = frameR(armL.f1);
    armR.f2 = frameR(armL.f2);
    armR.trq = ax_MoveOff(alike, armL.trq);
    armR.cT[0] = ax_MoveOff(alike, armL.cT[0]);
    armR.kT[0] = ax_MoveOff(alike, armL.kT[0]);
    d.jspring[0] = armL;
    d.jspring[1] = armR;
    return ax_FinishJS(d);
}
// Every load on the subframe is the end of a side's bushing: copied for the right side, it is
// that side's, not the left one's twice.
static_assert(ax_SharedLoadsOfSide(halfDesc(), alike),
              "the subframe carries only the sides' bushing ends");

constexpr tJSDesc desc = bothSides();

// The markers the kinematics writes, left side (with its frames and the subframe's points of
// its bushings) and then the right one.
constexpr tAxMarker markersLeft[] = {
    {fWC, FLX(L.H.WC.Carrier2StLink)},      {fWC, FLX(L.H.WC.Carrier2Spring)},
    {fWC, FLX(L.H.WC.Carrier2Damper)},      {fWL, FLX(L.H.WishLow.WishLow2Vhcl)},
    {fWL, FLX(L.H.WishLow.WishLow2StLink)}, {fWL, FLX(L.H.WishLow.WishLow2Spring)},
    {fWL, FLX(L.H.WishLow.WishLow2Damper)}, {fWU, FLX(L.H.WishUpp.Link2Vhcl)},
    {fTA, FLX(L.H.TrlArm.TrlArm2Vhcl)},     {fRod, FLX(L.H.StrRod.Link2Vhcl)},
    {fLink, FLX(L.H.StbLink.StLink)},       {fWheel, FLX(Side[0].Wheel2Plung)},
    {fSub, FLX(L.H.Vhcl2WishLow)},          {fSub, FLX(L.H.Vhcl2WishUpp)},
    {fSub, FLX(L.H.Vhcl2StrRod)},           {fSub, FLX(L.SubF2Vhcl)},
    {fSub, FLX(L.SubR2Vhcl)},               {AX_Root, FLX(L.H.Vhcl2TrlArm)},
    {AX_Root, FLX(L.H.Vhcl2Spring)},        {AX_Root, FLX(L.H.Vhcl2Damper)},
    {AX_Root, FLX(L.Vhcl2SubF)},            {AX_Root, FLX(L.Vhcl2SubR)},
};
constexpr int nMarkersHalf = sizeof markersLeft / sizeof markersLeft[0];
static_assert(nMarkersHalf == 22, "17 moving and 5 vehicle markers per side");
constexpr auto markerList = ax_WithAlikeMarkers(markersLeft, alike, nFramesHalf);

// ---- what the structure must be ----

// The cells of A, K and D: per row, its columns on and below the diagonal as ranges from-to.
using tRowCells = tAxRowRanges<3>;
constexpr tRowCells cells[] = {
    {0, 1, {0}, {0}},           {1, 1, {0}, {1}},           {2, 1, {0}, {2}},
    {3, 1, {3}, {3}},           {4, 1, {3}, {4}},           {5, 1, {3}, {5}},
    {6, 1, {0}, {6}},           {7, 1, {0}, {7}},           {8, 1, {0}, {8}},
    {9, 2, {0, 6}, {2, 9}},     {10, 2, {0, 6}, {2, 10}},   {11, 2, {0, 6}, {2, 11}},
    {12, 3, {0, 6, 12}, {2, 8, 12}}, {13, 3, {0, 6, 12}, {2, 8, 13}}, {14, 3, {0, 6, 12}, {2, 8, 14}},
    {15, 2, {0, 15}, {2, 15}},
    {16, 3, {0, 6, 16}, {2, 8, 16}}, {17, 3, {0, 6, 16}, {2, 8, 17}}, {18, 3, {0, 6, 16}, {2, 8, 18}},
    {19, 3, {0, 6, 19}, {2, 11, 19}}, {20, 3, {0, 6, 19}, {2, 11, 20}}, {21, 3, {0, 6, 19}, {2, 11, 21}},
    {22, 2, {0, 6}, {2, 22}},   {23, 2, {0, 6}, {2, 23}},   {24, 2, {0, 6}, {2, 24}},
    {25, 2, {3, 25}, {8, 25}},  {26, 2, {3, 25}, {8, 26}},  {27, 2, {3, 25}, {8, 27}},
    {28, 2, {3, 28}, {8, 28}},  {29, 2, {3, 28}, {8, 29}},  {30, 2, {3, 28}, {8, 30}},
    {31, 2, {3, 31}, {5, 31}},
    {32, 2, {3, 32}, {8, 32}},  {33, 2, {3, 32}, {8, 33}},  {34, 2, {3, 32}, {8, 34}},
    {35, 3, {3, 25, 35}, {8, 27, 35}}, {36, 3, {3, 25, 35}, {8, 27, 36}}, {37, 3, {3, 25, 35}, {8, 27, 37}},
    {38, 2, {3, 25}, {8, 38}},  {39, 2, {3, 25}, {8, 39}},  {40, 2, {3, 25}, {8, 40}},
    {41, 3, {0, 16, 32}, {14, 30, 41}}, {42, 3, {0, 16, 32}, {14, 30, 42}}, {43, 3, {0, 16, 32}, {14, 30, 43}},
};
// The pattern derived from the chains and bushings is exactly these cells and their mirror.
static_assert(sizeof cells / sizeof cells[0] == FourLinkExtend_nQ, "a row of cells per row");
static_assert(desc.topo.nCells == 503, "A, K and D have 503 cells on and below the diagonal");
static_assert(ax_IsPattern(desc.topo.P, cells), "the cells of A, K and D are the listed ones");
static_assert(desc.topo.noFillIn, "the elimination order fills no cell in");
static_assert(desc.topo.maxChain <= FourLinkExtend_MaxChain);
static_assert(desc.jsOk && desc.nJacCells == 503, "the Jacobian covers the pattern of A");
static_assert(desc.nRel[0] == 1 && desc.rel[0][0] == FLX_qTrlArmL && desc.nRel[1] == 1 &&
                  desc.rel[1][0] == FLX_qTrlArmR,
              "each pivot spring works on its arm's angle alone");
static_assert(desc.order[FourLinkExtend_nQ - 1] == FLX_qSubfrm_r + 2,
              "the elimination ends with the subframe's x angle");

#undef FLX

// Every marker of a side refers to the rotation of its body.
void sideMarkers(tSuspFourLinkExt *m, tFLExtHalf &x, tMBSSide &s)
{
    tFLHalf &h = x.H;
    const double(*vhcl)[3] = m->VhclTr2Fr0;
    const double(*sub)[3] = m->Subfrm.Tr2Fr0;
    ax_FLBodyMarkers(h);
    for (tMBSMarker *mk : {&h.Vhcl2WishLow, &h.Vhcl2WishUpp, &h.Vhcl2StrRod, &x.SubF2Vhcl,
                           &x.SubR2Vhcl})
        mk->Tr2Fr0 = sub;
    for (tMBSMarker *mk : {&h.Vhcl2TrlArm, &h.Vhcl2Spring, &h.Vhcl2Damper, &x.Vhcl2SubF,
                           &x.Vhcl2SubR})
        mk->Tr2Fr0 = vhcl;
    s.Wheel2Plung.Tr2Fr0 = s.Tr2Fr0;
}

} // namespace

void FourLinkExtend_SetPointers(tSuspFourLinkExt *m)
{
    ax_SetIdentity(m->VhclTr2Fr0);
    ax_FLSidePointers(m, m->L.H, FLX_qWCL_t, FLX_qWishLowL, true);
    ax_FLSidePointers(m, m->R.H, FLX_qWCR_t, FLX_qWishLowR, true);
    tMcPhExtSubframe &s = m->Subfrm;
    ax_SetCoords(m, FLX_qSubfrm_t, 3, s.t, s.v, s.a);
    ax_SetAngles(m, FLX_qSubfrm_r, "zyx", s.r_zyx, s.rv_zyx, s.ra_zyx);
    sideMarkers(m, m->L, m->Side[0]);
    sideMarkers(m, m->R, m->Side[1]);
}

namespace {

// The body a coordinate belongs to, for the model check's message.
const char *coordBody(int i)
{
    static const char *const name[FourLinkExtend_nQ] = {
        "CarrierL",   "CarrierL",   "CarrierL",  "CarrierR",   "CarrierR",   "CarrierR",
        "Subframe",   "Subframe",   "Subframe",  "WishLowL",   "WishLowL",   "WishLowL",
        "WishUppL",   "WishUppL",   "WishUppL",  "TrailArmL",  "SteerRodL",  "SteerRodL",
        "SteerRodL",  "StabiLinkL", "StabiLinkL", "StabiBarL", "CarrierL",   "CarrierL",
        "CarrierL",   "WishLowR",   "WishLowR",  "WishLowR",   "WishUppR",   "WishUppR",
        "WishUppR",   "TrailArmR",  "SteerRodR", "SteerRodR",  "SteerRodR",  "StabiLinkR",
        "StabiLinkR", "StabiBarR",  "CarrierR",  "CarrierR",   "CarrierR",   "Subframe",
        "Subframe",   "Subframe"};
    return name[i];
}

} // namespace

int FourLinkExtend_CheckModel(tSuspFourLinkExt *m, char *msg, int size)
{
    if (size > 0) msg[0] = '\0';
    // A zero pivot of the mass matrix is a body that neither its own mass and inertia nor those
    // further out back: the accelerations would all be NaN.
    return ax_CheckMasses<desc>(m, m->Work.JF, coordBody, msg, size);
}

void Susp_FourLinkExtend_LEIF_MS_Kin_Calc(tSuspFourLinkExt *m)
{
    ax_Kin<desc>(m, markerList.m, m->Work.F, m->Work.q, m->Work.qp);
}

void Susp_FourLinkExtend_Energy(const tSuspFourLinkExt *m, double (*bushEnergy)(const tBushing *), double e[3])
{
    ax_Energy<desc>(reinterpret_cast<const char *>(m), m->Work.F, bushEnergy, e, e + 1, e + 2);
}

void Susp_FourLinkExtend_LEIF_MS_Dyn_Calc(tSuspFourLinkExt *m, double dt, double dano)
{
    ax_Dyn<desc>(m, m->Work.F, m->Work.qp, dt, dano);
}

int Susp_FourLinkExtend_LEIF_MS_Jacobi_Calc(tSuspFourLinkExt *m)
{
    // The kernel's rule adds the pivots' cT and kT on the arms' angles (their weight is 1).
    ax_Jacobi<desc>(m, m->Work.JF, m->Work.JFm, m->Work.JFp);
    return 0;
}

void FourLinkExtend_Solve(tSuspFourLinkExt *m)
{
    ax_SolveRecord<desc>(m);
}

int FourLinkExtend_AccelFinite(const tSuspFourLinkExt *m)
{
    return ax_AccelFinite<FourLinkExtend_nQ>(m);
}

void Susp_FourLinkExtend_LEIF_Log_AnB(const char *title, const tSuspFourLinkExt *m)
{
    ax_LogAnB<FourLinkExtend_nQ>(m, title);
}

void Susp_FourLinkExtend_LEIF_MS_Fr1_Tr2Fr0_Calc() {}
void Susp_FourLinkExtend_MV_Kin_Calc(tSuspFourLinkExt *) {}
void Susp_FourLinkExtend_MV_Dyn_Calc(tSuspFourLinkExt *) {}
void Susp_FourLinkExtend_MV_Fr1_Tr2Fr0_Calc() {}
void Susp_FourLinkExtend_Log_AnB() {}

// The modified four-link subframe axle's equations over its model record: the description of
// the subframe and one wheel side for the axle kernel (MV_Kernel.h), the other side its alike
// group, in the kernel's explicit family (A = M, b = Q, no Jacobian); the pointer tables in the
// coordinate order and the entry points of the explicit Euler sub-step. Sub-step thread;
// nothing here allocates.
#include "vehicle/generated/FourLinkModExtend_MV_IF.h"

#include "vehicle/generated/MV_KernelAxle.h"
#include "vehicle/generated/MV_KernelExplicit.h"

#include <cstddef>

namespace {

#define FMX(member) static_cast<int>(offsetof(tSuspFLMX, member))

// Frames of the subframe and the left side; the right side's follow as their alike group.
enum {
    fSubTx, fSubTy, fSubTz, fSubRz, fSubRy, fSub, // subframe: translations, angles z, y, x
    nShared,
    fWCtx = nShared, fWCty, fWCtz, fWCrz, fWCrx, fWC, // carrier: translations, angles z, x, y
    fWheel,                                           // wheel: static toe and camber
    fWLtx, fWLty, fWLtz, fWLrz, fWLrx, fWLry, fWL,    // lower wishbone: joint slides, angles
    fWUrz, fWUrx, fWUry, fWU,                         // upper wishbone: spherical joint
    fTAtx, fTAty, fTAtz, fTArz, fTArx, fTAry, fTA,    // trailing arm
    fSRtx, fSRty, fSRtz, fSRrz, fSRrx, fSRry, fSR,    // steering rod
    fBar,                                             // stabilizer half on the subframe
    fLinkRy, fLinkRx, fLink,                          // stabilizer link on the bar
    nFramesHalf
};
static_assert(nShared + 2 * (nFramesHalf - nShared) == FourLinkModExtend_nFrames);

// Loads: 22 on the frames of a side, 7 on the subframe at the side's bushing ends, each twice.
constexpr int nLoadsSide = 22, nLoadsSharedEnds = 7;
using tHalfDesc = tAxDesc<FourLinkModExtend_nQ, nFramesHalf, 9, nLoadsSide + nLoadsSharedEnds, 11>;
using tFullDesc = tAxDesc<FourLinkModExtend_nQ, FourLinkModExtend_nFrames, 17,
                          2 * (nLoadsSide + nLoadsSharedEnds), 22>;

constexpr int off(int base, int member) { return base + member; }
#define LNK(member) static_cast<int>(offsetof(tFLMXLink, member))

constexpr tHalfDesc halfDesc()
{
    tHalfDesc d{};
    auto fr = [&](int f, int parent, int joint, int iq, int pos) -> tAxFrame & {
        return ax_SetFrame(d, f, parent, joint, iq, pos);
    };
    const int relOff = static_cast<int>(offsetof(tMBSMarker, rel));
    ax_Joints(d, fSubTx, AX_Root, "XYZ", FLMX_qSubfrm_t, FMX(Subfrm.Vhcl2Sub));
    fr(fSubRz, fSubTz, AX_RotZ, FLMX_qSubfrm_r + 2, AX_None);
    fr(fSubRy, fSubRz, AX_RotY, FLMX_qSubfrm_r + 1, AX_None);
    fr(fSub, fSubRy, AX_RotX, FLMX_qSubfrm_r, AX_None).Tr2Fr0 = FMX(Subfrm.Tr2Fr0);

    fr(fWCtx, AX_Root, AX_SlideX, FLMX_qWCL_t, FMX(L.WC.Vhcl2Carrier));
    fr(fWCty, fWCtx, AX_SlideY, FLMX_qWCL_t + 1, AX_None);
    fr(fWCtz, fWCty, AX_SlideZ, FLMX_qWCL_t + 2, AX_None);
    fr(fWCrz, fWCtz, AX_RotZ, FLMX_qWCL_r + 2, AX_None);
    fr(fWCrx, fWCrz, AX_RotX, FLMX_qWCL_r, AX_None);
    fr(fWC, fWCrx, AX_RotY, FLMX_qWCL_r + 1, AX_None).Tr2Fr0 = FMX(L.WC.Tr2Fr0);
    ax_Wheel<tMBSSide>(d, fWheel, fWC, FMX(L.WC.Carrier2Wheel), FMX(L.WC.StaticToe),
                       FMX(L.WC.StaticCamber), FMX(Side[0]));
    // A six-coordinate link: its joint point on the carrier slides along the carrier's axes,
    // the link turns about it by Rz Rx Ry, its reference lies behind the joint.
    auto link = [&](int f0, int iq, int base, int joint) {
        fr(f0, fWC, AX_SlideX, iq, joint + relOff);
        fr(f0 + 1, f0, AX_SlideY, iq + 1, AX_None);
        fr(f0 + 2, f0 + 1, AX_SlideZ, iq + 2, AX_None);
        fr(f0 + 3, f0 + 2, AX_RotZ, iq + 5, AX_None);
        fr(f0 + 4, f0 + 3, AX_RotX, iq + 3, AX_None);
        fr(f0 + 5, f0 + 4, AX_RotY, iq + 4, AX_None).Tr2Fr0 = off(base, LNK(Tr2Fr0));
        fr(f0 + 6, f0 + 5, AX_Fixed, AX_None, off(base, LNK(Link2Carrier)) + relOff).posSign = -1;
    };
    link(fWLtx, FLMX_qWishLowL, FMX(L.WishLow), FMX(L.WC.Carrier2WishLow));
    link(fTAtx, FLMX_qTrlArmL, FMX(L.TrlArm), FMX(L.WC.Carrier2TrlArm));
    link(fSRtx, FLMX_qStrRodL, FMX(L.StrRod), FMX(L.WC.Carrier2StrRod));
    fr(fWUrz, fWC, AX_RotZ, FLMX_qWishUppL + 2, FMX(L.WC.Carrier2WishUpp));
    fr(fWUrx, fWUrz, AX_RotX, FLMX_qWishUppL, AX_None);
    fr(fWUry, fWUrx, AX_RotY, FLMX_qWishUppL + 1, AX_None).Tr2Fr0 = FMX(L.WishUpp.Tr2Fr0);
    fr(fWU, fWUry, AX_Fixed, AX_None, FMX(L.WishUpp.WishUpp2Carrier)).posSign = -1;
    fr(fBar, fSub, AX_RotY, FLMX_qStbBarL, FMX(L.StbBar.Vhcl2StabiBar)).Tr2Fr0 =
        FMX(L.StbBar.Tr2Fr0);
    fr(fLinkRy, fBar, AX_RotY, FLMX_qStbLinkL + 1, FMX(L.StbBar.StBar2StLink));
    fr(fLinkRx, fLinkRy, AX_RotX, FLMX_qStbLinkL, AX_None).Tr2Fr0 = FMX(L.StbLink.Tr2Fr0);
    fr(fLink, fLinkRx, AX_Fixed, AX_None, FMX(L.StbLink.StLink2StBar)).posSign = -1;

    // Bodies at their references (a bar half's on its bearing); the wheel without its spin
    // inertia.
    d.body[0] = {fSub, FMX(Subfrm.Bdy), true, AX_Jall};
    d.body[1] = {fWheel, FMX(Side[0].Wheel), true, AX_Jxx | AX_Jzz};
    d.body[2] = {fWC, FMX(L.WC.Bdy), true, AX_Jall};
    d.body[3] = {fWL, FMX(L.WishLow.Bdy), true, AX_Jall};
    d.body[4] = {fWU, FMX(L.WishUpp.Bdy), true, AX_Jall};
    d.body[5] = {fTA, FMX(L.TrlArm.Bdy), true, AX_Jall};
    d.body[6] = {fSR, FMX(L.StrRod.Bdy), true, AX_Jall};
    d.body[7] = {fBar, FMX(L.StbBar.Bdy), true, AX_Jall};
    d.body[8] = {fLink, FMX(L.StbLink.Bdy), true, AX_Jall};

    // Loads of the side's frames: the tire's at the wheel centre, the plunger's at the rim, the
    // spring and damper loads the sub-step leaves on the carrier or the lower wishbone, the
    // bushings' ends (+ on the second body, - on the first), the stabilizer link's load on the
    // link and on its mounts, the stabilizer torque (the right half's opposite).
    int n = 0;
    auto wr = [&](int f, int marker, double sign) -> tAxWrench & {
        return ax_AddWrench(d, n, f, marker, sign);
    };
    tAxWrench &tire = wr(fWheel, AX_None, 1);
    tire.frc = FMX(Side[0].Frc2WC);
    tire.trq = FMX(Side[0].Trq2WC);
    tire.frcMask = 3; // the plunger carries the vertical load, not the tire's force
    wr(fWheel, FMX(Side[0].Wheel2Plung), 1).frcZ = FMX(Plung[0].Frc);
    wr(fWC, FMX(L.WC.Carrier2Spring), 1).frc = FMX(L.FrcSpringWC);
    wr(fWC, FMX(L.WC.Carrier2Damper), 1).frc = FMX(L.FrcDampWC);
    wr(fWL, FMX(L.WishLow2Spring), 1).frc = FMX(L.FrcSpringWL);
    wr(fWL, FMX(L.WishLow2Damper), 1).frc = FMX(L.FrcDampWL);
    int nb = 0;
    auto bushing = [&](int f1, int m1, int f2, int m2, int bush) {
        d.bush[nb++] = {f1, m1, f2, m2, bush};
        if (f1 >= nShared) ax_BushLoad0(d, n, f1, m1, -1, bush);
        if (f2 >= nShared) ax_BushLoad0(d, n, f2, m2, 1, bush);
    };
    bushing(fWC, FMX(L.WC.Carrier2WishLow), fWL, FMX(L.WishLow.Link2Carrier), FMX(L.BushWishLow));
    bushing(fWC, FMX(L.WC.Carrier2TrlArm), fTA, FMX(L.TrlArm.Link2Carrier), FMX(L.BushTrlArm));
    bushing(fWC, FMX(L.WC.Carrier2StrRod), fSR, FMX(L.StrRod.Link2Carrier), FMX(L.BushStrRod));
    bushing(fWL, FMX(L.WishLow.Link2Vhcl), fSub, FMX(L.Sub2WishLow), FMX(L.BushWishLowSub));
    bushing(fWU, FMX(L.WishUpp.WishUpp2VhclF), fSub, FMX(L.Sub2WishUppF), FMX(L.BushWishUppF));
    bushing(fWU, FMX(L.WishUpp.WishUpp2VhclR), fSub, FMX(L.Sub2WishUppR), FMX(L.BushWishUppR));
    bushing(fSR, FMX(L.StrRod.Link2Vhcl), fSub, FMX(L.Sub2StrRod), FMX(L.BushStrRodSub));
    bushing(fTA, FMX(L.TrlArm.Link2Vhcl), fSub, FMX(L.Sub2TrlArm), FMX(L.BushTrlArmSub));
    bushing(fSub, FMX(L.Sub2VhclF), AX_Root, FMX(L.Vhcl2SubF), FMX(L.BushSubF));
    bushing(fSub, FMX(L.Sub2VhclR), AX_Root, FMX(L.Vhcl2SubR), FMX(L.BushSubR));
    // The link bushing's second end lies on one of three bodies; the sub-step leaves its load
    // on the link and on the mount it names.
    d.bush[nb++] = {fLink, FMX(L.StbLink.StLink), fWL, FMX(L.WishLow2StLink), FMX(L.BushStLink)};
    auto load = [&](int f, int marker, int l) {
        tAxWrench &w = wr(f, marker, 1);
        w.frc = l + static_cast<int>(offsetof(tFLMXLoad, Frc));
        w.trq = l + static_cast<int>(offsetof(tFLMXLoad, Trq));
    };
    load(fLink, FMX(L.StbLink.StLink), FMX(L.StLinkLoad));
    load(fWL, FMX(L.WishLow2StLink), FMX(L.StLinkMount[0]));
    load(fWC, FMX(L.WC.Carrier2StLink), FMX(L.StLinkMount[1]));
    load(fWU, FMX(L.WishUpp.WishUpp2StLink), FMX(L.StLinkMount[2]));
    tAxWrench &stabi = wr(fBar, AX_None, 1);
    stabi.trqY = FMX(Trq_y);
    stabi.antisym = true;
    // The side's bushing ends on the subframe.
    ax_BushLoad0(d, n, fSub, FMX(L.Sub2WishLow), 1, FMX(L.BushWishLowSub));
    ax_BushLoad0(d, n, fSub, FMX(L.Sub2WishUppF), 1, FMX(L.BushWishUppF));
    ax_BushLoad0(d, n, fSub, FMX(L.Sub2WishUppR), 1, FMX(L.BushWishUppR));
    ax_BushLoad0(d, n, fSub, FMX(L.Sub2StrRod), 1, FMX(L.BushStrRodSub));
    ax_BushLoad0(d, n, fSub, FMX(L.Sub2TrlArm), 1, FMX(L.BushTrlArmSub));
    ax_BushLoad0(d, n, fSub, FMX(L.Sub2VhclF), -1, FMX(L.BushSubF));
    ax_BushLoad0(d, n, fSub, FMX(L.Sub2VhclR), -1, FMX(L.BushSubR));
    return d;
}
static_assert([] {
    const tHalfDesc h = halfDesc();
    int side = 0;
    for (const tAxWrench &w : h.wrench) side += w.frame >= nShared;
    return side == nLoadsSide && h.wrench[tHalfDesc::NW - 1].frame == fSub;
}(), "22 loads on the side's frames, then 7 on the subframe");

// The right side: every member of the left half, side block and plunger at the right one's.
constexpr tAxAlike alike = {
    nShared,
    3,
    {FMX(L), FMX(Side[0]), FMX(Plung[0])},
    {static_cast<int>(sizeof(tFLMXHalf)), static_cast<int>(sizeof(tMBSSide)),
     static_cast<int>(sizeof(tPlunger))},
    {FMX(R) - FMX(L), FMX(Side[1]) - FMX(Side[0]), FMX(Plung[1]) - FMX(Plung[0])},
};
// Left coordinates to right ones (the subframe's are its own; right entries unused).
constexpr auto qmap = [] {
    struct {
        int v[FourLinkModExtend_nQ];
    } m{};
    for (int i = 0; i < FourLinkModExtend_nQ; i++) m.v[i] = -1;
    const int left[][3] = {{FLMX_qWCL_t, FLMX_qWCR_t, 6},       {FLMX_qWishLowL, FLMX_qWishLowR, 6},
                           {FLMX_qWishUppL, FLMX_qWishUppR, 3}, {FLMX_qTrlArmL, FLMX_qTrlArmR, 6},
                           {FLMX_qStrRodL, FLMX_qStrRodR, 6},   {FLMX_qStbBarL, FLMX_qStbBarR, 1},
                           {FLMX_qStbLinkL, FLMX_qStbLinkR, 2}};
    for (const auto &r : left)
        for (int k = 0; k < r[2]; k++) m.v[r[0] + k] = r[1] + k;
    return m;
}();

// The elimination order: the groups one after the other (subframe with the stabilizer, left
// carrier, right carrier), each in ascending rows: its free body first, every body before the
// bodies below it.
constexpr auto order = [] {
    struct {
        int v[FourLinkModExtend_nQ];
    } o{};
    const int runs[][2] = {{0, 6},  {60, 6}, {6, 6},  {18, 6}, {30, 3}, {36, 6}, {48, 6},
                           {12, 6}, {24, 6}, {33, 3}, {42, 6}, {54, 6}};
    int n = 0;
    for (const auto &r : runs)
        for (int k = 0; k < r[1]; k++) o.v[n++] = r[0] + k;
    return o;
}();

// Both sides: the alike copy, the right side's loads on the subframe, the whole order.
constexpr tFullDesc bothSides()
{
    return ax_WithAlikeShared<tFullDesc>(halfDesc(), alike, qmap.v, order.v, nFramesHalf);
}

constexpr tFullDesc desc = ax_FinishExplicit(bothSides());

// The markers the kinematics writes: the left side's (with the subframe's and the vehicle's
// points of its bushings and force lines), then the right one's.
constexpr tAxMarker markersLeft[] = {
    {fWC, FMX(L.WC.Carrier2WishLow)},
    {fWC, FMX(L.WC.Carrier2TrlArm)},
    {fWC, FMX(L.WC.Carrier2StrRod)},
    {fWC, FMX(L.WC.Carrier2StLink)},
    {fWC, FMX(L.WC.Carrier2Spring)},
    {fWC, FMX(L.WC.Carrier2Damper)},
    {fWL, FMX(L.WishLow.Link2Carrier)},
    {fWL, FMX(L.WishLow.Link2Vhcl)},
    {fWL, FMX(L.WishLow2StLink)},
    {fWL, FMX(L.WishLow2Spring)},
    {fWL, FMX(L.WishLow2Damper)},
    {fWU, FMX(L.WishUpp.WishUpp2VhclF)},
    {fWU, FMX(L.WishUpp.WishUpp2VhclR)},
    {fWU, FMX(L.WishUpp.WishUpp2StLink)},
    {fTA, FMX(L.TrlArm.Link2Carrier)},
    {fTA, FMX(L.TrlArm.Link2Vhcl)},
    {fSR, FMX(L.StrRod.Link2Carrier)},
    {fSR, FMX(L.StrRod.Link2Vhcl)},
    {fLink, FMX(L.StbLink.StLink)},
    {fWheel, FMX(Side[0].Wheel2Plung)},
    {fSub, FMX(L.Sub2VhclF)},
    {fSub, FMX(L.Sub2VhclR)},
    {fSub, FMX(L.Sub2WishLow)},
    {fSub, FMX(L.Sub2WishUppF)},
    {fSub, FMX(L.Sub2WishUppR)},
    {fSub, FMX(L.Sub2TrlArm)},
    {fSub, FMX(L.Sub2StrRod)},
    {AX_Root, FMX(L.Vhcl2SubF)},
    {AX_Root, FMX(L.Vhcl2SubR)},
    {AX_Root, FMX(L.Vhcl2Spring)},
    {AX_Root, FMX(L.Vhcl2Damper)},
};
constexpr auto markerList = ax_WithAlikeMarkers(markersLeft, alike, nFramesHalf);
static_assert(2 * (sizeof markersLeft / sizeof markersLeft[0]) == 62, "62 points");

// ---- what the structure must be ----

// The cells of A by body blocks: a free body's own block holds its translation diagonal, its
// angles against its translations (but the angle about z against the vertical translation)
// and its angles among themselves; a body below it holds its rows against every body above
// it, whole, and its own lower triangle.
struct tBlock {
    int row, nRow, col, nCol; // rows and columns [row, row + nRow) x [col, col + nCol)
};
constexpr tBlock blocks[] = {
    // links with their carrier, own blocks
    {18, 6, 6, 6},   {18, 6, 18, 6},  {24, 6, 12, 6},  {24, 6, 24, 6},  {30, 3, 6, 6},
    {30, 3, 30, 3},  {33, 3, 12, 6},  {33, 3, 33, 3},  {36, 6, 6, 6},   {36, 6, 36, 6},
    {42, 6, 12, 6},  {42, 6, 42, 6},  {48, 6, 6, 6},   {48, 6, 48, 6},  {54, 6, 12, 6},
    {54, 6, 54, 6},
    // stabilizer halves and links on the subframe
    {60, 1, 0, 6},   {60, 1, 60, 1},  {61, 1, 0, 6},   {61, 1, 61, 1},  {62, 2, 0, 6},
    {62, 2, 60, 1},  {62, 2, 62, 2},  {64, 2, 0, 6},   {64, 2, 61, 1},  {64, 2, 64, 2},
};
constexpr bool patternAsListed()
{
    constexpr int N = FourLinkModExtend_nQ;
    bool want[N][N] = {};
    for (int t : {0, 6, 12}) {
        for (int k = 0; k < 3; k++) want[t + k][t + k] = true;
        for (int i = t + 3; i < t + 6; i++)
            for (int j = t; j <= i; j++) want[i][j] = true;
        want[t + 5][t + 2] = false;
    }
    for (const tBlock &b : blocks)
        for (int i = b.row; i < b.row + b.nRow; i++)
            for (int j = b.col; j < b.col + b.nCol && j <= i; j++) want[i][j] = true;
    for (int i = 0; i < N; i++)
        for (int j = 0; j <= i; j++)
            if (want[i][j] != desc.topo.P[i][j]) return false;
    return true;
}
static_assert(desc.topo.nCells == 489, "A has 489 cells on and below the diagonal");
static_assert(patternAsListed(), "the cells of A are the listed ones");
static_assert(ax_FactorPattern<desc>.nFill == 333 && ax_FactorPattern<desc>.nBelow == 756,
              "the elimination fills in 333 entries: 756 below the diagonal of the factor");
static_assert(desc.topo.maxChain <= FourLinkModExtend_MaxChain);

#undef LNK
#undef FMX

// The coordinate members of one side, in the order of the side's indices; angles by axis.
void sidePointers(tSuspFLMX *m, tFLMXHalf &h, int iWCt, int iWCr, int iWL, int iWU, int iTA,
                  int iSR, int iBar, int iLink)
{
    ax_SetCoords(m, iWCt, 3, h.WC.t, h.WC.v, h.WC.a);
    ax_SetAngles(m, iWCr, "xyz", h.WC.r_zxy, h.WC.rv_zxy, h.WC.ra_zxy);
    tFLMXLink *lk[3] = {&h.WishLow, &h.TrlArm, &h.StrRod};
    const int il[3] = {iWL, iTA, iSR};
    for (int k = 0; k < 3; k++) {
        ax_SetCoords(m, il[k], 3, lk[k]->t, lk[k]->v, lk[k]->a);
        ax_SetAngles(m, il[k] + 3, "xyz", lk[k]->r_zxy, lk[k]->rv_zxy, lk[k]->ra_zxy);
    }
    ax_SetAngles(m, iWU, "xyz", h.WishUpp.r_zxy, h.WishUpp.rv_zxy, h.WishUpp.ra_zxy);
    ax_SetCoord(m, iBar, &h.StbBar.r_y, &h.StbBar.rv_y, &h.StbBar.ra_y);
    ax_SetAngles(m, iLink, "xy", h.StbLink.r_yx, h.StbLink.rv_yx, h.StbLink.ra_yx);
}

// Every marker of a side refers to the rotation of its body.
void sideMarkers(tSuspFLMX *m, tFLMXHalf &h, tMBSSide &s)
{
    const double(*vhcl)[3] = m->VhclTr2Fr0;
    const double(*sub)[3] = m->Subfrm.Tr2Fr0;
    for (tMBSMarker *k : {&h.WC.Carrier2WishLow, &h.WC.Carrier2TrlArm, &h.WC.Carrier2StrRod,
                          &h.WC.Carrier2StLink, &h.WC.Carrier2Spring, &h.WC.Carrier2Damper})
        k->Tr2Fr0 = h.WC.Tr2Fr0;
    for (tFLMXLink *l : {&h.WishLow, &h.TrlArm, &h.StrRod}) {
        l->Link2Carrier.Tr2Fr0 = l->Tr2Fr0;
        l->Link2Vhcl.Tr2Fr0 = l->Tr2Fr0;
    }
    for (tMBSMarker *k : {&h.WishLow2StLink, &h.WishLow2Spring, &h.WishLow2Damper})
        k->Tr2Fr0 = h.WishLow.Tr2Fr0;
    for (tMBSMarker *k :
         {&h.WishUpp.WishUpp2VhclF, &h.WishUpp.WishUpp2VhclR, &h.WishUpp.WishUpp2StLink})
        k->Tr2Fr0 = h.WishUpp.Tr2Fr0;
    h.StbLink.StLink.Tr2Fr0 = h.StbLink.Tr2Fr0;
    for (tMBSMarker *k : {&h.Sub2VhclF, &h.Sub2VhclR, &h.Sub2WishLow, &h.Sub2WishUppF,
                          &h.Sub2WishUppR, &h.Sub2TrlArm, &h.Sub2StrRod})
        k->Tr2Fr0 = sub;
    for (tMBSMarker *k : {&h.Vhcl2SubF, &h.Vhcl2SubR, &h.Vhcl2Spring, &h.Vhcl2Damper})
        k->Tr2Fr0 = vhcl;
    s.Wheel2Plung.Tr2Fr0 = s.Tr2Fr0;
}

} // namespace

void FourLinkModExtend_SetPointers(tSuspFLMX *m)
{
    ax_SetIdentity(m->VhclTr2Fr0);
    ax_SetCoords(m, FLMX_qSubfrm_t, 3, m->Subfrm.t, m->Subfrm.v, m->Subfrm.a);
    ax_SetAngles(m, FLMX_qSubfrm_r, "xyz", m->Subfrm.r_zyx, m->Subfrm.rv_zyx, m->Subfrm.ra_zyx);
    sidePointers(m, m->L, FLMX_qWCL_t, FLMX_qWCL_r, FLMX_qWishLowL, FLMX_qWishUppL,
                 FLMX_qTrlArmL, FLMX_qStrRodL, FLMX_qStbBarL, FLMX_qStbLinkL);
    sidePointers(m, m->R, FLMX_qWCR_t, FLMX_qWCR_r, FLMX_qWishLowR, FLMX_qWishUppR,
                 FLMX_qTrlArmR, FLMX_qStrRodR, FLMX_qStbBarR, FLMX_qStbLinkR);
    sideMarkers(m, m->L, m->Side[0]);
    sideMarkers(m, m->R, m->Side[1]);
}

void Susp_FourLinkModExtend_MV_Kin_Calc(tSuspFLMX *m)
{
    ax_Kin<desc>(m, markerList.m, m->Work.F, m->Work.q, m->Work.qp);
}

void Susp_FourLinkModExtend_Energy(const tSuspFLMX *m, double (*bushEnergy)(const tBushing *), double e[3])
{
    ax_Energy<desc>(reinterpret_cast<const char *>(m), m->Work.F, bushEnergy, e, e + 1, e + 2);
}

void Susp_FourLinkModExtend_MV_Dyn_Calc(tSuspFLMX *m)
{
    ax_DynExplicit<desc>(m, m->Work.F);
}

void FourLinkModExtend_Integrate(tSuspFLMX *m, double dt)
{
    ax_StepExplicit<FourLinkModExtend_nQ>(m, dt);
}

int FourLinkModExtend_AccelFinite(const tSuspFLMX *m)
{
    return ax_AccelFinite<FourLinkModExtend_nQ>(m);
}

void Susp_FourLinkModExtend_Log_AnB(const char *title, const tSuspFLMX *m)
{
    ax_LogAnB<FourLinkModExtend_nQ>(m, title);
}

void Susp_FourLinkModExtend_MV_Fr1_Tr2Fr0_Calc() {}

bool FourLinkModExtend_Cell(int i, int j)
{
    return i >= 0 && j >= 0 && i < FourLinkModExtend_nQ && j < FourLinkModExtend_nQ &&
           desc.topo.P[i][j];
}

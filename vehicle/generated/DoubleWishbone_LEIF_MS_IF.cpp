// The double-wishbone axle's equations over its model record: the description of the shared
// rack and one wheel side for the axle kernel (MV_Kernel.h), the other side its alike group; the
// pointer tables in the coordinate order, the model check and the entry points of the
// linear-implicit Euler step. Sub-step thread; nothing here allocates.
#include "vehicle/generated/DoubleWishbone_LEIF_MS_IF.h"

#include "vehicle/generated/MV_AxleSides.h"
#include "vehicle/generated/MV_KernelAxle.h"

#include <cmath>
#include <cstddef>
#include <cstdio>

namespace {

#define DWB(member) static_cast<int>(offsetof(tSuspDW, member))

// Frames of the rack and the left side; the right side's follow as their alike group.
enum {
    fRack = 0,
    fWCtx, fWCty, fWCtz, fWCrz, fWCrx, fWC, // carrier: translations, then angles z, x, y
    fWheel,                                 // wheel on the carrier, static toe and camber
    fWLrz, fWLry, fWLrx, fWL,               // lower wishbone: angles at its ball joint, reference
    fWUrz, fWUry, fWUrx, fWU,               // upper wishbone
    fRodRz, fRodRx, fRod,                   // tie rod
    fBar,                                   // stabilizer half
    fLinkRy, fLinkRx, fLink,                // stabilizer link
    nFramesHalf
};
static_assert(1 + 2 * (nFramesHalf - 1) == DoubleWishbone_nFrames);

using tHalfDesc = tAxDesc<DoubleWishbone_nQ, nFramesHalf, 7, 16, 6>;
using tFullDesc = tAxDesc<DoubleWishbone_nQ, DoubleWishbone_nFrames, 14, 32, 12>;

constexpr tHalfDesc halfDesc()
{
    tHalfDesc d{};
    auto fr = [&](int f, int parent, int joint, int iq, int pos) -> tAxFrame & {
        return ax_SetFrame(d, f, parent, joint, iq, pos);
    };
    tAxFrame &rack = fr(fRack, AX_Root, AX_Driven, AX_None, DWB(StrRack.Vhcl2StrRack));
    rack.t = DWB(StrRack.t_y);
    rack.v = DWB(StrRack.v_y);
    rack.a = DWB(StrRack.a_y);
    rack.Tr2Fr0 = DWB(StrRack.Tr2Fr0);
    ax_FreeBody(d, fWCtx, AX_Root, DW_qWCL_t, DW_qWCL_r, DWB(L.WC.Vhcl2Carrier), DWB(L.WC.Tr2Fr0));
    ax_Wheel<tMBSSide>(d, fWheel, fWC, DWB(L.WC.Carrier2Wheel), DWB(L.WC.StaticToe),
                       DWB(L.WC.StaticCamber), DWB(Side[0]));
    ax_JointBody(d, fWLrz, fWC, "zyx", DW_qWishLowL, DWB(L.WC.Carrier2WishLow),
                 DWB(L.WishLow.Tr2Fr0), DWB(L.WishLow.WishLow2Carrier));
    ax_JointBody(d, fWUrz, fWC, "zyx", DW_qWishUppL, DWB(L.WC.Carrier2WishUpp),
                 DWB(L.WishUpp.Tr2Fr0), DWB(L.WishUpp.Wishbn2Carrier));
    ax_JointBody(d, fRodRz, fWC, "zx", DW_qStrRodL, DWB(L.WC.Carrier2StrRod), DWB(L.StrRod.Tr2Fr0),
                 DWB(L.StrRod.StrRod2Carrier));
    fr(fBar, AX_Root, AX_RotY, DW_qStbBarL, DWB(L.StbBar.Vhcl2StabiBar)).Tr2Fr0 =
        DWB(L.StbBar.Tr2Fr0);
    ax_JointBody(d, fLinkRy, fBar, "yx", DW_qStbLinkL, DWB(L.StbBar.StBar2StLink),
                 DWB(L.StbLink.Tr2Fr0), DWB(L.StbLink.StLink2StBar));

    // Bodies, their centres of mass at their references; the wheel's spin inertia is left out,
    // the stabilizer half gives its Jyy only.
    d.body[0] = {fWheel, DWB(Side[0].Wheel), true, AX_Jxx | AX_Jzz};
    d.body[1] = {fWC, DWB(L.WC.Bdy), true, AX_Jall};
    d.body[2] = {fWL, DWB(L.WishLow.Bdy), true, AX_Jall};
    d.body[3] = {fWU, DWB(L.WishUpp.Bdy), true, AX_Jall};
    d.body[4] = {fRod, DWB(L.StrRod.Bdy), true, AX_Jall};
    d.body[5] = {fLink, DWB(L.StbLink.Bdy), true, AX_Jall};
    d.body[6] = {fBar, DWB(L.StbBar.Bdy), false, AX_Jyy};

    // Loads: the tire's at the wheel centre (its vertical force only through the plunger), the
    // plunger's at the rim, both slots of spring and damper at their lower points (the empty
    // one adds nothing), both slots of the link bushing (+ on the carrier or lower wishbone, -
    // on the link, in the bushing's axes on the link), the body bushings (- on the body that
    // carries them, their axes; the vehicle and the rack carry no coordinate), the stabilizer
    // torque.
    int n = 0;
    auto wr = [&](int f, int marker, double sign) -> tAxWrench & {
        return ax_AddWrench(d, n, f, marker, sign);
    };
    ax_TireLoads<tMBSSide>(d, n, fWheel, DWB(Side[0]), DWB(Plung[0].Frc), 3);
    ax_ElementSlots(d, n, fWC, DWB(L.WC.Carrier2Spring), DWB(L.Spring.Frc2WC), fWL,
                    DWB(L.WishLow.WishLow2Spring), DWB(L.Spring.Frc2WishLow));
    ax_ElementSlots(d, n, fWC, DWB(L.WC.Carrier2Damper), DWB(L.Damper.Frc2WC), fWL,
                    DWB(L.WishLow.WishLow2Damper), DWB(L.Damper.Frc2WishLow));
    const int linkAxes = DWB(L.BushStLink.TrFrBush2Bdy);
    ax_LinkBushSlots(d, n, fLink, DWB(L.StbLink.StLink2Carrier), linkAxes, fWC,
                     DWB(L.WC.Carrier2StLink), DWB(L.StLinkBush2WC), fWL,
                     DWB(L.WishLow.WishLow2StLink), DWB(L.StLinkBush2WishLow));
    auto bushLoad = [&](int f, int marker, int bush) { ax_BushLoad(d, n, f, marker, -1, bush, f); };
    bushLoad(fWL, DWB(L.WishLow.WishLow2VhclF), DWB(L.BushWishLowF));
    bushLoad(fWL, DWB(L.WishLow.WishLow2VhclR), DWB(L.BushWishLowR));
    bushLoad(fWU, DWB(L.WishUpp.Wishbn2VhclF), DWB(L.BushWishUppF));
    bushLoad(fWU, DWB(L.WishUpp.Wishbn2VhclR), DWB(L.BushWishUppR));
    bushLoad(fRod, DWB(L.StrRod.StrRod2StrRack), DWB(L.BushStrRod));
    tAxWrench &stabi = wr(fBar, AX_None, 1);
    stabi.trqY = DWB(Trq_y);
    stabi.antisym = true;

    // Bushings: the frame that carries the axes first; the link's ends on the carrier or, by
    // the switch, on the lower wishbone.
    d.bush[0] = {fWL, DWB(L.WishLow.WishLow2VhclF), AX_Root, DWB(L.Vhcl2WishLowF),
                 DWB(L.BushWishLowF)};
    d.bush[1] = {fWL, DWB(L.WishLow.WishLow2VhclR), AX_Root, DWB(L.Vhcl2WishLowR),
                 DWB(L.BushWishLowR)};
    d.bush[2] = {fWU, DWB(L.WishUpp.Wishbn2VhclF), AX_Root, DWB(L.Vhcl2WishUppF),
                 DWB(L.BushWishUppF)};
    d.bush[3] = {fWU, DWB(L.WishUpp.Wishbn2VhclR), AX_Root, DWB(L.Vhcl2WishUppR),
                 DWB(L.BushWishUppR)};
    d.bush[4] = {fRod, DWB(L.StrRod.StrRod2StrRack), fRack, DWB(L.StrRack2StrRod),
                 DWB(L.BushStrRod)};
    d.bush[5] = {fLink, DWB(L.StbLink.StLink2Carrier), fWC, DWB(L.WC.Carrier2StLink),
                 DWB(L.BushStLink), fWL, DWB(L.WishLow.WishLow2StLink), DWB(StLinkBushFrcOnWC)};
    d.divideLast = true;
    return d;
}

// The right side: every member of the left half, side block and plunger at the right one's.
constexpr tAxAlike alike = {
    1,
    3,
    {DWB(L), DWB(Side[0]), DWB(Plung[0])},
    {static_cast<int>(sizeof(tDWHalf)), static_cast<int>(sizeof(tMBSSide)),
     static_cast<int>(sizeof(tPlunger))},
    {DWB(R) - DWB(L), DWB(Side[1]) - DWB(Side[0]), DWB(Plung[1]) - DWB(Plung[0])},
};
// Left coordinates to right ones (right entries unused).
constexpr int qmap[DoubleWishbone_nQ] = {
    3,  4,  5,  -1, -1, -1, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30,
    31, 32, 33, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
// The elimination order of one side: the tie rod, the upper wishbone, the lower wishbone with
// the stabilizer link and half, then the carrier, translations before angles, whose block every
// leaf couples into.
constexpr int orderLeft[DoubleWishbone_nQ / 2] = {12, 13, 9, 10, 11, 6, 7, 8, 14,
                                                 15, 16, 0, 1, 2, 17, 18, 19};

constexpr tFullDesc desc = ax_Finish(ax_WithAlike<tFullDesc>(halfDesc(), alike, qmap, orderLeft));

// The markers the kinematics writes, left side (with its frames) and then the right one.
constexpr tAxMarker markersLeft[] = {
    {fWC, DWB(L.WC.Carrier2StLink)},        {fWC, DWB(L.WC.Carrier2Spring)},
    {fWC, DWB(L.WC.Carrier2Damper)},        {fWL, DWB(L.WishLow.WishLow2VhclF)},
    {fWL, DWB(L.WishLow.WishLow2VhclR)},    {fWL, DWB(L.WishLow.WishLow2StLink)},
    {fWL, DWB(L.WishLow.WishLow2Spring)},   {fWL, DWB(L.WishLow.WishLow2Damper)},
    {fWU, DWB(L.WishUpp.Wishbn2VhclF)},     {fWU, DWB(L.WishUpp.Wishbn2VhclR)},
    {fRod, DWB(L.StrRod.StrRod2StrRack)},   {fLink, DWB(L.StbLink.StLink2Carrier)},
    {fWheel, DWB(Side[0].Wheel2Plung)},     {fRack, DWB(L.StrRack2StrRod)},
    {AX_Root, DWB(L.Vhcl2WishLowF)},        {AX_Root, DWB(L.Vhcl2WishLowR)},
    {AX_Root, DWB(L.Vhcl2WishUppF)},        {AX_Root, DWB(L.Vhcl2WishUppR)},
    {AX_Root, DWB(L.Vhcl2Spring)},          {AX_Root, DWB(L.Vhcl2Damper)},
};
constexpr int nMarkersHalf = sizeof markersLeft / sizeof markersLeft[0];
static_assert(nMarkersHalf == 20, "14 moving and 6 vehicle markers per side");
constexpr auto markerList = ax_WithAlikeMarkers(markersLeft, alike, nFramesHalf);

// ---- what the structure must be ----

// The cells of A, K and D of the left half: per row, its columns on and below the diagonal.
struct tRowCells {
    int row, n, col[17];
};
constexpr tRowCells leftCells[] = {
    {0, 1, {0}},
    {1, 2, {0, 1}},
    {2, 3, {0, 1, 2}},
    {6, 4, {0, 1, 2, 6}},
    {7, 5, {0, 1, 2, 6, 7}},
    {8, 6, {0, 1, 2, 6, 7, 8}},
    {9, 4, {0, 1, 2, 9}},
    {10, 5, {0, 1, 2, 9, 10}},
    {11, 6, {0, 1, 2, 9, 10, 11}},
    {12, 4, {0, 1, 2, 12}},
    {13, 5, {0, 1, 2, 12, 13}},
    {14, 7, {0, 1, 2, 6, 7, 8, 14}},
    {15, 8, {0, 1, 2, 6, 7, 8, 14, 15}},
    {16, 9, {0, 1, 2, 6, 7, 8, 14, 15, 16}},
    {17, 15, {0, 1, 2, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
    {18, 16, {0, 1, 2, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}},
    {19, 17, {0, 1, 2, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
};
// The pattern derived from the chains and bushings is exactly these cells and their mirror.
constexpr bool patternAsListed()
{
    bool want[DoubleWishbone_nQ][DoubleWishbone_nQ] = {};
    for (const tRowCells &r : leftCells)
        for (int c = 0; c < r.n; c++) {
            want[r.row][r.col[c]] = true;
            want[qmap[r.row]][qmap[r.col[c]]] = true;
        }
    for (int i = 0; i < DoubleWishbone_nQ; i++)
        for (int j = 0; j <= i; j++)
            if (want[i][j] != desc.topo.P[i][j]) return false;
    return true;
}
static_assert(desc.topo.nCells == 234, "A, K and D have 234 cells on and below the diagonal");
static_assert(patternAsListed(), "the cells of A, K and D are the listed ones");
static_assert(desc.topo.noFillIn, "the elimination order fills no cell in");
static_assert(desc.topo.maxChain <= DoubleWishbone_MaxChain);
constexpr bool orderAsListed()
{
    const int right[17] = {26, 27, 23, 24, 25, 20, 21, 22, 28, 29, 30, 3, 4, 5, 31, 32, 33};
    for (int k = 0; k < 17; k++)
        if (desc.order[k] != orderLeft[k] || desc.order[17 + k] != right[k]) return false;
    // Each side ends with its carrier's angle y, the one coordinate without a later neighbour.
    return desc.order[16] == 19 && desc.order[33] == 33;
}
static_assert(orderAsListed(), "eliminated: 12, 13; 9 to 11; 6 to 8; 14 to 16; 0 to 2, 17 to 19");

#undef DWB

// Every marker of a side refers to the rotation of its body.
void sideMarkers(tSuspDW *m, tDWHalf &h, tMBSSide &s)
{
    const double(*vhcl)[3] = m->VhclTr2Fr0;
    ax_DWBodyMarkers(h);
    h.WishLow.WishLow2VhclF.Tr2Fr0 = h.WishLow.Tr2Fr0;
    h.WishLow.WishLow2VhclR.Tr2Fr0 = h.WishLow.Tr2Fr0;
    for (tMBSMarker *mk : {&h.Vhcl2WishLowF, &h.Vhcl2WishLowR, &h.Vhcl2WishUppF,
                           &h.Vhcl2WishUppR, &h.Vhcl2Spring, &h.Vhcl2Damper})
        mk->Tr2Fr0 = vhcl;
    h.StrRack2StrRod.Tr2Fr0 = m->StrRack.Tr2Fr0;
    s.Wheel2Plung.Tr2Fr0 = s.Tr2Fr0;
}

} // namespace

void DoubleWishbone_SetPointers(tSuspDW *m)
{
    ax_SetIdentity(m->VhclTr2Fr0);
    ax_DWSidePointers(m, m->L, DW_qWCL_t, DW_qWishLowL, DW_qWishUppL, DW_qStrRodL, DW_qStbLinkL,
                      DW_qStbBarL, DW_qWCL_r);
    ax_DWSidePointers(m, m->R, DW_qWCR_t, DW_qWishLowR, DW_qWishUppR, DW_qStrRodR, DW_qStbLinkR,
                      DW_qStbBarR, DW_qWCR_r);
    sideMarkers(m, m->L, m->Side[0]);
    sideMarkers(m, m->R, m->Side[1]);
}

namespace {

// The body a coordinate belongs to, for the model check's message.
const char *coordBody(int i)
{
    static const char *const name[DoubleWishbone_nQ] = {
        "CarrierL",   "CarrierL",   "CarrierL",   "CarrierR",   "CarrierR",   "CarrierR",
        "WishLowL",   "WishLowL",   "WishLowL",   "WishUppL",   "WishUppL",   "WishUppL",
        "SteerRodL",  "SteerRodL",  "StabiLinkL", "StabiLinkL", "StabiBarL", "CarrierL",
        "CarrierL",   "CarrierL",   "WishLowR",   "WishLowR",   "WishLowR",   "WishUppR",
        "WishUppR",   "WishUppR",   "SteerRodR",  "SteerRodR",  "StabiLinkR", "StabiLinkR",
        "StabiBarR", "CarrierR",   "CarrierR",   "CarrierR"};
    return name[i];
}

} // namespace

int DoubleWishbone_CheckModel(tSuspDW *m, char *msg, int size)
{
    if (size > 0) msg[0] = '\0';
    if (ax_CheckLinkBushEnd(m->StLinkBushFrcOnWC, msg, size) < 0) return -1;
    // A zero pivot of the mass matrix is a body that neither its own mass and inertia nor those
    // further out back.
    return ax_CheckMasses<desc>(m, m->Work.JF, coordBody, msg, size);
}

void Susp_DoubleWishbone_LEIF_MS_Kin_Calc(tSuspDW *m)
{
    ax_HoldRack(m);
    ax_Kin<desc>(m, markerList.m, m->Work.F, m->Work.q, m->Work.qp);
}

void Susp_DoubleWishbone_Energy(const tSuspDW *m, double (*bushEnergy)(const tBushing *), double e[3])
{
    ax_Energy<desc>(reinterpret_cast<const char *>(m), m->Work.F, bushEnergy, e, e + 1, e + 2);
}

void Susp_DoubleWishbone_LEIF_MS_Dyn_Calc(tSuspDW *m, double dt, double dano)
{
    ax_Dyn<desc>(m, m->Work.F, m->Work.qp, dt, dano);
}

int Susp_DoubleWishbone_LEIF_MS_Jacobi_Calc(tSuspDW *m)
{
    ax_HoldRack(m);
    ax_Jacobi<desc>(m, m->Work.JF, m->Work.JFm, m->Work.JFp);
    return 0;
}

void DoubleWishbone_Solve(tSuspDW *m)
{
    ax_SolveRecord<desc>(m);
}

int DoubleWishbone_AccelFinite(const tSuspDW *m)
{
    return ax_AccelFinite<DoubleWishbone_nQ>(m);
}

void Susp_DoubleWishbone_LEIF_Log_AnB(const char *label, const tSuspDW *m)
{
    ax_LogAnB<DoubleWishbone_nQ>(m, label);
}

void Susp_DoubleWishbone_LEIF_MS_Fr1_Tr2Fr0_Calc() {}
void Susp_DoubleWishbone_MV_Kin_Calc(tSuspDW *) {}
void Susp_DoubleWishbone_MV_Dyn_Calc(tSuspDW *) {}
void Susp_DoubleWishbone_MV_Fr1_Tr2Fr0_Calc() {}
void Susp_DoubleWishbone_Log_AnB() {}

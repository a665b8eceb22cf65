// The four-link axle's equations over its model record: the description of one wheel side for
// the axle kernel (MV_Kernel.h), the other side its alike group, the trailing arms' pivot
// springs; the pointer tables in the coordinate order, the model check and the entry points of
// the linear-implicit Euler step. Sub-step thread; nothing here allocates.
#include "vehicle/generated/FourLink_LEIF_MS_IF.h"

#include "vehicle/generated/MV_AxleSides.h"
#include "vehicle/generated/MV_KernelAxle.h"

#include <cmath>
#include <cstddef>
#include <cstdio>

namespace {

#define FLB(member) static_cast<int>(offsetof(tSuspFourLink, member))

// Frames of the left side; the right side's follow as their alike group.
enum {
    fWCtx, fWCty, fWCtz, fWCrz, fWCrx, fWC, // carrier: translations, then angles z, x, y
    fWheel,                                 // wheel on the carrier, static toe and camber
    fWLrz, fWLrx, fWLry, fWL,               // lower wishbone: angles at its ball joint, reference
    fWUrz, fWUrx, fWUry, fWU,               // upper wishbone
    fTArz, fTA,                             // trailing arm: pivot about the carrier's z
    fRodRz, fRodRx, fRodRy, fRod,           // toe link
    fBar,                                   // stabilizer half
    fLinkRy, fLinkRx, fLink,                // stabilizer link
    nFramesHalf
};
static_assert(2 * nFramesHalf == FourLink_nFrames);

using tHalfDesc = tAxDesc<FourLink_nQ, nFramesHalf, 8, 15, 5>;
using tFullDesc = tAxDesc<FourLink_nQ, FourLink_nFrames, 16, 30, 10>;
using tJSDesc = tAxDescJS<tFullDesc, 2>;

constexpr tHalfDesc halfDesc()
{
    tHalfDesc d{};
    auto fr = [&](int f, int parent, int joint, int iq, int pos) -> tAxFrame & {
        return ax_SetFrame(d, f, parent, joint, iq, pos);
    };
    ax_FreeBody(d, fWCtx, AX_Root, FL_qWCL_t, FL_qWCL_r, FLB(L.WC.Vhcl2Carrier), FLB(L.WC.Tr2Fr0));
    ax_Wheel<tMBSSide>(d, fWheel, fWC, FLB(L.WC.Carrier2Wheel), FLB(L.WC.StaticToe),
                       FLB(L.WC.StaticCamber), FLB(Side[0]));
    // The links' angles are relative to the carrier, the lower wishbone's too: it turns with
    // the carrier like the others.
    fr(fWLrz, fWC, AX_RotZ, FL_qWishLowL, FLB(L.WC.Carrier2WishLow)).t0 = FLB(L.WC.t_WishLow);
    fr(fWLrx, fWLrz, AX_RotX, FL_qWishLowL + 1, AX_None);
    fr(fWLry, fWLrx, AX_RotY, FL_qWishLowL + 2, AX_None).Tr2Fr0 = FLB(L.WishLow.Tr2Fr0);
    fr(fWL, fWLry, AX_Fixed, AX_None, FLB(L.WishLow.WishLow2Carrier)).posSign = -1;
    fr(fWUrz, fWC, AX_RotZ, FL_qWishUppL, FLB(L.WC.Carrier2WishUpp)).t0 = FLB(L.WC.t_WishUpp);
    fr(fWUrx, fWUrz, AX_RotX, FL_qWishUppL + 1, AX_None);
    fr(fWUry, fWUrx, AX_RotY, FL_qWishUppL + 2, AX_None).Tr2Fr0 = FLB(L.WishUpp.Tr2Fr0);
    fr(fWU, fWUry, AX_Fixed, AX_None, FLB(L.WishUpp.Link2Carrier)).posSign = -1;
    fr(fTArz, fWC, AX_RotZ, FL_qTrlArmL, FLB(L.WC.Carrier2TrlArm)).Tr2Fr0 = FLB(L.TrlArm.Tr2Fr0);
    fr(fTA, fTArz, AX_Fixed, AX_None, FLB(L.TrlArm.TrlArm2Carrier)).posSign = -1;
    ax_JointBody(d, fRodRz, fWC, "zxy", FL_qStrRodL, FLB(L.WC.Carrier2StrRod), FLB(L.StrRod.Tr2Fr0),
                 FLB(L.StrRod.Link2Carrier));
    fr(fBar, AX_Root, AX_RotY, FL_qStbBarL, FLB(L.StbBar.Vhcl2StabiBar)).Tr2Fr0 =
        FLB(L.StbBar.Tr2Fr0);
    ax_JointBody(d, fLinkRy, fBar, "yx", FL_qStbLinkL, FLB(L.StbBar.StBar2StLink),
                 FLB(L.StbLink.Tr2Fr0), FLB(L.StbLink.StLink2StBar));

    // Bodies, their centres of mass at their references; the wheel's spin inertia is left out,
    // the stabilizer half gives its Jyy only.
    d.body[0] = {fWheel, FLB(Side[0].Wheel), true, AX_Jxx | AX_Jzz};
    d.body[1] = {fWC, FLB(L.WC.Bdy), true, AX_Jall};
    d.body[2] = {fWL, FLB(L.WishLow.Bdy), true, AX_Jall};
    d.body[3] = {fWU, FLB(L.WishUpp.Bdy), true, AX_Jall};
    d.body[4] = {fTA, FLB(L.TrlArm.Bdy), true, AX_Jall};
    d.body[5] = {fRod, FLB(L.StrRod.Bdy), true, AX_Jall};
    d.body[6] = {fLink, FLB(L.StbLink.Bdy), true, AX_Jall};
    d.body[7] = {fBar, FLB(L.StbBar.Bdy), false, AX_Jyy};

    // Loads: the tire's at the wheel centre (its vertical force only through the plunger), the
    // plunger's at the rim, both slots of spring and damper at their lower points (the empty
    // one adds nothing), both slots of the link bushing (+ on the carrier or lower wishbone, -
    // on the link, in the bushing's axes on the link), the four vehicle bushings (- on the link
    // that carries them, in its axes), the stabilizer torque.
    int n = 0;
    auto wr = [&](int f, int marker, double sign) -> tAxWrench & {
        return ax_AddWrench(d, n, f, marker, sign);
    };
    ax_TireLoads<tMBSSide>(d, n, fWheel, FLB(Side[0]), FLB(Plung[0].Frc), 3);
    ax_ElementSlots(d, n, fWC, FLB(L.WC.Carrier2Spring), FLB(L.Spring.Frc2WC), fWL,
                    FLB(L.WishLow.WishLow2Spring), FLB(L.Spring.Frc2WishLow));
    ax_ElementSlots(d, n, fWC, FLB(L.WC.Carrier2Damper), FLB(L.Damper.Frc2WC), fWL,
                    FLB(L.WishLow.WishLow2Damper), FLB(L.Damper.Frc2WishLow));
    const int linkAxes = FLB(L.StbLink.Bush.TrFrBush2Bdy);
    ax_LinkBushSlots(d, n, fLink, FLB(L.StbLink.StLink), linkAxes, fWC, FLB(L.WC.Carrier2StLink),
                     FLB(L.StLinkBush2WC), fWL, FLB(L.WishLow.WishLow2StLink),
                     FLB(L.StLinkBush2WishLow));
    auto bushLoad = [&](int f, int marker, int bush) { ax_BushLoad(d, n, f, marker, -1, bush, f); };
    bushLoad(fWL, FLB(L.WishLow.WishLow2Vhcl), FLB(L.WishLow.Bush2Vhcl));
    bushLoad(fWU, FLB(L.WishUpp.Link2Vhcl), FLB(L.WishUpp.Bush2Vhcl));
    bushLoad(fTA, FLB(L.TrlArm.TrlArm2Vhcl), FLB(L.TrlArm.Bush2Vhcl));
    bushLoad(fRod, FLB(L.StrRod.Link2Vhcl), FLB(L.StrRod.Bush2Vhcl));
    tAxWrench &stabi = wr(fBar, AX_None, 1);
    stabi.trqY = FLB(Trq_y);
    stabi.antisym = true;

    // Bushings: the frame that carries the axes first; the link's lower end on the carrier or,
    // by the switch, on the lower wishbone.
    d.bush[0] = {fWL, FLB(L.WishLow.WishLow2Vhcl), AX_Root, FLB(L.Vhcl2WishLow),
                 FLB(L.WishLow.Bush2Vhcl)};
    d.bush[1] = {fWU, FLB(L.WishUpp.Link2Vhcl), AX_Root, FLB(L.Vhcl2WishUpp),
                 FLB(L.WishUpp.Bush2Vhcl)};
    d.bush[2] = {fTA, FLB(L.TrlArm.TrlArm2Vhcl), AX_Root, FLB(L.Vhcl2TrlArm),
                 FLB(L.TrlArm.Bush2Vhcl)};
    d.bush[3] = {fRod, FLB(L.StrRod.Link2Vhcl), AX_Root, FLB(L.Vhcl2StrRod),
                 FLB(L.StrRod.Bush2Vhcl)};
    d.bush[4] = {fLink, FLB(L.StbLink.StLink), fWC, FLB(L.WC.Carrier2StLink),
                 FLB(L.StbLink.Bush), fWL, FLB(L.WishLow.WishLow2StLink), FLB(StLinkBushFrcOnWC)};
    d.divideLast = true;
    return d;
}

// The right side: every member of the left half, side block and plunger at the right one's.
constexpr tAxAlike alike = {
    0,
    3,
    {FLB(L), FLB(Side[0]), FLB(Plung[0])},
    {static_cast<int>(sizeof(tFLHalf)), static_cast<int>(sizeof(tMBSSide)),
     static_cast<int>(sizeof(tPlunger))},
    {FLB(R) - FLB(L), FLB(Side[1]) - FLB(Side[0]), FLB(Plung[1]) - FLB(Plung[0])},
};
// Left coordinates to right ones (right entries unused).
constexpr int qmap[FourLink_nQ] = {
    3,  4,  5,  -1, -1, -1, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34,
    35, 36, 37, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
constexpr int orderLeft[FourLink_nQ / 2] = {12, 9, 10, 11, 13, 14, 15, 6, 7, 8,
                                            16, 17, 18, 0, 1, 2, 19, 20, 21};
// The elimination order: the trailing arms, the upper wishbones and toe links, the lower
// wishbones with their stabilizer links and halves, then the carriers, translations before
// angles, whose blocks every leaf of a side couples into.
constexpr int order[FourLink_nQ] = {12, 28, 9,  10, 11, 13, 14, 15, 25, 26, 27, 29, 30,
                                    31, 6,  7,  8,  16, 17, 18, 22, 23, 24, 32, 33, 34,
                                    0,  1,  2,  19, 20, 21, 3,  4,  5,  35, 36, 37};

constexpr int frameR(int f)
{
    return ax_AlikeFrame(alike, nFramesHalf, f);
}

constexpr tJSDesc fullDesc()
{
    tJSDesc d{};
    static_cast<tFullDesc &>(d) = ax_WithAlike<tFullDesc>(halfDesc(), alike, qmap, orderLeft);
    for (int k = 0; k < FourLink_nQ; k++) d.order[k] = order[k];
    // Carrier to trailing arm: its angle about z; the torque in arm axes.
    const tAxJointSpring armL = {fWC, fTA, FLB(L.TrlArm.Trq2WC), -1, {FLB(L.TrlArm.cT), 0, 0},
                                 {FLB(L.TrlArm.kT), 0, 0}};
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

constexpr tJSDesc desc = fullDesc();

// The markers the kinematics writes, left side (with its frames) and then the right one.
constexpr tAxMarker markersLeft[] = {
    {fWC, FLB(L.WC.Carrier2StLink)},      {fWC, FLB(L.WC.Carrier2Spring)},
    {fWC, FLB(L.WC.Carrier2Damper)},      {fWL, FLB(L.WishLow.WishLow2Vhcl)},
    {fWL, FLB(L.WishLow.WishLow2StLink)}, {fWL, FLB(L.WishLow.WishLow2Spring)},
    {fWL, FLB(L.WishLow.WishLow2Damper)}, {fWU, FLB(L.WishUpp.Link2Vhcl)},
    {fTA, FLB(L.TrlArm.TrlArm2Vhcl)},     {fRod, FLB(L.StrRod.Link2Vhcl)},
    {fLink, FLB(L.StbLink.StLink)},       {fWheel, FLB(Side[0].Wheel2Plung)},
    {AX_Root, FLB(L.Vhcl2WishLow)},       {AX_Root, FLB(L.Vhcl2WishUpp)},
    {AX_Root, FLB(L.Vhcl2TrlArm)},        {AX_Root, FLB(L.Vhcl2StrRod)},
    {AX_Root, FLB(L.Vhcl2Spring)},        {AX_Root, FLB(L.Vhcl2Damper)},
};
constexpr int nMarkersHalf = sizeof markersLeft / sizeof markersLeft[0];
static_assert(nMarkersHalf == 18, "12 moving and 6 vehicle markers per side");
constexpr auto markerList = ax_WithAlikeMarkers(markersLeft, alike, nFramesHalf);

// ---- what the structure must be ----

// The cells of A, K and D of the left half: rows first..last hold the carrier translations and
// the columns from..row, the stabilizer's rows the lower wishbone's columns too.
struct tRowRule {
    int first, last, from;
    bool wishLow;
};
constexpr tRowRule leftRows[] = {
    {0, 2, 0, false},   {6, 8, 6, false},   {9, 11, 9, false},  {12, 12, 12, false},
    {13, 15, 13, false}, {16, 18, 16, true}, {19, 21, 6, false},
};
// The pattern derived from the chains and bushings is exactly these cells and their twins, and
// the Jacobian's lies inside it.
constexpr bool patternAsListed()
{
    bool want[FourLink_nQ][FourLink_nQ] = {};
    auto mark = [&](int i, int j) {
        want[i][j] = true;
        want[qmap[i]][qmap[j]] = true;
    };
    for (const tRowRule &r : leftRows)
        for (int i = r.first; i <= r.last; i++) {
            for (int j = 0; j < 3 && j <= i; j++) mark(i, j);
            for (int j = r.from; j <= i; j++) mark(i, j);
            if (r.wishLow)
                for (int j = 6; j <= 8; j++) mark(i, j);
        }
    for (int i = 0; i < FourLink_nQ; i++)
        for (int j = 0; j <= i; j++)
            if (want[i][j] != desc.topo.P[i][j]) return false;
    return true;
}
static_assert(desc.topo.nCells == 266, "A, K and D have 266 cells on and below the diagonal");
static_assert(patternAsListed(), "the cells of A, K and D are the listed ones");
static_assert(desc.topo.noFillIn, "the elimination order fills no cell in");
static_assert(desc.topo.maxChain <= FourLink_MaxChain);
static_assert(desc.jsOk && desc.nJacCells == 266, "the Jacobian covers the pattern of A");
constexpr bool orderEndsSides()
{
    // Each side ends with its carrier's angle y, the one coordinate without a later neighbour.
    return desc.order[31] == 21 && desc.order[37] == 37;
}
static_assert(orderEndsSides(), "each side's elimination ends with 21 and 37");

#undef FLB

// Every marker of a side refers to the rotation of its body.
void sideMarkers(tSuspFourLink *m, tFLHalf &h, tMBSSide &s)
{
    const double(*vhcl)[3] = m->VhclTr2Fr0;
    ax_FLBodyMarkers(h);
    for (tMBSMarker *mk : {&h.Vhcl2WishLow, &h.Vhcl2WishUpp, &h.Vhcl2TrlArm, &h.Vhcl2StrRod,
                           &h.Vhcl2Spring, &h.Vhcl2Damper})
        mk->Tr2Fr0 = vhcl;
    s.Wheel2Plung.Tr2Fr0 = s.Tr2Fr0;
}

} // namespace

void FourLink_SetPointers(tSuspFourLink *m)
{
    ax_SetIdentity(m->VhclTr2Fr0);
    ax_FLSidePointers(m, m->L, FL_qWCL_t, FL_qWishLowL, true);
    ax_FLSidePointers(m, m->R, FL_qWCR_t, FL_qWishLowR, true);
    sideMarkers(m, m->L, m->Side[0]);
    sideMarkers(m, m->R, m->Side[1]);
}

namespace {

// The body a coordinate belongs to, for the model check's message.
const char *coordBody(int i)
{
    static const char *const nameL[16] = {
        "WishLowL",  "WishLowL",   "WishLowL",   "WishUppL", "WishUppL", "WishUppL",
        "TrailArmL", "SteerRodL",  "SteerRodL",  "SteerRodL", "StabiLinkL", "StabiLinkL",
        "StabiBarL", "CarrierL",   "CarrierL",   "CarrierL"};
    static const char *const nameR[16] = {
        "WishLowR",  "WishLowR",   "WishLowR",   "WishUppR", "WishUppR", "WishUppR",
        "TrailArmR", "SteerRodR",  "SteerRodR",  "SteerRodR", "StabiLinkR", "StabiLinkR",
        "StabiBarR", "CarrierR",   "CarrierR",   "CarrierR"};
    if (i < 3) return "CarrierL";
    if (i < 6) return "CarrierR";
    return i < 22 ? nameL[i - 6] : nameR[i - 22];
}

} // namespace

int FourLink_CheckModel(tSuspFourLink *m, char *msg, int size)
{
    if (size > 0) msg[0] = '\0';
    // A zero pivot of the mass matrix is a body that neither its own mass and inertia nor those
    // further out back: its side's accelerations would all be NaN.
    return ax_CheckMasses<desc>(m, m->Work.JF, coordBody, msg, size);
}

void Susp_FourLink_LEIF_MS_Kin_Calc(tSuspFourLink *m)
{
    ax_Kin<desc>(m, markerList.m, m->Work.F, m->Work.q, m->Work.qp);
}

void Susp_FourLink_Energy(const tSuspFourLink *m, double (*bushEnergy)(const tBushing *), double e[3])
{
    ax_Energy<desc>(reinterpret_cast<const char *>(m), m->Work.F, bushEnergy, e, e + 1, e + 2);
}

void Susp_FourLink_LEIF_MS_Dyn_Calc(tSuspFourLink *m, double dt, double dano)
{
    ax_Dyn<desc>(m, m->Work.F, m->Work.qp, dt, dano);
}

int Susp_FourLink_LEIF_MS_Jacobi_Calc(tSuspFourLink *m)
{
    return ax_JacobiExact<desc>(m, m->Work.JF);
}

void FourLink_Solve(tSuspFourLink *m)
{
    ax_SolveRecord<desc>(m);
}

int FourLink_AccelFinite(const tSuspFourLink *m)
{
    return ax_AccelFinite<FourLink_nQ>(m);
}

void Susp_FourLink_LEIF_Log_AnB(const char *label, const tSuspFourLink *m)
{
    ax_LogAnB<FourLink_nQ>(m, label);
}

void Susp_FourLink_LEIF_MS_Fr1_Tr2Fr0_Calc() {}
void Susp_FourLink_MV_Kin_Calc(tSuspFourLink *) {}
void Susp_FourLink_MV_Dyn_Calc(tSuspFourLink *) {}
void Susp_FourLink_MV_Fr1_Tr2Fr0_Calc() {}
void Susp_FourLink_Log_AnB() {}

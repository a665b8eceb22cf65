// The equations of the twist-beam axle with bushed trailing arms over its model record: the
// description of the free torsion beam and one side (the arm free against the beam in three
// translations along the beam's axes and three angles, carrier, wheel) for the axle kernel
// (MV_Kernel.h), the other side its alike group, the bushings arm to vehicle and arm to beam and
// the toe springs; the pointer tables, the model check and the entry points. The kernel's
// velocities are the exact derivatives of the positions, the beam's turning acting on the arm
// translation included, and its mass matrix the symmetric one of those velocities, so that the
// undamped axle keeps its energy. Sub-step thread; nothing here allocates.
#include "vehicle/generated/TwistBeamExtend_LEIF_MS_IF.h"

#include "vehicle/generated/MV_KernelAxle.h"

#include <cstddef>

namespace {

#define TBX(member) static_cast<int>(offsetof(tSuspTwistBeamExtend, member))

// Frames of the beam and the left side; the right side's follow as their alike group.
enum {
    fBeamTx = 0, fBeamTy, fBeamTz, fBeamRz, fBeamRx, fBeam, // beam: translations, angles z, x, y
    fArmTx, fArmTy, fArmTz,                                // arm: joint point along the beam axes
    fArmRz, fArmRy, fArmRx, fArm,                          // its angles at that point, its reference
    fWCRz, fWC,                                            // carrier: toe joint, its reference
    fWheel,                                                // wheel, static toe and camber
    nFramesHalf
};
constexpr int firstSide = fArmTx;
static_assert(firstSide + 2 * (nFramesHalf - firstSide) == TwistBeamExtend_nFrames);

using tHalfDesc = tAxDesc<TwistBeamExtend_nQ, nFramesHalf, 4, 8, 2>;
using tFullDesc = tAxDesc<TwistBeamExtend_nQ, TwistBeamExtend_nFrames, 7, 14, 4>;
using tJSDesc = tAxDescJS<tFullDesc, 4>;

// The bushing's force (axle frame) acting times sign on frame f at marker, and its torque
// where withTorque.
template <class Desc>
constexpr void bushLoad(Desc &d, int &n, int f, int marker, double sign, int bush, bool withTorque)
{
    tAxWrench &w = ax_AddWrench(d, n, f, marker, sign);
    w.frc = bush + static_cast<int>(offsetof(tBushing, Frc_0));
    if (withTorque) w.trq = bush + static_cast<int>(offsetof(tBushing, Trq_0));
}

constexpr tHalfDesc halfDesc()
{
    tHalfDesc d{};
    auto fr = [&](int f, int parent, int joint, int iq, int pos) -> tAxFrame & {
        return ax_SetFrame(d, f, parent, joint, iq, pos);
    };
    ax_FreeBody(d, fBeamTx, AX_Root, TbX_qBeam_t, TbX_qBeam_r, TBX(Vhcl2TorsBeam),
                TBX(TorsBeam.Tr2Fr0));
    // The arm translation slides the joint point along the beam's axes.
    ax_Joints(d, fArmTx, fBeam, "XYZ", TbX_qArmL_t, TBX(TorsBeam.TrsBeam2TrlArm[0]));
    ax_JointBody(d, fArmRz, fArmTz, "zyx", TbX_qArmL, AX_None, TBX(L.TrlArm.Tr2Fr0),
                 TBX(L.TrlArm.TrlArm2TrsBeam));
    fr(fWCRz, fArm, AX_RotZ, TbX_qWCL, TBX(L.TrlArm.TrlArm2Carrier));
    tAxFrame &wc = fr(fWC, fWCRz, AX_Fixed, AX_None, TBX(L.WC.Carrier2TrlArm));
    wc.posSign = -1;
    wc.Tr2Fr0 = TBX(L.WC.Tr2Fr0);
    ax_Wheel<tTwbSide>(d, fWheel, fWC, TBX(L.WC.Carrier2Wheel), TBX(Side[0].ToeAngle),
                       TBX(Side[0].CamberAngle), TBX(Side[0]));

    // Bodies, their centres of mass at their references; the wheel's spin inertia is left out.
    d.body[0] = {fBeam, TBX(TorsBeam.Bdy), true, AX_Jall};
    d.body[1] = {fArm, TBX(L.TrlArm.Bdy), true, AX_Jall};
    d.body[2] = {fWC, TBX(L.WC.Bdy), true, AX_Jall};
    d.body[3] = {fWheel, TBX(Side[0].Wheel), true, AX_Jxx | AX_Jzz};

    // Loads: the tire's at the wheel centre, the plunger's at the rim, spring and damper on the
    // carrier; each bushing's force acts - on the arm and + on its other end (the vehicle takes
    // nothing here, the beam its share), the body bushing's torque alike; the beam bushing's
    // torque is a joint spring across the arm's angles (below). The beam's shares of both
    // sides belong to the shared frames, so both are listed here.
    int n = 0;
    auto wr = [&](int f, int marker, double sign) -> tAxWrench & {
        return ax_AddWrench(d, n, f, marker, sign);
    };
    ax_TireLoads<tTwbSide>(d, n, fWheel, TBX(Side[0]), TBX(Plung[0].Frc), 7);
    wr(fWC, TBX(L.WC.Carrier2Spring), 1).frc = TBX(L.Lines.SpringFrc2Carrier);
    wr(fWC, TBX(L.WC.Carrier2Damper), 1).frc = TBX(L.Lines.DampFrc2Carrier);
    bushLoad(d, n, fArm, TBX(L.TrlArm.TrlArm2Vhcl), -1, TBX(L.TrlArm.Bush2Vhcl), true);
    bushLoad(d, n, fArm, TBX(L.TrlArm.TrlArmBush2TorsBeam), -1, TBX(L.TrlArm.Bush2TorsBeam), false);
    bushLoad(d, n, fBeam, TBX(L.TorsBeam2TrlArm), 1, TBX(L.TrlArm.Bush2TorsBeam), false);
    bushLoad(d, n, fBeam, TBX(R.TorsBeam2TrlArm), 1, TBX(R.TrlArm.Bush2TorsBeam), false);

    // The bushings: the arm carries the axes of both.
    d.bush[0] = {fArm, TBX(L.TrlArm.TrlArm2Vhcl), AX_Root, TBX(L.Vhcl2TrlArm),
                 TBX(L.TrlArm.Bush2Vhcl)};
    d.bush[1] = {fArm, TBX(L.TrlArm.TrlArmBush2TorsBeam), fBeam, TBX(L.TorsBeam2TrlArm),
                 TBX(L.TrlArm.Bush2TorsBeam)};
    return d;
}

// The right side: every member of the left half, side block, plunger and beam joint at the
// right one's.
constexpr tAxAlike alike = {
    firstSide,
    4,
    {TBX(L), TBX(Side[0]), TBX(Plung[0]), TBX(TorsBeam.TrsBeam2TrlArm[0])},
    {static_cast<int>(sizeof(tTbxHalf)), static_cast<int>(sizeof(tTwbSide)),
     static_cast<int>(sizeof(tPlunger)), static_cast<int>(3 * sizeof(double))},
    {TBX(R) - TBX(L), TBX(Side[1]) - TBX(Side[0]), TBX(Plung[1]) - TBX(Plung[0]),
     TBX(TorsBeam.TrsBeam2TrlArm[1]) - TBX(TorsBeam.TrsBeam2TrlArm[0])},
};
// Left coordinates to right ones (the beam's unused).
constexpr int qmap[TwistBeamExtend_nQ] = {-1, -1, -1, 6,  7,  8,  -1, -1, -1, -1,
                                          -1, -1, 16, 17, 18, 19, -1, -1, -1, -1};
constexpr int orderHalf[TwistBeamExtend_nQ / 2] = {3, 4, 5, 12, 13, 14, 15, 0, 1, 2};
// Eliminated: the left arm and carrier, the right ones, then the beam, whose block every side
// couples into.
constexpr int order[TwistBeamExtend_nQ] = {3, 4, 5, 12, 13, 14, 15, 6, 7, 8,
                                           16, 17, 18, 19, 0, 1, 2, 9, 10, 11};

constexpr int frameR(int f)
{
    return ax_AlikeFrame(alike, nFramesHalf, f);
}

constexpr tJSDesc fullDesc()
{
    tJSDesc d{};
    static_cast<tFullDesc &>(d) = ax_WithAlike<tFullDesc>(halfDesc(), alike, qmap, orderHalf);
    for (int k = 0; k < TwistBeamExtend_nQ; k++) d.order[k] = order[k];
    // The last pivot has no later neighbour: its acceleration is divided out.
    d.divideLast = true;
    // Arm to carrier: the toe angle. Beam to arm: the beam bushing's torsion across the arm's
    // angles z, y, x, its torque in arm axes, so that the step takes its stiffness implicitly
    // as it takes the translations' (explicitly the 1 ms step grows on a stiff torsion).
    constexpr int dbl = static_cast<int>(sizeof(double));
    const int bcT = TBX(L.TrlArm.Bush2TorsBeam) + static_cast<int>(offsetof(tBushing, cT));
    const int bkT = TBX(L.TrlArm.Bush2TorsBeam) + static_cast<int>(offsetof(tBushing, kT));
    const tAxJointSpring toeL = {fArm,   fWC, TBX(L.WC.Trq2TrailArm), -1, {TBX(L.WC.cT), 0, 0},
                                 {TBX(L.WC.kT), 0, 0}};
    const tAxJointSpring beamL = {fArmTz,
                                  fArm,
                                  TBX(L.TrlArm.Trq2TorsBeam),
                                  -1,
                                  {bcT + 2 * dbl, bcT + dbl, bcT},
                                  {bkT + 2 * dbl, bkT + dbl, bkT}};
    int k = 0;
    for (const tAxJointSpring &js : {toeL, beamL}) d.jspring[k++] = js;
    for (const tAxJointSpring &js : {toeL, beamL}) {
        tAxJointSpring x = js;
        x.f1 = frameR(x.f1);
        x.f2 = frameR(x.f2);
        x.trq = ax_MoveOff(alike, x.trq);
        for (int a = 0; a < AX_MaxJointQ; a++) {
            x.cT[a] = ax_MoveOff(alike, x.cT[a]);
            x.kT[a] = ax_MoveOff(alike, x.kT[a]);
        }
        d.jspring[k++] = x;
    }
    return ax_FinishJS(d);
}

constexpr tJSDesc desc = fullDesc();

// The markers the kinematics writes, left side and then the right one.
constexpr tAxMarker markersLeft[] = {
    {fArm, TBX(L.TrlArm.TrlArm2Vhcl)},   {fArm, TBX(L.TrlArm.TrlArmBush2TorsBeam)},
    {fBeam, TBX(L.TorsBeam2TrlArm)},     {fWC, TBX(L.WC.Carrier2Spring)},
    {fWC, TBX(L.WC.Carrier2Damper)},     {fWheel, TBX(Side[0].Wheel2Plung)},
    {AX_Root, TBX(L.Vhcl2TrlArm)},       {AX_Root, TBX(L.Lines.Vhcl2Spring)},
    {AX_Root, TBX(L.Lines.Vhcl2Damper)},
};
constexpr auto markerList = ax_WithAlikeMarkers(markersLeft, alike, nFramesHalf);

// ---- what the structure must be ----

// Cells on and below the diagonal, per row (1-based as in the comments): A's, the mass
// couplings of every chain, with left (4..6, 13..16) and right (7..9, 17..20) apart; K's and
// D's, the bushings' coordinate sets, the same but for the carrier rows, which hold their toe
// spring's diagonal alone.
constexpr bool cellInA(int i, int j)
{
    const auto in = [](int x, int lo, int hi) { return x >= lo && x <= hi; };
    ++i;
    ++j;
    if (j > i) return false;
    if (i <= 6 || in(i, 10, 12)) return true;
    if (in(i, 7, 9)) return j <= 3 || j >= 7;
    if (in(i, 13, 16)) return j <= 6 || j >= 10;
    return j <= 3 || in(j, 7, 12) || j >= 17;
}
constexpr bool cellsAsListed()
{
    int unwritten = 0;
    for (int i = 0; i < TwistBeamExtend_nQ; i++)
        for (int j = 0; j <= i; j++) {
            const bool a = cellInA(i, j);
            const bool carrier = i == TbX_qWCL || i == TbX_qWCR;
            const bool k = carrier ? i == j : a;
            if (a != desc.topo.P[i][j] || k != desc.PJ[i][j]) return false;
            unwritten += !a;
        }
    return unwritten == 49;
}
static_assert(desc.topo.nCells == 161, "A has 161 cells on and below the diagonal");
static_assert(desc.nJacCells == 137, "K and D have 137 cells on and below the diagonal");
static_assert(cellsAsListed(), "the cells of A, K and D are the listed ones, 49 lower ones unwritten");
static_assert(desc.topo.noFillIn, "the elimination order fills no cell in");
static_assert(desc.topo.maxChain <= TwistBeamExtend_MaxChain);
static_assert(desc.jsOk, "the toe springs span rotations and lie in A's pattern");
static_assert(desc.nRel[0] == 1 && desc.rel[0][0] == TbX_qWCL && desc.relAxis[0][0] == 2 &&
                  desc.nRel[2] == 1 && desc.rel[2][0] == TbX_qWCR && desc.relAxis[2][0] == 2,
              "the toe springs span the carriers' angles about z");
static_assert(desc.nRel[1] == 3 && desc.rel[1][0] == TbX_qArmL && desc.relAxis[1][0] == 2 &&
                  desc.relAxis[1][1] == 1 && desc.relAxis[1][2] == 0 && desc.nRel[3] == 3 &&
                  desc.rel[3][0] == TbX_qArmR,
              "the beam bushings' torsion spans the arms' angles z, y, x");

#undef TBX

// The coordinate members of one side, in the order of the side's indices.
void sidePointers(tSuspTwistBeamExtend *m, tTbxHalf &h, int iT, int iArm, int iWC)
{
    ax_SetCoords(m, iT, 3, h.TrlArm.t, h.TrlArm.v, h.TrlArm.a);
    ax_SetAngles(m, iArm, "zyx", h.TrlArm.r_zyx, h.TrlArm.rv_zyx, h.TrlArm.ra_zyx);
    ax_SetCoord(m, iWC, &h.WC.r_z, &h.WC.rv_z, &h.WC.ra_z);
}

void sideMarkers(tSuspTwistBeamExtend *m, tTbxHalf &h, tTwbSide &s)
{
    const double(*vhcl)[3] = m->VhclTr2Fr0;
    h.TrlArm.TrlArm2Vhcl.Tr2Fr0 = h.TrlArm.Tr2Fr0;
    h.TrlArm.TrlArmBush2TorsBeam.Tr2Fr0 = h.TrlArm.Tr2Fr0;
    h.TorsBeam2TrlArm.Tr2Fr0 = m->TorsBeam.Tr2Fr0;
    h.WC.Carrier2Spring.Tr2Fr0 = h.WC.Tr2Fr0;
    h.WC.Carrier2Damper.Tr2Fr0 = h.WC.Tr2Fr0;
    h.Vhcl2TrlArm.Tr2Fr0 = vhcl;
    h.Lines.Vhcl2Spring.Tr2Fr0 = vhcl;
    h.Lines.Vhcl2Damper.Tr2Fr0 = vhcl;
    s.Wheel2Plung.Tr2Fr0 = s.Tr2Fr0;
}

// The body a coordinate belongs to, for the model check's message.
const char *coordBody(int i)
{
    static const char *const name[TwistBeamExtend_nQ] = {
        "TorsBeam",  "TorsBeam",  "TorsBeam",  "TrailArmL", "TrailArmL", "TrailArmL", "TrailArmR",
        "TrailArmR", "TrailArmR", "TorsBeam",  "TorsBeam",  "TorsBeam",  "TrailArmL", "TrailArmL",
        "TrailArmL", "CarrierL",  "TrailArmR", "TrailArmR", "TrailArmR", "CarrierR"};
    return name[i];
}

} // namespace

void TwistBeamExtend_SetPointers(tSuspTwistBeamExtend *m)
{
    ax_SetIdentity(m->VhclTr2Fr0);
    tTwbTorsBeam &b = m->TorsBeam;
    ax_SetCoords(m, TbX_qBeam_t, 3, b.t, b.v, b.a);
    ax_SetAngles(m, TbX_qBeam_r, "zxy", b.r_zxy, b.rv_zxy, b.ra_zxy);
    sidePointers(m, m->L, TbX_qArmL_t, TbX_qArmL, TbX_qWCL);
    sidePointers(m, m->R, TbX_qArmR_t, TbX_qArmR, TbX_qWCR);
    sideMarkers(m, m->L, m->Side[0]);
    sideMarkers(m, m->R, m->Side[1]);
}

int TwistBeamExtend_CheckModel(tSuspTwistBeamExtend *m, char *msg, int size)
{
    if (size > 0) msg[0] = '\0';
    // A zero pivot of the mass matrix is a body that neither its own mass and inertia nor those
    // further out back.
    return ax_CheckMasses<desc>(m, m->Work.JF, coordBody, msg, size);
}

void Susp_TwistBeamExtend_LEIF_MS_Kin_Calc(tSuspTwistBeamExtend *m)
{
    ax_Kin<desc>(m, markerList.m, m->Work.F, m->Work.q, m->Work.qp);
}

void Susp_TwistBeamExtend_Energy(const tSuspTwistBeamExtend *m, double (*bushEnergy)(const tBushing *), double e[3])
{
    ax_Energy<desc>(reinterpret_cast<const char *>(m), m->Work.F, bushEnergy, e, e + 1, e + 2);
}

void Susp_TwistBeamExtend_LEIF_MS_Dyn_Calc(tSuspTwistBeamExtend *m, double dt, double dano)
{
    ax_Dyn<desc>(m, m->Work.F, m->Work.qp, dt, dano);
}

int Susp_TwistBeamExtend_LEIF_MS_Jacobi_Calc(tSuspTwistBeamExtend *m)
{
    return ax_JacobiExact<desc>(m, m->Work.JF);
}

int TwistBeamExtend_AccelFinite(const tSuspTwistBeamExtend *m)
{
    return ax_AccelFinite<TwistBeamExtend_nQ>(m);
}

void Susp_TwistBeamExtend_LEIF_Log_AnB(const char *title, const tSuspTwistBeamExtend *m)
{
    ax_LogAnB<TwistBeamExtend_nQ>(m, title);
}

void Susp_TwistBeamExtend_LEIF_MS_Fr1_Tr2Fr0_Calc() {}

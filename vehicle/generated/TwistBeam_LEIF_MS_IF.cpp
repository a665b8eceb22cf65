// The twist-beam axle's equations over its model record: the description of the free torsion
// beam and one side (trailing arm, carrier, wheel) for the axle kernel (MV_Kernel.h), the other
// side its alike group, the joint springs across the arm and toe joints; the pointer tables, the
// model check and the entry points. Sub-step thread; nothing here allocates.
#include "vehicle/generated/TwistBeam_LEIF_MS_IF.h"

#include "vehicle/generated/MV_KernelAxle.h"

#include <cmath>
#include <cstddef>
#include <cstdio>

namespace {

#define TWB(member) static_cast<int>(offsetof(tSuspTwistBeam, member))

// Frames of the beam and the left side; the right side's follow as their alike group.
enum {
    fBeamTx = 0, fBeamTy, fBeamTz, fBeamRz, fBeamRx, fBeam, // beam: translations, angles z, x, y
    fArmRz, fArmRy, fArmRx, fArm,                          // arm: angles at the beam joint, its reference
    fWCRz, fWC,                                            // carrier: toe joint, its reference
    fWheel,                                                // wheel, static toe and camber
    nFramesHalf
};
constexpr int firstSide = fArmRz;
static_assert(firstSide + 2 * (nFramesHalf - firstSide) == TwistBeam_nFrames);

using tHalfDesc = tAxDesc<TwistBeam_nQ, nFramesHalf, 4, 5, 1>;
using tFullDesc = tAxDesc<TwistBeam_nQ, TwistBeam_nFrames, 7, 10, 2>;
using tJSDesc = tAxDescJS<tFullDesc, 4>;

constexpr tHalfDesc halfDesc()
{
    tHalfDesc d{};
    auto fr = [&](int f, int parent, int joint, int iq, int pos) -> tAxFrame & {
        return ax_SetFrame(d, f, parent, joint, iq, pos);
    };
    ax_FreeBody(d, fBeamTx, AX_Root, TwB_qBeam_t, TwB_qBeam_r, TWB(Vhcl2TorsBeam),
                TWB(TorsBeam.Tr2Fr0));
    ax_JointBody(d, fArmRz, fBeam, "zyx", TwB_qArmL, TWB(TorsBeam.TrsBeam2TrlArm[0]),
                 TWB(L.TrlArm.Tr2Fr0), TWB(L.TrlArm.TrlArm2TrsBeam));
    fr(fWCRz, fArm, AX_RotZ, TwB_qWCL, TWB(L.TrlArm.TrlArm2Carrier));
    tAxFrame &wc = fr(fWC, fWCRz, AX_Fixed, AX_None, TWB(L.WC.Carrier2TrlArm));
    wc.posSign = -1;
    wc.Tr2Fr0 = TWB(L.WC.Tr2Fr0);
    ax_Wheel<tTwbSide>(d, fWheel, fWC, TWB(L.WC.Carrier2Wheel), TWB(Side[0].ToeAngle),
                       TWB(Side[0].CamberAngle), TWB(Side[0]));

    // Bodies, their centres of mass at their references; the wheel's spin inertia is left out.
    d.body[0] = {fBeam, TWB(TorsBeam.Bdy), true, AX_Jall};
    d.body[1] = {fArm, TWB(L.TrlArm.Bdy), true, AX_Jall};
    d.body[2] = {fWC, TWB(L.WC.Bdy), true, AX_Jall};
    d.body[3] = {fWheel, TWB(Side[0].Wheel), true, AX_Jxx | AX_Jzz};

    // Loads: the tire's at the wheel centre, the plunger's at the rim, spring and damper on the
    // carrier, the vehicle bushing on the arm (its force and torque act - on the arm).
    int n = 0;
    auto wr = [&](int f, int marker, double sign) -> tAxWrench & {
        return ax_AddWrench(d, n, f, marker, sign);
    };
    ax_TireLoads<tTwbSide>(d, n, fWheel, TWB(Side[0]), TWB(Plung[0].Frc), 7);
    wr(fWC, TWB(L.WC.Carrier2Spring), 1).frc = TWB(L.Lines.SpringFrc2Carrier);
    wr(fWC, TWB(L.WC.Carrier2Damper), 1).frc = TWB(L.Lines.DampFrc2Carrier);
    tAxWrench &bush = wr(fArm, TWB(L.TrlArm.TrlArm2Vhcl), -1);
    bush.frc = TWB(L.TrlArm.Bush2Vhcl) + static_cast<int>(offsetof(tBushing, Frc_0));
    bush.trq = TWB(L.TrlArm.Bush2Vhcl) + static_cast<int>(offsetof(tBushing, Trq_0));

    // The bushing: the arm carries its axes.
    d.bush[0] = {fArm, TWB(L.TrlArm.TrlArm2Vhcl), AX_Root, TWB(L.Vhcl2TrlArm),
                 TWB(L.TrlArm.Bush2Vhcl)};
    return d;
}

// The right side: every member of the left half, side block, plunger and beam joint at the
// right one's.
constexpr tAxAlike alike = {
    firstSide,
    4,
    {TWB(L), TWB(Side[0]), TWB(Plung[0]), TWB(TorsBeam.TrsBeam2TrlArm[0])},
    {static_cast<int>(sizeof(tTwbHalf)), static_cast<int>(sizeof(tTwbSide)),
     static_cast<int>(sizeof(tPlunger)), static_cast<int>(3 * sizeof(double))},
    {TWB(R) - TWB(L), TWB(Side[1]) - TWB(Side[0]), TWB(Plung[1]) - TWB(Plung[0]),
     TWB(TorsBeam.TrsBeam2TrlArm[1]) - TWB(TorsBeam.TrsBeam2TrlArm[0])},
};
// Left coordinates to right ones (the beam's unused).
constexpr int qmap[TwistBeam_nQ] = {-1, -1, -1, -1, -1, -1, 10, 11, 12, 13, -1, -1, -1, -1};
constexpr int orderHalf[TwistBeam_nQ / 2] = {9, 6, 7, 8, 0, 1, 2};
// Eliminated: the carriers and arms of both sides, then the beam, whose block every leaf
// couples into.
constexpr int order[TwistBeam_nQ] = {9, 6, 7, 8, 13, 10, 11, 12, 0, 1, 2, 3, 4, 5};

constexpr int frameR(int f)
{
    return ax_AlikeFrame(alike, nFramesHalf, f);
}

constexpr tJSDesc fullDesc()
{
    tJSDesc d{};
    static_cast<tFullDesc &>(d) = ax_WithAlike<tFullDesc>(halfDesc(), alike, qmap, orderHalf);
    for (int k = 0; k < TwistBeam_nQ; k++) d.order[k] = order[k];
    constexpr int dbl = static_cast<int>(sizeof(double));
    // Beam to arm: angles z, y, x; the torque in arm axes. Arm to carrier: the toe angle.
    const tAxJointSpring armL = {fBeam,
                                 fArm,
                                 TWB(L.TrlArm.Trq2TorsBeam),
                                 -1,
                                 {TWB(L.TrlArm.cT) + 2 * dbl, TWB(L.TrlArm.cT) + dbl, TWB(L.TrlArm.cT)},
                                 {TWB(L.TrlArm.kT) + 2 * dbl, TWB(L.TrlArm.kT) + dbl, TWB(L.TrlArm.kT)}};
    const tAxJointSpring toeL = {fArm,   fWC, TWB(L.WC.Trq2TrailArm), -1, {TWB(L.WC.cT), 0, 0},
                                 {TWB(L.WC.kT), 0, 0}};
    int k = 0;
    for (const tAxJointSpring &js : {armL, toeL}) d.jspring[k++] = js;
    for (const tAxJointSpring &js : {armL, toeL}) {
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
    {fArm, TWB(L.TrlArm.TrlArm2Vhcl)},   {fWC, TWB(L.WC.Carrier2Spring)},
    {fWC, TWB(L.WC.Carrier2Damper)},     {fWheel, TWB(Side[0].Wheel2Plung)},
    {AX_Root, TWB(L.Vhcl2TrlArm)},       {AX_Root, TWB(L.Lines.Vhcl2Spring)},
    {AX_Root, TWB(L.Lines.Vhcl2Damper)},
};
constexpr auto markerList = ax_WithAlikeMarkers(markersLeft, alike, nFramesHalf);

// ---- what the structure must be ----

// Cells on and below the diagonal, per row: A's (mass couplings of every chain) and those of K
// and D (the bushings' and joint springs' coordinate sets).
constexpr bool cellsAsListed()
{
    for (int i = 0; i < TwistBeam_nQ; i++)
        for (int j = 0; j <= i; j++) {
            const bool left = i <= 9, right = i >= 10;
            const bool a = (left && j <= i) || (right && (j <= 5 || j >= 10));
            bool k = false;
            if (i <= 8) k = true;
            if (i == 9) k = j == 9;
            if (i >= 10 && i <= 12) k = j <= 5 || (j >= 10 && j <= i);
            if (i == 13) k = j == 13;
            if (a != desc.topo.P[i][j] || k != desc.PJ[i][j]) return false;
        }
    return true;
}
static_assert(desc.topo.nCells == 89, "A has 89 cells on and below the diagonal");
static_assert(desc.nJacCells == 71, "K and D have 71 cells on and below the diagonal");
static_assert(cellsAsListed(), "the cells of A, K and D are the listed ones");
static_assert(desc.topo.noFillIn, "the elimination order fills no cell in");
static_assert(desc.topo.maxChain <= TwistBeam_MaxChain);
static_assert(desc.jsOk, "the joint springs span rotations and lie in A's pattern");
static_assert(desc.nRel[0] == 3 && desc.rel[0][0] == 6 && desc.relAxis[0][0] == 2 &&
                  desc.relAxis[0][1] == 1 && desc.relAxis[0][2] == 0,
              "the left arm's joint spring spans its angles z, y, x");
static_assert(desc.nRel[3] == 1 && desc.rel[3][0] == 13 && desc.relAxis[3][0] == 2,
              "the right toe joint spans the right carrier's angle about z");

#undef TWB

// The coordinate members of one side, in the order of the side's indices.
void sidePointers(tSuspTwistBeam *m, tTwbHalf &h, int iArm, int iWC)
{
    ax_SetAngles(m, iArm, "zyx", h.TrlArm.r_zyx, h.TrlArm.rv_zyx, h.TrlArm.ra_zyx);
    ax_SetCoord(m, iWC, &h.WC.r_z, &h.WC.rv_z, &h.WC.ra_z);
}

void sideMarkers(tSuspTwistBeam *m, tTwbHalf &h, tTwbSide &s)
{
    const double(*vhcl)[3] = m->VhclTr2Fr0;
    h.TrlArm.TrlArm2Vhcl.Tr2Fr0 = h.TrlArm.Tr2Fr0;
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
    static const char *const name[TwistBeam_nQ] = {
        "TorsBeam",  "TorsBeam",  "TorsBeam",  "TorsBeam",  "TorsBeam",  "TorsBeam",  "TrailArmL",
        "TrailArmL", "TrailArmL", "CarrierL",  "TrailArmR", "TrailArmR", "TrailArmR", "CarrierR"};
    return name[i];
}

} // namespace

void TwistBeam_SetPointers(tSuspTwistBeam *m)
{
    ax_SetIdentity(m->VhclTr2Fr0);
    tTwbTorsBeam &b = m->TorsBeam;
    ax_SetCoords(m, TwB_qBeam_t, 3, b.t, b.v, b.a);
    ax_SetAngles(m, TwB_qBeam_r, "zxy", b.r_zxy, b.rv_zxy, b.ra_zxy);
    sidePointers(m, m->L, TwB_qArmL, TwB_qWCL);
    sidePointers(m, m->R, TwB_qArmR, TwB_qWCR);
    sideMarkers(m, m->L, m->Side[0]);
    sideMarkers(m, m->R, m->Side[1]);
}

int TwistBeam_CheckModel(tSuspTwistBeam *m, char *msg, int size)
{
    if (size > 0) msg[0] = '\0';
    // A zero pivot of the mass matrix is a body that neither its own mass and inertia nor those
    // further out back.
    return ax_CheckMasses<desc>(m, m->Work.JF, coordBody, msg, size);
}

void Susp_TwistBeam_LEIF_MS_Kin_Calc(tSuspTwistBeam *m)
{
    ax_Kin<desc>(m, markerList.m, m->Work.F, m->Work.q, m->Work.qp);
}

void Susp_TwistBeam_Energy(const tSuspTwistBeam *m, double (*bushEnergy)(const tBushing *), double e[3])
{
    ax_Energy<desc>(reinterpret_cast<const char *>(m), m->Work.F, bushEnergy, e, e + 1, e + 2);
}

void Susp_TwistBeam_LEIF_MS_Dyn_Calc(tSuspTwistBeam *m, double dt, double dano)
{
    ax_Dyn<desc>(m, m->Work.F, m->Work.qp, dt, dano);
}

int Susp_TwistBeam_LEIF_MS_Jacobi_Calc(tSuspTwistBeam *m)
{
    return ax_JacobiExact<desc>(m, m->Work.JF);
}

int TwistBeam_AccelFinite(const tSuspTwistBeam *m)
{
    return ax_AccelFinite<TwistBeam_nQ>(m);
}

void Susp_TwistBeam_LEIF_Log_AnB(const char *title, const tSuspTwistBeam *m)
{
    ax_LogAnB<TwistBeam_nQ>(m, title);
}

void Susp_TwistBeam_MV_Kin_Calc(tSuspTwistBeam *) {}
void Susp_TwistBeam_MV_Dyn_Calc(tSuspTwistBeam *) {}
void Susp_TwistBeam_MV_Fr1_Tr2Fr0_Calc() {}
void Susp_TwistBeam_LEIF_MS_Fr1_Tr2Fr0_Calc() {}
void Susp_TwistBeam_Log_AnB() {}
void Susp_TwistBeamExtend_MV_Kin_Calc(void *) {}
void Susp_TwistBeamExtend_MV_Dyn_Calc(void *) {}
void Susp_TwistBeamExtend_MV_Fr1_Tr2Fr0_Calc() {}
void Susp_TwistBeamExtend_Log_AnB() {}

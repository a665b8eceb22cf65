// The McPherson axle's equations over its model record: the description of the shared rack
// and one strut side for the axle kernel (MV_Kernel.h), the other side its alike group; the
// pointer tables in the coordinate order, the model check and the entry points of the
// linear-implicit Euler step. Sub-step thread; nothing here allocates.
#include "vehicle/generated/McPherson_LEIF_MS_IF.h"

#include "vehicle/generated/MV_AxleSides.h"
#include "vehicle/generated/MV_KernelAxle.h"

#include <cmath>
#include <cstddef>
#include <cstdio>

namespace {

#define MCP(member) static_cast<int>(offsetof(tSuspMBS, member))

// Frames of the rack and the left side; the right side's follow as their alike group.
enum {
    fRack = 0,
    fWCtx, fWCty, fWCtz, fWCrz, fWCrx, fWC, // carrier: translations, then angles z, x, y
    fWheel,                                 // wheel on the carrier, static toe and camber
    fDamp,                                  // damper sliding along the strut axis
    fWshbRz, fWshbRy, fWshbRx, fWshb,       // wishbone: angles at the ball joint, its reference
    fRodRz, fRodRx, fRod,                   // steering rod
    fBar,                                   // stabilizer half
    fLinkRy, fLinkRx, fLink,                // stabilizer link
    nFramesHalf
};
static_assert(1 + 2 * (nFramesHalf - 1) == McPherson_nFrames);

using tHalfDesc = tAxDesc<McPherson_nQ, nFramesHalf, 7, 15, 5>;
using tFullDesc = tAxDesc<McPherson_nQ, McPherson_nFrames, 14, 30, 10>;

constexpr tHalfDesc halfDesc()
{
    tHalfDesc d{};
    auto fr = [&](int f, int parent, int joint, int iq, int pos) -> tAxFrame & {
        return ax_SetFrame(d, f, parent, joint, iq, pos);
    };
    tAxFrame &rack = fr(fRack, AX_Root, AX_Driven, AX_None, MCP(StrRack.Vhcl2StrRack));
    rack.t = MCP(StrRack.t_y);
    rack.v = MCP(StrRack.v_y);
    rack.a = MCP(StrRack.a_y);
    rack.Tr2Fr0 = MCP(StrRack.Tr2Fr0);
    ax_FreeBody(d, fWCtx, AX_Root, McPh_qWCL_t, McPh_qWCL_r, MCP(L.WC.Vhcl2Carrier),
                MCP(L.WC.Tr2Fr0));
    ax_Wheel<tMBSSide>(d, fWheel, fWC, MCP(L.WC.Carrier2Wheel), MCP(L.WC.StaticToe),
                       MCP(L.WC.StaticCamber), MCP(Side[0]));
    tAxFrame &damp = fr(fDamp, fWC, AX_Slide, McPh_qDampL, MCP(L.WC.Carrier2Damper));
    damp.axis = MCP(L.Damp.TrDamp2Bdy[0][1]); // the strut axis: the frame's middle column
    damp.axisStride = 3;
    damp.Tr2Fr0 = MCP(L.Damp.Tr2Fr0);
    ax_JointBody(d, fWshbRz, fWC, "zyx", McPh_qWshbL, MCP(L.WC.Carrier2Wishbn), MCP(L.Wshb.Tr2Fr0),
                 MCP(L.Wshb.Wishbn2Carrier));
    ax_JointBody(d, fRodRz, fWC, "zx", McPh_qStrRodL, MCP(L.WC.Carrier2StrRod),
                 MCP(L.StrRod.Tr2Fr0), MCP(L.StrRod.StrRod2Carrier));
    fr(fBar, AX_Root, AX_RotY, McPh_qStbBarL, MCP(L.StbBar.Vhcl2StabiBar)).Tr2Fr0 =
        MCP(L.StbBar.Tr2Fr0);
    ax_JointBody(d, fLinkRy, fBar, "yx", McPh_qStbLinkL, MCP(L.StbBar.StBar2StLink),
                 MCP(L.StbLink.Tr2Fr0), MCP(L.StbLink.StLink2StBar));

    // Bodies, their centres of mass at their references; the wheel's spin inertia is left out,
    // the stabilizer half gives its Jyy only.
    d.body[0] = {fWheel, MCP(Side[0].Wheel), true, AX_Jxx | AX_Jzz};
    d.body[1] = {fWC, MCP(L.WC.Bdy), true, AX_Jall};
    d.body[2] = {fDamp, MCP(L.Damp.Bdy), true, AX_Jall};
    d.body[3] = {fWshb, MCP(L.Wshb.Bdy), true, AX_Jall};
    d.body[4] = {fRod, MCP(L.StrRod.Bdy), true, AX_Jall};
    d.body[5] = {fLink, MCP(L.StbLink.Bdy), true, AX_Jall};
    d.body[6] = {fBar, MCP(L.StbBar.Bdy), false, AX_Jyy};

    // Loads: the tire's at the wheel centre, the plunger's at the rim, the strut's spring and
    // damper lines between carrier and damper, the bushings (+ on the second body, - on the
    // first; the vehicle and the rack carry no coordinate), the stabilizer torque.
    int n = 0;
    auto wr = [&](int f, int marker, double sign) -> tAxWrench & {
        return ax_AddWrench(d, n, f, marker, sign);
    };
    ax_TireLoads<tMBSSide>(d, n, fWheel, MCP(Side[0]), MCP(Plung[0].Frc), 7);
    wr(fWC, MCP(L.WC.SpringFrc2WC), 1).frc = MCP(L.Damp.FrcSpring_0);
    wr(fDamp, MCP(L.Damp.SpringFrc2Damp), -1).frc = MCP(L.Damp.FrcSpring_0);
    wr(fWC, MCP(L.WC.DampFrc2WC), 1).frc = MCP(L.Damp.FrcDampBuf_0);
    wr(fDamp, MCP(L.Damp.DampFrc2Damp), -1).frc = MCP(L.Damp.FrcDampBuf_0);
    ax_BushLoad0(d, n, fDamp, MCP(L.Damp.Damp2Vhcl), 1, MCP(L.BushTop));
    ax_BushLoad0(d, n, fWshb, MCP(L.Wshb.Wishbn2VhclF), -1, MCP(L.BushWishF));
    ax_BushLoad0(d, n, fWshb, MCP(L.Wshb.Wishbn2VhclR), -1, MCP(L.BushWishR));
    ax_BushLoad0(d, n, fRod, MCP(L.StrRod.StrRod2StrRack), -1, MCP(L.BushStrRod));
    ax_BushLoad0(d, n, fLink, MCP(L.StbLink.StLink2Carrier), -1, MCP(L.BushStLink));
    ax_BushLoad0(d, n, fWC, MCP(L.WC.Carrier2StLink), 1, MCP(L.BushStLink));
    tAxWrench &stabi = wr(fBar, AX_None, 1);
    stabi.trqY = MCP(Trq_y);
    stabi.antisym = true;

    // Bushings: the frame that carries the axes first.
    d.bush[0] = {AX_Root, MCP(L.Vhcl2Damp), fDamp, MCP(L.Damp.Damp2Vhcl), MCP(L.BushTop)};
    d.bush[1] = {fWshb, MCP(L.Wshb.Wishbn2VhclF), AX_Root, MCP(L.Vhcl2WishF), MCP(L.BushWishF)};
    d.bush[2] = {fWshb, MCP(L.Wshb.Wishbn2VhclR), AX_Root, MCP(L.Vhcl2WishR), MCP(L.BushWishR)};
    d.bush[3] = {fRod, MCP(L.StrRod.StrRod2StrRack), fRack, MCP(L.StrRack2StrRod),
                 MCP(L.BushStrRod)};
    d.bush[4] = {fLink, MCP(L.StbLink.StLink2Carrier), fWC, MCP(L.WC.Carrier2StLink),
                 MCP(L.BushStLink)};
    return d;
}

// The right side: every member of the left strut, side block and plunger at the right one's.
constexpr tAxAlike alike = {
    1,
    3,
    {MCP(L), MCP(Side[0]), MCP(Plung[0])},
    {static_cast<int>(sizeof(tMcPhHalf)), static_cast<int>(sizeof(tMBSSide)),
     static_cast<int>(sizeof(tPlunger))},
    {MCP(R) - MCP(L), MCP(Side[1]) - MCP(Side[0]), MCP(Plung[1]) - MCP(Plung[0])},
};
// Left coordinates to right ones (right entries unused).
constexpr int qmap[McPherson_nQ] = {4,  5,  6,  7,  -1, -1, -1, -1, 19, 20, 21, 22, 23, 24, 25,
                                    26, 27, 28, 29, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
// The elimination order of one side: the damper stroke, the steering rod, the wishbone, the
// stabilizer, then the carrier, whose block every leaf couples into.
constexpr int orderLeft[McPherson_nQ / 2] = {0, 11, 12, 8, 9, 10, 13, 14, 15, 1, 2, 3, 16, 17, 18};

constexpr tFullDesc desc = ax_Finish(ax_WithAlike<tFullDesc>(halfDesc(), alike, qmap, orderLeft));

// The markers the kinematics writes, left side (with its frames) and then the right one.
constexpr tAxMarker markersLeft[] = {
    {fWC, MCP(L.WC.Carrier2StLink)},         {fWC, MCP(L.WC.SpringFrc2WC)},
    {fWC, MCP(L.WC.DampFrc2WC)},             {fDamp, MCP(L.Damp.Damp2Vhcl)},
    {fDamp, MCP(L.Damp.SpringFrc2Damp)},     {fDamp, MCP(L.Damp.DampFrc2Damp)},
    {fWshb, MCP(L.Wshb.Wishbn2VhclF)},       {fWshb, MCP(L.Wshb.Wishbn2VhclR)},
    {fRod, MCP(L.StrRod.StrRod2StrRack)},    {fLink, MCP(L.StbLink.StLink2Carrier)},
    {fWheel, MCP(Side[0].Wheel2Plung)},      {AX_Root, MCP(L.Vhcl2Damp)},
    {AX_Root, MCP(L.Vhcl2WishF)},            {AX_Root, MCP(L.Vhcl2WishR)},
    {fRack, MCP(L.StrRack2StrRod)},
};
constexpr auto markerList = ax_WithAlikeMarkers(markersLeft, alike, nFramesHalf);

// ---- what the structure must be ----

// The cells of A, K and D of the left half: per row, its columns on and below the diagonal.
struct tRowCells {
    int row, n, col[16];
};
constexpr tRowCells leftCells[] = {
    {0, 1, {0}},
    {1, 2, {0, 1}},
    {2, 3, {0, 1, 2}},
    {3, 4, {0, 1, 2, 3}},
    {8, 4, {1, 2, 3, 8}},
    {9, 5, {1, 2, 3, 8, 9}},
    {10, 6, {1, 2, 3, 8, 9, 10}},
    {11, 4, {1, 2, 3, 11}},
    {12, 5, {1, 2, 3, 11, 12}},
    {13, 4, {1, 2, 3, 13}},
    {14, 5, {1, 2, 3, 13, 14}},
    {15, 6, {1, 2, 3, 13, 14, 15}},
    {16, 13, {0, 1, 2, 3, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
    {17, 14, {0, 1, 2, 3, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
    {18, 15, {0, 1, 2, 3, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}},
};
// The pattern derived from the chains and bushings is exactly these cells and their mirror.
constexpr bool patternAsListed()
{
    bool want[McPherson_nQ][McPherson_nQ] = {};
    for (const tRowCells &r : leftCells)
        for (int c = 0; c < r.n; c++) {
            want[r.row][r.col[c]] = true;
            want[qmap[r.row]][qmap[r.col[c]]] = true;
        }
    for (int i = 0; i < McPherson_nQ; i++)
        for (int j = 0; j <= i; j++)
            if (want[i][j] != desc.topo.P[i][j]) return false;
    return true;
}
static_assert(desc.topo.nCells == 182, "A, K and D have 182 cells on and below the diagonal");
static_assert(patternAsListed(), "the cells of A, K and D are the listed ones");
static_assert(desc.topo.noFillIn, "the elimination order fills no cell in");
static_assert(desc.topo.maxChain <= McPherson_MaxChain);
constexpr bool orderAsListed()
{
    const int right[15] = {4, 22, 23, 19, 20, 21, 24, 25, 26, 5, 6, 7, 27, 28, 29};
    for (int k = 0; k < 15; k++)
        if (desc.order[k] != orderLeft[k] || desc.order[15 + k] != right[k]) return false;
    return orderLeft[0] == 0 && orderLeft[1] == 11 && orderLeft[2] == 12 && orderLeft[3] == 8 &&
           orderLeft[4] == 9 && orderLeft[5] == 10 && orderLeft[6] == 13 && orderLeft[7] == 14 &&
           orderLeft[8] == 15 && orderLeft[9] == 1 && orderLeft[10] == 2 && orderLeft[11] == 3 &&
           orderLeft[12] == 16 && orderLeft[13] == 17 && orderLeft[14] == 18;
}
static_assert(orderAsListed(), "eliminated: 0; 11, 12; 8 to 10; 13 to 15; 1 to 3, 16 to 18");

#undef MCP

// Every marker of a side refers to the rotation of its body.
void sideMarkers(tSuspMBS *m, tMcPhHalf &h, tMBSSide &s)
{
    const double(*vhcl)[3] = m->VhclTr2Fr0;
    ax_McPhBodyMarkers(h);
    h.Wshb.Wishbn2VhclF.Tr2Fr0 = h.Wshb.Tr2Fr0;
    h.Wshb.Wishbn2VhclR.Tr2Fr0 = h.Wshb.Tr2Fr0;
    h.Vhcl2Damp.Tr2Fr0 = vhcl;
    h.Vhcl2WishF.Tr2Fr0 = vhcl;
    h.Vhcl2WishR.Tr2Fr0 = vhcl;
    h.StrRack2StrRod.Tr2Fr0 = m->StrRack.Tr2Fr0;
    s.Wheel2Plung.Tr2Fr0 = s.Tr2Fr0;
}

} // namespace

void McPherson_SetPointers(tSuspMBS *m)
{
    ax_SetIdentity(m->VhclTr2Fr0);
    ax_McPhSidePointers(m, m->L, McPh_qDampL, McPh_qWCL_t, McPh_qWshbL, McPh_qStrRodL,
                        McPh_qStbLinkL, McPh_qWCL_r);
    ax_McPhSidePointers(m, m->R, McPh_qDampR, McPh_qWCR_t, McPh_qWshbR, McPh_qStrRodR,
                        McPh_qStbLinkR, McPh_qWCR_r);
    ax_SetCoord(m, McPh_qStbBarL, &m->L.StbBar.r_y, &m->L.StbBar.rv_y, &m->L.StbBar.ra_y);
    ax_SetCoord(m, McPh_qStbBarR, &m->R.StbBar.r_y, &m->R.StbBar.rv_y, &m->R.StbBar.ra_y);
    sideMarkers(m, m->L, m->Side[0]);
    sideMarkers(m, m->R, m->Side[1]);
}

namespace {

// The body a coordinate belongs to, for the model check's message.
const char *coordBody(int i)
{
    static const char *const name[McPherson_nQ] = {
        "Damper L",    "Carrier L",   "Carrier L",   "Carrier L",   "Damper R",    "Carrier R",
        "Carrier R",   "Carrier R",   "Wishbone L",  "Wishbone L",  "Wishbone L",  "SteerRod L",
        "SteerRod L",  "StabiLink L", "StabiLink L", "StabiBar L",  "Carrier L",   "Carrier L",
        "Carrier L",   "Wishbone R",  "Wishbone R",  "Wishbone R",  "SteerRod R",  "SteerRod R",
        "StabiLink R", "StabiLink R", "StabiBar R",  "Carrier R",   "Carrier R",   "Carrier R"};
    return name[i];
}


} // namespace

int McPherson_CheckModel(tSuspMBS *m, char *msg, int size)
{
    if (size > 0) msg[0] = '\0';
    if (ax_CheckStrutFrames(m->L, m->R, msg, size) < 0) return -1;
    // A zero pivot of the mass matrix is a body that neither its own mass and inertia nor those
    // further out back.
    return ax_CheckMasses<desc>(m, m->Work.JF, coordBody, msg, size);
}

void Susp_McPherson_LEIF_MS_Kin_Calc(tSuspMBS *m)
{
    ax_Kin<desc>(m, markerList.m, m->Work.F, m->Work.q, m->Work.qp);
}

void Susp_McPherson_Energy(const tSuspMBS *m, double (*bushEnergy)(const tBushing *), double e[3])
{
    ax_Energy<desc>(reinterpret_cast<const char *>(m), m->Work.F, bushEnergy, e, e + 1, e + 2);
}

void Susp_McPherson_LEIF_MS_Dyn_Calc(tSuspMBS *m, double dt, double dano)
{
    ax_Dyn<desc>(m, m->Work.F, m->Work.qp, dt, dano);
}

int Susp_McPherson_LEIF_MS_Jacobi_Calc(tSuspMBS *m)
{
    ax_Jacobi<desc>(m, m->Work.JF, m->Work.JFm, m->Work.JFp);
    return 0;
}

int McPherson_AccelFinite(const tSuspMBS *m)
{
    return ax_AccelFinite<McPherson_nQ>(m);
}

void Susp_McPherson_LEIF_Log_AnB(const char *title, const tSuspMBS *m)
{
    ax_LogAnB<McPherson_nQ>(m, title);
}

void Susp_McPherson_MV_Kin_Calc(tSuspMBS *) {}
void Susp_McPherson_MV_Dyn_Calc(tSuspMBS *) {}
void Susp_McPherson_MV_Fr1_Tr2Fr0_Calc() {}
void Susp_McPherson_LEIF_MS_Fr1_Tr2Fr0_Calc() {}
void Susp_McPherson_Log_AnB() {}

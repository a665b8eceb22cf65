// Kinematics kind "McPhersonExtend" (class 54): both struts of a steered axle, their wishbones,
// the stabilizer and the steering box on an elastically mounted subframe, as one multibody
// system. New reads the bodies, hardpoints and 16 bushings, makes the design position the start
// equilibrium and builds the maps on the multibody frame; Calc allocates nothing.
#include "vehicle/susp/Susp_KnC_McPhersonExtend.h"

#include "core/dict/DataDict.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/generated/McPhersonExtend_LEIF_MS_IF.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/susp/SuspMBS_Utils.h"
#include "vehicle/susp/Susp_FrcEl.h"
#include "vehicle/susp/Susp_Internal.h"
#include "vehicle/susp/Susp_KnC.h"
#include "vehicle/susp/Susp_KnC_MBSFrame.h"
#include "vehicle/susp/Susp_KnC_McPherson.h"
#include "vehicle/susp/Susp_KnC_SubframeAxle.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char *Kind = "McPhersonExtend";
// Quantities and the messages of the maps and the solves carry the McPherson family's name.
constexpr const char *QuantKind = "McPherson";
constexpr int nQ = McPhersonExtend_nQ;
// Values per map point: the kinematic vector, then the angles and displacements of the front
// and the rear lower-wishbone bushing.
constexpr int nKinVal = 22;
constexpr int KinVal_rF = 10, KinVal_rR = 13, KinVal_tF = 16, KinVal_tR = 19;
constexpr int nStart = 39; // unknowns of the start solution
using tRec = tSuspMcPhExt;

struct tKind {
    using tRec = tSuspMcPhExt;
    static constexpr int nQ = McPhersonExtend_nQ;
    static constexpr int nKinVal = 22;
    static constexpr const char *Name = "McPhersonExtend"; // of the compliance maps' message
    static constexpr const char *MsgName = "mcpherson";
    static constexpr const char *StatName = "mcpherson";
    static void Step(tRec *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h, int last);
    static void StoreKin(tMData *t, int i, int j, const tSuspKnC_IF *sif, const tRec *m,
                         int side);
    static double Parasitic(tRec *m, int side, const double *val, const double *dval,
                            int fromMap);
    static int AccelFinite(const tRec *m) { return McPhersonExtend_AccelFinite(m); }
    static void Energy(const tRec *m, double (*bush)(const tBushing *), double e[3])
    {
        Susp_McPhersonExtend_Energy(m, bush, e);
    }
};

tMcPhExtHalf &half(tRec *m, int side)
{
    return side == 0 ? m->L : m->R;
}
const tMcPhExtHalf &half(const tRec *m, int side)
{
    return side == 0 ? m->L : m->R;
}

void copy3(double dst[3], const double src[3])
{
    memcpy(dst, src, 3 * sizeof(double));
}
void diff3(double out[3], const double a[3], const double b[3])
{
    for (int i = 0; i < 3; i++) out[i] = a[i] - b[i];
}
void mid3(double out[3], const double a[3], const double b[3])
{
    for (int i = 0; i < 3; i++) out[i] = 0.5 * (a[i] + b[i]);
}

// The 16 bushings in the order of the sub-step: the body that carries the axes first.
struct tBushRef {
    tBushing *b;
    const tMBSMarker *e1;
    const tMBSMarker *e2;
};
constexpr int nBush = 16;
void bushList(tRec *m, tBushRef out[nBush])
{
    tMcPhExtHalf &L = m->L, &R = m->R;
    int k = 0;
    for (tMcPhExtHalf *h : {&L, &R}) out[k++] = {&h->BushTop, &h->Vhcl2Damp, &h->Damp.Damp2Vhcl};
    for (tMcPhExtHalf *h : {&L, &R}) {
        out[k++] = {&h->BushWishF, &h->Wshb.WishLow2SubF, &h->Sub2WishF};
        out[k++] = {&h->BushWishR, &h->Wshb.WishLow2SubR, &h->Sub2WishR};
    }
    for (tMcPhExtHalf *h : {&L, &R}) out[k++] = {&h->BushSubF, &h->SubF2Vhcl, &h->Vhcl2SubF};
    for (tMcPhExtHalf *h : {&L, &R}) out[k++] = {&h->BushSubR, &h->SubR2Vhcl, &h->Vhcl2SubR};
    for (tMcPhExtHalf *h : {&L, &R}) out[k++] = {&h->BushStrBox, &h->Sub2StrBox, &h->StrBox2Sub};
    for (tMcPhExtHalf *h : {&L, &R})
        out[k++] = {&h->BushStrRod, &h->StrRod.StrRod2StrRack, &h->StrRack2StrRod};
    for (tMcPhExtHalf *h : {&L, &R})
        out[k++] = {&h->BushStLink, &h->StbLink.StLink2Carrier, &h->WC.Carrier2StLink};
}

void calcStep(tRec *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h, int last)
{
    MBSFrame_TakeLoads(m, L, R);
    tSuspKnC_IF *sif[2] = {L, R};
    // Both rods hang on one rack: the left record carries its travel.
    m->StrRack.t_y = L->qSteer;
    m->StrRack.v_y = L->qpSteer;
    m->StrRack.a_y = L->qppSteer;

    Susp_McPhersonExtend_LEIF_MS_Kin_Calc(m);

    double disp[2];
    McPherson_StrutForces(m, L, R, disp);
    for (int s = 0; s < 2; s++) Plunger_Calc(&m->Plung[s], &m->Side[s].Wheel2Plung);
    tBushRef bl[nBush];
    bushList(m, bl);
    for (const tBushRef &b : bl) Bushing_Calc(b.b, b.e1, b.e2, h);

    Susp_McPhersonExtend_LEIF_MS_Dyn_Calc(m, h, m->dano);

    MBSFrame_Advance<tKind>(m, h);

    if (!last) return;
    for (int s = 0; s < 2; s++) {
        const tMBSSide &sd = m->Side[s];
        const tMcPhExtHalf &hf = half(m, s);
        double *K = sif[s]->Kin;
        for (int i = 0; i < 3; i++) K[SuspKin_tx + i] = sd.t_0[i] - sd.Wheel.pos[i];
        MBSFrame_WheelAngles(sd.Tr2Fr0, K + SuspKin_rx);
        K[SuspKin_lSpring] = hf.Damp.lSpring;
        K[SuspKin_lDamp] = hf.Damp.lDamp;
        K[SuspKin_lBuf] = hf.Damp.lBuf;
        K[SuspKin_lStabi] = disp[s];
        m->Side[s].tz_RefWheel2WishLow = sd.t_0[2] - hf.BushWishF.pos[2];
    }
}

// ---- start solution ----

// The 37 bushing components of the unknowns 2 .. 38 (0 and 1 are the plungers' tz0): the two
// bushings of a wishbone share their x offset, the box bushings their y, the four mounts their
// x and y, the front and the rear pair their z.
int startVarList(tRec *m, tSubframeStartVar out[SubframeAxle_MaxStartVars])
{
    tMcPhExtHalf &L = m->L, &R = m->R;
    int n = 0;
    auto put = [&](tBushing *b, int comp, int ix) { out[n++] = {b, comp, ix}; };
    const int wishBase[2] = {2, 7};
    tMcPhExtHalf *hs[2] = {&L, &R};
    for (int s = 0; s < 2; s++) {
        const int b0 = wishBase[s];
        put(&hs[s]->BushWishF, 0, b0);
        put(&hs[s]->BushWishR, 0, b0);
        put(&hs[s]->BushWishF, 1, b0 + 1);
        put(&hs[s]->BushWishF, 2, b0 + 2);
        put(&hs[s]->BushWishR, 1, b0 + 3);
        put(&hs[s]->BushWishR, 2, b0 + 4);
    }
    struct tFull {
        tBushing *b;
        int ix;
    } full[] = {{&L.BushTop, 12},    {&R.BushTop, 15},    {&L.BushStrRod, 18},
                {&R.BushStrRod, 21}, {&L.BushStLink, 24}, {&R.BushStLink, 27}};
    for (const tFull &f : full)
        for (int c = 0; c < 3; c++) put(f.b, c, f.ix + c);
    put(&L.BushStrBox, 0, 30);
    put(&L.BushStrBox, 1, 31);
    put(&R.BushStrBox, 1, 31);
    put(&L.BushStrBox, 2, 32);
    put(&R.BushStrBox, 0, 33);
    put(&R.BushStrBox, 2, 34);
    for (tBushing *b : {&L.BushSubF, &L.BushSubR, &R.BushSubF, &R.BushSubR}) {
        put(b, 0, 35);
        put(b, 1, 36);
    }
    put(&L.BushSubF, 2, 37);
    put(&R.BushSubF, 2, 37);
    put(&L.BushSubR, 2, 38);
    put(&R.BushSubR, 2, 38);
    return n;
}

// The residuals: the accelerations of all coordinates but the subframe's yaw (38) and roll
// (40), which the offsets cannot hold together with the rest.
constexpr int StartResidual[nStart] = {0,  4,  1,  2,  3,  23, 24, 22, 5,  6,  7,  34, 35,
                                       33, 16, 15, 14, 27, 26, 25, 18, 17, 29, 28, 21, 20,
                                       19, 32, 31, 30, 8,  9,  10, 37, 36, 11, 12, 13, 39};

// The start solution's unknowns, residuals and evaluation for the subframe frame.
struct tStart {
    using tRec = ::tRec;
    static constexpr int nStart = ::nStart;
    static constexpr const int *Residual = StartResidual;
    static constexpr bool LogIterations = true;
    static int Vars(tRec *m, tSubframeStartVar out[]) { return startVarList(m, out); }
    static void Extra(tRec *, const double *) {}
    static void Step(tRec *m, tSuspKnC_IF *L, tSuspKnC_IF *R) { calcStep(m, L, R, 0.0, 1); }
};

// A side's map values: its kinematic vector, then its two lower-wishbone bushings.
void storeKin(tMData *t, int i, int j, const tSuspKnC_IF *sif, const tMcPhExtHalf &h)
{
    Save_KinVec2MData(t, i, j, sif);
    for (int k = 0; k < 3; k++) {
        MData3DSetVal(t, i, j, 0, KinVal_rF + k, h.BushWishF.r[k]);
        MData3DSetVal(t, i, j, 0, KinVal_rR + k, h.BushWishR.r[k]);
        MData3DSetVal(t, i, j, 0, KinVal_tF + k, h.BushWishF.t[k]);
        MData3DSetVal(t, i, j, 0, KinVal_tR + k, h.BushWishR.t[k]);
    }
}

void tKind::Step(tRec *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h, int last)
{
    calcStep(m, L, R, h, last);
}
void tKind::StoreKin(tMData *t, int i, int j, const tSuspKnC_IF *sif, const tRec *m, int side)
{
    storeKin(t, i, j, sif, half(m, side));
}
double tKind::Parasitic(tRec *m, int side, const double *val, const double *dval, int fromMap)
{
    tMcPhExtHalf &h = half(m, side);
    double f = 0;
    f += Bushing_Calc_TrqSecSpring(&h.BushWishF, fromMap, val + KinVal_rF, dval + KinVal_rF);
    f += Bushing_Calc_TrqSecSpring(&h.BushWishR, fromMap, val + KinVal_rR, dval + KinVal_rR);
    f += Bushing_Calc_FrcSecSpring(&h.BushWishF, fromMap, val + KinVal_tF, dval + KinVal_tF);
    f += Bushing_Calc_FrcSecSpring(&h.BushWishR, fromMap, val + KinVal_tR, dval + KinVal_tR);
    return f;
}

// ---- reading ----

struct tSideRead {
    tMcPhersonPts P;
    tMcPhersonSideBodies B;
};

// The whole axle's reading, body by body as the file lists them; -1 at the first failure.
int readAxle(tInfo *inf, tRec *m, tSideRead sr[2], tSubframeSteerRead *sh)
{
    const char *LR[2] = {"L", "R"};
    if (Bushing_New(inf, "Vehicle", "2DampL", &m->L.BushTop) < 0) return -1;
    if (Bushing_New(inf, "Vehicle", "2DampR", &m->R.BushTop) < 0) return -1;
    for (int s = 0; s < 2; s++) {
        const std::string c = std::string("Carrier") + LR[s];
        if (MBSFrame_ReadCarrier(inf, c, &sr[s].B.Carrier) < 0) return -1;
        if (MBSFrame_ReadPt(inf, c + ".Joint2StrRod.pos", sr[s].P.RodJoint) < 0) return -1;
        if (MBSFrame_ReadPt(inf, c + ".Joint2Wish.pos", sr[s].P.BallJoint) < 0) return -1;
        // Degrees and arc minutes in the file, the data's own factor; the left side negated so
        // that equal keys give a mirror-image axle (as 0 - x: an absent key stays +0).
        const double degToRad = 0.017453292;
        const double camber = iGetDblOpt(inf, (c + ".StaticCamber").c_str(), 0.0) * degToRad;
        const double toe = iGetDblOpt(inf, (c + ".StaticToe").c_str(), 0.0) * degToRad / 60.0;
        tMcPhCarrier &wc = half(m, s).WC;
        wc.StaticCamber = s == 0 ? 0.0 - camber : camber;
        wc.StaticToe = s == 0 ? 0.0 - toe : toe;
    }
    for (int s = 0; s < 2; s++) {
        const std::string d = std::string("Damper") + LR[s];
        if (iGetBdyWoP(inf, d.c_str(), &sr[s].B.Damper) < 0) return -1;
        const std::string sp = std::string("SpringFrc") + LR[s];
        const std::string dp = std::string("DamperFrc") + LR[s];
        if (MBSFrame_ReadPt(inf, sp + "_Upp.pos", sr[s].P.SpringUpp) < 0 ||
            MBSFrame_ReadPt(inf, sp + "_Low.pos", sr[s].P.SpringLow) < 0 ||
            MBSFrame_ReadPt(inf, dp + "_Upp.pos", sr[s].P.DampUpp) < 0 ||
            MBSFrame_ReadPt(inf, dp + "_Low.pos", sr[s].P.DampLow) < 0)
            return -1;
    }
    for (int s = 0; s < 2; s++) {
        const std::string w = std::string("WishLow") + LR[s];
        tMcPhExtHalf &h = half(m, s);
        if (Bushing_New(inf, w.c_str(), "F2Sub", &h.BushWishF) < 0) return -1;
        if (Bushing_New(inf, w.c_str(), "R2Sub", &h.BushWishR) < 0) return -1;
        if (iGetBdyWoP(inf, w.c_str(), &sr[s].B.Wish) < 0) return -1;
    }
    const struct {
        const char *name;
        tBushing *b;
    } subBush[] = {{"FL2Vhcl", &m->L.BushSubF},   {"RL2Vhcl", &m->L.BushSubR},
                   {"FR2Vhcl", &m->R.BushSubF},   {"RR2Vhcl", &m->R.BushSubR},
                   {"L2StrBox", &m->L.BushStrBox}, {"R2StrBox", &m->R.BushStrBox}};
    for (const auto &b : subBush)
        if (Bushing_New(inf, "Subframe", b.name, b.b) < 0) return -1;
    if (iGetBdyWoP(inf, "Subframe", &sh->Subframe) < 0) return -1;
    for (int s = 0; s < 2; s++)
        if (MBSFrame_ReadPt(inf, std::string("Subframe.Joint2StBar") + LR[s] + ".pos", sr[s].P.BarJoint) <
            0)
            return -1;
    if (iGetBdyWoP(inf, "SteerBox", &sh->Box) < 0) return -1;
    if (iGetBdyWoP(inf, "SteerRack", &sh->Rack) < 0) return -1;
    for (int s = 0; s < 2; s++) {
        const std::string r = std::string("SteerRod") + LR[s];
        if (Bushing_New(inf, r.c_str(), "2StrRack", &half(m, s).BushStrRod) < 0) return -1;
        if (iGetBdyWoP(inf, r.c_str(), &sr[s].B.Rod) < 0) return -1;
    }
    if (iGetBdyWoP(inf, "StabiBar", &sh->Bar) < 0) return -1;
    for (int s = 0; s < 2; s++)
        if (MBSFrame_ReadPt(inf, std::string("StabiBar") + LR[s] + ".Joint2StLink.pos", sr[s].P.BarLink) <
            0)
            return -1;
    for (int s = 0; s < 2; s++) {
        const std::string l = std::string("StabiLink") + LR[s];
        if (Bushing_New(inf, l.c_str(), "2WC", &half(m, s).BushStLink) < 0) return -1;
        if (iGetBdyWoP(inf, l.c_str(), &sr[s].B.Link) < 0) return -1;
    }
    for (int s = 0; s < 2; s++) {
        const tMcPhExtHalf &h = half(m, s);
        copy3(sr[s].P.TopMount, h.BushTop.pos);
        copy3(sr[s].P.WishF, h.BushWishF.pos);
        copy3(sr[s].P.WishR, h.BushWishR.pos);
        copy3(sr[s].P.RodRack, h.BushStrRod.pos);
        copy3(sr[s].P.LinkWC, h.BushStLink.pos);
    }
    const tMcPhersonPts P[2] = {sr[0].P, sr[1].P};
    return McPherson_CheckLinks(inf, P);
}

void setMarker(tMBSMarker &mk, const double rel[3])
{
    copy3(mk.rel, rel);
}
void setMarkerFrom(tMBSMarker &mk, const double pt[3], const double ref[3])
{
    diff3(mk.rel, pt, ref);
}

// One side's bodies, joint vectors and markers into the record.
void placeSide(tRec *m, int s, const tSideRead &sr, const tMcPhersonSideGeo &g,
               const tBdy &barHalf, const tSubframeSteerRefs &ref)
{
    tMcPhExtHalf &h = half(m, s);
    h.WC.Bdy = sr.B.Carrier;
    copy3(h.WC.Bdy.pos, g.CarrierRef);
    copy3(h.WC.Vhcl2Carrier, g.CarrierRef);
    copy3(h.WC.Carrier2Wheel, g.Carrier2Wheel);
    copy3(h.WC.Carrier2Wishbn, g.Carrier2Wishbn);
    copy3(h.WC.Carrier2StrRod, g.Carrier2StrRod);
    copy3(h.WC.Carrier2Damper, g.Carrier2Damper);
    setMarker(h.WC.Carrier2StLink, g.Carrier2StLink);
    setMarker(h.WC.SpringFrc2WC, g.SpringFrc2WC);
    setMarker(h.WC.DampFrc2WC, g.DampFrc2WC);

    h.Damp.Bdy = sr.B.Damper;
    copy3(h.Damp.Bdy.pos, g.DamperRef);
    memcpy(h.Damp.TrDamp2Bdy, g.TrDamp2Bdy, sizeof g.TrDamp2Bdy);
    setMarker(h.Damp.Damp2Vhcl, g.Damp2Vhcl);
    setMarker(h.Damp.SpringFrc2Damp, g.SpringFrc2Damp);
    setMarker(h.Damp.DampFrc2Damp, g.DampFrc2Damp);

    h.Wshb.Bdy = sr.B.Wish;
    copy3(h.Wshb.Bdy.pos, g.WishRef);
    copy3(h.Wshb.Wishbn2Carrier, g.Wishbn2Carrier);
    setMarker(h.Wshb.WishLow2SubF, g.Wishbn2VhclF);
    setMarker(h.Wshb.WishLow2SubR, g.Wishbn2VhclR);

    h.StrRod.Bdy = sr.B.Rod;
    copy3(h.StrRod.Bdy.pos, g.RodRef);
    copy3(h.StrRod.StrRod2Carrier, g.StrRod2Carrier);
    setMarker(h.StrRod.StrRod2StrRack, g.StrRod2StrRack);

    h.StbBar.Bdy = barHalf;
    copy3(h.StbBar.Bdy.pos, sr.P.BarJoint);
    diff3(h.StbBar.Sub2StabiBar, sr.P.BarJoint, ref.Sub);
    copy3(h.StbBar.StBar2StLink, g.StBar2StLink);
    h.StbBar.Lever = g.Lever;

    h.StbLink.Bdy = sr.B.Link;
    copy3(h.StbLink.Bdy.pos, g.LinkRef);
    copy3(h.StbLink.StLink2StBar, g.StLink2StBar);
    setMarker(h.StbLink.StLink2Carrier, g.StLink2Carrier);

    // Vehicle-fixed points are their own positions; the shared bodies' ends from their
    // reference points.
    setMarker(h.Vhcl2Damp, sr.P.TopMount);
    setMarker(h.Vhcl2SubF, h.BushSubF.pos);
    setMarker(h.Vhcl2SubR, h.BushSubR.pos);
    setMarkerFrom(h.SubF2Vhcl, h.BushSubF.pos, ref.Sub);
    setMarkerFrom(h.SubR2Vhcl, h.BushSubR.pos, ref.Sub);
    setMarkerFrom(h.Sub2WishF, h.BushWishF.pos, ref.Sub);
    setMarkerFrom(h.Sub2WishR, h.BushWishR.pos, ref.Sub);
    setMarkerFrom(h.Sub2StrBox, h.BushStrBox.pos, ref.Sub);
    setMarkerFrom(h.StrBox2Sub, h.BushStrBox.pos, ref.Box);
    setMarkerFrom(h.StrRack2StrRod, sr.P.RodRack, ref.Rack);

    const double plung[3] = {0, 0, -m->Plung[s].RimRadius};
    setMarker(m->Side[s].Wheel2Plung, plung);
}

// ---- parameter log ----

void logVec(const char *label, const double v[3])
{
    Log("%s %12g %12g %12g m\n", label, v[0], v[1], v[2]);
}

// The model as New built it, asked for by the start option: bodies, the vectors from the
// centres of mass to the joints, the markers, the bushings and the tires' heights found by the
// start solution.
void logParams(const tRec *m)
{
    const tMcPhExtHalf &L = m->L, &R = m->R;
    Log("McPhersonExtend Axle Model Parameters\n");
    Log("\n---- Bodies: --------------------------------------\n");
    const struct {
        const tBdy *b;
        const char *name;
    } bodies[] = {
        {&m->Subfrm.Bdy, "Subframe"},   {&L.WC.Bdy, "Carrier L"},       {&R.WC.Bdy, "Carrier R"},
        {&L.Damp.Bdy, "Damper L"},      {&R.Damp.Bdy, "Damper R"},      {&L.Wshb.Bdy, "Wishbone L"},
        {&R.Wshb.Bdy, "Wishbone R"},    {&m->StrBox.Bdy, "SteerBox"},   {&m->StrRack.Bdy, "SteerRack"},
        {&L.StrRod.Bdy, "SteerRod L"},  {&R.StrRod.Bdy, "SteerRod R"},  {&L.StbBar.Bdy, "StabiBar L"},
        {&R.StbBar.Bdy, "StabiBar R"},  {&L.StbLink.Bdy, "StabiLink L"}, {&R.StbLink.Bdy, "StabiLink R"},
        {&m->Side[0].Wheel, "Wheel L"}, {&m->Side[1].Wheel, "Wheel R"},
    };
    for (const auto &b : bodies) Bdy_Log(b.b, b.name);
    Log("\n---- CoG to Joints: -------------------------------\n");
    const struct {
        const char *label;
        const double *v;
    } joints[] = {
        {"Vhcl2Sub:        ", m->Subfrm.Vhcl2Sub},       {"Vhcl2CarrierL:   ", L.WC.Vhcl2Carrier},
        {"Vhcl2CarrierR:   ", R.WC.Vhcl2Carrier},        {"Vhcl2StrBox:     ", m->StrBox.Vhcl2StrBox},
        {"Sub2StabiBarL:   ", L.StbBar.Sub2StabiBar},    {"Sub2StabiBarR:   ", R.StbBar.Sub2StabiBar},
        {"StrBox2StrRack:  ", m->StrBox.StrBox2StrRack}, {"StrRod2CarrierL: ", L.StrRod.StrRod2Carrier},
        {"StrRod2CarrierR: ", R.StrRod.StrRod2Carrier},  {"Wishbn2CarrierL: ", L.Wshb.Wishbn2Carrier},
        {"Wishbn2CarrierR: ", R.Wshb.Wishbn2Carrier},    {"Carrier2WheelL:  ", L.WC.Carrier2Wheel},
        {"Carrier2WheelR:  ", R.WC.Carrier2Wheel},       {"Carrier2WishbnL: ", L.WC.Carrier2Wishbn},
        {"Carrier2WishbnR: ", R.WC.Carrier2Wishbn},      {"Carrier2StrRodL: ", L.WC.Carrier2StrRod},
        {"Carrier2StrRodR: ", R.WC.Carrier2StrRod},      {"Carrier2DamperL: ", L.WC.Carrier2Damper},
        {"Carrier2DamperR: ", R.WC.Carrier2Damper},      {"StBar2StLinkL:   ", L.StbBar.StBar2StLink},
        {"StBar2StLinkR:   ", R.StbBar.StBar2StLink},    {"StLink2StBarL:   ", L.StbLink.StLink2StBar},
        {"StLink2StBarR:   ", R.StbLink.StLink2StBar},
    };
    for (const auto &j : joints) logVec(j.label, j.v);
    Log("\n---- CoG to Forces (xtof): ------------------------\n");
    const struct {
        const char *label;
        const tMBSMarker *mk;
    } marks[] = {
        {"SubFL2Vhcl:      ", &L.SubF2Vhcl},             {"SubRL2Vhcl:      ", &L.SubR2Vhcl},
        {"SubFR2Vhcl:      ", &R.SubF2Vhcl},             {"SubRR2Vhcl:      ", &R.SubR2Vhcl},
        {"Sub2WishFL:      ", &L.Sub2WishF},             {"Sub2WishFR:      ", &R.Sub2WishF},
        {"Sub2WishRL:      ", &L.Sub2WishR},             {"Sub2WishRR:      ", &R.Sub2WishR},
        {"Sub2StrBoxL:     ", &L.Sub2StrBox},            {"Sub2StrBoxR:     ", &R.Sub2StrBox},
        {"Vhcl2DampL:      ", &L.Vhcl2Damp},             {"Vhcl2DampR:      ", &R.Vhcl2Damp},
        {"Vhcl2SubFL:      ", &L.Vhcl2SubF},             {"Vhcl2SubRL:      ", &L.Vhcl2SubR},
        {"Vhcl2SubFR:      ", &R.Vhcl2SubF},             {"Vhcl2SubRR:      ", &R.Vhcl2SubR},
        {"Carrier2StLinkL: ", &L.WC.Carrier2StLink},     {"Carrier2StLinkR: ", &R.WC.Carrier2StLink},
        {"Wheel2PlungL:    ", &m->Side[0].Wheel2Plung},  {"Wheel2PlungR:    ", &m->Side[1].Wheel2Plung},
        {"DampL2Vhcl:      ", &L.Damp.Damp2Vhcl},        {"DampR2Vhcl:      ", &R.Damp.Damp2Vhcl},
        {"WishLow2SubFL:   ", &L.Wshb.WishLow2SubF},     {"WishLow2SubRL:   ", &L.Wshb.WishLow2SubR},
        {"WishLow2SubFR:   ", &R.Wshb.WishLow2SubF},     {"WishLow2SubRR:   ", &R.Wshb.WishLow2SubR},
        {"StrBox2SubL:     ", &L.StrBox2Sub},            {"StrBox2SubR:     ", &R.StrBox2Sub},
        {"StrRack2StrRodL: ", &L.StrRack2StrRod},        {"StrRack2StrRodR: ", &R.StrRack2StrRod},
        {"StrRod2StrRackL: ", &L.StrRod.StrRod2StrRack}, {"StrRod2StrRackR: ", &R.StrRod.StrRod2StrRack},
        {"StLink2CarrierL: ", &L.StbLink.StLink2Carrier}, {"StLink2CarrierR: ", &R.StbLink.StLink2Carrier},
        {"SpringFrc2DampL: ", &L.Damp.SpringFrc2Damp},   {"SpringFrc2DampR: ", &R.Damp.SpringFrc2Damp},
        {"DampFrc2DampL:   ", &L.Damp.DampFrc2Damp},     {"DampFrc2DampR:   ", &R.Damp.DampFrc2Damp},
        {"SpringFrc2WCL:   ", &L.WC.SpringFrc2WC},       {"SpringFrc2WCR:   ", &R.WC.SpringFrc2WC},
        {"DampFrc2WCL:     ", &L.WC.DampFrc2WC},         {"DampFrc2WCR:     ", &R.WC.DampFrc2WC},
    };
    for (const auto &k : marks) logVec(k.label, k.mk->rel);
    Log("\n---- Bushing: -------------------------------------\n");
    const struct {
        const char *name;
        const tBushing *b;
    } bush[] = {
        {"SubFL2Vhcl", &L.BushSubF},    {"SubFR2Vhcl", &R.BushSubF},    {"SubRL2Vhcl", &L.BushSubR},
        {"SubRR2Vhcl", &R.BushSubR},    {"SubL2StrBox", &L.BushStrBox}, {"SubR2StrBox", &R.BushStrBox},
        {"Vhcl2DampL", &L.BushTop},     {"Vhcl2DampR", &R.BushTop},     {"WishLF2Sub", &L.BushWishF},
        {"WishRF2Sub", &R.BushWishF},   {"WishLR2Sub", &L.BushWishR},   {"WishRR2Sub", &R.BushWishR},
        {"StrRodL2Rack", &L.BushStrRod}, {"StrRodR2Rack", &R.BushStrRod}, {"StLinkL2WC", &L.BushStLink},
        {"StLinkR2WC", &R.BushStLink},
    };
    for (const auto &b : bush) Bushing_Log(b.name, b.b);
    MBSFrame_LogTires(m);
    Log("\n");
}

// ---- quantities ----

void declQuants(tRec *m)
{
    char P[128];
    DeclQuants_Pre(P, sizeof P, QuantKind, m->SuspNo);
    tDDefault *def = DDefaultCreate("%s", P);
    if (def == nullptr) return;
    const auto place = DDictPlace_None;
    char n[160];
    const tMcPhersonQuants q{def, P};
    DDefInt(def, "OSRate", "", &m->OSRate.OSRate, place);
    MBSFrame_DeclEnergy(def, &m->Energy);
    const char *LR[2] = {"L", "R"};
    char pre[32];
    for (int s = 0; s < 2; s++) {
        tMcPhExtHalf &h = half(m, s);
        snprintf(pre, sizeof pre, "WC%s", LR[s]);
        q.Vec(pre, "t", "m", h.WC.t);
        q.Vec(pre, "v", "m/s", h.WC.v);
        q.Vec(pre, "a", "m/s^2", h.WC.a);
        q.Rot(pre, "r_zxy", "rad", h.WC.r_zxy, "xyz");
        q.Rot(pre, "rv_zxy", "rad/s", h.WC.rv_zxy, "xyz");
        q.Rot(pre, "ra_zxy", "rad/s^2", h.WC.ra_zxy, "xyz");
    }
    for (int s = 0; s < 2; s++) {
        tMcPhExtHalf &h = half(m, s);
        const char *units[3] = {"m", "m/s", "m/s^2"};
        double *v[3] = {&h.Damp.t, &h.Damp.v, &h.Damp.a};
        const char *names[3] = {"t", "v", "a"};
        for (int k = 0; k < 3; k++) {
            snprintf(n, sizeof n, "Damp%s.%s", LR[s], names[k]);
            DDefDouble4(def, n, units[k], v[k], place);
        }
    }
    for (int s = 0; s < 2; s++) {
        tMcPhExtHalf &h = half(m, s);
        snprintf(pre, sizeof pre, "Wshb%s", LR[s]);
        q.Bush(pre, "F2Sub", &h.BushWishF);
        q.Bush(pre, "R2Sub", &h.BushWishR);
        q.Rot(pre, "r_zyx", "rad", h.Wshb.r_zyx, "xyz");
        q.Rot(pre, "rv_zyx", "rad/s", h.Wshb.rv_zyx, "xyz");
        q.Rot(pre, "ra_zyx", "rad/s^2", h.Wshb.ra_zyx, "xyz");
    }
    q.Bush("Subfrm", "FL2Vhcl", &m->L.BushSubF);
    q.Bush("Subfrm", "RL2Vhcl", &m->L.BushSubR);
    q.Bush("Subfrm", "FR2Vhcl", &m->R.BushSubF);
    q.Bush("Subfrm", "RR2Vhcl", &m->R.BushSubR);
    q.Bush("Subfrm", "L2StrBox", &m->L.BushStrBox);
    q.Bush("Subfrm", "R2StrBox", &m->R.BushStrBox);
    q.Vec("Subfrm", "t", "m", m->Subfrm.t);
    q.Vec("Subfrm", "v", "m/s", m->Subfrm.v);
    q.Vec("Subfrm", "a", "m/s^2", m->Subfrm.a);
    q.Rot("Subfrm", "r_zyx", "rad", m->Subfrm.r_zyx, "xyz");
    q.Rot("Subfrm", "rv_zyx", "rad/s", m->Subfrm.rv_zyx, "xyz");
    q.Rot("Subfrm", "ra_zyx", "rad/s^2", m->Subfrm.ra_zyx, "xyz");
    DDefDouble4(def, "StrRack.t_y", "m", &m->StrRack.t_y, place);
    DDefDouble4(def, "StrRack.v_y", "m/s", &m->StrRack.v_y, place);
    DDefDouble4(def, "StrRack.a_y", "m/s^2", &m->StrRack.a_y, place);
    for (int s = 0; s < 2; s++) {
        tMcPhExtHalf &h = half(m, s);
        snprintf(pre, sizeof pre, "StrRod%s", LR[s]);
        q.Bush(pre, "2StrRack", &h.BushStrRod);
        q.Rot(pre, "r_zx", "rad", h.StrRod.r_zx, "xz");
        q.Rot(pre, "rv_zx", "rad/s", h.StrRod.rv_zx, "xz");
        q.Rot(pre, "ra_zx", "rad/s^2", h.StrRod.ra_zx, "xz");
    }
    q.Vec("StrBox", "t", "m", m->StrBox.t);
    q.Vec("StrBox", "v", "m/s", m->StrBox.v);
    q.Vec("StrBox", "a", "m/s^2", m->StrBox.a);
    q.Rot("StrBox", "r_zx", "rad", m->StrBox.r_zx, "xz");
    q.Rot("StrBox", "rv_zx", "rad/s", m->StrBox.rv_zx, "xz");
    q.Rot("StrBox", "ra_zx", "rad/s^2", m->StrBox.ra_zx, "xz");
    DDefDouble4(def, "StabiBar.Trq_y", "Nm", &m->Trq_y, place);
    for (int s = 0; s < 2; s++) {
        tMcPhExtHalf &h = half(m, s);
        snprintf(n, sizeof n, "StbBar%s.r_y", LR[s]);
        DDefDouble4(def, n, "rad", &h.StbBar.r_y, place);
        snprintf(n, sizeof n, "StbBar%s.rv_y", LR[s]);
        DDefDouble4(def, n, "rad/s", &h.StbBar.rv_y, place);
        snprintf(n, sizeof n, "StbBar%s.ra_y", LR[s]);
        DDefDouble4(def, n, "rad/s^2", &h.StbBar.ra_y, place);
    }
    for (int s = 0; s < 2; s++) {
        tMcPhExtHalf &h = half(m, s);
        snprintf(pre, sizeof pre, "StbLink%s", LR[s]);
        q.Bush(pre, "2WC", &h.BushStLink);
        q.Rot(pre, "r_yx", "rad", h.StbLink.r_yx, "xy");
        q.Rot(pre, "rv_yx", "rad/s", h.StbLink.rv_yx, "xy");
        q.Rot(pre, "ra_yx", "rad/s^2", h.StbLink.ra_yx, "xy");
    }
    q.Bush("Vhcl", "2DampL", &m->L.BushTop);
    q.Bush("Vhcl", "2DampR", &m->R.BushTop);
    DDefDouble4(def, "PlungL.Frc2Wheel", "N", &m->Plung[0].Frc, place);
    DDefDouble4(def, "PlungR.Frc2Wheel", "N", &m->Plung[1].Frc, place);
    if (SimCore_AddQuantsSelected(Kind)) {
        DDefDouble4(def, "tz_RefWheel2WishLowL", "m", &m->Side[0].tz_RefWheel2WishLow, place);
        DDefDouble4(def, "tz_RefWheel2WishLowR", "m", &m->Side[1].tz_RefWheel2WishLow, place);
    }
    DDefaultDelete(def);
}

// One side's 39 message values: eleven design points relative to the wheel's, then the front
// and the rear wishbone bushing frame angles.
void animSide(const tRec *m, int side, tMcPhersonAnimSide *out)
{
    const tMcPhExtHalf &h = half(m, side);
    const double *W = m->Side[side].Wheel.pos;
    const double *ref = h.WC.Vhcl2Carrier;
    double pts[11][3];
    copy3(pts[0], h.BushTop.pos);
    copy3(pts[1], h.BushWishF.pos);
    copy3(pts[2], h.BushWishR.pos);
    copy3(pts[3], m->StrRack.Bdy.pos);
    copy3(pts[4], h.StbBar.Bdy.pos);
    copy3(pts[5], h.BushStrRod.pos);
    for (int i = 0; i < 3; i++) {
        pts[6][i] = ref[i] + h.WC.DampFrc2WC.rel[i];
        pts[7][i] = ref[i] + h.WC.Carrier2Wishbn[i];
        pts[8][i] = ref[i] + h.WC.Carrier2StrRod[i];
        pts[10][i] = h.StbBar.Bdy.pos[i] + h.StbBar.StBar2StLink[i];
    }
    copy3(pts[9], h.BushStLink.pos);
    int k = 0;
    for (auto &p : pts)
        for (int i = 0; i < 3; i++) out->v[k++] = p[i] - W[i];
    MBSFrame_FrameAngles(h.BushWishF.TrFrBush2Bdy, out->v + 33);
    MBSFrame_FrameAngles(h.BushWishR.TrFrBush2Bdy, out->v + 36);
}

} // namespace

int (*McPhersonExtend_AnimPublish)(int id, const void *data, int len) = nullptr;

void McPhersonExtend_Calc_Step(tSuspMcPhExt *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h,
                               int last)
{
    calcStep(m, L, R, h, last);
}

int McPhersonExtend_Calc(tSuspMcPhExt *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double dt)
{
    return MBSFrame_Calc<tKind>(m, L, R, dt, 0);
}

void McPhersonExtend_Delete(tSuspMcPhExt *m)
{
    if (m == nullptr) return;
    MBSFrame_DeleteMaps(m);
    tBushRef bl[nBush];
    bushList(m, bl);
    for (const tBushRef &b : bl) Bushing_Delete(b.b);
    free(m);
}

int McPhersonExtend_CreateAnimMsg(tSuspMcPhExt *m)
{
    tMcPhersonAnimSide l, r;
    animSide(m, 0, &l);
    animSide(m, 1, &r);
    int idx = Susp_No2WheelPos(m->SuspNo);
    if (Susp_No2Class(m->SuspNo) == 4) idx += 1000 * (Susp_No2VhclNo(m->SuspNo) + 1);
    unsigned char msg[McPhersonExtend_AnimMsgSize];
    McPherson_AnimMsgEncode(msg, idx, &l, &r);
    return McPhersonExtend_AnimPublish != nullptr
               ? McPhersonExtend_AnimPublish(McPhersonExtend_AnimMsgId, msg,
                                             McPhersonExtend_AnimMsgSize)
               : -1;
}

tSuspMcPhExt *McPhersonExtend_New(tInfo *inf, tSuspKnC_CfgIF *cfg)
{
    if (inf == nullptr || cfg == nullptr) return nullptr;
    if (SubframeAxle_Configure(cfg, Kind, 1) < 0) return nullptr;
    auto *m = static_cast<tRec *>(calloc(1, sizeof(tRec)));
    if (m == nullptr) {
        LogErrF(EC_Init, "%s: out of memory", Kind);
        return nullptr;
    }
    auto fail = [m]() -> tRec * {
        McPhersonExtend_Delete(m);
        return nullptr;
    };
    m->SuspNo = cfg->SuspNo;
    m->VhclNo = -1;
    double refPt[3];
    if (SubframeAxle_ReadModesAndGrid(inf, Kind, m, refPt) < 0) return fail();

    if (MBSFrame_TakeTires(cfg, Kind, m) < 0) return fail();

    tSideRead sr[2]{};
    tSubframeSteerRead sh{};
    if (readAxle(inf, m, sr, &sh) < 0) return fail();
    if (MBSFrame_TakeWheels(cfg, Kind, m, refPt, false) < 0) return fail();
    for (int s = 0; s < 2; s++) copy3(sr[s].P.Wheel, m->Side[s].Wheel.pos);

    tMcPhersonSideGeo geo[2];
    for (int s = 0; s < 2; s++)
        if (McPherson_SideGeo(&sr[s].P, &geo[s]) < 0) {
            // Coinciding force points (or an axis along x) leave the damper without a frame.
            LogErrF(EC_Init,
                    "%s model: the axis of body 'Damper%s' (from '%s' to '%s') lies along x or "
                    "has no length: its frame is undefined",
                    Kind, s == 0 ? "L" : "R", s == 0 ? "DamperFrcL_Low.pos" : "DamperFrcR_Low.pos",
                    s == 0 ? "DamperFrcL_Upp.pos" : "DamperFrcR_Upp.pos");
            return fail();
        }
    tSubframeSteerRefs ref{};
    SubframeAxle_MountCentre(m, ref.Sub);
    mid3(ref.Box, m->L.BushStrBox.pos, m->R.BushStrBox.pos);
    mid3(ref.Rack, sr[0].P.RodRack, sr[1].P.RodRack);
    SubframeAxle_PlaceSteerBodies(m, sh, ref);
    const tBdy barHalf = McPherson_HalfBar(sh.Bar);
    for (int s = 0; s < 2; s++) placeSide(m, s, sr[s], geo[s], barHalf, ref);
    McPhersonExtend_SetPointers(m);
    char why[256];
    if (McPhersonExtend_CheckModel(m, why, sizeof why) < 0) {
        LogErrF(EC_Init, "%s model: %s", Kind, why);
        return fail();
    }

    if (MBSFrame_CheckSpringStart(m->SuspNo, Kind) < 0) return fail();

    // Start solution: plunger heights and relaxed bushing offsets that hold q = 0.
    if (SubframeAxle_StartSolve<tStart>(m, Kind, McPhExt_qSubfrm_r) < 0) return fail();
    if (AppStartInfo.PrintModel) logParams(m);

    const tBdy *wc[2] = {cfg->WCBdy, cfg->WCBdyOpp};
    McPherson_CheckCarriers(m, Kind, wc, sr, geo);

    MBSFrame_LimitToReach<tKind>(m);
    if (MBSFrame_KinMapsSteer<tKind>(m) < 0) return fail();
    const auto designStep = [&] {
        tSuspKnC_IF L{}, R{};
        calcStep(m, &L, &R, 0.0, 1);
    };
    if (MBSFrame_ComMapsAndDesignStep<tKind>(m, designStep) < 0) return fail();
    Susp_McPhersonExtend_LEIF_MS_Jacobi_Calc(m);
    MBSFrame_LogBench(m);
    declQuants(m);
    return m;
}

int KnC_Register_McPhersonExtend(void)
{
    return MBSFrame_Register<tRec, McPhersonExtend_New, McPhersonExtend_Calc,
                             McPhersonExtend_Delete, McPhersonExtend_CreateAnimMsg>(Kind);
}

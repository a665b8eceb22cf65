// Kinematics kind "DoubleWishbone" (class 54): New reads the bodies, hardpoints, twelve bushings
// and the ends of springs, dampers and link bushings, makes the design position the start
// equilibrium and builds the kinematic maps (over compression and rack travel, or over own and
// opposite compression without steering) and the compliance maps; the cycle is the multibody
// frame's over this kind's sub-step. Calc allocates nothing.
#include "vehicle/susp/Susp_KnC_DoubleWishbone.h"

#include "core/dict/DataDict.h"
#include "core/num/Bdy.h"
#include "core/num/Vec3.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/generated/DoubleWishbone_LEIF_MS_IF.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/susp/SuspMBS_Utils.h"
#include "vehicle/susp/Susp_FrcEl.h"
#include "vehicle/susp/Susp_Internal.h"
#include "vehicle/susp/Susp_KnC.h"
#include "vehicle/susp/Susp_KnC_MBSFrame.h"
#include "vehicle/susp/Susp_KnC_McPherson.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char *Kind = "DoubleWishbone";

struct tKind
    : tDoubleWishboneTraits<tKind, tSuspDW, Susp_DoubleWishbone_LEIF_MS_Kin_Calc,
                            Susp_DoubleWishbone_LEIF_MS_Dyn_Calc,
                            Susp_DoubleWishbone_LEIF_MS_Jacobi_Calc, DoubleWishbone_AccelFinite,
                            Susp_DoubleWishbone_Energy> {
    static constexpr int nQ = DoubleWishbone_nQ;
    static constexpr const char *Name = "DoubleWishbone";
    static constexpr const char *StatName = "DoubleWishbone";
    // Both rods hang on one rack: the left record carries its travel; an unsteered axle's
    // rack is part of the vehicle.
    static void Rack(tSuspDW *m, const tSuspKnC_IF *L)
    {
        m->StrRack.t_y = m->WithSteering ? L->qSteer : 0.0;
        m->StrRack.v_y = m->WithSteering ? L->qpSteer : 0.0;
        m->StrRack.a_y = m->WithSteering ? L->qppSteer : 0.0;
    }
    static void Bushes(tSuspDW *m, double h);
    static void LogParams(const tSuspDW *m);
    static void DeclQuants(tSuspDW *m);
};
using tCtx = tMBSCtx<tSuspDW>;

// The twelve bushings in the order of the sub-step with their two ends; the link's second end
// on the carrier or the lower wishbone by the switch.
struct tBushRef {
    tBushing *b;
    const tMBSMarker *e1;
    const tMBSMarker *e2;
};
void bushList(tSuspDW *m, tBushRef out[12])
{
    int k = 0;
    for (tDWHalf *h : {&m->L, &m->R}) {
        out[k++] = {&h->BushWishLowF, &h->WishLow.WishLow2VhclF, &h->Vhcl2WishLowF};
        out[k++] = {&h->BushWishLowR, &h->WishLow.WishLow2VhclR, &h->Vhcl2WishLowR};
    }
    for (tDWHalf *h : {&m->L, &m->R}) {
        out[k++] = {&h->BushWishUppF, &h->WishUpp.Wishbn2VhclF, &h->Vhcl2WishUppF};
        out[k++] = {&h->BushWishUppR, &h->WishUpp.Wishbn2VhclR, &h->Vhcl2WishUppR};
    }
    for (tDWHalf *h : {&m->L, &m->R})
        out[k++] = {&h->BushStrRod, &h->StrRod.StrRod2StrRack, &h->StrRack2StrRod};
    for (tDWHalf *h : {&m->L, &m->R})
        out[k++] = {&h->BushStLink, &h->StbLink.StLink2Carrier,
                    m->StLinkBushFrcOnWC ? &h->WC.Carrier2StLink : &h->WishLow.WishLow2StLink};
}

// The twelve bushings in the order of Delete and of the start solution's offsets.
void bushOrder(tSuspDW *m, tBushing *out[12])
{
    int k = 0;
    for (tDWHalf *h : {&m->L, &m->R}) {
        out[k++] = &h->BushWishLowF;
        out[k++] = &h->BushWishLowR;
    }
    for (tDWHalf *h : {&m->L, &m->R}) {
        out[k++] = &h->BushWishUppF;
        out[k++] = &h->BushWishUppR;
    }
    for (tDWHalf *h : {&m->L, &m->R}) out[k++] = &h->BushStrRod;
    for (tDWHalf *h : {&m->L, &m->R}) out[k++] = &h->BushStLink;
}

void tKind::Bushes(tSuspDW *m, double h)
{
    tBushRef bl[12];
    bushList(m, bl);
    for (const tBushRef &b : bl) Bushing_Calc(b.b, b.e1, b.e2, h);
}

void calcStep(tSuspDW *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h, int last)
{
    DoubleWishbone_CalcStep<tKind>(m, L, R, h, last);
}

// The 34 start-solution variables: plunger heights and the relaxed offsets of the bushings
// (one axial offset for both bushings of a wishbone).
void startVarsApply(tSuspDW *m, const double *v)
{
    m->Plung[0].tz0 = v[0];
    m->Plung[1].tz0 = v[1];
    tDWHalf *wish[4] = {&m->L, &m->R, &m->L, &m->R};
    for (int w = 0; w < 4; w++) {
        const int k = 2 + 5 * w;
        tBushing *f = w < 2 ? &wish[w]->BushWishLowF : &wish[w]->BushWishUppF;
        tBushing *r = w < 2 ? &wish[w]->BushWishLowR : &wish[w]->BushWishUppR;
        f->l0[0] = r->l0[0] = v[k];
        f->l0[1] = v[k + 1];
        f->l0[2] = v[k + 2];
        r->l0[1] = v[k + 3];
        r->l0[2] = v[k + 4];
    }
    tBushing *whole[4] = {&m->L.BushStrRod, &m->R.BushStrRod, &m->L.BushStLink, &m->R.BushStLink};
    for (int b = 0; b < 4; b++)
        for (int i = 0; i < 3; i++) whole[b]->l0[i] = v[22 + 3 * b + i];
    tBushing *all[12];
    bushOrder(m, all);
    for (tBushing *b : all) Bushing_Trl02FrBush(b);
}

// The bodies' accelerations in the order of the start solution's residuals.
void startResiduals(const tSuspDW *m, double *f)
{
    int k = 0;
    for (const tDWHalf *h : {&m->L, &m->R}) {
        for (int i = 0; i < 3; i++) f[k++] = h->WC.a[i];
        for (int i = 0; i < 3; i++) f[k++] = h->WC.ra_zxy[i];
    }
    for (const tDWHalf *h : {&m->L, &m->R})
        for (int i = 0; i < 3; i++) f[k++] = h->WishLow.ra_zyx[i];
    for (const tDWHalf *h : {&m->L, &m->R})
        for (int i = 0; i < 3; i++) f[k++] = h->WishUpp.ra_zyx[i];
    for (const tDWHalf *h : {&m->L, &m->R}) {
        f[k++] = h->StrRod.ra_zx[0];
        f[k++] = h->StrRod.ra_zx[1];
    }
    for (const tDWHalf *h : {&m->L, &m->R}) {
        f[k++] = h->StbBar.ra_y;
        f[k++] = h->StbLink.ra_yx[0];
        f[k++] = h->StbLink.ra_yx[1];
    }
}

// The start solution's residuals for the solver.
constexpr auto gls_staruh = MBSFrame_StartResidual<tKind, startVarsApply, startResiduals>;

// ---- set-up ----

// The axle's file for messages ("" for parameters read from memory).
const char *fileOf(tInfo *inf)
{
    const char *f = InfoGetFilename(inf);
    return f == nullptr || strcmp(f, "(no associated file)") == 0 ? "" : f;
}

// The whole axle's reading in the file's order. A required point or body ends it (-1); a
// bushing that cannot be read is counted in *badBush and the reading goes on, so that every
// faulty bushing is named at once.
int readAxle(tInfo *inf, tSuspDW *m, tDWSideRead sr[2], tBdy *rack, tBdy *bar, int *badBush)
{
    const char *LR[2] = {"L", "R"};
    auto bush = [&](const std::string &prefix, const char *name, tBushing *b) {
        if (Bushing_New(inf, prefix.c_str(), name, b) < 0) ++*badBush;
        return 0;
    };
    for (int s = 0; s < 2; s++)
        if (MBSFrame_ReadPt(inf, std::string("Vehicle.Joint2StBar") + LR[s] + ".pos", sr[s].P.SB) < 0)
            return -1;
    if (DoubleWishbone_ReadElementsAndCarriers(inf, &m->SpringFrcOnWC, &m->DamperFrcOnWC,
                                               {&m->L.WC, &m->R.WC}, sr) < 0)
        return -1;
    if (DoubleWishbone_ReadWishbones(inf, m, sr, "Vhcl", bush) < 0) return -1;
    // The rack is driven by the steering, not moved by forces: a rack of no mass is one.
    if (MBSFrame_ReadBody(inf, "SteerRack", rack, true) < 0) return -1;
    if (DoubleWishbone_ReadRodsToSprings(inf, m, sr, bar, bush) < 0) return -1;
    if (*badBush != 0) return 0; // a bushing without its points: reported
    for (int s = 0; s < 2; s++)
        if (DoubleWishbone_CheckLinks(inf, MBSFrame_Half(m, s), sr[s], s, "Vhcl") < 0) return -1;
    return 0;
}

void setMarker(tMBSMarker &mk, const double point[3], const double ref[3])
{
    vec3::sub(mk.rel, point, ref);
}

// One side's bodies at their centres of mass, joint vectors and markers (each the point minus
// the carrying body's centre; the vehicle's are the points themselves).
void placeSide(tSuspDW *m, int s, tDWSideRead &sr, const tBdy &barHalf, const double rackRef[3])
{
    tDWHalf &h = MBSFrame_Half(m, s);
    const tDWPts &p = sr.P;
    const double *LF = h.BushWishLowF.pos, *LR = h.BushWishLowR.pos;
    const double *UF = h.BushWishUppF.pos, *UR = h.BushWishUppR.pos;
    const double *BS = h.BushStrRod.pos;
    const double zero[3] = {0, 0, 0};

    DoubleWishbone_PlaceLinks(h, sr, h.WishLow.WishLow2VhclF, h.WishLow.WishLow2VhclR);

    h.StbBar.Bdy = barHalf;
    vec3::copy(h.StbBar.Bdy.pos, p.SB);
    vec3::copy(h.StbBar.Vhcl2StabiBar, p.SB);
    vec3::sub(h.StbBar.StBar2StLink, p.SL, p.SB);
    h.StbBar.Lever = p.SB[0] - p.SL[0];

    setMarker(h.Vhcl2WishLowF, LF, zero);
    setMarker(h.Vhcl2WishLowR, LR, zero);
    setMarker(h.Vhcl2WishUppF, UF, zero);
    setMarker(h.Vhcl2WishUppR, UR, zero);
    setMarker(h.Vhcl2Spring, p.SpringUpp, zero);
    setMarker(h.Vhcl2Damper, p.DampUpp, zero);
    setMarker(h.StrRack2StrRod, BS, rackRef);

    const double plung[3] = {0, 0, -m->Plung[s].RimRadius};
    setMarker(m->Side[s].Wheel2Plung, plung, zero);

    // the mass check's damper and spring bodies at the midpoints of their lines
    vec3::mid(sr.Damper.pos, p.DampUpp, p.DampLow);
    vec3::mid(sr.Spring.pos, p.SpringUpp, p.SpringLow);
}

// The carrier the vehicle should have for this side.
tBdy lumpedCarrier(const tSuspDW *m, int s, const tDWSideRead &sr)
{
    const tDWPts &p = sr.P;
    return DoubleWishbone_LumpedCarrier(MBSFrame_Half(m, s), p.JL, p.JU, p.JS, p.DampLow,
                                        p.SpringLow, sr.Damper, sr.Spring);
}

void logVec(const char *label, int width, const double v[3])
{
    char l[40];
    snprintf(l, sizeof l, "%s:", label);
    Log("%-*s %12g %12g %12g m\n", width, l, v[0], v[1], v[2]);
}

void tKind::LogParams(const tSuspDW *m)
{
    const tDWHalf &L = m->L, &R = m->R;
    const tMBSLogBody bodies[] = {
        {&L.WC.Bdy, "Carrier L"},        {&R.WC.Bdy, "Carrier R"},
        {&L.WishLow.Bdy, "WishLow L"},   {&R.WishLow.Bdy, "WishLow R"},
        {&L.WishUpp.Bdy, "WishUpp L"},   {&R.WishUpp.Bdy, "WishUpp R"},
        {&m->StrRack.Bdy, "SteerRack"},  {&L.StrRod.Bdy, "SteerRod L"},
        {&R.StrRod.Bdy, "SteerRod R"},   {&L.StbBar.Bdy, "StabiBar L"},
        {&R.StbBar.Bdy, "StabiBar R"},   {&L.StbLink.Bdy, "StabiLink L"},
        {&R.StbLink.Bdy, "StabiLink R"}, {&m->Side[0].Wheel, "Wheel L"},
        {&m->Side[1].Wheel, "Wheel R"},
    };
    MBSLog_Bodies("DoubleWishbone", bodies, MBSLog_N(bodies));
    Log("\n---- CoG to Joints: -------------------------------\n");
    const struct {
        const char *label;
        const double *v;
    } joints[] = {
        {"Vhcl2CarrierL", L.WC.Vhcl2Carrier},
        {"Vhcl2CarrierR", R.WC.Vhcl2Carrier},
        {"Vhcl2StrRack", m->StrRack.Vhcl2StrRack},
        {"Vhcl2StabiBarL", L.StbBar.Vhcl2StabiBar},
        {"Vhcl2StabiBarR", R.StbBar.Vhcl2StabiBar},
        {"StrRod2CarrierL", L.StrRod.StrRod2Carrier},
        {"StrRod2CarrierR", R.StrRod.StrRod2Carrier},
        {"WishLow2CarrierL", L.WishLow.WishLow2Carrier},
        {"WishLow2CarrierR", R.WishLow.WishLow2Carrier},
        {"WishUpp2CarrierL", L.WishUpp.Wishbn2Carrier},
        {"WishUpp2CarrierR", R.WishUpp.Wishbn2Carrier},
        {"Carrier2WheelL", L.WC.Carrier2Wheel},
        {"Carrier2WheelR", R.WC.Carrier2Wheel},
        {"Carrier2WishLowL", L.WC.Carrier2WishLow},
        {"Carrier2WishLowR", R.WC.Carrier2WishLow},
        {"Carrier2WishUppL", L.WC.Carrier2WishUpp},
        {"Carrier2WishUppR", R.WC.Carrier2WishUpp},
        {"Carrier2StrRodL", L.WC.Carrier2StrRod},
        {"Carrier2StrRodR", R.WC.Carrier2StrRod},
        {"StBar2StLinkL", L.StbBar.StBar2StLink},
        {"StBar2StLinkR", R.StbBar.StBar2StLink},
        {"StLink2StBarL", L.StbLink.StLink2StBar},
        {"StLink2StBarR", R.StbLink.StLink2StBar},
    };
    for (const auto &j : joints) logVec(j.label, 18, j.v);
    Log("\n---- CoG to Forces (xtof): ------------------------\n");
    const struct {
        const char *label;
        const tMBSMarker *mk;
    } marks[] = {
        {"Vhcl2WishLowFL", &L.Vhcl2WishLowF},
        {"Vhcl2WishLowFR", &R.Vhcl2WishLowF},
        {"Vhcl2WishLowRL", &L.Vhcl2WishLowR},
        {"Vhcl2WishLowRR", &R.Vhcl2WishLowR},
        {"Vhcl2WishUppFL", &L.Vhcl2WishUppF},
        {"Vhcl2WishUppFR", &R.Vhcl2WishUppF},
        {"Vhcl2WishUppRL", &L.Vhcl2WishUppR},
        {"Vhcl2WishUppRR", &R.Vhcl2WishUppR},
        {"Vhcl2SpringL", &L.Vhcl2Spring},
        {"Vhcl2SpringR", &R.Vhcl2Spring},
        {"Vhcl2DamperL", &L.Vhcl2Damper},
        {"Vhcl2DamperR", &R.Vhcl2Damper},
        {"Carrier2StLinkL", &L.WC.Carrier2StLink},
        {"Carrier2StLinkR", &R.WC.Carrier2StLink},
        {"Carrier2SpringL", &L.WC.Carrier2Spring},
        {"Carrier2SpringR", &R.WC.Carrier2Spring},
        {"Carrier2DamperL", &L.WC.Carrier2Damper},
        {"Carrier2DamperR", &R.WC.Carrier2Damper},
        {"WishLow2StLinkL", &L.WishLow.WishLow2StLink},
        {"WishLow2StLinkR", &R.WishLow.WishLow2StLink},
        {"WishLow2SpringL", &L.WishLow.WishLow2Spring},
        {"WishLow2SpringR", &R.WishLow.WishLow2Spring},
        {"WishLow2DamperL", &L.WishLow.WishLow2Damper},
        {"WishLow2DamperR", &R.WishLow.WishLow2Damper},
        {"WishLow2VhclFL", &L.WishLow.WishLow2VhclF},
        {"WishLow2VhclFR", &R.WishLow.WishLow2VhclF},
        {"WishLow2VhclRL", &L.WishLow.WishLow2VhclR},
        {"WishLow2VhclRR", &R.WishLow.WishLow2VhclR},
        {"WishUpp2VhclFL", &L.WishUpp.Wishbn2VhclF},
        {"WishUpp2VhclFR", &R.WishUpp.Wishbn2VhclF},
        {"WishUpp2VhclRL", &L.WishUpp.Wishbn2VhclR},
        {"WishUpp2VhclRR", &R.WishUpp.Wishbn2VhclR},
        {"StrRack2StrRodL", &L.StrRack2StrRod},
        {"StrRack2StrRodR", &R.StrRack2StrRod},
        {"StrRod2StrRackL", &L.StrRod.StrRod2StrRack},
        {"StrRod2StrRackR", &R.StrRod.StrRod2StrRack},
        {"StLink2CarrierL", &L.StbLink.StLink2Carrier},
        {"StLink2CarrierR", &R.StbLink.StLink2Carrier},
        {"SpringFrc2WCL", &L.WC.Carrier2Spring},
        {"SpringFrc2WCR", &R.WC.Carrier2Spring},
        {"DamperFrc2WCL", &L.WC.Carrier2Damper},
        {"DamperFrc2WCR", &R.WC.Carrier2Damper},
        {"Wheel2PlungL", &m->Side[0].Wheel2Plung},
        {"Wheel2PlungR", &m->Side[1].Wheel2Plung},
    };
    for (const auto &k : marks) logVec(k.label, 17, k.mk->rel);
    const tMBSLogBush bush[] = {
        {"WishLow2VhclFL", &L.BushWishLowF}, {"WishLow2VhclFR", &R.BushWishLowF},
        {"WishLow2VhclRL", &L.BushWishLowR}, {"WishLow2VhclRR", &R.BushWishLowR},
        {"WishUpp2VhclFL", &L.BushWishUppF}, {"WishUpp2VhclFR", &R.BushWishUppF},
        {"WishUpp2VhclRL", &L.BushWishUppR}, {"WishUpp2VhclRR", &R.BushWishUppR},
        {"StrRodL2Rack", &L.BushStrRod},     {"StrRodR2Rack", &R.BushStrRod},
        {"StLinkL", &L.BushStLink},          {"StLinkR", &R.BushStLink},
    };
    MBSLog_Bushes(bush, MBSLog_N(bush));
    MBSFrame_LogTires(m);
}

void tKind::DeclQuants(tSuspDW *m)
{
    const auto wishbones = [m](const tMcPhersonQuants &q) {
        for (int up = 0; up < 2; up++)
            for (int s = 0; s < 2; s++) DoubleWishbone_DeclWish(q, MBSFrame_Half(m, s), s, up);
    };
    DoubleWishbone_DeclQuants(m, Kind, Kind, wishbones, [](const tMcPhersonQuants &) {});
}

} // namespace

int DoubleWishbone_ReadElementsAndCarriers(tInfo *inf, int *springOnWC, int *damperOnWC,
                                           std::array<tDWCarrier *, 2> wc, tDWSideRead sr[2])
{
    const char *LR[2] = {"L", "R"};
    MBSFrame_ReadSwitch(inf, "Vehicle.SpringFrcOnWC", 0, springOnWC);
    MBSFrame_ReadSwitch(inf, "Vehicle.DamperFrcOnWC", 0, damperOnWC);
    for (int s = 0; s < 2; s++) {
        const std::string sp = std::string("SpringFrc") + LR[s],
                          dp = std::string("DamperFrc") + LR[s];
        if (MBSFrame_ReadPt(inf, sp + "_Upp.pos", sr[s].P.SpringUpp) < 0 ||
            MBSFrame_ReadPt(inf, sp + "_Low.pos", sr[s].P.SpringLow) < 0 ||
            MBSFrame_ReadPt(inf, dp + "_Upp.pos", sr[s].P.DampUpp) < 0 ||
            MBSFrame_ReadPt(inf, dp + "_Low.pos", sr[s].P.DampLow) < 0)
            return -1;
    }
    for (int s = 0; s < 2; s++) {
        const std::string c = std::string("Carrier") + LR[s];
        if (MBSFrame_ReadCarrier(inf, c, &sr[s].Carrier) < 0) return -1;
        if (MBSFrame_ReadPt(inf, c + ".Joint2StrRod.pos", sr[s].P.JS) < 0 ||
            MBSFrame_ReadPt(inf, c + ".Joint2WishLow.pos", sr[s].P.JL) < 0 ||
            MBSFrame_ReadPt(inf, c + ".Joint2WishUpp.pos", sr[s].P.JU) < 0)
            return -1;
        if (MBSFrame_ReadAlignment(inf, c, s, &wc[s]->StaticCamber, &wc[s]->StaticToe) < 0)
            return -1;
    }
    return 0;
}

void DoubleWishbone_ForceSlots(tDWForceLine *f, int onWC)
{
    for (int i = 0; i < 3; i++) {
        const double v = f->Frc * f->e[i];
        f->Frc2WC[i] = onWC ? v : 0.0;
        f->Frc2WishLow[i] = onWC ? 0.0 : v;
    }
}

int (*DoubleWishbone_AnimPublish)(int id, const void *data, int len) = nullptr;

void DoubleWishbone_Delete(tSuspDW *m)
{
    if (m == nullptr) return;
    MBSFrame_DeleteMaps(m);
    tBushing *all[12];
    bushOrder(m, all);
    for (tBushing *b : all) Bushing_Delete(b);
    free(m);
}

int DoubleWishbone_Calc(tSuspDW *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double dt)
{
    return MBSFrame_Calc<tKind>(m, L, R, dt, m->WithSteering ? 0 : 1);
}

void DoubleWishbone_Calc_Step(tSuspDW *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h, int last)
{
    calcStep(m, L, R, h, last);
}

int DoubleWishbone_GetComX(tSuspDW *m, tLinMap2D **own, tLinMap2D **opp, int iLoad, int leftLoaded)
{
    return MBSFrame_GetComX<tKind>(m, own, opp, iLoad, leftLoaded);
}

void DoubleWishbone_AnimSide(const tSuspDW *m, int side, double out[DoubleWishbone_AnimSideN])
{
    const tDWHalf &h = MBSFrame_Half(m, side);
    DoubleWishbone_AnimSideOf(h, m->StrRack.Vhcl2StrRack, h.StbBar.Vhcl2StabiBar,
                              m->SpringFrcOnWC, m->DamperFrcOnWC, m->StLinkBushFrcOnWC,
                              m->Side[side].Wheel.pos, out);
}

void DoubleWishbone_AnimMsgPack(unsigned char out[DoubleWishbone_AnimMsgSize], int wheelIndex,
                                const unsigned char flags[4],
                                const double L[DoubleWishbone_AnimSideN],
                                const double R[DoubleWishbone_AnimSideN])
{
    MBSFrame_PutBE16(out, DoubleWishbone_AnimMsgId);
    MBSFrame_PutBE16(out + 2, wheelIndex);
    const double *v[2] = {L, R};
    for (int s = 0; s < 2; s++) {
        unsigned char *blk = out + 4 + 256 * s;
        memcpy(blk, flags, 4);
        for (int i = 0; i < DoubleWishbone_AnimSideN; i++)
            MBSFrame_PutBEFloat(blk + 4 + 4 * i, v[s][i]);
    }
}

void DoubleWishbone_AnimMsgEncode(unsigned char out[DoubleWishbone_AnimMsgSize], const tSuspDW *m,
                                  int wheelIndex)
{
    const unsigned char flags[4] = {static_cast<unsigned char>(m->WithSteering),
                                    static_cast<unsigned char>(m->SpringFrcOnWC),
                                    static_cast<unsigned char>(m->DamperFrcOnWC),
                                    static_cast<unsigned char>(m->StLinkBushFrcOnWC)};
    double v[2][DoubleWishbone_AnimSideN];
    DoubleWishbone_AnimSide(m, 0, v[0]);
    DoubleWishbone_AnimSide(m, 1, v[1]);
    DoubleWishbone_AnimMsgPack(out, wheelIndex, flags, v[0], v[1]);
}

int DoubleWishbone_CreateAnimMsg(tSuspDW *m)
{
    int idx = Susp_No2WheelPos(m->SuspNo);
    if (Susp_No2Class(m->SuspNo) == 4) idx += 1000 * (Susp_No2VhclNo(m->SuspNo) + 1);
    unsigned char msg[DoubleWishbone_AnimMsgSize];
    DoubleWishbone_AnimMsgEncode(msg, m, idx);
    return DoubleWishbone_AnimPublish != nullptr
               ? DoubleWishbone_AnimPublish(DoubleWishbone_AnimMsgId, msg,
                                            DoubleWishbone_AnimMsgSize)
               : -1;
}

int DoubleWishbone_ReadGeometry(tInfo *inf, tSuspDW *m, tBdy lumped[2])
{
    tDWSideRead sr[2]{};
    tBdy rack{}, bar{};
    int badBush = 0;
    if (readAxle(inf, m, sr, &rack, &bar, &badBush) < 0) return -1;
    if (badBush > 0) {
        LogErrF(EC_Init, "%s model: %d of its twelve bushings could not be read", Kind, badBush);
        return -1;
    }
    for (int s = 0; s < 2; s++) vec3::copy(sr[s].P.W, m->Side[s].Wheel.pos);
    double rackRef[3];
    vec3::mid(rackRef, m->L.BushStrRod.pos, m->R.BushStrRod.pos);
    m->StrRack.Bdy = rack;
    vec3::copy(m->StrRack.Bdy.pos, rackRef);
    vec3::copy(m->StrRack.Vhcl2StrRack, rackRef);
    const tBdy barHalf = McPherson_HalfBar(bar);
    for (int s = 0; s < 2; s++) placeSide(m, s, sr[s], barHalf, rackRef);
    for (int s = 0; s < 2; s++)
        lumped[s] = MBSFrame_WithWheel(lumpedCarrier(m, s, sr[s]), m->Side[s].Wheel);
    return 0;
}

tSuspDW *DoubleWishbone_New(tInfo *inf, tSuspKnC_CfgIF *cfg)
{
    if (inf == nullptr || cfg == nullptr) return nullptr;
    auto *m = MBSFrame_NewRecord<tSuspDW>(Kind);
    if (m == nullptr) return nullptr;
    auto fail = [m]() -> tSuspDW * {
        DoubleWishbone_Delete(m);
        return nullptr;
    };
    m->SuspNo = cfg->SuspNo;
    m->VhclNo = -1;
    m->WithSteering = iGetLongOpt(inf, "WithSteering", 1) != 0 ? 1 : 0;
    cfg->DoubleSided = 1;
    cfg->FrcFrame = SuspFrcFrame_Fr1;
    m->Use_qSteer = cfg->Use_qSteer = m->WithSteering;
    m->Use_qCompOpp = cfg->Use_qCompOpp = m->WithSteering ? 0 : 1;

    double refPt[3];
    if (MBSFrame_ReadModesAndGrid(inf, Kind, m, m->WithSteering ? 3 : 1, 0.6, refPt) < 0)
        return fail();
    const tMBSAxleRead axle(inf, cfg, refPt);

    if (MBSFrame_TakeTires(cfg, Kind, m) < 0) return fail();
    if (MBSFrame_TakeWheels(cfg, Kind, m, refPt, false) < 0) return fail();

    tDWSideRead sr[2]{};
    tBdy rack{}, bar{};
    int badBush = 0;
    if (readAxle(inf, m, sr, &rack, &bar, &badBush) < 0) return fail();
    if (badBush > 0) {
        LogErrF(EC_Init, "%s model: %d of its twelve bushings could not be read", Kind, badBush);
        return fail();
    }
    for (int s = 0; s < 2; s++) vec3::copy(sr[s].P.W, m->Side[s].Wheel.pos);

    double rackRef[3];
    vec3::mid(rackRef, m->L.BushStrRod.pos, m->R.BushStrRod.pos);
    m->StrRack.Bdy = rack;
    vec3::copy(m->StrRack.Bdy.pos, rackRef);
    vec3::copy(m->StrRack.Vhcl2StrRack, rackRef);
    const tBdy barHalf = McPherson_HalfBar(bar);
    for (int s = 0; s < 2; s++) placeSide(m, s, sr[s], barHalf, rackRef);
    DoubleWishbone_SetPointers(m);
    char why[256];
    if (DoubleWishbone_CheckModel(m, why, sizeof why) < 0) {
        LogErrF(EC_Init, "%s model: %s, file '%s'", Kind, why, fileOf(inf));
        return fail();
    }

    // Start solution: plunger heights and relaxed bushing offsets that hold q = 0.
    const auto startSolve = [m] { return MBSFrame_StartSolve<tKind>(m, gls_staruh, Kind); };
    const auto lumped = [&](int s) { return lumpedCarrier(m, s, sr[s]); };
    const auto kinMaps = [m] {
        return m->WithSteering ? MBSFrame_KinMapsSteer<tKind>(m)
                               : MBSFrame_KinMapsCompOpp<tKind>(m, &m->dqCompOpp);
    };
    if (DoubleWishbone_StartAndMaps<tKind>(m, cfg, startSolve, lumped, kinMaps) < 0)
        return fail();
    return m;
}

int KnC_Register_DoubleWishbone(void)
{
    return MBSFrame_Register<tSuspDW, DoubleWishbone_New, DoubleWishbone_Calc,
                             DoubleWishbone_Delete, DoubleWishbone_CreateAnimMsg>(Kind);
}

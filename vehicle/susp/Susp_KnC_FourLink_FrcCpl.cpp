// Kinematics kind "FourLink_FrcCpl" (class 54): the four-link axle coupled to the body by forces.
// New reads the four-link file, makes the design position the start equilibrium and builds the
// maps over (own, opposite compression) through the shared multibody frame; Calc answers from
// the maps (dt 0, StartSim), a static solve or the sub-steps (linear-implicit, or explicit for
// "EE"). Calc allocates nothing.
#include "vehicle/susp/Susp_KnC_FourLink_FrcCpl.h"

#include "core/num/Vec3.h"
#include "core/dict/DataDict.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/generated/FourLink_FrcCpl_LEIF_MS_IF.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/susp/SuspMBS_Utils.h"
#include "vehicle/susp/Susp_FrcEl.h"
#include "vehicle/susp/Susp_Internal.h"
#include "vehicle/susp/Susp_KnC.h"
#include "vehicle/susp/Susp_KnC_FourLink.h"
#include "vehicle/susp/Susp_KnC_FrcCpl.h"
#include "vehicle/susp/Susp_KnC_FrcCplCycle.h"
#include "vehicle/susp/Susp_KnC_MBSFrame.h"
#include "vehicle/susp/Susp_KnC_McPherson.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char *Kind = "FourLink_FrcCpl";
constexpr const char *Topology = "FourLink";
constexpr int nQ = FourLinkFc_nQ;
using tRec = tSuspFourLinkFrcCpl;

void calcStep(tRec *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h, int last, int index);

struct tKind : tFrcCplKind<tRec, nQ, FLFcK_nChan, FLFc_qWCL_t, FLFc_qWCR_t, FLFc_qWCL_r, FLFc_qWCR_r, calcStep,
                           FourLink_FrcCpl_AccelFinite> {
    static constexpr const char *Name = "FourLink_FrcCpl";
    static void StoreKin(tMData *t, int i, int j, const tSuspKnC_IF *sif, const tRec *m, int s);
    static double Parasitic(tRec *m, int s, const double *val, const double *dval, int fromMap);
};

// The twelve bushings with their two ends, the end whose body carries the axes first; the
// first ten end on the body.
using tBushRef = tFrcCplBushRef;
void bushRefs(tRec *m, tBushRef out[12])
{
    for (int s = 0; s < 2; s++) {
        tFLFcHalf &h = FrcCpl_Half(m, s);
        out[0 + s] = {&h.WishLow.Bush2Vhcl, &h.WishLow.WishLow2Vhcl, &h.Vhcl2WishLow};
        out[2 + s] = {&h.WishUpp.Bush2Vhcl, &h.WishUpp.Link2Vhcl, &h.Vhcl2WishUpp};
        out[4 + s] = {&h.StrRod.Bush2Vhcl, &h.StrRod.Link2Vhcl, &h.Vhcl2StrRod};
        out[6 + s] = {&h.TrlArm.Bush2Vhcl, &h.TrlArm.TrlArm2Vhcl, &h.Vhcl2TrlArm};
        out[8 + s] = {&h.BushStBar, &h.StbBar.StBar2Vhcl, &h.Vhcl2StBar};
        out[10 + s] = {&h.StbLink.Bush, &h.StbLink.StLink, &h.WishLow.WishLow2StLink};
    }
}

// ---- the sub-step ----

void stabiLever(tRec *m, int s)
{
    FrcCpl_StabiLever(&m->Stabi[s], &m->StabiDisp[s], &m->StabiArm[s], &FrcCpl_Half(m, s).StbBar);
}

// The load of the ten bushings that hold the axle on the body, body axes, on the main
// interface. The springs and dampers are not in it: the body takes their forces at their upper
// points itself.
void bodyLoad(tRec *m, tSuspKnC_IF *L, tSuspKnC_IF *R)
{
    tBushRef br[12];
    bushRefs(m, br);
    double load[6] = {0, 0, 0, 0, 0, 0};
    for (int k = 0; k < 10; k++)
        FrcCpl_AddBushLoad(load, br[k].b, br[k].e2, &m->AF, m->RefPointInputSystem);
    FrcCpl_PutBodyLoad(m, L, R, load);
}

// The vehicle's spring and damper: their upper points (from the reference point) and axes in
// the body frame, where the body puts their forces.
void elementAxes(tRec *m, tSuspKnC_IF *sif, int s, const double eSpring[3], const double eDamp[3])
{
    const tFLFcHalf &h = FrcCpl_Half(m, s);
    double pS[3], pD[3];
    FrcCpl_ToBody(pS, &m->AF, m->RefPointInputSystem, h.Vhcl2Spring.t_0);
    FrcCpl_ToBody(pD, &m->AF, m->RefPointInputSystem, h.Vhcl2Damper.t_0);
    FrcCpl_ElementAxes(sif, m->RefPointInputSystem, eSpring, eDamp, pS, pD);
}

// The sides' outputs from the multibody state of the last kinematics.
void outputsFromState(tRec *m, tSuspKnC_IF *L, tSuspKnC_IF *R)
{
    tSuspKnC_IF *sif[2] = {L, R};
    const double(*T)[3] = m->AF.Tr2Fr0;
    for (int s = 0; s < 2; s++) {
        tFLFcHalf &h = FrcCpl_Half(m, s);
        const tMBSSide &sd = m->Side[s];
        tSuspKnC_IF *o = sif[s];
        FrcCpl_WheelOutputs(o, &sd, &h.Wheel, &m->AF, m->AFValid);
        // the buffer acts along the damper
        FrcCpl_ElementOutputs(o, h.Spring.l, h.Damper.l, h.Damper.l, m->StabiDisp[s],
                              m->SpringRate[s], m->DampRate[s],
                              m->Stabi[s].AngRate * m->StabiArm[s], m->AFValid);
        double d[3];
        for (int i = 0; i < 3; i++) d[i] = sd.t_0[i] - h.Vhcl2WishLow.t_0[i];
        m->Side[s].tz_RefWheel2WishLow = d[0] * T[0][2] + d[1] * T[1][2] + d[2] * T[2][2];
        double eS[3], eD[3];
        vec3::matTVec(eS, T, h.Spring.e);
        vec3::matTVec(eD, T, h.Damper.e);
        elementAxes(m, o, s, eS, eD);
    }
}

// The line's force on its lower point (a positive force pushes the points apart) into the slot
// of the body that carries that point; the other slot stays 0.
void lineLoad(tDWForceLine &fl, int onCarrier)
{
    double *on = onCarrier ? fl.Frc2WC : fl.Frc2WishLow;
    double *off = onCarrier ? fl.Frc2WishLow : fl.Frc2WC;
    for (int i = 0; i < 3; i++) {
        on[i] = -fl.Frc * fl.e[i];
        off[i] = 0.0;
    }
}

// The spring and damper lines of one side from their lower points (carrier or lower wishbone by
// the switches) to their upper points on the body: lengths, rates and axes.
void forceLines(tRec *m, int s)
{
    tFLFcHalf &hf = FrcCpl_Half(m, s);
    const tMBSMarker &sl = m->SpringFrcOnWC ? hf.WC.Carrier2Spring : hf.WishLow.WishLow2Spring;
    const tMBSMarker &dl = m->DamperFrcOnWC ? hf.WC.Carrier2Damper : hf.WishLow.WishLow2Damper;
    Calc_GenFrcElem(&hf.Spring.l, &m->SpringRate[s], hf.Spring.e, hf.Vhcl2Spring.t_0, sl.t_0,
                    hf.Vhcl2Spring.v_0, sl.v_0);
    Calc_GenFrcElem(&hf.Damper.l, &m->DampRate[s], hf.Damper.e, hf.Vhcl2Damper.t_0, dl.t_0,
                    hf.Vhcl2Damper.v_0, dl.v_0);
}

void calcStep(tRec *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h, int last, int index)
{
    tSuspKnC_IF *sif[2] = {L, R};
    FrcCpl_StepStart(m, L, R, h, index);

    Susp_FourLink_FrcCpl_LEIF_MS_Kin_Calc(m);

    for (int s = 0; s < 2; s++) {
        forceLines(m, s);
        stabiLever(m, s);
    }
    // The damper lines keep what they had before the run.
    const double lSpring[2] = {m->L.Spring.l, m->R.Spring.l};
    double fSpring[2];
    const int run = FrcCpl_SpringAndBar(m->SuspNo, L, R, lSpring, m->StabiDisp, m->StabiArm[0],
                                        m->CalcMode == SuspMBS_CalcStat,
                                        fSpring, &m->Trq_y);
    for (int s = 0; s < 2; s++) {
        FrcCpl_Half(m, s).Spring.Frc = fSpring[s];
        if (run) FrcCpl_Half(m, s).Damper.Frc = sif[s]->FrcDamp + sif[s]->FrcBuf;
    }
    for (int s = 0; s < 2; s++) {
        lineLoad(FrcCpl_Half(m, s).Spring, m->SpringFrcOnWC);
        lineLoad(FrcCpl_Half(m, s).Damper, m->DamperFrcOnWC);
        tFLTrailArm &a = FrcCpl_Half(m, s).TrlArm;
        a.Trq2WC[0] = a.Trq2WC[1] = 0.0;
        a.Trq2WC[2] = a.cT * a.r_z + a.kT * a.rv_z;
    }
    FrcCpl_StepTires<tKind>(m, L, R, index);
    tBushRef br[12];
    bushRefs(m, br);
    for (const tBushRef &b : br) Bushing_Calc_omega(b.b, b.e1, b.e2, h);
    for (int s = 0; s < 2; s++) {
        tFLFcHalf &hf = FrcCpl_Half(m, s);
        vec3::copy(hf.StLinkBush2WishLow, hf.StbLink.Bush.Frc);
        vec3::copy(hf.StLinkBush2WishLow + 3, hf.StbLink.Bush.Trq);
    }
    const bool leif = m->Integrator == SuspMBS_IntegLEIF;
    if (FrcCpl_JacobiDue(m, h, index)) {
        Susp_FourLink_FrcCpl_LEIF_MS_Jacobi_Calc(m);
        FrcCpl_TireLatJacobian<tKind>(m, L, R);
    }
    // Explicit steps: the matrix is the mass matrix alone and the forces are those of the
    // step's start.
    Susp_FourLink_FrcCpl_LEIF_MS_Dyn_Calc(m, h, leif ? m->dano : 0.0, leif ? m->danoFrc : 0.0);
    MBSFrame_Advance<tKind>(m, h);
    if (!last) return;
    FrcCpl_StepEnd(m, h);
    Susp_FourLink_FrcCpl_LEIF_MS_Kin_Calc(m);
    for (int s = 0; s < 2; s++) {
        forceLines(m, s);
        stabiLever(m, s);
    }
    outputsFromState(m, L, R);
    bodyLoad(m, L, R);
}

// ---- the kind for the frame ----

void tKind::StoreKin(tMData *t, int i, int j, const tSuspKnC_IF *sif, const tRec *m, int s)
{
    tBushRef br[12];
    bushRefs(const_cast<tRec *>(m), br);
    const tBushing *bu[6];
    for (int b = 0; b < 6; b++) bu[b] = br[2 * b + s].b;
    const tFLFcHalf &h = FrcCpl_Half(m, s);
    FrcCpl_StoreKin<tKind>(t, i, j, sif, m, s, bu, 6, h.Spring.e, h.Damper.e,
                           {FLFcK_ChBush, FLFcK_ChAxes, FLFcK_ChLoad, FLFcK_ChQ,
                            FLFcK_ChTire});
}

double tKind::Parasitic(tRec *m, int s, const double *val, const double *dval, int fromMap)
{
    tBushing *table[12];
    FourLinkFrcCpl_BushTable(m, table);
    return Bushing_Calc_Parasitic(table + s, 12, val, dval, fromMap);
}

// ---- the start solution ----

// The start unknowns into the parameters they stand for: the plungers' offsets, then the
// bushings' relaxed offsets (body axes; into the bushing axes after) and the constant torque
// about y of the lower and upper wishbones and the toe links. The bar mounts share their y
// offset: nothing else balances the bar's lateral residual.
void startVarsApply(tRec *m, const double *v)
{
    m->Plung[0].tz0 = v[0];
    m->Plung[1].tz0 = v[1];
    int k = 2;
    for (int s = 0; s < 2; s++) {
        tFLFcHalf &h = FrcCpl_Half(m, s);
        for (tBushing *b : {&h.WishLow.Bush2Vhcl, &h.WishUpp.Bush2Vhcl, &h.StrRod.Bush2Vhcl,
                            &h.TrlArm.Bush2Vhcl, &h.StbLink.Bush}) {
            for (int i = 0; i < 3; i++) b->l0[i] = v[k++];
            if (b != &h.TrlArm.Bush2Vhcl && b != &h.StbLink.Bush) b->Trq_KO[1] = v[k++];
            Bushing_Trl02FrBush(b);
        }
    }
    const int y = k + 4;
    for (int s = 0; s < 2; s++) {
        tBushing &b = FrcCpl_Half(m, s).BushStBar;
        b.l0[0] = v[k++];
        b.l0[1] = v[y];
        b.l0[2] = v[k++];
        Bushing_Trl02FrBush(&b);
    }
}
static_assert(2 + 2 * (5 * 3 + 3) + 5 == FourLinkFc_nQ, "one start unknown per coordinate");

// ---- set-up ----

// One side's bodies, joint vectors and markers; at the design position every body's axes are
// the body's.
void placeSide(tRec *m, int s, const tFLPts &P, const tBdy &barHalf, const double barCtr[3])
{
    tFLFcHalf &h = FrcCpl_Half(m, s);
    tFLCarrier &wc = h.WC;
    const double c[3] = {P.Wheel[0], 0.5 * (P.Wheel[1] + 0.5 * (P.JWishLow[1] + P.JWishUpp[1])),
                         P.Wheel[2]};
    vec3::copy(wc.Bdy.pos, c);
    vec3::copy(wc.Vhcl2Carrier, c);
    vec3::copy(h.WCStart, c);
    vec3::copy(h.Wheel.Design, P.Wheel);
    vec3::sub(wc.Carrier2Wheel, P.Wheel, c);
    vec3::sub(wc.Carrier2WishLow, P.JWishLow, c);
    vec3::sub(wc.Carrier2WishUpp, P.JWishUpp, c);
    vec3::sub(wc.Carrier2StrRod, P.JStrRod, c);
    vec3::sub(wc.Carrier2TrlArm, P.JTrlArm, c);
    const double *linkLow = h.StbLink.Bush.pos;
    vec3::sub(wc.Carrier2StLink.rel, linkLow, c);
    vec3::sub(wc.Carrier2Spring.rel, P.SpringLow, c);
    vec3::sub(wc.Carrier2Damper.rel, P.DampLow, c);

    tFLWishLow &wl = h.WishLow;
    FourLink_PlaceLink(wl.Bdy, wl.WishLow2Carrier, wl.WishLow2Vhcl, h.Vhcl2WishLow, wl.Bush2Vhcl,
                       P.JWishLow);
    vec3::sub(wl.WishLow2StLink.rel, linkLow, wl.Bdy.pos);
    vec3::sub(wl.WishLow2Spring.rel, P.SpringLow, wl.Bdy.pos);
    vec3::sub(wl.WishLow2Damper.rel, P.DampLow, wl.Bdy.pos);
    FourLink_PlaceLink(h.WishUpp.Bdy, h.WishUpp.Link2Carrier, h.WishUpp.Link2Vhcl,
                       h.Vhcl2WishUpp, h.WishUpp.Bush2Vhcl, P.JWishUpp);
    FourLink_PlaceLink(h.StrRod.Bdy, h.StrRod.Link2Carrier, h.StrRod.Link2Vhcl, h.Vhcl2StrRod,
                       h.StrRod.Bush2Vhcl, P.JStrRod);
    FourLink_PlaceLink(h.TrlArm.Bdy, h.TrlArm.TrlArm2Carrier, h.TrlArm.TrlArm2Vhcl,
                       h.Vhcl2TrlArm, h.TrlArm.Bush2Vhcl, P.JTrlArm);

    h.StbBar.Bdy = barHalf;
    vec3::copy(h.StbBar.Bdy.pos, P.BarJoint);
    vec3::sub(h.StbBar.Joint2Ctr, barCtr, P.BarJoint);
    vec3::sub(h.StbBar.StBar2StLink, P.BarEnd, P.BarJoint);
    const double zero[3] = {0, 0, 0};
    vec3::copy(h.StbBar.StBar2Vhcl.rel, zero);
    vec3::copy(h.Vhcl2StBar.rel, P.BarJoint);

    tFLStabiLink &lk = h.StbLink;
    vec3::mid(lk.Bdy.pos, linkLow, P.BarEnd);
    vec3::sub(lk.StLink2StBar, P.BarEnd, lk.Bdy.pos);
    vec3::sub(lk.StLink.rel, linkLow, lk.Bdy.pos);

    vec3::copy(h.Vhcl2Spring.rel, P.SpringUpp);
    vec3::copy(h.Vhcl2Damper.rel, P.DampUpp);
    const double plung[3] = {0, 0, -m->Plung[s].RimRadius};
    vec3::copy(m->Side[s].Wheel2Plung.rel, plung);
}

void logParams(const tRec *m)
{
    Log("FourLink Axle Model Parameters (ForceCoupling)\n");
    Log("\n---- Bodies: --------------------------------------\n");
    for (int s = 0; s < 2; s++) {
        const tFLFcHalf &h = FrcCpl_Half(m, s);
        const char *lr = s == 0 ? "L" : "R";
        char t[32];
        const struct {
            const tBdy *b;
            const char *name;
        } bodies[] = {{&m->Side[s].Wheel, "Wheel"},     {&h.WC.Bdy, "Carrier"},
                      {&h.WishLow.Bdy, "WishLow"},     {&h.WishUpp.Bdy, "WishUpp"},
                      {&h.StrRod.Bdy, "SteerRod"},     {&h.TrlArm.Bdy, "TrailArm"},
                      {&h.StbBar.Bdy, "StabiBar"},     {&h.StbLink.Bdy, "StabiLink"}};
        for (const auto &b : bodies) {
            snprintf(t, sizeof t, "%s %s", b.name, lr);
            Bdy_Log(b.b, t);
        }
    }
    Log("\n---- Bushing: -------------------------------------\n");
    const char *names[12] = {"WishLowL2Vhcl", "WishLowR2Vhcl", "WishUppL2Vhcl", "WishUppR2Vhcl",
                             "StrRodL2Vhcl",  "StrRodR2Vhcl",  "TrlArmL2Vhcl",  "TrlArmR2Vhcl",
                             "StBarL2Vhcl",   "StBarR2Vhcl",   "StLinkL",       "StLinkR"};
    tBushRef br[12];
    bushRefs(const_cast<tRec *>(m), br);
    for (int k = 0; k < 12; k++) Bushing_Log(names[k], br[k].b);
    MBSFrame_LogTires(m);
}

void declQuants(tRec *m)
{
    char P[128];
    DeclQuants_Pre(P, sizeof P, Topology, m->SuspNo);
    tDDefault *def = DDefaultCreate("%s", P);
    if (def == nullptr) return;
    const auto place = DDictPlace_None;
    const tFrcCplQuants q{def, P};
    // "r<base>", "rv<base>", "ra<base>" over axes
    const auto rots = [&q](const char *base, double *r, double *rv, double *ra, const char *axes) {
        char nm[32];
        snprintf(nm, sizeof nm, "r%s", base);
        q.Angles(nm, "rad", r, axes);
        snprintf(nm, sizeof nm, "rv%s", base);
        q.Angles(nm, "rad/s", rv, axes);
        snprintf(nm, sizeof nm, "ra%s", base);
        q.Angles(nm, "rad/s^2", ra, axes);
    };
    DDefInt(def, "OSRate", "", &m->OSRate.OSRate, place);
    for (int s = 0; s < 2; s++) {
        tFLFcHalf &h = FrcCpl_Half(m, s);
        q.SideGroup("WC", s);
        DDefDouble4_3x1c(def, "t", "m", h.WC.t, place);
        DDefDouble4_3x1c(def, "v", "m/s", h.WC.v, place);
        DDefDouble4_3x1c(def, "a", "m/s^2", h.WC.a, place);
        rots("_zxy", h.WC.r_zxy, h.WC.rv_zxy, h.WC.ra_zxy, "xyz");
        q.SideGroup("WishLow", s);
        Bushing_DeclQuants(def, "2Vhcl", &h.WishLow.Bush2Vhcl);
        rots("_zxy", h.WishLow.r_zxy, h.WishLow.rv_zxy, h.WishLow.ra_zxy, "xyz");
        q.SideGroup("WishUpp", s);
        Bushing_DeclQuants(def, "2Vhcl", &h.WishUpp.Bush2Vhcl);
        rots("_zxy", h.WishUpp.r_zxy, h.WishUpp.rv_zxy, h.WishUpp.ra_zxy, "xyz");
        q.SideGroup("StrRod", s);
        Bushing_DeclQuants(def, "2Vhcl", &h.StrRod.Bush2Vhcl);
        rots("_zxy", h.StrRod.r_zxy, h.StrRod.rv_zxy, h.StrRod.ra_zxy, "xyz");
        q.SideGroup("TrlArm", s);
        Bushing_DeclQuants(def, "2Vhcl", &h.TrlArm.Bush2Vhcl);
        q.Scalar("r_z", "rad", &h.TrlArm.r_z);
        q.Scalar("rv_z", "rad/s", &h.TrlArm.rv_z);
        q.Scalar("ra_z", "rad/s^2", &h.TrlArm.ra_z);
        q.Scalar("Trq2WC_z", "Nm", &h.TrlArm.Trq2WC[2]);
        q.SideGroup("StbBar", s);
        Bushing_DeclQuants(def, "2Vhcl", &h.BushStBar);
        q.Scalar("r_y", "rad", &h.StbBar.r_y);
        q.Scalar("rv_y", "rad/s", &h.StbBar.rv_y);
        q.Scalar("ra_y", "rad/s^2", &h.StbBar.ra_y);
        q.SideGroup("StbLink", s);
        Bushing_DeclQuants(def, "", &h.StbLink.Bush);
        rots("_yx", h.StbLink.r_yx, h.StbLink.rv_yx, h.StbLink.ra_yx, "xy");
        q.SideGroup("Plung", s);
        q.Scalar("Frc2Wheel", "N", &m->Frc2Wheel[s]);
    }
    q.Group("StabiBar");
    q.Scalar("Trq_y", "Nm", &m->Trq_y);
    q.Scalar("r_tw", "rad", &m->Bar.r_tw);
    FrcCpl_DeclLoad(def, P, m);
    FrcCpl_DeclWheelHeights(def, P, m, Kind);
    DDefaultDelete(def);
}

// ---- the cycle ----

// The sides' outputs from the maps: the carriers follow the body at the map's kinematics.
void outputsFromMaps(tRec *m, tSuspKnC_IF *L, tSuspKnC_IF *R, const double (*val)[FLFcK_nChan])
{
    tSuspKnC_IF *sif[2] = {L, R};
    for (int s = 0; s < 2; s++) {
        FrcCpl_WheelFromMap(sif[s], &m->AF, FrcCpl_Half(m, s).Wheel.Design, m->RefPointInputSystem,
                            val[s]);
        elementAxes(m, sif[s], s, val[s] + FLFcK_ChAxes, val[s] + FLFcK_ChAxes + 3);
    }
}

} // namespace

void FourLinkFrcCpl_BushTable(tSuspFourLinkFrcCpl *m, tBushing *table[12])
{
    FrcCpl_BushTable<12>(m, bushRefs, table);
}

void FourLinkFrcCpl_Calc_Step(tSuspFourLinkFrcCpl *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h,
                              int last, int index)
{
    calcStep(m, L, R, h, last, index);
}

int FourLinkFrcCpl_Calc(tSuspFourLinkFrcCpl *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double dt)
{
    tSuspKnC_IF *sif[2] = {L, R};
    const int st = SimCore.State;
    FrcCpl_ReadBody(&m->AF, &m->AFValid, m->ForceCoupling, m->Plung, m->RefPointInputSystem, L, R);
    // Each side's map over (its own compression, the opposite one); the slopes by the
    // opposite compression stay, in the run, those of the last cycle before it.
    double val[2][FLFcK_nChan], dC[2][FLFcK_nChan], dO[2][FLFcK_nChan];
    for (int s = 0; s < 2; s++) {
        Car_SpV2DEvalKin(m->Side[s].KinMap, sif[s]->qComp, sif[1 - s]->qComp, val[s], dC[s],
                         dO[s]);
        memcpy(sif[s]->dqComp, dC[s], SuspKin_n * sizeof(double));
    }
    const bool mapPath = AppStartInfo.ModelCheck != 0 || dt == 0 || st == SCState_StartSim;
    if (st <= SCState_StartLastCycle || mapPath)
        for (int s = 0; s < 2; s++) memcpy(m->dqCompOpp[s], dO[s], SuspKin_n * sizeof(double));
    for (int s = 0; s < 2; s++)
        memcpy(sif[s]->dqCompOpp, m->dqCompOpp[s], SuspKin_n * sizeof(double));
    const tFrcCplCycle<tKind> c{val,          dC,    val,        FLFcK_ChLoad, FLFcK_ChQ,
                                FLFcK_ChTire, false, "fourlink", calcStep,     outputsFromMaps};
    return FrcCpl_Cycle<tKind>(m, L, R, dt, mapPath, c);
}

void FourLinkFrcCpl_Delete(tSuspFourLinkFrcCpl *m)
{
    FrcCpl_Delete<12>(m, FourLinkFrcCpl_BushTable);
}

tSuspFourLinkFrcCpl *FourLinkFrcCpl_New(tInfo *inf, tSuspKnC_CfgIF *cfg)
{
    if (inf == nullptr || cfg == nullptr) return nullptr;
    auto *m = MBSFrame_NewRecord<tRec>(Kind);
    if (m == nullptr) return nullptr;
    auto fail = [m]() -> tRec * {
        FourLinkFrcCpl_Delete(m);
        return nullptr;
    };
    const int nError0 = Log_nError + GetInfoErrorCount();
    FrcCpl_Configure(inf, cfg, m);
    m->VhclNo = -1;
    cfg->Use_qCompOpp = 1;
    // The vehicle keeps its springs and dampers: the body puts their forces at their upper
    // points, the axle at their lower ones.
    cfg->FrcElemsIncluded = 0;

    if (FrcCpl_CalcMode(inf, "FourLink") < 0) return fail();
    const char *integ = iGetStrOpt(inf, "Integrator", "LEIF");
    if (integ != nullptr && strcmp(integ, "EE") == 0) {
        // Explicit sub-steps: no Jacobian, and steps short enough to stay stable.
        m->CalcMode = MBSFrame_CalcModeOf(iGetStrOpt(inf, "CalcMode", "Dyn"));
        m->Integrator = FourLinkFc_IntegEE;
        int rate = 8;
        if (MBSFrame_ReadRate(inf, "OSRate", 8, &rate) < 0) return fail();
        m->OSRate.OSRate = MBSFrame_SubStepCount(rate, SimCore.DeltaT);
    } else if (MBSFrame_ReadModes(inf, Kind, 4, &m->CalcMode, &m->Integrator,
                                  &m->OSRate.OSRate) < 0) {
        return fail();
    }
    // Explicit steps advance the coordinates by the new rates (dano 1 in the update): by the
    // old ones every undamped bushing would gain energy at each step.
    MBSFrame_ReadDano(inf, "dano", 0.5, &m->dano);
    if (m->Integrator == FourLinkFc_IntegEE) m->dano = 1.0;
    MBSFrame_ReadDano(inf, "danoFrc", 0.5, &m->danoFrc);
    if (FrcCpl_ReadCoupling(inf, Kind, m) < 0) return fail();
    const tMBSAxleRead axle(inf, cfg, m->RefPointInputSystem);

    if (FrcCpl_ReadTires(m->Plung, cfg, Kind, m->SuspNo) < 0 ||
        FrcCpl_TakeWheels(m->Side, cfg, m->RefPointInputSystem, Kind, m->SuspNo) < 0)
        return fail();

    tFLPts P[2]{};
    tBdy bar{};
    tFLCheckBodies cb[2]{};
    if (FourLink_ReadAxle(inf, m, P, &bar, cb) < 0) return fail();
    if (Log_nError + GetInfoErrorCount() != nError0) return fail();
    if (m->StLinkBushFrcOnWC != 0) {
        LogWarnF(EC_Init,
                 "%s MBS Model: Stabi link can not be mounted on wheel carrier if ForceCoupling is "
                 "activated. Selected lower wishbone as mount point instead.",
                 Topology);
        m->StLinkBushFrcOnWC = 0;
    }
    if (FourLink_CheckWishLowStiffness(m, Topology) < 0) return fail();
    double cBar[3], kBar[3];
    if (FrcCpl_ReadBarMount(inf, cBar, kBar) < 0) return fail();
    double barCtr[3];
    vec3::mid(barCtr, P[0].BarJoint, P[1].BarJoint);
    vec3::copy(m->Bar.Ctr, barCtr);
    const tBdy barHalf = McPherson_HalfBar(bar);
    for (int s = 0; s < 2; s++) {
        FrcCpl_BarMount(&FrcCpl_Half(m, s).BushStBar, P[s].BarJoint, cBar, kBar);
        vec3::copy(P[s].Wheel, m->Side[s].Wheel.pos);
        placeSide(m, s, P[s], barHalf, barCtr);
    }
    FrcCpl_BodyAtRest(&m->AF, m->RefPointInputSystem);
    FourLink_FrcCpl_SetPointers(m);
    char why[256];
    if (FourLink_FrcCpl_CheckModel(m, why, sizeof why) < 0) {
        LogErrF(EC_Init, "%s model: %s", Kind, why);
        return fail();
    }
    // The bar levers' design angle and length from the design position.
    Susp_FourLink_FrcCpl_LEIF_MS_Kin_Calc(m);
    for (int s = 0; s < 2; s++) FrcCpl_BarDesign(&m->Stabi[s], FrcCpl_Half(m, s).StbBar.Lever);
    tBdy own;
    FourLink_FrcCpl_BodiesTotal(m, &own);
    FrcCpl_TellBodies(cfg, own, nullptr, m->RefPointInputSystem);

    if (MBSFrame_CheckSpringStart(m->SuspNo, Kind) < 0) return fail();
    const auto gls = FrcCpl_GlsStart<tKind, startVarsApply, calcStep>;
    if (MBSFrame_StartSolve<tKind>(m, gls, Kind) < 0) return fail();
    if (AppStartInfo.PrintModel) logParams(m);

    const tBdy *wc[2] = {cfg->WCBdy, cfg->WCBdyOpp};
    for (int s = 0; s < 2; s++) {
        const tBdy lumped = FourLink_LumpedCarrier(m, s, P[s], cb[s]);
        MBSFrame_CheckCarrierMass(Kind, m->SuspNo + s, lumped, m->Side[s].Wheel, wc[s]);
    }

    MBSFrame_LimitToReach<tKind>(m);
    double dqOpp = 0;
    if (MBSFrame_KinMapsCompOpp<tKind>(m, &dqOpp) < 0) return fail();
    if (MBSFrame_ComMaps<tKind>(m) < 0) return fail();
    // The Jacobian at the design position with its bushing slopes.
    FrcCpl_DesignEval<tKind>(m, calcStep);
    if (m->Integrator == SuspMBS_IntegLEIF) Susp_FourLink_FrcCpl_LEIF_MS_Jacobi_Calc(m);
    MBSFrame_LogBench(m);
    declQuants(m);
    return m;
}

int FourLinkFrcCpl_CreateAnimMsg(tSuspFourLinkFrcCpl *m)
{
    // The right side's flag word stands byte-reversed, as this kind writes it.
    return FourLink_AnimSend(
        *m, [](const tFLFcHalf &h) { return h.Vhcl2StBar.rel; }, true);
}

int KnC_Register_FourLink_FrcCpl(void)
{
    return MBSFrame_Register<tRec, FourLinkFrcCpl_New, FourLinkFrcCpl_Calc, FourLinkFrcCpl_Delete,
                             FourLinkFrcCpl_CreateAnimMsg>(Kind);
}

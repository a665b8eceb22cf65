// Kinematics kind "DoubleWishbone_FrcCpl" (class 54): the double-wishbone axle coupled to the
// body by forces. New reads the axle through the rigid kind's geometry, adds the bar mounts on
// the body, makes the design position the start equilibrium and builds the maps through the
// shared multibody frame; Calc answers from the maps (dt 0, StartSim), a static solve or the
// sub-steps, with the force-coupled kinds' shared parts. Calc allocates nothing.
#include "vehicle/susp/Susp_KnC_DoubleWishbone_FrcCpl.h"

#include "core/num/Vec3.h"
#include "core/dict/DataDict.h"
#include "core/num/DynOSRate.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "vehicle/generated/DoubleWishbone_FrcCpl_LEIF_MS_IF.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/susp/SuspMBS_Utils.h"
#include "vehicle/susp/Susp_FrcEl.h"
#include "vehicle/susp/Susp_Internal.h"
#include "vehicle/susp/Susp_KnC.h"
#include "vehicle/susp/Susp_KnC_DoubleWishbone.h"
#include "vehicle/susp/Susp_KnC_FrcCpl.h"
#include "vehicle/susp/Susp_KnC_FrcCplCycle.h"
#include "vehicle/susp/Susp_KnC_MBSFrame.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char *Kind = "DoubleWishbone_FrcCpl";
constexpr int nQ = DWFrcCpl_nQ;
using tRec = tSuspDWFrcCpl;
// "Integrator" values: the equations' linear-implicit step, or explicit Euler.
constexpr int IntegEE = 0;

void calcStep(tRec *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h, int last, int index);

struct tKind : tFrcCplKind<tRec, nQ, DWFc_nChan, DWFc_qWCL_t, DWFc_qWCR_t, DWFc_qWCL_r, DWFc_qWCR_r, calcStep,
                           DoubleWishbone_FrcCpl_AccelFinite> {
    static constexpr const char *Name = "DoubleWishbone_FrcCpl";
    static constexpr const char *MsgName = "doublewishbone";
    static void StoreKin(tMData *t, int i, int j, const tSuspKnC_IF *sif, const tRec *m, int s);
    static double Parasitic(tRec *m, int s, const double *val, const double *dval, int fromMap);
};

// The fourteen bushings with their two ends (the end whose body carries the axes first), in
// table order; the link's second end on the carrier or the lower wishbone by the switch.
using tBushRef = tFrcCplBushRef;
void bushRefs(tRec *m, tBushRef out[14])
{
    for (int s = 0; s < 2; s++) {
        tDWFcHalf &h = FrcCpl_Half(m, s);
        out[0 + s] = {&h.BushWishLowF, &h.WishLow.WishLow2VhclF, &h.Vhcl2WishLowF};
        out[2 + s] = {&h.BushWishLowR, &h.WishLow.WishLow2VhclR, &h.Vhcl2WishLowR};
        out[4 + s] = {&h.BushWishUppF, &h.WishUpp.Wishbn2VhclF, &h.Vhcl2WishUppF};
        out[6 + s] = {&h.BushWishUppR, &h.WishUpp.Wishbn2VhclR, &h.Vhcl2WishUppR};
        out[8 + s] = {&h.BushStBar, &h.StbBar.StBar2Vhcl, &h.Vhcl2StBar};
        out[10 + s] = {&h.BushStrRod, &h.StrRod.StrRod2StrRack, &h.StrRack2StrRod};
        out[12 + s] = {&h.BushStLink, &h.StbLink.StLink2Carrier,
                       m->StLinkBushFrcOnWC ? &h.WC.Carrier2StLink : &h.WishLow.WishLow2StLink};
    }
}

// ---- the sub-step ----

// A force line from its lower point (carrier or lower wishbone by the switch) to its upper
// point on the body: length, rate and axis (its force into the slots: DoubleWishbone_ForceSlots).
void forceLine(tDWForceLine *f, double *rate, const tMBSMarker &low, const tMBSMarker &upp)
{
    Calc_GenFrcElem(&f->l, rate, f->e, upp.t_0, low.t_0, upp.v_0, low.v_0);
}

// The load of the twelve body bushings on the body, on the main interface.
void bodyLoad(tRec *m, tSuspKnC_IF *L, tSuspKnC_IF *R)
{
    tBushRef br[14];
    bushRefs(m, br);
    double load[6] = {0, 0, 0, 0, 0, 0};
    for (int k = 0; k < 12; k++)
        FrcCpl_AddBushLoad(load, br[k].b, br[k].e2, &m->AF, m->RefPointInputSystem);
    if (m->DisableFrc2SteerRack != 0)
        for (int k = 10; k < 12; k++)
            FrcCpl_RackGuidance(load, br[k].b, br[k].e2, &m->AF, m->RefPointInputSystem);
    FrcCpl_AddRackLoad(load, &m->StrRack, &m->AF, m->RefPointInputSystem);
    FrcCpl_PutBodyLoad(m, L, R, load);
}

// Force-element points and axes in the body frame for the vehicle's elements.
void elementAxes(tRec *m, tSuspKnC_IF *sif, int s, const double eSpring[3], const double eDamp[3])
{
    const tDWFcHalf &h = FrcCpl_Half(m, s);
    FrcCpl_ElementAxes(sif, m->RefPointInputSystem, eSpring, eDamp, h.Vhcl2Spring.rel,
                       h.Vhcl2Damper.rel);
}

void outputsFromState(tRec *m, tSuspKnC_IF *L, tSuspKnC_IF *R)
{
    tSuspKnC_IF *sif[2] = {L, R};
    for (int s = 0; s < 2; s++) {
        tDWFcHalf &h = FrcCpl_Half(m, s);
        const tMBSSide &sd = m->Side[s];
        tSuspKnC_IF *o = sif[s];
        FrcCpl_WheelOutputs(o, &sd, &h.Wheel, &m->AF, m->AFValid);
        FrcCpl_ElementOutputs(o, h.Spring.l, h.Damper.l, h.Damper.l, m->StabiDisp[s],
                              m->SpringRate[s], m->DampRate[s],
                              m->Stabi[s].AngRate * m->StabiArm[s], m->AFValid);
        if (m->AFValid) {
            double d = 0;
            for (int i = 0; i < 3; i++)
                d += (sd.t_0[i] - h.Vhcl2WishLowF.t_0[i]) * m->AF.Tr2Fr0[i][2];
            m->Side[s].tz_RefWheel2WishLow = d;
        } else {
            m->Side[s].tz_RefWheel2WishLow = sd.t_0[2] - h.BushWishLowF.pos[2];
        }
        // The vehicle adds the elements' forces to this axle's load on the body, which is in
        // body axes: so are their axes.
        double eS[3], eD[3];
        vec3::matTVec(eS, m->AF.Tr2Fr0, h.Spring.e);
        vec3::matTVec(eD, m->AF.Tr2Fr0, h.Damper.e);
        elementAxes(m, o, s, eS, eD);
    }
}

void calcStep(tRec *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h, int last, int index)
{
    tSuspKnC_IF *sif[2] = {L, R};
    FrcCpl_StepStart(m, L, R, h, index);
    // Both rods hang on one rack: the main record carries its travel; unsteered it stays.
    if (m->WithSteering) FrcCpl_RackTravel(&m->StrRack, L, h, index);

    Susp_DoubleWishbone_FrcCpl_LEIF_MS_Kin_Calc(m);

    for (int s = 0; s < 2; s++) {
        tDWFcHalf &hf = FrcCpl_Half(m, s);
        forceLine(&hf.Spring, &m->SpringRate[s],
                  m->SpringFrcOnWC ? hf.WC.Carrier2Spring : hf.WishLow.WishLow2Spring,
                  hf.Vhcl2Spring);
        forceLine(&hf.Damper, &m->DampRate[s],
                  m->DamperFrcOnWC ? hf.WC.Carrier2Damper : hf.WishLow.WishLow2Damper,
                  hf.Vhcl2Damper);
        FrcCpl_StabiLever(&m->Stabi[s], &m->StabiDisp[s], &m->StabiArm[s], &hf.StbBar);
    }
    // Damper and buffer keep what they had before the run.
    const double lSpring[2] = {m->L.Spring.l, m->R.Spring.l};
    double fSpring[2];
    const int run = FrcCpl_SpringAndBar(m->SuspNo, L, R, lSpring, m->StabiDisp, m->StabiArm[0],
                                        m->CalcMode == SuspMBS_CalcStat,
                                        fSpring, &m->Trq_y);
    for (int s = 0; s < 2; s++) {
        tDWFcHalf &hf = FrcCpl_Half(m, s);
        hf.Spring.Frc = -fSpring[s];
        if (run) hf.Damper.Frc = -(sif[s]->FrcDamp + sif[s]->FrcBuf); // the buffer acts along it
    }
    for (int s = 0; s < 2; s++) {
        tDWFcHalf &hf = FrcCpl_Half(m, s);
        DoubleWishbone_ForceSlots(&hf.Spring, m->SpringFrcOnWC);
        DoubleWishbone_ForceSlots(&hf.Damper, m->DamperFrcOnWC);
    }
    FrcCpl_StepTires<tKind>(m, L, R, index);
    tBushRef br[14];
    bushRefs(m, br);
    for (const tBushRef &b : br) Bushing_Calc_omega(b.b, b.e1, b.e2, h);
    DoubleWishbone_LinkBushLoads(m);
    if (m->Integrator == SuspMBS_IntegLEIF) {
        if (FrcCpl_JacobiDue(m, h, index)) {
            Susp_DoubleWishbone_FrcCpl_LEIF_MS_Jacobi_Calc(m);
            FrcCpl_TireLatJacobian<tKind>(m, L, R);
        }
        Susp_DoubleWishbone_FrcCpl_LEIF_MS_Dyn_Calc(m, h, m->dano, m->danoFrc);
        MBSFrame_Advance<tKind>(m, h);
    } else {
        Susp_DoubleWishbone_FrcCpl_LEIF_MS_Dyn_Calc(m, h, 0.0, 0.0);
        for (int i = 0; i < nQ; i++) {
            *m->qpPtr[i] += h * *m->qppPtr[i];
            *m->qPtr[i] += h * *m->qpPtr[i];
        }
        if (h > 0 && !tKind::AccelFinite(m))
            LogErrF(EC_Sim, "Model instability detected at T=%g", SimCore.Time);
    }
    if (!last) return;
    FrcCpl_StepEnd(m, h);
    Susp_DoubleWishbone_FrcCpl_LEIF_MS_Kin_Calc(m);
    for (int s = 0; s < 2; s++)
        FrcCpl_StabiLever(&m->Stabi[s], &m->StabiDisp[s], &m->StabiArm[s],
                          &FrcCpl_Half(m, s).StbBar);
    outputsFromState(m, L, R);
    bodyLoad(m, L, R);
}

// ---- the kind for the frame ----

void tKind::StoreKin(tMData *t, int i, int j, const tSuspKnC_IF *sif, const tRec *m, int s)
{
    const tDWFcHalf &h = FrcCpl_Half(m, s);
    const tBushing *bu[8] = {&h.BushWishLowF, &h.BushWishLowR, &h.BushWishUppF, &h.BushWishUppR,
                             &h.BushStBar,    &h.BushStrRod,   &h.BushStLink,   &h.BushStLink};
    // The axes from the lower point up; at set-up the body's axes are the global ones.
    FrcCpl_StoreKin<tKind>(t, i, j, sif, m, s, bu, 8, h.Spring.e, h.Damper.e,
                           {DWFc_ChBush, DWFc_ChAxes, DWFc_ChLoad, DWFc_ChQ,
                            DWFc_ChTire});
}

double tKind::Parasitic(tRec *m, int s, const double *val, const double *dval, int fromMap)
{
    tBushing *table[14];
    DWFrcCpl_BushTable(m, table);
    return Bushing_Calc_Parasitic(table + s, 12, val, dval, fromMap);
}

// ---- the start solution ----

// The start unknowns into the parameters they stand for: the plungers' offsets, then the
// bushings' relaxed offsets (first body's axes; into the bushing axes after).
void startVarsApply(tRec *m, const double *v)
{
    // A wishbone's two bushings share their x offset, the bar mounts their y offset.
    const tFrcCplStartPart parts[] = {
        {&m->L.BushWishLowF, 2, 3, 4},    {&m->L.BushWishLowR, 2, 5, 6},
        {&m->R.BushWishLowF, 7, 8, 9},    {&m->R.BushWishLowR, 7, 10, 11},
        {&m->L.BushWishUppF, 12, 13, 14}, {&m->L.BushWishUppR, 12, 15, 16},
        {&m->R.BushWishUppF, 17, 18, 19}, {&m->R.BushWishUppR, 17, 20, 21},
        {&m->L.BushStrRod, 22, 23, 24},   {&m->R.BushStrRod, 25, 26, 27},
        {&m->L.BushStLink, 28, 29, 30},   {&m->R.BushStLink, 31, 32, 33},
        {&m->L.BushStBar, 34, 38, 35},    {&m->R.BushStBar, 36, 38, 37},
    };
    FrcCpl_ApplyStart(m->Plung, parts, 14, v);
}

// ---- set-up ----

// One side from the rigid kind's placed side: the same bodies, markers and bushings (their
// characteristics move over), the bar half at its mount with the mount bushing on the bar's
// axes.
void takeSide(tDWFcHalf &h, tDWHalf &d, const double barCtr[3], const double cBar[3],
              const double kBar[3])
{
    h.WC = d.WC;
    h.WishLow = d.WishLow;
    h.WishUpp = d.WishUpp;
    h.StrRod = d.StrRod;
    h.StbLink = d.StbLink;
    h.Vhcl2WishLowF = d.Vhcl2WishLowF;
    h.Vhcl2WishLowR = d.Vhcl2WishLowR;
    h.Vhcl2WishUppF = d.Vhcl2WishUppF;
    h.Vhcl2WishUppR = d.Vhcl2WishUppR;
    h.Vhcl2Spring = d.Vhcl2Spring;
    h.Vhcl2Damper = d.Vhcl2Damper;
    h.StrRack2StrRod = d.StrRack2StrRod;
    h.BushWishLowF = d.BushWishLowF;
    h.BushWishLowR = d.BushWishLowR;
    h.BushWishUppF = d.BushWishUppF;
    h.BushWishUppR = d.BushWishUppR;
    h.BushStrRod = d.BushStrRod;
    h.BushStLink = d.BushStLink;
    for (tBushing *b : {&d.BushWishLowF, &d.BushWishLowR, &d.BushWishUppF, &d.BushWishUppR,
                        &d.BushStrRod, &d.BushStLink})
        *b = tBushing{};
    const double *SB = d.StbBar.Vhcl2StabiBar;
    h.StbBar.Bdy = d.StbBar.Bdy;
    vec3::copy(h.StbBar.Bdy.pos, SB);
    for (int i = 0; i < 3; i++) h.StbBar.Joint2Ctr[i] = barCtr[i] - SB[i];
    vec3::copy(h.StbBar.StBar2StLink, d.StbBar.StBar2StLink);
    vec3::copy(h.Vhcl2StBar.rel, SB);
    const double zero[3] = {0, 0, 0};
    vec3::copy(h.StbBar.StBar2Vhcl.rel, zero);
    // The attachment frame sits on the global one at set-up.
    vec3::copy(h.WCStart, h.WC.Vhcl2Carrier);
    FrcCpl_BarMount(&h.BushStBar, SB, cBar, kBar);
}

void declQuants(tRec *m)
{
    const auto wishbones = [](const tFrcCplQuants &q, tDWFcHalf &h, int s) {
        q.Wishbone("WishLow", s, &h.BushWishLowF, &h.BushWishLowR, h.WishLow);
        q.Wishbone("WishUpp", s, &h.BushWishUppF, &h.BushWishUppR, h.WishUpp);
    };
    FrcCpl_DeclStrutAxle(m, "DoubleWishbone", Kind, wishbones, "2Vhcl", "",
                         [](const tFrcCplQuants &) {});
}

// ---- the cycle ----

// The sides' outputs from the maps: the carriers follow the body at the map's kinematics.
void outputsFromMaps(tRec *m, tSuspKnC_IF *L, tSuspKnC_IF *R, const double (*val)[DWFc_nChan])
{
    tSuspKnC_IF *sif[2] = {L, R};
    const tMBSMotion &A = m->AF;
    if (m->AFValid)
        LogErrF(EC_Sim, "Suspension with ForceCoupling cannot be simulated with regula falsi.");
    for (int s = 0; s < 2; s++) {
        FrcCpl_WheelFromMap(sif[s], &A, FrcCpl_Half(m, s).Wheel.Design, m->RefPointInputSystem,
                            val[s]);
        if (m->AFValid == 0)
            for (int k = 0; k < 3; k++) {
                FrcCpl_Half(m, s).Spring.e[k] = val[s][DWFc_ChAxes + k];
                FrcCpl_Half(m, s).Damper.e[k] = val[s][DWFc_ChAxes + 3 + k];
            }
        // The map's axes are the body's: the vehicle adds the elements' forces in body axes.
        elementAxes(m, sif[s], s, val[s] + DWFc_ChAxes, val[s] + DWFc_ChAxes + 3);
    }
}

} // namespace

void DWFrcCpl_BushTable(tSuspDWFrcCpl *m, tBushing *table[14])
{
    FrcCpl_BushTable<14>(m, bushRefs, table);
}

void DWFrcCpl_Calc_Step(tSuspDWFrcCpl *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h, int last,
                        int index)
{
    calcStep(m, L, R, h, last, index);
}

int DWFrcCpl_Calc(tSuspDWFrcCpl *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double dt)
{
    tSuspKnC_IF *sif[2] = {L, R};
    const int st = SimCore.State;
    FrcCpl_ReadBody(&m->AF, &m->AFValid, m->ForceCoupling, m->Plung, m->RefPointInputSystem, L, R);
    // The main maps: over compression and rack travel when steered, else over own and opposite
    // compression.
    double val[2][DWFc_nChan], dC[2][DWFc_nChan], dX[2][DWFc_nChan];
    for (int s = 0; s < 2; s++) {
        const double x = m->WithSteering ? L->qSteer : sif[1 - s]->qComp;
        Car_SpV2DEvalKin(m->Side[s].KinMap, sif[s]->qComp, x, val[s], dC[s], dX[s]);
        memcpy(sif[s]->dqComp, dC[s], SuspKin_n * sizeof(double));
        if (m->WithSteering)
            memcpy(sif[s]->dqSteer, dX[s], SuspKin_n * sizeof(double));
        else
            memcpy(sif[s]->dqCompOpp, dX[s], SuspKin_n * sizeof(double));
    }
    const bool mapPath = AppStartInfo.ModelCheck != 0 || dt == 0 || st == SCState_StartSim;
    double valO[2][DWFc_nChan], dCO[2][DWFc_nChan], dXO[2][DWFc_nChan];
    const bool opp = st <= SCState_StartLastCycle || mapPath;
    if (m->WithSteering) {
        if (opp)
            for (int s = 0; s < 2; s++) {
                Car_SpV2DEvalKin(m->KinMapOpp[s], sif[s]->qComp, sif[1 - s]->qComp, valO[s],
                                 dCO[s], dXO[s]);
                memcpy(m->dqCompOppSide[s], dXO[s], SuspKin_n * sizeof(double));
            }
        // In the run the slopes by the opposite compression stay those of the last cycle
        // before it.
        for (int s = 0; s < 2; s++)
            memcpy(sif[s]->dqCompOpp, m->dqCompOppSide[s], SuspKin_n * sizeof(double));
    } else {
        memcpy(valO, val, sizeof valO);
    }
    const tFrcCplCycle<tKind> c{val,  dC,       valO,          DWFc_ChLoad, DWFc_ChQ, DWFc_ChTire,
                                m->WithSteering != 0, Kind, calcStep, outputsFromMaps};
    return FrcCpl_Cycle<tKind>(m, L, R, dt, mapPath, c);
}

void DWFrcCpl_Delete(tSuspDWFrcCpl *m)
{
    FrcCpl_Delete<14>(m, DWFrcCpl_BushTable);
}

tSuspDWFrcCpl *DWFrcCpl_New(tInfo *inf, tSuspKnC_CfgIF *cfg)
{
    if (inf == nullptr || cfg == nullptr) return nullptr;
    if (cfg->SuspNo % 2 != 0) {
        // The axle is set up from its left side, whose number is even; a right side's record
        // would have no partner to build with.
        LogErrF(EC_Init, "%s model: suspension module %d is a right side; the axle is set up "
                         "from its left side",
                Kind, cfg->SuspNo);
        return nullptr;
    }
    auto *m = static_cast<tRec *>(calloc(1, sizeof(tRec)));
    tSuspDW *geo = static_cast<tSuspDW *>(calloc(1, sizeof(tSuspDW)));
    if (m == nullptr || geo == nullptr) {
        free(m);
        free(geo);
        LogErrF(EC_Init, "%s: out of memory", Kind);
        return nullptr;
    }
    auto fail = [m, geo]() -> tRec * {
        for (tBushing *b : {&geo->L.BushWishLowF, &geo->L.BushWishLowR, &geo->L.BushWishUppF,
                            &geo->L.BushWishUppR, &geo->L.BushStrRod, &geo->L.BushStLink,
                            &geo->R.BushWishLowF, &geo->R.BushWishLowR, &geo->R.BushWishUppF,
                            &geo->R.BushWishUppR, &geo->R.BushStrRod, &geo->R.BushStLink})
            Bushing_Delete(b);
        free(geo);
        DWFrcCpl_Delete(m);
        return nullptr;
    };
    FrcCpl_Configure(inf, cfg, m);
    m->WithSteering = iGetLongOpt(inf, "WithSteering", 1) != 0 ? 1 : 0;
    m->Use_qSteer = cfg->Use_qSteer = m->WithSteering;
    m->Use_qCompOpp = cfg->Use_qCompOpp = m->WithSteering ? 0 : 1;

    m->CalcMode = FrcCpl_CalcMode(inf, "Double Wishbone");
    if (m->CalcMode < 0) return fail();
    const char *integ = iGetStrOpt(inf, "Integrator", "LEIF");
    int rate = 0;
    if (integ != nullptr && strcmp(integ, "LEIF") == 0) {
        m->Integrator = SuspMBS_IntegLEIF;
        if (MBSFrame_ReadRate(inf, "OSRate", 3, &rate) < 0) return fail();
    } else if (integ != nullptr && strcmp(integ, "EE") == 0) {
        // Explicit Euler: no Jacobian, more sub-steps. The rate object's initial rate is all
        // this kind takes from it; the count stays fixed for the run.
        m->Integrator = IntegEE;
        if (DynOSRate_New(inf, "", &m->OSRate, 1, nQ, 8) < 0) return fail();
        if (MBSFrame_CheckDynRate(inf, &m->OSRate) < 0) return fail();
        rate = m->OSRate.OSRate;
    } else {
        LogErrF(EC_Init, "Integrator %s is not supported for %s model", integ ? integ : "", Kind);
        return fail();
    }
    m->OSRate.OSRate = MBSFrame_SubStepCount(rate, SimCore.DeltaT);
    MBSFrame_ReadDano(inf, "dano", 0.6, &m->dano);
    MBSFrame_ReadDano(inf, "danoFrc", 0.6, &m->danoFrc);
    m->DisableFrc2SteerRack = static_cast<int>(iGetLongOpt(inf, "DisableFrc2SteerRack", 0));
    if (FrcCpl_ReadCoupling(inf, Kind, m) < 0) return fail();
    const tMBSAxleRead axle(inf, cfg, m->RefPointInputSystem);

    if (FrcCpl_ReadTires(m->Plung, cfg, Kind, m->SuspNo) < 0 ||
        FrcCpl_TakeWheels(m->Side, cfg, m->RefPointInputSystem, Kind, m->SuspNo) < 0)
        return fail();
    for (int s = 0; s < 2; s++) {
        geo->Side[s].Wheel = m->Side[s].Wheel;
        geo->Plung[s] = m->Plung[s];
    }
    tBdy lumped[2];
    if (DoubleWishbone_ReadGeometry(inf, geo, lumped) < 0) return fail();
    m->SpringFrcOnWC = geo->SpringFrcOnWC;
    m->DamperFrcOnWC = geo->DamperFrcOnWC;
    m->StLinkBushFrcOnWC = geo->StLinkBushFrcOnWC;
    if (m->StLinkBushFrcOnWC != 0 && m->StLinkBushFrcOnWC != 1) {
        // Another value would place the link bushing's force on one body and its Jacobian on
        // another.
        const char *f = InfoGetFilename(inf);
        LogErrF(EC_Init, "%s model: \"StabiLink.BushFrcOnWC\" = %d in '%s': only 0 (lower "
                         "wishbone) or 1 (wheel carrier)",
                Kind, m->StLinkBushFrcOnWC, f != nullptr ? f : "");
        return fail();
    }
    double cBar[3], kBar[3];
    if (FrcCpl_ReadBarMount(inf, cBar, kBar) < 0) return fail();
    m->StrRack = geo->StrRack;
    for (int s = 0; s < 2; s++) {
        m->Side[s].Wheel2Plung = geo->Side[s].Wheel2Plung;
        vec3::copy(FrcCpl_Half(m, s).Wheel.Design, m->Side[s].Wheel.pos);
    }
    vec3::mid(m->Bar.Ctr, geo->L.StbBar.Vhcl2StabiBar, geo->R.StbBar.Vhcl2StabiBar);
    takeSide(m->L, geo->L, m->Bar.Ctr, cBar, kBar);
    takeSide(m->R, geo->R, m->Bar.Ctr, cBar, kBar);
    free(geo);
    auto failM = [m]() -> tRec * {
        DWFrcCpl_Delete(m);
        return nullptr;
    };
    // The body at rest with its attachment frame on the global one.
    FrcCpl_BodyAtRest(&m->AF, m->RefPointInputSystem);
    DoubleWishbone_FrcCpl_SetPointers(m);
    char why[256];
    if (DoubleWishbone_FrcCpl_CheckModel(m, why, sizeof why) < 0) {
        const char *f = InfoGetFilename(inf);
        LogErrF(EC_Init, "%s model: %s, file '%s'", Kind, why, f != nullptr ? f : "");
        return failM();
    }
    // The bar levers' design angle and length from the design position.
    Susp_DoubleWishbone_FrcCpl_LEIF_MS_Kin_Calc(m);
    for (int s = 0; s < 2; s++) FrcCpl_BarDesign(&m->Stabi[s], FrcCpl_Half(m, s).StbBar.Lever);
    tBdy own;
    DoubleWishbone_FrcCpl_BodiesTotal(m, &own);
    FrcCpl_TellBodies(cfg, own, &m->StrRack, m->RefPointInputSystem);

    if (MBSFrame_CheckSpringStart(m->SuspNo, Kind) < 0) return failM();
    const auto gls = FrcCpl_GlsStart<tKind, startVarsApply, calcStep>;
    if (MBSFrame_StartSolve<tKind>(m, gls, Kind) < 0) return failM();

    const tBdy *wc[2] = {cfg->WCBdy, cfg->WCBdyOpp};
    for (int s = 0; s < 2; s++) {
        MBSFrame_CheckCarrierMass(Kind, m->SuspNo + s, lumped[s], m->Side[s].Wheel, wc[s]);
        MBSFrame_LogCarrier(s, lumped[s]);
    }
    MBSFrame_LimitToReach<tKind>(m);
    if (m->WithSteering) {
        double dqOpp = 0;
        if (MBSFrame_KinMapsCompOpp<tKind>(m, &dqOpp, m->KinMapOpp) < 0) return failM();
        m->dqCompOpp = dqOpp;
        if (MBSFrame_KinMapsSteer<tKind>(m) < 0) return failM();
    } else if (MBSFrame_KinMapsCompOpp<tKind>(m, &m->dqCompOpp) < 0) {
        return failM();
    }
    if (MBSFrame_ComMaps<tKind>(m) < 0) return failM();
    // The Jacobian at the design position with its bushing slopes.
    FrcCpl_DesignEval<tKind>(m, calcStep);
    if (m->Integrator == SuspMBS_IntegLEIF) Susp_DoubleWishbone_FrcCpl_LEIF_MS_Jacobi_Calc(m);
    MBSFrame_LogBench(m);
    declQuants(m);
    return m;
}

int DWFrcCpl_CreateAnimMsg(tSuspDWFrcCpl *m)
{
    double v[2][DoubleWishbone_AnimSideN];
    for (int s = 0; s < 2; s++) {
        const tDWFcHalf &h = FrcCpl_Half(m, s);
        DoubleWishbone_AnimSideOf(h, m->StrRack.Vhcl2StrRack, h.Vhcl2StBar.rel, m->SpringFrcOnWC,
                                  m->DamperFrcOnWC, m->StLinkBushFrcOnWC, m->Side[s].Wheel.pos,
                                  v[s]);
    }
    const unsigned char flags[4] = {static_cast<unsigned char>(m->WithSteering),
                                    static_cast<unsigned char>(m->SpringFrcOnWC),
                                    static_cast<unsigned char>(m->DamperFrcOnWC),
                                    static_cast<unsigned char>(m->StLinkBushFrcOnWC)};
    unsigned char msg[DoubleWishbone_AnimMsgSize];
    DoubleWishbone_AnimMsgPack(msg, Susp_AnimWheelIndex(m->SuspNo), flags, v[0], v[1]);
    return DoubleWishbone_AnimPublish != nullptr
               ? DoubleWishbone_AnimPublish(DoubleWishbone_AnimMsgId, msg,
                                            DoubleWishbone_AnimMsgSize)
               : -1;
}

int KnC_Register_DoubleWishbone_FrcCpl(void)
{
    return MBSFrame_Register<tRec, DWFrcCpl_New, DWFrcCpl_Calc, DWFrcCpl_Delete,
                             DWFrcCpl_CreateAnimMsg>(Kind);
}

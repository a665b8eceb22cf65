// What the force-coupled axle kinds' sub-steps and cycles share, over the kind's record (its
// members AF, AFAxle, AFValid, ForceCoupling, RefPointInputSystem, Side, Plung, L and R with WC
// and WCStart, the solver's pointers) and the frame's traits struct of the kind: the body's
// motion within the cycle, the tires' loads and road reference, the Jacobian's schedule, the seed
// of the coordinates from the maps and the cycle after the kind's map evaluation. Everything runs
// in the cycle and allocates nothing, but for the readers and declarations of the kinds' New.
#pragma once

#include "core/dict/DataDict.h"
#include "core/num/MData.h"
#include "core/num/Vec3.h"
#include "core/num/VecMath.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/susp/SuspMBS_Utils.h"
#include "vehicle/susp/Susp_KnC_FrcCpl.h"
#include "vehicle/susp/Susp_KnC_MBSFrame.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// What the multibody frame asks of a force-coupled kind, common to all of them: its record, its
// count of coordinates and of map values, the carriers' free coordinates (left and right:
// translation, then rotation), the sub-step (Sub, with the Jacobian's index 0) and the check of
// its accelerations. A kind derives its traits from it and adds its names, StoreKin and Parasitic.
template <class Rec, int NQ, int NKinVal, int qWCL_t, int qWCR_t, int qWCL_r, int qWCR_r,
          void (*Sub)(Rec *, tSuspKnC_IF *, tSuspKnC_IF *, double, int, int),
          int (*Finite)(const Rec *)>
struct tFrcCplKind {
    using tRec = Rec;
    static constexpr int nQ = NQ;
    static constexpr int nKinVal = NKinVal;
    static constexpr int qWC_t[2] = {qWCL_t, qWCR_t};
    static constexpr int qWC_r[2] = {qWCL_r, qWCR_r};
    static void Step(tRec *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h, int last)
    {
        Sub(m, L, R, h, last, 0);
    }
    static int AccelFinite(const tRec *m) { return Finite(m); }
};

// The N bushings of the kind's list of bushings with their ends (refs), in its order.
template <int N, class tRec>
void FrcCpl_BushTable(tRec *m, void (*refs)(tRec *, tFrcCplBushRef *), tBushing *table[N])
{
    tFrcCplBushRef br[N];
    refs(m, br);
    for (int k = 0; k < N; k++) table[k] = br[k].b;
}

// Frees an axle of the kind and all it holds: the maps over the opposite compression where the
// kind has them, the sides' maps and the sub-step rate controller, its N bushings (table lists
// them) and the record. Nothing for a null record.
template <int N, class tRec>
void FrcCpl_Delete(tRec *m, void (*table)(tRec *, tBushing **))
{
    if (m == nullptr) return;
    if constexpr (requires { m->KinMapOpp; })
        for (tSpline2D_f *&s : m->KinMapOpp) {
            Sp2DDelete_f(s);
            s = nullptr;
        }
    MBSFrame_DeleteMaps(m);
    tBushing *t[N];
    table(m, t);
    for (tBushing *b : t) Bushing_Delete(b);
    free(m);
}

// Side s's half of a force-coupled axle's record (0 left, 1 right): the frame's MBSFrame_Half.
template <class tRec>
auto &FrcCpl_Half(tRec *m, int s)
{
    return MBSFrame_Half(m, s);
}

// The load a kind's sub-step summed of its body bushings (load: force, then torque, about the
// body frame's origin, body axes) into the record, onto the main interface at the reference
// point; each wheel's load the plunger's.
template <class tRec>
void FrcCpl_PutBodyLoad(tRec *m, tSuspKnC_IF *L, tSuspKnC_IF *R, const double load[6])
{
    vec3::copy(m->Frc_Susp, load);
    vec3::copy(m->Trq_Susp, load + 3);
    FrcCpl_PutLoad(L, R, m->RefPointInputSystem, m->Frc_Susp, m->Trq_Susp, m->Frc_1, m->Trq_1);
    for (int s = 0; s < 2; s++) m->Frc2Wheel[s] = m->Plung[s].FrcOS;
}

// The axle's load on the body as quantities of the group "FrcCpl" under the prefix P.
template <class tRec>
void FrcCpl_DeclLoad(tDDefault *def, const char *P, tRec *m)
{
    const auto place = DDictPlace_None;
    DDefPrefix(def, "%sFrcCpl.", P);
    DDefDouble4_3x1(def, "Frc_1", "N", m->Frc_1, place);
    DDefDouble4_3x1(def, "Trq_1", "Nm", m->Trq_1, place);
    DDefDouble4_3x1(def, "Frc_Susp", "N", m->Frc_Susp, place);
    DDefDouble4_3x1(def, "Trq_Susp", "Nm", m->Trq_Susp, place);
}
// With the kind's added quantities selected, each wheel's height over its lower wishbone's body
// point under the prefix P.
template <class tRec>
void FrcCpl_DeclWheelHeights(tDDefault *def, const char *P, tRec *m, const char *kind)
{
    if (!SimCore_AddQuantsSelected(kind)) return;
    DDefPrefix(def, "%s", P);
    const auto place = DDictPlace_None;
    DDefDouble4(def, "tz_RefWheel2WishLowL", "m", &m->Side[0].tz_RefWheel2WishLow, place);
    DDefDouble4(def, "tz_RefWheel2WishLowR", "m", &m->Side[1].tz_RefWheel2WishLow, place);
}

// ---- what the kinds' New read alike (test-run start) ----

// The configuration every force-coupled kind states: one instance for both wheels, loads in
// the body frame, "ForceCoupling" into m and cfg; the driver plans several steps ahead while the
// axle's sub-steps run.
template <class tRec>
void FrcCpl_Configure(tInfo *inf, tSuspKnC_CfgIF *cfg, tRec *m)
{
    cfg->DoubleSided = 1;
    m->SuspNo = cfg->SuspNo;
    cfg->FrcFrame = SuspFrcFrame_Fr1;
    MBSFrame_ReadSwitch(inf, "ForceCoupling", 0, &m->ForceCoupling);
    cfg->ForceCoupling = m->ForceCoupling;
    if (SimCore.TestRunInf != nullptr) iSetStrOpt(SimCore.TestRunInf, "Driver.MultiStep", "1");
}

// The coupling's keys after the modes: "JacobiOversampling" (every how many sub-steps the
// Jacobian is made; the file's fraction is cut off), the tire coupling, "RefPointInputSystem"
// and the map grid; the body's motion not yet valid. 0, or -1 after a message.
template <class tRec>
int FrcCpl_ReadCoupling(tInfo *inf, const char *kind, tRec *m)
{
    double jacobiOS = 0;
    iGetNumIn(inf, "JacobiOversampling", 0, 0, 1000, &jacobiOS);
    m->JacobiOversampling = static_cast<int>(jacobiOS);
    if (FrcCpl_ReadTireCoupling(inf, &m->Oversampling_TireFrcs) < 0) return -1;
    int rows = 0;
    if (iGetTableOpt(inf, "RefPointInputSystem", m->RefPointInputSystem, 3, 3, &rows) < 0 ||
        iValuesFinite(inf, "RefPointInputSystem", m->RefPointInputSystem, 3) < 0)
        return -1;
    m->AFValid = 0;
    return MBSFrame_ReadGrid(inf, kind, m);
}

// The force-coupled kinds' quantity declarations under the prefix P, a group "<P><group>." at a
// time.
struct tFrcCplQuants {
    tDDefault *def;
    const char *P;
    void Group(const char *g) const { DDefPrefix(def, "%s%s.", P, g); }
    // The group g of side s: g with "L" or "R".
    void SideGroup(const char *g, int s) const
    {
        DDefPrefix(def, "%s%s%s.", P, g, s == 0 ? "L" : "R");
    }
    void Scalar(const char *name, const char *unit, double *v) const
    {
        DDefDouble4(def, name, unit, v, DDictPlace_None);
    }
    // "<name>.<axis>" for each letter of axes, v[i] the i-th.
    void Angles(const char *name, const char *unit, double *v, const char *axes) const
    {
        char n[160];
        for (int i = 0; axes[i] != '\0'; i++) {
            snprintf(n, sizeof n, "%s.%c", name, axes[i]);
            DDefDouble4(def, n, unit, v + i, DDictPlace_None);
        }
    }
    // A carrier's motion in the current group: translation, rate and acceleration, its angles
    // z, x, y and their rates.
    template <class tWC>
    void Carrier(tWC &wc) const
    {
        const auto place = DDictPlace_None;
        DDefDouble4_3x1c(def, "t", "m", wc.t, place);
        DDefDouble4_3x1c(def, "v", "m/s", wc.v, place);
        DDefDouble4_3x1c(def, "a", "m/s^2", wc.a, place);
        DDefDouble4_3x1(def, "r_zxy", "rad", wc.r_zxy, place);
        DDefDouble4_3x1(def, "rv_zxy", "rad/s", wc.rv_zxy, place);
        DDefDouble4_3x1(def, "ra_zxy", "rad/s^2", wc.ra_zxy, place);
    }
    // A wishbone's group g of side s: its front and rear body bushings and its angles z, y, x
    // with their rates.
    template <class tWish>
    void Wishbone(const char *g, int s, tBushing *front, tBushing *rear, tWish &w) const
    {
        const auto place = DDictPlace_None;
        SideGroup(g, s);
        Bushing_DeclQuants(def, "F2Vhcl", front);
        Bushing_DeclQuants(def, "R2Vhcl", rear);
        DDefDouble4_3x1(def, "r_zyx", "rad", w.r_zyx, place);
        DDefDouble4_3x1(def, "rv_zyx", "rad/s", w.rv_zyx, place);
        DDefDouble4_3x1(def, "ra_zyx", "rad/s^2", w.ra_zyx, place);
    }
};

// The quantities of a force-coupled McPherson- or double-wishbone-type axle under the prefix of
// topology, in the dictionary's order: the sub-step rate, each side's carrier and what
// middle(q, h) adds for its half h, the rack and the tie rods, the bar's torque, each bar half
// (with its body mount's bushing named barBush, none when NULL) and link (its bushing named
// linkBush), what beforeLoad(q) adds, the load on the body, the plungers and, when the start
// option selects kind, the wheels' heights.
template <class tRec, class tMiddle, class tBeforeLoad>
void FrcCpl_DeclStrutAxle(tRec *m, const char *topology, const char *kind, tMiddle middle,
                          const char *barBush, const char *linkBush, tBeforeLoad beforeLoad)
{
    char P[128];
    DeclQuants_Pre(P, sizeof P, topology, m->SuspNo);
    tDDefault *def = DDefaultCreate("%s", P);
    if (def == nullptr) return;
    const tFrcCplQuants q{def, P};
    DDefInt(def, "OSRate", "", &m->OSRate.OSRate, DDictPlace_None);
    for (int s = 0; s < 2; s++) {
        auto &h = FrcCpl_Half(m, s);
        q.SideGroup("WC", s);
        q.Carrier(h.WC);
        middle(q, h, s);
    }
    q.Group("StrRack");
    q.Scalar("t_y", "m", &m->StrRack.t_y);
    q.Scalar("v_y", "m/s", &m->StrRack.v_y);
    q.Scalar("a_y", "m/s^2", &m->StrRack.a_y);
    for (int s = 0; s < 2; s++) {
        auto &h = FrcCpl_Half(m, s);
        q.SideGroup("StrRod", s);
        Bushing_DeclQuants(def, "2StrRack", &h.BushStrRod);
        q.Angles("r_zx", "rad", h.StrRod.r_zx, "xz");
        q.Angles("rv_zx", "rad/s", h.StrRod.rv_zx, "xz");
        q.Angles("ra_zx", "rad/s^2", h.StrRod.ra_zx, "xz");
    }
    q.Group("StabiBar");
    q.Scalar("Trq_y", "Nm", &m->Trq_y);
    for (int s = 0; s < 2; s++) {
        auto &h = FrcCpl_Half(m, s);
        q.SideGroup("StbBar", s);
        if (barBush != nullptr) Bushing_DeclQuants(def, barBush, &h.BushStBar);
        q.Scalar("r_y", "rad", &h.StbBar.r_y);
        q.Scalar("rv_y", "rad/s", &h.StbBar.rv_y);
        q.Scalar("ra_y", "rad/s^2", &h.StbBar.ra_y);
        q.SideGroup("StbLink", s);
        Bushing_DeclQuants(def, linkBush, &h.BushStLink);
        q.Angles("r_yx", "rad", h.StbLink.r_yx, "xy");
        q.Angles("rv_yx", "rad/s", h.StbLink.rv_yx, "xy");
        q.Angles("ra_yx", "rad/s^2", h.StbLink.ra_yx, "xy");
    }
    beforeLoad(q);
    FrcCpl_DeclLoad(def, P, m);
    for (int s = 0; s < 2; s++) {
        q.SideGroup("Plung", s);
        q.Scalar("Frc2Wheel", "N", &m->Frc2Wheel[s]);
    }
    FrcCpl_DeclWheelHeights(def, P, m, kind);
    DDefaultDelete(def);
}

// The sub-step's start: the body's motion advanced within the cycle from the value read at its
// start, the tires' loads into Fr0 once the run follows the body, and the plungers' road
// reference (the tire's contact height then, the wheel's compression before).
template <class tRec>
void FrcCpl_StepStart(tRec *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h, int index)
{
    tSuspKnC_IF *sif[2] = {L, R};
    const bool running = SimCore.State > SCState_StartSim;
    const double hAF = m->AFValid && index > 0 && running ? h : 0.0;
    const double noOffset[3] = {0, 0, 0};
    oversampling_Vehicle(&m->AF, &m->AFAxle, m->AFAxle.Tr2Fr0, noOffset, hAF);
    for (int s = 0; s < 2; s++) {
        tMBSSide &sd = m->Side[s];
        if (m->AFValid) {
            vec3::matVec(sd.Frc2WC, m->AF.Tr2Fr0, sif[s]->Frc2WC);
            vec3::matVec(sd.Trq2WC, m->AF.Tr2Fr0, sif[s]->Trq2WC);
        } else {
            memcpy(sd.Frc2WC, sif[s]->Frc2WC, sizeof sd.Frc2WC);
            memcpy(sd.Trq2WC, sif[s]->Trq2WC, sizeof sd.Trq2WC);
        }
    }
    const tMBSTireRef *tire[2] = {L->FrcCpl.TireRef, R->FrcCpl.TireRef};
    for (int s = 0; s < 2; s++) {
        tPlunger &p = m->Plung[s];
        if (m->AFValid && tire[s] != nullptr) {
            p.zRef = tire[s]->P[2];
            p.vzRef = 0;
        } else {
            p.zRef = p.tz0 + sif[s]->qComp;
            p.vzRef = sif[s]->qpComp;
        }
    }
}

// The tire's lateral force on side s's carrier in a sub-step. The tire gives its force at the
// cycle's start, from the carrier's motion then: a cycle late, its side damper drives the light
// camber and lateral mode of the carrier (a few kg at the contact patch) once damping times
// cycle over mass reaches about 2. So the force follows the contact point's own lateral motion
// since the cycle's first sub-step by the tire's slopes, dFy/dvy (vy - vy0) + dFy/dy (y - y0),
// at the carrier's point that lay under the contact then, into the carrier's load F, T (Fr0,
// about the wheel centre); its partial velocities along the road's y are kept for the
// Jacobian (FrcCpl_TireLatJacobian), which takes the same slopes implicitly.
template <class K>
void FrcCpl_TireLat(typename K::tRec *m, int s, const tMBSTireRef *ref, int keep)
{
    tPlunger &p = m->Plung[s];
    p.FrcLat = 0;
    if (ref->dFy_dvy == 0 && ref->dFy_dy == 0) {
        for (double &v : p.latP) v = 0;
        return;
    }
    const auto &h = FrcCpl_Half(m, s);
    const double(*Rc)[3] = h.WC.Tr2Fr0;
    const int it = K::qWC_t[s], ir = K::qWC_r[s];
    double o[3], c[3], e[3];
    for (int i = 0; i < 3; i++) {
        o[i] = h.WCStart[i] + *m->qPtr[it + i];
        e[i] = ref->C[i][1];
    }
    if (!keep) {
        double d[3];
        for (int i = 0; i < 3; i++) d[i] = ref->P[i] - o[i];
        vec3::matTVec(p.latC, Rc, d);
    }
    vec3::matVec(c, Rc, p.latC);
    // The carrier's angles z, x, y turn about ez, Rz ex and Rz Rx ey (its axis y).
    double sz, cz;
    VecMath_SinCos(*m->qPtr[ir], &sz, &cz);
    const double g[3][3] = {{0, 0, 1}, {cz, sz, 0}, {Rc[0][1], Rc[1][1], Rc[2][1]}};
    double ce[3];
    vec3::cross(ce, c, e);
    double y = 0, vy = 0;
    for (int i = 0; i < 3; i++) {
        p.latP[i] = e[i];
        p.latP[3 + i] = vec3::dot(g[i], ce);
        y += e[i] * (o[i] + c[i]);
        vy += p.latP[i] * *m->qpPtr[it + i] + p.latP[3 + i] * *m->qpPtr[ir + i];
    }
    if (!keep) {
        p.latY0 = y;
        p.latVy0 = vy;
    }
    p.FrcLat = ref->dFy_dvy * (vy - p.latVy0) + ref->dFy_dy * (y - p.latY0);
    tMBSSide &sd = m->Side[s];
    double r[3], f[3], t[3];
    for (int i = 0; i < 3; i++) {
        r[i] = o[i] + c[i] - sd.t_0[i];
        f[i] = p.FrcLat * e[i];
        sd.Frc2WC[i] += f[i];
    }
    vec3::cross(t, r, f);
    for (int i = 0; i < 3; i++) sd.Trq2WC[i] += t[i];
}

// The plungers' loads on the wheels: in the road's contact frame once the run follows the body,
// along the plunger alone before; with the tire's lateral force following the contact point
// then (FrcCpl_TireLat), where the wheel is on the road. Where the plunger carries the wheel
// alone then ("abs"), its force is the load the wheel's tire takes for its own (TireLoad).
template <class K>
void FrcCpl_StepTires(typename K::tRec *m, tSuspKnC_IF *L, tSuspKnC_IF *R, int index)
{
    tSuspKnC_IF *sif[2] = {L, R};
    for (int s = 0; s < 2; s++) {
        const tMBSTireRef *ref = sif[s]->FrcCpl.TireRef;
        const int mode = m->AFValid && ref != nullptr ? SuspMBS_Plunger3D : SuspMBS_Plunger1D;
        oversampling_TireFrcs(sif[s], &m->Plung[s], m->Side[s].Frc2WC, &m->Side[s].Wheel2Plung,
                              mode, m->Oversampling_TireFrcs, index > 0);
        sif[s]->FrcCpl.TireLoadGiven = mode == SuspMBS_Plunger3D && m->Oversampling_TireFrcs == 0;
        sif[s]->FrcCpl.TireLoad = m->Plung[s].FrcOS;
        if (mode == SuspMBS_Plunger3D && sif[s]->Frc2WC[2] != 0)
            FrcCpl_TireLat<K>(m, s, ref, index > 0);
        else {
            m->Plung[s].FrcLat = 0;
            for (double &v : m->Plung[s].latP) v = 0;
        }
    }
}

// The tire's lateral slopes (FrcCpl_TireLat) in the Jacobian made for this sub-step: on each
// side's six carrier coordinates, K += dFy/dy P P^T and D += dFy/dvy P P^T (lower triangle),
// P the contact point's partial velocities along the road's y.
template <class K>
void FrcCpl_TireLatJacobian(typename K::tRec *m, const tSuspKnC_IF *L, const tSuspKnC_IF *R)
{
    constexpr int N = K::nQ;
    const tSuspKnC_IF *sif[2] = {L, R};
    for (int s = 0; s < 2; s++) {
        const tMBSTireRef *ref = sif[s]->FrcCpl.TireRef;
        const double *P = m->Plung[s].latP;
        if (ref == nullptr || (P[0] == 0 && P[1] == 0 && P[2] == 0)) continue;
        int idx[6];
        for (int i = 0; i < 3; i++) {
            idx[i] = K::qWC_t[s] + i;
            idx[3 + i] = K::qWC_r[s] + i;
        }
        for (int a = 0; a < 6; a++)
            for (int b = 0; b < 6; b++) {
                if (idx[b] > idx[a]) continue;
                const int cell = idx[a] * N + idx[b];
                m->JacQ_q[cell] += ref->dFy_dy * P[a] * P[b];
                m->JacQ_qp[cell] += ref->dFy_dvy * P[a] * P[b];
            }
    }
}

// Whether the linear-implicit step takes a new Jacobian: at the cycle's first sub-step, or at
// every one with "JacobiOversampling"; never for a step of length 0, which solves M qpp = Q and
// which the Jacobian cannot change, nor in the cycle of the run's start.
template <class tRec>
bool FrcCpl_JacobiDue(const tRec *m, double h, int index)
{
    return m->Integrator == SuspMBS_IntegLEIF && h != 0 &&
           (m->JacobiOversampling == 1 || index == 0) && SimCore.State != SCState_StartSim;
}

// After the last sub-step the coordinates stand at the step's end: so does the body, or the
// wheels' travel against it would be off by the body's motion over one sub-step.
template <class tRec>
void FrcCpl_StepEnd(tRec *m, double h)
{
    const double noOffset[3] = {0, 0, 0};
    if (m->AFValid && SimCore.State > SCState_StartSim)
        oversampling_Vehicle(&m->AF, &m->AFAxle, m->AFAxle.Tr2Fr0, noOffset, h);
}

// Before the run: the coordinates from the left map of both compressions (q: its coordinate
// channels) and the rates from the right one (qp), the carriers carried into Fr0 by the
// attachment frame's motion.
template <class K>
void FrcCpl_SeedFromMaps(typename K::tRec *m, const double *q, const double *qp)
{
    for (int i = 0; i < K::nQ; i++) {
        *m->qPtr[i] = q[i];
        *m->qpPtr[i] = qp[i];
    }
    for (auto *h : {&m->L, &m->R})
        FrcCpl_SeedCarrier(&m->AF, m->RefPointInputSystem, h->WC.Vhcl2Carrier, h->WCStart, h->WC.t,
                           h->WC.v, h->WC.r_zxy, h->WC.rv_zxy);
}

template <class K>
void FrcCpl_RigidRates(typename K::tRec *m, double acc[K::nQ]);

// The run's first cycle from the state the start solved (FrcCpl_StartAnswer) with the body at
// start: the carriers (free in Fr0) carried with the body from there to where the run's first
// cycle takes it (AF), the rates those of the axle moving rigidly with the body.
template <class K>
void FrcCpl_StartFromSolve(typename K::tRec *m, const tMBSMotion &start)
{
    const tMBSMotion &A = m->AF;
    for (int s = 0; s < 2; s++) {
        auto &h = FrcCpl_Half(m, s);
        const int t = K::qWC_t[s];
        double p[3], d[3], b[3];
        for (int i = 0; i < 3; i++) p[i] = h.WCStart[i] + *m->qPtr[t + i];
        for (int i = 0; i < 3; i++) d[i] = p[i] - start.t_0[i];
        vec3::matTVec(b, start.Tr2Fr0, d);
        vec3::matVec(d, A.Tr2Fr0, b);
        for (int i = 0; i < 3; i++) *m->qPtr[t + i] = A.t_0[i] + d[i] - h.WCStart[i];
    }
    double acc[K::nQ];
    FrcCpl_RigidRates<K>(m, acc);
}

// The coordinates' rates and accelerations (into acc) of the axle moving rigidly with the body:
// the joints' 0, the carriers' (free in Fr0) those of their points of the body frame, their
// angles' its angular velocity and acceleration (in the order z, x, y of their coordinates; the
// carriers turn little against the body).
template <class K>
void FrcCpl_RigidRates(typename K::tRec *m, double acc[K::nQ])
{
    const tMBSMotion &A = m->AF;
    for (int i = 0; i < K::nQ; i++) *m->qpPtr[i] = acc[i] = 0;
    for (int s = 0; s < 2; s++) {
        double d[3], wd[3], wwd[3], ad[3];
        const int t = K::qWC_t[s], r = K::qWC_r[s];
        for (int i = 0; i < 3; i++) d[i] = FrcCpl_Half(m, s).WCStart[i] + *m->qPtr[t + i] - A.t_0[i];
        vec3::cross(wd, A.omega_0, d);
        vec3::cross(wwd, A.omega_0, wd);
        vec3::cross(ad, A.alpha_0, d);
        for (int i = 0; i < 3; i++) {
            *m->qpPtr[t + i] = A.v_0[i] + wd[i];
            acc[t + i] = A.a_0[i] + ad[i] + wwd[i];
        }
        for (int k = 0; k < 3; k++) {
            const int axis = (k + 2) % 3; // z, x, y
            *m->qpPtr[r + k] = A.omega_0[axis];
            acc[r + k] = A.alpha_0[axis];
        }
    }
}

// The static solve of a cycle: the record, the sides and the kind's sub-step.
template <class K>
struct tFrcCplStatCtx {
    typename K::tRec *m;
    tSuspKnC_IF *L, *R;
    void (*step)(typename K::tRec *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h, int last,
                 int index);
    double acc[K::nQ]; // the accelerations of the answer: the body's motion's
};

// Its residual: the unknowns x on the base refal_x0 into the coordinates, one evaluation of
// length 0 that keeps the tires' reference of the first (a later sub-step's), the generalised
// forces less those that give the answer its accelerations.
template <class K>
void FrcCpl_GlsStat(const double *x, double *f, void *user)
{
    auto *c = static_cast<tFrcCplStatCtx<K> *>(user);
    typename K::tRec *m = c->m;
    m->nIteration++;
    m->nIterationTot++;
    for (int i = 0; i < K::nQ; i++) *m->qPtr[i] = m->refal_x0[i] + x[i];
    c->step(m, c->L, c->R, 0.0, 1, 1);
    // The generalised forces less the inertia of the answer's motion, M acc: the step of length
    // 0 leaves M in A (its lower triangle).
    constexpr int N = K::nQ;
    for (int i = 0; i < N; i++) f[i] = m->b[i];
    for (int i = 0; i < N; i++)
        for (int j = 0; j < i; j++) {
            const double Mij = m->A[i * N + j];
            f[i] -= Mij * c->acc[j];
            f[j] -= Mij * c->acc[i];
        }
    for (int i = 0; i < N; i++) f[i] -= m->A[i * N + i] * c->acc[i];
    MBSFrame_LogResidual<K>(m, x, f);
}

// The start state's solve from refal_x0: as MBSFrame_SolveN, or, warm, without m_refal's
// Jacobians, on from the kept one (MBSFrame_SolveOn). The state is left at the answer and *res
// holds the residual norm there; 0 once it is below the bound, else M_REFAL_ResLarge.
template <class K>
int FrcCpl_StartSolveN(typename K::tRec *m, tFrcCplStatCtx<K> *ctx, bool warm, double *res)
{
    if (!warm) return MBSFrame_SolveN(m, FrcCpl_GlsStat<K>, ctx, K::nQ, res);
    memset(m->refal_x, 0, sizeof m->refal_x);
    m->refal_n = K::nQ;
    m->nIteration = 0;
    const int rc = MBSFrame_SolveOn(m, FrcCpl_GlsStat<K>, ctx, K::nQ);
    double f[K::nQ];
    FrcCpl_GlsStat<K>(m->refal_x, f, ctx);
    *res = MBSFrame_BoundNorm(f, K::nQ);
    return rc;
}

// What a kind hands to the shared cycle besides its record: its maps' values at this cycle's
// compressions and its own steps.
template <class K>
struct tFrcCplCycle {
    using tRec = typename K::tRec;
    const double (*val)[K::nKinVal]; // each side's main map: kinematic values, then the rest
    const double (*dC)[K::nKinVal];  // their slopes by the side's own compression
    const double (*opp)[K::nKinVal]; // the maps over both compressions (read before the run)
    int chLoad;                      // the opposite maps' channel of the load on the body
    int chQ;                         // their first coordinate channel
    int chTire;                      // their channel of the side's tire spring force
    bool steered;                    // the kinematic rates lose the rack's share as well
    const char *stepName;            // the axle's name in the static solve's failure
    void (*step)(tRec *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h, int last, int index);
    void (*fromMaps)(tRec *m, tSuspKnC_IF *L, tSuspKnC_IF *R, const double (*val)[K::nKinVal]);
};

// The car's start answered from the axle's static solve under the tires' full loads (asked by
// StartSolve on the main interface, from the start's last balances of the body on): the forces
// and torques the tires gave at the last evaluation, their load along the road's normal the one
// the maps' tire spring carries at these compressions (which the start's balances make the
// tire's: the tire's own load of the last evaluation lags the body's unknowns by one), the
// coordinates from the maps' point, then solved, the outputs and the load on the body from that
// state. In the start's cycles before the run (StartSim) the solved state answers again. The
// kinematic vector is split as in the run. 1 without the tires' contact (the maps answer), 0,
// or -1 after a failed solve (logged, naming the axle).
template <class K>
int FrcCpl_StartAnswer(typename K::tRec *m, tSuspKnC_IF *L, tSuspKnC_IF *R,
                       const tFrcCplCycle<K> &c)
{
    tSuspKnC_IF *sif[2] = {L, R};
    for (tSuspKnC_IF *o : sif)
        if (o->FrcCpl.TireRef == nullptr) return 1;
    const bool again = SimCore.State == SCState_StartSim && L->FrcCpl.StartSolve == 2;
    const double(*T)[3] = m->AF.Tr2Fr0;
    for (int s = 0; s < 2; s++) {
        tSuspKnC_IF *o = sif[s];
        const double(*C)[3] = o->FrcCpl.TireRef->C;
        double f0[3], fw[3];
        vec3::matVec(f0, T, o->Frc2WC);
        vec3::matTVec(fw, C, f0);
        fw[2] += c.opp[s][c.chTire] - o->FrcCpl.TireRef->Fz;
        vec3::matVec(f0, C, fw);
        vec3::matTVec(o->Frc2WC, T, f0);
    }
    m->AFValid = 1;
    int rc = 0;
    if (again) {
        c.step(m, L, R, 0.0, 1, 0);
    } else {
        // The start's balances ask the axle again and again at nearly the same pose: a solve
        // after the first goes straight to the Newton steps on the Jacobian the last one kept
        // (one evaluation a step, where m_refal builds Jacobians of its own), which is built
        // anew where its steps no longer contract.
        const bool warm = L->FrcCpl.StartSolve == 2 &&
                          *MBSFrame_BoundViews(m->bound_work, K::nQ).valid == K::nQ;
        FrcCpl_SeedFromMaps<K>(m, c.opp[0] + c.chQ, c.opp[1] + c.chQ);
        MBSFrame_SaveCoords<K>(m, m->refal_x0);
        tFrcCplStatCtx<K> ctx{m, L, R, c.step, {}};
        c.step(m, L, R, 0.0, 1, 0);
        double res;
        if (FrcCpl_StartSolveN<K>(m, &ctx, warm, &res) > 0) {
            char at[MBSFrame_FailedAtSize];
            LogErrF(EC_Init,
                    "Calculating %s start state under the tires' loads failed(nIter=%d) (%s)",
                    c.stepName, m->nIteration,
                    MBSFrame_FailedAt(at, sizeof at, m->SuspNo, res,
                                      "no equilibrium of its bodies found under the tires' loads"));
            rc = -1;
        }
        MBSFrame_SaveCoords<K>(m, m->refal_x0);
    }
    m->AFValid = 0;
    for (int s = 0; s < 2; s++) {
        tSuspKnC_IF *o = sif[s];
        for (int k = 0; k < SuspKin_n; k++) {
            o->Com[k] = o->Kin[k] - c.val[s][k];
            o->Kin[k] = c.val[s][k];
        }
        memset(o->FrcCpl.Kin_Comp, 0, sizeof o->FrcCpl.Kin_Comp);
        const double f = K::Parasitic(m, s, c.val[s], c.dC[s], 0);
        m->Side[s].FrcParasiticStiff = o->FrcParasiticStiff = f;
        // What the tire must carry for this state to stand: the load along the normal in the
        // solve, the maps' with the plunger's change since their point ("rel"), or the
        // plunger's own ("abs"). With "abs" the plunger stands on the road and places the
        // wheel itself wherever the car's start holds the travel: no travel changes what the
        // tire carries there against it, and the tire's own load, of a law not the plunger's,
        // is none of the run's (the plunger's is). The start holds the travel at the tire
        // point's instead (its offset 0), by the plunger's stiffness.
        const double fp = m->Plung[s].FrcOS;
        o->FrcCpl.FrcTire = m->Oversampling_TireFrcs ? c.opp[s][c.chTire] + fp : fp;
        o->FrcCpl.TravelStiff = m->Oversampling_TireFrcs ? 0.0 : m->Plung[s].RadialStiff;
        o->FrcCpl.StartSolve = 2;
    }
    return rc;
}

// The cycle after the kind's map evaluation. On the map path (mapPath: a model check, dt 0 or
// the run's start) the sides' outputs and the load come from the maps, or from the start's
// static solve under the tires' loads where the car asks for it (FrcCpl_StartAnswer). Else, at
// the first cycle of the run, the body's motion read now (that at the cycle's end) is taken one
// cycle back, and the state the start solved carried with it; before the run, without such a
// state, the coordinates are seeded from the maps; then a static solve or the sub-steps, and
// each side's kinematics and rates less the maps' share. 0, or -1 when a static solve failed.
template <class K>
int FrcCpl_Cycle(typename K::tRec *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double dt, bool mapPath,
                 const tFrcCplCycle<K> &c)
{
    tSuspKnC_IF *sif[2] = {L, R};
    const int st = SimCore.State;
    if (mapPath && AppStartInfo.ModelCheck == 0 && st <= SCState_StartSim &&
        L->FrcCpl.StartSolve != 0) {
        const int rc = FrcCpl_StartAnswer<K>(m, L, R, c);
        if (rc <= 0) return rc;
    }
    if (mapPath) {
        for (int s = 0; s < 2; s++) memcpy(sif[s]->Kin, c.val[s], SuspKin_n * sizeof(double));
        MBSFrame_ComFromMaps(m, L, R);
        for (int s = 0; s < 2; s++) {
            memset(sif[s]->FrcCpl.Kin_Comp, 0, sizeof sif[s]->FrcCpl.Kin_Comp);
            const double f = K::Parasitic(m, s, c.val[s], c.dC[s], 1);
            m->Side[s].FrcParasiticStiff = sif[s]->FrcParasiticStiff = f;
        }
        memcpy(m->Frc_Susp, c.opp[0] + c.chLoad, sizeof m->Frc_Susp);
        memcpy(m->Trq_Susp, c.opp[0] + c.chLoad + 3, sizeof m->Trq_Susp);
        c.fromMaps(m, L, R, c.val);
        FrcCpl_PutLoad(L, R, m->RefPointInputSystem, m->Frc_Susp, m->Trq_Susp, m->Frc_1, m->Trq_1);
        // What the tires must carry for the maps' point to stand: the car's start balances its
        // tires against it.
        for (int s = 0; s < 2; s++) {
            m->Frc2Wheel[s] = sif[s]->FrcCpl.FrcTire = c.opp[s][c.chTire];
            sif[s]->FrcCpl.TravelStiff = 0.0;
        }
        return 0;
    }
    if (st > SCState_StartSim && m->AFValid == 0 && m->ForceCoupling == 1) {
        const tMBSMotion start = m->AF; // the body as the start left it
        const double noOffset[3] = {0, 0, 0};
        oversampling_Vehicle(&m->AF, &m->AFAxle, m->AFAxle.Tr2Fr0, noOffset, -dt);
        m->AFValid = 1;
        if (L->FrcCpl.StartSolve == 2) {
            FrcCpl_StartFromSolve<K>(m, start);
            L->FrcCpl.StartSolve = R->FrcCpl.StartSolve = 3;
        }
    }
    // From the start's solved state the run goes on (3), through a repeated last start cycle too.
    if (st <= SCState_StartLastCycle && L->FrcCpl.StartSolve < 2)
        FrcCpl_SeedFromMaps<K>(m, c.opp[0] + c.chQ, c.opp[1] + c.chQ);
    if (m->CalcMode == SuspMBS_CalcStat) {
        // From where the coordinates stand (seeded, or the last cycle's answer), the tires'
        // springs about the loads the vehicle's tires gave there, the bodies moving with the
        // body in the run, its acceleration theirs (the body carries their inertia): rates of
        // their own from cycle to cycle would load the dampers, whose force a static answer
        // follows at once, and grow. The elements' rates are the maps' then, as they are of the
        // axles driven by their compressions.
        MBSFrame_SaveCoords<K>(m, m->refal_x0);
        tFrcCplStatCtx<K> ctx{m, L, R, c.step, {}};
        if (m->AFValid && st > SCState_StartSim && dt > 0) FrcCpl_RigidRates<K>(m, ctx.acc);
        c.step(m, L, R, 0.0, 1, 0);
        double res;
        if (MBSFrame_SolveN(m, FrcCpl_GlsStat<K>, &ctx, K::nQ, &res) > 0) {
            char at[MBSFrame_FailedAtSize];
            LogErrF(EC_Sim, "Calculating %s simulation step failed(nIter=%d) (%s)", c.stepName,
                    m->nIteration,
                    MBSFrame_FailedAt(at, sizeof at, m->SuspNo, res, MBSFrame_SolveAtCycle));
            return -1;
        }
        MBSFrame_SaveCoords<K>(m, m->refal_x0);
    } else {
        const int n = m->OSRate.OSRate;
        const double h = dt / n;
        for (int k = 0; k < n; k++) c.step(m, L, R, h, k == n - 1, k);
    }
    for (int s = 0; s < 2; s++) {
        tSuspKnC_IF *o = sif[s];
        for (int k = 0; k < SuspKin_n; k++) {
            o->Com[k] = o->Kin[k] - c.val[s][k];
            o->Kin[k] = c.val[s][k];
        }
        if (m->AFValid == 1 && m->CalcMode != SuspMBS_CalcStat)
            for (int k = 0; k < SuspKin_n; k++) {
                const double byMaps =
                    o->dqComp[k] * o->qpComp + o->dqCompOpp[k] * sif[1 - s]->qpComp;
                o->FrcCpl.Kin_Comp[k] -= c.steered ? byMaps + o->dqSteer[k] * o->qpSteer : byMaps;
            }
        const double f = K::Parasitic(m, s, c.val[s], c.dC[s], 0);
        m->Side[s].FrcParasiticStiff = o->FrcParasiticStiff = f;
    }
    return 0;
}

// The channels of a kind's map point besides the kinematic vector: its bushings' angles and
// deflections (r then t each), the spring and damper axes, the axle's load on the body, the
// coordinates (left maps) or their rates (right maps), and the side's tire spring force.
struct tFrcCplChans {
    int Bush, Axes, Load, Q, Tire;
};

// One map point of side s at (i, j): the kinematic vector of sif, then the nBush bushings bu,
// the axes eSpring and eDamp, the load on the body and the coordinates or rates, in the
// channels ch.
template <class K>
void FrcCpl_StoreKin(tMData *t, int i, int j, const tSuspKnC_IF *sif, const typename K::tRec *m,
                     int s, const tBushing *const *bu, int nBush, const double eSpring[3],
                     const double eDamp[3], const tFrcCplChans &ch)
{
    Save_KinVec2MData(t, i, j, sif);
    for (int b = 0; b < nBush; b++)
        for (int k = 0; k < 3; k++) {
            MData3DSetVal(t, i, j, 0, ch.Bush + 6 * b + k, bu[b]->r[k]);
            MData3DSetVal(t, i, j, 0, ch.Bush + 6 * b + 3 + k, bu[b]->t[k]);
        }
    for (int k = 0; k < 3; k++) {
        MData3DSetVal(t, i, j, 0, ch.Axes + k, eSpring[k]);
        MData3DSetVal(t, i, j, 0, ch.Axes + 3 + k, eDamp[k]);
        MData3DSetVal(t, i, j, 0, ch.Load + k, m->Frc_Susp[k]);
        MData3DSetVal(t, i, j, 0, ch.Load + 3 + k, m->Trq_Susp[k]);
    }
    for (int k = 0; k < K::nQ; k++)
        MData3DSetVal(t, i, j, 0, ch.Q + k, s == 0 ? *m->qPtr[k] : *m->qpPtr[k]);
    MData3DSetVal(t, i, j, 0, ch.Tire, m->Plung[s].Frc);
}

// The start residual of the static solver: the unknowns x on the base refal_x0 into the
// parameters they stand for (Apply), one evaluation of length 0 (Step), the accelerations as
// the residual.
template <class K, void (*Apply)(typename K::tRec *, const double *),
          void (*Step)(typename K::tRec *, tSuspKnC_IF *, tSuspKnC_IF *, double, int, int)>
void FrcCpl_GlsStart(const double *x, double *f, void *user)
{
    auto *c = static_cast<tMBSCtx<typename K::tRec> *>(user);
    auto *m = c->m;
    m->nIteration++;
    m->nIterationTot++;
    double v[K::nQ];
    for (int i = 0; i < K::nQ; i++) v[i] = m->refal_x0[i] + x[i];
    Apply(m, v);
    Step(m, c->L, c->R, 0.0, 1, 0);
    for (int i = 0; i < K::nQ; i++) f[i] = *m->qppPtr[i];
    MBSFrame_LogResidual<K>(m, x, f);
}

// The Jacobian's bushing slopes at the design position: one unloaded evaluation (Step) with the
// coordinates at 0, where they stay, and the static solves' base at 0.
template <class K>
void FrcCpl_DesignEval(typename K::tRec *m, void (*step)(typename K::tRec *, tSuspKnC_IF *,
                                                         tSuspKnC_IF *, double, int, int))
{
    memset(m->refal_x0, 0, sizeof m->refal_x0);
    for (int i = 0; i < K::nQ; i++) *m->qPtr[i] = 0;
    tSuspKnC_IF L{}, R{};
    step(m, &L, &R, 0.0, 1, 0);
    for (int i = 0; i < K::nQ; i++) *m->qPtr[i] = 0;
}

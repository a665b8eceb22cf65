// The car's suspension: per wheel slot of `car` the kinematics instance and the force elements
// built from the vehicle data set, and the per-cycle steps the car cycle calls in its fixed
// order. Owns every instance it creates. Set-up and deletion on the test-run start thread; the
// _Calc steps run in the cycle thread and allocate nothing (messages only on failure).
#include "vehicle/susp/Car_Susp.h"

#include "core/num/LM.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "infofile/Info.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/susp/Susp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Element types whose length the kinematics gives (index into tSlot::El, order of SuspKin_l*).
enum { El_Spring = 0, El_Damper, El_Buffer, El_Stabi, El_n };

// One instance of a force-element class as its front end holds it.
struct tFrcElFront {
    tModelFunc Calc;   // the kind's Calc, NULL for none
    tModelFunc Delete; // the kind's Delete, NULL for none
    void *handle;      // what the kind's New returned; NULL: no instance
};

// A vehicle-wide element system (spring, damper, buffer or stabilizer system).
struct tFrcElSystem {
    int Active;                  // 0 while configured "NotUsed"
    tFrcElFront Fe;              // its kind instance
    tSusp_SpringSystemCfgIF Cfg; // configuration (the common head of the system classes)
    tSusp_SystemIF IF;           // run-time record, per-wheel arrays by slot
};

// Length, rate and forces of one element of a slot.
struct tFrcEl {
    double l;       // length as the kinematics gives it [m]
    double v;       // its rate [m/s]
    double Frc;     // force of the instance that computes it, positive when it pushes [N]
    double Frc_tot; // total passed on to the wheel carrier [N]
};

// Everything the suspension holds for one wheel slot.
struct tSlot {
    tSusp_SpringCfgIF SpringCfg; // configuration of the wheel's own spring
    tFrcElFront Spring;          // the wheel's own spring (spring system not active)
    tSusp_FrcElIF SpringIF;
    tSusp_FrcElCfgIF ElCfg; // handed to the New of the classes below
    tFrcElFront Damper, Buffer, Stabi, ParStiff, ParFric, TopMount;
    tSusp_FrcElIF DamperIF, BufferIF;
    int TopMountOff; // 1: the top mount is "Dummy" (none)
    tFrcEl El[El_n]; // spring, damper, buffer, stabilizer
};

struct tSuspState {
    int nWheels; // slots built (the car's wheel count)
    tSlot Slot[CarModel_nSuspMod];
    tSuspKnC Axle[CarModel_nSuspMod / 2]; // kinematics and compliance per axle
    tFrcElSystem SpringSystem, DamperSystem, BufferSystem, StabiSystem;
    tFrcElFront SuspControl[5]; // the suspension controller slots
    tSusp_FrcElCfgIF ControlCfg[5];
};

tSuspState susp;

constexpr const char *KinMsgPre = "Suspension KnC";
constexpr double NoInput = -99999.0; // control input while unset

// ---- small vector helpers ----

void mulT(const double R[3][3], const double v[3], double r[3])
{
    for (int i = 0; i < 3; i++) r[i] = R[0][i] * v[0] + R[1][i] * v[1] + R[2][i] * v[2];
}

// Twin tires of the slot's axle.
bool twinOn(int slot)
{
    switch (slot) {
    case 2:
    case 3:
        return car.TwinTiresOn[0] != 0;
    case 4:
    case 5:
        return car.TwinTiresOn[1] != 0;
    case 8:
    case 9:
        return car.TwinTiresOn[2] != 0;
    case 10:
    case 11:
        return car.TwinTiresOn[3] != 0;
    default:
        return false;
    }
}

// ---- life cycle of the instances ----

void frcElDelete(tFrcElFront *fe)
{
    if (fe->handle != nullptr && fe->Delete != nullptr)
        Model_OpAs<void(void *)>(fe->Delete)(fe->handle);
    *fe = tFrcElFront{};
}

void systemReset(tFrcElSystem *sys)
{
    frcElDelete(&sys->Fe);
    *sys = tFrcElSystem{};
    sys->IF.CfgIF = &sys->Cfg;
    for (double &c : sys->IF.CtrlIn) c = NoInput;
}

// The axle container's members of wheel record j back to the design position: no coordinate
// used, zero kinematics, the configuration record empty but for the wheel's identity.
void kncReset(int j)
{
    tSuspMod &m = car.SuspMod[j];
    m.SuspNo = j;
    m.Opp = &car.SuspMod[j ^ 1];
    m.q1 = m.q1p = m.q1pp = 0.0;
    m.ShiftOut = 0.0;
    for (double *v : {m.Kin_kin, m.Kin_com, m.Kin_ext, m.Kin_tot, m.Vel_kin, m.Vel_ext, m.Vel_tot,
                      m.dq0, m.dq1, m.dq2})
        memset(v, 0, SuspKin_n * sizeof(double));
    memset(m.dTransl_dq, 0, sizeof m.dTransl_dq);
    memset(m.dOmega_dq, 0, sizeof m.dOmega_dq);
    m.BdyFrame = &car.Fr1;
    m.KnCIF = tSuspKnC_IF{};
    m.KnCCfgIF = tSuspKnC_CfgIF{};
    m.KnCIF.CfgIF = &m.KnCCfgIF;
    m.KnCCfgIF.SuspNo = j;
    m.KnCCfgIF.WheelBdy = &m.Wheel;
    m.KnCCfgIF.WCBdy = &m.Carrier;
    m.Flags = 0;
    m.JointType = SuspJoint_FREEZXY;
    m.FrcFrame = SuspFrcFrame_Fr2;
    m.CastorAng = m.CastorOffset = m.KingpinAng = m.KingpinOffset = 0.0;
    for (double *v : {m.SteerAxisGnd_0, m.CompAxisDir_0, m.CompAxisPnt_0, m.Pole_0, m.Frc2C_1,
                      m.Trq2C_1, m.Frc2C_W, m.Trq2C_W})
        memset(v, 0, 3 * sizeof(double));
}

// Frees every instance and returns the module state and the suspension's members of the
// wheel-suspension records to their reset values.
void resetAll(void)
{
    for (tSlot &s : susp.Slot) {
        for (tFrcElFront *fe :
             {&s.Spring, &s.Damper, &s.Buffer, &s.Stabi, &s.ParStiff, &s.ParFric, &s.TopMount})
            frcElDelete(fe);
    }
    for (tSuspKnC &a : susp.Axle) Susp_Delete(&a);
    for (tFrcElFront &c : susp.SuspControl) frcElDelete(&c);
    for (tFrcElSystem *sys :
         {&susp.SpringSystem, &susp.DamperSystem, &susp.BufferSystem, &susp.StabiSystem})
        frcElDelete(&sys->Fe);
    susp = tSuspState{};
    for (tFrcElSystem *sys :
         {&susp.SpringSystem, &susp.DamperSystem, &susp.BufferSystem, &susp.StabiSystem})
        systemReset(sys);

    for (int j = 0; j < CarModel_nSuspMod; j++) {
        tSlot &s = susp.Slot[j];
        s.SpringCfg.SuspModID = j;
        s.ElCfg.SuspModID = j;
        for (tSusp_FrcElIF *fif : {&s.SpringIF, &s.DamperIF, &s.BufferIF}) {
            fif->CfgIF = fif == &s.SpringIF ? static_cast<void *>(&s.SpringCfg) : &s.ElCfg;
            fif->CtrlIn = NoInput;
        }

        // The suspension's part of the record: the carrier in its design position, no load.
        tSuspMod &m = car.SuspMod[j];
        memset(m.Tr2Fr1, 0, sizeof m.Tr2Fr1);
        for (int k = 0; k < 3; k++) m.Tr2Fr1[k][k] = 1.0;
        for (double *v : {m.dCoM_1, m.dCoM_dq0_1, m.dOmega_dq0_1, m.c_1, m.d_1, m.vSteer_1,
                          m.omegaSteer_1, m.aSteer_1, m.alphaSteer_1, m.Frc2C_2, m.Trq2C_2})
            memset(v, 0, 3 * sizeof(double));
        m.Frc_q0 = 0.0;
        m.Rota = 0.0;
        kncReset(j);
    }
    for (int a = 0; a < CarModel_nSuspMod / 2; a++) {
        susp.Axle[a].Susp[0] = &car.SuspMod[2 * a];
        susp.Axle[a].Susp[1] = &car.SuspMod[2 * a + 1];
    }
}

// Creates the instance of a force-element class configured under prefix (its kind key
// "<prefix>.Kind", or an external file "<prefix>.FName"): 0 created, 1 the kind is absentKind
// (nothing created), -1 after logging.
int frcElNew(tInfo *inf, int modelClass, const char *prefix, const char *defaultKind,
             const char *absentKind, void *cfg, tFrcElFront *fe)
{
    const int nError0 = Log_nError + GetInfoErrorCount();
    tParamIdent id{};
    tInfo *h = SimCore_Identify_VhclParams(&id, inf, static_cast<unsigned>(modelClass), prefix,
                                           defaultKind);
    if (h == nullptr) return -1;
    int rc = 0;
    const tModelClassDesc *d = nullptr;
    if (id.kind == nullptr) {
        rc = -1;
    } else if (absentKind != nullptr && strcmp(id.kind, absentKind) == 0) {
        rc = 1;
    } else if ((d = Model_Lookup_Log(modelClass, prefix, id.kind, id.version, nullptr)) ==
               nullptr) {
        rc = -1;
    } else {
        const std::string kindKey = std::string(prefix) + ".Kind";
        void *handle = d->New == nullptr
                           ? nullptr
                           : Model_OpAs<void *(tInfo *, void *, const char *)>(d->New)(
                                 h, cfg, id.isExternal ? "FileIdent" : kindKey.c_str());
        if (handle == nullptr) {
            rc = -1;
        } else {
            *fe = {d->Calc, d->Delete, handle};
            if (d->DeclQuants != nullptr) d->DeclQuants(handle);
        }
    }
    if (id.isExternal) InfoDelete(h);
    if (rc == 0 && Log_nError + GetInfoErrorCount() != nError0) {
        frcElDelete(fe);
        rc = -1;
    }
    return rc;
}

// A vehicle-wide system under "Susp.<word>System" (default "NotUsed"): 0, or -1 after logging.
int systemNew(tInfo *inf, int modelClass, const char *word, tFrcElSystem *sys)
{
    systemReset(sys);
    sys->Cfg.VehicleClassId = 1;
    sys->Cfg.VhclNo = 0;
    sys->Cfg.nWheels = susp.nWheels;
    const std::string prefix = std::string("Susp.") + word + "System";
    const int rc =
        frcElNew(inf, modelClass, prefix.c_str(), "NotUsed", "NotUsed", &sys->Cfg, &sys->Fe);
    if (rc < 0) return -1;
    sys->Active = rc == 0;
    return 0;
}

void kinRunSlot(int j);

// Kinematics and compliance of axle a, with the carrier motion of its first computation.
// 0, or -1 after logging.
int axleKnCNew(tInfo *inf, int a)
{
    if (Susp_KnC_New(inf, &susp.Axle[a]) < 0) return -1;
    kinRunSlot(2 * a);
    kinRunSlot(2 * a + 1);
    return 0;
}

// ---- per cycle ----

// Velocity-product part of the angular acceleration, H'(r') r', for the angle rates r'
// (rotation order z-x-y, the angles of the kinematics).
void angVelProduct(const double c[3], const double s[3], const double rp[3], double out[3])
{
    const double xp = rp[0], yp = rp[1], zp = rp[2];
    out[0] = -s[2] * zp * xp + (s[0] * xp * s[2] - c[0] * c[2] * zp) * yp;
    out[1] = c[2] * zp * xp + (-s[0] * xp * c[2] - c[0] * s[2] * zp) * yp;
    out[2] = c[0] * xp * yp;
}

// The carrier motion relative to Fr1 that the coordinates other than q0 prescribe: the steering
// (q2) and the opposite wheel's compression (q1, whose acceleration is that of the last
// dynamics step). The kinematics are linear in their inputs, so the translation has no
// velocity product; the angular acceleration takes the velocity product of all angle rates
// less the part by q0 alone, which SuspMod_Joint_Calc puts into d_1. a: the cosines and sines
// of the kinematics' angles.
void prescribedMotion(int j, const tSuspKinAngles &a)
{
    tSuspMod &m = car.SuspMod[j];
    const bool useQ1 = (m.Flags & SuspMod_Use_q1) != 0, useQ2 = (m.Flags & SuspMod_Use_q2) != 0;
    const double q1p = useQ1 ? m.q1p : 0.0;
    const double q1pp = useQ1 ? m.q1pp : 0.0;
    const double q2p = useQ2 ? m.qSteerp : 0.0;
    const double q2pp = useQ2 ? m.qSteerpp : 0.0;

    double rv[3], ra[3], rt[3];
    for (int i = 0; i < 3; i++) {
        m.vSteer_1[i] = m.dq2[SuspKin_tx + i] * q2p + m.dq1[SuspKin_tx + i] * q1p;
        m.aSteer_1[i] = m.dq2[SuspKin_tx + i] * q2pp + m.dq1[SuspKin_tx + i] * q1pp;
        rv[i] = m.dq2[SuspKin_rx + i] * q2p + m.dq1[SuspKin_rx + i] * q1p;
        ra[i] = m.dq2[SuspKin_rx + i] * q2pp + m.dq1[SuspKin_rx + i] * q1pp;
        rt[i] = m.dq0[SuspKin_rx + i] * m.q0p + rv[i];
    }
    const double *c = a.c, *sn = a.s;
    // Columns of H: angle rates (rx, ry, rz) to the angular velocity in Fr1.
    const double H[3][3] = {
        {c[2], -c[0] * sn[2], 0.0}, {sn[2], c[0] * c[2], 0.0}, {0.0, sn[0], 1.0}};
    double vp[3];
    angVelProduct(c, sn, rt, vp);
    for (int i = 0; i < 3; i++) {
        m.omegaSteer_1[i] = H[i][0] * rv[0] + H[i][1] * rv[1] + H[i][2] * rv[2];
        m.alphaSteer_1[i] = H[i][0] * ra[0] + H[i][1] * ra[1] + H[i][2] * ra[2] + vp[i] - m.d_1[i];
    }
}

// The carrier joint and the prescribed motion of slot j from its axle's kinematics of the
// cycle, and the element lengths and rates the force elements read.
void kinRunSlot(int j)
{
    tSuspMod &m = car.SuspMod[j];
    tSuspKinAngles a;
    SuspMod_KinAngles(m.Kin_tot, &a);
    SuspMod_Joint_CalcA(&m, &a);
    prescribedMotion(j, a);
    for (int e = 0; e < El_n; e++) {
        susp.Slot[j].El[e].l = m.Kin_tot[SuspKin_lSpring + e];
        susp.Slot[j].El[e].v = m.Vel_tot[SuspKin_lSpring + e];
    }
}

// Takes a per-wheel element's output into its force.
void frcElRun(tFrcElFront *fe, tSusp_FrcElIF *fif, tFrcEl *el, double dt, int *rc)
{
    fif->length = el->l;
    fif->vel = el->v;
    if (fe->Calc != nullptr &&
        Model_OpAs<int(void *, tSusp_FrcElIF *, double)>(fe->Calc)(fe->handle, fif, dt) < 0)
        *rc = -1;
    el->Frc = fe->handle != nullptr ? fif->Force : 0.0;
}

// A system's forces for the slots below n, from the elements' lengths and rates.
void systemRun(tFrcElSystem *sys, int e, int n, double dt, int *rc)
{
    for (int j = 0; j < n; j++) {
        sys->IF.length[j] = susp.Slot[j].El[e].l;
        sys->IF.vel[j] = susp.Slot[j].El[e].v;
    }
    if (sys->Fe.Calc != nullptr && Model_OpAs<int(void *, tSusp_SystemIF *, double)>(sys->Fe.Calc)(
                                       sys->Fe.handle, &sys->IF, dt) < 0)
        *rc = -1;
    for (int j = 0; j < n; j++) susp.Slot[j].El[e].Frc = sys->IF.Force[j];
}

} // namespace

void Car_Susp_Init(void)
{
    resetAll();
}

int Car_Susp_NewPre(tInfo *inf)
{
    Car_Susp_Init();
    susp.nWheels = std::clamp(car.nWheels, 0, static_cast<int>(CarModel_nSuspMod)) & ~1;
    const int n = susp.nWheels;

    // Suspension controllers: "None" (no controller) unless a slot names a kind.
    for (int c = 0; c < 5; c++) {
        char prefix[32];
        snprintf(prefix, sizeof prefix, "SuspControl.%d", c);
        susp.ControlCfg[c].SuspModID = c;
        if (frcElNew(inf, ModelClass_SuspControl, prefix, "None", "None", &susp.ControlCfg[c],
                     &susp.SuspControl[c]) < 0)
            return -5;
    }

    // Springs: the spring system, else each wheel's own spring.
    if (systemNew(inf, ModelClass_Susp_SpringSystem, "Spring", &susp.SpringSystem) < 0) return -2;
    for (int j = 0; j < n && !susp.SpringSystem.Active; j++) {
        const std::string prefix = std::string(SuspMod_SuspPre(j)) + ".Spring";
        if (frcElNew(inf, ModelClass_Susp_Spring, prefix.c_str(), nullptr, nullptr,
                     &susp.Slot[j].SpringCfg, &susp.Slot[j].Spring) != 0)
            return -2;
    }
    // Stabilizers: the stabilizer system, else one per axle, held by its left wheel.
    if (systemNew(inf, ModelClass_Susp_StabiSystem, "Stabi", &susp.StabiSystem) < 0) return -2;
    for (int j = 0; j < n && !susp.StabiSystem.Active; j += 2) {
        const std::string prefix = std::string(SuspMod_SuspPre(j)) + ".Stabi";
        if (frcElNew(inf, ModelClass_Susp_Stabi, prefix.c_str(), nullptr, nullptr,
                     &susp.Slot[j].ElCfg, &susp.Slot[j].Stabi) != 0)
            return -2;
    }

    // Kinematics of every axle.
    for (int a = 0; a < n / 2; a++)
        if (axleKnCNew(inf, a) < 0) return -4;
    return 0;
}

int Car_Susp_NewPost(tInfo *inf)
{
    const int n = susp.nWheels;
    for (int j = 0; j < n; j++) {
        tSlot &s = susp.Slot[j];
        const std::string pre = SuspMod_SuspPre(j);
        if (frcElNew(inf, ModelClass_Susp_ParasiticEffects, (pre + ".Parasitic.Stiffness").c_str(),
                     "NoModel", "NoModel", &s.ElCfg, &s.ParStiff) < 0 ||
            frcElNew(inf, ModelClass_Susp_ParasiticEffects, (pre + ".Parasitic.Friction").c_str(),
                     "NoModel", "NoModel", &s.ElCfg, &s.ParFric) < 0)
            return -1;
    }
    if (systemNew(inf, ModelClass_Susp_BufferSystem, "Buffer", &susp.BufferSystem) < 0) return -1;
    for (int j = 0; j < n && !susp.BufferSystem.Active; j++) {
        const std::string prefix = std::string(SuspMod_SuspPre(j)) + ".Buffer";
        if (frcElNew(inf, ModelClass_Susp_Buffer, prefix.c_str(), nullptr, nullptr,
                     &susp.Slot[j].ElCfg, &susp.Slot[j].Buffer) != 0)
            return -1;
    }
    if (systemNew(inf, ModelClass_Susp_DamperSystem, "Damper", &susp.DamperSystem) < 0) return -1;
    for (int j = 0; j < n && !susp.DamperSystem.Active; j++) {
        const std::string prefix = std::string(SuspMod_SuspPre(j)) + ".Damper";
        if (frcElNew(inf, ModelClass_Susp_Damper, prefix.c_str(), nullptr, nullptr,
                     &susp.Slot[j].ElCfg, &susp.Slot[j].Damper) != 0)
            return -1;
    }
    // Top mounts: "Dummy" means none.
    for (int j = 0; j < n; j++) {
        tSlot &s = susp.Slot[j];
        const std::string prefix = std::string(SuspMod_SuspPre(j)) + ".Damper.TopMnt";
        const int rc = frcElNew(inf, ModelClass_Susp_TopMount, prefix.c_str(), "Dummy", "Dummy",
                                &s.ElCfg, &s.TopMount);
        if (rc < 0) return -1;
        s.TopMountOff = rc == 1;
    }
    return 0;
}

void Car_Susp_Delete(void)
{
    resetAll();
}

double Car_WheelInertia_Get(int slot)
{
    if (slot < 0 || slot >= CarModel_nSuspMod) return 0;
    if (susp.nWheels > 0 && slot >= susp.nWheels) return 0;
    // A twin wheel is a copy of the wheel.
    const double I = car.SuspMod[slot].Wheel.I[1][1];
    return twinOn(slot) ? 2 * I : I;
}

void Car_Susp_SpringStartCond(int slot, double **param, int **flag)
{
    *param = nullptr;
    *flag = nullptr;
    if (slot < 0 || slot >= susp.nWheels) return;
    if (susp.SpringSystem.Active) {
        *param = susp.SpringSystem.Cfg.StartCondParam[slot];
        *flag = &susp.SpringSystem.Cfg.SpringStartCond[slot];
    } else if (susp.Slot[slot].Spring.handle != nullptr) {
        *param = susp.Slot[slot].SpringCfg.StartCondParam;
        *flag = &susp.Slot[slot].SpringCfg.SpringStartCond;
    }
    if (*param == nullptr) *flag = nullptr;
}

void Car_Susp_Spring_Get(int slot, double *force, double *length)
{
    const bool built = slot >= 0 && slot < susp.nWheels;
    *force = built ? susp.Slot[slot].El[El_Spring].Frc : 0.0;
    *length = built ? susp.Slot[slot].El[El_Spring].l : 0.0;
}

int Car_Susp_KnC_Calc(double dt)
{
    const int n = susp.nWheels;
    int rc = 0;
    // The element forces of the previous cycle, for the compliance kinds.
    for (int j = 0; j < n; j++) {
        tSuspKnC_IF &k = car.SuspMod[j].KnCIF;
        const tSlot &s = susp.Slot[j];
        k.FrcSpring = s.El[El_Spring].Frc_tot;
        k.FrcDamp = s.El[El_Damper].Frc_tot;
        k.FrcBuf = s.El[El_Buffer].Frc_tot;
        k.FrcStabi = s.El[El_Stabi].Frc_tot;
    }
    // Every axle is computed; a failing one fails the step.
    for (int a = 0; a < n / 2; a++)
        if (Susp_KnC_Calc(&susp.Axle[a], dt) < 0) rc = -1;
    for (int j = 0; j < n; j++) kinRunSlot(j);
    if (n >= 2) {
        const tVhclFrame &X = car.Frames.FrX;
        for (int a = 0; a < n / 2; a++) {
            Susp_KnC_CalcSteerAxis(&susp.Axle[a], X.Tr2Fr0);
            Susp_KnC_CalcRollCenter(&susp.Axle[a], X.ez);
        }
    }
    if (n >= 4) {
        for (int sd = 0; sd < 2; sd++) {
            double out[8];
            Susp_KnC_CalcPitchCenter(&car.SuspMod[sd], &car.SuspMod[2 + sd], out, car.Frames.FrX.ez);
            auto &pc = car.KinPitchCenter[sd];
            pc.x_1 = out[3];
            pc.y_1 = out[4];
            pc.z_1 = out[5];
            pc.x = out[6];
            pc.z = out[7];
        }
    }
    return rc;
}

const tSuspKnC *Car_Susp_Axle(int a)
{
    return a >= 0 && a < susp.nWheels / 2 ? &susp.Axle[a] : nullptr;
}

void Car_SuspExtFrcs_CalcPre(void) {}
void Car_SuspExtFrcs_CalcPost(double) {}

int Car_SuspControl_Calc(double)
{
    return 0;
}

void Car_Susp_FrcEl_Calc(double dt)
{
    const int n = susp.nWheels;
    int rc = 0;
    if (susp.SpringSystem.Active) {
        systemRun(&susp.SpringSystem, El_Spring, n, dt, &rc);
    } else {
        for (int j = 0; j < n; j++) {
            tSlot &s = susp.Slot[j];
            frcElRun(&s.Spring, &s.SpringIF, &s.El[El_Spring], dt, &rc);
        }
    }
    // While the start condition searches the equilibrium, a wheel's substitute spring stands
    // in for its spring.
    if (car.StartCondSubst) {
        for (int j = 0; j < n; j++) {
            const auto &sub = car.StartCond.Wheel[j].Spring;
            if (!sub.on) continue;
            const double x = sub.m.l0 - susp.Slot[j].El[El_Spring].l;
            susp.Slot[j].El[El_Spring].Frc =
                sub.m.Amplify * (sub.m.Kind != 0 && sub.m.Map != nullptr ? LMEval(sub.m.Map, x)
                                                                         : sub.m.c * x);
        }
    }
    if (susp.DamperSystem.Active) {
        systemRun(&susp.DamperSystem, El_Damper, n, dt, &rc);
    } else {
        for (int j = 0; j < n; j++) {
            tSlot &s = susp.Slot[j];
            frcElRun(&s.Damper, &s.DamperIF, &s.El[El_Damper], dt, &rc);
        }
    }
    if (susp.BufferSystem.Active) {
        systemRun(&susp.BufferSystem, El_Buffer, n, dt, &rc);
    } else {
        for (int j = 0; j < n; j++) {
            tSlot &s = susp.Slot[j];
            frcElRun(&s.Buffer, &s.BufferIF, &s.El[El_Buffer], dt, &rc);
        }
    }
    if (susp.StabiSystem.Active) systemRun(&susp.StabiSystem, El_Stabi, n, dt, &rc);
    // The stabilizer kinds of an axle and the parasitic effects built so far give no force.

    for (int j = 0; j < n; j++)
        for (tFrcEl &e : susp.Slot[j].El) e.Frc_tot = e.Frc;

    // Generalised force on q0 by virtual work: each element's force times the rate at which
    // its length changes with q0, plus, through the opposite wheel's kinematics, that wheel's
    // element forces times their length change with this wheel's q0.
    for (int j = 0; j < n; j++) {
        const tSlot &s = susp.Slot[j], &o = susp.Slot[j ^ 1];
        double Q = 0.0;
        for (int e = 0; e < El_n; e++) {
            Q += SuspMod_GenFrc0(s.El[e].Frc_tot, car.SuspMod[j].dq0[SuspKin_lSpring + e]);
            if (car.SuspMod[j ^ 1].Flags & SuspMod_Use_q1)
                Q += SuspMod_GenFrc0(o.El[e].Frc_tot,
                                     car.SuspMod[j ^ 1].dq1[SuspKin_lSpring + e]);
        }
        car.SuspMod[j].Frc_q0 = Q;
    }
    (void)rc; // the interface has no result; a failing kind leaves its last outputs
}

void Car_Susp_Frc2Car(void) {}

void Car_Susp_GenFrcs_Calc(double dt)
{
    const int n = std::min(susp.nWheels, (int)CarModel_nSuspMod);
    for (int j = 0; j < n; j++) {
        tSuspMod &m = car.SuspMod[j];
        const bool twin = twinOn(j);
        const double(*R)[3] = m.C.Tr2Fr0;

        // The tires' force and torque on the carrier, in its axes at its reference point, as
        // the tire calls left them (the twin's too).
        double F2[3], T2[3];
        for (int i = 0; i < 3; i++) {
            F2[i] = m.TireCont[0].FrcC[i] + (twin ? m.TireCont[1].FrcC[i] : 0.0);
            T2[i] = m.TireCont[0].TrqC[i] + (twin ? m.TireCont[1].TrqC[i] : 0.0);
        }

        // Spin: tire and drive torque, and the brake as friction of capacity |Trq_B2C| that
        // opposes the spin and at most stops the wheel within the step, never reversing it.
        const double I = Car_WheelInertia_Get(j);
        const double Tt = m.TireCont[0].Trq_T2W + (twin ? m.TireCont[1].Trq_T2W : 0.0);
        const double Tother = Tt + m.Trq_Drive;
        const double Tcap = std::fabs(m.Trq_B2C);
        double Tb = 0.0; // brake torque on the wheel
        if (I > 0.0 && Tcap > 0.0) {
            if (dt > 0.0) {
                const double stop = I * (m.Rotv + dt * Tother / I) / dt;
                Tb = -std::clamp(stop, -Tcap, Tcap);
            } else if (m.Rotv != 0.0) {
                Tb = m.Rotv > 0.0 ? -Tcap : Tcap;
            } else {
                Tb = -std::clamp(Tother, -Tcap, Tcap);
            }
        }
        m.Rota = I > 0.0 ? (Tother + Tb) / I : 0.0;

        // Gyroscopic reaction of the spinning wheel on the turning carrier.
        double w2[3];
        mulT(R, m.C.omega_0, w2);
        const double L = I * m.Rotv;

        for (int i = 0; i < 3; i++) {
            m.Frc2C_2[i] = F2[i];
            m.Trq2C_2[i] = T2[i];
        }
        m.Trq2C_2[0] += w2[2] * L;
        m.Trq2C_2[2] -= w2[0] * L;
        // Brake and drive line react on the carrier about the wheel axis.
        m.Trq2C_2[1] += -Tb + m.Trq_DL2C;
    }
}

int Car_Susp_GetLog(int slot, tCarSuspLog *out)
{
    *out = tCarSuspLog{};
    if (slot < 0 || slot >= susp.nWheels || slot >= CarModel_nSuspMod) return -1;
    const tSlot &s = susp.Slot[slot];
    const tSuspMod &m = car.SuspMod[slot], &o = car.SuspMod[slot ^ 1];
    const bool useQ1 = (m.Flags & SuspMod_Use_q1) != 0, useQ2 = (m.Flags & SuspMod_Use_q2) != 0;
    const double q[3][3] = {{m.q0, m.q0p, m.q0pp},
                            {useQ1 ? o.q0 : 0.0, useQ1 ? o.q0p : 0.0, useQ1 ? o.q0pp : 0.0},
                            {useQ2 ? m.qSteer : 0.0, useQ2 ? m.qSteerp : 0.0,
                             useQ2 ? m.qSteerpp : 0.0}};
    memcpy(out->q, q, sizeof out->q);
    // Derivative of kinematic coordinate i by q0, q1, q2.
    auto dq = [&](int i, double d[3]) {
        d[0] = m.dq0[i];
        d[1] = useQ1 ? m.dq1[i] : 0.0;
        d[2] = useQ2 ? m.dq2[i] : 0.0;
    };
    for (int i = SuspKin_tx; i <= SuspKin_rz; i++) {
        double d[3];
        dq(i, d);
        out->Kin[i] = m.Kin_tot[i];
        out->KinRate[i] = d[0] * q[0][1] + d[1] * q[1][1] + d[2] * q[2][1];
    }
    dq(SuspKin_tz, out->dtz_dq);
    for (int e = 0; e < El_n; e++) {
        tCarSuspFrcElLog &l = out->El[e];
        l.Frc = s.El[e].Frc;
        l.Frc_tot = s.El[e].Frc_tot;
        l.l = s.El[e].l;
        l.v = s.El[e].v;
        dq(SuspKin_lSpring + e, l.dl_dq);
    }
    return 0;
}

void SuspMod_Signals_Kin_Calc(tSuspMod *s)
{
    // The body kinematics moved the carrier with its prescribed motion already: what remains
    // is its velocity and angular velocity in its own axes.
    mulT(s->C.Tr2Fr0, s->C.v_0, s->C.v_1);
    mulT(s->C.Tr2Fr0, s->C.omega_0, s->C.omega_1);
}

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
#include "vehicle/susp/Susp_FrcElWheel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Bits of a slot's coordinate flags: the coordinates its kinematics uses.
enum { Use_q0 = 1, Use_q1 = 2, Use_q2 = 4 };

// One instance of a class the suspension holds outside the force-element front ends (the
// suspension controllers).
struct tFrcElFront {
    tModelFunc Calc;   // the kind's Calc, NULL for none
    tModelFunc Delete; // the kind's Delete, NULL for none
    void *handle;      // what the kind's New returned; NULL: no instance
};

// Everything the suspension holds for one wheel slot besides its force elements.
struct tSlot {
    int Flags;                    // Use_q* bits
    tSuspKnC_CfgIF KinCfg;        // configuration of the kinematics instance
    tSuspKnC_IF KinIF;            // its run-time interface
    tSuspKnC_KinCalcFunc KinCalc; // kind operations of the kinematics instance
    tSuspKnC_KinDeleteFunc KinDelete;
    void *Kin; // the kinematics instance, NULL while none
};

struct tSuspState {
    int nWheels; // slots built (the car's wheel count)
    tSlot Slot[CarModel_nSuspMod];
    tSusp_FrcElWheel FrcEl[CarModel_nSuspMod]; // the slots' force-element front ends
    tSusp_FrcSystem FrcSystem;
    tSusp_SpringSystem SpringSystem;
    tSusp_DamperSystem DamperSystem;
    tSusp_BufferSystem BufferSystem;
    tSusp_StabiSystem StabiSystem;
    tFrcElFront SuspControl[5]; // the suspension controller slots
    tSusp_FrcElCfgIF ControlCfg[5];
};

tSuspState susp;

constexpr const char *KinMsgPre = "Suspension KnC";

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

int axleKinCalc(tSuspMod *mod, double *tz, double *dtz_dq0, double *lBuf);

// Every force-element instance of the car deleted (also those of slots beyond the wheel count
// a former build left), the wheels' force-element blocks reset and linked to their front ends.
void frcElResetAll(void)
{
    for (int j = 0; j < CarModel_nSuspMod; j++) car.SuspMod[j].FrcEl.Wheel = &susp.FrcEl[j];
    Susp_FrcSystem_Delete(&susp.FrcSystem);
    Susp_SpringSystem_Delete(&susp.SpringSystem);
    Susp_DamperSystem_Delete(&susp.DamperSystem);
    Susp_BufferSystem_Delete(&susp.BufferSystem);
    Susp_StabiSystem_Delete(&susp.StabiSystem);
    for (int j = 0; j < CarModel_nSuspMod; j++) {
        tSuspMod *m = &car.SuspMod[j];
        Susp_Spring_Delete(m);
        Susp_Damper_Delete(m);
        Susp_Buffer_Delete(m);
        Susp_Stabi_Delete(m);
        Susp_ParasiticEffects_Delete(m);
        Susp_TopMount_Delete(m);
        susp.FrcEl[j].SC = tSusp_StartCondSubst{};
        m->FrcEl = {};
        m->FrcEl.Wheel = &susp.FrcEl[j];
    }
    Susp_CarSystems = {&susp.FrcSystem, &susp.SpringSystem, &susp.DamperSystem,
                       &susp.BufferSystem, &susp.StabiSystem};
    Susp_AxleKin_Calc = axleKinCalc;
}

// Frees every instance and returns the module state and the suspension's members of the
// wheel-suspension records to their reset values.
void resetAll(void)
{
    for (tSlot &s : susp.Slot)
        if (s.Kin != nullptr && s.KinDelete != nullptr) s.KinDelete(s.Kin);
    for (tFrcElFront &c : susp.SuspControl) frcElDelete(&c);
    frcElResetAll();
    for (tSlot &s : susp.Slot) s = tSlot{};
    for (tFrcElFront &c : susp.SuspControl) c = tFrcElFront{};
    for (tSusp_FrcElCfgIF &c : susp.ControlCfg) c = tSusp_FrcElCfgIF{};
    susp.nWheels = 0;

    for (int j = 0; j < CarModel_nSuspMod; j++) {
        tSlot &s = susp.Slot[j];
        s.KinCfg.SuspNo = j;
        s.KinIF.CfgIF = &s.KinCfg;

        // The suspension's part of the record: the carrier in its design position, no load.
        tSuspMod &m = car.SuspMod[j];
        memset(m.Tr2Fr1, 0, sizeof m.Tr2Fr1);
        for (int k = 0; k < 3; k++) m.Tr2Fr1[k][k] = 1.0;
        for (double *v : {m.dCoM_1, m.dCoM_dq0_1, m.dOmega_dq0_1, m.c_1, m.d_1, m.vSteer_1,
                          m.omegaSteer_1, m.aSteer_1, m.alphaSteer_1, m.Frc2C_2, m.Trq2C_2})
            memset(v, 0, 3 * sizeof(double));
        m.Frc_q0 = 0.0;
        m.Rota = 0.0;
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

// The kind text of kinematics model n of the axle with key prefix pre (single: one model) and
// the key it came from; NULL when no key names one.
const char *kinKindKey(tInfo *inf, const char *pre, const char *pass, int n, bool single,
                       std::string *key)
{
    std::string cand[4] = {std::string(pre) + "." + pass + "." + std::to_string(n) + ".Kind",
                           std::string("Susp.") + pass + "." + std::to_string(n) + ".Kind",
                           std::string(pre) + "." + pass + ".Kind",
                           std::string("Susp.") + pass + ".Kind"};
    for (int i = 0; i < (single ? 4 : 2); i++) {
        const char *v = iGetStrOpt(inf, cand[i].c_str(), nullptr);
        if (v != nullptr) {
            *key = cand[i];
            return v;
        }
    }
    return nullptr;
}

// Number of models of the pass: "<pre>.<pass>.N", else "Susp.<pass>.N"; negative: one model.
long kinModelCount(tInfo *inf, const char *pre, const char *pass)
{
    long n = iGetLongOpt(inf, (std::string(pre) + "." + pass + ".N").c_str(), -1);
    if (n < 0) n = iGetLongOpt(inf, (std::string("Susp.") + pass + ".N").c_str(), -1);
    return n;
}

void kinInputs(int j);
int kinRunSlot(int j, double dt);

// Kinematics (and compliance) of axle a: both sides' instances, then the first computation and
// its checks. 0, or -1 after logging.
int axleKnCNew(tInfo *inf, int a)
{
    const int nError0 = Log_nError + GetInfoErrorCount();
    const char *pre = SuspMod_SuspPre(2 * a);
    const std::string msgPre = std::string(KinMsgPre) + " " + pre;

    // Kinematics: exactly one model so far.
    const long nKin = kinModelCount(inf, pre, "Kin");
    if (nKin == 0) {
        LogErrF(EC_Init, "%s: No %s selected", msgPre.c_str(), "kinematics");
        return -1;
    }
    if (nKin > 1) {
        LogErrF(EC_Init,
                "%s: No multiple kinematic models supported. Please contact Vantorix Service "
                "Team.",
                msgPre.c_str());
        return -1;
    }
    std::string selKey;
    const char *value = kinKindKey(inf, pre, "Kin", 0, true, &selKey);
    if (value == nullptr) {
        LogErrF(EC_Init, "%s: No %s selected, model number %d", msgPre.c_str(), "kinematics", 0);
        return -1;
    }
    char kind[128] = "";
    if (sscanf(value, "%127s", kind) == 1) {
        const tModelClassDesc *d = Model_Lookup(ModelClass_SuspKnC_Kin, kind);
        if (d == nullptr || d->New == nullptr) {
            LogErrF(EC_Init, "%s: Unknown %s kind '%s', model number %d", msgPre.c_str(),
                    "kinematics", kind, 0);
            return -1;
        }
        // The kinds read their keys below the selecting key without its "Kind".
        const std::string prefix = selKey.substr(0, selKey.size() - 4);
        for (int j = 2 * a; j <= 2 * a + 1; j++) {
            tSlot &s = susp.Slot[j];
            s.Kin = Model_OpAs<void *(tInfo *, tSuspKnC_CfgIF *, const char *, const char *)>(
                d->New)(inf, &s.KinCfg, selKey.c_str(), prefix.c_str());
            if (s.Kin == nullptr) return -1;
            s.KinCalc = Model_OpAs<int(void *, tSuspKnC_IF *, tSuspKnC_IF *, double)>(d->Calc);
            s.KinDelete = Model_OpAs<void(void *)>(d->Delete);
            if (d->DeclQuants != nullptr) d->DeclQuants(s.Kin);
            s.Flags |= Use_q0;
            if (s.KinCfg.Use_qCompOpp) s.Flags |= Use_q1;
            if (s.KinCfg.Use_qSteer) s.Flags |= Use_q2;
        }
    }

    // Compliance: no kind of it is built yet, so a data set that names one is refused.
    const long nCom = kinModelCount(inf, pre, "Com");
    for (int n = 0; n < (nCom < 0 ? 1 : nCom); n++) {
        const char *c = kinKindKey(inf, pre, "Com", n, nCom < 0, &selKey);
        if (c == nullptr) {
            LogErrF(EC_Init, "%s: No %s selected, model number %d", msgPre.c_str(), "compliance",
                    n);
        } else if (sscanf(c, "%127s", kind) == 1 &&
                   Model_Lookup(ModelClass_SuspKnC_Com, kind) == nullptr) {
            LogErrF(EC_Init, "%s: Unknown %s kind '%s', model number %d", msgPre.c_str(),
                    "compliance", kind, n);
            return -1;
        }
    }
    if (Log_nError + GetInfoErrorCount() != nError0) return -1;

    // The first computation, at rest, and what it must show.
    kinInputs(2 * a);
    kinInputs(2 * a + 1);
    for (int j = 2 * a; j <= 2 * a + 1; j++)
        if (kinRunSlot(j, 0.0) < 0) return -1;
    for (int j = 2 * a; j <= 2 * a + 1; j++) {
        const tSuspKnC_IF &k = susp.Slot[j].KinIF;
        const std::string p = std::string(KinMsgPre) + " " + SuspMod_Str(j);
        if (std::fabs(k.dqComp[SuspKin_tz]) < 1e-8) {
            LogErrF(EC_Init, "%s: No compression kinematics defined, dtz/dq0=%g < %g", p.c_str(),
                    k.dqComp[SuspKin_tz], 1e-8);
            return -1;
        }
        if ((susp.Slot[j].Flags & Use_q2) && std::fabs(k.dqSteer[SuspKin_rz]) < 1e-8) {
            LogErrF(EC_Init, "%s: No steering kinematics defined,drz/dq2=%g < %g", p.c_str(),
                    k.dqSteer[SuspKin_rz], 1e-8);
            return -1;
        }
        if (k.dqComp[SuspKin_lSpring] > 0 || k.dqComp[SuspKin_lDamp] > 0 ||
            k.dqComp[SuspKin_lBuf] > 0) {
            LogErrF(EC_General,
                    "%s %s force element with inverse compression gradient (q0=%.3f, q1=%.3f, "
                    "d/dq0 spring,ddamp,buf: %.3f, %.3f, %.3f)",
                    KinMsgPre, SuspMod_Str(j), car.SuspMod[j].q0, car.SuspMod[j ^ 1].q0,
                    k.dqComp[SuspKin_lSpring], k.dqComp[SuspKin_lDamp], k.dqComp[SuspKin_lBuf]);
            return -1;
        }
    }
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
    const tSlot &s = susp.Slot[j];
    const tSuspKnC_IF &k = s.KinIF;
    const double q1p = (s.Flags & Use_q1) ? car.SuspMod[j ^ 1].q0p : 0.0;
    const double q1pp = (s.Flags & Use_q1) ? car.SuspMod[j ^ 1].q0pp : 0.0;
    const double q2p = (s.Flags & Use_q2) ? m.qSteerp : 0.0;
    const double q2pp = (s.Flags & Use_q2) ? m.qSteerpp : 0.0;

    double rv[3], ra[3], rt[3];
    for (int i = 0; i < 3; i++) {
        m.vSteer_1[i] = k.dqSteer[SuspKin_tx + i] * q2p + k.dqCompOpp[SuspKin_tx + i] * q1p;
        m.aSteer_1[i] = k.dqSteer[SuspKin_tx + i] * q2pp + k.dqCompOpp[SuspKin_tx + i] * q1pp;
        rv[i] = k.dqSteer[SuspKin_rx + i] * q2p + k.dqCompOpp[SuspKin_rx + i] * q1p;
        ra[i] = k.dqSteer[SuspKin_rx + i] * q2pp + k.dqCompOpp[SuspKin_rx + i] * q1pp;
        rt[i] = k.dqComp[SuspKin_rx + i] * m.q0p + rv[i];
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

// Inputs of slot j's kinematics from its record.
void kinInputs(int j)
{
    tSlot &s = susp.Slot[j];
    tSuspKnC_IF &k = s.KinIF;
    k.qComp = car.SuspMod[j].q0;
    k.qSteer = (s.Flags & Use_q2) ? car.SuspMod[j].qSteer : 0.0;
    for (int i = 0; i < SuspKin_n; i++) k.Kin[i] = k.dqComp[i] = k.dqCompOpp[i] = k.dqSteer[i] = 0;
}

// Kinematics of slot j (the inputs of both sides set), the carrier joint and the prescribed
// motion; 0, or negative when the kind failed.
int kinRunSlot(int j, double dt)
{
    tSlot &s = susp.Slot[j];
    int rc = 0;
    if (s.Kin != nullptr && s.KinCalc(s.Kin, &s.KinIF, &susp.Slot[j ^ 1].KinIF, dt) < 0) rc = -1;
    tSuspKinAngles a;
    SuspMod_KinAngles(&s.KinIF, &a);
    SuspMod_Joint_CalcA(&car.SuspMod[j], &s.KinIF, &a);
    prescribedMotion(j, a);
    const double q1p = (s.Flags & Use_q1) ? car.SuspMod[j ^ 1].q0p : 0.0;
    const double q2p = (s.Flags & Use_q2) ? car.SuspMod[j].qSteerp : 0.0;
    // Element lengths and rates, and the carrier's height, for the force elements.
    auto rate = [&](int i) {
        return s.KinIF.dqComp[i] * car.SuspMod[j].q0p + s.KinIF.dqCompOpp[i] * q1p +
               s.KinIF.dqSteer[i] * q2p;
    };
    auto &fe = car.SuspMod[j].FrcEl;
    fe.Spring.l = s.KinIF.Kin[SuspKin_lSpring];
    fe.Spring.v = rate(SuspKin_lSpring);
    for (int e = 0; e < 3; e++) {
        tSuspMod::tFrcElBlock::tSuspModFrcEl *r[3] = {&fe.Damp, &fe.Buffer, &fe.Stabi};
        r[e]->l = s.KinIF.Kin[SuspKin_lDamp + e];
        r[e]->v = rate(SuspKin_lDamp + e);
    }
    fe.tz = s.KinIF.Kin[SuspKin_tz];
    fe.tzv = rate(SuspKin_tz);
    return rc;
}

// The axle of mod computed at its wheels' present compressions, for the force elements'
// position searches: mod's carrier height, its derivative by q0 and the buffer length.
int axleKinCalc(tSuspMod *mod, double *tz, double *dtz_dq0, double *lBuf)
{
    const int j = static_cast<int>(mod - car.SuspMod);
    if (j < 0 || j >= susp.nWheels) return -1;
    const int a = j & ~1;
    kinInputs(a);
    kinInputs(a + 1);
    int rc = 0;
    for (int k = a; k <= a + 1; k++)
        if (kinRunSlot(k, 0.0) < 0) rc = -1;
    const tSuspKnC_IF &k = susp.Slot[j].KinIF;
    *tz = k.Kin[SuspKin_tz];
    *dtz_dq0 = k.dqComp[SuspKin_tz];
    *lBuf = k.Kin[SuspKin_lBuf];
    return rc;
}

// The substitutes of the static equilibrium, from the instance that computes each force.
void fillStartCondSubst(int n)
{
    const bool fsOn = susp.FrcSystem.Bufs.Active;
    const tSusp_FrcSystemCfgIF &fc = susp.FrcSystem.CfgIF;
    for (int j = 0; j < n; j++) {
        tSusp_StartCondSubst &S = susp.FrcEl[j].SC;
        S = tSusp_StartCondSubst{};
        const tSusp_SubstModel *sp =
            fsOn && fc.SpringIncluded ? &fc.SubstSpring[j]
            : susp.SpringSystem.Bufs.Active ? &susp.SpringSystem.CfgIF.SubstModel[j]
                                            : &susp.FrcEl[j].Spring.CfgIF.SubstModel;
        if (sp->Active) {
            S.Spring.Active = 1;
            init_FrcEl_StartCond(&S.Spring.m, &sp->Spring);
        }
        // Dampers, buffers and stabilizers: the force system when it includes them, else the
        // type's system when active, else the wheel's (the axle's) own element.
        const tSusp_SubstModel *dp =
            fsOn && fc.DamperIncluded ? nullptr
            : susp.DamperSystem.Bufs.Active ? &susp.DamperSystem.CfgIF.SubstModel[j]
                                            : &susp.FrcEl[j].Damper.CfgIF.SubstModel;
        if (dp != nullptr && dp->Active) {
            S.Damper.Active = 1;
            init_FrcEl_StartCond(&S.Damper.m, &dp->Spring);
        }
        const tSusp_SubstModel *bPush = &fc.SubstBufferPush[j], *bPull = &fc.SubstBufferPull[j];
        if (!(fsOn && fc.BufferIncluded)) {
            const bool sys = susp.BufferSystem.Bufs.Active;
            const tSusp_BufferCfgIF &bc = susp.FrcEl[j].Buffer.CfgIF;
            bPush = sys ? &susp.BufferSystem.CfgIF.SubstModelPush[j] : &bc.SubstModel.Push;
            bPull = sys ? &susp.BufferSystem.CfgIF.SubstModelPull[j] : &bc.SubstModel.Pull;
        }
        if (bPush->Active) {
            S.Buffer.Active = 1;
            init_FrcEl_StartCond(&S.Buffer.Push, &bPush->Spring);
            init_FrcEl_StartCond(&S.Buffer.Pull, &bPull->Spring);
        }
        if ((j & 1) == 0) {
            const tSusp_SubstModel *st =
                fsOn && fc.StabiIncluded ? &fc.SubstStabi[j / 2]
                : susp.StabiSystem.Bufs.Active ? &susp.StabiSystem.CfgIF.SubstModel[j / 2]
                                               : &susp.FrcEl[j].Stabi.CfgIF.SubstModel;
            if (st->Active) {
                S.Stabi.Active = 1;
                init_FrcEl_StartCond(&S.Stabi.m, &st->Spring);
            }
        }
    }
}

// The test run's own start condition may give a wheel a substitute spring: it stands in for
// the spring's while the start conditions search the equilibrium.
void carStartCondSpring(int j)
{
    const auto &sub = car.StartCond.Wheel[j].Spring;
    if (!sub.on) return;
    tSusp_FrcElMap &m = susp.FrcEl[j].SC.Spring.m;
    m = tSusp_FrcElMap{};
    m.Kind = sub.m.Kind != 0 && sub.m.Map != nullptr ? 1 : 0;
    m.Map = m.Kind != 0 ? sub.m.Map : nullptr; // borrowed, the start condition owns it
    m.Value = sub.m.c;
    m.l0 = sub.m.l0;
    m.Amplify = sub.m.Amplify;
    susp.FrcEl[j].SC.Spring.Active = 1;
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

    // Force system, springs and stabilizers: a type the force system does not take over is
    // computed by its system when that is active, else per wheel (stabilizers per axle).
    tSuspMod *mods = car.SuspMod;
    if (Susp_FrcEl_NewPre_FrcSystem(inf, &susp.FrcSystem, mods, 1, 0, n) < 0) return -2;
    const bool fsOn = susp.FrcSystem.Bufs.Active;
    const tSusp_FrcSystemCfgIF &fc = susp.FrcSystem.CfgIF;
    if (!(fsOn && fc.SpringIncluded)) {
        if (Susp_FrcEl_NewPre_SpringSystem(inf, &susp.SpringSystem, mods, 1, 0, n) < 0) return -2;
        for (int j = 0; j < n && !susp.SpringSystem.Bufs.Active; j++)
            if (SuspMod_FrcEl_NewPre_Spring(inf, &mods[j]) < 0) return -2;
    }
    if (!(fsOn && fc.StabiIncluded)) {
        if (Susp_FrcEl_NewPre_StabiSystem(inf, &susp.StabiSystem, mods, 1, 0, n) < 0) return -2;
        for (int j = 0; j < n && !susp.StabiSystem.Bufs.Active; j++)
            if (SuspMod_FrcEl_NewPre_Stabi(inf, &mods[j]) < 0) return -2;
    }

    // Kinematics of every axle.
    for (int a = 0; a < n / 2; a++)
        if (axleKnCNew(inf, a) < 0) return -4;
    return 0;
}

int Car_Susp_NewPost(tInfo *inf)
{
    const int n = susp.nWheels;
    tSuspMod *mods = car.SuspMod;
    const bool fsOn = susp.FrcSystem.Bufs.Active;
    const tSusp_FrcSystemCfgIF &fc = susp.FrcSystem.CfgIF;
    Susp_FrcEl_NewPost_FrcSystem(inf, &susp.FrcSystem, mods, 1, 0, n);
    if (!(fsOn && fc.ParasiticsIncluded))
        for (int j = 0; j < n; j++)
            if (SuspMod_FrcEl_NewPost_Parasitics(inf, &mods[j]) < 0) return -1;
    if (!(fsOn && fc.BufferIncluded)) {
        if (Susp_FrcEl_NewPost_BufferSystem(inf, &susp.BufferSystem, mods, 1, 0, n) < 0) return -1;
        for (int j = 0; j < n && !susp.BufferSystem.Bufs.Active; j++)
            if (SuspMod_FrcEl_NewPost_Buffer(inf, &mods[j]) < 0) return -1;
    }
    if (!(fsOn && fc.DamperIncluded)) {
        if (Susp_FrcEl_NewPost_DamperSystem(inf, &susp.DamperSystem, mods, 1, 0, n) < 0) return -1;
        for (int j = 0; j < n && !susp.DamperSystem.Bufs.Active; j++)
            if (SuspMod_FrcEl_NewPost_Damper(inf, &mods[j]) < 0) return -1;
    }
    // Top mounts ("Dummy" means none) after the external forces, of which there are none yet.
    for (int j = 0; j < n; j++)
        if (SuspMod_FrcEl_NewPost2nd(inf, &mods[j], nullptr) < 0) return -1;
    fillStartCondSubst(n);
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
    // A force system that computes the springs offers no start-condition parameter.
    if (susp.FrcSystem.Bufs.Active && susp.FrcSystem.CfgIF.SpringIncluded) return;
    if (susp.SpringSystem.Bufs.Active)
        *param = susp.SpringSystem.CfgIF.StartCondParam[slot];
    else if (susp.FrcEl[slot].Spring.Ops.handle != nullptr)
        *param = susp.FrcEl[slot].Spring.CfgIF.StartCondParam;
    if (*param != nullptr) *flag = &car.SuspMod[slot].FrcEl.Spring.SpringStartCond;
}

void Car_Susp_Spring_Get(int slot, double *force, double *length)
{
    const bool built = slot >= 0 && slot < susp.nWheels;
    *force = built ? car.SuspMod[slot].FrcEl.Spring.Frc : 0.0;
    *length = built ? car.SuspMod[slot].FrcEl.Spring.l : 0.0;
}

int Car_Susp_KnC_Calc(double dt)
{
    const int n = susp.nWheels;
    int rc = 0;
    for (int j = 0; j < n; j++) kinInputs(j);
    // Left before right: a kind may finish both sides in the right wheel's call.
    for (int j = 0; j < n; j++)
        if (kinRunSlot(j, dt) < 0) rc = -1;
    return rc;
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
    tSuspMod *mods = car.SuspMod;
    // The substitutes stand in while the start conditions search the equilibrium.
    const int start = car.StartCondSubst != 0;
    const bool fsOn = susp.FrcSystem.Bufs.Active;
    const tSusp_FrcSystemCfgIF &fc = susp.FrcSystem.CfgIF;
    int rc = 0;
    auto acc = [&rc](int r) {
        if (r < 0) rc = -1;
    };
    if (fsOn) acc(Susp_FrcEl_FrcSystem_Calc(&susp.FrcSystem, mods, n, dt, start));
    if (!(fsOn && fc.SpringIncluded)) {
        if (susp.SpringSystem.Bufs.Active)
            acc(Susp_FrcEl_SpringSystem_Calc(&susp.SpringSystem, mods, n, dt));
        else
            for (int j = 0; j < n; j++) acc(SuspMod_FrcEl_Spring_Calc(&mods[j], dt));
    }
    if (!(fsOn && fc.DamperIncluded)) {
        if (susp.DamperSystem.Bufs.Active)
            acc(Susp_FrcEl_DamperSystem_Calc(&susp.DamperSystem, mods, n, dt, start));
        else
            for (int j = 0; j < n; j++) acc(SuspMod_FrcEl_Damper_Calc(&mods[j], dt, start));
    }
    if (!(fsOn && fc.BufferIncluded)) {
        if (susp.BufferSystem.Bufs.Active)
            acc(Susp_FrcEl_BufferSystem_Calc(&susp.BufferSystem, mods, n, dt));
        else
            for (int j = 0; j < n; j++) acc(SuspMod_FrcEl_Buffer_Calc(&mods[j], dt));
    }
    if (!(fsOn && fc.StabiIncluded)) {
        if (susp.StabiSystem.Bufs.Active)
            acc(Susp_FrcEl_StabiSystem_Calc(&susp.StabiSystem, mods, n, dt));
        else
            for (int j = 0; j + 1 < n; j += 2)
                acc(SuspAxle_FrcEl_Stabi_Calc(&mods[j], &mods[j + 1], dt));
    }
    if (!(fsOn && fc.ParasiticsIncluded))
        for (int j = 0; j < n; j++) acc(SuspMod_FrcEl_ParasiticEffects_Calc(&mods[j], dt));

    for (int j = 0; j < n && start; j++) {
        carStartCondSpring(j);
        Susp_FrcEl_SubstModels_Calc(&mods[j]);
    }
    for (int j = 0; j < n; j++) {
        tSuspMod &m = mods[j];
        SuspMod_FrcEl_Totals(&m);
        if (m.FrcEl.TopMnt.Off) continue;
        // The damper's inputs as the instance that computed it saw them.
        double dl, dv, dc;
        if (fsOn && fc.DamperIncluded) {
            dl = susp.FrcSystem.IF.lDamper[j];
            dv = susp.FrcSystem.IF.vDamper[j];
            dc = susp.FrcSystem.IF.CtrlInDamper[j];
        } else if (susp.DamperSystem.Bufs.Active) {
            dl = susp.DamperSystem.IF.length[j];
            dv = susp.DamperSystem.IF.vel[j];
            dc = susp.DamperSystem.IF.CtrlIn[j];
        } else {
            const tSusp_FrcElIF &d = susp.FrcEl[j].Damper.IF;
            dl = d.length;
            dv = d.vel;
            dc = d.CtrlIn;
        }
        acc(SuspMod_FrcEl_DamperTopMount_Calc(&m, dt, start, dl, dv, dc));
    }

    // Generalised force on q0 by virtual work: each element's force times the rate at which
    // its length changes with q0, plus, through the opposite wheel's kinematics, that wheel's
    // element forces times their length change with this wheel's q0.
    auto totals = [](const tSuspMod &m, double F[4]) {
        F[0] = m.FrcEl.Spring.Frc_tot;
        F[1] = m.FrcEl.Damp.Frc_tot;
        F[2] = m.FrcEl.Buffer.Frc_tot;
        F[3] = m.FrcEl.Stabi.Frc_tot;
    };
    for (int j = 0; j < n; j++) {
        const tSlot &s = susp.Slot[j], &o = susp.Slot[j ^ 1];
        double Fs[4], Fo[4];
        totals(mods[j], Fs);
        totals(mods[j ^ 1], Fo);
        double Q = 0.0;
        for (int e = 0; e < 4; e++) {
            Q += SuspMod_GenFrc0(Fs[e], s.KinIF.dqComp[SuspKin_lSpring + e]);
            if (o.Flags & Use_q1) Q += SuspMod_GenFrc0(Fo[e], o.KinIF.dqCompOpp[SuspKin_lSpring + e]);
        }
        mods[j].Frc_q0 = Q;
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
    const bool useQ1 = (s.Flags & Use_q1) != 0, useQ2 = (s.Flags & Use_q2) != 0;
    const double q[3][3] = {{m.q0, m.q0p, m.q0pp},
                            {useQ1 ? o.q0 : 0.0, useQ1 ? o.q0p : 0.0, useQ1 ? o.q0pp : 0.0},
                            {useQ2 ? m.qSteer : 0.0, useQ2 ? m.qSteerp : 0.0,
                             useQ2 ? m.qSteerpp : 0.0}};
    memcpy(out->q, q, sizeof out->q);
    // Derivative of kinematic coordinate i by q0, q1, q2.
    auto dq = [&](int i, double d[3]) {
        d[0] = s.KinIF.dqComp[i];
        d[1] = useQ1 ? s.KinIF.dqCompOpp[i] : 0.0;
        d[2] = useQ2 ? s.KinIF.dqSteer[i] : 0.0;
    };
    for (int i = SuspKin_tx; i <= SuspKin_rz; i++) {
        double d[3];
        dq(i, d);
        out->Kin[i] = s.KinIF.Kin[i];
        out->KinRate[i] = d[0] * q[0][1] + d[1] * q[1][1] + d[2] * q[2][1];
    }
    dq(SuspKin_tz, out->dtz_dq);
    const auto &fe = m.FrcEl;
    const double el[4][4] = {{fe.Spring.Frc, fe.Spring.Frc_tot, fe.Spring.l, fe.Spring.v},
                             {fe.Damp.Frc, fe.Damp.Frc_tot, fe.Damp.l, fe.Damp.v},
                             {fe.Buffer.Frc, fe.Buffer.Frc_tot, fe.Buffer.l, fe.Buffer.v},
                             {fe.Stabi.Frc, fe.Stabi.Frc_tot, fe.Stabi.l, fe.Stabi.v}};
    for (int e = 0; e < 4; e++) {
        tCarSuspFrcElLog &l = out->El[e];
        l.Frc = el[e][0];
        l.Frc_tot = el[e][1];
        l.l = el[e][2];
        l.v = el[e][3];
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

// Motor control unit kind "Basic" (class 4): turns the control's torque and speed targets of
// the ISG and of up to twelve motors into loads within the machines' torque limits (speed
// control before torque control before a given load), and runs field-oriented control with
// d/q current controllers for a permanent-magnet synchronous machine. Main thread at
// creation; the Calc allocates nothing.
#include "vehicle/pt/electric/PT_Electric.h"

#include "core/dict/DataDict.h"
#include "core/num/LM.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

namespace {

constexpr double TwoPi3 = 2.0943951023931953;

struct tMCUPMSM {
    double nPolePairs, Psi_PM, L_d, L_q, Current_max;
};

struct tPTMCUCtrl {
    int CtrlMode; // 0 Mapping, 1 PMSM, 2 Plugin
    double TrqCtrl_p, TrqCtrl_i, TrqCtrl_P, TrqCtrl_I;
    double RotvCtrl_p, RotvCtrl_i, RotvCtrl_P, RotvCtrl_I;
    double CurCtrl_d_p, CurCtrl_d_i, CurCtrl_q_p, CurCtrl_q_i;
    double CurCtrl_d_P, CurCtrl_d_I, CurCtrl_q_P, CurCtrl_q_I;
    double Ratio, rotv_Mot_max, rotv_Gen_max, rotv_eps;
    tLinMap *TrqMotMap, *TrqGenMap; // torque limits over speed (either may be missing)
    double RotvLim[2];  // speed-target limits [generator, motor]: the maximum speeds less 1 rad/s
    double Current_d_ref, Current_q_ref, Load_Volt_d, Load_Volt_q, PhiVolt, MagVolt;
    tMCUPMSM *PMSM;
    bool Foc; // field-oriented control runs (mode PMSM with its parameters)
};

struct tPTMotorCUBasic {
    int nMotor;
    bool BareISG; // the ISG block has no torque curve and no field-oriented control
    tPTMCUCtrl Ctrl[PT_nCompMax + 1]; // the ISG first
};

void basicDelete(void *h)
{
    auto *b = static_cast<tPTMotorCUBasic *>(h);
    if (b == nullptr) return;
    for (tPTMCUCtrl &c : b->Ctrl) delete c.PMSM;
    delete b;
}

// One machine's controller block from its configuration and the keys under Q; the PMSM's
// current limit under curMaxKey. false on failure (logged).
bool readCtrl(tInfo *inf, tPTMCUCtrl &c, const tPTMotorCUMotorCfg &m, const std::string &Q,
              const std::string &P, const std::string &curMaxKey, bool isg)
{
    c.Ratio = m.Ratio;
    c.rotv_Mot_max = m.rotv_Mot_max;
    c.rotv_Gen_max = m.rotv_Gen_max;
    c.TrqMotMap = m.TrqMot_max;
    c.TrqGenMap = m.TrqGen_max;
    c.RotvLim[0] = std::fabs(c.rotv_Gen_max) - 1;
    c.RotvLim[1] = std::fabs(c.rotv_Mot_max) - 1;
    c.TrqCtrl_p = iGetDblOpt(inf, (Q + "TrqCtrl.p").c_str(), 0.002);
    c.TrqCtrl_i = iGetDblOpt(inf, (Q + "TrqCtrl.i").c_str(), 5);
    c.RotvCtrl_p = iGetDblOpt(inf, (Q + "RotvCtrl.p").c_str(), 0.1);
    c.RotvCtrl_i = iGetDblOpt(inf, (Q + "RotvCtrl.i").c_str(), 50);
    c.rotv_eps = GetRotvEpsAtZero(inf);
    c.CtrlMode = m.CtrlMode;
    const std::string modeKey = Q + "CtrlMode";
    if (iEntryExists(inf, modeKey.c_str())) {
        const std::string v = iGetStrOpt(inf, modeKey.c_str(), "");
        if (v == "Mapping")
            c.CtrlMode = 0;
        else if (v == "PMSM")
            c.CtrlMode = 1;
        else if (v == "Plugin")
            c.CtrlMode = 2;
        else {
            iFileError(inf,
                       "IF-Key '%s = %s' is not a valid motor control mode. Valid modes are "
                       "'Mapping', 'PMSM' and 'Plugin'.",
                       modeKey.c_str(), v.c_str());
            return false;
        }
    }
    if (c.CtrlMode != 1) return true;
    const std::string G = isg ? P : Q; // the ISG's current gains sit directly under the unit
    c.CurCtrl_d_p = iGetDbl(inf, (G + "CurCtrl_d.p").c_str());
    c.CurCtrl_d_i = iGetDbl(inf, (G + "CurCtrl_d.i").c_str());
    c.CurCtrl_q_p = iGetDbl(inf, (G + "CurCtrl_q.p").c_str());
    c.CurCtrl_q_i = iGetDbl(inf, (G + "CurCtrl_q.i").c_str());
    c.PMSM = new (std::nothrow) tMCUPMSM{};
    if (c.PMSM == nullptr) return false;
    c.PMSM->nPolePairs = m.nPolePairs;
    c.PMSM->Psi_PM = m.Psi_PM;
    c.PMSM->L_d = m.L_d;
    c.PMSM->L_q = m.L_q;
    c.PMSM->Current_max = iGetDbl(inf, curMaxKey.c_str());
    if (!(c.PMSM->Current_max > 0)) {
        iFileError(inf, "Value under the Info File Key %s must be greater zero.",
                   curMaxKey.c_str());
        return false;
    }
    return true;
}

void *basicNew(tInfo *inf, tPTMotorCUCfgIF *cfg, const char *, const char *)
{
    const char *M = "PowerTrain.MCU Basic";
    auto *b = new (std::nothrow) tPTMotorCUBasic{};
    if (b == nullptr) {
        LogErrF(EC_Init, "%s: Out of memory.", M);
        LogErrF(EC_Init, "%s: Failed initialization.", M);
        return nullptr;
    }
    b->nMotor = std::clamp(cfg->nMotor, 0, static_cast<int>(PT_nCompMax));
    const std::string P = "PowerTrain.MCU.";
    bool ok = readCtrl(inf, b->Ctrl[0], cfg->ISG, P + "MotorISG.", P, "MotorISG.Current_max", true);
    for (int i = 0; ok && i < b->nMotor; i++) {
        const std::string Q = i == 0 ? P + "Motor." : P + "Motor" + std::to_string(i) + ".";
        ok = readCtrl(inf, b->Ctrl[i + 1], cfg->Motor[i], Q, P, Q + "Current_max", false);
    }
    if (!ok) {
        LogErrF(EC_Init, "%s: Failed initialization.", M);
        basicDelete(b);
        return nullptr;
    }
    for (tPTMCUCtrl &c : b->Ctrl) c.Foc = c.CtrlMode == 1 && c.PMSM != nullptr;
    const tPTMCUCtrl &isg = b->Ctrl[0];
    b->BareISG = isg.TrqMotMap == nullptr && isg.TrqGenMap == nullptr && !isg.Foc;
    return b;
}

void warnNoSetpoint(int k)
{
    LogWarnF(EC_Sim, "MCU Basic motor %d: target speed, torque and load are simultaneously set to NOTSET", k);
}

// The field-oriented current control's voltages.
void focVoltages(tPTMCUCtrl &c, const tPTMotorCUIn &in, tPTMotorCUOut &out, double dt)
{
    const tMCUPMSM &p = *c.PMSM;
    c.Current_q_ref = out.Load * p.Current_max;
    c.Current_d_ref = 0;
    const double ed = c.Current_d_ref - in.Current_d, eq = c.Current_q_ref - in.Current_q;
    c.CurCtrl_d_I = std::clamp(c.CurCtrl_d_i * ed * dt + c.CurCtrl_d_I, -100.0, 100.0);
    c.CurCtrl_d_P = c.CurCtrl_d_p * ed;
    c.CurCtrl_q_I = std::clamp(c.CurCtrl_q_i * eq * dt + c.CurCtrl_q_I, -100.0, 100.0);
    c.CurCtrl_q_P = c.CurCtrl_q_p * eq;
    const double om = in.rotv * p.nPolePairs * c.Ratio, th = in.rot * p.nPolePairs * c.Ratio;
    double Vd = c.CurCtrl_d_P + c.CurCtrl_d_I - om * p.L_q * in.Current_q;
    double Vq = c.CurCtrl_q_P + c.CurCtrl_q_I + om * p.L_d * in.Current_d + om * p.Psi_PM;
    c.MagVolt = std::sqrt(Vd * Vd + Vq * Vq);
    c.PhiVolt = -std::atan2(c.Load_Volt_d, c.Load_Volt_q);
    if (c.MagVolt > in.VoltBatt && c.MagVolt > 0) {
        // The inverter cannot set more than the supply voltage: the vector keeps its angle.
        const double s = in.VoltBatt / c.MagVolt;
        Vd *= s;
        Vq *= s;
        c.MagVolt = std::sqrt(Vd * Vd + Vq * Vq);
    }
    c.Load_Volt_d = out.Voltage_d = Vd;
    c.Load_Volt_q = out.Voltage_q = Vq;
    out.Voltage_u = Vd * std::cos(th) - Vq * std::sin(th);
    out.Voltage_v = Vd * std::cos(th - TwoPi3) - Vq * std::sin(th - TwoPi3);
    out.Voltage_w = Vd * std::cos(th + TwoPi3) - Vq * std::sin(th + TwoPi3);
}

// The torque limits at the machine's speed w (shaft side).
void limits(const tPTMCUCtrl &c, double w, tPTMotorCUOut &out)
{
    if (c.TrqMotMap != nullptr) out.TrqMot_max = LMEval(c.TrqMotMap, w) * c.Ratio;
    if (c.TrqGenMap != nullptr) out.TrqGen_max = -LMEval(c.TrqGenMap, w) * c.Ratio;
}

// One block's step: the torque limits at the machine's speed, then the speed, torque or load
// control.
void calcCtrl(tPTMCUCtrl &c, const tPTMotorCUIn &in, tPTMotorCUOut &out, int k, double dt)
{
    const double Trq_trg = in.Trq_trg, rotv_trg = in.rotv_trg, rotv = in.rotv;
    const int motor = GetMotorMode(Trq_trg, rotv, c.rotv_eps);
    const double w = std::fabs(rotv) * c.Ratio;
    limits(c, w, out);
    const double rotvLim = c.RotvLim[motor];
    double load;
    if (rotv_trg != PT_NotSet) {
        const double e = std::clamp(rotv_trg, -rotvLim, rotvLim) - rotv;
        c.RotvCtrl_I = std::clamp(c.RotvCtrl_i * e * dt + c.RotvCtrl_I, -1.0, 1.0);
        c.RotvCtrl_P = c.RotvCtrl_p * e;
        c.TrqCtrl_I = 0;
        load = c.RotvCtrl_P + c.RotvCtrl_I;
    } else if (Trq_trg != PT_NotSet) {
        // The direction's limit, the generator's as a magnitude (its output is negative).
        const double lim = motor ? out.TrqMot_max : std::fabs(out.TrqGen_max);
        const double trqLim = std::fabs(lim);
        const double T = std::clamp(Trq_trg, -trqLim, trqLim);
        const double ff = lim != 0 ? T / lim : 0.0;
        const double e = T - in.Trq;
        c.TrqCtrl_I = std::clamp(c.TrqCtrl_i * e * dt + c.TrqCtrl_I, -1.0, 1.0);
        c.TrqCtrl_P = c.TrqCtrl_p * e;
        c.RotvCtrl_I = 0;
        load = c.TrqCtrl_P + c.TrqCtrl_I + ff;
    } else if (out.Load == PT_NotSet) {
        warnNoSetpoint(k);
        out.Load = 0;
        return;
    } else {
        c.TrqCtrl_I = c.RotvCtrl_I = 0;
        load = out.Load;
    }
    out.Load = std::clamp(load, -1.0, 1.0);
    if (!c.Foc) return;
    focVoltages(c, in, out, dt);
}

int basicCalc(void *h, tPTMotorCUIF *f, double dt)
{
    auto &b = *static_cast<tPTMotorCUBasic *>(h);
    if (f->Ignition == 0) {
        auto off = [](tPTMotorCUOut &o) { o.Load = o.TrqMot_max = o.TrqGen_max = 0; };
        off(f->ISGOut);
        for (int i = 0; i < b.nMotor; i++) off(f->MotorOut[i]);
        return 0;
    }
    // A car without an ISG leaves its block bare and asks it for no target: the step then only
    // clears both integrators and passes the preset load (there are no limits to look up, no
    // voltages to set), which is all that is done here.
    tPTMCUCtrl &isg = b.Ctrl[0];
    const double loadIsg = f->ISGOut.Load;
    if (b.BareISG && f->ISGIn.rotv_trg == PT_NotSet && f->ISGIn.Trq_trg == PT_NotSet && loadIsg != PT_NotSet) {
        isg.TrqCtrl_I = isg.RotvCtrl_I = 0;
        f->ISGOut.Load = std::clamp(loadIsg, -1.0, 1.0);
    } else {
        calcCtrl(isg, f->ISGIn, f->ISGOut, -1, dt);
    }
    for (int i = 0; i < b.nMotor; i++)
        calcCtrl(b.Ctrl[i + 1], f->MotorIn[i], f->MotorOut[i], i, dt);
    return 0;
}

void basicDeclQuants(void *h)
{
    if (h == nullptr) return;
    auto &b = *static_cast<tPTMotorCUBasic *>(h);
    for (int k = -1; k < b.nMotor; k++) {
        tPTMCUCtrl &c = b.Ctrl[k + 1];
        if (c.CtrlMode != 1) continue;
        tDDefault *df = k < 0    ? DDefaultCreate("PT.MCU.ISG.FOC.")
                        : k == 0 ? DDefaultCreate("PT.MCU.Motor.FOC.")
                                 : DDefaultCreate("PT.MCU.Motor%d.FOC.", k);
        DDefDouble4(df, "Current_d_ref", "A", &c.Current_d_ref, DDictPlace_None);
        DDefDouble4(df, "Current_q_ref", "A", &c.Current_q_ref, DDictPlace_None);
        DDefDouble4(df, "Load_Volt_d", "V", &c.Load_Volt_d, DDictPlace_None);
        DDefDouble4(df, "Load_Volt_q", "V", &c.Load_Volt_q, DDictPlace_None);
        DDefDouble4(df, "PhiVolt", "rad", &c.PhiVolt, DDictPlace_None);
        DDefDouble4(df, "MagVolt", "V", &c.MagVolt, DDictPlace_None);
        DDefaultDelete(df);
    }
}

// The FOC quantities point into the instance: before it goes they point at a placeholder.
tPTMotorCUBasic BasicPlaceholder;

void basicDeleteDeclared(void *h)
{
    auto *b = static_cast<tPTMotorCUBasic *>(h);
    if (b == nullptr) return;
    BasicPlaceholder = tPTMotorCUBasic{};
    BasicPlaceholder.nMotor = b->nMotor;
    for (int k = 0; k <= b->nMotor; k++) BasicPlaceholder.Ctrl[k].CtrlMode = b->Ctrl[k].CtrlMode;
    basicDeclQuants(&BasicPlaceholder);
    basicDelete(b);
}

} // namespace

int MotorCU_Basic_ReadsPhase(tModelFunc calc, const void *h, int k)
{
    if (calc != Model_Op(basicCalc) || h == nullptr) return -1;
    if (k < -1 || k >= PT_nCompMax) return 0;
    const tPTMCUCtrl &c = static_cast<const tPTMotorCUBasic *>(h)->Ctrl[k + 1];
    return c.Foc ? 1 : 0;
}

int MotorCU_Register_Basic(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(basicNew);
    d.Calc = Model_Op(basicCalc);
    d.Delete = Model_Op(basicDeleteDeclared);
    d.DeclQuants = basicDeclQuants;
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return pt_RegisterQOR(ModelClass_PTMotorCU, "Basic", &d);
}

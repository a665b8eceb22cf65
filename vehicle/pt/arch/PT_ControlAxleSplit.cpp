// The control of the axle-split hybrid, kind "AxleSplit" of class 13 (also "AxleSplit_Auto_AMT"):
// the engine drives one axle through clutch 0 and an automatic gear box 0, one to three motors
// drive others through automated gear boxes of their own. It splits the demand between engine
// path and motors, runs the engine start, synchronisation and stop with gear box 0's clutches,
// disconnects a motor whose speed runs too high, distributes regenerative braking and manages
// the battery. Main thread at creation; once per cycle without allocation.
#include "vehicle/pt/arch/PT_ControlAxleSplit.h"
#include "vehicle/pt/arch/PT_Hybrid.h"

#include "core/dict/DataDict.h"
#include "core/num/LM.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/pt/arch/PT_Strategy.h"
#include "vehicle/pt/frame/PowerTrain_Internal.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// Marks an output as not commanded. Outputs are set to it to release them, and a clutch ramp that
// finds it starts from a fixed 0 or 1 instead of adding a step to the marker.
constexpr double NS = PT_NotSet;
const char *const CtrlName = "PowerTrain.Control AxleSplit";
enum { nMotorMax = 3 };

// State of one control, allocated by ctrlNew and kept between cycles. It starts value-initialised,
// so pointers not yet filled are null when a failed creation hands it to ctrlFree.
struct tCtrlAxleSplit {
    int nWheels, nMotor, EngPos;
    int MotorPos[nMotorMax];
    int GBKind, ClKind, GBClKind;
    int MotorGBClKind[nMotorMax];
    // Selects which of gear box 0's two clutch outputs opens and closes: 0 uses Clutch, 1 opens
    // both and closes through Clutch, 2 separates through Clutch_dis.
    int GBType;
    // Index 0 belongs to the ISG and index k + 1 to motor k, hence one entry more than in the
    // motor-only arrays below, which are indexed by k directly.
    tSMBoost *Boost[nMotorMax + 1];
    tSMAssist *Assist[nMotorMax + 1];
    tSMLoadShift *LoadShift;
    tSMStartStop *StartStop;
    tSMCoasting *Coasting;
    tSMEngStartStop *EngStartStop;
    tSMRegBrake *RegBrake[nMotorMax];
    tSMRegDrag *RegDrag[nMotorMax];
    tSMElecDrive *ElecDrive[nMotorMax];
    tBattMan *BattMan;
    // Slot 0 holds the ISG's ratios to the wheels and slot k + 1 those of motor k. Each slot keeps
    // the raw ratios first and the effective ones from offset PT_nWheelMax on.
    tWheelRatioTable WheelRatios;
    double i_Eng2M_theo[nMotorMax];
    double MotorRatio_inv[nMotorMax];
    double EngRatio_inv;
    tMotorClutch MotorCl[nMotorMax];
    // Step within SMode_EngSync: 0 matches the engine speed, 1 closes the clutch. It must be back
    // at 0 when the mode is left, or the next engine start would skip the speed matching.
    int SyncPhase;
    // Pwr_add is the filtered power on the high-voltage side that the two motors do not account
    // for; it carries over from cycle to cycle.
    double rotv_idle, ClGrad_close, t_filter_Pwr_add, Pwr_add;
};

// Also the clean-up path of a creation that failed half way, so some of the pointers handed on
// here can still be null.
void ctrlFree(tCtrlAxleSplit *c)
{
    for (int i = 0; i <= nMotorMax; i++) {
        SM_Boost_Delete(c->Boost[i]);
        SM_Assist_Delete(c->Assist[i]);
    }
    for (int i = 0; i < nMotorMax; i++) {
        SM_RegBrake_Delete(c->RegBrake[i]);
        SM_RegDrag_Delete(c->RegDrag[i]);
        SM_ElecDrive_Delete(c->ElecDrive[i]);
    }
    SM_LoadShift_Delete(c->LoadShift);
    SM_StartStop_Delete(c->StartStop);
    SM_Coasting_Delete(c->Coasting);
    SM_EngStartStop_Delete(c->EngStartStop);
    BattMan_Delete(c->BattMan);
    delete c;
}

// Takes the higher of two separate drives, engine with ISG or motors alone, and not their sum. The
// checks come first because the helpers divide by drag, axle ratio and evaluate the torque maps;
// if one is missing, Velocity_max stays at -1.
void velocityMax(const tCtrlAxleSplit &c, tPTControlCfgIF *cfg)
{
    cfg->Velocity_max = -1;
    if (cfg->Engine.TrqFull == nullptr || cfg->Aero_Frcx <= 1e-6 || cfg->DL_iDiff_mean <= 1e-6 ||
        cfg->WheelRadius <= 1e-6 || cfg->ISG.TrqMot_max == nullptr)
        return;
    for (int k = 0; k < c.nMotor; k++)
        if (cfg->Motor[k].TrqMot_max == nullptr) return;
    cfg->Velocity_max = std::max(AxleSplit_VmaxEngine(cfg, &cfg->ISG, 1, 1),
                                 AxleSplit_VmaxMotors(cfg, 0, c.nMotor, 1, c.MotorPos));
}

// Checks the whole configuration before allocating, so the early returns have nothing to release;
// after the allocation every failure goes through fail(). Besides its own state it fills the
// shared ptControl and writes StartEngineWithSST and Velocity_max back to cfg.
void *ctrlNew(tInfo *inf, tPTControlCfgIF *cfg, const char *)
{
    const char *N = CtrlName;
    const int nM = std::clamp(cfg->nMotor, 0, static_cast<int>(nMotorMax));
    const int p0 = cfg->DriveSource[0].Pos, p1 = cfg->DriveSource[1].Pos;
    if (cfg->PTKind != 4 && cfg->PTKind != 9) {
        LogErrF(EC_Init, "%s: supports only AxleSplit powertrain", N);
        return nullptr;
    }
    if (p0 != DSP_Front && p0 != DSP_Rear) {
        LogErrF(EC_Init, "%s: drive source 0 not connected to front or rear differential", N);
        return nullptr;
    }
    if (nM == 1 && (p1 < DSP_Front || p1 > DSP_Front2)) {
        LogErrF(EC_Init, "%s: drive source 1 not connected to front or rear differential", N);
        return nullptr;
    }
    if (nM == 2 && (p1 < DSP_FL || p1 > DSP_FL + 7)) {
        LogErrF(EC_Init, "%s: drive source %d not connected to a wheel", N, 1);
        return nullptr;
    }
    if (cfg->ISG.Level != PTLevel_HV1) {
        LogErrF(EC_Init, "%s: supports only ISG motor on high voltage 1", N);
        return nullptr;
    }
    for (int k = 0; k < nM; k++)
        if (cfg->Motor[k].Level != PTLevel_HV1) {
            LogErrF(EC_Init, "%s: supports only motor %d on high voltage 1", N, k);
            return nullptr;
        }
    for (int k = 0; k < nM; k++)
        if (cfg->Gearbox[k + 1].GBKind != GBKind_AutoWithManual || cfg->Gearbox[k + 1].ClKind != ClKind_Friction) {
            LogErrF(EC_Init, "%s: supports only AMT gearbox for motor %d", N, k);
            return nullptr;
        }
    auto *c = PTControl_NewState<tCtrlAxleSplit>(N);
    if (c == nullptr) return nullptr;
    auto fail = [c]() -> void * {
        ctrlFree(c);
        return nullptr;
    };
    if (GetGBTypeAxleSplit(cfg->Gearbox[0].GBKind, cfg->Gearbox[0].ClKind, &c->GBType) != 0) {
        LogErrF(EC_Init, "%s: supports only an automatic gearbox with converter, dual clutch or friction clutch", N);
        return fail();
    }
    c->nWheels = cfg->nWheels;
    c->nMotor = nM;
    c->EngPos = p0;
    for (int k = 0; k < nM; k++) {
        c->MotorPos[k] = cfg->DriveSource[k + 1].Pos;
        c->MotorGBClKind[k] = cfg->Gearbox[k + 1].ClKind;
    }
    c->GBKind = cfg->Gearbox[0].GBKind;
    c->ClKind = cfg->ClKind;
    c->GBClKind = cfg->Gearbox[0].ClKind;
    c->rotv_idle = cfg->Engine.rotv_idle;
    c->t_filter_Pwr_add = iGetDblOpt(inf, "PowerTrain.Control.t_filter_Pwr_add", 0.2);
    int nFit = iGetIntOpt(inf, "PowerTrain.Control.EngSync.nFit", 50);
    if (nFit <= 0) nFit = 1;
    // Closing rate of the clutch per second. With the default of 50 it is 1000 / 50 = 20, so at dt
    // = 0.001 s the position moves 0.02 per cycle and closes fully in 50 cycles. The check above
    // keeps the divisor positive.
    c->ClGrad_close = 1000.0 / nFit;
    const int sst = iGetIntOpt(inf, "PowerTrain.Control.StartEngineWithSST", 1);
    tPTControlOSMCfgIF &o = ptControl.OSM.CfgIF;
    o.GBKind = c->GBKind;
    o.StartEngineWithSST = sst;
    // PowerAcc stays disabled, and ctrlCalc has no case for it.
    for (int f = 0; f < OSMFunc_n; f++) o.Func_used[f] = f != OSMFunc_None && f != OSMFunc_PowerAcc;
    const char *pre = "PowerTrain.Control.";
    if (PTControlOSM_New(inf) < 0) return fail();
    if (GasInterpret_New(&ptControl.GasInterpret, inf, pre, N, cfg) < 0) return fail();
    bool ok = true;
    // Collects failures instead of returning at once. Each result is stored in c before the check,
    // so fail() can release whatever was created.
    auto need = [&ok](const void *p) { ok = ok && p != nullptr; };
    need(c->Boost[0] = SM_Boost_New(inf, pre, N, cfg, -1, 5));
    need(c->Assist[0] = SM_Assist_New(inf, pre, N, cfg, -1, 5));
    need(c->LoadShift = SM_LoadShift_New(inf, pre, N, cfg, -1));
    need(c->StartStop = SM_StartStop_New(inf, pre, N, cfg, -1));
    need(c->Coasting = SM_Coasting_New(inf, pre, N, cfg, -1));
    need(c->EngStartStop = SM_EngStartStop_New(inf, pre, N, cfg, -1));
    for (int k = 0; k < nM; k++) {
        need(c->Boost[k + 1] = SM_Boost_New(inf, pre, N, cfg, k, 5));
        need(c->Assist[k + 1] = SM_Assist_New(inf, pre, N, cfg, k, 5));
        need(c->RegBrake[k] = SM_RegBrake_New(inf, pre, N, cfg, k));
        need(c->RegDrag[k] = SM_RegDrag_New(inf, pre, N, cfg, k));
        need(c->ElecDrive[k] = SM_ElecDrive_New(inf, pre, N, cfg, k));
    }
    if (!ok) return fail();
    c->BattMan = BattMan_New(inf, cfg, "PowerTrain.Control", -1, 1, 1, 0);
    if (c->BattMan == nullptr) return fail();
    if (Consump_New(&ptControl.Consump, inf, pre, N, cfg, 1, 1) < 0) return fail();
    double cl[nMotorMax][2] = {};
    MotorCl_New(inf, pre, cl, nM);
    for (int k = 0; k < nM; k++) {
        c->MotorCl[k].Grad_open = cl[k][0];
        c->MotorCl[k].Grad_close = cl[k][1];
        // Opening starts 5 % below the lower of the two speed limits, leaving room for the clutch
        // ramp: with 1000 and 900 rad/s the limit is 855. A limit left at 0 switches the
        // observation off for that motor.
        if (k < 2) c->MotorCl[k].rotv_lim = 0.95 * std::min(cfg->Motor[k].rotv_Mot_max, cfg->Motor[k].rotv_Gen_max);
    }
    cfg->StartEngineWithSST = sst;
    velocityMax(*c, cfg);
    return c;
}

void ctrlDelete(void *h)
{
    if (h != nullptr) ctrlFree(static_cast<tCtrlAxleSplit *>(h));
}

// The dictionary entries point into the control's state, so that state has to stay alive as long
// as they are used. The shared ptControl quantities are declared even if the control's own ones
// are not selected.
void ctrlDeclQuants(void *h)
{
    if (h == nullptr) return;
    tCtrlAxleSplit &c = *static_cast<tCtrlAxleSplit *>(h);
    ptControl_DeclQuants();
    if (!SimCore_AddQuantsSelected("PTControl-AxleSplit")) return;
    tDDefault *df = DDefaultCreate("PT.Control.");
    for (int k = 0; k < c.nMotor; k++) {
        char n[32];
        snprintf(n, sizeof n, "i_Eng2M_theo_%d", k);
        DDefDouble4(df, n, "", &c.i_Eng2M_theo[k], DDictPlace_None);
    }
    DDefaultDelete(df);
}

// Limits x symmetrically and accepts L with either sign, which also keeps the lower bound from
// exceeding the upper one: clampL(-150, 100) gives -100.
double clampL(double x, double L)
{
    return std::clamp(x, -std::fabs(L), std::fabs(L));
}

// One driving cycle. The steps build on each other: clutch state and ratios feed the demand split,
// the battery step narrows the torque limits in place for all that follows, and the mode chosen
// last cycle decides whether a new request is formed. The mode left at the end is stored for the
// next cycle.
void drive(tCtrlAxleSplit &c, tPTControlIF *f, double dt)
{
    const int nM = c.nMotor, nW = std::min(c.nWheels, static_cast<int>(PT_nWheelMax));
    // 1. motor decoupling
    ObserveEAxleSpeed(f, nM, 0, 1, c.MotorCl, dt);
    // Looks at the measured positions of gear boxes 1 to nM. One open motor clutch is enough to
    // set D, which then applies to all motors.
    const bool D = Calc_EAxleMotDiscon(f, nM + 1, 1) != 0;
    // 2. ratio table: the raw ratios now; the effective ones are read only while braking
    // regeneratively and are filled then (effective()).
    double *raw = c.WheelRatios.Slot[0];
    for (int w = 0; w < nW; w++) raw[w] = f->ISGIn.i_M2W[w];
    for (int k = 0; k < nM; k++) {
        double *mr = c.WheelRatios.Slot[k + 1];
        for (int w = 0; w < nW; w++) mr[w] = f->MotorIn[k].i_M2W[w];
    }
    bool effFilled = false;
    auto effective = [&]() {
        if (effFilled) return;
        effFilled = true;
        // A clutch that is not a friction clutch counts as 1, so only friction clutches scale the
        // raw ratio. With a raw ratio of 10, one clutch at 0.5 and the other at 1, the effective
        // ratio is 5.
        const double fcl = c.ClKind == ClKind_Friction ? f->ClutchIn[0].i_TrqIn2Out : 1.0;
        const double fgb = c.GBClKind == ClKind_Friction ? f->GearboxIn[0].Clutch.i_TrqIn2Out : 1.0;
        for (int w = 0; w < nW; w++) raw[w + PT_nWheelMax] = raw[w] * fcl * fgb;
        for (int k = 0; k < nM; k++) {
            const double r = c.MotorGBClKind[k] == ClKind_Friction ? f->GearboxIn[k + 1].Clutch.i_TrqIn2Out : 1.0;
            double *mr = c.WheelRatios.Slot[k + 1];
            for (int w = 0; w < nW; w++) mr[w + PT_nWheelMax] = mr[w] * r;
        }
    };
    // 3. ratios engine to wheel and engine to motors
    const double iEW = Calc_i_Eng2W(c.EngPos, c.WheelRatios.Slot[0]);
    // Becomes 0 when no ratio to the wheels exists, for example in neutral, so a wheel demand then
    // gives no engine torque instead of a division by zero.
    c.EngRatio_inv = iEW != 0 ? 1 / iEW : 0;
    int pos[1 + nMotorMax] = {c.EngPos, c.MotorPos[0], c.MotorPos[1], c.MotorPos[2]};
    Calc_iEng2M(nM, pos, &c.WheelRatios.Slot[0][0], iEW, c.MotorRatio_inv, c.i_Eng2M_theo, 0, 1);
    // 4. reverse
    if (f->SelectorCtrl == -1 && nM > 0 && ((c.i_Eng2M_theo[0] < 0) == (f->GearboxIn[1].i < 0)))
        for (int k = 0; k < nM; k++) c.i_Eng2M_theo[k] = -c.i_Eng2M_theo[k];
    // 5. demand
    GasInterpret_Calc(&ptControl.GasInterpret, f);
    const double T = ptControl.GasInterpret.Trq_trg;
    // h is the demand on the engine path at engine level, s[k] the one on motor k at its own
    // shaft.
    double h, s[nMotorMax] = {};
    if (ptControl.GasInterpret.AtWheels) {
        // A wheel demand puts one half on the engine path: 2000 Nm with an engine-to-wheel ratio
        // of 10 gives 0.5 * 2000 * 0.1 = 100 Nm.
        h = 0.5 * T * c.EngRatio_inv;
        for (int k = 0; k < nM; k++) s[k] = 0.5 * T * c.MotorRatio_inv[k];
    } else {
        h = T;
        for (int k = 0; k < nM; k++) s[k] = c.i_Eng2M_theo[k] * T;
    }
    // 6. battery limits
    Calc_BattPwr2MaxTrq(f, -1, 1);
    if (nM == 1) Calc_BattPwr2MaxTrq(f, 0, 1);
    if (nM == 2) {
        // What the supply delivers beyond both motors is the load of the other consumers. The
        // first-order filter moves by dt / (t_filter_Pwr_add + dt) of the gap, about 0.5 % per
        // cycle at 0.2 s and 1 ms, so short peaks hardly shift the torque limits.
        const double p = f->PwrSupplyIn.Pwr_HV1 - f->MotorIn[0].PwrElec - f->MotorIn[1].PwrElec;
        c.Pwr_add += (p - c.Pwr_add) * dt / (c.t_filter_Pwr_add + dt);
        const double P = f->BattHVIn.Pwr_max - 50;
        // Each motor gets half of the remaining power. With P = 20000 W and 1000 W of other load,
        // 9500 W are left per motor for driving and -10500 W for generating, since the other load
        // absorbs part of the generated power.
        const double Pdis = 0.5 * std::max(P - c.Pwr_add, 0.0), Pch = 0.5 * std::min(-P - c.Pwr_add, 0.0);
        for (int k = 0; k < 2; k++) {
            tPTCtrlMotorIn &mi = f->MotorIn[k];
            // The lower bound on the speed avoids a division by zero. Near standstill the power
            // limit becomes very large, so the motor's own torque limit stays in force.
            const double eta = Calc_eta(&mi), w = std::max(std::fabs(mi.rotv), 1e-5);
            // Losses reduce the driving torque and raise the braking torque for the same
            // electrical power: 9500 W at 0.9 and 200 rad/s allow 42.75 Nm, and -10500 W allow
            // -58.3 Nm. TrqGen_max is negative, so max() moves it towards zero.
            mi.TrqMot_max = std::min(mi.TrqMot_max, Pdis * eta / w);
            if (eta > 0) mi.TrqGen_max = std::max(mi.TrqGen_max, Pch / eta / w);
        }
    }
    // 7. request
    int &cur = ptControl.StrategyMode;
    int req;
    // Engine start, synchronisation and stop must run to their end. Meanwhile no new request is
    // formed, and the target that started the sequence remains the mode to enter afterwards.
    const bool sequence = cur >= SMode_EngStart && cur <= SMode_EngStop;
    if (ptControl.StrategyMode_trg_SetManual) {
        if (!sequence) ptControl.StrategyMode_req = ptControl.StrategyMode_trg;
        req = ptControl.StrategyMode_req;
    } else if (sequence) {
        req = ptControl.StrategyMode_req = ptControl.StrategyMode_trg;
    } else {
        // The order is the priority: the first check that agrees wins and the later ones are not
        // called in this cycle. Motor-related checks ask the instance of motor 0 on behalf of all
        // motors, and engine drive remains when none agrees.
        if (SM_StartStop_Check(c.StartStop, f, cur)) req = SMode_StartStop;
        else if (SM_RegBrake_Check(c.RegBrake[0], f, cur, h, D)) req = SMode_RegBrake;
        else if (SM_RegDrag_Check(c.RegDrag[0], f, cur, h, D)) req = SMode_RegDrag;
        else if (SM_Coasting_Check(c.Coasting, f, cur)) req = SMode_Coasting;
        else if (SM_ElecDrive_Check(c.ElecDrive[0], f, cur, s[0], D)) req = SMode_ElecDrive;
        else if (SM_LoadShift_Check(c.LoadShift, f, cur, h, 0)) req = SMode_LoadShift;
        else if (SM_Assist_Check(c.Assist[0], f, cur, h, 0)) req = SMode_Assist;
        else if (SM_Boost_Check(c.Boost[0], f, cur, h, 0)) req = SMode_Boost;
        else req = SMode_EngDrive;
        ptControl.StrategyMode_trg = ptControl.StrategyMode_req = req;
    }
    // 8. arbiter
    int mode = GetNewStrategyMode(cur, req, f, &c.EngStartStop->S, nM, c.Coasting->EngineOn, 0, 0, dt);
    // 9. actions
    tPTCtrlGearboxOut &go = f->GearboxOut[0];
    auto motorsDrive = [&]() {
        for (int k = 0; k < nM; k++) f->MotorOut[k].Trq_trg = D ? 0.0 : clampL(s[k], f->MotorIn[k].TrqMot_max);
    };
    switch (mode) {
    case SMode_RegBrake:
        effective();
        for (int k = 0; k < nM; k++) SM_RegBrake_Calc(c.RegBrake[k], f, &c.WheelRatios, h, s[k], 1, D);
        break;
    case SMode_RegDrag:
        for (int k = 0; k < nM; k++) SM_RegDrag_Calc(c.RegDrag[k], f, s[k], D);
        break;
    case SMode_ElecDrive:
        for (int k = 0; k < nM; k++) SM_ElecDrive_Calc(c.ElecDrive[k], f, s[k], T, D);
        break;
    case SMode_LoadShift:
        // A negative result asks for the engine to be started. The switch has already branched, so
        // the new mode acts from the next cycle on; the same holds for assist, boost and engine
        // drive.
        if (SM_LoadShift_Calc(c.LoadShift, f, h, 1, 0) < 0) mode = SMode_EngStart;
        break;
    case SMode_Assist:
    case SMode_Boost: {
        const bool boost = mode == SMode_Boost;
        // The ISG's instance runs first and decides whether the engine has to start; the motors
        // are handled only if it does not.
        const int rc = boost ? SM_Boost_Calc(c.Boost[0], f, h, 1, 1, 0) : SM_Assist_Calc(c.Assist[0], f, h, 1, 1, 0);
        if (rc < 0) {
            mode = SMode_EngStart;
            break;
        }
        for (int k = 0; k < nM; k++) {
            // Motor k's demand relative to the engine path, such as 40 Nm against 100 Nm giving
            // 0.4.
            const double b = AxleSplit_ShareFactor(s[k], h);
            if (boost)
                SM_Boost_Calc(c.Boost[k + 1], f, h, b, 0, D);
            else
                SM_Assist_Calc(c.Assist[k + 1], f, h, b, 0, D);
        }
        break;
    }
    case SMode_EngDrive:
        if (SM_EngDrive_Calc(f, h) < 0) mode = SMode_EngStart;
        break;
    case SMode_EngStart:
        // Position 1 is open. Gear box 0 is separated while the engine starts, and the motors
        // carry their share of the demand meanwhile.
        if (c.GBType == 0) go.Clutch.Pos = 1;
        if (c.GBType == 1) go.Clutch.Pos = go.Clutch_dis.Pos = 1;
        if (c.GBType == 2) go.Clutch_dis.Pos = 1;
        motorsDrive();
        if (SM_EngStart_Calc(c.EngStartStop, f) == 1) mode = SMode_EngSync;
        break;
    case SMode_EngSync: {
        const double wo = f->GearboxIn[0].Clutch.rotv_out;
        if (c.SyncPhase == 0) {
            f->EngineOut.Trq_trg = NS;
            f->EngineOut.rotv_trg = std::max(wo, c.rotv_idle);
            for (int k = 0; k < nM; k++)
                f->MotorOut[k].Trq_trg = D ? 0.0 : clampL(c.i_Eng2M_theo[k] * h, f->MotorIn[k].TrqMot_max);
            // Matched within 0.5 rad/s. If the output side turns slower than idle, the engine
            // cannot come down to it, so closing starts without a match and the clutch slips. The
            // closing step below then begins in this same cycle.
            if (std::fabs(f->EngineIn.rotv - wo) < 0.5 || wo < c.rotv_idle) c.SyncPhase = 1;
        }
        if (c.SyncPhase == 1) {
            const double step = c.ClGrad_close * dt;
            double meas;
            if (c.GBType <= 1) {
                // Ramps down from the last commanded position, or from fully open if none was set.
                // The end is judged by the measured position here, but by the commanded one for
                // type 2.
                go.Clutch.Pos = std::clamp((go.Clutch.Pos == NS ? 1.0 : go.Clutch.Pos) - step, 0.0, 1.0);
                if (c.GBType == 1) go.Clutch_dis.Pos = NS;
                meas = f->GearboxIn[0].Clutch.Pos;
            } else {
                go.Clutch.Pos = NS;
                go.Clutch_dis.Pos = std::max(0.0, (go.Clutch_dis.Pos == NS ? 1.0 : go.Clutch_dis.Pos) - step);
                meas = go.Clutch_dis.Pos;
            }
            // The motors fill in what the closing clutch does not transmit yet: with h = 100 Nm,
            // 30 Nm at the clutch output and a ratio of 0.5, a motor gets 35 Nm. The fill fades as
            // the clutch takes over.
            const double B = h - f->GearboxIn[0].Clutch.Trq_out;
            for (int k = 0; k < nM; k++)
                f->MotorOut[k].Trq_trg = B > 0 && !D ? clampL(c.i_Eng2M_theo[k] * B, f->MotorIn[k].TrqMot_max) : 0.0;
            if (meas < 1e-9) {
                c.SyncPhase = 0;
                f->EngineOut.rotv_trg = NS;
                // Control changes from speed to torque once the clutch is closed. The inner max()
                // keeps the upper bound from falling below the drag torque, as std::clamp needs
                // ordered bounds.
                f->EngineOut.Trq_trg = std::clamp(h, f->EngineIn.TrqDrag, std::max(f->EngineIn.TrqDrag, f->EngineIn.TrqFull));
                for (int k = 0; k < nM; k++) {
                    f->MotorOut[k].Load = 0;
                    f->MotorOut[k].Trq_trg = NS;
                }
                if (c.GBType <= 1) go.Clutch.Pos = go.Clutch_dis.Pos = NS;
                mode = ptControl.StrategyMode_req;
            }
        }
        break;
    }
    case SMode_EngStop:
        if (c.GBType == 0) go.Clutch.Pos = 1;
        if (c.GBType == 1) go.Clutch.Pos = go.Clutch_dis.Pos = 1;
        if (c.GBType == 2) {
            go.Clutch.Pos = 0;
            go.Clutch_dis.Pos = 1;
        }
        motorsDrive();
        // Once the engine has stopped, the requested mode is stored for the next cycle, whose
        // action runs only then.
        if (SM_EngStop_Calc(c.EngStartStop, f) == 1) mode = ptControl.StrategyMode_req;
        break;
    default: Reset_DriveTorques(f, nM); break;
    }
    // 10.
    Handle_Ext_DrvSrcTrg(&c.BattMan->ExtTrqActive, f, nM, 1);
    // Needed although the braking case fills the table itself: a finished engine stop or
    // synchronisation can change the mode to regenerative braking after the switch was entered. A
    // second call in the same cycle does nothing.
    if (mode == SMode_RegBrake) effective();
    // Passes the table from slot 1 on, so only the motors take part and the ISG's slot is left
    // out.
    Calc_Trq2Brake(f, 0, h, s, c.WheelRatios.Slot[1], nW, nM, mode, 1, c.RegBrake[0] != nullptr ? c.RegBrake[0]->Allowed : 0);
    BattMan_Calc(c.BattMan, f, mode, dt);
    // cur refers to ptControl.StrategyMode, so this stores the mode that the next cycle starts
    // from.
    cur = mode;
    f->StrategyMode = mode;
}

// PTControl_CycleStart has to come first because it steps the machine whose OSMFunc selects the
// branch here. FuncReturn carries the answer back, with 1 telling the machine that the function is
// done; driving leaves it at 0.
int ctrlCalc(void *hd, tPTControlIF *f, double dt)
{
    tCtrlAxleSplit &c = *static_cast<tCtrlAxleSplit *>(hd);
    if (PTControl_CycleStart(f, dt) < 0) return -1;
    tPTControlOSMIF &o = ptControl.OSM.IF;
    tPTCtrlGearboxOut &go = f->GearboxOut[0];
    int result = 0;
    switch (o.OSMFunc) {
    case OSMFunc_Absent:
    case OSMFunc_PowerOff:
    case OSMFunc_PowerOn: result = OperState_NoDrive_Set(o.OSMFunc, f, c.nMotor, c.nMotor + 1); break;
    case OSMFunc_Start:
        // The ISG stays loaded and gear box 0 stays in its start position until the engine reports
        // that it runs. Only that cycle releases the outputs, sets engine drive as the first mode
        // and returns 1.
        f->ISGOut.Load = 1;
        if (c.GBType == 0) go.Clutch.Pos = 1;
        if (c.GBType == 1) go.Clutch.Pos = go.Clutch_dis.Pos = 1;
        if (c.GBType == 2) go.Clutch.Pos = go.Clutch_dis.Pos = NS;
        if (f->EngineIn.Engine_on) {
            ptControl.StrategyMode = SMode_EngDrive;
            f->EngineOut.set_ISC = 1;
            f->EngineOut.Load = f->ISGOut.Load = NS;
            f->EngineOut.Trq_trg = f->ISGOut.Trq_trg = 0;
            f->EngineOut.rotv_trg = f->ISGOut.rotv_trg = NS;
            if (c.GBType <= 1) go.Clutch.Pos = go.Clutch_dis.Pos = NS;
            for (int k = 0; k < c.nMotor; k++) {
                f->MotorOut[k] = {NS, 0, NS};
                f->GearboxOut[k + 1].Clutch.Pos = NS;
            }
            result = 1;
        }
        break;
    case OSMFunc_SkipStart:
        // Nothing has to be waited for, so this function is done after a single cycle.
        f->ISGOut.Load = 0;
        if (c.GBType <= 1) go.Clutch.Pos = 0;
        if (c.GBType == 2) go.Clutch_dis.Pos = NS;
        for (int k = 0; k < c.nMotor; k++) f->GearboxOut[k + 1].Clutch.Pos = NS;
        result = 1;
        break;
    case OSMFunc_Drive: drive(c, f, dt); break;
    default: break;
    }
    o.FuncReturn = result;
    // The driver's gear goes through directly with a manual box, together with the clutch pedal.
    // An automated box takes it only while driving with the selector at 2; otherwise the target is
    // left unset.
    if (c.GBKind == GBKind_Manual) {
        go.GearNoTrg = f->GearNoTrg;
        f->ClutchOut[0].Pos = f->Clutch;
    } else if (c.GBKind == GBKind_AutoWithManual && f->SelectorCtrl == 2 && f->OperationState == OperState_Drive) {
        go.GearNoTrg = f->GearNoTrg;
    } else {
        go.GearNoTrg = PT_NotSetI;
    }
    return result;
}

} // namespace

// Disconnects a motor that turns too fast and reconnects it once its output side is slow enough.
// Each motor steps through its own states: 0 connected, 1 opening, 2 open, 3 matching speed, 4
// closing. The ramps continue from the position output of the previous cycle, so other code must
// not reset it in between.
void ObserveEAxleSpeed(tPTControlIF *f, int n, int first, int gbOffset, tMotorClutch *cl, double dt)
{
    for (int k = first; k < n && k + gbOffset < PT_nCompMax; k++) {
        tMotorClutch &mc = cl[k];
        const int g = k + gbOffset;
        const double w = f->MotorIn[k].rotv, wo = f->GearboxIn[g].Clutch.rotv_out;
        tPTCtrlMotorOut &mo = f->MotorOut[k];
        double &pos = f->GearboxOut[g].Clutch.Pos;
        switch (mc.State) {
        case 0:
            mo.rotv_trg = NS;
            pos = NS;
            if (std::fabs(w) > mc.rotv_lim && mc.rotv_lim > 0) {
                // The ramp starts from the measured position, so the clutch does not jump when
                // opening begins.
                pos = f->GearboxIn[g].Clutch.Pos;
                mc.State = 1;
            }
            break;
        case 1:
            pos = (pos == NS ? 0.0 : pos) + mc.Grad_open * dt;
            if (pos >= 1) {
                pos = 1;
                mc.State = 2;
            }
            break;
        case 2:
            // The separated motor is brought towards standstill until the output side falls below
            // the limit.
            mo.rotv_trg = 0;
            if (std::fabs(wo) < mc.rotv_lim) mc.State = 3;
            break;
        case 3:
            // The motor follows the output speed before the clutch closes; within 0.5 rad/s the
            // speed target is released so that it does not work against the closing clutch.
            mo.rotv_trg = wo;
            if (std::fabs(wo - w) < 0.5) {
                mo.rotv_trg = NS;
                mc.State = 4;
            }
            break;
        case 4:
            pos = (pos == NS ? 1.0 : pos) - mc.Grad_close * dt;
            if (pos <= 0) {
                pos = 0;
                mc.State = 0;
            }
            break;
        }
    }
}

// Reports 1 as soon as any gear box in first .. n - 1 has its clutch measured 1 % or more open, so
// a motor counts as disconnected from the start of opening until closing is nearly finished.
int Calc_EAxleMotDiscon(const tPTControlIF *f, int n, int first)
{
    for (int g = first; g < n && g < PT_nCompMax; g++)
        if (f->GearboxIn[g].Clutch.Pos >= 0.01) return 1;
    return 0;
}

namespace {
// iFGear is read at index nFGears, the highest forward gear. Without a usable ratio the result is
// 1, so callers can divide by it.
double topGear(const tPTControlCfgIF *cfg, int g)
{
    const auto &b = cfg->Gearbox[g];
    const double i = b.nFGears > 0 ? b.iFGear[b.nFGears] : 0;
    return i <= 1e-6 ? 1 : i;
}
} // namespace

// Walks 500 speeds from idle to maximum in top gear and returns the vehicle speed of the first one
// whose power no longer exceeds the drag, or that of the maximum speed if none does. With 500
// rad/s, a 0.3 m wheel, gear 0.8 and axle ratio 3 the speed is 62.5 m/s.
double AxleSplit_VmaxEngine(const tPTControlCfgIF *cfg, const tPTCtrlMotorCfg *m, double f, double r)
{
    const auto &e = cfg->Engine;
    const double a = topGear(cfg, 0);
    double vE = 0;
    for (int i = 0; i < 500; i++) {
        const double w = e.rotv_idle + i * (e.rotv_max - e.rotv_idle) / 499;
        double p = LMEval(e.TrqFull, w) * w;
        const double wm = f * w;
        // The motor turns at f times the engine speed, and r scales that speed again for its
        // torque map. Beyond its maximum speed it adds nothing.
        if (m != nullptr && wm < m->rotv_Mot_max) p += LMEval(m->TrqMot_max, r * wm) * r * wm;
        vE = w * cfg->WheelRadius / a / cfg->DL_iDiff_mean;
        if (p - cfg->Aero_Frcx * vE * vE * vE <= 0) break;
    }
    return vE;
}

// An empty range gives 0, so the engine's result wins in velocityMax. Otherwise the summed power
// sets the speed at which drag uses it up, 80000 W with a factor of 0.4 giving about 58.5 m/s, and
// each motor's maximum speed can lower it.
double AxleSplit_VmaxMotors(const tPTControlCfgIF *cfg, int first, int n, int gbOffset, const int *pos)
{
    if (n <= first) return 0;
    double P = 0;
    for (int k = first; k < n; k++) {
        const double w = cfg->Motor[k].rotv_Mot_max * cfg->Motor[k].Ratio;
        P += LMEval(cfg->Motor[k].TrqMot_max, w) * w;
    }
    double vM = std::cbrt(std::max(P, 0.0) / cfg->Aero_Frcx);
    for (int k = first; k < n; k++) {
        // Only motors at centre or axle positions work through the differential ratio; one at a
        // wheel has no such stage.
        const double d = pos[k] >= DSP_Center && pos[k] <= DSP_Rear ? cfg->DL_iDiff_mean : 1;
        vM = std::min(vM, cfg->Motor[k].rotv_Mot_max * cfg->WheelRadius / topGear(cfg, k + gbOffset) / d);
    }
    return vM;
}

// A zero demand or a quotient that is not finite yields 0, so no invalid factor reaches the assist
// and boost calculations.
double AxleSplit_ShareFactor(double s, double T)
{
    const double b = T != 0 ? s / T : 0.0;
    return std::isfinite(b) ? b : 0.0;
}

// Both names share one descriptor, so a change to these functions affects either kind.
int PTControl_Register_AxleSplit(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(ctrlNew);
    d.Calc = Model_Op(ctrlCalc);
    d.Delete = Model_Op(ctrlDelete);
    d.DeclQuants = ctrlDeclQuants;
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    pt_RegisterQOR(ModelClass_PTControl, "AxleSplit_Auto_AMT", &d);
    return pt_RegisterQOR(ModelClass_PTControl, "AxleSplit", &d);
}

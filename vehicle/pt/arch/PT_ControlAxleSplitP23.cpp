// The controls of a modular axle-split hybrid with a traction motor on the engine's axle,
// kinds "AxleSplit_P2" and "AxleSplit_P3" of class 13. Motor 0 is that motor: in P2 it sits
// between clutch 0 and gear box 0 and turns with the engine while clutch 0 is closed; in P3 it
// drives gear box 0's output through clutch 0, which decouples it. Motors 1 .. n - 1 are
// e-axle motors, motor k behind gear box k on drive source k. The demand is split between the
// engine path and the motors by the shares ElecDrive.Ratio, Reg.Ratio and LoadShift.Ratio (the
// e-axle motors' part; motor 0 gets the rest); the engine's start, synchronisation and stop
// run with clutch 0 (P2) or gear box 0's clutches (P3). Main thread at creation; once per
// cycle without allocation.
#include "vehicle/pt/arch/PT_ControlAxleSplit.h"
#include "vehicle/pt/arch/PT_Hybrid.h"

#include "core/num/LM.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "vehicle/pt/arch/PT_Strategy.h"
#include "vehicle/pt/frame/PowerTrain_Internal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Marks an output that has no target from this control. It is tested with ==, so the value must
// compare equal to itself.
constexpr double NS = PT_NotSet;
constexpr int nSlot = PT_nCompMax;

// State of one control, made by ctrlNew and passed back to ctrlCalc as its handle. The pointers
// own their modules. A failed creation runs ctrlFree on a half-built state, so a pointer not yet
// filled must be NULL.
struct tCtrlP23 {
    bool P3;
    char Name[48];
    int nWheels, nMotor;
    int Pos[nSlot];      // drive source k's position (engine and motor 0 on source 0)
    int GBKindDriver;    // gear-box kind for the driver's gear
    int ClKind, GBClKind;
    int MotorGBClKind[nSlot];
    int GBType;          // gear box 0: 0 friction clutch, 1 dual clutch, 2 converter
    tMotorDecoupling *Decoupling; // P3: clutch 0
    tSMBoost *Boost[nSlot];
    tSMAssist *Assist[nSlot];
    tSMLoadShift *LoadShift[nSlot];
    tSMRegBrake *RegBrake[nSlot];
    tSMRegDrag *RegDrag[nSlot];
    tSMElecDrive *ElecDrive[nSlot];
    tSMStartStop *StartStop;
    tSMCoasting *Coasting;
    tSMEngStartStop *EngStartStop;
    tSMEngSync *EngSync;
    tBattMan *BattMan;
    // Each slot holds two blocks: the plain ratio per wheel from index 0, and the same ratio times
    // the clutch's torque ratio from index PT_nWheelMax.
    tWheelRatioTable Ratios; // slot 0 the engine side, slot k + 1 motor k
    // Factor from a demand at the engine to motor k's share base. It is used when the demand is
    // not given at the wheels, and also as the load-shift factor.
    double i_Eng2M[nSlot];
    // Inverse ratios to the wheels, renewed each drive cycle. 0 stands for "no ratio", so that a
    // demand at the wheels gives a share of 0 and not infinity.
    double MotorRatio_inv[nSlot];
    double EngRatio_inv;
    double ElecDriveRatio, RegRatio, LoadShiftRatio; // the e-axle motors' shares
    double StartLoadGradient;                        // [1/s]
    int RegEngOn_req, RegEngOn;                      // stay 0
    double rotv_idle;
    int BeginEngineOn, StartWithISG;
    // Pwr_add is the filtered high-voltage power that the motors do not account for. It carries
    // over from cycle to cycle.
    double t_filter_Pwr_add, Pwr_add;
    // Filled from motor 1 on. Motor 0 has no entry, as drive starts ObserveEAxleSpeed at motor 1.
    tMotorClutch MotorCl[nSlot];
};

// Serves both the normal delete and a creation that failed midway. It goes over all nSlot entries,
// not just nMotor, so the delete functions also get the pointers that were never filled.
void ctrlFree(tCtrlP23 *c)
{
    for (int k = 0; k < nSlot; k++) {
        SM_Boost_Delete(c->Boost[k]);
        SM_Assist_Delete(c->Assist[k]);
        SM_RegBrake_Delete(c->RegBrake[k]);
        SM_RegDrag_Delete(c->RegDrag[k]);
        SM_ElecDrive_Delete(c->ElecDrive[k]);
        SM_LoadShift_Delete(c->LoadShift[k]);
    }
    SM_StartStop_Delete(c->StartStop);
    SM_Coasting_Delete(c->Coasting);
    SM_EngStartStop_Delete(c->EngStartStop);
    SM_EngSync_Delete(c->EngSync);
    BattMan_Delete(c->BattMan);
    MotorDecoupling_Delete(c->Decoupling);
    delete c;
}

// Motor k's part of a torque t when the e-axle motors share r of it.
double GetTrqWithRatioP23AxleSplit(double t, double r, int k)
{
    // With t = 100 and r = 0.3, motor 0 gets 70 and an e-axle motor 30. At r = 1, the default of
    // the three configured shares, motor 0 gets nothing.
    return k == 0 ? t * (1 - r) : t * r;
}

// Top speed: the faster of the engine path (engine and motor 0 against the air drag through
// gear box 0's top gear; P3's motor 0 turns at that gear's ratio times the engine) and the
// e-axle motors; -1 where a map or a vehicle figure is missing.
void velocityMax(const tCtrlP23 &c, tPTControlCfgIF *cfg)
{
    // Set before the checks, so that each early return leaves -1 as the answer.
    cfg->Velocity_max = -1;
    if (cfg->Engine.TrqFull == nullptr || cfg->Aero_Frcx <= 1e-6 || cfg->DL_iDiff_mean <= 1e-6 ||
        cfg->WheelRadius <= 1e-6 || (!c.P3 && cfg->ISG.TrqMot_max == nullptr))
        return;
    for (int k = 0; k < c.nMotor; k++)
        if (cfg->Motor[k].TrqMot_max == nullptr) return;
    const auto &g0 = cfg->Gearbox[0];
    // Gears count from 1, so index nFGears is the top gear. Without forward gears, or with a ratio
    // near 0, a ratio of 1 stands in.
    const double top = g0.nFGears > 0 && g0.iFGear[g0.nFGears] > 1e-6 ? g0.iFGear[g0.nFGears] : 1;
    const tPTCtrlMotorCfg *m0 = c.nMotor > 0 ? &cfg->Motor[0] : nullptr;
    const double vE = AxleSplit_VmaxEngine(cfg, m0, c.P3 ? top : 1, m0 != nullptr ? m0->Ratio : 1);
    // Starts at motor 1 because motor 0 is already part of the engine path. Without e-axle motors
    // the second figure is 0 and vE stands.
    cfg->Velocity_max = std::max(vE, AxleSplit_VmaxMotors(cfg, 1, c.nMotor, 0, c.Pos));
}

// Checks the configuration first, then makes the state, the shared parts in ptControl, the
// strategy modules and last the plain parameters. It returns NULL on failure. On success it has
// also written StartEngineWithSST and Velocity_max back into cfg.
void *ctrlNew(bool p3, tInfo *inf, tPTControlCfgIF *cfg)
{
    char N[48];
    snprintf(N, sizeof N, "%s %s", "PowerTrain.Control", p3 ? "AxleSplit_P3" : "AxleSplit_P2");
    if (cfg->PTKind != 9) {
        // The two kinds' own messages, as front ends match them.
        LogErrF(EC_Init, p3 ? "%s: supports only modular powertrain coniguration."
                            : "%s: supports only modular powertrain configuration.", N);
        return nullptr;
    }
    const auto &g0 = cfg->Gearbox[0];
    if (g0.GBKind != GBKind_AutoWithManual ||
        (g0.ClKind != ClKind_Friction && g0.ClKind != ClKind_Converter && g0.ClKind != ClKind_DualFriction)) {
        LogErrF(EC_Init, "%s: supports only an automatic gearbox with converter or friction clutch", N);
        return nullptr;
    }
    auto *c = PTControl_NewState<tCtrlP23>(N);
    if (c == nullptr) return nullptr;
    // From here on each failure must leave through fail(), or the modules made so far would leak.
    auto fail = [c]() -> void * {
        ctrlFree(c);
        return nullptr;
    };
    c->P3 = p3;
    snprintf(c->Name, sizeof c->Name, "%s", N);
    GetGBTypeAxleSplit(g0.GBKind, g0.ClKind, &c->GBType);
    // The per-motor arrays have nSlot entries. Later loops run to c->nMotor without a check of
    // their own, so the limit has to be set here.
    const int nM = std::clamp(cfg->nMotor, 0, nSlot);
    c->nWheels = cfg->nWheels;
    c->nMotor = nM;
    for (int k = 0; k < nSlot; k++) c->Pos[k] = cfg->DriveSource[k].Pos;
    for (int k = 1; k < nM; k++) c->MotorGBClKind[k] = cfg->Gearbox[k].ClKind;
    c->GBKindDriver = p3 ? g0.GBKind : GBKind_AutoWithManual;
    c->ClKind = cfg->ClKind;
    c->GBClKind = g0.ClKind;
    c->rotv_idle = cfg->Engine.rotv_idle;
    const char *pre = "PowerTrain.Control.";
    c->t_filter_Pwr_add = iGetDblOpt(inf, "PowerTrain.Control.t_filter_Pwr_add", 0.2);
    const int sst = iGetIntOpt(inf, "PowerTrain.Control.StartEngineWithSST", 1);
    c->BeginEngineOn = iGetIntOpt(inf, "PowerTrain.Control.BeginEngineOn", 1);
    // P3 does not read this key: there the engine always starts by the ISG path.
    c->StartWithISG = p3 ? 1 : iGetIntOpt(inf, "PowerTrain.Control.StartWithISG", 1);

    tPTControlOSMCfgIF &o = ptControl.OSM.CfgIF;
    o.GBKind = g0.GBKind;
    o.StartEngineWithSST = sst;
    // PTControlOSM_New is passed only inf, so the settings are placed in ptControl before it is
    // called.
    for (int f = 0; f < OSMFunc_n; f++) o.Func_used[f] = f != OSMFunc_None;
    if (PTControlOSM_New(inf) < 0) return fail();
    if (GasInterpret_New(&ptControl.GasInterpret, inf, pre, N, cfg) < 0) return fail();

    bool ok = true;
    // Remembers a NULL and lets the remaining constructors run. The single test of ok after them
    // then frees everything at once.
    auto need = [&ok](const void *p) { ok = ok && p != nullptr; };
    for (int k = 0; k < nM; k++) {
        need(c->Boost[k] = SM_Boost_New(inf, pre, N, cfg, k, 5));
        need(c->Assist[k] = SM_Assist_New(inf, pre, N, cfg, k, 5));
        need(c->RegBrake[k] = SM_RegBrake_New(inf, pre, N, cfg, k));
        need(c->RegDrag[k] = SM_RegDrag_New(inf, pre, N, cfg, k));
        need(c->ElecDrive[k] = SM_ElecDrive_New(inf, pre, N, cfg, k));
        need(c->LoadShift[k] = SM_LoadShift_New(inf, pre, N, cfg, k));
    }
    // 0 names motor 0 as the engine's starter, which applies to P2 without the ISG. -1 means that
    // no traction motor starts the engine.
    const int starter = p3 || c->StartWithISG ? -1 : 0;
    need(c->StartStop = SM_StartStop_New(inf, pre, N, cfg, starter));
    need(c->EngStartStop = SM_EngStartStop_New(inf, pre, N, cfg, starter));
    need(c->Coasting = SM_Coasting_New(inf, pre, N, cfg, -1));
    need(c->EngSync = SM_EngSync_New(inf, pre, N, cfg, 0));
    if (!ok) return fail();
    c->BattMan = BattMan_New(inf, cfg, "PowerTrain.Control", 0, 0, 1, 1);
    if (c->BattMan == nullptr) return fail();
    if (Consump_New(&ptControl.Consump, inf, pre, N, cfg, 1, 1) < 0) return fail();
    // Only P3 has this module. Uses of c->Decoupling outside ctrlFree must therefore stay behind a
    // test of P3.
    if (p3 && (c->Decoupling = MotorDecoupling_New(inf, pre, N)) == nullptr) return fail();

    struct {
        const char *key, *msg;
        double *dst;
    } ratios[] = {{"PowerTrain.Control.ElecDrive.Ratio", "%s: ElecDrive ratio must be between 0.0 and 1.0.",
                   &c->ElecDriveRatio},
                  {"PowerTrain.Control.Reg.Ratio", "%s: Regeneration ratio must be between 0.0 and 1.0",
                   &c->RegRatio},
                  {"PowerTrain.Control.LoadShift.Ratio", "%s: Loadshift ratio must be between 0.0 and 1.0",
                   &c->LoadShiftRatio}};
    for (const auto &r : ratios) {
        *r.dst = iGetDblOpt(inf, r.key, 1.0);
        // Written as a negated range test so that a value that is not a number is refused too,
        // since every comparison with it is false.
        if (!(*r.dst >= 0 && *r.dst <= 1)) {
            iValueError(inf, r.key, r.msg, N);
            return fail();
        }
    }
    if (!p3) {
        c->StartLoadGradient = iGetDblOpt(inf, "PowerTrain.Control.StartLoadGradient", 1.0);
        // logged with its key and file, but not counted: the control is made all the same
        if (!(c->StartLoadGradient > 0))
            LogErrF(EC_Init, "%s: StartLoadGradient must be greater than zero., key '%s', file '%s'", N,
                    "PowerTrain.Control.StartLoadGradient", iGetFilename(inf));
    }
    double cl[nSlot][2] = {};
    MotorCl_New(inf, pre, cl, nM);
    // In cl the first column is the opening gradient and the second the closing one. They are
    // copied from motor 1 on.
    for (int k = 1; k < nM; k++) {
        c->MotorCl[k].Grad_open = cl[k][0];
        c->MotorCl[k].Grad_close = cl[k][1];
        // Decoupling is tied to 95 % of the lower of the two top speeds. With 1000 for motoring
        // and 1200 for generating, the limit is 950.
        c->MotorCl[k].rotv_lim = 0.95 * std::min(cfg->Motor[k].rotv_Mot_max, cfg->Motor[k].rotv_Gen_max);
    }
    cfg->StartEngineWithSST = sst;
    // Needs P3, nMotor and Pos in the state, so it has to come after they are filled.
    velocityMax(*c, cfg);
    return c;
}

void *ctrlNewP2(tInfo *inf, tPTControlCfgIF *cfg, const char *)
{
    return ctrlNew(false, inf, cfg);
}
void *ctrlNewP3(tInfo *inf, tPTControlCfgIF *cfg, const char *)
{
    return ctrlNew(true, inf, cfg);
}

void ctrlDelete(void *h)
{
    if (h != nullptr) ctrlFree(static_cast<tCtrlP23 *>(h));
}

void ctrlDeclQuants(void *h)
{
    if (h != nullptr) ptControl_DeclQuants();
}

// Gear box 0's clutches (by its type) and both clutches of the e-axle motors' gear boxes back
// to their transmission control.
void ResetGBClutches(tPTControlIF *f, int type, int nMotor)
{
    tPTCtrlGearboxOut &g = f->GearboxOut[0];
    g.Clutch.Pos = NS;
    // With a single friction clutch (type 0) Clutch_dis is left as it is. The SkipStart case in
    // ctrlCalc clears it itself for that reason.
    if (type != 0) g.Clutch_dis.Pos = NS;
    for (int k = 1; k < nMotor; k++) f->GearboxOut[k].Clutch.Pos = f->GearboxOut[k].Clutch_dis.Pos = NS;
}

// Gear box 0's clutches opened for the engine's start (converter: its lock-up left alone).
void openGB0(tPTControlIF *f, int type)
{
    tPTCtrlGearboxOut &g = f->GearboxOut[0];
    if (type == 0) g.Clutch.Pos = 1;
    if (type == 1) g.Clutch.Pos = g.Clutch_dis.Pos = 1;
    if (type == 2) g.Clutch_dis.Pos = NS;
}

// Share of the battery's power that motor k may take, by the mode of the previous cycle.
double GetPwrWeight(const tCtrlP23 &c, int mode, int k)
{
    // Modes without a share of their own, such as engine start or stop, split the power half and
    // half.
    double r = 0.5;
    if (mode == SMode_RegBrake || mode == SMode_RegDrag) r = c.RegRatio;
    else if (mode == SMode_ElecDrive) r = c.ElecDriveRatio;
    else if (mode == SMode_LoadShift) r = c.LoadShiftRatio;
    else if (mode == SMode_Assist) r = c.Assist[k]->Ratio;
    else if (mode == SMode_Boost) r = c.Boost[k]->Ratio;
    // The e-axle motors divide their share evenly. With r = 0.6 and three motors, motor 0 gets 0.4
    // and motors 1 and 2 get 0.3 each, 1 in total. The division is reached only for k >= 1, so
    // nMotor is at least 2 there.
    return k == 0 ? 1 - r : r / (c.nMotor - 1);
}

double rampTo(double pos, double step)
{
    // Position 0 is closed and 1 fully open, and an unset position counts as closed. A gradient of
    // 5 per second at dt = 0.001 takes NotSet to 0.005. A negative step closes the clutch.
    return std::clamp((pos == NS ? 0.0 : pos) + step, 0.0, 1.0);
}

bool engineModeReq(int req)
{
    // Relies on the order of the SMode values: the modes that need the running engine must lie
    // together from SMode_LoadShift to SMode_EngDrive.
    return req >= SMode_LoadShift && req <= SMode_EngDrive;
}

// What the motors deliver while the engine stops, by the mode asked for next.
void ProvideMotorTorquesDuringEngStop(tCtrlP23 &c, tPTControlIF *f, const double *s, double T)
{
    // Looks at the requested mode because the current one is still SMode_EngStop. For requests
    // other than these three no motor torque is written here.
    const int req = ptControl.StrategyMode_req;
    for (int k = 0; k < c.nMotor; k++) {
        if (req == SMode_RegDrag)
            SM_RegDrag_Calc(c.RegDrag[k], f, GetTrqWithRatioP23AxleSplit(s[k], c.RegRatio, k), 0);
        else if (req == SMode_ElecDrive)
            SM_ElecDrive_Calc(c.ElecDrive[k], f, GetTrqWithRatioP23AxleSplit(s[k], c.ElecDriveRatio, k), T, 0);
        else if (req == SMode_RegBrake)
            SM_RegBrake_Calc(c.RegBrake[k], f, &c.Ratios, T, GetTrqWithRatioP23AxleSplit(s[k], c.RegRatio, k), 1, 0);
    }
}

int ElecDrive_Check(tCtrlP23 &c, int cur, const double *s, int inhibit, const tPTControlIF *f)
{
    // One motor that refuses is enough to rule out electric driving. Without motors the loop would
    // answer 1, which is why request tests the motor count first.
    for (int k = 0; k < c.nMotor; k++)
        if (!SM_ElecDrive_Check(c.ElecDrive[k], f, cur, GetTrqWithRatioP23AxleSplit(s[k], c.ElecDriveRatio, k), inhibit))
            return 0;
    return 1;
}

// Renews everything that turns the demand into shares: the wheel ratios per slot, their inverses
// and the engine-to-motor factors. It must run before drive computes h and s and before a module
// is given c.Ratios.
void ratioTable(tCtrlP23 &c, tPTControlIF *f)
{
    const int nW = std::min(c.nWheels, static_cast<int>(PT_nWheelMax));
    // Only a friction clutch brings its torque ratio in here. For the other kinds the factor is 1,
    // and both blocks of a slot are then equal.
    const double fgb = c.GBClKind == ClKind_Friction ? f->GearboxIn[0].Clutch.i_TrqIn2Out : 1.0;
    const double fcl = c.ClKind == ClKind_Friction ? f->ClutchIn[0].i_TrqIn2Out : 1.0;
    auto fill = [nW](double *blk, const double *raw, double factor) {
        for (int w = 0; w < nW; w++) {
            blk[w] = raw[w];
            blk[PT_nWheelMax + w] = raw[w] * factor;
        }
    };
    if (c.nMotor > 0) {
        // In P2 motor 0 sits on the engine's side of the gear box, so its wheel ratios serve for
        // the engine too. In P3 it sits behind the gear box, and the engine side takes the ISG's
        // ratios.
        fill(c.Ratios.Slot[0], c.P3 ? f->ISGIn.i_M2W : f->MotorIn[0].i_M2W, fgb);
        fill(c.Ratios.Slot[1], f->MotorIn[0].i_M2W, c.P3 ? fcl : fgb);
    } else {
        fill(c.Ratios.Slot[0], f->ISGIn.i_M2W, fgb);
    }
    for (int k = 1; k < c.nMotor; k++) {
        const double r = c.MotorGBClKind[k] == ClKind_Friction ? f->GearboxIn[k].Clutch.i_TrqIn2Out : 1.0;
        fill(c.Ratios.Slot[k + 1], f->MotorIn[k].i_M2W, r);
    }
    const double iEW = Calc_i_Eng2W(c.Pos[0], c.Ratios.Slot[0]);
    // In neutral the ratio can be 0, and 0 is then kept as the inverse. A ratio of 8 gives 0.125.
    c.EngRatio_inv = iEW != 0 ? 1 / iEW : 0;
    if (c.nMotor > 0) {
        const double iM0 = c.P3 ? Calc_i_Eng2W(c.Pos[0], c.Ratios.Slot[1]) : iEW;
        c.MotorRatio_inv[0] = iM0 != 0 ? 1 / iM0 : 0;
        // P3: motor 0 sits behind gear box 0, so the engine's torque reaches it through the
        // gear's ratio (and a converter's torque ratio). A friction clutch's torque ratio is
        // not taken: it is 0 while the clutch is open, which is when the car drives
        // electrically, and motor 0 would get no share of the demand (nor the engine a speed
        // to synchronise to).
        const tPTCtrlGearboxIn &g = f->GearboxIn[0];
        // With gear ratio 3.5, clutch 0 at 1 and a converter ratio of 1.2, the factor is 4.2. With
        // a friction clutch in the gear box it would be 3.5.
        c.i_Eng2M[0] = !c.P3 ? 1.0 : fcl * g.i * (c.GBClKind == ClKind_Converter ? g.Clutch.i_TrqIn2Out : 1.0);
    }
    // The inverse ratios of motors 1 .. n - 1 are set nowhere else in this control, so the e-axle
    // shares in drive depend on this call.
    Calc_iEng2M(c.nMotor, c.Pos, &c.Ratios.Slot[0][0], iEW, c.MotorRatio_inv, c.i_Eng2M, 1, 0);
}

// Narrows the motors' torque limits in MotorIn to what the battery can still give or take. Later
// steps of the cycle read these limits, so it has to run before the mode checks and clampM.
void battLimits(tCtrlP23 &c, tPTControlIF *f, double dt)
{
    if (c.nMotor == 0) return;
    double p = f->PwrSupplyIn.Pwr_HV1;
    for (int k = 0; k < c.nMotor; k++) p -= f->MotorIn[k].PwrElec;
    // First-order filter. With the default 0.2 and dt = 0.001, each cycle closes 1/201 of the gap.
    c.Pwr_add += (p - c.Pwr_add) * dt / (c.t_filter_Pwr_add + dt);
    const double P = f->BattHVIn.Pwr_max - 50;
    // Still the mode of the last cycle, as this cycle's mode is chosen later, from checks that are
    // given the narrowed limits.
    const int mode = ptControl.StrategyMode;
    for (int k = 0; k < c.nMotor; k++) {
        const double wgt = GetPwrWeight(c, mode, k);
        // Charging counts negative. With P = 20000 and Pwr_add = 1000, 19000 is left for driving
        // and -21000 for charging, before the weight. The max and min with 0 keep other consumers
        // from turning a limit's sign.
        const double Pdis = wgt * std::max(P - c.Pwr_add, 0.0), Pch = wgt * std::min(-P - c.Pwr_add, 0.0);
        tPTCtrlMotorIn &mi = f->MotorIn[k];
        // The floor on the speed keeps the divisions below finite at standstill.
        const double eta = Calc_eta(&mi), w = std::max(std::fabs(mi.rotv), 1e-5);
        // Losses lower the shaft torque when motoring: 9500 of electric power at eta = 0.9 and
        // speed 100 allows 85.5. The min can only tighten the motor's own limit.
        mi.TrqMot_max = std::min(mi.TrqMot_max, Pdis * eta / w);
        // When generating, the shaft may take more than reaches the battery, hence the division by
        // eta. TrqGen_max is negative, so max moves it towards 0. With eta at 0 the motor's own
        // limit stays.
        if (eta > 0) mi.TrqGen_max = std::max(mi.TrqGen_max, Pch / eta / w);
    }
}

// Chooses the mode to aim for. In manual mode the preset target is used. Otherwise the checks run
// in order of priority, the first that agrees wins, and SMode_EngDrive is left when none does.
// Apart from electric driving, motor 0's module answers for all motors.
int request(tCtrlP23 &c, tPTControlIF *f, int cur, double h, const double *s, bool D)
{
    // Engine start, synchronisation and stop must be neighbours in the SMode order, with EngStart
    // first and EngStop last.
    const bool sequence = cur >= SMode_EngStart && cur <= SMode_EngStop;
    if (ptControl.StrategyMode_trg_SetManual) {
        if (!sequence) ptControl.StrategyMode_req = ptControl.StrategyMode_trg;
        return ptControl.StrategyMode_req;
    }
    // While the engine starts, synchronises or stops, the target chosen earlier is kept, so that
    // the sequence is not turned round halfway by a new check.
    if (sequence) return ptControl.StrategyMode_req = ptControl.StrategyMode_trg;
    int req = SMode_EngDrive;
    const bool m = c.nMotor > 0;
    if (SM_StartStop_Check(c.StartStop, f, cur)) req = SMode_StartStop;
    else if (m && SM_RegBrake_Check(c.RegBrake[0], f, cur, h, D)) req = SMode_RegBrake;
    else if (m && SM_RegDrag_Check(c.RegDrag[0], f, cur, h, D)) req = SMode_RegDrag;
    else if (SM_Coasting_Check(c.Coasting, f, cur)) req = SMode_Coasting;
    else if (m && ElecDrive_Check(c, cur, s, D, f)) req = SMode_ElecDrive;
    else if (m && SM_LoadShift_Check(c.LoadShift[0], f, cur, h, c.P3 && D)) req = SMode_LoadShift;
    else if (m && SM_Assist_Check(c.Assist[0], f, cur, h, D)) req = SMode_Assist;
    else if (m && SM_Boost_Check(c.Boost[0], f, cur, h, D)) req = SMode_Boost;
    ptControl.StrategyMode_trg = ptControl.StrategyMode_req = req;
    return req;
}

// One cycle of driving: limits and ratios first, then the demand and its shares, the mode, that
// mode's outputs, and last external targets, brake torques and the battery. A case may set mode to
// its successor, which then acts from the next cycle on.
void drive(tCtrlP23 &c, tPTControlIF *f, double dt)
{
    const int nM = c.nMotor;
    // Clears last cycle's torques first, because several modes write only some of the outputs.
    Reset_DriveTorques(f, nM);
    ObserveEAxleSpeed(f, nM, 1, 0, c.MotorCl, dt);
    // D is nonzero when a motor is cut off or being cut off. P2 includes motor 0 by starting at
    // gear box 0, while P3 looks at clutch 0, which decouples that motor.
    const bool D = c.P3 ? (f->ClutchIn[0].Pos > 0.01 || Calc_EAxleMotDiscon(f, nM, 1))
                        : Calc_EAxleMotDiscon(f, nM, 0) != 0;
    ratioTable(c, f);
    if (c.P3) f->ClutchOut[0].Pos = P3MotorDecoupling_Calc(c.Decoupling, f->Velocity, f->ClutchIn[0].Pos, f, 0, dt);
    GasInterpret_Calc(&ptControl.GasInterpret, f);
    battLimits(c, f, dt);
    const double T = ptControl.GasInterpret.Trq_trg;
    double h, s[nSlot] = {};
    if (ptControl.GasInterpret.AtWheels) {
        // A demand at the wheels is brought back to the engine and to each motor by the inverse
        // ratios. Where an inverse is 0, the share is 0.
        h = 0.5 * T * c.EngRatio_inv;
        for (int k = 0; k < nM; k++) s[k] = 0.5 * T * c.MotorRatio_inv[k];
    } else {
        h = T;
        for (int k = 0; k < nM; k++) s[k] = c.i_Eng2M[k] * T;
    }
    // A reference to the shared mode. It keeps the previous mode until the end of drive, and the
    // checks in request compare against that.
    int &cur = ptControl.StrategyMode;
    const int req = request(c, f, cur, h, s, D);
    int mode = GetNewStrategyMode(cur, req, f, &c.EngStartStop->S, nM, c.Coasting->EngineOn_eff, c.RegEngOn_req,
                                  c.RegEngOn, dt);

    auto share = [&](int k, double r) { return GetTrqWithRatioP23AxleSplit(s[k], r, k); };
    auto clampM = [f](int k, double t) {
        const tPTCtrlMotorIn &mi = f->MotorIn[k];
        // std::clamp requires its lower bound not to exceed the upper. The battery limits could
        // cross, so the upper bound is raised to TrqGen_max at least.
        return std::clamp(t, mi.TrqGen_max, std::max(mi.TrqGen_max, mi.TrqMot_max));
    };
    // If the request no longer needs the engine once it runs, the synchronisation is skipped and
    // the engine is stopped again.
    const int nextAfterStart = engineModeReq(ptControl.StrategyMode_req) ? SMode_EngSync : SMode_EngStop;
    const int nextAfterSync = engineModeReq(ptControl.StrategyMode_req) ? ptControl.StrategyMode_req : SMode_EngStop;
    tPTCtrlGearboxOut &go = f->GearboxOut[0];
    tSMEngStartStop &ss = *c.EngStartStop;
    switch (mode) {
    case SMode_RegBrake:
        for (int k = 0; k < nM; k++)
            SM_RegBrake_Calc(c.RegBrake[k], f, &c.Ratios, T, share(k, c.RegRatio), c.P3 ? 0 : 1, 0);
        break;
    case SMode_RegDrag:
        for (int k = 0; k < nM; k++) SM_RegDrag_Calc(c.RegDrag[k], f, share(k, c.RegRatio), 0);
        break;
    case SMode_Coasting:
        if (c.P3) {
            go.Clutch.Pos = go.Clutch_dis.Pos = 1;
        } else {
            f->ClutchOut[0].Pos = 1;
            Reset_DriveTorques(f, nM);
        }
        break;
    case SMode_ElecDrive:
        for (int k = 0; k < nM; k++) SM_ElecDrive_Calc(c.ElecDrive[k], f, share(k, c.ElecDriveRatio), T, 0);
        break;
    case SMode_LoadShift:
        // Passes a factor, not a torque: the module gets T beside it. A negative return switches
        // to the engine's start, and the inner break skips the remaining motors for this cycle.
        for (int k = 0; k < nM; k++)
            if (SM_LoadShift_Calc(c.LoadShift[k], f, T, GetTrqWithRatioP23AxleSplit(c.i_Eng2M[k], c.LoadShiftRatio, k),
                                  D) < 0) {
                mode = SMode_EngStart;
                break;
            }
        break;
    case SMode_Assist:
    case SMode_Boost: {
        const bool boost = mode == SMode_Boost;
        for (int k = 0; k < nM; k++) {
            // The factor of a zero demand is 0, not s / 0.
            const double b = AxleSplit_ShareFactor(s[k], T);
            const int rc = boost ? SM_Boost_Calc(c.Boost[k], f, T, b, k == 0, 0)
                                 : SM_Assist_Calc(c.Assist[k], f, T, b, k == 0, 0);
            if (rc < 0) {
                mode = SMode_EngStart;
                break;
            }
        }
        break;
    }
    case SMode_EngDrive:
        if (SM_EngDrive_Calc(f, T) < 0) mode = SMode_EngStart;
        break;
    case SMode_EngStart:
        if (c.P3 || c.StartWithISG) {
            // While the engine is started by the ISG, the motors carry the demand with the shares
            // of electric driving, held within their limits.
            for (int k = 0; k < nM; k++) f->MotorOut[k].Trq_trg = clampM(k, share(k, c.ElecDriveRatio));
            if (c.P3) {
                if (SM_EngStart_Calc(&ss, f) == 1) mode = nextAfterStart;
            } else if (ss.S.State == 0) {
                // P2 opens clutch 0 first (State 0), so that the engine is free of the driveline
                // before SM_EngStart_Calc runs in State 1.
                f->ClutchOut[0].Pos = rampTo(f->ClutchOut[0].Pos, ss.Clutch_open_grad * dt);
                if (f->ClutchOut[0].Pos >= 1) ss.S.State = 1;
            } else if (SM_EngStart_Calc(&ss, f) == 1) {
                // Back to 0, so that the next start begins with the clutch again.
                ss.S.State = 0;
                mode = nextAfterStart;
            }
        } else {
            // Motor 0 is the starter here and is left out. The e-axle motors get their full s[k],
            // without a share ratio.
            for (int k = 1; k < nM; k++) f->MotorOut[k].Trq_trg = clampM(k, s[k]);
            if (ss.S.State == 0) {
                go.Clutch.Pos = rampTo(go.Clutch.Pos, ss.GBClutch_open_grad * dt);
                // Waits for the measured position, not the target: motor 0 may turn the engine
                // only once the gear box is really open.
                if (f->GearboxIn[0].Clutch.Pos >= 1) ss.S.State = 1;
            } else if (ss.S.State == 1) {
                // An unset clutch 0 counts as open here. rampTo alone would take it for closed,
                // and the closing ramp would be skipped.
                f->ClutchOut[0].Pos = rampTo(f->ClutchOut[0].Pos == NS ? 1.0 : f->ClutchOut[0].Pos,
                                             -ss.Clutch_close_grad * dt);
                if (f->ClutchIn[0].Pos <= 0) ss.S.State = 2;
            } else if (SM_EngStart_Calc(&ss, f) == 1) {
                ss.S.State = 0;
                mode = nextAfterStart;
            }
        }
        break;
    case SMode_EngSync:
        if (!c.P3) {
            if (SM_EngSync_Calc(c.EngSync, f, T, 1, c.StartWithISG ? 1 : 3, dt) == 1) mode = nextAfterSync;
        } else if (c.GBType <= 1 && f->GearboxIn[0].rotv_in < c.rotv_idle) {
            // Gear box 0's input turns below idle: nothing to synchronise the engine to.
            if (engineModeReq(ptControl.StrategyMode_req)) {
                mode = ptControl.StrategyMode_req;
                ResetEngSync(f, c.EngSync, f->EngineIn.Trq);
            } else {
                mode = SMode_EngStop;
            }
        } else if (SM_EngSync_Calc(c.EngSync, f, T, nM > 0 ? c.i_Eng2M[0] : 0, 2, dt) == 1) {
            mode = nextAfterSync;
        }
        break;
    case SMode_EngStop: {
        double opened;
        if (c.P3) {
            auto open = [&](double &trg, double meas) {
                // Starts from the measured position when no target is set, so that a clutch
                // already partly open does not close first.
                trg = std::clamp((trg == NS ? meas : trg) + ss.Clutch_open_grad * dt, 0.0, 1.0);
            };
            open(go.Clutch.Pos, f->GearboxIn[0].Clutch.Pos);
            open(go.Clutch_dis.Pos, f->GearboxIn[0].Clutch_dis.Pos);
            // The clutch that lags decides: 1 and 0.8 give 0.8, and the engine keeps running. With
            // a single friction clutch only Clutch counts.
            opened = std::min(go.Clutch.Pos, go.Clutch_dis.Pos);
            if (c.GBType == 0) opened = go.Clutch.Pos;
        } else {
            opened = f->ClutchOut[0].Pos = rampTo(f->ClutchOut[0].Pos, ss.Clutch_open_grad * dt);
        }
        // The engine is stopped only after the clutch target is fully open, so that its run-down
        // does not pull on the driveline.
        if (opened >= 1) {
            ProvideMotorTorquesDuringEngStop(c, f, s, T);
            // Coasting with a running engine needs the open clutch but no engine stop, so
            // SM_EngStop_Calc is passed over.
            if (c.Coasting->EngineOn && ptControl.StrategyMode_req == SMode_Coasting)
                mode = SMode_Coasting;
            else if (SM_EngStop_Calc(&ss, f) == 1)
                mode = ptControl.StrategyMode_req;
        }
        break;
    }
    default: Reset_DriveTorques(f, nM); break;
    }
    // In P2 a change of EngineOn during coasting takes effect only after that mode has ended. P3
    // takes it over in each drive cycle.
    if (c.P3 || mode != SMode_Coasting) c.Coasting->EngineOn_eff = c.Coasting->EngineOn;
    if (c.RegEngOn_req == f->EngineIn.Engine_on) c.RegEngOn = c.RegEngOn_req;
    // Runs after the switch, so that externally set targets act on the torques the mode has just
    // written.
    Handle_Ext_DrvSrcTrg(&c.BattMan->ExtTrqActive, f, nM, 0);
    // Regenerative braking torques the motors offer, each less what it already drags with.
    Calc_Trq2Brake(f, 0, T, s, c.Ratios.Slot[1], c.nWheels, nM, mode, 1, 1);
    BattMan_Calc(c.BattMan, f, mode, dt);
    // Stored last: the next cycle's battery weights and mode checks work from this value.
    cur = mode;
    f->StrategyMode = mode;
}

// Runs the function the operating-state machine asks for. The result goes back in FuncReturn: 1
// reports that a start or skipped start is done, and 0 leaves it under way. The gear target is set
// for every function, not just while driving.
int ctrlCalc(void *hd, tPTControlIF *f, double dt)
{
    tCtrlP23 &c = *static_cast<tCtrlP23 *>(hd);
    if (PTControl_CycleStart(f, dt) < 0) return -1;
    tPTControlOSMIF &o = ptControl.OSM.IF;
    const int nM = c.nMotor;
    int result = 0;
    switch (o.OSMFunc) {
    case OSMFunc_Absent: result = OperState_Absent_Set(nullptr, f, nM, nM); break;
    case OSMFunc_PowerOff: result = OperState_PowerOff_Set(nullptr, f, nM, nM); break;
    case OSMFunc_PowerAcc: result = OperState_PowerAcc_Set(nullptr, f, nM, nM); break;
    case OSMFunc_PowerOn: result = OperState_PowerOn_Set(nullptr, f, nM, nM); break;
    case OSMFunc_Start:
        if (!c.BeginEngineOn) {
            // Drive off electrically; the strategy starts the engine when it asks for it.
            ptControl.StrategyMode = SMode_ElecDrive;
            Reset_DriveTorques(f, nM);
            ResetGBClutches(f, c.GBType, nM);
            result = 1;
            break;
        }
        if (c.P3 || c.StartWithISG) {
            f->ISGOut.Load = 1;
            openGB0(f, c.GBType);
            if (c.P3) {
                // Phase is set together with the open clutch because drive later hands clutch 0 to
                // P3MotorDecoupling_Calc, which works from this module's state.
                c.Decoupling->Phase = 1;
                f->ClutchOut[0].Pos = 1;
            }
        } else {
            f->ClutchOut[0].Pos = 0;
            // Called once per cycle until the engine runs, so the load builds up as a ramp. With
            // the default gradient of 1.0 it rises from 0 to 1 in about a second.
            f->MotorOut[0].Load = (f->MotorOut[0].Load == NS ? 0.0 : f->MotorOut[0].Load) + c.StartLoadGradient * dt;
        }
        // Once the engine runs, the starting torques are cleared and the gear-box clutches handed
        // back in the same cycle in which the start is reported done.
        if (f->EngineIn.Engine_on) {
            ptControl.StrategyMode = SMode_EngDrive;
            f->EngineOut.set_ISC = 1;
            Reset_DriveTorques(f, nM);
            ResetGBClutches(f, c.GBType, nM);
            result = 1;
        }
        break;
    case OSMFunc_SkipStart:
        if (c.GBType <= 1) f->GearboxOut[0].Clutch.Pos = f->GearboxOut[0].Clutch_dis.Pos = NS;
        Reset_DriveTorques(f, nM);
        ResetGBClutches(f, c.GBType, nM);
        result = 1;
        break;
    case OSMFunc_Drive: drive(c, f, dt); break;
    default: break;
    }
    o.FuncReturn = result;
    SetGearNoTrg(c.GBKindDriver, f->SelectorCtrl, f->OperationState, f->GearNoTrg, &f->GearboxOut[0].GearNoTrg);
    return result;
}

// Both kinds share every operation except New. The kind is settled there once, in the P3 flag, and
// ctrlCalc branches on that flag.
int registerKind(const char *kind, void *(*fnew)(tInfo *, tPTControlCfgIF *, const char *))
{
    tModelClassDesc d{};
    d.New = Model_Op(fnew);
    d.Calc = Model_Op(ctrlCalc);
    d.Delete = Model_Op(ctrlDelete);
    d.DeclQuants = ctrlDeclQuants;
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return pt_RegisterQOR(ModelClass_PTControl, kind, &d);
}

} // namespace

int PTControl_Register_AxleSplit_P2(void)
{
    return registerKind("AxleSplit_P2", ctrlNewP2);
}

int PTControl_Register_AxleSplit_P3(void)
{
    return registerKind("AxleSplit_P3", ctrlNewP3);
}

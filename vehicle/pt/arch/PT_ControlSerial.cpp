// The control of the serial hybrid, kind "Serial" of class 13 (also "Serial_Auto_AMT"): the
// engine and the ISG form a generator set on a shaft of their own, only the traction motors
// drive. It splits the drive demand over the motors by axle, works out the electric power they
// need, holds the generator set on its operating line (a speed target for the ISG, a torque
// target for the engine), starts and stops the engine by its own transitions, limits the motors
// to what battery and generator supply, regenerates and charges the battery through the
// generator set. Main thread at creation; once per cycle without allocation.
#include "vehicle/pt/arch/PT_Hybrid.h"

#include "core/dict/DataDict.h"
#include "core/num/LM.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "vehicle/pt/electric/PT_Electric.h"
#include "vehicle/pt/arch/PT_Strategy.h"
#include "vehicle/pt/frame/PowerTrain_Internal.h"

#include <algorithm>
#include <cmath>
#include <new>

// Scans the speed range in steps of 0.05 rad/s and keeps the point of highest power, the lowest
// such speed if several are equal. With a flat 100 Nm curve from 100 to 200 rad/s it finds about
// 20000 W near 200 rad/s, and Slope becomes (20000 - 10000) / 100 = 100 W per rad/s. The map is
// kept by pointer, so it has to outlive the line.
void GenSetLine_Init(tGenSetLine *l, const tLinMap *map, double rotv_min, double rotv_top)
{
    l->Map = map;
    l->rotv_min = rotv_min;
    // Starts far below any real power, so that a curve with negative power still yields a maximum
    // and an empty scan can be told apart afterwards.
    l->Pwr_max = -1e99;
    l->rotv_Pmax = 0;
    for (double w = rotv_min; w < rotv_top; w += 0.05) {
        const double p = LMEval(map, w) * w;
        if (p > l->Pwr_max) {
            l->Pwr_max = p;
            l->rotv_Pmax = w;
        }
    }
    if (l->Pwr_max < -1e98) { // an empty range: the line is its lowest point
        l->rotv_Pmax = rotv_min;
        l->Pwr_max = LMEval(map, rotv_min) * rotv_min;
    }
    const double den = l->rotv_Pmax - rotv_min;
    // Mean power gained per rad/s between the lowest point and the point of highest power. Zero
    // marks a line without width and is replaced by the next statement.
    l->Slope = den > 1e-6 ? (l->Pwr_max - LMEval(map, rotv_min) * rotv_min) / den : 0;
    // The negated comparison also catches NaN. The substitute is at least 1, so GenSetLine_Target
    // can divide by Slope without a check of its own.
    if (!(l->Slope > 1e-6)) l->Slope = std::max(1.0, std::fabs(l->Pwr_max));
}

// Finds the speed at which the line delivers the power P, starting from the filtered speed wf. One
// step along the mean slope gives a guess, then a walk upwards corrects it. With the flat 100 Nm
// line (Slope 100), P = 15000 and wf = 120, the gap of 3000 W gives 30, scaled to 27, so the walk
// starts at 147 and ends near 150 rad/s.
double GenSetLine_Target(const tGenSetLine *l, double P, double wf)
{
    double u = (P - LMEval(l->Map, wf) * wf) / l->Slope;
    // Both factors put the guess below the straight-line estimate, because the walk that follows
    // can correct upwards but not downwards. From wf = 150 with P = 12000 the step is -30,
    // stretched to -33, which starts the walk at 117 instead of 120.
    u = wf + (u > 0 ? 0.9 : 1.1) * u;
    double t = u < l->rotv_min ? l->rotv_min : std::min(u, l->rotv_Pmax);
    // Ends at rotv_Pmax when P is more than the line can deliver, so the number of steps is
    // bounded by the line's width divided by 0.1.
    while (LMEval(l->Map, t) * t < P) {
        if (t >= l->rotv_Pmax) {
            t = l->rotv_Pmax;
            break;
        }
        t += 0.1;
    }
    // The last step of 0.1 may pass rotv_Pmax and meet P there, hence the second cap.
    return std::min(t, l->rotv_Pmax);
}

namespace {

constexpr double NS = PT_NotSet;
const char *const CtrlName = "PowerTrain.Control Serial";

// State of one control, reached through the handle that ctrlNew returns. The entries by motor are
// set up to nMotor, while ctrlFree walks all PT_nCompMax of them, so the unused pointers must stay
// as PTControl_NewState left them.
struct tCtrlSerial {
    int nWheels, nMotor, AxleMask;
    int DrvSrcPos[PT_nCompMax];
    int GBKind;
    int GBClKind[PT_nCompMax];
    tSMBoost *Boost;
    tSMLoadShift *LoadShift;
    tSMEngStartStop *EngStartStop;
    tSMRegBrake *RegBrake[PT_nCompMax];
    tSMRegDrag *RegDrag[PT_nCompMax];
    tSMElecDrive *ElecDrive[PT_nCompMax];
    tBattMan *BattMan;
    tWheelRatioTable WheelRatios;
    // Share of the drive demand by motor, rewritten by Calc_i_GI2M in every drive cycle.
    double TrqSplit[PT_nCompMax];
    tGenSetLine Line;
    // Kept from cycle to cycle: it is the starting point of the next search on the line as well as
    // the speed handed to the ISG.
    double rotv_trg_filt;
    // Pwr_add is the filtered power on high voltage 1 that does not belong to the traction motors;
    // the two t_filter values are the time constants of the filters in drive().
    double t_filter_rotv_opt, t_filter_Pwr_add, Pwr_add;
};

// Serves both the normal deletion and a creation that stopped halfway, which is why it walks the
// full arrays and not just the motors in use.
void ctrlFree(tCtrlSerial *c)
{
    SM_Boost_Delete(c->Boost);
    SM_LoadShift_Delete(c->LoadShift);
    SM_EngStartStop_Delete(c->EngStartStop);
    BattMan_Delete(c->BattMan);
    for (int k = 0; k < PT_nCompMax; k++) {
        SM_RegBrake_Delete(c->RegBrake[k]);
        SM_RegDrag_Delete(c->RegDrag[k]);
        SM_ElecDrive_Delete(c->ElecDrive[k]);
    }
    delete c;
}

// Checks the configuration before anything is allocated, then builds the operating line and the
// strategy modules. It returns the state, or nullptr after a failure, in which case whatever had
// been created is released again. The early returns need no clean-up because no state exists yet.
void *ctrlNew(tInfo *inf, tPTControlCfgIF *cfg, const char *)
{
    const char *N = CtrlName;
    // 6 is the kind number with which HEV_Serial starts its creation in ptHyb_Begin.
    if (cfg->PTKind != 6 && cfg->PTKind != 9) {
        LogErrF(EC_Init, "%s: supports only serial powertrain", N);
        return nullptr;
    }
    if (cfg->ISG.Level != PTLevel_HV1) {
        LogErrF(EC_Init, "%s: supports only ISG motor on high voltage 1", N);
        return nullptr;
    }
    const int nM = std::clamp(cfg->nMotor, 0, static_cast<int>(PT_nCompMax));
    for (int k = 0; k < nM; k++) {
        if (cfg->Motor[k].Level != PTLevel_HV1) {
            LogErrF(EC_Init, "%s: supports only motor %d on high voltage 1", N, k);
            return nullptr;
        }
        const auto &g = cfg->Gearbox[k];
        if (!(g.GBKind == GBKind_NoGearbox || (g.GBKind == GBKind_AutoWithManual && g.ClKind == ClKind_Friction))) {
            LogErrF(EC_Init, "%s: supports only AMT gearbox or no gearbox for motor %d", N, k);
            return nullptr;
        }
    }
    auto *c = PTControl_NewState<tCtrlSerial>(N);
    if (c == nullptr) return nullptr;
    c->nWheels = cfg->nWheels;
    c->nMotor = nM;
    for (int k = 0; k < nM; k++) {
        c->DrvSrcPos[k] = cfg->DriveSource[k].Pos;
        c->GBClKind[k] = cfg->Gearbox[k].ClKind;
    }
    c->GBKind = cfg->Gearbox[0].GBKind;
    if (Check_EMotorConfiguration(nM, &c->AxleMask, c->DrvSrcPos, N) < 0) {
        // A plain delete is enough here, since no strategy module has been created so far. From
        // the next statement on, failures have to go through fail().
        delete c;
        return nullptr;
    }
    auto fail = [c]() -> void * {
        ctrlFree(c);
        return nullptr;
    };
    const auto &e = cfg->Engine;
    // The inner max keeps the upper bound from falling below the lower one, for which std::clamp
    // has no defined result.
    auto limited = [&e](double w) { return std::clamp(w, e.rotv_idle, std::max(e.rotv_idle, e.rotv_max)); };
    // The range defaults to the speed of best consumption up to the maximum speed. If the given
    // minimum is not below the given maximum, the scan in GenSetLine_Init is empty and the line
    // shrinks to its lowest point.
    const double wMin = limited(pt_GetNum(inf, "PowerTrain.Control.Engine.rotv_min", e.rotv_opt));
    const double wTop = limited(pt_GetNum(inf, "PowerTrain.Control.Engine.rotv_max", e.rotv_max));
    const tLinMap *map = e.TrqOpt;
    if (map == nullptr) {
        LogWarnF(EC_Init, "%s: map for engine torque with optimal fuel consumption not available; full load map is used instead",
                 N);
        map = e.TrqFull;
    }
    if (cfg->ISG.rotv_Gen_max < e.rotv_max)
        LogWarnF(EC_Init,
                 "%s: maximum possible generator speed of starter generator is less than engine maximum speed (%4.2f < %4.2f rpm)",
                 N, cfg->ISG.rotv_Gen_max * PT_Rad2Rpm, e.rotv_max * PT_Rad2Rpm);
    if (map == nullptr) {
        LogErrF(EC_Init, "%s: the engine has no torque curve for the generator set's operating line", N);
        return fail();
    }
    GenSetLine_Init(&c->Line, map, wMin, wTop);
    if (cfg->ISG.TrqGen_max != nullptr) {
        double B = 0;
        // Highest generator power over its speed range, by magnitude so that the sign of the
        // torque curve does not matter. It serves the warning alone; the operating line is not cut
        // down to it.
        for (double w = 0; w < cfg->ISG.rotv_Gen_max; w += 0.05) B = std::max(B, std::fabs(LMEval(cfg->ISG.TrqGen_max, w) * w));
        if (c->Line.Pwr_max > B)
            LogWarnF(EC_Init, "%s: maximum possible generator power is less than  maximum engine optimal power (%4.2f < %4.2f kW)",
                     N, B / 1000, c->Line.Pwr_max / 1000);
    }
    c->t_filter_rotv_opt = pt_GetNum(inf, "PowerTrain.Control.t_filter_rotv_opt", 0.1);
    c->t_filter_Pwr_add = pt_GetNum(inf, "PowerTrain.Control.t_filter_Pwr_add", 0.2);
    const int sst = iGetIntOpt(inf, "PowerTrain.Control.StartEngineWithSST", 1);
    tPTControlOSMCfgIF &o = ptControl.OSM.CfgIF;
    // Filled in before PTControlOSM_New is called, since that call hands over nothing but inf.
    o.GBKind = c->GBKind;
    o.StartEngineWithSST = sst;
    // These are the same functions that ctrlCalc's switch handles; flagging a further one here
    // calls for a case there.
    for (int f = 0; f < OSMFunc_n; f++)
        o.Func_used[f] = f == OSMFunc_Absent || f == OSMFunc_PowerOff || f == OSMFunc_PowerOn ||
                         f == OSMFunc_Start || f == OSMFunc_Drive;
    const char *pre = "PowerTrain.Control.";
    if (PTControlOSM_New(inf) < 0) return fail();
    if (GasInterpret_New(&ptControl.GasInterpret, inf, pre, N, cfg) < 0) return fail();
    c->EngStartStop = SM_EngStartStop_New(inf, pre, N, cfg, -1);
    c->Boost = SM_Boost_New(inf, pre, N, cfg, -1, -1);
    c->LoadShift = SM_LoadShift_New(inf, pre, N, cfg, -1);
    if (!c->EngStartStop || !c->Boost || !c->LoadShift) return fail();
    for (int k = 0; k < nM; k++) {
        c->RegBrake[k] = SM_RegBrake_New(inf, pre, N, cfg, k);
        c->RegDrag[k] = SM_RegDrag_New(inf, pre, N, cfg, k);
        c->ElecDrive[k] = SM_ElecDrive_New(inf, pre, N, cfg, k);
        if (!c->RegBrake[k] || !c->RegDrag[k] || !c->ElecDrive[k]) return fail();
        // No real torque factor comes near 1e99, so these two limits are out of play for the
        // serial drive.
        c->ElecDrive[k]->TrqFac_lim_in = c->ElecDrive[k]->TrqFac_lim_out = 1e99;
    }
    c->BattMan = BattMan_New(inf, cfg, "PowerTrain.Control", -1, 1, 1, 1);
    if (c->BattMan == nullptr) return fail();
    if (Consump_New(&ptControl.Consump, inf, pre, N, cfg, 1, 1) < 0) return fail();
    cfg->StartEngineWithSST = sst;
    Calc_ElecVelocity_max(cfg, nM, c->DrvSrcPos);
    TrqRatio_Get(inf);
    return c;
}

void ctrlDelete(void *h)
{
    if (h != nullptr) ctrlFree(static_cast<tCtrlSerial *>(h));
}

void ctrlDeclQuants(void *h)
{
    if (h == nullptr) return;
    const auto &c = *static_cast<const tCtrlSerial *>(h);
    ptControl_DeclQuants();
    tDDefault *df = DDefaultCreate("PT.Control.");
    TrqRatio_DeclQuants(df, c.AxleMask);
    DDefaultDelete(df);
}

// One cycle of the Drive state. Order matters: the power need sets the speed target, the battery
// limits are written into the motor inputs before the mode checks read them, the mode is settled
// before the torques are shared out, and external targets come last so that they win.
void drive(tCtrlSerial &c, tPTControlIF *f, double dt)
{
    const int nM = c.nMotor, nW = std::min(c.nWheels, static_cast<int>(PT_nWheelMax));
    for (int k = 0; k < nM; k++) {
        // A slot holds two rows of PT_nWheelMax ratios, first without and then with the motor's
        // clutch. With a motor-to-wheel ratio of 8 and a clutch ratio of 0 the rows read 8 and 0.
        double *raw = c.WheelRatios.Slot[k + 1], *eff = raw + PT_nWheelMax;
        const double r = c.GBClKind[k] == ClKind_Friction ? f->GearboxIn[k].Clutch.i_TrqIn2Out : 1.0;
        for (int w = 0; w < nW; w++) {
            raw[w] = f->MotorIn[k].i_M2W[w];
            eff[w] = raw[w] * r;
        }
    }
    GasInterpret_Calc(&ptControl.GasInterpret, f);
    double T = ptControl.GasInterpret.Trq_trg;
    Calc_i_GI2M(nM, c.AxleMask, c.DrvSrcPos, c.TrqSplit);
    const double *s = c.TrqSplit;
    // 3. the electric power the motors need and the generator set's mechanical power
    double PW = 0, M = 0, E = 0, sw = 0;
    for (int k = 0; k < nM; k++) {
        const tPTCtrlMotorIn &mi = f->MotorIn[k];
        PW += s[k] * T * mi.rotv;
        M += mi.Trq * mi.rotv;
        E += mi.PwrElec;
        sw += s[k] * mi.rotv;
    }
    // Efficiency of all motors together from the measured powers: mechanical over electric when
    // driving, electric over mechanical when braking, so 9000 W out of 10000 W gives 0.9 in both
    // directions. Near standstill or with opposite signs the quotient means nothing and 1 is used.
    const double etaM = M > 0.001 && E > 0.001 ? M / E : M < -0.001 && E < -0.001 ? E / M : 1;
    // A braking demand has negative power and asks nothing of the generator set. A demand of 18000
    // W at 0.9 needs 20000 W electric, and with a generator efficiency of 0.8 that is 25000 W at
    // the engine's shaft.
    const double Pel = std::max(0.0, PW / etaM);
    const double etaG = Calc_eta(&f->ISGIn);
    const double PG = etaG > 0 ? Pel / etaG : Pel;
    // 4. the speed target on the operating line, filtered
    double &wf = c.rotv_trg_filt;
    const double target = GenSetLine_Target(&c.Line, PG, wf);
    // First-order filter: with dt = 0.001 and a time constant of 0.1 the target closes about 1 %
    // of the gap per cycle.
    wf += dt / (c.t_filter_rotv_opt + dt) * (target - wf);
    // 5. the motors' battery limits
    double other = f->PwrSupplyIn.Pwr_HV1;
    // What remains is the power of everything else on this voltage level, the generator included;
    // it is negative while the generator delivers more than the others draw.
    for (int k = 0; k < nM; k++) other -= f->MotorIn[k].PwrElec;
    c.Pwr_add += dt / (c.t_filter_Pwr_add + dt) * (other - c.Pwr_add);
    const double Pm = f->BattHVIn.Pwr_max - 50;
    // The other power shifts both limits. With Pm = 50000 and Pwr_add = -20000 the motors may draw
    // 70000 W but return only 30000 W, as the generator already uses part of the charging limit.
    const double Pdis = std::max(0.0, Pm - c.Pwr_add), Pchg = std::min(0.0, -Pm - c.Pwr_add);
    for (int k = 0; k < nM; k++) {
        tPTCtrlMotorIn &mi = f->MotorIn[k];
        // The floor on the speed avoids a division by zero; at standstill the power limit becomes
        // huge and the motor's own torque limit stays in force.
        const double eta = Calc_eta(&mi), w = std::max(1e-5, std::fabs(mi.rotv));
        // Overwrites the input record, so the strategy modules and the clamp on external targets
        // further down work with the reduced limit. A share of 0.5 of 70000 W at efficiency 0.9
        // and 100 rad/s allows 315 Nm.
        mi.TrqMot_max = std::min(mi.TrqMot_max, s[k] * Pdis * eta / w);
        // Generator torque is negative, so max picks the weaker limit. Losses help here, hence the
        // division: 0.5 * -30000 / 0.9 / 100 is about -167 Nm.
        if (eta > 0) mi.TrqGen_max = std::max(mi.TrqGen_max, s[k] * Pchg / eta / w);
    }
    // 6., 7. engine torque need and target mode
    const double mE = wf > 1e-3 ? PG / wf : 0;
    int &cur = ptControl.StrategyMode;
    int &trg = ptControl.StrategyMode_trg;
    if (!ptControl.StrategyMode_trg_SetManual) {
        // The order of the checks is the priority of the modes. The three electric modes are
        // judged by motor 0's modules with the whole demand T, the engine modes by the engine
        // torque mE.
        if (SM_RegBrake_Check(c.RegBrake[0], f, cur, T, 0))
            trg = SMode_RegBrake;
        else if (SM_RegDrag_Check(c.RegDrag[0], f, cur, T, 0))
            trg = SMode_RegDrag;
        else if (SM_ElecDrive_Check(c.ElecDrive[0], f, cur, T, 0))
            trg = SMode_ElecDrive;
        else if (SM_LoadShift_Check(c.LoadShift, f, cur, mE, 0))
            trg = SMode_LoadShift;
        else if (SM_Boost_Check(c.Boost, f, cur, 99999, 0)) {
            const double lim = f->EngineIn.TrqOpt + (cur == SMode_Boost ? c.Boost->Trq_lim_out : c.Boost->Trq_lim_in);
            if (mE >= lim) trg = SMode_Boost;
        } else
            trg = SMode_EngDrive;
    }
    if (!(ptControl.StrategyMode_trg_SetManual && cur > SMode_EngDrive)) ptControl.StrategyMode_req = trg;
    // 8. transitions
    auto electric = [](int m) { return m == SMode_RegBrake || m == SMode_RegDrag || m == SMode_ElecDrive; };
    auto engine = [](int m) { return m == SMode_LoadShift || m == SMode_Boost || m == SMode_EngDrive; };
    if (electric(cur) && electric(trg)) {
        cur = trg;
        // A change within a group drops a start or stop observation already under way, so a
        // short-lived wish for the other group does not add up over time.
        SM_EngStartStop_Reset(c.EngStartStop);
    } else if (electric(cur) && engine(trg)) {
        // The mode stays electric until the observation agrees to the start; the same holds for
        // the stop below.
        if (SM_EngStart_Observe(c.EngStartStop, dt)) {
            Reset_DriveTorques(f, nM);
            cur = SMode_EngStart;
        }
    } else if (engine(cur) && electric(trg)) {
        if (SM_EngStop_Observe(c.EngStartStop, dt)) {
            Reset_DriveTorques(f, nM);
            cur = SMode_EngStop;
        }
    } else if (engine(cur) && engine(trg)) {
        cur = trg;
        SM_EngStartStop_Reset(c.EngStartStop);
    }
    // 9. in EngDrive the motors draw no more than the generator set delivers
    if (cur == SMode_EngDrive) {
        // Generator set power after both efficiencies, turned into demand torque by the
        // split-weighted motor speed. With 200 Nm at 150 rad/s and 0.9 for each efficiency, 24300
        // W remain, which at 100 rad/s is 243 Nm.
        const double L = etaM * std::min(f->EngineIn.TrqFull, std::fabs(f->ISGIn.TrqGen_max)) * wf * etaG /
                         std::max(std::fabs(sw), 0.01);
        T = std::min(T, L);
        // Written back so that later readers of the gas interpretation see the limited demand as
        // well.
        ptControl.GasInterpret.Trq_trg = T;
    }
    // 10. motor demands
    double Tk[PT_nCompMax];
    int z[PT_nCompMax];
    for (int k = 0; k < nM; k++) {
        Tk[k] = s[k] * T;
        // In reverse the motor itself must turn backwards unless the gear box has a reverse ratio
        // engaged, so the sign flips without a gear box or with a positive ratio.
        if (f->SelectorCtrl == -1 && (f->CfgIF->Gearbox[k].GBKind == GBKind_NoGearbox || f->GearboxIn[k].i > 0))
            Tk[k] = -Tk[k];
        z[k] = f->GearboxIn[k].Clutch.Pos >= 0.01;
    }
    auto motorsDrive = [&]() {
        for (int k = 0; k < nM; k++) SM_ElecDrive_Calc(c.ElecDrive[k], f, Tk[k], T, z[k]);
    };
    // 11. mode actions
    switch (cur) {
    case SMode_RegBrake:
        for (int k = 0; k < nM; k++) SM_RegBrake_Calc(c.RegBrake[k], f, &c.WheelRatios, T, Tk[k], 1, z[k]);
        // The target already asks for an engine mode while the start is still being observed, so
        // the motors get the drive demand at once. The comparison relies on the numbering of the
        // modes.
        if (trg > SMode_ElecDrive) motorsDrive();
        break;
    case SMode_RegDrag:
        for (int k = 0; k < nM; k++) SM_RegDrag_Calc(c.RegDrag[k], f, Tk[k], z[k]);
        if (trg > SMode_ElecDrive) motorsDrive();
        break;
    case SMode_LoadShift:
    case SMode_Boost:
    case SMode_EngDrive: {
        const double x = cur == SMode_LoadShift ? f->EngineIn.TrqOpt : std::max(mE, 0.0);
        // A negative result sends the mode back to the engine start and leaves the ISG without a
        // speed target from here.
        if (SM_EngDrive_Calc(f, x) < 0) {
            cur = SMode_EngStart;
        } else {
            f->ISGOut.rotv_trg = wf;
            // The torque target is cleared so that the speed target alone governs the ISG.
            f->ISGOut.Trq_trg = NS;
        }
        motorsDrive();
        break;
    }
    case SMode_EngStart:
        // The new mode takes effect in the next cycle; the motors go on driving meanwhile.
        if (SM_EngStart_Calc(c.EngStartStop, f)) cur = SMode_EngDrive;
        motorsDrive();
        break;
    case SMode_EngStop:
        if (SM_EngStop_Calc(c.EngStartStop, f)) cur = SMode_ElecDrive;
        motorsDrive();
        break;
    default: motorsDrive(); break;
    }
    // 12. external drive-source targets
    for (int k = 0; k < nM; k++) {
        double t = f->DriveSrcIn[k].Trq_trg;
        // The driver-side target has precedence over the gear box's request. Whichever is set
        // replaces the mode's torque, held within the battery-reduced limit: 300 Nm with a limit
        // of 200 becomes 200.
        if (t == NS) t = f->GearboxIn[k].Trq_DriveSrc_trg;
        if (t != NS) {
            const double lim = std::fabs(f->MotorIn[k].TrqMot_max);
            f->MotorOut[k].Trq_trg = std::clamp(t, -lim, lim);
        }
    }
    Calc_Trq2Brake(f, 0, T, Tk, c.WheelRatios.Slot[1], nW, nM, cur, 1, c.RegBrake[0]->Allowed);
    BattMan_Calc(c.BattMan, f, cur, dt);
    f->StrategyMode = cur;
}

// Dispatches on the operation state. The result goes back to the state machine through FuncReturn,
// and the target gear is set in all states once the cycle start has succeeded.
int ctrlCalc(void *h, tPTControlIF *f, double dt)
{
    tCtrlSerial &c = *static_cast<tCtrlSerial *>(h);
    if (PTControl_CycleStart(f, dt) < 0) return -1;
    tPTControlOSMIF &o = ptControl.OSM.IF;
    int result = 0;
    switch (o.OSMFunc) {
    case OSMFunc_Absent:
    case OSMFunc_PowerOff:
    case OSMFunc_PowerOn: result = OperState_NoDrive_Set(o.OSMFunc, f, c.nMotor, c.nMotor); break;
    case OSMFunc_Start:
        f->EngineOut.Load = f->ISGOut.Load = NS;
        f->EngineOut.Trq_trg = f->ISGOut.Trq_trg = 0;
        f->EngineOut.rotv_trg = f->ISGOut.rotv_trg = NS;
        for (int k = 0; k < c.nMotor; k++) {
            f->MotorOut[k] = {NS, 0, NS};
            f->GearboxOut[k].Clutch.Pos = f->GearboxOut[k].Clutch_dis.Pos = NS;
        }
        ptControl.StrategyMode = SMode_ElecDrive;
        // Reports the start as done within the same cycle: the drive begins electrically, and
        // drive() starts the engine later if the demand calls for it.
        result = 1;
        break;
    case OSMFunc_Drive: drive(c, f, dt); break;
    default: break;
    }
    o.FuncReturn = result;
    SetGearNoTrg(c.GBKind, f->SelectorCtrl, f->OperationState, f->GearNoTrg, &f->GearboxOut[0].GearNoTrg);
    return result;
}

} // namespace

// Registers one descriptor under both kind names, so the two behave alike.
int PTControl_Register_Serial(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(ctrlNew);
    d.Calc = Model_Op(ctrlCalc);
    d.Delete = Model_Op(ctrlDelete);
    d.DeclQuants = ctrlDeclQuants;
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    pt_RegisterQOR(ModelClass_PTControl, "Serial_Auto_AMT", &d);
    return pt_RegisterQOR(ModelClass_PTControl, "Serial", &d);
}

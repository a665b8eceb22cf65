// The power-split hybrid: kind "HEV_PowerSplit" of class 11 (engine on the planet carrier, the
// ISG on the sun, motor 0 on the ring that drives drive source 0; the planetary gear integrated
// in every sub-step) and its control, kind "PowerSplit" of class 13 (the engine on an operating
// line, its speed set through the ISG, the motor filling the drive demand, regeneration and
// the battery's load-point shift). Main thread at creation; the cycle allocates nothing.
#include "vehicle/pt/arch/PT_Hybrid.h"

#include "core/dict/DataDict.h"
#include "core/num/LM.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "vehicle/pt/driveline/DL_Generic.h"
#include "vehicle/pt/electric/PT_Electric.h"
#include "vehicle/pt/arch/PT_Strategy.h"
#include "vehicle/pt/frame/PowerTrain_Internal.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// The pieces of the planetary gear's step, which the power split's sub-step takes as it needs
// them: the factor once, the loss only where it is booked.
double planetFactor(double eta, double etaInv, double ws, double wcOld)
{
    // The loss factor depends on whether the sun turns faster or slower than the carrier: etaInv
    // above +0.1, eta below -0.1, a straight blend between. The blend keeps the torque split from
    // jumping when the two speeds cross. With eta 0.95 and etaInv 1.0526, d = 0 gives 1.0013, the
    // midpoint.
    const double d = ws - wcOld;
    return d >= 0.1 ? etaInv : d <= -0.1 ? eta : eta + (d + 0.1) * (etaInv - eta) / 0.2;
}

// Kinematics alone: ring and sun speeds fix the carrier's speed. R = 2.6, wr = 100 and ws = 50
// give 310 / 3.6 = 86.1.
double carrierSpeed(double R, double wr, double ws)
{
    return (R * wr + ws) / (R + 1);
}

// The loss with the factor f and q = 1 / (1 + f R).
double planetLoss(double R, double f, double q, double wc, double wr, double ws, double Tc)
{
    // Carrier power less the power that leaves at ring and sun. With f = 1 the bracket is zero,
    // because the weighted mean of wr and ws is then wc itself.
    return (wc - (f * R * wr + ws) * q) * Tc;
}

} // namespace

// A stateless step on the same three helpers as the sub-step. The caller passes the carrier speed
// of the step before, since the factor must be known before the torques are split. Sun and ring
// torque add up to Tc: for R = 2.6, f = 1 and Tc = 100 they are 27.8 and 72.2.
tPlanetStep PlanetGear_Step(double R, double eta, double etaInv, double wr, double ws, double wcOld, double Tc)
{
    tPlanetStep s{};
    s.f = planetFactor(eta, etaInv, ws, wcOld);
    s.wc = carrierSpeed(R, wr, ws);
    const double q = 1 / (1 + s.f * R);
    s.TrqSun = Tc * q;
    s.TrqRing = s.f * R * Tc * q;
    s.PwrLoss = planetLoss(R, s.f, q, s.wc, wr, ws, Tc);
    return s;
}

namespace {

// Shared state of the power train kinds. psNew fills it, and the sub-step keeps the gear's
// rota_ring and TrqInert_cage in it from one call to the next, so there is one power split at a
// time.
tPTGeneric &P = MyPTGeneric;

void declQuants()
{
    DDefInt(nullptr, "PT.OSRate", "", &P.DynOSRate.OSRate, DDictPlace_None);
}

// Declared ahead because psNew picks one of the two instances before the body appears.
template <bool Support> void psSubStep(double h);

// Builds the kind in a fixed order: gear parameters, supply and driveline, engine, ISG, motor,
// then the control, which needs the configuration of everything before it. A failing part ends in
// fail(), which deletes what exists and returns null.
void *psNew(tInfo *inf, tPowerTrainCfgIF *cfg, const char *)
{
    const int err0 = ptHyb_Begin(cfg, 5);
    P.CalcSupp2Bdy_Trq = iGetIntOpt(inf, "PowerTrain.CalcSupp2Bdy_Trq", 1);
    auto &g = P.PlanetGear;
    // The sign of the ratio and of the three inertias is dropped, so a negative entry acts as its
    // magnitude.
    g.Ratio = std::fabs(iGetDblOpt(inf, "PowerTrain.PlanetGear.Ratio", 2.6));
    const double eta = iGetDblOpt(inf, "PowerTrain.PlanetGear.Eta", 1);
    // The lower bound keeps the reciprocal finite, and the upper one keeps the gear from creating
    // power. Eta = 0.95 gives Eta_inv = 1.0526.
    g.Eta = std::clamp(eta, 0.001, 1.0);
    g.Eta_inv = 1 / g.Eta;
    g.I_ring = std::fabs(iGetDblOpt(inf, "PowerTrain.PlanetGear.I_ring", 0.01));
    g.I_sun = std::fabs(iGetDblOpt(inf, "PowerTrain.PlanetGear.I_sun", 0.002));
    g.I_cage = std::fabs(iGetDblOpt(inf, "PowerTrain.PlanetGear.I_cage", 0.005));
    P.nMotor = 1;
    powerTrain.nClutchRec = -1;
    // This kind has no clutch to lose power in. PowerTrain.Clutch[0] is still in use, but as the
    // carrier's shaft.
    for (double &c : PowerDelta.PT.Clutch) c = 0;
    auto fail = []() -> void * {
        ptHyb_DeleteAll();
        return nullptr;
    };
    if (ptHyb_SupplyAndDriveLine(inf, cfg) != 0) return fail();
    cfg->GBKind = cfg->nFGears = cfg->nBGears = 0;
    if (ptHyb_Engine(inf, cfg, true) != 0 || ptHyb_ISG(inf, cfg, nullptr) != 0 || ptHyb_Motor(inf, cfg, 0) != 0)
        return fail();
    // To be set before ptHyb_Controls: ctrlNew refuses a planet gear count other than 1 and takes
    // its own R from this ratio.
    powerTrain.Control.CfgIF.nPlanetGear = 1;
    powerTrain.Control.CfgIF.PlanetGear.Ratio = g.Ratio;
    if (ptHyb_Controls(inf, cfg, true) != 0) return fail();
    // The choice about the support torque is made once here, so the sub-step carries no test for
    // it.
    ptHyb_PlanSettle(P.CalcSupp2Bdy_Trq != 0 ? psSubStep<true> : psSubStep<false>);
    return ptHyb_End(err0, declQuants);
}

void psDeclQuants(void *h)
{
    // A power train that was not created declares nothing.
    if (h == nullptr) return;
    declQuants();
    EngineCU_DeclQuants(-1);
    Engine_DeclQuants(-1);
    DriveLine_DeclQuants();
    BattTempCtrl_DeclQuants();
}

// The engine with its control, the motor control, the ISG on the sun and motor 0 on the ring
// after their inverters; then the planetary gear, the driveline (no links: the gear sets its
// input), the ring's acceleration, the battery control and the supply; the carrier's inertia
// reaction on the engine's mounting where the kind books it.
template <bool Support> void psSubStep(double h)
{
    // The order matters: the engine and both machines must have their torques ready before the
    // gear equation below reads TrqShaft_out, isg.Trq and mot.Trq.
    EngineCU_Calc(h, -1);
    SetInputViaLinks(&powerTrain.Engine.K.Links);
    Engine_Calc(h, -1);
    MotorCU_Calc(h, -1);
    ptHyb_PlanMachine(h, -1);
    ptHyb_PlanMachine(h, 0);
    // The reset has to precede Supp2Bdy_AddTrq further down, which adds this sub-step's carrier
    // reaction.
    Supp2Bdy_Reset();
    DriveTrq_Reset();
    auto &g = P.PlanetGear;
    tPTClutchIF &cage = PowerTrain.Clutch[0]; // the carrier's shaft, which the engine reads
    tPTMotorIF &isg = PowerTrain.ISG, &mot = PowerTrain.Motor[0];
    auto &drv = PowerTrain.DriveLine.DriveOut[0];
    const double R = g.Ratio, k = 1 / (R + 1);
    // The carrier turns at k (R wr + ws): its inertia Jc (the engine's and the cage's) takes
    // Jc k (R ar + as) of the engine's torque. Taken in the same sub-step (the sun's share
    // in the sun's acceleration, the ring's as inertia on the drive line's input, the ring's
    // acceleration of the last sub-step in the sun's equation): the carrier's inertia torque
    // of the last cycle, applied a cycle late, made the light sun and the heavy carrier
    // swing against each other from cycle to cycle (a loop gain of Jc k^2 / (Js (1 + R))
    // and more) and the car stood where the tires are stiff, at walking pace.
    const double ws = isg.rotv, wr = drv.rotv_in, ar = g.rota_ring;
    const double Te = powerTrain.Engine.TrqShaft_out, Jc = PowerTrain.Engine.Inert + g.I_cage;
    // cage.rotv_in still holds the carrier speed of the last sub-step here. It is overwritten only
    // further down, after the factor has been taken.
    const double f = planetFactor(g.Eta, g.Eta_inv, ws, cage.rotv_in), q = 1 / (1 + f * R);
    const double Js = isg.Inert + g.I_sun;
    // The sun's balance Js as = isg.Trq + q (Te - Jc k (R ar + as)), solved for as, which is why q
    // Jc k stands beside Js in the denominator. With R = 2.6, f = 1, ar = 0 and Te = 100, an ISG
    // torque of -27.8 gives as = 0: the ISG just holds the engine's torque and the sun keeps its
    // speed.
    const double as = (q * (Te - Jc * k * R * ar) + isg.Trq) / (Js + q * Jc * k);
    g.TrqInert_cage = Jc * k * (R * ar + as);
    const double wc = carrierSpeed(R, wr, ws);
    // The motor sits rigidly on the ring, so its angle and speed are copied, not integrated; its
    // inertia goes into the driveline's input instead.
    UpdateRotationalQuantities(&mot.rot, &mot.rotv, drv.rot_in, drv.rotv_in);
    cage.rotv_in = wc;
    cage.rot_in += h * wc;
    // The sun is integrated with its new speed, whereas the carrier above uses the speed at the
    // start of the sub-step.
    isg.rotv = ws + h * as;
    isg.rot += h * isg.rotv;
    auto &in = PowerTrain.DriveLine.DriveIn[0];
    // The ring gets f R q of the carrier's net torque. The part that grows with the ring's own
    // acceleration is moved here as inertia, the part with as stays in Trq_in, so nothing is
    // counted twice. R = 2.6, f = 1 and Jc = 0.2 give 0.722 * 0.2 * 0.722 = 0.104.
    const double Jring = f * R * q * Jc * k * R; // the carrier's inertia seen at the ring
    in.Inert_in = g.I_ring + mot.Inert + Jring;
    in.Trq_in = mot.Trq + f * R * q * (Te - Jc * k * as);
    if (pt_PowerTerms()) {
        // The sun's and the carrier's inertia power, less the carrier's share the drive
        // line books with its input's inertia.
        PowerDelta.PT.Inert += Js * as * isg.rotv + wc * g.TrqInert_cage - Jring * ar * wr;
        // The loss is taken on the torque that really passes the gear, the engine's less what
        // accelerates the carrier.
        PowerDelta.PT.PlanetGear = planetLoss(R, f, q, wc, wr, ws, Te - g.TrqInert_cage) + PowerDelta.PT.Inert;
    }
    if constexpr (Support)
        Supp2Bdy_AddTrq(powerTrain.Engine.CfgIF.Mounting, powerTrain.Engine.CfgIF.CrankAxis, g.TrqInert_cage);
    // The driveline integrates the ring, so it needs Inert_in and Trq_in from above and leaves the
    // new drv.rotv_in for the next line.
    ptHyb_PlanDriveLine(h, nullptr);
    // wr is the copy taken before the driveline moved on, so this is the mean acceleration over
    // the sub-step. The next sub-step uses it as ar; a zero step length gives 0 instead of a
    // division by zero.
    g.rota_ring = h > 0 ? (drv.rotv_in - wr) / h : 0;
    ptHyb_SupplyStep(h);
    ptHyb_WatchStates(ptHybPlan.Running);
}

int psCalc(void *, tPowerTrainIF *, double dt)
{
    tPTControlIF &c = PowerTrain.Control;
    const int nW = std::min(P.nWheels, static_cast<int>(PT_nWheelMax));
    auto &drv = PowerTrain.DriveLine.DriveOut[0];
    // Motor 0 turns with the driveline's input, so its ratios to the wheels are simply the
    // driveline's.
    for (int w = 0; w < nW; w++) c.MotorIn[0].i_M2W[w] = drv.i_D2W[w];
    // The ring's torque into the driveline, for the control's estimate of the gear's
    // efficiency: in gear box 0's input, which this kind without gear box has no other use for.
    c.GearboxIn[0].Trq_in = PowerTrain.DriveLine.DriveIn[0].Trq_in;
    // The control runs once per cycle, ahead of the sub-steps, which then all work with the same
    // targets.
    PTControl_Calc(dt, -1);
    const int n = P.DynOSRate.OSRate;
    // For dt = 0.001 and a rate of 5 the sub-step is 0.0002. A rate of zero or less gives h = 0.
    const double h = n > 0 ? dt * (1.0 / n) : 0.0;
    const bool running = pt_SimRunning();
    ptHyb_RunPlan(h, n, running);
    ptHyb_EndCycle(running);
    return 0;
}

int psPreSim(void *, tPTPreSimIF *s, tPowerTrainIF *f)
{
    // The sun starts at rest; motor and ring start at the speed the driveline needs for the given
    // wheel speeds.
    PowerTrain.ISG.rotv = 0;
    PowerTrain.Motor[0].rotv = s->DL_rotv_in;
    PowerTrain.DriveLine.DriveOut[0].rotv_in = s->DL_rotv_in;
    for (int w = 0; w < P.nWheels && w < PT_nWheelMax; w++) f->WheelOut[w].rotv = s->WheelRotv[w];
    if (DriveLine_PreSimSetup(s, P.nWheels) < 0) return -1;
    // The carrier where ring and sun put it.
    const double R = P.PlanetGear.Ratio;
    // The same relation as carrierSpeed with ws = 0: a ring speed of 36 and R = 2.6 put the
    // carrier at 26.
    PowerTrain.Clutch[0].rotv_in = R * PowerTrain.DriveLine.DriveOut[0].rotv_in / (R + 1);
    // The first sub-step reads rota_ring as the last acceleration, so a value left from an earlier
    // run must not survive.
    P.PlanetGear.TrqInert_cage = P.PlanetGear.rota_ring = 0;
    return 0;
}

int psModelCheck(void *, tInfo *arg)
{
    const tPTKindSlot *slots[] = {&powerTrain.Engine.K, &powerTrain.DriveLine.K};
    return ptHyb_ModelCheck("PowerSplit", arg, slots, 2);
}

void psDelete(void *)
{
    ptHyb_DeleteAll();
}

// ---- control "PowerSplit" ----

const char *const CtrlName = "PowerTrain.Control PowerSplit";

// State of the control from one cycle to the next. It owns the strategy parts and the battery
// management, which ctrlFree releases. k is the ring's share of the engine torque without loss,
// kEta the same share with the estimated gear factor EtaF. The filtered values and the two
// integrators are carried on by drive().
struct tCtrlPowerSplit {
    int nWheels, nMotor;
    tSMBoost *Boost;
    tSMLoadShift *LoadShift;
    tSMStartStop *StartStop;
    tSMCoasting *Coasting;
    tSMEngStartStop *EngStartStop;
    tSMRegBrake *RegBrake;
    tSMRegDrag *RegDrag;
    tSMElecDrive *ElecDrive;
    tBattMan *BattMan;
    tWheelRatioTable WheelRatios;
    double R, EtaF, t_filter_PG_Eta, k, kEta;
    double rotv_idle, rotv_min, rotv_Pmax, rotv_trg_filt;
    double Pwr_max, Slope;
    const tLinMap *Map;
    double Pwr_add;
    double ISG_rotv_lim, Motor_rotv_lim;
    double t_filter_rotv_opt, t_filter_Pwr_add, c_Trq_v_max;
    double I_SOC, I_Pwr; // load-point shift integrators [W]
};

// Also the exit for a creation that stops half way, so some parts may not exist yet.
void ctrlFree(tCtrlPowerSplit *c)
{
    SM_Boost_Delete(c->Boost);
    SM_LoadShift_Delete(c->LoadShift);
    SM_StartStop_Delete(c->StartStop);
    SM_Coasting_Delete(c->Coasting);
    SM_EngStartStop_Delete(c->EngStartStop);
    SM_RegBrake_Delete(c->RegBrake);
    SM_RegDrag_Delete(c->RegDrag);
    SM_ElecDrive_Delete(c->ElecDrive);
    BattMan_Delete(c->BattMan);
    delete c;
}

// Checks the layout before allocating anything, then fixes the speed limits and the operating
// line, creates the strategy parts and last estimates the top speed. After the state exists, every
// error leaves through fail().
void *ctrlNew(tInfo *inf, tPTControlCfgIF *cfg, const char *)
{
    const char *fault = nullptr;
    // Index of the offending motor; only the motor message prints it.
    int bad = -1;
    if (cfg->PTKind != 5)
        fault = "%s: supports only powersplit powertrain";
    else if (cfg->nPlanetGear != 1)
        fault = "%s: supports only powersplit powertrain with one planet gear";
    else if (cfg->ISG.Level != PTLevel_HV2)
        fault = "%s: supports only ISG motor on high voltage 2";
    else
        for (int k = 0; k < cfg->nMotor && k < PT_nCompMax && fault == nullptr; k++)
            if (cfg->Motor[k].Level != PTLevel_HV2) {
                fault = "%s: supports only motor %d on high voltage 2";
                bad = k;
            }
    if (fault != nullptr) {
        LogErrF(EC_Init, fault, CtrlName, bad);
        return nullptr;
    }
    auto *c = PTControl_NewState<tCtrlPowerSplit>(CtrlName);
    if (c == nullptr) return nullptr;
    auto fail = [c]() -> void * {
        ctrlFree(c);
        return nullptr;
    };
    c->nWheels = cfg->nWheels;
    c->nMotor = cfg->nMotor;
    c->EtaF = 1;
    c->R = cfg->PlanetGear.Ratio;
    // For R = 2.6 the ring gets 0.722 of the engine torque. EtaF = 1 makes kEta start at the same
    // value.
    c->k = c->R / (c->R + 1);
    c->kEta = c->k;
    // Five percent is kept below the lower of the two speed limits: 1000 and 1200 give 950.
    c->ISG_rotv_lim = 0.95 * std::min(cfg->ISG.rotv_Mot_max, cfg->ISG.rotv_Gen_max);
    // Not a hard stop: from here on drive() takes torque away in proportion to the excess speed.
    c->Motor_rotv_lim = cfg->Motor[0].rotv_Mot_max - 20;
    c->rotv_idle = cfg->Engine.rotv_idle;
    const double wMax = cfg->Engine.rotv_max;
    c->rotv_Pmax = wMax;
    const double wMin = pt_GetNum(inf, "PowerTrain.Control.Engine.rotv_min", 104.719755);
    // Never below idle; otherwise capped at the engine's top speed.
    c->rotv_min = wMin < c->rotv_idle ? c->rotv_idle : std::min(wMin, wMax);
    c->Map = cfg->Engine.TrqOpt;
    if (c->Map == nullptr) {
        LogWarnF(EC_Init, "%s: map for engine torque with optimal fuel consumption not available; full load map is used instead",
                 CtrlName);
        c->Map = cfg->Engine.TrqFull;
    }
    if (c->Map == nullptr) {
        LogErrF(EC_Init, "%s: the engine has no torque curve for its operating line", CtrlName);
        return fail();
    }
    tGenSetLine line;
    // The line supplies the speed of highest power, which caps the target, and the slope with
    // which drive() turns a lack of power into a step in speed.
    GenSetLine_Init(&line, c->Map, c->rotv_min, wMax);
    c->rotv_Pmax = line.rotv_Pmax;
    c->Pwr_max = line.Pwr_max;
    c->Slope = line.Slope;
    const char *pre = "PowerTrain.Control.";
    c->t_filter_rotv_opt = pt_GetNum(inf, "PowerTrain.Control.t_filter_rotv_opt", 0.3);
    c->t_filter_Pwr_add = pt_GetNum(inf, "PowerTrain.Control.t_filter_Pwr_add", 0.2);
    c->c_Trq_v_max = iGetDblOpt(inf, "PowerTrain.Control.c_Trq_v_max", 30);
    c->t_filter_PG_Eta = pt_GetNum(inf, "PowerTrain.Control.t_filter_PG_Eta", 5);
    const int sst = iGetIntOpt(inf, "PowerTrain.Control.StartEngineWithSST", 1);
    tPTControlOSMCfgIF &o = ptControl.OSM.CfgIF;
    o.GBKind = 0;
    o.StartEngineWithSST = sst;
    // These five are the functions that ctrlCalc has a case for.
    for (int f = 0; f < OSMFunc_n; f++)
        o.Func_used[f] = f == OSMFunc_Absent || f == OSMFunc_PowerOff || f == OSMFunc_PowerOn ||
                         f == OSMFunc_Start || f == OSMFunc_Drive;
    if (PTControlOSM_New(inf) < 0) return fail();
    if (GasInterpret_New(&ptControl.GasInterpret, inf, pre, CtrlName, cfg) < 0) return fail();
    c->EngStartStop = SM_EngStartStop_New(inf, pre, CtrlName, cfg, -1);
    c->Boost = SM_Boost_New(inf, pre, CtrlName, cfg, -1, -1);
    c->LoadShift = SM_LoadShift_New(inf, pre, CtrlName, cfg, -1);
    c->StartStop = SM_StartStop_New(inf, pre, CtrlName, cfg, -1);
    c->Coasting = SM_Coasting_New(inf, pre, CtrlName, cfg, -1);
    c->RegBrake = SM_RegBrake_New(inf, pre, CtrlName, cfg, 0);
    c->RegDrag = SM_RegDrag_New(inf, pre, CtrlName, cfg, 0);
    c->ElecDrive = SM_ElecDrive_New(inf, pre, CtrlName, cfg, 0);
    if (!c->EngStartStop || !c->Boost || !c->LoadShift || !c->StartStop || !c->Coasting || !c->RegBrake ||
        !c->RegDrag || !c->ElecDrive)
        return fail();
    c->BattMan = BattMan_New(inf, cfg, "PowerTrain.Control", 0, 0, 1, 0);
    if (c->BattMan == nullptr) return fail();
    if (Consump_New(&ptControl.Consump, inf, pre, CtrlName, cfg, 1, 1) < 0) return fail();
    cfg->StartEngineWithSST = sst;
    // Stays at -1 when a curve or a vehicle value needed for the estimate below is absent.
    cfg->Velocity_max = -1;
    const tPTCtrlMotorCfg &m = cfg->Motor[0];
    if (cfg->Engine.TrqFull != nullptr && cfg->Aero_Frcx > 1e-6 && cfg->DL_iDiff_mean > 1e-6 &&
        cfg->WheelRadius > 1e-6 && m.TrqMot_max != nullptr) {
        // Car speed for one rad/s at the driveline's input; a radius of 0.3 and a mean ratio of 3
        // give 0.1. The divisors used here are tested above.
        const double rw = cfg->WheelRadius / cfg->DL_iDiff_mean;
        const double w = std::min(c->rotv_Pmax, c->k * m.rotv_Mot_max);
        double vC = 0;
        // Engine driving with the sun at rest, so the ring turns at (R + 1) / R times the engine
        // speed. The search climbs until the drag power, which grows with the cube of the speed,
        // exceeds the full load power, or until the speed bound w is reached.
        for (double e = c->rotv_idle; e <= w; e += 0.104719755) {
            const double v = (c->R + 1) / c->R * e * rw;
            vC = v;
            if (cfg->Aero_Frcx * v * v * v > LMEval(cfg->Engine.TrqFull, e) * e) break;
        }
        const double wM = m.Ratio * m.rotv_Mot_max;
        // Top speed on the motor alone, from its power at maximum speed. With the engine standing
        // the sun turns at -R times the ring speed, hence the cap of rotv_Gen_max / R beside the
        // motor's own limit.
        double vM = std::cbrt(std::max(0.0, LMEval(m.TrqMot_max, wM) * wM) / cfg->Aero_Frcx);
        vM = std::min(vM, std::min(cfg->ISG.rotv_Gen_max / c->R, m.rotv_Mot_max) * rw);
        cfg->Velocity_max = std::max(vC, vM);
    }
    return c;
}

void ctrlDelete(void *h)
{
    if (h != nullptr) ctrlFree(static_cast<tCtrlPowerSplit *>(h));
}

void ctrlDeclQuants(void *h)
{
    if (h != nullptr) ptControl_DeclQuants();
}

// One control cycle in Drive: torque demand, engine speed target, motor limits, choice of mode,
// targets for that mode, brake share, and last the load-point shift, which corrects targets
// already set. The order is needed, as each stage reads what the ones before left in f and c.
void drive(tCtrlPowerSplit &c, tPTControlIF *f, double dt)
{
    const int nW = std::min(c.nWheels, static_cast<int>(PT_nWheelMax));
    for (int w = 0; w < nW; w++) c.WheelRatios.Slot[1][w] = c.WheelRatios.Slot[1][PT_nWheelMax + w] = f->MotorIn[0].i_M2W[w];
    GasInterpret_Calc(&ptControl.GasInterpret, f);
    double T = ptControl.GasInterpret.Trq_trg;
    tPTCtrlMotorIn &mi = f->MotorIn[0];
    const double wm = mi.rotv, we = f->EngineIn.rotv, wsun = f->ISGIn.rotv;
    // With the default of 30, a motor 10 rad/s past the start of the reduction loses 300 of
    // torque, which can turn the demand negative.
    if (wm - c.Motor_rotv_lim > 0) T -= (wm - c.Motor_rotv_lim) * c.c_Trq_v_max;
    const double etaG = Calc_eta(&f->ISGIn), etaM = Calc_eta(&mi);
    const bool on = f->EngineIn.Engine_on != 0;
    double target = 1;
    if (on) {
        const double Teng = f->EngineIn.Trq, Tmot = mi.Trq, Tdl = f->GearboxIn[0].Trq_in;
        // a is what the ring gets from the gear, b the sun's torque times R; their quotient is the
        // gear's factor f. Engine 100, a = 73 and R = 2.6 give 73 / 70.2 = 1.04. If either is not
        // positive the split says nothing useful and the target stays 1.
        const double a = Tdl - Tmot, b = (Teng + Tmot - Tdl) * c.R;
        if (a > 0 && b > 0) target = std::clamp(a / b, 0.8, 1.25);
    }
    // First order filter that stays stable for any positive dt; with dt = 0.001 and the default 5
    // it moves by about 0.0002 of the difference per cycle. With the engine off EtaF drifts back
    // to 1.
    c.EtaF += dt / (c.t_filter_PG_Eta + dt) * (target - c.EtaF);
    c.kEta = c.EtaF * c.R / (c.EtaF * c.R + 1);
    const bool fast = on && std::fabs(we) > 1e-3;
    // a is the part of the engine power that reaches the ring mechanically, b the part that goes
    // through ISG and motor and is charged with both efficiencies. For R = 2.6, no gear loss, ring
    // 100, sun 50 and engine 86.1 they are 0.839 and 0.161. With the engine off or at rest the
    // torque shares stand in, which avoids dividing by zero.
    const double a = std::clamp(fast ? c.kEta * wm / we : c.kEta, 0.0, 1.0);
    const double b = std::clamp(fast ? wsun / (we * (c.EtaF * c.R + 1)) : 1 / (c.EtaF * c.R + 1), 0.0, 1.0);
    const double W = std::clamp(a + b * etaM * etaG, 0.001, 1.0);
    // Engine power needed so that the demand arrives at the ring after the losses; W is held at
    // 0.001 or more to keep the quotient finite.
    const double Pdem = std::max(0.0, std::fabs(wm) * T) / W;
    // The engine speed target on the operating line.
    double S = std::min(c.rotv_Pmax, c.ISG_rotv_lim / (c.R + 1) + c.k * wm);
    // Here ws is the filtered engine speed target, a reference into the state, not the sun's speed
    // as in the sub-step; that one is wsun. S so far is the ceiling: the speed of highest power,
    // or where the ISG reaches its limit at the present ring speed.
    double &ws = c.rotv_trg_filt;
    double U = (Pdem - LMEval(c.Map, ws) * ws) / c.Slope;
    // Going up takes 90 percent of the estimated step, going down 110 percent, so the start tends
    // to lie below the solution and the search only has to climb.
    U = ws + (U > 0 ? 0.9 : 1.1) * U;
    double X = c.rotv_min > U ? c.rotv_min : std::min(S, U);
    // Below k wm the sun would have to turn backwards.
    X = std::max(X, c.k * wm);
    // The line's power at X, kept for the test after the search.
    double PX = LMEval(c.Map, X) * X;
    // Climbs in steps of 0.1 until the line delivers the demand. X < S bounds the loop; if the
    // power is still short, the target stays at S.
    while (PX < Pdem && X < S) {
        X += 0.1;
        PX = LMEval(c.Map, X) * X;
    }
    if (PX >= Pdem) S = std::min(S, X);
    ws += dt / (c.t_filter_rotv_opt + dt) * (S - ws);
    const tPTPwrSupplyIF &ps = f->PwrSupplyIn;
    // Filtered power on HV2 apart from the motor's own; the motor limits below must leave room for
    // it.
    c.Pwr_add += dt / (c.t_filter_Pwr_add + dt) * (ps.Pwr_HV2 - mi.PwrElec + ps.Pwr_HV1toHV2 - c.Pwr_add);
    const double Teng = ws > 1e-3 ? Pdem / ws : 0;
    {
        const double eta = etaM, w = std::max(1e-5, std::fabs(wm));
        const double Pdc = ps.Pwr_HV1toHV2_max;
        // mi refers to f->MotorIn[0], so the narrowed limits are what the mode checks and
        // calculations further down see. Generator limits are negative, hence max narrows them.
        // Pdc = 30050, Pwr_add = 0, efficiency 0.9 and speed 100 allow 270 as motor and -333 as
        // generator.
        mi.TrqGen_max = std::max(mi.TrqGen_max, std::min(-(Pdc - 50) - c.Pwr_add, 0.0) / eta / w);
        mi.TrqMot_max = std::min(mi.TrqMot_max, std::max(Pdc - 50 - c.Pwr_add, 0.0) * eta / w);
        const double e12 = ps.Eta_HV1toHV2, e12i = e12 != 0 ? 1 / e12 : 0;
        // The HV1 power without the converter's share, which is divided by the efficiency in one
        // direction and multiplied in the other. The battery's limit less this load is then
        // carried over to HV2.
        const double u = ps.Pwr_HV1 - (ps.Pwr_HV1toHV2 >= 0 ? ps.Pwr_HV1toHV2 * e12i : ps.Pwr_HV1toHV2 * e12);
        const double Pb = f->BattHVIn.Pwr_max;
        mi.TrqMot_max = std::min(mi.TrqMot_max, eta * std::max((Pb - 50 - u) * e12 - c.Pwr_add, 0.0) / w);
        mi.TrqGen_max = std::max(mi.TrqGen_max, std::min((-(Pb - 50) - u) * e12i - c.Pwr_add, 0.0) / eta / w);
    }
    int &cur = ptControl.StrategyMode;
    int &req = ptControl.StrategyMode_req;
    if (ptControl.StrategyMode_trg_SetManual) {
        if (cur <= SMode_EngDrive) req = ptControl.StrategyMode_trg;
    } else if (cur == SMode_EngStart || cur == SMode_EngStop) {
        // While the engine starts or stops, the mode chosen before is kept and no new choice is
        // made.
        req = ptControl.StrategyMode_trg;
    } else {
        int r = -1;
        // Equivalent to R wm <= ISG_rotv_lim: with the engine at rest the sun turns at -R wm.
        // Beyond that the engine has to turn, so the modes without it are not considered. For a
        // limit of 950 and R = 2.6 the bound is wm = 365. The order of the checks is their
        // priority.
        if (!(c.k * wm > c.ISG_rotv_lim / (c.R + 1))) {
            if (SM_StartStop_Check(c.StartStop, f, cur)) r = SMode_StartStop;
            else if (SM_RegBrake_Check(c.RegBrake, f, cur, T, 0)) r = SMode_RegBrake;
            else if (SM_RegDrag_Check(c.RegDrag, f, cur, T, 0)) r = SMode_RegDrag;
            else if (SM_Coasting_Check(c.Coasting, f, cur)) r = SMode_Coasting;
            else if (SM_ElecDrive_Check(c.ElecDrive, f, cur, T, 0)) r = SMode_ElecDrive;
        }
        if (r < 0) {
            if (SM_LoadShift_Check(c.LoadShift, f, cur, Teng, 0)) r = SMode_LoadShift;
            else if (SM_Boost_Check(c.Boost, f, cur, Teng, 0)) r = SMode_Boost;
            else r = f->SelectorCtrl == -1 ? SMode_ElecDrive : SMode_EngDrive;
        }
        ptControl.StrategyMode_trg = req = r;
    }
    // Tests by number, so it relies on the order of the SMode values.
    auto electric = [](int m) { return m >= 0 && m <= 4; };
    auto engine = [](int m) { return m == SMode_LoadShift || m == SMode_Boost || m == SMode_EngDrive; };
    // Within a group the mode changes at once and the observer is reset. Between the groups the
    // change passes through EngStart or EngStop, and only after the observer agrees.
    if (electric(cur) && electric(req)) {
        cur = req;
        SM_EngStartStop_Reset(c.EngStartStop);
    } else if (electric(cur) && engine(req)) {
        if (SM_EngStart_Observe(c.EngStartStop, dt)) {
            Reset_DriveTorques(f, 1);
            cur = SMode_EngStart;
        }
    } else if (engine(cur) && engine(req)) {
        cur = req;
        SM_EngStartStop_Reset(c.EngStartStop);
    } else if (engine(cur) && electric(req)) {
        if (SM_EngStop_Observe(c.EngStartStop, dt)) {
            Reset_DriveTorques(f, 1);
            cur = SMode_EngStop;
        }
    }
    const double sgn = f->SelectorCtrl == -1 ? -1.0 : 1.0;
    // The motor supplies the demand less what the engine already puts on the ring.
    auto motorAsElec = [&]() { SM_ElecDrive_Calc(c.ElecDrive, f, sgn * std::max(0.0, T) - f->EngineIn.Trq * c.k, 0, 0); };
    double wSet = 0;
    switch (cur) {
    case SMode_StartStop:
    case SMode_Coasting:
        Reset_DriveTorques(f, 1);
        break;
    case SMode_RegBrake:
        SM_RegBrake_Calc(c.RegBrake, f, &c.WheelRatios, T, T, 1, 0);
        break;
    case SMode_RegDrag:
        SM_RegDrag_Calc(c.RegDrag, f, sgn * std::min(0.0, T), 0);
        break;
    case SMode_ElecDrive:
        motorAsElec();
        break;
    case SMode_LoadShift:
    case SMode_Boost:
    case SMode_EngDrive: {
        const double x = cur == SMode_LoadShift ? f->EngineIn.TrqOpt : Teng;
        // If the engine cannot take the torque, the control falls back to starting it, and the
        // motor carries the demand meanwhile.
        if (SM_EngDrive_Calc(f, x) < 0) {
            cur = SMode_EngStart;
            wSet = c.rotv_idle + 10;
            motorAsElec();
            break;
        }
        // The motor fills what the engine's share leaves: T = 300 and an engine target of 120 with
        // kEta = 0.722 leave 213. In EngDrive it is also held to the power of the ISG, so that
        // driving does not draw on the battery for more.
        double m = T - f->EngineOut.Trq_trg * c.kEta;
        if (cur == SMode_EngDrive) m = std::min(m, std::fabs(f->ISGIn.PwrElec) * etaM / std::max(std::fabs(wm), 0.01));
        SM_ElecDrive_Calc(c.ElecDrive, f, m, 0, 0);
        wSet = ws;
        break;
    }
    case SMode_EngStart:
        wSet = c.rotv_idle + 10;
        if (on) {
            f->EngineOut.set_ISC = 1;
            f->EngineOut.Load = PT_NotSet;
            f->EngineOut.Trq_trg = 0;
            // Takes effect in the next cycle; this one still gives out the targets of the start.
            cur = req;
        } else {
            f->EngineOut.set_ISC = 1;
        }
        motorAsElec();
        break;
    case SMode_EngStop:
        f->EngineOut.set_ISC = 0;
        f->EngineOut.Load = 0;
        f->EngineOut.Trq_trg = PT_NotSet;
        if (!on) cur = req;
        motorAsElec();
        break;
    default:
        break;
    }
    f->ISGOut.Load = f->ISGOut.Trq_trg = PT_NotSet;
    // The engine has no speed target of its own here: the ISG's speed sets it through the gear. An
    // engine target of 200 at a ring speed of 150 with R = 2.6 asks for 720 - 390 = 330, within
    // the ISG's limit.
    f->ISGOut.rotv_trg = std::clamp((1 + c.R) * wSet - c.R * wm, -c.ISG_rotv_lim, c.ISG_rotv_lim);
    double share[1] = {T};
    Calc_Trq2Brake(f, 0, T, share, c.WheelRatios.Slot[1], nW, 1, cur, 1, c.RegBrake->Allowed);
    BattMan_Calc(c.BattMan, f, cur, dt);
    if (cur == SMode_EngDrive && wm > 0) {
        const tBattManBlock &bm = c.BattMan->HV;
        const double Pg = bm.Pwr_Gen_max, e = f->BattHVIn.SOC - bm.SOC_trg;
        if (e < 0) {
            // Both integrators stay between Pwr_Gen_max and zero, so the shift can only charge. A
            // charge below target drives I_SOC down.
            c.I_SOC = std::max(Pg, std::min(0.0, c.I_SOC + e * bm.i_SOC * dt));
        } else {
            // Once the charge reaches its target the integral is handed over to I_Pwr, so the sum
            // dP makes no jump.
            c.I_Pwr += c.I_SOC;
            c.I_SOC = 0;
        }
        c.I_Pwr = std::max(Pg, std::min(0.0, c.I_Pwr - ps.Pwr_HV1 * bm.i_Pwr * dt));
        const double dP = std::max(Pg, std::min(0.0, c.I_Pwr + c.I_SOC));
        const double s = std::max({dP * a / wm, f->MotorOut[0].Trq_trg - mi.TrqMot_max,
                                   (f->EngineOut.Trq_trg - f->EngineIn.TrqFull) * c.kEta});
        // The motor gains s and the engine loses s / kEta, which leaves the ring torque unchanged:
        // s = -30 with kEta = 0.722 raises the engine by 41.5. The last term of the max above
        // keeps the engine at or below TrqFull.
        f->MotorOut[0].Trq_trg += s;
        f->EngineOut.Trq_trg -= s / c.kEta;
    } else {
        // Outside forward engine driving the shift starts again from zero.
        c.I_SOC = c.I_Pwr = 0;
    }
    f->StrategyMode = cur;
}

int ctrlCalc(void *h, tPTControlIF *f, double dt)
{
    tCtrlPowerSplit &c = *static_cast<tCtrlPowerSplit *>(h);
    if (PTControl_CycleStart(f, dt) < 0) return -1;
    tPTControlOSMIF &o = ptControl.OSM.IF;
    int result = 0;
    switch (o.OSMFunc) {
    case OSMFunc_Absent:
    case OSMFunc_PowerOff:
    case OSMFunc_PowerOn: result = OperState_NoDrive_Set(o.OSMFunc, f, 2, 0); break;
    case OSMFunc_Start:
        // Start sets defined targets for the first Drive cycle: electric mode, engine without
        // load, ISG held at zero speed, motor at zero torque.
        ptControl.StrategyMode = f->StrategyMode = SMode_ElecDrive;
        f->EngineOut.Load = 0;
        f->EngineOut.Trq_trg = f->EngineOut.rotv_trg = PT_NotSet;
        f->ISGOut.Load = f->ISGOut.Trq_trg = PT_NotSet;
        f->ISGOut.rotv_trg = 0;
        f->MotorOut[0].Load = PT_NotSet;
        f->MotorOut[0].Trq_trg = 0;
        f->MotorOut[0].rotv_trg = PT_NotSet;
        result = 1;
        break;
    case OSMFunc_Drive: drive(c, f, dt); break;
    default: break;
    }
    o.FuncReturn = result;
    return result;
}

} // namespace

int PowerTrain_Register_PowerSplit(void)
{
    // Value initialization leaves the entries not set below null.
    tModelClassDesc d{};
    d.New = Model_Op(psNew);
    d.Calc = Model_Op(psCalc);
    d.Delete = Model_Op(psDelete);
    d.DeclQuants = psDeclQuants;
    d.ModelCheck = Model_Op(psModelCheck);
    d.PreSimSetup = Model_Op(psPreSim);
    d.PT_ParamsChanged = ParamsChanged_IgnoreCheck;
    return pt_RegisterQOR(ModelClass_PowerTrain, "HEV_PowerSplit", &d);
}

int PTControl_Register_PowerSplit(void)
{
    // The same pattern for the control, except that the parameter change entry is ParamsChanged,
    // where the power train sets PT_ParamsChanged.
    tModelClassDesc d{};
    d.New = Model_Op(ctrlNew);
    d.Calc = Model_Op(ctrlCalc);
    d.Delete = Model_Op(ctrlDelete);
    d.DeclQuants = ctrlDeclQuants;
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return pt_RegisterQOR(ModelClass_PTControl, "PowerSplit", &d);
}

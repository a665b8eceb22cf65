// The battery-electric power train, kind "BEV" of class 11 (1 to 12 motors, each with its
// inverter and gear box, on the driveline's drive sources; motor and transmission control,
// power supply and battery control), and its control, kind "BEV" of class 13 (also
// "BEV_Auto_AMT"): the driver's demand split over the motors by their positions, limited by
// the high-voltage battery's power, electric drive, regenerative drag and braking with the
// regenerative torques handed to the brake system. Main thread at creation; the cycle
// allocates nothing.
#include "vehicle/pt/driveline/DL_Generic.h"
#include "vehicle/pt/electric/PT_Electric.h"
#include "vehicle/pt/driveline/PT_Generic.h"
#include "vehicle/pt/arch/PT_Strategy.h"

#include "core/dict/DataDict.h"
#include "core/num/LM.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "vehicle/records/DriverRecords.h"
#include "vehicle/pt/frame/PowerTrain_Internal.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// Builds and steps one battery-electric power train on records shared by the whole program; P
// refers to such a record, so a second instance would overwrite the first. bevNew creates the
// components in an order where one's configuration feeds the next, and the control last. In the
// cycle bevCalc gives the control the motor-to-wheel ratios, lets it set torque targets once, then
// runs the components in sub-steps. On the control side ctrlCalc follows the operating state and
// leaves driving to drive(), which shares the motors out by the axle mask that
// Check_EMotorConfiguration made.
tPTGeneric &P = MyPTGeneric;

// ---- the power train ----

void bevDeleteAll()
{
    // The control's configuration points at the motors' torque maps, so the control goes while the
    // motors still exist.
    PTControl_Delete(-1);
    MotorCU_Delete(-1);
    TransmCU_Delete(-1);
    // Runs over the full slot range, not P.nMotor: a build that failed midway also ends here, and
    // P.nMotor then holds the planned count, not the number created.
    for (int k = 0; k < PT_nCompMax; k++) {
        Motor_Delete(k);
        GearBox_Delete(k);
        Inverter_Delete(k);
    }
    DriveLine_Delete();
    BatteryCU_Delete(-1);
    PowerSupply_Delete(-1);
    DynOSRate_Delete(&P.DynOSRate);
}

void bevDeclQuants()
{
    // Reached from bevNew and again from the DeclQuants operation; both times the quantity is tied
    // to the same module-wide variable.
    DDefInt(nullptr, "PT.OSRate", "", &P.DynOSRate.OSRate, DDictPlace_None);
}

void *bevNew(tInfo *inf, tPowerTrainCfgIF *cfg, const char *)
{
    // Remembered so that errors counted during the build can fail it at the end, even when the
    // component calls themselves returned success.
    const int err0 = pt_ErrCount();
    // Must precede the assignment below, which overwrites the record that this call needs to
    // release the earlier build's state.
    DynOSRate_Delete(&P.DynOSRate);
    P = tPTGeneric{};
    P.Temp_init = Env.Temperature;
    P.nWheels = cfg->nWheels;
    cfg->PTKind = 8;
    // One gear box slot per motor under the same index; bevCalc relies on this when it copies box
    // k's input rotation to motor k.
    P.nMotor = P.nGearbox = pt_MotorCount(inf, PT_nCompMax);
    P.nClutch = iGetIntOpt(inf, "PowerTrain.nClutch", 0);
    P.CalcSupp2Bdy_Trq = iGetIntOpt(inf, "PowerTrain.CalcSupp2Bdy_Trq", 1);
    P.Electric = 1;
    // No clutch: the clutch records stay as the front end cleared them, and so do their power
    // terms (0 - 0 every cycle).
    powerTrain.nClutchRec = -1;
    for (double &c : PowerDelta.PT.Clutch) c = 0;
    // From here on a failure leaves through this helper, so that components already created are
    // released before nullptr is returned.
    auto fail = []() -> void * {
        bevDeleteAll();
        return nullptr;
    };
    if (PowerSupply_New(inf, -1) != 0) return fail();
    PowerSupply_TransferToPTCfgIF_AddBdy(cfg, &powerTrain.PowerSupply.CfgIF);
    if (BatteryCU_New(inf, -1) != 0) return fail();
    // Starts with the sub-step count held by the front end; bevCalc writes the adapted count back
    // to the same field after each cycle.
    P.DynOSRate.OSRate = PowerTrain.nOS;
    tPTDriveLineCfgIF &dl = powerTrain.DriveLine.CfgIF;
    dl.nWheels = cfg->nWheels;
    // Slots past the wheel count are set to 0 explicitly, so no inertia from an earlier
    // configuration stays behind.
    for (int i = 0; i < PT_nWheelMax; i++) dl.Wheel_Iyy[i] = i < cfg->nWheels ? cfg->Iyy[i] : 0;
    if (DriveLine_New(inf) != 0) return fail();
    SetupDrivelineLinks(&powerTrain.DriveLine, &PowerTrain.DriveLine, cfg->PTKind);
    DriveLine_TransferToPTCfgIF(cfg, &dl);
    for (int k = 0; k < P.nGearbox; k++) {
        if (GearBox_New(inf, k) != 0) return fail();
        SetupGearBoxLinks(&powerTrain.GearBox[k], &PowerTrain.GearBox.IF[k], &PowerTrain.DriveLine.DriveOut[k],
                          &PowerTrain.TransmCU.GearboxOut[k], &PowerTrain.Motor[k], cfg->PTKind, k);
        const tPTGearBoxCfgIF &g = powerTrain.GearBox[k].CfgIF;
        // The first box goes through the transfer call for the front end's configuration; further
        // boxes add just their body with its mounting.
        if (k == 0)
            GearBox_TransferToPTCfgIFAddBdy(cfg, &g);
        else
            PowerTrain_AddBdy(cfg, &g.Bdy, g.Mounting);
    }
    if (cfg->GBKind == GBKind_Manual) {
        LogErrF(EC_Init, "%s: manual gearbox not supported", "BEV");
        return fail();
    }
    for (int k = 0; k < P.nMotor; k++) {
        if (Motor_New(inf, k) != 0) return fail();
        SetupMotorLinks(&powerTrain.Motor[k], &PowerTrain.Motor[k], &PowerTrain.GearBox.IF[k],
                        &PowerTrain.Inverter[k], cfg->PTKind, k);
        const tPTMotorCfgIF &m = powerTrain.Motor[k].CfgIF;
        PowerTrain_AddBdy(cfg, &m.Bdy, m.Mounting);
        // The inverter works on the voltage level of its motor, so the motor has to be created
        // first and the level stored before Inverter_New runs.
        powerTrain.Inverter[k].CfgIF.Level = m.Level;
        if (Inverter_New(inf, k) != 0) return fail();
        SetupInverterLinks(&powerTrain.Inverter[k], &PowerTrain.Inverter[k], &PowerTrain.MotorCU.MotorOut[k],
                           &PowerTrain.Motor[k], cfg->PTKind);
    }
    // These counts are more than input for the control units: fillCfg in PTControl_New takes the
    // control's nMotor, nGearbox and nClutch from here, so they must be set before the control is
    // created.
    powerTrain.TransmCU.CfgIF.nGearbox = P.nGearbox;
    powerTrain.TransmCU.CfgIF.nClutch = P.nClutch;
    if (TransmCU_New(inf, -1) != 0) return fail();
    TransmCU_TransferToPTCfgIF(cfg, &powerTrain.TransmCU.CfgIF);
    powerTrain.MotorCU.CfgIF.nMotor = P.nMotor;
    if (MotorCU_New(inf, -1) != 0 || PTControl_New(inf, -1) != 0) return fail();
    // A cycle's first sub-step alone copies the links of what the sub-steps set themselves: a
    // motor's rotation from its gear box's input right after the box, a box's output rotation
    // from the driveline's right after it.
    for (int k = 0; k < P.nGearbox; k++) {
        const tPTGearBoxIF &gb = PowerTrain.GearBox.IF[k];
        const auto &drv = PowerTrain.DriveLine.DriveOut[k];
        pt_LinkOncePerCycle(&powerTrain.GearBox[k].K.Links, &gb.rot_out, &drv.rot_in);
        pt_LinkOncePerCycle(&powerTrain.GearBox[k].K.Links, &gb.rotv_out, &drv.rotv_in);
        if (k >= P.nMotor) continue;
        pt_LinkOncePerCycle(&powerTrain.Motor[k].Links, &PowerTrain.Motor[k].rot, &gb.rot_in);
        pt_LinkOncePerCycle(&powerTrain.Motor[k].Links, &PowerTrain.Motor[k].rotv, &gb.rotv_in);
    }
    // Available only now: ctrlNew wrote both values into the control's configuration, the top
    // speed by way of Calc_ElecVelocity_max.
    cfg->StartEngineWithSST = powerTrain.Control.CfgIF.StartEngineWithSST;
    cfg->Velocity_max = powerTrain.Control.CfgIF.Velocity_max;
    bevDeclQuants();
    // Catches errors that were counted although each creation call reported success.
    if (pt_ErrCount() != err0) return fail();
    // The address serves as a non-null handle; the state itself is reached through P, and
    // bevDelete and bevCalc ignore the handle.
    return &P;
}

void bevDelete(void *)
{
    bevDeleteAll();
}

void bevDeclQuantsOp(void *h)
{
    if (h == nullptr) return;
    bevDeclQuants();
    for (int k = 0; k < P.nGearbox; k++) GearBox_DeclQuants(k);
    for (int k = 0; k < P.nMotor; k++) Inverter_DeclQuants(k);
    DriveLine_DeclQuants();
    BattTempCtrl_DeclQuants();
}

double clutchFactor(int clKind, double iTrq)
{
    // An open clutch cuts the motor off (0), a converter contributes its present torque ratio, and
    // other kinds count as 1. A friction clutch is thus not included here; drive() multiplies its
    // ratio in separately.
    return clKind == ClKind_Open ? 0.0 : clKind == ClKind_Converter ? iTrq : 1.0;
}

int bevCalc(void *, tPowerTrainIF *, double dt)
{
    tPTControlIF &c = PowerTrain.Control;
    const int nW = std::min(P.nWheels, static_cast<int>(PT_nWheelMax));
    const int nM = P.nMotor;
    for (int k = 0; k < nM; k++) {
        const tPTGearBoxIF &gb = PowerTrain.GearBox.IF[k];
        const double f =
            clutchFactor(powerTrain.GearBox[k].CfgIF.ClKind, gb.ClutchOut.i_TrqIn2Out) * gb.i_TrqIn2Out;
        // Has to be filled before PTControl_Calc, because copyInputs there does not touch i_M2W.
        // With a clutch factor of 1, a box ratio of 2 and a drive-to-wheel ratio of 4.5 the entry
        // becomes 9.
        for (int w = 0; w < nW; w++) c.MotorIn[k].i_M2W[w] = f * PowerTrain.DriveLine.DriveOut[k].i_D2W[w];
    }
    // Once per cycle, ahead of the sub-steps: the control's targets stay the same through the
    // whole loop below.
    PTControl_Calc(dt, -1);

    const int n = P.DynOSRate.OSRate;
    // With dt = 0.001 and n = 4 a sub-step lasts 0.00025. A rate of 0 gives h = 0 and the loop
    // does not run at all.
    const double h = n > 0 ? dt * (1.0 / n) : 0.0;
    const bool running = pt_SimRunning();
    const int nGB = P.nGearbox;
    double x[PTGen_nDofMax];
    for (int i = 0; i < n; i++) {
        Supp2Bdy_Reset();
        DriveTrq_Reset();
        // Torque travels forward through a sub-step, from inverter to motor, gear box and
        // driveline, while rotation comes back afterwards. A motor therefore works with the
        // rotation that the previous sub-step left.
        MotorCU_Calc(h, -1);
        for (int k = 0; k < nM; k++) {
            pt_InverterInputs(powerTrain.Inverter[k], i);
            Inverter_Calc(h, k);
            SetInputViaLinksOfSubStep(&powerTrain.Motor[k].Links, i);
            Motor_Calc(h, k);
        }
        TransmCU_Calc(h, -1);
        for (int k = 0; k < nGB; k++) {
            SetInputViaLinksOfSubStep(&powerTrain.GearBox[k].K.Links, i);
            GearBox_Calc(h, k);
            // Takes the motor's rotation from the box just computed. The motor's links for these
            // two values are copied in the first sub-step alone, so without this the later
            // sub-steps would see an old speed.
            PowerTrain.Motor[k].rot = PowerTrain.GearBox.IF[k].rot_in;
            PowerTrain.Motor[k].rotv = PowerTrain.GearBox.IF[k].rotv_in;
        }
        SetInputViaLinks(&powerTrain.DriveLine.K.Links);
        DriveLine_CalcSubStep(h, i == 0);
        for (int k = 0; k < nGB; k++) {
            // The same feedback one stage further out: the box's next step starts from the
            // driveline's new rotation.
            PowerTrain.GearBox.IF[k].rot_out = PowerTrain.DriveLine.DriveOut[k].rot_in;
            PowerTrain.GearBox.IF[k].rotv_out = PowerTrain.DriveLine.DriveOut[k].rotv_in;
        }
        BatteryCU_Calc(h, -1);
        PowerSupply_Calc(h, -1);
        // x has room for PTGen_nDofMax entries, so P.nDof must not exceed that. Outside a running
        // simulation no samples are taken, and the rate stays unadapted too.
        if (running && P.nDof > 0) {
            for (int k = 0; k < P.nDof; k++) x[k] = *P.DofState[k];
            DynOSRate_DetectOsc(&P.DynOSRate, x);
        }
    }
    // Adapted after the loop, so that n and h stay fixed within one cycle; the new rate counts
    // from the next cycle on.
    if (running) DynOSRate_AdaptOSRate(&P.DynOSRate);
    PowerTrain.nOS = P.DynOSRate.OSRate;
    return 0;
}

int bevPreSim(void *, tPTPreSimIF *s, tPowerTrainIF *f)
{
    // The start values are worked out from the wheels inwards: wheel speeds first, then driveline,
    // gear boxes and transmission control, and at last the motors from the boxes' input side.
    // Changing the order would give a stage stale speeds.
    for (int w = 0; w < P.nWheels && w < PT_nWheelMax; w++) f->WheelOut[w].rotv = s->WheelRotv[w];
    if (DriveLine_PreSimSetup(s, P.nWheels) < 0) return -1;
    if (GearBox_PreSimSetup(s, P.nGearbox, -1, 0, s->GearNo) < 0) return -1;
    if (TransmCU_PreSimSetup(s, P.nGearbox) < 0) return -1;
    for (int k = 0; k < P.nGearbox; k++) {
        PowerTrain.Motor[k].rot = PowerTrain.GearBox.IF[k].rot_in;
        PowerTrain.Motor[k].rotv = PowerTrain.GearBox.IF[k].rotv_in;
    }
    return 0;
}

int bevModelCheck(void *, tInfo *arg)
{
    FILE *f = pt_DesignFile();
    if (f == nullptr) return -1;
    fprintf(f, "\n\n\n%s\n# PowerTrain.Kind = Electric\n%s\n\n", std::string(77, '#').c_str(),
            std::string(77, '#').c_str());
    // Kinds without a check operation are skipped; the first negative result ends the whole check
    // with -1.
    for (int k = 0; k < P.nGearbox; k++) {
        auto mc = Model_OpAs<tKindModelCheck>(powerTrain.GearBox[k].K.Desc.ModelCheck);
        if (mc != nullptr && mc(powerTrain.GearBox[k].K.Handle, arg) < 0) return -1;
    }
    const std::pair<tModelFunc, void *> rest[] = {
        {powerTrain.DriveLine.K.Desc.ModelCheck, powerTrain.DriveLine.K.Handle},
        {powerTrain.PowerSupply.Desc.ModelCheck, powerTrain.PowerSupply.Handle},
        {powerTrain.BatteryCU.S.Desc.ModelCheck, powerTrain.BatteryCU.S.Handle}};
    for (const auto &[op, h] : rest) {
        auto mc = Model_OpAs<tKindModelCheck>(op);
        if (mc != nullptr && mc(h, arg) < 0) return -1;
    }
    return 0;
}

// ---- the control ----

const char *const CtrlName = "PowerTrain.Control BEV";

// State of one control instance, made by ctrlNew and released by ctrlFree. The strategy objects
// are owned here, one of each type per motor.
struct tCtrlBEV {
    // AxleMask has one bit per motor group: 1 front, 2 rear, 4 second rear, 8 second front, 16 and
    // 32 the third and fourth rear.
    int nWheels, nMotor, AxleMask;
    int DrvSrcPos[PT_nCompMax];
    int GBKind;
    int GBClKind[PT_nCompMax];
    tSMRegBrake *RegBrake[PT_nCompMax];
    tSMRegDrag *RegDrag[PT_nCompMax];
    tSMElecDrive *ElecDrive[PT_nCompMax];
    tBattMan *BattMan;
    // Motor k uses slot k + 1: first the wheel ratios without the friction clutch, then the same
    // ratios with it.
    tWheelRatioTable WheelRatios;
    // Recomputed in each driving cycle, because the ratios it comes from are quantities that can
    // change during the run.
    double TrqSplit[PT_nCompMax];
};

// Also serves a ctrlNew that failed midway, so the deletes may be called for slots which creation
// had not reached.
void ctrlFree(tCtrlBEV *c)
{
    BattMan_Delete(c->BattMan);
    for (int k = 0; k < PT_nCompMax; k++) {
        SM_RegBrake_Delete(c->RegBrake[k]);
        SM_RegDrag_Delete(c->RegDrag[k]);
        SM_ElecDrive_Delete(c->ElecDrive[k]);
    }
    delete c;
}

void *ctrlNew(tInfo *inf, tPTControlCfgIF *cfg, const char *)
{
    // The checks up to the allocation hold no resources yet and can simply return nullptr.
    if (cfg->PTKind != 8 && cfg->PTKind != 9) {
        LogErrF(EC_Init, "%s: supports only electric powertrain", CtrlName);
        return nullptr;
    }
    for (int k = 0; k < cfg->nMotor && k < PT_nCompMax; k++) {
        if (cfg->Motor[k].Level != PTLevel_HV1) {
            LogErrF(EC_Init, "%s: supports only motor %d on high voltage 1", CtrlName, k);
            return nullptr;
        }
        const auto &g = cfg->Gearbox[k];
        // Two set-ups pass: no gear box, or an automated manual box with a friction clutch. The
        // clutch handling in drive() is built on this restriction.
        if (!(g.GBKind == GBKind_NoGearbox || (g.GBKind == GBKind_AutoWithManual && g.ClKind == ClKind_Friction))) {
            LogErrF(EC_Init, "%s: supports only AMT gearbox or no gearbox for motor %d", CtrlName, k);
            return nullptr;
        }
    }
    auto *c = PTControl_NewState<tCtrlBEV>(CtrlName);
    if (c == nullptr) return nullptr;
    c->nWheels = cfg->nWheels;
    c->nMotor = std::clamp(cfg->nMotor, 0, static_cast<int>(PT_nCompMax));
    for (int k = 0; k < c->nMotor; k++) {
        c->DrvSrcPos[k] = cfg->DriveSource[k].Pos;
        c->GBClKind[k] = cfg->Gearbox[k].ClKind;
    }
    c->GBKind = cfg->Gearbox[0].GBKind;
    if (Check_EMotorConfiguration(c->nMotor, &c->AxleMask, c->DrvSrcPos, CtrlName) < 0) {
        // A plain delete is enough here, since no strategy object exists yet; later failures go
        // through ctrlFree.
        delete c;
        return nullptr;
    }
    auto fail = [c]() -> void * {
        ctrlFree(c);
        return nullptr;
    };
    const int sst = iGetIntOpt(inf, "PowerTrain.Control.StartEngineWithSST", 1);
    tPTControlOSMCfgIF &o = ptControl.OSM.CfgIF;
    o.GBKind = c->GBKind;
    o.StartEngineWithSST = sst;
    // Enables exactly the five functions for which ctrlCalc has a case.
    for (int f = 0; f < OSMFunc_n; f++)
        o.Func_used[f] = f == OSMFunc_Absent || f == OSMFunc_PowerOff || f == OSMFunc_PowerOn ||
                         f == OSMFunc_Start || f == OSMFunc_Drive;
    if (PTControlOSM_New(inf) < 0) return fail();
    if (GasInterpret_New(&ptControl.GasInterpret, inf, "PowerTrain.Control.", CtrlName, cfg) < 0) return fail();
    const char *pre = "PowerTrain.Control.";
    for (int k = 0; k < c->nMotor; k++) {
        c->RegBrake[k] = SM_RegBrake_New(inf, pre, CtrlName, cfg, k);
        c->RegDrag[k] = SM_RegDrag_New(inf, pre, CtrlName, cfg, k);
        c->ElecDrive[k] = SM_ElecDrive_New(inf, pre, CtrlName, cfg, k);
        // Tested after all three calls, so that ctrlFree releases whichever of them succeeded.
        if (c->RegBrake[k] == nullptr || c->RegDrag[k] == nullptr || c->ElecDrive[k] == nullptr) return fail();
    }
    c->BattMan = BattMan_New(inf, cfg, "PowerTrain.Control", 0, 0, 1, 0);
    if (c->BattMan == nullptr) return fail();
    // The last two arguments select electric consumption without fuel.
    if (Consump_New(&ptControl.Consump, inf, pre, CtrlName, cfg, 0, 1) < 0) return fail();
    cfg->StartEngineWithSST = sst;
    Calc_ElecVelocity_max(cfg, c->nMotor, c->DrvSrcPos);
    TrqRatio_Get(inf);
    auto &r = ptControl.TrqRatio;
    r.RearFront2RearRear = iGetDblOpt(inf, "PowerTrain.Control.TrqRatio.RearFront2RearRear", 0.5);
    r.RearRear = iGetDblOpt(inf, "PowerTrain.Control.TrqRatio.RearRear", 0.5);
    return c;
}

void ctrlDelete(void *h)
{
    if (h != nullptr) ctrlFree(static_cast<tCtrlBEV *>(h));
}

void ctrlDeclQuants(void *h)
{
    if (h == nullptr) return;
    const auto &c = *static_cast<const tCtrlBEV *>(h);
    ptControl_DeclQuants();
    tDDefault *df = DDefaultCreate("PT.Control.");
    // The mask keeps out ratios that have nothing to divide, such as a front-to-rear ratio with
    // front motors alone.
    TrqRatio_DeclQuants(df, c.AxleMask);
    DDefaultDelete(df);
}

void drive(tCtrlBEV &c, tPTControlIF *f, double dt)
{
    const int nM = c.nMotor, nW = std::min(c.nWheels, static_cast<int>(PT_nWheelMax));
    for (int k = 0; k < nM; k++) {
        // raw holds the motor-to-wheel ratios as bevCalc gave them, eff the same times the
        // friction clutch's torque ratio: 9 with a clutch ratio of 0.5 becomes 4.5.
        double *raw = c.WheelRatios.Slot[k + 1], *eff = raw + PT_nWheelMax;
        const bool friction = c.GBClKind[k] == ClKind_Friction;
        const double r = friction ? f->GearboxIn[k].Clutch.i_TrqIn2Out : 1.0;
        // Beyond the wheels the ratios are 0, and 0 · 1 the zero the creation left: only a
        // clutch's ratio there is set every cycle.
        const int nr = friction ? static_cast<int>(PT_nWheelMax) : nW;
        for (int w = 0; w < nr; w++) {
            raw[w] = w < nW ? f->MotorIn[k].i_M2W[w] : 0;
            eff[w] = raw[w] * r;
        }
    }
    GasInterpret_Calc(&ptControl.GasInterpret, f);
    const double T = ptControl.GasInterpret.Trq_trg;
    Calc_i_GI2M(nM, c.AxleMask, c.DrvSrcPos, c.TrqSplit);
    double Tk[PT_nCompMax];
    int zero[PT_nCompMax];
    for (int k = 0; k < nM; k++) {
        // With T = 200 and a split of 0.5 the motor gets 100. In reverse it becomes -100 if there
        // is no box or the box ratio is positive, as the motor itself must then turn backwards; a
        // negative ratio already reverses the wheels.
        Tk[k] = c.TrqSplit[k] * T;
        if (f->SelectorCtrl == -1 && (f->CfgIF->Gearbox[k].GBKind == GBKind_NoGearbox || f->GearboxIn[k].i > 0))
            Tk[k] = -Tk[k];
        zero[k] = c.GBClKind[k] == ClKind_Friction && f->GearboxIn[k].Clutch.Pos >= 0.01;
    }
    // What remains is the high-voltage load other than the motors: 21000 in total with 20000 drawn
    // by the motors leaves 1000.
    double other = f->PwrSupplyIn.Pwr_HV1;
    for (int k = 0; k < nM; k++) other -= f->MotorIn[k].PwrElec;
    const double Pmax = f->BattHVIn.Pwr_max - 50;
    // For Pwr_max = 60050 and other = 1000, 59000 is left for driving and -61000 for charging. The
    // bounds at 0 keep either limit from changing its sign.
    const double Pdis = std::max(0.0, Pmax - other), Pchg = std::min(0.0, -Pmax - other);
    for (int k = 0; k < nM; k++) {
        tPTCtrlMotorIn &in = f->MotorIn[k];
        const double eta = Calc_eta(&in), w = std::max(1e-5, std::fabs(in.rotv));
        // With a split of 0.5, Pdis = 59000, eta = 0.9 and w = 100 the limit is 265.5 Nm. Lowering
        // the input field is not cumulative, because copyInputs restores it from the motor control
        // unit. The floor on w avoids a division by zero at standstill.
        in.TrqMot_max = std::min(in.TrqMot_max, c.TrqSplit[k] * Pdis * eta / w);
        in.TrqGen_max = std::max(in.TrqGen_max, eta > 0 ? c.TrqSplit[k] * Pchg / eta / w : 0.0);
    }
    int &mode = ptControl.StrategyMode;
    if (ptControl.StrategyMode_trg_SetManual) {
        const int t = ptControl.StrategyMode_trg;
        // A manual target takes effect only between the three driving modes; with another current
        // or requested mode the mode stays.
        if (mode == SMode_RegBrake || mode == SMode_RegDrag || mode == SMode_ElecDrive)
            if (t == SMode_RegBrake || t == SMode_RegDrag || t == SMode_ElecDrive) mode = t;
    } else {
        int t = SMode_ElecDrive;
        // Braking is tested before drag, and electric drive is what remains. Motor 0's objects
        // decide for the other motors as well, so the motors share one mode.
        if (SM_RegBrake_Check(c.RegBrake[0], f, mode, T, 0))
            t = SMode_RegBrake;
        else if (SM_RegDrag_Check(c.RegDrag[0], f, mode, T, 0))
            t = SMode_RegDrag;
        ptControl.StrategyMode_trg = t;
        if (mode == SMode_RegBrake || mode == SMode_RegDrag || mode == SMode_ElecDrive) mode = t;
    }
    for (int k = 0; k < nM; k++) {
        if (mode == SMode_ElecDrive)
            SM_ElecDrive_Calc(c.ElecDrive[k], f, Tk[k], T, zero[k]);
        else if (mode == SMode_RegBrake)
            SM_RegBrake_Calc(c.RegBrake[k], f, &c.WheelRatios, T, Tk[k], 1, zero[k]);
        else if (mode == SMode_RegDrag)
            SM_RegDrag_Calc(c.RegDrag[k], f, Tk[k], zero[k]);
    }
    // A torque target from outside replaces the strategy's result: first choice is the drive
    // source's target, then the gear box's. With neither set the strategy's torque stands. The
    // motor limit applies in both directions, so a target of 300 with a limit of 250 becomes 250.
    for (int k = 0; k < nM; k++) {
        double t = PT_NotSet;
        const double ds = f->DriveSrcIn[k].Trq_trg;
        if (k < f->CfgIF->nGearbox && f->GearboxIn[k].Trq_DriveSrc_trg != PT_NotSet)
            t = ds != PT_NotSet ? ds : f->GearboxIn[k].Trq_DriveSrc_trg;
        else if (ds != PT_NotSet)
            t = ds;
        if (t != PT_NotSet) {
            const double lim = std::fabs(f->MotorIn[k].TrqMot_max);
            f->MotorOut[k].Trq_trg = std::clamp(t, -lim, lim);
        }
    }
    // Slot[1] is motor 0's row, matching the first motor slot 0. The call comes after the mode is
    // settled, since torque is delivered to the brakes in SMode_RegBrake alone.
    Calc_Trq2Brake(f, 0, T, Tk, c.WheelRatios.Slot[1], nW, nM, mode, 1,
                   c.RegBrake[0] != nullptr ? c.RegBrake[0]->Allowed : 0);
    BattMan_Calc(c.BattMan, f, mode, dt);
    f->StrategyMode = mode;
}

int ctrlCalc(void *h, tPTControlIF *f, double dt)
{
    tCtrlBEV &c = *static_cast<tCtrlBEV *>(h);
    // Also advances the operating state machine, whose OSMFunc selects the case below.
    if (PTControl_CycleStart(f, dt) < 0) return -1;
    tPTControlOSMIF &o = ptControl.OSM.IF;
    int result = 0;
    switch (o.OSMFunc) {
    case OSMFunc_Absent:
    case OSMFunc_PowerOff:
    case OSMFunc_PowerOn: result = OperState_NoDrive_Set(o.OSMFunc, f, c.nMotor, c.nMotor); break;
    case OSMFunc_Start:
        for (int k = 0; k < c.nMotor; k++) {
            f->MotorOut[k].Load = PT_NotSet;
            f->MotorOut[k].Trq_trg = 0;
            f->MotorOut[k].rotv_trg = PT_NotSet;
            f->GearboxOut[k].Clutch.Pos = f->GearboxOut[k].Clutch_dis.Pos = PT_NotSet;
        }
        // drive() changes the mode only when it is already one of its three, so starting has to
        // enter one of them.
        ptControl.StrategyMode = f->StrategyMode = SMode_ElecDrive;
        result = 1;
        break;
    case OSMFunc_Drive:
        drive(c, f, dt);
        break;
    default:
        break;
    }
    // Reported back to the state machine: 1 from the start case, 0 while driving.
    o.FuncReturn = result;
    SetGearNoTrg(c.GBKind, f->SelectorCtrl, f->OperationState, f->GearNoTrg, &f->GearboxOut[0].GearNoTrg);
    return result;
}

} // namespace

int Check_EMotorConfiguration(int n, int *mask, const int *pos, const char *name)
{
    *mask = 0;
    if (n <= 0) {
        LogErrF(EC_Init, "%s: number of electric motors must be greater than 0", name);
        return -1;
    }
    // Indexed by drive source position, giving the mask bit; -1 adds none. Entries 10 and 11 both
    // hold 0, so two motors there produce mask 1.
    static const int groupOf[22] = {-1, -1, 0, 1, 2, 3, 4, 5, -1, -1, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5};
    const int m = std::min(n, static_cast<int>(PT_nCompMax));
    for (int k = 0; k < m; k++)
        if (pos[k] >= 0 && pos[k] <= DSP_RR4 && groupOf[pos[k]] >= 0) *mask |= 1 << groupOf[pos[k]];
    auto atDiff = [](int p) { return p >= DSP_Front && p <= DSP_Rear4; };
    auto atWheel = [](int p) { return p >= DSP_FL && p <= DSP_RR4; };
    int nDiff = 0, nWheel = 0;
    for (int k = 0; k < m; k++) {
        nDiff += atDiff(pos[k]);
        nWheel += atWheel(pos[k]);
    }
    if (n >= 3 && n <= 12) {
        if (nDiff + nWheel != n) {
            LogErrF(EC_Init, "%s: Plausibility check failed. Number of connected Drive Sources does not match number of motors.",
                    name);
            return -1;
        }
        // Wheel motors come in pairs, so an odd count needs one at a differential: one there and
        // two at wheels pass, three at wheels do not.
        if (n % 2 == 1 && nDiff == 0) {
            LogErrF(EC_Init, "%s: one of the %d drive sources should be connected to a front or rear differential", name, n);
            return -1;
        }
        return 0;
    }
    if (n == 2) {
        if (nDiff == 2 || nWheel == 2) return 0;
        if (nDiff == 1) {
            LogErrF(EC_Init, "%s: please connect either to two wheels or to two differentials", name);
            return -1;
        }
        // Reached with no motor at a differential and fewer than two at wheels; the loop finds
        // which one to name in the message.
        for (int k = 0; k < 2; k++)
            if (!atWheel(pos[k])) {
                LogErrF(EC_Init, "%s: drive source %d not connected to a wheel", name, k);
                return -1;
            }
        return 0;
    }
    // A single motor may also sit at DSP_Center, which atDiff does not cover.
    if (pos[0] >= DSP_Center && pos[0] <= DSP_Rear4) return 0;
    LogErrF(EC_Init, "%s: drive source 0 not connected to a differential", name);
    return -1;
}

// Gives each motor its share of the demanded torque. The shares add up to 1 when both wheels of
// each wheel-driven axle have a motor.
void Calc_i_GI2M(int n, int mask, const int *pos, double *split)
{
    if (n == 1) {
        split[0] = 1;
        return;
    }
    const auto &r = ptControl.TrqRatio;
    const bool fr = mask & 1, fr2 = mask & 8, re = mask & 2, re2 = mask & 4, re3 = mask & 16, re4 = mask & 32;
    double F = 1, R = 1;
    // The front-to-rear ratio counts only with motors on both sides: 0.4 gives F = 0.4 and R =
    // 0.6, while front motors alone keep F = 1.
    if ((fr || fr2) && (re || re2 || re3 || re4)) {
        F = r.Front2Rear;
        R = 1 - F;
    }
    double front = F, front2 = F;
    if (fr && fr2) {
        front = r.Front * F;
        front2 = F - front;
    }
    double rear = R, rear2 = R, rear3 = R, rear4 = R;
    const int nRear = re + re2 + re3 + re4;
    if (nRear > 1) {
        // Splits the rear share between two groups first, then within each. With R = 0.6 and a
        // group ratio of 0.5, p and q are 0.3; a group with one axle keeps its 0.3, a full one
        // divides it again.
        if ((re || re2) && (re3 || re4)) {
            const double p = r.RearFront2RearRear * R, q = R - p;
            if (re && re2) {
                rear = r.Rear * p;
                rear2 = p - rear;
            } else {
                rear = rear2 = p;
            }
            if (re3 && re4) {
                rear3 = r.RearRear * q;
                rear4 = q - rear3;
            } else {
                rear3 = rear4 = q;
            }
        } else {
            // Here both motors groups belong to the same rear pair, so the other pair's values are
            // computed but not picked below.
            rear = r.Rear * R;
            rear2 = R - rear;
            rear3 = r.RearRear * R;
            rear4 = R - rear3;
        }
    }
    const double share[6] = {front, rear, rear2, front2, rear3, rear4};
    static const int diffGroup[8] = {-1, -1, 0, 1, 2, 3, 4, 5};
    for (int k = 0; k < n && k < PT_nCompMax; k++) {
        const int p = pos[k];
        double s = 0;
        if (p >= DSP_Front && p <= DSP_Rear4)
            s = share[diffGroup[p]];
        else if (p >= DSP_FL && p <= DSP_RR4) {
            static const int wheelGroup[12] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5};
            // A wheel motor carries half its axle's share: 0.4 at the front gives 0.2 per wheel.
            s = 0.5 * share[wheelGroup[p - DSP_FL]];
        }
        split[k] = s;
    }
}

int PowerTrain_Register_Electric(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(bevNew);
    d.Calc = Model_Op(bevCalc);
    d.Delete = Model_Op(bevDelete);
    d.DeclQuants = bevDeclQuantsOp;
    d.ModelCheck = Model_Op(bevModelCheck);
    d.PreSimSetup = Model_Op(bevPreSim);
    d.PT_ParamsChanged = ParamsChanged_IgnoreCheck;
    return pt_RegisterQOR(ModelClass_PowerTrain, "BEV", &d);
}

int PTControl_Register_BEV(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(ctrlNew);
    d.Calc = Model_Op(ctrlCalc);
    d.Delete = Model_Op(ctrlDelete);
    d.DeclQuants = ctrlDeclQuants;
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    // Both names lead to the same operations, and ctrlNew ignores which one was chosen.
    pt_RegisterQOR(ModelClass_PTControl, "BEV_Auto_AMT", &d);
    return pt_RegisterQOR(ModelClass_PTControl, "BEV", &d);
}

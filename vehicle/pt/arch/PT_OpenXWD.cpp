// Power-train kind "OpenXWD": the drive line, or the whole power train, comes from outside (a
// kind of class PTDriveLineXWD or PowerTrainXWD that a user project registers, or direct
// variable access when none is selected). In the interface modes "WithEngine" and "WithMotor"
// the program's own engine (with clutch, ISG and gear box) or motor (with its gear box) drives
// the outside drive line; otherwise the outside power train does it all, with the program's
// own control units where the data set selects them. The kind keeps the wheels, integrating
// their speeds from the drive torques the outside model returns, and runs the power-train
// control once a cycle before the sub-steps. One static instance; nothing allocated per cycle.
#include "vehicle/pt/arch/PT_XWD.h"

#include "vehicle/pt/driveline/DL_Generic.h"
#include "vehicle/pt/arch/PT_Control.h"
#include "vehicle/pt/electric/PT_Electric.h"
#include "vehicle/pt/driveline/PT_Generic.h"
#include "vehicle/pt/arch/PT_Hybrid.h"
#include "vehicle/pt/frame/PowerTrain_Internal.h"

#include "core/dict/DataDict.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "vehicle/records/TireNo.h"

#include <cstdio>
#include <cstring>

namespace {

struct tPTOpenXWD {
    struct {
        double Iyy, Spare, rota;
    } Wheel[PT_nWheelMax];
    double Inert_DL[PT_nWheelMax]; // drive-line inertia on the wheel, from the outside model
    tModelClassDesc DLDesc;
    void *DLHandle;
    tDriveLineXWD_CfgIF DLCfg;
    tDriveLineXWD_IF DLIF;
    tModelClassDesc PTDesc;
    void *PTHandle;
    tPowerTrainXWD_CfgIF PTCfg;
    tPowerTrainXWD_IF PTIF;
    // Mode 2: a model is selected for the engine, battery, motor, transmission control unit.
    int ECU, BCU, MCU, TCU;
    int nWheels, nMotor, nGearbox;
    int nGearboxIn; // gear-box slots whose targets the outside power train gets (gear box 0 at least)
    int DirectAccess; // no outside model: its outputs are written by direct variable access
    int CalcSupp2Bdy_Trq;
    int Mode;
};
tPTOpenXWD MyPTOpenXWD;

using tXWDNew = void *(tInfo *, tPowerTrainXWD_CfgIF *, const char *);
using tXWDCalc = int(void *, tPowerTrainXWD_IF *, double);
using tXWDDelete = void(void *);
using tXWDPreSim = int(void *, tPTPreSimIF *, tPowerTrainXWD_IF *);
const char *const Msg = "PowerTrain OpenXWD";

// 1 when prefix selects no model: neither its ".Kind" nor its ".FName" key is given, the one
// given is empty, or no kind is found for the class under it.
int checkIfDVA(tInfo *inf, const char *prefix, int modelClass)
{
    char key[160];
    snprintf(key, sizeof key, "%s.Kind", prefix);
    const char *s = iGetStrOpt(inf, key, nullptr);
    if (s == nullptr) {
        snprintf(key, sizeof key, "%s.FName", prefix);
        s = iGetStrOpt(inf, key, nullptr);
    }
    if (s == nullptr || s[0] == '\0') return 1; // no key names a model: nothing to identify
    tParamIdent pi{};
    tInfo *h = SimCore_Identify_VhclParams(&pi, inf, modelClass, prefix, nullptr);
    const int none = h == nullptr || pi.kind == nullptr;
    if (h != nullptr && pi.isExternal) InfoDelete(h);
    return none;
}

// An outside model: its descriptor, handle and configuration record, under a key prefix of
// a model class.
template <class C> struct tOutside {
    tModelClassDesc &Desc;
    void *&Handle;
    C *Cfg;
    const char *Prefix;
    int Class, FileId;
};

template <class C> void deleteOutside(const tOutside<C> &o)
{
    if (o.Handle != nullptr && o.Desc.Delete != nullptr) Model_OpAs<tXWDDelete>(o.Desc.Delete)(o.Handle);
    o.Handle = nullptr;
    o.Desc = tModelClassDesc{};
}

tOutside<tPowerTrainXWD_CfgIF> outsidePT(tPTOpenXWD &X)
{
    return {X.PTDesc, X.PTHandle, &X.PTCfg, "PowerTrain.PTXWD", ModelClass_PowerTrainXWD, 1081};
}
tOutside<tDriveLineXWD_CfgIF> outsideDL(tPTOpenXWD &X)
{
    return {X.DLDesc, X.DLHandle, &X.DLCfg, "PowerTrain.DLXWD", ModelClass_PTDriveLineXWD, 1137};
}

// Creates the outside model of o; 0 or -1 (with the model deleted).
template <class C> int newOutside(const tOutside<C> &o, tInfo *inf)
{
    tPTIdent id;
    if (pt_Identify(inf, pt_FileId(o.FileId), o.Class, o.Prefix, nullptr, &id) != 0) return -1;
    o.Desc = *id.Desc;
    auto fail = [&]() {
        deleteOutside(o);
        pt_IdentDone(&id);
        return -1;
    };
    // An outside kind that cannot be made or lacks an operation is named, so that its author
    // sees why the run did not start.
    if (auto fnew = Model_OpAs<void *(tInfo *, C *, const char *)>(o.Desc.New)) {
        o.Handle = fnew(id.Inf, o.Cfg, id.KindKey);
        if (o.Handle == nullptr) {
            LogErrF(EC_Init, "%s: kind '%s' could not be created", o.Prefix, id.Kind);
            return fail();
        }
        if (o.Desc.Delete == nullptr) {
            LogErrF(EC_Init, "%s: kind '%s' has no %s operation", o.Prefix, id.Kind, "Delete");
            return fail();
        }
        InfoParam_GetModelDescr(id.FileId, id.Desc, o.Handle);
    }
    if (o.Desc.Calc == nullptr) {
        LogErrF(EC_Init, "%s: kind '%s' has no %s operation", o.Prefix, id.Kind, "Calc");
        return fail();
    }
    if (o.Desc.DeclQuants != nullptr) o.Desc.DeclQuants(o.Handle);
    pt_IdentDone(&id);
    return 0;
}

void addBody(tPowerTrainCfgIF *cfg, const tXWDBody &b)
{
    PowerTrain_AddBdy(cfg, &b.Bdy, b.Mounting);
}

// The outside configuration into the power-train configuration and the component
// configurations that the power-train control reads.
void transferCfg(tPTOpenXWD &X, tPowerTrainCfgIF *cfg)
{
    const tPowerTrainXWD_CfgIF &c = X.PTCfg;
    cfg->PTKind = c.PTKind;
    cfg->DL_iDiff_mean = c.DriveLine.iDiff_mean;
    PowerTrain_AddBdy(cfg, &c.Engine.Bdy, c.Engine.Mounting);
    PowerTrain_AddBdy(cfg, &c.Engine.TankBdy, c.Engine.TankMounting);
    X.nMotor = c.nMotor < 0 ? 0 : (c.nMotor > PT_nCompMax ? PT_nCompMax : c.nMotor);
    X.nGearbox = c.nGearbox < 0 ? 0 : (c.nGearbox > PT_nCompMax ? PT_nCompMax : c.nGearbox);
    X.nGearboxIn = X.nGearbox > 0 ? X.nGearbox : 1;
    for (int k = 0; k < X.nGearbox; k++) addBody(cfg, c.Gearbox[k].Body);
    for (int k = 0; k < X.nMotor; k++) addBody(cfg, c.Motor[k].Body);

    tPTEngineCfgIF &e = powerTrain.Engine.CfgIF;
    e.rotv_off = c.Engine.rotv_off;
    e.rotv_max = c.Engine.rotv_max;
    e.rotv_idle = c.Engine.rotv_idle;
    e.rotv_opt = c.Engine.rotv_opt;
    e.TrqFull = c.Engine.TrqFull;
    e.TrqDrag = c.Engine.TrqDrag;
    e.TrqOpt = c.Engine.TrqOpt;
    powerTrain.Engine.HeatPerVolume = c.Engine.Fuel_l2kWh;
    powerTrain.Clutch[0].CfgIF.ClKind = c.ClKind;
    // Gear box 0 is the main one whatever the count; the others as many as counted.
    const int nGB = X.nGearbox > 0 ? X.nGearbox : 1;
    for (int k = 0; k < nGB; k++) {
        tPTGearBoxCfgIF &g = powerTrain.GearBox[k].CfgIF;
        const tXWDGearbox &s = c.Gearbox[k];
        g.GBKind = s.GBKind;
        g.ClKind = s.ClKind;
        g.nFGears = s.nFGears;
        g.nBGears = s.nBGears;
        std::memcpy(g.iFGear, s.iFGear, sizeof g.iFGear);
        std::memcpy(g.iBGear, s.iBGear, sizeof g.iBGear);
    }
    auto motor = [](tPTMotorCfgIF &m, const tXWDMotorCfg &s) {
        m.Level = s.Level;
        m.Ratio = s.Ratio;
        m.Mot.TrqMap = s.TrqMot;
        m.Gen.TrqMap = s.TrqGen;
        m.rotv_Mot_max = s.rotv_Mot_max;
        m.rotv_Gen_max = s.rotv_Gen_max;
    };
    motor(powerTrain.ISG.CfgIF, c.ISG);
    for (int k = 0; k < X.nMotor; k++) motor(powerTrain.Motor[k].CfgIF, c.Motor[k]);
    powerTrain.MotorCU.CfgIF.nMotor = X.nMotor;
    for (int k = 0; k < PT_nCompMax; k++) powerTrain.DriveLine.CfgIF.DriveSourcePos[k] = c.DriveLine.Pos[k];
    auto batt = [](tPTPwrSupplyBattCfg &b, const tXWDBattCfg &s) {
        b.SOC_min = s.SOC_min;
        b.SOC_max = s.SOC_max;
        b.Capacity = s.Capacity;
        b.Voltage = s.Voltage;
        b.Temp_init = s.Temp_init;
        b.TempCool_init = s.TempCool_init;
    };
    batt(powerTrain.PowerSupply.CfgIF.BattLV, c.BattLV);
    batt(powerTrain.PowerSupply.CfgIF.BattHV, c.BattHV);
    powerTrain.TransmCU.CfgIF.nGearbox = nGB;

    cfg->Engine_rotv_max = c.Engine.rotv_max;
    cfg->Engine_rotv_idle = c.Engine.rotv_idle;
    const tXWDGearbox &g0 = c.Gearbox[0];
    cfg->GBKind = g0.GBKind;
    cfg->nFGears = g0.nFGears;
    cfg->nBGears = g0.nBGears;
    std::memcpy(cfg->iFGear, g0.iFGear, sizeof cfg->iFGear);
    std::memcpy(cfg->iBGear, g0.iBGear, sizeof cfg->iBGear);
}

void declQuants(tPTOpenXWD &X)
{
    tDDefault *df = DDefaultCreate("%s", "");
    for (int w = 0; w < X.nWheels; w++) {
        const char *n = Vehicle_TireNo_Str(w);
        char name[64];
        snprintf(name, sizeof name, "PT.W%s.Inert_in", n);
        DDefDouble4(df, name, "kgm^2", &X.Inert_DL[w], DDictPlace_VC);
        snprintf(name, sizeof name, "PT.W%s.rota", n);
        DDefDouble4(df, name, "rad/s^2", &X.Wheel[w].rota, DDictPlace_None);
    }
    DDefaultDelete(df);
}

// The program's own components of the modes, as far as they were made (deleting one never
// made does nothing).
void deleteComponents(tPTOpenXWD &X)
{
    if (X.Mode != 2 || X.ECU) EngineCU_Delete(-1);
    Engine_Delete(-1);
    if (X.Mode != 2 || X.MCU) MotorCU_Delete(-1);
    Inverter_Delete(-1);
    Motor_Delete(-1);
    Inverter_Delete(0);
    Motor_Delete(0);
    TransmCU_Delete(-1);
    Clutch_Delete(0);
    GearBox_Delete(0);
    if (X.Mode != 2 || X.BCU) BatteryCU_Delete(-1);
    PowerSupply_Delete(-1);
}

void xwdDeleteAll(tPTOpenXWD &X)
{
    PTControl_Delete(-1);
    // The component configurations hold copies of the maps about to be freed.
    tPTEngineCfgIF &e = powerTrain.Engine.CfgIF;
    if (X.Mode == 2) {
        if (e.TrqFull == X.PTCfg.Engine.TrqFull) e.TrqFull = nullptr;
        if (e.TrqDrag == X.PTCfg.Engine.TrqDrag) e.TrqDrag = nullptr;
        if (e.TrqOpt == X.PTCfg.Engine.TrqOpt) e.TrqOpt = nullptr;
        auto motor = [](tPTMotorCfgIF &m, const tXWDMotorCfg &s) {
            if (m.Mot.TrqMap == s.TrqMot) m.Mot.TrqMap = nullptr;
            if (m.Gen.TrqMap == s.TrqGen) m.Gen.TrqMap = nullptr;
        };
        motor(powerTrain.ISG.CfgIF, X.PTCfg.ISG);
        for (int k = 0; k < PT_nCompMax; k++) motor(powerTrain.Motor[k].CfgIF, X.PTCfg.Motor[k]);
    }
    deleteComponents(X);
    deleteOutside(outsideDL(X));
    deleteOutside(outsidePT(X));
    PowerTrainXWD_FreeMaps(&X.PTCfg);
    X = tPTOpenXWD{};
}

// The outside drive line's ratio from its input to each wheel, as the controls take it: half
// the mean differential ratio on each wheel of the axle its drive source drives, a quarter on
// each through a centre differential, the whole on a wheel driven alone (in the wheel order
// FL, FR, RL, RR, RL2, RR2, ...); none where the position names no such wheels.
void driveLineRatios(tPTOpenXWD &X, int pos, double iDiff)
{
    double *r = PowerTrain.DriveLine.DriveOut[0].i_D2W;
    for (int w = 0; w < PT_nWheelMax; w++) r[w] = 0;
    const int n = X.nWheels;
    if (pos == DSP_Center) {
        for (int w = 0; w < n && w < 4; w++) r[w] = 0.25 * iDiff;
    } else if (pos == DSP_Front || pos == DSP_Rear || pos == DSP_Rear2) {
        const int a = pos == DSP_Front ? 0 : pos == DSP_Rear ? 2 : 4; // the axle's left wheel
        if (a + 1 < n) r[a] = r[a + 1] = 0.5 * iDiff;
    } else if (pos >= DSP_FL && pos - DSP_FL < n) {
        r[pos - DSP_FL] = iDiff;
    }
}

// The control's ratios from the program's drive source (the ISG on the engine, or motor 0) to
// the wheels: through clutch 0 and gear box 0 (with their torque ratios) and the drive line.
void sourceRatios(tPTOpenXWD &X)
{
    const tPTGearBoxIF &gb = PowerTrain.GearBox.IF[0];
    double f = ptHyb_ClutchFactor(powerTrain.GearBox[0].CfgIF.ClKind, gb.ClutchOut.i_TrqIn2Out) * gb.i_TrqIn2Out;
    if (X.Mode == 0) f *= ptHyb_ClutchFactor(powerTrain.Clutch[0].CfgIF.ClKind, PowerTrain.Clutch[0].i_TrqIn2Out);
    double *dst = X.Mode == 0 ? PowerTrain.Control.ISGIn.i_M2W : PowerTrain.Control.MotorIn[0].i_M2W;
    const double *r = PowerTrain.DriveLine.DriveOut[0].i_D2W;
    for (int w = 0; w < X.nWheels; w++) dst[w] = f * r[w];
}

// The outside drive line of modes 0 and 1 under "PowerTrain.DLXWD", or direct access when none
// is selected; 0 or -1.
int newDriveLine(tPTOpenXWD &X, tInfo *inf, tPowerTrainCfgIF *cfg)
{
    int &pos0 = powerTrain.DriveLine.CfgIF.DriveSourcePos[0];
    if (checkIfDVA(inf, "PowerTrain.DLXWD", ModelClass_PTDriveLineXWD) == 1) {
        LogWarnF(EC_Init, "%s: No selected DriveLineXWD model; calculation using DVA is possible, but without "
                 "'integration substepping'", Msg);
        X.DirectAccess = 1;
        cfg->DL_iDiff_mean = iGetDblOpt(inf, "PowerTrain.DL.iDiff_mean", 3.0);
        if (X.Mode == 1) Assign_DriveSourcePos(inf, Msg, &pos0);
        driveLineRatios(X, pos0, cfg->DL_iDiff_mean);
        return 0;
    }
    X.DLCfg.nWheels = X.nWheels;
    if (newOutside(outsideDL(X), inf) != 0) return -1;
    cfg->DL_iDiff_mean = X.DLCfg.iDiff_mean;
    if (X.Mode == 1) pos0 = X.DLCfg.Pos;
    driveLineRatios(X, X.DLCfg.Pos, X.DLCfg.iDiff_mean);
    return 0;
}

// What modes 0 and 1 begin with: the kind code, one gear box (with nClutch clutches), the
// supply with its bodies, the battery control unit and the drive line; 0 or -1.
int supplyAndDriveLine(tPTOpenXWD &X, tInfo *inf, tPowerTrainCfgIF *cfg, int ptKind, int nClutch)
{
    cfg->PTKind = ptKind;
    powerTrain.TransmCU.CfgIF.nGearbox = X.nGearbox = 1;
    powerTrain.TransmCU.CfgIF.nClutch = nClutch;
    if (PowerSupply_New(inf, -1) != 0) return -1;
    PowerSupply_TransferToPTCfgIF_AddBdy(cfg, &powerTrain.PowerSupply.CfgIF);
    return BatteryCU_New(inf, -1) != 0 || newDriveLine(X, inf, cfg) != 0 ? -1 : 0;
}

// Mode 0: supply, battery control, the drive line, gear box 0 behind clutch 0, the engine with
// its ISG and inverter, and the transmission, engine and motor control units.
int newWithEngine(tPTOpenXWD &X, tInfo *inf, tPowerTrainCfgIF *cfg)
{
    if (supplyAndDriveLine(X, inf, cfg, PTKind_Generic, 1) != 0) return -1;
    if (ptHyb_GearBox(inf, cfg, 0, nullptr) != 0 || Clutch_New(inf, 0) != 0) return -1;
    SetupClutchLinks(&powerTrain.Clutch[0], cfg->PTKind);
    if (ptHyb_Engine(inf, cfg, true) != 0 || ptHyb_ISG(inf, cfg, "OpenXWD with engine") != 0) return -1;
    if (TransmCU_New(inf, -1) != 0) return -1;
    TransmCU_TransferToPTCfgIF(cfg, &powerTrain.TransmCU.CfgIF);
    powerTrain.MotorCU.CfgIF.nMotor = X.nMotor = 0;
    return EngineCU_New(inf, -1) != 0 || MotorCU_New(inf, -1) != 0 ? -1 : 0;
}

// Mode 1: supply, battery control, the drive line, gear box 0 behind motor 0 with its inverter,
// and the transmission and motor control units.
int newWithMotor(tPTOpenXWD &X, tInfo *inf, tPowerTrainCfgIF *cfg)
{
    if (supplyAndDriveLine(X, inf, cfg, PTKind_BEV, 0) != 0) return -1;
    if (ptHyb_GearBox(inf, cfg, 0, &PowerTrain.Motor[0]) != 0 || ptHyb_Motor(inf, cfg, 0) != 0) return -1;
    if (TransmCU_New(inf, -1) != 0) return -1;
    TransmCU_TransferToPTCfgIF(cfg, &powerTrain.TransmCU.CfgIF);
    powerTrain.MotorCU.CfgIF.nMotor = X.nMotor = 1;
    return MotorCU_New(inf, -1);
}

// Mode 2: the outside power train (or direct access), its configuration handed on, and the
// control units the data set selects.
int newOutsidePowerTrain(tPTOpenXWD &X, tInfo *inf, tPowerTrainCfgIF *cfg)
{
    X.PTIF.CfgIF = &X.PTCfg;
    X.PTCfg.nWheels = X.nWheels;
    if (checkIfDVA(inf, "PowerTrain.PTXWD", ModelClass_PowerTrainXWD) == 1) {
        LogWarnF(EC_Init, "%s: No selected PowerTrainXWD model; calculation using DVA is possible, but without "
                 "'integration substepping'", Msg);
        X.DirectAccess = 1;
        if (PowerTrainXWD_GetCfgOutIF(inf, &X.PTCfg, "DVA") != 0) return -1;
    } else if (newOutside(outsidePT(X), inf) != 0) {
        return -1;
    }
    X.PTIF.BattLVIn.Temp_trg = X.PTCfg.BattLV.TempCool_init;
    X.PTIF.BattLVOut.Temp = X.PTCfg.BattLV.Temp_init;
    X.PTIF.BattLVOut.TempCool_out = X.PTCfg.BattLV.TempCool_init;
    X.PTIF.BattHVIn.Temp_trg = X.PTCfg.BattHV.TempCool_init;
    X.PTIF.BattHVOut.Temp = X.PTCfg.BattHV.Temp_init;
    X.PTIF.BattHVOut.TempCool_out = X.PTCfg.BattHV.TempCool_init;
    transferCfg(X, cfg);
    if (TransmCU_New(inf, -1) != 0) return -1;
    X.TCU = checkIfDVA(inf, "PowerTrain.TCU", ModelClass_PTTransmCU) == 0;
    if ((X.ECU = checkIfDVA(inf, "PowerTrain.ECU", ModelClass_PTEngineCU) == 0) && EngineCU_New(inf, -1) != 0)
        return -1;
    if ((X.MCU = checkIfDVA(inf, "PowerTrain.MCU", ModelClass_PTMotorCU) == 0) && MotorCU_New(inf, -1) != 0)
        return -1;
    if ((X.BCU = checkIfDVA(inf, "PowerTrain.BCU", ModelClass_PTBatteryCU) == 0) && BatteryCU_New(inf, -1) != 0)
        return -1;
    if (!X.TCU) powerTrain.TransmCU.CfgIF.AutoWithMan = iGetIntOpt(inf, "PowerTrain.TCU.AutoWithMan", 1);
    if (cfg->GBKind == GBKind_AutoWithManual && powerTrain.TransmCU.CfgIF.AutoWithMan == 0)
        cfg->GBKind = GBKind_AutoNoManual;
    return 0;
}

void *xwdNew(tInfo *inf, tPowerTrainCfgIF *cfg, const char *)
{
    const int err0 = pt_ErrCount();
    tPTOpenXWD &X = MyPTOpenXWD;
    xwdDeleteAll(X);
    X.PTIF.CfgIF = &X.PTCfg;
    X.DLIF.CfgIF = &X.DLCfg;
    const char *mode = iGetStrOpt(inf, "PowerTrain.DL.Interface.Kind", "");
    X.Mode = std::strcmp(mode, "WithEngine") == 0 ? 0 : std::strcmp(mode, "WithMotor") == 0 ? 1 : 2;
    X.nWheels = cfg->nWheels < PT_nWheelMax ? cfg->nWheels : PT_nWheelMax;
    for (int w = 0; w < X.nWheels; w++) X.Wheel[w].Iyy = cfg->Iyy[w];
    X.CalcSupp2Bdy_Trq = iGetIntOpt(inf, "PowerTrain.CalcSupp2Bdy_Trq", 1);
    auto fail = []() -> void * {
        xwdDeleteAll(MyPTOpenXWD);
        return nullptr;
    };
    const int rc = X.Mode == 0 ? newWithEngine(X, inf, cfg)
                   : X.Mode == 1 ? newWithMotor(X, inf, cfg)
                                 : newOutsidePowerTrain(X, inf, cfg);
    if (rc != 0 || PTControl_New(inf, -1) != 0) return fail();
    cfg->StartEngineWithSST = powerTrain.Control.CfgIF.StartEngineWithSST;
    cfg->Velocity_max = powerTrain.Control.CfgIF.Velocity_max;
    declQuants(X);
    if (pt_ErrCount() != err0) return fail();
    return &X;
}

// The control's targets and the driver's inputs into the outside model's inputs: once a cycle,
// as the control runs once before the sub-steps (the wheel states go in every sub-step); the
// targets of the motors and gear boxes the outside model has (its configuration's counts).
void fillInputs(tPTOpenXWD &X, const tPowerTrainIF &f)
{
    tPowerTrainXWD_IF &o = X.PTIF;
    const tPTControlIF &c = PowerTrain.Control;
    o.Ignition = c.Ignition;
    o.Gas = f.Gas;
    o.SelectorCtrl = f.SelectorCtrl;
    o.Velocity = f.Velocity;
    o.EngineIn.set_ISC = c.EngineOut.set_ISC;
    o.EngineIn.FuelCutOff = c.EngineOut.FuelCutOff;
    o.EngineIn.Load = c.EngineOut.Load;
    o.EngineIn.Trq_trg = c.EngineOut.Trq_trg;
    o.EngineIn.rotv_trg = c.EngineOut.rotv_trg;
    auto motor = [](tXWDMotorIn &d, const tPTCtrlMotorOut &s) {
        d.Load = s.Load;
        d.Trq_trg = s.Trq_trg;
        d.rotv_trg = s.rotv_trg;
    };
    motor(o.ISGIn, c.ISGOut);
    for (int k = 0; k < X.nMotor; k++) motor(o.MotorIn[k], c.MotorOut[k]);
    o.ClutchIn = {c.ClutchOut[0].Pos, c.ClutchOut[0].rotv_out_trg, c.ClutchOut[0].Trq_out_trg};
    for (int k = 0; k < X.nGearboxIn; k++) {
        const tPTCtrlGearboxOut &s = c.GearboxOut[k];
        auto &d = o.GearboxIn[k];
        d.GearNoTrg = s.GearNoTrg;
        d.GearNoTrg_dis = s.GearNoTrg_dis;
        d.set_ParkBrake = s.set_ParkBrake;
        d.i_trg = s.i_trg;
        d.rotv_in_trg = s.rotv_in_trg;
        d.Trq_out_trg = s.Trq_out_trg;
        d.Clutch = {s.Clutch.Pos, s.Clutch.rotv_out_trg, s.Clutch.Trq_out_trg};
        d.Clutch_dis = {s.Clutch_dis.Pos, s.Clutch_dis.rotv_out_trg, s.Clutch_dis.Trq_out_trg};
    }
    o.BattLVIn = {c.BattLVOut.Temp_trg, c.BattLVOut.MassFlowCool_trg};
    o.BattHVIn = {c.BattHVOut.Temp_trg, c.BattHVOut.MassFlowCool_trg};
    o.PwrSupplyIn.Pwr_HV1toLV_trg = c.PwrSupplyOut.Pwr_HV1toLV_trg;
}

// The targets of the control units the data set selects in place of the control's, every
// sub-step as the units run in each.
void fillTargets(tPTOpenXWD &X)
{
    tPowerTrainXWD_IF &o = X.PTIF;
    if (X.ECU) {
        o.EngineIn.FuelCutOff = PowerTrain.EngineCU.FuelCutOff;
        o.EngineIn.Load = PowerTrain.EngineCU.Load;
    }
    if (X.MCU) {
        o.ISGIn.Load = PowerTrain.MotorCU.ISGOut.Load;
        for (int k = 0; k < X.nMotor; k++) o.MotorIn[k].Load = PowerTrain.MotorCU.MotorOut[k].Load;
    }
    if (X.TCU) {
        const tPTTransmCUIF &t = PowerTrain.TransmCU;
        o.ClutchIn.Pos = t.ClutchOut[0].Pos;
        for (int k = 0; k < X.nGearboxIn; k++) {
            auto &d = o.GearboxIn[k];
            d.GearNoTrg = t.GearboxOut[k].GearNoTrg;
            d.GearNoTrg_dis = t.GearboxOut[k].GearNoTrg_dis;
            d.set_ParkBrake = t.GearboxOut[k].set_ParkBrake;
            d.i_trg = t.GearboxOut[k].i_trg;
            d.Clutch.Pos = t.GearboxOut[k].Clutch.Pos;
            d.Clutch_dis.Pos = t.GearboxOut[k].Clutch_dis.Pos;
        }
    }
    if (X.BCU) {
        const tPTBatteryCUIF &b = PowerTrain.BatteryCU;
        o.BattLVIn.Temp_trg = b.BattLV.TempCool_in;
        o.BattHVIn.Temp_trg = b.BattHV.TempCool_in;
        o.PwrSupplyIn.Pwr_HV1toLV_trg = b.Pwr_HV1toLV_trg;
    }
}

// The outside model's outputs where the program's own components would have put them, so that
// the power-train control of the next cycle reads them: once a cycle, after the sub-steps (the
// drive-line inertia term of the power balance is booked every sub-step).
void giveOutputs(tPTOpenXWD &X)
{
    const tPowerTrainXWD_IF &o = X.PTIF;
    tPTEngineCUIF &e = PowerTrain.EngineCU;
    if (X.ECU) {
        // The selected engine control unit reads the engine's record, as it would the
        // program's own engine.
        tPTEngineIF &g = PowerTrain.Engine;
        g.rotv = o.EngineOut.rotv;
        g.Trq = o.EngineOut.Trq;
        g.FuelFlow = o.EngineOut.FuelFlow;
    } else {
        e.Status = o.ECU_Status;
        e.Engine_on = static_cast<char>(o.EngineOut.EngineOn != 0);
        e.rotv = o.EngineOut.rotv;
        e.Trq = o.EngineOut.Trq;
        e.TrqDrag = o.EngineOut.TrqDrag;
        e.TrqFull = o.EngineOut.TrqFull;
        e.TrqOpt = o.EngineOut.TrqOpt;
        e.FuelFlow = o.EngineOut.FuelFlow;
    }
    tPTMotorCUIF &m = PowerTrain.MotorCU;
    m.Status = o.MCU_Status;
    auto motor = [](tPTMotorCUIn &in, tPTMotorCUOut &out, const tXWDMotorOut &s) {
        in.rotv = s.rotv;
        in.Trq = s.Trq;
        in.PwrElec = s.PwrElec;
        out.TrqMot_max = s.TrqMot_max;
        out.TrqGen_max = s.TrqGen_max;
    };
    motor(m.ISGIn, m.ISGOut, o.ISGOut);
    for (int k = 0; k < X.nMotor; k++) motor(m.MotorIn[k], m.MotorOut[k], o.MotorOut[k]);
    // The batteries' and the supply's states where the battery control unit takes them; without
    // a unit of the data set's the unit's own outputs (charge and health as the outside model
    // has them) as well, which the control reads.
    tPTPwrSupplyIF &ps = PowerTrain.PowerSupply;
    const auto &so = o.PwrSupplyOut;
    ps.Pwr_LV = so.Pwr_LV;
    ps.Pwr_HV1 = so.Pwr_HV1;
    ps.Pwr_HV2 = so.Pwr_HV2;
    ps.Voltage_LV = so.Voltage_LV;
    ps.Voltage_HV1 = so.Voltage_HV1;
    ps.Voltage_HV2 = so.Voltage_HV2;
    ps.Pwr_HV1toLV = so.Pwr_HV1toLV;
    ps.Pwr_HV1toHV2 = so.Pwr_HV1toHV2;
    ps.Pwr_HV1toLV_max = so.Pwr_HV1toLV_max;
    ps.Pwr_HV1toHV2_max = so.Pwr_HV1toHV2_max;
    ps.Eta_HV1toLV = so.Eta_HV1toLV;
    ps.Eta_HV1toHV2 = so.Eta_HV1toHV2;
    tPTBatteryCUIF &bcu = PowerTrain.BatteryCU;
    auto batt = [&X](tPTPwrSupplyBatt &d, tPTBCUBatt &u, const tXWDBattOut &s) {
        d.Current = s.Current;
        d.AOC = s.AOC;
        d.Energy = s.Energy;
        d.Pwr_max = s.Pwr_max;
        d.Temp = s.Temp;
        d.TempCool_out = s.TempCool_out;
        if (X.BCU) return;
        u.SOC = s.SOC;
        u.SOH = s.SOH;
        u.Current = s.Current;
        u.AOC = s.AOC;
        u.Energy = s.Energy;
        u.Pwr_max = s.Pwr_max;
        u.Temp = s.Temp;
        u.TempCool_out = s.TempCool_out;
    };
    batt(ps.BattLV, bcu.BattLV, o.BattLVOut);
    batt(ps.BattHV, bcu.BattHV, o.BattHVOut);
    if (!X.BCU) bcu.Status = o.BCU_Status;
    if (PowerCalcOn) {
        tPowerDelta &d = PowerDelta;
        d.PT.PlanetGear = o.PowerDelta.PlanetGear;
        d.PT.Shafts = o.PowerDelta.Shafts;
        d.PT.DriveLine = o.PowerDelta.Diffs;
        d.PT.Spring_DL = o.PowerDelta.Spring_DL;
        d.PT.ISG = o.ISGOut.PwrElec - o.ISGOut.Trq * o.ISGOut.rotv;
        for (int k = 0; k < X.nMotor; k++)
            d.PT.Motor[k] = o.MotorOut[k].PwrElec - o.MotorOut[k].Trq * o.MotorOut[k].rotv;
        d.PT.Battery_LV = -o.BattLVOut.Current * o.PwrSupplyOut.Voltage_LV;
        d.PT.Battery_HV = -o.BattHVOut.Current * o.PwrSupplyOut.Voltage_HV1;
        d.PT.PowerSupply = o.PowerDelta.PowerSupply;
    }
}

// The wheels' drive and wheel-carrier torques and the drive-line inertia on each, as the
// outside model (drive line or power train) returns them.
template <class W> void takeWheels(tPTOpenXWD &X, tPowerTrainIF *f, const W *wo)
{
    for (int w = 0; w < X.nWheels; w++) {
        f->WheelOut[w].Trq_Drive = wo[w].Trq_Drive;
        f->WheelOut[w].Trq_Supp2WC = wo[w].Trq_Supp2WC;
        X.Inert_DL[w] = wo[w].Inert_in;
    }
}

// One sub-step of the outside drive line (modes 0 and 1): gear box 0's output torque and
// inertia and the wheels' states in, the input shaft's speed back to gear box 0, the torques on
// the wheels and the body out.
void driveLineStep(tPTOpenXWD &X, tPowerTrainIF *f, double h)
{
    tDriveLineXWD_IF &d = X.DLIF;
    if (!X.DirectAccess) {
        const tPTGearBoxSlot &g = powerTrain.GearBox[0];
        d.DriveIn.Trq_in = g.Trq_out;
        d.DriveIn.Inert_in = g.Inert_out;
        for (int w = 0; w < X.nWheels; w++) {
            d.WheelIn[w].rot = f->WheelOut[w].rot;
            d.WheelIn[w].rotv = f->WheelOut[w].rotv;
        }
        if (auto calc = Model_OpAs<int(void *, tDriveLineXWD_IF *, double)>(X.DLDesc.Calc)) calc(X.DLHandle, &d, h);
        auto &o = PowerTrain.DriveLine.DriveOut[0];
        o.rot_in = d.DriveOut.rot_in;
        o.rotv_in = d.DriveOut.rotv_in;
        UpdateRotationalQuantities(&PowerTrain.GearBox.IF[0].rot_out, &PowerTrain.GearBox.IF[0].rotv_out, o.rot_in,
                                   o.rotv_in);
        f->DL_iDiff_mean = d.iDiff_mean;
        const double s1[3] = {d.Trq_Supp2Bdy1.rx, d.Trq_Supp2Bdy1.ry, d.Trq_Supp2Bdy1.rz};
        const double s1b[3] = {d.Trq_Supp2Bdy1B.rx, d.Trq_Supp2Bdy1B.ry, d.Trq_Supp2Bdy1B.rz};
        for (int k = 0; k < 3; k++) {
            f->Trq_Supp2Bdy1[k] += s1[k];
            f->Trq_Supp2Bdy1B[k] += s1b[k];
        }
        f->Trq_Supp2BdyEng[0] += d.Trq_Supp2BdyEng.rx;
        f->Trq_Supp2BdyEng[1] += d.Trq_Supp2BdyEng.ry;
        takeWheels(X, f, d.WheelOut);
    }
    if (PowerCalcOn) {
        tPowerDelta &p = PowerDelta;
        p.PT.PlanetGear = d.PowerDelta.PlanetGear;
        p.PT.DriveLine = d.PowerDelta.Diffs;
        p.PT.Shafts = d.PowerDelta.Shafts;
        p.PT.Spring_DL = d.PowerDelta.Spring_DL;
        p.PT.Inert_DL += d.PowerDelta.Inert_DL;
    }
}

// Mode 0 in a sub-step: the engine side with its control units, clutch and gear box 0, the
// drive line, the supply.
void withEngineStep(tPTOpenXWD &X, tPowerTrainIF *f, double h)
{
    ptHyb_SourcesStep(h, 0);
    ptHyb_Clutch0Step(h);
    ptHyb_GearBoxStep(h, 0);
    driveLineStep(X, f, h);
    ptHyb_SupplyStep(h);
    if (X.CalcSupp2Bdy_Trq) Calc_Supp2Bdy_Trq();
}

// Mode 1 in a sub-step: motor 0 with its control unit and inverter, gear box 0, the drive line,
// the supply.
void withMotorStep(tPTOpenXWD &X, tPowerTrainIF *f, double h)
{
    DriveTrq_Reset();
    MotorCU_Calc(h, -1);
    ptHyb_MotorStep(h, 0);
    TransmCU_Calc(h, -1);
    ptHyb_MotorGearBoxStep(h, 0, 0);
    driveLineStep(X, f, h);
    f->Trq_Supp2BdyEng[0] = f->Trq_Supp2BdyEng[1] = 0;
    ptHyb_SupplyStep(h);
}

// Mode 2 in a sub-step: the selected control units, the outside power train.
void outsideStep(tPTOpenXWD &X, tPowerTrainIF *f, double h)
{
    if (X.ECU) EngineCU_Calc(h, -1);
    if (X.TCU) TransmCU_Calc(h, -1);
    if (X.MCU) MotorCU_Calc(h, -1);
    if (X.BCU) BatteryCU_Calc(h, -1);
    if (X.DirectAccess) return;
    tPowerTrainXWD_IF &o = X.PTIF;
    fillTargets(X);
    for (int w = 0; w < X.nWheels; w++) {
        o.WheelIn[w].rot = f->WheelOut[w].rot;
        o.WheelIn[w].rotv = f->WheelOut[w].rotv;
    }
    if (auto calc = Model_OpAs<tXWDCalc>(X.PTDesc.Calc)) calc(X.PTHandle, &o, h);
    if (PowerCalcOn) PowerDelta.PT.Inert_DL += o.PowerDelta.Inert_DL;
    f->DL_iDiff_mean = o.DL_iDiff_mean;
    const double s1[3] = {o.Trq_Supp2Bdy1.rx, o.Trq_Supp2Bdy1.ry, o.Trq_Supp2Bdy1.rz};
    const double s1b[3] = {o.Trq_Supp2Bdy1B.rx, o.Trq_Supp2Bdy1B.ry, o.Trq_Supp2Bdy1B.rz};
    std::memcpy(f->Trq_Supp2Bdy1, s1, sizeof s1);
    std::memcpy(f->Trq_Supp2Bdy1B, s1b, sizeof s1b);
    f->Trq_Supp2BdyEng[0] = o.Trq_Supp2BdyEng.rx;
    f->Trq_Supp2BdyEng[1] = o.Trq_Supp2BdyEng.ry;
    takeWheels(X, f, o.WheelOut);
    f->GearNo = o.GearboxOut[0].GearNo;
    f->Engine_rotv = o.EngineOut.rotv;
}

// The wheels of a sub-step: their speeds from the drive torques and the external ones over the
// drive line's and their own effective inertias (held outside Simulate, stopped in
// EndIdleSet), their angles from the new speeds.
void wheelsStep(tPTOpenXWD &X, tPowerTrainIF *f, const double *Iyy, double h, bool running)
{
    double Iyy_eff[PT_nWheelMax], Trq_ext[PT_nWheelMax];
    PT_Wheels_UpdateTrq(h, Iyy, Iyy_eff, Trq_ext);
    double inertPower = 0;
    for (int w = 0; w < X.nWheels; w++) {
        tPTWheelOut &o = f->WheelOut[w];
        const double I = X.Inert_DL[w] + Iyy_eff[w];
        const double a = running && I > 0 ? (o.Trq_Drive + Trq_ext[w]) / I : 0;
        X.Wheel[w].rota = a;
        if (SimCore.State == SCState_EndIdleSet)
            o.rotv = 0;
        else
            o.rotv += h * a;
        o.rot += h * o.rotv;
        inertPower += a * I * o.rotv;
    }
    if (PowerCalcOn) PowerDelta.PT.Inert += inertPower;
}

int xwdCalc(void *, tPowerTrainIF *f, double dt)
{
    tPTOpenXWD &X = MyPTOpenXWD;
    if (X.Mode != 2) sourceRatios(X);
    PTControl_Calc(dt, -1);
    const int n = PowerTrain.nOS > 0 ? PowerTrain.nOS : 1;
    const double h = dt / n;
    const bool running = pt_SimRunning();
    if (X.Mode == 2 && !X.DirectAccess) fillInputs(X, *f);
    double Iyy[PT_nWheelMax];
    for (int w = 0; w < X.nWheels; w++) Iyy[w] = X.Wheel[w].Iyy;
    for (int i = 0; i < n; i++) {
        PowerDelta.PT.Inert = 0;
        PowerDelta.PT.Inert_DL = 0;
        if (X.Mode == 0)
            withEngineStep(X, f, h);
        else if (X.Mode == 1)
            withMotorStep(X, f, h);
        else
            outsideStep(X, f, h);
        wheelsStep(X, f, Iyy, h, running);
    }
    if (X.Mode == 2) giveOutputs(X);
    if (X.DirectAccess && X.Mode == 2) {
        if (SimCore.State == SCState_StartSim || SimCore.State == SCState_StartLastCycle)
            f->OperationState = OperState_Drive;
        else if (SimCore.State >= SCState_End && SimCore.State <= SCState_EndLastCycle)
            f->OperationState = OperState_Absent;
    }
    return 0;
}

int xwdPreSim(void *, tPTPreSimIF *s, tPowerTrainIF *f)
{
    tPTOpenXWD &X = MyPTOpenXWD;
    for (int w = 0; w < X.nWheels; w++) f->WheelOut[w].rotv = s->WheelRotv[w];
    if (X.Mode == 0 && Clutch_PreSimSetup(s) < 0) return -1;
    if (X.Mode != 2 && GearBox_PreSimSetup(s, X.nGearbox, 0, s->GearNo, 0) < 0) return -1;
    if (TransmCU_PreSimSetup(s, X.nGearbox) < 0) return -1;
    if (X.Mode != 2) {
        for (int w = 0; w < X.nWheels; w++) X.DLIF.WheelIn[w].rotv = s->WheelRotv[w];
        if (auto pre = Model_OpAs<int(void *, tPTPreSimIF *, tDriveLineXWD_IF *)>(X.DLDesc.PreSimSetup))
            if (pre(X.DLHandle, s, &X.DLIF) < 0) return -1;
        return 0;
    }
    if (auto pre = Model_OpAs<tXWDPreSim>(X.PTDesc.PreSimSetup))
        if (pre(X.PTHandle, s, &X.PTIF) < 0) return -1;
    return 0;
}

void xwdDelete(void *)
{
    xwdDeleteAll(MyPTOpenXWD);
}

} // namespace

int PowerTrain_Register_OpenXWD(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(xwdNew);
    d.Calc = Model_Op(xwdCalc);
    d.Delete = Model_Op(xwdDelete);
    d.PreSimSetup = Model_Op(xwdPreSim);
    d.PT_ParamsChanged = ParamsChanged_IgnoreCheck;
    return pt_RegisterQOR(ModelClass_PowerTrain, "OpenXWD", &d);
}

// Power-train front end: chooses the test run's power-train kind (class 11), fills its
// configuration from the vehicle, calls it once per cycle with the driver's controls and the
// wheel torques, and hands drive, brake and regenerative torques, wheel speeds, support
// torques and the engine state back to the vehicle; holds the wheels at the vehicle's speed
// between runs. Main thread at creation, cycle thread per cycle; nothing allocates per cycle.
#include "vehicle/pt/frame/PowerTrain.h"

#include "core/dict/DataDict.h"
#include "core/num/Vec3.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "vehicle/records/TireNo.h"
#include "vehicle/pt/frame/PowerTrain_Internal.h"
#include "vehicle/records/VhclPart.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

// PowerTrain carries the interface the kind computes on, and powerTrain the configuration, handle
// and operations of the build; pt_ClearRecords zeroes both. PowerTrain_Vehicle holds the vehicle's
// links and callbacks and is not cleared there, so the links outlast a delete and a new build.
tPowerTrain PowerTrain;
tPowerTrainData powerTrain;
tPowerTrainVehicle PowerTrain_Vehicle;

namespace {

// Indexed by wheel number, so the order is part of the data set and quantity names: index 4 gives
// the key "PowerTrain.DL.WRL2.vxMin" and the quantity prefix "PT.WRL2.".
const char *const WheelNames[PT_nWheelMax] = {"FL", "FR",  "RL",  "RR",  "RL2", "RR2",
                                              "FL2", "FR2", "RL3", "RR3", "RL4", "RR4"};

// The vehicle's links as the cycle uses them: an absent output goes to a sink, an absent
// input reads the value it would have left in place (the interface's own field) or 0, so the
// per-cycle copies need no tests. Bound at the first cycle after a build or a reset, when the
// vehicle has linked itself.
struct tBoundWheel {
    const double *Trq_T2W, *Trq_WhlBearing, *Trq_Brake, *Trq_BrakeReg_trg;
    const double *TrqDamp_T2W, *TrqRate_T2W;
    double *Trq_B2WC, *rot, *rotv, *Trq_Drive, *Trq_DL2WC, *Trq_BrakeReg, *Trq_BrakeReg_max;
};
struct tBound {
    const double *v;
    int *Ignition, *OperationState, *OperationError, *GearNo;
    double *Engine_rotv, *iDiff_mean, *Trq_Supp2Bdy1, *Trq_Supp2Bdy1B, *Trq_Supp2BdyEng;
    tBoundWheel Wheel[PT_nWheelMax];
};
tBound Bound;
// Reset by pt_ClearRecords and PowerTrain_Reduced_New. A vehicle that changes its links at another
// time keeps the old pointers in Bound until one of these has run.
bool IsBound = false;
const double Zero = 0.0;
// All absent double outputs share this array, so nothing may read a value from it. Three elements
// are needed because PowerTrain_CalcPost copies the support torque vectors into it with three
// doubles each.
double SinkDbl[3];
int SinkInt;

void bindVehicle()
{
    const tPowerTrainVehicle &veh = PowerTrain_Vehicle;
    tPowerTrainIF &f = PowerTrain.IF;
    auto out = [](auto *p, auto *stand) { return p != nullptr ? p : stand; };
    tBound &b = Bound;
    b.v = out(veh.v, &Zero);
    b.Ignition = out(veh.Ignition, &SinkInt);
    b.OperationState = out(veh.OperationState, &SinkInt);
    b.OperationError = out(veh.OperationError, &SinkInt);
    b.GearNo = out(veh.GearNo, &SinkInt);
    b.Engine_rotv = out(veh.Engine_rotv, SinkDbl);
    b.iDiff_mean = out(veh.iDiff_mean, SinkDbl);
    b.Trq_Supp2Bdy1 = out(veh.Trq_Supp2Bdy1, SinkDbl);
    b.Trq_Supp2Bdy1B = out(veh.Trq_Supp2Bdy1B, SinkDbl);
    b.Trq_Supp2BdyEng = out(veh.Trq_Supp2BdyEng, SinkDbl);
    for (int i = 0; i < PT_nWheelMax; i++) {
        const tPTVehicleWheel &w = veh.Wheel[i];
        tPTWheelIn &in = f.WheelIn[i];
        tBoundWheel &o = b.Wheel[i];
        // With no link the input points at its own interface field, so the copy in PowerTrain_Calc
        // assigns the field to itself and a value placed there by other means survives the cycle.
        o.Trq_T2W = out(w.Trq_T2W, &in.Trq_T2W);
        o.Trq_WhlBearing = out(w.Trq_WhlBearing, &in.Trq_WhlBearing);
        o.Trq_Brake = out(w.Trq_Brake, &in.Trq_Brake);
        o.Trq_BrakeReg_trg = out(w.Trq_BrakeReg_trg, &in.Trq_BrakeReg_trg);
        o.TrqDamp_T2W = out(w.TrqDamp_T2W, &in.TrqDamp_T2W);
        o.TrqRate_T2W = out(w.TrqRate_T2W, &in.TrqRate_T2W);
        o.Trq_B2WC = out(w.Trq_B2WC, SinkDbl);
        o.rot = out(w.rot, SinkDbl);
        o.rotv = out(w.rotv, SinkDbl);
        o.Trq_Drive = out(w.Trq_Drive, SinkDbl);
        o.Trq_DL2WC = out(w.Trq_DL2WC, SinkDbl);
        o.Trq_BrakeReg = out(w.Trq_BrakeReg, SinkDbl);
        o.Trq_BrakeReg_max = out(w.Trq_BrakeReg_max, SinkDbl);
    }
    IsBound = true;
}

inline const tBound &bound()
{
    // The first call in a cycle after a reset binds; later calls cost one test. The reference
    // stays valid because Bound is a static object that is refilled in place.
    if (!IsBound)
        bindVehicle();
    return Bound;
}

// The wheels the car spins itself: the brake applied as friction of this capacity.
void brakeAsFriction(int n)
{
    // Reads the vehicle's own links instead of Bound, hence the null tests. Without a linked brake
    // torque the wheel gets a capacity of 0, so an earlier value does not stay behind.
    const tPowerTrainVehicle &veh = PowerTrain_Vehicle;
    for (int i = 0; i < n; i++) {
        const tPTVehicleWheel &w = veh.Wheel[i];
        if (w.Trq_B2WC) *w.Trq_B2WC = w.Trq_Brake != nullptr ? *w.Trq_Brake : 0.0;
    }
}

} // namespace

// Both records cleared, the control's strategy mode "none", the kind interface pointing at
// its configuration.
void pt_ClearRecords()
{
    IsBound = false;
    std::memset(&PowerTrain, 0, sizeof PowerTrain);
    std::memset(&powerTrain, 0, sizeof powerTrain);
    // These two values follow the memset because zero bytes would mean something else: strategy
    // mode 0 instead of none, and a null configuration pointer for the kind.
    PowerTrain.Control.StrategyMode = -1;
    PowerTrain.IF.CfgIF = &powerTrain.CfgIF;
}

namespace {

int nWheels()
{
    // Limits the configured count to the size of the fixed wheel arrays: -1 becomes 0 and
    // PT_nWheelMax + 2 becomes PT_nWheelMax. Loops over wheels take their bound from here and not
    // from CfgIF.nWheels, so that they cannot run past an array.
    const int n = powerTrain.CfgIF.nWheels;
    return n < 0 ? 0 : n > PT_nWheelMax ? PT_nWheelMax : n;
}

// The kind text of an identification: "name" or "name version".
std::string kindText(const tParamIdent &id)
{
    // Needs a non-null id.kind; PowerTrain_New tests it first. "GenRear" with version 2 gives
    // "GenRear 2", with version 0 plain "GenRear".
    std::string s = id.kind;
    if (id.version > 0) s += " " + std::to_string(id.version);
    return s;
}

// Placements of the car's power-train bodies into the configurations that hold them.
void copyPlacements()
{
    tPowerTrainVehicle &v = PowerTrain_Vehicle;
    if (v.BodyPlacement == nullptr) return;
    // The callback gets the addresses of the mount and the orientation directly, while the
    // position goes through a local array and reaches the body only when the callback returns 0.
    // On any other result the body keeps its position.
    auto place = [&](int k, int *mount, double ori[3], tBdy *b) {
        double pos[3];
        if (v.BodyPlacement(k, mount, ori, pos) == 0) std::memcpy(b->pos, pos, sizeof pos);
    };
    tPTEngineCfgIF &e = powerTrain.Engine.CfgIF;
    place(0, &e.Mounting, e.Ori, &e.Bdy);
    place(1, &e.TankMounting, e.TankOri, &e.TankBdy);
    // The first argument numbers the bodies: 0 engine, 1 tank, from 2 the gearboxes, 14 to 17 the
    // batteries, from 18 the motors. The ranges stay apart only while PT_nCompMax is at most 12,
    // since gearbox 12 would take number 14.
    for (int g = 0; g < PT_nCompMax; g++) {
        tPTGearBoxCfgIF &c = powerTrain.GearBox[g].CfgIF;
        place(2 + g, &c.Mounting, c.Ori, &c.Bdy);
    }
    for (int m = 0; m < PT_nCompMax; m++) {
        tPTMotorCfgIF &c = powerTrain.Motor[m].CfgIF;
        place(18 + m, &c.Mounting, c.Ori, &c.Bdy);
    }
    tPTPwrSupplyCfgIF &ps = powerTrain.PowerSupply.CfgIF;
    place(14, &ps.BattLV.Bdy0Mount, ps.BattLV.Bdy0Rot, &ps.BattLV.Bdy0);
    place(15, &ps.BattLV.Bdy1Mount, ps.BattLV.Bdy1Rot, &ps.BattLV.Bdy1);
    place(16, &ps.BattHV.Bdy0Mount, ps.BattHV.Bdy0Rot, &ps.BattHV.Bdy0);
    place(17, &ps.BattHV.Bdy1Mount, ps.BattHV.Bdy1Rot, &ps.BattHV.Bdy1);
}

// The kind "Dummy 1" on a parameter set of its own, for a power train that could not be built.
int fallback()
{
    // A fallback that fails in turn must not fall back again.
    static bool active = false;
    // PowerTrain_New calls this function on failure and this function calls PowerTrain_New. The
    // flag ends the recursion at one level: a failing dummy build comes back here and leaves with
    // -1.
    if (active) return -1;
    tInfo *inf = InfoNew();
    if (inf == nullptr) return -1;
    iSetFStr(inf, "FileIdent", "Vantorix-Car %d", 14);
    InfoSetStr(inf, "PowerTrain.Kind", "Dummy 1");
    for (const char *w : {"Wheel.fl.I", "Wheel.fr.I", "Wheel.rl.I", "Wheel.rr.I"})
        InfoSetStr(inf, w, "  0.4  1.0  0.4");
    active = true;
    PowerTrain_New(inf);
    active = false;
    InfoDelete(inf);
    return -1;
}

} // namespace

// ---- shared helpers ----

void pt_CopyOps(tModelClassDesc *dst, const tModelClassDesc *d)
{
    *dst = tModelClassDesc{};
    // A null description leaves all operations empty, which callers treat as "nothing to call".
    if (d == nullptr) return;
    dst->VersionId = d->VersionId;
    dst->CompatVersionId = d->CompatVersionId;
    dst->New = d->New;
    dst->Calc = d->Calc;
    dst->Delete = d->Delete;
    dst->DeclQuants = d->DeclQuants;
    dst->ModelCheck = d->ModelCheck;
    dst->PreSimSetup = d->PreSimSetup;
}

namespace {
int registerWith(int (*reg)(int, const char *, const tModelClassDesc *), int modelClass,
                 const char *kind, const tModelClassDesc *d)
{
    // The vehicle registers at every start of the program's models: the same kind again is no
    // conflict.
    const tModelClassDesc *known = Model_Lookup(modelClass, kind);
    // Equality is judged by the New, Calc and Delete functions alone. Different functions under a
    // known name go on to the registration function, whose result then decides.
    if (known != nullptr && known->New == d->New && known->Calc == d->Calc &&
        known->Delete == d->Delete)
        return 0;
    return reg(modelClass, kind, d);
}
} // namespace

int pt_RegisterQOR(int modelClass, const char *kind, const tModelClassDesc *d)
{
    return registerWith(Model_RegisterQOR, modelClass, kind, d);
}

int pt_RegisterUser(int modelClass, const char *kind, const tModelClassDesc *d)
{
    return registerWith(Model_Register, modelClass, kind, d);
}

int pt_FileId(int kind)
{
    return InfoParam_GetFileId(InfoParam_FileType_Vhcl, 0, kind);
}

int pt_ErrCount(void)
{
    // The total is meant for comparison: take it before a step and again after it, and a
    // difference means the step reported errors, as PowerTrain_Reduced_New does.
    return GetInfoErrorCount() + Log_nError.load();
}

double pt_GetNum(tInfo *inf, const char *key, double def, double lo)
{
    double v = def;
    // The limit itself is allowed, and the default is not tested against it. With lo 0 and def 1,
    // an entry of -3 reports an error and yields 1, an entry of 0 yields 0.
    if (iGetNumOpt(inf, key, def, &v) == 1 && v < lo) {
        iValueError(inf, key, "Value '%s' is below %g", iValueText(inf, key), lo);
        v = def;
    }
    return v;
}

double pt_DblOptOf(tInfo *inf, const char *prefix, const char *name, double def)
{
    return iGetDblOpt(inf, (std::string(prefix) + name).c_str(), def);
}

int pt_IntOptOf(tInfo *inf, const char *prefix, const char *name, int def)
{
    return iGetIntOpt(inf, (std::string(prefix) + name).c_str(), def);
}

double pt_GetNumReq(tInfo *inf, const char *key, double lo)
{
    // A key without a value goes to iGetDbl, which takes no default, so that it is treated as a
    // required entry. A value below lo is reported by pt_GetNum and comes back as 0, even where lo
    // is above 0.
    if (iEntryHasValue(inf, key) != 1) return iGetDbl(inf, key);
    return pt_GetNum(inf, key, 0, lo);
}

double pt_GetAbs(tInfo *inf, const char *key, double def)
{
    double v = def;
    // Differs from pt_GetNum in keeping the number: -12 gives a warning and 12, where pt_GetNum
    // with lo 0 gives an error and the default.
    if (iGetNumOpt(inf, key, def, &v) == 1 && v < 0) {
        iValueWarn(inf, key, "Value '%s' is below 0: its absolute value %g is used", iValueText(inf, key), -v);
        v = -v;
    }
    return v;
}

void pt_TableEntryError(tInfo *inf, const char *key, double v, int row, int col)
{
    iValueError(inf, key, "Value '%g' of row %d, column %d is no number", v, row, col);
}

int pt_MotorCount(tInfo *inf, int max)
{
    const double n = pt_GetNum(inf, "PowerTrain.nMotor", 1, 0);
    // The result lies between 1 and max and fractions are cut off: 2.7 gives 2, 0 gives 1. A
    // negative entry is reported by pt_GetNum and counts as the default of 1.
    return n < 1 ? 1 : n > max ? max : static_cast<int>(n);
}

FILE *pt_DesignFile(void)
{
    return PowerTrain_Vehicle.DesignFile != nullptr ? PowerTrain_Vehicle.DesignFile() : nullptr;
}

int PowerTrain_DrivesWheels(void)
{
    return powerTrain.DrivesWheels;
}

// ---- life cycle ----

int PowerTrain_New(tInfo *vhclInf)
{
    const int fileId = pt_FileId(1080);
    // The old model must go before pt_ClearRecords below, because clearing wipes the handle and
    // the Delete operation needed to free it.
    if (powerTrain.Kind.Handle != nullptr) PowerTrain_Delete(); // a build left behind
    Engine_InitDefault();
    Clutch_InitDefault(0);
    GearBox_InitDefault(0);
    DriveLine_InitDefault();
    pt_ClearRecords();

    tParamIdent id{};
    tInfo *h = vhclInf != nullptr ? SimCore_Identify_VhclParams(&id, vhclInf, ModelClass_PowerTrain,
                                                                "PowerTrain", nullptr)
                                  : nullptr;
    // Without a parameter set there is no dummy power train either: the records stay cleared and
    // the caller gets -1.
    if (h == nullptr) return -1;
    const bool external = id.isExternal != 0;
    if (id.kind == nullptr) {
        // The set is not bound to fileId yet, so it is deleted directly. From InfoParam_Bind on,
        // the exits of this function mark it for deletion through fileId instead.
        if (external) InfoDelete(h);
        return fallback();
    }
    InfoParam_Bind(fileId, h);
    std::string kind = id.kind;
    const tModelClassDesc *d = Model_Lookup2(ModelClass_PowerTrain, kindText(id).c_str(), nullptr);
    if (d == nullptr) {
        // Older data sets named the driveline kind as the power train.
        static const char *const oldNames[] = {"GenFront", "GenRear", "Gen2p2Front", "Gen2p2Rear",
                                               "Gen4WD"};
        bool old = false;
        for (const char *o : oldNames) old = old || kind == o;
        if (old) {
            const int v = id.version;
            // For "GenRear 1" the power train becomes "Generic 1" and PowerTrain.DL.Kind becomes
            // "GenRear 1", so the generic kind finds its driveline where it looks for it. In a set
            // of its own the kind stands under FileIdent, otherwise under PowerTrain.Kind.
            if (external)
                iSetFStr(h, "FileIdent", "Vantorix-PowerTrain-Generic %d", v);
            else
                iSetFStr(h, "PowerTrain.Kind", "Generic %d", v);
            iSetFStr(h, "PowerTrain.DL.Kind", "%s %d", kind.c_str(), v);
            d = Model_Lookup2(ModelClass_PowerTrain, ("Generic " + std::to_string(v)).c_str(),
                              nullptr);
        }
        if (d == nullptr) {
            Model_LogUnknownKind(h, external ? "FileIdent" : "PowerTrain.Kind", "PowerTrain",
                                 kind.c_str(), id.version);
            if (external) InfoParam_MarkForDeletion(fileId);
            return fallback();
        }
    }

    // Sub-steps per cycle.
    long rate = iGetLongOpt(h, "PowerTrain.OSRate", -1);
    // -1 marks "not given", and then the driveline's key is asked. The rate counts in kHz: 10
    // means 10000 sub-steps per second, and a value below 1 selects 5000. With a 1 ms cycle that
    // makes 10 or 5 sub-steps.
    if (rate == -1) rate = iGetLongOpt(h, "PowerTrain.DL.OSRate", -1);
    const double rateHz = rate < 1 ? 5000.0 : rate * 1000.0;
    // At least one sub-step: a cycle time not yet known (0) would leave the power train
    // standing still; 1 ms is taken for it.
    const double cycle = SimCore.DeltaT > 0 ? SimCore.DeltaT : 0.001;
    // The small subtraction absorbs rounding: a product that comes out a hair above 5 would
    // otherwise be rounded up to 6 sub-steps.
    PowerTrain.nOS = std::max(1, static_cast<int>(std::ceil(rateHz * cycle - 1e-9)));
    // The length of one sub-step, 0.0002 s for a 1 ms cycle with 5 sub-steps; -1 stands in its
    // place when PowerTrain.DL.FlexShaft is set.
    powerTrain.FMUStep = iGetIntOpt(h, "PowerTrain.DL.FlexShaft", 0) != 0 || PowerTrain.nOS <= 0
                             ? -1.0
                             : SimCore.DeltaT / PowerTrain.nOS;

    tPowerTrainCfgIF &cfg = powerTrain.CfgIF;
    tPowerTrainVehicle &veh = PowerTrain_Vehicle;
    // The vehicle fills the configuration first. The fields zeroed after it are results of the
    // kind, so whatever the vehicle left in them must not look like an answer from the kind's New.
    if (veh.CfgIn != nullptr) veh.CfgIn(&cfg);
    cfg.StartEngineWithSST = cfg.PTKind = cfg.GBKind = 0;
    cfg.nFGears = cfg.nBGears = 0;
    std::memset(cfg.iFGear, 0, sizeof cfg.iFGear);
    std::memset(cfg.iBGear, 0, sizeof cfg.iBGear);
    cfg.Velocity_max = 0;
    const int n = nWheels();
    // The common value serves as default for each wheel, so a wheel's own key overrides it for
    // that wheel alone.
    const double vxDef = iGetDblOpt(h, "PowerTrain.DL.Whl.vxMin", 0);
    for (int i = 0; i < n; i++) {
        char key[64];
        snprintf(key, sizeof key, "PowerTrain.DL.W%s.vxMin", WheelNames[i]);
        powerTrain.vxMin[i] = iGetDblOpt(h, key, vxDef);
        // The error is logged and a positive inertia is put in, so that the build can go on and
        // report further errors in the same pass.
        if (cfg.Iyy[i] <= 0) {
            char what[32];
            snprintf(what, sizeof what, "Wheel %d inertia Iyy", i);
            // the wheel's inertias are the vehicle data set's "Wheel.<position>.I"
            const char *pos = Vehicle_WheelPos_Vehicle(i, TireNoStyle_Wheel);
            // The message names the key and file of the vehicle's data set, not of h, because h
            // may be a separate power-train set that has no wheel entries.
            if (SimCore.VhclInf != nullptr && pos != nullptr) {
                const std::string wheelKey = std::string("Wheel.") + pos + ".I";
                LogErrF(EC_Init,
                        "%s isn't allowed to be zero or negative ('%s'), key '%s', file '%s'",
                        what, iValueText(SimCore.VhclInf, wheelKey.c_str()), wheelKey.c_str(),
                        iGetFilename(SimCore.VhclInf));
            } else {
                LogErrF(EC_Init, "%s isn't allowed to be zero or negative", what);
            }
            cfg.Iyy[i] = 0.7;
        }
    }
    copyPlacements();
    VH.VhclPart_MarkEncrypted(VhclPart_PowerTrain, h);

    // New receives the configuration by pointer and may fill in its results, so the code that
    // reads them comes after this call. A kind without New is accepted and runs without a handle.
    auto fnew = Model_OpAs<void *(tInfo *, tPowerTrainCfgIF *, const char *)>(d->New);
    if (fnew != nullptr) {
        void *handle = fnew(h, &cfg, external ? "FileIdent" : "PowerTrain.Kind");
        // Kind.Handle is still null here, so the PowerTrain_New started by fallback does not try
        // to delete a model that was never built.
        if (handle == nullptr) {
            if (external) InfoParam_MarkForDeletion(fileId);
            return fallback();
        }
        powerTrain.Kind.Handle = handle;
        InfoParam_GetModelDescr(fileId, d, handle);
    } else {
        Log("Powertrain without initialization function selected\n");
    }
    // The kind "Dummy" (also the fallback) leaves the wheels to the car model.
    powerTrain.DrivesWheels = kind == "Dummy" ? 0 : 1;

    // Velocity_max was zeroed before New, so a value below 0.1 means that the kind gave none. A
    // vehicle with a nonzero nAxle or at least 3500 total mass gets the lower default. This must
    // precede CfgOut, which hands the value to the vehicle.
    if (cfg.Velocity_max < 0.1) {
        const bool heavy = (veh.nAxle != nullptr && veh.nAxle() != 0) ||
                           (veh.TotalMass != nullptr && veh.TotalMass() >= 3500);
        cfg.Velocity_max = heavy ? 41.66666666666667 : 72.22222222222223;
    }
    if (veh.CfgOut != nullptr) veh.CfgOut(&cfg);
    if (veh.TrimLoads != nullptr) veh.TrimLoads(&cfg);

    // The operations are copied only once the build has succeeded. PowerTrain_Calc,
    // PowerTrain_StartState and PowerTrain_Delete work from this copy.
    pt_CopyOps(&powerTrain.Kind.Desc, d);
    PowerTrain_DeclQuants();
    if (d->DeclQuants != nullptr && powerTrain.Kind.Handle != nullptr)
        d->DeclQuants(powerTrain.Kind.Handle);

    if (veh.SetConfigured != nullptr) veh.SetConfigured(1);
    if (veh.Cfg_Update != nullptr) veh.Cfg_Update();
    // The idle controller's gains are read from the vehicle's data set, even when the power train
    // has a set of its own. The configuration must be complete by now, as the default gain depends
    // on the wheel inertias.
    PowerTrain_New_IdleCtrl(vhclInf);
    if (external) InfoParam_MarkForDeletion(fileId);
    return 0;
}

void PowerTrain_New_IdleCtrl(tInfo *inf)
{
    const int n = nWheels();
    double p = 50;
    // The default proportional gain grows with the heaviest wheel but is never below 50: inertias
    // up to 1 give 50, a largest inertia of 12 gives 600. All wheels share this one gain.
    for (int i = 0; i < n; i++) p = std::fmax(p, 50 * powerTrain.CfgIF.Iyy[i]);
    // The array is positional: its order must match the order of the controller's parameter
    // indices, which end at CtrlPar_Count.
    const double par[CtrlPar_Count] = {
        iGetDblOpt(inf, "PowerTrain.GetIdle.k", 1),
        iGetDblOpt(inf, "PowerTrain.GetIdle.p", p),
        iGetDblOpt(inf, "PowerTrain.GetIdle.i", 0),
        iGetDblOpt(inf, "PowerTrain.GetIdle.d", 0),
        iGetDblOpt(inf, "PowerTrain.GetIdle.Tol", 0),
        iGetDblOpt(inf, "PowerTrain.GetIdle.LimitLow", -1000),
        iGetDblOpt(inf, "PowerTrain.GetIdle.LimitHigh", 1000),
    };
    for (int i = 0; i < n; i++) Ctrl_Init(&powerTrain.IdleCtrl[i], CtrlType_PID, CtrlPar_Count, par);
}

int PowerTrain_Reduced_New(tInfo *inf)
{
    // Builds no kind: it refreshes the configuration, sets a driving state with the engine at a
    // given speed, and leaves the wheels to the car. Errors logged since this count make it return
    // -1, and the vehicle is then not told that it is configured.
    const int err0 = pt_ErrCount();
    IsBound = false; // the vehicle has linked itself anew
    tPowerTrainVehicle &veh = PowerTrain_Vehicle;
    if (veh.CfgIn != nullptr) veh.CfgIn(&powerTrain.CfgIF);
    powerTrain.DrivesWheels = 0;
    PowerTrain.IF.OperationState = OperState_Drive;
    // The key is in rpm and the interface in rad/s. The idle speed is therefore converted to rpm
    // to serve as default and the result converted back, which leaves it unchanged when the key is
    // absent.
    PowerTrain.IF.Engine_rotv =
        iGetDblOpt(inf, "PowerTrain.Engine.rotv", powerTrain.CfgIF.Engine_rotv_idle * PT_Rad2Rpm) *
        PT_Rpm2Rad;
    PowerTrain_New_IdleCtrl(inf);
    if (pt_ErrCount() != err0) return -1;
    if (veh.SetConfigured != nullptr) veh.SetConfigured(1);
    return 0;
}

int PowerTrain_DeclQuants(void)
{
    // The quantities are declared with addresses inside global records, which stay the same from
    // build to build. The counts of wheels, motors, gearboxes and clutches come from the
    // configuration, so this has to run after the kind's New.
    tPowerTrainIF &f = PowerTrain.IF;
    tDDefault *df = DDefaultCreate("PT.");
    DDefStates(DDefInt(df, "Control.Ignition", "", &f.Ignition, DDictPlace_PTC), 2, 0);
    DDefStates(DDefInt(df, "Control.OperationState", "", &f.OperationState, DDictPlace_PTC), 5, 0);
    DDefStates(DDefInt(df, "Control.OperationError", "", &f.OperationError, DDictPlace_PTC), 3, -1);
    DDefDouble4(df, "Engine.rotv", "rad/s", &f.Engine_rotv, DDictPlace_VC);
    DDefDouble4(df, "DL.iDiff_mean", "", &f.DL_iDiff_mean, DDictPlace_VC);
    DDefInt(df, "Gearbox.0.GearNo", "", &f.GearNo, DDictPlace_VC);
    // Only the x and y components get names, although PowerTrain_CalcPost hands three components
    // of Trq_Supp2Bdy1 and Trq_Supp2Bdy1B to the vehicle.
    static const char *const axis[2] = {"x", "y"};
    for (int k = 0; k < 2; k++) {
        char name[40];
        snprintf(name, sizeof name, "Trq_Supp2Bdy1.%s", axis[k]);
        DDefDouble4(df, name, "Nm", &f.Trq_Supp2Bdy1[k], DDictPlace_VC);
        snprintf(name, sizeof name, "Trq_Supp2Bdy1B.%s", axis[k]);
        DDefDouble4(df, name, "Nm", &f.Trq_Supp2Bdy1B[k], DDictPlace_VC);
        snprintf(name, sizeof name, "Trq_Supp2BdyEng.%s", axis[k]);
        DDefDouble4(df, name, "Nm", &f.Trq_Supp2BdyEng[k], DDictPlace_VC);
    }
    const int n = nWheels();
    for (int i = 0; i < n; i++) {
        tPTWheelOut &w = f.WheelOut[i];
        DDefPrefix(df, "PT.W%s.", WheelNames[i]);
        DDefDouble4(df, "rot", "rad", &w.rot, DDictPlace_None);
        DDefDouble4(df, "rotv", "rad/s", &w.rotv, DDictPlace_None);
        DDefDouble4(df, "Trq_Drive", "Nm", &w.Trq_Drive, DDictPlace_VC);
        DDefDouble4(df, "Trq_Supp2WC", "Nm", &w.Trq_Supp2WC, DDictPlace_VC);
        DDefDouble4(df, "Trq_B2W", "Nm", &w.Trq_B2W, DDictPlace_None);
        DDefDouble4(df, "Trq_BrakeReg", "Nm", &w.Trq_BrakeReg, DDictPlace_None);
        DDefDouble4(df, "Trq_BrakeReg_max", "Nm", &w.Trq_BrakeReg_max, DDictPlace_None);
    }
    // The power terms exist as quantities only if PowerCalcOn is set at build time;
    // PowerTrain_CalcPost tests the same switch before it computes its terms.
    if (PowerCalcOn != 0) {
        auto &p = PowerDelta.PT;
        DDefPrefix(df, "PwrD.PT.");
        const struct {
            const char *name;
            double *v;
        } terms[] = {{"Engine", &p.Engine},       {"ISG", &p.ISG},
                     {"Inverter_ISG", &p.Inverter_ISG}, {"PlanetGear", &p.PlanetGear},
                     {"FDiff", &p.FDiff},         {"RDiff", &p.RDiff},
                     {"RDiff2", &p.RDiff2},       {"FDiff2", &p.FDiff2},
                     {"CDiffF", &p.CDiffF},       {"CDiffR", &p.CDiffR},
                     {"CDiff", &p.CDiff},         {"HangOn", &p.HangOn},
                     {"Shafts", &p.Shafts},       {"DriveLine", &p.DriveLine},
                     {"Total", &p.Total},         {"Inert", &p.Inert},
                     {"Inert_DL", &p.Inert_DL},   {"Spring_DL", &p.Spring_DL},
                     {"Battery_LV", &p.Battery_LV}, {"Battery_HV", &p.Battery_HV},
                     {"PowerSupply", &p.PowerSupply}};
        for (const auto &t : terms) DDefDouble(df, t.name, "W", t.v, DDictPlace_None);
        const int nMotor = powerTrain.MotorCU.CfgIF.nMotor;
        // The first motor carries no number while inverters are numbered from 0: two motors give
        // "PwrD.PT.Motor" and "PwrD.PT.Motor1" beside "PwrD.PT.Inverter.0" and
        // "PwrD.PT.Inverter.1".
        for (int i = 0; i < nMotor && i < PT_nCompMax; i++) {
            char name[40];
            if (i == 0)
                snprintf(name, sizeof name, "Motor");
            else
                snprintf(name, sizeof name, "Motor%d", i);
            DDefDouble(df, name, "W", &p.Motor[i], DDictPlace_None);
            snprintf(name, sizeof name, "Inverter.%d", i);
            DDefDouble(df, name, "W", &p.Inverter[i], DDictPlace_None);
        }
        for (int i = 0; i < powerTrain.TransmCU.CfgIF.nGearbox && i < PT_nCompMax; i++) {
            char name[40];
            snprintf(name, sizeof name, "Gearbox.%d", i);
            DDefDouble(df, name, "W", &p.Gearbox[i], DDictPlace_None);
        }
        for (int i = 0; i < powerTrain.TransmCU.CfgIF.nClutch && i < PT_nCompMax; i++) {
            char name[40];
            snprintf(name, sizeof name, "Clutch.%d", i);
            DDefDouble(df, name, "W", &p.Clutch[i], DDictPlace_None);
        }
    }
    DDefaultDelete(df);
    PowerFlow_DeclQuants();
    return 0;
}

// ---- cycle ----


int PowerTrain_StartState(void)
{
    const tPowerTrainVehicle &veh = PowerTrain_Vehicle;
    const int n = nWheels();
    // Collects gear, clutch and speeds for the kind's PreSimSetup. The structure lives on this
    // stack frame, so the kind has to copy what it wants to keep.
    tPTPreSimIF pre{};
    pre.GearNo = DrivMan.Start.GearNo;
    for (int i = 0; i < n; i++) pre.WheelRotv[i] = veh.WheelRotv0 != nullptr ? veh.WheelRotv0[i] : 0.0;
    // The absolute value makes a backward start count as rolling too. Above the limit the speeds
    // come from the vehicle's start values, with 0 for a missing link; at or below it the speeds
    // already in the clutch and gearbox records are carried on.
    if (std::fabs(DrivMan.Start.Velocity) > 0.5555555555555556) {
        pre.Engine_rotv = veh.EngineRotv0 != nullptr ? *veh.EngineRotv0 : 0.0;
        pre.DL_rotv_in = veh.DriveOutRotv0 != nullptr ? *veh.DriveOutRotv0 : 0.0;
    } else {
        pre.Engine_rotv = PowerTrain.Clutch[0].rotv_in;
        pre.DL_rotv_in = PowerTrain.GearBox.IF[0].rotv_out;
    }
    pre.Clutch = DrivMan.Start.Clutch;
    auto fpre =
        Model_OpAs<int(void *, tPTPreSimIF *, tPowerTrainIF *)>(powerTrain.Kind.Desc.PreSimSetup);
    // A kind without PreSimSetup counts as success, and so does any result that is not negative.
    return fpre != nullptr && fpre(powerTrain.Kind.Handle, &pre, &PowerTrain.IF) < 0 ? -1 : 0;
}

// Optional hook: a nonzero answer for the class leaves out the kind's Calc in that cycle. The
// interface then keeps its last outputs, and PowerTrain_CalcPost still passes them on.
int (*PowerTrain_SkipCalc)(int modelClass);

int PowerTrain_Calc(double dt)
{
    const int state = SimCore.State;
    // Comes before the inputs are copied, so the holding torque written to the vehicle's Trq_T2W
    // reaches the kind in the same cycle.
    if (state < SCState_Start || state > SCState_Simulate) PT_Wheels_GetIdle(dt);
    tPowerTrainIF &f = PowerTrain.IF;
    const tPowerTrainVehicle &veh = PowerTrain_Vehicle;
    const int n = nWheels();

    // The kind is set to its start state before this cycle's controls are copied in. A failure
    // leaves at once, without Calc and without passing outputs to the vehicle.
    if (state == SCState_StartLastCycle && PowerTrain_StartState() < 0) return -1;

    const tVehicleControl &vc = VehicleControl;
    f.Key = vc.Key;
    f.SST = vc.SST;
    f.SelectorCtrl = vc.SelectorCtrl;
    f.GearNoTrg = vc.GearNo;
    f.Clutch = vc.Clutch;
    f.Gas = vc.Gas;
    f.Brake = vc.Brake;
    std::memcpy(f.UserSignal, vc.UserSignal, sizeof f.UserSignal);
    const tBound &b = bound();
    f.Velocity = *b.v;
    // Changes the interface's copy only; VehicleControl keeps the driver's selector position and
    // gear for its other readers.
    if (powerTrain.CfgIF.GBKind == GBKind_AutoNoManual && f.SelectorCtrl == 2) {
        f.SelectorCtrl = 1;
        f.GearNoTrg = 0;
    }
    for (int i = 0; i < n; i++) {
        const tBoundWheel &w = b.Wheel[i];
        tPTWheelIn &in = f.WheelIn[i];
        in.Trq_T2W = *w.Trq_T2W;
        in.Trq_WhlBearing = *w.Trq_WhlBearing;
        in.Trq_Brake = *w.Trq_Brake;
        in.Trq_BrakeReg_trg = *w.Trq_BrakeReg_trg;
        in.TrqDamp_T2W = *w.TrqDamp_T2W;
        in.TrqRate_T2W = *w.TrqRate_T2W;
    }
    // Without the vehicle's targets no drive source has one (0 would be a target of 0 Nm).
    if (const double *trg = veh.Trq_DriveSrc_trg)
        for (int k = 0; k < PT_nCompMax; k++) f.DriveSrcIn[k] = trg[k];
    else
        for (double &d : f.DriveSrcIn) d = PT_NotSet;

    int rv = 0;
    const bool skip = PowerTrain_SkipCalc != nullptr && PowerTrain_SkipCalc(ModelClass_PowerTrain) != 0;
    auto calc = Model_OpAs<int(void *, tPowerTrainIF *, double)>(powerTrain.Kind.Desc.Calc);
    if (calc != nullptr && !skip) rv = calc(powerTrain.Kind.Handle, &f, dt);
    // Runs whatever Calc returned, so the vehicle's outputs are refreshed even in a cycle that
    // reports an error through rv.
    PowerTrain_CalcPost(dt);
    return rv;
}

int PowerTrain_CalcPost(double)
{
    tPowerTrainIF &f = PowerTrain.IF;
    tPTEngineSlot &e = powerTrain.Engine;
    e.PwrO = PowerTrain.Engine.Trq * PowerTrain.Engine.rotv;
    if (PowerCalcOn != 0) {
        auto &p = PowerDelta.PT;
        // The terms count power lost, so power delivered is negative: 200 Nm at 300 rad/s gives
        // PwrO = 60000 W and an engine term of -60000 W.
        p.Engine = -e.PwrO;
        const int rec = powerTrain.nClutchRec;
        // Zero recorded clutches means "not stated" and all slots are evaluated, a negative number
        // means none, and a number up to the array size is taken as it is.
        const int nc = rec < 0 ? 0 : rec > 0 && rec < PT_nCompMax ? rec : PT_nCompMax;
        for (int k = 0; k < nc; k++) {
            tPTClutchSlot &s = powerTrain.Clutch[k];
            const tPTClutchIF &c = PowerTrain.Clutch[k];
            s.PwrI = c.Trq_in * c.rotv_in;
            s.PwrO = c.Trq_out * c.rotv_out;
            // Power in minus power out is the slip loss: 100 Nm on both sides at 200 and 150 rad/s
            // gives 20000 - 15000 = 5000 W.
            p.Clutch[k] = s.PwrI - s.PwrO;
        }
        // The sum starts anew by assignment each cycle, and the free shaft ends are added after
        // it. Swapping the two steps would lose their friction.
        p.DriveLine = p.FDiff + p.FDiff2 + p.RDiff + p.RDiff2 + p.CDiff + p.HangOn + p.CDiffF +
                      p.CDiffR + p.Shafts + p.Spring_DL + p.Inert_DL;
        // A loose shaft end (the serial hybrid's generator set) loses its friction with the
        // shafts: no component term holds it.
        for (const tPTFreeEndSlot &s : powerTrain.FreeEnd) p.DriveLine += s.PwrFric;
    }

    const tBound &b = bound();
    *b.Ignition = f.Ignition;
    *b.OperationState = f.OperationState;
    *b.OperationError = f.OperationError;
    *b.GearNo = f.GearNo;
    *b.Engine_rotv = f.Engine_rotv;
    *b.iDiff_mean = f.DL_iDiff_mean;
    std::memcpy(b.Trq_Supp2Bdy1, f.Trq_Supp2Bdy1, 3 * sizeof(double));
    std::memcpy(b.Trq_Supp2Bdy1B, f.Trq_Supp2Bdy1B, 3 * sizeof(double));
    // The engine body's support torque has two components, the other two vectors have three; the
    // copy lengths must follow the size of the vehicle's arrays.
    std::memcpy(b.Trq_Supp2BdyEng, f.Trq_Supp2BdyEng, 2 * sizeof(double));

    const int n = nWheels();
    // If the power train spins the wheels, angle, speed and torques go out, with the brake
    // torque's sign turned because the carrier takes the reaction. Otherwise the car integrates
    // the wheels itself, and writing the speeds here would overwrite its state.
    if (powerTrain.DrivesWheels != 0) {
        for (int i = 0; i < n; i++) {
            const tBoundWheel &w = b.Wheel[i];
            const tPTWheelOut &o = f.WheelOut[i];
            *w.Trq_B2WC = -o.Trq_B2W;
            *w.rot = o.rot;
            *w.rotv = o.rotv;
            *w.Trq_Drive = o.Trq_Drive;
            *w.Trq_DL2WC = o.Trq_Supp2WC;
        }
    } else {
        brakeAsFriction(n);
    }
    for (int i = 0; i < n; i++) {
        const tBoundWheel &w = b.Wheel[i];
        const tPTWheelOut &o = f.WheelOut[i];
        *w.Trq_BrakeReg = o.Trq_BrakeReg;
        *w.Trq_BrakeReg_max = o.Trq_BrakeReg_max;
    }
    return 0;
}

void PT_Wheels_GetIdle(double dt)
{
    const tPowerTrainVehicle &veh = PowerTrain_Vehicle;
    const int n = nWheels();
    tPowerTrainIF &f = PowerTrain.IF;
    // At the end of the idle phase the targets and the holding torques are set to 0, so no
    // leftover torque acts on the wheels afterwards.
    if (SimCore.State == SCState_EndIdleSet) {
        for (int i = 0; i < n; i++) {
            Ctrl_SetTarget(&powerTrain.IdleCtrl[i], 0);
            if (veh.Wheel[i].Trq_T2W) *veh.Wheel[i].Trq_T2W = 0;
        }
        return;
    }
    const double v = veh.v != nullptr ? *veh.v : 0.0;
    const double vx = veh.PoI_vx_1 != nullptr ? *veh.PoI_vx_1 : 0.0;
    const double ax = veh.PoI_ax_1 != nullptr ? *veh.PoI_ax_1 : 0.0;
    for (int i = 0; i < n; i++) {
        tCtrl &c = powerTrain.IdleCtrl[i];
        // The direction is taken from the sign of vx and the amount from v: with v = 10 and vx =
        // -10 the target is -10, so a vehicle rolling backward has its wheels held backward.
        Ctrl_SetTarget(&c, vx < 0 ? -v : v);
        const tPTVehicleWheel &w = veh.Wheel[i];
        const double out = Ctrl_Calc2(&c, dt, w.vBelt != nullptr ? *w.vBelt : 0.0);
        // A missing or non-positive radius is replaced by 0.3, which keeps the division by r below
        // defined.
        const double r = veh.WheelRadius != nullptr && veh.WheelRadius[i] > 0 ? veh.WheelRadius[i]
                                                                               : 0.3;
        // Torque to follow the vehicle's acceleration, less drive and bearing torque, plus the
        // controller's correction. With ax 2, r 0.3 and Iyy 0.9 the first term is 6 Nm; drive 100,
        // correction 5 and bearing -3 then give 6 - 100 + 5 + 3 = -86 Nm. Called from
        // PowerTrain_Calc, it sees the drive and bearing torques of the cycle before.
        if (w.Trq_T2W)
            *w.Trq_T2W = ax / r * powerTrain.CfgIF.Iyy[i] - f.WheelOut[i].Trq_Drive + out -
                         f.WheelIn[i].Trq_WhlBearing;
    }
}

int PowerTrain_TargetOperationState(void)
{
    // While idle is being reached with the steering wheel still turned beyond the limit, the
    // present state is returned as target, which asks for no change. In other cases the driver's
    // target applies.
    if (SimCore.State == SCState_EndIdleGet &&
        std::fabs(VehicleControl.Steering.Ang) > num::Deg2RadShort)
        return PowerTrain.IF.OperationState;
    return static_cast<int>(DrivMan.OperationState_trg);
}

int PowerTrain_Delete(void)
{
    tModelClassDesc &d = powerTrain.Kind.Desc;
    // The kind's Delete is fetched and called before pt_ClearRecords, which wipes both the
    // operation and the handle. A second call finds neither and just clears the records and
    // reports "not configured" again.
    d.New = d.Calc = nullptr;
    auto del = Model_OpAs<void(void *)>(d.Delete);
    if (del != nullptr && powerTrain.Kind.Handle != nullptr) del(powerTrain.Kind.Handle);
    pt_ClearRecords();
    if (PowerTrain_Vehicle.SetConfigured != nullptr) PowerTrain_Vehicle.SetConfigured(0);
    return 0;
}

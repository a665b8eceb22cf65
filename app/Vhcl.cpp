// Vehicle hooks of the application: the one entry to the whole vehicle for start-up, the
// test-run steps and shut-down. Dispatches to the body model of the vehicle kind, the brakes,
// the power train, the trailers and their brakes, skipping what the data set leaves out, and
// maps each failing part to its code.
#include "app/Vhcl.h"

#include "app/App_Internal.h"
#include "core/cycle/TCPU.h"
#include "core/num/ObjectId.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/sim/SimCore_Main.h"
#include "driver/env/Env.h"
#include "driver/maneuver/SelectorCtrlMapping.h"
#include "driver/maneuver/VehicleControl.h"
#include "driver/maneuver/VhclOperator.h"
#include "sensors/BdyFrame.h"
#include "sys/QORUtils.h"
#include "traffic/Traffic.h"
#include "vehicle/aero/Aero.h"
#include "vehicle/brake/Brake.h"
#include "vehicle/Car.h"
#include "vehicle/fmu/Vhcl_FMU.h"
#include "vehicle/ModelCheck.h"
#include "vehicle/pt/frame/PowerTrain.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/steer/Steering.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/Tire.h"
#include "vehicle/Trailer.h"
#include "vehicle/TrBrake.h"
#include "vehicle/Vehicle.h"
#include "vehicle/VhclModel.h"

#include <cstddef>
#include <cstdlib>

// The user project's brake hook (app/User.h): runs after the brakes in every vehicle step.
int User_Brake_Calc(double dt);

namespace {

// CPU-time sections of the vehicle step in the core's measurement "Main".
enum { SecVehicle = 5, SecTrailer = 6, SecBrake = 7, SecPowerTrain = 8 };

void takeTS(int section)
{
    if (tTCPU_Section *s = SimCore.TCPUSection[section]) TCPU_Section_TakeTS(s);
}

// Why the vehicle data set names no kind of vehicle that this program builds, with the file's
// path: an empty file, one without FileIdent (not a data set at all), an unknown kind.
void logUnsupportedKind(tInfo *inf)
{
    const char *file = inf != nullptr ? InfoGetFilename(inf) : nullptr;
    if (file == nullptr) file = "";
    char **keys = inf != nullptr ? InfoListKeys(inf, "", 3) : nullptr;
    const bool empty = keys == nullptr || keys[0] == nullptr;
    QORStr_FreeTxt(keys);
    const char *ident = inf != nullptr ? iGetStrOpt(inf, "FileIdent", "") : "";
    if (empty)
        LogErrF(EC_Init, "Vehicle dataset: file '%s' is empty", file);
    else if (ident[0] == '\0')
        LogErrF(EC_Init,
                "Vehicle dataset: file '%s' is no vehicle data set (no FileIdent; a car's reads "
                "'FileIdent = Vantorix-Car 14')",
                file);
    else
        LogErrF(EC_Init, "Vehicle dataset: Unsupported vehicle kind '%s' (FileIdent), file '%s'",
                ident, file);
}

int withTrailers()
{
    return SimCore.TrailerCount != 0;
}

// ---- the units' steps where a unit's functions do not fit its row as they are ----

int bodyInit()
{
    Car_Init();
    return 0;
}

int brakeInit()
{
    Brake_Init();
    Brake_Register_FMU();
    HydBrakeSys_Register_FMU();
    HydBrakeCtrl_Register_FMU();
    AirBrakeSys_Register_FMU();
    AirBrakeCtrl_Register_FMU();
    Vehicle_LinkBrake();
    return 0;
}

int powerTrainInit()
{
    PowerTrain_Init();
    Vehicle_LinkPowerTrain();
    // The check bounds its steps by its own time limit, as it does for vehicle control's.
    PowerTrain_MCHooks.OperatorCalc = [](double dt) { VhclOperator_Calc(dt); };
    PowerTrain_MCHooks.VehicleControlCalc = VehicleControl_Calc;
    return 0;
}

int trailerInit()
{
    Trailer_Init();
    return 0;
}

int trBrakeInit()
{
    TrBrake_Init();
    return 0;
}

int bodyDeclQuants()
{
    if (Vehicle.ModelKind == VhclKind_Car)
        Car_DeclQuants();
    else if (Vehicle.ModelKind == VhclKind_Ext)
        VhclModel_DeclQuants();
    return 0;
}

// The trailers' quantities come with a car only.
int trailerDeclQuants()
{
    if (Vehicle.ModelKind == VhclKind_Car) Trailer_DeclQuants();
    return 0;
}

int trBrakeDeclQuants()
{
    if (Vehicle.ModelKind == VhclKind_Car) TrBrake_DeclQuants();
    return 0;
}

int brakeDeclQuants()
{
    Brake_DeclQuants();
    return 0;
}

int powerTrainDeclQuants()
{
    PowerTrain_DeclQuants();
    return 0;
}

int bodyNew(tInfo *inf)
{
    if (Vehicle.ModelKind == VhclKind_Car) return Car_New(inf) < 0 ? -1 : 0;
    if (Vehicle.ModelKind == VhclKind_Ext) return VhclModel_New(inf) != 0 ? -1 : 0;
    logUnsupportedKind(inf);
    return -1;
}

int brakeNew(tInfo *inf)
{
    Vehicle_LinkBrake(); // also while the brake is off: its post step feeds the wheels
    return !BrakeDisabled && Brake_New(inf) < 0 ? -1 : 0;
}

int powerTrainNew(tInfo *inf)
{
    Vehicle_LinkPowerTrain(); // also while the power train is off: its post step feeds the wheels
    if (!PowerTrainDisabled) return PowerTrain_New(inf) < 0 ? -1 : 0;
    // Both steps run: a build is never cut short, the code tells what failed.
    int rv = 0;
    if (Vehicle_GetVhclCfg_PT(inf) < 0) rv = -1;
    if (PowerTrain_Reduced_New(inf) < 0) rv = -1;
    return rv;
}

int trailerNew(tInfo *)
{
    return Trailer_New() < 0 ? -1 : 0;
}

int trBrakeNew(tInfo *)
{
    return !TrBrakeDisabled && TrBrake_New() < 0 ? -1 : 0;
}

int bodyCalc(double dt)
{
    if (Vehicle.ModelKind == VhclKind_Car) return Car_Calc(dt);
    if (Vehicle.ModelKind == VhclKind_Ext) return VhclModel_Calc(dt);
    return 0;
}

int brakeCalc(double dt)
{
    if (!BrakeDisabled) return Brake_Calc(dt);
    Brake_CalcPost(dt);
    return 0;
}

int powerTrainCalc(double dt)
{
    if (!PowerTrainDisabled) return PowerTrain_Calc(dt);
    PowerTrain_CalcPost(dt);
    return 0;
}

int bodyDelete()
{
    if (Vehicle.ModelKind == VhclKind_Car)
        Car_Delete();
    else if (Vehicle.ModelKind == VhclKind_Ext)
        VhclModel_Delete();
    return 0;
}

int trailerDelete()
{
    Trailer_Delete();
    return 0;
}

int trBrakeDelete()
{
    if (!TrBrakeDisabled) TrBrake_Delete();
    return 0;
}

int brakeDelete()
{
    if (!BrakeDisabled) Brake_Delete();
    return 0;
}

int powerTrainDelete()
{
    if (!PowerTrainDisabled) PowerTrain_Delete();
    return 0;
}

int bodyCleanup()
{
    Car_Cleanup();
    return 0;
}

int trailerCleanup()
{
    Trailer_Cleanup();
    return 0;
}

int trBrakeCleanup()
{
    if (!TrBrakeDisabled) TrBrake_Cleanup();
    return 0;
}

int brakeCleanup()
{
    if (!BrakeDisabled) Brake_Cleanup();
    return 0;
}

int powerTrainCleanup()
{
    if (!PowerTrainDisabled) PowerTrain_Cleanup();
    return 0;
}

// The vehicle's units. The build's failure flags add up to the build's code (negated); the
// cycle computes every unit, the last failure giving its code. A failing trailer or trailer
// brake leaves the run without trailers, the other of the two still built.
// clang-format off
constexpr tVhclUnit Units[] = {
//   name          Present       Init            DeclQuants            New            fails drops Calc             fails section        Delete            Cleanup            init quants new cycle delete clean
    {"Body",       nullptr,      bodyInit,       bodyDeclQuants,       bodyNew,           2, 0,  bodyCalc,          -1, SecVehicle,     bodyDelete,       bodyCleanup,          1,  1,  1,  1,  1,  5},
    {"Trailer",    withTrailers, trailerInit,    trailerDeclQuants,    trailerNew,       32, 1,  Trailer_Calc,      -2, SecTrailer,     trailerDelete,    trailerCleanup,       4,  2,  4,  2,  2,  1},
    {"Brake",      nullptr,      brakeInit,      brakeDeclQuants,      brakeNew,          8, 0,  brakeCalc,         -3, 0,              brakeDelete,      brakeCleanup,         2,  4,  2,  3,  4,  2},
    {"TrBrake",    withTrailers, trBrakeInit,    trBrakeDeclQuants,    trBrakeNew,       64, 1,  TrBrake_Calc,      -5, 0,              trBrakeDelete,    trBrakeCleanup,       5,  3,  5,  4,  3,  3},
    {"UserBrake",  nullptr,      nullptr,        nullptr,              nullptr,           0, 0,  User_Brake_Calc,   -6, SecBrake,       nullptr,          nullptr,              0,  0,  0,  5,  0,  0},
    {"PowerTrain", nullptr,      powerTrainInit, powerTrainDeclQuants, powerTrainNew,    16, 0,  powerTrainCalc,    -4, SecPowerTrain,  powerTrainDelete, powerTrainCleanup,    3,  5,  3,  6,  5,  4},
};
// clang-format on
constexpr int nUnits = sizeof Units / sizeof Units[0];

static_assert(appRows_DeletedAtEnd(Units, nUnits),
              "a vehicle unit the build creates must be deleted again");
static_assert(vhclUnits_CodesOwn(Units, nUnits),
              "each failure of a vehicle unit needs a flag or code of its own");
static_assert(vhclUnits_PlacesOwn(Units, nUnits),
              "each phase of a vehicle unit needs a place of its own");

constexpr auto InitOrder = appRows_Order(Units, &tVhclUnit::InitAt);
constexpr auto QuantsOrder = appRows_Order(Units, &tVhclUnit::QuantsAt);
constexpr auto NewOrder = appRows_Order(Units, &tVhclUnit::NewAt);
constexpr auto CycleOrder = appRows_Order(Units, &tVhclUnit::CycleAt);
constexpr auto DeleteOrder = appRows_Order(Units, &tVhclUnit::DeleteAt);
constexpr auto CleanupOrder = appRows_Order(Units, &tVhclUnit::CleanupAt);

// Which units are there in a phase: each condition is judged when a unit first asks for it and
// holds for the rest of the phase (a trailer that fails leaves the run without trailers, but
// the trailer brakes of the same build are still built).
struct tPresent {
    int n = 0;
    int (*Cond[nUnits])(void) = {};
    bool Is[nUnits] = {};

    bool operator()(const tVhclUnit &u)
    {
        if (u.Present == nullptr) return true;
        for (int k = 0; k < n; k++)
            if (Cond[k] == u.Present) return Is[k];
        Cond[n] = u.Present;
        Is[n] = u.Present() != 0;
        return Is[n++];
    }
};

void seen(const tVhclUnit &u, tAppPhase phase)
{
    if (vhcl_UnitStepSeen != nullptr) vhcl_UnitStepSeen(&u, phase);
}

// Step 1 of a full build: everything of the previous build goes, by the flags of that build.
void deleteFull()
{
    VehicleStruct_Delete();
    for (int k = 0; k < DeleteOrder.n; k++) {
        const tVhclUnit &u = Units[DeleteOrder.Row[k]];
        seen(u, AppPhase_Delete);
        u.Delete();
    }
}

} // namespace

const tVhclUnit *const vhcl_Units = Units;
const int vhcl_nUnits = nUnits;
void (*vhcl_UnitStepSeen)(const tVhclUnit *unit, int phase) = nullptr;

// ---- start-up and shut-down ----

// A car-state frame record is the registry's frame record: the motion the registry reads, the
// frame-axes members it derives, the car's own members in its owner data, and the registry's
// members in the car's further ones.
static_assert(sizeof(tFrameMotion) == sizeof(tBdyFrame));
static_assert(offsetof(tFrameMotion, Tr2Fr0) == offsetof(tBdyFrame, Tr2Fr0));
static_assert(offsetof(tFrameMotion, r_zyx) == offsetof(tBdyFrame, Model));
static_assert(offsetof(tFrameMotion, v_1) == offsetof(tBdyFrame, v_F));
static_assert(offsetof(tFrameMotion, a_1) == offsetof(tBdyFrame, a_F));
static_assert(offsetof(tFrameMotion, omega_1) == offsetof(tBdyFrame, omega_F));
static_assert(offsetof(tFrameMotion, alpha_1) == offsetof(tBdyFrame, alpha_F));
static_assert(offsetof(tFrameMotion, g_1) == offsetof(tBdyFrame, g_F));
static_assert(offsetof(tFrameMotion, Ext) == offsetof(tBdyFrame, K_0));

int Vhcl_BdyFrame_Register(int objNo, int mountFrame, tFrameMotion *rec)
{
    auto *f = reinterpret_cast<tBdyFrame *>(rec);
    return BdyFrame_GenRegister(ObjIdType_Vehicle, objNo, mountFrame, f) == f ? 0 : -1;
}

void Vhcl_BdyFrame_Unregister(tFrameMotion *rec)
{
    BdyFrame_Unregister(reinterpret_cast<tBdyFrame *>(rec));
}

int Vhcl_Init(void)
{
    VehicleStruct_Init();
    for (int k = 0; k < InitOrder.n; k++) Units[InitOrder.Row[k]].Init();
    return 0;
}

int Vhcl_Register(void)
{
    SimCore_SetVhclClass(VhclClass_Truck);
    Steering_Register_Dummy();
    Tire_Register_Dummy();
    Aero_Register_Dummy();
    Susp_KnC_Register();
    Susp_FrcEl_Register();
    Steering_Register_GenAngle();
    Steering_Register_GenTorque();
    Steering_Register_Pfeffer();
    Steering_Register_TruckSteer();
    Env_Register_Generic();
    Aero_Register_Coeff6x1();
    Tire_Register_DEVora();
    Tire_Register_MagicFormula_52();
    Tire_Register_MagicFormula_61();
    Tire_Register_TASS_MF();
    Tire_Register_FTire();
    Tire_Register_TameTire();
    Tire_Register_RADOvod();
    Brake_Register();
    TrBrake_Register();
    PowerTrain_Register();
    VC_Register_AccelCtrl();
    VC_Register_GenLatCtrl();
    VC_Register_GenLongCtrl();
    VhclOperator_Register_QOROperator();
    SelectorCtrlMapping_Register_Generic();
    TrfFollow_Register();
    TrfLaneChange_Register();
    return 0;
}

int Vhcl_DeclQuants(void)
{
    VehicleStruct_DeclQuants();
    tPresent there;
    for (int k = 0; k < QuantsOrder.n; k++) {
        const tVhclUnit &u = Units[QuantsOrder.Row[k]];
        if (there(u)) u.DeclQuants();
    }
    if (SimCore.ConfigInf) Model_ExportConfig(SimCore.ConfigInf);
    return 0;
}

int Vhcl_Cleanup(void)
{
    for (int k = 0; k < CleanupOrder.n; k++) Units[CleanupOrder.Row[k]].Cleanup();
    ModelCheck_Cleanup(); // a design file left open by a failed check
    free(Vehicle.Cfg.MovieSkin);
    Vehicle.Cfg.MovieSkin = NULL;
    // The next build decides anew which subsystems are absent.
    SteeringDisabled = BrakeDisabled = PowerTrainDisabled = TrBrakeDisabled = 0;
    return 0;
}

// ---- test run ----

int Vhcl_New(void)
{
    tInfo *inf = SimCore.VhclInf;
    PowerFlow_Reset(); // the models of this start write their terms anew

    if (!SimCore.VhclReload) { // the vehicle of the last start is kept
        int rv = 0;
        if (Vehicle.ModelKind == VhclKind_Car) Car_SoftDelete();
        Trailer_SoftDelete();
        if (Vehicle.ModelKind == VhclKind_Car && Car_SoftNew(inf) < 0) {
            rv = withTrailers() && Trailer_SoftNew() < 0 ? -34 : -2;
        } else if (withTrailers() && Trailer_SoftNew() < 0) {
            rv = -32;
        }
        Vehicle_CreateInstrMsg(inf);
        return rv;
    }

    deleteFull();
    Vehicle.ModelKind = Vehicle.Source;
    SteeringDisabled = Vehicle_SubsystemDisabled(inf, "Steering");
    BrakeDisabled = Vehicle_SubsystemDisabled(inf, "Brake");
    PowerTrainDisabled = Vehicle_SubsystemDisabled(inf, "PowerTrain");
    Vehicle_InitVhclCfg(SimCore.VhclClass);
    Vehicle_RegisterMdlFrames();

    // Every unit is built, whatever the others gave: a build is never cut short, the flags
    // tell what failed.
    int flags = 0;
    tPresent there;
    for (int k = 0; k < NewOrder.n; k++) {
        const tVhclUnit &u = Units[NewOrder.Row[k]];
        if (!there(u)) continue;
        seen(u, AppPhase_New);
        if (u.New(inf) >= 0) continue;
        flags |= u.NewFails;
        if (u.DropsTrailers) SimCore.TrailerCount = 0;
    }
    Vehicle_CreateInstrMsg(inf);
    return -flags;
}

int Vhcl_StaticCond_Calc(void)
{
    if (Vehicle.ModelKind == VhclKind_Car && Car_StaticCond_Calc() < 0) return -1;
    if (withTrailers()) {
        if (Trailer_StaticCond_Calc() < 0) return -3;
        if (CarAndTrailer_StaticCond_Calc() < 0) return -4;
    }
    return 0;
}

int Vhcl_Calc(double dt)
{
    int rv = 0;
    for (int k = 0; k < CycleOrder.n; k++) {
        const tVhclUnit &u = Units[CycleOrder.Row[k]];
        if (u.Present != nullptr && u.Present() == 0) continue;
        if (u.Calc(dt) < 0) rv = u.CalcFails;
        if (u.Section != 0) takeTS(u.Section);
    }
    PowerFlow_Calc();
    return rv;
}

int Vhcl_Delete(int soft)
{
    if (soft) {
        if (Vehicle.ModelKind == VhclKind_Car) Car_SoftDelete();
        Trailer_SoftDelete();
    } else {
        deleteFull();
    }
    return 0;
}

int Vhcl_TestRun_End_Delete(void)
{
    return 0;
}

// ---- snapshots, model checks, default data set ----

int Vhcl_Snapshot_Take(void)
{
    return Vehicle.ModelKind == VhclKind_Car ? Car_Snapshot_Take() : 0;
}

int Vhcl_Snapshot_Export2Inf(void)
{
    return Vehicle.ModelKind == VhclKind_Car ? Car_Snapshot_Export2Inf() : 0;
}

int Vhcl_ModelCheck_BeforePre(tInfo *inf)
{
    ModelCheck_BeforePre_Begin();
    int failed = (Vehicle.ModelKind == VhclKind_Car && Car_ModelCheck_BeforePre(inf) < 0) ||
                 (!BrakeDisabled && Brake_ModelCheck_BeforePre(inf) < 0) ||
                 (!PowerTrainDisabled && PowerTrain_ModelCheck_BeforePre(inf) < 0) ||
                 Trailer_ModelCheck_BeforePre(inf) < 0;
    ModelCheck_End();
    return failed ? -1 : 0;
}

int Vhcl_ModelCheck_AfterPre(tInfo *inf)
{
    ModelCheck_AfterPre_Begin();
    int failed = Vehicle.ModelKind == VhclKind_Car && Car_ModelCheck_AfterPre(inf) < 0;
    if (!failed && withTrailers() && Trailer_ModelCheck_AfterPre(inf) < 0) failed = 1;
    ModelCheck_End();
    return failed ? -1 : 0;
}

int Vhcl_Param_SetDummy(tInfo *inf)
{
    return Car_Param_SetDummy(inf);
}

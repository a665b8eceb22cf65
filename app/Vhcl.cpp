// Vehicle hooks of the application: the one entry to the whole vehicle for start-up, the
// test-run steps and shut-down. Dispatches to the body model of the vehicle kind, the brakes,
// the power train, the trailers and their brakes, skipping what the data set leaves out, and
// maps each failing part to its code.
#include "app/Vhcl.h"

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

// Step 1 of a full build: everything of the previous build goes, by the flags of that build.
void deleteFull()
{
    VehicleStruct_Delete();
    if (Vehicle.ModelKind == VhclKind_Car)
        Car_Delete();
    else if (Vehicle.ModelKind == VhclKind_Ext)
        VhclModel_Delete();
    Trailer_Delete();
    if (!TrBrakeDisabled) TrBrake_Delete();
    if (!BrakeDisabled) Brake_Delete();
    if (!PowerTrainDisabled) PowerTrain_Delete();
}

} // namespace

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
    Car_Init();
    Brake_Init();
    Vehicle_LinkBrake();
    PowerTrain_Init();
    Vehicle_LinkPowerTrain();
    PowerTrain_MCHooks.OperatorCalc = VhclOperator_Calc;
    PowerTrain_MCHooks.VehicleControlCalc = VehicleControl_Calc;
    Trailer_Init();
    TrBrake_Init();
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
    if (Vehicle.ModelKind == VhclKind_Car) {
        Car_DeclQuants();
        if (withTrailers()) {
            Trailer_DeclQuants();
            TrBrake_DeclQuants();
        }
    } else if (Vehicle.ModelKind == VhclKind_Ext) {
        VhclModel_DeclQuants();
    }
    Brake_DeclQuants();
    PowerTrain_DeclQuants();
    if (SimCore.ConfigInf) Model_ExportConfig(SimCore.ConfigInf);
    return 0;
}

int Vhcl_Cleanup(void)
{
    Trailer_Cleanup();
    if (!BrakeDisabled) Brake_Cleanup();
    if (!TrBrakeDisabled) TrBrake_Cleanup();
    if (!PowerTrainDisabled) PowerTrain_Cleanup();
    Car_Cleanup();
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

    int flags = 0;
    if (Vehicle.ModelKind == VhclKind_Car) {
        if (Car_New(inf) < 0) flags |= 2;
    } else if (Vehicle.ModelKind == VhclKind_Ext) {
        if (VhclModel_New(inf) != 0) flags |= 2;
    } else {
        logUnsupportedKind(inf);
        flags |= 2;
    }
    Vehicle_LinkBrake(); // also while the brake is off: its post step feeds the wheels
    if (!BrakeDisabled && Brake_New(inf) < 0) flags |= 8;
    Vehicle_LinkPowerTrain(); // also while the power train is off: its post step feeds the wheels
    if (PowerTrainDisabled) {
        // Both steps run: a build is never cut short, the code tells what failed.
        if (Vehicle_GetVhclCfg_PT(inf) < 0) flags |= 16;
        if (PowerTrain_Reduced_New(inf) < 0) flags |= 16;
    } else if (PowerTrain_New(inf) < 0) {
        flags |= 16;
    }
    if (withTrailers()) {
        if (Trailer_New() < 0) {
            flags |= 32;
            SimCore.TrailerCount = 0;
            if (!TrBrakeDisabled && TrBrake_New() < 0) flags |= 64;
        } else if (!TrBrakeDisabled && TrBrake_New() < 0) {
            flags |= 64;
            SimCore.TrailerCount = 0;
        }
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
    int r = 0;
    if (Vehicle.ModelKind == VhclKind_Car)
        r = Car_Calc(dt);
    else if (Vehicle.ModelKind == VhclKind_Ext)
        r = VhclModel_Calc(dt);
    if (r < 0) rv = -1;
    takeTS(SecVehicle);

    if (withTrailers()) {
        if (Trailer_Calc(dt) < 0) rv = -2;
        takeTS(SecTrailer);
    }

    if (BrakeDisabled)
        Brake_CalcPost(dt);
    else if (Brake_Calc(dt) < 0)
        rv = -3;
    if (withTrailers() && TrBrake_Calc(dt) < 0) rv = -5;
    if (User_Brake_Calc(dt) < 0) rv = -6;
    takeTS(SecBrake);

    if (PowerTrainDisabled)
        PowerTrain_CalcPost(dt);
    else if (PowerTrain_Calc(dt) < 0)
        rv = -4;
    takeTS(SecPowerTrain);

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

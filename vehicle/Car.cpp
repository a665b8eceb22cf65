// Car body model: its life cycle as the vehicle hooks call it. No body is built yet: the calls
// succeed and the vehicle record stays at rest. The default vehicle data set names the vehicle
// kind so that the core classifies it as a plain vehicle data set.
#include "vehicle/Car.h"

#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "cosim/FMU_Register.h"
#include "cosim/SimNet.h"
#include "infofile/Info.h"
#include "vehicle/Car_Internal.h"
#include "vehicle/Car_Tire.h"
#include "vehicle/Steering.h"
#include "vehicle/body/Car_Body.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/frames/VhclFrames.h"
#include "vehicle/tire/TireJob.h"
#include "vehicle/Vehicle.h"

int Car_Init(void)
{
    // The tire library runs the car's tire post step in the tires' jobs.
    Tire_Owner.Tire_JobFunc = Tire_JobFunc;
    car_Out_Init();
    Steering_Init();
    Vhcl_Register_FMUs();
    if (SimCore.SimNetRole >= 0) SimNet_SetVhclFuncPtr(SimNet_DataSet_Vhcl_VK_RVL);
    return 0;
}

int Car_New(tInfo *)
{
    // The body set-up (car_Body_Reset, the "Vehicle" part's encrypted mark, car_New_A) joins the
    // build together with the tires and the suspension it needs; until then the vehicle hooks
    // build no body.
    VehicleStruct_DeclQuants(); // the wheel quantities follow the configuration of the new body
    return 0;
}

int Car_SoftNew(tInfo *)
{
    return 0;
}
int Car_Delete(void)
{
    car_Body_Delete();
    return 0;
}
int Car_SoftDelete(void)
{
    return 0;
}
int Car_Cleanup(void)
{
    car_Body_Reset();
    car_Out_Init();
    return 0;
}
int Car_DeclQuants(void)
{
    car_DeclQuants_Body();
    // The steering declares its "Steer." quantities here once its kinds exist.
    car_DeclQuants_Loads();
    Vhcl_Frames_DeclQuants();
    car_DeclQuants_Power(); // the tires' and the aerodynamics' "PwrD." terms (power flow on)
    // The power-flow sums ("PwrD.*.Total", "PwrS.", "PwrL.") follow with the power-flow balance.
    car_DeclQuants_Wheels();
    return 0;
}
int Car_StaticCond_Calc(void)
{
    return 0;
}
int Car_ModelCheck_BeforePre(tInfo *)
{
    return 0;
}
int Car_ModelCheck_AfterPre(tInfo *)
{
    return 0;
}
int Car_Snapshot_Take(void)
{
    return 0;
}
int Car_Snapshot_Export2Inf(void)
{
    return 0;
}

int Car_Param_SetDummy(tInfo *inf)
{
    // The kinematics-only external kind reads no body: its ident is all it needs.
    if (Vehicle.ModelKind == VhclKind_ExtKin)
        return InfoSetStrF(inf, "FileIdent", "Vantorix-Car-VK4SL %d", 14);
    return car_Param_SetDummy(inf, SimCore.VhclClass);
}

int Car_GetTwinTireIndex(int slot)
{
    static const int twin[10] = {0, 1, 2, 3, -1, -1, 4, 5, 6, 7};
    return slot >= 2 && slot <= 11 ? twin[slot - 2] : -1;
}

void Car_Print(const char *text)
{
    // The public wheel state is all there is of the car without a body model.
    Log("%s\n", text ? text : "");
    const int n = Vehicle.Cfg.nWheels > 0 ? Vehicle.Cfg.nWheels : 4;
    for (int i = 0; i < n && i < Vehicle_nWheelMax; i++) {
        const tVehicleWheel *w = Vehicle.Wheel[i];
        if (!w) continue;
        Log("  %-4s rotv=%g rad/s  Fz=%g N  Trq_Drive=%g Nm  Trq_Brake=%g Nm\n",
            Vehicle_TireNo_Str(i), w->rotv, w->Fz, w->Trq_Drive, w->Trq_Brake);
    }
}

void Car_Comments(const char *text)
{
    Log("%s\n", text ? text : "");
}

void car_Reset(void) {}
void car_SimPhase_Set(int phase)
{
    if (Car.SimPhase != (unsigned)phase) Car.SimPhase = (unsigned)phase;
}

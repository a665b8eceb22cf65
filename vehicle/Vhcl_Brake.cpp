// The brake front end's link to the vehicle: its wheel records (and their centres for the air
// brake's load signal), drive-source targets, ESP flag, trailers' brake records and the plug-ins
// of the brake-control place, and the model-check services the brake check uses. Main thread,
// at start-up and at each test-run build; nothing here runs per cycle.
#include "vehicle/Vehicle.h"

#include "cosim/fmi/Plugins.h"
#include "vehicle/Car_Internal.h"
#include "vehicle/ModelCheck.h"
#include "vehicle/TrBrake.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/brake/AirBrake.h"
#include "vehicle/brake/Brake.h"

void Vehicle_LinkBrake(void)
{
    tBrakeVehicle &l = Brake_Vehicle;
    l = tBrakeVehicle{};
    const int n = Vehicle.Cfg.nWheels;
    l.nWheels = n < 0 ? 0 : n > Vehicle_nWheelMax ? Vehicle_nWheelMax : n;
    AirBrake_Vehicle = tAirBrakeVehicle{};
    for (int i = 0; i < Vehicle_nWheelMax; i++) {
        tVehicleWheel *w = Vehicle.Wheel[i];
        if (w == nullptr) continue;
        AirBrake_Vehicle.WheelPos[i] = w->t; // the air brake's load signal
        l.Wheel[i] = {&w->Trq_Brake, &w->Trq_BrakeReg_trg, &w->Trq_BrakeReg, &w->Trq_BrakeReg_max};
    }
    l.Trq_DriveSrc_trg = Vehicle.Trq_DriveSrc_trg;
    l.HasESP = &Vehicle.HasESP;
    l.TrBrakeList = TrBrake_List;
    l.Plugins_CalcBefore = Plugins_CalcBefore;
    l.Plugins_CalcAfter = Plugins_CalcAfter;

    tBrakeModelCheckHooks &mc = Brake_MCHooks;
    mc.CreateFile = ModelCheck_CreateFile;
    mc.AppendTRInfo = ModelCheck_OutQuant_AppendTRInfo;
    mc.IncrProgress = ModelCheck_IncrProgress;
    mc.SimPhase_Get = []() { return static_cast<int>(Car.SimPhase); };
    mc.SimPhase_Set = car_SimPhase_Set;
}

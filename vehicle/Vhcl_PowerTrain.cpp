// The power train's link to the vehicle: the wheel records whose brake torques it hands to the
// wheel carriers and whose regenerative torques it answers. Main thread, at start-up and at each
// test-run build; nothing here runs per cycle.
#include "vehicle/Vehicle.h"

#include "vehicle/pt/PowerTrain.h"

void Vehicle_LinkPowerTrain(void)
{
    tPowerTrainVehicle &l = PowerTrain_Vehicle;
    l = tPowerTrainVehicle{};
    const int n = Vehicle.Cfg.nWheels;
    l.nWheels = n < 0 ? 0 : n > Vehicle_nWheelMax ? Vehicle_nWheelMax : n;
    for (int i = 0; i < Vehicle_nWheelMax; i++) {
        tVehicleWheel *w = Vehicle.Wheel[i];
        if (w == nullptr) continue;
        l.Wheel[i] = {&w->Trq_Brake, &w->Trq_BrakeReg_trg, &w->Trq_B2WC, &w->Trq_BrakeReg,
                      &w->Trq_BrakeReg_max};
    }
}

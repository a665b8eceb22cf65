// The car's start at a test-run start: the body placed at the start position and orientation
// with the start speed, the wheels turning with it, the car phase then "SP Sim". The body is
// placed at its design height (the data set's frame origin on the road) and the suspensions at
// their design travel; the vehicle settles from there in the first cycles. Test-run start
// thread, while the cycle does not run.
#include "vehicle/Car.h"

#include "core/rt/SimCore.h"
#include "driver/records/DriverRecords.h"
#include "vehicle/Car_Internal.h"
#include "vehicle/Vehicle.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/generated/Vhcl_MV.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/tire/Tire.h"

#include <cstring>

namespace {

// Kinematic rolling radius of the slot's main tire; 0.3 m without a tire.
double rollRadius(const tSuspMod &s)
{
    const tTire *t = s.Tire[0];
    const auto *head = t != nullptr ? static_cast<const tTireHead *>(t->Model) : nullptr;
    return head != nullptr && head->KinRollRadius > 0 ? head->KinRollRadius : 0.3;
}

} // namespace

int Car_StaticCond_Calc(void)
{
    const int state = SimCore.State;
    const tDrivManStart &st = DrivMan.Start;
    tFrameMotion &fr1 = car.Fr1;

    memcpy(fr1.t_0, st.Pos, sizeof fr1.t_0);
    memcpy(fr1.r_zyx, st.Orient, sizeof fr1.r_zyx);
    memset(fr1.rv_zyx, 0, sizeof fr1.rv_zyx);
    memset(fr1.ra_zyx, 0, sizeof fr1.ra_zyx);
    memset(fr1.a_0, 0, sizeof fr1.a_0);
    Vhcl_MV_Fr1_Tr2Fr0_Calc();
    // The start speed along the body's x axis (the first column of its rotation).
    for (int k = 0; k < 3; k++) fr1.v_0[k] = fr1.Tr2Fr0[k][0] * st.Velocity;

    const int n = Vehicle.Cfg.nWheels < CarModel_nSuspMod ? Vehicle.Cfg.nWheels : CarModel_nSuspMod;
    for (int i = 0; i < n; i++) {
        tSuspMod &s = car.SuspMod[i];
        s.q0 = s.q0p = s.q0pp = 0;
        s.Rot = s.Rota = 0;
        s.Rotv = st.Velocity / rollRadius(s);
        Vehicle.Cfg.WheelRotv0[i] = s.Rotv;
    }

    // One step of no length brings every signal to the start state, then the simulation phase.
    car_SimPhase_Set(CarPhase_PrepModel);
    Car_Calc(0);
    car_SimPhase_Set(CarPhase_Sim);
    Car_Calc(0);
    if (SimCore.State != state) {
        car_SimPhase_Set(CarPhase_End);
        return -2;
    }
    return 0;
}

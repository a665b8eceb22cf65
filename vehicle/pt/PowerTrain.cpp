// Power-train front end and power flow: their life cycle as the vehicle hooks call it, and the
// kind "Dummy". Nothing drives the wheels yet and no power flow is computed; the post step hands
// the brake torques to the wheel carriers. Cycle thread; nothing here allocates per cycle.
#include "vehicle/pt/PowerTrain.h"

#include "core/rt/Model.h"

namespace {

int PowerTrainDummyObject; // handle of every "Dummy" power train: owns nothing

void *dummyNew(tInfo *, void *, const char *)
{
    return &PowerTrainDummyObject;
}

// No drive torque: every output of the interface stays zero.
int dummyCalc(void *, tPowerTrainIF *, double)
{
    return 0;
}

} // namespace

int PowerCalcOn;
tPowerDelta PowerDelta;
tPowerTrainVehicle PowerTrain_Vehicle;

int PowerTrain_Init(void)
{
    PowerCalcOn = 0;
    PowerDelta = tPowerDelta{};
    PowerTrain_Vehicle = tPowerTrainVehicle{};
    return 0;
}

int PowerTrain_Register_Dummy(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(dummyNew);
    d.Calc = Model_Op(dummyCalc);
    d.PT_ParamsChanged = ParamsChanged_IgnoreCheck;
    // The vehicle registers at every start of the program's models: the same kind again is no
    // conflict.
    const tModelClassDesc *known = Model_Lookup(ModelClass_PowerTrain, "Dummy");
    if (known != nullptr && known->New == d.New && known->Calc == d.Calc) return 0;
    return Model_RegisterQOR(ModelClass_PowerTrain, "Dummy", &d);
}

int PowerTrain_Register(void)
{
    return PowerTrain_Register_Dummy();
}
int PowerTrain_New(tInfo *)
{
    return 0;
}
int PowerTrain_Reduced_New(tInfo *)
{
    return 0;
}
int PowerTrain_DeclQuants(void)
{
    return 0;
}
int PowerTrain_Calc(double dt)
{
    return PowerTrain_CalcPost(dt);
}
int PowerTrain_CalcPost(double)
{
    const tPowerTrainVehicle &v = PowerTrain_Vehicle;
    const int n = v.nWheels < 0 ? 0 : v.nWheels > 12 ? 12 : v.nWheels;
    for (int i = 0; i < n; i++) {
        const tPowerTrainWheelLink &w = v.Wheel[i];
        if (w.Trq_B2WC != nullptr) *w.Trq_B2WC = w.Trq_Brake != nullptr ? *w.Trq_Brake : 0.0;
        // No electric drive: the regenerative target goes unanswered.
        if (w.Trq_BrakeReg != nullptr) *w.Trq_BrakeReg = 0.0;
        if (w.Trq_BrakeReg_max != nullptr) *w.Trq_BrakeReg_max = 0.0;
    }
    return 0;
}
int PowerTrain_Delete(void)
{
    return 0;
}
int PowerTrain_Cleanup(void)
{
    PowerDelta = tPowerDelta{};
    PowerTrain_Vehicle = tPowerTrainVehicle{};
    return 0;
}
int PowerTrain_ModelCheck_BeforePre(tInfo *)
{
    return 0;
}
int PowerFlow_Calc(void)
{
    return 0;
}

// Brake front end: owns the car's brake record and the per-wheel torque factors, and the kind
// "Dummy" of model class 49. The kind itself is not chosen here yet: the vehicle's brake step
// runs the post step, which sums the wheel-brake, park-brake and external torques.
#include "vehicle/brake/Brake.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Model.h"
#include "driver/records/DriverRecords.h"

tBrake Brake;
tBrake BrakeIFDefault;
tHydBrakeCU_IF HydBrakeCU_IFDefault;
tBrakeVehicle Brake_Vehicle;
tLinMap *Brake_HydSys_Ped2pMC;
int BrakeDisabled;

namespace {

tBrakeCfgIF CfgIF;      // the configuration a brake kind receives
double Amplify[12];     // factor on each wheel's total brake torque ("Brake.Torque.Amplify")
int BrakeDummyObject;   // handle of every "Dummy" brake: owns nothing

tBrake defaults()
{
    tBrake b{};
    for (double &t : b.Trq_DriveSrc_trg) t = -99999.0; // the system-wide "not set"
    return b;
}

void resetAmplify()
{
    for (double &a : Amplify) a = 1.0;
}

void *dummyNew(tInfo *inf, tBrakeCfgIF *, const char *kindKey)
{
    int version = 0;
    return SimCore_GetKindInfo(inf, ModelClass_Brake, kindKey, -1, -1, &version) != nullptr
               ? &BrakeDummyObject
               : nullptr;
}

// No torque of its own: the brake torques keep their defaults, zero.
int dummyCalc(void *, tBrake *, double)
{
    return 0;
}

} // namespace

int Brake_Init(void)
{
    Brake = defaults();
    CfgIF = tBrakeCfgIF{};
    resetAmplify();
    return 0;
}

int Brake_Register_Dummy(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(dummyNew);
    d.Calc = Model_Op(dummyCalc);
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    // The vehicle registers at every start of the program's models: the same kind again is no
    // conflict.
    const tModelClassDesc *known = Model_Lookup(ModelClass_Brake, "Dummy");
    if (known != nullptr && known->New == d.New && known->Calc == d.Calc) return 0;
    return Model_RegisterQOR(ModelClass_Brake, "Dummy", &d);
}

int Brake_Register(void)
{
    return Brake_Register_Dummy();
}

int Brake_New(tInfo *vhclInf)
{
    Brake = defaults();
    Brake.CfgIF = &CfgIF;
    resetAmplify();
    int rows = 0;
    if (vhclInf != nullptr && iGetTableOpt(vhclInf, "Brake.Torque.Amplify", Amplify, 12, 1, &rows) < 0) {
        resetAmplify();
        return -1;
    }
    return 0;
}

int Brake_DeclQuants(void)
{
    return 0;
}

int Brake_Calc(double dt)
{
    return Brake_CalcPost(dt);
}

int Brake_CalcPost(double)
{
    Brake.T_env = Env.Temperature;
    for (int i = 0; i < 12; i++)
        Brake.Trq_tot[i] = Amplify[i] * (Brake.Trq_WB[i] + Brake.Trq_PB[i] + Brake.Trq_ext[i]);
    return 0;
}

int Brake_Delete(void)
{
    Brake = defaults();
    resetAmplify();
    return 0;
}

int Brake_Cleanup(void)
{
    return Brake_Delete();
}
int Brake_ModelCheck_BeforePre(tInfo *)
{
    return 0;
}

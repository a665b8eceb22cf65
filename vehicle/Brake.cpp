// Brake front end: owns the car's brake record. No brake kind exists yet: the record carries
// the pedal commands and the ambient temperature, and its outputs stay at their defaults (no
// torque, drive-source targets unset).
#include "vehicle/Brake.h"

#include "driver/records/DriverRecords.h"

tBrake Brake;

namespace {

tBrakeCfgIF CfgIF; // the configuration a brake kind would receive

tBrake defaults()
{
    tBrake b{};
    for (double &t : b.Trq_DriveSrc_trg) t = -99999.0; // the system-wide "not set"
    return b;
}

} // namespace

int Brake_Init(void)
{
    Brake = defaults();
    CfgIF = tBrakeCfgIF{};
    return 0;
}

int Brake_Register(void)
{
    return 0;
}

int Brake_New(tInfo *)
{
    Brake = defaults();
    Brake.CfgIF = &CfgIF;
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
    return 0;
}

int Brake_Delete(void)
{
    Brake = defaults();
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

/* BrakeHalf: an FMI 2.0 co-simulation FMU for the model class VehicleControl, a model of the
 * vehicle-control chain that halves the brake pedal the chain hands on: Brake = 0.5 x the
 * pedal it receives (BrakeIn, which its plug-in info file links to the chain's Brake), without
 * delay; the rest of the record it leaves as it is. The example car MidSizeCarVCFMU runs it in
 * slot 0 of its chain (the test run FMUVehicleControl); the build packs it with
 * modelDescription.xml into BrakeHalf.fmu and imports it with vtxfmu, appending
 * Config.pluginfo. */
#include "../FmuFrame.h"

/* Value references of modelDescription.xml (Real only). */
enum { VR_BrakeIn = 0, VR_Brake = 1, VR_nReal = 2 };

const char *const Fmu_Guid = "{b4a3e1f0-6d2c-4b59-8e07-1c9d0a5b0046}";
const unsigned Fmu_nReal = VR_nReal, Fmu_nInt = 0;

int Fmu_Settable(int isInteger, fmi2ValueReference vr)
{
    return !isInteger && vr == VR_BrakeIn;
}

void Fmu_Start(FmuModel *m)
{
    (void)m;
}

int Fmu_Step(FmuModel *m)
{
    m->r[VR_Brake] = 0.5 * m->r[VR_BrakeIn];
    return 0;
}

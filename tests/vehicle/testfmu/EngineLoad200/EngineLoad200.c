/* EngineLoad200: an FMI 2.0 co-simulation FMU of a combustion engine for the model class
 * PTEngine: with the ignition on it gives the torque Trq = 200 Nm x Load, with it off none,
 * and the inertia 0.2 kgm^2 of crankshaft and flywheel; it burns no fuel. The example car
 * MidSizeCarFMU runs on it (the test run FMUEngineBrake); the build packs it with
 * modelDescription.xml into EngineLoad200.fmu and imports it with vtxfmu. */
#include "../FmuFrame.h"

/* Value references of modelDescription.xml. */
enum { VR_Load = 0, VR_Trq = 1, VR_Inert = 2, VR_FuelFlow = 3, VR_nReal }; /* Real */
enum { VR_Ignition = 4, VR_nInt = 5 }; /* Integer (distinct from the Reals' references) */

const char *const Fmu_Guid = "{0e6f3a52-91c4-4d7b-b2a8-5c3d7e200e01}";
const unsigned Fmu_nReal = VR_nReal, Fmu_nInt = VR_nInt;

int Fmu_Settable(int isInteger, fmi2ValueReference vr)
{
    return isInteger ? vr == VR_Ignition : vr == VR_Load;
}

void Fmu_Step(FmuModel *m)
{
    m->r[VR_Trq] = m->i[VR_Ignition] != 0 ? 200 * m->r[VR_Load] : 0;
    m->r[VR_Inert] = 0.2;
    m->r[VR_FuelFlow] = 0;
}

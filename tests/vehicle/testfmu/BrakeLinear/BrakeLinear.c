/* BrakeLinear: an FMI 2.0 co-simulation FMU of a car's whole brake for the model class Brake:
 * every wheel brake gives the torque Trq_WB = 2000 Nm x Pedal and the park brake Trq_PB =
 * 1500 Nm x Park, without delay, at each of the 12 wheel slots (FL, FR, RL, RR, RL2, RR2, FL2,
 * FR2, RL3, RR3, RL4, RR4). The example car MidSizeCarFMU runs on it (the test run
 * FMUEngineBrake); the build packs it with modelDescription.xml into BrakeLinear.fmu and
 * imports it with vtxfmu. */
#include "../FmuFrame.h"

/* Value references of modelDescription.xml (Real only). */
enum { VR_Pedal = 0, VR_Park = 1, VR_Trq_WB = 2, VR_Trq_PB = 14, VR_nReal = 26 };

const char *const Fmu_Guid = "{b7d1c0e4-2f58-4a6e-9d13-8a4f0b1e2000}";
const unsigned Fmu_nReal = VR_nReal, Fmu_nInt = 0;

int Fmu_Settable(int isInteger, fmi2ValueReference vr)
{
    return !isInteger && vr <= VR_Park;
}

void Fmu_Step(FmuModel *m)
{
    for (int s = 0; s < 12; ++s) {
        m->r[VR_Trq_WB + s] = 2000 * m->r[VR_Pedal];
        m->r[VR_Trq_PB + s] = 1500 * m->r[VR_Park];
    }
}

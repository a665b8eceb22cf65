// FMU proxy of an inverter between the supply and one machine (class PTInverter): the
// starter generator's ("ISG") or a motor's (by number from 0). The load, gate signals, the
// machine's power, torque, motion and phase currents and the supply voltage in, the load
// handed on, the losses, the phase voltages and the supply current out (tPTInverterIF); the
// voltage level, the pole pairs and the machine type as the power train set them reach it as
// parameters. Power-train step size. New and Delete in the test-run start and end threads,
// Calc in the power train's sub-step.
#include "vehicle/pt/fmu/PT_FMU.h"

#include "core/rt/Model.h"
#include "vehicle/pt/fmu/PT_FMU_Internal.h"
#include "vehicle/pt/frame/PowerTrain_Internal.h"

namespace {

using namespace ptfmu;
using R = tPTInverterIF;
using C = tPTInverterCfgIF;

const tFMUField Cfg[] = {{"Level", "", I, PTFMU_OFF(C, Level)},
                         {"nPolePairs", "", I, PTFMU_OFF(C, nPolePairs)},
                         {"MotorType", "", I, PTFMU_OFF(C, MotorType)}};
const tFMUField Load[] = {{"Load_in", "", D, PTFMU_OFF(R, Load_in)}};
const tFMUField Gate[] = {{"GateSignal_uvw.", "", D, PTFMU_OFF(R, GateSignal_uvw)}}; // + 0 .. 2
const tFMUField Machine[] = {{"PwrElec", "W", D, PTFMU_OFF(R, PwrElec)},
                             {"Motor_Trq", "Nm", D, PTFMU_OFF(R, Motor_Trq)},
                             {"Motor_rotv", "rad/s", D, PTFMU_OFF(R, Motor_rotv)},
                             {"Motor_rot", "rad", D, PTFMU_OFF(R, Motor_rot)},
                             {"Current.u", "A", D, PTFMU_OFF(R, Current.u)},
                             {"Current.v", "A", D, PTFMU_OFF(R, Current.v)},
                             {"Current.w", "A", D, PTFMU_OFF(R, Current.w)},
                             {"Current.d", "A", D, PTFMU_OFF(R, Current.d)},
                             {"Current.q", "A", D, PTFMU_OFF(R, Current.q)},
                             {"Volt_Batt", "V", D, PTFMU_OFF(R, Volt_Batt)}};
const tFMUField Outputs[] = {{"Load_out", "", D, PTFMU_OFF(R, Load_out)},
                             {"PwrLoss", "W", D, PTFMU_OFF(R, PwrLoss)},
                             {"Voltage.u", "V", D, PTFMU_OFF(R, Voltage.u)},
                             {"Voltage.v", "V", D, PTFMU_OFF(R, Voltage.v)},
                             {"Voltage.w", "V", D, PTFMU_OFF(R, Voltage.w)},
                             {"Voltage.d", "V", D, PTFMU_OFF(R, Voltage.d)},
                             {"Voltage.q", "V", D, PTFMU_OFF(R, Voltage.q)},
                             {"Current_Batt", "A", D, PTFMU_OFF(R, Current_Batt)}};

void params(const tGroup &g)
{
    group(g, "CfgIF.", "", 0, Cfg);
}

// name: "ISG", or the motor's number from 0.
void *fmu_New(tInfo *inf, tPTInverterCfgIF *cfg, const char *kindKey, const char *name)
{
    const std::string prefix = std::string("PowerTrain.Inverter.") + name;
    tFMU *fmu = FMU_LookupFetchedKind(inf, ModelClass_PTInverter, kindKey, prefix.c_str());
    if (fmu == nullptr) return nullptr;
    return FMUSlave_NewWithCopy(fmu, prefix.c_str(), inf, powerTrain.FMUStep, cfg, sizeof *cfg,
                                "Inverter: Out of memory.", bindWith<params>);
}

} // namespace

int PTInverter_Register_FMU(void)
{
    const int c = ModelClass_PTInverter;
    if (FMUSlave_RegisterProxy(c, Model_Op(fmu_New), Model_Op(FMUSlave_CalcProxy<R>))) return 0;
    FMU_DeferFields(c, [](int c) {
        addParams(c, params);
        FMU_AddFields(c, In, "", "", 0, Load);
        for (int d = 0; d < 3; ++d) FMU_AddFields(c, In, "", num(d).c_str(), d * sizeof(double), Gate);
        FMU_AddFields(c, In, "", "", 0, Machine);
        FMU_AddFields(c, Out, "", "", 0, Outputs);
    });
    return 0;
}

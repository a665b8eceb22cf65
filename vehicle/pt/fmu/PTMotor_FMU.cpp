// FMU proxy of an electric machine (class PTMotor): the starter generator ("ISG") or one of up
// to 12 motors (motor 0 named "", motors 1 .. 11 by number). The shaft's motion, the supply
// voltage, the load and the phase voltages in, torque, inertia, electric power and phase
// currents out (tPTMotorIF); the machine's voltage level, ratio, speed limits and PMSM
// constants of the FMU's plug-in info file, read under the machine's own prefix
// (Motor_GetCfgOutIF), reach it as parameters. Power-train step size. New and Delete in the
// test-run start and end threads, Calc in the power train's sub-step.
#include "vehicle/pt/fmu/PT_FMU.h"

#include "core/rt/Model.h"
#include "vehicle/pt/electric/PT_Electric.h"
#include "vehicle/pt/fmu/PT_FMU_Internal.h"
#include "vehicle/pt/frame/PowerTrain_Internal.h"

namespace {

using namespace ptfmu;
using R = tPTMotorIF;
using C = tPTMotorCfgIF;

const tFMUField Cfg[] = {{"CtrlMode", "", I, PTFMU_OFF(C, CtrlMode)},
                         {"Level", "", I, PTFMU_OFF(C, Level)},
                         {"Ratio", "", D, PTFMU_OFF(C, Ratio)},
                         {"rotv_Mot_max", "rad/s", D, PTFMU_OFF(C, rotv_Mot_max)},
                         {"rotv_Gen_max", "rad/s", D, PTFMU_OFF(C, rotv_Gen_max)},
                         {"PMSM.nPolePairs", "", I, PTFMU_OFF(C, PMSM.nPolePairs)},
                         {"PMSM.L_d", "Vs/A", D, PTFMU_OFF(C, PMSM.L_d)},
                         {"PMSM.L_q", "Vs/A", D, PTFMU_OFF(C, PMSM.L_q)},
                         {"PMSM.Psi_PM", "Vs", D, PTFMU_OFF(C, PMSM.Psi_PM)}};
const tFMUField Inputs[] = {{"rot", "rad", D, PTFMU_OFF(R, rot)},
                            {"rotv", "rad/s", D, PTFMU_OFF(R, rotv)},
                            {"VoltBatt", "V", D, PTFMU_OFF(R, VoltBatt)},
                            {"Load", "", D, PTFMU_OFF(R, Load)},
                            {"Voltage_d", "V", D, PTFMU_OFF(R, Voltage_d)},
                            {"Voltage_q", "V", D, PTFMU_OFF(R, Voltage_q)},
                            {"Voltage_u", "V", D, PTFMU_OFF(R, Voltage_u)},
                            {"Voltage_v", "V", D, PTFMU_OFF(R, Voltage_v)},
                            {"Voltage_w", "V", D, PTFMU_OFF(R, Voltage_w)}};
const tFMUField Outputs[] = {{"Trq", "Nm", D, PTFMU_OFF(R, Trq)},
                             {"Inert", "kgm2", D, PTFMU_OFF(R, Inert)},
                             {"PwrElec", "W", D, PTFMU_OFF(R, PwrElec)},
                             {"Current_d", "A", D, PTFMU_OFF(R, Current_d)},
                             {"Current_q", "A", D, PTFMU_OFF(R, Current_q)},
                             {"Current_u", "A", D, PTFMU_OFF(R, Current_u)},
                             {"Current_v", "A", D, PTFMU_OFF(R, Current_v)},
                             {"Current_w", "A", D, PTFMU_OFF(R, Current_w)}};

void params(const tGroup &g)
{
    group(g, "CfgIF.", "", 0, Cfg);
}

// name: "ISG", "" for motor 0, the motor's number for motors 1 .. 11.
void *fmu_New(tInfo *inf, tPTMotorCfgIF *cfg, const char *kindKey, const char *name)
{
    const std::string prefix = std::string("PowerTrain.Motor") + name + ".";
    tFMU *fmu = FMU_LookupFetchedKind(inf, ModelClass_PTMotor, kindKey, prefix.c_str());
    if (fmu == nullptr || Motor_GetCfgOutIF(FMU_GetPluginfo(fmu), cfg, FMU_GetName(fmu), name) != 0)
        return nullptr;
    return FMUSlave_NewWithCopy(fmu, prefix.c_str(), inf, powerTrain.FMUStep, cfg, sizeof *cfg,
                                "Motor: Out of memory.", bindWith<params>);
}

} // namespace

int PTMotor_Register_FMU(void)
{
    const int c = ModelClass_PTMotor;
    if (FMUSlave_RegisterProxy(c, Model_Op(fmu_New), Model_Op(FMUSlave_CalcProxy<R>))) return 0;
    FMU_DeferFields(c, [](int c) {
        addParams(c, params);
        FMU_AddFields(c, In, "", "", 0, Inputs);
        FMU_AddFields(c, Out, "", "", 0, Outputs);
        FMU_AddConfigStr(c, "PowerTrain.Motor.VoltageLevel", "Specifies the voltage level (LV, HV1 or HV2)",
                         "of the power supply model to which the electric", "motor is connected.", nullptr);
        FMU_AddConfigStr(c, "PowerTrain.Motor.Ratio", "Ratio between electric motor shaft and driven shaft.",
                         "Default is 1.0", nullptr);
        FMU_AddConfigStr(c, "PowerTrain.Motor.Mot.rotv_max", "Maximum electric motor rotation speed.",
                         "Default is 8000rpm", nullptr);
        FMU_AddConfigTxt(c, "PowerTrain.Motor.Mot.TrqMap", "One dimensional characteristic mapping for",
                         "the maximum motor torque.", nullptr);
        FMU_AddConfigStr(c, "PowerTrain.Motor.Gen.rotv_max", "Maximum electric generator rotation speed.",
                         "Default is 8000rpm", nullptr);
        FMU_AddConfigTxt(c, "PowerTrain.Motor.Gen.TrqMap", "One dimensional characteristic mapping for",
                         "the maximum generator torque.", nullptr);
        FMU_AddConfigStr(c, "PowerTrain.Motor.nPolePairs", "Specifies the number of pole pairs of a PMSM.",
                         "Default is 1", nullptr);
        FMU_AddConfigStr(c, "PowerTrain.Motor.L_d", "Specifies the induction in the d-axis of a PMSM.",
                         "Default is 0.0008Vs/A", nullptr);
        FMU_AddConfigStr(c, "PowerTrain.Motor.L_q", "Specifies the induction in the q-axis of a PMSM.",
                         "Default is 0.0001Vs/A", nullptr);
        FMU_AddConfigStr(c, "PowerTrain.Motor.Psi_PM", "Specifies the magnetic flux of the permanent magnet of a PMSM.",
                         "Default is 0.1Vs", nullptr);
        FMU_AddConfigStr(c, "PowerTrain.Motor.Bdy.mass", "Specifies the motor body mass.", nullptr);
        FMU_AddConfigStr(c, "PowerTrain.Motor.Bdy.I", "Specifies the motor body inertia tensor.", nullptr);
    });
    return 0;
}

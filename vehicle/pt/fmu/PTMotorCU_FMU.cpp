// FMU proxy of the motor control unit (class PTMotorCU), which serves the starter generator and
// up to 12 motors: the ignition and each machine's targets and state in, its load, torque
// limits and phase voltages out, the unit's status (tPTMotorCUIF; the loads the unit reads and
// may change); each machine's control mode, ratio, speed limits and PMSM constants as the power
// train set them reach it as parameters. Power-train step size. New and Delete in the test-run
// start and end threads, Calc in the power train's sub-step.
#include "vehicle/pt/fmu/PT_FMU.h"

#include "core/rt/Model.h"
#include "vehicle/pt/fmu/PT_FMU_Internal.h"
#include "vehicle/pt/frame/PowerTrain_Internal.h"

namespace {

using namespace ptfmu;
using R = tPTMotorCUIF;
using C = tPTMotorCUCfgIF;
using M = tPTMotorCUMotorCfg;
const char *const Prefix = "PowerTrain.MCU";

const tFMUField CfgCount[] = {{"nMotor", "", I, PTFMU_OFF(C, nMotor)}};
// A machine's block; its voltage level is not handed on.
const tFMUField CfgMachine[] = {{"CtrlMode", "", I, PTFMU_OFF(M, CtrlMode)},
                                {"Ratio", "", D, PTFMU_OFF(M, Ratio)},
                                {"rotv_Mot_max", "rad/s", D, PTFMU_OFF(M, rotv_Mot_max)},
                                {"rotv_Gen_max", "rad/s", D, PTFMU_OFF(M, rotv_Gen_max)},
                                {"nPolePairs", "", I, PTFMU_OFF(M, nPolePairs)},
                                {"L_d", "Vs/A", D, PTFMU_OFF(M, L_d)},
                                {"L_q", "Vs/A", D, PTFMU_OFF(M, L_q)},
                                {"Psi_PM", "Vs", D, PTFMU_OFF(M, Psi_PM)}};
const tFMUField Ignition[] = {{"Ignition", "", I, PTFMU_OFF(R, Ignition)}};
const tFMUField MachineIn[] = {{"Trq_trg", "Nm", D, PTFMU_OFF(tPTMotorCUIn, Trq_trg)},
                               {"Trq", "Nm", D, PTFMU_OFF(tPTMotorCUIn, Trq)},
                               {"rotv_trg", "rad/s", D, PTFMU_OFF(tPTMotorCUIn, rotv_trg)},
                               {"rotv", "rad/s", D, PTFMU_OFF(tPTMotorCUIn, rotv)},
                               {"rot", "rad", D, PTFMU_OFF(tPTMotorCUIn, rot)},
                               {"PwrElec", "W", D, PTFMU_OFF(tPTMotorCUIn, PwrElec)},
                               {"VoltBatt", "V", D, PTFMU_OFF(tPTMotorCUIn, VoltBatt)},
                               {"Current_d", "A", D, PTFMU_OFF(tPTMotorCUIn, Current_d)},
                               {"Current_q", "A", D, PTFMU_OFF(tPTMotorCUIn, Current_q)},
                               {"Current_u", "A", D, PTFMU_OFF(tPTMotorCUIn, Current_u)},
                               {"Current_v", "A", D, PTFMU_OFF(tPTMotorCUIn, Current_v)},
                               {"Current_w", "A", D, PTFMU_OFF(tPTMotorCUIn, Current_w)}};
const tFMUField MachineLoad[] = {{"Load", "", D, PTFMU_OFF(tPTMotorCUOut, Load)}};
const tFMUField MachineOut[] = {{"TrqMot_max", "Nm", D, PTFMU_OFF(tPTMotorCUOut, TrqMot_max)},
                                {"TrqGen_max", "Nm", D, PTFMU_OFF(tPTMotorCUOut, TrqGen_max)},
                                {"Voltage_d", "V", D, PTFMU_OFF(tPTMotorCUOut, Voltage_d)},
                                {"Voltage_q", "V", D, PTFMU_OFF(tPTMotorCUOut, Voltage_q)},
                                {"Voltage_u", "V", D, PTFMU_OFF(tPTMotorCUOut, Voltage_u)},
                                {"Voltage_v", "V", D, PTFMU_OFF(tPTMotorCUOut, Voltage_v)},
                                {"Voltage_w", "V", D, PTFMU_OFF(tPTMotorCUOut, Voltage_w)}};
const tFMUField Status[] = {{"Status", "", I, PTFMU_OFF(R, Status)}};

tName motorCfg(int i)
{
    return tName("CfgIF.Motor.m", i, ".");
}

void params(const tGroup &g)
{
    group(g, "CfgIF.", "", 0, CfgCount);
    group(g, "CfgIF.ISG.", "", PTFMU_OFF(C, ISG), CfgMachine);
    for (int i = 0; i < Slots; ++i) group(g, motorCfg(i), "", PTFMU_AT(C, Motor, i), CfgMachine);
}

void *fmu_New(tInfo *inf, tPTMotorCUCfgIF *cfg, const char *kindKey, const char *)
{
    tFMU *fmu = FMU_LookupFetchedKind(inf, ModelClass_PTMotorCU, kindKey, Prefix);
    if (fmu == nullptr) return nullptr;
    return FMUSlave_NewWithCopy(fmu, Prefix, inf, powerTrain.FMUStep, cfg, sizeof *cfg,
                                "MCU: Out of memory.", bindWith<params>);
}

} // namespace

int PTMotorCU_Register_FMU(void)
{
    const int c = ModelClass_PTMotorCU;
    if (FMUSlave_RegisterProxy(c, Model_Op(fmu_New), Model_Op(FMUSlave_CalcProxy<R>))) return 0;
    FMU_DeferFields(c, [](int c) {
        // Each motor's parameters come with its signals, as the parameter walk above has them.
        FMU_AddFields(c, FMU_IFVar_Param, "CfgIF.", "", 0, CfgCount);
        FMU_AddFields(c, FMU_IFVar_Param, "CfgIF.ISG.", "", 0, CfgMachine);
        FMU_AddFields(c, In, "", "", 0, Ignition);
        FMU_AddFields(c, In, "ISGIn.", "", PTFMU_OFF(R, ISGIn), MachineIn);
        FMU_AddFields(c, InOut, "ISGOut.", "", PTFMU_OFF(R, ISGOut), MachineLoad);
        FMU_AddFields(c, Out, "ISGOut.", "", PTFMU_OFF(R, ISGOut), MachineOut);
        for (int i = 0; i < Slots; ++i) {
            const std::string m = "m" + num(i) + ".";
            FMU_AddFields(c, In, ("MotorIn." + m).c_str(), "", PTFMU_AT(R, MotorIn, i), MachineIn);
            FMU_AddFields(c, FMU_IFVar_Param, motorCfg(i), "", 0, CfgMachine);
            FMU_AddFields(c, InOut, ("MotorOut." + m).c_str(), "", PTFMU_AT(R, MotorOut, i), MachineLoad);
            FMU_AddFields(c, Out, ("MotorOut." + m).c_str(), "", PTFMU_AT(R, MotorOut, i), MachineOut);
        }
        FMU_AddFields(c, Out, "", "", 0, Status);
    });
    return 0;
}

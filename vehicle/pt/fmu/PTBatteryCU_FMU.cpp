// FMU proxy of the battery control unit (class PTBatteryCU): the ignition, the supply's powers,
// voltages and converters and the batteries' states in, the status, the states of charge and
// health and the coolant demands out (tPTBatteryCUIF); the batteries' limits as the power train
// set them reach it as parameters. Power-train step size. New and Delete in the test-run start
// and end threads, Calc in the power train's sub-step.
#include "vehicle/pt/fmu/PT_FMU.h"

#include "core/rt/Model.h"
#include "vehicle/pt/fmu/PT_FMU_Internal.h"
#include "vehicle/pt/frame/PowerTrain_Internal.h"

namespace {

using namespace ptfmu;
using R = tPTBatteryCUIF;
using B = tPTBCUBatt;
const char *const Prefix = "PowerTrain.BCU";

const tFMUField Supply[] = {{"Ignition", "", I, PTFMU_OFF(R, Ignition)},
                            {"Pwr_LV", "W", D, PTFMU_OFF(R, Pwr_LV)},
                            {"Pwr_HV1", "W", D, PTFMU_OFF(R, Pwr_HV1)},
                            {"Pwr_HV2", "W", D, PTFMU_OFF(R, Pwr_HV2)},
                            {"Voltage_LV", "V", D, PTFMU_OFF(R, Voltage_LV)},
                            {"Voltage_HV1", "V", D, PTFMU_OFF(R, Voltage_HV1)},
                            {"Voltage_HV2", "V", D, PTFMU_OFF(R, Voltage_HV2)}};
const tFMUField Request[] = {{"Pwr_HV1toLV_trg", "W", D, PTFMU_OFF(R, Pwr_HV1toLV_trg)}};
const tFMUField Converters[] = {{"Pwr_HV1toLV", "W", D, PTFMU_OFF(R, Pwr_HV1toLV)},
                                {"Pwr_HV1toHV2", "W", D, PTFMU_OFF(R, Pwr_HV1toHV2)},
                                {"Pwr_HV1toLV_max", "W", D, PTFMU_OFF(R, Pwr_HV1toLV_max)},
                                {"Pwr_HV1toHV2_max", "W", D, PTFMU_OFF(R, Pwr_HV1toHV2_max)},
                                {"Eta_HV1toLV", "", D, PTFMU_OFF(R, Eta_HV1toLV)},
                                {"Eta_HV1toHV2", "", D, PTFMU_OFF(R, Eta_HV1toHV2)}};
// Each battery's block: what the unit reads, what it reads and may change, what it sets.
const tFMUField BattIn[] = {{"TempCool_out", "K", D, PTFMU_OFF(B, TempCool_out)},
                            {"Temp_trg", "K", D, PTFMU_OFF(B, Temp_trg)},
                            {"MassFlowCool_trg", "kg/s", D, PTFMU_OFF(B, MassFlowCool_trg)}};
const tFMUField LVInOut[] = {{"Current", "A", D, PTFMU_OFF(B, Current)},
                             {"AOC", "Ah", D, PTFMU_OFF(B, AOC)},
                             {"Temp", "K", D, PTFMU_OFF(B, Temp)},
                             {"Energy", "kWh", D, PTFMU_OFF(B, Energy)},
                             {"Pwr_max", "W", D, PTFMU_OFF(B, Pwr_max)}};
const tFMUField HVInOut[] = {{"Current", "A", D, PTFMU_OFF(B, Current)},
                             {"AOC", "Ah", D, PTFMU_OFF(B, AOC)},
                             {"Energy", "kWh", D, PTFMU_OFF(B, Energy)},
                             {"Pwr_max", "W", D, PTFMU_OFF(B, Pwr_max)},
                             {"Temp", "K", D, PTFMU_OFF(B, Temp)}};
const tFMUField Status[] = {{"Status", "", I, PTFMU_OFF(R, Status)}};
const tFMUField BattOut[] = {{"SOC", "%", D, PTFMU_OFF(B, SOC)},
                             {"SOH", "%", D, PTFMU_OFF(B, SOH)},
                             {"TempCool_in", "K", D, PTFMU_OFF(B, TempCool_in)},
                             {"MassFlowCool", "kg/s", D, PTFMU_OFF(B, MassFlowCool)}};

void params(const tGroup &g)
{
    group(g, "CfgIF.BattLV.", "", PTFMU_OFF(tPTBatteryCUCfgIF, BattLV), BattCfg<tPTBatteryCfg>);
    group(g, "CfgIF.BattHV.", "", PTFMU_OFF(tPTBatteryCUCfgIF, BattHV), BattCfg<tPTBatteryCfg>);
}

void *fmu_New(tInfo *inf, tPTBatteryCUCfgIF *cfg, const char *kindKey, const char *)
{
    tFMU *fmu = FMU_LookupFetchedKind(inf, ModelClass_PTBatteryCU, kindKey, Prefix);
    if (fmu == nullptr) return nullptr;
    return FMUSlave_NewWithCopy(fmu, Prefix, inf, powerTrain.FMUStep, cfg, sizeof *cfg,
                                "BCU: Out of memory.", bindWith<params>);
}

} // namespace

int PTBatteryCU_Register_FMU(void)
{
    const int c = ModelClass_PTBatteryCU;
    if (FMUSlave_RegisterProxy(c, Model_Op(fmu_New), Model_Op(FMUSlave_CalcProxy<R>))) return 0;
    FMU_DeferFields(c, [](int c) {
        addParams(c, params);
        const int lv = PTFMU_OFF(R, BattLV), hv = PTFMU_OFF(R, BattHV);
        FMU_AddFields(c, In, "", "", 0, Supply);
        FMU_AddFields(c, InOut, "", "", 0, Request);
        FMU_AddFields(c, In, "", "", 0, Converters);
        FMU_AddFields(c, In, "BattLV.", "", lv, BattIn);
        FMU_AddFields(c, In, "BattHV.", "", hv, BattIn);
        FMU_AddFields(c, InOut, "BattLV.", "", lv, LVInOut);
        FMU_AddFields(c, InOut, "BattHV.", "", hv, HVInOut);
        FMU_AddFields(c, Out, "", "", 0, Status);
        FMU_AddFields(c, Out, "BattLV.", "", lv, BattOut);
        FMU_AddFields(c, Out, "BattHV.", "", hv, BattOut);
    });
    return 0;
}

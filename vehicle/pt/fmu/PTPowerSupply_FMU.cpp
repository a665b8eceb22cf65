// FMU proxy of the power supply (class PTPowerSupply): the converter request, the levels'
// loads and the coolant of both batteries in, the converters' powers, limits and efficiencies,
// the levels' voltages and the batteries' states out (tPTPwrSupplyIF); both batteries' limits
// and start temperatures of the FMU's plug-in info file (PowerSupply_GetCfgOutIF, a battery
// switched off there keeps the power train's values) reach it as parameters. Power-train step
// size. New and Delete in the test-run start and end threads, Calc in the power train's
// sub-step.
#include "vehicle/pt/fmu/PT_FMU.h"

#include "core/rt/Model.h"
#include "vehicle/pt/electric/PT_Electric.h"
#include "vehicle/pt/fmu/PT_FMU_Internal.h"
#include "vehicle/pt/frame/PowerTrain_Internal.h"

namespace {

using namespace ptfmu;
using R = tPTPwrSupplyIF;
using B = tPTPwrSupplyBatt;
const char *const Prefix = "PowerTrain.PowerSupply";

const tFMUField Loads[] = {{"Pwr_HV1toLV_trg", "W", D, PTFMU_OFF(R, Pwr_HV1toLV_trg)},
                           {"Pwr_LV", "W", D, PTFMU_OFF(R, Pwr_LV)},
                           {"Pwr_HV1", "W", D, PTFMU_OFF(R, Pwr_HV1)},
                           {"Pwr_HV2", "W", D, PTFMU_OFF(R, Pwr_HV2)}};
const tFMUField Coolant[] = {{"TempCool_in", "K", D, PTFMU_OFF(B, TempCool_in)},
                             {"MassFlowCool", "kg/s", D, PTFMU_OFF(B, MassFlowCool)}};
const tFMUField Supply[] = {{"Pwr_HV1toLV", "W", D, PTFMU_OFF(R, Pwr_HV1toLV)},
                            {"Pwr_HV1toHV2", "W", D, PTFMU_OFF(R, Pwr_HV1toHV2)},
                            {"Pwr_HV1toLV_max", "W", D, PTFMU_OFF(R, Pwr_HV1toLV_max)},
                            {"Pwr_HV1toHV2_max", "W", D, PTFMU_OFF(R, Pwr_HV1toHV2_max)},
                            {"Eta_HV1toLV", "", D, PTFMU_OFF(R, Eta_HV1toLV)},
                            {"Eta_HV1toHV2", "", D, PTFMU_OFF(R, Eta_HV1toHV2)},
                            {"Voltage_LV", "V", D, PTFMU_OFF(R, Voltage_LV)},
                            {"Voltage_HV1", "V", D, PTFMU_OFF(R, Voltage_HV1)},
                            {"Voltage_HV2", "V", D, PTFMU_OFF(R, Voltage_HV2)}};
const tFMUField Batt[] = {{"Current", "A", D, PTFMU_OFF(B, Current)},
                          {"AOC", "Ah", D, PTFMU_OFF(B, AOC)},
                          {"Energy", "kWh", D, PTFMU_OFF(B, Energy)},
                          {"Temp", "K", D, PTFMU_OFF(B, Temp)},
                          {"TempCool_out", "K", D, PTFMU_OFF(B, TempCool_out)},
                          {"Pwr_max", "W", D, PTFMU_OFF(B, Pwr_max)}};

void params(const tGroup &g)
{
    group(g, "CfgIF.BattLV.", "", PTFMU_OFF(tPTPwrSupplyCfgIF, BattLV), BattCfg<tPTPwrSupplyBattCfg>);
    group(g, "CfgIF.BattHV.", "", PTFMU_OFF(tPTPwrSupplyCfgIF, BattHV), BattCfg<tPTPwrSupplyBattCfg>);
}

void *fmu_New(tInfo *inf, tPTPwrSupplyCfgIF *cfg, const char *kindKey, const char *)
{
    tFMU *fmu = FMU_LookupFetchedKind(inf, ModelClass_PTPowerSupply, kindKey, Prefix);
    if (fmu == nullptr || PowerSupply_GetCfgOutIF(FMU_GetPluginfo(fmu), cfg, FMU_GetName(fmu)) != 0)
        return nullptr;
    return FMUSlave_NewWithCopy(fmu, Prefix, inf, powerTrain.FMUStep, cfg, sizeof *cfg,
                                "PowerSupply: Out of memory.", bindWith<params>);
}

} // namespace

int PTPowerSupply_Register_FMU(void)
{
    const int c = ModelClass_PTPowerSupply;
    if (FMUSlave_RegisterProxy(c, Model_Op(fmu_New), Model_Op(FMUSlave_CalcProxy<R>))) return 0;
    FMU_DeferFields(c, [](int c) {
        addParams(c, params);
        const int lv = PTFMU_OFF(R, BattLV), hv = PTFMU_OFF(R, BattHV);
        FMU_AddFields(c, In, "", "", 0, Loads);
        FMU_AddFields(c, In, "BattLV.", "", lv, Coolant);
        FMU_AddFields(c, In, "BattHV.", "", hv, Coolant);
        FMU_AddFields(c, Out, "", "", 0, Supply);
        FMU_AddFields(c, Out, "BattLV.", "", lv, Batt);
        FMU_AddFields(c, Out, "BattHV.", "", hv, Batt);
        FMU_AddConfigStr(c, "PowerTrain.PowerSupply.BattLV.Active", "Specifies if the low and high voltage batteries",
                         "are implemented.", "Default is 1", nullptr);
        FMU_AddConfigStr(c, "PowerTrain.PowerSupply.BattHV.Active", nullptr);
        FMU_AddConfigStr(c, "PowerTrain.PowerSupply.BattLV.Capacity", "Total capacity of the voltage battery.",
                         "Default is 10Ah", nullptr);
        FMU_AddConfigStr(c, "PowerTrain.PowerSupply.BattHV.Capacity", nullptr);
        FMU_AddConfigStr(c, "PowerTrain.PowerSupply.BattLV.Voltage_oc", "Battery open circuit (idle) voltage.",
                         "Default is 12V", nullptr);
        FMU_AddConfigStr(c, "PowerTrain.PowerSupply.BattHV.Voltage_oc", nullptr);
        FMU_AddConfigStr(c, "PowerTrain.PowerSupply.BattLV.SOC_min", "Battery minimum admitted state of charge.",
                         "Battery should no be discharged below this value.", "Default is 10%", nullptr);
        FMU_AddConfigStr(c, "PowerTrain.PowerSupply.BattHV.SOC_min", nullptr);
        FMU_AddConfigStr(c, "PowerTrain.PowerSupply.BattLV.SOC_max", "Battery maximum admitted state of charge.",
                         "Battery should no be charged above this value.", "Default is 90%", nullptr);
        FMU_AddConfigStr(c, "PowerTrain.PowerSupply.BattHV.SOC_max", nullptr);
        FMU_AddConfigStr(c, "PowerTrain.PowerSupply.BattLV.Temp_init", "Intial battery temperature.",
                         "Default is 25 °C", nullptr);
        FMU_AddConfigStr(c, "PowerTrain.PowerSupply.BattLV.TempCool_init", "Intial battery coolant temperature.",
                         "Default is 25 °C", nullptr);
    });
    return 0;
}

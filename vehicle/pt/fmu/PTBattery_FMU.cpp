// FMU proxy of a battery of the power supply (class PTBattery), the low-voltage ("LV") or the
// high-voltage ("HV") one: the current and the coolant's inlet in, the terminal voltage, the
// charge, the energy, the power available and the temperatures out (tPTBatteryIF); its start
// state, limits and temperatures of the FMU's plug-in info file (Battery_GetCfgOutIF) reach
// it as parameters. Power-train step size. New and Delete in the test-run start and end
// threads, Calc in the power supply's step.
#include "vehicle/pt/fmu/PT_FMU.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Model.h"
#include "vehicle/pt/electric/PT_Electric.h"
#include "vehicle/pt/fmu/PT_FMU_Internal.h"
#include "vehicle/pt/frame/PowerTrain_Internal.h"

namespace {

using namespace ptfmu;
using R = tPTBatteryIF;
using C = tPTBatteryCfgIF;

const tFMUField Cfg[] = {{"SOC_init", "%", D, PTFMU_OFF(C, SOC_init)},
                         {"SOC_min", "%", D, PTFMU_OFF(C, SOC_min)},
                         {"SOC_max", "%", D, PTFMU_OFF(C, SOC_max)},
                         {"Capacity", "Ah", D, PTFMU_OFF(C, Capacity)},
                         {"Voltage", "V", D, PTFMU_OFF(C, Voltage)},
                         {"Temp_init", "K", D, PTFMU_OFF(C, Temp_init)},
                         {"TempCool_init", "K", D, PTFMU_OFF(C, TempCool_init)}};
const tFMUField Inputs[] = {{"Current", "A", D, PTFMU_OFF(R, Current)},
                            {"TempCool_in", "K", D, PTFMU_OFF(R, TempCool_in)},
                            {"MassFlowCool", "kg/s", D, PTFMU_OFF(R, MassFlowCool)}};
const tFMUField Outputs[] = {{"Voltage", "V", D, PTFMU_OFF(R, Voltage)},
                             {"AOC", "Ah", D, PTFMU_OFF(R, AOC)},
                             {"Energy", "kWh", D, PTFMU_OFF(R, Energy)},
                             {"Pwr_max", "W", D, PTFMU_OFF(R, Pwr_max)},
                             {"Temp", "K", D, PTFMU_OFF(R, Temp)},
                             {"TempCool_out", "K", D, PTFMU_OFF(R, TempCool_out)}};

void params(const tGroup &g)
{
    group(g, "CfgIF.", "", 0, Cfg);
}

// The battery's configuration from the FMU's plug-in info file pi: each value under the
// battery's own prefix "PowerTrain.PowerSupply.Batt<name>." where it is there, else under the
// prefix that both batteries share, "PowerTrain.PowerSupply.Batt.", so that the two batteries
// of one FMU can differ. 0, or -1 after the reader's messages.
int readCfg(tInfo *pi, tPTBatteryCfgIF *cfg, const char *fmuName, const char *name)
{
    tPTBatteryCfgIF own = *cfg;
    if (Battery_GetCfgOutIF(pi, cfg, fmuName, "") != 0 || Battery_GetCfgOutIF(pi, &own, fmuName, name) != 0)
        return -1;
    const std::string P = std::string("PowerTrain.PowerSupply.Batt") + name + ".";
    auto has = [&](const char *key) { return iEntryExists(pi, (P + key).c_str()) != 0; };
    const struct {
        const char *key;
        double C::*value;
    } values[] = {{"SOC", &C::SOC_init},          {"SOC_min", &C::SOC_min},   {"SOC_max", &C::SOC_max},
                  {"Capacity", &C::Capacity},     {"Voltage_oc", &C::Voltage}, {"Temp_init", &C::Temp_init},
                  {"TempCool_init", &C::TempCool_init}};
    for (const auto &v : values)
        if (has(v.key)) cfg->*v.value = own.*v.value;
    if (has("Bdy.0.mass") || has("Bdy.0.I")) cfg->Bdy0 = own.Bdy0;
    if (has("Bdy.1.mass") || has("Bdy.1.I")) cfg->Bdy1 = own.Bdy1;
    return 0;
}

// name: "LV" or "HV".
void *fmu_New(tInfo *inf, tPTBatteryCfgIF *cfg, const char *kindKey, const char *name)
{
    const std::string prefix = std::string("PowerTrain.PowerSupply.Batt") + name;
    tFMU *fmu = FMU_LookupFetchedKind(inf, ModelClass_PTBattery, kindKey, prefix.c_str());
    if (fmu == nullptr || readCfg(FMU_GetPluginfo(fmu), cfg, FMU_GetName(fmu), name) != 0) return nullptr;
    return FMUSlave_NewWithCopy(fmu, prefix.c_str(), inf, powerTrain.FMUStep, cfg, sizeof *cfg,
                                "Battery: Out of memory.", bindWith<params>);
}

} // namespace

int PTBattery_Register_FMU(void)
{
    const int c = ModelClass_PTBattery;
    if (FMUSlave_RegisterProxy(c, Model_Op(fmu_New), Model_Op(FMUSlave_CalcProxy<R>))) return 0;
    FMU_DeferFields(c, [](int c) {
        addParams(c, params);
        FMU_AddFields(c, In, "", "", 0, Inputs);
        FMU_AddFields(c, Out, "", "", 0, Outputs);
        // The keys both batteries share; "PowerTrain.PowerSupply.BattLV." or ".BattHV." with the same
        // names set one battery's own value.
        FMU_AddConfigStr(c, "PowerTrain.PowerSupply.Batt.Capacity", "Total capacity of the voltage battery.",
                         "Default is 10Ah", nullptr);
        FMU_AddConfigStr(c, "PowerTrain.PowerSupply.Batt.Voltage_oc", "Battery open circuit (idle) voltage.",
                         "Default is 12V", nullptr);
        FMU_AddConfigStr(c, "PowerTrain.PowerSupply.Batt.SOC", "Battery initial state of charge.", "Default is 70%",
                         nullptr);
        FMU_AddConfigStr(c, "PowerTrain.PowerSupply.Batt.SOC_min", "Battery minimum admitted state of charge.",
                         "Battery should no be discharged below this value.", "Default is 10%", nullptr);
        FMU_AddConfigStr(c, "PowerTrain.PowerSupply.Batt.SOC_max", "Battery maximum admitted state of charge.",
                         "Battery should no be charged above this value.", "Default is 90%", nullptr);
        FMU_AddConfigStr(c, "PowerTrain.PowerSupply.Batt.Temp_init", "Initial battery temperature.", "Default is 25°C",
                         nullptr);
        FMU_AddConfigStr(c, "PowerTrain.PowerSupply.Batt.TempCool_init", "Initial battery coolant temperature.",
                         "Default is 25°C", nullptr);
        // The bodies under the names the reader reads.
        FMU_AddConfigStr(c, "PowerTrain.PowerSupply.Batt.Bdy.0.mass", "Specifies the battery body mass.", nullptr);
        FMU_AddConfigStr(c, "PowerTrain.PowerSupply.Batt.Bdy.1.mass", nullptr);
        FMU_AddConfigStr(c, "PowerTrain.PowerSupply.Batt.Bdy.0.I", "Specifies the battery body inertia tensor.", nullptr);
        FMU_AddConfigStr(c, "PowerTrain.PowerSupply.Batt.Bdy.1.I", nullptr);
    });
    return 0;
}

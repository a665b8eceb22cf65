// What the power train's FMU proxies share: the short names their tables use, and the walk
// over a class's configuration parameters by which the registration declares them and New
// binds them to the instance's copy of the configuration record. Start-up and test-run start
// threads only.
#pragma once

#include "core/dict/DataDict.h"
#include "cosim/fmi/FMU.h"
#include "cosim/fmi/FMUSlave.h"

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

namespace ptfmu {

constexpr int D = DDict_Double, I = DDict_Int;
constexpr int In = FMU_IFVar_In, Out = FMU_IFVar_Out, InOut = FMU_IFVar_In | FMU_IFVar_Out;
constexpr int Slots = 12; // wheel slots, and entries of the per-component arrays

inline const char *slot(int s)
{
    return FMU_WheelSlotName[s];
}
inline std::string num(int i)
{
    return std::to_string(i);
}

// A name made in place, without allocation (New binds without allocating, so that the
// context record is its last allocation): "<head><i><tail>" or "<head><text><tail>".
struct tName {
    char s[96];
    tName(const char *head, int i, const char *tail = "") { std::snprintf(s, sizeof s, "%s%d%s", head, i, tail); }
    tName(const char *head, const char *text, const char *tail = "")
    {
        std::snprintf(s, sizeof s, "%s%s%s", head, text, tail);
    }
    operator const char *() const { return s; }
};

// One group of a class's parameters: the rows named "<prefix><name><suffix>" at base + the
// row's offset in the configuration record.
using tGroup = std::function<void(const char *prefix, const char *suffix, int base, const tFMUField *rows, int n)>;
template <int N>
void group(const tGroup &g, const char *prefix, const char *suffix, int base, const tFMUField (&rows)[N])
{
    g(prefix, suffix, base, rows, N);
}
// A class's parameters in declaration order, group by group.
using tParams = void (*)(const tGroup &g);

// Declares the parameters of modelClass (without address: New binds them).
void addParams(int modelClass, tParams params);
// Binds the parameters of the instance to its copy of the configuration record.
void bindParams(tFMUSlave *slave, void *copy, tParams params);
// The same as the binding step of FMUSlave_NewWithCopy.
template <tParams P>
void bindWith(tFMUSlave *slave, void *copy)
{
    bindParams(slave, copy, P);
}

// The byte offset of a member (designators with indices allowed) as the tables hold it.
#define PTFMU_OFF(rec, member) static_cast<int>(offsetof(rec, member))
// The byte offset of entry i of an array member.
#define PTFMU_AT(rec, array, i) (PTFMU_OFF(rec, array) + static_cast<int>((i) * sizeof(rec::array[0])))

// ---- rows that the records of several classes share, by their fields' names ----

// A battery's limits and start temperatures in a configuration record.
template <class R>
constexpr tFMUField BattCfg[] = {{"SOC_min", "%", D, PTFMU_OFF(R, SOC_min)},
                                 {"SOC_max", "%", D, PTFMU_OFF(R, SOC_max)},
                                 {"Capacity", "Ah", D, PTFMU_OFF(R, Capacity)},
                                 {"Voltage", "V", D, PTFMU_OFF(R, Voltage)},
                                 {"Temp_init", "K", D, PTFMU_OFF(R, Temp_init)},
                                 {"TempCool_init", "K", D, PTFMU_OFF(R, TempCool_init)}};
// A gear box's kinds and gear counts in a configuration record.
template <class R>
constexpr tFMUField GearboxCfg[] = {{"GBKind", "", I, PTFMU_OFF(R, GBKind)},
                                    {"ClKind", "", I, PTFMU_OFF(R, ClKind)},
                                    {"nFGears", "", I, PTFMU_OFF(R, nFGears)},
                                    {"nBGears", "", I, PTFMU_OFF(R, nBGears)}};
// What the control asks of the engine, and what the engine reports (without its on flag).
template <class R>
constexpr tFMUField EngineTarget[] = {{"set_ISC", "", I, PTFMU_OFF(R, set_ISC)},
                                      {"FuelCutOff", "", I, PTFMU_OFF(R, FuelCutOff)},
                                      {"Load", "", D, PTFMU_OFF(R, Load)},
                                      {"Trq_trg", "Nm", D, PTFMU_OFF(R, Trq_trg)},
                                      {"rotv_trg", "rad/s", D, PTFMU_OFF(R, rotv_trg)}};
template <class R>
constexpr tFMUField EngineState[] = {{"rotv", "rad/s", D, PTFMU_OFF(R, rotv)},
                                     {"Trq", "Nm", D, PTFMU_OFF(R, Trq)},
                                     {"TrqDrag", "Nm", D, PTFMU_OFF(R, TrqDrag)},
                                     {"TrqFull", "Nm", D, PTFMU_OFF(R, TrqFull)},
                                     {"TrqOpt", "Nm", D, PTFMU_OFF(R, TrqOpt)},
                                     {"FuelFlow", "l/s", D, PTFMU_OFF(R, FuelFlow)}};
// What the control asks of an electric machine, and what the machine reports (its ratios to
// the wheels apart).
template <class R>
constexpr tFMUField MachineTarget[] = {{"Load", "", D, PTFMU_OFF(R, Load)},
                                       {"Trq_trg", "Nm", D, PTFMU_OFF(R, Trq_trg)},
                                       {"rotv_trg", "rad/s", D, PTFMU_OFF(R, rotv_trg)}};
template <class R>
constexpr tFMUField MachineState[] = {{"rotv", "rad/s", D, PTFMU_OFF(R, rotv)},
                                      {"Trq", "Nm", D, PTFMU_OFF(R, Trq)},
                                      {"TrqMot_max", "Nm", D, PTFMU_OFF(R, TrqMot_max)},
                                      {"TrqGen_max", "Nm", D, PTFMU_OFF(R, TrqGen_max)},
                                      {"PwrElec", "W", D, PTFMU_OFF(R, PwrElec)}};
// What the control asks of a clutch, and what a clutch reports.
template <class R>
constexpr tFMUField ClutchTarget[] = {{"Pos", "", D, PTFMU_OFF(R, Pos)},
                                      {"rotv_out_trg", "rad/s", D, PTFMU_OFF(R, rotv_out_trg)},
                                      {"Trq_out_trg", "Nm", D, PTFMU_OFF(R, Trq_out_trg)}};
template <class R>
constexpr tFMUField ClutchState[] = {{"Pos", "", D, PTFMU_OFF(R, Pos)},
                                     {"rotv_in", "rad/s", D, PTFMU_OFF(R, rotv_in)},
                                     {"rotv_out", "rad/s", D, PTFMU_OFF(R, rotv_out)},
                                     {"Trq_in", "Nm", D, PTFMU_OFF(R, Trq_in)},
                                     {"Trq_out", "Nm", D, PTFMU_OFF(R, Trq_out)},
                                     {"i_TrqIn2Out", "", D, PTFMU_OFF(R, i_TrqIn2Out)}};
// What the control asks of a gear box, and what a gear box reports (their clutches apart).
template <class R>
constexpr tFMUField GearboxTarget[] = {{"GearNoTrg", "", I, PTFMU_OFF(R, GearNoTrg)},
                                       {"GearNoTrg_dis", "", I, PTFMU_OFF(R, GearNoTrg_dis)},
                                       {"set_ParkBrake", "", I, PTFMU_OFF(R, set_ParkBrake)},
                                       {"i_trg", "", D, PTFMU_OFF(R, i_trg)},
                                       {"rotv_in_trg", "rad/s", D, PTFMU_OFF(R, rotv_in_trg)},
                                       {"Trq_out_trg", "Nm", D, PTFMU_OFF(R, Trq_out_trg)}};
template <class R>
constexpr tFMUField GearboxState[] = {{"GearNo", "", I, PTFMU_OFF(R, GearNo)},
                                      {"GearNo_dis", "", I, PTFMU_OFF(R, GearNo_dis)},
                                      {"Trq_DriveSrc_trg", "Nm", D, PTFMU_OFF(R, Trq_DriveSrc_trg)},
                                      {"i", "", D, PTFMU_OFF(R, i)},
                                      {"rotv_in", "rad/s", D, PTFMU_OFF(R, rotv_in)},
                                      {"rotv_out", "rad/s", D, PTFMU_OFF(R, rotv_out)},
                                      {"Trq_in", "Nm", D, PTFMU_OFF(R, Trq_in)},
                                      {"Trq_out", "Nm", D, PTFMU_OFF(R, Trq_out)}};
// What the control asks of a battery's cooling, and what a battery reports.
template <class R>
constexpr tFMUField BattTarget[] = {{"Temp_trg", "K", D, PTFMU_OFF(R, Temp_trg)},
                                    {"MassFlowCool_trg", "kg/s", D, PTFMU_OFF(R, MassFlowCool_trg)}};
template <class R>
constexpr tFMUField BattState[] = {{"SOC", "%", D, PTFMU_OFF(R, SOC)},
                                   {"SOH", "%", D, PTFMU_OFF(R, SOH)},
                                   {"Current", "A", D, PTFMU_OFF(R, Current)},
                                   {"AOC", "Ah", D, PTFMU_OFF(R, AOC)},
                                   {"Energy", "kWh", D, PTFMU_OFF(R, Energy)},
                                   {"Pwr_max", "W", D, PTFMU_OFF(R, Pwr_max)},
                                   {"Temp", "K", D, PTFMU_OFF(R, Temp)},
                                   {"TempCool_out", "K", D, PTFMU_OFF(R, TempCool_out)}};
// The power supply's levels and converters as it reports them.
template <class R>
constexpr tFMUField SupplyState[] = {{"Pwr_LV", "W", D, PTFMU_OFF(R, Pwr_LV)},
                                     {"Pwr_HV1", "W", D, PTFMU_OFF(R, Pwr_HV1)},
                                     {"Pwr_HV2", "W", D, PTFMU_OFF(R, Pwr_HV2)},
                                     {"Voltage_LV", "V", D, PTFMU_OFF(R, Voltage_LV)},
                                     {"Voltage_HV1", "V", D, PTFMU_OFF(R, Voltage_HV1)},
                                     {"Voltage_HV2", "V", D, PTFMU_OFF(R, Voltage_HV2)},
                                     {"Pwr_HV1toLV", "W", D, PTFMU_OFF(R, Pwr_HV1toLV)},
                                     {"Pwr_HV1toHV2", "W", D, PTFMU_OFF(R, Pwr_HV1toHV2)},
                                     {"Pwr_HV1toLV_max", "W", D, PTFMU_OFF(R, Pwr_HV1toLV_max)},
                                     {"Pwr_HV1toHV2_max", "W", D, PTFMU_OFF(R, Pwr_HV1toHV2_max)},
                                     {"Eta_HV1toLV", "", D, PTFMU_OFF(R, Eta_HV1toLV)},
                                     {"Eta_HV1toHV2", "", D, PTFMU_OFF(R, Eta_HV1toHV2)}};
// The driver's commands as the power train, its control and the operation state machine
// receive them, and the five user signals (UserSignalRow at each of them, 4 bytes apart).
template <class R>
constexpr tFMUField Driver[] = {{"Key", "", I, PTFMU_OFF(R, Key)},
                                {"SST", "", I, PTFMU_OFF(R, SST)},
                                {"SelectorCtrl", "", I, PTFMU_OFF(R, SelectorCtrl)},
                                {"GearNoTrg", "", I, PTFMU_OFF(R, GearNoTrg)},
                                {"Clutch", "", D, PTFMU_OFF(R, Clutch)},
                                {"Gas", "", D, PTFMU_OFF(R, Gas)},
                                {"Brake", "", D, PTFMU_OFF(R, Brake)},
                                {"Velocity", "m/s", D, PTFMU_OFF(R, Velocity)}};
template <class R>
void addDriver(int modelClass)
{
    static constexpr tFMUField signal[] = {{"UserSignal.s", "", I, PTFMU_OFF(R, UserSignal)}};
    FMU_AddFields(modelClass, In, "", "", 0, Driver<R>);
    for (int i = 0; i < 5; ++i)
        FMU_AddFields(modelClass, In, "", num(i).c_str(), i * static_cast<int>(sizeof(int)), signal);
}
// A driven wheel's state as a drive line hands it on (rows of the wheel's record).
template <class R>
constexpr tFMUField DrivenWheel[] = {{"rot", "rad", D, PTFMU_OFF(R, rot)},
                                     {"rotv", "rad/s", D, PTFMU_OFF(R, rotv)},
                                     {"Trq_B2W", "Nm", D, PTFMU_OFF(R, Trq_B2W)},
                                     {"Trq_Drive", "Nm", D, PTFMU_OFF(R, Trq_Drive)},
                                     {"Trq_Supp2WC", "Nm", D, PTFMU_OFF(R, Trq_Supp2WC)}};
// The support torques on the body frames, three-element arrays (the engine body's without rz).
template <class R>
constexpr tFMUField SupportTrqArrays[] = {{"Trq_Supp2Bdy1.rx", "Nm", D, PTFMU_OFF(R, Trq_Supp2Bdy1[0])},
                                          {"Trq_Supp2Bdy1.ry", "Nm", D, PTFMU_OFF(R, Trq_Supp2Bdy1[1])},
                                          {"Trq_Supp2Bdy1.rz", "Nm", D, PTFMU_OFF(R, Trq_Supp2Bdy1[2])},
                                          {"Trq_Supp2Bdy1B.rx", "Nm", D, PTFMU_OFF(R, Trq_Supp2Bdy1B[0])},
                                          {"Trq_Supp2Bdy1B.ry", "Nm", D, PTFMU_OFF(R, Trq_Supp2Bdy1B[1])},
                                          {"Trq_Supp2Bdy1B.rz", "Nm", D, PTFMU_OFF(R, Trq_Supp2Bdy1B[2])},
                                          {"Trq_Supp2BdyEng.rx", "Nm", D, PTFMU_OFF(R, Trq_Supp2BdyEng[0])},
                                          {"Trq_Supp2BdyEng.ry", "Nm", D, PTFMU_OFF(R, Trq_Supp2BdyEng[1])}};
// The open all-wheel drive line's wheels and power terms, as its power train reports them too.
template <class R>
constexpr tFMUField XWDWheel[] = {{"Inert_in", "kgm2", D, PTFMU_OFF(R, Inert_in)},
                                  {"Trq_Drive", "Nm", D, PTFMU_OFF(R, Trq_Drive)},
                                  {"Trq_Supp2WC", "Nm", D, PTFMU_OFF(R, Trq_Supp2WC)}};
template <class R>
constexpr tFMUField XWDPower[] = {{"PlanetGear", "W", D, PTFMU_OFF(R, PlanetGear)},
                                  {"Diffs", "W", D, PTFMU_OFF(R, Diffs)},
                                  {"Shafts", "W", D, PTFMU_OFF(R, Shafts)},
                                  {"Spring_DL", "W", D, PTFMU_OFF(R, Spring_DL)},
                                  {"Inert_DL", "W", D, PTFMU_OFF(R, Inert_DL)}};
// The support torques on the body frames (the engine body's without rz).
template <class R>
constexpr tFMUField SupportTrq[] = {{"Trq_Supp2Bdy1.rx", "Nm", D, PTFMU_OFF(R, Trq_Supp2Bdy1.rx)},
                                    {"Trq_Supp2Bdy1.ry", "Nm", D, PTFMU_OFF(R, Trq_Supp2Bdy1.ry)},
                                    {"Trq_Supp2Bdy1.rz", "Nm", D, PTFMU_OFF(R, Trq_Supp2Bdy1.rz)},
                                    {"Trq_Supp2Bdy1B.rx", "Nm", D, PTFMU_OFF(R, Trq_Supp2Bdy1B.rx)},
                                    {"Trq_Supp2Bdy1B.ry", "Nm", D, PTFMU_OFF(R, Trq_Supp2Bdy1B.ry)},
                                    {"Trq_Supp2Bdy1B.rz", "Nm", D, PTFMU_OFF(R, Trq_Supp2Bdy1B.rz)},
                                    {"Trq_Supp2BdyEng.rx", "Nm", D, PTFMU_OFF(R, Trq_Supp2BdyEng.rx)},
                                    {"Trq_Supp2BdyEng.ry", "Nm", D, PTFMU_OFF(R, Trq_Supp2BdyEng.ry)}};

// The rows at each entry i of an array of n entries of size stride, whose first lies at base:
// named "<prefix><i><infix><name>".
template <int N>
void addEntries(int modelClass, int dir, const char *prefix, const char *infix, int base, int stride, int n,
                const tFMUField (&rows)[N])
{
    for (int i = 0; i < n; ++i)
        FMU_AddFields(modelClass, dir, (prefix + num(i) + infix).c_str(), "", base + i * stride, rows);
}
// The rows at each wheel slot s of an array of entries of size stride, whose first lies at
// base: named "<prefix><slot><infix><name>".
template <int N>
void addSlotEntries(int modelClass, int dir, const char *prefix, const char *infix, int base, int stride,
                    const tFMUField (&rows)[N])
{
    for (int s = 0; s < Slots; ++s)
        FMU_AddFields(modelClass, dir, (std::string(prefix) + slot(s) + infix).c_str(), "", base + s * stride,
                      rows);
}
// One double per wheel slot of an array at offset: named "<prefix><slot>".
void addSlotValues(int modelClass, int dir, const std::string &prefix, const char *unit, int offset);

} // namespace ptfmu

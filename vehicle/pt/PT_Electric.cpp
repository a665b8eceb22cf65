// Electric side of the power train so far: the wrappers of the motors (the ISG at index -1),
// their inverters, the motor control unit, the power supply and the battery control unit
// serve the kind "null" only (the component is absent); any other kind is reported unknown
// until the electric components are built. Without a kind a motor slot still passes its
// junction (torque and inertia of the links) through, an inverter its load, and the power
// supply hands out its (zero) voltages. Main thread at creation; per sub-step no allocation.
#include "vehicle/pt/PowerTrain_Internal.h"

#include "core/rt/Log.h"

#include <cstdlib>
#include <new>

namespace {

// Identification of a component that may only be absent: 0 for "null", -1 (logged) otherwise.
int onlyNull(tInfo *inf, int fileKind, int modelClass, const char *prefix)
{
    tPTIdent id;
    // A result of 1 means the kind matched the list passed in. With 0 the call did yield a kind,
    // which is named in the log and then released. Other results return -1 without a message from
    // here.
    const int rc = pt_Identify(inf, pt_FileId(fileKind), modelClass, prefix, "null 1", &id);
    if (rc == 1) return 0;
    if (rc == 0) {
        LogErrF(EC_Init, "%s: Unknown kind '%s', version %d", prefix, id.Kind, id.Version);
        // Comes after the log call, which still reads id.Kind.
        pt_IdentDone(&id);
    }
    return -1;
}

void motorPrefix(int idx, char *buf, size_t n)
{
    // Index -1 gives "PowerTrain.MotorISG", 0 gives "PowerTrain.Motor" without a number and 2
    // gives "PowerTrain.Motor2". Inverter_New does number its index 0.
    if (idx < 0)
        snprintf(buf, n, "PowerTrain.MotorISG");
    else if (idx == 0)
        snprintf(buf, n, "PowerTrain.Motor");
    else
        snprintf(buf, n, "PowerTrain.Motor%d", idx);
}

} // namespace

tPTMotorIF *pt_MotorIF(int idx)
{
    // A negative index selects the ISG; others go into the array unchecked, so the caller keeps
    // them in range. This accessor returns the public record, pt_MotorSlot the internal one with
    // links and junction values.
    return idx < 0 ? &PowerTrain.ISG : &PowerTrain.Motor[idx];
}
tPTMotorSlot *pt_MotorSlot(int idx)
{
    return idx < 0 ? &powerTrain.ISG : &powerTrain.Motor[idx];
}
tPTInverterIF *pt_InverterIF(int idx)
{
    return idx < 0 ? &PowerTrain.ISGInverter : &PowerTrain.Inverter[idx];
}
tPTInverterSlot *pt_InverterSlot(int idx)
{
    return idx < 0 ? &powerTrain.ISGInverter : &powerTrain.Inverter[idx];
}

// ---- motors ----

int Motor_New(tInfo *inf, int idx)
{
    tPTMotorSlot &s = *pt_MotorSlot(idx);
    pt_MotorIF(idx)->CfgIF = &s.CfgIF;
    char pre[48];
    motorPrefix(idx, pre, sizeof pre);
    // The ISG takes 1085 and the motors follow on: motor 0 is 1086, motor 2 is 1088.
    const int kind = idx < 0 ? 1085 : 1086 + idx;
    if (onlyNull(inf, kind, ModelClass_PTMotor, pre) < 0) {
        Motor_Delete(idx);
        return -1;
    }
    return 0;
}

int Motor_Calc(double, int idx)
{
    tPTMotorSlot &s = *pt_MotorSlot(idx);
    tPTMotorIF &m = *pt_MotorIF(idx);
    // The motor sits on a through shaft: 100 Nm arriving plus 20 Nm of its own leave as 120 Nm.
    // Trq_in and Inert_in must have been copied by the links beforehand, otherwise the sum uses
    // the previous step's values.
    s.Trq_out = s.Trq_in + m.Trq;
    s.Inert_out = s.Inert_in + m.Inert;
    if (PowerCalcOn != 0) {
        // Electrical power minus shaft power is what the motor loses: 10000 W in and 30 Nm at 300
        // rad/s out leave 1000 W.
        const double p = m.PwrElec - m.Trq * m.rotv;
        if (idx < 0)
            PowerDelta.PT.ISG = p;
        else
            PowerDelta.PT.Motor[idx] = p;
    }
    return 0;
}

int Motor_Delete(int idx)
{
    tPTMotorSlot &s = *pt_MotorSlot(idx);
    Delete_Links(&s.Links);
    s.Desc = tModelClassDesc{};
    s.Handle = nullptr;
    return 0;
}

// ---- inverters ----

int Inverter_New(tInfo *inf, int idx)
{
    tPTInverterSlot &s = *pt_InverterSlot(idx);
    pt_InverterIF(idx)->CfgIF = &s.CfgIF;
    char pre[48];
    if (idx < 0)
        snprintf(pre, sizeof pre, "PowerTrain.Inverter.ISG");
    else
        snprintf(pre, sizeof pre, "PowerTrain.Inverter.%d", idx);
    const int kind = idx < 0 ? 1123 : 1124 + idx;
    if (onlyNull(inf, kind, ModelClass_PTInverter, pre) < 0) {
        Inverter_Delete(idx);
        return -1;
    }
    // The configured level decides which supply list the inverter's power is summed into. This
    // must precede SetupInverterLinks, which links the battery voltage only if the element exists.
    s.PwrElm = PowerSupply_AddPwrElm(s.CfgIF.Level);
    if (s.PwrElm == nullptr) {
        LogErrF(EC_Init, "%s: Failed to register inverter as power element", pre);
        Inverter_Delete(idx);
        return -1;
    }
    Delete_Links(&s.Links);
    return 0;
}

int Inverter_Calc(double, int idx)
{
    tPTInverterSlot &s = *pt_InverterSlot(idx);
    tPTInverterIF &v = *pt_InverterIF(idx);
    v.Load_out = v.Load_in;
    // Hands the inverter's electrical power to its element, where PowerSupply_Calc picks it up. If
    // the supply runs first, it sums the previous step's power.
    if (s.PwrElm != nullptr) s.PwrElm->Pwr = v.PwrElec;
    if (PowerCalcOn != 0) {
        if (idx < 0)
            PowerDelta.PT.Inverter_ISG = v.PwrLoss;
        else
            PowerDelta.PT.Inverter[idx] = v.PwrLoss;
    }
    return 0;
}

int Inverter_Delete(int idx)
{
    tPTInverterSlot &s = *pt_InverterSlot(idx);
    Delete_Links(&s.Links);
    s.Desc = tModelClassDesc{};
    s.Handle = nullptr;
    s.PwrElm = nullptr; // owned by the power supply's lists
    return 0;
}

void Inverter_DeclQuants(int) {}

// ---- motor control unit ----

int MotorCU_New(tInfo *inf, int)
{
    PowerTrain.MotorCU.CfgIF = &powerTrain.MotorCU.CfgIF;
    if (onlyNull(inf, 1084, ModelClass_PTMotorCU, "PowerTrain.MCU") < 0) {
        MotorCU_Delete(-1);
        return -1;
    }
    return 0;
}

int MotorCU_Calc(double, int)
{
    PowerTrain.MotorCU.Ignition = PowerTrain.Control.Ignition;
    return 0;
}

int MotorCU_Delete(int)
{
    powerTrain.MotorCU.S = tPTJobSlot{};
    return 0;
}

// ---- power supply and battery control unit ----

tPTPwrElm *PowerSupply_AddPwrElm(int level)
{
    // Levels 0, 1 and 2 are LV, HV1 and HV2, in the order PowerSupply_Calc uses; others get no
    // element.
    if (level < 0 || level > 2) return nullptr;
    tPTPwrElmList &l = powerTrain.PowerSupply.Level[level];
    if (l.Count >= l.Capacity) {
        const int cap = l.Capacity == 0 ? 13 : 2 * l.Capacity;
        // The result goes into a separate pointer so that a failed realloc leaves the old array
        // and its capacity valid. Capacities run 13, 26, 52.
        auto *grown = static_cast<tPTPwrElm **>(std::realloc(l.Elm, cap * sizeof(tPTPwrElm *)));
        if (grown == nullptr) {
            LogErrF(EC_Init, "%s: Out of memory.", "PowerTrain.PowerSupply");
            return nullptr;
        }
        l.Elm = grown;
        l.Capacity = cap;
    }
    // Elements are allocated one by one, and the growing array holds just their addresses. An
    // inverter slot and its links can therefore keep pointing at an element while later ones are
    // added.
    auto *e = new (std::nothrow) tPTPwrElm{};
    if (e == nullptr) {
        LogErrF(EC_Init, "%s: Out of memory.", "PowerTrain.PowerSupply");
        return nullptr;
    }
    l.Elm[l.Count++] = e;
    return e;
}

int PowerSupply_New(tInfo *inf, int)
{
    if (onlyNull(inf, 1141, ModelClass_PTPowerSupply, "PowerTrain.PowerSupply") < 0) {
        PowerSupply_Delete(-1);
        return -1;
    }
    return 0;
}

int PowerSupply_Calc(double, int)
{
    tPTPwrSupplyIF &p = PowerTrain.PowerSupply;
    // Auxiliary consumers start the sum of their level: 300 W auxiliary with inverters at 1000 W
    // and -200 W gives 1100 W. A negative auxiliary power acts as charging, which the model
    // check's refill relies on.
    double sum[3] = {PowerTrain.Pwr_aux[0], PowerTrain.Pwr_aux[1], PowerTrain.Pwr_aux[2]};
    for (int lv = 0; lv < 3; lv++) {
        const tPTPwrElmList &l = powerTrain.PowerSupply.Level[lv];
        tPTPwrElm *const *e = l.Elm;
        const int n = l.Count;
        for (int i = 0; i < n; i++) sum[lv] += e[i]->Pwr;
    }
    p.Pwr_LV = sum[0];
    p.Pwr_HV1 = sum[1];
    p.Pwr_HV2 = sum[2];
    // Voltages are taken from the public record as they stand and spread to the elements, from
    // where the inverter links fetch them at their next copy.
    const double volt[3] = {p.Voltage_LV, p.Voltage_HV1, p.Voltage_HV2};
    for (int lv = 0; lv < 3; lv++) {
        const tPTPwrElmList &l = powerTrain.PowerSupply.Level[lv];
        tPTPwrElm *const *e = l.Elm;
        const int n = l.Count;
        for (int i = 0; i < n; i++) e[i]->Voltage = volt[lv];
    }
    return 0;
}

int PowerSupply_Delete(int)
{
    for (tPTPwrElmList &l : powerTrain.PowerSupply.Level) {
        // Inverter slots and their links still hold these addresses, so no inverter may be
        // calculated after this until it has been created anew.
        for (int i = 0; i < l.Count; i++) delete l.Elm[i];
        std::free(l.Elm);
        l = tPTPwrElmList{};
    }
    powerTrain.PowerSupply.Desc = tModelClassDesc{};
    powerTrain.PowerSupply.Handle = nullptr;
    return 0;
}

int BatteryCU_New(tInfo *inf, int)
{
    if (onlyNull(inf, 1140, ModelClass_PTBatteryCU, "PowerTrain.BCU") < 0) {
        BatteryCU_Delete(-1);
        return -1;
    }
    return 0;
}

int BatteryCU_Calc(double, int)
{
    return 0;
}

int BatteryCU_Delete(int)
{
    powerTrain.BatteryCU.S = tPTJobSlot{};
    return 0;
}

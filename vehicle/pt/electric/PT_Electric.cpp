// Wrappers of the electric drive: the motors (the ISG at index -1), their inverters with the
// inverter kinds "Mapping" and "Ideal", and the motor control unit (inline or as a periodic
// job on a copy of its interface). A component of kind "null" is absent: a motor slot then
// passes its junction through and an inverter its load. Main thread at creation; per
// sub-step nothing allocates.
#include "vehicle/pt/electric/PT_Electric.h"

#include "core/cycle/VKJob.h"
#include "core/dict/DataDict.h"
#include "core/num/LM.h"
#include "core/num/MData.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

// 2π/3, the 120° between neighbouring phases of a three-phase machine.
constexpr double TwoPi3 = 2.0943951023931953;

// The motor's name in keys and quantities: "ISG", "" for motor 0, the number otherwise.
void motorName(int idx, char *buf, size_t n)
{
    if (idx < 0)
        snprintf(buf, n, "ISG");
    else if (idx == 0)
        buf[0] = '\0';
    else
        snprintf(buf, n, "%d", idx);
}

// ---- inverter kinds ----

struct tInvMapping {
    // The loss as read from the map. The interface's PwrLoss can be smaller, because
    // CalcCurrentAndPwrLoss cuts it when a generating machine cannot cover it.
    double PwrLoss;
    // Owned by the instance and freed in invDelete; null means no map, which counts as no loss.
    tLinMap2D *LossMap;
    int nPolePairs;     // "Ideal" only
};

// Common constructor of both kinds. The motor type is the machine's CtrlMode, handed over by
// Inverter_New: "Mapping" takes 0 and 2, "Ideal" takes 1 and 2, so a machine of type 2 works with
// either. A missing loss map is not an error.
void *invNew(tInfo *inf, const tPTInverterCfgIF *cfg, const char *idx, const char *kind, int ideal)
{
    const bool ok = ideal ? (cfg->MotorType == 1 || cfg->MotorType == 2)
                          : (cfg->MotorType == 0 || cfg->MotorType == 2);
    if (!ok) {
        LogErrF(EC_Init, "%s.%s: Model \"%s\" not compatible with selected electric motor model.",
                "PowerTrain.Inverter", idx, kind);
        return nullptr;
    }
    auto *m = new (std::nothrow) tInvMapping{};
    if (m == nullptr) {
        LogErrF(EC_Init, "%s.%s: Out of memory.", "PowerTrain.Inverter", idx);
        return nullptr;
    }
    char prefix[64];
    snprintf(prefix, sizeof prefix, "PowerTrain.Inverter.%s.", idx);
    m->LossMap = Get_InverterPwrLossMap(inf, prefix, "Inverter power loss");
    m->nPolePairs = cfg->nPolePairs;
    return m;
}

void *mappingInvNew(tInfo *inf, tPTInverterCfgIF *cfg, const char *, const char *idx)
{
    return invNew(inf, cfg, idx, "Mapping", 0);
}
void *idealInvNew(tInfo *inf, tPTInverterCfgIF *cfg, const char *, const char *idx)
{
    return invNew(inf, cfg, idx, "Ideal", 1);
}

// Needs the machine's speed, torque and electric power and the battery voltage in the record. Both
// kinds call it, so they report the battery current and the loss in the same way.
void lossAndCurrent(tInvMapping &m, tPTInverterIF *f)
{
    m.PwrLoss = GetCurrPwrLoss(m.LossMap, f->Motor_rotv, f->Motor_Trq);
    CalcCurrentAndPwrLoss(f->PwrElec, m.PwrLoss, f->Volt_Batt, &f->Current_Batt, &f->PwrLoss);
}

// Reads of its inputs only the load, the machine's torque, speed and electric power and the
// supply voltage.
int mappingInvCalc(void *h, tPTInverterIF *f, double)
{
    auto &m = *static_cast<tInvMapping *>(h);
    f->Load_out = f->Load_in;
    // This kind hands on a load and has no phase voltages; the marker distinguishes that from a
    // voltage of 0.
    f->Voltage.u = f->Voltage.v = f->Voltage.w = f->Voltage.d = f->Voltage.q = PT_NotSet;
    lossAndCurrent(m, f);
    return 0;
}

// Takes the gate signals directly as phase voltages and turns them into the rotor's d/q frame with
// the electrical angle, pole pairs times rotor angle. At angle 0, phases of 10, -5 and -5 V give d
// = 2/3 * (10 + 2.5 + 2.5) = 10 V and q = 0.
int idealInvCalc(void *h, tPTInverterIF *f, double)
{
    auto &m = *static_cast<tInvMapping *>(h);
    const double th = m.nPolePairs * f->Motor_rot;
    const double u = f->GateSignal_uvw[0], v = f->GateSignal_uvw[1], w = f->GateSignal_uvw[2];
    f->Voltage.u = u;
    f->Voltage.v = v;
    f->Voltage.w = w;
    f->Voltage.d = 2.0 / 3 * (std::cos(th) * u + std::cos(th - TwoPi3) * v + std::cos(th + TwoPi3) * w);
    f->Voltage.q = -2.0 / 3 * (std::sin(th) * u + std::sin(th - TwoPi3) * v + std::sin(th + TwoPi3) * w);
    // The opposite of "Mapping": this kind delivers voltages, so no load is offered to the
    // machine.
    f->Load_out = PT_NotSet;
    lossAndCurrent(m, f);
    return 0;
}

void invDelete(void *h)
{
    auto *m = static_cast<tInvMapping *>(h);
    if (m == nullptr) return;
    LM2DDelete(m->LossMap);
    delete m;
}

// ---- motor control unit job ----

struct tMCUJobArgs {
    tMotorCUCalc *Calc;
    void *Handle;
    tPTMotorCUIF IF;
    double dt;
};

int32_t mcuJobFunc(void *a)
{
    auto *j = static_cast<tMCUJobArgs *>(a);
    // The function is empty until the first mcuJobStep fills it in, since MotorCU_New sets only
    // the interface copy.
    return j->Calc != nullptr ? j->Calc(j->Handle, &j->IF, j->dt) : 0;
}

// Splits the interface by member order: what stands before Status is input, Status and everything
// after it is output. mcuJobStep copies both parts as raw bytes, so a new member must be placed on
// the right side and the structure must stay trivially copyable.
constexpr size_t McuOutBegin = offsetof(tPTMotorCUIF, Status);

// The control's load demands into the unit's outputs (the kind turns them into commands).
void loadDemands(tPTMotorCUIF &f)
{
    const tPTControlIF &c = PowerTrain.Control;
    f.ISGOut.Load = c.ISGOut.Load;
    const int n = powerTrain.MotorCU.CfgIF.nMotor;
    // The second bound keeps a configured motor count above the array size from running past the
    // arrays.
    for (int i = 0; i < n && i < PT_nCompMax; i++) f.MotorOut[i].Load = c.MotorOut[i].Load;
}

// Gives the unit the machine's limits and parameters. The torque maps are handed over as pointers,
// not duplicated: they stay with the motor, and Motor_Delete may free them, after which the unit
// must no longer evaluate them.
void mcuMotorCfg(tPTMotorCUMotorCfg &d, const tPTMotorCfgIF &m)
{
    d.CtrlMode = m.CtrlMode;
    d.Level = m.Level;
    d.Ratio = m.Ratio;
    d.rotv_Mot_max = m.rotv_Mot_max;
    d.rotv_Gen_max = m.rotv_Gen_max;
    d.nPolePairs = m.PMSM.nPolePairs;
    d.L_d = m.PMSM.L_d;
    d.L_q = m.PMSM.L_q;
    d.Psi_PM = m.PMSM.Psi_PM;
    d.TrqMot_max = m.Mot.TrqMap;
    d.TrqGen_max = m.Gen.TrqMap;
}

// Per machine (the ISG first): true where the unit's kind is known to read neither its angle
// nor its supply voltage nor its phase currents (only field-oriented control does), so that
// the sub-steps leave them out. Its torque, speed and electric power everyone reads: the kind
// and the power-train control.
bool McuSkipsPhase[PT_nCompMax + 1];

void mcuIn(tPTMotorCUIn &d, const tPTMotorIF &m, bool skipPhase)
{
    d.Trq = m.Trq;
    d.rotv = m.rotv;
    d.PwrElec = m.PwrElec;
    // Skipped members keep their former values in the unit's record, so they must not be taken for
    // current ones.
    if (skipPhase) return;
    d.rot = m.rot;
    d.VoltBatt = m.VoltBatt;
    d.Current_d = m.Current_d;
    d.Current_q = m.Current_q;
    d.Current_u = m.Current_u;
    d.Current_v = m.Current_v;
    d.Current_w = m.Current_w;
}

// The control's ignition and targets.
void mcuTargets(tPTMotorCUIF &f)
{
    const tPTControlIF &c = PowerTrain.Control;
    f.Ignition = c.Ignition;
    f.ISGIn.Trq_trg = c.ISGOut.Trq_trg;
    f.ISGIn.rotv_trg = c.ISGOut.rotv_trg;
    const int n = powerTrain.MotorCU.CfgIF.nMotor;
    for (int i = 0; i < n && i < PT_nCompMax; i++) {
        f.MotorIn[i].Trq_trg = c.MotorOut[i].Trq_trg;
        f.MotorIn[i].rotv_trg = c.MotorOut[i].rotv_trg;
    }
}

// The machines' measured values.
void mcuMeasured(tPTMotorCUIF &f)
{
    mcuIn(f.ISGIn, PowerTrain.ISG, McuSkipsPhase[0]);
    const int n = powerTrain.MotorCU.CfgIF.nMotor;
    for (int i = 0; i < n && i < PT_nCompMax; i++) mcuIn(f.MotorIn[i], PowerTrain.Motor[i], McuSkipsPhase[i + 1]);
}

// Takes over the dictionary entries of declMotorActs once a machine's instance is gone; one
// element per machine, with the ISG at 0.
tPTMotorActs ActsPlaceholder[PT_nCompMax + 1];

} // namespace

// These four accessors map a negative index to the ISG and others to the array without an upper
// check, so callers must stay within its size. Note the two globals that differ only in case:
// PowerTrain holds the exchanged interfaces, powerTrain the slots with kind, instance and links.
tPTMotorIF *pt_MotorIF(int idx)
{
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

// ---- inverter services ----

tLinMap2D *Get_InverterPwrLossMap(tInfo *inf, const char *prefix, const char *title)
{
    // The prefix has to end with a dot: "PowerTrain.Inverter.0." gives the key
    // "PowerTrain.Inverter.0.PowerLoss".
    const std::string key = std::string(prefix) + "PowerLoss";
    const char **txt = iGetTxtOpt(inf, key.c_str());
    const tPTText own(txt);
    if (txt == nullptr || txt[0] == nullptr) return nullptr;
    // The table's speeds are in rpm and are scaled to rad/s here, because GetCurrPwrLoss looks the
    // map up with the machine's speed in rad/s.
    tMData *t = GetAquiMap2D_f(txt, title, "rotation", "torque", nullptr, PT_Rpm2Rad, 1.0, 1.0, 0.001);
    if (t == nullptr) return nullptr;
    tLinMap2D *m = LM2DInitMD(t, 1, 1);
    MDataDelete_f(t);
    return m;
}

double GetCurrPwrLoss(const tLinMap2D *map, double rotv, double trq)
{
    if (map == nullptr) return 0.0;
    return LM2DEval(map, rotv, trq);
}

// Battery current and loss from the machine's electric power P, positive when it draws, the loss L
// and the voltage U. Driving with 1000 W and 80 W loss at 400 V needs 1080 / 400 = 2.7 A;
// generating 1000 W returns (-1000 + 80) / 400 = -2.3 A.
void CalcCurrentAndPwrLoss(double P, double L, double U, double *current, double *loss)
{
    // The cases are ordered. At zero power no current flows, yet L is still reported. A machine
    // generating less than the loss, such as -50 W against 80 W, feeds nothing back and draws
    // nothing, and the loss is cut to the 50 W it delivers.
    if (P == 0) {
        *current = 0;
        *loss = L;
    } else if (P < 0 && P + L > 0) {
        *current = 0;
        *loss = -P;
    } else {
        // Without a voltage (the first step) no current can flow: 0, not a division by zero.
        *current = U > 0 ? (P + L) / U : 0.0;
        *loss = L;
    }
}

int Inverter_Register_Mapping(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(mappingInvNew);
    d.Calc = Model_Op(mappingInvCalc);
    d.Delete = Model_Op(invDelete);
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return pt_RegisterQOR(ModelClass_PTInverter, "Mapping", &d);
}

int Inverter_Register_Ideal(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(idealInvNew);
    d.Calc = Model_Op(idealInvCalc);
    d.Delete = Model_Op(invDelete);
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return pt_RegisterQOR(ModelClass_PTInverter, "Ideal", &d);
}

// ---- inverters ----

int Inverter_New(tInfo *inf, int idx)
{
    tPTInverterSlot &s = *pt_InverterSlot(idx);
    pt_InverterIF(idx)->CfgIF = &s.CfgIF;
    char idxText[16], pre[48];
    if (idx < 0)
        snprintf(idxText, sizeof idxText, "ISG");
    else
        snprintf(idxText, sizeof idxText, "%d", idx);
    snprintf(pre, sizeof pre, "PowerTrain.Inverter.%s", idxText);
    // The file numbers are consecutive, with the ISG's directly before that of motor 0; motor 2
    // gets 1126.
    const int kind = idx < 0 ? 1123 : 1124 + idx;
    tPTIdent id;
    const int rc = pt_Identify(inf, pt_FileId(kind), ModelClass_PTInverter, pre, "null 1", &id);
    auto fail = [&]() {
        Inverter_Delete(idx);
        pt_IdentDone(&id);
        return -1;
    };
    if (rc < 0) return fail();
    if (rc == 0) {
        pt_CopyOps(&s.Desc, id.Desc);
        // The machine's configuration has to be read before its inverter is created, as the kind
        // checks the motor type and stores the pole pairs. For PTKind 9 the slot's own
        // configuration is used unchanged.
        if (powerTrain.CfgIF.PTKind != 9) {
            const tPTMotorCfgIF &m = pt_MotorSlot(idx)->CfgIF;
            s.CfgIF.Level = m.Level;
            s.CfgIF.nPolePairs = m.PMSM.nPolePairs;
            s.CfgIF.MotorType = m.CtrlMode;
        }
        if (auto fnew = Model_OpAs<tInverterNew>(s.Desc.New)) {
            s.Handle = fnew(id.Inf, &s.CfgIF, id.KindKey, idxText);
            // An instance that could not be released later is refused at once, just like a missing
            // one.
            if (s.Handle == nullptr || s.Desc.Delete == nullptr) return fail();
            InfoParam_GetModelDescr(id.FileId, id.Desc, s.Handle);
        }
    } else {
        Delete_Links(&s.Links);
        s.Desc = tModelClassDesc{};
    }
    // Done with or without a kind, since inverterStep reports a power to the supply in both cases.
    s.PwrElm = PowerSupply_AddPwrElm(s.CfgIF.Level);
    if (s.PwrElm == nullptr) {
        LogErrF(EC_Init, "%s: Failed to register inverter as power element", pre);
        return fail();
    }
    if (s.Desc.DeclQuants != nullptr) s.Desc.DeclQuants(s.Handle);
    pt_IdentDone(&id);
    return 0;
}

namespace {

// The inverter's step on its inputs; without a kind the slot passes the load, and the machine's
// electric power to the supply.
void inverterStep(tPTInverterSlot &s, tPTInverterIF &v, double dt)
{
    if (auto calc = Model_OpAs<tInverterCalc>(s.Desc.Calc)) {
        calc(s.Handle, &v, dt);
        // The power on the battery side, loss included: the 2.7 A at 400 V from the example at
        // CalcCurrentAndPwrLoss count as 1080 W. At zero voltage the current is 0 and so is the
        // power.
        if (s.PwrElm != nullptr) s.PwrElm->Pwr = v.Current_Batt * v.Volt_Batt;
    } else {
        v.Load_out = v.Load_in;
        if (s.PwrElm != nullptr) s.PwrElm->Pwr = v.PwrElec;
    }
}

// Returns a reference so that the callers can assign the loss to the ISG's own member or to the
// array element alike.
double &inverterTerm(int idx)
{
    return idx < 0 ? PowerDelta.PT.Inverter_ISG : PowerDelta.PT.Inverter[idx];
}

// The machine's step on its inputs, its torque and inertia added to its junction's.
void motorStep(tPTMotorSlot &s, tPTMotorIF &m, double dt)
{
    // An absent machine has no function here, so its torque and inertia keep the values in its
    // record; with zeros there, the junction's input passes through unchanged.
    if (auto calc = Model_OpAs<tMotorCalc>(s.Desc.Calc)) calc(s.Handle, &m, dt);
    s.Trq_out = s.Trq_in + m.Trq;
    s.Inert_out = s.Inert_in + m.Inert;
}

// The machine's loss term: electric power less mechanical.
void motorTerm(int idx, const tPTMotorIF &m)
{
    // Positive for a loss in both directions. Driving at 9 Nm and 100 rad/s with 1000 W leaves
    // 1000 - 900 = 100 W; generating 800 W at -9 Nm leaves -800 + 900 = 100 W.
    const double p = m.PwrElec - m.Trq * m.rotv;
    if (idx < 0)
        PowerDelta.PT.ISG = p;
    else
        PowerDelta.PT.Motor[idx] = p;
}

} // namespace

// Steps the inverter on the inputs already in its record and fetches none itself;
// Inverter_SetInputs is there for that.
int Inverter_Calc(double dt, int idx)
{
    tPTInverterIF &v = *pt_InverterIF(idx);
    inverterStep(*pt_InverterSlot(idx), v, dt);
    if (pt_PowerTerms()) inverterTerm(idx) = v.PwrLoss;
    return 0;
}

// One sub-step of a machine with its inverter; i is passed on to the input links. The inverter is
// finished before the machine's links are read, so a link to an inverter output gets this
// sub-step's value, while the inverter sees what the machine's previous step left. Swapping the
// two would delay the machine's input by a step.
void Machine_Step(double dt, int idx, int i)
{
    const bool isg = idx < 0;
    tPTInverterIF &v = isg ? PowerTrain.ISGInverter : PowerTrain.Inverter[idx];
    tPTMotorIF &m = isg ? PowerTrain.ISG : PowerTrain.Motor[idx];
    pt_InverterInputs(*pt_InverterSlot(idx), i);
    inverterStep(isg ? powerTrain.ISGInverter : powerTrain.Inverter[idx], v, dt);
    SetInputViaLinksOfSubStep(&pt_MotorSlot(idx)->Links, i);
    motorStep(isg ? powerTrain.ISG : powerTrain.Motor[idx], m, dt);
    if (!pt_PowerTerms()) return;
    inverterTerm(idx) = v.PwrLoss; // the machine's step leaves the inverter's record as it is
    motorTerm(idx, m);
}

void Inverter_SetInputs(int idx)
{
    pt_InverterInputs(*pt_InverterSlot(idx));
}

// Frees the links and the instance and leaves the configuration. As the handle and the functions
// are cleared, a second call frees nothing again, and inverterStep falls back to passing the load.
int Inverter_Delete(int idx)
{
    tPTInverterSlot &s = *pt_InverterSlot(idx);
    Delete_Links(&s.Links);
    auto del = Model_OpAs<tKindDelete>(s.Desc.Delete);
    if (del != nullptr && s.Handle != nullptr) del(s.Handle);
    s.Desc = tModelClassDesc{};
    s.Handle = nullptr;
    s.PwrElm = nullptr; // owned by the power supply's lists
    return 0;
}

void Inverter_DeclQuants(int idx)
{
    // The quantities point into the global interface record, not into the kind's instance, so they
    // need no placeholder when the inverter is deleted.
    tPTInverterIF &v = *pt_InverterIF(idx);
    tDDefault *df = idx < 0 ? DDefaultCreate("PT.Inverter.ISG.") : DDefaultCreate("PT.Inverter.%d.", idx);
    DDefDouble4(df, "Load_out", "", &v.Load_out, DDictPlace_None);
    DDefDouble4(df, "PwrLoss", "W", &v.PwrLoss, DDictPlace_None);
    DDefDouble4(df, "Current_Batt", "A", &v.Current_Batt, DDictPlace_None);
    DDefDouble4(df, "Voltage_u", "V", &v.Voltage.u, DDictPlace_None);
    DDefDouble4(df, "Voltage_v", "V", &v.Voltage.v, DDictPlace_None);
    DDefDouble4(df, "Voltage_w", "V", &v.Voltage.w, DDictPlace_None);
    DDefDouble4(df, "Voltage_d", "V", &v.Voltage.d, DDictPlace_None);
    DDefDouble4(df, "Voltage_q", "V", &v.Voltage.q, DDictPlace_None);
    DDefaultDelete(df);
}

// ---- motors ----

namespace {
// Called with the instance's values when a motor is created and with a placeholder when it is
// deleted. The names must be the same both times for the second declaration to replace the first.
void declMotorActs(int idx, tPTMotorActs *a)
{
    char name[16];
    motorName(idx, name, sizeof name);
    tDDefault *df = DDefaultCreate("PT.Motor%s.", name);
    DDefDouble4(df, "Trq_act", "Nm", &a->Trq, DDictPlace_None);
    DDefDouble4(df, "rotv_act", "rad/s", &a->rotv, DDictPlace_None);
    DDefDouble4(df, "Ratio", "", &a->Ratio, DDictPlace_None);
    DDefaultDelete(df);
}
} // namespace

int Motor_New(tInfo *inf, int idx)
{
    tPTMotorSlot &s = *pt_MotorSlot(idx);
    tPTMotorIF &m = *pt_MotorIF(idx);
    m.CfgIF = &s.CfgIF;
    char name[16], pre[48];
    motorName(idx, name, sizeof name);
    snprintf(pre, sizeof pre, "PowerTrain.Motor%s", name);
    // The ISG's file number lies directly before that of motor 0, the same scheme as in
    // Inverter_New.
    const int kind = idx < 0 ? 1085 : 1086 + idx;
    tPTIdent id;
    const int rc = pt_Identify(inf, pt_FileId(kind), ModelClass_PTMotor, pre,
                               idx < 0 ? "Starter 1" : "Mapping 1", &id);
    if (rc == 1) return 0; // no machine: the slot passes its junction through
    auto fail = [&]() {
        Motor_Delete(idx);
        pt_IdentDone(&id);
        return -1;
    };
    if (rc < 0) return fail();
    // The functions go into the slot before New is called, so that Motor_Delete finds the kind's
    // Delete on a later failure.
    pt_CopyOps(&s.Desc, id.Desc);
    if (auto fnew = Model_OpAs<tMotorNew>(s.Desc.New)) {
        s.Handle = fnew(id.Inf, &s.CfgIF, id.KindKey, name);
        if (s.Handle == nullptr || s.Desc.Delete == nullptr) return fail();
        InfoParam_GetModelDescr(id.FileId, id.Desc, s.Handle);
    }
    // A kind may do without New, but not without a step function.
    if (s.Desc.Calc == nullptr) return fail();
    if (s.Desc.DeclQuants != nullptr) s.Desc.DeclQuants(s.Handle);
    // The instance is read as a tPTMotorActs through its untyped handle, so each motor kind has to
    // place that structure at the very start of its instance.
    if (SimCore_AddQuantsSelected("Motor") && s.Handle != nullptr)
        declMotorActs(idx, static_cast<tPTMotorActs *>(s.Handle));
    tDDefault *df = DDefaultCreate("PT.Motor%s.", name);
    // All of these point into the global interface record and stay valid after the instance is
    // freed, unlike the values declared just above.
    DDefDouble4(df, "rot", "rad", &m.rot, DDictPlace_None);
    DDefDouble4(df, "rotv", "rad/s", &m.rotv, DDictPlace_None);
    DDefDouble4(df, "VoltBatt", "V", &m.VoltBatt, DDictPlace_None);
    DDefDouble4(df, "Trq", "Nm", &m.Trq, DDictPlace_None);
    DDefDouble4(df, "PwrElec", "W", &m.PwrElec, DDictPlace_None);
    DDefDouble4(df, "Voltage_d", "V", &m.Voltage_d, DDictPlace_None);
    DDefDouble4(df, "Voltage_q", "V", &m.Voltage_q, DDictPlace_None);
    DDefDouble4(df, "Voltage_u", "V", &m.Voltage_u, DDictPlace_None);
    DDefDouble4(df, "Voltage_v", "V", &m.Voltage_v, DDictPlace_None);
    DDefDouble4(df, "Voltage_w", "V", &m.Voltage_w, DDictPlace_None);
    DDefDouble4(df, "Current_d", "A", &m.Current_d, DDictPlace_None);
    DDefDouble4(df, "Current_q", "A", &m.Current_q, DDictPlace_None);
    DDefDouble4(df, "Current_u", "A", &m.Current_u, DDictPlace_None);
    DDefDouble4(df, "Current_v", "A", &m.Current_v, DDictPlace_None);
    DDefDouble4(df, "Current_w", "A", &m.Current_w, DDictPlace_None);
    DDefaultDelete(df);
    pt_IdentDone(&id);
    return 0;
}

int Motor_Calc(double dt, int idx)
{
    tPTMotorIF &m = *pt_MotorIF(idx);
    motorStep(*pt_MotorSlot(idx), m, dt);
    if (pt_PowerTerms()) motorTerm(idx, m);
    return 0;
}

int Motor_Delete(int idx)
{
    tPTMotorSlot &s = *pt_MotorSlot(idx);
    Delete_Links(&s.Links);
    // Must come before the instance is freed, since the dictionary still points into it. The index
    // is shifted by one to give the ISG element 0.
    if (s.Handle != nullptr && SimCore_AddQuantsSelected("Motor"))
        declMotorActs(idx, &ActsPlaceholder[idx + 1]);
    auto del = Model_OpAs<tKindDelete>(s.Desc.Delete);
    if (del != nullptr && s.Handle != nullptr) del(s.Handle);
    // The torque maps are freed only if this slot owns them, and the pointers are cleared so that
    // neither a second call nor a later reader meets freed maps.
    if (s.MapsOwned) {
        LMDelete(s.CfgIF.Mot.TrqMap);
        LMDelete(s.CfgIF.Gen.TrqMap);
        s.CfgIF.Mot.TrqMap = s.CfgIF.Gen.TrqMap = nullptr;
        s.MapsOwned = 0;
    }
    s.Desc = tModelClassDesc{};
    s.Handle = nullptr;
    return 0;
}

// A missing key counts as "LV". Another text than the three listed logs an error and returns -1
// with cfg->Level unchanged.
int GetMotorVoltageLevel(tInfo *inf, tPTMotorCfgIF *cfg, const char *key)
{
    const char *v = iGetStrOpt(inf, key, "LV");
    if (std::strcmp(v, "LV") == 0)
        cfg->Level = PTLevel_LV;
    else if (std::strcmp(v, "HV1") == 0)
        cfg->Level = PTLevel_HV1;
    else if (std::strcmp(v, "HV2") == 0)
        cfg->Level = PTLevel_HV2;
    else {
        LogErrF(EC_Init, "%s = %s is not a valid PowerSupply voltage level, file '%s'", key, v,
                iGetFilename(inf));
        return -1;
    }
    return 0;
}

// Stores the maps without freeing any that cfg held before, and returns only the generator's speed
// limit.
double UpdateMotorTrqMapCfgIF(tPTMotorCfgIF *cfg, int ctrlMode, tLinMap *mot, double rotvMot,
                              tLinMap *gen, double rotvGen, double ratio)
{
    cfg->CtrlMode = ctrlMode;
    cfg->Mot.TrqMap = mot;
    cfg->Gen.TrqMap = gen;
    cfg->Ratio = ratio;
    // Converts the limits from the motor shaft to the side behind the ratio: 8000 rpm is 837.8
    // rad/s and becomes 418.9 rad/s with a ratio of 2. A ratio of 0 leaves the limit as it is
    // instead of dividing by it.
    cfg->rotv_Mot_max = ratio != 0 ? rotvMot / ratio : rotvMot;
    cfg->rotv_Gen_max = ratio != 0 ? rotvGen / ratio : rotvGen;
    return cfg->rotv_Gen_max;
}

// The torque limit over speed of an optional two-column table (speed [rpm], torque [Nm]) as a
// look-up table over rad/s: 0 with *map NULL when the key is missing, -1 when the table cannot
// be made into one.
int GetMotMap(tInfo *inf, const char *key, tLinMap **map, const char *)
{
    *map = nullptr;
    int rows = 0;
    float *t = iGetTableFltOpt2(inf, key, nullptr, 2, &rows);
    if (t == nullptr) return 0;
    // The table comes column by column: with three rows, t[0] to t[2] are the speeds and t[3] to
    // t[5] the torques. Only the first column is converted, so 1000 rpm becomes 104.7 rad/s.
    for (int i = 0; i < rows; i++) t[i] = static_cast<float>(t[i] * PT_Rpm2Rad);
    *map = LMInit(t, t + rows, rows, LM_FORM_BREAKPOINTS);
    std::free(t);
    return *map != nullptr ? 0 : -1;
}

int Motor_GetCfgOutIF(tInfo *inf, tPTMotorCfgIF *cfg, const char *kind, const char *idx)
{
    // Several reads below report errors without a return value being looked at. Comparing the
    // count afterwards catches them together, so one start shows more than one wrong key.
    const int err0 = pt_ErrCount();
    // An idx of "" gives "PowerTrain.Motor.", "ISG" gives "PowerTrain.MotorISG.".
    const std::string K = std::string("PowerTrain.Motor") + idx + ".";
    char msg[96];
    snprintf(msg, sizeof msg, "PowerTrain.Motor%s %s", idx, kind != nullptr ? kind : "");
    GetMotorVoltageLevel(inf, cfg, (K + "VoltageLevel").c_str());
    cfg->Ratio = iGetDblOpt(inf, (K + "Ratio").c_str(), 1);
    tLinMap *mot = nullptr, *gen = nullptr;
    for (auto [key, map] : {std::pair{K + "Mot.TrqMap", &mot}, std::pair{K + "Gen.TrqMap", &gen}})
        if (GetMotMap(inf, key.c_str(), map, msg) < 0)
            iFileError(inf, "%s: Can't initalize motor torque look-up table '%s'", msg,
                       key.c_str());
    const double rm = iGetDblOpt(inf, (K + "Mot.rotv_max").c_str(), 8000) * PT_Rpm2Rad;
    const double rg = iGetDblOpt(inf, (K + "Gen.rotv_max").c_str(), 8000) * PT_Rpm2Rad;
    if (std::strcmp(idx, "ISG") != 0) PowerTrain_GetMassParam(inf, (K + "Bdy").c_str(), &cfg->Bdy, cfg->Ori, 1);
    if (pt_ErrCount() != err0) {
        // The maps have not been stored in cfg yet, so nobody else could free them.
        LMDelete(mot);
        LMDelete(gen);
        return -1;
    }
    // Sets the control mode to 2, the one motor type that both inverter kinds accept in invNew.
    UpdateMotorTrqMapCfgIF(cfg, 2, mot, rm, gen, rg, cfg->Ratio);
    cfg->PMSM.nPolePairs = iGetIntOpt(inf, (K + "nPolePairs").c_str(), 1);
    cfg->PMSM.L_d = iGetDblOpt(inf, (K + "L_d").c_str(), 0.0008);
    cfg->PMSM.L_q = iGetDblOpt(inf, (K + "L_q").c_str(), 0.0001);
    cfg->PMSM.Psi_PM = iGetDblOpt(inf, (K + "Psi_PM").c_str(), 0.1);
    const struct {
        const char *k;
        double v;
    } pos[] = {{"nPolePairs", static_cast<double>(cfg->PMSM.nPolePairs)},
               {"L_d", cfg->PMSM.L_d},
               {"L_q", cfg->PMSM.L_q},
               {"Psi_PM", cfg->PMSM.Psi_PM}};
    // Negated comparison, so a NaN is refused as well as 0 and negative values; the loop stops at
    // the first bad key.
    for (const auto &p : pos)
        if (!(p.v > 0)) {
            iFileError(inf, "Value under the Info File Key %s must be greater zero.",
                       (K + p.k).c_str());
            return -1;
        }
    return 0;
}

// ---- motor control unit ----

int MotorCU_New(tInfo *inf, int)
{
    tPTJobSlot &s = powerTrain.MotorCU.S;
    tPTMotorCUCfgIF &cfg = powerTrain.MotorCU.CfgIF;
    tPTMotorCUIF &f = PowerTrain.MotorCU;
    f.CfgIF = &cfg;
    tPTIdent id;
    // Without a unit the control's loads still reach the machines (the wrapper passes them).
    const int rc = pt_Identify(inf, pt_FileId(1084), ModelClass_PTMotorCU, "PowerTrain.MCU", "null 1", &id);
    // No unit: the slot stays without a function, and mcuCalc then only passes on the load
    // demands.
    if (rc == 1) return 0;
    auto fail = [&]() {
        MotorCU_Delete(-1);
        pt_IdentDone(&id);
        return -1;
    };
    if (rc < 0) return fail();
    pt_CopyOps(&s.Desc, id.Desc);
    // Needs the configurations of the motors, which must therefore be created before the unit. The
    // kind's New below already gets the result.
    if (powerTrain.CfgIF.PTKind != 9) {
        mcuMotorCfg(cfg.ISG, powerTrain.ISG.CfgIF);
        for (int i = 0; i < cfg.nMotor && i < PT_nCompMax; i++) mcuMotorCfg(cfg.Motor[i], powerTrain.Motor[i].CfgIF);
    }
    if (auto fnew = Model_OpAs<tMotorCUNew>(s.Desc.New)) {
        s.Handle = fnew(id.Inf, &cfg, id.KindKey, nullptr);
        if (s.Handle == nullptr || s.Desc.Delete == nullptr) return fail();
        InfoParam_GetModelDescr(id.FileId, id.Desc, s.Handle);
    }
    if (s.Desc.Calc == nullptr) return fail();
    for (int k = -1; k < PT_nCompMax; k++)
        McuSkipsPhase[k + 1] = MotorCU_Basic_ReadsPhase(s.Desc.Calc, s.Handle, k) == 0;
    if (s.Desc.DeclQuants != nullptr) s.Desc.DeclQuants(s.Handle);
    DDefInt(nullptr, "PT.MCU.Status", "", &f.Status, DDictPlace_None);
    auto outQ = [](tDDefault *df, tPTMotorCUOut &o) {
        DDefDouble4(df, "Load", "", &o.Load, DDictPlace_None);
        DDefDouble4(df, "TrqMot_max", "Nm", &o.TrqMot_max, DDictPlace_None);
        DDefDouble4(df, "TrqGen_max", "Nm", &o.TrqGen_max, DDictPlace_None);
    };
    tDDefault *df = DDefaultCreate("PT.MCU.ISG.");
    outQ(df, f.ISGOut);
    for (int i = 0; i < cfg.nMotor && i < PT_nCompMax; i++) {
        if (i == 0)
            DDefPrefix(df, "PT.MCU.Motor.");
        else
            DDefPrefix(df, "PT.MCU.Motor%d.", i);
        outQ(df, f.MotorOut[i]);
    }
    DDefaultDelete(df);
    if (VKJob_IsEnabled(id.Inf, "PowerTrain.MCU")) {
        auto *a = new (std::nothrow) tMCUJobArgs{};
        if (a == nullptr) return fail();
        // The first hand-over takes its outputs from this copy before the job has run, so the copy
        // starts with what the live record holds.
        a->IF = f;
        s.JobArgs = a;
        const int nOS = PowerTrain.nOS > 0 ? PowerTrain.nOS : 1;
        s.Job = VKJob_New(id.Inf, SimCore.DeltaT / nOS, "PowerTrain.MCU", nullptr);
        if (s.Job != nullptr) s.JobCB = VKJob_AddCallback(s.Job, VKJob_Calc, nullptr, mcuJobFunc, a);
        // Catches a missing job as well as a missing callback. The argument block is already in
        // the slot, so MotorCU_Delete frees it.
        if (s.JobCB == nullptr) return fail();
    }
    pt_IdentDone(&id);
    return 0;
}

namespace {

// The hand-over to a job and back.
void mcuJobStep(tPTJobSlot &s, tPTMotorCUIF &f, double dt)
{
    int result = 0;
    // While the job is busy, neither direction is copied: the live record keeps the last outputs,
    // and the next ready call hands over the inputs current by then.
    if (!VKJob_IsReady(s.Job, &result)) return;
    auto *a = static_cast<tMCUJobArgs *>(s.JobArgs);
    a->Calc = Model_OpAs<tMotorCUCalc>(s.Desc.Calc);
    a->Handle = s.Handle;
    a->dt = dt;
    // Inputs go to the job and results come back. The two copies cover separate byte ranges, so
    // neither disturbs the other.
    std::memcpy(&a->IF, &f, McuOutBegin);
    std::memcpy(reinterpret_cast<char *>(&f) + McuOutBegin, reinterpret_cast<char *>(&a->IF) + McuOutBegin,
                sizeof f - McuOutBegin);
    // Writes into the output part of the job's copy, where the kind expects the demands. It has to
    // follow the copy above, otherwise the raw demands would replace the finished results before
    // they are fetched.
    loadDemands(a->IF);
    VKJob_Continue(s.Job, dt);
}

// The step after the inputs.
void mcuCalc(double dt)
{
    tPTJobSlot &s = powerTrain.MotorCU.S;
    tPTMotorCUIF &f = PowerTrain.MotorCU;
    if (s.Job != nullptr) {
        mcuJobStep(s, f, dt);
        return;
    }
    // The demands are placed in the outputs first and the kind then works on them in place.
    // Without a kind they stay there and reach the machines unchanged.
    loadDemands(f);
    if (auto calc = Model_OpAs<tMotorCUCalc>(s.Desc.Calc)) calc(s.Handle, &f, dt);
}

} // namespace

int MotorCU_Calc(double dt, int)
{
    tPTMotorCUIF &f = PowerTrain.MotorCU;
    mcuTargets(f);
    mcuMeasured(f);
    mcuCalc(dt);
    return 0;
}

// Runs the step alone: the targets and the measured values must already be in the record.
int MotorCU_Calc_ModularPT(double dt, int)
{
    mcuCalc(dt);
    return 0;
}

int MotorCU_Delete(int)
{
    tPTJobSlot &s = powerTrain.MotorCU.S;
    // A job left running at the program's stop keeps its instance and argument block: its
    // cycle may still return into them.
    if (VKJob_Delete(s.Job) == 0) {
        auto del = Model_OpAs<tKindDelete>(s.Desc.Delete);
        if (del != nullptr && s.Handle != nullptr) del(s.Handle);
        delete static_cast<tMCUJobArgs *>(s.JobArgs);
    }
    s = tPTJobSlot{};
    // Back to copying everything, so that flags found for one unit's kind do not carry over to a
    // run without a unit.
    for (bool &skip : McuSkipsPhase) skip = false;
    return 0;
}

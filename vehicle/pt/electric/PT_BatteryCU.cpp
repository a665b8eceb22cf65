// Battery control unit (class 16): the wrapper that exchanges the unit's interface with the
// power supply and the power-train control every sub-step, inline or through a periodic job
// on a copy (results one call late, no lock), and the kinds "LV" and "LV_HV1" (also
// "LV_HV1_HV2") with their state of charge and PI temperature control. Main thread at
// creation; per sub-step without allocation.
#include "vehicle/pt/electric/PT_Electric.h"

#include "core/cycle/VKJob.h"
#include "core/dict/DataDict.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

namespace {

// Whether the unit's kind is one of these, which read nothing of the supply's own state.
bool BcuSkipsSupply = false;

const char *const Prefix = "PowerTrain.BCU";

// Argument block of the periodic job. The job calculates on its own IF, so the main cycle may
// touch this block only while the job is ready, that is between VKJob_IsReady and VKJob_Continue
// in bcuJobStep.
struct tBCUJobArgs {
    tBatteryCUCalc *Calc;
    void *Handle;
    tPTBatteryCUIF IF;
    double dt;
};

int32_t bcuJobFunc(void *a)
{
    auto *j = static_cast<tBCUJobArgs *>(a);
    return j->Calc != nullptr ? j->Calc(j->Handle, &j->IF, j->dt) : 0;
}

// What a kind writes: taken from the finished job cycle.
void takeOutputs(tPTBatteryCUIF &d, const tPTBatteryCUIF &s)
{
    d.Pwr_HV1toLV_trg = s.Pwr_HV1toLV_trg;
    d.Status = s.Status;
    // The pairs hold pointers, so the loop writes into the caller's record although the pairs
    // themselves are temporary. Measured values such as current and charge are left out because
    // they flow only towards the unit.
    for (auto [o, i] : {std::pair{&d.BattLV, &s.BattLV}, std::pair{&d.BattHV, &s.BattHV}}) {
        o->SOC = i->SOC;
        o->SOH = i->SOH;
        o->TempCool_in = i->TempCool_in;
        o->Temp_trg = i->Temp_trg;
    }
}

// ---- kinds ----

struct tBCUKind {
    int HV; // 1: kind "LV_HV1" (also "LV_HV1_HV2")
    // The inverses are formed once in kindNew; an inverse of 0 stands for a capacity of 0, which
    // makes the state of charge 0 instead of dividing by zero.
    double CapLV, CapLV_inv, CapHV, CapHV_inv; // [Ah, 1/Ah]
    // Owned by the instance. Null means the mode "TempCtrl_None", and kindCalc then leaves the
    // coolant inlet temperature as it is.
    tPTBattTempCtrl *CtrlLV, *CtrlHV;
};

// Also takes a half-built instance from kindNew: the value-initialised controller pointers are
// null until read, and deleting null does nothing. It leaves the dictionary alone, so a unit whose
// quantities are declared must go through kindDeleteDeclared.
void kindDelete(void *h)
{
    auto *k = static_cast<tBCUKind *>(h);
    if (k == nullptr) return;
    delete k->CtrlLV;
    delete k->CtrlHV;
    delete k;
}

// Builds the instance for both kinds; hv decides whether the high-voltage controller is read at
// all. It reads the capacities from cfg, so BatteryCU_New has to fill the battery limits before
// calling it. Each failure frees what was built and returns null.
void *kindNew(tInfo *inf, const tPTBatteryCUCfgIF *cfg, int hv, const char *kind)
{
    char msg[64];
    snprintf(msg, sizeof msg, "%s %s", Prefix, kind);
    auto *k = new (std::nothrow) tBCUKind{};
    if (k == nullptr) {
        LogErrF(EC_Init, "%s: Out of memory.", msg);
        return nullptr;
    }
    k->HV = hv;
    if (BatteryCU_GetTempCtrl(inf, &k->CtrlLV, "PowerTrain.BCU.LV.TempCtrl") < 0) {
        LogErrF(EC_Init, "%s: Failed to initalitze LV BCU temperature control.", msg);
        kindDelete(k);
        return nullptr;
    }
    if (hv && BatteryCU_GetTempCtrl(inf, &k->CtrlHV, "PowerTrain.BCU.HV.TempCtrl") < 0) {
        LogErrF(EC_Init, "%s: Failed to initalitze HV BCU temperature control.", msg);
        kindDelete(k);
        return nullptr;
    }
    k->CapLV = cfg->BattLV.Capacity;
    // With a capacity of 50 Ah the inverse is 0.02, so a held charge of 40 Ah gives 40 * 0.02 *
    // 100 = 80 % in kindCalc.
    k->CapLV_inv = k->CapLV != 0 ? 1 / k->CapLV : 0;
    k->CapHV = cfg->BattHV.Capacity;
    k->CapHV_inv = k->CapHV != 0 ? 1 / k->CapHV : 0;
    return k;
}

void *lvNew(tInfo *inf, tPTBatteryCUCfgIF *cfg, const char *, const char *)
{
    return kindNew(inf, cfg, 0, "LV");
}
void *lvhv1New(tInfo *inf, tPTBatteryCUCfgIF *cfg, const char *, const char *)
{
    return kindNew(inf, cfg, 1, "LV_HV1");
}

void tempCtrl(tPTBattTempCtrl &c, tPTBCUBatt &b, double dt)
{
    // When the power-train control gives no target, the controller's own one applies. As the
    // limited target is stored back into the controller below, this is the last one used, and
    // before any other the configured one.
    if (b.Temp_trg == PT_NotSet) b.Temp_trg = c.Temp_trg;
    const double T = std::clamp(b.Temp_trg, c.Temp_min, c.Temp_max);
    c.Temp_trg = T;
    const double e = T - b.Temp;
    // Limiting the integral to the same range as the output keeps it from winding up while the
    // coolant sits at a limit. std::clamp needs min <= max, which BatteryCU_GetTempCtrl checks
    // when it reads the parameters.
    c.Integ = std::clamp(c.Integ + c.I * e * dt, c.Temp_min, c.Temp_max);
    b.TempCool_in = std::clamp(c.P * e + c.Integ, c.Temp_min, c.Temp_max);
}

// Reads of the interface only the ignition, the charges held, the temperatures and their
// targets: the supply's powers, voltages and converter states, which the wrapper would hand
// it every sub-step, it leaves alone (BcuSkipsSupply).
int kindCalc(void *h, tPTBatteryCUIF *f, double dt)
{
    auto &k = *static_cast<tBCUKind *>(h);
    // With the ignition off the step ends here: the temperature controllers do not run, so their
    // integrals and the last coolant inlet temperatures stay as they were. With it on,
    // Pwr_HV1toLV_trg keeps the control's target that BatteryCU_Calc put there.
    if (!f->Ignition) {
        f->Pwr_HV1toLV_trg = 0;
        f->BattLV.SOC = f->BattLV.SOH = 0;
        if (k.HV) f->BattHV.SOC = f->BattHV.SOH = 0;
        return 0;
    }
    f->BattLV.SOC = f->BattLV.AOC * k.CapLV_inv * 100;
    f->BattLV.SOH = 100;
    if (k.HV) {
        f->BattHV.SOC = f->BattHV.AOC * k.CapHV_inv * 100;
        f->BattHV.SOH = 100;
    }
    if (k.CtrlLV != nullptr) tempCtrl(*k.CtrlLV, f->BattLV, dt);
    if (k.HV && k.CtrlHV != nullptr) tempCtrl(*k.CtrlHV, f->BattHV, dt);
    return 0;
}

// The dictionary gets addresses inside the heap-allocated controllers. They hold only as long as
// the instance, which is why the registered Delete is kindDeleteDeclared and not kindDelete.
void kindDeclQuants(void *h)
{
    if (h == nullptr) return;
    auto &k = *static_cast<tBCUKind *>(h);
    tDDefault *df = DDefaultCreate("PT.BCU.");
    if (k.CtrlLV != nullptr) DDefDouble4(df, "BattLV.Temp_trg", "K", &k.CtrlLV->Temp_trg, DDictPlace_None);
    if (k.HV && k.CtrlHV != nullptr)
        DDefDouble4(df, "BattHV.Temp_trg", "K", &k.CtrlHV->Temp_trg, DDictPlace_None);
    DDefaultDelete(df);
}

int kindModelCheck(void *h, tInfo *)
{
    FILE *f = pt_DesignFile();
    if (f == nullptr) return -1;
    const auto &k = *static_cast<const tBCUKind *>(h);
    if (k.CtrlLV != nullptr) {
        fprintf(f, "\n### BatteryCU LV Temperature control\n");
        BatteryCU_LogTempCtrl(f, k.CtrlLV);
    }
    if (k.HV && k.CtrlHV != nullptr) {
        fprintf(f, "\n### BatteryCU HV Temperature control\n");
        BatteryCU_LogTempCtrl(f, k.CtrlHV);
    }
    return 0;
}

// A temperature controller's targets that the kind declared point into its instance: before
// the instance goes they point at a placeholder.
tPTBattTempCtrl PlaceholderLV, PlaceholderHV;

// Declares the same names again with the placeholders' addresses before freeing. In the reverse
// order the dictionary would for a while point into freed memory.
void kindDeleteDeclared(void *h)
{
    auto *k = static_cast<tBCUKind *>(h);
    if (k == nullptr) return;
    tDDefault *df = DDefaultCreate("PT.BCU.");
    if (k->CtrlLV != nullptr) DDefDouble4(df, "BattLV.Temp_trg", "K", &PlaceholderLV.Temp_trg, DDictPlace_None);
    if (k->HV && k->CtrlHV != nullptr)
        DDefDouble4(df, "BattHV.Temp_trg", "K", &PlaceholderHV.Temp_trg, DDictPlace_None);
    DDefaultDelete(df);
    kindDelete(k);
}

} // namespace

// Reads one controller's parameters. A return of 0 with *ctrl null means no control is wanted; -1
// means an error, again with *ctrl null. On success the caller owns the controller.
int BatteryCU_GetTempCtrl(tInfo *inf, tPTBattTempCtrl **ctrl, const char *prefix)
{
    *ctrl = nullptr;
    const std::string P = prefix;
    const std::string mode = iGetStrOpt(inf, (P + ".Mode").c_str(), "TempCtrl_None");
    if (mode == "TempCtrl_None") return 0;
    if (mode != "TempCtrl_PI") {
        iValueError(inf, (P + ".Mode").c_str(), "Invalid BCU temperature control mode '%s'. Valid modes are '%s' and '%s'",
                    mode.c_str(), "TempCtrl_None", "TempCtrl_PI");
        return -1;
    }
    auto *c = new (std::nothrow) tPTBattTempCtrl{};
    if (c == nullptr) {
        LogErrF(EC_Init, "Out of memory.");
        return -1;
    }
    // The keys are in °C and the controller works in Kelvin: the default target 20 becomes 293.15,
    // with the default limits 283.15 and 303.15.
    c->Temp_trg = iGetDblOpt(inf, (P + ".Temp_trg").c_str(), 20) + 273.15;
    c->Temp_min = iGetDblOpt(inf, (P + ".Temp_min").c_str(), 10) + 273.15;
    c->Temp_max = iGetDblOpt(inf, (P + ".Temp_max").c_str(), 30) + 273.15;
    auto fail = [c]() {
        delete c;
        return -1;
    };
    // Written as a negated "in order" test so that a NaN is refused too. It guarantees the ordered
    // limits that std::clamp relies on in tempCtrl.
    if (!(c->Temp_min <= c->Temp_trg && c->Temp_trg <= c->Temp_max)) {
        iValueError(inf, (P + ".Temp_trg").c_str(),
                    "Invalid BCU temperature range. Target temperature %g °C with minum %g °C and "
                    "maximum %g°C",
                    c->Temp_trg - 273.15, c->Temp_min - 273.15, c->Temp_max - 273.15);
        return fail();
    }
    const std::string pk = P + ".P", ik = P + ".I";
    c->P = iGetDbl(inf, pk.c_str());
    if (c->P < 0) {
        iFileError(inf, "BCU P value '%s' must be positive.", pk.c_str());
        return fail();
    }
    c->I = iGetDbl(inf, ik.c_str());
    if (c->I < 0) {
        iFileError(inf, "BCU I value '%s' must be positive.", ik.c_str());
        return fail();
    }
    // The integral carries the absolute temperature level, not an offset, so it starts at the
    // target. A battery already at its target then gets coolant at that temperature from the first
    // step.
    c->Integ = c->Temp_trg;
    *ctrl = c;
    return 0;
}

int BatteryCU_LogTempCtrl(FILE *f, const tPTBattTempCtrl *c)
{
    const char *rule = "______________________________________________________________________________\n";
    fprintf(f, "%s\nCONTROL PARAMETERS                    VALUE           UNIT\n%s", rule, rule);
    fprintf(f, "\nTarget temperature:                %s\n", ModelCheck_logVal(c->Temp_trg - 273.15, "°C"));
    fprintf(f, "Maximum Control temperature:       %s\n", ModelCheck_logVal(c->Temp_max - 273.15, "°C"));
    fprintf(f, "Minimum Control temperature:       %s\n", ModelCheck_logVal(c->Temp_min - 273.15, "°C"));
    fprintf(f, "P value:                           %s\n", ModelCheck_logVal(c->P, "-"));
    fprintf(f, "I value:                           %s\n\n", ModelCheck_logVal(c->I, "1/s"));
    fprintf(f, "%s\n", rule);
    return 0;
}

// ---- wrapper ----

int BatteryCU_New(tInfo *inf, int)
{
    tPTJobSlot &s = powerTrain.BatteryCU.S;
    tPTBatteryCUCfgIF &cfg = powerTrain.BatteryCU.CfgIF;
    tPTBatteryCUIF &f = PowerTrain.BatteryCU;
    f.CfgIF = &cfg;
    tPTIdent id;
    const int rc = pt_Identify(inf, pt_FileId(1140), ModelClass_PTBatteryCU, Prefix, "null 1", &id);
    // No unit is configured: this counts as success, and the slot is emptied so that the step
    // finds no function to call.
    if (rc == 1) {
        BatteryCU_Delete(-1);
        return 0;
    }
    // Everything acquired so far is reachable through the slot, so BatteryCU_Delete can undo any
    // stage of the set-up. New resources therefore have to be stored in the slot before the next
    // check that may fail.
    auto fail = [&]() {
        BatteryCU_Delete(-1);
        pt_IdentDone(&id);
        return -1;
    };
    if (rc < 0) return fail();
    pt_CopyOps(&s.Desc, id.Desc);
    const tPTPwrSupplyCfgIF &ps = powerTrain.PowerSupply.CfgIF;
    if (auto fnew = Model_OpAs<tBatteryCUNew>(s.Desc.New)) {
        // Must come before the kind's New, which reads the capacities. The supply's configuration
        // has to be complete by then; for PTKind 9 the limits already in cfg are used.
        if (powerTrain.CfgIF.PTKind != 9) {
            cfg.BattLV = pt_BattLimits(ps.BattLV);
            cfg.BattHV = pt_BattLimits(ps.BattHV);
        }
        s.Handle = fnew(id.Inf, &cfg, id.KindKey, nullptr);
        if (s.Handle == nullptr || s.Desc.Delete == nullptr) return fail();
        InfoParam_GetModelDescr(id.FileId, id.Desc, s.Handle);
        // Gives the coolant a defined temperature before any controller has run. The job's copy is
        // taken further down and so starts from these values as well.
        f.BattLV.TempCool_in = f.BattLV.TempCool_out = ps.BattLV.TempCool_init;
        f.BattHV.TempCool_in = f.BattHV.TempCool_out = ps.BattHV.TempCool_init;
    }
    if (s.Desc.Calc == nullptr) return fail();
    // Compares the function actually copied into the slot, not the kind's name, so a kind with
    // another Calc receives the full set of supply values.
    BcuSkipsSupply = Model_OpAs<tBatteryCUCalc>(s.Desc.Calc) == kindCalc;
    if (s.Desc.DeclQuants != nullptr) s.Desc.DeclQuants(s.Handle);
    BatteryCU_DeclQuants();
    if (VKJob_IsEnabled(id.Inf, Prefix)) {
        auto *a = new (std::nothrow) tBCUJobArgs{};
        if (a == nullptr) return fail();
        a->Calc = Model_OpAs<tBatteryCUCalc>(s.Desc.Calc);
        a->Handle = s.Handle;
        // The first bcuJobStep takes outputs from this copy before the job has calculated
        // anything. Without the copy it would overwrite the initial coolant temperatures with
        // zeros.
        a->IF = f;
        s.JobArgs = a;
        const int nOS = PowerTrain.nOS > 0 ? PowerTrain.nOS : 1;
        // The job's base cycle is one sub-step: a DeltaT of 0.001 s with nOS 5 gives 0.0002 s. A
        // count of 0 or less is taken as 1 to avoid dividing by it.
        s.Job = VKJob_New(id.Inf, SimCore.DeltaT / nOS, Prefix, nullptr);
        if (s.Job != nullptr) s.JobCB = VKJob_AddCallback(s.Job, VKJob_Calc, nullptr, bcuJobFunc, a);
        // JobCB stays null if either the job or its callback could not be made, so the one test
        // below covers both failures.
        if (s.JobCB == nullptr) return fail();
    }
    pt_IdentDone(&id);
    return 0;
}

namespace {

// The hand-over to a job and back.
int bcuJobStep(tPTJobSlot &s, tPTBatteryCUIF &f, double dt)
{
    int result = 0;
    // While the job is still calculating, its block must not be touched: the call returns 0, the
    // interface keeps its previous outputs, and the current inputs are not handed over.
    if (!VKJob_IsReady(s.Job, &result)) return 0;
    auto *a = static_cast<tBCUJobArgs *>(s.JobArgs);
    takeOutputs(f, a->IF);
    // The job sees the whole record as the inline kind would; its outputs come back next call.
    a->IF = f;
    a->Calc = Model_OpAs<tBatteryCUCalc>(s.Desc.Calc);
    a->Handle = s.Handle;
    a->dt = dt;
    // Has to be the last step, because from here on the job may read and write the block.
    VKJob_Continue(s.Job, dt);
    return result;
}

// The step after the inputs (the sub-steps call BatteryCU_Calc).
int bcuCalc(double dt)
{
    tPTJobSlot &s = powerTrain.BatteryCU.S;
    tPTBatteryCUIF &f = PowerTrain.BatteryCU;
    if (s.Job != nullptr)
        return bcuJobStep(s, f, dt);
    auto calc = Model_OpAs<tBatteryCUCalc>(s.Desc.Calc);
    return calc != nullptr ? calc(s.Handle, &f, dt) : 0;
}

} // namespace

int BatteryCU_Calc(double dt, int)
{
    tPTBatteryCUIF &f = PowerTrain.BatteryCU;
    tPTPwrSupplyIF &p = PowerTrain.PowerSupply;
    const tPTControlIF &c = PowerTrain.Control;
    f.Ignition = c.Ignition;
    if (!BcuSkipsSupply) {
        f.Pwr_LV = p.Pwr_LV;
        f.Pwr_HV1 = p.Pwr_HV1;
        f.Pwr_HV2 = p.Pwr_HV2;
        f.Voltage_LV = p.Voltage_LV;
        f.Voltage_HV1 = p.Voltage_HV1;
        f.Voltage_HV2 = p.Voltage_HV2;
        f.Pwr_HV1toLV = p.Pwr_HV1toLV;
        f.Pwr_HV1toHV2 = p.Pwr_HV1toHV2;
        f.Pwr_HV1toLV_max = p.Pwr_HV1toLV_max;
        f.Pwr_HV1toHV2_max = p.Pwr_HV1toHV2_max;
        f.Eta_HV1toLV = p.Eta_HV1toLV;
        f.Eta_HV1toHV2 = p.Eta_HV1toHV2;
    }
    // Set before the step since the kind may replace it, as kindCalc does with 0 when the ignition
    // is off.
    f.Pwr_HV1toLV_trg = c.PwrSupplyOut.Pwr_HV1toLV_trg;
    auto in = [](tPTBCUBatt &d, const tPTPwrSupplyBatt &s, double Ttrg, double mtrg) {
        d.Current = s.Current;
        d.AOC = s.AOC;
        d.Energy = s.Energy;
        d.Pwr_max = s.Pwr_max;
        d.Temp = s.Temp;
        d.TempCool_out = s.TempCool_out;
        d.Temp_trg = Ttrg;
        d.MassFlowCool_trg = mtrg;
    };
    in(f.BattLV, p.BattLV, c.BattLVOut.Temp_trg, c.BattLVOut.MassFlowCool_trg);
    in(f.BattHV, p.BattHV, c.BattHVOut.Temp_trg, c.BattHVOut.MassFlowCool_trg);
    const int rc = bcuCalc(dt);
    // The coolant values go to the supply after the step: inline they are this call's result, with
    // a job those of the last finished cycle.
    p.BattLV.TempCool_in = f.BattLV.TempCool_in;
    p.BattLV.MassFlowCool = f.BattLV.MassFlowCool;
    p.BattHV.TempCool_in = f.BattHV.TempCool_in;
    p.BattHV.MassFlowCool = f.BattHV.MassFlowCool;
    return rc;
}

// Runs the step alone: it neither gathers the inputs nor passes the coolant values to the supply,
// so the caller has to take care of both.
int BatteryCU_Calc_ModularPT(double dt, int)
{
    return bcuCalc(dt);
}

int BatteryCU_Delete(int)
{
    tPTJobSlot &s = powerTrain.BatteryCU.S;
    // A job left running at the program's stop keeps its instance and argument block: its
    // cycle may still return into them.
    if (VKJob_Delete(s.Job) == 0) {
        auto del = Model_OpAs<tKindDelete>(s.Desc.Delete);
        if (del != nullptr && s.Handle != nullptr) del(s.Handle);
        delete static_cast<tBCUJobArgs *>(s.JobArgs);
    }
    // Cleared in either case, so a second call finds no instance to free and the step finds no job
    // or function.
    s = tPTJobSlot{};
    BcuSkipsSupply = false;
    return 0;
}

void BatteryCU_DeclQuants(void)
{
    tPTBatteryCUIF &f = PowerTrain.BatteryCU;
    tDDefault *df = DDefaultCreate("PT.BCU.");
    DDefInt(df, "Status", "", &f.Status, DDictPlace_None);
    for (auto [name, b] : {std::pair{"BattLV", &f.BattLV}, std::pair{"BattHV", &f.BattHV}}) {
        DDefPrefix(df, "PT.BCU.%s.", name);
        DDefDouble4(df, "SOC", "%", &b->SOC, DDictPlace_None);
        DDefDouble4(df, "SOH", "%", &b->SOH, DDictPlace_None);
        DDefDouble4(df, "TempCool_in", "K", &b->TempCool_in, DDictPlace_IO_In);
        DDefDouble4(df, "TempCool_out", "K", &b->TempCool_out, DDictPlace_None);
        DDefDouble4(df, "MassFlowCool", "kg/s", &b->MassFlowCool, DDictPlace_IO_In);
    }
    DDefaultDelete(df);
}

int BatteryCU_Register_LV(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(lvNew);
    d.Calc = Model_Op(kindCalc);
    d.Delete = Model_Op(kindDeleteDeclared);
    d.DeclQuants = kindDeclQuants;
    d.ModelCheck = Model_Op(kindModelCheck);
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return pt_RegisterQOR(ModelClass_PTBatteryCU, "LV", &d);
}

int BatteryCU_Register_LV_HV1(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(lvhv1New);
    d.Calc = Model_Op(kindCalc);
    d.Delete = Model_Op(kindDeleteDeclared);
    d.DeclQuants = kindDeclQuants;
    d.ModelCheck = Model_Op(kindModelCheck);
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    // Both names share one descriptor, so the two kinds run the same functions and differ only in
    // the name they are selected by.
    pt_RegisterQOR(ModelClass_PTBatteryCU, "LV_HV1_HV2", &d);
    return pt_RegisterQOR(ModelClass_PTBatteryCU, "LV_HV1", &d);
}

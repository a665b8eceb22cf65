// Batteries of the power supply (class 18): the wrapper that chooses a battery's kind, sets
// its start values and declares its quantities, and the kind "Chen" (series resistance, two
// RC elements, an open-circuit voltage over the state of charge). Main thread at creation;
// the power supply steps a battery per sub-step without allocation.
#include "vehicle/pt/electric/PT_Electric.h"

#include "core/dict/DataDict.h"
#include "core/num/LM.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

// One instance serves all battery names, so after a deletion its fields stand for no particular
// battery; it only gives the dictionary entries an address that stays valid.
tPTBatteryIF PTBattery_Dummy; // the wrapper's quantities of a battery that is gone

const char *const Prefix = "PowerTrain.PowerSupply.Batt";

// chenCalc raises its faults only in this state; in other states the same conditions are clamped
// to zero and the step succeeds.
bool simulating()
{
    return SimCore.State == SCState_Simulate;
}

// ---- kind "Chen" ----

enum { PwrMax_Const = 0, PwrMax_ByCurrent = 1, PwrMax_DVA = 2 };

// Parameters and inner state of one battery. The charge itself is not here but in
// tPTBatteryIF::AOC; SOC is derived from it in each step. U_RC1 and U_RC2 carry over from step to
// step and start at 0 through the value initialisation in chenNew.
struct tPTBattChen {
    char Name[24];
    double Capacity, Capacity_inv; // [Ah, 1/Ah]
    double SOC;                    // [%]
    double R0;                     // [Ohm]
    double C1_inv, C2_inv;         // [1/F]
    // Kept as inverses so that a step multiplies instead of dividing; chenModelCheck recovers R
    // and C from them.
    double RC1_inv, RC2_inv;       // 1/(R C) [1/s]
    double Voltage_oc;             // nominal open-circuit voltage [V]
    tLinMap *VoltCorr;             // factor on Voltage_oc over SOC [%], or NULL
    double Volt_oc;                // open-circuit voltage of the step [V]
    double U_R0, U_RC1, U_RC2;     // [V]
    int PwrMaxKind;
    double i_max;   // [A]
    double Pwr_max; // [W]
};
tPTBattChen Chen_Dummy;

// The key depends only on the name, e.g. "PT.BattLV.Volt_oc", so a second call with another
// instance of the same name moves the entry to that instance. chenFree relies on this.
void chenDeclare(tPTBattChen *c)
{
    char key[64];
    snprintf(key, sizeof key, "PT.Batt%s.Volt_oc", c->Name);
    DDefDouble4(nullptr, key, "V", &c->Volt_oc, DDictPlace_None);
}

// Rebinds the quantity onto the placeholder, frees the curve and the instance.
void chenFree(tPTBattChen *c)
{
    if (c == nullptr) return;
    // The placeholder takes over the name first, because the key is built from it. The rebinding
    // has to come before the delete, otherwise the dictionary would keep an address inside freed
    // memory.
    snprintf(Chen_Dummy.Name, sizeof Chen_Dummy.Name, "%s", c->Name);
    chenDeclare(&Chen_Dummy);
    LMDelete(c->VoltCorr);
    delete c;
}

// Reads and checks all parameters of the kind, fills cfg for the wrapper and returns the instance
// as an opaque handle, which chenDelete later frees. Every failure after the allocation goes
// through fail(), so a half-built instance is released too.
void *chenNew(tInfo *inf, tPTBatteryCfgIF *cfg, const char *, const char *name)
{
    char msg[64];
    snprintf(msg, sizeof msg, "%s %s", Prefix, "Chen");
    auto *c = new (std::nothrow) tPTBattChen{};
    if (c == nullptr) {
        LogErrF(EC_Init, "%s: Out of memory.", msg);
        return nullptr;
    }
    snprintf(c->Name, sizeof c->Name, "%s", name);
    const std::string P = std::string(Prefix) + name + ".";
    auto fail = [c]() -> void * {
        chenFree(c);
        return nullptr;
    };
    auto positive = [&](const char *k, double def, double *v) {
        // The default is subject to the same check. Capacity, C1, C2 and the products R1*C1 and
        // R2*C2 become divisors below, so zero must not pass.
        const std::string key = P + k;
        *v = iGetDblOpt(inf, key.c_str(), def);
        if (*v > 0) return true;
        iFileError(inf, "%s: Parameter '%s' must be positive and non zero", msg, key.c_str());
        return false;
    };
    double R1, R2, C1, C2;
    // The chain stops at the first bad parameter, so one run reports one of them.
    if (!positive("Capacity", 10, &c->Capacity) || !positive("R0", 0.0012, &c->R0) ||
        !positive("R1", 0.0004, &R1) || !positive("R2", 0.0011, &R2) || !positive("C1", 4074, &C1) ||
        !positive("C2", 82000, &C2) || !positive("Voltage_oc", 12, &c->Voltage_oc))
        return fail();
    // With the defaults, R1*C1 is 0.0004 * 4074 = 1.63 s and R2*C2 is 0.0011 * 82000 = 90.2 s: one
    // fast and one slow element.
    c->Capacity_inv = 1 / c->Capacity;
    c->C1_inv = 1 / C1;
    c->RC1_inv = 1 / (R1 * C1);
    c->C2_inv = 1 / C2;
    c->RC2_inv = 1 / (R2 * C2);

    const double amp = iGetDblOpt(inf, (P + "VoltCorr_SOC.Amplify").c_str(), 1);
    const std::string curveKey = P + "VoltCorr_SOC";
    int rows = 0;
    // The table is stored column by column: with 3 rows, t[0..2] are the SOC values and t[3..5]
    // the factors.
    float *t = iGetTableFltOpt2(inf, curveKey.c_str(), nullptr, 2, &rows);
    if (t != nullptr) {
        const char *err = nullptr;
        // The row count is tested first, as t[0] and t[rows - 1] exist only with at least one row.
        // The curve has to span 0 to 100 because chenCalc looks it up over that whole range.
        if (rows < 1 || t[0] != 0)
            err = "%s: first SOC value in curve '%s' must be zero";
        else if (t[rows - 1] != 100)
            err = "%s: last SOC value in curve '%s' must be 100";
        if (err == nullptr) {
            // The amplification is worked into the factors before the map is built, so a step
            // needs no extra multiplication; the SOC column stays as read.
            for (int i = 0; i < rows; i++) t[rows + i] = static_cast<float>(t[rows + i] * amp);
            c->VoltCorr = LMInit(t, t + rows, rows, LM_FORM_BREAKPOINTS);
            if (c->VoltCorr == nullptr) err = "%s: can't initialize curve '%s'";
        }
        // Freed ahead of the error exit, so both outcomes release the table.
        std::free(t);
        if (err != nullptr) {
            iFileError(inf, err, msg, curveKey.c_str());
            return fail();
        }
    }
    static const tInfoChoice kinds[] = {
        {"Const", PwrMax_Const, nullptr}, {"DVA", PwrMax_DVA, nullptr}, {"ByCurrent", PwrMax_ByCurrent, nullptr}};
    int kind = PwrMax_Const;
    if (iGetChoice(inf, (P + "PwrMax.Kind").c_str(), kinds, PwrMax_Const, &kind) < 0) return fail();
    // Only the limit belonging to the chosen kind is read; the other one stays 0. Pwr_max is given
    // in kW and kept in W, so the default 100 becomes 100000.
    if (kind == PwrMax_DVA) {
        c->PwrMaxKind = PwrMax_DVA;
    } else if (kind == PwrMax_ByCurrent) {
        c->PwrMaxKind = PwrMax_ByCurrent;
        c->i_max = iGetDblOpt(inf, (P + "PwrMax.i_max").c_str(), 400);
    } else {
        c->PwrMaxKind = PwrMax_Const;
        c->Pwr_max = iGetDblOpt(inf, (P + "PwrMax.Pwr_max").c_str(), 100) * 1000;
    }
    // Given in degrees Celsius, kept in Kelvin: 25 becomes 298.15.
    cfg->Temp_init = iGetDblOpt(inf, (P + "Temp_init").c_str(), 25) + 273.15;
    cfg->TempCool_init = iGetDblOpt(inf, (P + "TempCool_init").c_str(), 25) + 273.15;
    c->SOC = pt_GetSOC(inf, (P + "SOC").c_str());
    cfg->SOC_init = c->SOC;
    cfg->SOC_min = iGetDblOpt(inf, (P + "SOC_min").c_str(), 10);
    cfg->SOC_max = iGetDblOpt(inf, (P + "SOC_max").c_str(), 90);
    cfg->Capacity = c->Capacity;
    cfg->Voltage = c->Voltage_oc;
    if (PowerTrain_GetMassParam(inf, (P + "Bdy.0").c_str(), &cfg->Bdy0, cfg->Bdy0Rot, 0) < 0 ||
        PowerTrain_GetMassParam(inf, (P + "Bdy.1").c_str(), &cfg->Bdy1, cfg->Bdy1Rot, 0) < 0)
        return fail();
    // Battery_New derives the starting charge from SOC_init, so an adaption run begins at the
    // upper limit: with the defaults 9 Ah instead of 7 Ah. This must follow the reading of
    // SOC_max.
    if (AppStartInfo.AdaptionRun) cfg->SOC_init = cfg->SOC_max;
    chenDeclare(c);
    return c;
}

// A fault of a step while simulating: its message and -1.
int chenFault(const char *msg)
{
    LogErrF(EC_Sim, "%s", msg);
    return -1;
}

// Advances the battery by dt seconds under f->Current, where a positive current discharges. The
// order matters: charge, then SOC, then open-circuit voltage, then the voltage drops, and last
// energy and power limit, which use the results before them. A fault returns early and leaves the
// outputs not yet reached at their previous values.
int chenCalc(void *h, tPTBatteryIF *f, double dt)
{
    auto &c = *static_cast<tPTBattChen *>(h);
    const double I = f->Current;
    // Ampere seconds to ampere hours: 100 A over 0.001 s takes 0.0000278 Ah.
    f->AOC -= I * dt / 3600;
    if (simulating() && f->AOC < 0)
        return chenFault("Empty battery");
    // Keeps SOC within 0 to 100, the range of the curve; charging a full battery adds nothing.
    f->AOC = std::clamp(f->AOC, 0.0, c.Capacity);
    c.SOC = f->AOC * c.Capacity_inv * 100;
    // Without a curve the voltage stays nominal over the whole range and drops to 0 only at 0.01 %
    // SOC or less.
    if (c.VoltCorr != nullptr)
        c.Volt_oc = c.Voltage_oc * LMEval(c.VoltCorr, c.SOC);
    else
        c.Volt_oc = c.SOC <= 0.01 ? 0.0 : c.Voltage_oc;
    c.U_R0 = c.R0 * I;
    // Explicit Euler step of dU/dt = I/C - U/(R C), which settles at U = I * R. It stays stable
    // only while dt is below 2 R C, so very small R or C values limit the usable step size.
    c.U_RC1 += (I * c.C1_inv - c.RC1_inv * c.U_RC1) * dt;
    c.U_RC2 += (I * c.C2_inv - c.RC2_inv * c.U_RC2) * dt;
    // With the defaults, 100 A and settled RC elements, the drops are 0.12, 0.04 and 0.11 V, so 12
    // V open-circuit gives 11.73 V at the terminals.
    double U = c.Volt_oc - c.U_R0 - c.U_RC1 - c.U_RC2;
    if (simulating() && U < 0)
        return chenFault("Zero battery voltage");
    // U is overwritten as well, so energy and power limit below work with the clamped voltage.
    f->Voltage = U = std::max(U, 0.0);
    if (c.VoltCorr != nullptr) {
        // The mean open-circuit voltage over [0, SOC] times the charge; an empty battery
        // (SOC 0) holds no energy, the mean is not needed there.
        const double mean = c.SOC > 0 ? c.Voltage_oc * LMEvalIntegral(c.VoltCorr, c.SOC) / c.SOC : 0;
        f->Energy = c.SOC > 0 ? (mean - c.U_R0 - c.U_RC1 - c.U_RC2) * f->AOC * 0.001 : 0;
    } else {
        // Ah times V gives Wh, and 0.001 makes it kWh: 7 Ah at 11.73 V is 0.082 kWh.
        f->Energy = f->AOC * U * 0.001;
    }
    // By current, 11.73 V and 400 A allow 4692 W. For DVA the default is written only outside the
    // simulation; during it the step leaves Pwr_max alone, so a value set from elsewhere persists.
    if (c.PwrMaxKind == PwrMax_Const)
        f->Pwr_max = c.Pwr_max;
    else if (c.PwrMaxKind == PwrMax_ByCurrent)
        f->Pwr_max = U * c.i_max;
    else if (!simulating())
        f->Pwr_max = 200000;
    return 0;
}

void chenDelete(void *h)
{
    chenFree(static_cast<tPTBattChen *>(h));
}

void chenDeclQuants(void *h)
{
    if (h != nullptr) chenDeclare(static_cast<tPTBattChen *>(h));
}

int chenModelCheck(void *h, tInfo *)
{
    FILE *f = pt_DesignFile();
    if (f == nullptr) return -1;
    const auto &c = *static_cast<const tPTBattChen *>(h);
    const char *rule = "______________________________________________________________________________\n";
    fprintf(f, "\n### Batt%s.Kind = Chen\n", c.Name);
    fprintf(f, "%s\nBATTERY PARAMETERS                    VALUE          UNIT\n%s", rule, rule);
    fprintf(f, "\n# Battery configuration\nState of charge SOC:               %s\n",
            ModelCheck_logVal(c.SOC, "%"));
    fprintf(f, "Capacity:                          %s\n", ModelCheck_logVal(c.Capacity, "Ah"));
    fprintf(f, "Open circuit Voltage:              %s\n", ModelCheck_logVal(c.Voltage_oc, "V"));
    fprintf(f, "Resistance R0:                     %s\n", ModelCheck_logVal(c.R0, "Ohm"));
    // (1/C) / (1/(R C)) gives back R, as the resistances themselves are not stored.
    fprintf(f, "Resistance R1:                     %s\n", ModelCheck_logVal(c.C1_inv / c.RC1_inv, "Ohm"));
    fprintf(f, "Resistance R2:                     %s\n", ModelCheck_logVal(c.C2_inv / c.RC2_inv, "Ohm"));
    fprintf(f, "Capacity C1:                       %s\n", ModelCheck_logVal(1 / c.C1_inv, "F"));
    fprintf(f, "Capacity C2:                       %s\n", ModelCheck_logVal(1 / c.C2_inv, "F"));
    fprintf(f, "\n# Battery electric output power ");
    if (c.PwrMaxKind == PwrMax_ByCurrent)
        fprintf(f, "restricted by maximum current.\nMaximum battery current i_max:     %s\n",
                ModelCheck_logVal(c.i_max, "A"));
    else if (c.PwrMaxKind == PwrMax_DVA)
        fprintf(f, "by direct variable access (DVA).\nDefault Pwr_max:                   %s\n",
                ModelCheck_logVal(200, "kW"));
    else
        fprintf(f, "restricted by maximum Pwr_max.\nPwr_max:                           %s\n",
                ModelCheck_logVal(c.Pwr_max * 0.001, "kW"));
    fprintf(f, "%s\n", rule);
    return 0;
}

} // namespace

// ---- wrapper ----

double pt_GetSOC(tInfo *inf, const char *key)
{
    // The range check applies when iGetNumOpt returns 1. An out-of-range value is not an error:
    // 120 gives a warning and a start at 100 %, -5 a start at 0 %.
    double soc = 70;
    if (iGetNumOpt(inf, key, 70, &soc) != 1 || (soc >= 0 && soc <= 100)) return soc;
    const double taken = std::clamp(soc, 0.0, 100.0);
    iValueWarn(inf, key, "Value '%s' is %s %g: the battery starts at %g %%", iValueText(inf, key),
               soc < 0 ? "below" : "above", taken, taken);
    return taken;
}

const char *ModelCheck_logVal(double x, const char *unit)
{
    // The result lives in one static buffer that the next call overwrites, so use it before
    // calling again and never twice within one printf.
    static char out[96];
    char num[48], s[64];
    // The length of the one-decimal form sets the indent, which lines up the decimal points: 12
    // gives "12.0", 4 characters, hence 5 blanks; 0.0012 gives "0.0", hence 6. Padding to 18
    // characters then lines up the units.
    const int k = snprintf(num, sizeof num, "%.1f", x);
    snprintf(s, sizeof s, "%*s %.6g", std::max(0, 9 - k), "", x);
    const int pad = std::max(0, 18 - static_cast<int>(std::strlen(s)));
    snprintf(out, sizeof out, "%s%*s %s", s, pad, "", unit);
    return out;
}

// Binds the common quantities either to the battery or, with placeholder set, to the shared dummy.
// b is needed in both cases, since its name forms the keys.
void Battery_DeclQuants_dyn(tPTBattery *b, int placeholder)
{
    tPTBatteryIF &f = placeholder ? PTBattery_Dummy : b->IF;
    tDDefault *df = DDefaultCreate("PT.Batt%s.", b->Name);
    DDefDouble4(df, "Current", "A", &f.Current, DDictPlace_None);
    DDefDouble4(df, "AOC", "Ah", &f.AOC, DDictPlace_IO_In);
    DDefDouble4(df, "Energy", "kWh", &f.Energy, DDictPlace_None);
    DDefDouble4(df, "Pwr_max", "W", &f.Pwr_max, DDictPlace_IO_In);
    DDefDouble4(df, "Temp", "K", &f.Temp, DDictPlace_IO_In);
    DDefaultDelete(df);
}

// Creates a battery in the order identify, allocate, construct the kind, set start values, declare
// quantities. Once identification has succeeded, each way out calls pt_IdentDone. The caller owns
// the result and releases it with Battery_Delete.
tPTBattery *Battery_New(tInfo *inf, const char *name)
{
    const bool lv = std::strcmp(name, "LV") == 0;
    const int fileKind = lv ? 1138 : std::strcmp(name, "HV") == 0 ? 1139 : 1157;
    char prefix[64];
    snprintf(prefix, sizeof prefix, "%s%s", Prefix, name);
    tPTIdent id;
    const int rc = pt_Identify(inf, pt_FileId(fileKind), ModelClass_PTBattery, prefix, "null 1", &id);
    if (rc != 0) return nullptr; // "null" gives no battery; the power supply reports it
    auto *b = new (std::nothrow) tPTBattery{};
    if (b == nullptr) {
        LogErrF(EC_Init, "%s: Out of memory.", prefix);
        pt_IdentDone(&id);
        return nullptr;
    }
    snprintf(b->Name, sizeof b->Name, "%s", name);
    pt_CopyOps(&b->Desc, id.Desc);
    auto fail = [&]() -> tPTBattery * {
        Battery_Delete(b);
        pt_IdentDone(&id);
        return nullptr;
    };
    tPTBatteryCfgIF &cfg = b->Cfg;
    tPTBatteryIF &f = b->IF;
    if (auto fnew = Model_OpAs<tBatteryNew>(b->Desc.New)) {
        const tPTPwrSupplyBattCfg &ps = lv ? powerTrain.PowerSupply.CfgIF.BattLV
                                           : powerTrain.PowerSupply.CfgIF.BattHV;
        // The mounting data of the power supply goes in before the kind's constructor runs, since
        // that one passes the same cfg bodies on to PowerTrain_GetMassParam. Names other than "LV"
        // take the HV data.
        std::memcpy(cfg.Bdy0.pos, ps.Bdy0.pos, sizeof cfg.Bdy0.pos);
        std::memcpy(cfg.Bdy1.pos, ps.Bdy1.pos, sizeof cfg.Bdy1.pos);
        cfg.Bdy0Mount = ps.Bdy0Mount;
        cfg.Bdy1Mount = ps.Bdy1Mount;
        std::memcpy(cfg.Bdy0Rot, ps.Bdy0Rot, sizeof cfg.Bdy0Rot);
        std::memcpy(cfg.Bdy1Rot, ps.Bdy1Rot, sizeof cfg.Bdy1Rot);
        b->Handle = fnew(id.Inf, &cfg, id.KindKey, name);
        // A kind that has a constructor must also bring a Delete, as the wrapper has no other way
        // to release the handle.
        if (b->Handle == nullptr || b->Desc.Delete == nullptr) return fail();
        InfoParam_GetModelDescr(id.FileId, id.Desc, b->Handle);
        // With the defaults, 70 / 100 * 10 Ah = 7 Ah. This relies on the constructor having filled
        // cfg.
        f.AOC = cfg.SOC_init / 100 * cfg.Capacity;
        f.Temp = cfg.Temp_init;
        f.TempCool_in = f.TempCool_out = cfg.TempCool_init;
    }
    // Battery_Calc calls the operation without a check, so a battery without one must not leave
    // this function.
    if (b->Desc.Calc == nullptr) return fail();
    // Points into the battery itself, so the link is valid only as long as b stays at its address.
    f.CfgIF = &cfg;
    if (b->Desc.DeclQuants != nullptr) b->Desc.DeclQuants(b->Handle);
    Battery_DeclQuants_dyn(b, 0);
    pt_IdentDone(&id);
    return b;
}

int Battery_Calc(tPTBattery *b, double dt)
{
    auto calc = Model_OpAs<tBatteryCalc>(b->Desc.Calc);
    return calc(b->Handle, &b->IF, dt);
}

void Battery_Delete(tPTBattery *b)
{
    if (b == nullptr) return;
    // The entries move to the dummy while b still exists, as its name is needed; then the kind
    // frees its handle, and the wrapper goes last.
    Battery_DeclQuants_dyn(b, 1);
    auto del = Model_OpAs<tKindDelete>(b->Desc.Delete);
    if (del != nullptr && b->Handle != nullptr) del(b->Handle);
    delete b;
}

// Reads the configuration without creating a battery. Keys and defaults repeat those in chenNew,
// so a change there has to be made here too.
int Battery_GetCfgOutIF(tInfo *inf, tPTBatteryCfgIF *cfg, const char *, const char *name)
{
    const int err0 = pt_ErrCount();
    const std::string P = std::string(Prefix) + name + ".";
    auto dbl = [&](const char *k, double def) { return iGetDblOpt(inf, (P + k).c_str(), def); };
    cfg->SOC_init = dbl("SOC", 70);
    cfg->SOC_min = dbl("SOC_min", 10);
    cfg->SOC_max = dbl("SOC_max", 90);
    cfg->Capacity = dbl("Capacity", 10);
    cfg->Voltage = dbl("Voltage_oc", 12);
    cfg->Temp_init = dbl("Temp_init", 25) + 273.15;
    cfg->TempCool_init = dbl("TempCool_init", 25) + 273.15;
    PowerTrain_GetMassParam(inf, (P + "Bdy.0").c_str(), &cfg->Bdy0, cfg->Bdy0Rot, 1);
    PowerTrain_GetMassParam(inf, (P + "Bdy.1").c_str(), &cfg->Bdy1, cfg->Bdy1Rot, 1);
    // The getters return values rather than a status, so a failure shows only as a change of the
    // error count since entry.
    return pt_ErrCount() != err0 ? -1 : 0;
}

int Battery_Register_Chen(void)
{
    // Operations not set here stay null through the value initialisation. Model_Op drops the
    // function type and Model_OpAs restores it at the call, so the signatures must match the types
    // named there; the compiler does not check that.
    tModelClassDesc d{};
    d.New = Model_Op(chenNew);
    d.Calc = Model_Op(chenCalc);
    d.Delete = Model_Op(chenDelete);
    d.DeclQuants = chenDeclQuants;
    d.ModelCheck = Model_Op(chenModelCheck);
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return pt_RegisterQOR(ModelClass_PTBattery, "Chen", &d);
}

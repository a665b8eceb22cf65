// Power supply (class 19): the electric network of the power train with its three voltage
// levels, the power elements its consumers register, the batteries that feed LV and HV1 and
// the DC/DC converters between the levels; the kinds "LV", "LV_HV1" and "LV_HV1_HV2". Main
// thread at creation; per sub-step it sums, converts and steps the batteries without
// allocation.
#include "vehicle/pt/electric/PT_Electric.h"

#include "core/dict/DataDict.h"
#include "core/num/LM.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>

namespace {

const char *const Prefix = "PowerTrain.PowerSupply";

// Owns both batteries and the converters' efficiency maps. Parts that a kind does not use stay
// zeroed: "LV" has no BattHV, and "LV_HV1" leaves HV1toHV2 empty.
struct tPTPwrSupply {
    tPTBattery *BattLV, *BattHV;
    tPTDCDC HV1toLV, HV1toHV2;
};

// Copies what the power supply needs of a battery's configuration into its battery part.
void copyBattCfg(tPTPwrSupplyBattCfg &d, const tPTBatteryCfgIF &c)
{
    // The mounts go along with the bodies, since PowerSupply_TransferToPTCfgIF_AddBdy takes a
    // mount of 0 to mean that there is no body.
    d.Bdy0 = c.Bdy0;
    d.Bdy0Mount = c.Bdy0Mount;
    d.Bdy1 = c.Bdy1;
    d.Bdy1Mount = c.Bdy1Mount;
    d.SOC_min = c.SOC_min;
    d.SOC_max = c.SOC_max;
    d.Capacity = c.Capacity;
    d.Voltage = c.Voltage;
    d.Temp_init = c.Temp_init;
    d.TempCool_init = c.TempCool_init;
}

// Also cleans up after a failed psNew: the struct starts zeroed, so what was not reached is null.
void psDelete(void *h)
{
    auto *p = static_cast<tPTPwrSupply *>(h);
    if (p == nullptr) return;
    Battery_Delete(p->BattLV);
    Battery_Delete(p->BattHV);
    LMDelete(p->HV1toLV.EtaMap);
    LMDelete(p->HV1toHV2.EtaMap);
    delete p;
}

// New of the three kinds: levels 1 (LV), 2 (LV, HV1) or 3 (LV, HV1, HV2).
void *psNew(tInfo *inf, tPTPwrSupplyCfgIF *cfg, const char *kind, int levels)
{
    // Prefix and kind, for instance "PowerTrain.PowerSupply LV_HV1", the start of the messages
    // from here and from GetParam_DCDC.
    char msg[96];
    snprintf(msg, sizeof msg, "%s %s", Prefix, kind);
    auto *p = new (std::nothrow) tPTPwrSupply{};
    if (p == nullptr) {
        LogErrF(EC_Init, "%s: Out of memory.", msg);
        return nullptr;
    }
    auto fail = [p]() -> void * {
        psDelete(p);
        return nullptr;
    };
    p->BattLV = Battery_New(inf, "LV");
    if (p->BattLV == nullptr) {
        LogErrF(EC_Init, "%s: Failed to initialize LV battery", msg);
        return fail();
    }
    // Copied at creation because PowerSupply_New takes the starting temperatures from cfg right
    // after this function returns.
    copyBattCfg(cfg->BattLV, p->BattLV->Cfg);
    if (levels >= 2) {
        p->BattHV = Battery_New(inf, "HV");
        if (p->BattHV == nullptr) {
            LogErrF(EC_Init, "%s: Failed to initialize HV battery", msg);
            return fail();
        }
        copyBattCfg(cfg->BattHV, p->BattHV->Cfg);
        const std::string k = std::string(Prefix) + ".DCDC_HV1_LV.";
        // The converter has no clean-up of its own here: on failure psDelete frees its map
        // together with the batteries.
        if (GetParam_DCDC(inf, &p->HV1toLV, k.c_str(), msg) < 0) return fail();
    }
    if (levels >= 3) {
        const std::string k = std::string(Prefix) + ".DCDC_HV1_HV2.";
        if (GetParam_DCDC(inf, &p->HV1toHV2, k.c_str(), msg) < 0) return fail();
    }
    return p;
}

// The three New functions differ in name and number of levels; the kind key and the last argument
// are not needed.
void *lvNew(tInfo *inf, tPTPwrSupplyCfgIF *cfg, const char *, const char *)
{
    return psNew(inf, cfg, "LV", 1);
}
void *lvhv1New(tInfo *inf, tPTPwrSupplyCfgIF *cfg, const char *, const char *)
{
    return psNew(inf, cfg, "LV_HV1", 2);
}
void *lvhv1hv2New(tInfo *inf, tPTPwrSupplyCfgIF *cfg, const char *, const char *)
{
    return psNew(inf, cfg, "LV_HV1_HV2", 3);
}

// A converter's request R within its limit.
double dcdcClamp(const tPTDCDC &c, double R)
{
    // The limit holds in both directions, and a negative power flows from the lower side to HV1.
    // With Pwr_max 2000 a request of -2500 becomes -2000.
    return R < -c.Pwr_max ? -c.Pwr_max : std::min(c.Pwr_max, R);
}

// Power P through the converter: the lower side's load falls by P, the HV1 load rises by P/eta
// (P >= 0) or P*eta (P < 0); the efficiency.
double dcdcApply(const tPTDCDC &c, double P, double &pwrLower, double &pwrHV1)
{
    // The loss falls on the HV1 side. At efficiency 0.9, P = 900 relieves the lower side by 900 W
    // and loads HV1 with 1000 W; P = -900 loads the lower side with 900 W and relieves HV1 by 810
    // W.
    double e = c.Eta, eInv = c.Eta_inv;
    if (c.EtaMap != nullptr) {
        // The map is read over the share of the maximum power, whatever the direction. A clamped P
        // keeps this within 0 to 1.
        e = LMEval(c.EtaMap, std::fabs(P * c.Pwr_max_inv));
        // Avoids a division by 0. With efficiency 0 and P >= 0 no load is then added to HV1.
        eInv = e != 0 ? 1 / e : 0;
    }
    // Changes the caller's loads in place, so applying a converter twice in a step would count its
    // power twice.
    pwrLower -= P;
    pwrHV1 += P >= 0 ? P * eInv : P * e;
    return e;
}

// Hands a battery its current and coolant inputs, steps it and takes its state back.
int stepBattery(tPTBattery *b, tPTPwrSupplyBatt &blk, double dt, double *voltage)
{
    tPTBatteryIF &bi = b->IF;
    bi.Current = blk.Current;
    bi.TempCool_in = blk.TempCool_in;
    bi.MassFlowCool = blk.MassFlowCool;
    // The outputs below are copied even when the step failed; the caller decides by the returned
    // code.
    const int rc = Battery_Calc(b, dt);
    *voltage = bi.Voltage;
    blk.AOC = bi.AOC;
    blk.Energy = bi.Energy;
    blk.Pwr_max = bi.Pwr_max;
    blk.Temp = bi.Temp;
    blk.TempCool_out = bi.TempCool_out;
    return rc;
}

double current(double pwr, double volt)
{
    // A level without voltage, such as before its battery's first step, draws no current instead
    // of dividing by 0.
    return volt > 0 ? pwr / volt : 0.0;
}

// A battery's failed step: the message naming its level, -1.
int battFault(const char *level)
{
    LogErrF(EC_Sim, "Calculation of Power Supply %s failed", level);
    return -1;
}

int lvCalc(void *h, tPTPwrSupplyIF *f, double dt)
{
    auto &p = *static_cast<tPTPwrSupply *>(h);
    // Uses the voltage left by the step before; the battery then computes the new one from this
    // current. That avoids solving for both at once, at the price of one step of delay.
    f->BattLV.Current = current(f->Pwr_LV, f->Voltage_LV);
    if (stepBattery(p.BattLV, f->BattLV, dt, &f->Voltage_LV) < 0)
        return battFault("LV");
    return 0;
}

// The HV1->LV converter: a set request is clamped; without one the converter goes on with its
// last power, unclamped.
void hv1ToLV(tPTPwrSupply &p, tPTPwrSupplyIF *f)
{
    const tPTDCDC &c = p.HV1toLV;
    const double R = f->Pwr_HV1toLV_trg;
    // The stored power is both the output and the memory for steps without a request, so it has to
    // keep its value between steps.
    const double P = R != PT_NotSet ? dcdcClamp(c, R) : f->Pwr_HV1toLV;
    f->Pwr_HV1toLV = P;
    f->Eta_HV1toLV = dcdcApply(c, P, f->Pwr_LV, f->Pwr_HV1);
    f->Pwr_HV1toLV_max = c.Pwr_max;
}

int stepBoth(tPTPwrSupply &p, tPTPwrSupplyIF *f, double dt)
{
    // Both currents are taken before either battery steps, so both rest on the voltages of the
    // step before. The converters must have shifted their power by now, as these lines read the
    // final loads.
    f->BattLV.Current = current(f->Pwr_LV, f->Voltage_LV);
    f->BattHV.Current = current(f->Pwr_HV1, f->Voltage_HV1);
    // If the LV battery fails, the HV battery is not stepped.
    if (stepBattery(p.BattLV, f->BattLV, dt, &f->Voltage_LV) < 0)
        return battFault("LV");
    if (stepBattery(p.BattHV, f->BattHV, dt, &f->Voltage_HV1) < 0)
        return battFault("HV");
    return 0;
}

int lvhv1Calc(void *h, tPTPwrSupplyIF *f, double dt)
{
    auto &p = *static_cast<tPTPwrSupply *>(h);
    // Has to run before the batteries, as it moves load from LV to HV1.
    hv1ToLV(p, f);
    return stepBoth(p, f, dt);
}

int lvhv1hv2Calc(void *h, tPTPwrSupplyIF *f, double dt)
{
    auto &p = *static_cast<tPTPwrSupply *>(h);
    hv1ToLV(p, f);
    const tPTDCDC &c = p.HV1toHV2;
    // HV2 has no battery, so its whole load is the converter's request. With 5000 W on HV2 and a
    // limit of 2000 W the converter passes 2000 and Pwr_HV2 is left at 3000; within the limit it
    // ends at 0.
    const double P = dcdcClamp(c, f->Pwr_HV2);
    f->Pwr_HV1toHV2 = P;
    f->Eta_HV1toHV2 = dcdcApply(c, P, f->Pwr_HV2, f->Pwr_HV1);
    f->Pwr_HV1toHV2_max = c.Pwr_max;
    // Taken from the HV1 voltage before this step's battery update, so HV2 lags HV1 by a step. A
    // factor of 2.5 turns 400 V into 1000 V.
    f->Voltage_HV2 = f->Voltage_HV1 * p.HV1toHV2.fac_Voltage;
    return stepBoth(p, f, dt);
}

int psModelCheck(void *h, tInfo *inf)
{
    auto *p = static_cast<tPTPwrSupply *>(h);
    // The batteries' own checks are not run without a design file; the result is then -1.
    if (pt_DesignFile() == nullptr) return -1;
    for (tPTBattery *b : {p->BattLV, p->BattHV}) {
        // The kind "LV" has no HV battery. A battery kind without a check of its own is passed
        // over as well.
        if (b == nullptr) continue;
        auto mc = Model_OpAs<tKindModelCheck>(b->Desc.ModelCheck);
        if (mc != nullptr && mc(b->Handle, inf) < 0) return -1;
    }
    return 0;
}

// Sums the elements of each level (without auxiliary loads): one pass over all of them in the
// order they came, which adds each level's in its own order.
void elementSums(double sum[3])
{
    sum[0] = sum[1] = sum[2] = 0;
    const tPTPwrElmAt *a = powerTrain.PowerSupply.All;
    const int n = powerTrain.PowerSupply.nAll;
    // Level indexes the array unchecked; PowerSupply_AddPwrElm lets in 0 to 2 only.
    for (int i = 0; i < n; i++) sum[a[i].Level] += a[i].Elm->Pwr;
}

// The supply's step after its inputs (the sub-steps call PowerSupply_Calc).
int calcCommon(double dt)
{
    tPTPwrSupplyIF &p = PowerTrain.PowerSupply;
    double sum[3];
    elementSums(sum);
    const double ign = PowerTrain.BatteryCU.Ignition;
    // Set anew in each step, because the converters change these loads while the supply runs.
    // Ignition is a factor: at 0 the elements and the auxiliary loads both drop out.
    p.Pwr_LV = (PowerTrain.Pwr_aux[0] + sum[0]) * ign;
    p.Pwr_HV1 = (PowerTrain.Pwr_aux[1] + sum[1]) * ign;
    p.Pwr_HV2 = (PowerTrain.Pwr_aux[2] + sum[2]) * ign;
    int rc = 0;
    if (auto calc = Model_OpAs<tPwrSupplyCalc>(powerTrain.PowerSupply.Desc.Calc))
        rc = calc(powerTrain.PowerSupply.Handle, &p, dt);
    // Every element gets its level's voltage.
    const tPTPwrElmAt *a = powerTrain.PowerSupply.All;
    const int n = powerTrain.PowerSupply.nAll;
    if (n > 0) {
        // Read after the supply's step, so the consumers see the new voltages when they next
        // compute their power.
        const double volt[3] = {p.Voltage_LV, p.Voltage_HV1, p.Voltage_HV2};
        for (int i = 0; i < n; i++) a[i].Elm->Voltage = volt[a[i].Level];
    }
    if (pt_PowerTerms()) {
        const double lv = p.BattLV.Current * p.Voltage_LV, hv = p.BattHV.Current * p.Voltage_HV1;
        PowerDelta.PT.Battery_LV = -lv;
        PowerDelta.PT.Battery_HV = -hv;
        // What the batteries give beyond the elements' demand, which holds auxiliary loads and
        // converter losses: 1000 W from the batteries and 850 W for the elements leave 150 W.
        PowerDelta.PT.PowerSupply = lv + hv - sum[0] - sum[1] - sum[2];
    }
    return rc;
}

// The three kinds share Delete and ModelCheck, because both cope with absent parts; New and Calc
// tell the kinds apart.
void registerKind(const char *name, tPwrSupplyNew *fnew, tPwrSupplyCalc *fcalc, int *rv)
{
    tModelClassDesc d{};
    d.New = Model_Op(fnew);
    d.Calc = Model_Op(fcalc);
    d.Delete = Model_Op(psDelete);
    d.ModelCheck = Model_Op(psModelCheck);
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    *rv = pt_RegisterQOR(ModelClass_PTPowerSupply, name, &d);
}

} // namespace

tPTBatteryCfg pt_BattLimits(const tPTPwrSupplyBattCfg &b)
{
    // Filled by position, so the order here has to follow the member order of tPTBatteryCfg.
    return tPTBatteryCfg{b.SOC_min, b.SOC_max, b.Capacity, b.Voltage, b.Temp_init, b.TempCool_init};
}

// ---- converters ----

int GetParam_DCDC(tInfo *inf, tPTDCDC *c, const char *keyPrefix, const char *msg)
{
    *c = tPTDCDC{};
    const std::string K = keyPrefix;
    c->Pwr_max = pt_GetAbs(inf, (K + "Pwr_max").c_str(), 2) * 1000;
    // Kept as an inverse for the look-up in each step. A maximum of 0 gives 0, which reads the map
    // at its first point instead of dividing by 0.
    c->Pwr_max_inv = c->Pwr_max != 0 ? 1 / c->Pwr_max : 0;
    static const tInfoChoice kinds[] = {{"Value", 0, nullptr}, {"Map", 1, nullptr}};
    int map = 0;
    if (iGetChoice(inf, (K + "EtaKind").c_str(), kinds, 0, &map) < 0) return -1;
    if (!map) {
        // A constant efficiency is taken as read, without a range check; 0 gets the inverse 0.
        c->Eta = iGetDblOpt(inf, (K + "Eta").c_str(), 1);
        c->Eta_inv = c->Eta != 0 ? 1 / c->Eta : 0;
    } else {
        const std::string key = K + "EtaMap";
        int rows = 0;
        // Two columns, stored one after the other: normed power in t[0] to t[rows - 1], efficiency
        // from t[rows] on.
        float *t = iGetTableFltOpt2(inf, key.c_str(), nullptr, 2, &rows);
        const char *err = nullptr;
        // The order matters: the table's existence and size are tested before a value is read. The
        // axis must run from 0 to 1 because the look-up uses |P| / Pwr_max.
        if (t == nullptr || rows < 2)
            err = "%s: can't initialize map '%s'";
        else if (t[0] != 0)
            err = "%s: first value of normed power in '%s' must be zero";
        else if (t[rows - 1] != 1)
            err = "%s: last value of normed power in '%s' must be one";
        else
            for (int i = 0; i < rows; i++)
                if (t[rows + i] < 0) err = "%s: efficiency value in '%s' must be positive";
        if (err == nullptr) {
            c->EtaMap = LMInit(t, t + rows, rows, LM_FORM_BREAKPOINTS);
            if (c->EtaMap == nullptr) err = "%s: can't initialize map '%s'";
        }
        // Freed on good and bad paths alike; the message below needs the key, not the table.
        std::free(t);
        if (err != nullptr) {
            iFileError(inf, err, msg, key.c_str());
            return -1;
        }
    }
    c->fac_Voltage = pt_GetAbs(inf, (K + "fac_Voltage").c_str(), 2.5);
    return 0;
}

// Clamps a request, applies it to the two loads and returns the power that really flows, which may
// be less than R.
double DCDC_Step(const tPTDCDC *c, double R, double *eta, double *pwrLower, double *pwrHV1)
{
    const double P = dcdcClamp(*c, R);
    *eta = dcdcApply(*c, P, *pwrLower, *pwrHV1);
    return P;
}

// Applies P as given, without the limit: for a caller that has already settled the power.
void DCDC_Apply(const tPTDCDC *c, double P, double *eta, double *pwrLower, double *pwrHV1)
{
    *eta = dcdcApply(*c, P, *pwrLower, *pwrHV1);
}

// ---- wrapper ----

tPTPwrElm *PowerSupply_AddPwrElm(int level)
{
    // This check protects the arrays of three that are indexed by level in elementSums and
    // calcCommon.
    if (level < 0 || level > 2) return nullptr;
    auto &ps = powerTrain.PowerSupply;
    // Room in both lists is made before the element is created, so that the two stores at the end
    // can't fail halfway. The list over all levels grows 16, 32, 64.
    if (ps.nAll >= ps.AllCapacity) {
        const int cap = ps.AllCapacity > 0 ? 2 * ps.AllCapacity : 16;
        auto *grown = static_cast<tPTPwrElmAt *>(std::realloc(ps.All, cap * sizeof(tPTPwrElmAt)));
        // The old block is still valid and still in ps.All, so the elements registered before
        // remain usable.
        if (grown == nullptr) {
            LogErrF(EC_Init, "%s: Out of memory.", Prefix);
            return nullptr;
        }
        ps.All = grown;
        ps.AllCapacity = cap;
    }
    tPTPwrElmList &l = ps.Level[level];
    // A level's first element creates its list with 13 places; after that it doubles to 26 and 52.
    if (l.Capacity == 0) {
        l.Elm = static_cast<tPTPwrElm **>(std::calloc(13, sizeof(tPTPwrElm *)));
        if (l.Elm == nullptr) {
            LogErrF(EC_Init, "%s: Out of memory.", Prefix);
            l = tPTPwrElmList{};
            return nullptr;
        }
        l.Capacity = 13;
        l.Count = 0;
    } else if (l.Count >= l.Capacity) {
        const int cap = 2 * l.Capacity;
        auto *grown = static_cast<tPTPwrElm **>(std::realloc(l.Elm, cap * sizeof(tPTPwrElm *)));
        if (grown == nullptr) return nullptr;
        l.Elm = grown;
        l.Capacity = cap;
    }
    // Elements are allocated one by one and the lists hold pointers, so an element handed out
    // keeps its address when the lists grow.
    auto *e = new (std::nothrow) tPTPwrElm{};
    if (e == nullptr) return nullptr;
    l.Elm[l.Count++] = e;
    // A second reference for the quick pass in each step. The level's list owns the element and is
    // the one that deletes it.
    ps.All[ps.nAll++] = tPTPwrElmAt{e, level};
    return e;
}

// Finds the kind in the data, creates its model, sets starting temperatures and auxiliary loads
// and declares the quantities. On failure PowerSupply_Delete undoes it all and the result is -1.
int PowerSupply_New(tInfo *inf, int)
{
    tPTPwrSupplyIF &f = PowerTrain.PowerSupply;
    tPTPwrSupplyCfgIF &cfg = powerTrain.PowerSupply.CfgIF;
    f.CfgIF = &cfg;
    tPTIdent id;
    const int rc = pt_Identify(inf, pt_FileId(1141), ModelClass_PTPowerSupply, Prefix, "null 1", &id);
    if (rc == 1) {
        // This ends without a model but counts as success. The delete also drops power elements
        // that are already registered.
        PowerSupply_Delete(-1);
        return 0;
    }
    auto fail = [&]() {
        PowerSupply_Delete(-1);
        pt_IdentDone(&id);
        return -1;
    };
    if (rc < 0) return fail();
    tModelClassDesc &d = powerTrain.PowerSupply.Desc;
    pt_CopyOps(&d, id.Desc);
    if (auto fnew = Model_OpAs<tPwrSupplyNew>(d.New)) {
        void *h = fnew(id.Inf, &cfg, id.KindKey, nullptr);
        // Stored before the test, so that the clean-up in fail can reach a handle that was
        // created.
        powerTrain.PowerSupply.Handle = h;
        if (h == nullptr || d.Delete == nullptr) return fail();
        InfoParam_GetModelDescr(id.FileId, id.Desc, h);
        // Gives defined temperatures before the first step; inlet and outlet coolant start equal.
        // psNew has filled cfg by now, and a battery the kind lacks keeps what cfg held.
        for (auto [blk, bc] : {std::pair{&f.BattLV, &cfg.BattLV}, std::pair{&f.BattHV, &cfg.BattHV}}) {
            blk->Temp = bc->Temp_init;
            blk->TempCool_in = blk->TempCool_out = bc->TempCool_init;
        }
    }
    // A supply without Calc could not be stepped, so the creation fails here rather than running
    // without voltages.
    if (d.Calc == nullptr) return fail();
    PowerTrain.Pwr_aux[0] = iGetDblOpt(id.Inf, "PowerTrain.PowerSupply.Pwr_LV_aux", 0);
    PowerTrain.Pwr_aux[1] = iGetDblOpt(id.Inf, "PowerTrain.PowerSupply.Pwr_HV1_aux", 0);
    PowerTrain.Pwr_aux[2] = iGetDblOpt(id.Inf, "PowerTrain.PowerSupply.Pwr_HV2_aux", 0);
    if (d.DeclQuants != nullptr) d.DeclQuants(powerTrain.PowerSupply.Handle);
    PowerSupply_DeclQuants();
    pt_IdentDone(&id);
    return 0;
}

int PowerSupply_Calc(double dt, int)
{
    // Passes on the battery control unit's request, which hv1ToLV reads within the same step.
    PowerTrain.PowerSupply.Pwr_HV1toLV_trg = PowerTrain.BatteryCU.Pwr_HV1toLV_trg;
    return calcCommon(dt);
}

// Leaves Pwr_HV1toLV_trg as it stands in the interface instead of copying it from the battery
// control unit.
int PowerSupply_Calc_ModularPT(double dt, int)
{
    return calcCommon(dt);
}

int PowerSupply_Delete(int)
{
    auto del = Model_OpAs<tKindDelete>(powerTrain.PowerSupply.Desc.Delete);
    // The model goes first, since its Delete is found in Desc, which is cleared below.
    if (del != nullptr && powerTrain.PowerSupply.Handle != nullptr) del(powerTrain.PowerSupply.Handle);
    powerTrain.PowerSupply.Handle = nullptr;
    powerTrain.PowerSupply.Desc = tModelClassDesc{};
    for (tPTPwrElmList &l : powerTrain.PowerSupply.Level) {
        // Elements are deleted through their level lists; the list over all levels holds the same
        // pointers, so its array alone is freed. Pointers that consumers got from
        // PowerSupply_AddPwrElm are invalid from here on.
        for (int i = 0; i < l.Count; i++) delete l.Elm[i];
        std::free(l.Elm);
        l = tPTPwrElmList{};
    }
    std::free(powerTrain.PowerSupply.All);
    // Pointers and counts are reset, so a second call finds nothing to free and new elements can
    // be registered.
    powerTrain.PowerSupply.All = nullptr;
    powerTrain.PowerSupply.nAll = powerTrain.PowerSupply.AllCapacity = 0;
    return 0;
}

void PowerSupply_DeclQuants(void)
{
    // The quantities lie in global structs, so the entries stay valid after PowerSupply_Delete and
    // need no placeholder as the PMSM motor's do.
    tPTPwrSupplyIF &p = PowerTrain.PowerSupply;
    tDDefault *df = DDefaultCreate("PT.PwrSupply.");
    DDefDouble4(df, "LV.Pwr", "W", &p.Pwr_LV, DDictPlace_None);
    DDefDouble4(df, "HV1.Pwr", "W", &p.Pwr_HV1, DDictPlace_None);
    DDefDouble4(df, "HV2.Pwr", "W", &p.Pwr_HV2, DDictPlace_None);
    DDefDouble4(df, "LV.Pwr_aux", "W", &PowerTrain.Pwr_aux[0], DDictPlace_VC);
    DDefDouble4(df, "HV1.Pwr_aux", "W", &PowerTrain.Pwr_aux[1], DDictPlace_VC);
    DDefDouble4(df, "HV2.Pwr_aux", "W", &PowerTrain.Pwr_aux[2], DDictPlace_VC);
    DDefDouble4(df, "LV.Voltage", "V", &p.Voltage_LV, DDictPlace_None);
    DDefDouble4(df, "HV1.Voltage", "V", &p.Voltage_HV1, DDictPlace_None);
    DDefDouble4(df, "HV2.Voltage", "V", &p.Voltage_HV2, DDictPlace_None);
    DDefDouble4(df, "Pwr_HV1toLV", "W", &p.Pwr_HV1toLV, DDictPlace_None);
    DDefDouble4(df, "Pwr_HV1toHV2", "W", &p.Pwr_HV1toHV2, DDictPlace_None);
    DDefDouble4(df, "Pwr_HV1toLV_max", "W", &p.Pwr_HV1toLV_max, DDictPlace_None);
    DDefDouble4(df, "Pwr_HV1toHV2_max", "W", &p.Pwr_HV1toHV2_max, DDictPlace_None);
    DDefDouble4(df, "Eta_HV1toLV", "", &p.Eta_HV1toLV, DDictPlace_None);
    DDefDouble4(df, "Eta_HV1toHV2", "", &p.Eta_HV1toHV2, DDictPlace_None);
    DDefaultDelete(df);
}

int PowerSupply_TransferToPTCfgIF_AddBdy(tPowerTrainCfgIF *ptCfg, const tPTPwrSupplyCfgIF *cfg)
{
    int rc = 0;
    for (const tPTPwrSupplyBattCfg *b : {&cfg->BattLV, &cfg->BattHV}) {
        // A battery that is not there has no body and adds nothing.
        if (b->Bdy0Mount != 0) rc = PowerTrain_AddBdy(ptCfg, &b->Bdy0, b->Bdy0Mount);
        if (b->Bdy1Mount != 0) rc = PowerTrain_AddBdy(ptCfg, &b->Bdy1, b->Bdy1Mount);
    }
    return rc;
}

int PowerSupply_GetCfgOutIF(tInfo *inf, tPTPwrSupplyCfgIF *cfg, const char *)
{
    // The readers report errors by counting, so comparing the count before and after shows whether
    // a value in between failed.
    const int err0 = pt_ErrCount();
    auto batt = [inf](tPTPwrSupplyBattCfg &b, const char *n) {
        auto key = [n](const char *k) { return std::string("PowerTrain.PowerSupply.") + n + "." + k; };
        // A battery that is switched off leaves its part of cfg untouched; without the key it
        // counts as active.
        if (!iGetBoolOpt(inf, key("Active").c_str(), 1)) return;
        b.SOC_min = iGetDblOpt(inf, key("SOC_min").c_str(), 10);
        b.SOC_max = iGetDblOpt(inf, key("SOC_max").c_str(), 90);
        b.Capacity = iGetDblOpt(inf, key("Capacity").c_str(), 10);
        b.Voltage = iGetDblOpt(inf, key("Voltage_oc").c_str(), 12);
        // The data set gives degrees Celsius, the model works in kelvin: the default 25 becomes
        // 298.15.
        b.Temp_init = iGetDblOpt(inf, key("Temp_init").c_str(), 25) + 273.15;
        b.TempCool_init = iGetDblOpt(inf, key("TempCool_init").c_str(), 25) + 273.15;
    };
    batt(cfg->BattLV, "BattLV");
    batt(cfg->BattHV, "BattHV");
    return pt_ErrCount() != err0 ? -1 : 0;
}

// Returns what the registration reported, as the two functions below do, so the caller can tell
// whether the kind is available.
int PowerSupply_Register_LV(void)
{
    int rv;
    registerKind("LV", lvNew, lvCalc, &rv);
    return rv;
}
int PowerSupply_Register_LV_HV1(void)
{
    int rv;
    registerKind("LV_HV1", lvhv1New, lvhv1Calc, &rv);
    return rv;
}
int PowerSupply_Register_LV_HV1_HV2(void)
{
    int rv;
    registerKind("LV_HV1_HV2", lvhv1hv2New, lvhv1hv2Calc, &rv);
    return rv;
}

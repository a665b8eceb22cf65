// Battery kind "BattECM" (class 18): one cell (or the whole pack) as an equivalent circuit of
// an open-circuit voltage, an optional series resistance and up to five RC elements, each a
// characteristic value constant or over state of charge and temperature; the cell scaled to
// the pack by cells in series and strings in parallel, and an optional lumped heat balance.
// Main thread at creation; the Calc allocates nothing.
#include "vehicle/pt/electric/PT_Electric.h"

#include "core/dict/DataDict.h"
#include "core/num/LM.h"
#include "core/num/MData.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// Steps a battery as one cell and reports it as a pack. ecmNew reads the characteristic values
// through getParam, links the RC elements, derives the mean-voltage map and the cell counts, and
// on failure calls ecmDelete, which can release a half-built record. ecmCalc divides the pack's
// current and charge by the parallel strings, looks up the values at the SOC left by the step
// before, updates voltages, heat and charge, and multiplies back to the pack. Inside, temperatures
// are in K, SOC in percent and charge in Ah. Step faults end a step only in the state Simulate.
enum { PK_Const = 0, PK_SOC = 1, PK_T = 2, PK_SOC_T = 3 };

// A characteristic value with its source. Kind decides which one of Const, Map and Map2D is
// filled; the record owns its map, and paramDelete releases it.
struct tPTBattECMParam {
    char Name[64];
    int nWarn;
    int Kind;
    double T_min, T_max; // [K]
    int nPoints;
    double Const;        // kind Const
    tLinMap *Map;        // kinds SOC and T
    tLinMap2D *Map2D;    // kind SOC_T
    int HasData;         // 0 when reading failed
    int Fixed;           // 1: a positive constant, taken as it is (no look-up, no check)
    double Value;        // of the current step
};

struct tPTBattECMRC {
    int Index;
    tPTBattECMParam *R, *C;
    double RC;      // R C when both are fixed (formed at creation), else 0 [s]
    double Voltage; // [V]
    tPTBattECMRC *Next;
};

// Exists only when the thermal mode is not Const; ecmCalc takes a null pointer as no heat balance.
// Temperatures are in K, R_th in K/W, C_th in J/K, and Pwr_ohmic is the heat of the whole pack in
// W.
struct tPTBattECMThermal {
    double TempCool, Pwr_ohmic, R_th, C_th;
    int HasLimit;
    double Tlimit[2]; // lower, upper [K]
};

enum { TM_Const = 0, TM_NoJoule = 1, TM_Joule = 2 };
enum { PS_Pack = 0, PS_ByCellNumber = 1, PS_ByPackEnergy = 2 };
// With PM_DVA ecmCalc presets 200 kW before the simulation and afterwards leaves the interface
// value to whoever writes it.
enum { PM_Const = 0, PM_ByCurrent = 1, PM_DVA = 2 };

// Fields with Batt in their name are values of one cell, those with Pack values of the pack; i_max
// and Pwr_max limit the pack. With both counts at 1 the two levels are the same.
struct tPTBattECM {
    char Name[24];
    double Temp, SOC;
    tPTBattECMParam *Voltage_oc;
    // Mean open-circuit voltage over [0, SOC]: own maps for kinds SOC and SOC_T, else the
    // open-circuit parameter itself.
    tLinMap *VoltMean;
    tLinMap2D *VoltMean2D;
    // Neither a mean-voltage map nor a thermal model: the mean is the step's open-circuit
    // voltage at its SOC and the temperature it started with.
    bool MeanIsOcv;
    double Capacity, BattPwr;
    tPTBattECMParam *R0;
    double PackChargeConsump, PackEnergyConsump;
    tPTBattECMRC *RCList;
    int ThermalMode;
    tPTBattECMThermal *Thermal;
    int PackSizeMode, nSerial, nParallel;
    // nSerial, nParallel and the cell count nSerial nParallel (exact) as factors of the step.
    double Serial, Parallel, Cells;
    double PackEnergy, PackVoltage, BattAOC, BattEnergy, BattVolt, BattCurrent;
    double VoltNominal; // mean voltage at SOC 100
    int PwrMaxKind;
    double i_max, Pwr_max;
    // Set once the quantities point into this record, so that ecmDelete knows whether they have to
    // be moved away.
    int Declared;
};

// Placeholder storage of the optional quantities of a battery that is gone.
struct {
    // Needs a slot for each declared quantity: 9 basic ones, Pwr_ohmic, R0 and 3 for each of at
    // most 5 RC elements make 26, within the 31 here. A further quantity in declQuants has to fit
    // as well.
    double v[16 + 15];
} BattECM_Dummy;

// Gates the voltage, temperature and empty faults of ecmCalc, so that steps before the simulation
// can pass with unsettled values.
bool simulating()
{
    return SimCore.State == SCState_Simulate;
}

// Takes null, which an RC element holds when its reading stopped half-way.
void paramDelete(tPTBattECMParam *p)
{
    if (p == nullptr) return;
    LMDelete(p->Map);
    LM2DDelete(p->Map2D);
    delete p;
}

// Returns null only when memory runs out. Bad input gives a record with HasData 0 after a message,
// so callers have to test both, and they own the record either way.
tPTBattECMParam *getParam(tInfo *inf, const std::string &K)
{
    auto *p = new (std::nothrow) tPTBattECMParam{};
    if (p == nullptr) {
        LogErrF(EC_Init, "Memory allocation failed");
        return nullptr;
    }
    snprintf(p->Name, sizeof p->Name, "%s", K.c_str());
    p->T_min = -DBL_MAX;
    p->T_max = DBL_MAX;
    const char *n = p->Name;
    const std::string mode = iGetStrOpt(inf, (K + ".Mode").c_str(), "Const");
    const std::string dataKey = K + ".Data";
    if (mode == "Const") {
        p->Kind = PK_Const;
        const int err0 = pt_ErrCount();
        p->Const = iGetDbl(inf, K.c_str());
        if (pt_ErrCount() != err0) return p;
        // Written as a negated comparison so that a NaN is refused too.
        if (!(p->Const > 0)) {
            iFileError(inf, "Characteristic value '%s' must be greater zero", n);
            return p;
        }
        p->HasData = 1;
    } else if (mode == "SOC" || mode == "T") {
        p->Kind = mode == "SOC" ? PK_SOC : PK_T;
        int rows = 0;
        // The table comes column by column: t[0] to t[rows-1] are the arguments, t[rows] onwards
        // the values. It is released with free on each path out.
        float *t = iGetTableFltOpt2(inf, dataKey.c_str(), nullptr, 2, &rows);
        if (t == nullptr || rows < 1) {
            std::free(t);
            iValueError(inf, dataKey.c_str(), "'%s': table with 2 columns of 1D lookup is not readable", n);
            return p;
        }
        bool ok = true;
        if (p->Kind == PK_T) {
            // Tables are written in °C while the step works in K, so 20 becomes 293.15. This has
            // to come before the range is taken from the first and last row, which are the limits
            // because the order check below demands ascending arguments.
            for (int i = 0; i < rows; i++) t[i] = static_cast<float>(t[i] + 273.15);
            p->T_min = t[0];
            p->T_max = t[rows - 1];
        } else if (t[0] != 0 || t[rows - 1] != 100) {
            // SOC tables have to span 0 to 100, so that no look-up in that range falls outside the
            // breakpoints.
            iValueError(inf, dataKey.c_str(),
                        "'%s': First and last SOC value of 1D lookup must be 0 and 100, respectively", n);
            LogErrF(EC_Init, "rows: %i first: %g last %g\n", rows, t[0], t[rows - 1]);
            ok = false;
        }
        // Runs for temperature tables as well. Equal neighbours are refused too, since a segment
        // of zero width has no slope.
        for (int i = 1; ok && i < rows; i++)
            if (!(t[i] > t[i - 1])) {
                iValueError(inf, dataKey.c_str(),
                            "'%s': SOC values in first column of 1D lookup table are not strictly ascending", n);
                ok = false;
            }
        for (int i = 0; ok && i < rows; i++)
            if (!(t[rows + i] > 0)) {
                iValueError(inf, dataKey.c_str(),
                            "'%s': Value '%g' row %i column %i of 1D lookup. Only values greater zero allowed.", n,
                            t[rows + i], i + 1, 2);
                ok = false;
            }
        if (ok) {
            p->Map = LMInit(t, t + rows, rows, LM_FORM_BREAKPOINTS);
            if (p->Map == nullptr)
                iValueError(inf, dataKey.c_str(), "'%s': table data not convertible into 1D lookup table", n);
            else
                p->HasData = 1;
            p->nPoints = rows;
        }
        std::free(t);
    } else if (mode == "SOC_T") {
        p->Kind = PK_SOC_T;
        const char **txt = iGetTxtOpt(inf, dataKey.c_str());
        const tPTText own(txt);
        int nLines = 0;
        while (txt != nullptr && txt[nLines] != nullptr) nLines++;
        if (nLines == 0) {
            iValueError(inf, dataKey.c_str(), "'%s': No valid input data for 2D lookup.", n);
            return p;
        }
        if (nLines == 1) {
            iValueError(inf, dataKey.c_str(), "'%s': At least 2 grid points allowed for 2D lookup.", n);
            return p;
        }
        for (int i = 0; i < nLines; i++) {
            double v[4];
            const int k = iTextNumbers(txt[i], v, 4);
            if (k < 0) {
                iValueError(inf, dataKey.c_str(), "'%s': row %i '%s' of 2D lookup holds a word that is no number", n,
                            i + 1, txt[i]);
                return p;
            }
            char num[32];
            snprintf(num, sizeof num, "%g", k > 0 ? v[0] : 0.0);
            if (k > 3) {
                iValueError(inf, dataKey.c_str(),
                            "'%s': Table dimension mismatch. more then three columns detected for 2D lookup.", n);
                return p;
            }
            if (k < 3) continue;
            // The first line has to carry SOC 0 and the last SOC 100, so the map covers the range
            // that ecmCalc can reach.
            if (i == 0 && v[0] != 0) {
                iValueError(inf, dataKey.c_str(),
                            "'%s': First SOC value '%s' in row %i column %i of 2D lookup must be zero.", n, num, 1, 1);
                return p;
            }
            if (i == nLines - 1 && v[0] != 100) {
                iValueError(inf, dataKey.c_str(), "'%s': Last SOC value '%s' row %i column %i of 2D lookup must be 100.",
                            n, num, i + 1, 1);
                return p;
            }
            if (!(v[2] > 0)) {
                snprintf(num, sizeof num, "%g", v[2]);
                iValueError(inf, dataKey.c_str(),
                            "'%s': Value '%s' in row %i column %i of 2D lookup. Only values greater 0 allowed.", n,
                            num, i + 1, 3);
                return p;
            }
            const double T = v[1] + 273.15;
            // The first point sets both limits, since a minimum against the initial -DBL_MAX would
            // never move. Points at 25 and 0 °C end with 273.15 and 298.15 K.
            p->T_min = p->nPoints == 0 ? T : std::min(p->T_min, T);
            p->T_max = p->nPoints == 0 ? T : std::max(p->T_max, T);
            p->nPoints++;
        }
        tMData *t = GetAquiMap2D_f(txt, n, "SOC", "T", nullptr, 1, 1, 1, 0.01);
        if (t == nullptr) {
            iValueError(inf, dataKey.c_str(), "%s: info data not convertible to 2D map data.", n);
            return p;
        }
        // The temperature axis goes to K before the map is built, because evalParam passes T in K.
        for (int j = 0; j < MDataX2GetDim_f(t); j++) MDataX2SetVal_f(t, j, MDataX2GetVal_f(t, j) + 273.15);
        p->Map2D = LM2DInitMD(t, 1, 1);
        MDataDelete_f(t);
        if (p->Map2D == nullptr)
            iValueError(inf, dataKey.c_str(), "%s: map data conversion into 2D lookup table failed.", n);
        else
            p->HasData = 1;
    } else {
        iValueError(inf, (K + ".Mode").c_str(),
                    "BattECM parameter kind '%s' not listed. Valid entries: 'Const', 'SOC', 'T', or 'SOC_T'.",
                    mode.c_str());
    }
    if (p->HasData && p->Kind == PK_Const) p->Value = p->Const; // shown from the start
    // Only a readable positive constant is fixed; evalParam then answers without look-up and
    // getRClist can form R C in advance.
    p->Fixed = p->HasData && p->Kind == PK_Const && p->Const > 0;
    return p;
}

// The message (once) of a parameter whose value is not above zero.
void warnNotPositive(tPTBattECMParam *p, double v)
{
    p->nWarn = 1;
    LogErrF(EC_Sim, "Battery parameter '%s': Value becomes %f. Only values greater zero allowed", p->Name, v);
}

// A parameter's value v as looked up, with the message (once) of a value not above zero.
double checkedValue(tPTBattECMParam *p, double v)
{
    if (v <= 0 && p->nWarn == 0)
        warnNotPositive(p, v);
    return v;
}

// A parameter at soc and T, with the messages of a parameter without data or with a value not
// above zero.
double evalParam(tPTBattECMParam *p, double soc, double T)
{
    if (p->Fixed) return p->Const;
    if (!p->HasData) {
        if (simulating()) LogErrF(EC_Sim, "'%s': parameter not accessible during runtime.", p->Name);
        // Valid values are above zero, so -1 cannot be mistaken for one.
        return -1;
    }
    double v;
    switch (p->Kind) {
    case PK_Const: v = p->Const; break;
    case PK_SOC: v = LMEval(p->Map, soc); break;
    // Outside its table a temperature is held at the nearest end: with a table from 0 to 40 °C, 50
    // °C reads the 40 °C value. SOC is not clamped here; ecmCalc keeps it within 0 to 100 by
    // limiting the charge.
    case PK_T: v = LMEval(p->Map, std::clamp(T, p->T_min, p->T_max)); break;
    default: v = LM2DEval(p->Map2D, soc, T); break;
    }
    return checkedValue(p, v);
}

// A parameter's value of the step at its SOC and T, kept in its Value.
double stepValue(tPTBattECMParam *p, double soc, double T)
{
    // Value is the address that declQuants publishes for R0, R and C, so writing it here is what
    // updates the visible quantities.
    p->Value = evalParam(p, soc, T);
    return p->Value;
}

// Frees the elements with their parameters. The link is saved first because it is gone with the
// element.
void delRClist(tPTBattECMRC *e)
{
    while (e != nullptr) {
        tPTBattECMRC *next = e->Next;
        paramDelete(e->R);
        paramDelete(e->C);
        delete e;
        e = next;
    }
}

// Reads RC pairs i, i+1, ... under P into *first; 0 or -1 (logged).
int getRClist(tInfo *inf, tPTBattECMRC **first, const std::string &P, int i)
{
    // Points at the link to fill next, first the list head and then the Next of the last element,
    // so elements keep their index order.
    tPTBattECMRC **tail = first;
    for (;; i++) {
        const std::string R = P + "RC" + std::to_string(i) + ".R", C = P + "RC" + std::to_string(i) + ".C";
        const bool rData = iEntryExists(inf, (R + ".Data").c_str()), cData = iEntryExists(inf, (C + ".Data").c_str());
        const bool rGiven = iEntryExists(inf, R.c_str()) || rData;
        const bool cGiven = iEntryExists(inf, C.c_str()) || cData;
        if (rGiven && cGiven) {
            // Refuses a sixth complete pair; BattECM_Dummy is sized for five.
            if (i == 6) {
                iValueError(inf, R.c_str(), "Only up to 5 RC elements allowed.");
                return -1;
            }
            auto *e = new (std::nothrow) tPTBattECMRC{};
            if (e == nullptr) return -1;
            // Linked into the list before its parameters are read, so a failure below leaves the
            // element where ecmDelete finds it.
            e->Index = i;
            *tail = e;
            tail = &e->Next;
            e->R = getParam(inf, R);
            if (e->R == nullptr || !e->R->HasData) {
                iFileError(inf, "Failed to access '%s'.", R.c_str());
                return -1;
            }
            e->C = getParam(inf, C);
            if (e->C == nullptr || !e->C->HasData) {
                iFileError(inf, "Failed to access '%s'.", C.c_str());
                return -1;
            }
            // With both constant the time constant is formed once, for example 0.01 Ohm and 2000 F
            // give 20 s. Otherwise RC stays 0 and ecmCalc forms the product in each step.
            if (e->R->Fixed && e->C->Fixed) e->RC = e->R->Value * e->C->Value;
            continue;
        }
        // A pair with one member only is an error in either form (plain value or data table),
        // not the silent end of the list.
        if (rGiven || cGiven) {
            iFileError(inf, "Only one RC member '%s' defined of RC pair RC%i.",
                       (rGiven ? R : C).c_str(), i);
            return -1;
        }
        // The first index with neither member ends the list, so the numbering has to run from 1
        // without a gap.
        return 0;
    }
}

// VoltMean of an open-circuit curve over SOC points s with values V: the trapezoid mean over
// [0, s_i], V(0) at 0.
void meanCurve(const float *s, const float *V, int n, float *m)
{
    // Mean voltage times charge gives the energy down to empty, which is how ecmCalc uses the
    // curve. For SOC 0, 50, 100 with 3.0, 3.6, 4.0 V the area grows by 165 and 190, so the means
    // are 3.0, 3.3 and 3.55 V.
    double area = 0;
    m[0] = V[0];
    for (int i = 1; i < n; i++) {
        area += 0.5f * (V[i - 1] + V[i]) * (s[i] - s[i - 1]);
        m[i] = s[i] != 0 ? static_cast<float>(area / s[i]) : V[i];
    }
}

// Builds the map that voltMean reads, on the breakpoints of the open-circuit table itself. For
// kinds Const and T nothing is built and 0 is returned: the voltage does not depend on SOC, so its
// mean is the value itself.
int buildVoltMean(tPTBattECM *b)
{
    const tPTBattECMParam &p = *b->Voltage_oc;
    if (p.Kind == PK_SOC) {
        const int n = LMXGetDim(p.Map);
        std::vector<float> s(n), V(n), m(n);
        for (int i = 0; i < n; i++) {
            s[i] = static_cast<float>(LMXGetVal(p.Map, i));
            V[i] = static_cast<float>(LMEval(p.Map, s[i]));
        }
        meanCurve(s.data(), V.data(), n, m.data());
        b->VoltMean = LMInit(s.data(), m.data(), n, LM_FORM_BREAKPOINTS);
        return b->VoltMean != nullptr ? 0 : -1;
    }
    if (p.Kind == PK_SOC_T) {
        const int n1 = LM2DX1GetDim(p.Map2D), n2 = LM2DX2GetDim(p.Map2D);
        // z holds the grid with SOC running fastest: point i, j lies at i + n1 j.
        std::vector<float> s(n1), T(n2), V(n1), m(n1), z(static_cast<size_t>(n1) * n2);
        for (int i = 0; i < n1; i++) s[i] = static_cast<float>(LM2DX1GetVal(p.Map2D, i));
        for (int j = 0; j < n2; j++) {
            T[j] = static_cast<float>(LM2DX2GetVal(p.Map2D, j));
            for (int i = 0; i < n1; i++) V[i] = static_cast<float>(LM2DEval(p.Map2D, s[i], T[j]));
            meanCurve(s.data(), V.data(), n1, m.data());
            for (int i = 0; i < n1; i++) z[i + static_cast<size_t>(n1) * j] = m[i];
        }
        b->VoltMean2D = LM2DInit(s.data(), n1, T.data(), n2, z.data(), LM_FORM_BREAKPOINTS, LM_FORM_BREAKPOINTS);
        return b->VoltMean2D != nullptr ? 0 : -1;
    }
    return 0;
}

// At most one of the two maps exists. Without either the open-circuit value stands in for the
// mean.
double voltMean(tPTBattECM *b, double soc, double T)
{
    if (b->VoltMean != nullptr) return LMEval(b->VoltMean, soc);
    if (b->VoltMean2D != nullptr) return LM2DEval(b->VoltMean2D, soc, T);
    return evalParam(b->Voltage_oc, soc, T);
}

// The optional quantities; onto the placeholder with dummy set.
void declQuants(tPTBattECM *b, bool dummy)
{
    if (!SimCore_AddQuantsSelected("Battery-BattECM")) return;
    double *d = BattECM_Dummy.v;
    int k = 0;
    // Yields the real address or the next placeholder slot. The names are the same in both cases,
    // so a call with dummy set declares them on static storage.
    auto at = [&](double *x) { return dummy ? &d[k++] : x; };
    tDDefault *df = DDefaultCreate("PT.Batt%s.", b->Name);
    DDefDouble4(df, "Volt_oc", "V", at(&b->Voltage_oc->Value), DDictPlace_None);
    DDefDouble4(df, "SOC", "%", at(&b->SOC), DDictPlace_None);
    DDefDouble4(df, "BattAOC", "Ah", at(&b->BattAOC), DDictPlace_None);
    DDefDouble4(df, "BattVolt", "V", at(&b->BattVolt), DDictPlace_None);
    DDefDouble4(df, "BattCurrent", "A", at(&b->BattCurrent), DDictPlace_None);
    DDefDouble4(df, "PackChargeConsump", "Ah", at(&b->PackChargeConsump), DDictPlace_None);
    DDefDouble4(df, "PackEnergyConsump", "kWh", at(&b->PackEnergyConsump), DDictPlace_None);
    DDefDouble4(df, "BattEnergy", "Wh", at(&b->BattEnergy), DDictPlace_None);
    DDefDouble4(df, "BattPwr", "W", at(&b->BattPwr), DDictPlace_None);
    // Optional parts decide which names exist, so Thermal, R0 and the RC list have to be the same
    // in the real and the dummy call.
    if (b->Thermal != nullptr) DDefDouble4(df, "Pwr_ohmic", "W", at(&b->Thermal->Pwr_ohmic), DDictPlace_None);
    if (b->R0 != nullptr) DDefDouble4(df, "R0", "Ohm", at(&b->R0->Value), DDictPlace_None);
    for (tPTBattECMRC *e = b->RCList; e != nullptr; e = e->Next) {
        DDefPrefix(df, "PT.Batt%s.RC%i.", b->Name, e->Index);
        DDefDouble4(df, "R", "Ohm", at(&e->R->Value), DDictPlace_None);
        DDefDouble4(df, "C", "F", at(&e->C->Value), DDictPlace_None);
        DDefDouble4(df, "Voltage", "V", at(&e->Voltage), DDictPlace_None);
    }
    DDefaultDelete(df);
}

void ecmDelete(void *h)
{
    auto *b = static_cast<tPTBattECM *>(h);
    if (b == nullptr) return;
    // Has to come before the releases: declQuants walks the RC list and the thermal record, and it
    // takes the names off memory that is about to go.
    if (b->Declared) declQuants(b, true);
    delRClist(b->RCList);
    LMDelete(b->VoltMean);
    LM2DDelete(b->VoltMean2D);
    paramDelete(b->Voltage_oc);
    paramDelete(b->R0);
    delete b->Thermal;
    delete b;
}

void *ecmNew(tInfo *inf, tPTBatteryCfgIF *cfg, const char *, const char *name)
{
    auto *b = new (std::nothrow) tPTBattECM{};
    if (b == nullptr) {
        LogErrF(EC_Init, "%s: Out of memory.", "PowerTrain.PowerSupply.Batt BattECM");
        return nullptr;
    }
    snprintf(b->Name, sizeof b->Name, "%s", name);
    // ecmDelete can take the record at any point from here on, since it starts zeroed and its
    // parts are hung in as they are made.
    auto fail = [b]() -> void * {
        ecmDelete(b);
        return nullptr;
    };
    std::string P = std::string("PowerTrain.PowerSupply.Batt") + name + ".";
    const char *ident = iGetStrOpt(inf, "FileIdent", nullptr);
    if (ident == nullptr) {
        iValueError(inf, "FileIdent", "Invalid FileIdent '%s'.", "");
        return fail();
    }
    char kind[64] = "";
    // A file of its own carries the keys without prefix. Both the kind in FileIdent and a bare
    // Capacity key are required; otherwise the keys are read under PowerTrain.PowerSupply.Batt and
    // the name.
    if (std::sscanf(ident, "Vantorix-%63s", kind) == 1 && std::strcmp(kind, "PTBattery-BattECM") == 0 &&
        iEntryExists(inf, "Capacity"))
        P.clear(); // a battery file of its own
    auto key = [&P](const char *k) { return P + k; };
    // Compared right after Capacity and once more at the end, where it catches errors that were
    // reported without stopping the creation.
    const int err0 = pt_ErrCount();
    b->Capacity = iGetDbl(inf, key("Capacity").c_str());
    if (pt_ErrCount() != err0) return fail();
    if (b->Capacity == 0) {
        iValueError(inf, key("Capacity").c_str(), "Battery '%s':No Battery capacity defined.", name);
        return fail();
    }
    // a charge below 0 is no battery (and the step's charge would be limited to 0 .. below 0)
    if (b->Capacity < 0) {
        iValueError(inf, key("Capacity").c_str(), "Battery '%s': capacity %g Ah below 0", name, b->Capacity);
        return fail();
    }
    b->Voltage_oc = getParam(inf, key("Voltage_oc"));
    if (b->Voltage_oc == nullptr || !b->Voltage_oc->HasData) {
        iFileError(inf, "Battery '%s': Failed to read parameter '%s'.", name,
                   key("Voltage_oc").c_str());
        return fail();
    }
    // R0 is optional; left out, the pointer stays null and ecmCalc applies no series voltage drop.
    if (iEntryExists(inf, key("R0").c_str()) || iEntryExists(inf, key("R0.Mode").c_str())) {
        b->R0 = getParam(inf, key("R0"));
        if (b->R0 == nullptr || !b->R0->HasData) {
            iFileError(inf, "Failed to read parameter '%s'.", key("R0").c_str());
            return fail();
        }
    }
    if (getRClist(inf, &b->RCList, P, 1) < 0) {
        LogErrF(EC_Init, "Battery '%s':Failed to read RC elements.", name);
        return fail();
    }
    const std::string tm = iGetStrOpt(inf, key("Thermal.Mode").c_str(), "Const");
    if (tm == "Const")
        b->ThermalMode = TM_Const;
    else if (tm == "NoJouleHeating")
        b->ThermalMode = TM_NoJoule;
    else if (tm == "JouleHeating")
        b->ThermalMode = TM_Joule;
    else {
        iValueError(inf, key("Thermal.Mode").c_str(),
                    "Unknown battery thermal mode '%s'. Valid entries: 'Const', 'NoJouleHeating', 'JouleHeating'.",
                    tm.c_str());
        return fail();
    }
    b->Temp = iGetDblOpt(inf, key("Temp_init").c_str(), 20) + 273.15;
    // Without a heat balance the coolant starts at battery temperature; the thermal branch below
    // replaces it by its own start value.
    cfg->Temp_init = cfg->TempCool_init = b->Temp;
    if (b->ThermalMode != TM_Const) {
        b->Thermal = new (std::nothrow) tPTBattECMThermal{};
        if (b->Thermal == nullptr) {
            LogErrF(EC_Init, "Memory allocation failed");
            return fail();
        }
        tPTBattECMThermal &t = *b->Thermal;
        t.TempCool = cfg->TempCool_init = iGetDblOpt(inf, key("Thermal.TempCool_init").c_str(), 25) + 273.15;
        t.R_th = iGetDbl(inf, key("Thermal.R_th").c_str());
        // ecmCalc divides by R_th and C_th, so zero is refused for both.
        if (!(t.R_th > 0)) {
            iValueError(inf, key("Thermal.R_th").c_str(),
                        "Invalid battery thermal resistance of %g K/W for '%s'. Only values greater zero allowed.",
                        t.R_th, name);
            return fail();
        }
        t.C_th = iGetDbl(inf, key("Thermal.C_th").c_str());
        if (!(t.C_th > 0)) {
            iValueError(inf, key("Thermal.C_th").c_str(),
                        "Invalid battery thermal capacity of %g J/K for '%s'. Only values greater zero allowed.",
                        t.C_th, name);
            return fail();
        }
        const std::string lk = key("Thermal.Tlimit");
        if (iEntryExists(inf, lk.c_str())) {
            int rows = 0;
            double *l = iGetTableOpt2(inf, lk.c_str(), nullptr, 1, &rows);
            if (l == nullptr || rows != 2) {
                std::free(l);
                iValueError(inf, lk.c_str(), "Battery temperature limits not readable for '%s'.", name);
                return fail();
            }
            const double lo = l[0], hi = l[1];
            std::free(l);
            if (!(lo < hi)) {
                iValueError(inf, lk.c_str(),
                            "Invalid temperature limits of '%s'.Lower temperature limit  %g °C.Upper temperature "
                            "limit %g °C.",
                            name, lo, hi);
                return fail();
            }
            t.HasLimit = 1;
            t.Tlimit[0] = lo + 273.15;
            t.Tlimit[1] = hi + 273.15;
        }
    }
    b->SOC = pt_GetSOC(inf, key("SOC").c_str());
    cfg->SOC_init = b->SOC;
    cfg->SOC_min = iGetDblOpt(inf, key("SOC_min").c_str(), 10);
    cfg->SOC_max = iGetDblOpt(inf, key("SOC_max").c_str(), 90);
    cfg->Capacity = b->Capacity;
    cfg->Voltage = evalParam(b->Voltage_oc, b->SOC, b->Temp);
    // The mean maps have to exist before VoltNominal is taken from them, and VoltNominal before
    // the pack is sized.
    if (buildVoltMean(b) < 0) {
        iFileError(inf, "Battery '%s': Failed to read parameter '%s'.", name,
                   key("Voltage_oc").c_str());
        return fail();
    }
    b->MeanIsOcv = b->VoltMean == nullptr && b->VoltMean2D == nullptr && b->Thermal == nullptr;
    b->BattVolt = cfg->Voltage;
    b->VoltNominal = voltMean(b, 100, b->Temp);
    const std::string ps = iGetStrOpt(inf, key("PackSize.Mode").c_str(), "Pack");
    b->nSerial = b->nParallel = 1;
    if (ps == "Pack") {
        b->PackSizeMode = PS_Pack;
    } else if (ps == "ByCellNumber") {
        b->PackSizeMode = PS_ByCellNumber;
        b->nSerial = iGetInt(inf, key("PackSize.nSerial").c_str());
        b->nParallel = iGetInt(inf, key("PackSize.nParallel").c_str());
        if (b->nSerial <= 0) {
            iValueError(inf, key("PackSize.nSerial").c_str(),
                        "Invalid number of serial connected battery cells in '%s'. Must be greater zero.", name);
            return fail();
        }
        if (b->nParallel <= 0) {
            iValueError(inf, key("PackSize.nParallel").c_str(),
                        "Invalid number of parallel connected battery cells in '%s'. Must be greater zero.", name);
            return fail();
        }
    } else if (ps == "ByPackEnergy") {
        b->PackSizeMode = PS_ByPackEnergy;
        const double E = iGetDbl(inf, key("PackSize.PackEnergy").c_str()) * 1000;
        const double U = iGetDbl(inf, key("PackSize.PackVoltage").c_str());
        if (!(E > 0)) {
            iValueError(inf, key("PackSize.PackEnergy").c_str(),
                        "Invalid battery pack energy %g kWh in '%s'. Only values greater zero allowed.", E / 1000, name);
            return fail();
        }
        if (!(U > 0)) {
            iValueError(inf, key("PackSize.PackVoltage").c_str(),
                        "Invalid battery pack voltage %g V in '%s'. Only values greater zero allowed.", U, name);
            return fail();
        }
        // Round up to whole cells: a remainder above 1e-9 asks for one more.
        auto ceilCount = [](double q) {
            // The tolerance keeps rounding noise from adding a cell: 100.0000000001 stays 100
            // while 108.1 becomes 109.
            const double f = std::floor(q);
            return static_cast<int>(f) + (q - f > 1e-9 ? 1 : 0);
        };
        const double V = b->VoltNominal;
        // The serial count comes first since the parallel count depends on it. 400 V and 60 kWh
        // from cells of 3.7 V and 5 Ah give 109 in series, and 60000 / (109 * 3.7 * 5) = 29.8
        // gives 30 strings.
        b->nSerial = ceilCount(U / V);
        b->nParallel = ceilCount(E / (b->nSerial * V * b->Capacity));
    } else {
        iValueError(inf, key("PackSize.Mode").c_str(),
                    "Unknown battery pack sizing mode '%s'. Valid entries: 'Pack', 'ByCellNumber', and 'ByPackEnergy'.",
                    ps.c_str());
        return fail();
    }
    // Kept as double, so the step needs no conversion and the product of large counts cannot
    // overflow an int.
    b->Serial = b->nSerial;
    b->Parallel = b->nParallel;
    b->Cells = b->Serial * b->Parallel;
    b->BattAOC = b->SOC / 100 * b->Capacity;
    b->PackVoltage = b->nSerial * b->VoltNominal;
    // Replaces the cell's capacity set above by that of the pack.
    cfg->Capacity = b->nParallel * b->Capacity;
    b->PackEnergy = b->nParallel * b->Capacity * b->nSerial * b->VoltNominal;
    const std::string pm = iGetStrOpt(inf, key("PwrMax.Kind").c_str(), "Const");
    if (pm == "DVA") {
        b->PwrMaxKind = PM_DVA;
    } else if (pm == "ByCurrent") {
        b->PwrMaxKind = PM_ByCurrent;
        b->i_max = iGetDblOpt(inf, key("PwrMax.i_max").c_str(), 400);
    } else if (pm == "Const") {
        b->PwrMaxKind = PM_Const;
        const std::string k = key("PwrMax.Pwr_max");
        b->Pwr_max = iGetDbl(inf, k.c_str()) * 1000;
        if (!(b->Pwr_max > 0)) {
            iFileError(inf, "'%s': maximum battery output power must be greater zero.", k.c_str());
            return fail();
        }
    } else {
        iFileError(
            inf, "'%s': Invalid power mode '%s'. Valid entries are 'Const', 'ByCurrent', or 'DVA'",
            key("PwrMax.Kind").c_str(), pm.c_str());
        return fail();
    }
    if (PowerTrain_GetMassParam(inf, key("Bdy.0").c_str(), &cfg->Bdy0, cfg->Bdy0Rot, 0) < 0 ||
        PowerTrain_GetMassParam(inf, key("Bdy.1").c_str(), &cfg->Bdy1, cfg->Bdy1Rot, 0) < 0)
        return fail();
    if (AppStartInfo.AdaptionRun) cfg->SOC_init = cfg->SOC_max;
    if (pt_ErrCount() != err0) return fail();
    // Declared last, so that no failure above can leave quantities pointing into a released
    // record.
    declQuants(b, false);
    b->Declared = 1;
    return b;
}

// The faults of a step while simulating, each a message and -1.
enum { ECMFault_Voltage, ECMFault_Empty };

int ecmFault(const tPTBattECM &b, int fault)
{
    if (fault == ECMFault_Voltage)
        LogErrF(EC_Sim, "Battery '%s': zero battery voltage", b.Name);
    else
        LogErrF(EC_Sim, "Battery '%s': Empty Battery", b.Name);
    return -1;
}

int ecmTempFault(const tPTBattECM &b, const tPTBattECMThermal &t)
{
    const bool low = b.Temp < t.Tlimit[0];
    LogErrF(EC_Sim, low ? "'%s': Battery temperature %g °C passed lower allowed limit of %g °C."
                        : "'%s': Battery temperature %g °C passed upper allowed limit of %g °C.",
            b.Name, b.Temp - 273.15, t.Tlimit[low ? 0 : 1] - 273.15);
    LogErrF(EC_Sim, "Battery '%s': calculation of heat transfer failed.", b.Name);
    return -1;
}

// A positive current discharges. Returns -1 at a fault, before the outputs at the end are written.
// SOC is carried in the record, while temperature and charge come in through the interface and go
// back out by it, so the caller has to hand over the values of the step before.
int ecmCalc(void *h, tPTBatteryIF *f, double dt)
{
    auto &b = *static_cast<tPTBattECM *>(h);
    const double nP = b.Parallel, nS = b.Serial;
    // From pack to cell: 150 A over 30 strings are 5 A.
    b.BattCurrent = f->Current / nP;
    b.Temp = f->Temp;
    b.BattAOC = f->AOC / nP;
    // Kept apart from Voc, which is cut to 0 near empty, because the mean voltage below needs the
    // looked-up value.
    double VocAtSoc;
    if (b.Voltage_oc->Kind == PK_SOC) {
        VocAtSoc = checkedValue(b.Voltage_oc, LMEval(b.Voltage_oc->Map, b.SOC));
    } else {
        VocAtSoc = evalParam(b.Voltage_oc, b.SOC, b.Temp);
    }
    double Voc = VocAtSoc;
    // At an SOC of 0.01 percent or less the source voltage drops out, so under discharge the
    // terminal voltage falls to zero or below and the voltage fault ends the step.
    if (simulating() && b.SOC <= 0.01) Voc = 0;
    b.Voltage_oc->Value = Voc;
    b.BattVolt = Voc;
    if (b.R0 != nullptr) b.BattVolt -= stepValue(b.R0, b.SOC, b.Temp) * b.BattCurrent;
    double sumRC = 0;
    for (tPTBattECMRC *e = b.RCList; e != nullptr; e = e->Next) {
        const double C = stepValue(e->C, b.SOC, b.Temp);
        const double RC = e->RC > 0 ? e->RC : stepValue(e->R, b.SOC, b.Temp) * C;
        // Explicit Euler step of dU/dt = I/C - U/(R C). With 5 A, 2000 F, 20 s and dt 0.001 s the
        // voltage moves from 0 to 2.5e-6 V, and it settles at I R = 0.05 V. The step has to be
        // short against R C to stay stable.
        e->Voltage += (b.BattCurrent / C - e->Voltage / RC) * dt;
        sumRC += e->Voltage;
    }
    b.BattVolt -= sumRC;
    if (simulating() && b.BattVolt <= 0)
        return ecmFault(b, ECMFault_Voltage);
    if (b.Thermal != nullptr) {
        tPTBattECMThermal &t = *b.Thermal;
        t.TempCool = f->TempCool_in;
        // Loss is the voltage drop times the current. While charging both factors turn negative,
        // so the product is positive again; the magnitude covers moments when an RC voltage still
        // has the sign of an earlier current.
        const double q = b.ThermalMode == TM_Joule ? std::fabs((Voc - b.BattVolt) * b.BattCurrent) : 0.0;
        t.Pwr_ohmic = b.Cells * q;
        // R_th and C_th stand for the whole pack. 200 W of loss, 10 K above the coolant and 0.1
        // K/W leave 100 W; with 50000 J/K that is 0.002 K per second.
        b.Temp += (t.Pwr_ohmic - (b.Temp - t.TempCool) / t.R_th) * dt / t.C_th;
        if (simulating() && t.HasLimit && (b.Temp < t.Tlimit[0] || b.Temp > t.Tlimit[1]))
            return ecmTempFault(b, t);
        f->TempCool_out = f->TempCool_in;
    }
    b.BattPwr = b.BattVolt * b.BattCurrent;
    // Ampere seconds to Ah: 5 A over 3.6 s are 0.005 Ah; charging makes it negative.
    const double d = b.BattCurrent * dt / 3600;
    // std::clamp needs the upper bound not below the lower, which the capacity check in ecmNew
    // ensures.
    b.BattAOC = std::clamp(b.BattAOC - d, 0.0, b.Capacity);
    // Without a mean-voltage map the mean is the open-circuit voltage at this SOC and
    // temperature: the one looked up above unless the thermal model has moved the temperature.
    const double vMean = b.MeanIsOcv ? VocAtSoc : voltMean(&b, b.SOC, b.Temp);
    // Energy left in Wh if the present voltage drop persisted until empty.
    b.BattEnergy = (vMean - (Voc - b.BattVolt)) * b.BattAOC;
    if (simulating() && b.BattAOC <= 0)
        return ecmFault(b, ECMFault_Empty);
    // Updated after the look-ups, which therefore used the SOC at the start of the step.
    b.SOC = b.BattAOC / b.Capacity * 100;
    b.PackChargeConsump += nP * d;
    // Counted with the open-circuit voltage, so losses inside the battery are included. Charging
    // lowers both sums.
    b.PackEnergyConsump += Voc * nS * nP * d * 0.001;
    f->Energy = b.Cells * b.BattEnergy * 0.001;
    // Outside the simulation the voltage fault is off, so a negative value can arrive here and is
    // cut to 0.
    f->Voltage = std::max(b.BattVolt * nS, 0.0);
    f->AOC = b.BattAOC * nP;
    f->Temp = b.Temp;
    if (b.PwrMaxKind == PM_Const)
        f->Pwr_max = b.Pwr_max;
    else if (b.PwrMaxKind == PM_ByCurrent)
        f->Pwr_max = f->Voltage * b.i_max;
    else if (!simulating())
        f->Pwr_max = 200000;
    return 0;
}

void ecmDeclQuants(void *h)
{
    if (h != nullptr) declQuants(static_cast<tPTBattECM *>(h), false);
}

const char *paramTag(const tPTBattECMParam *p)
{
    return p->Kind == PK_SOC_T ? "(SOC,T)" : p->Kind == PK_T ? "(T)" : p->Kind == PK_SOC ? "(SOC)" : " as CV";
}

// Writes the battery's part of the design file, or returns -1 when there is none. The values come
// from evalParam and not stepValue, so the published quantities stay as the last step left them.
int ecmModelCheck(void *h, tInfo *)
{
    FILE *f = pt_DesignFile();
    if (f == nullptr) return -1;
    auto &b = *static_cast<tPTBattECM *>(h);
    const char *rule = "______________________________________________________________________________\n";
    fprintf(f, "\n### Batt%s.Kind = BattECM\n", b.Name);
    fprintf(f, "%s\nBATTERY PARAMETERS                    VALUE           UNIT\n%s", rule, rule);
    fprintf(f, "\n# BattECM state\nState of charge SOC:               %s\n", ModelCheck_logVal(b.SOC, "%"));
    fprintf(f, "Battery temperature Temp:          %s\n\n", ModelCheck_logVal(b.Temp - 273.15, "°C"));
    fprintf(f, b.PackSizeMode == PS_Pack ? "# ECM calculation on pack level.\n" : "# ECM calculation on sub-pack level.\n");
    fprintf(f, "Number of parallel branches:          %5i%*s-\n", b.nParallel, 11, " ");
    fprintf(f, "Number of serial connected cells:     %5i%*s-\n", b.nSerial, 11, " ");
    fprintf(f, "Effective pack voltage:            %s\n", ModelCheck_logVal(b.PackVoltage, "V"));
    fprintf(f, "Effective pack charge capacity:    %s\n", ModelCheck_logVal(b.nParallel * b.Capacity, "Ah"));
    fprintf(f, "Effective pack energy capacity:    %s\n", ModelCheck_logVal(b.PackEnergy * 0.001, "kWh"));
    fprintf(f, "\n# Battery electric output power ");
    if (b.PwrMaxKind == PM_ByCurrent)
        fprintf(f, "restricted by maximum current.\nMaximum battery current i_max:     %s\n",
                ModelCheck_logVal(b.i_max, "A"));
    else if (b.PwrMaxKind == PM_DVA)
        fprintf(f, "by direct variable access (DVA).\nDefault Pwr_max:                   %s\n",
                ModelCheck_logVal(200, "kW"));
    else
        fprintf(f, "restricted by maximum Pwr_max.\nPwr_max:                           %s\n",
                ModelCheck_logVal(b.Pwr_max * 0.001, "kW"));
    fprintf(f, "\n# ECM configuration\n");
    fprintf(f, "Capacity:                          %s\n", ModelCheck_logVal(b.Capacity, "Ah"));
    fprintf(f, "Mean voltage:                      %s\n", ModelCheck_logVal(b.VoltNominal, "V"));
    // The tag is padded to 7 characters so that the value column stays aligned.
    fprintf(f, "Open circuit voltage V_oc%-*s:  %s\n", 7, paramTag(b.Voltage_oc),
            ModelCheck_logVal(evalParam(b.Voltage_oc, b.SOC, b.Temp), "V"));
    if (b.R0 != nullptr)
        fprintf(f, "Resistance R0%-*s:              %s\n", 7, paramTag(b.R0),
                ModelCheck_logVal(evalParam(b.R0, b.SOC, b.Temp), "Ohm"));
    else
        fprintf(f, "No resistance R0 defined.\n");
    if (b.RCList == nullptr) fprintf(f, "No RC elements defined.\n");
    for (tPTBattECMRC *e = b.RCList; e != nullptr; e = e->Next) {
        fprintf(f, "Resistance R%i%-*s:              %s\n", e->Index, 7, paramTag(e->R),
                ModelCheck_logVal(evalParam(e->R, b.SOC, b.Temp), "Ohm"));
        fprintf(f, "Capacity C%i%-*s:                %s\n", e->Index, 7, paramTag(e->C),
                ModelCheck_logVal(evalParam(e->C, b.SOC, b.Temp), "F"));
    }
    fprintf(f, "\n# Computation of the battery heat balance ");
    if (b.Thermal == nullptr) {
        fprintf(f, "deactivated.\n");
    } else {
        const tPTBattECMThermal &t = *b.Thermal;
        fprintf(f, "activated.\n");
        fprintf(f, "Coolant temperature TempCool:      %s\n", ModelCheck_logVal(t.TempCool - 273.15, "°C"));
        fprintf(f, "Thermal resistance R_th:           %s\n", ModelCheck_logVal(t.R_th, "K/W"));
        fprintf(f, "Thermal capacity C_th:             %s\n", ModelCheck_logVal(t.C_th, "J/K"));
        if (t.HasLimit) {
            fprintf(f, "Upper temperature limit:           %s\n", ModelCheck_logVal(t.Tlimit[1] - 273.15, "°C"));
            fprintf(f, "Lower temperature limit:           %s\n", ModelCheck_logVal(t.Tlimit[0] - 273.15, "°C"));
        } else {
            fprintf(f, "No temperature limits defined.\n");
        }
    }
    fprintf(f, "%s\n", rule);
    return 0;
}

} // namespace

int Battery_Register_BattECM(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(ecmNew);
    d.Calc = Model_Op(ecmCalc);
    d.Delete = Model_Op(ecmDelete);
    d.DeclQuants = ecmDeclQuants;
    d.ModelCheck = Model_Op(ecmModelCheck);
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return pt_RegisterQOR(ModelClass_PTBattery, "BattECM", &d);
}

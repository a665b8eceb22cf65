// Hydraulic brake components: valve flow models, characteristics, brake-cylinder torque and the
// readers of the system kinds' parameter tables. The flow models run in the cycle of the system
// kinds and allocate nothing; the readers run in their New and allocate the characteristics.
#include "vehicle/brake/Brake_HydComp.h"

#include "core/num/LM.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Frees a table of the parameter library when it goes out of scope.
struct tFreeTable {
    // The parameter library's tables are released with free, so the default deleter of unique_ptr,
    // which uses delete[], would not match. A null table never reaches this call, since unique_ptr
    // skips its deleter then.
    void operator()(void *p) const { free(p); }
};
template <class T>
using tTable = std::unique_ptr<T[], tFreeTable>;

// key = prefix + suffix, in a buffer of the caller.
const char *keyOf(char *buf, size_t n, const char *prefix, const char *suffix)
{
    // A key longer than the buffer is cut but still terminated. The result is buf itself, so it
    // holds only until the next key is built in the same buffer; callers that keep the pointer
    // must use it before that.
    snprintf(buf, n, "%s%s", prefix, suffix);
    return buf;
}

} // namespace

// ---- flow models ----

double HydComp_KinVisc(const tHydFluidTemp *f, double T)
{
    // Inverts the double-logarithmic law. With Slope = Offset = 0 the inner power is 1 and the
    // result is 10 for every T, which is how a fluid without temperature data stays independent of
    // temperature.
    return std::pow(10.0, std::pow(10.0, f->Offset + f->Slope * T));
}

// Advances the valve by one step and returns the signed volume. The caller sets dp beforehand and
// stores the result itself: only alpha and state change here, not dV, dVFilt or q.
double fSolValve(tHydSolValve *v, double cmd, double dt)
{
    const double dp = v->dp;
    const tHydValveDyn *dyn = v->Dyn;
    // The opening moves before the flow is computed, so the volume belongs to the new alpha.
    // ValveDynamics stops at the target, which keeps a large rate times dt from overshooting it.
    v->alpha = ValveDynamics(dyn, v->alpha, LM2DEval(dyn->Transfer, dp, cmd), dp, dt);

    double B = v->OrificeFlowCoeff;
    if (v->state != 0) { // a switchable valve
        // Two thresholds give a hysteresis. The small orifice is entered only while the valve is
        // nearly closed and dp exceeds pBig2Small; the big one returns once dp falls below
        // pSmall2Big. In between the stage is kept, so state must survive from cycle to cycle.
        if (v->alpha <= 0.05 && dp > v->pBig2Small)
            v->state = 2;
        else if (dp < v->pSmall2Big)
            v->state = 1;
        B = v->state == 2 ? v->SmallOrificeFlowCoeff : v->OrificeFlowCoeff;
    }
    // The opening scales only the orifice; the pipe in series keeps its full coefficient. Example:
    // alpha 0.5, B 2e-6, K 1 and dp 100 bar give about 1e-6 * sqrt(100) = 1e-5 m^3/s, hence 1e-8
    // m^3 in a step of 1 ms. A closed valve has an orifice of 0 and passes nothing.
    return HydComp_SeriesFlow(v->alpha * B, v->PipeFlowCoeff, dp) * dt;
}

// ---- default characteristics ----

tLinMap2D *DefaultValveTransfer(int NormallyOpen)
{
    const double dp[2] = {0, 200};
    const double cmd[2] = {0, 1};
    const float at0 = NormallyOpen ? 1.0f : 0.0f;
    // The pressure index runs fastest. Both pressures carry the same value, so the default opening
    // depends on the command alone: a normally open valve gives {1, 1, 0, 0}, a normally closed
    // one {0, 0, 1, 1}.
    const float z[4] = {at0, at0, 1 - at0, 1 - at0}; // z[idp + 2 * icmd]
    return LM2DInit2(dp, 2, cmd, 2, z, LM_FORM_AEQUI, LM_FORM_AEQUI);
}

// A rate of 2000 1/s is a full stroke in 0.5 ms, so in a step of 1 ms the valve reaches any target
// at once. Transfer is left alone. After a failure one of the two maps may exist and still belongs
// to dyn.
int SetDefaultValveDyn(tHydValveDyn *dyn)
{
    const float x[2] = {0, 200};
    const float y[2] = {2000, 2000};
    dyn->OpenRate = LMInit(x, y, 2, LM_FORM_AEQUI);
    dyn->CloseRate = LMInit(x, y, 2, LM_FORM_AEQUI);
    return dyn->OpenRate && dyn->CloseRate ? 0 : -1;
}

// Call it once per record: a symmetric valve holds the same Dyn pointer as the entry it was copied
// from, so deleting through both would free the record twice.
void HydComp_DeleteValveDyn(tHydValveDyn *dyn)
{
    if (dyn == nullptr)
        return;
    LM2DDelete(dyn->Transfer);
    LMDelete(dyn->OpenRate);
    LMDelete(dyn->CloseRate);
    free(dyn);
}

// ---- readers ----

int GetDbl_CheckPositive(tInfo *inf, double *out, const char *key, int allowZero)
{
    // iGetDbl hands back only a value, so a reported read error is recognised by the error count
    // having moved.
    const int nErr = GetInfoErrorCount();
    const double v = iGetDbl(inf, key);
    if (GetInfoErrorCount() != nErr)
        return -1;
    // Written as a test for good values, so that NaN, which fails both comparisons, is refused
    // too. *out keeps its old content on failure.
    if (v > 0 || (allowZero && v == 0)) {
        *out = v;
        return 0;
    }
    iFileError(inf, "%s <= 0. Must be positive", key);
    return -1;
}

// Unlike the mandatory reader, a missing key yields def, and def has to pass the same range test.
int GetDblOpt_CheckPositive(tInfo *inf, double *out, double def, const char *key, int allowZero)
{
    const double v = iGetDblOpt(inf, key, def);
    if (v > 0 || (allowZero && v == 0)) {
        *out = v;
        return 0;
    }
    iFileError(inf, "%s <= 0. Must be positive", key);
    return -1;
}

// Turns rows of (x, y, value) into a rectangular map. The grid size is not stated in the table but
// derived from the repetition of the first x value. Each rejection logs and returns a new default
// map, so the caller owns a map in these cases as well.
tLinMap2D *Read3DArray(tInfo *inf, const char *key, double xScale, double yScale,
                       double valueScale, const char *msg)
{
    int n = 0;
    tTable<double> t(iGetTableOpt2(inf, key, nullptr, -3, &n));
    if (!t || n <= 0) {
        iValueError(inf, key, "Brake: Bad Transfer Data (1)");
        return DefaultValveTransfer(1);
    }
    auto X = [&](int r) { return t[3 * r]; };
    auto Y = [&](int r) { return t[3 * r + 1]; };
    // m counts the leading rows that share the first x, which is the number of y points. Example:
    // x values 0 0 0 100 100 100 give m = 3 and nx = 6 / 3 = 2.
    int m = 1;
    while (m < n && X(m) == X(0))
        m++;
    // A single x value makes m equal to n and fails at n / m < 2; a last block that is too short
    // leaves a remainder.
    if (n < 2 || m < 2 || n % m != 0 || n / m < 2) {
        iFileError(inf, "%s: Points (x y) not rectangular or incomplete mapping (min 2x2), key %s",
                   msg, key);
        return DefaultValveTransfer(1);
    }
    const int nx = n / m;
    std::vector<double> xs(nx), ys(m);
    std::vector<float> z(n);
    for (int b = 0; b < nx; b++)
        xs[b] = X(b * m) * xScale;
    for (int j = 0; j < m; j++)
        ys[j] = Y(j) * yScale;
    for (int r = 0; r < n; r++) {
        const int b = r / m, j = r % m;
        if (r > 0 && X(r) < X(r - 1)) {
            iFileError(inf, "%s: 1st column values are not in a rising order, key %s, line %d", msg,
                       key, r);
            return DefaultValveTransfer(1);
        }
        if (j > 0 && Y(r) < Y(r - 1)) {
            iFileError(inf, "%s: 2nd column values are not in a rising order, key %s, line %d", msg,
                       key, r);
            return DefaultValveTransfer(1);
        }
        // The comparison is exact: each block must repeat the y values of the first block, and all
        // rows of a block the same x.
        if (X(r) != X(b * m) || Y(r) != Y(j)) {
            iFileError(inf, "%s: Points (x y) not rectangular, key %s, line %d", msg, key, r);
            return DefaultValveTransfer(1);
        }
        // The table runs through y fastest, the map through x fastest, so the index is transposed.
        // Example with nx = 2 and m = 3: row 4 is b = 1, j = 1 and goes to z[1 + 2 * 1] = z[3].
        z[b + nx * j] = (float)(t[3 * r + 2] * valueScale);
    }
    tLinMap2D *map = LM2DInit2(xs.data(), nx, ys.data(), m, z.data(), LM_FORM_BREAKPOINTS,
                               LM_FORM_BREAKPOINTS);
    if (map == nullptr) {
        iValueError(inf, key, "%s: Can't create mapping", msg);
        return DefaultValveTransfer(1);
    }
    return map;
}

// Fills the three maps of dyn. A bad transfer table does not show in the result: Read3DArray logs
// it and supplies a default, and 0 is returned. Maps created before a failure stay in dyn for
// HydComp_DeleteValveDyn.
int ReadDynTransf(tInfo *inf, const char *name, tHydValveDyn *dyn, int NormallyOpen,
                  const char *msg)
{
    char key[256];
    snprintf(key, sizeof key, "%s.SolV.Dynamics.Data", name);
    int n = 0;
    tTable<double> t(iGetTableOpt2(inf, key, nullptr, -3, &n));
    if (t && n > 0) {
        std::vector<float> x(n), open(n), close(n);
        int rc = 0;
        for (int r = 0; r < n; r++) {
            x[r] = (float)t[3 * r];
            if (t[3 * r + 1] <= 0) {
                iValueError(inf, key, "Brake: Valve dynamics deltaT open <= 0");
                rc = -1;
            } else {
                // The table holds the time of a full stroke, the map its inverse: 0.005 s becomes
                // 200 1/s. Bad rows are only marked here, so that one run reports all of them
                // before the reader gives up.
                open[r] = (float)(1 / t[3 * r + 1]);
            }
            if (t[3 * r + 2] <= 0) {
                iValueError(inf, key, "Brake: Valve dynamics deltaT close <= 0");
                rc = -1;
            } else {
                close[r] = (float)(1 / t[3 * r + 2]);
            }
        }
        if (rc != 0)
            return -1;
        dyn->OpenRate = LMInit(x.data(), open.data(), n, LM_FORM_BREAKPOINTS);
        dyn->CloseRate = LMInit(x.data(), close.data(), n, LM_FORM_BREAKPOINTS);
        if (dyn->OpenRate == nullptr || dyn->CloseRate == nullptr) {
            iFileError(inf, "%s: Can't create mapping, key '%s'", msg, key);
            return -1;
        }
    } else if (SetDefaultValveDyn(dyn) != 0) {
        iFileError(inf, "%s: Can't create mapping, key '%s'", msg, key);
        return -1;
    }

    snprintf(key, sizeof key, "%s.SolV.Transfer.Data", name);
    dyn->Transfer = iEntryExists(inf, key) ? Read3DArray(inf, key, 1, 1, 1.0, msg)
                                           : DefaultValveTransfer(NormallyOpen);
    return 0;
}

// valve->state is an input: the caller sets it to 1 beforehand for a switchable valve, and the
// big-orifice keys are then read instead of the single one. Coefficients are scaled by 1e-6 to
// m^3.
int ReadSolValve(tInfo *inf, const char *name, tHydSolValve *valve)
{
    char key[256];
    const int nErr = GetInfoErrorCount();
    if (valve->state == 1) {
        valve->OrificeFlowCoeff =
            iGetDbl(inf, keyOf(key, sizeof key, name, ".SolV.BigOrifice.FlowCoeff")) * 1e-6;
        valve->SmallOrificeFlowCoeff =
            iGetDblOpt(inf, keyOf(key, sizeof key, name, ".SolV.SmallOrifice.FlowCoeff"), 0) *
            1e-6;
        valve->pSmall2Big = iGetDblOpt(inf, keyOf(key, sizeof key, name, ".SolV.SwitchPres.Small2Big"), 0);
        valve->pBig2Small = iGetDblOpt(inf, keyOf(key, sizeof key, name, ".SolV.SwitchPres.Big2Small"), 0);
    } else {
        valve->OrificeFlowCoeff =
            iGetDbl(inf, keyOf(key, sizeof key, name, ".SolV.Orifice.FlowCoeff")) * 1e-6;
    }
    const char *pk = keyOf(key, sizeof key, name, ".SolV.Pipe.FlowCoeff");
    const double pipe = iGetDblOpt(inf, pk, 1000000) * 1e-6;
    // A bad pipe value is only a warning and does not fail the reader. The substitute 1.0 is the
    // default 1000000 after scaling.
    if (pipe <= 0) {
        iFileWarn(inf, "Brake: Invalid Value for %s (%f), needs to be > 0. Default (%f) is used",
                  pk, pipe, 1000000.0);
        valve->PipeFlowCoeff = valve->PipeFlowCoeffRef = 1.0;
    } else {
        valve->PipeFlowCoeff = valve->PipeFlowCoeffRef = pipe;
    }
    return GetInfoErrorCount() == nErr ? 0 : -1;
}

// Table order matters: a symmetric entry copies the one directly before it, which must already be
// filled. On failure the records allocated so far stay attached to their valves.
int Get_SolValves(tInfo *inf, const tHydSolValveEntry *table, const char *classKey,
                  const char *kindName, const char *msg)
{
    for (const tHydSolValveEntry *e = table; e->Valve != nullptr; e++) {
        const int sym = e->SymKey ? iGetIntOpt(inf, e->SymKey, 0) : 0;
        // The first entry has no predecessor, so its switch is ignored. The copy takes the whole
        // record, including state and the Dyn pointer, which remains the property of the earlier
        // valve.
        if (sym && e != table) {
            *e->Valve = *e[-1].Valve;
            e->Valve->Symmetric = 1;
            continue;
        }
        e->Valve->Symmetric = 0;
        // Zeroed memory leaves the map pointers null until ReadDynTransf sets them, so a partly
        // read record can be told from a full one.
        e->Valve->Dyn = (tHydValveDyn *)calloc(1, sizeof(tHydValveDyn));
        if (e->Valve->Dyn == nullptr) {
            LogErrF(EC_Init, "%s '%s' Memory allocation failed", classKey, kindName);
            return -1;
        }
        if (ReadDynTransf(inf, e->Prefix, e->Valve->Dyn, e->NormallyOpen, msg) != 0)
            return -1;
        if (ReadSolValve(inf, e->Prefix, e->Valve) != 0)
            return -1;
    }
    return 0;
}

namespace {

// Orifice and pipe of a check or pressure-limiting valve.
int readOrificePipe(tInfo *inf, const char *prefix, double *orifice, double *pipe, double *pipeRef)
{
    char key[256];
    keyOf(key, sizeof key, prefix, ".Orifice.FlowCoeff");
    double b;
    if (InfoGetDbl(&b, inf, key) != 0) {
        iFileError(inf, "Brake: No '%s' found", key);
        return -1;
    }
    if (iGetNumOpt(inf, key, 0, &b) < 0) return -1; // a word is no coefficient of 0
    *orifice = b * 1e-6;
    keyOf(key, sizeof key, prefix, ".Pipe.FlowCoeff");
    // An invalid pipe value is reported as an error, yet reading continues with 1.0 and returns 0;
    // it shows in the error count only.
    const double k = iGetDblOpt(inf, key, 1000000) * 1e-6;
    if (k <= 0) {
        iFileError(inf, "Brake: Invalid Value for %s (%f)", key, k);
        *pipe = *pipeRef = 1.0;
    } else {
        *pipe = *pipeRef = k;
    }
    return 0;
}

} // namespace

int Get_CheckValves(tInfo *inf, const tHydCheckValveEntry *table)
{
    for (const tHydCheckValveEntry *e = table; e->Valve != nullptr; e++) {
        tHydCheckValve *v = e->Valve;
        // Only parameters are copied, field by field, so the valve's own pressure difference and
        // flows are untouched. A predecessor that does not exist disables this valve as well.
        if (e->SymKey && e != table && iGetIntOpt(inf, e->SymKey, 0)) {
            const tHydCheckValve *s = e[-1].Valve;
            v->Enabled = s->Enabled;
            v->OrificeFlowCoeff = s->OrificeFlowCoeff;
            v->PipeFlowCoeff = s->PipeFlowCoeff;
            v->PipeFlowCoeffRef = s->PipeFlowCoeffRef;
            continue;
        }
        v->Enabled = 1;
        // The coefficients of an absent valve are not read; fCheckValve tests Enabled before using
        // them.
        if (e->ExistKey && iGetInt(inf, e->ExistKey) == 0) {
            v->Enabled = 0;
            continue;
        }
        if (readOrificePipe(inf, e->Prefix, &v->OrificeFlowCoeff, &v->PipeFlowCoeff,
                            &v->PipeFlowCoeffRef) != 0)
            return -1;
    }
    return 0;
}

int Get_PresLimValves(tInfo *inf, const tHydPresLimValveEntry *table)
{
    char key[256];
    for (const tHydPresLimValveEntry *e = table; e->Valve != nullptr; e++) {
        tHydPresLimValve *v = e->Valve;
        if (e->SymKey && e != table && iGetIntOpt(inf, e->SymKey, 0)) {
            const tHydPresLimValve *s = e[-1].Valve;
            v->Enabled = s->Enabled;
            v->pOpen = s->pOpen;
            v->pOpenGrad = s->pOpenGrad;
            v->OrificeFlowCoeff = s->OrificeFlowCoeff;
            v->PipeFlowCoeff = s->PipeFlowCoeff;
            v->PipeFlowCoeffRef = s->PipeFlowCoeffRef;
            continue;
        }
        v->Enabled = 1;
        if (e->ExistKey && iGetInt(inf, e->ExistKey) == 0) {
            v->Enabled = 0;
            continue;
        }
        v->pOpen = iGetDbl(inf, keyOf(key, sizeof key, e->Prefix, ".pOpen"));
        // With a gradient, fPLimValve shifts the opening pressure by the command and relieves only
        // while the solenoid valve is fully closed. Example: pOpen 200, gradient -150 and command
        // 0.5 open at 125 bar.
        v->pOpenGrad = iGetDblOpt(inf, keyOf(key, sizeof key, e->Prefix, ".pOpenGrad"), 0);
        if (readOrificePipe(inf, e->Prefix, &v->OrificeFlowCoeff, &v->PipeFlowCoeff,
                            &v->PipeFlowCoeffRef) != 0)
            return -1;
    }
    return 0;
}

int Get_PressureCharacteristics(tInfo *inf, const tHydPresCharEntry *table, const char *msg)
{
    char modeKey[256], key[256];
    for (const tHydPresCharEntry *e = table; e->Char != nullptr; e++) {
        tHydPresChar *c = e->Char;
        // A symmetric entry shares the predecessor's curve, so whoever frees the maps must skip
        // entries with Symmetric set.
        c->Symmetric = e->SymKey && e != table ? iGetIntOpt(inf, e->SymKey, 0) != 0 : 0;
        if (c->Symmetric) {
            const tHydPresChar *s = e[-1].Char;
            c->Mode = s->Mode;
            if (c->Mode == 0)
                c->Coeff = s->Coeff;
            else
                c->Map = s->Map;
            continue;
        }
        snprintf(modeKey, sizeof modeKey, "%s.%s", e->Prefix, e->IsRatio ? "Ratio.Mode" : "VolPres.Mode");
        // A ratio without a mode falls back to a constant, 0.8 unless given; a volume-pressure
        // characteristic has no default and fails below.
        const char *mode = iGetStrOpt(inf, modeKey, e->IsRatio ? "Coeff" : "");
        if (strcmp(mode, "Coeff") == 0) {
            c->Mode = 0;
            if (e->IsRatio) {
                snprintf(key, sizeof key, "%s.%s", e->Prefix, "Ratio");
                c->Coeff = (float)iGetDblOpt(inf, key, 0.8);
            } else {
                snprintf(key, sizeof key, "%s.%s", e->Prefix, "Vol2Pres");
                // Converts a stiffness per cm^3 to one per m^3: 20 becomes 2e7 bar/m^3, so 2e-6
                // m^3 gives 40 bar.
                c->Coeff = (float)iGetDbl(inf, key) * 1000000.0f;
            }
            continue;
        }
        if (strcmp(mode, "Curve") != 0) {
            if (mode[0] != '\0')
                iFileError(inf, "%s: Invalid %s '%s'", msg, modeKey, mode);
            else
                iFileError(inf, "%s: Missing value for key '%s'", msg, modeKey);
            return -1;
        }
        c->Mode = 1;
        snprintf(key, sizeof key, "%s.%s", e->Prefix, e->IsRatio ? "Ratio.Data" : "Pres2Vol.Data");
        if (!iEntryExists(inf, key)) {
            iFileError(inf, "%s: Missing Curve '%s'", msg, key);
            return -1;
        }
        int n = 0;
        tTable<double> t(iGetTableOpt2(inf, key, nullptr, -2, &n));
        if (!t || n <= 0) {
            iValueError(inf, key, "%s: Can't create mapping", msg);
            return -1;
        }
        std::vector<float> x(n), y(n);
        if (e->IsRatio) {
            for (int r = 0; r < n; r++)
                x[r] = (float)t[2 * r], y[r] = (float)t[2 * r + 1];
        } else {
            if (n < 2) {
                iValueError(inf, key, "Brake: Too few points");
                return -1;
            }
            // Ensures that an empty volume has zero pressure.
            if (t[0] != 0 || t[1] != 0) {
                iValueError(inf, key, "Brake: First row has to be all zero");
                return -1;
            }
            // Starts at the second row because each pressure is compared with the one before it.
            for (int r = 1; r < n; r++)
                if (t[2 * r] <= t[2 * (r - 1)]) {
                    iValueError(inf, key, "Brake: Pressure values must increase strictly monotonic");
                    return -1;
                }
            // Pressure over volume: the volume is the axis.
            for (int r = 0; r < n; r++)
                x[r] = (float)(t[2 * r + 1] * 1e-6), y[r] = (float)t[2 * r];
        }
        c->Map = LMInit(x.data(), y.data(), n, LM_FORM_BREAKPOINTS);
        if (c->Map == nullptr) {
            iValueError(inf, key, "%s: Can't create mapping", msg);
            return -1;
        }
    }
    return 0;
}

// Reads the left wheel of each axle first, so that a symmetric axle can copy it to the right one
// without reading the right wheel's keys.
int Get_BrakeCylParameters(tInfo *inf, tHydBrakeCyl cyl[4], tHydBrakeCylPar par[4])
{
    static const char *const names[4] = {"FL", "FR", "RL", "RR"};
    static const char *const symKeys[2] = {"BrakeCyl.Front.Symmetric", "BrakeCyl.Rear.Symmetric"};
    char key[128];
    auto readWheel = [&](int w) {
        snprintf(key, sizeof key, "BrakeCyl.%s.PreloadPressure", names[w]);
        if (GetDblOpt_CheckPositive(inf, &cyl[w].pPreload, 0.5, key, 1) != 0)
            return -1;
        snprintf(key, sizeof key, "BrakeCyl.%s.Area", names[w]);
        if (GetDbl_CheckPositive(inf, &par[w].Area, key, 0) != 0)
            return -1;
        snprintf(key, sizeof key, "BrakeCyl.%s.Radius", names[w]);
        if (GetDbl_CheckPositive(inf, &par[w].Radius, key, 0) != 0)
            return -1;
        return 0;
    };
    for (int axle = 0; axle < 2; axle++) {
        const int l = 2 * axle, r = l + 1;
        const long sym = iGetLongOpt(inf, symKeys[axle], 0);
        if (readWheel(l) != 0)
            return -1;
        if (sym) {
            cyl[r].pPreload = cyl[l].pPreload;
            par[r].Area = par[l].Area;
            par[r].Radius = par[l].Radius;
        } else if (readWheel(r) != 0) {
            return -1;
        }
    }
    // Converts cm^2 to m^2 once, after the copies, so all four areas are scaled alike. Example: 20
    // becomes 0.002 m^2; with ratio 0.8, radius 0.1 m, preload 0.5 bar and 50 bar, mBrakeCyl then
    // gives 792 Nm.
    for (int w = 0; w < 4; w++)
        par[w].Area *= 1e-4;
    return 0;
}

int Get_TemperatureEffects(tInfo *inf, tHydFluidTemp *temp)
{
    // Without a reference temperature the record is left as the caller prepared it; zeros there
    // mean no temperature effect.
    if (!iEntryHasValue(inf, "Fluid.Ref.Temp"))
        return 0;
    const int nErr = GetInfoErrorCount();
    const double tRef = iGetDbl(inf, "Fluid.Ref.Temp");
    const double nu1 = iGetDbl(inf, "Fluid.P1.KinViscosity");
    const double t1 = iGetDbl(inf, "Fluid.P1.Temp");
    const double nu2 = iGetDbl(inf, "Fluid.P2.KinViscosity");
    const double t2 = iGetDbl(inf, "Fluid.P2.Temp");
    if (GetInfoErrorCount() != nErr)
        return -1;
    // Equal temperatures would divide by zero in the slope below.
    if (t1 == t2) {
        iFileError(inf, "Brake: Fluid.P1.Temp must be != Fluid.P2.Temp ");
        return -1;
    }
    if (t1 <= 0 || t2 <= 0) {
        iValueError(inf, t1 <= 0 ? "Fluid.P1.Temp" : "Fluid.P2.Temp", "Brake: Fluid.Px.Temp must be > 0 (unit [K]) ");
        return -1;
    }
    // log10(log10(nu)) needs nu > 1; below that the law has no value, so refuse the points
    // instead of computing NaN pipe coefficients in every cycle.
    if (nu1 <= 1 || nu2 <= 1) {
        iValueError(inf, nu1 <= 1 ? "Fluid.P1.KinViscosity" : "Fluid.P2.KinViscosity", "Brake: Fluid.Px.KinViscosity must be > 1");
        return -1;
    }
    if (t1 < 213 || t2 < 213)
        iValueWarn(inf, t1 < 213 ? "Fluid.P1.Temp" : "Fluid.P2.Temp", "Brake: Fluid.Px.Temp is very low (Attention: unit [K] requested)");
    // Lays a straight line through both points. Example: viscosity 100 at 293 K and 10 at 393 K
    // give g1 = 0.301, g2 = 0, Slope = -0.00301 and Offset = 1.183.
    const double g1 = std::log10(std::log10(nu1)), g2 = std::log10(std::log10(nu2));
    temp->Slope = (g2 - g1) / (t2 - t1);
    temp->Offset = g1 - t1 * temp->Slope;
    // Needs Slope and Offset, so it must follow them.
    temp->KinViscRef = HydComp_KinVisc(temp, tRef);
    temp->Temp = tRef;
    return 0;
}

// Class wrappers of the engine (class 3), the clutches (class 7), the driveline (class 9) and
// the free ends: each chooses its component's kind from the vehicle data set, hands it its
// configuration, calls it every sub-step through the component's interface record in
// PowerTrain, declares the component's quantities and deletes it again. Main thread at
// creation, cycle thread per sub-step; nothing allocates per sub-step.
#include "vehicle/pt/frame/PowerTrain_Internal.h"

#include "core/dict/DataDict.h"
#include "core/num/LM.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "vehicle/records/VhclPart.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Indexed by wheel number, so the order is part of the data layout: the second rear axle (4, 5)
// comes before the second front axle (6, 7). DriveLine_DeclQuants appends these names to the ratio
// quantities.
const char *const WheelNames[PT_nWheelMax] = {"FL", "FR",  "RL",  "RR",  "RL2", "RR2",
                                              "FL2", "FR2", "RL3", "RR3", "RL4", "RR4"};

// Static zeroed records that the quantities of deleted instances are bound to.
double QuantPlaceholder[16];

// Forgets the copied operations and the handle without calling the kind's Delete, so a live handle
// must be destroyed first. The slot's Links are not touched.
void clearOps(tPTKindSlot &k)
{
    k.Desc = tModelClassDesc{};
    k.Handle = nullptr;
}

} // namespace

// ---- choosing a kind ----

int pt_Identify(tInfo *inf, int fileId, int modelClass, const char *prefix, const char *defaultKind,
                tPTIdent *id)
{
    *id = tPTIdent{};
    // Results: 0 with id->Desc set when the kind is registered, 1 for the kind "null", -1 on an
    // error. The component functions below treat both non-zero results as failure. After a 0 the
    // caller owes one pt_IdentDone, once it has finished with id->Inf; on the other results there
    // is nothing left to release.
    id->FileId = fileId;
    id->Version = -1;
    if (inf == nullptr) return -1;
    // Remembered so that the "No kind given" message below appears only when the identification
    // has not already logged an error of its own.
    const int err0 = Log_nError.load();
    tParamIdent pi{};
    tInfo *h = SimCore_Identify_VhclParams(&pi, inf, modelClass, prefix, defaultKind);
    if (h == nullptr) return -1;
    id->Inf = h;
    // An external kind lives in an info file of its own, and then h is a handle this function has
    // to dispose of. Otherwise h must be left alone, because its owner is the caller.
    id->External = pi.isExternal;
    if (pi.kind == nullptr) {
        if (Log_nError.load() == err0)
            LogErrF(EC_Init, "%s: No kind given, key '%s.Kind', file '%s'", prefix, prefix,
                    iGetFilename(inf));
        // Deleted directly, because h is not yet bound to fileId here. After InfoParam_Bind the
        // release goes through pt_IdentDone instead.
        if (id->External) InfoDelete(h);
        id->Inf = nullptr;
        return -1;
    }
    snprintf(id->Kind, sizeof id->Kind, "%s", pi.kind);
    id->Version = pi.version;
    // The key under which the kind was named, passed on to the kind's New and to error messages:
    // "FileIdent" in an external file, otherwise for example "PowerTrain.Engine.Kind".
    snprintf(id->KindKey, sizeof id->KindKey, "%s", id->External ? "FileIdent" : "");
    if (!id->External) snprintf(id->KindKey, sizeof id->KindKey, "%s.Kind", prefix);
    // "null" is a deliberate choice of no model, so it returns 1 without logging and without
    // looking up a description.
    if (std::strcmp(id->Kind, "null") == 0) {
        if (id->External) InfoDelete(h);
        id->Inf = nullptr;
        return 1;
    }
    InfoParam_Bind(fileId, h);
    char text[160];
    // The registry is searched by name and version in one text: kind "Abc" with version 3 is
    // looked up as "Abc 3", while a version of 0 or less gives plain "Abc".
    if (id->Version > 0)
        snprintf(text, sizeof text, "%s %d", id->Kind, id->Version);
    else
        snprintf(text, sizeof text, "%s", id->Kind);
    id->Desc = Model_Lookup2(modelClass, text, nullptr);
    if (id->Desc == nullptr) {
        // Has to run before pt_IdentDone, since the message is built with id->Inf.
        Model_LogUnknownKind(id->Inf, id->KindKey, prefix, id->Kind, id->Version);
        pt_IdentDone(id);
        return -1;
    }
    return 0;
}

// Releases the info file of an external kind by marking its file id for deletion; for a kind kept
// in the caller's data set it does nothing. Call it after the last use of id.Inf, which in the New
// functions means after the kind's New and DeclQuants.
void pt_IdentDone(const tPTIdent *id)
{
    if (id->External && id->Inf != nullptr) InfoParam_MarkForDeletion(id->FileId);
}

// ---- engine ----

void Engine_InitDefault(void)
{
    // Wipes the whole interface record including its CfgIF pointer, so it belongs before
    // Engine_New, which sets that pointer again.
    PowerTrain.Engine = tPTEngineIF{};
    PowerTrain.Trq_Ext2E = PowerTrain.FuelFlow_ext = PowerTrain.FuelLevel = 0;
}

// Reads the tank from the vehicle data set, picks the kind, lets the kind fill CfgIF and create
// its handle, and copies the operations last. A failure at any of these points leaves the slot
// without operations, so Engine_Calc then calls no kind.
int Engine_New(tInfo *inf, int)
{
    tPTEngineSlot &s = powerTrain.Engine;
    PowerTrain.Engine.CfgIF = &s.CfgIF;
    const char *pre = "PowerTrain.Engine";
    // The tank checks below don't return one by one: they log, go on, and are judged together by
    // comparing the error count, so a single start reports several wrong values.
    const int err0 = pt_ErrCount();
    auto fail = []() {
        clearOps(powerTrain.Engine.K);
        return -1;
    };
    if (inf == nullptr) return fail();

    // The fuel tank.
    const double level = iGetDblOpt(inf, "PowerTrain.Engine.FuelLevel", 80);
    // Stored even when out of range; the error logged next makes Engine_New fail at the count
    // comparison further down.
    PowerTrain.FuelLevel = level;
    if (level < 0 || level > 100)
        iValueError(inf, "PowerTrain.Engine.FuelLevel", "%s: initial fuel tank filling must be in the range 0...100", pre);
    s.TankVolume = iGetDblOpt(inf, "PowerTrain.Engine.TankVolume", 50);
    // The substitute keeps the reciprocal below finite while the remaining keys are still being
    // checked. It doesn't rescue the start, as the logged error still counts.
    if (s.TankVolume <= 0) {
        iValueError(inf, "PowerTrain.Engine.TankVolume", "%s: fuel tank volume must be positive", pre);
        s.TankVolume = 50;
    }
    s.TankVolume_inv = 1 / s.TankVolume;
    s.FuelDensity = iGetDblOpt(inf, "PowerTrain.Engine.FuelDensity", 0.75);
    if (s.FuelDensity <= 0) {
        iValueError(inf, "PowerTrain.Engine.FuelDensity", "%s: fuel density must be positive", pre);
        s.FuelDensity = 0.75;
    }
    s.FuelHeatValue = iGetDblOpt(inf, "PowerTrain.Engine.FuelHeatValue", 11.3);
    // The tank is tracked in litres, the level in percent: with the defaults 50 * 80 / 100 gives
    // 40 l. HeatPerVolume becomes 11.3 * 0.75 = 8.475 per litre.
    s.TankFuel = s.TankVolume * level / 100;
    s.HeatPerVolume = s.FuelHeatValue * s.FuelDensity;
    PowerTrain_GetMassParam(inf, "PowerTrain.Engine.Tank.Bdy", &s.CfgIF.TankBdy, s.CfgIF.TankOri, 0);
    if (pt_ErrCount() != err0) return fail();

    tPTIdent id;
    if (pt_Identify(inf, pt_FileId(1083), ModelClass_PTEngine, pre, nullptr, &id) != 0)
        return fail();
    VH.VhclPart_MarkEncrypted(VhclPart_PTEngine, id.Inf);
    // Set before the kind's New is called, so that the kind finds the density in the configuration
    // it receives.
    s.CfgIF.FuelDensity = s.FuelDensity;
    // A kind may come without New; it then runs with a null handle. A New that exists and returns
    // null is a failure.
    if (auto fnew = Model_OpAs<tEngineNew>(id.Desc->New)) {
        s.K.Handle = fnew(id.Inf, &s.CfgIF, id.KindKey, "");
        if (s.K.Handle == nullptr) {
            pt_IdentDone(&id);
            return fail();
        }
        InfoParam_GetModelDescr(id.FileId, id.Desc, s.K.Handle);
    }
    // Copied only after New has succeeded, so a failed creation leaves no callable operations
    // behind. PreSimSetup is then cleared in the copy, not in the registered description.
    pt_CopyOps(&s.K.Desc, id.Desc);
    s.K.Desc.PreSimSetup = nullptr;
    // The kind declares its own quantities here, with the handle from New; those common to the
    // engine kinds come from Engine_DeclQuants.
    if (s.K.Desc.DeclQuants != nullptr) s.K.Desc.DeclQuants(s.K.Handle);
    pt_IdentDone(&id);
    return 0;
}

namespace {
void emptyTank()
{
    LogErrF(EC_Sim, "Empty fuel tank");
}


// The table at key as rows of n numbers (columns the words of its columns): true when the table
// reader can take it (or the key is missing), else false after an error naming the first row
// that holds a word or a number of numbers the n columns cannot take, with its text, the key and
// the file (the reader alone says only that the table is wrong).
bool rowsComplete(tInfo *inf, const char *key, int n, const char *columns)
{
    // Kind 2 is the multi-line text form, which is the one that can be checked row by row.
    if (InfoKeyKind(inf, key) != 2) return true; // a one-line value is the table reader's
    const char **lines = nullptr;
    if (InfoGetTxt(&lines, inf, key) != 0 || lines == nullptr) return true;
    int total = 0, word = -1, odd = -1;
    for (int r = 0; lines[r] != nullptr; ++r) {
        // A negative result means the row holds a word, 0 a row without numbers, otherwise the
        // count of numbers. Rows with a word add nothing to total, which is why a word is reported
        // ahead of a wrong count.
        const int k = iTextNumbers(lines[r], nullptr, 0);
        if (k < 0 && word < 0) word = r;
        if (k > 0) total += k;
        // Remembers the first uneven row, but that alone is no error: the sum decides. With n = 2,
        // rows of 2, 3 and 1 numbers add up to 6 and pass, while rows of 2 and 1 add up to 3 and
        // the second row is named.
        if (k > 0 && k % n != 0 && odd < 0) odd = r;
    }
    bool ok = true;
    if (word >= 0) {
        iValueError(inf, key, "Row %d '%s' holds a word that is no number, not %d numbers %s", word + 1, lines[word],
                    n, columns);
        ok = false;
    } else if (total % n != 0 && odd >= 0) {
        const int k = iTextNumbers(lines[odd], nullptr, 0);
        iValueError(inf, key, "Row %d '%s' holds %d number%s, not %d %s", odd + 1, lines[odd], k, k == 1 ? "" : "s", n,
                    columns);
        ok = false;
    }
    // Freed after the messages, because they quote the rows through this array.
    std::free(lines);
    return ok;
}
} // namespace

// Runs the kind for one sub-step and then does the bookkeeping shared by the kinds: shaft torque,
// speed for the frame and fuel. The bookkeeping runs even if the kind reports an error, whose code
// is handed back at the end.
int Engine_Calc(double dt, int)
{
    tPTEngineSlot &s = powerTrain.Engine;
    tPTEngineIF &e = PowerTrain.Engine;
    int rv = 0;
    if (auto calc = Model_OpAs<tEngineCalc>(s.K.Desc.Calc)) rv = calc(s.K.Handle, &e, dt);
    // The external torque is added for the shaft alone; e.Trq, and with it the quantity
    // PT.Engine.Trq, keeps the kind's own torque.
    s.TrqShaft_out = e.Trq + PowerTrain.Trq_Ext2E;
    s.InertShaft_out = e.Inert;
    PowerTrain.IF.Engine_rotv = e.rotv;
    // Integrates refuelling minus consumption in l/s. Fuel beyond the tank volume is dropped, but
    // there is no lower bound: the negative level is what the check below recognises. From 40 l, a
    // net 0.002 l/s over one second leaves 39.998 l, or 79.996 % of 50 l.
    s.TankFuel = pt_Min(s.TankVolume, s.TankFuel + (PowerTrain.FuelFlow_ext - e.FuelFlow) * dt);
    PowerTrain.FuelLevel = s.TankFuel * s.TankVolume_inv * 100;
    // Restricted to the running simulation, so a negative level in another state logs nothing. A
    // level of exactly 0 doesn't count as empty yet.
    if (SimCore.State == SCState_Simulate && PowerTrain.FuelLevel < 0)
        emptyTank();
    return rv;
}

// Links go first, while handle and operations still exist. The Delete pointer is fetched before
// clearOps wipes the description, and Calc is cleared before the handle dies, so Engine_Calc can
// no longer reach the kind through it.
int Engine_Delete(int)
{
    tPTEngineSlot &s = powerTrain.Engine;
    Delete_Links(&s.K.Links);
    auto del = Model_OpAs<tKindDelete>(s.K.Desc.Delete);
    s.K.Desc.New = s.K.Desc.Calc = nullptr;
    if (del != nullptr && s.K.Handle != nullptr) del(s.K.Handle);
    clearOps(s.K);
    // Maps are freed here only if Engine_GetCfgOutIF has claimed them through this flag. Pointers
    // and flag are reset so that a second call doesn't free them again.
    if (s.MapsOwned) {
        LMDelete(s.CfgIF.TrqFull);
        LMDelete(s.CfgIF.TrqDrag);
        LMDelete(s.CfgIF.TrqOpt);
        s.CfgIF.TrqFull = s.CfgIF.TrqDrag = s.CfgIF.TrqOpt = nullptr;
        s.MapsOwned = 0;
    }
    return 0;
}

// Binds quantities to fields of the two global records. The external inputs FuelFlow_ext and
// Trq_Ext2E are declared with the place DDictPlace_VC, the rest with DDictPlace_None.
void Engine_DeclQuants(int)
{
    tPTEngineIF &e = PowerTrain.Engine;
    tDDefault *df = DDefaultCreate("PT.Engine.");
    DDefDouble4(df, "Trq", "Nm", &e.Trq, DDictPlace_None);
    DDefDouble4(df, "rot", "rad", &e.rot, DDictPlace_None);
    DDefDouble4(df, "FuelFlow", "l/s", &e.FuelFlow, DDictPlace_None);
    DDefDouble4(df, "FuelLevel", "%", &PowerTrain.FuelLevel, DDictPlace_None);
    DDefDouble4(df, "FuelFlow_ext", "l/s", &PowerTrain.FuelFlow_ext, DDictPlace_VC);
    DDefDouble4(df, "Trq_Ext2E", "Nm", &PowerTrain.Trq_Ext2E, DDictPlace_VC);
    DDefDouble4(df, "PwrO", "W", &powerTrain.Engine.PwrO, DDictPlace_None);
    DDefaultDelete(df);
}

int Engine_GetCfgOutIF(tInfo *inf, tPTEngineCfgIF *cfg, const char *name)
{
    // Most checks below log and carry on, and the result is -1 if the error count has risen by the
    // end. An error from the mass parameters returns at once.
    const int err0 = pt_ErrCount();
    char msg[160];
    snprintf(msg, sizeof msg, "PowerTrain.Engine %s", name != nullptr ? name : "");
    const struct {
        // def is in rpm as in the data set, subst in rad/s as stored. Both describe the same
        // speed: 500 rpm is 52.36 rad/s.
        const char *key;
        double def;
        double *v;
        const char *what;
        double subst;
    } speeds[] = {{"PowerTrain.Engine.rotv_off", 500, &cfg->rotv_off, "Engine off speed",
                   52.359877499999996},
                  {"PowerTrain.Engine.rotv_max", 8000, &cfg->rotv_max, "Engine maximum speed",
                   837.7580399999999},
                  {"PowerTrain.Engine.rotv_idle", 800, &cfg->rotv_idle, "Engine idle speed",
                   83.775804},
                  {"PowerTrain.Engine.rotv_opt", 2300, &cfg->rotv_opt, "Engine optimal speed",
                   240.8554365}};
    // Values are converted to rad/s before the test. A speed of zero or less is logged and
    // replaced, so the comparison of idle and maximum speed that follows works on positive
    // numbers. That comparison accepts equal speeds.
    for (const auto &s : speeds) {
        *s.v = iGetDblOpt(inf, s.key, s.def) * PT_Rpm2Rad;
        if (*s.v <= 0) {
            // The file (an FMU's plug-in info file names its kind) and the key say where.
            LogErrF(EC_Init, "%s isn't allowed to be zero or negative ('%s'), key '%s', file '%s'", s.what,
                    iValueText(inf, s.key), s.key, iGetFilename(inf));
            *s.v = s.subst;
        }
    }
    // An idle speed above the maximum speed is one the engine never reaches: the car would wait
    // for its start state until the start's time-out.
    if (cfg->rotv_idle > cfg->rotv_max)
        iValueError(inf, "PowerTrain.Engine.rotv_idle",
                    "Value '%g' is above %g rpm, the engine's maximum speed "
                    "('PowerTrain.Engine.rotv_max')",
                    cfg->rotv_idle * PT_Rad2Rpm, cfg->rotv_max * PT_Rad2Rpm);
    const struct {
        const char *key;
        tLinMap **map;
        const char *what;
    } maps[] = {{"PowerTrain.Engine.TrqFull", &cfg->TrqFull, "full load torque"},
                {"PowerTrain.Engine.TrqDrag", &cfg->TrqDrag, "drag torque"},
                {"PowerTrain.Engine.TrqOpt", &cfg->TrqOpt, "torque with opt. consumption"}};
    // The three maps are independent: a faulty table is logged and skipped, and the next is still
    // read. A missing key is no error here and leaves the map pointer as it was.
    for (const auto &m : maps) {
        if (!rowsComplete(inf, m.key, 2, "(speed [rpm], torque [Nm])")) continue;
        int rows = 0;
        float *t = iGetTableFltOpt2(inf, m.key, nullptr, 2, &rows);
        if (t == nullptr) continue;
        if (!pt_TableFinite(inf, m.key, t, rows, 2)) {
            free(t);
            continue;
        }
        // The table is stored by columns: the first rows values are speeds, the next rows values
        // torques. So this loop converts the speeds only, for example 1000 rpm to 104.72 rad/s,
        // and t + rows passes the torques unchanged in Nm.
        for (int i = 0; i < rows; i++) t[i] = static_cast<float>(t[i] * PT_Rpm2Rad);
        *m.map = LMInit(t, t + rows, rows, LM_FORM_BREAKPOINTS);
        free(t);
        if (*m.map == nullptr)
            iFileError(inf, "%s: Can't initalize engine %s look-up table '%s'", msg, m.what, m.key);
    }
    const char *ok = "PowerTrain.Engine.Crankshaft.Orientation";
    const char *o = iGetStrOpt(inf, ok, "x-axis");
    const double rx = cfg->Ori[0], ry = cfg->Ori[1], rz = cfg->Ori[2];
    // CrankAxis is the chosen column of the rotation matrix Rz(rz) * Ry(ry) * Rx(rx), thus a unit
    // vector. With zero angles "x-axis" gives (1, 0, 0); with rz = 90 degrees and the others zero
    // it gives (0, 1, 0). Changing one formula alone would break the agreement of the three cases.
    if (std::strcmp(o, "x-axis") == 0) {
        cfg->CrankAxis[0] = std::cos(rz) * std::cos(ry);
        cfg->CrankAxis[1] = std::sin(rz) * std::cos(ry);
        cfg->CrankAxis[2] = -std::sin(ry);
    } else if (std::strcmp(o, "y-axis") == 0) {
        cfg->CrankAxis[0] = std::cos(rz) * std::sin(ry) * std::sin(rx) - std::cos(rx) * std::sin(rz);
        cfg->CrankAxis[1] = std::sin(rz) * std::sin(ry) * std::sin(rx) + std::cos(rz) * std::cos(rx);
        cfg->CrankAxis[2] = std::sin(rx) * std::cos(ry);
    } else if (std::strcmp(o, "z-axis") == 0) {
        cfg->CrankAxis[0] = std::sin(ry) * std::cos(rx) * std::cos(rz) + std::sin(rx) * std::sin(rz);
        cfg->CrankAxis[1] = std::sin(ry) * std::cos(rx) * std::sin(rz) - std::sin(rx) * std::cos(rz);
        cfg->CrankAxis[2] = std::cos(rx) * std::cos(ry);
    } else {
        // CrankAxis keeps its former content for an unknown word; the logged error turns the
        // result into -1.
        iFileError(inf, "%s: %s = %s is not a valid crankshaft orientation", msg, ok, o);
    }
    if (PowerTrain_GetMassParam(inf, "PowerTrain.Engine.Bdy", &cfg->Bdy, cfg->Ori, 1) < 0)
        return -1;
    powerTrain.Engine.MapsOwned = 1;
    return pt_ErrCount() != err0 ? -1 : 0;
}

// Engine and tank are added as two bodies with separate mounting points. e must be complete by
// now, including the tank body that Engine_New reads before it calls the kind.
void Engine_TransferToPTCfgIF_AddBdy(tPowerTrainCfgIF *ptCfg, const tPTEngineCfgIF *e)
{
    ptCfg->Engine_rotv_max = e->rotv_max;
    ptCfg->Engine_rotv_idle = e->rotv_idle;
    PowerTrain_AddBdy(ptCfg, &e->Bdy, e->Mounting);
    PowerTrain_AddBdy(ptCfg, &e->TankBdy, e->TankMounting);
}

// ---- clutches ----

void Clutch_InitDefault(int n)
{
    PowerTrain.Clutch[n] = tPTClutchIF{};
}

// Same course as Engine_New, without parameters of its own: what a clutch needs is read by its
// kind. The number n goes to the kind as text, because it is part of the data set keys, as in
// "PowerTrain.Clutch.1.ClKind".
int Clutch_New(tInfo *inf, int n)
{
    tPTClutchSlot &s = powerTrain.Clutch[n];
    PowerTrain.Clutch[n].CfgIF = &s.CfgIF;
    char pre[40], num[8];
    snprintf(pre, sizeof pre, "%s.%d", "PowerTrain.Clutch", n);
    snprintf(num, sizeof num, "%d", n);
    tPTIdent id;
    // n is added to the file id so that two clutches with external files don't share one binding.
    if (pt_Identify(inf, pt_FileId(1099 + n), ModelClass_PTClutch, pre, nullptr, &id) != 0) {
        clearOps(s.K);
        return -1;
    }
    VH.VhclPart_MarkEncrypted(VhclPart_PTClutch, id.Inf);
    if (auto fnew = Model_OpAs<tClutchNew>(id.Desc->New)) {
        s.K.Handle = fnew(id.Inf, &s.CfgIF, id.KindKey, num);
        if (s.K.Handle == nullptr) {
            clearOps(s.K);
            pt_IdentDone(&id);
            return -1;
        }
        InfoParam_GetModelDescr(id.FileId, id.Desc, s.K.Handle);
    }
    pt_CopyOps(&s.K.Desc, id.Desc);
    if (s.K.Desc.DeclQuants != nullptr) s.K.Desc.DeclQuants(s.K.Handle);
    pt_IdentDone(&id);
    return 0;
}

// A slot without Calc, such as after a failed Clutch_New, counts as success and leaves the
// interface record untouched.
int Clutch_Calc(double dt, int n)
{
    tPTClutchSlot &s = powerTrain.Clutch[n];
    auto calc = Model_OpAs<tClutchCalc>(s.K.Desc.Calc);
    return calc != nullptr ? calc(s.K.Handle, &PowerTrain.Clutch[n], dt) : 0;
}

int Clutch_Delete(int n)
{
    tPTClutchSlot &s = powerTrain.Clutch[n];
    Delete_Links(&s.K.Links);
    auto del = Model_OpAs<tKindDelete>(s.K.Desc.Delete);
    s.K.Desc.New = s.K.Desc.Calc = nullptr;
    if (del != nullptr && s.K.Handle != nullptr) del(s.K.Handle);
    clearOps(s.K);
    // Also resets the record's CfgIF pointer, which Clutch_New sets again. It comes after the
    // kind's Delete, so the kind still finds its interface record intact.
    Clutch_InitDefault(n);
    return 0;
}

void Clutch_DeclQuants(int n)
{
    tPTClutchIF &c = PowerTrain.Clutch[n];
    tPTClutchSlot &s = powerTrain.Clutch[n];
    tDDefault *df = DDefaultCreate("PT.Clutch.%d.", n);
    DDefDouble4(df, "Pos", "", &c.Pos, DDictPlace_None);
    DDefDouble4(df, "Trq_in", "Nm", &c.Trq_in, DDictPlace_None);
    DDefDouble4(df, "Trq_out", "Nm", &c.Trq_out, DDictPlace_None);
    DDefDouble4(df, "rot_in", "rad", &c.rot_in, DDictPlace_None);
    DDefDouble4(df, "rotv_in", "rad/s", &c.rotv_in, DDictPlace_None);
    DDefDouble4(df, "rot_out", "rad", &c.rot_out, DDictPlace_None);
    DDefDouble4(df, "rotv_out", "rad/s", &c.rotv_out, DDictPlace_None);
    DDefDouble4(df, "i_TrqIn2Out", "", &c.i_TrqIn2Out, DDictPlace_None);
    DDefDouble4(df, "PwrI", "W", &s.PwrI, DDictPlace_None);
    DDefDouble4(df, "PwrO", "W", &s.PwrO, DDictPlace_None);
    DDefaultDelete(df);
}

int Clutch_GetCfgOutIF(tInfo *inf, tPTClutchCfgIF *cfg, const char *name, const char *n)
{
    const int err0 = pt_ErrCount();
    char key[64];
    snprintf(key, sizeof key, "PowerTrain.Clutch.%s.ClKind", n);
    // Without the key the clutch keeps the kind its owner gave it.
    if (const char *s = iGetStrOpt(inf, key, nullptr)) {
        static const char *const kinds[] = {"Closed", "Open", "Friction", "Converter"};
        bool found = false;
        // The position in kinds is the stored code, so "Friction" gives 2. Reordering the names
        // would change the meaning of ClKind elsewhere.
        for (int k = 0; k < 4; k++)
            if (std::strcmp(s, kinds[k]) == 0) {
                cfg->ClKind = k;
                found = true;
            }
        if (!found)
            iFileError(inf, "PowerTrain.Clutch.%s %s: %s = %s is not a valid Clutch kind", n,
                       name != nullptr ? name : "", key, s);
    }
    return pt_ErrCount() != err0 ? -1 : 0;
}

int Clutch_PreSimSetup(const tPTPreSimIF *pre)
{
    tPTClutchSlot &s = powerTrain.Clutch[0];
    tPTClutchPreSimIF c{};
    // The driver's clutch value counts only if the first gearbox is manual; for other gearbox
    // kinds the position handed over is fixed at 1.
    c.Pos = powerTrain.GearBox[0].CfgIF.GBKind == GBKind_Manual ? pre->Clutch : 1.0;
    c.rotv = pre->Engine_rotv;
    auto f = Model_OpAs<tClutchPreSim>(s.K.Desc.PreSimSetup);
    // A kind without a start state calculation is no error. From those that have one, negative
    // results become -1 and the others 0.
    if (f == nullptr) return 0;
    return f(s.K.Handle, &c, &PowerTrain.Clutch[0]) < 0 ? -1 : 0;
}

// Variant for an arbitrary clutch: it takes no pedal or engine speed from the pre-simulation
// record, but starts from the output speed already in the clutch's interface, which must therefore
// be set beforehand.
int Clutch_PreSimSetup_ModularPT(const tPTPreSimIF *, int n)
{
    tPTClutchSlot &s = powerTrain.Clutch[n];
    tPTClutchPreSimIF c{0, PowerTrain.Clutch[n].rotv_out};
    auto f = Model_OpAs<tClutchPreSim>(s.K.Desc.PreSimSetup);
    if (f == nullptr) return 0;
    return f(s.K.Handle, &c, &PowerTrain.Clutch[n]) < 0 ? -1 : 0;
}

// ---- driveline ----

int DriveLine_InitDefault(void)
{
    // The external source torques lie outside the interface record, so they need clearing
    // separately. DriveLine_Delete relies on this too, so that no old torque acts on the next
    // driveline.
    std::memset(PowerTrain.DriveSrcTrq_ext, 0, sizeof PowerTrain.DriveSrcTrq_ext);
    PowerTrain.DriveLine = tPTDriveLineIF{};
    return 0;
}

int DriveLine_New(tInfo *inf)
{
    tPTDriveLineSlot &s = powerTrain.DriveLine;
    tPTDriveLineCfgIF &cfg = s.CfgIF;
    PowerTrain.DriveLine.CfgIF = &cfg;
    tPTIdent id;
    if (pt_Identify(inf, pt_FileId(1136), ModelClass_PTDriveLine, "PowerTrain.DL", nullptr, &id) !=
        0) {
        clearOps(s.K);
        return -1;
    }
    VH.VhclPart_MarkEncrypted(VhclPart_PTDriverLine, id.Inf);
    if (auto fnew = Model_OpAs<tDriveLineNew>(id.Desc->New)) {
        s.K.Handle = fnew(id.Inf, &cfg, id.KindKey);
        if (s.K.Handle == nullptr) {
            clearOps(s.K);
            pt_IdentDone(&id);
            return -1;
        }
        InfoParam_GetModelDescr(id.FileId, id.Desc, s.K.Handle);
    }
    // Must follow the kind's New, which receives cfg to fill in. Scanning from the top makes
    // nDriveSrc the highest used index plus one, gaps included: positions at 0 and 2 give 3. If no
    // source has a position, nDriveSrc stays as it is.
    for (int i = PT_nCompMax - 1; i >= 0; i--)
        if (cfg.DriveSourcePos[i] != DSP_NoPosition) {
            cfg.nDriveSrc = i + 1;
            break;
        }
    pt_CopyOps(&s.K.Desc, id.Desc);
    if (s.K.Desc.DeclQuants != nullptr) s.K.Desc.DeclQuants(s.K.Handle);
    pt_IdentDone(&id);
    return 0;
}

// Copies the tire and brake torques into the driveline's inputs and pairs them with the wheel
// speeds they belong to. It has to run before DriveLine_Step, which lets the kind move WheelOut on
// to new speeds.
void DriveLine_TakeWheelIn(void)
{
    tPTDriveLineIF &dl = PowerTrain.DriveLine;
    const tPowerTrainIF &f = PowerTrain.IF;
    const int n = std::min(powerTrain.CfgIF.nWheels, static_cast<int>(PT_nWheelMax));
    for (int i = 0; i < n; i++) {
        dl.WheelIn[i].Trq_Brake = f.WheelIn[i].Trq_Brake;
        dl.WheelIn[i].Trq_T2W = f.WheelIn[i].Trq_T2W;
        dl.WheelIn[i].Trq_WhlBearing = f.WheelIn[i].Trq_WhlBearing;
        dl.WheelIn[i].TrqDamp_T2W = f.WheelIn[i].TrqDamp_T2W;
        dl.WheelIn[i].TrqRate_T2W = f.WheelIn[i].TrqRate_T2W;
        // The tires took their torques at the speeds the wheels have now (the car reads them
        // from the last step).
        dl.WheelIn[i].rotv_T2W = dl.WheelOut[i].rotv;
    }
    // Restarts together with the new set of tire torques taken above.
    dl.Time_T2W = 0;
}

int DriveLine_Step(double dt)
{
    tPTDriveLineSlot &s = powerTrain.DriveLine;
    tPTDriveLineIF &dl = PowerTrain.DriveLine;
    tPowerTrainIF &f = PowerTrain.IF;
    // The driveline's own inputs: it reads no other, and only theirs are quantities a user can
    // set.
    const int n = std::max(s.CfgIF.nDriveSrc, 1);
    // The external torque is added into Trq_in itself, so Trq_in must hold a freshly set torque
    // before each call; a leftover value would collect the external part again and again. Source 0
    // is served even when nDriveSrc is 0.
    for (int j = 0; j < n; j++) dl.DriveIn[j].Trq_in += PowerTrain.DriveSrcTrq_ext[j];
    int rv = 0;
    if (auto calc = Model_OpAs<tDriveLineCalc>(s.K.Desc.Calc)) rv = calc(s.K.Handle, &dl, dt);
    f.DL_iDiff_mean = dl.iDiff_mean;
    // Added rather than assigned, so support torques already entered by others are kept. The sums
    // must be reset outside this function, or they would grow with each call.
    for (int k = 0; k < 3; k++) {
        f.Trq_Supp2Bdy1[k] += dl.Trq_Supp2Bdy1[k];
        f.Trq_Supp2Bdy1B[k] += dl.Trq_Supp2Bdy1B[k];
    }
    for (int k = 0; k < 2; k++) f.Trq_Supp2BdyEng[k] += dl.Trq_Supp2BdyEng[k];
    return rv;
}

// Publishes the wheel results to the frame. Wheels beyond the vehicle's count are left untouched.
void DriveLine_GiveWheelOut(void)
{
    const tPTDriveLineIF &dl = PowerTrain.DriveLine;
    tPowerTrainIF &f = PowerTrain.IF;
    const int n = std::min(powerTrain.CfgIF.nWheels, static_cast<int>(PT_nWheelMax));
    for (int i = 0; i < n; i++) {
        tPTWheelOut &o = f.WheelOut[i];
        o.rot = dl.WheelOut[i].rot;
        o.rotv = dl.WheelOut[i].rotv;
        o.Trq_B2W = dl.WheelOut[i].Trq_B2W;
        o.Trq_Drive = dl.WheelOut[i].Trq_Drive;
        o.Trq_Supp2WC = dl.WheelOut[i].Trq_Supp2WC;
    }
}

int DriveLine_CalcSubStep(double dt, bool first)
{
    // Taken over in the first sub-step only: the tire torques stay fixed for the whole step, and
    // repeating this would pair them with later wheel speeds and restart Time_T2W.
    if (first) DriveLine_TakeWheelIn();
    const int rv = DriveLine_Step(dt);
    DriveLine_GiveWheelOut();
    return rv;
}

// For a step that isn't divided: the wheel inputs are taken afresh on each call.
int DriveLine_Calc(double dt)
{
    return DriveLine_CalcSubStep(dt, true);
}

int DriveLine_Delete(void)
{
    tPTDriveLineSlot &s = powerTrain.DriveLine;
    Delete_Links(&s.K.Links);
    auto del = Model_OpAs<tKindDelete>(s.K.Desc.Delete);
    s.K.Desc.New = s.K.Desc.Calc = nullptr;
    if (del != nullptr && s.K.Handle != nullptr) del(s.K.Handle);
    clearOps(s.K);
    DriveLine_InitDefault();
    return 0;
}

// Depends on nDriveSrc as settled in DriveLine_New, so it has to run after it. Names are put
// together per source and wheel, such as "PT.DL.DriveSrc.0.i_D2WFL".
void DriveLine_DeclQuants(void)
{
    tPTDriveLineIF &dl = PowerTrain.DriveLine;
    const tPTDriveLineCfgIF &cfg = powerTrain.DriveLine.CfgIF;
    tDDefault *df = DDefaultCreate("PT.DL.");
    const int nw = std::min(cfg.nWheels, static_cast<int>(PT_nWheelMax));
    for (int i = 0; i < cfg.nDriveSrc && i < PT_nCompMax; i++) {
        char pre[32], name[64];
        snprintf(pre, sizeof pre, "DriveSrc.%d.", i);
        snprintf(name, sizeof name, "%sTrq_in", pre);
        DDefDouble4(df, name, "Nm", &dl.DriveIn[i].Trq_in, DDictPlace_None);
        snprintf(name, sizeof name, "%srot_in", pre);
        DDefDouble4(df, name, "rad", &dl.DriveOut[i].rot_in, DDictPlace_None);
        snprintf(name, sizeof name, "%srotv_in", pre);
        DDefDouble4(df, name, "rad/s", &dl.DriveOut[i].rotv_in, DDictPlace_None);
        snprintf(name, sizeof name, "%sTrq_ext", pre);
        // This is the torque DriveLine_Step adds to Trq_in, so the Trq_in declared above shows the
        // sum once a step has run.
        DDefDouble4(df, name, "Nm", &PowerTrain.DriveSrcTrq_ext[i], DDictPlace_VC);
        for (int k = 0; k < nw; k++) {
            snprintf(name, sizeof name, "%si_D2W%s", pre, WheelNames[k]);
            DDefDouble4(df, name, "", &dl.DriveOut[i].i_D2W[k], DDictPlace_None);
        }
    }
    DDefaultDelete(df);
}

int DriveLine_GetCfgOutIF(tInfo *inf, tPTDriveLineCfgIF *cfg, const char *name)
{
    const int err0 = pt_ErrCount();
    // The codes don't follow the order of the list: Front2 is 5, between Rear2 and Rear3, and the
    // single wheels start at 10. They must agree with the position constants used elsewhere, such
    // as DSP_NoPosition.
    static const struct {
        const char *name;
        int code;
    } pos[] = {{"NoPosition", 0}, {"Center", 1}, {"Front", 2}, {"Rear", 3},  {"Rear2", 4},
               {"Rear3", 6},      {"Rear4", 7},  {"Front2", 5}, {"FL", 10},  {"FR", 11},
               {"RL", 12},        {"RR", 13},    {"RL2", 14},   {"RR2", 15}, {"FL2", 16},
               {"FR2", 17},       {"RL3", 18},   {"RR3", 19},   {"RL4", 20}, {"RR4", 21}};
    cfg->iDiff_mean = iGetDblOpt(inf, "PowerTrain.DL.iDiff_mean", 3);
    // Larger counts are cut to the size of DriveSourcePos, and a count of 0 or less reads no
    // position.
    const int n = std::min(iGetIntOpt(inf, "PowerTrain.DL.nDriveSource", 1),
                           static_cast<int>(PT_nCompMax));
    for (int i = 0; i < n; i++) {
        char key[64];
        // The first source has no number in its key, so the second one reads DriveSourcePos1, the
        // third DriveSourcePos2.
        if (i == 0)
            snprintf(key, sizeof key, "PowerTrain.DL.DriveSourcePos");
        else
            snprintf(key, sizeof key, "PowerTrain.DL.DriveSourcePos%d", i);
        const char *s = iGetStr(inf, key);
        if (s == nullptr) continue;
        bool found = false;
        for (const auto &p : pos)
            if (std::strcmp(s, p.name) == 0) {
                cfg->DriveSourcePos[i] = p.code;
                found = true;
            }
        if (!found)
            iFileError(inf,
                       "PowerTrain.DL %s: %s = %s is not a valid Drive Source Position. Following "
                       "kinds are supported: NoPosition, Center, Front, Rear, Rear2, Rear3, Rear4, "
                       "Front2, FL, FR, RL, RR, RL2, RR2, FL2, FR2, RL3, RR3, RL4, RR4",
                       name != nullptr ? name : "", key, s);
    }
    return pt_ErrCount() != err0 ? -1 : 0;
}

double DriveLine_TransferToPTCfgIF(tPowerTrainCfgIF *ptCfg, const tPTDriveLineCfgIF *dlCfg)
{
    ptCfg->DL_iDiff_mean = dlCfg->iDiff_mean;
    return ptCfg->DL_iDiff_mean;
}

int DriveLine_PreSimSetup(const tPTPreSimIF *pre, int nWheels)
{
    tPTDriveLineSlot &s = powerTrain.DriveLine;
    // Zeroed and longer than the vehicle may need, so that the kind finds 0 for wheels the vehicle
    // doesn't have.
    double rotv[13] = {};
    for (int i = 0; i < nWheels && i < PT_nWheelMax; i++) rotv[i] = pre->WheelRotv[i];
    auto f = Model_OpAs<tDriveLinePreSim>(s.K.Desc.PreSimSetup);
    if (f == nullptr) return 0;
    return f(s.K.Handle, rotv, &PowerTrain.DriveLine) < 0 ? -1 : 0;
}

// Gives the drive source outputs one common start speed; without a value provided by the vehicle
// they start at rest.
void PreSimSetup_DriveOutRotv(tPTDriveLineIF *dl)
{
    const double *r = PowerTrain_Vehicle.DriveOutRotv0;
    for (auto &d : dl->DriveOut) d.rotv_in = r != nullptr ? *r : 0.0;
}

// ---- free ends ----

tPTFreeEndModel *FreeEndModel_New(tInfo *inf, const char *, const char *n)
{
    // Builds the key prefix, for example "PowerTrain.FreeEnd.0.", and returns a model the caller
    // owns and gives back through FreeEndModel_Delete. Null means an error was logged and nothing
    // is left allocated.
    char pre[64], key[96];
    snprintf(pre, sizeof pre, "%s.%s.", "PowerTrain.FreeEnd", n);
    auto *m = new (std::nothrow) tPTFreeEndModel{};
    if (m == nullptr) {
        LogErrF(EC_Init, "%s %s: Out of memory.", pre, "FreeEnd");
        return nullptr;
    }
    snprintf(key, sizeof key, "%sI", pre);
    // Zero is allowed, since FreeEndModel_Calc adds the inertia of the connected shaft.
    m->I = iGetDblOpt(inf, key, 0);
    if (m->I < 0) {
        iValueError(inf, key, "%s: No negative inertia is allowed.", pre);
        delete m;
        return nullptr;
    }
    snprintf(key, sizeof key, "%sFric", pre);
    m->Fric = iGetDblOpt(inf, key, 0);
    if (m->Fric < 0) {
        iValueError(inf, key, "%s: No negative friction coefficient is allowed.", pre);
        delete m;
        return nullptr;
    }
    return m;
}

int FreeEndModel_Calc(tPTFreeEndModel *m, tPTFreeEndIF *fe, double dt)
{
    const double J = m->I + fe->Inert_in;
    if (J <= 0) return 0; // no defined acceleration: the shaft keeps its speed
    // The new speed is computed first and then turns the angle. With J = 0.5, 10 Nm, no friction
    // and dt = 0.001 from rest, a is 20, rotv becomes 0.02 and rot grows by 0.00002. Friction acts
    // at the old speed.
    const double a = (fe->Trq_ext + fe->Trq_in - m->Fric * fe->rotv) / J;
    fe->rotv += a * dt;
    fe->rot += fe->rotv * dt;
    return 0;
}

int FreeEndModel_ModelCheck(tPTFreeEndModel *m)
{
    FILE *f = pt_DesignFile();
    // Without an open design file there is nothing to report to, which counts as success.
    if (f == nullptr) return 0;
    fprintf(f, "### FreeEnd\n");
    fprintf(f, "FreeEnd.I          =     %10.7f\n", m->I);
    fprintf(f, "FreeEnd.Fric_coeff =     %10.7f\n", m->Fric);
    fprintf(f, "\n");
    return 0;
}

void FreeEndModel_Delete(tPTFreeEndModel *m)
{
    delete m;
}

int FreeEnd_New(tInfo *inf, int n)
{
    char num[8], key[64];
    snprintf(num, sizeof num, "%d", n);
    snprintf(key, sizeof key, "%s.%s.Kind", "PowerTrain.FreeEnd", num);
    // Overwrites the pointer without releasing a former model, so FreeEnd_Delete has to come
    // before a second FreeEnd_New for the same n.
    powerTrain.FreeEnd[n].Model = FreeEndModel_New(inf, key, num);
    return powerTrain.FreeEnd[n].Model != nullptr ? 0 : -1;
}

int FreeEnd_Calc(double dt, int n)
{
    tPTFreeEndSlot &s = powerTrain.FreeEnd[n];
    if (s.Model == nullptr) return 0;
    tPTFreeEndIF &fe = PowerTrain.FreeEnd[n];
    // Must be saved before the calculation, which overwrites fe.rotv. With Fric = 0.01, an old
    // speed of 100 and a new one of 101, the friction power is 101 W.
    const double w0 = fe.rotv;
    const int rc = FreeEndModel_Calc(s.Model, &fe, dt);
    // The friction's torque of the step (at the old speed) over the angle the new speed turns.
    s.PwrFric = s.Model->Fric * w0 * fe.rotv;
    return rc;
}

// Works for a slot that never got a model too, as deleting a null pointer has no effect. The
// interface record in PowerTrain is not reset here.
int FreeEnd_Delete(int n)
{
    Delete_Links(&powerTrain.FreeEnd[n].Links);
    FreeEndModel_Delete(powerTrain.FreeEnd[n].Model);
    powerTrain.FreeEnd[n].Model = nullptr;
    powerTrain.FreeEnd[n].PwrFric = 0;
    return 0;
}

void FreeEnd_DeclQuants(int n)
{
    tPTFreeEndIF &fe = PowerTrain.FreeEnd[n];
    tDDefault *df = DDefaultCreate("PT.FreeEnd.%d.", n);
    // The external torque has the place DDictPlace_PTC, unlike the engine's and driveline's
    // external inputs, which use DDictPlace_VC.
    DDefDouble4(df, "Trq_ext", "Nm", &fe.Trq_ext, DDictPlace_PTC);
    DDefDouble4(df, "Trq_in", "Nm", &fe.Trq_in, DDictPlace_None);
    DDefDouble4(df, "rotv", "rad/s", &fe.rotv, DDictPlace_None);
    DDefDouble4(df, "rot", "rad", &fe.rot, DDictPlace_None);
    DDefaultDelete(df);
    (void)QuantPlaceholder;
}

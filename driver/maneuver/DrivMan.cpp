// Driving maneuvers, records and definition: owns DrivMan and drivMan, declares the "DM."
// quantities, and at every test-run start reads the start values, the settings, the maneuver
// list with its transitions, conditions and steps, the global end of the run, the operator,
// the selector mapping and the user driver. Start thread (set-up); nothing here runs per cycle.
#include "driver/maneuver/DrivMan.h"

#include "core/dict/DataDict.h"
#include "core/expr/UDF.h"
#include "core/num/Vec3.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "core/rt/SysTime.h"
#include "driver/env/Env.h"
#include "driver/manctrl/ManText.h"
#include "driver/maneuver/DrivMan_Internal.h"
#include "driver/maneuver/Driver.h"
#include "driver/maneuver/ManFollowTraj.h"
#include "driver/maneuver/SelectorCtrlMapping.h"
#include "driver/maneuver/VhclOperator.h"
#include "vehicle/Vehicle.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

tDrivManData drivMan;
tDrivManSimCore DrivMan_SimCore;
int _UserDriverDebug;

namespace {

int ManDummy; // what the per-maneuver quantities point at before the list exists
int AcceptDMjmpMsg;

// The cursor of a side as a test-run start leaves it.
void resetSide(tDMSide &s)
{
    s.Man = s.ManPrev = s.Step = s.StepPrev = DrivMan_IdxBeforeRun;
    s.StepMan = s.StepPrevMan = DrivMan_IdxBeforeRun;
    s.Attrib = 0;
    s.Pending = -1;
}

// Reads a controller parameter set "<key>.k" ... ".tKeep" with its defaults into p[8].
void readCtrl(tInfo *sp, const char *key, const double def[8], double p[8])
{
    static const char *const Ends[8] = {".k", ".p", ".i", ".d", ".LimitLow", ".LimitHigh",
                                        ".tProg", ".tKeep"};
    for (int i = 0; i < 8; i++)
        dm_GetNum(sp, (std::string(key) + Ends[i]).c_str(), def[i], -DBL_MAX, &p[i]);
}

// A multi-line expression key compiled into *udf; 0 (also when absent), -1 when it does not
// compile.
int compileTxt(tInfo *inf, const char *key, const char *name, tUDF **udf)
{
    *udf = nullptr;
    if (inf == nullptr) return 0;
    const char **lines = iGetTxtOpt(inf, key);
    if (lines == nullptr) return 0;
    int rc = 0;
    bool any = false;
    for (const char **l = lines; *l; l++) any = any || **l;
    if (any && UDF_CompileV(udf, lines, name) < 0) {
        UDF_Free(*udf);
        *udf = nullptr;
        rc = -1;
    }
    std::free(lines);
    return rc;
}

// A one-line expression key; 0 (also when absent or empty), -1 when it does not compile.
int compileStr(tInfo *inf, const char *key, const char *name, tUDF **udf)
{
    *udf = nullptr;
    const char *text = iGetStrOpt(inf, key, "");
    if (*text == '\0') return compileTxt(inf, key, name, udf);
    if (UDF_Compile(udf, text, name) < 0) {
        UDF_Free(*udf);
        *udf = nullptr;
        return -1;
    }
    return 0;
}

// Gear ratios: from the vehicle configuration when it has them, else from the data set.
void readGears(tInfo *vhcl)
{
    const tVhclCfg &c = Vehicle.Cfg;
    tDrivManData &d = drivMan;
    std::memset(d.iFGear, 0, sizeof d.iFGear);
    std::memset(d.iBGear, 0, sizeof d.iBGear);
    if (c.nFGears > 0) {
        d.nFGears = c.nFGears < VhclCfg_nGearMax ? c.nFGears : VhclCfg_nGearMax;
        d.nBGears = c.nBGears < VhclCfg_nGearMax ? c.nBGears : VhclCfg_nGearMax;
        for (int i = 1; i <= d.nFGears; i++) d.iFGear[i] = c.iFGear[i];
        for (int i = 1; i <= d.nBGears; i++) d.iBGear[i] = c.iBGear[i];
        return;
    }
    d.nFGears = d.nBGears = 0;
    if (c.GearBoxKind == 0) return; // no gear box: nothing to shift
    struct {
        const char *key, *what;
        int *n;
        double *ratio;
    } const lists[] = {{"PowerTrain.Gearbox.0.iForwardGears", "forward", &d.nFGears, d.iFGear},
                       {"PowerTrain.Gearbox.0.iBackwardGears", "backward", &d.nBGears, d.iBGear}};
    for (const auto &l : lists) {
        int rows = 0;
        double *t = vhcl ? iGetTableOpt2(vhcl, l.key, nullptr, 1, &rows) : nullptr;
        if (t == nullptr || rows < 1) {
            LogErrF(EC_Init, "DrivMan: Wrong number of %s gears, got %d (%d .. %d)", l.what,
                    t ? rows : 0, 0, VhclCfg_nGearMax);
        } else {
            *l.n = rows < VhclCfg_nGearMax ? rows : VhclCfg_nGearMax;
            for (int i = 0; i < *l.n; i++) l.ratio[i + 1] = t[i];
        }
        std::free(t);
    }
}

// Shift speeds: "Driver.DecShift.nEngine.Limits" of the test run, then "DrivMan.nShift".
void readShiftSpeeds(tInfo *tr, tInfo *vhcl, tInfo *sp)
{
    tDrivManData &d = drivMan;
    double lo = 1500, hi = 4500;
    int rows = 0;
    double *t = tr ? iGetTableOpt2(tr, "Driver.DecShift.nEngine.Limits", nullptr, 2, &rows)
                   : nullptr;
    for (int g = 1; g <= VhclCfg_nGearMax; g++) {
        if (t != nullptr && g <= rows) {
            lo = t[g - 1];
            hi = t[rows + g - 1];
        }
        d.rotvDown[g] = d.rotvDownB[g] = lo * DM_Rpm2Rad;
        d.rotvUp[g] = d.rotvUpB[g] = hi * DM_Rpm2Rad;
    }
    std::free(t);

    const char *key = "DrivMan.nShift";
    tInfo *src = vhcl && iEntryExists(vhcl, key) ? vhcl : sp && iEntryExists(sp, key) ? sp : nullptr;
    const char **lines = src ? iGetTxtOpt(src, key) : nullptr;
    if (lines == nullptr) return;
    for (int i = 0; lines[i]; i++) {
        // a whole number and two numbers, each as a whole: "2.5 3000 1500" is no gear 2 shifting
        // at 0.5 and 3000 rpm
        // the line without its comment (a comment line is none of the gears); words behind
        // the third field warned
        long gear = 0;
        double up = 0, down = 0;
        const std::vector<std::string> w = ManText_Words(lines[i]);
        if (w.empty()) continue;
        if (w.size() < 3 || iWordWhole(w[0].c_str(), INT_MIN, INT_MAX, &gear) != 1 ||
            iWordNumber(w[1].c_str(), &up) != 1 || iWordNumber(w[2].c_str(), &down) != 1 ||
            !std::isfinite(up) || !std::isfinite(down)) {
            LogWarnF(EC_Init, "Key '%s', line %d: Syntax error ('%s'), file '%s'", key, i, lines[i],
                     iGetFilename(src));
            break;
        }
        if (w.size() > 3) iExtraWordsWarn(src, key, iWordsFrom(w, 3).c_str());
        if (gear == 0 || gear < -VhclCfg_nGearMax || gear > VhclCfg_nGearMax) {
            LogWarnF(EC_Init, "Key '%s', line %d: Gear number out of range ('%s'), file '%s'", key, i,
                     lines[i], iGetFilename(src));
            continue;
        }
        double *u = gear > 0 ? d.rotvUp : d.rotvUpB, *dn = gear > 0 ? d.rotvDown : d.rotvDownB;
        u[std::abs(gear)] = std::fabs(up) * DM_Rpm2Rad;
        dn[std::abs(gear)] = std::fabs(down) * DM_Rpm2Rad;
    }
    std::free(lines);
}

// A setting of the simulation parameters that the vehicle data set may override.
// Times and factors of the shifts: finite, not below 0.
double spVhclDbl(tInfo *sp, tInfo *vhcl, const char *key, double def)
{
    double v;
    dm_GetNum(sp, key, def, 0, &v);
    dm_GetNum(vhcl, key, v, 0, &v);
    return v;
}

void readSettings(tInfo *sp, tInfo *tr, tInfo *vhcl)
{
    tDrivManData &d = drivMan;
    dm_GetNum(sp, "DrivMan.VelCtrl.tClutchRelease", 1, 0, &d.tClutchRelease);
    static const double DefLong[8] = {1, 1e-5, 0.1, 2e-5, -0.2, 1, 1, 1};
    static const double DefLongStart[8] = {1, 5e-6, 0.01, 5e-9, 0, 1, 0, 0};
    static const double DefLat[8] = {1, 0.001, 7, 0.001, -600, 600, 1, 0.1};
    readCtrl(sp, "DrivMan.Ctrl.LongDyn", DefLong, d.LongDyn);
    readCtrl(sp, "DrivMan.Ctrl.LongDyn.Start", DefLongStart, d.LongDynStart);
    readCtrl(sp, "DrivMan.Ctrl.LatDyn", DefLat, d.LatDyn);
    for (double *p : {d.LongDyn, d.LongDynStart}) {
        if (p[4] > 1) p[4] = 1;
        if (p[5] > 1) p[5] = 1;
    }
    d.LatDyn[4] *= num::Deg2RadShort;
    d.LatDyn[5] *= num::Deg2RadShort;
    readGears(vhcl);
    readShiftSpeeds(tr, vhcl, sp);
    d.AutoShift.dtDontShift = spVhclDbl(sp, vhcl, "DrivMan.AutoShift.dtDontShift", 0.2);
    d.AutoShift.GasReduction = spVhclDbl(sp, vhcl, "DrivMan.AutoShift.GasReduction", 0.8);
    d.AutoShift.tDeclutch = spVhclDbl(sp, vhcl, "DrivMan.AutoShift.dt_declutch", 0.1);
    d.AutoShift.tKeep =
        d.AutoShift.tDeclutch + spVhclDbl(sp, vhcl, "DrivMan.AutoShift.dt_keepclutch", 0.1);
    d.AutoShift.tEnclutch =
        d.AutoShift.tKeep + spVhclDbl(sp, vhcl, "DrivMan.AutoShift.dt_enclutch", 0.25);
    d.ConsiderGiveWayAsStopMarker =
        sp ? iGetIntOpt(sp, "DrivMan.ConsiderGiveWayAsStopMarker", 0) : 0;
}

// The count of the lateral or longitudinal steps of maneuver i into *n: 0, or -1 refused by
// its key (*n = 0): no whole number, below 0, or more steps than the test run defines (a step is
// there when a key begins with its prefix; the steps are looked up among the file's keys, so a
// count far beyond them costs nothing and sizes nothing).
int stepCount(tInfo *tr, int i, bool lat, int *n)
{
    const char *side = lat ? "Lat" : "Long";
    char key[64], prefix[64];
    snprintf(key, sizeof key, "DrivMan.Man.%d.n%sSteps", i, side);
    snprintf(prefix, sizeof prefix, "DrivMan.Man.%d.%sStep.", i, side);
    if (!dm_GetInt(tr, key, 0, INT_MIN, INT_MAX, n)) return -1;
    int rc;
    if (*n < 0)
        rc = iValueError(
            tr, key, "Ego Vehicle, Maneuver %d: Negativ number of steps not allowed (%d)", i, *n);
    else
        rc = iCountedEntries(tr, key, *n, prefix, lat ? "lateral steps" : "longitudinal steps");
    if (rc < 0) *n = 0;
    return rc;
}

// The settings of maneuver i into p (its step counts read, not below 0); 0, or -1 after
// logging.
int readManSettings(tInfo *tr, int i, int nLong, int nLat, tManSMParam *p)
{
    char pre[64], key[128];
    snprintf(pre, sizeof pre, "DrivMan.Man.%d.", i);
    char name[64];
    snprintf(name, sizeof name, "Ego Vehicle, Maneuver %d", i);
    int rc = 0;
    auto k = [&](const char *end) {
        snprintf(key, sizeof key, "%s%s", pre, end);
        return key;
    };
    if (!dm_GetInt(tr, k("MaxExec"), 1, INT_MIN, INT_MAX, &p->MaxExec)) return -1;
    if (p->MaxExec < 1) {
        LogErrF(EC_Init, "%s: Invalid maximum Executions (%d)", name, p->MaxExec);
        return -1;
    }
    if (nLong > 0 && nLat > 0) {
        p->Domain = ManDomain_Both;
        p->ConsiderDomain = 0;
    } else if (nLong > 0 || nLat > 0) {
        p->Domain = nLong > 0 ? ManDomain_Long : ManDomain_Lat;
        const char *cd = iGetStrOpt(tr, k("ConsiderDomain"), "own");
        if (*cd == '\0') {
            LogErrF(EC_Init, "%s: consider domain not specified", name);
            rc = -1;
        } else if (std::strcmp(cd, "all") == 0) {
            p->ConsiderDomain = 0;
        } else if (std::strcmp(cd, "own") == 0) {
            p->ConsiderDomain = p->Domain;
        } else {
            LogErrF(EC_Init, "%s: unknown key for consider domain (%s)", name, cd);
            rc = -1;
        }
    } else {
        LogErrF(EC_Init, "%s: No maneuver steps defined", name);
        return -1;
    }
    struct {
        const char *key, *what, *missing;
        int selfOk;
        int *out;
    } const trans[] = {
        {"Transition.Interrupt", "Interrupt", "interrupt", 1, &p->TransInterrupt},
        {"Transition.EndCond", "EndCond", "end condition", 0, &p->TransEndCond},
        {"Transition.SimultanStart", "SimultanStart", "simultaneous start", 0,
         &p->TransSimultanStart},
    };
    for (const auto &t : trans) {
        const char *w = iGetStrOpt(tr, k(t.key), "end");
        if (*w == '\0') {
            LogErrF(EC_Init, "%s: transition for %s not specified", name, t.missing);
            rc = -1;
        } else if (std::strcmp(w, "end") == 0) {
            *t.out = 0;
        } else if (std::strcmp(w, "terminate") == 0) {
            *t.out = 1;
        } else if (std::strcmp(w, "self") == 0) {
            if (t.selfOk) {
                *t.out = 2;
            } else {
                LogErrF(EC_Init, "%s: transition %s not allowed for %s", name, w, t.what);
                rc = -1;
            }
        } else {
            LogErrF(EC_Init, "%s: unknown key for transition (%s)", name, w);
            rc = -1;
        }
    }
    return rc;
}

// A limit printed as the pairing warning does.
std::string limitText(double v, const char *unit)
{
    if (v == DM_NoLimit) return "Double Max";
    char b[64];
    snprintf(b, sizeof b, "%.3f%s", v, unit);
    return b;
}

// The pairing check of a combined maneuver; 0, or -2 when a follow-trajectory step with time
// channel cannot run uncombined.
int checkPairs(tDMManeuver &m, int i)
{
    char name[64];
    snprintf(name, sizeof name, "Ego Vehicle, Maneuver %d", i);
    if (m.nLongDef != m.nLatDef) {
        LogWarnF(EC_Init, "%s: different number of long (%d) and lat (%d) steps (combined=%d)",
                 name, m.nLongDef, m.nLatDef, m.Combined);
        m.Combined = 0;
        return 0;
    }
    for (int j = 0; j < m.nLongDef && m.Combined; j++) {
        const tDMLongStep &lo = m.Long[j];
        const tDMLatStep &la = m.Lat[j];
        const bool timeDiff = lo.TimeLimit != la.TimeLimit;
        if (!timeDiff && lo.DistLimit == la.DistLimit) continue;
        const char *kind = timeDiff ? "time" : "dist";
        const char *unit = timeDiff ? "s" : "m";
        const double a = timeDiff ? lo.TimeLimit : lo.DistLimit;
        const double b = timeDiff ? la.TimeLimit : la.DistLimit;
        const bool traj = j + 1 < m.nLatDef && m.Lat[j + 1].Kind == DMLat_FollowTrajTime;
        const char *tail = traj ? "and Follow Trajectory is the next maneuver step (Combined Long "
                                  "and Lat maneuver steps)"
                                : "(Combined Long and Lat maneuver steps are deactivated)";
        LogWarnF(EC_Init, "%s: different %s limits in long (%s) and lat (%s) step %d %s", name,
                 kind, limitText(a, unit).c_str(), limitText(b, unit).c_str(), j, tail);
        if (traj) return -2;
        m.Combined = 0;
    }
    return 0;
}

void logManeuver(const tDMManeuver &m, const tManSMParam &p)
{
    static const char *const Domains[] = {"Long and Lat", "only Long", "only Lat"};
    static const char *const Trans[] = {"end", "terminate", "self"};
    Log("Man %d: LongSteps=%d LatSteps=%d MaxExec=%d\n", m.Number, m.nLong, m.nLat, p.MaxExec);
    Log(".  Consider Domain: %s\n",
        Domains[p.ConsiderDomain >= 0 && p.ConsiderDomain <= 2 ? p.ConsiderDomain : 0]);
    Log(".  Transitions:\n");
    Log(".    %s: %s\n", "EndCond", Trans[p.TransEndCond & 1]);
    Log(".    %s: %s\n", "Interrupt", Trans[p.TransInterrupt <= 2 ? p.TransInterrupt : 0]);
    Log(".    %s: %s\n", "SimultanStart", Trans[p.TransSimultanStart & 1]);
    for (int j = 0; j < m.nLong; j++) DM_Long_Log(&m.Long[j]);
    for (int j = 0; j < m.nLat; j++) DM_Lat_Log(&m.Lat[j]);
    Log("\n");
}

// The user driver model of class 45 when a step asks for it; 0, or -2.
int newUserDriver(tInfo *tr)
{
    if (_UserDriverDebug) Log("UserDriver_New()\n");
    tParamIdent id{};
    tInfo *h = SimCore_Identify_TestrunParams(&id, tr, ModelClass_UserDriver,
                                              "Vehicle.UserDriver.Long", "null 1");
    if (h == nullptr || id.kind == nullptr) {
        if (h != nullptr && id.isExternal) InfoDelete(h);
        return -2;
    }
    const int fileId = InfoParam_Str2FileId("UserDriver");
    InfoParam_Bind(fileId, h);
    if (_UserDriverDebug) Log("UserDriver_New(): Selected model is '%s'\n", id.kind);
    int rc = 0;
    if (std::strcmp(id.kind, "null") != 0) {
        const tModelClassDesc *desc = Model_Lookup(ModelClass_UserDriver, id.kind);
        if (desc == nullptr) {
            Model_LogUnknownKind(h, Model_KindKey(&id, "Vehicle.UserDriver.Long"), "UserDriver",
                                 id.kind, id.version);
            rc = -2;
        } else {
            drivMan.UDrv.Desc = *desc;
            auto fnew = Model_OpAs<void *(tInfo *, const char *)>(desc->New);
            if (fnew != nullptr) {
                drivMan.UDrv.Handle =
                    fnew(h, id.isExternal ? "" : "Vehicle.UserDriver.Long.Kind");
                if (drivMan.UDrv.Handle == nullptr) rc = -2;
            }
        }
    }
    if (id.isExternal) InfoParam_MarkForDeletion(fileId);
    return rc;
}

} // namespace

// ---- shared helpers ----

int DM_ErrCount(void)
{
    return GetInfoErrorCount() + Log_nError;
}

// The operation state a key names (def without the key). A word that names none is taken as
// 0 ("absent"), as the operator's words have it; said by key and file, since the driver then
// stays out of the vehicle.
static int operStateOf(tInfo *inf, const char *key, const char *def)
{
    const char *w = inf ? iGetStrOpt(inf, key, def) : def;
    const int st = VhclOperator_Str2State(w);
    if (st == 0 && std::strcmp(w, "absent") != 0)
        iValueWarn(inf, key, "Value '%s' names no operation state (absent, poweroff, poweracc, "
                             "poweron, drive, user<N>, keep): 0 (absent) is used",
                   iValueText(inf, key));
    return st;
}

bool dm_GetNum(tInfo *inf, const char *key, double def, double lo, double *v)
{
    *v = def;
    if (inf == nullptr) return true;
    double x;
    const int r = iGetNumOpt(inf, key, def, &x); // a value that is no finite number is logged
    if (r < 0) return false;
    if (r == 1 && x < lo) {
        iValueError(inf, key, "Value '%s' is below %g", iGetStrOpt(inf, key, ""), lo);
        return false;
    }
    *v = x;
    return true;
}

bool dm_GetInt(tInfo *inf, const char *key, int def, int lo, int hi, int *v)
{
    *v = def;
    return inf == nullptr || iGetIntIn(inf, key, def, lo, hi, v) >= 0;
}

bool dm_DynFinite(tInfo *inf, const char *key, const char *pre, const char *text)
{
    for (const char *p = text; *p != '\0';) {
        while (*p == ' ' || *p == '\t') p++;
        const char *w = p;
        while (*p != '\0' && *p != ' ' && *p != '\t') p++;
        if (p == w) break;
        const std::string word(w, p);
        double x = 0;
        if (iWordNumber(word.c_str(), &x) == 1 && !std::isfinite(x)) {
            iValueError(inf, key, "%s: '%s' holds a number that is not finite ('%s')", pre, text,
                        word.c_str());
            return false;
        }
    }
    return true;
}

int dm_ModelInstance_New(tInfo *tr, int cls, const char *prefix, const char *part,
                         const char *defKind, bool nullIsNone, tModelClassDesc &desc,
                         void *&handle,
                         const std::function<void *(const tModelClassDesc &, tInfo *, const char *)> &callNew)
{
    if (tr == nullptr) return -1;
    const int fileId = InfoParam_Str2FileId(part);
    tParamIdent id{};
    tInfo *h = SimCore_Identify_TestrunParams(&id, tr, cls, prefix, defKind);
    if (h == nullptr) return -1;
    if (id.kind == nullptr || (nullIsNone && std::strcmp(id.kind, "null") == 0)) {
        if (id.isExternal) InfoDelete(h);
        return id.kind == nullptr ? -1 : 1;
    }
    InfoParam_Bind(fileId, h);
    int rc = 0;
    const tModelClassDesc *d =
        Model_Lookup_Log(cls, prefix, id.kind, id.version, nullptr, h, Model_KindKey(&id, prefix));
    if (d == nullptr) {
        rc = -1;
    } else {
        desc = *d;
        if (d->New != nullptr) {
            const std::string key = std::string(prefix) + ".Kind";
            handle = callNew(*d, h, id.isExternal ? "FileIdent" : key.c_str());
            if (handle == nullptr || d->Delete == nullptr)
                rc = -1;
            else
                InfoParam_GetModelDescr(fileId, d, handle);
        }
        if (rc == 0 && d->DeclQuants != nullptr) d->DeclQuants(handle);
    }
    if (id.isExternal) InfoParam_MarkForDeletion(fileId);
    return rc;
}

double DM_VhclsRoadFrontRear_Calc(double s)
{
    const tVhclCfg &c = Vehicle.Cfg;
    drivMan.sRoadFront = s + std::fmax(c.OverhangFront, 0.3);
    drivMan.sRoadRear = s - c.WheelBase - std::fmax(c.OverhangRear, 0.3);
    return drivMan.sRoadRear;
}

double DM_VhclsRoadFront_Get(void)
{
    return drivMan.sRoadFront;
}

double DM_VhclsRoadRear_Get(void)
{
    return drivMan.sRoadRear;
}

int DrivMan_GetCurStepAttrib_Long(void)
{
    return drivMan.Long.Attrib;
}

int DrivMan_GetCurStepAttrib_Lat(void)
{
    return drivMan.Lat.Attrib;
}

// ---- life cycle ----

int DrivMan_Init(void)
{
    DrivMan = tDrivMan{};
    DrivMan.Route.ObjId = -1;
    Driver_Init();
    drivMan.~tDrivManData();
    new (&drivMan) tDrivManData{};
    resetSide(drivMan.Long);
    resetSide(drivMan.Lat);
    drivMan.TimeLimit = drivMan.DistLimit = DM_NoLimit;
    AcceptDMjmpMsg = 0;
    if (_UserDriverDebug) Log("UserDriver_Init()\n");
    UserDriver_Register_FMU();
    p_SelectorCtrlMapping_Register_FMU();
    return VhclOperator_Register_FMU();
}

int DrivMan_DeclQuants(void)
{
    tDrivMan &d = DrivMan;
    tDrivManData &dm = drivMan;
    const tDDictPlace P = DDictPlace_DM;
    tDDefault *df = DDefaultCreate("DM.");
    DDefInt(df, "ManNo", "", &d.ManNo, DDictPlace_None);
    DDefInt(df, "Long.ManIdx", "", &d.Long.ManIdx, DDictPlace_None);
    DDefInt(df, "Lat.ManIdx", "", &d.Lat.ManIdx, DDictPlace_None);
    DDefStates(DDefInt(df, "ManCombined", "", &d.ManCombined, DDictPlace_None), 2, 0);
    DDefInt(df, "Long.StepIdx", "", &d.Long.StepIdx, DDictPlace_None);
    DDefDouble(df, "Long.StepDist", "m", &d.Long.StepDist, DDictPlace_None);
    DDefDouble(df, "Long.StepTime", "s", &d.Long.StepTime, DDictPlace_None);
    DDefInt(df, "Lat.StepIdx", "", &d.Lat.StepIdx, DDictPlace_None);
    DDefDouble(df, "Lat.StepDist", "m", &d.Lat.StepDist, DDictPlace_None);
    DDefDouble(df, "Lat.StepTime", "s", &d.Lat.StepTime, DDictPlace_None);
    DDefInt(df, "Long.Attrib", "", &dm.Long.Attrib, DDictPlace_None);
    DDefInt(df, "Lat.Attrib", "", &dm.Lat.Attrib, DDictPlace_None);
    DDefStates(DDefInt(df, "SST", "", &d.SST, P), 2, 0);
    DDefStates(DDefUInt(df, "Key", "", &d.Key, P), 5, 0);
    char name[32];
    for (int i = 0; i < 5; i++) {
        snprintf(name, sizeof name, "UserSignal_%d", i);
        DDefStates(DDefInt(df, name, "", &d.UserSignal[i], P), 2, 0);
    }
    DDefInt(df, "SelectorCtrl", "", &d.SelectorCtrl, P);
    for (int i = 0; i < 3; i++) {
        snprintf(name, sizeof name, "DigitalSelectorCtrl.%d", i);
        DDefInt(df, name, "", &d.DigitalSelectorCtrl[i], DDictPlace_IO_In);
    }
    DDefInt(df, "GearNo", "", &d.GearNo, P);
    DDefDouble(df, "Brake", "", &d.Brake, P);
    if (SimCore.VhclClass == VhclClass_MCycle) DDefDouble(df, "BrakeLever", "", &d.BrakeLever, P);
    DDefDouble(df, "BrakePark", "", &d.BrakePark, P);
    DDefDouble(df, "Handbrake", "", &d.BrakePark, P);
    DDefDouble(df, "Clutch", "", &d.Clutch, P);
    DDefDouble(df, "Gas", "", &d.Gas, P);
    DDefDouble(df, "Steer.Ang", "rad", &d.Steer.Ang, P);
    DDefDouble(df, "Steer.AngVel", "rad/s", &d.Steer.AngVel, P);
    DDefDouble(df, "Steer.AngAcc", "rad/s^2", &d.Steer.AngAcc, P);
    DDefDouble(df, "Steer.Trq", "Nm", &d.Steer.Trq, P);
    DDefDouble(df, "Steer.SinusFreq", "Hz", &dm.SinusFreq, DDictPlace_None);
    DDefStates(DDefUInt(df, "SteerBy", "", &d.SteerBy, DDictPlace_None), 3, 0);
    if (SimCore.VhclClass == VhclClass_MCycle) {
        DDefDouble(df, "Rider.RollAng", "rad", &d.Rider.RollAng, P);
        DDefDouble(df, "Rider.RollVel", "rad/s", &d.Rider.RollVel, P);
    }
    DDefDouble(df, "LaneOffset", "m", &d.LaneOffset, P);
    DDefDouble(df, "SpeedOffset", "m/s", &d.SpeedOffset, P);
    DDefUInt(df, "Shifting", "", &d.Shifting, P);
    DDefInt(df, "GearNo.Trgt", "", &d.GearNo_Trgt, P);
    DDefDouble(df, "StopTime", "s", &d.StopTime, DDictPlace_None);
    DDefDouble(df, "StopDist", "m", &d.StopDist, DDictPlace_None);
    DDefDouble(df, "SpeedLimit", "m/s", &d.SpeedLimit, DDictPlace_None);
    DDefStates(DDefInt(df, "Lights.MainLight", "", &d.Lights.MainLight, P), 4, 0);
    DDefStates(DDefInt(df, "Lights.HighBeam", "", &d.Lights.HighBeam, P), 3, 0);
    DDefStates(DDefInt(df, "Lights.Indicator", "", &d.Lights.Indicator, P), 3, -1);
    DDefStates(DDefInt(df, "Lights.FogFront", "", &d.Lights.FogFront, P), 2, 0);
    DDefStates(DDefInt(df, "Lights.FogRear", "", &d.Lights.FogRear, P), 2, 0);
    DDefStates(DDefInt(df, "Lights.Hazard", "", &d.Lights.Hazard, P), 2, 0);
    DDefStates(DDefInt(df, "OperatorActive", "", &d.OperatorActive, P), 2, 0);
    DDefStates(DDefUInt(df, "OperationState_trg", "", &d.OperationState_trg, P), 5, 0);
    DDefInt(df, "Route.ObjId", "", &d.Route.ObjId, DDictPlace_None);
    DDefStates(DDefInt(df, "Trf_Consider_trg", "", &dm.TrfConsider, P), 2, 0);
    DDefStates(DDefInt(df, "Trf_Overtake_trg", "", &dm.TrfOvertake, P), 2, 0);
    DDefDouble(df, "Lap.Time", "s", &dm.LapTime, DDictPlace_None);
    DDefInt(df, "Lap.No", "", &dm.LapNo, DDictPlace_None);
    DDefDouble(df, "v.Trgt", "m/s", &dm.vTrgt, DDictPlace_IO_In);
    DDefDouble(df, "v.Trgt_LimitLo", "m/s", &dm.vTrgtLo, DDictPlace_IO_In);
    DDefDouble(df, "v.Trgt_LimitHi", "m/s", &dm.vTrgtHi, DDictPlace_IO_In);
    DDefDouble(df, "vdelta.Trgt", "m/s", &dm.vdeltaTrgt, DDictPlace_None);
    DDefDouble(df, "ax.Trgt", "m/s^2", &dm.axTrgt, DDictPlace_None);
    // The follow-trajectory step's longitudinal deviation: declared with the others, so that a
    // result file can store it in every run, not only in the maneuver debug mode.
    DDefDouble(df, "sDelta", "m", &dm.sDelta, DDictPlace_None);
    DDefaultDelete(df);
    p_DM_RdMarkers_DeclQuants();
    Driver_DeclQuants();
    Driver_ExportConfig();

    if (_UserDriverDebug) Log("UserDriver_DeclQuants()\n");
    tDDefault *ud = DDefaultCreate("Driver.");
    const tUserDriverIn &in = dm.UDrv.IF.In;
    DDefDouble(ud, "Brake_UDrvIn", "", const_cast<double *>(&in.Brake), DDictPlace_None);
    DDefDouble(ud, "BrakeLever_UDrvIn", "", const_cast<double *>(&in.BrakeLever), DDictPlace_None);
    DDefDouble(ud, "BrakePark_UDrvIn", "", const_cast<double *>(&in.BrakePark), DDictPlace_None);
    DDefDouble(ud, "Clutch_UDrvIn", "", const_cast<double *>(&in.Clutch), DDictPlace_None);
    DDefDouble(ud, "Gas_UDrvIn", "", const_cast<double *>(&in.Gas), DDictPlace_None);
    DDefInt(ud, "GearNo_UDrvIn", "", const_cast<int *>(&in.GearNo), DDictPlace_None);
    DDefInt(ud, "UDrv.Active", "", const_cast<int *>(&in.Active), DDictPlace_None);
    DDefaultDelete(ud);
    return 0;
}

void DrivMan_DeclQuants_ManCtrl(int placeholder)
{
    tDDefault *df = DDefaultCreate("DM.");
    char name[48];
    for (int i = 0; i < drivMan.nManFile; i++) {
        tDMManeuver &m = drivMan.Man[i];
        snprintf(name, sizeof name, "Man.%d.State", i);
        DDefStates(DDefInt(df, name, "", placeholder ? &ManDummy : &m.State, DDictPlace_None), 5,
                   0);
        snprintf(name, sizeof name, "Man.%d.ExecCount", i);
        DDefInt(df, name, "", placeholder ? &ManDummy : &m.ExecCount, DDictPlace_None);
    }
    DDefaultDelete(df);
}

int DrivMan_New_PreVhcl(void)
{
    tInfo *inf = SimCore.TestRunInf;
    tDrivManStart &st = DrivMan.Start;
    st = tDrivManStart{};
    const char *pre = "DrivMan.Man.Start.";
    auto key = [pre](const char *end) { return std::string(pre) + end; };
    // Start values that are no numbers would reach the vehicle's start state.
    bool ok = dm_GetInt(inf, key("GearNo").c_str(), 0, INT_MIN, INT_MAX, &st.GearNo);
    ok = dm_GetNum(inf, key("SteerAng").c_str(), 0, -DBL_MAX, &st.SteerAng) && ok;
    ok = dm_GetNum(inf, key("Velocity").c_str(), 0, -DBL_MAX, &st.Velocity) && ok;
    // A start beyond the speed of sound in air [km/h] is no start of a road vehicle: its
    // wheels' spin and its tires' slip would not settle, and the tires would be blamed.
    const double vSound = 1225;
    if (std::fabs(st.Velocity) > vSound) {
        iValueError(inf, key("Velocity").c_str(), "Value '%s' is beyond the speed of sound (%g km/h)",
                    iGetStrOpt(inf, key("Velocity").c_str(), ""), vSound);
        ok = false;
    }
    st.SteerAng *= num::Deg2RadShort;
    st.Velocity *= num::Kmh2Ms;
    st.Clutch = std::fabs(st.Velocity) > 4.166666666666667 ? 0.0 : 1.0;
    st.OperatorActive = inf ? iGetIntOpt(inf, key("OperatorActive").c_str(), 1) : 1;
    st.OperatorState = operStateOf(inf, key("OperatorState").c_str(), "drive");
    if (st.Velocity > 0) {
        st.OperatorActive = 1;
        st.OperatorState = OperState_Drive;
    }
    ok = dm_GetNum(inf, "DrivMan.Man.Start.LaneOffset", 0, -DBL_MAX, &st.LaneOffset) && ok;
    DrivMan.LaneOffset = st.LaneOffset;
    if (!ok) return -1;

    DrivMan.Route.ObjId = Env.StartRouteObjId;
    DrivMan.Route.Closed = Env.StartRouteClosed;
    DrivMan.Route.Length = Env.StartRouteLength;
    st.sRoute = CorrectStartPos_Route(0, "attached trailer");

    double ex[3], ey[3], ez[3];
    if (GetStartPos("DrivMan Startposition: ", 0.0, st.LaneOffset, st.Pos, ex, ey, ez) < 0)
        return -1;
    st.Orient[0] = std::atan2(ey[2], ez[2]);                            // roll
    st.Orient[1] = -std::asin(ex[2] < -1 ? -1 : ex[2] > 1 ? 1 : ex[2]); // pitch
    st.Orient[2] = std::atan2(ex[1], ex[0]);                            // yaw
    return 0;
}

int DrivMan_New(void)
{
    const int err0 = DM_ErrCount();
    tInfo *tr = SimCore.TestRunInf, *sp = SimCore.SimParam, *vhcl = SimCore.VhclInf;
    tDrivManData &d = drivMan;
    tDrivMan &dm = DrivMan;
    int rc = 0;

    // 1. the previous run's state, the demands of the new one
    drivMan_Delete();
    dm.Gas = dm.Brake = dm.BrakeLever = dm.BrakePark = dm.Clutch = 0;
    dm.Rider.RollAng = dm.Rider.RollVel = 0;
    dm.SelectorCtrl = dm.GearNo = 0;
    dm.Steer.Ang = dm.Steer.AngVel = dm.Steer.AngAcc = dm.Steer.Trq = 0;
    dm.SteerBy = 0;
    dm.InputMode = 0;
    dm.DriverActive = dm.UserDriverActive = 0;
    dm.Shifting = 0;
    // Written only by a run with a route (the limit), with the driver shifting (its target
    // gear) or with the driver at all (its traffic hints): a run without them finds them as a
    // fresh program does, not as the run before left them.
    dm.SpeedLimit = 0;
    dm.GearNo_Trgt = 0;
    d.TrfConsider = d.TrfOvertake = 0;
    dm.Lights.MainLight = dm.Lights.HighBeam = dm.Lights.Indicator = 0;
    dm.Lights.FogFront = dm.Lights.FogRear = dm.Lights.Hazard = 0;
    dm.Long.StepTime = dm.Long.StepDist = dm.Lat.StepTime = dm.Lat.StepDist = 0;
    dm.ManNo = DrivMan_ManNoBeforeRun;
    dm.Long.ManIdx = dm.Lat.ManIdx = dm.Long.StepIdx = dm.Lat.StepIdx = DrivMan_IdxBeforeRun;
    d.vTrgt = d.vTrgtLo = d.vTrgtHi = d.vdeltaTrgt = d.axTrgt = 0;
    d.DrvLatTrq = d.DrvLat = d.DrvLongFull = d.DrvAdapter = 0;
    d.Shift = {};
    d.TimeLimit = d.DistLimit = DM_NoLimit;
    resetSide(d.Long);
    resetSide(d.Lat);
    VhclOperator_Delete();
    p_SelectorCtrlMapping_Delete();

    // 2. start selector by the gear box
    tDrivManStart &st = dm.Start;
    const int gbKind = Vehicle.Cfg.GearBoxKind;
    if (gbKind == 1) {
        st.SelectorCtrl = 0;
    } else {
        st.Clutch = 0;
        st.SelectorCtrl = st.GearNo > 0 ? 1 : st.GearNo == -9 ? -9 : st.GearNo < 0 ? -1 : 0;
        if (gbKind == 0) st.GearNo = 0;
    }

    // 3. the run's command expressions
    if (compileTxt(sp, "TestrunCmds", "TestrunCmds", &d.TestrunCmds) < 0) rc = -1;
    if (compileTxt(tr, "DrivMan.Cmds", "ManeuverCmds", &d.ManeuverCmds) < 0) rc = -1;

    // 4. idle operator settings
    const int err4 = DM_ErrCount();
    if (err4 == err0) {
        d.Op.IdleActive = sp ? iGetIntOpt(sp, "DrivMan.Idle.OperatorActive", 1) : 1;
        d.Op.IdleState = operStateOf(sp, "DrivMan.Idle.OperatorState", VK_RT_active ? "poweron" : "absent");
        if (SimCore.StartNo == 1 && AppStartInfo.TestRun == nullptr) {
            dm.OperatorActive = d.Op.IdleActive;
            if (d.Op.IdleState != OperState_Keep) dm.OperationState_trg = d.Op.IdleState;
        }
    }

    // 5. control settings, gears, shift speeds
    readSettings(sp, tr, vhcl);

    // 6., 7. debug mode, operator
    DM_SetDebugMode("");
    if (DM_ErrCount() == err4) {
        if (VhclOperator_New(tr) < 0) rc = -1;
        if (tr)
            d.ConsiderGiveWayAsStopMarker = iGetIntOpt(tr, "DrivMan.ConsiderGiveWayAsStopMarker",
                                                       d.ConsiderGiveWayAsStopMarker);
        if (simCore.LogFlags[SCLog_DrivMan]) DM_SetDebugMode("*");
    }

    // 8., 9. route and start position
    dm_GetNum(tr, "DrivMan.Man.Start.LaneOffset", 0, -DBL_MAX, &st.LaneOffset);
    st.sRoute = CorrectStartPos_Route(Vehicle.Cfg.Body.pos[0], "attached trailer");
    double ex[3], ey[3], ez[3];
    if (GetStartPos("DrivMan Startposition: ", 0.0, st.LaneOffset, st.Pos, ex, ey, ez) >= 0) {
        dm.Route.ObjId = Env.StartRouteObjId;
        dm.Route.Length = Env.StartRouteLength;
        d.DriveLaps = tr ? iGetIntOpt(tr, "DrivMan.DriveLaps", 1) : 1;
        if (dm.Route.ObjId >= 0) {
            p_DM_Lap_Init(dm.Route.ObjId);
            const double sensor = st.sRoute + (Vehicle.Cfg.OverhangRear + Vehicle.Cfg.WheelBase) *
                                                  std::cos(Env.StartPos_Heading);
            const bool check = SimCore.StartNo != 0;
            if ((!d.DriveLaps || !dm.Route.Closed) && check && sensor > dm.Route.Length) {
                LogErrF(EC_Init, "DrivMan: Vehicle Road Sensor out of Route (s=%.3fm, length=%.3fm)",
                        sensor, dm.Route.Length);
                rc = -1;
            }
        }
    }
    DM_VhclsRoadFrontRear_Calc(st.sRoute);

    // 10. stop points of a measurement file replayed along the route
    if (dm_ExtInp_VirtStopSigns_New(tr) < 0) rc = -1;

    // 11. lateral offsets
    d.LatOffStart = d.LatOff = d.LatOffTrgt = st.LaneOffset;
    dm.LaneOffset = st.LaneOffset;

    // 12. the vehicle's view of the start values
    if (DM_ErrCount() == err0) VehicleStruct_Cfg_Update();

    // 13. the maneuver list: records are made only once the file holds every maneuver the count
    // promises, so that their number is bounded by the file, not by any count it names
    char key[128];
    int nMan;
    if (!dm_GetInt(tr, "DrivMan.nMan", 0, INT_MIN, INT_MAX, &nMan)) return -1;
    if (nMan < 1)
        return iValueError(tr, "DrivMan.nMan",
                           "DrivMan: No or invalid maneuver definition (nMan=%d)", nMan);
    if (iCountedEntries(tr, "DrivMan.nMan", nMan, "DrivMan.Man.", "maneuvers") < 0) return -1;
    std::vector<tManSMParam> params;
    try {
        d.Man.assign(size_t(nMan) + 1, tDMManeuver{});
        params.assign(size_t(nMan), tManSMParam{});
    } catch (const std::exception &) {
        LogErrF(EC_Init, "DrivMan: Failed to allocate memory for maneuver");
        return -2;
    }
    d.nManFile = nMan;
    d.nMan = nMan;
    d.ManCtrl = ManCtrl_New("Ego Maneuver");
    if (d.ManCtrl == nullptr) return -2;
    if (SimCore_AddQuantsSelected("ManCtrl")) {
        d.QuantGroups |= 2;
        DrivMan_DeclQuants_ManCtrl(1);
    }

    // 14. each maneuver
    d.Reading = 1;
    char pre[64];
    for (int i = 0; i < nMan; i++) {
        tDMManeuver &m = d.Man[i];
        m.Number = i;
        m.LongStatus = m.LatStatus = DMStat_Restarted;
        snprintf(pre, sizeof pre, "DrivMan.Man.%d.", i);
        int nLong, nLat;
        const bool longOk = stepCount(tr, i, false, &nLong) == 0;
        const bool latOk = stepCount(tr, i, true, &nLat) == 0;
        if (!longOk || !latOk || readManSettings(tr, i, nLong, nLat, &params[i]) < 0) {
            d.Reading = 0;
            return -2;
        }
        if (ManCtrl_AddManeuver(d.ManCtrl, &params[i]) < 0) {
            d.Reading = 0;
            return -2;
        }
        // The counts go with their arrays: the clean-up walks the steps the counts name.
        if (nLong > 0 && (m.Long = DM_Long_New(i, nLong)) == nullptr) {
            d.Reading = 0;
            return -2;
        }
        m.nLongDef = m.nLong = nLong;
        if (nLat > 0 && (m.Lat = DM_Lat_New(i, nLat)) == nullptr) {
            d.Reading = 0;
            return -2;
        }
        m.nLatDef = m.nLat = nLat;
        snprintf(key, sizeof key, "%sCombinedSteps", pre);
        int combined;
        if (!dm_GetInt(tr, key, 1, INT_MIN, INT_MAX, &combined)) {
            d.Reading = 0;
            return -2;
        }
        m.Combined = combined != 0;
        int stepErr = 0;
        for (int j = 0; j < nLong; j++) {
            snprintf(key, sizeof key, "%sLongStep.%d.", pre, j);
            if (DM_Long_Init(tr, &m.Long[j], i, j, key) < 0) stepErr = 1;
        }
        for (int j = 0; j < nLat; j++) {
            snprintf(key, sizeof key, "%sLatStep.%d.", pre, j);
            if (DM_Lat_Init(tr, &m.Lat[j], i, j, key) < 0) stepErr = 1;
        }
        if (stepErr) {
            d.Reading = 0;
            return -2;
        }
        if (m.Combined && checkPairs(m, i) < 0) {
            d.Reading = 0;
            return -2;
        }
        if (nLong > 0) {
            m.Long[0].Labels = DM_AddLabel(m.Long[0].Labels, &m.Long[0].nLabels, "Begin", i, 0, 0);
            tDMLongStep &last = m.Long[nLong - 1];
            last.Labels = DM_AddLabel(last.Labels, &last.nLabels, "End", i, nLong - 1, 0);
        }
        if (nLat > 0) {
            m.Lat[0].Labels = DM_AddLabel(m.Lat[0].Labels, &m.Lat[0].nLabels, "Begin", i, 0, 1);
            tDMLatStep &last = m.Lat[nLat - 1];
            last.Labels = DM_AddLabel(last.Labels, &last.nLabels, "End", i, nLat - 1, 1);
        }
        char name[32];
        snprintf(key, sizeof key, "%sStartCond", pre);
        snprintf(name, sizeof name, "StartCondMan%d", i);
        if (compileStr(tr, key, name, &m.StartCond) < 0) rc = -1;
        if (m.StartCond == nullptr && nLat > 0 && dm.SteerBy == 0 && m.Lat[0].Kind != DMLat_None)
            dm.SteerBy = static_cast<unsigned>(m.Lat[0].SteerMode);
        snprintf(key, sizeof key, "%sEndCond", pre);
        snprintf(name, sizeof name, "EndCondMan%d", i);
        if (compileStr(tr, key, name, &m.EndCond) < 0) rc = -1;
    }
    d.Reading = 0;

    // 15. a single maneuver that opens with a trajectory relative to a traffic object has it
    // placed before the run starts, where the object stands then
    if (nMan == 1 && d.Man[0].StartCond == nullptr && d.Man[0].nLatDef > 0) {
        const tDMLatStep &s0 = d.Man[0].Lat[0];
        const tManFolTrjRefReq req{1, -1, nullptr};
        if ((s0.Kind == DMLat_FollowTrajTime || s0.Kind == DMLat_FollowTraj) && s0.FollowTraj.Traj != nullptr &&
            Man_FollowTraj_PreCalcRel(s0.FollowTraj.Traj, &req) < 0)
            rc = -1;
    }

    // 16. the default maneuver takes over where no maneuver runs. A start with a model check
    // gets it too: the cycles that end such a start (and any that follow the check) take the
    // last entry as the idle one, and without it that would be the file's last maneuver, whose
    // missing side is an internal error.
    const tDMManeuver &m0 = d.Man[0];
    const bool single =
        nMan == 1 && m0.StartCond == nullptr && m0.Combined && params[0].MaxExec == 1;
    if (!single) {
        tDMManeuver &def = d.Man[nMan];
        def.Number = DrivMan_IdxNone;
        def.LongStatus = def.LatStatus = DMStat_Restarted;
        def.nLongDef = def.nLong = def.nLatDef = def.nLat = 1;
        def.Combined = 1;
        def.Long = DM_Long_New(-1, 1);
        def.Lat = DM_Lat_New(-1, 1);
        if (def.Long == nullptr || def.Lat == nullptr) {
            LogErrF(EC_Init, "Failed to allocate memory for default maneuver");
            return -2;
        }
        if (DM_Long_DefaultManStep_New(def.Long) < 0 || DM_Lat_DefaultManStep_New(def.Lat) < 0)
            return -2;
        d.nMan = nMan + 1;
        d.Long.Man = d.Lat.Man = nMan;
        d.Long.Step = d.Lat.Step = 0;
        d.Long.StepMan = d.Lat.StepMan = nMan;
    }
    if (d.QuantGroups & 2) DrivMan_DeclQuants_ManCtrl(0);

    // 17. starting steps to the start state of an input file
    if (dm_ExtInp_StartSteps_New(nMan) < 0) return -2;
    dm_StartPedal_New();

    // 18., 19. the maneuvers in the log, the history
    if (d.DebugMode & DMDebug_Man)
        for (int i = 0; i < nMan; i++) logManeuver(d.Man[i], params[i]);
    DM_Hist_New(nMan, params.data());

    // 20. steps that need the driver model: said once, and only when a step of the test run
    // asks for it (the default maneuver's speed keeping, which every run of several maneuvers
    // has, is no step of the test run), with the first of them
    if (d.DrvLat || d.DrvLongFull || d.DrvLatTrq) {
        char step[64] = "";
        for (int i = 0; i < nMan && !step[0]; i++) {
            const tDMManeuver &m = d.Man[i];
            for (int k = 0; k < m.nLong && !step[0]; k++)
                if (DM_Long_NeedsDriver(m.Long[k].Kind))
                    snprintf(step, sizeof step, "DrivMan.Man.%d.LongStep.%d", i, k);
            for (int k = 0; k < m.nLat && !step[0]; k++)
                if (DM_Lat_NeedsDriver(m.Lat[k].Kind))
                    snprintf(step, sizeof step, "DrivMan.Man.%d.LatStep.%d", i, k);
        }
        // The flags stay set for a driver that runs: its cycle hands the library's pedals and
        // steering on only under them.
        if (!step[0] || dm.Route.ObjId < 0) d.DrvLat = d.DrvLongFull = d.DrvLatTrq = 0;
        if (step[0] && dm.Route.ObjId < 0) {
            Log("Maneuver using QORDriver disabled (works only on route)\n");
            Log("(%s is the first step that asks for the driver)\n", step);
        } else if (step[0]) {
            // the driver model runs on the ego route; its demands stay unused (passive) until a
            // step hands driving to it
            if (p_Driver_New_PreMan(tr) < 0 || Driver_New() < 0) return -2;
            dm.DriverActive = 1;
            d.ConsiderFlags = driver.ConsiderFlags; // the stop and speed markers it heeds
            // the traffic hints start as the driver's configuration has them: the cycle hands a
            // hint on to the driver whenever it differs, so a hint left at 0 would switch the
            // configured traffic reaction off in the first cycle
            drivMan.TrfConsider = driver.Vision.Trf_Consider;
            drivMan.TrfOvertake = driver.Vision.Trf_Overtake;
            static_assert((int)Driver_ConsiderSpeedLimit == (int)DMConsider_SpeedLimit &&
                          (int)Driver_ConsiderTrfLight == (int)DMConsider_TrfLight &&
                          (int)Driver_ConsiderStopMarker == (int)DMConsider_StopMarker);
        }
    }

    // 21. road markers along the route, from the start position on
    if (p_DM_RdMarkers_New(tr, dm.Route.ObjId) < 0 ||
        p_DM_RdMarkers_Init(-1, st.sRoute, d.sRoadFront) < 0)
        rc = -1;

    // 22. user driver model
    if (dm.UserDriverActive && newUserDriver(tr) < 0) return -2;

    // 23., 24. start steering angle, global end of the run
    dm.Steer.Ang = st.SteerAng;
    if (!dm_GetNum(tr, "DrivMan.Global.TimeLimit", DM_NoLimit, 0, &d.TimeLimit)) rc = -1;
    if (!dm_GetNum(tr, "DrivMan.Global.DistLimit", DM_NoLimit, 0, &d.DistLimit)) rc = -1;
    if (tr && compileStr(tr, "DrivMan.Global.EndCond", "GlobalEndCond", &d.GlobalEndCond) < 0)
        rc = -1;

    // 26.
    if (d.DebugMode & DMDebug_Man) {
        Log("DrivMan Cfg Summary:\n");
        Log(".  DM Lat:%s%s\n", d.DrvLat ? " Driver" : "", d.DrvLatTrq ? " DriverSteerByTrq" : "");
        Log(".  DM Long: %s\n", d.DrvLongFull ? "DriverFull" : "");
    }

    // 27., 28. selector mapping, digital selector lines
    if (p_SelectorCtrlMapping_New(tr) < 0) rc = -1;
    for (int i = 0; i < 3; i++) {
        dm.DigitalSelectorCtrl[i] = d.DigSel[i].Value = static_cast<int>(DM_Unset);
        d.DigSel[i].Hold = 0;
        d.DigSel[i].t = 0;
        snprintf(key, sizeof key, "DrivMan.DigitalSelectorCtrl.%d.SignalDuration", i);
        if (!dm_GetNum(tr, key, 0.1, 0, &d.DigSel[i].Duration)) rc = -1;
    }

    // 29., 30.
    d.CalcAtStart = sp ? iGetIntOpt(sp, "DrivMan.Step.CalcAtStart", 1) : 1;
    if (tr) d.CalcAtStart = iGetIntOpt(tr, "DrivMan.Step.CalcAtStart", d.CalcAtStart);
    AcceptDMjmpMsg = sp ? iGetIntOpt(sp, "DrivMan.AcceptDMjmpMsg", 0) : 0;
    if (SimCore_AddQuantsSelected("DrivMan")) {
        d.QuantGroups |= 1;
        tDDefault *df = DDefaultCreate("DM.Vhcl.");
        DDefDouble(df, "sRoadFront", "m", &d.sRoadFront, DDictPlace_None);
        DDefDouble(df, "sRoadRear", "m", &d.sRoadRear, DDictPlace_None);
        DDefaultDelete(df);
    }
    return DM_ErrCount() != err0 ? -1 : rc;
}

int DrivMan_AcceptsOldJump(void)
{
    return AcceptDMjmpMsg;
}

int DrivMan_Reconfig(void)
{
    tDrivManStart &st = DrivMan.Start;
    const tVhclCfg &c = Vehicle.Cfg;
    if (st.GearNo > c.nFGears) st.GearNo = c.nFGears;
    if (st.GearNo < -c.nBGears) st.GearNo = -c.nBGears;
    if (c.GearBoxKind == 1) {
        st.SelectorCtrl = 0;
    } else {
        st.Clutch = 0;
        st.SelectorCtrl = st.GearNo > 0 ? 1 : st.GearNo == -9 ? -9 : st.GearNo < 0 ? -1 : 0;
        if (c.GearBoxKind == 0) st.GearNo = 0;
    }
    return 0;
}

int DrivMan_Cleanup(void)
{
    DrivMan_Delete();
    Driver_Cleanup();
    p_DM_RouteChangeObserver_Delete();
    p_SelectorCtrlMapping_Delete();
    VhclOperator_Delete();
    DM_Hist_Cleanup();
    std::vector<tDMManeuver>().swap(drivMan.Man);
    return DrivMan_Init();
}

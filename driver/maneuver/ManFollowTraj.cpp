// Follow-trajectory step: its reading from the test run (keys, global defaults of the simulation
// parameters, the trajectory table conditioned by time scale, units, time offset and point
// reduction), the sizing of its segment ring buffer, its deletion and the small accessors the
// owner's steps call. Creation runs at test-run start, the accessors in the simulation cycle;
// only the creation allocates.
#include "driver/maneuver/ManFollowTraj.h"

#include "core/num/Vec3.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/Environment.h"
#include "road/eval/RoadEval.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr double Eps = 1e-9; // tolerance of every comparison of the step

// Logs one failure of the step: "<owner>: LatStep <n> in Man. <m> <text>" (LongStep for the keys
// of the longitudinal step). The ego vehicle's failures are errors; a traffic object's are
// warnings while simulating (the object's step ends), errors of the start otherwise.
void ftMsg(const tManFollowTraj *ft, bool longStep, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
void ftMsg(const tManFollowTraj *ft, bool longStep, const char *fmt, ...)
{
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    char msg[1200];
    std::snprintf(msg, sizeof msg, "%s: %s %d in Man. %d %s", ft->Name,
                  longStep ? "LongStep" : "LatStep", ft->StepNo, ft->ManNo, text);
    ManUtils_ReportByOwner(ft->IsEgo, msg);
}

// Key reading under one of the two step prefixes. A number that is no finite number, or a whole
// number that is none, is refused by its key and file as it is read (the default stands) and
// marks the reading bad, so that the step is not created.
struct Keys {
    tInfo *inf;
    std::string prefix;
    mutable bool bad = false; // a refused number was read
    std::string key(const char *name) const { return prefix + name; }
    const char *str(const char *name, const char *def) const
    {
        return iGetStrOpt(inf, key(name).c_str(), def);
    }
    double dbl(const char *name, double def) const
    {
        double v = def;
        if (iGetNumOpt(inf, key(name).c_str(), def, &v) < 0) bad = true;
        return v;
    }
    int num(const char *name, int def) const
    {
        int v = def;
        if (iGetIntIn(inf, key(name).c_str(), def, INT_MIN, INT_MAX, &v) < 0) bad = true;
        return v;
    }
};

// What names the key name under k's prefix in a message: " ('<value>'), key '<key>', file
// '<file>'", the value as written left out when the key has none.
std::string keyText(const Keys &k, const char *name)
{
    const std::string key = k.key(name);
    const char *value = iValueText(k.inf, key.c_str());
    std::string t = value[0] != '\0' ? std::string(" ('") + value + "')" : std::string();
    return t + ", key '" + key + "', file '" + iGetFilename(k.inf) + "'";
}

// ftMsg for a refused value of the key name under k's prefix.
void ftKeyMsg(const tManFollowTraj *ft, bool longStep, const Keys &k, const char *name,
              const char *text)
{
    ftMsg(ft, longStep, "%s%s", text, keyText(k, name).c_str());
}

// Global defaults under "FollowTraj." in the simulation parameters.
double simDbl(const char *key, double def)
{
    return SimCore.SimParam != nullptr ? iGetDblOpt(SimCore.SimParam, key, def) : def;
}
int simInt(const char *key, int def)
{
    return SimCore.SimParam != nullptr ? iGetIntOpt(SimCore.SimParam, key, def) : def;
}
const char *simStr(const char *key, const char *def)
{
    return SimCore.SimParam != nullptr ? iGetStrOpt(SimCore.SimParam, key, def) : def;
}

bool is(const char *a, const char *b)
{
    return a != nullptr && std::strcmp(a, b) == 0;
}

struct PosTypeRow {
    const char *word;
    int kind;
    int coordKind;
    bool absolute;
};
constexpr PosTypeRow PosTypes[] = {
    {"Global", PosKind_Global, 0, true},
    {"RelativeGlobal", PosKind_RelativeGlobal, 0, false},
    {"RelativeObject", PosKind_RelativeObject, 0, false},
    {"Link", PosKind_Link, 1, true},
    {"RelativeLink", PosKind_RelativeLink, 1, false},
    {"Lane", PosKind_Lane, 1, true},
    {"RelativeLane", PosKind_RelativeLane, 2, false},
    {"Route", PosKind_Route, 1, true},
    {"RelativeRoute", PosKind_RelativeRoute, 1, false},
    {"Path", PosKind_Path, 1, true},
    {"RelativePath", PosKind_RelativePath, 1, false},
};

bool relativeRoadKind(int kind)
{
    return kind == PosKind_RelativeLink || kind == PosKind_RelativeLane ||
           kind == PosKind_RelativeRoute || kind == PosKind_RelativePath;
}

// Position keys: kind, coordinates, reference and the road handle. false after a message.
bool readPosition(tManFollowTraj *ft, const Keys &L)
{
    const char *type = L.str("Pos.Type", nullptr);
    const char *ref = L.str("Pos.Reference", nullptr);
    if (ref != nullptr) std::snprintf(ft->RefName, sizeof ft->RefName, "%s", ref);
    if (type == nullptr) {
        ftKeyMsg(ft, false, L, "Pos.Type", "no parameter found for position type");
        return false;
    }
    const PosTypeRow *row = nullptr;
    for (const PosTypeRow &r : PosTypes)
        if (is(type, r.word)) row = &r;
    if (row == nullptr) {
        ftKeyMsg(ft, false, L, "Pos.Type", "invalid start position type");
        return false;
    }
    ft->Pos.Kind = row->kind;
    ft->CoordKind = row->coordKind;
    ft->PosIsAbsolute = ft->FcnsReady = row->absolute ? 1 : 0;
    if (row->absolute && row->kind != PosKind_Global) {
        ft->Pos.ObjId = L.num("Pos.ObjId", -1);
        if (ft->Pos.ObjId < 0) {
            ftKeyMsg(ft, false, L, "Pos.ObjId", "invalid Object ID");
            return false;
        }
    }
    if (!row->absolute && ref == nullptr) {
        ftKeyMsg(ft, false, L, "Pos.Reference", "missing reference entity name");
        return false;
    }
    if (row->kind == PosKind_RelativeLane) ft->Pos.UseRefLineDir = L.num("Pos.UseRefLineDir", 0);
    ft->RoadEval =
        RoadNewRoadEval(Env.Road, 0, row->kind == PosKind_RelativeLane ? 0x607 : 7, nullptr);
    if (ft->RoadEval == nullptr) {
        ftMsg(ft, false, "failed to get road handle");
        return false;
    }
    return true;
}

// Orientation of a "Spline" step; a "Polyline" step's position carries none.
bool readOrientation(tManFollowTraj *ft, const Keys &L)
{
    ft->Pos.Orient = nullptr;
    if (ft->Shape != ManFolTrjShape_Spline) return true;
    const char *w = L.str("Pos.Orientation.Type", "Non");
    bool valid = true;
    if (is(w, "Relative")) {
        ft->Orient.Type = 0;
    } else if (is(w, "Absolute")) {
        ft->Orient.Type = 2;
    } else if (is(w, "RelativeRef")) {
        ft->Orient.Type = relativeRoadKind(ft->Pos.Kind) ? 1 : 0;
    } else {
        LogWarnF(EC_Init, "%s: LatStep %d in Man. %d invalid orientation type, is set to relative%s",
                 ft->Name, ft->StepNo, ft->ManNo, keyText(L, "Pos.Orientation.Type").c_str());
        ft->Orient.Type = 0;
        valid = false;
    }
    if (ft->Pos.Kind == PosKind_Global && (is(w, "Relative") || !valid)) {
        ft->Orient.Type = 0;
        ftKeyMsg(ft, false, L, "Pos.Orientation.Type",
                 "position type is global but orientation not absolute");
        return false;
    }
    ft->Pos.Orient = &ft->Orient;
    return true;
}

bool readAdjStart(tManFollowTraj *ft, const Keys &L, const Keys &G)
{
    auto &a = ft->AdjStart;
    a.Active = L.num("AdjustTrajStart.Active", simInt("FollowTraj.AdjustTrajStart.Active", 0));
    if (a.Active == 0) return true;
    a.Radius = std::fabs(L.dbl("AdjustTrajStart.Radius",
                               std::fabs(simDbl("FollowTraj.AdjustTrajStart.Radius", 1.4))));
    a.Angle = std::fabs(
        num::Deg2RadShort *
        L.dbl("AdjustTrajStart.Angle", std::fabs(simDbl("FollowTraj.AdjustTrajStart.Angle", 45))));
    a.BinSearch = L.num("AdjustTrajStart.BinarySearch.Active",
                        simInt("FollowTraj.AdjustTrajStart.BinarySearch.Active", 1));
    a.StepLength = std::fabs(
        L.dbl("AdjustTrajStart.BinarySearch.StepLength",
              std::fabs(simDbl("FollowTraj.AdjustTrajStart.BinarySearch.StepLength", 5))));
    a.TurningRadius =
        std::fabs(L.dbl("AdjustTrajStart.TurningRadius",
                        std::fabs(simDbl("FollowTraj.AdjustTrajStart.TurningRadius", 10))));
    a.YAccMax = std::fabs(L.dbl("AdjustTrajStart.YAccMax",
                                std::fabs(simDbl("FollowTraj.AdjustTrajStart.YAccMax", 4))));
    if (a.YAccMax < Eps) {
        ftKeyMsg(ft, false, L, "AdjustTrajStart.YAccMax", "Adjust Trajectory Start: YAccMax was zero");
        return false;
    }
    const char *vers = L.str("AdjustTrajStart.Comp.Vers",
                             simStr("FollowTraj.AdjustTrajStart.Comp.Vers", "Latest"));
    a.Compat131 = is(vers, "13.1") ? 1 : 0;
    if (ft->IsLatOnly) return true;
    const double f =
        G.dbl("AdjustTrajStart.VelFactor", simDbl("FollowTraj.AdjustTrajStart.VelFactor", 0.1));
    if (f < -Eps || std::fabs(1 - f) < Eps || f > 1) {
        ftKeyMsg(ft, false, G, "AdjustTrajStart.VelFactor",
                 "Adjust Trajectory Start: VelFactor was less then 0 or greater then or equal to 1");
        return false;
    }
    a.VelFactor = f;
    return true;
}

// The keys of the longitudinal step, for steps with a time channel.
bool readLongKeys(tManFollowTraj *ft, const Keys &G)
{
    const char *tele = G.str("TeleportMode", "Position");
    if (is(tele, "Follow"))
        ft->TeleportMode = 1;
    else if (is(tele, "Position"))
        ft->TeleportMode = 0;
    else {
        ftKeyMsg(ft, false, G, "TeleportMode", "invalid TeleportMode");
        return false;
    }
    const char *chan = G.str("ChannelInput", "NoChannelInput");
    if (is(chan, "TimeAndVel"))
        ft->ChannelInput = 2;
    else if (is(chan, "Time"))
        ft->ChannelInput = 1;
    else {
        ftKeyMsg(ft, true, G, "ChannelInput", "invalid time channel input");
        return false;
    }
    const char *tref = G.str("TimeRef", "NoTime");
    if (is(tref, "StepTime"))
        ft->TimeRef = 1;
    else if (is(tref, "Relative"))
        ft->TimeRef = 2;
    else if (is(tref, "Global"))
        ft->TimeRef = 3;
    else {
        ftKeyMsg(ft, true, G, "TimeRef", "invalid time reference");
        return false;
    }
    const char *vk = G.str("FollowTraj.VelKind", simStr("FollowTraj.VelKind", "AccZero"));
    if (is(vk, "AccZero"))
        ft->VelKind = 0;
    else if (is(vk, "AccFitted"))
        ft->VelKind = 1;
    else if (is(vk, "VelConst") && ft->ChannelInput == 1)
        ft->VelKind = 2;
    else {
        ftKeyMsg(ft, true, G, "FollowTraj.VelKind", "invalid velocity kind");
        return false;
    }
    ft->TimeScale = G.dbl("TimeScale", 1);
    if (G.bad) return false; // a scale that is no number, named as it was read
    if (-ft->TimeScale > Eps) {
        ftKeyMsg(ft, true, G, "TimeScale", "time scale is less then zero");
        return false;
    }
    // A zero scale would squeeze the trajectory into no time and divide its velocities by zero.
    if (ft->TimeScale < Eps) {
        ftKeyMsg(ft, true, G, "TimeScale", "time scale is zero, must be larger than zero");
        return false;
    }
    ft->TimeOffset = G.dbl("TimeOffset", 0);
    if (ft->IsEgo) {
        tManFollowTrajEgo *e = ft->Ego;
        e->StopAcc = std::fabs(G.dbl("StopAcc", 0.01));
        e->StopVel = std::fabs(G.dbl("StopVel", 0.01));
        e->CtrlSwitchTrgVelMin = std::fabs(G.dbl("CtrlSwitch.TrgVelMin", 0.3));
        e->CtrlSwitchDist = std::fabs(G.dbl("CtrlSwitch.Dist", 2));
        e->CtrlLongDev = G.num("CtrlLongDev", 0);
        if (e->CtrlLongDev != 0) {
            e->CtrlLongDevD = std::fabs(G.dbl("CtrlLongDev.D", 0.1));
            e->CtrlLongDevP = std::fabs(G.dbl("CtrlLongDev.P", 1));
        }
        e->AlignWheelsOn = G.num("AlignWheels", 1);
    } else {
        ft->AllowSignChange = G.num("AllowSignChange", 0);
    }
    ft->VelSignChangeTol = std::fabs(G.dbl("VelSignChange.Tol", 0.01));
    ft->LongDevMax = std::fabs(G.dbl("LongDevMax", DBL_MAX));
    ft->ForceStopTimeFactor = std::fabs(G.dbl("ForceStop.TimeFactor", 2));
    return true;
}

bool readRefPos(tManFollowTraj *ft, const tManFollowTrajCfg *cfg, const Keys &L)
{
    for (int k = 0; k < 3; k++) ft->CtrlPos[k] = cfg->CtrlPos != nullptr ? cfg->CtrlPos[k] : 0.0;
    const char *w = L.str("RefPos", "CtrlPos");
    const double zero[3] = {0, 0, 0};
    const double *ref = nullptr;
    double user[3] = {0, 0, 0};
    if (is(w, "CtrlPos")) {
        ft->RefPosKind = 0, ref = ft->CtrlPos;
    } else if (is(w, "Fr1")) {
        ft->RefPosKind = 1, ref = zero;
    } else if (is(w, "RA")) {
        if (cfg->RearAxlePos == nullptr) {
            ftKeyMsg(ft, false, L, "RefPos",
                     "invalid RefPos. Rear axle not permitted for selected motion kind");
            return false;
        }
        ft->RefPosKind = 2, ref = cfg->RearAxlePos;
    } else if (is(w, "CoM")) {
        ft->RefPosKind = 3, ref = cfg->CoMPos != nullptr ? cfg->CoMPos : zero;
    } else if (is(w, "UserPos")) {
        int rows = 0;
        double *t = iGetTableOpt3(L.inf, L.key("RefUserPos").c_str(), nullptr, 3, &rows);
        if (t == nullptr || rows != 1 || iTableFinite(L.inf, L.key("RefUserPos").c_str(), t, 1, 3) != 0) {
            std::free(t);
            ftKeyMsg(ft, false, L, "RefUserPos", "invalid RefUserPos");
            return false;
        }
        for (int k = 0; k < 3; k++) user[k] = t[k];
        std::free(t);
        ft->RefPosKind = 5, ref = user;
    } else {
        ftKeyMsg(ft, false, L, "RefPos", "invalid RefPos");
        return false;
    }
    for (int k = 0; k < 3; k++) {
        ft->RefPos[k] = ref[k];
        ft->RefPosOffset[k] = ft->CtrlPos[k] - ft->RefPos[k];
    }
    return true;
}

// The smoothing filter of a traffic object's transition onto the trajectory. A time given
// without its own coefficients makes the filter n equal lags of time/n.
bool readSmoothTrans(tManFollowTraj *ft, const Keys &L)
{
    auto &s = ft->SmoothTrans;
    const char *mode = L.str("SmoothTrans.Mode", "Off");
    if (is(mode, "Off")) {
        ft->SmoothTransActive = 0, s.Order = 0;
        return true;
    }
    static constexpr double Pt3[4] = {0.24125, 0.01403125, 0.0001171875, 0};
    static constexpr double Pt4[4] = {1.0175, 0.37226406250000005, 0.05771132812500001,
                                      0.0032170166015625004};
    int n;
    const double *def;
    const char *name;
    if (is(mode, "PT3"))
        n = 3, def = Pt3, name = "SmoothTrans.PT3.";
    else if (is(mode, "PT4"))
        n = 4, def = Pt4, name = "SmoothTrans.PT4.";
    else {
        ftKeyMsg(ft, true, L, "SmoothTrans.Mode", "invalid value for SmoothTrans.Mode key");
        return false;
    }
    ft->SmoothTransActive = 1, s.Order = n - 2;
    bool someDefault = false;
    for (int i = 0; i < 4; i++) s.Coef[i] = 0;
    for (int i = 0; i < n; i++) {
        std::string k = std::string(name) + "T" + std::to_string(i + 1);
        s.Coef[i] = L.dbl(k.c_str(), def[i]);
        someDefault = someDefault || std::fabs(s.Coef[i] - def[i]) < Eps;
    }
    s.TimeOff = std::fabs(L.dbl((std::string(name) + "TimeOff").c_str(), def[0]));
    if (std::fabs(s.TimeOff - def[0]) >= Eps && someDefault) {
        const double a = s.TimeOff / n;
        if (n == 3) {
            s.Coef[0] = 3 * a, s.Coef[1] = 3 * a * a, s.Coef[2] = a * a * a;
        } else {
            s.Coef[0] = 4 * a, s.Coef[1] = 6 * a * a, s.Coef[2] = 4 * a * a * a;
            s.Coef[3] = a * a * a * a;
        }
    }
    for (int i = 0; i < 4; i++) s.CoefCur[i] = s.Coef[i];
    return true;
}

// The conditioned table is worked on row by row here and written back column by column.
using Rows = std::vector<std::vector<double>>;

Rows toRows(const tManFollowTraj *ft)
{
    Rows r(ft->nRow, std::vector<double>(ft->nCol));
    for (int i = 0; i < ft->nRow; i++)
        for (int j = 0; j < ft->nCol; j++) r[i][j] = ft->Table[j * ft->nRow + i];
    return r;
}

bool fromRows(tManFollowTraj *ft, const Rows &r)
{
    auto *t = static_cast<double *>(std::malloc(sizeof(double) * (r.size() * ft->nCol + 1)));
    if (t == nullptr) {
        ftMsg(ft, false, "memory for table could not be allocated");
        return false;
    }
    const int n = (int)r.size();
    for (int i = 0; i < n; i++)
        for (int j = 0; j < ft->nCol; j++) t[j * n + i] = r[i][j];
    std::free(ft->Table);
    ft->Table = t;
    ft->nRow = n;
    ft->nSeg = n - 1;
    return true;
}

int timeCol(const tManFollowTraj *ft)
{
    return ft->ChannelInput == 2 ? ft->nCol - 2 : ft->nCol - 1;
}

struct Reduction {
    double DistMin; // points closer than this to the last kept one go [m]
    double TimeMin; // ... or reached sooner than this after it [s]
    double LatMax;  // corridor half width of lateral-only steps [m]
};

int laneOf(const tManFollowTraj *ft, const std::vector<double> &p)
{
    return ft->Pos.Kind == PosKind_RelativeLane ? (int)std::lround(p[2]) : 0;
}

bool samePoint(const tManFollowTraj *ft, const std::vector<double> &a, const std::vector<double> &b)
{
    const int nPos = ft->CoordKind == 0 ? 3 : 2;
    for (int j = 0; j < nPos; j++)
        if (std::fabs(a[j] - b[j]) >= Eps) return false;
    return laneOf(ft, a) == laneOf(ft, b);
}

// Drops the points that add nothing a vehicle could follow: too close in space or time to the
// last kept point; a stand-still (a point repeated once) stays, the last point always stays,
// and with durations the removed row's time goes to the next row.
bool reduceTimed(tManFollowTraj *ft, Rows &r, const Reduction &red)
{
    const int tc = timeCol(ft);
    const bool relative = ft->TimeRef == 2;
    size_t a = 0;
    while (a + 1 < r.size() && r.size() > 1) {
        const size_t b = a + 1;
        const auto &A = r[a], &B = r[b];
        const bool hasN = b + 1 < r.size();
        const bool redundant = hasN && samePoint(ft, A, B) && samePoint(ft, B, r[b + 1]);
        const double d =
            laneOf(ft, A) == laneOf(ft, B) ? std::hypot(B[0] - A[0], B[1] - A[1]) : DBL_MAX;
        const double dt = relative ? B[tc] : B[tc] - A[tc];
        if (A[tc] < 0 || B[tc] < 0 || dt < 0) {
            ftMsg(ft, false,
                  "table contains a negative time entry or the duration of a trajectory segment "
                  "was negative. This is not permitted if Traj.Preprocessing is activated.");
            return false;
        }
        const bool differs = std::fabs(B[0] - A[0]) >= Eps || std::fabs(B[1] - A[1]) >= Eps;
        if (!(redundant || (differs && (d < red.DistMin || dt < red.TimeMin)))) {
            a = b;
            continue;
        }
        size_t gone = b;
        if (!hasN) {
            if (a == 0) break; // the first and the last row both stay
            gone = a;
        }
        if (relative) r[gone + 1][tc] += r[gone][tc];
        r.erase(r.begin() + (long)gone);
        if (gone == a) break; // the candidate was the last row
    }
    return true;
}

// Lateral-only steps: the points inside a corridor of half width LatMax around the chord from an
// anchor to a later point go, as long as they lie before that point and on the anchor's lane.
void reduceCorridor(const tManFollowTraj *ft, Rows &r, const Reduction &red)
{
    size_t a = 0;
    while (a + 1 < r.size()) {
        long accepted = -1;
        for (size_t e = a + 2; e < r.size(); e++) {
            const auto &A = r[a], &E = r[e];
            const double ex = A[0] - E[0], ey = A[1] - E[1];
            const double len = std::hypot(ex, ey);
            bool ok = laneOf(ft, A) == laneOf(ft, E);
            for (size_t p = a + 1; ok && p < e; p++) {
                const auto &P = r[p];
                if (laneOf(ft, P) != laneOf(ft, A)) {
                    ok = false;
                } else if (!(std::fabs(P[0] - A[0]) < Eps && std::fabs(P[1] - A[1]) < Eps)) {
                    const double px = P[0] - E[0], py = P[1] - E[1];
                    const double dist =
                        len > Eps ? std::fabs(ex * py - ey * px) / len : std::hypot(px, py);
                    ok = ex * px + ey * py >= 0 && dist < red.LatMax;
                }
            }
            if (!ok) break;
            accepted = (long)e;
        }
        if (accepted > 0) r.erase(r.begin() + (long)a + 1, r.begin() + accepted);
        a++;
    }
}

// Time scale, units, signs of a polyline's velocities and the time offset.
bool conditionTime(tManFollowTraj *ft)
{
    const int tc = timeCol(ft), vc = ft->nCol - 1;
    const bool withVel = ft->ChannelInput == 2;
    double *t = ft->Table + tc * ft->nRow;
    double *v = ft->Table + vc * ft->nRow;
    if (std::fabs(ft->TimeScale - 1) >= Eps) {
        for (int i = 0; i < ft->nRow; i++) {
            t[i] *= ft->TimeScale;
            if (withVel) v[i] /= ft->TimeScale;
        }
    }
    if (withVel && ft->VelInKmh)
        for (int i = 0; i < ft->nRow; i++) v[i] *= num::Kmh2Ms;
    if (withVel && ft->Shape == ManFolTrjShape_Polyline) {
        int sign = 0;
        for (int i = 0; i < ft->nRow; i++) {
            if ((sign > 0 && v[i] < -Eps) || (sign < 0 && v[i] > Eps)) {
                ftMsg(ft, false,
                      "velocities must all be negative or positive for polylines. "
                      "Check specified velocities in the table.");
                return false;
            }
            if (sign == 0) sign = v[i] > Eps ? 1 : v[i] < -Eps ? -1 : 0;
            v[i] = std::fabs(v[i]);
        }
        if (sign != 0) ft->DrivingDir = sign > 0 ? 1 : 2;
        ft->VelAllZero = sign == 0 ? 1 : 0;
    }
    if (std::fabs(ft->TimeOffset) >= Eps) {
        const bool relative = ft->TimeRef == 2;
        int k = -1;
        double run = 0;
        for (int i = 0; i < ft->nRow && k < 0; i++) {
            if (t[i] < 0) {
                if (ft->ChannelInput == 1)
                    ftMsg(ft, false, "negative values are not permitted for channel input: Time.");
                else
                    ftMsg(ft, false,
                          "the time offset could not be applied because the time entry %d of "
                          "the table is negative.",
                          i);
                return false;
            }
            run = relative ? run + t[i] : t[i];
            if (run + ft->TimeOffset >= 0) k = i;
        }
        if (k < 0 || k == ft->nRow - 1) {
            ftMsg(ft, false,
                  "after adding the time offset, there are not enough table entries "
                  "left; there must be at least two.");
            return false;
        }
        Rows r = toRows(ft);
        r.erase(r.begin(), r.begin() + k);
        if (relative) {
            r[0][tc] = run + ft->TimeOffset;
        } else {
            for (auto &row : r)
                if (row[tc] >= 0) row[tc] += ft->TimeOffset;
        }
        if (!fromRows(ft, r)) return false;
        t = ft->Table + tc * ft->nRow;
    }
    ft->TimeStartsAtZero = std::fabs(t[0]) < Eps ? 1 : 0;
    return true;
}

// The slots of the segment window and its shift. false after a message.
bool makeRingBuf(tManFollowTraj *ft, const Keys &L)
{
    int size;
    if (ft->IsLatOnly) {
        size = ft->nSeg;
    } else if ((size = L.num("FollowTraj.RingBuf.Size", -1)) <= 0) {
        const int fallback = ft->IsEgo ? 200 : 100;
        size = simInt(ft->IsEgo ? "FollowTraj.Ego.RingBuf.Size" : "FollowTraj.Traffic.RingBuf.Size",
                      fallback);
        if (size <= 0) size = fallback;
        if (size > ft->nSeg) size = ft->nSeg;
    }
    const std::string shiftKey = L.key("FollowTraj.RingBuf.Shift");
    const int shift = iGetIntOpt(L.inf, shiftKey.c_str(), simInt("FollowTraj.RingBuf.Shift", 10));
    if (shift <= 0 || (size < ft->nSeg && shift >= size)) {
        ftMsg(ft, false,
              "key %s was out of limit, must be larger than 0 and smaller than the ring buffer "
              "size",
              shiftKey.c_str());
        return false;
    }
    ft->RingBuf = p_ManFolTrj_RingBuf_New(size);
    if (ft->RingBuf == nullptr) {
        ftMsg(ft, false, "memory for polynomials could not be allocated");
        return false;
    }
    ft->RingBuf->Shift = shift;
    return true;
}

// The names of the table's nCol columns in their order, as the step's keys make them.
std::vector<std::string> columnNames(const tManFollowTraj *ft, int nCol)
{
    std::vector<std::string> c;
    const bool global = ft->Pos.Kind == PosKind_Global, road = ft->CoordKind != 0;
    const bool relative = !global && !ft->PosIsAbsolute;
    for (const char *x : {road ? "s" : "x", road ? "t" : "y", road ? nullptr : "z"})
        if (x != nullptr) c.push_back((relative ? "d" : "") + std::string(x));
    if (ft->CoordKind == 2) c.push_back("lane offset");
    if (ft->Shape == ManFolTrjShape_Spline) {
        c.push_back("heading");
        if (ft->CurvatureActive == 1) c.push_back("curvature");
    }
    if (!ft->IsLatOnly) {
        c.push_back("time");
        if (ft->ChannelInput == 2) c.push_back("velocity");
    }
    c.resize(static_cast<size_t>(nCol));
    return c;
}

// Every row of the table holds its nCol columns: the table reader takes the numbers in file
// order, so that a short row would shift the columns of every row behind it (a velocity read as
// the next row's x) and fail later for a reason the table does not show. false after naming the
// row, its numbers and the columns missing (or the numbers too many), key and file.
bool rowsHoldTheColumns(const tManFollowTraj *ft, const Keys &L, int nCol)
{
    const std::string key = L.key("Data");
    // a table's rows are the lines of a text key (a value of one line is read as it stands)
    if (InfoKeyKind(L.inf, key.c_str()) != 2) return true;
    // the array is ours, its lines the handle's
    const char **lines = iGetTxtOpt(L.inf, key.c_str());
    int row = 0;
    bool ok = true;
    for (const char **l = lines; ok && l != nullptr && *l != nullptr; l++) {
        const int n = iTextNumbers(*l, nullptr, 0);
        if (n == 0) continue; // a blank or comment line is no row
        row++;
        if (n < 0 || n == nCol) continue; // a word: the table reader refuses the table itself
        const std::vector<std::string> names = columnNames(ft, nCol);
        std::string cols;
        for (int j = std::min(n, nCol); j < nCol; j++)
            cols += (cols.empty() ? "" : ", ") + names[j];
        char text[256];
        if (n < nCol)
            std::snprintf(text, sizeof text,
                          "row %d holds %d numbers of the table's %d columns: %s missing", row, n,
                          nCol, cols.c_str());
        else
            std::snprintf(text, sizeof text,
                          "row %d holds %d numbers, more than the table's %d columns", row, n,
                          nCol);
        ftMsg(ft, false, "%s, key '%s', file '%s'", text, key.c_str(), iGetFilename(L.inf));
        ok = false;
    }
    std::free(lines);
    return ok;
}

// Everything after the keys: the table read and conditioned, the ring buffer, the first
// segments of an absolute trajectory. false when the step cannot be created.
bool readTable(tManFollowTraj *ft, const Keys &L, const Keys &G)
{
    int nCol = ft->CoordKind == 1 ? 2 : 3;
    if (ft->Shape == ManFolTrjShape_Spline) {
        ft->CurvatureActive = L.num("CurvatureActive", -1);
        if (ft->CurvatureActive == -1) {
            // Without it the table's columns are not known; the owner's report of the failed
            // step alone would not say which key is missing.
            ftKeyMsg(ft, false, L, "CurvatureActive",
                     "missing: a \"Spline\" trajectory needs to know whether its table has a "
                     "curvature column (1) or not (0)");
            return false;
        }
        nCol += 1 + (ft->CurvatureActive == 1 ? 1 : 0);
    }
    if (!ft->IsLatOnly) nCol += ft->ChannelInput == 2 ? 2 : 1;
    ft->nCol = nCol;
    if (!rowsHoldTheColumns(ft, L, nCol)) return false;
    int rows = 0;
    const std::string dataKey = L.key("Data");
    ft->Table = iGetTableOpt3(L.inf, dataKey.c_str(), nullptr, nCol, &rows);
    if (ft->Table == nullptr || rows <= 0) {
        ftKeyMsg(ft, false, L, "Data", "table could not be read, or had no entries.");
        return false;
    }
    // A point, heading, time or speed that is no number would end the step at once or carry
    // NaN into the vehicle's targets: refused with its row and column.
    if (iTableFinite(L.inf, dataKey.c_str(), ft->Table, rows, nCol) != 0) return false;
    // One point is no path: the step drives the ramp-up to it and is over there.
    if (rows == 1)
        LogWarnF(EC_Init,
                 "%s: LatStep %d in Man. %d the table has a single row: the step drives only the "
                 "ramp-up to its point%s",
                 ft->Name, ft->StepNo, ft->ManNo, keyText(L, "Data").c_str());
    ft->nRow = rows;
    ft->nSeg = rows - 1;
    ft->NewtonMaxIter = std::abs(L.num("Newton.MaxIter", 10));
    ft->NewtonEpsFcn = std::fabs(L.dbl("Newton.EpsFcn", 0.01));
    ft->NewtonEpsStep = std::fabs(L.dbl("Newton.EpsStep", 1e-7));

    if (L.num("FollowTraj.PreProc.Active", simInt("FollowTraj.PreProc.Active", 0)) != 0 &&
        ft->nSeg >= 3) {
        Reduction red{};
        red.DistMin = std::fabs(L.dbl("FollowTraj.PreProc.DeltaDistMin",
                                      std::fabs(simDbl("FollowTraj.PreProc.DeltaDistMin", 0.1))));
        red.LatMax = std::fabs(L.dbl("FollowTraj.PreProc.DeltaLatMax",
                                     std::fabs(simDbl("FollowTraj.PreProc.DeltaLatMax", 0.005))));
        red.TimeMin =
            ft->IsLatOnly
                ? 0.05
                : std::fabs(G.dbl("FollowTraj.PreProc.DeltaTimeMin",
                                  std::fabs(simDbl("FollowTraj.PreProc.DeltaTimeMin", 0.05))));
        Rows r = toRows(ft);
        if (ft->IsLatOnly)
            reduceCorridor(ft, r, red);
        else if (!reduceTimed(ft, r, red))
            return false;
        if (!fromRows(ft, r)) return false;
    }
    if (!ft->IsLatOnly && !conditionTime(ft)) return false;
    if (!makeRingBuf(ft, L)) return false;
    if (ft->nRow == 1) {
        ft->StartAtEnd = 1;
        return true;
    }
    return !ft->FcnsReady || polX_Get_Fcns(ft, nullptr, 0) >= 0;
}

} // namespace

tManFollowTraj *Man_FollowTraj_New(const tManFollowTrajCfg *cfg)
{
    if (cfg == nullptr || cfg->Inf == nullptr) return nullptr;
    auto *ft = new (std::nothrow) tManFollowTraj{};
    if (ft == nullptr) return nullptr;
    std::snprintf(ft->Name, sizeof ft->Name, "%s", cfg->Name);
    ft->ManNo = cfg->ManNo;
    ft->StepNo = cfg->StepNo;
    ft->IsLatOnly = cfg->IsLatOnly;
    ft->IsEgo = cfg->IsEgo;
    ft->VelInKmh = cfg->VelInKmh;
    const Keys L{cfg->Inf, cfg->LatPrefix != nullptr ? cfg->LatPrefix : ""};
    const Keys G{cfg->Inf, cfg->LongPrefix != nullptr ? cfg->LongPrefix : ""};

    bool ok = true;
    if (ft->IsEgo && !ft->IsLatOnly) {
        ft->Ego = new (std::nothrow) tManFollowTrajEgo{};
        ok = ft->Ego != nullptr;
        if (ok) ft->Ego->StopDist = -1, ft->Ego->CtrlSwitchPending = 1;
    }
    const char *shape = ok ? iGetStr(cfg->Inf, L.key("Shape").c_str()) : nullptr;
    if (ok && shape == nullptr) {
        ok = false; // reported by the parameter library
    } else if (ok) {
        if (is(shape, "Spline"))
            ft->Shape = ManFolTrjShape_Spline;
        else if (is(shape, "Polyline"))
            ft->Shape = ManFolTrjShape_Polyline;
        else {
            ftKeyMsg(ft, false, L, "Shape", "invalid shape");
            ok = false;
        }
    }
    ok = ok && readPosition(ft, L) && readOrientation(ft, L);
    if (ok) ft->RampUpDevMin = std::fabs(L.dbl("RampUp.DevMin", 0.1));
    ok = ok && readAdjStart(ft, L, G) && (ft->IsLatOnly || readLongKeys(ft, G)) &&
         readRefPos(ft, cfg, L) && (ft->IsEgo || readSmoothTrans(ft, L)) && readTable(ft, L, G);
    if (!ok || L.bad || G.bad) {
        Man_FollowTraj_Delete(ft);
        return nullptr;
    }
    return ft;
}

int Man_FollowTraj_PreCalcRel(tManFollowTraj *ft, const tManFolTrjRefReq *req)
{
    if (ft == nullptr || req == nullptr) return -1;
    if (ft->PosIsAbsolute || !req->Active || is(ft->RefName, "Ego") || is(ft->RefName, "Trailer"))
        return 0;
    ft->FcnsReady = 1;
    char text[128];
    std::snprintf(text, sizeof text, "%s: LatStep %d in Man. %d", ft->Name, ft->StepNo, ft->ManNo);
    if (ManeuverUtils_GetReferenceEntityParam(&ft->Pos, ft->RefName, text, ft->IsEgo, req->OwnIdx,
                                              req->OwnPos) < 0)
        return -1;
    // a single row has no segment to compute (and its ring buffer may have no slots)
    if (ft->nSeg <= 0) return 0;
    return polX_Get_Fcns(ft, nullptr, 0) < 0 ? -1 : 0;
}

int Man_FollowTraj_SetTime(tManFollowTraj *ft, double stepTime)
{
    if (ft == nullptr) return -1;
    ft->StepTime = stepTime;
    return 0;
}

int Man_FollowTraj_IsOver(const tManFollowTraj *ft, int *isOver)
{
    if (ft == nullptr || isOver == nullptr) return -1;
    *isOver = ft->IsOver;
    return 0;
}

int Man_FollowTraj_GetShape(const tManFollowTraj *ft, char *buf)
{
    if (ft == nullptr || buf == nullptr) return -1;
    if (ft->Shape == ManFolTrjShape_Spline)
        std::strcpy(buf, "Spline");
    else if (ft->Shape == ManFolTrjShape_Polyline)
        std::strcpy(buf, "Polyline");
    return 0;
}

int Man_FollowTraj_GetStopDist(const tManFollowTraj *ft, double *dist)
{
    if (ft == nullptr || ft->Ego == nullptr || dist == nullptr) return -1;
    *dist = ft->Ego->StopDist;
    return 0;
}

int Man_FollowTraj_SetVehAccAndVel(tManFollowTraj *ft, double acc, double vel)
{
    if (ft == nullptr || ft->Ego == nullptr) return -1;
    ft->Ego->VehAcc = acc;
    ft->Ego->VehVel = vel;
    ft->Ego->VehStateGiven = 1;
    return 0;
}

int Man_FollowTraj_GetLongDev(const tManFollowTraj *ft, double *dev)
{
    if (ft == nullptr || dev == nullptr) return -1;
    *dev = ft->LongDev;
    return 0;
}

int Man_FollowTraj_ResetDriverLite(tManFollowTraj *ft)
{
    if (ft == nullptr || ft->Ego == nullptr || ft->IsLatOnly || !ft->Ego->LiteDriverActive)
        return 0;
    ft->Ego->LiteDriverActive = 0;
    return 1;
}

int Man_FollowTraj_IsInReverse(const tManFollowTraj *ft)
{
    return ft != nullptr && ft->Ego != nullptr && !ft->IsLatOnly ? ft->Ego->InReverse : 0;
}

int Man_FollowTraj_AlignWheels(const tManFollowTraj *ft)
{
    return ft != nullptr && ft->Ego != nullptr ? ft->Ego->AligningWheels : 0;
}

void Man_FollowTraj_StopWheelAlignment(tManFollowTraj *ft, double value)
{
    if (ft != nullptr && ft->Ego != nullptr && ft->Ego->AligningWheels && std::fabs(value) < 0.0001)
        ft->Ego->StopAlignment = 1;
}

void Man_FollowTraj_Delete(tManFollowTraj *ft)
{
    if (ft == nullptr) return;
    std::free(ft->Table);
    delete ft->Ego;
    RoadDeleteRoadEval(ft->RoadEval);
    p_ManFolTrj_RingBuf_Delete(ft->RingBuf);
    delete ft;
}

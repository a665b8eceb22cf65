// Driving maneuvers, services: the maneuver history (log summary and the stop message's text),
// step labels, the debug mode, the error helpers of the step readers, laps on closed routes with
// the folding of route positions, and the mapping of external-input modes. Set-up in the start
// thread; DM_Hist_Add in the cycle (it allocates only when a new step range or maneuver shows).
#include "driver/maneuver/DrivMan.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/Env.h"
#include "driver/maneuver/DrivMan_Internal.h"
#include "road/network/RoadRoute.h"

#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

typedef std::pair<int, int> tRange; // first and last step of consecutive steps

struct tHistEntry {
    int Man;
    std::vector<tRange> Long, Lat;
};

struct {
    int LastLong = DrivMan_IdxNone, LastLat = DrivMan_IdxNone;
    std::vector<tHistEntry> Entries;
} Hist;

void histOff()
{
    LogWarnF(EC_Init, "DManHist: Failed to allocate memory,recording of maneuver history disabled.");
    drivMan.HistOn = 0;
}

void addStep(std::vector<tRange> &r, int step)
{
    if (step == DrivMan_IdxNone) return;
    if (r.empty()) {
        r.reserve(3);
        r.emplace_back(step, step);
    } else if (step == r.back().second) {
        return;
    } else if (step == r.back().second + 1) {
        r.back().second = step;
    } else {
        if (r.size() == r.capacity()) r.reserve(r.size() + 3);
        r.emplace_back(step, step);
    }
}

tHistEntry &newEntry(int man)
{
    if (Hist.Entries.size() == Hist.Entries.capacity())
        Hist.Entries.reserve(Hist.Entries.empty() ? 4 : 2 * Hist.Entries.size());
    Hist.Entries.push_back(tHistEntry{man, {}, {}});
    return Hist.Entries.back();
}

// The newer of the two newest entries of man, or NULL.
tHistEntry *recent(int man)
{
    const size_t n = Hist.Entries.size();
    for (size_t k = 0; k < 2 && k < n; k++)
        if (Hist.Entries[n - 1 - k].Man == man) return &Hist.Entries[n - 1 - k];
    return nullptr;
}

// The ranges as "a, b-c" (sep ", ") or "a,b-c" (sep ",").
std::string ranges(const std::vector<tRange> &r, const char *sep)
{
    std::string s;
    char b[32];
    for (size_t i = 0; i < r.size(); i++) {
        if (r[i].first == r[i].second)
            snprintf(b, sizeof b, "%d", r[i].first);
        else
            snprintf(b, sizeof b, "%d-%d", r[i].first, r[i].second);
        if (i) s += sep;
        s += b;
    }
    return s;
}

} // namespace

// ---- history ----

void DM_Hist_New(int nMan, const tManSMParam *settings)
{
    tDrivManData &d = drivMan;
    d.HistOn = (d.DebugMode & DMDebug_Man) || (SimCore.Variation && *SimCore.Variation);
    if (!d.HistOn) return;
    Hist.Entries.clear();
    Hist.LastLong = Hist.LastLat = DrivMan_IdxNone;
    size_t room = 0;
    for (int i = 0; i < nMan; i++) room += settings[i].MaxExec < 10 ? settings[i].MaxExec : 10;
    try {
        Hist.Entries.reserve(room > 0 ? room : 1);
    } catch (const std::bad_alloc &) {
        histOff();
    }
}

void DM_Hist_Add(int longMan, int longStep, int latMan, int latStep)
{
    if (!drivMan.HistOn) return;
    if (longStep < 0 && longStep != DrivMan_IdxNone) longStep = 0;
    if (latStep < 0 && latStep != DrivMan_IdxNone) latStep = 0;
    try {
        if (longMan == DrivMan_IdxNone && latMan == DrivMan_IdxNone) {
            // only the last pair is updated
        } else if (longMan == latMan) {
            tHistEntry *e = longMan == Hist.LastLong ? recent(longMan) : nullptr;
            if (e == nullptr) e = &newEntry(longMan);
            addStep(e->Long, longStep);
            addStep(e->Lat, latStep);
        } else {
            if (longMan >= 0) {
                tHistEntry *e = longMan == Hist.LastLong ? recent(longMan) : nullptr;
                if (e == nullptr) e = &newEntry(longMan);
                addStep(e->Long, longStep);
            }
            if (latMan >= 0) {
                tHistEntry *e = latMan == Hist.LastLat ? recent(latMan) : nullptr;
                if (e == nullptr) e = &newEntry(latMan);
                addStep(e->Lat, latStep);
            }
        }
    } catch (const std::bad_alloc &) {
        histOff();
    }
    Hist.LastLong = longMan;
    Hist.LastLat = latMan;
}

void DM_Hist_Log(void)
{
    if (!drivMan.HistOn || !(drivMan.DebugMode & DMDebug_Man)) return;
    Log("Summary of Ego Vehicle Maneuvers:\n");
    for (const tHistEntry &e : Hist.Entries) {
        const std::string lo = ranges(e.Long, ", "), la = ranges(e.Lat, ", ");
        Log("- Maneuver %d:\n", e.Man);
        Log("  - lon. Steps: %s\n", lo.empty() ? "-" : lo.c_str());
        Log("  - lat. Steps: %s\n", la.empty() ? "-" : la.c_str());
    }
    Log("\n");
}

int DrivMan_Hist2Str(char *buf, int size)
{
    if (buf == nullptr || size < 2) {
        LogErrF(EC_Sim, "DrivMan_Hist2Str(): Buffer too small");
        return 0;
    }
    if (size == 2 || !drivMan.HistOn) {
        std::strcpy(buf, "*");
        return 2;
    }
    int len = 1;
    buf[0] = ' ';
    for (const tHistEntry &e : Hist.Entries) {
        const std::string text = std::to_string(e.Man) + ":" + ranges(e.Long, ",") + "~" +
                                 ranges(e.Lat, ",") + ";";
        if (len + (int)text.size() + 1 > size) {
            buf[0] = '*';
            break;
        }
        std::memcpy(buf + len, text.data(), text.size());
        len += (int)text.size();
    }
    buf[len] = '\0';
    return len + 1;
}

void DM_Hist_Cleanup(void)
{
    std::vector<tHistEntry>().swap(Hist.Entries);
    Hist.LastLong = Hist.LastLat = DrivMan_IdxNone;
}

// ---- debug mode and messages ----

void DM_SetDebugMode(const char *text)
{
    const int old = drivMan.DebugMode;
    int mode = 0;
    const std::string s = text ? text : "";
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) i++;
        const size_t j = s.find_first_of(" \t", i);
        const std::string w = s.substr(i, j == std::string::npos ? std::string::npos : j - i);
        i = j == std::string::npos ? s.size() : j;
        if (w.empty()) continue;
        if (std::isdigit((unsigned char)w[0])) {
            long bits = 0;
            if (iWordWhole(w.c_str(), INT_MIN, INT_MAX, &bits) == 1)
                mode |= static_cast<int>(bits);
            else
                LogWarnF(EC_General, "DrivMan: debug mode '%s' is no whole number: left out", w.c_str());
        }
        else if (w == "Man")
            mode |= DMDebug_Man;
        else if (w == "Cmd")
            mode |= DMDebug_Cmd;
        else if (w == "RoadMarker")
            mode |= DMDebug_RoadMarker;
        else if (w == "ExtInp")
            mode |= DMDebug_ExtInp;
        else if (w[0] == '*')
            mode = DMDebug_Man | DMDebug_Cmd | DMDebug_RoadMarker | DMDebug_ExtInp;
    }
    drivMan.DebugMode = mode;
    if (mode != 0 || old != 0) Log("DrivMan DebugMode: 0x%x\n", mode);
}

void DM_logErrInit(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    LogVariadic(2, EC_Init, fmt, ap);
    va_end(ap);
}

int DM_logErrSim(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    LogVariadic(LogKind_Err, EC_Sim, fmt, ap);
    va_end(ap);
    return 0;
}

// ---- labels ----

tDMLabel *DM_AddLabel(tDMLabel *labels, int *count, const char *name, int man, int step, int kind)
{
    tDMLabel *l = static_cast<tDMLabel *>(std::realloc(labels, sizeof(tDMLabel) * (*count + 1)));
    if (l == nullptr) {
        LogErrF(EC_Init, "Failed to allocate memory for Label in Maneuver %d, Step %d", man, step);
        return labels;
    }
    tDMLabel &n = l[(*count)++];
    snprintf(n.Name, sizeof n.Name, "%s", name);
    n.Kind = kind;
    n.Man = man;
    n.Step = step;
    return l;
}

const tDMLabel *DM_FindLabel(const char *name, int man)
{
    if (man < 0 || man >= drivMan.nMan) return nullptr;
    const tDMManeuver &m = drivMan.Man[man];
    for (int pass = 0; pass < 2; pass++) {
        const int n = pass == 0 ? m.nLong : m.nLat;
        for (int j = 0; j < n; j++) {
            const tDMStep &s = pass == 0 ? static_cast<const tDMStep &>(m.Long[j]) : m.Lat[j];
            for (int k = 0; k < s.nLabels; k++)
                if (std::strcmp(s.Labels[k].Name, name) == 0) return &s.Labels[k];
        }
    }
    return nullptr;
}

int DM_LabelExists(const tDMManeuver &m, int nSteps, const char *name, int kind)
{
    char cut[32];
    snprintf(cut, sizeof cut, "%s", name);
    for (int j = 0; j < nSteps; j++) {
        const tDMStep &s = kind == 0 ? static_cast<const tDMStep &>(m.Long[j]) : m.Lat[j];
        for (int k = 0; k < s.nLabels; k++)
            if (s.Labels[k].Kind == kind && std::strcmp(s.Labels[k].Name, cut) == 0) return 1;
    }
    return 0;
}

int DM_CheckLabel(const char *name)
{
    const unsigned char c = name ? (unsigned char)name[0] : 0;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return 0;
    LogErrF(EC_Init, "Label must start with an alphabetic character, '%s'", name ? name : "");
    return -1;
}

// ---- laps ----

void p_DM_Lap_Init(int routeId)
{
    tDrivManData &d = drivMan;
    // Asked of the road for the route given: after a route change the start route's closure
    // no longer holds.
    int closed = 0;
    if (routeId >= 0) {
        closed = RoadRouteObjClosed(Env.Road, routeId, nullptr, nullptr);
        if (closed < 0 && d.DriveLaps)
            LogErrF(EC_Init, "DrivMan: failed to check for closed route (ObjId=%d)", routeId);
    }
    DrivMan.Route.Closed = closed > 0;
    d.LapNo = 0;
    d.RouteStart = d.LastFront = d.LapTime = d.LapStartTime = d.LapDist = d.LapStartDist = 0;
    d.RouteEnd = d.LapLength = DrivMan.Route.Length;
}

void DrivMan_Lap_Reset(void)
{
    tDrivManData &d = drivMan;
    d.LapNo = -1;
    d.RouteEnd = d.RouteStart = d.LapLength = d.LastFront = -1;
    d.LapTime = d.LapStartTime = d.LapDist = d.LapStartDist = -1;
}

double DM_Check_sRoute(double s)
{
    const tDrivManData &d = drivMan;
    const bool laps = d.DriveLaps && DrivMan.Route.Closed;
    if (s < d.RouteStart) {
        if (laps) {
            s += d.LapLength;
            if (s > d.RouteEnd) s -= d.LapLength;
        } else {
            s = d.RouteStart;
        }
    } else if (s > d.RouteEnd) {
        s = laps ? s - d.LapLength : d.RouteEnd;
    }
    return s;
}

int DM_Mode_ExtInp_DM2ExtInp(int mode)
{
    switch (mode) {
    case 2: return 1;
    case 3:
    case 5: return 2;
    case 4: return 3;
    case 1: LogErrF(EC_General, "Man: Internal error for ExternalInputs mode %d", mode); return 0;
    default: return 0;
    }
}

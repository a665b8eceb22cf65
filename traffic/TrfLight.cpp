// Traffic lights of the test run: built from the road's traffic-light controllers at the
// test-run start (start thread, allocates), cycled by time every cycle (main thread; the cycle
// allocates nothing and logs only a start condition that fails to evaluate, once per light).
// Owns the light records, their start conditions and head lists.
#include "traffic/TrfLight.h"

#include "core/dict/DataDict.h"
#include "core/expr/UDF.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "road/core/RoadError.h"
#include "road/core/RoadObject.h"
#include "road/objects/RoadControl.h"
#include "road/objects/RoadPathMarker.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

tTrfLight TrfLight;

namespace {

static_assert(int(TrfLight_nPhases) == int(ROAD_CTRL_nPHASES), "a light has the phases of its controller");

constexpr int FirstCapacity = 10;
constexpr int TrfLightStopKinds = 1 << 2; // stop markers of the traffic-light kind (2)
constexpr double Lookahead = 400.0;       // how far the next light is searched [m]
// A phase ends in the cycle that reaches its time, not one later for the rounding of the time.
constexpr double TimeTol = 1e-9; // [s]

// The simulation's view of one light beside its public record.
struct tTrfLightPriv {
    int Started;                      // 1 once the start condition held (or there is none)
    int ManualOnly;                   // 1 when fewer than two phase times are non-zero
    int LastPhase;                    // phase seen in the previous cycle
    double tPhaseStart;               // simulation time the current phase began [s]
    double tPhase[TrfLight_nPhases];  // duration of phases 0 .. 4, 0 skips the phase [s]
    tUDF *StartCond;                  // compiled start condition, NULL none
    int EvalWarned;                   // 1 once a failed evaluation was reported
    int StateWarned;                  // 1 once a State beyond the phases was reported
};

struct tTrfLightModule {
    int Cap;             // records allocated in TrfLight.Obj and Priv
    tTrfLightPriv *Priv; // the private records
};
tTrfLightModule trfLight;

// What a deleted light's quantities read until the next test run declares them again.
tTrfLightObj placeholder;

void declQuants(tTrfLightObj *target, const char *name)
{
    tDDefault *def = DDefaultCreate("TrfLight.%s.", name);
    DDefStates(DDefUInt(def, "Mode", "", &target->Mode, DDictPlace_IO_In), 2, 0);
    DDefStates(DDefUInt(def, "State", "", &target->State, DDictPlace_IO_In), TrfLight_nPhases, 0);
    DDefDouble(def, "tRemain", "s", &target->tRemain, DDictPlace_None);
    DDefaultDelete(def);
}

// Room for n lights, new records cleared; 0, -1 out of memory (the old arrays stay).
int reserve(int n)
{
    if (n <= trfLight.Cap && TrfLight.Obj != nullptr) return 0;
    int cap = trfLight.Cap > 0 ? trfLight.Cap : FirstCapacity;
    while (cap < n) cap *= 2;
    auto *pub = static_cast<tTrfLightObj *>(realloc(TrfLight.Obj, sizeof(tTrfLightObj) * cap));
    if (pub == nullptr) return -1;
    TrfLight.Obj = pub;
    auto *priv = static_cast<tTrfLightPriv *>(realloc(trfLight.Priv, sizeof(tTrfLightPriv) * cap));
    if (priv == nullptr) return -1;
    trfLight.Priv = priv;
    for (int i = trfLight.Cap; i < cap; i++) pub[i] = tTrfLightObj{}, priv[i] = tTrfLightPriv{};
    trfLight.Cap = cap;
    return 0;
}

// The phase after the light's current one in cyclic order, skipping phases of time 0; the
// current one when no other has a time.
unsigned nextPhase(const tTrfLightPriv &p, unsigned state)
{
    for (int k = 1; k <= TrfLight_nPhases; k++) {
        const unsigned cand = (state + k) % TrfLight_nPhases;
        if (p.tPhase[cand] > 0) return cand;
    }
    return state;
}

// Phase timing restarts now with the next phase.
void advance(tTrfLightObj &o, tTrfLightPriv &p, double now)
{
    p.tPhaseStart = now;
    o.State = nextPhase(p, o.State);
    p.LastPhase = static_cast<int>(o.State);
    o.tRemain = p.tPhase[o.State];
}

void calcOne(tTrfLightObj &o, tTrfLightPriv &p, double now)
{
    // A phase written from outside that the controller does not have is not taken.
    if (o.State >= static_cast<unsigned>(TrfLight_nPhases)) {
        if (!p.StateWarned)
            LogWarnF(EC_Sim,
                     "Traffic Light '%s': State %u written to 'TrfLight.%s.State' is none of the "
                     "phases 0 .. %d: phase %d kept",
                     o.Name, o.State, o.Name, TrfLight_nPhases - 1, p.LastPhase);
        p.StateWarned = 1;
        o.State = static_cast<unsigned>(p.LastPhase);
    }
    if (p.ManualOnly) o.Mode = TrfLightMode_Manual;
    if (o.Mode != TrfLightMode_Auto) {
        p.LastPhase = static_cast<int>(o.State);
        return;
    }
    if (!p.Started) {
        if (p.StartCond != nullptr) {
            double v = 0.0;
            const int rc = UDF_Eval(p.StartCond, &v);
            if (rc < 0) {
                if (!p.EvalWarned)
                    LogWarnF(EC_Sim, "Traffic Light '%s': start condition failed to evaluate (rv=%d); "
                                     "the light waits",
                             o.Name, rc);
                p.EvalWarned = 1;
                return;
            }
            if (v == 0.0) return;
        }
        p.Started = 1;
        advance(o, p, now);
        return;
    }
    if (static_cast<int>(o.State) != p.LastPhase) {
        p.tPhaseStart = now;
        p.LastPhase = static_cast<int>(o.State);
    }
    const double elapsed = now - p.tPhaseStart;
    o.tRemain = p.tPhase[o.State] - elapsed;
    if (elapsed >= p.tPhase[o.State] - TimeTol) advance(o, p, now);
}

// Where the controller c of the road came from, for a message: ", key '<key>', road file
// '<name>'" (the test run's "Road.FName") or ", key 'Road.<key>', file '<test run>'" for the road
// keys of the test run. The key's number is the controller's place among the road's traffic-light
// controllers, the order the road file lists them in.
std::string ctrlSource(const tRoadCtrlTLInfo &c)
{
    int *ids = nullptr;
    const int n = RoadCtrlGetCtrlOfTypeObjIds(Env.Road, ROAD_OT_CTRL_TRFLIGHT, &ids);
    int k = 0;
    while (k < n && ids[k] != c.objId) k++;
    free(ids);
    const char *file =
        SimCore.TestRunInf ? iGetStrOpt(SimCore.TestRunInf, "Road.FName", nullptr) : nullptr;
    char buf[512];
    if (file != nullptr)
        snprintf(buf, sizeof buf, ", key 'Control.TrfLight.%d', road file '%s'", k, file);
    else
        snprintf(buf, sizeof buf, ", key 'Road.Control.TrfLight.%d', file '%s'", k,
                 SimCore.TestRunFName ? SimCore.TestRunFName : "");
    return buf;
}

// Light i from the controller c; 0, -1 (logged).
int buildOne(int i, const tRoadCtrlTLInfo &c)
{
    tTrfLightObj &o = TrfLight.Obj[i];
    tTrfLightPriv &p = trfLight.Priv[i];
    o = tTrfLightObj{};
    p = tTrfLightPriv{};
    TrfLight.nObj = i + 1; // counted from here so that a failure frees what it has
    o.Name = strdup(c.name != nullptr ? c.name : "");
    if (o.Name == nullptr) {
        LogErrF(EC_Init, "Traffic light controller '%s': failed to allocate memory", c.name);
        return -1;
    }
    o.Idx = i;
    o.CtrlObjId = c.objId;
    const int initial = c.initialPhase >= 0 && c.initialPhase < TrfLight_nPhases ? c.initialPhase : 0;
    o.State = static_cast<unsigned>(initial);
    p.LastPhase = initial;
    p.tPhaseStart = SimCore.Time;
    int nTimed = 0;
    for (int k = 0; k < TrfLight_nPhases; k++) {
        p.tPhase[k] = c.phase[k];
        if (c.phase[k] > 0) nTimed++;
    }
    if (nTimed < 2) {
        p.ManualOnly = 1;
        o.Mode = TrfLightMode_Manual;
        Log("Traffic Light '%s' works only in manual mode. For automatic mode at least two phase "
            "times should be non zero\n",
            o.Name);
    }
    if (c.startCondition != nullptr && c.startCondition[0] != '\0') {
        char name[64];
        snprintf(name, sizeof name, "Traffic Light %d start condition", i);
        if (UDF_Compile(&p.StartCond, c.startCondition, name) < 0) {
            LogErrF(EC_Init,
                    "Traffic light controller '%s': start condition '%s' does not compile%s",
                    o.Name, c.startCondition, ctrlSource(c).c_str());
            return -1;
        }
    }
    p.Started = p.StartCond == nullptr;

    tRoadCtrlTrfLight *heads = nullptr;
    const int n = RoadCtrlGetTrfLights(Env.Road, c.objId, &heads);
    if (n == ROAD_ERR_MEMORY || (n > 0 && heads == nullptr)) {
        LogErrF(EC_Init, "Traffic light controller '%s': failed to allocate memory for geometry objects", o.Name);
        free(heads);
        return -1;
    }
    if (n <= 0) {
        LogErrF(EC_Init, "Traffic light controller '%s': no traffic light geometry objects found", o.Name);
        free(heads);
        return -1;
    }
    o.Heads = static_cast<tTrfLightHead *>(calloc(n, sizeof(tTrfLightHead)));
    if (o.Heads == nullptr) {
        LogErrF(EC_Init, "Traffic light controller '%s': failed to allocate memory for geometry objects", o.Name);
        free(heads);
        return -1;
    }
    for (int k = 0; k < n; k++) {
        const tRoadCtrlTrfLight &h = heads[k];
        o.Heads[k] = tTrfLightHead{h.objId, {h.x, h.y, h.z}, {h.dx, h.dy, h.dz}};
    }
    o.nHeads = n;
    free(heads);
    return 0;
}

} // namespace

int TrfLight_Init(void)
{
    TrfLight.nObj = 0;
    return reserve(FirstCapacity);
}

int TrfLight_DeclQuants(void)
{
    for (int i = 0; i < TrfLight.nObj; i++) declQuants(&TrfLight.Obj[i], TrfLight.Obj[i].Name);
    return 0;
}

int TrfLight_New(void)
{
    TrfLight_Delete();
    // A test run without road has no lights.
    if (Env.Road == nullptr) return 0;
    tRoadCtrlTLInfoVec ctrls{};
    if (RoadCtrlGetAllCtrlTL(Env.Road, &ctrls) < 0) {
        RoadCtrlFreeTLInfoVec(&ctrls);
        LogErrF(EC_Init, "Traffic Light: failed to get traffic light controller list from the road");
        return -1;
    }
    if (ctrls.n == 0) return 0;
    int rv = reserve(ctrls.n);
    if (rv < 0) LogErrF(EC_Init, "Traffic Light: failed to allocate memory for %d lights", ctrls.n);
    for (int i = 0; rv == 0 && i < ctrls.n; i++) rv = buildOne(i, ctrls.entries[i]);
    RoadCtrlFreeTLInfoVec(&ctrls);
    if (rv < 0) {
        TrfLight_Delete();
        return -1;
    }
    TrfLight_DeclQuants();
    return 0;
}

int TrfLight_Calc(void)
{
    const double now = SimCore.Time;
    for (int i = 0; i < TrfLight.nObj; i++) calcOne(TrfLight.Obj[i], trfLight.Priv[i], now);
    return 0;
}

int TrfLight_Delete(void)
{
    for (int i = 0; i < TrfLight.nObj; i++) {
        tTrfLightObj &o = TrfLight.Obj[i];
        tTrfLightPriv &p = trfLight.Priv[i];
        if (o.Name != nullptr) declQuants(&placeholder, o.Name);
        UDF_Free(p.StartCond);
        free(o.Name);
        free(o.Heads);
        o = tTrfLightObj{};
        p = tTrfLightPriv{};
    }
    TrfLight.nObj = 0;
    return 0;
}

int TrfLight_Cleanup(void)
{
    TrfLight_Delete();
    free(TrfLight.Obj);
    free(trfLight.Priv);
    TrfLight = tTrfLight{};
    trfLight = tTrfLightModule{};
    placeholder = tTrfLightObj{};
    return 0;
}

int TrfLight_Object_Lookup(const char *ctrlName)
{
    if (ctrlName == nullptr) return -1;
    for (int i = 0; i < TrfLight.nObj; i++)
        if (TrfLight.Obj[i].Name != nullptr && strcmp(TrfLight.Obj[i].Name, ctrlName) == 0) return i;
    return -1;
}

int TrfLight_Object_LookupByObjId(int ctrlObjId)
{
    if (ctrlObjId < 0) return -1;
    for (int i = 0; i < TrfLight.nObj; i++)
        if (TrfLight.Obj[i].CtrlObjId == ctrlObjId) return i;
    return -1;
}

int TrfLight_GetDist2NextObj2(int routeObjId, double s, double range, double *dist)
{
    if (dist != nullptr) *dist = -1.0;
    if (routeObjId < 0 || !(s > 0) || !(range > 0) || Env.Road == nullptr) return -1;
    const int ids[1] = {routeObjId};
    const tRoadPathStopQuery q{ids, TrfLightStopKinds, s, range};
    tRoadDrvStopInfo out[3];
    if (RoadRouteGetDrvStops(Env.Road, &q, out) <= 0) return -1;
    if (dist != nullptr) *dist = out[0].dist;
    return TrfLight_Object_LookupByObjId(out[0].ctrlObjId);
}

int TrfLight_GetDist2NextObj(int routeObjId, double s, double *dist)
{
    return TrfLight_GetDist2NextObj2(routeObjId, s, Lookahead, dist);
}

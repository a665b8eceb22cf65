// GPU-sensor records: the table of registered GPU-sensor programs, its look-ups, the accessors
// and the job timing of the sensor models, and the hooks the sensor layer installs. Main thread,
// except while the start thread fills the table (the loop does not touch it then).
#include "core/rt/SimCore_GPUSensor.h"

#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "core/rt/SysTime.h"

#include <cstdio>
#include <cstring>

// Keeps one flat array of sensor records that the look-ups scan linearly up to nGPUSensors and
// hand out as direct pointers, so the sensor models read and change the records in place. A job
// moves a record from JobStarted, which stamps the clocks and cycle limits, to JobFinished, which
// makes it Ready again. Disable and Restart keep nGPUSensorsUsed in step with the states. Nothing
// here takes a lock, so callers must keep to the thread rule above.
tGPUSensor GPUSensors[GPUSensor_MaxInst];
int nGPUSensors;
int nGPUSensorsMin;
int nGPUSensorsUsed;

namespace {

// Static storage starts as null, which is how the getters report a hook that was not installed.
tGPUSensorResBufExtrFunc ResBufExtr[GPUSensor_nTypes];
tGPUSensorCodingIFReadFunc CodingIFRead;

// Indexed by tGPUSensorState, so the order must follow that enum from 0 (Disabled) to 7
// (Buffering).
const char *const StateNames[] = {
    "Disabled",   "Unused",          "Assigned",          "Ready",
    "Processing", "ProcessingFirst", "ProcessingTooLong", "Buffering"};

bool dbg()
{
    return simCore.LogFlags[SCLog_GPUSensor] != 0;
}

} // namespace

// ---- hooks, look-ups ----

void SimCore_GPUSensor_SetResBufExtr(int type, tGPUSensorResBufExtrFunc fn)
{
    // A type out of range, GPUSensor_None (-1) included, is dropped silently; a second call for
    // the same type replaces the first hook.
    if (type >= 0 && type < GPUSensor_nTypes) ResBufExtr[type] = fn;
}

void SimCore_GPUSensor_SetCodingIFReader(tGPUSensorCodingIFReadFunc fn)
{
    CodingIFRead = fn;
}

tGPUSensorResBufExtrFunc simCore_GPUSensor_ResBufExtr(int type)
{
    return type >= 0 && type < GPUSensor_nTypes ? ResBufExtr[type] : nullptr;
}

tGPUSensorCodingIFReadFunc simCore_GPUSensor_CodingIFReader(void)
{
    return CodingIFRead;
}

tGPUSensorName::tGPUSensorName(const tGPUSensor *g)
{
    // Client 12 on host "simpc" with ID 3 gives "A12:simpc.3". A long host name is cut to fit s,
    // which then loses the ID at the end.
    snprintf(s, sizeof s, "A%d:%s.%d", g->ZidID, g->Hostname ? g->Hostname : "", g->ID);
}

tGPUSensor *simCore_GPUSensor_Find(int client)
{
    // The test client > 0 keeps a search for -1 from matching a free record, whose ZidID is -1.
    for (int i = 0; i < nGPUSensors; i++)
        if (GPUSensors[i].ZidID == client && client > 0) return &GPUSensors[i];
    return nullptr;
}

tGPUSensor *SimCore_GPUSensor_GetGPUSensorByZidID(int client)
{
    tGPUSensor *g = simCore_GPUSensor_Find(client);
    // The plain find stays silent on a miss; this variant adds the debug message.
    if (g == nullptr && dbg())
        Log("GPUSensors: SimCore_GPUSensor_GetGPUSensorByZidID(%d): No GPUSensor with this id\n",
            client);
    return g;
}

tGPUSensor *SimCore_GPUSensor_GetGPUSensorByID(int id)
{
    // With duplicate IDs the lowest table index wins.
    for (int i = 0; i < nGPUSensors; i++)
        if (GPUSensors[i].ID == id) return &GPUSensors[i];
    if (dbg())
        Log("GPUSensors: SimCore_GPUSensor_GetGPUSensorByID(%d): No GPUSensor with this id\n", id);
    return nullptr;
}

const char *SimCore_GPUSensor_StateStr(int state)
{
    return state >= 0 && state <= GPUSensor_Buffering ? StateNames[state] : "???";
}

void simCore_GPUSensor_SetState(tGPUSensor *g, int state)
{
    // Changes the state alone; nGPUSensorsUsed is left to the caller, as Disable shows.
    g->State = state;
    if (dbg())
        Log("GPUSensors: %s: state changed to '%s'\n", tGPUSensorName(g).s,
            SimCore_GPUSensor_StateStr(state));
}

void SimCore_GPUSensor_SetStateByZidID(int client, int state)
{
    tGPUSensor *g = simCore_GPUSensor_Find(client);
    if (g == nullptr) {
        if (dbg())
            Log("GPUSensors: SimCore_GPUSensor_setStateByZidID(%d): No GPUSensor with this id\n",
                client);
        return;
    }
    simCore_GPUSensor_SetState(g, state);
}

int SimCore_GPUSensor_IsRogue(int client)
{
    tGPUSensor *g = simCore_GPUSensor_Find(client);
    // An unknown client also yields 0, so 0 does not prove that the client is registered.
    if (g == nullptr || g->State == GPUSensor_Assigned) return 0;
    if (simCore.LogFlags[SCLog_AnmWait]) Log("    message came from unassigned sensor - ignored\n");
    return 1;
}

int SimCore_GPUSensor_GetSizeOfStruct(void)
{
    return int(sizeof(tGPUSensor));
}
int SimCore_GPUSensor_CompareInstance(const void *a, const void *b)
{
    const int x = static_cast<const tGPUSensor *>(a)->ID,
              y = static_cast<const tGPUSensor *>(b)->ID;
    // Compares instead of subtracting, since x - y could overflow for IDs of opposite sign.
    return x < y ? -1 : x > y;
}

int compar_by_host(const void *a, const void *b)
{
    const char *x = static_cast<const tGPUSensor *>(a)->Hostname;
    const char *y = static_cast<const tGPUSensor *>(b)->Hostname;
    // A missing host name counts as empty and so sorts first.
    return strcmp(x ? x : "", y ? y : "");
}

// ---- accessors ----

void SimCore_GPUSensor_GetLatency(const tGPUSensor *gs, double latency[2])
{
    latency[0] = gs->Latency[0];
    latency[1] = gs->Latency[1];
}
int SimCore_GPUSensor_GetCycleTime(const tGPUSensor *gs)
{
    return gs->CycleTime;
}
int SimCore_GPUSensor_GetCycleOffset(const tGPUSensor *gs)
{
    return gs->CycleOffset;
}
int SimCore_GPUSensor_GetCycleMode(const tGPUSensor *gs)
{
    return gs->CycleMode;
}
int SimCore_GPUSensor_SetNReflMax(tGPUSensor *gs, int n, const char *who)
{
    // A rejected value leaves the previous NReflMax in place.
    if (n <= 0) {
        LogErrF(EC_Init, "%s: Reflections must have a positive non-zero value", who ? who : "");
        return -1;
    }
    gs->NReflMax = n;
    return 0;
}
int SimCore_GPUSensor_GetNReflMax(const tGPUSensor *gs)
{
    return gs->NReflMax;
}
int SimCore_GPUSensor_GetClientType(const tGPUSensor *gs)
{
    return gs->ClientType;
}
int SimCore_GPUSensor_GetState(const tGPUSensor *gs)
{
    return gs->State;
}
int SimCore_GPUSensor_GetZidID(const tGPUSensor *gs)
{
    return gs->ZidID;
}
int SimCore_GPUSensor_GetLayoutMode(const tGPUSensor *gs)
{
    return gs->LayoutMode;
}
const char *SimCore_GPUSensor_GetHostname(const tGPUSensor *gs)
{
    // Hands out the record's own string, not a copy; it may be null.
    return gs->Hostname;
}
int SimCore_GPUSensor_GetID(const tGPUSensor *gs)
{
    return gs->ID;
}
uint64_t SimCore_GPUSensor_GetBufSize(const tGPUSensor *gs)
{
    return gs->BufSize;
}
void SimCore_GPUSensor_SetBufSize(tGPUSensor *gs, uint64_t size)
{
    gs->BufSize = size;
}
uint64_t SimCore_GPUSensor_GetMaxMsgSize(const tGPUSensor *gs)
{
    return gs->MaxMsgSize;
}
void SimCore_GPUSensor_SetMaxMsgSize(tGPUSensor *gs, uint64_t size)
{
    gs->MaxMsgSize = size;
}
void SimCore_GPUSensor_UpdateVisualization(tGPUSensor *gs, unsigned char flags)
{
    // Flags accumulate: 0x01 followed by 0x04 leaves 0x05.
    gs->UpdateVis |= flags;
}
unsigned char *SimCore_GPUSensor_GetBuf(const tGPUSensor *gs)
{
    return gs->Buf;
}
unsigned char *SimCore_GPUSensor_GetBufPtr(const tGPUSensor *gs)
{
    return gs->BufPtr;
}
double SimCore_GPUSensor_GetTimeJobStart(const tGPUSensor *gs)
{
    return gs->TimeJobStart;
}
int SimCore_GPUSensor_GetRseWindowStyle(const tGPUSensor *gs)
{
    return gs->RseWindowStyle;
}
int SimCore_GPUSensor_GetRseMonitorId(const tGPUSensor *gs)
{
    return gs->RseMonitorId;
}

// ---- job timing ----

int SimCore_GPUSensor_JobStarted(tGPUSensor *gs, unsigned dueCycles, unsigned deadlineCycles)
{
    // One reading serves all three cycle fields: at cycle 100 with 5 and 8 cycles, the result is
    // due at 105 and the deadline is 108.
    const unsigned cycle = SimCore.CycleNo;
    // Monotonic system time, good only for differences; TimeJobStart below is simulation time and
    // can advance at another rate.
    gs->TimeJobStartWC = SysGetTime();
    gs->CycleJobStart = cycle;
    gs->TimeJobStart = SimCore.Time;
    gs->CycleDue = cycle + dueCycles;
    // The warm-up span below is twice the deadline in simulation time: 20 cycles of 0.001 s give
    // ProcessingFirst until 0.04 s. The state is stored directly, so job starts are not logged.
    gs->CycleDeadline = cycle + deadlineCycles;
    // The first jobs of a run may take longer: the clients are still warming up.
    gs->State = SimCore.Time < 2.0 * deadlineCycles * SimCore.DeltaT ? GPUSensor_ProcessingFirst
                                                                     : GPUSensor_Processing;
    return gs->State;
}

void SimCore_GPUSensor_JobFinished(tGPUSensor *gs)
{
    // Rewinds the position only; the buffer stays allocated for the next result.
    gs->BufPtr = gs->Buf;
    gs->State = GPUSensor_Ready;
    gs->TimeJobFinish = SimCore.Time;
}

void SimCore_GPUSensor_Disable(tGPUSensor *gs, const char *reason)
{
    const tGPUSensorName nm(gs);
    LogErrF(EC_GPUSensor, "GPUSensor %s: %s", nm.s, reason);
    simCore_GPUSensor_SetState(gs, GPUSensor_Disabled);
    // Each call takes one off, so call this once per counted sensor.
    nGPUSensorsUsed--;
    if (dbg()) Log("GPUSensors: nGPUSensorsUsed=%d\n", nGPUSensorsUsed);
}

void SimCore_GPUSensor_Restart(void)
{
    // Counts afresh, so earlier decrements do not carry over: states Ready, Disabled, Ready,
    // Unused give 2.
    nGPUSensorsUsed = 0;
    for (int i = 0; i < nGPUSensors; i++)
        if (GPUSensors[i].State == GPUSensor_Ready) nGPUSensorsUsed++;
    if (dbg()) Log("GPUSensors: nGPUSensorsUsed=%d\n", nGPUSensorsUsed);
}

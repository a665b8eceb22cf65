// What the raw-signal sensors (ultrasonic, radar, lidar, camera) share: the services of the
// simulation core they reach through hooks, the little-endian packing of their messages and
// results, the binding of an instance to its GPU-sensor client with the cycle control that
// paces it, the trigger of that client and the steps of a module's test-run start. Test-run
// start and simulation thread; only the start's chunked sends allocate.
#pragma once

#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "sensors/Sensor.h"
#include "sensors/SensorAssembly.h"
#include "sensors/SensorCycle.h"
#include "sensors/SensorModule.h"
#include "sensors/SensorParam.h"

#include <cstdint>
#include <cstring>

struct tGPUSensor;

// What the raw-signal sensors need of the simulation core and the messaging library (filled by
// the program; the core lies above the sensors).
struct tRSISimCore {
    // The GPU sensor serving cluster key ((file id << 32) + cluster number) for client type
    // type (SimCore_GPUSensor_Assign); missing: no instance finds a client.
    tGPUSensor *(*GPUSensor_Assign)(int64_t clusterKey, int type);
    // One message to the GPU-sensor programs on application channel 1: 0, or -1 when the link
    // refused it; missing: ZidsSafelySendAppMsg.
    int (*SendAppMsg)(const void *data, int len);
    // Clients synchronised through sync groups (SimCore_GPUSensor_ZidSyncIsActive); missing: no.
    int (*GPUSensor_ZidSyncIsActive)(void);
    // Puts ZID client client into a sync group: its index, -1 (SimCore_GPUSensor_AssignZidSyncGroup).
    int (*GPUSensor_AssignZidSyncGroup)(int client);
    // Sync-group diagnostics wanted (SimCore_GPUSensor_GetZidSyncDebug); missing: no.
    int (*GPUSensor_GetZidSyncDebug)(void);
};
extern tRSISimCore RSI_SimCore;

enum {
    RSI_MsgMaxSize = 16384, // the largest message on channel 1 [bytes]
    RSI_NameSize = 32,      // bytes of an instance name in a configuration entry
    RSI_HeadSize = 24       // head of the radar, lidar and camera messages and of all results
};

// Sends one message on channel 1 through RSI_SimCore.SendAppMsg: 0, or -1 when it was refused
// (by the hook, or, without one, for a message longer than the link passes whole, which it would
// cut).
int RSI_SendAppMsg(const void *data, int len);

// A payload of totalSize bytes in chunks of at most RSI_MsgMaxSize bytes (sendMsgChunks with the
// other arguments as given) on channel 1: the number of chunks, or -1 when they could not be
// made or the link refused one of them.
int RSI_SendChunks(int firstChunkNo, int msgId, int kind, int callerField1, int callerField2,
                   const void *payload, int totalSize);

// ---- little-endian fields ----

inline void RSI_PutInt(unsigned char *p, int32_t v)
{
    const uint32_t u = static_cast<uint32_t>(v);
    for (int k = 0; k < 4; k++) p[k] = static_cast<unsigned char>(u >> (8 * k));
}
inline void RSI_PutFloat(unsigned char *p, double v)
{
    const float f = static_cast<float>(v);
    uint32_t u;
    std::memcpy(&u, &f, 4);
    RSI_PutInt(p, static_cast<int32_t>(u));
}
inline void RSI_PutDouble(unsigned char *p, double v)
{
    uint64_t u;
    std::memcpy(&u, &v, 8);
    RSI_PutInt(p, static_cast<int32_t>(u & 0xffffffffu));
    RSI_PutInt(p + 4, static_cast<int32_t>(u >> 32));
}
inline int32_t RSI_GetInt(const unsigned char *p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 |
                                static_cast<uint32_t>(p[3]) << 24);
}
inline double RSI_GetFloat(const unsigned char *p)
{
    const uint32_t u = static_cast<uint32_t>(RSI_GetInt(p));
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
// A name NUL-padded into n bytes (at most n - 1 characters).
void RSI_PutName(unsigned char *p, const char *name, int n);

// The 24-byte head of a message of module message id msgId: bytes 0 and 1 the id (big-endian),
// the 16-bit message number, the count of messages that belong together, the kind and the size
// of this message; bytes 16-23 are left as they are.
void RSI_PutHead(unsigned char *msg, int msgId, int msgNo, int count, int kind, int size);

// ---- the GPU-sensor client of an instance ----

// Client types of a GPU-sensor program (tGPUSensor.ClientType).
enum tRSIClientType {
    RSI_ClientSimProg = 0,    // the simulation's own GPU-sensor program: full results
    RSI_ClientUserDefined = 1 // a user's program: counts only
};
// Ray patterns (`RayPattern`).
enum { RSI_RayFibonacci = 0, RSI_RayPhiTheta = 1 };

// The binding of one instance: its client, the client's latency factors, its cycle control and
// client type.
struct tRSIBinding {
    tGPUSensor *GPUSensor;          // the bound client (the core's), NULL none
    double Latency[2];              // the client's latency factors [cycles]
    tSensorCycleControl CycleCtrl;  // paced by the client's cycle time, offset and mode
    int ClientType;                 // 0 SimProg, 1 UserDefined
};

// Binds an instance of GPU-client type type to the client of clusterKey and sets up its cycle
// control (name: the module label for the cycle messages). 0; -1 after "%s: Not enough free
// GPUSensors available" or "%s: Cycle parameters are invalid" (label), class EC_Init.
int RSI_Bind(tRSIBinding *b, int64_t clusterKey, int type, const char *module, const char *label);

// The cycle's trigger of one instance: when its cycle control fires, mount (the body sensor) is
// computed and the client triggered with the latencies in steps of the cycle. The trigger code
// (SensorTrig_*), or -1 when the cycle control did not fire.
int RSI_CycleTrigger(tRSIBinding *b, struct tBdySensor *mount);

// The external trigger of an instance (times in ms): SensorTrig_NotSim for receiveEnd below
// receiveStart or a negative receiveStart (warned "Invalid <module> Trigger (...)", class
// EC_Sim), RSI_TrigNotExternal when the instance is not externally triggered, RSI_TrigUnbound
// without a client; else the code of the client's trigger with the times in steps.
enum {
    RSI_TrigUnbound = 2,    // the instance has no client
    RSI_TrigNotExternal = 6 // the instance triggers by its own cycle
};
int RSI_ExternalTrigger(tRSIBinding *b, struct tBdySensor *mount, double rxStart_ms,
                        double rxEnd_ms, double *jobStartTime, const char *module);

// Instances sharing a client must share its trigger mode: 0, or -1 after "%s: Cycle Control
// must be equal for sensor %d and %d" (label, the two indices), class EC_Init.
int rsi_CycleModeMismatch(const char *label, int i, int k);
template <class P>
int RSI_CheckSharedCycleMode(const P *priv, int n, const char *label)
{
    for (int i = 0; i < n; i++)
        for (int k = 0; k < i; k++)
            if (priv[i].Bind.GPUSensor && priv[i].Bind.GPUSensor == priv[k].Bind.GPUSensor &&
                priv[i].Bind.CycleCtrl.ExternalTrigger != priv[k].Bind.CycleCtrl.ExternalTrigger)
                return rsi_CycleModeMismatch(label, k, i);
    return 0;
}

// ---- the life cycle of a raw-signal module ----

// The start is the program's placeholder test run (its first start, with no test run asked
// for), which keeps the instances as they are. A first start that runs a test run given on the
// command line is a real one and builds them.
bool RSI_PlaceholderRun(void);
// The start only checks the models (no instance is built).
bool RSI_ModelCheckRun(void);
// A module keeps a public array of result records (pub) and a private one of instances (priv),
// each instance with a tRSIBinding Bind and a tBdySensor Mount.

// Frees both arrays and sets them to NULL with a capacity of 0.
template <class T, class P>
void RSI_FreeArrays(T *&pub, P *&priv, int &countMax)
{
    std::free(pub);
    std::free(priv);
    pub = nullptr;
    priv = nullptr;
    countMax = 0;
}

// Allocates both arrays at the initial capacity: 0, or -1 with both left NULL when memory is
// short (the caller reports it).
template <class T, class P>
int RSI_AllocArrays(T *&pub, P *&priv, int &countMax)
{
    pub = SensorModule_Alloc<T>(SensorModule_InitCountMaxRSI);
    priv = SensorModule_Alloc<P>(SensorModule_InitCountMaxRSI);
    if (!pub || !priv) {
        RSI_FreeArrays(pub, priv, countMax);
        return -1;
    }
    countMax = SensorModule_InitCountMaxRSI;
    return 0;
}

// A module's _Init: cleanup (its _Cleanup) first, then both arrays at the initial capacity. 0, or
// -1 after "%s: Init - memory allocation failed." (label).
template <class T, class P>
int RSI_InitModule(const char *label, int (*cleanup)(void), T *&pub, P *&priv, int &countMax)
{
    cleanup();
    if (RSI_AllocArrays(pub, priv, countMax) != 0) return Sensor_InitFail("%s: Init - memory allocation failed.", label);
    return 0;
}

// A module's _Cleanup: its instances deleted (del), both arrays freed. 0.
template <class T, class P>
int RSI_CleanupModule(void (*del)(void), T *&pub, P *&priv, int &countMax)
{
    del();
    RSI_FreeArrays(pub, priv, countMax);
    return 0;
}

// Reads the n active assembly entries of sensor type type in order through readOne(i, entry)
// (0 or -1); read counts the instances touched, the failing one included, so that the caller
// can release them. 0, or -1 at the first failure.
template <class F>
int RSI_ReadInstances(int type, int n, int &read, F &&readOne)
{
    read = 0;
    const tSensorAssemblyEntry *e = SensorAssembly_GetFirstActiveEntry(type);
    for (int i = 0; i < n && e; i++, e = SensorAssembly_GetNextActiveEntry(e)) {
        read = i + 1;
        if (readOne(i, e) != 0) return -1;
    }
    return 0;
}

// The quantities of count instances, each under "<base><its name>.": decl(df, i) declares those
// of instance i with df.
template <class P, class F>
void RSI_DeclQuants(const char *base, const P *priv, int count, F &&decl)
{
    tDDefault *df = DDefaultCreate("%s", base);
    for (int i = 0; i < count; i++) {
        DDefPrefix(df, "%s%s.", base, priv[i].Mount.name);
        decl(df, i);
    }
    DDefaultDelete(df);
}

// The steps of a raw-signal module's test-run start, RSI_New's arguments.
struct tRSIModuleStart {
    const char *Label;  // module name for the messages
    int Type;           // sensor assembly type of the instances
    int (*Init)(void);  // the module's tables made (its _Init): 0, or -1 after its message
    void (*Delete)(void); // the earlier run's instances deleted, quantities to the dummies
    // Instance i of n from its assembly entry: 0, or -1 after its message.
    int (*ReadInstance)(int i, int n, const tSensorAssemblyEntry *e);
    int (*Prepare)(int n);                  // after the reading (NULL: nothing): 0 or -1
    void (*DeclQuants)(int toDummy, int n); // the quantities on the instances or the dummies
    void (*Reserve)(int n);  // the clients' room for the results and what else they are told
    int (*Send)(int n);      // configuration and tables: 0, or -1 after its message
    void (*Release)(int read); // instances 0 .. read - 1 of a failed start released
};

// A raw-signal module's test-run start over its public (pub) and private (priv) arrays: the
// placeholder run keeps everything; otherwise the earlier instances are deleted and, but for a
// model check, the active entries of the module's type read in order. A failure at any step
// releases the instances read so far (a failed send moves the quantities back to the dummies
// first) and leaves count at 0. 0, or -1 after the message of the failing step.
template <class T, class P>
int RSI_New(const tRSIModuleStart &m, T *&pub, P *&priv, int &countMax, int &count)
{
    if (RSI_PlaceholderRun()) return 0;
    m.Delete();
    if (RSI_ModelCheckRun()) return 0;
    const int n = SensorAssembly_GetActiveInstanceCount(m.Type);
    if (n <= 0) return 0;
    if (!pub && m.Init() != 0) return -1;
    if (SensorModule_Grow2(m.Label, pub, priv, countMax, n) != 0) {
        LogErrF(EC_Init, "%s: Memory re-allocation failed.", m.Label);
        return -1;
    }
    int read = 0;
    auto failed = [&m, &read] {
        m.Release(read);
        return -1;
    };
    auto readOne = [&m, n](int i, const tSensorAssemblyEntry *e) { return m.ReadInstance(i, n, e); };
    if (RSI_ReadInstances(m.Type, n, read, readOne) != 0) return failed();
    if (RSI_CheckSharedCycleMode(priv, n, priv[n - 1].Name) != 0) return failed();
    if (m.Prepare && m.Prepare(n) != 0) return failed();
    m.DeclQuants(0, n);
    m.Reserve(n);
    if (m.Send(n) != 0) {
        m.DeclQuants(1, n);
        return failed();
    }
    count = n;
    return 0;
}

// Makes room for one instance's result of size bytes in its client's largest message and
// buffer and passes its visualization flags on. A client without room yet first gets head
// bytes for the head of its result message (head 0: none).
void RSI_ReserveResult(tGPUSensor *gs, uint64_t head, uint64_t size, unsigned char visualization);

// The cycle of count instances: each is triggered by its cycle control. 0, or -1 as soon as a
// trigger finds the simulation not running.
template <class P>
int RSI_TriggerAll(P *priv, int count)
{
    for (int i = 0; i < count; i++)
        if (RSI_CycleTrigger(&priv[i].Bind, &priv[i].Mount) == SensorTrig_NotSim) return -1;
    return 0;
}

// The external trigger of instance index of count (RSI_ExternalTrigger); SensorTrig_NotSim for
// an index out of range.
template <class P>
int RSI_TriggerIndex(P *priv, int count, int index, double rxStart_ms, double rxEnd_ms,
                     double *jobStartTime, const char *module)
{
    if (index < 0 || index >= count) return SensorTrig_NotSim;
    P *p = &priv[index];
    return RSI_ExternalTrigger(&p->Bind, &p->Mount, rxStart_ms, rxEnd_ms, jobStartTime, module);
}

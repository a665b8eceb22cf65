// Distributed simulation: its parameter file, the roles and transports it gives each
// application, the per-run synchronisation parameters and the hand-over texts.
// Everything here is a pure function of its arguments: the caller reads the file, resolves
// host names through the given function and logs the collected messages.
#pragma once

#include <cstddef>
#include <cstdint>

struct tInfo;
struct tLogPeerFaults;

enum {
    SIMNET_MAX_APPS = 100,   // applications of one distributed run
    SIMNET_MAX_TRF = 300,    // traffic objects the master drives for all
    SIMNET_MAX_TL = 100,     // traffic lights
    SIMNET_PORT_BASE = 16670 // UDP port of application NN: base + 10 NN
};

enum tSimNet_AppType : int32_t { SimNet_AppType_None = 0, SimNet_AppType_Master = 1, SimNet_AppType_Slave = 2 };

enum tSimNet_Mode : int32_t {
    SimNet_Mode_Off = 0,    // configured: automatic
    SimNet_Mode_ShM = 1,    // shared memory only
    SimNet_Mode_Eth = 2,    // UDP only
    SimNet_Mode_ShMEth = 3  // shared memory and UDP: the UDP gateway of its PC
};

// States of a distributed run: the master decides them, the slaves take its value.
enum tSimNet_State : int32_t {
    SimNet_State_Init = 0,     // not all applications are idle
    SimNet_State_Idle = 1,     // all idle: a distributed start can be released
    SimNet_State_StartSim = 2, // start released: all meet in the start's last cycle
    SimNet_State_Simulate = 3, // synchronised simulation
    SimNet_State_End = 4,      // the run ends: every application stops
    SimNet_State_Shutdown = 6, // the application shuts down
    SimNet_State_Pause = 7     // the master pauses, the slaves with it
};
// Name of a state; "Unknown" for 5 and for values outside the states.
const char *SimNet_State_Str(int state);

// Messages collected while reading, logged by the caller in its error class.
enum { SimNetMsg_Info = 0, SimNetMsg_Warn = 1, SimNetMsg_Err = 2 };
struct tSimNetMsg {
    int kind;
    char text[320];
    const char *fault; // what another application sent wrong (a constant text), else null
    char peer[48];     // who sent it ("127.0.0.2:16680", "SimNet02"), "" when not yet known
};
struct tSimNetMsgs {
    int n;          // messages kept (the first ones)
    int nDropped;   // messages beyond the array
    tSimNetMsg m[24];
};
void SimNetMsgs_Clear(tSimNetMsgs *msgs);
void SimNetMsgs_Add(tSimNetMsgs *msgs, int kind, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
// A warning of what peer (may be null: filled in by the receiver that knows the sender) sent
// wrong, of the kind fault (a constant text such as "trailer count").
void SimNetMsgs_AddPeer(tSimNetMsgs *msgs, const char *peer, const char *fault, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));
// Logs every message: errors and warnings in errClass, infos as information lines. A peer's
// fault goes to peers when given (warned once per peer and kind, then counted, outside the
// class's warning limit: what another program sends must not end this one's run).
void SimNetMsgs_Log(const tSimNetMsgs *msgs, unsigned errClass, tLogPeerFaults *peers = nullptr);
// Logs the peers' faults among the messages from entry n0 on as SimNetMsgs_Log does, naming
// peer where a message names none yet, and removes them from msgs (the rest keep their order).
void SimNetMsgs_LogPeerFaults(tSimNetMsgs *msgs, int n0, unsigned errClass, tLogPeerFaults *peers,
                              const char *peer);
// 1 when a message of that kind contains text.
int SimNetMsgs_Has(const tSimNetMsgs *msgs, int kind, const char *text);

// Resolves a host name or dotted address to a dotted IPv4 address; 0 on success.
typedef int (*tSimNetResolveFunc)(const char *host, char *ip, size_t ipSize, void *data);

struct tSimNetAppCfg {
    char Name[16];     // "SimNet%02d"
    char IP[32];       // dotted IPv4 address of its host
    char Address[68];  // host as configured
    int Port;          // UDP port
};

// What every application reads at start-up.
struct tSimNetStartCfg {
    int Debug;
    int EgoTrfVisible;
    int nEgoVhcls;        // n, at most SIMNET_MAX_APPS
    int ModeCfg;          // 0 automatic, 1 shared memory, 2 UDP
    int EthQueueLength;
    tSimNetAppCfg App[SIMNET_MAX_APPS];
};

// The transport the key "Mode" asks for (0 automatic, 1 shared memory, 2 UDP): 0 read (0 when
// the key is missing), -1 refused by key and file (logged and counted) with the set it takes.
int SimNetPar_Mode(tInfo *inf, int *mode);

// Reads the start-up keys for application appId (0 the master) whose host has the address
// ownIP. Result 0, or -1 when the distributed simulation must stay off (the messages say why, or
// the log where the reader refused a value by key and file: a word for a number, a count below
// 1, a mode or port outside its set).
// resolve is needed in the modes 0 and 2 only.
int SimNetPar_ReadStart(tInfo *inf, int appId, const char *ownIP, tSimNetResolveFunc resolve,
                        void *resolveData, tSimNetStartCfg *cfg, tSimNetMsgs *msgs);

// Transports of one application, derived from the start-up configuration.
struct tSimNetPlan {
    int Mode;                      // effective tSimNet_Mode
    int CreateShM;                 // creates the shared memory of its PC
    int OpenShM;                   // opens the shared memory of a lower application of its PC
    int RecvSocket;                // opens its UDP receive socket
    int nSend;                     // UDP send sockets, one per remote PC
    int SendTo[SIMNET_MAX_APPS];   // application numbers they go to (each its PC's gateway)
    int nStart;                    // local applications this one starts
    int Start[SIMNET_MAX_APPS];
};
void SimNetPar_Plan(const tSimNetStartCfg *cfg, int appId, tSimNetPlan *plan);

// Per-run synchronisation parameters, read by the master at every test-run start.
struct tSimNetRunPar {
    double RampUpTimeout, EndTimeout, TimeoutStartLastCycle, TimeoutSimulate, TimeoutIdle;
    int DStoreSlaves;
    uint64_t tStart;  // first synchronised cycle, 1..10, not above dt
    uint64_t dt;      // cycles between synchronisations, 1..100
    double SyncTimeout;
    double K_pos, K_vel, K_Filter;
    double Kp, Kv;    // extrapolation gains of K_pos and K_vel
    int UseOldData;
    int EthTimeout;   // [s]
};
// appStr names the reader in the messages, file the parameter file. 0, or -1 when a value is
// refused naming key and file: a gain, filter factor or time-out that is no finite number (the
// slaves would refuse the start data, and the run would wait for them until its time-out), a
// time-out not above 0 s (the socket's below 1 s), a filter factor outside 0 .. 1, a negative
// count of cycles on old data, or a word for a number (refused by the reader in the log).
int SimNetPar_ReadRun(tInfo *inf, const char *appStr, tSimNetRunPar *par, tSimNetMsgs *msgs,
                      const char *file = "SimNetParameters");
// The gains for dt cycles of 1 ms: Kp = 2 K_pos / T^2, Kv = K_vel / T with T = dt 0.001 s.
void SimNetPar_Gains(double kPos, double kVel, uint64_t dt, double *kp, double *kv);

// Traffic objects the master drives: all but the trailers' and the applications' ones.
// Result 0 with *nTrf set, -1 when the run cannot start.
int SimNetPar_TrfCount(int nTraffic, int nTrailerObjs, int nRoles, int nApps, int *nTrf,
                       tSimNetMsgs *msgs);

// Hand-over texts: copies value into dst of size bytes when it fits with its terminator (0);
// refuses it naming key otherwise (-1, dst emptied).
int SimNetPar_PutText(char *dst, size_t size, const char *value, const char *key, tSimNetMsgs *msgs);
// Appends a name and its value, both zero-terminated, to the list buf of cap bytes holding
// *len bytes; refuses a pair that does not fit naming it (-1, list unchanged).
int SimNetPar_PutPair(char *buf, size_t cap, int32_t *len, const char *name, const char *value,
                      tSimNetMsgs *msgs);

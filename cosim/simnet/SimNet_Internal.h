// Distributed simulation: its one record, shared by the files of the module and read by its
// tests. Cleared by SimNet_ScanCmdLine; filled by the start-up.
#pragma once

#include "core/rt/Log_Peer.h"
#include "cosim/simnet/SimNet.h"
#include "cosim/simnet/SimNetMsg.h"
#include "cosim/simnet/SimNetParams.h"
#include "cosim/simnet/SimNet_ExPol.h"
#include "cosim/simnet/SimNet_MsgQueue.h"

// The feature's name in the messages that tell a user about its test runs and its GUI.
#define SIMNET_NAME "Sim Net"

struct tSimNetSM;
struct tSimNetUDP;
struct tSimNetJob;
struct tQORMutex;

enum {
    SIMNET_SM_PRIM_BASE = 52983, // primary block without the role table
    SIMNET_SM_ELM = 1704         // element of one application
};

struct tSimNetApp {
    char AppPath[512];    // executable that starts it (on the PC that starts it)
    char Name[16];        // "SimNet%02d"
    char Role[32];        // role of the current test run
    tSimNet_AppInfo Info; // published status
    tSimNet_UserData UserData; // the last user data it sent (message 10)
    char IP[32];          // dotted IPv4 address of its host
    char Address[68];     // host as configured
    int Port;             // UDP port
    int Pid;              // process id when this application started it, else 0
    // What arrived from it over UDP, to name it when a wait for it fails.
    double RecvTime;      // when its last message was taken (monotonic clock) [s]; 0 none yet
    int32_t RecvId;       // id of that message
    uint32_t RecvCycleNo; // its CycleNo in that message's header
    int nOutOfOrder;      // messages dropped for an older CycleNo than one taken just before
    int32_t OooId;        // the last of them: its id, its CycleNo and the newer one taken before
    uint32_t OooCycleNo, OooAfter;
};

// First-order filter states of the published accelerations.
struct tSimNetFilt {
    double a[3];  // [m/s^2]
    double ra[3]; // [rad/s^2]
};

// A message above what one datagram carries travels in parts, each with the header of the whole
// message and its sequence number, part number and count in the header's unused bytes; the
// receiver joins them here.
struct tSimNetJoin {
    int32_t Sender;   // application the parts come from
    uint32_t Seq;     // sequence number of the message
    int32_t nParts;   // 0: none pending
    uint32_t Got;     // bit i: part i arrived
    int32_t Len;      // length of the whole message
    uint8_t Buf[SIMNET_MSG_MAX];
};

struct tSimNetRec {
    char AppStr[16];                // "SimNet%02d" of the own number
    int AppType;                    // tSimNet_AppType
    unsigned AppID;                 // own number, 0 to n-1
    int nEgoVhcls;                  // configured applications n
    int Mode;                       // effective tSimNet_Mode; 0 off
    int Debug;                      // diagnostic level
    int EgoTrfVisible;              // visibility of the own vehicle's traffic object
    int State;                      // tSimNet_State
    double Time;                    // time the master released [s]
    tSimNetApp App[SIMNET_MAX_APPS];
    tSimNet_VhclElm Vhcl[SIMNET_MAX_APPS];                    // every application's vehicle
    tSimNet_TrElm Tr[SIMNET_MAX_APPS][SIMNET_MAX_TRAILERS];   // and its trailers
    tSimNetStartCfg Cfg;            // start-up keys
    tSimNetPlan Plan;               // transports of this application
    char ShMName[240];              // "VK_SimNet-<user>"
    char ParFile[512];              // the parameter file as read (for messages), "SimNetParameters" before
    tSimNetSM *ShM;                 // shared-memory area of the PC
    tSimNetUDP *UDP;                // own UDP socket
    tSimNetJob *SimIn, *SimOut;     // cycle jobs
    tQORMutex *QueueMutex;          // guards the queue of early data messages
    tSimNetVhclFunc VhclFunc;       // vehicle data-set function
    int (*UserSync)(void *);        // "Sync" callback of user code
    void *UserSyncData;

    uint8_t Roles[SIMNET_MAX_APPS];         // 1 when the application takes part in the run
    tSimNet_SimParams SimParams;            // start data of the current run
    tSimNet_TrfElm Trf[SIMNET_MAX_TRF];     // traffic objects the master drives
    tSimNet_TLCtrlElm TL[SIMNET_MAX_TL];    // traffic lights
    uint8_t Opaque[128];                    // the block the master passes on unread
    int OpaqueWritten;                      // written to the area once
    int StartHandshake;                     // 0 idle, 1 prepared, 2 released
    int StartDataRead;                      // the start data of this start were taken
    int NameWritten;                        // a slave's name is in its element
    int64_t CycleCtr;                       // cycle counter of the run; -1 before its first cycle
    tSimNetMsgs Msgs;                       // refusals of what the others wrote, logged by the caller
    int64_t LastStartCycle;                 // a slave: the master's start cycle it started last, -1 none
    int TrailerObjs;                        // traffic objects that stand for mapped vehicles' trailers
    double EndTimeout;                      // the master's wait for the others' end flags [s]
    tSimNet_MsgQueue Queue;                 // data messages that came before their cycle (UDP)
    uint8_t QueueBuf[SIMNET_MSG_MAX];       // one of them, taken out of the queue
    uint8_t SendBuf[SIMNET_MSG_MAX];        // the own message (UDP)
    tSimNetJoin Join;                       // a message that came in parts (UDP)
    uint32_t SendSeq;                       // sequence number of the last message sent in parts
    int StatusChanged;                      // the output step changed the own status (a gateway sends it)
    int IdleSends;                          // the master's unchanged cycles out of a run (UDP)
    int64_t RecvLogCycle;                   // the cycle whose receive Debug 7 named last
    int SendFailed;                         // a send failed in this run (warned once)
    tLogPeerFaults PeerFaults; // what the others sent wrong: warned once per sender and kind
                               // (its nFault the quantity SimNet.nPeerFaults)

    tSimNetFilt FiltVhcl;                   // smoothing of the own vehicle's accelerations
    tSimNetFilt FiltTr[SIMNET_MAX_TRAILERS];
    tSimNetFilt FiltTrf[SIMNET_MAX_TRF];    // the master's traffic objects
    tSimNetExPolState ExVhcl[SIMNET_MAX_APPS];                     // extrapolation of every vehicle
    tSimNetExPolState ExTr[SIMNET_MAX_APPS][SIMNET_MAX_TRAILERS];  // and trailer
    tSimNetExPolState ExTrf[SIMNET_MAX_TRF];                       // and of the master's objects
    int OldData[SIMNET_MAX_APPS];           // synchronisations served with old data, per application
    int OldDataTrf;                         // the same for the master's objects
    int TrfListLen;                         // the master's list of driven objects; -1 until built
    int TrfList[SIMNET_MAX_TRF + 1];        // their traffic indices, -1 ending the list
};
extern tSimNetRec SimNet;

// ---- shared-memory data steps (r->ShM is the area of the PC) ----

// What the steps read of the core, gathered once per call.
struct tSimNetCoreView {
    int State, NextState; // tSimCoreState
    double Time;          // [s]
    double DeltaT;        // [s]
    uint32_t CycleNo;
};


// The master's (or a gateway's) state, time and start data: the time in Simulate and Pause, the
// opaque block once, the roles and start data when the start is released (hand-shake 2 -> 0),
// the state when it changed.
void SimNetSM_WriteSync(tSimNetRec *r, int stateChanged);
// The own data: vehicle and trailers in the start's last cycle and in Simulate; a gateway also
// those of the other PCs' applications; master and gateway the traffic lights and objects; a
// slave over shared memory its name once and its status every time. c: the core of the writer.
void SimNetSM_WriteSim(tSimNetRec *r, const tSimNetCoreView *c);
// A slave over shared memory: the state, in Simulate and Pause the time, in StartSim once per
// start the roles and, with an own role, the start data (refused when they do not hold).
void SimNetSM_ReadStateTime(tSimNetRec *r);
// The master or a gateway: the names (once) and the statuses of the other applications of the
// PC; 1 when one of them advanced its CycleNo.
int SimNetSM_ReadAppData(tSimNetRec *r);
// The vehicles and trailers of the other applications of the PC that are not current yet; a
// slave over shared memory also the traffic lights and objects.
void SimNetSM_ReadVhclData(tSimNetRec *r);

// The input step over the area (mode 1): the others' vehicles and trailers (a slave also the
// master's traffic) in the start's last cycle and when Sim_In is due. The first simulated cycle
// of an area is paced like a synchronisation by its owner (the master of the PC, or a gateway),
// so that every application of the PC reads the others' start data sets in the start's last
// cycle before any writes its next one. c: the core after the state switch of the cycle.
void SimNetSM_In(tSimNetRec *r, const tSimNetCoreView *c);

// ---- synchronisation ----

// Whether the application that started this one (a master or a gateway, its parent) has ended;
// the first time it has, it says so in the log. Main thread.
bool SimNet_StarterGone(void);
// Whether a signal ends this program (SimNet_Core.Interrupted): every wait for the others ends
// then, in the start-up, the synchronisation and a run's end. Any thread.
bool SimNet_Interrupted(void);

// What it asks of the core; the caller passes the requests on.
struct tSimNetSyncReq {
    int Start;    // start the test run of the hand-over
    int Stop;     // stop the own run
    int Pause;    // pause the own run
    int Resume;   // resume the own paused run
    int ShutDown; // end the program
};
// One synchronisation step of the top of a cycle, over the shared-memory area (mode 1). The
// number of SimNet state changes it made.
int SimNet_SyncStep(tSimNetRec *r, const tSimNetCoreView *c, tSimNetSyncReq *req);

// ---- test-run start ----

// The rows of SimNet.Map (application name, role, a third column, and on the master one more
// column per trailer object): the roles of the applications, on the master their role entries,
// nRoles, nApps and the trailer objects. 1 with an own role, 0 a slave without one (it takes no
// part), -1 when the start must fail (messages say why).
int SimNetRun_ParseMap(tSimNetRec *r, const char *const *rows, int nRows, tSimNetMsgs *msgs);
// Whether the named value name ("SimNet.KeyValue.<target>.<key>") is aimed at this
// application (its name, its role or "Global"): 1 with the key in key; 0 not a key value for
// it (or no key value at all); -1 not valid (warned about on the master).
int SimNetRun_KeyValueTarget(const tSimNetRec *r, const char *name, char *key, size_t keySize, tSimNetMsgs *msgs);

// Named values: the master packs all of its global ones into the start data; a slave replaces
// its own with the received ones. 0, -1 when the list does not hold them (refused naming one).
int SimNetRun_TransferNVals(tSimNetRec *r, tSimNetMsgs *msgs);
// Key values: the master packs its per-key values (but "DrivMan.Cmds" and those without a
// value); a slave removes its own; then each defines the keys of the key values aimed at it (the
// master removes the entries they came from). 0, -1 as above.
int SimNetRun_TransferKVals(tSimNetRec *r, tSimNetMsgs *msgs);

// ---- the own data set ----

// What the data set needs of the vehicle and the traffic model; app/ fills it.
struct tSimNetModelHooks {
    // The own vehicle's element (from Vhcl.*: Fr1 motion, steering, v, yaw, roll, pitch, road
    // and geographic position) and its present trailers' (at most two, count in nTrailer).
    int (*VhclGet)(tSimNet_VhclElm *v, tSimNet_TrElm tr[SIMNET_MAX_TRAILERS]);
    int (*nObjs)(void);                               // traffic objects of the test run
    int (*ObjGet)(int trfIdx, tSimNet_MainPos *pos);  // 0 with position, orientation, velocities, acceleration
    int (*nLights)(void);
    int (*LightGet)(int i, tSimNet_TLCtrlElm *tl);    // 0 with mode, state and remaining time
};
extern tSimNetModelHooks SimNet_Model;

// The own data set of a publishing cycle: the vehicle's and trailers' elements, the
// accelerations smoothed (Sync.dt above 1), CycleUse (the next due cycle of Sim_In while
// simulating, else 0); the master also builds its list of driven objects once per run
// (buildList: the first data set of the start's last cycle or of Simulate) and fills the traffic
// elements and lights.
void SimNet_OwnDataSet(tSimNetRec *r, int simulating, int buildList);

// ---- the traffic step ----

// A traffic object as the traffic step places it.
struct tSimNetObj {
    double t[3];   // position of its reference point [m]
    double r[3];   // orientation angles about x, y, z [rad]
    double R[9];   // rotation matrix Rz Ry Rx, row by row
    int State;     // 0 hidden, 1 shown, 3 towed
    double h;      // height [m]
    double zOff;   // vertical offset [m]
};
// What the traffic step needs of the traffic model; app/ fills it.
struct tSimNetObjHooks {
    int (*Read)(int trfIdx, tSimNetObj *o);        // 0, -1 when there is no such object
    int (*Write)(int trfIdx, const tSimNetObj *o);
    void (*SetLights)(int n, const tSimNet_TLCtrlElm *tl);
};
extern tSimNetObjHooks SimNet_Obj;

// Places o at pose p (position t_0, angles r_zyx) with the offset (dx, 0, dz) in its own frame.
void SimNet_PlaceObj(tSimNetObj *o, const tSimNet_MainPos *p, double dx, double dz);
// The traffic step of a cycle for nObj traffic objects: moves the objects that stand for the
// other applications' vehicles and trailers (and the own one's, by EgoTrf.Visible), on a slave
// also the master's objects and lights. 1, 0 when not taking part, -1 on an exchange error.
int SimNet_TrafficStep(tSimNetRec *r, int nObj, double deltaT);

// ---- UDP messages ----

// The own message for the SimNet state and role into buf (at least SIMNET_MSG_MAX bytes): the
// master's idle, start, data or end message, a slave's status or data message, the clean-up
// message in Shutdown; the header's cycle number and a slave's choice between its start and data
// messages from the core view c. Its size, -1 when buf is too small.
int SimNetUDP_Compose(const tSimNetRec *r, const tSimNetCoreView *c, uint8_t *buf, size_t size);
// Takes a received message into the record once its counts, numbers and lengths hold (else
// refused with the reason in r->Msgs as a peer's fault): states, times, statuses, vehicles,
// trailers, traffic, lights, start data (checked as well, taken while the own core is idle), user
// data. from: the application whose address and port it came from (-1 not known), named by a
// refusal that comes before the sender's number can be read. The message id, -1 when refused.
int SimNetUDP_Interpret(tSimNetRec *r, const tSimNetCoreView *c, const void *msg, size_t len, int from = -1);

// A received datagram: a part of a message is joined with the others first (a lost or foreign
// part drops the message with a warning); a whole message is interpreted at once, or, when it is
// a data message for a later cycle than the next due one of Sim_In while the run starts or runs,
// kept in the queue under that cycle (under the queue mutex). The message id, 0 when queued or
// when a part is waiting for the rest, -1 when refused or the queue is full (dropped).
// from: the application whose address and port the datagram came from (-1 not known): a message
// must name it as its sender, and a slave's records only the applications it stands for (itself
// and, as a gateway, the higher ones of its PC). What it sent wrong is warned once per sender (its
// address and port) and kind into r->PeerFaults, then counted, outside the warning limit.
int SimNetUDP_OnDatagram(tSimNetRec *r, const tSimNetCoreView *c, const void *msg, size_t len, int from = -1);
// One line naming application k, where it is reached and what was last heard of it (its last
// message over UDP and when, messages out of order, or its status over shared memory), for the
// message of a wait for it that failed. Into buf; its length.
int SimNet_DescribePeer(const tSimNetRec *r, int k, char *buf, size_t size);
// While the next state is Simulate: the queued messages for the next due cycle of Sim_In,
// interpreted. The number taken.
int SimNetUDP_TakeQueued(tSimNetRec *r, const tSimNetCoreView *c);
// Processing of what arrived: the queued messages of the due cycle, else every pending datagram
// (when the socket blocks, a call waits at most waitUs [us] for the first datagram: 0 not at all,
// below 0 the socket's own time-out).
void SimNetUDP_Process(tSimNetRec *r, const tSimNetCoreView *c, int64_t waitUs = -1);
// Composes and sends the own message: the master to every other PC's gateway, a slave to the
// master's PC (none when it shares the master's PC). A message above one datagram goes in parts.
// The number of datagrams sent, -1 when a send failed (logged once a run).
int SimNetUDP_SendOwn(tSimNetRec *r, const tSimNetCoreView *c);
enum {
    SIMNET_UDP_DGRAM_MAX = 65507,                               // what UDP over IPv4 carries
    SIMNET_UDP_PART = SIMNET_UDP_DGRAM_MAX - SIMNET_MSG_HDR,     // message bytes behind each part's header
    SIMNET_UDP_MAXPARTS = (SIMNET_MSG_MAX - SIMNET_MSG_HDR + SIMNET_UDP_PART - 1) / SIMNET_UDP_PART
};
// Splits the message of len bytes in buf into datagrams of at most SIMNET_UDP_DGRAM_MAX bytes,
// calling send(part, partLen, arg) for each: each part carries the message's header with seq,
// its part number and the part count. A message that fits goes as it is (count 0). The number of
// parts, -1 when a send failed.
int SimNetUDP_SendParts(const uint8_t *buf, int len, uint32_t seq, int (*send)(const void *, int, void *), void *arg,
                        uint8_t *part);

// Executable of application k: the first of the configured path, it below the installation
// directory, "./bin/" + it and that below the installation directory that is an executable
// file, into dst. 0, -1 when none is (logged naming the configured path).
int SimNet_GetAppPath(tInfo *par, int k, const char *installDir, char *dst, size_t size);
// Argument vector of application k's start into argv (at most maxArgs entries with the closing
// null), its texts in buf of bufSize bytes: the executable, "-SimNet", "NN", "-nozid" when noZid
// (the starter runs without the messaging library: so does what it starts, needing no broker),
// the option and value pairs of pass (null-ended, may be null: what the slave needs to find the
// master's files), and either "-screen", or "-logdir" with logDir and, when logFile names a
// ".log" file, "-logfile" with the application text inserted before ".log". The number of
// arguments, -1 when they do not fit.
int SimNet_SlaveArgv(const char *path, int k, int noZid, const char *const *pass, int screen,
                     const char *logDir, const char *logFile, const char **argv, int maxArgs,
                     char *buf, size_t bufSize);
// The environment lines "name<tab>value" of SimNet%02d.EnvVar of application k, set in the own
// process. Names must be plain variable names; others are refused with a warning. The number set.
int SimNet_ApplyEnvVars(tInfo *par, int k, int debug);
// The own user's name for the shared-memory name: USER, else the login name of the effective
// user, else "uid<N>".
void SimNet_UserName(char *dst, size_t size);

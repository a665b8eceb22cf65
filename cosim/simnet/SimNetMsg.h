// Distributed simulation: the exchanged records and the checks of what arrives from the other
// applications (UDP datagrams and shared-memory records are outside input: every count,
// application number and length is checked before anything is indexed by it).
#pragma once

#include "cosim/simnet/SimNetParams.h"
#include "cosim/simnet/SimNet_ExPol.h"

#include <cstddef>
#include <cstdint>

struct tSimNet_AppInfo {
    double Time;
    uint32_t CycleNo;
    int32_t AppID;
    int32_t State;
    int32_t NextState;
    uint8_t EndFlag;
    uint8_t Reserved;
    uint8_t Reserved2[6];
};
static_assert(sizeof(tSimNet_AppInfo) == 32, "exchanged as is");

struct tSimNet_VhclElm {
    tSimNet_MainPos Fr1;
    double SteerAng, SteerTrq, v;
    double Yaw, YawRate, YawAcc, Roll, RollVel, RollAcc, Pitch, PitchVel, PitchAcc;
    double sRoad, tRoad;
    double PoI_GCS_Elev, PoI_GCS_Lat, PoI_GCS_Long;
    int64_t CycleUse;
    int32_t TrfIdx;
    int32_t nTrailer; // 0 to 2
    int32_t AppID;
    int32_t Pad;
};
static_assert(sizeof(tSimNet_VhclElm) == 304, "exchanged as is");
static_assert(offsetof(tSimNet_VhclElm, CycleUse) == 280 && offsetof(tSimNet_VhclElm, AppID) == 296, "layout");

struct tSimNet_TrElm {
    tSimNet_MainPos Fr1;
    double FrontDist;
    int32_t TrfIdx;
    int32_t Pad;
};
static_assert(sizeof(tSimNet_TrElm) == 160, "exchanged as is");

struct tSimNet_TrfElm {
    tSimNet_MainPos Fr1;
    int64_t CycleUse;
    int32_t TrfIdx;
    int32_t Pad;
};
static_assert(sizeof(tSimNet_TrfElm) == 160, "exchanged as is");

struct tSimNet_TLCtrlElm {
    int32_t Mode;
    int32_t State;
    double tRemain;
};
static_assert(sizeof(tSimNet_TLCtrlElm) == 16, "exchanged as is");

enum {
    SIMNET_MAX_TRAILERS = 2,
    SIMNET_MSG_HDR = 40,
    SIMNET_MSG_MAX = 112056, // the largest message: send and receive buffers
    SIMNET_SIMPARAMS = 3232,
    SIMNET_LIST_MAX = 1028,  // named-value and key-value lists of the start data
    SIMNET_USERDATA_MAX = 1024
};

// User data an application received from another (message 10).
struct tSimNet_UserData {
    int32_t Len;         // bytes of Data in use
    int32_t FirstSender; // the first sender's value, kept once set
    char Data[SIMNET_USERDATA_MAX];
};
static_assert(sizeof(tSimNet_UserData) == 1032, "exchanged as is");

// Test-run hand-over: the three texts of the core's start request and how the run is handed.
struct tSimNet_TestRun {
    char Start1[32];   // first start text
    char Start2[256];  // second start text
    char Name[256];    // test-run name
    int32_t Cfg;       // 2 a base run handed over, 0 no distributed run
    uint8_t SaveMode;  // result-storage mode of the master's run
    uint8_t Pad[3];
};
static_assert(sizeof(tSimNet_TestRun) == 552, "exchanged as is");

// What the master hands the slaves at every start.
struct tSimNet_SimParams {
    int32_t nApps, nTrf, nTL, nRoles;
    tSimNet_TestRun TestRun;
    int32_t nNVals;                // bytes of NVals
    char NVals[SIMNET_LIST_MAX];   // named values: zero-terminated name, zero-terminated value ...
    int32_t nKVals;
    char KVals[SIMNET_LIST_MAX];   // key values, the same way
    char ResultPath[512];          // common result path
    double Kp, Kv;                 // extrapolation gains [1/s^2], [1/s]
    double K_Filter;               // filter factor of the sent accelerations
    double TimeoutStartLastCycle;  // [s]
    double TimeoutSimulate;        // [s]
    uint64_t tStart;               // first synchronised cycle
    uint64_t OutFirst;             // first cycle of Sim_Out, 0
    uint64_t dt;                   // cycles between synchronisations
    double SyncTimeout;            // carried
    int32_t EthTimeout;            // [s]
    uint32_t StartCycleNo;         // the master's CycleNo when it entered StartSim
    int32_t UseOldData;            // synchronisations an application may run on old data
    uint8_t DStoreSlaves, Debug;
    uint8_t Pad[2];
};
static_assert(sizeof(tSimNet_SimParams) == SIMNET_SIMPARAMS, "exchanged as is");
static_assert(offsetof(tSimNet_SimParams, NVals) == 572 && offsetof(tSimNet_SimParams, KVals) == 1604 &&
                  offsetof(tSimNet_SimParams, Kp) == 3144 && offsetof(tSimNet_SimParams, StartCycleNo) == 3220 &&
                  offsetof(tSimNet_SimParams, Debug) == 3229,
              "layout");

enum tSimNet_MsgID {
    SimNet_Msg_M2S_Idle = 1,
    SimNet_Msg_S2M_Idle = 2,
    SimNet_Msg_M2S_StartSim = 3,
    SimNet_Msg_S2M_StartSim = 4,
    SimNet_Msg_M2S_Simulate = 5,
    SimNet_Msg_S2M_Simulate = 6,
    SimNet_Msg_M2S_End = 7,
    SimNet_Msg_S2M_End = 8,
    SimNet_Msg_Cleanup = 9,
    SimNet_Msg_UserData = 10
};

// What the receiver knows to check a datagram against.
struct tSimNetMsgLimits {
    int nEgoVhcls; // configured applications: application numbers 0 to n-1
    int nApps;     // applications of the current run (vehicle records of a master's data message)
    int nTrf;      // traffic objects of the current run
    int nTL;       // traffic lights of the current run
    int stateOnly; // a master's data message is taken for its state and time only (a receiver
                   // that takes no part in the run): its vehicles and traffic are not checked
    const char *(*peerAddr)(int app, void *arg); // " (ip:port)" of an application for the refusals, or null
    void *peerArg;
    int from = -1; // the application whose address and port the datagram came from (-1 not known):
                   // named in a refusal that comes before the sender's number can be read
};

// The header and counts of a datagram that passed the checks.
struct tSimNetMsgView {
    int32_t Id;
    int32_t AppID;
    uint32_t CycleNo;
    int64_t CycleUse;
    int32_t nInfo; // status records
    int32_t nVhcl; // vehicle elements
};

// Checks a received datagram of len bytes. 0 when it may be interpreted (view filled), -1 when
// it is refused: the reason is added to msgs as a peer's fault (its kind the reason, its peer
// left to the receiver, which knows the sender's address) naming appStr, the id and the sender. A datagram
// longer than the message its counts describe is refused as well (nothing may ride behind it).
int SimNetMsg_Check(const void *msg, size_t len, const tSimNetMsgLimits *lim, const char *appStr,
                    tSimNetMsgView *view, tSimNetMsgs *msgs);

// Checks received start data against the limits before anything is taken from them: counts,
// synchronisation steps, list lengths and the termination of every text. 0, or -1 with the
// reason in msgs naming appStr.
int SimNetMsg_CheckSimParams(const tSimNet_SimParams *p, int nEgoVhcls, const char *appStr, tSimNetMsgs *msgs);

// Shared-memory area of n elements: its size for the primary block and element sizes.
int64_t SimNetSM_AreaSize(int nElm, int32_t primSize, int32_t elmSize);
enum {
    SIMNET_SM_HDR = 48592,            // fixed header before the offset table
    SIMNET_SM_APPELM = 1704,          // element of one application
    SIMNET_SM_PRIM_FIXED = 52983      // primary block without the role table
};
// Checks the header of a mapped area of mappedSize bytes before an opener relies on it:
// its sizes, counts and offset table. 0, or -1 with the reason in msgs.
int SimNetSM_CheckArea(const void *area, size_t mappedSize, tSimNetMsgs *msgs);
// Checks an application's element read from the area: its vehicle's trailer count and
// application numbers. 0, or -1 with the reason (a fault of application appId).
int SimNetSM_CheckAppElm(const void *elm, int appId, int nEgoVhcls, tSimNetMsgs *msgs);

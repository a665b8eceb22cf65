// Rest-bus simulation: up to 16 instances, each standing in for the ECUs of one bus that are not
// present, from an RBS parameter file and the bus description it names (kind "CANParameters"):
// the records of ECUs, frames, PDUs, signals with their codings, the map lines that tie signals
// to quantities, constants, CRCs, counters and end-to-end roles, triggers and the CAN routing
// table; the registries of hook functions and the user hook library; the instances' life cycle
// as the main loop calls it; the signals' quantities and the variable-information file; the
// mapping with its receive-side checks; signal coding and value conversions. The records are a
// layout that user code and hook libraries compiled against this header see.
// Main thread; the coding and mapping functions also run in an instance's job and allocate
// nothing. Below, the FlexRay and Ethernet parts, entry points only with their fixed results:
// an instance of those bus types is read and started but never receives or sends.
#pragma once

#include "core/rt/Log_Peer.h"
#include "cosim/secoc/E2E.h"

#include <cstdint>

struct tInfo;
struct tUDF;
struct tDDictEntry;
struct tSecOC;    // SecOC instance (cosim/secoc/SecOC.h), NULL without SecOC keys
struct tSecOCPDU; // secured PDU record (cosim/rbs/RBS_SecOC.h)

struct tRBS;
struct tRBS_ECU;
struct tRBS_Frame;
struct tRBS_PDU;
struct tRBS_Sig;
struct tRBS_SigMap;
struct tRBS_SigVal;

// ---- enumerations: the numbers the bus descriptions and user code use ----

enum tRBS_BusType { RBS_BusFlexRay = 0, RBS_BusCAN = 1, RBS_BusCANFD = 2, RBS_BusEthernet = 3 };

enum tRBS_PDUKind {
    RBS_PDUPlain = 0,
    RBS_PDUContainer = 1,
    RBS_PDUContained = 2,   // a PDU inside a container
    RBS_PDUMultiplexed = 3, // selector signal plus dynamic-part PDUs
    RBS_PDUSecured = 4
};

enum tRBS_SigType {
    RBS_TypeNone = 0,
    RBS_INT8 = 1,
    RBS_UINT8 = 2,
    RBS_INT16 = 3,
    RBS_UINT16 = 4,
    RBS_INT32 = 5,
    RBS_UINT32 = 6,
    RBS_INT64 = 7,
    RBS_UINT64 = 8,
    RBS_FLOAT32 = 9,
    RBS_FLOAT64 = 10,
    RBS_ASCIISTRING = 11,
    RBS_UNICODE2STRING = 12,
    RBS_BYTEFIELD = 13,
    RBS_BITFIELD = 14
};

enum tRBS_EncType {
    RBS_EncNone = 0,
    RBS_IDENTICAL = 1,
    RBS_LINEAR = 2,
    RBS_SCALE_LINEAR = 3,
    RBS_TEXTTABLE = 4,
    RBS_TAB_NOINTP = 5,
    RBS_FORMULA = 6
};

enum tRBS_ByteOrder { RBS_LSB = 0, RBS_MSB = 1, RBS_OPAQUE = 2 };

enum tRBS_MuxRole { RBS_MuxPlain = 0, RBS_Multiplexer = 1, RBS_Multiplexed = 2 };

enum tRBS_TrigType {
    RBS_RisingEdge = 1,
    RBS_FallingEdge = 2,
    RBS_LevelHigh = 3,
    RBS_LevelLow = 4
};

enum tRBS_MapKind {
    RBS_MapNone = 0,
    RBS_MapQuant = 1,
    RBS_MapConst = 2,
    RBS_MapCRC = 3,
    RBS_MapRollCnt = 4,
    RBS_MapE2E_P2 = 5,
    RBS_MapE2E_P1 = 6,
    RBS_MapE2E_P4 = 7,
    RBS_MapE2E_P5 = 8,
    RBS_MapE2E_P6 = 9,
    RBS_MapE2E_P7 = 10,
    RBS_MapE2E_P8 = 11,
    RBS_MapE2E_P11 = 12,
    RBS_MapE2E_P22 = 13,
    RBS_MapE2E_P44 = 14
};

// Run states of an instance.
enum { RBS_StateNever = 0, RBS_StateStopped = 1, RBS_StateRunning = 2 };

// States of an ECU (tRBS_ECU.State, 1 at creation): with ECU deactivation support an ECU in
// state 1 does not send; a change from 1 to 2 restarts its secured PDUs' synchronisation.
enum { RBS_ECUInactive = 1, RBS_ECUActive = 2 };

// Positions of the signal state codes in tRBS.SigState (keys SigState.None ... .NoUpdate,
// whose defaults are these numbers).
enum {
    RBS_SigNone = 0,
    RBS_SigValid = 1,
    RBS_SigInvalid = 2,
    RBS_SigUnavailable = 3,
    RBS_SigUndefined = 4,
    RBS_SigError = 5,
    RBS_SigNoUpdate = 6,
    RBS_nSigStates = 7
};

// Bits of tRBS.Flags (instance keys of the RBS parameter file, two of the bus description).
enum : uint32_t {
    RBS_DictDefMapped = 1u << 0,
    RBS_DictDefUnMapped = 1u << 1,
    RBS_DictDefTx = 1u << 2,
    RBS_DictDefRx = 1u << 3,
    RBS_DictDefTxRaw = 1u << 4,
    RBS_DictDefRxRaw = 1u << 5,
    RBS_DictDefTxState = 1u << 6,
    RBS_DictDefRxState = 1u << 7,
    RBS_DictDefPrefixFrameId = 1u << 8,
    RBS_DictHexIds = 1u << 9,
    RBS_DictDefPrefixECU = 1u << 10,
    RBS_DictDefPrefixTx = 1u << 11,
    RBS_DictDefPrefixRx = 1u << 12,
    RBS_DictDefPrefixGw = 1u << 13,
    RBS_DictDefGw = 1u << 14,
    RBS_DictDefGwRaw = 1u << 15,
    RBS_DictDefGwState = 1u << 16,
    RBS_WarnDictErrors = 1u << 19,
    RBS_AutoStart = 1u << 20,
    RBS_AutoConfig = 1u << 21,
    RBS_FlagBit24 = 1u << 24, // set by the reader
    RBS_FlagBit25 = 1u << 25, // set from the start
    RBS_ExportVarInfo = 1u << 27,
    RBS_GatewayMode = 1u << 28,
    RBS_GwRouteUnknown = 1u << 29,
    RBS_PDUMode = 1u << 30,
    RBS_SupportECUDeactivation = 1u << 31,
    RBS_FlagsDefault = 0x0228440Fu
};

// Bits of tRBS_Frame.IdFlags and tRBS_GwRouteCAN.IdFlags.
enum { RBS_IDE = 1, RBS_EDL = 2, RBS_BRS = 4 };

enum { RBS_nMax = 16, RBS_nCANIfMax = 4 };

// ---- hook function kinds ----

typedef struct tRBS_HookArgs {
    void *Obj1; // the PDU, or NULL (where the hook sits)
    void *Obj2; // the signal, or NULL
    int nArgs;  // 0 .. 4
    int Args[4];
} tRBS_HookArgs;

// A function of the generic registry: (instance, frame or NULL for a PDU in a container, the
// slot's argument record). Send and receive hooks refuse a frame with a negative result; a
// CRC function returns 0 when the caller is to write the CRC signal after it.
typedef int (*tRBS_HookFn)(tRBS *rbs, tRBS_Frame *frame, tRBS_HookArgs *args);
// A function of the CAN registry: also the CAN interface entry's slot and channel.
typedef int (*tRBS_HookFnCAN)(tRBS *rbs, tRBS_Frame *frame, int ifNumber, int ifChannel,
                              tRBS_HookArgs *args);
// A map function (CRC or rolling counter): data, length, number of arguments, the map's
// arguments (CRC) or counter record (RollCnt); the CRC or the next counter value.
typedef int (*tRBS_MapFn)(const unsigned char *data, int length, int nArgs, int *args);

// Functions of the user hook library (names in RBS_Hooks.cpp).
typedef void (*tRBS_LibVoidFn)(void);
typedef void *(*tRBS_LibInitFn)(tRBS *rbs);
typedef void (*tRBS_LibRBSFn)(tRBS *rbs);
typedef void (*tRBS_LibCycleFn)(unsigned cycle);
typedef int (*tRBS_LibFrameFn)(tRBS_Frame *frame);
typedef void (*tRBS_LibFrameVoidFn)(tRBS_Frame *frame);
typedef int (*tRBS_LibFrameCANFn)(tRBS_Frame *frame, int ifNumber, int ifChannel);
typedef void (*tRBS_LibECUFn)(tRBS_ECU *ecu);
typedef void (*tRBS_LibPDUInitFn)(tRBS_PDU *pdu);
typedef void (*tRBS_LibPDUFn)(tRBS_Frame *frame, tRBS_PDU *pdu);
typedef void (*tRBS_LibSigInitFn)(tRBS_Sig *sig);
typedef void (*tRBS_LibSigFn)(tRBS_Frame *frame, tRBS_PDU *pdu, tRBS_Sig *sig);
typedef void (*tRBS_LibSecOCFn)(tSecOCPDU *pdu);
typedef int (*tRBS_LibSecOCIntFn)(tSecOCPDU *pdu);

// ---- records of one instance ----

// One line of a signal's coding text.
typedef struct tRBS_Coding {
    union {
        double Factor; // LINEAR, SCALE-LINEAR; TAB-NOINTP: the value
        char *Text;    // TEXTTABLE and FORMULA: the line's text (owned)
    } V0;
    double V1;               // offset
    double RawMin, RawMax;   // NaN: not given
    double PhysMin, PhysMax; // NaN: not given
    double Spare;
} tRBS_Coding;

typedef struct tRBS_Sig {
    char *Name;
    char *QName, *QNameRaw, *QNameState; // names of its declared quantities (owned), or NULL
    char *Unit;                          // "" when none
    unsigned char DictFlags;             // bit 0: declare it (cleared by "NoDict")
    int MuxRole;                         // tRBS_MuxRole
    struct tRBS_Sig *MuxSignal;          // multiplexed: its multiplexer, once quantities exist
    char *MuxName;                       // multiplexed: name of its multiplexer signal
    int MuxValue;                        // multiplexer value selecting it; -1 not multiplexed
    int Type;                            // tRBS_SigType
    int Encoding;                        // tRBS_EncType
    tRBS_Coding *Codings;
    int nCodings;
    int StartBit;  // in its frame or PDU
    int Length;    // [bits]
    int ByteOrder; // tRBS_ByteOrder
    int UpdateBit; // position of its update bit, -1 none
    tRBS_SigMap **Maps; // every map line naming it (not owned)
    int nMaps;
    tRBS_SigVal *Value; // its value record, once its quantity exists
    tRBS_HookFn HookFunc; // signal function (kind 6)
    tRBS_HookArgs HookArgs;
    tRBS_LibSigInitFn Init; // library hooks
    tRBS_LibSigFn Decode, Encode, PreMapping, PostMapping;
    int State;                // run time: current state code
    uint16_t ConstraintFlags; // bit 0: InvalidValue given
    void *Owner;              // its frame (frame mode) or PDU
    uint64_t RawValue;        // last raw value
    uint64_t InvalidValue;    // in its raw type
    uint64_t InitValue;       // in its raw type
} tRBS_Sig;

// A placement of a contained PDU in its container in the current cycle.
typedef struct tRBS_Placement {
    struct tRBS_PDU *PDU;
    int StartBit;
    int Value;
    int Reserved;
} tRBS_Placement;

typedef struct tRBS_Trigger {
    char *Name;     // the frame or PDU name of the line
    void **Objects; // frames or PDUs it is attached to, NULL-terminated (owned)
    char *Expr;     // condition text
    int Type;       // tRBS_TrigType
    tUDF *Compiled; // once the quantities are mapped
    char *QNameTrig, *QNameKick; // names of its quantities (owned), or NULL
    int nUsers;
    unsigned char Value, Prev; // run time: the condition now and in the cycle before
    unsigned char Pending;     // fired, not yet mapped
    // An instance in a job of its own: the condition evaluated by the main thread when it
    // continued the job (the expression reads the dictionary, which the job must not).
    unsigned char Fed, FedValue; // Fed: FedValue holds it
} tRBS_Trigger;

typedef struct tRBS_PDU {
    char *Name;
    int Kind;       // tRBS_PDUKind
    int Position;   // start bit in its frame or multiplexed PDU; header identifier if contained
    int E2E;        // key .E2E, -1 none
    tRBS_Sig **MuxSignals; // multiplexed: the selector signal (owned)
    int nMuxSignals;
    char *PartText;     // dynamic part: its text ("None")
    int SelectorValue;  // dynamic part: selector value selecting it, -1 none
    int ByteOrder;      // in its frame or multiplexed PDU
    int Length;         // [bytes]
    int BitLength;      // 8 * Length
    int UpdateBit;      // in the frame, -1 none
    unsigned char Cyclic;
    char *QNameState, *QNameCT; // names of its declared quantities (owned), or NULL
    int CycleTime;              // [us], -1 none
    int TxModeValues[3];        // second to fourth value of its .TxMode [us]
    double LastSendTime;        // run time
    double Time;                // container: first value of .Container; contained: its time
    int ContainedPos;           // contained: byte position in a container without headers
    int ContainerValues[4];     // container: .Container values 2 to 5; contained: b, a
    struct tRBS_PDU *Container; // contained: its container
    tRBS_Placement *Placements; // container: this cycle's placements
    int nPlacements, PlacementCap;
    void **Children; // plain, contained: tRBS_Sig (owned); container, multiplexed: tRBS_PDU
    int nChildren;
    struct tRBS_Frame **Frames; // frames carrying it
    int nFrames;
    struct tRBS_ECU *ECU;
    tRBS_Trigger *Trigger;
    tSecOCPDU *SecOCPDU;
    tRBS_HookFn HookFunc; // PDU function (kind 5) or CRC function (kind 3)
    tRBS_HookArgs HookArgs;
    unsigned char *Data; // Length bytes (owned)
    struct tRBS_PDU *Peer;
    unsigned char InitByte;
    tRBS_LibPDUFn CRC, PreDecode, PostDecode, PreEncode, PostEncode, PreMapping, PostMapping;
    int State;          // run time: state code
    int DataRdy;        // run time: 0, 1 mapped, 2 encoded
    int PosInCont;      // run time: start bit in its container, -1 not placed
    int UsedLength;     // container, run time: bytes filled
    unsigned char SendFlag; // container, run time: the filling is to be sent
    unsigned char Armed;    // container, run time: the countdown runs
    double Countdown;       // container, run time: time left of the filling [s]
} tRBS_PDU;

typedef struct tRBS_Frame {
    int Kind; // 1: CAN and CAN FD
    char *Name;
    int Length; // payload [bytes]
    char *QNameRoute;
    unsigned char Cyclic;
    unsigned char DataReady;
    char *Receivers; // text of .Receiver
    char *ECUName;   // sender named by the frame line ("" none)
    void **Items;    // frame mode: tRBS_Sig (owned); PDU mode: tRBS_PDU (the ECU's)
    void **GwItems;  // gateway copies of Items, or NULL
    int nItems;
    char *QNameCT, *QNameCO; // its cycle-time and cycle-offset quantity names (owned)
    int CycleTime;    // current [ms], -1 not sent cyclically
    int CycleTimeCfg; // of the transmission mode [ms], -1 none
    int Period2, Period3; // [ms]
    int CycleOffset;      // as given [us], -1 none
    tRBS_Trigger *Trigger;
    tRBS_HookFn HookFunc; // frame function (kind 4) or CRC function (kind 3)
    tRBS_HookArgs HookArgs;
    uint32_t Id;
    unsigned char IdFlags; // RBS_IDE, RBS_EDL, RBS_BRS
    int IfIndex;
    int RecvIf[4], SendIf[4]; // gateway mode: interface entries, -1 none
    unsigned char Data[64];
    int RxLength;
    tRBS_HookFnCAN CANHookFunc; // FrameFunc (received) or CRCFunc (sent) of the CAN registry
    tRBS_HookArgs CANHookArgs;
    tRBS_LibFrameCANFn CAN_Tx, CAN_Rx;
    struct tRBS_ECU *ECU; // the sending ECU
    tRBS_LibFrameFn Tx, Rx;
    tRBS_LibFrameVoidFn CRC, PreDecode, PostDecode, PreEncode, PostEncode, PreMapping,
        PostMapping;
    unsigned char ItemsArePDUs; // Items hold PDUs (PDU mode), not signals
    unsigned char RxThisCycle;  // run time: received in this cycle
    double LastSendTime;        // run time [s]
    int SendOffset, SendOffsetCfg; // run time, CAN: current and configured send offset [ms]
    int EthSendOffset, EthSendOffsetCfg;
    int RxNeed;                   // received: the bytes its PDUs or signals reach (at start)
    unsigned nBadLength;          // run time: received frames too short for what it carries
    unsigned char BadLengthWarned; // run time: the first of them was warned about
    unsigned char FDWarned;        // a CAN FD frame on a classic interface was warned about
} tRBS_Frame;

typedef struct tRBS_ECU {
    char *Name; // "" when the frame names none
    int IsTx;   // 1: first named by a sent frame
    tRBS_PDU **PDUs;
    tRBS_PDU **GwPDUs; // gateway copy of each PDU at the same index, or NULL
    int nPDUs;
    int State;     // 1 at creation; with ECU deactivation 1 does not send
    int LastState; // run time
    char *QNameState;
    tRBS_Frame **TxFrames; // its sent frames (not owned)
    int nTxFrames;
    void *EthParam;
} tRBS_ECU;

// One map line. The parameter area depends on Kind.
typedef struct tRBS_SigMap {
    char *SigName;
    tRBS_Sig **Signals; // every signal the line matched, NULL-terminated (owned array)
    int Kind;           // tRBS_MapKind
    char *QuantName;    // NULL when none
    // run time
    tDDictEntry *Entry; // the bound quantity
    int QuantType;      // its type code
    void *QuantVar;     // its variable, refreshed from the entry when used
    int Counter;        // counters: current value
    uint64_t LastCycle; // counters: cycle of the last step
    int Stepped;        // counters: LastCycle is valid
    tRBS_Sig *LenSig;   // E2E CRC: its length signal
    tRBS_Sig *IdSig;    // E2E CRC: its Data ID signal
    void *JobVar;       // the instance's job: its copy of the bound quantity, else NULL
    union {
        struct {
            int CondMask; // bit 0 factor, 1 offset, 2 minimum, 3 maximum given
            double Factor, Offset, Min, Max;
        } Quant;
        struct {
            double Value;
        } Const;
        struct {
            tRBS_MapFn Func;
            int nArgs;
            int Args[6];
        } CRC;
        struct {
            tRBS_MapFn Func;
            int nArgs;
            int Cnt[6]; // counter record: current, minimum, maximum, step, two more
        } RollCnt;
        struct {
            int32_t Role; // role of the signal (profile 1: also the Data ID mode)
            int32_t Aux;  // the line's further value
            int32_t Param; // first parameter (profile 4 family: Id or Length value)
        } E2E;
        tE2EProfile1Cfg P1;
        tE2EProfile2Cfg P2;
        tE2EProfile4Cfg P4;
        tE2EProfile5Cfg P5;
    } u;
} tRBS_SigMap;

// E2E roles of map lines.
enum {
    RBS_P1Counter = 0, // profiles 1, 11: 1, 2, 3 CRC with Data ID mode
    RBS_P2Counter = 0,
    RBS_P2CRC = 1,
    RBS_P4Length = 0, // profiles 4, 7, 8, 44
    RBS_P4Counter = 1,
    RBS_P4Id = 2,
    RBS_P4CRC = 3,
    RBS_P5Counter = 0,
    RBS_P5CRC = 1,
    RBS_P6Length = 0,
    RBS_P6Counter = 1,
    RBS_P6CRC = 2
};

// CAN interface entry of an instance (CAN_If.<i> of the RBS parameter file).
typedef struct tRBS_CANIf {
    char Name[128]; // interface alias, or the explicit form's first word
    int Kind;       // 0 CAN, 1 CAN FD, else no bus
    int Slot;       // interface number of the CAN interface layer
    int Channel;
    int Third;      // third number of the explicit form, -1 none
    int CfgIndex;   // n of the bus description's CAN_If.<n> block
    char *CfgPrefix; // its CAN_If.<n>.Config.Prefix (owned), or NULL
    struct tRBS *RBS;
    int ByAlias;     // the one-word form: resolved by its alias once the interfaces are read
    int IfFD;        // its interface carries CAN FD (taken at the start; else classic frames)
    char Where[320]; // "key '<key>', file '<file>'" that gave it, for messages
} tRBS_CANIf;

typedef struct tRBS_GwRouteCAN {
    tRBS_CANIf *Src;
    int Id;
    unsigned char IdFlags;
    tRBS_CANIf **Dst; // (owned array)
    int nDst;
} tRBS_GwRouteCAN;

typedef struct tRBS_Lib {
    char *Path;
    int64_t ModTime; // of the file when loaded
    void *Handle;
    int Attached;    // RBS_Attach accepted it: only then are its functions looked up
} tRBS_Lib;

typedef struct tRBS {
    int BusType; // tRBS_BusType; others as FlexRay
    int Index;
    int ReqState; // requested run state
    int RunState; // applied run state
    char *ConfigFile; // path of the bus description as found
    tInfo *ConfigInf; // the bus description, kept open
    char *VarInfoFile;
    char *Prefix;
    char *GwPrefix;
    uint32_t Flags;
    int InitTxDataValue;
    int SigState[RBS_nSigStates];
    int Reserved;
    tRBS_ECU **ECUs;
    int nECUs;
    tRBS_Frame **TxFrames;
    int nTxFrames;
    tRBS_HookFn TxHook;
    tRBS_HookArgs TxHookArgs;
    tRBS_Frame **RxFrames;
    int nRxFrames;
    tRBS_HookFn RxHook;
    tRBS_HookArgs RxHookArgs;
    tRBS_SigVal *SigVals; // head of the signal value list
    int nSigVals;         // stays 0 (the list's index counts)
    tRBS_SigMap **TxMaps;
    int nTxMaps;
    tRBS_SigMap **RxMaps;
    int nRxMaps;
    tRBS_SigMap **GwMaps;
    int nGwMaps;
    tSecOC *SecOC;
    struct {
        tRBS_CANIf If[RBS_nCANIfMax];
        int nIf;
        tRBS_HookFnCAN RxHook, TxHook; // Config.RxHook, Config.TxHook
        tRBS_HookArgs RxHookArgs, TxHookArgs;
        tRBS_GwRouteCAN *GwRoutesCAN;
        int nGwRoutesCAN;
        tRBS_LibFrameCANFn CAN_Tx, CAN_Rx;
    } CAN;
    int ContainerByteOrder;
    tRBS_LibVoidFn Init_First;
    tRBS_LibInitFn Init;
    tRBS_LibRBSFn Delete;
    tRBS_LibCycleFn In_Start, In_End, OutMap, Out_Start, Out_End;
    tRBS_LibFrameFn Frame_Tx, Frame_Rx;
    void *CCode; // what the library's Init returned
    tRBS_Lib *Lib;
    void *Job;          // its parallel job (RBS_Job.cpp), or NULL
    int PlaceFullWarned; // a full placement table was warned about
    // What the bus's senders sent wrong (frames too short for their description, secured PDUs
    // whose MAC fails): warned once per frame or PDU, then counted, never against the log's
    // warning limit; reported at a run's end.
    tLogPeerFaults PeerFaults;
    int nShortFrames; // received frames too short for their description since the start
                      // (quantity <instance>.ShortFrames)
    int nSecOCFailures; // received secured PDUs whose MAC failed verification since the start
                        // (quantity <instance>.SecOCFailures, with SecOC)
} tRBS;

// The public view of an instance: the record and the addresses of its fields.
typedef struct tRBS_Data {
    tRBS *RBS;
    int *BusType, *Index, *ReqState, *RunState;
    uint32_t *Flags;
    int *InitTxDataValue, *Reserved;
    tRBS_ECU ***ECUs;
    int *nECUs;
    tRBS_Frame ***TxFrames;
    int *nTxFrames;
    tRBS_Frame ***RxFrames;
    int *nRxFrames;
    tRBS_SigVal **SigVals;
    int *nSigVals;
    tRBS_SigMap ***TxMaps;
    int *nTxMaps;
    tRBS_SigMap ***RxMaps;
    int *nRxMaps;
    tRBS_SigMap ***GwMaps;
    int *nGwMaps;
    void *BusArea;
    int *ContainerByteOrder;
} tRBS_Data;

// ---- signal value records ----

// The typed value of one signal quantity; the records of an instance form a list in creation
// order with a name-sorted index held by the first record (the head).
typedef struct tRBS_SigVal {
    void *Owner;               // head: its index; every other record: the head
    struct tRBS_SigVal *Prev;  // older
    struct tRBS_SigVal *Next;  // newer
    int Type;                  // quantity type code
    char *Name;
    char *Unit;
    union {
        double d;
        float f;
        int64_t ll;
        uint64_t ull;
        int32_t i;
        uint32_t u;
        int16_t s;
        uint16_t us;
        int8_t c;
        uint8_t uc;
        unsigned char bytes[8];
    } Value; // the quantity's variable, in the width of Type
} tRBS_SigVal;

tRBS_SigVal *RBS_SigNew(tRBS_SigVal *head, const char *name, const char *unit, int type);
tRBS_SigVal *RBS_SigGet(tRBS_SigVal *head, const char *name);
int RBS_SigDelTail(tRBS_SigVal *head); // the records left; -1 for no head
void RBS_SigFree(tRBS_SigVal *head);
int RBS_SigCmp(const void *a, const void *b); // two record pointers, by name

// ---- module life cycle (main loop) ----

int RBS_Init_First(void);
int RBS_Param_Get(tInfo *ecuParam, const char *prefix); // 0; -1, -2, -3; -4 an instance failed
int RBS_Init(void);
int RBS_DeclQuants(void);
int RBS_MapQuants(void);
int RBS_Start(void); // 0, -1
int RBS_Stop(void);  // 0, -1
int RBS_In(unsigned cycle);
int RBS_OutMap(unsigned cycle);
int RBS_Out(unsigned cycle);
int RBS_Cleanup(void);
// The end of a test run: logs what each instance's senders sent wrong in it (the frames too
// short for their description, counted by frame; the secured PDUs whose MAC failed, by PDU) and
// counts anew. Any thread.
void RBS_TestRun_End(void);
// Around a parameter update; non-zero makes the update fail.
int RBS_Restart_CleanUp(tInfo *ecuParam, const char *prefix);
int RBS_Restart(void);
void RBS_Delete(tRBS *rbs);

// ---- instances and their objects, for user code ----

extern int nRBS;
tRBS *RBS_GetHandle(int n); // NULL outside 0 .. nRBS-1
int RBS_GetRBSData(tRBS *rbs, tRBS_Data *out);
tRBS_ECU *RBS_FindECUByName(tRBS_ECU **ecus, int n, const char *name);
// The find functions return a NULL-terminated array the caller frees (free); NULL for a NULL
// list.
tRBS_Frame **RBS_FindFrameByName(tRBS_Frame **frames, int n, const char *sender, int channels,
                                 const char *name);
tRBS_Frame **RBS_GetFramesByName(tRBS *rbs, const char *sender, int channels, const char *name,
                                 char tx);
void **RBS_FindFrameSignalByName(tRBS_Frame **frames, int n, const char *sender, int channels,
                                 const char *frameName, const char *name, int gw);
tRBS_PDU **RBS_FindPDUByName(tRBS_ECU **ecus, int n, const char *ecuName, const char *name,
                             int gw);
tRBS_Sig **RBS_FindPDUSignalByName(tRBS_PDU **pdus, int n, const char *pduName,
                                   const char *name);
int RBS_SetCycleTime(tRBS *rbs, tRBS_Frame *frame, int cycleTime); // [us]
int RBS_SetCycleOffset(tRBS *rbs, tRBS_Frame *frame, int offset);  // [us]
int RBS_SetECUState(int n, const char *ecu, int state);
int RBS_GetECUState(int n, const char *ecu, int *state);
int RBS_SetRBSState(int n, int state); // applied at the next input step
int RBS_GetRBSState(int n, int *state);
int RBS_GetSecOCDataId(tRBS_PDU *pdu); // -1: no secured-PDU record

// ---- registries and the user hook library ----

enum { RBS_nHookFuncs = 100 };
// Generic registry kinds: 1 RxHook, 2 TxHook, 3 CRCFunc, 4 FrameFunc, 5 PDUFunc, 6 HookFunc.
// CAN registry: 1 Config.RxHook, 2 Config.TxHook, 3 CRCFunc, 4 FrameFunc. Map functions:
// 1 CRC, 2 rolling counter.
enum {
    RBS_HookRx = 1,
    RBS_HookTx = 2,
    RBS_HookCRC = 3,
    RBS_HookFrame = 4,
    RBS_HookPDU = 5,
    RBS_HookSignal = 6,
    RBS_MapFuncCRC = 1,
    RBS_MapFuncRollCnt = 2
};
int RBS_Register_HookFunc(const char *name, int kind, tRBS_HookFn fn);         // 0, -1 full
tRBS_HookFn RBS_Get_HookFunc(const char *name, int kind);                     // NULL
int RBS_Register_HookFuncCAN(const char *name, int kind, tRBS_HookFnCAN fn); // 0, -1 full
tRBS_HookFnCAN RBS_Get_HookFuncCAN(const char *name, int kind);
int RBS_Register_MapFunc(const char *name, int kind, tRBS_MapFn fn); // 0, -1 full
tRBS_MapFn RBS_Get_MapFunc(const char *name, int kind);
// A hook text "<name> [up to four integers]": the function, with args filled; NULL leaves
// args untouched.
tRBS_HookFn RBS_Parse_HookFunc(const char *text, int kind, tRBS_HookArgs *args, void *obj1,
                               void *obj2);
tRBS_HookFnCAN RBS_Parse_HookFuncCAN(const char *text, int kind, tRBS_HookArgs *args,
                                     void *obj1, void *obj2);
void *RBS_GetCCode(int n);
void *RBS_GetSymbol(int n, const char *name);
extern const char *const RBS_VKLib; // "2.0.0", handed to RBS_Attach

// Built-in map functions.
int RBS_GetCRC_J1850(const unsigned char *data, int length, int nArgs, int *args);
int RBS_GetCRC_E2E_P1A(const unsigned char *data, int length, int nArgs, int *args);
int RBS_GetCRC_E2E_P1C(const unsigned char *data, int length, int nArgs, int *args);
int RBS_CalcRollCnt_Std(const unsigned char *data, int length, int nArgs, int *cnt);
double RBS_GetTS_Start(void); // start of the current cycle [s]
double RBS_GetTime(void);     // now [s]

// ---- signal coding ----

void *RBS_BitsGet(void *dst, const void *data, int start, int len, int order);
void *RBS_BitsPut(void *data, const void *src, int start, int len, int order);
// Decodes one signal from data at start: raw value and its conversion unless the signal's or
// the PDU's state is NoUpdate (reserved is not read).
void RBS_DecodeSignal(tRBS *rbs, tRBS_Sig *sig, const unsigned char *data, int start,
                      int reserved, int pduState);
// Raw value of the signal => physical value in its record; the state Valid or Invalid.
double RawToSigVar(int validCode, int invalidCode, tRBS_Sig *sig, tRBS_SigVal *val);
// The quantity type code that holds the signal's value.
int RBS_SigQuantType(const tRBS_Sig *sig);

// ---- value conversions ----
// RBS_SigGet_<T>(out, in, inType): reads a variable of a quantity type as T. 0.
int RBS_SigGet_Char(signed char *out, const void *in, int inType);
int RBS_SigGet_UChar(unsigned char *out, const void *in, int inType);
int RBS_SigGet_Short(short *out, const void *in, int inType);
int RBS_SigGet_UShort(unsigned short *out, const void *in, int inType);
int RBS_SigGet_Int(int *out, const void *in, int inType);
int RBS_SigGet_UInt(unsigned *out, const void *in, int inType);
int RBS_SigGet_LLong(int64_t *out, const void *in, int inType);
int RBS_SigGet_ULLong(uint64_t *out, const void *in, int inType);
int RBS_SigGet_Float(float *out, const void *in, int inType);
int RBS_SigGet_Double(double *out, const void *in, int inType);
// RBS_SigCond_<T>: the input through factor, offset and limits as condMask says, into T. 0.
int RBS_SigCond_Char(signed char *out, const void *in, int inType, int condMask, double factor,
                     double offset, double min, double max);
int RBS_SigCond_UChar(unsigned char *out, const void *in, int inType, int condMask,
                      double factor, double offset, double min, double max);
int RBS_SigCond_Short(short *out, const void *in, int inType, int condMask, double factor,
                      double offset, double min, double max);
int RBS_SigCond_UShort(unsigned short *out, const void *in, int inType, int condMask,
                       double factor, double offset, double min, double max);
int RBS_SigCond_Int(int *out, const void *in, int inType, int condMask, double factor,
                    double offset, double min, double max);
int RBS_SigCond_UInt(unsigned *out, const void *in, int inType, int condMask, double factor,
                     double offset, double min, double max);
int RBS_SigCond_LLong(int64_t *out, const void *in, int inType, int condMask, double factor,
                      double offset, double min, double max);
int RBS_SigCond_ULLong(uint64_t *out, const void *in, int inType, int condMask, double factor,
                       double offset, double min, double max);
int RBS_SigCond_Float(float *out, const void *in, int inType, int condMask, double factor,
                      double offset, double min, double max);
int RBS_SigCond_Double(double *out, const void *in, int inType, int condMask, double factor,
                       double offset, double min, double max);
int RBS_GetSigVal(tRBS_Sig *sig, void *out);      // 0; -1 no record or no such type
int RBS_SetSigVal(tRBS_Sig *sig, const void *in); // 0; -1
// Debug prints to the log.
int RBS_LogPayload(const unsigned char *data, int length);
int RBS_LogFrame(tRBS_Frame *frame);
int RBS_LogPDU(tRBS_PDU *pdu);
int RBS_LogSignal(tRBS_Sig *sig);

// ---- mapping ----

// Receive phases of RBS_MapQuantIn: 6 CRC checks, 5 counter checks, 4 mapping.
enum { RBS_PhaseMap = 4, RBS_PhaseCounter = 5, RBS_PhaseCRC = 6 };
// Runs one map line in one receive phase on the signals of pdu (PDU mode) or frame; startBit
// is the PDU's position in data. 0.
int RBS_MapQuantIn(tRBS *rbs, tRBS_SigMap *line, tRBS_Frame *frame, tRBS_PDU *pdu, int startBit,
                   int phase, const unsigned char *data, int length);
int RBS_FrameDataLenUpdate(tRBS_Frame *frame, int *length);

// ---- the cycle: receiving, deciding, mapping, encoding, sending ----

int RBS_In_rbs(tRBS *rbs, unsigned cycle);     // 1 not running; 0
int RBS_OutMap_rbs(tRBS *rbs, unsigned cycle); // 1 not running; 0
int RBS_Out_rbs(tRBS *rbs, unsigned cycle);    // 1 not running; 0
// One received frame of length bytes from data, through interface slot / channel. -1 when a
// frame hook refused it, else 0. Bytes beyond length are never read.
int RBS_InProcessFrame(tRBS *rbs, int slot, int channel, tRBS_Frame *frame,
                       const unsigned char *data, int length);
int RBS_InProcessContainer(tRBS *rbs, tRBS_Frame *frame, tRBS_PDU *container,
                           const unsigned char *buf, int length);
int RBS_InProcessMPlexPDU(tRBS *rbs, tRBS_Frame *frame, tRBS_PDU *pdu, const unsigned char *buf,
                          int length);
int RBS_InProcessSecOCPDU(tRBS *rbs, tRBS_Frame *frame, tRBS_PDU *pdu,
                          const unsigned char *frameData, int length);
int RBS_InMapSignals(tRBS *rbs, tRBS_Frame *frame, tRBS_PDU *pdu, int bitOffset,
                     const unsigned char *data, int length);
int RBS_InMapMultiplexed(tRBS *rbs, tRBS_Frame *frame, tRBS_PDU *pdu, const unsigned char *data,
                         int length); // 0; -1 without selector or mappings
// 1 when at least the PDU's cycle time has passed since its last mapping (whole cycles).
int RBS_CycleTimeCheck(tRBS_PDU *pdu);
// The PDU's start bit in the container's filling, -1 when not placed.
int RBS_GetPosInCont(tRBS_PDU *pdu, tRBS_PDU *container);
// Places the PDU (replace: its earlier place taken again). 0; -1 for a NULL argument; -2 when
// the container's placement table is full (nothing placed: the caller warns).
int RBS_SetPosInCont(tRBS_PDU *pdu, tRBS_PDU *container, int startBit, int value, int replace);
int RBS_RemPosInCont(tRBS_PDU *container);
int RBS_PDUSetDataRdy(void *, void *, tRBS_PDU *pdu, int value);
int RBS_PDUDataReady(void *, void *, tRBS_PDU *pdu);
int RBS_FrameSetDataRdy(void *, tRBS *rbs, tRBS_Frame *frame, int value);
int RBS_FrameDataReady(void *, tRBS *rbs, tRBS_Frame *frame);

int RBS_TriggerCheck(tRBS_Trigger *trig);
int RBS_FrameTriggerEval(unsigned cycle, tRBS *rbs, tRBS_Frame *frame);
int RBS_PDUTriggerEval(unsigned cycle, tRBS *rbs, tRBS_PDU *pdu);
int RBS_FrameReadyToSendCycle(unsigned cycle, tRBS *rbs, tRBS_Frame *frame);
int RBS_FrameDistribute(tRBS *rbs);
int RBS_OutMapPDUCAN(unsigned cycle, tRBS *rbs, tRBS_PDU *pdu, int force); // 0 mapped, -1
int RBS_OutMapPDU(unsigned cycle, tRBS *rbs, tRBS_PDU *pdu);
int RBS_OutMapFrame(unsigned cycle, tRBS *rbs, tRBS_Frame *frame, unsigned char *payload);
int RBS_OutMapMultiplexed(unsigned cycle, tRBS *rbs, tRBS_PDU *pdu);
int RBS_OutBuildContainer(unsigned cycle, tRBS *rbs, tRBS_PDU *container);
int RBS_OutMapContainer(unsigned cycle, tRBS *rbs, tRBS_PDU *container);
int RBS_OutMapContainers(unsigned cycle, tRBS *rbs, tRBS_Frame *frame);

// Mapping phases of RBS_MapQuantOut.
enum { RBS_PhaseValue = 0, RBS_PhaseCount = 1, RBS_PhaseCRCOut = 2, RBS_PhaseLength = 3 };
void RBS_EncodeSignal(tRBS *rbs, tRBS_Sig *sig, unsigned char *buf, int startBit, int length);
int RBS_OutEncodeSigs(unsigned cycle, tRBS *rbs, tRBS_PDU *pdu, tRBS_Frame *frame,
                      unsigned char *buf, int bitOffset, int length, int pduState);
void RBS_OutEncodePDU(unsigned cycle, tRBS *rbs, tRBS_Frame *frame, tRBS_PDU *pdu);
int RBS_OutEncodeMPlexPDU(unsigned cycle, tRBS *rbs, tRBS_Frame *frame, tRBS_PDU *pdu,
                          unsigned char *buf, int bitOffset, int length);
int RBS_OutEncodeSecOC(unsigned cycle, tRBS *rbs, tRBS_Frame *frame, tRBS_PDU *pdu,
                       unsigned char *buf, int bitOffset, int length);
int RBS_OutEncodeContainer(unsigned cycle, tRBS *rbs, tRBS_PDU *container);
int RBS_OutEncodeContainers(unsigned cycle, tRBS *rbs, tRBS_Frame *frame);
void RBS_OutEncodePDUtoPayload(tRBS *rbs, tRBS_Frame *frame, tRBS_PDU *container,
                               unsigned char *buf, int startBit);
// 0; -1 when a secured PDU of the frame could not be secured (the frame is then not sent).
int RBS_OutEncodeFrame(unsigned cycle, tRBS *rbs, tRBS_Frame *frame, unsigned char *buf,
                       int *length);
int RBS_MapQuantOut(unsigned cycle, tRBS *rbs, tRBS_SigMap *entry, tRBS_Frame *frame,
                    tRBS_PDU *pdu, int phase, const unsigned char *buf, int length);

// ---- text tables ----

int Str2SigType(const char *text);
int Str2SigEncType(const char *text);
int Str2ByteOrder(const char *text);
int Str2TxMode(const char *text); // 1 cyclic
const char *RBS_ByteOrder2Str(int order);

// ---- CAN part ----

int RBS_Init_FirstCAN(void);
int RBS_InitCAN(tRBS *rbs);
int RBS_StartCAN(tRBS *rbs); // 0; -1 when an interface did not start
int RBS_StopCAN(tRBS *rbs);
void RBS_DeleteCAN(tRBS *rbs);
void RBS_CleanupCAN(tRBS *rbs);
struct tCAN_Msg;
struct tCANFD_Msg;
// The receive callbacks given to the CAN interface layer (data: the interface entry): 0 taken
// by a receive frame, 1 not, -1 not meant for that entry. Received frames are queued and
// decoded in the instance's next receive step.
int RBS_RecvCAN(int ifNum, unsigned cycle, tCAN_Msg *msg, void *data);
int RBS_RecvCANFD(int ifNum, unsigned cycle, tCANFD_Msg *msg, void *data);
int CAN_Send_Dummy(int slot, int channel, tCAN_Msg *msg); // prints the frame; -1
int CAN_Recv_Dummy(void);                                 // -1
int isRxFrameCAN(const tRBS_Frame *frame);
int isTxFrameCAN(const tRBS_Frame *frame);
int isGwFrameCAN(const tRBS_Frame *frame);

// ---- FlexRay part: nothing ----
void RBS_Init_FirstFR(...);
void RBS_InFR(...);
void RBS_MapFrameBuffersFR(...);
void RBS_CleanupFR(...);
void RBS_DeleteFR(...);
// ---- FlexRay part: 0 ----
int RBS_Param_GetFR(...);
int RBS_InitFR(...);
int RBS_StartFR(...);
int RBS_StopFR(...);
int RBS_OutMapFR(...);
int RBS_OutFrameFR(...);
int RBS_Register_HookFuncFR(...);
int RBS_GwRouteUnknownFrameFR(...);
int isRxFrameFR(...);
int isTxFrameFR(...);
int isGwFrameFR(...);
void *RBS_Get_HookFuncFR(...); // NULL

// ---- Ethernet part: nothing ----
void RBS_Init_FirstEth(...);
void RBS_InEth(...);
void RBS_CleanupEth(...);
void RBS_DeleteEth(...);
void FreeRBS_EthParam(...);
// ---- Ethernet part: 0 ----
int RBS_Param_GetEth(...);
int RBS_InitEth(...);
int RBS_StartEth(...);
int RBS_StopEth(...);
int RBS_OutMapEth(...);
int RBS_OutFrameEth(...);
int RBS_SendEthOut(...);
int isRxFrameEth(...);
int isTxFrameEth(...);
int isGwFrameEth(...);

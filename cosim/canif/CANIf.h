// CAN interface layer: numbered CAN and CAN FD interfaces, read from the CANIfParameters file,
// each one channel of a module kind (the virtual CAN module, a user CAN driver library, a
// hardware adapter) reached through its table of module functions; their receive callbacks,
// the per-cycle receive and send with the bus load, and the optional parallel job "CANIf".
// Set up and cleaned up by the main thread; the per-cycle functions run in the cycle (or in
// the job's thread) and allocate nothing.
#pragma once

#include "cosim/canif/CANFrame.h"

#include <atomic>
#include <cstdint>

struct tInfo;
struct tVKJob;
struct tVKJobCallback;

// ---- module kinds ----

enum tCANIfModule {
    CANIfMod_Unknown = -1,
    CANIfMod_vCAN = 0,   // virtual CAN over the virtual bus (cosim/vbus)
    CANIfMod_User = 1,   // a user CAN driver library
    CANIfMod_PCAN = 2,   // PCAN-Basic adapter
    CANIfMod_SVB = 3,    // SVB adapter
    CANIfMod_CQ7 = 51,   // served by a user CAN driver library only
    CANIfMod_CQ9 = 410,  // served by a user CAN driver library only
    CANIfMod_PXI8510 = 8510,
    CANIfMod_PXI8513 = 8513,
    CANIfMod_PXIe = 20041,
    CANIfMod_Vector = 20000,   // Vector XL, device by index
    CANIfMod_VectorID = 20001, // device by hardware type
    CANIfMod_VectorSN = 20002, // device by serial number
    CANIfMod_VectorDev = 20003, // + the Vector hardware type of a named device
    CANIfMod_VectorLast = 20123
};

// Display name of a kind ("vCAN", "NI_PXIe", "VX1121", ...); "CANIF_Unknown" for a number
// without entry.
const char *canif_module2Str(int kind);
// Kind of a parameter name (compared without regard to case); CANIfMod_Unknown when unknown.
int canif_str2Module(const char *name);
int canif_isVector(int kind); // 20000 .. 20123 but NI PXIe

// ---- interface record ----

// The 14 module functions of an interface; an empty slot is skipped where it would be called.
typedef struct tCANIf_Funcs {
    tCANIf_NewFunc New;                // CANIf_Param_Get, after the interface was added
    tCANIf_IfFunc Init;                // CANIf_Init
    tCANIf_IfFunc Init_Finalize;       // CANIf_Init_Finalize
    tCANIf_IfFunc Open;                // CANIf_Open
    tCANIf_IfFunc In;                  // per-cycle receive, before the interface is read
    tCANIf_IfFunc Start;               // CANIf_Start
    tCANIf_IfFunc Stop;                // CANIf_Stop
    tCANIf_IfFunc Out;                 // per-cycle output, while started
    tCANIf_IfFunc Delete;              // deletion of the interface
    tCANIf_EnableIdsFunc EnableIds;    // CANIf_Init, once per filter
    tCANIf_SendFunc Send;              // CANIf_Send
    tCANIf_RecvFunc Recv;              // per-cycle receive of a classic interface
    tCANIf_SendFDFunc SendFD;          // CANIf_SendFD
    tCANIf_RecvFDFunc RecvFD;          // per-cycle receive of a CAN FD interface
} tCANIf_Funcs;

// Hooks of a module kind that concern no single interface, called once per pass over the
// interfaces (cycle number as argument where there is one).
typedef struct tCANIf_KindHooks {
    const char *Name;             // "vBUS", "PCAN", "SVB", "Vector"
    int (*In)(unsigned cycle);        // before any interface is read
    int (*InAfter)(unsigned cycle);   // after all interfaces were read
    int (*OutBefore)(unsigned cycle); // before any interface's output
    int (*Out)(unsigned cycle);       // after all interfaces' output
    int (*Init)(void);                // end of CANIf_Init
    int (*Init_Finalize)(void);       // end of CANIf_Init_Finalize
    int (*Cleanup)(void);             // CANIf_Cleanup
} tCANIf_KindHooks;

// Identifier filter: NumIds identifiers from ID (the module function forms its own range from
// the pair); ID and NumIds both -1: all identifiers.
typedef struct tCANIf_Filter {
    int ID;
    int NumIds;
    unsigned Matchcode; // CANIf_Match_* bits
} tCANIf_Filter;

// Receive callbacks: (interface number, cycle number, frame, user data). The frame belongs to
// the layer and is valid during the call; the result is not used.
typedef int (*tCANIf_RxCallback)(int ifNum, unsigned cycleNo, tCAN_Msg *msg, void *data);
typedef int (*tCANIf_RxCallbackFD)(int ifNum, unsigned cycleNo, tCANFD_Msg *msg, void *data);

typedef struct tCANIf_CbNode {
    void *Func; // tCANIf_RxCallback or tCANIf_RxCallbackFD, as the list is
    void *Data;
    struct tCANIf_CbNode *Next;
} tCANIf_CbNode;

typedef struct tCANIf_CbList {
    tCANIf_CbNode *First; // in registration order
    tCANIf_CbNode *Last;
    int Count;
} tCANIf_CbList;

enum { CANIf_nHistory = 1000 }; // cycles of the bus-load history

typedef struct tCANIf {
    char *Alias;   // unique name of the look-ups (owned)
    char *DevName; // device or network name of an SVB or PXI/PXIe entry (owned), else NULL
    int IfNum;     // position in the table
    int Module;    // kind (tCANIfModule)
    int Slot;      // by kind: the bus, device or controller; negative: module not present
    int Channel;   // channel number of the parameter file
    int CANFD_Flag; // 1: carries CAN FD frames, read with RecvFD
    unsigned State; // bit 0: started
    double BitsNom;  // bits of the current cycle at the nominal bit rate
    double BitsData; // bits of the current cycle at the data bit rate
    double Busload;  // load of the last 1000 cycles [%] (quantity "Busload")
    unsigned HwIndex, HwType, HwSN; // Vector device index, hardware type, serial number
    char *SVBConfig; // third word of an SVB entry (owned)
    unsigned Rx;     // frames received in the current cycle (quantity "Rx")
    unsigned Tx;     // frames sent in the current cycle (quantity "Tx")
    tCANIf_Funcs Funcs;
    void *Data; // what New returned, handed back to the module functions
    // classic bit timing
    int Baudrate; // [bit/s]
    int TSeg1, TSeg2, Tq, SamplePoint, Termination, SJW, Sample3, nom_brp, f_clock, f_clock_mhz;
    tCANIf_CbList Callbacks;
    // CAN FD timing
    int FD_Baudrate; // data bit rate [bit/s]; -1 none
    int FD_TSeg1, FD_TSeg2, FD_Tq, TDC, TDCO, TDCF, FD_SamplePoint, FD_SJW, ISO, data_brp;
    tCANIf_CbList CallbacksFD;
    // expert settings (CQ7, CQ9)
    int IsQuiet, nTxRepeat, BufsizeTx, BufsizeRx;
    tCANIf_Filter *IdFilters; // in file order
    int nIdFilters;
    struct {
        char *Path;      // found path (owned)
        int64_t ModTime; // of the file when loaded
        void *Handle;    // loaded by this interface (unloaded with it), or NULL
    } UserLib;
    // Frames and bits sent through CANIf_Send and CANIf_SendFD since the last output step:
    // senders may run in another thread than the cycle's step (the parallel job), so they
    // count here and the output step takes the counts into Tx and the bit counters.
    std::atomic<unsigned> TxPend;
    std::atomic<uint64_t> TxPendBitsNom, TxPendBitsData;
    int QuantsDeclared; // its quantities are in the dictionary (parked at deletion)
    int RecvCapWarned;  // the receive loop met its limit once
    char *Key;          // "CAN.<k>.Channel.<n>", its key in the parameter file (owned)
    // The bits of each cycle of the history and their sums, whole numbers: Busload is formed
    // from the sums, so that it is the load of the frames of the last 1000 cycles alone (a
    // running sum of the cycles' percentages kept the rounding of every cycle that ever passed,
    // so that the same frames gave another load after other traffic, and a silent bus not 0).
    uint64_t HistoryBitsNom[CANIf_nHistory], HistoryBitsData[CANIf_nHistory];
    uint64_t SumBitsNom, SumBitsData;
} tCANIf;

typedef struct tCANIf_Mgr {
    int nIfs;
    tCANIf **Ifs; // nIfs records and a NULL behind them
    void *GlobalLib; // the global user CAN driver library, or NULL
    tCANIf_KindHooks *Hooks; // one entry per kind in use, ended by one without name
    int nHooks;
} tCANIf_Mgr;
extern tCANIf_Mgr CANIf_Mgr;

// Settings of the layer: from the environment variable CANIF at CANIf_Init_First, overridden
// by the parameter file.
typedef struct tCANIf_Settings {
    int DeclQuants;   // declare CANIf.<alias>.Rx, .Tx, .Busload
    int LogChannels;  // print each interface's configuration at CANIf_Init_Finalize
    int LogFramesTx;  // print sent frames
    int LogFramesRx;  // print received frames
    int LogFrames;    // the frame print at all
} tCANIf_Settings;
extern tCANIf_Settings CANIf_Settings;

// What CANIf_GetDataByName and CANIf_GetDataByChannel fill for the caller.
typedef struct tCANIf_Data {
    char *Alias;          // copy (caller frees)
    const char *Module;   // display name
    char *DevName;        // copy, untouched when the interface has none
    int IfNum, Slot, Channel, CANFD_Flag;
    unsigned HwIndex, HwType, HwSN;
    int Baudrate, TSeg1, TSeg2, Tq, SamplePoint, Termination, SJW, Sample3, f_clock_mhz, nom_brp;
    int FD_Baudrate, FD_TSeg1, FD_TSeg2, FD_Tq, TDC, TDCO, TDCF, FD_SamplePoint, FD_SJW, ISO,
        data_brp;
    int IsQuiet, nTxRepeat, BufsizeTx, BufsizeRx;
    tCANIf_Filter *IdFilters; // allocated for the caller when there is a filter (caller frees)
    int nIdFilters;
} tCANIf_Data;

// ---- the virtual CAN module, which a library above serves ----

// The virtual CAN module (cosim/vbus) lies above this layer: it fills this table once at
// start-up (vCAN_Install), and an interface of kind vCAN takes its functions and kind hooks from
// here. An empty table leaves vCAN interfaces without functions, and CANIf_Init refuses them.
typedef struct tCANIfVBus {
    tCANIf_Funcs Funcs;     // the module functions of a vCAN interface
    tCANIf_KindHooks Hooks; // the kind hooks "vBUS"
    // The bus's bit rates for its load estimate, called by CANIf_Init: 0, negative on failure.
    int (*SetCommParam)(int bus, int node, int nominalRate, int dataRate);
    int nFiltersMax; // the identifier filters a node takes (0: not known)
} tCANIfVBus;
extern tCANIfVBus CANIf_VBus;

// ---- life cycle (main thread) ----

// Reads CANIF, empties the table and loads the global library of CANIF_LIB. 0.
int CANIf_Init_First(void);
// Reads the file named by "[<prefix>.]CANIfParameters" of inf into the table. 0; -1 no handle,
// no key, no file or no module; -2 no handle made; -3 file unreadable; -4 invalid module entry;
// -5 invalid .Config; -6 invalid .ConfigFD; -7 invalid filter line; -8 driver library not found.
int CANIf_Param_Get(tInfo *inf, const char *prefix);
// Initialises every interface in table order. 0, or -1 when a module's set-up fails.
int CANIf_Init(void);
// Prints the configuration (LogChannels), finishes the interfaces. 0.
int CANIf_Init_Finalize(void);
// 0 when the file is unchanged (everything stays), else a clean-up and first initialisation;
// -1 as CANIf_Param_Get for a missing handle, key or file.
int CANIf_Restart(tInfo *inf, const char *prefix);
int CANIf_Cleanup(void);

// ---- interfaces by alias and number ----

int CANIf_Open(const char *alias);  // the interface number, -1
int CANIf_Start(const char *alias); // 0; 1 already started; -1 unknown
int CANIf_Stop(const char *alias);  // 0; 1 not started; -1 unknown
int CANIf_GetIfNum(const char *alias);
int CANIf_GetSlot(const char *alias);
int CANIf_GetChannel(const char *alias);
int CANIf_GetSlotByIfNum(int ifNum);
int CANIf_GetChannelByIfNum(int ifNum);
const char *CANIf_GetIfAlias(int ifNum); // owned by the layer; NULL
tCANIf *CANIf_GetIf(int ifNum);          // NULL without a message
tCANIf *CANIf_FindIf(const char *alias); // by alias; NULL without a message
// The CANIfParameters file the interfaces were read from (its path, owned by the layer), or
// NULL; for messages that name where an interface's settings come from.
const char *CANIf_GetParamFile(void);
// An identifier as messages show it, "0x7E0" or "0x18DA00F1 (extended)": bits 0 to 28 the
// identifier, bit 31 set for the extended format (the form the XCP and CCP settings hold).
void CANIf_IdText(uint32_t id, char *buf, size_t size);
// The filters copied into *filters (NULL: a new array of n + 1 entries, the last zero, which
// the caller frees). The number copied.
int CANIf_GetFilter(const char *alias, tCANIf_Filter **filters);
int CANIf_GetDataByName(const char *alias, tCANIf_Data *data);          // 0, -1
int CANIf_GetDataByChannel(int slot, int channel, tCANIf_Data *data);   // 0, -1

// ---- receive callbacks ----
// Registration and deletion run while the cycle does not read the interface: from the cycle's
// own thread, or at set-up; with the parallel job, while the job is not stepping.

int CANIf_AddCallback(int ifNum, tCANIf_RxCallback fn, void *data);     // position, -1
int CANIf_AddCallbackFD(int ifNum, tCANIf_RxCallbackFD fn, void *data); // position, -1
int CANIf_DeleteCallback(int ifNum, tCANIf_RxCallback fn, void *data);  // count, -1
int CANIf_DeleteCallbackFD(int ifNum, tCANIf_RxCallbackFD fn, void *data);

// ---- cycle ----

int CANIf_In(unsigned cycleNo);
int CANIf_Out(unsigned cycleNo);
// One frame on an interface (the channel argument is not used). 0 sent; -1 no send function
// or it failed; -2 not started; -3 no such interface. Any thread.
int CANIf_Send(int ifNum, int channel, tCAN_Msg *msg);
int CANIf_SendFD(int ifNum, int channel, tCANFD_Msg *msg);

// Adds one frame's bits to the counters: identifier format, data bytes, bit-rate switch (the
// data phase then counts at the data bit rate). Returns bitsNom.
double *can_calc_busload(double *bitsNom, double *bitsData, int ide, unsigned len, int brs);

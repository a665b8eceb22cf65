// XCP protocol layer: the packets of the ASAM MCD-1 XCP standard between the master and one ECU,
// without test runs, quantities or the GUI. Per ECU a protocol handle with the protocol and DAQ
// description read from the ECU's parameters, the link to its transport layer and three rings
// (commands awaiting an answer, responses, DTOs); the registry of transport layers. The rings
// have one writer and one reader each and take no lock; nothing allocates per packet.
#pragma once

#include "cosim/xcp/XCP_TPL.h"

#include <atomic>
#include <cstdint>

struct tInfo;

// ---- results ----

enum {
    XCP_ErrHandle = -1,      // NULL handle, failed registration or initialisation, STIM send
    XCP_ErrSend = -2,        // command not sent by the transport
    XCP_NoResponse = -3,     // nothing to report
    XCP_ErrRingFull = -4,    // command or response ring full
    XCP_NoDTO = -5,          // no DTO, or a DTO too short
    XCP_ErrDTORingFull = -6, // DTO ring full
    XCP_ErrNotCAN = -7,      // a CAN frame for an ECU on another transport
    XCP_BadDTO = -8,         // a packet taken that is no DTO (tXCP_DTO.Bad says why)
    XCP_ErrTooLong = -9,     // a command longer than the ECU's MAX_CTO (nothing sent)
    XCP_CmdTimeout = 0x10000, // a command timed out (the answer is the synthetic [1, 0xFE, 0x01])
    XCP_LateAnswer = 0x30000  // an answer that came after its command's time-out, dropped
};

// ---- packet identifiers, command codes and error codes of the standard ----

enum { XCP_PID_RES = 0xFF, XCP_PID_ERR = 0xFE, XCP_PID_EV = 0xFD, XCP_PID_SERV = 0xFC };

enum tXCP_Cmd {
    XCP_CONNECT = 0xFF,
    XCP_DISCONNECT = 0xFE,
    XCP_GET_STATUS = 0xFD,
    XCP_SYNCH = 0xFC,
    XCP_GET_COMM_MODE_INFO = 0xFB,
    XCP_GET_ID = 0xFA,
    XCP_SET_REQUEST = 0xF9,
    XCP_GET_SEED = 0xF8,
    XCP_UNLOCK = 0xF7,
    XCP_SET_MTA = 0xF6,
    XCP_UPLOAD = 0xF5,
    XCP_SHORT_UPLOAD = 0xF4,
    XCP_BUILD_CHECKSUM = 0xF3,
    XCP_TRANSPORT_LAYER_CMD = 0xF2,
    XCP_USER_CMD = 0xF1,
    XCP_DOWNLOAD = 0xF0,
    XCP_DOWNLOAD_NEXT = 0xEF,
    XCP_DOWNLOAD_MAX = 0xEE,
    XCP_SHORT_DOWNLOAD = 0xED,
    XCP_MODIFY_BITS = 0xEC,
    XCP_SET_CAL_PAGE = 0xEB,
    XCP_GET_CAL_PAGE = 0xEA,
    XCP_GET_PAG_PROCESSOR_INFO = 0xE9,
    XCP_GET_SEGMENT_INFO = 0xE8,
    XCP_GET_PAGE_INFO = 0xE7,
    XCP_SET_SEGMENT_MODE = 0xE6,
    XCP_GET_SEGMENT_MODE = 0xE5,
    XCP_COPY_CAL_PAGE = 0xE4,
    XCP_CLEAR_DAQ_LIST = 0xE3,
    XCP_SET_DAQ_PTR = 0xE2,
    XCP_WRITE_DAQ = 0xE1,
    XCP_SET_DAQ_LIST_MODE = 0xE0,
    XCP_GET_DAQ_LIST_MODE = 0xDF,
    XCP_START_STOP_DAQ_LIST = 0xDE,
    XCP_START_STOP_SYNCH = 0xDD,
    XCP_GET_DAQ_CLOCK = 0xDC,
    XCP_READ_DAQ = 0xDB,
    XCP_GET_DAQ_PROCESSOR_INFO = 0xDA,
    XCP_GET_DAQ_RESOLUTION_INFO = 0xD9,
    XCP_GET_DAQ_LIST_INFO = 0xD8,
    XCP_GET_DAQ_EVENT_INFO = 0xD7,
    XCP_FREE_DAQ = 0xD6,
    XCP_ALLOC_DAQ = 0xD5,
    XCP_ALLOC_ODT = 0xD4,
    XCP_ALLOC_ODT_ENTRY = 0xD3,
    XCP_PROGRAM_START = 0xD2,
    XCP_PROGRAM_CLEAR = 0xD1,
    XCP_PROGRAM = 0xD0,
    XCP_PROGRAM_RESET = 0xCF,
    XCP_GET_PGM_PROCESSOR_INFO = 0xCE,
    XCP_GET_SECTOR_INFO = 0xCD,
    XCP_PROGRAM_PREPARE = 0xCC,
    XCP_PROGRAM_FORMAT = 0xCB,
    XCP_PROGRAM_NEXT = 0xCA,
    XCP_PROGRAM_MAX = 0xC9,
    XCP_PROGRAM_VERIFY = 0xC8
};

enum tXCP_ErrCode {
    XCP_ERR_CMD_SYNCH = 0x00,
    XCP_ERR_TIMEOUT = 0x01, // the master's own: a command got no answer
    XCP_ERR_CMD_BUSY = 0x10,
    XCP_ERR_DAQ_ACTIVE = 0x11,
    XCP_ERR_PGM_ACTIVE = 0x12,
    XCP_ERR_CMD_UNKNOWN = 0x20,
    XCP_ERR_CMD_SYNTAX = 0x21,
    XCP_ERR_OUT_OF_RANGE = 0x22,
    XCP_ERR_WRITE_PROTECTED = 0x23,
    XCP_ERR_ACCESS_DENIED = 0x24,
    XCP_ERR_ACCESS_LOCKED = 0x25,
    XCP_ERR_PAGE_NOT_VALID = 0x26,
    XCP_ERR_MODE_NOT_VALID = 0x27,
    XCP_ERR_SEGMENT_NOT_VALID = 0x28,
    XCP_ERR_SEQUENCE = 0x29,
    XCP_ERR_DAQ_CONFIG = 0x2A,
    XCP_ERR_MEMORY_OVERFLOW = 0x30,
    XCP_ERR_GENERIC = 0x31,
    XCP_ERR_VERIFY = 0x32,
    XCP_ERR_RESOURCE_TEMPORARY_NOT_ACCESSIBLE = 0x33
};

enum { XCP_EV_DAQ_OVERLOAD = 6, XCP_SERV_TEXT = 1 };

// Error handling: the pre-action before the action (XCP_GetCmdErrAction).
enum tXCP_PreAction {
    XCP_Pre_None = 0,
    XCP_Pre_WaitT7 = 1,
    XCP_Pre_Synch = 2,
    XCP_Pre_SynchMTA = 3,     // SYNCH after a time-out of a command on the MTA
    XCP_Pre_SynchDlNext = 4,  // ... of DOWNLOAD_NEXT
    XCP_Pre_SynchWriteDAQ = 5, // ... of WRITE_DAQ
    XCP_Pre_SynchPgmNext = 6, // ... of PROGRAM_NEXT
    XCP_Pre_AccessLocked = 7,
    XCP_Pre_Sequence = 8,
    XCP_Pre_DAQRunning = 10,
    XCP_Pre_DAQAlloc = 11,
    XCP_nPreActions = 12
};

// ... and the action, in the order of the standard's error-handling actions.
enum tXCP_Action {
    XCP_Act_None = 0,
    XCP_Act_Display = 1,
    XCP_Act_RetrySyntax = 2,
    XCP_Act_RetryParam = 3,
    XCP_Act_UseA2L = 4,
    XCP_Act_AltCmd = 5,
    XCP_Act_Repeat2x = 6,
    XCP_Act_RepeatNx = 7,
    XCP_Act_Restart = 8,
    XCP_Act_Terminate = 9,
    XCP_Act_Skip = 10,
    XCP_Act_NewFlash = 11
};

// ---- records ----

// Bits of tXCP_ECU.CommMode.
enum {
    XCP_CM_BigEndian = 0x10,   // ECU byte order big-endian (Motorola)
    XCP_CM_GranShift = 5,      // bits 5-6: address granularity
    XCP_CM_GranMask = 0x60,    //
    XCP_CM_SlaveBlock = 0x80,  // slave block mode
    XCP_CM_MasterBlock = 0x100 // master block mode
};

// Bits of tXCP_DAQInfo.Flags.
enum {
    XCP_DAQ_Dynamic = 0x01,
    XCP_DAQ_Prescaler = 0x02,
    XCP_DAQ_Resume = 0x04,
    XCP_DAQ_BitStim = 0x08,
    XCP_DAQ_Timestamp = 0x10,
    XCP_DAQ_PidOff = 0x20,
    XCP_DAQ_OvldShift = 6 // bits 6-7: overload indication 0 none, 1 by PID, 2 by event
};

// Identification field types (bits 6-7 of tXCP_DAQInfo.OptFlags).
enum { XCP_Id_Absolute = 0, XCP_Id_RelByte = 1, XCP_Id_RelWord = 2, XCP_Id_RelWordAligned = 3 };

// Bits of tXCP_DAQList.Properties.
enum {
    XCP_DL_Predefined = 0x01,
    XCP_DL_EventFixed = 0x02,
    XCP_DL_DAQ = 0x04,
    XCP_DL_STIM = 0x08,
    XCP_DL_ReadAsDAQ = 0x10
};

typedef struct tXCP_ODTEntry {
    uint8_t Number;      // entry number
    uint8_t AddrExt;     //
    uint8_t Size;        // [bytes]
    uint8_t BitOffset;   //
    uint32_t Address;    //
    uint8_t Master[12];  // the master's
} tXCP_ODTEntry;

typedef struct tXCP_ODT {
    uint8_t Number;       // ODT number
    tXCP_ODTEntry *Entry; // (owned)
    int nEntry;           //
} tXCP_ODT;

typedef struct tXCP_DAQList {
    uint16_t Number;       // list number
    uint8_t Properties;    // XCP_DL_*
    uint8_t MaxOdt;        //
    uint8_t MaxOdtEntries; //
    uint8_t FirstPid;      // PID of ODT 0 under absolute identification
    uint16_t FixedEvent;   //
    tXCP_ODT *Odt;         // (owned)
    int nOdt;              //
} tXCP_DAQList;

typedef struct tXCP_Event {
    uint16_t Channel;     // channel number
    char Name[101];       //
    char ShortName[9];    // the name cut to 8
    uint8_t Direction;    // 1 DAQ, 2 STIM, 3 DAQ_STIM
    uint8_t MaxDaqList;   //
    uint8_t TimeCycle;    //
    uint8_t TimeUnit;     // 0 1 ns ... 9 1 s
    uint8_t Priority;     //
    uint8_t CycleGiven;   // the parameters gave the cycle: the ECU's answer does not replace it
} tXCP_Event;

// DAQ description of an ECU.
typedef struct tXCP_DAQInfo {
    uint8_t Flags;                // XCP_DAQ_*
    uint8_t OptFlags;             // bits 0-3 optimisation, 4-5 address extension, 6-7 identification
    uint8_t TSMode;               // bits 0-2 size [bytes], 3-6 unit, 7 fixed
    uint8_t StimFlags;            // bit 0 STIM described
    uint16_t MaxDAQ;              //
    uint16_t MaxEventChannel;     //
    uint8_t MinDAQ;               // predefined DAQ lists
    uint8_t GranOdtEntrySizeDaq;  // 1, 2, 4, 8
    uint8_t MaxOdtEntrySizeDaq;   //
    uint8_t GranOdtEntrySizeStim; //
    uint8_t MaxOdtEntrySizeStim;  //
    uint16_t TSTicks;             // units of TSMode per count of a time stamp (TIMESTAMP_TICKS), 1..65535
    uint32_t LastTimestamp;       // of the last ODT 0, carried to the following ODTs
    uint8_t Overload;             // the ECU signalled a DAQ overload since the last poll
    tXCP_DAQList *DaqList;        // (owned) the first MinDAQ are the predefined ones
    int nDaqList;                 //
    tXCP_Event *Event;            // (owned) by channel number
    int nEvent;                   //
} tXCP_DAQInfo;

// A ring of records [int32 length, double time, int32 tag, packet bytes]; the writer moves
// Write once a record is in place, the reader moves Read as it consumes one.
typedef struct tXCP_Ring {
    uint8_t *Buf;              // (owned)
    uint32_t Size;             // [bytes]
    std::atomic<uint32_t> Write;
    std::atomic<uint32_t> Read;
} tXCP_Ring;

// Room for the answers of XCP_RecvCTO: a response [bytes after the PID, PID, bytes] and a
// command [parameter count, command code, parameters] (an XCP command packet has at most 255
// bytes; a longer response is cut there).
enum { XCP_MaxCTO = 256, XCP_ResBufSize = XCP_MaxCTO + 1, XCP_CmdBufSize = XCP_MaxCTO + 1 };

typedef struct tXCP_ECU {
    uint16_t Timing[8];           // [ms]: 0 holds 0, 1..7 T1..T7
    int8_t CmdTimingIdx[256];     // per command code the Timing index of its time-out
    uint8_t CmdSupported[256];    // per command code 1 when the ECU supports it
    uint16_t CommMode;            // XCP_CM_* and the master's bits
    uint8_t MaxBS;                // master block mode
    uint8_t MinST;                //
    uint8_t QueueSize;            // interleaved mode
    uint8_t MaxCTO;               //
    uint16_t MaxDTO;              //
    tXCP_DAQInfo DAQ;             //
    int TplType;                  // tXCP_TPLType
    const tXCP_TPL *Tpl;          // the registered descriptor of that type
    void *TplHandle;              // the transport's handle
    tXCP_Ring CmdRing;            // commands sent, not answered
    tXCP_Ring ResRing;            // responses received
    tXCP_Ring DtoRing;            // DTOs received
    // after the last poll: the bytes of a frame begun and not yet complete at the transport (a
    // TCP stream's; 0: none) and the packet length its header declares (-1: its header is not
    // whole), for messages
    int FrameBegun;
    int FrameDeclared;
    // Late answers (XCP_RecvCTO; its caller's thread only): the code of the command that timed
    // out last and whose answer may still be the next one to come (0: none), and an answer held
    // while a SYNCH waits for its own (HeldLen bytes; 0: none), the late one of HeldCmd unless
    // nothing follows it within the SYNCH's time-out
    uint8_t OwedCmd;
    uint8_t HeldCmd;
    int HeldLen;
    uint8_t Held[XCP_MaxCTO];
    uint8_t RxBuf[XCP_TPL_MaxPacket]; // one received packet
    uint8_t TxBuf[XCP_TPL_MaxPacket]; // one STIM packet being built
} tXCP_ECU;

// Why XCP_RecvDTO refused a packet (tXCP_DTO.Bad).
enum {
    XCP_Bad_None = 0,
    XCP_Bad_Empty = 1,   // a packet of 0 bytes, or a frame whose length field is 0
    XCP_Bad_TooLong = 2, // longer than MAX_DTO (or than the transport's largest packet)
    XCP_Bad_Short = 3,   // ends within its identification field or time stamp
    XCP_Bad_Cut = 4      // its frame cut short by the end of its datagram (Data: what came of it)
};

// One DTO taken by XCP_RecvDTO.
typedef struct tXCP_DTO {
    uint16_t Length;    // data bytes (of a refused packet: all of its bytes, in Data)
    uint8_t Bad;        // XCP_Bad_*: why the packet was refused
    uint32_t Declared;  // of a refused packet: its length as its frame gave it [bytes]
    uint16_t RawLength; // the packet's bytes, header included
    uint8_t Head[8];    // its first bytes (identification field, time stamp), for messages
    uint8_t Odt;        // ODT number (an unresolved absolute PID while Marker is 0xFF)
    uint8_t Marker;     // 0, or 0xFF: an absolute PID of no DAQ list of the handle
    uint16_t Daq;       // DAQ list number
    uint32_t Timestamp; //
    uint8_t Data[XCP_TPL_MaxPacket];
} tXCP_DTO;

extern tXCP_TPL TransportLayers[5]; // registered transports; Type -1: free

// ---- byte order of the ECU (the big-endian flag of CommMode) ----

int XCP_etohs(const tXCP_ECU *ecu, int v); // low two bytes
uint32_t XCP_etohl(const tXCP_ECU *ecu, uint32_t v);
uint64_t XCP_etohq(const tXCP_ECU *ecu, uint64_t v);
int XCP_htoes(const tXCP_ECU *ecu, int v);
uint32_t XCP_htoel(const tXCP_ECU *ecu, uint32_t v);
uint64_t XCP_htoeq(const tXCP_ECU *ecu, uint64_t v);

// ---- module ----

// Reads XCP ('L': log every packet) and XCP_DTO_BUF, registers the Ethernet transport (unless
// NO_XCPoe is set) and initialises the transports; 0 or -1.
int XCP_Init(void);
void XCP_DeclQuants(void);
void XCP_Cleanup(void); // every transport's Uninit; the registry emptied
// A CAN frame received outside the CAN interface layer offered to the ECU's CAN transport:
// its result (0 taken), or XCP_ErrNotCAN for an ECU on another transport.
int XCP_Dispatch_CAN_Msg(tXCP_ECU *ecu, const struct tCAN_Msg *msg);
int XCP_Dispatch_CANFD_Msg(tXCP_ECU *ecu, const struct tCANFD_Msg *msg);
int XCP_TPL_Register(const tXCP_TPL *tpl); // 0, 1 type known already, -1 no slot
int XCP_TPL_Init(void);
void XCP_TPL_Uninit(void);
int XCP_DTOBufBlocks(void); // XCP_DTO_BUF as taken: blocks of 256 KiB of a DTO ring

// ---- one ECU ----

tXCP_ECU *XCP_New(int type); // NULL when no transport of that type or memory runs out
// Protocol and DAQ keys below prefix ("Protocol.", "DAQ."), then the transport's keys below
// prefix "TransportLayer.<tplName>."; the transport's result, -1 for NULL.
int XCP_Config(tXCP_ECU *ecu, tInfo *inf, const char *prefix, const char *tplName);
int XCP_Open(tXCP_ECU *ecu);
int XCP_Close(tXCP_ECU *ecu);
void XCP_Delete(tXCP_ECU *ecu); // the DAQ lists and events stay to the caller (XCP_FreeDAQ_Lists)
void XCP_FreeDAQInfo(tXCP_ECU *ecu); // every DAQ list and event freed

// The parameter bytes one command to the ECU may carry: its MAX_CTO less the command's code
// (XCP_MaxCTO - 2, the most of any ECU, for NULL).
int XCP_CmdParamsMax(const tXCP_ECU *ecu);
// One command (code, then nParams parameter bytes) into the ring and to the transport: 0;
// XCP_ErrTooLong beyond XCP_CmdParamsMax (refused whole: a transport would send it cut to its
// frame), -4 ring full or a negative count (nothing sent either); -2 the transport refused (the
// command stays and times out).
int XCP_SendCTO(tXCP_ECU *ecu, int tag, int cmd, const uint8_t *params, int nParams);
// The next response and the command it answers (res XCP_ResBufSize, cmd XCP_CmdBufSize bytes):
// 0; XCP_CmdTimeout with the synthetic answer; XCP_LateAnswer for an answer that came after its
// command's time-out (tag 0, cmd that command's code without parameters; no command is taken);
// -3 nothing to report. An answer while no command is outstanding comes with tag 0 and a command
// of zeros.
//
// XCP's packets carry no command counter: an answer is the one of the oldest command not yet
// answered, since a slave answers its commands one by one in the order they came. A command
// that timed out may still be answered (a slave slower than the time-out, a link that holds the
// packets); its answer then comes before that of any later command. The one command whose answer
// is fixed tells it apart: SYNCH, which the error handling sends after a time-out, is answered
// ERR_CMD_SYNCH and no other command is. So an ERR_CMD_SYNCH that meets another command is a
// SYNCH's late answer; an answer other than ERR_CMD_SYNCH that meets a SYNCH while a timed-out
// command's answer may still come is held: another answer behind it within the SYNCH's time-out
// makes it the late one, none makes it the SYNCH's own (a slave that answers SYNCH against the
// standard). Once an answer came after a time-out, the one that timed out can come no more.
int XCP_RecvCTO(tXCP_ECU *ecu, int *tag, uint8_t *res, uint8_t *cmd);
// The next DTO: 0; XCP_BadDTO for a packet that is none (dto->Bad, Length and Data tell it);
// XCP_NoDTO when none is waiting.
int XCP_RecvDTO(tXCP_ECU *ecu, tXCP_DTO *dto);
// One STIM DTO: 0; -1 when it does not fit, XCP_ErrSend when the transport refused it (the
// caller reports that: the ECU may be gone).
int XCP_SendDTO(tXCP_ECU *ecu, int odt, int daq, const uint8_t *data, int len, uint32_t timestamp,
                int firstPid);
// Moves every packet waiting at the transport into the rings: 0, or the last code met
// (XCP_TPL_PacketsLost, XCP_TPL_ConnLost, -4, -6); -1 for NULL. Frames the transport dropped
// and packets of 0 bytes or longer than MAX_DTO go to the DTO ring as refused packets, with no
// code (which would hide a loss met before them).
int XCP_TPL_Poll(tXCP_ECU *ecu);
void XCP_TPL_Flush(tXCP_ECU *ecu); // empties the three rings
// Datagrams the system dropped at the transport for want of room (XCP on UDP, since its socket
// was made); 0 where none can be lost or the system does not tell.
uint32_t XCP_TPL_Dropped(const tXCP_ECU *ecu);
void XCP_FlushCTO(tXCP_ECU *ecu);  // nothing to do
void XCP_FlushDTO(tXCP_ECU *ecu);  // nothing to do
double XCP_GetTimingParam(const tXCP_ECU *ecu, int n); // Timing n (7 above 7) [s]
double XCP_GetCmdTimeout(const tXCP_ECU *ecu, int cmd, int param); // [s]
// The pre-action of an error answer, the action in *action.
int XCP_GetCmdErrAction(const tXCP_ECU *ecu, int errCode, int cmd, int param, int *action);
// Leaves exactly the MinDAQ predefined lists (their entries cleared).
void XCP_FreeDAQ_Lists(tXCP_ECU *ecu);

// ---- parameters (Protocol. and DAQ. keys), key a writable buffer of 512 bytes ----

void iGetProtocolParams(tInfo *inf, char *key, tXCP_ECU *ecu);
int iGetDAQ_Params(tInfo *inf, char *key, tXCP_DAQInfo *daq); // 0, -1 "Alloc ODT lists"

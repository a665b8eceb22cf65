// Remote model access: couples the simulation to external models running elsewhere, which
// exchange quantities and parameters with it every cycle over a transport layer. An
// external-quantities file lists the models and, per model, the quantities it provides (declared
// here), the dictionary quantities it reads and writes, and the parameters it receives. The
// transport is a function table; without one installed the stubs keep the module inactive.
#pragma once

#include "core/dict/DataDict.h"
#include "infofile/Info.h"

#include <cstdint>

struct tInfoParamEntry;

// ---- records ----

enum {
    RMARole_DDict = 1, // the model provides the quantity (declared by this module)
    RMARole_Read = 2,  // the model reads the dictionary quantity (sent to it)
    RMARole_Write = 4, // the model writes the dictionary quantity (received from it)
    RMAFlag_DVA = 0x40 // transfer flag: overwritten by direct access in this cycle
};

// One quantity slot of a model.
typedef struct tRMAQuant {
    char *Name;         // full dictionary name (owned)
    tDDictEntry *Entry; // its entry (declared or linked)
    int Roles;          // RMARole_*
    int TFlags;         // RMAFlag_DVA
    int Index;          // slot index
    int Size;           // bytes of a value in the messages (at most 8)
    union {
        double d;
        unsigned char b[8];
    } Value;               // the variable of DDict quantities; the last value exchanged otherwise
    unsigned char Last[8]; // last value exchanged, to send changes only
    int64_t SeenDVACycle;  // the entry's DVALastCycle at the last output step
} tRMAQuant;

// One parameter slot of a model.
typedef struct tRMAParam {
    int FileId;             // parameter-file id the key is read from
    char *Key;              // owned
    int Index;              // parameter index
    tInfoParamEntry *Param; // the registered parameter (owned by the registered list)
    int VecLen;             // vector length
    double *Vec;            // values last sent (owned)
    int Changed;            // to be sent by the next output step
} tRMAParam;

// One external model.
typedef struct tRMAModel {
    char *Name;         // model name of the topology (owned)
    int Id;             // its id, handed to the transport
    int Version;        // version the model must report
    int State;          // 0 not confirmed, 1 version confirmed, -1 transfer disabled
    void *Handle;       // transport connection
    int MaxQuant;       // highest quantity index, -1 when none
    tRMAQuant **Quants; // MaxQuant + 1 slots, entries may be NULL
    int MaxParam;       // highest parameter index, -1 when none
    tRMAParam **Params; // MaxParam + 1 slots, entries may be NULL
} tRMAModel;

// Message layout (the transport's header around it): 16-bit total length at byte 0, kind at
// byte 3, index or version (32-bit) at byte 4, data from byte 8; kinds 17 and 34 carry their
// data from byte 4. Host byte order.
enum {
    RMAMsg_Value = 1,     // received: one value for the slot at the index
    RMAMsg_Values = 2,    // both ways: values of consecutive slots from the index
    RMAMsg_DVAMarks = 17, // sent: (first slot of a block of 32, mask of overwritten slots)
    RMAMsg_Params = 34,   // sent: (index, bytes, doubles) per changed parameter
    RMAMsg_Version = 48,  // received: the model's version in the index field
    RMAMsg_MaxLen = 4112  // longest message sent [bytes]
};

extern int _RMADebug, _RMADebugQuRead, _RMADebugQuWrite, _RMADebugStatus;

// ---- life cycle ----

// Clears the module; "d" in the environment variable "RMA" sets _RMADebug. 0.
int RMA_Init(void);
// Reads the external-quantities file named by "RMA.ExternalQuantities" of inf (NULL: the bound
// SimParameters) or the configuration file "ExternalQuantities", and sets up its models. 0 when
// no file is configured or it was read; -1 on failure, and at once when models exist already.
int RMA_Param_Get(tInfo *inf);
void RMA_In(void);  // input step of the cycle: received values, direct access of provided ones
void RMA_Out(void); // output step: changed values, direct-access marks, changed parameters
int RMA_ParamsTriggerUpdate(void); // marks parameters whose values changed since sent. 0
// Closes every connection, frees the slots and undeclares the provided quantities. 0.
int RMA_Cleanup(void);

int RMA_GetModelCount(void);
tRMAModel *RMA_GetModel(int i); // NULL outside 0 .. count - 1

// ---- transport ----

typedef void (*tRMAMsgHandler)(const void *msg, tRMAModel *model);

// The transport's functions; a NULL member behaves as the stub.
typedef struct tRMATransport {
    int (*Init)(void);                                  // 0, or negative
    void *(*New)(int id);                               // connection to model id, NULL on failure
    void *(*NewMsg)(void *handle, int size);            // message buffer of size bytes, or NULL
    void (*SendMsg)(void *handle, void *msg, int kind); // sends (and takes) a message
    void (*SetMsgHandler)(void *handle, tRMAMsgHandler handler, tRMAModel *model);
    void (*Delete)(void *handle); // closes a connection
    void (*Poll)(void *handle);   // delivers received messages
    void (*DeclQuants)(void *handle, const char *prefix);
    void (*SetAppVersion)(void);
    int (*GetAppVersion)(void);
} tRMATransport;

// Installs a transport (NULL: back to the stubs). Before RMA_Param_Get.
void RMA_SetTransport(const tRMATransport *transport);

// The transport interface. Stubs: RMA_CommInit warns that the transport is missing and
// returns -1, RMA_CommNew and RMA_CommNewMsg return NULL, RMA_CommGetAppVersion 0, the others
// do nothing.
int RMA_CommInit(void);
void *RMA_CommNew(int id);
void *RMA_CommNewMsg(void *handle, int size);
void RMA_CommSendMsg(void *handle, void *msg, int kind);
void RMA_CommSetMsgHandler(void *handle, tRMAMsgHandler handler, tRMAModel *model);
void RMA_CommDelete(void *handle);
void RMA_CommPoll(void *handle);
void RMA_CommDeclQuants(void *handle, const char *prefix);
void RMA_CommSetAppVersion(void);
int RMA_CommGetAppVersion(void);
// Takes one received message of the model (called by the transport from RMA_CommPoll).
void RMA_CommMsgDispatch(const void *msg, tRMAModel *model);

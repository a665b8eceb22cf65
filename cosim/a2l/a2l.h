// A2L module of the calibration layer: the project model (getters, release, the keyword
// vocabularies), the variables of a project as quantities (data and quantity types, the
// declaration with its name filter, access by name, the raw-value conversions and byte orders)
// and the XCP part of an A2L description (the IF_DATA vocabularies and the IF_DATA reader).
// The project records themselves are in core/store/A2L.h. Projects are built and released in
// the test-run start thread; the cycle reads and writes only the value buffers.
#pragma once

#include "core/store/A2L.h"

#include <cstdint>

struct tDDictEntry;
struct tInfo;

// ---- records of the calibration masters ----

// A handle on one element of an A2L variable; the caller owns it, a2l_VarFindByName fills it.
typedef struct tA2LVar {
    tA2L *A2L;                 // the project
    tA2L_Module *Module;       // the module named in the variable name
    tA2L_Measurement *Meas;    // the measurement (Kind 0), or NULL
    tA2L_Characteristic *Char; // the characteristic (Kind 1), or NULL
    int Index;                 // element index
    int Kind;                  // A2LVar_Meas or A2LVar_Char
} tA2LVar;

enum { A2LVar_Meas = 0, A2LVar_Char = 1 };

// Modes of a mapping (tA2lMapping.Mode).
enum { A2lMap_None = 0, A2lMap_Quant = 2, A2lMap_Const = 3 };
// Conditioning flags of a mapping (tA2lMapping.Flags).
enum { A2lMap_Factor = 1, A2lMap_Offset = 2, A2lMap_Min = 4, A2lMap_Max = 8 };

// A mapping of an A2L variable to a quantity or a constant, made by a calibration master from
// its mapping keys and attached to the variable's Map array, which owns it.
typedef struct tA2lMapping {
    char *VarName;      // the A2L variable's name as written (owned)
    tA2LVar *Var;       // its handle (owned)
    int Mode;           // A2lMap_*
    char *Quant;        // quantity name, or the text after a constant (owned, may be NULL)
    int QuantType;      // quantity type (tDDictType)
    void *QuantAddr;    // the quantity's variable, NULL while it has none
    tDDictEntry *Entry; // its dictionary entry (a placeholder until the quantity exists)
    int Flags;          // A2lMap_Factor ...
    double Factor;      // factor, or the constant's value
    double Offset;      //
    double Min;         //
    double Max;         //
} tA2lMapping;

// ---- start-up ----

int a2l_Init(void); // prepares the module; 0

// ---- reading an A2L file ----

// Options of an import.
enum {
    A2LImport_ASAP1B = 1 // a VALUE characteristic's ASAP1B twin takes the address of its KP_BLOB
};
// Reads the A2L file path (UTF-8, its /include files followed) into a new project: NULL when
// the file cannot be opened (logged). Only measurements and characteristics whose name passes
// patterns (a2l_match; NULL or empty: all) are kept. Every import starts afresh; words that
// cannot stand where they stand are warned about with file and line and their element dropped.
tA2L *a2l_ImportVariables(const char *path, const char *const *patterns);
tA2L *a2l_ImportVariablesOpt(const char *path, const char *const *patterns, int options);
// The conflict switches (0 off): with Scan4Conflicts, modules of one name and second
// definitions of a conversion are listed; with Fuse, a module of a name read before continues
// that module. Each returns the previous value. The list lives until a project is released.
int a2l_setConflictFlag(int flag);
int a2l_getConflictFlag(void);
int a2l_setFuseFlag(int flag);
int a2l_getConflictsNum(void);
// The conflicts as "name" entries separated by one blank into buf (large enough); nothing
// when there are none.
void a2l_getConflicts(char *buf);

// ---- getters: NULL for a NULL project or an index outside its array ----

tA2L_Module *a2l_GetModule(const tA2L *a2l, int module);
tA2L_Characteristic *a2l_GetCharacteristic(const tA2L *a2l, int module, int index);
tA2L_Measurement *a2l_GetMeasurement(const tA2L *a2l, int module, int index);
tA2L_CompuMethod *a2l_GetCompuMethod(const tA2L *a2l, int module, int index);
tA2L_RecordLayout *a2l_GetRecordLayout(const tA2L *a2l, int module, int index);
tA2L_SysConst *a2l_GetSysConst(const tA2L_ModPar *modpar, int index);

// ---- release ----

// Releases the whole project (NULL is ignored); the pointer is invalid afterwards. Quantities
// declared for it stay in the dictionary, bound to dummies.
void a2l_FreeVariables(tA2L *a2l);
// Release what one record owns, not the record (which usually lies in an array); NULL does
// nothing. The declared quantities of a variable are re-bound to dummies first.
void a2l_FreeCharacteristic(tA2L_Characteristic *ch);
void a2l_FreeMeasurement(tA2L_Measurement *ms);
void a2l_FreeCompuMethod(tA2L_CompuMethod *method);
void a2l_FreeRecordLayout(tA2L_RecordLayout *layout);
// Releases a mapping with its texts and handle; NULL is ignored.
void a2l_FreeMapping(tA2lMapping *map);

// ---- keyword vocabularies of the project: StrTo gives the code, ToStr a constant text ----

int a2l_StrToDataType(const char *s); // "UBYTE" 1 ... "BIT" 9; other 0
const char *a2l_DataTypeToStr(int code);
int a2l_StrToByteOrder(const char *s); // MSB_FIRST (and its synonyms) 1; other 0
const char *a2l_ByteOrderToStr(int code);
int a2l_StrToConversionType(const char *s); // "IDENTICAL" 0 ... "LINEAR" 6; other -1
const char *a2l_ConversionTypeToStr(int code);
int a2l_StrToInvFunc(const char *s); // "Hyperbolic" 0, "Straight" 1; other 2 ("Const")
const char *a2l_InvFuncToStr(int code);
int a2l_StrToIndexMode(const char *s); // "COLUMN_DIR" 0, "ROW_DIR" 1; other 0
const char *a2l_IndexModeToStr(int code);
int a2l_StrToAddressType(const char *s); // "PBYTE" 0, "PWORD" 1, "PLONG" 2; other 3
const char *a2l_AddressTypeToStr(int code);
int a2l_StrToCommMode(const char *s); // "BLOCK" 1, "INTERLEAVED" 2; other 0
const char *a2l_CommModeToStr(int code);
int a2l_StrToDAQ_CfgType(const char *s); // "STATIC" 0; other 1
const char *a2l_DAQ_CfgTypeToStr(int code);
int a2l_StrToOptType(const char *s); // OPTIMISATION_TYPE_* and OM_* 0 ... 5; other 0
const char *a2l_OptTypeToStr(int code);
int a2l_StrToAddrExt(const char *s); // ADDRESS_EXTENSION_FREE 0, _ODT 1, _DAQ 3; other 0
const char *a2l_AddrExtToStr(int code);
int a2l_StrToIdentField(const char *s); // IDENTIFICATION_FIELD_TYPE_* 0 ... 3; other 0
const char *a2l_IdentFieldToStr(int code);
int a2l_StrToGranODTEntrySizeDAQ(const char *s); // 1, 2, 4, 8; other 1
const char *a2l_GranODTEntrySizeDAQToStr(int code);
int a2l_StrToOvldInd(const char *s); // NO_OVERLOAD_INDICATION 0, _PID 1, _EVENT 2; other 0
const char *a2l_OvldIndToStr(int code);
int a2l_StrToAddrGranularity(const char *s); // BYTE 1, WORD 2, DWORD 4; other 1
const char *a2l_AddrGranularityToStr(int code);

// The address-extension code of the ODT and DAQ bits of a response (3 both, 1 ODT only, else 0)
// and the overload-indication code of its PID and event bits (1 PID only, 2 event only, else 0).
int a2l_GetAddrExt(int odtBit, int daqBit);
int a2l_GetOvldInd(int pidBit, int eventBit);
// A DAQ property from feature code + supported bit: 16/17 PRESCALER, 32/33 RESUME, 48/49
// PID_OFF, 64/65 TIMESTAMP_FIXED ("..._NOT_..." for the even ones), else "UNKNOWN".
const char *a2l_SuppToStr(int feature, int supported);

// ---- data and quantity types ----

// The A2L data type of a measurement or characteristic (size in bytes to *size when not NULL).
// A measurement without data type takes it from its mirrored characteristic's record layout
// and keeps it in DataType.
int a2l_GetDataTypePtrMode(tA2L_Module *module, tA2L_Measurement *ms, int *size);
int a2l_GetDataTypeCharPtrMode(tA2L_Module *module, tA2L_Characteristic *ch, int *size);
int a2l_GetDataType(tA2L *a2l, int module, int index, int *size);
int a2l_GetDataTypeChar(tA2L *a2l, int module, int index, int *size);
// The quantity type that holds the physical values of raw values of the data type under the
// conversion method, with its element size and number of states (outputs may be NULL).
int a2l_GetDDTypePtrMode(const tA2L_CompuMethod *method, int dataType, int baseType,
                         uint32_t bitMask, int *size, int *states);
int a2l_GetDDType(tA2L *a2l, int module, int index, int *size, int *states);
int a2l_GetDDTypeChar(tA2L *a2l, int module, int index, int *size, int *states);

// ---- declaration as quantities ----

// 1 when name passes the pattern list (NULL-terminated; none or empty: 1), as itself or as
// "<prefix>.<name>"; '*' matches any run of characters.
int a2l_match(const char *name, const char *prefix, const char *const *patterns);
int a2l_strmatch(const char *text, const char *pattern);
// Declares the quantities of every module: "<prefix><module>.<name>[<i>]" per element, with a
// value buffer behind each variable, and builds the modules' dictionaries. a2l_DeclQuants uses
// the prefix "CCP." (kind 0), "XCP." (kind 1) or none and filters measurements only. Both
// return the prefix in a module-wide buffer, valid until the next declaration.
const char *a2l_DeclQuants(tA2L *a2l, int kind, const char *const *patterns);
const char *a2l_DeclQuants2(tA2L *a2l, const char *prefix, const char *const *measPatterns,
                            const char *const *charPatterns);
// Every declared variable's value (measurements and characteristics, all elements) back to 0, the
// value its declaration gives it: for a run that starts measuring anew, whatever an earlier one
// left in them. NULL does nothing.
void a2l_ClearValues(tA2L *a2l);

// ---- access by name: "[CCP.|XCP.]<module>.<name>[[<index>]]" ----

// 0 when found (var filled), -1 when not; kind A2LVar_Meas or A2LVar_Char. Works once the
// module's dictionary exists (after the declaration).
int a2l_VarFindByName(tA2L *a2l, const char *name, tA2LVar *var, int kind);
// The value buffer's quantity type, its element's address to *buffer; 11 (buffer untouched)
// without record.
int a2l_VarGetDDict(const tA2LVar *var, void **buffer);
double a2l_VarGetValue(const tA2LVar *var); // 0 without record or buffer
void a2l_VarSetValue(const tA2LVar *var, double value);
tA2L_Measurement *a2l_FindMeasurementByName(tA2L *a2l, const char *name, tA2L_Module **module,
                                            int *index);
void *a2l_GetDDVar(tA2L *a2l, const char *name, int *type);
// The ECU number of a user code's mapping key "ECU.<n>.<...>" (the XCP and CCP masters'); -1 after
// the error "Missing ECU number in ASAP2 mapping '%s'" when the key names none.
int a2l_MappingKeyEcu(const char *key);
// The measurement a user code's mapping key names in the parameters inf, looked up in a2l: 0 with
// *var filled; -1 after the error "No ASAP2 mapping for key '%s'" or "No such ASAP2 variable: '%s'"
// (*var left as it was).
int a2l_ResolveMapping(tA2L *a2l, tInfo *inf, const char *key, tA2LVar *var);
// The numbers of a calibration master's mapping line after its variable and its quantity (or
// "Const"): words[2] on, at most most of them (factor, offset, minimum and maximum; the
// constant's value), each one as a whole as the parameter readers take one; a comment ends
// them. Their count, read into num; -1 for a word that is none ("2x", "abc") after the warning
// "<master>: '<file>', key '<key>': mapping '<line>': '<word>' is no number, the line is
// dropped" (file "(memory)" for a handle without one).
int a2l_MappingNumbers(const char *master, tInfo *inf, const char *key, const char *line,
                       const char *const *words, int nWords, int most, double *num);
// A calibration master's "DAQ_Timeout" key: "enabled" (and a missing key) is the factor 3 of the
// DAQ lists' periods after which a silent ECU counts as lost, "disabled" -1, else a whole factor
// of 1 to 1000 (a factor of 0, or a word read as 0, would end DAQ at its first cycle); a comment
// behind the value is none of it. 0 read into *factor; -1 for any other text (*factor = 3, the
// caller warns in its own words, naming the text iValueText gives).
int a2l_DaqTimeoutFactor(tInfo *inf, const char *key, int *factor);

// ---- raw values ----

double a2l_excRAT_FUNC(const tA2L_CompuMethod *method, double x);     // physical -> internal
double a2l_invRAT_FUNC(const tA2L_CompuMethod *method, double x);     // internal -> physical
double a2l_invRAT_FUNC_Inv(const tA2L_CompuMethod *method, double x); // physical -> internal
// Derives InvFunc and InvCoeffs of a RAT_FUNC from its six coefficients (what a reader does
// once it has them); a function no inverse covers is warned about and read as p1 1, p2 0.
void a2l_RatFuncDeriveInverse(tA2L_CompuMethod *method);
int a2l_isMSBfirst(int byteOrder);
uint32_t a2l_htoel(int byteOrder, uint32_t v);
uint32_t a2l_etohl(int byteOrder, uint32_t v);
uint32_t a2l_htoes(int byteOrder, uint32_t v); // the low two bytes exchanged
uint32_t a2l_etohs(int byteOrder, uint32_t v);
void a2l_htoex(int byteOrder, const void *src, void *dst, int n);
void a2l_etohx(int byteOrder, const void *src, void *dst, int n);
// Refresh period in whole ms; 0 or less when there is none.
int a2l_MaxRefreshToMs(const tA2L_MaxRefresh *maxRefresh);

// ---- the XCP part of an A2L description (IF_DATA XCP) ----

typedef struct tA2L_XCP_ProtocolLayer {
    uint16_t Version;          // protocol layer version
    uint16_t T[7];             // T1 to T7 [ms]
    uint8_t MaxCTO;            //
    uint16_t MaxDTO;           //
    uint16_t MaxDTOStim;       //
    uint8_t OptCmd[254];       // flag of command code n at n - 1
    uint32_t ByteOrder;        // A2LOrder_*
    uint32_t AddrGranularity;  // 1 byte, 2 word, 4 double word
    uint32_t CommMode;         // 0 none, 1 BLOCK, 2 INTERLEAVED
    uint8_t CommModeFlags;     // BLOCK: bit 0 slave, bit 1 master; INTERLEAVED: the queue size
    uint8_t MaxBS;             // master block mode
    uint8_t MinST;             //
} tA2L_XCP_ProtocolLayer;

typedef struct tA2L_XCP_ODTEntry {
    uint8_t Number;    // entry number
    uint8_t BitOffset; //
    uint8_t AddrExt;   //
    uint8_t Size;      //
    uint32_t Address;  //
} tA2L_XCP_ODTEntry;

typedef struct tA2L_XCP_ODT {
    uint8_t Number;            // ODT number
    uint32_t nEntry;           //
    tA2L_XCP_ODTEntry *Entry;  // (owned)
} tA2L_XCP_ODT;

typedef struct tA2L_XCP_DAQListDetails {
    uint32_t Type;           // 1 DAQ, 2 STIM, 3 DAQ_STIM
    uint8_t MaxODT;          //
    uint8_t MaxODTEntries;   //
    uint8_t FirstPID;        //
    uint8_t EventFixedGiven; // 1 when EVENT_FIXED was read
    uint16_t EventFixed;     //
    uint32_t nODT;           // predefined ODTs
    tA2L_XCP_ODT *ODT;       // (owned)
} tA2L_XCP_DAQListDetails;

typedef struct tA2L_XCP_DAQList {
    uint16_t Number;                  // DAQ list number
    tA2L_XCP_DAQListDetails *Details; // (owned), NULL without further tokens
} tA2L_XCP_DAQList;

typedef struct tA2L_XCP_Event {
    char *Name;           // (owned)
    char *ShortName;      // (owned)
    uint32_t Direction;   // 1 DAQ, 2 STIM, 3 DAQ_STIM
    uint16_t Channel;     //
    uint8_t MaxDAQList;   //
    uint8_t TimeCycle;    //
    uint8_t TimeUnit;     //
    uint8_t Priority;     //
} tA2L_XCP_Event;

typedef struct tA2L_XCP_DAQOptions {
    uint8_t Flags;            // A2LXcpDaq_*
    uint32_t StimGranularity; // 1, 2, 4, 8
    uint8_t MaxODTEntrySizeStim;
    uint16_t TimestampTicks;  //
    uint32_t TimestampSize;   // a2l_StrToTStampSize
    uint32_t TimestampUnit;   // a2l_StrToTStampRes
    uint32_t nDAQList;        //
    tA2L_XCP_DAQList *DAQList; // (owned)
    uint32_t nEvent;          //
    tA2L_XCP_Event *Event;    // (owned)
} tA2L_XCP_DAQOptions;

// Bits of tA2L_XCP_DAQOptions.Flags.
enum {
    A2LXcpDaq_Prescaler = 1,
    A2LXcpDaq_Resume = 2,
    A2LXcpDaq_PidOff = 4,
    A2LXcpDaq_BitStim = 8,
    A2LXcpDaq_Timestamp = 16,      // a TIMESTAMP_SUPPORTED block was read
    A2LXcpDaq_TimestampFixed = 32,
    A2LXcpDaq_Stim = 64            // a STIM block was read
};

typedef struct tA2L_XCP_DAQ {
    uint32_t ConfigType;         // 0 STATIC, 1 DYNAMIC
    uint16_t MaxDAQ;             //
    uint16_t MaxEventChannel;    //
    uint8_t MinDAQ;              //
    uint8_t MaxODTEntrySizeDAQ;  //
    uint32_t OptType;            // a2l_StrToOptType
    uint32_t AddrExt;            // a2l_StrToAddrExt
    uint32_t IdentField;         // a2l_StrToIdentField
    uint32_t Granularity;        // 1, 2, 4, 8
    uint32_t OverloadInd;        // a2l_StrToOvldInd
    tA2L_XCP_DAQOptions *Options; // (owned), made at the first optional token
} tA2L_XCP_DAQ;

typedef struct tA2L_XCP_DAQListCANId {
    uint16_t DAQList; // DAQ list number
    uint32_t CANId;   // 0 for VARIABLE
} tA2L_XCP_DAQListCANId;

typedef struct tA2L_XCP_OnCAN {
    uint16_t Version;
    uint32_t CANIdBroadcast, CANIdMaster, CANIdSlave; // bit 31: extended identifier
    uint32_t Baudrate;
    uint8_t SamplePoint;
    uint32_t SampleRate; // 1 single, 2 dual, 3 triple
    uint8_t BTLCycles, SJW;
    uint32_t SyncEdge; // 1 single, 2 dual, 3 triple
    uint8_t CANFD;     // 1 when a CAN_FD block was read
    uint32_t FDDataBaudrate;
    uint8_t FDSamplePoint, FDSecondarySamplePoint, FDBTLCycles, FDSJW;
    uint32_t FDSyncEdge;
    uint32_t TransceiverDelayComp; // 0 off, 1 on
    uint8_t MaxDLC;                // 8, or the CAN_FD block's
    uint8_t MaxDLCRequired;
    uint32_t nDAQListCANId;
    tA2L_XCP_DAQListCANId *DAQListCANId; // (owned)
    tA2L_XCP_ProtocolLayer *ProtocolLayer; // nested (owned), NULL when absent
    tA2L_XCP_DAQ *DAQ;                     // nested (owned), NULL when absent
} tA2L_XCP_OnCAN;

typedef struct tA2L_XCP_OnIP {
    uint16_t Version;
    uint16_t Port;
    uint32_t Protocol; // 0 UDP, 1 TCP
    tA2L_XCP_ProtocolLayer *ProtocolLayer; // nested (owned)
    tA2L_XCP_DAQ *DAQ;                     // nested (owned)
    uint32_t AddrKind; // 0 host name, 1 IPv4 address
    char *HostName;    // the token as written (owned), AddrKind 0
    uint32_t Address;  // IPv4, first octet most significant, AddrKind 1
} tA2L_XCP_OnIP;

typedef struct tA2L_XCP_FlxBuffer {
    uint8_t Number;
    uint8_t MaxFlxLenKind, MaxFlxLen;   // kind 0 FIXED, 1 VARIABLE
    uint8_t SlotIdKind;                 // 0 fixed, 1 variable
    uint16_t SlotId;
    uint8_t OffsetKind, Offset;
    uint8_t CycleRepKind, CycleRep;
    uint8_t ChannelKind;
    uint32_t Channel; // 1 A, 2 B, 3 AB, 0 otherwise
    uint32_t PcktCmd, PcktResErr, PcktEvServ, PcktDAQ, PcktStim; // a2l_StrToFlx_PcktAssignType
} tA2L_XCP_FlxBuffer;

typedef struct tA2L_XCP_OnFlx {
    uint16_t Version, T1Flx;
    char *FibexFile, *ClusterId; // the raw tokens (owned)
    uint8_t NAX;
    uint32_t HeaderType;  // a2l_StrToFlx_HdrNAX
    uint32_t PacketAlign; // a2l_StrToPcktAlign
    tA2L_XCP_FlxBuffer InitialCmdBuffer, InitialResErrBuffer;
    uint32_t nPoolBuffer;
    tA2L_XCP_FlxBuffer *PoolBuffer; // (owned)
    tA2L_XCP_ProtocolLayer *ProtocolLayer;
    tA2L_XCP_DAQ *DAQ;
} tA2L_XCP_OnFlx;

typedef struct tA2L_XCP_OnSxI {
    uint16_t Version;
    uint32_t Baudrate;
    uint32_t TransferMode; // a2l_StrToSxI_TransferMode
    uint32_t Parity;       // 0 none, 1 odd, 2 even
    uint32_t StopBits;     // 1 or 2
    uint32_t HeaderLen;    // a2l_StrToHdrLen
    uint32_t Checksum;     // 0 none, 1 byte, 2 word
    tA2L_XCP_ProtocolLayer *ProtocolLayer;
    tA2L_XCP_DAQ *DAQ;
} tA2L_XCP_OnSxI;

typedef struct tA2L_XCP_USBEndpoint {
    uint8_t Number;
    uint32_t TransferType; // 2 bulk, 3 interrupt
    uint16_t MaxPacketSize;
    uint8_t PollingInterval;
    uint32_t MsgPacking; // 0 single, 1 multiple, 2 streaming
    uint32_t Alignment;  // a2l_StrToPcktAlign
    uint32_t RecommendedHostBufSize;
} tA2L_XCP_USBEndpoint;

typedef struct tA2L_XCP_USBDAQListEP {
    uint16_t DAQList;
    uint8_t FixedInGiven, FixedIn, FixedOutGiven, FixedOut;
} tA2L_XCP_USBDAQListEP;

typedef struct tA2L_XCP_USBAltSetting {
    uint8_t Number;
    char InterfaceString[101];
    uint32_t nOutEPOnlyStim;
    tA2L_XCP_USBEndpoint *OutEPOnlyStim; // (owned)
    uint32_t nInEPOnlyDAQ;
    tA2L_XCP_USBEndpoint *InEPOnlyDAQ; // (owned)
    tA2L_XCP_USBEndpoint InEPOnlyEvServ;
    uint32_t nDAQListEP;
    tA2L_XCP_USBDAQListEP *DAQListEP; // (owned)
} tA2L_XCP_USBAltSetting;

typedef struct tA2L_XCP_OnUSB {
    uint16_t Version, VendorId, ProductId;
    uint8_t nInterfaces;
    uint32_t HeaderLen; // a2l_StrToHdrLen
    tA2L_XCP_USBEndpoint OutEPCmdStim, InEPResErrDAQEvServ;
    tA2L_XCP_USBAltSetting *AltSetting; // (owned), NULL when absent
    tA2L_XCP_ProtocolLayer *ProtocolLayer;
    tA2L_XCP_DAQ *DAQ;
} tA2L_XCP_OnUSB;

// The contents of the IF_DATA XCP blocks of a project's module.
typedef struct tA2L_XCP {
    uint16_t XCPplusVersion; // the number after XCPplus, 0 for XCP
    tA2L_XCP_ProtocolLayer ProtocolLayer;
    tA2L_XCP_DAQ DAQ;
    tA2L_XCP_OnCAN OnCAN;
    tA2L_XCP_OnIP OnUDP, OnTCP;
    tA2L_XCP_OnFlx OnFlx;
    tA2L_XCP_OnSxI OnSxI;
    tA2L_XCP_OnUSB OnUSB;
} tA2L_XCP;

// Reads the IF_DATA XCP blocks of the A2L file (UTF-8 path, its /include files followed); a new
// record, NULL when the file cannot be opened. Release with a2l_FreeXCP_Data (NULL is ignored).
tA2L_XCP *a2l_ImportXCP_Data(const char *path);
void a2l_FreeXCP_Data(tA2L_XCP *xcp);

// The IF_DATA vocabularies: StrTo gives the code (an unknown word the code noted), ToStr a
// constant text (never NULL).
int a2l_StrToXCP_Cmd(const char *s); // command name -> 0xC8..0xFF, "NO_COMMAND" and other 0
const char *a2l_XCP_CmdToStr(int code);
int a2l_StrToGranODTEntrySizeStim(const char *s); // 1, 2, 4, 8; other 1
const char *a2l_GranODTEntrySizeStimToStr(int code);
int a2l_StrToTStampSize(const char *s); // NO_TIME_STAMP 0, SIZE_BYTE 1, _WORD 2, _DWORD 4; other 0
const char *a2l_TStampSizeToStr(int code);
int a2l_StrToBitStimSupp(const char *s); // BITSTIM_SUPPORTED 1; other 0
const char *a2l_BitStimSuppToStr(int code);
int a2l_StrToTStampRes(const char *s); // UNIT_1NS 0 ... UNIT_1S 9; other 6
const char *a2l_TStampResToStr(int code);
int a2l_StrToDAQdir(const char *s); // DAQ 1, STIM 2, DAQ_STIM 3; other 1
const char *a2l_DAQdirToStr(int code);
int a2l_StrToCAN_Sample(const char *s); // SINGLE 1, DUAL 2, TRIPLE 3; other 1
const char *a2l_CAN_SampleToStr(int code);
int a2l_StrToCAN_TDC(const char *s); // OFF/TDC_OFF 0, ON/TDC_ON 1; other 0
const char *a2l_CAN_TDCToStr(int code);
int a2l_StrToSxI_TransferMode(const char *s);
const char *a2l_SxI_TransferModeToStr(int code);
int a2l_StrToSxI_Parity(const char *s);
const char *a2l_SxI_ParityToStr(int code);
int a2l_StrToSxI_StopBit(const char *s);
const char *a2l_SxI_StopBitToStr(int code);
int a2l_StrToSxI_ChkSum(const char *s);
const char *a2l_SxI_ChkSumToStr(int code);
int a2l_StrToHdrLen(const char *s);
const char *a2l_HdrLenToStr(int code);
int a2l_StrToFlx_HdrNAX(const char *s);
const char *a2l_Flx_HdrNAXToStr(int code);
int a2l_StrToPcktAlign(const char *s);
const char *a2l_PcktAlignToStr(int code);
int a2l_StrToUSBxmitType(const char *s);
const char *a2l_USBxmitTypeToStr(int code);
int a2l_StrToUSB_MsgPacking(const char *s);
const char *a2l_USB_MsgPackingToStr(int code);
int a2l_StrToFlx_PcktAssignType(const char *s);
const char *a2l_Flx_PcktAssignTypeToStr(int code);
int a2l_StrToFlx_Channel(const char *s);
const char *a2l_Flx_ChannelToStr(int code);
int a2l_VariableStrToBool(const char *s); // "VARIABLE" 1, other 0
const char *a2l_BoolToVariableStr(int flag);
// Dotted IPv4 text (leading non-digits such as a quote skipped) -> address, first octet most
// significant; back into buffer (16 bytes) as "%u.%u.%u.%u", returning value.
uint32_t a2l_StrToIP(const char *s);
uint32_t a2l_IPToStr(uint32_t value, char *buffer);

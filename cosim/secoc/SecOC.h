// SecOC configuration of one rest-bus instance: its secret keys and Data ID table, freshness-value
// structures and synchronisation records, and the crypto service managers (CSMs) in use; and the
// two process-wide registries through which user code adds freshness value managers (FVMs) and
// CSMs. Read once while the rest-bus parameters are read (that thread only); key bytes never
// reach the log.
#pragma once

#include "cosim/secoc/Crypto.h"

#include <cstdint>

struct tInfo;
struct tSecOCPDU;
struct tRBS;
struct tRBS_PDU;
struct tRBS_Sig;

enum {
    SecOC_nRegistrySlots = 100,
    SecOC_MaxKeyLen = 64, // [bytes]
    SecOC_MaxMACLen = 64, // [bytes]
};

// Flags of a SecOC instance.
enum : unsigned {
    SecOC_TxTruncatedFV = 0x1,
    SecOC_RxSuppress = 0x10,
    SecOC_LogVerification = 0x100,
    SecOC_WarnVerification = 0x200,
    SecOC_OEM = 0x10000000,
};

// ---- managers registered by user code ----

struct tSecOCCSM {
    const char *Name;
    void *(*New)(tInfo *inf, const char *prefix);
    void (*MainFunction)(void *csmData, void *rbs, int rbsIndex); // optional
    void (*Cleanup)(tSecOCCSM *csm, void *csmData);
    // MAC into mac (64 bytes), its length into *macLen [bytes]; negative on failure.
    int (*Generate)(const uint8_t *key, uint32_t keyLen, const uint8_t *in, uint32_t inLen,
                    uint8_t *mac, uint32_t *macLen, void *csmData);
    // 0 when the first bits of the MAC equal rxMac, negative otherwise.
    int (*Verify)(const uint8_t *key, uint32_t keyLen, const uint8_t *in, uint32_t inLen,
                  const uint8_t *rxMac, uint32_t bits, void *csmData);
};

struct tSecOCFVM {
    void *User; // not used by the program
    const char *Name;
    void *(*New)(tInfo *inf, const char *prefix);
    void (*MainFunction)(void *fvmData, void *rbs, int rbsIndex); // optional
    void *GetRxFV, *GetRxFVFVAuth, *GetTxFV, *GetTxFVTrunc; // acquisition functions, below
    void (*Cleanup)(tSecOCFVM *fvm, void *fvmData);
};

// The FVM's acquisition functions (stored untyped in the descriptor); each returns a negative
// value on failure. FVs are 64-bit values, their lengths in bits.
// Transmission: the whole FV, or also a truncated one of the manager's own.
typedef int (*tSecOCGetTxFV)(void *fvmData, uint16_t fvId, uint64_t *fv, uint32_t *fvLen);
typedef int (*tSecOCGetTxFVTrunc)(void *fvmData, uint16_t fvId, uint64_t *fv, uint32_t *fvLen,
                                  uint64_t *truncFv, uint32_t *truncFvLen);
// Reception: the FV rebuilt from the truncated one received (and the upper part carried in the
// authentic PDU) at verification attempt `attempt`.
typedef int (*tSecOCGetRxFV)(void *fvmData, uint16_t fvId, const uint64_t *truncFv,
                             uint32_t truncFvLen, uint16_t attempt, uint64_t *fv, uint32_t *fvLen);
typedef int (*tSecOCGetRxFVFVAuth)(void *fvmData, uint16_t fvId, const uint64_t *truncFv,
                                   uint32_t truncFvLen, const uint64_t *authFv, uint16_t authFvLen,
                                   uint16_t attempt, uint64_t *fv, uint32_t *fvLen);

// ---- records of a SecOC instance ----

struct tSecOCKey {
    unsigned KeyID;
    unsigned Len;                  // [bytes]
    uint8_t Bytes[SecOC_MaxKeyLen];
};

struct tSecOCDataIdEntry {
    unsigned DataId;
    tSecOCKey *Key;
};

struct tSecOCFVPart {
    int StartBit;
    int Len;       // [bits]
    uint64_t Mask; // bits transmitted (set when the PDUs are known)
    uint64_t Value;
    uint64_t Max;  // 2^Len - 1
};

struct tSecOCSync;

struct tSecOCFVStruct {
    int FVId;
    tSecOCFVPart Part[4]; // reset flag, message counter, reset counter, trip counter (LSB upward)
    tSecOCSync *Sync;     // NULL: none
};

struct tSecOCSync {
    int FVId;
    int SyncDataId;
    double tLastReset; // [s]
    double ResetPeriod; // [ms]
    uint64_t Value;    // reset counter in bits 0..S-1, trip counter above
    tSecOCFVPart ResetCounter, TripCounter;
    tSecOCPDU *PDU;    // the PDU that transmits the synchronisation message
};

struct tSecOCCSMInst {
    tSecOCCSM *CSM;
    void *CSMData;
    uint8_t DefKey[SecOC_MaxKeyLen];
    unsigned DefKeyLen; // [bytes]
};

struct tSecOC {
    int RBSIndex;
    char *Text;        // value of <prefix>SecOC
    unsigned Flags;    // SecOC_...
    uint8_t DefKey[16];
    unsigned DefKeyLen; // 0: none
    int nDataIds;
    tSecOCDataIdEntry **DataIds;
    int nKeys;
    tSecOCKey **Keys;
    int nFVs;
    tSecOCFVStruct **FVs;
    int nSyncs;
    tSecOCSync **Syncs;
    int nPDUs;
    tSecOCPDU **PDUs;
    tSecOCFVM *FVM;
    void *FVMData;
    unsigned nCSMs;
    tSecOCCSMInst **CSMs;
    void (*PreEncode)(tSecOCPDU *), (*PostEncode)(tSecOCPDU *);
    void (*PreVerification)(tSecOCPDU *);
    int (*PostVerification)(tSecOCPDU *); // its result replaces the verification's
    int nConfigErrors; // secured PDUs that cannot be secured (no key, no manager): start-up fails
};

// Freshness kinds of a secured PDU (any other value: time stamp).
enum {
    SecOC_FVCounter = 0,
    SecOC_FVSyncMaster = 2,
    SecOC_FVSyncSlave = 3,
    SecOC_FVFunctions = 4,
    SecOC_FVTimeStamp = 5,
};

// One secured PDU of the rest-bus simulation: read with the bus description (cosim/rbs), freed
// by SecOC_Delete with its buffers. Lengths and start bits in bits unless said otherwise.
struct tSecOCPDU {
    tRBS *RBS;
    char *Name;
    const uint8_t *Key; // a key of the SecOC instance (not owned), NULL none
    unsigned KeyLen;    // [bytes]
    int KeyId;          // -1 none given
    int DataId;         // its 16 low bits are authenticated
    int FVId;
    int FVKind;         // SecOC_FV...
    tSecOCSync *Sync;   // synchronisation master: its record
    uint64_t FV;
    int FVLenFVM;
    uint64_t TruncFVFVM;
    int TruncFVLenFVM;
    // Synchronisation slave: a copy of its structure (the stored counters in the parts' values).
    // Counter: Part[1].Len the FV length, Part[1].Mask the truncated FV's mask, Part[1].Value
    // the last FV accepted.
    tSecOCFVStruct FVParts;
    int TxFVStart;
    int FVLen;
    int TruncFVLen;
    uint64_t TruncFVMask;
    int Attempts;
    tRBS_Sig *FVSignal;  // "Freshness"
    char *Algorithm;
    int MACStart, MACLen;
    int AuthLen;
    int AuthFVLen, AuthFVStart, AuthFVOrder; // AuthFVLen -1: none
    tRBS_Sig *MACSignal; // "AuthInfo"
    int MsgLinkLen, MsgLinkSrc, MsgLinkDst, MsgLinkOrder;
    tRBS_Sig *MsgLinkSignal; // "MessageLink"
    int SecureAreaOffset, SecureAreaLen; // [bytes]; length -1: none
    tRBS_PDU *PDU;
    int LastECUState;
    uint8_t *RxPDU;
    int RxNew, RxAuthNew;
    uint8_t *AuthPDU;
    uint8_t *Msg;
    unsigned MsgSize; // [bytes]
    tSecOCCSM *CSM;
    void *CSMData;
    // Run time: the last securing failed (its frame stays unsent); failures counted, warned once.
    int TxFailed;
    unsigned TxFailures;
    int TxFailWarned;
    // A gateway copy's record: the received PDU's record whose verification it takes (it is
    // never verified itself: its own freshness state serves the forwarding); NULL otherwise.
    tSecOCPDU *RxOf;
    int RxResult; // the last verification's result
    // The built-in manager's key expanded once at start-up (CSMData points here then): Key is
    // the key it was expanded from, a CMAC under any other key expands that one.
    struct {
        const uint8_t *Key;
        tCMACKeyCtx Ctx;
    } CMACKey;
};

// Every bit of a quantity type's width set, by quantity type code (double, float, llong, ullong,
// long, ulong, int, uint, short, ushort, char, uchar). A freshness, authenticator or message-link
// signal holds it between sends: the marker that no quantity has written the value since.
enum { SecOC_nQuantTypes = 12 };
extern const uint64_t SecOC_BitMask[SecOC_nQuantTypes];

// ---- instance ----

// NULL when <prefix>SecOC is absent or the configuration is faulty (logged).
tSecOC *SecOC_New(tInfo *inf, const char *prefix, int rbsIndex);
void SecOC_Delete(tSecOC *secoc);
tSecOCFVStruct *SecOC_FindFV(tSecOC *secoc, int fvId);
// The process-wide log switches of each PDU's securing and verification.
int SecOC_LogTxOn(void);
int SecOC_LogRxOn(void);

// ---- registries ----
// Register: 0 in the first free slot, 1 the name was met before it, -1 NULL, no name or full.
// Get: NULL name gives the first one. Unregister: 0 cleared, -1 none; NULL name the first one.

int SecOC_Register_FVM(tSecOCFVM *fvm);
tSecOCFVM *SecOC_Get_FVM(const char *name);
int SecOC_Unregister_FVM(const char *name);
int SecOC_Register_CSM(tSecOCCSM *csm);
tSecOCCSM *SecOC_Get_CSM(const char *name);
int SecOC_Unregister_CSM(const char *name);

// ---- built-in CSM "VK_CMAC_AES128" ----

void *SecOC_AES_CMAC_New(tInfo *inf, const char *prefix); // NULL
void SecOC_AES_CMAC_Delete(tSecOCCSM *csm, void *csmData);
// -1 unless key (16 bytes) and input are given; else the CMAC and *macLen = 16.
int SecOC_AES_CMAC_Generate(const uint8_t *key, uint32_t keyLen, const uint8_t *in, uint32_t inLen,
                            uint8_t *mac, uint32_t *macLen, void *csmData);
// 0 when the first bits of the CMAC, in truncateMAC's form, equal rxMac (the received truncated
// MAC, a little-endian integer of ceil(bits / 8) bytes; compared in constant time), else -1.
int SecOC_AES_CMAC_Verify(const uint8_t *key, uint32_t keyLen, const uint8_t *in, uint32_t inLen,
                          const uint8_t *rxMac, uint32_t bits, void *csmData);

// ---- MAC helpers ----

// The first bits bits of the MAC (its most significant ones, the bytes read as one big-endian
// number) into out as a little-endian integer of ceil(bits / 8) bytes. bits is at most
// 8 * macBytes; more are not taken.
void truncateMAC(const uint8_t *mac, uint32_t macBytes, uint32_t bits, uint8_t *out);
// With MAC logging on: the key's length (never its bytes), the input's and the MAC's bytes.
void MAC_Logging(const uint8_t *key, uint32_t keyLen, const uint8_t *in, uint32_t inLen,
                 const uint8_t *mac, uint32_t macLen);

// For user CSMs: the MAC of the whole size into mac and *macLen, logged by MAC_Logging. A CMAC
// key shorter than 16 bytes gives no MAC (*macLen = 0).
void VK_CMAC_AES128(const uint8_t *key, uint32_t keyLen, const uint8_t *in, uint32_t inLen,
                    uint8_t *mac, uint32_t *macLen);
void VK_HMAC_SHA224(const uint8_t *key, uint32_t keyLen, const uint8_t *in, uint32_t inLen,
                    uint8_t *mac, uint32_t *macLen);
void VK_HMAC_SHA256(const uint8_t *key, uint32_t keyLen, const uint8_t *in, uint32_t inLen,
                    uint8_t *mac, uint32_t *macLen);
void VK_HMAC_SHA384(const uint8_t *key, uint32_t keyLen, const uint8_t *in, uint32_t inLen,
                    uint8_t *mac, uint32_t *macLen);
void VK_HMAC_SHA512(const uint8_t *key, uint32_t keyLen, const uint8_t *in, uint32_t inLen,
                    uint8_t *mac, uint32_t *macLen);
void VK_SHA224(const uint8_t *in, uint32_t inLen, uint8_t *digest, uint32_t *digestLen);
void VK_SHA256(const uint8_t *in, uint32_t inLen, uint8_t *digest, uint32_t *digestLen);
void VK_SHA384(const uint8_t *in, uint32_t inLen, uint8_t *digest, uint32_t *digestLen);
void VK_SHA512(const uint8_t *in, uint32_t inLen, uint8_t *digest, uint32_t *digestLen);

// SecOC configuration of one rest-bus instance: its secret keys and Data ID table, freshness-value
// structures and synchronisation records, and the crypto service managers (CSMs) in use; and the
// two process-wide registries through which user code adds freshness value managers (FVMs) and
// CSMs. Read once while the rest-bus parameters are read (that thread only); key bytes never
// reach the log.
#pragma once

#include <cstdint>

struct tInfo;
struct tSecOCPDU; // secured PDU record of the rest-bus simulation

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
    void *GetRxFV, *GetRxFVFVAuth, *GetTxFV, *GetTxFVTrunc; // acquisition functions
    void (*Cleanup)(tSecOCFVM *fvm, void *fvmData);
};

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
    void (*PreVerification)(tSecOCPDU *), (*PostVerification)(tSecOCPDU *);
};

// ---- instance ----

// NULL when <prefix>SecOC is absent or the configuration is faulty (logged).
tSecOC *SecOC_New(tInfo *inf, const char *prefix, int rbsIndex);
void SecOC_Delete(tSecOC *secoc);
tSecOCFVStruct *SecOC_FindFV(tSecOC *secoc, int fvId);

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

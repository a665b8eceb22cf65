// ZID data dictionary: the quantities a server publishes (name, unit, types, states, address),
// its bookkeeping of changes between two publications, the value-type table with its typed
// accessors, and every wire encoding of a dictionary or of a change (plain full and delta forms,
// zlib record stream, first-states block) with the decoders a client uses.
#pragma once

#include <cstdint>
#include <cstdio>

// ---- value types ----

enum tZidType {
    ZidType_Double = 0, // "double", 8 bytes
    ZidType_Float = 1,  // "float", 4 bytes
    ZidType_Int = 2,    // "int", 4 bytes
    ZidType_UInt = 3,   // "uint", 4 bytes
    ZidType_Short = 4,  // "short", 2 bytes
    ZidType_UShort = 5, // "ushort", 2 bytes
    ZidType_Char = 6,   // "char", 1 byte
    ZidType_UChar = 7,  // "uchar", 1 byte
    ZidType_LLong = 8,  // "llong", 8 bytes
    ZidType_ULLong = 9, // "ullong", 8 bytes
    ZidType_nTypes = 10
};

// Reads the variable at addr as double (unsigned types as unsigned).
typedef double (*tZidGetFunc)(const void *addr);
// Converts value to the type (truncation toward zero, integers keep the low bits) and stores it.
typedef void (*tZidSetFunc)(double value, void *addr);

typedef struct tZidTypeInfo {
    const char *Name; // type name; NULL in the closing row
    int Size;         // bytes of a value; 0 in the closing row
    int PublicCode;   // number under which users of the dictionary see the type
    int ClientType;   // type in which a receiving client stores a value of this wire type
    tZidGetFunc Get;
    tZidSetFunc Set;
} tZidTypeInfo;

// Rows 0..9 indexed by type number, closed by a row with size 0 and no name.
extern const tZidTypeInfo ZidTypeTable[ZidType_nTypes + 1];

// Fills the requested outputs (NULL pointers are skipped) for a type 0..9; 0, or -1 for any
// other type.
int ZidGetTypeInfo(int type, tZidGetFunc *getter, tZidSetFunc *setter, int *size);

double DictGetFPDouble(const void *addr);
double DictGetFPSingle(const void *addr);
double DictGetInt32(const void *addr);
double DictGetUInt32(const void *addr);
double DictGetInt16(const void *addr);
double DictGetUInt16(const void *addr);
double DictGetInt8(const void *addr);
double DictGetUInt8(const void *addr);
double DictGetInt64(const void *addr);
double DictGetUInt64(const void *addr);
void DictSetFPDouble(double value, void *addr);
void DictSetFPSingle(double value, void *addr);
void DictSetInt32(double value, void *addr);
void DictSetUInt32(double value, void *addr);
void DictSetInt16(double value, void *addr);
void DictSetUInt16(double value, void *addr);
void DictSetInt8(double value, void *addr);
void DictSetUInt8(double value, void *addr);
void DictSetInt64(double value, void *addr);
void DictSetUInt64(double value, void *addr);

// ---- dictionary records ----

enum tZidEntryState {
    ZidEntry_Stable = 0,
    ZidEntry_New = 1,
    ZidEntry_Deleted = 2,
    ZidEntry_Modified = 3
};

enum tZidDictStatus {
    ZidDict_NeverClosed = 0,
    ZidDict_Closed = 1,  // closed, nothing pending
    ZidDict_Changed = 2, // changed since the last close
};

// Attribute bits of a quantity (entry flags) and the two bits the wire adds to type byte 1.
enum {
    ZidFlag_M = 0x01,           // shown as "M" by zidDict2File
    ZidFlag_WireDouble = 0x04,  // wire only: type byte 1 carries a double
    ZidFlag_WireDouble4 = 0x08, // wire only: type byte 1 carries a double sent as float
    ZidFlag_W = 0x10,           // shown as "W"
    ZidFlag_D = 0x20            // shown as "D"
};

enum {
    ZidDictZRecMax = 1012,     // longest zlib record
    ZidDictZChunk = 16384,     // inflate chunk of the zlib decoder
    ZidDictMaxStates = 255,    // nStates travels in one byte
    ZidDictMaxNameUnit = 1000, // name length + unit length, so that every zlib record fits
    // Most records the zlib decoder accepts in one stream: bounds what a hostile stream (which
    // compresses about 1000:1) can make the client allocate.
    ZidDictZMaxRecords = 1 << 20
};

typedef struct tZidDictEntry {
    char *Name;                   // full quantity name (owned); the sort key, byte-wise
    char *Unit;                   // unit text (owned), may be empty
    int PublicCode;               // public code of the storage type
    int Flags;                    // attribute bits; never ZidFlag_WireDouble/ZidFlag_WireDouble4
    int nStates;                  // discrete states, 0 for a continuous quantity; <= 255
    int FirstState;               // value of the first state (-128..127); 0 when nStates is 0
    void *Address;                // the variable (or its parked copy); NULL on a client
    int Type;                     // storage type of the variable, 0..9
    int SentType;                 // type on the wire, 0..9
    int Double4;                  // 1 when a double variable is sent as float
    int State;                    // tZidEntryState
    int PrevState;                // state before the entry was deleted
    int Index;                    // position at the last close; -1 before
    int Generation;               // dictionary generation at the last definition
    struct tZidDictEntry *Old;    // published definition while modified (relaxed redefinitions)
    struct tZidDictEntry *Shadow; // value copy for the other thread's duplicate (owned)
} tZidDictEntry;

typedef struct tZidDict {
    tZidDictEntry **Items; // 0..nClosed-1 published (sorted); then the new ones (sorted)
    int nClosed;           // entries of the published part
    int nItems;            // all entries
    int Capacity;          // 31, 63, 127, ... (each doubled plus one)
    int Status;            // tZidDictStatus
    int ClosedOnce;        // 1 after the first close
    int DictId;            // version number kept by the owner
    int Changes;           // pending changes: new + modified + deleted of the published part
    int Generation;        // current generation, 1 at creation; advanced by the owner
    uint8_t Has64;         // 1 once an entry of type 8 or 9 was defined
    uint8_t Duplicate;     // 1 for a duplicate, whose entries belong to another dictionary
} tZidDict;

// Non-zero: published quantities may be redefined, and a redefinition back to the published
// definition makes the entry stable again. 0 by default; a server option.
extern int zidRelaxedRedefs;

// ---- types and values ----

// The entry's variable address; *code (public code), *getter and *setter (accessors of the
// storage type) are filled when not NULL.
void *zidDictGetVar(const tZidDictEntry *entry, int *code, tZidGetFunc *getter,
                    tZidSetFunc *setter);

// ---- dictionary lifetime ----

// Empty dictionary with room for size entries; NULL when out of memory.
tZidDict *zidCreateDict(int size);
// Frees the entries (unless dict is a duplicate) and the dictionary. Delete a duplicate before
// its source: its entries are the source entries' shadows.
void zidDeleteDict(tZidDict *dict);
// Read-only duplicate of the published part for another thread: every entry's shadow receives a
// copy of the entry (name, unit, old copy and shadow cleared) and the duplicate's array points
// to the shadows. Making a new duplicate rewrites the shadows, so it replaces the previous one.
// NULL for a duplicate or when out of memory.
tZidDict *zidDuplicateDict(tZidDict *dict);

// ---- finding ----

tZidDictEntry *zidFindDictEntry(const tZidDict *dict, const char *name); // published part
// Binary search in the published part, or among the new entries (index from the array start).
// 1 when found; *index is the position of the entry or where it would be inserted.
int zidFindDictEntryIdx(int *index, const tZidDict *dict, const char *name);
int zidFindNewDictEntryIdx(int *index, const tZidDict *dict, const char *name);

// ---- defining and removing ----
// A definition is valid when type and sentType are 0..9, nStates is 0..255 (and 0 for the
// floating-point storage types 0 and 1), FirstState is 0 without states and -128..127 with
// them, and name and unit fit a zlib record (ZidDictMaxNameUnit).

// New entry (state new) inserted at position (nClosed..nItems; -1: at the end); the new part
// must stay sorted, zidFindNewDictEntryIdx gives the position. NULL for an invalid definition
// or position (dictionary unchanged).
tZidDictEntry *zidAddDictEntry(tZidDict *dict, const char *name, const char *unit, int type,
                               int sentType, int double4, int nStates, int firstState, int flags,
                               void *address, int position);
// Redefines an existing entry; 0, or ZidErr_DataDef for an invalid definition (entry unchanged).
int zidUpdateDictEntry(tZidDict *dict, tZidDictEntry *entry, const char *unit, int type,
                       int sentType, int double4, int nStates, int firstState, int flags,
                       void *address);
// New variable address (also in the shadow); a deleted entry returns to its previous state.
// Returns the dictionary generation now stored in the entry.
int zidUpdateDictEntryPtr(tZidDict *dict, tZidDictEntry *entry, void *address);
// Marks the entry deleted; returns its previous state.
int zidDelDictEntry(tZidDict *dict, tZidDictEntry *entry);
// Deletes every published entry whose generation is below the dictionary's.
void zidPurgeDict(tZidDict *dict);
// Publishes: frees the deleted entries, sorts all, numbers them, status closed. Entry states and
// the change count stay until zidStabilizeDictEntries.
void zidCloseDict(tZidDict *dict);
void zidStabilizeDictEntries(tZidDict *dict); // frees old copies, all published entries stable
// Copies every value into an 8-byte slot of a new block (free() it when no entry points there
// any more) and points each entry and its shadow at its slot; NULL for an empty dictionary.
void *zidDictParkQuants(tZidDict *dict);

// ---- output ----

void zidPrintDictEntry(const tZidDictEntry *entry);  // standard output
void zidPrintDict(const tZidDict *dict);             // standard output
void zidDict2File(FILE *file, const tZidDict *dict); // text listing of the published part
void zidLogDictState(const tZidDict *dict);          // one log line; checks the change count

// ---- encoders ----
// msg is a message buffer of ZidMsgMaxSize bytes owned by the caller. Results are the message
// length (or the compressed length), or ZidErr_DictOverflow when the message limit would be
// passed; the message is then not usable.

// Plain full form of the published part into an Accept message: byte-order flag (bytes 20-21),
// entry count (24-25), entries from 26. Kind, length, mask and version are the caller's. Also
// ZidErr_DictOverflow for 65536 or more entries.
int zidDict2MsgZ(const tZidDict *dict, void *msg);
// Plain delta form into a DictDelta message: count (16-17), records from 18. Run before the
// close: it reads the entry states and the published part of the last close.
int zidDictDelta2Msg(const tZidDict *dict, void *msg);
// Appends the first-states block at offset; returns the new length. The delta form (deltaForm
// non-zero) lists new and modified entries and runs after the close (indices of the new state).
int zidFirstStates2Msg(const tZidDict *dict, void *msg, int offset, int deltaForm);
// Zlib record stream (full or delta form) into dst of room bytes; *count receives the number of
// records. Returns the compressed length, ZidErr_DictOverflow when it does not fit, ZidErr_Zlib
// on another zlib error. Needs zidInitZStream; uses the library-wide stream (one thread).
int zidDict2MsgZlib(int *count, const tZidDict *dict, void *dst, int room, int deltaForm);
// Sets up the library-wide deflate stream (level 9); 0 or ZidErr_Zlib. Again: starts anew.
int zidInitZStream(int windowBits, int memLevel);
void zidFreeZStream(void);
// Logs "ZID: %s: %s=%d %s" (function, zlib call, result, stream message); returns ZidErr_Zlib.
int zidZErr(const char *function, const char *call, int code);

// ---- decoders (client side) ----
// msg is a received message of len bytes whose length field must equal len. Entries are
// appended to dict; the client then closes the dictionary (zidCloseDict), which sorts and
// numbers them, applies the first-states block and stabilises. Results: the offset behind the
// entries (where the first-states block starts), ZidErr_InvalidParam for a damaged message,
// ZidErr_DataDef for an invalid definition. After a failure dict may hold part of the message:
// discard it. Names are rebuilt in one library-wide buffer (one thread at a time).

int zidMsg2Dict(tZidDict *dict, const void *msg, int len);      // older Accept, no prefixes
int zidMsg2DictZ(tZidDict *dict, const void *msg, int len);     // Accept
int zidMsg2DictDelta(tZidDict *dict, const void *msg, int len); // DictDelta
// Applies the first-states block at offset to entries[0..nEntries-1] (the array after the
// close) when offset lies before len; returns the offset behind the block (offset itself when
// there is none), or ZidErr_InvalidParam (a truncated block, an index beyond nEntries).
int zidMsg2FirstStates(tZidDictEntry *const *entries, int nEntries, const void *msg, int len,
                       int offset);
// Inflates a zlib record stream of length bytes (the caller checked that they lie within the
// message) and applies its count records: full form (deltaForm 0) adds entries, delta form adds,
// deletes and modifies. 0; ZidErr_Internal when the number of records differs from count (the
// decoder stops at the first record too many); ZidErr_DictOverflow for a count above
// ZidDictZMaxRecords; ZidErr_InvalidParam for a damaged record; ZidErr_DataDef; ZidErr_Zlib.
// Count or length 0: 0 at once.
int zidMsgZlib2Dict(tZidDict *dict, const void *data, int length, int count, int deltaForm);

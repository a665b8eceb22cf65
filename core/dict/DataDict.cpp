// Quantity dictionary: owns every tDDictEntry in one pointer array, found by name through a hash
// index (entries never move), builds names from declaration contexts, applies overrides, and declares
// each entry to the ZID server, holding the server's cyclic data back while the dictionary
// changes. Declarations run at start-up and test-run start, never in the cycle.
#include "core/dict/DataDict_Internal.h"
#include "core/rt/Log.h"
#include "zid/Zids.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>

// Two structures hold the same entries: the array DDict.Entries for walking and the hash index
// ByName for look-up. A declaration passes from a typed DDef function to DDictAddEntry, which
// completes the name from its context, lets overrides replace arguments, fills the entry and hands
// it to the ZID server. A look-up of an unknown name can leave a placeholder, which a later
// declaration of that name turns into the real entry at the same address. DDictInit must come
// first, since declarations and look-ups give NULL before it. The first new name of a phase
// switches the server to explicit mode, and DDictReady closes the phase.
tDDict DDict;
int _DDictDebug = 0;

// ---- type conversions ----

namespace {

// Truncation toward zero; out-of-range values saturate and NaN gives 0, so that no store is
// undefined behaviour.
int64_t toI64(double v)
{
    // Only NaN differs from itself, and both range tests below would be false for it.
    if (!(v == v)) return 0;
    // As a double this constant rounds up to 2^63, so the test catches the first value that does
    // not fit; the next double below it, 2^63 - 1024, still converts.
    if (v >= 9223372036854775807.0) return INT64_MAX;
    if (v <= -9223372036854775808.0) return INT64_MIN;
    return int64_t(v);
}

int32_t toI32(double v)
{
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return int32_t(v);
}

// Copying the bytes keeps the access defined whatever the alignment or declared type of the
// variable behind the untyped pointer.
template <typename T>
T load(const void *var)
{
    T x;
    memcpy(&x, var, sizeof x);
    return x;
}

template <typename T>
void store(void *var, T x)
{
    memcpy(var, &x, sizeof x);
}

} // namespace

double DDictGetDouble(const void *var)
{
    return load<double>(var);
}
double DDictGetFloat(const void *var)
{
    return load<float>(var);
}
// A double holds whole numbers exactly up to 2^53, so larger contents are rounded:
// 9007199254740993 is read as 9007199254740992. The unsigned reader below has the same limit.
double DDictGetLLong(const void *var)
{
    return double(load<int64_t>(var));
}
double DDictGetULLong(const void *var)
{
    return double(load<uint64_t>(var));
}
// Long means 32 bits here, whatever size the platform gives its own long.
double DDictGetLong(const void *var)
{
    return load<int32_t>(var);
}
double DDictGetULong(const void *var)
{
    return load<uint32_t>(var);
}
double DDictGetInt(const void *var)
{
    return load<int32_t>(var);
}
double DDictGetUInt(const void *var)
{
    return load<uint32_t>(var);
}
double DDictGetShort(const void *var)
{
    return load<int16_t>(var);
}
double DDictGetUShort(const void *var)
{
    return load<uint16_t>(var);
}
double DDictGetChar(const void *var)
{
    return load<int8_t>(var);
}
double DDictGetUChar(const void *var)
{
    return load<uint8_t>(var);
}

void DDictSetDouble(double v, void *var)
{
    store(var, v);
}
void DDictSetFloat(double v, void *var)
{
    store(var, float(v));
}
void DDictSetLLong(double v, void *var)
{
    store(var, toI64(v));
}
// The signed conversion covers only values below 2^63, so from there on 2^63 is subtracted, the
// rest converted and the top bit put back: 2^63 + 2048 converts 2048 and sets bit 63. From 2^64 on
// the rest saturates and all 64 bits are set. A negative value wraps, so -1 also gives all bits
// set.
void DDictSetULLong(double v, void *var)
{
    const double two63 = 9223372036854775808.0;
    uint64_t x = v >= two63 ? uint64_t(toI64(v - two63)) | (uint64_t(1) << 63) : uint64_t(toI64(v));
    store(var, x);
}
void DDictSetLong(double v, void *var)
{
    store(var, toI32(v));
}
// Goes through 64 bits because toI32 would cut 3000000000 down to 2147483647. The low 32 bits are
// kept, so 4294967296 stores 0 and -1 stores 4294967295.
void DDictSetULong(double v, void *var)
{
    store(var, uint32_t(uint64_t(toI64(v))));
}
void DDictSetInt(double v, void *var)
{
    store(var, toI32(v));
}
void DDictSetUInt(double v, void *var)
{
    store(var, uint32_t(uint64_t(toI64(v))));
}
// Saturates at 32 bits first and then keeps the low 16, so a value beyond the short range wraps:
// 40000 is read back as -25536, 70000 as 4464. The char setters do the same with 8 bits, where 300
// becomes 44.
void DDictSetShort(double v, void *var)
{
    store(var, uint16_t(uint32_t(toI32(v))));
}
void DDictSetUShort(double v, void *var)
{
    store(var, uint16_t(uint32_t(toI32(v))));
}
void DDictSetChar(double v, void *var)
{
    store(var, uint8_t(uint32_t(toI32(v))));
}
void DDictSetUChar(double v, void *var)
{
    store(var, uint8_t(uint32_t(toI32(v))));
}

// Indexed by the type code, so the rows must stand in the order of the DDict_ type constants; a
// row out of place would give entries handlers of the wrong width. The empty last row belongs to
// DDict_nTypes, the code DDictStr2Type returns for an unknown text.
const tDDTypeInfo DDTypeInfo[DDict_nTypes + 1] = {
    {"double", 8, DDictGetDouble, DDictSetDouble},
    {"float", 4, DDictGetFloat, DDictSetFloat},
    {"llong", 8, DDictGetLLong, DDictSetLLong},
    {"ullong", 8, DDictGetULLong, DDictSetULLong},
    {"long", 4, DDictGetLong, DDictSetLong},
    {"ulong", 4, DDictGetULong, DDictSetULong},
    {"int", 4, DDictGetInt, DDictSetInt},
    {"uint", 4, DDictGetUInt, DDictSetUInt},
    {"short", 2, DDictGetShort, DDictSetShort},
    {"ushort", 2, DDictGetUShort, DDictSetUShort},
    {"char", 1, DDictGetChar, DDictSetChar},
    {"uchar", 1, DDictGetUChar, DDictSetUChar},
    {nullptr, 0, nullptr, nullptr},
};

// Same index as DDTypeInfo, but these spellings are the ones DDictStr2Type accepts; the lower-case
// names in the table above serve the messages.
static const char *const TypeNames[DDict_nTypes] = {"Double", "Float",  "LLong", "ULLong",
                                                    "Long",   "ULong",  "Int",   "UInt",
                                                    "Short",  "UShort", "Char",  "UChar"};
// Indexed by place code; the range checks below take DDictPlace_Private as the last one.
static const char *const PlaceNames[] = {"None", "IO_In", "DM",     "VC",
                                         "BC",   "PTC",   "IO_Out", "Private"};

const char *DDictType2Str(tDDictType type)
{
    return type >= 0 && type < DDict_nTypes ? TypeNames[type] : "unknown";
}

// Compares with exact case and returns DDict_nTypes for NULL or an unknown text, so callers must
// test for that before using the result as a type. "Double4" maps to plain DDict_Double, and the
// distinction carried by DDictFlag_Double4 is lost here.
tDDictType DDictStr2Type(const char *text)
{
    if (!text) return DDict_nTypes;
    if (strcmp(text, "Double4") == 0) return DDict_Double;
    for (int i = 0; i < DDict_nTypes; i++)
        if (strcmp(text, TypeNames[i]) == 0) return i;
    return DDict_nTypes;
}

const char *DDictPlace2Str(tDDictPlace place)
{
    return place >= 0 && place <= DDictPlace_Private ? PlaceNames[place] : "unknown";
}

// An empty text is a valid way to say None, while NULL and unknown texts give -1.
tDDictPlace DDictStr2Place(const char *text)
{
    if (!text) return -1;
    if (!*text) return DDictPlace_None;
    for (int i = 0; i <= DDictPlace_Private; i++)
        if (strcmp(text, PlaceNames[i]) == 0) return i;
    return -1;
}

// ---- declaration contexts ----

enum { MaxPrefixLen = 255 };

// A context without memory for its prefix (said once): it names nothing, so that nothing is
// declared under a name without its prefix (each declaration through it fails).
enum { PrefixLost = -1 };

// Formats the prefix, replaces the old one and makes room for full names. A prefix longer than 255
// characters is cut without a message. A context that was marked PrefixLost becomes usable again
// when a later call succeeds.
static void setPrefix(tDDefault *def, const char *fmt, va_list ap)
{
    char buf[MaxPrefixLen + 1] = "";
    if (fmt) vsnprintf(buf, sizeof buf, fmt, ap);
    // Freed only after the formatting, so the arguments may point at the old prefix itself.
    free(def->Prefix);
    def->Prefix = strdup(buf);
    def->PrefixLen = int(strlen(buf));
    // The 59 extra bytes take a name of 58 characters and the terminator: the prefix "Car." gets
    // 63 bytes. An empty prefix needs no buffer because DDefFullname then returns the name itself.
    if (def->PrefixLen > 0 && def->NameBufSize < def->PrefixLen + 59) {
        free(def->NameBuf);
        def->NameBufSize = def->PrefixLen + 59;
        def->NameBuf = static_cast<char *>(malloc(size_t(def->NameBufSize)));
    }
    if (!def->Prefix || (def->PrefixLen > 0 && !def->NameBuf)) {
        LogErrF(1, "DDefPrefix(\"%s\"): Out of memory", buf);
        def->PrefixLen = PrefixLost;
        def->NameBufSize = def->NameBuf ? def->NameBufSize : 0;
    }
}

// NULL means that the context itself could not be made. When only the prefix found no memory, a
// context still comes back, marked PrefixLost. The caller frees it with DDefaultDelete.
tDDefault *DDefaultCreate(const char *fmt, ...)
{
    va_list ap;
    // The zeroed fields matter: setPrefix frees Prefix and NameBuf before it sets them.
    auto *def = static_cast<tDDefault *>(calloc(1, sizeof(tDDefault)));
    if (!def) {
        char buf[MaxPrefixLen + 1] = "";
        va_start(ap, fmt);
        if (fmt) vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        LogErrF(1, "DDefaultCreate(\"%s\"): Out of memory", buf);
        return nullptr;
    }
    va_start(ap, fmt);
    setPrefix(def, fmt, ap);
    va_end(ap);
    return def;
}

// Affects later declarations only, as existing entries hold their own copies of their full names.
void DDefPrefix(tDDefault *def, const char *fmt, ...)
{
    if (!def) return;
    va_list ap;
    va_start(ap, fmt);
    setPrefix(def, fmt, ap);
    va_end(ap);
}

void DDefaultDelete(tDDefault *def)
{
    if (!def) return;
    free(def->Prefix);
    free(def->NameBuf);
    free(def);
}

// Without a prefix the result is the caller's own text; otherwise it lies in the context's buffer
// and is valid until the next call with this context, a new prefix or its deletion. The name must
// not lie in that buffer, since it may be freed and is overwritten here. NULL means a lost prefix
// or no memory.
const char *DDefFullname(tDDefault *def, const char *name)
{
    if (!name) name = "";
    if (!def || def->PrefixLen == 0) return name;
    if (def->PrefixLen == PrefixLost) return nullptr;
    int need = def->PrefixLen + int(strlen(name)) + 1;
    if (def->NameBufSize < need) {
        // Doubles until the name fits: with a prefix of 4 and a name of 100 characters, 105 bytes
        // are needed and 63 grows to 126. The old contents are not kept, as both parts are copied
        // in below.
        int size = def->NameBufSize > 0 ? def->NameBufSize : def->PrefixLen + 59;
        while (size < need) size *= 2;
        free(def->NameBuf);
        def->NameBuf = static_cast<char *>(malloc(size_t(size)));
        def->NameBufSize = def->NameBuf ? size : 0;
        if (!def->NameBuf) return nullptr;
    }
    memcpy(def->NameBuf, def->Prefix, size_t(def->PrefixLen));
    memcpy(def->NameBuf + def->PrefixLen, name, strlen(name) + 1);
    return def->NameBuf;
}

// ---- entries ----

namespace {

// An entry with the storage it points at while it is a placeholder, so that this storage lives
// exactly as long as the entry (and stays valid for whoever linked to the placeholder). Models
// check an entry's first fields (variable, store handler, direct-access job and last write)
// every cycle: the block starts a cache line, so that they lie in one.
struct alignas(64) EntryBlock {
    // Must stay the first member: DDictGetEntryOrFake and DDictUninit cast an entry pointer back
    // to its block.
    tDDictEntry e;
    // Zeroed with the block, so a placeholder reads 0 until somebody writes to it.
    float fakeStore;
};

// Every entry by its name (the key is the entry's own copy). A declaration finds its entry here
// and appends a new one behind the array's sorted part, so that n declarations cost n steps;
// the name order is restored once, by DDict_Sort, when someone walks the array.
std::unordered_map<std::string_view, tDDictEntry *> ByName;

tDDictEntry *find(const char *name)
{
    auto it = ByName.find(name);
    return it == ByName.end() ? nullptr : it->second;
}

// A new entry of this name and unit; NULL, with nothing entered, when there was no memory for it.
tDDictEntry *insertEntry(const char *name, const char *unit)
{
    // Capacity goes 60, 120, 240 and so on. Only the pointers move, so entry addresses held
    // elsewhere stay valid.
    if (DDict.nEntries == DDict.Capacity) {
        int cap = DDict.Capacity > 0 ? DDict.Capacity * 2 : 60;
        auto *p = static_cast<tDDictEntry **>(realloc(DDict.Entries, sizeof(void *) * size_t(cap)));
        if (!p) return nullptr;
        DDict.Entries = p;
        DDict.Capacity = cap;
    }
    // The alignas pads the block's size to a multiple of 64, which aligned_alloc may demand. The
    // block is released with plain free.
    auto *b = static_cast<EntryBlock *>(aligned_alloc(alignof(EntryBlock), sizeof(EntryBlock)));
    if (!b) return nullptr;
    memset(static_cast<void *>(b), 0, sizeof *b);
    b->e.Name = strdup(name);
    b->e.Unit = strdup(unit);
    bool listed = false;
    if (b->e.Name && b->e.Unit) {
        try {
            // The key is a view of the entry's Name, so that text must be neither changed nor
            // freed while the entry is in the index.
            listed = ByName.emplace(b->e.Name, &b->e).second;
        } catch (const std::bad_alloc &) {
        }
    }
    // One way out for a failed copy, a failed insertion and a name already present; free accepts
    // the copies that are NULL.
    if (!listed) {
        free(b->e.Name);
        free(b->e.Unit);
        free(b);
        return nullptr;
    }
    // Appended last, when nothing can fail any more, so array and index hold the same entries. The
    // new one lies behind nSorted until the next DDict_Sort.
    DDict.Entries[DDict.nEntries++] = &b->e;
    return &b->e;
}

// 0, or -1 when there was no memory for the unit (the entry keeps its old one).
int setUnit(tDDictEntry *e, const char *unit)
{
    if (strcmp(e->Unit, unit) == 0) return 0;
    // Copied before the old text is freed, so that a failure leaves the entry with a valid unit.
    char *u = strdup(unit);
    if (!u) return -1;
    free(e->Unit);
    e->Unit = u;
    return 0;
}

// The server's dictionary exists from ZidsInit to ZidsExit; before and after there is no one
// to hand entries to, and the dictionary works on its own.
bool zidServerUp()
{
    return ZidsGetDictId() > 0;
}

// Declares the entry to ZID when a server runs; placeholders are never declared. 0 or the
// server's error code (logged).
int declareToZid(const tDDictEntry *e)
{
    if ((e->Flags & DDictFlag_Faked) || !zidServerUp()) return 0;
    return DDictZidsDef(e);
}

// ExplicitEntered limits the switch to the first new name of a phase; DDictReady clears it for the
// next phase.
void enterExplicitMode()
{
    if (DDict.ExplicitEntered) return;
    ZidsSetOption(ZidsOpt_ExplicitData, 1, 0);
    DDict.ExplicitEntered = 1;
}

} // namespace

// The first nSorted pointers are in name order, in strcmp's byte order. Only the tail added since
// is sorted and then merged in: with 1000 sorted entries and 3 new ones, 3 are sorted. Positions
// in the array change, entry addresses do not.
void DDict_Sort(void)
{
    if (DDict.nSorted == DDict.nEntries) return;
    const auto less = [](const tDDictEntry *a, const tDDictEntry *b) { return strcmp(a->Name, b->Name) < 0; };
    tDDictEntry **first = DDict.Entries, **mid = first + DDict.nSorted, **last = first + DDict.nEntries;
    std::sort(mid, last, less);
    std::inplace_merge(first, mid, last, less);
    DDict.nSorted = DDict.nEntries;
}

int DDictZidsDef(const tDDictEntry *e)
{
    if (!e) return ZidErr_DataDef;
    int props = ((e->Flags & DDictAttrib_Basic) ? 0x01 : 0) |
                ((e->Flags & DDictAttrib_SensorGeo) ? 0x20 : 0) | (e->DVAPlace != 0 ? 0x10 : 0);
    // First state in the upper 16 bits, number of states in the lower 16: first 1 and count 3 give
    // 0x00010003. The unsigned casts keep a negative first state out of a signed shift, and -1
    // with count 3 gives 0xFFFF0003.
    int states = int((uint32_t(e->FirstState) << 16) | (uint32_t(e->nStates) & 0xFFFF));
    const char *n = e->Name, *u = e->Unit;
    void *a = e->Var;
    int rc;
    switch (e->Type) {
    case DDict_Double:
        // Both kinds share the type DDict_Double and its handlers; the flag alone selects the
        // server's call. Floating-point quantities pass no states.
        rc = (e->Flags & DDictFlag_Double4) ? ZidsDefDouble4(n, u, props, static_cast<double *>(a))
                                            : ZidsDefDouble(n, u, props, static_cast<double *>(a));
        break;
    case DDict_Float:
        rc = ZidsDefFloat(n, u, props, static_cast<float *>(a));
        break;
    case DDict_LLong:
        rc = ZidsDefLLong(n, u, states, props, static_cast<int64_t *>(a));
        break;
    case DDict_ULLong:
        rc = ZidsDefULLong(n, u, states, props, static_cast<uint64_t *>(a));
        break;
    case DDict_Long:
        rc = ZidsDefLong(n, u, states, props, static_cast<int32_t *>(a));
        break;
    case DDict_ULong:
        rc = ZidsDefULong(n, u, states, props, static_cast<uint32_t *>(a));
        break;
    case DDict_Int:
        rc = ZidsDefInt(n, u, states, props, static_cast<int *>(a));
        break;
    case DDict_UInt:
        rc = ZidsDefUInt(n, u, states, props, static_cast<unsigned *>(a));
        break;
    case DDict_Short:
        rc = ZidsDefShort(n, u, states, props, static_cast<short *>(a));
        break;
    case DDict_UShort:
        rc = ZidsDefUShort(n, u, states, props, static_cast<unsigned short *>(a));
        break;
    case DDict_Char:
        rc = ZidsDefChar(n, u, states, props, static_cast<char *>(a));
        break;
    case DDict_UChar:
        rc = ZidsDefUChar(n, u, states, props, static_cast<unsigned char *>(a));
        break;
    default:
        return 0; // types above 11 are not declared
    }
    if (rc != 0) LogErrF(1, "ZidsDefXXX(%s) failed, rv=%d", n, rc);
    return rc;
}

// ---- set-up and declaration phases ----

int DDictInit(void)
{
    // A repeated set-up frees the earlier entries, so entry pointers taken before it are no longer
    // valid.
    if (DDict.Initialised) DDictUninit();
    // Also clears DefHook; a hook still set would swallow the three declarations below.
    DDict = tDDict{};
    ByName.clear();
    // (arrays that cannot be had now grow at the first entry, or fail it saying so)
    DDict.Entries = static_cast<tDDictEntry **>(malloc(sizeof(void *) * 60));
    DDict.Capacity = DDict.Entries ? 60 : 0;
    DDict.Overrides = static_cast<tDDictOverride *>(calloc(11, sizeof(tDDictOverride)));
    DDict.OverrideCapacity = DDict.Overrides ? 11 : 0;
    // Set before the declarations, because DDictAddEntry refuses to work without it.
    DDict.Initialised = 1;

    // These two entries show the dictionary's own counters, which DDictReady refreshes.
    DDictAddEntry(nullptr, "ZID.nQuantities", "", DDict_Int, &DDict.ZidNQuantities, DDictPlace_None,
                  0, 0, 0);
    DDictAddEntry(nullptr, "ZID.DictMsgSize", "", DDict_Int, &DDict.ZidDictMsgSize, DDictPlace_None,
                  0, 0, 0);
    // The ZID debug switch can thus be set by direct access.
    DDictAddEntry(nullptr, "ZID.Debug", "", DDict_UInt, ZidGetDebugPtr(), DDictPlace_IO_In, 0, 0,
                  0);
    return 0;
}

// Frees the entries with their names and units, but not the variables, which belong to whoever
// declared them. DefHook and SendingDisabled keep their values until DDictInit resets the record.
void DDictUninit(void)
{
    for (int i = 0; i < DDict.nEntries; i++) {
        tDDictEntry *e = DDict.Entries[i];
        free(e->Name);
        free(e->Unit);
        free(reinterpret_cast<EntryBlock *>(e));
    }
    free(DDict.Entries);
    // The keys still view the names freed above, so no look-up may come before this.
    ByName = {};
    DDict_ClearOverrides();
    free(DDict.Overrides);
    DDict.Entries = nullptr;
    DDict.Overrides = nullptr;
    DDict.nEntries = DDict.nSorted = DDict.Capacity = 0;
    DDict.OverrideCapacity = 0;
    DDict.Initialised = 0;
}

// Counts placeholders and undefined entries too.
int DDictGetCount(void)
{
    return DDict.Initialised ? DDict.nEntries : 0;
}

// Closes a declaration phase. A failing ZidsReady is logged and gives -2, but the remaining steps
// still run, so the mode and the counters are brought up to date in either case.
int DDictReady(void)
{
    if (_DDictDebug) Log("DataDict: DDictReady()\n");
    DDict.ExplicitEntered = 0;
    int result = 0;
    int rc = ZidsReady();
    if (rc != 0) {
        LogErrF(0, "ZidsReady() failed: %s (%d)", ZidStrError(rc), rc);
        result = -2;
    }
    // While sending is disabled the server stays in explicit mode beyond this point, until
    // DDictEnableSending.
    if (!DDict.SendingDisabled) {
        if (_DDictDebug) Log("DataDict: Leave explicit mode\n");
        ZidsSetOption(ZidsOpt_ExplicitData, 0, 0);
    }
    DDict.ZidNQuantities = ZidsGetSizeInfo(-10);
    DDict.ZidDictMsgSize = ZidsGetSizeInfo(-8);
    return result;
}

void DDictDisableSending(void)
{
    DDict.SendingDisabled = 1;
    if (_DDictDebug) Log("DataDict: Disable sending, enter explicit mode\n");
    ZidsSetOption(ZidsOpt_ExplicitData, 1, 0);
}

void DDictEnableSending(void)
{
    if (_DDictDebug) Log("DataDict: Leave explicit mode, enable sending\n");
    ZidsSetOption(ZidsOpt_ExplicitData, 0, 0);
    DDict.SendingDisabled = 0;
}

// While a hook is set, DDictAddEntry passes its arguments on unchecked, with the name still
// lacking its prefix, and returns NULL, which then is no sign of failure. A NULL hook restores
// normal declaring.
void DDictRedirectDef(DDictDefFunc hook)
{
    DDict.DefHook = hook;
}

// ---- declarations ----

// NULL, with the error that no memory was left to declare the quantity of this name.
static tDDictEntry *outOfMemory(const char *name)
{
    LogErrF(1, "DDictDefXXX(\"%s\", ...): Out of memory", name);
    return nullptr;
}

// Handles three cases: a new name gets an entry, a placeholder is filled in place, and a real
// entry declared again is only moved to its new variable. NULL can also mean that the ZID server
// refused the quantity; the entry then stays in the dictionary and can be found by name.
tDDictEntry *DDictAddEntry(tDDefault *def, const char *name, const char *unit, tDDictType type,
                           void *addr, tDDictPlace place, unsigned flags, int nStates,
                           int FirstState)
{
    if (DDict.DefHook) {
        DDict.DefHook(def, name, unit, type, addr, place, flags, nStates, FirstState);
        return nullptr;
    }
    if (!DDict.Initialised || !name) return nullptr;
    // An entry without variable or handlers would crash every reader later on.
    if (type < 0 || type >= DDict_nTypes) {
        LogErrF(1, "DDictDefXXX(\"%s\", ...): Invalid type %d", name, type);
        return nullptr;
    }
    if (!addr) {
        LogErrF(1, "DDictDefXXX(\"%s\", ...): No variable", name);
        return nullptr;
    }

    // May lie in the context's buffer; insertEntry copies it, so the entry does not depend on the
    // context.
    const char *full = DDefFullname(def, name);
    // (a context that lost its prefix said so once)
    if (!full) return def->PrefixLen == PrefixLost ? nullptr : outOfMemory(name);
    tDDictEntry *found = find(full);
    // Overrides are looked up by full name and win over the declaring code, field by field as
    // their flags say.
    const tDDictOverride *ov = DDict.nOverrides > 0 ? DDict_FindOverride(full) : nullptr;
    if (ov && (ov->Flags & DDictOvr_Unit)) unit = ov->Unit;
    if (ov && (ov->Flags & DDictOvr_DVAPlace)) place = ov->DVAPlace;
    // The unit is compared and copied below, which needs a text.
    if (!unit) unit = "";

    tDDictEntry *e;
    if (found) {
        e = found;
        // Declaring a real entry again replaces variable, place and unit; flags, states, handlers
        // and direct-access fields stay, and the arguments for them are ignored. A change of type
        // is refused, since users may have kept the handlers of the old type through DDictGetVar.
        if (!(e->Flags & DDictFlag_Faked)) {
            if (e->Type != type) {
                LogErrF(1, "DDictDefXXX(\"%s\", ...): Type change from '%s' to '%s' not permitted",
                        name, DDTypeInfo[e->Type].Name, DDTypeInfo[type].Name);
                return nullptr;
            }
            e->Var = addr;
            e->DVAPlace = place;
            if (setUnit(e, unit) != 0) return outOfMemory(full);
            return declareToZid(e) == 0 ? e : nullptr;
        }
        // Done before any other field changes, so that without memory the entry remains an intact
        // placeholder. Its provisional type is not compared: any valid type may replace it.
        if (setUnit(e, unit) != 0) return outOfMemory(full); // the placeholder becomes the real entry
    } else {
        // The server must hold its cyclic data back before the first new quantity reaches it.
        enterExplicitMode();
        e = insertEntry(full, unit);
        if (!e) return outOfMemory(full);
    }
    e->Var = addr;
    e->GetFunc = DDTypeInfo[type].GetFunc;
    e->SetFunc = DDTypeInfo[type].SetFunc;
    e->Type = type;
    // For a former placeholder this also drops DDictFlag_Faked, without which declareToZid would
    // skip it.
    e->Flags = flags;
    e->DVAPlace = place;
    e->nStates = ov && (ov->Flags & DDictOvr_nStates) ? ov->nStates : nStates;
    e->FirstState = ov && (ov->Flags & DDictOvr_FirstState) ? ov->FirstState : FirstState;
    e->Selected = 0;
    e->UDFGen = 0;
    e->DVAJob = nullptr;
    e->DVALastCycle = -1;
    e->DVALastValue = 0;
    return declareToZid(e) == 0 ? e : nullptr;
}

tDDictEntry *DDictAddEntry(const char *name, const char *unit, tDDictType type, void *addr,
                           tDDictPlace place)
{
    return DDictAddEntry(nullptr, name, unit, type, addr, place, 0, 0, 0);
}

// Generates one typed function per C type, so that the compiler checks the variable's pointer
// against the type code given to DDictAddEntry.
#define DDEF(fn, ctype, type, flags)                                                               \
    tDDictEntry *fn(tDDefault *def, const char *name, const char *unit, ctype *addr,               \
                    tDDictPlace place)                                                             \
    {                                                                                              \
        return DDictAddEntry(def, name, unit, type, addr, place, flags, 0, 0);                     \
    }

// DDefLong and DDefULong enter DDict_Int and DDict_UInt, so declaring the same name again through
// DDefInt or DDefUInt is no change of type.
DDEF(DDefDouble, double, DDict_Double, 0)
DDEF(DDefDouble4, double, DDict_Double, DDictFlag_Double4)
DDEF(DDefFloat, float, DDict_Float, 0)
DDEF(DDefLLong, int64_t, DDict_LLong, 0)
DDEF(DDefULLong, uint64_t, DDict_ULLong, 0)
DDEF(DDefLong, int32_t, DDict_Int, 0)
DDEF(DDefULong, uint32_t, DDict_UInt, 0)
DDEF(DDefInt, int, DDict_Int, 0)
DDEF(DDefUInt, unsigned, DDict_UInt, 0)
DDEF(DDefShort, short, DDict_Short, 0)
DDEF(DDefUShort, unsigned short, DDict_UShort, 0)
DDEF(DDefChar, char, DDict_Char, 0)
DDEF(DDefUChar, unsigned char, DDict_UChar, 0)
#undef DDEF

// Three components of consecutive elements; sfx holds the three suffixes.
template <typename T>
static int def3x1(tDDefault *def, const char *name, const char *unit, T *addr, tDDictPlace place,
                  tDDictType type, unsigned flags, const char *const sfx[3])
{
    // A failure does not stop the loop, and the result names the last component that failed: -1
    // for x alone, -3 when both x and z failed.
    int rv = 0;
    for (int i = 0; i < 3; i++) {
        std::string comp;
        try {
            // Building the name may throw; the exception is turned into an error code here, as the
            // callers expect codes.
            comp = std::string(name ? name : "") + sfx[i];
        } catch (const std::bad_alloc &) {
            outOfMemory(name ? name : "");
            rv = -(i + 1);
            continue;
        }
        if (!DDictAddEntry(def, comp.c_str(), unit, type, addr + i, place, flags, 0, 0))
            rv = -(i + 1);
    }
    return rv;
}

// With the dotted set "Car.v" becomes "Car.v.x"; the plain set, used by the functions ending in c,
// makes "Car.vx".
static const char *const DotXYZ[3] = {".x", ".y", ".z"};
static const char *const XYZ[3] = {"x", "y", "z"};

int DDefDouble_3x1(tDDefault *def, const char *name, const char *unit, double *addr,
                   tDDictPlace place)
{
    return def3x1(def, name, unit, addr, place, DDict_Double, 0, DotXYZ);
}
int DDefDouble4_3x1(tDDefault *def, const char *name, const char *unit, double *addr,
                    tDDictPlace place)
{
    return def3x1(def, name, unit, addr, place, DDict_Double, DDictFlag_Double4, DotXYZ);
}
int DDefFloat_3x1(tDDefault *def, const char *name, const char *unit, float *addr,
                  tDDictPlace place)
{
    return def3x1(def, name, unit, addr, place, DDict_Float, 0, DotXYZ);
}
int DDefDouble_3x1c(tDDefault *def, const char *name, const char *unit, double *addr,
                    tDDictPlace place)
{
    return def3x1(def, name, unit, addr, place, DDict_Double, 0, XYZ);
}
int DDefDouble4_3x1c(tDDefault *def, const char *name, const char *unit, double *addr,
                     tDDictPlace place)
{
    return def3x1(def, name, unit, addr, place, DDict_Double, DDictFlag_Double4, XYZ);
}
int DDefFloat_3x1c(tDDefault *def, const char *name, const char *unit, float *addr,
                   tDDictPlace place)
{
    return def3x1(def, name, unit, addr, place, DDict_Float, 0, XYZ);
}

// Sets the states and declares the entry to the server again. NULL passes through, so the call can
// wrap a declaration directly; floating-point entries come back unchanged.
tDDictEntry *DDefStates(tDDictEntry *entry, int nStates, int FirstState)
{
    if (!entry || entry->Type == DDict_Double || entry->Type == DDict_Float) return entry;
    int oldN = entry->nStates, oldFirst = entry->FirstState;
    const tDDictOverride *ov = DDict.nOverrides > 0 ? DDict_FindOverride(entry->Name) : nullptr;
    entry->nStates = ov && (ov->Flags & DDictOvr_nStates) ? ov->nStates : nStates;
    entry->FirstState = ov && (ov->Flags & DDictOvr_FirstState) ? ov->FirstState : FirstState;
    // If the server refuses, the old values return, so that the entry does not claim states the
    // server never took.
    if (declareToZid(entry) != 0) {
        entry->nStates = oldN;
        entry->FirstState = oldFirst;
        return nullptr;
    }
    return entry;
}

tDDictEntry *DDefAttrib(tDDictEntry *entry, int attrib)
{
    if (!entry) return nullptr;
    uint32_t old = entry->Flags;
    // Replaces the attribute bits as a whole, so 0 clears them. Bits of the argument outside the
    // mask are dropped, and flags such as DDictFlag_Double4 survive.
    entry->Flags = (old & ~uint32_t(DDictAttrib_Mask)) | (uint32_t(attrib) & DDictAttrib_Mask);
    if (declareToZid(entry) != 0) {
        entry->Flags = old;
        return nullptr;
    }
    return entry;
}

// ---- look-up ----

tDDictEntry *DDictGetEntry(const char *name)
{
    if (!DDict.Initialised || !name) return nullptr;
    return find(name);
}

// The outputs are written only when the name exists. The returned address is a snapshot: declaring
// the quantity again or undefining it redirects the entry, not a pointer kept by the caller.
void *DDictGetVar(const char *name, tDDictType *type, tDDictGetFunc *get, tDDictSetFunc *set)
{
    tDDictEntry *e = DDictGetEntry(name);
    if (!e) return nullptr;
    if (type) *type = e->Type;
    if (get) *get = e->GetFunc;
    if (set) *set = e->SetFunc;
    return e->Var;
}

// Counts in name order. A declaration between two calls can shift the positions, so a walk should
// not add entries on its way.
tDDictEntry *DDictGetEntryByIndex(int i)
{
    if (!DDict.Initialised || i < 0 || i >= DDict.nEntries) return nullptr;
    DDict_Sort();
    return DDict.Entries[i];
}

// Lets a user link to a quantity before it is declared. The placeholder is a float with storage of
// its own, unknown to the server; the pointer stays valid when DDictAddEntry later makes it real,
// but its Var, type and handlers then change.
tDDictEntry *DDictGetEntryOrFake(const char *name)
{
    if (!DDict.Initialised || !name) return nullptr;
    if (tDDictEntry *found = find(name)) return found;
    tDDictEntry *e = insertEntry(name, "");
    if (!e) return nullptr;
    e->Var = &reinterpret_cast<EntryBlock *>(e)->fakeStore;
    e->GetFunc = DDictGetFloat;
    e->SetFunc = DDictSetFloat;
    e->Type = DDict_Float;
    e->Flags = DDictFlag_Faked;
    e->DVAPlace = DDictPlace_None;
    e->DVALastCycle = -1;
    return e;
}

// Returns the flag bit itself, not 1; 0 for NULL.
unsigned DDictEntryIsFaked(const tDDictEntry *entry)
{
    return entry ? entry->Flags & DDictFlag_Faked : 0;
}

unsigned DDictWarningUponFakedEntry(const tDDictEntry *entry, const char *who)
{
    unsigned faked = DDictEntryIsFaked(entry);
    if (faked) LogWarnF(1, "%s: Unknown quantity '%s'", who ? who : "", entry->Name);
    return faked;
}

unsigned DDictErrorUponFakedEntry(const tDDictEntry *entry, const char *who)
{
    unsigned faked = DDictEntryIsFaked(entry);
    if (faked) LogErrF(1, "%s: Unknown quantity '%s'", who ? who : "", entry->Name);
    return faked;
}

namespace {

// The entry stays in the dictionary and keeps its type and handlers. Its variable becomes the
// dummy slot of that type, so those who hold the entry still access valid memory, shared with
// other undefined entries of the type. A new declaration of the same type gives it a real variable
// again.
void undef(tDDictEntry *e)
{
    if (zidServerUp()) ZidsUndef(e->Name);
    e->Var = &DDict.Dummy[e->Type];
}

} // namespace

// Gives -1 before DDictInit and -2 for an unknown name.
int DDictUndef(const char *name)
{
    if (!DDict.Initialised) return -1;
    tDDictEntry *e = DDictGetEntry(name);
    if (!e) return -2;
    undef(e);
    return 0;
}

// Meant to run before a record's memory is given up: undefines the entries whose variable starts
// inside it and returns their number.
int DDictUndefWithin(const void *rec, size_t size)
{
    if (!DDict.Initialised) return -1;
    // Compared as integers, because ordering pointers to unrelated objects is not defined by the
    // language. The end is excluded: for a record at 1000 of size 16, a variable at 1015 counts
    // and one at 1016 does not.
    const uintptr_t lo = reinterpret_cast<uintptr_t>(rec), hi = lo + size;
    int n = 0;
    for (int i = 0; i < DDictGetCount(); i++) {
        // Reads the array unsorted, as the order has no effect and undef neither adds nor removes
        // entries.
        tDDictEntry *e = DDict.Entries[i];
        const uintptr_t v = reinterpret_cast<uintptr_t>(e->Var);
        if (v < lo || v >= hi) continue;
        undef(e);
        n++;
    }
    return n;
}

// ---- earlier names ----

int DDictNPublished(void)
{
    // The value read at the last DDictReady, not a live count; 0 between DDictInit and the first
    // one.
    return DDict.ZidNQuantities;
}

int DDictMsgSize(void)
{
    return DDict.ZidDictMsgSize;
}

void DDictCleanup(void)
{
    DDictUninit();
}

int DDictCount(void)
{
    return DDictGetCount();
}

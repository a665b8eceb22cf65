// ZID data dictionary: entries and their change bookkeeping, the value-type table, and the
// plain and zlib encoders and decoders of dictionary messages. A dictionary has no lock: its
// owner serialises access. The name buffer, deflate stream and inflate chunk are library-wide.
#include "zid/ZidDict.h"
#include "zid/Zid.h"
#include "zid/ZidWire.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

// Declarations and decoded messages both pass validDef before an entry's definition changes. New
// entries wait behind the closed ones in Items, and declaring, redefining or deleting moves an
// entry between the states new, stable, modified and deleted, with Changes as the running count.
// The delta encoders read those states, so they must run before zidCloseDict, which frees deleted
// entries, sorts the rest and renumbers them; zidStabilizeDictEntries then starts the next round.
// The decoders mirror the encoders record by record and leave new entries unsorted until the
// close. A nonzero zidRelaxedRedefs lets a definition put back to its published form count as no
// change.
int zidRelaxedRedefs = 0;

// ---- typed accessors ----

template <typename T>
static T load(const void *addr)
{
    // Copying bytes lets addr be unaligned and of another declared type; a cast pointer would be
    // undefined behaviour in both cases.
    T v;
    memcpy(&v, addr, sizeof v);
    return v;
}
template <typename T>
static void store(void *addr, T v)
{
    memcpy(addr, &v, sizeof v);
}

// Truncation toward zero. Values out of range (and NaN) give the smallest integer, as the
// processor's own conversion does, instead of undefined behaviour.
static int32_t truncI32(double v)
{
    // The lower bound is one below INT32_MIN because -2147483648.5 still truncates to a value that
    // fits. A NaN fails both comparisons and so takes the INT32_MIN branch.
    return v > -2147483649.0 && v < 2147483648.0 ? (int32_t)v : INT32_MIN;
}
static int64_t truncI64(double v)
{
    // Here the lower bound is inclusive: doubles of this size are more than 1 apart, so none lies
    // between -2^63 and the next integer below it.
    return v >= -9223372036854775808.0 && v < 9223372036854775808.0 ? (int64_t)v : INT64_MIN;
}

double DictGetFPDouble(const void *addr)
{
    return load<double>(addr);
}
double DictGetFPSingle(const void *addr)
{
    return load<float>(addr);
}
double DictGetInt32(const void *addr)
{
    return load<int32_t>(addr);
}
double DictGetUInt32(const void *addr)
{
    return load<uint32_t>(addr);
}
double DictGetInt16(const void *addr)
{
    return load<int16_t>(addr);
}
double DictGetUInt16(const void *addr)
{
    return load<uint16_t>(addr);
}
double DictGetInt8(const void *addr)
{
    return load<int8_t>(addr);
}
double DictGetUInt8(const void *addr)
{
    return load<uint8_t>(addr);
}
double DictGetInt64(const void *addr)
{
    // A double holds 53 significant bits, so integers beyond 2^53 are rounded: 9007199254740993
    // reads as 9007199254740992.
    return (double)load<int64_t>(addr);
}
double DictGetUInt64(const void *addr)
{
    return (double)load<uint64_t>(addr);
}

void DictSetFPDouble(double value, void *addr)
{
    store<double>(addr, value);
}
void DictSetFPSingle(double value, void *addr)
{
    store<float>(addr, (float)value);
}
void DictSetInt32(double value, void *addr)
{
    store<int32_t>(addr, truncI32(value));
}
void DictSetUInt32(double value, void *addr)
{
    // Going through 64 bits keeps the upper half of the range: 3000000000.0 is stored as
    // 3000000000, where truncI32 would give INT32_MIN. Negative values wrap, so -1.0 is stored as
    // 4294967295.
    store<uint32_t>(addr, (uint32_t)truncI64(value));
}
void DictSetInt16(double value, void *addr)
{
    // Values that fit 32 bits but not 16 keep their low bits instead of saturating: 70000.0 is
    // stored as 4464. Beyond 32 bits the low half of INT32_MIN is stored, which is 0.
    store<int16_t>(addr, (int16_t)truncI32(value));
}
void DictSetUInt16(double value, void *addr)
{
    store<uint16_t>(addr, (uint16_t)truncI32(value));
}
void DictSetInt8(double value, void *addr)
{
    store<int8_t>(addr, (int8_t)truncI32(value));
}
void DictSetUInt8(double value, void *addr)
{
    // Wraps like the 16-bit setters: 300.0 is stored as 44.
    store<uint8_t>(addr, (uint8_t)truncI32(value));
}
void DictSetInt64(double value, void *addr)
{
    store<int64_t>(addr, truncI64(value));
}
void DictSetUInt64(double value, void *addr)
{
    const double two63 = 9223372036854775808.0;
    // The upper half of the range does not fit truncI64, so 2^63 is subtracted first and put back
    // as the top bit. From 2^64 on the difference is itself out of range and gives INT64_MIN, so
    // the result is 2^63, the same as for NaN.
    uint64_t v = value >= two63 ? (uint64_t)truncI64(value - two63) | (uint64_t)1 << 63
                                : (uint64_t)truncI64(value);
    store<uint64_t>(addr, v);
}

// Indexed directly by type code, so the row order must match the ZidType_ constants. ClientType is
// the storage a receiver uses for a wire type: the 1 and 2 byte integers widen to int or uint, the
// others keep their own type. The last row is a terminator that validType excludes.
const tZidTypeInfo ZidTypeTable[ZidType_nTypes + 1] = {
    {"double", 8, 0, ZidType_Double, DictGetFPDouble, DictSetFPDouble},
    {"float", 4, 1, ZidType_Float, DictGetFPSingle, DictSetFPSingle},
    {"int", 4, 8, ZidType_Int, DictGetInt32, DictSetInt32},
    {"uint", 4, 9, ZidType_UInt, DictGetUInt32, DictSetUInt32},
    {"short", 2, 4, ZidType_Int, DictGetInt16, DictSetInt16},
    {"ushort", 2, 5, ZidType_UInt, DictGetUInt16, DictSetUInt16},
    {"char", 1, 6, ZidType_Int, DictGetInt8, DictSetInt8},
    {"uchar", 1, 7, ZidType_UInt, DictGetUInt8, DictSetUInt8},
    {"llong", 8, 10, ZidType_LLong, DictGetInt64, DictSetInt64},
    {"ullong", 8, 11, ZidType_ULLong, DictGetUInt64, DictSetUInt64},
    {nullptr, 0, 0, 0, nullptr, nullptr},
};

static bool validType(int type)
{
    // Guards each index into ZidTypeTable whose type comes from a caller or a message; the
    // terminator row has null accessors and must not be reached.
    return type >= 0 && type < ZidType_nTypes;
}

// The output pointers are optional. An invalid type returns -1 and leaves them untouched, so a
// caller that ignores the result must set them beforehand.
int ZidGetTypeInfo(int type, tZidGetFunc *getter, tZidSetFunc *setter, int *size)
{
    if (!validType(type)) return -1;
    const tZidTypeInfo &t = ZidTypeTable[type];
    if (getter != nullptr) *getter = t.Get;
    if (setter != nullptr) *setter = t.Set;
    if (size != nullptr) *size = t.Size;
    return 0;
}

// The returned address is null for an entry that is not bound to a variable, such as one just
// decoded from a message.
void *zidDictGetVar(const tZidDictEntry *entry, int *code, tZidGetFunc *getter, tZidSetFunc *setter)
{
    ZidGetTypeInfo(entry->Type, getter, setter, nullptr);
    if (code != nullptr) *code = entry->PublicCode;
    return entry->Address;
}

// ---- entries ----

// Names and units of shadows are cleared: read them as empty texts.
static const char *nameOf(const tZidDictEntry *e)
{
    return e->Name != nullptr ? e->Name : "";
}
static const char *unitOf(const tZidDictEntry *e)
{
    return e->Unit != nullptr ? e->Unit : "";
}

// The definition rules shared by add, update and the decoders. Storage and wire type must be
// one of the pairs the system produces: equal, a double sent as float, or a client's widened
// storage of a wire type; any other pair would make the data writer read past the variable.
static bool validDef(const char *name, const char *unit, int type, int sentType, int nStates,
                     int firstState)
{
    if (!validType(type) || !validType(sentType)) return false;
    // With int storage a wire type of short passes, because the ClientType of short is int. The
    // reverse, short storage sent as int, is refused: the writer would read 4 bytes from a 2-byte
    // variable.
    if (type != sentType && !(type == ZidType_Double && sentType == ZidType_Float) &&
        type != ZidTypeTable[sentType].ClientType)
        return false;
    if (nStates < 0 || nStates > ZidDictMaxStates) return false;
    // A first state has no meaning without states, and floating-point variables cannot have states
    // at all.
    if (nStates == 0 && firstState != 0) return false;
    if (nStates > 0 && (type == ZidType_Double || type == ZidType_Float)) return false;
    // The first state travels as one signed byte in the messages, so a larger value could not be
    // restored by the receiver.
    if (firstState < INT8_MIN || firstState > INT8_MAX) return false;
    // The limit is on name and unit together because both go into one record of bounded length.
    return strlen(name) + strlen(unit) <= ZidDictMaxNameUnit;
}

static void note64(tZidDict *dict, int type, const char *name)
{
    // Once Has64 is set this returns early, so the log line names the entry that set it.
    if ((type != ZidType_LLong && type != ZidType_ULLong) || dict->Has64) return;
    if (ZIDDEBUG(ZidDbg_Dict)) zidDbgLog("First 64-bit dict entry defined: %s\n", name);
    dict->Has64 = 1;
}

// An Old record owns just its unit text; its name, shadow and address pointers are cleared when it
// is made, so nothing else is freed here.
static void freeOld(tZidDictEntry *e)
{
    if (e->Old == nullptr) return;
    free(e->Old->Unit);
    free(e->Old);
    e->Old = nullptr;
}

// Works on a half-built entry too, since calloc leaves the missing parts null. The shadow's own
// texts are null and need no free. The variable at Address belongs to the declarer and is left
// alone.
static void freeEntry(tZidDictEntry *e)
{
    freeOld(e);
    free(e->Name);
    free(e->Unit);
    free(e->Shadow);
    free(e);
}

// Compares everything but name and address. The entry holds normalised values, so double4 must
// have gone through normDouble4 and flags must have lost the two wire bits, or equal definitions
// would look different.
static bool sameDef(const tZidDictEntry *e, const char *unit, int type, int sentType, int double4,
                    int nStates, int firstState, int flags)
{
    return e->Type == type && e->SentType == sentType && e->Double4 == double4 &&
           e->nStates == nStates && e->FirstState == firstState && e->Flags == flags &&
           strcmp(unitOf(e), unit) == 0;
}

// The double4 flag: given by the declarer (a client's float storage keeps it), and always set
// for a double variable sent as float.
static int normDouble4(int double4, int type, int sentType)
{
    return double4 != 0 || (type == ZidType_Double && sentType == ZidType_Float);
}

// Stores a definition (unit already copied, double4 normalised) into the entry.
static void setDef(tZidDictEntry *e, char *unit, int type, int sentType, int double4, int nStates,
                   int firstState, int flags)
{
    // The entry takes ownership of unit, so a caller must not free it afterwards. The type must
    // already be validated, as it indexes the table two lines on.
    free(e->Unit);
    e->Unit = unit;
    e->Type = type;
    e->PublicCode = ZidTypeTable[type].PublicCode;
    e->SentType = sentType;
    e->Double4 = double4;
    e->nStates = nStates;
    e->FirstState = firstState;
    // The two wire bits are dropped because wireType derives them anew from the types; stored here
    // they would leak into messages and make sameDef fail.
    e->Flags = flags & ~(ZidFlag_WireDouble | ZidFlag_WireDouble4);
}

static bool growItems(tZidDict *dict)
{
    if (dict->nItems < dict->Capacity) return true;
    // Stops before the doubling below could overflow an int. Growth runs 31, 63, 127 and so on,
    // and also works from 0, which becomes 1.
    if (dict->Capacity > INT_MAX / 2 - 1) return false;
    int capacity = dict->Capacity * 2 + 1;
    auto items = (tZidDictEntry **)realloc(dict->Items, capacity * sizeof(tZidDictEntry *));
    // A failed realloc leaves the old array valid and still owned by the dictionary, so nothing
    // has to be undone.
    if (items == nullptr) return false;
    dict->Items = items;
    dict->Capacity = capacity;
    return true;
}

// Creates and inserts an entry; counted: a declaration (one change more), else an entry that a
// delta message brought (the client keeps no change count).
static tZidDictEntry *addEntry(tZidDict *dict, const char *name, const char *unit, int type,
                               int sentType, int double4, int nStates, int firstState, int flags,
                               void *address, int position, bool counted)
{
    // The items of a duplicate are shadows owned by another dictionary, so a duplicate cannot take
    // entries of its own.
    if (dict == nullptr || dict->Duplicate || name == nullptr) return nullptr;
    if (unit == nullptr) unit = "";
    if (!validDef(name, unit, type, sentType, nStates, firstState)) return nullptr;
    if (position == -1) position = dict->nItems;
    // Insertion is limited to the tail of new entries. The closed part is sorted and its positions
    // are the indices used in messages, so an entry put there would shift them. No check for an
    // existing name is made; that is up to the caller.
    if (position < dict->nClosed || position > dict->nItems) return nullptr;
    if (!growItems(dict)) return nullptr;

    auto e = (tZidDictEntry *)calloc(1, sizeof(tZidDictEntry));
    char *unitCopy = strdup(unit);
    // The shadow is allocated together with the entry, so that zidDuplicateDict later needs no
    // allocation per entry and cannot fail halfway through them.
    if (e == nullptr || unitCopy == nullptr || (e->Name = strdup(name)) == nullptr ||
        (e->Shadow = (tZidDictEntry *)calloc(1, sizeof(tZidDictEntry))) == nullptr) {
        free(unitCopy);
        if (e != nullptr) freeEntry(e);
        return nullptr;
    }
    setDef(e, unitCopy, type, sentType, normDouble4(double4, type, sentType), nStates, firstState,
           flags);
    e->Address = address;
    e->State = e->PrevState = ZidEntry_New;
    // There is no index until zidCloseDict has sorted the entry into place.
    e->Index = -1;
    // The current generation keeps zidPurgeDict from taking the entry for one that was not
    // declared again.
    e->Generation = dict->Generation;

    // Moves later new entries up one place; for an append the length is 0. growItems has already
    // made the room.
    memmove(dict->Items + position + 1, dict->Items + position,
            (dict->nItems - position) * sizeof *dict->Items);
    dict->Items[position] = e;
    dict->nItems++;
    if (counted) dict->Changes++;
    dict->Status = ZidDict_Changed;
    note64(dict, type, name);
    return e;
}

// ---- dictionary lifetime ----

tZidDict *zidCreateDict(int size)
{
    // Uses the same sequence as growItems: a size of 100 gives 127, and a small, zero or negative
    // size gives 31.
    int capacity = 31;
    while (capacity < size && capacity <= INT_MAX / 2 - 1) capacity = capacity * 2 + 1;
    auto dict = (tZidDict *)calloc(1, sizeof(tZidDict));
    if (dict == nullptr) return nullptr;
    dict->Items = (tZidDictEntry **)malloc(capacity * sizeof *dict->Items);
    if (dict->Items == nullptr) {
        free(dict);
        return nullptr;
    }
    dict->Capacity = capacity;
    dict->Generation = 1;
    return dict;
}

void zidDeleteDict(tZidDict *dict)
{
    if (dict == nullptr) return;
    // A duplicate frees just its array. Its items are the shadows, which freeEntry releases with
    // the entries of the original dictionary.
    if (!dict->Duplicate)
        for (int i = 0; i < dict->nItems; i++) freeEntry(dict->Items[i]);
    free(dict->Items);
    free(dict);
}

// Makes a snapshot of the closed entries by filling their shadows. Each entry has one shadow, so a
// second duplicate refreshes and shares the items of the first. The items live as long as the
// original's entries, so a duplicate must not be read once the original has freed them, be it on
// closing or on deletion.
tZidDict *zidDuplicateDict(tZidDict *dict)
{
    if (dict->Duplicate) return nullptr; // its entries have no shadows
    auto dup = (tZidDict *)calloc(1, sizeof(tZidDict));
    if (dup == nullptr) return nullptr;
    *dup = *dict;
    // At least one element is requested, since malloc(0) may return null and would look like a
    // failure.
    dup->Items = (tZidDictEntry **)malloc(std::max(dict->Capacity, 1) * sizeof *dup->Items);
    if (dup->Items == nullptr) {
        free(dup);
        return nullptr;
    }
    for (int i = 0; i < dict->nClosed; i++) {
        tZidDictEntry *e = dict->Items[i], *s = e->Shadow;
        *s = *e;
        // The texts stay with the entry, which may free its unit on a redefinition; a pointer kept
        // here would then dangle. Searching a duplicate by name is therefore of no use, but its
        // indices match the original's.
        s->Name = s->Unit = nullptr;
        s->Old = s->Shadow = nullptr;
        dup->Items[i] = s;
    }
    dup->nItems = dict->nClosed;
    dup->Duplicate = 1;
    return dup;
}

// ---- finding ----

// Lower bound of name in Items[lo, hi); 1 when found there.
static int searchRange(int *index, const tZidDict *dict, const char *name, int lo, int hi)
{
    // The range must be in strcmp order. Without a match the index is where the name belongs:
    // looking for "b" among "a" and "c" gives index 1 and returns 0.
    tZidDictEntry **first = dict->Items + lo, **last = dict->Items + hi;
    tZidDictEntry **it = std::lower_bound(first, last, name, [](tZidDictEntry *e, const char *n) {
        return strcmp(nameOf(e), n) < 0;
    });
    *index = (int)(it - dict->Items);
    return it != last && strcmp(nameOf(*it), name) == 0;
}

int zidFindDictEntryIdx(int *index, const tZidDict *dict, const char *name)
{
    return searchRange(index, dict, name, 0, dict->nClosed);
}

// Searches the tail of new entries. On a miss the index can be passed to zidAddDictEntry as the
// position, which keeps the tail sorted; appending with -1 instead breaks this search unless the
// name sorts last.
int zidFindNewDictEntryIdx(int *index, const tZidDict *dict, const char *name)
{
    return searchRange(index, dict, name, dict->nClosed, dict->nItems);
}

tZidDictEntry *zidFindDictEntry(const tZidDict *dict, const char *name)
{
    int i;
    if (dict == nullptr || name == nullptr) return nullptr;
    // New entries are not found before the dictionary is closed. Deleted ones are still found
    // until then, so a caller that cares has to look at State.
    return zidFindDictEntryIdx(&i, dict, name) ? dict->Items[i] : nullptr;
}

// ---- defining and removing ----

tZidDictEntry *zidAddDictEntry(tZidDict *dict, const char *name, const char *unit, int type,
                               int sentType, int double4, int nStates, int firstState, int flags,
                               void *address, int position)
{
    return addEntry(dict, name, unit, type, sentType, double4, nStates, firstState, flags, address,
                    position, true);
}

// Binds an entry to a variable without touching its definition, and revives it when it was
// deleted.
int zidUpdateDictEntryPtr(tZidDict *dict, tZidDictEntry *entry, void *address)
{
    entry->Address = address;
    // The shadow follows, so that an existing duplicate reads the new variable too.
    if (entry->Shadow != nullptr) entry->Shadow->Address = address;
    if (entry->State == ZidEntry_Deleted) {
        // Undo what the deletion did to the change count.
        entry->State = entry->PrevState;
        // Deleting a stable entry had added one change and deleting a new one had taken one away.
        // A modified entry was counted before and stayed counted, so it needs no correction.
        if (entry->State == ZidEntry_Stable)
            dict->Changes--;
        else if (entry->State == ZidEntry_New)
            dict->Changes++;
    }
    entry->Generation = dict->Generation;
    return entry->Generation;
}

int zidUpdateDictEntry(tZidDict *dict, tZidDictEntry *entry, const char *unit, int type,
                       int sentType, int double4, int nStates, int firstState, int flags,
                       void *address)
{
    // Redefines an entry in place. With zidRelaxedRedefs set, a stable int entry changed to uint
    // keeps its int definition in Old, becomes modified and adds one change; changed back to int
    // it matches Old, drops it, becomes stable and takes the change away again.
    if (unit == nullptr) unit = "";
    if (dict->Duplicate || !validDef(nameOf(entry), unit, type, sentType, nStates, firstState))
        return ZidErr_DataDef;
    // Both values are brought to the form setDef stores, because sameDef compares them directly.
    flags &= ~(ZidFlag_WireDouble | ZidFlag_WireDouble4);
    double4 = normDouble4(double4, type, sentType);

    // The published definition is that of a stable entry, and still that of a stable entry
    // deleted since the last publication: keep it so that defining it back is no change.
    bool published = entry->State == ZidEntry_Stable ||
                     (entry->State == ZidEntry_Deleted && entry->PrevState == ZidEntry_Stable);
    if (zidRelaxedRedefs && published) {
        // Nothing differs from the published form, so binding the address is enough; if the entry
        // was deleted, that call also undoes the deletion and its count.
        if (sameDef(entry, unit, type, sentType, double4, nStates, firstState, flags)) {
            zidUpdateDictEntryPtr(dict, entry, address);
            return 0;
        }
        freeOld(entry);
        auto old = (tZidDictEntry *)calloc(1, sizeof(tZidDictEntry));
        char *oldUnit = strdup(unitOf(entry));
        if (old == nullptr || oldUnit == nullptr) {
            free(old);
            free(oldUnit);
            return ZidErr_NoMem;
        }
        *old = *entry;
        old->Name = nullptr;
        old->Unit = oldUnit;
        // The struct copy brought the entry's own pointers along. They are cleared so that the
        // entry stays the one owner of its shadow.
        old->Old = old->Shadow = nullptr;
        old->Address = nullptr;
        entry->Old = old;
        note64(dict, old->Type, nameOf(entry));
    }
    if (zidRelaxedRedefs && entry->State == ZidEntry_Modified && entry->Old != nullptr &&
        sameDef(entry->Old, unit, type, sentType, double4, nStates, firstState, flags))
        freeOld(entry);

    // Copied before setDef frees the present unit, so unit may be the entry's own text.
    char *unitCopy = strdup(unit);
    if (unitCopy == nullptr) return ZidErr_NoMem;
    setDef(entry, unitCopy, type, sentType, double4, nStates, firstState, flags);
    entry->Address = address;
    if (entry->Shadow != nullptr) entry->Shadow->Address = address;
    note64(dict, type, nameOf(entry));

    switch (entry->State) {
    case ZidEntry_Deleted:
        if (entry->PrevState == ZidEntry_New) {
            entry->State = ZidEntry_New;
            dict->Changes++;
        } else {
            // The count stays as it is: the deletion of a stable entry has already added one, and
            // a modified entry was counted before its deletion. Both now stand for one
            // modification.
            entry->State = ZidEntry_Modified;
        }
        break;
    case ZidEntry_Modified:
        if (zidRelaxedRedefs && entry->Old == nullptr) {
            entry->State = ZidEntry_Stable;
            dict->Changes--;
        }
        break;
    case ZidEntry_Stable:
        entry->State = ZidEntry_Modified;
        dict->Changes++;
        dict->Status = ZidDict_Changed;
        break;
    // A new entry stays new however often it is redefined, because its whole definition will be
    // sent anyway.
    default:
        break;
    }
    entry->Generation = dict->Generation;
    return 0;
}

// Returns the state before the call. The entry stays in Items, merely marked, so pointers and
// indices remain valid until zidCloseDict frees it.
int zidDelDictEntry(tZidDict *dict, tZidDictEntry *entry)
{
    int prev = entry->State;
    switch (prev) {
    case ZidEntry_New:
        // An entry that is added and then deleted cancels out: its declaration had added one
        // change.
        dict->Changes--;
        break;
    case ZidEntry_Deleted:
        // Returning early keeps PrevState from being overwritten with deleted, which would make
        // the deletion impossible to undo.
        return ZidEntry_Deleted;
    case ZidEntry_Stable:
        dict->Changes++;
        dict->Status = ZidDict_Changed;
        break;
    // A modified entry already counts as one change, and its deletion replaces that change instead
    // of adding another.
    default:
        break;
    }
    entry->PrevState = prev;
    entry->State = ZidEntry_Deleted;
    return prev;
}

// Deletes closed entries that were not declared again since dict->Generation was raised.
// Declaring, updating or rebinding an entry copies the current generation into it, so those
// entries pass the comparison.
void zidPurgeDict(tZidDict *dict)
{
    for (int i = 0; i < dict->nClosed; i++)
        if (dict->Items[i]->Generation < dict->Generation) zidDelDictEntry(dict, dict->Items[i]);
}

void zidCloseDict(tZidDict *dict)
{
    // A closed dictionary has nothing to reorder, and a duplicate must not free or renumber
    // entries that belong to the original.
    if (dict->Status == ZidDict_Closed || dict->Duplicate) return;
    int n = 0;
    // Compacts in place: n never passes i, so no unread slot is overwritten. Pointers to deleted
    // entries and to their shadows are invalid from here on.
    for (int i = 0; i < dict->nItems; i++) {
        tZidDictEntry *e = dict->Items[i];
        if (e->State == ZidEntry_Deleted)
            freeEntry(e);
        else
            dict->Items[n++] = e;
    }
    dict->nItems = dict->nClosed = n;
    // Stable, so that even equal names (from a damaged message) keep one order everywhere.
    std::stable_sort(dict->Items, dict->Items + n, [](tZidDictEntry *a, tZidDictEntry *b) {
        return strcmp(nameOf(a), nameOf(b)) < 0;
    });
    // Indices may have changed for entries that were there before: adding "b" between "a" and "c"
    // moves "c" from 1 to 2. States are left alone, so new entries remain new until
    // zidStabilizeDictEntries.
    for (int i = 0; i < n; i++) dict->Items[i]->Index = i;
    dict->Status = ZidDict_Closed;
    dict->ClosedOnce = 1;
}

// Ends a round of changes. It has to follow zidCloseDict, since entries still in the new tail keep
// their state. The change count is not reset here.
void zidStabilizeDictEntries(tZidDict *dict)
{
    for (int i = 0; i < dict->nItems; i++) freeOld(dict->Items[i]);
    for (int i = 0; i < dict->nClosed; i++) dict->Items[i]->State = ZidEntry_Stable;
}

// Gives each entry an 8-byte slot holding its current value and points it there, so that the
// declarer's variables may go away. The caller owns the returned block and must keep it while
// entries refer to it. Null means an empty dictionary or no memory; the addresses are then
// unchanged.
void *zidDictParkQuants(tZidDict *dict)
{
    if (dict->nItems == 0) return nullptr;
    // Eight bytes is the largest size in ZidTypeTable, and equal slots keep each value aligned.
    // The third entry, for example, lies at offset 16. Unbound entries read as zero.
    auto block = (uint8_t *)calloc(dict->nItems, 8);
    if (block == nullptr) return nullptr;
    for (int i = 0; i < dict->nItems; i++) {
        tZidDictEntry *e = dict->Items[i];
        uint8_t *slot = block + 8 * i;
        if (e->Address != nullptr && validType(e->Type))
            memcpy(slot, e->Address, ZidTypeTable[e->Type].Size);
        e->Address = slot;
        if (e->Shadow != nullptr) e->Shadow->Address = slot;
    }
    return block;
}

// ---- output ----

void zidPrintDictEntry(const tZidDictEntry *e)
{
    static const char stateLetters[] = "sndm";
    char state = e->State >= 0 && e->State <= 3 ? stateLetters[e->State] : '?';
    printf("    ut=%2d, tt=%2d, props=%02x, ns=%3d/fs=%2d, p=%8p st=%c %s [%s]\n", e->Type,
           e->SentType, e->Flags, e->nStates, e->FirstState, e->Address, state, nameOf(e),
           unitOf(e));
}

void zidPrintDict(const tZidDict *dict)
{
    printf("*** dict:\n");
    for (int i = 0; i < dict->nItems; i++) {
        if (i == dict->nClosed) printf("*** new entries (not yet part of the dict):\n");
        zidPrintDictEntry(dict->Items[i]);
    }
}

void zidDict2File(FILE *file, const tZidDict *dict)
{
    for (int i = 0; i < dict->nClosed; i++) {
        const tZidDictEntry *e = dict->Items[i];
        const char *type = "?";
        // A double that is sent in another type gets its own type name, because the table name
        // would hide the reduced precision.
        if (e->Type == ZidType_Double && e->SentType != ZidType_Double)
            type = "double4";
        else if (validType(e->Type))
            type = ZidTypeTable[e->Type].Name;
        char states[32], attrs[4];
        snprintf(states, sizeof states, "%d/%d", e->nStates, e->FirstState);
        int n = 0;
        if (e->Flags & ZidFlag_W) attrs[n++] = 'W';
        if (e->Flags & ZidFlag_M) attrs[n++] = 'M';
        if (e->Flags & ZidFlag_D) attrs[n++] = 'D';
        // Here and for an empty unit a dash stands in, so that no column of the line is blank.
        if (n == 0) attrs[n++] = '-';
        attrs[n] = '\0';
        fprintf(file, "%-31s %-23s %-7s %-7s %s\n", nameOf(e), *unitOf(e) ? unitOf(e) : "-", type,
                states, attrs);
    }
}

void zidLogDictState(const tZidDict *dict)
{
    int nNew = 0, nMod = 0, nDel = 0;
    for (int i = 0; i < dict->nItems; i++) {
        int state = dict->Items[i]->State;
        if (state == ZidEntry_New)
            nNew++;
        else if (state == ZidEntry_Modified)
            nMod++;
        else if (state == ZidEntry_Deleted && i < dict->nClosed)
            nDel++;
    }
    int sum = nNew + nMod + nDel;
    // The sum of the states should equal Changes; the log line shows both, so a drift in the
    // counting is noticed. A new entry deleted before a close has cancelled its own count and is
    // left out.
    zidLogger("ZID: dict: %d (%d) entries, delta=%d vs. %d=%d+%d+%d=new+mod+del (%s)\n",
              dict->nClosed, dict->nItems, dict->Changes, sum, nNew, nMod, nDel,
              sum == dict->Changes ? "OK" : "INCONSISTENT");
}

// ---- encoders ----

// Type and flags bytes of an entry record, in the form older clients read: a double travels as
// type 1 with bit 0x04, a double sent as float as type 1 with bit 0x08 (also from a client's
// dictionary, where such an entry keeps its double4 flag but float storage).
static void wireType(const tZidDictEntry *e, uint8_t *type, uint8_t *flags)
{
    if (e->SentType == ZidType_Double) {
        *type = ZidType_Float;
        *flags = (uint8_t)(e->Flags | ZidFlag_WireDouble);
    } else if (e->SentType == ZidType_Float && (e->Type == ZidType_Double || e->Double4)) {
        *type = ZidType_Float;
        *flags = (uint8_t)(e->Flags | ZidFlag_WireDouble4);
    } else {
        *type = (uint8_t)e->SentType;
        *flags = (uint8_t)e->Flags;
    }
}

// Characters name shares with prev at its start, at most max.
static int prefixLen(const char *prev, const char *name, int max)
{
    // Stops at the end of either text: "temp.in" and "temp.out" share 5 characters. A name equal
    // to prev gives its full length and leaves an empty suffix.
    int n = 0;
    while (n < max && prev[n] != '\0' && prev[n] == name[n]) n++;
    return n;
}

static int putText(uint8_t *dst, const char *text, size_t len)
{
    // Copies the terminating NUL as well, so len must be the exact length of text. The caller has
    // already checked the room.
    memcpy(dst, text, len + 1);
    return (int)len + 1;
}

// In a delta message the first byte of a record is either a prefix length or one of the two marks,
// so a plain prefix ends at 253. Zlib records have a separate kind byte and can use the whole
// byte. Shared characters beyond the limit are simply sent in the suffix.
enum { PlainMaxPrefix = 253, ZlibMaxPrefix = 255, MarkDeleted = 0xFE, MarkModified = 0xFF };

// Sends the closed entries in index order whatever their state, deleted ones included, so that the
// place in the message equals the index that later messages use. Returns the end position, where
// zidFirstStates2Msg can continue, since these records hold no first state. The buffer must have
// ZidMsgMaxSize bytes.
int zidDict2MsgZ(const tZidDict *dict, void *msg)
{
    auto m = (uint8_t *)msg;
    if (dict->nClosed > 0xFFFF) return ZidErr_DictOverflow;
    if (ZIDDEBUG(ZidDbg_Dict)) zidDbgLog("dict: pack2(full dict)...\n");
    zidPut16(m + 20, zidHostIsLittleEndian() ? 1 : 0);
    zidPut16(m + 24, (uint16_t)dict->nClosed);
    int pos = ZidAcceptHdrSize;
    const char *prev = "";
    for (int i = 0; i < dict->nClosed; i++) {
        const tZidDictEntry *e = dict->Items[i];
        const char *name = nameOf(e), *unit = unitOf(e);
        int prefix = prefixLen(prev, name, PlainMaxPrefix);
        size_t suffixLen = strlen(name + prefix), unitLen = strlen(unit);
        // The 6 is made up of four fixed bytes and two NULs. After "a.w", the name "a.x" with unit
        // "V" takes 8 bytes: the four fixed ones, "x" and "V" with a NUL each.
        if (pos + suffixLen + unitLen + 6 > ZidMsgMaxSize) return ZidErr_DictOverflow;
        wireType(e, m + pos, m + pos + 1);
        m[pos + 2] = (uint8_t)e->nStates;
        m[pos + 3] = (uint8_t)prefix;
        pos += 4;
        pos += putText(m + pos, name + prefix, suffixLen);
        pos += putText(m + pos, unit, unitLen);
        prev = name;
    }
    if (ZIDDEBUG(ZidDbg_Dict))
        zidDbgLog("dict: ...pack2(%d entries)=%d bytes\n", dict->nClosed, pos);
    return pos;
}

// Has to run before zidCloseDict: deleted and modified records refer to entries by their old
// index, and closing frees and renumbers them. Stable entries and those outside the closed part
// that are not new produce no record.
int zidDictDelta2Msg(const tZidDict *dict, void *msg)
{
    auto m = (uint8_t *)msg;
    if (ZIDDEBUG(ZidDbg_Dict)) zidDbgLog("dict: pack2(delta dict)...\n");
    int pos = ZidDictDeltaHdrSize, count = 0;
    const char *prev = "";
    for (int i = 0; i < dict->nItems; i++) {
        const tZidDictEntry *e = dict->Items[i];
        const char *unit = unitOf(e);
        size_t unitLen = strlen(unit);
        if (e->State == ZidEntry_New) {
            const char *name = nameOf(e);
            int prefix = prefixLen(prev, name, PlainMaxPrefix);
            size_t suffixLen = strlen(name + prefix);
            // One prefix byte, three bytes for type, flags and states, and two NULs make up the 6.
            if (pos + suffixLen + unitLen + 6 > ZidMsgMaxSize) return ZidErr_DictOverflow;
            m[pos++] = (uint8_t)prefix;
            pos += putText(m + pos, name + prefix, suffixLen);
            pos += putText(m + pos, unit, unitLen);
            wireType(e, m + pos, m + pos + 1);
            m[pos + 2] = (uint8_t)e->nStates;
            pos += 3;
            // Just new entries move the prefix context on; deleted and modified records in between
            // leave it alone, and zidMsg2DictDelta does the same.
            prev = name;
        } else if (e->State == ZidEntry_Deleted && i < dict->nClosed) {
            if (pos + 3 > ZidMsgMaxSize || i > 0xFFFF) return ZidErr_DictOverflow;
            m[pos] = MarkDeleted;
            zidPut16(m + pos + 1, (uint16_t)i);
            pos += 3;
        } else if (e->State == ZidEntry_Modified && i < dict->nClosed) {
            // The 7 is the mark, a two-byte index, the unit's NUL and the three definition bytes.
            if (pos + unitLen + 7 > ZidMsgMaxSize || i > 0xFFFF) return ZidErr_DictOverflow;
            m[pos] = MarkModified;
            zidPut16(m + pos + 1, (uint16_t)i);
            pos += 3;
            pos += putText(m + pos, unit, unitLen);
            wireType(e, m + pos, m + pos + 1);
            m[pos + 2] = (uint8_t)e->nStates;
            pos += 3;
        } else {
            continue;
        }
        if (++count > 0xFFFF) return ZidErr_DictOverflow;
    }
    // The count goes into the header last because it is known only after the loop.
    zidPut16(m + 16, (uint16_t)count);
    if (ZIDDEBUG(ZidDbg_Dict)) zidDbgLog("dict: ...pack2(%d entries)=%d bytes\n", count, pos);
    return pos;
}

// Writes a two-byte count and then three bytes per nonzero first state: a two-byte index and the
// state. Two such entries at offset 100 end at 108. With none, the count of 0 is still written.
int zidFirstStates2Msg(const tZidDict *dict, void *msg, int offset, int deltaForm)
{
    auto m = (uint8_t *)msg;
    if (offset < 0 || offset + 2 > ZidMsgMaxSize) return ZidErr_DictOverflow;
    int n = 0, pos = offset + 2;
    int last = deltaForm ? dict->nItems : dict->nClosed;
    for (int i = 0; i < last; i++) {
        const tZidDictEntry *e = dict->Items[i];
        if (e->FirstState == 0) continue;
        if (deltaForm && e->State != ZidEntry_New && e->State != ZidEntry_Modified) continue;
        if (pos + 3 > ZidMsgMaxSize || i > 0xFFFF || n == 0xFFFF) return ZidErr_DictOverflow;
        zidPut16(m + pos, (uint16_t)i);
        // A negative state goes out as its two's complement byte, -1 as 0xFF, and
        // zidMsg2FirstStates turns it back through int8_t.
        m[pos + 2] = (uint8_t)(int8_t)e->FirstState;
        pos += 3;
        n++;
    }
    zidPut16(m + offset, (uint16_t)n);
    return pos;
}

// ---- zlib stream ----

static z_stream zidZStream;
// True while zidZStream holds memory from deflateInit2; deflating and deflateEnd depend on it.
static bool zidZStreamReady = false;

// Logs the failed call and returns ZidErr_Zlib whatever the code was, so that callers can return
// its result directly.
int zidZErr(const char *function, const char *call, int code)
{
    const char *text = zidZStreamReady && zidZStream.msg != nullptr ? zidZStream.msg : "";
    zidLogger("ZID: %s: %s=%d %s\n", function, call, code, text);
    return ZidErr_Zlib;
}

// May be called again to change the settings, as the earlier stream is released first. windowBits
// has to select the zlib format, since the decoder uses inflateInit, which accepts neither raw
// deflate nor gzip data.
int zidInitZStream(int windowBits, int memLevel)
{
    zidFreeZStream();
    // Zeroed allocator fields make zlib use its default memory functions.
    memset(&zidZStream, 0, sizeof zidZStream);
    int res = deflateInit2(&zidZStream, 9, Z_DEFLATED, windowBits, memLevel, Z_DEFAULT_STRATEGY);
    if (res != Z_OK) return zidZErr("zidInitZStream", "deflateInit2()", res);
    zidZStreamReady = true;
    return 0;
}

void zidFreeZStream(void)
{
    if (!zidZStreamReady) return;
    deflateEnd(&zidZStream);
    zidZStreamReady = false;
}

enum { ZRecEntry = 1, ZRecDeleted = 2, ZRecModified = 3 };

// Builds the zlib record of entry i into rec; its length, or 0 when it would be too long.
// name and unit carry the previous kind-1 record's context (unit NULL: none).
static int buildZRecord(uint8_t *rec, int kind, int i, const tZidDictEntry *e,
                        const char **prevName, const char **prevUnit)
{
    const char *unit = unitOf(e);
    size_t unitLen = strlen(unit);
    int len;
    if (kind == ZRecEntry) {
        const char *name = nameOf(e);
        // A null previous unit means there is no context, so the first record carries its unit
        // even when that is empty.
        bool sameUnit = *prevUnit != nullptr && strcmp(*prevUnit, unit) == 0;
        int prefix = prefixLen(*prevName, name, ZlibMaxPrefix);
        size_t suffixLen = strlen(name + prefix);
        // The 10 bytes are the fixed part: a four-byte header and six bytes of definition.
        if ((sameUnit ? 0 : unitLen + 1) + suffixLen + 1 > ZidDictZRecMax - 10) return 0;
        wireType(e, rec + 4, rec + 5);
        rec[6] = (uint8_t)e->nStates;
        rec[7] = (uint8_t)(int8_t)e->FirstState;
        rec[8] = sameUnit;
        rec[9] = (uint8_t)prefix;
        len = 10;
        if (!sameUnit) len += putText(rec + len, unit, unitLen);
        // The unit comes before the name suffix, the order in which ZDecoder::apply reads them.
        // For "a.x" with unit "V" and no context the record is 10 + 2 + 4 = 16 bytes; with the
        // same unit and a shared "a." it is 12.
        len += putText(rec + len, name + prefix, suffixLen);
        *prevName = name;
        *prevUnit = unit;
    } else {
        // Deleted and modified records name the entry by index. They also clear the name and unit
        // context below, matching the reset() calls in the decoder; a change on one side alone
        // would corrupt the names that follow.
        zidPut32(rec + 4, (uint32_t)i);
        len = 8;
        if (kind == ZRecModified) {
            if (unitLen + 1 > ZidDictZRecMax - 12) return 0;
            wireType(e, rec + 8, rec + 9);
            rec[10] = (uint8_t)e->nStates;
            rec[11] = (uint8_t)(int8_t)e->FirstState;
            len = 12 + putText(rec + 12, unit, unitLen);
        }
        *prevName = "";
        *prevUnit = nullptr;
    }
    while (len % 4 != 0) rec[len++] = 0;
    // Written after the padding, so the length covers header, content and fill bytes and leads the
    // decoder straight to the next record.
    zidPut16(rec, (uint16_t)len);
    rec[2] = (uint8_t)kind;
    rec[3] = 0;
    return len;
}

// Packs the records into one zlib stream and returns its length. The count is set on success alone
// and must reach the receiver next to the data, because zidMsgZlib2Dict compares it with the
// records it finds.
int zidDict2MsgZlib(int *count, const tZidDict *dict, void *dst, int room, int deltaForm)
{
    const char *fn = "zidDict2MsgZlib";
    if (!zidZStreamReady) return zidZErr(fn, "deflateReset()", Z_STREAM_ERROR);
    // Resetting reuses the memory of the stream but drops its history, so each message can be
    // inflated by itself.
    int res = deflateReset(&zidZStream);
    if (res != Z_OK) return zidZErr(fn, "deflateReset()", res);
    double t0 = ZIDDEBUG(ZidDbg_Dict) ? ZidGetTime_ms() : 0.0;
    zidZStream.next_out = (Bytef *)dst;
    zidZStream.avail_out = room > 0 ? (uInt)room : 0;

    uint8_t rec[ZidDictZRecMax];
    const char *prevName = "", *prevUnit = nullptr;
    int nRecords = 0, inBytes = 0;
    int last = deltaForm ? dict->nItems : dict->nClosed;
    for (int i = 0; i < last; i++) {
        const tZidDictEntry *e = dict->Items[i];
        int kind = ZRecEntry;
        if (deltaForm) {
            switch (e->State) {
            case ZidEntry_Stable:
                continue;
            case ZidEntry_New:
                break;
            case ZidEntry_Deleted:
                // This entry was deleted before it was ever closed, so it has no index that the
                // receiver could know.
                if (i >= dict->nClosed) continue;
                kind = ZRecDeleted;
                break;
            case ZidEntry_Modified:
                if (i >= dict->nClosed) continue;
                kind = ZRecModified;
                break;
            default:
                zidLogger("ZID: dict2dataentry(%s): unexpected entry state %u (ignored)\n",
                          nameOf(e), (unsigned)e->State);
                continue;
            }
        }
        int len = buildZRecord(rec, kind, i, e, &prevName, &prevUnit);
        if (len == 0) return ZidErr_DictOverflow; // refused at definition; never built
        zidZStream.next_in = rec;
        zidZStream.avail_in = (uInt)len;
        res = deflate(&zidZStream, Z_NO_FLUSH);
        // deflate takes all its input as long as it has output space, so leftover input means that
        // the destination is full. When everything is consumed, rec can be reused for the next
        // record.
        if (res == Z_BUF_ERROR || (res == Z_OK && zidZStream.avail_in != 0)) {
            if (ZIDDEBUG(ZidDbg_Dict))
                zidDbgLog("zidDict2MsgZlib(): i=%d/%d res=%d msg buffer overflow (%d)\n", i, last,
                          res, room);
            return ZidErr_DictOverflow;
        }
        if (res < 0) return zidZErr(fn, "deflate(Z_NO_FLUSH)<0", res);
        nRecords++;
        inBytes += len;
    }
    res = deflate(&zidZStream, Z_FINISH);
    if (res == Z_STREAM_END) {
        *count = nRecords;
        int zlen = (int)zidZStream.total_out;
        if (ZIDDEBUG(ZidDbg_Dict))
            zidDbgLog("dict: ...deflate(%d bytes/%d entries)=%d bytes in %g ms\n", inBytes,
                      nRecords, zlen, ZidGetTime_ms() - t0);
        return zlen;
    }
    // With Z_FINISH these codes say that the end of the stream did not fit into the room left,
    // which is an overflow and not a zlib failure.
    if (res == Z_OK || res == Z_BUF_ERROR) return ZidErr_DictOverflow;
    if (res < 0) return zidZErr(fn, "deflate(Z_FINISH)<0", res);
    return zidZErr(fn, "deflate(Z_FINISH)!=Z_STREAM_END", res);
}

// ---- decoders ----

// Library-wide buffer in which the decoders rebuild prefix-compressed names.
static char *NameBuf = nullptr;
// The buffer grows as needed and is kept between messages; decoders share it, so two must not run
// at the same time.
static int NameBufSize = 0;

// Doubles the size until it fits: a need of 100 gives 128. realloc keeps the contents, which
// buildName relies on for the prefix of the previous name.
static bool reserveNameBuf(size_t need)
{
    if (need <= (size_t)NameBufSize) return true;
    size_t size = NameBufSize > 0 ? NameBufSize : 2;
    while (size < need) size *= 2;
    if (size > INT_MAX) return false;
    auto buf = (char *)realloc(NameBuf, size);
    if (buf == nullptr) return false;
    NameBuf = buf;
    NameBufSize = (int)size;
    return true;
}

// The previous name of a decoder (its first len characters in NameBuf).
struct NameCtx {
    size_t len = 0;
};

// Keeps prefix characters of the previous name and appends the suffix.
static int buildName(NameCtx &ctx, int prefix, const char *suffix, size_t suffixLen)
{
    // Characters past ctx.len may be left from another message, so a longer prefix is refused
    // instead of picking them up.
    if ((size_t)prefix > ctx.len) return ZidErr_InvalidParam;
    if (!reserveNameBuf(prefix + suffixLen + 1)) return ZidErr_NoMem;
    // With "temp.in" in the buffer, prefix 5 and suffix "out" give "temp.out" and a new length of
    // 8. With prefix 0 the name is simply replaced.
    memcpy(NameBuf + prefix, suffix, suffixLen);
    NameBuf[prefix + suffixLen] = '\0';
    ctx.len = prefix + suffixLen;
    return 0;
}

// Bounded reader over [pos, end) of a buffer; every read fails instead of passing end.
struct Reader {
    const uint8_t *p;
    int pos;
    int end;

    bool byte(int *v)
    {
        if (pos >= end) return false;
        *v = p[pos++];
        return true;
    }
    bool be16(int *v)
    {
        if (end - pos < 2) return false;
        *v = zidGet16(p + pos);
        pos += 2;
        return true;
    }
    bool be32(uint32_t *v)
    {
        if (end - pos < 4) return false;
        *v = zidGet32(p + pos);
        pos += 4;
        return true;
    }
    // A NUL-terminated text that ends before end.
    bool text(const char **s, size_t *len)
    {
        // Also keeps the length given to memchr above zero. On failure pos stays where it was.
        if (pos >= end) return false;
        auto nul = (const uint8_t *)memchr(p + pos, 0, end - pos);
        if (nul == nullptr) return false;
        *s = (const char *)(p + pos);
        *len = nul - (p + pos);
        pos += (int)*len + 1;
        return true;
    }
};

// A received type and flags byte pair as an entry's types and flags; false for a bad type.
struct WireDef {
    int type;     // client storage type
    int sentType; // type on the wire
    int double4;
    int flags;
};
// Undoes wireType. Type 1 with bit 0x08 becomes float storage with double4 set, which wireType
// encodes as the same pair again; with bit 0x04 it becomes a double. When both bits are set, 0x08
// wins.
static bool decodeType(int typeByte, int flagsByte, WireDef *def)
{
    if (!validType(typeByte)) return false;
    def->sentType = typeByte;
    def->double4 = 0;
    if (typeByte == ZidType_Float) {
        if (flagsByte & ZidFlag_WireDouble4)
            def->double4 = 1;
        else if (flagsByte & ZidFlag_WireDouble)
            def->sentType = ZidType_Double;
    }
    def->flags = flagsByte & ~(ZidFlag_WireDouble | ZidFlag_WireDouble4);
    // Looked up after sentType is settled, so that a double gets double storage; a short gets int
    // storage.
    def->type = ZidTypeTable[def->sentType].ClientType;
    return true;
}

// Unlike zidDelDictEntry this leaves Changes alone. The entry keeps its place, so later indices in
// the same message still refer to the right entries.
static void markDeleted(tZidDict *dict, tZidDictEntry *e)
{
    if (e->State != ZidEntry_Deleted) {
        e->PrevState = e->State;
        e->State = ZidEntry_Deleted;
    }
    dict->Status = ZidDict_Changed;
}

// A modified record: the new definition; the variable is gone until the client binds it again.
static int modifyEntry(tZidDict *dict, tZidDictEntry *e, const char *unit, const WireDef &def,
                       int nStates, int firstState)
{
    // Checked before anything is changed, so a refused record leaves the entry as it was.
    if (!validDef(nameOf(e), unit, def.type, def.sentType, nStates, firstState))
        return ZidErr_DataDef;
    char *unitCopy = strdup(unit);
    if (unitCopy == nullptr) return ZidErr_NoMem;
    setDef(e, unitCopy, def.type, def.sentType, normDouble4(def.double4, def.type, def.sentType),
           nStates, firstState, def.flags);
    // The storage type may have changed with the definition, so the old variable must not be used
    // until zidUpdateDictEntryPtr or an update binds the entry again.
    e->Address = nullptr;
    if (e->Shadow != nullptr) e->Shadow->Address = nullptr;
    e->State = ZidEntry_Modified;
    dict->Status = ZidDict_Changed;
    note64(dict, def.type, nameOf(e));
    return 0;
}

// Decoded entry: added through the declaration path (full forms) or appended uncounted (delta).
static int appendEntry(tZidDict *dict, const char *unit, const WireDef &def, int nStates,
                       int firstState, bool delta)
{
    // Takes the name from NameBuf, so buildName must have run just before. Entries are appended in
    // message order and have no variable yet. A failed addEntry is reported as a bad definition
    // even when memory ran out.
    tZidDictEntry *e = addEntry(dict, NameBuf, unit, def.type, def.sentType, def.double4, nStates,
                                firstState, def.flags, nullptr, -1, !delta);
    return e != nullptr ? 0 : ZidErr_DataDef;
}

static int checkMsg(const tZidDict *dict, const void *msg, int len, int hdrSize)
{
    // The length is compared with the header size first, because the callers go on to read the
    // record count from the header.
    if (dict == nullptr || msg == nullptr || len < hdrSize || zidMsgCheck(msg, len) != 0)
        return ZidErr_InvalidParam;
    return reserveNameBuf(1) ? 0 : ZidErr_NoMem;
}

// Plain full form, with or without prefix bytes.
static int decodeFull(tZidDict *dict, const void *msg, int len, bool prefixed)
{
    int res = checkMsg(dict, msg, len, ZidAcceptHdrSize);
    if (res != 0) return res;
    Reader r{(const uint8_t *)msg, ZidAcceptHdrSize, len};
    int n = zidGet16(r.p + 24);
    NameCtx ctx;
    for (int k = 0; k < n; k++) {
        int typeByte, flagsByte, nStates, prefix = 0;
        const char *name, *unit;
        size_t nameLen, unitLen;
        WireDef def;
        if (!r.byte(&typeByte) || !r.byte(&flagsByte) || !r.byte(&nStates) ||
            (prefixed && !r.byte(&prefix)) || !r.text(&name, &nameLen) ||
            !r.text(&unit, &unitLen) || !decodeType(typeByte, flagsByte, &def))
            return ZidErr_InvalidParam;
        if ((res = buildName(ctx, prefix, name, nameLen)) != 0) return res;
        if ((res = appendEntry(dict, unit, def, nStates, 0, false)) != 0) return res;
    }
    return r.pos;
}

// In this form each name is sent whole, so the prefix stays 0.
int zidMsg2Dict(tZidDict *dict, const void *msg, int len)
{
    return decodeFull(dict, msg, len, false);
}

int zidMsg2DictZ(tZidDict *dict, const void *msg, int len)
{
    return decodeFull(dict, msg, len, true);
}

int zidMsg2DictDelta(tZidDict *dict, const void *msg, int len)
{
    int res = checkMsg(dict, msg, len, ZidDictDeltaHdrSize);
    if (res != 0) return res;
    Reader r{(const uint8_t *)msg, ZidDictDeltaHdrSize, len};
    int n = zidGet16(r.p + 16);
    NameCtx ctx;
    for (int k = 0; k < n; k++) {
        int mark, index = 0, typeByte, flagsByte, nStates;
        const char *name = nullptr, *unit;
        size_t nameLen = 0, unitLen;
        WireDef def;
        if (!r.byte(&mark)) return ZidErr_InvalidParam;
        if (mark == MarkDeleted || mark == MarkModified) {
            // Compared with nClosed, not nItems: entries appended by this message raise nItems but
            // have no index yet.
            if (!r.be16(&index) || index >= dict->nClosed) return ZidErr_InvalidParam;
        }
        if (mark == MarkDeleted) {
            markDeleted(dict, dict->Items[index]);
            continue;
        }
        if ((mark != MarkModified && !r.text(&name, &nameLen)) || !r.text(&unit, &unitLen) ||
            !r.byte(&typeByte) || !r.byte(&flagsByte) || !r.byte(&nStates) ||
            !decodeType(typeByte, flagsByte, &def))
            return ZidErr_InvalidParam;
        if (mark == MarkModified) {
            res = modifyEntry(dict, dict->Items[index], unit, def, nStates, 0);
        } else if ((res = buildName(ctx, mark, name, nameLen)) == 0) {
            res = appendEntry(dict, unit, def, nStates, 0, true);
        }
        if (res != 0) return res;
    }
    return r.pos;
}

int zidMsg2FirstStates(tZidDictEntry *const *entries, int nEntries, const void *msg, int len,
                       int offset)
{
    if (msg == nullptr || offset < 0) return ZidErr_InvalidParam;
    // A message that ends before this section is accepted, and the first states keep their values.
    if (offset >= len) return offset;
    Reader r{(const uint8_t *)msg, offset, len};
    int n;
    // Checking the whole table up front is what allows the loop to ignore the results of its
    // reads. With 10 bytes left, a count of 4 fails because 10 / 3 is 3.
    if (!r.be16(&n) || (len - r.pos) / 3 < n) return ZidErr_InvalidParam;
    for (int k = 0; k < n; k++) {
        int index = 0, firstState = 0;
        r.be16(&index);
        r.byte(&firstState);
        if (index >= nEntries) return ZidErr_InvalidParam;
        // States set before a bad index is met stay set.
        entries[index]->FirstState = (int8_t)firstState;
    }
    return r.pos;
}

// Inflate chunk of the zlib decoder, kept between calls.
static uint8_t ZChunk[ZidDictZChunk];

// Decoding state of a zlib record stream: the previous kind-1 record's name and unit.
struct ZDecoder {
    tZidDict *dict;
    bool delta;
    NameCtx name;
    bool hasUnit = false;
    // A copy is needed because the chunk that held the text is shifted and refilled between
    // records. A unit cannot outgrow it, as it lies within a record of at most this size.
    char unit[ZidDictZRecMax];

    void reset()
    {
        name.len = 0;
        hasUnit = false;
    }
    int apply(const uint8_t *rec, int len);
};

// Applies one record, reading from byte 4 on, behind length and kind. Padding at the end is left
// unread.
int ZDecoder::apply(const uint8_t *rec, int len)
{
    Reader r{rec, 4, len};
    int kind = rec[2], res;
    int typeByte, flagsByte, nStates, firstState;
    const char *unitText, *suffix;
    size_t unitLen, suffixLen;
    uint32_t index;
    WireDef def;
    switch (kind) {
    case ZRecEntry: {
        int sameUnit, prefix;
        if (!r.byte(&typeByte) || !r.byte(&flagsByte) || !r.byte(&nStates) ||
            !r.byte(&firstState) || !r.byte(&sameUnit) || !r.byte(&prefix) ||
            !decodeType(typeByte, flagsByte, &def))
            return ZidErr_InvalidParam;
        if (sameUnit) {
            // A record may refer to the previous unit only if there is one; otherwise stale or
            // unset text would be used.
            if (!hasUnit) return ZidErr_InvalidParam;
        } else {
            if (!r.text(&unitText, &unitLen)) return ZidErr_InvalidParam;
            memcpy(unit, unitText, unitLen + 1);
            hasUnit = true;
        }
        if (!r.text(&suffix, &suffixLen)) return ZidErr_InvalidParam;
        if ((res = buildName(name, prefix, suffix, suffixLen)) != 0) return res;
        return appendEntry(dict, unit, def, nStates, (int8_t)firstState, delta);
    }
    case ZRecDeleted:
        // Compared unsigned, so a huge index cannot turn negative and slip past the check.
        if (!r.be32(&index) || index >= (uint32_t)dict->nClosed) return ZidErr_InvalidParam;
        markDeleted(dict, dict->Items[index]);
        reset();
        return 0;
    case ZRecModified:
        if (!r.be32(&index) || index >= (uint32_t)dict->nClosed || !r.byte(&typeByte) ||
            !r.byte(&flagsByte) || !r.byte(&nStates) || !r.byte(&firstState) ||
            !r.text(&unitText, &unitLen) || !decodeType(typeByte, flagsByte, &def))
            return ZidErr_InvalidParam;
        reset();
        return modifyEntry(dict, dict->Items[index], unitText, def, nStates, (int8_t)firstState);
    // The record length has been checked by the caller, so an unknown kind can be skipped and
    // decoding continues with the next record.
    default:
        zidLogger("ZID: dataentry2dict(): unexpected EntryKind=%u (ignored)\n", (unsigned)kind);
        return 0;
    }
}

static int inflateErr(const z_stream &zs, const char *call, int code)
{
    zidLogger("ZID: %s: %s=%d %s\n", "zidMsgZlib2Dict", call, code, zs.msg ? zs.msg : "");
    return ZidErr_Zlib;
}

// Inflates in chunks and applies each record as soon as it is complete. An error part way leaves
// the records applied so far in the dictionary.
int zidMsgZlib2Dict(tZidDict *dict, const void *data, int length, int count, int deltaForm)
{
    if (dict == nullptr || length < 0 || count < 0) return ZidErr_InvalidParam;
    if (count == 0 || length == 0) return 0;
    if (data == nullptr) return ZidErr_InvalidParam;
    if (count > ZidDictZMaxRecords) return ZidErr_DictOverflow;
    if (!reserveNameBuf(1)) return ZidErr_NoMem;

    z_stream zs;
    memset(&zs, 0, sizeof zs);
    int res = inflateInit(&zs);
    if (res != Z_OK) return inflateErr(zs, "inflateInit()", res);
    // Ends the inflate stream on each of the returns below.
    struct EndGuard {
        z_stream *zs;
        ~EndGuard() { inflateEnd(zs); }
    } guard{&zs};
    zs.next_in = (Bytef *)data;
    zs.avail_in = (uInt)length;

    ZDecoder dec;
    dec.dict = dict;
    dec.delta = deltaForm != 0;
    int have = 0, nRecords = 0;
    for (;;) {
        // Output continues behind the bytes of a record that was cut at the end of the previous
        // chunk. ZidDictZChunk must be larger than ZidDictZRecMax, or such a remainder could leave
        // no space to complete it.
        zs.next_out = ZChunk + have;
        zs.avail_out = (uInt)(ZidDictZChunk - have);
        res = inflate(&zs, Z_NO_FLUSH);
        // There is output space at this point, so no progress means that the input ran out before
        // the end of the stream.
        if (res == Z_BUF_ERROR) return inflateErr(zs, "inflate() (stream truncated)", res);
        if (res != Z_OK && res != Z_STREAM_END) return inflateErr(zs, "inflate()", res);
        int filled = ZidDictZChunk - (int)zs.avail_out, pos = 0;
        while (filled - pos >= 4) {
            int recLen = zidGet16(ZChunk + pos);
            // Lengths below 4 cannot hold the header, and 0 would keep the loop in place. Too long
            // a record is refused here, before waiting for bytes that might never fit.
            if (recLen < 4 || recLen > ZidDictZRecMax) return ZidErr_InvalidParam;
            if (filled - pos < recLen) break;
            // Checked before the record is applied, so a surplus record does not reach the
            // dictionary.
            if (++nRecords > count)
                return zidErr(ZidErr_Internal, "zidMsgZlib2Dict(): entry count mismatch\n");
            int err = dec.apply(ZChunk + pos, recLen);
            if (err != 0) return err;
            pos += recLen;
        }
        have = filled - pos;
        // With 30 bytes filled and records of 16 and 20, the first is applied and the remaining 14
        // bytes move to the front; the next inflate writes from offset 14. The areas may overlap,
        // hence memmove.
        memmove(ZChunk, ZChunk + pos, have);
        if (res == Z_STREAM_END) break;
    }
    if (have != 0) return ZidErr_InvalidParam; // a record cut by the stream's end
    // Catches too few records; too many were caught in the loop.
    if (nRecords != count)
        return zidErr(ZidErr_Internal, "zidMsgZlib2Dict(): entry count mismatch\n");
    return 0;
}

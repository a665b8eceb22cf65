// Calibration layer, A2L dictionary: builds the name- and address-sorted pointer tables of one
// A2L module and answers look-ups by name (binary search) and by address range. Runs when an
// A2L file is imported (build) and while variables are mapped and result files are described.
#include "core/store/A2LDict.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Keeps strcmp away from a null pointer in the comparators and the look-up alike. Records without
// a name therefore sort to the front and are found with a key of NULL or "".
const char *nameOf(const char *name)
{
    return name != nullptr ? name : "";
}

// Records with the same name compare equal here, so their relative order in the sorted table is
// not fixed.
template <typename T>
bool byName(const T *a, const T *b)
{
    return strcmp(nameOf(a->Name), nameOf(b->Name)) < 0;
}

// The address has to stay the leading key, because inRange searches by address alone. Extension
// and name only settle the order among records at one address.
template <typename T>
bool byAddr(const T *a, const T *b)
{
    if (a->EcuAddress != b->EcuAddress) return a->EcuAddress < b->EcuAddress;
    if (a->AddrExt != b->AddrExt) return a->AddrExt < b->AddrExt;
    return byName(a, b);
}

// A new array of pointers to the n records in file order, sorted by less; NULL for n = 0 or
// when memory runs out (*failed set).
template <typename T>
T **sortedTable(T *records, int n, bool (*less)(const T *, const T *), bool *failed)
{
    // An empty module is no failure: the result is NULL but *failed stays as it was, so
    // a2ldict_Generate still delivers a dictionary.
    if (records == nullptr || n <= 0) return nullptr;
    auto **table = (T **)malloc(sizeof(T *) * (size_t)n);
    if (table == nullptr) {
        *failed = true;
        return nullptr;
    }
    // The entries point into the module's own array. Moving that array, or changing a name or
    // address after the sort, makes the table unusable until it is built again.
    for (int i = 0; i < n; i++) table[i] = &records[i];
    std::sort(table, table + n, less);
    return table;
}

template <typename T>
T *findByName(T *const *table, int n, const char *name)
{
    if (table == nullptr || n <= 0) return nullptr;
    const char *key = nameOf(name);
    // The search key is a plain text, not a record, so the comparison takes the two types
    // separately. It must order names exactly as byName does.
    T *const *it = std::lower_bound(table, table + n, key, [](const T *rec, const char *k) {
        return strcmp(nameOf(rec->Name), k) < 0;
    });
    // lower_bound only gives the place where the key would go, so the name is compared once more.
    // With "a" and "c" in the table, the key "b" lands on "c" and the result is NULL. Among
    // duplicates the first in table order is returned.
    return it != table + n && strcmp(nameOf((*it)->Name), key) == 0 ? *it : nullptr;
}

// The address range query over an address-ordered table: the first entry with an address of
// at least start, and in *n the entries from there below end.
template <typename T>
T **inRange(T **table, int count, uint32_t start, uint32_t end, int *n)
{
    // Set before the early returns, so that the caller reads 0 on each of them.
    if (n != nullptr) *n = 0;
    if (table == nullptr || count <= 0) return nullptr;
    auto below = [](const T *rec, uint32_t a) { return rec->EcuAddress < a; };
    T **first = std::lower_bound(table, table + count, start, below);
    if (first == table + count) return nullptr;
    // With addresses 0x100, 0x104 and 0x110, the range 0x102 to 0x110 gives the entry 0x104 and a
    // count of 1, end being exclusive. The range 0x105 to 0x108 gives a pointer to 0x110 with a
    // count of 0, so callers must go by the count and not by the pointer.
    T **last = end > start ? std::lower_bound(first, table + count, end, below) : first;
    if (n != nullptr) *n = (int)(last - first);
    return first;
}

} // namespace

// ---- life cycle ----

tA2LDict *a2ldict_Generate(tA2L_Module *module, int flags)
{
    if (module == nullptr) return nullptr;
    // Zeroed memory leaves tables that are not asked for at NULL with a count of 0, which the
    // look-ups and a2ldict_Free rely on.
    auto *dict = (tA2LDict *)calloc(1, sizeof(tA2LDict));
    if (dict == nullptr) return nullptr;
    dict->Module = module;
    dict->Flags = flags;
    bool failed = false;
    if (flags & A2LDict_Char) {
        int n = module->nCharacteristic;
        dict->CharByName = sortedTable(module->Characteristic, n, byName, &failed);
        dict->CharByAddr = sortedTable(module->Characteristic, n, byAddr, &failed);
        dict->nChar = dict->CharByName != nullptr && dict->CharByAddr != nullptr ? n : 0;
    }
    if (flags & A2LDict_Meas) {
        int n = module->nMeasurement;
        dict->MeasByName = sortedTable(module->Measurement, n, byName, &failed);
        dict->MeasByAddr = sortedTable(module->Measurement, n, byAddr, &failed);
        dict->nMeas = dict->MeasByName != nullptr && dict->MeasByAddr != nullptr ? n : 0;
    }
    if (flags & A2LDict_Compu) {
        dict->CompuByName = sortedTable(module->CompuMethod, module->nCompuMethod, byName, &failed);
        dict->nCompu = dict->CompuByName != nullptr ? module->nCompuMethod : 0;
    }
    if (flags & A2LDict_RecLayout) {
        dict->RecLayoutByName =
            sortedTable(module->RecordLayout, module->nRecordLayout, byName, &failed);
        dict->nRecLayout = dict->RecLayoutByName != nullptr ? module->nRecordLayout : 0;
    }
    // One flag gathers the failures of all tables, so a partly built dictionary is released here
    // and not handed out.
    if (failed) {
        a2ldict_Free(dict);
        return nullptr;
    }
    return dict;
}

void a2ldict_Free(tA2LDict *dict)
{
    if (dict == nullptr) return;
    free(dict->CharByName);
    free(dict->CharByAddr);
    free(dict->MeasByName);
    free(dict->MeasByAddr);
    free(dict->CompuByName);
    free(dict->RecLayoutByName);
    free(dict);
}

void a2ldict_DeclQuants(void) {}

// ---- by name ----

tA2L_Characteristic *a2ldict_FindCharacteristic(const tA2LDict *dict, const char *name)
{
    if (dict == nullptr || !(dict->Flags & A2LDict_Char)) return nullptr;
    return findByName(dict->CharByName, dict->nChar, name);
}

tA2L_Measurement *a2ldict_FindMeasurement(const tA2LDict *dict, const char *name)
{
    if (dict == nullptr || !(dict->Flags & A2LDict_Meas)) return nullptr;
    return findByName(dict->MeasByName, dict->nMeas, name);
}

tA2L_CompuMethod *a2ldict_FindCompuMethod(const tA2LDict *dict, const char *name)
{
    if (dict == nullptr || !(dict->Flags & A2LDict_Compu)) return nullptr;
    return findByName(dict->CompuByName, dict->nCompu, name);
}

tA2L_RecordLayout *a2ldict_FindRecordLayout(const tA2LDict *dict, const char *name)
{
    if (dict == nullptr || !(dict->Flags & A2LDict_RecLayout)) return nullptr;
    return findByName(dict->RecLayoutByName, dict->nRecLayout, name);
}

// A name held by both a characteristic and a measurement yields the characteristic. A NULL dict
// needs no check of its own, since each finder returns NULL for it.
void *a2ldict_SearchDict(const tA2LDict *dict, const char *name, int *kind)
{
    void *rec;
    int found;
    if ((rec = a2ldict_FindCharacteristic(dict, name)) != nullptr)
        found = A2LDict_Char;
    else if ((rec = a2ldict_FindMeasurement(dict, name)) != nullptr)
        found = A2LDict_Meas;
    else if ((rec = a2ldict_FindCompuMethod(dict, name)) != nullptr)
        found = A2LDict_Compu;
    else if ((rec = a2ldict_FindRecordLayout(dict, name)) != nullptr)
        found = A2LDict_RecLayout;
    else
        return nullptr;
    if (kind != nullptr) *kind = found;
    return rec;
}

// ---- by address ----

tA2L_Characteristic **a2ldict_GetCharacteristics(const tA2LDict *dict, uint32_t start, uint32_t end,
                                                 int *n)
{
    if (dict == nullptr) {
        if (n != nullptr) *n = 0;
        return nullptr;
    }
    // No flag test is needed: a table that was not built is NULL, which inRange answers with NULL
    // and a count of 0.
    return inRange(dict->CharByAddr, dict->nChar, start, end, n);
}

tA2L_Measurement **a2ldict_GetMeasurements(const tA2LDict *dict, uint32_t start, uint32_t end,
                                           int *n)
{
    if (dict == nullptr) {
        if (n != nullptr) *n = 0;
        return nullptr;
    }
    return inRange(dict->MeasByAddr, dict->nMeas, start, end, n);
}

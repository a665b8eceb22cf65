// XCP master, quantity mappings: the ASAP2_Mapping and ASAP2_CharMapping lines of DAQParameters
// (an A2L variable to a quantity, scaled, offset and limited, or to a constant), the copies
// between variables and quantities in the data path, and the ASAP2 variables user code
// registers by key. Mappings are read at the test-run start; the copies run in the cycle and
// allocate nothing.
#include "cosim/xcp/VK_XCP_Internal.h"
#include "cosim/xcp/XCP_Internal.h"

#include "core/dict/DataDict.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Moves values between A2L variables and simulation quantities, and keeps the list of variables
// that user code asks for by key. VK_XCP_GetA2lMappings frees the old mappings of one kind and
// lets parseMapping attach a new record to its measurement or characteristic for each usable line.
// In the cycle, VK_XCP_MapQuantIn and VK_XCP_MapQuantOut take such a record, look up the
// quantity's address again and pass the value through condition, asType and the limits. User code
// follows another path: it registers a key, VK_XCP_A2lVar_iGetMap resolves it, and the In and Out
// calls work on the resolved variable.
tASAP2VarMap **ASAP2VarMap;
int ASAP2VarMap_Num, ASAP2VarMap_NumMax;

namespace {

// A double as the value a variable of the quantity type holds: integers truncated toward zero
// (saturating), Float rounded to single precision.
double asType(double v, int type)
{
    // Only a NaN differs from itself. It becomes 0 for every type, Double included, so that no NaN
    // reaches an integer conversion.
    if (!(v == v)) return 0;
    switch (type) {
    case DDict_Double:
        return v;
    case DDict_Float:
        return (double)(float)v;
    case DDict_LLong:
        return v >= 9223372036854775807.0 ? 9223372036854775807.0 : v <= -9223372036854775808.0 ? -9223372036854775808.0 : std::trunc(v);
    case DDict_ULLong:
        return v >= 18446744073709551615.0 ? 18446744073709551615.0 : v <= 0 ? 0 : std::trunc(v);
    case DDict_Long:
    case DDict_Int:
        return v >= 2147483647.0 ? 2147483647.0 : v <= -2147483648.0 ? -2147483648.0 : std::trunc(v);
    case DDict_ULong:
    case DDict_UInt:
        return v >= 4294967295.0 ? 4294967295.0 : v <= 0 ? 0 : std::trunc(v);
    case DDict_Short:
        // 40000.7 gives 32767 and -1.9 gives -1: the range is tested before the fraction is cut
        // off.
        return v >= 32767 ? 32767 : v <= -32768 ? -32768 : std::trunc(v);
    case DDict_UShort:
        return v >= 65535 ? 65535 : v <= 0 ? 0 : std::trunc(v);
    case DDict_Char:
        return v >= 127 ? 127 : v <= -128 ? -128 : std::trunc(v);
    case DDict_UChar:
        return v >= 255 ? 255 : v <= 0 ? 0 : std::trunc(v);
    default:
        return v;
    }
}

// Stores a value already in the type's range into the variable.
void store(void *addr, int type, double v)
{
    // C++ leaves the conversion of a double outside the integer type's range undefined, so integer
    // values have to come through asType first. An unknown type stores nothing.
    switch (type) {
    case DDict_Double:
        *(double *)addr = v;
        break;
    case DDict_Float:
        *(float *)addr = (float)v;
        break;
    case DDict_LLong:
        *(int64_t *)addr = (int64_t)v;
        break;
    case DDict_ULLong: // 2^63 and more without overflow
        *(uint64_t *)addr = v >= 9223372036854775808.0 ? (uint64_t)(v - 9223372036854775808.0) + 9223372036854775808ull
                                                       : (uint64_t)v;
        break;
    case DDict_Long:
    case DDict_Int:
        *(int32_t *)addr = (int32_t)v;
        break;
    case DDict_ULong:
    case DDict_UInt:
        *(uint32_t *)addr = (uint32_t)v;
        break;
    case DDict_Short:
        *(int16_t *)addr = (int16_t)v;
        break;
    case DDict_UShort:
        *(uint16_t *)addr = (uint16_t)v;
        break;
    case DDict_Char:
        *(int8_t *)addr = (int8_t)v;
        break;
    case DDict_UChar:
        *(uint8_t *)addr = (uint8_t)v;
        break;
    default:
        break;
    }
}

// The factor comes before the offset: 10 with factor 0.5 and offset 3 gives 8. A number whose flag
// is missing is skipped, so the zeros of a fresh record do no harm.
double condition(double x, int flags, double factor, double offset)
{
    switch (flags & (A2lMap_Factor | A2lMap_Offset)) {
    case A2lMap_Factor:
        return x * factor;
    case A2lMap_Offset:
        return x + offset;
    case A2lMap_Factor | A2lMap_Offset:
        return x * factor + offset;
    default:
        return x;
    }
}

// The conditioned value in the target type, limited there.
double limited(const tA2lMapping *m, double x, int type)
{
    // The limits are brought into the target type as well, so that value and limit compare on the
    // same grid. For UChar with factor 2 and maximum 150.9, an input of 100.4 becomes 200.8, then
    // 200, and is cut to 150. The minimum goes first: once it applies, the maximum is not tested.
    double v = asType(condition(x, m->Flags, m->Factor, m->Offset), type);
    if ((m->Flags & A2lMap_Min) && asType(m->Min, type) > v)
        v = asType(m->Min, type);
    else if ((m->Flags & A2lMap_Max) && asType(m->Max, type) < v)
        v = asType(m->Max, type);
    return v;
}

// The quantity's variable and type, taken from its entry at each call.
bool refresh(tA2lMapping *m)
{
    // The entry's variable may have moved since the last cycle. On false the caller skips the
    // copy, and the old address must not be used.
    if (m->Entry == nullptr || m->Entry->Var == nullptr) return false;
    m->QuantAddr = m->Entry->Var;
    m->QuantType = m->Entry->Type;
    return true;
}

// Resetting nMap together with Map matters: attach allocates when the count is a multiple of 10,
// and with a NULL array its realloc works as a first allocation.
template <typename T>
void freeMaps(T *rec)
{
    for (int i = 0; rec->Map != nullptr && i < (int)rec->nMap; i++) a2l_FreeMapping(rec->Map[i]);
    free(rec->Map);
    rec->Map = nullptr;
    rec->nMap = 0;
}

template <typename T>
bool attach(T *rec, tA2lMapping *m)
{
    // Room is made ten records at a time: at count 0 for 10, at count 10 for 20. On failure the
    // old array stays valid and m still belongs to the caller.
    if (rec->nMap % 10 == 0) {
        auto **a = (tA2lMapping **)realloc(rec->Map, sizeof(tA2lMapping *) * (size_t)(rec->nMap + 10));
        if (a == nullptr) return false;
        rec->Map = a;
    }
    rec->Map[rec->nMap++] = m;
    return true;
}

} // namespace

// The value is read without scaling, and an unknown type reads as 0. 64-bit integers beyond 2^53
// lose their lowest bits in a double.
void XCP_SigGet_Double(double *out, const void *addr, int type)
{
    switch (type) {
    case DDict_Double:
        *out = *(const double *)addr;
        break;
    case DDict_Float:
        *out = *(const float *)addr;
        break;
    case DDict_LLong:
        *out = (double)*(const int64_t *)addr;
        break;
    case DDict_ULLong:
        *out = (double)*(const uint64_t *)addr;
        break;
    case DDict_Long:
    case DDict_Int:
        *out = *(const int32_t *)addr;
        break;
    case DDict_ULong:
    case DDict_UInt:
        *out = *(const uint32_t *)addr;
        break;
    case DDict_Short:
        *out = *(const int16_t *)addr;
        break;
    case DDict_UShort:
        *out = *(const uint16_t *)addr;
        break;
    case DDict_Char:
        *out = *(const int8_t *)addr;
        break;
    case DDict_UChar:
        *out = *(const uint8_t *)addr;
        break;
    default:
        *out = 0;
        break;
    }
}

// Unlike limited, this keeps the result in physical units and never cuts it to the type: a raw
// UChar 7 with factor 0.5 gives 3.5.
void XCP_SigCond_Double(double *out, const void *addr, int type, int flags, double factor, double offset,
                        double min, double max)
{
    double x;
    XCP_SigGet_Double(&x, addr, type);
    x = condition(x, flags, factor, offset);
    if ((flags & A2lMap_Min) && min > x)
        x = min;
    else if ((flags & A2lMap_Max) && max < x)
        x = max;
    *out = x;
}

// Integer types of up to 32 bits keep the low bits of the rounded 64-bit value, so they wrap
// instead of saturating: 300 into a UChar stores 44, -1 stores 255. Rounding takes 2.5 to 3 and
// -2.5 to -3. A NaN goes unchanged into Double and Float, but as 0 into integers.
void vkXcp_StoreRounded(void *addr, int type, double v)
{
    if (type == DDict_Double || type == DDict_Float) {
        store(addr, type, v);
        return;
    }
    const double r = v == v ? std::round(v) : 0; // halves away from zero
    switch (type) {
    case DDict_Long:
    case DDict_Int: // a 32-bit signed value
        *(int32_t *)addr = (int32_t)(uint32_t)(uint64_t)(int64_t)asType(r, DDict_LLong);
        break;
    case DDict_ULong:
    case DDict_UInt: // the low 32 bits of a 64-bit value
        *(uint32_t *)addr = (uint32_t)(uint64_t)(int64_t)asType(r, DDict_LLong);
        break;
    case DDict_Short:
    case DDict_UShort:
        *(uint16_t *)addr = (uint16_t)(uint64_t)(int64_t)asType(r, DDict_LLong);
        break;
    case DDict_Char:
    case DDict_UChar:
        *(uint8_t *)addr = (uint8_t)(uint64_t)(int64_t)asType(r, DDict_LLong);
        break;
    case DDict_LLong:
        *(int64_t *)addr = (int64_t)asType(r, DDict_LLong);
        break;
    case DDict_ULLong:
        store(addr, type, asType(r, DDict_ULLong));
        break;
    default:
        break;
    }
}

namespace {
// One mapping line of the key (inf NULL: a line of no file) attached to its variable.
void parseMapping(tA2L *a2l, const char *line, int kind, tInfo *inf, const char *key);
} // namespace

void VK_XCP_GetA2lMappings(tInfo *inf, tA2L *a2l, int kind)
{
    const char *key = kind == A2LVar_Meas ? "ASAP2_Mapping" : "ASAP2_CharMapping";
    // Returning here leaves the present mappings in place; they are freed only when new lines are
    // about to be read.
    if (inf == nullptr || InfoKeyKind(inf, key) == 0) return;
    for (int mi = 0; a2l != nullptr && a2l->Module != nullptr && mi < a2l->nModule; mi++) {
        tA2L_Module &m = a2l->Module[mi];
        if (kind == A2LVar_Meas)
            for (int k = 0; m.Measurement != nullptr && k < m.nMeasurement; k++) freeMaps(&m.Measurement[k]);
        else
            for (int k = 0; m.Characteristic != nullptr && k < m.nCharacteristic; k++) freeMaps(&m.Characteristic[k]);
    }
    for (const std::string &l : a2linfo_TextLines(inf, key)) parseMapping(a2l, l.c_str(), kind, inf, key);
}

namespace {

void parseMapping(tA2L *a2l, const char *line, int kind, tInfo *inf, const char *key)
{
    const std::vector<std::string> w = a2linfo_Words(line);
    if (w.empty()) return;
    tA2LVar var{};
    if (a2l == nullptr || a2l_VarFindByName(a2l, w[0].c_str(), &var, kind) != 0) {
        LogWarnF(EC_General, "XCP: ASAP2 variable %s not found!\n", w[0].c_str());
        return;
    }
    if (w.size() < 2) return;
    // a quantity with its factor, offset, minimum and maximum; a constant with its value and text
    a2linfo_ExtraWords(inf, key, w, w[1] == "Const" ? 4 : 6);
    // the numbers (factor, offset, minimum and maximum, or the constant's value): "2x" is no
    // factor of 2
    std::vector<const char *> words;
    // These pointers lead into the strings of w, which must not change while words is in use.
    for (const std::string &x : w) words.push_back(x.c_str());
    double num[4] = {};
    const int n = a2l_MappingNumbers("XCP", inf, key, line, words.data(), (int)words.size(), w[1] == "Const" ? 1 : 4,
                                     num);
    if (n < 0) return;
    const size_t nNum = (size_t)n;
    auto *m = (tA2lMapping *)calloc(1, sizeof(tA2lMapping));
    if (m == nullptr) return;
    m->VarName = strdup(w[0].c_str());
    m->Var = (tA2LVar *)malloc(sizeof(tA2LVar));
    // The record needs a copy of its own because var ends with this call. If the allocation fails,
    // Var stays NULL and both copy directions skip the mapping.
    if (m->Var != nullptr) *m->Var = var;
    if (w[1] != "Const") {
        m->Mode = A2lMap_Quant;
        m->Quant = strdup(w[1].c_str());
        m->Entry = DDictGetEntryOrFake(w[1].c_str());
        if (m->Entry != nullptr && DDictEntryIsFaked(m->Entry))
            Log("XCP: Failed to map ASAP2 variable %s to UAQ %s (DDictEntry faked)\n", w[0].c_str(), w[1].c_str());
        double *fields[] = {&m->Factor, &m->Offset, &m->Min, &m->Max};
        for (size_t k = 0; k < nNum; k++) {
            *fields[k] = num[k];
            // Bit k marks field k as given, so the order of fields must match the flags for
            // factor, offset, minimum and maximum. A line with two numbers sets bits 0 and 1 and
            // stays unlimited.
            m->Flags |= 1 << k;
        }
    } else {
        m->Mode = A2lMap_Const;
        // A constant has no factor, so its value travels in Factor, from where VK_XCP_MapQuantOut
        // writes it; without a number it is 0.
        m->Factor = nNum > 0 ? num[0] : 0;
        if (w.size() > 3) m->Quant = strdup(w[3].c_str());
    }
    // Once attached, the record belongs to the variable and freeMaps releases it; if attaching
    // fails it has no owner and is freed here.
    const bool ok = kind == A2LVar_Char ? attach(var.Char, m) : attach(var.Meas, m);
    if (!ok) a2l_FreeMapping(m);
}

} // namespace

void VK_XCP_MapQuantIn(tA2lMapping *m)
{
    if (m == nullptr || m->Var == nullptr || m->Mode == A2lMap_None) return;
    if (m->Mode != 1 && m->Mode != A2lMap_Quant) return;
    if (!refresh(m)) return;
    // The limits act in the quantity's type here, while VK_XCP_MapQuantOut applies them in the
    // type of the A2L variable.
    store(m->QuantAddr, m->QuantType, limited(m, a2l_VarGetValue(m->Var), m->QuantType));
}

void VK_XCP_MapQuantOut(tA2lMapping *m)
{
    if (m == nullptr || m->Var == nullptr) return;
    const int t = a2l_VarGetDDict(m->Var, nullptr);
    if (m->Mode == A2lMap_Const) {
        // A constant is written as it stands, without scaling or limits, and needs no dictionary
        // entry.
        a2l_VarSetValue(m->Var, m->Factor);
        return;
    }
    if ((m->Mode != 1 && m->Mode != A2lMap_Quant) || !refresh(m)) return;
    double x;
    XCP_SigGet_Double(&x, m->QuantAddr, m->QuantType);
    a2l_VarSetValue(m->Var, limited(m, x, t));
}

// ---- ASAP2 variables of user code ----

tASAP2VarMap *VK_XCP_A2lVar_Register(const char *key)
{
    const int ecu = a2l_MappingKeyEcu(key);
    if (ecu < 0) return nullptr;
    if (ASAP2VarMap_Num >= ASAP2VarMap_NumMax) {
        auto **a = (tASAP2VarMap **)realloc(ASAP2VarMap, sizeof(tASAP2VarMap *) * (size_t)(ASAP2VarMap_NumMax + 32));
        if (a == nullptr) return nullptr;
        ASAP2VarMap = a;
        ASAP2VarMap_NumMax += 32;
    }
    auto *m = (tASAP2VarMap *)calloc(1, sizeof(tASAP2VarMap));
    if (m == nullptr) return nullptr;
    m->Ecu = ecu;
    // The pointer is kept, not the text, so the key must live as long as the record:
    // VK_XCP_A2lVar_iGetMap reads it again later.
    m->Key = key;
    ASAP2VarMap[ASAP2VarMap_Num++] = m;
    return m;
}

void VK_XCP_A2lVar_iGetMap(tInfo *inf, tASAP2VarMap *m)
{
    // Clearing first means that a key with an invalid ECU leaves an empty variable, for which
    // VK_XCP_A2lVar_In returns 0 and VK_XCP_A2lVar_Out does nothing.
    m->Var = {};
    if (!vkXcp_ValidEcu(m->Ecu)) {
        LogErrF(EC_Init, "ASAP2 mapping '%s' refers to invalid ECU", m->Key);
        return;
    }
    a2l_ResolveMapping(VK_XCP[m->Ecu].A2l, inf, m->Key, &m->Var);
}

double VK_XCP_A2lVar_In(const tASAP2VarMap *m)
{
    if (m == nullptr || m->Var.A2L == nullptr || m->Var.Meas == nullptr || m->Var.Meas->DDValue == nullptr) return 0;
    return a2l_VarGetValue(&m->Var);
}

void VK_XCP_A2lVar_Out(const tASAP2VarMap *m, double value)
{
    if (m == nullptr || m->Var.A2L == nullptr || m->Var.Meas == nullptr || m->Var.Meas->DDValue == nullptr) return;
    a2l_VarSetValue(&m->Var, value);
}

// Pointers that VK_XCP_A2lVar_Register handed out are dead after this call. The keys are left
// alone, since the records never owned them.
void vkXcp_FreeVarMaps(void)
{
    for (int i = 0; i < ASAP2VarMap_Num; i++) free(ASAP2VarMap[i]);
    free(ASAP2VarMap);
    ASAP2VarMap = nullptr;
    ASAP2VarMap_Num = ASAP2VarMap_NumMax = 0;
}

// A2L variables as quantities: the data type and the quantity type of every measurement and
// characteristic, their declaration (one quantity per element over a value buffer, filtered by
// name patterns), access to the values by variable name, the raw-value conversions of the
// conversion methods and the byte orders. Declaration and look-up run in the test-run start
// thread; value access and conversions in the cycle, without allocation.
#include "cosim/a2l/a2l.h"
#include "cosim/a2l/a2l_Internal.h"

#include "core/dict/DataDict.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/store/A2LDict.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The quantity names: the full name and the name with an element index.
char NameBuf[1024];
// Both buffers are shared by all declarations, so only one declaration may run at a time. Names
// are cut at 1023 characters by snprintf.
char IndexBuf[1024];

// Size in bytes of one raw value. A2LType_Bit and unknown types give 0, so callers pass the
// storage type and not the result of bitType.
int typeSize(int dataType)
{
    switch (dataType) {
    case A2LType_UByte:
    case A2LType_SByte:
        return 1;
    case A2LType_UWord:
    case A2LType_SWord:
        return 2;
    case A2LType_ULong:
    case A2LType_SLong:
    case A2LType_Float32:
        return 4;
    case A2LType_Float64:
        return 8;
    default:
        return 0;
    }
}

// A mask with at most 64 consecutive-or-not bits above its lowest set one is a bit field.
int bitType(int dataType, uint32_t bitMask)
{
    // This test has to come first: for a zero mask countr_zero gives 32, and shifting a 32-bit
    // value by 32 is undefined.
    if (bitMask == 0) return dataType;
    // The mask is moved down to bit 0 and its value compared with 63, so a field may span six
    // bits. 0x3F0 becomes 0x3F = 63 and is a bit field; 0x7F0 becomes 127 and keeps its data type.
    return (bitMask >> std::countr_zero(bitMask)) <= 63 ? (int)A2LType_Bit : dataType;
}

// Linear search by exact name; the first of several equal names wins. A null name, as a record
// without a layout has, gives null like an unknown one.
const tA2L_RecordLayout *findLayout(const tA2L_Module *m, const char *name)
{
    if (m->RecordLayout == nullptr || name == nullptr) return nullptr;
    for (int i = 0; i < m->nRecordLayout; i++)
        if (m->RecordLayout[i].Name != nullptr && strcmp(m->RecordLayout[i].Name, name) == 0)
            return &m->RecordLayout[i];
    return nullptr;
}

const char *addrTypeName(int t)
{
    return t == A2LAddr_PByte ? "PBYTE" : t == A2LAddr_PWord ? "PWORD" : t == A2LAddr_PLong ? "PLONG" : "unknown";
}

// True for finite whole numbers. The isfinite test is needed because floor of an infinity equals
// the infinity itself.
bool integral(double x)
{
    return std::isfinite(x) && std::floor(x) == x;
}

// An index outside the list gives null, which the callers take as "no conversion": the unit is
// then empty and the quantity keeps the raw type.
const tA2L_CompuMethod *moduleCompu(const tA2L_Module *m, int i)
{
    return m->CompuMethod != nullptr && i >= 0 && i < m->nCompuMethod ? &m->CompuMethod[i] : nullptr;
}

// Saturating double -> 64-bit integer, truncating toward zero; NaN gives 0.
int64_t toInt64(double v)
{
    // NaN is the one value unequal to itself. It must be caught here, as the range tests below are
    // false for it and the cast would be undefined.
    if (!(v == v)) return 0;
    // The constant rounds to 2^63 as a double, the first value that no longer fits, so the
    // comparison has to be >= and not >.
    if (v >= 9223372036854775807.0) return INT64_MAX;
    if (v <= -9223372036854775808.0) return INT64_MIN;
    return (int64_t)v;
}

// Saturates at 64 bits only; the narrowing then keeps the low 32 bits. setValue relies on these
// low bits when it stores into the 16-bit and 8-bit types.
int32_t toInt32(double v)
{
    return (int32_t)toInt64(v);
}

// A type outside the table gives 0, so an address computed with it stays at the start of the
// buffer instead of indexing DDTypeInfo out of range.
int ddElemSize(int t)
{
    return t >= 0 && t < DDict_nTypes ? (int)DDTypeInfo[t].Size : 0;
}

// Declares element i of a variable's value buffer under name.
tDDictEntry *declElement(const char *name, const char *unit, int ddType, void *addr, int states)
{
    tDDictEntry *e = nullptr;
    switch (ddType) {
    case DDict_Double:
        return DDefDouble(nullptr, name, unit, (double *)addr, DDictPlace_IO_In);
    case DDict_Float:
        return DDefFloat(nullptr, name, unit, (float *)addr, DDictPlace_IO_In);
    case DDict_Int:
        e = DDefInt(nullptr, name, unit, (int *)addr, DDictPlace_IO_In);
        break;
    case DDict_UInt:
        e = DDefUInt(nullptr, name, unit, (unsigned *)addr, DDictPlace_IO_In);
        break;
    case DDict_Short:
        e = DDefShort(nullptr, name, unit, (short *)addr, DDictPlace_IO_In);
        break;
    case DDict_UShort:
        e = DDefUShort(nullptr, name, unit, (unsigned short *)addr, DDictPlace_IO_In);
        break;
    case DDict_Char:
        e = DDefChar(nullptr, name, unit, (char *)addr, DDictPlace_IO_In);
        break;
    case DDict_UChar:
        e = DDefUChar(nullptr, name, unit, (unsigned char *)addr, DDictPlace_IO_In);
        break;
    default:
        return nullptr;
    }
    // Only the integer types get here; double and float returned above, since a number of states
    // has a meaning for whole values only.
    return DDefStates(e, states, 0);
}

// The value buffer of a variable and its quantities (any earlier buffer handed to the dummies
// first, so that a refused re-declaration never leaves an entry on freed memory).
template <typename T>
void declVariable(T *rec, const char *fullName, int n, int ddType, int size, int states,
                  const tA2L_CompuMethod *method)
{
    if (rec->DDName == nullptr) rec->DDName = strdup(fullName);
    if (rec->DDValue != nullptr) { // declared before: its quantities leave the old buffer
        a2l_detachQuants(rec->DDName, rec->nDDValue);
        free(rec->DDValue);
        rec->DDValue = nullptr;
    }
    // Count and type are recorded before the early returns, so a variable can have a type but no
    // buffer. Readers must therefore test DDValue as well as the index.
    rec->nDDValue = n;
    rec->DDType = ddType;
    if (n <= 0 || size <= 0) return;
    // One contiguous block, element i at i * size, with all values starting at 0. The quantities
    // declared below point straight into it.
    rec->DDValue = calloc((size_t)n, (size_t)size);
    if (rec->DDValue == nullptr) return;
    const char *unit = method != nullptr && method->Unit != nullptr ? method->Unit : "";
    for (int i = 0; i < n; i++) {
        // A single value keeps the plain name and an array gets one quantity per element: a count
        // of 3 gives name[0], name[1] and name[2].
        if (n != 1)
            snprintf(IndexBuf, sizeof IndexBuf, "%s[%d]", fullName, i);
        else
            snprintf(IndexBuf, sizeof IndexBuf, "%s", fullName);
        declElement(IndexBuf, unit, ddType, (char *)rec->DDValue + (size_t)i * (size_t)size, states);
    }
}

// Goes through each module in a fixed order: measurements, then characteristics, then the
// dictionary. The characteristics need the measurements' buffers to detect equal names, and
// findVar later looks names up in the dictionary. A null pattern list selects everything.
const char *declare(tA2L *a2l, const char *prefix, const char *const *measPatterns,
                    const char *const *charPatterns)
{
    snprintf(NameBuf, sizeof NameBuf, "%s", prefix != nullptr ? prefix : "");
    const size_t prefixLen = strlen(NameBuf);
    for (int mi = 0; a2l != nullptr && a2l->Module != nullptr && mi < a2l->nModule; mi++) {
        tA2L_Module *m = &a2l->Module[mi];
        // NameBuf still holds the last variable of the previous module here, so it is cut back to
        // the prefix before the next module name is appended.
        NameBuf[prefixLen] = '\0';
        const std::string base = std::string(NameBuf) + (m->Name != nullptr ? m->Name : "") + ".";
        for (int k = 0; m->Measurement != nullptr && k < m->nMeasurement; k++) {
            tA2L_Measurement *ms = &m->Measurement[k];
            if (!a2l_match(ms->Name, m->Name, measPatterns)) continue;
            snprintf(NameBuf, sizeof NameBuf, "%s%s", base.c_str(), ms->Name);
            const tA2L_CompuMethod *method = moduleCompu(m, ms->CompuMethod);
            // Has to run before ms->DataType is read below: for a measurement without a type of
            // its own this call works the type out and stores it in the record.
            const int t = a2l_GetDataTypePtrMode(m, ms, nullptr);
            int size = 0, states = 0;
            const int dd = a2l_GetDDTypePtrMode(method, t, ms->DataType, ms->BitMask, &size, &states);
            declVariable(ms, NameBuf, ms->ArraySize, dd, size, states, method);
        }
        for (int k = 0; m->Characteristic != nullptr && k < m->nCharacteristic; k++) {
            tA2L_Characteristic *ch = &m->Characteristic[k];
            if (!a2l_match(ch->Name, m->Name, charPatterns)) continue;
            snprintf(NameBuf, sizeof NameBuf, "%s%s", base.c_str(), ch->Name != nullptr ? ch->Name : "");
            // A characteristic may share its name with a measurement. If that measurement has a
            // buffer, and so holds the plain quantity name, the characteristic gets a suffix:
            // prefix.M.n stays the measurement and prefix.M.n.Char is the characteristic.
            for (int j = 0; ch->Name != nullptr && m->Measurement != nullptr && j < m->nMeasurement; j++) {
                const tA2L_Measurement *ms = &m->Measurement[j];
                if (ms->Name != nullptr && strcmp(ms->Name, ch->Name) == 0 && ms->DDValue != nullptr) {
                    strncat(NameBuf, ".Char", sizeof NameBuf - strlen(NameBuf) - 1);
                    break;
                }
            }
            const tA2L_CompuMethod *method = moduleCompu(m, ch->CompuMethod);
            const int t = a2l_GetDataTypeCharPtrMode(m, ch, nullptr);
            int size = 0, states = 0;
            const int dd = a2l_GetDDTypePtrMode(method, t, ch->DataType, ch->BitMask, &size, &states);
            declVariable(ch, NameBuf, ch->Count, dd, size, states, method);
        }
        // The old dictionary is released before it is replaced, so declaring again does not leak
        // it.
        a2ldict_Free(m->Dict);
        m->Dict = a2ldict_Generate(m, A2LDict_Char | A2LDict_Meas);
    }
    a2ldict_DeclQuants();
    // The caller gets the bare prefix back. It lives in the static buffer and is overwritten by
    // the next declaration, so it has to be copied if it is needed longer.
    NameBuf[prefixLen] = '\0';
    return NameBuf;
}

// Splits "[CCP.|XCP.]<module>.<name>[[<index>]]": the module, the name (into var, at most 255
// characters), the rest after the module (with brackets) and the index (-1 without brackets).
bool splitName(tA2L *a2l, const char *name, tA2L_Module **module, char *var, char *rest, long *index)
{
    if (a2l == nullptr || name == nullptr || a2l->Module == nullptr) return false;
    const char *p = name;
    // The protocol prefix is optional and not checked against the kind of access. XCP.Eng.map[3]
    // gives module Eng, var "map", rest "map[3]" and index 3.
    if (strncmp(p, "CCP.", 4) == 0 || strncmp(p, "XCP.", 4) == 0) p += 4;
    const char *dot = strchr(p, '.');
    if (dot == nullptr) return false;
    *module = nullptr;
    for (int i = 0; i < a2l->nModule; i++) {
        const char *mn = a2l->Module[i].Name;
        // The module part is not terminated at the dot, so the length is compared first; without
        // it a module named Engine would match the text "Eng.".
        if (mn != nullptr && strlen(mn) == (size_t)(dot - p) && strncmp(mn, p, (size_t)(dot - p)) == 0) {
            *module = &a2l->Module[i];
            break;
        }
    }
    if (*module == nullptr) return false;
    const char *v = dot + 1;
    // Keeps the copies below within the callers' 256-byte buffers, terminator included.
    if (strlen(v) > 255) return false;
    strcpy(rest, v);
    const char *br = strchr(v, '[');
    *index = -1;
    if (br == nullptr) {
        strcpy(var, v);
        return true;
    }
    memcpy(var, v, (size_t)(br - v));
    var[br - v] = '\0';
    // the index between the brackets a whole number, as the parameter readers take one
    const char *close = strchr(br + 1, ']');
    if (close == nullptr) return false;
    const std::string text(br + 1, (size_t)(close - br - 1));
    long i = 0;
    // Text between the brackets that is no whole number fails the look-up as a whole; the name is
    // not tried again with its brackets.
    if (iTextWhole(text.c_str(), LONG_MIN, LONG_MAX, &i) != 1) return false;
    *index = i;
    return true;
}

// Declared without a body, so that only the two record types specialised below can be used. It
// lets findVar serve measurements and characteristics with the same code.
template <typename T>
T *findRecord(const tA2LDict *dict, const char *name);
template <>
tA2L_Measurement *findRecord(const tA2LDict *dict, const char *name)
{
    return a2ldict_FindMeasurement(dict, name);
}
template <>
tA2L_Characteristic *findRecord(const tA2LDict *dict, const char *name)
{
    return a2ldict_FindCharacteristic(dict, name);
}

// The record of the variable and its element index; NULL when not found.
template <typename T>
T *findVar(tA2L *a2l, const char *name, tA2L_Module **module, int *index)
{
    char var[256], rest[256];
    long idx;
    if (!splitName(a2l, name, module, var, rest, &idx)) return nullptr;
    const tA2LDict *dict = (*module)->Dict;
    if (idx >= 0) {
        // The array reading comes first and counts only if the element exists. Otherwise the whole
        // text is tried as a name: with no array "a", the name "a[1].b" can still be found as a
        // record called exactly that.
        T *r = findRecord<T>(dict, var);
        if (r != nullptr && idx < r->nDDValue) {
            *index = (int)idx;
            return r;
        }
        r = findRecord<T>(dict, rest); // a name that holds brackets itself
        if (r != nullptr) {
            *index = 0;
            return r;
        }
        return nullptr;
    }
    // The record is returned even if it has no value buffer, so callers have to be ready for a
    // null DDValue.
    T *r = findRecord<T>(dict, var);
    if (r == nullptr) return nullptr;
    *index = 0;
    return r;
}

// Reads one element as a double, which holds every 32-bit integer exactly. A missing record or
// buffer, or an index out of range, reads as 0 and cannot be told from a true 0.
template <typename T>
double getValue(const T *rec, int index)
{
    if (rec == nullptr || rec->DDValue == nullptr || index < 0 || index >= rec->nDDValue) return 0;
    const char *p = (const char *)rec->DDValue;
    switch (rec->DDType) {
    case DDict_Double:
        return ((const double *)p)[index];
    case DDict_Float:
        return ((const float *)p)[index];
    case DDict_Long:
    case DDict_Int:
        return ((const int32_t *)p)[index];
    case DDict_ULong:
    case DDict_UInt:
        return ((const uint32_t *)p)[index];
    case DDict_Short:
        return ((const int16_t *)p)[index];
    case DDict_UShort:
        return ((const uint16_t *)p)[index];
    case DDict_Char:
        return ((const int8_t *)p)[index];
    case DDict_UChar:
        return ((const uint8_t *)p)[index];
    default:
        return 0;
    }
}

// Counterpart of getValue; writes to a missing record, buffer or element are ignored. Fractions
// are cut toward zero for the integer types, so 2.9 is stored as 2 and -2.9 as -2.
template <typename T>
void setValue(T *rec, int index, double v)
{
    if (rec == nullptr || rec->DDValue == nullptr || index < 0 || index >= rec->nDDValue) return;
    char *p = (char *)rec->DDValue;
    switch (rec->DDType) {
    case DDict_Double:
        ((double *)p)[index] = v;
        break;
    case DDict_Float:
        ((float *)p)[index] = (float)v;
        break;
    case DDict_Long:
    case DDict_Int:
        ((int32_t *)p)[index] = toInt32(v);
        break;
    case DDict_ULong:
    // Going through 64 bits lets the upper half of the unsigned range arrive whole: 4294967295 is
    // stored as such.
    case DDict_UInt:
        ((uint32_t *)p)[index] = (uint32_t)(uint64_t)toInt64(v);
        break;
    case DDict_Short:
    // Signed and unsigned share one branch because the stored bits are the same: -2 is written as
    // 0xFFFE, which getValue reads as -2 for a short and as 65534 for an unsigned short. The 8-bit
    // types below work likewise.
    case DDict_UShort:
        ((uint16_t *)p)[index] = (uint16_t)(uint32_t)toInt32(v);
        break;
    case DDict_Char:
    case DDict_UChar:
        ((uint8_t *)p)[index] = (uint8_t)(uint32_t)toInt32(v);
        break;
    default:
        break;
    }
}

} // namespace

// ---- data and quantity types ----

int a2l_GetDataTypePtrMode(tA2L_Module *module, tA2L_Measurement *ms, int *size)
{
    int t = ms->DataType;
    // Type 0 stands for a measurement that has none yet; it is taken from the function values of
    // the linked characteristic's record layout. Without a usable layout, or with one that is not
    // addressed directly, Float64 is assumed.
    if (t == 0 && ms->CharIndex >= 0) {
        const tA2L_Characteristic *ch =
            module->Characteristic != nullptr && ms->CharIndex < module->nCharacteristic
                ? &module->Characteristic[ms->CharIndex]
                : nullptr;
        const tA2L_RecordLayout *rl = ch != nullptr ? findLayout(module, ch->Deposit) : nullptr;
        if (rl != nullptr && rl->FncAddrType == A2LAddr_Direct) {
            t = rl->FncDataType;
        } else {
            if (rl != nullptr)
                LogErrF(EC_General, "ASAP2: Record Layout %s has unsupported address type %s\n",
                        rl->Name, addrTypeName(rl->FncAddrType));
            t = A2LType_Float64;
        }
        // Kept in the record, so later calls need no layout search, and so the callers can pass
        // ms->DataType as the base type of a bit field.
        ms->DataType = t;
    }
    // The size is that of the storage type, also when the result is A2LType_Bit: a UWord with mask
    // 0x0030 returns A2LType_Bit with size 2.
    if (size != nullptr) *size = typeSize(t);
    return bitType(t, ms->BitMask);
}

// Unlike the measurement variant this one searches the layout on every call and stores nothing in
// the record. An indirect address type is logged, but the layout's data type is used all the same.
int a2l_GetDataTypeCharPtrMode(tA2L_Module *module, tA2L_Characteristic *ch, int *size)
{
    const tA2L_RecordLayout *rl = findLayout(module, ch->Deposit);
    int t = A2LType_Float64;
    if (rl != nullptr) {
        if (rl->FncAddrType != A2LAddr_Direct)
            LogErrF(EC_General, "ASAP2: Record Layout %s has unsupported address type %s\n", rl->Name,
                    addrTypeName(rl->FncAddrType));
        t = rl->FncDataType;
    }
    if (size != nullptr) *size = typeSize(t);
    return bitType(t, ch->BitMask);
}

// The module and index must name an existing measurement, since the record is used without a null
// test. The same goes for the index variants below.
int a2l_GetDataType(tA2L *a2l, int module, int index, int *size)
{
    return a2l_GetDataTypePtrMode(a2l_GetModule(a2l, module), a2l_GetMeasurement(a2l, module, index), size);
}

int a2l_GetDataTypeChar(tA2L *a2l, int module, int index, int *size)
{
    return a2l_GetDataTypeCharPtrMode(a2l_GetModule(a2l, module),
                                      a2l_GetCharacteristic(a2l, module, index), size);
}

// Picks the narrowest quantity type that holds every converted value of the raw type, given that
// the conversion maps whole numbers to whole numbers. Otherwise the result is double. t may be
// A2LType_Bit; base is then the type the bits are stored in.
int a2l_GetDDTypePtrMode(const tA2L_CompuMethod *method, int t, int base, uint32_t bitMask,
                         int *size, int *states)
{
    int sz = 8, st = 0, dd = DDict_Double;
    if (t == A2LType_Float64) goto done;
    if (t == A2LType_Bit) {
        const uint32_t rest = bitMask != 0 ? bitMask >> std::countr_zero(bitMask) : 0;
        // A field shifted down to bit 0 has as many states as its highest value plus one, reported
        // up to 16. Mask 0x30 gives 3 and so 4 states; mask 0x1F0 gives 31, and its 32 states are
        // reported as 0, meaning none.
        st = bitMask != 0 && rest + 1 <= 16 ? (int)rest + 1 : 0;
        t = base;
    }
    // Stays a float whatever the conversion method is; only integer raw types go through the range
    // calculation below.
    if (t == A2LType_Float32) {
        dd = DDict_Float;
        sz = 4;
        goto done;
    }
    // Other kinds of method, and the placeholder NO_COMPU_METHOD, skip the range calculation and
    // keep the raw type.
    if (method != nullptr && (method->Name == nullptr || strcmp(method->Name, "NO_COMPU_METHOD") != 0) &&
        (method->ConvType == A2LCompu_RatFunc || method->ConvType == A2LCompu_Linear)) {
        double lo, hi;
        switch (t) {
        case A2LType_UByte:
            lo = 0, hi = 255;
            break;
        case A2LType_SByte:
            lo = -128, hi = 127;
            break;
        case A2LType_UWord:
            lo = 0, hi = 65535;
            break;
        case A2LType_SWord:
            lo = -32768, hi = 32767;
            break;
        case A2LType_ULong:
            lo = 0, hi = 4294967295.0;
            break;
        default:
            lo = -2147483648.0, hi = 2147483647.0;
            break;
        }
        double e1, e2;
        bool lowFirst;
        if (method->ConvType == A2LCompu_RatFunc) {
            const double p1 = method->InvCoeffs[0], p2 = method->InvCoeffs[1];
            // With a whole factor and offset the results stay whole, and the converted ends of the
            // raw range bound them. A UByte with p1 = 2 and p2 = -10 runs from -10 to 500, which
            // makes it a short.
            if (method->InvFunc == A2LInv_Straight && integral(p1) && integral(p2)) {
                e1 = p2 + p1 * lo;
                e2 = p2 + p1 * hi;
            } else if (method->InvFunc == A2LInv_Const && integral(p2)) {
                e1 = e2 = p2;
            } else {
                // A hyperbolic inverse or a fractional coefficient can give fractions, so the
                // quantity stays double, and the states, which need an integer type, are dropped.
                st = 0;
                goto done;
            }
            lowFirst = method->Coeffs[1] >= 0;
        } else {
            const double f = method->Coeffs[0], o = method->Coeffs[1];
            if (!integral(f) || !integral(o)) {
                st = 0;
                goto done;
            }
            e1 = f * lo + o;
            e2 = f * hi + o;
            // A negative factor turns the range round: a UByte with f = -1 and o = 0 has e1 = 0
            // and e2 = -255, so lower becomes -255 and upper 0, and a short is chosen.
            lowFirst = f >= 0;
        }
        const double lower = lowFirst ? e1 : e2, upper = lowFirst ? e2 : e1;
        // Without negative values the unsigned types are tried from the narrowest up. A range
        // beyond 32 bits keeps the preset double.
        if (lower >= 0) {
            if (upper <= 255)
                dd = DDict_UChar, sz = 1;
            else if (upper <= 65535)
                dd = DDict_UShort, sz = 2;
            else if (upper <= 4294967295.0)
                dd = DDict_UInt, sz = 4;
            else
                st = 0;
        } else if (lower >= -2147483648.0 && upper <= 2147483647.0) {
            if (lower >= -128 && upper <= 127)
                dd = DDict_Char, sz = 1;
            else if (lower >= -32768 && upper <= 32767)
                dd = DDict_Short, sz = 2;
            else
                dd = DDict_Int, sz = 4;
        } else {
            st = 0;
        }
        goto done;
    }
    // No whole-number conversion applies here, so the quantity takes the width and sign of the raw
    // type. Types not listed stay double.
    switch (t) {
    case A2LType_UByte:
        dd = DDict_UChar, sz = 1;
        break;
    case A2LType_SByte:
        dd = DDict_Char, sz = 1;
        break;
    case A2LType_UWord:
        dd = DDict_UShort, sz = 2;
        break;
    case A2LType_SWord:
        dd = DDict_Short, sz = 2;
        break;
    case A2LType_ULong:
        dd = DDict_UInt, sz = 4;
        break;
    case A2LType_SLong:
        dd = DDict_Int, sz = 4;
        break;
    default:
        st = 0;
        break;
    }
done:
    if (dd == DDict_Double) sz = 8;
    if (size != nullptr) *size = sz;
    if (states != nullptr) *states = st;
    return dd;
}

int a2l_GetDDType(tA2L *a2l, int module, int index, int *size, int *states)
{
    tA2L_Module *m = a2l_GetModule(a2l, module);
    tA2L_Measurement *ms = a2l_GetMeasurement(a2l, module, index);
    // Called first because it may fill in ms->DataType, which the next call takes as the base
    // type.
    const int t = a2l_GetDataTypePtrMode(m, ms, nullptr);
    return a2l_GetDDTypePtrMode(moduleCompu(m, ms->CompuMethod), t, ms->DataType, ms->BitMask, size, states);
}

int a2l_GetDDTypeChar(tA2L *a2l, int module, int index, int *size, int *states)
{
    tA2L_Module *m = a2l_GetModule(a2l, module);
    tA2L_Characteristic *ch = a2l_GetCharacteristic(a2l, module, index);
    const int t = a2l_GetDataTypeCharPtrMode(m, ch, nullptr);
    return a2l_GetDDTypePtrMode(moduleCompu(m, ch->CompuMethod), t, ch->DataType, ch->BitMask, size, states);
}

// ---- declaration ----

int a2l_strmatch(const char *text, const char *pattern)
{
    // Matches the whole text, case-sensitively, with * for any run of characters, also an empty
    // one. It loops instead of recursing: star is the pattern after the last *, mark the text
    // position up to which that * has taken characters.
    if (text == nullptr || pattern == nullptr) return 0;
    const char *t = text, *p = pattern, *star = nullptr, *mark = nullptr;
    while (*t != '\0') {
        if (*p == '*') {
            while (*p == '*') p++;
            if (*p == '\0') return 1;
            star = p;
            mark = t;
        } else if (*p == *t) {
            p++;
            t++;
        } else if (star != nullptr) {
            // A mismatch after a * lets that * take one more character and tries again. For
            // "abcbd" and "a*bd" the try at the first b fails on c; the * then takes "bc" and the
            // rest "bd" fits. Earlier stars never need to be revisited.
            p = star;
            t = ++mark;
        } else {
            return 0;
        }
    }
    while (*p == '*') p++;
    // The text is used up, so only stars may be left in the pattern: "ab" matches "ab*" but not
    // "abc".
    return *p == '\0';
}

int a2l_match(const char *name, const char *prefix, const char *const *patterns)
{
    // A null list and an empty one both mean no filter.
    if (patterns == nullptr || patterns[0] == nullptr) return 1;
    if (name == nullptr) return 0;
    std::string combined;
    if (prefix != nullptr) combined = std::string(prefix) + "." + name;
    for (const char *const *p = patterns; *p != nullptr; p++) {
        // A pattern is tried on the name with its module and on the bare name: "Eng.*" selects all
        // of module Eng, while "n*" also finds names beginning with n in every module.
        if (prefix != nullptr && a2l_strmatch(combined.c_str(), *p)) return 1;
        if (a2l_strmatch(name, *p)) return 1;
    }
    return 0;
}

const char *a2l_DeclQuants(tA2L *a2l, int kind, const char *const *patterns)
{
    const char *prefix = kind == 0 ? "CCP." : kind == 1 ? "XCP." : "";
    // The patterns filter the measurements only; the null list for the characteristics declares
    // all of them.
    return declare(a2l, prefix, patterns, nullptr);
}

const char *a2l_DeclQuants2(tA2L *a2l, const char *prefix, const char *const *measPatterns,
                            const char *const *charPatterns)
{
    return declare(a2l, prefix, measPatterns, charPatterns);
}

namespace {

template <typename T> void clearValue(T *rec)
{
    // The type indexes DDTypeInfo below, so it is checked along with the buffer and the count.
    if (rec->DDValue == nullptr || rec->nDDValue <= 0 || rec->DDType < 0 || rec->DDType >= DDict_nTypes) return;
    memset(rec->DDValue, 0, (size_t)rec->nDDValue * (size_t)DDTypeInfo[rec->DDType].Size);
}

} // namespace

// Only the contents are zeroed. Buffers and quantities stay in place, so pointers handed out
// earlier remain valid.
void a2l_ClearValues(tA2L *a2l)
{
    for (int mi = 0; a2l != nullptr && a2l->Module != nullptr && mi < a2l->nModule; mi++) {
        tA2L_Module *m = &a2l->Module[mi];
        for (int k = 0; m->Measurement != nullptr && k < m->nMeasurement; k++) clearValue(&m->Measurement[k]);
        for (int k = 0; m->Characteristic != nullptr && k < m->nCharacteristic; k++) clearValue(&m->Characteristic[k]);
    }
}

// ---- access by name ----

int a2l_VarFindByName(tA2L *a2l, const char *name, tA2LVar *var, int kind)
{
    // The record is filled even when the search fails, and just one of Char and Meas is written.
    // Kind tells which one counts, so it has to be read before either pointer.
    var->A2L = a2l;
    var->Kind = kind;
    tA2L_Module *m = nullptr;
    int index = 0;
    if (kind == A2LVar_Char) {
        var->Char = findVar<tA2L_Characteristic>(a2l, name, &m, &index);
        var->Module = m;
        var->Index = index;
        return var->Char != nullptr ? 0 : -1;
    }
    var->Meas = findVar<tA2L_Measurement>(a2l, name, &m, &index);
    var->Module = m;
    var->Index = index;
    return var->Meas != nullptr ? 0 : -1;
}

int a2l_VarGetDDict(const tA2LVar *var, void **buffer)
{
    // UChar is also the answer when there is no variable, and *buffer is then left untouched.
    // Callers should preset the pointer to tell the cases apart.
    if (var == nullptr) return DDict_UChar;
    const int type = var->Kind == A2LVar_Char ? (var->Char ? var->Char->DDType : -1)
                                              : (var->Meas ? var->Meas->DDType : -1);
    if (type < 0) return DDict_UChar;
    void *values = var->Kind == A2LVar_Char ? var->Char->DDValue : var->Meas->DDValue;
    // Address of the selected element, or null for a variable without a buffer. For shorts and
    // index 3 it lies 6 bytes into the buffer.
    if (buffer != nullptr)
        *buffer = values != nullptr ? (char *)values + (size_t)ddElemSize(type) * (size_t)var->Index : nullptr;
    return type;
}

double a2l_VarGetValue(const tA2LVar *var)
{
    if (var == nullptr) return 0;
    return var->Kind == A2LVar_Char ? getValue(var->Char, var->Index) : getValue(var->Meas, var->Index);
}

void a2l_VarSetValue(const tA2LVar *var, double value)
{
    if (var == nullptr) return;
    if (var->Kind == A2LVar_Char)
        setValue(var->Char, var->Index, value);
    else
        setValue(var->Meas, var->Index, value);
}

// module and index are optional and written only on success, so the caller's values survive a
// failed search.
tA2L_Measurement *a2l_FindMeasurementByName(tA2L *a2l, const char *name, tA2L_Module **module, int *index)
{
    tA2L_Module *m = nullptr;
    int i = 0;
    tA2L_Measurement *ms = findVar<tA2L_Measurement>(a2l, name, &m, &i);
    if (ms == nullptr) return nullptr;
    if (module != nullptr) *module = m;
    if (index != nullptr) *index = i;
    return ms;
}

// Looks among the measurements only. The pointer leads into the variable's own buffer, which
// declVariable frees when the variable is declared again; it must not be kept beyond that.
void *a2l_GetDDVar(tA2L *a2l, const char *name, int *type)
{
    int index = 0;
    tA2L_Measurement *ms = a2l_FindMeasurementByName(a2l, name, nullptr, &index);
    if (ms == nullptr || ms->DDValue == nullptr) return nullptr;
    if (type != nullptr) *type = ms->DDType;
    return (char *)ms->DDValue + (size_t)ddElemSize(ms->DDType) * (size_t)index;
}

// ---- raw values ----

double a2l_excRAT_FUNC(const tA2L_CompuMethod *m, double x)
{
    // Physical to raw value as the quotient of two quadratics. The denominator is not tested:
    // where it is 0 the result is an infinity or NaN.
    const double *c = m->Coeffs;
    return (c[0] * x * x + c[1] * x + c[2]) / (c[3] * x * x + c[4] * x + c[5]);
}

// Raw to physical value by the simple form that a2l_RatFuncDeriveInverse has worked out, so that
// function has to run first for coefficients given as a rational function.
double a2l_invRAT_FUNC(const tA2L_CompuMethod *m, double x)
{
    const double p1 = m->InvCoeffs[0], p2 = m->InvCoeffs[1];
    switch (m->InvFunc) {
    case A2LInv_Hyperbolic:
        return p2 + p1 / x;
    case A2LInv_Straight:
        return p2 + p1 * x;
    default:
        return p2;
    }
}

// Solves the simple form for the raw value. A constant form cannot be reversed, so x is returned
// unchanged.
double a2l_invRAT_FUNC_Inv(const tA2L_CompuMethod *m, double x)
{
    const double p1 = m->InvCoeffs[0], p2 = m->InvCoeffs[1];
    switch (m->InvFunc) {
    case A2LInv_Hyperbolic:
        return p1 / (x - p2);
    case A2LInv_Straight:
        return (x - p2) / p1;
    default:
        return x;
    }
}

void a2l_RatFuncDeriveInverse(tA2L_CompuMethod *m)
{
    const double a = m->Coeffs[0], b = m->Coeffs[1], c = m->Coeffs[2];
    const double d = m->Coeffs[3], e = m->Coeffs[4], f = m->Coeffs[5];
    // raw = c / (e*x + f), solved for x. With c = 100, e = 2 and f = 4 the coefficients are 50 and
    // -2: raw 10 gives 50/10 - 2 = 3, and 100 / (2*3 + 4) is 10 again.
    if (a == 0 && d == 0 && b == 0 && e != 0) {
        m->InvFunc = A2LInv_Hyperbolic;
        m->InvCoeffs[0] = c / e;
        m->InvCoeffs[1] = -f / e;
    } else if (a == 0 && d == 0 && b == 0 && e == 0) {
        m->InvFunc = A2LInv_Const;
        m->InvCoeffs[1] = c / f;
    } else if (a == 0 && d == 0 && b != 0 && e == 0) {
        // raw = (b*x + c) / f, solved for x. With b = 2, c = 5 and f = 1 the coefficients are 0.5
        // and -2.5: raw 9 gives 0.5*9 - 2.5 = 2.
        m->InvFunc = A2LInv_Straight;
        m->InvCoeffs[0] = f / b;
        m->InvCoeffs[1] = -c / b;
    } else {
        // Quadratic terms, or x above and below the fraction line, have no simple inverse here.
        // Factor 1 and offset 0 are set, while InvFunc keeps the value it had.
        LogWarnF(EC_General, "ASAP2 conversion function %s too complex", m->Name != nullptr ? m->Name : "");
        m->InvCoeffs[0] = 1;
        m->InvCoeffs[1] = 0;
    }
}

int a2l_isMSBfirst(int byteOrder)
{
    return byteOrder == 1 ? 1 : 0;
}

uint32_t a2l_htoel(int byteOrder, uint32_t v)
{
    // Order 0 leaves the value as it is; any other reverses the four bytes, 0x11223344 to
    // 0x44332211.
    return byteOrder != 0 ? __builtin_bswap32(v) : v;
}

uint32_t a2l_etohl(int byteOrder, uint32_t v)
{
    // Reversing twice restores the value, so one function serves both directions; the 16-bit and
    // n-byte pairs below use the same fact.
    return a2l_htoel(byteOrder, v);
}

uint32_t a2l_htoes(int byteOrder, uint32_t v)
{
    // Swaps the two low bytes and leaves the upper half alone: 0xAABB1122 becomes 0xAABB2211.
    return byteOrder != 0 ? (v & 0xFFFF0000u) | ((v & 0xFF) << 8) | ((v >> 8) & 0xFF) : v;
}

uint32_t a2l_etohs(int byteOrder, uint32_t v)
{
    return a2l_htoes(byteOrder, v);
}

// src and dst must not overlap: memcpy forbids it, and the reversing loop would read bytes it had
// already overwritten.
void a2l_htoex(int byteOrder, const void *src, void *dst, int n)
{
    const auto *s = (const uint8_t *)src;
    auto *d = (uint8_t *)dst;
    // Tested before the copy, as a negative n would turn into a huge size_t.
    if (n <= 0) return;
    if (byteOrder == 0) {
        memcpy(d, s, (size_t)n);
        return;
    }
    for (int i = 0; i < n; i++) d[i] = s[n - 1 - i];
}

void a2l_etohx(int byteOrder, const void *src, void *dst, int n)
{
    a2l_htoex(byteOrder, src, dst, n);
}

int a2l_MaxRefreshToMs(const tA2L_MaxRefresh *r)
{
    if (r == nullptr) return 0;
    // ms per unit of the ASAM scaling units 0 to 8 (1 us ... 1 min), in thousandths of a ms
    static const int64_t microMs[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 60000000};
    // The unit indexes the table, so other units give 0, the same as a missing record.
    if (r->ScalingUnit < 0 || r->ScalingUnit > 8) return 0;
    // Multiplying before dividing keeps fractions of a millisecond until the end: unit 2 with rate
    // 25 is 2500 / 1000 = 2 ms. Periods below 1 ms come out as 0.
    const int64_t ms = (int64_t)r->Rate * microMs[r->ScalingUnit] / 1000;
    return ms > INT32_MAX ? INT32_MAX : ms < INT32_MIN ? INT32_MIN : (int)ms;
}

int a2l_MappingKeyEcu(const char *key)
{
    int ecu = -1;
    const char *p = key != nullptr && strncmp(key, "ECU.", 4) == 0 ? key + 4 : nullptr;
    // strtol itself would accept leading blanks and a sign, so a digit is demanded first.
    // "ECU.2.Speed" gives 2; "ECU.-1.Speed" is refused.
    if (p != nullptr && *p >= '0' && *p <= '9') {
        char *end = nullptr;
        const long n = strtol(p, &end, 10);
        // The number has to end at a dot, and one above 0x7FFFFFFF is refused instead of being cut
        // to an int.
        if (*end == '.' && n <= 0x7FFFFFFF) ecu = (int)n;
    }
    if (ecu < 0)
        LogErrF(EC_Init, "Missing ECU number in ASAP2 mapping '%s'", key != nullptr ? key : "(null)");
    return ecu;
}

int a2l_MappingNumbers(const char *master, tInfo *inf, const char *key, const char *line,
                       const char *const *words, int nWords, int most, double *num)
{
    int n = 0;
    // Numbers start at the third word. The limit is tested before num[n] is written, so num needs
    // room for most entries. A result of 0 ends the list quietly; a negative one drops the line,
    // though num may already hold earlier numbers.
    for (int r; n < most && n + 2 < nWords && (r = iTextNumber(words[n + 2], &num[n])) != 0; n++)
        if (r < 0) {
            const char *file = inf != nullptr ? InfoGetFilename(inf) : nullptr;
            LogWarnF(EC_Init, "%s: '%s', key '%s': mapping '%s': '%s' is no number, the line is dropped", master,
                     file != nullptr ? file : "(memory)", key, line, words[n + 2]);
            return -1;
        }
    return n;
}

int a2l_DaqTimeoutFactor(tInfo *inf, const char *key, int *factor)
{
    *factor = 3;
    const char *text = iValueTextOpt(inf, key);
    // A missing key is no error: the default 3 set above stands, as it does for "enabled".
    // "disabled" gives -1, and a whole number from 1 to 1000 is taken as it is.
    if (text == nullptr) return 0;
    long f = 3;
    if (strcmp(text, "disabled") == 0)
        f = -1;
    else if (strcmp(text, "enabled") != 0 && iTextWhole(text, 1, 1000, &f) != 1)
        return -1;
    *factor = static_cast<int>(f);
    return 0;
}

int a2l_ResolveMapping(tA2L *a2l, tInfo *inf, const char *key, tA2LVar *var)
{
    // the variable's name without the value's comment
    const char *text = inf != nullptr ? iValueTextOpt(inf, key) : nullptr;
    if (text == nullptr || text[0] == '\0') {
        LogErrF(EC_Init, "No ASAP2 mapping for key '%s'", key);
        return -1;
    }
    const std::string name = text;
    // The search writes into its record even when it fails, so it works on a local one, and the
    // caller's var changes only on success.
    tA2LVar v{};
    if (a2l == nullptr || a2l_VarFindByName(a2l, name.c_str(), &v, A2LVar_Meas) != 0) {
        LogErrF(EC_Init, "No such ASAP2 variable: '%s'", name.c_str());
        return -1;
    }
    *var = v;
    return 0;
}

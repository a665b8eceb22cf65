// Values between the quantity types (read as a type, written into a type, through factor,
// offset and limits), a signal's current value in and out, the debug prints of frames, PDUs and
// signals; the free functions of the records with the dummy cells their quantities are parked
// on; the list and text helpers of the readers. The conversions run in the cycle and allocate
// nothing.
#include "cosim/rbs/RBS_Internal.h"

#include "core/dict/DataDict.h"
#include "core/expr/UDF.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

// ---- truncation toward zero without leaving the integer range ----

int64_t rbs_truncI64(double x)
{
    // Every ordered comparison with NaN is false, so without this test a NaN would slip past both
    // limits into the cast, which is undefined for it.
    if (std::isnan(x)) return 0;
    // The literal has no exact double and rounds up to 2^63, the first value that no longer fits.
    // Hence >= and not >: 2^63 itself has to saturate here, because casting it is undefined.
    if (x >= 9223372036854775807.0) return INT64_MAX;
    if (x <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(x);
}

// Three ranges: below 2^63 the signed conversion does the work, from 2^63 up the value is shifted
// down first, and from 2^64 on it saturates. NaN fails the first comparison and ends as 0.
uint64_t rbs_truncU64(double x)
{
    if (x >= 9223372036854775808.0) {
        if (x >= 18446744073709551615.0) return UINT64_MAX;
        // Subtracting 2^63 brings the value into the signed range without rounding; the integer
        // addition puts it back. 1e19 becomes 776627963145224192 and then 10000000000000000000.
        return static_cast<uint64_t>(static_cast<int64_t>(x - 9223372036854775808.0)) +
               (uint64_t(1) << 63);
    }
    // A negative value keeps its two's complement bits instead of becoming 0: -1.0 gives the
    // largest uint64_t, -1.9 the same.
    return static_cast<uint64_t>(rbs_truncI64(x));
}

namespace {

// What a variable of a quantity type holds: an integer (signed or not) or a floating value.
struct tVal {
    bool Floating;
    double D;
    int64_t I; // integers: the value, unsigned ones as their bits
};

// Long and ULong read 32 bits (longReads32); every code above UChar reads a double.
tVal readVar(const void *in, int type)
{
    tVal v{false, 0, 0};
    switch (type) {
    case 1: v.Floating = true, v.D = *static_cast<const float *>(in); break;
    case 2: v.I = *static_cast<const int64_t *>(in); break;
    // The bits are kept as they are, so values from 2^63 up look negative in I. Whoever needs the
    // magnitude has to ask for type 3 again, as asDouble does.
    case 3: v.I = static_cast<int64_t>(*static_cast<const uint64_t *>(in)); break;
    case 4:
    case 6: v.I = *static_cast<const int32_t *>(in); break;
    case 5:
    // Widened without sign extension: 0xFFFFFFFF arrives as 4294967295, whereas the signed 32-bit
    // types turn the same bits into -1.
    case 7: v.I = *static_cast<const uint32_t *>(in); break;
    case 8: v.I = *static_cast<const int16_t *>(in); break;
    case 9: v.I = *static_cast<const uint16_t *>(in); break;
    case 10: v.I = *static_cast<const int8_t *>(in); break;
    case 11: v.I = *static_cast<const uint8_t *>(in); break;
    default: v.Floating = true, v.D = *static_cast<const double *>(in); break;
    }
    return v;
}

// The input as a double: signed or unsigned by its type.
double asDouble(const tVal &v, int type)
{
    if (v.Floating) return v.D;
    if (type == 3) return static_cast<double>(static_cast<uint64_t>(v.I));
    return static_cast<double>(v.I);
}

// A floating value into an integer type T of the 8-, 16- or 32-bit family: truncated to 32
// bits, low bits kept; UInt through 64 bits; the 64-bit types through 64 bits.
template <typename T> T fromDouble(double x)
{
    // The branch is chosen by the target type at compile time. Narrow targets wrap, they do not
    // saturate: 70000.0 into uint16_t gives 4464 and -1.0 into uint8_t gives 255. Only the 64-bit
    // step saturates, so 1e20 into int32_t becomes INT64_MAX first and its low 32 bits are then
    // -1.
    if constexpr (std::is_same_v<T, uint64_t>) return rbs_truncU64(x);
    else if constexpr (std::is_same_v<T, int64_t>) return rbs_truncI64(x);
    else if constexpr (std::is_same_v<T, uint32_t>) return static_cast<T>(rbs_truncI64(x));
    else return static_cast<T>(static_cast<int32_t>(rbs_truncI64(x)));
}

// type is the code the value was read with, not the target; it matters just for the path through
// asDouble, where type 3 has to be taken as unsigned.
template <typename T> T convert(const tVal &v, int type)
{
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(asDouble(v, type));
    } else {
        if (v.Floating) return fromDouble<T>(v.D);
        return static_cast<T>(v.I); // low bits of the integer
    }
}

// T follows from the out pointer, type describes what in points to. The result is 0 for unknown
// codes too, because readVar takes those as double.
template <typename T> int getAs(T *out, const void *in, int type)
{
    *out = convert<T>(readVar(in, type), type);
    return 0;
}

// The mask switches the steps on: 1 factor, 2 offset, 4 lower limit, 8 upper limit. A parameter
// whose bit is clear is ignored, whatever it holds.
template <typename T>
int condAs(T *out, const void *in, int type, int mask, double factor, double offset, double min,
           double max)
{
    const tVal v = readVar(in, type);
    // A factor of 1 and an offset of 0 change nothing: an integer stays an integer, every bit.
    if ((mask & 1) && factor == 1.0) mask &= ~1;
    // The dropped bits lead to case 0, which avoids the detour through double. With its 53 bits of
    // precision a double would turn the integer 9007199254740993 into 9007199254740992.
    if ((mask & 2) && offset == 0.0) mask &= ~2;
    T y;
    // The factor comes before the offset, and truncation happens once, at the end: an input of 5
    // with factor 0.5 and offset 0.6 gives 3.1 and so 3 for an integer T, not 2.
    switch (mask & 3) {
    case 0: y = convert<T>(v, type); break;
    case 1: y = std::is_floating_point_v<T> ? static_cast<T>(asDouble(v, type) * factor)
                                            : fromDouble<T>(asDouble(v, type) * factor);
        break;
    case 2: y = std::is_floating_point_v<T> ? static_cast<T>(asDouble(v, type) + offset)
                                            : fromDouble<T>(asDouble(v, type) + offset);
        break;
    default: {
        const double d = asDouble(v, type) * factor + offset;
        y = std::is_floating_point_v<T> ? static_cast<T>(d) : fromDouble<T>(d);
        break;
    }
    }
    // A limit takes the same way into T as the value does, so a fractional limit is truncated for
    // integer targets: a minimum of 2.5 is stored as 2.
    auto conv = [](double d) {
        if constexpr (std::is_floating_point_v<T>) return static_cast<T>(d);
        else return fromDouble<T>(d);
    };
    // The limits are compared with the value already converted to T. The lower limit is tested
    // first and wins if both would apply. A floating NaN fails both comparisons and passes
    // unchanged.
    if ((mask & 4) && min > static_cast<double>(y)) y = conv(min);
    else if ((mask & 8) && max < static_cast<double>(y)) y = conv(max);
    *out = y;
    return 0;
}

// Writes a value (already in T) into a variable of the out type, in that type's width.
template <typename T> void storeAs(void *out, T value, int type)
{
    // The type codes match those of readVar, including default for double, so a value written with
    // a type reads back with the same one. An integer too wide for the target keeps its low bits:
    // 200 as unsigned char into type 10 reads back as -56.
    switch (type) {
    case 1: *static_cast<float *>(out) = static_cast<float>(value); break;
    case 2: *static_cast<int64_t *>(out) = static_cast<int64_t>(value); break;
    case 3: *static_cast<uint64_t *>(out) = static_cast<uint64_t>(value); break;
    case 4:
    case 6: *static_cast<int32_t *>(out) = static_cast<int32_t>(value); break;
    case 5:
    case 7: *static_cast<uint32_t *>(out) = static_cast<uint32_t>(value); break;
    case 8: *static_cast<int16_t *>(out) = static_cast<int16_t>(value); break;
    case 9: *static_cast<uint16_t *>(out) = static_cast<uint16_t>(value); break;
    case 10: *static_cast<int8_t *>(out) = static_cast<int8_t>(value); break;
    case 11: *static_cast<uint8_t *>(out) = static_cast<uint8_t>(value); break;
    default: *static_cast<double *>(out) = static_cast<double>(value); break;
    }
}

} // namespace

// The type code t belongs to the variable behind in; the output type is fixed by the function's
// name and picks the instantiation of getAs.
int RBS_SigGet_Char(signed char *out, const void *in, int t) { return getAs(out, in, t); }
int RBS_SigGet_UChar(unsigned char *out, const void *in, int t) { return getAs(out, in, t); }
int RBS_SigGet_Short(short *out, const void *in, int t) { return getAs(out, in, t); }
int RBS_SigGet_UShort(unsigned short *out, const void *in, int t) { return getAs(out, in, t); }
int RBS_SigGet_Int(int *out, const void *in, int t) { return getAs(out, in, t); }
int RBS_SigGet_UInt(unsigned *out, const void *in, int t)
{
    // Truncation runs through 64 bits, so the upper half of the unsigned range survives:
    // 3000000000.0 stays 3000000000, and -1.0 becomes 4294967295.
    const tVal v = readVar(in, t);
    *out = v.Floating ? static_cast<unsigned>(rbs_truncI64(v.D)) : static_cast<unsigned>(v.I);
    return 0;
}
int RBS_SigGet_LLong(int64_t *out, const void *in, int t) { return getAs(out, in, t); }
int RBS_SigGet_ULLong(uint64_t *out, const void *in, int t) { return getAs(out, in, t); }
int RBS_SigGet_Float(float *out, const void *in, int t) { return getAs(out, in, t); }
int RBS_SigGet_Double(double *out, const void *in, int t) { return getAs(out, in, t); }

// Defines one exported function per output type, all with the body of condAs. T must match the out
// pointer, since the template argument is deduced from it.
#define RBS_COND(T, Name)                                                                        \
    int RBS_SigCond_##Name(T *out, const void *in, int t, int m, double f, double o, double lo, \
                           double hi)                                                            \
    {                                                                                            \
        return condAs(out, in, t, m, f, o, lo, hi);                                              \
    }
RBS_COND(signed char, Char)
RBS_COND(unsigned char, UChar)
RBS_COND(short, Short)
RBS_COND(unsigned short, UShort)
RBS_COND(int, Int)
RBS_COND(unsigned, UInt)
RBS_COND(int64_t, LLong)
RBS_COND(uint64_t, ULLong)
RBS_COND(float, Float)
RBS_COND(double, Double)
#undef RBS_COND

void RBS_SigSet_Double(void *out, double value, int type)
{
    // Follows the rules of fromDouble, but picks the width at run time from type: 40000.0 into a
    // 16-bit signed variable is stored as -25536, while the 64-bit types saturate.
    switch (type) {
    case 1: *static_cast<float *>(out) = static_cast<float>(value); break;
    case 2: *static_cast<int64_t *>(out) = rbs_truncI64(value); break;
    case 3: *static_cast<uint64_t *>(out) = rbs_truncU64(value); break;
    case 4:
    case 6: *static_cast<int32_t *>(out) = static_cast<int32_t>(rbs_truncI64(value)); break;
    case 5:
    case 7: *static_cast<uint32_t *>(out) = static_cast<uint32_t>(rbs_truncI64(value)); break;
    case 8: *static_cast<int16_t *>(out) = static_cast<int16_t>(static_cast<int32_t>(rbs_truncI64(value))); break;
    case 9: *static_cast<uint16_t *>(out) = static_cast<uint16_t>(static_cast<int32_t>(rbs_truncI64(value))); break;
    case 10: *static_cast<int8_t *>(out) = static_cast<int8_t>(static_cast<int32_t>(rbs_truncI64(value))); break;
    case 11: *static_cast<uint8_t *>(out) = static_cast<uint8_t>(static_cast<int32_t>(rbs_truncI64(value))); break;
    default: *static_cast<double *>(out) = value; break;
    }
}

// These setters start from an integer, so storeAs needs no truncation step. A negative int is
// sign-extended into a 64-bit target: -1 into type 3 stores all bits set.
void RBS_SigSet_ULLong(void *out, uint64_t value, int type) { storeAs(out, value, type); }
void RBS_SigSet_Int(void *out, int value, int type) { storeAs(out, value, type); }
void RBS_SigSet_UChar(void *out, unsigned char value, int type) { storeAs(out, value, type); }
void RBS_SigSet_Char(void *out, signed char value, int type) { storeAs(out, value, type); }

namespace {

// Bytes that RBS_GetSigVal and RBS_SetSigVal copy. A result of 0 makes both refuse the signal, so
// a type added here must also have its member in the value union.
int widthOf(int type)
{
    switch (type) {
    case 0:
    case 2:
    case 3: return 8;
    case 1:
    case 6:
    case 7: return 4;
    case 8:
    case 9: return 2;
    case 10:
    case 11: return 1;
    default: return 0; // Long, ULong and unknown codes
    }
}

} // namespace

// Copies the raw value without conversion. The caller's buffer must have the signal's own type, up
// to 8 bytes; on -1 it is left untouched.
int RBS_GetSigVal(tRBS_Sig *sig, void *out)
{
    if (sig == nullptr || out == nullptr || sig->Value == nullptr) return -1;
    const int w = widthOf(sig->Value->Type);
    if (w == 0) return -1;
    memcpy(out, &sig->Value->Value, w);
    return 0;
}

// The counterpart of RBS_GetSigVal: in must point to a variable of the signal's own type, as
// nothing is converted or limited. On -1 the signal keeps its value.
int RBS_SetSigVal(tRBS_Sig *sig, const void *in)
{
    if (sig == nullptr || in == nullptr || sig->Value == nullptr) return -1;
    const int w = widthOf(sig->Value->Type);
    if (w == 0) return -1;
    memcpy(&sig->Value->Value, in, w);
    return 0;
}

// ---- debug prints ----

namespace {

// The line is put together from several Log calls, one per byte, and closed by the newline. With n
// of 0 just the heading appears.
int logBytes(const char *head, const char *name, const unsigned char *d, int n)
{
    Log(head, name);
    for (int i = 0; i < n; ++i) Log("%02x ", d[i]);
    Log("\n");
    return 0;
}

} // namespace

int RBS_LogPayload(const unsigned char *data, int length)
{
    Log(" Length=%d\nData:", length);
    for (int i = 0; i < length; ++i) Log(" %02x", data[i]);
    Log("\n");
    return 0;
}

int RBS_LogFrame(tRBS_Frame *frame)
{
    // Clamped to 0 .. 64, so a length outside that range never makes the loop read beyond 64 bytes
    // of Data.
    const int n = frame->RxLength < 0 ? 0 : (frame->RxLength > 64 ? 64 : frame->RxLength);
    return logBytes("Frame %s: ", frame->Name, frame->Data, n);
}

int RBS_LogPDU(tRBS_PDU *pdu)
{
    // A PDU without a data buffer is printed with its name alone, whatever its Length says.
    return logBytes("PDU %s: ", pdu->Name, pdu->Data, pdu->Data != nullptr ? pdu->Length : 0);
}

int RBS_LogSignal(tRBS_Sig *sig)
{
    // This text remains when the signal has no value or its type has no case below, such as codes
    // 4 and 5.
    char text[64] = "(nan)";
    const tRBS_SigVal *v = sig->Value;
    if (v != nullptr) {
        switch (v->Type) {
        // snprintf cuts off what does not fit: a double of 1e300 has over 300 digits in this
        // format and would overrun the 64 bytes otherwise.
        case 0: snprintf(text, sizeof text, "%.6f", v->Value.d); break;
        case 1: snprintf(text, sizeof text, "%.6f", v->Value.f); break;
        case 2: snprintf(text, sizeof text, "%lld", static_cast<long long>(v->Value.ll)); break;
        case 3: snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(v->Value.ull)); break;
        case 6: snprintf(text, sizeof text, "%d", v->Value.i); break;
        case 8: snprintf(text, sizeof text, "%d", v->Value.s); break;
        case 10: snprintf(text, sizeof text, "%d", v->Value.c); break;
        case 7: snprintf(text, sizeof text, "%u", v->Value.u); break;
        case 9: snprintf(text, sizeof text, "%u", v->Value.us); break;
        case 11: snprintf(text, sizeof text, "%u", v->Value.uc); break;
        default: break;
        }
    }
    Log("Signal %s: %s\n", sig->Name, text);
    return 0;
}

// ---- lists and texts ----

int rbs_listAdd(void ***list, int *n, void *item)
{
    // The count doubles as the capacity: room is added in blocks of ten whenever n is a multiple
    // of ten, so items 0, 10 and 20 trigger a realloc. Start with a null list and n of 0, and do
    // not add after rbs_listTrim: at 13 items no growth would happen and the write would land
    // behind the block.
    if (*n % 10 == 0) {
        auto **grown = static_cast<void **>(realloc(*list, (*n + 10) * sizeof(void *)));
        // The old block is still valid after a failed realloc, so list and count stay unchanged
        // and the caller can go on using or freeing them.
        if (grown == nullptr) return -1;
        memset(grown + *n, 0, 10 * sizeof(void *));
        *list = grown;
    }
    (*list)[(*n)++] = item;
    return 0;
}

void rbs_listTrim(void ***list, int n)
{
    // Handled apart because realloc with size 0 may return either null or a pointer, which the
    // code below could not tell from a failure.
    if (n == 0) {
        free(*list);
        *list = nullptr;
        return;
    }
    // If shrinking fails, the larger block stays in place; it holds the same items.
    if (auto **t = static_cast<void **>(realloc(*list, n * sizeof(void *)))) *list = t;
}

// The caller owns the array and releases it with free; the items are not copied. An empty vector
// gives an array with just the terminator, so null means that memory ran out. A null item would
// end the list early for a reader.
void **rbs_nullTerminated(const std::vector<void *> &items)
{
    auto **a = static_cast<void **>(malloc((items.size() + 1) * sizeof(void *)));
    if (a == nullptr) return nullptr;
    for (size_t i = 0; i < items.size(); ++i) a[i] = items[i];
    a[items.size()] = nullptr;
    return a;
}

char *rbs_strdup(const char *s)
{
    return s != nullptr ? strdup(s) : nullptr;
}

// s must not point into the old text, which is freed before the copy is made. A null s leaves the
// slot null.
void rbs_replace(char **slot, const char *s)
{
    free(*slot);
    *slot = rbs_strdup(s);
}

// Runs of spaces and tabs count as one separator, so no token is empty: " a  b " gives "a" and
// "b". Compare rbs_fields, which keeps the gaps.
std::vector<std::string> rbs_tokens(const char *text)
{
    std::vector<std::string> t;
    if (text == nullptr) return t;
    for (const char *p = text; *p != '\0';) {
        while (*p == ' ' || *p == '\t') ++p;
        const char *b = p;
        while (*p != '\0' && *p != ' ' && *p != '\t') ++p;
        // After trailing blanks b and p both stand on the terminator, and nothing is added.
        if (p > b) t.emplace_back(b, p - b);
    }
    return t;
}

// Each single space or tab ends a field, so positions are kept: "a  b" gives "a", "" and "b", and
// a leading blank gives an empty first field. Null, empty or blank text gives no fields.
std::vector<std::string> rbs_fields(const char *text)
{
    std::vector<std::string> f;
    if (text == nullptr) return f;
    const char *b = text;
    for (const char *p = text;; ++p) {
        // The terminator ends a field as well, otherwise the last one would be lost; the break has
        // to come after the field is stored.
        if (*p == ' ' || *p == '\t' || *p == '\0') {
            f.emplace_back(b, p - b);
            if (*p == '\0') break;
            b = p + 1;
        }
    }
    // A line's trailing separators end no further field.
    while (!f.empty() && f.back().empty()) f.pop_back();
    return f;
}

std::vector<std::string> rbs_lines(tInfo *inf, const std::string &key, bool *found)
{
    std::vector<std::string> v;
    const char **t = iGetTxtOpt(inf, key.c_str());
    // Asked separately from the text, so that a caller can tell an entry without lines from a
    // missing one. found may be null.
    if (found != nullptr) *found = iEntryExists(inf, key.c_str()) != 0;
    for (const char **p = t; p != nullptr && *p != nullptr; ++p) v.push_back(iTextUncommented(*p));
    // Just the array is released here, after the lines have been copied into strings.
    free(t);
    return v;
}

// A missing entry and an empty one both return an empty string; found tells them apart.
std::string rbs_value(tInfo *inf, const std::string &key, bool *found)
{
    const char *v = iValueTextOpt(inf, key.c_str());
    if (found != nullptr) *found = v != nullptr;
    return v != nullptr ? v : "";
}

// Returns true, after a warning, if f has anything but blanks from index n on. n is thus the
// number of fields the caller has used itself.
bool rbs_wordsBehind(tInfo *inf, const std::string &key, const std::vector<std::string> &f, size_t n)
{
    const std::string w = iWordsFrom(f, n);
    if (w.find_first_not_of(" ") == std::string::npos) return false;
    iExtraWordsWarn(inf, key.c_str(), w.c_str());
    return true;
}

// Passes on the code of iWordWhole; *v is written just for 1, so a default set by the caller
// survives a bad word.
int rbs_int(const std::string &s, int *v)
{
    long x = 0;
    const int r = iWordWhole(s.c_str(), INT_MIN, INT_MAX, &x);
    if (r == 1) *v = static_cast<int>(x);
    return r;
}

int rbs_uint(const std::string &s, unsigned *v)
{
    long x = 0;
    // The range joins the signed and the unsigned one, so that both -1 and 4294967295 are
    // accepted; they end as the same bits.
    const int r = iWordWhole(s.c_str(), INT_MIN, UINT_MAX, &x);
    if (r == 1) *v = static_cast<unsigned>(x); // a negative one as its bits
    return r;
}

// rc is the result of the number reader: -2 names the range, any other code is reported as no
// whole number. lo and hi serve the text alone and should be the limits used for reading.
std::string rbs_whyField(const char *what, const std::string &s, int rc, long lo, long hi)
{
    std::string why = std::string(what) + " '" + s + "'";
    if (rc == -2) return why + " is out of range (" + std::to_string(lo) + " .. " + std::to_string(hi) + ")";
    return why + " is no whole number";
}

std::string rbs_whyNumber(const char *what, const std::string &s)
{
    return std::string(what) + " '" + s + "' is no number";
}

const char *rbs_busName(int busType)
{
    switch (busType) {
    case RBS_BusCAN: return "CAN";
    case RBS_BusCANFD: return "CANFD";
    case RBS_BusEthernet: return "Ethernet";
    default: return "FlexRay";
    }
}

// ---- freeing ----

namespace {

// One dummy cell per quantity type: where a freed record's quantities point from then on.
union tDummy {
    double d;
    int64_t ll;
    unsigned char b[8];
};
// Shared by all parked quantities of the same type, so a write to one of them shows in the others.
// Static storage keeps the cells valid until the program ends.
tDummy Dummies[DDict_nTypes];

} // namespace

// The dictionary entry outlives the record, so its Var is moved to a dummy cell; otherwise later
// access through the dictionary would hit freed memory. Call this before the record itself is
// freed. The null slot makes a second call harmless.
void rbs_freeQuantName(char **name)
{
    if (*name == nullptr) return;
    if (tDDictEntry *e = DDictGetEntry(*name)) {
        // The type indexes Dummies, hence the range check; an entry with another type keeps its
        // Var.
        if (e->Type >= 0 && e->Type < DDict_nTypes) e->Var = &Dummies[e->Type];
    }
    free(*name);
    *name = nullptr;
}

void FreeRBS_Coding(tRBS_Coding *coding, int encoding)
{
    // V0 holds an owned text for these two encodings alone. Passing a different encoding than the
    // coding was built with would leak the text or free something that is no pointer.
    if (encoding == RBS_TEXTTABLE || encoding == RBS_FORMULA) {
        free(coding->V0.Text);
        coding->V0.Text = nullptr;
    }
}

// Takes the map out of the lists of its signals, so it needs both the map and those signals alive.
// FreeRBS_SigMap does not do this, so it has to run first if the signals are to live on.
void rbs_unlinkMap(tRBS_SigMap *map)
{
    for (tRBS_Sig **s = map->Signals; s != nullptr && *s != nullptr; ++s) {
        tRBS_Sig *sig = *s;
        for (int i = 0; i < sig->nMaps; ++i)
            if (sig->Maps[i] == map) {
                // The count is taken before the decrement: with 4 maps and a hit at index 1, the
                // two behind it move up. The order of the remaining maps is kept.
                memmove(sig->Maps + i, sig->Maps + i + 1, (sig->nMaps - i - 1) * sizeof(void *));
                --sig->nMaps;
                break;
            }
        // The empty list is dropped and nulled, so a signal that appears twice in Signals passes
        // through here unharmed.
        if (sig->nMaps == 0) {
            free(sig->Maps);
            sig->Maps = nullptr;
        }
    }
}

void FreeRBS_Signal(tRBS_Sig **sigp)
{
    tRBS_Sig *sig = *sigp;
    if (sig == nullptr) return;
    free(sig->Name);
    // The three quantities are parked while the signal still exists; free(sig) has to stay last.
    rbs_freeQuantName(&sig->QName);
    rbs_freeQuantName(&sig->QNameRaw);
    rbs_freeQuantName(&sig->QNameState);
    free(sig->Unit);
    free(sig->MuxName);
    // Just the list goes; the maps themselves are released through FreeRBS_SigMap.
    free(sig->Maps);
    // Needs sig->Encoding to know which codings own a text, so it runs before the array and the
    // signal are freed.
    for (int i = 0; i < sig->nCodings; ++i) FreeRBS_Coding(&sig->Codings[i], sig->Encoding);
    free(sig->Codings);
    free(sig);
    *sigp = nullptr;
}

void FreeRBS_Trigger(tRBS_Trigger **tp)
{
    tRBS_Trigger *t = *tp;
    if (t == nullptr) return;
    *tp = nullptr;
    // Triggers are shared and counted: with two users the first call just lowers nUsers to 1, the
    // second frees the record. The caller's pointer is cleared in both cases, so one user cannot
    // release twice.
    if (--t->nUsers > 0) return;
    free(t->Name);
    free(t->Objects);
    free(t->Expr);
    if (t->Compiled != nullptr) UDF_Free(t->Compiled);
    rbs_freeQuantName(&t->QNameTrig);
    rbs_freeQuantName(&t->QNameKick);
    free(t);
}

void FreeRBS_SigPDU(tRBS_PDU **pp)
{
    tRBS_PDU *p = *pp;
    if (p == nullptr) return;
    free(p->Name);
    free(p->Data);
    free(p->PartText);
    rbs_freeQuantName(&p->QNameState);
    rbs_freeQuantName(&p->QNameCT);
    // MuxSignals are owned by multiplexed PDUs; for other kinds just the array is freed.
    if (p->Kind == RBS_PDUMultiplexed)
        for (int i = 0; i < p->nMuxSignals; ++i) FreeRBS_Signal(&p->MuxSignals[i]);
    free(p->MuxSignals);
    // Children are signals, and owned here, unless the PDU is a container or multiplexed. For
    // those two kinds the cast would be wrong, so their children are left alone and just the
    // pointer array goes.
    if (p->Kind != RBS_PDUContainer && p->Kind != RBS_PDUMultiplexed) {
        for (int i = 0; i < p->nChildren; ++i)
            FreeRBS_Signal(reinterpret_cast<tRBS_Sig **>(&p->Children[i]));
    }
    free(p->Children);
    free(p->Frames);
    free(p->Placements);
    // Gives up this PDU's share; the trigger lives on while others use it.
    FreeRBS_Trigger(&p->Trigger);
    free(p);
    *pp = nullptr;
}

void FreeRBS_SigFrame(tRBS_Frame **fp, int pduMode, int)
{
    tRBS_Frame *f = *fp;
    if (f == nullptr) return;
    free(f->Name);
    free(f->Receivers);
    free(f->ECUName);
    // Without PDU mode the items are signals owned by the frame. In PDU mode they are left alone,
    // and just the arrays below are freed.
    if (!pduMode) {
        for (int i = 0; i < f->nItems; ++i) {
            FreeRBS_Signal(reinterpret_cast<tRBS_Sig **>(&f->Items[i]));
            // GwItems is optional and runs parallel to Items, with the same count nItems.
            if (f->GwItems != nullptr) FreeRBS_Signal(reinterpret_cast<tRBS_Sig **>(&f->GwItems[i]));
        }
    }
    free(f->Items);
    free(f->GwItems);
    rbs_freeQuantName(&f->QNameRoute);
    rbs_freeQuantName(&f->QNameCT);
    rbs_freeQuantName(&f->QNameCO);
    FreeRBS_Trigger(&f->Trigger);
    free(f);
    *fp = nullptr;
}

void FreeRBS_ECU(tRBS_ECU **ep)
{
    tRBS_ECU *e = *ep;
    if (e == nullptr) return;
    free(e->Name);
    rbs_freeQuantName(&e->QNameState);
    // The ECU owns its PDUs. GwPDUs, if present, has the same length; null entries are fine, as
    // FreeRBS_SigPDU returns at once for them.
    for (int i = 0; i < e->nPDUs; ++i) {
        FreeRBS_SigPDU(&e->PDUs[i]);
        if (e->GwPDUs != nullptr) FreeRBS_SigPDU(&e->GwPDUs[i]);
    }
    free(e->PDUs);
    free(e->GwPDUs);
    // Releases the list, not the frames in it; those go through FreeRBS_SigFrame.
    free(e->TxFrames);
    FreeRBS_EthParam(e->EthParam);
    free(e);
    *ep = nullptr;
}

// Signals still listing this map are not updated; see rbs_unlinkMap.
void FreeRBS_SigMap(tRBS_SigMap **mp)
{
    tRBS_SigMap *m = *mp;
    if (m == nullptr) return;
    free(m->SigName);
    free(m->QuantName);
    free(m->Signals);
    free(m);
    *mp = nullptr;
}

// Frees the maps and the array that holds them; the caller's own pointer is not cleared. A null
// array is accepted with any n.
void FreeRBS_SigMaps(tRBS_SigMap **maps, int n)
{
    for (int i = 0; i < n && maps != nullptr; ++i) FreeRBS_SigMap(&maps[i]);
    free(maps);
}

void FreeRBS_GwRoutingTableCAN(tRBS_GwRouteCAN *routes, int n)
{
    // The routes lie by value in one block, so just Dst is freed per route before the block
    // itself.
    for (int i = 0; i < n && routes != nullptr; ++i) free(routes[i].Dst);
    free(routes);
}

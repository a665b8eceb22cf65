// Signal coding: the bits of a payload in both byte orders, a received raw value into its
// physical value (sign, invalid value, linear codings), the quantity type that holds a signal's
// value, the decoding of a PDU's signals, and the name-sorted list of signal value records.
// Decoding allocates nothing and may run in an instance's job; the value list is built at
// start-up.
#include "cosim/rbs/RBS_Internal.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Where the least significant bit of a signal lies and which way its bytes go: byte Base at
// bit Shift, more significant bytes at Base + Dir, Base + 2 Dir, ...
struct tBitWalk {
    int Base;
    int Shift;
    int Dir;
};

tBitWalk walkOf(int start, int len, int order)
{
    const int c = start & 7, b = start >> 3;
    if (order != RBS_MSB) return {b, c, 1};
    // MSB first: start names the most significant bit; the bits run from bit c of byte b down
    // to bit 0, then from bit 7 of byte b+1 down, and so on.
    if (c + 1 < len) return {b + (len - c + 6) / 8, ((c - len + 1) % 8 + 8) % 8, -1};
    return {b, c - len + 1, -1};
}

} // namespace

int rbs_bitsExtent(int start, int len, int order, int *lo, int *hi)
{
    if (len <= 0 || start < 0) return -1;
    const tBitWalk w = walkOf(start, len, order);
    const int last = w.Base + w.Dir * ((w.Shift + len - 1) / 8);
    *lo = w.Dir > 0 ? w.Base : last;
    *hi = w.Dir > 0 ? last : w.Base;
    return 0;
}

void *bitsget(void *dst, const void *data, int start, int len, int order)
{
    if (len <= 0) return dst;
    const tBitWalk w = walkOf(start, len, order);
    const auto *p = static_cast<const unsigned char *>(data);
    auto *d = static_cast<unsigned char *>(dst);
    const int nBytes = (len + 7) / 8;
    for (int j = 0; j < nBytes; ++j) {
        unsigned v = p[w.Base + w.Dir * j] >> w.Shift;
        // The byte beyond holds bits of this one only when the signal goes on there.
        if (w.Shift != 0 && 8 * j + (8 - w.Shift) < len) v |= p[w.Base + w.Dir * (j + 1)] << (8 - w.Shift);
        d[j] = static_cast<unsigned char>(v);
    }
    if (len % 8 != 0) d[nBytes - 1] &= static_cast<unsigned char>((1u << (len % 8)) - 1);
    return dst;
}

void *bitsput(void *data, const void *src, int start, int len, int order)
{
    auto *p = static_cast<unsigned char *>(data);
    if (len <= 0) return p;
    const tBitWalk w = walkOf(start, len, order);
    const auto *s = static_cast<const unsigned char *>(src);
    const int nBytes = (len + 7) / 8;
    for (int j = 0; j < nBytes; ++j) {
        const int m = len - 8 * j < 8 ? len - 8 * j : 8; // bits of this source byte
        const unsigned v = s[j] & ((1u << m) - 1);
        unsigned char &lo = p[w.Base + w.Dir * j];
        const unsigned maskLo = (((1u << m) - 1) << w.Shift) & 0xFFu;
        lo = static_cast<unsigned char>((lo & ~maskLo) | ((v << w.Shift) & maskLo));
        if (w.Shift + m > 8) {
            unsigned char &hi = p[w.Base + w.Dir * (j + 1)];
            const unsigned maskHi = (1u << (w.Shift + m - 8)) - 1;
            hi = static_cast<unsigned char>((hi & ~maskHi) | ((v >> (8 - w.Shift)) & maskHi));
        }
    }
    return p + w.Base;
}

void *RBS_BitsGet(void *dst, const void *data, int start, int len, int order)
{
    return bitsget(dst, data, start, len, order);
}

void *RBS_BitsPut(void *data, const void *src, int start, int len, int order)
{
    return bitsput(data, src, start, len, order);
}

namespace {

uint64_t lengthMask(int len)
{
    return len >= 64 ? ~uint64_t(0) : (uint64_t(1) << (len > 0 ? len : 0)) - 1;
}

bool isSignedType(int t)
{
    return t == RBS_INT8 || t == RBS_INT16 || t == RBS_INT32 || t == RBS_INT64;
}

// The raw value read in the width and signedness of the value type.
double rawAsDouble(const tRBS_Sig *sig, uint64_t raw)
{
    switch (sig->Type) {
    case RBS_INT8: return static_cast<int8_t>(raw);
    case RBS_UINT8: return static_cast<uint8_t>(raw);
    case RBS_INT16: return static_cast<int16_t>(raw);
    case RBS_UINT16: return static_cast<uint16_t>(raw);
    case RBS_INT32: return static_cast<int32_t>(raw);
    case RBS_UINT32: return static_cast<uint32_t>(raw);
    case RBS_INT64: return static_cast<double>(static_cast<int64_t>(raw));
    case RBS_UINT64: return static_cast<double>(raw);
    case RBS_FLOAT32: {
        float f;
        const uint32_t u = static_cast<uint32_t>(raw);
        memcpy(&f, &u, sizeof f);
        return f;
    }
    case RBS_FLOAT64: {
        double d;
        memcpy(&d, &raw, sizeof d);
        return d;
    }
    default:
        if (sig->Length <= 8) return static_cast<uint8_t>(raw);
        if (sig->Length <= 16) return static_cast<uint16_t>(raw);
        if (sig->Length <= 32) return static_cast<uint32_t>(raw);
        return static_cast<double>(raw);
    }
}

bool inRange(double x, double lo, double hi)
{
    return (std::isnan(lo) || x >= lo) && (std::isnan(hi) || x <= hi);
}

// Whether the value of the signal type is an integer (a raw value of no floating type).
bool integerSigType(int t)
{
    return t != RBS_FLOAT32 && t != RBS_FLOAT64;
}

} // namespace

// The raw value as the integer of the value type's width and signedness, as its 64 bits (a
// negative one sign-extended), which rawAsDouble gives as a double.
uint64_t rbs_rawAsBits(const tRBS_Sig *sig, uint64_t raw)
{
    switch (sig->Type) {
    case RBS_INT8: return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int8_t>(raw)));
    case RBS_UINT8: return static_cast<uint8_t>(raw);
    case RBS_INT16: return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(raw)));
    case RBS_UINT16: return static_cast<uint16_t>(raw);
    case RBS_INT32: return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(raw)));
    case RBS_UINT32: return static_cast<uint32_t>(raw);
    case RBS_INT64:
    case RBS_UINT64: return raw;
    default:
        if (sig->Length <= 8) return static_cast<uint8_t>(raw);
        if (sig->Length <= 16) return static_cast<uint16_t>(raw);
        if (sig->Length <= 32) return static_cast<uint32_t>(raw);
        return raw;
    }
}

int rbs_integerQuantType(int type)
{
    return type >= 2 && type <= 11;
}

double RawToSigVar(int validCode, int invalidCode, tRBS_Sig *sig, tRBS_SigVal *val)
{
    const int n = sig->Length;
    if (isSignedType(sig->Type) && n > 0 && n < 64 && (sig->RawValue >> (n - 1)) & 1u)
        sig->RawValue |= ~lengthMask(n);
    double x = rawAsDouble(sig, sig->RawValue);
    // The invalid value is kept cut to the signal's length: compare the bits the signal has.
    const uint64_t width = sig->Type == RBS_FLOAT32   ? 0xFFFFFFFFull
                           : sig->Type == RBS_FLOAT64 ? ~uint64_t(0)
                                                      : lengthMask(n);
    if ((sig->ConstraintFlags & 1u) && ((sig->RawValue ^ sig->InvalidValue) & width) == 0) {
        sig->State = invalidCode;
        return x;
    }
    sig->State = validCode;
    bool identity = true; // the coding left the raw value as it is
    if ((sig->Encoding == RBS_LINEAR || sig->Encoding == RBS_SCALE_LINEAR)) {
        for (int i = 0; i < sig->nCodings; ++i) {
            const tRBS_Coding &c = sig->Codings[i];
            if (!inRange(x, c.RawMin, c.RawMax)) continue;
            if (c.V0.Factor != 1.0) x *= c.V0.Factor, identity = false;
            if (c.V1 != 0.0) x += c.V1, identity = false;
            break;
        }
    }
    if (val == nullptr) return x;
    // An integer taken as it came keeps every bit (a double holds 53): a 64-bit CRC or counter.
    if (identity && integerSigType(sig->Type) && rbs_integerQuantType(val->Type))
        RBS_SigSet_ULLong(&val->Value, rbs_rawAsBits(sig, sig->RawValue), val->Type);
    else
        RBS_SigSet_Double(&val->Value, x, val->Type);
    return x;
}

int RBS_SigQuantType(const tRBS_Sig *sig)
{
    switch (sig->Type) {
    case RBS_FLOAT64: return 0; // Double
    case RBS_FLOAT32: return 1; // Float
    case RBS_ASCIISTRING:
    case RBS_UNICODE2STRING:
    case RBS_BYTEFIELD:
    case RBS_BITFIELD:
        return sig->Length < 9 ? 11 : sig->Length < 17 ? 9 : sig->Length < 33 ? 7 : 3;
    default:
        break;
    }
    if ((sig->Encoding == RBS_LINEAR || sig->Encoding == RBS_SCALE_LINEAR) && sig->nCodings > 0) {
        const tRBS_Coding &c = sig->Codings[0];
        if (std::fmod(c.V1, 1.0) != 0 || std::fmod(c.V0.Factor, 1.0) != 0) return 0; // Double
        double lo = 0, hi = 18446744073709551616.0; // 2^64
        switch (sig->Type) {
        case RBS_INT8: lo = -128, hi = 127; break;
        case RBS_UINT8: lo = 0, hi = 255; break;
        case RBS_INT16: lo = -32768, hi = 32767; break;
        case RBS_UINT16: lo = 0, hi = 65535; break;
        case RBS_INT32: lo = -2147483648.0, hi = 2147483647.0; break;
        case RBS_UINT32: lo = 0, hi = 4294967295.0; break;
        case RBS_INT64: lo = -9223372036854775808.0, hi = 9223372036854775808.0; break;
        default: break;
        }
        if (!std::isnan(c.RawMin)) lo = c.RawMin;
        if (!std::isnan(c.RawMax)) hi = c.RawMax;
        const double a = lo * c.V0.Factor + c.V1, b = hi * c.V0.Factor + c.V1;
        const double lower = a < b ? a : b, upper = a < b ? b : a;
        if (lower >= 0) {
            if (upper > 4294967295.0) return 3; // ULLong
            if (upper > 65535) return 7;        // UInt
            if (upper > 255) return 9;          // UShort
            return 11;                          // UChar
        }
        if (lower < -2147483648.0 || upper > 2147483647.0) return 2; // LLong
        if (lower < -32768 || upper > 32767) return 6;               // Int
        if (lower < -128 || upper > 127) return 8;                   // Short
        return 10;                                                   // Char
    }
    switch (sig->Type) {
    case RBS_INT8: return 10;
    case RBS_UINT8: return 11;
    case RBS_INT16: return 8;
    case RBS_UINT16: return 9;
    case RBS_INT32: return 6;
    case RBS_UINT32: return 7;
    case RBS_INT64: return 2;
    default: return 3;
    }
}

void RBS_DecodeSignal(tRBS *rbs, tRBS_Sig *sig, const unsigned char *data, int start, int,
                      int pduState)
{
    if (sig->Value == nullptr || sig->Length > 64) return;
    sig->RawValue = 0;
    bitsget(&sig->RawValue, data, start, sig->Length, sig->ByteOrder);
    const int noUpdate = rbs->SigState[RBS_SigNoUpdate];
    if (sig->State == noUpdate || pduState == noUpdate) return;
    RawToSigVar(rbs->SigState[RBS_SigValid], rbs->SigState[RBS_SigInvalid], sig, sig->Value);
}

void decodeSignals(tRBS *rbs, tRBS_Frame *frame, tRBS_PDU *pdu, const unsigned char *data)
{
    for (int i = 0; i < pdu->nChildren; ++i) {
        auto *sig = static_cast<tRBS_Sig *>(pdu->Children[i]);
        if (sig == nullptr) continue;
        sig->State = rbs->SigState[RBS_SigValid];
        if (sig->UpdateBit != -1 && ((data[sig->UpdateBit >> 3] >> (sig->UpdateBit & 7)) & 1) == 0)
            sig->State = rbs->SigState[RBS_SigNoUpdate];
        bool decode = true;
        if (sig->MuxRole == RBS_Multiplexed) {
            int sel = 0;
            decode = sig->MuxSignal != nullptr && sig->MuxSignal->Value != nullptr &&
                     RBS_SigGet_Int(&sel, &sig->MuxSignal->Value->Value,
                                    sig->MuxSignal->Value->Type) == 0 &&
                     sel == sig->MuxValue;
        }
        if (decode) RBS_DecodeSignal(rbs, sig, data, sig->StartBit, 0, pdu->State);
        if (sig->HookFunc != nullptr) sig->HookFunc(rbs, frame, &sig->HookArgs);
        if (sig->Decode != nullptr) sig->Decode(frame, pdu, sig);
    }
}

// ---- the signal value list ----

namespace {

struct tSigIndex {
    int n;                  // records
    tRBS_SigVal *Newest;
    tRBS_SigVal **Sorted;   // by name
    int Cap;
};

tSigIndex *indexOf(tRBS_SigVal *head)
{
    return static_cast<tSigIndex *>(head->Owner);
}

// Position of name in the sorted array: found (1) or where it would go (0).
int find(const tSigIndex *ix, const char *name, int *at)
{
    int lo = 0, hi = ix->n;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        const int c = strcmp(ix->Sorted[mid]->Name, name);
        if (c == 0) {
            *at = mid;
            return 1;
        }
        if (c < 0) lo = mid + 1;
        else hi = mid;
    }
    *at = lo;
    return 0;
}

void freeRecord(tRBS_SigVal *r)
{
    free(r->Name);
    free(r->Unit);
    free(r);
}

} // namespace

int RBS_SigCmp(const void *a, const void *b)
{
    return strcmp((*static_cast<tRBS_SigVal *const *>(a))->Name,
                  (*static_cast<tRBS_SigVal *const *>(b))->Name);
}

tRBS_SigVal *RBS_SigNew(tRBS_SigVal *head, const char *name, const char *unit, int type)
{
    auto *r = static_cast<tRBS_SigVal *>(calloc(1, sizeof(tRBS_SigVal)));
    if (r == nullptr) return nullptr;
    r->Name = strdup(name != nullptr ? name : "");
    r->Unit = strdup(unit != nullptr ? unit : "");
    r->Type = type;
    if (r->Name == nullptr || r->Unit == nullptr) {
        freeRecord(r);
        return nullptr;
    }
    if (head == nullptr) {
        auto *ix = static_cast<tSigIndex *>(calloc(1, sizeof(tSigIndex)));
        auto **arr = static_cast<tRBS_SigVal **>(malloc(16 * sizeof(tRBS_SigVal *)));
        if (ix == nullptr || arr == nullptr) {
            free(ix);
            free(arr);
            freeRecord(r);
            return nullptr;
        }
        arr[0] = r;
        *ix = {1, r, arr, 16};
        r->Owner = ix;
        return r;
    }
    tSigIndex *ix = indexOf(head);
    if (ix->n == ix->Cap) {
        const int cap = ix->Cap * 2;
        auto **arr = static_cast<tRBS_SigVal **>(realloc(ix->Sorted, cap * sizeof(tRBS_SigVal *)));
        if (arr == nullptr) {
            freeRecord(r);
            return nullptr;
        }
        ix->Sorted = arr;
        ix->Cap = cap;
    }
    // Into its place by name: the array stays sorted as a sort after appending would leave it.
    int at;
    find(ix, r->Name, &at);
    memmove(ix->Sorted + at + 1, ix->Sorted + at, (ix->n - at) * sizeof(tRBS_SigVal *));
    ix->Sorted[at] = r;
    r->Prev = ix->Newest;
    ix->Newest->Next = r;
    r->Owner = head;
    ix->Newest = r;
    ++ix->n;
    return r;
}

tRBS_SigVal *RBS_SigGet(tRBS_SigVal *head, const char *name)
{
    if (head == nullptr || name == nullptr) return nullptr;
    const tSigIndex *ix = indexOf(head);
    int at;
    return find(ix, name, &at) ? ix->Sorted[at] : nullptr;
}

int RBS_SigDelTail(tRBS_SigVal *head)
{
    if (head == nullptr) return -1;
    tSigIndex *ix = indexOf(head);
    tRBS_SigVal *r = ix->Newest;
    if (r == head) {
        free(ix->Sorted);
        free(ix);
        freeRecord(head);
        return 0;
    }
    int at;
    if (find(ix, r->Name, &at))
        memmove(ix->Sorted + at, ix->Sorted + at + 1, (ix->n - at - 1) * sizeof(tRBS_SigVal *));
    --ix->n;
    ix->Newest = r->Prev;
    ix->Newest->Next = nullptr;
    freeRecord(r);
    return ix->n;
}

void RBS_SigFree(tRBS_SigVal *head)
{
    if (head == nullptr) return;
    while (indexOf(head)->n > 1) RBS_SigDelTail(head);
    RBS_SigDelTail(head); // the head itself, with the index
}

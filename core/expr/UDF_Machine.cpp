// Byte-code machine of the expression language: runs a compiled program on a stack of 62 values
// and an 8000-byte string area, both in the caller's frame, so an evaluation allocates nothing.
// Also the messages the machine sends (log lines, test-log and signal records, maneuver jumps),
// the listing printer and the texts of the result codes. Simulation thread only.
#include "core/expr/UDF_Internal.h"

#include "core/expr/DVA.h"
#include "core/rt/Log.h"
#include "zid/Zids.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>

// The maneuver layer's step jumps; weak so that the language links without the maneuver
// control (a jump is then a no-op).
int DrivMan_Jump(int step) __attribute__((weak));
int DrivMan_JumpStr(const char *text) __attribute__((weak));

// High-water mark of the deepest stack slot over all evaluations since the program started.
// udf_eval raises it at both of its exits and nothing here lowers it.
int udf_EvalStackUsage = 0;
// High-water mark of the string area in bytes, raised through keepTo. A figure above UDF_StrKeep
// means that some evaluation ran out of room for its kept strings and ended with
// UDF_ErrTooComplex.
int udf_EvalBufferUsage = 0;

// Rate limit of signal messages: 10 per signal, one per cycle regained, at most 200.
static int SignalBudget = 200;
// Cycle up to which SignalBudget has been topped up. It is unsigned, so the difference to the
// current cycle stays right when the counter wraps.
static uint32_t LastSignalCnt = 0;

// With a full budget and the stamp at 0, the first signal in any later cycle would lift the budget
// over its limit of 200. It therefore takes the direct way in udf_eval, is sent at once and leaves
// 190.
void udf_ResetSignalBudget(void)
{
    SignalBudget = 200;
    LastSignalCnt = 0;
}

// ---- arithmetic ----

double udf_BinOp(int op, double a, double b)
{
    // The machine computes the frequent operators inline and sends only the rest here. The inline
    // ones are listed here as well, so a change to one of them has to be made in both places to
    // keep the results equal.
    switch (op) {
    case UDFOp_ADD:
        return a + b;
    case UDFOp_SUB:
        return a - b;
    case UDFOp_MUL:
        return a * b;
    case UDFOp_DIV:
        // A zero divisor is not treated as an error: the result is the IEEE infinity or NaN, and
        // fmod with a zero divisor gives NaN too.
        return a / b;
    case UDFOp_MOD:
        // The result takes the sign of the left operand: -7 and 3 give -1, not 2.
        return std::fmod(a, b);
    case UDFOp_POW:
        return std::pow(a, b);
    case UDFOp_AND:
        // Both operands have been computed by the time they get here, so this operator skips
        // nothing. Logic and comparison results are exactly 1.0 or 0.0.
        return (udf_True(a) && udf_True(b)) ? 1.0 : 0.0;
    case UDFOp_OR:
        return (udf_True(a) || udf_True(b)) ? 1.0 : 0.0;
    case UDFOp_XOR:
        return (udf_True(a) != udf_True(b)) ? 1.0 : 0.0;
    case UDFOp_BITAND:
        return (double)(udf_ToInt32(a) & udf_ToInt32(b));
    case UDFOp_BITOR:
        return (double)(udf_ToInt32(a) | udf_ToInt32(b));
    case UDFOp_BITXOR:
        return (double)(udf_ToInt32(a) ^ udf_ToInt32(b));
    case UDFOp_EQ:
        return a == b ? 1.0 : 0.0;
    case UDFOp_NOTEQ:
        return a != b ? 1.0 : 0.0;
    case UDFOp_LT:
        return a < b ? 1.0 : 0.0;
    case UDFOp_LE:
        return a <= b ? 1.0 : 0.0;
    case UDFOp_GT:
        return a > b ? 1.0 : 0.0;
    case UDFOp_GE:
        return a >= b ? 1.0 : 0.0;
    case UDFOp_LSHIFT:
        // The count is cut to 0 .. 31, because a shift by the full width is undefined in C++; a
        // count of 33 thus shifts by 1. Shifting as unsigned allows a bit to move into the sign: 1
        // shifted by 31 gives -2147483648.
        return (double)(int32_t)((uint32_t)udf_ToInt32(a) << (udf_ToInt32(b) & 31));
    case UDFOp_RSHIFT:
        // The left operand stays signed, so the sign is carried along: -8 shifted by 1 gives -4.
        return (double)(udf_ToInt32(a) >> (udf_ToInt32(b) & 31));
    default:
        return 0.0;
    }
}

// Counterpart of udf_BinOp for one operand. An unknown op-code hands x back unchanged, whereas
// udf_BinOp answers 0. UDFOp_NOT compares with 0.0 directly, so NaN gives 0. UDFOp_BITNEG works on
// the signed 32-bit value: 5 becomes -6.
double udf_UnOp(int op, double x)
{
    switch (op) {
    case UDFOp_NEG:
        return -x;
    case UDFOp_INT:
        return (double)udf_ToInt32(x);
    case UDFOp_BOOL:
        return udf_True(x) ? 1.0 : 0.0;
    case UDFOp_NOT:
        return x == 0.0 ? 1.0 : 0.0;
    case UDFOp_BITNEG:
        return (double)~udf_ToInt32(x);
    default:
        return x;
    }
}

// Reads a variable of the given type as a double, the one number type on the stack. The 64-bit
// types lose digits beyond 2^53: 9007199254740993 arrives as 9007199254740992. A type that is no
// number, such as the string types, gives 0.0 without var being read.
double udf_LoadNum(int type, const void *var)
{
    switch (type) {
    case UDFType_D:
        return *(const double *)var;
    case UDFType_F:
        return *(const float *)var;
    case UDFType_L:
        return (double)*(const int64_t *)var;
    case UDFType_I:
        return *(const int32_t *)var;
    case UDFType_S:
        return *(const int16_t *)var;
    case UDFType_B:
        return *(const int8_t *)var;
    case UDFType_UL:
        return (double)*(const uint64_t *)var;
    case UDFType_U:
        return *(const uint32_t *)var;
    case UDFType_US:
        return *(const uint16_t *)var;
    case UDFType_UB:
        return *(const uint8_t *)var;
    default:
        return 0.0;
    }
}

// Reverse of udf_LoadNum. Values too large for the 8-bit and 16-bit types are not limited but keep
// their low bits: 300 stored as UDFType_B becomes 44, and 200 becomes -56. The detour through
// unsigned types makes this cut explicit. An unknown type stores nothing.
void udf_StoreNum(int type, void *var, double v)
{
    switch (type) {
    case UDFType_D:
        *(double *)var = v;
        break;
    case UDFType_F:
        *(float *)var = (float)v;
        break;
    case UDFType_L:
        *(int64_t *)var = udf_ToInt64(v);
        break;
    case UDFType_I:
        *(int32_t *)var = udf_ToInt32(v);
        break;
    case UDFType_S:
        *(int16_t *)var = (int16_t)(uint16_t)(uint32_t)udf_ToInt32(v);
        break;
    case UDFType_B:
        *(int8_t *)var = (int8_t)(uint8_t)(uint32_t)udf_ToInt32(v);
        break;
    case UDFType_UL:
        // A signed conversion covers only values below 2^63. For the upper half 2^63 is taken off
        // first and bit 63 is set again afterwards: 2^63 + 4096 is converted as 4096, and the XOR
        // restores the top bit.
        if (v >= 9223372036854775808.0)
            *(uint64_t *)var = (uint64_t)udf_ToInt64(v - 9223372036854775808.0) ^ (1ULL << 63);
        else
            *(uint64_t *)var = (uint64_t)udf_ToInt64(v);
        break;
    // This type goes through the 64-bit conversion because its upper half, for example 3000000000,
    // does not fit a signed 32-bit number.
    case UDFType_U:
        *(uint32_t *)var = (uint32_t)(uint64_t)udf_ToInt64(v);
        break;
    case UDFType_US:
        *(uint16_t *)var = (uint16_t)(uint32_t)udf_ToInt32(v);
        break;
    case UDFType_UB:
        *(uint8_t *)var = (uint8_t)(uint32_t)udf_ToInt32(v);
        break;
    default:
        break;
    }
}

// ---- text formatting of the Log family and StrFormat ----

namespace {

// Bounded writer over a piece of the caller's string area; it owns no memory. put() keeps the last
// byte of cap free but writes no terminator itself: formatText adds it once at the end.
struct tOut {
    char *p;   // text start
    int len;   // characters written
    int cap;   // room including the terminator
    int base;  // record bytes before the text (counted for the 1000-character limit)
    bool full; // the room ended

    // Asked before a piece is written, not after, so the last piece may pass the limit: at 999
    // bytes a conversion of 99 characters still goes in and ends at 1098.
    bool below() const { return base + len < 1000; }
    void put(const char *s, int n)
    {
        // A piece that does not fit is cut, not refused, and full then stops the loops of
        // formatText. The count can drop to 0 or below here, hence the test before the copy.
        if (n > cap - 1 - len) {
            n = cap - 1 - len;
            full = true;
        }
        if (n > 0) {
            memcpy(p + len, s, (size_t)n);
            len += n;
        }
    }
    void putc(char c) { put(&c, 1); }
};

// Only flags, width and precision go into the C conversion; anything else (such as '*' or a
// positional '$') leaves the '%' an ordinary character.
bool safeConvFlags(const char *from, const char *to)
{
    // The limit of 12 characters is what lets formatConv build its format in a buffer of 32: with
    // '%', "ll", the conversion letter and the terminator it needs 17 bytes at most.
    if (to - from > 12) return false;
    for (const char *q = from; q < to; ++q)
        if (!strchr("-+ #0123456789.", *q)) return false;
    return true;
}

// One conversion of value x; at most 99 characters.
int formatConv(char *tmp, const char *flags, int nFlags, int nL, char conv, double x)
{
    // The C format is put together anew for each value, because the length modifier has to match
    // the type that is really passed, not the one the expression's author wrote.
    char format[32];
    int n;
    if (conv == 'e' || conv == 'f' || conv == 'g') {
        snprintf(format, sizeof format, "%%%.*s%c", nFlags, flags, conv);
        n = snprintf(tmp, 100, format, x);
    } else if (nL > 0) {
        // Any number of 'l' in the source text ends up as "ll", matching the 64-bit value passed
        // below. The unsigned conversions (u, x, X) get the same bits as unsigned.
        snprintf(format, sizeof format, "%%%.*sll%c", nFlags, flags, conv);
        long long v = udf_ToInt64(x);
        n = (conv == 'd' || conv == 'i') ? snprintf(tmp, 100, format, v)
                                         : snprintf(tmp, 100, format, (unsigned long long)v);
    } else {
        snprintf(format, sizeof format, "%%%.*s%c", nFlags, flags, conv);
        // Without an 'l' only the low 32 bits are printed: 4294967297 prints as 1 with %d, and -1
        // prints as ffffffff with %x.
        uint32_t low = (uint32_t)(uint64_t)udf_ToInt64(x);
        n = (conv == 'd' || conv == 'i') ? snprintf(tmp, 100, format, (int)(int32_t)low)
                                         : snprintf(tmp, 100, format, (unsigned)low);
    }
    // snprintf returns the length the text would have had, so a large width such as %500d reports
    // 500 although only 99 characters are in tmp. The count is cut to what is there, and a failed
    // conversion counts as no text.
    if (n < 0) return 0;
    return n > 99 ? 99 : n;
}

// Builds the text at out from args[0 .. n) (args[0] the format when fmtFlag is set).
void formatText(tOut &out, const tUDFArg *args, int n, bool fmtFlag)
{
    // Index of the next argument to print. With a format it starts at 1, as slot 0 is the format
    // itself; without one all arguments go through the last loop as plain numbers.
    int ia = 0;
    if (fmtFlag && n > 0) {
        const char *f = args[0].s != nullptr ? args[0].s : "";
        ia = 1;
        // When the limit or the end of the room is reached, the rest of the format is dropped, and
        // the loop for the remaining arguments does not run either.
        while (*f != '\0' && out.below() && !out.full) {
            // Once the arguments are used up, a '%' is copied like any other character, so no
            // conversion can read a slot beyond the n given.
            if (*f == '%' && ia < n) {
                if (f[1] == '%') {
                    out.putc('%');
                    f += 2;
                    continue;
                }
                // Takes every character up to '9' in the character table, which covers flags,
                // digits and '.', but also '*' and '$'; safeConvFlags sorts those out below. The
                // unsigned cast makes bytes above 127 end the scan instead of passing as negative
                // numbers.
                const char *q = f + 1;
                while (*q != '\0' && (unsigned char)*q <= '9') ++q;
                const char *flagsEnd = q;
                int nL = 0;
                while (*q == 'l') ++q, ++nL;
                // The end of the text must be tested first, because strchr also finds the
                // terminator of its list. %s is not in the list: the arguments are read as numbers
                // here. If the test fails, only the '%' is copied, no argument is used up, and the
                // characters after it are read again as ordinary text.
                if (*q != '\0' && strchr("efgdiuxX", *q) && safeConvFlags(f + 1, flagsEnd)) {
                    char tmp[100];
                    int m = formatConv(tmp, f + 1, (int)(flagsEnd - f - 1), nL, *q, args[ia].d);
                    out.put(tmp, m);
                    ++ia;
                    f = q + 1;
                    continue;
                }
            }
            out.putc(*f++);
        }
    }
    // Arguments the format has not used are appended, each after a blank: the format "v=%g" with
    // 1.5 and 2 gives "v=1.5 2".
    for (; ia < n && out.below() && !out.full; ++ia) {
        char tmp[64];
        int m = snprintf(tmp, sizeof tmp, " %g", args[ia].d);
        out.put(tmp, m < 0 ? 0 : m);
    }
    out.p[out.len] = '\0';
}

// Reads a string slot so that a null pointer counts as the empty text.
inline const char *strOf(const tUDFArg &a)
{
    return a.s != nullptr ? a.s : "";
}

} // namespace

// ---- the evaluator ----

#define PUSH(v) (st[++sp].d = (v))
// Both macros work on the local st and sp of udf_eval. PUSH does not test the limit; the check at
// the foot of the loop does so after the instruction.
#define TOP     (st[sp].d)

// Number result without a base pointer: a program that reads or writes relative to a base is
// refused with UDF_ErrBadBase. A string program that runs to its end delivers -1.0 here.
int UDF_Eval(tUDF *udf, double *result)
{
    return udf_eval(udf, result, nullptr, 0);
}

// As UDF_Eval, with base as the address to which the offsets of the base-relative instructions are
// added.
int UDF_EvalX(tUDF *udf, double *result, void *base)
{
    return udf_eval(udf, result, base, 0);
}

// Text result in dst, at most len - 1 characters and a terminator. len must be positive, because
// udf_eval takes a len of 0 as the request for a double and writes one to dst.
int UDF_EvalStr(tUDF *udf, void *dst, void *base, int len)
{
    return udf_eval(udf, dst, base, len);
}

// Runs one instruction after the other until UDFOp_END, UDFOp_Return or an error. Errors come in
// two kinds: an unknown variable counts as 0, and the evaluation runs on with the code kept in rc,
// while all others jump to fail and end it there. The program itself changes during a run, as late
// names are rewritten and signals note their cycle, so udf cannot be const.
int udf_eval(tUDF *udf, void *dst, void *base, int len)
{
    // These two refusals return before dst is touched; the caller's result keeps its old content.
    if (udf == nullptr) return UDF_ErrBadParam;
    if (udf->UsesBase && base == nullptr) return UDF_ErrBadBase;

    tUDFArg st[UDF_StackSlots + 1]; // slot 0 unused; reaching slot 63 ends the evaluation
    char sa[UDF_StrArea];           // string area: kept strings from the front, scratch behind
    int sp = 0;                     // stack top
    // Everything below this mark may still be pointed to by stack slots. Messages and formatted
    // texts are built behind it, and only keepTo turns such scratch into a string that lasts until
    // the end of the evaluation.
    int kept = 0;                   // bytes of kept strings
    int rc = 0;
    int maxSp = 0; // deepest slot of this evaluation
    char *const data = udf->Data;
    char *const bp = (char *)base;
    // Slot 0 carries no value of the program, but the fail branch reads st[sp] and may do so with
    // sp at 0.
    st[0].d = 0.0;

    // Makes the string at sa + from .. sa + end (terminator included) a kept string.
    auto keepTo = [&](int end) -> bool {
        // The usage is noted before the limit is tested, so that a refused string shows up in the
        // figure as well. On refusal kept stays as it was.
        if (end > udf_EvalBufferUsage) udf_EvalBufferUsage = end;
        if (end > UDF_StrKeep) return false;
        kept = end;
        return true;
    };
    // Copies text into the string area as a kept string; its address, NULL when it does not fit.
    auto keepCopy = [&](const char *text) -> char * {
        // The terminator is counted too. Nothing is copied unless the whole text fits: a kept
        // string is never a shortened one.
        size_t n = strlen(text);
        if ((size_t)kept + n + 1 > (size_t)UDF_StrKeep) {
            keepTo(UDF_StrKeep + 1); // records the overflow in the usage figure
            return nullptr;
        }
        char *d = sa + kept;
        memcpy(d, text, n + 1);
        keepTo(kept + (int)n + 1);
        return d;
    };

    // The loop has no condition of its own; a program has to end with UDFOp_END or UDFOp_Return.
    // Note that continue also advances ins, so a case that wants its instruction run again steps
    // back first.
    for (tUDFInstr *ins = udf->Code;; ++ins) {
        const int op = ins->Op;
        switch (op) {
        case UDFOp_END:
        case UDFOp_Return: {
            // A finished program must leave its result on the stack; with none there is nothing to
            // hand over.
            if (sp < 1) {
                rc = UDF_ErrBadStack;
                goto fail;
            }
            // "return" always hands back a number, also out of a string program
            const bool isString = udf->IsString && op == UDFOp_END;
            // dst may be null when only the effects of the program matter. A text buffer gets an
            // empty text from a number result, and a double gets -1.0 from a string result, since
            // the slot then holds an address and no number.
            if (dst != nullptr) {
                if (len > 0) {
                    char *d = (char *)dst;
                    if (isString) {
                        const char *s = strOf(st[sp]);
                        // One byte is reserved for the terminator: with len 4 the text "hello"
                        // arrives as "hel".
                        size_t n = strnlen(s, (size_t)len - 1);
                        memcpy(d, s, n);
                        d[n] = '\0';
                    } else {
                        d[0] = '\0';
                    }
                } else {
                    *(double *)dst = isString ? -1.0 : st[sp].d;
                }
            }
            // rc is not necessarily UDF_OK here: an unknown variable met on the way is reported
            // now, together with a result that was computed with 0 in its place.
            if (maxSp > udf_EvalStackUsage) udf_EvalStackUsage = maxSp;
            return rc;
        }
        case UDFOp_NOP:
            break;
        case UDFOp_DConst:
            PUSH(ins->Arg.d);
            break;
        case UDFOp_Str:
            // The text is not copied: the slot points into the program's data block.
            st[++sp].s = data + ins->Off;
            break;

        // loads: direct, through a pointer (dictionary entries), base-relative
        case UDFOp_Var + UDFType_D:
            PUSH(*(const double *)ins->Arg.p);
            break;
        case UDFOp_Var + UDFType_F:
        case UDFOp_Var + UDFType_L:
        case UDFOp_Var + UDFType_I:
        case UDFOp_Var + UDFType_S:
        case UDFOp_Var + UDFType_B:
        case UDFOp_Var + UDFType_UL:
        case UDFOp_Var + UDFType_U:
        case UDFOp_Var + UDFType_US:
        case UDFOp_Var + UDFType_UB:
            // The op-codes of a family are laid out as family base plus type, so the difference is
            // the UDFType. New types have to be added to every family in the same order, and to
            // TypeLetters for the listing.
            PUSH(udf_LoadNum(op - UDFOp_Var, ins->Arg.p));
            break;
        case UDFOp_Var + UDFType_Str:
            // The slot gets the variable's address, not a copy of its text. A store to that
            // variable later in the same program also changes what this slot reads.
            st[++sp].s = (const char *)ins->Arg.p;
            break;
        case UDFOp_Var + UDFType_PStr: {
            const char *s = *(const char *const *)ins->Arg.p;
            st[++sp].s = s != nullptr ? s : "(NULL)";
            break;
        }
        case UDFOp_Ptr + UDFType_D: {
            // Arg.p is the place where the pointer is kept, and the pointer is read anew at each
            // run. The variable may thus appear, move or vanish between two evaluations; while the
            // pointer is null it reads as 0.
            const void *v = *(void *const *)ins->Arg.p;
            PUSH(v != nullptr ? *(const double *)v : 0.0);
            break;
        }
        case UDFOp_Ptr + UDFType_F:
        case UDFOp_Ptr + UDFType_L:
        case UDFOp_Ptr + UDFType_I:
        case UDFOp_Ptr + UDFType_S:
        case UDFOp_Ptr + UDFType_B:
        case UDFOp_Ptr + UDFType_UL:
        case UDFOp_Ptr + UDFType_U:
        case UDFOp_Ptr + UDFType_US:
        case UDFOp_Ptr + UDFType_UB: {
            const void *v = *(void *const *)ins->Arg.p;
            PUSH(v != nullptr ? udf_LoadNum(op - UDFOp_Ptr, v) : 0.0);
            break;
        }
        case UDFOp_Ptr + UDFType_Str: {
            const char *s = *(const char *const *)ins->Arg.p;
            st[++sp].s = s != nullptr ? s : "(NULL)";
            break;
        }
        case UDFOp_Ptr + UDFType_PStr: {
            // Two steps here: the entry points to a string pointer, which points to the text.
            // Either of them being null gives "(NULL)".
            const char *const *v = *(const char *const *const *)ins->Arg.p;
            const char *s = v != nullptr ? *v : nullptr;
            st[++sp].s = s != nullptr ? s : "(NULL)";
            break;
        }
        case UDFOp_BaseVar + UDFType_D:
        case UDFOp_BaseVar + UDFType_F:
        case UDFOp_BaseVar + UDFType_L:
        case UDFOp_BaseVar + UDFType_I:
        case UDFOp_BaseVar + UDFType_S:
        case UDFOp_BaseVar + UDFType_B:
        case UDFOp_BaseVar + UDFType_UL:
        case UDFOp_BaseVar + UDFType_U:
        case UDFOp_BaseVar + UDFType_US:
        case UDFOp_BaseVar + UDFType_UB:
            // The offset is a signed 32-bit number, so fields before the base address can be
            // reached as well.
            PUSH(udf_LoadNum(op - UDFOp_BaseVar, bp + (int32_t)ins->Arg.i));
            break;
        case UDFOp_BaseVar + UDFType_Str:
            st[++sp].s = bp + (int32_t)ins->Arg.i;
            break;
        case UDFOp_BaseVar + UDFType_PStr: {
            const char *s = *(const char *const *)(bp + (int32_t)ins->Arg.i);
            st[++sp].s = s != nullptr ? s : "(NULL)";
            break;
        }
        case UDFOp_Tmp:
            PUSH(*(const double *)(data + ins->Off));
            // Temporaries live in the program's data block, not in this frame, so a value written
            // by one evaluation is still there for the next unless something else resets it.
            break;

        // names bound late: rewritten in place, then executed again
        case UDFOp_UnknownVar:
            // N says whether the name was already looked up in vain. When the handler finds it, it
            // rewrites this instruction, which then runs again as an ordinary load. When it fails,
            // N is set to 1, so later cycles do not repeat the search.
            if (ins->N == 0) {
                if (udf_HandleUnknownVar(udf, ins, UDF_ErrUnknownVar)) {
                    --ins;
                    continue;
                }
                ins->N = 1;
            }
            // The missing variable still occupies its slot, as the following instructions count on
            // it.
            PUSH(0.0);
            rc = UDF_ErrUnknownVar;
            break;
        case UDFOp_Exists:
            // The outcome is not tested here: the handler must leave another op-code in this
            // place, or the same instruction would run again without end. The same holds for
            // UDFOp_Try below.
            udf_HandleExists(udf, ins);
            --ins;
            continue;
        case UDFOp_Try:
            udf_HandleUnknownVar(udf, ins, 0);
            --ins;
            continue;

        case UDFOp_AddConst:
            TOP += ins->Arg.d;
            break;
        case UDFOp_MulConst:
            TOP *= ins->Arg.d;
            break;
        case UDFOp_NEG:
            TOP = -TOP;
            break;
        case UDFOp_ADD:
            // Pattern of all two-operand instructions: sp drops to the left operand, and the right
            // one is still readable just above it. For 7 - 2 slot 1 holds 7 and slot 2 holds 2; sp
            // becomes 1 and slot 1 becomes 5.
            --sp, TOP = TOP + st[sp + 1].d;
            break;
        case UDFOp_SUB:
            --sp, TOP = TOP - st[sp + 1].d;
            break;
        case UDFOp_MUL:
            --sp, TOP = TOP * st[sp + 1].d;
            break;
        case UDFOp_DIV:
            --sp, TOP = TOP / st[sp + 1].d;
            break;
        case UDFOp_GT:
            --sp, TOP = TOP > st[sp + 1].d ? 1.0 : 0.0;
            break;
        case UDFOp_LT:
            --sp, TOP = TOP < st[sp + 1].d ? 1.0 : 0.0;
            break;
        case UDFOp_AND:
            --sp, TOP = (udf_True(TOP) && udf_True(st[sp + 1].d)) ? 1.0 : 0.0;
            break;
        case UDFOp_MOD:
        case UDFOp_POW:
        case UDFOp_OR:
        case UDFOp_XOR:
        case UDFOp_BITAND:
        case UDFOp_BITOR:
        case UDFOp_BITXOR:
        case UDFOp_EQ:
        case UDFOp_NOTEQ:
        case UDFOp_LE:
        case UDFOp_GE:
        case UDFOp_LSHIFT:
        case UDFOp_RSHIFT:
            --sp, TOP = udf_BinOp(op, TOP, st[sp + 1].d);
            break;
        case UDFOp_INT:
        case UDFOp_BOOL:
        case UDFOp_NOT:
        case UDFOp_BITNEG:
            TOP = udf_UnOp(op, TOP);
            break;
        case UDFOp_DUP:
            // Copies the whole slot, so it works for numbers and strings alike.
            st[sp + 1] = st[sp];
            ++sp;
            break;
        case UDFOp_POP:
            --sp;
            break;

        // built-in functions: arguments replaced by the result
        case UDFOp_FUNC0:
            // fn is stored without its real signature and cast back according to the op-code. The
            // number after UDFOp_FUNC0 must therefore agree with the arguments the function really
            // takes.
            PUSH(((double (*)(void))ins->Arg.fn)());
            break;
        case UDFOp_FUNC0 + 1:
            TOP = ((double (*)(double))ins->Arg.fn)(TOP);
            break;
        case UDFOp_FUNC0 + 2:
            --sp, TOP = ((double (*)(double, double))ins->Arg.fn)(TOP, st[sp + 1].d);
            break;
        case UDFOp_FUNC0 + 3:
            sp -= 2;
            TOP =
                ((double (*)(double, double, double))ins->Arg.fn)(TOP, st[sp + 1].d, st[sp + 2].d);
            break;
        case UDFOp_FUNCn:
            // The slots are handed over as an array of double, which requires a slot to be exactly
            // as large as a double. With N at 0, sp goes up by one and the result takes a new
            // slot.
            sp -= ins->N - 1;
            TOP = ((double (*)(double *, int))ins->Arg.fn)(&st[sp].d, ins->N);
            break;
        case UDFOp_FUNC0x:
            PUSH(((double (*)(void *))ins->Arg.fn)(data + ins->Off));
            // The functions with an x also get the address of their block in the program's data as
            // first argument, where they can find values that outlast the call.
            break;
        case UDFOp_FUNC0x + 1:
            TOP = ((double (*)(void *, double))ins->Arg.fn)(data + ins->Off, TOP);
            break;
        case UDFOp_FUNC0x + 2:
            --sp;
            TOP = ((double (*)(void *, double, double))ins->Arg.fn)(data + ins->Off, TOP,
                                                                    st[sp + 1].d);
            break;
        case UDFOp_FUNC0x + 3:
            sp -= 2;
            TOP = ((double (*)(void *, double, double, double))ins->Arg.fn)(
                data + ins->Off, TOP, st[sp + 1].d, st[sp + 2].d);
            break;
        case UDFOp_FUNCnx:
            sp -= ins->N - 1;
            TOP = ((double (*)(void *, double *, int))ins->Arg.fn)(data + ins->Off, &st[sp].d,
                                                                   ins->N);
            break;
        case UDFOp_FUNC: {
            // Slot of the first argument, which later takes the result: with sp at 5 and two
            // arguments it is 4. Without arguments it is the next free slot, so the result is
            // pushed.
            int first = sp - ins->N + 1;
            double r = ((tUDFFuncX)ins->Arg.fn)((tUDFFuncXDesc *)(data + ins->Off), UDFCmd_Eval,
                                                &st[first]);
            sp = first;
            st[sp].d = r;
            break;
        }
        case UDFOp_SFUNC: {
            int first = sp - ins->N + 1;
            const char *r = ((tUDFSFuncX)ins->Arg.fn)((tUDFFuncXDesc *)(data + ins->Off),
                                                      UDFCmd_Eval, &st[first]);
            // The returned text is copied at once, so the slot does not depend on how long the
            // function's own buffer keeps its content. A null result counts as the empty text.
            char *d = keepCopy(r != nullptr ? r : "");
            if (d == nullptr) {
                rc = UDF_ErrTooComplex;
                goto fail;
            }
            sp = first;
            st[sp].s = d;
            break;
        }

        // stores: top stays
        case UDFOp_SetVar + UDFType_D:
            *(double *)ins->Arg.p = TOP;
            break;
        case UDFOp_SetVar + UDFType_F:
        case UDFOp_SetVar + UDFType_L:
        case UDFOp_SetVar + UDFType_I:
        case UDFOp_SetVar + UDFType_S:
        case UDFOp_SetVar + UDFType_B:
        case UDFOp_SetVar + UDFType_UL:
        case UDFOp_SetVar + UDFType_U:
        case UDFOp_SetVar + UDFType_US:
        case UDFOp_SetVar + UDFType_UB:
            // Only the variable gets the converted value: after storing 3.7 in an integer the
            // stack still holds 3.7, and a chained assignment passes that on.
            udf_StoreNum(op - UDFOp_SetVar, ins->Arg.p, TOP);
            break;
        case UDFOp_SetVar + UDFType_Str:
        case UDFOp_SetPtr + UDFType_Str:
        case UDFOp_SetBaseVar + UDFType_Str: {
            char *d = op == UDFOp_SetVar + UDFType_Str   ? (char *)ins->Arg.p
                      : op == UDFOp_SetPtr + UDFType_Str ? *(char **)ins->Arg.p
                                                         : bp + (int32_t)ins->Arg.i;
            // N is the size of the target including the terminator, so a target of 8 bytes takes 7
            // characters and cuts the rest. With a null pointer or a size of 0 nothing is stored.
            if (d != nullptr && ins->N > 0) {
                const char *s = strOf(st[sp]);
                size_t n = strnlen(s, (size_t)ins->N - 1);
                // Source and target may overlap, as a slot can hold the address of the very
                // variable being assigned; memcpy would not be allowed for that.
                if (d != s) memmove(d, s, n);
                d[n] = '\0';
            }
            break;
        }
        case UDFOp_SetPtr + UDFType_D:
        case UDFOp_SetPtr + UDFType_F:
        case UDFOp_SetPtr + UDFType_L:
        case UDFOp_SetPtr + UDFType_I:
        case UDFOp_SetPtr + UDFType_S:
        case UDFOp_SetPtr + UDFType_B:
        case UDFOp_SetPtr + UDFType_UL:
        case UDFOp_SetPtr + UDFType_U:
        case UDFOp_SetPtr + UDFType_US:
        case UDFOp_SetPtr + UDFType_UB: {
            void *v = *(void **)ins->Arg.p;
            // Without a target the store is dropped, but the value stays on the stack as the value
            // of the assignment.
            if (v != nullptr) udf_StoreNum(op - UDFOp_SetPtr, v, TOP);
            break;
        }
        case UDFOp_SetBaseVar + UDFType_D:
        case UDFOp_SetBaseVar + UDFType_F:
        case UDFOp_SetBaseVar + UDFType_L:
        case UDFOp_SetBaseVar + UDFType_I:
        case UDFOp_SetBaseVar + UDFType_S:
        case UDFOp_SetBaseVar + UDFType_B:
        case UDFOp_SetBaseVar + UDFType_UL:
        case UDFOp_SetBaseVar + UDFType_U:
        case UDFOp_SetBaseVar + UDFType_US:
        case UDFOp_SetBaseVar + UDFType_UB:
            udf_StoreNum(op - UDFOp_SetBaseVar, bp + (int32_t)ins->Arg.i, TOP);
            break;
        case UDFOp_SetTmp:
            *(double *)(data + ins->Off) = TOP;
            break;
        case UDFOp_SetDictVar:
            // Arg.p is the dictionary entry here, not the variable's address, and the value is
            // passed to DVA_Poke instead of being written to memory directly.
            DVA_Poke((tDDictEntry *)ins->Arg.p, TOP);
            break;
        // The Pop instructions store and drop the value in one step, for assignments whose value
        // nobody uses.
        case UDFOp_PopDVar:
            *(double *)ins->Arg.p = st[sp--].d;
            break;
        case UDFOp_PopLVar:
            udf_StoreNum(UDFType_L, ins->Arg.p, st[sp--].d);
            break;
        case UDFOp_PopIVar:
            udf_StoreNum(UDFType_I, ins->Arg.p, st[sp--].d);
            break;
        case UDFOp_PopDPtr:
        case UDFOp_PopLPtr:
        case UDFOp_PopIPtr: {
            void *v = *(void **)ins->Arg.p;
            // The three op-codes follow each other as D, L and I, which are not neighbours in
            // UDFType; the table translates their distance into the type.
            static const int type[] = {UDFType_D, UDFType_L, UDFType_I};
            // Even with no target the value has to leave the stack, or the instructions behind
            // this one would find it one slot too high.
            if (v != nullptr) udf_StoreNum(type[op - UDFOp_PopDPtr], v, TOP);
            --sp;
            break;
        }
        case UDFOp_PopDBaseVar:
        case UDFOp_PopLBaseVar:
        case UDFOp_PopIBaseVar: {
            static const int type[] = {UDFType_D, UDFType_L, UDFType_I};
            udf_StoreNum(type[op - UDFOp_PopDBaseVar], bp + (int32_t)ins->Arg.i, st[sp--].d);
            break;
        }
        case UDFOp_PopTmp:
            *(double *)(data + ins->Off) = st[sp--].d;
            break;
        case UDFOp_PopDictVar:
            DVA_Poke((tDDictEntry *)ins->Arg.p, st[sp--].d);
            break;

        // jumps (the loop advances by one)
        case UDFOp_JUMP:
            // Arg.i is an index into Code. For target 5 ins is set to 4, and the loop's step moves
            // it on to 5.
            ins = udf->Code + ins->Arg.i - 1;
            break;
        case UDFOp_JUMPz:
            // The condition is dropped whether or not the jump is taken. NaN is not equal to 0, so
            // it counts as true.
            if (st[sp--].d == 0.0) ins = udf->Code + ins->Arg.i - 1;
            break;
        case UDFOp_JUMPz1:
            // Here a zero stays on the stack when the jump is taken and a true value is dropped
            // when it is not. That suits a short-circuit "a and b": if a is 0 it is already the
            // result, otherwise its slot is free for b.
            if (TOP == 0.0)
                ins = udf->Code + ins->Arg.i - 1;
            else
                --sp;
            break;

        // strings
        case UDFOp_STR_EQ:
        case UDFOp_STR_NOTEQ:
        case UDFOp_STR_LT:
        case UDFOp_STR_LE:
        case UDFOp_STR_GT:
        case UDFOp_STR_GE: {
            int c = strcmp(strOf(st[sp - 1]), strOf(st[sp])); // compares bytes as unsigned
            bool r = op == UDFOp_STR_EQ      ? c == 0
                     : op == UDFOp_STR_NOTEQ ? c != 0
                     : op == UDFOp_STR_LT    ? c < 0
                     : op == UDFOp_STR_LE    ? c <= 0
                     : op == UDFOp_STR_GT    ? c > 0
                                             : c >= 0;
            --sp;
            st[sp].d = r ? 1.0 : 0.0;
            break;
        }
        case UDFOp_StrVal:
            // Reads the number at the start of the text: "12abc" gives 12, and a text without a
            // number gives 0.
            st[sp].d = strtod(strOf(st[sp]), nullptr);
            break;
        case UDFOp_StrConv: {
            char tmp[40];
            // Twelve significant digits hide the rounding of binary fractions: 0.1 + 0.2 becomes
            // "0.3".
            snprintf(tmp, sizeof tmp, "%.12g", st[sp].d);
            char *d = keepCopy(tmp);
            if (d == nullptr) {
                rc = UDF_ErrTooComplex;
                goto fail;
            }
            st[sp].s = d;
            break;
        }
        case UDFOp_StrFormat: {
            int first = sp - ins->N + 1;
            // The text is written directly behind the kept strings, so it cannot overwrite an
            // argument that lies among them. The writer may use the whole area, which is why a
            // text too long to be kept is found only afterwards, by keepTo.
            tOut out{sa + kept, 0, UDF_StrArea - kept, 0, false};
            formatText(out, &st[first], ins->N, true);
            if (!keepTo(kept + out.len + 1)) {
                rc = UDF_ErrTooComplex;
                goto fail;
            }
            sp = first;
            st[sp].s = out.p;
            break;
        }
        case UDFOp_StrConcat: {
            const char *a = strOf(st[sp - 1]), *b = strOf(st[sp]);
            size_t la = strlen(a), lb = strlen(b);
            char *d;
            // A left text that already lies in the string area is extended in place, so a chain of
            // concatenations does not copy its growing front part each time. This overwrites what
            // follows it, so no other slot still in use may point behind the left text.
            if (a >= sa && a < sa + UDF_StrArea) {
                d = (char *)a;
            } else {
                // The left text comes from elsewhere, such as a literal or a variable, and must
                // not be changed. It is copied behind the kept strings; its terminator is left out
                // because the right text follows at once.
                if ((size_t)kept + la + 1 > (size_t)UDF_StrKeep) {
                    keepTo(UDF_StrKeep + 1);
                    rc = UDF_ErrTooComplex;
                    goto fail;
                }
                d = sa + kept;
                memmove(d, a, la);
            }
            size_t end = (size_t)(d - sa) + la + lb + 1;
            if (end > (size_t)UDF_StrKeep) {
                keepTo(UDF_StrKeep + 1);
                rc = UDF_ErrTooComplex;
                goto fail;
            }
            // The right text often lies just behind the left one and moves down over it, hence
            // memmove. With "ab" at 0 and "cd" at 3, the latter moves to 2 and end is 5, so kept
            // falls from 6 to 5.
            memmove(d + la, b, lb + 1);
            keepTo((int)end);
            --sp;
            st[sp].s = d;
            break;
        }

        // messages
        case UDFOp_Log:
        case UDFOp_LogWarn:
        case UDFOp_LogErr:
        case UDFOp_LogTest: {
            // Arg.i tells whether the first text argument is a format. The record is scratch:
            // keepTo is not called, so the next message or string uses the same bytes again.
            int n = ins->N, first = sp - n + 1;
            bool fmt = ins->Arg.i != 0;
            char *rec = sa + kept;
            int room = UDF_StrArea - kept, head = 0;
            if (op == UDFOp_LogTest) {
                // "testlog", the simulation time and the label with their terminators
                const char *label = strOf(st[first]);
                size_t ll = strlen(label);
                // Least size of the head: 8 bytes of name, 8 of time and the terminator of an
                // empty label.
                if (room < 17) {
                    rc = UDF_ErrTooComplex;
                    goto fail;
                }
                memcpy(rec, "testlog", 8);
                // The time goes in as its raw 8 bytes, not as text, so zero bytes inside the
                // record are normal and its length has to be passed on.
                memcpy(rec + 8, &udf_SimInfo.t, 8);
                size_t nl = std::min(ll, (size_t)(room - 17));
                memcpy(rec + 16, label, nl);
                rec[16 + nl] = '\0';
                // The text starts right behind the label's terminator: the label "abc" gives 16 +
                // 3 + 1 = 20. As base of the writer, these bytes also count towards the limit of
                // 1000.
                head = 16 + (int)nl + 1;
                // The label is no argument of the text, so the format or the first value is in the
                // next slot.
                ++first;
                --n;
            }
            tOut out{rec + head, 0, room - head, head, false};
            formatText(out, &st[first], n, fmt);
            int value = out.len;
            // The finished text is passed as an argument of "%s", so a '%' left in it is not taken
            // for a conversion once more. The value of the instruction is the length of the text;
            // for the test log it is the length of the whole record without the last terminator.
            if (op == UDFOp_Log)
                Log("%s\n", out.p);
            else if (op == UDFOp_LogWarn)
                LogWarnF(EC_General, "%s", out.p);
            else if (op == UDFOp_LogErr)
                LogErrF(EC_General, "%s", out.p);
            else {
                value = head + out.len;
                ZidsSendAppMsg(2, rec, value);
            }
            // Counted from ins->N, because n was reduced for the test log and would leave the
            // label's slot behind.
            sp = sp - ins->N + 1;
            st[sp].d = value;
            break;
        }
        case UDFOp_Signal: {
            const uint32_t cnt = (uint32_t)udf_SimInfo.cnt;
            const uint32_t prev = (uint32_t)ins->Arg.i;
            // Each signal instruction remembers in its own Arg.i the cycle in which it last ran.
            // This is noted even when nothing is sent; otherwise the test below could not see an
            // unbroken run.
            ins->Arg.i = (int64_t)cnt;
            int n = ins->N, first = sp - n + 1;
            bool send = false;
            // A signal reached in consecutive cycles is sent only at the start of the run: reached
            // in cycles 100, 101 and 102 it goes out in 100, and again only after a gap, say in
            // 110.
            if (cnt != prev + 1u) {
                bool direct = false;
                if (cnt != LastSignalCnt) {
                    uint32_t d = cnt - LastSignalCnt;
                    // After a long pause, or when the budget would pass 200, it starts afresh as
                    // 200 less the 10 of this signal, which is sent at once. A counter that went
                    // backwards lands here too, as the unsigned difference is then usually huge.
                    if (d > 1000u || SignalBudget + (int64_t)d > 200) {
                        LastSignalCnt = cnt;
                        SignalBudget = 190;
                        direct = send = true;
                    } else {
                        // One unit per cycle passed: a budget of 150 is 180 after 30 cycles, and
                        // 170 once this signal is paid for.
                        SignalBudget += (int)d;
                        LastSignalCnt = cnt;
                    }
                }
                // Starting from a full budget, 20 signals in one cycle bring it to 0 and the next
                // one is refused. Below 0 signals are dropped without a word.
                if (!direct && SignalBudget >= 0) {
                    SignalBudget -= 10;
                    if (SignalBudget < 0) {
                        LogWarnF(EC_General, "RTexpr signal(): rate too high, ignored");
                        // The jump to -200 keeps the warning from being repeated for every refused
                        // signal: it takes 200 cycles to get back to 0 and 10 more until a signal
                        // can be paid for.
                        SignalBudget = -200;
                    } else {
                        send = true;
                    }
                }
            }
            if (send) {
                // Rounds the start up to a multiple of 8 within the string area, so kept at 13
                // gives 16.
                int at = (kept + 7) & ~7;
                char *rec = sa + at;
                int room = UDF_StrArea - at, len2 = 16;
                if (room >= 16) {
                    memcpy(rec, "signal\0\0", 8);
                    memcpy(rec + 8, &udf_SimInfo.t, 8);
                    for (int i = 0; i < n && len2 < room; ++i) {
                        const char *s = strOf(st[first + i]);
                        // Each text is stored with its terminator, which separates it from the
                        // next, and is cut at the end of the room. The texts "ab" and "c" bring
                        // len2 from 16 to 21.
                        size_t l = std::min(strlen(s) + 1, (size_t)(room - len2));
                        memcpy(rec + len2, s, l);
                        len2 += (int)l;
                    }
                    // The last terminator is not sent, as with the test log; the receiver gets the
                    // length instead.
                    ZidsSendAppMsg(2, rec, len2 - 1);
                }
            }
            sp = first;
            // The value tells the program whether the signal went out: the number of its texts, or
            // 0 when it was held back.
            st[sp].d = send ? n : 0;
            break;
        }
        case UDFOp_ManJump:
            // The weak function's address is null when it is not linked, hence the test. The step
            // number stays on the stack as the value of the statement.
            if (DrivMan_Jump != nullptr) DrivMan_Jump(udf_ToInt32(TOP));
            break;
        case UDFOp_ManJumpStr:
            // The statement is a number: its text's number replaces the text, as "ManJump 3"
            // leaves 3 (the address of the text is no value of the program).
            if (DrivMan_JumpStr != nullptr) DrivMan_JumpStr(strOf(st[sp]));
            st[sp].d = strtod(strOf(st[sp]), nullptr);
            break;

        default:
            rc = UDF_ErrBadOpCode;
            goto fail;
        }
        // Checked after the instruction, not before. This is enough because an instruction raises
        // sp by one at most and the array has a spare slot for that one write; a case that could
        // push two values would break this.
        if (sp > maxSp) maxSp = sp;
        if (sp >= UDF_StackSlots) {
            rc = UDF_ErrTooComplex;
            goto fail;
        }
    }

fail:
    // Kept in step with the normal exit, so that the usage figure also covers evaluations that
    // were broken off.
    if (maxSp > udf_EvalStackUsage) udf_EvalStackUsage = maxSp;
    // The caller gets a defined result even after an error: an empty text, or whatever the top
    // slot holds. The range test is needed because sp itself may be what went wrong.
    if (dst != nullptr) {
        if (len > 0)
            *(char *)dst = '\0';
        else
            *(double *)dst = sp >= 0 && sp <= UDF_StackSlots ? st[sp].d : 0.0;
    }
    return rc;
}

// ---- listing ----

static const char *const TypeLetters[] = {"D",  "F", "L",  "I",  "S",   "B",
                                          "UL", "U", "US", "UB", "Str", "PStr"};

// Lists the program as one line of text, collected in a string and logged in a single call.
// Op-codes are recognised by ranges, so the families must stay contiguous and in the order the
// tests assume. Pointers are printed as they are at this moment: a late name already found appears
// as the load it was rewritten to.
void UDF_PrintByteCodes(const tUDF *udf)
{
    if (udf == nullptr) {
        Log("<NULL>\n");
        return;
    }
    std::string out;
    char buf[512];
    // The program stores no length that is used here; the walk ends at UDFOp_END or at an op-code
    // it does not know.
    for (int i = 0;; ++i) {
        const tUDFInstr *ins = &udf->Code[i];
        const int op = ins->Op;
        const char *data = udf->Data;
        buf[0] = '\0';
        if (op == UDFOp_END) {
            snprintf(buf, sizeof buf, "END%s\n", udf->IsString ? "(s)" : "");
            out += buf;
            break;
        }
        if (op == UDFOp_Return) {
            snprintf(buf, sizeof buf, "Return%s", udf->IsString ? "(s)" : "");
        } else if (op == UDFOp_NOP) {
            snprintf(buf, sizeof buf, "NOP");
        } else if (op == UDFOp_DConst) {
            snprintf(buf, sizeof buf, "DConst=%.15g", ins->Arg.d);
        } else if (op == UDFOp_Str) {
            snprintf(buf, sizeof buf, "Str=\"%.400s\"", data + ins->Off);
        } else if (op >= UDFOp_Var && op < UDFOp_Ptr) {
            // The index is the type's distance from the family base, so TypeLetters must follow
            // the order of the UDFType numbers.
            snprintf(buf, sizeof buf, "%sVar=%s", TypeLetters[op - UDFOp_Var],
                     VarFuncName(ins->Arg.p));
        } else if (op >= UDFOp_Ptr && op < UDFOp_BaseVar) {
            // Shows the current target, not the place where the pointer is kept.
            snprintf(buf, sizeof buf, "%sPtr=%p", TypeLetters[op - UDFOp_Ptr],
                     *(void *const *)ins->Arg.p);
        } else if (op >= UDFOp_BaseVar && op < UDFOp_Tmp) {
            snprintf(buf, sizeof buf, "%sVar=bp+%d", TypeLetters[op - UDFOp_BaseVar],
                     (int)ins->Arg.i);
        } else if (op == UDFOp_Tmp) {
            snprintf(buf, sizeof buf, "Tmp[%d]", ins->Off);
        } else if (op == UDFOp_UnknownVar) {
            snprintf(buf, sizeof buf, "UnknownVar=%.300s", data + ins->Off);
        } else if (op == UDFOp_Exists) {
            snprintf(buf, sizeof buf, "Exists=%.300s", data + ins->Off);
        } else if (op == UDFOp_Try) {
            snprintf(buf, sizeof buf, "Try=%.300s,%g", data + ins->Off, ins->Arg.d);
        } else if (op == UDFOp_AddConst) {
            snprintf(buf, sizeof buf, "AddConst=%.15g", ins->Arg.d);
        } else if (op == UDFOp_MulConst) {
            snprintf(buf, sizeof buf, "MulConst=%.15g", ins->Arg.d);
        } else if ((op >= UDFOp_NEG && op <= UDFOp_POP) ||
                   (op >= UDFOp_STR_EQ && op <= UDFOp_StrConv) || op == UDFOp_StrConcat) {
            // Indexed by the distance from UDFOp_NEG, and strOps below by that from UDFOp_STR_EQ.
            // An operator inserted into either range needs its name at the same position, or all
            // names behind it shift.
            static const char *const plain[] = {
                "NEG",   "ADD", "SUB", "MUL", "DIV",    "MOD",    "POW",    "INT",    "BOOL",
                "NOT",   "AND", "OR",  "XOR", "BITNEG", "BITAND", "BITOR",  "BITXOR", "EQ",
                "NOTEQ", "LT",  "LE",  "GT",  "GE",     "LSHIFT", "RSHIFT", "DUP",    "POP"};
            static const char *const strOps[] = {"STR_EQ", "STR_NOTEQ", "STR_LT", "STR_LE",
                                                 "STR_GT", "STR_GE",    "StrVal", "StrConv"};
            snprintf(buf, sizeof buf, "%s",
                     op <= UDFOp_POP         ? plain[op - UDFOp_NEG]
                     : op == UDFOp_StrConcat ? "StrConcat"
                                             : strOps[op - UDFOp_STR_EQ]);
        } else if (op >= UDFOp_FUNC0 && op <= UDFOp_FUNCn) {
            // The fixed forms carry the number of arguments in the op-code, the open form in N.
            snprintf(buf, sizeof buf, "FUNC%d=%s", op == UDFOp_FUNCn ? ins->N : op - UDFOp_FUNC0,
                     VarFuncName((const void *)ins->Arg.fn));
        } else if (op >= UDFOp_FUNC0x && op <= UDFOp_FUNCnx) {
            snprintf(buf, sizeof buf, "FUNC%dx=%s", op == UDFOp_FUNCnx ? ins->N : op - UDFOp_FUNC0x,
                     VarFuncName((const void *)ins->Arg.fn));
        } else if (op == UDFOp_FUNC || op == UDFOp_SFUNC) {
            const tUDFFuncXDesc *desc = (const tUDFFuncXDesc *)(data + ins->Off);
            snprintf(buf, sizeof buf, "%s=%s(%.21s)", op == UDFOp_FUNC ? "FUNC" : "SFUNC",
                     VarFuncName((const void *)ins->Arg.fn), desc->ArgTypes);
        } else if (op >= UDFOp_SetVar && op < UDFOp_SetPtr) {
            // N is set for text targets and is their size, shown in brackets.
            if (ins->N != 0)
                snprintf(buf, sizeof buf, "Set%sVar(%d)=%p", TypeLetters[op - UDFOp_SetVar], ins->N,
                         ins->Arg.p);
            else
                snprintf(buf, sizeof buf, "Set%sVar=%p", TypeLetters[op - UDFOp_SetVar],
                         ins->Arg.p);
        } else if (op >= UDFOp_SetPtr && op < UDFOp_SetBaseVar) {
            if (ins->N != 0)
                snprintf(buf, sizeof buf, "Set%sPtr(%d)=%p", TypeLetters[op - UDFOp_SetPtr], ins->N,
                         ins->Arg.p);
            else
                snprintf(buf, sizeof buf, "Set%sPtr=%p", TypeLetters[op - UDFOp_SetPtr],
                         ins->Arg.p);
        } else if (op >= UDFOp_SetBaseVar && op < UDFOp_SetTmp) {
            if (ins->N != 0)
                snprintf(buf, sizeof buf, "Set%sVar(%d)=bp+%d", TypeLetters[op - UDFOp_SetBaseVar],
                         ins->N, (int)ins->Arg.i);
            else
                snprintf(buf, sizeof buf, "Set%sVar=bp+%d", TypeLetters[op - UDFOp_SetBaseVar],
                         (int)ins->Arg.i);
        } else if (op == UDFOp_SetTmp) {
            snprintf(buf, sizeof buf, "SetTmp[%d]", ins->Off);
        } else if (op == UDFOp_SetDictVar) {
            snprintf(buf, sizeof buf, "SetDictVar[%p]", ins->Arg.p);
        } else if (op >= UDFOp_PopDVar && op <= UDFOp_PopIVar) {
            // The distances 0, 1 and 2 stand for D, L and I, which are entries 0, 2 and 3 of
            // TypeLetters; the extra step skips "F". The two Pop branches below use the same rule.
            snprintf(buf, sizeof buf, "Pop%sVar=%p",
                     TypeLetters[(op - UDFOp_PopDVar) ? op - UDFOp_PopDVar + 1 : 0], ins->Arg.p);
        } else if (op >= UDFOp_PopDPtr && op <= UDFOp_PopIPtr) {
            snprintf(buf, sizeof buf, "Pop%sPtr=%p",
                     TypeLetters[(op - UDFOp_PopDPtr) ? op - UDFOp_PopDPtr + 1 : 0], ins->Arg.p);
        } else if (op >= UDFOp_PopDBaseVar && op <= UDFOp_PopIBaseVar) {
            snprintf(buf, sizeof buf, "Pop%sPtr=bp+%d",
                     TypeLetters[(op - UDFOp_PopDBaseVar) ? op - UDFOp_PopDBaseVar + 1 : 0],
                     (int)ins->Arg.i);
        } else if (op == UDFOp_PopTmp) {
            snprintf(buf, sizeof buf, "PopTmp[%d]", ins->Off);
        } else if (op == UDFOp_PopDictVar) {
            snprintf(buf, sizeof buf, "PopDictVar[%p]", ins->Arg.p);
        } else if (op >= UDFOp_JUMP && op <= UDFOp_JUMPz1) {
            static const char *const jn[] = {"JUMP", "JUMPz=", "JUMPz1"};
            snprintf(buf, sizeof buf, "%s=%d", jn[op - UDFOp_JUMP], (int)ins->Arg.i);
        } else if (op == UDFOp_StrFormat) {
            snprintf(buf, sizeof buf, "StrFormat=%d", ins->N);
        } else if (op == UDFOp_Log) {
            snprintf(buf, sizeof buf, "Log=%d,%d", ins->N, (int)ins->Arg.i);
        } else if (op == UDFOp_LogWarn) {
            snprintf(buf, sizeof buf, "LogWarn=%d", ins->N);
        } else if (op == UDFOp_LogErr) {
            snprintf(buf, sizeof buf, "LogErr=%d", ins->N);
        } else if (op == UDFOp_LogTest) {
            snprintf(buf, sizeof buf, "LogTest=%d", ins->N);
        } else if (op == UDFOp_Signal) {
            snprintf(buf, sizeof buf, "Signal=%d", ins->N);
        } else if (op == UDFOp_ManJump) {
            snprintf(buf, sizeof buf, "ManJump");
        } else if (op == UDFOp_ManJumpStr) {
            snprintf(buf, sizeof buf, "ManJumpStr");
        } else {
            // What follows an unknown op-code cannot be trusted to be an instruction, so the
            // listing stops here.
            snprintf(buf, sizeof buf, "OpCode=%d...\n", op);
            out += buf;
            break;
        }
        out += buf;
        out += ' ';
        if (ins->nLabel > 0) {
            snprintf(buf, sizeof buf, "[%d] ", i + 2);
            out += buf;
        }
    }
    // Texts from the program may contain '%', so the listing is passed as an argument and not as
    // the format.
    Log("%s", out.c_str());
}

// ---- texts of the codes ----

const char *UDF_ErrStr(int code)
{
    // The texts are constants that the caller must not free. Two codes can share one text, as the
    // warning and the error about units do, so the text does not identify the code.
    switch (code) {
    case UDF_OK:
        return "OK";
    case UDF_WarnDeadCode:
        return "dead code";
    case UDF_WarnUnit:
    case UDF_ErrWrongUnit:
        return "wrong unit";
    case UDF_WarnUnitChange:
        return "change unit";
    case UDF_ErrBadParam:
        return "bad parameter";
    case UDF_ErrSyntax:
        return "syntax error";
    case UDF_ErrUnknownVar:
        return "unknown variable";
    case UDF_ErrUnknownFunc:
        return "unknown function";
    case UDF_ErrReadOnly:
        return "read-only variable";
    case UDF_ErrTooComplex:
        return "too complex";
    case UDF_ErrBadOpCode:
        return "bad op-code";
    case UDF_ErrBadBase:
        return "bad base pointer";
    case UDF_ErrBadStack:
        return "bad stack";
    case UDF_ErrFuncInit:
        return "function init";
    case UDF_ErrFuncFree:
        return "function free";
    default:
        return "???";
    }
}

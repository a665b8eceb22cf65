// The model variables of a model description: each variable element turned into a tFMUVar
// (codes of causality, variability and initial, checked against the rules of its FMI version,
// a default initial, the start value and unit, and the variable class that tells the instances
// how to exchange it). Runs in the thread that fetches an FMU; errors are logged with class 1.
#include "cosim/fmi/FMU_Internal.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"

#include <mxml.h>

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// One row of a table that translates an attribute's text into a code. A table has no stored
// length: a row whose text is null ends it, so a table without that row would be read past its
// end.
struct tCode {
    const char *text;
    int code;
};

// Walks the rows in order and compares the text exactly, case included, so "Input" does not match
// "input". A null text must be caught by the caller, since strcmp gets it unchecked.
int lookupCode(const tCode *table, const char *text)
{
    for (const tCode *c = table; c->text != nullptr; ++c)
        if (std::strcmp(c->text, text) == 0) return c->code;
    // Zero is the answer for an unknown text, and callers test for it as the error. No row with a
    // text may therefore carry the code 0.
    return 0;
}

const tCode Causality1[] = {{"input", FMUCaus1_Input},
                            {"output", FMUCaus1_Output},
                            {"internal", FMUCaus1_Internal},
                            {"none", FMUCaus1_None},
                            {nullptr, 0}};
const tCode Causality2[] = {{"parameter", FMUCaus2_Parameter},
                            {"calculatedParameter", FMUCaus2_CalculatedParameter},
                            {"input", FMUCaus2_Input},
                            {"output", FMUCaus2_Output},
                            {"local", FMUCaus2_Local},
                            {"independent", FMUCaus2_Independent},
                            {nullptr, 0}};
// FMI 3.0 has the six causalities of 2.0 and structuralParameter after them. causOf subtracts the
// code of "parameter", so the codes behind these names must be consecutive and in the order of the
// C_ names.
const tCode Causality3[] = {{"parameter", FMUCaus3_Parameter},
                            {"calculatedParameter", FMUCaus3_CalculatedParameter},
                            {"input", FMUCaus3_Input},
                            {"output", FMUCaus3_Output},
                            {"local", FMUCaus3_Local},
                            {"independent", FMUCaus3_Independent},
                            {"structuralParameter", FMUCaus3_StructuralParameter},
                            {nullptr, 0}};
const tCode Variability1[] = {{"constant", FMUVar1_Constant},
                              {"parameter", FMUVar1_Parameter},
                              {"discrete", FMUVar1_Discrete},
                              {"continuous", FMUVar1_Continuous},
                              {nullptr, 0}};
const tCode Variability2[] = {{"constant", FMUVar2_Constant},   {"fixed", FMUVar2_Fixed},
                              {"tunable", FMUVar2_Tunable},     {"discrete", FMUVar2_Discrete},
                              {"continuous", FMUVar2_Continuous}, {nullptr, 0}};
const tCode Variability3[] = {{"constant", FMUVar3_Constant},     {"fixed", FMUVar3_Fixed},
                              {"tunable", FMUVar3_Tunable},       {"discrete", FMUVar3_Discrete},
                              {"continuous", FMUVar3_Continuous}, {"clocks", FMUVar3_Clocks},
                              {nullptr, 0}};
const tCode Initial2[] = {{"exact", FMUInit2_Exact},
                          {"approx", FMUInit2_Approx},
                          {"calculated", FMUInit2_Calculated},
                          {nullptr, 0}};
const tCode Initial3[] = {{"exact", FMUInit3_Exact},
                          {"approx", FMUInit3_Approx},
                          {"calculated", FMUInit3_Calculated},
                          {nullptr, 0}};
// Read for the intervalVariability attribute, which fmu_get_variable looks at for FMI 3.0 only.
const tCode Intervals[] = {{"constant", FMUInterval_Constant},     {"fixed", FMUInterval_Fixed},
                           {"calculated", FMUInterval_Calculated}, {"tunable", FMUInterval_Tunable},
                           {"changing", FMUInterval_Changing},     {"countdown", FMUInterval_Countdown},
                           {"triggered", FMUInterval_Triggered},   {nullptr, 0}};
// In FMI 3.0 the element's own name is the type, so this table is looked up with element names.
// Real and Integer are not in it, as they are type elements of the earlier versions.
const tCode Types3[] = {{"Float32", FMUType_Float32}, {"Float64", FMUType_Float64},
                        {"Int8", FMUType_Int8},       {"UInt8", FMUType_UInt8},
                        {"Int16", FMUType_Int16},     {"UInt16", FMUType_UInt16},
                        {"Int32", FMUType_Int32},     {"UInt32", FMUType_UInt32},
                        {"Int64", FMUType_Int64},     {"UInt64", FMUType_UInt64},
                        {"Boolean", FMUType_Boolean}, {"String", FMUType_String},
                        {"Binary", FMUType_Binary},   {"Enumeration", FMUType_Enumeration},
                        {"Clock", FMUType_Clock},     {nullptr, 0}};

// The causality, variability and initial of a version brought to the FMI 2.0 codes, so that one
// set of rules serves 2.x and 3.0: (code - base) of 3.0 maps onto the 2.x names, with
// structuralParameter and clocks as codes of their own.
enum { C_Par, C_CalcPar, C_In, C_Out, C_Local, C_Indep, C_StructPar, C_None };
// The position of each name is its value, and varOf relies on it: V_Const is 0, V_Fixed 1, and so
// on up to V_Clocks at 5. A name put in between needs the same place among the version codes.
// V_None stands for a code outside both version ranges.
enum { V_Const, V_Fixed, V_Tunable, V_Discrete, V_Cont, V_Clocks, V_None };
// I_None must stay 0 and the other three consecutive from 1, because initOf hands 2.x codes
// through unchanged and both initOf and initCode shift the 3.0 codes by I_Exact.
enum { I_None, I_Exact, I_Approx, I_Calc };

int causOf(int causality)
{
    if (causality >= FMUCaus2_Parameter && causality <= FMUCaus2_Independent)
        return causality - FMUCaus2_Parameter;
    if (causality >= FMUCaus3_Parameter && causality <= FMUCaus3_StructuralParameter)
        return causality - FMUCaus3_Parameter;
    return C_None;
}
// The counterpart of causOf for variability: "tunable" of 2.x and of 3.0 both give V_Tunable, that
// is 2.
int varOf(int variability)
{
    if (variability >= FMUVar2_Constant && variability <= FMUVar2_Continuous)
        return variability - FMUVar2_Constant;
    if (variability >= FMUVar3_Constant && variability <= FMUVar3_Clocks)
        return variability - FMUVar3_Constant;
    return V_None;
}
// Brings an initial code to I_Exact, I_Approx or I_Calc. The 2.x codes are returned as they are,
// so they must have the values 1 to 3; those of 3.0 are shifted, so FMUInit3_Exact + 2 becomes 1 +
// 2 = 3, I_Calc.
int initOf(int initial)
{
    if (initial >= FMUInit2_Exact && initial <= FMUInit2_Calculated) return initial;
    if (initial >= FMUInit3_Exact && initial <= FMUInit3_Calculated)
        return initial - FMUInit3_Exact + I_Exact;
    return I_None;
}
// The initial code of the version for a generic one.
int initCode(int generic, int version)
{
    if (generic == I_None) return FMUInit_None;
    // Reverses initOf for the given version: I_Calc (3) becomes 3 - 1 + FMUInit3_Exact for 3.0 and
    // stays 3 otherwise.
    return FMU_Is3x(version) ? generic - I_Exact + FMUInit3_Exact : generic;
}

// Takes the generic codes of causOf and varOf, not the version's own. A tunable parameter passes,
// a continuous one does not; an output may be constant but neither fixed nor tunable. C_None fails
// through the default case.
bool validCombination(int cause, int vary, bool v3)
{
    switch (cause) {
    case C_Par:
    case C_CalcPar:
        return vary == V_Fixed || vary == V_Tunable;
    case C_StructPar:
        return v3 && (vary == V_Const || vary == V_Fixed || vary == V_Tunable);
    case C_In:
        return vary == V_Discrete || vary == V_Cont || (v3 && vary == V_Clocks);
    case C_Out:
        return vary == V_Const || vary == V_Discrete || vary == V_Cont || (v3 && vary == V_Clocks);
    // A local variable goes with every variability, so an element that states neither attribute,
    // and gets the defaults local and continuous, passes.
    case C_Local:
        return true;
    case C_Indep:
        return vary == V_Cont;
    default:
        return false;
    }
}

// Looks at direct children only, not at deeper levels, and returns the first match in document
// order or null.
mxml_node_t *firstChild(mxml_node_t *node, const char *name)
{
    // The node type is tested before the name, since text between elements also forms nodes, and
    // those have no element name to compare.
    for (mxml_node_t *c = mxmlGetFirstChild(node); c != nullptr; c = mxmlGetNextSibling(c))
        if (mxmlGetType(c) == MXML_ELEMENT && std::strcmp(mxmlGetElement(c), name) == 0) return c;
    return nullptr;
}

// Whether only blanks follow end.
bool onlyBlanks(const char *end)
{
    while (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n') ++end;
    // True also when end already stands at the terminator. After a number was read, "12 " is
    // accepted this way and "12x" refused.
    return *end == '\0';
}

// The range of an integer type: [lo, hi] as integers, unsigned types with hi as its bits.
bool integerRange(int type, bool v3, int64_t *lo, uint64_t *hi)
{
    // hi is unsigned so that one pair of variables can hold both INT64_MIN and UINT64_MAX. Callers
    // must not compare a negative number with hi directly, as it would convert to a huge unsigned
    // one.
    switch (type) {
    case FMUType_Int8:
        *lo = INT8_MIN, *hi = INT8_MAX;
        return true;
    case FMUType_UInt8:
        *lo = 0, *hi = UINT8_MAX;
        return true;
    case FMUType_Int16:
        *lo = INT16_MIN, *hi = INT16_MAX;
        return true;
    case FMUType_UInt16:
        *lo = 0, *hi = UINT16_MAX;
        return true;
    case FMUType_Integer:
    case FMUType_Int32:
        *lo = INT32_MIN, *hi = INT32_MAX;
        return true;
    case FMUType_UInt32:
        *lo = 0, *hi = UINT32_MAX;
        return true;
    // An enumeration is 64 bits wide in FMI 3.0 and 32 bits in the earlier versions, so 3000000000
    // is in range only with v3 set.
    case FMUType_Enumeration:
        *lo = v3 ? INT64_MIN : INT32_MIN, *hi = v3 ? (uint64_t)INT64_MAX : (uint64_t)INT32_MAX;
        return true;
    case FMUType_Int64:
        *lo = INT64_MIN, *hi = INT64_MAX;
        return true;
    case FMUType_UInt64:
        *lo = 0, *hi = UINT64_MAX;
        return true;
    // Types that are not integers leave lo and hi untouched; fmu_parse_value turns this result
    // into its "is not a value of type" message.
    default:
        return false;
    }
}

} // namespace

// Indexes the names by type code, so their order must follow the type codes, with FMUType_Binary
// as the last one. The result is a static string that the caller must not free, also for a code
// out of range.
const char *fmu_type_name(int type)
{
    static const char *const names[] = {"Unknown",     "Real",   "Integer", "Boolean", "String",
                                        "Enumeration", "Clock",  "Float32", "Float64", "Int8",
                                        "UInt8",       "Int16",  "UInt16",  "Int32",   "UInt32",
                                        "Int64",       "UInt64", "Binary"};
    return type >= 0 && type <= FMUType_Binary ? names[type] : "Unknown";
}

namespace {

// The text of a code of one of the tables (the codes of all versions differ), "?" for none.
const char *textOf(const tCode *const *tables, int code)
{
    // Two nested walks, each ended by a null: the outer over the tables, the inner over the rows
    // of one table. The first row with the code wins, which is unambiguous only as long as no two
    // versions share a code.
    for (const tCode *const *t = tables; *t != nullptr; ++t)
        for (const tCode *c = *t; c->text != nullptr; ++c)
            if (c->code == code) return c->text;
    return "?";
}

} // namespace

// Needs no version, because the code alone tells which table it comes from. The text returned is
// static.
const char *fmu_causality_name(int causality)
{
    static const tCode *const tables[] = {Causality1, Causality2, Causality3, nullptr};
    return textOf(tables, causality);
}

const char *fmu_variability_name(int variability)
{
    static const tCode *const tables[] = {Variability1, Variability2, Variability3, nullptr};
    return textOf(tables, variability);
}

// Turns one text into a value of the given type, for model descriptions (lenient false) and
// parameter files (lenient true). Returns 0, or -1 with the reason in why, worded to follow the
// quoted value in a message. x, exact and why may each be null; x and exact are written only on
// success.
int fmu_parse_value(const char *text, int type, bool v3, bool lenient, double *x, int64_t *exact,
                    std::string *why)
{
    auto fail = [why](std::string text) {
        if (why != nullptr) *why = std::move(text);
        return -1;
    };
    if (text == nullptr) return fail("is missing");
    // a parameter file's comment ("1.5 # note") is no part of the value, as the table reader
    // takes one
    std::string uncommented;
    // The uncommented copy is declared outside this block because text and p point into it until
    // the function ends.
    if (lenient) {
        uncommented = iTextUncommented(text);
        text = uncommented.c_str();
    }
    const char *p = text;
    while (*p == ' ' || *p == '\t') ++p;
    double value = 0;
    int64_t whole = 0;
    if (type == FMUType_Boolean || type == FMUType_Clock) {
        // Trailing blanks are cut first, since the word is compared as a whole: "true " counts as
        // true.
        std::string word(p);
        while (!word.empty() && std::strchr(" \t\r\n", word.back()) != nullptr) word.pop_back();
        auto is = [&word](const char *w) { return strcasecmp(word.c_str(), w) == 0; };
        // a parameter file's switch as the program reads one: a whole number other than 0 is on
        long n = 0;
        // Only a parameter file's text gets this far reading, so "2" is true when lenient and an
        // error in a model description. The word "True" is likewise refused there, as the strict
        // comparison keeps to case.
        const bool number = lenient && iTextWhole(word.c_str(), LONG_MIN, LONG_MAX, &n) == 1;
        const bool t = word == "true" || word == "1" || (number && n != 0) ||
                       (lenient && (is("yes") || is("on") || is("y")));
        const bool f = word == "false" || word == "0" || (number && n == 0) ||
                       (lenient && (is("no") || is("off") || is("n")));
        // what is taken, as the model description's schema or the parameter file has it
        if (!t && !f)
            return fail(lenient
                            ? "is not a Boolean (true, yes, on, y or a whole number other than 0; "
                              "false, no, off, n or 0)"
                            : "is not a Boolean (true, false, 1 or 0)");
        value = whole = t ? 1 : 0;
    } else if (type == FMUType_Real || type == FMUType_Float64 || type == FMUType_Float32) {
        // strtod stops at the first character it cannot use, so the check of end is what refuses
        // "1.5abc", and end == p is what refuses an empty text.
        char *end = nullptr;
        value = std::strtod(p, &end);
        if (end == p || !onlyBlanks(end)) return fail("is not a number");
        // strtod also accepts "inf" and "nan" and returns infinity for something like 1e999; all
        // of these end here.
        if (!std::isfinite(value)) return fail("is not a finite number");
        // A Float32 is parsed as a double, so 1e39 is finite at this point and still too large for
        // the type.
        if (type == FMUType_Float32 && std::fabs(value) > FLT_MAX)
            return fail("is beyond the range of a Float32 (+-3.4e38)");
    } else {
        int64_t lo = 0;
        uint64_t hi = 0;
        if (!integerRange(type, v3, &lo, &hi))
            return fail(std::string("is not a value of type ") + fmu_type_name(type));
        // Built once for the three range checks below, which drop its leading blank. For an Int8
        // it reads "is beyond -128 .. 127 of Int8".
        const std::string range = " is beyond " + std::to_string(lo) + " .. " + std::to_string(hi) +
                                  " of " + fmu_type_name(type);
        char *end = nullptr;
        // A parameter file's whole numbers read as the program reads them (hex with 0x, "1e3"
        // and "40.0" whole numbers too); a model description's are decimal. One beyond a long
        // (a UInt64's upper half) is read below with every digit.
        const int base = lenient ? 0 : 10;
        long n = 0;
        const int r = lenient ? iTextWhole(p, LONG_MIN, LONG_MAX, &n) : 0;
        // The strto functions set errno on overflow but do not clear it on success, so an old
        // ERANGE would make a good number look out of range. It is cleared after iTextWhole, which
        // may itself leave a value there.
        errno = 0;
        if (r == 1) {
            // The sign decides which bound is compared. For a UInt8, -1 fails against lo, which is
            // 0, and 300 fails against hi, which is 255; without the split, -1 cast to unsigned
            // would be a huge number.
            if ((n < 0 && n < lo) || (n >= 0 && (uint64_t)n > hi)) return fail(range.substr(1));
            whole = n;
            value = (double)n;
        } else if (r == -1) {
            return fail("is not a whole number");
        } else if (*p == '-') {
            // A text with a minus is read as signed because strtoull accepts "-1" and wraps it to
            // the largest value. For an unsigned type lo is 0, so "-1" is refused here while "-0"
            // passes.
            const long long n = std::strtoll(p, &end, base);
            if (end == p || !onlyBlanks(end)) return fail("is not a whole number");
            if (errno == ERANGE || n < lo) return fail(range.substr(1));
            whole = n;
            value = (double)n;
        } else {
            // Read as unsigned so that the upper half of a UInt64 fits; hi then limits the
            // narrower and the signed types.
            const unsigned long long n = std::strtoull(p, &end, base);
            if (end == p || !onlyBlanks(end)) return fail("is not a whole number");
            if (errno == ERANGE || n > hi) return fail(range.substr(1));
            whole = (int64_t)n; // a UInt64's bits
            value = (double)n;
        }
    }
    // A double holds whole numbers exactly only up to 2^53: 9007199254740993 arrives in x as
    // 9007199254740992, while exact keeps every digit. For a real type exact is set to 0.
    if (x != nullptr) *x = value;
    if (exact != nullptr) *exact = whole;
    return 0;
}

// Reads a value reference as an unsigned 32-bit decimal number; a failure is logged with the
// reason and leaves *vr as it was. Going through a double loses nothing, since 4294967295 is far
// below 2^53. The text must not be null.
bool fmu_read_vr(const char *text, const std::string &context, unsigned *vr)
{
    double x = 0;
    std::string why;
    if (fmu_parse_value(text, FMUType_UInt32, false, false, &x, nullptr, &why) != 0) {
        LogErrF(EC_Init, "%s: valueReference '%s' %s", context.c_str(), text, why.c_str());
        return false;
    }
    *vr = (unsigned)x;
    return true;
}

// Splits the text at blanks and reads each word as a UInt32. A null or blank text is an empty list
// and succeeds. On false, v holds the numbers before the bad word: "3 x 5" leaves only 3.
bool fmu_read_uints(const char *text, std::vector<long> &v)
{
    v.clear();
    for (const char *p = text != nullptr ? text : "";;) {
        p += std::strspn(p, " \t\r\n");
        const size_t len = std::strcspn(p, " \t\r\n");
        if (len == 0) return true;
        double x = 0;
        // The word is copied because the parser needs a terminated text; the temporary copy lives
        // until the whole call is done.
        if (fmu_parse_value(std::string(p, len).c_str(), FMUType_UInt32, false, false, &x, nullptr, nullptr) != 0)
            return false;
        v.push_back((long)x);
        p += len;
    }
}

// Fills refs from the clocks attribute and sets *n to the count. refs must have room for
// FMU_MaxClockRefs numbers. On failure neither refs nor *n is changed.
bool fmu_read_clock_refs(const char *text, const std::string &context, unsigned *refs, int *n)
{
    std::vector<long> v;
    if (!fmu_read_uints(text, v)) {
        LogErrF(EC_Init, "%s: attribute clocks=\"%s\" is not a list of value references", context.c_str(), text);
        return false;
    }
    // Checked before anything is copied, as the loop below writes into refs without a bound of its
    // own.
    if ((int)v.size() > FMU_MaxClockRefs) {
        LogErrF(EC_Init, "%s: More than %d clocks in attribute 'clocks'", context.c_str(), FMU_MaxClockRefs);
        return false;
    }
    *n = 0;
    for (long r : v) refs[(*n)++] = (unsigned)r;
    return true;
}

// Returns the code in the numbering of the given version, or 0 after logging. A version that is
// neither 1.x nor 2.x is looked up as 3.0.
int str2causality(const char *text, const std::string &context, int version)
{
    const tCode *table = FMU_Is1x(version) ? Causality1 : FMU_Is2x(version) ? Causality2 : Causality3;
    const int code = lookupCode(table, text);
    if (code == 0) LogErrF(EC_Init, "%s: Invalid causality '%s'", context.c_str(), text);
    return code;
}

// FMI 1.0 has no such attribute, so 0 comes back there without a message; for the other versions 0
// means that an error was logged.
int str2initial(const char *text, const std::string &context, int version)
{
    if (FMU_Is1x(version)) return 0;
    const int code = lookupCode(FMU_Is2x(version) ? Initial2 : Initial3, text);
    if (code == 0) LogErrF(EC_Init, "%s: Invalid initial '%s'", context.c_str(), text);
    return code;
}

int str2interval(const char *text, const std::string &context)
{
    const int code = lookupCode(Intervals, text);
    if (code == 0) LogErrF(EC_Init, "%s: Invalid interval '%s'", context.c_str(), text);
    return code;
}

// Gives the initial that holds when the attribute is absent: exact for parameters and constants,
// calculated for what the FMU computes, none for most inputs and the independent variable. It
// works on generic codes and is turned back into a code of the version at the end.
int fmu2_getDefaultInitial(int variability, int causality, int version)
{
    if (FMU_Is1x(version)) return FMUInit_None;
    const int c = causOf(causality), v = varOf(variability);
    int generic = I_None;
    switch (c) {
    case C_Par:
        generic = (v == V_Fixed || v == V_Tunable) ? I_Exact : I_None;
        break;
    case C_CalcPar:
        generic = (v == V_Fixed || v == V_Tunable) ? I_Calc : I_None;
        break;
    case C_StructPar:
        generic = (v == V_Const || v == V_Fixed || v == V_Tunable) ? I_Exact : I_None;
        break;
    case C_In:
        // An input of variability clocks is the one kind of input with a default, matching
        // fmu_validate_initial, which demands exact for it.
        generic = v == V_Clocks ? I_Exact : I_None;
        break;
    case C_Out:
        generic = v == V_Const ? I_Exact : (v == V_Discrete || v == V_Cont || v == V_Clocks) ? I_Calc : I_None;
        break;
    case C_Local:
        // A local variable that is not constant is calculated, whether fixed, tunable, discrete,
        // continuous or clocks.
        generic = v == V_Const ? I_Exact : (v == V_None ? I_None : I_Calc);
        break;
    default:
        break;
    }
    return initCode(generic, version);
}

// Nonzero when initial fits causality and variability. FMI 1.0 gives -1, which also counts as
// accepted in a plain truth test. Expects var->initial to be filled already, with the default if
// the attribute was absent.
int fmu_validate_initial(const tFMUVar *var, int version)
{
    if (FMU_Is1x(version)) return -1;
    const int c = causOf(var->causality), v = varOf(var->variability), i = initOf(var->initial);
    const bool fixedOrTunable = v == V_Fixed || v == V_Tunable;
    const bool changing = v == V_Discrete || v == V_Cont || v == V_Clocks;
    switch (c) {
    case C_Par:
        return fixedOrTunable ? i == I_Exact : i == I_None;
    case C_StructPar:
        return i == I_Exact;
    case C_CalcPar:
        // A calculated parameter may be approx or calculated but not exact, because its value
        // follows from other parameters.
        return fixedOrTunable ? (i == I_Approx || i == I_Calc) : i == I_None;
    case C_In:
        // FMI 3.0 lets any input say initial="exact" (the Reference FMUs' inputs do).
        if (v == V_Clocks) return i == I_Exact;
        return i == I_None || (FMU_Is3x(version) && i == I_Exact);
    case C_Out:
        if (v == V_Const) return i == I_Exact;
        if (changing) return i != I_None;
        return i == I_None;
    case C_Local:
        if (v == V_Const) return i == I_Exact;
        if (fixedOrTunable) return i == I_Approx || i == I_Calc;
        if (changing) return i != I_None;
        return i == I_None;
    case C_Indep:
        return i == I_None;
    default:
        return 0;
    }
}

// Fills var from one variable element and returns 0, or -1 after logging, in which case var may be
// partly filled. The steps build on each other: variability and causality give the default
// initial, the three give the class, and the type decides how the start value is read. context is
// extended in place, so the caller must pass a fresh one for each variable.
int fmu_get_variable(tFMUVar *var, mxml_node_t *element, std::string &context, const tFMU *fmu)
{
    const int version = fmu->fmiVersion;
    const bool v1 = FMU_Is1x(version), v3 = FMU_Is3x(version);
    const char *name = mxmlElementGetAttr(element, "name");
    if (name == nullptr) {
        LogErrF(EC_Init, "%s: Missing attribute '%s'", context.c_str(), "name");
        return -1;
    }
    context += v3 ? ", '" : ", ScalarVariable '";
    context += name;
    context += "'";

    const char *vr = mxmlElementGetAttr(element, "valueReference");
    if (vr == nullptr) {
        LogErrF(EC_Init, "%s: Missing attribute '%s'", context.c_str(), "valueReference");
        return -1;
    }
    if (!fmu_read_vr(vr, context, &var->vr)) return -1;

    // Both kinds of alias set the same flag; the sign of a negated one is not kept here.
    if (v1)
        if (const char *alias = mxmlElementGetAttr(element, "alias"))
            var->isAlias =
                std::strcmp(alias, "alias") == 0 || std::strcmp(alias, "negatedAlias") == 0;

    if (const char *text = mxmlElementGetAttr(element, "variability")) {
        var->variability = lookupCode(v1 ? Variability1 : v3 ? Variability3 : Variability2, text);
        if (var->variability == 0) {
            LogErrF(EC_Init, "%s: Invalid variability '%s'", context.c_str(), text);
            return -1;
        }
    } else {
        var->variability = v1 ? FMUVar1_Continuous : v3 ? FMUVar3_Continuous : FMUVar2_Continuous;
    }

    if (const char *text = mxmlElementGetAttr(element, "causality")) {
        var->causality = str2causality(text, context, version);
        if (var->causality == 0) return -1;
    } else {
        var->causality = v1 ? FMUCaus1_Internal : v3 ? FMUCaus3_Local : FMUCaus2_Local;
    }

    // FMI 1.0 is left out because causOf gives C_None for its codes, which would fail every
    // variable.
    if (!v1 && !validCombination(causOf(var->causality), varOf(var->variability), v3)) {
        LogErrF(EC_Init, "ScalarVariable '%s' has invalid combination of causality and variability\n",
                name);
        return -1;
    }

    if (v3) {
        const char *iu = mxmlElementGetAttr(element, "intermediateUpdate");
        var->intermediateUpdate = iu != nullptr && std::strcmp(iu, "true") == 0;
        if (const char *clocks = mxmlElementGetAttr(element, "clocks"))
            if (!fmu_read_clock_refs(clocks, context, var->clocks, &var->nClocks)) return -1;
    }

    if (!v1) {
        if (const char *text = mxmlElementGetAttr(element, "initial")) {
            var->initial = str2initial(text, context, version);
            if (var->initial == 0) return -1;
        } else {
            var->initial = fmu2_getDefaultInitial(var->variability, var->causality, version);
        }
        // Checks a default as well as a stated value. A parameter with initial="calculated" stops
        // here, while a discrete output without the attribute has become calculated and passes.
        if (!fmu_validate_initial(var, version)) {
            LogErrF(EC_Init, "ScalarVariable '%s' has invalid 'initial' value\n", name);
            return -1;
        }
    }

    if (v3) { // a Clock's
        if (const char *text = mxmlElementGetAttr(element, "intervalVariability"))
            var->intervalVariability = str2interval(text, context); // an unknown text leaves 0
    }

    // Variable class.
    const int c = causOf(var->causality), v = varOf(var->variability), i = initOf(var->initial);
    // FMI 1.0 knows no initial or tunable, so the class rests on its own codes: an internal
    // variable of variability parameter is a fixed parameter, and causality none gets no class.
    if (v1) {
        switch (var->causality) {
        case FMUCaus1_Input:
            var->varClass = FMUVarClass_Input;
            break;
        case FMUCaus1_Output:
            var->varClass = FMUVarClass_Output;
            break;
        case FMUCaus1_Internal:
            var->varClass = var->variability == FMUVar1_Parameter ? FMUVarClass_FixedPar : FMUVarClass_Local;
            break;
        default:
            var->varClass = FMUVarClass_None;
        }
    } else if (c == C_Par && v == V_Fixed && i == I_Exact) {
        var->varClass = FMUVarClass_FixedPar;
    } else if (c == C_Par && v == V_Tunable && i == I_Exact) {
        var->varClass = FMUVarClass_TunablePar;
    } else if (c == C_CalcPar && (v == V_Fixed || v == V_Tunable) && (i == I_Approx || i == I_Calc)) {
        var->varClass = FMUVarClass_CalcPar;
    } else if (c == C_In && (v == V_Discrete || v == V_Cont || (v3 && v == V_Clocks))) {
        var->varClass = FMUVarClass_Input;
    } else if (c == C_Out && ((v == V_Const && i == I_Exact) || v == V_Discrete || v == V_Cont ||
                              (v3 && v == V_Clocks && i == I_Calc))) {
        // For variability clocks only a calculated output is classed as an output. One with
        // initial="exact" passes the check above but ends in the last branch, without a class.
        var->varClass = FMUVarClass_Output;
    } else if (c == C_Local) {
        var->varClass = FMUVarClass_Local;
    } else {
        // Structural parameters and the independent variable end here as well, although they are
        // valid.
        var->varClass = FMUVarClass_None;
    }
    var->hasStart = 0;
    var->start = 0;
    var->startStr.clear();
    var->startBin.clear();

    // Type and start value.
    const char *start = nullptr;
    mxml_node_t *typeElem = nullptr;
    // Up to FMI 2.x the type is a child element that carries the start value; in 3.0 the variable
    // element is itself the type.
    if (!v3) {
        static const struct {
            const char *name;
            int type;
        } order[] = {{"Real", FMUType_Real},
                     {"Integer", FMUType_Integer},
                     {"Boolean", FMUType_Boolean},
                     {"String", FMUType_String},
                     {"Enumeration", FMUType_Enumeration}};
        // The first name of the order that has a child decides, not the first child in the
        // document.
        for (const auto &o : order)
            if ((typeElem = firstChild(element, o.name)) != nullptr) {
                var->type = o.type;
                break;
            }
        if (typeElem == nullptr) {
            LogErrF(EC_Init, "%s: Unknown/missing type element", context.c_str());
            return -1;
        }
        start = mxmlElementGetAttr(typeElem, "start");
    } else {
        var->type = lookupCode(Types3, mxmlGetElement(element));
        // Also catches an unknown element name, for which the lookup gives 0.
        if (var->type < FMUType_Boolean || var->type > FMUType_Binary) {
            LogErrF(EC_Init, "%s: Unknown/missing type element", context.c_str());
            return -1;
        }
        start = mxmlElementGetAttr(element, "start");
        // In FMI 3.0 the start value can stand in a Start child instead of the attribute; the
        // attribute wins, and only the first such child is read.
        if (start == nullptr)
            if (mxml_node_t *s = firstChild(element, "Start")) start = mxmlElementGetAttr(s, "value");
    }
    if (start != nullptr) {
        var->hasStart = 1;
        switch (var->type) {
        case FMUType_Boolean:
        case FMUType_Clock: {
            // xs:boolean: "true", "false", "1" or "0"; "2x" used to be read as true
            std::string why;
            // A Clock's start is parsed as a Boolean too, so start becomes 1 or 0.
            if (fmu_parse_value(start, FMUType_Boolean, v3, false, &var->start, nullptr, &why) != 0) {
                LogErrF(EC_Init, "%s: start value '%s' %s", context.c_str(), start, why.c_str());
                return -1;
            }
            break;
        }
        case FMUType_String:
            var->startStr = start;
            break;
        case FMUType_Binary:
            // The text is kept as written in the model description, without decoding.
            var->startBin = start;
            break;
        default: {
            std::string why;
            int64_t n = 0;
            if (fmu_parse_value(start, var->type, v3, false, &var->start, &n, &why) != 0) {
                LogErrF(EC_Init, "%s: start value '%s' %s", context.c_str(), start, why.c_str());
                return -1;
            }
            var->startInt = n;
            // The cast restores a UInt64 whose bits passed through the signed n:
            // 18446744073709551615 arrives as -1 and becomes the same large number again.
            var->startUInt = (uint64_t)n;
        }
        }
    }

    // Being an input does not by itself oblige an FMI 3.0 Clock to have a start value; an initial
    // of exact or approx still does.
    const bool isInput = c == C_In && (!v3 || var->type != FMUType_Clock);
    // Tested after the start value was looked for in all its places. A fixed parameter without one
    // fails, as its initial is exact, while a calculated output needs none.
    if (!v1 && !var->hasStart && (isInput || i == I_Exact || i == I_Approx)) {
        LogErrF(EC_Init, "%s: Missing start value", context.c_str());
        return -1;
    }

    // The unit stands on the Real child in 2.x and on the variable element in 3.0. For FMI 1.0
    // none is read.
    if (FMU_Is2x(version)) {
        if (mxml_node_t *real = firstChild(element, "Real"))
            if (const char *unit = mxmlElementGetAttr(real, "unit")) var->unit = unit;
    } else if (v3) {
        if (const char *unit = mxmlElementGetAttr(element, "unit")) var->unit = unit;
    }
    // The string takes its own copy, so the name does not depend on the XML tree staying loaded.
    var->name = name;
    return 0;
}

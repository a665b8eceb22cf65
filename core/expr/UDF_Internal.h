// Expression language internals shared by its files: the compile state (one compile at a time,
// main thread), code generation, name lookups and late linking, the machine's arithmetic, and
// the built-in table.
#pragma once

#include "core/expr/UDF.h"

#include <cmath>
#include <cstdint>

// ---- limits ----

constexpr int UDF_MaxName = 240;        // characters of a name or unit
constexpr int UDF_MaxStrLit = 511;      // characters kept of a string literal
constexpr int UDF_MaxNumLit = 511;      // characters of a numeric literal
constexpr int UDF_ParserStack = 40;     // parser stack entries; needing the 40th is "too complex"
constexpr int UDF_MaxTmpVar = 99;       // local variables per program
constexpr int UDF_MaxArgs = 20;         // arguments of a call
constexpr int UDF_InitOps = 30;         // instruction slots of a new program
constexpr int UDF_InitLocalData = 8100; // bytes of the compile-time data area at first
constexpr int UDF_StackSlots = 63;      // evaluation stack; slot 0 unused, so 62 values fit
constexpr int UDF_StrArea = 8000;       // string area of an evaluation [bytes]
constexpr int UDF_StrKeep = 6975;       // kept strings must end within these bytes
constexpr int UDF_HashSize = 503;       // buckets of the name table

// ---- compile state ----

struct tUDFTmpVar {
    char Name[UDF_MaxName + 4]; // name
    int Off;                    // offset of its double in the data area
};

struct tUDFCompile {
    tUDF *newudf;                     // program under construction
    int nOps;                         // instructions used
    int maxOps;                       // instruction slots
    char *LocalDataBuf;               // compile-time data area (kept between compiles)
    int nLocalData;                   // bytes used
    int maxLocalData;                 // bytes allocated
    tUDFTmpVar TmpVar[UDF_MaxTmpVar]; // local variables
    int nTmpVar;                      // in use
    int ErrCode;                      // first code reported in this compile
    int nWarnDeadCode;                // dead-code findings
    int nUnresolved;                  // unresolved-name instructions (wider than the record's)
    int Compiling;                    // 1 while a compile runs
    int nLines;                       // source lines (messages show line numbers when > 1)
    int NumberLines;                  // 1: messages show line numbers also for one line
};
extern tUDFCompile udfC;

// Thrown by a failed compile step after its message was reported; caught by the compile driver.
struct tUDFCompileAbort {};

// Message about program udf (compile: with line and source position). Positive codes are
// warnings, others errors (class 1). The first code of a compile is kept in udfC.ErrCode.
void udf_Error3(const tUDF *udf, int code, const char *name);
// Reports an error of the program being compiled and ends the compile.
[[noreturn]] void udf_CompileFail(int code, const char *name);

// ---- code generation (UDF_Opt.cpp) ----

int udf_NewLocalData(int len); // offset of len new bytes (8-aligned)
inline char *udf_LocalData(int off)
{
    return udfC.LocalDataBuf + off;
}
int udf_NewString(const char *text); // copy of text in the data area: its offset

// Appends an instruction through the peephole optimizer; its index, or -1 when nothing was
// appended (merged into the previous instruction or dropped).
int udf_PutCmd(int op, int n = 0, int32_t off = 0, double d = 0.0);
int udf_PutCmdP(int op, void *p, int n = 0, int32_t off = 0);
int udf_PutCmdI(int op, int64_t i, int n = 0, int32_t off = 0);
// Sets the target of jump iJump to the instruction index target and counts the label.
void udf_SetJumpTarget(int iJump, int target);

void udf_UserVar(const char *name);                     // load of a name read as a value
void udf_AssignOp2(const char *name, const char *unit); // store of a name
void udf_StrVar(const char *name);                      // load of a string variable
void udf_StrAssign(const char *name);                   // store of a string variable
void udf_CallFunc(const char *name, int nArgs);         // call of a numeric function
// Call of a special function: op FUNC or SFUNC, entry the name-table entry of the token.
void udf_CallFuncX(int op, tUDFVarFunc *entry, int nArgs, const char *types,
                   const int16_t *argInstr);
int udf_TmpVarFind(const char *name); // offset of a local variable, -1 when none
// Instructions [from, nOps) are dropped: their unresolved names no longer count and their
// special functions receive the free command.
void udf_DiscardCode(int from);

// ---- names, linking, life cycle (UDF_Names.cpp) ----

// The keywords of the language; their kinds in the name table are the parser's tokens.
struct tUDFKeyword {
    const char *Word;
    int Token;
};
extern const tUDFKeyword udf_Keywords[]; // ends with a NULL word

extern tUDFLookupFunc udf_LookupFunc; // hook of the last compile
extern void *udf_LookupData;

// Kinds of string variables (character array or pointer; direct, through a pointer or
// base-relative): their values are addresses of text, never numbers.
inline bool udf_IsStringKind(int k)
{
    return k == UDFKind_Var + UDFType_Str || k == UDFKind_Var + UDFType_PStr ||
           k == UDFKind_Ptr + UDFType_Str || k == UDFKind_Ptr + UDFType_PStr ||
           k == UDFKind_BaseVar + UDFType_Str || k == UDFKind_BaseVar + UDFType_PStr;
}

// Scanner's classification of a name, with a leading "Qu::" ignored: a string variable of any
// kind (the hook's reported as UDFKind_Var + UDFType_Str), a special function, a keyword (entry
// set), or UDFKind_Unknown for everything that is a plain name.
int udf_IdentLookup(const char *name, tUDFVarFunc **entry);
int udf_VarFuncLookup(const char *name, const char *unit, int nArgs, int forWriting, void **address,
                      int *value);
tUDFVarFunc *udf_HashChain(const char *name); // first entry of the name's bucket
void udf_TablesInit(void);                    // name table and keywords once
// Resolves an UnknownVar or Try (errMode -3: report "unknown var"); 1 resolved, 0 not.
int udf_HandleUnknownVar(tUDF *udf, tUDFInstr *ins, int errMode);
void udf_HandleExists(tUDF *udf, tUDFInstr *ins);
// Sends a command to a FUNC or SFUNC instruction; 0, or -12 when the function failed.
int udf_FuncXCmd(tUDF *udf, tUDFInstr *ins, int cmd);
// Membership of the link set and the special-function set.
void udf_LinkSetAdd(tUDF *udf);
void udf_LinkSetRemove(tUDF *udf);
void udf_FuncXSetAdd(tUDF *udf);
void udf_FuncXSetRemove(tUDF *udf);

// ---- arithmetic of the machine ----

// Truncation toward zero; NaN and values outside the range give the most negative value.
inline int32_t udf_ToInt32(double x)
{
    if (!(x > -2147483649.0 && x < 2147483648.0)) return INT32_MIN;
    return (int32_t)x;
}
inline int64_t udf_ToInt64(double x)
{
    if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0)) return INT64_MIN;
    return (int64_t)x;
}
inline bool udf_True(double x)
{
    return x != 0.0;
} // NaN is true

// second op top for the numeric binary operators ADD .. RSHIFT; unary ops on x.
double udf_BinOp(int op, double a, double b);
double udf_UnOp(int op, double x);
inline bool udf_IsBinOp(int op)
{
    return (op >= UDFOp_ADD && op <= UDFOp_POW) || (op >= UDFOp_AND && op <= UDFOp_XOR) ||
           (op >= UDFOp_BITAND && op <= UDFOp_RSHIFT);
}

// Stores value into a variable of type (UDFType_D .. UDFType_UB) at var.
void udf_StoreNum(int type, void *var, double value);
double udf_LoadNum(int type, const void *var);

// ---- built-ins (UDF_Func.cpp) ----

extern tUDFVarFunc StdVarFuncTable[]; // ends with an entry without name
void udf_ResetSignalBudget(void);     // signal budget back to 200, last cycle 0 (machine)

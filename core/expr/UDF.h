// Real-time expression language: small programs over quantities (conditions, assignments,
// counters, log lines, signals) compiled once on the main thread into a tUDF of byte code and
// evaluated every cycle on the simulation thread by a stack machine that allocates nothing.
// Also the name table that other modules extend with their own variables and functions.
#pragma once

#include <cstdint>

struct tDDictEntry;
struct tInfo;

// ---- result codes ----

enum {
    UDF_OK = 0,
    UDF_WarnDeadCode = 2,    // "dead code"
    UDF_WarnUnit = 3,        // "wrong unit" (unit mismatch configured as warning)
    UDF_WarnUnitChange = 4,  // "change unit"
    UDF_ErrBadParam = -1,    // "bad parameter"
    UDF_ErrSyntax = -2,      // "syntax error"
    UDF_ErrUnknownVar = -3,  // "unknown variable"
    UDF_ErrUnknownFunc = -4, // "unknown function"
    UDF_ErrReadOnly = -6,    // "read-only variable"
    UDF_ErrTooComplex = -7,  // "too complex"
    UDF_ErrBadOpCode = -9,   // "bad op-code"
    UDF_ErrBadBase = -10,    // "bad base pointer"
    UDF_ErrBadStack = -11,   // "bad stack"
    UDF_ErrFuncInit = -12,   // "function init"
    UDF_ErrFuncFree = -13,   // "function free"
    UDF_ErrWrongUnit = -14   // "wrong unit" (error)
};

// ---- variable types and name kinds ----

// Types of variables reached by loads and stores, in this order.
constexpr int UDFType_D = 0;     // double
constexpr int UDFType_F = 1;     // float
constexpr int UDFType_L = 2;     // signed 64-bit
constexpr int UDFType_I = 3;     // signed 32-bit
constexpr int UDFType_S = 4;     // signed 16-bit
constexpr int UDFType_B = 5;     // signed 8-bit
constexpr int UDFType_UL = 6;    // unsigned 64-bit
constexpr int UDFType_U = 7;     // unsigned 32-bit
constexpr int UDFType_US = 8;    // unsigned 16-bit
constexpr int UDFType_UB = 9;    // unsigned 8-bit
constexpr int UDFType_Str = 10;  // character array (the variable is the array)
constexpr int UDFType_PStr = 11; // pointer to characters

// Kinds of names (name table, lookups, lookup hook).
constexpr int UDFKind_Const = 0; // constant double at the address, folded into the code
constexpr int UDFKind_Var = 2;   // + type: variable at the address
constexpr int UDFKind_Ptr = 14;  // + type: variable through the pointer at the address (dictionary)
constexpr int UDFKind_BaseVar = 26; // + type: variable at offset Value in the caller's base record
constexpr int UDFKind_NewLocal =
    38;                             // (result only) new plain name that may become a local variable
constexpr int UDFKind_DictVar = 39; // (result only) dictionary quantity found for writing
constexpr int UDFKind_Func0 = 40;   // + n: function of n = 0..3 double arguments
constexpr int UDFKind_FuncN = 44;   // function of 4 or more double arguments
constexpr int UDFKind_FuncX = 45;   // special function with a signature, numeric result
constexpr int UDFKind_SFuncX = 46;  // special function with a signature, string result
constexpr int UDFKind_Unknown = 47; // (result only) not known
constexpr int UDFKind_Keyword = 256; // kinds above are keywords of the language

// ---- byte code ----

// Operation codes; <T> forms are followed by their types in UDFType order.
constexpr int UDFOp_END = 0;
constexpr int UDFOp_Return = 1;
constexpr int UDFOp_NOP = 2;
constexpr int UDFOp_DConst = 3;
constexpr int UDFOp_Str = 4;
constexpr int UDFOp_Var = 5;      // 5..16 load <T>Var
constexpr int UDFOp_Ptr = 17;     // 17..28 load <T>Ptr
constexpr int UDFOp_BaseVar = 29; // 29..40 load base-relative <T>Var
constexpr int UDFOp_Tmp = 41;
constexpr int UDFOp_UnknownVar = 42;
constexpr int UDFOp_Exists = 43;
constexpr int UDFOp_Try = 44;
constexpr int UDFOp_AddConst = 45;
constexpr int UDFOp_MulConst = 46;
constexpr int UDFOp_NEG = 47;
constexpr int UDFOp_ADD = 48;
constexpr int UDFOp_SUB = 49;
constexpr int UDFOp_MUL = 50;
constexpr int UDFOp_DIV = 51;
constexpr int UDFOp_MOD = 52;
constexpr int UDFOp_POW = 53;
constexpr int UDFOp_INT = 54;
constexpr int UDFOp_BOOL = 55;
constexpr int UDFOp_NOT = 56;
constexpr int UDFOp_AND = 57;
constexpr int UDFOp_OR = 58;
constexpr int UDFOp_XOR = 59;
constexpr int UDFOp_BITNEG = 60;
constexpr int UDFOp_BITAND = 61;
constexpr int UDFOp_BITOR = 62;
constexpr int UDFOp_BITXOR = 63;
constexpr int UDFOp_EQ = 64;
constexpr int UDFOp_NOTEQ = 65;
constexpr int UDFOp_LT = 66;
constexpr int UDFOp_LE = 67;
constexpr int UDFOp_GT = 68;
constexpr int UDFOp_GE = 69;
constexpr int UDFOp_LSHIFT = 70;
constexpr int UDFOp_RSHIFT = 71;
constexpr int UDFOp_DUP = 72;
constexpr int UDFOp_POP = 73;
constexpr int UDFOp_FUNC0 = 74; // 74..77 FUNC0..FUNC3
constexpr int UDFOp_FUNCn = 78;
constexpr int UDFOp_FUNC0x = 79; // 79..82 FUNC0x..FUNC3x
constexpr int UDFOp_FUNCnx = 83;
constexpr int UDFOp_FUNC = 84;
constexpr int UDFOp_SFUNC = 85;
constexpr int UDFOp_SetVar = 86;      // 86..96 Set<T>Var, T = D .. Str
constexpr int UDFOp_SetPtr = 97;      // 97..107 Set<T>Ptr
constexpr int UDFOp_SetBaseVar = 108; // 108..118 base-relative Set<T>Var
constexpr int UDFOp_SetTmp = 119;
constexpr int UDFOp_SetDictVar = 120;
constexpr int UDFOp_PopDVar = 121;
constexpr int UDFOp_PopLVar = 122;
constexpr int UDFOp_PopIVar = 123;
constexpr int UDFOp_PopDPtr = 124;
constexpr int UDFOp_PopLPtr = 125;
constexpr int UDFOp_PopIPtr = 126;
constexpr int UDFOp_PopDBaseVar = 127;
constexpr int UDFOp_PopLBaseVar = 128;
constexpr int UDFOp_PopIBaseVar = 129;
constexpr int UDFOp_PopTmp = 130;
constexpr int UDFOp_PopDictVar = 131;
constexpr int UDFOp_JUMP = 132;
constexpr int UDFOp_JUMPz = 133;  // "JUMPz=": jump when 0, drop the condition
constexpr int UDFOp_JUMPz1 = 134; // jump when 0 keeping it, else drop it
constexpr int UDFOp_STR_EQ = 135;
constexpr int UDFOp_STR_NOTEQ = 136;
constexpr int UDFOp_STR_LT = 137;
constexpr int UDFOp_STR_LE = 138;
constexpr int UDFOp_STR_GT = 139;
constexpr int UDFOp_STR_GE = 140;
constexpr int UDFOp_StrVal = 141;
constexpr int UDFOp_StrConv = 142;
constexpr int UDFOp_StrFormat = 143;
constexpr int UDFOp_StrConcat = 144;
constexpr int UDFOp_Log = 145;
constexpr int UDFOp_LogWarn = 146;
constexpr int UDFOp_LogErr = 147;
constexpr int UDFOp_LogTest = 148;
constexpr int UDFOp_Signal = 149;
constexpr int UDFOp_ManJump = 150;
constexpr int UDFOp_ManJumpStr = 151;
constexpr int UDFOp_Last = 151;

// One instruction (16 bytes).
typedef struct tUDFInstr {
    uint8_t Op;    // operation code
    int8_t nLabel; // jumps whose target is the instruction right after this one
    int16_t N;     // argument count, string capacity, Try default length, UnknownVar tried
    int32_t Off;   // offset into the data area
    union {
        double d;         // constants, Try default
        void *p;          // variable, pointer or dictionary entry
        void (*fn)(void); // function
        int64_t i;        // base offset, jump target, last cycle, format flag
    } Arg;
} tUDFInstr;

// A compiled program: header, instructions ended by END, then its data area, in one allocation.
typedef struct tUDF {
    int32_t Size;        // bytes of the whole object
    uint8_t nUnresolved; // UnknownVar, Exists and Try instructions not yet resolved
    uint8_t UsesBase;    // reads or writes base-relative variables
    uint8_t HasFuncX;    // calls special functions
    uint8_t IsString;    // the result is a string
    char *Name;          // private copy of the name, NULL when none
    char *Data;          // data area behind the END instruction
    tUDFInstr Code[];    // instructions
} tUDF;

// ---- compiling ----

// Name-lookup hook of UDF_CompileX: (data, name without "Qu::", unit or NULL, argument count,
// writing flag, address out, value out) => a kind; UDFKind_Unknown lets the lookup continue.
typedef int (*tUDFLookupFunc)(void *data, const char *name, const char *unit, int nArgs,
                              int forWriting, void **address, int *value);

// Compiles text as one line (line feeds are white space). 0 clean, 2..4 compiled with that
// warning, < 0 error (logged, *out NULL). A NULL text or a source without statements gives
// *out NULL and 0. The caller owns *out and frees it with UDF_Free.
int UDF_Compile(tUDF **out, const char *text, const char *name);
// Compiles a NULL-terminated array of lines; each line break separates statements.
int UDF_CompileV(tUDF **out, const char *const *lines, const char *name);
// A condition key of inf: a one-line value or a text of lines, compiled as UDF_Compile or
// UDF_CompileV do. 0 (also when the key is absent or empty: *out NULL), -1 when it does not
// compile (the compiler has said why).
int UDF_CompileKey(tUDF **out, tInfo *inf, const char *key, const char *name);
// As UDF_CompileV for a list of commands that its user counts line by line: every message of
// the compile names the line, also when the list has a single line.
int UDF_CompileCmds(tUDF **out, const char *const *lines, const char *name);
// The same with a name-lookup hook consulted first while compiling and linking.
int UDF_CompileX(tUDF **out, const char *const *lines, const char *name, tUDFLookupFunc lookup,
                 void *data);

// ---- evaluating (simulation thread; allocates nothing) ----

// Runs the program; *result (may be NULL) receives the number (-1.0 for a string program).
// 0 or a negative code.
int UDF_Eval(tUDF *udf, double *result);
// The same for a program whose base-relative variables lie in the record at base.
int UDF_EvalX(tUDF *udf, double *result, void *base);
// Runs the program and copies its string result into dst of len bytes (a numeric program
// stores ""; len 0 stores the number as a double at dst).
int UDF_EvalStr(tUDF *udf, void *dst, void *base, int len);
int udf_eval(tUDF *udf, void *dst, void *base, int len);

// Deepest stack slot and largest string-area use seen by any evaluation so far.
extern int udf_EvalStackUsage;
extern int udf_EvalBufferUsage;

void UDF_PrintByteCodes(const tUDF *udf); // listing into the log
const char *UDF_ErrStr(int code);         // text of a result code

// ---- names ----

// One name-table entry.
typedef struct tUDFVarFunc {
    const char *Name;         // name
    int Kind;                 // UDFKind_*, or a keyword token above 256
    void *Addr;               // variable, constant or function
    int Value;                // state size, string capacity, or value for special functions
    const char *Signature;    // argument types of special functions ('d', 's', '?', '*')
    struct tUDFVarFunc *Next; // next entry of the same bucket
} tUDFVarFunc;

// Registers a name (kinds 45 and 46: "name:signature"); a later registration hides an earlier
// one of the same kind and argument count. The bucket number.
int UDF_AddVarFunc(const char *name, int kind, void *address, int value);
void udf_InitVarFunc(void);
void UDF_PrintHashStat(void);
// Name of the built-in at this address, else the address as "%p" in a static buffer.
const char *VarFuncName(const void *address);

// Settings: "Debug", "Optimize", "ErrorWrongUnit", "LateLinkError"; value NULL: name holds
// "name=value". The value is a whole number as the parameter readers take it (an empty one
// leaves the setting as it is). 0, -1 for an unknown name or a missing '=', -2 for a value that
// is no whole number (nothing set).
int UDF_Config(const char *name, const char *value);
extern int udf_Optimize;       // peephole optimizer: 0 off, 1 on, 2 also drops unused calls
extern int udf_ErrorWrongUnit; // unit mismatch on another module's quantity: 1 error, 0 warning
extern int udf_LateLinkError;  // 1: unresolved names reported at their first evaluation
extern int udf_Debug;          // stored only

// ---- program life cycle (main thread) ----

// Resolves names still unknown: the number of instructions handled, -3 when a name stayed
// unknown (logged unless udf_LateLinkError). 0 for a program without unresolved names.
int UDF_Link(tUDF *udf);
// Links every program that still has unresolved names: the number of programs left unresolved
// (0 when udf_LateLinkError is set).
int UDF_LinkAll(void);
int UDF_Reset(tUDF *udf); // reset command to its special functions: 0, -12 on failure
int UDF_ResetAll(void);   // the same for all programs: the number whose reset failed
int UDF_Free(tUDF *udf);  // 0, -1 for NULL, -13 when a special function's free failed

// ---- special functions (kinds 45 and 46) ----

typedef union tUDFArg {
    double d;      // number
    const char *s; // string
} tUDFArg;

// Per call site, in the program's data area.
typedef struct tUDFFuncXDesc {
    union {
        void *p;
        double d;
        int64_t i;
    } State;              // the function's own, zero at compile time
    int Value;            // value of the name-table entry that matched
    int8_t nArgs;         // argument count
    char ArgTypes[21];    // 'd' or 's' per argument, 0-terminated
    int16_t ArgInstr[20]; // per argument: instructions generated up to its last one
} tUDFFuncXDesc;

enum { UDFCmd_Init = 1, UDFCmd_Reset = 2, UDFCmd_Eval = 3, UDFCmd_Free = 4 };

// Numeric special function: commands 1, 2, 4 fail with a negative result; 3 gives the value.
typedef double (*tUDFFuncX)(tUDFFuncXDesc *desc, int cmd, tUDFArg *args);
// String special function: commands 1, 2, 4 fail with a non-NULL result; 3 gives the text.
typedef const char *(*tUDFSFuncX)(tUDFFuncXDesc *desc, int cmd, tUDFArg *args);

// ---- simulation information ----

typedef struct tUDFSimInfo {
    double DeltaT;      // cycle time [s]
    int32_t ResetCount; // test-run generation: 1 once the name table is filled
    int64_t cnt;        // cycle counter of the test run: -1 after a reset, 0 in the first cycle
    double t;           // simulation time [s]
    double s;           // travelled distance of the vehicle [m]
    int32_t ManLong;    // last longitudinal maneuver index
    int32_t nManLong;   // its changes
    int32_t StepLong;   // last longitudinal step index
    int32_t nStepLong;  // its changes
    int32_t ManLat;     // last lateral maneuver index
    int32_t nManLat;    // its changes
    int32_t StepLat;    // last lateral step index
    int32_t nStepLat;   // its changes
} tUDFSimInfo;

extern tUDFSimInfo udf_SimInfo;

void UDF_SetSimInfo0(double DeltaT); // cycle time, whenever the core takes its loop parameters
// Once per cycle by the maneuver layer before the conditions are evaluated.
void UDF_SetSimInfo(double t, double s, int longManIdx, int longStepIdx, int latManIdx,
                    int latStepIdx);
void UDF_ResetSimInfo(void); // at every test-run start

// Code generation of the expression language: the instructions each construct produces as the
// parser reduces it, names bound to loads and stores, special-function calls checked against
// their signatures, and the peephole optimizer every instruction passes (constants folded, dead
// values dropped, unused stored values dropped by the store). Main thread, one compile at a time.
#include "core/expr/UDF_Internal.h"

#include "core/dict/DataDict.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// ---- data area and instruction slots ----

int udf_NewLocalData(int len)
{
    if (len < 0) len = 0;
    int off = (udfC.nLocalData + 7) & ~7;
    if ((int64_t)off + len > (1 << 28)) udf_CompileFail(UDF_ErrTooComplex, nullptr);
    int need = off + len;
    if (need > udfC.maxLocalData) {
        int max = udfC.maxLocalData > 0 ? udfC.maxLocalData : UDF_InitLocalData;
        while (max < need) max *= 2;
        char *p = (char *)realloc(udfC.LocalDataBuf, (size_t)max);
        if (p == nullptr) udf_CompileFail(UDF_ErrTooComplex, nullptr);
        udfC.LocalDataBuf = p;
        udfC.maxLocalData = max;
        if (udfC.newudf != nullptr) udfC.newudf->Data = p;
    }
    memset(udfC.LocalDataBuf + udfC.nLocalData, 0, (size_t)(need - udfC.nLocalData));
    udfC.nLocalData = need;
    return off;
}

int udf_NewString(const char *text)
{
    size_t n = strlen(text);
    int off = udf_NewLocalData((int)n + 1);
    memcpy(udfC.LocalDataBuf + off, text, n + 1);
    return off;
}

static tUDFInstr *code(int i)
{
    return &udfC.newudf->Code[i];
}

static int append(const tUDFInstr &ins)
{
    if (udfC.nOps >= udfC.maxOps) {
        int max = udfC.maxOps * 2;
        if (max > (1 << 24)) udf_CompileFail(UDF_ErrTooComplex, nullptr);
        tUDF *p = (tUDF *)realloc(udfC.newudf, sizeof(tUDF) + sizeof(tUDFInstr) * (size_t)max);
        if (p == nullptr) udf_CompileFail(UDF_ErrTooComplex, nullptr);
        udfC.newudf = p;
        udfC.maxOps = max;
    }
    *code(udfC.nOps) = ins;
    return udfC.nOps++;
}

void udf_SetJumpTarget(int iJump, int target)
{
    code(iJump)->Arg.i = target;
    if (target <= 0) return;
    tUDFInstr *before = code(target - 1);
    if (before->nLabel >= 127) udf_CompileFail(UDF_ErrTooComplex, nullptr);
    ++before->nLabel;
}

// ---- the peephole optimizer ----

static void warnDeadCode()
{
    if (udfC.nWarnDeadCode++ == 0) udf_Error3(udfC.newudf, UDF_WarnDeadCode, nullptr);
}

// Store => its store-and-drop form; 0 for stores that have none.
static int popForm(int op)
{
    switch (op) {
    case UDFOp_SetVar + UDFType_D:
        return UDFOp_PopDVar;
    case UDFOp_SetVar + UDFType_L:
        return UDFOp_PopLVar;
    case UDFOp_SetVar + UDFType_I:
        return UDFOp_PopIVar;
    case UDFOp_SetPtr + UDFType_D:
        return UDFOp_PopDPtr;
    case UDFOp_SetPtr + UDFType_L:
        return UDFOp_PopLPtr;
    case UDFOp_SetPtr + UDFType_I:
        return UDFOp_PopIPtr;
    case UDFOp_SetBaseVar + UDFType_D:
        return UDFOp_PopDBaseVar;
    case UDFOp_SetBaseVar + UDFType_L:
        return UDFOp_PopLBaseVar;
    case UDFOp_SetBaseVar + UDFType_I:
        return UDFOp_PopIBaseVar;
    case UDFOp_SetTmp:
        return UDFOp_PopTmp;
    case UDFOp_SetDictVar:
        return UDFOp_PopDictVar;
    default:
        return 0;
    }
}

// An instruction that only produces a value: the number of its operands that must be dropped
// with it; -1 for anything else.
static int valueOnlyOperands(int op)
{
    if (op == UDFOp_DConst || (op >= UDFOp_Var && op <= UDFOp_UnknownVar) || op == UDFOp_DUP)
        return 0;
    if (op == UDFOp_AddConst || op == UDFOp_MulConst) return 1;
    if (udf_IsBinOp(op)) return 2;
    if (udf_Optimize >= 2 && op >= UDFOp_FUNC0 && op <= UDFOp_FUNC0 + 2) return op - UDFOp_FUNC0;
    return -1;
}

// A store with jumps landing right behind it: when all of them are JUMPz1 (the conditional
// without else), they become JUMPz= so that both paths leave nothing and the store may drop.
static bool dropAfterConditional(int iStore)
{
    const int need = code(iStore)->nLabel;
    const int target = iStore + 1;
    int found[128], nFound = 0;
    for (int i = iStore - 1; i >= 1; --i) {
        const tUDFInstr *ins = code(i);
        if (ins->Op == UDFOp_Try && ins->N > 0 && i + ins->N - 1 == iStore) return false;
        if (ins->Op == UDFOp_JUMPz1 && ins->Arg.i == target) {
            found[nFound++] = i;
            if (nFound == need) {
                for (int j = 0; j < nFound; ++j) code(found[j])->Op = UDFOp_JUMPz;
                return true;
            }
        }
    }
    return false;
}

static int putPop()
{
    tUDFInstr pop{};
    pop.Op = UDFOp_POP;
    if (!udf_Optimize) return append(pop);
    int result = -1;
    for (int pending = 1; pending > 0;) {
        --pending;
        if (udfC.nOps == 0) {
            result = append(pop);
            continue;
        }
        tUDFInstr *last = code(udfC.nOps - 1);
        if (int pf = popForm(last->Op)) {
            if (last->nLabel == 0 || dropAfterConditional(udfC.nOps - 1))
                last->Op = (uint8_t)pf;
            else
                result = append(pop);
            continue;
        }
        int operands = valueOnlyOperands(last->Op);
        if (operands >= 0) {
            warnDeadCode();
            if (last->nLabel == 0) {
                if (last->Op == UDFOp_UnknownVar) --udfC.nUnresolved;
                --udfC.nOps;
                pending += operands;
                continue;
            }
        }
        result = append(pop);
    }
    return result;
}

// The constant rules look at the last instruction only: a constant operand turns the following
// ADD/SUB or MUL/DIV into one AddConst or MulConst and a NEG into a negated constant. Nothing
// else is computed at compile time, so "2 * 3 + 4" stays DConst 2, MulConst 3, AddConst 4.
static int putIns(const tUDFInstr &ins)
{
    const int op = ins.Op;
    if (op == UDFOp_POP) return putPop();
    if (udf_Optimize && udfC.nOps > 0) {
        tUDFInstr *last = code(udfC.nOps - 1);
        if (last->nLabel == 0) {
            if (last->Op == UDFOp_DConst) {
                const double c = last->Arg.d;
                if (op == UDFOp_ADD || op == UDFOp_SUB) {
                    last->Op = UDFOp_AddConst;
                    last->Arg.d = op == UDFOp_SUB ? -c : c;
                    return -1;
                }
                if (op == UDFOp_MUL || op == UDFOp_DIV) {
                    last->Op = UDFOp_MulConst;
                    last->Arg.d = op == UDFOp_DIV ? 1.0 / c : c;
                    return -1;
                }
                if (op == UDFOp_NEG) {
                    last->Arg.d = -c;
                    return -1;
                }
            }
            // Only an unlabelled Return: jumps landing behind it need the JUMP that follows,
            // else they would fall into the code after it (the else part of a conditional).
            if (op == UDFOp_JUMP && last->Op == UDFOp_Return) return -1;
        }
    }
    return append(ins);
}

int udf_PutCmd(int op, int n, int32_t off, double d)
{
    tUDFInstr ins{};
    ins.Op = (uint8_t)op;
    ins.N = (int16_t)n;
    ins.Off = off;
    ins.Arg.d = d;
    return putIns(ins);
}

int udf_PutCmdP(int op, void *p, int n, int32_t off)
{
    tUDFInstr ins{};
    ins.Op = (uint8_t)op;
    ins.N = (int16_t)n;
    ins.Off = off;
    ins.Arg.p = p;
    return putIns(ins);
}

int udf_PutCmdI(int op, int64_t i, int n, int32_t off)
{
    tUDFInstr ins{};
    ins.Op = (uint8_t)op;
    ins.N = (int16_t)n;
    ins.Off = off;
    ins.Arg.i = i;
    return putIns(ins);
}

// ---- names ----

int udf_TmpVarFind(const char *name)
{
    for (int i = 0; i < udfC.nTmpVar; ++i)
        if (strcmp(udfC.TmpVar[i].Name, name) == 0) return udfC.TmpVar[i].Off;
    return -1;
}

// Base-relative variables: the hook's address is the offset when given, else its value.
static int64_t baseOffset(void *addr, int value)
{
    return addr != nullptr ? (int64_t)(intptr_t)addr : value;
}

static int capacity(int value)
{
    return value < 0 ? 0 : value > 32767 ? 32767 : value;
}

// Call of a numeric function found by the lookup (state size value, 0: stateless).
static void putCall(void *fn, int value, int nArgs)
{
    const bool state = value > 0;
    int off = state ? udf_NewLocalData(value) : 0;
    int op = nArgs <= 3 ? (state ? UDFOp_FUNC0x : UDFOp_FUNC0) + nArgs
                        : (state ? UDFOp_FUNCnx : UDFOp_FUNCn);
    tUDFInstr ins{};
    ins.Op = (uint8_t)op;
    ins.N = (int16_t)nArgs;
    ins.Off = off;
    ins.Arg.fn = reinterpret_cast<void (*)(void)>(fn);
    putIns(ins);
}

void udf_UserVar(const char *name)
{
    int off = udf_TmpVarFind(name);
    if (off >= 0) {
        udf_PutCmd(UDFOp_Tmp, 0, off);
        return;
    }
    void *addr = nullptr;
    int value = 0;
    int k = udf_VarFuncLookup(name, nullptr, 0, 0, &addr, &value);
    if (k == UDFKind_Const) {
        udf_PutCmd(UDFOp_DConst, 0, 0, addr != nullptr ? *(const double *)addr : (double)value);
    } else if (k >= UDFKind_Var && k <= UDFKind_Var + UDFType_UB) {
        udf_PutCmdP(UDFOp_Var + (k - UDFKind_Var), addr);
    } else if (k >= UDFKind_Ptr && k <= UDFKind_Ptr + UDFType_UB) {
        udf_PutCmdP(UDFOp_Ptr + (k - UDFKind_Ptr), addr);
    } else if (k >= UDFKind_BaseVar && k <= UDFKind_BaseVar + UDFType_UB) {
        udfC.newudf->UsesBase = 1;
        udf_PutCmdI(UDFOp_BaseVar + (k - UDFKind_BaseVar), baseOffset(addr, value));
    } else if (k == UDFKind_Func0) {
        putCall(addr, value, 0);
    } else {
        udf_PutCmd(UDFOp_UnknownVar, 0, udf_NewString(name));
        ++udfC.nUnresolved;
    }
}

void udf_AssignOp2(const char *name, const char *unit)
{
    int off = udf_TmpVarFind(name);
    if (off >= 0) {
        udf_PutCmd(UDFOp_SetTmp, 0, off);
        return;
    }
    void *addr = nullptr;
    int value = 0;
    int k = udf_VarFuncLookup(name, unit, 0, 1, &addr, &value);
    if (k >= UDFKind_Var && k <= UDFKind_Var + UDFType_UB) {
        udf_PutCmdP(UDFOp_SetVar + (k - UDFKind_Var), addr);
    } else if (k >= UDFKind_Ptr && k <= UDFKind_Ptr + UDFType_UB) {
        const char *bare = strncmp(name, "Qu::", 4) == 0 ? name + 4 : name;
        if (addr != nullptr && addr == (void *)DDictGetEntry(bare))
            udf_PutCmdP(UDFOp_SetDictVar, addr); // a user quantity just created
        else
            udf_PutCmdP(UDFOp_SetPtr + (k - UDFKind_Ptr), addr);
    } else if (k >= UDFKind_BaseVar && k <= UDFKind_BaseVar + UDFType_UB) {
        udfC.newudf->UsesBase = 1;
        udf_PutCmdI(UDFOp_SetBaseVar + (k - UDFKind_BaseVar), baseOffset(addr, value));
    } else if (k == UDFKind_DictVar) {
        udf_PutCmdP(UDFOp_SetDictVar, addr);
    } else if (k == UDFKind_NewLocal) {
        if (udfC.nTmpVar >= UDF_MaxTmpVar) udf_CompileFail(UDF_ErrUnknownVar, name);
        tUDFTmpVar &tv = udfC.TmpVar[udfC.nTmpVar++];
        snprintf(tv.Name, sizeof tv.Name, "%s", name);
        tv.Off = udf_NewLocalData(8);
        udf_PutCmd(UDFOp_SetTmp, 0, tv.Off);
    } else if (k == UDFKind_Const || k == -2 || k == UDFKind_Var + UDFType_PStr ||
               k == UDFKind_Ptr + UDFType_PStr || k == UDFKind_BaseVar + UDFType_PStr) {
        udf_CompileFail(UDF_ErrReadOnly, name);
    } else if (udf_IsStringKind(k)) {
        // A character array takes text only (its store reads the value as the text's
        // address). The scanner makes every string variable a string token, so only a hook
        // that answers otherwise for writing than for reading gets here.
        udf_CompileFail(UDF_ErrBadParam, nullptr);
    } else {
        udf_CompileFail(UDF_ErrUnknownVar, name);
    }
}

void udf_StrVar(const char *name)
{
    void *addr = nullptr;
    int value = 0;
    int k = udf_VarFuncLookup(name, nullptr, 0, 0, &addr, &value);
    switch (k) {
    case UDFKind_Var + UDFType_Str:
    case UDFKind_Var + UDFType_PStr:
        udf_PutCmdP(UDFOp_Var + (k - UDFKind_Var), addr);
        break;
    case UDFKind_Ptr + UDFType_Str:
    case UDFKind_Ptr + UDFType_PStr:
        udf_PutCmdP(UDFOp_Ptr + (k - UDFKind_Ptr), addr);
        break;
    case UDFKind_BaseVar + UDFType_Str:
    case UDFKind_BaseVar + UDFType_PStr:
        udfC.newudf->UsesBase = 1;
        udf_PutCmdI(UDFOp_BaseVar + (k - UDFKind_BaseVar), baseOffset(addr, value));
        break;
    default:
        udf_CompileFail(UDF_ErrUnknownVar, name);
    }
}

void udf_StrAssign(const char *name)
{
    void *addr = nullptr;
    int value = 0;
    int k = udf_VarFuncLookup(name, nullptr, 0, 1, &addr, &value);
    switch (k) {
    case UDFKind_Var + UDFType_Str:
        udf_PutCmdP(UDFOp_SetVar + UDFType_Str, addr, capacity(value));
        break;
    case UDFKind_Ptr + UDFType_Str:
        udf_PutCmdP(UDFOp_SetPtr + UDFType_Str, addr, capacity(value));
        break;
    case UDFKind_BaseVar + UDFType_Str:
        udfC.newudf->UsesBase = 1;
        udf_PutCmdI(UDFOp_SetBaseVar + UDFType_Str, baseOffset(addr, value),
                    addr != nullptr ? capacity(value) : 0);
        break;
    case UDFKind_Var + UDFType_PStr:
    case UDFKind_Ptr + UDFType_PStr:
    case UDFKind_BaseVar + UDFType_PStr:
        udf_CompileFail(UDF_ErrReadOnly, name);
    default:
        udf_CompileFail(UDF_ErrUnknownVar, name);
    }
}

void udf_CallFunc(const char *name, int nArgs)
{
    if (nArgs > UDF_MaxArgs) udf_CompileFail(UDF_ErrTooComplex, nullptr);
    void *addr = nullptr;
    int value = 0;
    int k = udf_VarFuncLookup(name, nullptr, nArgs, 0, &addr, &value);
    if ((k >= UDFKind_Func0 && k <= UDFKind_Func0 + 3 && k == UDFKind_Func0 + nArgs) ||
        (k == UDFKind_FuncN && nArgs > 3)) {
        putCall(addr, value, nArgs);
        return;
    }
    udf_CompileFail(k == UDFKind_Unknown ? UDF_ErrUnknownFunc : UDF_ErrBadParam,
                    k == UDFKind_Unknown ? name : nullptr);
}

// ---- special functions ----

// Signature letters against argument types: '?' matches either, a '*' makes the rest optional
// and, at the end, admits any further arguments.
static bool matchSignature(const char *sig, const char *types, int n)
{
    if (sig == nullptr) sig = "";
    int i = 0;
    bool star = false;
    for (const char *c = sig; *c != '\0'; ++c) {
        if (*c == '*') {
            star = true;
            continue;
        }
        if (i == n) return star;
        if (*c != '?' && *c != types[i]) return false;
        ++i;
    }
    if (i == n) return true;
    size_t len = strlen(sig);
    return len > 0 && sig[len - 1] == '*';
}

void udf_CallFuncX(int op, tUDFVarFunc *entry, int nArgs, const char *types,
                   const int16_t *argInstr)
{
    if (nArgs > UDF_MaxArgs) udf_CompileFail(UDF_ErrBadParam, nullptr);
    tUDFVarFunc *match = nullptr;
    for (tUDFVarFunc *e = entry; e != nullptr; e = e->Next)
        if (e->Kind == entry->Kind && strcmp(e->Name, entry->Name) == 0 &&
            matchSignature(e->Signature, types, nArgs)) {
            match = e;
            break;
        }
    if (match == nullptr) udf_CompileFail(UDF_ErrBadParam, nullptr);

    int off = udf_NewLocalData((int)sizeof(tUDFFuncXDesc));
    tUDFFuncXDesc *desc = (tUDFFuncXDesc *)udf_LocalData(off);
    desc->Value = match->Value;
    desc->nArgs = (int8_t)nArgs;
    for (int i = 0; i < nArgs; ++i) {
        desc->ArgTypes[i] = types[i];
        desc->ArgInstr[i] = argInstr[i];
    }
    desc->ArgTypes[nArgs] = '\0';

    tUDFInstr ins{};
    ins.Op = (uint8_t)op;
    ins.N = (int16_t)nArgs;
    ins.Off = off;
    ins.Arg.fn = reinterpret_cast<void (*)(void)>(match->Addr);
    int idx = putIns(ins);
    udfC.newudf->HasFuncX = 1;
    if (udf_FuncXCmd(udfC.newudf, code(idx), UDFCmd_Init) != 0) {
        --udfC.nOps; // never initialised: no free command for it
        udf_CompileFail(UDF_ErrFuncInit, nullptr);
    }
}

void udf_DiscardCode(int from)
{
    for (int i = from; i < udfC.nOps; ++i) {
        tUDFInstr *ins = code(i);
        if (ins->Op == UDFOp_UnknownVar || ins->Op == UDFOp_Exists || ins->Op == UDFOp_Try)
            --udfC.nUnresolved;
        else if (ins->Op == UDFOp_FUNC || ins->Op == UDFOp_SFUNC)
            udf_FuncXCmd(udfC.newudf, ins, UDFCmd_Free);
    }
    if (from < udfC.nOps) udfC.nOps = from;
}

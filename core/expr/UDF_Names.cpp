// Names of the expression language: the hashed name table (built-ins, keywords, registrations),
// the scanner's and the code generator's lookups with dictionary and user quantities, late
// linking of names unknown at compile time, the settings, and a program's life after compiling
// (link and special-function sets, reset, free). Main thread, except late binding in evaluation.
#include "core/expr/UDF_Internal.h"

#include "core/dict/DataDict.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"

#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Turns a name in an expression into a kind, an address and a value, first for the compiler and
// later for compiled programs. Entries hang in one static hash table that the lookups fill on
// first use. The token lookup and lookupWith both ask the hook before that table; lookupWith then
// goes on to the dictionary and, when writing, to new names. A program with names still open sits
// in udf_NeedLink together with its hook, and linking overwrites its instructions in place until
// nUnresolved reaches 0. Both program sets hold bare pointers, so a program has to leave them
// before its memory is released.
static_assert(offsetof(tDDictEntry, Var) == 0,
              "pointer loads read a dictionary entry's variable address from its first field");

// 0 switches the peephole optimizer off. From 2 on, it also drops unused calls of plain functions
// with up to two arguments, so a side effect of such a call would be lost.
int udf_Optimize = 2;
// Non-zero makes assigning with a unit other than the dictionary's a compile error; 0 only warns.
// Quantities created by programs are exempt and change their unit instead.
int udf_ErrorWrongUnit = 1;
// Non-zero keeps linking quiet about names that are still unknown: UDF_Link returns no error for
// them and UDF_LinkAll returns 0.
int udf_LateLinkError = 0;
int udf_Debug = 0;

// setAdd stores this pair with each program it takes in, so the data must stay valid as long as
// that program has open names, not just during the compile.
tUDFLookupFunc udf_LookupFunc = nullptr;
void *udf_LookupData = nullptr;

static tUDFVarFunc *HashTab[UDF_HashSize];
static int InitDone = 0;
static int KeywordsDone = 0;

// ---- the name table ----

static unsigned udf_HashKey(const char *name)
{
    // Rotates the hash left by 5 bits and XORs in the next byte. "ab" gives 97, then 98 ^ 3104 =
    // 3138, taken modulo the table size. An empty name lands in slot 0.
    const unsigned char *p = (const unsigned char *)name;
    uint32_t h = *p;
    if (*p != 0)
        for (++p; *p != 0; ++p) h = (uint32_t)*p ^ ((h << 5) | (h >> 27));
    return h % UDF_HashSize;
}

static int insertEntry(tUDFVarFunc *e)
{
    // Prepends, so a later registration is found before an earlier one of the same name. The entry
    // itself becomes the chain link and must stay in memory.
    unsigned b = udf_HashKey(e->Name);
    e->Next = HashTab[b];
    HashTab[b] = e;
    return (int)b;
}

void udf_InitVarFunc(void)
{
    // The standard entries are linked in place, so inserting them a second time could make an
    // entry its own successor and a chain walk endless.
    if (InitDone) return;
    InitDone = 1;
    for (tUDFVarFunc *e = StdVarFuncTable; e->Name != nullptr; ++e) insertEntry(e);
    // Starts at 1 because a dictionary entry's UDFGen is stamped from this counter and 0 there
    // means the quantity was not created by a program.
    udf_SimInfo.ResetCount = 1;
}

int UDF_AddVarFunc(const char *name, int kind, void *address, int value)
{
    if (name == nullptr) return -1;
    // The built-ins go in first, so that this registration ends up ahead of them in its chain.
    udf_InitVarFunc();
    size_t len = strlen(name);
    // One zeroed block holds the entry and, right behind it, its own copy of the name. The address
    // is kept as given, so what it points to must outlive the entry.
    tUDFVarFunc *e = (tUDFVarFunc *)calloc(1, sizeof(tUDFVarFunc) + len + 1);
    if (e == nullptr) return -1;
    char *copy = (char *)(e + 1);
    memcpy(copy, name, len + 1);
    e->Name = copy;
    e->Kind = kind;
    e->Addr = address;
    e->Value = value;
    // A special function is registered as "name:signature": "f:ds*" becomes the name "f" with the
    // signature "ds*". The split has to come before insertEntry, which hashes the bare name.
    // Without a colon the signature is empty and admits no arguments.
    if (kind == UDFKind_FuncX || kind == UDFKind_SFuncX) {
        char *colon = strchr(copy, ':');
        if (colon != nullptr) {
            *colon = '\0';
            e->Signature = colon + 1;
        } else {
            e->Signature = "";
        }
    }
    return insertEntry(e);
}

void udf_TablesInit(void)
{
    udf_InitVarFunc();
    if (KeywordsDone) return;
    KeywordsDone = 1;
    // A keyword's token number is stored as its Kind, which is what udf_IdentLookup hands back to
    // the scanner.
    for (const tUDFKeyword *k = udf_Keywords; k->Word != nullptr; ++k)
        UDF_AddVarFunc(k->Word, k->Token, nullptr, 0);
}

tUDFVarFunc *udf_HashChain(const char *name)
{
    // The chain belongs to a slot, not to a name: callers must still compare each entry's Name.
    udf_InitVarFunc();
    return HashTab[udf_HashKey(name)];
}

void UDF_PrintHashStat(void)
{
    udf_InitVarFunc();
    int used = 0, entries = 0;
    for (int b = 0; b < UDF_HashSize; ++b) {
        int n = 0;
        for (tUDFVarFunc *e = HashTab[b]; e != nullptr; e = e->Next) ++n;
        if (n == 0) continue;
        Log("%3d: %3d\n", b, n);
        ++used;
        entries += n;
    }
    Log("#hash_slots: %d/%d\n", used, UDF_HashSize);
    // The average is taken over the occupied slots only: 300 entries in 200 used slots print 1.500
    // whatever the table size.
    Log("avg chain:   %d/%d = %5.3f\n", entries, used, used > 0 ? (double)entries / used : 0.0);
}

const char *VarFuncName(const void *address)
{
    // Searches the standard table only; an address added through UDF_AddVarFunc is printed as a
    // pointer. That text sits in a static buffer which the next such call overwrites.
    for (const tUDFVarFunc *e = StdVarFuncTable; e->Name != nullptr; ++e)
        if (e->Addr == address && address != nullptr) return e->Name;
    static char buf[32];
    snprintf(buf, sizeof buf, "%p", address);
    return buf;
}

// ---- settings ----

int UDF_Config(const char *name, const char *value)
{
    if (name == nullptr) return -1;
    char key[200];
    const char *val = value;
    // With a null value the setting comes as one text, such as "Optimize=1". It is split in a
    // local copy of at most 199 characters, and blanks around the name are not removed.
    if (value == nullptr) {
        snprintf(key, sizeof key, "%s", name);
        char *eq = strchr(key, '=');
        if (eq == nullptr) return -1;
        *eq = '\0';
        val = eq + 1;
        name = key;
    }
    int *setting = strcmp(name, "Debug") == 0            ? &udf_Debug
                   : strcmp(name, "Optimize") == 0       ? &udf_Optimize
                   : strcmp(name, "ErrorWrongUnit") == 0 ? &udf_ErrorWrongUnit
                   : strcmp(name, "LateLinkError") == 0  ? &udf_LateLinkError
                                                         : nullptr;
    // -1 stands for an unknown name or a missing '=', -2 for a value that cannot be read.
    if (setting == nullptr) return -1;
    // the value as the parameter readers take a whole number; an empty one leaves the setting
    long v = 0;
    const int r = iTextWhole(val, INT_MIN, INT_MAX, &v);
    if (r < 0) return -2;
    if (r > 0) *setting = (int)v;
    return 0;
}

// ---- lookups ----

static const char *stripQu(const char *name, bool *hadPrefix = nullptr)
{
    // Returns a pointer into the caller's text, not a copy: "Qu::speed" yields "speed".
    bool has = strncmp(name, "Qu::", 4) == 0;
    if (hadPrefix != nullptr) *hadPrefix = has;
    return has ? name + 4 : name;
}

// The prefix "Qu::" is removed here as in the compile-side lookup: the token a name becomes
// must agree with the variable the code generator binds it to, or a number would be stored
// into a string variable (and read back as its address).
int udf_IdentLookup(const char *name, tUDFVarFunc **entry)
{
    if (entry != nullptr) *entry = nullptr;
    const char *bare = stripQu(name);
    // A name known to the hook hides the table completely, keywords and special functions
    // included. Every string kind is reported as the same one, since the scanner only needs to
    // know that it is text.
    if (udf_LookupFunc != nullptr) {
        void *addr = nullptr;
        int value = 0;
        int k = udf_LookupFunc(udf_LookupData, bare, nullptr, 0, 0, &addr, &value);
        if (udf_IsStringKind(k)) return UDFKind_Var + UDFType_Str;
        if (k != UDFKind_Unknown) return UDFKind_Unknown;
    }
    // Entries of other kinds, such as constants and plain functions, are passed over rather than
    // ending the search. The name then counts as an ordinary identifier, to be bound by the code
    // generator.
    for (tUDFVarFunc *e = udf_HashChain(bare); e != nullptr; e = e->Next) {
        if (strcmp(e->Name, bare) != 0) continue;
        int k = e->Kind;
        if (k == UDFKind_FuncX || k == UDFKind_SFuncX || udf_IsStringKind(k) ||
            k > UDFKind_Keyword) {
            if (entry != nullptr) *entry = e;
            return k;
        }
    }
    return UDFKind_Unknown;
}

// Dictionary type => pointer-load kind; UDFKind_Unknown for others.
static int dictKind(int type)
{
    // Indexed by the dictionary's type number, so the order must follow those numbers. A type
    // added there without a row here would read as 0.
    static const int kinds[DDict_nTypes] = {
        UDFKind_Ptr + UDFType_D,  UDFKind_Ptr + UDFType_F, UDFKind_Ptr + UDFType_L,
        UDFKind_Ptr + UDFType_UL, UDFKind_Ptr + UDFType_I, UDFKind_Ptr + UDFType_U,
        UDFKind_Ptr + UDFType_I,  UDFKind_Ptr + UDFType_U, UDFKind_Ptr + UDFType_S,
        UDFKind_Ptr + UDFType_US, UDFKind_Ptr + UDFType_B, UDFKind_Ptr + UDFType_UB};
    return type >= 0 && type < DDict_nTypes ? kinds[type] : UDFKind_Unknown;
}

// User quantities created by "Qu::name = ..." live for the process, 250 per block.
enum { UserQuantBlock = 250 };
// The block being filled; nUserQuants counts the slots taken in this block, not in total.
static double *UserQuants = nullptr;
static int nUserQuants = 0;
// Every block, kept for the process (earlier ones stay in use by their quantities).
static double **UserQuantBlocks = nullptr;
static int nUserQuantBlocks = 0;

static double *newUserQuant(void)
{
    // Dictionary entries keep the addresses of these values, so a full block is never enlarged or
    // moved; the 251st quantity opens a second block. Only the list of blocks is reallocated. If
    // the block cannot be had, the count stays as it was and the next call tries again.
    if (UserQuants == nullptr || nUserQuants >= UserQuantBlock) {
        double **list =
            (double **)realloc(UserQuantBlocks, sizeof(double *) * (size_t)(nUserQuantBlocks + 1));
        if (list == nullptr) return nullptr;
        UserQuantBlocks = list;
        double *block = (double *)calloc(UserQuantBlock, sizeof(double));
        if (block == nullptr) return nullptr;
        UserQuantBlocks[nUserQuantBlocks++] = block;
        UserQuants = block;
        nUserQuants = 0;
    }
    return &UserQuants[nUserQuants++];
}

// The compile-side lookup with the hook given explicitly.
static int lookupWith(tUDFLookupFunc hook, void *hookData, const char *name, const char *unit,
                      int nArgs, int forWriting, void **address, int *value);

int udf_VarFuncLookup(const char *name, const char *unit, int nArgs, int forWriting, void **address,
                      int *value)
{
    return lookupWith(udf_LookupFunc, udf_LookupData, name, unit, nArgs, forWriting, address,
                      value);
}

static int lookupWith(tUDFLookupFunc hook, void *hookData, const char *name, const char *unit,
                      int nArgs, int forWriting, void **address, int *value)
{
    void *addrDummy;
    int valueDummy;
    // Callers that need only the kind may pass null, as udf_HandleExists does.
    if (address == nullptr) address = &addrDummy;
    if (value == nullptr) value = &valueDummy;
    *address = nullptr;
    *value = 0;
    bool qu;
    const char *bare = stripQu(name, &qu);

    // 1. the caller's hook
    if (hook != nullptr) {
        int k = hook(hookData, bare, unit, nArgs, forWriting, address, value);
        // On an unknown answer the outputs are cleared again, so nothing the hook left there
        // reaches the later steps.
        if (k != UDFKind_Unknown) return k;
        *address = nullptr;
        *value = 0;
    }

    // 2. the name table
    int r = 0;
    // One name may have several entries that differ in argument count, so a mismatch is only noted
    // in r and the walk goes on. With one- and two-argument entries and nArgs 2, the first sets -3
    // and the second still matches. -2 means writing to a constant, -3 a wrong argument count.
    for (tUDFVarFunc *e = udf_HashChain(bare); e != nullptr; e = e->Next) {
        if (strcmp(e->Name, bare) != 0) continue;
        const int k = e->Kind;
        if (k >= UDFKind_FuncX) continue; // special functions and keywords
        const bool isFunc = k >= UDFKind_Func0 && k <= UDFKind_FuncN;
        if (nArgs > 0) {
            if (isFunc && (k == UDFKind_Func0 + nArgs || (k == UDFKind_FuncN && nArgs > 3))) {
                *address = e->Addr;
                *value = e->Value;
                return k;
            }
            r = (!isFunc && k == UDFKind_Const && forWriting) ? -2 : -3;
        } else if (isFunc) {
            // A function without arguments may be named like a variable; udf_UserVar then emits
            // the call.
            if (k == UDFKind_Func0) {
                *address = e->Addr;
                *value = e->Value;
                return k;
            }
            r = -3;
        } else if (k == UDFKind_Const && forWriting) {
            r = -2;
        } else {
            *address = e->Addr;
            *value = e->Value;
            return k;
        }
    }
    // A name that is in the table but does not fit ends the search here, so a dictionary quantity
    // of the same name stays hidden.
    if (r < 0) return r;

    // 3. the dictionary
    if (tDDictEntry *de = DDictGetEntry(bare)) {
        if (!forWriting) {
            // A placeholder may still change its type when its owner declares it; the name
            // is bound once it is real.
            if (DDictEntryIsFaked(de)) return UDFKind_Unknown;
            *address = de;
            return dictKind(de->Type);
        }
        // A null unit means none was written and skips the check; an entry without a unit compares
        // as "".
        if (unit != nullptr && strcmp(unit, de->Unit != nullptr ? de->Unit : "") != 0) {
            if (de->UDFGen != 0) {
                bool hadUnit = de->Unit != nullptr && de->Unit[0] != '\0';
                // Warns only when a unit set in the same reset generation is being replaced; a
                // unit left from an earlier generation changes silently.
                if (hadUnit && de->UDFGen == udf_SimInfo.ResetCount)
                    udf_Error3(udfC.newudf, UDF_WarnUnitChange, name);
                // Defined again on the same variable address, so the stored value stays where it
                // is.
                tDDictEntry *ne =
                    DDefDouble(nullptr, de->Name, unit, (double *)de->Var, de->DVAPlace);
                if (ne != nullptr) de = ne;
                de->UDFGen = udf_SimInfo.ResetCount;
            } else if (udf_ErrorWrongUnit) {
                udf_CompileFail(UDF_ErrWrongUnit, name);
            } else {
                udf_Error3(udfC.newudf, UDF_WarnUnit, name);
            }
        }
        *address = de;
        return UDFKind_DictVar;
    }

    // 4. new names
    if (!forWriting) return UDFKind_Unknown;
    // Only the prefix creates a quantity. Assigning to "x" makes a program-local variable, "car.x"
    // is unknown, and "Qu::car.x" defines a dictionary quantity.
    if (!qu) return strchr(bare, '.') != nullptr ? UDFKind_Unknown : UDFKind_NewLocal;
    double *var = newUserQuant();
    if (var == nullptr) return UDFKind_Unknown;
    tDDictEntry *de =
        DDefDouble(nullptr, bare, unit != nullptr ? unit : "", var, DDictPlace_IO_Out);
    if (de == nullptr) return UDFKind_Unknown;
    de->UDFGen = udf_SimInfo.ResetCount;
    *address = de;
    // The address is the dictionary entry, not the variable; udf_AssignOp2 recognises it by that
    // and stores through the entry.
    return UDFKind_Ptr + UDFType_D;
}

// ---- program sets ----

namespace {

// Prog, Hook and HookData run in parallel: slot i of each belongs to the same program. The order
// has no meaning, and the programs are not owned.
struct tUDFSet {
    int n;                // members
    int max;              // capacity
    tUDF **Prog;          // members
    tUDFLookupFunc *Hook; // link set: the hook each program was compiled with
    void **HookData;
};

tUDFSet udf_NeedLink = {0, 0, nullptr, nullptr, nullptr};
tUDFSet udf_HasFuncX = {0, 0, nullptr, nullptr, nullptr};

int setFind(const tUDFSet &set, const tUDF *udf)
{
    for (int i = 0; i < set.n; ++i)
        if (set.Prog[i] == udf) return i;
    return -1;
}

bool setAdd(tUDFSet &set, tUDF *udf)
{
    // Adding a member again succeeds but keeps the hook saved the first time.
    if (setFind(set, udf) >= 0) return true;
    if (set.n >= set.max) {
        // Capacity goes 30, 61, 123. max is raised only after all three arrays have grown, so if
        // one allocation fails, the old capacity still holds for each of them.
        int max = set.max == 0 ? 30 : 2 * set.max + 1;
        tUDF **p = (tUDF **)realloc(set.Prog, sizeof(tUDF *) * (size_t)max);
        if (p == nullptr) return false;
        set.Prog = p;
        auto *h = (tUDFLookupFunc *)realloc(set.Hook, sizeof(tUDFLookupFunc) * (size_t)max);
        if (h == nullptr) return false;
        set.Hook = h;
        void **d = (void **)realloc(set.HookData, sizeof(void *) * (size_t)max);
        if (d == nullptr) return false;
        set.HookData = d;
        set.max = max;
    }
    set.Prog[set.n] = udf;
    set.Hook[set.n] = udf_LookupFunc;
    set.HookData[set.n] = udf_LookupData;
    ++set.n;
    return true;
}

void setRemove(tUDFSet &set, const tUDF *udf)
{
    int i = setFind(set, udf);
    if (i < 0) return;
    // The last member moves into the gap, which changes the order; UDF_LinkAll walks backwards
    // because of this.
    --set.n;
    set.Prog[i] = set.Prog[set.n];
    set.Hook[i] = set.Hook[set.n];
    set.HookData[i] = set.HookData[set.n];
}

} // namespace

void udf_LinkSetAdd(tUDF *udf)
{
    setAdd(udf_NeedLink, udf);
}
void udf_LinkSetRemove(tUDF *udf)
{
    setRemove(udf_NeedLink, udf);
}
void udf_FuncXSetAdd(tUDF *udf)
{
    setAdd(udf_HasFuncX, udf);
}
void udf_FuncXSetRemove(tUDF *udf)
{
    setRemove(udf_HasFuncX, udf);
}

// ---- late linking ----

// Lookup for reading with the hook the program was compiled with (none when it has left the
// link set); the global hook of the compiler is not touched.
static int lookupFor(const tUDF *udf, const char *name, void **address, int *value)
{
    tUDFLookupFunc hook = nullptr;
    void *data = nullptr;
    for (int i = 0; i < udf_NeedLink.n; ++i)
        if (udf_NeedLink.Prog[i] == udf) {
            hook = udf_NeedLink.Hook[i];
            data = udf_NeedLink.HookData[i];
            break;
        }
    // Asks for reading, so late linking cannot create a local variable or a quantity.
    return lookupWith(hook, data, name, nullptr, 0, 0, address, value);
}

static void resolvedOne(tUDF *udf)
{
    // Must run once per settled instruction: at 0 the program leaves the link set, and its saved
    // hook goes with it.
    if (udf->nUnresolved > 0) --udf->nUnresolved;
    if (udf->nUnresolved == 0) udf_LinkSetRemove(udf);
}

int udf_HandleUnknownVar(tUDF *udf, tUDFInstr *ins, int errMode)
{
    const char *name = udf->Data + ins->Off;
    void *addr = nullptr;
    int value = 0;
    const int k = lookupFor(udf, name, &addr, &value);
    const bool isTry = ins->Op == UDFOp_Try;
    // Only numeric variables and pointers can be linked late. A name that turns out to be a
    // constant, a function or text is treated as still unknown.
    if ((k >= UDFKind_Var + UDFType_D && k <= UDFKind_Var + UDFType_UB) ||
        (k >= UDFKind_Ptr + UDFType_D && k <= UDFKind_Ptr + UDFType_UB)) {
        const int L = ins->N;
        // Relies on kinds and opcodes numbering the types in the same order.
        ins->Op = (uint8_t)(k < UDFKind_Ptr ? UDFOp_Var + (k - UDFKind_Var)
                                            : UDFOp_Ptr + (k - UDFKind_Ptr));
        ins->Arg.p = addr;
        ins->N = 0;
        // The name exists, so the default must be skipped. With the Try at 10 and N = 4, the
        // default ends at 13: slot 10 becomes the load and slot 11 a jump to 14.
        if (isTry && L > 0) {
            tUDFInstr *next = ins + 1;
            next->Op = UDFOp_JUMP;
            next->Arg.i = (ins - udf->Code) + L;
        }
        resolvedOne(udf);
        return 1;
    }
    // A plain unknown name keeps its instruction and stays counted, so a later link or evaluation
    // can try again.
    if (!isTry) {
        if (errMode != 0) udf_Error3(udf, UDF_ErrUnknownVar, name);
        return 0;
    }
    // A Try is settled for good here, even if the name appears later. With default code it becomes
    // a NOP and control runs on into the default.
    if (ins->N > 0) {
        ins[ins->N - 1].nLabel--; // the default's last instruction: the jump is gone
        ins->Op = UDFOp_NOP;
        ins->N = 0;
    } else {
        // Without default code the instruction itself becomes the constant, using the value
        // already in Arg.
        ins->Op = UDFOp_DConst;
    }
    resolvedOne(udf);
    return 1;
}

void udf_HandleExists(tUDF *udf, tUDFInstr *ins)
{
    const int k = lookupFor(udf, udf->Data + ins->Off, nullptr, nullptr);
    // The answer is frozen at this moment: the test becomes a constant and does not follow later
    // definitions.
    ins->Op = UDFOp_DConst;
    ins->Arg.d = k < UDFKind_Func0 ? 1.0 : 0.0;
    resolvedOne(udf);
}

static int udf_Link2(tUDF *udf)
{
    int handled = 0;
    bool failed = false;
    // Stops as soon as nothing is open. An unknown name does not end the scan, so one pass reports
    // all of them.
    for (tUDFInstr *ins = udf->Code; ins->Op != UDFOp_END && udf->nUnresolved > 0; ++ins) {
        switch (ins->Op) {
        case UDFOp_UnknownVar:
            if (!udf_HandleUnknownVar(udf, ins, udf_LateLinkError ? 0 : UDF_ErrUnknownVar))
                failed = true;
            ++handled;
            break;
        case UDFOp_Exists:
            udf_HandleExists(udf, ins);
            ++handled;
            break;
        case UDFOp_Try:
            udf_HandleUnknownVar(udf, ins, 0);
            ++handled;
            break;
        default:
            break;
        }
    }
    // The count covers the instructions tried, including names left open when udf_LateLinkError is
    // set.
    return failed && !udf_LateLinkError ? UDF_ErrUnknownVar : handled;
}

int UDF_Link(tUDF *udf)
{
    if (udf == nullptr || udf->nUnresolved == 0) return 0;
    return udf_Link2(udf);
}

int UDF_LinkAll(void)
{
    // Backwards, because a program that gets resolved removes itself and the last one takes its
    // slot. With A, B, C, resolving B moves C to slot 1, and C has already had its turn. The bound
    // is checked again since the set shrinks meanwhile.
    for (int i = udf_NeedLink.n - 1; i >= 0; --i)
        if (i < udf_NeedLink.n && udf_NeedLink.Prog[i]->nUnresolved > 0)
            udf_Link2(udf_NeedLink.Prog[i]);
    return udf_LateLinkError ? 0 : udf_NeedLink.n;
}

// ---- special functions: commands outside evaluation ----

int udf_FuncXCmd(tUDF *udf, tUDFInstr *ins, int cmd)
{
    // Nothing is evaluated here, so only literal arguments have values: f(3, x) is called with 3
    // and 0.0, and a text that is not a literal arrives as null. ArgInstr counts from 1, with 0
    // for no instruction.
    tUDFFuncXDesc *desc = (tUDFFuncXDesc *)(udf->Data + ins->Off);
    tUDFArg args[UDF_MaxArgs];
    int n = desc->nArgs < 0 ? 0 : desc->nArgs > UDF_MaxArgs ? UDF_MaxArgs : desc->nArgs;
    for (int i = 0; i < n; ++i) {
        int at = desc->ArgInstr[i] - 1;
        const tUDFInstr *a = at >= 0 ? &udf->Code[at] : nullptr;
        if (desc->ArgTypes[i] == 's')
            args[i].s = a != nullptr && a->Op == UDFOp_Str ? udf->Data + a->Off : nullptr;
        else
            args[i].d = a != nullptr && a->Op == UDFOp_DConst ? a->Arg.d : 0.0;
    }
    // The two sorts signal failure differently: a numeric function by a negative result, a string
    // function by a non-null one.
    if (ins->Op == UDFOp_FUNC)
        return ((tUDFFuncX)ins->Arg.fn)(desc, cmd, args) < 0.0 ? UDF_ErrFuncInit : 0;
    return ((tUDFSFuncX)ins->Arg.fn)(desc, cmd, args) != nullptr ? UDF_ErrFuncInit : 0;
}

static int sendAll(tUDF *udf, int cmd)
{
    int rc = 0;
    // Goes on after a failure so that every special function in the program gets the command.
    for (tUDFInstr *ins = udf->Code; ins->Op != UDFOp_END; ++ins)
        if (ins->Op == UDFOp_FUNC || ins->Op == UDFOp_SFUNC)
            if (udf_FuncXCmd(udf, ins, cmd) != 0) rc = UDF_ErrFuncInit;
    return rc;
}

// ---- program life cycle ----

int UDF_Reset(tUDF *udf)
{
    if (udf == nullptr || !udf->HasFuncX) return 0;
    return sendAll(udf, UDFCmd_Reset);
}

int UDF_ResetAll(void)
{
    int failed = 0;
    for (int i = 0; i < udf_HasFuncX.n; ++i)
        if (sendAll(udf_HasFuncX.Prog[i], UDFCmd_Reset) != 0) ++failed;
    // Counts the programs that failed, not the functions.
    return failed;
}

int UDF_Free(tUDF *udf)
{
    if (udf == nullptr) return UDF_ErrBadParam;
    int rc = 0;
    // Leaves both sets first, so no later link or reset can reach the program. The free command
    // must come before the memory goes, as it reads code and descriptors. If it fails, the program
    // is released all the same and only the return code tells.
    udf_LinkSetRemove(udf);
    if (udf->HasFuncX) {
        udf_FuncXSetRemove(udf);
        if (sendAll(udf, UDFCmd_Free) != 0) rc = UDF_ErrFuncFree;
    }
    free(udf->Name);
    free(udf);
    return rc;
}

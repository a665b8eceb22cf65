// Hooks of the rest-bus simulation: the three registries of functions that code compiled into
// the program registers by name (generic, CAN, map functions), the hook texts of the RBS
// parameter file and the bus description that name them, the user hook library of an instance
// (found, loaded, attached with RBS_Attach) and the names its functions are looked up by, the
// built-in map functions and the time helpers. Main thread but for the map functions and the
// time helpers, which run in the cycle (or an instance's job).
#include "cosim/rbs/RBS_Internal.h"

#include "core/cycle/TCPU.h"
#include "core/rt/EnvUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "core/rt/SysTime.h"
#include "cosim/secoc/CRC.h"
#include "cosim/secoc/SecOC.h"
#include "core/rt/InfoUtils.h"
#include "infofile/Info.h"

#include <climits>
#include <cstdlib>
#include <cstring>

const char *const RBS_VKLib = "2.0.0";

namespace {

template <typename F> struct tRegEntry {
    char *Name; // NULL: free
    int Kind;
    F Func;
};

tRegEntry<tRBS_HookFn> HookFuncs[RBS_nHookFuncs];
tRegEntry<tRBS_HookFnCAN> HookFuncsCAN[RBS_nHookFuncs];
tRegEntry<tRBS_MapFn> MapFuncs[RBS_nHookFuncs];

template <typename F> int registerIn(tRegEntry<F> *reg, const char *name, int kind, F fn)
{
    if (name == nullptr) return -1;
    for (int i = 0; i < RBS_nHookFuncs; ++i) {
        tRegEntry<F> &e = reg[i];
        if (e.Name != nullptr && !(e.Kind == kind && strcmp(e.Name, name) == 0)) continue;
        char *copy = strdup(name);
        if (copy == nullptr) return -1;
        free(e.Name);
        e.Name = copy;
        e.Kind = kind;
        e.Func = fn;
        return 0;
    }
    return -1;
}

template <typename F> F lookUp(const tRegEntry<F> *reg, const char *name, int kind)
{
    for (int i = 0; i < RBS_nHookFuncs; ++i) {
        const tRegEntry<F> &e = reg[i];
        if (e.Name != nullptr && e.Kind == kind && (name == nullptr || strcmp(e.Name, name) == 0))
            return e.Func;
    }
    return nullptr;
}

template <typename F> void clearIn(tRegEntry<F> *reg)
{
    for (int i = 0; i < RBS_nHookFuncs; ++i) reg[i] = tRegEntry<F>{nullptr, 0, nullptr};
}

template <typename F> void freeIn(tRegEntry<F> *reg)
{
    for (int i = 0; i < RBS_nHookFuncs; ++i) {
        free(reg[i].Name);
        reg[i] = tRegEntry<F>{nullptr, 0, nullptr};
    }
}

// Why the last hook text was refused ("" when it was not), for the key's message; the words it
// held behind its last argument, for the key's warning. Main thread.
std::string HookWhy, HookExtra;

// "<name> [up to four integers]": the function of that name and kind (the first of the kind
// without a name); the argument record filled when one is found. An argument that is a word
// gives 0; one that is a number with a tail ("2x", never 2) or beyond 32 bits refuses the text:
// no function (HookWhy says why). The text is taken without its comment.
template <typename F>
F parseHook(const tRegEntry<F> *reg, const char *text, int kind, tRBS_HookArgs *args, void *obj1,
            void *obj2)
{
    const std::vector<std::string> t = rbs_tokens(iTextUncommented(text).c_str());
    HookWhy.clear();
    HookExtra = iWordsFrom(t, 5);
    F fn = lookUp(reg, t.empty() ? nullptr : t[0].c_str(), kind);
    if (fn != nullptr && args != nullptr) {
        tRBS_HookArgs a{};
        a.Obj1 = obj1;
        a.Obj2 = obj2;
        for (size_t i = 1; i < t.size() && a.nArgs < 4; ++i) {
            long v = 0;
            const int rc = iWordWhole(t[i].c_str(), INT_MIN, UINT_MAX, &v);
            if (rc < 0) {
                HookWhy = rbs_whyField("argument", t[i], rc, INT_MIN, UINT_MAX);
                return nullptr;
            }
            a.Args[a.nArgs++] = rc == 1 ? static_cast<int>(v) : 0;
        }
        *args = a;
    }
    return fn;
}

} // namespace

int RBS_Register_HookFunc(const char *name, int kind, tRBS_HookFn fn)
{
    return registerIn(HookFuncs, name, kind, fn);
}
tRBS_HookFn RBS_Get_HookFunc(const char *name, int kind)
{
    return lookUp(HookFuncs, name, kind);
}
int RBS_Register_HookFuncCAN(const char *name, int kind, tRBS_HookFnCAN fn)
{
    return registerIn(HookFuncsCAN, name, kind, fn);
}
tRBS_HookFnCAN RBS_Get_HookFuncCAN(const char *name, int kind)
{
    return lookUp(HookFuncsCAN, name, kind);
}
int RBS_Register_MapFunc(const char *name, int kind, tRBS_MapFn fn)
{
    return registerIn(MapFuncs, name, kind, fn);
}
tRBS_MapFn RBS_Get_MapFunc(const char *name, int kind)
{
    return lookUp(MapFuncs, name, kind);
}

tRBS_HookFn RBS_Parse_HookFunc(const char *text, int kind, tRBS_HookArgs *args, void *obj1,
                               void *obj2)
{
    return parseHook(HookFuncs, text, kind, args, obj1, obj2);
}

tRBS_HookFnCAN RBS_Parse_HookFuncCAN(const char *text, int kind, tRBS_HookArgs *args, void *obj1,
                                     void *obj2)
{
    return parseHook(HookFuncsCAN, text, kind, args, obj1, obj2);
}

void rbs_clearRegistries(void)
{
    clearIn(HookFuncs);
    clearIn(MapFuncs);
}

void rbs_clearRegistryCAN(void)
{
    clearIn(HookFuncsCAN);
}

void rbs_freeRegistries(void)
{
    freeIn(HookFuncs);
    freeIn(HookFuncsCAN);
    freeIn(MapFuncs);
}

// ---- hook keys ----

void iReadRBS_HookFunc(tInfo *inf, tRBS *rbs, const char *prefix, const char *key, int registry,
                       int kind, void *slot, tRBS_HookArgs *args, void *obj1, void *obj2)
{
    if (slot == nullptr || args == nullptr) return;
    std::string k = prefix != nullptr ? prefix : "";
    if (key != nullptr && key[0] != '\0') {
        if (!k.empty() && k.back() != '.') k += '.';
        k += key;
    }
    const char *text = iGetStrOpt(inf, k.c_str(), nullptr);
    if (text == nullptr) return;
    HookWhy.clear();
    bool found;
    if (registry == RBS_RegCAN) {
        tRBS_HookFnCAN fn = RBS_Parse_HookFuncCAN(text, kind, args, obj1, obj2);
        *static_cast<tRBS_HookFnCAN *>(slot) = fn;
        found = fn != nullptr;
    } else if (registry == RBS_RegFR) {
        *static_cast<tRBS_HookFn *>(slot) = nullptr; // no FlexRay registry in this program
        found = false;
    } else {
        tRBS_HookFn fn = RBS_Parse_HookFunc(text, kind, args, obj1, obj2);
        *static_cast<tRBS_HookFn *>(slot) = fn;
        found = fn != nullptr;
    }
    if (found && !HookExtra.empty()) iExtraWordsWarn(inf, k.c_str(), HookExtra.c_str());
    if (!found && !HookWhy.empty())
        LogWarnF(EC_General, "RBS %d: Hook function %s not read (%s), key '%s', file '%s'", rbs->Index, text,
                 HookWhy.c_str(), k.c_str(), iGetFilename(inf));
    else if (!found)
        LogWarnF(EC_General, "RBS %d: Hook function %s not registered", rbs->Index, text);
}

namespace {

void readPDUSigHooks(tInfo *inf, tRBS *rbs, const std::string &q, tRBS_PDU *pdu, int dir)
{
    if (dir == 0) {
        iReadRBS_HookFunc(inf, rbs, q.c_str(), "PDUFunc", RBS_RegGeneric, RBS_HookPDU,
                          &pdu->HookFunc, &pdu->HookArgs, pdu, nullptr);
    } else {
        iReadRBS_HookFunc(inf, rbs, q.c_str(), "CRCFunc", RBS_RegGeneric, RBS_HookCRC,
                          &pdu->HookFunc, &pdu->HookArgs, pdu, nullptr);
    }
    if (pdu->Kind == RBS_PDUContainer || pdu->Kind == RBS_PDUMultiplexed) return;
    for (int i = 0; i < pdu->nChildren; ++i) {
        auto *s = static_cast<tRBS_Sig *>(pdu->Children[i]);
        if (s == nullptr || s->Name == nullptr) continue;
        const std::string sp = q + "." + s->Name;
        iReadRBS_HookFunc(inf, rbs, sp.c_str(), "HookFunc", RBS_RegGeneric, RBS_HookSignal,
                          &s->HookFunc, &s->HookArgs, pdu, s);
        if (dir == 1)
            iReadRBS_HookFunc(inf, rbs, sp.c_str(), "CRCFunc", RBS_RegGeneric, RBS_HookCRC,
                              &pdu->HookFunc, &pdu->HookArgs, pdu, s);
    }
}

void readFrameHooks(tInfo *inf, tRBS *rbs, const std::string &r, tRBS_Frame *f, int dir)
{
    iReadRBS_HookFunc(inf, rbs, r.c_str(), dir == 0 ? "FrameFunc" : "CRCFunc", RBS_RegGeneric,
                      dir == 0 ? RBS_HookFrame : RBS_HookCRC, &f->HookFunc, &f->HookArgs, nullptr,
                      nullptr);
    if (rbs->Flags & RBS_PDUMode) return;
    for (int i = 0; i < f->nItems; ++i) {
        auto *s = static_cast<tRBS_Sig *>(f->Items[i]);
        if (s == nullptr || s->Name == nullptr) continue;
        const std::string sp = r + "." + s->Name;
        iReadRBS_HookFunc(inf, rbs, sp.c_str(), "HookFunc", RBS_RegGeneric, RBS_HookSignal,
                          &s->HookFunc, &s->HookArgs, nullptr, s);
        if (dir == 1)
            iReadRBS_HookFunc(inf, rbs, sp.c_str(), "CRCFunc", RBS_RegGeneric, RBS_HookCRC,
                              &f->HookFunc, &f->HookArgs, nullptr, s);
    }
}

} // namespace

int iReadRBS_SigHooks(tInfo *inf, const char *listKey, char **ecus, tRBS *rbs, int dir)
{
    const std::string lk = listKey;
    const bool named = ecus != nullptr && ecus[0] != nullptr;
    if (rbs->Flags & RBS_PDUMode) {
        for (int i = 0; i < rbs->nECUs; ++i) {
            tRBS_ECU *e = rbs->ECUs[i];
            if (e->IsTx != dir) continue;
            bool take = !named;
            for (char **n = ecus; named && *n != nullptr; ++n) take = take || strcmp(*n, e->Name) == 0;
            if (!take) continue;
            for (int j = 0; j < e->nPDUs; ++j) {
                tRBS_PDU *p = e->PDUs[j];
                if (p == nullptr || p->Name == nullptr) continue;
                const std::string q = lk + (named ? "." + std::string(e->Name) : "") + "." + p->Name;
                readPDUSigHooks(inf, rbs, q, p, dir);
            }
        }
    }
    tRBS_Frame **frames = dir == 1 ? rbs->TxFrames : rbs->RxFrames;
    const int nFrames = dir == 1 ? rbs->nTxFrames : rbs->nRxFrames;
    for (int i = 0; i < nFrames; ++i) {
        tRBS_Frame *f = frames[i];
        if (!named) {
            readFrameHooks(inf, rbs, lk + "." + f->Name, f, dir);
            continue;
        }
        for (char **n = ecus; *n != nullptr; ++n) {
            if (f->ECUName[0] == '\0') readFrameHooks(inf, rbs, lk + "." + f->Name, f, dir);
            else if (strcmp(*n, f->ECUName) == 0 || strcmp(*n, "*") == 0)
                readFrameHooks(inf, rbs, lk + "." + *n + "." + f->Name, f, dir);
        }
    }
    return 0;
}

// ---- the user hook library ----

int RBS_Load_SharedLibrary(tInfo *inf, const char *key, tRBS_Lib **libp)
{
    if (*libp == nullptr) {
        *libp = static_cast<tRBS_Lib *>(calloc(1, sizeof(tRBS_Lib)));
        if (*libp == nullptr) return -1;
    }
    tRBS_Lib *lib = *libp;
    free(lib->Path);
    lib->Path = nullptr;
    const char *name = iGetStrOpt(inf, key, nullptr);
    if (name == nullptr) return 0;
    char *found = RBS_FindFile(name, 4, nullptr);
    if (found == nullptr) {
        LogErrF(EC_Init, "RBS: Shared Library '%s' not found", name);
        return -1;
    }
    lib->Path = found;
    const int64_t mt = PathModTime(found);
    if (lib->Handle != nullptr && mt == lib->ModTime) return 0;
    if (lib->Handle != nullptr) VK_UnloadLibrary(lib->Handle);
    lib->Handle = nullptr;
    lib->Attached = 0;
    const std::string path = PathJoin(2, SimCore.ProjectDir != nullptr ? SimCore.ProjectDir : "", found);
    lib->Handle = VK_LoadLibrary(path.c_str());
    if (lib->Handle == nullptr) {
        const char *why = VK_LoadingErrMsg();
        LogErrF(EC_Init, "RBS: Could not load library '%s': %s", path.c_str(), why != nullptr ? why : "");
        return 0;
    }
    lib->ModTime = mt;
    return 0;
}

int RBS_AttachFunc(tRBS *rbs)
{
    tRBS_Lib *lib = rbs->Lib;
    if (lib == nullptr || lib->Handle == nullptr) return 0;
    using tAttach = int (*)(const char *);
    auto attach = reinterpret_cast<tAttach>(VK_GetSymbol(lib->Handle, "RBS_Attach"));
    if (attach == nullptr || attach(RBS_VKLib) < 0) {
        // Not attached: none of the library's functions is looked up or called.
        LogWarnF(EC_General, "RBS %d: Failed to attach RBS shared library.\n", rbs->Index);
        lib->Attached = 0;
        return -1;
    }
    lib->Attached = 1;
    return 1;
}

int rbs_libUsable(const tRBS *rbs)
{
    return rbs->Lib != nullptr && rbs->Lib->Handle != nullptr && rbs->Lib->Attached;
}

namespace {

const char *part(const char *s)
{
    return s != nullptr && s[0] != '\0' ? s : "???";
}

// A symbol of the instance's library by its name (cut to 499 characters as the buffer of old).
template <typename F> F sym(const tRBS *rbs, const std::string &name)
{
    const std::string n = name.size() > 499 ? name.substr(0, 499) : name;
    return reinterpret_cast<F>(VK_GetSymbol(rbs->Lib->Handle, n.c_str()));
}

std::string prefixOf(const tRBS *rbs)
{
    return part(rbs->Prefix);
}

const char *dirText(int dir)
{
    return dir == RBS_DirTx ? "Tx" : dir == RBS_DirRx ? "Rx" : "Gw";
}

} // namespace

void RBS_GetHookFunc(tRBS *rbs)
{
    if (!rbs_libUsable(rbs)) return;
    const std::string p = prefixOf(rbs) + "_";
    rbs->Frame_Tx = sym<tRBS_LibFrameFn>(rbs, p + "Frame_Tx");
    rbs->Frame_Rx = sym<tRBS_LibFrameFn>(rbs, p + "Frame_Rx");
    rbs->Init = sym<tRBS_LibInitFn>(rbs, p + "Init");
    rbs->Init_First = sym<tRBS_LibVoidFn>(rbs, p + "Init_First");
    rbs->Delete = sym<tRBS_LibRBSFn>(rbs, p + "Delete");
    rbs->In_Start = sym<tRBS_LibCycleFn>(rbs, p + "In_Start");
    rbs->In_End = sym<tRBS_LibCycleFn>(rbs, p + "In_End");
    rbs->OutMap = sym<tRBS_LibCycleFn>(rbs, p + "OutMap");
    rbs->Out_Start = sym<tRBS_LibCycleFn>(rbs, p + "Out_Start");
    rbs->Out_End = sym<tRBS_LibCycleFn>(rbs, p + "Out_End");
}

void RBS_GetHookFuncCAN(tRBS *rbs)
{
    if (!rbs_libUsable(rbs)) return;
    const std::string p = prefixOf(rbs) + "_";
    rbs->CAN.CAN_Rx = sym<tRBS_LibFrameCANFn>(rbs, p + "CAN_Rx");
    rbs->CAN.CAN_Tx = sym<tRBS_LibFrameCANFn>(rbs, p + "CAN_Tx");
}

void RBS_GetHookFuncECU(tRBS *rbs, tRBS_ECU *ecu)
{
    if (!rbs_libUsable(rbs)) return;
    if (auto init = sym<tRBS_LibECUFn>(rbs, prefixOf(rbs) + "_ECU_" + part(ecu->Name) + "_Init"))
        init(ecu);
}

int RBS_GetHookFuncFrame(tRBS *rbs, tRBS_Frame *f, int dir, int withId)
{
    if (!rbs_libUsable(rbs)) return -1;
    const std::string b0 = prefixOf(rbs) + "_" + dirText(dir) + "_" + part(f->Name) + "_";
    std::string b = b0 + std::to_string(f->Id) + "_";
    auto init = withId ? sym<tRBS_LibFrameFn>(rbs, b + "Init") : nullptr;
    int rc = init != nullptr ? init(f) : -1;
    if (init == nullptr || rc < 0) {
        b = b0;
        init = sym<tRBS_LibFrameFn>(rbs, b + "Init");
        rc = init != nullptr ? init(f) : -1;
    }
    f->Tx = sym<tRBS_LibFrameFn>(rbs, b + "Tx");
    f->Rx = sym<tRBS_LibFrameFn>(rbs, b + "Rx");
    f->CRC = sym<tRBS_LibFrameVoidFn>(rbs, b + "CRC");
    f->PreDecode = sym<tRBS_LibFrameVoidFn>(rbs, b + "PreDecode");
    f->PreEncode = sym<tRBS_LibFrameVoidFn>(rbs, b + "PreEncode");
    f->PreMapping = sym<tRBS_LibFrameVoidFn>(rbs, b + "PreMapping");
    f->PostDecode = sym<tRBS_LibFrameVoidFn>(rbs, b + "PostDecode");
    f->PostEncode = sym<tRBS_LibFrameVoidFn>(rbs, b + "PostEncode");
    f->PostMapping = sym<tRBS_LibFrameVoidFn>(rbs, b + "PostMapping");
    f->CAN_Rx = sym<tRBS_LibFrameCANFn>(rbs, b + "CAN_Rx");
    f->CAN_Tx = sym<tRBS_LibFrameCANFn>(rbs, b + "CAN_Tx");
    return rc;
}

void RBS_GetHookFuncPDU(tRBS *rbs, tRBS_PDU *pdu, int gw)
{
    if (!rbs_libUsable(rbs)) return;
    const std::string b = prefixOf(rbs) + "_" + part(pdu->ECU != nullptr ? pdu->ECU->Name : nullptr) +
                          (gw == 2 ? "_Gw_" : "_") + part(pdu->Name) + "_";
    if (auto init = sym<tRBS_LibPDUInitFn>(rbs, b + "Init")) init(pdu);
    pdu->CRC = sym<tRBS_LibPDUFn>(rbs, b + "CRC");
    pdu->PreEncode = sym<tRBS_LibPDUFn>(rbs, b + "PreEncode");
    pdu->PreDecode = sym<tRBS_LibPDUFn>(rbs, b + "PreDecode");
    pdu->PreMapping = sym<tRBS_LibPDUFn>(rbs, b + "PreMapping");
    pdu->PostDecode = sym<tRBS_LibPDUFn>(rbs, b + "PostDecode");
    pdu->PostEncode = sym<tRBS_LibPDUFn>(rbs, b + "PostEncode");
    pdu->PostMapping = sym<tRBS_LibPDUFn>(rbs, b + "PostMapping");
}

void RBS_GetHookFuncSecOC(tRBS *rbs, tSecOC *secoc)
{
    if (secoc == nullptr || !rbs_libUsable(rbs)) return;
    const std::string b = prefixOf(rbs) + "_SecOC_";
    secoc->PreEncode = sym<tRBS_LibSecOCFn>(rbs, b + "PreEncode");
    secoc->PreVerification = sym<tRBS_LibSecOCFn>(rbs, b + "PreVerification");
    secoc->PostVerification = sym<tRBS_LibSecOCIntFn>(rbs, b + "PostVerification");
    secoc->PostEncode = sym<tRBS_LibSecOCFn>(rbs, b + "PostEncode");
}

int RBS_GetHookFuncSignal(tRBS *rbs, tRBS_Sig *sig, void *owner, int gw, int withId)
{
    if (!rbs_libUsable(rbs)) return -1;
    std::string b;
    if (rbs->Flags & RBS_PDUMode) {
        auto *p = static_cast<tRBS_PDU *>(owner);
        b = prefixOf(rbs) + "_" + part(p->ECU != nullptr ? p->ECU->Name : nullptr) +
            (gw == 2 ? "_Gw_" : "_") + part(p->Name) + "_" + part(sig->Name) + "_";
    } else {
        auto *f = static_cast<tRBS_Frame *>(owner);
        const char *dir = gw == 2 ? "Gw" : (f->ECU != nullptr && f->ECU->IsTx == 1 ? "Tx" : "Rx");
        const std::string b0 = prefixOf(rbs) + "_" + dir + "_" + part(f->Name) + "_";
        b = b0 + std::to_string(f->Id) + "_" + part(sig->Name) + "_";
        if (!withId || sym<tRBS_LibSigInitFn>(rbs, b + "Init") == nullptr)
            b = b0 + part(sig->Name) + "_";
    }
    sig->Init = sym<tRBS_LibSigInitFn>(rbs, b + "Init");
    sig->Encode = sym<tRBS_LibSigFn>(rbs, b + "Encode");
    sig->Decode = sym<tRBS_LibSigFn>(rbs, b + "Decode");
    sig->PreMapping = sym<tRBS_LibSigFn>(rbs, b + "PreMapping");
    sig->PostMapping = sym<tRBS_LibSigFn>(rbs, b + "PostMapping");
    return sig->Init != nullptr ? 0 : -1;
}

void *RBS_GetCCode(int n)
{
    return n >= 0 && n < nRBS ? RBS[n].CCode : nullptr;
}

void *RBS_GetSymbol(int n, const char *name)
{
    if (n < 0 || n >= nRBS || name == nullptr || RBS[n].Lib == nullptr || RBS[n].Lib->Handle == nullptr)
        return nullptr;
    return VK_GetSymbol(RBS[n].Lib->Handle, name);
}

// ---- built-in map functions ----

namespace {

// The n bytes from start of a map line's arguments, held within the data: a negative count
// means all bytes but the first; what lies outside the data is not covered.
void span(int length, int start, int count, int *from, int *n)
{
    if (count < 0) count = length - 1;
    if (start < 0) start = 0;
    if (start > length) start = length;
    if (count > length - start) count = length - start;
    *from = start;
    *n = count > 0 ? count : 0;
}

} // namespace

int RBS_GetCRC_J1850(const unsigned char *data, int length, int, int *args)
{
    int from, n;
    span(length, args[0], args[1], &from, &n);
    return static_cast<int>(GetCRC_J1850(data + from, n) & 0xFFu);
}

int RBS_GetCRC_E2E_P1A(const unsigned char *data, int length, int, int *args)
{
    int from, n;
    span(length, args[1], args[2], &from, &n);
    return static_cast<int>(GetCRC_E2E_P1A(data + from, n, args[0] & 0xFFFF) & 0xFFu);
}

int RBS_GetCRC_E2E_P1C(const unsigned char *data, int length, int, int *args)
{
    // The Data ID's bits 8 to 11 go into the upper nibble of the byte the CRC starts at: the
    // payload is the caller's writable buffer.
    if (args[1] >= 0 && args[1] < length) {
        auto *d = const_cast<unsigned char *>(data);
        d[args[1]] = static_cast<unsigned char>((d[args[1]] & 0x0F) | (((args[0] >> 8) & 0x0F) << 4));
    }
    int from, n;
    span(length, args[1], args[2], &from, &n);
    return static_cast<int>(GetCRC_E2E_P1A(data + from, n, args[0] & 0xFF) & 0xFFu);
}

int RBS_CalcRollCnt_Std(const unsigned char *, int, int, int *cnt)
{
    const long long next = static_cast<long long>(cnt[0]) + cnt[3];
    if (next > cnt[2]) return cnt[1];
    if (next < cnt[1]) return cnt[2];
    return static_cast<int>(next);
}

// ---- time ----

double RBS_GetTS_Start(void)
{
    if (VK_RT_active && SimCore.TCPUSection[0] != nullptr) return TCPU_Section_GetTS(SimCore.TCPUSection[0]);
    return static_cast<double>(SimCore.CycleCount) * SimCore.DeltaT;
}

namespace {

// The cycle an instance's job works on, in the job's thread: the main thread's count goes on
// while the job's cycle runs beside the models. Not set in any other thread.
thread_local bool JobCycleSet = false;
thread_local uint64_t JobCycle = 0;

} // namespace

void rbs_setJobCycle(uint64_t cycle)
{
    JobCycleSet = true;
    JobCycle = cycle;
}

uint64_t rbs_clockCycle(void)
{
    return JobCycleSet ? JobCycle : SimCore.CycleCount;
}

double rbs_clock(void)
{
    return static_cast<double>(rbs_clockCycle() - rbsMod.RunCycle0) * SimCore.DeltaT;
}

unsigned rbs_runCycle(unsigned cycle)
{
    return cycle - static_cast<unsigned>(rbsMod.RunCycle0);
}

double RBS_GetTime(void)
{
    if (VK_RT_active) return SysGetTime();
    return static_cast<double>(SimCore.CycleCount) * SimCore.DeltaT;
}

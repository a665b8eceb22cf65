// CAN interface layer: the module kinds, the interface table and its life cycle (first
// initialisation, initialisation with each kind's set-up, the configuration print, restart,
// clean-up), the look-ups by alias and number, and the receive-callback lists. Main thread;
// the callback lists are read by the cycle (canif_In).
#include "cosim/canif/CANIf.h"

#include "core/dict/DataDict.h"
#include "core/rt/EnvUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "cosim/canif/CANIf_Internal.h"
#include "cosim/canif/pcanio.h"
#include "cosim/canif/svbio.h"
#include "cosim/canif/vectorio.h"
#include "infofile/Info.h"
#include "sys/QOR_U8.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

// Keeps the CAN interfaces as records in one table, where the position is the number used for
// look-up, and calls each record's driver through optional function slots. CANIf_Init_First clears
// the table, CANIf_Init sets up each usable interface in table order, and CANIf_Init_Finalize ends
// the start by setting InitOk. CANIf_Cleanup clears that flag first and then releases everything,
// unless the job still runs. Driver functions, quantities and callbacks hang on the interface
// record, while hooks belong to a module kind and run once after the loop over the interfaces. The
// state is global and has no locking here.
tCANIf_Mgr CANIf_Mgr;
tCANIf_Settings CANIf_Settings;
tCANIfVBus CANIf_VBus;
tCANIf_State canIf;

namespace {

// One row of the name table. Several names may share a kind, so name to kind is unique, while kind
// to name depends on the order of the rows.
struct tKindName {
    const char *Param;   // name in the parameter file
    int Kind;
    const char *Display; // NULL: the parameter name
};

// Every named kind; the first entry of a kind gives its display name ("VN2610" is read as
// the kind of "VN2600").
const tKindName KindNames[] = {
    {"vCAN", CANIfMod_vCAN, nullptr},       {"User", CANIfMod_User, nullptr},
    {"PCAN", CANIfMod_PCAN, nullptr},       {"SVB", CANIfMod_SVB, nullptr},
    {"CQ7", CANIfMod_CQ7, nullptr},         {"CQ9", CANIfMod_CQ9, nullptr},
    {"PXI8510", 8510, nullptr},             {"PXI8511", 8511, nullptr},
    {"PXI8512", 8512, nullptr},             {"PXI8513", 8513, nullptr},
    {"PXIe", CANIfMod_PXIe, "NI_PXIe"},     {"Vector", CANIfMod_Vector, nullptr},
    {"VectorID", CANIfMod_VectorID, nullptr}, {"VectorSN", CANIfMod_VectorSN, nullptr},
    {"VVirtual", 20004, nullptr},   {"CANCARDX", 20005, nullptr},  {"CANAC2PCI", 20009, nullptr},
    {"CANCARDY", 20015, nullptr},   {"CANCARDXL", 20018, nullptr}, {"CANCASEXL", 20024, nullptr},
    {"CANCASEXL_", 20026, nullptr}, {"CANBOARDXL", 20028, nullptr}, {"CANBOARPXI", 20030, nullptr},
    {"VN2600", 20032, nullptr},     {"VN2610", 20032, nullptr},    {"VN3300", 20040, nullptr},
    {"VN3600", 20042, nullptr},     {"VN7600", 20044, nullptr},    {"CANCARDXLE", 20046, nullptr},
    {"VN8900", 20048, nullptr},     {"VN8950", 20050, nullptr},    {"VN2640", 20056, nullptr},
    {"VN1610", 20058, nullptr},     {"VN1630", 20060, nullptr},    {"VN1640", 20062, nullptr},
    {"VN8970", 20064, nullptr},     {"VN1611", 20066, nullptr},    {"VN5240", 20067, nullptr},
    {"VN5610", 20068, nullptr},     {"VN5620", 20069, nullptr},    {"VN7570", 20070, nullptr},
    {"VN5650", 20071, nullptr},     {"VX1121", 20076, nullptr},    {"VX1131", 20078, nullptr},
    {"VT6204", 20080, nullptr},     {"VN1630Log", 20082, nullptr}, {"VN7610", 20084, nullptr},
    {"VN7572", 20086, nullptr},     {"VN8972", 20088, nullptr},    {"VN0601", 20090, nullptr},
    {"VN5640", 20092, nullptr},     {"VX0312", 20094, nullptr},    {"CSMCAN", 20101, nullptr},
    {"VN5610A", 20104, nullptr},    {"VN7640", 20105, nullptr},    {"VX1135", 20107, nullptr},
    {"VN4610", 20108, nullptr},     {"VT6306", 20110, nullptr},    {"VT6104A", 20111, nullptr},
    {"VN5430", 20112, nullptr},     {"VTSSERVICE", 20113, nullptr}, {"VN1530", 20115, nullptr},
    {"VN1531", 20116, nullptr},     {"VX1161A", 20117, nullptr},   {"VX1161B", 20118, nullptr},
};

// CANIfMod_PXIe is tested apart from the 8510-8513 group; canif_isVector has to exclude it by name
// for the same reason: the range tests alone do not sort it correctly.
bool isPXI(int kind)
{
    return (kind >= CANIfMod_PXI8510 && kind <= CANIfMod_PXI8513) || kind == CANIfMod_PXIe;
}

bool isCQ(int kind)
{
    return kind == CANIfMod_CQ7 || kind == CANIfMod_CQ9;
}

// The interface of a number, or NULL after "<who>: Cannot find CAN Interface #<n>".
tCANIf *ifByNum(int ifNum, const char *who)
{
    // The bounds check lies in CANIf_GetIf, so a negative number or one past the table ends in the
    // warning and NULL.
    tCANIf *ifc = CANIf_GetIf(ifNum);
    if (ifc == nullptr) LogWarnF(EC_General, "%s: Cannot find CAN Interface #%d", who, ifNum);
    return ifc;
}

// The interface of an alias, or NULL after "<who>: Cannot find CAN Interface '<alias>'".
tCANIf *ifByAlias(const char *alias, const char *who, bool newline = false)
{
    // canif_find takes a NULL alias as not found, so it is warned about with an empty name. The
    // newline flag changes just the end of the message.
    tCANIf *ifc = canif_find(alias);
    if (ifc == nullptr)
        LogWarnF(EC_General, newline ? "%s: Cannot find CAN Interface '%s'\n"
                                     : "%s: Cannot find CAN Interface '%s'",
                 who, alias != nullptr ? alias : "");
    return ifc;
}

// The hook is chosen by a pointer to member, so one loop serves both Init and Init_Finalize. Kinds
// run in the order they were registered, an empty slot is passed over, and results are dropped.
void passHooks(int (*tCANIf_KindHooks::*hook)(void))
{
    for (int i = 0; i < CANIf_Mgr.nHooks; ++i)
        if (CANIf_Mgr.Hooks[i].*hook) (CANIf_Mgr.Hooks[i].*hook)();
}

// Releases the nodes but not what their Data points to, which stays with whoever registered the
// callback.
void freeCbList(tCANIf_CbList &l)
{
    for (tCANIf_CbNode *n = l.First; n != nullptr;) {
        // Read before the free, because the node's memory may not be touched afterwards.
        tCANIf_CbNode *next = n->Next;
        free(n);
        n = next;
    }
    // Resets head, tail and count together, so that addCb can start the list anew.
    l = tCANIf_CbList{};
}

// Appends a callback and returns its position at that moment: 0 for the first, 2 for the third; -1
// when out of memory. Duplicates are accepted: a pair added twice gets two nodes and is removed by
// two calls of deleteCb.
int addCb(tCANIf_CbList &l, void *fn, void *data)
{
    // calloc leaves Next at NULL, which ends the list at the new node.
    auto *n = static_cast<tCANIf_CbNode *>(calloc(1, sizeof(tCANIf_CbNode)));
    if (n == nullptr) return -1;
    n->Func = fn;
    n->Data = data;
    // The tail pointer gives an append without a walk and keeps the nodes in order of
    // registration.
    if (l.Last != nullptr)
        l.Last->Next = n;
    else
        l.First = n;
    l.Last = n;
    return l.Count++;
}

// Removes the first node matching both function and data, and returns how many remain. With two
// nodes, a match returns 1 and an unknown pair returns 2, the unchanged count; -1 means the list
// was already empty.
int deleteCb(tCANIf_CbList &l, void *fn, void *data)
{
    if (l.Count == 0) return -1;
    tCANIf_CbNode *prev = nullptr;
    for (tCANIf_CbNode *n = l.First; n != nullptr; prev = n, n = n->Next) {
        // The same function may be registered with different data, so both must agree. The
        // continue still runs the loop's step, which keeps prev one node behind n.
        if (n->Func != fn || n->Data != data) continue;
        (prev != nullptr ? prev->Next : l.First) = n->Next;
        // Removing the tail moves Last back. For a sole node prev is NULL, so First and Last both
        // become NULL and addCb takes its empty-list branch next time.
        if (l.Last == n) l.Last = prev;
        free(n);
        return --l.Count;
    }
    return l.Count;
}

// The set-up of an interface by its kind (CANIf_Init step 2): 0, or -1 to stop.
int initByKind(tCANIf *ifc)
{
    const int kind = ifc->Module;
    if (kind == CANIfMod_vCAN) {
        // The virtual bus is reached through a function table; an empty SetCommParam means no
        // module has filled it, and the whole initialisation stops.
        if (CANIf_VBus.SetCommParam == nullptr) {
            LogErrF(EC_Init, "CANIf_Init: CAN Interface '%s': the virtual CAN module is not "
                             "installed", ifc->Alias);
            return -1;
        }
        // Reduces the module's result to the two values used here: negative becomes -1, anything
        // else 0.
        return CANIf_VBus.SetCommParam(ifc->Slot, ifc->Channel, ifc->Baudrate,
                                       ifc->FD_Baudrate) < 0
                   ? -1
                   : 0;
    }
    if (kind == CANIfMod_PCAN) return pcanio_InitIf(ifc);
    // canif_isVector is false for CANIfMod_PXIe, which therefore falls through to the line for
    // kinds set up by their library.
    if (canif_isVector(kind)) return vectorio_InitIf(ifc);
    if (kind == CANIfMod_SVB) return svbio_InitIf(ifc);
    if (kind == CANIfMod_User || isCQ(kind) || isPXI(kind)) return 0; // their library does it
    // An unknown kind gives a warning but not a failure, so the remaining interfaces are still set
    // up.
    LogWarnF(EC_General, "%s: Unknown CAN module on interface '%s'", "CANIf", ifc->Alias);
    return 0;
}

// The configuration print of one interface (CANIf_Init_Finalize with LogChannels).
void printConfig(const tCANIf *c)
{
    const int k = c->Module;
    const char *mod = canif_module2Str(k);
    const bool pxi = isPXI(k), cq = isCQ(k), pcan = k == CANIfMod_PCAN;
    // Holds one formatted piece at a time: a piece longer than 511 characters is cut, while the
    // collected text in s can grow freely.
    char b[512];
    std::string s;
    // Appends one piece to the text. Without arguments the string is added as it stands and not
    // read as a format.
    auto add = [&](const char *fmt, auto... a) {
        if constexpr (sizeof...(a) == 0) {
            s += fmt;
        } else {
            snprintf(b, sizeof b, fmt, a...);
            s += b;
        }
    };
    // Function pointers have no printf conversion of their own, so they are turned into void
    // pointers for %p.
    auto p = [](auto f) { return reinterpret_cast<void *>(f); };
    const tCANIf_Funcs &f = c->Funcs;
    add("CANIf %d (%s) configuration\n", c->IfNum, c->Alias);
    add("  Module = %s, Slot = %d, Channel = %d\n", mod, c->Slot, c->Channel);
    if (k >= CANIfMod_Vector && k <= CANIfMod_VectorLast)
        add("  HwIndex = %u, HwType = %u, HwSN = %u\n", c->HwIndex, c->HwType, c->HwSN);
    add("  CAN settings:\n");
    add("    Baudrate = %d, TSeg1 = %d, TSeg2 = %d,", c->Baudrate, c->TSeg1, c->TSeg2);
    add(" SWJ = %d, Sample3 = %d, Termination = %d", c->SJW, c->Sample3, c->Termination);
    if (pxi) add(", Tq = %d", c->Tq);
    if (cq) add(", SamplePoint = %d, ", c->SamplePoint);
    if (pcan) add(", f_clock_mhz = %d, nom_brp = %d", c->f_clock_mhz, c->nom_brp);
    add("\n");
    add("    Recv = %p, Send = %p\n", p(f.Recv), p(f.Send));
    add("    Recv callback functions = %d\n", c->Callbacks.Count);
    add("  CANFD settings:\n");
    add("    CANFD_Flag = %d\n", c->CANFD_Flag);
    add("    Baudrate = %d, TSeg1 = %d, TSeg2 = %d,", c->FD_Baudrate, c->FD_TSeg1, c->FD_TSeg2);
    add(" SWJ = %d, ISO = %d", c->FD_SJW, c->ISO);
    if (cq) add(", SamplePoint = %d", c->FD_SamplePoint);
    if (pxi) add(", Tq = %d, TDC = %d, TDCO = %d, TDCF = %d", c->FD_Tq, c->TDC, c->TDCO, c->TDCF);
    if (pcan) add(", data_brp = %d", c->data_brp);
    add("\n");
    add("    Recv = %p, Send = %p\n", p(f.RecvFD), p(f.SendFD));
    add("    Recv callback functions = %d\n", c->CallbacksFD.Count);
    if (cq) {
        add("  Expert settings:\n");
        add("    IsQuiet = %d, nTxRepeat = %d,", c->IsQuiet, c->nTxRepeat);
        add(" Bufsize Rx = %d, Tx = %d", c->BufsizeRx, c->BufsizeTx);
        add("\n");
    }
    add("  Idfilter:\n");
    add("    # Filters = %d\n", c->nIdFilters);
    for (int i = 0; i < c->nIdFilters; ++i)
        add("    ID = %d, NumIds = %d, Matchcode = 0x%02x\n", c->IdFilters[i].ID,
            c->IdFilters[i].NumIds, c->IdFilters[i].Matchcode);
    add("  Functions:\n");
    add("    New = %p,  Data = %p, Init = %p, Init_Finalize = %p\n", p(f.New), c->Data, p(f.Init),
        p(f.Init_Finalize));
    add("    Open = %p, In = %p, Out = %p, Delete = %p, EnableIds = %p\n", p(f.Open), p(f.In),
        p(f.Out), p(f.Delete), p(f.EnableIds));
    add("    Start = %p, Stop = %p,\n", p(f.Start), p(f.Stop));
    add("\n");
    // The whole block goes out in one call, passed as an argument, so that a percent sign in an
    // alias is not taken as a conversion.
    Log("%s", s.c_str());
}

// Copies an interface into a caller's record. Alias, DevName and IdFilters become separate heap
// copies that the caller owns; Module points to a constant string and must not be freed. Pointers
// already in the record are overwritten, not released.
void fillData(const tCANIf *c, tCANIf_Data *d)
{
    d->Alias = strdup(c->Alias);
    d->Module = canif_module2Str(c->Module);
    // Written only when the interface has a device name; otherwise the field keeps what the caller
    // had in it.
    if (c->DevName != nullptr) d->DevName = strdup(c->DevName);
    d->IfNum = c->IfNum;
    d->Slot = c->Slot;
    d->Channel = c->Channel;
    d->CANFD_Flag = c->CANFD_Flag;
    d->HwIndex = c->HwIndex;
    d->HwType = c->HwType;
    d->HwSN = c->HwSN;
    d->Baudrate = c->Baudrate;
    d->TSeg1 = c->TSeg1;
    d->TSeg2 = c->TSeg2;
    d->Tq = c->Tq;
    d->SamplePoint = c->SamplePoint;
    d->Termination = c->Termination;
    d->SJW = c->SJW;
    d->Sample3 = c->Sample3;
    d->f_clock_mhz = c->f_clock_mhz;
    d->nom_brp = c->nom_brp;
    d->FD_Baudrate = c->FD_Baudrate;
    d->FD_TSeg1 = c->FD_TSeg1;
    d->FD_TSeg2 = c->FD_TSeg2;
    d->FD_Tq = c->FD_Tq;
    d->TDC = c->TDC;
    d->TDCO = c->TDCO;
    d->TDCF = c->TDCF;
    d->FD_SamplePoint = c->FD_SamplePoint;
    d->FD_SJW = c->FD_SJW;
    d->ISO = c->ISO;
    d->data_brp = c->data_brp;
    d->IsQuiet = c->IsQuiet;
    d->nTxRepeat = c->nTxRepeat;
    d->BufsizeTx = c->BufsizeTx;
    d->BufsizeRx = c->BufsizeRx;
    d->nIdFilters = c->nIdFilters;
    d->IdFilters = nullptr;
    // Without filters the pointer stays NULL. If the allocation fails the count is set to 0 as
    // well, so a reader looping over nIdFilters never follows a NULL pointer.
    if (c->nIdFilters > 0) {
        d->IdFilters = static_cast<tCANIf_Filter *>(malloc(c->nIdFilters * sizeof(tCANIf_Filter)));
        if (d->IdFilters != nullptr)
            memcpy(d->IdFilters, c->IdFilters, c->nIdFilters * sizeof(tCANIf_Filter));
        else
            d->nIdFilters = 0;
    }
}

// What a driver library says, into the log (its texts are its own: never a format).
void driverLog(int kind, const char *text)
{
    // Kinds other than error and warning are logged as information. That branch adds the line end
    // itself, because drivers hand over their text without one.
    if (text == nullptr) return;
    if (kind == LogKind_Err)
        LogErrF(EC_Init, "%s", text);
    else if (kind == LogKind_Warn)
        LogWarnF(EC_Init, "%s", text);
    else
        Log("%s\n", text);
}

} // namespace

// ---- module kinds ----

const char *canif_module2Str(int kind)
{
    // The first row with the kind wins, so 20032 gives "VN2600". The results are string constants
    // that stay valid for the whole run.
    for (const tKindName &k : KindNames)
        if (k.Kind == kind) return k.Display != nullptr ? k.Display : k.Param;
    return "CANIF_Unknown";
}

// Compares the whole name without regard to case: "pcan" gives CANIfMod_PCAN. It looks at the
// parameter name and not the display name, so "PXIe" is recognised but the printed "NI_PXIe" is
// not. NULL or no match gives CANIfMod_Unknown.
int canif_str2Module(const char *name)
{
    if (name != nullptr)
        for (const tKindName &k : KindNames)
            if (strcasecmp(k.Param, name) == 0) return k.Kind;
    return CANIfMod_Unknown;
}

int canif_isVector(int kind)
{
    return kind >= CANIfMod_Vector && kind <= CANIfMod_VectorLast && kind != CANIfMod_PXIe;
}

// ---- helpers shared by the layer's files ----

tCANIf *canif_find(const char *alias)
{
    // Aliases are compared with case, unlike module names, and the first of two equal aliases is
    // returned. Nothing is logged here, which lets callers probe for an interface.
    if (alias == nullptr) return nullptr;
    for (int i = 0; i < CANIf_Mgr.nIfs; ++i)
        if (strcmp(CANIf_Mgr.Ifs[i]->Alias, alias) == 0) return CANIf_Mgr.Ifs[i];
    return nullptr;
}

// Registers a kind's hooks once: a second call with the same Name changes nothing. The record is
// copied, so the caller's need not outlive the call.
void canif_addKindHooks(const tCANIf_KindHooks *hooks)
{
    if (hooks == nullptr || hooks->Name == nullptr) return;
    for (int i = 0; i < CANIf_Mgr.nHooks; ++i)
        if (strcmp(CANIf_Mgr.Hooks[i].Name, hooks->Name) == 0) return;
    // Room for the new entry and an empty one after it: with no hooks yet, two are allocated, the
    // new one goes to index 0 and the blank one to index 1.
    auto *h = static_cast<tCANIf_KindHooks *>(
        realloc(CANIf_Mgr.Hooks, (CANIf_Mgr.nHooks + 2) * sizeof(tCANIf_KindHooks)));
    // A failed realloc leaves the old block intact and still held by the manager, so the hooks
    // registered before keep working.
    if (h == nullptr) return;
    CANIf_Mgr.Hooks = h;
    h[CANIf_Mgr.nHooks] = *hooks;
    // The list owns this copy of the name; CANIf_Cleanup frees it.
    h[CANIf_Mgr.nHooks].Name = strdup(hooks->Name);
    h[++CANIf_Mgr.nHooks] = tCANIf_KindHooks{};
}

// Publishes the record's own counters by address, so the dictionary entries must be removed before
// the record goes. QuantsDeclared tells canif_delete to do that.
void canif_declquants(tCANIf *ifc)
{
    tDDefault *df = DDefaultCreate("%5s.%s.", "CANIf", ifc->Alias[0] ? ifc->Alias : "???");
    DDefUInt(df, "Rx", "", &ifc->Rx, DDictPlace_None);
    DDefUInt(df, "Tx", "", &ifc->Tx, DDictPlace_None);
    DDefDouble(df, "Busload", "%", &ifc->Busload, DDictPlace_None);
    DDefaultDelete(df);
    ifc->QuantsDeclared = 1;
}

// Frees one interface with all it owns, but does not take it out of the table; canif_deleteAll
// resets the table after its loop.
void canif_delete(tCANIf *ifc)
{
    if (ifc == nullptr) return;
    // The driver goes first, while its Data, the record and its library are still there.
    if (ifc->Funcs.Delete) ifc->Funcs.Delete(ifc->IfNum, ifc->Data);
    if (ifc->QuantsDeclared) {
        // The dictionary keeps its entries; they must not point into the freed record.
        const char *a = ifc->Alias[0] ? ifc->Alias : "???";
        for (const char *q : {"Rx", "Tx", "Busload"})
            DDictUndef((std::string("CANIf.") + a + "." + q).c_str());
    }
    freeCbList(ifc->Callbacks);
    freeCbList(ifc->CallbacksFD);
    free(ifc->IdFilters);
    // Must follow the driver's Delete: for a user driver the function slots point into this
    // library's code.
    if (ifc->UserLib.Handle != nullptr) VK_UnloadLibrary(ifc->UserLib.Handle);
    free(ifc->UserLib.Path);
    free(ifc->Alias);
    free(ifc->DevName);
    free(ifc->SVBConfig);
    free(ifc->Key);
    // The record is released with delete and its strings with free, so each must be allocated by
    // the matching means.
    delete ifc;
}

void canif_deleteAll(void)
{
    for (int i = 0; i < CANIf_Mgr.nIfs; ++i) canif_delete(CANIf_Mgr.Ifs[i]);
    free(CANIf_Mgr.Ifs);
    // Cleared at once, so that look-ups find an empty table instead of freed records.
    CANIf_Mgr.Ifs = nullptr;
    CANIf_Mgr.nIfs = 0;
}

// Returns NULL after logging the reason. The handle belongs to the caller: CANIf_Cleanup unloads
// the global one, canif_delete the one stored in an interface.
void *canif_loadLibrary(const char *path)
{
    std::string p = PathJoin(2, SimCore.ProjectDir, path);
    if (p.find('/') == std::string::npos) p = "./" + p; // the file itself, not a search
    void *h = VK_LoadLibrary(p.c_str());
    if (h == nullptr)
        LogErrF(EC_Init, "%s: Could not load library '%s': %s", "CANIf", p.c_str(),
                VK_LoadingErrMsg());
    return h;
}

// Makes the interface a user-driver one and fills its slots by export name: with alias "Car", Send
// is looked up as CANIf_Car_Send. The alias must therefore be set beforehand. The handle is not
// stored here.
void canif_bindLibrary(tCANIf *ifc, void *handle)
{
    ifc->Module = CANIfMod_User;
    // Emptied first, so no function of an earlier binding survives. With a NULL handle all slots
    // stay empty, and the life-cycle calls skip empty slots.
    ifc->Funcs = tCANIf_Funcs{};
    if (handle == nullptr) return;
    const std::string base =
        std::string("CANIf_") + (ifc->Alias[0] ? ifc->Alias : "???") + "_";
    auto sym = [&](const char *slot) { return VK_GetSymbol(handle, (base + slot).c_str()); };
    tCANIf_Funcs &f = ifc->Funcs;
    f.New = reinterpret_cast<tCANIf_NewFunc>(sym("New"));
    f.Init = reinterpret_cast<tCANIf_IfFunc>(sym("Init"));
    f.Init_Finalize = reinterpret_cast<tCANIf_IfFunc>(sym("Init_Finalize"));
    f.Open = reinterpret_cast<tCANIf_IfFunc>(sym("Open"));
    f.In = reinterpret_cast<tCANIf_IfFunc>(sym("In"));
    f.Start = reinterpret_cast<tCANIf_IfFunc>(sym("Start"));
    f.Stop = reinterpret_cast<tCANIf_IfFunc>(sym("Stop"));
    f.Out = reinterpret_cast<tCANIf_IfFunc>(sym("Out"));
    f.Delete = reinterpret_cast<tCANIf_IfFunc>(sym("Delete"));
    f.EnableIds = reinterpret_cast<tCANIf_EnableIdsFunc>(sym("EnableIds"));
    f.Send = reinterpret_cast<tCANIf_SendFunc>(sym("Send"));
    f.Recv = reinterpret_cast<tCANIf_RecvFunc>(sym("Recv"));
    f.SendFD = reinterpret_cast<tCANIf_SendFDFunc>(sym("SendFD"));
    f.RecvFD = reinterpret_cast<tCANIf_RecvFDFunc>(sym("RecvFD"));
    // A driver loaded into the program cannot reach its log (the program exports nothing): one
    // that exports SetLog is handed the layer's way into it before its New runs.
    if (auto setLog = reinterpret_cast<void (*)(tCANIf_DriverLogFunc)>(sym("SetLog"))) setLog(driverLog);
}

// ---- life cycle ----

int CANIf_Init_First(void)
{
    // The variable is read as a set of letters. T, R and C count only together with l: "lT" logs
    // sent frames, "T" alone logs nothing. The letter d works by itself and can only switch
    // quantities on. Without the variable the settings stay as they are.
    if (const char *e = QOR_U8_getenv("CANIF"); e != nullptr) {
        const bool l = strchr(e, 'l') != nullptr;
        CANIf_Settings.LogFrames = l;
        CANIf_Settings.LogFramesTx = l && strchr(e, 'T') != nullptr;
        CANIf_Settings.LogFramesRx = l && strchr(e, 'R') != nullptr;
        CANIf_Settings.LogChannels = l && strchr(e, 'C') != nullptr;
        if (strchr(e, 'd') != nullptr) CANIf_Settings.DeclQuants = 1;
    }
    // Overwrites the manager without freeing anything, so an earlier table must have gone through
    // CANIf_Cleanup, and kind hooks must be registered after this point.
    CANIf_Mgr = tCANIf_Mgr{};
    canIf.Job = tCANIf_Job{};
    // An empty value counts as unset. A library that fails to load leaves a NULL handle and the
    // function still returns 0.
    if (const char *lib = QOR_U8_getenv("CANIF_LIB"); lib != nullptr && lib[0] != '\0')
        CANIf_Mgr.GlobalLib = canif_loadLibrary(lib);
    return 0;
}

int CANIf_Init(void)
{
    for (int i = 0; i < CANIf_Mgr.nIfs; ++i) {
        tCANIf *c = CANIf_Mgr.Ifs[i];
        // A negative slot marks an interface whose module is absent. It is brought to -1 and stays
        // in the table, but gets no set-up, filters, quantities or driver Init. The message counts
        // from 1, whereas CANIf_GetIf counts from 0.
        if (c->Slot < 0) {
            c->Slot = -1;
            LogWarnF(EC_General,
                     "%s: CAN Interface #%d (%s) initialization skipped: module %s not present\n",
                     "CANIf_Init", i + 1, c->Alias, canif_module2Str(c->Module));
            continue;
        }
        // A failure ends the function at once: later interfaces are not set up and the kind hooks
        // do not run.
        if (initByKind(c) < 0) return -1;
        // Filters are handed over before the driver's Init. With none configured, one call asks
        // for standard identifiers in classic frames (1 | 4 = 5); otherwise there is one call per
        // filter.
        if (c->Funcs.EnableIds) {
            if (c->nIdFilters == 0)
                c->Funcs.EnableIds(c->IfNum, CANIf_Match_Std | CANIf_Match_CAN, -1, -1);
            for (int k = 0; k < c->nIdFilters; ++k)
                c->Funcs.EnableIds(c->IfNum, c->IdFilters[k].Matchcode, c->IdFilters[k].ID,
                                   c->IdFilters[k].NumIds);
        }
        if (CANIf_Settings.DeclQuants) canif_declquants(c);
        if (c->Funcs.Init) c->Funcs.Init(c->IfNum, c->Data);
    }
    // Runs after the loop, so a kind's hook finds all of its present interfaces already
    // initialised.
    passHooks(&tCANIf_KindHooks::Init);
    return 0;
}

// Second pass, after CANIf_Init has finished with the whole table. It does not test Slot, so
// interfaces skipped there are printed and finalised too.
int CANIf_Init_Finalize(void)
{
    for (int i = 0; i < CANIf_Mgr.nIfs; ++i) {
        tCANIf *c = CANIf_Mgr.Ifs[i];
        if (CANIf_Settings.LogChannels) printConfig(c);
        if (c->Funcs.Init_Finalize) c->Funcs.Init_Finalize(c->IfNum, c->Data);
    }
    passHooks(&tCANIf_KindHooks::Init_Finalize);
    // Set last, when the drivers and hooks are through; CANIf_Cleanup clears it before touching
    // anything else.
    canIf.InitOk = 1;
    return 0;
}

int CANIf_Cleanup(void)
{
    canIf.InitOk = 0;
    canIf.ParamTStamp = 0;
    free(canIf.ParamFName);
    free(canIf.ParamFPath);
    // Reset after the free, so that a repeated clean-up does no harm here and CANIf_GetParamFile
    // returns NULL.
    canIf.ParamFName = canIf.ParamFPath = nullptr;
    if (canIf.ParamInf != nullptr) InfoDelete(canIf.ParamInf);
    canIf.ParamInf = nullptr;
    if (canifJob_Destroy()) {
        // The left step still reads the interface records, calls their driver functions and
        // the kinds' hooks: all of them stay (the program is ending); a later clean-up frees them.
        return 0;
    }
    canif_deleteAll();
    // Comes after the interfaces are deleted, since a driver function bound from this library may
    // be called while they go.
    if (CANIf_Mgr.GlobalLib != nullptr) VK_UnloadLibrary(CANIf_Mgr.GlobalLib);
    CANIf_Mgr.GlobalLib = nullptr;
    for (int i = 0; i < CANIf_Mgr.nHooks; ++i) {
        // The kinds clean up after their interfaces are gone, so a Cleanup hook must not expect to
        // find them in the table.
        if (CANIf_Mgr.Hooks[i].Cleanup) CANIf_Mgr.Hooks[i].Cleanup();
        free(const_cast<char *>(CANIf_Mgr.Hooks[i].Name));
    }
    free(CANIf_Mgr.Hooks);
    CANIf_Mgr.Hooks = nullptr;
    CANIf_Mgr.nHooks = 0;
    CANIf_Mgr.nIfs = 0;
    return 0;
}

// ---- interfaces by alias and number ----

const char *CANIf_GetParamFile(void)
{
    // Hands out the layer's own string: not to be freed, and valid until CANIf_Cleanup.
    return canIf.ParamFPath;
}

void CANIf_IdText(uint32_t id, char *buf, size_t size)
{
    // Bit 31 marks an extended identifier and the low 29 bits hold its value: 0x80000123 becomes
    // "0x123 (extended)", 0x123 becomes "0x123". Text that does not fit in size is cut.
    snprintf(buf, size, "0x%X%s", static_cast<unsigned>(id & 0x1FFFFFFFu),
             (id & 0x80000000u) != 0 ? " (extended)" : "");
}

tCANIf *CANIf_FindIf(const char *alias)
{
    return canif_find(alias);
}

tCANIf *CANIf_GetIf(int ifNum)
{
    // Valid numbers run from 0 to nIfs - 1; others give NULL without a message, which ifByNum adds
    // for its callers.
    if (ifNum < 0 || ifNum >= CANIf_Mgr.nIfs) return nullptr;
    return CANIf_Mgr.Ifs[ifNum];
}

int CANIf_Open(const char *alias)
{
    tCANIf *c = ifByAlias(alias, "CANIf_Open", true);
    if (c == nullptr) return -1;
    // The driver's result is dropped: the number returned says that the alias exists, not that
    // opening succeeded.
    if (c->Funcs.Open) c->Funcs.Open(c->IfNum, c->Data);
    return c->IfNum;
}

// Returns 0 when it starts the interface, 1 when it was already running and -1 for an unknown
// alias. Bit 0 of State holds the running mark, so the driver's Start is not called twice in a
// row.
int CANIf_Start(const char *alias)
{
    tCANIf *c = ifByAlias(alias, "CANIf_Start");
    if (c == nullptr) return -1;
    if (c->State & 1) return 1;
    // Marked before the driver is called, so the driver already finds the interface running.
    c->State |= 1;
    if (c->Funcs.Start) c->Funcs.Start(c->IfNum, c->Data);
    return 0;
}

int CANIf_Stop(const char *alias)
{
    tCANIf *c = ifByAlias(alias, "CANIf_Stop");
    if (c == nullptr) return -1;
    if (!(c->State & 1)) return 1;
    // Clears bit 0 and leaves the other bits of State alone. Stopping a stopped interface returns
    // 1 without calling the driver.
    c->State &= ~1u;
    if (c->Funcs.Stop) c->Funcs.Stop(c->IfNum, c->Data);
    return 0;
}

int CANIf_GetIfNum(const char *alias)
{
    const tCANIf *c = ifByAlias(alias, "CANIf_GetIfNum");
    return c != nullptr ? c->IfNum : -1;
}

int CANIf_GetSlot(const char *alias)
{
    const tCANIf *c = ifByAlias(alias, "CANIf_GetSlot");
    // -1 has two meanings: no such alias, or an interface whose module CANIf_Init found absent.
    return c != nullptr ? c->Slot : -1;
}

int CANIf_GetChannel(const char *alias)
{
    const tCANIf *c = ifByAlias(alias, "CANIf_GetChannel");
    return c != nullptr ? c->Channel : -1;
}

int CANIf_GetSlotByIfNum(int ifNum)
{
    const tCANIf *c = ifByNum(ifNum, "CANIf_GetSlotByIfNum");
    return c != nullptr ? c->Slot : -1;
}

int CANIf_GetChannelByIfNum(int ifNum)
{
    const tCANIf *c = ifByNum(ifNum, "CANIf_GetChannelByIfNum");
    return c != nullptr ? c->Channel : -1;
}

const char *CANIf_GetIfAlias(int ifNum)
{
    const tCANIf *c = ifByNum(ifNum, "CANIf_GetIfAlias");
    // Points into the interface record, so it is valid until that interface is deleted.
    return c != nullptr ? c->Alias : nullptr;
}

// Copies the filters and returns their count, 0 when there is nothing to copy. A caller's own
// array must have room for all of them; when *filters is NULL an array is allocated, which the
// caller frees.
int CANIf_GetFilter(const char *alias, tCANIf_Filter **filters)
{
    const tCANIf *c = ifByAlias(alias, "CANIf_GetFilter");
    if (c == nullptr || filters == nullptr || c->IdFilters == nullptr) return 0;
    // One zeroed entry more than needed: three filters give four entries, the last one blank. An
    // array brought by the caller gets no such end mark.
    if (*filters == nullptr) {
        *filters = static_cast<tCANIf_Filter *>(calloc(c->nIdFilters + 1, sizeof(tCANIf_Filter)));
        if (*filters == nullptr) return 0;
    }
    memcpy(*filters, c->IdFilters, c->nIdFilters * sizeof(tCANIf_Filter));
    return c->nIdFilters;
}

int CANIf_GetDataByName(const char *alias, tCANIf_Data *data)
{
    // An empty alias is refused here without the warning that an unknown one gets.
    if (alias == nullptr || alias[0] == '\0' || data == nullptr) return -1;
    const tCANIf *c = ifByAlias(alias, "CANIf_GetDataByName");
    if (c == nullptr) return -1;
    fillData(c, data);
    return 0;
}

int CANIf_GetDataByChannel(int slot, int channel, tCANIf_Data *data)
{
    if (data == nullptr) return -1;
    for (int i = 0; i < CANIf_Mgr.nIfs; ++i) {
        const tCANIf *c = CANIf_Mgr.Ifs[i];
        // The first interface with this slot and channel is taken; finding none returns -1 without
        // a message.
        if (c->Slot == slot && c->Channel == channel) {
            fillData(c, data);
            return 0;
        }
    }
    return -1;
}

// ---- receive callbacks ----

int CANIf_AddCallback(int ifNum, tCANIf_RxCallback fn, void *data)
{
    tCANIf *c = ifByNum(ifNum, "CANIf_AddCallback");
    // The function pointer is stored untyped. Classic and FD callbacks live in separate lists,
    // which is how a reader knows the type to cast back to.
    return c != nullptr ? addCb(c->Callbacks, reinterpret_cast<void *>(fn), data) : -1;
}

int CANIf_AddCallbackFD(int ifNum, tCANIf_RxCallbackFD fn, void *data)
{
    tCANIf *c = ifByNum(ifNum, "CANIf_AddCallbackFD");
    return c != nullptr ? addCb(c->CallbacksFD, reinterpret_cast<void *>(fn), data) : -1;
}

int CANIf_DeleteCallback(int ifNum, tCANIf_RxCallback fn, void *data)
{
    tCANIf *c = ifByNum(ifNum, "CANIf_DeleteCallback");
    // Needs the same function and data as when added. -1 stands for an unknown interface as well
    // as for an empty list.
    return c != nullptr ? deleteCb(c->Callbacks, reinterpret_cast<void *>(fn), data) : -1;
}

int CANIf_DeleteCallbackFD(int ifNum, tCANIf_RxCallbackFD fn, void *data)
{
    tCANIf *c = ifByNum(ifNum, "CANIf_DeleteCallbackFD");
    return c != nullptr ? deleteCb(c->CallbacksFD, reinterpret_cast<void *>(fn), data) : -1;
}

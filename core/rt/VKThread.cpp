// Thread registry: a table of 64 kind slots with their attributes and sorted instance lists,
// each slot holding a thread object of the system layer. Changed only at start-up, test-run
// start and end and clean-up (never from two threads at once); the cycle only reads it.
// Owns the thread objects of the kinds and instances and the names of user kinds and instances.
#include "core/rt/VKThread.h"

#include "core/rt/Log.h"
#include "core/rt/SysTime.h"
#include "sys/QOR_U8.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Non-zero makes the functions below write trace lines to the log. It does not change what they
// do.
int _VKThreadDebug = 0;

namespace {

// A kind slot or an instance record.
struct tVKThread {
    int32_t Id;          // kind code (kind + 1) * 1000000, or the instance id; 0: slot unused
    const char *Name;    // kind or instance name
    bool OwnName;        // Name is a heap copy (user kinds, instances)
    tQORThread *Thread;  // thread object; NULL after a cancellation or clean-up
    int32_t Prio;        // native priority (attribute 2)
    int32_t LowPrio;     // native low priority (attribute 3)
    int32_t Reserved;    // attribute 1, always 0
    int32_t StackSize;   // bytes (attribute 0)
    int32_t MultiThread; // 0 or 1 (attribute 5)
    tVKThread *Next;     // next instance (instance records, Freelist)
    tVKThread *Inst;     // head of the instance list, ascending ids (kind slots)
};

// The priorities are stored as selectors rather than native values, because VKTh_Init may replace
// the values for normal and real-time priority from the environment. prioValue translates them
// when the slots are filled.
struct tKindDef {
    const char *Name;
    int32_t StackSizeRT, StackSize; // real-time mode / otherwise [bytes]
    int PrioRT, Prio;               // which priority value: 0 low, 1 normal, 2 RT, 3 RT max
    int LowPrioRT, LowPrio;
    int MultiRT, Multi; // multi-thread flag real-time / otherwise
};

enum { P_Low, P_Normal, P_RT, P_RTMax };

// The position of a row is its kind number: VKTh_Init copies row k into slot k. The order must
// therefore match the kind constants, and a new fixed kind needs both a row and a constant.
const tKindDef FixedKinds[VKTh_nFixedKinds] = {
    {"Main", 10240, 10240, P_RT, P_Normal, P_Normal, P_Low, 0, 0},
    {"Logging", 51200, 51200, P_Normal, P_Normal, P_Low, P_Low, 1, 0},
    {"DStore", 102400, 102400, P_Normal, P_Normal, P_Low, P_Low, 1, 0},
    {"Driver", 102400, 102400, P_Normal, P_Normal, P_Low, P_Low, 1, 0},
    {"Sim_Start", 972800, 972800, P_Normal, P_Normal, P_Low, P_Low, 1, 1},
    {"Sim_End", 972800, 972800, P_Normal, P_Normal, P_Low, P_Low, 1, 1},
    {"OverSample", 102400, 102400, P_RTMax, P_Normal, P_Low, P_Low, 0, 0},
    {"XCP", 972800, 102400, P_Normal, P_Normal, P_Low, P_Low, 1, 0},
    {"Sensor", 102400, 102400, P_Normal, P_Normal, P_Low, P_Low, 1, 1},
    {"TrfSmartGen", 102400, 102400, P_Normal, P_Normal, P_Low, P_Low, 1, 1},
    {"Model", 102400, 102400, P_Normal, P_Normal, P_Low, P_Low, 1, 1},
};

enum { UserStackSize = 102400, InstNameLen = 14 };

} // namespace

// Static storage starts zeroed, so before VKTh_Init each slot has Id 0 and lookups fail.
// VKTh_Define can already fill user slots at that stage.
static tVKThread VKThreads[VKTh_nKinds];
// Spare instance records, filled by VKTh_Init and by VKTh_DelInst. VKTh_AddInst takes from here
// first and turns to malloc when the list is empty.
static tVKThread *Freelist = nullptr;
static bool s_initDone = false;
static bool s_prioWarned = false;
static int s_deniedBase = 0; // refusals of the thread layer before VKTh_Init (not ours)

static int VKPrio_Low = -1;
static int VKPrio_Normal = 0;
static int VKPrio_RT = 1;
static int VKPrio_RT_Max = 2;

static int prioValue(int which)
{
    switch (which) {
    case P_Low:
        return VKPrio_Low;
    case P_RT:
        return VKPrio_RT;
    case P_RTMax:
        return VKPrio_RT_Max;
    default:
        return VKPrio_Normal;
    }
}

// Callers may name a kind by its plain number or by its code. 3000002 gives 3000002 / 1000000 - 1
// = 2, whereas a number between 64 and 999999 gives -1, which valid_thread_kind rejects.
static int kindOf(int id)
{
    return id <= 63 ? id : id / VKTh_CodeFactor - 1;
}
static int32_t codeOf(int kind)
{
    // The added 1 keeps the code of kind 0 different from 0, the mark of an unused slot.
    return (kind + 1) * VKTh_CodeFactor;
}
static const char *nameOf(const char *name)
{
    return name != nullptr ? name : "(null)";
}

static bool valid_thread_kind(int kind)
{
    if (kind >= 0 && kind < VKTh_nKinds && VKThreads[kind].Id != 0) return true;
    if (_VKThreadDebug) Log("VKThread: valid_thread_kind(%d): invalid\n", kind);
    return false;
}

// The kind slot or instance record that id names; NULL (with a trace line) when none.
static tVKThread *locate_thread_instance(int id, const char *label)
{
    int kind = kindOf(id);
    if (valid_thread_kind(kind)) {
        tVKThread *slot = &VKThreads[kind];
        // Plain kind numbers and multiples of the factor mean the slot itself; other numbers are
        // searched among the kind's instances.
        if (id == kind || id % VKTh_CodeFactor == 0) return slot;
        for (tVKThread *in = slot->Inst; in != nullptr; in = in->Next)
            if (in->Id == id) return in;
    }
    if (_VKThreadDebug) Log("VKThread: %s: Instance %u not found\n", label, (unsigned)id);
    return nullptr;
}

// A fresh thread object with the record's name, stack size and priority.
static tQORThread *newThreadObject(const tVKThread *t)
{
    // The object is created without a function; VKTh_Create2 supplies it just before the start. A
    // refused priority does not fail the creation, but shows up later through
    // VKTh_WarnPriorityDenied.
    tQORThread *th = QORThread_Create(nullptr, nullptr);
    if (th == nullptr) return nullptr;
    QORThread_SetName(th, t->Name);
    QORThread_SetStackSize(th, (uint64_t)t->StackSize);
    QORThread_SetPriorityEx(th, t->Prio);
    return th;
}

// Stops a thread unless it finished, then destroys its object.
static void dropThread(tVKThread *t)
{
    if (t->Thread == nullptr) return;
    if (QORThread_GetState(t->Thread) != 5) QORThread_Stop(t->Thread);
    QORThread_Destroy(t->Thread);
    t->Thread = nullptr;
}

static void freeName(tVKThread *t)
{
    // Fixed kinds point to the literals in FixedKinds, which must not be freed, so ownership is
    // decided by the flag and not by the pointer.
    if (t->OwnName) free((void *)t->Name);
    t->Name = nullptr;
    t->OwnName = false;
}

// ---- life cycle ----

int VKTh_Init(void)
{
    // A repeated initialisation first releases everything from the previous one, so thread objects
    // and ids obtained earlier are no longer valid afterwards.
    if (s_initDone) {
        VKTh_Cleanup();
    } else {
        // Kinds defined before the first initialisation (a model's start-up in a tool or test
        // that never initialised the registry) own their name and thread object: release them
        // before the table starts afresh.
        for (int k = VKTh_FirstUserKind; k < VKTh_nKinds; ++k) {
            dropThread(&VKThreads[k]);
            freeName(&VKThreads[k]);
        }
    }
    memset(VKThreads, 0, sizeof VKThreads);
    for (int i = 0; i < VKTh_InitialInstanceCount; ++i) {
        auto *rec = (tVKThread *)calloc(1, sizeof(tVKThread));
        // Running short here is not an error; the free list is merely shorter and VKTh_AddInst
        // allocates when needed.
        if (rec == nullptr) break;
        rec->Next = Freelist;
        Freelist = rec;
    }
    s_initDone = true;
    s_prioWarned = false;
    // The count is taken before the priorities below are applied, so refusals met while building
    // the table are included in the warning.
    s_deniedBase = QORThread_GetPriorityDenied();

    // The defaults are restored because an earlier initialisation may have changed them from the
    // environment. This and the two lookups must come before the table is filled, since the slots
    // store the translated values. The highest real-time value has no variable and stays 2.
    VKPrio_Low = -1;
    VKPrio_Normal = 0;
    VKPrio_RT = 1;
    VKPrio_RT_Max = 2;
    if (const char *env = QOR_U8_getenv("SIMNETPRIO_RT")) VKPrio_RT = (int)strtol(env, nullptr, 10);
    if (const char *env = QOR_U8_getenv("SIMNETPRIO_NORMAL"))
        VKPrio_Normal = (int)strtol(env, nullptr, 10);

    // VK_RT_active is read once here, so SysInitRT must have run before. A later change of the
    // mode would not reach the slots.
    const bool rt = VK_RT_active != 0;
    for (int k = 0; k < VKTh_nFixedKinds; ++k) {
        const tKindDef &d = FixedKinds[k];
        tVKThread *t = &VKThreads[k];
        t->Id = codeOf(k);
        t->Name = d.Name;
        t->Prio = prioValue(rt ? d.PrioRT : d.Prio);
        t->LowPrio = prioValue(rt ? d.LowPrioRT : d.LowPrio);
        t->StackSize = rt ? d.StackSizeRT : d.StackSize;
        t->MultiThread = rt ? d.MultiRT : d.Multi;
        // The main thread is already running, so its handle is fetched instead of a new object
        // being made, and its priority takes effect at once.
        if (k == VKTh_Main) {
            t->Thread = QORThread_GetHandle();
            QORThread_SetPriorityEx(t->Thread, t->Prio);
        } else {
            // A failed creation leaves NULL in the slot without an error here; VKTh_Create2 tries
            // again when the kind is started.
            t->Thread = newThreadObject(t);
        }
    }

    // The return value reflects the affinity rules alone; without the variable it is 0.
    const char *rules = QOR_U8_getenv("VKTHREAD_AFFINITY");
    return rules != nullptr ? QORThread_SetAffinityRules(rules) : 0;
}

void VKTh_Cleanup(void)
{
    if (_VKThreadDebug) Log("VKThread: VKTh_Cleanup()\n");
    while (Freelist != nullptr) {
        tVKThread *rec = Freelist;
        Freelist = rec->Next;
        free(rec);
    }
    for (int k = 0; k < VKTh_nKinds; ++k) {
        tVKThread *slot = &VKThreads[k];
        // Threads of a kind and its instances are stopped before their names and records go. The
        // main slot is left out because stopping it would end the calling thread.
        if (k != VKTh_Main) dropThread(slot);
        while (slot->Inst != nullptr) {
            tVKThread *in = slot->Inst;
            slot->Inst = in->Next;
            dropThread(in);
            freeName(in);
            free(in);
        }
        freeName(slot);
    }
    memset(VKThreads, 0, sizeof VKThreads); // the main thread's own object stays with its layer
    QORThread_CleanupAffinityRules();
    s_initDone = false;
}

// ---- kinds and instances ----

int VKTh_Define(const char *name)
{
    if (name == nullptr) name = "UserDefined";
    if (_VKThreadDebug) Log("VKThread: VKTh_Define(%s)\n", name);
    for (int k = VKTh_FirstUserKind; k < VKTh_nKinds; ++k) {
        tVKThread *t = &VKThreads[k];
        if (t->Id != 0) {
            // Defining the same name again returns the existing kind. User slots fill from the
            // front and are released together, so reaching an unused slot shows that the name is
            // not defined further on. Fixed kinds are not compared.
            if (strcmp(t->Name, name) == 0) return k;
            continue;
        }
        char *copy = strdup(name);
        if (copy == nullptr) return -1;
        t->Id = codeOf(k);
        t->Name = copy;
        t->OwnName = true;
        t->Prio = VKPrio_Normal;
        t->LowPrio = VKPrio_Low;
        t->Reserved = 0;
        t->StackSize = UserStackSize;
        t->MultiThread = 1;
        // The kind counts as defined even if this gives NULL; the object is then made at the first
        // start. A result of -1 means that the name could not be copied or that the table is full.
        t->Thread = newThreadObject(t);
        return k;
    }
    return -1;
}

int VKTh_AddInst(int kind, const char *name)
{
    if (_VKThreadDebug) Log("VKThread: VKTh_AddInst(%d, %s)\n", kind, nameOf(name));
    if (kind < 0 || kind >= VKTh_nKinds || !valid_thread_kind(kind)) return -1;
    tVKThread *slot = &VKThreads[kind];

    tVKThread *rec = Freelist;
    if (rec != nullptr)
        Freelist = rec->Next;
    else if ((rec = (tVKThread *)malloc(sizeof(tVKThread))) == nullptr)
        return -1;
    // A record from the free list still holds the data of its last use, and one from malloc is
    // uninitialised.
    memset(rec, 0, sizeof *rec);
    // The attributes are copied at this moment, so a later VKTh_AttribSet on the kind does not
    // reach existing instances. The multi-thread flag is not inherited: an instance starts a real
    // thread even where its kind does not.
    rec->Reserved = slot->Reserved;
    rec->Prio = slot->Prio;
    rec->LowPrio = slot->LowPrio;
    rec->StackSize = slot->StackSize;
    rec->MultiThread = 1;

    // Smallest free number: one past the unbroken run of ids that starts at the kind's code.
    int32_t id = slot->Id + 1;
    tVKThread *prev = nullptr;
    // With instances 2000001, 2000002 and 2000004 the loop stops at the gap, giving id 2000003 and
    // prev at 2000002. The number of a deleted instance is thus given out again.
    for (tVKThread *in = slot->Inst; in != nullptr && in->Id == id; in = in->Next) {
        prev = in;
        ++id;
    }
    rec->Id = id;

    char buf[InstNameLen + 1];
    if (name == nullptr) {
        // An unnamed instance is called after its kind and number, such as "Logging.1", cut to 14
        // characters. A name given by the caller is kept at full length.
        snprintf(buf, sizeof buf, "%s.%d", slot->Name, (int)(id - slot->Id));
        name = buf;
    }
    rec->Name = strdup(name);
    rec->OwnName = rec->Name != nullptr;
    rec->Thread = rec->Name != nullptr ? newThreadObject(rec) : nullptr;
    // This test covers both a failed name copy and a failed thread object. The record is not
    // linked into the kind yet, so returning it to the free list undoes the call.
    if (rec->Thread == nullptr) {
        freeName(rec);
        rec->Next = Freelist;
        Freelist = rec;
        return -1;
    }
    if (slot->Thread != nullptr) {
        // An instance starts with the processors of its kind; a mask of 0 is taken as none set.
        uint64_t mask = QORThread_GetAffinityMask(slot->Thread);
        if (mask != 0) QORThread_SetAffinityMask(rec->Thread, mask);
    }

    // Inserting right after the unbroken run keeps the ids ascending, which the search for the
    // next free number depends on.
    rec->Next = prev != nullptr ? prev->Next : slot->Inst;
    if (prev != nullptr)
        prev->Next = rec;
    else
        slot->Inst = rec;
    return id;
}

void VKTh_DelInst(int id)
{
    if (_VKThreadDebug) Log("VKThread: VKTh_DelInst(%d)\n", id);
    // Kinds cannot be deleted: this turns away their plain numbers as well as their codes.
    if (id < VKTh_CodeFactor || id % VKTh_CodeFactor == 0) return;
    int kind = kindOf(id);
    if (kind < 0 || kind >= VKTh_nKinds || VKThreads[kind].Id == 0) return;
    // Walking over the links instead of the records lets the head of the list be removed like the
    // others. The thread is stopped before the record is reused.
    for (tVKThread **link = &VKThreads[kind].Inst; *link != nullptr; link = &(*link)->Next) {
        tVKThread *in = *link;
        if (in->Id != id) continue;
        *link = in->Next;
        dropThread(in);
        freeName(in);
        in->Next = Freelist;
        Freelist = in;
        return;
    }
}

// The id selects the kind to search and must itself exist. The kind's own name is compared first,
// then its instances: VKTh_Lookup(2, "DStore.1") gives 3000001 when that instance exists. Without
// a name the result is the kind number.
int VKTh_Lookup(int id, const char *name)
{
    tVKThread *t = locate_thread_instance(id, "VKTh_Lookup()");
    if (t == nullptr) return -1;
    int kind = kindOf(id);
    const tVKThread *slot = &VKThreads[kind];
    if (name == nullptr || strcmp(name, slot->Name) == 0) return kind;
    for (const tVKThread *in = slot->Inst; in != nullptr; in = in->Next)
        if (strcmp(in->Name, name) == 0) return in->Id;
    return -1;
}

// ---- attributes ----

int VKTh_AttribSet(int id, int attrib, int value)
{
    tVKThread *t = locate_thread_instance(id, "VKTh_AttribSet()");
    if (t == nullptr) return -1;
    switch (attrib) {
    case VKTh_Attr_Prio:
        // Just the record changes. The thread keeps its priority until VKTh_SetHighPriority or
        // VKTh_SetLowPriority applies the value, or until a new thread object is made from the
        // record.
        t->Prio = value;
        return 0;
    case VKTh_Attr_LowPrio:
        t->LowPrio = value;
        return 0;
    case VKTh_Attr_MultiThread:
        t->MultiThread = value != 0;
        return 0;
    default:
        LogErrF(EC_General, "%s thread: 'Set' of illegal attribute %d", t->Name, attrib);
        return -1;
    }
}

int VKTh_AttribGet(int id, int attrib)
{
    tVKThread *t = locate_thread_instance(id, "VKTh_AttribGet()");
    // 0 is also a legal attribute value, for instance the default normal priority, so the result
    // alone does not tell an unknown id from a real value.
    if (t == nullptr) return 0;
    switch (attrib) {
    case VKTh_Attr_StackSize:
        return t->StackSize;
    case VKTh_Attr_Reserved:
        return t->Reserved;
    case VKTh_Attr_Prio:
        return t->Prio;
    case VKTh_Attr_LowPrio:
        return t->LowPrio;
    case VKTh_Attr_MultiThread:
        return t->MultiThread;
    default:
        LogErrF(EC_General, "%s thread: 'Get' of illegal attribute %d", t->Name, attrib);
        return 0;
    }
}

// ---- threads ----

int VKTh_Create2(int id, tQORThreadFunc routine, void *arg)
{
    tVKThread *t = locate_thread_instance(id, "VKTh_Create*()");
    if (t == nullptr) return -1;

    // A kind whose thread finished (or was cancelled) gets a fresh object from the slot's
    // current attributes; the affinity given to the old object is kept for the new one.
    if (t->Id == codeOf(kindOf(id)) && kindOf(id) != VKTh_Main &&
        (t->Thread == nullptr || QORThread_GetState(t->Thread) == 5)) {
        uint64_t mask = 0;
        if (t->Thread != nullptr) {
            // The mask must be read before the object is destroyed. Instances do not come through
            // this branch, so one whose thread was cancelled gets -1 below.
            mask = QORThread_GetAffinityMask(t->Thread);
            QORThread_Destroy(t->Thread);
        }
        t->Thread = newThreadObject(t);
        if (t->Thread != nullptr && mask != 0) QORThread_SetAffinityMask(t->Thread, mask);
    }

    if (_VKThreadDebug)
        Log("VKThread: VKTh_Create*(%u / %s), enabled=%d\n", (unsigned)id, t->Name, t->MultiThread);
    // With the flag off nothing is started and the result is still 0, as for Logging in
    // accelerated mode. Callers that need to know whether a thread runs must ask VKTh_isActive.
    if (!t->MultiThread) return 0;
    if (t->Thread == nullptr) return -1;

    QORThread_SetFunction(t->Thread, routine, arg);
    int rc = QORThread_Start(t->Thread);
    // Detaching is tied to a successful start; a thread that failed to start keeps its object in
    // the record for another attempt.
    if (rc == 0) QORThread_Detach(t->Thread);
    VKTh_WarnPriorityDenied();
    return rc;
}

int VKTh_Create(int id, tQORThreadFunc routine)
{
    return VKTh_Create2(id, routine, nullptr);
}

int VKTh_isActive(int id)
{
    tVKThread *t = locate_thread_instance(id, "VKTh_isActive()");
    if (t == nullptr) return 0;
    int state = QORThread_GetState(t->Thread);
    // States 1 to 3 count as active, the same range in which VKTh_Cancel acts; the two tests must
    // stay in step.
    return state >= 1 && state <= 3;
}

void VKTh_Cancel(int id)
{
    tVKThread *t = locate_thread_instance(id, "VKTh_Cancel()");
    if (t == nullptr) return;
    if (_VKThreadDebug) Log("VKThread: VKTh_Cancel(%s)\n", t->Name);
    int state = QORThread_GetState(t->Thread);
    if (state < 1 || state > 3) return;
    // If the stop fails, the object stays in the record, so the thread remains reachable for a
    // later call.
    if (QORThread_Stop(t->Thread) != 0) {
        LogErrF(EC_General, "VKTh_Cancel() failed for thread %s", t->Name);
        return;
    }
    // The detached object is freed when its thread has ended; the slot forgets it, and the next
    // VKTh_Create makes a fresh one.
    QORThread_Destroy(t->Thread);
    t->Thread = nullptr;
}

void VKTh_Exit(int id)
{
    if (_VKThreadDebug) {
        tVKThread *t = locate_thread_instance(id, "VKTh_Exit()");
        Log("VKThread: VKTh_Exit(%s)\n", t != nullptr ? t->Name : "(null)");
    }
    // This ends the calling thread whatever id says; id serves only the trace line.
    QORThread_Exit(nullptr);
}

void VKTh_Yield(void)
{
    QORThread_Yield();
}

static int setPriority(int id, bool high, const char *label)
{
    tVKThread *t = locate_thread_instance(id, label);
    if (t == nullptr) return -1;
    // The label ends in "()", and dropping two characters lets the trace read like a call, for
    // example VKTh_SetHighPriority(Main).
    if (_VKThreadDebug) Log("VKThread: %.*s(%s)\n", (int)strlen(label) - 2, label, t->Name);
    int rc = QORThread_SetPriorityEx(t->Thread, high ? t->Prio : t->LowPrio);
    VKTh_WarnPriorityDenied();
    return rc;
}

int VKTh_SetHighPriority(int id)
{
    return setPriority(id, true, "VKTh_SetHighPriority()");
}
int VKTh_SetLowPriority(int id)
{
    return setPriority(id, false, "VKTh_SetLowPriority()");
}

int VKTh_AffinitySet(int id, int processor)
{
    tVKThread *t = locate_thread_instance(id, "VKTh_AffinitySet()");
    if (t == nullptr) return -1;
    if (QORThread_SetAffinity(t->Thread, processor) != 0) {
        LogWarnF(EC_General, "VKTh_AffinitySet() not implemented on this platform\n");
        return -1;
    }
    return 0;
}

int VKTh_AffinityClr(int id, int processor)
{
    tVKThread *t = locate_thread_instance(id, "VKTh_AffinityClr()");
    if (t == nullptr) return -1;
    // Every negative processor number is turned into -1, the value VKTh_AffinityClrAll passes to
    // clear the whole set.
    if (QORThread_ClearAffinity(t->Thread, processor < 0 ? -1 : processor) != 0) {
        LogWarnF(EC_General, "VKTh_AffinityClr() not implemented on this platform\n");
        return -1;
    }
    return 0;
}

int VKTh_AffinityClrAll(int id)
{
    tVKThread *t = locate_thread_instance(id, "VKTh_AffinityClrAll()");
    if (t == nullptr) return -1;
    if (QORThread_ClearAffinity(t->Thread, -1) != 0) {
        LogWarnF(EC_General, "VKTh_AffinityClrAll() not implemented on this platform\n");
        return -1;
    }
    return 0;
}

int VKTh_WarnPriorityDenied(void)
{
    // Refusals from the thread layer count from the last initialisation, those from SysTime in
    // full. With 3 at initialisation, 5 now and 1 from SysTime the sum is 5 - 3 + 1 = 3.
    int denied = QORThread_GetPriorityDenied() - s_deniedBase + SysGetPriorityDenied();
    // The warning appears once per initialisation, since VKTh_Init resets the flag. That makes it
    // cheap to call after each start or priority change; 1 is returned just by the call that
    // logged.
    if (s_prioWarned || denied <= 0) return 0;
    s_prioWarned = true;
    LogWarnF(EC_General, "The operating system refuses raised priorities to this process: "
                         "the simulation runs with normal scheduling, real-time pacing may "
                         "suffer (grant CAP_SYS_NICE or raise RLIMIT_RTPRIO/RLIMIT_NICE)");
    return 1;
}

// ---- mutexes and semaphores ----

int VKTh_MutexInit(tQORMutex **mutex)
{
    *mutex = QORMutex_Create();
    // Creation reports failure through the handle, which is translated here into the 0 or -1 used
    // by the registry.
    return *mutex != nullptr ? 0 : -1;
}

int VKTh_MutexDestroy(tQORMutex **mutex)
{
    int rc = QORMutex_Destroy(*mutex);
    *mutex = nullptr;
    // The caller's handle is cleared even when the layer reports an error, so the result is the
    // one remaining sign of a failed destruction.
    return rc;
}

int VKTh_MutexLock(tQORMutex **mutex)
{
    // Like the other lock and semaphore calls below, this hands back the layer's result unchanged
    // and logs nothing, so callers must check it themselves.
    return QORMutex_Lock(*mutex);
}
int VKTh_MutexUnlock(tQORMutex **mutex)
{
    return QORMutex_Unlock(*mutex);
}

int VKTh_SemCreate(tQORSemaphore **sem, int initialCount)
{
    *sem = QORSemaphore_Create(initialCount);
    return *sem != nullptr ? 0 : -1;
}

int VKTh_SemDestroy(tQORSemaphore **sem)
{
    int rc = QORSemaphore_Destroy(*sem);
    *sem = nullptr;
    // As with mutexes, the handle is gone whatever the result; threads must have finished using
    // the semaphore by then.
    return rc;
}

int VKTh_SemSignal(tQORSemaphore **sem)
{
    return QORSemaphore_Signal(*sem);
}
int VKTh_SemWait(tQORSemaphore **sem)
{
    return QORSemaphore_Wait(*sem);
}
int VKTh_SemTryWait(tQORSemaphore **sem)
{
    return QORSemaphore_TryWait(*sem);
}
int VKTh_SemTimedWait(tQORSemaphore **sem, uint32_t timeoutUs)
{
    // The timeout is passed on in microseconds without conversion; its 32 bits limit a wait to
    // about 4295 seconds.
    return QORSemaphore_TimedWait(*sem, timeoutUs);
}

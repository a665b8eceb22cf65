// The stand-ins' shared in-memory bus and call journal (StandInBus.h): fixed tables, so that
// a stand-in call allocates nothing and a benchmark through the stand-ins counts only the
// adapter's work.
#include "tests/cosim/canif/StandInBus.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct tNode {
    int Used;
    char Owner[16];
    unsigned Key;
    tStandInFrame Queue[StandInBus_QueueSize];
    int Head, Count;
    int TxRoom; // -1: no limit
};

struct tArmed {
    char Call[32];
    int Count; // -1 always
    long Status;
};

tNode Nodes[StandInBus_nNodes];
char Calls[StandInBus_nCalls][256];
int nCalls;
int Recording = 1;
tArmed Armed[16];
int nArmed;
long Dropped;

bool push(tNode &n, const tStandInFrame &f)
{
    if (n.Count == StandInBus_QueueSize) return false;
    n.Queue[(n.Head + n.Count++) % StandInBus_QueueSize] = f;
    return true;
}

bool valid(int node)
{
    return node >= 0 && node < StandInBus_nNodes && Nodes[node].Used;
}

} // namespace

STANDIN_EXPORT void StandInBus_Reset(void)
{
    for (tNode &n : Nodes) {
        n.Used = 0;
        n.Head = n.Count = 0;
    }
    nCalls = 0;
    Recording = 1;
    nArmed = 0;
    Dropped = 0;
}

STANDIN_EXPORT int StandInBus_Find(const char *owner, unsigned key)
{
    for (int i = 0; i < StandInBus_nNodes; ++i)
        if (Nodes[i].Used && Nodes[i].Key == key && strcmp(Nodes[i].Owner, owner) == 0) return i;
    return -1;
}

STANDIN_EXPORT int StandInBus_Attach(const char *owner, unsigned key)
{
    if (const int i = StandInBus_Find(owner, key); i >= 0) return i;
    for (int i = 0; i < StandInBus_nNodes; ++i) {
        tNode &n = Nodes[i];
        if (n.Used) continue;
        n.Used = 1;
        snprintf(n.Owner, sizeof n.Owner, "%s", owner);
        n.Key = key;
        n.Head = n.Count = 0;
        n.TxRoom = -1;
        return i;
    }
    return -1;
}

STANDIN_EXPORT void StandInBus_Detach(int node)
{
    if (valid(node)) Nodes[node].Used = 0;
}

STANDIN_EXPORT int StandInBus_Send(int node, const tStandInFrame *f)
{
    if (!valid(node)) return -1;
    tNode &from = Nodes[node];
    if (from.TxRoom == 0) return -1;
    if (from.TxRoom > 0) --from.TxRoom;
    for (int i = 0; i < StandInBus_nNodes; ++i)
        if (i != node && Nodes[i].Used && !push(Nodes[i], *f)) ++Dropped;
    return 0;
}

STANDIN_EXPORT int StandInBus_Recv(int node, tStandInFrame *f)
{
    if (!valid(node) || Nodes[node].Count == 0) return -1;
    tNode &n = Nodes[node];
    *f = n.Queue[n.Head];
    n.Head = (n.Head + 1) % StandInBus_QueueSize;
    --n.Count;
    return 0;
}

STANDIN_EXPORT int StandInBus_Push(int node, const tStandInFrame *f)
{
    return valid(node) && push(Nodes[node], *f) ? 0 : -1;
}

STANDIN_EXPORT int StandInBus_Pending(int node)
{
    return valid(node) ? Nodes[node].Count : 0;
}

STANDIN_EXPORT void StandInBus_SetTxRoom(int node, int n)
{
    if (valid(node)) Nodes[node].TxRoom = n;
}

STANDIN_EXPORT long StandInBus_Dropped(void)
{
    return Dropped;
}

STANDIN_EXPORT void StandInBus_Record(const char *fmt, ...)
{
    if (!Recording || nCalls == StandInBus_nCalls) return;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(Calls[nCalls++], sizeof Calls[0], fmt, ap);
    va_end(ap);
}

STANDIN_EXPORT void StandInBus_SetRecording(int on)
{
    Recording = on;
}

STANDIN_EXPORT int StandInBus_IsRecording(void)
{
    return Recording && nCalls < StandInBus_nCalls;
}

STANDIN_EXPORT int StandInBus_nCallsMade(void)
{
    return nCalls;
}

STANDIN_EXPORT const char *StandInBus_Call(int i)
{
    return i >= 0 && i < nCalls ? Calls[i] : nullptr;
}

STANDIN_EXPORT void StandInBus_ClearCalls(void)
{
    nCalls = 0;
}

STANDIN_EXPORT void StandInBus_Answer(const char *call, int count, long status)
{
    for (int i = 0; i < nArmed; ++i)
        if (strcmp(Armed[i].Call, call) == 0) {
            Armed[i].Count = count;
            Armed[i].Status = status;
            return;
        }
    if (nArmed == 16) return;
    snprintf(Armed[nArmed].Call, sizeof Armed[0].Call, "%s", call);
    Armed[nArmed].Count = count;
    Armed[nArmed++].Status = status;
}

STANDIN_EXPORT int StandInBus_Answered(const char *call, long *status)
{
    for (int i = 0; i < nArmed; ++i) {
        tArmed &a = Armed[i];
        if (a.Count == 0 || strcmp(a.Call, call) != 0) continue;
        if (a.Count > 0) --a.Count;
        *status = a.Status;
        return 1;
    }
    return 0;
}

STANDIN_EXPORT void StandInBus_Hex(char *out, size_t size, const uint8_t *d, unsigned n)
{
    size_t at = 0;
    out[0] = '\0';
    for (unsigned i = 0; i < n && at + 4 < size; ++i)
        at += snprintf(out + at, size - at, i ? " %02X" : "%02X", d[i]);
}

STANDIN_EXPORT unsigned StandInBus_LenCode(unsigned len)
{
    static const unsigned lens[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
    for (unsigned c = 0; c < 16; ++c)
        if (lens[c] >= len) return c;
    return 15;
}

// A user CAN driver library for the CAN layer's tests: the interfaces LoopA and LoopB joined in
// memory (a frame sent on one is received on the other, in order, up to a queue's capacity),
// with what the layer called recorded for the tests (LoopTest_*): the slots called, the
// EnableIds arguments, frames pushed in as if received, sends made to fail.
#include "cosim/canif/CANFrame.h"

#include <cstring>

#define LOOP_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int QueueSize = 4096;

struct tLoopIf {
    tCANFD_Msg Queue[QueueSize]; // frames waiting to be received here
    int Head = 0, Count = 0;
};

} // namespace

// What the layer did with one alias; read by the tests through LoopTest_Record.
struct tLoopRecord {
    int New, Init, Init_Finalize, Open, In, Start, Stop, Out, Delete;
    int nEnableIds;
    int EnableIds[16][3]; // matchcode, id, numIds of the first 16 calls
    int SendFails;        // the next sends fail while set
    int LastSlot, LastChannel;
};

namespace {

tLoopIf Ifs[2];
tLoopRecord Rec[2];

bool push(int to, const tCANFD_Msg &m)
{
    tLoopIf &q = Ifs[to];
    if (q.Count == QueueSize) return false;
    q.Queue[(q.Head + q.Count++) % QueueSize] = m;
    return true;
}

bool pop(int at, tCANFD_Msg *m)
{
    tLoopIf &q = Ifs[at];
    if (q.Count == 0) return false;
    *m = q.Queue[q.Head];
    q.Head = (q.Head + 1) % QueueSize;
    --q.Count;
    return true;
}

tCANFD_Msg fromClassic(const tCAN_Msg &c)
{
    tCANFD_Msg m{};
    m.Id = c.Id;
    m.IDE = c.IDE;
    m.RTR = c.RTR;
    m.DLC = c.DLC;
    memcpy(m.Data, c.Data, 8);
    return m;
}

} // namespace

#define LOOP_SLOTS(A, I)                                                                            \
    LOOP_EXPORT void *CANIf_##A##_New(int, struct tInfo *, const char *)                           \
    {                                                                                              \
        ++Rec[I].New;                                                                              \
        return &Ifs[I];                                                                            \
    }                                                                                              \
    LOOP_EXPORT int CANIf_##A##_Init(int, void *)                                                  \
    {                                                                                              \
        return ++Rec[I].Init, 0;                                                                   \
    }                                                                                              \
    LOOP_EXPORT int CANIf_##A##_Init_Finalize(int, void *)                                         \
    {                                                                                              \
        return ++Rec[I].Init_Finalize, 0;                                                          \
    }                                                                                              \
    LOOP_EXPORT int CANIf_##A##_Open(int, void *)                                                  \
    {                                                                                              \
        return ++Rec[I].Open, 0;                                                                   \
    }                                                                                              \
    LOOP_EXPORT int CANIf_##A##_In(int, void *)                                                    \
    {                                                                                              \
        return ++Rec[I].In, 0;                                                                     \
    }                                                                                              \
    LOOP_EXPORT int CANIf_##A##_Start(int, void *)                                                 \
    {                                                                                              \
        return ++Rec[I].Start, 0;                                                                  \
    }                                                                                              \
    LOOP_EXPORT int CANIf_##A##_Stop(int, void *)                                                  \
    {                                                                                              \
        return ++Rec[I].Stop, 0;                                                                   \
    }                                                                                              \
    LOOP_EXPORT int CANIf_##A##_Out(int, void *)                                                   \
    {                                                                                              \
        return ++Rec[I].Out, 0;                                                                    \
    }                                                                                              \
    LOOP_EXPORT int CANIf_##A##_Delete(int, void *)                                                \
    {                                                                                              \
        Ifs[I] = tLoopIf{};                                                                        \
        return ++Rec[I].Delete, 0;                                                                 \
    }                                                                                              \
    LOOP_EXPORT int CANIf_##A##_EnableIds(int, unsigned matchcode, int id, int numIds)             \
    {                                                                                              \
        tLoopRecord &r = Rec[I];                                                                   \
        if (r.nEnableIds < 16) {                                                                   \
            r.EnableIds[r.nEnableIds][0] = static_cast<int>(matchcode);                            \
            r.EnableIds[r.nEnableIds][1] = id;                                                     \
            r.EnableIds[r.nEnableIds][2] = numIds;                                                 \
        }                                                                                          \
        return ++r.nEnableIds, 0;                                                                  \
    }                                                                                              \
    LOOP_EXPORT int CANIf_##A##_Send(int slot, int channel, tCAN_Msg *msg)                         \
    {                                                                                              \
        Rec[I].LastSlot = slot;                                                                    \
        Rec[I].LastChannel = channel;                                                              \
        if (Rec[I].SendFails) return -1;                                                           \
        return push(1 - I, fromClassic(*msg)) ? 0 : -1;                                            \
    }                                                                                              \
    LOOP_EXPORT int CANIf_##A##_SendFD(int, int, tCANFD_Msg *msg)                                  \
    {                                                                                              \
        if (Rec[I].SendFails) return -1;                                                           \
        return push(1 - I, *msg) ? 0 : -1;                                                         \
    }                                                                                              \
    LOOP_EXPORT int CANIf_##A##_Recv(int, int, tCAN_Msg *msg)                                      \
    {                                                                                              \
        tCANFD_Msg m;                                                                              \
        while (pop(I, &m)) {                                                                       \
            if (m.FDF) continue; /* a classic interface takes no FD frame */                       \
            *msg = tCAN_Msg{};                                                                     \
            msg->Id = m.Id;                                                                        \
            msg->IDE = m.IDE;                                                                      \
            msg->RTR = m.RTR;                                                                      \
            msg->DLC = m.DLC;                                                                      \
            memcpy(msg->Data, m.Data, 8);                                                          \
            return 0;                                                                              \
        }                                                                                          \
        return -1;                                                                                 \
    }                                                                                              \
    LOOP_EXPORT int CANIf_##A##_RecvFD(int, int, tCANFD_Msg *msg)                                  \
    {                                                                                              \
        return pop(I, msg) ? 0 : -1;                                                               \
    }

LOOP_SLOTS(LoopA, 0)
LOOP_SLOTS(LoopB, 1)

// The record of LoopA (0) or LoopB (1).
LOOP_EXPORT tLoopRecord *LoopTest_Record(int i)
{
    return &Rec[i & 1];
}

// Forgets every record and queued frame.
LOOP_EXPORT void LoopTest_Reset(void)
{
    for (int i = 0; i < 2; ++i) {
        Ifs[i] = tLoopIf{};
        Rec[i] = tLoopRecord{};
    }
}

// A frame as if the bus of LoopA (0) or LoopB (1) had delivered it.
LOOP_EXPORT int LoopTest_Push(int i, const tCANFD_Msg *msg)
{
    return push(i & 1, *msg) ? 0 : -1;
}

// ADAS platform link, the queue of received CAN frames: a first-in first-out ring whose writer
// drops the oldest frame when it is full and counts it as lost. Main thread; created at the
// test-run start, nothing allocated while frames come and go.
#include "cosim/adtf/ADASRP.h"

#include <cstdlib>

int ADASRP_QueueSizeFor(double recvInterval)
{
    const double d = 2480000.0 * recvInterval;
    // (not a number: the least)
    return d >= 2147483647.0 ? 2147483647 : d > 1024.0 ? static_cast<int>(d) : 1024;
}

tADASRP_MsgQueue *ADASRP_MsgQueueCreate(int size)
{
    if (size <= 0) return nullptr;
    tADASRP_MsgQueue *q = static_cast<tADASRP_MsgQueue *>(std::calloc(1, sizeof *q));
    if (q == nullptr) return nullptr;
    q->frames =
        static_cast<tADASRP_CANFrame *>(std::calloc(static_cast<size_t>(size), sizeof *q->frames));
    if (q->frames == nullptr) {
        std::free(q);
        return nullptr;
    }
    q->size = size;
    q->readIdx = q->writeIdx = -1;
    return q;
}

void ADASRP_MsgQueueDelete(tADASRP_MsgQueue *q)
{
    if (q == nullptr) return;
    std::free(q->frames);
    std::free(q);
}

int ADASRP_MsgQueueWriteMsg(tADASRP_MsgQueue *q, const tADASRP_CANFrame *frame)
{
    const int next = (q->writeIdx + 1) % q->size;
    const int nextRead = (q->readIdx + 1) % q->size;
    if (q->notEmpty && next == nextRead) {
        q->nLost++; // full: the oldest frame gives way
        q->readIdx = nextRead;
    }
    if (next < q->writeIdx) q->wrapped = 1;
    q->frames[next] = *frame;
    q->writeIdx = next;
    q->nReceived++;
    q->notEmpty = 1;
    return 1;
}

int ADASRP_MsgQueueReceiveMsg(tADASRP_MsgQueue *q, tADASRP_CANFrame *frame)
{
    if (!q->notEmpty) return 0;
    const int r = (q->readIdx + 1) % q->size;
    *frame = q->frames[r];
    q->readIdx = r;
    if (r == q->writeIdx) q->notEmpty = 0;
    return 1;
}

// The buffer-wise and whole-queue forms are not offered: user code takes frame by frame
// (ADASRP_MsgQueueReceiveMsg, ADASRP_RecvCANMsg). They answer -1 and touch nothing.
int ADASRP_MsgQueueReceiveBuf(tADASRP_MsgQueue *, void *, int)
{
    return -1;
}

int ADASRP_MsgQueueReceiveAll(tADASRP_MsgQueue *, tADASRP_CANFrame *, int)
{
    return -1;
}

int ADASRP_MsgQueueWriteBuf(tADASRP_MsgQueue *, const void *, int)
{
    return -1;
}

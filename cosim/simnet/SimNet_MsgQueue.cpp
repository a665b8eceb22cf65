// Distributed simulation: queue of early data messages.

#include "cosim/simnet/SimNet_MsgQueue.h"

#include <cstdlib>
#include <cstring>

// Holds messages in a fixed array of slots, each with a buffer of its own, and nUsed counts the
// taken ones. Add copies a message into a slot, and Get copies it out and frees the slot without
// releasing its buffer. Init runs Delete first, so the structure must be zeroed or hold an earlier
// queue before Init is called.
int SimNet_MsgQueue_Delete(tSimNet_MsgQueue *q)
{
    if (q->elms != nullptr) {
        for (int i = 0; i < q->nElm; i++)
            free(q->elms[i].buf);
        free(q->elms);
    }
    memset(q, 0, sizeof *q);
    return 1;
}

int SimNet_MsgQueue_Init(tSimNet_MsgQueue *q, int count, int size)
{
    SimNet_MsgQueue_Delete(q);
    if (count <= 0 || size <= 0)
        return 0;
    q->elms = static_cast<tSimNet_MsgQueueElm *>(calloc(static_cast<size_t>(count), sizeof(tSimNet_MsgQueueElm)));
    if (q->elms == nullptr)
        return -1;
    q->nElm = count;
    q->elmSize = size;
    for (int i = 0; i < count; i++) {
        q->elms[i].key = -1;
        q->elms[i].buf = static_cast<uint8_t *>(malloc(static_cast<size_t>(size)));
        if (q->elms[i].buf == nullptr) {
            // calloc left the buffers not reached yet null, so Delete can free the whole array.
            SimNet_MsgQueue_Delete(q);
            return -1;
        }
    }
    return 1;
}

int SimNet_MsgQueue_Add(tSimNet_MsgQueue *q, int32_t key, const void *msg, int len)
{
    if (len < 0 || len > q->elmSize)
        return -2;
    for (int i = 0; i < q->nElm; i++) {
        tSimNet_MsgQueueElm &e = q->elms[i];
        if (e.key != -1)
            continue;
        memcpy(e.buf, msg, static_cast<size_t>(len));
        e.key = key;
        e.len = len;
        q->nUsed++;
        return 1;
    }
    return -1;
}

int SimNet_MsgQueue_Get(tSimNet_MsgQueue *q, int32_t key, void *dst, int dstSize, int cont)
{
    // Starts at the last hit itself, not behind it, since Add may have refilled that slot.
    const int start = cont ? q->lastHit : 0;
    if (q->nUsed == 0 || start < 0 || start >= q->nElm)
        return 0;
    for (int i = start; i < q->nElm; i++) {
        tSimNet_MsgQueueElm &e = q->elms[i];
        // The test for -1 keeps a request for key -1 from matching free slots.
        if (e.key == -1 || e.key != key)
            continue;
        // A cut message would be interpreted with its end missing: leave it for a larger buffer.
        if (e.len > dstSize)
            return -2;
        memcpy(dst, e.buf, static_cast<size_t>(e.len));
        e.key = -1;
        q->nUsed--;
        q->lastHit = i;
        return e.len;
    }
    return 0;
}

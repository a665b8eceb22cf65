// Distributed simulation: the queue of data messages that arrived before the cycle in which
// they are to be used, keyed by that cycle. Its elements are allocated once, at its set-up.
#pragma once

#include <cstddef>
#include <cstdint>

struct tSimNet_MsgQueueElm {
    int32_t key; // -1 when free
    int32_t len;
    uint8_t *buf;
};

struct tSimNet_MsgQueue {
    int32_t elmSize;
    int32_t nElm;
    int32_t nUsed;
    int32_t lastHit; // element of the last message taken
    tSimNet_MsgQueueElm *elms;
};

// count elements of size bytes (an existing queue is freed first): 1; 0 when count or size is
// not above 0; -1 when memory is short.
int SimNet_MsgQueue_Init(tSimNet_MsgQueue *q, int count, int size);
// Into the first free element: 1; -2 when len exceeds the element size; -1 when none is free.
int SimNet_MsgQueue_Add(tSimNet_MsgQueue *q, int32_t key, const void *msg, int len);
// Takes the first message with key, from the start or, with cont, from the last hit on: its
// length; 0 when none; -2 when it is longer than dstSize (it stays queued).
int SimNet_MsgQueue_Get(tSimNet_MsgQueue *q, int32_t key, void *dst, int dstSize, int cont);
int SimNet_MsgQueue_Delete(tSimNet_MsgQueue *q);

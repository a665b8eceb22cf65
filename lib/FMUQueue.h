// The message-queue library of the program driven as an FMU: two named queues between the
// program and the FMU wrapper of an outside master, on POSIX message queues. Both sides load it
// (the program at run time, lib/libFMUQueue.so). A message is a type (one byte) and a byte
// payload of any length; payloads longer than one queue message (2 kB, eight to a queue) go as
// several, joined again by FMU_QRecv. The queues are made for the user alone (mode 0600).
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Results besides 0 for success. MQ_ErrorStr turns each into text.
enum {
    FMUQueue_ErrSys = -1,     // a system call failed (its errno text is kept, see MQ_ErrorStr)
    FMUQueue_ErrArg = -2,     // a NULL pointer or a name the queues do not accept
    FMUQueue_ErrHandle = -3,  // no queue opened under that handle
    FMUQueue_ErrNoMem = -4,   // no memory for the message
    FMUQueue_ErrBroken = -5,  // a message arrived in pieces that do not fit together
    FMUQueue_ErrTimeout = -6  // nothing arrived in time
};

// Makes the queue name ("/..."), replacing a stale one of that name. 0 or an error code.
int MQ_Create(const char *name);
// Removes the queue name. 0 or an error code.
int MQ_Delete(const char *name);
// Opens the existing queue name for sending and receiving: *handle. 0 or an error code.
int MQ_Open(int *handle, const char *name);
int MQ_Close(int handle);
// One raw message of at most one queue message's size.
int MQ_Send(int handle, const void *data, size_t size);
// One raw message into buf (capacity *size; *size its length), waiting up to wait ms.
int MQ_Recv(int handle, void *buf, size_t *size, int wait);
// Text of an error code (a static text, or the last system error's for FMUQueue_ErrSys).
const char *MQ_ErrorStr(int code);

// A message of type with size bytes of data. 0 or an error code.
int FMU_QSend(int handle, const void *data, size_t size, int type);
// The next message, waiting up to wait ms (0: only what is there): its payload in *buffer
// (a heap block of the caller's malloc: on entry *buffer is NULL or a block of at least *size
// bytes, which is grown with realloc when the message needs more; the caller frees it), its
// length in *size (the block then holds at least *size + 1 bytes) and its type in *type. 0,
// FMUQueue_ErrTimeout when nothing came in time, or another error code (*size then the
// block's size, which may have grown).
int FMU_QRecv(int handle, void **buffer, size_t *size, int *type, int wait);

#ifdef __cplusplus
}
#endif

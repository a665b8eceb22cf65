// ZID subscriptions and data messages: a client turns quantity names into subscription items
// and the index list of a Subscribe message; the server turns that list back into items with
// value offsets and writes the value area of each Data message; the client stores the received
// values into its 8-byte slots, swapping bytes when the server's byte order differs.
#pragma once

#include "zid/ZidDict.h"

// One subscribed quantity.
typedef struct tZidSubsItem {
    tZidDictEntry *Entry; // the subscribed quantity
    int Type;             // value type on the wire (the entry's sent type)
    int Offset;           // byte offset of the value from the start of the Data message
    int ReqIdx;           // client: position of the request that made the item; server: -1
    void *Slot;           // client: 8-byte slot receiving the value; server: NULL
} tZidSubsItem;

// One wanted quantity (client side).
typedef struct tZidSubsRequest {
    const char *Name;                // quantity name, or NULL
    const char *const *Alternatives; // NULL-terminated names tried in order, or NULL
    const char *FoundName;           // out: name of the entry found (the dictionary's), or NULL
    int PublicCode;                  // out: public code of the entry, 0xFFFF when not found
    void *Slot;                      // out: the 8-byte slot that receives the value, or NULL
} tZidSubsRequest;

enum {
    ZidSubsMaxItems = 32429,    // most items a client subscribes to
    ZidSubsNotFound = 0xFFFF,   // public code of a request that found nothing
    ZidSubsWideIdxVersion = 120 // from this client version on, indices are 32 bits
};

// Rank of each type in the canonical order (indexed by type).
extern const int TypeOrderMap[ZidType_nTypes];

// Client: the items of n requests, looked up in the published part of dict (a request's name
// first, then its alternatives in order). *items receives an array of at most n items and
// *values one of n 8-byte slots (slot i for request i), both new blocks that the caller frees
// with free(); requests are filled in. Items are in canonical order, or in size order when
// sizeOrder is non-zero. Requests past ZidSubsMaxItems or past a Data message of ZidMsgMaxSize
// bytes are treated as not found. Returns the number of items, or ZidErr_NoMem.
int zidMakeSubs(tZidSubsItem **items, void **values, const tZidDict *dict, int n,
                tZidSubsRequest *requests, int sizeOrder);
// Client: count (bytes 20-21) and index list of a Subscribe message for a server of the given
// version (32-bit indices from byte 24 for 120 and above, else 16-bit from byte 22); ignored is
// not read. msg holds ZidMsgMaxSize bytes. Returns the offset behind the index list, or
// ZidErr_InvalidParam when the items cannot be written (too many, an index beyond 16 bits).
int zidSubs2Msg(void *msg, const void *ignored, int n, const tZidSubsItem *items, int version);
// Server: the count and index list of a Subscribe message of len bytes from a client of the
// given version, resolved against the published part of dict. *items receives a new array
// (free()) of items (entry, wire type, offset 0, request index -1, no slot), NULL for none.
// Returns the number of items; ZidErr_InvalidParam for a damaged message, ZidErr_NoSuchQuant
// for an index beyond the dictionary, ZidErr_DictOverflow when the Data message would pass
// ZidMsgMaxSize, ZidErr_NoMem. On failure *items is NULL.
int zidMsg2Subs(tZidSubsItem **items, const void *msg, int len, const tZidDict *dict, int version);
// Assigns the value offsets (from byte 24, each behind the previous one); returns the Data
// message length, 0 when n <= 0. dict is not read.
int zidCalcOffsets(const tZidDict *dict, int n, tZidSubsItem *items);
// Server: writes the current values of the items into msg from byte 24 on, in item order, each
// in the server's byte order and its wire type's size; a double sent as float is converted. msg
// must hold the length zidCalcOffsets returned. No allocation, no lock.
void zidData2Msg(void *msg, int n, const tZidSubsItem *items);
// Client: stores the values of a received Data message of len bytes into the items' slots, in
// item order from byte 24: 8- and 4-byte values as they are, shorts and chars widened to 32 bits
// (signed ones sign-extended). The _swap variant reverses the byte order of each 8-, 4- and
// 2-byte value first. 0, or ZidErr_InvalidParam when the message is shorter than the values.
int zidMsg2Data_noswap(const void *msg, int len, int n, const tZidSubsItem *items);
int zidMsg2Data_swap(const void *msg, int len, int n, const tZidSubsItem *items);

// qsort comparisons of two items: canonical order (type rank, doubles sent as float ahead of the
// other floats, name) and size order (wire size descending, name).
int CompareSubs2(const void *a, const void *b);
int CompareSubs(const void *a, const void *b);

void zidPrintSubs(int n, const tZidSubsItem *items); // standard output

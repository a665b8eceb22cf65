// ZID subscriptions and data messages: subscription items from names (client) and from a
// Subscribe index list (server), the value area of Data messages written by the server and
// read back by the client. The value writer runs per cycle: no allocation, no lock, no log.
#include "zid/ZidSubscr.h"
#include "zid/Zid.h"
#include "zid/ZidWire.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const int TypeOrderMap[ZidType_nTypes] = {10, 30, 40, 44, 50, 55, 60, 66, 20, 22};

static bool validType(int type)
{
    return type >= 0 && type < ZidType_nTypes;
}

// Bytes of a value of the wire type; 0 for an invalid type.
static int wireSize(int type)
{
    return validType(type) ? ZidTypeTable[type].Size : 0;
}

static const char *itemName(const tZidSubsItem *item)
{
    return item->Entry->Name != nullptr ? item->Entry->Name : "";
}

// A double variable sent as float: the server converts it; it leads the floats.
static bool isDouble4(const tZidSubsItem *item)
{
    return item->Type == ZidType_Float &&
           (item->Entry->Double4 || item->Entry->Type == ZidType_Double);
}

int CompareSubs2(const void *a, const void *b)
{
    auto x = (const tZidSubsItem *)a, y = (const tZidSubsItem *)b;
    int rx = validType(x->Type) ? TypeOrderMap[x->Type] : INT_MAX;
    int ry = validType(y->Type) ? TypeOrderMap[y->Type] : INT_MAX;
    if (rx != ry) return rx < ry ? -1 : 1;
    bool dx = isDouble4(x), dy = isDouble4(y);
    if (dx != dy) return dx ? -1 : 1;
    return strcmp(itemName(x), itemName(y));
}

int CompareSubs(const void *a, const void *b)
{
    auto x = (const tZidSubsItem *)a, y = (const tZidSubsItem *)b;
    int sx = wireSize(x->Type), sy = wireSize(y->Type);
    if (sx != sy) return sx > sy ? -1 : 1;
    return strcmp(itemName(x), itemName(y));
}

// ---- client: building a subscription ----

int zidMakeSubs(tZidSubsItem **items, void **values, const tZidDict *dict, int n,
                tZidSubsRequest *requests, int sizeOrder)
{
    *items = nullptr;
    *values = nullptr;
    if (n <= 0) return 0;
    auto list = (tZidSubsItem *)malloc(n * sizeof(tZidSubsItem));
    auto slots = (uint8_t *)calloc(n, 8);
    if (list == nullptr || slots == nullptr) {
        free(list);
        free(slots);
        return ZidErr_NoMem;
    }
    int nItems = 0, msgSize = ZidDataHdrSize;
    for (int r = 0; r < n; r++) {
        tZidSubsRequest *req = requests + r;
        req->FoundName = nullptr;
        req->PublicCode = ZidSubsNotFound;
        req->Slot = nullptr;
        if (nItems >= ZidSubsMaxItems) continue;

        tZidDictEntry *e = req->Name != nullptr ? zidFindDictEntry(dict, req->Name) : nullptr;
        for (const char *const *alt = req->Alternatives; e == nullptr && alt != nullptr && *alt;
             alt++)
            e = zidFindDictEntry(dict, *alt);
        // The Data message must stay within the limit with this value in it.
        if (e == nullptr || msgSize + wireSize(e->SentType) > ZidMsgMaxSize) continue;

        list[nItems++] = {e, e->SentType, 0, r, slots + 8 * r};
        msgSize += wireSize(e->SentType);
        req->FoundName = e->Name;
        req->PublicCode = e->PublicCode;
        req->Slot = slots + 8 * r;
    }
    qsort(list, nItems, sizeof *list, sizeOrder ? CompareSubs : CompareSubs2);
    *items = list;
    *values = slots;
    return nItems;
}

int zidSubs2Msg(void *msg, const void *, int n, const tZidSubsItem *items, int version)
{
    auto m = (uint8_t *)msg;
    bool wide = version >= ZidSubsWideIdxVersion;
    if (n < 0 || n > 0xFFFF) return ZidErr_InvalidParam;
    int pos = wide ? 24 : 22;
    if (pos + n * (wide ? 4 : 2) > ZidMsgMaxSize) return ZidErr_InvalidParam;
    zidPut16(m + 20, (uint16_t)n);
    if (wide) zidPut16(m + 22, 0);
    for (int i = 0; i < n; i++) {
        int index = items[i].Entry->Index;
        if (index < 0 || (!wide && index > 0xFFFF)) return ZidErr_InvalidParam;
        if (wide)
            zidPut32(m + pos, (uint32_t)index);
        else
            zidPut16(m + pos, (uint16_t)index);
        pos += wide ? 4 : 2;
    }
    return pos;
}

// ---- server: resolving a subscription ----

int zidMsg2Subs(tZidSubsItem **items, const void *msg, int len, const tZidDict *dict, int version)
{
    *items = nullptr;
    if (msg == nullptr || dict == nullptr || len < 22 || zidMsgCheck(msg, len) != 0)
        return ZidErr_InvalidParam;
    auto m = (const uint8_t *)msg;
    bool wide = version >= ZidSubsWideIdxVersion;
    int n = zidGet16(m + 20), pos = wide ? 24 : 22;
    if (len - pos < n * (wide ? 4 : 2)) return ZidErr_InvalidParam;
    if (n == 0) return 0;

    auto list = (tZidSubsItem *)malloc(n * sizeof(tZidSubsItem));
    if (list == nullptr) return ZidErr_NoMem;
    int msgSize = ZidDataHdrSize;
    for (int i = 0; i < n; i++, pos += wide ? 4 : 2) {
        uint32_t index = wide ? zidGet32(m + pos) : zidGet16(m + pos);
        if (index >= (uint32_t)dict->nClosed) {
            free(list);
            return ZidErr_NoSuchQuant;
        }
        tZidDictEntry *e = dict->Items[index];
        msgSize += wireSize(e->SentType);
        if (msgSize > ZidMsgMaxSize) {
            free(list);
            return ZidErr_DictOverflow;
        }
        list[i] = {e, e->SentType, 0, -1, nullptr};
    }
    *items = list;
    return n;
}

int zidCalcOffsets(const tZidDict *, int n, tZidSubsItem *items)
{
    if (n <= 0) return 0;
    int offset = ZidDataHdrSize; // (size + 23) rounded down to the size: 24 for every size
    for (int i = 0; i < n; i++) {
        items[i].Offset = offset;
        offset += wireSize(items[i].Type);
    }
    return offset;
}

// ---- data values ----

void zidData2Msg(void *msg, int n, const tZidSubsItem *items)
{
    uint8_t *p = (uint8_t *)msg + ZidDataHdrSize;
    for (int i = 0; i < n; i++) {
        const tZidSubsItem &it = items[i];
        const void *var = it.Entry->Address;
        switch (it.Type) {
        case ZidType_Double:
        case ZidType_LLong:
        case ZidType_ULLong:
            memcpy(p, var, 8);
            p += 8;
            break;
        case ZidType_Float:
            if (it.Entry->Type == ZidType_Double) {
                double d;
                memcpy(&d, var, 8);
                float f = (float)d;
                memcpy(p, &f, 4);
            } else {
                memcpy(p, var, 4);
            }
            p += 4;
            break;
        case ZidType_Int:
        case ZidType_UInt:
            memcpy(p, var, 4);
            p += 4;
            break;
        case ZidType_Short:
        case ZidType_UShort:
            memcpy(p, var, 2);
            p += 2;
            break;
        case ZidType_Char:
        case ZidType_UChar:
            *p++ = *(const uint8_t *)var;
            break;
        default:
            return; // no place for anything behind an invalid type
        }
    }
}

template <typename T>
static T load(const uint8_t *p)
{
    T v;
    memcpy(&v, p, sizeof v);
    return v;
}

static int readData(const void *msg, int len, int n, const tZidSubsItem *items, bool swap)
{
    if (n <= 0) return 0;
    if (msg == nullptr) return ZidErr_InvalidParam;
    // All values must lie in the message before any is stored.
    int end = ZidDataHdrSize;
    for (int i = 0; i < n; i++) {
        int size = wireSize(items[i].Type);
        if (size == 0 || len - end < size) return ZidErr_InvalidParam;
        end += size;
    }
    const uint8_t *p = (const uint8_t *)msg + ZidDataHdrSize;
    for (int i = 0; i < n; i++) {
        const tZidSubsItem &it = items[i];
        int size = wireSize(it.Type);
        uint8_t v[8];
        if (!swap || size == 1)
            memcpy(v, p, size);
        else if (size == 8)
            zid_swap8(v, p);
        else if (size == 4)
            zid_swap4(v, p);
        else
            zid_swap2(v, p);
        p += size;
        if (it.Slot == nullptr) continue;
        switch (it.Type) {
        case ZidType_Short: {
            int32_t x = load<int16_t>(v);
            memcpy(it.Slot, &x, 4);
            break;
        }
        case ZidType_UShort: {
            uint32_t x = load<uint16_t>(v);
            memcpy(it.Slot, &x, 4);
            break;
        }
        case ZidType_Char: {
            int32_t x = load<int8_t>(v);
            memcpy(it.Slot, &x, 4);
            break;
        }
        case ZidType_UChar: {
            uint32_t x = v[0];
            memcpy(it.Slot, &x, 4);
            break;
        }
        default: // 8- and 4-byte values as they came
            memcpy(it.Slot, v, size);
            break;
        }
    }
    return 0;
}

int zidMsg2Data_noswap(const void *msg, int len, int n, const tZidSubsItem *items)
{
    return readData(msg, len, n, items, false);
}

int zidMsg2Data_swap(const void *msg, int len, int n, const tZidSubsItem *items)
{
    return readData(msg, len, n, items, true);
}

void zidPrintSubs(int n, const tZidSubsItem *items)
{
    printf("Current subscription contains %d entries:\n", n);
    for (int i = 0; i < n; i++) {
        const tZidSubsItem *it = items + i;
        printf("\t#%d transport=%u user=%u d4=%d offset=%3d %p %s\n", i, (unsigned)it->Type,
               (unsigned)it->Entry->PublicCode, it->Entry->Double4, it->Offset, it->Slot,
               itemName(it));
    }
}

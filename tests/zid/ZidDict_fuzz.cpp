// libFuzzer target of the ZID dictionary and subscription decoders. The first byte picks what the
// rest is: a plain dictionary message (old or prefixed), a delta message, a zlib record stream
// (as it is, or compressed here so that the record parser sees valid streams), a Subscribe index
// list, or a Data message. Nothing may crash, leak or over-read; a dictionary that decodes must
// encode again and decode to the same entries.
#include "zid/Zid.h"
#include "zid/ZidDict.h"
#include "zid/ZidSubscr.h"
#include "zid/ZidWire.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

enum Mode {
    OldAccept,    // zidMsg2Dict
    Accept,       // zidMsg2DictZ, then the first-states block
    Delta,        // zidMsg2DictDelta on a published dictionary, then the first-states block
    ZRaw,         // zidMsgZlib2Dict on the bytes as they are (full form)
    ZFull,        // the bytes are records, compressed here (full form)
    ZDelta,       // the bytes are records, compressed here (delta form)
    Subscribe126, // zidMsg2Subs with 32-bit indices, then the values written
    Subscribe110, // zidMsg2Subs with 16-bit indices
    Data,         // zidMsg2Data_noswap and _swap of a subscription of every type
    nModes
};

uint64_t g_vars[16]; // variables of the server dictionary

using Dict = std::unique_ptr<tZidDict, void (*)(tZidDict *)>;

Dict newDict()
{
    return Dict(zidCreateDict(0), zidDeleteDict);
}

// A published dictionary of every type, as a server or a client holds it.
Dict published()
{
    static const char *names[] = {"a.d", "b.f",  "c.i",  "d.u",   "e.s", "f.us",
                                  "g.c", "h.uc", "i.ll", "j.ull", "k.d4"};
    Dict d = newDict();
    for (int t = 0; t <= ZidType_nTypes; t++) {
        int type = t < ZidType_nTypes ? t : ZidType_Double;
        int sent = t < ZidType_nTypes ? t : ZidType_Float;
        int states = type >= ZidType_Int && type <= ZidType_UChar ? 3 : 0;
        zidAddDictEntry(d.get(), names[t], "u", type, sent, 0, states, states ? -1 : 0, 0,
                        &g_vars[t], -1);
    }
    zidCloseDict(d.get());
    zidStabilizeDictEntries(d.get());
    return d;
}

std::vector<uint8_t> asMessage(int kind, const uint8_t *body, size_t size)
{
    std::vector<uint8_t> m(16 + size);
    if (size != 0) memcpy(m.data() + 16, body, size);
    zidMsgSetHeader(m.data(), kind, (uint32_t)m.size());
    return m;
}

// After a successful decode: close, apply the first states, and check that the dictionary
// encodes again and decodes to the same entries.
void closeAndCheck(tZidDict *d, const std::vector<uint8_t> *msg, int offset)
{
    zidCloseDict(d);
    if (msg != nullptr &&
        zidMsg2FirstStates(d->Items, d->nItems, msg->data(), (int)msg->size(), offset) < 0)
        return;
    zidStabilizeDictEntries(d);

    std::vector<uint8_t> m(ZidMsgMaxSize);
    int len = zidDict2MsgZ(d, m.data());
    if (len < 0) return; // it did not come as one message of this form
    len = zidFirstStates2Msg(d, m.data(), len, 0);
    if (len < 0) return;
    zidMsgSetHeader(m.data(), ZidMsg_Accept, len);
    Dict again = newDict();
    int off = zidMsg2DictZ(again.get(), m.data(), len);
    if (off < 0) abort();
    zidCloseDict(again.get());
    if (zidMsg2FirstStates(again->Items, again->nItems, m.data(), len, off) != len) abort();
    if (again->nItems != d->nItems) abort();
    for (int i = 0; i < d->nItems; i++) {
        const tZidDictEntry *a = d->Items[i], *b = again->Items[i];
        if (strcmp(a->Name, b->Name) != 0 || strcmp(a->Unit, b->Unit) != 0 ||
            a->SentType != b->SentType || ZidTypeTable[a->SentType].ClientType != b->Type ||
            a->Double4 != b->Double4 || a->nStates != b->nStates || a->Flags != b->Flags ||
            a->FirstState != b->FirstState)
            abort();
    }
}

void fuzzZlib(const uint8_t *data, size_t size, bool compressHere, bool delta)
{
    if (size < 2) return;
    int count = data[0] | data[1] << 8;
    data += 2, size -= 2;
    std::vector<uint8_t> z(data, data + size);
    if (compressHere) {
        uLongf zlen = compressBound(size);
        z.resize(zlen);
        if (compress(z.data(), &zlen, data, size) != Z_OK) abort();
        z.resize(zlen);
    }
    Dict d = delta ? published() : newDict();
    if (zidMsgZlib2Dict(d.get(), z.data(), (int)z.size(), count, delta) == 0)
        closeAndCheck(d.get(), nullptr, 0);
}

void fuzzSubscribe(const uint8_t *data, size_t size, int version)
{
    Dict d = published();
    Dict active(zidDuplicateDict(d.get()), zidDeleteDict);
    std::vector<uint8_t> m = asMessage(ZidMsg_Subscribe, data, size);
    tZidSubsItem *items;
    int n = zidMsg2Subs(&items, m.data(), (int)m.size(), active.get(), version);
    if (n <= 0) return;
    int len = zidCalcOffsets(active.get(), n, items);
    if (len > ZidMsgMaxSize) abort();
    std::vector<uint8_t> out(len);
    zidData2Msg(out.data(), n, items);
    active.reset();
    free(items);
}

void fuzzData(const uint8_t *data, size_t size)
{
    Dict d = published();
    static const char *names[] = {"a.d", "b.f",  "c.i",  "d.u",   "e.s", "f.us",
                                  "g.c", "h.uc", "i.ll", "j.ull", "k.d4"};
    tZidSubsRequest req[11];
    for (int i = 0; i < 11; i++) req[i] = {names[i], nullptr, nullptr, 0, nullptr};
    tZidSubsItem *items;
    void *values;
    int n = zidMakeSubs(&items, &values, d.get(), 11, req, size > 0 && data[0] & 1);
    if (n != 11) abort();
    std::vector<uint8_t> m = asMessage(ZidMsg_Data, data, size);
    zidMsg2Data_noswap(m.data(), (int)m.size(), n, items);
    zidMsg2Data_swap(m.data(), (int)m.size(), n, items);
    free(items);
    free(values);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = [] {
        zidInitZStream(12, 7);
        return true;
    }();
    (void)ready;
    if (size < 1 || size > 1 << 16) return 0;
    int mode = data[0] % nModes;
    data++, size--;
    switch (mode) {
    case OldAccept:
    case Accept: {
        std::vector<uint8_t> m = asMessage(ZidMsg_Accept, data, size);
        Dict d = newDict();
        int off = mode == Accept ? zidMsg2DictZ(d.get(), m.data(), (int)m.size())
                                 : zidMsg2Dict(d.get(), m.data(), (int)m.size());
        if (off > (int)m.size()) abort();
        if (off >= 0) closeAndCheck(d.get(), &m, off);
        break;
    }
    case Delta: {
        std::vector<uint8_t> m = asMessage(ZidMsg_DictDelta, data, size);
        Dict d = published();
        int off = zidMsg2DictDelta(d.get(), m.data(), (int)m.size());
        if (off > (int)m.size()) abort();
        if (off >= 0) closeAndCheck(d.get(), &m, off);
        break;
    }
    case ZRaw:
        fuzzZlib(data, size, false, false);
        break;
    case ZFull:
    case ZDelta:
        fuzzZlib(data, size, true, mode == ZDelta);
        break;
    case Subscribe126:
    case Subscribe110:
        fuzzSubscribe(data, size, mode == Subscribe126 ? 126 : 110);
        break;
    case Data:
        fuzzData(data, size);
        break;
    }
    return 0;
}

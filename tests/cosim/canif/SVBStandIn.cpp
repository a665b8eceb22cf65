// A stand-in SVB library for the tests (the adapter loads it through LIB_SVB): the calls the SVB
// adapter resolves, on the shared in-memory bus of StandInBus.h. Each initialised controller is
// a node "SVB"/<controller number> that hears the other nodes' frames; status events on the bus
// are no frames to it. Every call is written to the bus's journal with its arguments; armed
// answers (StandInBus_Answer with the call's name) make a call return that status; a node's
// send limit makes SVB_Can_writeFrame fail; a frame pushed with more than 64 bytes is handed
// out whole (its buffer holds up to 256 bytes), to see that the adapter refuses it. Buffers
// that were handed out and not given back are counted in the journal's release lines.
#include "cosim/canif/svbio_Lib.h"
#include "tests/cosim/canif/StandInBus.h"

#include <cstdio>
#include <cstring>

#define SVB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr tSVBIO_Status Failed = 3;  // a call the stand-in refuses
constexpr tSVBIO_Status NoFrame = 5; // SVB_Can_isPending: nothing pending
constexpr int MaxCtrl = 16;

// A frame buffer: the data bytes first, as the adapter reads them.
struct tBuf {
    uint8_t Data[256];
    uint32_t Id;
    uint16_t Flags;
    uint16_t Len;
    int Out; // handed out, not given back
};

struct tCtrl {
    int Used;
    unsigned Number;
    uint8_t Mode;
    int Held; // a frame taken off the bus by SVB_Can_isPending, not yet read
    tStandInFrame Next;
    tBuf Rx, Tx;
};

tCtrl Ctrls[MaxCtrl];
unsigned NextNumber;

tCtrl *of(tSVBIO_Handle h)
{
    for (tCtrl &c : Ctrls)
        if (c.Used && &c == h) return &c;
    return nullptr;
}

// The controller's number in the journal, -1 for a handle it did not give.
int number(const tCtrl *c)
{
    return c != nullptr ? static_cast<int>(c->Number) : -1;
}

int node(const tCtrl *c)
{
    return StandInBus_Find("SVB", c->Number);
}

bool answered(const char *call, tSVBIO_Status *st)
{
    long s;
    if (!StandInBus_Answered(call, &s)) return false;
    *st = static_cast<tSVBIO_Status>(s);
    return true;
}

// A call on one of the controller's frame buffers goes ahead (true) unless a status is armed
// for it or buf is not that buffer of a controller of ours: false with *st the status to answer.
bool bufferCall(const char *call, const tCtrl *c, tSVBIO_Buffer buf, tBuf tCtrl::*which,
                tSVBIO_Status *st)
{
    if (answered(call, st)) return false;
    *st = Failed;
    return c != nullptr && buf == (c->*which).Data;
}

int outstanding()
{
    int n = 0;
    for (const tCtrl &c : Ctrls)
        if (c.Used) n += c.Rx.Out + c.Tx.Out;
    return n;
}

} // namespace

SVB_EXPORT const char *SVB_statusToString(tSVBIO_Status st)
{
    static char text[64];
    snprintf(text, sizeof text, "stand-in status %d", st);
    return st == 0 ? "OK" : text;
}

SVB_EXPORT tSVBIO_Status SVB_Can_init(const char *config, const char *network,
                                      const char *controller, tSVBIO_Handle *handle)
{
    StandInBus_Record("SVB_Can_init(\"%s\", \"%s\", \"%s\")", config, network, controller);
    tSVBIO_Status st;
    if (answered("SVB_Can_init", &st)) return st;
    if (handle == nullptr) return Failed;
    bool inUse = false;
    for (const tCtrl &c : Ctrls) inUse = inUse || c.Used;
    if (!inUse) NextNumber = 0; // a new session numbers its controllers from 0
    for (tCtrl &c : Ctrls) {
        if (c.Used) continue;
        c = tCtrl{};
        c.Used = 1;
        c.Number = NextNumber++;
        StandInBus_Attach("SVB", c.Number);
        *handle = &c;
        return 0;
    }
    return Failed;
}

SVB_EXPORT tSVBIO_Status SVB_Can_deinit(tSVBIO_Handle *handle)
{
    tCtrl *c = handle != nullptr ? of(*handle) : nullptr;
    StandInBus_Record("SVB_Can_deinit(c%d)", number(c));
    tSVBIO_Status st;
    if (answered("SVB_Can_deinit", &st)) return st;
    if (c == nullptr) return Failed;
    StandInBus_Detach(node(c));
    c->Used = 0;
    *handle = nullptr;
    return 0;
}

SVB_EXPORT tSVBIO_Status SVB_Can_setMode(tSVBIO_Handle h, uint8_t mode)
{
    tCtrl *c = of(h);
    StandInBus_Record("SVB_Can_setMode(c%d, %u)", number(c), mode);
    tSVBIO_Status st;
    if (answered("SVB_Can_setMode", &st)) return st;
    if (c == nullptr) return Failed;
    c->Mode = mode;
    return 0;
}

SVB_EXPORT tSVBIO_Status SVB_Can_getMode(tSVBIO_Handle h, uint8_t *mode)
{
    tCtrl *c = of(h);
    StandInBus_Record("SVB_Can_getMode(c%d)", number(c));
    tSVBIO_Status st;
    if (answered("SVB_Can_getMode", &st)) return st;
    if (c == nullptr) return Failed;
    *mode = c->Mode;
    return 0;
}

#define SVB_TIME_CALL(name)                                                                        \
    SVB_EXPORT tSVBIO_Status name(tSVBIO_Handle h, double t)                                       \
    {                                                                                              \
        tCtrl *c = of(h);                                                                          \
        StandInBus_Record(#name "(c%d, %g)", number(c), t);                                        \
        tSVBIO_Status st;                                                                          \
        if (answered(#name, &st)) return st;                                                       \
        return c != nullptr ? 0 : Failed;                                                          \
    }
SVB_TIME_CALL(SVB_Can_setStepSize)
SVB_TIME_CALL(SVB_Can_setStartTime)
SVB_TIME_CALL(SVB_Can_step)

SVB_EXPORT tSVBIO_Status SVB_Can_isPending(tSVBIO_Handle h)
{
    tCtrl *c = of(h);
    StandInBus_Record("SVB_Can_isPending(c%d)", number(c));
    tSVBIO_Status st;
    if (answered("SVB_Can_isPending", &st)) return st;
    if (c == nullptr) return Failed;
    while (!c->Held && StandInBus_Recv(node(c), &c->Next) == 0)
        c->Held = !c->Next.Status; // the bus's status events are no frames here
    return c->Held ? 0 : NoFrame;
}

SVB_EXPORT tSVBIO_Status SVB_Can_readFrame(tSVBIO_Handle h, uint16_t *len, tSVBIO_Buffer *buf)
{
    tCtrl *c = of(h);
    StandInBus_Record("SVB_Can_readFrame(c%d)", number(c));
    tSVBIO_Status st;
    if (answered("SVB_Can_readFrame", &st)) return st;
    if (c == nullptr || !c->Held || c->Rx.Out) return Failed;
    c->Held = 0;
    const tStandInFrame &f = c->Next;
    tBuf &b = c->Rx;
    b = tBuf{};
    b.Len = f.Len > sizeof b.Data ? sizeof b.Data : f.Len;
    memcpy(b.Data, f.Data, f.Len > 64 ? 64 : f.Len); // an over-long frame: the rest stays 0
    b.Id = f.Id;
    b.Flags = static_cast<uint16_t>((f.Ext ? SVBIO_FlagExt : 0) | (f.Fd ? SVBIO_FlagFD : 0) |
                                    (f.Rtr ? SVBIO_FlagRTR : 0) | (f.Brs ? SVBIO_FlagBRS : 0) |
                                    (f.Esi ? SVBIO_FlagESI : 0));
    b.Out = 1;
    *len = b.Len;
    *buf = b.Data;
    return 0;
}

SVB_EXPORT tSVBIO_Status SVB_Can_getId(tSVBIO_Handle h, tSVBIO_Buffer buf, uint32_t *id)
{
    tCtrl *c = of(h);
    StandInBus_Record("SVB_Can_getId(c%d)", number(c));
    tSVBIO_Status st;
    if (!bufferCall("SVB_Can_getId", c, buf, &tCtrl::Rx, &st)) return st;
    *id = c->Rx.Id;
    return 0;
}

SVB_EXPORT tSVBIO_Status SVB_Can_getFlags(tSVBIO_Handle h, tSVBIO_Buffer buf, uint16_t *flags)
{
    tCtrl *c = of(h);
    StandInBus_Record("SVB_Can_getFlags(c%d)", number(c));
    tSVBIO_Status st;
    if (!bufferCall("SVB_Can_getFlags", c, buf, &tCtrl::Rx, &st)) return st;
    *flags = c->Rx.Flags;
    return 0;
}

SVB_EXPORT tSVBIO_Status SVB_Can_provideTxBuffer(tSVBIO_Handle h, uint16_t len, tSVBIO_Buffer *buf)
{
    tCtrl *c = of(h);
    StandInBus_Record("SVB_Can_provideTxBuffer(c%d, %u)", number(c), len);
    tSVBIO_Status st;
    if (answered("SVB_Can_provideTxBuffer", &st)) return st;
    if (c == nullptr || c->Tx.Out || len > 64) return Failed;
    c->Tx = tBuf{};
    c->Tx.Len = len;
    c->Tx.Out = 1;
    *buf = c->Tx.Data;
    return 0;
}

SVB_EXPORT tSVBIO_Status SVB_Can_setId(tSVBIO_Handle h, tSVBIO_Buffer buf, uint32_t id)
{
    tCtrl *c = of(h);
    StandInBus_Record("SVB_Can_setId(c%d, 0x%X)", number(c), id);
    tSVBIO_Status st;
    if (!bufferCall("SVB_Can_setId", c, buf, &tCtrl::Tx, &st)) return st;
    c->Tx.Id = id;
    return 0;
}

SVB_EXPORT tSVBIO_Status SVB_Can_setFlags(tSVBIO_Handle h, tSVBIO_Buffer buf, uint16_t flags)
{
    tCtrl *c = of(h);
    StandInBus_Record("SVB_Can_setFlags(c%d, 0x%X)", number(c), flags);
    tSVBIO_Status st;
    if (!bufferCall("SVB_Can_setFlags", c, buf, &tCtrl::Tx, &st)) return st;
    c->Tx.Flags = flags;
    return 0;
}

SVB_EXPORT tSVBIO_Status SVB_Can_setData(tSVBIO_Handle h, tSVBIO_Buffer buf, uint16_t len,
                                         const uint8_t *data)
{
    tCtrl *c = of(h);
    char text[200] = "";
    if (StandInBus_IsRecording()) StandInBus_Hex(text, sizeof text, data, len > 64 ? 64 : len);
    StandInBus_Record("SVB_Can_setData(c%d, %u, [%s])", number(c), len, text);
    tSVBIO_Status st;
    if (!bufferCall("SVB_Can_setData", c, buf, &tCtrl::Tx, &st)) return st;
    if (len != c->Tx.Len) return Failed;
    memcpy(c->Tx.Data, data, len);
    return 0;
}

SVB_EXPORT tSVBIO_Status SVB_Can_writeFrame(tSVBIO_Handle h, tSVBIO_Buffer buf)
{
    tCtrl *c = of(h);
    StandInBus_Record("SVB_Can_writeFrame(c%d)", number(c));
    tSVBIO_Status st;
    if (!bufferCall("SVB_Can_writeFrame", c, buf, &tCtrl::Tx, &st)) return st;
    tStandInFrame f{};
    f.Id = c->Tx.Id & 0x1FFFFFFF;
    f.Ext = (c->Tx.Flags & SVBIO_FlagExt) != 0;
    f.Fd = (c->Tx.Flags & SVBIO_FlagFD) != 0;
    f.Rtr = (c->Tx.Flags & SVBIO_FlagRTR) != 0;
    f.Brs = (c->Tx.Flags & SVBIO_FlagBRS) != 0;
    f.Esi = (c->Tx.Flags & SVBIO_FlagESI) != 0;
    f.Len = c->Tx.Len;
    memcpy(f.Data, c->Tx.Data, f.Len);
    return StandInBus_Send(node(c), &f) == 0 ? 0 : Failed;
}

SVB_EXPORT tSVBIO_Status SVB_Can_releaseBuffer(tSVBIO_Handle h, tSVBIO_Buffer *buf)
{
    tCtrl *c = of(h);
    if (c != nullptr && buf != nullptr) {
        if (*buf == c->Rx.Data) c->Rx.Out = 0;
        if (*buf == c->Tx.Data) c->Tx.Out = 0;
        *buf = nullptr;
    }
    if (StandInBus_IsRecording())
        StandInBus_Record("SVB_Can_releaseBuffer(c%d) outstanding %d", number(c), outstanding());
    return c != nullptr ? 0 : Failed;
}

// A stand-in PCAN-Basic library for the tests (the adapter loads it through LIB_PCANBASIC): the
// calls the PCAN adapter resolves, on the shared in-memory bus of StandInBus.h. Each initialised
// channel handle is a node "PCAN"/<handle>; every call is written to the bus's journal with its
// arguments; armed answers (StandInBus_Answer with the call's name) make a call fail; a node's
// send limit makes CAN_Write answer a full transmit queue; status events and over-long frames
// are pushed into a node's queue by the tests. Built a second time without CAN_FilterMessages,
// CAN_GetStatus and CAN_GetErrorText (STANDIN_MINIMAL), for a library that lacks calls.
#include "cosim/canif/pcanio_Lib.h"
#include "tests/cosim/canif/StandInBus.h"

#include <cstdio>
#include <cstring>

#define PCAN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Status codes of the stand-in (a set bit each; only the empty queue's is the library's own
// that the adapter relies on).
constexpr uint32_t TxFull = 0x1; // the transmit queue is full
constexpr uint32_t RxEmpty = PCANIO_StatusRxEmpty;
constexpr uint32_t IllParam = 0x8000;          // a parameter the stand-in does not take
constexpr uint32_t NotInitialised = 0x4000000; // a call on a channel that is not initialised

constexpr int MaxRanges = 16;

struct tChannel {
    int Used;
    uint16_t Handle;
    int Node; // on the stand-in bus
    int FD;
    int FilterOpen;
    int nRanges;
    struct {
        uint32_t From, To;
        uint8_t Mode;
    } Range[MaxRanges];
};

tChannel Chans[StandInBus_nNodes];

tChannel *chan(uint16_t h)
{
    for (tChannel &c : Chans)
        if (c.Used && c.Handle == h) return &c;
    return nullptr;
}

bool answered(const char *call, uint32_t *rc)
{
    long s;
    if (!StandInBus_Answered(call, &s)) return false;
    *rc = static_cast<uint32_t>(s);
    return true;
}

uint32_t open(uint16_t h, int fd)
{
    if (chan(h) != nullptr) return IllParam; // already initialised
    for (tChannel &c : Chans) {
        if (c.Used) continue;
        c = tChannel{};
        c.Used = 1;
        c.Handle = h;
        c.FD = fd;
        c.FilterOpen = 1;
        c.Node = StandInBus_Attach("PCAN", h);
        return 0;
    }
    return IllParam;
}

bool accepted(const tChannel &c, const tStandInFrame &f)
{
    if (f.Status) return true;
    if (f.Fd && !c.FD) return false; // a classic controller takes no FD frame
    if (c.FilterOpen) return true;
    for (int i = 0; i < c.nRanges; ++i) {
        const bool ext = c.Range[i].Mode == PCANIO_FilterExt;
        if ((f.Ext != 0) == ext && f.Id >= c.Range[i].From && f.Id <= c.Range[i].To) return true;
    }
    return false;
}

// The next accepted frame at the channel's node: 0, or the empty queue's code.
uint32_t next(const tChannel &c, tStandInFrame *f)
{
    while (StandInBus_Recv(c.Node, f) == 0)
        if (accepted(c, *f)) return 0;
    return RxEmpty;
}

// The start of both reads: the journal line, an armed answer, the channel and its next accepted
// frame. True with the frame in *f; false with the status the read answers in *rc.
bool readNext(const char *call, uint16_t h, bool timed, tStandInFrame *f, uint32_t *rc)
{
    StandInBus_Record("%s(0x%X, %s)", call, h, timed ? "time" : "no time");
    if (answered(call, rc)) return false;
    const tChannel *c = chan(h);
    if (c == nullptr) {
        *rc = NotInitialised;
        return false;
    }
    *rc = next(*c, f);
    return *rc == 0;
}

} // namespace

PCAN_EXPORT uint32_t CAN_Initialize(uint16_t h, uint16_t btr, uint8_t type, uint32_t port,
                                    uint16_t irq)
{
    StandInBus_Record("CAN_Initialize(0x%X, 0x%04X, %u, %u, %u)", h, btr, type, port, irq);
    uint32_t rc;
    if (answered("CAN_Initialize", &rc)) return rc;
    return open(h, 0);
}

PCAN_EXPORT uint32_t CAN_InitializeFD(uint16_t h, char *bitrate)
{
    StandInBus_Record("CAN_InitializeFD(0x%X, \"%s\")", h, bitrate != nullptr ? bitrate : "");
    uint32_t rc;
    if (answered("CAN_InitializeFD", &rc)) return rc;
    if (bitrate == nullptr || strncmp(bitrate, "f_clock=", 8) != 0) return IllParam;
    return open(h, 1);
}

PCAN_EXPORT uint32_t CAN_Uninitialize(uint16_t h)
{
    StandInBus_Record("CAN_Uninitialize(0x%X)", h);
    uint32_t rc;
    if (answered("CAN_Uninitialize", &rc)) return rc;
    tChannel *c = chan(h);
    if (c == nullptr) return NotInitialised;
    StandInBus_Detach(c->Node);
    c->Used = 0;
    return 0;
}

PCAN_EXPORT uint32_t CAN_Reset(uint16_t h)
{
    StandInBus_Record("CAN_Reset(0x%X)", h);
    uint32_t rc;
    if (answered("CAN_Reset", &rc)) return rc;
    return chan(h) != nullptr ? 0 : NotInitialised;
}

#ifndef STANDIN_MINIMAL
PCAN_EXPORT uint32_t CAN_GetStatus(uint16_t h)
{
    StandInBus_Record("CAN_GetStatus(0x%X)", h);
    uint32_t rc;
    if (answered("CAN_GetStatus", &rc)) return rc;
    return chan(h) != nullptr ? 0 : NotInitialised;
}

PCAN_EXPORT uint32_t CAN_GetErrorText(uint32_t status, uint16_t language, char *buffer)
{
    StandInBus_Record("CAN_GetErrorText(0x%X, %u)", status, language);
    if (buffer == nullptr) return IllParam;
    snprintf(buffer, PCANIO_ErrorTextSize, "stand-in status 0x%X", status);
    return 0;
}

PCAN_EXPORT uint32_t CAN_FilterMessages(uint16_t h, uint32_t from, uint32_t to, uint8_t mode)
{
    StandInBus_Record("CAN_FilterMessages(0x%X, 0x%X, 0x%X, %u)", h, from, to, mode);
    uint32_t rc;
    if (answered("CAN_FilterMessages", &rc)) return rc;
    tChannel *c = chan(h);
    if (c == nullptr) return NotInitialised;
    if (c->nRanges == MaxRanges || (mode != PCANIO_FilterStd && mode != PCANIO_FilterExt))
        return IllParam;
    c->Range[c->nRanges].From = from;
    c->Range[c->nRanges].To = to;
    c->Range[c->nRanges++].Mode = mode;
    return 0;
}
#endif

PCAN_EXPORT uint32_t CAN_SetValue(uint16_t h, uint8_t param, void *buffer, uint32_t len)
{
    uint32_t v = 0;
    if (buffer != nullptr && len >= 4) memcpy(&v, buffer, 4);
    StandInBus_Record("CAN_SetValue(0x%X, %u, %u, %u)", h, param, v, len);
    uint32_t rc;
    if (answered("CAN_SetValue", &rc)) return rc;
    tChannel *c = chan(h);
    if (c == nullptr) return NotInitialised;
    if (param != PCANIO_ParamFilter || len != 4 || buffer == nullptr) return IllParam;
    c->FilterOpen = v != 0;
    c->nRanges = 0; // opening or closing the filter forgets its ranges
    return 0;
}

PCAN_EXPORT uint32_t CAN_GetValue(uint16_t h, uint8_t param, void *buffer, uint32_t len)
{
    StandInBus_Record("CAN_GetValue(0x%X, %u, %u)", h, param, len);
    uint32_t rc;
    if (answered("CAN_GetValue", &rc)) return rc;
    const tChannel *c = chan(h);
    if (c == nullptr) return NotInitialised;
    if (param != PCANIO_ParamFilter || len != 4 || buffer == nullptr) return IllParam;
    const uint32_t v = c->FilterOpen ? 1 : c->nRanges > 0 ? 2 : 0;
    memcpy(buffer, &v, 4);
    return 0;
}

PCAN_EXPORT uint32_t CAN_Read(uint16_t h, tPCANIO_Msg *msg, void *timestamp)
{
    tStandInFrame f;
    if (uint32_t rc; !readNext("CAN_Read", h, timestamp != nullptr, &f, &rc)) return rc;
    *msg = tPCANIO_Msg{};
    if (f.Status) {
        msg->MsgType = PCANIO_TypeStatus;
        msg->Len = 4;
        memcpy(msg->Data, &f.Code, 4);
        return 0;
    }
    msg->Id = f.Id;
    msg->MsgType =
        static_cast<uint8_t>((f.Ext ? PCANIO_TypeExt : 0) | (f.Rtr ? PCANIO_TypeRTR : 0));
    msg->Len = static_cast<uint8_t>(f.RawDlc ? f.RawDlc : f.Len > 8 ? 8 : f.Len);
    memcpy(msg->Data, f.Data, f.Len > 8 ? 8 : f.Len);
    return 0;
}

PCAN_EXPORT uint32_t CAN_ReadFD(uint16_t h, tPCANIO_MsgFD *msg, uint64_t *timestamp)
{
    tStandInFrame f;
    if (uint32_t rc; !readNext("CAN_ReadFD", h, timestamp != nullptr, &f, &rc)) return rc;
    *msg = tPCANIO_MsgFD{};
    if (f.Status) {
        msg->MsgType = PCANIO_TypeStatus;
        msg->DLC = 4;
        memcpy(msg->Data, &f.Code, 4);
        return 0;
    }
    msg->Id = f.Id;
    msg->MsgType = static_cast<uint8_t>(
        (f.Ext ? PCANIO_TypeExt : 0) | (f.Rtr ? PCANIO_TypeRTR : 0) | (f.Fd ? PCANIO_TypeFD : 0) |
        (f.Brs ? PCANIO_TypeBRS : 0) | (f.Esi ? PCANIO_TypeESI : 0));
    msg->DLC = static_cast<uint8_t>(f.RawDlc ? f.RawDlc : StandInBus_LenCode(f.Len));
    memcpy(msg->Data, f.Data, f.Len > 64 ? 64 : f.Len);
    return 0;
}

PCAN_EXPORT uint32_t CAN_Write(uint16_t h, tPCANIO_Msg *msg)
{
    if (StandInBus_IsRecording()) {
        char data[40];
        StandInBus_Hex(data, sizeof data, msg->Data, 8);
        StandInBus_Record("CAN_Write(0x%X, 0x%X, 0x%02X, %u, [%s])", h, msg->Id, msg->MsgType,
                          msg->Len, data);
    }
    uint32_t rc;
    if (answered("CAN_Write", &rc)) return rc;
    const tChannel *c = chan(h);
    if (c == nullptr) return NotInitialised;
    tStandInFrame f{};
    f.Id = msg->Id & 0x1FFFFFFF;
    f.Ext = (msg->MsgType & PCANIO_TypeExt) != 0;
    f.Rtr = (msg->MsgType & PCANIO_TypeRTR) != 0;
    f.Len = msg->Len > 8 ? 8 : msg->Len;
    memcpy(f.Data, msg->Data, f.Len);
    return StandInBus_Send(c->Node, &f) == 0 ? 0 : TxFull;
}

PCAN_EXPORT uint32_t CAN_WriteFD(uint16_t h, tPCANIO_MsgFD *msg)
{
    static const unsigned lens[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
    const unsigned len = lens[msg->DLC & 15];
    if (StandInBus_IsRecording()) {
        char data[200];
        StandInBus_Hex(data, sizeof data, msg->Data, len);
        StandInBus_Record("CAN_WriteFD(0x%X, 0x%X, 0x%02X, %u, [%s])", h, msg->Id, msg->MsgType,
                          msg->DLC, data);
    }
    uint32_t rc;
    if (answered("CAN_WriteFD", &rc)) return rc;
    const tChannel *c = chan(h);
    if (c == nullptr) return NotInitialised;
    if (!c->FD) return IllParam;
    tStandInFrame f{};
    f.Id = msg->Id & 0x1FFFFFFF;
    f.Ext = (msg->MsgType & PCANIO_TypeExt) != 0;
    f.Rtr = (msg->MsgType & PCANIO_TypeRTR) != 0;
    f.Fd = (msg->MsgType & PCANIO_TypeFD) != 0;
    f.Brs = (msg->MsgType & PCANIO_TypeBRS) != 0;
    f.Esi = (msg->MsgType & PCANIO_TypeESI) != 0;
    f.Len = static_cast<uint16_t>(f.Fd ? len : len > 8 ? 8 : len);
    memcpy(f.Data, msg->Data, f.Len);
    return StandInBus_Send(c->Node, &f) == 0 ? 0 : TxFull;
}

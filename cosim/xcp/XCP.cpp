// XCP protocol layer: the registry of transport layers, the protocol handle of an ECU with its
// three rings (commands awaiting their answer, responses, DTOs), sending commands and STIM
// DTOs, sorting received packets, pairing responses with their commands and turning an
// unanswered command into a time-out, the DTO's identification field and time stamp, and the
// error-handling table. The rings are single-producer, single-consumer and take no lock; nothing
// allocates per packet. What an ECU sends is bounded before it is used.
#include "cosim/xcp/XCP.h"
#include "cosim/xcp/XCP_Internal.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SysTime.h"
#include "cosim/xcp/XCP_On_CAN.h"
#include "cosim/xcp/XCP_On_Eth.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

// XCP_TPL_None in Type marks a free slot. XCP_New keeps a pointer into this array in the handle's
// Tpl, so the slots must stay filled while handles live: XCP_Delete and XCP_Close call through
// them.
tXCP_TPL TransportLayers[5];

namespace {

// RecHdr is 4 bytes of length, 8 of time and 4 of tag. MaxDtoBlocks keeps the DTO ring's size
// within 32 bits: 16383 * 262144 = 4294705152 fits, while one block more would be exactly 2^32 and
// wrap to 0.
enum { RecHdr = 16, CmdRingSize = 2048, ResRingSize = 2048, DtoBlock = 262144, MaxDtoBlocks = 16383 };
// The tag of a DTO ring record that holds what came of a frame cut short (the tags of frames
// without a packet are their length fields, 0 or more).
enum { CutFrameTag = -1 };

int LogPackets;          // XCP contains 'L'
int DtoBlocks = 1;       // XCP_DTO_BUF
double FirstLogTime = -1; // host time of the first logged packet

// The time-out table (Timing index per command code).
int8_t CmdTimeoutDef[256];

// Entry 0 belongs to no command: XCP_GetCmdTimeout uses it for a CONNECT whose parameter is 1. As
// it is not 0 once the table is filled, XCP_New also reads it as the sign that this has run.
void initTimeoutDef()
{
    memset(CmdTimeoutDef, 0, sizeof CmdTimeoutDef);
    CmdTimeoutDef[0] = 6;
    CmdTimeoutDef[0xC8] = 3;
    CmdTimeoutDef[0xC9] = 5;
    CmdTimeoutDef[0xCA] = 1;
    CmdTimeoutDef[0xCB] = 1;
    CmdTimeoutDef[0xCC] = 3;
    CmdTimeoutDef[0xCD] = 1;
    CmdTimeoutDef[0xCE] = 1;
    CmdTimeoutDef[0xCF] = 5;
    CmdTimeoutDef[0xD0] = 5;
    CmdTimeoutDef[0xD1] = 4;
    CmdTimeoutDef[0xD2] = 3;
    for (int c = 0xD3; c <= 0xF2; c++) CmdTimeoutDef[c] = 1;
    CmdTimeoutDef[0xF3] = 2;
    for (int c = 0xF4; c <= 0xFF; c++) CmdTimeoutDef[c] = 1;
}

// Commands taken as supported before anything else is known; codes outside this list start as
// unsupported.
const uint8_t DefaultSupported[] = {
    XCP_CONNECT,         XCP_DISCONNECT,      XCP_GET_STATUS,     XCP_SYNCH,
    XCP_DOWNLOAD,        XCP_GET_CAL_PAGE,    XCP_SET_CAL_PAGE,   XCP_CLEAR_DAQ_LIST,
    XCP_SET_DAQ_PTR,     XCP_WRITE_DAQ,       XCP_SET_DAQ_LIST_MODE, XCP_GET_DAQ_LIST_MODE,
    XCP_START_STOP_DAQ_LIST, XCP_START_STOP_SYNCH, XCP_PROGRAM_START, XCP_PROGRAM_CLEAR,
    XCP_PROGRAM,         XCP_PROGRAM_RESET};

// ---- rings ----

bool ringAlloc(tXCP_Ring *r, uint32_t size)
{
    // If malloc fails, Buf stays null, which XCP_Delete can still hand to free.
    r->Buf = (uint8_t *)malloc(size);
    r->Size = size;
    r->Write.store(0);
    r->Read.store(0);
    return r->Buf != nullptr;
}

// Equal indices mean an empty ring, so the result is then the whole Size. With Size 2048, write
// 2000 and read 100, it is 100 + 2048 - 2000 = 148 bytes.
uint32_t ringFree(const tXCP_Ring *r, uint32_t write, uint32_t read)
{
    return read > write ? read - write : read + r->Size - write;
}

// Copies in at most two pieces around the end of the buffer. With Size 2048 and *pos 2040, 16
// bytes go to 2040..2047 and 0..7, and *pos becomes 8. n must not exceed Size.
void ringCopyIn(tXCP_Ring *r, uint32_t *pos, const void *src, uint32_t n)
{
    const auto *s = (const uint8_t *)src;
    const uint32_t first = n < r->Size - *pos ? n : r->Size - *pos;
    memcpy(r->Buf + *pos, s, first);
    if (n > first) memcpy(r->Buf, s + first, n - first);
    *pos = (*pos + n) % r->Size;
}

// Moves the caller's cursor and leaves the ring's Read alone, which is what lets ringPeek and
// peekHead look at a record without consuming it.
void ringCopyOut(const tXCP_Ring *r, uint32_t *pos, void *dst, uint32_t n)
{
    auto *d = (uint8_t *)dst;
    const uint32_t first = n < r->Size - *pos ? n : r->Size - *pos;
    memcpy(d, r->Buf + *pos, first);
    if (n > first) memcpy(d + first, r->Buf, n - first);
    *pos = (*pos + n) % r->Size;
}

// Appends a record; false (nothing written) when the free space does not exceed its size.
bool ringPut(tXCP_Ring *r, double time, int32_t tag, const uint8_t *a, uint32_t na,
             const uint8_t *b = nullptr, uint32_t nb = 0)
{
    // The producer owns Write and may read it relaxed. The acquire on Read pairs with the release
    // in ringTake, so the consumer has finished copying out the bytes about to be overwritten.
    const uint32_t w = r->Write.load(std::memory_order_relaxed);
    const uint32_t rd = r->Read.load(std::memory_order_acquire);
    const uint32_t need = RecHdr + na + nb;
    // Free space equal to the need is refused too: Write would land on Read and the full ring
    // would look empty. An empty 2048-byte ring therefore takes a packet of at most 2031 bytes.
    if (ringFree(r, w, rd) <= need) return false;
    uint32_t p = w;
    const int32_t len = (int32_t)(na + nb);
    // ringPeek and ringTake read length, time and tag in this same order, and peekHead skips them
    // by RecHdr; a change to the header has to be made in all of these places.
    ringCopyIn(r, &p, &len, 4);
    ringCopyIn(r, &p, &time, 8);
    ringCopyIn(r, &p, &tag, 4);
    if (na > 0) ringCopyIn(r, &p, a, na);
    if (nb > 0) ringCopyIn(r, &p, b, nb);
    // The record was written through the private cursor p, so it becomes visible to the consumer
    // as a whole here, after its last byte is in place.
    r->Write.store(p, std::memory_order_release);
    return true;
}

// The consumer's test. The acquire on Write makes the bytes of a published record visible before
// they are read.
bool ringEmpty(const tXCP_Ring *r)
{
    return r->Read.load(std::memory_order_relaxed) == r->Write.load(std::memory_order_acquire);
}

// The header of the oldest record without consuming it.
void ringPeek(const tXCP_Ring *r, int32_t *len, double *time, int32_t *tag)
{
    // The ring must hold a record, otherwise stale bytes are taken for a header; callers test
    // ringEmpty first.
    uint32_t p = r->Read.load(std::memory_order_relaxed);
    ringCopyOut(r, &p, len, 4);
    ringCopyOut(r, &p, time, 8);
    ringCopyOut(r, &p, tag, 4);
}

// Consumes the oldest record: up to cap packet bytes into data (the rest skipped); its length.
int32_t ringTake(tXCP_Ring *r, uint8_t *data, int32_t cap, double *time, int32_t *tag)
{
    uint32_t p = r->Read.load(std::memory_order_relaxed);
    int32_t len;
    double t;
    int32_t g;
    ringCopyOut(r, &p, &len, 4);
    ringCopyOut(r, &p, &t, 8);
    ringCopyOut(r, &p, &g, 4);
    // The copy is bounded by cap, but the length returned is the record's full one. Callers have
    // to clip it before using it as the number of bytes in data.
    const int32_t n = len < cap ? len : cap;
    if (n > 0) ringCopyOut(r, &p, data, (uint32_t)n);
    // Skips what did not fit, so that Read lands on the next header. For len 300 and cap 255 the
    // cursor moves on by another 45 bytes.
    p = (p + (uint32_t)(len - n)) % r->Size;
    // Released after the copying, because the producer may overwrite the record from here on.
    r->Read.store(p, std::memory_order_release);
    if (time != nullptr) *time = t;
    if (tag != nullptr) *tag = g;
    return len;
}

// Writes both indices, the producer's and the consumer's, so neither side may be using the ring
// meanwhile.
void ringClear(tXCP_Ring *r)
{
    r->Write.store(0);
    r->Read.store(0);
}

void logPacket(const char *dir, const uint8_t *p, int len)
{
    const double now = SysGetTime();
    if (FirstLogTime < 0) FirstLogTime = now;
    // Three characters for each packet byte, a space and two hex digits, plus 64 for the heading
    // and the terminator.
    std::string line(64 + 3 * (size_t)len, '\0');
    int n = snprintf(line.data(), line.size(), "\n%s at Time = %f; Length=%d\nData:", dir,
                     now - FirstLogTime, len);
    for (int i = 0; i < len; i++) n += snprintf(line.data() + n, line.size() - (size_t)n, " %02x", p[i]);
    Log("%s\n", line.c_str());
}

// Puts the bytes together low byte first, then swaps for a big-endian ECU: 12 34 gives 0x3412, and
// 0x1234 after the swap.
uint16_t rd16(const tXCP_ECU *ecu, const uint8_t *p)
{
    return (uint16_t)XCP_etohs(ecu, p[0] | (p[1] << 8));
}

// memcpy because p may be unaligned inside a packet. The swap depends on the ECU's order alone, so
// the host is taken to be little-endian.
uint32_t rd32(const tXCP_ECU *ecu, const uint8_t *p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return XCP_etohl(ecu, v);
}

} // namespace

// Clears the whole table before setting the defaults, so marks made earlier for other commands are
// lost.
void xcp_ResetCmdSupported(tXCP_ECU *ecu)
{
    memset(ecu->CmdSupported, 0, sizeof ecu->CmdSupported);
    for (uint8_t c : DefaultSupported) ecu->CmdSupported[c] = 1;
}

// ---- byte order ----

int XCP_etohs(const tXCP_ECU *ecu, int v)
{
    if (!(ecu->CommMode & XCP_CM_BigEndian)) return v;
    // Swaps the low 16 bits and keeps those above: 0x00011234 becomes 0x00013412.
    return (v & ~0xFFFF) | ((v & 0xFF) << 8) | ((v >> 8) & 0xFF);
}
uint32_t XCP_etohl(const tXCP_ECU *ecu, uint32_t v)
{
    return (ecu->CommMode & XCP_CM_BigEndian) ? __builtin_bswap32(v) : v;
}
uint64_t XCP_etohq(const tXCP_ECU *ecu, uint64_t v)
{
    return (ecu->CommMode & XCP_CM_BigEndian) ? __builtin_bswap64(v) : v;
}
// Swapping twice restores the value, so one function serves both directions; the same holds for
// the 32-bit and 64-bit pairs.
int XCP_htoes(const tXCP_ECU *ecu, int v)
{
    return XCP_etohs(ecu, v);
}
uint32_t XCP_htoel(const tXCP_ECU *ecu, uint32_t v)
{
    return XCP_etohl(ecu, v);
}
uint64_t XCP_htoeq(const tXCP_ECU *ecu, uint64_t v)
{
    return XCP_etohq(ecu, v);
}

// ---- module ----

int XCP_TPL_Register(const tXCP_TPL *tpl)
{
    // The search for a duplicate runs over the whole table before a free slot is chosen, so one
    // type cannot occupy two slots. The result 1 is a warning, not a failure: XCP_Init tests for
    // values below 0.
    for (tXCP_TPL &slot : TransportLayers)
        if (slot.Type == tpl->Type) {
            LogWarnF(EC_General, "XCP: Transport Layer Type %d already registered", tpl->Type);
            return 1;
        }
    for (tXCP_TPL &slot : TransportLayers)
        if (slot.Type == XCP_TPL_None) {
            // The descriptor is copied, so later changes to the caller's structure have no effect
            // on the slot.
            slot = *tpl;
            return 0;
        }
    return -1;
}

int XCP_TPL_Init(void)
{
    int rc = 0;
    // A failing layer does not end the loop: the layers behind it are still initialised, and the
    // failure is reported at the end.
    for (const tXCP_TPL &t : TransportLayers)
        if (t.Type != XCP_TPL_None && t.Init != nullptr && t.Init() < 0) rc = -1;
    return rc;
}

void XCP_TPL_Uninit(void)
{
    for (const tXCP_TPL &t : TransportLayers)
        if (t.Type != XCP_TPL_None && t.Uninit != nullptr) t.Uninit();
}

int XCP_Init(void)
{
    initTimeoutDef();
    const char *e = getenv("XCP");
    LogPackets = e != nullptr && strchr(e, 'L') != nullptr;
    FirstLogTime = -1;
    DtoBlocks = 1;
    if (const char *b = getenv("XCP_DTO_BUF")) {
        long n = 0;
        // below 1 would leave the DTO ring without room: the default then
        if (iTextWhole(b, LONG_MIN, LONG_MAX, &n) != 1 || n < 1) n = 1;
        // Limits the block count so that XCP_New's 32-bit multiplication cannot wrap. The value
        // affects handles created afterwards; existing rings keep their size.
        DtoBlocks = n > MaxDtoBlocks ? (int)MaxDtoBlocks : (int)n;
    }
    // Must come before the registrations, which look for slots of type XCP_TPL_None. Type is set
    // explicitly, so that a free slot does not depend on that constant being 0.
    for (tXCP_TPL &slot : TransportLayers) {
        memset(&slot, 0, sizeof slot);
        slot.Type = XCP_TPL_None;
    }
    // The variable's presence counts, not its value: NO_XCPoe=0 disables the layer as well.
    if (getenv("NO_XCPoe") == nullptr && XCP_TPL_Register(&XCP_On_Eth) < 0) {
        LogErrF(EC_Init, "XCP: Failed to register Transport Layer XCP_On_Eth");
        return -1;
    }
    if (getenv("NO_XCPoCAN") == nullptr && XCP_TPL_Register(&XCP_On_CAN) < 0) {
        LogErrF(EC_Init, "XCP: Failed to register Transport Layer XCP_On_CAN");
        return -1;
    }
    if (XCP_TPL_Init() < 0) {
        LogErrF(EC_Init, "XCP: Failed to init Transport Layers");
        return -1;
    }
    return 0;
}

void XCP_DeclQuants(void)
{
    for (const tXCP_TPL &t : TransportLayers)
        if (t.Type != XCP_TPL_None && t.DeclQuants != nullptr) t.DeclQuants();
}

void XCP_Cleanup(void)
{
    // Must precede the clearing, since the Uninit pointers are stored in the slots. Handles have
    // to be deleted before this function runs, as XCP_Delete needs the slot's Delete.
    XCP_TPL_Uninit();
    for (tXCP_TPL &slot : TransportLayers) {
        memset(&slot, 0, sizeof slot);
        slot.Type = XCP_TPL_None;
    }
    LogPackets = 0;
    DtoBlocks = 1;
}

int XCP_Dispatch_CAN_Msg(tXCP_ECU *ecu, const tCAN_Msg *msg)
{
    // TplHandle is passed on without its type, so a handle of another layer must be turned away
    // here before the CAN code takes it for one of its own.
    if (ecu == nullptr || ecu->TplType != XCP_TPL_CAN) return XCP_ErrNotCAN;
    return XCPoCAN_Dispatch_CAN_Msg(ecu->TplHandle, msg);
}

int XCP_Dispatch_CANFD_Msg(tXCP_ECU *ecu, const tCANFD_Msg *msg)
{
    if (ecu == nullptr || ecu->TplType != XCP_TPL_CAN) return XCP_ErrNotCAN;
    return XCPoCAN_Dispatch_CANFD_Msg(ecu->TplHandle, msg);
}

uint32_t XCP_TPL_Dropped(const tXCP_ECU *ecu)
{
    if (ecu == nullptr || ecu->TplType != XCP_TPL_Ethernet || ecu->TplHandle == nullptr) return 0;
    return XCPoe_Dropped(ecu->TplHandle);
}

int XCP_DTOBufBlocks(void)
{
    return DtoBlocks;
}

// ---- one ECU ----

tXCP_ECU *XCP_New(int type)
{
    const tXCP_TPL *tpl = nullptr;
    for (const tXCP_TPL &t : TransportLayers)
        if (t.Type != XCP_TPL_None && t.Type == type) tpl = &t;
    if (tpl == nullptr) return nullptr;
    auto *ecu = new (std::nothrow) tXCP_ECU();
    if (ecu == nullptr) return nullptr;
    ecu->TplType = type;
    ecu->Tpl = tpl;
    // The layer gets the handle before its timing, defaults and rings are set, so New may store
    // the pointer but must not rely on those fields.
    ecu->TplHandle = tpl->New(ecu);
    if (ecu->TplHandle == nullptr) {
        // Nothing but the handle itself exists yet, so a plain delete is enough. The failure
        // further down goes through XCP_Delete, because the layer's handle and perhaps some rings
        // must be released too.
        delete ecu;
        return nullptr;
    }
    // Milliseconds, indexed by the values in CmdTimingIdx; XCP_GetTimingParam and
    // XCP_GetCmdTimeout turn them into seconds.
    static const uint16_t timing[8] = {0, 25, 25, 25, 25, 25, 5, 200};
    memcpy(ecu->Timing, timing, sizeof timing);
    if (CmdTimeoutDef[0] == 0) initTimeoutDef();
    memcpy(ecu->CmdTimingIdx, CmdTimeoutDef, sizeof CmdTimeoutDef);
    xcp_ResetCmdSupported(ecu);
    ecu->CommMode = XCP_CM_BigEndian | (1 << XCP_CM_GranShift);
    ecu->MaxCTO = 255;
    ecu->MaxDTO = 0xFFFF;
    // The low three bits, the time stamp's size in bytes, are 0 here. Until that changes,
    // XCP_SendDTO writes no stamp and XCP_RecvDTO takes none from a packet.
    ecu->DAQ.TSMode = 3 << 3;
    ecu->DAQ.TSTicks = 1;
    // byte granularity until the parameters or the ECU say otherwise (0 would divide)
    ecu->DAQ.GranOdtEntrySizeDaq = ecu->DAQ.GranOdtEntrySizeStim = 1;
    if (!ringAlloc(&ecu->CmdRing, CmdRingSize) || !ringAlloc(&ecu->ResRing, ResRingSize) ||
        !ringAlloc(&ecu->DtoRing, (uint32_t)DtoBlocks * DtoBlock)) {
        XCP_Delete(ecu);
        return nullptr;
    }
    return ecu;
}

int XCP_Config(tXCP_ECU *ecu, tInfo *inf, const char *prefix, const char *tplName)
{
    if (ecu == nullptr) return -1;
    const char *p = prefix != nullptr ? prefix : "";
    char key[512];
    // The prefix is expected to bring its own separator: "XCP." and the layer name "CAN" lead to
    // the keys "XCP.Protocol.", "XCP.DAQ." and "XCP.TransportLayer.CAN.".
    snprintf(key, sizeof key, "%sProtocol.", p);
    iGetProtocolParams(inf, key, ecu);
    snprintf(key, sizeof key, "%sDAQ.", p);
    iGetDAQ_Params(inf, key, &ecu->DAQ);
    snprintf(key, sizeof key, "%sTransportLayer.%s.", p, tplName != nullptr ? tplName : "");
    // The result is the transport layer's alone; a layer without Config has nothing to read and
    // counts as success.
    return ecu->Tpl->Config != nullptr ? ecu->Tpl->Config(ecu->TplHandle, inf, key) : 0;
}

int XCP_Open(tXCP_ECU *ecu)
{
    if (ecu == nullptr) return -1;
    return ecu->Tpl->Open(ecu->TplHandle);
}

int XCP_Close(tXCP_ECU *ecu)
{
    if (ecu == nullptr) return -1;
    return ecu->Tpl->Close(ecu->TplHandle);
}

// Also serves XCP_New for a handle whose rings are partly allocated. The layer's handle goes
// first, while the ECU handle it was given still exists. DAQ lists and events are not released
// here; XCP_FreeDAQInfo does that and needs a live handle.
void XCP_Delete(tXCP_ECU *ecu)
{
    if (ecu == nullptr) return;
    if (ecu->TplHandle != nullptr) ecu->Tpl->Delete(ecu->TplHandle);
    free(ecu->CmdRing.Buf);
    free(ecu->ResRing.Buf);
    free(ecu->DtoRing.Buf);
    delete ecu;
}

// The ways of freeing must match the allocation: the list, event and entry arrays come from the
// malloc family, the ODT arrays from new[]. Code that builds these tables has to keep to this.
void XCP_FreeDAQInfo(tXCP_ECU *ecu)
{
    if (ecu == nullptr) return;
    tXCP_DAQInfo &d = ecu->DAQ;
    for (int i = 0; d.DaqList != nullptr && i < d.nDaqList; i++) {
        for (int k = 0; d.DaqList[i].Odt != nullptr && k < d.DaqList[i].nOdt; k++) free(d.DaqList[i].Odt[k].Entry);
        delete[] d.DaqList[i].Odt;
    }
    free(d.DaqList);
    free(d.Event);
    // With null pointers and zero counts a second call does nothing, and XCP_RecvDTO finds no list
    // to assign a DTO to.
    d.DaqList = nullptr;
    d.Event = nullptr;
    d.nDaqList = d.nEvent = 0;
}

// Takes the lists back to the fixed ones. With 6 lists and MinDAQ 2, lists 2 to 5 lose their ODTs,
// lists 0 and 1 keep theirs if predefined but with zeroed entries, and the array shrinks to 2.
void XCP_FreeDAQ_Lists(tXCP_ECU *ecu)
{
    if (ecu == nullptr) return;
    tXCP_DAQInfo &d = ecu->DAQ;
    for (int i = 0; d.DaqList != nullptr && i < d.nDaqList; i++) {
        tXCP_DAQList &l = d.DaqList[i];
        // The ODTs of lists beyond MinDAQ have to go even when marked predefined: the array is cut
        // below, and the pointers to them would be lost with it.
        if (!(l.Properties & XCP_DL_Predefined) || i >= d.MinDAQ) {
            for (int k = 0; l.Odt != nullptr && k < l.nOdt; k++) free(l.Odt[k].Entry);
            delete[] l.Odt;
            l.Odt = nullptr;
            l.nOdt = 0;
        } else {
            for (int k = 0; l.Odt != nullptr && k < l.nOdt; k++)
                for (int e = 0; l.Odt[k].Entry != nullptr && e < l.Odt[k].nEntry; e++) {
                    l.Odt[k].Entry[e].AddrExt = 0;
                    l.Odt[k].Entry[e].Size = 0;
                    l.Odt[k].Entry[e].Address = 0;
                }
        }
    }
    const int n = d.MinDAQ;
    if (n == 0) {
        free(d.DaqList);
        d.DaqList = nullptr;
    } else if (n != d.nDaqList) {
        // realloc moves the lists as raw bytes, so tXCP_DAQList must stay trivially copyable. On
        // failure the old array and its count are both kept and still agree.
        auto *p = (tXCP_DAQList *)realloc(d.DaqList, sizeof(tXCP_DAQList) * (size_t)n);
        if (p == nullptr) return;
        // Added lists start with a null Odt and a count of 0, which the loops above rely on.
        if (n > d.nDaqList) memset(p + d.nDaqList, 0, sizeof(tXCP_DAQList) * (size_t)(n - d.nDaqList));
        d.DaqList = p;
    }
    d.nDaqList = n;
}

// ---- commands and responses ----

int XCP_CmdParamsMax(const tXCP_ECU *ecu)
{
    // One byte of MAX_CTO is taken by the command code: the default of 255 leaves 254 for
    // parameters.
    return ecu != nullptr ? ecu->MaxCTO - 1 : XCP_MaxCTO - 2;
}

int XCP_SendCTO(tXCP_ECU *ecu, int tag, int cmd, const uint8_t *params, int nParams)
{
    if (ecu == nullptr) return XCP_ErrHandle;
    if (nParams < 0 || (nParams > 0 && params == nullptr)) return XCP_ErrRingFull;
    if (nParams > XCP_CmdParamsMax(ecu)) return XCP_ErrTooLong;
    uint8_t pkt[XCP_MaxCTO];
    pkt[0] = (uint8_t)cmd;
    if (nParams > 0) memcpy(pkt + 1, params, (size_t)nParams);
    // Queued before it is sent, so that a fast answer finds its command waiting. The time stored
    // here starts the time-out. After XCP_ErrSend the command stays in the ring, and XCP_RecvCTO
    // reports on it later.
    if (!ringPut(&ecu->CmdRing, SysGetTime(), tag, pkt, (uint32_t)nParams + 1)) return XCP_ErrRingFull;
    if (LogPackets) logPacket("Tx --->", pkt, nParams + 1);
    return ecu->Tpl->Send(ecu->TplHandle, pkt, nParams + 1) < 0 ? XCP_ErrSend : 0;
}

// The oldest pending command into cmd ([parameter count, code, parameters]) and its tag.
static void takeCommand(tXCP_ECU *ecu, int *tag, uint8_t *cmd)
{
    uint8_t pkt[XCP_MaxCTO];
    int32_t t = 0;
    const int32_t len = ringTake(&ecu->CmdRing, pkt, (int32_t)sizeof pkt, nullptr, &t);
    const int n = len < (int32_t)sizeof pkt ? (int)len : (int)sizeof pkt;
    *tag = t;
    if (cmd != nullptr && n >= 1) {
        // The count excludes the code: a command with three parameters is a 4-byte packet, giving
        // cmd[0] = 3, the code in cmd[1] and the parameters in cmd[2] to cmd[4].
        cmd[0] = (uint8_t)(n - 1);
        memcpy(cmd + 1, pkt, (size_t)n);
    }
}

// The first two bytes of the oldest record's packet (zeros for what it lacks): of a command its
// code and first parameter, of a response its PID and code; the packet's length.
static int32_t peekHead(const tXCP_Ring *r, uint8_t head[2])
{
    int32_t len, t;
    double at;
    ringPeek(r, &len, &at, &t);
    head[0] = head[1] = 0;
    // The packet starts behind the header, which may itself wrap: with Read at 2040 in a 2048-byte
    // ring it begins at (2040 + 16) % 2048 = 8.
    uint32_t p = (r->Read.load(std::memory_order_relaxed) + RecHdr) % r->Size;
    if (len > 0) ringCopyOut(r, &p, head, len >= 2 ? 2 : 1);
    return len;
}

// A response into res ([bytes after the PID, PID, bytes ...], zeros behind).
static void putResponse(uint8_t *res, const uint8_t *pkt, int n)
{
    // A 3-byte answer gives res[0] = 2, then the PID in res[1] and the two bytes behind it. n must
    // be below XCP_ResBufSize.
    res[0] = (uint8_t)(n > 0 ? n - 1 : 0);
    if (n > 0) memcpy(res + 1, pkt, (size_t)n);
    memset(res + 1 + n, 0, (size_t)(XCP_ResBufSize - 1 - n)); // a short answer reads zeros
}

// A late answer to the command of code cmdCode handed out (tag 0, the command without parameters).
static int lateAnswer(int *tag, uint8_t *res, uint8_t *cmd, const uint8_t *pkt, int n, int cmdCode)
{
    *tag = 0;
    // The command ring is left untouched, so the command waiting there keeps its place and its
    // running time-out.
    memset(cmd, 0, XCP_CmdBufSize);
    cmd[1] = (uint8_t)cmdCode;
    putResponse(res, pkt, n);
    return XCP_LateAnswer;
}

// A response does not name its command, so the oldest response is paired with the oldest command.
// After a time-out the missing answer could shift that pairing; OwedCmd holds the code of the
// command still owed one, and a SYNCH, whose answer is recognisable, is used to sort it out. Held
// is filled only while a SYNCH is the oldest command. Call XCP_TPL_Poll first, as it fills the
// response ring.
int XCP_RecvCTO(tXCP_ECU *ecu, int *tag, uint8_t *res, uint8_t *cmd)
{
    if (ecu == nullptr) return XCP_ErrHandle;
    uint8_t pkt[XCP_MaxCTO];
    while (!ringEmpty(&ecu->ResRing)) {
        if (ringEmpty(&ecu->CmdRing)) { // an answer to no command
            *tag = 0;
            memset(cmd, 0, XCP_CmdBufSize);
            const int32_t len = ringTake(&ecu->ResRing, pkt, (int32_t)sizeof pkt, nullptr, nullptr);
            putResponse(res, pkt, len < (int32_t)sizeof pkt ? (int)len : (int)sizeof pkt);
            ecu->OwedCmd = 0;
            return 0;
        }
        uint8_t head[2], ans[2];
        peekHead(&ecu->CmdRing, head);
        peekHead(&ecu->ResRing, ans);
        const bool synchAnswer = ans[0] == XCP_PID_ERR && ans[1] == XCP_ERR_CMD_SYNCH;
        const bool synchWaits = head[0] == XCP_SYNCH;
        // Nothing is taken from the response ring here. Say an UPLOAD timed out, a SYNCH was sent
        // and two answers came: the first is held and now returned as the UPLOAD's, and the second
        // is paired with the SYNCH on the next call.
        if (synchWaits && ecu->HeldLen > 0) {
            // an answer behind the one held: the held one was the late answer
            const int n = ecu->HeldLen;
            ecu->HeldLen = 0;
            return lateAnswer(tag, res, cmd, ecu->Held, n, ecu->HeldCmd);
        }
        if (!synchWaits && synchAnswer) { // a SYNCH's late answer: the command waits on for its own
            const int32_t len = ringTake(&ecu->ResRing, pkt, (int32_t)sizeof pkt, nullptr, nullptr);
            ecu->OwedCmd = 0;
            return lateAnswer(tag, res, cmd, pkt, len < (int32_t)sizeof pkt ? (int)len : (int)sizeof pkt, XCP_SYNCH);
        }
        // While an answer is owed, a response that is not ERR_CMD_SYNCH may be the late one or the
        // SYNCH's own, for instance an error. Whether another response follows decides it.
        if (synchWaits && !synchAnswer && ecu->OwedCmd != 0) { // held until it is known whose it is
            const int32_t len = ringTake(&ecu->ResRing, ecu->Held, (int32_t)sizeof ecu->Held, nullptr, nullptr);
            ecu->HeldLen = len < (int32_t)sizeof ecu->Held ? (int)len : (int)sizeof ecu->Held;
            ecu->HeldCmd = ecu->OwedCmd;
            ecu->OwedCmd = 0;
            // Looks for a second answer at once; if there is none, the loop ends and the SYNCH's
            // time-out is checked.
            continue;
        }
        // The ordinary pairing. A command other than SYNCH takes the next response as its own even
        // while an answer is owed, and the debt ends with it.
        takeCommand(ecu, tag, cmd);
        const int32_t len = ringTake(&ecu->ResRing, pkt, (int32_t)sizeof pkt, nullptr, nullptr);
        putResponse(res, pkt, len < (int32_t)sizeof pkt ? (int)len : (int)sizeof pkt);
        ecu->OwedCmd = 0;
        return 0;
    }
    if (ringEmpty(&ecu->CmdRing)) return XCP_NoResponse;
    int32_t len, t;
    double sent;
    ringPeek(&ecu->CmdRing, &len, &sent, &t);
    uint8_t head[2];
    peekHead(&ecu->CmdRing, head);
    const double timeout = XCP_GetCmdTimeout(ecu, head[0], len >= 2 ? head[1] : 0);
    // Measured from the moment XCP_SendCTO queued the command, and for the oldest one alone, so a
    // call reports at most one time-out.
    if (SysGetTime() - sent <= timeout) return XCP_NoResponse;
    takeCommand(ecu, tag, cmd);
    if (ecu->HeldLen > 0) { // nothing behind the answer held: it was the SYNCH's own
        putResponse(res, ecu->Held, ecu->HeldLen);
        ecu->HeldLen = 0;
        return 0;
    }
    // its answer may still come, the next one to come
    if (head[0] != XCP_SYNCH) ecu->OwedCmd = head[0];
    memset(res, 0, XCP_ResBufSize);
    // Built like a real negative response, so the caller can read the error code from res[2] in
    // both cases.
    res[0] = 1;
    res[1] = XCP_PID_ERR;
    res[2] = XCP_ERR_TIMEOUT;
    return XCP_CmdTimeout;
}

// An index out of range is clamped to the nearest end; with the defaults, index 7 gives 200 ms, so
// 0.2 s.
double XCP_GetTimingParam(const tXCP_ECU *ecu, int n)
{
    if (n > 7) n = 7;
    if (n < 0) n = 0;
    return ecu->Timing[n] * 1e-3;
}

// With the defaults, a CONNECT with parameter 0 uses index 1 and waits 0.025 s, while parameter 1
// uses entry 0, index 6, and waits 0.005 s.
double XCP_GetCmdTimeout(const tXCP_ECU *ecu, int cmd, int param)
{
    cmd &= 0xFF;
    int idx;
    if (cmd == XCP_TRANSPORT_LAYER_CMD)
        idx = 1; // a type-2 transport's own time-out for 0xFF: no such transport here
    else if (cmd == XCP_CONNECT && param == 1)
        idx = ecu->CmdTimingIdx[0];
    else
        idx = ecu->CmdTimingIdx[cmd];
    // The indices are data in the handle, so one outside the eight Timing values must not reach
    // the array; unlike in XCP_GetTimingParam it becomes 0 instead of the nearest end.
    if (idx < 0 || idx > 7) idx = 0;
    return ecu->Timing[idx] * 1e-3;
}

// Returns what to do before the reaction and writes the reaction itself to *action, which must not
// be null. A time-out of DOWNLOAD_NEXT, for example, returns XCP_Pre_SynchDlNext with
// XCP_Act_Repeat2x. param matters for the time-out of CONNECT alone.
int XCP_GetCmdErrAction(const tXCP_ECU *, int err, int cmd, int param, int *action)
{
    auto set = [action](int pre, int act) {
        *action = act;
        return pre;
    };
    switch (err) {
    // This code is the regular answer to a SYNCH, so there is nothing to repair.
    case XCP_ERR_CMD_SYNCH:
        return set(XCP_Pre_None, XCP_Act_None);
    case XCP_ERR_TIMEOUT:
        switch (cmd) {
        case XCP_CONNECT:
            return set(param == 1 ? XCP_Pre_WaitT7 : XCP_Pre_None, XCP_Act_RepeatNx);
        // These commands work at the memory transfer address, which the unanswered try may already
        // have moved, so a repeat needs the address as well as the SYNCH.
        case XCP_MODIFY_BITS:
        case XCP_DOWNLOAD_MAX:
        case XCP_DOWNLOAD:
        case XCP_BUILD_CHECKSUM:
        case XCP_UPLOAD:
        case XCP_PROGRAM_PREPARE:
        case XCP_PROGRAM_MAX:
            return set(XCP_Pre_SynchMTA, XCP_Act_Repeat2x);
        case XCP_DOWNLOAD_NEXT:
            return set(XCP_Pre_SynchDlNext, XCP_Act_Repeat2x);
        case XCP_WRITE_DAQ:
            return set(XCP_Pre_SynchWriteDAQ, XCP_Act_Repeat2x);
        case XCP_PROGRAM_NEXT:
            return set(XCP_Pre_SynchPgmNext, XCP_Act_Repeat2x);
        default:
            return set(XCP_Pre_Synch, XCP_Act_Repeat2x);
        }
    case XCP_ERR_CMD_BUSY:
        return set(XCP_Pre_WaitT7, XCP_Act_RepeatNx);
    case XCP_ERR_DAQ_ACTIVE:
        return cmd == XCP_SET_DAQ_PTR ? set(XCP_Pre_None, XCP_Act_Repeat2x)
                                      : set(XCP_Pre_DAQRunning, XCP_Act_Repeat2x);
    case XCP_ERR_PGM_ACTIVE:
        return cmd == XCP_PROGRAM_RESET ? set(XCP_Pre_None, XCP_Act_Repeat2x)
                                        : set(XCP_Pre_WaitT7, XCP_Act_RepeatNx);
    case XCP_ERR_CMD_UNKNOWN:
        switch (cmd) {
        case XCP_SYNCH:
            return set(XCP_Pre_None, XCP_Act_Restart);
        case XCP_GET_DAQ_CLOCK:
            return set(XCP_Pre_None, XCP_Act_None);
        // Optional queries: what the ECU cannot tell is taken from its A2L description.
        case XCP_GET_SECTOR_INFO:
        case XCP_GET_PGM_PROCESSOR_INFO:
        case XCP_GET_DAQ_EVENT_INFO:
        case XCP_GET_DAQ_LIST_INFO:
        case XCP_GET_DAQ_RESOLUTION_INFO:
        case XCP_GET_DAQ_PROCESSOR_INFO:
        case XCP_GET_PAGE_INFO:
        case XCP_GET_SEGMENT_INFO:
        case XCP_GET_PAG_PROCESSOR_INFO:
            return set(XCP_Pre_None, XCP_Act_UseA2L);
        case XCP_PROGRAM_MAX:
        case XCP_PROGRAM_NEXT:
        case XCP_SHORT_DOWNLOAD:
            return set(XCP_Pre_None, XCP_Act_AltCmd);
        case XCP_DOWNLOAD_MAX:
        case XCP_DOWNLOAD_NEXT:
            return set(XCP_Pre_Sequence, XCP_Act_AltCmd);
        default:
            return set(XCP_Pre_None, XCP_Act_Display);
        }
    case XCP_ERR_CMD_SYNTAX:
        return set(XCP_Pre_None, XCP_Act_RetrySyntax);
    case XCP_ERR_OUT_OF_RANGE:
    case XCP_ERR_PAGE_NOT_VALID:
    case XCP_ERR_MODE_NOT_VALID:
    case XCP_ERR_SEGMENT_NOT_VALID:
        return set(XCP_Pre_None, XCP_Act_RetryParam);
    case XCP_ERR_ACCESS_LOCKED:
        return cmd == XCP_UNLOCK ? set(XCP_Pre_None, XCP_Act_Restart)
                                 : set(XCP_Pre_AccessLocked, XCP_Act_Repeat2x);
    case XCP_ERR_SEQUENCE:
        switch (cmd) {
        case XCP_ALLOC_DAQ:
        case XCP_ALLOC_ODT:
        case XCP_ALLOC_ODT_ENTRY:
            return set(XCP_Pre_DAQAlloc, XCP_Act_Repeat2x);
        case XCP_PROGRAM_VERIFY:
        case XCP_PROGRAM_MAX:
        case XCP_PROGRAM_NEXT:
        case XCP_PROGRAM_FORMAT:
        case XCP_PROGRAM_RESET:
        case XCP_PROGRAM:
        case XCP_PROGRAM_CLEAR:
        case XCP_DOWNLOAD_NEXT:
            return set(XCP_Pre_Sequence, XCP_Act_Repeat2x);
        default:
            return set(XCP_Pre_None, XCP_Act_Repeat2x);
        }
    case XCP_ERR_MEMORY_OVERFLOW:
        if (cmd == XCP_ALLOC_DAQ || cmd == XCP_ALLOC_ODT || cmd == XCP_ALLOC_ODT_ENTRY)
            return set(XCP_Pre_DAQAlloc, XCP_Act_Repeat2x);
        return set(XCP_Pre_None, XCP_Act_Display);
    case XCP_ERR_GENERIC:
        return set(XCP_Pre_None, XCP_Act_Restart);
    case XCP_ERR_RESOURCE_TEMPORARY_NOT_ACCESSIBLE:
        return set(XCP_Pre_WaitT7, XCP_Act_Repeat2x);
    default:
        return set(XCP_Pre_None, XCP_Act_Display);
    }
}

// ---- packets from the transport ----

int XCP_TPL_Poll(tXCP_ECU *ecu)
{
    if (ecu == nullptr) return XCP_ErrHandle;
    // Overload covers one poll: set here by an event packet, or later by XCP_RecvDTO from a DTO's
    // identification byte, and lost at the next poll.
    ecu->DAQ.Overload = 0;
    int rc = 0, len = 0;
    for (;;) {
        len = 0;
        const int r = ecu->Tpl->Recv(ecu->TplHandle, ecu->RxBuf, &len);
        if (r < 0) break;
        // A later result replaces an earlier one, so the caller learns the last trouble of this
        // poll, not a list of them.
        if (r != 0 && r != XCP_TPL_BadFrame && r != XCP_TPL_CutFrame) rc = r; // told through the DTO ring
        if (r == XCP_TPL_ConnLost) continue;
        if (r == XCP_TPL_CutFrame) { // its bytes, marked so, for the master to count and name
            const uint32_t n = len > 0 ? (uint32_t)(len < XCP_TPL_MaxPacket ? len : XCP_TPL_MaxPacket) : 0;
            // A full ring loses this record but does not stop the loop, so responses behind it
            // still reach their own ring.
            if (!ringPut(&ecu->DtoRing, SysGetTime(), CutFrameTag, ecu->RxBuf, n)) rc = XCP_ErrDTORingFull;
            continue;
        }
        if (r == XCP_TPL_BadFrame || len <= 0 || len > XCP_TPL_MaxPacket) {
            // no packet at all: kept as a record of no bytes whose tag is its frame's length,
            // for the master to count and name
            const int32_t declared = r == XCP_TPL_BadFrame || len <= 0 ? len : XCP_TPL_MaxPacket + 1;
            // A length below 0 is stored as 0, which also keeps it apart from CutFrameTag. A
            // packet over the limit gets XCP_TPL_MaxPacket + 1 as its tag, which XCP_RecvDTO
            // reports as too long.
            if (!ringPut(&ecu->DtoRing, SysGetTime(), declared > 0 ? declared : 0, nullptr, 0)) rc = XCP_ErrDTORingFull;
            continue;
        }
        const uint8_t *p = ecu->RxBuf;
        if (LogPackets) logPacket("Rx <---", p, len);
        const double now = SysGetTime();
        // The first byte sorts the packets: the four PIDs named here are responses, errors, events
        // and service requests; the other values are identification fields of DTOs.
        switch (p[0]) {
        case XCP_PID_RES:
        case XCP_PID_ERR:
            // no command packet is longer than MAX_CTO: a longer answer is cut there
            if (!ringPut(&ecu->ResRing, now, 0, p, (uint32_t)(len < XCP_MaxCTO ? len : XCP_MaxCTO)))
                rc = XCP_ErrRingFull;
            break;
        case XCP_PID_EV:
            if (len >= 2 && p[1] == XCP_EV_DAQ_OVERLOAD) ecu->DAQ.Overload = 1;
            break;
        case XCP_PID_SERV:
            if (len >= 2 && p[1] == XCP_SERV_TEXT) {
                char text[256];
                // The text follows two header bytes and need not end in a zero, so it is cut to
                // 255 characters and terminated here. A packet of two bytes gives an empty text.
                const int n = len - 2 < (int)sizeof text - 1 ? len - 2 : (int)sizeof text - 1;
                memcpy(text, p + 2, (size_t)(n > 0 ? n : 0));
                text[n > 0 ? n : 0] = '\0';
                Log("XCP Slave says: %s\n", text);
            }
            break;
        default:
            if (!ringPut(&ecu->DtoRing, now, 0, p, (uint32_t)len)) rc = XCP_ErrDTORingFull;
            break;
        }
    }
    ecu->FrameBegun = ecu->TplType == XCP_TPL_Ethernet ? XCPoe_FrameBegun(ecu->TplHandle, &ecu->FrameDeclared) : 0;
    return rc;
}

void XCP_TPL_Flush(tXCP_ECU *ecu)
{
    if (ecu == nullptr) return;
    ringClear(&ecu->CmdRing);
    ringClear(&ecu->ResRing);
    ringClear(&ecu->DtoRing);
    // Without this, the first answers after a flush could be taken for late ones of a command from
    // before it.
    ecu->OwedCmd = 0;
    ecu->HeldLen = 0;
}

void XCP_FlushCTO(tXCP_ECU *) {}
void XCP_FlushDTO(tXCP_ECU *) {}

// ---- DTOs ----

int XCP_RecvDTO(tXCP_ECU *ecu, tXCP_DTO *dto)
{
    if (ecu == nullptr || ringEmpty(&ecu->DtoRing)) return XCP_NoDTO;
    tXCP_DAQInfo &d = ecu->DAQ;
    // The packet goes to Data first; its header is taken from there and the data moved down.
    uint8_t *b = dto->Data;
    int32_t declared = 0;
    // The tag tells the records apart: CutFrameTag for a frame cut short, 0 for a packet or an
    // empty frame, and a positive length for a frame refused by the transport.
    const int32_t len = ringTake(&ecu->DtoRing, b, XCP_TPL_MaxPacket, nullptr, &declared);
    dto->Bad = XCP_Bad_None;
    dto->Declared = (uint32_t)len;
    // a refused packet keeps its bytes in Data for the caller's message
    auto refuse = [dto, len](int why) {
        dto->Bad = (uint8_t)why;
        // Length has 16 bits, so the value is kept below XCP_TPL_MaxPacket; Declared holds the
        // wider figure.
        dto->Length = (uint16_t)(len > 0 ? (len < XCP_TPL_MaxPacket ? len : XCP_TPL_MaxPacket - 1) : 0);
        return XCP_BadDTO;
    };
    if (declared == CutFrameTag) {
        dto->RawLength = (uint16_t)(len > 0 ? (len < XCP_TPL_MaxPacket ? len : XCP_TPL_MaxPacket - 1) : 0);
        memcpy(dto->Head, b, (size_t)(len > 0 ? (len < 8 ? len : 8) : 0));
        return refuse(XCP_Bad_Cut);
    }
    if (len <= 0) {
        dto->RawLength = 0;
        dto->Declared = (uint32_t)declared;
        return refuse(declared == 0 ? XCP_Bad_Empty : XCP_Bad_TooLong);
    }
    dto->RawLength = (uint16_t)(len < XCP_TPL_MaxPacket ? len : XCP_TPL_MaxPacket - 1);
    // Keeps the start of the packet as received, because the data is moved over the header in Data
    // at the end.
    memcpy(dto->Head, b, (size_t)(len < 8 ? len : 8));
    // A MaxDTO of 0 means no limit.
    if (ecu->MaxDTO > 0 && len > ecu->MaxDTO) return refuse(XCP_Bad_TooLong);
    if (len <= 1) return refuse(XCP_Bad_Short);
    int pos = 1;
    dto->Odt = b[0];
    dto->Marker = 0;
    // In this mode the top bit of the identification byte reports an overload and is removed
    // before the ODT is looked up: 0x83 sets Overload and leaves ODT 3.
    if (((d.Flags >> XCP_DAQ_OvldShift) & 3) == 1 && (dto->Odt & 0x80)) {
        dto->Odt &= 0x7F;
        d.Overload = 1;
    }
    bool ownList; // the DTO belongs to a DAQ list of the handle
    bool pid0 = false;
    switch (d.OptFlags >> 6) {
    case XCP_Id_Absolute: {
        const int pid = dto->Odt;
        ownList = false;
        for (int i = 0; d.DaqList != nullptr && i < d.nDaqList; i++) {
            const tXCP_DAQList &l = d.DaqList[i];
            // An absolute PID counts through the ODTs of the lists. With FirstPid 0 and 3 ODTs in
            // list 0, and FirstPid 3 and 2 ODTs in list 1, PID 4 is ODT 1 of list 1.
            if (l.FirstPid <= pid && pid < l.FirstPid + l.nOdt) {
                dto->Daq = (uint16_t)i;
                dto->Odt = (uint8_t)(pid - l.FirstPid);
                ownList = true;
                break;
            }
        }
        // Tells the caller that no list matched: Daq is not set then, and Odt still holds the PID.
        if (!ownList) dto->Marker = 0xFF;
        pid0 = ownList ? dto->Odt == 0 : pid == 0;
        break;
    }
    case XCP_Id_RelByte:
        if (len <= 2) return refuse(XCP_Bad_Short);
        dto->Daq = b[1];
        pos = 2;
        ownList = dto->Daq < d.nDaqList;
        pid0 = dto->Odt == 0;
        break;
    default: { // relative word, aligned or not
        const bool aligned = (d.OptFlags >> 6) == XCP_Id_RelWordAligned;
        if (aligned && len == 2) return refuse(XCP_Bad_Short);
        const int hdr = aligned ? 4 : 3;
        // a packet cut short is refused alone: it is framed, the packets behind it are whole
        if (len <= hdr) return refuse(XCP_Bad_Short);
        // The list number is the last two bytes of the identification field: bytes 1 and 2, or 2
        // and 3 when a fill byte aligns it.
        dto->Daq = rd16(ecu, b + hdr - 2);
        pos = hdr;
        ownList = dto->Daq < d.nDaqList;
        pid0 = dto->Odt == 0;
        break;
    }
    }
    // The first ODT of a sample renews LastTimestamp; the ODTs behind it carry no stamp and take
    // over the stored one.
    if (pid0) {
        if (ownList || !(d.Flags & XCP_DAQ_Timestamp)) {
            d.LastTimestamp = (uint32_t)SysGetUTime();
        } else {
            const int size = d.TSMode & 7;
            if (size == 1 || size == 2 || size == 4) {
                // At least one data byte has to remain behind the stamp, so a packet ending with
                // it is refused.
                if (len <= pos + size) return refuse(XCP_Bad_Short);
                d.LastTimestamp = size == 1 ? b[pos] : size == 2 ? rd16(ecu, b + pos) : rd32(ecu, b + pos);
                pos += size;
            }
        }
    }
    dto->Timestamp = d.LastTimestamp;
    dto->Length = (uint16_t)(len - pos);
    // memmove because source and target overlap. With a 3-byte identification field and a 4-byte
    // stamp taken off, a 15-byte packet leaves 8 data bytes at the start of Data.
    memmove(b, b + pos, (size_t)(len - pos));
    return 0;
}

int XCP_SendDTO(tXCP_ECU *ecu, int odt, int daq, const uint8_t *data, int len, uint32_t timestamp,
                int firstPid)
{
    if (ecu == nullptr) return XCP_ErrHandle;
    // One buffer for the handle, so two DTOs of the same ECU must not be built at the same time.
    uint8_t *pkt = ecu->TxBuf;
    int n = 0;
    switch (ecu->DAQ.OptFlags >> 6) {
    case XCP_Id_Absolute:
        // The reverse of the lookup in XCP_RecvDTO: ODT 1 of a list whose first PID is 3 goes out
        // as PID 4.
        pkt[n++] = (uint8_t)(odt + firstPid);
        break;
    case XCP_Id_RelByte:
        pkt[n++] = (uint8_t)odt;
        pkt[n++] = (uint8_t)daq;
        break;
    default: {
        pkt[n++] = (uint8_t)odt;
        if ((ecu->DAQ.OptFlags >> 6) == XCP_Id_RelWordAligned) pkt[n++] = 0;
        // Converted first and then written low byte first: list 0x0102 becomes 0x0201 for a
        // big-endian ECU and goes out as 01 02.
        const int v = XCP_htoes(ecu, daq & 0xFFFF);
        pkt[n++] = (uint8_t)v;
        pkt[n++] = (uint8_t)(v >> 8);
        break;
    }
    }
    if (odt == 0 && (ecu->DAQ.Flags & XCP_DAQ_Timestamp)) {
        const int size = ecu->DAQ.TSMode & 7;
        if (size == 1) {
            pkt[n++] = (uint8_t)timestamp;
        } else if (size == 2) {
            const int v = XCP_htoes(ecu, (int)(timestamp & 0xFFFF));
            pkt[n++] = (uint8_t)v;
            pkt[n++] = (uint8_t)(v >> 8);
        } else if (size == 4) {
            const uint32_t v = XCP_htoel(ecu, timestamp);
            memcpy(pkt + n, &v, 4);
            n += 4;
        }
    }
    // Checked after the header is built, because the room for data depends on it: 3 identification
    // bytes and a 4-byte stamp leave XCP_TPL_MaxPacket - 7. Empty data is refused as well.
    if (data == nullptr || len <= 0 || len > XCP_TPL_MaxPacket - n) {
        LogErrF(EC_General, "Data Length out of DTO range! Len=%d, fdb=%d, MAX_DTO_Size=%d", len, n,
                (int)XCP_TPL_MaxPacket);
        return XCP_ErrHandle; // nothing sent
    }
    memcpy(pkt + n, data, (size_t)len);
    n += len;
    if (LogPackets) logPacket("Tx --->", pkt, n);
    // A DTO has no answer, so it goes straight to the transport and enters none of the rings.
    if (ecu->Tpl->Send(ecu->TplHandle, pkt, n) < 0) return XCP_ErrSend;
    return 0;
}

// XCP master, DAQ and STIM data path: every DTO received since the last step is assigned to its
// list and ODT, completes the list's sample record for the measurement writer and is decoded
// into the values of its A2L variables and, through their mappings, into quantities; every
// started STIM list that is due is encoded from its variables (after their mapped quantities
// were written into them) and sent. Also the DTO time-out and the end of the storage after a stop
// or an abort. Thread that steps the ECU; nothing here allocates, every read of ECU data is
// bounded by the DTO's length.
#include "cosim/xcp/VK_XCP_Internal.h"

#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "core/rt/SysTime.h"

#include <cmath>
#include <cstdio>
#include <cstring>

int (*vkXcp_WriterWrite)(void *writer, int stream, const uint8_t *record, uint32_t size);

namespace {

struct tDAQTime {
    double A, B; // DAQ time and its wall-clock form [s]
};

tDAQTime daqTime(const tVK_XCP_Ecu &e)
{
    if (e.TimestampSim) return {TimeGlobal - e.DAQStartTime, SimCore.TimeWC - e.DAQStartTimeWC};
    return {SysGetTime() - e.DAQStartTime, vkXcp_WallClock() - e.DAQStartTimeWC};
}

// The core's start phase, from the test-run start to its last cycle, whose cycles do not follow
// the host's clock: the ramp-up runs them as fast as they go.
bool inStartPhase()
{
    return SimCore.State >= SCState_Start && SimCore.State <= SCState_StartLastCycle;
}

// Samples stamped in simulation time are the run's from its simulation phase on to its end, in
// either pacing: in real-time mode as well the start phase (while the start waits for the ECU to
// measure) and the end phase run cycles whose samples would stand in the file before the run's
// time 0 or after its end.
bool storageAllowed(const tVK_XCP_Ecu &e)
{
    return !e.TimestampSim || SimCore.State == SCState_Simulate;
}

// The list's stream takes records: the streams' numbers are the DAQ control thread's while it
// sets them up.
bool streamReady(const tVK_XCP_Ecu &e, const tDAQ_PgmDataDAQ &p)
{
    return e.Storage != nullptr && !vkXcp_StorageHeld(*e.Storage) && e.Storage->SaveMode != 0 && p.StreamId >= 0;
}

// Samples begun now are stored: the stream ready, storage allowed, the writer not paused by the
// GUI (what the ECU measured while paused is no part of the file).
bool storing(tVK_XCP_Ecu &e, const tDAQ_PgmDataDAQ &p)
{
    return streamReady(e, p) && storageAllowed(e) && vkXcp_StorageState(*e.Storage) != 1;
}

void putBE64(uint8_t *p, double v)
{
    uint64_t u;
    memcpy(&u, &v, 8);
    u = __builtin_bswap64(u);
    memcpy(p, &u, 8);
}

void putBE32(uint8_t *p, uint32_t v)
{
    v = __builtin_bswap32(v);
    memcpy(p, &v, 4);
}

// Hands a record to the writer; a short write marks the storage as overflowed.
void writeRecord(tVK_XCP_Ecu &e, tDAQ_PgmDataDAQ &p)
{
    const uint32_t taken = e.Storage->Writer != nullptr && vkXcp_WriterWrite != nullptr
                               ? (uint32_t)vkXcp_WriterWrite(e.Storage->Writer, p.StreamId, p.Sample, p.RecordSize)
                               : 0;
    if (taken < p.RecordSize && e.Storage->State <= 0) e.Storage->State = 3;
}

// The list's sample begun while storing and not yet written (SampleStored) goes to the writer,
// its lost ODTs as zeros; then nothing of the list is pending.
void writePending(tVK_XCP_Ecu &e, tDAQ_PgmDataDAQ &p)
{
    if (!p.SampleStored) return;
    p.SampleStored = 0;
    if (p.Sample == nullptr || p.Filled == 0 || !streamReady(e, p)) return;
    if (p.Filled < p.RecordSize) memset(p.Sample + p.Filled, 0, p.RecordSize - p.Filled);
    writeRecord(e, p);
}

// The list's last time stamp as the record stores it, in seconds: unwrapped when stored as a
// double, as it comes in the 4 bytes of the raw stamp.
double stampTime(const tVK_XCP_Ecu &e, const tDAQ_PgmDataDAQ &p)
{
    return p.LastTS * p.TSUnit + (e.TimeChannelDouble ? p.WrapOffset : 0.0);
}

// The sample header: simulation time, then the ECU time stamp; its size.
uint32_t writeHeader(tVK_XCP_Ecu &e, tDAQ_PgmDataDAQ &p, double a)
{
    uint32_t n = 0;
    if (e.TimestampSim) {
        double t = a;
        if (VK_RT_active && p.CycleMark == SimCore.CycleCount)
            t += SysGetTime() - vkXcp_CycleStamp();
        else
            p.CycleMark = SimCore.CycleCount;
        putBE64(p.Sample, t);
        n = 8;
    }
    if (e.TimeChannelDouble) {
        putBE64(p.Sample + n, stampTime(e, p));
        n += 8;
    } else {
        putBE32(p.Sample + n, p.LastTS);
        n += 4;
    }
    return n;
}

void firstSample(tVK_XCP_Ecu &e, tDAQ_PgmDataDAQ &p, const tDAQTime &t)
{
    if (std::isfinite(p.FirstTime)) return;
    const double ecu = stampTime(e, p);
    p.FirstTime = ecu - e.DAQStartTime;
    p.FirstTimeWC = ecu - e.DAQStartTimeWC;
    p.FirstDAQ = t.A - e.DAQStartDelay;
    p.FirstDAQWC = t.B - e.DAQStartDelayWC;
    // the ECU's clock offset is learnt from what the ECU stamped: a STIM list carries the host's
    // stamps, which, taken for the ECU's, set the streams of its DAQ lists off by the difference
    // of the two clocks
    if (p.Direction != XCPDir_STIM && !std::isfinite(e.TimeOffset)) {
        e.TimeOffset = p.FirstTime;
        e.TimeOffsetWC = p.FirstTimeWC;
    }
}

// The A2L record of a program variable: value buffer, quantity type, byte order, conversion,
// limits and mappings.
struct tVarRef {
    void *Value;
    int DDType, ByteOrder;
    const tA2L_CompuMethod *Method;
    double Lower, Upper;
    tA2lMapping **Map;
    int nMap;
};

// The variable's record and conversion, looked up in the description once and kept for as long
// as the ECU holds that description: every cycle reads each variable of every list.
bool resolve(const tVK_XCP_Ecu &e, tDAQ_PgmDataVar &v)
{
    if (v.RefRec != nullptr && v.RefGen == e.A2lGen) return true;
    v.RefRec = nullptr;
    v.RefMethod = nullptr;
    if (v.A2lIndex < 0) return false;
    const tA2L_Module *m = a2l_GetModule(e.A2l, v.A2lIndex);
    if (m == nullptr) return false;
    int compu;
    if (v.IsChar) {
        const tA2L_Characteristic *c = a2l_GetCharacteristic(e.A2l, v.A2lIndex, v.A2lId);
        if (c == nullptr) return false;
        v.RefRec = c;
        compu = c->CompuMethod;
    } else {
        const tA2L_Measurement *ms = a2l_GetMeasurement(e.A2l, v.A2lIndex, v.A2lId);
        if (ms == nullptr) return false;
        v.RefRec = ms;
        compu = ms->CompuMethod;
    }
    const tA2L_CompuMethod *c = m->CompuMethod != nullptr && compu >= 0 && compu < m->nCompuMethod ? &m->CompuMethod[compu] : nullptr;
    if (c != nullptr && c->Name != nullptr && strcmp(c->Name, "NO_COMPU_METHOD") == 0) c = nullptr;
    v.RefMethod = c;
    v.RefGen = e.A2lGen;
    return true;
}

// The record's value buffer and mappings are read each time: the quantities' set-up may give
// them later than the variable is programmed.
bool varRef(const tVK_XCP_Ecu &e, tDAQ_PgmDataVar &v, tVarRef *r)
{
    if (!resolve(e, v)) return false;
    if (v.IsChar) {
        const auto *c = static_cast<const tA2L_Characteristic *>(v.RefRec);
        if (c->DDValue == nullptr) return false;
        *r = {c->DDValue, c->DDType, c->ByteOrder, v.RefMethod, c->LowerLimit, c->UpperLimit, c->Map, (int)c->nMap};
    } else {
        const auto *ms = static_cast<const tA2L_Measurement *>(v.RefRec);
        if (ms->DDValue == nullptr) return false;
        *r = {ms->DDValue, ms->DDType, ms->ByteOrder, v.RefMethod, ms->LowerLimit, ms->UpperLimit, ms->Map, ms->nMap};
    }
    return true;
}

double rawValue(uint64_t slot, int type)
{
    switch (type) {
    case A2LType_UByte:
        return (uint8_t)slot;
    case A2LType_SByte:
        return (int8_t)(uint8_t)slot;
    case A2LType_UWord:
        return (uint16_t)slot;
    case A2LType_SWord:
        return (int16_t)(uint16_t)slot;
    case A2LType_ULong:
        return (uint32_t)slot;
    case A2LType_SLong:
        return (int32_t)(uint32_t)slot;
    case A2LType_Float32: {
        float f;
        const uint32_t u = (uint32_t)slot;
        memcpy(&f, &u, 4);
        return f;
    }
    case A2LType_Float64: {
        double d;
        memcpy(&d, &slot, 8);
        return d;
    }
    default:
        return (double)(int64_t)slot;
    }
}

// A value into a raw slot of the data type, truncated toward zero within the type's range.
uint64_t toRaw(double v, int type)
{
    if (!(v == v)) v = 0;
    auto clampTrunc = [v](double lo, double hi) { return v <= lo ? lo : v >= hi ? hi : std::trunc(v); };
    switch (type) {
    case A2LType_UByte:
        return (uint64_t)clampTrunc(0, 255);
    case A2LType_SByte:
        return (uint8_t)(int8_t)clampTrunc(-128, 127);
    case A2LType_UWord:
        return (uint64_t)clampTrunc(0, 65535);
    case A2LType_SWord:
        return (uint16_t)(int16_t)clampTrunc(-32768, 32767);
    case A2LType_ULong:
        return (uint64_t)clampTrunc(0, 4294967295.0);
    case A2LType_SLong:
        return (uint32_t)(int32_t)clampTrunc(-2147483648.0, 2147483647.0);
    case A2LType_Float32: {
        const float f = (float)v;
        uint32_t u;
        memcpy(&u, &f, 4);
        return u;
    }
    case A2LType_Float64: {
        uint64_t u;
        memcpy(&u, &v, 8);
        return u;
    }
    default:
        return (uint64_t)(int64_t)clampTrunc(-9223372036854775808.0, 9223372036854775807.0);
    }
}

double readBits(uint64_t slot, int size)
{
    return size == 1 ? (double)(uint8_t)slot : size == 2 ? (double)(uint16_t)slot
                    : size <= 4 ? (double)(uint32_t)slot : (double)slot;
}

void decode(tVK_XCP_Ecu &e, tDAQ_PgmDataODT &o, const uint8_t *data, int len)
{
    const int gran = e.Xcp->DAQ.GranOdtEntrySizeDaq;
    for (int i = 0; o.Var != nullptr && i < o.nVar; i++) {
        tDAQ_PgmDataVar &v = o.Var[i];
        tVarRef r;
        if (!varRef(e, v, &r)) continue;
        const int off = v.Offset - o.Start;
        if (off < 0 || v.Size == 0 || v.Size > 8 || off + v.Size > len) continue; // not in this DTO
        uint64_t slot = 0;
        a2l_etohx(r.ByteOrder, data + off, &slot, v.Size);
        double value;
        if (v.DataType == A2LType_Bit) {
            value = (double)(((uint64_t)readBits(slot, v.Size) >> (v.BitPos < 64 ? v.BitPos : 0)) & v.BitMask);
        } else {
            if (gran > 0 && v.Offset % gran != 0 && v.BitPos != 255) slot >>= v.BitPos;
            value = rawValue(slot, v.DataType);
            if (r.Method != nullptr) {
                if (r.Method->ConvType == A2LCompu_Linear)
                    value = value * r.Method->Coeffs[0] + r.Method->Coeffs[1];
                else if (r.Method->ConvType == A2LCompu_RatFunc)
                    value = a2l_invRAT_FUNC(r.Method, value);
            }
        }
        vkXcp_StoreRounded(r.Value, r.DDType, value);
        for (int k = 0; r.Map != nullptr && k < r.nMap; k++) VK_XCP_MapQuantIn(r.Map[k]);
    }
}

void encode(tVK_XCP_Ecu &e, tDAQ_PgmDataDAQ &p, tDAQ_PgmDataODT &o)
{
    for (int i = 0; o.Var != nullptr && i < o.nVar; i++) {
        tDAQ_PgmDataVar &v = o.Var[i];
        tVarRef r;
        if (!varRef(e, v, &r)) continue;
        for (int k = 0; r.Map != nullptr && k < r.nMap; k++) VK_XCP_MapQuantOut(r.Map[k]);
        if (v.Offset < 0 || v.Size == 0 || v.Size > 8 || (uint32_t)v.Offset + v.Size > p.RecordSize) continue;
        double x;
        XCP_SigGet_Double(&x, r.Value, r.DDType);
        if (r.Lower <= r.Upper) x = x < r.Lower ? r.Lower : x > r.Upper ? r.Upper : x;
        uint8_t *field = p.Sample + v.Offset;
        if (v.DataType == A2LType_Bit) {
            if (!(e.Xcp->DAQ.Flags & XCP_DAQ_BitStim) || v.BitPos >= 64) continue;
            uint64_t raw = 0;
            a2l_etohx(r.ByteOrder, field, &raw, v.Size);
            const uint64_t mask = (uint64_t)v.BitMask << v.BitPos;
            const uint64_t bits = ((uint64_t)(int64_t)std::llround(x) & v.BitMask) << v.BitPos;
            raw = (raw & ~mask) | (bits & mask);
            a2l_htoex(r.ByteOrder, &raw, field, v.Size);
            continue;
        }
        if (r.Method != nullptr) {
            if (r.Method->ConvType == A2LCompu_RatFunc)
                x = a2l_invRAT_FUNC_Inv(r.Method, x);
            else if (r.Method->ConvType == A2LCompu_Linear && r.Method->Coeffs[0] != 0)
                x = (x - r.Method->Coeffs[1]) / r.Method->Coeffs[0];
        }
        const uint64_t raw = toRaw(x, v.DataType);
        a2l_htoex(r.ByteOrder, &raw, field, v.Size);
    }
}

// A send of a STIM list that is due: the list's values of this step into its Sample, held until
// the ECU's event period since the list's last send has passed (a newer send replaces a held
// one, counted). The due sends keep their period on the cycle's time (every 10 cycles for 10 ms).
void takeStim(tVK_XCP_Ecu &e, tDAQ_PgmDataDAQ &p)
{
    memset(p.Sample, 0, p.RecordSize);
    for (int j = 0; p.ODT != nullptr && j < p.nODT; j++) encode(e, p, p.ODT[j]);
    for (int k = 0; p.Bypass != nullptr && k < p.nBypass; k++) {
        tA2l_Bypass *b = p.Bypass[k];
        for (int s = 0; b != nullptr && s < b->nSrc; s++)
            if (b->Src[s] >= 0 && b->Src[s] < e.nPgmDAQ) b->SrcStamp[s] = e.PgmDAQ[b->Src[s]].CPUStamp;
    }
    p.SendPending = 0;
    p.CPUStamp = vkXcp_CycleStamp();
    if (p.StimWaiting) e.nStimReplaced++;
    p.StimWaiting = 1;
}

// The list's held values may go out: the ECU takes one value per event, so two sends within
// its event period would lose the first. On the host's clock, whatever paces the cycles: a paced
// loop runs its cycles in bursts, a late cycle of real-time mode is followed by those that catch
// up.
bool stimMayGo(const tDAQ_PgmDataDAQ &p, double now)
{
    return p.StimWaiting && now - p.SentHost >= p.PeriodUs * 1e-6;
}

// The held values go out, stamped now (us) with the host's clock; the record stored of them has
// the time t of the step that sends them.
void sendStim(int ecu, tDAQ_PgmDataDAQ &p, int index, const tDAQTime &t, int64_t us)
{
    tVK_XCP_Ecu &e = VK_XCP[ecu];
    p.StimWaiting = 0;
    const int firstPid = (e.Xcp->DAQ.OptFlags >> 6) == XCP_Id_Absolute ? p.FirstPid : 0;
    // the host's microseconds in 32 bits, which wrap after 2^32 ticks whatever the ECU's size
    // and unit (the list's TSUnit and TSWrap are the host's); what the stored stamps leave out of
    // the host clock is kept at the first send: the stream's time offset brings the host's
    // seconds onto the time of the ECU's DAQ lists with it
    const uint32_t ts = (uint32_t)us;
    if (e.TimeChannelDouble && ts < p.LastTS) p.WrapOffset += p.TSWrap;
    p.LastTS = ts;
    if (!std::isfinite(p.FirstTime)) p.StampBase = (double)us * 1e-6 - stampTime(e, p);
    firstSample(e, p, t);
    const bool store = storing(e, p);
    if (store) writeHeader(e, p, t.A);
    for (int j = 0; p.ODT != nullptr && j < p.nODT; j++) {
        const tDAQ_PgmDataODT &o = p.ODT[j];
        if (o.Size <= 0 || o.Start < 0 || (uint32_t)(o.Start + o.Size) > p.RecordSize) continue;
        if (XCP_SendDTO(e.Xcp, j, index, p.Sample + o.Start, o.Size, p.LastTS, firstPid) == XCP_ErrSend) {
            // an ECU that only takes STIM data sends nothing whose absence would show it is gone
            vkXcp_Lost(ecu, "a STIM DTO could not be sent");
            p.Filled = 0;
            return;
        }
        p.Filled += (uint32_t)o.Size;
    }
    // the period is kept from the stamp the ECU is sent (one reading of the clock for both)
    p.SentHost = (double)us * 1e-6;
    p.SentInStart = inStartPhase();
    if (store) writeRecord(e, p);
    p.Filled = 0;
}

// ---- packets that are no DTO of the session's lists ----

// Refused packets a running session takes before it ends: a lost or garbled packet now and
// then is no reason, a header that is not the ECU's refuses every one.
enum { BadDTOLimit = 5 };

// The packet's first bytes in hex, for messages.
void hexHead(const tXCP_DTO &d, char *buf, size_t size)
{
    size_t n = 0;
    buf[0] = '\0';
    for (int i = 0; i < d.RawLength && i < 8 && n + 4 < size; i++)
        n += (size_t)snprintf(buf + n, size - n, i ? " %02x" : "%02x", d.Head[i]);
    if (d.RawLength > 8 && n + 5 < size) snprintf(buf + n, size - n, " ...");
}

int idFieldBytes(int id)
{
    return id == XCP_Id_Absolute ? 1 : id == XCP_Id_RelByte ? 2 : id == XCP_Id_RelWord ? 3 : 4;
}

// Under identification field id and a time stamp of ts bytes: the programmed DAQ list ODT the
// packet names and the packet's length that ODT gives; false when it names none.
bool placeAs(const tVK_XCP_Ecu &e, const tXCP_DTO &d, int id, int ts, int *list, int *odt, int *want)
{
    const int h = idFieldBytes(id);
    if (d.RawLength < h) return false;
    const uint8_t *b = d.Head;
    const bool big = (e.Xcp->CommMode & XCP_CM_BigEndian) != 0;
    auto word = [big](const uint8_t *p) { return big ? (p[0] << 8) | p[1] : p[0] | (p[1] << 8); };
    *list = -1;
    *odt = b[0];
    if (id == XCP_Id_Absolute) {
        for (int i = 0; i < e.nPgmDAQ; i++)
            if (e.PgmDAQ[i].FirstPid <= b[0] && b[0] < e.PgmDAQ[i].FirstPid + e.PgmDAQ[i].nODT) {
                *list = i;
                *odt = b[0] - e.PgmDAQ[i].FirstPid;
                break;
            }
    } else {
        *list = id == XCP_Id_RelByte ? b[1] : id == XCP_Id_RelWord ? word(b + 1) : word(b + 2);
    }
    if (*list < 0 || *list >= e.nPgmDAQ) return false;
    const tDAQ_PgmDataDAQ &p = e.PgmDAQ[*list];
    if (p.Direction != XCPDir_DAQ || p.ODT == nullptr || *odt >= p.nODT || p.ODT[*odt].State != 2) return false;
    *want = h + (*odt == 0 ? ts : 0) + p.ODT[*odt].Size;
    return true;
}

// A packet that holds its ODT: the data may be followed by fill bytes (XCP on CAN pads frames to
// their data length, XCP on Ethernet slaves pad packets to a multiple of their alignment).
bool fits(int len, int want)
{
    return len >= want;
}

// A header guessed for refused packets: it must give their length exactly (but the fill bytes of
// a CAN frame), since fill bytes behind a short header could make any header fit.
bool fitsExactly(const tVK_XCP_Ecu &e, int len, int want)
{
    return len == want || (e.TPLKind == XCP_TPL_CAN && len > want);
}

// What the packet fits, as "IDENTIFICATION_FIELD_TYPE_..., time stamp SIZE_..."; false when
// no other header of the standard places it on a programmed ODT.
bool guessHeader(const tVK_XCP_Ecu &e, const tXCP_DTO &d, char *buf, size_t size)
{
    static const int sizes[] = {0, 1, 2, 4};
    const int idNow = e.Xcp->DAQ.OptFlags >> 6;
    const int tsNow = (e.Xcp->DAQ.Flags & XCP_DAQ_Timestamp) ? e.Xcp->DAQ.TSMode & 7 : 0;
    for (int id = XCP_Id_Absolute; id <= XCP_Id_RelWordAligned; id++)
        for (int ts : sizes) {
            int list, odt, want;
            if ((id == idNow && ts == tsNow) || !placeAs(e, d, id, ts, &list, &odt, &want)) continue;
            if (!fitsExactly(e, d.RawLength, want)) continue;
            snprintf(buf, size, "%s, time stamp %s", a2l_IdentFieldToStr(id), a2l_TStampSizeToStr(ts));
            return true;
        }
    return false;
}

// Why a packet is refused: it names no programmed ODT under the session's header, or it names
// one and is shorter than that ODT.
enum tRefusal { NotPlaced, ShortOfOdt };

// Counts a packet the session cannot take, warned of (naming it and what was expected) once per
// kind, then counted with the ECU's other faults. Packets refused before any was taken mean a
// header that is not the ECU's, which refuses every one: at BadDTOLimit the measurement ends
// with an error naming the header expected and the one the packets fit. Once a DTO was taken
// the header is the ECU's, and refused packets (garbled, or sent by mistake) are only counted.
void badPacket(int ecu, const tXCP_DTO &d, const char *kind, const char *why, tRefusal refusal)
{
    tVK_XCP_Ecu &e = VK_XCP[ecu];
    if (e.SessionStatus != XCPSS_Running) return;
    e.nBadDTO++;
    char head[40], got[200];
    hexHead(d, head, sizeof head);
    vkXcp_PeerFault(e, kind, "XCP ECU #%d (%s): data packet refused: %u bytes [%s]: %s", ecu, e.Name,
                    (unsigned)(d.Bad == XCP_Bad_Empty || d.Bad == XCP_Bad_TooLong ? d.Declared : d.RawLength), head,
                    why);
    if (e.nGoodDTO > 0 || e.nBadDTO < BadDTOLimit) return;
    const int id = e.Xcp->DAQ.OptFlags >> 6;
    const int ts = (e.Xcp->DAQ.Flags & XCP_DAQ_Timestamp) ? e.Xcp->DAQ.TSMode & 7 : 0;
    char other[120];
    const bool guessed = guessHeader(e, d, other, sizeof other);
    if (refusal == ShortOfOdt)
        snprintf(got, sizeof got, "the packets are shorter than the ODT they name under it and fit %s",
                 guessed ? other : "no other header of the standard");
    else
        snprintf(got, sizeof got, "the packets fit %s", guessed ? other : "no header of the standard");
    LogErrF(EC_General,
            "XCP ECU #%d (%s): %d data packets refused (the last %u bytes [%s]: %s); expected the packet header "
            "%s, time stamp %s%s, %s -> Data Acquisition aborted!",
            ecu, e.Name, e.nBadDTO, (unsigned)d.RawLength, head, why, a2l_IdentFieldToStr(id), a2l_TStampSizeToStr(ts),
            e.Xcp->CmdSupported[XCP_GET_DAQ_PROCESSOR_INFO] ? ""
                                                           : " (ECU.n.DAQ keys; GET_DAQ_PROCESSOR_INFO is not "
                                                             "in Protocol.OptCmd, so the ECU was not asked)",
            got);
    e.SessionStatus = XCPSS_Connected;
    vkXcp_StorageTerminate(ecu);
    vkXcp_StorageEnd(ecu);
}

} // namespace

int VK_XCP_DTO_Eval(int ecu)
{
    if (!vkXcp_ValidEcu(ecu)) return -1;
    tVK_XCP_Ecu &e = VK_XCP[ecu];
    if (e.Storage == nullptr || e.A2l == nullptr || e.Xcp == nullptr || e.Dto == nullptr) return -1;
    const tDAQTime t = daqTime(e);
    tXCP_DTO &dto = *e.Dto;
    const tXCP_DAQInfo &info = e.Xcp->DAQ;
    char why[128];
    for (;;) {
        const int rc = XCP_RecvDTO(e.Xcp, &dto);
        if (rc != 0 && rc != XCP_BadDTO) break;
        if (e.SessionStatus == XCPSS_ConnectSent) { // no answer to CONNECT, but what came instead
            char head[40];
            hexHead(dto, head, sizeof head);
            if (dto.Bad == XCP_Bad_TooLong && dto.RawLength == 0)
                snprintf(e.ConnectAnswer, sizeof e.ConnectAnswer, "a frame of length %u, beyond the longest packet",
                         (unsigned)dto.Declared);
            else
                snprintf(e.ConnectAnswer, sizeof e.ConnectAnswer, "%u bytes that are no answer [%s]",
                         (unsigned)dto.RawLength, head);
            continue;
        }
        if (e.ConfigBusy) continue;
        if (rc == XCP_BadDTO) {
            const char *kind;
            if (dto.Bad == XCP_Bad_Empty) {
                kind = "data packet of no bytes";
                snprintf(why, sizeof why, "a packet of no bytes");
            } else if (dto.Bad == XCP_Bad_Cut) {
                kind = "frame cut short by its datagram";
                snprintf(why, sizeof why, "its datagram ends within its frame, the frame's rest is missing");
            } else if (dto.Bad == XCP_Bad_TooLong) {
                kind = "data packet beyond MAX_DTO";
                snprintf(why, sizeof why, "longer than MAX_DTO %u", (unsigned)e.Xcp->MaxDTO);
            } else {
                kind = "data packet cut within its header";
                snprintf(why, sizeof why, "ends within its packet header (%d bytes and data expected)",
                         idFieldBytes(info.OptFlags >> 6) + ((info.Flags & XCP_DAQ_Timestamp) ? info.TSMode & 7 : 0));
            }
            badPacket(ecu, dto, kind, why, NotPlaced);
            continue;
        }
        int list = -1, odt = dto.Odt, skip = 0;
        uint32_t ts = dto.Timestamp;
        if (dto.Marker == 0xFF) {
            const int pid = dto.Odt;
            for (int i = 0; e.PgmDAQ != nullptr && i < e.nPgmDAQ; i++)
                if (e.PgmDAQ[i].FirstPid <= pid && pid < e.PgmDAQ[i].FirstPid + e.PgmDAQ[i].nODT) {
                    list = i;
                    odt = pid - e.PgmDAQ[i].FirstPid;
                    break;
                }
            if (list < 0) {
                snprintf(why, sizeof why, "its PID %d names no programmed DAQ list", pid);
                badPacket(ecu, dto, "data packet for no programmed list", why, NotPlaced);
                continue;
            }
            if (odt == 0 && e.PgmDAQ[list].FirstPid != 0) {
                if (info.Flags & XCP_DAQ_Timestamp) {
                    const int size = info.TSMode & 7;
                    if (size == 1 || size == 2 || size == 4) {
                        if (dto.Length < size) {
                            snprintf(why, sizeof why, "ends within its time stamp of %d bytes", size);
                            badPacket(ecu, dto, "data packet cut within its header", why, NotPlaced);
                            continue;
                        }
                        uint32_t v = 0;
                        memcpy(&v, dto.Data, (size_t)size);
                        ts = size == 1 ? v & 0xFF
                             : size == 2 ? (uint16_t)XCP_etohs(e.Xcp, (int)(v & 0xFFFF))
                                         : XCP_etohl(e.Xcp, v);
                        skip = size;
                    } else {
                        ts = (uint32_t)SysGetUTime();
                    }
                }
            }
        } else {
            list = dto.Daq;
            if (list >= e.nPgmDAQ) {
                snprintf(why, sizeof why, "its DAQ list %d is none of the %d programmed", list, e.nPgmDAQ);
                badPacket(ecu, dto, "data packet for no programmed list", why, NotPlaced);
                continue;
            }
        }
        tDAQ_PgmDataDAQ &p = e.PgmDAQ[list];
        if (odt >= p.nODT || p.ODT == nullptr || p.ODT[odt].State != 2 || p.Direction != XCPDir_DAQ) {
            snprintf(why, sizeof why, "DAQ list %d has no measured ODT %d", list, odt);
            badPacket(ecu, dto, "data packet for no programmed list", why, NotPlaced);
            continue;
        }
        tDAQ_PgmDataODT &o = p.ODT[odt];
        if (!fits(dto.Length - skip, o.Size)) {
            snprintf(why, sizeof why, "shorter than its ODT: DAQ list %d ODT %d holds %d data bytes, the packet %d",
                     list, odt, o.Size, dto.Length - skip);
            badPacket(ecu, dto, "data packet shorter than its ODT", why, ShortOfOdt);
            continue;
        }
        e.nGoodDTO++;
        if (odt == 0) p.LastTS = ts;
        if (odt == 0 && e.TimeChannelDouble && p.LastTS < p.PrevTS) p.WrapOffset += p.TSWrap;
        p.PrevTS = p.LastTS;
        firstSample(e, p, t);
        const uint8_t *data = dto.Data + skip;
        const int len = o.Size; // the fill bytes behind the ODT's data are no data
        if (storing(e, p)) {
            if (odt == 0) {
                // the sample before, begun while storing, is written when its last ODTs were
                // lost; one begun before the storing began holds no data and is not
                if (std::isfinite(p.FirstTime)) writePending(e, p);
                p.Filled = writeHeader(e, p, t.A);
                p.SampleStored = 1;
            }
            if (p.Filled < (uint32_t)o.Start && (uint32_t)o.Start <= p.RecordSize) {
                memset(p.Sample + p.Filled, 0, (uint32_t)o.Start - p.Filled);
                p.Filled = (uint32_t)o.Start;
            }
            const uint32_t room = p.RecordSize - (p.Filled < p.RecordSize ? p.Filled : p.RecordSize);
            const uint32_t n = (uint32_t)len < room ? (uint32_t)len : room;
            if (n > 0) memcpy(p.Sample + p.Filled, data, n);
            p.Filled += n;
        } else {
            // the storing has ended within a sample begun while it stored: the sample goes to
            // the file before the counting below takes its place
            writePending(e, p);
            if (odt == 0) p.Filled = (e.TimestampSim ? 8u : 0u) + (e.TimeChannelDouble ? 8u : 4u);
            const uint32_t end = (uint32_t)(o.Start + len);
            if (end > p.Filled) p.Filled = end < p.RecordSize ? end : p.RecordSize;
        }
        if (odt == 0) p.NewData = 0;
        if (p.Filled == p.RecordSize) {
            p.NewData = 1;
            p.CPUStamp = vkXcp_CycleStamp();
            // A complete sample is written at once: kept until the next one began, the last
            // sample before the storing ended (the simulation phase over, a pause, a new file,
            // the result file closed by the data storage) never reached the file.
            writePending(e, p);
        }
        decode(e, o, data, len);
        e.TimeDAQ = t.A;
        e.DTOHostTime = SysGetTime();
    }
    switch (e.SessionStatus) {
    case XCPSS_Running: {
        // the time-out watches DTOs: an ECU that is only stimulated sends none
        bool measures = false;
        for (int i = 0; i < e.nPgmDAQ; i++) measures |= e.PgmDAQ[i].Direction == XCPDir_DAQ;
        // on the host clock: with samples stamped in simulation time the start phase may run
        // many cycles faster than the ECU's events come, which is no silence of the ECU
        const double silent = SysGetTime() - e.DTOHostTime;
        if (e.nPgmDAQ == 0 || (measures && silent > e.DTOTimeout)) {
            if (e.nPgmDAQ == 0)
                LogWarnF(EC_General, "XCP: No DAQ(s) programmed -> Data Acquisition aborted!");
            else
                LogWarnF(EC_General, "XCP: DTO Timeout -> Data Acquisition aborted! (ECU #%d (%s) sent no data for %.2f s, time-out %.2f s)",
                         ecu, e.Name, silent, e.DTOTimeout);
            e.SessionStatus = XCPSS_Connected;
            vkXcp_StorageTerminate(ecu);
            vkXcp_StorageEnd(ecu);
        }
        break;
    }
    case XCPSS_Stopped:
        vkXcp_StorageTerminate(ecu);
        vkXcp_StorageEnd(ecu);
        e.SessionStatus = XCPSS_StorageEnded;
        [[fallthrough]];
    case XCPSS_StorageEnded:
    case XCPSS_Aborted:
        if (vkXcp_StorageBusy(ecu)) break;
        e.SessionStatus = e.SessionStatus == XCPSS_StorageEnded ? XCPSS_Programmed : XCPSS_Disconnected;
        break;
    default:
        break;
    }
    return 0;
}

int VK_XCP_Out_SM(int ecu, uint64_t)
{
    if (!vkXcp_ValidEcu(ecu)) return 0;
    tVK_XCP_Ecu &e = VK_XCP[ecu];
    if (e.Xcp == nullptr || !(e.Xcp->DAQ.StimFlags & 1) || e.SessionStatus < XCPSS_Running || e.ConfigBusy) return 0;
    const tDAQTime t = daqTime(e);
    for (int i = 0; e.PgmDAQ != nullptr && i < e.nPgmDAQ && e.SessionStatus >= XCPSS_Running; i++) {
        tDAQ_PgmDataDAQ &p = e.PgmDAQ[i];
        if (p.State <= 2 || p.Direction != XCPDir_STIM || p.Sample == nullptr) continue;
        // a send held for the ECU's event period goes first: a send due now waits for the next
        if (p.StimWaiting) {
            const int64_t us = SysGetUTime();
            if (stimMayGo(p, (double)us * 1e-6)) sendStim(ecu, p, i, t, us);
            if (e.SessionStatus < XCPSS_Running) break; // it could not be sent: the ECU is lost
        }
        bool send = false;
        for (int k = 0; p.Bypass != nullptr && k < p.nBypass && !send; k++) {
            const tA2l_Bypass *b = p.Bypass[k];
            p.SendPending = 1;
            for (int s = 0; b != nullptr && s < b->nSrc; s++) {
                const int src = b->Src[s];
                if (src < 0 || src >= e.nPgmDAQ || !e.PgmDAQ[src].NewData ||
                    !(e.PgmDAQ[src].CPUStamp > b->SrcStamp[s]))
                    p.SendPending = 0;
            }
            send = p.SendPending != 0;
        }
        // a list that bypasses DAQ lists is sent when they deliver, the others by their period;
        // while the start phase runs its cycles as fast as they go, the simulation's time races
        // ahead of the ECU's clock, which takes one value per event of its own: the period is
        // then also the host clock's, and so it is for the first send after the phase (the
        // simulation's time then stands seconds past that of the last send)
        const double period = p.PeriodUs * 1e-6;
        const bool hostPaced = inStartPhase() || p.SentInStart;
        if (!send && p.nBypass == 0 && !p.SendPending && t.A >= period &&
            (!hostPaced || SysGetTime() - p.SentHost >= period)) {
            const double dt = SimCore.DeltaT > 0 ? SimCore.DeltaT : 1e-3;
            const double steps = std::round((vkXcp_CycleStamp() - p.CPUStamp) / dt);
            if (steps * dt >= period) {
                p.SendPending = 1;
                send = true;
            }
        }
        if (!send) continue;
        takeStim(e, p);
        const int64_t us = SysGetUTime();
        if (stimMayGo(p, (double)us * 1e-6)) sendStim(ecu, p, i, t, us);
    }
    return 0;
}

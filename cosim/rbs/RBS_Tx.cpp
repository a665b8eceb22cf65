// The transmit path of the rest-bus simulation: triggers, the cycle schedule of frames and PDUs,
// the mapping of quantities into the signals of what is due, the assembly of container PDUs,
// and the encoding of signals, PDUs and frames with their update bits and end-to-end fields;
// the mapping and send phases of every instance. Runs in the cycle or in the instance's job;
// allocates nothing.
#include "cosim/rbs/RBS_Internal.h"
#include "cosim/rbs/RBS_SecOC.h"

#include "core/expr/UDF.h"
#include "core/rt/SimCore.h"

#include <cmath>
#include <cstring>

// A cycle passes through here in two steps: mapping brings quantities into signal values, encoding
// writes those values as bits into payloads and frames. The two steps meet in each PDU's DataRdy,
// 1 once mapped and 2 once encoded, so a PDU reached through several frames, a container or a
// secured partner is handled once. Containers add a stage before this: evaluating their trigger
// also fills them, the placements then say which contained PDUs to map and encode, and copying a
// container into its frame empties it for the next filling. Checksums and authentication come
// after the bytes they cover, so the order of steps within an encoder matters.
int rbs_isCRCLine(const tRBS_SigMap *m);

namespace {

bool isCAN(const tRBS *r)
{
    return r->BusType == RBS_BusCAN || r->BusType == RBS_BusCANFD;
}

// Decides what a frame's Items point to: tRBS_PDU when the flag is set, tRBS_Sig when it is not.
// The casts in the mapping and encoding of frames rest on this test.
bool pduMode(const tRBS *r)
{
    return (r->Flags & RBS_PDUMode) != 0;
}

bool hasMaps(const tRBS_Sig *s)
{
    return s != nullptr && s->nMaps > 0 && s->Maps != nullptr;
}

// Puts the payload back to its init byte, so bits that no signal covers go out with the default
// and not with what the last cycle left there.
void fill(tRBS_PDU *p)
{
    if (p->Data != nullptr && p->Length > 0) memset(p->Data, p->InitByte, static_cast<size_t>(p->Length));
}

// NULL for a PDU that lies in no frame, such as one carried only by a container; mapPDU then skips
// the PreMapping hook.
tRBS_Frame *firstFrame(const tRBS_PDU *p)
{
    return p->nFrames > 0 ? p->Frames[0] : nullptr;
}

// Header layout of a container: 0 is a 32-bit identifier with a 32-bit length, 1 a 24-bit
// identifier with an 8-bit length, -1 no headers at all. In a contained PDU the same array element
// means something else: nonzero there marks a queued PDU.
int headerKind(const tRBS_PDU *c)
{
    return c->ContainerValues[1];
}

// Bytes of one header: 32 + 32 bits make 8, 24 + 8 bits make 4, and a container without headers
// needs none.
int headerBytes(int kind)
{
    return kind == 0 ? 8 : kind == 1 ? 4 : 0;
}

// Periods and offsets in whole cycles. A cycle time shorter than one step gives a period of no
// cycle: such a frame is due in every cycle (it cannot go more often than that).
int periodCycles(int cycleTimeMs)
{
    const double s = 1000.0 * SimCore.DeltaT;
    if (s <= 0) return 0;
    // Cut down to whole cycles: 25 ms at a step of 10 ms gives a period of 2.
    return static_cast<int>(cycleTimeMs / s);
}

// The slot of a cyclic frame, found from the cycle number alone. A frame that is not cyclic or has
// a negative cycle time has no slot; a cycle time of 0 gives one in each cycle. On a bus that is
// neither CAN nor Ethernet the offset stays 0.
bool dueByCycle(unsigned cycle, const tRBS *r, const tRBS_Frame *f)
{
    if (!f->Cyclic || f->CycleTime < 0) return false;
    if (f->CycleTime == 0) return true;
    const int period = periodCycles(f->CycleTime);
    if (period <= 0) return true;
    const double s = 1000.0 * SimCore.DeltaT;
    int offset = 0;
    if (r->BusType == RBS_BusEthernet) offset = static_cast<int>(f->EthSendOffset / s);
    else if (isCAN(r)) offset = static_cast<int>(f->SendOffset / s);
    // An offset of a period or more would never equal the remainder below, and the frame would
    // never be due. With a period of 10 cycles an offset of 25 becomes 5.
    if (offset >= period) offset %= period;
    // A negative offset would turn into a huge unsigned number in the comparison and match no
    // cycle.
    if (offset < 0) offset = 0;
    // Counted from the test run's start: a run is due in the cycles a fresh program's is.
    return static_cast<unsigned>(offset) == rbs_runCycle(cycle) % static_cast<unsigned>(period);
}

// Whole cycles since t, rounded half away from zero, as seconds, against a time in microseconds.
bool elapsed(double since, int cycleTimeUs)
{
    const double dt = SimCore.DeltaT;
    if (dt <= 0) return true;
    // The clock difference carries floating-point error: 9.9999 steps count as 10, so a PDU is not
    // held back one cycle too long.
    const double n = std::round((rbs_clock() - since) / dt);
    return n * dt >= cycleTimeUs * 1e-6;
}

void valuePhase(unsigned cycle, tRBS *r, tRBS_Frame *frame, tRBS_PDU *pdu, void **sigs, int n,
                const unsigned char *buf, int len)
{
    for (int i = 0; i < n; ++i) {
        auto *s = static_cast<tRBS_Sig *>(sigs[i]);
        if (!hasMaps(s)) continue;
        for (int k = 0; k < s->nMaps; ++k)
            if (s->Maps[k] != nullptr) RBS_MapQuantOut(cycle, r, s->Maps[k], frame, pdu, RBS_PhaseValue, buf, len);
    }
}

// Only the first multiplexer signal selects. A nonzero result means there is no usable selector,
// and the callers then leave the sub-PDUs alone.
int selectorValue(const tRBS_PDU *pdu, int *v)
{
    if (pdu->nMuxSignals == 0 || pdu->MuxSignals[0] == nullptr || pdu->MuxSignals[0]->Value == nullptr)
        return -1;
    const tRBS_SigVal *sv = pdu->MuxSignals[0]->Value;
    return RBS_SigGet_Int(v, &sv->Value, sv->Type);
}

// The PDU's signals from their quantities; ready to be encoded.
void mapPDU(unsigned cycle, tRBS *r, tRBS_PDU *p)
{
    fill(p);
    tRBS_Frame *ff = firstFrame(p);
    if (ff != nullptr && p->PreMapping != nullptr) p->PreMapping(ff, p);
    if (p->Kind == RBS_PDUMultiplexed) {
        RBS_OutMapMultiplexed(cycle, r, p);
    } else if (p->Kind == RBS_PDUSecured && p->Peer != nullptr) {
        // The signals of a secured PDU belong to its authentic partner, so that one is mapped. The
        // DataRdy test keeps it from being mapped twice when it was already due by itself; a
        // container partner is mapped through its placements.
        if (p->Peer->DataRdy != 1 && p->Peer->Kind != RBS_PDUContainer) mapPDU(cycle, r, p->Peer);
    } else {
        // The payload is reset again after the hook, so the lines start from the init byte
        // whatever PreMapping left in Data.
        fill(p);
        valuePhase(cycle, r, ff, p, p->Children, p->nChildren, p->Data, p->Length);
    }
    RBS_PDUSetDataRdy(nullptr, nullptr, p, 1);
    p->LastSendTime = rbs_clock();
    // The latched request is served by this mapping; left set, it would make the PDU due again in
    // the next cycle.
    if (p->Trigger != nullptr) p->Trigger->Pending = 0;
}

// The identifier 0 that ends a container's headers, at byte `at` of buf of room bytes.
void endMarker(const tRBS *r, unsigned char *buf, int at, int room, int kind)
{
    int bits = kind == 0 ? 32 : 24;
    // The marker is cut to the room left: with 2 free bytes, 16 zero bits are written.
    if (8 * room < bits) bits = 8 * room;
    if (bits <= 0) return;
    const uint32_t zero = 0;
    // In MSB order a start position names the most significant bit, which is bit 7 of the first
    // byte: byte 4 gives 39, where LSB order gives 32.
    bitsput(buf, &zero, r->ContainerByteOrder == RBS_MSB ? 8 * at + 7 : 8 * at, bits,
            r->ContainerByteOrder == RBS_MSB ? RBS_MSB : RBS_LSB);
}

void headerPut(const tRBS *r, unsigned char *buf, int at, int kind, uint32_t id, uint32_t len)
{
    // The length follows the identifier directly. For kind 1 at byte 0 in MSB order the identifier
    // starts at bit 7 and the length at 24 + 7 = 31, which is byte 3; in LSB order they start at 0
    // and 24.
    const int order = r->ContainerByteOrder == RBS_MSB ? RBS_MSB : RBS_LSB;
    const int idBits = kind == 0 ? 32 : 24, lenBits = kind == 0 ? 32 : 8;
    const int pos = 8 * at;
    bitsput(buf, &id, order == RBS_MSB ? pos + 7 : pos, idBits, order);
    bitsput(buf, &len, order == RBS_MSB ? pos + idBits + 7 : pos + idBits, lenBits, order);
}

// Steps 1 to 4 of a container's decision: countdown, assembly, send flag, end marker.
int containerDue(unsigned cycle, tRBS *r, tRBS_PDU *c)
{
    // The countdown runs before the assembly, so a container armed in this cycle keeps its full
    // time. It is tested after the assembly, so a time of 0 sends in the cycle that armed it.
    if (c->Armed && c->Countdown > 0) c->Countdown -= SimCore.DeltaT;
    RBS_OutBuildContainer(cycle, r, c);
    if (c->Armed && c->Countdown <= 0) c->SendFlag = 1;
    if (!c->SendFlag) return 0;
    const int hk = headerKind(c);
    // A container filled to its last byte needs no end marker, and one without headers has no
    // identifier that could end it.
    if (c->UsedLength < c->Length && hk != -1)
        endMarker(r, c->Data, c->UsedLength, c->Length - c->UsedLength, hk);
    return 1;
}

// A contained PDU that is not queued is taken when the container goes, with its newest content. A
// queued one is taken in the cycle recorded in its placement, so the content of that moment is
// kept. A placement without a PDU is never due, which lets the callers use pl.PDU unchecked
// afterwards.
bool placementDue(const tRBS_PDU *c, const tRBS_Placement &pl, unsigned cycle)
{
    if (pl.PDU == nullptr) return false;
    return pl.PDU->ContainerValues[1] == 0 ? c->SendFlag != 0 : static_cast<unsigned>(pl.Value) == cycle;
}

// From an authentic PDU to its secured partner, which maps the authentic one in turn; other PDUs
// are returned as they are.
tRBS_PDU *securedOf(tRBS_PDU *p)
{
    if (p->Kind != RBS_PDUSecured && p->Peer != nullptr && p->Peer->Kind == RBS_PDUSecured) return p->Peer;
    return p;
}

// Runs on the PDU's own Data once its signals are in place. When the hook returns 0 and has set
// Obj2, that signal is encoded again, so the value the hook left reaches the payload; the CRC
// callback comes last and sees the result.
void crcHook(tRBS *r, tRBS_Frame *frame, tRBS_PDU *p)
{
    if (p->HookFunc != nullptr && p->HookFunc(r, frame, &p->HookArgs) == 0 && p->HookArgs.Obj2 != nullptr) {
        auto *s = static_cast<tRBS_Sig *>(p->HookArgs.Obj2);
        RBS_EncodeSignal(r, s, p->Data, s->StartBit, p->Length);
    }
    if (p->CRC != nullptr) p->CRC(frame, p);
}

void encodeByKind(unsigned cycle, tRBS *r, tRBS_Frame *frame, tRBS_PDU *p)
{
    if (p->Kind == RBS_PDUMultiplexed || p->Kind == RBS_PDUSecured) {
        if (p->Kind == RBS_PDUMultiplexed) RBS_OutEncodeMPlexPDU(cycle, r, frame, p, p->Data, 0, p->Length);
        else RBS_OutEncodeSecOC(cycle, r, frame, p, p->Data, 0, p->Length);
        // Ordinary PDUs get this hook inside RBS_OutEncodeSigs, ahead of their CRC lines. A
        // multiplexed or secured PDU as a whole gets it here, after its parts are written.
        crcHook(r, frame, p);
    } else {
        RBS_OutEncodeSigs(cycle, r, p, frame, p->Data, 0, p->Length, p->State);
    }
}

// Starts an empty filling. The countdown is reloaded but stands still until the next PDU put into
// the container arms it.
void clearFilling(tRBS_PDU *c)
{
    c->UsedLength = 0;
    c->Armed = 0;
    c->Countdown = c->Time;
    c->SendFlag = 0;
    RBS_RemPosInCont(c);
}

} // namespace

// ---- triggers and the schedule ----

int RBS_TriggerCheck(tRBS_Trigger *t)
{
    // Without a compiled expression nothing fires, even when a value is being fed.
    if (t == nullptr || t->Compiled == nullptr) return 0;
    t->Prev = t->Value;
    double v = 0;
    if (t->Fed) t->Value = t->FedValue;
    else if (UDF_Eval(t->Compiled, &v) == 0) t->Value = v != 0 ? 1 : 0;
    bool fire;
    switch (t->Type) {
    case RBS_RisingEdge: fire = t->Value && !t->Prev; break;
    case RBS_FallingEdge: fire = !t->Value && t->Prev; break;
    case RBS_LevelHigh: fire = t->Value != 0; break;
    case RBS_LevelLow: fire = t->Value == 0; break;
    default: t->Pending = 0; return 0;
    }
    // Firing is latched. With a rising edge and values 0, 1, 1 only the second call sees the edge,
    // but the third still returns 1 until the mapping or the container assembly clears Pending. A
    // trigger that fires without a free slot is thus not lost.
    if (fire) {
        t->Pending = 1;
        return 1;
    }
    return t->Pending;
}

int RBS_PDUTriggerEval(unsigned cycle, tRBS *r, tRBS_PDU *pdu)
{
    // For a container this is more than a question: it also counts down and puts the due PDUs in,
    // so each call moves the filling on.
    if (pdu->Kind == RBS_PDUContainer) return containerDue(cycle, r, pdu);
    return RBS_TriggerCheck(pdu->Trigger);
}

int RBS_FrameTriggerEval(unsigned cycle, tRBS *r, tRBS_Frame *frame)
{
    if (!pduMode(r)) return RBS_TriggerCheck(frame->Trigger);
    void **items = frame->GwItems != nullptr ? frame->GwItems : frame->Items;
    // The results are gathered without stopping at the first hit: each trigger must see each cycle
    // to keep its Prev up to date, and each container must be assembled.
    int any = 0;
    for (int i = 0; i < frame->nItems; ++i) {
        auto *p = static_cast<tRBS_PDU *>(items[i]);
        if (p == nullptr) continue;
        if (p->Kind == RBS_PDUContainer) any |= containerDue(cycle, r, p);
        else if (p->Trigger != nullptr) any |= RBS_TriggerCheck(p->Trigger);
    }
    return any;
}

int RBS_FrameReadyToSendCycle(unsigned cycle, tRBS *r, tRBS_Frame *frame)
{
    return dueByCycle(cycle, r, frame) ? 1 : 0;
}

int RBS_FrameDistribute(tRBS *r)
{
    for (int i = 0; i < r->nTxFrames; ++i) {
        tRBS_Frame *f = r->TxFrames[i];
        int off = 0;
        // A configured offset is divided by 1000 to reach the unit of CycleTime. A negative one
        // means none is configured, and frames are then spread by their index: with a cycle time
        // of 10, frames 0, 1 and 12 get 0, 1 and 2, so they do not all fall into the same cycle.
        if (f->Cyclic && f->CycleTime > 0) off = f->CycleOffset >= 0 ? f->CycleOffset / 1000 : i % f->CycleTime;
        f->SendOffset = f->SendOffsetCfg = off;
        f->EthSendOffset = f->EthSendOffsetCfg = off;
    }
    return 0;
}

// ---- mapping ----

int RBS_OutMapPDU(unsigned cycle, tRBS *r, tRBS_PDU *pdu)
{
    // A PDU already at 1 is mapped and waits for encoding, so its lines are not run twice.
    // Containers have no signals of their own and go through RBS_OutMapContainer.
    if (pdu->DataRdy != 1 && pdu->Kind != RBS_PDUContainer) mapPDU(cycle, r, pdu);
    return 0;
}

int RBS_OutMapMultiplexed(unsigned cycle, tRBS *r, tRBS_PDU *pdu)
{
    if (pdu->nMuxSignals == 0 || pdu->MuxSignals[0] == nullptr) return 0;
    tRBS_Frame *ff = firstFrame(pdu);
    void *sel[1] = {pdu->MuxSignals[0]};
    // The selector is mapped first, because its new value decides which sub-PDUs follow.
    valuePhase(cycle, r, ff, pdu, sel, 1, pdu->Data, pdu->Length);
    int v = 0;
    if (selectorValue(pdu, &v) != 0) return 0;
    for (int i = 0; i < pdu->nChildren; ++i) {
        auto *sub = static_cast<tRBS_PDU *>(pdu->Children[i]);
        // A SelectorValue of -1 marks a part present under each selector. With the selector at 3,
        // the parts marked -1 and 3 are mapped, while one marked 5 keeps its old signal values.
        if (sub->SelectorValue == -1 || sub->SelectorValue == v)
            valuePhase(cycle, r, ff, sub, sub->Children, sub->nChildren, sub->Data, sub->Length);
    }
    return 0;
}

// Maps the whole frame at once, without looking at or setting the PDUs' DataRdy. Containers are
// left out, since their contents are mapped by placement.
int RBS_OutMapFrame(unsigned cycle, tRBS *r, tRBS_Frame *frame, unsigned char *payload)
{
    if (frame->PreMapping != nullptr) frame->PreMapping(frame);
    if (pduMode(r)) {
        void **items = frame->GwItems != nullptr ? frame->GwItems : frame->Items;
        for (int i = 0; i < frame->nItems; ++i) {
            auto *p = static_cast<tRBS_PDU *>(items[i]);
            if (p == nullptr || p->Kind == RBS_PDUContainer) continue;
            fill(p);
            if (p->Kind == RBS_PDUMultiplexed) RBS_OutMapMultiplexed(cycle, r, p);
            else if (p->Kind == RBS_PDUSecured && p->Peer != nullptr)
                valuePhase(cycle, r, frame, p->Peer, p->Peer->Children, p->Peer->nChildren, p->Peer->Data, p->Peer->Length);
            else valuePhase(cycle, r, frame, p, p->Children, p->nChildren, p->Data, p->Length);
        }
    } else {
        valuePhase(cycle, r, frame, nullptr, frame->Items, frame->nItems, payload, frame->Length);
    }
    return 0;
}

// Maps the PDU when it is due and has a slot: 0 when mapped or already waiting to be encoded, -1
// when not this time. force stands in for a trigger but does not replace the slot.
int RBS_OutMapPDUCAN(unsigned cycle, tRBS *r, tRBS_PDU *pdu, int force)
{
    if (pdu->DataRdy == 1) return 0;
    // Evaluated before the slot is known, so an edge in a cycle without a slot is latched and a
    // container keeps filling.
    const int trig = RBS_PDUTriggerEval(cycle, r, pdu);
    if (pdu->nFrames == 0) {
        // A container in no frame still has queued contents that must be mapped in the cycle they
        // were placed; for other kinds the call does nothing.
        RBS_OutMapContainer(cycle, r, pdu);
        return -1;
    }
    bool slot = false;
    for (int i = 0; i < pdu->nFrames && !slot; ++i) {
        const tRBS_Frame *f = pdu->Frames[i];
        // A frame the gateway received in this cycle has its slot now: it is forwarded as it
        // arrives, having no cycle of its own.
        if ((r->Flags & RBS_GatewayMode) && f->RxThisCycle) {
            slot = true;
            break;
        }
        if (f->CycleTime < 0) continue;
        // One frame with a slot is enough. A frame that is not cyclic, or has cycle time 0, offers
        // one in each cycle.
        slot = !f->Cyclic || f->CycleTime == 0 || dueByCycle(cycle, r, f);
    }
    // Done before the decision below, because queued contents are due now even if the container
    // itself is not sent yet.
    RBS_OutMapContainer(cycle, r, pdu);
    if (!slot || (!force && !trig && (!pdu->Cyclic || pdu->CycleTime < 0))) return -1;
    // A PDU never mapped goes in its first slot: its time of last mapping is no time yet.
    const bool never = pdu->DataRdy == 0 && pdu->LastSendTime == 0;
    // A forced or triggered cyclic PDU passes without the time check. The others have to pass it,
    // a triggered PDU without a cycle of its own included.
    if (((!force && !trig) || !pdu->Cyclic) && !never && !RBS_CycleTimeCheck(pdu)) return -1;
    tRBS_PDU *p = securedOf(pdu);
    for (int i = 0; i < p->nFrames; ++i)
        if (p->Frames[i]->PreMapping != nullptr) p->Frames[i]->PreMapping(p->Frames[i]);
    if (p->Kind != RBS_PDUContainer && p->DataRdy != 1) mapPDU(cycle, r, p);
    return 0;
}

// Puts the due PDUs into the container: decides who is due, checks the room, arms the countdown,
// and records a placement. Only headers are written here; the contents follow once the placed PDUs
// are mapped and encoded.
int RBS_OutBuildContainer(unsigned cycle, tRBS *r, tRBS_PDU *c)
{
    if (c->Kind != RBS_PDUContainer) return 0;
    // No placements means a new filling, so bytes of the previous one are wiped. Later calls must
    // not do this, as queued PDUs may already lie in Data.
    if (c->nPlacements == 0) fill(c);
    const int hk = headerKind(c), hb = headerBytes(hk);
    const double now = rbs_clock();
    for (int i = 0; i < c->nChildren; ++i) {
        auto *p = static_cast<tRBS_PDU *>(c->Children[i]);
        // Zero stands for not started: the cycle of a contained PDU counts from the first
        // assembly, so its first cyclic entry comes one cycle time later.
        if (p->LastSendTime == 0) p->LastSendTime = now;
        const bool due = p->Cyclic && p->CycleTime >= 0 && elapsed(p->LastSendTime, p->CycleTime);
        bool add;
        if (p->Trigger != nullptr) {
            // Evaluated even when the PDU is due by time, so the trigger's edge detection misses
            // no cycle.
            const int fired = RBS_TriggerCheck(p->Trigger);
            add = fired || due;
        } else {
            add = due;
        }
        if (!add) continue;
        fill(p);
        // A queued PDU takes new room for each entry. One that is not queued keeps the place it
        // already has, and only its content is renewed.
        const bool queued = p->ContainerValues[1] != 0;
        // Without headers every contained PDU has its fixed place.
        const bool needsRoom = hk != -1 && (queued || p->PosInCont < 0);
        if (needsRoom) {
            // With Length 64, 50 bytes used, a 4-byte header and a 12-byte PDU this is 66: the
            // container is sent and the PDU waits. Reaching the threshold in ContainerValues[3]
            // also sends, but the PDU still goes in if it fits.
            const int after = c->UsedLength + hb + p->Length;
            if (c->ContainerValues[3] >= 0 && after >= c->ContainerValues[3]) c->SendFlag = 1;
            if (after > c->Length) {
                c->SendFlag = 1; // waits for the next filling
                continue;
            }
        }
        // Cleared only after the room check, so a PDU that had to wait keeps its pending trigger
        // and its old time and is due again.
        if (p->Trigger != nullptr) p->Trigger->Pending = 0;
        if (p->Cyclic) p->LastSendTime = now;
        const double tc = c->Time, tp = p->Time;
        if (!c->Armed) {
            double t = -1;
            // The shorter of the two times counts, a negative one meaning none: 0.010 for the
            // container and 0.004 for the PDU arm it with 0.004. PDUs added later can only shorten
            // the countdown.
            if (tc >= 0 && tp >= 0) t = tc < tp ? tc : tp;
            else if (tc >= 0) t = tc;
            else if (tp >= 0) t = tp;
            if (t >= 0) {
                c->Countdown = t;
                c->Armed = 1;
            }
        } else if (tp > 0 && tp < c->Countdown) {
            c->Countdown = tp;
        }
        // The container goes at once when its own setting is 1 or when this PDU's setting is 0;
        // otherwise it waits for the countdown or for lack of room.
        if (!(p->ContainerValues[0] != 0 && c->ContainerValues[0] != 1)) c->SendFlag = 1;
        int rc = 0;
        if (hk == -1) {
            rc = RBS_SetPosInCont(p, c, 8 * p->ContainedPos, static_cast<int>(cycle), 1);
        } else if (needsRoom) {
            // With 12 bytes used, a 4-byte header and an 8-byte PDU, the header goes to byte 12,
            // the PDU to bit 128 and the new end is 24.
            headerPut(r, c->Data, c->UsedLength, hk, static_cast<uint32_t>(p->Position), static_cast<uint32_t>(p->Length));
            rc = RBS_SetPosInCont(p, c, 8 * (c->UsedLength + hb), static_cast<int>(cycle), 0);
            // The end moves only when the placement was accepted; otherwise the next header
            // overwrites this one.
            if (rc == 0) c->UsedLength += hb + p->Length;
        } else {
            rc = RBS_SetPosInCont(p, c, p->PosInCont, static_cast<int>(cycle), 1);
        }
        if (rc == -2) rbs_placementFull(r, c, p);
    }
    return 0;
}

int RBS_OutMapContainer(unsigned cycle, tRBS *r, tRBS_PDU *c)
{
    if (c->Kind != RBS_PDUContainer || c->Placements == nullptr) return -1;
    for (int i = 0; i < c->nPlacements; ++i) {
        const tRBS_Placement &pl = c->Placements[i];
        if (!placementDue(c, pl, cycle)) continue;
        // A PDU with a secured partner is mapped through it, so both are marked as mapped.
        tRBS_PDU *p = securedOf(pl.PDU);
        if (p->DataRdy != 1 && p->Kind != RBS_PDUContainer) mapPDU(cycle, r, p);
    }
    // Marked only when the container is to be sent; in the cycles before, just its queued contents
    // are mapped.
    if (c->SendFlag) RBS_PDUSetDataRdy(nullptr, nullptr, c, 1);
    return 0;
}

int RBS_OutMapContainers(unsigned cycle, tRBS *r, tRBS_Frame *frame)
{
    if (!pduMode(r)) return -1;
    void **items = frame->GwItems != nullptr ? frame->GwItems : frame->Items;
    for (int i = 0; i < frame->nItems; ++i)
        if (items[i] != nullptr) RBS_OutMapContainer(cycle, r, static_cast<tRBS_PDU *>(items[i]));
    return 0;
}

// ---- encoding ----

void RBS_EncodeSignal(tRBS *r, tRBS_Sig *sig, unsigned char *buf, int startBit, int length)
{
    // Signals longer than 64 bits do not fit the raw value and are not written here.
    if (sig == nullptr || sig->Value == nullptr || sig->Length > 64 || sig->Length <= 0 || buf == nullptr) return;
    // Never beyond the buffer: a signal of a dynamic part placed by two byte orders in turn
    // could reach past the PDU that holds it.
    int lo, hi;
    if (rbs_bitsExtent(startBit, sig->Length, sig->ByteOrder, &lo, &hi) != 0 || lo < 0 ||
        (length > 0 && hi >= length))
        return;
    double v = 0;
    RBS_SigGet_Double(&v, &sig->Value->Value, sig->Value->Type);
    bool identity = true; // the value goes out as its raw value, unconverted and unlimited
    if ((sig->Encoding == RBS_LINEAR || sig->Encoding == RBS_SCALE_LINEAR) && sig->nCodings > 0 && sig->Codings != nullptr) {
        const tRBS_Coding *pick = nullptr;
        for (int i = 0; i < sig->nCodings && pick == nullptr; ++i) {
            const tRBS_Coding &c = sig->Codings[i];
            if ((std::isnan(c.PhysMin) || v >= c.PhysMin) && (std::isnan(c.PhysMax) || v <= c.PhysMax)) pick = &c;
        }
        // A value outside all ranges is limited: to the nearest upper limit below it, or, failing
        // that, to the nearest lower limit above it. With ranges 0..100 and 200..300, 150 becomes
        // 100, 350 becomes 300 and -5 becomes 0. Clearing identity makes the limited value go out
        // in place of the original.
        if (pick == nullptr) {
            const tRBS_Coding *below = nullptr, *above = nullptr;
            for (int i = 0; i < sig->nCodings; ++i) {
                const tRBS_Coding &c = sig->Codings[i];
                if (!std::isnan(c.PhysMax) && c.PhysMax < v && (below == nullptr || c.PhysMax > below->PhysMax)) below = &c;
                if (!std::isnan(c.PhysMin) && c.PhysMin > v && (above == nullptr || c.PhysMin < above->PhysMin)) above = &c;
            }
            if (below != nullptr) {
                pick = below;
                v = below->PhysMax;
                identity = false;
            } else if (above != nullptr) {
                pick = above;
                v = above->PhysMin;
                identity = false;
            }
        }
        if (pick != nullptr) {
            // The reverse of decoding, which multiplies and then adds: with factor 0.5 and offset
            // -40, a value of 10 gives (10 + 40) / 0.5 = 100. A factor of 0 is skipped, as it
            // cannot be divided by.
            if (pick->V1 != 0) v -= pick->V1, identity = false;
            if (pick->V0.Factor != 0 && pick->V0.Factor != 1) v /= pick->V0.Factor, identity = false;
        }
    }
    uint64_t raw = 0;
    // An integer value that goes out unconverted keeps every bit (a double holds 53): 64-bit
    // CRCs and counters; the narrower types keep their low bits as the double path does.
    const bool bits = identity && sig->Type != RBS_FLOAT32 && sig->Type != RBS_FLOAT64 &&
                      rbs_integerQuantType(sig->Value->Type);
    uint64_t u = 0;
    if (bits) RBS_SigGet_ULLong(&u, &sig->Value->Value, sig->Value->Type);
    // Halves go away from zero, 2.5 to 3 and -2.5 to -3; NaN has no integer and becomes 0.
    auto asInt = [](double x) { return std::isnan(x) ? 0.0 : std::round(x); };
    if (bits) {
        // The width comes from the signal type, or from the length rounded up to 8, 16, 32 or 64
        // for types without a width of their own.
        const int w = sig->Type == RBS_INT8 || sig->Type == RBS_UINT8     ? 8
                      : sig->Type == RBS_INT16 || sig->Type == RBS_UINT16 ? 16
                      : sig->Type == RBS_INT32 || sig->Type == RBS_UINT32 ? 32
                      : sig->Type == RBS_INT64 || sig->Type == RBS_UINT64 ? 64
                      : sig->Length <= 8                                   ? 8
                      : sig->Length <= 16                                  ? 16
                      : sig->Length <= 32                                  ? 32
                                                                           : 64;
        // A shift by 64 is undefined, so the full width takes its own branch.
        raw = w == 64 ? u : u & ((uint64_t(1) << w) - 1);
    } else switch (sig->Type) {
    // Signed values pass through the unsigned type of the same width, which keeps the sign from
    // spreading into the upper bits: -1 gives 0xFF here.
    case RBS_INT8: raw = static_cast<uint8_t>(static_cast<int8_t>(rbs_truncI64(asInt(v)))); break;
    case RBS_UINT8: raw = static_cast<uint8_t>(rbs_truncU64(asInt(v))); break;
    case RBS_INT16: raw = static_cast<uint16_t>(static_cast<int16_t>(rbs_truncI64(asInt(v)))); break;
    case RBS_UINT16: raw = static_cast<uint16_t>(rbs_truncU64(asInt(v))); break;
    case RBS_INT32: raw = static_cast<uint32_t>(static_cast<int32_t>(rbs_truncI64(asInt(v)))); break;
    case RBS_UINT32: raw = static_cast<uint32_t>(rbs_truncU64(asInt(v))); break;
    case RBS_INT64: raw = static_cast<uint64_t>(rbs_truncI64(asInt(v))); break;
    case RBS_UINT64: raw = rbs_truncU64(asInt(v)); break;
    case RBS_FLOAT32: {
        const float f = static_cast<float>(v);
        uint32_t u;
        memcpy(&u, &f, sizeof u);
        raw = u;
        break;
    }
    case RBS_FLOAT64: memcpy(&raw, &v, sizeof raw); break;
    default: {
        const double x = asInt(v);
        raw = x < 0 ? static_cast<uint64_t>(rbs_truncI64(x)) : rbs_truncU64(x);
        if (sig->Length <= 8) raw &= 0xFFu;
        else if (sig->Length <= 16) raw &= 0xFFFFu;
        else if (sig->Length <= 32) raw &= 0xFFFFFFFFu;
        break;
    }
    }
    // Replaces whatever was computed above, so an invalid signal sends its configured invalid
    // value unscaled.
    if ((sig->ConstraintFlags & 1u) && sig->State == r->SigState[RBS_SigInvalid]) raw = sig->InvalidValue;
    bitsput(buf, &raw, startBit, sig->Length, sig->ByteOrder);
    // Kept cut to the signal's length, so RawValue holds the bits that were sent.
    sig->RawValue = sig->Length >= 64 ? raw : raw & ((uint64_t(1) << sig->Length) - 1);
}

namespace {

// True when the signal must not be written because another selector value is active; its bits may
// belong to another signal then. Without a selector to ask, a multiplexed signal is left out too.
bool multiplexedOut(const tRBS_Sig *s, const tRBS_PDU *pdu)
{
    if (s->MuxRole != RBS_Multiplexed) return false;
    const tRBS_Sig *sel = s->MuxSignal;
    if (sel == nullptr && pdu != nullptr && pdu->nMuxSignals > 0) sel = pdu->MuxSignals[0];
    if (sel == nullptr || sel->Value == nullptr) return true;
    int v = 0;
    RBS_SigGet_Int(&v, &sel->Value->Value, sel->Value->Type);
    return v != s->MuxValue;
}

void runLines(unsigned cycle, tRBS *r, tRBS_Sig *s, tRBS_Frame *frame, tRBS_PDU *pdu, int phase,
              const unsigned char *buf, int len, bool e2eOnly)
{
    if (!hasMaps(s)) return;
    for (int k = 0; k < s->nMaps; ++k) {
        tRBS_SigMap *m = s->Maps[k];
        // With e2eOnly the kinds before RBS_MapRollCnt are passed over: they had their turn in the
        // value phase of the mapping.
        if (m == nullptr || (e2eOnly && m->Kind < RBS_MapRollCnt)) continue;
        RBS_MapQuantOut(cycle, r, m, frame, pdu, phase, buf, len);
    }
}

// The lengths, then the CRCs, of the signals' lines; CRC lines re-encoded.
void secondPass(unsigned cycle, tRBS *r, void **sigs, int n, tRBS_Frame *frame, tRBS_PDU *pdu,
                unsigned char *buf, int bitOffset, int len, int pduState)
{
    const int noUpd = r->SigState[RBS_SigNoUpdate];
    // The lines see the payload from the part's own first byte, while encoding keeps counting from
    // buf: an offset of 16 bits gives buf + 2 and two bytes less.
    unsigned char *at = buf + bitOffset / 8;
    const int avail = len - bitOffset / 8;
    for (int i = 0; i < n; ++i) {
        auto *s = static_cast<tRBS_Sig *>(sigs[i]);
        if (!hasMaps(s)) continue;
        for (int k = 0; k < s->nMaps; ++k) {
            tRBS_SigMap *m = s->Maps[k];
            if (m == nullptr || pduState == noUpd || s->State == noUpd) continue;
            // For each line the length comes before the CRC, and the CRC signal is written once
            // more because its value was not known when the signals were first encoded.
            RBS_MapQuantOut(cycle, r, m, frame, pdu, RBS_PhaseLength, at, avail);
            RBS_MapQuantOut(cycle, r, m, frame, pdu, RBS_PhaseCRCOut, at, avail);
            if (rbs_isCRCLine(m)) RBS_EncodeSignal(r, s, buf, bitOffset + s->StartBit, len);
        }
    }
}

} // namespace

// The order is fixed: update bit, hooks and counters, the signal itself, then the PDU's hook, then
// lengths and CRCs. A checksum taken earlier would miss bytes still to be written.
int RBS_OutEncodeSigs(unsigned cycle, tRBS *r, tRBS_PDU *pdu, tRBS_Frame *frame, unsigned char *buf,
                      int bitOffset, int length, int pduState)
{
    const int noUpd = r->SigState[RBS_SigNoUpdate];
    unsigned char *at = buf + bitOffset / 8;
    const int avail = length - bitOffset / 8;
    for (int i = 0; i < pdu->nChildren; ++i) {
        auto *s = static_cast<tRBS_Sig *>(pdu->Children[i]);
        if (s->UpdateBit >= 0) {
            const unsigned char bit = s->State == noUpd ? 0 : 1;
            bitsput(buf, &bit, bitOffset + s->UpdateBit, 1, RBS_LSB);
        }
        if (s->HookFunc != nullptr) s->HookFunc(r, frame, &s->HookArgs);
        if (s->Encode != nullptr) s->Encode(frame, pdu, s);
        // Counters advance before their signal is encoded, so the new count is the one sent.
        // Without an update they stand still, though the signal's last value is still written.
        if (pduState != noUpd && s->State != noUpd) runLines(cycle, r, s, frame, pdu, RBS_PhaseCount, at, avail, true);
        if (!multiplexedOut(s, pdu)) RBS_EncodeSignal(r, s, buf, bitOffset + s->StartBit, length);
    }
    crcHook(r, frame, pdu);
    secondPass(cycle, r, pdu->Children, pdu->nChildren, frame, pdu, buf, bitOffset, length, pduState);
    return 0;
}

int RBS_OutEncodeMPlexPDU(unsigned cycle, tRBS *r, tRBS_Frame *frame, tRBS_PDU *pdu, unsigned char *buf,
                          int bitOffset, int length)
{
    if (pdu->nMuxSignals == 0 || pdu->MuxSignals[0] == nullptr) return -1;
    tRBS_Sig *sel = pdu->MuxSignals[0];
    if (pdu->State != r->SigState[RBS_SigNoUpdate]) runLines(cycle, r, sel, frame, pdu, RBS_PhaseCount, buf, length, true);
    if (sel->Encode != nullptr) sel->Encode(frame, pdu, sel);
    // The selector goes out before its value is asked for, so the PDU names the same part that is
    // encoded below.
    RBS_EncodeSignal(r, sel, buf, bitOffset + sel->StartBit, length);
    int v = 0;
    if (selectorValue(pdu, &v) != 0) return -1;
    for (int i = 0; i < pdu->nChildren; ++i) {
        auto *sub = static_cast<tRBS_PDU *>(pdu->Children[i]);
        if (sub->SelectorValue == -1 || sub->SelectorValue == v)
            RBS_OutEncodeSigs(cycle, r, sub, frame, buf, bitOffset + sub->Position, length, pdu->State);
    }
    return 0;
}

namespace {

// A container holds a secured PDU whose last securing failed (the placements of its filling,
// nested containers included): its frame is not sent, as the frame of such a PDU is not.
bool placedUnsecured(const tRBS_PDU *c)
{
    for (int i = 0; i < c->nPlacements; ++i) {
        const tRBS_PDU *p = c->Placements[i].PDU;
        if (p == nullptr) continue;
        if (p->Kind == RBS_PDUSecured && p->SecOCPDU != nullptr && p->SecOCPDU->TxFailed) return true;
        if (p->Kind == RBS_PDUContainer && placedUnsecured(p)) return true;
    }
    return false;
}

} // namespace

int RBS_OutEncodeSecOC(unsigned cycle, tRBS *r, tRBS_Frame *frame, tRBS_PDU *pdu, unsigned char *buf, int,
                       int)
{
    tRBS_PDU *auth = pdu->Peer;
    if (auth != nullptr) {
        // The authentic PDU is encoded into its own Data first. It is copied into the secured
        // payload only when it has no frame of its own; with one, it travels there and the secured
        // PDU carries just the security fields.
        RBS_OutEncodePDU(cycle, r, frame, auth);
        if (auth->nFrames == 0) {
            if (auth->Kind == RBS_PDUContainer) RBS_OutEncodePDUtoPayload(r, frame, auth, buf, 0);
            else if (auth->BitLength <= 8 * pdu->Length) bitsput(buf, auth->Data, 0, auth->BitLength, auth->ByteOrder);
        }
    } else {
        RBS_OutEncodeSigs(cycle, r, pdu, frame, buf, 0, pdu->Length, pdu->State);
    }
    // Last, because the authentication covers the bytes written above. A PDU without an update is
    // not authenticated again. encodeByKind drops the result, so frames look at TxFailed in the
    // record instead.
    if (r->SecOC != nullptr && pdu->SecOCPDU != nullptr && pdu->State != r->SigState[RBS_SigNoUpdate] &&
        rbs_authenticateSecured(r, pdu, buf) < 0)
        return -1;
    return 0;
}

void RBS_OutEncodePDU(unsigned cycle, tRBS *r, tRBS_Frame *frame, tRBS_PDU *pdu)
{
    // At 2 the Data is already complete, from another frame or a secured partner, and is reused;
    // encoding it again would advance its counters twice for one mapping.
    if (pdu->DataRdy == 2 || pdu->Kind == RBS_PDUContainer) return;
    if (pdu->PreEncode != nullptr) pdu->PreEncode(frame, pdu);
    encodeByKind(cycle, r, frame, pdu);
    pdu->DataRdy = 2;
    if (pdu->PostEncode != nullptr) pdu->PostEncode(frame, pdu);
}

int RBS_OutEncodeContainer(unsigned cycle, tRBS *r, tRBS_PDU *c)
{
    if (c->Kind != RBS_PDUContainer || c->Placements == nullptr) return -1;
    tRBS_Frame *ff = firstFrame(c);
    if (ff != nullptr && c->PreEncode != nullptr) c->PreEncode(ff, c);
    for (int i = 0; i < c->nPlacements; ++i) {
        const tRBS_Placement &pl = c->Placements[i];
        if (!placementDue(c, pl, cycle)) continue;
        tRBS_PDU *p = pl.PDU;
        if (p->Kind == RBS_PDUContainer) {
            // A nested container is copied as it stands and emptied by the copy.
            RBS_OutEncodePDUtoPayload(r, ff, p, c->Data, pl.StartBit);
            continue;
        }
        if (p->DataRdy != 2) {
            if (p->PreEncode != nullptr) p->PreEncode(ff, p);
            encodeByKind(cycle, r, ff, p);
            if (p->PostEncode != nullptr) p->PostEncode(ff, p);
            p->DataRdy = 2;
        }
        // A PDU that would reach past the container is left out instead of written over foreign
        // memory.
        if (pl.StartBit >= 0 && pl.StartBit + p->BitLength <= 8 * c->Length)
            bitsput(c->Data, p->Data, pl.StartBit, p->BitLength, p->ByteOrder);
    }
    // Only a container that is to be sent is finished; until then queued contents gather in its
    // Data over several cycles.
    if (c->SendFlag) c->DataRdy = 2;
    return 0;
}

int RBS_OutEncodeContainers(unsigned cycle, tRBS *r, tRBS_Frame *frame)
{
    if (!pduMode(r)) return -1;
    void **items = frame->GwItems != nullptr ? frame->GwItems : frame->Items;
    for (int i = 0; i < frame->nItems; ++i) {
        auto *p = static_cast<tRBS_PDU *>(items[i]);
        if (p != nullptr && p->Kind == RBS_PDUContainer) RBS_OutEncodeContainer(cycle, r, p);
    }
    return 0;
}

void RBS_OutEncodePDUtoPayload(tRBS *r, tRBS_Frame *frame, tRBS_PDU *c, unsigned char *buf, int startBit)
{
    const int hk = headerKind(c);
    // A container with headers that is not due leaves an identifier of 0 in its place, which tells
    // a receiver that nothing follows. One without headers has no such mark and is copied
    // regardless.
    if (!c->SendFlag && hk != -1) {
        const uint32_t zero = 0;
        const int bits = hk == 0 ? 32 : 24;
        const int order = r->ContainerByteOrder == RBS_MSB ? RBS_MSB : RBS_LSB;
        bitsput(buf, &zero, order == RBS_MSB ? startBit + 7 : startBit, bits, order);
        return;
    }
    if (c->UsedLength > 0) bitsput(buf, c->Data, startBit, 8 * c->UsedLength, c->ByteOrder);
    // Emptied right after the copy, so one filling is sent once; a second copy of a container with
    // headers would find SendFlag at 0 and write just the end marker.
    clearFilling(c);
    if (c->HookFunc != nullptr) c->HookFunc(r, frame, &c->HookArgs);
    if (c->CRC != nullptr) c->CRC(frame, c);
}

int RBS_OutEncodeFrame(unsigned cycle, tRBS *r, tRBS_Frame *frame, unsigned char *buf, int *length)
{
    const int len = length != nullptr ? *length : frame->Length;
    const bool keep = (r->Flags & RBS_GatewayMode) && frame->RxThisCycle;
    // A frame the gateway forwards keeps its received bytes, and only the signals encoded below
    // change them. The reset covers at most 64 bytes.
    if (!keep) memset(buf, r->InitTxDataValue, static_cast<size_t>(frame->Length > 64 ? 64 : frame->Length));
    if (frame->PreEncode != nullptr) frame->PreEncode(frame);
    const int noUpd = r->SigState[RBS_SigNoUpdate];
    bool unsecured = false; // a secured PDU of it could not be secured: the frame is not sent
    if (pduMode(r)) {
        void **items = frame->GwItems != nullptr ? frame->GwItems : frame->Items;
        for (int i = 0; i < frame->nItems; ++i) {
            auto *p = static_cast<tRBS_PDU *>(items[i]);
            if (p == nullptr) continue;
            // The PDU's update bit lies in the frame outside the PDU, and is skipped when it would
            // fall beyond the frame.
            if (p->UpdateBit >= 0 && p->UpdateBit < 8 * frame->Length) {
                const unsigned char bit = p->State == noUpd ? 0 : 1;
                bitsput(buf, &bit, p->UpdateBit, 1, RBS_LSB);
            }
            RBS_OutEncodePDU(cycle, r, frame, p);
            if (p->Kind == RBS_PDUSecured && p->SecOCPDU != nullptr && p->SecOCPDU->TxFailed) unsecured = true;
            // Asked before the copy below, which empties the filling whose placements are
            // searched.
            if (p->Kind == RBS_PDUContainer && placedUnsecured(p)) unsecured = true;
            int lo, hi;
            if (p->Kind == RBS_PDUContainer) RBS_OutEncodePDUtoPayload(r, frame, p, buf, p->Position);
            else if (rbs_bitsExtent(p->Position, p->BitLength, p->ByteOrder, &lo, &hi) == 0 && hi < 64)
                bitsput(buf, p->Data, p->Position, p->BitLength, p->ByteOrder);
        }
    } else {
        for (int i = 0; i < frame->nItems; ++i) {
            auto *s = static_cast<tRBS_Sig *>(frame->Items[i]);
            if (s->HookFunc != nullptr) s->HookFunc(r, frame, &s->HookArgs);
            if (s->Encode != nullptr) s->Encode(frame, nullptr, s);
            runLines(cycle, r, s, frame, nullptr, RBS_PhaseCount, buf, len, true);
            if (!multiplexedOut(s, nullptr)) RBS_EncodeSignal(r, s, buf, s->StartBit, len);
        }
        if (frame->HookFunc != nullptr && frame->HookFunc(r, frame, &frame->HookArgs) == 0 &&
            frame->HookArgs.Obj2 != nullptr) {
            auto *s = static_cast<tRBS_Sig *>(frame->HookArgs.Obj2);
            RBS_EncodeSignal(r, s, buf, s->StartBit, len);
        }
        if (frame->CRC != nullptr) frame->CRC(frame);
        // After the hook and the CRC callback, so the CRC lines cover what those changed.
        secondPass(cycle, r, frame->Items, frame->nItems, frame, nullptr, buf, 0, len, r->SigState[RBS_SigValid]);
    }
    if (frame->PostEncode != nullptr) frame->PostEncode(frame);
    // The frame is fully encoded in either case; -1 tells the caller to hold it back.
    return unsecured ? -1 : 0;
}

// ---- the phases ----

int RBS_OutMap_rbs(tRBS *r, unsigned cycle)
{
    // Called even when the instance is not running or holds its sending, so it comes before that
    // test.
    if (r->OutMap != nullptr) r->OutMap(cycle);
    if (r->ReqState != RBS_StateRunning || rbs_holdsSending(r)) return 1;
    if (isCAN(r)) RBS_OutMapCAN(cycle, r);
    else if (r->BusType == RBS_BusEthernet) RBS_OutMapEth(r);
    else RBS_OutMapFR(r);
    return 0;
}

int RBS_OutMap(unsigned cycle)
{
    if (!rbsMod.InitOk) return 0;
    // Instances with a job enabled are passed over here, so their mapping is not run a second time
    // by the cycle.
    for (int i = 0; i < nRBS; ++i)
        if (!RBSJob_IsEnabled(&RBS[i])) RBS_OutMap_rbs(&RBS[i], cycle);
    return 0;
}

namespace {

// A frame on each of its send interfaces; true when none of them failed.
bool sendEach(unsigned cycle, tRBS *r, tRBS_Frame *f)
{
    bool ok = true;
    // The list ends at its first negative entry or after four. IfIndex is set before each send to
    // the interface in use, and a failure does not keep the frame from the remaining interfaces.
    for (int k = 0; k < 4 && f->SendIf[k] >= 0; ++k) {
        f->IfIndex = f->SendIf[k];
        if (RBS_OutFrameCAN(cycle, r, f, f->SendIf[k]) < 0) ok = false;
    }
    return ok;
}

} // namespace

int RBS_Out_rbs(tRBS *r, unsigned cycle)
{
    if (r->Out_Start != nullptr) r->Out_Start(cycle);
    if (r->ReqState != RBS_StateRunning || rbs_holdsSending(r)) return 1;
    const bool gw = (r->Flags & RBS_GatewayMode) != 0;
    if (isCAN(r)) {
        for (int i = 0; i < r->nTxFrames; ++i) {
            tRBS_Frame *f = r->TxFrames[i];
            if (gw) {
                // DataReady is dropped only when no interface failed; otherwise the frame stays
                // marked as ready.
                if (sendEach(cycle, r, f)) f->DataReady = 0;
            } else if (f->IfIndex < 0) {
                // With no interface to go to, the frame is simply taken as done.
                f->DataReady = 0;
            } else if (RBS_OutFrameCAN(cycle, r, f, f->IfIndex) >= 0) {
                f->DataReady = 0;
            }
        }
        if (gw)
            for (int i = 0; i < r->nRxFrames; ++i) {
                tRBS_Frame *f = r->RxFrames[i];
                // A gateway also sends on the frames received in this cycle that have a send
                // interface.
                if (f->RxThisCycle && f->SendIf[0] >= 0 && sendEach(cycle, r, f)) f->DataReady = 0;
            }
    } else if (r->BusType == RBS_BusEthernet) {
        for (int i = 0; i < r->nTxFrames; ++i) RBS_OutFrameEth(r, r->TxFrames[i]);
        // One call after the loop, once all frames have been handed over.
        RBS_SendEthOut(r);
    } else {
        for (int i = 0; i < r->nTxFrames; ++i) RBS_OutFrameFR(r, r->TxFrames[i]);
    }
    if (r->Out_End != nullptr) r->Out_End(cycle);
    return 0;
}

int RBS_Out(unsigned cycle)
{
    if (!rbsMod.InitOk) return 0;
    int rc = -nRBS;
    // The result is that of the last instance: 1 when it runs in a job or does not send now, 0
    // otherwise.
    for (int i = 0; i < nRBS; ++i) rc = RBSJob_IsEnabled(&RBS[i]) ? 1 : RBS_Out_rbs(&RBS[i], cycle);
    return rc;
}

// The receive path of the rest-bus simulation: the input phase of every instance (run state,
// the bus's receive step, the refresh of the transmit states), the decoding of a received frame
// into its PDUs (plain, container, multiplexed, secured), signals and states, the mapping of
// the decoded signals to quantities, and the small functions of placements in containers, data-
// ready flags and cycle-time supervision that the transmit path shares. Runs in the cycle or in
// the instance's job; allocates nothing; reads received bytes only within what arrived.
#include "cosim/rbs/RBS_Internal.h"
#include "cosim/rbs/RBS_SecOC.h"

#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"

#include <cmath>
#include <cstring>

namespace {

bool isCAN(const tRBS *r)
{
    return r->BusType == RBS_BusCAN || r->BusType == RBS_BusCANFD;
}

bool pduMode(const tRBS *r)
{
    return (r->Flags & RBS_PDUMode) != 0;
}

// The bits of a run lie wholly within len bytes.
bool within(int start, int bits, int order, int len)
{
    int lo, hi;
    if (bits <= 0) return true;
    return rbs_bitsExtent(start, bits, order, &lo, &hi) == 0 && lo >= 0 && hi < len;
}

// A field of a container header at bit pos, in the header byte order.
uint32_t headerField(const unsigned char *buf, int pos, int bits, int order)
{
    uint32_t v = 0;
    bitsget(&v, buf, order == RBS_MSB ? pos + 7 : pos, bits, order == RBS_MSB ? RBS_MSB : RBS_LSB);
    return v;
}

int headerKind(const tRBS_PDU *container)
{
    return container->ContainerValues[1];
}

int headerBytes(int kind)
{
    return kind == 0 ? 8 : kind == 1 ? 4 : 0;
}

void decodePlain(tRBS *r, tRBS_Frame *frame, tRBS_PDU *pdu)
{
    decodeSignals(r, frame, pdu, pdu->Data);
}

void decodeByKind(tRBS *r, tRBS_Frame *frame, tRBS_PDU *pdu, const unsigned char *frameData, int length)
{
    switch (pdu->Kind) {
    case RBS_PDUMultiplexed: RBS_InProcessMPlexPDU(r, frame, pdu, pdu->Data, pdu->Length); break;
    case RBS_PDUSecured: RBS_InProcessSecOCPDU(r, frame, pdu, frameData, length); break;
    case RBS_PDUContainer: RBS_InProcessContainer(r, frame, pdu, pdu->Data, pdu->Length); break;
    default: decodePlain(r, frame, pdu); break;
    }
}

tRBS_Frame *firstFrame(const tRBS_PDU *p)
{
    return p->nFrames > 0 ? p->Frames[0] : nullptr;
}

} // namespace

// A contained PDU that found no place: the table holds as many placements as the smallest
// contained PDU fits into the container, so only a container filled beyond its length gets
// here; the PDU is dropped for this cycle and the instance says so once.
void rbs_placementFull(tRBS *r, const tRBS_PDU *c, const tRBS_PDU *p)
{
    if (r->PlaceFullWarned) return;
    r->PlaceFullWarned = 1;
    LogWarnF(EC_General, "RBS %d: Container PDU %s: no place left for PDU %s, dropped in this cycle", r->Index,
             c->Name != nullptr ? c->Name : "", p->Name != nullptr ? p->Name : "");
}

// ---- placements, data-ready flags, cycle-time supervision ----

int RBS_GetPosInCont(tRBS_PDU *pdu, tRBS_PDU *c)
{
    if (pdu == nullptr || c == nullptr) return -1;
    if (headerKind(c) == -1) return 8 * pdu->ContainedPos;
    for (int i = 0; i < c->nPlacements; ++i)
        if (c->Placements[i].PDU == pdu) return c->Placements[i].StartBit;
    return -1;
}

int RBS_SetPosInCont(tRBS_PDU *pdu, tRBS_PDU *c, int startBit, int value, int replace)
{
    if (pdu == nullptr || c == nullptr) return -1;
    if (headerKind(c) == -1) {
        startBit = 8 * pdu->ContainedPos;
        if (c->UsedLength < pdu->ContainedPos + pdu->Length) c->UsedLength = pdu->ContainedPos + pdu->Length;
    }
    if (replace)
        for (int i = 0; i < c->nPlacements; ++i)
            if (c->Placements[i].PDU == pdu) {
                c->Placements[i].StartBit = startBit;
                c->Placements[i].Value = value;
                pdu->PosInCont = startBit;
                return 0;
            }
    // The table is sized for the smallest contained PDU: only a container filled beyond its
    // length gets here; the caller says so (rbs_placementFull).
    if (c->Placements == nullptr || c->nPlacements >= c->PlacementCap) return -2;
    c->Placements[c->nPlacements++] = tRBS_Placement{pdu, startBit, value, 0};
    pdu->PosInCont = startBit;
    return 0;
}

int RBS_RemPosInCont(tRBS_PDU *c)
{
    if (c == nullptr) return -1;
    for (int i = 0; i < c->nPlacements; ++i) {
        if (c->Placements[i].PDU != nullptr) c->Placements[i].PDU->PosInCont = -1;
        c->Placements[i] = tRBS_Placement{nullptr, -1, 0, 0};
    }
    c->nPlacements = 0;
    return 0;
}

// A placement that the table refused, warned about once per instance.
int RBS_PDUSetDataRdy(void *, void *, tRBS_PDU *pdu, int value)
{
    pdu->DataRdy = value;
    if (value == 1)
        for (int i = 0; i < pdu->nFrames; ++i) pdu->Frames[i]->DataReady = 1;
    return value;
}

int RBS_PDUDataReady(void *, void *, tRBS_PDU *pdu)
{
    return pdu->DataRdy;
}

int RBS_FrameSetDataRdy(void *, tRBS *, tRBS_Frame *frame, int value)
{
    frame->DataReady = static_cast<unsigned char>(value);
    return value;
}

int RBS_FrameDataReady(void *, tRBS *, tRBS_Frame *frame)
{
    return frame->DataReady;
}

int RBS_CycleTimeCheck(tRBS_PDU *pdu)
{
    const double dt = SimCore.DeltaT;
    if (dt <= 0) return 1;
    const double n = std::round((rbs_clock() - pdu->LastSendTime) / dt);
    return n * dt >= pdu->CycleTime * 1e-6 ? 1 : 0;
}

// ---- mapping to quantities ----

namespace {

bool hasMaps(const tRBS_Sig *s)
{
    return s != nullptr && s->nMaps > 0 && s->Maps != nullptr;
}

bool e2eOrCRC(int kind)
{
    return kind == RBS_MapCRC || (kind >= RBS_MapE2E_P2 && kind <= RBS_MapE2E_P44);
}

// The phases of one signal's lines; in phase 4 a failed CRC of its PDU keeps the values of the
// PDU's quantity lines (the quantities keep what they had), while the states still reach theirs.
void mapSignal(tRBS *r, tRBS_Frame *frame, tRBS_PDU *pdu, tRBS_Sig *s, int phase, int bitOffset,
               const unsigned char *data, int length, bool crcFailed)
{
    if (!hasMaps(s) || s->State == r->SigState[RBS_SigNoUpdate]) return;
    for (int k = 0; k < s->nMaps; ++k) {
        tRBS_SigMap *m = s->Maps[k];
        if (m == nullptr) continue;
        if (phase == RBS_PhaseMap && crcFailed && m->Kind == RBS_MapQuant) {
            if (s->PostMapping != nullptr) s->PostMapping(frame, pdu, s);
            continue;
        }
        RBS_MapQuantIn(r, m, frame, pdu, bitOffset, phase, data, length);
    }
}

// Whether a CRC check of these signals failed in phase 6.
bool crcCheckFailed(tRBS *r, void **sigs, int n)
{
    for (int i = 0; i < n; ++i) {
        auto *s = static_cast<tRBS_Sig *>(sigs[i]);
        if (!hasMaps(s) || s->State != r->SigState[RBS_SigInvalid]) continue;
        for (int k = 0; k < s->nMaps; ++k)
            if (s->Maps[k] != nullptr && e2eOrCRC(s->Maps[k]->Kind)) return true;
    }
    return false;
}

// Checks (6), counters (5), then the values (4), over a list of signals.
void mapSignals(tRBS *r, tRBS_Frame *frame, tRBS_PDU *pdu, void **sigs, int n, int bitOffset,
                const unsigned char *data, int length)
{
    for (int i = 0; i < n; ++i)
        mapSignal(r, frame, pdu, static_cast<tRBS_Sig *>(sigs[i]), RBS_PhaseCRC, bitOffset, data, length, false);
    for (int i = 0; i < n; ++i)
        mapSignal(r, frame, pdu, static_cast<tRBS_Sig *>(sigs[i]), RBS_PhaseCounter, bitOffset, data, length, false);
    const bool failed = crcCheckFailed(r, sigs, n);
    for (int i = 0; i < n; ++i)
        mapSignal(r, frame, pdu, static_cast<tRBS_Sig *>(sigs[i]), RBS_PhaseMap, bitOffset, data, length, failed);
}

int selectorOf(const tRBS_PDU *pdu, int *sel)
{
    if (pdu->nMuxSignals == 0 || pdu->MuxSignals[0] == nullptr || pdu->MuxSignals[0]->Value == nullptr)
        return -1;
    const tRBS_SigVal *v = pdu->MuxSignals[0]->Value;
    return RBS_SigGet_Int(sel, &v->Value, v->Type);
}

} // namespace

int RBS_InMapSignals(tRBS *r, tRBS_Frame *frame, tRBS_PDU *pdu, int bitOffset, const unsigned char *data,
                     int length)
{
    mapSignals(r, frame, pdu, pdu->Children, pdu->nChildren, bitOffset, data, length);
    return 0;
}

int RBS_InMapMultiplexed(tRBS *r, tRBS_Frame *frame, tRBS_PDU *pdu, const unsigned char *data, int length)
{
    if (pdu->nMuxSignals == 0 || pdu->MuxSignals[0] == nullptr) return -1;
    tRBS_Sig *sel = pdu->MuxSignals[0];
    void *one[1] = {sel};
    mapSignals(r, frame, pdu, one, 1, 0, data, length);
    int v = 0;
    if (selectorOf(pdu, &v) != 0) return -1;
    for (int i = 0; i < pdu->nChildren; ++i) {
        auto *sub = static_cast<tRBS_PDU *>(pdu->Children[i]);
        if (sub->SelectorValue == -1 || sub->SelectorValue == v)
            mapSignals(r, frame, sub, sub->Children, sub->nChildren, 0, sub->Data, sub->Length);
    }
    return 0;
}

// ---- decoding ----

int RBS_InProcessMPlexPDU(tRBS *r, tRBS_Frame *, tRBS_PDU *pdu, const unsigned char *buf, int length)
{
    if (pdu->nMuxSignals == 0 || pdu->MuxSignals[0] == nullptr) return -1;
    tRBS_Sig *sel = pdu->MuxSignals[0];
    if (sel->Length <= 64 && within(sel->StartBit, sel->Length, sel->ByteOrder, length)) {
        sel->State = pdu->State;
        RBS_DecodeSignal(r, sel, buf, sel->StartBit, 0, pdu->State);
    }
    int v = 0;
    if (selectorOf(pdu, &v) != 0) return -1;
    tRBS_Frame *ff = firstFrame(pdu);
    for (int i = 0; i < pdu->nChildren; ++i) {
        auto *sub = static_cast<tRBS_PDU *>(pdu->Children[i]);
        if (sub->SelectorValue != -1 && sub->SelectorValue != v) continue;
        if (!within(sub->Position, sub->BitLength, sub->ByteOrder, length)) continue;
        bitsget(sub->Data, buf, sub->Position, sub->BitLength, sub->ByteOrder);
        sub->State = pdu->State;
        decodePlain(r, ff, sub);
        if (sub->HookFunc != nullptr) sub->HookFunc(r, ff, &sub->HookArgs);
        if (ff != nullptr && sub->PostDecode != nullptr) sub->PostDecode(ff, pdu);
    }
    return 0;
}

int RBS_InProcessSecOCPDU(tRBS *r, tRBS_Frame *frame, tRBS_PDU *pdu, const unsigned char *frameData, int length)
{
    decodePlain(r, frame, pdu);
    tRBS_PDU *auth = pdu->Peer;
    if (auth == nullptr) return 0;
    // An authentic PDU not sent on its own is carried from the secured PDU's start bit.
    if (auth->nFrames == 0) {
        if (!within(pdu->Position, auth->BitLength, pdu->ByteOrder, length)) return 0;
        bitsget(auth->Data, frameData, pdu->Position, auth->BitLength, pdu->ByteOrder);
    }
    auth->State = pdu->State;
    decodeByKind(r, frame, auth, frameData, length);
    tRBS_Frame *ff = firstFrame(auth);
    if (auth->HookFunc != nullptr) auth->HookFunc(r, ff, &auth->HookArgs);
    if (ff != nullptr && auth->PostDecode != nullptr) auth->PostDecode(ff, pdu);
    return 0;
}

int RBS_InProcessContainer(tRBS *r, tRBS_Frame *, tRBS_PDU *c, const unsigned char *buf, int length)
{
    const int used = c->Length < length ? c->Length : length;
    const int hk = headerKind(c), hb = headerBytes(hk);
    const int order = r->ContainerByteOrder;
    tRBS_Frame *ff = firstFrame(c);
    c->UsedLength = used;
    // Placements live for one cycle; those of a filling that was never mapped (its container
    // had no update) do not pile up across cycles.
    RBS_RemPosInCont(c);
    int pos = 0;
    while (pos < 8 * used) {
        uint32_t id = 0, hlen = 0;
        if (hb > 0) {
            if (pos + 8 * hb > 8 * used) break; // a header cut short by the end of the data
            const int idBits = hk == 0 ? 32 : 24, lenBits = hk == 0 ? 32 : 8;
            id = headerField(buf, pos, idBits, order);
            if (id == 0) break;
            hlen = headerField(buf, pos + idBits, lenBits, order);
            pos += 8 * hb;
        }
        tRBS_PDU *cp = nullptr;
        for (int i = 0; i < c->nChildren && cp == nullptr; ++i) {
            auto *p = static_cast<tRBS_PDU *>(c->Children[i]);
            if (hb > 0 ? static_cast<uint32_t>(p->Position) == id : 8 * p->ContainedPos == pos) cp = p;
        }
        if (cp == nullptr) {
            if (hb > 0 && static_cast<int64_t>(hlen) > 8 * used) break;
            pos += hb > 0 ? 8 * static_cast<int>(hlen) : 8;
            continue;
        }
        // The header's length and the PDU's own length are what the sender claims: a PDU whose
        // bytes did not all arrive is not decoded, and nothing behind it can be trusted.
        if (pos + cp->BitLength > 8 * used || (hb > 0 && pos + 8 * static_cast<int64_t>(hlen) > 8 * used)) break;
        if (RBS_SetPosInCont(cp, c, pos, 0, cp->ContainerValues[1] == 0) == -2) {
            // No place, no mapping: decoding it would only overwrite the values of the copy
            // that has one.
            rbs_placementFull(r, c, cp);
            pos += cp->BitLength;
            continue;
        }
        bitsget(cp->Data, buf, pos, cp->BitLength, cp->ByteOrder);
        if (rbs_verifySecured(r, cp, buf, pos, used) != 0) {
            cp->State = r->SigState[RBS_SigInvalid];
            break;
        }
        decodeByKind(r, ff, cp, buf, used);
        if (cp->HookFunc != nullptr) cp->HookFunc(r, ff, &cp->HookArgs);
        if (ff != nullptr && cp->PostDecode != nullptr) cp->PostDecode(ff, c);
        pos += cp->BitLength;
    }
    return 0;
}

namespace {

// One PDU of a received frame (and its gateway copy) up to its decoding.
void decodeFramePDU(tRBS *r, tRBS_Frame *frame, tRBS_PDU *pdu, const unsigned char *data, int length)
{
    if (pdu->PreDecode != nullptr) pdu->PreDecode(frame, pdu);
    pdu->State = r->SigState[RBS_SigValid];
    if (pdu->UpdateBit != -1 && (pdu->UpdateBit >= 8 * length || ((data[pdu->UpdateBit >> 3] >> (pdu->UpdateBit & 7)) & 1) == 0))
        pdu->State = r->SigState[RBS_SigNoUpdate];
    // A container goes with as much of its filling as it holds (its frame's send length): it
    // is walked over the bytes that arrived.
    if (pdu->Kind == RBS_PDUContainer) {
        const int at = pdu->Position / 8;
        int n = length - at < pdu->Length ? length - at : pdu->Length;
        if (pdu->Position % 8 != 0 || n <= 0 || !within(pdu->Position, 8 * n, pdu->ByteOrder, length)) {
            pdu->State = r->SigState[RBS_SigNoUpdate];
            return;
        }
        bitsget(pdu->Data, data, pdu->Position, 8 * n, pdu->ByteOrder);
        RBS_InProcessContainer(r, frame, pdu, pdu->Data, n);
        if (pdu->PostDecode != nullptr) pdu->PostDecode(frame, pdu);
        return;
    }
    // A PDU that lies beyond what arrived keeps what it had; it is not mapped either.
    if (!within(pdu->Position, pdu->BitLength, pdu->ByteOrder, length)) {
        pdu->State = r->SigState[RBS_SigNoUpdate];
        return;
    }
    bitsget(pdu->Data, data, pdu->Position, pdu->BitLength, pdu->ByteOrder);
    if (rbs_verifySecured(r, pdu, data, pdu->Position, length) != 0) {
        pdu->State = r->SigState[RBS_SigInvalid];
        return;
    }
    decodeByKind(r, frame, pdu, data, length);
    if (pdu->PostDecode != nullptr) pdu->PostDecode(frame, pdu);
}

void mapFramePDU(tRBS *r, tRBS_Frame *frame, tRBS_PDU *pdu)
{
    if (pdu->State == r->SigState[RBS_SigNoUpdate] || pdu->State == r->SigState[RBS_SigInvalid]) return;
    switch (pdu->Kind) {
    case RBS_PDUContainer:
        for (int i = 0; i < pdu->nPlacements; ++i) {
            const tRBS_Placement &pl = pdu->Placements[i];
            tRBS_PDU *cp = pl.PDU;
            if (cp == nullptr || cp->State == r->SigState[RBS_SigInvalid]) continue;
            if (cp->Kind == RBS_PDUMultiplexed) RBS_InMapMultiplexed(r, frame, cp, cp->Data, cp->Length);
            else RBS_InMapSignals(r, frame, cp, pl.StartBit, pdu->Data, pdu->UsedLength);
        }
        RBS_RemPosInCont(pdu);
        break;
    case RBS_PDUMultiplexed: RBS_InMapMultiplexed(r, frame, pdu, pdu->Data, pdu->Length); break;
    case RBS_PDUSecured:
        RBS_InMapSignals(r, frame, pdu, 0, pdu->Data, pdu->Length);
        // The authentic PDU is mapped with its secured PDU once that verified it, also when it
        // came in a frame of its own (it waited there, unverified, unmapped).
        if (pdu->Peer != nullptr)
            RBS_InMapSignals(r, frame, pdu->Peer, 0, pdu->Peer->Data, pdu->Peer->Length);
        break;
    default: RBS_InMapSignals(r, frame, pdu, 0, pdu->Data, pdu->Length); break;
    }
    if (pdu->PostMapping != nullptr) pdu->PostMapping(frame, pdu);
}

void decodeFrameSignal(tRBS *r, tRBS_Frame *, tRBS_Sig *s, const unsigned char *data, int length)
{
    if (s == nullptr) return;
    bool decode = within(s->StartBit, s->Length, s->ByteOrder, length);
    if (decode && s->MuxRole == RBS_Multiplexed) {
        int sel = 0;
        decode = s->MuxSignal != nullptr && s->MuxSignal->Value != nullptr &&
                 RBS_SigGet_Int(&sel, &s->MuxSignal->Value->Value, s->MuxSignal->Value->Type) == 0 &&
                 sel == s->MuxValue;
    }
    if (decode) RBS_DecodeSignal(r, s, data, s->StartBit, 0, r->SigState[RBS_SigValid]);
}

} // namespace

int RBS_InProcessFrame(tRBS *r, int slot, int channel, tRBS_Frame *frame, const unsigned char *data, int length)
{
    if (length < 0) length = 0;
    if (length > 64) length = 64;
    if (frame->Rx != nullptr && frame->Rx(frame) < 0) return -1;
    if (isCAN(r) && frame->CAN_Rx != nullptr && frame->CAN_Rx(frame, slot, channel) < 0) return -1;
    if (frame->PreDecode != nullptr) frame->PreDecode(frame);
    if (pduMode(r)) {
        for (int i = 0; i < frame->nItems; ++i) {
            decodeFramePDU(r, frame, static_cast<tRBS_PDU *>(frame->Items[i]), data, length);
            if (frame->GwItems != nullptr && frame->GwItems[i] != nullptr)
                decodeFramePDU(r, frame, static_cast<tRBS_PDU *>(frame->GwItems[i]), data, length);
            auto *p = static_cast<tRBS_PDU *>(frame->Items[i]);
            if (p->HookFunc != nullptr) p->HookFunc(r, frame, &p->HookArgs);
        }
    } else {
        for (int i = 0; i < frame->nItems; ++i) {
            auto *s = static_cast<tRBS_Sig *>(frame->Items[i]);
            decodeFrameSignal(r, frame, s, data, length);
            tRBS_Sig *g = frame->GwItems != nullptr ? static_cast<tRBS_Sig *>(frame->GwItems[i]) : nullptr;
            decodeFrameSignal(r, frame, g, data, length);
            if (s->HookFunc != nullptr) s->HookFunc(r, frame, &s->HookArgs);
            if (s->Decode != nullptr) s->Decode(frame, nullptr, s);
            if (g != nullptr && g->Decode != nullptr) g->Decode(frame, nullptr, g);
        }
    }
    if (isCAN(r) && frame->CANHookFunc != nullptr) frame->CANHookFunc(r, frame, slot, channel, &frame->CANHookArgs);
    if (frame->HookFunc != nullptr) frame->HookFunc(r, frame, &frame->HookArgs);
    if (frame->PostDecode != nullptr) frame->PostDecode(frame);
    if (pduMode(r)) {
        for (int i = 0; i < frame->nItems; ++i) {
            mapFramePDU(r, frame, static_cast<tRBS_PDU *>(frame->Items[i]));
            if (frame->GwItems != nullptr && frame->GwItems[i] != nullptr)
                mapFramePDU(r, frame, static_cast<tRBS_PDU *>(frame->GwItems[i]));
        }
    } else {
        mapSignals(r, frame, nullptr, frame->Items, frame->nItems, 0, data, length);
    }
    if (frame->PostMapping != nullptr) frame->PostMapping(frame);
    if (r->Flags & RBS_GatewayMode) {
        frame->RxThisCycle = 1;
        frame->RxLength = length;
    }
    return 0;
}

// ---- the input phase ----

namespace {

// Sent in the output phase of the cycle before: the rest-bus clock of a cycle is the start of
// the cycle, and without real time a send is stamped with the start of its own cycle, exactly
// one step back; half a step more keeps that from hanging on the rounding of the times.
bool justSent(double lastSend)
{
    return rbs_clock() - lastSend < 1.5 * SimCore.DeltaT;
}

// Every bit of the value's type set, only its width written (the other bytes of the cell are not
// the quantity's).
static_assert(static_cast<int>(SecOC_nQuantTypes) == static_cast<int>(DDict_nTypes),
              "the marker table has one width per quantity type");

void setAllOnes(tRBS_SigVal *v)
{
    if (v->Type < 0 || v->Type >= SecOC_nQuantTypes) return;
    const uint64_t mask = SecOC_BitMask[v->Type];
    if (mask == ~0ull)
        v->Value.ull = mask;
    else if (mask == 0xffffffffull)
        v->Value.u = static_cast<uint32_t>(mask);
    else if (mask == 0xffffull)
        v->Value.us = static_cast<uint16_t>(mask);
    else
        v->Value.uc = static_cast<uint8_t>(mask);
}

// After a send (or before the first), a secured PDU's valid freshness, authenticator and link
// signals take the all-ones marker, so that securing tells a value a quantity wrote since from
// none.
void markSecOCSignals(tRBS *r, tRBS_PDU *q)
{
    tSecOCPDU *sp = q->SecOCPDU;
    if (r->SecOC == nullptr || q->Kind != RBS_PDUSecured || sp == nullptr) return;
    if (q->LastSendTime != 0 && !justSent(q->LastSendTime)) return;
    for (tRBS_Sig *s : {sp->FVSignal, sp->MACSignal, sp->MsgLinkSignal})
        if (s != nullptr && s->Value != nullptr && s->State == r->SigState[RBS_SigValid])
            setAllOnes(s->Value);
}

void refreshPDU(tRBS *r, tRBS_PDU *p, bool frameSent)
{
    if (p == nullptr) return;
    if (p->Kind == RBS_PDUMultiplexed && p->nMuxSignals > 0 && hasMaps(p->MuxSignals[0]))
        p->MuxSignals[0]->State = r->SigState[RBS_SigValid];
    auto one = [&](tRBS_PDU *q) {
        if (justSent(q->LastSendTime) || q->CycleTime < 0) q->CycleTime = q->TxModeValues[0];
        markSecOCSignals(r, q);
        if (q->Kind != RBS_PDUContainer && q->Kind != RBS_PDUMultiplexed)
            for (int i = 0; i < q->nChildren; ++i) {
                auto *s = static_cast<tRBS_Sig *>(q->Children[i]);
                if (hasMaps(s)) s->State = r->SigState[RBS_SigValid];
            }
    };
    if (p->Kind == RBS_PDUContainer || p->Kind == RBS_PDUMultiplexed) {
        for (int i = 0; i < p->nChildren; ++i) one(static_cast<tRBS_PDU *>(p->Children[i]));
    } else {
        one(p);
    }
    if (frameSent && p->Trigger != nullptr) p->Trigger->Pending = 0;
}

// The transmit states once per cycle: cycle times reset after a send, signals with mappings
// valid again, pending triggers of sent frames cleared.
void refreshTx(tRBS *r)
{
    for (int i = 0; i < r->nTxFrames; ++i) {
        tRBS_Frame *f = r->TxFrames[i];
        const bool sent = justSent(f->LastSendTime);
        if (pduMode(r)) {
            void **items = f->GwItems != nullptr ? f->GwItems : f->Items;
            for (int k = 0; k < f->nItems; ++k) refreshPDU(r, static_cast<tRBS_PDU *>(items[k]), sent);
        } else {
            for (int k = 0; k < f->nItems; ++k) {
                auto *s = static_cast<tRBS_Sig *>(f->Items[k]);
                if (hasMaps(s)) s->State = r->SigState[RBS_SigValid];
            }
            if (sent && f->Trigger != nullptr) f->Trigger->Pending = 0;
        }
        if (sent || f->CycleTime < 0) {
            f->CycleTime = f->CycleTimeCfg;
            if (f->Cyclic && (isCAN(r) || r->BusType == RBS_BusEthernet)) {
                f->SendOffset = f->SendOffsetCfg;
                f->EthSendOffset = f->EthSendOffsetCfg;
            }
        }
    }
}

void startStop(tRBS *r)
{
    if (r->ReqState == r->RunState) return;
    if (r->ReqState == RBS_StateRunning) {
        r->RunState = RBS_StateRunning;
        if (isCAN(r)) RBS_StartCAN(r);
        else if (r->BusType == RBS_BusEthernet) RBS_StartEth(r);
        else RBS_StartFR(r);
    } else if (r->ReqState == RBS_StateStopped) {
        r->RunState = RBS_StateStopped;
        if (isCAN(r)) RBS_StopCAN(r);
        else if (r->BusType == RBS_BusEthernet) RBS_StopEth(r);
        else RBS_StopFR(r);
    }
}

} // namespace

int RBS_In_rbs(tRBS *r, unsigned cycle)
{
    if (r->In_Start != nullptr) r->In_Start(cycle);
    startStop(r);
    if (r->ReqState != RBS_StateRunning) return 1;
    if (isCAN(r)) RBS_InCAN(cycle, r);
    else if (r->BusType == RBS_BusEthernet) RBS_InEth(r);
    else RBS_InFR(r);
    refreshTx(r);
    SecOC_MainFunctions(r);
    if (r->In_End != nullptr) r->In_End(cycle);
    return 0;
}

int RBS_In(unsigned cycle)
{
    if (!rbsMod.InitOk) return 0;
    rbs_runStartDue(); // a test run's simulation starts: the instances as the start-up left them
    for (int i = 0; i < nRBS; ++i) {
        tRBS *r = &RBS[i];
        if (RBSJob_IsEnabled(r)) RBSJob_Continue(r);
        else RBS_In_rbs(r, cycle);
    }
    return 0;
}

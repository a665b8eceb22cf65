// The map lines bound to the dictionary and their end-to-end roles wired once the quantities
// exist (RBS_MapQuants, main thread, at start-up and restart), and the receive side of the lines
// (RBS_MapQuantIn, in an instance's receive step: the cycle or its job): CRC and counter checks
// setting the signal states, the signal values and states written into the bound quantities.
// The receive side allocates nothing and reads received bytes only within what arrived.
#include "cosim/rbs/RBS_Internal.h"

#include "core/dict/DataDict.h"
#include "core/expr/UDF.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"

#include <cstring>

namespace {

// A range test, so it relies on the order of the enumeration: a profile kind counts as E2E only
// when its value lies between these two, both ends included. A kind added outside that range would
// be skipped by the wiring, the counters and the CRC checks.
bool isE2E(int kind)
{
    return kind >= RBS_MapE2E_P2 && kind <= RBS_MapE2E_P44;
}

bool p4Family(int kind)
{
    // Profile 8 computes its CRC as profile 4 does: its fields are wired alike.
    return kind == RBS_MapE2E_P4 || kind == RBS_MapE2E_P7 || kind == RBS_MapE2E_P8 ||
           kind == RBS_MapE2E_P44;
}

// Returns the array of the signal's owner and its length in n. Owner is untyped, so the instance's
// PDU mode flag alone decides how it is cast; signals and flag have to agree. Entries may be null,
// which the caller tests.
void **siblingsOf(const tRBS *r, const tRBS_Sig *s, int *n)
{
    if (r->Flags & RBS_PDUMode) {
        auto *p = static_cast<tRBS_PDU *>(s->Owner);
        *n = p->nChildren;
        return p->Children;
    }
    auto *f = static_cast<tRBS_Frame *>(s->Owner);
    *n = f->nItems;
    return f->Items;
}

} // namespace

// Wires one E2E line to the other fields of the same PDU or frame. A CRC line gets its byte offset
// from its signal's start bit; an Id or Length line looks among the siblings' lines for the CRC
// line of its own kind and hangs its signal there. Since the search starts from the Id or Length
// line, the order in which lines are wired does not matter.
void RBS_MapSigE2E(tRBS *r, tRBS_SigMap *line)
{
    if (!isE2E(line->Kind) || line->Signals == nullptr) return;
    const int kind = line->Kind, role = line->u.E2E.Role;
    for (tRBS_Sig **sp = line->Signals; *sp != nullptr; ++sp) {
        tRBS_Sig *s = *sp;
        // Whole bytes, the remainder dropped: a CRC signal at start bit 16 gives offset 2, and so
        // would one at bit 19.
        const int pos = s->StartBit / 8;
        int n;
        void **sib = siblingsOf(r, s, &n);
        for (int i = 0; i < n; ++i) {
            auto *o = static_cast<tRBS_Sig *>(sib[i]);
            // A sibling without map lines has no CRC line to link to.
            if (o == nullptr || o->nMaps == 0) continue;
            switch (kind) {
            case RBS_MapE2E_P1:
            case RBS_MapE2E_P11:
                // Roles 1 to 3 are the ones isCRCRole accepts as CRC for profiles 1 and 11; the
                // two places have to stay in step.
                if (role >= 1 && role <= 3) line->u.P1.CRCOffset = pos;
                break;
            case RBS_MapE2E_P2:
            case RBS_MapE2E_P22:
                if (role == RBS_P2CRC) line->u.P2.CRCOffset = pos;
                break;
            case RBS_MapE2E_P5:
                if (role == RBS_P5CRC) line->u.P5.CRCOffset = pos;
                break;
            case RBS_MapE2E_P6:
                // Profile 6 keeps its settings in the profile 5 record, and the CRC functions are
                // later handed the same record.
                if (role == RBS_P6CRC) line->u.P5.CRCOffset = pos;
                if (role == RBS_P6Length)
                    for (int k = 0; k < o->nMaps; ++k) {
                        tRBS_SigMap *m = o->Maps[k];
                        if (m->Kind == RBS_MapE2E_P6 && m->u.E2E.Role == RBS_P6CRC) {
                            // lengthOf reads this signal later to limit the bytes covered, while
                            // DataLength is taken once, here, from the length line's own
                            // parameter.
                            m->LenSig = s;
                            m->u.P5.DataLength = line->u.E2E.Param;
                        }
                    }
                break;
            default:
                if (!p4Family(kind)) break;
                if (role == RBS_P4CRC) line->u.P4.CRCOffset = pos;
                // The role test sits in the loop condition, so for a CRC or counter line the loop
                // ends before its first pass.
                for (int k = 0; k < o->nMaps && (role == RBS_P4Id || role == RBS_P4Length); ++k) {
                    tRBS_SigMap *m = o->Maps[k];
                    // The kind must match exactly, so a profile 4 length is never linked to a
                    // profile 7 CRC in the same PDU.
                    if (m->Kind != kind || m->u.E2E.Role != RBS_P4CRC) continue;
                    if (role == RBS_P4Id) m->IdSig = s;
                    else {
                        m->LenSig = s;
                        m->u.P4.DataLength = line->u.E2E.Param;
                    }
                }
                break;
            }
        }
    }
}

// Counters start from the value the line was read with.
void rbs_startCounter(tRBS_SigMap *m)
{
    // With Stepped cleared, the next counter call steps or sends the start value whatever
    // LastCycle holds, so a restart within the same cycle number still begins afresh.
    m->Stepped = 0;
    if (m->Kind == RBS_MapRollCnt) m->Counter = m->u.RollCnt.Cnt[0];
    else if (isE2E(m->Kind)) m->Counter = m->u.E2E.Aux;
}

namespace {

// Resolves the line's quantity, then prepares its counter and E2E links. The last two run for
// lines without a quantity name too, since checks and CRCs are needed even where nothing is bound.
void bindLine(tRBS *r, tRBS_SigMap *m)
{
    if (m->QuantName != nullptr) {
        m->Entry = DDictGetEntryOrFake(m->QuantName);
        if (m->Entry != nullptr) {
            m->QuantType = m->Entry->Type;
            m->QuantVar = m->Entry->Var;
            // A faked entry stays bound and is only reported, as a warning or a plain log line
            // depending on the instance's flag; start-up goes on.
            if (DDictEntryIsFaked(m->Entry)) {
                if (r->Flags & RBS_WarnDictErrors)
                    LogWarnF(EC_General, "RBS %d: Failed to map Signal %s to Quantity %s (DDictEntry faked)%s",
                             r->Index, m->SigName, m->QuantName, "");
                else
                    Log("RBS %d: Failed to map Signal %s to Quantity %s (DDictEntry faked)%s", r->Index,
                        m->SigName, m->QuantName, "\n");
            }
        }
    }
    rbs_startCounter(m);
    RBS_MapSigE2E(r, m);
}

void compileTrigger(tRBS *r, tRBS_Trigger *t, const char *what, const char *name)
{
    // An already compiled trigger is left as it is, with its Value and Prev, so a repeated mapping
    // neither compiles it twice nor resets it.
    if (t == nullptr || t->Compiled != nullptr) return;
    if (UDF_Compile(&t->Compiled, t->Expr, name) < 0 || t->Compiled == nullptr) {
        // A failed compile may still leave an object behind. It is freed and the pointer cleared,
        // so that Compiled being non-null means a usable trigger and the next mapping tries again.
        if (t->Compiled != nullptr) UDF_Free(t->Compiled);
        t->Compiled = nullptr;
        LogWarnF(EC_General, "RBS %d: Failed to create Trigger for %s %s", r->Index, what, name);
        return;
    }
    t->Value = 0;
    double v = 0;
    // Any non-zero result counts as true, so 0.5 gives 1. If the evaluation fails, Value keeps the
    // 0 set above.
    if (UDF_Eval(t->Compiled, &v) == 0) t->Value = v != 0;
    else LogWarnF(EC_General, "RBS %d: Failed to evaluate Trigger for %s %s", r->Index, what, name);
    // Prev starts equal to Value, so a trigger that is already true at start-up does not look like
    // a change from 0 to 1.
    t->Prev = t->Value;
}

} // namespace

// Binds the transmit, receive and gateway lines of one instance, then compiles its triggers: those
// of the PDUs of transmitting ECUs in PDU mode, those of the transmit frames otherwise.
void rbs_mapQuants(tRBS *r)
{
    tRBS_SigMap **lists[3] = {r->TxMaps, r->RxMaps, r->GwMaps};
    const int counts[3] = {r->nTxMaps, r->nRxMaps, r->nGwMaps};
    for (int l = 0; l < 3; ++l)
        for (int i = 0; i < counts[l]; ++i)
            if (lists[l][i] != nullptr) bindLine(r, lists[l][i]);
    if (r->Flags & RBS_PDUMode) {
        for (int e = 0; e < r->nECUs; ++e) {
            tRBS_ECU *ecu = r->ECUs[e];
            if (!ecu->IsTx || ecu->nPDUs == 0) continue;
            // The gateway list replaces the ECU's own list when there is one, and nPDUs is the
            // count used for either.
            tRBS_PDU **list = ecu->GwPDUs != nullptr ? ecu->GwPDUs : ecu->PDUs;
            for (int i = 0; i < ecu->nPDUs; ++i)
                if (list[i] != nullptr) compileTrigger(r, list[i]->Trigger, "PDU", list[i]->Name);
        }
    } else {
        for (int i = 0; i < r->nTxFrames; ++i)
            compileTrigger(r, r->TxFrames[i]->Trigger, "Frame", r->TxFrames[i]->Name);
    }
}

int RBS_MapQuants(void)
{
    for (int i = 0; i < nRBS; ++i) {
        rbs_mapQuants(&RBS[i]);
        // Comes after the mapping of the same instance, when its lines have their dictionary
        // entries.
        RBSJob_Bind(&RBS[i]);
    }
    return 0;
}

// ---- the receive side ----

namespace {

int ownerLength(const tRBS *r, const tRBS_Sig *s)
{
    return (r->Flags & RBS_PDUMode) ? static_cast<const tRBS_PDU *>(s->Owner)->Length
                                    : static_cast<const tRBS_Frame *>(s->Owner)->Length;
}

// The bound quantity's variable and type, taken from its entry (a placeholder bound at mapping
// time gets its variable when its owner declares it).
void *boundVar(tRBS_SigMap *m)
{
    // Called again for each signal mapped instead of trusting the pointer stored at start-up,
    // because both the entry's variable and the job copy can change afterwards. A null result
    // means there is nothing to read or write.
    if (m->Entry == nullptr) return nullptr;
    m->QuantType = m->Entry->Type;
    // An instance in a job of its own works on its copy, exchanged while the job rests.
    m->QuantVar = m->JobVar != nullptr ? m->JobVar : m->Entry->Var;
    return m->QuantVar;
}

// The quantity's type selects the conversion and so the width written through var; the signal's
// own type only tells how to read the input. A type not listed is written as a double, so var must
// then point to one.
void mapValue(tRBS_SigMap *m, const tRBS_Sig *s, void *var)
{
    const auto &q = m->u.Quant;
    const void *in = &s->Value->Value;
    const int t = s->Value->Type;
    switch (m->QuantType) {
    case DDict_Float: RBS_SigCond_Float(static_cast<float *>(var), in, t, q.CondMask, q.Factor, q.Offset, q.Min, q.Max); break;
    case DDict_LLong: RBS_SigCond_LLong(static_cast<int64_t *>(var), in, t, q.CondMask, q.Factor, q.Offset, q.Min, q.Max); break;
    case DDict_ULLong: RBS_SigCond_ULLong(static_cast<uint64_t *>(var), in, t, q.CondMask, q.Factor, q.Offset, q.Min, q.Max); break;
    case DDict_Long:
    case DDict_Int: RBS_SigCond_Int(static_cast<int *>(var), in, t, q.CondMask, q.Factor, q.Offset, q.Min, q.Max); break;
    case DDict_ULong:
    case DDict_UInt: RBS_SigCond_UInt(static_cast<unsigned *>(var), in, t, q.CondMask, q.Factor, q.Offset, q.Min, q.Max); break;
    case DDict_Short: RBS_SigCond_Short(static_cast<short *>(var), in, t, q.CondMask, q.Factor, q.Offset, q.Min, q.Max); break;
    case DDict_UShort: RBS_SigCond_UShort(static_cast<unsigned short *>(var), in, t, q.CondMask, q.Factor, q.Offset, q.Min, q.Max); break;
    case DDict_Char: RBS_SigCond_Char(static_cast<signed char *>(var), in, t, q.CondMask, q.Factor, q.Offset, q.Min, q.Max); break;
    case DDict_UChar: RBS_SigCond_UChar(static_cast<unsigned char *>(var), in, t, q.CondMask, q.Factor, q.Offset, q.Min, q.Max); break;
    default: RBS_SigCond_Double(static_cast<double *>(var), in, t, q.CondMask, q.Factor, q.Offset, q.Min, q.Max); break;
    }
}

// The wrap of a profile's counter (0: none, 32 bits).
uint32_t counterWrap(int kind)
{
    // The wrap is the first value no longer sent: with 15, the counter of profile 1 runs 0 to 14
    // and then returns to 0, while with 16 profile 2 also uses 15.
    switch (kind) {
    case RBS_MapE2E_P1:
    case RBS_MapE2E_P11: return 15;
    case RBS_MapE2E_P2:
    case RBS_MapE2E_P22: return 16;
    case RBS_MapE2E_P5:
    case RBS_MapE2E_P6: return 256;
    case RBS_MapE2E_P4:
    case RBS_MapE2E_P44: return 65536;
    default: return 0;
    }
}

bool isCounterRole(int kind, int role)
{
    switch (kind) {
    case RBS_MapE2E_P1:
    case RBS_MapE2E_P11: return role == RBS_P1Counter;
    case RBS_MapE2E_P2:
    case RBS_MapE2E_P22: return role == RBS_P2Counter;
    case RBS_MapE2E_P5: return role == RBS_P5Counter;
    case RBS_MapE2E_P6: return role == RBS_P6Counter;
    default: return p4Family(kind) && role == RBS_P4Counter;
    }
}

bool isCRCRole(int kind, int role)
{
    switch (kind) {
    case RBS_MapE2E_P1:
    case RBS_MapE2E_P11: return role >= 1 && role <= 3;
    case RBS_MapE2E_P2:
    case RBS_MapE2E_P22: return role == RBS_P2CRC;
    case RBS_MapE2E_P5: return role == RBS_P5CRC;
    case RBS_MapE2E_P6: return role == RBS_P6CRC;
    default: return p4Family(kind) && role == RBS_P4CRC;
    }
}

// The covered length of a CRC role: its length signal's value when it has one, never beyond the
// bytes at hand.
int lengthOf(const tRBS_SigMap *m, int avail)
{
    if (m->LenSig == nullptr || m->LenSig->Value == nullptr) return avail;
    unsigned v = 0;
    RBS_SigGet_UInt(&v, &m->LenSig->Value->Value, m->LenSig->Value->Type);
    // The comparison is unsigned, so avail must not be negative. With 32 bytes at hand a length
    // value of 24 gives 24, and a value of 40 is cut to 32.
    return v < static_cast<unsigned>(avail) ? static_cast<int>(v) : avail;
}

// The CRC check of an E2E CRC role over D, L: pass or not.
bool checkE2E(tRBS_SigMap *m, const tRBS_Sig *s, const unsigned char *d, int len)
{
    const void *v = &s->Value->Value;
    const int t = s->Value->Type;
    switch (m->Kind) {
    case RBS_MapE2E_P1:
    case RBS_MapE2E_P11: {
        unsigned char rx = 0;
        RBS_SigGet_UChar(&rx, v, t);
        if (!E2E_FieldFits(1, m->u.P1.CRCOffset, len)) return false;
        return rx == (E2E_Profile1_GetCRC(d, len, &m->u.P1) & 0xFFu);
    }
    case RBS_MapE2E_P2:
    case RBS_MapE2E_P22: {
        unsigned char rx = 0;
        RBS_SigGet_UChar(&rx, v, t);
        if (!E2E_FieldFits(2, m->u.P2.CRCOffset, len)) return false;
        return rx == (E2E_Profile2_GetCRC(d, len, &m->u.P2) & 0xFFu);
    }
    case RBS_MapE2E_P5:
    case RBS_MapE2E_P6: {
        unsigned rx = 0;
        RBS_SigGet_UInt(&rx, v, t);
        // Profile 5 covers the full length passed in; for profile 6 the length signal may shorten
        // it, and the offset has to fit the shortened length.
        if (m->Kind == RBS_MapE2E_P6) len = lengthOf(m, len);
        if (!E2E_FieldFits(m->Kind == RBS_MapE2E_P5 ? 5 : 6, m->u.P5.CRCOffset, len)) return false;
        const unsigned crc = m->Kind == RBS_MapE2E_P5 ? E2E_Profile5_GetCRC(d, len, &m->u.P5)
                                                      : E2E_Profile6_GetCRC(d, len, &m->u.P5);
        // Both sides are cut to 16 bits, so a value read from a signed 16-bit type still compares:
        // 0x8001 widened to 0xFFFF8001 matches 0x8001.
        return (rx & 0xFFFFu) == (crc & 0xFFFFu);
    }
    case RBS_MapE2E_P7: {
        // This profile's CRC is compared in 64 bits; reading it as unsigned, like the others,
        // would lose the upper half.
        uint64_t rx = 0;
        RBS_SigGet_ULLong(&rx, v, t);
        len = lengthOf(m, len);
        if (!E2E_FieldFits(7, m->u.P4.CRCOffset, len)) return false;
        return rx == E2E_Profile7_GetCRC(d, len, &m->u.P4);
    }
    default: {
        unsigned rx = 0;
        RBS_SigGet_UInt(&rx, v, t);
        len = lengthOf(m, len);
        if (!E2E_FieldFits(4, m->u.P4.CRCOffset, len)) return false;
        const uint32_t crc = m->Kind == RBS_MapE2E_P8    ? E2E_Profile8_GetCRC(d, len, &m->u.P4)
                             : m->Kind == RBS_MapE2E_P44 ? E2E_Profile44_GetCRC(d, len, &m->u.P4)
                                                         : E2E_Profile4_GetCRC(d, len, &m->u.P4);
        return rx == crc;
    }
    }
}

// One counter step per cycle, then the check; the counter follows what was received, so that
// after a skipped value the next value in sequence passes again.
bool checkCounter(tRBS_SigMap *m, const tRBS_Sig *s, const unsigned char *d, int len)
{
    int rx = 0;
    RBS_SigGet_Int(&rx, &s->Value->Value, s->Value->Type);
    const uint64_t cycle = rbs_clockCycle();
    // A line can be checked more than once in a cycle, by several signals or frames. Only the
    // first check advances the expected value; later ones compare with the value received last.
    const bool step = !m->Stepped || m->LastCycle != cycle;
    bool pass;
    if (m->Kind == RBS_MapRollCnt) {
        auto &rc = m->u.RollCnt;
        // Without a registered function there is nothing to predict, so the value is accepted and
        // merely remembered.
        if (rc.Func == nullptr) {
            m->Counter = rx;
            return true;
        }
        if (step) {
            // The function gets a copy of the line's record with the current counter in its first
            // place, so the configured start value in Cnt survives for the next restart.
            int rec[6];
            memcpy(rec, rc.Cnt, sizeof rec);
            rec[0] = m->Counter;
            m->Counter = rc.Func(d, len, rc.nArgs, rec);
        }
        pass = rx == m->Counter;
    } else {
        if (step) {
            const uint32_t wrap = counterWrap(m->Kind);
            // Unsigned arithmetic makes a start value of -1 step to 0, and lets the 32-bit
            // counters overflow to 0 without undefined behaviour. For profile 2, 15 steps to 16,
            // which reaches the wrap and becomes 0.
            uint32_t c = static_cast<uint32_t>(m->Counter) + 1u;
            if (wrap != 0 && c >= wrap) c = 0;
            m->Counter = static_cast<int>(c);
        }
        pass = static_cast<uint32_t>(rx) == static_cast<uint32_t>(m->Counter);
    }
    if (step) {
        m->LastCycle = cycle;
        m->Stepped = 1;
    }
    // Expecting 6 and receiving 7 fails this check, but 7 is stored, so 8 passes in the next
    // cycle. Keeping 6 instead would make each later value fail after one lost message.
    m->Counter = rx;
    return pass;
}

} // namespace

// Handles one line in one of three phases. The CRC and counter phases only set signal states; the
// mapping phase then writes values and those states to the quantities, so it has to run after them
// or it would publish the states of an earlier reception.
int RBS_MapQuantIn(tRBS *r, tRBS_SigMap *m, tRBS_Frame *frame, tRBS_PDU *pdu, int startBit,
                   int phase, const unsigned char *data, int length)
{
    if (phase != RBS_PhaseCRC && phase != RBS_PhaseCounter && phase != RBS_PhaseMap) return 0;
    if (m == nullptr || m->Signals == nullptr) return 0;
    const bool pduMode = (r->Flags & RBS_PDUMode) != 0;
    const int valid = r->SigState[RBS_SigValid], invalid = r->SigState[RBS_SigInvalid];
    for (tRBS_Sig **sp = m->Signals; *sp != nullptr; ++sp) {
        tRBS_Sig *s = *sp;
        if (s->Value == nullptr) continue;
        // Signals of the line that belong to another PDU or frame are passed over, as their bytes
        // are not in this data. A null pdu or frame turns the filter off.
        if (pduMode ? (pdu != nullptr && s->Owner != pdu) : (frame != nullptr && s->Owner != frame))
            continue;
        const int at = startBit > 0 ? startBit / 8 : 0;
        const unsigned char *d = data != nullptr ? data + at : nullptr;
        int len = ownerLength(r, s);
        // Limits the owner's length to what is left behind its start. With 8 bytes received and a
        // PDU at bit 32, at is 4 and at most 4 bytes remain; with 3 received the result is 0, not
        // -1.
        if (length > 0 && len > length - at) len = length - at > 0 ? length - at : 0;
        if (d == nullptr) len = 0;
        const int kind = m->Kind, role = m->u.E2E.Role;
        if (phase == RBS_PhaseCRC) {
            if (kind == RBS_MapCRC) {
                int rx = 0;
                RBS_SigGet_Int(&rx, &s->Value->Value, s->Value->Type);
                auto &c = m->u.CRC;
                // A CRC line without a function passes even without data, whereas one with a
                // function needs the bytes and fails when there are none.
                const bool pass = c.Func == nullptr || (d != nullptr && rx == c.Func(d, len, c.nArgs, c.Args));
                s->State = pass ? valid : invalid;
            } else if (isE2E(kind) && isCRCRole(kind, role)) {
                s->State = d != nullptr && checkE2E(m, s, d, len) ? valid : invalid;
            }
            continue;
        }
        if (phase == RBS_PhaseCounter) {
            if (kind == RBS_MapRollCnt || (isE2E(kind) && isCounterRole(kind, role)))
                s->State = checkCounter(m, s, d, len) ? valid : invalid;
            continue;
        }
        // Mapping.
        void *var = boundVar(m);
        if (var != nullptr) {
            if (kind == RBS_MapQuant) {
                mapValue(m, s, var);
            } else if (kind == RBS_MapConst) {
                RBS_SigSet_Double(var, m->u.Const.Value, m->QuantType);
            } else if (kind == RBS_MapCRC) {
                RBS_SigSet_Int(var, s->State, m->QuantType);
            } else if (kind == RBS_MapRollCnt || (isE2E(kind) && (isCounterRole(kind, role) || isCRCRole(kind, role)))) {
                // Profiles 2 and 22 hand over the state as unsigned, the others as signed: a state
                // of 200 is passed on as 200 in the first case and as -56 in the second.
                if (kind == RBS_MapE2E_P2 || kind == RBS_MapE2E_P22)
                    RBS_SigSet_UChar(var, static_cast<unsigned char>(s->State), m->QuantType);
                else
                    RBS_SigSet_Char(var, static_cast<signed char>(s->State), m->QuantType);
            }
        }
        // Runs even when the line has no bound variable, so a hook does not depend on a quantity
        // being mapped.
        if (s->PostMapping != nullptr) s->PostMapping(frame, pdu, s);
    }
    return 0;
}

int RBS_FrameDataLenUpdate(tRBS_Frame *frame, int *length)
{
    if (frame == nullptr || length == nullptr || !frame->ItemsArePDUs || frame->nItems == 0) return 0;
    auto *last = static_cast<tRBS_PDU *>(frame->Items[frame->nItems - 1]);
    // Only a container at the end of the frame changes the length; otherwise the caller's value
    // stays. Position is in bits and rounded up to bytes: position 64 with 20 bytes used gives 8 +
    // 20 = 28.
    if (last != nullptr && last->Kind == RBS_PDUContainer)
        *length = (last->Position + 7) / 8 + last->UsedLength;
    return 0;
}

// ---- the transmit side ----

namespace {

bool isLengthRole(int kind, int role)
{
    return (p4Family(kind) && role == RBS_P4Length) || (kind == RBS_MapE2E_P6 && role == RBS_P6Length);
}

bool isIdRole(int kind, int role)
{
    return p4Family(kind) && role == RBS_P4Id;
}

// The quantity's value into the signal's value record through the line's conditions.
void condIntoSignal(tRBS_SigMap *m, tRBS_Sig *s, const void *var)
{
    const auto &q = m->u.Quant;
    void *out = &s->Value->Value;
    const int t = m->QuantType;
    switch (s->Value->Type) {
    case DDict_Float: RBS_SigCond_Float(static_cast<float *>(out), var, t, q.CondMask, q.Factor, q.Offset, q.Min, q.Max); break;
    case DDict_LLong: RBS_SigCond_LLong(static_cast<int64_t *>(out), var, t, q.CondMask, q.Factor, q.Offset, q.Min, q.Max); break;
    case DDict_ULLong: RBS_SigCond_ULLong(static_cast<uint64_t *>(out), var, t, q.CondMask, q.Factor, q.Offset, q.Min, q.Max); break;
    case DDict_Long:
    case DDict_Int: RBS_SigCond_Int(static_cast<int *>(out), var, t, q.CondMask, q.Factor, q.Offset, q.Min, q.Max); break;
    case DDict_ULong:
    case DDict_UInt: RBS_SigCond_UInt(static_cast<unsigned *>(out), var, t, q.CondMask, q.Factor, q.Offset, q.Min, q.Max); break;
    case DDict_Short: RBS_SigCond_Short(static_cast<short *>(out), var, t, q.CondMask, q.Factor, q.Offset, q.Min, q.Max); break;
    case DDict_UShort: RBS_SigCond_UShort(static_cast<unsigned short *>(out), var, t, q.CondMask, q.Factor, q.Offset, q.Min, q.Max); break;
    case DDict_Char: RBS_SigCond_Char(static_cast<signed char *>(out), var, t, q.CondMask, q.Factor, q.Offset, q.Min, q.Max); break;
    case DDict_UChar: RBS_SigCond_UChar(static_cast<unsigned char *>(out), var, t, q.CondMask, q.Factor, q.Offset, q.Min, q.Max); break;
    default: RBS_SigCond_Double(static_cast<double *>(out), var, t, q.CondMask, q.Factor, q.Offset, q.Min, q.Max); break;
    }
}

void setSignal(tRBS_Sig *s, uint64_t v)
{
    RBS_SigSet_ULLong(&s->Value->Value, v, s->Value->Type);
}

// One counter step per cycle: the first step sends the start value, each later one the next
// value in the profile's range.
void stepCounterOut(tRBS_SigMap *m, const unsigned char *d, int len)
{
    const uint64_t cycle = rbs_clockCycle();
    // Further signals or calls in the same cycle leave the counter alone, so they send the same
    // number.
    if (m->Stepped && m->LastCycle == cycle) return;
    if (!m->Stepped) {
        if (m->Counter < 0) m->Counter = 0; // a start value before the first: the first is 0
    } else {
        if (m->Kind == RBS_MapRollCnt) {
            auto &rc = m->u.RollCnt;
            int rec[6];
            memcpy(rec, rc.Cnt, sizeof rec);
            rec[0] = m->Counter;
            // Func is called without a test here; the caller only steps rolling counters that have
            // one.
            m->Counter = rc.Func(d, len, rc.nArgs, rec);
        } else {
            const uint32_t wrap = counterWrap(m->Kind);
            uint32_t c = static_cast<uint32_t>(m->Counter) + 1u;
            if (wrap != 0 && c >= wrap) c = 0;
            m->Counter = static_cast<int>(c);
        }
    }
    m->LastCycle = cycle;
    m->Stepped = 1;
}

// Computes the CRC to send over the encoded bytes, returned in 64 bits to hold the widest profile.
// d must not be null. A field that does not fit within the covered length yields 0.
uint64_t crcOut(tRBS_SigMap *m, const tRBS_Sig *s, unsigned char *d, int len)
{
    switch (m->Kind) {
    case RBS_MapE2E_P1:
    case RBS_MapE2E_P11:
        if (m->u.P1.Mode == 3) {
            // Nibble mode: the Data ID's high byte's low nibble travels 12 bits behind the CRC.
            const unsigned char nib = static_cast<unsigned char>((m->u.P1.DataID >> 8) & 0x0F);
            // Written before the CRC is computed, so that the CRC covers the nibble. With the CRC
            // at bit 0 the nibble goes to bits 12 to 15 and needs at least 2 bytes; a DataID of
            // 0x1234 sends 0x2.
            if (s->StartBit + 16 <= 8 * len) bitsput(d, &nib, s->StartBit + 12, 4, RBS_LSB);
        }
        if (!E2E_FieldFits(1, m->u.P1.CRCOffset, len)) return 0;
        return (m->Kind == RBS_MapE2E_P1 ? E2E_Profile1_GetCRC(d, len, &m->u.P1)
                                         : E2E_Profile11_GetCRC(d, len, &m->u.P1)) & 0xFFu;
    case RBS_MapE2E_P2:
    case RBS_MapE2E_P22:
        if (!E2E_FieldFits(2, m->u.P2.CRCOffset, len)) return 0;
        return (m->Kind == RBS_MapE2E_P2 ? E2E_Profile2_GetCRC(d, len, &m->u.P2)
                                         : E2E_Profile22_GetCRC(d, len, &m->u.P2)) & 0xFFu;
    case RBS_MapE2E_P5:
        if (!E2E_FieldFits(5, m->u.P5.CRCOffset, len)) return 0;
        return E2E_Profile5_GetCRC(d, len, &m->u.P5) & 0xFFFFu;
    case RBS_MapE2E_P6:
        // Reads the length signal's value, so the length phase has to have set it before the CRC
        // phase.
        len = lengthOf(m, len);
        if (!E2E_FieldFits(6, m->u.P5.CRCOffset, len)) return 0;
        return E2E_Profile6_GetCRC(d, len, &m->u.P5) & 0xFFFFu;
    case RBS_MapE2E_P7:
        len = lengthOf(m, len);
        if (!E2E_FieldFits(7, m->u.P4.CRCOffset, len)) return 0;
        return E2E_Profile7_GetCRC(d, len, &m->u.P4);
    default:
        len = lengthOf(m, len);
        if (!E2E_FieldFits(4, m->u.P4.CRCOffset, len)) return 0;
        return m->Kind == RBS_MapE2E_P8    ? E2E_Profile8_GetCRC(d, len, &m->u.P4)
               : m->Kind == RBS_MapE2E_P44 ? E2E_Profile44_GetCRC(d, len, &m->u.P4)
                                           : E2E_Profile4_GetCRC(d, len, &m->u.P4);
    }
}

} // namespace

// Runs one transmit phase for the line's signals. The value phase fills values and states from the
// quantities; the later phases act only on signals whose state is Valid. The CRC phase works on
// the bytes in buf, so counters and lengths must already be encoded there to be covered. The
// return value is -1 in every case.
int RBS_MapQuantOut(unsigned, tRBS *r, tRBS_SigMap *m, tRBS_Frame *frame, tRBS_PDU *pdu, int phase,
                    const unsigned char *buf, int length)
{
    if (m == nullptr || m->Signals == nullptr) return -1;
    const bool pduMode = (r->Flags & RBS_PDUMode) != 0;
    const int valid = r->SigState[RBS_SigValid];
    const int kind = m->Kind, role = m->u.E2E.Role;
    // The buffer is the one being encoded: the CRC phase writes the nibble of profile 1 into it.
    auto *d = const_cast<unsigned char *>(buf);
    for (tRBS_Sig **sp = m->Signals; *sp != nullptr; ++sp) {
        tRBS_Sig *s = *sp;
        if (s->Value == nullptr) continue;
        if (pduMode ? (pdu != nullptr && s->Owner != pdu) : (frame != nullptr && s->Owner != frame)) continue;
        if (phase == RBS_PhaseValue) {
            // The hook runs before the quantity is read, so what it changes there is still sent in
            // this cycle.
            if (s->PreMapping != nullptr) s->PreMapping(frame, pdu, s);
            void *var = boundVar(m);
            if (kind == RBS_MapQuant) {
                if (var != nullptr) condIntoSignal(m, s, var);
            } else if (kind == RBS_MapConst) {
                // The quantity overwrites the stored constant, so the line sends the quantity's
                // value while one is bound and the last stored constant otherwise.
                if (var != nullptr) RBS_SigGet_Double(&m->u.Const.Value, var, m->QuantType);
                RBS_SigSet_Double(&s->Value->Value, m->u.Const.Value, s->Value->Type);
            } else if (isE2E(kind) && isIdRole(kind, role)) {
                // Going through uint32_t keeps an Id with its top bit set from being sign-extended
                // to 64 bits: -1 becomes 0xFFFFFFFF.
                if (s->State == valid) setSignal(s, static_cast<uint32_t>(m->u.E2E.Param));
            } else if (var != nullptr) {
                const bool registered = kind == RBS_MapCRC       ? m->u.CRC.Func != nullptr
                                        : kind == RBS_MapRollCnt ? m->u.RollCnt.Func != nullptr
                                                                 : true;
                // A quantity switches the field off: any state but Valid stops its update.
                if (registered) RBS_SigGet_Int(&s->State, var, m->QuantType);
            }
            continue;
        }
        // A field that is not Valid keeps its last value, and its counter does not step; once
        // Valid again, it goes on from where it stopped.
        if (s->State != valid) continue;
        if (phase == RBS_PhaseCount) {
            const bool counter = (kind == RBS_MapRollCnt && m->u.RollCnt.Func != nullptr) ||
                                 (isE2E(kind) && isCounterRole(kind, role));
            if (!counter) continue;
            stepCounterOut(m, buf, length);
            setSignal(s, static_cast<uint32_t>(m->Counter));
        } else if (phase == RBS_PhaseLength) {
            if (isE2E(kind) && isLengthRole(kind, role)) setSignal(s, static_cast<uint64_t>(length));
        } else if (phase == RBS_PhaseCRCOut) {
            if (kind == RBS_MapCRC) {
                auto &c = m->u.CRC;
                if (c.Func != nullptr && buf != nullptr)
                    setSignal(s, static_cast<uint32_t>(c.Func(buf, length, c.nArgs, c.Args)));
            } else if (isE2E(kind) && isCRCRole(kind, role) && d != nullptr) {
                setSignal(s, crcOut(m, s, d, length));
            }
        }
    }
    return -1;
}

// Whether the line is a CRC of its profile, re-encoded after the CRC phase.
int rbs_isCRCLine(const tRBS_SigMap *m)
{
    return m->Kind == RBS_MapCRC || (isE2E(m->Kind) && isCRCRole(m->Kind, m->u.E2E.Role));
}

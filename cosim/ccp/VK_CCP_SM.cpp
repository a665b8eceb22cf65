// CCP master, the cycle: command results handed out by the protocol layer (repetitions, ECU
// requests, errors, the acknowledged steps of connect, size query and DAQ programming), the
// commands the state machine sends, and the DAQ evaluation into the measurements and their
// mapped quantities. Cycle thread; nothing here allocates.
#include "cosim/ccp/VK_CCP_Internal.h"

#include "core/dict/DataDict.h"
#include "core/rt/Log.h"

#include <cmath>
#include <cstring>

namespace {

// v as 32 (n 4) or 16 (n 2) bits in the ECU's byte order.
void putNum(uint8_t *dst, uint32_t v, int n, int byteOrder)
{
    // Byte i takes eight bits from shift upward, so 0x0700 in two bytes becomes 07 00, or 00 07
    // under A2LOrder_MsbLast. Any other byteOrder value gives the most significant byte first.
    for (int i = 0; i < n; i++) {
        const int shift = byteOrder == A2LOrder_MsbLast ? 8 * i : 8 * (n - 1 - i);
        dst[i] = (uint8_t)(v >> shift);
    }
}

// A list's ODTs take consecutive PIDs from FirstPid, so the record is found by PID: FirstPid 8
// with CurOdt 2 gives Odt[10]. The mask keeps the index inside the 256 records.
tVK_CCP_Odt &odtOf(tVK_CCP_Ecu &e, int list)
{
    const tVK_CCP_DaqList &l = e.DaqList[list];
    return e.Odt[(l.FirstPid + l.CurOdt) & 0xFF];
}

// Sends the command again against the limit of its class: true when repeated.
bool repeat(int ecu, int tag, int cmd, const uint8_t *params, int nParams, int ctr, int limit, int exhausted)
{
    tVK_CCP_Ecu &e = VK_CCP[ecu];
    // The count includes the try that just failed. With RetryMax 3 and a count of 0, the first two
    // failures give 1 and 2 and are sent again; the third gives 3 and ends it, so the command goes
    // out three times in all.
    const int count = e.RetryCount[ctr] + 1;
    if (count < e.RetryMax[limit]) {
        const int n = CCP_TPL_Send(e.Ccp, tag, cmd, params, nParams);
        // RetryCount is indexed by command counter and the repetition goes out under the counter
        // n, so the count has to move along or the limit would not hold.
        if (n >= 0) e.RetryCount[n] = count;
        if (tag == CCPTag_Gui)
            vkCcp_SendCmdStatus(n >= 0 ? CCPGui_CmdRepeated : CCPGui_CmdNotSent, ecu, cmd, n >= 0 ? n : ctr,
                                n >= 0 ? 0 : n, params, nParams);
        return n >= 0;
    }
    if (tag == CCPTag_Gui) vkCcp_SendCmdStatus(exhausted, ecu, cmd, ctr, 0, params, nParams);
    return false;
}

// WRITE_DAQ acknowledged: the ODT being written moves on by one entry.
void advanceOdt(tVK_CCP_Ecu &e)
{
    tVK_CCP_DaqList &l = e.DaqList[e.CurDaqList];
    tVK_CCP_Odt &o = odtOf(e, e.CurDaqList);
    if (o.CurElem < 0 || o.CurElem >= CCP_nOdtElem) return;
    const tVK_CCP_OdtElem &x = o.Elem[o.CurElem];
    // With bit 0 of MasterFlags set, a WRITE_DAQ covers one byte and an element is done after Size
    // acknowledgements: at Offset 2 and Size 4, BytePos runs from 2 to 6 before CurElem moves.
    // Otherwise one acknowledgement completes the element. VK_CCP_SendStep has to test the same
    // bit, or the cursor and the entries sent would disagree.
    if (e.Ccp->MasterFlags & 1) {
        o.BytePos++;
        if (o.BytePos - x.Offset >= x.Size) o.CurElem++;
    } else {
        o.BytePos += x.Size;
        o.CurElem++;
    }
    // The ODT is complete when its seven data bytes are filled, its seven elements are used or the
    // next element is empty. CurElem is tested before it indexes Elem, as 7 would lie behind the
    // array.
    if (o.BytePos > 6 || o.CurElem > 6 || o.Elem[o.CurElem].Module < 0) {
        o.OdtState = CCPOdt_Programmed;
        l.CurOdt++;
        if (l.CurOdt < 256) {
            tVK_CCP_Odt &next = odtOf(e, e.CurDaqList);
            next.CurElem = next.BytePos = 0;
        }
    }
}

// A command of a sequence the GUI started (the DAQ size query, the programming, the start or
// the stop) left unanswered through its repetitions: the ECU is gone. The GUI is told at once
// (an error and the state 0), so that its request is not left waiting for an answer.
void lost(int ecu, int cmd)
{
    tVK_CCP_Ecu &e = VK_CCP[ecu];
    char peer[160];
    vkCcp_Peer(e, peer, sizeof peer);
    vkCcp_PeerFault(e, "no answer",
                    "CCP ECU #%d (%s): no answer to %s within its time-out of %.3f s, %d times (%s): the ECU is "
                    "taken as disconnected",
                    ecu, e.Name, vkCcp_CmdName(cmd), e.Ccp->CmdTimeout[cmd & 0xFF], e.RetryMax[1], peer);
    // Set before the two messages: vkCcp_SendError stores State as the state last reported and
    // vkCcp_SendState publishes it, so VK_CCP_ZidMsg_Send does not send it once more.
    e.State = CCPState_Disconnected;
    vkCcp_SendError(ecu, CCPGuiErr_NotConnected);
    vkCcp_SendState(ecu);
}

// The next list to program after list (ListState not unused), or -1.
int nextList(const tVK_CCP_Ecu &e, int list)
{
    for (int i = list + 1; i < e.nDaqList && i < 256; i++)
        if (e.DaqList[i].ListState != CCPList_Unused) return i;
    return -1;
}

// Moves the state machine on after return code 0. A waiting state accepts just the command it
// sent; the acknowledgement of another one, such as a command passed through for the GUI, falls
// out of the first switch and changes nothing. VK_CCP_SendStep acts on the new state. The second
// switch logs the states it does not list, such as SetPtr, where the next command is still to be
// sent.
void onAck(int ecu, int tag, int cmd)
{
    tVK_CCP_Ecu &e = VK_CCP[ecu];
    const uint8_t *d = nullptr;
    (void)d;
    switch (e.State) {
    case CCPState_ConnectSent:
        if (cmd != CCP_Cmd_Connect) break;
        e.State = CCPState_Connected;
        return;
    case CCPState_SetPtrSent:
        if (cmd != CCP_Cmd_SetDaqPtr) break;
        e.State = CCPState_WriteEntry;
        return;
    case CCPState_WriteSent: {
        if (cmd != CCP_Cmd_WriteDaq) break;
        advanceOdt(e);
        tVK_CCP_DaqList &l = e.DaqList[e.CurDaqList];
        if (l.CurOdt < 256 && odtOf(e, e.CurDaqList).OdtState == CCPOdt_ToProgram) {
            e.State = CCPState_SetPtr;
        } else {
            l.ListState = CCPList_Written;
            e.State = CCPState_Prepare;
        }
        return;
    }
    case CCPState_PrepareSent: {
        if (cmd != CCP_Cmd_StartStop) break;
        e.DaqList[e.CurDaqList].ListState = CCPList_Prepared;
        // One list is prepared before the next is written. CurOdt goes to 0 before odtOf is
        // called, so that the element cursors reset are those of the new list's first ODT.
        const int n = nextList(e, e.CurDaqList);
        if (n >= 0) {
            e.CurDaqList = n;
            e.DaqList[n].CurOdt = 0;
            tVK_CCP_Odt &o = odtOf(e, n);
            o.CurElem = o.BytePos = 0;
            e.State = CCPState_SetPtr;
        } else {
            e.CurDaqList = 0;
            e.State = CCPState_Programmed;
            vkCcp_SendSimple(0x4400, ecu, 0, true);
        }
        return;
    }
    case CCPState_StartSent:
        if (cmd != CCP_Cmd_StartStopAll) break;
        e.State = CCPState_Running;
        // the start is when its answer came: a sample received after it in the same poll (the
        // ECU's first, sent with the answer) is one of this measurement's
        e.DaqStartTime = e.Ccp->CrmTime >= 0 ? e.Ccp->CrmTime : vkCcp_Now();
        // VK_CCP_InDAQ takes objects received after DaqStartTime + DaqTime and measures silence
        // from the same sum, so both are renewed together at a start.
        e.DaqTime = 0;
        vkCcp_SendSimple(0x4500, ecu, 1, true);
        return;
    case CCPState_Running:
        if (cmd != CCP_Cmd_StartStopAll) break;
        // In this state the acknowledgement belongs to the stop. The ECU goes back to Programmed
        // and not to Connected, so the GUI can start it again without new programming.
        e.State = CCPState_Programmed;
        vkCcp_SendSimple(0x4600, ecu, 0, true);
        return;
    default:
        break;
    }
    switch (e.State) {
    case CCPState_Disconnected:
    case CCPState_ConnectSent:
    case CCPState_Connected:
    case CCPState_SizeAsked:
    case CCPState_SizesKnown:
    case CCPState_SetPtrSent:
    case CCPState_WriteSent:
    case CCPState_Prepare:
    case CCPState_PrepareSent:
    case CCPState_Programmed:
    case CCPState_StartSent:
    case CCPState_Running:
        break;
    default:
        Log("CCP Rx Protocol state error (%#x) ???\n", (unsigned)e.State);
    }
    (void)tag;
}

} // namespace

// Takes results from the protocol layer until it returns neither an answer nor a time-out, so
// several commands can complete in one call. An answer is sorted by its return code; a time-out is
// first repeated and has consequences once the repetitions are used up. Results of GUI commands
// also go out as command status.
void VK_CCP_InCRO(int ecu)
{
    tVK_CCP_Ecu &e = VK_CCP[ecu];
    int tag = 0, cmd = 0, crc = 0, ctr = 0, nData = 0;
    uint8_t data[8];
    for (;;) {
        const int rc = CCP_TPL_RecvCRM(e.Ccp, &tag, &cmd, &crc, &ctr, data, &nData);
        if (rc != CCP_GotCRM && rc != CCP_TimedOut) return;
        uint8_t params[6];
        const int nParams = e.Ccp->Slot[ctr].nParam < 0 ? 0 : e.Ccp->Slot[ctr].nParam;
        memcpy(params, e.Ccp->Slot[ctr].Param, 6); // the slot keeps them until it is used again
        if (rc == CCP_TimedOut) {
            if (repeat(ecu, tag, cmd, params, nParams, ctr, 1, CCPGui_CmdTimedOut)) continue;
            // An unanswered connect falls back to Disconnected without a warning. For the state
            // machine's own commands beyond Connected the ECU counts as lost; other unanswered
            // commands leave the state as it is, because no sequence waits for them.
            if (cmd == CCP_Cmd_Connect && e.State == CCPState_ConnectSent)
                e.State = CCPState_Disconnected;
            else if (tag == CCPTag_Internal && e.State > CCPState_Connected)
                lost(ecu, cmd);
            continue;
        }
        // The upper four bits name the class: 0x12 belongs to the busy class 0x10. Code 0 is taken
        // out first, since it shares its class with the warnings 0x01 to 0x0F. Codes from 0x40 up
        // match no branch and are passed over.
        const int cls = crc & 0xF0;
        if (crc == 0) {
            if (e.State == CCPState_SizeAsked && cmd == CCP_Cmd_GetDaqSize) {
                tVK_CCP_DaqList &l = e.DaqList[e.nDaqList & 0xFF];
                l.Size = data[0];
                l.FirstPid = data[1];
                // During the query nDaqList is the list asked, and a size of 0 ends it, so it then
                // equals the number of lists: sizes 3, 2 and 0 for lists 0, 1 and 2 leave 2. List
                // 255 is the last number a byte can carry; if it has ODTs too, the count becomes
                // 256.
                if (l.Size == 0 || e.nDaqList >= 255) {
                    if (l.Size != 0) e.nDaqList++;
                    vkCcp_SendDaqSizes(ecu);
                    e.State = CCPState_SizesKnown;
                } else {
                    e.nDaqList++;
                    e.State = CCPState_SizeAsk;
                }
            } else {
                onAck(ecu, tag, cmd);
            }
            if (tag == CCPTag_Gui) vkCcp_SendCmdStatus(CCPGui_CmdAck, ecu, cmd, ctr, crc, data, nData);
        } else if (cls == 0x00) {
            if (tag == CCPTag_Gui) vkCcp_SendCmdStatus(CCPGui_CmdWarning, ecu, cmd, ctr, crc, data, nData);
        } else if (cls == 0x10) {
            repeat(ecu, tag, cmd, params, nParams, ctr, 0x10, CCPGui_CmdBusy);
        } else if (cls == 0x20) {
            if (!repeat(ecu, tag, cmd, params, nParams, ctr, 0x20, CCPGui_CmdRequest)) {
                if (crc == 0x20)
                    e.State = e.State < CCPState_Connected ? CCPState_Disconnected : CCPState_Connected;
                else
                    e.State = CCPState_SizeAsk;
            }
        } else if (cls == 0x30) {
            char peer[160];
            vkCcp_Peer(e, peer, sizeof peer);
            vkCcp_PeerFault(e, "error answer",
                            "CCP ECU #%d (%s): %s answered with the error code 0x%02X (%s) (%s): the ECU is in "
                            "its error state until it is connected again",
                            ecu, e.Name, vkCcp_CmdName(cmd), (unsigned)crc, VK_CCP_RetCode2Str(crc), peer);
            // Error lies below Disconnected, so onConnect treats the ECU as unconnected and clears
            // its DAQ records. Until then VK_CCP_SendStep sends nothing and VK_CCP_InDAQ evaluates
            // nothing.
            e.State = CCPState_Error;
            if (tag == CCPTag_Gui) vkCcp_SendCmdStatus(CCPGui_CmdError, ecu, cmd, ctr, crc, data, nData);
        }
    }
}

// Sends at most one command per call; the state set with it keeps the next calls quiet until
// VK_CCP_InCRO has taken the answer. The pointer is set anew before each WRITE_DAQ, since its
// acknowledgement leads back to SetPtr or on to Prepare. The buffer starts as zeros, so parameter
// bytes not set here go out as 0.
void VK_CCP_SendStep(int ecu)
{
    tVK_CCP_Ecu &e = VK_CCP[ecu];
    uint8_t p[6] = {0, 0, 0, 0, 0, 0};
    switch (e.State) {
    case CCPState_SizeAsk:
        p[0] = (uint8_t)e.nDaqList;
        putNum(p + 2, e.Ccp->DtoId, 4, e.ByteOrder);
        VK_CCP_SendCRO(ecu, CCPTag_Internal, CCP_Cmd_GetDaqSize, p, 6, 0);
        e.State = CCPState_SizeAsked;
        return;
    case CCPState_SetPtr: {
        const tVK_CCP_DaqList &l = e.DaqList[e.CurDaqList];
        p[0] = (uint8_t)e.CurDaqList;
        p[1] = (uint8_t)l.CurOdt;
        p[2] = (uint8_t)odtOf(e, e.CurDaqList).BytePos;
        VK_CCP_SendCRO(ecu, CCPTag_Internal, CCP_Cmd_SetDaqPtr, p, 3, 0);
        e.State = CCPState_SetPtrSent;
        return;
    }
    case CCPState_WriteEntry: {
        const tVK_CCP_Odt &o = odtOf(e, e.CurDaqList);
        const tVK_CCP_OdtElem &x = o.Elem[o.CurElem < CCP_nOdtElem ? o.CurElem : 0];
        const bool byByte = (e.Ccp->MasterFlags & 1) != 0;
        p[0] = byByte ? 1 : x.Size;
        p[1] = (uint8_t)x.AddrExt;
        // Written byte by byte, each entry has its own address: Address 0x1000 with Offset 2 and
        // BytePos 4 gives 0x1002. BytePos counts in the data object, hence the subtraction of
        // Offset.
        putNum(p + 2, x.Address + (byByte ? (uint32_t)(o.BytePos - x.Offset) : 0u), 4, e.ByteOrder);
        VK_CCP_SendCRO(ecu, CCPTag_Internal, CCP_Cmd_WriteDaq, p, 6, 0);
        e.State = CCPState_WriteSent;
        return;
    }
    case CCPState_Prepare: {
        const tVK_CCP_DaqList &l = e.DaqList[e.CurDaqList];
        p[0] = 2;
        p[1] = (uint8_t)e.CurDaqList;
        // CurOdt stands one past the last ODT written, so three ODTs, 0 to 2, leave it at 3 and
        // send 2 as the last ODT number.
        p[2] = (uint8_t)(l.CurOdt - 1);
        p[3] = l.EventChannel;
        putNum(p + 4, l.Prescaler, 2, e.ByteOrder);
        VK_CCP_SendCRO(ecu, CCPTag_Internal, CCP_Cmd_StartStop, p, 6, 0);
        e.State = CCPState_PrepareSent;
        return;
    }
    case CCPState_Error: // kept until the GUI connects the ECU again
    case CCPState_Disconnected:
    case CCPState_ConnectSent:
    case CCPState_Connected:
    case CCPState_SizeAsked:
    case CCPState_SizesKnown:
    case CCPState_SetPtrSent:
    case CCPState_WriteSent:
    case CCPState_PrepareSent:
    case CCPState_Programmed:
    case CCPState_StartSent:
    case CCPState_Running:
        return;
    default:
        Log("CCP Tx Protocol state error (%#x)\n", (unsigned)e.State);
        e.State = CCPState_Disconnected;
    }
}

namespace {

// The cast narrows raw to the width of the type and brings in the sign: 0xFF is 255 as UByte and
// -1 as SByte. For the floating-point types the bits are copied, not converted.
double rawToNumber(uint64_t raw, int dataType)
{
    switch (dataType) {
    case A2LType_UByte: return (uint8_t)raw;
    case A2LType_SByte: return (int8_t)raw;
    case A2LType_UWord: return (uint16_t)raw;
    case A2LType_SWord: return (int16_t)raw;
    case A2LType_ULong: return (uint32_t)raw;
    case A2LType_SLong: return (int32_t)raw;
    case A2LType_Float32: {
        float f;
        const auto u = (uint32_t)raw;
        memcpy(&f, &u, 4);
        return f;
    }
    case A2LType_Float64: {
        double d;
        memcpy(&d, &raw, 8);
        return d;
    }
    case A2LType_Bit: return (double)raw; // the bits under the mask, shifted down
    default: return (double)(int64_t)raw;
    }
}

// The measurement's own value, rounded to nearest for the integer types.
void storeOwn(void *addr, int type, double v)
{
    if (addr == nullptr) return;
    // In the default rounding mode halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives
    // 4. The integer types pass through int64_t, so that -1 wraps to 65535 in a DDict_UShort; a
    // direct conversion from a negative double would be undefined.
    const double r = std::nearbyint(v);
    switch (type) {
    case DDict_Float: *(float *)addr = (float)v; break;
    case DDict_Long: case DDict_Int: *(int32_t *)addr = (int32_t)(int64_t)r; break;
    case DDict_ULong: case DDict_UInt: *(uint32_t *)addr = (uint32_t)(int64_t)r; break;
    case DDict_Short: *(int16_t *)addr = (int16_t)(int64_t)r; break;
    case DDict_UShort: *(uint16_t *)addr = (uint16_t)(int64_t)r; break;
    case DDict_Char: *(int8_t *)addr = (int8_t)(int64_t)r; break;
    case DDict_UChar: *(uint8_t *)addr = (uint8_t)(int64_t)r; break;
    default: *(double *)addr = v; break;
    }
}

// A mapped quantity, truncated toward zero for the integer types.
void storeMapped(void *addr, int type, double v)
{
    // A NaN, the one value unequal to itself, leaves the mapped quantity at its last value.
    // Truncation differs from the rounding in storeOwn: 2.9 is stored here as 2, there as 3.
    if (addr == nullptr || !(v == v)) return;
    const double t = std::trunc(v);
    switch (type) {
    case DDict_Float: *(float *)addr = (float)v; break;
    case DDict_LLong: *(int64_t *)addr = (int64_t)t; break;
    case DDict_ULLong: *(uint64_t *)addr = t <= 0 ? 0 : (uint64_t)t; break;
    case DDict_Long: case DDict_Int: *(int32_t *)addr = (int32_t)(int64_t)t; break;
    case DDict_ULong: case DDict_UInt: *(uint32_t *)addr = (uint32_t)(int64_t)t; break;
    case DDict_Short: *(int16_t *)addr = (int16_t)(int64_t)t; break;
    case DDict_UShort: *(uint16_t *)addr = (uint16_t)(int64_t)t; break;
    case DDict_Char: *(int8_t *)addr = (int8_t)(int64_t)t; break;
    case DDict_UChar: *(uint8_t *)addr = (uint8_t)(int64_t)t; break;
    default: *(double *)addr = v; break;
    }
}

// Factor and offset come before the limits, so the limits apply to the scaled value: 50 with
// factor 2, offset -10 and maximum 80 gives 90 and then 80. A step without its flag is left out,
// and a mapping without variable or dictionary entry is skipped.
void applyMapping(tA2lMapping *m)
{
    if (m == nullptr || m->Mode != A2lMap_Quant || m->Var == nullptr || m->Entry == nullptr) return;
    double v = a2l_VarGetValue(m->Var);
    if (m->Flags & A2lMap_Factor) v *= m->Factor;
    if (m->Flags & A2lMap_Offset) v += m->Offset;
    if ((m->Flags & A2lMap_Min) && v < m->Min) v = m->Min;
    if ((m->Flags & A2lMap_Max) && v > m->Max) v = m->Max;
    storeMapped(m->Entry->Var, m->Entry->Type, v);
}

void decodeElem(tVK_CCP_Ecu &e, const tVK_CCP_OdtElem &x, const uint8_t *data)
{
    tA2L_Measurement *ms = a2l_GetMeasurement(e.A2l, x.Module, x.Measurement);
    // A data object has seven bytes after its PID, so an element at Offset 4 with Size 4 would
    // need an eighth and is skipped.
    if (ms == nullptr || x.Size == 0 || x.Size > 8 || x.Offset < 0 || x.Offset + x.Size > 7) return;
    uint64_t raw = 0;
    a2l_etohx(ms->ByteOrder, data + x.Offset, &raw, x.Size);
    // Shifted first, because takeOdt keeps the mask already shifted: a bit mask 0x0F00 is held as
    // Shift 8 and Mask 0x0F, and raw 0x1234 gives 2.
    if (x.Mask != 0) raw = (raw >> x.Shift) & x.Mask;
    double v = rawToNumber(raw, x.DataType);
    if (x.DataType != A2LType_Bit && ms->CompuMethod >= 0) {
        const tA2L_CompuMethod *cm = a2l_GetCompuMethod(e.A2l, x.Module, ms->CompuMethod);
        if (cm != nullptr && (cm->Name == nullptr || strcmp(cm->Name, "NO_COMPU_METHOD") != 0)) {
            if (cm->ConvType == A2LCompu_Linear)
                v = v * cm->Coeffs[0] + cm->Coeffs[1];
            else if (cm->ConvType == A2LCompu_RatFunc)
                v = a2l_invRAT_FUNC(cm, v);
        }
    }
    storeOwn(ms->DDValue, ms->DDType, v);
    for (int k = 0; ms->Map != nullptr && k < ms->nMap; k++) applyMapping(ms->Map[k]);
}

} // namespace

void vkCcp_RunStart(tVK_CCP_Ecu &e)
{
    for (int m = 0; e.A2l != nullptr && m < e.A2l->nModule; m++) {
        tA2L_Module &mod = e.A2l->Module[m];
        for (int k = 0; mod.Measurement != nullptr && k < mod.nMeasurement; k++) {
            tA2L_Measurement &ms = mod.Measurement[k];
            if (ms.DDValue != nullptr && ms.DDType >= 0 && ms.DDType < DDict_nTypes && ms.nDDValue > 0)
                memset(ms.DDValue, 0, (size_t)ms.nDDValue * (size_t)DDTypeInfo[ms.DDType].Size);
        }
    }
    e.DaqTime = 0;
    if (e.Ccp == nullptr) return;
    // the data objects received before this start belong to the run before it
    for (tCCP_DaqObj &d : e.Ccp->DaqImage) d.Time = 0;
    e.Ccp->DaqPos = e.Ccp->DaqStop;
    // With DaqTime at 0 this also moves the silence count of VK_CCP_InDAQ to now, so the time
    // before the run cannot cause a time-out.
    if (e.State == CCPState_Running) e.DaqStartTime = vkCcp_Now(); // Time.DAQ counted from here
}

int VK_CCP_InDAQ(int ecu)
{
    tVK_CCP_Ecu &e = VK_CCP[ecu];
    if (e.A2l == nullptr) return -1;
    if (e.State != CCPState_Running) return 0;
    // only what arrived after the previous evaluation: receive times are host times
    const double since = e.DaqStartTime + e.DaqTime;
    int pid = 0;
    const uint8_t *data = nullptr;
    while (CCP_TPL_RecvDAQ(e.Ccp, since, &pid, &data) == 0) {
        const tVK_CCP_Odt &o = e.Odt[pid];
        // An object whose ODT is not programmed is dropped before DaqTime is renewed, so it does
        // not hold off the time-out.
        if (o.OdtState != CCPOdt_Programmed) continue;
        for (const tVK_CCP_OdtElem &x : o.Elem) {
            // takeOdt packs the elements to the front and marks the rest with -1, so the first
            // empty one ends the ODT.
            if (x.Module < 0) break;
            decodeElem(e, x, data);
        }
        // since was computed before the loop, so renewing DaqTime here does not shut out objects
        // still waiting in this call.
        e.DaqTime = vkCcp_Now() - e.DaqStartTime;
    }
    // Time since the last evaluated object, or since the start if none came: started at 10 s, last
    // object at 12.5 s, now 14 s gives 1.5 s. An infinite DtoTimeout is not exceeded, which is how
    // the time-out is switched off.
    const double silent = vkCcp_Now() - e.DaqStartTime - e.DaqTime;
    if (e.nDaqList == 0) {
        LogWarnF(EC_General, "CCP: No DAQ(s) programmed -> Data Acquisition aborted! (ECU #%d (%s))", ecu, e.Name);
        e.State = CCPState_Connected;
    } else if (silent > e.DtoTimeout) {
        char peer[160];
        vkCcp_Peer(e, peer, sizeof peer);
        LogWarnF(EC_General,
                 "CCP: DTO Timeout -> Data Acquisition aborted! (ECU #%d (%s) sent no data object for %.2f s, "
                 "time-out %.2f s; %s)",
                 ecu, e.Name, silent, (double)e.DtoTimeout, peer);
        // The connection is kept, but a start request is accepted in Programmed alone, so the GUI
        // has to query the sizes and program the lists again.
        e.State = CCPState_Connected;
    }
    return 0;
}

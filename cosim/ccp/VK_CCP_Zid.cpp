// CCP master, the GUI's "CCPx" messages: connect and disconnect, the DAQ size query, the
// programming of DAQ lists, start and stop, commands passed through, and the master's answers
// (configuration, states, errors, command status, A2L measurement lists). All integers travel
// as 32 bits, most significant byte first. Cycle thread (message phase); messages are built in
// one buffer of the largest size a ZID message may have, so nothing is allocated. What the GUI
// asks wrong is refused and answered, warned once per kind and counted (the record GuiFaults).
#include "cosim/ccp/VK_CCP_Internal.h"

#include "core/rt/Log.h"
#include "zid/Zids.h"

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <limits>

void (*VK_CCP_AppMsgSend)(int, const void *, int) = ZidsSendAppMsg;

namespace {

constexpr int MaxMsg = 16384;

// An outgoing message; Full once something did not fit (the message is then not sent).
struct tOut {
    uint8_t Buf[MaxMsg];
    int Len;
    bool Full;
};
// One buffer serves all messages: begin starts it over, so a sender has to reach send before
// another one begins.
tOut Out;

void begin(int code)
{
    Out.Len = 0;
    Out.Full = false;
    memcpy(Out.Buf, "CCPx", 4);
    Out.Len = 4;
    const auto c = (uint32_t)code;
    for (int i = 0; i < 4; i++) Out.Buf[Out.Len++] = (uint8_t)(c >> (24 - 8 * i));
}

bool fits(int n)
{
    return Out.Len + n <= MaxMsg;
}

void putInt(int64_t v)
{
    // An item that does not fit is left out whole and Full stays set, so shorter items after it
    // cannot make the message look complete.
    if (!fits(4)) {
        Out.Full = true;
        return;
    }
    // The low 32 bits are kept, so -1 travels as FF FF FF FF and getInt reads it back as -1.
    const auto u = (uint32_t)v;
    for (int i = 0; i < 4; i++) Out.Buf[Out.Len++] = (uint8_t)(u >> (24 - 8 * i));
}

void putFloat(double v)
{
    const auto f = (float)v;
    uint32_t u;
    memcpy(&u, &f, 4);
    putInt(u);
}

void putStr(const char *s)
{
    // A null pointer is written as an empty string, which still takes its closing zero byte, so
    // the fields behind it keep their order.
    const size_t n = s != nullptr ? strlen(s) : 0;
    if (!fits((int)n + 1)) {
        Out.Full = true;
        return;
    }
    if (n > 0) memcpy(Out.Buf + Out.Len, s, n);
    Out.Len += (int)n;
    Out.Buf[Out.Len++] = 0;
}

void putBytes(const uint8_t *d, int n)
{
    if (n <= 0) return;
    if (!fits(n)) {
        Out.Full = true;
        return;
    }
    memcpy(Out.Buf + Out.Len, d, (size_t)n);
    Out.Len += n;
}

int channel()
{
    // Until the GUI's first message has fixed the channel, messages go out on channel 2.
    return VK_CCP_ZidCh >= 0 ? VK_CCP_ZidCh : 2;
}

// What the GUI asked wrong since the last test-run end: a GUI's fault, as a peer's, must not end
// the run, so it is warned once per kind outside the warning limit and then only counted.
tLogPeerFaults GuiFaults;

void guiFault(const char *kind, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void guiFault(const char *kind, const char *fmt, ...)
{
    char peer[48];
    snprintf(peer, sizeof peer, "the GUI on ZID channel %d", channel());
    va_list ap;
    va_start(ap, fmt);
    LogPeerFaultV(&GuiFaults, EC_General, peer, kind, fmt, ap);
    va_end(ap);
}

void send(const char *what)
{
    if (Out.Full) {
        LogErrF(EC_General, "CCP: %s message longer than %d bytes, not sent", what, MaxMsg);
        return;
    }
    VK_CCP_AppMsgSend(channel(), Out.Buf, Out.Len);
}

// ---- reading a message ----

struct tIn {
    const uint8_t *P;
    int Len, Pos;
    bool Bad; // read beyond the end
};

int64_t getInt(tIn &in)
{
    // A read past the end gives 0 and moves Pos to the end, so the integer reads after it fail as
    // well and a caller can test Bad once after several of them. A 0 means nothing until Bad has
    // been tested.
    if (in.Pos + 4 > in.Len) {
        in.Bad = true;
        in.Pos = in.Len;
        return 0;
    }
    uint32_t u = 0;
    for (int i = 0; i < 4; i++) u = u << 8 | in.P[in.Pos++];
    return (int32_t)u;
}

const char *getStr(tIn &in)
{
    // The result points into the message and lives no longer than it does. Without a closing zero
    // byte before the end the result is null, so a string that is returned ends inside the
    // message.
    const auto *s = (const char *)in.P + in.Pos;
    const void *z = memchr(s, 0, (size_t)(in.Len - in.Pos));
    if (z == nullptr) {
        in.Bad = true;
        in.Pos = in.Len;
        return nullptr;
    }
    in.Pos += (int)((const char *)z - s) + 1;
    return s;
}

void sendCmd(int ecu, int cmd, const uint8_t *p, int n)
{
    VK_CCP_SendCRO(ecu, CCPTag_Internal, cmd, p, n, 0);
}

void sendDisconnect(int ecu)
{
    const tVK_CCP_Ecu &e = VK_CCP[ecu];
    // The station address goes low byte first whatever e.ByteOrder says: 0x0102 is sent as 02 01.
    // onConnect sends it the same way.
    const uint8_t p[4] = {1, 0, (uint8_t)e.Addr, (uint8_t)(e.Addr >> 8)};
    sendCmd(ecu, CCP_Cmd_Disconnect, p, 4);
}

void sendStartStopAll(int ecu, int mode)
{
    const uint8_t p[1] = {(uint8_t)mode};
    sendCmd(ecu, CCP_Cmd_StartStopAll, p, 1);
}

void answerState(int ecu)
{
    if (VK_CCP[ecu].State < CCPState_Connected)
        vkCcp_SendError(ecu, CCPGuiErr_NotConnected);
    else
        vkCcp_SendState(ecu);
}

void onConnect(int ecu)
{
    tVK_CCP_Ecu &e = VK_CCP[ecu];
    // An ECU that is disconnected or in error starts afresh, with its lists cleared and the
    // protocol layer flushed. In a later state the connect is still sent, but lists and state are
    // kept and the state is reported at once.
    if (e.State < CCPState_ConnectSent) {
        vkCcp_ClearDaq(e);
        CCP_TPL_Flush(e.Ccp);
    }
    const uint8_t p[2] = {(uint8_t)e.Addr, (uint8_t)(e.Addr >> 8)};
    sendCmd(ecu, CCP_Cmd_Connect, p, 2);
    if (e.State > CCPState_Disconnected)
        vkCcp_SendState(ecu);
    else
        e.State = CCPState_ConnectSent;
}

// One element as it travels, five integers in this order. checkLists skips five integers per
// element, so it has to change together with this record and takeOdt.
struct tElemIn {
    int64_t Addr, Ext, Size, Module, Meas;
};

// The list blocks of a programming message, checked whole before anything is taken: false
// (with the reason logged) when a count or index lies outside what the records hold.
bool checkLists(int ecu, tIn in)
{
    const tVK_CCP_Ecu &e = VK_CCP[ecu];
    // The parameter in is a copy, so onProgram reads the same bytes again from its own position
    // after the check.
    const int64_t n = getInt(in);
    if (n < 0 || n > 256) {
        guiFault("DAQ programming of more lists than exist", "CCP: ECU %d: DAQ programming with %lld lists refused",
                 ecu, (long long)n);
        return false;
    }
    for (int64_t i = 0; i < n; i++) {
        const int64_t list = getInt(in);
        getInt(in);
        getInt(in);
        const int64_t m = getInt(in);
        // Tested before the values are judged, because the zeros read from a cut message would
        // pass for list 0.
        if (in.Bad) break;
        if (list < 0 || list >= e.nDaqList) {
            guiFault("DAQ programming of a list the ECU lacks", "CCP: ECU %d: DAQ list %lld does not exist (the ECU has %d)",
                     ecu, (long long)list, e.nDaqList);
            return false;
        }
        // The ODTs take the PIDs from FirstPid on: FirstPid 4 with 3 ODTs uses 4 to 6. onProgram
        // indexes the ODT records by these numbers without a check of its own.
        if (m < 0 || e.DaqList[list].FirstPid + m > CCP_nDaqPid) {
            guiFault("DAQ programming beyond the PIDs", "CCP: ECU %d: DAQ list %lld with %lld ODTs needs PIDs beyond %d",
                     ecu, (long long)list, (long long)m, CCP_nDaqPid - 1);
            return false;
        }
        for (int64_t j = 0; j < m; j++) {
            const int64_t k = getInt(in);
            // takeOdt fills Elem without a limit on the number of elements and relies on this one.
            if (k < 0 || k > CCP_nOdtElem) {
                guiFault("ODT of more than seven elements",
                         "CCP: ECU %d: ODT %lld of DAQ list %lld with %lld elements refused (at most %d)", ecu,
                         (long long)j, (long long)list, (long long)k, CCP_nOdtElem);
                return false;
            }
            for (int64_t x = 0; x < 5 * k; x++) getInt(in);
            if (in.Bad) break;
        }
    }
    if (in.Bad) {
        guiFault("cut DAQ programming message", "CCP: ECU %d: DAQ programming message ends early", ecu);
        return false;
    }
    return true;
}

void takeOdt(int ecu, tVK_CCP_Odt &o, tIn &in)
{
    tVK_CCP_Ecu &e = VK_CCP[ecu];
    const int k = (int)getInt(in);
    int taken = 0, offset = 0;
    for (int x = 0; x < k; x++) {
        tElemIn g{};
        // All five integers are read before an element can be refused, so the next one is found in
        // its place.
        g.Addr = getInt(in);
        g.Ext = getInt(in);
        g.Size = getInt(in);
        g.Module = getInt(in);
        g.Meas = getInt(in);
        tA2L_Measurement *ms = g.Module >= 0 && g.Module <= 0x7FFFFFFF && g.Meas >= 0 && g.Meas <= 0x7FFFFFFF
                                   ? a2l_GetMeasurement(e.A2l, (int)g.Module, (int)g.Meas)
                                   : nullptr;
        if (ms == nullptr) {
            guiFault("ASAP2 variable the A2L lacks",
                     "ASAP2 variable (Id=%lld) does not exist (ASAP2 data might be out of date)", (long long)g.Meas);
            continue;
        }
        int size = 0;
        const int type = a2l_GetDataType(e.A2l, (int)g.Module, (int)g.Meas, &size);
        // A size given in the A2L overrides that of the data type. vkCcp_SendVarInfo reports sizes
        // by the same rule, which the comparison below depends on.
        if (ms->Size != 0) size = ms->Size;
        // The indices alone do not show that both sides mean the same variable, so address,
        // extension and size have to agree too. A refused element is left out and the rest of the
        // ODT is still taken.
        if ((uint32_t)g.Addr != ms->EcuAddress || g.Ext != ms->AddrExt || g.Size != size) {
            guiFault("ASAP2 variable mismatch", "ASAP2 variable %s mismatch (RT: 0x%x:%d/%d, GUI: 0x%x:%d/%d)",
                     ms->Name, ms->EcuAddress, ms->AddrExt, size, (unsigned)g.Addr, (int)g.Ext, (int)g.Size);
            continue;
        }
        // The elements are packed without gaps into the seven bytes after the PID: with 4 bytes
        // taken, another 4 would end at 8 and are left out, while a later element of 2 bytes still
        // fits.
        if (offset + size > 7) {
            guiFault("element beyond its data object",
                     "ASAP2 variable %s does not fit into the data object (byte %d of 7)", ms->Name, offset + size);
            continue;
        }
        tVK_CCP_OdtElem &el = o.Elem[taken++];
        el.Offset = offset;
        el.Address = ms->EcuAddress;
        el.AddrExt = ms->AddrExt;
        el.Size = (uint8_t)size;
        el.DataType = type;
        el.Module = (int)g.Module;
        el.Measurement = (int)g.Meas;
        el.Shift = 0;
        el.Mask = ms->BitMask;
        // A mask of 0x0F00 becomes Shift 8 and Mask 0x0F. The test is needed because __builtin_ctz
        // is undefined for 0, which here stands for no mask.
        if (el.Mask != 0) {
            el.Shift = (uint8_t)__builtin_ctz(el.Mask);
            el.Mask >>= el.Shift;
        }
        offset += size;
    }
    // advanceOdt and VK_CCP_InDAQ stop at the first element with Module -1, so elements left from
    // an earlier programming have to be marked empty.
    for (int x = taken; x < CCP_nOdtElem; x++) o.Elem[x].Module = o.Elem[x].Measurement = -1;
    o.OdtState = taken > 0 ? CCPOdt_ToProgram : CCPOdt_Unused;
    o.CurElem = o.BytePos = 0;
}

void onProgram(int ecu, tIn in)
{
    tVK_CCP_Ecu &e = VK_CCP[ecu];
    e.DtoTimeout = 1;
    // Refused from SetPtr upward, which includes lists already programmed; the size query (0x4200)
    // leads back to a state that takes a new programming.
    if (e.State >= CCPState_SetPtr) {
        vkCcp_SendError(ecu, CCPGuiErr_Busy);
        return;
    }
    const char *name = getStr(in);
    if (name == nullptr || e.A2l == nullptr || e.A2lFName == nullptr) {
        vkCcp_SendError(ecu, CCPGuiErr_NoA2l);
        return;
    }
    // Modules and measurements are sent as indices into the A2L, so both sides have to name the
    // same file.
    if (strcmp(name, e.A2lFName) != 0) {
        vkCcp_SendError(ecu, CCPGuiErr_A2lDiffers);
        return;
    }
    // Checked before the first list record is changed, so a refused message leaves the present
    // lists as they were.
    if (!checkLists(ecu, in)) {
        answerState(ecu);
        return;
    }
    for (int i = 0; i < e.nDaqList; i++) e.DaqList[i].ListState = CCPList_Unused;
    const int n = (int)getInt(in);
    for (int i = 0; i < n; i++) {
        const int list = (int)getInt(in);
        tVK_CCP_DaqList &l = e.DaqList[list];
        l.Prescaler = (uint8_t)getInt(in);
        l.EventChannel = (uint8_t)getInt(in);
        const int m = (int)getInt(in);
        // Expected time between samples times the factor, from ms to s: factor 5, SampleRateMin 10
        // and prescaler 100 give 5 s. The largest value over the lists counts, with 1 s as the
        // lower bound, since one time-out watches the whole ECU. A factor below 1 gives infinity
        // and so no time-out.
        const double t = e.DaqTimeoutFac < 1 ? std::numeric_limits<double>::infinity()
                                             : e.DaqTimeoutFac * e.Ccp->SampleRateMin * l.Prescaler * 0.001;
        if (t > e.DtoTimeout) e.DtoTimeout = (float)t;
        for (int j = 0; j < m; j++) takeOdt(ecu, e.Odt[l.FirstPid + j], in);
        // ODTs of the list that the message leaves out lose their old state, so VK_CCP_InDAQ
        // ignores data objects with their PIDs.
        for (int j = m; l.FirstPid + j < 256 && j < l.Size; j++) e.Odt[l.FirstPid + j].OdtState = CCPOdt_Unused;
        // Programming begins at the list's first ODT, so a list whose first ODT kept no element is
        // not programmed at all.
        l.ListState = m > 0 && e.Odt[l.FirstPid].OdtState == CCPOdt_ToProgram ? CCPList_ToProgram : CCPList_Unused;
        l.CurOdt = 0;
    }
    if (e.State == CCPState_SizesKnown) {
        int first = -1;
        for (int i = 0; i < e.nDaqList && first < 0; i++)
            if (e.DaqList[i].ListState == CCPList_ToProgram) first = i;
        e.CurDaqList = first >= 0 ? first : 0;
        e.State = first >= 0 ? CCPState_SetPtr : CCPState_Programmed; // nothing to write: programmed at once
        if (first < 0) vkCcp_SendSimple(0x4400, ecu, 0, true);
    } else {
        answerState(ecu);
    }
}

// The error message for an ECU number the table lacks (vkCcp_SendError also keeps the state
// reported, which such an ECU has none of).
void sendError(int ecu, int code)
{
    begin(0x0400);
    putInt(ecu);
    putInt(code);
    send("error");
}

// An id missing here is refused before the switch in VK_CCP_ZidMsg_Eval sees it, so a new message
// needs an entry in both.
bool known(int code)
{
    switch (code) {
    case 0x0001: case 0x0007: case 0x0100: case 0x0200: case 0x0300: case 0x1200: case 0x3100:
    case 0x4200: case 0x4400: case 0x4500: case 0x4600: case 0x5100: case 0x5200:
        return true;
    default:
        return false;
    }
}

} // namespace

// ---- senders ----

void vkCcp_SendState(int ecu)
{
    begin(0x0200);
    putInt(ecu);
    putInt(VK_CCP[ecu].State);
    // Marks the state as reported, so VK_CCP_ZidMsg_Send sends it again only after a change.
    VK_CCP[ecu].LastState = VK_CCP[ecu].State;
    send("state");
}

void vkCcp_SendError(int ecu, int code)
{
    begin(0x0400);
    putInt(ecu);
    putInt(code);
    // The error stands in for the state message: a change up to now is not reported separately. A
    // caller that wants the state sent as well, as lost does, calls vkCcp_SendState itself.
    VK_CCP[ecu].LastState = VK_CCP[ecu].State;
    send("error");
}

void vkCcp_SendConfig(void)
{
    begin(0x0100);
    putInt(VK_CCP_Num);
    for (int i = 0; i < VK_CCP_Num; i++) {
        const tVK_CCP_Ecu &e = VK_CCP[i];
        const tCCP_ECU *c = e.Ccp;
        putInt(e.Addr);
        putStr(e.Name);
        putStr(e.A2lFName != nullptr ? e.A2lFName : "");
        putInt(c != nullptr ? c->CroId : 0);
        putInt(c != nullptr ? c->DtoId : 0);
        putInt(c != nullptr ? (c->MasterFlags & 1) : 0);
        // Two numbers share one integer, the event channel in the upper 16 bits: EventChannel 3
        // and SampleRateMin 10 give 0x0003000A.
        putInt(c != nullptr ? ((int64_t)c->EventChannel << 16 | (c->SampleRateMin & 0xFFFF)) : 0);
        putInt(e.nInitFrame);
        for (int j = 0; j < e.nInitFrame; j++) {
            putStr(e.InitFrameRequest[j]);
            putStr(e.InitFrameExpReply[j]);
        }
        putInt(e.nResetFrame);
        for (int j = 0; j < e.nResetFrame; j++) {
            putStr(e.ResetFrameRequest[j]);
            putStr(e.ResetFrameExpReply[j]);
        }
    }
    send("configuration");
}

void vkCcp_SendA2lUpdate(int ecu)
{
    begin(0x3300);
    putInt(ecu);
    putStr(VK_CCP[ecu].A2lFName != nullptr ? VK_CCP[ecu].A2lFName : "");
    send("A2L update");
}

void vkCcp_SendVarInfo(int ecu)
{
    const tVK_CCP_Ecu &e = VK_CCP[ecu];
    tA2L *a2l = e.A2l;
    if (a2l == nullptr) {
        vkCcp_SendError(ecu, CCPGuiErr_NoA2l);
        return;
    }
    // First comes one message with the module names, then, for each module that has measurements,
    // as many 0x3200 messages as its list needs.
    begin(0x3100);
    putInt(ecu);
    putInt(a2l->nModule);
    for (int m = 0; m < a2l->nModule; m++) putStr(a2l->Module[m].Name);
    send("A2L modules");
    int lastModule = -1;
    for (int m = 0; m < a2l->nModule; m++)
        if (a2l->Module[m].nMeasurement > 0) lastModule = m;
    int seq = 0;
    for (int m = 0; m < a2l->nModule; m++) {
        const tA2L_Module &mod = a2l->Module[m];
        if (mod.nMeasurement <= 0) continue;
        int k = 0;
        while (k < mod.nMeasurement) {
            begin(0x3200);
            putInt(ecu);
            putInt(m);
            // Sequence number and record count are known only when the message is closed, so their
            // places are noted here and filled in before sending.
            const int seqPos = Out.Len;
            putInt(0);
            const int countPos = Out.Len;
            putInt(0);
            int count = 0;
            for (; k < mod.nMeasurement; k++) {
                const tA2L_Measurement &ms = mod.Measurement[k];
                // Start of this record; if it does not fit, the message is cut back to here and
                // goes out with the records before it.
                const int mark = Out.Len;
                int size = 0;
                const int type = a2l_GetDataType(a2l, m, k, &size);
                if (ms.Size != 0) size = ms.Size;
                const tA2L_CompuMethod *cm = a2l_GetCompuMethod(a2l, m, ms.CompuMethod);
                int refresh = a2l_MaxRefreshToMs(&ms.MaxRefresh);
                if (refresh <= 0) refresh = e.Ccp != nullptr ? e.Ccp->SampleRateMin : 1;
                putStr(ms.Name);
                putStr(ms.LongId != nullptr ? ms.LongId : "");
                putInt(ms.EcuAddress);
                putInt(ms.AddrExt);
                putInt(size);
                putStr(a2l_DataTypeToStr(type));
                putStr(cm != nullptr && cm->Name != nullptr ? cm->Name : "NO_COMPU_METHOD");
                putFloat(ms.LowerLimit);
                putFloat(ms.UpperLimit);
                putInt(refresh);
                // The GUI names a measurement by this index when it programs a list, and takeOdt
                // looks it up by the same number.
                putInt(k);
                if (Out.Full) { // closes this message; the record opens the next
                    Out.Len = mark;
                    Out.Full = false;
                    if (count == 0) { // a record larger than a message: left out
                        LogErrF(EC_General, "CCP: ASAP2 variable %s does not fit into a message", ms.Name);
                        // Passes over the record; otherwise the loop would try the same one for
                        // ever.
                        k++;
                    }
                    break;
                }
                count++;
            }
            const bool lastOfModule = k >= mod.nMeasurement;
            const int s = lastOfModule || (m == lastModule && k == mod.nMeasurement - 1) ? -1 : seq;
            for (int i = 0; i < 4; i++) {
                Out.Buf[seqPos + i] = (uint8_t)((uint32_t)s >> (24 - 8 * i));
                Out.Buf[countPos + i] = (uint8_t)((uint32_t)count >> (24 - 8 * i));
            }
            send("A2L measurements");
            // Counted through all modules, not anew for each.
            seq++;
        }
    }
}

void vkCcp_SendDaqSizes(int ecu)
{
    const tVK_CCP_Ecu &e = VK_CCP[ecu];
    begin(0x4300);
    putInt(ecu);
    putInt(e.nDaqList);
    for (int i = 0; i < e.nDaqList && i < 256; i++) {
        putInt(e.DaqList[i].Size);
        putInt(e.DaqList[i].FirstPid);
    }
    send("DAQ sizes");
}

void vkCcp_SendSimple(int code, int ecu, int value, bool withValue)
{
    begin(code);
    putInt(ecu);
    if (withValue) putInt(value);
    send("DAQ status");
}

void vkCcp_SendCmdStatus(int code, int ecu, int cmd, int ctr, int rc, const uint8_t *data, int nData)
{
    begin(code);
    putInt(ecu);
    putInt(cmd);
    putInt(ctr);
    putInt(rc);
    // The number of data bytes is not sent; it follows from the length of the message.
    putBytes(data, nData);
    send("command status");
}

// ---- entries ----

int VK_CCP_ZidMsg_Eval(int ch, const char *msg, int len)
{
    if ((ch != 2 && ch != 6) || len <= 3 || msg == nullptr || memcmp(msg, "CCPx", 4) != 0) return -1;
    // The first channel that brings a CCP message is kept for the answers; from then on a message
    // on the other channel is not taken and gives -1.
    if (VK_CCP_ZidCh < 0) VK_CCP_ZidCh = ch;
    if (ch != VK_CCP_ZidCh) return -1;
    tIn in{(const uint8_t *)msg, len, 4, false};
    const int code = (int)getInt(in);
    if (in.Bad) { // names no request and no ECU: nothing to answer
        guiFault("message cut before its id", "CCP: invalid ZID message received (Id=0x%x)", 0u);
        return 0;
    }
    if (!known(code)) {
        guiFault("message of no known id", "Unknown CCP Zid message (Id=0x%x)", (unsigned)code);
        return 0;
    }
    if (code == 0x0100) {
        if (VK_CCP_Num > 0) vkCcp_SendConfig();
        return 0;
    }
    const int ecu = (int)getInt(in);
    // Before any ECU exists the request to wait is kept in VK_CCP_SStart_SM_Id instead of being
    // refused.
    if (code == 0x5100 && VK_CCP_Num == 0) {
        VK_CCP_SStart_SM_Id = ecu;
        return 0;
    }
    if (in.Bad || !vkCcp_ValidEcu(ecu) || VK_CCP[ecu].Ccp == nullptr) {
        // State and measurement-list requests that come while there are no ECUs are passed over in
        // silence.
        if ((code != 0x0200 && code != 0x3100) || VK_CCP_Num > 0) {
            guiFault("request for an ECU of no number", "CCP: invalid ECU #%d", ecu);
            if (!in.Bad) sendError(ecu, CCPGuiErr_NotConnected); // so that the GUI waits for nothing
        }
        return 0;
    }
    tVK_CCP_Ecu &e = VK_CCP[ecu];
    switch (code) {
    case 0x0001:
        onConnect(ecu);
        break;
    case 0x0007:
        sendDisconnect(ecu);
        e.State = CCPState_Disconnected;
        break;
    case 0x0200:
        vkCcp_SendState(ecu);
        break;
    case 0x0300:
        // The stop goes out first, while the ECU is still connected; of the states, Running (32)
        // is the one above 31.
        if (e.State > 31) sendStartStopAll(ecu, 0);
        if (e.State > CCPState_ConnectSent) sendDisconnect(ecu);
        e.State = CCPState_Disconnected;
        vkCcp_SendState(ecu);
        break;
    case 0x1200: {
        if (in.Pos >= len) { // nothing to send
            guiFault("command without a code", "CCP: ECU %d: command request without a command code refused", ecu);
            vkCcp_SendCmdStatus(CCPGui_CmdNotSent, ecu, 0, e.Ccp->Ctr, CCP_SendFail, nullptr, 0);
            break;
        }
        const int cmd = in.P[in.Pos++];
        const int n = len - in.Pos;
        if (cmd == 0) { // no CCP command has the code 0 (it marks a free command slot)
            guiFault("command of the code 0", "CCP: ECU %d: command 0x00 refused (no CCP command has that code)", ecu);
            vkCcp_SendCmdStatus(CCPGui_CmdNotSent, ecu, cmd, e.Ccp->Ctr, CCP_SendFail, in.P + in.Pos, n > 6 ? 6 : n);
            break;
        }
        if (n > 6) { // a CRO holds six parameter bytes
            guiFault("command of more than six parameter bytes",
                     "CCP: ECU %d: command 0x%02x with %d parameter bytes refused (at most 6)", ecu, cmd, n);
            vkCcp_SendCmdStatus(CCPGui_CmdNotSent, ecu, cmd, e.Ccp->Ctr, CCP_SendFail, in.P + in.Pos, 6);
            break;
        }
        const int ctr = VK_CCP_SendCRO(ecu, CCPTag_Gui, cmd, in.P + in.Pos, n, 0);
        if (ctr >= 0) e.RetryCount[ctr] = 0;
        break;
    }
    case 0x3100:
        vkCcp_SendVarInfo(ecu);
        break;
    case 0x4200:
        if (e.State == CCPState_SizesKnown) {
            vkCcp_SendDaqSizes(ecu);
            break;
        }
        // Clears nDaqList too, so the query begins at list 0.
        vkCcp_ClearDaq(e);
        if (e.State < CCPState_Connected)
            vkCcp_SendError(ecu, CCPGuiErr_NotConnected);
        else
            e.State = CCPState_SizeAsk;
        break;
    case 0x4400:
        onProgram(ecu, in);
        break;
    case 0x4500:
        if (e.State > 31) {
            vkCcp_SendError(ecu, CCPGuiErr_Running);
        } else if (e.State == CCPState_Programmed) {
            sendStartStopAll(ecu, 1);
            // Running is entered later, when onAck gets the acknowledgement, so a refused start
            // does not count as a measurement.
            e.State = CCPState_StartSent;
        } else {
            answerState(ecu);
        }
        break;
    case 0x4600:
        if (e.State < CCPState_Connected) {
            vkCcp_SendError(ecu, CCPGuiErr_NotConnected);
        } else if (e.State <= 31) {
            // Nothing runs, so the stop is confirmed at once and the GUI is not left waiting.
            vkCcp_SendSimple(0x4600, ecu, 0, true);
            vkCcp_SendState(ecu);
        } else {
            // The state stays at Running until the ECU acknowledges, and onAck then sends 0x4600;
            // data objects are evaluated up to that point.
            sendStartStopAll(ecu, 0);
        }
        break;
    case 0x5100:
        e.StartWait = CCPWait_Requested;
        break;
    case 0x5200:
        e.StartWait = CCPWait_Cancelled;
        break;
    default:
        break;
    }
    return 0;
}

void vkCcp_GuiFaults_Report(void)
{
    LogPeerFaults_Report(&GuiFaults, "CCP GUI");
}

void vkCcp_GuiFaults_Reset(void)
{
    LogPeerFaults_Reset(&GuiFaults);
}

int VK_CCP_ZidMsg_Send(double, uint64_t)
{
    // Catches the changes made by the cycle steps. States passed through between two calls are not
    // reported; the GUI gets the one that holds now.
    for (int i = 0; i < VK_CCP_Num; i++)
        if (VK_CCP[i].Ccp != nullptr && VK_CCP[i].State != VK_CCP[i].LastState) vkCcp_SendState(i);
    return 0;
}

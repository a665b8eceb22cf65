// XCP master, command engine: once per cycle per ECU it takes every response the protocol layer
// paired with its command, handles error answers and time-outs by the pre-actions and actions of
// the XCP error table, evaluates positive answers (which advance the session state through
// connect, DAQ description, programming, start and stop) and sends the one command the session
// state asks for next. Thread that steps the ECU; nothing here allocates.
#include "cosim/xcp/VK_XCP_Internal.h"

#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "core/rt/SysTime.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Runs each ECU's session as two coupled state machines: SessionStatus says which command comes
// next, ProtocolStatus how far the last answer is handled. VK_XCP_CTO_Eval drains the answers
// through receive, which takes errors through absorbs, a pre-action and carryOut, while
// VK_XCP_CTO_EvalRx moves the session on; sendStep then sends what the new state asks for. During
// programming, e.Pos, ODTPos and EntryPos form one cursor shared by sendStep and the evaluation of
// answers, so a change to one side must fit the other. The values here are status codes for the
// GUI.
enum { GuiCmdOk = 0x1100, GuiCmdNotSent = 0x1300, GuiCmdRepeated = 0x1400, GuiCmdError = 0x2000 };

// The bytes are joined low byte first, so 34 12 gives 0x1234, and XCP_etohs then applies the ECU's
// byte order. That order is known only once CONNECT is answered.
uint16_t rd16(const tXCP_ECU *x, const uint8_t *p)
{
    return (uint16_t)XCP_etohs(x, p[0] | (p[1] << 8));
}

uint32_t rd32(const tXCP_ECU *x, const uint8_t *p)
{
    // memcpy is used because p points into the middle of a response and need not be aligned for a
    // 32-bit read.
    uint32_t v;
    memcpy(&v, p, 4);
    return XCP_etohl(x, v);
}

uint64_t rd64(const tXCP_ECU *x, const uint8_t *p)
{
    uint64_t v;
    memcpy(&v, p, 8);
    return XCP_etohq(x, v);
}

void wr16(const tXCP_ECU *x, uint8_t *p, int v)
{
    // Only the low 16 bits go out; the mask keeps a wider int from disturbing the conversion.
    const int e = XCP_htoes(x, v & 0xFFFF);
    p[0] = (uint8_t)e;
    p[1] = (uint8_t)(e >> 8);
}

void wr32(const tXCP_ECU *x, uint8_t *p, uint32_t v)
{
    const uint32_t e = XCP_htoel(x, v);
    memcpy(p, &e, 4);
}

// The DAQ start's clock on the base the storage uses.
double startClock(const tVK_XCP_Ecu &e)
{
    // Start time and start delay must come from the same clock, which is why both are taken
    // through this function; startClockWC does the same for the wall-clock pair.
    return e.TimestampSim ? TimeGlobal : SysGetTime();
}

double startClockWC(const tVK_XCP_Ecu &e)
{
    return e.TimestampSim ? SimCore.TimeWC : vkXcp_WallClock();
}

void abortSession(int ecu)
{
    tVK_XCP_Ecu &e = VK_XCP[ecu];
    // The old status decides whether there is storage to end, so it has to be tested before
    // XCPSS_Aborted overwrites it. A session that never got past XCPSS_Connected has nothing to
    // close.
    if (e.SessionStatus > XCPSS_Connected) {
        vkXcp_StorageTerminate(ecu);
        vkXcp_StorageEnd(ecu);
    }
    e.SessionStatus = XCPSS_Aborted;
}

// Appends a formatted line to a text of 1024 bytes.
void appendf(char *text, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void appendf(char *text, const char *fmt, ...)
{
    // text must be a buffer of 1024 bytes that already holds a terminated string. With 1000
    // characters in it, at most 23 more fit and the rest is cut off; a full text stays as it is.
    const size_t n = strlen(text);
    if (n >= 1023) return;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text + n, 1024 - n, fmt, ap);
    va_end(ap);
}

void processorInfo(int ecu, const uint8_t *R)
{
    // The ECU's answer wins: each property is first compared with the master's value for the log
    // and then overwritten. A comparison moved below its assignment would never find a difference.
    // R[1] is the packet identifier, so the answer's data starts at R[2].
    tVK_XCP_Ecu &e = VK_XCP[ecu];
    tXCP_DAQInfo &d = e.Xcp->DAQ;
    const uint8_t props = R[2], key = R[8];
    // These two maxima are taken over without a mismatch line; they alone do not lead to the
    // warning.
    d.MaxDAQ = rd16(e.Xcp, R + 3);
    d.MaxEventChannel = rd16(e.Xcp, R + 5);
    char text[1024];
    snprintf(text, sizeof text, "XCP: ECU #%d - Detected Processor info mismatch:", ecu);
    const size_t head = strlen(text);
    if (R[7] != d.MinDAQ)
        appendf(text, "\n\t> MIN_DAQ (Total number of predefined DAQ lists)\n(Master: %d Slave: %d)", d.MinDAQ, R[7]);
    const int ovM = a2l_GetOvldInd((d.Flags >> 6) & 1, (d.Flags >> 7) & 1);
    const int ovS = a2l_GetOvldInd((props >> 6) & 1, (props >> 7) & 1);
    if (ovM != ovS)
        appendf(text, "\n\t> Overload Indication\n(Master: %s Slave: %s)", a2l_OvldIndToStr(ovM), a2l_OvldIndToStr(ovS));
    static const char *const bitNames[] = {nullptr, "Prescaler Support", "Resume Support", "BitStim Support",
                                           "TimeStamp Support", "PID Off Support"};
    for (int b = 5; b >= 1; b--)
        if (((d.Flags >> b) & 1) != ((props >> b) & 1))
            appendf(text, "\n\t> %s\n(Master: %u Slave: %u)", bitNames[b], (d.Flags >> b) & 1u, (props >> b) & 1u);
    if ((d.Flags & 1) != (props & 1))
        appendf(text, "\n\t> DAQ-Type\n(Master: %s Slave: %s)", a2l_DAQ_CfgTypeToStr(d.Flags & 1),
                a2l_DAQ_CfgTypeToStr(props & 1));
    d.MinDAQ = R[7];
    d.Flags = props;
    if ((key >> 6) != (d.OptFlags >> 6))
        appendf(text, "\n\t> Identification Field Type\n(Master: %s Slave: %s)", a2l_IdentFieldToStr(d.OptFlags >> 6),
                a2l_IdentFieldToStr(key >> 6));
    const int extM = a2l_GetAddrExt((d.OptFlags >> 4) & 1, (d.OptFlags >> 5) & 1);
    const int extS = a2l_GetAddrExt((key >> 4) & 1, (key >> 5) & 1);
    if (extM != extS)
        appendf(text, "\n\t> Address Extension\n(Master: %s Slave: %s)", a2l_AddrExtToStr(extM), a2l_AddrExtToStr(extS));
    if ((key & 15) != (d.OptFlags & 15))
        appendf(text, "\n\t> Optimisation Type\n(Master: %s Slave: %s)", a2l_OptTypeToStr(d.OptFlags & 15),
                a2l_OptTypeToStr(key & 15));
    d.OptFlags = key;
    // Only text added after the heading counts as a mismatch. The mark 1 is left for
    // resolutionInfo, which warns after the second answer; -1 means the warning was given and must
    // not be set back.
    if (strlen(text) > head) {
        Log("%s\n", text);
        if (VK_XCP_DAQMismatchWarn != -1) VK_XCP_DAQMismatchWarn = 1;
    }
}

void resolutionInfo(int ecu, const uint8_t *R)
{
    // Works like processorInfo, comparing before it overwrites, and afterwards gives the one
    // warning that covers both answers.
    tVK_XCP_Ecu &e = VK_XCP[ecu];
    tXCP_DAQInfo &d = e.Xcp->DAQ;
    char text[1024];
    snprintf(text, sizeof text, "XCP: ECU #%d - Detected Resolution info mismatch:", ecu);
    const size_t head = strlen(text);
    if (R[2] != d.GranOdtEntrySizeDaq)
        appendf(text, "\n\t> ODT Entry Size Granularity\n(Master: %s Slave: %s)",
                a2l_GranODTEntrySizeDAQToStr(d.GranOdtEntrySizeDaq), a2l_GranODTEntrySizeDAQToStr(R[2]));
    if (R[3] != d.MaxOdtEntrySizeDaq)
        appendf(text, "\n\t> ODT Max. Entry Size\n(Master: %u Slave: %u)", d.MaxOdtEntrySizeDaq, R[3]);
    // The STIM sizes are compared only when the master's description has STIM enabled, but they
    // are stored below in either case.
    if (d.StimFlags & 1) {
        if (R[4] != d.GranOdtEntrySizeStim)
            appendf(text, "\n\t> STIM Entry Granularity\n(Master: %s Slave: %s)",
                    a2l_GranODTEntrySizeStimToStr(d.GranOdtEntrySizeStim), a2l_GranODTEntrySizeStimToStr(R[4]));
        if (R[5] != d.MaxOdtEntrySizeStim)
            appendf(text, "\n\t> STIM Max. Entry Size\n(Master: %u Slave: %u)", d.MaxOdtEntrySizeStim, R[5]);
    }
    // The time-stamp unit sits in different places: bits 3 to 6 of TSMode, but bits 4 to 7 of the
    // ECU's mode byte. The fixed flag is bit 7 in one and bit 3 in the other; the size is the low
    // three bits in both.
    const int unitM = (d.TSMode >> 3) & 15, unitS = (R[6] >> 4) & 15;
    if (unitM != unitS)
        appendf(text, "\n\t> TimeStamp Unit\n(Master: %s Slave: %s)", a2l_TStampResToStr(unitM), a2l_TStampResToStr(unitS));
    if (((d.TSMode >> 7) & 1) != ((R[6] >> 3) & 1))
        appendf(text, "\n\t> TimeStamp Fixed\n(Master: %u Slave: %u)", (d.TSMode >> 7) & 1u, (R[6] >> 3) & 1u);
    if ((d.TSMode & 7) != (R[6] & 7))
        appendf(text, "\n\t> TimeStamp Size\n(Master: %s Slave: %s)", a2l_TStampSizeToStr(d.TSMode & 7),
                a2l_TStampSizeToStr(R[6] & 7));
    // TIMESTAMP_TICKS, the WORD after the mode: a count of the ECU's stamps is that many units.
    // An answer short of it, or one without time stamps (whose ticks mean nothing), leaves the
    // master's.
    const bool ticksGiven = R[0] >= 7 && (R[6] & 7) != 0;
    const uint16_t ticks = ticksGiven ? rd16(e.Xcp, R + 7) : d.TSTicks;
    if (ticks != d.TSTicks) appendf(text, "\n\t> TimeStamp Ticks\n(Master: %u Slave: %u)", d.TSTicks, ticks);
    if (ticksGiven && ticks == 0)
        LogWarnF(EC_General, "XCP: ECU #%d (%s): GET_DAQ_RESOLUTION_INFO answered TIMESTAMP_TICKS 0; taken as 1", ecu,
                 e.Name);
    // At least 1 is stored, so that a count of the ECU's clock never stands for zero seconds.
    d.TSTicks = ticks != 0 ? ticks : 1;
    d.GranOdtEntrySizeDaq = R[2];
    d.MaxOdtEntrySizeDaq = R[3];
    d.GranOdtEntrySizeStim = R[4];
    d.MaxOdtEntrySizeStim = R[5];
    // Packs the ECU's mode byte into the master's layout: 0x3C holds unit 3, fixed 1 and size 4,
    // which gives 3 * 8 + 128 + 4 = 156.
    d.TSMode = (uint8_t)(((R[6] >> 4) & 15) * 8 + ((R[6] >> 3) & 1) * 128 + (R[6] & 7));
    // A mismatch noted by processorInfo is warned of here even if the resolution itself agrees.
    bool warn = VK_XCP_DAQMismatchWarn == 1;
    if (strlen(text) > head) {
        Log("%s\n", text);
        warn = VK_XCP_DAQMismatchWarn != -1;
    }
    if (warn) {
        LogWarnF(EC_General, "XCP: Difference in DAQ programming setup between Master and Slave detected");
        VK_XCP_DAQMismatchWarn = -1;
    }
}

void daqClock(int ecu, const uint8_t *R)
{
    tVK_XCP_Ecu &e = VK_XCP[ecu];
    const tXCP_ECU *x = e.Xcp;
    // the clock counts in the ticks of the time stamps
    const double unit = vkXcp_StampSeconds(x->DAQ);
    double t;
    // The plain answer carries a 32-bit count at R[5]. The offset is the ECU's time less the
    // master's time at the request: a count of 5000000 at 1 us is 5 s, and with a request at 2 s
    // the offset is 3 s. The time the command spends on its way stays inside the offset.
    if (!(x->CommMode & 0x400) || x->MaxCTO == 8) {
        const uint32_t raw = rd32(x, R + 5);
        t = raw * unit;
        e.TimeOffset = t - e.ClockReqTime;
        e.TimeOffsetWC = t - e.ClockReqTimeWC;
        if (VK_XCP_Verbose) {
            Log("Received %s packet (%s format)\n", "GET_DAQ_CLOCK response", "standard");
            Log("XCP Slave Clock (DAQ) Legacy: %u -> %.6f -> TimeOffset = %.6f -> TimeOffsetWC = %.6f\n", raw, t,
                e.TimeOffset, e.TimeOffsetWC);
        }
        return;
    }
    // The low two bits give the width of the ECU's own clock: 1 for 4 bytes, 2 for 8. With any
    // other value there is no such clock, and the return leaves both offsets at the INFINITY that
    // sendStep stored before the request.
    const int fmt = R[4];
    const int slave = fmt & 3;
    if (slave == 1)
        t = rd32(x, R + 5) * unit;
    else if (slave == 2)
        t = (double)rd64(x, R + 5) * unit;
    else
        return;
    e.TimeOffset = t - e.ClockReqTime;
    e.TimeOffsetWC = t - e.ClockReqTimeWC;
    if (!VK_XCP_Verbose) return;
    static const char *const src[] = {"Hardware", "Synchronization event", "GET_DAQ_CLOCK_MULTICAST",
                                      "GET_DAQ_CLOCK_MULTICAST via bridge", "Grandmaster SYNCH_STATE change",
                                      "Leap second on Grandmaster clock", "ECU reset", "(none)"};
    static const char *const when[] = {"command processing", "high-priority interrupt",
                                       "transmission to XCP master", "reception of command"};
    Log("Received %s packet (%s format)\n", "GET_DAQ_CLOCK response", "extended");
    const int trig = R[3];
    Log("Trigger Source: %s, sampled at %s, cluster \n", src[trig & 7], when[(trig >> 3) & 3]);
    auto size = [](int f) { return f == 1 ? 4 : f == 2 ? 8 : 0; };
    // Up to three clocks follow the five leading bytes, each with a two-bit width code in fmt.
    // With fmt 9 the first has 4 bytes and the second 8, the third is absent, and pos becomes 17.
    int pos = 5 + size(fmt & 3) + size((fmt >> 2) & 3) + size((fmt >> 4) & 3);
    const int len = R[0] + 1; // bytes from R[1] on
    // The last received byte is R[len]. The cluster field needs R[pos] to R[pos + 4], so the test
    // keeps a short answer from being read past its end.
    if (((trig & 7) == 2 || (trig & 7) == 3) && pos + 5 <= len + 1) {
        Log("Cluster Identifier: %u (cnt %d)\n", rd32(x, R + pos), R[pos + 4]);
        pos += 5;
    }
    if (pos <= len) {
        const int st = R[pos];
        static const char *const sl[] = {"synchronizing to grandmaster clock", "synchronized to grandmaster clock",
                                         "syntonizing to grandmaster clock", "syntonized to grandmaster clock"};
        Log("Clock synchronization state:\n");
        Log("* Slave clock %s\n", (st & 7) < 4 ? sl[st & 7] : (st & 7) == 7 ? "clock synch not supported" : "(none)");
        Log("* Grandmaster clock %s\n", (st & 8) ? "synchronized to a grandmaster clock"
                                                 : "not yet synchronized to a grandmaster clock");
        const int ecuState = (st >> 3) & 6;
        Log("* ECU clock %s\n", ecuState == 2 ? "synchronization state unknown"
                                : ecuState == 0 ? "not synchronized to a grandmaster clock"
                                                : "(none)");
    }
}

// The next list from p on whose ListNo is at least MinDAQ; nPgmDAQ when none.
int nextDynList(const tVK_XCP_Ecu &e, int p)
{
    while (p < e.nPgmDAQ && e.PgmDAQ[p].ListNo < e.Xcp->DAQ.MinDAQ) p++;
    // Lists numbered below MinDAQ are predefined in the ECU and must not be allocated. With MinDAQ
    // 2 and lists 0, 1, 2, 3, a search from 0 stops at index 2. A p already at the end is returned
    // unchanged.
    return p;
}

// The current entry of the programming sequence, NULL when it points at none.
tDAQ_PgmDataEntry *curEntry(tVK_XCP_Ecu &e)
{
    // Each level of the cursor is checked before the next one is used. NULL therefore also stands
    // for an empty ODT or list, which sendStep relies on to step over it.
    if (e.PgmDAQ == nullptr || e.Pos >= e.nPgmDAQ) return nullptr;
    tDAQ_PgmDataDAQ &l = e.PgmDAQ[e.Pos];
    if (l.ODT == nullptr || l.ODTPos >= l.nODT) return nullptr;
    tDAQ_PgmDataODT &o = l.ODT[l.ODTPos];
    return o.Entry != nullptr && o.EntryPos < o.nEntry ? &o.Entry[o.EntryPos] : nullptr;
}

// After an entry is written: the next entry, ODT or list; the next session state.
int nextWrite(tVK_XCP_Ecu &e, bool entryDone)
{
    // The cursor must point at an existing list and ODT, since both are used unchecked. Within an
    // ODT the writing goes straight on; each new ODT or list needs its own SET_DAQ_PTR, so
    // XCPSS_SetPtr is returned. For one list of two ODTs with two entries each, the four calls
    // give WriteDAQ, SetPtr, WriteDAQ and SetMode.
    tDAQ_PgmDataDAQ &l = e.PgmDAQ[e.Pos];
    tDAQ_PgmDataODT &o = l.ODT[l.ODTPos];
    // false is passed for an ODT that has nothing left to write, so that no entry index is
    // advanced.
    if (entryDone) {
        o.EntryPos++;
        if (o.EntryPos < o.nEntry) {
            o.Entry[o.EntryPos].Written = 0;
            return XCPSS_WriteDAQ;
        }
    }
    o.State = 2;
    l.ODTPos++;
    if (l.ODTPos < l.nODT) {
        l.ODT[l.ODTPos].EntryPos = 0;
        if (l.ODT[l.ODTPos].Entry != nullptr && l.ODT[l.ODTPos].nEntry > 0) l.ODT[l.ODTPos].Entry[0].Written = 0;
        return XCPSS_SetPtr;
    }
    l.State = 2;
    e.Pos++;
    if (e.Pos < e.nPgmDAQ) {
        tDAQ_PgmDataDAQ &n = e.PgmDAQ[e.Pos];
        n.ODTPos = 0;
        if (n.ODT != nullptr && n.nODT > 0) {
            n.ODT[0].EntryPos = 0;
            if (n.ODT[0].Entry != nullptr && n.ODT[0].nEntry > 0) n.ODT[0].Entry[0].Written = 0;
        }
        return XCPSS_SetPtr;
    }
    // The mode and select round that follows walks the lists again and must start at the first
    // one.
    e.Pos = 0;
    return XCPSS_SetMode;
}

void sendCmdStat(int ecu, int tag, int code, const uint8_t *C, int result)
{
    // C follows the layout of command buffers used throughout: C[0] is the number of parameter
    // bytes, C[1] the command, and the parameters start at C[2].
    if (tag == XCPTag_GUI) zid_send_cmd_stat(ecu, code, C[1], C + 2, C[0], result);
}

// The engine's send: ProtocolStatus 2, or 0 when the transport refused it (0x1300 for the GUI).
void send(int ecu, int tag, int cmd, const uint8_t *p, int n)
{
    // The callers move the session into its waiting state even when the send was refused. With a
    // full ring, vkXcp_Send keeps the command and VK_XCP_CTO_Eval later reports it as timed out,
    // so the waiting state still gets an outcome.
    if (vkXcp_Send(ecu, tag, cmd, p, n) < 0 && tag == XCPTag_GUI) {
        uint8_t c[XCP_CmdBufSize];
        c[0] = (uint8_t)n;
        c[1] = (uint8_t)cmd;
        if (n > 0) memcpy(c + 2, p, (size_t)n);
        sendCmdStat(ecu, tag, GuiCmdNotSent, c, -1);
    }
}

// The session state's next command.
void sendStep(int ecu, int tag)
{
    tVK_XCP_Ecu &e = VK_XCP[ecu];
    tXCP_ECU *x = e.Xcp;
    uint8_t p[8];
    // At most one command leaves per call. return ends the step for this cycle; continue goes on
    // in the same call with a state that was changed without sending anything.
    for (;;) {
        switch (e.SessionStatus) {
        case XCPSS_Aborted:
        case XCPSS_Disconnected:
        case XCPSS_ConnectSent:
        case XCPSS_Connected:
        case XCPSS_FreeDAQSent:
        case XCPSS_ClearDAQSent:
            return;
        // Lists are cleared one per command. VK_XCP_CTO_EvalRx advances e.Pos and returns to this
        // state until all nDaqList lists are done.
        case XCPSS_ClearDAQ:
            p[0] = 0;
            wr16(x, p + 1, e.Pos);
            send(ecu, tag, XCP_CLEAR_DAQ_LIST, p, 3);
            e.SessionStatus = XCPSS_ClearDAQSent;
            return;
        case XCPSS_Cleared:
            e.SessionStatus = XCPSS_ProcInfo;
            return;
        case XCPSS_FreeDAQRefused:
            zid_send_DAQ_PgmStatus(ecu, -1);
            e.SessionStatus = XCPSS_Connected;
            return;
        case XCPSS_ProcInfo:
            // CmdSupported also drops to 0 when the ECU answers a command with ERR_CMD_UNKNOWN, so
            // a query it does not know is passed over the next time.
            if (x->CmdSupported[XCP_GET_DAQ_PROCESSOR_INFO]) {
                send(ecu, tag, XCP_GET_DAQ_PROCESSOR_INFO, nullptr, 0);
                e.SessionStatus = XCPSS_ProcInfoSent;
            } else {
                e.SessionStatus = XCPSS_ResInfo;
            }
            return;
        case XCPSS_ResInfo:
            if (x->CmdSupported[XCP_GET_DAQ_RESOLUTION_INFO]) {
                send(ecu, tag, XCP_GET_DAQ_RESOLUTION_INFO, nullptr, 0);
                e.SessionStatus = XCPSS_ResInfoSent;
                return;
            }
            e.SessionStatus = XCPSS_ChooseList;
            continue;
        case XCPSS_ChooseList:
            // With no lists described, this falls through to the events, and with no events
            // either, the query phase is over.
            if (x->DAQ.nDaqList > 0) {
                e.Pos = 0;
                e.SessionStatus = XCPSS_ListInfo;
                return;
            }
            [[fallthrough]];
        case XCPSS_ChooseEvent:
            if (x->DAQ.nEvent > 0) {
                e.Pos = 0;
                e.SessionStatus = XCPSS_EventInfo;
            } else {
                e.SessionStatus = XCPSS_DAQInfoDone;
            }
            return;
        case XCPSS_ListInfo:
            if (x->CmdSupported[XCP_GET_DAQ_LIST_INFO]) {
                p[0] = 0;
                wr16(x, p + 1, e.Pos);
                send(ecu, tag, XCP_GET_DAQ_LIST_INFO, p, 3);
                e.SessionStatus = XCPSS_ListInfoSent;
                return;
            }
            e.SessionStatus = XCPSS_ChooseEvent;
            continue;
        case XCPSS_EventInfo:
            if (x->CmdSupported[XCP_GET_DAQ_EVENT_INFO]) {
                p[0] = 0;
                wr16(x, p + 1, e.Pos);
                send(ecu, tag, XCP_GET_DAQ_EVENT_INFO, p, 3);
                e.SessionStatus = XCPSS_EventInfoSent;
            } else {
                e.SessionStatus = XCPSS_DAQInfoDone;
            }
            return;
        case XCPSS_DAQInfoDone:
            zid_send_DAQ_info(ecu);
            e.SessionStatus = XCPSS_DAQInfoKnown;
            return;
        // The session stays in this state, so PgmErrLogged is what keeps the error from being
        // logged again in each cycle.
        case XCPSS_DAQListError:
            zid_send_DAQ_PgmStatus(ecu, -1);
            if (!e.PgmErrLogged) {
                LogErrF(EC_General, "XCP: ECU #%d - Programming DAQ Lists failed\n\t(Recv from ECU: DAQ List error)", ecu);
                e.PgmErrLogged = 1;
            }
            return;
        case XCPSS_PgmStart:
            // Only an ECU with dynamic DAQ lists gets the allocation commands. e.Pos is set to 0
            // here because the evaluation of the ALLOC_DAQ answer starts its search for the first
            // list from there.
            if (e.nAllocDAQ > 0 && (x->DAQ.Flags & XCP_DAQ_Dynamic)) {
                p[0] = 0;
                wr16(x, p + 1, e.nAllocDAQ);
                send(ecu, tag, XCP_ALLOC_DAQ, p, 3);
                e.Pos = 0;
                e.SessionStatus = XCPSS_AllocDAQSent;
                return;
            }
            e.SessionStatus = XCPSS_PgmPrepare;
            continue;
        case XCPSS_PgmPrepare:
            // The allocation has used ODTPos as its own cursor and an earlier programming may have
            // left entries marked as written, so every cursor goes back to 0 before the first
            // SET_DAQ_PTR.
            for (int i = 0; i < e.nPgmDAQ; i++) {
                tDAQ_PgmDataDAQ &l = e.PgmDAQ[i];
                l.ODTPos = 0;
                for (int k = 0; l.ODT != nullptr && k < l.nODT; k++) {
                    l.ODT[k].EntryPos = 0;
                    for (int j = 0; l.ODT[k].Entry != nullptr && j < l.ODT[k].nEntry; j++) l.ODT[k].Entry[j].Written = 0;
                }
            }
            e.Pos = (uint16_t)nextDynList(e, 0);
            // With no list at or above MinDAQ there are no entries to write, but the lists still
            // get their mode and selection.
            if (e.Pos >= e.nPgmDAQ) {
                e.Pos = 0;
                e.SessionStatus = XCPSS_SetMode;
            } else {
                e.SessionStatus = XCPSS_SetPtr;
            }
            continue;
        case XCPSS_SetPtr: {
            // an ODT without entries has nothing to write
            while (e.SessionStatus == XCPSS_SetPtr && curEntry(e) == nullptr) {
                tDAQ_PgmDataDAQ &l = e.PgmDAQ[e.Pos];
                if (l.ODT == nullptr || l.ODTPos >= l.nODT) {
                    l.State = 2;
                    e.Pos++;
                    if (e.Pos >= e.nPgmDAQ) {
                        e.Pos = 0;
                        e.SessionStatus = XCPSS_SetMode;
                    } else {
                        e.PgmDAQ[e.Pos].ODTPos = 0;
                    }
                } else {
                    e.SessionStatus = nextWrite(e, false);
                }
            }
            // The loop may have ended in XCPSS_SetMode, where e.Pos is 0 and no pointer is to be
            // set; the outer loop then handles that state at once.
            if (e.SessionStatus != XCPSS_SetPtr) continue;
            const tDAQ_PgmDataDAQ &l = e.PgmDAQ[e.Pos];
            p[0] = 0;
            wr16(x, p + 1, l.ListNo);
            p[3] = l.ODTPos;
            p[4] = l.ODT[l.ODTPos].EntryPos;
            send(ecu, tag, XCP_SET_DAQ_PTR, p, 5);
            e.SessionStatus = XCPSS_SetPtrSent;
            return;
        }
        case XCPSS_AllocODT:
            p[0] = 0;
            wr16(x, p + 1, e.PgmDAQ[e.Pos].ListNo);
            p[3] = e.PgmDAQ[e.Pos].nODT;
            send(ecu, tag, XCP_ALLOC_ODT, p, 4);
            e.SessionStatus = XCPSS_AllocODTSent;
            return;
        case XCPSS_AllocEntry: {
            const tDAQ_PgmDataDAQ &l = e.PgmDAQ[e.Pos];
            const tDAQ_PgmDataODT &o = l.ODT[l.ODTPos];
            int n = o.nEntry;
            // An ECU that takes one byte per entry needs as many entries as the variables have
            // bytes: sizes 4, 2 and 1 ask for 7 entries instead of 3. This has to agree with the
            // splitting under XCPSS_WriteDAQ, or more would be written than was allocated.
            if (x->DAQ.MaxOdtEntrySizeDaq == 1) {
                n = 0;
                for (int j = 0; j < o.nEntry; j++) n += o.Entry[j].Size;
            }
            p[0] = 0;
            wr16(x, p + 1, l.ListNo);
            p[3] = l.ODTPos;
            p[4] = (uint8_t)n;
            send(ecu, tag, XCP_ALLOC_ODT_ENTRY, p, 5);
            e.SessionStatus = XCPSS_AllocEntrySent;
            return;
        }
        case XCPSS_WriteDAQ: {
            const tDAQ_PgmDataEntry *en = curEntry(e);
            if (en == nullptr) { // nothing left in this ODT
                e.SessionStatus = nextWrite(e, false);
                continue;
            }
            // In this case Written counts the bytes already sent. An entry of 4 bytes at 0x1000
            // takes four commands, for 0x1000 to 0x1003, and VK_XCP_CTO_EvalRx adds 1 after each
            // answer and comes back here until Size is reached.
            const bool single = x->DAQ.MaxOdtEntrySizeDaq == 1; // one byte per WRITE_DAQ
            p[0] = en->BitPos;
            p[1] = single ? 1 : en->Size;
            p[2] = en->AddrExt;
            wr32(x, p + 3, single ? en->Address + en->Written : en->Address);
            send(ecu, tag, XCP_WRITE_DAQ, p, 7);
            e.SessionStatus = XCPSS_WriteDAQSent;
            return;
        }
        case XCPSS_SetMode: {
            // Evaluated answers lead here only with e.Pos inside the table, so this is the case of
            // a table without lists.
            if (e.Pos >= e.nPgmDAQ) {
                e.SessionStatus = XCPSS_Programmed;
                return;
            }
            const tDAQ_PgmDataDAQ &l = e.PgmDAQ[e.Pos];
            // Time stamps are asked for only when the ECU both supports them and reports a size
            // for them; the STIM direction likewise needs the STIM flag.
            uint8_t mode = (x->DAQ.Flags & XCP_DAQ_Timestamp) && (x->DAQ.TSMode & 7) ? 0x10 : 0;
            if (l.Direction == XCPDir_STIM && (x->DAQ.StimFlags & 1)) mode |= 0x02;
            p[0] = mode;
            wr16(x, p + 1, l.ListNo);
            wr16(x, p + 3, l.EventChannel);
            // Without prescaler support 1 is sent, whatever the list says. An event channel beyond
            // the known events gets priority 0, which keeps the index inside Event.
            p[5] = (x->DAQ.Flags & XCP_DAQ_Prescaler) ? l.Prescaler : 1;
            p[6] = l.EventChannel < x->DAQ.nEvent ? x->DAQ.Event[l.EventChannel].Priority : 0;
            send(ecu, tag, XCP_SET_DAQ_LIST_MODE, p, 7);
            e.SessionStatus = XCPSS_SetModeSent;
            return;
        }
        // Each list is selected right after its mode was set, still at the same e.Pos; the
        // position moves only with the answer. Selected lists do not run yet: START_STOP_SYNCH
        // starts them together.
        case XCPSS_Select:
            p[0] = 2;
            wr16(x, p + 1, e.PgmDAQ[e.Pos].ListNo);
            send(ecu, tag, XCP_START_STOP_DAQ_LIST, p, 3);
            e.SessionStatus = XCPSS_SelectSent;
            return;
        case XCPSS_SelectSent:
            // After the last answer the session still waits for the measurement writer to finish
            // its pending work, and only then counts as programmed and tells the GUI.
            if (e.Pos >= e.nPgmDAQ && !vkXcp_StorageBusy(ecu)) {
                zid_send_DAQ_PgmStatus(ecu, 0);
                e.SessionStatus = XCPSS_Programmed;
            }
            return;
        case XCPSS_PgmError:
            zid_send_DAQ_PgmStatus(ecu, -1);
            if (!e.PgmErrLogged) {
                char text[32];
                LogErrF(EC_General, "XCP: ECU #%d (%s) - Programming DAQ Lists failed\n\t(Recv from ECU: %s, error 0x%02X: %s)",
                        ecu, e.Name, a2l_XCP_CmdToStr(e.PgmErrCmd), e.PgmErrCode,
                        VK_XCP_ErrCode2Str(e.PgmErrCode, text, sizeof text));
                e.PgmErrLogged = 1;
            }
            return;
        case XCPSS_StartSync:
            p[0] = 1;
            // Counters, start times and the base of dropped packets are set before the command
            // leaves, because the ECU may send data as soon as it has taken it. Done after the
            // send, the reset could wipe out the first samples' counts.
            e.nBadDTO = e.nGoodDTO = 0;
            e.DroppedBase = XCP_TPL_Dropped(x);
            e.DAQStartTime = startClock(e);
            e.DAQStartTimeWC = startClockWC(e);
            e.TimeDAQ = 0;
            e.DTOHostTime = SysGetTime();
            send(ecu, tag, XCP_START_STOP_SYNCH, p, 1);
            e.SessionStatus = XCPSS_StartSyncSent;
            return;
        case XCPSS_Clock:
            // INFINITY marks the offsets as unknown. They keep it when the ECU has no
            // GET_DAQ_CLOCK or answers without a usable clock, and the measurement starts all the
            // same.
            e.TimeOffset = e.TimeOffsetWC = INFINITY;
            if (x->CmdSupported[XCP_GET_DAQ_CLOCK]) {
                // Both request times are taken right before the send, since daqClock subtracts
                // them from the ECU's time.
                e.ClockReqTime = SysGetTime();
                e.ClockReqTimeWC = vkXcp_WallClock();
                send(ecu, tag, XCP_GET_DAQ_CLOCK, nullptr, 0);
                e.SessionStatus = XCPSS_ClockSent;
            } else {
                e.SessionStatus = XCPSS_StartSync;
            }
            return;
        case XCPSS_Stop:
            p[0] = 0;
            send(ecu, tag, XCP_START_STOP_SYNCH, p, 1);
            e.SessionStatus = XCPSS_StopSent;
            return;
        case 20:
        case 22:
        case 24:
        case XCPSS_ProcInfoSent:
        case XCPSS_ResInfoSent:
        case XCPSS_ListInfoSent:
        case XCPSS_EventInfoSent:
        case XCPSS_DAQInfoKnown:
        case XCPSS_SetPtrSent:
        case XCPSS_AllocDAQSent:
        case XCPSS_AllocODTSent:
        case XCPSS_AllocEntrySent:
        case XCPSS_WriteDAQSent:
        case XCPSS_SetModeSent:
        case XCPSS_Programmed:
        case XCPSS_StartSyncSent:
        case XCPSS_ClockSent:
        case XCPSS_Running:
        case XCPSS_StopSent:
        case XCPSS_Stopped:
        case XCPSS_StorageEnded:
            return;
        // A state that the switch does not know ends the session. A new state therefore needs a
        // case here and one in VK_XCP_CTO_EvalRx, even if it sends nothing.
        default:
            LogErrF(EC_General, "XCP Tx Session status error (%#x)", e.SessionStatus);
            e.SessionStatus = XCPSS_Disconnected;
            return;
        }
    }
}

// The session state and command of an error answer that the state absorbs (its new state by
// the error code), or false.
bool absorbs(int ss, int cmd, int err, int *next)
{
    // The error code decides how much an error costs. An optional query the ECU does not know is
    // stepped over; other codes end in XCPSS_DAQListError or XCPSS_PgmError. ERR_OUT_OF_RANGE is
    // also forgiven for the resolution, list and event queries, but not for the processor query.
    const bool unknown = err == XCP_ERR_CMD_UNKNOWN, range = err == XCP_ERR_OUT_OF_RANGE;
    int rowCmd;
    switch (ss) {
    case XCPSS_FreeDAQSent:
        rowCmd = XCP_FREE_DAQ, *next = unknown ? XCPSS_ClearDAQ : XCPSS_FreeDAQRefused;
        break;
    case XCPSS_ProcInfoSent:
        rowCmd = XCP_GET_DAQ_PROCESSOR_INFO, *next = unknown ? XCPSS_ResInfo : XCPSS_DAQListError;
        break;
    case XCPSS_ResInfoSent:
        rowCmd = XCP_GET_DAQ_RESOLUTION_INFO, *next = unknown || range ? XCPSS_ChooseList : XCPSS_DAQListError;
        break;
    case XCPSS_ListInfoSent:
        rowCmd = XCP_GET_DAQ_LIST_INFO, *next = unknown || range ? XCPSS_ChooseEvent : XCPSS_DAQListError;
        break;
    case XCPSS_EventInfoSent:
        rowCmd = XCP_GET_DAQ_EVENT_INFO, *next = unknown || range ? XCPSS_DAQInfoDone : XCPSS_DAQListError;
        break;
    case XCPSS_SetPtrSent:
        rowCmd = XCP_SET_DAQ_PTR, *next = XCPSS_PgmError;
        break;
    case XCPSS_AllocDAQSent:
    case XCPSS_AllocODTSent:
        rowCmd = cmd == XCP_ALLOC_DAQ ? XCP_ALLOC_DAQ : XCP_ALLOC_ODT, *next = XCPSS_PgmError;
        break;
    case XCPSS_AllocEntrySent:
        rowCmd = XCP_ALLOC_ODT_ENTRY, *next = XCPSS_PgmError;
        break;
    case XCPSS_WriteDAQSent:
        rowCmd = XCP_WRITE_DAQ, *next = XCPSS_PgmError;
        break;
    case XCPSS_SetModeSent:
        rowCmd = XCP_SET_DAQ_LIST_MODE, *next = XCPSS_PgmError;
        break;
    case XCPSS_SelectSent:
        rowCmd = XCP_START_STOP_DAQ_LIST, *next = XCPSS_PgmError;
        break;
    case XCPSS_StartSyncSent:
        rowCmd = XCP_START_STOP_SYNCH, *next = XCPSS_PgmError;
        break;
    case XCPSS_ClockSent:
        rowCmd = XCP_GET_DAQ_CLOCK, *next = unknown ? XCPSS_StartSync : XCPSS_PgmError;
        break;
    default:
        return false;
    }
    // An error to some other command, such as one from the GUI, leaves the session where it waits.
    // The result is still true, so the error goes through the error table.
    if (cmd != rowCmd) *next = ss;
    return true;
}

// Carries out the action of an error (ProtocolStatus 38); code receives the GUI status.
void carryOut(int ecu, int tag, const uint8_t *R, const uint8_t *C, int *code)
{
    tVK_XCP_Ecu &e = VK_XCP[ecu];
    switch (e.ErrAction) {
    case XCP_Act_Display:
        char text[32];
        LogErrF(EC_General, "XCP: %s", VK_XCP_ErrCode2Str(R[2], text, sizeof text));
        *code = GuiCmdError;
        e.ProtocolStatus = XCPPS_Finished;
        return;
    case XCP_Act_Repeat2x:
    case XCP_Act_RepeatNx: {
        // The counter is kept per pre-action, and an index outside the table falls back to 0 so
        // that RepeatCount is not overrun.
        const int pre = e.ErrPreAction >= 0 && e.ErrPreAction < XCP_nPreActions ? e.ErrPreAction : 0;
        const int limit = e.ErrAction == XCP_Act_Repeat2x ? e.Repeat2xMax : e.RepeatNxMax;
        // Counted before the test: from 0 and with a limit of 2, two repeats go out and the third
        // attempt gives up.
        if (++e.RepeatCount[pre] > limit) {
            // Giving up returns the session to the resting state below it: disconnected while
            // connecting, connected during set-up, and running once a measurement was running. In
            // the last case the start delays are taken anew.
            if (e.SessionStatus <= XCPSS_ConnectSent) {
                e.SessionStatus = XCPSS_Disconnected;
            } else if (e.SessionStatus < XCPSS_Running) {
                e.SessionStatus = XCPSS_Connected;
            } else {
                e.SessionStatus = XCPSS_Running;
                e.DAQStartDelay = startClock(e) - e.DAQStartTime;
                e.DAQStartDelayWC = startClockWC(e) - e.DAQStartTimeWC;
            }
            *code = GuiCmdNotSent;
            e.ProtocolStatus = XCPPS_Finished;
            return;
        }
        // after a SYNCH the command that failed is repeated, not the SYNCH (whatever the SYNCH
        // was answered with)
        const bool afterSynch = C[1] == XCP_SYNCH && pre >= XCP_Pre_Synch && pre <= XCP_Pre_SynchPgmNext;
        if (R[1] != XCP_PID_ERR && !afterSynch) {
            e.ProtocolStatus = XCPPS_Finished;
            return;
        }
        // receive kept the failed command in ErrCmd and never overwrites it with a SYNCH, so the
        // right command is at hand after the SYNCH.
        const uint8_t *cmd = afterSynch ? e.ErrCmd : C;
        if (vkXcp_Send(ecu, tag, cmd[1], cmd + 2, cmd[0]) < 0 && tag == XCPTag_GUI) sendCmdStat(ecu, tag, GuiCmdNotSent, cmd, -1);
        // Set again after the send, so that the next answer is evaluated as the one to the
        // repeated command.
        e.ProtocolStatus = XCPPS_Sent;
        if (tag == XCPTag_GUI) *code = GuiCmdRepeated;
        return;
    }
    case XCP_Act_Restart:
    // Both actions abort the session and differ only in the logged text; no CONNECT is sent from
    // here.
    case XCP_Act_Terminate:
        LogErrF(EC_General, e.ErrAction == XCP_Act_Restart ? "XCP: Restarting Session" : "XCP: Session Terminated");
        e.ProtocolStatus = XCPPS_Finished;
        abortSession(ecu);
        return;
    default:
        e.ProtocolStatus = XCPPS_Finished;
        return;
    }
}

// Steps 9 and 10: an unresolvable error, then the end of the handling.
void finish(int ecu, int *code)
{
    tVK_XCP_Ecu &e = VK_XCP[ecu];
    // An unresolvable error runs through both blocks: the session is aborted, then the protocol
    // goes idle and the repeat counters start from 0.
    if (e.ProtocolStatus == XCPPS_Unresolvable) {
        e.ProtocolStatus = XCPPS_Finished;
        abortSession(ecu);
        *code = GuiCmdError;
    }
    if (e.ProtocolStatus == XCPPS_Finished) {
        e.ProtocolStatus = XCPPS_Idle;
        memset(e.RepeatCount, 0, sizeof e.RepeatCount);
    }
}

// One delivered response (or time-out) through the receive loop.
void receive(int ecu, int tag, const uint8_t *R, const uint8_t *C, int rc)
{
    tVK_XCP_Ecu &e = VK_XCP[ecu];
    int code = 0;
    // A time-out skips the evaluation and goes straight to the error table, whatever
    // ProtocolStatus was; absorbs is not asked, so the session state stays until the action
    // decides.
    if (rc == XCP_CmdTimeout) {
        e.ProtocolStatus = XCPPS_Classify;
        // (a SYNCH is the handling of the command before it, which is the one unanswered)
        if (C[1] != XCP_SYNCH && C[1] != 0) e.UnansweredCmd = C[1], e.LostConn = 0;
    }
    // An answer is evaluated only while a command is marked as sent. An error that absorbs does
    // not know stays at XCPPS_Evaluate and reaches VK_XCP_CTO_EvalRx, which is how a refused
    // CLEAR_DAQ_LIST or a refused stop is handled there.
    if (e.ProtocolStatus == XCPPS_Sent) {
        e.ProtocolStatus = XCPPS_Evaluate;
        if (R[1] == XCP_PID_ERR) {
            const int E = R[2];
            if (C[1] == XCP_CONNECT && e.SessionStatus == XCPSS_ConnectSent) {
                char text[64];
                snprintf(e.ConnectAnswer, sizeof e.ConnectAnswer, "the error 0x%02X (%s)", E,
                         VK_XCP_ErrCode2Str(E, text, sizeof text));
            }
            if (E == XCP_ERR_CMD_UNKNOWN) e.Xcp->CmdSupported[C[1]] = 0;
            int next;
            if (absorbs(e.SessionStatus, C[1], E, &next)) {
                e.ProtocolStatus = XCPPS_Classify;
                // The command and code are noted on entry into the error state, because sendStep
                // logs them later, when the answer is gone.
                if (next == XCPSS_PgmError && e.SessionStatus != XCPSS_PgmError) {
                    e.PgmErrCmd = C[1];
                    e.PgmErrCode = (uint8_t)E;
                }
                e.SessionStatus = next;
            }
        }
    }
    if (e.ProtocolStatus == XCPPS_Classify) {
        // The first parameter byte goes along, or 0 when the command had none, so that no leftover
        // byte is taken for a parameter.
        e.ErrPreAction = XCP_GetCmdErrAction(e.Xcp, R[2], C[1], C[0] > 0 ? C[2] : 0, &e.ErrAction);
        if (C[1] != XCP_SYNCH) memcpy(e.ErrCmd, C, XCP_CmdBufSize); // what a SYNCH is followed by
        e.ProtocolStatus = XCPPS_Known;
    }
    switch (e.ProtocolStatus) {
    case XCPPS_Known:
        switch (e.ErrPreAction) {
        case XCP_Pre_None:
            e.ProtocolStatus = XCPPS_Act;
            break;
        // The wait blocks nothing: the timer is started here and checked by VK_XCP_CTO_Eval in
        // later cycles. Answer and command are copied because R and C are local buffers of that
        // caller and are gone by then.
        case XCP_Pre_WaitT7:
            e.ErrWait->Start = SysGetTime();
            e.ErrWait->Duration = XCP_GetTimingParam(e.Xcp, 7);
            e.ErrWait->Active = 1;
            e.ErrTag = tag;
            memcpy(e.ErrRes, R, XCP_ResBufSize);
            memcpy(e.ErrCmd, C, XCP_CmdBufSize);
            e.ProtocolStatus = XCPPS_WaitT7;
            break;
        case XCP_Pre_Synch:
        case XCP_Pre_SynchMTA:
        case XCP_Pre_SynchDlNext:
        case XCP_Pre_SynchWriteDAQ:
        case XCP_Pre_SynchPgmNext:
            if (++e.RepeatCount[e.ErrPreAction] > e.Repeat2xMax) {
                e.ProtocolStatus = XCPPS_Unresolvable;
                break;
            }
            e.ErrWait->Active = 0;
            send(ecu, tag, XCP_SYNCH, nullptr, 0);
            // Replaces the XCPPS_Sent that vkXcp_Send has set. Otherwise the ECU's answer to the
            // SYNCH, itself an error packet, would be classified as a new failure.
            e.ProtocolStatus = XCPPS_SynchSent;
            break;
        case XCP_Pre_AccessLocked:
        case XCP_Pre_Sequence:
        case XCP_Pre_DAQRunning:
        case XCP_Pre_DAQAlloc:
            // For these pre-actions nothing is sent: with XCP_Act_None, carryOut just ends the
            // handling, and the session goes on from the state that absorbs chose.
            e.ErrAction = XCP_Act_None;
            e.ProtocolStatus = XCPPS_Act;
            break;
        default:
            e.ProtocolStatus = XCPPS_Unresolvable;
            break;
        }
        break;
    case XCPPS_SynchSent:
        // the SYNCH's answer is ERR_CMD_SYNCH, or its time-out; any other answer ends the
        // pre-action as well, so that the engine does not stall waiting for another
        if (e.ErrPreAction < XCP_Pre_Synch || e.ErrPreAction > XCP_Pre_SynchPgmNext)
            e.ProtocolStatus = XCPPS_Unresolvable;
        else
            e.ProtocolStatus = XCPPS_Act;
        break;
    case XCPPS_Evaluate:
        break;
    default:
        // An answer that arrives in any other status, for instance during the T7 wait, cannot be
        // placed, and finish then aborts the session.
        e.ProtocolStatus = XCPPS_Unresolvable;
        break;
    }
    if (e.ProtocolStatus == XCPPS_Act) carryOut(ecu, tag, R, C, &code);
    finish(ecu, &code);
    if (e.ProtocolStatus == XCPPS_Evaluate) {
        VK_XCP_CTO_EvalRx(ecu, tag, R, C, &code);
        if (e.RespCallback != nullptr) {
            auto cb = e.RespCallback;
            // The callback is good for one answer. It is cleared before the call so that it can
            // itself send a command with a new callback without losing it.
            e.RespCallback = nullptr;
            cb(ecu, R[1], R + 2, R[0] > 0 ? R[0] - 1 : 0, C[1], C + 2, C[0], e.SessionStatus);
        }
    }
    // On success the GUI gets the answer from its packet identifier on, R[0] + 1 bytes; with any
    // other code it gets the parameters of the command that failed. Code 0 means there is nothing
    // to tell.
    if (code != 0 && (tag == XCPTag_GUI || tag == XCPTag_Sequence))
        zid_send_cmd_stat(ecu, code, C[1], code == GuiCmdOk ? R + 1 : C + 2, code == GuiCmdOk ? R[0] + 1 : C[0], rc);
}

} // namespace

int vkXcp_Send(int ecu, int tag, int cmd, const uint8_t *params, int nParams)
{
    if (!vkXcp_ValidEcu(ecu) || VK_XCP[ecu].Xcp == nullptr) return -1;
    tVK_XCP_Ecu &e = VK_XCP[ecu];
    e.LastCmd = (uint8_t)cmd;
    // Sent before the command leaves: a cycle beside a test-run start on a thread of its own may
    // take the answer before this thread runs on, and it evaluates an answer only in this state.
    e.ProtocolStatus = XCPPS_Sent;
    const int rc = XCP_SendCTO(e.Xcp, tag, cmd, params, nParams);
    // One refused command is kept per ECU. The limit of XCP_MaxCTO - 2 leaves room for the length
    // and command bytes in front, and ProtocolStatus stays at sent because an outcome is still to
    // come. Any other failure, or a second refusal meanwhile, goes back to idle.
    if (rc == XCP_ErrRingFull && !e.Refused && nParams >= 0 && nParams <= XCP_MaxCTO - 2) {
        // never answered: taken as a time-out at the next engine step
        e.Refused = 1;
        e.RefusedTag = tag;
        e.RefusedCmd[0] = (uint8_t)nParams;
        e.RefusedCmd[1] = (uint8_t)cmd;
        if (nParams > 0) memcpy(e.RefusedCmd + 2, params, (size_t)nParams);
        // The rest is cleared so that no bytes of an earlier command are read as parameters when
        // this one is classified.
        memset(e.RefusedCmd + 2 + nParams, 0, (size_t)(XCP_CmdBufSize - 2 - nParams));
        return rc;
    }
    if (rc < 0) e.ProtocolStatus = XCPPS_Idle;
    return rc;
}

int VK_XCP_CTO_Eval(int ecu)
{
    if (!vkXcp_ValidEcu(ecu) || VK_XCP[ecu].Xcp == nullptr) return -1;
    tVK_XCP_Ecu &e = VK_XCP[ecu];
    int tag = XCPTag_Engine;
    uint8_t R[XCP_ResBufSize], C[XCP_CmdBufSize];
    // All waiting answers are taken before the session sends again, so one call can handle several
    // answers but makes only one session step.
    for (;;) {
        int t = 0;
        int rc = XCP_RecvCTO(e.Xcp, &t, R, C);
        if (rc == XCP_LateAnswer) {
            // its command was given up at its time-out; read as the answer to the one after it,
            // it would be taken for that command's answer (or its error)
            vkXcp_PeerFault(e, "answer after its command's time-out",
                            "XCP ECU #%d (%s): a late answer to %s dropped (PID 0x%02X, %d bytes, after the command's "
                            "time-out of %.3f s)",
                            ecu, e.Name, a2l_XCP_CmdToStr(C[1]), R[1], R[0] + 1,
                            XCP_GetCmdTimeout(e.Xcp, C[1], 0));
            continue;
        }
        if (rc != 0 && rc != XCP_CmdTimeout) {
            // The kept command has its turn only when the protocol layer has nothing more to
            // deliver, so the answers to commands before it are handled first.
            if (!e.Refused) break;
            memcpy(C, e.RefusedCmd, sizeof C);
            t = e.RefusedTag;
            memset(R, 0, sizeof R);
            // Builds the packet an ECU would send with an error: R[0] is 1 for two bytes, followed
            // by the error identifier and the time-out code that the error table is asked for.
            R[0] = 1;
            R[1] = XCP_PID_ERR;
            R[2] = XCP_ERR_TIMEOUT;
            rc = XCP_CmdTimeout;
            // Cleared before receive runs, because the repeat sent from there may be refused again
            // and needs the place.
            e.Refused = 0;
        } else if (rc == 0 && t == 0) {
            // nothing was asked: a late answer, or one the ECU sent by mistake, changes no state
            vkXcp_PeerFault(e, "answer to no command", "XCP ECU #%d (%s): an answer to no command dropped (PID 0x%02X, %d bytes)",
                            ecu, e.Name, R[1], R[0] + 1);
            continue;
        }
        // The tag of the last answer is kept for sendStep, so the session's next command is
        // reported to whoever asked for the one before; without an answer it is the engine's own.
        tag = t;
        receive(ecu, tag, R, C, rc);
    }
    // When T7 has passed, the saved action is carried out with the saved answer and command, just
    // as receive would have done at once without a wait.
    if (e.ProtocolStatus == XCPPS_WaitT7 && e.ErrWait != nullptr &&
        SysGetTime() - e.ErrWait->Start > e.ErrWait->Duration) {
        e.ErrWait->Active = 0;
        e.ProtocolStatus = XCPPS_Act;
        int code = 0;
        carryOut(ecu, e.ErrTag, e.ErrRes, e.ErrCmd, &code);
        finish(ecu, &code);
        if (code != 0 && (e.ErrTag == XCPTag_GUI || e.ErrTag == XCPTag_Sequence))
            zid_send_cmd_stat(ecu, code, e.ErrCmd[1], e.ErrCmd + 2, e.ErrCmd[0], XCP_CmdTimeout);
    }
    // The statuses of error handling, such as XCPPS_Act with 38, lie above 31 and hold the session
    // back until the error is settled. A command under way (2) does not; there the waiting session
    // states keep sendStep from sending.
    if (e.ProtocolStatus <= 31 && e.ProtocolStatus >= 0) sendStep(ecu, tag);
    return 0;
}

void VK_XCP_CTO_EvalRx(int ecu, int tag, const uint8_t *R, const uint8_t *C, int *code)
{
    tVK_XCP_Ecu &e = VK_XCP[ecu];
    tXCP_ECU *x = e.Xcp;
    e.ProtocolStatus = XCPPS_Idle;
    const bool pos = R[1] != XCP_PID_ERR;
    const int cmd = C[1];
    if (pos) e.UnansweredCmd = 0; // a command repeated after its time-out was answered
    // An answer moves the session only if it is positive and belongs to the command the state
    // waits for. Answers to GUI commands sent in between therefore leave the sequence alone.
    auto row = [&](int c) { return pos && cmd == c; };
    switch (e.SessionStatus) {
    case XCPSS_ConnectSent:
        if (row(XCP_CONNECT)) {
            // the answer's byte order first: MAX_DTO is a word in it
            const uint8_t basic = R[3];
            // The low three bits of the answer's basic mode go to bits 4 to 6 of CommMode and its
            // bit 6 to bit 7: 0xC1 gives 0x90. The other bits of CommMode are kept.
            x->CommMode = (uint16_t)((x->CommMode & ~0xF0) | ((basic & 7) << 4) | (((basic >> 6) & 1) << 7));
            // the standard's least: a CONNECT answer of 8 bytes, MAX_CTO and MAX_DTO of 8 each
            // (0 would leave the parameters' values standing for a slave that cannot take them)
            const int nRes = R[0] + 1, maxCto = R[4], maxDto = rd16(x, R + 5);
            // The checks run in this order, and the log line below repeats it to name the value
            // that failed. Nothing is stored in MaxCTO or MaxDTO unless all three pass.
            const char *bad = nRes < 8 ? "bytes" : maxCto < 8 ? "MAX_CTO" : maxDto < 8 ? "MAX_DTO" : nullptr;
            if (bad != nullptr) {
                LogErrF(EC_General, "XCP ECU #%d (%s): CONNECT answer refused: %s %d, at least 8 expected", ecu,
                        e.Name, bad, nRes < 8 ? nRes : maxCto < 8 ? maxCto : maxDto);
                e.ConnectRefused = 1;
                e.SessionStatus = XCPSS_Disconnected;
                break;
            }
            x->MaxCTO = (uint8_t)maxCto;
            x->MaxDTO = (uint16_t)maxDto;
            e.SessionStatus = XCPSS_Connected;
        }
        break;
    case XCPSS_FreeDAQSent:
        e.SessionStatus = XCPSS_Cleared;
        break;
    case XCPSS_ClearDAQSent:
        if (row(XCP_CLEAR_DAQ_LIST)) {
            e.Pos++;
            e.SessionStatus = e.Pos < x->DAQ.nDaqList ? XCPSS_ClearDAQ : XCPSS_Cleared;
        } else {
            // A list the ECU will not clear does not stop the set-up: the remaining lists are left
            // and the session goes on with the DAQ queries.
            e.SessionStatus = XCPSS_Cleared;
        }
        break;
    case XCPSS_ProcInfoSent:
        if (row(XCP_GET_DAQ_PROCESSOR_INFO)) {
            processorInfo(ecu, R);
            e.SessionStatus = XCPSS_ResInfo;
        }
        break;
    case XCPSS_ResInfoSent:
        if (row(XCP_GET_DAQ_RESOLUTION_INFO)) {
            resolutionInfo(ecu, R);
            e.SessionStatus = XCPSS_ChooseList;
        }
        break;
    case XCPSS_ListInfoSent:
        if (row(XCP_GET_DAQ_LIST_INFO)) {
            if (e.Pos < x->DAQ.nDaqList) {
                tXCP_DAQList &l = x->DAQ.DaqList[e.Pos];
                // Only the low four bits come from the ECU; the upper half keeps what the
                // parameters gave. 0xA3 with an answer of 0x0C becomes 0xAC.
                l.Properties = (uint8_t)((l.Properties & 0xF0) | (R[2] & 0x0F));
                l.MaxOdt = R[3];
                l.MaxOdtEntries = R[4];
                l.FixedEvent = rd16(x, R + 5);
            }
            e.Pos++;
            e.SessionStatus = e.Pos < x->DAQ.nDaqList ? XCPSS_ListInfo : XCPSS_ChooseEvent;
        }
        break;
    case XCPSS_EventInfoSent:
        if (row(XCP_GET_DAQ_EVENT_INFO)) {
            if (e.Pos < x->DAQ.nEvent) {
                tXCP_Event &ev = x->DAQ.Event[e.Pos];
                ev.Direction = (uint8_t)((R[2] >> 2) & 3);
                ev.MaxDaqList = R[3];
                // a cycle the parameters give stands: an ECU may answer 0 ("not cyclic") for an
                // event that is, which would leave the measurement without a time-out
                if (!ev.CycleGiven) {
                    ev.TimeCycle = R[5];
                    ev.TimeUnit = R[6];
                }
                ev.Priority = R[7];
            }
            e.Pos++;
            e.SessionStatus = e.Pos < x->DAQ.nEvent ? XCPSS_EventInfo : XCPSS_DAQInfoDone;
        }
        break;
    case XCPSS_SetPtrSent:
        if (row(XCP_SET_DAQ_PTR)) e.SessionStatus = XCPSS_WriteDAQ;
        break;
    case XCPSS_AllocDAQSent:
    case XCPSS_AllocODTSent:
        if (row(e.SessionStatus == XCPSS_AllocDAQSent ? XCP_ALLOC_DAQ : XCP_ALLOC_ODT)) {
            // After ALLOC_DAQ the search starts at list 0, after an ALLOC_ODT behind the list just
            // served. When every dynamic list has its ODTs, a second pass from the first one
            // allocates the entries; the ECU gets all ODTs before any entry.
            if (e.SessionStatus == XCPSS_AllocODTSent) e.Pos++;
            e.Pos = (uint16_t)nextDynList(e, e.Pos);
            if (e.Pos < e.nPgmDAQ) {
                e.SessionStatus = XCPSS_AllocODT;
            } else {
                e.Pos = (uint16_t)nextDynList(e, 0);
                if (e.Pos < e.nPgmDAQ) e.PgmDAQ[e.Pos].ODTPos = 0;
                e.SessionStatus = e.Pos < e.nPgmDAQ ? XCPSS_AllocEntry : XCPSS_PgmPrepare;
            }
        }
        break;
    case XCPSS_AllocEntrySent:
        if (row(XCP_ALLOC_ODT_ENTRY)) {
            tDAQ_PgmDataDAQ &l = e.PgmDAQ[e.Pos];
            // ODTPos counts the ODTs of the current list here; when they are done, the next
            // dynamic list starts at ODT 0. XCPSS_PgmPrepare resets it before the writing uses it.
            l.ODTPos++;
            if (l.ODTPos < l.nODT) {
                e.SessionStatus = XCPSS_AllocEntry;
            } else {
                e.Pos = (uint16_t)nextDynList(e, e.Pos + 1);
                if (e.Pos < e.nPgmDAQ) {
                    e.PgmDAQ[e.Pos].ODTPos = 0;
                    e.SessionStatus = XCPSS_AllocEntry;
                } else {
                    e.SessionStatus = XCPSS_PgmPrepare;
                }
            }
        }
        break;
    case XCPSS_WriteDAQSent:
        if (row(XCP_WRITE_DAQ)) {
            tDAQ_PgmDataEntry *en = curEntry(e);
            if (en == nullptr) {
                e.SessionStatus = nextWrite(e, false);
                break;
            }
            en->Written = (uint8_t)(en->Written + (x->DAQ.MaxOdtEntrySizeDaq == 1 ? 1 : en->Size));
            // A partly written entry stays current and gets its next byte; a finished one hands
            // over to nextWrite, which picks the following entry, ODT or list.
            e.SessionStatus = en->Written < en->Size ? XCPSS_WriteDAQ : nextWrite(e, true);
        }
        break;
    case XCPSS_SetModeSent:
        if (row(XCP_SET_DAQ_LIST_MODE)) e.SessionStatus = XCPSS_Select;
        break;
    case XCPSS_SelectSent:
        if (row(XCP_START_STOP_DAQ_LIST) && e.Pos < e.nPgmDAQ) {
            e.PgmDAQ[e.Pos].State = 3;
            e.PgmDAQ[e.Pos].FirstPid = R[2];
            e.Pos++;
            // After the last list the state is left at XCPSS_SelectSent on purpose: with e.Pos at
            // the end, sendStep waits there for the storage and then reports success.
            if (e.Pos < e.nPgmDAQ) e.SessionStatus = XCPSS_SetMode;
        }
        break;
    case XCPSS_StartSyncSent:
        if (row(XCP_START_STOP_SYNCH)) {
            // a STIM send held when the last measurement stopped is none of this one's
            for (int i = 0; e.PgmDAQ != nullptr && i < e.nPgmDAQ; i++) e.PgmDAQ[i].StimWaiting = 0;
            zid_send_DAQ_StartStopStatus(ecu, 1);
            // The delay is the time from sending the start to its answer, on the clock that
            // DAQStartTime was taken from.
            e.DAQStartDelay = startClock(e) - e.DAQStartTime;
            e.DAQStartDelayWC = startClockWC(e) - e.DAQStartTimeWC;
            e.SessionStatus = XCPSS_Running;
        }
        break;
    case XCPSS_ClockSent:
        if (row(XCP_GET_DAQ_CLOCK)) {
            daqClock(ecu, R);
            e.SessionStatus = XCPSS_StartSync;
        }
        break;
    case XCPSS_StopSent:
        if (row(XCP_START_STOP_SYNCH)) {
            zid_send_DAQ_StartStopStatus(ecu, 0);
            e.SessionStatus = XCPSS_Stopped;
        } else if (!pos && cmd == XCP_START_STOP_SYNCH) {
            // refused: told at once with the ECU's code (left waiting, the stop would fail after
            // its time-out as if the ECU had been silent); the measurement ends on this side
            // all the same
            char text[32];
            LogWarnF(EC_General, "XCP: ECU #%d (%s) - Stopping DAQ failed (Recv from ECU: START_STOP_SYNCH, error 0x%02X: %s)",
                     ecu, e.Name, R[2], VK_XCP_ErrCode2Str(R[2], text, sizeof text));
            zid_send_DAQ_StartStopStatus(ecu, 0);
            e.SessionStatus = XCPSS_Stopped;
        }
        break;
    case XCPSS_Aborted:
    case XCPSS_Disconnected:
    case XCPSS_Connected:
    case XCPSS_ClearDAQ:
    case XCPSS_Cleared:
    case 21:
    case 23:
    case XCPSS_FreeDAQRefused:
    case XCPSS_ProcInfo:
    case XCPSS_ResInfo:
    case XCPSS_ListInfo:
    case XCPSS_EventInfo:
    case XCPSS_DAQInfoDone:
    case XCPSS_DAQInfoKnown:
    case XCPSS_DAQListError:
    case XCPSS_PgmStart:
    case XCPSS_PgmPrepare:
    case XCPSS_SetPtr:
    case XCPSS_AllocEntry:
    case XCPSS_WriteDAQ:
    case XCPSS_SetMode:
    case XCPSS_PgmError:
    case XCPSS_Programmed:
    case XCPSS_StartSync:
    case XCPSS_Clock:
    case XCPSS_Running:
    case XCPSS_Stop:
    case XCPSS_Stopped:
    case XCPSS_StorageEnded:
        break;
    default:
        LogErrF(EC_General, "XCP Rx Session status error (%#x) ???", e.SessionStatus);
        break;
    }
    // Any answer that gets this far counts as delivered, an error packet included; the GUI can
    // tell them apart by the identifier, which is sent along.
    if (tag == XCPTag_GUI) *code = GuiCmdOk;
}

int VK_XCP_CTO_Send(int ecu, int tag, int cmd, const uint8_t *params, int nParams)
{
    if (!vkXcp_ValidEcu(ecu)) return -1;
    const int rc = vkXcp_Send(ecu, tag, cmd, params, nParams);
    if (rc >= 0) return rc;
    if (tag == XCPTag_GUI) {
        uint8_t c[XCP_CmdBufSize] = {};
        // A parameter count that does not fit the buffer is reported as 0, so neither this copy
        // nor the message reads beyond valid bytes.
        c[0] = (uint8_t)(nParams > 0 && nParams < XCP_MaxCTO - 1 ? nParams : 0);
        c[1] = (uint8_t)cmd;
        if (c[0] > 0) memcpy(c + 2, params, c[0]);
        sendCmdStat(ecu, tag, GuiCmdNotSent, c, rc);
    }
    VK_XCP[ecu].ProtocolStatus = XCPPS_Idle;
    return -1;
}

int VK_XCP_CTO_Send2(int ecu, int tag, int cmd, const uint8_t *params, int nParams,
                     void (*callback)(int, int, const uint8_t *, int, int, const uint8_t *, int, int))
{
    if (!vkXcp_ValidEcu(ecu)) return -1;
    // Set before the send, because the answer may be taken on another thread before the send
    // returns. There is one place per ECU, so a second call replaces a callback still waiting.
    VK_XCP[ecu].RespCallback = callback;
    return VK_XCP_CTO_Send(ecu, tag, cmd, params, nParams);
}

void VK_XCP_StopDAQSession(int ecu, int disconnect, double t)
{
    if (!vkXcp_ValidEcu(ecu)) return;
    tVK_XCP_Ecu &e = VK_XCP[ecu];
    bool waitFailed = false;
    if (e.SessionStatus == XCPSS_Running) {
        // Cleared so that the text of vkXcp_Unanswered below speaks of this stop and not of an
        // older command.
        e.UnansweredCmd = e.LostConn = 0;
        e.SessionStatus = XCPSS_Stop;
        if (t > 0) {
            // t only chooses between waiting and not waiting; the length of the wait is the ECU's
            // own Timeout.
            waitFailed = VK_XCP_Wait(ecu, XCPSS_Programmed, 0, e.Timeout) != 0;
            // an ECU lost meanwhile ends the session without answering the stop (the closed
            // connection was warned of, not what it left unanswered)
            char why[300];
            vkXcp_Unanswered(e, why, sizeof why);
            if (waitFailed && why[0] == '\0') {
                char peer[128];
                vkXcp_Peer(e, peer, sizeof peer);
                snprintf(why, sizeof why, "not stopped within ErrorHandling.Timeout of %.3f s (%s)", e.Timeout, peer);
            }
            if (why[0] != '\0') LogWarnF(EC_General, "XCP: ECU #%d (%s) - Stopping DAQ failed (%s)", ecu, e.Name, why);
            // The GUI is told that the measurement has stopped even when the ECU never confirmed
            // it.
            if (waitFailed) zid_send_DAQ_StartStopStatus(ecu, 0);
        } else if (!disconnect) {
            zid_send_status(ecu);
            return;
        }
    }
    if (disconnect && e.SessionStatus > XCPSS_ConnectSent) {
        vkXcp_Send(ecu, XCPTag_Sequence, XCP_DISCONNECT, nullptr, 0);
        if (e.SessionStatus > XCPSS_Connected) {
            vkXcp_StorageTerminate(ecu);
            vkXcp_StorageEnd(ecu);
        }
        // The session counts as disconnected at once, without waiting for the answer to
        // DISCONNECT. The storage is ended before this, while the old status still tells that
        // there may be some.
        e.SessionStatus = XCPSS_Disconnected;
        (void)waitFailed; // the writer would be synchronised here
    } else {
        // A negative status, left by a failed session, is turned into a plain disconnected one,
        // and no command is sent for it.
        if (e.SessionStatus < 0) e.SessionStatus = XCPSS_Disconnected;
    }
    zid_send_status(ecu);
}

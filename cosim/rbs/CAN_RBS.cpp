// The CAN and CAN FD part of the rest-bus simulation as far as reading and starting go: the
// instance's CAN interface entries (CAN_If.<i>), the CAN settings of its bus description
// (gateway and PDU mode, the blocks of the interfaces with their CAN hooks, the container
// header byte order) with its frames, the routing table of gateway mode, the start and stop of
// the interfaces, and the print switches of CAN_RBS. Main thread.
#include "cosim/rbs/RBS_Internal.h"
#include "cosim/secoc/SecOC.h"

#include "core/rt/Log.h"
#include "cosim/canif/CANFrame.h"
#include "cosim/canif/CANIf.h"
#include "core/rt/SimCore.h"
#include "core/rt/InfoUtils.h"
#include "infofile/Info.h"
#include "sys/QOR_U8.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Frame prints of the CAN part (process-wide): CAN_RBS letters, overridden by the bus
// description.
struct tCANPrint {
    int Verbose;
    int Tx;
    int Rx;
} CANPrint;

} // namespace

int RBS_Init_FirstCAN(void)
{
    CANPrint = tCANPrint{};
    if (const char *e = QOR_U8_getenv("CAN_RBS")) {
        if (strchr(e, 'l') != nullptr) {
            CANPrint.Verbose = 1;
            CANPrint.Tx = strchr(e, 'T') != nullptr;
            CANPrint.Rx = strchr(e, 'R') != nullptr;
        }
    }
    rbs_clearRegistryCAN();
    return 0;
}

namespace {

// The bus description's settings and frames.
int iReadRBS_ConfigCAN(tInfo *d, tRBS *rbs)
{
    if (iGetIntOpt(d, "GatewayMode", 0) != 0) rbs->Flags |= RBS_GatewayMode;
    else rbs->Flags &= ~RBS_GatewayMode;
    if (iGetIntOpt(d, "PDUMode", 1) != 0) rbs->Flags |= RBS_PDUMode;
    else rbs->Flags &= ~RBS_PDUMode;
    CANPrint.Tx = iGetIntOpt(d, "LogFrames.Tx", CANPrint.Tx);
    CANPrint.Rx = iGetIntOpt(d, "LogFrames.Rx", CANPrint.Rx);
    CANPrint.Verbose = iGetIntOpt(d, "LogFrames", CANPrint.Tx || CANPrint.Rx);
    for (int i = 0; i < rbs->CAN.nIf; ++i) {
        tRBS_CANIf &c = rbs->CAN.If[i];
        int n = 0;
        for (;; ++n) {
            const std::string k = "Config.CAN_If." + std::to_string(n) + ".Prefix";
            const char *v = iGetStrOpt(d, k.c_str(), nullptr);
            if (v == nullptr) {
                n = i;
                break;
            }
            if (strcmp(v, c.Name) == 0) break;
        }
        c.CfgIndex = n;
        const std::string pk = "CAN_If." + std::to_string(n) + ".Config.Prefix";
        rbs_replace(&c.CfgPrefix, iGetStrOpt(d, pk.c_str(), nullptr));
        iReadRBS_HookFunc(d, rbs, pk.c_str(), "Config.RxHook", RBS_RegCAN, RBS_HookRx,
                          &rbs->CAN.RxHook, &rbs->CAN.RxHookArgs, nullptr, nullptr);
        iReadRBS_HookFunc(d, rbs, pk.c_str(), "Config.TxHook", RBS_RegCAN, RBS_HookTx,
                          &rbs->CAN.TxHook, &rbs->CAN.TxHookArgs, nullptr, nullptr);
        RBS_GetHookFuncCAN(rbs);
    }
    rbs->ContainerByteOrder = Str2ByteOrder(iGetStrOpt(d, "Config.Container", nullptr));
    return iReadRBS_SigFrames(d, rbs, "");
}

// An interface entry "<alias>" or "<name> M<kind> <slot> <channel> [<third>]", field by field as
// "%127s M%d %d %d %d" takes it (the name, then numbers up to the first that is not one), each
// number whole in the readers' grammar ("0x1" is 1, not 0 and an end): the fields read, or -1
// (why set) for a number that is none as a whole ("1x"). *extra: the words behind the last field.
int ifEntryFields(const char *v, char *name, int *num, std::string *why, std::string *extra)
{
    const std::vector<std::string> t = rbs_tokens(v);
    *extra = iWordsFrom(t, t.size() > 1 && t[1][0] == 'M' ? 5 : 1);
    name[0] = '\0';
    if (t.empty()) return -1; // no field: the list ends
    snprintf(name, 128, "%s", t[0].c_str());
    if (t.size() < 2 || t[1][0] != 'M') return 1;
    std::vector<std::string> nums;
    if (t[1].size() > 1) nums.push_back(t[1].substr(1));
    nums.insert(nums.end(), t.begin() + 2, t.end());
    static const char *const What[] = {"kind", "interface number", "channel", "third number"};
    int n = 1;
    for (size_t i = 0; i < nums.size() && i < 4; ++i, ++n) {
        const int rc = rbs_int(nums[i], &num[i]);
        if (rc < 0) {
            *why = rbs_whyField(What[i], nums[i], rc);
            return -2;
        }
        if (rc == 0) break;
    }
    return n;
}

} // namespace

int RBS_Param_GetCAN(tRBS *rbs, tInfo *inf, const char *prefix, int)
{
    const std::string p = prefix != nullptr ? prefix : "";
    rbs->CAN.nIf = 0;
    for (int i = 0; i < RBS_nCANIfMax; ++i) {
        const std::string key = p + "CAN_If." + std::to_string(i);
        bool found;
        const std::string text = rbs_value(inf, key, &found);
        if (!found) break;
        const char *v = text.c_str();
        tRBS_CANIf &c = rbs->CAN.If[i];
        // A restart reads the entry anew: what it received through stays with the old reading.
        if (c.RBS != nullptr && c.Slot >= 0 && c.Slot < CANIf_Mgr.nIfs) {
            CANIf_DeleteCallback(c.Slot, RBS_RecvCAN, &c);
            CANIf_DeleteCallbackFD(c.Slot, RBS_RecvCANFD, &c);
        }
        free(c.CfgPrefix);
        c = tRBS_CANIf{};
        c.RBS = rbs;
        c.Third = -1;
        int num[4] = {0, 0, 0, -1};
        std::string why, extra;
        const int n = ifEntryFields(v, c.Name, num, &why, &extra);
        if (n >= 0 && !extra.empty()) iExtraWordsWarn(inf, key.c_str(), extra.c_str());
        const int kind = num[0], slot = num[1], chan = num[2], third = num[3];
        snprintf(c.Where, sizeof c.Where, "key '%s', file '%s'", key.c_str(),
                 iGetFilename(inf));
        if (n == -2) {
            LogErrF(EC_Init, "RBS %d: CAN interface entry '%s' not read (%s), %s", rbs->Index, v, why.c_str(),
                    c.Where);
            return -1;
        }
        if (n == 1) {
            // The interfaces are read after the rest bus at start-up: the alias is resolved
            // when the instance starts; where they are read already (a restart), at once.
            c.ByAlias = 1;
            c.Kind = rbs->BusType == RBS_BusCANFD ? 1 : 0;
            c.Slot = -1;
            if (CANIf_Mgr.nIfs > 0 && rbs_resolveCANIf(rbs, c) != 0) return -1;
        } else if (n >= 4) {
            c.Kind = kind;
            c.Slot = slot;
            c.Channel = chan;
            c.Third = n == 5 ? third : -1;
        } else {
            break;
        }
        c.IfFD = c.Kind == 1;
        rbs->CAN.nIf = i + 1;
    }
    if (rbs->ConfigInf == nullptr || iReadRBS_ConfigCAN(rbs->ConfigInf, rbs) != 0) return -1;
    if (rbs->Flags & RBS_GatewayMode) iReadRBS_GwRoutingTableCAN(inf, (p + "GwRoute").c_str(), rbs);
    RBS_FrameDistribute(rbs);
    rbs_ensureRxQueue(rbs);
    return 0;
}

int isRxFrameCAN(const tRBS_Frame *f)
{
    return f != nullptr && f->RecvIf[0] >= 0;
}

int isTxFrameCAN(const tRBS_Frame *f)
{
    return f != nullptr && f->SendIf[0] >= 0;
}

int isGwFrameCAN(const tRBS_Frame *f)
{
    return isRxFrameCAN(f) && isTxFrameCAN(f);
}

int RBS_InitCAN(tRBS *)
{
    return 0;
}

namespace {

// Starts or stops the instance's CAN interfaces. A CAN interface layer without any interface
// (a run without the I/O configuration "can") leaves the instance without bus: the program's
// other runs go on with the project's rest bus idle instead of failing at its start.
int eachInterface(tRBS *rbs, int (*fn)(const char *))
{
    if (CANIf_Mgr.nIfs == 0) return 0;
    int rc = 0;
    for (int i = 0; i < rbs->CAN.nIf; ++i) {
        const tRBS_CANIf &c = rbs->CAN.If[i];
        if ((c.Kind == 0 || c.Kind == 1) && fn(c.Name) < 0) rc = -1;
    }
    return rc;
}

} // namespace

int rbs_resolveCANIf(tRBS *rbs, tRBS_CANIf &c)
{
    // Looked up without the layer's own warning, which would name neither key nor file.
    const tCANIf *ifc = CANIf_FindIf(c.Name);
    c.Slot = ifc != nullptr ? ifc->IfNum : -1;
    if (c.Slot >= 0) return 0;
    LogErrF(EC_Init, "RBS %d: Cannot find CAN Interface '%s' (%s) among the %d CAN interfaces",
            rbs->Index, c.Name, c.Where, CANIf_Mgr.nIfs);
    return -1;
}

namespace {

// Whether frame f goes out on interface entry k.
bool sendsOn(const tRBS *rbs, const tRBS_Frame *f, int k)
{
    if (!(rbs->Flags & RBS_GatewayMode)) return f->IfIndex == k;
    for (int i = 0; i < 4; ++i)
        if (f->SendIf[i] == k) return true;
    return false;
}

// CAN FD frames that go out on an interface that carries classic CAN only: sent as classic
// frames of at most 8 bytes. Said once per interface entry, naming the entry (and where it or
// the interface's timing is configured) and its frames (the first few of many and their
// number), so that a bus of many such frames still starts; a frame is named once.
void warnFDOnClassic(tRBS *rbs)
{
    for (int k = 0; k < rbs->CAN.nIf; ++k) {
        const tRBS_CANIf &e = rbs->CAN.If[k];
        const tCANIf *ifc = e.Slot >= 0 ? CANIf_GetIf(e.Slot) : nullptr;
        const bool classicEntry = e.Kind == 0, classicIf = ifc != nullptr && !ifc->CANFD_Flag;
        if (!classicEntry && !classicIf) continue;
        const int listed = 4; // frames named by name; the others counted
        std::string names;
        int n = 0;
        const tRBS_Frame *first = nullptr;
        for (int i = 0; i < rbs->nTxFrames; ++i) {
            tRBS_Frame *f = rbs->TxFrames[i];
            if (f->FDWarned || (!(f->IdFlags & RBS_EDL) && f->Length <= 8) || !sendsOn(rbs, f, k)) continue;
            f->FDWarned = 1;
            if (n == 0) first = f;
            if (++n > listed) continue;
            char one[160];
            snprintf(one, sizeof one, "%s%s (0x%x, %d bytes)", n > 1 ? ", " : "", f->Name,
                     static_cast<unsigned>(f->Id), f->Length);
            names += one;
        }
        if (n == 0) continue;
        char where[640];
        if (classicEntry)
            snprintf(where, sizeof where, "which the instance opened as classic CAN (%s)", e.Where);
        else
            snprintf(where, sizeof where,
                     "which carries classic CAN only (no key '%s.ConfigFD' in its CANIfParameters file '%s')",
                     ifc->Key != nullptr ? ifc->Key : "", CANIf_GetParamFile() != nullptr ? CANIf_GetParamFile() : "");
        if (n == 1)
            LogWarnF(EC_General,
                     "RBS %d: CAN FD frame %s (0x%x, %d bytes) goes out on CAN interface '%s', %s: sent "
                     "as a classic frame of at most 8 bytes",
                     rbs->Index, first->Name, static_cast<unsigned>(first->Id), first->Length, e.Name, where);
        else
            LogWarnF(EC_General,
                     "RBS %d: %d CAN FD frames go out on CAN interface '%s', %s: %s%s; sent as classic "
                     "frames of at most 8 bytes",
                     rbs->Index, n, e.Name, where, names.c_str(),
                     n > listed ? (", and " + std::to_string(n - listed) + " more").c_str() : "");
    }
}

} // namespace

namespace {

// The bytes a received frame must bring for what it carries: up to the last byte of its PDUs
// or signals, a container only up to its start (it goes with as much of its filling as it
// holds).
int neededLength(const tRBS *r, const tRBS_Frame *f)
{
    int need = 0;
    for (int i = 0; i < f->nItems; ++i) {
        int lo = 0, hi = -1;
        if (r->Flags & RBS_PDUMode) {
            const auto *p = static_cast<const tRBS_PDU *>(f->Items[i]);
            if (p == nullptr) continue;
            if (p->Kind == RBS_PDUContainer) hi = p->Position / 8 - 1;
            else if (p->BitLength > 0) rbs_bitsExtent(p->Position, p->BitLength, p->ByteOrder, &lo, &hi);
        } else {
            const auto *sg = static_cast<const tRBS_Sig *>(f->Items[i]);
            if (sg == nullptr || sg->Length <= 0) continue;
            rbs_bitsExtent(sg->StartBit, sg->Length, sg->ByteOrder, &lo, &hi);
            if (sg->UpdateBit >= 0 && sg->UpdateBit / 8 > hi) hi = sg->UpdateBit / 8;
        }
        if (hi + 1 > need) need = hi + 1;
    }
    return need;
}

} // namespace

int RBS_StartCAN(tRBS *rbs)
{
    for (int i = 0; i < rbs->nRxFrames; ++i) rbs->RxFrames[i]->RxNeed = neededLength(rbs, rbs->RxFrames[i]);
    if (CANIf_Mgr.nIfs == 0 && rbs->CAN.nIf > 0)
        Log("RBS %d: No CAN interfaces (I/O configuration \"can\" not selected): the instance "
            "runs without its bus\n",
            rbs->Index);
    if (CANIf_Mgr.nIfs == 0) return 0;
    // The interfaces may be read after the rest bus: the aliases of the one-word form and the
    // callbacks are taken at the start.
    int rc = 0;
    for (int i = 0; i < rbs->CAN.nIf; ++i) {
        tRBS_CANIf &c = rbs->CAN.If[i];
        if (c.ByAlias && c.Slot < 0 && rbs_resolveCANIf(rbs, c) != 0) rc = -1;
    }
    if (rc != 0) return rc;
    for (int i = 0; i < rbs->CAN.nIf; ++i) {
        tRBS_CANIf &c = rbs->CAN.If[i];
        const tCANIf *ifc = c.Slot >= 0 ? CANIf_GetIf(c.Slot) : nullptr;
        c.IfFD = c.Kind == 1 && (ifc == nullptr || ifc->CANFD_Flag);
    }
    rbs_registerCAN(rbs);
    warnFDOnClassic(rbs);
    return eachInterface(rbs, CANIf_Start);
}

int RBS_StopCAN(tRBS *rbs)
{
    for (int i = 0; i < rbs->nRxFrames; ++i) {
        tRBS_Frame *f = rbs->RxFrames[i];
        if (f->nBadLength > 1)
            Log("RBS %d: Frame %s (0x%x): %u frames received too short for their description\n",
                rbs->Index, f->Name, static_cast<unsigned>(f->Id), f->nBadLength);
        f->nBadLength = 0;
    }
    return eachInterface(rbs, CANIf_Stop);
}

void RBS_DeleteCAN(tRBS *) {}


// ---- the cycle: receiving, routing, deciding and sending ----
//
// The receive callbacks of the CAN interface layer only queue what they are given; the
// instance's receive step (the cycle's or its job's) takes the queue. Decoding thus always runs
// in the instance's own thread, after the input phase has applied its run state.

namespace {

struct tRxMsg {
    int Entry;
    uint32_t Id;
    unsigned char Flags; // RBS_IDE, RBS_EDL, RBS_BRS
    unsigned char Len;
    unsigned char Data[64];
};

// One queue per instance: written by the thread that dispatches the CAN interface layer, read
// by the instance's receive step; one writer, one reader.
struct tRxQueue {
    enum { Cap = 512 };
    tRxMsg Msgs[Cap];
    std::atomic<unsigned> Head{0}, Tail{0};
    std::atomic<unsigned> Dropped{0};
    int Warned = 0;
};
std::unique_ptr<tRxQueue> RxQueues[RBS_nMax];

tRxQueue *queueOf(const tRBS *r)
{
    const int i = rbs_indexOf(r);
    return i >= 0 ? RxQueues[i].get() : nullptr;
}

void ensureQueue(const tRBS *r)
{
    const int i = rbs_indexOf(r);
    if (i >= 0 && RxQueues[i] == nullptr) RxQueues[i] = std::make_unique<tRxQueue>();
}

int entryOf(const tRBS_CANIf *e)
{
    const tRBS *r = e->RBS;
    if (r == nullptr) return -1;
    const long i = e - r->CAN.If;
    return i >= 0 && i < r->CAN.nIf ? static_cast<int>(i) : -1;
}

tRBS_Frame *findRxFrame(const tRBS *r, uint32_t id, unsigned flags)
{
    for (int i = 0; i < r->nRxFrames; ++i) {
        tRBS_Frame *f = r->RxFrames[i];
        if (f->Id == id && (f->IdFlags & (RBS_IDE | RBS_EDL | RBS_BRS)) == flags) return f;
    }
    return nullptr;
}

int receive(tRBS_CANIf *e, int ifNum, uint32_t id, unsigned flags, const unsigned char *data, int len)
{
    const int entry = e != nullptr ? entryOf(e) : -1;
    if (entry < 0 || ifNum != e->Slot) return -1;
    tRBS *r = e->RBS;
    if (r->ReqState != RBS_StateRunning) return 1;
    const bool known = findRxFrame(r, id, flags) != nullptr;
    if (!known && !(r->Flags & RBS_GatewayMode)) return 1;
    tRxQueue *q = queueOf(r);
    if (q == nullptr) return 1;
    const unsigned head = q->Head.load(std::memory_order_relaxed);
    if (head - q->Tail.load(std::memory_order_acquire) >= tRxQueue::Cap) {
        q->Dropped.fetch_add(1, std::memory_order_relaxed);
        return 1;
    }
    tRxMsg &m = q->Msgs[head % tRxQueue::Cap];
    m.Entry = entry;
    m.Id = id;
    m.Flags = static_cast<unsigned char>(flags);
    m.Len = static_cast<unsigned char>(len);
    memcpy(m.Data, data, static_cast<size_t>(len));
    q->Head.store(head + 1, std::memory_order_release);
    return known ? 0 : 1;
}

void logMsg(const char *head, int slot, int channel, uint32_t id, const unsigned char *data, int len)
{
    if (!CANPrint.Verbose) return;
    char buf[64 * 3 + 160];
    int n = snprintf(buf, sizeof buf, "%s[%d/%d] 0x%03x at Time = %f; Length=%d\nData:", head, slot, channel,
                     static_cast<unsigned>(id), RBS_GetTime(), len);
    for (int i = 0; i < len && n < static_cast<int>(sizeof buf) - 4; ++i) n += snprintf(buf + n, sizeof buf - n, " %02x", data[i]);
    Log("%s\n", buf);
}

// One message to interface entry e: CAN FD with its DLC rounded up and the rest of the data
// filled; classic CAN at most 8 bytes.
int sendMsg(tRBS *r, const tRBS_CANIf &e, uint32_t id, unsigned flags, const unsigned char *data, int len)
{
    if (len < 0) len = 0;
    if (len > 64) len = 64;
    const unsigned char fillByte = static_cast<unsigned char>(r->InitTxDataValue);
    // A CAN FD entry on an interface of classic CAN sends classic frames (said at the start).
    if (e.Kind == 1 && e.IfFD) {
        tCANFD_Msg m{};
        m.Id = id & 0x1FFFFFFFu;
        m.IDE = (flags & RBS_IDE) ? 1 : 0;
        m.DLC = CAN_Len2DLC(static_cast<unsigned>(len < 0 ? 0 : len)) & 15;
        m.FDF = (flags & RBS_EDL) ? 1 : 0;
        m.BRS = (flags & RBS_BRS) ? 1 : 0;
        memset(m.Data, fillByte, sizeof m.Data);
        memcpy(m.Data, data, static_cast<size_t>(len));
        if (CANPrint.Tx) logMsg("\nTx", e.Slot, e.Channel, id, m.Data, static_cast<int>(CAN_DLC2Len(m.DLC)));
        return CANIf_SendFD(e.Slot, e.Channel, &m);
    }
    tCAN_Msg m{};
    const int n = len > 8 ? 8 : len;
    m.Id = id & 0x1FFFFFFFu;
    m.IDE = (flags & RBS_IDE) ? 1 : 0;
    m.DLC = static_cast<uint8_t>(n);
    memset(m.Data, fillByte, sizeof m.Data);
    memcpy(m.Data, data, static_cast<size_t>(n));
    if (e.Kind != 0 && e.Kind != 1) return CAN_Send_Dummy(e.Slot, e.Channel, &m);
    if (CANPrint.Tx) logMsg("\nTx", e.Slot, e.Channel, id, m.Data, n);
    return CANIf_Send(e.Slot, e.Channel, &m);
}

void routeFailed(uint32_t id, const tRBS_CANIf &src, const tRBS_CANIf &dst)
{
    LogWarnF(EC_General, "CAN: Failed to route frame %d from Slot %d Channel %d to Slot %d Channel %d \n",
             static_cast<int>(id), src.Slot, src.Channel, dst.Slot, dst.Channel);
}

void route(tRBS *r, int entry, uint32_t id, unsigned flags, const unsigned char *data, int len)
{
    const tRBS_CANIf &src = r->CAN.If[entry];
    for (int i = 0; i < r->CAN.nGwRoutesCAN; ++i) {
        const tRBS_GwRouteCAN &rt = r->CAN.GwRoutesCAN[i];
        if (rt.Src != &r->CAN.If[entry] || static_cast<uint32_t>(rt.Id) != id || rt.IdFlags != flags) continue;
        for (int k = 0; k < rt.nDst; ++k)
            if (rt.Dst[k] != nullptr && sendMsg(r, *rt.Dst[k], id, flags, data, len) < 0) routeFailed(id, src, *rt.Dst[k]);
        return;
    }
    if (!(r->Flags & RBS_GwRouteUnknown)) return;
    for (int k = 0; k < r->CAN.nIf; ++k)
        if (k != entry && sendMsg(r, r->CAN.If[k], id, flags, data, len) < 0) routeFailed(id, src, r->CAN.If[k]);
}

// A frame too short for what it carries (RxNeed): what lies beyond is not decoded and keeps its
// values. The first of each frame is warned about (frame, identifier, both lengths and the bus
// description), every one counted (ShortFrames, and by frame for the report at a run's end).
// Whoever sends on the bus sends them: never against the log's warning limit.
void checkLength(tRBS *r, tRBS_Frame *f, int len)
{
    const int need = f->RxNeed;
    if (len >= need) return;
    ++f->nBadLength;
    ++r->nShortFrames;
    char sender[LOG_PEER_NAME_LEN + 1];
    if (f->ECUName != nullptr && f->ECUName[0] != '\0')
        snprintf(sender, sizeof sender, "ECU %s (%s, 0x%x)", f->ECUName, f->Name, static_cast<unsigned>(f->Id));
    else
        snprintf(sender, sizeof sender, "%s (0x%x)", f->Name, static_cast<unsigned>(f->Id));
    if (LogPeerFaultF(&r->PeerFaults, EC_General, sender, "frame too short for its description",
                      "RBS %d: Frame %s (0x%x) received with %d bytes, its PDUs and signals reach %d "
                      "(bus description '%s'): what lies beyond is not decoded (further ones are counted)",
                      r->Index, f->Name, static_cast<unsigned>(f->Id), len, need,
                      r->ConfigFile != nullptr ? r->ConfigFile : ""))
        f->BadLengthWarned = 1;
}

void process(tRBS *r, const tRxMsg &m)
{
    const tRBS_CANIf &e = r->CAN.If[m.Entry];
    if (CANPrint.Rx) logMsg("\nRx", e.Slot, e.Channel, m.Id, m.Data, m.Len);
    tRBS_Frame *f = findRxFrame(r, m.Id, m.Flags);
    if (f == nullptr) {
        if (r->Flags & RBS_GatewayMode) route(r, m.Entry, m.Id, m.Flags, m.Data, m.Len);
        return;
    }
    checkLength(r, f, m.Len);
    memcpy(f->Data, m.Data, m.Len);
    f->RxLength = m.Len;
    if (r->CAN.RxHook != nullptr && r->CAN.RxHook(r, f, e.Slot, e.Channel, &r->CAN.RxHookArgs) < 0) return;
    if (r->CAN.CAN_Rx != nullptr && r->CAN.CAN_Rx(f, e.Slot, e.Channel) < 0) return;
    if (r->RxHook != nullptr && r->RxHook(r, f, &r->RxHookArgs) < 0) return;
    if (r->Frame_Rx != nullptr && r->Frame_Rx(f) < 0) return;
    RBS_InProcessFrame(r, e.Slot, e.Channel, f, f->Data, m.Len);
}

bool ecuOff(const tRBS *r, const tRBS_Frame *f)
{
    return (r->Flags & RBS_SupportECUDeactivation) && f->ECU != nullptr && f->ECU->State == 1 &&
           !((r->Flags & RBS_GatewayMode) && f->RxThisCycle);
}

bool validEntry(const tRBS *r, int entry)
{
    return entry >= 0 && entry < r->CAN.nIf;
}

void decide(unsigned cycle, tRBS *r, tRBS_Frame *f, int force)
{
    if (ecuOff(r, f)) return;
    if (r->Flags & RBS_PDUMode) {
        void **items = f->GwItems != nullptr ? f->GwItems : f->Items;
        for (int i = 0; i < f->nItems; ++i)
            if (items[i] != nullptr) RBS_OutMapPDUCAN(cycle, r, static_cast<tRBS_PDU *>(items[i]), force);
        return;
    }
    if (!force && !RBS_FrameTriggerEval(cycle, r, f)) {
        if (!RBS_FrameReadyToSendCycle(cycle, r, f)) return;
    } else if (!f->Cyclic &&
               f->CycleTime * SimCore.DeltaT > rbs_clock() + SimCore.DeltaT - f->LastSendTime) {
        return;
    }
    if (!f->DataReady) {
        RBS_OutMapFrame(cycle, r, f, f->Data);
        f->DataReady = 1;
    }
}

} // namespace

// A remote frame asks for data and carries none: it is never decoded (nor routed as data).
int RBS_RecvCAN(int ifNum, unsigned, tCAN_Msg *msg, void *data)
{
    if (msg == nullptr) return -1;
    if (msg->RTR) return 1;
    const int len = static_cast<int>(CAN_ClassicLen(msg->DLC));
    return receive(static_cast<tRBS_CANIf *>(data), ifNum, msg->Id & 0x1FFFFFFFu, msg->IDE ? RBS_IDE : 0, msg->Data, len);
}

int RBS_RecvCANFD(int ifNum, unsigned, tCANFD_Msg *msg, void *data)
{
    if (msg == nullptr) return -1;
    if (msg->RTR) return 1;
    const unsigned flags = (msg->IDE ? RBS_IDE : 0) | (msg->FDF ? RBS_EDL : 0) | (msg->BRS ? RBS_BRS : 0);
    // A classic frame carried in the FD record never has more than 8 bytes.
    const int len = static_cast<int>(msg->FDF ? CAN_DLC2Len(msg->DLC) : CAN_ClassicLen(msg->DLC));
    return receive(static_cast<tRBS_CANIf *>(data), ifNum, msg->Id, flags, msg->Data, len);
}

int CAN_Send_Dummy(int slot, int channel, tCAN_Msg *msg)
{
    const int v = CANPrint.Verbose;
    CANPrint.Verbose = 1;
    logMsg("\nTx", slot, channel, msg->Id, msg->Data, static_cast<int>(CAN_ClassicLen(msg->DLC)));
    CANPrint.Verbose = v;
    return -1;
}

int CAN_Recv_Dummy(void)
{
    return -1;
}

void RBS_InCAN(unsigned, tRBS *r)
{
    // The gateway's received-in-this-cycle marks belong to the cycle before.
    for (int i = 0; i < r->nRxFrames; ++i) r->RxFrames[i]->RxThisCycle = 0;
    if (tRxQueue *q = queueOf(r)) {
        unsigned tail = q->Tail.load(std::memory_order_relaxed);
        const unsigned head = q->Head.load(std::memory_order_acquire);
        for (; tail != head; ++tail) {
            const tRxMsg &m = q->Msgs[tail % tRxQueue::Cap];
            if (validEntry(r, m.Entry)) process(r, m);
        }
        q->Tail.store(tail, std::memory_order_release);
        const unsigned dropped = q->Dropped.exchange(0, std::memory_order_relaxed);
        if (dropped != 0 && !q->Warned) {
            q->Warned = 1;
            LogWarnF(EC_General, "RBS %d: %u received CAN frames dropped: more than %d arrived in one cycle",
                     r->Index, dropped, static_cast<int>(tRxQueue::Cap));
        }
    }
    if (r->Flags & RBS_SupportECUDeactivation)
        for (int i = 0; i < r->nECUs; ++i) {
            tRBS_ECU *ecu = r->ECUs[i];
            if (!ecu->IsTx || ecu->State == ecu->LastState) continue;
            // An ECU switched off sends nothing: its secured PDUs see the off state here, so
            // that switching it on again restarts their synchronisation.
            if (ecu->LastState == RBS_ECUActive && ecu->State == RBS_ECUInactive)
                for (int k = 0; k < ecu->nPDUs; ++k)
                    if (ecu->PDUs[k]->SecOCPDU != nullptr) ecu->PDUs[k]->SecOCPDU->LastECUState = RBS_ECUInactive;
            ecu->LastState = ecu->State;
        }
}

int RBS_OutMapCAN(unsigned cycle, tRBS *r)
{
    const bool gw = (r->Flags & RBS_GatewayMode) != 0;
    for (int i = 0; i < r->nTxFrames; ++i) {
        tRBS_Frame *f = r->TxFrames[i];
        if (gw) {
            for (int k = 0; k < 4 && f->SendIf[k] >= 0; ++k) {
                f->IfIndex = f->SendIf[k];
                decide(cycle, r, f, 0);
            }
        } else if (f->IfIndex >= 0) {
            decide(cycle, r, f, 0);
        }
    }
    if (gw)
        for (int i = 0; i < r->nRxFrames; ++i) {
            tRBS_Frame *f = r->RxFrames[i];
            if (!f->RxThisCycle) continue;
            for (int k = 0; k < 4 && f->SendIf[k] >= 0; ++k) {
                f->IfIndex = f->SendIf[k];
                decide(cycle, r, f, 1);
            }
        }
    return 0;
}

int RBS_OutFrameCAN(unsigned cycle, tRBS *r, tRBS_Frame *f, int entry)
{
    if (ecuOff(r, f) || !validEntry(r, entry)) return -1;
    const tRBS_CANIf &e = r->CAN.If[entry];
    if (e.Slot < 0 || e.Channel < 0) return -1;
    RBS_OutEncodeContainers(cycle, r, f);
    if (!f->DataReady) return -1;
    const int t = RBS_FrameTriggerEval(cycle, r, f);
    const double dt = SimCore.DeltaT;
    bool go;
    if (f->CycleTime < 0) go = f->RxThisCycle != 0;
    else if (f->Cyclic) go = RBS_FrameReadyToSendCycle(cycle, r, f) || t;
    else go = !t || f->CycleTime * dt <= rbs_clock() + dt - f->LastSendTime;
    if (!go) return -1;
    int len = f->Length;
    if (r->Flags & RBS_PDUMode) RBS_FrameDataLenUpdate(f, &len);
    if (len > 64) len = 64;
    if (len < 0) len = 0;
    if (RBS_OutEncodeFrame(cycle, r, f, f->Data, &len) != 0) return -1;
    if (f->Tx != nullptr && f->Tx(f) < 0) return -1;
    if (f->CAN_Tx != nullptr && f->CAN_Tx(f, e.Slot, e.Channel) < 0) return -1;
    if (r->TxHook != nullptr && r->TxHook(r, f, &r->TxHookArgs) < 0) return -1;
    if (r->Frame_Tx != nullptr && r->Frame_Tx(f) < 0) return -1;
    if (r->CAN.TxHook != nullptr && r->CAN.TxHook(r, f, e.Slot, e.Channel, &r->CAN.TxHookArgs) < 0) return -1;
    if (r->CAN.CAN_Tx != nullptr && r->CAN.CAN_Tx(f, e.Slot, e.Channel) < 0) return -1;
    sendMsg(r, e, f->Id, f->IdFlags & (RBS_IDE | RBS_EDL | RBS_BRS), f->Data, len);
    f->LastSendTime = rbs_clock();
    return 0;
}

void rbs_ensureRxQueue(tRBS *r)
{
    ensureQueue(r);
}

// Called when the instance starts: the receive callbacks.
void rbs_registerCAN(tRBS *r)
{
    for (int i = 0; i < r->CAN.nIf; ++i) {
        tRBS_CANIf &c = r->CAN.If[i];
        if (c.Slot < 0) continue;
        // The callbacks stay registered for the life of the program: registered once per entry,
        // of the entry's kind only. An entry read anew (a restart) may have changed its kind:
        // a callback of the other kind left behind would queue each frame twice.
        if (c.Slot < CANIf_Mgr.nIfs) {
            CANIf_DeleteCallback(c.Slot, RBS_RecvCAN, &c);
            CANIf_DeleteCallbackFD(c.Slot, RBS_RecvCANFD, &c);
        }
        // A classic interface hands its frames to classic callbacks only.
        if (c.Kind == 0 || (c.Kind == 1 && !c.IfFD)) CANIf_AddCallback(c.Slot, RBS_RecvCAN, &c);
        else if (c.Kind == 1) CANIf_AddCallbackFD(c.Slot, RBS_RecvCANFD, &c);
    }
}

void RBS_CleanupCAN(tRBS *rbs)
{
    // An instance that goes takes its callbacks along: they would look into its freed frames.
    for (int i = 0; i < rbs->CAN.nIf; ++i) {
        tRBS_CANIf &c = rbs->CAN.If[i];
        if (c.Slot < 0 || c.Slot >= CANIf_Mgr.nIfs) continue;
        CANIf_DeleteCallback(c.Slot, RBS_RecvCAN, &c);
        CANIf_DeleteCallbackFD(c.Slot, RBS_RecvCANFD, &c);
    }
    if (tRxQueue *q = queueOf(rbs)) q->Tail.store(q->Head.load());
    FreeRBS_GwRoutingTableCAN(rbs->CAN.GwRoutesCAN, rbs->CAN.nGwRoutesCAN);
    rbs->CAN.GwRoutesCAN = nullptr;
    rbs->CAN.nGwRoutesCAN = 0;
    for (int i = 0; i < RBS_nCANIfMax; ++i) {
        free(rbs->CAN.If[i].CfgPrefix);
        rbs->CAN.If[i].CfgPrefix = nullptr;
    }
    rbs->CAN.CAN_Rx = nullptr;
    rbs->CAN.CAN_Tx = nullptr;
}

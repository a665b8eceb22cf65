// XCP on CAN and CAN FD: one tXCPoCAN per ECU connection with its identifiers, its road (an
// interface of the CAN interface layer or the send hooks with slot and channel), its least data
// length and its receive ring. The ring has one producer (the dispatch, in the thread that runs
// the CAN layer's receive step or the caller's) and one consumer (Recv, the thread that steps
// the ECU): each writes its entry before it publishes its index with release order, and reads
// the other's index with acquire order. Frames are built on the stack; nothing allocates per
// frame.
#include "cosim/xcp/XCP_On_CAN.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SysTime.h"
#include "cosim/a2l/a2l_Info.h"
#include "cosim/canif/CANIf.h"
#include "infofile/Info.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

tXCP_CAN_SendFunc XCP_CAN_Send = XCP_CAN_Send_Dummy;
tXCP_CAN_SendFDFunc XCP_CAN_SendFD = XCP_CAN_SendFD_Dummy;

int XCP_CAN_Send_Dummy(int, int, tCAN_Msg *)
{
    return -1;
}

int XCP_CAN_SendFD_Dummy(int, int, tCANFD_Msg *)
{
    return -1;
}

namespace {

enum { RoadSlot = 0, RoadCANIf = 2 };
enum : uint32_t { GetSlaveIdCmd = 0xF2, GetSlaveIdSub = 0xFF };

struct tXCPoCAN_DAQListId {
    int16_t ListNo;
    uint32_t Id; // identifier key; 0 for a variable identifier
};

struct tXCPoCAN_RxEntry {
    uint32_t Key;
    uint8_t Len;
    uint8_t Data[64];
};

struct tXCPoCAN {
    uint32_t Broadcast, Master, Slave;
    char *Alias;       // CAN interface road (owned)
    uint8_t FD;        // a ConfigFD key was given
    int Road;          // RoadCANIf, RoadSlot
    int IfNum;         // interface number or slot
    int Channel;       //
    tXCP_CAN_SendFunc Send;
    tXCP_CAN_SendFDFunc SendFD;
    unsigned MaxDLCReq : 1;
    uint8_t MaxDLC;    // least data length [bytes]
    int nDAQList;
    tXCPoCAN_DAQListId *DAQList; // (owned)
    tXCPoCAN_RxEntry *Rx;        // XCPoCAN_RxSlots entries (owned)
    // Both indices in one word, so that Open and Close reset them together in one store: the
    // write index in the low half (moved by the producer), the read index in the high half
    // (moved by the consumer); each side changes only its own half, by compare and exchange.
    std::atomic<uint32_t> Idx;
    int CbIfNum;       // interface the callback is registered on, -1 none
    uint8_t CbFD;      // the registered callback is the CAN FD one
};

int Initialised;
int LogFrames;
double LogTimeBase;

double logTime()
{
    const double now = SysGetTime();
    if (LogTimeBase == 0) LogTimeBase = now;
    return now - LogTimeBase;
}

void logFrame(const char *dir, uint32_t id, const uint8_t *data, int n)
{
    char line[96 + 3 * 64];
    int pos = snprintf(line, sizeof line, "\n%s at Time = %f; Id=%03x; Length=%d\nData:", dir, logTime(),
                       (unsigned)(id & XCPoCAN_IdMask), n);
    for (int i = 0; i < n && pos < (int)sizeof line - 4; i++) pos += snprintf(line + pos, sizeof line - pos, " %02x", data[i]);
    Log("%s\n", line);
}

// A word of the key's value as a signed 32-bit integer, as the parameter readers take a whole
// number; outside that range, or none, 0 (warned of naming the word, the key and the file).
uint32_t readId(tInfo *inf, const std::string &key, const char *word)
{
    long v = 0;
    const int r = word != nullptr ? iTextWhole(word, INT32_MIN, INT32_MAX, &v) : 0;
    if (r == 1) return (uint32_t)(int32_t)v;
    if (r < 0) {
        const char *file = InfoGetFilename(inf);
        LogWarnF(EC_Init, "XCP on CAN: '%s', key '%s': '%s' is %s, 0 taken",
                 file != nullptr ? file : "(memory)", key.c_str(), word,
                 r == -2 ? "out of range (-2147483648 .. 2147483647)" : "no whole number of 32 bits");
    }
    return 0;
}

int readInt(tInfo *inf, const std::string &key, const char *word)
{
    return (int)readId(inf, key, word);
}

// A one-word value without its comment, def when the key is missing.
const char *valueOr(tInfo *inf, const std::string &key, const char *def)
{
    const char *v = iValueTextOpt(inf, key.c_str());
    return v != nullptr ? v : def;
}

// The DLC code of a CAN FD frame that carries at least n bytes.
uint8_t fdCode(int n)
{
    if (n <= 8) return (uint8_t)(n < 0 ? 0 : n);
    static const int len[7] = {12, 16, 20, 24, 32, 48, 64};
    for (int i = 0; i < 7; i++)
        if (n <= len[i]) return (uint8_t)(9 + i);
    return 15;
}

void unregister(tXCPoCAN *t)
{
    if (t->CbIfNum < 0) return;
    if (t->CbFD)
        CANIf_DeleteCallbackFD(t->CbIfNum, XCP_RecvCANFD, t);
    else
        CANIf_DeleteCallback(t->CbIfNum, XCP_RecvCAN, t);
    t->CbIfNum = -1;
}

void readDAQList(tXCPoCAN *t, tInfo *inf, const std::string &p)
{
    const char *nText = iValueTextOpt(inf, (p + "nDAQ_List").c_str());
    if (nText == nullptr) return;
    const int n = readInt(inf, p + "nDAQ_List", nText);
    if (n <= 0) return;
    auto *table = (tXCPoCAN_DAQListId *)realloc(t->DAQList, sizeof(tXCPoCAN_DAQListId) * (size_t)n);
    if (table == nullptr) {
        LogErrF(EC_General, "XCP on CAN Config: %s", strerror(errno != 0 ? errno : ENOMEM));
        return;
    }
    memset(table, 0, sizeof(tXCPoCAN_DAQListId) * (size_t)n);
    t->DAQList = table;
    t->nDAQList = n;
    const std::string key = p + "DAQ_List";
    int i = 0;
    for (const std::string &l : a2linfo_TextLines(inf, key.c_str())) {
        if (i >= n) break;
        const std::vector<std::string> w = a2linfo_Words(l.c_str());
        // the list's number, then FIXED and the identifier of its DTOs, or VARIABLE
        a2linfo_ExtraWords(inf, key.c_str(), w, w.size() >= 2 && w[1] == "FIXED" ? 3 : 2);
        table[i].ListNo = (int16_t)readInt(inf, key, w[0].c_str());
        if (w.size() >= 3 && w[1] == "FIXED") table[i].Id = readId(inf, key, w[2].c_str());
        i++;
    }
}

} // namespace

const tXCP_TPL XCP_On_CAN = {XCP_TPL_CAN,     XCPoCAN_Init,   XCPoCAN_DeclQuants, XCPoCAN_New,
                             XCPoCAN_Config,  XCPoCAN_Open,   XCPoCAN_Close,      XCPoCAN_Delete,
                             XCPoCAN_Uninit,  XCPoCAN_Recv,   XCPoCAN_Send,       XCPoCAN_Describe};

int XCPoCAN_Init(void)
{
    const char *e = getenv("XCPoCAN");
    LogFrames = e != nullptr && strchr(e, 'L') != nullptr;
    if (Initialised) return 0;
    if (XCP_CAN_Send == nullptr) {
        LogErrF(EC_Init, "XCP: Interface function not assigned (XCP_CAN_Send)");
        return -1;
    }
    LogTimeBase = 0;
    Initialised = 1;
    return 0;
}

void XCPoCAN_Uninit(void)
{
    Initialised = 0;
}

void XCPoCAN_DeclQuants(void) {}

void *XCPoCAN_New(struct tXCP_ECU *)
{
    auto *t = new (std::nothrow) tXCPoCAN{};
    if (t == nullptr) return nullptr;
    t->Rx = (tXCPoCAN_RxEntry *)calloc(XCPoCAN_RxSlots, sizeof(tXCPoCAN_RxEntry));
    if (t->Rx == nullptr) {
        delete t;
        return nullptr;
    }
    t->CbIfNum = -1;
    return t;
}

int XCPoCAN_Config(void *tp, tInfo *inf, const char *prefix)
{
    auto *t = (tXCPoCAN *)tp;
    if (t == nullptr) return -1;
    const std::string p = prefix != nullptr ? prefix : "";
    const char *alias = iGetStrOpt(inf, (p + "CAN_Interface").c_str(), nullptr);
    t->FD = iGetStrOpt(inf, (p + "ConfigFD").c_str(), nullptr) != nullptr;
    bool unknownIf = false;
    if (alias != nullptr && alias[0] != '\0') {
        char *copy = strdup(alias);
        if (copy == nullptr) {
            LogErrF(EC_General, "XCP on CAN Config: %s", strerror(ENOMEM));
            return -1;
        }
        free(t->Alias);
        t->Alias = copy;
        t->Road = RoadCANIf;
        // an interface the CAN layer lacks is named with the key that asks for it: every frame
        // the ECU is sent would be refused
        unknownIf = CANIf_FindIf(t->Alias) == nullptr;
        if (unknownIf) {
            const char *file = InfoGetFilename(inf), *ifFile = CANIf_GetParamFile();
            char where[600];
            if (ifFile != nullptr)
                snprintf(where, sizeof where, "the interfaces are those of '%s'", ifFile);
            else
                snprintf(where, sizeof where, "no CAN interfaces were read: they come with the option -io can");
            LogErrF(EC_Init, "XCP on CAN: '%s', key '%sCAN_Interface': no CAN interface '%s' (%s)",
                    file != nullptr ? file : "(memory)", p.c_str(), t->Alias, where);
        }
        t->IfNum = unknownIf ? -1 : CANIf_Open(t->Alias);
        t->Channel = 0;
        t->Send = CANIf_Send;
        t->SendFD = CANIf_SendFD;
    } else {
        t->Road = RoadSlot;
        t->IfNum = readInt(inf, p + "CAN_Slot", valueOr(inf, p + "CAN_Slot", "0"));
        t->Channel = readInt(inf, p + "CAN_Ch", valueOr(inf, p + "CAN_Ch", "0"));
        t->Send = XCP_CAN_Send;
        t->SendFD = XCP_CAN_SendFD;
    }
    const std::vector<std::string> ids = a2linfo_Words(iValueTextOpt(inf, (p + "IDs").c_str()));
    a2linfo_ExtraWords(inf, (p + "IDs").c_str(), ids, 3); // master, slave, broadcast
    t->Master = ids.size() > 0 ? readId(inf, p + "IDs", ids[0].c_str()) : 0;
    t->Slave = ids.size() > 1 ? readId(inf, p + "IDs", ids[1].c_str()) : 0;
    t->Broadcast = ids.size() > 2 ? readId(inf, p + "IDs", ids[2].c_str()) : 0;
    t->MaxDLCReq = readInt(inf, p + "MaxDLC_Req", valueOr(inf, p + "MaxDLC_Req", "0")) & 1;
    const int maxDlc = readInt(inf, p + "MaxDLC", valueOr(inf, p + "MaxDLC", "0"));
    t->MaxDLC = (uint8_t)(maxDlc > 0 ? (maxDlc > 64 ? 64 : maxDlc) : t->FD ? 64 : 8);
    readDAQList(t, inf, p);
    if (t->DAQList == nullptr && t->nDAQList > 0) return -1;
    if (unknownIf) {
        unregister(t);
        return -1;
    }
    if (t->Road == RoadCANIf) {
        CANIf_Start(t->Alias);
        if (t->CbIfNum != t->IfNum || t->CbFD != t->FD) {
            unregister(t);
            const int rc = t->FD ? CANIf_AddCallbackFD(t->IfNum, XCP_RecvCANFD, t)
                                 : CANIf_AddCallback(t->IfNum, XCP_RecvCAN, t);
            if (rc >= 0) {
                t->CbIfNum = t->IfNum;
                t->CbFD = t->FD;
            }
        }
    } else {
        unregister(t);
    }
    return 0;
}

int XCPoCAN_Open(void *tp)
{
    auto *t = (tXCPoCAN *)tp;
    if (t == nullptr) return -1;
    t->Idx.store(0, std::memory_order_release); // a frame being queued now may be lost
    return 0;
}

int XCPoCAN_Close(void *tp)
{
    return XCPoCAN_Open(tp);
}

void XCPoCAN_Delete(void *tp)
{
    auto *t = (tXCPoCAN *)tp;
    if (t == nullptr) return;
    unregister(t);
    free(t->Rx);
    free(t->Alias);
    free(t->DAQList);
    delete t;
}

int XCPoCAN_Send(void *tp, const uint8_t *packet, int len)
{
    auto *t = (tXCPoCAN *)tp;
    if (t == nullptr || len < 0) return -1;
    const bool getSlaveId = len >= 2 && packet[0] == GetSlaveIdCmd && packet[1] == GetSlaveIdSub;
    const uint32_t id = getSlaveId ? t->Broadcast : t->Master;
    const int least = t->MaxDLC > len ? t->MaxDLC : len;
    if (!t->FD) {
        if (t->Send == nullptr) return -1;
        tCAN_Msg m{};
        m.Id = id & XCPoCAN_IdMask;
        m.IDE = (id & XCPoCAN_IdExt) != 0;
        m.DLC = t->MaxDLCReq ? 8 : least & 15;
        memcpy(m.Data, packet, (size_t)(len > 8 ? 8 : len));
        if (LogFrames) logFrame("Tx --->", id, m.Data, CAN_ClassicLen(m.DLC));
        return t->Send(t->IfNum, t->Channel, &m);
    }
    if (t->SendFD == nullptr) return -1;
    tCANFD_Msg m{};
    m.Id = id & XCPoCAN_IdMask;
    m.IDE = (id & XCPoCAN_IdExt) != 0;
    m.FDF = m.BRS = (id & XCPoCAN_IdFD) != 0;
    m.DLC = t->MaxDLCReq ? 15 : fdCode(least);
    memcpy(m.Data, packet, (size_t)(len > 64 ? 64 : len));
    if (LogFrames) logFrame("Tx --->", id, packet, len > 64 ? 64 : len);
    return t->SendFD(t->IfNum, t->Channel, &m);
}

int XCPoCAN_Recv(void *tp, uint8_t *buffer, int *len)
{
    auto *t = (tXCPoCAN *)tp;
    if (t == nullptr) return -1;
    uint32_t cur = t->Idx.load(std::memory_order_acquire);
    const uint32_t rd = cur >> 16;
    if (rd == (cur & 0xFFFFu)) return -1;
    const tXCPoCAN_RxEntry &e = t->Rx[rd];
    memcpy(buffer, e.Data, e.Len);
    *len = e.Len;
    const uint32_t next = (rd + 1) % XCPoCAN_RxSlots;
    while (!t->Idx.compare_exchange_weak(cur, (cur & 0xFFFFu) | next << 16, std::memory_order_release,
                                         std::memory_order_acquire))
        if (cur >> 16 != rd) break; // emptied meanwhile
    return 0;
}

int XCPoCAN_Dispatch_CANFD_Msg(void *tp, const tCANFD_Msg *msg)
{
    auto *t = (tXCPoCAN *)tp;
    if (t == nullptr || msg == nullptr) return -1;
    const uint32_t key = msg->Id | (msg->IDE ? XCPoCAN_IdExt : 0u) | (msg->FDF ? XCPoCAN_IdFD : 0u);
    bool mine = key == t->Slave;
    for (int i = 0; !mine && t->DAQList != nullptr && i < t->nDAQList; i++) mine = t->DAQList[i].Id == key;
    if (!mine) return XCPoCAN_NotMine;
    const int n = (int)CAN_DLC2Len(msg->DLC);
    if (LogFrames) logFrame("Rx <---", key, msg->Data, n);
    uint32_t cur = t->Idx.load(std::memory_order_acquire);
    const uint32_t wr = cur & 0xFFFFu;
    const uint32_t next = (wr + 1) % XCPoCAN_RxSlots;
    if (next == cur >> 16) return XCPoCAN_QueueFull;
    tXCPoCAN_RxEntry &e = t->Rx[wr];
    e.Key = key;
    e.Len = (uint8_t)n;
    memcpy(e.Data, msg->Data, (size_t)n);
    while (!t->Idx.compare_exchange_weak(cur, (cur & 0xFFFF0000u) | next, std::memory_order_release,
                                         std::memory_order_acquire))
        if ((cur & 0xFFFFu) != wr) break; // emptied meanwhile: the frame is lost
    return 0;
}

int XCPoCAN_Dispatch_CAN_Msg(void *t, const tCAN_Msg *msg)
{
    if (msg == nullptr) return -1;
    tCANFD_Msg m{};
    m.Id = msg->Id & XCPoCAN_IdMask;
    m.IDE = msg->IDE;
    m.DLC = (uint8_t)CAN_ClassicLen(msg->DLC);
    memcpy(m.Data, msg->Data, 8);
    return XCPoCAN_Dispatch_CANFD_Msg(t, &m);
}

int XCP_RecvCAN(int ifNum, unsigned, tCAN_Msg *msg, void *tp)
{
    auto *t = (tXCPoCAN *)tp;
    if (t == nullptr || msg == nullptr || ifNum != t->IfNum) return -1;
    return XCPoCAN_Dispatch_CAN_Msg(t, msg);
}

int XCP_RecvCANFD(int ifNum, unsigned, tCANFD_Msg *msg, void *tp)
{
    auto *t = (tXCPoCAN *)tp;
    if (t == nullptr || msg == nullptr || ifNum != t->IfNum) return -1;
    return XCPoCAN_Dispatch_CANFD_Msg(t, msg);
}

namespace {

// An identifier key as messages show it: "0x7E0", "0x18DA00F1 (extended)".
std::string idText(uint32_t key)
{
    char b[40];
    CANIf_IdText(key, b, sizeof b);
    return b;
}

} // namespace

void XCPoCAN_Describe(const void *tp, char *buf, int size)
{
    const auto *t = (const tXCPoCAN *)tp;
    char where[96];
    if (t->Road == RoadCANIf)
        snprintf(where, sizeof where, "interface '%s'", t->Alias != nullptr ? t->Alias : "");
    else
        snprintf(where, sizeof where, "slot %d channel %d", t->IfNum, t->Channel);
    snprintf(buf, (size_t)size, "%s %s, master %s, slave %s", t->FD ? "CAN FD" : "CAN", where,
             idText(t->Master).c_str(), idText(t->Slave).c_str());
}

void XCPoCAN_GetInfo(const void *tp, tXCPoCAN_Info *info)
{
    const auto *t = (const tXCPoCAN *)tp;
    *info = tXCPoCAN_Info{};
    if (t == nullptr) return;
    *info = {t->Master, t->Slave,     t->Broadcast, t->FD, t->Road, t->IfNum, t->Channel,
             (int)t->MaxDLCReq, t->MaxDLC, t->nDAQList};
}

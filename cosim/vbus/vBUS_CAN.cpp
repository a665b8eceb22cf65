// Virtual CAN module: frames packed into vCAN messages of the virtual bus and unpacked from
// them, the nodes' identifier filters, the bus-load estimate and the bus quantities, and the
// module's place in the CAN interface layer. Set-up on the main thread; receive and the load
// estimate in the CAN layer's cycle; nothing here allocates per cycle.
#include "cosim/vbus/vBUS_CAN.h"

#include "core/dict/DataDict.h"
#include "core/rt/VKThread.h"
#include "cosim/canif/CANIf.h"
#include "cosim/vbus/VK_vBUS.h"

#include <cstdio>
#include <cstring>

namespace {

int FirstInitPending = 1; // the next initialisation sets the buses up anew

// Bus and node of a vCAN interface: false for a number outside the buses and nodes.
bool busNode(int ifNum, int *bus, int *node)
{
    const tCANIf *c = CANIf_GetIf(ifNum);
    if (c == nullptr) return false;
    *bus = c->Slot;
    *node = c->Channel;
    return !checkBusIdNode(*bus, *node);
}

// The buses set up; -1 when VK_vBUS_PORT is no whole number ("4321x" is not 4321: said).
int firstInit(void)
{
    int ok = 1;
    const int p = vbus_EnvInt("vCAN", "VK_vBUS_PORT", 4321, 1, &ok);
    const int rc = ok ? 0 : -1;
    const int base = p <= 65535 - vBUS_nBus ? p : 4321;
    for (int i = 0; i < vBUS_nBus; ++i) {
        tVK_vBUS *b = vBUS_getVK_vBUS(i);
        b->NomRate = 500000;
        b->DataRate = 1000000;
        b->Listen = -1;
        b->Port = base + i;
        b->TxLen = b->TxSentLen = b->RxLen = 0;
        if (b->Mutex == nullptr) VKTh_MutexInit(&b->Mutex);
        for (tVBusNode &n : b->Nodes) n = tVBusNode{};
        for (tVBusPeer &peer : b->Peers) {
            peer.State = 0;
            peer.Sock = -1;
            peer.AsmLen = peer.BacklogLen = 0;
        }
    }
    FirstInitPending = 0;
    return rc;
}

void put32le(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t get32le(const uint8_t *p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// A vCAN message of an identifier word, flag byte and data: appended to the bus (Tx counted).
int sendMsg(int bus, uint32_t idWord, uint8_t flags, const uint8_t *data, unsigned len)
{
    uint8_t m[vBUS_HdrSize + 5 + 64];
    memcpy(m, "vCAN", 4);
    m[4] = 0;
    m[5] = 1;
    m[6] = static_cast<uint8_t>((len + 5) >> 8);
    m[7] = static_cast<uint8_t>(len + 5);
    put32le(m + 8, idWord);
    m[12] = flags;
    memcpy(m + 13, data, len);
    tVK_vBUS *b = vBUS_getVK_vBUS(bus);
    return vbus_Append(bus, m, vBUS_HdrSize + 5 + static_cast<int>(len), &b->TxCnt) > 0 ? 1 : -1;
}

// Whether a filter takes a frame: an extended-only filter no standard frame, an FD-only
// filter no classic frame, and the identifier bits its mask tests.
bool accepts(const tVBusFilter &f, uint32_t id, bool ext, bool fd)
{
    if ((f.Code & vCAN_FilterExt) && !ext) return false;
    if ((f.Code & vCAN_FilterFD) && !fd) return false;
    return ((id ^ f.Code) & f.Mask & vCAN_IdMask) == 0;
}

bool anyAccepts(const tVBusNode &n, uint32_t id, bool ext, bool fd)
{
    for (int i = 0; i < n.nFilters; ++i)
        if (accepts(n.Filters[i], id, ext, fd)) return true;
    return false;
}

// The head of a vCAN message as read from the bus.
struct tVCANFrame {
    uint32_t Id;
    bool Ext, RTR, FD;
    unsigned DLC;
    uint8_t Flags;
    unsigned Avail; // data bytes the message carries
};

// The node's next vCAN message that one of its filters takes (a classic node takes no CAN FD
// frame), its payload in p: false when the node has none left in this cycle.
bool nextFrame(int bus, int node, bool fdNode, uint8_t *p, tVCANFrame *f)
{
    const tVBusNode &nd = vBUS_getVK_vBUS(bus)->Nodes[node];
    for (;;) {
        const int n = vBUS_Recv(bus, node, p, vBUS_vCAN);
        if (n <= 0) return false;
        if (n < 5) continue; // no room for the identifier word and flags
        const uint32_t w = get32le(p);
        f->Flags = p[4];
        f->FD = (f->Flags & vCAN_FDF) != 0;
        if (f->FD && !fdNode) continue;
        f->Ext = (w & vCAN_IDE) != 0;
        f->RTR = (w & vCAN_RTR) != 0;
        f->Id = w & vCAN_IdMask;
        f->DLC = f->Flags & 15;
        f->Avail = static_cast<unsigned>(n - 5);
        if (anyAccepts(nd, f->Id, f->Ext, f->FD)) return true;
    }
}

void declQuants(int bus, tVK_vBUS *b)
{
    tDDefault *df = DDefaultCreate("vCAN.Channel_%d.", bus);
    DDefUInt(df, "Rx", "", &b->RxCnt, DDictPlace_None);
    DDefUInt(df, "Tx", "", &b->TxCnt, DDictPlace_None);
    DDefDouble(df, "Busload", "%", &b->Busload, DDictPlace_None);
    DDefInt(df, "PeerFaults", "", &b->Faults.nFault, DDictPlace_None);
    DDefaultDelete(df);
    b->QuantsDeclared = 1;
}

} // namespace

void vCAN_Install(void)
{
    tCANIfVBus &v = CANIf_VBus;
    v.Funcs = tCANIf_Funcs{};
    v.Funcs.New = vCANIf_New;
    v.Funcs.Init = vCANIf_Init;
    v.Funcs.Open = vCANIf_Open;
    v.Funcs.In = vCANIf_In;
    v.Funcs.Start = vCANIf_Start;
    v.Funcs.Stop = vCANIf_Stop;
    v.Funcs.Out = vCANIf_Out;
    v.Funcs.Delete = vCANIf_Delete;
    v.Funcs.EnableIds = vCANIf_EnableIds;
    v.nFiltersMax = vBUS_nFilters;
    v.Funcs.Send = vCAN_Send;
    v.Funcs.Recv = vCAN_Recv;
    v.Funcs.SendFD = vCAN_SendFD;
    v.Funcs.RecvFD = vCAN_RecvFD;
    v.Hooks = tCANIf_KindHooks{};
    v.Hooks.Name = "vBUS";
    v.Hooks.In = VK_vBUS_In;
    v.Hooks.Out = VK_vBUS_Out;
    v.Hooks.Cleanup = VK_vBUS_Cleanup;
    v.SetCommParam = vCAN_SetCommParam;
}

// ---- module function table ----

void *vCANIf_New(int, struct tInfo *, const char *)
{
    return nullptr;
}

int vCANIf_Init(int i, void *)
{
    int bus, node;
    if (!busNode(i, &bus, &node)) return -1;
    if (vCAN_Init() < 0) return -1;
    vBUS_Init(bus);
    return 0;
}

int vCANIf_Open(int, void *)
{
    return 0;
}

int vCANIf_In(int, void *)
{
    return 0;
}

int vCANIf_Out(int, void *)
{
    return 0;
}

int vCANIf_Start(int i, void *)
{
    int bus, node;
    return busNode(i, &bus, &node) && vCAN_Start(bus, node) >= 0 ? 0 : -1;
}

int vCANIf_Stop(int i, void *)
{
    int bus, node;
    return busNode(i, &bus, &node) && vCAN_Stop(bus, node) >= 0 ? 0 : -1;
}

int vCANIf_Delete(int i, void *)
{
    const tCANIf *c = CANIf_GetIf(i);
    if (c == nullptr || checkBusId(c->Slot)) return -1;
    vBUS_Delete(c->Slot);
    return 0;
}

int vCANIf_EnableIds(int i, unsigned matchcode, int id, int numIds)
{
    int bus, node;
    return busNode(i, &bus, &node) ? vCAN_EnableIds(bus, node, matchcode, id, numIds) : -1;
}

int vCAN_Send(int bus, int node, tCAN_Msg *msg)
{
    if (checkBusIdNode(bus, node) || msg == nullptr) return -1;
    uint32_t w = msg->Id & vCAN_IdMask;
    if (msg->IDE) w |= vCAN_IDE;
    if (msg->RTR) w |= vCAN_RTR;
    return sendMsg(bus, w, static_cast<uint8_t>(msg->DLC & 15), msg->Data, CAN_ClassicLen(msg->DLC));
}

int vCAN_SendFD(int bus, int node, tCANFD_Msg *msg)
{
    if (checkBusIdNode(bus, node) || msg == nullptr) return -1;
    uint32_t w = msg->Id & vCAN_IdMask;
    if (msg->IDE) w |= vCAN_IDE;
    if (msg->RTR) w |= vCAN_RTR;
    uint8_t f = static_cast<uint8_t>(msg->DLC & 15);
    if (msg->ESI) f |= vCAN_ESI;
    if (msg->BRS) f |= vCAN_BRS;
    if (msg->FDF) f |= vCAN_FDF;
    const unsigned len = msg->FDF ? CAN_DLC2Len(msg->DLC) : CAN_ClassicLen(msg->DLC);
    return sendMsg(bus, w, f, msg->Data, len);
}

int vCAN_Recv(int bus, int node, tCAN_Msg *msg)
{
    if (checkBusIdNode(bus, node) || msg == nullptr) return -1;
    uint8_t p[vBUS_MaxPayload];
    tVCANFrame f;
    if (!nextFrame(bus, node, false, p, &f)) return -1;
    *msg = tCAN_Msg{};
    msg->Id = f.Id;
    msg->IDE = f.Ext;
    msg->RTR = f.RTR;
    msg->DLC = f.DLC;
    const unsigned len = CAN_ClassicLen(f.DLC);
    memcpy(msg->Data, p + 5, len < f.Avail ? len : f.Avail);
    tVK_vBUS *b = vBUS_getVK_vBUS(bus);
    can_calc_busload(&b->BitsNom, &b->BitsData, f.Ext, len, 0);
    ++b->RxCnt;
    return 1;
}

int vCAN_RecvFD(int bus, int node, tCANFD_Msg *msg)
{
    if (checkBusIdNode(bus, node) || msg == nullptr) return -1;
    uint8_t p[vBUS_MaxPayload];
    tVCANFrame f;
    if (!nextFrame(bus, node, true, p, &f)) return -1;
    *msg = tCANFD_Msg{};
    msg->Id = f.Id;
    msg->IDE = f.Ext;
    msg->RTR = f.RTR;
    msg->DLC = f.DLC;
    msg->FDF = f.FD;
    msg->BRS = (f.Flags & vCAN_BRS) != 0;
    msg->ESI = (f.Flags & vCAN_ESI) != 0;
    const unsigned len = f.FD ? CAN_DLC2Len(f.DLC) : CAN_ClassicLen(f.DLC);
    memcpy(msg->Data, p + 5, len < f.Avail ? len : f.Avail);
    tVK_vBUS *b = vBUS_getVK_vBUS(bus);
    can_calc_busload(&b->BitsNom, &b->BitsData, f.Ext, len, f.FD && msg->BRS);
    ++b->RxCnt;
    return 1;
}

// ---- further functions ----

int vCAN_Init(void)
{
    if (VK_vBUS_InitFirst() < 0) return -1;
    if (FirstInitPending && firstInit() < 0) return -1;
    return 0;
}

int vCAN_Cleanup(void)
{
    FirstInitPending = 1;
    return 0;
}

int vCAN_SetCommParam(int bus, int node, int nominalRate, int dataRate)
{
    if (checkBusIdNode(bus, node) || vCAN_Init() < 0 || vBUS_Init(bus) < 0) return -1;
    tVK_vBUS *b = vBUS_getVK_vBUS(bus);
    // A rate of 0 or below (the default -1 of a classic interface's data rate) says nothing:
    // the bus keeps the rate it has.
    if (nominalRate > 0) b->NomRate = nominalRate;
    if (dataRate > 0) b->DataRate = dataRate;
    if (b->Nodes[node].State == 0) b->Nodes[node].State = 1;
    if (!b->QuantsDeclared) declQuants(bus, b);
    return 0;
}

int vCAN_Start(int bus, int node)
{
    if (checkBusIdNode(bus, node)) return -1;
    tVK_vBUS *b = vBUS_getVK_vBUS(bus);
    if (b->Nodes[node].State < 2) ++b->nStartedNodes;
    b->Nodes[node].State = 2;
    return vBUS_Start(bus);
}

int vCAN_Stop(int bus, int node)
{
    if (checkBusIdNode(bus, node)) return -1;
    tVK_vBUS *b = vBUS_getVK_vBUS(bus);
    if (b->Nodes[node].State == 2) {
        b->Nodes[node].State = 1;
        --b->nStartedNodes;
    }
    // The bus stops with its last started node; the others go on sending and receiving.
    return b->nStartedNodes > 0 ? 0 : vBUS_Stop(bus);
}

int vCAN_EnableIds(int bus, int node, unsigned matchcode, int id, int numIds)
{
    if (checkBusIdNode(bus, node)) return -1;
    tVBusNode &n = vBUS_getVK_vBUS(bus)->Nodes[node];
    if (n.nFilters >= vBUS_nFilters) return -1;
    tVBusFilter f{0, 0};
    if (id >= 0 && numIds >= 0) {
        const bool std = matchcode & CANIf_Match_Std, ext = matchcode & CANIf_Match_Ext;
        const bool can = matchcode & CANIf_Match_CAN, fd = matchcode & CANIf_Match_CANFD;
        if (!(std && ext)) {
            f.Mask |= vCAN_FilterExt;
            if (ext) f.Code |= vCAN_FilterExt;
        }
        if (!(can && fd)) {
            f.Mask |= vCAN_FilterFD;
            if (fd) f.Code |= vCAN_FilterFD;
        }
        if (numIds >= 1) {
            // The bits that vary between consecutive identifiers of the range: every bit up to
            // the highest one in which its first and last identifier differ.
            const uint32_t first = static_cast<uint32_t>(id) & vCAN_IdMask;
            uint64_t last = static_cast<uint64_t>(first) + static_cast<uint64_t>(numIds) - 1;
            if (last > vCAN_IdMask) last = vCAN_IdMask;
            const uint32_t diff = first ^ static_cast<uint32_t>(last);
            uint32_t varying = 0;
            while (varying < diff) varying = varying << 1 | 1;
            f.Mask |= ~varying & vCAN_IdMask;
            f.Code |= first & ~varying & vCAN_IdMask;
        }
    }
    n.Filters[n.nFilters++] = f;
    return 0;
}

void vCAN_Busload_Calc(int bus, unsigned cycle)
{
    tVK_vBUS *b = vBUS_getVK_vBUS(bus);
    if (b == nullptr || b->State == 0 || b->nStartedNodes < 1) return;
    const int n = b->nStartedNodes;
    b->RxCnt /= static_cast<unsigned>(n);
    const unsigned s = cycle % 1000;
    // Each started node counted every frame it took: the bus carried each once. The counted
    // bits are whole numbers: their sums over the history, by the number of nodes that counted
    // them, are exact.
    const int k = n < vBUS_nNodes ? n : vBUS_nNodes;
    b->SumBitsNom[b->HistoryNodes[s]] -= b->HistoryBitsNom[s];
    b->SumBitsData[b->HistoryNodes[s]] -= b->HistoryBitsData[s];
    b->HistoryBitsNom[s] = static_cast<uint64_t>(b->BitsNom);
    b->HistoryBitsData[s] = static_cast<uint64_t>(b->BitsData);
    b->HistoryNodes[s] = static_cast<unsigned char>(k);
    b->SumBitsNom[k] += b->HistoryBitsNom[s];
    b->SumBitsData[k] += b->HistoryBitsData[s];
    double load = 0;
    for (int m = 1; m <= vBUS_nNodes; ++m) {
        double x = 0;
        if (b->NomRate != 0) x += static_cast<double>(b->SumBitsNom[m]) / b->NomRate;
        if (b->DataRate != 0) x += static_cast<double>(b->SumBitsData[m]) / b->DataRate;
        load += x * (100.0 / m);
    }
    b->Busload = load;
}

int vCAN_Busload_Get(int bus, int ide, int dlc, int brs, int direction)
{
    tVK_vBUS *b = vBUS_getVK_vBUS(bus);
    if (b == nullptr || dlc < 0 || dlc > 15) return -1;
    if (direction <= 0) {
        can_calc_busload(&b->BitsNom, &b->BitsData, ide, CAN_DLC2Len(dlc), brs);
        if (direction == 0) ++b->RxCnt;
    } else {
        ++b->TxCnt;
    }
    return 0;
}

void vCAN_ParkQuants(int bus)
{
    tVK_vBUS *b = vBUS_getVK_vBUS(bus);
    if (b == nullptr || !b->QuantsDeclared) return;
    char name[64];
    for (const char *q : {"Busload", "Tx", "Rx", "PeerFaults"}) {
        snprintf(name, sizeof name, "vCAN.Channel_%d.%s", bus, q);
        DDictUndef(name);
    }
    b->QuantsDeclared = 0;
}

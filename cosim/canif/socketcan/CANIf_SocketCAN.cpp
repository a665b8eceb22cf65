// SocketCAN driver: a user CAN driver library of the CAN interface layer for the interface
// whose alias is CANIF_ALIAS (given when it is built; one library per alias from this source),
// on the raw CAN socket of the Linux network device of that name, with CAN FD frames and the
// interface's identifier filters (the kernel's filter by identifier and format, the frame kind
// here). Runs in the thread of the CAN layer; nothing allocates per cycle. It is loaded into
// the program, which exports nothing: its messages go into the log through the function the
// layer hands it (SetLog), else to the standard output and error.
#include "cosim/canif/CANFrame.h"
#include "cosim/canif/socketcan/SocketCAN_Filter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <linux/can.h>
#include <linux/can/raw.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#ifndef CANIF_ALIAS
#error "CANIF_ALIAS names the interface (and its device) this library serves"
#endif

#define CANIF_CAT3(a, b, c) a##b##c
#define CANIF_XCAT3(a, b, c) CANIF_CAT3(a, b, c)
#define CANIF_FN(slot) CANIF_XCAT3(CANIf_, CANIF_ALIAS, _##slot)
#define CANIF_STR(x) #x
#define CANIF_XSTR(x) CANIF_STR(x)
#define CANIF_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

const char *const Device = CANIF_XSTR(CANIF_ALIAS);

struct tSocketCAN {
    int Sock = -1;
    bool FD = false; // the socket takes and delivers CAN FD frames
    bool Started = false;
    tCANIf_Filter Filters[CAN_RAW_FILTER_MAX];
    int nFilters = 0;
};
tSocketCAN Drv;

tCANIf_DriverLogFunc LogFn = nullptr; // the program's log, once the layer handed it

void complain(const char *what)
{
    char text[256];
    snprintf(text, sizeof text, "CANIf_%s: %s '%s': %s", Device, what, Device, strerror(errno));
    if (LogFn != nullptr)
        LogFn(1, text);
    else
        fprintf(stderr, "%s\n", text);
}

// A machine without CAN sockets or without the device is no fault of the interface: it is left
// out, said in one line of information.
bool absent(int err)
{
    return err == EAFNOSUPPORT || err == EPROTONOSUPPORT || err == ENODEV;
}

void leftOut(int err)
{
    char text[256];
    snprintf(text, sizeof text, "CANIf_%s: no CAN device '%s' on this machine (%s): the interface is left out",
             Device, Device, strerror(err));
    if (LogFn != nullptr) {
        LogFn(0, text);
        return;
    }
    printf("%s\n", text);
    fflush(stdout);
}

// The kernel's filter from the layer's filters: each range as aligned blocks, per format; all
// frames when they do not fit the kernel's table (this driver checks each frame anyway).
void applyFilters(void)
{
    static can_filter k[CAN_RAW_FILTER_MAX];
    int n = 0;
    bool fits = true;
    for (int i = 0; i < Drv.nFilters && fits; ++i) {
        const tCANIf_Filter &f = Drv.Filters[i];
        for (int ext = 0; ext < 2 && fits; ++ext) {
            if (!(f.Matchcode & (ext ? CANIf_Match_Ext : CANIf_Match_Std))) continue;
            const uint32_t idMask = ext ? CAN_EFF_MASK : CAN_SFF_MASK;
            const uint32_t flag = ext ? CAN_EFF_FLAG : 0;
            uint32_t first = 0, last = idMask;
            if (f.ID >= 0 && f.NumIds >= 0) {
                if (f.NumIds == 0 || static_cast<uint32_t>(f.ID) > idMask) continue;
                first = static_cast<uint32_t>(f.ID);
                const uint64_t l = static_cast<uint64_t>(first) + f.NumIds - 1;
                last = l > idMask ? idMask : static_cast<uint32_t>(l);
            }
            uint32_t base[64], size[64];
            const int nb = socketCAN_RangeBlocks(first, last, base, size, 64);
            if (n + nb > CAN_RAW_FILTER_MAX) {
                fits = false;
                break;
            }
            for (int b = 0; b < nb; ++b)
                k[n++] = can_filter{base[b] | flag, CAN_EFF_FLAG | (idMask & ~(size[b] - 1))};
        }
    }
    if (!fits) {
        k[0] = can_filter{0, 0};
        n = 1;
    }
    if (setsockopt(Drv.Sock, SOL_CAN_RAW, CAN_RAW_FILTER, k, n * sizeof(can_filter)) != 0)
        complain("cannot set the filters of");
}

bool takes(uint32_t id, bool ext, bool fd)
{
    for (int i = 0; i < Drv.nFilters; ++i)
        if (socketCAN_FilterTakes(Drv.Filters[i], id, ext, fd)) return true;
    return Drv.nFilters == 0;
}

unsigned len2dlc(unsigned len)
{
    for (unsigned d = 0; d < 16; ++d)
        if (CAN_DLC2Len(d) >= len) return d;
    return 15;
}

// The next frame the socket holds that a filter takes: 1 classic, 2 FD, 0 none.
int next(canfd_frame *f)
{
    if (Drv.Sock < 0) return 0;
    for (;;) {
        const ssize_t n = recv(Drv.Sock, f, sizeof *f, MSG_DONTWAIT);
        if (n != CAN_MTU && n != CANFD_MTU) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return 0;
            continue; // no frame of either size
        }
        if (f->can_id & CAN_ERR_FLAG) continue;
        const bool ext = (f->can_id & CAN_EFF_FLAG) != 0, fd = n == CANFD_MTU;
        const uint32_t id = f->can_id & (ext ? CAN_EFF_MASK : CAN_SFF_MASK);
        if (takes(id, ext, fd)) return fd ? 2 : 1;
    }
}

int sendFrame(const void *frame, size_t size)
{
    if (Drv.Sock < 0) return -1;
    const ssize_t n = send(Drv.Sock, frame, size, MSG_DONTWAIT);
    return n == static_cast<ssize_t>(size) ? 0 : -1;
}

uint32_t canId(uint32_t id, bool ext, bool rtr)
{
    return (ext ? (id & CAN_EFF_MASK) | CAN_EFF_FLAG : id & CAN_SFF_MASK) | (rtr ? CAN_RTR_FLAG : 0);
}

} // namespace

CANIF_EXPORT void CANIF_FN(SetLog)(tCANIf_DriverLogFunc log)
{
    LogFn = log;
}

CANIF_EXPORT void *CANIF_FN(New)(int, struct tInfo *, const char *)
{
    Drv.Sock = socket(PF_CAN, SOCK_RAW, CAN_RAW);
    if (Drv.Sock < 0) {
        if (absent(errno)) leftOut(errno);
        else complain("cannot open a raw CAN socket for");
        return nullptr;
    }
    ifreq ifr{};
    snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%s", Device);
    sockaddr_can addr{};
    addr.can_family = AF_CAN;
    if (ioctl(Drv.Sock, SIOCGIFINDEX, &ifr) != 0 ||
        (addr.can_ifindex = ifr.ifr_ifindex,
         bind(Drv.Sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)) {
        if (absent(errno)) leftOut(errno);
        else complain("cannot bind to the CAN device");
        close(Drv.Sock);
        Drv.Sock = -1;
        return nullptr;
    }
    const int on = 1;
    Drv.FD = setsockopt(Drv.Sock, SOL_CAN_RAW, CAN_RAW_FD_FRAMES, &on, sizeof on) == 0;
    Drv.nFilters = 0;
    return &Drv;
}

CANIF_EXPORT int CANIF_FN(Start)(int, void *)
{
    Drv.Started = true;
    return 0;
}

CANIF_EXPORT int CANIF_FN(Stop)(int, void *)
{
    Drv.Started = false;
    return 0;
}

CANIF_EXPORT int CANIF_FN(Delete)(int, void *)
{
    if (Drv.Sock >= 0) close(Drv.Sock);
    Drv = tSocketCAN{};
    return 0;
}

CANIF_EXPORT int CANIF_FN(EnableIds)(int, unsigned matchcode, int id, int numIds)
{
    if (Drv.nFilters >= CAN_RAW_FILTER_MAX) return -1;
    Drv.Filters[Drv.nFilters++] = tCANIf_Filter{id, numIds, matchcode};
    if (Drv.Sock >= 0) applyFilters();
    return 0;
}

CANIF_EXPORT int CANIF_FN(Send)(int, int, tCAN_Msg *msg)
{
    can_frame f{};
    f.can_id = canId(msg->Id, msg->IDE, msg->RTR);
    f.len = static_cast<uint8_t>(CAN_ClassicLen(msg->DLC));
    if (msg->DLC > 8) f.len8_dlc = msg->DLC; // the code the frame carries, 8 data bytes
    memcpy(f.data, msg->Data, f.len);
    return sendFrame(&f, CAN_MTU);
}

CANIF_EXPORT int CANIF_FN(SendFD)(int slot, int channel, tCANFD_Msg *msg)
{
    if (!msg->FDF) {
        tCAN_Msg c{};
        c.Id = msg->Id;
        c.IDE = msg->IDE;
        c.RTR = msg->RTR;
        c.DLC = msg->DLC;
        memcpy(c.Data, msg->Data, CAN_ClassicLen(msg->DLC));
        return CANIF_FN(Send)(slot, channel, &c);
    }
    if (!Drv.FD) return -1;
    canfd_frame f{};
    f.can_id = canId(msg->Id, msg->IDE, false);
    f.len = static_cast<uint8_t>(CAN_DLC2Len(msg->DLC));
    f.flags = static_cast<uint8_t>((msg->BRS ? CANFD_BRS : 0) | (msg->ESI ? CANFD_ESI : 0));
    memcpy(f.data, msg->Data, f.len);
    return sendFrame(&f, CANFD_MTU);
}

CANIF_EXPORT int CANIF_FN(Recv)(int, int, tCAN_Msg *msg)
{
    canfd_frame f;
    int kind;
    while ((kind = next(&f)) == 2) {
    } // a classic interface takes no FD frame
    if (kind == 0) return -1;
    const can_frame &c = reinterpret_cast<const can_frame &>(f);
    *msg = tCAN_Msg{};
    msg->IDE = (c.can_id & CAN_EFF_FLAG) != 0;
    msg->RTR = (c.can_id & CAN_RTR_FLAG) != 0;
    msg->Id = c.can_id & (msg->IDE ? CAN_EFF_MASK : CAN_SFF_MASK);
    const unsigned len = c.len > 8 ? 8 : c.len;
    msg->DLC = len == 8 && c.len8_dlc > 8 && c.len8_dlc <= 15 ? c.len8_dlc : len;
    memcpy(msg->Data, c.data, len);
    return 0;
}

CANIF_EXPORT int CANIF_FN(RecvFD)(int, int, tCANFD_Msg *msg)
{
    canfd_frame f;
    const int kind = next(&f);
    if (kind == 0) return -1;
    *msg = tCANFD_Msg{};
    msg->IDE = (f.can_id & CAN_EFF_FLAG) != 0;
    msg->RTR = kind == 1 && (f.can_id & CAN_RTR_FLAG) != 0;
    msg->Id = f.can_id & (msg->IDE ? CAN_EFF_MASK : CAN_SFF_MASK);
    if (kind == 2) {
        const unsigned len = f.len > 64 ? 64 : f.len;
        msg->FDF = 1;
        msg->DLC = len2dlc(len);
        msg->BRS = (f.flags & CANFD_BRS) != 0;
        msg->ESI = (f.flags & CANFD_ESI) != 0;
        memcpy(msg->Data, f.data, len);
    } else {
        const can_frame &c = reinterpret_cast<const can_frame &>(f);
        const unsigned len = c.len > 8 ? 8 : c.len;
        msg->DLC = len == 8 && c.len8_dlc > 8 && c.len8_dlc <= 15 ? c.len8_dlc : len;
        memcpy(msg->Data, c.data, len);
    }
    return 0;
}

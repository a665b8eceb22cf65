// Vector adapter: loads the XL driver library, reads its driver configuration, opens one port
// per interface, sets bit timing and acceptance, and translates frames both ways. The calls
// are resolved by name once at loading; a call the library lacks makes its operations return
// their code for "not available". Main thread but the send and receive functions, which run in
// the cycle and allocate nothing.
#include "cosim/canif/vectorio.h"

#include "core/rt/EnvUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SysTime.h"
#include "cosim/canif/CANIf.h"
#include "cosim/canif/CANIf_Internal.h"
#include "sys/QOR_U8.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char *const Who = "VECTORIO";
const char *const DefaultLib = "libvxlapi64.so";
const char *const UserName = "Vantorix";

// Events that are no frame (chip states and the like) skipped in one receive call at most: a
// device that reports nothing else must not hold the cycle.
constexpr int MaxSkipPerRead = 64;

// Handle and Open are separate states. VECTORIO_CloseComm clears Open but leaves Handle valid, so
// a closed interface still holds a driver port until VECTORIO_Open reuses the record or
// VECTORIO_Terminate closes it. Code that sends or reads tests Open; code that gives ports back
// tests Handle.
struct tPort {
    tVECTORIO_Port Handle = VECTORIO_InvalidPort;
    // One bit per driver channel. The mask is passed to nearly every driver call, so it decides
    // which channels an operation reaches.
    tVECTORIO_Mask AccessMask = 0;
    // Filled by the driver at opening: the part of AccessMask whose bit timing this port may set.
    tVECTORIO_Mask PermissionMask = 0;
    std::string Alias;
    // Set at opening and kept while the port is open, because it selects the driver's event format
    // and with it which send and receive calls fit the port.
    int FD = 0;
    // 1 once standard identifiers have been closed for this record, so that further ranges add to
    // the earlier ones and do not wipe them.
    int AcceptanceSet = 0;
    int Open = 0;
    int ReadErrWarned = 0; // a lasting read error was warned (once while open)
};

void *g_vxlapi_libhandle;
// These pointers are null before VECTORIO_Init and again after clearCalls, and stay null for a
// name that was not found. A function must therefore test the ones it uses before calling them.
tVECTORIO_GetDriverConfig vxlapiGetDriverConfig;
tVECTORIO_OpenPort vxlapiOpenPort;
tVECTORIO_ClosePort vxlapiClosePort;
tVECTORIO_SetBitrate vxlapiCanSetChannelBitrate;
tVECTORIO_SetParams vxlapiCanSetChannelParams;
tVECTORIO_FdSetConfiguration vxlapiCanFdSetConfiguration;
tVECTORIO_SetAcceptance vxlapiCanSetChannelAcceptance;
tVECTORIO_Activate vxlapiActivateChannel;
tVECTORIO_PortMask vxlapiDeactivateChannel;
tVECTORIO_Transmit vxlapiCanTransmit;
tVECTORIO_TransmitEx vxlapiCanTransmitEx;
tVECTORIO_Receive vxlapiReceive;
tVECTORIO_ReceiveFD vxlapiCanReceive;
tVECTORIO_PortMask vxlapiCanRequestChipState;
tVECTORIO_PortMask vxlapiCanFlushTransmitQueue;
tVECTORIO_FlushRx vxlapiFlushReceiveQueue;
tVECTORIO_AddRange vxlapiCanAddAcceptanceRange;
tVECTORIO_ResetAcceptance vxlapiCanResetAcceptance;
tVECTORIO_ErrorString vxlapiGetErrorString;

// An index into Ports is handed out as the interface's slot. Records are reused but not removed
// one by one, so an index stays good until VECTORIO_Terminate or a fresh VECTORIO_Init empties the
// table.
struct {
    tVECTORIO_DriverConfig Config; // as the library filled it, the count cut to the table
    std::vector<tPort> Ports;      // one more entry per interface that needs a new one
} g_vectorioInfo;

// The letter l is the master switch: "lT" traces sent frames, while "T" alone traces nothing.
struct {
    int On, Tx, Rx, Config; // letters l, T, R, C of VECTORIO
} g_print;

// F is deduced from the pointer passed in, so the cast gets the right call type from the
// variable's declaration. A wrong name or a wrong declared type is not noticed by the compiler.
template <typename F>
void resolve(F &fn, const char *name)
{
    fn = reinterpret_cast<F>(VK_GetSymbol(g_vxlapi_libhandle, name));
}

// Must run before the library is unloaded or together with it: a pointer left behind would lead
// into unmapped code, and the null tests elsewhere would still let the call through.
void clearCalls()
{
    vxlapiGetDriverConfig = nullptr;
    vxlapiOpenPort = nullptr;
    vxlapiClosePort = nullptr;
    vxlapiCanSetChannelBitrate = nullptr;
    vxlapiCanSetChannelParams = nullptr;
    vxlapiCanFdSetConfiguration = nullptr;
    vxlapiCanSetChannelAcceptance = nullptr;
    vxlapiActivateChannel = nullptr;
    vxlapiDeactivateChannel = nullptr;
    vxlapiCanTransmit = nullptr;
    vxlapiCanTransmitEx = nullptr;
    vxlapiReceive = nullptr;
    vxlapiCanReceive = nullptr;
    vxlapiCanRequestChipState = nullptr;
    vxlapiCanFlushTransmitQueue = nullptr;
    vxlapiFlushReceiveQueue = nullptr;
    vxlapiCanAddAcceptanceRange = nullptr;
    vxlapiCanResetAcceptance = nullptr;
    vxlapiGetErrorString = nullptr;
}

// The one range check for slots. A negative index, such as the result of a failed open, gives null
// here and so an error code in the callers. The pointer leads into a vector: do not keep it across
// VECTORIO_Open, which may grow the table and move the records.
tPort *port(int index)
{
    if (index < 0 || index >= static_cast<int>(g_vectorioInfo.Ports.size())) return nullptr;
    return &g_vectorioInfo.Ports[index];
}

// Gives an empty text rather than null, so the result can go straight to a %s. The text may live
// in the library, so use it before unloading.
const char *errText(tVECTORIO_Status st)
{
    const char *t = vxlapiGetErrorString != nullptr ? vxlapiGetErrorString(st) : nullptr;
    return t != nullptr ? t : "";
}

// Cuts the status to 16 bits for printing with %u, so a status of -1 appears as 65535 and not as a
// ten-digit number.
unsigned stu(tVECTORIO_Status st)
{
    return static_cast<uint16_t>(st);
}

void printConfig()
{
    const tVECTORIO_DriverConfig &c = g_vectorioInfo.Config;
    Log("XL Driver Hardware Configuration: %d channels available, CAN-capable are:\n",
        static_cast<int>(c.ChannelCount));
    for (unsigned i = 0; i < c.ChannelCount; ++i) {
        const tVECTORIO_ChannelConfig &ch = c.Channel[i];
        if (!(ch.BusCapabilities & VECTORIO_BusCapCAN)) continue;
        char line[256];
        int n = snprintf(line, sizeof line,
                         "  Ch.%02u, CM:0x%04llx, hwType:%02u, hwIndex:%02u, hwChannel:%02u,"
                         " sn:%6u, an:%u, name= %23.23s,",
                         static_cast<unsigned>(ch.ChannelIndex),
                         static_cast<unsigned long long>(ch.ChannelMask), ch.HwType, ch.HwIndex,
                         ch.HwChannel, ch.SerialNumber, ch.ArticleNumber, ch.Name);
        // snprintf returns the length the full text would need. The tail is added only when the
        // first part fitted; otherwise sizeof line - n would wrap to a huge size and line + n
        // would lie outside the buffer.
        if (n > 0 && n < static_cast<int>(sizeof line)) {
            if (ch.TransceiverType != 0)
                snprintf(line + n, sizeof line - n, " transceiverName= %.31s\n",
                         ch.TransceiverName);
            else
                snprintf(line + n, sizeof line - n, "\n");
        }
        Log("%s", line);
    }
}

// Reads the driver configuration: 0, or -1. The count and texts come from the library: the
// count is cut to the table, every text ends within its field.
int readConfig()
{
    tVECTORIO_DriverConfig &c = g_vectorioInfo.Config;
    memset(&c, 0, sizeof c);
    const tVECTORIO_Status st = vxlapiGetDriverConfig(&c);
    if (st != VECTORIO_Ok) {
        LogErrF(EC_Init, "%s: xlGetDriverConfig failed: %u=%s\n", Who, stu(st), errText(st));
        // A failed call may have left the record half filled. Zeroing it again makes the channel
        // count 0, so findChannel finds nothing and VECTORIO_Open opens no port.
        memset(&c, 0, sizeof c);
        return -1;
    }
    if (c.ChannelCount > VECTORIO_MaxChannels) c.ChannelCount = VECTORIO_MaxChannels;
    // Goes through the whole table and not just the counted channels, which costs little and
    // leaves no unterminated text in any entry.
    for (tVECTORIO_ChannelConfig &ch : c.Channel) {
        ch.Name[VECTORIO_NameSize - 1] = '\0';
        ch.TransceiverName[VECTORIO_NameSize - 1] = '\0';
    }
    return 0;
}

// The CAN channel of the serial number (non-zero) and hardware channel, else of hardware type,
// index and channel; NULL when the configuration has none.
const tVECTORIO_ChannelConfig *findChannel(unsigned sn, unsigned hwType, unsigned hwIndex,
                                           int channel)
{
    const tVECTORIO_DriverConfig &c = g_vectorioInfo.Config;
    for (unsigned i = 0; i < c.ChannelCount; ++i) {
        const tVECTORIO_ChannelConfig &ch = c.Channel[i];
        if (!(ch.BusCapabilities & VECTORIO_BusCapCAN) || ch.HwChannel != channel) continue;
        // With a serial number the hardware type and index are ignored, so a device is found even
        // if it was plugged in elsewhere. With serial number 0, type and index must both match.
        // The first match in table order wins.
        if (sn != 0 ? ch.SerialNumber == sn : ch.HwType == hwType && ch.HwIndex == hwIndex)
            return &ch;
    }
    return nullptr;
}

// A receive error other than an empty queue: nothing received, and the interface's reading
// ends for the cycle (the layer reads again while the result is 0 or more); warned once.
int readError(tPort *p, int index, tVECTORIO_Status st)
{
    // The flag is cleared when the port is opened again, so a new session can warn once more.
    // Without it a lasting error would write a line in each cycle.
    if (!p->ReadErrWarned) {
        p->ReadErrWarned = 1;
        LogWarnF(EC_HardwareIO, "%s: CAN #%d (%s): read error %u=%s; no more frames this cycle",
                 Who, index, p->Alias.c_str(), stu(st), errText(st));
    }
    return -1;
}

// The send result of an XL status: 0 sent, -1 busy, -2 other error (logged).
int sendResult(tVECTORIO_Status st, const char *who)
{
    if (st == VECTORIO_Ok) return 0;
    if (st == VECTORIO_QueueEmpty) return -1;
    LogErrF(EC_General, "%s: xlDriver returned with error: %u=%s\n", who, stu(st), errText(st));
    return -2;
}

bool ownChannel(const tPort *p, unsigned chanIndex)
{
    // The test against 64 comes first because a shift by 64 or more is undefined for a 64-bit
    // mask. For channel index 3 the tested bit is 0x8.
    return chanIndex < 64 && (p->AccessMask & (tVECTORIO_Mask{1} << chanIndex)) != 0;
}

// The bits that are equal in every identifier from id to id + numIds - 1 (of 29; all 29 for
// numIds 0 or less): those above the highest bit in which the range's ends differ.
uint32_t commonBits(int id, int numIds)
{
    constexpr uint32_t all = 0x1FFFFFFF;
    if (numIds <= 0) return all;
    const uint32_t first = static_cast<uint32_t>(id) & all;
    // Computed in 64 bits so that a large count cannot wrap; the end is then held at the highest
    // 29-bit identifier.
    const uint64_t lastWide = static_cast<uint64_t>(first) + static_cast<uint64_t>(numIds) - 1;
    const uint32_t last = lastWide > all ? all : static_cast<uint32_t>(lastWide);
    // The loop turns the difference into a run of ones as long as its highest set bit. For id
    // 0x100 and numIds 16 the last identifier is 0x10F, diff is 0xF, low becomes 0xF and the
    // result is 0x1FFFFFF0.
    uint32_t diff = first ^ last, low = 0;
    while (diff != 0) {
        low = (low << 1) | 1;
        diff >>= 1;
    }
    return all & ~low;
}

} // namespace

// ---- library ----

int VECTORIO_Init(void)
{
    // A second interface finds the library loaded and returns here. The configuration, the
    // environment variables and the open ports are left as they are.
    if (g_vxlapi_libhandle != nullptr) return 0;
    const char *env = QOR_U8_getenv("LIB_VXLAPI");
    // A set but empty variable counts as not set, so the default library is tried.
    const char *name = env != nullptr && env[0] != '\0' ? env : DefaultLib;
    g_vxlapi_libhandle = VK_LoadLibrary(name);
    if (g_vxlapi_libhandle == nullptr) {
        const char *why = VK_LoadingErrMsg();
        LogErrF(EC_Init, "%s: Error loading %s", Who, name);
        if (why != nullptr) Log("%s: %s\n", Who, why);
        return -2;
    }
    resolve(vxlapiGetDriverConfig, "xlGetDriverConfig");
    if (vxlapiGetDriverConfig == nullptr) {
        // Without the configuration no channel can be found: the library is given back, so
        // that every later attempt fails the same way.
        LogErrF(EC_Init, "%s: %s lacks xlGetDriverConfig", Who, name);
        VK_UnloadLibrary(g_vxlapi_libhandle);
        g_vxlapi_libhandle = nullptr;
        return -2;
    }
    // From here on a missing call is no failure. Its pointer stays null and just the functions
    // that need it report it, so a library without the FD calls can still serve classic ports.
    resolve(vxlapiOpenPort, "xlOpenPort");
    resolve(vxlapiClosePort, "xlClosePort");
    resolve(vxlapiCanSetChannelBitrate, "xlCanSetChannelBitrate");
    resolve(vxlapiCanSetChannelParams, "xlCanSetChannelParams");
    resolve(vxlapiCanFdSetConfiguration, "xlCanFdSetConfiguration");
    resolve(vxlapiCanSetChannelAcceptance, "xlCanSetChannelAcceptance");
    resolve(vxlapiActivateChannel, "xlActivateChannel");
    resolve(vxlapiDeactivateChannel, "xlDeactivateChannel");
    resolve(vxlapiCanTransmit, "xlCanTransmit");
    resolve(vxlapiCanTransmitEx, "xlCanTransmitEx");
    resolve(vxlapiReceive, "xlReceive");
    resolve(vxlapiCanReceive, "xlCanReceive");
    resolve(vxlapiCanRequestChipState, "xlCanRequestChipState");
    resolve(vxlapiCanFlushTransmitQueue, "xlCanFlushTransmitQueue");
    resolve(vxlapiFlushReceiveQueue, "xlFlushReceiveQueue");
    resolve(vxlapiCanAddAcceptanceRange, "xlCanAddAcceptanceRange");
    resolve(vxlapiCanResetAcceptance, "xlCanResetAcceptance");
    resolve(vxlapiGetErrorString, "xlGetErrorString");
    // Done before the configuration is read, so the table starts empty whatever the result of the
    // reading is.
    g_vectorioInfo.Ports.clear();
    g_print = {};
    if (const char *e = QOR_U8_getenv("VECTORIO"); e != nullptr && strchr(e, 'l') != nullptr) {
        g_print.On = 1;
        g_print.Tx = strchr(e, 'T') != nullptr;
        g_print.Rx = strchr(e, 'R') != nullptr;
        g_print.Config = strchr(e, 'C') != nullptr;
    }
    if (readConfig() < 0) return -1;
    if (g_print.Config) printConfig();
    return 0;
}

int VECTORIO_Terminate(void)
{
    if (g_vxlapi_libhandle == nullptr) return 0;
    int rc = 0;
    // A port that does not close is reported and the rest closed all the same: the library is
    // unloaded in any case, so that no later start-up meets a half-cleared table.
    for (size_t i = 0; i < g_vectorioInfo.Ports.size(); ++i) {
        const tPort &p = g_vectorioInfo.Ports[i];
        // Tests the handle and not Open: an interface closed by VECTORIO_CloseComm still owns its
        // driver port, and this is where it is given back.
        if (p.Handle == VECTORIO_InvalidPort || vxlapiClosePort == nullptr) continue;
        if (const tVECTORIO_Status st = vxlapiClosePort(p.Handle); st != VECTORIO_Ok) {
            LogErrF(EC_General, "%s: xlClosePort of CAN #%d failed: %u=%s\n", Who,
                    static_cast<int>(i), stu(st), errText(st));
            rc = -1;
        }
    }
    // The order matters from the loop above to the unloading: closing ports and naming errors need
    // the resolved calls, clearing the calls needs no library, and the library goes last.
    memset(&g_vectorioInfo.Config, 0, sizeof g_vectorioInfo.Config);
    g_vectorioInfo.Ports.clear();
    g_vectorioInfo.Ports.shrink_to_fit();
    clearCalls();
    VK_UnloadLibrary(g_vxlapi_libhandle);
    g_vxlapi_libhandle = nullptr;
    return rc;
}

// ---- ports ----

int VECTORIO_nPorts(void)
{
    return static_cast<int>(g_vectorioInfo.Ports.size());
}

int VECTORIO_IsOpen(int index)
{
    const tPort *p = port(index);
    // An index out of range counts as not open. InitIf relies on this check, because VECTORIO_Open
    // also returns an index when no port was opened.
    return p != nullptr && p->Open;
}

int VECTORIO_Open(const char *alias, unsigned serialNumber, unsigned hwType, unsigned hwIndex,
                  int channel, int fd)
{
    if (alias == nullptr || alias[0] == '\0') {
        LogErrF(EC_Init, "%s: Valid name of Interface required\n", Who);
        return -1;
    }
    std::vector<tPort> &ports = g_vectorioInfo.Ports;
    int index = -1;
    // The record is chosen in three steps: the one with this alias, else the first that is not
    // open, else a new one. With "A" closed in record 0 and "B" open in record 1, opening "C"
    // takes record 0, while opening "A" again gets its own record back.
    for (size_t i = 0; i < ports.size() && index < 0; ++i)
        if (ports[i].Alias == alias) index = static_cast<int>(i);
    for (size_t i = 0; i < ports.size() && index < 0; ++i)
        if (!ports[i].Open) index = static_cast<int>(i);
    if (index < 0) {
        ports.emplace_back();
        index = static_cast<int>(ports.size()) - 1;
    }
    // The reference is taken after emplace_back, which may move the records; one taken earlier
    // could dangle.
    tPort &p = ports[index];
    // An alias that is already open gets its existing port. The device, channel and fd given in
    // this call then have no effect.
    if (p.Open) return index;
    if (p.Alias != alias) {
        // A record of another interface taken over: it starts from its own channel alone, or
        // its port would also reach the earlier interface's channel.
        p.AccessMask = p.PermissionMask = 0;
        p.AcceptanceSet = 0;
        p.Alias = alias;
    }
    if (vxlapiOpenPort == nullptr || vxlapiClosePort == nullptr) return -2;
    // No channels or no matching channel is not an error code here: the record is kept, its index
    // returned and Open stays 0. The caller must ask VECTORIO_IsOpen.
    if (g_vectorioInfo.Config.ChannelCount == 0) return index;
    const tVECTORIO_ChannelConfig *ch = findChannel(serialNumber, hwType, hwIndex, channel);
    if (ch == nullptr) return index;
    if (p.Handle != VECTORIO_InvalidPort) {
        // The port of a closed interface: given back before a new one is opened.
        vxlapiClosePort(p.Handle);
        p.Handle = VECTORIO_InvalidPort;
    }
    p.AccessMask |= ch->ChannelMask;
    // The driver reads this mask as a request for the right to set timing and writes back what it
    // granted. It therefore has to be filled before each opening.
    p.PermissionMask = p.AccessMask;
    char user[VECTORIO_UserNameSize] = {};
    snprintf(user, sizeof user, "%s", UserName);
    const tVECTORIO_Status st =
        vxlapiOpenPort(&p.Handle, user, p.AccessMask, &p.PermissionMask, VECTORIO_RxQueueSize,
                       fd ? VECTORIO_IfVersionFD : VECTORIO_IfVersion, VECTORIO_BusTypeCAN);
    if (st != VECTORIO_Ok) {
        LogErrF(EC_Init, "%s: xlOpenPort of CAN #%d (%s) failed: %u=%s\n", Who, index, alias,
                stu(st), errText(st));
        p.Handle = VECTORIO_InvalidPort;
        return -1;
    }
    if (p.Handle == VECTORIO_InvalidPort) {
        vxlapiClosePort(VECTORIO_InvalidPort);
        return index;
    }
    // Set last, after the driver has returned a usable handle, so that no early return above
    // leaves a record marked open without a port.
    p.Open = 1;
    p.FD = fd != 0;
    p.ReadErrWarned = 0;
    return index;
}

int VECTORIO_SetCommParam(int index, unsigned bitRate, const tVECTORIO_ChipParams *chip,
                          const tVECTORIO_FDConf *fd)
{
    tPort *p = port(index);
    if (vxlapiCanFdSetConfiguration == nullptr || vxlapiCanSetChannelParams == nullptr ||
        vxlapiCanSetChannelBitrate == nullptr || vxlapiGetErrorString == nullptr || p == nullptr)
        return -2;
    // The cases are tested in this order: no port, no right to set timing, FD port, classic port
    // with segment values, classic port with a bare bit rate. The first two warn and go on, since
    // a channel configured by another application can still be used with that application's
    // timing.
    if (p->Handle == VECTORIO_InvalidPort) {
        LogWarnF(EC_Init, "%s: Invalid CAN Port Handle 0x%lx\n", Who, p->Handle);
    } else if ((p->AccessMask & p->PermissionMask) == 0) {
        LogWarnF(EC_Init,
                 "%s: CAN #%d: No init access for CAN channel. The channel is configured by "
                 "another application.\n",
                 Who, index);
    } else if (p->FD) {
        if (fd == nullptr) {
            // Nothing to pass: the channel keeps no timing of ours and the start-up fails.
            LogErrF(EC_Init, "%s: Parameter canfdparams is missing\n", Who);
            return -1;
        }
        // The driver gets a local copy, so whatever it does with the record, the caller's constant
        // one stays unchanged.
        tVECTORIO_FDConf conf = *fd;
        if (const tVECTORIO_Status st =
                vxlapiCanFdSetConfiguration(p->Handle, p->AccessMask, &conf);
            st != VECTORIO_Ok) {
            LogErrF(EC_Init, "%s: SetFdConfiguration failed: %u=%s\n", Who, stu(st), errText(st));
            return -1;
        }
    } else if (chip != nullptr) {
        tVECTORIO_ChipParams cp = *chip;
        if (const tVECTORIO_Status st = vxlapiCanSetChannelParams(p->Handle, p->AccessMask, &cp);
            st != VECTORIO_Ok) {
            LogErrF(EC_Init, "%s: %s failed %u=%s\n", Who, "xlSetChannelParams", stu(st),
                    errText(st));
            return -1;
        }
    } else if (const tVECTORIO_Status st =
                   vxlapiCanSetChannelBitrate(p->Handle, p->AccessMask, bitRate);
               st != VECTORIO_Ok) {
        LogErrF(EC_Init, "%s: %s failed %u=%s\n", Who, "xlSetChannelBitrate", stu(st), errText(st));
        return -1;
    }
    // Drops what was queued before the timing took effect, so the first frame read belongs to the
    // new setting. Its result does not change the result of this function.
    VECTORIO_Reset(index);
    return 0;
}

int VECTORIO_EnableIds(int index, unsigned matchcode, int id, int numIds)
{
    tPort *p = port(index);
    if (vxlapiCanSetChannelAcceptance == nullptr || vxlapiCanAddAcceptanceRange == nullptr ||
        vxlapiCanResetAcceptance == nullptr || p == nullptr)
        return -2;
    if (!p->Open) return -1;
    // Both values negative stand for all identifiers: the filter is then reset and not narrowed.
    const bool all = id < 0 && numIds < 0;
    tVECTORIO_Status st;
    // Standard is tested first, so a match code with both bits set changes the standard filter
    // alone. A code with neither bit changes nothing and gives 0.
    if (matchcode & CANIf_Match_Std) {
        if (all) {
            st = vxlapiCanResetAcceptance(p->Handle, p->AccessMask, VECTORIO_RangeStd);
        } else {
            if (!p->AcceptanceSet) {
                // Standard identifiers closed, then opened range by range.
                if (vxlapiCanSetChannelAcceptance(p->Handle, p->AccessMask, 0xFFF, 0xFFF,
                                                  VECTORIO_RangeStd) != VECTORIO_Ok)
                    return -1;
                p->AcceptanceSet = 1;
            }
            st = vxlapiCanAddAcceptanceRange(p->Handle, p->AccessMask, static_cast<uint32_t>(id),
                                             static_cast<uint32_t>(id + numIds));
        }
    } else if (matchcode & CANIf_Match_Ext) {
        if (all) {
            st = vxlapiCanResetAcceptance(p->Handle, p->AccessMask, VECTORIO_RangeExt);
        } else {
            // The extended filter is a code and a mask, not a list of ranges, so it can pass more
            // than was asked for. For id 0x0FF and numIds 2 the ends differ in nine bits, the mask
            // is 0x1FFFFE00 and identifiers 0x000 to 0x1FF pass. Callers must still check the
            // identifiers they receive.
            const uint32_t mask = commonBits(id, numIds);
            st = vxlapiCanSetChannelAcceptance(p->Handle, p->AccessMask,
                                               static_cast<uint32_t>(id) & mask, mask,
                                               VECTORIO_RangeExt);
        }
    } else {
        return 0;
    }
    return st == VECTORIO_Ok ? 0 : -1;
}

int VECTORIO_Start(int index)
{
    tPort *p = port(index);
    if (vxlapiActivateChannel == nullptr || p == nullptr) return -2;
    return vxlapiActivateChannel(p->Handle, p->AccessMask, VECTORIO_BusTypeCAN,
                                 VECTORIO_ActivateResetClock) == VECTORIO_Ok
               ? 0
               : -1;
}

int VECTORIO_Stop(int index)
{
    // Leaves Open and the handle alone, so VECTORIO_Start can activate the same port again without
    // a new opening.
    tPort *p = port(index);
    if (vxlapiDeactivateChannel == nullptr || p == nullptr) return -2;
    return vxlapiDeactivateChannel(p->Handle, p->AccessMask) == VECTORIO_Ok ? 0 : -1;
}

int VECTORIO_CloseComm(int index)
{
    tPort *p = port(index);
    if (vxlapiDeactivateChannel == nullptr || p == nullptr) return -2;
    // A second close gives 1 and does not reach the driver, which tells a repeated close from a
    // failed one.
    if (!p->Open) return 1;
    const tVECTORIO_Status st = vxlapiDeactivateChannel(p->Handle, p->AccessMask);
    // Cleared whatever the driver answered: sending and receiving stop in any case, and the record
    // becomes free for another interface. The driver port itself stays open.
    p->Open = 0;
    return st == VECTORIO_Ok ? 0 : -1;
}

int VECTORIO_Reset(int index)
{
    tPort *p = port(index);
    if (vxlapiCanFlushTransmitQueue == nullptr || vxlapiFlushReceiveQueue == nullptr ||
        p == nullptr)
        return -2;
    // Both queues are flushed before either status is looked at, so a failure on the transmit side
    // does not leave old received frames behind.
    const tVECTORIO_Status tx = vxlapiCanFlushTransmitQueue(p->Handle, p->AccessMask);
    const tVECTORIO_Status rx = vxlapiFlushReceiveQueue(p->Handle);
    return tx == VECTORIO_Ok && rx == VECTORIO_Ok ? 0 : -1;
}

int VECTORIO_GetStatus(int index)
{
    tPort *p = port(index);
    if (vxlapiCanRequestChipState == nullptr || p == nullptr) return -2;
    // This merely asks for the chip state. The answer arrives later as an event in the receive
    // queue, where the receive functions skip it, so 0 means that the request was accepted and
    // says nothing about the bus.
    const tVECTORIO_Status st = vxlapiCanRequestChipState(p->Handle, p->AccessMask);
    Log("IfNum=%d ChMask=0x%llx STATUS %u = %s\n", index,
        static_cast<unsigned long long>(p->AccessMask), stu(st), errText(st));
    return st == VECTORIO_Ok ? 0 : -1;
}

// ---- frames ----

int VECTORIO_Send(int index, int channel, tCAN_Msg *msg)
{
    tPort *p = port(index);
    if (p == nullptr || msg == nullptr) return -3;
    // A port opened for FD works with FD events, so a classic frame is repacked for it. FDF and
    // BRS stay 0 from the initialisation, and the frame goes out in classic format.
    if (p->FD) {
        tCANFD_Msg m{};
        m.Id = msg->Id & 0x1FFFFFFF;
        m.IDE = msg->IDE;
        m.RTR = msg->RTR;
        m.DLC = msg->DLC;
        // The classic record holds 8 data bytes whatever its code says.
        memcpy(m.Data, msg->Data, CAN_ClassicLen(msg->DLC));
        return VECTORIO_SendFD(index, 0, &m);
    }
    if (vxlapiCanTransmit == nullptr) return -3;
    if (!p->Open) return -1;
    // A classic code above 8 still means 8 data bytes on the bus.
    const unsigned len = CAN_ClassicLen(msg->DLC);
    tVECTORIO_Event ev{};
    ev.Tag = VECTORIO_EvTransmit;
    ev.Id = msg->Id | (msg->IDE ? VECTORIO_IdExt : 0u);
    ev.Flags = msg->RTR ? VECTORIO_MsgRemote : 0;
    ev.Dlc = msg->DLC;
    // Copies len bytes, not the raw code: for a code of 12 that is 8 bytes, the size of the
    // classic data field, while the code itself is passed on unchanged.
    memcpy(ev.Data, msg->Data, len);
    uint32_t count = 1;
    const tVECTORIO_Status st = vxlapiCanTransmit(p->Handle, p->AccessMask, &count, &ev);
    if (g_print.Tx)
        VECTORIO_LogMsg("\nTx[%d/%d] Vector - ID:0x%03x (IDE:%d)", msg->Data, static_cast<int>(len),
                        index, channel, msg->Id, msg->IDE);
    return sendResult(st, "VECTORIO_Send");
}

int VECTORIO_SendFD(int index, int channel, tCANFD_Msg *msg)
{
    tPort *p = port(index);
    if (p == nullptr || msg == nullptr || vxlapiCanTransmitEx == nullptr) return -3;
    if (!p->Open || !p->FD) return -1;
    // The code is not a byte count above 8: code 9 means 12 bytes and code 15 means 64. Copying
    // DLC bytes would cut long frames.
    const unsigned len = CAN_DLC2Len(msg->DLC);
    tVECTORIO_TxEventFD ev{};
    ev.Tag = VECTORIO_EvTransmitFD;
    ev.Id = msg->Id | (msg->IDE ? VECTORIO_IdExt : 0u);
    // The flags are translated one by one because the driver has its own bit values. ESI is not
    // passed on when sending.
    ev.Flags = (msg->RTR ? unsigned{VECTORIO_FDRemote} : 0u) |
               (msg->FDF ? unsigned{VECTORIO_FDEdl} : 0u) |
               (msg->BRS ? unsigned{VECTORIO_FDBrs} : 0u);
    ev.Dlc = msg->DLC;
    memcpy(ev.Data, msg->Data, len);
    uint32_t sent = 0;
    const tVECTORIO_Status st = vxlapiCanTransmitEx(p->Handle, p->AccessMask, 1, &sent, &ev);
    if (g_print.Tx)
        VECTORIO_LogMsg("\nTx[%d/%d] Vector-FD - ID:0x%03x (IDE:%d, BRS:%d, FDF:%d)", msg->Data,
                        static_cast<int>(len), index, channel, static_cast<unsigned>(msg->Id),
                        msg->IDE, msg->BRS, msg->FDF);
    return sendResult(st, "VECTORIO_SendFD");
}

int VECTORIO_RecvFD(int index, int channel, tCANFD_Msg *msg)
{
    tPort *p = port(index);
    if (p == nullptr || msg == nullptr || vxlapiCanReceive == nullptr) return -3;
    if (!p->Open || !p->FD) return -2;
    tVECTORIO_RxEventFD ev;
    // The loop ends at the first frame, at an empty queue or after MaxSkipPerRead events without a
    // frame. In the last case the result is -1 as for an empty queue, and the rest waits for a
    // later call.
    for (int n = 0; n < MaxSkipPerRead; ++n) {
        const tVECTORIO_Status st = vxlapiCanReceive(p->Handle, &ev);
        if (st == VECTORIO_QueueEmpty) return -1;
        if (st != VECTORIO_Ok) return readError(p, index, st);
        if (!ownChannel(p, ev.ChanIndex)) return -2;
        // Chip states, errors and confirmations carry no frame; a code beyond the table is
        // no frame either (nothing is read beyond the event's 64 bytes).
        if (ev.Tag != VECTORIO_EvReceiveFD || ev.Dlc > 15) continue;
        // The record is first written here, after the event was accepted, so the caller's message
        // is untouched whenever the result is not 0. The driver marks extended identifiers by a
        // flag within the identifier word, which is taken out of Id and kept in IDE.
        msg->Id = ev.Id & 0x1FFFFFFF;
        msg->IDE = (ev.Id & VECTORIO_IdExt) != 0;
        msg->RTR = (ev.Flags & VECTORIO_FDRemote) != 0;
        msg->DLC = ev.Dlc;
        msg->FDF = (ev.Flags & VECTORIO_FDEdl) != 0;
        msg->BRS = (ev.Flags & VECTORIO_FDBrs) != 0;
        msg->ESI = (ev.Flags & VECTORIO_FDEsi) != 0;
        const unsigned len = CAN_DLC2Len(ev.Dlc);
        memcpy(msg->Data, ev.Data, len);
        if (g_print.Rx)
            VECTORIO_LogMsg("\nRx[%d/%d] Vector-FD - ID:0x%03x (IDE:%d, BRS:%d, FDF:%d)", msg->Data,
                            static_cast<int>(len), index, channel, static_cast<unsigned>(msg->Id),
                            msg->IDE, msg->BRS, msg->FDF);
        return 0;
    }
    return -1;
}

int VECTORIO_Recv(int index, int channel, tCAN_Msg *msg)
{
    tPort *p = port(index);
    if (p == nullptr || msg == nullptr) return -3;
    if (p->FD) {
        // An FD frame with more than 8 data bytes has no classic form: skipped, so that
        // nothing is copied beyond the classic record.
        return canif_recvClassicOfFD(VECTORIO_RecvFD, index, channel, msg, MaxSkipPerRead);
    }
    if (vxlapiReceive == nullptr) return -3;
    if (!p->Open) return -1;
    tVECTORIO_Event ev;
    for (int n = 0; n < MaxSkipPerRead; ++n) {
        // Set anew in each pass because the driver overwrites it with the number of events it
        // delivered.
        uint32_t count = 1;
        const tVECTORIO_Status st = vxlapiReceive(p->Handle, &count, &ev);
        if (st == VECTORIO_QueueEmpty) return -1;
        if (st != VECTORIO_Ok) return readError(p, index, st);
        if (count == 0) return -1;
        if (!ownChannel(p, ev.ChanIndex)) return -2;
        if (ev.Tag != VECTORIO_EvReceive) continue; // a chip state or the like: no frame
        msg->Id = ev.Id & 0x1FFFFFFF;
        msg->IDE = (ev.Id & VECTORIO_IdExt) != 0;
        msg->RTR = (ev.Flags & VECTORIO_MsgRemote) != 0;
        // Length and stored code are both held to 8, so an event with code 12 is stored as DLC 8
        // with 8 bytes, and the record's code can be used as its length.
        const unsigned len = ev.Dlc > 8 ? 8 : ev.Dlc;
        msg->DLC = static_cast<uint8_t>(len);
        memcpy(msg->Data, ev.Data, len);
        if (g_print.Rx)
            VECTORIO_LogMsg("\nRx[%d/%d] Vector - ID:0x%03x (IDE:%d)", msg->Data,
                            static_cast<int>(len), index, channel, msg->Id, msg->IDE);
        return 0;
    }
    return -1;
}

void VECTORIO_LogMsg(const char *header, const uint8_t *data, int len, ...)
{
    va_list ap;
    // The values for the header's format follow len, so callers pass data and length before them,
    // in a different order from the printed text. The values must match the format in number and
    // type, which the compiler does not check here.
    va_start(ap, len);
    canif_logFrameV(SysGetTime(), header, ap, data, len);
    va_end(ap);
}

// ---- the interface layer's Vector kinds ----

void vectorio_BindKind(tCANIf *ifc)
{
    tCANIf_Funcs &f = ifc->Funcs;
    f.Start = vectorio_Start;
    f.Stop = vectorio_Stop;
    f.Delete = vectorio_Delete;
    f.EnableIds = vectorio_EnableIds;
    // The frame functions are bound directly and take the slot as their index, while the four
    // functions above take the interface number and look up the slot themselves. Mixing the two up
    // would address another interface's port.
    f.Send = VECTORIO_Send;
    f.Recv = VECTORIO_Recv;
    f.SendFD = VECTORIO_SendFD;
    f.RecvFD = VECTORIO_RecvFD;
    tCANIf_KindHooks h{};
    h.Name = "Vector";
    h.Cleanup = VECTORIO_Terminate;
    canif_addKindHooks(&h);
}

int vectorio_InitIf(tCANIf *ifc)
{
    if (VECTORIO_Init() < 0) return -1;
    // On failure Slot holds the negative result, which port() later rejects, so a stray call on
    // this interface does not reach another one's port.
    ifc->Slot = VECTORIO_Open(ifc->Alias, ifc->HwSN, ifc->HwType, ifc->HwIndex, ifc->Channel,
                              ifc->CANFD_Flag);
    if (ifc->Slot < 0 || !VECTORIO_IsOpen(ifc->Slot)) {
        // An interface without its port would send and receive nothing: the start-up fails.
        LogErrF(EC_Init,
                "%s: CAN Interface '%s': no port opened on channel %d of the device (hwType %u, "
                "hwIndex %u, sn %u)",
                Who, ifc->Alias, ifc->Channel, ifc->HwType, ifc->HwIndex, ifc->HwSN);
        return -1;
    }
    int rc;
    // All three segment values at 0 mean that the driver derives the timing from the bit rate
    // alone. This suits classic ports; an FD port needs its segments, and without them
    // VECTORIO_SetCommParam refuses with -1.
    if (ifc->SJW == 0 && ifc->TSeg1 == 0 && ifc->TSeg2 == 0) {
        rc = VECTORIO_SetCommParam(ifc->Slot, static_cast<unsigned>(ifc->Baudrate), nullptr,
                                   nullptr);
    } else {
        tVECTORIO_ChipParams chip{};
        chip.BitRate = static_cast<uint32_t>(ifc->Baudrate);
        chip.Sjw = static_cast<uint8_t>(ifc->SJW);
        chip.Tseg1 = static_cast<uint8_t>(ifc->TSeg1);
        chip.Tseg2 = static_cast<uint8_t>(ifc->TSeg2);
        // The number of samples per bit: three when asked for, otherwise one.
        chip.Sam = ifc->Sample3 > 0 ? 3 : 1;
        tVECTORIO_FDConf fd{};
        fd.ArbitrationBitRate = static_cast<uint32_t>(ifc->Baudrate);
        fd.SjwAbr = static_cast<uint32_t>(ifc->SJW);
        fd.Tseg1Abr = static_cast<uint32_t>(ifc->TSeg1);
        fd.Tseg2Abr = static_cast<uint32_t>(ifc->TSeg2);
        fd.DataBitRate = static_cast<uint32_t>(ifc->FD_Baudrate);
        fd.SjwDbr = static_cast<uint32_t>(ifc->FD_SJW);
        fd.Tseg1Dbr = static_cast<uint32_t>(ifc->FD_TSeg1);
        fd.Tseg2Dbr = static_cast<uint32_t>(ifc->FD_TSeg2);
        fd.Options = ifc->ISO == 0 ? VECTORIO_FDNonIso : 0;
        // Both records may be passed together: on an FD port the FD record is used and chip
        // ignored, on a classic port the reverse.
        rc = VECTORIO_SetCommParam(ifc->Slot, static_cast<unsigned>(ifc->Baudrate), &chip,
                                   ifc->CANFD_Flag ? &fd : nullptr);
    }
    // The port opened above is not closed here. It stays in the table, and VECTORIO_Terminate
    // gives it back.
    if (rc < 0) {
        LogErrF(EC_Init, "%s: CAN Interface '%s': bit timing not set", Who, ifc->Alias);
        return -1;
    }
    return 0;
}

int vectorio_Start(int ifNum, void *)
{
    return VECTORIO_Start(CANIf_GetSlotByIfNum(ifNum));
}

int vectorio_Stop(int ifNum, void *)
{
    return VECTORIO_Stop(CANIf_GetSlotByIfNum(ifNum));
}

int vectorio_Delete(int ifNum, void *)
{
    // Takes the interface off the bus and frees its record for reuse; the driver port is given
    // back later.
    return VECTORIO_CloseComm(CANIf_GetSlotByIfNum(ifNum));
}

int vectorio_EnableIds(int ifNum, unsigned matchcode, int id, int numIds)
{
    // The result is not handed on: the layer gets 0 also when the driver refuses the filter or
    // lacks the calls.
    VECTORIO_EnableIds(CANIf_GetSlotByIfNum(ifNum), matchcode, id, numIds);
    return 0;
}

// PCAN adapter: loads the PCAN-Basic library, keeps one state record per channel, initialises
// channels with their bit timing and filters, and translates frames both ways. The library's
// calls are resolved by name once at loading; a call the library lacks makes its operations
// return -2. Main thread but the send and receive functions, which run in the cycle and
// allocate nothing.
#include "cosim/canif/pcanio.h"

#include "core/rt/EnvUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "core/rt/SysTime.h"
#include "cosim/canif/CANIf.h"
#include "cosim/canif/CANIf_Internal.h"
#include "cosim/canif/pcanio_Lib.h"
#include "sys/QOR_U8.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

const char *const Who = "PCANIO";
const char *const DefaultLib = "libpcanbasic.so";

// Status messages skipped in one receive call at most: a device that reports nothing but
// status must not hold the cycle.
constexpr int MaxStatusPerRead = 64;

// An all-zero record is the closed state: PCANIO_Init, PCANIO_Terminate and PCANIO_CloseComm bring
// records back to it. Handle and FD mean something only once PCANIO_SetCommParam has filled them,
// so sending and receiving test Initialised first.
struct tPCANChannel {
    uint16_t Handle;   // PCAN-Basic channel handle
    int FD;            // initialised for CAN FD
    int Initialised;   // CAN_Initialize or CAN_InitializeFD succeeded
    int FilterSet;     // the filter was closed for the first real range
    int ReadErrWarned; // a read error was warned (once while the channel is open)
};

// Non-null means the library is loaded. PCANIO_Init and PCANIO_Terminate decide by this alone,
// which makes a repeated call of either harmless.
void *g_libpcan_handle;
// Any of these can be null while the library is loaded, so every operation tests the pointers it
// needs before calling through them.
tPCANIO_Initialize pcan_initialize;
tPCANIO_InitializeFD pcanfd_initialize;
tPCANIO_Write pcan_write;
tPCANIO_WriteFD pcanfd_write;
tPCANIO_Read pcan_read;
tPCANIO_ReadFD pcanfd_read;
tPCANIO_Uninitialize pcan_uninitialize;
tPCANIO_Reset pcan_reset;
tPCANIO_GetErrorText pcan_get_errortext;
tPCANIO_SetValue pcan_set_value;
tPCANIO_GetValue pcan_get_value;
tPCANIO_GetStatus pcan_get_status;
tPCANIO_FilterMessages pcan_filter;

// Indexed from 0 by slot, then channel; chan() does the bounds check.
tPCANChannel g_pcan[PCANIO_nSlots][PCANIO_nChannels];

// Tx and Rx are set only together with the letter l: "lT" prints sent frames, while "TR" prints
// nothing.
struct {
    int On, Tx, Rx; // letters l, T, R of PCANIO
} g_print;

// Bit-rate codes of the classic initialisation (BTR0/BTR1); another rate is its own code.
struct tRateCode {
    unsigned Rate;
    uint16_t Code;
};
const tRateCode RateCodes[] = {
    {5000, 0x7F7F},   {10000, 0x672F},  {20000, 0x532F},  {33000, 0x8B2F},   {47000, 0x1414},
    {50000, 0x472F},  {83000, 0x852B},  {95000, 0xC34E},  {100000, 0x432F},  {125000, 0x031C},
    {250000, 0x011C}, {500000, 0x001C}, {800000, 0x0016}, {1000000, 0x0014},
};

// A rate in the table gives its code, so 500000 gives 0x001C. Any other value passes through as
// its low 16 bits, which lets a configuration state a register code in place of a rate: 284 is not
// in the table and comes back as 0x011C.
uint16_t rateCode(unsigned rate)
{
    for (const tRateCode &r : RateCodes)
        if (r.Rate == rate) return r.Code;
    return static_cast<uint16_t>(rate & 0xFFFF);
}

bool inRange(int slot, int channel)
{
    return slot >= 0 && slot < PCANIO_nSlots && channel >= 0 && channel < PCANIO_nChannels;
}

// Null for indices out of range. Callers must test the result before using it and report -2.
tPCANChannel *chan(int slot, int channel)
{
    return inRange(slot, channel) ? &g_pcan[slot][channel] : nullptr;
}

// The pointer type is deduced from the variable, so the cast always fits the pointer being filled.
// g_libpcan_handle must be set before.
template <typename F>
void resolve(F &fn, const char *name)
{
    fn = reinterpret_cast<F>(VK_GetSymbol(g_libpcan_handle, name));
}

// Once the library is unloaded these addresses are no longer valid. With null in their place, a
// late call ends in -2 instead of a jump into unmapped code.
void clearCalls()
{
    pcan_initialize = nullptr;
    pcanfd_initialize = nullptr;
    pcan_write = nullptr;
    pcanfd_write = nullptr;
    pcan_read = nullptr;
    pcanfd_read = nullptr;
    pcan_uninitialize = nullptr;
    pcan_reset = nullptr;
    pcan_get_errortext = nullptr;
    pcan_set_value = nullptr;
    pcan_get_value = nullptr;
    pcan_get_status = nullptr;
    pcan_filter = nullptr;
}

// The library by its name (a bare name through the system's search), else a bare name in lib/
// of the installation; the loader's reason of the first try in why.
void *load(const char *name, char *why, size_t size)
{
    void *h = VK_LoadLibrary(name);
    // Fetched before the second attempt, which could replace the loader's message.
    const char *reason = VK_LoadingErrMsg();
    // why is always terminated, and empty when the first attempt succeeded or gave no reason.
    snprintf(why, size, "%s", h == nullptr && reason != nullptr ? reason : "");
    // A name with a slash is a path and is tried once only. A bare name such as libpcanbasic.so
    // gets a second attempt as lib/libpcanbasic.so below the installation directory, if that is
    // known.
    if (h != nullptr || SimCore.InstallDir == nullptr || strchr(name, '/') != nullptr) return h;
    return VK_LoadLibrary(PathJoin(3, SimCore.InstallDir, "lib", name));
}

// A read error other than an empty queue: no frame, and the interface's reading ends for the
// cycle (the layer reads again while the result is 0 or more); warned once while open.
int readError(tPCANChannel *c, int slot, int channel, uint32_t status)
{
    // The flag is set before logging and cleared when the channel is closed or set up again, so a
    // persistent fault does not fill the log from the cycle.
    if (!c->ReadErrWarned) {
        c->ReadErrWarned = 1;
        char text[PCANIO_ErrorTextSize] = "";
        if (pcan_get_errortext != nullptr &&
            pcan_get_errortext(status, PCANIO_LanguageEnglish, text) != PCANIO_StatusOk)
            text[0] = '\0';
        // The text was written by the library, so its end is enforced here before it is printed.
        text[sizeof text - 1] = '\0';
        LogWarnF(EC_HardwareIO, "%s: CAN %d/%d: read error 0x%x%s%s; no more frames this cycle",
                 Who, slot, channel, status, text[0] ? ": " : "", text);
    }
    return -1;
}

} // namespace

// ---- library ----

int PCANIO_Init(void)
{
    // A repeated call must not go on: the memset below would wipe the records of channels that are
    // already open.
    if (g_libpcan_handle != nullptr) return 0;
    const char *env = QOR_U8_getenv("LIB_PCANBASIC");
    // An empty variable counts as unset and selects the default name.
    const char *name = env != nullptr && env[0] != '\0' ? env : DefaultLib;
    char why[512];
    g_libpcan_handle = load(name, why, sizeof why);
    if (g_libpcan_handle == nullptr) {
        LogErrF(EC_Init, "%s: Error loading %s", Who, name);
        if (why[0] != '\0') Log("%s: %s\n", Who, why);
        return -2;
    }
    // Missing names are not checked here. Loading still succeeds, and the lack shows up as -2 in
    // the operation that needs the call.
    resolve(pcan_initialize, "CAN_Initialize");
    resolve(pcanfd_initialize, "CAN_InitializeFD");
    resolve(pcan_write, "CAN_Write");
    resolve(pcanfd_write, "CAN_WriteFD");
    resolve(pcan_read, "CAN_Read");
    resolve(pcanfd_read, "CAN_ReadFD");
    resolve(pcan_uninitialize, "CAN_Uninitialize");
    resolve(pcan_reset, "CAN_Reset");
    resolve(pcan_get_errortext, "CAN_GetErrorText");
    resolve(pcan_set_value, "CAN_SetValue");
    resolve(pcan_get_value, "CAN_GetValue");
    resolve(pcan_get_status, "CAN_GetStatus");
    resolve(pcan_filter, "CAN_FilterMessages");
    memset(g_pcan, 0, sizeof g_pcan);
    g_print = {};
    // Read once per loading; a later change of the variable has no effect until the library is
    // unloaded and loaded again.
    if (const char *e = QOR_U8_getenv("PCANIO"); e != nullptr && strchr(e, 'l') != nullptr) {
        g_print.On = 1;
        g_print.Tx = strchr(e, 'T') != nullptr;
        g_print.Rx = strchr(e, 'R') != nullptr;
    }
    return 0;
}

// Channels must be closed before this. Afterwards PCANIO_CloseComm finds no CAN_Uninitialize and
// can only return -2.
int PCANIO_Terminate(void)
{
    if (g_libpcan_handle == nullptr) return 0;
    // The pointers go first, so none of them outlives the code it points to.
    clearCalls();
    VK_UnloadLibrary(g_libpcan_handle);
    g_libpcan_handle = nullptr;
    memset(g_pcan, 0, sizeof g_pcan);
    return 0;
}

// ---- channels ----

unsigned PCANIO_Handle(int slot, int channel)
{
    // The numbering follows the library's handles, which have one form for the first eight
    // channels and a wider one for the rest. Slot 4, channel 0 gives 4 * 16 + 1 = 0x41; slot 4,
    // channel 8 gives 4 * 256 + 9 = 0x409. The indices are not checked here; the callers do that.
    return channel < 8 ? static_cast<unsigned>(slot * 16 + channel + 1)
                       : static_cast<unsigned>(slot * 256 + channel + 1);
}

// Returns 0 when the channel was initialised, 1 when it already was, -1 on failure and -2 for
// indices out of range or a missing library call. The meaning of clock depends on fd: the bit rate
// or its code for classic CAN, the controller clock in Hz for CAN FD.
int PCANIO_SetCommParam(int slot, int channel, unsigned clock, int fd,
                        const tPCANIO_Timing *nominal, const tPCANIO_Timing *data)
{
    tPCANChannel *c = chan(slot, channel);
    // Both initialise calls are required, whichever mode is asked for.
    if (pcanfd_initialize == nullptr || pcan_initialize == nullptr || c == nullptr) return -2;
    // An open channel keeps its settings and the new arguments are ignored; to change them, close
    // it first.
    if (c->Initialised) return 1;
    c->FD = fd != 0;
    c->Handle = static_cast<uint16_t>(PCANIO_Handle(slot, channel));
    c->ReadErrWarned = 0;
    uint32_t rc;
    if (!c->FD) {
        // The three zeros are hardware type, I/O port and interrupt, which matter only for
        // hardware without plug and play.
        rc = pcan_initialize(c->Handle, rateCode(clock), 0, 0, 0);
    } else {
        if (nominal == nullptr) {
            // Without the nominal timing the library would get an undefined text: the channel
            // stays uninitialised and the start-up fails.
            LogErrF(EC_Init, "%s: Missing PCAN-FD nominal configuration", Who);
            return -1;
        }
        char text[256];
        // CAN_InitializeFD takes its timing as key=value text. A clock of 80000000 with brp 2,
        // tseg1 63, tseg2 16 and sjw 16 gives
        // "f_clock=80000000,nom_brp=2,nom_tseg1=63,nom_tseg2=16,nom_sjw=16", which is 80 MHz / (2
        // * (1 + 63 + 16)) = 500 kbit/s.
        int n = snprintf(
            text, sizeof text, "f_clock=%d,nom_brp=%d,nom_tseg1=%d,nom_tseg2=%d,nom_sjw=%d",
            static_cast<int>(clock), nominal->brp, nominal->tseg1, nominal->tseg2, nominal->sjw);
        // The data phase is appended at offset n, and only if the nominal part fitted whole;
        // otherwise the remaining size would be computed wrongly. Without data timing the text
        // ends after the nominal part.
        if (data != nullptr && n > 0 && n < static_cast<int>(sizeof text))
            snprintf(text + n, sizeof text - n,
                     ",data_brp=%d,data_tseg1=%d,data_tseg2=%d,data_sjw=%d", data->brp, data->tseg1,
                     data->tseg2, data->sjw);
        rc = pcanfd_initialize(c->Handle, text);
    }
    // Only a plain OK opens the channel. After any other status Initialised stays 0, and the
    // set-up can be tried again.
    if (rc == PCANIO_StatusOk) {
        c->Initialised = 1;
        return 0;
    }
    char text[PCANIO_ErrorTextSize];
    // The function's name stands in as the message when the library can give no error text.
    snprintf(text, sizeof text, "%s", "PCANIO_SetCommParam");
    if (pcan_get_status != nullptr && pcan_get_errortext != nullptr) {
        const uint32_t st = pcan_get_status(c->Handle);
        if (pcan_get_errortext(st, PCANIO_LanguageEnglish, text) != PCANIO_StatusOk)
            snprintf(text, sizeof text, "%s", "PCANIO_SetCommParam");
        text[sizeof text - 1] = '\0';
    }
    LogErrF(EC_Init, "%s: %s", Who, text);
    return -1;
}

int PCANIO_EnableIds(int slot, int channel, unsigned matchcode, int id, int numIds)
{
    tPCANChannel *c = chan(slot, channel);
    if (pcan_filter == nullptr || pcan_set_value == nullptr || c == nullptr) return -2;
    if (!c->Initialised) return -1;
    // Both values negative is the request to let every identifier through, so no range is
    // registered.
    if (id < 0 && numIds < 0) {
        uint32_t open = 1;
        return pcan_set_value(c->Handle, PCANIO_ParamFilter, &open, sizeof open) == 0 ? 0 : -1;
    }
    // CAN_FilterMessages widens the current filter, so an open one must be closed before the first
    // range or the range would restrict nothing. FilterSet keeps later ranges from closing it
    // again and losing the earlier ones.
    if (!c->FilterSet) {
        uint32_t closed = 0;
        if (pcan_set_value(c->Handle, PCANIO_ParamFilter, &closed, sizeof closed) != 0) return -1;
        c->FilterSet = 1;
    }
    const unsigned ext = matchcode & CANIf_Match_Ext ? unsigned{PCANIO_FilterExt} : 0u;
    // If the matchcode has both bits, standard wins over extended.
    const uint8_t mode =
        static_cast<uint8_t>((matchcode & CANIf_Match_Std) ? unsigned{PCANIO_FilterStd} : ext);
    const uint32_t from = static_cast<uint32_t>(id);
    const uint32_t to = static_cast<uint32_t>(id + numIds);
    return pcan_filter(c->Handle, from, to, mode) == 0 ? 0 : -1;
}

int PCANIO_Send(int slot, int channel, tCAN_Msg *msg)
{
    tPCANChannel *c = chan(slot, channel);
    if (c == nullptr || !c->Initialised || msg == nullptr) return -2;
    if (c->FD) {
        // A channel opened for FD is served by the FD calls, so the frame is repacked. The zeroed
        // record leaves FDF, BRS and ESI at 0, and it goes out as a classic frame. PCANIO_SendFD
        // also does the printing, hence the return before the print below.
        tCANFD_Msg m{};
        m.Id = msg->Id & 0x1FFFFFFF;
        m.IDE = msg->IDE;
        m.RTR = msg->RTR;
        m.DLC = msg->DLC;
        // The classic record holds 8 data bytes whatever its code says.
        memcpy(m.Data, msg->Data, CAN_ClassicLen(msg->DLC));
        return PCANIO_SendFD(slot, channel, &m);
    }
    if (pcan_write == nullptr) return -2;
    const unsigned len = CAN_ClassicLen(msg->DLC);
    if (g_print.Tx)
        PCANIO_LogMsg("\nTx[%d/%d] PCAN - ID:0x%03x (IDE:%d)", msg->Data, static_cast<int>(len),
                      slot, channel, msg->Id, msg->IDE);
    // Zeroed, so that data bytes beyond the frame's length are not left undefined.
    tPCANIO_Msg out{};
    out.Id = msg->Id;
    out.MsgType =
        static_cast<uint8_t>((msg->IDE ? PCANIO_TypeExt : 0) | (msg->RTR ? PCANIO_TypeRTR : 0));
    out.Len = msg->DLC;
    if (out.Len > 8)
        LogWarnF(EC_HardwareIO, "out->LEN=%d > 8\n", out.Len);
    else
        memcpy(out.Data, msg->Data, out.Len);
    return pcan_write(c->Handle, &out) == 0 ? 0 : -1;
}

int PCANIO_SendFD(int slot, int channel, tCANFD_Msg *msg)
{
    tPCANChannel *c = chan(slot, channel);
    if (c == nullptr || !c->Initialised || !c->FD || pcanfd_write == nullptr || msg == nullptr)
        return -2;
    // DLC is a code, not a byte count: up to 8 they agree, then 9 means 12 bytes and 15 means 64.
    // The library gets the code, while the copy and the print use the length.
    const unsigned len = CAN_DLC2Len(msg->DLC);
    if (g_print.Tx)
        PCANIO_LogMsg("\nTx[%d/%d] PCAN-FD - ID:0x%03x (IDE:%d, BRS:%d, FDF:%d)", msg->Data,
                      static_cast<int>(len), slot, channel, static_cast<unsigned>(msg->Id),
                      msg->IDE, msg->BRS, msg->FDF);
    tPCANIO_MsgFD out{};
    out.Id = msg->Id;
    out.DLC = msg->DLC;
    out.MsgType =
        static_cast<uint8_t>((msg->IDE ? PCANIO_TypeExt : 0) | (msg->RTR ? PCANIO_TypeRTR : 0) |
                             (msg->FDF ? PCANIO_TypeFD : 0) | (msg->BRS ? PCANIO_TypeBRS : 0) |
                             (msg->ESI ? PCANIO_TypeESI : 0));
    memcpy(out.Data, msg->Data, len);
    return pcanfd_write(c->Handle, &out) == 0 ? 0 : -1;
}

// Returns 0 with a frame in msg, -1 when there is none for now and -2 when the channel cannot
// receive. On a negative result msg is left untouched.
int PCANIO_RecvFD(int slot, int channel, tCANFD_Msg *msg)
{
    tPCANChannel *c = chan(slot, channel);
    if (c == nullptr || !c->Initialised || !c->FD || pcanfd_read == nullptr || msg == nullptr)
        return -2;
    tPCANIO_MsgFD in;
    for (int n = 0; n < MaxStatusPerRead; ++n) {
        // The null argument means that no time stamp is wanted.
        const uint32_t rc = pcanfd_read(c->Handle, &in, nullptr);
        // The status is a bit mask, so the empty queue is tested as a bit. It is the normal end of
        // reading and gives no warning.
        if (rc != PCANIO_StatusOk)
            return (rc & PCANIO_StatusRxEmpty) ? -1 : readError(c, slot, channel, rc);
        if (in.MsgType & PCANIO_TypeStatus) continue; // the device's state, no frame
        msg->Id = in.Id & 0x1FFFFFFF;
        msg->IDE = (in.MsgType & PCANIO_TypeExt) != 0;
        msg->RTR = (in.MsgType & PCANIO_TypeRTR) != 0;
        // Limited to the highest valid code before the length is derived, so that the copy never
        // exceeds 64 bytes.
        msg->DLC = in.DLC > 15 ? 15 : in.DLC;
        msg->FDF = (in.MsgType & PCANIO_TypeFD) != 0;
        msg->BRS = (in.MsgType & PCANIO_TypeBRS) != 0;
        msg->ESI = (in.MsgType & PCANIO_TypeESI) != 0;
        const unsigned len = CAN_DLC2Len(msg->DLC);
        memcpy(msg->Data, in.Data, len);
        if (g_print.Rx)
            PCANIO_LogMsg("\nRx[%d/%d] PCAN-FD - ID:0x%03x (IDE:%d, BRS:%d, FDF:%d)", msg->Data,
                          static_cast<int>(len), slot, channel, static_cast<unsigned>(msg->Id),
                          msg->IDE, msg->BRS, msg->FDF);
        return 0;
    }
    // Only status messages came, as many as one call may skip. The caller sees an empty queue, and
    // the next call reads on from there.
    return -1;
}

int PCANIO_Recv(int slot, int channel, tCAN_Msg *msg)
{
    tPCANChannel *c = chan(slot, channel);
    if (c == nullptr || !c->Initialised || msg == nullptr) return -2;
    if (c->FD) {
        // An FD frame with more than 8 data bytes has no classic form: skipped, so that
        // nothing is copied beyond the classic record.
        return canif_recvClassicOfFD(PCANIO_RecvFD, slot, channel, msg, MaxStatusPerRead);
    }
    // Tested after the FD branch, which does not need CAN_Read.
    if (pcan_read == nullptr) return -2;
    tPCANIO_Msg in;
    for (int n = 0; n < MaxStatusPerRead; ++n) {
        const uint32_t rc = pcan_read(c->Handle, &in, nullptr);
        if (rc != PCANIO_StatusOk)
            return (rc & PCANIO_StatusRxEmpty) ? -1 : readError(c, slot, channel, rc);
        if (in.MsgType & PCANIO_TypeStatus) continue;
        msg->Id = in.Id;
        msg->IDE = (in.MsgType & PCANIO_TypeExt) != 0;
        msg->RTR = (in.MsgType & PCANIO_TypeRTR) != 0;
        // The length is limited to 8 and also becomes the DLC: a reported 12 is delivered as DLC 8
        // with 8 bytes.
        const unsigned len = in.Len > 8 ? 8 : in.Len;
        msg->DLC = static_cast<uint8_t>(len);
        memcpy(msg->Data, in.Data, len);
        if (g_print.Rx)
            PCANIO_LogMsg("\nRx[%d/%d] PCAN - ID:0x%03x (IDE:%d)", msg->Data, static_cast<int>(len),
                          slot, channel, msg->Id, msg->IDE);
        return 0;
    }
    return -1;
}

int PCANIO_CloseComm(int slot, int channel)
{
    tPCANChannel *c = chan(slot, channel);
    if (c == nullptr || pcan_uninitialize == nullptr) return -2;
    // Closing a channel that is not open is no error; 1 tells it apart from a real close.
    if (!c->Initialised) return 1;
    // The record is cleared whatever the library answers. Even after -1 the channel counts as
    // closed, and the next set-up starts with fresh filter and warning flags.
    const uint32_t rc = pcan_uninitialize(c->Handle);
    *c = tPCANChannel{};
    return rc == 0 ? 0 : -1;
}

int PCANIO_Reset(int slot, int channel)
{
    // The channel need not have been initialised through this adapter. The handle is therefore
    // computed from the indices, as the record's Handle is still 0 before the set-up.
    if (!inRange(slot, channel) || pcan_reset == nullptr) return -2;
    return pcan_reset(static_cast<uint16_t>(PCANIO_Handle(slot, channel))) == 0 ? 0 : -1;
}

// text may be null. Otherwise it must have room for whatever the library writes; the buffers used
// here have PCANIO_ErrorTextSize bytes. It becomes empty when the library has no text for the
// status, but is not touched when PCANIO_StatusNone is returned.
unsigned PCANIO_GetStatus(int slot, int channel, char *text)
{
    if (!inRange(slot, channel) || pcan_get_status == nullptr || pcan_get_errortext == nullptr)
        return PCANIO_StatusNone;
    const uint32_t st = pcan_get_status(static_cast<uint16_t>(PCANIO_Handle(slot, channel)));
    if (text != nullptr && pcan_get_errortext(st, PCANIO_LanguageEnglish, text) != 0)
        text[0] = '\0';
    return st;
}

// buffer and length go to the library unchanged, so they must suit the parameter asked for. Only
// the low 8 bits of param are used.
int PCANIO_GetValue(int slot, int channel, int param, void *buffer, unsigned length)
{
    if (!inRange(slot, channel) || pcan_get_value == nullptr || buffer == nullptr) return -2;
    return pcan_get_value(static_cast<uint16_t>(PCANIO_Handle(slot, channel)),
                          static_cast<uint8_t>(param & 0xFF), buffer, length) == 0
               ? 0
               : -1;
}

// Works on the library directly: a filter changed this way is not noted in FilterSet.
int PCANIO_SetValue(int slot, int channel, int param, void *buffer, unsigned length)
{
    if (!inRange(slot, channel) || pcan_set_value == nullptr || buffer == nullptr) return -2;
    return pcan_set_value(static_cast<uint16_t>(PCANIO_Handle(slot, channel)),
                          static_cast<uint8_t>(param & 0xFF), buffer, length) == 0
               ? 0
               : -1;
}

// header is a printf format whose arguments follow len, after the data. The time printed is that
// of the logging call, not one from the device.
void PCANIO_LogMsg(const char *header, const uint8_t *data, int len, ...)
{
    va_list ap;
    va_start(ap, len);
    canif_logFrameV(SysGetTime(), header, ap, data, len);
    va_end(ap);
}

// ---- the interface layer's PCAN kind ----

void pcanio_BindKind(tCANIf *ifc)
{
    tCANIf_Funcs &f = ifc->Funcs;
    // Delete and EnableIds are called with an interface number and need the wrappers below; the
    // send and receive functions take slot and channel and are entered directly.
    f.Delete = pcanio_Delete;
    f.EnableIds = pcanio_EnableIds;
    f.Send = PCANIO_Send;
    f.Recv = PCANIO_Recv;
    f.SendFD = PCANIO_SendFD;
    f.RecvFD = PCANIO_RecvFD;
    tCANIf_KindHooks h{};
    h.Name = "PCAN";
    // All PCAN interfaces share one library, so unloading belongs to the kind and not to the
    // deletion of a single interface.
    h.Cleanup = PCANIO_Terminate;
    canif_addKindHooks(&h);
}

int pcanio_InitIf(tCANIf *ifc)
{
    // The first PCAN interface loads the library; for the others this returns 0 at once.
    if (PCANIO_Init() < 0) return -1;
    int rc;
    if (!ifc->CANFD_Flag) {
        rc = PCANIO_SetCommParam(ifc->Slot, ifc->Channel, static_cast<unsigned>(ifc->Baudrate), 0,
                                 nullptr, nullptr);
    } else {
        // No prescaler means no nominal timing was configured (a .Config of the bit rate
        // alone): nothing is passed, and the set-up fails with the missing configuration.
        const tPCANIO_Timing nom = {ifc->nom_brp, ifc->TSeg1, ifc->TSeg2, ifc->SJW};
        const tPCANIO_Timing dat = {ifc->data_brp, ifc->FD_TSeg1, ifc->FD_TSeg2, ifc->FD_SJW};
        // The data timing counts only when all four values are set. A single 0 drops the whole
        // data part, and the channel is set up with nominal timing alone.
        const bool hasData =
            ifc->data_brp != 0 && ifc->FD_SJW != 0 && ifc->FD_TSeg1 != 0 && ifc->FD_TSeg2 != 0;
        rc = PCANIO_SetCommParam(ifc->Slot, ifc->Channel, static_cast<unsigned>(ifc->f_clock),
                                 ifc->CANFD_Flag, ifc->nom_brp > 0 ? &nom : nullptr,
                                 hasData ? &dat : nullptr);
    }
    // The adapter refuses these silently (user code may try channels); the start-up says why.
    if (rc == -2 && !inRange(ifc->Slot, ifc->Channel))
        LogErrF(EC_Init,
                "%s: CAN Interface '%s': slot %d, channel %d out of range (0 to %d, 0 to %d)", Who,
                ifc->Alias, ifc->Slot, ifc->Channel, PCANIO_nSlots - 1, PCANIO_nChannels - 1);
    else if (rc == -2)
        LogErrF(EC_Init, "%s: CAN Interface '%s': the library lacks %s", Who, ifc->Alias,
                pcan_initialize == nullptr ? "CAN_Initialize" : "CAN_InitializeFD");
    // A result of 1, the channel being open already, counts as success.
    return rc < 0 ? -1 : 0;
}

// The result of closing is ignored, so an interface whose channel never opened can be deleted as
// well.
int pcanio_Delete(int ifNum, void *)
{
    const int slot = CANIf_GetSlotByIfNum(ifNum);
    const int channel = CANIf_GetChannelByIfNum(ifNum);
    PCANIO_CloseComm(slot, channel);
    return 0;
}

// Maps the interface number to slot and channel; the range check is left to PCANIO_EnableIds,
// which answers -2 for a pair outside the table.
int pcanio_EnableIds(int ifNum, unsigned matchcode, int id, int numIds)
{
    const int slot = CANIf_GetSlotByIfNum(ifNum);
    const int channel = CANIf_GetChannelByIfNum(ifNum);
    return PCANIO_EnableIds(slot, channel, matchcode, id, numIds);
}

// SVB adapter: loads the SVB library, keeps one controller record per network, steps the
// controllers in simulated time and translates frames between the layer's records and SVB frame
// buffers. The calls are resolved by name once at loading; a call the library lacks makes its
// operations return their code for "not available". Main thread but stepping, send and
// receive, which run in the cycle and allocate nothing.
#include "cosim/canif/svbio.h"

#include "core/rt/EnvUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "cosim/canif/CANIf.h"
#include "cosim/canif/CANIf_Internal.h"
#include "cosim/canif/svbio_Lib.h"
#include "sys/QOR_U8.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char *const Who = "SVBIO";
const char *const DefaultLib = "libsvb.so";

// Frames refused (over-long) or dropped (FD frames at the classic receive) in one receive call
// at most: a bus that delivers nothing else must not hold the cycle.
constexpr int MaxSkipPerRead = 1024;

constexpr unsigned StepLogEvery = 1000; // a failing step is logged once per this many steps

struct tController {
    tSVBIO_Handle Handle = nullptr; // filled by SVB_Can_init
    std::string Config, Network, Name;
    int Open = 0;
    unsigned StepCount = 0;
    unsigned StepErrLogged = 0; // step count at the last logged step failure
    double LastStepTime = 0;    // the global time of the last step (StepCount > 0)
    int LastStepRc = 0;
    int LongWarned = 0; // an over-long frame was warned
};

void *svb_libhandle;
tSVBIO_Init svbSVB_Can_init;
tSVBIO_Deinit svbSVB_Can_deinit;
tSVBIO_SetMode svbSVB_Can_setMode;
tSVBIO_GetMode svbSVB_Can_getMode;
tSVBIO_SetTime svbSVB_Can_setStepSize;
tSVBIO_SetTime svbSVB_Can_setStartTime;
tSVBIO_SetTime svbSVB_Can_step;
tSVBIO_IsPending svbSVB_Can_isPending;
tSVBIO_ReadFrame svbSVB_Can_readFrame;
tSVBIO_GetId svbSVB_Can_getId;
tSVBIO_GetFlags svbSVB_Can_getFlags;
tSVBIO_ProvideTxBuffer svbSVB_Can_provideTxBuffer;
tSVBIO_SetId svbSVB_Can_setId;
tSVBIO_SetFlags svbSVB_Can_setFlags;
tSVBIO_SetData svbSVB_Can_setData;
tSVBIO_WriteFrame svbSVB_Can_writeFrame;
tSVBIO_ReleaseBuffer svbSVB_Can_releaseBuffer;
tSVBIO_StatusToString svbSVB_statusToString;

struct {
    std::vector<tController> Ctrl;
} svbioInfo;

template <typename F>
void resolve(F &fn, const char *name)
{
    fn = reinterpret_cast<F>(VK_GetSymbol(svb_libhandle, name));
}

void clearCalls()
{
    svbSVB_Can_init = nullptr;
    svbSVB_Can_deinit = nullptr;
    svbSVB_Can_setMode = nullptr;
    svbSVB_Can_getMode = nullptr;
    svbSVB_Can_setStepSize = nullptr;
    svbSVB_Can_setStartTime = nullptr;
    svbSVB_Can_step = nullptr;
    svbSVB_Can_isPending = nullptr;
    svbSVB_Can_readFrame = nullptr;
    svbSVB_Can_getId = nullptr;
    svbSVB_Can_getFlags = nullptr;
    svbSVB_Can_provideTxBuffer = nullptr;
    svbSVB_Can_setId = nullptr;
    svbSVB_Can_setFlags = nullptr;
    svbSVB_Can_setData = nullptr;
    svbSVB_Can_writeFrame = nullptr;
    svbSVB_Can_releaseBuffer = nullptr;
    svbSVB_statusToString = nullptr;
}

tController *ctrl(int index)
{
    if (index < 0 || index >= static_cast<int>(svbioInfo.Ctrl.size())) return nullptr;
    return &svbioInfo.Ctrl[index];
}

const char *text(tSVBIO_Status st)
{
    const char *t = svbSVB_statusToString != nullptr ? svbSVB_statusToString(st) : nullptr;
    return t != nullptr ? t : "";
}

void *load(const char *name)
{
    void *h = VK_LoadLibrary(name);
    if (h != nullptr) return h;
    const char *home = QOR_U8_getenv("SILVER_HOME");
    if (home == nullptr || home[0] == '\0') return nullptr;
    return VK_LoadLibrary(PathJoin(3, home, "bin", name));
}

bool canReceive()
{
    return svbSVB_Can_isPending && svbSVB_Can_readFrame && svbSVB_Can_getId &&
           svbSVB_Can_getFlags && svbSVB_Can_releaseBuffer;
}

// One frame of the controller into msg (as an FD record): 0, -1 none or a failure. Frames
// longer than the record's 64 bytes are refused (given back unread) and the next one taken.
int readOne(tController *c, tCANFD_Msg *msg)
{
    for (int n = 0; n < MaxSkipPerRead; ++n) {
        if (svbSVB_Can_isPending(c->Handle) != SVBIO_Ok) return -1;
        uint16_t len = 0;
        tSVBIO_Buffer buf = nullptr;
        if (svbSVB_Can_readFrame(c->Handle, &len, &buf) != SVBIO_Ok) return -1;
        if (len > 64) {
            if (!c->LongWarned) {
                c->LongWarned = 1;
                LogWarnF(EC_HardwareIO, "%s: SVB CAN Controller %s: frame of %u bytes refused", Who,
                         c->Name.c_str(), static_cast<unsigned>(len));
            }
            svbSVB_Can_releaseBuffer(c->Handle, &buf);
            continue;
        }
        uint32_t id = 0;
        uint16_t flags = 0;
        if (svbSVB_Can_getId(c->Handle, buf, &id) != SVBIO_Ok ||
            svbSVB_Can_getFlags(c->Handle, buf, &flags) != SVBIO_Ok) {
            svbSVB_Can_releaseBuffer(c->Handle, &buf);
            return -1;
        }
        const unsigned dlc = SVBIO_Len2DLC(len);
        memcpy(msg->Data, buf, len);
        // The code's length may exceed the frame's: the rest is padding, not stale bytes.
        memset(msg->Data + len, 0, CAN_DLC2Len(dlc) - len);
        msg->Id = id & 0x1FFFFFFF;
        msg->IDE = (flags & SVBIO_FlagExt) != 0;
        msg->RTR = (flags & SVBIO_FlagRTR) != 0;
        msg->DLC = static_cast<uint8_t>(dlc);
        msg->FDF = (flags & SVBIO_FlagFD) != 0;
        msg->BRS = (flags & SVBIO_FlagBRS) != 0;
        msg->ESI = (flags & SVBIO_FlagESI) != 0;
        svbSVB_Can_releaseBuffer(c->Handle, &buf);
        return 0;
    }
    return -1;
}

} // namespace

unsigned SVBIO_Len2DLC(unsigned len)
{
    return CAN_Len2DLC(len);
}

// ---- library ----

int SVBIO_Init(void)
{
    if (svb_libhandle != nullptr) return 0;
    const char *env = QOR_U8_getenv("LIB_SVB");
    const char *name = env != nullptr && env[0] != '\0' ? env : DefaultLib;
    svb_libhandle = load(name);
    if (svb_libhandle == nullptr) {
        const char *why = VK_LoadingErrMsg();
        LogErrF(EC_Init, "%s: Error loading %s", Who, name);
        if (why != nullptr) Log("%s: %s\n", Who, why);
        return -2;
    }
    resolve(svbSVB_Can_init, "SVB_Can_init");
    if (svbSVB_Can_init == nullptr) {
        // No controller can be made: the library is given back, so that every later attempt
        // fails the same way.
        LogErrF(EC_Init, "%s: %s lacks SVB_Can_init", Who, name);
        VK_UnloadLibrary(svb_libhandle);
        svb_libhandle = nullptr;
        return -2;
    }
    resolve(svbSVB_Can_deinit, "SVB_Can_deinit");
    resolve(svbSVB_Can_setMode, "SVB_Can_setMode");
    resolve(svbSVB_Can_getMode, "SVB_Can_getMode");
    resolve(svbSVB_Can_setStepSize, "SVB_Can_setStepSize");
    resolve(svbSVB_Can_setStartTime, "SVB_Can_setStartTime");
    resolve(svbSVB_Can_step, "SVB_Can_step");
    resolve(svbSVB_Can_isPending, "SVB_Can_isPending");
    resolve(svbSVB_Can_readFrame, "SVB_Can_readFrame");
    resolve(svbSVB_Can_getId, "SVB_Can_getId");
    resolve(svbSVB_Can_getFlags, "SVB_Can_getFlags");
    resolve(svbSVB_Can_provideTxBuffer, "SVB_Can_provideTxBuffer");
    resolve(svbSVB_Can_setId, "SVB_Can_setId");
    resolve(svbSVB_Can_setFlags, "SVB_Can_setFlags");
    resolve(svbSVB_Can_setData, "SVB_Can_setData");
    resolve(svbSVB_Can_writeFrame, "SVB_Can_writeFrame");
    resolve(svbSVB_Can_releaseBuffer, "SVB_Can_releaseBuffer");
    resolve(svbSVB_statusToString, "SVB_statusToString");
    svbioInfo.Ctrl.clear();
    return 0;
}

int SVBIO_Cleanup(void)
{
    if (svb_libhandle == nullptr) return 0;
    int rc = 0;
    // A controller that fails is reported and the rest de-initialised all the same: the
    // library is unloaded in any case, so that no later start-up meets a half-cleared table.
    for (tController &c : svbioInfo.Ctrl) {
        if (c.Handle == nullptr || svbSVB_Can_deinit == nullptr) continue;
        if (const tSVBIO_Status st = svbSVB_Can_deinit(&c.Handle); st != SVBIO_Ok) {
            LogErrF(EC_Init, "%s: Failed to de-initialize SVB CAN Controller %s: %s", Who,
                    c.Name.c_str(), text(st));
            rc = -1;
        }
    }
    svbioInfo.Ctrl.clear();
    svbioInfo.Ctrl.shrink_to_fit();
    clearCalls();
    VK_UnloadLibrary(svb_libhandle);
    svb_libhandle = nullptr;
    return rc;
}

// ---- controllers ----

int SVBIO_nControllers(void)
{
    return static_cast<int>(svbioInfo.Ctrl.size());
}

const char *SVBIO_ControllerName(int index)
{
    const tController *c = ctrl(index);
    return c != nullptr ? c->Name.c_str() : nullptr;
}

int SVBIO_CAN_Open(const char *network, const char *controller, const char *config)
{
    if (network == nullptr || network[0] == '\0') {
        LogErrF(EC_Init, "%s: Valid name of Network required\n", Who);
        return -1;
    }
    if (config == nullptr || config[0] == '\0') {
        LogErrF(EC_Init, "%s: Valid path to config file required\n", Who);
        return -1;
    }
    std::vector<tController> &t = svbioInfo.Ctrl;
    int index = -1;
    for (size_t i = 0; i < t.size() && index < 0; ++i)
        if (t[i].Network == network) index = static_cast<int>(i);
    for (size_t i = 0; i < t.size() && index < 0; ++i)
        if (!t[i].Open) index = static_cast<int>(i);
    if (index < 0) {
        t.emplace_back();
        index = static_cast<int>(t.size()) - 1;
    }
    tController &c = t[index];
    if (c.Open) return index;
    if (c.Network != network) {
        // A record taken over by another network gets that network's names: with its earlier
        // ones it would join the earlier network.
        c.Network = network;
        c.Config = config;
        if (controller != nullptr && controller[0] != '\0') {
            c.Name = controller;
        } else {
            char name[32];
            snprintf(name, sizeof name, "SVB_CAN_%d", index);
            c.Name = name;
        }
    }
    if (svbSVB_Can_init == nullptr || svbSVB_Can_setMode == nullptr ||
        svbSVB_Can_setStepSize == nullptr || svbSVB_statusToString == nullptr)
        return -2;
    if (const tSVBIO_Status st =
            svbSVB_Can_init(c.Config.c_str(), c.Network.c_str(), c.Name.c_str(), &c.Handle);
        st != SVBIO_Ok) {
        LogErrF(EC_Init, "%s: Failed to initialize SVB CAN Controller %s: %s", Who, c.Name.c_str(),
                text(st));
        c.Handle = nullptr;
        return -3;
    }
    if (const tSVBIO_Status st = svbSVB_Can_setMode(c.Handle, SVBIO_ModeStart); st != SVBIO_Ok) {
        LogErrF(EC_Init, "%s: Failed to start SVB CAN Controller %s: %s", Who, c.Name.c_str(),
                text(st));
        return -4;
    }
    svbSVB_Can_setStepSize(c.Handle, SimCore.DeltaT);
    c.Open = 1;
    c.StepCount = c.StepErrLogged = 0;
    c.LongWarned = 0;
    return index;
}

int SVBIO_CAN_Start(int index)
{
    tController *c = ctrl(index);
    if (svbSVB_Can_setMode == nullptr || c == nullptr || !c->Open) return -2;
    return svbSVB_Can_setMode(c->Handle, SVBIO_ModeStart) == SVBIO_Ok ? 0 : -1;
}

int SVBIO_CAN_Stop(int index)
{
    tController *c = ctrl(index);
    if (svbSVB_Can_setMode == nullptr || c == nullptr || !c->Open) return -2;
    return svbSVB_Can_setMode(c->Handle, SVBIO_ModeStop) == SVBIO_Ok ? 0 : -1;
}

int SVBIO_CAN_Out(int index)
{
    tController *c = ctrl(index);
    if (svbSVB_Can_step == nullptr || svbSVB_Can_setStartTime == nullptr || c == nullptr ||
        !c->Open)
        return -2;
    const double t = TimeGlobal;
    // Interfaces on one network share the controller: it is stepped once per time value.
    if (c->StepCount > 0 && c->LastStepTime == t) return c->LastStepRc;
    ++c->StepCount;
    c->LastStepTime = t;
    if (c->StepCount == 1)
        if (const tSVBIO_Status st = svbSVB_Can_setStartTime(c->Handle, t); st != SVBIO_Ok) {
            LogErrF(EC_Init, "%s: Failed to set start time of SVB CAN Controller %s: %s", Who,
                    c->Name.c_str(), text(st));
            return c->LastStepRc = -3;
        }
    if (const tSVBIO_Status st = svbSVB_Can_step(c->Handle, t); st != SVBIO_Ok) {
        if (c->StepCount - c->StepErrLogged > StepLogEvery) {
            c->StepErrLogged = c->StepCount;
            LogErrF(EC_Sim, "%s: Failed to step SVB CAN Controller %s: %s", Who, c->Name.c_str(),
                    text(st));
        }
        return c->LastStepRc = -1;
    }
    return c->LastStepRc = 0;
}

int SVBIO_CAN_CloseComm(int index)
{
    tController *c = ctrl(index);
    if (svbSVB_Can_deinit == nullptr || c == nullptr) return -2;
    if (!c->Open) return 1;
    if (const tSVBIO_Status st = svbSVB_Can_deinit(&c->Handle); st != SVBIO_Ok) {
        LogErrF(EC_Init, "%s: Failed to de-initialize SVB CAN Controller %s: %s", Who,
                c->Name.c_str(), text(st));
        return -1;
    }
    c->Handle = nullptr;
    c->Open = 0;
    return 0;
}

int SVBIO_GetStatus(int index)
{
    tController *c = ctrl(index);
    if (svbSVB_Can_getMode == nullptr || c == nullptr || !c->Open) return -2;
    uint8_t mode = 0;
    return svbSVB_Can_getMode(c->Handle, &mode) == SVBIO_Ok ? mode : -1;
}

// ---- frames ----

int SVBIO_CAN_SendFD(int index, int, tCANFD_Msg *msg)
{
    tController *c = ctrl(index);
    if (c == nullptr || msg == nullptr || svbSVB_Can_provideTxBuffer == nullptr ||
        svbSVB_Can_setId == nullptr || svbSVB_Can_setFlags == nullptr ||
        svbSVB_Can_setData == nullptr || svbSVB_Can_writeFrame == nullptr ||
        svbSVB_Can_releaseBuffer == nullptr)
        return -3;
    if (!c->Open) return -2;
    const uint16_t len = static_cast<uint16_t>(CAN_DLC2Len(msg->DLC));
    tSVBIO_Buffer buf = nullptr;
    if (svbSVB_Can_provideTxBuffer(c->Handle, len, &buf) != SVBIO_Ok) return -1;
    svbSVB_Can_setId(c->Handle, buf, msg->Id & 0x1FFFFFFF);
    const uint16_t flags =
        static_cast<uint16_t>((msg->IDE ? SVBIO_FlagExt : 0) | (msg->FDF ? SVBIO_FlagFD : 0) |
                              (msg->RTR ? SVBIO_FlagRTR : 0) | (msg->BRS ? SVBIO_FlagBRS : 0) |
                              (msg->ESI ? SVBIO_FlagESI : 0));
    svbSVB_Can_setFlags(c->Handle, buf, flags);
    if (svbSVB_Can_setData(c->Handle, buf, len, msg->Data) != SVBIO_Ok) {
        svbSVB_Can_releaseBuffer(c->Handle, &buf);
        return -1;
    }
    const tSVBIO_Status st = svbSVB_Can_writeFrame(c->Handle, buf);
    svbSVB_Can_releaseBuffer(c->Handle, &buf);
    return st == SVBIO_Ok ? 0 : -1;
}

int SVBIO_CAN_Send(int index, int channel, tCAN_Msg *msg)
{
    if (msg == nullptr) return -3;
    // A classic code above 8 would ask for 12 or 16 bytes of a record that holds 8: refused.
    if (msg->DLC > 8) return ctrl(index) != nullptr ? -1 : -3;
    tCANFD_Msg m{};
    m.Id = msg->Id & 0x1FFFFFFF;
    m.IDE = msg->IDE;
    m.RTR = msg->RTR;
    m.DLC = msg->DLC;
    memcpy(m.Data, msg->Data, msg->DLC);
    return SVBIO_CAN_SendFD(index, channel, &m);
}

int SVBIO_CAN_RecvFD(int index, int, tCANFD_Msg *msg)
{
    tController *c = ctrl(index);
    if (c == nullptr || msg == nullptr || !canReceive()) return -3;
    if (!c->Open) return -2;
    return readOne(c, msg);
}

int SVBIO_CAN_Recv(int index, int, tCAN_Msg *msg)
{
    tController *c = ctrl(index);
    if (c == nullptr || msg == nullptr || !canReceive() || !c->Open) return -1;
    tCANFD_Msg m;
    for (int n = 0; n < MaxSkipPerRead; ++n) {
        if (readOne(c, &m) != 0) return -1;
        // FD frames are dropped; a classic-format frame longer than 8 bytes has no classic
        // record either.
        if (m.FDF || m.DLC > 8) continue;
        msg->Id = m.Id;
        msg->IDE = m.IDE;
        msg->RTR = m.RTR;
        msg->DLC = m.DLC;
        memcpy(msg->Data, m.Data, m.DLC);
        return 0;
    }
    return -1;
}

// ---- the interface layer's SVB kind ----

void svbio_BindKind(tCANIf *ifc)
{
    tCANIf_Funcs &f = ifc->Funcs;
    f.Start = svbio_CAN_Start;
    f.Stop = svbio_CAN_Stop;
    f.Out = svbio_CAN_Out;
    f.Delete = svbio_CAN_CloseComm;
    f.Send = SVBIO_CAN_Send;
    f.Recv = SVBIO_CAN_Recv;
    f.SendFD = SVBIO_CAN_SendFD;
    f.RecvFD = SVBIO_CAN_RecvFD;
    tCANIf_KindHooks h{};
    h.Name = "SVB";
    h.Cleanup = SVBIO_Cleanup;
    canif_addKindHooks(&h);
}

int svbio_InitIf(tCANIf *ifc)
{
    if (SVBIO_Init() < 0) return -1;
    ifc->Slot = SVBIO_CAN_Open(ifc->DevName, ifc->Alias, ifc->SVBConfig);
    return 0;
}

int svbio_CAN_Start(int ifNum, void *)
{
    return SVBIO_CAN_Start(CANIf_GetSlotByIfNum(ifNum));
}

int svbio_CAN_Stop(int ifNum, void *)
{
    return SVBIO_CAN_Stop(CANIf_GetSlotByIfNum(ifNum));
}

int svbio_CAN_Out(int ifNum, void *)
{
    return SVBIO_CAN_Out(CANIf_GetSlotByIfNum(ifNum));
}

int svbio_CAN_CloseComm(int ifNum, void *)
{
    return SVBIO_CAN_CloseComm(CANIf_GetSlotByIfNum(ifNum));
}

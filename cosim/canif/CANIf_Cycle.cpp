// CAN interface layer, running side: every cycle reads the frames each interface's module
// delivers, counts them for the bus load, prints them when asked and hands them to the
// callbacks of started interfaces; at the end of the cycle turns the counted bits into the bus
// load and lets the interfaces send. Sending from any thread; the parallel job "CANIf".
// The cycle's thread (or the job's); nothing here allocates per cycle or takes a lock.
#include "cosim/canif/CANIf.h"

#include "core/cycle/VKJob.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "core/rt/SysTime.h"
#include "cosim/canif/CANIf_Internal.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Frames read from one interface in one cycle at most: a module whose receive function never
// says "no more" must not hold the cycle for ever (a 1 Mbit/s bus carries some 20 frames per
// millisecond; what is left is read in the next cycle).
constexpr int MaxFramesPerCycle = 65536;

struct tJobArgs {
    int (*Run)(void);
};
tJobArgs JobIn, JobOut;

bool started(const tCANIf *c)
{
    return (c->State & 1) != 0;
}

// Bits of one frame: the frame's data bytes are the classic length of its code unless it is
// an FD frame.
uint64_t frameBits(int ide, unsigned len, int brs, uint64_t *dataBits)
{
    double nom = 0, data = 0;
    can_calc_busload(&nom, &data, ide, len, brs);
    *dataBits = static_cast<uint64_t>(data);
    return static_cast<uint64_t>(nom);
}

void capReached(tCANIf *c)
{
    if (c->RecvCapWarned) return;
    c->RecvCapWarned = 1;
    LogWarnF(EC_HardwareIO, "CANIf: CAN Interface '%s' delivers more than %d frames a cycle",
             c->Alias, MaxFramesPerCycle);
}

void readClassic(tCANIf *c, unsigned cycleNo)
{
    tCAN_Msg m;
    for (int n = 0; n < MaxFramesPerCycle; ++n) {
        if (!c->Funcs.Recv || c->Funcs.Recv(c->Slot, c->Channel, &m) < 0) return;
        const unsigned len = CAN_ClassicLen(m.DLC);
        can_calc_busload(&c->BitsNom, &c->BitsData, m.IDE, len, 0);
        ++c->Rx;
        if (CANIf_Settings.LogFramesRx)
            canif_PrintMessage("\nRx[%d:%d/%d] CAN - ID:0x%03x (IDE:%d)", m.Data, len, c->IfNum,
                               c->Slot, c->Channel, m.Id, m.IDE);
        if (!started(c)) continue;
        for (tCANIf_CbNode *cb = c->Callbacks.First; cb != nullptr; cb = cb->Next)
            reinterpret_cast<tCANIf_RxCallback>(cb->Func)(c->IfNum, cycleNo, &m, cb->Data);
    }
    capReached(c);
}

void readFD(tCANIf *c, unsigned cycleNo)
{
    tCANFD_Msg m;
    for (int n = 0; n < MaxFramesPerCycle; ++n) {
        if (!c->Funcs.RecvFD || c->Funcs.RecvFD(c->Slot, c->Channel, &m) < 0) return;
        const unsigned len = m.FDF ? CAN_DLC2Len(m.DLC) : CAN_ClassicLen(m.DLC);
        can_calc_busload(&c->BitsNom, &c->BitsData, m.IDE, len, m.FDF && m.BRS);
        ++c->Rx;
        if (CANIf_Settings.LogFramesRx)
            canif_PrintMessage("\nRx[%d:%d/%d] CANFD - ID:0x%03x (IDE:%d, BRS:%d, FDF:%d)", m.Data,
                               len, c->IfNum, c->Slot, c->Channel, m.Id, m.IDE, m.BRS, m.FDF);
        if (!started(c)) continue;
        // A classic frame in the FD record reaches the classic callbacks first; one whose code
        // says more than 8 bytes has no classic form and goes to the FD callbacks only.
        if (!m.FDF && m.DLC <= 8 && c->Callbacks.First != nullptr) {
            tCAN_Msg cm{};
            cm.Id = m.Id;
            cm.IDE = m.IDE;
            cm.RTR = m.RTR;
            cm.DLC = m.DLC;
            for (unsigned i = 0; i < m.DLC; ++i) cm.Data[i] = m.Data[i];
            for (tCANIf_CbNode *cb = c->Callbacks.First; cb != nullptr; cb = cb->Next)
                reinterpret_cast<tCANIf_RxCallback>(cb->Func)(c->IfNum, cycleNo, &cm, cb->Data);
        }
        for (tCANIf_CbNode *cb = c->CallbacksFD.First; cb != nullptr; cb = cb->Next)
            reinterpret_cast<tCANIf_RxCallbackFD>(cb->Func)(c->IfNum, cycleNo, &m, cb->Data);
    }
    capReached(c);
}

void passCycleHooks(int (*tCANIf_KindHooks::*hook)(unsigned), unsigned cycleNo)
{
    for (int i = 0; i < CANIf_Mgr.nHooks; ++i)
        if (CANIf_Mgr.Hooks[i].*hook) (CANIf_Mgr.Hooks[i].*hook)(cycleNo);
}

int32_t jobFunc(void *args)
{
    const tJobArgs *a = static_cast<const tJobArgs *>(args);
    return a != nullptr && a->Run != nullptr ? a->Run() : 0;
}

int jobIn(void)
{
    canif_In(++canIf.Job.CycleNo);
    return 0;
}

int jobOut(void)
{
    canif_Out(canIf.Job.CycleNo);
    return 0;
}

} // namespace

double *can_calc_busload(double *bitsNom, double *bitsData, int ide, unsigned len, int brs)
{
    *bitsNom += 1 + (ide ? 29 : 11) + 1 + 6; // SOF, identifier, RTR/RRS, control field
    if (brs)
        *bitsData += 8.0 * len;
    else
        *bitsNom += 8.0 * len;
    *bitsNom += 15 + 3 + 7 + 3 + (8 * len + 33) / 4; // CRC, delimiters, EOF, IFS, stuff bits
    return bitsNom;
}

void canif_logFrameV(double t, const char *header, va_list ap, const uint8_t *data, int len)
{
    char buf[640];
    int n = vsnprintf(buf, sizeof buf, header, ap);
    if (n < 0) return;
    // A header longer than the buffer is cut: the time and bytes go after what fits.
    if (n >= static_cast<int>(sizeof buf)) n = sizeof buf - 1;
    n += snprintf(buf + n, sizeof buf - n, " at Time = %f; Length=%d\nData:", t, len);
    for (int i = 0; i < len && n < static_cast<int>(sizeof buf) - 4; ++i)
        n += snprintf(buf + n, sizeof buf - n, " %02x", data[i]);
    if (n < static_cast<int>(sizeof buf) - 1) snprintf(buf + n, sizeof buf - n, "\n");
    Log("%s", buf);
}

void canif_PrintMessage(const char *header, const uint8_t *data, int len, ...)
{
    if (!CANIf_Settings.LogFrames) return;
    const double t =
        VK_RT_active ? SysGetTime() : static_cast<double>(SimCore.CycleNo) * SimCore.DeltaT;
    va_list ap;
    va_start(ap, len);
    canif_logFrameV(t, header, ap, data, len);
    va_end(ap);
}

int canif_recvClassicOfFD(int (*recvFD)(int, int, tCANFD_Msg *), int slot, int channel,
                          tCAN_Msg *msg, int maxSkip)
{
    for (int n = 0; n < maxSkip; ++n) {
        tCANFD_Msg m{};
        if (const int rc = recvFD(slot, channel, &m); rc != 0) return rc;
        const unsigned len = CAN_DLC2Len(m.DLC);
        if (len > 8) continue;
        msg->Id = m.Id;
        msg->IDE = m.IDE;
        msg->RTR = m.RTR;
        msg->DLC = static_cast<uint8_t>(len);
        memcpy(msg->Data, m.Data, len);
        return 0;
    }
    return -1;
}

int canif_In(unsigned cycleNo)
{
    passCycleHooks(&tCANIf_KindHooks::In, cycleNo);
    const unsigned s = cycleNo % CANIf_nHistory;
    for (int i = 0; i < CANIf_Mgr.nIfs; ++i) {
        tCANIf *c = CANIf_Mgr.Ifs[i];
        c->Rx = c->Tx = 0;
        c->BitsNom = c->BitsData = 0;
        c->SumBitsNom -= c->HistoryBitsNom[s];
        c->SumBitsData -= c->HistoryBitsData[s];
        c->HistoryBitsNom[s] = c->HistoryBitsData[s] = 0;
        if (c->Funcs.In) c->Funcs.In(c->IfNum, c->Data);
        if (c->CANFD_Flag)
            readFD(c, cycleNo);
        else
            readClassic(c, cycleNo);
    }
    passCycleHooks(&tCANIf_KindHooks::InAfter, cycleNo);
    return 0;
}

int canif_Out(unsigned cycleNo)
{
    passCycleHooks(&tCANIf_KindHooks::OutBefore, cycleNo);
    const unsigned s = cycleNo % CANIf_nHistory;
    for (int i = 0; i < CANIf_Mgr.nIfs; ++i) {
        tCANIf *c = CANIf_Mgr.Ifs[i];
        c->Tx += c->TxPend.exchange(0);
        c->BitsNom += static_cast<double>(c->TxPendBitsNom.exchange(0));
        c->BitsData += static_cast<double>(c->TxPendBitsData.exchange(0));
        // The counted bits are whole numbers: their sums over the history are exact.
        c->HistoryBitsNom[s] = static_cast<uint64_t>(c->BitsNom);
        c->HistoryBitsData[s] = static_cast<uint64_t>(c->BitsData);
        c->SumBitsNom += c->HistoryBitsNom[s];
        c->SumBitsData += c->HistoryBitsData[s];
        double load = 0;
        if (c->Baudrate > 0) load += static_cast<double>(c->SumBitsNom) / c->Baudrate;
        if (c->FD_Baudrate > 0) load += static_cast<double>(c->SumBitsData) / c->FD_Baudrate;
        c->Busload = 100 * load;
        if (started(c) && c->Funcs.Out) c->Funcs.Out(c->IfNum, c->Data);
    }
    passCycleHooks(&tCANIf_KindHooks::Out, cycleNo);
    return 0;
}

int CANIf_In(unsigned cycleNo)
{
    if (!canIf.InitOk) return 0;
    if (canIf.Job.Job == nullptr) return canif_In(cycleNo);
    if (VKJob_IsReady(canIf.Job.Job, nullptr)) VKJob_Continue(canIf.Job.Job, SimCore.DeltaT);
    return 0;
}

int CANIf_Out(unsigned cycleNo)
{
    if (!canIf.InitOk || canIf.Job.Job != nullptr) return 0;
    return canif_Out(cycleNo);
}

int CANIf_Send(int ifNum, int, tCAN_Msg *msg)
{
    tCANIf *c = CANIf_GetIf(ifNum);
    if (c == nullptr) return -3;
    if (!started(c)) return -2;
    if (!c->Funcs.Send || c->Funcs.Send(c->Slot, c->Channel, msg) < 0) return -1;
    const unsigned len = CAN_ClassicLen(msg->DLC);
    if (c->Module != CANIfMod_vCAN) { // the virtual CAN module counts its own traffic
        uint64_t data;
        c->TxPendBitsNom += frameBits(msg->IDE, len, 0, &data);
    }
    ++c->TxPend;
    if (CANIf_Settings.LogFramesTx)
        canif_PrintMessage("\nTx[%d:%d/%d] CAN - ID:0x%03x (IDE:%d)", msg->Data, len, c->IfNum,
                           c->Slot, c->Channel, msg->Id, msg->IDE);
    return 0;
}

int CANIf_SendFD(int ifNum, int, tCANFD_Msg *msg)
{
    tCANIf *c = CANIf_GetIf(ifNum);
    if (c == nullptr) return -3;
    if (!started(c)) return -2;
    if (!c->Funcs.SendFD || c->Funcs.SendFD(c->Slot, c->Channel, msg) < 0) return -1;
    const unsigned len = msg->FDF ? CAN_DLC2Len(msg->DLC) : CAN_ClassicLen(msg->DLC);
    if (c->Module != CANIfMod_vCAN) {
        uint64_t data;
        c->TxPendBitsNom += frameBits(msg->IDE, len, msg->FDF && msg->BRS, &data);
        c->TxPendBitsData += data;
    }
    ++c->TxPend;
    if (CANIf_Settings.LogFramesTx)
        canif_PrintMessage("\nTx[%d:%d/%d] CANFD - ID:0x%03x (IDE:%d, BRS:%d, FDF:%d)", msg->Data,
                           len, c->IfNum, c->Slot, c->Channel, msg->Id, msg->IDE, msg->BRS,
                           msg->FDF);
    return 0;
}

// ---- parallel job ----

void canifJob_Create(tInfo *inf)
{
    tCANIf_Job &j = canIf.Job;
    JobIn.Run = jobIn;
    JobOut.Run = jobOut;
    j.CycleNo = SimCore.CycleNo;
    j.Job = VKJob_New(inf, SimCore.DeltaT, "CANIf", nullptr);
    // Both steps as receive callbacks, so that the job runs them in the order added: first
    // the reception, then the output with its bus load.
    if (j.Job != nullptr) j.Receive = VKJob_AddCallback(j.Job, VKJob_Receive, "In", jobFunc, &JobIn);
    if (j.Receive != nullptr)
        j.Send = VKJob_AddCallback(j.Job, VKJob_Receive, "Out", jobFunc, &JobOut);
    if (j.Send == nullptr) {
        canifJob_Destroy();
        LogWarnF(EC_General, "%s: Failed to initialize parallelization", "CANIf");
    }
}

bool canifJob_Destroy(void)
{
    tCANIf_Job &j = canIf.Job;
    // Waits for a running step and deletes the callbacks with the job; at the program's stop a
    // step still running at the deadline is left to its worker.
    const bool left = VKJob_Delete(j.Job) == 1;
    j = tCANIf_Job{};
    return left;
}

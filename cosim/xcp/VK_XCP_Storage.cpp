// XCP master, storage of the DAQ samples: one measurement writer per ECU with SaveMode, one
// stream per DAQ list described from the ECU's A2L project, run, paused, flushed, closed and
// ended with the session; the data storage's stop and synchronisation; and the DAQ control
// thread "xcpdaq", to which the GUI hands the set-up of the streams so that the cycle does not
// wait for file work. The ring of the thread and the ECU whose set-up it runs are guarded by
// DAQCtrlLock, held only while they are read or written. From the hand-over to the set-up's end
// the writer and the streams of the ECU are the thread's (its storage's SetupHeld): the cycle
// stores nothing meanwhile, a resume or pause of the GUI is kept for the set-up's end, and what
// would end, close or delete the writer waits for the thread to be done with it.
#include "cosim/xcp/VK_XCP_Internal.h"

#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "core/rt/SysTime.h"
#include "core/rt/VKThread.h"
#include "core/store/DStore.h"
#include "core/store/Mdf.h"
#include "cosim/a2l/a2l.h"
#include "cosim/xcp/XCP_Store.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

enum { DAQCtrlSize = 64 };
uint64_t DAQCtrl[DAQCtrlSize];
int DAQCtrlHead = 0, DAQCtrlTail = 0;
tQORMutex *DAQCtrlLock = nullptr;
std::atomic<int> DAQThreadActive{0};
int DAQSetupRunning = -1; // the ECU whose set-up the thread carries out (under DAQCtrlLock)
int DAQThreadKind = -1;
int MultiThreaded = 0;

tXCPStore *writer(const tVK_XCP_Ecu &e)
{
    return e.Storage != nullptr ? (tXCPStore *)e.Storage->Writer : nullptr;
}

tVK_XCP_Storage *storageOf(int ecu)
{
    return vkXcp_ValidEcu(ecu) ? VK_XCP[ecu].Storage : nullptr;
}

std::atomic_ref<int> held(tVK_XCP_Storage &s)
{
    return std::atomic_ref<int>(s.SetupHeld);
}

int nextSlot(int i)
{
    return i + 1 >= DAQCtrlSize ? 0 : i + 1;
}

// A command into the ring (DAQCtrlLock held): 0, -1 when it is full.
int pushLocked(int cmd, int ecu)
{
    const int next = nextSlot(DAQCtrlHead);
    if (next == DAQCtrlTail) return -1;
    DAQCtrl[DAQCtrlHead] = (uint32_t)cmd | (uint64_t)(uint32_t)ecu << 32;
    DAQCtrlHead = next;
    return 0;
}

// The thread ends (DAQCtrlLock held): the set-ups still in its ring will not run; their ECUs'
// storage is the cycle's again.
void dropQueuedSetups()
{
    for (int i = DAQCtrlTail; i != DAQCtrlHead; i = nextSlot(i)) {
        if ((uint32_t)DAQCtrl[i] != 1) continue;
        if (tVK_XCP_Storage *s = storageOf((int)(int32_t)(DAQCtrl[i] >> 32))) {
            s->SetupReq = 0;
            held(*s).store(0, std::memory_order_release);
        }
        DAQCtrl[i] = 0;
    }
}

void runPause(tVK_XCP_Ecu &e, bool run)
{
    tXCPStore *w = writer(e);
    if (w == nullptr) return;
    if (run)
        xcpstore_Run(w);
    else
        xcpstore_Pause(w);
    vkXcp_StorageSetState(*e.Storage, run ? 0 : 1);
}

// The set-up's end in the thread: what the GUI asked for meanwhile is done, then the writer is
// handed back (under the lock, so that a request either comes before and is done here, or
// after and is done by the GUI's handler itself).
void finishSetup(int ecu)
{
    for (;;) {
        int req = 0;
        VKTh_MutexLock(&DAQCtrlLock);
        tVK_XCP_Storage *s = storageOf(ecu);
        if (s != nullptr) {
            req = s->SetupReq;
            s->SetupReq = 0;
        }
        if (req == 0) {
            DAQSetupRunning = -1;
            if (s != nullptr) held(*s).store(0, std::memory_order_release);
        }
        VKTh_MutexUnlock(&DAQCtrlLock);
        if (req == 0) return;
        runPause(VK_XCP[ecu], req == 1);
    }
}

double finite(double v)
{
    return std::isfinite(v) ? v : 0.0;
}

bool dstore(const tVK_XCP_Ecu &e)
{
    return e.Storage != nullptr && e.Storage->SaveCtrl == 2;
}

// Offset of the list's stream's time channel, given when a stream is flushed or closed [s].
// Without TimestampSim that channel is the list's time stamp, brought onto the wall clock by
// the offset of the clock that stamped it: the ECU's (TimeOffsetWC) for a DAQ list; for a STIM
// list, which the master stamps with the host's microseconds, the host clock's, as the DAQ
// start fixed it (host less wall clock then), on the base of the stamps. So the groups of STIM
// and DAQ lists keep one time.
double streamEndOffset(const tVK_XCP_Ecu &e, const tDAQ_PgmDataDAQ &p)
{
    const double clockWC =
        p.Direction == XCPDir_STIM ? e.DAQStartTime - p.StampBase - e.DAQStartTimeWC : e.TimeOffsetWC;
    if (dstore(e)) {
        if (e.TimestampSim) return finite(SimCore.SimStartTime - e.DAQStartTime);
        return finite(DStoreGetStartTime() - simCore.LoopStartTimeUTC + clockWC);
    }
    return e.TimestampSim ? 0.0 : finite(clockWC + e.DAQStartTimeWC);
}

// Time at which the files are ended [s since 1970].
double fileEndTime(const tVK_XCP_Ecu &e)
{
    if (dstore(e)) return DStoreGetStartTime();
    if (e.TimestampSim) return finite(e.DAQStartTime + (DStoreGetStartTime() - SimCore.SimStartTime));
    return finite(simCore.LoopStartTimeUTC + e.DAQStartTimeWC);
}

int writerWrite(void *w, int stream, const uint8_t *record, uint32_t size)
{
    return xcpstore_Write((tXCPStore *)w, stream, record, (int)size);
}

// The channels of one DAQ list's record.
int configStream(tVK_XCP_Ecu &e, tDAQ_PgmDataDAQ &p)
{
    tXCPStore *w = writer(e);
    tVK_XCP_Storage &s = *e.Storage;
    const int sid = p.StreamId;
    if (p.TimeChannel != nullptr) {
        xcpstore_ConfigMS(w, sid, p.TimeChannel, p.TimeConv, 0, MdfCN_Master, MdfSync_Time, 0);
        if (p.TSChannel != nullptr) xcpstore_ConfigMS(w, sid, p.TSChannel, p.TSConv, 0, MdfCN_Fixed, MdfSync_None, 0);
    } else if (p.TSChannel != nullptr) {
        xcpstore_ConfigMS(w, sid, p.TSChannel, p.TSConv, 0, MdfCN_Master, MdfSync_Time, 0);
    }
    for (int k = 0; p.ODT != nullptr && k < p.nODT; k++) {
        const tDAQ_PgmDataODT &o = p.ODT[k];
        if (s.DAQMode == XCPDAQMode_Single) {
            for (int v = 0; o.Var != nullptr && v < o.nVar; v++) {
                const tDAQ_PgmDataVar &var = o.Var[v];
                if (var.IsChar) {
                    const tA2L_Characteristic *c = a2l_GetCharacteristic(e.A2l, var.A2lIndex, var.A2lId);
                    if (c == nullptr) continue;
                    xcpstore_ConfigCHAR(w, sid, c, a2l_GetCompuMethod(e.A2l, var.A2lIndex, c->CompuMethod),
                                        c->EcuAddress - (uint32_t)var.Offset, MdfCN_Fixed, MdfSync_None, 0);
                } else {
                    const tA2L_Measurement *m = a2l_GetMeasurement(e.A2l, var.A2lIndex, var.A2lId);
                    if (m == nullptr) continue;
                    xcpstore_ConfigMS(w, sid, m, a2l_GetCompuMethod(e.A2l, var.A2lIndex, m->CompuMethod),
                                      m->EcuAddress - (uint32_t)var.Offset, MdfCN_Fixed, MdfSync_None, 0);
                }
            }
            continue;
        }
        // The sample record holds the entries' bytes one after the other from the ODT's start
        // (normal and combined alike), so an entry's variables lie at (address - entry address)
        // past its running offset; a base taken from the address window instead would point the
        // channels at other bytes of the record, or before its start.
        uint32_t offset = (uint32_t)o.Start;
        for (int j = 0; o.Entry != nullptr && j < o.nEntry; j++) {
            const tDAQ_PgmDataEntry &en = o.Entry[j];
            xcpstore_ConfigA2LExt(w, sid, en.Address, en.Address + en.Size, en.Address - offset, en.AddrExt);
            offset += en.Size;
        }
    }
    if (p.Sample == nullptr && p.RecordSize > 0) p.Sample = (uint8_t *)calloc(1, p.RecordSize);
    return 0;
}

void *daqThread(void *)
{
    while (DAQThreadActive.load(std::memory_order_acquire)) {
        uint64_t cmd = 0;
        VKTh_MutexLock(&DAQCtrlLock);
        if (DAQCtrlTail != DAQCtrlHead) {
            cmd = DAQCtrl[DAQCtrlTail];
            DAQCtrlTail = DAQCtrlTail + 1 >= DAQCtrlSize ? 0 : DAQCtrlTail + 1;
        }
        const uint32_t kind = (uint32_t)cmd;
        const int ecu = (int)(int32_t)(cmd >> 32);
        if (kind == 1) DAQSetupRunning = ecu;
        VKTh_MutexUnlock(&DAQCtrlLock);
        bool end = false;
        if (kind == 1) {
            end = VK_XCP_Setup_DAQ_Storage(ecu) < 0;
            finishSetup(ecu);
        } else if (kind != 0) {
            end = true;
        }
        VKTh_MutexLock(&DAQCtrlLock);
        DAQSetupRunning = -1;
        if (end) {
            DAQThreadActive.store(0, std::memory_order_release);
            dropQueuedSetups();
        }
        VKTh_MutexUnlock(&DAQCtrlLock);
        SysSleep(0.01);
    }
    return nullptr;
}

} // namespace

// ---- start-up and shut-down ----

int vkXcp_StorageInit(void)
{
    DAQThreadKind = VKTh_Define("xcpdaq");
    if (DAQThreadKind < 0) return -2;
    DAQCtrlHead = DAQCtrlTail = 0;
    if (DAQCtrlLock == nullptr && VKTh_MutexInit(&DAQCtrlLock) != 0) return -2;
    MultiThreaded = VKTh_AttribGet(DAQThreadKind, VKTh_Attr_MultiThread) != 0;
    vkXcp_WriterWrite = writerWrite;
    if (MultiThreaded && !DAQThreadActive.load()) {
        VKTh_MutexLock(&DAQCtrlLock);
        DAQThreadActive.store(1);
        VKTh_MutexUnlock(&DAQCtrlLock);
        const int rc = VKTh_Create(DAQThreadKind, daqThread);
        const char *why = rc != 0 ? "XCP: Can't create DAQ thread (returns %d, %s)\n" : nullptr;
        if (rc != 0) {
            LogErrF(EC_General, why, rc, strerror(errno));
        } else if (!VKTh_isActive(DAQThreadKind)) {
            LogErrF(EC_General, "XCP: DAQ thread died prematurely");
        }
        if (rc != 0 || !VKTh_isActive(DAQThreadKind)) {
            DAQThreadActive.store(0);
            return -2;
        }
    }
    return 0;
}

void vkXcp_StorageCleanup(void)
{
    xcpstore_Cleanup();
    if (MultiThreaded && DAQThreadKind >= 0) {
        if (DAQThreadActive.load()) {
            VKTh_MutexLock(&DAQCtrlLock);
            DAQThreadActive.store(0);
            VKTh_MutexUnlock(&DAQCtrlLock);
            vkXcp_DAQCtrlSend(2, -1);
        }
        int waited = 0;
        while (VKTh_isActive(DAQThreadKind)) {
            if (++waited > 1000) {
                LogErrF(EC_General, "XCP: Timeout waiting for DAQ thread to terminate.");
                break;
            }
            SysSleep(0.01);
        }
    }
    VKTh_MutexLock(&DAQCtrlLock);
    dropQueuedSetups();
    VKTh_MutexUnlock(&DAQCtrlLock);
    VKTh_MutexDestroy(&DAQCtrlLock);
    DAQCtrlHead = DAQCtrlTail = 0;
    DAQSetupRunning = -1;
    MultiThreaded = 0;
}

int vkXcp_DAQCtrlSend(int cmd, int ecu)
{
    VKTh_MutexLock(&DAQCtrlLock);
    const int rc = pushLocked(cmd, ecu);
    VKTh_MutexUnlock(&DAQCtrlLock);
    return rc;
}

int vkXcp_StorageSetupSend(int ecu)
{
    tVK_XCP_Storage *s = storageOf(ecu);
    VKTh_MutexLock(&DAQCtrlLock);
    int rc = 1;
    // checked with the hand-over: a thread that ended meanwhile would leave the set-up held
    if (MultiThreaded && DAQThreadActive.load()) {
        rc = pushLocked(1, ecu);
        if (rc == 0 && s != nullptr) held(*s).store(1, std::memory_order_relaxed);
    }
    VKTh_MutexUnlock(&DAQCtrlLock);
    return rc;
}

void vkXcp_StorageSetupWait(int ecu)
{
    tVK_XCP_Storage *s = storageOf(ecu);
    if (s == nullptr) return;
    while (vkXcp_StorageHeld(*s)) SysSleep(0.001);
}

int vkXcp_StorageState(tVK_XCP_Storage &s)
{
    return std::atomic_ref<int>(s.State).load(std::memory_order_relaxed);
}

void vkXcp_StorageSetState(tVK_XCP_Storage &s, int state)
{
    std::atomic_ref<int>(s.State).store(state, std::memory_order_relaxed);
}

void vkXcp_StorageRunPause(int ecu, int run)
{
    tVK_XCP_Storage *s = storageOf(ecu);
    if (s == nullptr) return;
    if (vkXcp_StorageHeld(*s)) {
        VKTh_MutexLock(&DAQCtrlLock);
        const bool kept = held(*s).load(std::memory_order_relaxed) != 0;
        if (kept) s->SetupReq = run ? 1 : 2;
        VKTh_MutexUnlock(&DAQCtrlLock);
        if (kept) return;
    }
    runPause(VK_XCP[ecu], run != 0);
}

int vkXcp_DAQMultiThreaded(void)
{
    return MultiThreaded && DAQThreadActive.load();
}

int vkXcp_StorageSetupPending(int ecu)
{
    if (!vkXcp_DAQMultiThreaded()) return 0; // an ended thread reads nothing more of its ring
    const uint64_t setup = 1u | (uint64_t)(uint32_t)ecu << 32;
    VKTh_MutexLock(&DAQCtrlLock);
    bool pending = DAQSetupRunning == ecu;
    for (int i = DAQCtrlTail; !pending && i != DAQCtrlHead; i = i + 1 >= DAQCtrlSize ? 0 : i + 1)
        pending = DAQCtrl[i] == setup;
    VKTh_MutexUnlock(&DAQCtrlLock);
    return pending ? 1 : 0;
}

// ---- the writer of an ECU ----

void vkXcp_StorageCreate(int ecu)
{
    if (!vkXcp_ValidEcu(ecu)) return;
    tVK_XCP_Ecu &e = VK_XCP[ecu];
    tVK_XCP_Storage *s = e.Storage;
    if (s == nullptr || s->SaveMode == 0 || e.A2lFName == nullptr) return;
    vkXcp_StorageSetupWait(ecu);
    if (s->Writer != nullptr && e.SessionStatus == XCPSS_Running) {
        e.DStoreStopped = 0;
        return;
    }
    if (s->Writer != nullptr) {
        xcpstore_Delete(writer(e));
        s->Writer = nullptr;
    }
    uint64_t size = s->BufSize;
    if (s->DAQMode == XCPDAQMode_Normal && size < 2147483648u) {
        uint64_t p = 1;
        while (p <= size) p <<= 1;
        size = p;
    }
    s->Writer = xcpstore_Create2(s->SaveCtrl == 2, s->SaveFile, e.A2l, size > 0x7FFFFFFF ? 0x7FFFFFFF : (int)size,
                                 e.Name);
    if (s->Writer == nullptr) LogErrF(EC_General, "XCP: Failed to initialize storage");
    e.DStoreStopped = 0;
    vkXcp_StorageSetState(*s, s->SaveCtrl == 1 ? 1 : 0);
}

void vkXcp_StorageDelete(int ecu)
{
    if (!vkXcp_ValidEcu(ecu)) return;
    tVK_XCP_Ecu &e = VK_XCP[ecu];
    vkXcp_StorageSetupWait(ecu);
    tXCPStore *w = writer(e);
    if (w == nullptr) return;
    xcpstore_End(w, fileEndTime(e));
    xcpstore_Sync(w, e.Timeout);
    xcpstore_Delete(w);
    e.Storage->Writer = nullptr;
}

int VK_XCP_Setup_DAQ_Storage(int ecu)
{
    if (!vkXcp_ValidEcu(ecu)) return -12;
    tVK_XCP_Ecu &e = VK_XCP[ecu];
    tVK_XCP_Storage *s = e.Storage;
    if (s == nullptr) return -12;
    if (s->SaveMode == 0) return 0;
    tXCPStore *w = writer(e);
    if (w == nullptr || xcpstore_Setup(w) < 0) return -12;
    const int flags = s->SaveMode == 2 ? 1 : s->SaveMode == 3 ? 3 : 0;
    for (int i = 0; e.PgmDAQ != nullptr && i < e.nPgmDAQ; i++) {
        tDAQ_PgmDataDAQ &p = e.PgmDAQ[i];
        // stored atomically: a stream's number may be looked at while the set-up runs on the
        // DAQ control thread (the cycle reads it once the thread is done)
        std::atomic_ref<int>(p.StreamId).store(xcpstore_Open(w, (int)p.RecordSize, flags, e.A2lFName, e.A2lFPath),
                                               std::memory_order_release);
        if (p.StreamId < 0) return -13;
        configStream(e, p);
    }
    // the streams open before any record comes, also for a writer that waits for the GUI to
    // resume it: a write to a stream not yet open is taken without being stored
    if (xcpstore_Sync(w, e.Timeout) != 0) {
        LogWarnF(EC_General, "XCP ECU %s: Storage module not ready, synchronization failed.", e.Name);
        return -12;
    }
    if (s->SaveCtrl == 1) {
        xcpstore_Pause(w);
        vkXcp_StorageSetState(*s, 1);
        return 0;
    }
    xcpstore_Run(w);
    vkXcp_StorageSetState(*s, 0);
    return 0;
}

void VK_XCP_StopDAQStorage(int ecu, int close)
{
    if (!vkXcp_ValidEcu(ecu)) return;
    tVK_XCP_Ecu &e = VK_XCP[ecu];
    vkXcp_StorageSetupWait(ecu);
    tXCPStore *w = writer(e);
    for (int i = 0; e.PgmDAQ != nullptr && i < e.nPgmDAQ; i++) {
        tDAQ_PgmDataDAQ &p = e.PgmDAQ[i];
        if (p.StreamId < 0) continue;
        const double t = streamEndOffset(e, p);
        if (close) {
            if (w != nullptr) xcpstore_Close(w, p.StreamId, t);
            p.StreamId = -1;
            p.FirstTime = p.FirstTimeWC = INFINITY;
        } else if (w != nullptr) {
            xcpstore_Flush(w, p.StreamId, t);
        }
    }
    if (close) vkXcp_StorageEndReport(ecu, 1, 2);
}

// The stream of a DAQ program record that is freed.
void vkXcp_StorageCloseStream(int ecu, tDAQ_PgmDataDAQ *p)
{
    if (!vkXcp_ValidEcu(ecu) || p == nullptr) return;
    vkXcp_StorageSetupWait(ecu);
    if (p->StreamId < 0) return;
    tVK_XCP_Ecu &e = VK_XCP[ecu];
    if (tXCPStore *w = writer(e)) xcpstore_Close(w, p->StreamId, streamEndOffset(e, *p));
    p->StreamId = -1;
}

void vkXcp_StorageTerminate(int ecu)
{
    if (!vkXcp_ValidEcu(ecu)) return;
    tVK_XCP_Ecu &e = VK_XCP[ecu];
    vkXcp_StorageSetupWait(ecu);
    tVK_XCP_Storage *s = e.Storage;
    if (s == nullptr || s->SaveMode == 0) {
        for (int i = 0; e.PgmDAQ != nullptr && i < e.nPgmDAQ; i++) e.PgmDAQ[i].Filled = 0;
        return;
    }
    tXCPStore *w = writer(e);
    for (int i = 0; e.PgmDAQ != nullptr && i < e.nPgmDAQ; i++) {
        tDAQ_PgmDataDAQ &p = e.PgmDAQ[i];
        if (p.StreamId < 0) continue;
        // every complete sample was written when it completed (VK_XCP_DTO_Eval): written again
        // here, the last one stood twice in the file; one still waiting for ODTs is dropped
        if (w != nullptr) xcpstore_Close(w, p.StreamId, streamEndOffset(e, p));
        if (p.Sample != nullptr) memset(p.Sample, 0, p.RecordSize);
        p.Filled = 0;
        p.SampleStored = 0;
        p.StreamId = -1;
        p.FirstTime = p.FirstTimeWC = INFINITY;
    }
}

void vkXcp_StorageEndReport(int ecu, int report, int state)
{
    if (!vkXcp_ValidEcu(ecu)) return;
    tVK_XCP_Ecu &e = VK_XCP[ecu];
    tVK_XCP_Storage *s = e.Storage;
    if (s == nullptr) return;
    vkXcp_StorageSetupWait(ecu);
    if (tXCPStore *w = writer(e)) xcpstore_End(w, fileEndTime(e));
    if (report && s->State == 3)
        LogWarnF(EC_General, "XCP ECU %s: Buffer overflow detected in storage module. Result file (MDF data file) is "
                             "incomplete!",
                 e.Name);
    if (state != -1) s->State = state;
}

void vkXcp_StorageEnd(int ecu)
{
    vkXcp_StorageEndReport(ecu, 1, 0);
}

int vkXcp_StorageBusy(int ecu)
{
    if (!vkXcp_ValidEcu(ecu)) return 0;
    if (VK_XCP[ecu].Storage != nullptr && vkXcp_StorageHeld(*VK_XCP[ecu].Storage)) return 1;
    tXCPStore *w = writer(VK_XCP[ecu]);
    return w != nullptr && xcpstore_Sync(w, -1.0) != 0;
}

// ---- the data storage ----

int VK_XCP_DStoreStop(void)
{
    for (int i = 0; VK_XCP != nullptr && i < VK_XCP_Num; i++) {
        tVK_XCP_Ecu &e = VK_XCP[i];
        if (!dstore(e) || e.SessionStatus < XCPSS_Running) continue;
        if (SimCore.State == SCState_StartWait && !e.DStoreStopped && !VK_XCP_AutoStart) {
            VK_XCP_StopDAQStorage(i, 1);
            LogWarnF(EC_General, "XCP: DAQ started before Test Run with Save Control 'dstore'. No measurement "
                                 "data will be stored.");
            e.DStoreStopped = 1;
            continue;
        }
        VK_XCP_StopDAQStorage(i, 0);
    }
    return 0;
}

int VK_XCP_DStoreSync(void)
{
    for (int i = 0; VK_XCP != nullptr && i < VK_XCP_Num; i++) {
        tVK_XCP_Ecu &e = VK_XCP[i];
        if (!dstore(e) || e.SessionStatus < XCPSS_Running || writer(e) == nullptr) continue;
        if (xcpstore_Sync(writer(e), -1.0) != 0) return 0;
    }
    return 1;
}

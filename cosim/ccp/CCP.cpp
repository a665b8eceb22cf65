// CCP protocol layer: command slots by counter, the receive ring filled by whoever receives the
// ECU's CAN frames, CRMs matched to their slots, the newest DTO of every PID. Cycle thread, except
// CCP_Dispatch_CAN_Msg, which only appends to the single-writer ring. Nothing here allocates
// after CCP_New.
#include "cosim/ccp/CCP.h"

#include "core/rt/Log.h"
#include "core/rt/SysTime.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

bool LogFrames = false;
double FirstLogTime = -1;
double (*Clock)(void) = SysGetTime;

double now()
{
    return Clock();
}

void logFrame(const char *dir, int len, const uint8_t *data)
{
    const double t = now();
    if (FirstLogTime < 0) FirstLogTime = t;
    char line[160];
    int n = snprintf(line, sizeof line, "\n%s at Time = %f; Length=%d\nData:", dir, t - FirstLogTime, len);
    for (int i = 0; i < len && i < 8 && n < (int)sizeof line - 4; i++) n += snprintf(line + n, sizeof line - (size_t)n, " %02x", data[i]);
    Log("%s\n", line);
}

uint32_t frameId(const tCAN_Msg *m)
{
    return (m->Id & 0x1FFFFFFFu) | (m->IDE ? CCP_ExtId : 0u);
}

// The receive stamp of the next frame: now, but strictly later than the frame before it.
double stamp(tCCP_ECU *ecu)
{
    double t = now();
    if (t <= ecu->RxStamp) t = std::nextafter(ecu->RxStamp, INFINITY);
    ecu->RxStamp = t;
    return t;
}

void freeSlot(tCCP_CmdSlot *s)
{
    s->Cmd = 0;
    s->SentTime = -1;
    s->RespTime = -1;
}

} // namespace

int CCP_Init(void)
{
    const char *env = getenv("CCP");
    LogFrames = env != nullptr && strchr(env, 'L') != nullptr;
    FirstLogTime = -1;
    return 0;
}

int CCP_DeclQuants(void)
{
    return 0;
}

double CCP_Now(void)
{
    return Clock();
}

void CCP_SetClock(double (*clock)(void))
{
    Clock = clock != nullptr ? clock : SysGetTime;
}

tCCP_ECU *CCP_New(uint32_t croId, uint32_t dtoId, int queueSize, tCCP_SendFunc sendFunc, int sendArg1,
                  int sendArg2)
{
    if (sendFunc == nullptr) return nullptr;
    auto *e = (tCCP_ECU *)calloc(1, sizeof(tCCP_ECU));
    if (e == nullptr) return nullptr;
    e->RxQueueSize = queueSize > 0 ? queueSize : 256;
    e->RxQueue = (uint8_t(*)[8])calloc((size_t)e->RxQueueSize + 1, 8); // one spare place: full != empty
    if (e->RxQueue == nullptr) {
        free(e);
        return nullptr;
    }
    e->CroId = croId;
    e->DtoId = dtoId;
    e->SendFunc = sendFunc;
    e->SendArg1 = sendArg1;
    e->SendArg2 = sendArg2;
    for (tCCP_CmdSlot &s : e->Slot) freeSlot(&s);
    e->DaqStop = e->DaqPos = CCP_nDaqPid;
    e->CrmTime = -1;
    for (double &t : e->CmdTimeout) t = 0.025;
    e->CmdTimeout[CCP_Cmd_BuildChksum] = e->CmdTimeout[CCP_Cmd_ClearMemory] = e->CmdTimeout[CCP_Cmd_Move] = 30;
    e->CmdTimeout[CCP_Cmd_Program] = e->CmdTimeout[CCP_Cmd_Program6] = 0.1;
    e->CmdTimeout[CCP_Cmd_DiagService] = 0.5;
    e->CmdTimeout[CCP_Cmd_ActionService] = 5;
    return e;
}

void CCP_Delete(tCCP_ECU *ecu)
{
    if (ecu == nullptr) return;
    free(ecu->RxQueue);
    free(ecu);
}

int CCP_Dispatch_CAN_Msg(tCCP_ECU *ecu, const tCAN_Msg *msg)
{
    if (ecu == nullptr || msg == nullptr || frameId(msg) != ecu->DtoId) return CCP_SendFail;
    const int w = ecu->RxWrite;
    const int next = (w + 1) % (ecu->RxQueueSize + 1);
    if (next == ecu->RxRead) return CCP_QueueFull;
    const unsigned len = CAN_ClassicLen(msg->DLC);
    memcpy(ecu->RxQueue[w], msg->Data, len);
    if (LogFrames) logFrame("Rx <---", (int)len, msg->Data);
    __atomic_store_n(&ecu->RxWrite, next, __ATOMIC_RELEASE);
    return 0;
}

int CCP_SendCRO(tCCP_ECU *ecu, tCCP_CmdSlot *slot)
{
    tCAN_Msg m{};
    m.Id = ecu->CroId & 0x1FFFFFFFu;
    m.IDE = (ecu->CroId & CCP_ExtId) != 0;
    m.DLC = 8;
    if (slot->nParam < 0 || slot->nParam > 6) slot->nParam = 6;
    m.Data[0] = slot->Cmd;
    m.Data[1] = slot->Ctr;
    memcpy(m.Data + 2, slot->Param, (size_t)slot->nParam);
    if (LogFrames) logFrame("Tx --->", 8, m.Data);
    return ecu->SendFunc(ecu->SendArg1, ecu->SendArg2, &m);
}

int CCP_TPL_Send(tCCP_ECU *ecu, int tag, int cmd, const uint8_t *params, int nParams)
{
    if (ecu == nullptr) return CCP_NoResult;
    tCCP_CmdSlot &s = ecu->Slot[ecu->Ctr];
    if (s.Cmd != 0) return CCP_Busy;
    if (cmd < 1 || cmd > 0xFF || nParams > 6 || (nParams > 0 && params == nullptr)) return CCP_SendFail;
    s.Tag = tag;
    s.Cmd = (uint8_t)cmd;
    s.Ctr = (uint8_t)ecu->Ctr;
    memset(s.Param, 0, sizeof s.Param);
    if (nParams > 0) memcpy(s.Param, params, (size_t)nParams);
    s.nParam = (int8_t)(nParams < 0 ? 0 : nParams);
    if (CCP_SendCRO(ecu, &s) < 0) {
        freeSlot(&s);
        return CCP_SendFail;
    }
    s.SentTime = now();
    s.RespTime = -1;
    const int ctr = ecu->Ctr;
    ecu->Ctr = (ecu->Ctr + 1) & 0xFF;
    return ctr;
}

int CCP_TPL_PollToCRM(tCCP_ECU *ecu)
{
    if (ecu == nullptr) return CCP_NoResult;
    const int w = __atomic_load_n(&ecu->RxWrite, __ATOMIC_ACQUIRE);
    while (ecu->RxRead != w) {
        const uint8_t *f = ecu->RxQueue[ecu->RxRead];
        const double t = stamp(ecu);
        const bool crm = f[0] == CCP_PID_CRM;
        if (crm) {
            tCCP_CmdSlot &s = ecu->Slot[f[2]];
            if (s.Cmd == 0 || s.SentTime < 0) { // its command timed out, or none was sent
                ecu->nStrayCrm++;
            } else {
                memcpy(s.Crm, f, 8);
                s.RespTime = t;
            }
        } else if (f[0] != CCP_PID_Event) {
            tCCP_DaqObj &d = ecu->DaqImage[f[0]];
            memcpy(d.Data, f, 8);
            d.Time = t;
        }
        ecu->RxRead = (ecu->RxRead + 1) % (ecu->RxQueueSize + 1);
        if (crm) return 1;
    }
    return 0;
}

int CCP_TPL_Poll(tCCP_ECU *ecu)
{
    if (ecu == nullptr) return CCP_NoResult;
    while (CCP_TPL_PollToCRM(ecu) == 1) {
    }
    return 0;
}

int CCP_TPL_RecvCRM(tCCP_ECU *ecu, int *tag, int *cmd, int *crc, int *ctr, uint8_t *data, int *nData)
{
    if (ecu == nullptr) return CCP_NoResult;
    tCCP_CmdSlot &s = ecu->Slot[ecu->CrmRead];
    if (s.Cmd == 0 || s.SentTime < 0) return CCP_NoResult;
    int rc;
    if (s.RespTime >= 0) {
        *tag = s.Tag;
        *cmd = s.Cmd;
        *crc = s.Crm[1];
        *ctr = s.Crm[2];
        memcpy(data, s.Crm + 3, 5);
        *nData = 5;
        ecu->CrmTime = s.RespTime;
        rc = CCP_GotCRM;
    } else if (now() - s.SentTime > ecu->CmdTimeout[s.Cmd]) {
        *tag = s.Tag;
        *cmd = s.Cmd;
        *ctr = s.Ctr;
        memcpy(data, s.Param, (size_t)s.nParam);
        *nData = s.nParam;
        ecu->CrmTime = -1;
        rc = CCP_TimedOut;
    } else {
        return CCP_NoResult;
    }
    freeSlot(&s);
    ecu->CrmRead = (ecu->CrmRead + 1) & 0xFF;
    return rc;
}

int CCP_TPL_RecvDAQ(tCCP_ECU *ecu, double since, int *pid, const uint8_t **data)
{
    if (ecu == nullptr) return CCP_NoResult;
    // PID 253 belongs to the sweep as well: the poll stores it like every other PID
    for (int p = ecu->DaqPos >= ecu->DaqStop ? 0 : ecu->DaqPos + 1; p < ecu->DaqStop; p++) {
        if (ecu->DaqImage[p].Time > since) {
            ecu->DaqPos = p;
            *pid = p;
            *data = ecu->DaqImage[p].Data + 1;
            return 0;
        }
    }
    ecu->DaqPos = ecu->DaqStop;
    return CCP_NoResult;
}

void CCP_TPL_Flush(tCCP_ECU *ecu)
{
    if (ecu == nullptr) return;
    for (tCCP_CmdSlot &s : ecu->Slot) freeSlot(&s);
    ecu->CrmRead = ecu->Ctr;
    CCP_FlushDTO(ecu);
    for (tCCP_DaqObj &d : ecu->DaqImage) d.Time = 0;
    ecu->DaqPos = ecu->DaqStop;
}

int CCP_RecvDTO(tCCP_ECU *ecu, uint8_t *frame8)
{
    if (ecu == nullptr) return CCP_NoResult;
    const int w = __atomic_load_n(&ecu->RxWrite, __ATOMIC_ACQUIRE);
    if (ecu->RxRead == w) return CCP_Busy;
    memcpy(frame8, ecu->RxQueue[ecu->RxRead], 8);
    ecu->RxRead = (ecu->RxRead + 1) % (ecu->RxQueueSize + 1);
    return 0;
}

void CCP_FlushDTO(tCCP_ECU *ecu)
{
    if (ecu == nullptr) return;
    ecu->RxRead = __atomic_load_n(&ecu->RxWrite, __ATOMIC_ACQUIRE);
}

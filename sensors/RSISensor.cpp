// What the raw-signal sensors share: the core's services through hooks, the message head, the
// chunked sends, the binding of an instance to its GPU-sensor client and the client's trigger.
// Test-run start and simulation thread; only the chunked sends allocate (at the start).
#include "sensors/RSISensor.h"

#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "core/rt/SimCore_GPUSensor.h"
#include "sensors/BdyFrame.h"
#include "sensors/ChunkMsg.h"
#include "sensors/Sensor.h"
#include "zid/Zids.h"

#include <algorithm>
#include <cmath>

// An instance is first tied to its client by RSI_Bind, whose latencies and cycle settings the two
// trigger functions then use; RSI_ReserveResult enlarges that client's buffers before results
// arrive. Sends pass through RSI_SendAppMsg, which prefers the hook in this table and otherwise
// talks to the link itself. The hooks have to be filled before the first test-run start, because a
// missing GPUSensor_Assign makes each binding fail.
tRSISimCore RSI_SimCore;

bool RSI_PlaceholderRun(void)
{
    return SimCore.FirstInit && !SimCore.RealStart;
}

bool RSI_ModelCheckRun(void)
{
    return AppStartInfo.ModelCheck != 0;
}

// With a hook its result is passed on unchanged. Without one the length is tested first, because
// the direct send yields no result here and 0 is returned after it.
int RSI_SendAppMsg(const void *data, int len)
{
    if (RSI_SimCore.SendAppMsg) return RSI_SimCore.SendAppMsg(data, len);
    if (len > ZidsAppMsgMax) return -1;
    ZidsSafelySendAppMsg(1, data, len);
    return 0;
}

namespace {
// File-wide because the chunk callback takes no context argument, so two chunked sends must not
// overlap.
int ChunksRefused; // chunks of the current RSI_SendChunks the link refused

void sendChunk(const void *data, int size)
{
    if (RSI_SendAppMsg(data, size) != 0) ChunksRefused++;
}
} // namespace

// The callback returns nothing, so a refused chunk does not stop the later ones; the refusals are
// judged once all have been tried.
int RSI_SendChunks(int firstChunkNo, int msgId, int kind, int callerField1, int callerField2,
                   const void *payload, int totalSize)
{
    ChunksRefused = 0;
    const int chunks = sendMsgChunks(firstChunkNo, msgId, kind, callerField1, callerField2, payload,
                                     totalSize, RSI_MsgMaxSize, sendChunk);
    return ChunksRefused > 0 ? -1 : chunks;
}

// n must be at least 1, since n - 1 is converted to an unsigned size. With n = 32 a name of 40
// characters keeps its first 31 and a final NUL; a null name leaves zeros.
void RSI_PutName(unsigned char *p, const char *name, int n)
{
    std::memset(p, 0, static_cast<size_t>(n));
    if (!name) return;
    const size_t len = std::min(std::strlen(name), static_cast<size_t>(n - 1));
    std::memcpy(p, name, len);
}

// The id goes high byte first but the number low byte first: number 0x0102 is stored as 02 01.
// Numbers beyond 65535 wrap to 16 bits.
void RSI_PutHead(unsigned char *msg, int msgId, int msgNo, int count, int kind, int size)
{
    msg[0] = static_cast<unsigned char>(msgId >> 8);
    msg[1] = static_cast<unsigned char>(msgId);
    msg[2] = static_cast<unsigned char>(msgNo);
    msg[3] = static_cast<unsigned char>(msgNo >> 8);
    RSI_PutInt(msg + 4, count);
    RSI_PutInt(msg + 8, kind);
    RSI_PutInt(msg + 12, size);
}

int RSI_Bind(tRSIBinding *b, int64_t clusterKey, int type, const char *module, const char *label)
{
    b->GPUSensor = RSI_SimCore.GPUSensor_Assign ? RSI_SimCore.GPUSensor_Assign(clusterKey, type)
                                                : nullptr;
    if (!b->GPUSensor) {
        LogErrF(EC_Init, "%s: Not enough free GPUSensors available", label);
        return -1;
    }
    SimCore_GPUSensor_GetLatency(b->GPUSensor, b->Latency);
    if (Sensor_CycleControl_SetParam(&b->CycleCtrl, SimCore_GPUSensor_GetCycleTime(b->GPUSensor),
                                     SimCore_GPUSensor_GetCycleOffset(b->GPUSensor), 0, 0,
                                     SimCore_GPUSensor_GetCycleMode(b->GPUSensor), module) != 0) {
        LogErrF(EC_Init, "%s: Cycle parameters are invalid", label);
        return -1;
    }
    b->ClientType = SimCore_GPUSensor_GetClientType(b->GPUSensor);
    return 0;
}

// The mount is computed before the client is looked at, so its motion is current even for an
// unbound instance. A latency of 0.5 cycles at 100 steps per cycle gives step 50; fractions are
// cut off.
int RSI_CycleTrigger(tRSIBinding *b, tBdySensor *mount)
{
    if (!Sensor_CycleControl_GetTrigger(&b->CycleCtrl)) return -1;
    BdySensor_Calc(mount);
    if (!b->GPUSensor) return RSI_TrigUnbound;
    const int steps = b->CycleCtrl.StepsPerCycle;
    return Sensor_TriggerGPUSensor(b->GPUSensor, nullptr, static_cast<int>(steps * b->Latency[0]),
                                   static_cast<int>(steps * b->Latency[1]));
}

int RSI_ExternalTrigger(tRSIBinding *b, tBdySensor *mount, double rxStart_ms, double rxEnd_ms,
                        double *jobStartTime, const char *module)
{
    if (!b->CycleCtrl.ExternalTrigger) return RSI_TrigNotExternal;
    if (rxEnd_ms < rxStart_ms) {
        LogWarnF(EC_Sim, "Invalid %s Trigger (Receive End <= Receive Start)", module);
        return SensorTrig_NotSim;
    }
    if (rxStart_ms < 0) {
        LogWarnF(EC_Sim, "Invalid %s Trigger (Receive Start < 0)", module);
        return SensorTrig_NotSim;
    }
    BdySensor_Calc(mount);
    if (!b->GPUSensor) return RSI_TrigUnbound;
    // Milliseconds become whole steps by truncation: 1.5 ms at 1000 steps per second is step 1.
    const double f = SimCore.StepsPerSec;
    return Sensor_TriggerGPUSensor(b->GPUSensor, jobStartTime,
                                   static_cast<int>(rxStart_ms * 0.001 * f),
                                   static_cast<int>(rxEnd_ms * 0.001 * f));
}

int rsi_CycleModeMismatch(const char *label, int i, int k)
{
    LogErrF(EC_Init, "%s: Cycle Control must be equal for sensor %d and %d", label, i, k);
    return -1;
}

void RSI_ReserveResult(tGPUSensor *gs, uint64_t head, uint64_t size, unsigned char visualization)
{
    // The head is added just once per client, while its size is still 0. Two results of 100 and
    // 200 bytes with a head of 24 end at 324 bytes.
    if (head > 0 && SimCore_GPUSensor_GetMaxMsgSize(gs) == 0) {
        SimCore_GPUSensor_SetMaxMsgSize(gs, head);
        SimCore_GPUSensor_SetBufSize(gs, SimCore_GPUSensor_GetBufSize(gs) + head);
    }
    SimCore_GPUSensor_SetMaxMsgSize(gs, SimCore_GPUSensor_GetMaxMsgSize(gs) + size);
    SimCore_GPUSensor_SetBufSize(gs, SimCore_GPUSensor_GetBufSize(gs) + size);
    SimCore_GPUSensor_UpdateVisualization(gs, visualization);
}

// GPU coding interface: reads the names of the user library and of the entry points that a
// GPU-sensor program runs for a sensor cluster and for each raw-signal sensor, checks their
// lengths, and sends a sensor's custom parameters in chunks. The program loads nothing itself.
// Test-run start thread; the send allocates per message.
#include "sensors/gpuCodingIF.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "sensors/RSISensor.h"
#include "sensors/SensorMsg.h"

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Reads the mandatory entry-point name prefix + sfx into buf; 0, or -1 after an error.
int readFuncName(tInfo *inf, const char *prefix, const char *sfx, const char *name, char *buf)
{
    std::string key = std::string(prefix) + sfx;
    int nErr = GetInfoErrorCount();
    const char *value = iGetStr(inf, key.c_str()); // a missing key is reported by the reader
    if (!value || GetInfoErrorCount() != nErr) return -1;
    if (std::strlen(value) >= gpuCodingIF_FuncNameSize) {
        LogErrF(EC_Init, "%s: Expert parameter FuncName %s not valid", name, value);
        return -1;
    }
    std::strcpy(buf, value);
    return 0;
}

// An optional entry-point name prefix + key into buf ("" when missing); 0, or -1 after an error.
int readOptFuncName(tInfo *inf, const char *prefix, const char *key, const char *name, char *buf)
{
    const std::string k = std::string(prefix) + key;
    const char *value = iGetStrOpt(inf, k.c_str(), "");
    if (std::strlen(value) >= gpuCodingIF_FuncNameSize) {
        LogErrF(EC_Init, "%s: Expert parameter FuncName %s not valid", name, value);
        return -1;
    }
    std::strcpy(buf, value);
    return 0;
}

enum { CustomParamKind = 60 }; // chunk kind of the custom parameters

} // namespace

int gpuCodingIF_ReadParamCluster(tInfo *inf, const char *prefix, const char *name, char *libName,
                                 char *funcInit, char *funcCleanUp, unsigned char *active)
{
    *active = 0;
    libName[0] = funcInit[0] = funcCleanUp[0] = '\0';
    if (!prefix) prefix = "";
    if (!name) name = prefix;

    std::string key = std::string(prefix) + ".GPUCoding.LibName";
    const char *lib = inf ? iGetStrOpt(inf, key.c_str(), "") : "";
    if (!*lib) return 0; // no user code for the cluster
    *active = 1;

    std::string path = lib;
    const char *project = SimCore.ProjectDir;
    if (lib[0] != '/' && project && *project) path = std::string(project) + "/" + lib;
    if (path.size() >= gpuCodingIF_LibNameSize) {
        LogErrF(EC_Init,
                "%s: Expert parameter GPUCoding.LibName \"%s\" exceeds the character limit", name,
                path.c_str());
        return -1;
    }
    std::strcpy(libName, path.c_str());

    if (readFuncName(inf, prefix, ".GPUCoding.FuncNameClusterInit", name, funcInit) != 0) return -1;
    if (readFuncName(inf, prefix, ".GPUCoding.FuncNameClusterCleanUp", name, funcCleanUp) != 0)
        return -1;
    return 0;
}

void gpuCodingIF_FreeSensorParams(tGPUCodingSensorParams *p)
{
    std::free(p->UserParam);
    std::memset(p, 0, sizeof *p);
}

int gpuCodingIF_ReadParamSensor(tInfo *inf, const char *prefix, const char *name,
                                tGPUCodingSensorParams *p)
{
    gpuCodingIF_FreeSensorParams(p);
    if (!prefix) prefix = "";
    if (!name) name = prefix;
    if (readOptFuncName(inf, prefix, "FuncNameUserInit", name, p->FuncNameUserInit) != 0 ||
        readOptFuncName(inf, prefix, "FuncNameUserCleanup", name, p->FuncNameUserCleanup) != 0 ||
        readOptFuncName(inf, prefix, "FuncNameUserSignalProcessing", name,
                        p->FuncNameUserSignalProcessing) != 0 ||
        readOptFuncName(inf, prefix, "FuncNameUserSignalGeneration", name,
                        p->FuncNameUserSignalGeneration) != 0) {
        gpuCodingIF_FreeSensorParams(p);
        return -1;
    }
    if (!p->FuncNameUserInit[0] && !p->FuncNameUserCleanup[0] &&
        !p->FuncNameUserSignalProcessing[0] && !p->FuncNameUserSignalGeneration[0])
        return 0; // no user code: all cleared
    p->active = 1;

    std::string text;
    const std::string key = std::string(prefix) + "UserParam";
    if (const char **lines = iGetTxtOpt(inf, key.c_str())) {
        for (const char **l = lines; *l; l++)
            if ((*l)[0] != '\0' && (*l)[0] != '#') text.append(*l).push_back('\n');
        std::free(lines);
    }
    p->UserParam = static_cast<char *>(std::malloc(text.size() + 1));
    if (!p->UserParam) {
        gpuCodingIF_FreeSensorParams(p);
        return -1;
    }
    std::memcpy(p->UserParam, text.c_str(), text.size() + 1);
    p->UserParamLen = static_cast<int>(text.size());
    return 0;
}

void sendChunkZidMsg(const void *data, int length)
{
    RSI_SendAppMsg(data, length);
}

int gpuCodingIF_SendCustomParameter(int msgId, int sensorIndex, int seq, int count,
                                    const tGPUCodingSensorParams *p, int *msgNo)
{
    if (msgId != SensorMsgId_USonicRSI && msgId != SensorMsgId_RadarRSI &&
        msgId != SensorMsgId_LidarRSI)
        return -1;
    const int L = p && p->UserParam ? p->UserParamLen : 0;
    std::vector<unsigned char> payload;
    try {
        payload.assign(static_cast<size_t>(L) + 8, 0);
    } catch (...) {
        return -1;
    }
    RSI_PutInt(payload.data(), sensorIndex);
    RSI_PutInt(payload.data() + 4, L);
    if (L > 0) std::memcpy(payload.data() + 8, p->UserParam, static_cast<size_t>(L));
    // The id field goes out little-endian: the id in its high byte puts it big-endian on the
    // wire, as in every configuration message.
    const int n = RSI_SendChunks(*msgNo, msgId << 8, CustomParamKind, seq, count, payload.data(), L + 8);
    if (n <= 0) return -1;
    *msgNo += n;
    return 0;
}

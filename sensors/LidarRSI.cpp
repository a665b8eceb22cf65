// Lidar raw-signal sensors: reads the lidars' settings and beam files at the test-run start,
// binds them to their GPU-sensor clients, sends configuration, beam tables, intensity gains and
// user code, triggers the clients each sensor cycle and takes their scan points over. Owns the
// instance arrays and everything they point to. Test-run start and simulation thread; the cycle
// and the result extraction allocate nothing.
#include "sensors/LidarRSI.h"

#include "core/dict/DataDict.h"
#include "core/num/Vec3.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "core/rt/SimCore_GPUSensor.h"
#include "core/rt/SysTime.h"
#include "infofile/Info.h"
#include "sensors/BdyFrame.h"
#include "sensors/RSISensor.h"
#include "sensors/Sensor.h"
#include "sensors/SensorAssembly.h"
#include "sensors/SensorModule.h"
#include "sensors/SensorMsg.h"
#include "sensors/SensorParam.h"
#include "sensors/gpuCodingIF.h"
#include "vehicle/records/DriverRecords.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Runs the lidar sensors that are computed by GPU-sensor clients, from their parameters to the
// scan points they return. LidarRSI_New hands a table of callbacks to RSI_New: readInstance fills
// one slot from its assembly entry, and sendAll then publishes configuration, beams, gains and
// user code. LidarRSI_Calc triggers the clients while simulating, and LidarRSI_ResBuf_Extr checks
// a returned buffer before copying it. The public array LidarRSI and the private array lidarRSI
// share one index, which also travels in the messages and identifies the instance in a result.
tLidarRSI *LidarRSI;
int LidarRSICount;
int LidarRSICountMax;

namespace {

const char Label[] = "LidarRSI";

// Kinds written into the head of outgoing messages; the receiver tells the contents apart by them,
// so the values are part of the protocol.
enum { Kind_Config = 30, Kind_Beams = 31, Kind_Gain = 32 };
// Kinds of a result: with Result_Points the records follow each block head, with Result_Counts
// only the number of points is sent.
enum { Result_Points = 0, Result_Counts = 1 };
// A point record is an 8-byte time, seven 4-byte floats and a 4-byte id: 8 + 28 + 4 = 40. GainHead
// is the 24 bytes before the row count plus the count itself.
enum { PointSize = 40, GainHead = 28 };

// Private half of an instance. IntensityGain and Beams are heap memory released by freeInstance,
// so a plain copy of the record would share them with the original.
struct tLidarRSIPriv {
    tBdySensor Mount;            // body sensor of the assembly entry
    double Orientation[3];       // mounting rotation [rad]
    unsigned char Visualization; // rays shown
    double VisColor[3];          // their colour
    unsigned char ExtMotion;     // external motion through the *_ext quantities
    double VisPointSize[2];      // minimum, maximum
    double SleepTime;            // pause after this instance's gain message [s]
    int64_t ClusterKey;          // (file id << 32) + cluster number
    tRSIBinding Bind;            // GPU-sensor client and cycle control
    double Range[2];             // min, max [m]
    double Wavelength;
    double SepaDist;             // separability distance
    double TransmitPower;
    double ReceptionArea;        // [m^2]
    double Threshold;
    double InitialPulseWidth;
    double AngularAperture;
    float *IntensityGain;        // 2 x nIntensityGain, column by column (owned)
    int nIntensityGain;
    int BeamRays[2];             // rays per beam, horizontal, vertical
    double BeamWidth[2];         // beam width, horizontal, vertical
    float *Beams;                // 6 x nBeams, row by row (owned)
    int nBeams;
    int EchoCapacity;            // scan points of a result
    long long ResultSize;        // result bytes of this instance
    tGPUCodingSensorParams UserCode;
    char Name[40];               // "LidarRSI <i>"
};

tLidarRSIPriv *lidarRSI;
// Runs through all messages of one start; sendAll sets it to 0, and a beam table sent in several
// chunks advances it by their number.
int GlobalMsgCount;
// Set as soon as one instance shows its rays and sent once in the configuration head.
// lidarRSI_Delete and releaseInstances reset it, otherwise it would carry over into the next
// start.
int Visualization;
tLidarRSI LidarRSIDummy;

bool readDbl(tInfo *inf, const std::string &key, double *v)
{
    return Sensor_Required([&] { *v = Sensor_Num(inf, key.c_str()); });
}

// May run repeatedly on the same slot: every pointer is null afterwards, and free accepts null.
// The scan points must be freed before the memset wipes their pointer.
void freeInstance(int i)
{
    tLidarRSI *s = &LidarRSI[i];
    tLidarRSIPriv *p = &lidarRSI[i];
    std::free(s->ScanPoints);
    std::memset(static_cast<void *>(s), 0, sizeof *s);
    std::free(p->IntensityGain);
    std::free(p->Beams);
    p->IntensityGain = nullptr;
    p->Beams = nullptr;
    p->nIntensityGain = p->nBeams = 0;
    gpuCodingIF_FreeSensorParams(&p->UserCode);
}

// Instances 0 .. read - 1 of a failed start released.
void releaseInstances(int read)
{
    for (int i = 0; i < read; i++) freeInstance(i);
    Visualization = 0;
}

// Reads and checks the values below the key prefix P; -1 ends the start. The conditions are
// written as !(x > 0) rather than x <= 0 so that a NaN is rejected too.
int readSettings(tLidarRSIPriv *p, tInfo *inf, const std::string &P, const char *name)
{
    int rows = 0;
    if (iGetTable(inf, (P + "Range").c_str(), p->Range, 2, 1, &rows) != 0 || rows != 2) return -1;
    if (!(p->Range[0] >= 0)) return Sensor_KeyError(inf, (P + "Range").c_str(), "%s: min. range must be positive", name);
    if (!(p->Range[1] > 0))
        return Sensor_KeyError(inf, (P + "Range").c_str(), "%s: max. range must have a positive non-zero value", name);
    if (!(p->Range[0] < p->Range[1]))
        return Sensor_KeyError(inf, (P + "Range").c_str(), "%s: max. range must be greater than min. range", name);
    if (!readDbl(inf, P + "AngularAperture", &p->AngularAperture)) return -1;
    if (!(p->AngularAperture >= 0))
        return Sensor_KeyError(inf, (P + "AngularAperture").c_str(), "%s: Sensitivity must have a positive non-zero value", name);
    if (!readDbl(inf, P + "Wavelength", &p->Wavelength)) return -1;
    if (!(p->Wavelength > 0))
        return Sensor_KeyError(inf, (P + "Wavelength").c_str(), "%s: wavelength must have a positive non-zero value", name);
    if (!readDbl(inf, P + "TransmitPower", &p->TransmitPower)) return -1;
    if (!(p->TransmitPower > 0))
        return Sensor_KeyError(inf, (P + "TransmitPower").c_str(), "%s: transmitted power must have a positive non-zero value", name);
    if (!readDbl(inf, P + "InitialPulseWidth", &p->InitialPulseWidth)) return -1;
    if (!(p->InitialPulseWidth > 0))
        return Sensor_KeyError(inf, (P + "InitialPulseWidth").c_str(), "%s: initial pulse width must have a positive non-zero value", name);
    if (!readDbl(inf, P + "SepaDist", &p->SepaDist)) return -1;
    if (!(p->SepaDist >= 0))
        return Sensor_KeyError(inf, (P + "SepaDist").c_str(), "%s: separability distance must be positive", name);
    if (!readDbl(inf, P + "ReceptionArea", &p->ReceptionArea)) return -1;
    // From cm² to the m² kept in the record: 25 becomes 0.0025. The check comes after the scaling,
    // which does not change the sign.
    p->ReceptionArea *= 1e-4;
    if (!(p->ReceptionArea > 0))
        return Sensor_KeyError(inf, (P + "ReceptionArea").c_str(), "%s: reception area must have a positive non-zero value", name);
    if (!readDbl(inf, P + "Threshold", &p->Threshold)) return -1;
    p->Threshold *= 0.001;
    if (!(p->Threshold >= 0)) return Sensor_KeyError(inf, (P + "Threshold").c_str(), "%s: threshold must be positive", name);
    // Releases a table left from an earlier read before its pointer is overwritten.
    std::free(p->IntensityGain);
    p->IntensityGain = iGetTableFltOpt2(inf, (P + "IntensityGain").c_str(), nullptr, 2, &rows);
    p->nIntensityGain = p->IntensityGain ? rows : 0;
    if (!p->IntensityGain || rows <= 0)
        return Sensor_KeyError(inf, (P + "IntensityGain").c_str(), "%s: Could not read Intensity Gain Map", name);
    // A table beyond one message would reach the program without its rows: the start fails.
    if (p->nIntensityGain > LidarRSI_GainRowsMax) {
        LogErrF(EC_Init, "%s: maximal Intensity Gain Map msg. size is greater \t\t    than allowed (%d > %d)",
                name, GainHead + 8 * p->nIntensityGain, static_cast<int>(RSI_MsgMaxSize));
        return -1;
    }
    return 0;
}

int readBeamKeys(tLidarRSIPriv *p, tInfo *inf, const char *name)
{
    // Keeps a file of another kind from being read as beams merely because some keys happen to
    // match.
    if (std::strcmp(iGetStrOpt(inf, "FileIdent", ""), "Vantorix-LidarRSIBeams") != 0)
        return Sensor_InitFail("%s: Wrong file type for ray file", name);
    switch (Sensor_ReadPair(inf, "Beam.Width", p->BeamWidth)) {
    case 0:
        return Sensor_InitFail("%s: Missing Beam.Width parameters!", name);
    case -1:
        return Sensor_KeyError(inf, "Beam.Width", "%s: Wrong Beam.Width parameters!", name);
    }
    if (p->BeamWidth[0] < 1e-9 || p->BeamWidth[1] < 1e-9)
        return Sensor_KeyError(inf, "Beam.Width",
                               "%s: Beam.Width parameters must have a positive non-zero value", name);
    // Read as doubles so that a fraction such as 2.5 is reported by Sensor_WholeValues instead of
    // being cut to 2 by the conversion to int.
    double rays[2] = {0, 0};
    switch (Sensor_ReadPair(inf, "Beam.Rays", rays)) {
    case 0:
        return Sensor_InitFail("%s: Missing Beam.Sampling parameters!", name);
    case -1:
        return Sensor_KeyError(inf, "Beam.Rays", "%s: Wrong Beam.Sampling parameters!", name);
    }
    if (Sensor_WholeValues(inf, "Beam.Rays", rays, 2) != 0)
        return Sensor_KeyError(inf, "Beam.Rays", "%s: Wrong Beam.Sampling parameters!", name);
    if (rays[0] <= 0 || rays[1] <= 0)
        return Sensor_KeyError(inf, "Beam.Rays",
                               "%s: Beam.Sampling parameters must have a positive non-zero value", name);
    p->BeamRays[0] = static_cast<int>(rays[0]);
    p->BeamRays[1] = static_cast<int>(rays[1]);
    int rows = 0;
    std::free(p->Beams);
    p->Beams = iGetTableFltOpt2(inf, "Beams", nullptr, -6, &rows);
    if (!p->Beams || rows <= 0) {
        std::free(p->Beams);
        p->Beams = nullptr;
        LogErrF(EC_Init, "%s: Can't get beams data, %d rows, key 'Beams'", name, p->Beams ? rows : 0);
        return -1;
    }
    p->nBeams = rows;
    return 0;
}

// The parameter file is bound to a fixed global file id while it is read. Until the bind succeeds
// inf must be deleted here; afterwards the file is marked for deletion under its id, and no path
// below deletes it directly.
int readBeamFile(tLidarRSIPriv *p, const char *fname, const char *name)
{
    const int fileId = InfoParam_GetFileId(InfoParam_FileType_Global, 0, 19);
    tInfo *inf = InfoNew();
    if (!inf) return -1;
    if (InfoParam_Bind(fileId, inf) != 0) {
        InfoDelete(inf);
        return -1;
    }
    InfoParam_MarkForDeletion(fileId);
    int rv = 0;
    if (read_SensorIFile(inf, fname) != 0)
        rv = Sensor_InitFail("%s: Error reading beams file!", name);
    else
        rv = readBeamKeys(p, inf, name);
    if (rv != 0) return Sensor_InitFail("%s: couldn't read beams file!", name);
    return 0;
}

// Fills slot i from one assembly entry. The order matters: the client must be bound and both
// parameter files read before the echo capacity can be computed from them. A failure returns at
// once and leaves what was already allocated in the slot, for freeInstance to release.
int readInstance(int i, const tSensorAssemblyEntry *e)
{
    tLidarRSIPriv *p = &lidarRSI[i];
    char *name = p->Name;
    std::snprintf(name, sizeof p->Name, "%s %d", Label, i);
    const int j = SensorAssembly_GetRefParam(e);
    if (j < 0) {
        LogErrF(EC_Init, "%s %d: Invalid Sensor ID", Label, i);
        return -1;
    }
    if (SensorAssembly_GetBdySensor(e, &p->Mount) != 0)
        return Sensor_InitFail("%s: Invalid Sensor ID", name);
    double rot[3];
    if (SensorAssembly_GetOrientation(e, rot) != 0)
        return Sensor_InitFail("%s: Error reading Orientation", name);
    for (int k = 0; k < 3; k++) p->Orientation[k] = rot[k] * num::Deg2RadShort;
    p->Visualization = static_cast<unsigned char>(SensorAssembly_GetVisualization(e));
    if (p->Visualization) {
        // One instance is enough to switch the module-wide flag on; it is not cleared here for an
        // instance without rays, as that would undo the choice of an earlier one.
        Visualization = 1;
        if (SensorAssembly_GetVisColor(e, p->VisColor) != 0)
            return Sensor_InitFail("%s: Error reading VisColor", name);
    }
    p->ExtMotion = static_cast<unsigned char>(SensorAssembly_GetExtMotion(e));
    p->VisPointSize[0] = SensorAssembly_GetVisPointSizeMin(e);
    p->VisPointSize[1] = SensorAssembly_GetVisPointSizeMax(e);
    if (p->VisPointSize[0] < 0 || p->VisPointSize[1] < 0)
        return Sensor_InitFail("%s: Error reading VisPointSize", name);
    p->SleepTime = SensorAssembly_GetSleepTime(e);
    if (p->SleepTime < 0) return Sensor_InitFail("%s: Error reading SleepTime", name);
    const tSensorClusterRef c = SensorAssembly_GetRefRSICluster(e);
    if (c.iCluster < 0 || c.FileId < 0)
        return Sensor_InitFail("%s: Error reading Sensor Cluster reference", name);
    // Puts both numbers into one key without overlap: file id 2 and cluster 3 give 2 * 4294967296
    // + 3 = 8589934595. Both were checked to be non-negative just before.
    p->ClusterKey = (static_cast<int64_t>(c.FileId) << 32) + c.iCluster;
    if (RSI_Bind(&p->Bind, p->ClusterKey, GPUSensor_LidarRSI, Label, name) != 0) return -1;

    char prefix[40];
    std::snprintf(prefix, sizeof prefix, "Sensor.Param.%d.", j);
    const tSensorParamInfo pi =
        getSensorParameterInfo(SensorAssembly_GetInfoFile(e), prefix,
                               InfoParam_GetFileId(InfoParam_FileType_Global, 0, 18), SensorParamKind_LidarRSI, name);
    if (!pi.Inf) return -1;
    const std::string P = pi.Prefix;
    if (readSettings(p, pi.Inf, P, name) != 0) return -1;
    const std::string beams = iGetStrOpt(pi.Inf, (P + "Beams.FName").c_str(), "");
    if (beams.empty()) return Sensor_InitFail("%s: missing beams file!", name);
    if (readBeamFile(p, beams.c_str(), name) != 0) return -1;
    if (gpuCodingIF_ReadParamSensor(pi.Inf, P.c_str(), name, &p->UserCode) != 0)
        return Sensor_InitFail("%s: User Code Parameters not valid", name);

    // With a separability distance of practically zero the capacity covers two points per ray and
    // reflection, otherwise three per beam. 1000 beams of 3 x 3 rays with 2 reflections need 2 *
    // 1000 * 9 * 2 = 36000 points, or 3000 in the other case. The LL constants make the product 64
    // bits wide, so the limit below is compared with the true value.
    const long long cap = std::fabs(p->SepaDist) < 1e-9
                              ? 2LL * p->nBeams * p->BeamRays[0] * p->BeamRays[1] *
                                    SimCore_GPUSensor_GetNReflMax(p->Bind.GPUSensor)
                              : 3LL * p->nBeams;
    if (cap > (1LL << 24)) return Sensor_InitFail("%s: Echoes memory allocation failed.", Label);
    p->EchoCapacity = static_cast<int>(cap);
    // Handed to RSI_ReserveResult at the start; 36000 points give 72 * 36000 + 4 = 2592004 bytes.
    p->ResultSize = 72 * cap + 4;
    // At least one record is requested, because calloc may return null for a size of zero and that
    // would look like a lack of memory.
    LidarRSI[i].ScanPoints = static_cast<tLidarRSIScanPoint *>(
        std::calloc(static_cast<size_t>(std::max<long long>(cap, 1)), sizeof(tLidarRSIScanPoint)));
    if (!LidarRSI[i].ScanPoints)
        return Sensor_InitFail("%s: Echoes memory allocation failed.", Label);
    return 0;
}

// ---- messages ----

void putBlock(unsigned char *b, int i)
{
    // Writes the configuration block of instance i at fixed byte offsets that the receiver has to
    // share; moving one field shifts the meaning of the others. The buffer must arrive zeroed,
    // since the function names are written only with active user code.
    const tLidarRSIPriv *p = &lidarRSI[i];
    for (int k = 0; k < 3; k++) RSI_PutFloat(b + 4 * k, p->Mount.MountPos[k]);
    for (int k = 0; k < 3; k++) RSI_PutFloat(b + 12 + 4 * k, p->Orientation[k]);
    RSI_PutFloat(b + 24, p->AngularAperture);
    RSI_PutFloat(b + 28, 0.01);
    RSI_PutFloat(b + 32, p->Range[0]);
    RSI_PutFloat(b + 36, p->Range[1]);
    RSI_PutInt(b + 40, p->nBeams);
    // The receiver learns the same capacity that LidarRSI_ResBuf_Extr later enforces on the
    // results.
    RSI_PutInt(b + 44, p->EchoCapacity);
    RSI_PutFloat(b + 48, p->Wavelength);
    RSI_PutFloat(b + 52, p->TransmitPower);
    RSI_PutFloat(b + 56, p->InitialPulseWidth);
    RSI_PutFloat(b + 60, p->SepaDist);
    RSI_PutFloat(b + 64, p->ReceptionArea);
    RSI_PutInt(b + 68, p->Visualization);
    // A mount without a frame is sent as id -1.
    SensorMsg_PutMountFrame(b + 72, p->Mount.frame ? p->Mount.frame->id : -1);
    RSI_PutInt(b + 84, SimCore_GPUSensor_GetID(p->Bind.GPUSensor));
    RSI_PutInt(b + 88, i);
    for (int k = 0; k < 3; k++) RSI_PutFloat(b + 92 + 4 * k, p->VisColor[k]);
    RSI_PutFloat(b + 104, p->VisPointSize[0]);
    RSI_PutFloat(b + 108, p->VisPointSize[1]);
    RSI_PutFloat(b + 112, p->Threshold);
    RSI_PutInt(b + 116, p->ExtMotion);
    const tGPUCodingSensorParams &u = p->UserCode;
    b[120] = static_cast<unsigned char>(u.active);
    if (u.active) {
        RSI_PutName(b + 121, u.FuncNameUserInit, gpuCodingIF_FuncNameSize);
        RSI_PutName(b + 161, u.FuncNameUserSignalProcessing, gpuCodingIF_FuncNameSize);
        RSI_PutName(b + 201, u.FuncNameUserSignalGeneration, gpuCodingIF_FuncNameSize);
        RSI_PutName(b + 241, u.FuncNameUserCleanup, gpuCodingIF_FuncNameSize);
    }
    RSI_PutName(b + 281, p->Mount.name, RSI_NameSize);
}

int sendConfig(int n)
{
    // Computed in unsigned long and checked before the buffer is created. All instances share this
    // one message, so their number is limited by RSI_MsgMaxSize.
    const unsigned long size = LidarRSI_CfgHeadSize + static_cast<unsigned long>(LidarRSI_CfgBlockSize) * n;
    if (size > RSI_MsgMaxSize) {
        LogErrF(EC_Init, "%s: maximal message size is greater than allowed \t\t(%lu > %d)", Label, size,
                static_cast<int>(RSI_MsgMaxSize));
        return -1;
    }
    std::vector<unsigned char> m(size, 0);
    RSI_PutHead(m.data(), SensorMsgId_LidarRSI, GlobalMsgCount++, 1, Kind_Config, static_cast<int>(size));
    RSI_PutInt(m.data() + 24, n);
    RSI_PutInt(m.data() + 28, static_cast<int32_t>(SimCore.RandomSeed));
    RSI_PutInt(m.data() + 32, Visualization);
    RSI_PutFloat(m.data() + 36, Env.VisRangeInFog);
    for (int i = 0; i < n; i++) putBlock(m.data() + LidarRSI_CfgHeadSize + LidarRSI_CfgBlockSize * i, i);
    // Marks the seed as used, since it has just been written into the message.
    SimCore.RandomSeedUsed = 1;
    SensorMsg_Publish(SensorMsgId_LidarRSI, m.data(), static_cast<int>(size));
    return 0;
}

// Packs a head of 24 bytes and six 4-byte floats per beam, so 1000 beams take 24 + 24000 = 24024
// bytes. Such a table may exceed one message, hence the transfer in chunks.
int sendBeams(int i, int n)
{
    const tLidarRSIPriv *p = &lidarRSI[i];
    std::vector<unsigned char> payload;
    try {
        payload.assign(24 + 24 * static_cast<size_t>(p->nBeams), 0);
    } catch (...) {
        return -1;
    }
    unsigned char *b = payload.data();
    RSI_PutInt(b, i);
    RSI_PutInt(b + 4, p->nBeams);
    RSI_PutFloat(b + 8, p->BeamWidth[0]);
    RSI_PutFloat(b + 12, p->BeamWidth[1]);
    RSI_PutInt(b + 16, p->BeamRays[0]);
    RSI_PutInt(b + 20, p->BeamRays[1]);
    for (int k = 0; k < 6 * p->nBeams; k++) RSI_PutFloat(b + 24 + 4 * k, p->Beams[k]);
    const int chunks = RSI_SendChunks(GlobalMsgCount, SensorMsgId_LidarRSI << 8, Kind_Beams, i, n, b,
                                      static_cast<int>(payload.size()));
    // Fewer than one chunk means failure; the counter then stays where it was.
    if (chunks < 1) return -1;
    GlobalMsgCount += chunks;
    return 0;
}

// buf is shared by all instances and has the size of the largest message, so it is zeroed first to
// drop the previous gain table. The length fits because readSettings refuses tables above
// LidarRSI_GainRowsMax; 100 rows take 28 + 800 = 828 bytes.
void sendGain(int i, int n, std::vector<unsigned char> &buf)
{
    const tLidarRSIPriv *p = &lidarRSI[i];
    const int len = GainHead + 8 * p->nIntensityGain;
    std::fill(buf.begin(), buf.end(), 0);
    unsigned char *m = buf.data();
    RSI_PutHead(m, SensorMsgId_LidarRSI, GlobalMsgCount++, n, Kind_Gain, len);
    RSI_PutInt(m + 24, p->nIntensityGain);
    for (int k = 0; k < 2 * p->nIntensityGain; k++) RSI_PutFloat(m + GainHead + 4 * k, p->IntensityGain[k]);
    RSI_SendAppMsg(m, len);
    // Holds up the start between two gain messages; zero means no pause.
    if (p->SleepTime > 0) SysSleep(p->SleepTime);
}

// Sends configuration, beams, gains and user code in this order, each kind for all instances
// before the next. The first error ends the sequence, and messages already sent are not taken
// back.
int sendAll(int n)
{
    GlobalMsgCount = 0;
    if (sendConfig(n) != 0) return -1;
    for (int i = 0; i < n; i++)
        if (sendBeams(i, n) != 0)
            return Sensor_InitFail("%s: Beams message packing failed", lidarRSI[i].Name);
    std::vector<unsigned char> buf(RSI_MsgMaxSize, 0);
    for (int i = 0; i < n; i++) sendGain(i, n, buf);
    // The active instances are counted first because each user code message carries the total. seq
    // numbers only those: with instances 0 and 2 active they are sent as 0 and 1 of 2.
    int count = 0;
    for (int i = 0; i < n; i++)
        if (lidarRSI[i].UserCode.active) count++;
    int seq = 0;
    for (int i = 0; i < n; i++) {
        if (!lidarRSI[i].UserCode.active) continue;
        if (gpuCodingIF_SendCustomParameter(SensorMsgId_LidarRSI, i, seq++, count, &lidarRSI[i].UserCode,
                                            &GlobalMsgCount) != 0)
            return Sensor_InitFail(
                "%s: GPU Coding Interface: Error while packing custom parameters",
                lidarRSI[i].Name);
    }
    return 0;
}

// ---- results ----

int corrupted(tGPUSensor *gs, const char *what)
{
    LogErrF(EC_GPUSensor, "%s: Result msg corrupted.%s", Label, what);
    SimCore_GPUSensor_Disable(gs, "Result msg corrupted");
    return -1;
}

struct tLidarRSIBlock {
    int Index, k;                // instance, scan points
    const unsigned char *Points; // k records (full data), else NULL
};

// Reads one block at pos and returns the position behind it, or null if it is cut short or has a
// negative count. pos must not lie beyond end. With Result_Counts b->k is set but Points stays
// null.
const unsigned char *readBlock(const unsigned char *pos, const unsigned char *end, int kind,
                               tLidarRSIBlock *b)
{
    if (end - pos < 8) return nullptr;
    b->Index = RSI_GetInt(pos);
    b->k = RSI_GetInt(pos + 4);
    pos += 8;
    b->Points = nullptr;
    if (b->k < 0) return nullptr;
    if (kind == Result_Points) {
        // Dividing the remaining length avoids a product that might overflow: 100 bytes left hold
        // 100 / 40 = 2 whole records, so a count of 3 is refused.
        if ((end - pos) / PointSize < b->k) return nullptr;
        b->Points = pos;
        pos += static_cast<long long>(PointSize) * b->k;
    }
    return pos;
}

double getDouble(const unsigned char *p)
{
    // The low word comes first. The cast to uint32_t stops a negative low word from being
    // sign-extended over the high one, and memcpy moves the bits without an aliasing violation.
    const uint64_t u = static_cast<uint32_t>(RSI_GetInt(p)) |
                       static_cast<uint64_t>(static_cast<uint32_t>(RSI_GetInt(p + 4))) << 32;
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}

} // namespace

// ---- quantities ----

void LidarRSI_DeclQuants(int toDummy, int count)
{
    RSI_DeclQuants("Sensor.LidarRSI.", lidarRSI, count, [toDummy](tDDefault *df, int i) {
        const tLidarRSIPriv *p = &lidarRSI[i];
        tLidarRSI *q = toDummy ? &LidarRSIDummy : &LidarRSI[i];
        DDefInt(df, "nScanPoints", "", &q->nScanPoints, DDictPlace_None);
        DDefInt(df, "ScanNumber", "", &q->ScanNumber, DDictPlace_None);
        DDefDouble(df, "ScanTime", "s", &q->ScanTime, DDictPlace_None);
        // The instance's own flag decides even when the names move to the dummy, so the same set
        // of quantities is redirected as was declared.
        if (p->ExtMotion) {
            SensorModule_DeclExtMotion(df, q);
        }
    });
}

// ---- life cycle ----

int LidarRSI_Init(void)
{
    return RSI_InitModule(Label, LidarRSI_Cleanup, LidarRSI, lidarRSI, LidarRSICountMax);
}

void lidarRSI_Delete(void)
{
    // Does nothing without both arrays, as before the first allocation.
    if (!LidarRSI || !lidarRSI) return;
    // Must come before the slots are wiped: from here on the dictionary points at the dummy and no
    // longer at the records. Up to this point LidarRSICount is still needed to name them.
    LidarRSI_DeclQuants(1, LidarRSICount);
    for (int i = 0; i < LidarRSICountMax; i++) freeInstance(i);
    LidarRSICount = 0;
    Visualization = 0;
}

int LidarRSI_New(void)
{
    // The callbacks capture nothing and work on the module's arrays, so the table can be static.
    // The material library is sent only if sendAll succeeded, because || stops at the first
    // failure.
    static const tRSIModuleStart start = {
        Label,
        SensorType_LidarRSI,
        LidarRSI_Init,
        lidarRSI_Delete,
        [](int i, int, const tSensorAssemblyEntry *e) { return readInstance(i, e); },
        nullptr,
        LidarRSI_DeclQuants,
        [](int n) {
            for (int i = 0; i < n; i++)
                RSI_ReserveResult(lidarRSI[i].Bind.GPUSensor, 0, static_cast<uint64_t>(lidarRSI[i].ResultSize),
                                  lidarRSI[i].Visualization);
        },
        [](int n) { return sendAll(n) != 0 || Sensor_ReadSendMatLib() != 0 ? -1 : 0; },
        releaseInstances,
    };
    return RSI_New(start, LidarRSI, lidarRSI, LidarRSICountMax, LidarRSICount);
}

int LidarRSI_Calc(double)
{
    // In any other state no client is triggered, and that counts as success.
    if (SimCore.State != SCState_Simulate) return 0;
    return RSI_TriggerAll(lidarRSI, LidarRSICount);
}

int LidarRSI_Delete(void)
{
    // The instances and their last scan points stay available after the run; lidarRSI_Delete
    // releases them, through the start table or LidarRSI_Cleanup.
    return 0;
}

int LidarRSI_Cleanup(void)
{
    return RSI_CleanupModule(lidarRSI_Delete, LidarRSI, lidarRSI, LidarRSICountMax);
}

int LidarRSI_TriggerCalc(int index, int rxStart_ms, int rxEnd_ms, double *jobStartTime)
{
    return RSI_TriggerIndex(lidarRSI, LidarRSICount, index, rxStart_ms, rxEnd_ms, jobStartTime,
                            Label);
}

// Walks the buffer twice: the first pass only checks, the second copies. An error in the last
// block thus leaves the scan points of all instances unchanged.
int LidarRSI_ResBuf_Extr(tGPUSensor *gs)
{
    const unsigned char *buf = SimCore_GPUSensor_GetBuf(gs);
    const unsigned char *end = SimCore_GPUSensor_GetBufPtr(gs);
    // The kind and block count below lie inside the head, so its full length must be present
    // before they are read.
    if (!buf || !end || end - buf < RSI_HeadSize) return corrupted(gs, "");
    const int kind = RSI_GetInt(buf + 4);
    if (kind != Result_Points && kind != Result_Counts) return corrupted(gs, "");
    const int B = RSI_GetInt(buf + 20);
    const int gsId = SimCore_GPUSensor_GetID(gs);

    // The peer's data is checked whole before any of it is taken over.
    tLidarRSIBlock b{};
    const unsigned char *pos = buf + RSI_HeadSize;
    for (int k = 0; k < B; k++) {
        pos = readBlock(pos, end, kind, &b);
        if (!pos) return corrupted(gs, "");
        // The index comes from the message, so its range is tested before it is used on the array.
        // It must also belong to the client that sent this buffer.
        const bool ours = b.Index >= 0 && b.Index < LidarRSICount &&
                          SimCore_GPUSensor_GetID(lidarRSI[b.Index].Bind.GPUSensor) == gsId;
        if (!ours) {
            // An empty block for an instance of another client is tolerated and skipped; one with
            // points is an error.
            if (b.k != 0) return corrupted(gs, " SensorID missmatch");
            continue;
        }
        const tLidarRSIPriv *p = &lidarRSI[b.Index];
        if (p->Bind.ClientType != (kind == Result_Points ? RSI_ClientSimProg : RSI_ClientUserDefined)) return corrupted(gs, " ClientType missmatch");
        // ScanPoints holds exactly EchoCapacity records and is never enlarged here. Plain counts
        // are not limited, as nothing is copied for them.
        if (kind == Result_Points && b.k > p->EchoCapacity) return corrupted(gs, " Too many scan points");
    }

    const double t = SimCore_GPUSensor_GetTimeJobStart(gs);
    pos = buf + RSI_HeadSize;
    for (int k = 0; k < B; k++) {
        pos = readBlock(pos, end, kind, &b);
        // Blocks skipped by the first pass have to be skipped again, since readBlock only parses
        // and does not judge the owner.
        if (b.Index < 0 || b.Index >= LidarRSICount ||
            SimCore_GPUSensor_GetID(lidarRSI[b.Index].Bind.GPUSensor) != gsId)
            continue;
        tLidarRSI *s = &LidarRSI[b.Index];
        // With plain counts Points is null and the loop does not run; number, time and count of
        // the scan are still updated.
        for (int q = 0; b.Points && q < b.k; q++) {
            const unsigned char *r = b.Points + PointSize * q;
            tLidarRSIScanPoint &sp = s->ScanPoints[q];
            sp.Time = getDouble(r);
            for (int v = 0; v < 7; v++) sp.Value[v] = RSI_GetFloat(r + 8 + 4 * v);
            sp.Id = RSI_GetInt(r + 36);
        }
        s->ScanNumber++;
        s->nScanPoints = b.k;
        s->ScanTime = t;
    }
    // Called last because Points refers directly into the client's buffer, which must stay
    // untouched until the copy is done.
    SimCore_GPUSensor_JobFinished(gs);
    return 0;
}

// ---- look-ups ----

namespace {
// Leads the shared look-up templates to the body sensor inside the private record, where the name
// and mount frame of an instance are kept.
struct PrivBdy {
    const tBdySensor *operator()(const tLidarRSIPriv &p) const { return &p.Mount; }
};
} // namespace

int LidarRSI_FindIndexForName(const char *name)
{
    return SensorModule_FindIndexForName(Label, lidarRSI, LidarRSICount, name, PrivBdy{});
}

int LidarRSI_GetMountFrame(int i)
{
    return SensorModule_GetMountFrame(lidarRSI, LidarRSICount, i, PrivBdy{});
}

tInfo *LidarRSI_GetAssemblyInfoFile(int i)
{
    return SensorModule_GetAssemblyInfoFile(SensorType_LidarRSI, lidarRSI, LidarRSICount, i, PrivBdy{});
}

int LidarRSI_GetAssemblyInfoFileIndex(int i)
{
    return SensorModule_GetAssemblyInfoFileIndex(SensorType_LidarRSI, lidarRSI, LidarRSICount, i, PrivBdy{});
}

tLidarRSI *LidarRSI_GetByIndex(int i)
{
    return SensorModule_GetByIndex(LidarRSI, LidarRSICount, i);
}

int LidarRSI_GetEchoCapacity(int i)
{
    // The count and not the array size is the limit, so an unused slot also answers -1.
    return i >= 0 && i < LidarRSICount ? lidarRSI[i].EchoCapacity : -1;
}

long long LidarRSI_GetResultSize(int i)
{
    return i >= 0 && i < LidarRSICount ? lidarRSI[i].ResultSize : -1;
}

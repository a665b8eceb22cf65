// Ultrasonic raw-signal sensors: reads the transducers' settings and sound lobes at the
// test-run start, binds them to their GPU-sensor clients, sends them the configuration,
// cross echoes and tables, triggers the clients each sensor cycle and takes their results over.
// Owns the instance arrays and everything they point to. Test-run start and simulation thread;
// the cycle and the result extraction allocate nothing.
#include "sensors/USonicRSI.h"

#include "core/dict/DataDict.h"
#include "core/num/Vec3.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "core/rt/SimCore_GPUSensor.h"
#include "infofile/Info.h"
#include "sensors/RSISensor.h"
#include "sensors/Sensor.h"
#include "sensors/SensorAssembly.h"
#include "sensors/SensorModule.h"
#include "sensors/SensorMsg.h"
#include "sensors/SensorParam.h"
#include "sensors/gpuCodingIF.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The two arrays USonicRSI and uSonicRSI run in parallel: index i names the same instance in both,
// as transmitter and as receiver. USonicRSICount is the number in use, while USonicRSICountMax is
// the capacity that sizes each receivers array and bounds the release loops.
tUSonicRSI *USonicRSI;
int USonicRSICount;
int USonicRSICountMax;

namespace {

constexpr int USonicRSI_nEchoesMax = 100000; // echoes of one transmission at most

const char Label[] = "USonicRSI";

// Sound-lobe types (`SoundLobe.Type`).
enum { SLobe_SPA = 1 };
// Part types of the configuration messages.
enum {
    Part_Config = 40,
    Part_CrossEchoes = 41,
    Part_ThresSPA = 42,
    Part_SoundLobe = 43,
    Part_InputPulseAmplitude = 44,
    Part_InputPulseFrequencyShift = 45
};
enum {
    PartHeadSize = 16,
    // A full part takes 28 + 4 x 4089 = 16384 bytes. The buffer handed to sendCrossEchoes must
    // hold that much.
    CEchoValuesMax = 4089, // cross-echo values in one part
    CEchoHead = 28,
    // A full part takes 60 + 4 x 4080 = 16380 bytes.
    SLobeValuesMax = 4080, // sound-lobe values in one part
    SLobeHead = 60
};
// Result types of a result message.
enum { Result_Elements = 0, Result_Counts = 1 };

// A table of 2 columns, column by column.
struct tTable2 {
    // For n rows, v[0] to v[n - 1] are the first column and v[n] to v[2n - 1] the second. Released
    // with std::free, so only memory from the malloc family may be stored here.
    float *v; // 2 x n values (owned), NULL
    int n;    // rows
};

// Internal record of instance i.
struct tUSonicRSIPriv {
    tBdySensor Mount;             // body sensor of the assembly entry
    double Orientation[3];        // mounting rotation about x, y, z [rad]
    unsigned char Visualization;  // rays shown by the visualisation
    double VisColor[3];           // their colour
    // Row i of the n x n matrix of who hears whom. It decides which quantities exist, which
    // receivers get element memory and what the cross-echo messages carry.
    int *CrossEchoes;             // n flags (owned): 1 = receiver k hears this transmitter
    unsigned char ExtMotion;      // external motion through the *_ext quantities
    double VisPointSize[2];       // visualisation point size, minimum and maximum
    int64_t ClusterKey;           // (file id << 32) + cluster number
    tRSIBinding Bind;             // GPU-sensor client and cycle control
    double FoV[2];                // horizontal, vertical [deg]
    double Range[2];              // minimum, maximum [m]
    int nRays;                    // rays traced per transmission
    int RayPattern;               // RSI_Ray*
    // readSettings only sets a preliminary value; allocResults replaces it with receiverCapacity
    // before the configuration is sent.
    int nElementsMax;             // element capacity as a receiver
    double Frequency;             // [Hz]
    double TransTime;             // [s]
    double MeasurementDuration;   // [s]
    double SampleRate;            // [Hz]
    double CutoffFrequency;       // [Hz]
    int nEchoesMax;               // echoes of the signal processing
    int PeakLayers;               // peak-finder layers
    int OutputMode;               // tUSonicRSIOutputMode
    tTable2 ThresSPA;             // SPA thresholds
    tTable2 InputPulseAmplitude;  // input pulse amplitude over time
    tTable2 InputPulseFreqShift;  // input pulse frequency shift over time
    int SLobeType;                // SLobe_SPA
    double SLobeFoV[2];           // sound lobe's field of view [deg]
    double SLobeDeltaFoV[2];      // its resolution [deg]
    double SPA0Range;             // [m]
    float *SLobeMap;              // SLobeCols x SLobeRows values, row by row (owned)
    int SLobeCols, SLobeRows;     // map size
    // Set by allocResults and used when the result buffers are reserved, so the reservation has to
    // come after the allocation.
    long long ResultSize;         // bytes of results for this transmitter
    tGPUCodingSensorParams UserCode; // user code of the GPU-sensor program
    char Name[40];                // "USonicRSI <i>" for messages
};

tUSonicRSIPriv *uSonicRSI;
// Restarts at 0 in sendAll and is advanced by each sender, so the messages of one start are
// numbered in the order they are sent.
int MsgNo;                // running number of the configuration messages
int Visualization;        // 1: some instance shows its rays
// The data dictionary holds raw pointers into the instances. Pointing them at these static records
// before the instances are freed keeps them valid.
tUSonicRSI USonicRSIDummy; // quantities point here between test runs
tUSonicRSIRx ReceiverDummy;

// ---- quantities ----

void declQuants(int toDummy, int n)
{
    // The names are built from Mount.name, CrossEchoes and ExtMotion. A call with toDummy must
    // therefore find these still filled, otherwise it would not reach the same quantities that
    // were declared at the start.
    tDDefault *df = DDefaultCreate("Sensor.USonicRSI.");
    for (int i = 0; i < n; i++) {
        tUSonicRSIPriv *p = &uSonicRSI[i];
        tUSonicRSI *q = toDummy ? &USonicRSIDummy : &USonicRSI[i];
        DDefPrefix(df, "Sensor.USonicRSI.Tx.%s.", p->Mount.name);
        DDefDouble(df, "TimeFired", "s", &q->TimeFired, DDictPlace_None);
        for (int k = 0; k < n; k++) {
            // Only pairs where k hears transmitter i get a quantity. With CrossEchoes already
            // freed, the instance declares no receiver quantities at all.
            if (!p->CrossEchoes || p->CrossEchoes[k] != 1) continue;
            tUSonicRSIRx *rx =
                toDummy || !USonicRSI[i].receivers ? &ReceiverDummy : &USonicRSI[i].receivers[k];
            DDefPrefix(df, "Sensor.USonicRSI.Tx.%s.Rx.%s.", p->Mount.name, uSonicRSI[k].Mount.name);
            DDefInt(df, "nDetections", "", &rx->nDetections, DDictPlace_None);
        }
        if (p->ExtMotion) {
            DDefPrefix(df, "Sensor.USonicRSI.%s.", p->Mount.name);
            SensorModule_DeclExtMotion(df, q);
        }
    }
    DDefaultDelete(df);
}

// ---- release ----

void freeTable(tTable2 *t)
{
    // Resetting the pointer and the row count makes a repeated call harmless and marks the table
    // as empty for sendTables, which goes by n.
    std::free(t->v);
    t->v = nullptr;
    t->n = 0;
}

// Every pointer of instance i freed; the public record cleared.
void freeInstance(int i)
{
    // Also fits partly filled instances: std::free accepts NULL, and the pointers freed here are
    // reset, so a failed start and a later cleanup do not free them twice.
    tUSonicRSI *s = &USonicRSI[i];
    tUSonicRSIPriv *p = &uSonicRSI[i];
    if (s->receivers) {
        // The receivers array was allocated for USonicRSICountMax entries and zeroed, so entries
        // beyond the used count hold NULL.
        for (int k = 0; k < USonicRSICountMax; k++) std::free(s->receivers[k].elements);
        std::free(s->receivers);
    }
    std::memset(static_cast<void *>(s), 0, sizeof *s);
    std::free(p->SLobeMap);
    p->SLobeMap = nullptr;
    freeTable(&p->ThresSPA);
    freeTable(&p->InputPulseAmplitude);
    freeTable(&p->InputPulseFreqShift);
    std::free(p->CrossEchoes);
    p->CrossEchoes = nullptr;
    gpuCodingIF_FreeSensorParams(&p->UserCode);
}

// Instances 0 .. read - 1 of a failed start released.
void releaseInstances(int read)
{
    for (int i = 0; i < read; i++) freeInstance(i);
    Visualization = 0;
}

// ---- reading one instance ----

// Two numbers of a one-line key; false after an error (logged by the reader).
bool read2(tInfo *inf, const std::string &key, double v[2])
{
    // Success needs both a zero return code and exactly two numbers; a key with a single value is
    // refused.
    int rows = 0;
    return iGetTable(inf, key.c_str(), v, 2, 1, &rows) == 0 && rows == 2;
}

// A 2-column table column by column into t (rows > 0); false when missing or malformed.
bool readTable2(tInfo *inf, const std::string &key, tTable2 *t, bool optional)
{
    // Freeing first means that a failed or empty read leaves t empty instead of keeping the table
    // of an earlier start.
    freeTable(t);
    int rows = 0;
    float *v = optional ? iGetTableFltOpt2(inf, key.c_str(), nullptr, 2, &rows)
                        : iGetTableFlt2(inf, key.c_str(), 2, &rows);
    // A missing optional table counts as success with n = 0. Callers that cannot do without the
    // rows have to check n themselves.
    if (!v) return optional;
    t->v = v;
    t->n = rows;
    return true;
}

// Reads the parameter set under key prefix P and converts it to SI units. Any non-zero return
// makes readInstance give up. Which keys are needed depends on OutputMode, so the mode is read
// before the sampling and signal-processing keys.
int readSettings(tUSonicRSIPriv *p, tInfo *inf, const std::string &P, const char *name)
{
    if (!read2(inf, P + "FoV", p->FoV)) return -1;
    // The checks are written as !(x > 0) rather than x <= 0 so that a NaN, which fails every
    // comparison, is refused as well.
    if (!(p->FoV[0] > 0 && p->FoV[1] > 0))
        return Sensor_KeyError(inf, (P + "FoV").c_str(), "%s: field of view must have a positive non-zero value", name);
    if (!(p->FoV[0] <= 180 && p->FoV[1] <= 180))
        return Sensor_KeyError(inf, (P + "FoV").c_str(), "%s: maximum field of view is 180deg", name);
    if (!read2(inf, P + "Range", p->Range)) return -1;
    // A minimum range of exactly 0 passes; the maximum must then lie strictly above it.
    if (!(p->Range[0] >= 0)) return Sensor_KeyError(inf, (P + "Range").c_str(), "%s: min. range must be positive", name);
    if (!(p->Range[1] > 0))
        return Sensor_KeyError(inf, (P + "Range").c_str(), "%s: max. range must have a positive non-zero value", name);
    if (!(p->Range[1] > p->Range[0]))
        return Sensor_KeyError(inf, (P + "Range").c_str(), "%s: max. range must be greater than min. range", name);

    // There is no default pattern: a missing or empty key ends the start with a message naming the
    // choices.
    const char *pattern = iGetStrOpt(inf, (P + "RayPattern").c_str(), nullptr);
    if (!pattern || !*pattern)
        return Sensor_InitFail("%s: No RayPattern selected. Possible values are \"Fibonacci\" or "
                               "\"PhiTheta\".",
                               name);
    if (std::strcmp(pattern, "Fibonacci") == 0)
        p->RayPattern = RSI_RayFibonacci;
    else if (std::strcmp(pattern, "PhiTheta") == 0)
        p->RayPattern = RSI_RayPhiTheta;
    else {
        LogErrF(EC_Init,
                "%s: Unknown RayPattern \"%s\". Possible values are \"Fibonacci\" or "
                "\"PhiTheta\".",
                name, pattern);
        return -1;
    }
    if (!Sensor_Required([&] { p->nRays = Sensor_Int(inf, (P + "nRays").c_str()); })) return -1;
    if (p->nRays < 1)
        return Sensor_KeyError(inf, (P + "nRays").c_str(), "%s: Number of rays must have a positive non-zero value", name);

    const char *mode = iGetStrOpt(inf, (P + "OutputMode").c_str(), nullptr);
    if (!mode || !*mode) return Sensor_InitFail("%s: Output mode not specified.", name);
    static const char *const modes[] = {"InteractionPoints", "FullWaveform", "SignalProcessing",
                                        "ComplexFullWaveform"};
    // The index in modes becomes the stored value, so the order of the strings must follow the
    // values of tUSonicRSIOutputMode. A new mode has to be added in the same place in both. -1
    // marks that no string matched.
    p->OutputMode = -1;
    for (int m = 0; m < 4; m++)
        if (std::strcmp(mode, modes[m]) == 0) p->OutputMode = m;
    if (p->OutputMode < 0)
        return Sensor_KeyError(inf, (P + "OutputMode").c_str(), 
            "%s: not a valid output mode "
            "(InteractionPoints/FullWaveform/ComplexFullWaveform/SignalProcessing)",
            name);
    // The file value is scaled by 1000: an entry of 40 is stored as 40000 Hz. SampleRate and
    // CutoffFrequency are treated alike, while MeasurementDuration and TransTime are scaled by
    // 0.001 to seconds.
    if (!Sensor_Required([&] { p->Frequency = Sensor_Num(inf, (P + "Frequency").c_str()) * 1000; }))
        return -1;
    if (!(p->Frequency > 0))
        return Sensor_KeyError(inf, (P + "Frequency").c_str(), "%s: frequency must have a positive non-zero value", name);

    // Tables an output mode does not read stay empty.
    freeTable(&p->ThresSPA);
    freeTable(&p->InputPulseAmplitude);
    freeTable(&p->InputPulseFreqShift);
    // Interaction points need neither sampling values nor an input pulse, so none of these keys is
    // asked for in that mode.
    if (p->OutputMode != USonicRSI_InteractionPoints) {
        if (!Sensor_Required(
                [&] { p->SampleRate = Sensor_Num(inf, (P + "SampleRate").c_str()) * 1000; }))
            return -1;
        if (!(p->SampleRate > 0))
            return Sensor_KeyError(inf, (P + "SampleRate").c_str(), "%s: sample rate must have a positive non-zero value", name);
        // Only a warning, the start goes on. With Frequency at 40000 Hz, a sample rate of 60000 Hz
        // lies below the limit of 80000 Hz and is reported.
        if (p->SampleRate < 2 * p->Frequency)
            LogWarnF(EC_Init, "%s: sample rate is to lower than the Nyquist rate", name);
        if (!Sensor_Required([&] {
                p->MeasurementDuration =
                    Sensor_Num(inf, (P + "MeasurementDuration").c_str()) * 0.001;
            }))
            return -1;
        if (!(p->MeasurementDuration > 0))
            return Sensor_KeyError(inf, (P + "MeasurementDuration").c_str(), "%s: measurement duration must have a positive non-zero value",
                                   name);
        if (!readTable2(inf, P + "InputPulseAmplitude", &p->InputPulseAmplitude, false)) return -1;
        // The result can be ignored because an optional read returns true in either case; without
        // the key the table stays empty and no message is sent for it.
        readTable2(inf, P + "InputPulseFrequencyShift", &p->InputPulseFreqShift, true);
    }
    // The echo limit, cutoff, peak layers and thresholds are read in this mode only.
    if (p->OutputMode == USonicRSI_SignalProcessing) {
        if (!Sensor_Required(
                [&] { p->TransTime = Sensor_Num(inf, (P + "TransTime").c_str()) * 0.001; }))
            return -1;
        if (!(p->TransTime >= 0))
            return Sensor_KeyError(inf, (P + "TransTime").c_str(), "%s: transmission time must be positive", name);
        if (!Sensor_Required([&] { p->nEchoesMax = Sensor_Int(inf, (P + "nEchoesMax").c_str()); }))
            return -1;
        if (p->nEchoesMax < 1) return Sensor_KeyError(inf, (P + "nEchoesMax").c_str(), "%s: max. echoes must be at least 1", name);
        // the echoes' records are allocated for this count at the start
        if (p->nEchoesMax > USonicRSI_nEchoesMax)
            return Sensor_KeyError(inf, (P + "nEchoesMax").c_str(),
                                   "%s: max. echoes beyond the limit of %d", name, USonicRSI_nEchoesMax);
        if (!Sensor_Required(
                [&] { p->CutoffFrequency = Sensor_Num(inf, (P + "CutoffFrequency").c_str()) * 1000; }))
            return -1;
        if (!(p->CutoffFrequency >= 0))
            return Sensor_KeyError(inf, (P + "CutoffFrequency").c_str(), 
                "%s: lowpass cutoff frequency must have a positive non-zero value", name);
        if (!Sensor_Required([&] { p->PeakLayers = Sensor_Int(inf, (P + "PeakLayers").c_str()); }))
            return -1;
        if (p->PeakLayers < 0)
            return Sensor_KeyError(inf, (P + "PeakLayers").c_str(), "%s: number of peakfinder layers must be positive", name);
        // Read as optional although it is required: the missing table then shows up as n = 0, and
        // both cases end in the one message that carries the sensor's name.
        if (!readTable2(inf, P + "ThresSPA", &p->ThresSPA, true) || p->ThresSPA.n <= 0)
            return Sensor_KeyError(inf, (P + "ThresSPA").c_str(), "%s: Could not read SPA threshold", name);
    }
    // Preliminary, see allocResults: the final capacity needs the settings of all instances, which
    // are not known yet.
    p->nElementsMax = p->nEchoesMax;
    return 0;
}

// The sound-lobe file fname of instance p; 0, or -1 after its error was logged.
int readSoundLobeFile(tUSonicRSIPriv *p, const char *fname)
{
    // Fills the SLobe fields and SPA0Range of p. Several checks return -1 without a message of
    // their own; readInstance then logs the failure with the sensor's name.
    const int fileId = InfoParam_GetFileId(InfoParam_FileType_Global, 0, 21);
    tInfo *inf = InfoNew();
    if (!inf) return -1;
    // Until the bind succeeds inf belongs to this function and is deleted here. Afterwards the
    // error paths must not delete it, since its release is left to the binding.
    if (InfoParam_Bind(fileId, inf) != 0) {
        InfoDelete(inf);
        return -1;
    }
    InfoParam_MarkForDeletion(fileId); // the bindings free it
    if (read_SensorIFile(inf, fname) != 0) {
        LogErrF(EC_Init, "%s: Error reading Info File!", Label);
        return -1;
    }
    if (std::strcmp(iGetStrOpt(inf, "FileIdent", ""), "Vantorix-SoundLobeMap") != 0) return -1;
    const char *type = iGetStrOpt(inf, "SoundLobe.Type", "");
    // Checked separately only to give a clear message; every other type except SPA fails below.
    if (std::strcmp(type, "3DFoV") == 0) {
        LogErrF(EC_Init, "%s: 3DFoV is no longer supported!", Label);
        return -1;
    }
    if (std::strcmp(type, "SPA") != 0) return -1;
    p->SLobeType = SLobe_SPA;
    if (!read2(inf, "SoundLobe.FoV", p->SLobeFoV) || !read2(inf, "SoundLobe.DeltaFoV", p->SLobeDeltaFoV))
        return -1;
    // Both steps must be positive because the horizontal one is a divisor below. The negated test
    // also refuses NaN.
    for (int k = 0; k < 2; k++)
        if (!(p->SLobeFoV[k] > 0 && p->SLobeFoV[k] <= 180 && p->SLobeDeltaFoV[k] > 0)) return -1;
    if (!Sensor_Required([&] { p->SPA0Range = Sensor_Num(inf, "SoundLobe.SPA0Range"); }) ||
        !(p->SPA0Range > 0))
        return -1;
    // One column per step plus one for the closing edge: 120 deg at 5 deg steps gives 24 + 1 = 25
    // columns. The count stays a double until it is known to be at most 1e6, because a tiny step
    // could give a value that does not fit an int.
    const double cols = std::floor(p->SLobeFoV[0] / p->SLobeDeltaFoV[0]) + 1;
    if (cols > 1e6) return -1;
    int rows = 0;
    float *map = iGetTableFlt2(inf, "SoundLobe.Map", -static_cast<int>(cols), &rows);
    if (!map || rows <= 0) {
        std::free(map);
        return -1;
    }
    // The former map is released only after the new one was read completely, so p->SLobeMap never
    // points to freed memory.
    std::free(p->SLobeMap);
    p->SLobeMap = map;
    p->SLobeCols = static_cast<int>(cols);
    p->SLobeRows = rows;
    return 0;
}

// Fills uSonicRSI[i] from the assembly entry e; n is the number of instances and sizes the
// cross-echo row. Returns 0 or a non-zero value. On failure nothing is released here: what was
// allocated stays in the record, where freeInstance finds it.
int readInstance(int i, int n, const tSensorAssemblyEntry *e)
{
    tUSonicRSIPriv *p = &uSonicRSI[i];
    char *name = p->Name;
    // Set before anything else because most of the messages below, and those of the readers called
    // from here, use it.
    std::snprintf(name, sizeof p->Name, "%s %d", Label, i);

    // Zeroed, so a receiver that the assembly does not set counts as not hearing this transmitter.
    p->CrossEchoes = static_cast<int *>(std::calloc(static_cast<size_t>(n), sizeof(int)));
    if (!p->CrossEchoes)
        return Sensor_InitFail("%s: Cross echoes memory allocation failed.", Label);
    if (SensorAssembly_GetCrossEchoes(e, p->CrossEchoes) != 0)
        return Sensor_InitFail("%s: Cross echoes initialization failed.", Label);

    // j is the number of the parameter set the entry refers to, used below in the key prefix
    // "Sensor.Param.<j>.". It is not the instance index i, and several entries could name the same
    // set.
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
        // One visible instance is enough to raise the module-wide flag, which goes into the head
        // of the configuration message. The colour is read only in this case.
        Visualization = 1;
        if (SensorAssembly_GetVisColor(e, p->VisColor) != 0)
            return Sensor_InitFail("%s: Error reading VisColor", name);
    }
    p->ExtMotion = static_cast<unsigned char>(SensorAssembly_GetExtMotion(e));
    p->VisPointSize[0] = SensorAssembly_GetVisPointSizeMin(e);
    p->VisPointSize[1] = SensorAssembly_GetVisPointSizeMax(e);
    // A negative size is taken as the sign of a failed read.
    if (p->VisPointSize[0] < 0 || p->VisPointSize[1] < 0)
        return Sensor_InitFail("%s: Error reading VisPointSize", name);
    const tSensorClusterRef c = SensorAssembly_GetRefRSICluster(e);
    if (c.iCluster < 0 || c.FileId < 0)
        return Sensor_InitFail("%s: Error reading SensorCluster reference", name);
    // Both parts were checked to be non-negative, so they cannot disturb each other: file id 2 and
    // cluster 3 give 2 x 4294967296 + 3 = 8589934595. The cast comes before the shift because
    // shifting a 32-bit int by 32 is undefined.
    p->ClusterKey = (static_cast<int64_t>(c.FileId) << 32) + c.iCluster;
    // The binding supplies Bind.GPUSensor, which receiverCapacity, the configuration entry and the
    // result extraction all depend on.
    if (RSI_Bind(&p->Bind, p->ClusterKey, GPUSensor_USonicRSI, Label, name) != 0) return -1;

    tInfo *file = SensorAssembly_GetInfoFile(e);
    char prefix[40];
    std::snprintf(prefix, sizeof prefix, "Sensor.Param.%d.", j);
    const tSensorParamInfo pi =
        getSensorParameterInfo(file, prefix, InfoParam_GetFileId(InfoParam_FileType_Global, 0, 20),
                               SensorParamKind_USonicRSI, name);
    if (!pi.Inf) return -1;
    const std::string P = pi.Prefix;
    if (readSettings(p, pi.Inf, P, name) != 0) return -1;
    const std::string slobe = iGetStrOpt(pi.Inf, (P + "SLobe.FName").c_str(), "USonicRSI_Default");
    if (readSoundLobeFile(p, slobe.c_str()) != 0)
        return Sensor_InitFail("%s: Could not obtain SoundLobe info struct", name);
    // The lobe map must cover the sensor's field of view in both directions. A sensor of 120 x 60
    // deg with a lobe of 100 x 60 deg is refused because the outer 20 deg would have no gain
    // values.
    if (p->FoV[0] > p->SLobeFoV[0] || p->FoV[1] > p->SLobeFoV[1])
        return Sensor_InitFail("%s: Sound lobe gain map not defined for the entire field of view",
                               name);
    if (gpuCodingIF_ReadParamSensor(pi.Inf, P.c_str(), name, &p->UserCode) != 0)
        return Sensor_InitFail("%s: User Code Parameters not valid", name);
    return 0;
}

// Element capacity of receiver k among n instances.
int receiverCapacity(int k, int n)
{
    // The receiver's own output mode decides the rule. Returns -1 when the size cannot be
    // represented.
    const tUSonicRSIPriv *r = &uSonicRSI[k];
    switch (r->OutputMode) {
    case USonicRSI_FullWaveform:
    case USonicRSI_ComplexFullWaveform:
        // One element per sample, rounded up: 0.0625 s at 160000 Hz gives 10000. The product is
        // formed in single precision, so switching to double can change the rounded result by one.
        return static_cast<int>(std::ceil(static_cast<float>(r->MeasurementDuration) *
                                          static_cast<float>(r->SampleRate)));
    case USonicRSI_InteractionPoints: {
        // The array must hold the largest single transmission this receiver can hear, not the sum.
        // With two audible transmitters of 10000 rays x 3 reflections and 5000 rays x 8
        // reflections, the capacity is 40000. A receiver that hears nobody gets 0.
        long long cap = 0;
        for (int t = 0; t < n; t++) {
            const tUSonicRSIPriv *tx = &uSonicRSI[t];
            if (tx->CrossEchoes[k] != 1) continue;
            const long long c = static_cast<long long>(tx->nRays) *
                                SimCore_GPUSensor_GetNReflMax(tx->Bind.GPUSensor);
            if (c > cap) cap = c;
        }
        // Each element has three values, and these are counted in int during the extraction, so
        // three times the capacity must still fit.
        return cap > INT32_MAX / 3 ? -1 : static_cast<int>(cap);
    }
    default:
        return r->nEchoesMax;
    }
}

// Result arrays of every transmitter; 0, or -1 after the error.
int allocResults(int n)
{
    // All capacities are settled in a pass of their own, because each transmitter below needs
    // those of every receiver, including ones with a higher index.
    for (int k = 0; k < n; k++) {
        uSonicRSI[k].nElementsMax = receiverCapacity(k, n);
        if (uSonicRSI[k].nElementsMax < 0)
            return Sensor_InitFail("%s: Output Size Computation failed.", Label);
    }
    for (int i = 0; i < n; i++) {
        tUSonicRSI *s = &USonicRSI[i];
        tUSonicRSIPriv *p = &uSonicRSI[i];
        // Sized by the capacity and not by n, since freeInstance walks USonicRSICountMax entries.
        s->receivers = static_cast<tUSonicRSIRx *>(std::calloc(static_cast<size_t>(USonicRSICountMax),
                                                               sizeof(tUSonicRSIRx)));
        if (!s->receivers) return Sensor_InitFail("%s: Detection memory allocation failed.", Label);
        long long size = 0;
        for (int k = 0; k < n; k++) {
            // A receiver that does not hear this transmitter keeps elements at NULL and a capacity
            // of 0. The extraction then accepts no element for the pair, so the NULL is never
            // written through.
            const int cap = p->CrossEchoes[k] == 1 ? uSonicRSI[k].nElementsMax : 0;
            if (cap > 0) {
                s->receivers[k].elements =
                    static_cast<double *>(std::calloc(static_cast<size_t>(cap) * 3, sizeof(double)));
                if (!s->receivers[k].elements)
                    return Sensor_InitFail("%s: Echoes memory allocation failed.", Label);
            }
            s->receivers[k].nElementsMax = cap;
            // Bytes of one result block: three head ints plus three floats per element. A capacity
            // of 100 gives (300 + 3) x 4 = 1212 bytes, an inaudible pair still 12 for its head.
            size += (static_cast<long long>(cap) * 3 + 3) * 4;
        }
        p->ResultSize = size;
    }
    return 0;
}

// ---- configuration messages ----

void putEntry(unsigned char *e, int i)
{
    // Writes one entry at fixed byte offsets that the receiving side must share, so fields cannot
    // be moved or resized on one side only. The caller passes zeroed memory; offsets not written
    // here, such as the names without user code, remain 0.
    const tUSonicRSIPriv *p = &uSonicRSI[i];
    for (int k = 0; k < 3; k++) RSI_PutFloat(e + 4 * k, p->Mount.MountPos[k]);
    for (int k = 0; k < 3; k++) RSI_PutFloat(e + 12 + 4 * k, p->Orientation[k]);
    // Sent as half angles in radians: a field of view of 120 deg becomes 60 deg, about 1.047.
    RSI_PutFloat(e + 24, p->FoV[0] * num::Deg2RadShort * 0.5);
    RSI_PutFloat(e + 28, p->FoV[1] * num::Deg2RadShort * 0.5);
    RSI_PutFloat(e + 32, p->Range[0]);
    RSI_PutFloat(e + 36, p->Range[1]);
    RSI_PutInt(e + 40, p->nRays);
    RSI_PutInt(e + 44, p->RayPattern);
    RSI_PutInt(e + 48, p->nElementsMax);
    RSI_PutFloat(e + 52, p->Frequency);
    RSI_PutFloat(e + 56, p->TransTime);
    RSI_PutFloat(e + 60, p->SampleRate);
    RSI_PutFloat(e + 64, p->MeasurementDuration);
    RSI_PutFloat(e + 68, p->CutoffFrequency);
    RSI_PutInt(e + 72, p->PeakLayers);
    RSI_PutInt(e + 76, p->OutputMode);
    RSI_PutInt(e + 80, p->Visualization);
    for (int k = 0; k < 3; k++) RSI_PutFloat(e + 84 + 4 * k, p->VisColor[k]);
    // -1 stands for a sensor without a mount frame.
    SensorMsg_PutMountFrame(e + 96, p->Mount.frame ? p->Mount.frame->id : -1);
    RSI_PutInt(e + 108, SimCore_GPUSensor_GetID(p->Bind.GPUSensor));
    RSI_PutInt(e + 112, i);
    RSI_PutFloat(e + 120, 0.01);
    RSI_PutFloat(e + 124, p->VisPointSize[0]);
    RSI_PutFloat(e + 128, p->VisPointSize[1]);
    RSI_PutInt(e + 132, p->ExtMotion);
    const tGPUCodingSensorParams &u = p->UserCode;
    e[136] = static_cast<unsigned char>(u.active);
    if (u.active) {
        RSI_PutName(e + 137, u.FuncNameUserInit, gpuCodingIF_FuncNameSize);
        RSI_PutName(e + 177, u.FuncNameUserSignalProcessing, gpuCodingIF_FuncNameSize);
        RSI_PutName(e + 217, u.FuncNameUserSignalGeneration, gpuCodingIF_FuncNameSize);
        RSI_PutName(e + 257, u.FuncNameUserCleanup, gpuCodingIF_FuncNameSize);
    }
    RSI_PutName(e + 297, p->Mount.name, RSI_NameSize);
}

// Unlike the tables, the configuration is never split: all entries go out in a single message, so
// the message size limits the number of instances. Too many of them end the start with an error.
int sendConfig(int n)
{
    const unsigned long size = USonicRSI_CfgHeadSize + static_cast<unsigned long>(USonicRSI_CfgEntrySize) * n;
    if (size > RSI_MsgMaxSize) {
        LogErrF(EC_Init, "%s: maximal message size is greater than allowed \t\t(%lu > %d)", Label,
                size, static_cast<int>(RSI_MsgMaxSize));
        return -1;
    }
    std::vector<unsigned char> m(size, 0);
    RSI_PutHead(m.data(), SensorMsgId_USonicRSI, MsgNo++, 1, Part_Config, static_cast<int>(size));
    RSI_PutInt(m.data() + 24, n);
    RSI_PutInt(m.data() + 28, static_cast<int32_t>(SimCore.RandomSeed));
    RSI_PutInt(m.data() + 36, Visualization);
    for (int i = 0; i < n; i++) putEntry(m.data() + USonicRSI_CfgHeadSize + USonicRSI_CfgEntrySize * i, i);
    SensorMsg_Publish(SensorMsgId_USonicRSI, m.data(), static_cast<int>(size));
    return 0;
}

// Sends the n x n flags as one run of values, transmitter after transmitter, cut wherever a part
// is full. For n = 100 the 10000 values need 3 parts of 4089, 4089 and 1822. Value 250 is
// transmitter 250 / 100 = 2, receiver 250 % 100 = 50.
void sendCrossEchoes(int n, std::vector<unsigned char> &buf)
{
    const long long total = static_cast<long long>(n) * n;
    const int parts = static_cast<int>((total + CEchoValuesMax - 1) / CEchoValuesMax);
    long long next = 0;
    for (int part = 0; part < parts; part++) {
        // The buffer is shared by all parts, so it is cleared to keep values of the previous part
        // out of this one.
        std::fill(buf.begin(), buf.end(), 0);
        const int v = static_cast<int>(std::min<long long>(CEchoValuesMax, total - next));
        const int len = CEchoHead + 4 * v;
        RSI_PutHead(buf.data(), SensorMsgId_USonicRSI, MsgNo++, parts, Part_CrossEchoes, len);
        RSI_PutInt(buf.data() + 24, v);
        for (int k = 0; k < v; k++, next++)
            RSI_PutInt(buf.data() + CEchoHead + 4 * k,
                       uSonicRSI[next / n].CrossEchoes[next % n]);
        RSI_SendAppMsg(buf.data(), len);
    }
}

// Sends each instance's map in parts of its own; a part never mixes two instances. The head
// carries the part count T over all instances, and offset 28 the count P of this instance. A map
// of 181 x 91 = 16471 values needs 5 parts, the last one with 151 values.
void sendSoundLobes(int n, std::vector<unsigned char> &buf)
{
    auto partsOf = [](const tUSonicRSIPriv *p) {
        const long long V = static_cast<long long>(p->SLobeCols) * p->SLobeRows;
        return static_cast<int>((V + SLobeValuesMax - 1) / SLobeValuesMax);
    };
    int T = 0;
    for (int i = 0; i < n; i++) T += partsOf(&uSonicRSI[i]);
    for (int i = 0; i < n; i++) {
        const tUSonicRSIPriv *p = &uSonicRSI[i];
        const long long V = static_cast<long long>(p->SLobeCols) * p->SLobeRows;
        const int P = partsOf(p);
        long long next = 0;
        for (int part = 0; part < P; part++) {
            std::fill(buf.begin(), buf.end(), 0);
            const int v = static_cast<int>(std::min<long long>(SLobeValuesMax, V - next));
            const int len = SLobeHead + 4 * v;
            unsigned char *m = buf.data();
            RSI_PutHead(m, SensorMsgId_USonicRSI, MsgNo++, T, Part_SoundLobe, len);
            RSI_PutInt(m + 24, i);
            RSI_PutInt(m + 28, P);
            // The lobe's description travels only with the first part of each instance; in the
            // following parts these fields are 0.
            if (part == 0) {
                RSI_PutInt(m + 32, p->SLobeType);
                RSI_PutFloat(m + 36, p->SLobeFoV[0]);
                RSI_PutFloat(m + 40, p->SLobeFoV[1]);
                RSI_PutFloat(m + 44, p->SLobeDeltaFoV[0]);
                RSI_PutFloat(m + 48, p->SLobeDeltaFoV[1]);
                RSI_PutFloat(m + 52, p->SPA0Range);
            }
            RSI_PutInt(m + 56, v);
            for (int k = 0; k < v; k++, next++) RSI_PutFloat(m + SLobeHead + 4 * k, p->SLobeMap[next]);
            RSI_SendAppMsg(m, len);
        }
    }
}

// The table of its kind of every instance that has rows, as chunked messages; 0 or -1.
int sendTables(int n, int kind)
{
    // Any kind other than the two tested selects the frequency-shift table, so a new table kind
    // needs its own branch here.
    auto tableOf = [kind](tUSonicRSIPriv *p) -> const tTable2 & {
        return kind == Part_ThresSPA               ? p->ThresSPA
               : kind == Part_InputPulseAmplitude ? p->InputPulseAmplitude
                                                   : p->InputPulseFreqShift;
    };
    // Counted beforehand because each message states the total. Instances without rows are left
    // out of both count and seq; if none has rows, nothing is sent and the result is 0.
    int count = 0;
    for (int i = 0; i < n; i++)
        if (tableOf(&uSonicRSI[i]).n > 0) count++;
    int seq = 0;
    std::vector<unsigned char> payload;
    for (int i = 0; i < n; i++) {
        const tTable2 &t = tableOf(&uSonicRSI[i]);
        if (t.n <= 0) continue;
        try {
            // Two ints, then two floats per row: 10 rows make 8 + 80 = 88 bytes. The values keep
            // the column order of tTable2.
            payload.assign(8 + 8 * static_cast<size_t>(t.n), 0);
        } catch (...) {
            return -1;
        }
        RSI_PutInt(payload.data(), i);
        RSI_PutInt(payload.data() + 4, t.n);
        for (int k = 0; k < 2 * t.n; k++) RSI_PutFloat(payload.data() + 8 + 4 * k, t.v[k]);
        const int chunks = RSI_SendChunks(MsgNo, SensorMsgId_USonicRSI << 8, kind, seq, count,
                                          payload.data(), static_cast<int>(payload.size()));
        if (chunks <= 0) return -1;
        // A table may take several messages, so the running number moves on by as many as were
        // sent.
        MsgNo += chunks;
        seq++;
    }
    return seq == count ? 0 : -1;
}

// Sends everything the clients need for a run, with the configuration first. The first error stops
// the sequence; messages already sent are not taken back.
int sendAll(int n)
{
    MsgNo = 0;
    if (sendConfig(n) != 0) return -1;
    std::vector<unsigned char> buf(RSI_MsgMaxSize, 0);
    sendCrossEchoes(n, buf);
    if (sendTables(n, Part_ThresSPA) != 0) return -1;
    sendSoundLobes(n, buf);
    if (sendTables(n, Part_InputPulseAmplitude) != 0) return -1;
    if (sendTables(n, Part_InputPulseFrequencyShift) != 0) return -1;
    // As with the tables, the total has to be known before the first parameter set is sent. seq
    // counts active instances only, while i still names the instance.
    int count = 0;
    for (int i = 0; i < n; i++)
        if (uSonicRSI[i].UserCode.active) count++;
    int seq = 0;
    for (int i = 0; i < n; i++) {
        if (!uSonicRSI[i].UserCode.active) continue;
        if (gpuCodingIF_SendCustomParameter(SensorMsgId_USonicRSI, i, seq++, count,
                                            &uSonicRSI[i].UserCode, &MsgNo) != 0) {
            LogErrF(EC_Init, "%s: GPU Coding Interface: Error while packing custom parameters",
                    uSonicRSI[i].Name);
            return -1;
        }
    }
    return 0;
}

// ---- results ----

constexpr int ResHeadSize = 24;
// Three ints: transmitter, receiver and element count.
constexpr int BlockHeadSize = 12;

// Common exit for a malformed result: logs it, disables the GPU sensor and returns -1 for the
// caller to pass on. The text in what is appended directly, so it starts with a space.
int corrupted(tGPUSensor *gs, const char *what)
{
    LogErrF(EC_GPUSensor, "%s: Result msg corrupted.%s", Label, what);
    SimCore_GPUSensor_Disable(gs, "Result msg corrupted");
    return -1;
}

// Values points into the receive buffer and is not a copy, so the numbers have to be taken over
// before the job is reported as finished.
struct tUSonicRSIBlock {
    int Tx, Rx, m;               // transmitter, receiver, element count
    const unsigned char *Values; // 3 m floats (type 0), else NULL
};

// Block at pos of a result of type type within [pos, end): the next position, or NULL when the
// block does not fit in the data received.
const unsigned char *readBlock(const unsigned char *pos, const unsigned char *end, int type,
                               tUSonicRSIBlock *b)
{
    // The remaining length is compared before anything is read, so a truncated message never leads
    // to a read beyond end.
    if (end - pos < BlockHeadSize) return nullptr;
    b->Tx = RSI_GetInt(pos);
    b->Rx = RSI_GetInt(pos + 4);
    b->m = RSI_GetInt(pos + 8);
    pos += BlockHeadSize;
    b->Values = nullptr;
    if (b->m < 0) return nullptr;
    if (type == Result_Elements) {
        // Dividing the remaining bytes avoids the overflow that 12 x m could cause with a huge
        // count: with 120 bytes left, at most 10 elements are accepted.
        if ((end - pos) / 12 < b->m) return nullptr;
        b->Values = pos;
        pos += 12LL * b->m;
    }
    return pos;
}

} // namespace

// ---- life cycle ----

int USonicRSI_Init(void)
{
    return RSI_InitModule(Label, USonicRSI_Cleanup, USonicRSI, uSonicRSI, USonicRSICountMax);
}

void uSonicRSI_Delete(void)
{
    // Nothing to release before the arrays exist.
    if (!USonicRSI || !uSonicRSI) return;
    // Must come before freeInstance and before the count is reset: the redirection needs the names
    // and cross-echo flags of all active instances, and until it is done the dictionary points
    // into memory about to be freed.
    declQuants(1, USonicRSICount);
    // Goes over the whole capacity, so instances beyond the current count are cleared as well.
    for (int i = 0; i < USonicRSICountMax; i++) freeInstance(i);
    USonicRSICount = 0;
    Visualization = 0;
}

int USonicRSI_New(void)
{
    // The steps specific to this sensor type, handed to RSI_New as callbacks. They build on each
    // other: allocResults uses the bindings made by readInstance, the reservation uses the sizes
    // from allocResults, and sendAll sends the final capacities.
    static const tRSIModuleStart start = {
        Label,
        SensorType_USonicRSI,
        USonicRSI_Init,
        uSonicRSI_Delete,
        readInstance,
        allocResults,
        declQuants,
        [](int n) {
            // The first size is that of a result without elements: the 24-byte head and 12 bytes
            // for each of the n x n pairs, so 24 + 108 = 132 bytes for n = 3. The second is the
            // element-carrying size of this transmitter.
            for (int i = 0; i < n; i++)
                RSI_ReserveResult(uSonicRSI[i].Bind.GPUSensor, static_cast<uint64_t>(n) * n * 12 + 24,
                                  static_cast<uint64_t>(uSonicRSI[i].ResultSize), uSonicRSI[i].Visualization);
        },
        [](int n) { return sendAll(n) != 0 || Sensor_ReadSendMatLib() != 0 ? -1 : 0; },
        releaseInstances,
    };
    return RSI_New(start, USonicRSI, uSonicRSI, USonicRSICountMax, USonicRSICount);
}

int USonicRSI_Calc(double)
{
    // Outside the simulation phase nothing is triggered and the call counts as successful.
    if (SimCore.State != SCState_Simulate) return 0;
    return RSI_TriggerAll(uSonicRSI, USonicRSICount);
}

int USonicRSI_Delete(void)
{
    // Releases nothing; the instances are freed by uSonicRSI_Delete, which is handed to both the
    // start and the cleanup.
    return 0;
}

int USonicRSI_Cleanup(void)
{
    return RSI_CleanupModule(uSonicRSI_Delete, USonicRSI, uSonicRSI, USonicRSICountMax);
}

int USonicRSI_TriggerCalc(int index, double rxStart_ms, double rxEnd_ms, double *jobStartTime)
{
    return RSI_TriggerIndex(uSonicRSI, USonicRSICount, index, rxStart_ms, rxEnd_ms, jobStartTime,
                            Label);
}

// Takes one result of gs over into the public records, in two passes over the same bytes. The
// first only checks, the second only copies, so a result refused halfway leaves all records as
// they were. Returns 0, or -1 once the GPU sensor has been disabled.
int USonicRSI_ResBuf_Extr(tGPUSensor *gs)
{
    const unsigned char *buf = SimCore_GPUSensor_GetBuf(gs);
    const unsigned char *end = SimCore_GPUSensor_GetBufPtr(gs);
    // The head must be complete before its type and block count are read.
    if (!buf || !end || end - buf < ResHeadSize) return corrupted(gs, "");
    const int type = RSI_GetInt(buf + 4);
    const int nBlocks = RSI_GetInt(buf + 20);
    if ((type != Result_Elements && type != Result_Counts) || nBlocks < 0) return corrupted(gs, "");
    const int gsId = SimCore_GPUSensor_GetID(gs);

    // The peer's data is checked whole before any of it is taken over.
    tUSonicRSIBlock b{};
    const unsigned char *pos = buf + ResHeadSize;
    for (int k = 0; k < nBlocks; k++) {
        pos = readBlock(pos, end, type, &b);
        // Tx and Rx come from the message and are used as array indices below, so they are limited
        // to the active instances first.
        if (!pos || b.Tx < 0 || b.Tx >= USonicRSICount || b.Rx < 0 || b.Rx >= USonicRSICount)
            return corrupted(gs, "");
        const tUSonicRSIPriv *p = &uSonicRSI[b.Tx];
        // A result may list pairs whose transmitter runs on another GPU sensor. Such blocks have
        // to be empty and are skipped, so one GPU sensor cannot overwrite another's detections.
        if (SimCore_GPUSensor_GetID(p->Bind.GPUSensor) != gsId) {
            if (b.m != 0) return corrupted(gs, " SensorID missmatch");
            continue;
        }
        // Elements are expected from the simulation client and bare counts from a user-defined
        // one; a mismatch is treated as corruption.
        const int want = type == Result_Elements ? RSI_ClientSimProg : RSI_ClientUserDefined;
        if (p->Bind.ClientType != want) return corrupted(gs, " ClientType missmatch");
        // Only this type is copied into elements, so only here must the count fit the allocated
        // capacity. For bare counts, nDetections may exceed nElementsMax.
        if (type == Result_Elements && b.m > USonicRSI[b.Tx].receivers[b.Rx].nElementsMax)
            return corrupted(gs, " Too many elements for the receiver");
    }

    const double t = SimCore_GPUSensor_GetTimeJobStart(gs);
    pos = buf + ResHeadSize;
    for (int k = 0; k < nBlocks; k++) {
        // Cannot return NULL here, since the first pass has walked the same blocks up to the same
        // end.
        pos = readBlock(pos, end, type, &b);
        if (SimCore_GPUSensor_GetID(uSonicRSI[b.Tx].Bind.GPUSensor) != gsId) continue;
        tUSonicRSIRx &rx = USonicRSI[b.Tx].receivers[b.Rx];
        // In a result of bare counts Values is NULL: elements keeps its former content and only
        // nDetections changes.
        if (b.Values)
            for (int v = 0; v < 3 * b.m; v++) rx.elements[v] = RSI_GetFloat(b.Values + 4 * v);
        rx.nDetections = b.m;
        // The start time of the job, set only for transmitters that have a block in this result.
        USonicRSI[b.Tx].TimeFired = t;
    }
    // Called last, after everything has been copied out of the buffer. The error exits do not
    // reach it; they disable the GPU sensor instead.
    SimCore_GPUSensor_JobFinished(gs);
    return 0;
}

// ---- look-ups ----

namespace {
// Tells the shared look-up templates where the body sensor sits in this module's internal record.
struct PrivBdy {
    const tBdySensor *operator()(const tUSonicRSIPriv &p) const { return &p.Mount; }
};
} // namespace

int USonicRSI_FindIndexForName(const char *name)
{
    // Searches only the active instances, by the name held in their body sensor.
    return SensorModule_FindIndexForName(Label, uSonicRSI, USonicRSICount, name, PrivBdy{});
}

int USonicRSI_GetMountFrame(int i)
{
    return SensorModule_GetMountFrame(uSonicRSI, USonicRSICount, i, PrivBdy{});
}

tInfo *USonicRSI_GetAssemblyInfoFile(int i)
{
    return SensorModule_GetAssemblyInfoFile(SensorType_USonicRSI, uSonicRSI, USonicRSICount, i,
                                            PrivBdy{});
}

int USonicRSI_GetAssemblyInfoFileIndex(int i)
{
    return SensorModule_GetAssemblyInfoFileIndex(SensorType_USonicRSI, uSonicRSI, USonicRSICount,
                                                 i, PrivBdy{});
}

tUSonicRSI *USonicRSI_GetByIndex(int i)
{
    return SensorModule_GetByIndex(USonicRSI, USonicRSICount, i);
}

long long USonicRSI_GetResultSize(int i)
{
    // Bytes as computed by allocResults, or -1 for an index outside the active instances.
    return i >= 0 && i < USonicRSICount ? uSonicRSI[i].ResultSize : -1;
}

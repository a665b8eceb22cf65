// Radar raw-signal sensors: reads and checks the radars' settings and antenna files at the
// test-run start, binds them to their GPU-sensor clients, sends the configuration, gain maps,
// noise and calibration tables and user code, triggers the clients each sensor cycle and takes
// their detections over. Owns the instance arrays and everything they point to. Test-run start
// and simulation thread; the cycle and the result extraction allocate nothing.
#include "sensors/RadarRSI.h"

#include "core/dict/DataDict.h"
#include "core/num/Vec3.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "core/rt/SimCore_GPUSensor.h"
#include "infofile/Info.h"
#include "sensors/BdyFrame.h"
#include "sensors/RSISensor.h"
#include "sensors/Sensor.h"
#include "sensors/SensorAssembly.h"
#include "sensors/SensorModule.h"
#include "sensors/SensorMsg.h"
#include "sensors/SensorParam.h"
#include "sensors/gpuCodingIF.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// At the test-run start each radar is read into a private record, bound to its client and given
// result memory; then the configuration, gain maps, calibration and noise values and user-code
// parameters are sent in that order. During simulation RadarRSI_Calc or RadarRSI_TriggerCalc
// triggers the clients, and RadarRSI_ResBuf_Extr checks a returned message whole before it writes
// to the public records. Public and private arrays run in parallel under one index, which also
// identifies a radar in the messages. Data-dictionary quantities point into these arrays, so they
// are moved to dummy records before the arrays are released.
tRadarRSI *RadarRSI;
// Stays 0 until a start has succeeded completely, so the look-ups, the trigger and the result
// extraction see no half-built radar.
int RadarRSICount;
int RadarRSICountMax;

namespace {

constexpr int RadarRSI_nDetectionsMax = 100000; // detections of one result at most

const char Label[] = "RadarRSI";
constexpr double TwoPi = 6.283185307179586;

// Message kinds.
enum { Kind_Config = 10, Kind_RxMap = 11, Kind_TxMap = 12, Kind_NoiseVRx = 13 };
// Both heads are the common 24 bytes followed by six 4-byte fields in bytes 24 to 47, so the
// values begin at byte 48.
enum { MapHead = 48, NoiseHead = 48 };
// Client kinds of a result message.
enum { Result_Data = 0, Result_UserDefined = 1 };
// Bytes before the values of a result block; the same size enters ResultSize in allocResults and
// the bounds test in readBlock.
enum { BlockHead = 24 };
enum { ColorMap_Default = 0, ColorMap_MicroDoppler = 1 };
enum { Window_Rectangular = 0, Window_Hann = 1 };

// A gain map, row by row.
struct tGainMap {
    int Type;      // 0 receive, 1 transmit
    double FoV[2]; // horizontal, vertical extent [deg]
    float *Map;    // Cols x Rows values (owned)
    int Cols, Rows;
};

// Internal record of an instance.
struct tRadarRSIPriv {
    tBdySensor Mount;              // body sensor of the assembly entry
    double Orientation[3];         // mounting rotation [rad]
    unsigned char Visualization;   // rays shown
    double VisColor[3];            // their colour
    unsigned char ExtMotion;       // external motion through the *_ext quantities
    int FileOutput;                // results written to a file by the program
    double VisPointSize[2];        // minimum, maximum
    int64_t ClusterKey;            // (file id << 32) + cluster number
    tRSIBinding Bind;              // GPU-sensor client and cycle control
    double FoV[2];                 // horizontal, vertical [deg]
    double Range[2];               // min, max [m]
    int nRays;
    int RayPattern;                // RSI_Ray*
    double Frequency;              // [Hz]
    double TransmitPower, NoiseBandwidth, SystemLosses, NoiseFigure, NoiseTemperature;
    unsigned char NoiseScaling;    // 0, 1
    unsigned char ProcessElevationAngle;
    double RangeDisc[4];           // min, max, samples, zero paddings
    double DopplerDisc[4];         // min, max, samples, zero paddings
    double AzimuthDisc[2];         // samples, zero paddings
    double ElevationDisc[2];       // samples, zero paddings
    double CfarRD[4];              // layers, guards, SNR, threshold (fraction)
    double CfarAzimuth[3];         // layers, guards, SNR
    double CfarElevation[3];       // layers, guards, SNR
    int PeakFinderRD[2];           // both the range-Doppler layers
    int PeakFinderAzimuth, PeakFinderElevation;
    int OutputType;                // tRadarRSIOutputType
    int DataType;                  // 0..2
    float *NoiseRange;             // 2 x nNoiseRange, column by column (owned)
    int nNoiseRange;
    float *NoiseDoppler;           // 2 x nNoiseDoppler (owned)
    int nNoiseDoppler;
    tGainMap Rx, Tx;               // receive and transmit gain maps
    float *VRxCol[4];              // VRx calibration columns (owned)
    int nVRx;
    int VisColorMap;               // 0 Default, 1 MicroDoppler
    int WindowFunction;            // 0 Rectangular, 1 Hann
    int nMaxDetections;
    float PolarizationReceive, PolarizationTransmit;
    long long ResultSize;          // bytes of this instance's result block
    // One more than the number of VRx channels, as set in allocResults; it is the row stride of
    // VRxData.
    int nVRxRow;                   // value pairs per VRx row (output type 2)
    double *VRxData;               // nMaxDetections x nVRxRow pairs (owned)
    int RseRenderMode, RsePos[2];  // raw-signal rendering
    int RseEncoding;               // 0..11
    float VoltageMaxAdc, VoltageMinAdc;
    int BitAdc;
    float SigProcGain, AntennaFactor;
    // The addresses of these five values are given to the data dictionary when raw-signal
    // rendering is on; RadarRSI_SetRSEQuantities writes them.
    double RSE[5];                 // frame count, reserved 0..3
    tGPUCodingSensorParams UserCode;
    char Name[40];                 // "RadarRSI <i>"
};

// Private records, parallel to RadarRSI. A record is not cleared as a whole between test runs, so
// a field that a start does not set keeps its earlier value.
tRadarRSIPriv *radarRSI;
// Restarts at 0 in sendAll and counts on through all message kinds of one start, including the
// user-code messages, which advance it through a pointer.
int MsgNo;
// Set to 1 as soon as one radar shows its rays and sent in the configuration head; cleared again
// when the instances are deleted or a start fails.
int Visualization;
// Targets of the quantities while no instance stands behind them. All radars share this one pair,
// so the dictionary keeps valid addresses after the arrays are gone.
tRadarRSI RadarRSIDummy;
tRadarRSIPriv radarRSIDummy;

void freeMap(tGainMap *m)
{
    std::free(m->Map);
    m->Map = nullptr;
}

// Clearing the count together with the columns keeps noiseValues and sendNoise from counting or
// reading freed data. It also cleans up a partly allocated set, as columns not reached are null.
void freeVRx(tRadarRSIPriv *p)
{
    for (float *&c : p->VRxCol) {
        std::free(c);
        c = nullptr;
    }
    p->nVRx = 0;
}

// Releases what slot i owns and nulls the pointers, so a second call on the same slot does no
// harm. The public record is zeroed only after its two arrays are freed, because the zeroing wipes
// their addresses. The private settings remain, and the RSE fields rely on that when a new value
// is refused.
void freeInstance(int i)
{
    tRadarRSI *s = &RadarRSI[i];
    tRadarRSIPriv *p = &radarRSI[i];
    std::free(s->Detections);
    std::free(s->VRxRows);
    std::memset(static_cast<void *>(s), 0, sizeof *s);
    std::free(p->VRxData);
    p->VRxData = nullptr;
    std::free(p->NoiseRange);
    std::free(p->NoiseDoppler);
    p->NoiseRange = p->NoiseDoppler = nullptr;
    freeMap(&p->Rx);
    freeMap(&p->Tx);
    freeVRx(p);
    gpuCodingIF_FreeSensorParams(&p->UserCode);
}

// Instances 0 .. read - 1 of a failed start released.
void releaseInstances(int read)
{
    // The failing radar is among these, so whatever it had allocated before its error is freed
    // too.
    for (int i = 0; i < read; i++) freeInstance(i);
    Visualization = 0;
}

// ---- reading one instance ----

bool read2(tInfo *inf, const std::string &key, double v[2])
{
    // Exactly two rows are accepted; a single value or a missing key yields false, and the callers
    // then give up.
    int rows = 0;
    return iGetTable(inf, key.c_str(), v, 2, 1, &rows) == 0 && rows == 2;
}

bool readDbl(tInfo *inf, const std::string &key, double *v)
{
    // On false readSettings gives up without a message of its own, while the raw-signal part of
    // readExpert leaves the field concerned as it was.
    return Sensor_Required([&] { *v = Sensor_Num(inf, key.c_str()); });
}

bool readInt(tInfo *inf, const std::string &key, int *v)
{
    return Sensor_Required([&] { *v = Sensor_Int(inf, key.c_str()); });
}

// Halves move away from zero on both sides: 2.5 gives 3 and -2.5 gives -3. The discretization
// check uses it to measure the distance to the nearest whole number.
double roundHalfAway(double x)
{
    return x < 0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5);
}

} // namespace

// Checks one axis: whole sample and padding numbers, at least 4 samples, no negative padding and
// min below max. The first violation ends the check with its message and the failure code. key is
// the prefix to which the item name is appended, as in "Discretization.Range." plus "Samples";
// limitsKey is the complete key blamed for bad limits. Values are only judged, not rounded, so
// they are sent as read.
int radarRSI_CheckDiscretizationDFT(double min, double max, double samples, double zeroPaddings,
                                    const char *label, tInfo *inf, const char *key, const char *limitsKey)
{
    // An error is tied to a key when the file and a fitting key are known; otherwise the same text
    // goes out without one. item is null for the limits, which are reported under limitsKey.
    const auto fail = [&](const char *item, const char *fmt) {
        const std::string k = key != nullptr ? std::string(key) + (item ? item : "") : "";
        if (inf != nullptr && key != nullptr && (item != nullptr || limitsKey != nullptr))
            return Sensor_KeyError(inf, item ? k.c_str() : limitsKey, fmt, label);
        return Sensor_InitFail(fmt, label);
    };
    if (samples < 0) return fail("Samples", "%s: Discretization: Sample Number must have a positive non-zero value");
    // A value within 0.0001 of a whole number counts as whole: 128.00005 passes, 128.01 is
    // refused.
    if (std::fabs(samples - roundHalfAway(samples)) > 1e-4)
        return fail("Samples", "%s: Discretization: Sample Number has to be an integer");
    if (std::fabs(zeroPaddings - roundHalfAway(zeroPaddings)) > 1e-4)
        return fail("ZeroPaddings", "%s: Discretization: Zero-Padding has to be an integer");
    // Reached by 0 to 3 samples, since negative numbers were already refused with their own text.
    if (samples < 4) return fail("Samples", "%s: Discretization: At least 4 Samples have to be evaluated");
    if (zeroPaddings < 0)
        return fail("ZeroPaddings", "%s: Discretization: Zero-Padding must have a positive non-zero value");
    if (min >= max) return fail(nullptr, "%s: Discretization: Limits are not valid (Max <= Min)");
    return 0;
}

namespace {

// A 2-column noise table, strictly increasing in its first column.
int readNoiseTable(tInfo *inf, const std::string &key, const char *shortKey, float **out, int *n,
                   const char *name)
{
    // On success the caller owns the table. *out is overwritten without being freed, so it has to
    // be empty beforehand, which freeInstance ensures before a new start.
    int rows = 0;
    float *t = iGetTableFltOpt2(inf, key.c_str(), nullptr, 2, &rows);
    if (!t || rows <= 0) {
        std::free(t);
        LogErrF(EC_Init, "%s: Could not read %s", name, shortKey);
        return -1;
    }
    // The table is stored column by column, so t[0] to t[rows - 1] are the first column and
    // neighbours there are neighbouring rows. The negated test also refuses a NaN, and a table of
    // one row passes without comparison.
    for (int r = 1; r < rows; r++)
        if (!(t[r] > t[r - 1])) {
            std::free(t);
            LogErrF(EC_Init, "%s: %s is not growing strictly monotonously", name, shortKey);
            return -1;
        }
    *out = t;
    *n = rows;
    return 0;
}

// CFAR layers, guards and SNR under key; the four checks with the texts of its direction.
int readCfarAngle(tInfo *inf, const std::string &key, double cfar[3], double cells,
                  const char *dir, const char *Dir, const char *name)
{
    // cells is the axis length including zero padding. Nothing is checked before all three values
    // are read, and the SNR is taken without a range check.
    if (!readDbl(inf, key + ".Layers", &cfar[0]) || !readDbl(inf, key + ".Guards", &cfar[1]) ||
        !readDbl(inf, key + ".SNR", &cfar[2]))
        return -1;
    // The text is formatted twice: here the direction is inserted and "%%s" shrinks to "%s", which
    // Sensor_InitFail then fills with the sensor name.
    char text[160];
    if (!(cfar[0] > 0)) {
        std::snprintf(text, sizeof text, "%%s: %s angle CFAR layers must have a positive non-zero value", Dir);
        return Sensor_InitFail(text, name);
    }
    if (!(cfar[1] >= 0)) {
        std::snprintf(text, sizeof text, "%%s: %s angle CFAR guards must be positive", Dir);
        return Sensor_InitFail(text, name);
    }
    if (!(cfar[0] > cfar[1])) {
        std::snprintf(text, sizeof text, "%%s: %s angle CFAR layers must be larger than %s angle CFAR guards", Dir, dir);
        return Sensor_InitFail(text, name);
    }
    // The window reaches the layers to both sides of the tested cell: 8 layers need 17 cells.
    // Guards are smaller than layers by the check before, so this one test covers them too.
    if (2 * cfar[0] + 1 > cells) {
        std::snprintf(text, sizeof text, "%%s: %s angle CFAR layer and guard cells are too large", Dir);
        return Sensor_InitFail(text, name);
    }
    return 0;
}

// Reads the mandatory settings in an order that matters: the output type and user code settle the
// data type, and that decides which angle settings are required at all. The cell counts of each
// axis are needed before its CFAR and peak-finder windows can be judged. A failure may leave the
// record half filled; tables already read remain in it and are freed when RSI_New releases the
// instance.
int readSettings(tRadarRSIPriv *p, tInfo *inf, const std::string &P, const char *name)
{
    if (!read2(inf, P + "FoV", p->FoV)) return -1;
    // Written as a negated comparison so that a NaN fails as well; the same form is used for the
    // other floating-point limits.
    if (!(p->FoV[0] > 0 && p->FoV[1] > 0))
        return Sensor_KeyError(inf, (P + "FoV").c_str(), "%s: field of view must have a positive non-zero value", name);
    if (!(p->FoV[0] <= 180 && p->FoV[1] <= 180))
        return Sensor_KeyError(inf, (P + "FoV").c_str(), "%s: maximum field of view is 180deg", name);
    if (!read2(inf, P + "Range", p->Range)) return -1;
    if (!(p->Range[0] >= 0)) return Sensor_KeyError(inf, (P + "Range").c_str(), "%s: min. range must be positive", name);
    if (!(p->Range[1] > 0))
        return Sensor_KeyError(inf, (P + "Range").c_str(), "%s: max. range must have a positive non-zero value", name);
    if (!(p->Range[0] < p->Range[1]))
        return Sensor_KeyError(inf, (P + "Range").c_str(), "%s: max. range must be greater than min. range", name);
    const char *pattern = iGetStrOpt(inf, (P + "RayPattern").c_str(), nullptr);
    if (!pattern || !*pattern)
        return Sensor_InitFail(
            "%s: No RayPattern selected. Possible values are \"Fibonacci\" or \"PhiTheta\".", name);
    if (std::strcmp(pattern, "Fibonacci") == 0)
        p->RayPattern = RSI_RayFibonacci;
    else if (std::strcmp(pattern, "PhiTheta") == 0)
        p->RayPattern = RSI_RayPhiTheta;
    else {
        LogErrF(EC_Init, "%s: Unknown RayPattern \"%s\". Possible values are \"Fibonacci\" or \"PhiTheta\".",
                name, pattern);
        return -1;
    }
    if (!readInt(inf, P + "nRays", &p->nRays)) return -1;
    if (p->nRays < 1)
        return Sensor_KeyError(inf, (P + "nRays").c_str(), "%s: Number of rays must have a positive non-zero value", name);
    if (!readDbl(inf, P + "Frequency", &p->Frequency)) return -1;
    // The key gives GHz and the record holds Hz: 77 becomes 77e9.
    p->Frequency *= 1e9;
    if (!(p->Frequency > 0))
        return Sensor_KeyError(inf, (P + "Frequency").c_str(), "%s: frequency must have a positive non-zero value", name);
    if (!readDbl(inf, P + "TransmitPower", &p->TransmitPower)) return -1;
    if (!readDbl(inf, P + "NoiseBandwidth", &p->NoiseBandwidth)) return -1;
    if (!(p->NoiseBandwidth > 0))
        return Sensor_KeyError(inf, (P + "NoiseBandwidth").c_str(), "%s: Noise-Bandwidth must have a positive non-zero value", name);
    if (!readDbl(inf, P + "SystemLosses", &p->SystemLosses)) return -1;
    if (!readDbl(inf, P + "NoiseFigure", &p->NoiseFigure)) return -1;
    if (!(p->NoiseFigure >= 0)) return Sensor_KeyError(inf, (P + "NoiseFigure").c_str(), "%s: Noise Figure must be positive", name);
    if (!readDbl(inf, P + "NoiseTemperature", &p->NoiseTemperature)) return -1;
    if (!(p->NoiseTemperature >= 0))
        return Sensor_KeyError(inf, (P + "NoiseTemperature").c_str(), "%s: Noise Temperature must be positive", name);
    int v = 0;
    // Read into an int and checked before narrowing, because a value such as 256 would turn into 0
    // in an unsigned char.
    if (!readInt(inf, P + "NoiseScaling", &v)) return -1;
    if (v != 0 && v != 1)
        return Sensor_KeyError(inf, (P + "NoiseScaling").c_str(), "%s: Noise Scaling must be 1 (on) or 0 (off)", name);
    p->NoiseScaling = static_cast<unsigned char>(v);
    if (!readInt(inf, P + "OutputType", &p->OutputType)) return -1;
    if (p->OutputType < 0 || p->OutputType > 2)
        return Sensor_KeyError(inf, (P + "OutputType").c_str(), "%s: Output-Type not recognized", name);
    // Has to come before the data type, since a separate data type is considered only when user
    // code is active.
    if (gpuCodingIF_ReadParamSensor(inf, P.c_str(), name, &p->UserCode) != 0)
        return Sensor_InitFail("%s: User Code Parameters not valid", name);
    // Without user code the client delivers what is output, so both types are equal. Active user
    // code may name another type with the DataType key, which falls back to the output type when
    // absent.
    p->DataType = p->OutputType;
    if (p->UserCode.active) {
        p->DataType = iGetIntOpt(inf, (P + "DataType").c_str(), p->OutputType);
        if (p->DataType < 0 || p->DataType > 2)
            return Sensor_InitFail("%s: User Code Parameter DataMode not valid", name);
    }
    // The data type, not the output type, selects the processing: in VRx mode the angle
    // discretizations and angle CFAR filters are neither read nor checked.
    const bool vrx = p->DataType == RadarRSI_VRx;

    // Range starts at 0 by definition here; the file supplies just the maximum.
    p->RangeDisc[0] = 0;
    if (!readDbl(inf, P + "Discretization.Range.Max", &p->RangeDisc[1]) ||
        !readDbl(inf, P + "Discretization.Range.Samples", &p->RangeDisc[2]) ||
        !readDbl(inf, P + "Discretization.Range.ZeroPaddings", &p->RangeDisc[3]))
        return -1;
    if (radarRSI_CheckDiscretizationDFT(p->RangeDisc[0], p->RangeDisc[1], p->RangeDisc[2], p->RangeDisc[3], name, inf,
                                        (P + "Discretization.Range.").c_str(),
                                        (P + "Discretization.Range.Max").c_str()) != 0)
        return -1;
    // The pair fills the first two entries, minimum and maximum, and the two single keys fill
    // samples and paddings behind them.
    if (!read2(inf, P + "Discretization.DopplerVel.MinMax", p->DopplerDisc) ||
        !readDbl(inf, P + "Discretization.DopplerVel.Samples", &p->DopplerDisc[2]) ||
        !readDbl(inf, P + "Discretization.DopplerVel.ZeroPaddings", &p->DopplerDisc[3]))
        return -1;
    if (radarRSI_CheckDiscretizationDFT(p->DopplerDisc[0], p->DopplerDisc[1], p->DopplerDisc[2], p->DopplerDisc[3], name,
                                        inf, (P + "Discretization.DopplerVel.").c_str(),
                                        (P + "Discretization.DopplerVel.MinMax").c_str()) != 0)
        return -1;
    // Windows are measured against the padded axis: 256 samples with 256 paddings give 512 cells.
    const double rangeCells = p->RangeDisc[2] + p->RangeDisc[3];
    const double dopplerCells = p->DopplerDisc[2] + p->DopplerDisc[3];
    const std::string rd = P + "CfarFilter.RangeDoppler.";
    if (!readDbl(inf, rd + "Layers", &p->CfarRD[0]) || !readDbl(inf, rd + "Guards", &p->CfarRD[1]) ||
        !readDbl(inf, rd + "SNR", &p->CfarRD[2]) || !readDbl(inf, rd + "Threshold", &p->CfarRD[3]))
        return -1;
    if (!(p->CfarRD[3] >= 0 && p->CfarRD[3] <= 100))
        return Sensor_KeyError(inf, (P + "CfarFilter.RangeDoppler.Threshold").c_str(), "%s: RD CFAR threshold must be between 0 and 100 Percent", name);
    // The key is in percent and the record holds a fraction, so 50 becomes 0.5. The range check
    // above has to see the percent value.
    p->CfarRD[3] /= 100;
    if (!(p->CfarRD[0] > 0))
        return Sensor_KeyError(inf, (P + "CfarFilter.RangeDoppler.Layers").c_str(), "%s: RD CFAR layers must have a positive non-zero value", name);
    if (!(p->CfarRD[1] >= 0)) return Sensor_KeyError(inf, (P + "CfarFilter.RangeDoppler.Guards").c_str(), "%s: RD CFAR guards must be positive", name);
    if (!(p->CfarRD[0] > p->CfarRD[1]))
        return Sensor_KeyError(inf, (P + "CfarFilter.RangeDoppler.Layers").c_str(), "%s: RD CFAR layers must be larger than RD CFAR guards", name);
    // The square window must fit both axes, so the same layer count is tested against range here
    // and against Doppler below. 10 layers need 21 cells on each.
    if (2 * p->CfarRD[0] + 1 > rangeCells)
        return Sensor_InitFail("%s: RD CFAR layers are too large", name);
    if (2 * p->CfarRD[0] + 1 > dopplerCells)
        return Sensor_InitFail("%s:  RD CFAR layers are too large", name);
    int L = 0;
    if (!readInt(inf, P + "PeakFinder.RangeDoppler.Layers", &L)) return -1;
    if (L < 0) return Sensor_KeyError(inf, (P + "PeakFinder.RangeDoppler.Layers").c_str(), "%s: Layers of peak finder must be positive.", name);
    if (2 * L + 1 > rangeCells || 2 * L + 1 > dopplerCells)
        return Sensor_KeyError(inf, (P + "PeakFinder.RangeDoppler.Layers").c_str(), "%s: Layers of peak finder for RD are larger than samples size.",
                               name);
    // One key serves both directions; the message has separate fields for range and Doppler.
    p->PeakFinderRD[0] = p->PeakFinderRD[1] = L;

    p->ProcessElevationAngle = iGetIntOpt(inf, (P + "ProcessElevationAngle").c_str(), 0) != 0;
    // An elevation request in VRx mode does not fail the start. The flag is cleared after the
    // warning so that the configuration sent agrees with the processing done.
    if (vrx && p->ProcessElevationAngle) {
        LogWarnF(EC_Init,
                 "%s: \"ProcessElevationAngle\" has no effect in VRx mode. To enable elevation angle "
                 "processing please switch to \"Cartesian\" or \"Spherical\" mode.",
                 name);
        p->ProcessElevationAngle = 0;
    }
    const bool elev = p->ProcessElevationAngle && !vrx;
    // The record survives from the previous test run. Zeroing here keeps the values of a mode that
    // is no longer active out of the configuration message.
    std::fill(p->AzimuthDisc, p->AzimuthDisc + 2, 0.0);
    std::fill(p->ElevationDisc, p->ElevationDisc + 2, 0.0);
    std::fill(p->CfarAzimuth, p->CfarAzimuth + 3, 0.0);
    std::fill(p->CfarElevation, p->CfarElevation + 3, 0.0);
    if (!vrx) {
        if (!readDbl(inf, P + "Discretization.AzimuthAngle.Samples", &p->AzimuthDisc[0]) ||
            !readDbl(inf, P + "Discretization.AzimuthAngle.ZeroPaddings", &p->AzimuthDisc[1]))
            return -1;
        // The limits are constants in the right order, so no key for bad limits is passed.
        if (radarRSI_CheckDiscretizationDFT(-90, 90, p->AzimuthDisc[0], p->AzimuthDisc[1], name, inf,
                                            (P + "Discretization.AzimuthAngle.").c_str()) != 0) return -1;
    }
    if (elev) {
        if (!readDbl(inf, P + "Discretization.ElevationAngle.Samples", &p->ElevationDisc[0]) ||
            !readDbl(inf, P + "Discretization.ElevationAngle.ZeroPaddings", &p->ElevationDisc[1]))
            return -1;
        if (radarRSI_CheckDiscretizationDFT(-90, 90, p->ElevationDisc[0], p->ElevationDisc[1], name, inf,
                                            (P + "Discretization.ElevationAngle.").c_str()) != 0)
            return -1;
    }
    // In VRx mode these sums are 0, so the window checks that use them are skipped there;
    // otherwise even a window of one cell would be refused.
    const double azCells = p->AzimuthDisc[0] + p->AzimuthDisc[1];
    const double elCells = p->ElevationDisc[0] + p->ElevationDisc[1];
    if (!vrx && readCfarAngle(inf, P + "CfarFilter.AzimuthAngle", p->CfarAzimuth, azCells, "azimuth", "Azimuth", name) != 0)
        return -1;
    if (elev && readCfarAngle(inf, P + "CfarFilter.ElevationAngle", p->CfarElevation, elCells, "elevation", "Elevation", name) != 0)
        return -1;
    // Required and checked for sign in VRx mode too, unlike the other azimuth keys; only the
    // comparison with the cell count is left out there.
    if (!readInt(inf, P + "PeakFinder.AzimuthAngle.Layers", &p->PeakFinderAzimuth)) return -1;
    if (p->PeakFinderAzimuth < 0)
        return Sensor_KeyError(inf, (P + "PeakFinder.AzimuthAngle.Layers").c_str(), "%s: Layers of peak finder for azimuth angle must be positive.",
                               name);
    if (!vrx && 2 * p->PeakFinderAzimuth + 1 > azCells)
        return Sensor_KeyError(inf, (P + "PeakFinder.AzimuthAngle.Layers").c_str(), 
            "%s: Layers of peak finder for azimuth angle are larger than sample size.", name);
    p->PeakFinderElevation = 0;
    if (elev) {
        if (!readInt(inf, P + "PeakFinder.ElevationAngle.Layers", &p->PeakFinderElevation)) return -1;
        if (p->PeakFinderElevation < 0)
            return Sensor_KeyError(inf, (P + "PeakFinder.ElevationAngle.Layers").c_str(), 
                "%s: Layers of peak finder for elevation angle must be positive.", name);
        if (2 * p->PeakFinderElevation + 1 > elCells)
            return Sensor_KeyError(inf, (P + "PeakFinder.ElevationAngle.Layers").c_str(), 
                "%s: Layers of peak finder for elevation angle are larger than sample size.", name);
    }
    // The counts are reset even without noise scaling, because noiseValues uses them to work out
    // how many values are sent.
    p->nNoiseRange = p->nNoiseDoppler = 0;
    if (p->NoiseScaling) {
        if (readNoiseTable(inf, P + "NoiseScalingRange", "NoiseScalingRange", &p->NoiseRange, &p->nNoiseRange, name) != 0 ||
            readNoiseTable(inf, P + "NoiseScalingDopplerVel", "NoiseScalingDopplerVel", &p->NoiseDoppler, &p->nNoiseDoppler, name) != 0)
            return -1;
    }
    return 0;
}

// Reads the optional settings, which fall back to defaults. The radar must already be bound,
// because the raw-signal part asks its client for the window style and monitor. When raw-signal
// rendering is off the function ends early and the RSE fields stay untouched.
int readExpert(tRadarRSIPriv *p, tInfo *inf, const std::string &P, const char *name)
{
    const char *cmap = iGetStrOpt(inf, (P + "VisColorMap").c_str(), "Default");
    if (std::strcmp(cmap, "Default") == 0)
        p->VisColorMap = ColorMap_Default;
    else if (std::strcmp(cmap, "MicroDoppler") == 0)
        p->VisColorMap = ColorMap_MicroDoppler;
    else
        return Sensor_KeyError(inf, (P + "VisColorMap").c_str(), "%s: Colormap unknown", name);
    const char *win = iGetStrOpt(inf, (P + "WindowFunction").c_str(), "Rectangular");
    if (std::strcmp(win, "Rectangular") == 0)
        p->WindowFunction = Window_Rectangular;
    else if (std::strcmp(win, "Hann") == 0)
        p->WindowFunction = Window_Hann;
    else
        return Sensor_KeyError(inf, (P + "WindowFunction").c_str(), "%s: WindowFunction unknown", name);
    p->nMaxDetections = 2000;
    // The full int range is allowed here so that the two checks below can report a negative or too
    // large number with their own texts. An absent key gives 2000; 0 is accepted and means no
    // detection is kept.
    if (iGetIntIn(inf, (P + "nMaxDetections").c_str(), 2000, INT_MIN, INT_MAX, &p->nMaxDetections) < 0)
        return -1;
    if (p->nMaxDetections < 0)
        return Sensor_KeyError(inf, (P + "nMaxDetections").c_str(), "%s: Expert Parameter nMaxDetections not valid (<0)", name);
    // the detections' records and rows are allocated for this count at the start
    if (p->nMaxDetections > RadarRSI_nDetectionsMax)
        return Sensor_KeyError(inf, (P + "nMaxDetections").c_str(),
                               "%s: Expert Parameter nMaxDetections beyond the limit of %d", name,
                               RadarRSI_nDetectionsMax);
    // Checked as double and stored as float afterwards; both ends, 0 and 1, are allowed.
    const double pr = iGetDblOpt(inf, (P + "PolarizationReceive").c_str(), 0.5);
    if (!(pr >= 0 && pr <= 1))
        return Sensor_KeyError(inf, (P + "PolarizationReceive").c_str(), "%s: Expert Parameter PolarizationReceive not valid", name);
    const double pt = iGetDblOpt(inf, (P + "PolarizationTransmit").c_str(), 0.5);
    if (!(pt >= 0 && pt <= 1))
        return Sensor_KeyError(inf, (P + "PolarizationTransmit").c_str(), "%s: Expert Parameter PolarizationTransmit not valid", name);
    p->PolarizationReceive = static_cast<float>(pr);
    p->PolarizationTransmit = static_cast<float>(pt);
    if (p->RseRenderMode == 0) return 0;

    // Raw-signal rendering: its errors are reported, the fields keep their earlier values.
    if (SimCore_GPUSensor_GetRseWindowStyle(p->Bind.GPUSensor) == 2)
        LogWarnF(EC_Init, "%s Expert Parameter Rse.WindowStyle in SensorCluster is not set correctly. Defaulting to \"Window\"", name);
    if (SimCore_GPUSensor_GetRseMonitorId(p->Bind.GPUSensor) < 0)
        LogWarnF(EC_Init, "%s Expert Parameter Rse.MonitorID in SensorCluster is not set correctly. Defaulting to 0", name);
    double vmax = 0, vmin = 0, gain = 0, factor = 0;
    int bits = 0;
    // Both keys are read before the pair is judged.
    const bool haveMax = readDbl(inf, P + "Rse.VoltageMaxAdc", &vmax);
    const bool haveMin = readDbl(inf, P + "Rse.VoltageMinAdc", &vmin);
    const bool haveV = haveMax && haveMin;
    if (haveV) {
        // Compared in float because that is how the values are stored and sent: 1.00000001 and 1.0
        // differ as doubles but are equal as floats, and such a pair is refused. Both voltages are
        // replaced together or not at all.
        if (static_cast<float>(vmin) < static_cast<float>(vmax)) {
            p->VoltageMaxAdc = static_cast<float>(vmax);
            p->VoltageMinAdc = static_cast<float>(vmin);
        } else {
            LogErrF(EC_Init, "%s Expert Parameter VoltageMaxAdc has to be greater than VoltageMinAdc ", name);
        }
    }
    if (readInt(inf, P + "Rse.BitAdc", &bits)) {
        if (bits < 1)
            LogErrF(EC_Init, "%s Expert Parameter Rse.BitAdc not valid (<=0)", name);
        else if (bits > 32)
            LogErrF(EC_Init, "%s Expert Parameter Rse.BitAdc not valid (>32)", name);
        else
            p->BitAdc = bits;
    }
    if (readDbl(inf, P + "Rse.SigProcGain", &gain)) {
        if (static_cast<float>(gain) > 0)
            p->SigProcGain = static_cast<float>(gain);
        else
            LogErrF(EC_Init, "%s Expert Parameter Rse.SigProcGain not valid (<=0)", name);
    }
    if (readDbl(inf, P + "Rse.AntennaFactor", &factor)) {
        if (static_cast<float>(factor) > 0)
            p->AntennaFactor = static_cast<float>(factor);
        else
            LogErrF(EC_Init, "%s Expert Parameter Rse.AntennaFactor not valid (<=0)", name);
    }
    const char *enc = iGetStrOpt(inf, (P + "Rse.Encoding").c_str(), nullptr);
    // A missing encoding is the one raw-signal setting that makes the start fail; an unknown name
    // is only logged and the earlier code kept.
    if (!enc || !*enc) {
        LogErrF(EC_Init, "%s: Could not read Rse.Encoding syntax\"%s\"", name, "");
        return -1;
    }
    // The position in this list is the code sent to the client: "R_V_VRX_1" is 0 and "V_R_VRX_1"
    // is 4. Reordering the names would change the meaning of the message field.
    static const char *const encodings[] = {"R_V_VRX_1", "R_V_VRX_2", "R_VRX_V_1", "R_VRX_V_2",
                                            "V_R_VRX_1", "V_R_VRX_2", "V_VRX_R_1", "V_VRX_R_2",
                                            "VRX_R_V_1", "VRX_R_V_2", "VRX_V_R_1", "VRX_V_R_2"};
    int e = -1;
    for (int k = 0; k < 12; k++)
        if (std::strcmp(enc, encodings[k]) == 0) e = k;
    if (e < 0)
        LogErrF(EC_Init, "%s: Expert parameter Rse.Encoding not valid (example: \"V_R_VRX_1\"), your input:  \"%s\"", name, enc);
    else
        p->RseEncoding = e;
    return 0;
}

// One gain map of the antenna file under key ("ReceiveGain", "TransmitGain").
bool readGainMap(tInfo *inf, const char *key, int type, tGainMap *m)
{
    // Builds the new map completely before the old one is freed, so a failure leaves the map
    // pointer as it was. It reports nothing itself; readAntennaFile gives one message for any
    // unusable part.
    const std::string k = key;
    double ns[2];
    if (!read2(inf, k + ".FoV", m->FoV) || !read2(inf, k + ".NSamples", ns) ||
        Sensor_WholeValues(inf, (k + ".NSamples").c_str(), ns, 2) != 0)
        return false;
    // The upper bound on the sample numbers keeps the conversion to int and later the product of
    // columns and rows in 64 bits within range.
    for (int d = 0; d < 2; d++)
        if (!(m->FoV[d] > 0 && m->FoV[d] <= 180 && ns[d] > 0 && ns[d] < 1e6)) return false;
    const int cols = static_cast<int>(ns[0]), rows = static_cast<int>(ns[1]);
    int got = 0;
    float *map = iGetTableFlt2(inf, (k + ".Map").c_str(), -cols, &got);
    // The file must supply exactly the announced number of rows, because sendMap later reads Cols
    // x Rows values relying on these numbers alone.
    if (!map || got != rows) {
        std::free(map);
        return false;
    }
    freeMap(m);
    m->Map = map;
    m->Cols = cols;
    m->Rows = rows;
    m->Type = type;
    return true;
}

// Takes over the VRx calibration and both gain maps, or returns false without a message. On false
// the caller frees the calibration columns; a receive map already stored is freed with the
// instance.
bool readAntennaKeys(tRadarRSIPriv *p, tInfo *inf)
{
    if (std::strcmp(iGetStrOpt(inf, "FileIdent", ""), "Vantorix-RadarRSI_TranceiverConfig") != 0) return false;
    int rows = 0;
    // Four columns stored one after another, so column c of row r lies at c * rows + r. With 12
    // rows the third column begins at index 24.
    double *t = iGetTableOpt2(inf, "VRxCalibration", nullptr, 4, &rows);
    if (!t || rows <= 0) {
        std::free(t);
        return false;
    }
    bool ok = true;
    // One bad row refuses the whole file: the third column must be positive and the fourth lie
    // between 0 and two pi. The loop runs on after a bad row since the result cannot change back.
    for (int r = 0; r < rows; r++)
        if (!(t[2 * rows + r] > 0 && t[3 * rows + r] >= 0 && t[3 * rows + r] <= TwoPi)) ok = false;
    // Any earlier columns go before the new ones are allocated, as the loop overwrites the
    // pointers.
    freeVRx(p);
    for (int c = 0; c < 4 && ok; c++) {
        p->VRxCol[c] = static_cast<float *>(std::malloc(sizeof(float) * static_cast<size_t>(rows)));
        if (!p->VRxCol[c]) ok = false;
        for (int r = 0; ok && r < rows; r++) p->VRxCol[c][r] = static_cast<float>(t[c * rows + r]);
    }
    std::free(t);
    if (!ok) return false;
    // The count is set only when all four columns exist, so a nonzero nVRx means that each column
    // can be read up to that length.
    p->nVRx = rows;
    return readGainMap(inf, "ReceiveGain", 0, &p->Rx) && readGainMap(inf, "TransmitGain", 1, &p->Tx);
}

// Needs the field of view and data type from readSettings, and fills in the azimuth size that
// allocResults uses afterwards in VRx mode.
int readAntennaFile(tRadarRSIPriv *p, const char *fname, const char *name)
{
    const int fileId = InfoParam_GetFileId(InfoParam_FileType_Global, 0, 23);
    tInfo *inf = InfoNew();
    if (!inf) return -1;
    // A handle that could not be bound is still owned here and deleted directly. Once bound, it is
    // marked for deletion through its file id and the later error paths leave it alone.
    if (InfoParam_Bind(fileId, inf) != 0) {
        InfoDelete(inf);
        return -1;
    }
    InfoParam_MarkForDeletion(fileId);
    bool ok = true;
    if (read_SensorIFile(inf, fname) != 0) {
        LogErrF(EC_Init, "%s: Error reading Info File!", Label);
        ok = false;
    }
    if (!ok || !readAntennaKeys(p, inf)) {
        // Drops columns that a failed allocation or a later unusable gain map left behind.
        freeVRx(p);
        return Sensor_InitFail("%s: Could not obtain Antenna / VRx configuration", name);
    }
    // Both extents of the map must cover the radar's: a radar of 120 degrees with a map of 100
    // degrees is refused, while equal extents pass.
    if (p->FoV[0] > p->Rx.FoV[0] || p->FoV[1] > p->Rx.FoV[1])
        return Sensor_InitFail("%s: Receiver gain map not defined for the entire field of view",
                               name);
    if (p->FoV[0] > p->Tx.FoV[0] || p->FoV[1] > p->Tx.FoV[1])
        return Sensor_InitFail("%s: Transmitter gain map not defined for the entire field of view",
                               name);
    // In VRx mode there is no azimuth axis from the settings, so its sample number becomes the
    // number of channels, without padding. That number is known only after the antenna file has
    // been read.
    if (p->DataType == RadarRSI_VRx) {
        p->AzimuthDisc[0] = p->nVRx;
        p->AzimuthDisc[1] = 0;
    }
    return 0;
}

// Works out the largest result block of the radar and allocates the memory for the most
// detections, so that taking results over needs no allocation. Runs last in readInstance because
// it depends on the output type, the detection limit and the azimuth size. Partial allocations are
// left for freeInstance.
int allocResults(int i)
{
    tRadarRSI *s = &RadarRSI[i];
    tRadarRSIPriv *p = &radarRSI[i];
    const size_t nMax = static_cast<size_t>(p->nMaxDetections);
    if (p->OutputType != RadarRSI_VRx) {
        // A detection is five 4-byte floats, 20 bytes. The default of 2000 detections gives 24 +
        // 40000 = 40024 bytes; the long long factor keeps the product out of int range.
        p->ResultSize = BlockHead + 20LL * p->nMaxDetections;
        // At least one element is requested, because calloc may return null for zero elements and
        // that would look like a shortage of memory.
        s->Detections = static_cast<tRadarRSIDetection *>(std::calloc(std::max<size_t>(nMax, 1), sizeof(tRadarRSIDetection)));
        if (!s->Detections)
            return Sensor_InitFail("%s: Detection memory allocation failed.", Label);
        return 0;
    }
    const int nVRx = static_cast<int>(p->AzimuthDisc[0]);
    if (nVRx < 1) return -1;
    p->nVRxRow = nVRx + 1;
    // A pair takes 8 bytes in the message. With 12 channels a row has 13 pairs, so 2000 detections
    // need 24 + 8 * 2000 * 13 = 208024 bytes.
    p->ResultSize = BlockHead + 8LL * p->nMaxDetections * p->nVRxRow;
    p->VRxData = static_cast<double *>(std::calloc(std::max<size_t>(nMax, 1) * static_cast<size_t>(p->nVRxRow) * 2, sizeof(double)));
    s->VRxRows = static_cast<double **>(std::calloc(std::max<size_t>(nMax, 1), sizeof(double *)));
    if (!p->VRxData || !s->VRxRows)
        return Sensor_InitFail("%s: Detection memory allocation failed.", Label);
    // The rows are views into the one block, two doubles per pair: with 13 pairs row k begins at
    // double 26 * k. Only VRxData and the pointer array itself are freed.
    for (size_t k = 0; k < nMax; k++) s->VRxRows[k] = p->VRxData + 2 * k * static_cast<size_t>(p->nVRxRow);
    return 0;
}

// Fills private record i from its assembly entry, then from its parameter set and antenna file.
// Binding comes before the parameters because readExpert questions the client, and the result
// memory comes last because it depends on everything read. Any failure returns a nonzero code and
// leaves the cleanup to RSI_New.
int readInstance(int i, const tSensorAssemblyEntry *e)
{
    tRadarRSIPriv *p = &radarRSI[i];
    char *name = p->Name;
    // Built first since the messages below use it.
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
    // The colour is required only for a radar that shows its rays. One such radar switches the
    // module-wide flag on.
    if (p->Visualization) {
        Visualization = 1;
        if (SensorAssembly_GetVisColor(e, p->VisColor) != 0)
            return Sensor_InitFail("%s: Error reading VisColor", name);
    }
    p->ExtMotion = static_cast<unsigned char>(SensorAssembly_GetExtMotion(e));
    p->FileOutput = SensorAssembly_GetFileOutput(e);
    if (p->FileOutput < 0) return Sensor_InitFail("%s: Error reading FileOutput flag", name);
    p->VisPointSize[0] = SensorAssembly_GetVisPointSizeMin(e);
    p->VisPointSize[1] = SensorAssembly_GetVisPointSizeMax(e);
    if (p->VisPointSize[0] < 0 || p->VisPointSize[1] < 0)
        return Sensor_InitFail("%s: Error reading VisPointSize", name);
    p->RseRenderMode = SensorAssembly_GetRseRenderMode(e);
    p->RsePos[0] = SensorAssembly_GetRsePositionInWindowX(e);
    p->RsePos[1] = SensorAssembly_GetRsePositionInWindowY(e);
    const tSensorClusterRef c = SensorAssembly_GetRefRSICluster(e);
    if (c.iCluster < 0 || c.FileId < 0)
        return Sensor_InitFail("%s: Error reading SensorCluster reference", name);
    // The file id fills the upper 32 bits: file 1 with cluster 2 gives 4294967298.
    p->ClusterKey = (static_cast<int64_t>(c.FileId) << 32) + c.iCluster;
    if (RSI_Bind(&p->Bind, p->ClusterKey, GPUSensor_RadarRSI, Label, name) != 0) return -1;

    char prefix[40];
    std::snprintf(prefix, sizeof prefix, "Sensor.Param.%d.", j);
    const tSensorParamInfo pi =
        getSensorParameterInfo(SensorAssembly_GetInfoFile(e), prefix,
                               InfoParam_GetFileId(InfoParam_FileType_Global, 0, 22), SensorParamKind_RadarRSI, name);
    if (!pi.Inf) return -1;
    // The prefix returned with the parameter file is used from here on, not the one built above.
    const std::string P = pi.Prefix;
    if (readSettings(p, pi.Inf, P, name) != 0) return -1;
    // Held as a copy because readExpert makes further reads from the same file before the name is
    // used.
    const std::string antenna = iGetStrOpt(pi.Inf, (P + "Antenna.FName").c_str(), "RadarRSI_Default");
    if (readExpert(p, pi.Inf, P, name) != 0) return -1;
    if (readAntennaFile(p, antenna.c_str(), name) != 0) return -1;
    return allocResults(i);
}

// ---- messages ----

void putBlock(unsigned char *b, int i)
{
    // Writes radar i at fixed offsets into a block that must arrive zeroed, because bytes 100 to
    // 103 are skipped and the function names are written only for active user code. The receiver
    // relies on these positions, so a new field must not shift existing ones.
    const tRadarRSIPriv *p = &radarRSI[i];
    for (int k = 0; k < 3; k++) RSI_PutFloat(b + 4 * k, p->Mount.MountPos[k]);
    for (int k = 0; k < 3; k++) RSI_PutFloat(b + 12 + 4 * k, p->Orientation[k]);
    RSI_PutFloat(b + 24, p->Visualization ? 1.0 : 0.0);
    // A mount without a frame is sent with the id -1.
    SensorMsg_PutMountFrame(b + 28, p->Mount.frame ? p->Mount.frame->id : -1);
    RSI_PutInt(b + 40, SimCore_GPUSensor_GetID(p->Bind.GPUSensor));
    RSI_PutInt(b + 44, i);
    // Half the opening angle is sent, in radians: 120 degrees become about 1.047.
    RSI_PutFloat(b + 48, p->FoV[0] * num::Deg2RadShort * 0.5);
    RSI_PutFloat(b + 52, p->FoV[1] * num::Deg2RadShort * 0.5);
    RSI_PutFloat(b + 56, p->Range[0]);
    RSI_PutFloat(b + 60, p->Range[1]);
    RSI_PutInt(b + 64, p->nRays);
    RSI_PutInt(b + 68, p->RayPattern);
    RSI_PutFloat(b + 72, 0.01);
    const double sig[6] = {p->Frequency, p->TransmitPower, p->NoiseBandwidth, p->SystemLosses, p->NoiseFigure, p->NoiseTemperature};
    for (int k = 0; k < 6; k++) RSI_PutFloat(b + 76 + 4 * k, sig[k]);
    RSI_PutInt(b + 104, p->NoiseScaling);
    RSI_PutInt(b + 108, p->ProcessElevationAngle);
    const double disc[12] = {p->RangeDisc[0], p->RangeDisc[1], p->RangeDisc[2], p->RangeDisc[3],
                             p->DopplerDisc[0], p->DopplerDisc[1], p->DopplerDisc[2], p->DopplerDisc[3],
                             p->AzimuthDisc[0], p->AzimuthDisc[1], p->ElevationDisc[0], p->ElevationDisc[1]};
    // Twelve doubles fill bytes 112 to 207, so the CFAR values follow at 208 and, after ten more
    // doubles, the peak-finder layers at 288.
    for (int k = 0; k < 12; k++) RSI_PutDouble(b + 112 + 8 * k, disc[k]);
    const double cfar[10] = {p->CfarRD[0], p->CfarRD[1], p->CfarRD[2], p->CfarRD[3], p->CfarAzimuth[0],
                             p->CfarAzimuth[1], p->CfarAzimuth[2], p->CfarElevation[0], p->CfarElevation[1],
                             p->CfarElevation[2]};
    for (int k = 0; k < 10; k++) RSI_PutDouble(b + 208 + 8 * k, cfar[k]);
    const int pf[4] = {p->PeakFinderRD[0], p->PeakFinderRD[1], p->PeakFinderAzimuth, p->PeakFinderElevation};
    for (int k = 0; k < 4; k++) RSI_PutInt(b + 288 + 4 * k, pf[k]);
    const int types[4] = {p->FileOutput, p->OutputType, p->DataType, p->nMaxDetections};
    for (int k = 0; k < 4; k++) RSI_PutInt(b + 304 + 4 * k, types[k]);
    const double pol[4] = {p->PolarizationReceive, p->PolarizationTransmit, p->VisPointSize[0], p->VisPointSize[1]};
    for (int k = 0; k < 4; k++) RSI_PutFloat(b + 320 + 4 * k, pol[k]);
    RSI_PutInt(b + 336, p->VisColorMap);
    RSI_PutInt(b + 340, p->WindowFunction);
    for (int k = 0; k < 3; k++) RSI_PutFloat(b + 344 + 4 * k, p->VisColor[k]);
    const int rse[5] = {p->ExtMotion, p->RseRenderMode, p->RsePos[0], p->RsePos[1], p->RseEncoding};
    for (int k = 0; k < 5; k++) RSI_PutInt(b + 356 + 4 * k, rse[k]);
    RSI_PutFloat(b + 376, p->VoltageMaxAdc);
    RSI_PutFloat(b + 380, p->VoltageMinAdc);
    RSI_PutInt(b + 384, p->BitAdc);
    RSI_PutFloat(b + 388, p->SigProcGain);
    RSI_PutFloat(b + 392, p->AntennaFactor);
    const tGPUCodingSensorParams &u = p->UserCode;
    b[396] = static_cast<unsigned char>(u.active);
    if (u.active) {
        // The four name fields lie 40 bytes apart, from 397 up to the sensor name at 557, so the
        // name size used here must not exceed that distance.
        RSI_PutName(b + 397, u.FuncNameUserInit, gpuCodingIF_FuncNameSize);
        RSI_PutName(b + 437, u.FuncNameUserSignalProcessing, gpuCodingIF_FuncNameSize);
        RSI_PutName(b + 477, u.FuncNameUserSignalGeneration, gpuCodingIF_FuncNameSize);
        RSI_PutName(b + 517, u.FuncNameUserCleanup, gpuCodingIF_FuncNameSize);
    }
    RSI_PutName(b + 557, p->Mount.name, RSI_NameSize);
}

int sendConfig(int n)
{
    // All radars share one configuration message that is not split, so its size limits how many
    // radars a start can have. Calculated in unsigned long before anything is allocated.
    const unsigned long size = RadarRSI_CfgHeadSize + static_cast<unsigned long>(RadarRSI_CfgBlockSize) * n;
    if (size > RSI_MsgMaxSize) {
        LogErrF(EC_Init, "%s: maximal message size is greater than allowed \t\t(%lu > %d)", Label, size,
                static_cast<int>(RSI_MsgMaxSize));
        return -1;
    }
    std::vector<unsigned char> m(size, 0);
    RSI_PutHead(m.data(), SensorMsgId_RadarRSI, MsgNo++, 1, Kind_Config, static_cast<int>(size));
    // Bytes 32 to 35 of the head are not written and remain 0 from the vector's initial fill.
    RSI_PutInt(m.data() + 24, n);
    RSI_PutInt(m.data() + 28, static_cast<int32_t>(SimCore.RandomSeed));
    RSI_PutInt(m.data() + 36, Visualization);
    for (int i = 0; i < n; i++) putBlock(m.data() + RadarRSI_CfgHeadSize + RadarRSI_CfgBlockSize * i, i);
    // Notes in the core that the random seed has now been handed out.
    SimCore.RandomSeedUsed = 1;
    SensorMsg_Publish(SensorMsgId_RadarRSI, m.data(), static_cast<int>(size));
    return 0;
}

int partsOf(long long values, int perMsg)
{
    // Rounds up: 10 values at 4 per message need 3 messages, 8 need 2 and 0 need none.
    return static_cast<int>((values + perMsg - 1) / perMsg);
}

// Cuts a map into messages of at most RadarRSI_MapValuesMax values. total is the number of
// messages of this kind over all radars, not for this map alone. buf must hold the head and a full
// load of values.
void sendMap(int i, const tGainMap &g, int kind, int total, std::vector<unsigned char> &buf)
{
    const long long V = static_cast<long long>(g.Cols) * g.Rows;
    for (long long next = 0; next < V;) {
        const int k = static_cast<int>(std::min<long long>(RadarRSI_MapValuesMax, V - next));
        const int len = MapHead + 4 * k;
        // The buffer is shared by all messages, so leftovers of the previous one are cleared
        // first.
        std::fill(buf.begin(), buf.end(), 0);
        unsigned char *m = buf.data();
        RSI_PutHead(m, SensorMsgId_RadarRSI, MsgNo++, total, kind, len);
        RSI_PutInt(m + 24, i);
        RSI_PutFloat(m + 28, g.FoV[0]);
        RSI_PutFloat(m + 32, g.FoV[1]);
        RSI_PutInt(m + 36, g.Cols);
        RSI_PutInt(m + 40, g.Rows);
        RSI_PutInt(m + 44, k);
        // next advances here and not in the outer loop header, so the following message continues
        // at the first value not yet sent.
        for (int q = 0; q < k; q++, next++) RSI_PutFloat(m + MapHead + 4 * q, g.Map[next]);
        RSI_SendAppMsg(m, len);
    }
}

long long noiseValues(const tRadarRSIPriv *p)
{
    // Four calibration columns plus two columns of each noise table. It must match what sendNoise
    // gathers, since sendAll derives the announced message count from it: 12 channels without
    // noise tables give 48 values.
    return 4LL * p->nVRx + 2LL * p->nNoiseRange + 2LL * p->nNoiseDoppler;
}

// Joins calibration and noise tables into one sequence and cuts it by size alone, so a column may
// continue in the next message. The counts in each head let the receiver find the borders again.
int sendNoise(int i, int n, int total, std::vector<unsigned char> &buf)
{
    const tRadarRSIPriv *p = &radarRSI[i];
    std::vector<float> block;
    try {
        // Reserving the exact total means that running out of memory shows up here, where it is
        // caught; the inserts below then fit without a new allocation.
        block.reserve(static_cast<size_t>(noiseValues(p)));
    } catch (...) {
        return -1;
    }
    // The order is part of the message: four calibration columns, then the range table, then the
    // Doppler table, each table column by column.
    for (float *c : p->VRxCol) block.insert(block.end(), c, c + p->nVRx);
    if (p->NoiseRange) block.insert(block.end(), p->NoiseRange, p->NoiseRange + 2 * p->nNoiseRange);
    if (p->NoiseDoppler) block.insert(block.end(), p->NoiseDoppler, p->NoiseDoppler + 2 * p->nNoiseDoppler);
    for (size_t next = 0; next < block.size();) {
        const int k = static_cast<int>(std::min<size_t>(RadarRSI_NoiseValuesMax, block.size() - next));
        const int len = NoiseHead + 4 * k;
        std::fill(buf.begin(), buf.end(), 0);
        unsigned char *m = buf.data();
        RSI_PutHead(m, SensorMsgId_RadarRSI, MsgNo++, total, Kind_NoiseVRx, len);
        RSI_PutInt(m + 24, n);
        RSI_PutInt(m + 28, p->nNoiseRange);
        RSI_PutInt(m + 32, p->nNoiseDoppler);
        RSI_PutInt(m + 36, p->nVRx);
        RSI_PutInt(m + 40, i);
        RSI_PutInt(m + 44, k);
        for (int q = 0; q < k; q++, next++) RSI_PutFloat(m + NoiseHead + 4 * q, block[next]);
        RSI_SendAppMsg(m, len);
    }
    return 0;
}

// Sends everything the clients need for one start; a nonzero result makes RSI_New move the
// quantities back and release the radars. The configuration goes first, with message number 0.
int sendAll(int n)
{
    MsgNo = 0;
    if (sendConfig(n) != 0) return -1;
    // Totals over all radars are needed before the first map goes out, because each message head
    // carries the total for its kind.
    int nRx = 0, nTx = 0, nNoise = 0;
    for (int i = 0; i < n; i++) {
        const tRadarRSIPriv *p = &radarRSI[i];
        nRx += partsOf(static_cast<long long>(p->Rx.Cols) * p->Rx.Rows, RadarRSI_MapValuesMax);
        nTx += partsOf(static_cast<long long>(p->Tx.Cols) * p->Tx.Rows, RadarRSI_MapValuesMax);
        nNoise += partsOf(noiseValues(p), RadarRSI_NoiseValuesMax);
    }
    std::vector<unsigned char> buf(RSI_MsgMaxSize, 0);
    for (int i = 0; i < n; i++) {
        sendMap(i, radarRSI[i].Rx, Kind_RxMap, nRx, buf);
        sendMap(i, radarRSI[i].Tx, Kind_TxMap, nTx, buf);
        if (sendNoise(i, n, nNoise, buf) != 0) {
            LogErrF(EC_Init, "%s: Noise / VRx Message packing failed", Label);
            return -1;
        }
    }
    int count = 0;
    for (int i = 0; i < n; i++)
        if (radarRSI[i].UserCode.active) count++;
    // Counts only radars with user code: if radars 0 and 2 have it, they are sent as 0 and 1 of 2,
    // each with its true index beside it.
    int seq = 0;
    for (int i = 0; i < n; i++) {
        if (!radarRSI[i].UserCode.active) continue;
        if (gpuCodingIF_SendCustomParameter(SensorMsgId_RadarRSI, i, seq++, count, &radarRSI[i].UserCode, &MsgNo) != 0) {
            LogErrF(EC_Init, "%s: GPU Coding Interface: Error while packing custom parameters", radarRSI[i].Name);
            return -1;
        }
    }
    return 0;
}

// ---- results ----

struct tRadarRSIBlock {
    int Index, Type, n, m;       // instance, output type, rows or detections, VRx pairs - 1
    const unsigned char *Values; // data (client kind 0), else NULL
    long long Size;              // bytes of the block
};

// For a message whose structure or sizes do not hold together. The client is disabled, and the job
// is not marked as finished.
int notRetrieved(tGPUSensor *gs)
{
    LogErrF(EC_GPUSensor, "%s: Result-Message could not be retrieved", Label);
    SimCore_GPUSensor_Disable(gs, "Result msg corrupted");
    return -1;
}

// For a well-formed message that does not match the radar it names; what says which property
// differs.
int corrupted(tGPUSensor *gs, const char *what)
{
    LogErrF(EC_GPUSensor, "%s: Result msg corrupted - %s.", Label, what);
    SimCore_GPUSensor_Disable(gs, "Result msg corrupted");
    return -1;
}

// The block at pos within [pos, end) for client kind kind; false when it is malformed or does
// not fit in the data received.
bool readBlock(const unsigned char *pos, const unsigned char *end, int kind, tRadarRSIBlock *b)
{
    // The block's own head must fit before any field of it is read. b may be partly filled when
    // false is returned, so its contents count only after true.
    if (end - pos < BlockHead) return false;
    b->Index = RSI_GetInt(pos);
    b->Type = RSI_GetInt(pos + 4);
    b->m = 0;
    long long values = 0;
    if (b->Type == RadarRSI_Cartesian || b->Type == RadarRSI_Spherical) {
        // Angle-processed blocks carry the number of detections at byte 8, followed later by five
        // values for each.
        b->n = RSI_GetInt(pos + 8);
        if (b->n < 0) return false;
        values = 5LL * b->n;
    } else if (b->Type == RadarRSI_VRx && RSI_GetInt(pos + 8) == -1) {
        b->n = RSI_GetInt(pos + 12);
        b->m = RSI_GetInt(pos + 16);
        if (b->n < 0 || b->m < 1) return false;
        // Each row has one pair more than m: 10 rows with m = 12 hold 2 * 10 * 13 = 260 values, or
        // 1040 bytes behind the head. The long long constants keep the sum and product out of int
        // range.
        values = 2LL * b->n * (b->m + 1LL);
    } else {
        return false;
    }
    if (b->Index < 0 || b->Index >= RadarRSICount) return false;
    // A user-defined client sends just the block head, so there are counts but no values, and the
    // size is the head alone.
    b->Values = kind == Result_Data ? pos + BlockHead : nullptr;
    b->Size = BlockHead + (kind == Result_Data ? 4 * values : 0);
    return (end - pos) >= b->Size;
}

} // namespace

// ---- quantities ----

void RadarRSI_DeclQuants(int toDummy, int count)
{
    // Moves the quantities of count radars to the dummies or to the instances. The names and the
    // optional groups follow the private record in both cases, so that record must still be intact
    // when the quantities move away; otherwise some would keep pointing at the old memory.
    RSI_DeclQuants("Sensor.RadarRSI.", radarRSI, count, [toDummy](tDDefault *df, int i) {
        const tRadarRSIPriv *p = &radarRSI[i];
        tRadarRSI *q = toDummy ? &RadarRSIDummy : &RadarRSI[i];
        tRadarRSIPriv *qp = toDummy ? &radarRSIDummy : &radarRSI[i];
        DDefInt(df, "nDetections", "", &q->nDetections, DDictPlace_None);
        DDefDouble(df, "TimeFired", "s", &q->TimeFired, DDictPlace_None);
        // Exists only for radars with raw-signal rendering; the other radars declare no RSE
        // quantities.
        if (p->RseRenderMode != 0) {
            static const char *const names[5] = {"RSE.Framecount", "RSE.reserved0", "RSE.reserved1",
                                                 "RSE.reserved2", "RSE.reserved3"};
            for (int k = 0; k < 5; k++) DDefDouble(df, names[k], "", &qp->RSE[k], DDictPlace_None);
        }
        if (p->ExtMotion) {
            SensorModule_DeclExtMotion(df, q);
        }
    });
}

// ---- life cycle ----

int RadarRSI_Init(void)
{
    return RSI_InitModule(Label, RadarRSI_Cleanup, RadarRSI, radarRSI, RadarRSICountMax);
}

void radarRSI_Delete(void)
{
    // Nothing to do before the first RadarRSI_Init or after a cleanup, when both arrays are null.
    if (!RadarRSI || !radarRSI) return;
    // Comes before the freeing, as it needs the mount names and settings and the dictionary must
    // not point into released instances.
    RadarRSI_DeclQuants(1, RadarRSICount);
    // Runs over the whole capacity, not only the active radars; unused slots must therefore hold
    // null pointers.
    for (int i = 0; i < RadarRSICountMax; i++) freeInstance(i);
    RadarRSICount = 0;
    Visualization = 0;
}

int RadarRSI_New(void)
{
    // The steps in the order RSI_New runs them. The lambdas capture nothing, so they convert to
    // plain function pointers, and the null entry means that no step lies between reading and
    // declaring.
    static const tRSIModuleStart start = {
        Label,
        SensorType_RadarRSI,
        RadarRSI_Init,
        radarRSI_Delete,
        [](int i, int, const tSensorAssemblyEntry *e) { return readInstance(i, e); },
        nullptr,
        RadarRSI_DeclQuants,
        [](int n) {
            // Uses the ResultSize that allocResults worked out. Radars sharing a client add up:
            // two of 40024 bytes on a client without room yet reserve 24 + 80048 = 80072 bytes.
            for (int i = 0; i < n; i++)
                RSI_ReserveResult(radarRSI[i].Bind.GPUSensor, RSI_HeadSize,
                                  static_cast<uint64_t>(radarRSI[i].ResultSize), radarRSI[i].Visualization);
        },
        [](int n) { return sendAll(n) != 0 || Sensor_ReadSendMatLib() != 0 ? -1 : 0; },
        releaseInstances,
    };
    return RSI_New(start, RadarRSI, radarRSI, RadarRSICountMax, RadarRSICount);
}

int RadarRSI_Calc(double)
{
    // Outside the simulation state no trigger is attempted, and that counts as success.
    if (SimCore.State != SCState_Simulate) return 0;
    return RSI_TriggerAll(radarRSI, RadarRSICount);
}

int RadarRSI_Delete(void)
{
    // Deliberately leaves the radars alive; they are released by radarRSI_Delete, which runs at
    // the next start or in RadarRSI_Cleanup.
    return 0;
}

int RadarRSI_Cleanup(void)
{
    return RSI_CleanupModule(radarRSI_Delete, RadarRSI, radarRSI, RadarRSICountMax);
}

// Accepts whole milliseconds and returns a trigger code, which also covers an index out of range,
// a radar on its own cycle and a radar without a client.
int RadarRSI_TriggerCalc(int index, int rxStart_ms, int rxEnd_ms, double *jobStartTime)
{
    return RSI_TriggerIndex(radarRSI, RadarRSICount, index, rxStart_ms, rxEnd_ms, jobStartTime,
                            Label);
}

int RadarRSI_SetRSEQuantities(int i, double framecount, double reserved0, double reserved1,
                              double reserved2, double reserved3)
{
    // Values are stored for any active radar, but they appear as quantities only where raw-signal
    // rendering is on.
    if (i < 0 || i >= RadarRSICount) return -1;
    double *q = radarRSI[i].RSE;
    q[0] = framecount;
    q[1] = reserved0;
    q[2] = reserved1;
    q[3] = reserved2;
    q[4] = reserved3;
    return 0;
}

// Takes over one result message, which may hold blocks of several radars. It passes over the
// blocks three times: structure and sizes, then agreement with the radars named, then the copying.
// A faulty last block therefore cannot leave the earlier radars half updated. Both error helpers
// disable the client; the job is marked as finished only on success.
int RadarRSI_ResBuf_Extr(tGPUSensor *gs)
{
    const unsigned char *buf = SimCore_GPUSensor_GetBuf(gs);
    const unsigned char *end = SimCore_GPUSensor_GetBufPtr(gs);
    // The second pointer marks the end of the received data, and the common head must be complete
    // before it is read.
    if (!buf || !end || end - buf < RSI_HeadSize) return notRetrieved(gs);
    const int kind = RSI_GetInt(buf + 4);
    const long long total = RSI_GetInt(buf + 12);
    const int B = RSI_GetInt(buf + 20);
    if (B > RadarRSICount) return notRetrieved(gs);
    // A message without blocks is valid if it also announces no bytes; the job then ends and the
    // records keep their earlier results.
    if (B <= 0) {
        if (total != 0) return notRetrieved(gs);
        SimCore_GPUSensor_JobFinished(gs);
        return 0;
    }
    if (kind != Result_Data && kind != Result_UserDefined) return notRetrieved(gs);
    const int gsId = SimCore_GPUSensor_GetID(gs);

    // The peer's data is checked whole before any of it is taken over.
    tRadarRSIBlock b{};
    const unsigned char *pos = buf + RSI_HeadSize;
    long long sum = 0;
    for (int k = 0; k < B; k++) {
        if (!readBlock(pos, end, kind, &b)) return notRetrieved(gs);
        const tRadarRSIPriv *p = &radarRSI[b.Index];
        // The copying below writes up to b.n entries into memory allocated for nMaxDetections, so
        // a larger number must be refused here.
        if (b.n > p->nMaxDetections) return notRetrieved(gs);
        // VRx values are copied as one run, so the total number of pairs is held against the pairs
        // allocated. The product is formed in 64 bits.
        if (b.Type == RadarRSI_VRx && static_cast<long long>(b.n) * (b.m + 1) >
                                          static_cast<long long>(p->nMaxDetections) * p->nVRxRow)
            return notRetrieved(gs);
        sum += b.Size;
        pos += b.Size;
    }
    // The announced total covers the blocks without the 24-byte message head: a single block of
    // 1064 bytes must announce 1064.
    if (sum != total) return notRetrieved(gs);
    pos = buf + RSI_HeadSize;
    for (int k = 0; k < B; k++) {
        // The result needs no test, because the first pass has already accepted the same bytes.
        readBlock(pos, end, kind, &b);
        pos += b.Size;
        const tRadarRSIPriv *p = &radarRSI[b.Index];
        // The radar named must be bound to the very client that delivered the message, so that one
        // client cannot overwrite another's results.
        if (SimCore_GPUSensor_GetID(p->Bind.GPUSensor) != gsId) return corrupted(gs, "GPUSensorID");
        // The kind must fit the client type fixed at binding: the simulation's own program sends
        // data, a user's program sends counts only.
        const int want = p->Bind.ClientType == RSI_ClientSimProg ? Result_Data : Result_UserDefined;
        if (kind != want) return corrupted(gs, "ClientType");
        if (b.Type != p->OutputType) return corrupted(gs, "OutputType");
    }

    // One start time applies to all radars in the message, as they belong to the same job.
    const double t = SimCore_GPUSensor_GetTimeJobStart(gs);
    pos = buf + RSI_HeadSize;
    for (int k = 0; k < B; k++) {
        readBlock(pos, end, kind, &b);
        pos += b.Size;
        tRadarRSI *s = &RadarRSI[b.Index];
        const tRadarRSIPriv *p = &radarRSI[b.Index];
        s->nDetections = b.n;
        s->TimeFired = t;
        // With counts only, the number and time are updated while the stored detections stay as
        // they were.
        if (!b.Values) continue;
        if (b.Type != RadarRSI_VRx) {
            // The full capacity is cleared, not just b.n entries: after 50 detections and then 30,
            // entries 30 to 49 would otherwise still show the old ones.
            std::memset(static_cast<void *>(s->Detections), 0, sizeof(tRadarRSIDetection) * static_cast<size_t>(p->nMaxDetections));
            for (int d = 0; d < b.n; d++)
                for (int q = 0; q < 5; q++) s->Detections[d].v[q] = RSI_GetFloat(b.Values + 20 * d + 4 * q);
        } else {
            const size_t pairs = static_cast<size_t>(p->nMaxDetections) * static_cast<size_t>(p->nVRxRow);
            std::memset(p->VRxData, 0, sizeof(double) * 2 * pairs);
            // The pairs arrive row after row without gaps, so they are widened to double in one
            // run; readers see them through the VRxRows pointers.
            const long long nv = 2LL * b.n * (b.m + 1);
            for (long long q = 0; q < nv; q++) p->VRxData[q] = RSI_GetFloat(b.Values + 4 * q);
        }
    }
    SimCore_GPUSensor_JobFinished(gs);
    return 0;
}

// ---- look-ups ----

namespace {
// Tells the shared look-up templates where a private record keeps its body sensor, since they work
// for other sensor modules' records as well.
struct PrivBdy {
    const tBdySensor *operator()(const tRadarRSIPriv &p) const { return &p.Mount; }
};
} // namespace

int RadarRSI_FindIndexForName(const char *name)
{
    return SensorModule_FindIndexForName(Label, radarRSI, RadarRSICount, name, PrivBdy{});
}

int RadarRSI_GetMountFrame(int i)
{
    return SensorModule_GetMountFrame(radarRSI, RadarRSICount, i, PrivBdy{});
}

tInfo *RadarRSI_GetAssemblyInfoFile(int i)
{
    return SensorModule_GetAssemblyInfoFile(SensorType_RadarRSI, radarRSI, RadarRSICount, i, PrivBdy{});
}

int RadarRSI_GetAssemblyInfoFileIndex(int i)
{
    return SensorModule_GetAssemblyInfoFileIndex(SensorType_RadarRSI, radarRSI, RadarRSICount, i, PrivBdy{});
}

tRadarRSI *RadarRSI_GetByIndex(int i)
{
    return SensorModule_GetByIndex(RadarRSI, RadarRSICount, i);
}

// The largest possible size of the radar's block including its 24-byte head, not the size of the
// last result; -1 for an index out of range.
long long RadarRSI_GetResultSize(int i)
{
    return i >= 0 && i < RadarRSICount ? radarRSI[i].ResultSize : -1;
}

int RadarRSI_GetnMaxDetections(int i)
{
    return i >= 0 && i < RadarRSICount ? radarRSI[i].nMaxDetections : -1;
}

// Also -1 for a valid radar whose output type is not VRx, although its calibration channels exist.
int RadarRSI_GetnVRx(int i)
{
    return i >= 0 && i < RadarRSICount && radarRSI[i].OutputType == RadarRSI_VRx ? radarRSI[i].nVRx : -1;
}

// Whole milliseconds, rounded to the nearest: 0.0667 s gives 67, where cutting off would give 66.
int RadarRSI_GetCycleTime(int i)
{
    return i >= 0 && i < RadarRSICount ? int(std::lround(1000 * radarRSI[i].Bind.CycleCtrl.CycleTime)) : -1;
}

int RadarRSI_GetOutputType(int i)
{
    return i >= 0 && i < RadarRSICount ? radarRSI[i].OutputType : -1;
}

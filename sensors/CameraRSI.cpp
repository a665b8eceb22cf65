// Camera raw-signal sensors: reads and checks each camera model at the test-run start, binds
// the cameras to their GPU-sensor clients (YRK cameras into the clients' sync groups), sends the
// configuration per sensor cluster in messages of at most four cameras, triggers the clients of
// the other cameras each sensor cycle and takes the reported frame timing over. Owns the
// instance arrays. Test-run start and simulation thread; the cycle and the result extraction
// allocate nothing.
#include "sensors/CameraRSI.h"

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
#include "zid/Zids.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Pairs two arrays by index: public records with the frame timing, and private records with the
// model, mounting and client binding. At a start readInstance fills a private record, then clients
// get sync groups and buffer room, and sendConfig writes the records into messages grouped by
// cluster. During simulation CameraRSI_Calc triggers cameras outside YRK mode, and
// CameraRSI_ResBuf_Extr copies timing from a client's buffer into the public records. The shared
// RSI module code drives the start and the clean-up through the functions handed to it in
// CameraRSI_New.
tCameraRSI *CameraRSI;
int CameraRSICount;
int CameraRSICountMax;

namespace {

const char Label[] = "CameraRSI";
enum { Kind_Config = 20, TextSize = 256, EmbeddedSize = 512 };
enum { Layout_Grid = 0 };
// Lens types (`LensType`).
enum {
    Lens_Direct = 0,
    Lens_Rectilinear = 10,
    Lens_FisheyeAequiLinear = 20,
    Lens_FisheyeStereographic = 23,
    Lens_FisheyeUserDefined = 24
};
enum { Distortion_Polynom = 0, Distortion_Division = 1, Distortion_File = 2 };
enum { Format_Grey = 20, Format_Raw16in16 = 30, Format_Yuv422 = 31, Format_Yuv444 = 32 };

// A text value and the number it stands for.
struct tName {
    const char *Text;
    int Value;
};

// What one camera needs beyond its public timing. It holds no allocated memory, which is why the
// texts are fixed arrays and why giving a camera up means resetting its binding alone.
struct tCameraRSIPriv {
    tBdySensor Mount;            // body sensor of the assembly entry
    double Orientation[3];       // mounting rotation [rad]
    int PosInWindow[2];          // window position x, y
    // Cameras with equal keys share messages and are assigned a client by the same key. File id 2
    // with cluster 3 gives 2 * 2^32 + 3, so equal cluster numbers from different files stay apart.
    int64_t ClusterKey;          // (file id << 32) + cluster number
    tRSIBinding Bind;            // GPU-sensor client and cycle control
    unsigned char YRKMode;       // synchronised through the client's sync group
    int Resolution[2];           // width, height [pixels]
    float FoV;                   // [deg]
    float ClippingPlane[2];      // near, far [m]
    int FrameRate;               // [1/s]
    int LensType;
    float ImageScaling;
    unsigned char FoVAdjustment;
    int ImageFitMode;
    float NormalizationFactor;
    int DistortionModel;
    float DistortionCoeffs[9];
    float Vignetting[5];
    float PrincipalPntOffset[2];
    float SensorNoise, PixelSaturationThreshold;
    int ColorationMode;
    int OutputFormat;
    unsigned char SRgbGammaCorrection;
    float Sensitivity[12];       // 4 rows of 3
    int SrcImgColDepth, Conversion, YUVOrder, BitsPerChannel;
    float PivotDistance;
    int FlipMode;
    unsigned char ShowSensors, ShowForces;
    char EmbeddedData[EmbeddedSize];
    int Endianness;
    unsigned char SeparatorActive;
    int Separator;
    unsigned char SeparatorFirst;
    int Bitshift, StartTop, StartBottom;
    int ExposureCameraModel, ExposureMode;
    float Exposure[7];           // value, ISO, f-stop, shutter speed, adaptation, luminance min, max
    int ToneMappingMode;
    float ToneMapping[9];        // max channel value .. saturation recovery
    uint64_t OutputModeSelection;
    int WeatherLensEnabled;
    float WeatherLensBlur;
    // file names of the parameter set, copied at the start (NUL-terminated)
    char LightedOccl[TextSize + 1], Distortion[TextSize + 1], ObjectClassCfg[TextSize + 1];
    char StaticOccl[TextSize + 1], ToneMappingF[TextSize + 1], Layout[TextSize + 1];
    char Transl[TextSize + 1], OutputModeConfig[TextSize + 1];
    // Filled while reading and evaluated in putBlock, so a text that is too long stops the start
    // when the message is built, not when the key is read.
    int TooLong;                 // bit per text that did not fit its field
    char Name[40];               // "CameraRSI <i>"
};

tCameraRSIPriv *cameraRSI_private;
// Shared target for the quantities of all cameras while no camera records are in use.
tCameraRSI CameraRSIDummy;

// The number of text among names; -1 when it names none.
int lookup(const char *text, const tName *names, int n)
{
    // Exact, case-sensitive match. The numbers in the tables are not negative, so -1 cannot be
    // mistaken for a value.
    for (int k = 0; k < n; k++)
        if (std::strcmp(text, names[k].Text) == 0) return names[k].Value;
    return -1;
}

// A text key copied into dst (TextSize + 1 bytes); a longer text sets bit in *tooLong.
void copyText(tInfo *inf, const std::string &key, char *dst, int bit, int *tooLong)
{
    const char *s = iGetStrOpt(inf, key.c_str(), "");
    const size_t n = std::strlen(s);
    // 255 characters are the most that fit a message field with its terminator. With 256 or more
    // the bit is set and at most the first 256 are kept. Bits are only added, so the caller has to
    // clear *tooLong first.
    if (n >= TextSize) *tooLong |= bit;
    std::memcpy(dst, s, std::min<size_t>(n, TextSize));
    dst[std::min<size_t>(n, TextSize)] = '\0';
}

// A table key of exactly rows rows of cols values into out; false otherwise.
bool readRows(tInfo *inf, const std::string &key, int rows, int cols, float *out)
{
    int got = 0;
    // The table is allocated for the caller and freed below whether or not its size is right; out
    // is written only when the row count matches.
    double *t = iGetTableOpt2(inf, key.c_str(), nullptr, -cols, &got);
    const bool ok = t && got == rows;
    if (ok)
        for (int k = 0; k < rows * cols; k++) out[k] = static_cast<float>(t[k]);
    std::free(t);
    return ok;
}

// Formats that need a sensitivity matrix and a source colour depth: raw12, raw14, raw16, raw16f,
// raw12p and the three raw-in-16 forms of the format table in readModel.
bool isRawFormat(int f)
{
    return (f >= 1 && f <= 4) || f == 24 || (f >= 28 && f <= 30);
}

// Reads the model key by key and stops with a negative value at the first fault. The order
// matters: YRK mode, lens type and output format decide which later keys are required, allowed or
// skipped.
int readModel(tCameraRSIPriv *p, tInfo *inf, const std::string &P, const char *name)
{
    int ok = Sensor_Required([&] {
        p->YRKMode = static_cast<unsigned char>(iGetBool(inf, (P + "YRKMode").c_str()) ? 1 : 0);
    });
    if (!ok) return -1;
    double res[2] = {0, 0};
    int rows = 0;
    // Needs exactly two rows, width and height, and both must be whole numbers before they are
    // cast to int.
    if (iGetTable(inf, (P + "Resolution").c_str(), res, 2, 1, &rows) != 0 || rows != 2 ||
        Sensor_WholeValues(inf, (P + "Resolution").c_str(), res, 2) != 0)
        return -1;
    if (!(res[0] >= 0 && res[1] >= 0))
        return Sensor_KeyError(inf, (P + "Resolution").c_str(), "%s: Resolution must have a positive non-zero value.", name);
    p->Resolution[0] = static_cast<int>(res[0]);
    p->Resolution[1] = static_cast<int>(res[1]);
    double fov = 0;
    if (!Sensor_Required([&] { fov = Sensor_Num(inf, (P + "FoV").c_str()); })) return -1;
    // Written as a negated comparison so that a NaN is refused along with zero and negative
    // values.
    if (!(fov > 0)) return Sensor_KeyError(inf, (P + "FoV").c_str(), "%s: FoV must have a positive non-zero value.", name);
    p->FoV = static_cast<float>(fov);
    if (!readRows(inf, P + "ClippingPlane", 1, 2, p->ClippingPlane))
        return Sensor_KeyError(inf, (P + "ClippingPlane").c_str(), "%s: Invalid ClippingPlane", name);
    if (p->ClippingPlane[0] < 0 || p->ClippingPlane[1] < 0)
        return Sensor_KeyError(inf, (P + "ClippingPlane").c_str(), "%s: ClippingPlane must be positive.", name);

    static const tName lenses[] = {{"Direct", 0},
                                   {"Rectilinear", 10},
                                   {"FisheyeAequiLinear", 20},
                                   {"FisheyeEqualArea", 21},
                                   {"FisheyeOrthographic", 22},
                                   {"FisheyeStereographic", 23},
                                   {"FisheyeUserDefined", 24}};
    const char *lens = iGetStrOpt(inf, (P + "LensType").c_str(), nullptr);
    if (!lens || !*lens) return Sensor_InitFail("%s: Missing parameter lens type.", name);
    p->LensType = lookup(lens, lenses, 7);
    if (p->LensType < 0) return Sensor_KeyError(inf, (P + "LensType").c_str(), "%s: Invalid lens type.", name);
    // Relies on the numbering of the lens table, where the fisheye types are the values from 20
    // up.
    const bool fisheye = p->LensType >= Lens_FisheyeAequiLinear;
    // The permitted field of view depends on the lens: 150 degrees fails for Rectilinear and
    // passes for FisheyeAequiLinear.
    if (!fisheye && p->FoV > 120)
        return Sensor_KeyError(inf, (P + "FoV").c_str(), "%s: FoV must have a value smaller than 120 degrees.", name);
    if (fisheye && (p->FoV < 90 || p->FoV > 270))
        return Sensor_KeyError(inf, (P + "FoV").c_str(), "%s: FoV must have a value between 90 and 270 degrees.", name);
    // The user-defined fisheye is left out here: its image comes from a distortion file, so it has
    // neither an adjustment flag nor a distortion model.
    const bool fisheyeModel = fisheye && p->LensType <= Lens_FisheyeStereographic;
    if (fisheyeModel && !Sensor_Required([&] {
            p->FoVAdjustment = iGetBool(inf, (P + "FoVAdjustment").c_str()) ? 1 : 0;
        }))
        return -1;
    // The fit mode is asked for all fisheye lenses, including the user-defined one.
    if (fisheye) {
        static const tName fits[] = {{"x", 0}, {"y", 1}, {"xy", 2}, {"diagonal", 3}};
        const char *fit = iGetStrOpt(inf, (P + "ImageFitMode").c_str(), nullptr);
        if (!fit || !*fit) return Sensor_InitFail("%s: Missing parameter ImageFitMode.", name);
        p->ImageFitMode = lookup(fit, fits, 4);
        if (p->ImageFitMode < 0) return Sensor_KeyError(inf, (P + "ImageFitMode").c_str(), "%s: Invalid fit mode.", name);
    }
    // Lenses with a distortion model of their own. Direct reads none of the keys in the next two
    // blocks, and the user-defined fisheye reads just the scaling.
    const bool modelled = p->LensType == Lens_Rectilinear || fisheyeModel;
    if (modelled || p->LensType == Lens_FisheyeUserDefined) {
        double v = 0;
        if (!Sensor_Required([&] { v = Sensor_Num(inf, (P + "ImageScaling").c_str()); })) return -1;
        if (!(v >= 0)) return Sensor_KeyError(inf, (P + "ImageScaling").c_str(), "%s: ImageScaling must be positive", name);
        p->ImageScaling = static_cast<float>(v);
    }
    if (modelled) {
        double v = 0;
        if (!Sensor_Required([&] { v = Sensor_Num(inf, (P + "NormalizationFactor").c_str()); }))
            return -1;
        if (!(v >= 0)) return Sensor_KeyError(inf, (P + "NormalizationFactor").c_str(), "%s: NormalizationFactor must be positive", name);
        p->NormalizationFactor = static_cast<float>(v);
        static const tName models[] = {{"Polynom", 0}, {"Division", 1}, {"File", 2}};
        const char *m = iGetStrOpt(inf, (P + "DistortionModel").c_str(), nullptr);
        if (!m || !*m) return Sensor_InitFail("%s: Missing parameter DistortionModel.", name);
        p->DistortionModel = lookup(m, models, 3);
        if (p->DistortionModel < 0) return Sensor_KeyError(inf, (P + "DistortionModel").c_str(), "%s: Invalid distortion model.", name);
        // With the model "File" the coefficients and the vignetting are not read; the distortion
        // file name becomes required further down.
        if (p->DistortionModel != Distortion_File) {
            if (!readRows(inf, P + "DistortionCoeffs", 1, 9, p->DistortionCoeffs))
                return Sensor_KeyError(inf, (P + "DistortionCoeffs").c_str(), "%s: Invalid distortion coefficients.", name);
            if (!readRows(inf, P + "Vignetting", 1, 5, p->Vignetting))
                return Sensor_KeyError(inf, (P + "Vignetting").c_str(), "%s: Invalid Vignetting", name);
        }
    }
    // Emptied first, so a camera that uses no distortion file does not send a name left in the
    // record.
    p->Distortion[0] = '\0';
    if (p->LensType == Lens_FisheyeUserDefined || (modelled && p->DistortionModel == Distortion_File)) {
        // This read only makes sure the key exists, since copyText treats a missing key as empty
        // text. The value itself is fetched by the copy below.
        if (!Sensor_Required([&] { iGetStr(inf, (P + "DistortionSettings.FName").c_str()); }))
            return -1;
        copyText(inf, P + "DistortionSettings.FName", p->Distortion, 2, &p->TooLong);
    }
    copyText(inf, P + "LightedOccl.FName", p->LightedOccl, 1, &p->TooLong);
    if (!readRows(inf, P + "PrincipalPntOffset", 1, 2, p->PrincipalPntOffset))
        return Sensor_KeyError(inf, (P + "PrincipalPntOffset").c_str(), "%s: Invalid PrincipalPntOffset", name);
    double v = 0;
    if (!Sensor_Required([&] { v = Sensor_Num(inf, (P + "SensorNoise").c_str()); })) return -1;
    if (!(v >= 0)) return Sensor_KeyError(inf, (P + "SensorNoise").c_str(), "%s: SensorNoise must be positive", name);
    p->SensorNoise = static_cast<float>(v);
    // Optional, unlike SensorNoise above: a data set without the key gets 1.2.
    v = iGetDblOpt(inf, (P + "PixelSaturationThreshold").c_str(), 1.2);
    if (!(v >= 0)) return Sensor_KeyError(inf, (P + "PixelSaturationThreshold").c_str(), "%s: PixelSaturationThreshold must be positive", name);
    p->PixelSaturationThreshold = static_cast<float>(v);

    // A YRK camera skips the block below and goes out with mode 0, Realistic, and without an
    // object class file.
    p->ColorationMode = 0;
    p->ObjectClassCfg[0] = '\0';
    if (!p->YRKMode) {
        static const tName colorations[] = {{"Realistic", 0},           {"DepthLinearGrey", 4},
                                            {"DepthLinearRgb", 5},       {"DepthNonlinearGrey", 6},
                                            {"NormalsCameraCoords", 7},  {"NormalsObjectCoords", 8},
                                            {"NormalsWorldCoords", 9},   {"MaterialIdMsh", 10},
                                            {"MaterialIdHsv", 11},       {"ObjectClass", 100}};
        const char *c = iGetStrOpt(inf, (P + "Coloration.Mode").c_str(), nullptr);
        if (!c || !*c) return Sensor_InitFail("%s: Missing parameter Coloration.Mode.", name);
        p->ColorationMode = lookup(c, colorations, 10);
        if (p->ColorationMode < 0) return Sensor_KeyError(inf, (P + "Coloration.Mode").c_str(), "%s: Invalid Coloration.Mode.", name);
        copyText(inf, P + "Coloration.ObjectClassCfg.FName", p->ObjectClassCfg, 4, &p->TooLong);
    }
    static const tName formats[] = {{"rgb", 0},       {"raw12", 1},       {"raw14", 2},      {"raw16", 3},
                                    {"raw16f", 4},    {"grey", 20},       {"grey16", 21},    {"depth", 22},
                                    {"depth16", 23},  {"raw12p", 24},     {"grey16raw", 25}, {"pseudoIR14", 27},
                                    {"raw12in16", 28}, {"raw14in16", 29}, {"raw16in16", 30}, {"yuv422", 31},
                                    {"yuv444", 32}};
    const char *f = iGetStrOpt(inf, (P + "OutputFormat").c_str(), nullptr);
    if (!f || !*f) return Sensor_InitFail("%s: Missing parameter OutputFormat.", name);
    p->OutputFormat = lookup(f, formats, 17);
    if (p->OutputFormat < 0) return Sensor_KeyError(inf, (P + "OutputFormat").c_str(), "%s: Invalid output format.", name);
    // The range covers the table values 20 to 30, from grey to raw16in16. YRK cameras are left
    // with rgb, raw12 to raw16f and the two yuv formats.
    if (p->YRKMode && p->OutputFormat >= Format_Grey && p->OutputFormat <= Format_Raw16in16) {
        LogErrF(EC_Init, "%s: Output format %s is not allowed in YRK mode", name, f);
        return -1;
    }
    p->SRgbGammaCorrection = iGetBoolOpt(inf, (P + "SRgbGammaCorrection").c_str(), 0) ? 1 : 0;
    if (isRawFormat(p->OutputFormat)) {
        // Four rows of three values, stored row by row in the order putBlock sends them.
        if (!readRows(inf, P + "Sensitivity", 4, 3, p->Sensitivity))
            return Sensor_KeyError(inf, (P + "Sensitivity").c_str(), "%s: Invalid sensitivity matrix.", name);
        if (!Sensor_Required(
                [&] { p->SrcImgColDepth = Sensor_Int(inf, (P + "SrcImgColDepth").c_str()); }))
            return -1;
        if (p->SrcImgColDepth != 8 && p->SrcImgColDepth != 16)
            return Sensor_KeyError(inf, (P + "SrcImgColDepth").c_str(), "%s: Invalid src image color depth. Has to be 8 or 16.", name);
    }
    if (p->OutputFormat == Format_Yuv422 || p->OutputFormat == Format_Yuv444) {
        static const tName conv[] = {{"BT.601", 0}, {"BT.709", 1}};
        const char *c = iGetStrOpt(inf, (P + "Conversion").c_str(), nullptr);
        if (!c || !*c) return Sensor_InitFail("%s: Missing parameter Conversion.", name);
        p->Conversion = lookup(c, conv, 2);
        if (p->Conversion < 0) return Sensor_KeyError(inf, (P + "Conversion").c_str(), "%s: Invalid conversion type.", name);
    }
    // Only yuv422 has a channel order to choose. Its depth is 8 bits unless a YRK camera asks for
    // 10 or 12.
    if (p->OutputFormat == Format_Yuv422) {
        static const tName orders[] = {{"yuyv", 0}, {"uyvy", 1}, {"yvyu", 2}, {"vyuy", 3}};
        const char *o = iGetStrOpt(inf, (P + "YUVOrder").c_str(), nullptr);
        if (!o || !*o) return Sensor_InitFail("%s: Missing parameter YUVOrder.", name);
        p->YUVOrder = lookup(o, orders, 4);
        if (p->YUVOrder < 0) return Sensor_KeyError(inf, (P + "YUVOrder").c_str(), "%s: Invalid channel order (yuv).", name);
        p->BitsPerChannel = 8;
        if (p->YRKMode) {
            if (!Sensor_Required(
                    [&] { p->BitsPerChannel = Sensor_Int(inf, (P + "BitsPerChannel").c_str()); }))
                return -1;
            if (p->BitsPerChannel != 8 && p->BitsPerChannel != 10 && p->BitsPerChannel != 12)
                return Sensor_KeyError(inf, (P + "BitsPerChannel").c_str(), "%s: Invalid bits per channel. Has to be 8, 10 or 12.",
                                       name);
        }
    }
    p->PivotDistance = static_cast<float>(iGetDblOpt(inf, (P + "PivotDistance").c_str(), 0.01));

    // the quantities' names, each line without its comment, as the client splits them by blanks
    std::string emb;
    if (const char **lines = iGetTxtOpt(inf, (P + "EmbeddedData").c_str())) {
        for (const char **l = lines; *l; l++) {
            // A line that holds nothing but a comment leaves an empty text and is dropped, so it
            // adds no stray blank to the list.
            const std::string line = iTextUncommented(*l);
            if (!line.empty()) emb.append(line).push_back(' ');
        }
        std::free(lines);
    }
    // One byte stays free for the terminator, so 511 characters are the limit, counting the blank
    // after each name.
    if (emb.size() > EmbeddedSize - 1)
        return Sensor_InitFail("%s: Max. no. of quantities for EmbeddedData reached", name);
    // The whole field is cleared before the copy, as emb brings no terminator and may be shorter
    // than what the record held before.
    std::memset(p->EmbeddedData, 0, sizeof p->EmbeddedData);
    std::memcpy(p->EmbeddedData, emb.data(), emb.size());

    static const tName cams[] = {{"PhysicallyBased", 0}, {"Classic", 1}};
    const char *cm = iGetStrOpt(inf, (P + "Exposure.CameraModel").c_str(), "PhysicallyBased");
    // From here on most keys have defaults. A missing text falls back to a valid name, so only a
    // wrong one ends the start.
    if ((p->ExposureCameraModel = lookup(cm, cams, 2)) < 0) {
        LogErrF(EC_Init, "%s: No valid Exposure.CameraModel %s", name, cm);
        return -1;
    }
    static const tName expModes[] = {{"Static", 0}, {"Logarithmic", 1}, {"Quadratic", 2}};
    const char *em = iGetStrOpt(inf, (P + "Exposure.Mode").c_str(), "Static");
    if ((p->ExposureMode = lookup(em, expModes, 3)) < 0) {
        LogErrF(EC_Init, "%s: No valid Exposure.Mode %s", name, em);
        return -1;
    }
    // stored as value, ISO, f-stop, shutter speed, adaptation time, luminance min, max
    static const char *const expKeys[7] = {"Value", "ISO", "FStop", "ShutterSpeed", "AdaptationTime",
                                           "LuminanceMin", "LuminanceMax"};
    // Position k belongs to expKeys[k], and it also fixes the place in the message, where putBlock
    // writes Exposure[k] at 304 + 4 * k. FStop, k = 2, defaults to 11 and goes to byte 312.
    // Reordering one list means reordering all.
    static const double expDefaults[7] = {1.5, 100, 11, 250, 1, 0.5, 10};
    for (int k = 0; k < 7; k++)
        p->Exposure[k] = static_cast<float>(iGetDblOpt(inf, (P + "Exposure." + expKeys[k]).c_str(), expDefaults[k]));
    static const tName tones[] = {{"None", 0}, {"LinearScale", 1}, {"Filmic", 2}};
    const char *tm = iGetStrOpt(inf, (P + "ToneMapping.Mode").c_str(), "None");
    if ((p->ToneMappingMode = lookup(tm, tones, 3)) < 0) {
        LogErrF(EC_Init, "%s: No valid ToneMapping.Mode %s", name, tm);
        return -1;
    }
    // Same scheme as the exposure values: keys, defaults and the message places from byte 336 on
    // share one order.
    static const char *const toneKeys[9] = {"MaxChannelValue", "LinearScale", "ShoulderScale",
                                            "LinearAngle",     "ToeScale",    "ToeNumerator",
                                            "ToeDenominator",  "WhiteLevel",  "SaturationRecovery"};
    static const double toneDefaults[9] = {1, 1, 0.3, 0.2, 0.01, 0.3, 1, 1, 0.75};
    for (int k = 0; k < 9; k++)
        p->ToneMapping[k] = static_cast<float>(iGetDblOpt(inf, (P + "ToneMapping." + toneKeys[k]).c_str(), toneDefaults[k]));
    copyText(inf, P + "StaticOccl.FName", p->StaticOccl, 8, &p->TooLong);
    copyText(inf, P + "ToneMapping.FName", p->ToneMappingF, 16, &p->TooLong);
    p->FlipMode = iGetIntOpt(inf, (P + "FlipMode").c_str(), 0);
    if (p->FlipMode < 0 || p->FlipMode > 2)
        return Sensor_KeyError(inf, (P + "FlipMode").c_str(), "%s: Invalid FlipMode (requires 0, 1 or 2).", name);
    p->ShowForces = iGetBoolOpt(inf, (P + "ShowForces").c_str(), 0) ? 1 : 0;
    p->ShowSensors = iGetBoolOpt(inf, (P + "ShowSensors").c_str(), 0) ? 1 : 0;
    // The keys of the embedded-data description sit one level deeper, under "EmbData.", while the
    // list of quantities read above does not.
    const std::string E = P + "EmbData.";
    copyText(inf, E + "Layout.FName", p->Layout, 32, &p->TooLong);
    copyText(inf, E + "Transl.FName", p->Transl, 64, &p->TooLong);
    static const tName ends[] = {{"big", 0}, {"little", 1}};
    if ((p->Endianness = lookup(iGetStrOpt(inf, (E + "Endianness").c_str(), "big"), ends, 2)) < 0)
        return Sensor_InitFail("%s: Invalid endianness (requires big or little).", name);
    p->SeparatorActive = iGetBoolOpt(inf, (E + "SeparatorActive").c_str(), 0) ? 1 : 0;
    p->SeparatorFirst = iGetBoolOpt(inf, (E + "SeparatorFirst").c_str(), 0) ? 1 : 0;
    p->Separator = iGetIntOpt(inf, (E + "Separator").c_str(), 0);
    p->Bitshift = iGetIntOpt(inf, (E + "Bitshift").c_str(), 0);
    if (p->Bitshift < 0 || p->Bitshift > 22)
        return Sensor_InitFail("%s: Invalid bitshift (requires 0 - 22).", name);
    p->StartTop = iGetIntOpt(inf, (E + "StartTop").c_str(), 0);
    p->StartBottom = iGetIntOpt(inf, (E + "StartBottom").c_str(), 0);

    static const tName modes[] = {{"Realistic", 0},        {"DepthGreyLinear", 2},  {"DepthGreyNonlinear", 3},
                                  {"DepthRGBLinear", 4},   {"DepthRawF32", 5},      {"DepthRawI16", 6},
                                  {"NormalsCamera", 7},    {"NormalsWorld", 8},     {"GBufferDepth", 10},
                                  {"GBufferNormal", 11},   {"GBufferAlbedo", 12},   {"GBufferShading", 13},
                                  {"GBufferLightmap", 14}, {"GBufferVelocity", 15}, {"SemanticLegacy", 20},
                                  {"SemanticId", 21},      {"SemanticRGB", 22},     {"InstanceID", 23},
                                  {"InstanceRGB", 24},     {"MaterialID", 25},      {"MaterialMSH", 26},
                                  {"MaterialHSV", 27}};
    // One bit per selected mode at the position of its table number: DepthGreyLinear (2) and
    // SemanticRGB (22) give 4 + 4194304 = 4194308. Naming a mode twice changes nothing, and an
    // empty selection stays 0.
    p->OutputModeSelection = 0;
    for (const tSensorTextEntry &e : Sensor_TextEntries(inf, (P + "OutputMode.Selection").c_str())) {
        const int bit = lookup(e.Text.c_str(), modes, 22);
        if (bit < 0) {
            LogErrF(EC_Init, "%s: Invalid value in OutputMode.Selection: '%s'.", name, e.Text.c_str());
            return -1;
        }
        p->OutputModeSelection |= uint64_t(1) << bit;
    }
    copyText(inf, P + "OutputMode.Config.FName", p->OutputModeConfig, 128, &p->TooLong);
    p->WeatherLensEnabled = iGetBoolOpt(inf, (P + "WeatherLensEnabled").c_str(), 1) ? 1 : 0;
    p->WeatherLensBlur = static_cast<float>(iGetDblOpt(inf, (P + "WeatherLensBlur").c_str(), 0.5));
    return 0;
}

// Reads camera i in dependent steps: mounting from the assembly entry, the parameter set it refers
// to, then the GPU-sensor client of its cluster. The client comes last because its permitted type
// depends on the YRK mode in the parameter set.
int readInstance(int i, const tSensorAssemblyEntry *e)
{
    tCameraRSIPriv *p = &cameraRSI_private[i];
    // copyText only adds bits, so a mark from an earlier start would otherwise block this camera
    // for good.
    p->TooLong = 0;
    char *name = p->Name;
    // Made first, since the error messages below identify the camera by it.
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
    // The assembly gives degrees; the record and the message hold radians.
    for (int k = 0; k < 3; k++) p->Orientation[k] = rot[k] * num::Deg2RadShort;
    if (SensorAssembly_GetPosInWin(e, p->PosInWindow) != 0)
        return Sensor_InitFail("%s: Error reading PosInWindow", name);
    char prefix[40];
    // The entry refers to its parameter set by number: reference 3 leads to keys that begin with
    // "Sensor.Param.3.".
    std::snprintf(prefix, sizeof prefix, "Sensor.Param.%d.", j);
    const tSensorParamInfo pi =
        getSensorParameterInfo(SensorAssembly_GetInfoFile(e), prefix,
                               InfoParam_GetFileId(InfoParam_FileType_Global, 0, 12), SensorParamKind_CameraRSI, name);
    if (!pi.Inf) return -1;
    if (readModel(p, pi.Inf, pi.Prefix, name) != 0) return -1;

    const tSensorClusterRef c = SensorAssembly_GetRefRSICluster(e);
    if (c.iCluster < 0 || c.FileId < 0)
        return Sensor_InitFail("%s: Error reading SensorCluster reference", name);
    p->ClusterKey = (static_cast<int64_t>(c.FileId) << 32) + c.iCluster;
    tRSIBinding &b = p->Bind;
    // Without an assignment function the result is the same as with no free client, and the start
    // fails with the message below.
    b.GPUSensor = RSI_SimCore.GPUSensor_Assign ? RSI_SimCore.GPUSensor_Assign(p->ClusterKey, GPUSensor_CameraRSI) : nullptr;
    if (!b.GPUSensor) return Sensor_InitFail("%s: Not enough free GPUSensors available", name);
    b.ClientType = SimCore_GPUSensor_GetClientType(b.GPUSensor);
    // The client type and the YRK mode have to agree: SimProg clients serve YRK cameras,
    // UserDefined clients the others. The two checks refuse the crossed pairs.
    if (b.ClientType == RSI_ClientSimProg && !p->YRKMode)
        return Sensor_InitFail("%s: Only ClientType UserDefined is valid when not in YRKMode!",
                               name);
    if (b.ClientType == RSI_ClientUserDefined && p->YRKMode)
        return Sensor_InitFail("%s: Only ClientType SimProg is valid when in YRKMode!", name);
    // Cycle data is set up for cameras this module triggers itself. YRK cameras are skipped by
    // CameraRSI_Calc and need none.
    if (!p->YRKMode) {
        SimCore_GPUSensor_GetLatency(b.GPUSensor, b.Latency);
        const int ct = SimCore_GPUSensor_GetCycleTime(b.GPUSensor);
        // Converts the client's cycle time in milliseconds to whole images per second, rounded
        // down: 40 gives 25 and 30 gives 33. A cycle time of zero gives 0 instead of a division by
        // zero.
        p->FrameRate = ct > 0 ? static_cast<int>(1000.0f / static_cast<float>(ct)) : 0;
        if (Sensor_CycleControl_SetParam(&b.CycleCtrl, ct, SimCore_GPUSensor_GetCycleOffset(b.GPUSensor), 0, 0,
                                         SimCore_GPUSensor_GetCycleMode(b.GPUSensor), Label) != 0)
            return Sensor_InitFail("%s: Cycle parameters are invalid", name);
    }
    // Clears the timing of an earlier run once all checks have passed.
    std::memset(static_cast<void *>(&CameraRSI[i]), 0, sizeof CameraRSI[i]);
    return 0;
}

// ---- messages ----

// Block of instance i; 0, or -1 after the error that keeps the message from going out.
int putBlock(unsigned char *b, int i, const tCameraRSIPriv *prev)
{
    const tCameraRSIPriv *p = &cameraRSI_private[i];
    // Message k belongs to bit k of TooLong, so the order must follow the bit values passed to
    // copyText: 1 for LightedOccl, 2 for Distortion, up to 128 for OutputModeConfig.
    static const char *const tooLong[] = {"%s: LightedOcclFName too large",  "%s: DistortionFName too large",
                                          "%s: ColorationModeFName too large", "%s: StaticOcclFName too large",
                                          "%s: ToneMappingFName too large",  "%s: LayoutFName too large",
                                          "%s: TranslFName too large",       "%s: OutputModeConfigFName too large"};
    // Reports the first text that is too long, before anything is written to the block.
    for (int k = 0; k < 8; k++)
        if (p->TooLong & (1 << k)) return Sensor_InitFail(tooLong[k], Label);
    if (std::strlen(p->Mount.name) >= RSI_NameSize)
        return Sensor_InitFail("%s: Sensor name too large", Label);
    // prev is the camera before this one in the same message, NULL for the first. Comparing
    // neighbours is enough, as equal neighbours make the whole row equal.
    if (p->YRKMode && prev && SimCore_GPUSensor_GetLayoutMode(p->Bind.GPUSensor) == Layout_Grid &&
        (p->Resolution[0] != prev->Resolution[0] || p->Resolution[1] != prev->Resolution[1]))
        return Sensor_InitFail("%s: Resolutions for cameras in one SensorCluster with LayoutMode "
                               "'grid' have to be equal.",
                               Label);
    // From here on the values go to fixed byte places, which are the layout the receiver reads.
    // Bytes no line writes, such as 372 to 387, rely on the caller having zeroed the block.
    RSI_PutInt(b, 1);
    RSI_PutInt(b + 4, SimCore_GPUSensor_GetID(p->Bind.GPUSensor));
    // A camera without a frame sends -1 in place of a mount-frame id.
    SensorMsg_PutMountFrame(b + 8, p->Mount.frame ? p->Mount.frame->id : -1);
    for (int k = 0; k < 3; k++) RSI_PutFloat(b + 20 + 4 * k, p->Mount.MountPos[k]);
    for (int k = 0; k < 3; k++) RSI_PutFloat(b + 32 + 4 * k, p->Orientation[k]);
    RSI_PutInt(b + 44, p->FrameRate);
    RSI_PutInt(b + 48, p->PosInWindow[0]);
    RSI_PutInt(b + 52, p->PosInWindow[1]);
    RSI_PutInt(b + 56, p->YRKMode);
    RSI_PutInt(b + 60, p->Resolution[0]);
    RSI_PutInt(b + 64, p->Resolution[1]);
    RSI_PutFloat(b + 68, p->FoV);
    RSI_PutFloat(b + 72, p->ClippingPlane[0]);
    RSI_PutFloat(b + 76, p->ClippingPlane[1]);
    RSI_PutInt(b + 80, p->LensType);
    RSI_PutFloat(b + 84, p->ImageScaling);
    RSI_PutInt(b + 88, p->FoVAdjustment);
    RSI_PutInt(b + 92, p->ImageFitMode);
    RSI_PutFloat(b + 96, p->NormalizationFactor);
    RSI_PutInt(b + 100, p->DistortionModel);
    for (int k = 0; k < 9; k++) RSI_PutFloat(b + 104 + 4 * k, p->DistortionCoeffs[k]);
    for (int k = 0; k < 5; k++) RSI_PutFloat(b + 140 + 4 * k, p->Vignetting[k]);
    RSI_PutFloat(b + 160, p->PrincipalPntOffset[0]);
    RSI_PutFloat(b + 164, p->PrincipalPntOffset[1]);
    RSI_PutFloat(b + 168, p->SensorNoise);
    RSI_PutFloat(b + 172, p->PixelSaturationThreshold);
    RSI_PutInt(b + 176, p->ColorationMode);
    RSI_PutInt(b + 180, p->OutputFormat);
    RSI_PutInt(b + 184, p->SRgbGammaCorrection);
    for (int k = 0; k < 12; k++) RSI_PutFloat(b + 188 + 4 * k, p->Sensitivity[k]);
    // Collected in an array because the four values lie side by side from byte 236 on; the order
    // of the list is the order in the message.
    const int ints1[4] = {p->SrcImgColDepth, p->Conversion, p->YUVOrder, p->BitsPerChannel};
    for (int k = 0; k < 4; k++) RSI_PutInt(b + 236 + 4 * k, ints1[k]);
    RSI_PutFloat(b + 252, p->PivotDistance);
    // Twelve consecutive values from byte 256 to 303. Inserting one would shift its successors
    // into the exposure values at 304.
    const int ints2[12] = {p->FlipMode,        p->ShowSensors, p->ShowForces,          p->Endianness,
                           p->SeparatorActive, p->Separator,   p->SeparatorFirst,      p->Bitshift,
                           p->StartTop,        p->StartBottom, p->ExposureCameraModel, p->ExposureMode};
    for (int k = 0; k < 12; k++) RSI_PutInt(b + 256 + 4 * k, ints2[k]);
    for (int k = 0; k < 7; k++) RSI_PutFloat(b + 304 + 4 * k, p->Exposure[k]);
    RSI_PutInt(b + 332, p->ToneMappingMode);
    for (int k = 0; k < 9; k++) RSI_PutFloat(b + 336 + 4 * k, p->ToneMapping[k]);
    // The camera's index in the instance arrays, the same kind of number CameraRSI_ResBuf_Extr
    // uses to find the record for a timing entry.
    RSI_PutInt(b + 388, i);
    RSI_PutName(b + 932, p->LightedOccl, TextSize);
    RSI_PutName(b + 1188, p->Distortion, TextSize);
    RSI_PutName(b + 1444, p->ObjectClassCfg, TextSize);
    RSI_PutName(b + 1700, p->EmbeddedData, EmbeddedSize);
    RSI_PutName(b + 2212, p->StaticOccl, TextSize);
    RSI_PutName(b + 2468, p->ToneMappingF, TextSize);
    RSI_PutName(b + 2724, p->Layout, TextSize);
    RSI_PutName(b + 2980, p->Transl, TextSize);
    RSI_PutName(b + 3236, p->Mount.name, RSI_NameSize);
    // The 64-bit selection goes out as two 32-bit words, low one first. SemanticRGB, bit 22, lies
    // in the low word.
    RSI_PutInt(b + 3272, static_cast<int32_t>(p->OutputModeSelection & 0xffffffffu));
    RSI_PutInt(b + 3276, static_cast<int32_t>(p->OutputModeSelection >> 32));
    RSI_PutName(b + 3280, p->OutputModeConfig, TextSize);
    RSI_PutInt(b + 3536, p->WeatherLensEnabled);
    RSI_PutFloat(b + 3540, p->WeatherLensBlur);
    return 0;
}

// Walks the cameras once and, at the first one of a cluster, gathers all later cameras with the
// same key. Clusters go out in the order of their first camera, and cameras keep their index order
// within a cluster. A block that fails ends the sending, while messages published before it are
// already out.
int sendConfig(int n)
{
    std::vector<int> done(static_cast<size_t>(n), 0), members;
    std::vector<unsigned char> m;
    for (int first = 0; first < n; first++) {
        // This camera went out with an earlier one of its cluster.
        if (done[static_cast<size_t>(first)]) continue;
        members.clear();
        for (int i = first; i < n; i++)
            if (cameraRSI_private[i].ClusterKey == cameraRSI_private[first].ClusterKey) {
                members.push_back(i);
                done[static_cast<size_t>(i)] = 1;
            }
        const int w = static_cast<int>(members.size());
        // Rounds up to whole messages: six cameras at four per message give (6 + 3) / 4 = 2, the
        // first with four blocks and the second with two.
        const int nMsgs = (w + CameraRSI_BlocksPerMsg - 1) / CameraRSI_BlocksPerMsg;
        for (int msg = 0; msg < nMsgs; msg++) {
            const int k = std::min<int>(CameraRSI_BlocksPerMsg, w - CameraRSI_BlocksPerMsg * msg);
            const int size = CameraRSI_CfgHeadSize + CameraRSI_CfgBlockSize * k;
            // Sized for the blocks actually present and filled with zeros again for each message,
            // so neither gaps nor short texts carry bytes of the one before.
            m.assign(static_cast<size_t>(size), 0);
            // The head carries the message number and the number of messages for this cluster; the
            // count of blocks follows at byte 24.
            RSI_PutHead(m.data(), SensorMsgId_CameraRSI, msg, nMsgs, Kind_Config, size);
            RSI_PutInt(m.data() + 24, k);
            for (int b = 0; b < k; b++) {
                const int i = members[static_cast<size_t>(CameraRSI_BlocksPerMsg * msg + b)];
                const tCameraRSIPriv *prev =
                    b > 0 ? &cameraRSI_private[members[static_cast<size_t>(CameraRSI_BlocksPerMsg * msg + b - 1)]] : nullptr;
                // Publishing comes after the loop, so a message with a faulty block does not go
                // out in part.
                if (putBlock(m.data() + CameraRSI_CfgHeadSize + CameraRSI_CfgBlockSize * b, i, prev) != 0) return -1;
            }
            SensorMsg_Publish(SensorMsgId_CameraRSI, m.data(), size);
        }
    }
    return 0;
}

// Room for one camera's timing entry in its client's largest message and buffer, the first
// camera of a client also for the head of the result.
void reserveTiming(tGPUSensor *gs)
{
    // A size of zero marks a client no camera has reserved for yet. Three cameras on one client
    // end up with 8 + 3 * 24 = 80 bytes, the size CameraRSI_ResBuf_Extr checks a result of three
    // entries against. Calling this twice for a camera would reserve its entry twice.
    if (SimCore_GPUSensor_GetMaxMsgSize(gs) == 0) {
        SimCore_GPUSensor_SetMaxMsgSize(gs, 8);
        SimCore_GPUSensor_SetBufSize(gs, 8);
    }
    SimCore_GPUSensor_SetMaxMsgSize(gs, SimCore_GPUSensor_GetMaxMsgSize(gs) + 24);
    SimCore_GPUSensor_SetBufSize(gs, SimCore_GPUSensor_GetBufSize(gs) + 24);
}

// Cameras 0 .. read - 1 of a failed start released: none keeps its record or its client (a
// camera holds no memory of its own).
void releaseInstances(int read)
{
    for (int i = 0; i < read; i++) {
        std::memset(static_cast<void *>(&CameraRSI[i]), 0, sizeof CameraRSI[i]);
        // Drops the client pointer and the cycle control together, so nothing refers to the client
        // after the failed start.
        cameraRSI_private[i].Bind = tRSIBinding{};
    }
}

void assignSyncGroups(int n)
{
    // Without active synchronisation there are no groups to join, and the start goes on unchanged.
    if (!RSI_SimCore.GPUSensor_ZidSyncIsActive || !RSI_SimCore.GPUSensor_ZidSyncIsActive()) return;
    const bool dbg = RSI_SimCore.GPUSensor_GetZidSyncDebug && RSI_SimCore.GPUSensor_GetZidSyncDebug();
    if (dbg) Log("SensorZidSync: Assign CameraRSI (YRK) GPUSensors to sync groups\n");
    for (int i = 0; i < n; i++) {
        const tCameraRSIPriv *p = &cameraRSI_private[i];
        // Cameras outside YRK mode are triggered by CameraRSI_Calc and stay out of the sync
        // groups.
        if (!p->YRKMode) continue;
        const int zid = SimCore_GPUSensor_GetZidID(p->Bind.GPUSensor);
        const int grp = RSI_SimCore.GPUSensor_AssignZidSyncGroup ? RSI_SimCore.GPUSensor_AssignZidSyncGroup(zid) : -1;
        // Not being given a group is no reason to fail the start: it is logged and the remaining
        // cameras are still assigned. A missing assignment function is treated the same way.
        if (grp < 0) {
            LogWarnF(EC_Init, "Failed to add GPUSensor A%d to sync group\n", zid);
            continue;
        }
        if (dbg) Log("SensorZidSync:     GPUSensor A%d -> %s\n", zid, ZidsSyncGroupGetName(grp));
    }
}

} // namespace

// ---- quantities ----

void cameraRSI_DeclQuants(int toDummy, int count)
{
    // The two performance quantities are declared only when their group is selected; the three
    // timing quantities are there for each camera.
    const int perf = SimCore_AddQuantsSelected("CameraRSI-MoviePerf");
    RSI_DeclQuants("Sensor.CameraRSI.", cameraRSI_private, count, [toDummy, perf](tDDefault *df, int i) {
        // Declaring with toDummy moves the quantities to one shared record, so the dictionary does
        // not keep pointing into camera records that are about to be cleared.
        tCameraRSI *q = toDummy ? &CameraRSIDummy : &CameraRSI[i];
        DDefFloat(df, "TimeStamp", "s", &q->TimeStamp, DDictPlace_None);
        DDefFloat(df, "FrameDeltaT", "s", &q->FrameDeltaT, DDictPlace_None);
        DDefFloat(df, "TotalDeltaT", "s", &q->TotalDeltaT, DDictPlace_None);
        if (perf) {
            DDefFloat(df, "RelativeStartTime", "s", &q->RelativeStartTime, DDictPlace_None);
            DDefFloat(df, "UpdateDeltaT", "s", &q->UpdateDeltaT, DDictPlace_None);
        }
    });
}

// ---- life cycle ----

int CameraRSI_Init(void)
{
    return RSI_InitModule(Label, CameraRSI_Cleanup, CameraRSI, cameraRSI_private, CameraRSICountMax);
}

// Takes the cameras out of use but keeps both arrays, whose memory is released through
// CameraRSI_Cleanup.
void cameraRSI_Delete(void)
{
    if (!CameraRSI || !cameraRSI_private) return;
    // Needs the old count, so it has to come before CameraRSICount is reset; with zero cameras no
    // quantity would be moved to the dummy.
    cameraRSI_DeclQuants(1, CameraRSICount);
    // Runs over the capacity and not the count, so records beyond the cameras in use are cleared
    // as well.
    for (int i = 0; i < CameraRSICountMax; i++)
        std::memset(static_cast<void *>(&CameraRSI[i]), 0, sizeof CameraRSI[i]);
    CameraRSICount = 0;
}

// Hands the shared start routine a table of this module's steps, together with the arrays and
// counts it works on. The entries are matched by position, so their order must follow
// tRSIModuleStart.
int CameraRSI_New(void)
{
    static const tRSIModuleStart start = {
        Label,
        SensorType_CameraRSI,
        CameraRSI_Init,
        cameraRSI_Delete,
        [](int i, int, const tSensorAssemblyEntry *e) { return readInstance(i, e); },
        nullptr,
        cameraRSI_DeclQuants,
        [](int n) {
            // Both steps use the client that readInstance bound, so they need all n cameras to be
            // read. Room is reserved once per camera, which lets cameras sharing a client add up
            // their entries.
            assignSyncGroups(n);
            for (int i = 0; i < n; i++) reserveTiming(cameraRSI_private[i].Bind.GPUSensor);
        },
        sendConfig,
        releaseInstances,
    };
    return RSI_New(start, CameraRSI, cameraRSI_private, CameraRSICountMax, CameraRSICount);
}

// Triggers the cameras in index order during simulation and does nothing in other states.
int CameraRSI_Calc(double)
{
    if (SimCore.State != SCState_Simulate) return 0;
    for (int i = 0; i < CameraRSICount; i++) {
        tCameraRSIPriv *p = &cameraRSI_private[i];
        // YRK cameras run in step with the sync group of their client and get no trigger from
        // here.
        if (p->YRKMode) continue;
        // Ends the cycle for the cameras that follow too, and tells the caller with -1.
        if (RSI_CycleTrigger(&p->Bind, &p->Mount) == SensorTrig_NotSim) return -1;
    }
    return 0;
}

// Nothing is released at this point; the records are cleared by cameraRSI_Delete, which the start
// table and the clean-up both receive.
int CameraRSI_Delete(void)
{
    return 0;
}

int CameraRSI_Cleanup(void)
{
    return RSI_CleanupModule(cameraRSI_Delete, CameraRSI, cameraRSI_private, CameraRSICountMax);
}

int CameraRSI_TriggerCalc(int index, int rxStart_ms, int rxEnd_ms, double *jobStartTime)
{
    // A valid index of a YRK camera is answered without a trigger. An index outside the range is
    // passed on, because YRKMode may only be read for an existing camera.
    if (index >= 0 && index < CameraRSICount && cameraRSI_private[index].YRKMode)
        return SensorTrig_NotSim;
    return RSI_TriggerIndex(cameraRSI_private, CameraRSICount, index, rxStart_ms, rxEnd_ms,
                            jobStartTime, Label);
}

int CameraRSI_ResBuf_Extr(tGPUSensor *gs)
{
    const unsigned char *buf = SimCore_GPUSensor_GetBuf(gs);
    // One message per job: the core keeps no end of its data, the buffer's size bounds it.
    const uint64_t size = SimCore_GPUSensor_GetBufSize(gs);
    // The entry count at byte 4 is read only when the buffer holds at least the 8-byte head;
    // otherwise N stays 0 and the size check below decides.
    const int N = buf && size >= 8 ? RSI_GetInt(buf + 4) : 0;
    // Negative counts are sorted out before the cast, and the 64-bit product cannot overflow. With
    // 80 bytes, N = 3 needs exactly 80 and passes, while N = 4 needs 104 and counts as corrupted.
    if (!buf || N < 0 || 8 + 24 * static_cast<uint64_t>(N) > size) {
        LogErrF(EC_GPUSensor, "%s: Result msg corrupted.", Label);
        SimCore_GPUSensor_Disable(gs, "Result msg corrupted");
        return -1;
    }
    // Kept for the log line below, which shows the last entry of the message. With N = 0 it prints
    // zeros.
    float last[5] = {0, 0, 0, 0, 0};
    for (int k = 0; k < N; k++) {
        // An entry is 24 bytes: five floats and then the camera index. Entry 2 starts at byte 8 +
        // 48 = 56, with its index at 76.
        const unsigned char *e = buf + 8 + 24 * k;
        float v[5];
        for (int q = 0; q < 5; q++) v[q] = static_cast<float>(RSI_GetFloat(e + 4 * q));
        std::memcpy(last, v, sizeof last);
        const int i = RSI_GetInt(e + 20);
        // An index without a camera skips that entry alone; the other entries of the message still
        // count.
        if (i < 0 || i >= CameraRSICount) continue;
        tCameraRSI &s = CameraRSI[i];
        // The order in the message differs from the order in which the quantities are declared:
        // start time, time stamp, update, frame, total.
        s.RelativeStartTime = v[0];
        s.TimeStamp = v[1];
        s.UpdateDeltaT = v[2];
        s.FrameDeltaT = v[3];
        s.TotalDeltaT = v[4];
    }
    if (simCore.LogFlags[SCLog_SyncCameraRSI])
        Log("SyncCameraRSI: Msg, cluster #%d, Time=%g, data: TimeStamp=%g Frame_dt=%g Total_dt=%g\n",
            SimCore_GPUSensor_GetID(gs), SimCore.Time, last[1], last[3], last[4]);
    // Called last, once everything needed has been copied out of the client's buffer. The
    // corrupted case above returns before it and disables the client instead.
    SimCore_GPUSensor_JobFinished(gs);
    return 0;
}

// ---- look-ups ----

namespace {
// Tells the shared look-up helpers where a private record keeps its body sensor, so they work
// without knowing the record type.
struct PrivBdy {
    const tBdySensor *operator()(const tCameraRSIPriv &p) const { return &p.Mount; }
};
} // namespace

int CameraRSI_FindIndexForName(const char *name)
{
    // Searches the private records, as the sensor name is part of the mounting there and not of
    // the public record.
    return SensorModule_FindIndexForName(Label, cameraRSI_private, CameraRSICount, name, PrivBdy{});
}

int CameraRSI_GetMountFrame(int i)
{
    return SensorModule_GetMountFrame(cameraRSI_private, CameraRSICount, i, PrivBdy{});
}

tInfo *CameraRSI_GetAssemblyInfoFile(int i)
{
    // Passes the sensor type along with the records, which the look-ups by name and by mount frame
    // do without.
    return SensorModule_GetAssemblyInfoFile(SensorType_CameraRSI, cameraRSI_private, CameraRSICount, i, PrivBdy{});
}

int CameraRSI_GetAssemblyInfoFileIndex(int i)
{
    return SensorModule_GetAssemblyInfoFileIndex(SensorType_CameraRSI, cameraRSI_private, CameraRSICount, i,
                                                 PrivBdy{});
}

tCameraRSI *CameraRSI_GetByIndex(int i)
{
    // Goes to the public array directly and so needs no access to the mounting. The pointer leads
    // to the live record that CameraRSI_ResBuf_Extr updates, not to a copy.
    return SensorModule_GetByIndex(CameraRSI, CameraRSICount, i);
}

// Radar sensor settings: the keys of an instance's parameter set read in their order with their
// checks and units, the values derived from them (wavelength, noise power, detection threshold),
// the antenna gain map and the cross-section maps read from their files' handles, and the class
// tables. Test-run start only.
#include "sensors/RadarSensor_Internal.h"

#include "core/num/LM.h"
#include "core/num/ObjectId.h"
#include "core/num/Vec3.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "sensors/SensorParam.h"
#include "sensors/Surrounding.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Turns text keys into checked numbers in the program's own units, and table files into lookup
// maps. The settings reader clears its result, then takes the keys in a fixed order, because later
// checks and derived values rest on earlier ones; the first key refused ends the reading and
// leaves the rest of the result cleared. The gain map is tested against a field of view in
// radians, which is how the settings hold it. Each map read owns a lookup handle that its free
// function gives back. The class check comes last in the chain: it works out which cross-section
// classes a surrounding set really contains and demands a map for those alone.
const char *const RadarRCSNames[RadarRCS_nClasses] = {"Pedestrian", "Bicycle", "Motorcycle",
                                                      "Car",        "Truck",   "GuardRailPost",
                                                      "User1",      "User2",   "User3"};
// Indexed by the same class number as RadarRCSNames, so the order of both must follow the class
// constants. A class added without an entry here would silently get 0, the value the three user
// classes hold.
const double RadarTransparency[RadarRCS_nClasses] = {0.95, 0.8, 0.3, 0.15, 0.05, 0.01, 0, 0, 0};
// Picked by ProbFalseAlarmIdx. The values rise with the index, and the range check in
// radarSensor_ReadSettings is what keeps the access inside the table.
const float RadarErfcinvPFA[Radar_nPFAIdx] = {0,        0.906194, 1.644976, 2.185124,
                                              2.629741, 3.015733, 3.361178, 3.676487,
                                              3.968284, 4.24109,  4.498147};

namespace {

constexpr const char *Label = "RadarSensor";
constexpr double KmH = 3.6;         // km/h per m/s
constexpr double Radar_TransmitPowerMax = 100; // the strongest transmit power taken [dBm]

// A required number: read, or the parameter reader's missing-key error and false.
bool required(tInfo *inf, const std::string &key, double *v)
{
    // The optional reader below would turn a missing key into its default 0, which many of the
    // later checks accept, so emptiness has to be caught first.
    if (iValueText(inf, key.c_str())[0] == '\0') {
        iGetDbl(inf, key.c_str()); // logs the missing key
        return false;
    }
    return iGetNumOpt(inf, key.c_str(), 0, v) >= 0;
}

// A required whole number within lo .. hi, as every count of the program reads one (a leading
// "0x" hexadecimal, a leading "0" octal: "040" is 32): 1 read; 0 the parameter reader's
// missing-key error; -1 a value that is none or lies beyond lo .. hi, for the caller's refusal.
int requiredWhole(tInfo *inf, const std::string &key, long lo, long hi, int *n)
{
    // The result is written only on a return of 1. Both callers pass limits that fit an int, so
    // the narrowing cast at the end loses nothing.
    const char *text = iValueText(inf, key.c_str());
    if (text[0] == '\0') {
        iGetDbl(inf, key.c_str()); // logs the missing key
        return 0;
    }
    long v = 0;
    if (iTextWhole(text, lo, hi, &v) != 1) return -1;
    *n = static_cast<int>(v);
    return 1;
}

} // namespace

// Returns 0 when every setting was accepted; otherwise the message is already logged and the
// result is only partly filled. A null prefix reads the keys without one. The temperature tempK is
// in kelvin and goes into the noise power alone.
int radarSensor_ReadSettings(tInfo *inf, const char *prefix, const char *name, double tempK,
                             tRadarSettings *s)
{
    *s = tRadarSettings{};
    const std::string P = prefix != nullptr ? prefix : "";
    auto key = [&P](const char *k) { return P + k; };
    // Takes the bare key and adds the prefix itself, so that the message points at the full key;
    // its result is handed straight back as the return value of the reader.
    auto refuse = [&](const char *k, const char *fmt, auto... args) {
        return Sensor_KeyError(inf, key(k).c_str(), fmt, args...);
    };
    double v = 0;

    const int nObj = requiredWhole(inf, key("MaxNumObj"), 0, Radar_MaxNumObjMax, &s->MaxNumObj);
    // A 0 here means that the missing key has been logged already, so only the negative result
    // gets a message of its own.
    if (nObj == 0) return -1;
    if (nObj < 0) return refuse("MaxNumObj", "%s: MaxNumObj must be in [0, 2000]!", Label);

    if (!required(inf, key("Frequency"), &v)) return -1;
    // The checks are written as a negated "good" condition on purpose: each comparison with NaN is
    // false, so NaN is refused too. Turned round to v <= 0 the test would let it through.
    if (!(v > 0 && std::isfinite(v)))
        return refuse("Frequency", "%s: Freqency must have a positive non-zero value!", Label);
    // The key is in GHz, the stored value in Hz: 77 becomes 7.7e10 Hz, which gives a wavelength of
    // about 3.9 mm. The check above keeps the division away from zero.
    s->Frequency = v * 1e9;
    s->Wavelength = Radar_SpeedOfLight / s->Frequency;

    if (!required(inf, key("Range_max"), &s->Range_max)) return -1;
    if (!(s->Range_max > 0 && std::isfinite(s->Range_max)))
        return refuse("Range_max", "%s: max. range must have a positive non-zero value", name);
    if (!required(inf, key("Range_min"), &s->Range_min)) return -1;
    // Zero is accepted as a minimum range. An infinite value passes this line but not the next
    // test, since Range_max is known to be finite by then; that is why Range_max is read first.
    if (!(s->Range_min >= 0)) return refuse("Range_min", "%s: min. range must be positive", name);
    if (!(s->Range_min < s->Range_max))
        return refuse("Range_min", "%s: max. range must be greater than min. range", name);

    double fov[2] = {0, 0};
    int rows = 0;
    if (iValueText(inf, key("FoV").c_str())[0] == '\0') {
        iGetDbl(inf, key("FoV").c_str());
        return -1;
    }
    // Exactly one row of two finite numbers is taken; a second row is refused like a malformed
    // value.
    if (iGetTable(inf, key("FoV").c_str(), fov, 2, 2, &rows) != 0 || rows != 1 ||
        iValuesFinite(inf, key("FoV").c_str(), fov, 2) != 0)
        return refuse("FoV", "%s: field of view must have a positive non-zero value", name);
    // The limits apply in degrees, before the conversion: 180 itself still passes and is stored as
    // about 3.1416 rad.
    for (int k = 0; k < 2; k++) {
        if (!(fov[k] > 0))
            return refuse("FoV", "%s: field of view must have a positive non-zero value", name);
        if (fov[k] > 180) return refuse("FoV", "%s: maximum field of view is 180deg", name);
        s->FoV[k] = fov[k] * num::Deg2RadShort;
    }

    if (!required(inf, key("AccuracyAzimuth"), &v)) return -1;
    s->AccuracyAzimuth = v * num::Deg2RadShort;
    if (!(s->AccuracyAzimuth > 0))
        return refuse("AccuracyAzimuth", "%s: AccuracyAzimuth  must have a positive non-zero value",
                      Label);
    // The accuracies are the bounds of the measurement's noise: none below 0.
    if (!required(inf, key("AccuracyDistance"), &s->AccuracyDistance)) return -1;
    if (!(s->AccuracyDistance >= 0))
        return refuse("AccuracyDistance", "%s: AccuracyDistance must not be negative", Label);
    if (!required(inf, key("AccuracySpeed"), &v)) return -1;
    if (!(v >= 0)) return refuse("AccuracySpeed", "%s: AccuracySpeed must not be negative", Label);
    // Speeds come in km/h and are kept in m/s: an accuracy of 1.8 is stored as 0.5.
    // ResolutionSpeed below is treated alike.
    s->AccuracySpeed = v / KmH;

    if (!required(inf, key("ResolutionAzimuth"), &v)) return -1;
    // The limit is compared in degrees, the unit of the key; the smallest value accepted is stored
    // as about 1.7e-7 rad.
    if (!(v >= 1e-5))
        return refuse("ResolutionAzimuth", "%s: ResolutionAzimuth can not be smaller than 1e-5",
                      Label);
    s->ResolutionAzimuth = v * num::Deg2RadShort;
    // The cells the radar resolves have a size: one of none would separate every point.
    if (!required(inf, key("ResolutionDistance"), &s->ResolutionDistance)) return -1;
    if (!(s->ResolutionDistance > 0))
        return refuse("ResolutionDistance",
                      "%s: ResolutionDistance must have a positive non-zero value", Label);
    if (!required(inf, key("ResolutionSpeed"), &v)) return -1;
    if (!(v > 0))
        return refuse("ResolutionSpeed", "%s: ResolutionSpeed must have a positive non-zero value",
                      Label);
    s->ResolutionSpeed = v / KmH;
    if (!required(inf, key("Separability"), &s->Separability)) return -1;
    if (!(s->Separability >= 0))
        return refuse("Separability", "%s: Separability must not be negative", Label);

    // Power in dBm: no transmitter reaches 100 dBm (10 MW), and the signal's power in watts
    // would leave the numbers beyond it. Losses and the noise figure are never below 0 dB.
    if (!required(inf, key("TransmitPower"), &s->TransmitPower)) return -1;
    // There is no lower limit, because a negative dBm value is a valid small power: -10 dBm is 0.1
    // mW.
    if (!(s->TransmitPower <= Radar_TransmitPowerMax))
        return refuse("TransmitPower", "%s: TransmitPower beyond %g dBm", Label,
                      Radar_TransmitPowerMax);
    if (!required(inf, key("SystemLosses"), &s->SystemLosses)) return -1;
    if (!(s->SystemLosses >= 0))
        return refuse("SystemLosses", "%s: SystemLosses must not be negative (a loss in dB)",
                      Label);
    if (!required(inf, key("NoiseBandWidth"), &s->NoiseBandWidth)) return -1;
    if (!(s->NoiseBandWidth > 0))
        return refuse("NoiseBandWidth", "%s: NoiseBandWidth must have a positive non-zero value",
                      Label);
    if (!required(inf, key("NoiseFigure"), &s->NoiseFigure)) return -1;
    if (!(s->NoiseFigure >= 0))
        return refuse("NoiseFigure", "%s: NoiseFigure must not be negative (no receiver adds "
                      "less noise than none)", Label);
    // Thermal noise k*T*B in decibels plus the noise figure. With 290 K, a bandwidth of 1e6 Hz and
    // a figure of 5, k*T*B is about 4e-15 W, so -144 + 5 = -139. The reference is 1 W, whereas
    // TransmitPower refers to 1 mW: the two differ by 30 dB and must not be combined directly. The
    // bandwidth check above keeps the logarithm's argument positive, given a positive tempK.
    s->NoisePower = 10 * std::log10(Radar_Boltzmann * tempK * s->NoiseBandWidth) + s->NoiseFigure;

    const int nPFA = requiredWhole(inf, key("ProbFalseAlarmIdx"), 0, Radar_nPFAIdx - 1,
                                   &s->ProbFalseAlarmIdx);
    if (nPFA == 0) return -1;
    if (nPFA < 0)
        return refuse("ProbFalseAlarmIdx", "%s: ProbFalseAlarmIdx not in valid range [%d, %d]",
                      Label, 0, Radar_nPFAIdx - 1);
    s->ErfcinvPFA = RadarErfcinvPFA[s->ProbFalseAlarmIdx];
    if (!required(inf, key("ProbDetectMin"), &s->ProbDetectMin)) return -1;
    if (!(s->ProbDetectMin >= 0 && s->ProbDetectMin <= 1))
        return refuse("ProbDetectMin", "%s: ProbDetectMin is a probability in [0, 1]", Label);

    // Optional and on by default; any whole number is taken, and radarSensor_CheckRCSClasses
    // treats each value other than 0 as on.
    if (iGetIntIn(inf, key("DetectRoadObjs").c_str(), 1, INT_MIN, INT_MAX, &s->DetectRoadObjs) < 0)
        return -1;
    // Only the pointer is stored, no copy of the text is made, so the name lives no longer than
    // the string iGetStrOpt returned.
    s->GainFName = iGetStrOpt(inf, key("Gain.FName").c_str(), "");
    if (s->GainFName == nullptr || s->GainFName[0] == '\0')
        return refuse("Gain.FName", "%s: missing file - antenna gain map!", Label);

    // Read as a number and compared before the cast, so that 0.5 is refused instead of being cut
    // down to 0.
    if (iGetNumOpt(inf, key("FalsePosActive").c_str(), 0, &v) < 0) return -1;
    if (v != 0 && v != 1)
        return refuse("FalsePosActive", "%s: FalsePosActive has to be 0 or 1!", Label);
    s->FalsePosActive = (int)v;
    // The clutter mean is looked at only when false positives are on; otherwise a bad value under
    // that key goes unnoticed and the field keeps its cleared value.
    if (s->FalsePosActive) {
        if (iGetNumOpt(inf, key("ClutterObjMean").c_str(), 5, &s->ClutterObjMean) < 0) return -1;
        if (!(s->ClutterObjMean >= 0 && s->ClutterObjMean <= double(Radar_ClutterObjMeanMax)))
            return refuse("ClutterObjMean", "%s: ClutterObjMean must be in [0, %d]!", Label,
                          Radar_ClutterObjMeanMax);
    }
    return 0;
}

// Counts the bounds that the length exceeds, giving a class from 0 to 7. A length of 4.5 exceeds
// 0, 0.5, 2 and 4, so it is class 4; exactly 4 stays in class 3. Zero or less gives 0, anything
// above 20 gives 7.
int radarSensor_LengthClass(double length)
{
    const double bound[7] = {0, 0.5, 2, 4, 6, 10, 20};
    int c = 0;
    while (c < 7 && length > bound[c]) c++;
    return c;
}

// The same counting as for the length, with its own bounds: 1.8 exceeds 0, 0.5 and 1 and is class
// 3, while anything above 6 is class 7.
int radarSensor_WidthClass(double width)
{
    const double bound[7] = {0, 0.5, 1, 2, 3, 4, 6};
    int c = 0;
    while (c < 7 && width > bound[c]) c++;
    return c;
}

// ---- maps ----

namespace {

// Two numbers of a key into v (deg to rad); 1 read, 0 missing or empty, -1 not two numbers as a
// whole (a tail such as "20 10x" is refused, as the readers' one grammar has it).
int twoAngles(tInfo *inf, const char *key, double v[2])
{
    const int r = Sensor_ReadPair(inf, key, v);
    // The conversion must not run for 0 or -1, as no complete pair has been read then; the callers
    // tell the two apart.
    if (r <= 0) return r;
    v[0] *= num::Deg2RadShort;
    v[1] *= num::Deg2RadShort;
    return 1;
}

// A one-column table as a new vector, scaled; empty when missing.
std::vector<double> column(tInfo *inf, const char *key, double scale)
{
    int rows = 0;
    // The table is allocated for the caller, so it is copied and freed here. Callers can't tell a
    // missing key from a table without rows: both come back as an empty vector.
    double *t = iGetTableOpt2(inf, key, nullptr, 1, &rows);
    std::vector<double> v;
    if (t != nullptr)
        for (int i = 0; i < rows; i++) v.push_back(t[i] * scale);
    std::free(t);
    return v;
}

// Only the exact text "deg" converts; a missing key or any other spelling, such as "Deg", leaves
// the angles as radians.
double angleScale(tInfo *inf, const char *key)
{
    const char *type = iGetStrOpt(inf, key, "rad");
    return type != nullptr && std::strcmp(type, "deg") == 0 ? num::Deg2RadShort : 1.0;
}

// Fills the result step by step and returns at the first failure without tidying up;
// radarSensor_ReadGainMap, its only caller, frees what was made. The field of view must be in
// radians, like the axes after scaling.
int gainMap(tInfo *inf, const double fov[2], tRadarGainMap *out)
{
    const char *ident = iGetStrOpt(inf, "FileIdent", "");
    if (ident == nullptr || std::strcmp(ident, "Vantorix-AntennaGainMap") != 0) {
        LogErrF(EC_Init, "%s: Wrong file type for antenna gain map", Label);
        return -1;
    }
    // A missing ScanRange (0) is accepted; only a malformed one ends the reading.
    if (twoAngles(inf, "ScanRange", out->ScanRange) < 0) {
        return Sensor_KeyError(inf, "ScanRange", "%s: Wrong ScanRange parameters!", Label);
    }
    const int beam = twoAngles(inf, "BeamWidth", out->BeamWidth);
    if (beam < 0) {
        return Sensor_KeyError(inf, "BeamWidth", "%s: Wrong BeamWidth parameters!", Label);
    }
    if (beam == 0) { // a map of the former kind: the beam from the fields of view
        out->BeamWidth[0] = iGetDblOpt(inf, "AzimuthFoV", 20) * num::Deg2RadShort;
        out->BeamWidth[1] = iGetDblOpt(inf, "ElevationFoV", 15) * num::Deg2RadShort;
        LogWarnF(EC_Init, "%s: using outdated antenna gain map!", Label);
    }
    // The message has to name the key the bad value came from: BeamWidth if that was read,
    // otherwise whichever of the two older keys is at fault, azimuth first.
    if (!(out->BeamWidth[0] > 0 && out->BeamWidth[1] > 0))
        return Sensor_KeyError(inf, beam == 0 ? (out->BeamWidth[0] > 0 ? "ElevationFoV" : "AzimuthFoV") : "BeamWidth",
                               "%s: BeamWidth must have a positive non-zero value", Label);
    out->AntennaEff = iGetDblOpt(inf, "AntennaEff", 1);
    if (!(out->AntennaEff > 0))
        return Sensor_KeyError(inf, "AntennaEff", "%s: Antenna Efficiency must have a positive non-zero value", Label);
    const double scale = angleScale(inf, "Type");
    const std::vector<double> az = column(inf, "Azimuth", scale);
    if (az.empty()) {
        LogErrF(EC_Init, "%s: couldn't read Azimuth", Label);
        return -1;
    }
    const std::vector<double> el = column(inf, "Elevation", scale);
    if (el.empty()) {
        LogErrF(EC_Init, "%s: couldn't read Elevation", Label);
        return -1;
    }
    const int nAz = (int)az.size(), nEl = (int)el.size();
    int rows = 0;
    // One column per elevation and one row per azimuth, so the value for (iEl, iAz) sits at iEl *
    // nAz + iAz. With 3 azimuths and 2 elevations, element 4 is the second azimuth at the second
    // elevation. Another row count would shift all values, hence the test against nAz.
    double *gain = iGetTableOpt2(inf, "Gain", nullptr, nEl, &rows); // column-major: [iEl][iAz]
    if (gain == nullptr || rows != nAz) {
        std::free(gain);
        LogErrF(EC_Init, "%s: AntennaGainMap: Can't get mapping data, %d columns, key 'Gain'",
                Label, nEl);
        return -1;
    }
    const std::vector<float> z(gain, gain + nAz * nEl);
    std::free(gain);
    out->Map = LM2DInit2(az.data(), nAz, el.data(), nEl, z.data(), LM_FORM_BREAKPOINTS,
                         LM_FORM_BREAKPOINTS);
    if (out->Map == nullptr) {
        LogErrF(EC_Init, "%s: AntennaGainMap: LM2DInit failed", Label);
        return -1;
    }
    // The coverage counts symmetrically about 0, from the shorter side: an azimuth axis from -60
    // to 50 deg covers 2 * 50 = 100 deg, so a 110 deg field of view is refused although the axis
    // spans 110. An axis wholly on one side of 0 gives a negative width and fails as well. Both
    // ends are taken by position, so the axes must ascend.
    const double wAz = 2 * std::min(-az.front(), az.back()),
                 wEl = 2 * std::min(-el.front(), el.back());
    if (wAz < fov[0] || wEl < fov[1]) {
        LogErrF(EC_Init, "%s: AntennaGainMap not defined for the entire field of view", Label);
        return -1;
    }
    return 0;
}

} // namespace

// A null handle counts as a failed read. On failure the lookup handle is already released and Map
// is null, so the caller has nothing to free.
int radarSensor_ReadGainMap(tInfo *inf, const double fov[2], tRadarGainMap *out)
{
    *out = tRadarGainMap{};
    out->AntennaEff = 1;
    if (inf != nullptr && gainMap(inf, fov, out) == 0) return 0;
    radarSensor_FreeGainMap(out);
    LogErrF(EC_Init, "%s: couldn't read antenna gain map file!", Label);
    return -1;
}

// Resetting the pointer keeps a second call from deleting the same map twice. It also runs with no
// map at all when gainMap fails before building one.
void radarSensor_FreeGainMap(tRadarGainMap *map)
{
    LM2DDelete(map->Map);
    map->Map = nullptr;
}

// Creating the map is the last step that can fail, so after an error Map is null and nothing is
// left to release.
int radarSensor_ReadRCSMap(tInfo *inf, tRadarRCSMap *out)
{
    *out = tRadarRCSMap{};
    const char *ident = iGetStrOpt(inf, "FileIdent", "");
    if (ident == nullptr || std::strcmp(ident, "Vantorix-RCS Map") != 0) {
        LogErrF(EC_Init, "%s: RCS map of wrong file type (FileIdent '%s')", Label,
                ident ? ident : "");
        return -1;
    }
    const std::vector<double> az = column(inf, "Azim.data", angleScale(inf, "Azim.type"));
    if (az.empty()) {
        LogErrF(EC_Init, "%s: couldn't read Azim.data!", Label);
        return -1;
    }
    const std::vector<double> rcs = column(inf, "AzimRCS.data", 1.0);
    if (rcs.empty()) {
        LogErrF(EC_Init, "%s: couldn't read AzimRCS.data!", Label);
        return -1;
    }
    const char *type = iGetStrOpt(inf, "AzimRCS.type", "");
    // Only the kind of scale is recorded; the table's values stay as they are in the file, and
    // whoever evaluates the map has to apply Scale. An absent or unknown type counts as linear.
    out->Scale = type && std::strcmp(type, "10log10") == 0   ? RadarRCS_10log10
                 : type && std::strcmp(type, "20log10") == 0 ? RadarRCS_20log10
                                                             : RadarRCS_Linear;
    const std::vector<float> y(rcs.begin(), rcs.end());
    // Axis and values must pair up one to one; a length mismatch takes the same error path as a
    // map that could not be created.
    out->Map = az.size() == y.size()
                   ? LMInit2(az.data(), y.data(), (int)az.size(), LM_FORM_BREAKPOINTS)
                   : nullptr;
    if (out->Map == nullptr) {
        LogErrF(EC_Init, "%s: couldn't create lin. RCS-map (azimuth)!", Label);
        return -1;
    }
    return 0;
}

void radarSensor_FreeRCSMap(tRadarRCSMap *map)
{
    LMDelete(map->Map);
    map->Map = nullptr;
}

// ---- candidates of a surrounding set ----

int radarSensor_ItemRCSClass(const tSurroundingObj *o, int *cls)
{
    // A traffic object carries its own class, with -1 meaning none (result 0). Any other number
    // outside the class range gives -1. The class is written only when the result is 1.
    if (o->ObjKind == ObjIdType_Traffic) {
        if (o->RCSClass == -1) return 0;
        if (o->RCSClass < 0 || o->RCSClass >= RadarRCS_nClasses) return -1;
        *cls = o->RCSClass;
        return 1;
    }
    switch (o->Type) {
    case -1:
        return 0;
    case 10:
    case 11:
    case 12:
    case 20:
    case 21:
    case 22:
    case 23:
    case 30:
    case 31:
    case 32:
    case 40:
    case 50:
    case 60:
        *cls = RadarRCS_GuardRailPost;
        return 1;
    // Any type not listed counts as a car, so a surrounding set with a new kind of road object
    // asks for the car map.
    default:
        *cls = RadarRCS_Car;
        return 1;
    }
}

// Runs in two passes: the first marks the classes that occur, the second demands a map for each
// one marked. A missing map for a class that does not occur is therefore no error.
int radarSensor_CheckRCSClasses(const tSurrounding *set, int detectRoadObjs,
                                const tRadarRCSMap maps[RadarRCS_nClasses])
{
    bool occurs[RadarRCS_nClasses] = {};
    for (int seg : {SurSeg_Traffic, SurSeg_RoadObj}) {
        // The whole capacity is walked, since unused slots may lie between used ones; they are
        // recognised by a negative ObjId. A segment that was not allocated is passed over.
        for (int i = 0; set->Seg[seg] != nullptr && i < set->Capacity[seg]; i++) {
            const tSurroundingObj &o = set->Seg[seg][i];
            if (o.ObjId < 0 || !o.InRange) continue;
            // signs, lights and their mounts are seen by their own sensors
            if (o.ObjKind == ObjIdType_RoadObj &&
                (!detectRoadObjs || o.Type == 10 || o.Type == 11 || o.Type == 12))
                continue;
            int cls = -1;
            const int rc = radarSensor_ItemRCSClass(&o, &cls);
            if (rc < 0) {
                LogErrF(EC_Init, "Object has an invalid RCS-Class assigned.");
                return -1;
            }
            if (rc > 0) occurs[cls] = true;
        }
    }
    for (int c = 0; c < RadarRCS_nClasses; c++)
        if (occurs[c] && maps[c].Map == nullptr) {
            LogErrF(EC_Init, "RCS-Map \"%s\" missing!", RadarRCSNames[c]);
            return -1;
        }
    return 0;
}

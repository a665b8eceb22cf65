// Radar sensor settings: a full parameter set read into its units with the derived wavelength,
// thermal noise power (kTB: -144 dBW in 1 MHz at 290 K) and detection threshold (erfc of the
// table's entries gives back 2·10^-i); every refused value with its message, the borders that
// are still accepted; the length and width classes at their bounds; antenna gain and cross-
// section maps: values between breakpoints by hand, the coverage of the field of view, the
// former map kind, and each refused map with its message.
#include "sensors/RadarSensor_Internal.h"

#include "core/num/LM.h"
#include "core/num/ObjectId.h"
#include "sensors/Surrounding.h"
#include "core/rt/Log.h"
#include "infofile/Info.h"

#include "tests/common/LogCatch_TestUtil.h"
#include "tests/sensors/RadarSensor_TestUtil.h"
#include "tests/sensors/SensorScene_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <string>
#include <vector>

namespace {

// The tests compare angles such as 20 * Deg with EXPECT_EQ, so this constant needs the very digits
// the reader multiplies by. A full-precision pi/180 differs from the tenth decimal on and would
// fail those checks.
constexpr double Deg = 0.017453292;
const char *const Prefix = "Sensor.Param.0.";

// Holds one parameter set per test and catches the log while the test runs. Tests that go through
// a table call SetUp themselves for each row and delete Inf at the row's end. They must leave a
// live Inf behind, because TearDown deletes it again.
class RadarSettingsTest : public ::testing::Test {
  protected:
    // Owned by the fixture: made in SetUp, deleted in TearDown.
    tInfo *Inf = nullptr;
    void SetUp() override
    {
        LogCatch::start();
        Inf = InfoNew();
        // a shorter, narrower and finer radar of less power than the usual one
        sensorScene_radarParams(Inf, {{"Range_max", "200"},
                                      {"FoV", "20 10"},
                                      {"AccuracyAzimuth", "0.1"},
                                      {"AccuracyDistance", "0.1"},
                                      {"TransmitPower", "10"}});
    }
    void TearDown() override
    {
        InfoDelete(Inf);
        // Any error still in the log fails the test. A test that provokes an error therefore has
        // to take it out with LogCatch::take before it ends.
        const auto errs = LogCatch::take(LogKind_Err, false);
        LogOutputHook = nullptr;
        // The streamed text is evaluated only when the expectation fails, so front() is not
        // reached on an empty vector.
        EXPECT_TRUE(errs.empty()) << errs.front();
    }
    // The key is given without the prefix: "FoV" becomes "Sensor.Param.0.FoV". An entry SetUp has
    // already made is replaced.
    void set(const char *key, const char *value)
    {
        InfoSetStr(Inf, (std::string(Prefix) + key).c_str(), value);
    }
    // Returns the reader's code: 0 when the set is accepted, -1 when a value is refused. The
    // default of 290 K is the temperature for which the noise figures in the tests are worked out.
    int read(tRadarSettings *s, double tempK = 290)
    {
        return radarSensor_ReadSettings(Inf, Prefix, "RadarSensor 0", tempK, s);
    }
};

TEST_F(RadarSettingsTest, AFullSetInItsUnits)
{
    tRadarSettings s{};
    ASSERT_EQ(read(&s), 0);
    EXPECT_EQ(s.MaxNumObj, 32);
    EXPECT_EQ(s.Frequency, 77e9);
    // 299792458 m/s / 77e9 Hz = 3.8934e-3 m, which lies within the 1e-6 allowed.
    EXPECT_NEAR(s.Wavelength, 3.893e-3, 1e-6); // 77 GHz: 3.9 mm
    EXPECT_EQ(s.FoV[0], 20 * Deg);
    EXPECT_EQ(s.FoV[1], 10 * Deg);
    EXPECT_EQ(s.AccuracyAzimuth, 0.1 * Deg);
    // 0.1 m/s is 0.36 km/h and 0.2 m/s is 0.72 km/h. The conversion may round in the last digit,
    // so these two are not compared for equality as the angles are.
    EXPECT_NEAR(s.AccuracySpeed, 0.1, 1e-15); // km/h to m/s
    EXPECT_NEAR(s.ResolutionSpeed, 0.2, 1e-15);
    EXPECT_EQ(s.ResolutionAzimuth, 1 * Deg);
    // Thermal noise: -174 dBm/Hz at 290 K, so -144 dBW in 1 MHz; the noise figure adds on.
    EXPECT_NEAR(s.NoisePower, -144.0, 0.05);
    set("NoiseFigure", "12");
    // The second reading goes into the same struct, so NoisePower has to be computed anew. kTB is
    // 1.38e-23 * 290 * 1e6 = 4.0e-15 W, or -143.98 dBW; 12 dB more gives -131.98, inside the 0.05
    // dB allowed.
    ASSERT_EQ(read(&s), 0);
    EXPECT_NEAR(s.NoisePower, -132.0, 0.05);
    EXPECT_EQ(s.ProbFalseAlarmIdx, 6);
    // The reader stores the table's entry next to the index, so a change of the index has to bring
    // the threshold with it.
    EXPECT_EQ(s.ErfcinvPFA, RadarErfcinvPFA[6]);
    EXPECT_EQ(s.DetectRoadObjs, 1);
    EXPECT_STREQ(s.GainFName, "Radar_AntennaGain");
    EXPECT_EQ(s.FalsePosActive, 0);
    // With false targets off the clutter mean stays 0 and not at its default of 5;
    // ClutterMeanOnlyWithFalseTargets shows the other case.
    EXPECT_EQ(s.ClutterObjMean, 0);
}

// The detection thresholds: erfc of entry i is the false-alarm share 2·10^-i; entry 0 is 0.
TEST(RadarTables, ThresholdsInvertTheComplementaryErrorFunction)
{
    // Entry 0 does not follow the formula: 2·10^0 = 2 is the limit of erfc at minus infinity. The
    // loop below therefore starts at 1.
    EXPECT_EQ(RadarErfcinvPFA[0], 0.0f);
    // The ratio is compared with 1 to make the tolerance relative. At i = 10 the share is 2e-10,
    // and an absolute tolerance of 2e-5 would accept nearly any large threshold.
    for (int i = 1; i < Radar_nPFAIdx; i++)
        EXPECT_NEAR(std::erfc(RadarErfcinvPFA[i]) / (2 * std::pow(10.0, -i)), 1, 2e-5) << i;
    EXPECT_STREQ(RadarRCSNames[RadarRCS_Motorcycle], "Motorcycle");
    EXPECT_STREQ(RadarRCSNames[RadarRCS_GuardRailPost], "GuardRailPost");
}

// Each refused value ends the reading with its message; the borders still accepted.
TEST_F(RadarSettingsTest, RefusedValuesAndAcceptedBorders)
{
    // Each row changes one key of the set made in SetUp, so the other values count too: Range_min
    // 200 is refused because it equals the Range_max of 200 set there. Likewise an FoV of 181 is
    // refused while 180 still passes.
    const struct {
        const char *Key, *Value;
        // Compared as the start of the logged error only; the key is looked for separately.
        const char *Msg; // nullptr: accepted
    } rows[] = {
        {"MaxNumObj", "2001", "RadarSensor: MaxNumObj must be in [0, 2000]!"},
        {"MaxNumObj", "-1", "RadarSensor: MaxNumObj must be in [0, 2000]!"},
        {"MaxNumObj", "2.5", "RadarSensor: MaxNumObj must be in [0, 2000]!"},
        {"MaxNumObj", "32x", "RadarSensor: MaxNumObj must be in [0, 2000]!"},
        {"MaxNumObj", "04000", "RadarSensor: MaxNumObj must be in [0, 2000]!"}, // 2048
        {"MaxNumObj", "0", nullptr},
        {"MaxNumObj", "2000", nullptr},
        {"Frequency", "0", "RadarSensor: Freqency must have a positive non-zero value!"},
        {"Range_max", "0", "RadarSensor 0: max. range must have a positive non-zero value"},
        {"Range_min", "-1", "RadarSensor 0: min. range must be positive"},
        {"Range_min", "200", "RadarSensor 0: max. range must be greater than min. range"},
        {"Range_min", "0", nullptr},
        {"FoV", "0 10", "RadarSensor 0: field of view must have a positive non-zero value"},
        {"FoV", "20 -1", "RadarSensor 0: field of view must have a positive non-zero value"},
        {"FoV", "181 10", "RadarSensor 0: maximum field of view is 180deg"},
        {"FoV", "180 180", nullptr},
        {"AccuracyAzimuth", "0",
         "RadarSensor: AccuracyAzimuth  must have a positive non-zero value"},
        {"ResolutionAzimuth", "0.99e-5",
         "RadarSensor: ResolutionAzimuth can not be smaller than 1e-5"},
        {"ResolutionAzimuth", "1e-5", nullptr},
        {"NoiseBandWidth", "0", "RadarSensor: NoiseBandWidth must have a positive non-zero value"},
        {"ProbFalseAlarmIdx", "11", "RadarSensor: ProbFalseAlarmIdx not in valid range [0, 10]"},
        {"ProbFalseAlarmIdx", "-1", "RadarSensor: ProbFalseAlarmIdx not in valid range [0, 10]"},
        {"ProbFalseAlarmIdx", "0", nullptr},
        {"Gain.FName", "", "RadarSensor: missing file - antenna gain map!"},
        {"FalsePosActive", "2", "RadarSensor: FalsePosActive has to be 0 or 1!"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(std::string(r.Key) + " = " + r.Value);
        // A fresh set for each row, so that a refused value does not carry over into the next row
        // and hide its message.
        SetUp();
        set(r.Key, r.Value);
        tRadarSettings s{};
        const int rc = read(&s);
        const auto errs = LogCatch::take(LogKind_Err, false);
        if (r.Msg == nullptr) {
            EXPECT_EQ(rc, 0);
            EXPECT_TRUE(errs.empty()) << errs.front();
        } else {
            EXPECT_EQ(rc, -1);
            // Exactly one error: the reading stops at the first refused value and adds no general
            // message after it.
            ASSERT_EQ(errs.size(), 1u);
            // rfind with position 0 can match only at the start, so this is a "begins with" check.
            EXPECT_EQ(errs[0].rfind(r.Msg, 0), 0u) << errs[0];
            // The rest of the message must name the key in full, for example
            // 'Sensor.Param.0.MaxNumObj', so that a user can find the entry.
            EXPECT_NE(errs[0].find(std::string("key '") + Prefix + r.Key + "'"), std::string::npos)
                << errs[0];
        }
        InfoDelete(Inf);
    }
    // The loop has just deleted Inf. Without a new one, TearDown would delete the same pointer a
    // second time.
    SetUp();
    tRadarSettings s{};
    ASSERT_EQ(read(&s), 0);
    EXPECT_EQ(s.ErfcinvPFA, RadarErfcinvPFA[6]);
}

// The counts are whole numbers as every count of the program reads them: a leading "0"
// octal, "0x" hexadecimal (the object list had 40 slots for "040", where every other reader
// counts 32), a number without a fraction as it is.
TEST_F(RadarSettingsTest, CountsAreReadAsEveryCountIs)
{
    const struct {
        const char *Key, *Value;
        int want;
        // A pointer to the member a row is about, so that one loop can check different fields
        // through s.*r.field.
        int tRadarSettings::*field;
    } rows[] = {
        {"MaxNumObj", "040", 32, &tRadarSettings::MaxNumObj},
        {"MaxNumObj", "0x28", 40, &tRadarSettings::MaxNumObj},
        {"MaxNumObj", "40.0", 40, &tRadarSettings::MaxNumObj},
        {"ProbFalseAlarmIdx", "010", 8, &tRadarSettings::ProbFalseAlarmIdx},
    };
    // The values are chosen so that a wrong base would not be refused but give another count:
    // "010" read as decimal is 10, still a valid index, and "040" would be 40. "0x28" is 2 * 16 +
    // 8 = 40.
    for (const auto &r : rows) {
        SCOPED_TRACE(std::string(r.Key) + " = " + r.Value);
        SetUp();
        set(r.Key, r.Value);
        tRadarSettings s{};
        ASSERT_EQ(read(&s), 0);
        EXPECT_EQ(s.*r.field, r.want);
        InfoDelete(Inf);
    }
    // Gives TearDown a live Inf again after the last row's was deleted.
    SetUp();
}

// The clutter mean is read only with false targets on: 500 is then refused, else not read.
TEST_F(RadarSettingsTest, ClutterMeanOnlyWithFalseTargets)
{
    set("ClutterObjMean", "500");
    tRadarSettings s{};
    // 500 lies outside [0, 100], yet the reading succeeds because FalsePosActive is still 0.
    ASSERT_EQ(read(&s), 0);
    EXPECT_EQ(s.ClutterObjMean, 0);
    set("FalsePosActive", "1");
    EXPECT_EQ(read(&s), -1);
    // Takes the expected error out of the log; left there, it would make TearDown fail.
    const auto errs = LogCatch::take(LogKind_Err, false);
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_EQ(errs[0].rfind("RadarSensor: ClutterObjMean must be in [0, 100]!", 0), 0u) << errs[0];
    set("ClutterObjMean", "");
    ASSERT_EQ(read(&s), 0);
    // ClutterObjMean was 0 after the first reading of this same struct, so 5 can only come from
    // the reader.
    EXPECT_EQ(s.ClutterObjMean, 5); // the default
}

// A required key that is missing is the parameter reader's error.
TEST_F(RadarSettingsTest, AMissingRequiredKeyIsRefused)
{
    for (const char *k : {"MaxNumObj", "Frequency", "FoV", "NoiseFigure", "ProbDetectMin"}) {
        SCOPED_TRACE(k);
        SetUp();
        // Only this key goes; the rest of the set stays complete, so the one error must be about
        // k.
        InfoDelKey(Inf, (std::string(Prefix) + k).c_str());
        tRadarSettings s{};
        EXPECT_EQ(read(&s), -1);
        const auto errs = LogCatch::take(LogKind_Err, false);
        ASSERT_EQ(errs.size(), 1u);
        EXPECT_NE(errs[0].find(k), std::string::npos) << errs[0];
        InfoDelete(Inf);
    }
    SetUp();
}

TEST(RadarTables, LengthAndWidthClassesAtTheirBounds)
{
    // The upper bound belongs to the class: 0.5 is still class 1 and 0.51 already class 2. Sizes
    // of zero or below give class 0. Length and width part ways from 2 on, and the width reaches
    // its last tested class at 6.1, the length only at 20.1.
    const struct {
        double Size;
        int Length, Width;
    } rows[] = {{-1, 0, 0},  {0, 0, 0},  {0.5, 1, 1}, {0.51, 2, 2}, {1, 2, 2},
                {2, 2, 3},   {3, 3, 4},  {4, 3, 5},   {4.1, 4, 6},  {6, 4, 6},
                {6.1, 5, 7}, {10, 5, 7}, {20, 6, 7},  {20.1, 7, 7}};
    for (const auto &r : rows) {
        EXPECT_EQ(radarSensor_LengthClass(r.Size), r.Length) << r.Size;
        EXPECT_EQ(radarSensor_WidthClass(r.Size), r.Width) << r.Size;
    }
}

// ---- maps ----

// A gain map of azimuth -40 .. 40 deg and elevation -10 .. 10 deg in degrees.
struct GainMapTest : ::testing::Test {
    tInfo *Inf = nullptr;
    // Half of each field of view is 30 and 5 deg, well inside the map's 40 and 10 deg, so the
    // coverage check passes unless a test narrows the map or widens the field.
    double FoV[2] = {60 * Deg, 10 * Deg};
    void SetUp() override
    {
        LogCatch::start();
        Inf = radarTestGainMap("-20 -22\n10 6\n-20 -22");
    }
    // Unlike RadarSettingsTest, this does not look for leftover errors; each test here checks the
    // log itself.
    void TearDown() override
    {
        InfoDelete(Inf);
        LogOutputHook = nullptr;
    }
};

TEST_F(GainMapTest, GainBetweenTheBreakpoints)
{
    tRadarGainMap g{};
    ASSERT_EQ(radarSensor_ReadGainMap(Inf, FoV, &g), 0);
    EXPECT_TRUE(LogCatch::take(LogKind_Err, false).empty());
    // A map with its own BeamWidth is read without the warning given for the former kind.
    EXPECT_TRUE(LogCatch::take(LogKind_Warn, false).empty());
    EXPECT_EQ(g.BeamWidth[0], 8 * Deg);
    EXPECT_EQ(g.BeamWidth[1], 4 * Deg);
    // The test map has neither AntennaEff nor ScanRange, so these are the values used when the
    // keys are absent.
    EXPECT_EQ(g.AntennaEff, 1);
    EXPECT_EQ(g.ScanRange[0], 0);
    // Bilinear: at azimuth 20 deg, elevation 5 deg: between 10/6 on the axis and -20/-22 at 40.
    const double onAxis = 10 + (6 - 10) * 0.75, at40 = -20 + (-22 + 20) * 0.75;
    // Elevation 5 is (5 + 10) / 20 = 0.75 of the way from -10 to 10. That gives 7 dB on the axis
    // and -21.5 dB at 40 deg; azimuth 20 lies midway, hence -7.25 dB. The lookup takes radians
    // though the map is written in degrees.
    EXPECT_NEAR(LM2DEval(g.Map, 20 * Deg, 5 * Deg), 0.5 * (onAxis + at40), 1e-5);
    // At elevation 0 the result is the mean of 10 and 6 dB.
    EXPECT_NEAR(LM2DEval(g.Map, 0, 0), 8, 1e-5);
    radarSensor_FreeGainMap(&g);
}

// The former map kind without "BeamWidth" takes its beam from the fields of view (20 x 15 deg
// by default), with a warning.
TEST_F(GainMapTest, AFormerMapTakesItsBeamFromTheFieldsOfView)
{
    InfoDelKey(Inf, "BeamWidth");
    tRadarGainMap g{};
    ASSERT_EQ(radarSensor_ReadGainMap(Inf, FoV, &g), 0);
    EXPECT_EQ(LogCatch::take(LogKind_Warn, false),
              std::vector<std::string>{"RadarSensor: using outdated antenna gain map!"});
    // Neither value comes from the FoV argument, which is 60 x 10 deg here.
    EXPECT_NEAR(g.BeamWidth[0], 20 * Deg, 1e-15);
    EXPECT_NEAR(g.BeamWidth[1], 15 * Deg, 1e-15);
    radarSensor_FreeGainMap(&g);
}

TEST_F(GainMapTest, RefusedMaps)
{
    // The coverage rows compare half the field with the map's ends: 70 deg needs 35 on each side
    // but the azimuths stop at 30, and 10 deg of elevation needs -5 but the map begins at -4. The
    // azimuths "0 -40 40" fail because breakpoints have to ascend.
    const struct {
        const char *Key, *Value; // nullptr value: key removed
        double FoVH;             // [deg]
        const char *Msg;
    } rows[] = {
        {"FileIdent", "Vantorix-RCS Map", 60, "RadarSensor: Wrong file type for antenna gain map"},
        {"ScanRange", "5", 60, "RadarSensor: Wrong ScanRange parameters! ('5'), key 'ScanRange', file ''"},
        {"BeamWidth", "5", 60, "RadarSensor: Wrong BeamWidth parameters! ('5'), key 'BeamWidth', file ''"},
        // a tail used to be passed over
        {"BeamWidth", "8 4x", 60, "RadarSensor: Wrong BeamWidth parameters! ('8 4x'), key 'BeamWidth', file ''"},
        {"BeamWidth", "0 4", 60,
         "RadarSensor: BeamWidth must have a positive non-zero value ('0 4'), key 'BeamWidth', file ''"},
        {"AntennaEff", "0", 60,
         "RadarSensor: Antenna Efficiency must have a positive non-zero value ('0'), key 'AntennaEff', file ''"},
        {"Azimuth", nullptr, 60, "RadarSensor: couldn't read Azimuth"},
        {"Elevation", nullptr, 60, "RadarSensor: couldn't read Elevation"},
        {"Gain", "1 2 3\n4 5 6\n7 8 9", 60,
         "RadarSensor: AntennaGainMap: Can't get mapping data, 2 columns, key 'Gain'"},
        {"Azimuth", "0\n-40\n40", 60, "RadarSensor: AntennaGainMap: LM2DInit failed"},
        // -40 .. 30 deg covers 60 deg round the axis
        {"Azimuth", "-40\n0\n30", 70,
         "RadarSensor: AntennaGainMap not defined for the entire field of view"},
        {"Elevation", "-4\n10", 60,
         "RadarSensor: AntennaGainMap not defined for the entire field of view"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(std::string(r.Key) + " = " + (r.Value ? r.Value : "(none)"));
        // Deletes the previous map before SetUp makes the next, so Inf is valid whenever a row
        // ends, even on a failed ASSERT.
        TearDown();
        SetUp();
        if (r.Value)
            InfoSetStr(Inf, r.Key, r.Value);
        else
            InfoDelKey(Inf, r.Key);
        const double fov[2] = {r.FoVH * Deg, 10 * Deg};
        tRadarGainMap g{};
        EXPECT_EQ(radarSensor_ReadGainMap(Inf, fov, &g), -1);
        // A refused map leaves no table behind, so the loop has nothing to free.
        EXPECT_EQ(g.Map, nullptr);
        // the parameter reader may report a malformed table first
        auto errs = LogCatch::take(LogKind_Err, false);
        // Stops the test when there are fewer than two errors; end() - 2 in the next line would
        // otherwise point before the vector's start.
        ASSERT_GE(errs.size(), 2u);
        errs.erase(errs.begin(), errs.end() - 2);
        EXPECT_EQ(errs, (std::vector<std::string>{
                            r.Msg, "RadarSensor: couldn't read antenna gain map file!"}));
    }
    // 60 deg is still covered by -40 .. 30.
    TearDown();
    SetUp();
    InfoSetStr(Inf, "Azimuth", "-40\n0\n30");
    tRadarGainMap g{};
    // Here half the field, 30 deg, equals the map's upper end: the border itself counts as
    // covered.
    EXPECT_EQ(radarSensor_ReadGainMap(Inf, FoV, &g), 0);
    radarSensor_FreeGainMap(&g);
}

TEST(RadarRCSMap, ValuesOverTheIncidentAzimuthAndRefusals)
{
    LogCatch::start();
    // Written in degrees but looked up in radians below, so the checks also cover the conversion
    // of the azimuths.
    tInfo *inf = radarTestRCSMap("-180\n0\n180", "10\n20\n10", "deg", "10log10");
    tRadarRCSMap m{};
    ASSERT_EQ(radarSensor_ReadRCSMap(inf, &m), 0);
    EXPECT_EQ(m.Scale, RadarRCS_10log10);
    EXPECT_NEAR(LMEval(m.Map, 90 * Deg), 15, 1e-5);
    // 45 of the 180 deg from the peak of 20 towards 10: 20 - 10 * 45 / 180 = 17.5.
    EXPECT_NEAR(LMEval(m.Map, -45 * Deg), 17.5, 1e-5);
    radarSensor_FreeRCSMap(&m);
    for (const auto &[type, scale] :
         {std::pair{"20log10", RadarRCS_20log10}, {"", RadarRCS_Linear}}) {
        InfoSetStr(inf, "AzimRCS.type", type);
        ASSERT_EQ(radarSensor_ReadRCSMap(inf, &m), 0);
        EXPECT_EQ(m.Scale, scale);
        // Each successful reading makes a new table in m, so the old one has to be freed before m
        // is used again.
        radarSensor_FreeRCSMap(&m);
    }
    const struct {
        const char *Key, *Value, *Msg;
    } rows[] = {
        {"FileIdent", "Vantorix-AntennaGainMap",
         "RadarSensor: RCS map of wrong file type (FileIdent 'Vantorix-AntennaGainMap')"},
        {"Azim.data", nullptr, "RadarSensor: couldn't read Azim.data!"},
        {"AzimRCS.data", nullptr, "RadarSensor: couldn't read AzimRCS.data!"},
        {"AzimRCS.data", "1\n2", "RadarSensor: couldn't create lin. RCS-map (azimuth)!"},
        {"Azim.data", "0\n-180\n180", "RadarSensor: couldn't create lin. RCS-map (azimuth)!"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.Msg);
        // A new map per row keeps the changes apart. Two values for three azimuths and azimuths
        // out of order both end in the same "couldn't create" message.
        tInfo *bad = radarTestRCSMap("-180\n0\n180", "10\n20\n10");
        if (r.Value)
            InfoSetStr(bad, r.Key, r.Value);
        else
            InfoDelKey(bad, r.Key);
        EXPECT_EQ(radarSensor_ReadRCSMap(bad, &m), -1);
        EXPECT_EQ(m.Map, nullptr);
        // The whole list is compared: one exact message, with no general one after it as for the
        // gain map.
        EXPECT_EQ(LogCatch::take(LogKind_Err, false), std::vector<std::string>{r.Msg});
        InfoDelete(bad);
    }
    InfoDelete(inf);
    LogOutputHook = nullptr;
}

// ---- candidates ----

tSurroundingObj item(int objKind, int type, int rcsClass, int objId = 7)
{
    tSurroundingObj o{};
    o.ObjId = objId;
    // In range by default; a test wanting the opposite must change this after the call.
    o.InRange = 1;
    o.ObjKind = objKind;
    o.Type = type;
    o.RCSClass = rcsClass;
    return o;
}

TEST(RadarCandidates, TheCrossSectionClassOfAnItem)
{
    // Rc 1 means that a class was found, 0 that the item is no candidate, and -1 that its class is
    // invalid. Class 0 is a real class, the pedestrian, so "none" has to be told by Rc. Traffic
    // goes by RCSClass, with -1 allowed as unknown; road objects go by Type, whatever their
    // RCSClass of -1 says.
    const struct {
        tSurroundingObj Item;
        int Rc, Class;
    } rows[] = {
        {item(ObjIdType_Traffic, -1, RadarRCS_Truck), 1, RadarRCS_Truck},
        {item(ObjIdType_Traffic, -1, 0), 1, RadarRCS_Pedestrian},
        {item(ObjIdType_Traffic, -1, -1), 0, -1}, // "RCS_Unknown"
        {item(ObjIdType_Traffic, -1, 9), -1, -1},
        {item(ObjIdType_Traffic, -1, -2), -1, -1},          // an invalid text
        {item(ObjIdType_Vehicle, -1, RadarRCS_Car), 0, -1}, // the ego vehicle: type code -1
        {item(ObjIdType_RoadObj, 40, -1), 1, RadarRCS_GuardRailPost}, // guide post
        {item(ObjIdType_RoadObj, 60, -1), 1, RadarRCS_GuardRailPost}, // geometry object
        {item(ObjIdType_RoadObj, 23, -1), 1, RadarRCS_GuardRailPost},
        {item(ObjIdType_RoadObj, 41, -1), 1, RadarRCS_Car},
        {item(ObjIdType_RoadObj, -1, -1), 0, -1},
    };
    for (const auto &r : rows) {
        int cls = -1;
        EXPECT_EQ(radarSensor_ItemRCSClass(&r.Item, &cls), r.Rc)
            << r.Item.ObjKind << " " << r.Item.Type << " " << r.Item.RCSClass;
        // The class is compared only when one was found; for 0 and -1 the return code alone
        // counts.
        if (r.Rc > 0) {
            EXPECT_EQ(cls, r.Class);
        }
    }
}

// A set with two traffic slots and three road-object slots, checked against maps of some classes.
TEST(RadarCandidates, EveryClassInRangeNeedsItsMap)
{
    LogCatch::start();
    // One breakpoint is enough, as the check asks only whether a map exists, not for its values.
    const float x = 0, y = 10;
    tRadarRCSMap maps[RadarRCS_nClasses] = {};
    // Just these two classes get a map. The others keep a null Map, which is what the check
    // reports as missing.
    for (int c : {RadarRCS_Car, RadarRCS_Truck})
        maps[c].Map = LMInit(&x, &y, 1, LM_FORM_BREAKPOINTS);
    // One array serves both segments: slots 0 and 1 are traffic, slots 2 to 4 road objects. The
    // set only points into it, so items must outlive the calls.
    tSurroundingObj items[5] = {};
    tSurrounding set{};
    set.Items = items;
    set.Seg[SurSeg_Traffic] = items;
    set.Seg[SurSeg_RoadObj] = items + 2;
    set.Capacity[SurSeg_Traffic] = 2;
    set.Capacity[SurSeg_RoadObj] = 3;
    auto reset = [&] {
        // Fills every slot with type -1, which gives no class; slot 4 stays this way unless a row
        // uses it.
        for (auto &o : items) o = item(ObjIdType_RoadObj, -1, -1, -1);
        items[0] = item(ObjIdType_Traffic, -1, RadarRCS_Car);
        // The ego vehicle sits among the traffic, and its Car class must not make it a candidate.
        items[1] = item(ObjIdType_Vehicle, -1, RadarRCS_Car);
        items[2] = item(ObjIdType_RoadObj, 11, -1); // a sign: never a candidate
        items[3] = item(ObjIdType_RoadObj, 12, -1); // a light
    };
    const struct {
        const char *What;
        int Slot, ObjKind, Type, RCSClass, InRange, DetectRoadObjs;
        const char *Msg; // nullptr: accepted
    } rows[] = {
        {"cars and signs", 0, ObjIdType_Traffic, -1, RadarRCS_Car, 1, 1, nullptr},
        {"a motorcycle", 0, ObjIdType_Traffic, -1, RadarRCS_Motorcycle, 1, 1,
         "RCS-Map \"Motorcycle\" missing!"},
        {"a motorcycle out of range", 0, ObjIdType_Traffic, -1, RadarRCS_Motorcycle, 0, 1, nullptr},
        {"class 9", 0, ObjIdType_Traffic, -1, 9, 1, 1, "Object has an invalid RCS-Class assigned."},
        {"an unknown class", 0, ObjIdType_Traffic, -1, -1, 1, 1, nullptr},
        {"a guide post", 4, ObjIdType_RoadObj, 40, -1, 1, 1, "RCS-Map \"GuardRailPost\" missing!"},
        {"a guide post unseen", 4, ObjIdType_RoadObj, 40, -1, 1, 0, nullptr},
        {"another road object", 4, ObjIdType_RoadObj, 99, -1, 1, 1, nullptr},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.What);
        // Restores all slots first, since the previous row has overwritten one of them. InRange is
        // set last because item() puts it to 1.
        reset();
        items[r.Slot] = item(r.ObjKind, r.Type, r.RCSClass);
        items[r.Slot].InRange = r.InRange;
        // DetectRoadObjs 0 leaves the road objects out, so the guide post that lacks a map is an
        // error only with 1.
        const int rc = radarSensor_CheckRCSClasses(&set, r.DetectRoadObjs, maps);
        const auto errs = LogCatch::take(LogKind_Err, false);
        if (r.Msg == nullptr) {
            EXPECT_EQ(rc, 0);
            EXPECT_TRUE(errs.empty()) << errs.front();
        } else {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(errs, std::vector<std::string>{r.Msg});
        }
    }
    // Goes over all classes, including those whose Map is null, so the free function has to accept
    // an empty entry.
    for (auto &m : maps) radarSensor_FreeRCSMap(&m);
    LogOutputHook = nullptr;
}

} // namespace

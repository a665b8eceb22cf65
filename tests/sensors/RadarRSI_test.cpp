// Radar raw-signal sensors: settings and antenna files read and checked, the configuration, gain
// map and noise messages cut and laid out as the program takes them, the quantities on the
// instances and on the dummies after a release, and the detections of a GPU-sensor client taken
// over, malformed results refused with nothing written.
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/sensors/RSI_TestUtil.h"

#include "core/dict/DataDict.h"
#include "core/rt/InfoParam.h"
#include "core/rt/SimCore.h"
#include "core/rt/SimCore_GPUSensor.h"
#include "infofile/Info.h"
#include "sensors/BdyFrame.h"
#include "sensors/RSISensor.h"
#include "sensors/RadarRSI.h"
#include "sensors/Sensor.h"
#include "sensors/SensorAssembly.h"
#include "vehicle/Vehicle.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace rsitest;

// A parameter set that RadarRSI_New accepts as it stands, so a test names only the keys it
// changes. The expected numbers elsewhere rest on these values: 10 detections give result blocks
// of 24 + 20 x 10 = 224 bytes, the threshold of 50 percent goes out as 0.5, the field of view of
// 40 degrees as its half angle. A changed value here needs those checks changed too.
const Keys BaseSet = {
    {"FoV", "40 10"},
    {"Range", "0.5 150"},
    {"RayPattern", "Fibonacci"},
    {"nRays", "1000"},
    {"Frequency", "77"},
    {"TransmitPower", "10"},
    {"NoiseBandwidth", "1e6"},
    {"SystemLosses", "3"},
    {"NoiseFigure", "10"},
    {"NoiseTemperature", "290"},
    {"NoiseScaling", "0"},
    {"OutputType", "0"},
    {"Discretization.Range.Max", "150"},
    {"Discretization.Range.Samples", "256"},
    {"Discretization.Range.ZeroPaddings", "0"},
    {"Discretization.DopplerVel.MinMax", "-50 50"},
    {"Discretization.DopplerVel.Samples", "128"},
    {"Discretization.DopplerVel.ZeroPaddings", "0"},
    {"CfarFilter.RangeDoppler.Layers", "4"},
    {"CfarFilter.RangeDoppler.Guards", "2"},
    {"CfarFilter.RangeDoppler.SNR", "10"},
    {"CfarFilter.RangeDoppler.Threshold", "50"},
    {"PeakFinder.RangeDoppler.Layers", "1"},
    {"Discretization.AzimuthAngle.Samples", "16"},
    {"Discretization.AzimuthAngle.ZeroPaddings", "0"},
    {"CfarFilter.AzimuthAngle.Layers", "2"},
    {"CfarFilter.AzimuthAngle.Guards", "1"},
    {"CfarFilter.AzimuthAngle.SNR", "8"},
    {"PeakFinder.AzimuthAngle.Layers", "1"},
    {"nMaxDetections", "10"},
};

// Gives each test two GPU clients, a material library and a default antenna file. Tests then write
// a parameter set, add entries and call RadarRSI_New; a test that starts several times first drops
// the entries with SensorAssembly_Delete and sets nEntries back to 0.
class RadarRSITest : public RSIModuleTest {
  protected:

    void SetUp() override
    {
        // Comes first because it resets every element of GPU and creates the project folder;
        // clients filled in or files written before it would be lost or have no place to go.
        setUpModule("vtx-radarrsi", GPUSensor_RadarRSI);
        nClients = 2;
        // The seed is looked for in the configuration message, and RandomSeedUsed starts at 0 so
        // that a test can see the start set it to 1.
        SimCore.RandomSeed = 99;
        SimCore.RandomSeedUsed = 0;
        for (int c = 0; c < 2; c++) {
            // The clients get the IDs 3 and 4, so that the ID found in a message cannot be
            // mistaken for the cluster index 0 or 1.
            GPU[c].ID = 3 + c;
            GPU[c].CycleTime = 40;
            GPU[c].NReflMax = 2;
            GPU[c].State = GPUSensor_Assigned;
        }
        ASSERT_EQ(RadarRSI_Init(), 0);
        writeMatLib();
        // BaseSet has no Antenna.FName, so the sets that don't add one depend on this file. Its
        // three calibration rows are the 3 virtual receivers that the VRx tests count.
        writeAntenna("RadarRSI_Default", 3, 2, 2, 2);
    }
    void TearDown() override
    {
        // The module is cleaned up while the assembly, the dictionary and Inf still exist;
        // tearDownModule removes all of them and then expects an empty error log.
        RadarRSI_Cleanup();
        tearDownModule();
    }
    // Maps of (cols x rows) receive and transmit values, receive value k at k / 8; 3 VRx rows.
    void writeAntenna(const std::string &name, int rxCols, int rxRows, int txCols, int txRows,
                      const char *rxFoV = "90 30", const char *vrxRow3 = "1.5 -1 0.75 6.0")
    {
        // Each calibration row has four columns. The last row is a parameter so that a test can
        // write one that gets refused.
        std::string s = "FileIdent = Vantorix-RadarRSI_TranceiverConfig\nVRxCalibration:\n"
                        "\t0 0 1 0\n\t0.5 1 1 3.14\n\t" + std::string(vrxRow3) + "\n";
        // Appends one gain map, row by row, with k counting on across the rows: 3 columns by 2
        // rows at step 0.125 give 0 0.125 0.25 and then 0.375 0.5 0.625. Multiples of 0.125 need
        // three decimals at most, so the six that std::to_string writes keep them exact and the
        // tests can compare without a tolerance.
        auto map = [&s](const char *key, const char *fov, int cols, int rows, double step) {
            s += std::string(key) + ".FoV = " + fov + "\n" + key + ".NSamples = " +
                 std::to_string(cols) + " " + std::to_string(rows) + "\n" + key + ".Map:\n";
            int k = 0;
            for (int r = 0; r < rows; r++) {
                s += "\t";
                for (int c = 0; c < cols; c++, k++) s += std::to_string(k * step) + " ";
                s += "\n";
            }
        };
        map("ReceiveGain", rxFoV, rxCols, rxRows, 0.125);
        // The negative step makes transmit values 0 -1 -2 -3 for a 2 x 2 map, which can't be
        // confused with receive values.
        map("TransmitGain", "60 20", txCols, txRows, -1);
        writeFile(name, s);
    }
    void writeSet(int j, const Keys &changes = {})
    {
        // Works on a copy of BaseSet, so changes don't reach the next call. A key that BaseSet
        // lacks, such as Antenna.FName, is added by the assignment; it also stays in Inf for later
        // sets until "-" or a new Inf removes it.
        Keys k = BaseSet;
        for (const auto &c : changes) k[c.first] = c.second;
        for (const auto &kv : k) {
            const std::string key = "Sensor.Param." + std::to_string(j) + "." + kv.first;
            if (kv.second == "-") { // left out, also when an earlier set of the test had it
                InfoDelKey(Inf, key.c_str());
                continue;
            }
            // "NoiseScaling" has 12 characters, so the switch itself is stored as a plain string,
            // while the longer keys NoiseScalingRange and NoiseScalingDopplerVel are tables whose
            // lines are separated by '|'.
            if (kv.first.rfind("NoiseScaling", 0) == 0 && kv.first.size() > 12) {
                setLines(key, kv.second);
            } else {
                InfoSetStr(Inf, key.c_str(), kv.second.c_str());
            }
        }
    }
    void addEntry(const std::string &name, int j = 0, int cluster = 0, int extMotion = 0)
    {
        // The entries lie 0.1 apart in y, which lets a test tell from the position which entry a
        // message block belongs to. pushEntry raises nEntries only afterwards, so the first entry
        // is at y = 0.
        const double pos[3] = {3.8, 0.1 * nEntries, 0.5};
        pushEntry(SensorType_RadarRSI, name, j, cluster, pos,
                  [extMotion](tSensorAssemblyEntry &e) { e.ExtMotion = static_cast<unsigned char>(extMotion); });
    }
    static std::vector<Bytes> sentOf(int kind)
    {
        std::vector<Bytes> v;
        // The size is tested first, since byte 1 and the four bytes from offset 8 are read from
        // the message only if it is long enough.
        for (const Bytes &m : Sent)
            if (m.size() >= 16 && m[1] == 46 && i32(m, 8) == kind) v.push_back(m);
        return v;
    }
};

// The message has a 64-byte head and 592 bytes per instance. 27 instances make 64 + 15984 = 16048
// bytes, below the limit of 16384, and 28 make 16640, which must fail the start without leaving
// any instance.
TEST_F(RadarRSITest, ConfigurationOfTwentySevenInstancesFitsOneMessage)
{
    writeSet(0);
    Bytes full; // the message of 27
    // The count of 28 leaves the round before full is assigned, so after the loop full still holds
    // the message of 27.
    for (int n : {1, 27, 28}) {
        SCOPED_TRACE(n);
        SensorAssembly_Delete();
        nEntries = 0;
        for (int i = 0; i < n; i++) addEntry("Vhcl.R" + std::to_string(i));
        Published.clear();
        Sent.clear();
        // Cleared in each round, so that the size checked below was set by this start and not by
        // the one before.
        GPU[0].MaxMsgSize = GPU[0].BufSize = 0;
        if (n == 28) {
            EXPECT_EQ(RadarRSI_New(), -1);
            EXPECT_EQ(errors(), std::vector<std::string>{"RadarRSI: maximal message size is greater "
                                                         "than allowed \t\t(16640 > 16384)"});
            EXPECT_EQ(RadarRSICount, 0);
            continue;
        }
        ASSERT_EQ(RadarRSI_New(), 0);
        ASSERT_FALSE(Published.empty());
        const Bytes &m = Published[0];
        ASSERT_EQ(m.size(), size_t(64 + 592 * n));
        EXPECT_EQ(m[0], 0);
        EXPECT_EQ(m[1], 46);
        EXPECT_EQ(i32(m, 4), 1);
        EXPECT_EQ(i32(m, 8), 10);
        EXPECT_EQ(i32(m, 12), 64 + 592 * n);
        EXPECT_EQ(i32(m, 24), n);
        EXPECT_EQ(i32(m, 28), 99);
        EXPECT_EQ(SimCore.RandomSeedUsed, 1u);
        // one result header per client, then each instance's detections: 24 + 20 x 10
        EXPECT_EQ(RadarRSI_GetResultSize(0), 224);
        // The head of 24 bytes is counted once per client and the 224 bytes once per instance: 248
        // for one instance, 6072 for 27.
        EXPECT_EQ(GPU[0].MaxMsgSize, uint64_t(24 + 224 * n));
        full = m;
    }
    // The block of the last instance of 27.
    const Bytes &m = full;
    // Instance 26 starts at 64 + 592 x 26 = 15456 and its block ends at 16048, the end of the
    // message. All offsets below count from b.
    const int b = 64 + 592 * 26;
    // The y position of entry 26, from the spacing of 0.1 in addEntry.
    EXPECT_FLOAT_EQ(f32(m, b + 4), float(0.1 * 26));
    EXPECT_EQ(i32(m, b + 28), 1);
    EXPECT_EQ(i32(m, b + 36), 200);
    EXPECT_EQ(i32(m, b + 40), 3);
    EXPECT_EQ(i32(m, b + 44), 26);
    // The set's 40 degrees are sent as the half angle of 20 degrees in radians.
    EXPECT_FLOAT_EQ(f32(m, b + 48), float(20 * 0.017453292));
    EXPECT_FLOAT_EQ(f32(m, b + 60), 150.0f);
    // The set gives 77, the message carries 77e9.
    EXPECT_FLOAT_EQ(f32(m, b + 76), 77e9f);
    EXPECT_EQ(f64(m, b + 112 + 8), 150);  // range max
    EXPECT_EQ(f64(m, b + 112 + 16), 256); // range samples
    EXPECT_EQ(f64(m, b + 112 + 32), -50); // Doppler min
    EXPECT_EQ(f64(m, b + 112 + 64), 16);  // azimuth samples
    EXPECT_EQ(f64(m, b + 208 + 24), 0.5); // RD threshold as a fraction
    EXPECT_EQ(i32(m, b + 288), 1);
    EXPECT_EQ(i32(m, b + 316), 10);
    EXPECT_FLOAT_EQ(f32(m, b + 320), 0.5f);
    // The name is compared as a C string, so the block must hold its terminating zero; from offset
    // 557 there are 35 bytes left in the block.
    EXPECT_STREQ(reinterpret_cast<const char *>(&m[b + 557]), "Vhcl.R26");
}

// A map message has a 48-byte head and carries at most 4083 floats, which is 48 + 4 x 4083 = 16380
// bytes. The first map, 1361 x 3, has exactly 4083 values and stays whole; the second, 1021 x 4,
// has one more and goes out as 4083 and 1.
TEST_F(RadarRSITest, GainMapsAndNoiseTablesInMessages)
{
    const struct {
        int cols, rows;
        std::vector<int> parts;
    } cases[] = {{1361, 3, {4083}}, {1021, 4, {4083, 1}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cols * c.rows);
        SensorAssembly_Delete();
        nEntries = 0;
        writeAntenna("Big", c.cols, c.rows, 2, 2);
        writeSet(0, {{"Antenna.FName", "Big"}});
        addEntry("Vhcl.R0");
        Sent.clear();
        ASSERT_EQ(RadarRSI_New(), 0);
        const auto rx = sentOf(11);
        ASSERT_EQ(rx.size(), c.parts.size());
        // k isn't reset between the parts, so the second part is checked to go on with value 4083
        // where the first one stopped.
        int k = 0;
        for (size_t p = 0; p < rx.size(); p++) {
            const int v = c.parts[p];
            EXPECT_EQ(rx[p].size(), size_t(48 + 4 * v));
            EXPECT_EQ(i32(rx[p], 4), int(c.parts.size()));
            EXPECT_EQ(i32(rx[p], 12), 48 + 4 * v);
            EXPECT_EQ(i32(rx[p], 36), c.cols);
            EXPECT_EQ(i32(rx[p], 40), c.rows);
            EXPECT_EQ(i32(rx[p], 44), v);
            for (int q = 0; q < v; q++, k++) ASSERT_EQ(f32(rx[p], 48 + 4 * q), float(k * 0.125));
        }
        if (c.parts.size() == 1) {
            EXPECT_EQ(rx[0].size(), 16380u);
        }
        const auto tx = sentOf(12);
        ASSERT_EQ(tx.size(), 1u);
        EXPECT_EQ((std::vector<float>{f32(tx[0], 48), f32(tx[0], 52), f32(tx[0], 56), f32(tx[0], 60)}),
                  (std::vector<float>{0, -1, -2, -3}));
    }
    // Without noise scaling the block holds the four VRx columns only.
    auto noise = sentOf(13);
    // Sent still holds the messages of the last start in the loop, whose set has NoiseScaling 0.
    // The two table lengths are therefore 0, and the 12 values are 3 receivers times 4 columns.
    ASSERT_EQ(noise.size(), 1u);
    EXPECT_EQ(i32(noise[0], 24), 1);
    EXPECT_EQ(i32(noise[0], 28), 0);
    EXPECT_EQ(i32(noise[0], 32), 0);
    EXPECT_EQ(i32(noise[0], 36), 3);
    EXPECT_EQ(i32(noise[0], 44), 12);
    std::vector<float> vals;
    for (int q = 0; q < 12; q++) vals.push_back(f32(noise[0], 48 + 4 * q));
    // The file's rows 0 0 1 0, 0.5 1 1 3.14 and 1.5 -1 0.75 6.0 come out by column, so the first
    // three values are 0, 0.5 and 1.5.
    EXPECT_EQ(vals, (std::vector<float>{0, 0.5f, 1.5f, 0, 1, -1, 1, 1, 0.75f, 0, 3.14f, 6.0f}));

    // With it: the VRx columns, then both noise tables column by column.
    SensorAssembly_Delete();
    nEntries = 0;
    // Inf still has Antenna.FName from the loop above; "-" deletes it, so this start goes back to
    // the default antenna file.
    writeSet(0, {{"NoiseScaling", "1"}, {"NoiseScalingRange", "0 1|50 2|100 4"},
                 {"NoiseScalingDopplerVel", "-10 3|10 5"}, {"Antenna.FName", "-"}});
    addEntry("Vhcl.R0");
    Sent.clear();
    ASSERT_EQ(RadarRSI_New(), 0);
    noise = sentOf(13);
    ASSERT_EQ(noise.size(), 1u);
    EXPECT_EQ(i32(noise[0], 28), 3);
    EXPECT_EQ(i32(noise[0], 32), 2);
    // The 12 calibration values are followed by 3 lines of 2 values for the range and 2 lines of 2
    // for the Doppler velocity, 22 in all.
    EXPECT_EQ(i32(noise[0], 44), 12 + 6 + 4);
    vals.clear();
    for (int q = 12; q < 22; q++) vals.push_back(f32(noise[0], 48 + 4 * q));
    // Each table gives its whole first column and then its second: "0 1|50 2|100 4" becomes 0 50
    // 100 1 2 4.
    EXPECT_EQ(vals, (std::vector<float>{0, 50, 100, 1, 2, 4, -10, 10, 3, 5}));
}

TEST_F(RadarRSITest, DiscretisationChecks)
{
    // The two values next to 4 fix the edges: 4.00005 passes as a whole number, 3.99995 is refused
    // as fewer than 4 samples, and 4.5 is too far from a whole number. The value -1 is also below
    // 4 but must report the sign, so the order of the checks matters.
    const struct {
        double min, max, samples, zp;
        const char *error; // "" passes
    } cases[] = {
        {0, 10, 4 - 5e-5, 0, "At least 4 Samples have to be evaluated"},
        {0, 10, 4 + 5e-5, 0, ""},
        {0, 10, 4.5, 0, "Sample Number has to be an integer"},
        {0, 10, -1, 0, "Sample Number must have a positive non-zero value"},
        {0, 10, 8, 0.5, "Zero-Padding has to be an integer"},
        {0, 10, 8, -2, "Zero-Padding must have a positive non-zero value"},
        {10, 10, 8, 0, "Limits are not valid (Max <= Min)"},
        {-90, 90, 16, 16, ""},
    };
    for (const auto &c : cases) {
        const int rv = radarRSI_CheckDiscretizationDFT(c.min, c.max, c.samples, c.zp, "R 0");
        const auto errs = errors();
        if (*c.error) {
            EXPECT_EQ(rv, -1) << c.error;
            EXPECT_EQ(errs, std::vector<std::string>{std::string("R 0: Discretization: ") + c.error});
        } else {
            EXPECT_EQ(rv, 0) << c.samples;
            // The streamed errs[0] is evaluated only if the expectation fails, and then errs has
            // at least one element.
            EXPECT_TRUE(errs.empty()) << errs[0];
        }
    }
}

TEST_F(RadarRSITest, BadSettingsFailTheStart)
{
    // Each row must break one rule and log exactly the listed errors in that order. The last row
    // changes no key; it asks for cluster 5, for which assign returns no client because nClients
    // is 2.
    const struct {
        Keys changes;
        std::vector<std::string> errors; // after "RadarRSI 0: " (keyedError's "@<key>") unless beginning with "!"
        int cluster;
    } cases[] = {
        {{{"OutputType", "3"}}, {"Output-Type not recognized@OutputType"}, 0},
        {{{"NoiseScaling", "2"}}, {"Noise Scaling must be 1 (on) or 0 (off)@NoiseScaling"}, 0},
        {{{"Discretization.DopplerVel.ZeroPaddings", "-2"}},
         {"Discretization: Zero-Padding must have a positive non-zero value@Discretization.DopplerVel.ZeroPaddings"},
         0},
        {{{"Discretization.Range.Max", "0"}},
         {"Discretization: Limits are not valid (Max <= Min)@Discretization.Range.Max"},
         0},
        {{{"NoiseBandwidth", "0"}}, {"Noise-Bandwidth must have a positive non-zero value@NoiseBandwidth"}, 0},
        {{{"Discretization.Range.Samples", "3.99995"}},
         {"Discretization: At least 4 Samples have to be evaluated@Discretization.Range.Samples"},
         0},
        {{{"CfarFilter.RangeDoppler.Threshold", "101"}},
         {"RD CFAR threshold must be between 0 and 100 Percent@CfarFilter.RangeDoppler.Threshold"},
         0},
        {{{"CfarFilter.RangeDoppler.Layers", "70"}, {"Discretization.DopplerVel.Samples", "128"}},
         {" RD CFAR layers are too large"},
         0},
        {{{"CfarFilter.AzimuthAngle.Layers", "1"}},
         {"Azimuth angle CFAR layers must be larger than azimuth angle CFAR guards"},
         0},
        {{{"NoiseScaling", "1"}, {"NoiseScalingRange", "0 1|50 2|50 4"},
          {"NoiseScalingDopplerVel", "0 1"}},
         {"NoiseScalingRange is not growing strictly monotonously"},
         0},
        {{{"NoiseScaling", "1"}, {"NoiseScalingRange", "0 1"}},
         {"Could not read NoiseScalingDopplerVel"},
         0},
        {{{"WindowFunction", "Hamming"}}, {"WindowFunction unknown@WindowFunction"}, 0},
        // a number that is no number, and a count whose records no result needs
        {{{"TransmitPower", "nan"}},
         {"!Value 'nan' is no number, key 'Sensor.Param.0.TransmitPower', file ''"},
         0},
        {{{"nMaxDetections", "1000000000"}},
         {"Expert Parameter nMaxDetections beyond the limit of 100000 ('1000000000'), key "
          "'Sensor.Param.0.nMaxDetections', file ''"},
         0},
        {{{"Antenna.FName", "Missing"}},
         {"!RadarRSI: Error reading Info File!", "Could not obtain Antenna / VRx configuration"},
         0},
        {{{"Antenna.FName", "BadVRx"}}, {"Could not obtain Antenna / VRx configuration"}, 0},
        // a count of samples: it used to be cut to 3, the map's columns
        {{{"Antenna.FName", "HalfSample"}},
         {"!Value '3.5 2' holds a number that is no whole number, key 'ReceiveGain.NSamples', file '" +
              (Project / "Data" / "Sensor" / "HalfSample").string() + "'",
          "Could not obtain Antenna / VRx configuration"},
         0},
        {{{"Antenna.FName", "Narrow"}}, {"Receiver gain map not defined for the entire field of view"}, 0},
        {{{"FoV", "70 10"}}, {"Transmitter gain map not defined for the entire field of view"}, 0},
        {{}, {"Not enough free GPUSensors available"}, 5},
    };
    // Only the third row differs from the default table, which other tests start with
    // successfully.
    writeAntenna("BadVRx", 3, 2, 2, 2, "90 30", "1 1 1 7");
    // The receive map covers 30 degrees, less than the 40 of BaseSet. In the row with a field of
    // view of 70 the default receive map of 90 is still wide enough, so it is the transmit map of
    // 60 that fails.
    writeAntenna("Narrow", 3, 2, 2, 2, "30 30");
    writeAntenna("HalfSample", 3, 2, 2, 2);
    {
        const std::filesystem::path f = Project / "Data" / "Sensor" / "HalfSample";
        std::ifstream in(f);
        std::string t((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // 26 is the length of the text searched for, so exactly that line is replaced and the rest
        // of the file stays as written. A change in how writeAntenna formats the line would make
        // find fail.
        t.replace(t.find("ReceiveGain.NSamples = 3 2"), 26, "ReceiveGain.NSamples = 3.5 2");
        // Opening the file for writing empties it, which is why its whole text was read into t
        // first.
        std::ofstream(f) << t;
    }
    for (const auto &c : cases) {
        const std::string what = c.errors.back();
        // The entries hold the pointer Inf, so they are dropped before Inf is deleted. Inf is made
        // anew because writeSet would leave keys outside BaseSet, such as Antenna.FName, from the
        // row before.
        SensorAssembly_Delete();
        nEntries = 0;
        InfoDelete(Inf);
        Inf = InfoNew();
        writeSet(0, c.changes);
        addEntry("Vhcl.R0", 0, c.cluster);
        Published.clear();
        EXPECT_EQ(RadarRSI_New(), -1) << what;
        EXPECT_EQ(RadarRSICount, 0) << what;
        // A refused set must be found before anything is published, so that no half-valid
        // configuration goes out.
        EXPECT_TRUE(Published.empty()) << what;
        std::vector<std::string> want;
        // For example "Output-Type not recognized@OutputType" with the value 3 becomes "RadarRSI
        // 0: Output-Type not recognized ('3'), key 'Sensor.Param.0.OutputType', file ''". A
        // leading '!' marks a text that is taken as it is, without the instance prefix.
        for (const std::string &e : c.errors)
            want.push_back(e[0] == '!' ? e.substr(1) : "RadarRSI 0: " + keyedError(e, c.changes, "Sensor.Param.0."));
        EXPECT_EQ(errors(), want) << what;
    }
}

TEST_F(RadarRSITest, QuantitiesMoveToTheDummiesOnRelease)
{
    writeSet(0);
    addEntry("Vhcl.Plain");
    addEntry("Vhcl.Moved", 0, 0, 1);
    // Counted before the start, because the dictionary may already hold quantities of others.
    const int before = DDictCount();
    ASSERT_EQ(RadarRSI_New(), 0);
    // Both instances add two quantities; the one with external motion adds six more, tx_ext among
    // them.
    EXPECT_EQ(DDictCount() - before, 2 + 2 + 6);
    const tDDictEntry *n = DDictGetEntry("Sensor.RadarRSI.Vhcl.Plain.nDetections");
    const tDDictEntry *t = DDictGetEntry("Sensor.RadarRSI.Vhcl.Moved.tx_ext");
    ASSERT_NE(n, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(n->Var, &RadarRSI[0].nDetections);
    EXPECT_EQ(t->Var, &RadarRSI[1].tx_ext);
    EXPECT_EQ(DDictGetEntry("Sensor.RadarRSI.Vhcl.Plain.tx_ext"), nullptr);
    // The entries found above are read again after this call: they must stay in the dictionary
    // with Var turned to a dummy, so that whoever kept an entry doesn't write into a released
    // instance.
    radarRSI_Delete();
    EXPECT_EQ(RadarRSICount, 0);
    EXPECT_NE(t->Var, &RadarRSI[1].tx_ext);
    *static_cast<double *>(t->Var) = 2.5; // written from outside: only the dummy changes
    EXPECT_EQ(RadarRSI[1].tx_ext, 0);
    EXPECT_EQ(RadarRSI[1].Detections, nullptr);
}

// ---- results ----

class RadarRSIResults : public RadarRSITest {
  protected:
    // The client's Buf and BufPtr point into this vector, so it has to live as long as the client
    // may be read and must not grow once they are set.
    Bytes Buf;
    void start(const Keys &changes = {})
    {
        // After start() one instance runs on client 0. The job start of 0.75 is the value that an
        // accepted result hands on as TimeFired.
        writeSet(0, changes);
        addEntry("Vhcl.R0");
        ASSERT_EQ(RadarRSI_New(), 0);
        nGPUSensorsUsed = 1;
        GPU[0].TimeJobStart = 0.75;
    }
    void TearDown() override
    {
        // Set to 0 before the base TearDown, which runs RadarRSI_Cleanup first; tearDownModule
        // would reset the count only after that.
        nGPUSensorsUsed = 0;
        RadarRSITest::TearDown();
    }
    // Result of client kind kind with the blocks given (each a 24-byte head of ints, then
    // floats) and the header's total (-1: the blocks' sum).
    void result(int kind, const std::vector<std::pair<std::vector<int>, std::vector<float>>> &blocks,
                int total = -1, int nBlocks = -1)
    {
        // The 24-byte head holds the kind at offset 4, the size of the blocks at 12 and their
        // number at 20. One block with two detections of five floats has 24 + 40 = 64 bytes, so
        // the head says 64 and the buffer has 88.
        Buf.assign(24, 0);
        Buf[0] = 0x03, Buf[1] = 0xEC;
        int sum = 0;
        Bytes body;
        for (const auto &b : blocks) {
            Bytes h(24, 0);
            // The ints given fill the block head from its start and the rest stays 0; six fit into
            // the 24 bytes. In these tests they are the instance, the output type and the number
            // of detections, while VRx blocks put -1 in third place, then the detections and the
            // receivers.
            for (size_t k = 0; k < b.first.size(); k++) RSI_PutInt(h.data() + 4 * k, b.first[k]);
            body.insert(body.end(), h.begin(), h.end());
            for (float v : b.second) {
                unsigned char w[4];
                RSI_PutFloat(w, v);
                body.insert(body.end(), w, w + 4);
            }
            sum += 24 + 4 * int(b.second.size());
        }
        RSI_PutInt(Buf.data() + 4, kind);
        // A total or block count of 0 or more replaces the computed one, which is how the tests
        // make a head that contradicts its blocks.
        RSI_PutInt(Buf.data() + 12, total < 0 ? sum : total);
        RSI_PutInt(Buf.data() + 20, nBlocks < 0 ? int(blocks.size()) : nBlocks);
        Buf.insert(Buf.end(), body.begin(), body.end());
        // Taken only after the last insert, since growing the vector can move its data. BufPtr is
        // the end of what has been received.
        GPU[0].Buf = Buf.data();
        GPU[0].BufPtr = Buf.data() + Buf.size();
        GPU[0].State = GPUSensor_Buffering;
    }
};

// Runs three results on the same instance, so each step also checks what the one before has left.
TEST_F(RadarRSIResults, DetectionsAreTakenOverAndAnEmptyResultFinishesTheJob)
{
    start();
    result(0, {{{0, 0, 2}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}});
    ASSERT_EQ(RadarRSI_ResBuf_Extr(&GPU[0]), 0);
    EXPECT_EQ(RadarRSI[0].nDetections, 2);
    EXPECT_EQ(RadarRSI[0].TimeFired, 0.75);
    // The fifth value of the second detection, the last of the ten floats sent.
    EXPECT_EQ(RadarRSI[0].Detections[1].v[4], 10);
    EXPECT_EQ(GPU[0].State, GPUSensor_Ready);
    // a later result with fewer detections leaves no old ones behind
    result(0, {{{0, 0, 1}, {-1, -2, -3, -4, -5}}});
    ASSERT_EQ(RadarRSI_ResBuf_Extr(&GPU[0]), 0);
    EXPECT_EQ(RadarRSI[0].Detections[0].v[0], -1);
    EXPECT_EQ(RadarRSI[0].Detections[1].v[4], 0);
    // A result without blocks ends the client's job but reports nothing new, so the single
    // detection of the result before stays.
    result(0, {}, 0);
    EXPECT_EQ(RadarRSI_ResBuf_Extr(&GPU[0]), 0);
    EXPECT_EQ(GPU[0].State, GPUSensor_Ready);
    EXPECT_EQ(RadarRSI[0].nDetections, 1);
}

TEST_F(RadarRSIResults, VRxRowsLineUpWithTheRowPointers)
{
    // The two azimuth keys are left out for the VRx output. With 3 receivers a row has 4 pairs of
    // floats, 8 bytes each, so 10 detections need 24 + 8 x 10 x 4 = 344 bytes.
    start({{"OutputType", "2"}, {"Discretization.AzimuthAngle.Samples", "-"},
           {"CfarFilter.AzimuthAngle.Layers", "-"}});
    // azimuth samples = the 3 virtual receivers: rows of 4 pairs
    EXPECT_EQ(RadarRSI_GetResultSize(0), 24 + 8 * 10 * 4);
    std::vector<float> v;
    // Two detections of 4 pairs are 16 floats, numbered 0 to 15. The second row must therefore
    // start at 8 and end at 15; a wrong row length would shift these numbers.
    for (int k = 0; k < 2 * 2 * 4; k++) v.push_back(float(k));
    result(0, {{{0, 2, -1, 2, 3}, v}});
    ASSERT_EQ(RadarRSI_ResBuf_Extr(&GPU[0]), 0);
    EXPECT_EQ(RadarRSI[0].nDetections, 2);
    EXPECT_EQ(RadarRSI[0].VRxRows[1][0], 8);
    EXPECT_EQ(RadarRSI[0].VRxRows[1][7], 15);
    EXPECT_EQ(RadarRSI[0].VRxRows[2][0], 0);
}

// What user code reads of an instance: its output type, its virtual receivers (the 3 rows of
// the calibration table) only with the VRx output, its detection capacity (the key's, 2000
// without it), its cycle time in ms (the client's 40 ms); -1 for an index that names none.
TEST_F(RadarRSIResults, LookUpsOfAnInstance)
{
    struct tCase {
        const char *outputType;
        int type, nVRx;
        const char *maxDetections;
        int nMaxDetections;
    } cases[] = {{"0", RadarRSI_Cartesian, -1, "7", 7},
                 {"1", RadarRSI_Spherical, -1, "-", 2000},
                 {"2", RadarRSI_VRx, 3, "10", 10}};
    for (const tCase &c : cases) {
        SCOPED_TRACE(c.outputType);
        SensorAssembly_Delete();
        nEntries = 0;
        // Only the VRx case leaves out the azimuth keys; writeSet puts them back from BaseSet for
        // the other output types.
        if (c.type == RadarRSI_VRx)
            start({{"OutputType", "2"}, {"Discretization.AzimuthAngle.Samples", "-"},
                   {"CfarFilter.AzimuthAngle.Layers", "-"}, {"nMaxDetections", c.maxDetections}});
        else
            start({{"OutputType", c.outputType}, {"nMaxDetections", c.maxDetections}});
        EXPECT_EQ(RadarRSI_GetOutputType(0), c.type);
        EXPECT_EQ(RadarRSI_GetnVRx(0), c.nVRx);
        EXPECT_EQ(RadarRSI_GetnMaxDetections(0), c.nMaxDetections);
        EXPECT_EQ(RadarRSI_GetCycleTime(0), 40);
        // With one instance started, 1 is the first index past the end and -1 the first before the
        // start.
        for (int bad : {-1, 1}) {
            EXPECT_EQ(RadarRSI_GetOutputType(bad), -1);
            EXPECT_EQ(RadarRSI_GetnVRx(bad), -1);
            EXPECT_EQ(RadarRSI_GetnMaxDetections(bad), -1);
            EXPECT_EQ(RadarRSI_GetCycleTime(bad), -1);
        }
    }
}

// User code hands the raw-signal rendering's five values to an instance rendering raw data;
// they are what its RSE quantities read. An index that names no instance is refused and writes
// nothing.
TEST_F(RadarRSIResults, RenderingValuesReachTheRSEQuantities)
{
    writeSet(0, {{"Rse.VoltageMaxAdc", "1"}, {"Rse.VoltageMinAdc", "-1"}, {"Rse.BitAdc", "12"},
                 {"Rse.SigProcGain", "2"}, {"Rse.AntennaFactor", "1.5"}, {"Rse.Encoding", "V_R_VRX_1"}});
    // Calls pushEntry directly, as addEntry can't set RseRenderMode. The temporary array whose
    // data() is passed lives until the end of the whole call.
    pushEntry(SensorType_RadarRSI, "Vhcl.R0", 0, 0, std::array<double, 3>{3.8, 0, 0.5}.data(),
              [](tSensorAssemblyEntry &e) { e.RseRenderMode = SensorRse_RawData; });
    ASSERT_EQ(RadarRSI_New(), 0);
    const char *names[5] = {"RSE.Framecount", "RSE.reserved0", "RSE.reserved1", "RSE.reserved2",
                            "RSE.reserved3"};
    const double *q[5];
    for (int k = 0; k < 5; k++) {
        const tDDictEntry *e = DDictGetEntry(("Sensor.RadarRSI.Vhcl.R0." + std::string(names[k])).c_str());
        ASSERT_NE(e, nullptr) << names[k];
        // Keeps the addresses, so the checks below read what the dictionary shows and not the
        // instance's own fields.
        q[k] = static_cast<const double *>(e->Var);
    }
    EXPECT_EQ(RadarRSI_SetRSEQuantities(0, 42, -1, 0.5, 2, 3), 0);
    const double want[5] = {42, -1, 0.5, 2, 3};
    for (int k = 0; k < 5; k++) EXPECT_EQ(*q[k], want[k]) << names[k];
    for (int bad : {-1, 1}) EXPECT_EQ(RadarRSI_SetRSEQuantities(bad, 1, 1, 1, 1, 1), -1);
    // The refused calls passed 1 for every value, so a write to the real instance would show here.
    for (int k = 0; k < 5; k++) EXPECT_EQ(*q[k], want[k]) << names[k];
}

TEST_F(RadarRSIResults, MalformedResultsAreRefusedWithNothingWritten)
{
    start();
    // 11 detections of 5 floats, one more than the set's capacity of 10.
    std::vector<float> eleven(55, 1.f);
    // The heads lie in different ways. In "a block cut short" the block promises 2 detections and
    // the total of 64 agrees with that, but only 24 + 20 = 44 bytes follow. In the row before it
    // the total is 24 while the block has 44.
    const struct {
        const char *what;
        int kind;
        std::vector<std::pair<std::vector<int>, std::vector<float>>> blocks;
        int total, nBlocks;
        const char *error;
    } cases[] = {
        {"more blocks than instances", 0, {{{0, 0, 0}, {}}, {{0, 0, 0}, {}}}, -1, -1,
         "RadarRSI: Result-Message could not be retrieved"},
        {"no blocks but a size", 0, {}, 20, 0, "RadarRSI: Result-Message could not be retrieved"},
        {"a total that is not the blocks' sum", 0, {{{0, 0, 1}, {1, 2, 3, 4, 5}}}, 24, -1,
         "RadarRSI: Result-Message could not be retrieved"},
        {"a block cut short", 0, {{{0, 0, 2}, {1, 2, 3, 4, 5}}}, 64, -1,
         "RadarRSI: Result-Message could not be retrieved"},
        {"more detections than the capacity", 0, {{{0, 0, 11}, eleven}}, -1, -1,
         "RadarRSI: Result-Message could not be retrieved"},
        {"an instance that does not exist", 0, {{{1, 0, 0}, {}}}, -1, -1,
         "RadarRSI: Result-Message could not be retrieved"},
        {"VRx rows without their marker", 0, {{{0, 2, 0, 1, 1}, {1, 2, 3, 4}}}, -1, -1,
         "RadarRSI: Result-Message could not be retrieved"},
        {"another output type", 0, {{{0, 1, 1}, {1, 2, 3, 4, 5}}}, -1, -1,
         "RadarRSI: Result msg corrupted - OutputType."},
        {"no data from a program of data", 1, {{{0, 0, 1}, {}}}, -1, -1,
         "RadarRSI: Result msg corrupted - ClientType."},
    };
    for (const auto &c : cases) {
        result(c.kind, c.blocks, c.total, c.nBlocks);
        // Set again for each row because the refusal before has disabled the client; result()
        // likewise puts its state back to buffering.
        nGPUSensorsUsed = 1;
        EXPECT_EQ(RadarRSI_ResBuf_Extr(&GPU[0]), -1) << c.what;
        EXPECT_EQ(RadarRSI[0].nDetections, 0) << c.what;
        // No row is accepted, so the instance still has the zeros of its start; a TimeFired of
        // 0.75 would mean the job's time was taken over before the result was checked.
        EXPECT_EQ(RadarRSI[0].TimeFired, 0) << c.what;
        EXPECT_EQ(RadarRSI[0].Detections[0].v[0], 0) << c.what;
        EXPECT_EQ(GPU[0].State, GPUSensor_Disabled) << c.what;
        const auto errs = errors();
        ASSERT_FALSE(errs.empty()) << c.what;
        // Only the first error is compared; further ones may follow it in the log.
        EXPECT_EQ(errs[0], c.error) << c.what;
    }
}

TEST_F(RadarRSIResults, TheCycleAndTheExtractionAllocateNothing)
{
    start();
    SimCore.State = SCState_Simulate;
    double t = 0;
    EXPECT_EQ(RadarRSI_TriggerCalc(0, 1, 1, &t), RSI_TrigNotExternal);
    EXPECT_EQ(RadarRSI_TriggerCalc(1, 1, 2, &t), SensorTrig_NotSim);
    // Built before the counting starts, since putting the buffer together allocates.
    result(0, {{{0, 0, 2}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}});
    // Without the counting operator new the count would stay 0 and the test would pass without
    // proof. The state is put back first because GTEST_SKIP leaves the function.
    if (!testAllocCountingWorks()) {
        SimCore.State = SCState_Idle;
        GTEST_SKIP() << "operator new is not the counting one";
    }
    TestAllocs = 0;
    TestCountAllocs = true;
    for (int k = 0; k < 100; k++) {
        // The extraction leaves the client ready, so each round sets it back to buffering to have
        // a result to take.
        GPU[0].State = GPUSensor_Buffering;
        RadarRSI_Calc(SimCore.DeltaT);
        // Set after RadarRSI_Calc and right before the extraction, so each round reads the whole
        // 88 bytes again.
        GPU[0].BufPtr = GPU[0].Buf + Buf.size();
        RadarRSI_ResBuf_Extr(&GPU[0]);
    }
    // Switched off before the expectations, whose own work may allocate.
    TestCountAllocs = false;
    SimCore.State = SCState_Idle;
    EXPECT_EQ(TestAllocs, 0);
    // Shows that the rounds really took detections over; a loop of refused results could also have
    // allocated nothing.
    EXPECT_EQ(RadarRSI[0].nDetections, 2);
}

} // namespace

// Ultrasonic raw-signal sensors: transducers of the assembly with cross echoes read with their
// sound lobes, their result room and sizes worked out by hand, every configuration message
// checked field by field, the bad settings refused with their messages, and the results of a
// GPU-sensor client taken over, corrupted ones refused with nothing written.
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/sensors/RSI_TestUtil.h"

#include "core/dict/DataDict.h"
#include "core/rt/InfoParam.h"
#include "core/rt/SimCore.h"
#include "core/rt/SimCore_GPUSensor.h"
#include "infofile/Info.h"
#include "sensors/BdyFrame.h"
#include "sensors/ChunkMsg.h"
#include "sensors/RSISensor.h"
#include "sensors/Sensor.h"
#include "sensors/SensorAssembly.h"
#include "sensors/USonicRSI.h"
#include "vehicle/Vehicle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace rsitest;

// Runs the ultrasonic module against two simulated GPU clients and settings written by each test.
// A test fills parameter sets with writeSet, adds transducers with addEntry, then calls
// USonicRSI_New and checks what the start left behind: the records in USonicRSI, the client's
// buffer sizes, the messages in Published and Sent, and the logged errors. The order matters,
// because the start reads the sets, the entries and the clients as they stand. A test that starts
// the module again must first delete the assembly and set nEntries back to 0.
class USonicRSITest : public RSIModuleTest {
  protected:

    void SetUp() override
    {
        setUpModule("vtx-usonic", GPUSensor_USonicRSI);
        nClients = 2;
        SimCore.RandomSeed = 4711;
        for (int c = 0; c < 2; c++) {
            GPU[c].ID = 7 + c;
            GPU[c].CycleTime = 20;
            // Three reflections per ray make the capacities easy to check: the 100 rays of the
            // default set give 100 x 3 = 300 interaction points per receiver.
            GPU[c].NReflMax = 3;
            GPU[c].Latency[0] = 1;
            GPU[c].Latency[1] = 2;
            GPU[c].State = GPUSensor_Assigned;
        }
        ASSERT_EQ(USonicRSI_Init(), 0);
        writeMatLib();
        // Sets without SLobe.FName depend on this map. It spans 180 by 90 degrees in steps of 5,
        // so it has 37 columns and 19 rows; a vertical field of view of 100 degrees falls outside
        // it and is refused.
        writeSoundLobe("USonicRSI_Default", 180, 90, 5, 5, 19);
    }
    void TearDown() override
    {
        USonicRSI_Cleanup();
        tearDownModule();
    }

    void writeMatLib()
    {
        writeFile("MaterialLib", "FileIdent = MaterialLib 14\nMaterials.N = 1\n"
                                 "Material.1.Radar.Permittivity = 5.5\n"
                                 "Material.1.Radar.Scattering = 0.2\n"
                                 "Material.1.USonic.Reflection = 0.5\n"
                                 "Material.1.USonic.Scattering = 0.1\n"
                                 "Material.1.Lidar.OutgoingRay = specular\n"
                                 "Material.1.Lidar.TransmittanceLimit = 0.5\n"
                                 "Material.1.Lidar.BsdfParams = 0.2 0.5 45 0.25 0.5 0.625 0.125 0\n");
    }
    // A sound-lobe map of (fovH / dH + 1) columns and rows rows, value k at place k / 4.
    void writeSoundLobe(const std::string &name, double fovH, double fovV, double dH, double dV,
                        int rows, const char *type = "SPA")
    {
        // Both edges count, hence the + 1: 180 degrees in steps of 5 give 37 columns, 52 in steps
        // of 1 give 53. The rows come from the caller and are not derived from fovV and dV, so a
        // test can choose the total number of values freely.
        const int cols = int(std::floor(fovH / dH)) + 1;
        std::string s = "FileIdent = Vantorix-SoundLobeMap\nSoundLobe.Type = " + std::string(type) +
                        "\nSoundLobe.FoV = " + std::to_string(fovH) + " " + std::to_string(fovV) +
                        "\nSoundLobe.DeltaFoV = " + std::to_string(dH) + " " +
                        std::to_string(dV) + "\nSoundLobe.SPA0Range = 0.3\nSoundLobe.Map:\n";
        // k runs on across the rows, so each value tells its place in row order. Multiples of 0.25
        // are exact both in the printed text and as floats, which lets the message test compare
        // them with ==.
        int k = 0;
        for (int r = 0; r < rows; r++) {
            s += "\t";
            for (int c = 0; c < cols; c++, k++) s += std::to_string(k * 0.25) + " ";
            s += "\n";
        }
        writeFile(name, s);
    }

    // Parameter set j: an InteractionPoints transducer of 100 rays, with keys changed or, for a
    // value "-", removed.
    void writeSet(int j, const Keys &changes = {})
    {
        // The changes overwrite these defaults before anything is written. A value of "-" only
        // skips the write: a key stored in Inf by an earlier call stays there, so a test that
        // needs it absent must begin with a new Inf.
        Keys k = {{"FoV", "60 30"},          {"Range", "0.1 5"},          {"RayPattern", "Fibonacci"},
                  {"nRays", "100"},          {"OutputMode", "InteractionPoints"},
                  {"Frequency", "48"}};
        for (const auto &c : changes) k[c.first] = c.second;
        for (const auto &kv : k) {
            if (kv.second == "-") continue;
            const std::string key = "Sensor.Param." + std::to_string(j) + "." + kv.first;
            // These keys hold several lines, which the tests separate with '|': "0 0|0.1 1|0.2 0"
            // becomes a table of three points.
            if (kv.first == "InputPulseAmplitude" || kv.first == "ThresSPA" ||
                kv.first == "InputPulseFrequencyShift" || kv.first == "UserParam") {
                setLines(key, kv.second);
            } else {
                InfoSetStr(Inf, key.c_str(), kv.second.c_str());
            }
        }
    }
    // A transducer on cluster 0 using set j; flags[k] = 1: instance k hears its echoes.
    void addEntry(const std::string &name, std::vector<int> flags, int j = 0, int cluster = 0)
    {
        // Place and yaw follow from the entry's index, so entries can be told apart in the
        // configuration message: the first sits at y = 0 with yaw 0, the second at y = 0.2 with
        // yaw 10 degrees.
        const double pos[3] = {3.5, 0.2 * nEntries, 0.4};
        pushEntry(SensorType_USonicRSI, name, j, cluster, pos, [this, &flags](tSensorAssemblyEntry &e) {
            e.rot[2] = 10 * nEntries;
            setCrossEchoes(e, flags);
        });
    }
    // Channel-1 messages of part type type (non-chunked) or chunk kind type.
    static std::vector<Bytes> sentOf(int type)
    {
        std::vector<Bytes> v;
        for (const Bytes &m : Sent) {
            // The type stands at byte 8 in both layouts, but the chunk header is longer. The
            // length is tested first so that i32 does not read past the end of a short message.
            const bool chunk = m.size() >= 36 && i32(m, 8) == type &&
                               (type == 42 || type == 44 || type == 45 || type == 60);
            // Of the kinds the tests ask for, 41 (cross echoes) and 43 (sound lobes) take this
            // branch. A kind from 44 up that is missing from the chunk list matches neither branch
            // and gives an empty result.
            const bool part = m.size() >= 16 && i32(m, 8) == type && !(type == 42 || type >= 44);
            if (chunk || part) v.push_back(m);
        }
        return v;
    }
};

TEST_F(USonicRSITest, CrossEchoSizesByHand)
{
    // A hears itself and B; B only itself. 100 rays x 3 reflections: both receivers hold 300.
    writeSet(0);
    // The flags run over the receivers: what A sends is taken by both A and B, what B sends only
    // by B. That is why quantities exist for Tx A with Rx B but not for Tx B with Rx A.
    addEntry("Vhcl.A", {1, 1});
    addEntry("Vhcl.B", {0, 1});
    ASSERT_EQ(USonicRSI_New(), 0);
    ASSERT_EQ(USonicRSICount, 2);
    // A receiver's block is three integers (transmitter, receiver, count) and up to 300 elements
    // of three floats, 903 x 4 = 3612 bytes. A has two such blocks, 7224 bytes.
    EXPECT_EQ(USonicRSI_GetResultSize(0), (300 * 3 + 3) * 4 + (300 * 3 + 3) * 4);
    EXPECT_EQ(USonicRSI_GetResultSize(0), 7224);
    // The receiver that does not hear B still costs the 12 bytes of an empty block: 3612 + 12 =
    // 3624.
    EXPECT_EQ(USonicRSI_GetResultSize(1), 3624);
    EXPECT_EQ(USonicRSI[0].receivers[1].nElementsMax, 300);
    // A receiver without cross echo keeps its record, so it can still be indexed, but it has
    // capacity 0 and no element storage. Code that reads elements must check for this.
    EXPECT_EQ(USonicRSI[1].receivers[0].nElementsMax, 0);
    EXPECT_EQ(USonicRSI[1].receivers[0].elements, nullptr);
    // Both on one client: the head once, then each transmitter's results.
    EXPECT_EQ(GPU[0].MaxMsgSize, uint64_t(2 * 2 * 12 + 24 + 7224 + 3624));
    // The buffer is as large as the largest result message, here 48 + 24 + 7224 + 3624 = 10920
    // bytes, so a result with every receiver full still fits.
    EXPECT_EQ(GPU[0].BufSize, GPU[0].MaxMsgSize);
    EXPECT_NE(DDictGetEntry("Sensor.USonicRSI.Tx.Vhcl.A.Rx.Vhcl.A.nDetections"), nullptr);
    EXPECT_NE(DDictGetEntry("Sensor.USonicRSI.Tx.Vhcl.A.Rx.Vhcl.B.nDetections"), nullptr);
    EXPECT_NE(DDictGetEntry("Sensor.USonicRSI.Tx.Vhcl.B.Rx.Vhcl.B.nDetections"), nullptr);
    EXPECT_EQ(DDictGetEntry("Sensor.USonicRSI.Tx.Vhcl.B.Rx.Vhcl.A.nDetections"), nullptr);
    EXPECT_NE(DDictGetEntry("Sensor.USonicRSI.Tx.Vhcl.B.TimeFired"), nullptr);

    // The configuration message: head, then an entry per instance.
    ASSERT_GE(Published.size(), 1u);
    const Bytes &cfg = Published[0];
    ASSERT_EQ(cfg.size(), 48u + 2 * 332u);
    EXPECT_EQ(cfg[0], 0x00);
    EXPECT_EQ(cfg[1], 0x2D);
    EXPECT_EQ(cfg[2] | cfg[3] << 8, 0); // the first message
    EXPECT_EQ(i32(cfg, 4), 1);
    EXPECT_EQ(i32(cfg, 8), 40);
    EXPECT_EQ(i32(cfg, 12), 48 + 2 * 332);
    EXPECT_EQ(i32(cfg, 24), 2);
    EXPECT_EQ(i32(cfg, 28), 4711);
    for (int i = 0; i < 2; i++) {
        // Entries have a fixed size of 332 bytes behind the 48-byte head, so entry i begins at 48
        // + 332 i. The offsets below are relative to that start.
        const int e = 48 + 332 * i;
        EXPECT_FLOAT_EQ(f32(cfg, e + 0), 3.5f);
        EXPECT_FLOAT_EQ(f32(cfg, e + 4), float(0.2 * i));
        EXPECT_FLOAT_EQ(f32(cfg, e + 20), float(10 * i * 0.017453292));
        // The message carries half the field of view in radians: 60 degrees become about 0.524 and
        // 30 degrees about 0.262.
        EXPECT_FLOAT_EQ(f32(cfg, e + 24), float(60 * 0.017453292 * 0.5));
        EXPECT_FLOAT_EQ(f32(cfg, e + 28), float(30 * 0.017453292 * 0.5));
        EXPECT_FLOAT_EQ(f32(cfg, e + 36), 5.0f);
        EXPECT_EQ(i32(cfg, e + 40), 100);
        EXPECT_EQ(i32(cfg, e + 48), 300);
        // The parameter is given in kHz and sent in Hz, so 48 arrives as 48000.
        EXPECT_FLOAT_EQ(f32(cfg, e + 52), 48000.0f);
        EXPECT_EQ(i32(cfg, e + 96), 1); // the vehicle's own body: (1, 0, 200)
        EXPECT_EQ(i32(cfg, e + 104), 200);
        EXPECT_EQ(i32(cfg, e + 108), 7);
        EXPECT_EQ(i32(cfg, e + 112), i);
        EXPECT_FLOAT_EQ(f32(cfg, e + 120), 0.01f);
        EXPECT_EQ(cfg[e + 136], 0);
        // Bytes 137 to 296 are room for function names in fields of 40 bytes, all zero without
        // user code. The transducer's own name follows at 297 and fills the rest of the entry.
        for (int k = 137; k < 297; k++) ASSERT_EQ(cfg[e + k], 0) << "user code names of " << i;
        EXPECT_STREQ(reinterpret_cast<const char *>(&cfg[e + 297]), i ? "Vhcl.B" : "Vhcl.A");
    }
    // The cross-echo matrix row by row, in one part.
    const auto ce = sentOf(41);
    ASSERT_EQ(ce.size(), 1u);
    ASSERT_EQ(ce[0].size(), 28u + 16u);
    EXPECT_EQ(i32(ce[0], 4), 1);
    EXPECT_EQ(i32(ce[0], 12), 44);
    EXPECT_EQ(i32(ce[0], 24), 4);
    // Rows are transmitters and columns receivers, so the single 0 at the third place says that A
    // does not hear B.
    EXPECT_EQ((std::vector<int>{i32(ce[0], 28), i32(ce[0], 32), i32(ce[0], 36), i32(ce[0], 40)}),
              (std::vector<int>{1, 1, 0, 1}));
    // The material library follows last, through the core.
    ASSERT_EQ(Published.size(), 2u);
    EXPECT_EQ(Published[1][1], 48);
}

TEST_F(USonicRSITest, OneMessageHoldsFortyNineInstances)
{
    writeSet(0);
    // The configuration must fit into one message of 16384 bytes: 49 instances need 48 + 49 x 332
    // = 16316, one more needs 16648. The cross-echo matrix is no obstacle, since 49 x 49 flags
    // take only 28 + 9604 bytes.
    for (int n : {1, 49, 50}) {
        SCOPED_TRACE(n);
        SensorAssembly_Delete();
        nEntries = 0;
        for (int i = 0; i < n; i++) {
            std::vector<int> flags(size_t(n), 0);
            flags[size_t(i)] = 1;
            addEntry("Vhcl.U" + std::to_string(i), flags);
        }
        Published.clear();
        Sent.clear();
        // The client's sizes are zeroed so that each number of instances starts from the same
        // state as the first.
        GPU[0].MaxMsgSize = GPU[0].BufSize = 0;
        if (n == 50) {
            EXPECT_EQ(USonicRSI_New(), -1);
            EXPECT_EQ(errors(), std::vector<std::string>{
                                    "USonicRSI: maximal message size is greater than allowed "
                                    "\t\t(16648 > 16384)"});
            EXPECT_EQ(USonicRSICount, 0);
            // The size is checked before anything goes out, so a refused start leaves neither a
            // partial configuration nor counted instances.
            EXPECT_TRUE(Published.empty());
            continue;
        }
        ASSERT_EQ(USonicRSI_New(), 0);
        ASSERT_FALSE(Published.empty());
        EXPECT_EQ(Published[0].size(), size_t(48 + 332 * n));
        const auto ce = sentOf(41);
        ASSERT_EQ(ce.size(), 1u);
        EXPECT_EQ(ce[0].size(), size_t(28 + 4 * n * n));
        EXPECT_EQ(ce[0][1], 0x2D);
    }
}

TEST_F(USonicRSITest, SoundLobeMapsInParts)
{
    const struct {
        double fovH, dH;
        int rows;
        int values;
        std::vector<int> parts; // values per part
    } cases[] = {{180, 5, 91, 3367, {3367}}, {52, 1, 77, 4081, {4080, 1}}, {52, 1, 154, 8162, {4080, 4080, 2}}};
    // A part carries at most 4080 values, 60 + 4 x 4080 = 16380 bytes. The cases lie around that
    // limit: 37 x 91 = 3367 values fit into one part, 53 x 77 = 4081 leave one for a second, and
    // 53 x 154 = 8162 need a third for the last two.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.values);
        SensorAssembly_Delete();
        nEntries = 0;
        writeSoundLobe("Lobe", c.fovH, 90, c.dH, 1, c.rows);
        // The field of view is narrowed to 50 degrees because the default of 60 would reach beyond
        // the maps that are only 52 degrees wide, and the start would refuse it.
        writeSet(0, {{"SLobe.FName", "Lobe"}, {"FoV", "50 30"}});
        addEntry("Vhcl.A", {1});
        Sent.clear();
        ASSERT_EQ(USonicRSI_New(), 0);
        const auto parts = sentOf(43);
        ASSERT_EQ(parts.size(), c.parts.size());
        int k = 0;
        for (size_t p = 0; p < parts.size(); p++) {
            const Bytes &m = parts[p];
            const int v = c.parts[p];
            EXPECT_EQ(m.size(), size_t(60 + 4 * v));
            EXPECT_EQ(i32(m, 4), int(c.parts.size()));
            EXPECT_EQ(i32(m, 12), v == 4080 ? 16380 : 60 + 4 * v);
            EXPECT_EQ(i32(m, 24), 0);
            EXPECT_EQ(i32(m, 28), int(c.parts.size()));
            // Only the first part describes the map, with its field of view and near range; later
            // parts carry zeros there. A reader must keep the description from the first part
            // until the last one has arrived.
            EXPECT_EQ(i32(m, 32), p == 0 ? 1 : 0);
            EXPECT_FLOAT_EQ(f32(m, 36), p == 0 ? float(c.fovH) : 0.0f);
            EXPECT_FLOAT_EQ(f32(m, 52), p == 0 ? 0.3f : 0.0f);
            EXPECT_EQ(i32(m, 56), v);
            // k is not reset between parts, so a value lost, repeated or out of order at a part
            // boundary fails here.
            for (int q = 0; q < v; q++, k++) ASSERT_EQ(f32(m, 60 + 4 * q), float(k * 0.25));
        }
        EXPECT_EQ(k, c.values);
    }
}

TEST_F(USonicRSITest, CapacitiesTablesAndUserCodeOfMixedModes)
{
    // 0: full waveform with both pulse tables; 1: signal processing with user code;
    // 2: full waveform without frequency shift; 3: interaction points with user code.
    writeSet(0, {{"OutputMode", "FullWaveform"}, {"SampleRate", "200"},
                 {"MeasurementDuration", "10"}, {"InputPulseAmplitude", "0 0|0.1 1|0.2 0"},
                 {"InputPulseFrequencyShift", "0 0|0.2 500"}});
    writeSet(1, {{"OutputMode", "SignalProcessing"}, {"SampleRate", "200"},
                 {"MeasurementDuration", "10"}, {"InputPulseAmplitude", "0 1"},
                 {"TransTime", "0.5"}, {"nEchoesMax", "12"}, {"CutoffFrequency", "10"},
                 {"PeakLayers", "2"}, {"ThresSPA", "0 0.5|5 0.1"},
                 {"FuncNameUserSignalProcessing", "proc"}, {"UserParam", "gain=2"}});
    writeSet(2, {{"OutputMode", "FullWaveform"}, {"SampleRate", "150"},
                 {"MeasurementDuration", "7"}, {"InputPulseAmplitude", "0 1|1 0"}});
    writeSet(3, {{"FuncNameUserInit", "init"}, {"FuncNameUserCleanup", "done"}});
    addEntry("Vhcl.S0", {1, 0, 0, 0}, 0);
    addEntry("Vhcl.S1", {0, 1, 0, 0}, 1);
    addEntry("Vhcl.S2", {0, 0, 1, 0}, 2);
    addEntry("Vhcl.S3", {0, 0, 0, 1}, 3);
    ASSERT_EQ(USonicRSI_New(), 0);
    // Waveforms: duration x sample rate samples; signal processing: its echoes.
    EXPECT_EQ(USonicRSI[0].receivers[0].nElementsMax, 2000);
    // In signal processing nEchoesMax sets the capacity, although the same sample rate and
    // duration would give 200 kHz x 10 ms = 2000 samples as for the first transducer.
    EXPECT_EQ(USonicRSI[1].receivers[1].nElementsMax, 12);
    // 150 kHz x 7 ms = 1050: the factors for kHz and ms cancel.
    EXPECT_EQ(USonicRSI[2].receivers[2].nElementsMax, 1050);
    EXPECT_EQ(USonicRSI[3].receivers[3].nElementsMax, 300);

    // Every message numbered on from the last, chunks counting one each.
    ASSERT_FALSE(Published.empty());
    std::vector<int> nos = {Published[0][2] | Published[0][3] << 8};
    for (const Bytes &m : Sent) nos.push_back(m[2] | m[3] << 8);
    // The configuration has number 0 and the messages in Sent continue from there without a gap.
    // The number is read as two bytes, low byte first.
    for (size_t k = 0; k < nos.size(); k++) EXPECT_EQ(nos[k], int(k));

    const auto tableOf = [](int kind) {
        std::vector<std::vector<double>> v; // index, R, values..., per message
        for (const Bytes &m : sentOf(kind)) {
            tMsgChunkHdr h;
            msgChunk_ReadHdr(m.data(), &h);
            std::vector<double> t = {double(h.CallerField1), double(h.CallerField2),
                                     double(i32(m, 36)), double(i32(m, 40))};
            // A table is sent as all its abscissas followed by all its ordinates, not as pairs: "0
            // 0|0.1 1|0.2 0" arrives as 0, 0.1, 0.2, 0, 1, 0. The count at byte 40 is the number
            // of points, hence the factor 2.
            for (int q = 0; q < 2 * i32(m, 40); q++) t.push_back(f32(m, 44 + 4 * q));
            v.push_back(t);
        }
        return v;
    };
    using V = std::vector<std::vector<double>>;
    // Read as table 0 of 1, transducer 1, two points. The fractions are written as floats because
    // they went through the message in single precision, and 0.1 as a double would not compare
    // equal.
    EXPECT_EQ(tableOf(42), (V{{0, 1, 1, 2, 0, 5, 0.5f, 0.1f}}));
    // The table index counts only transducers that have a pulse, while the third number is the
    // transducer itself. The fourth transducer works with interaction points and sends none.
    EXPECT_EQ(tableOf(44), (V{{0, 3, 0, 3, 0, 0.1f, 0.2f, 0, 1, 0}, {1, 3, 1, 1, 0, 1},
                              {2, 3, 2, 2, 0, 1, 1, 0}}));
    EXPECT_EQ(tableOf(45), (V{{0, 1, 0, 2, 0, 0.2f, 0, 500}}));
    const auto user = sentOf(60);
    // Either user text or function names are enough to get a message: set 1 has a UserParam, set 3
    // only names. The third value in the header area is the transducer, 1 and then 3.
    ASSERT_EQ(user.size(), 2u);
    for (int k = 0; k < 2; k++) {
        tMsgChunkHdr h;
        msgChunk_ReadHdr(user[size_t(k)].data(), &h);
        EXPECT_EQ(h.CallerField1, k);
        EXPECT_EQ(h.CallerField2, 2);
        EXPECT_EQ(i32(user[size_t(k)], 36), k ? 3 : 1);
    }
    EXPECT_EQ(std::string(user[0].begin() + 44, user[0].end()), "gain=2\n");
    // The names in the entries, in the order the program takes them.
    const Bytes &cfg = Published[0];
    const int e1 = 48 + 332, e3 = 48 + 3 * 332;
    EXPECT_EQ(cfg[e1 + 136], 1);
    EXPECT_STREQ(reinterpret_cast<const char *>(&cfg[e1 + 177]), "proc");
    EXPECT_STREQ(reinterpret_cast<const char *>(&cfg[e3 + 137]), "init");
    EXPECT_STREQ(reinterpret_cast<const char *>(&cfg[e3 + 257]), "done");
    EXPECT_EQ(i32(cfg, e1 + 72), 2);
    EXPECT_EQ(i32(cfg, e1 + 76), 2);
    // TransTime is given in ms and sent in seconds, the cutoff frequency in kHz and sent in Hz.
    EXPECT_FLOAT_EQ(f32(cfg, e1 + 56), 0.0005f);
    EXPECT_FLOAT_EQ(f32(cfg, e1 + 68), 10000.0f);
}

TEST_F(USonicRSITest, BadSettingsFailTheStart)
{
    // The name fields are 40 bytes apart, so a name of 40 characters would leave no room for its
    // terminating NUL.
    const std::string n40(40, 'x');
    // Settings are checked one after the other and the first bad one ends the start. A case for a
    // late check therefore also sets the keys checked before it, as the nEchoesMax case does with
    // sample rate, duration, pulse and transmission time.
    const struct {
        Keys changes;
        std::vector<std::string> errors; // after "USonicRSI 0: " (keyedError's "@<key>") unless they begin with "!"
        int cluster;
    } cases[] = {
        {{{"FoV", "0 30"}}, {"field of view must have a positive non-zero value@FoV"}, 0},
        {{{"FoV", "190 30"}}, {"maximum field of view is 180deg@FoV"}, 0},
        {{{"Range", "-1 5"}}, {"min. range must be positive@Range"}, 0},
        {{{"Range", "0 0"}}, {"max. range must have a positive non-zero value@Range"}, 0},
        {{{"Range", "3 2"}}, {"max. range must be greater than min. range@Range"}, 0},
        {{{"RayPattern", "-"}},
         {"No RayPattern selected. Possible values are \"Fibonacci\" or \"PhiTheta\"."},
         0},
        {{{"RayPattern", "Grid"}},
         {"Unknown RayPattern \"Grid\". Possible values are \"Fibonacci\" or \"PhiTheta\"."},
         0},
        {{{"nRays", "0"}}, {"Number of rays must have a positive non-zero value@nRays"}, 0},
        {{{"OutputMode", "-"}}, {"Output mode not specified."}, 0},
        {{{"OutputMode", "Echo"}},
         {"not a valid output mode "
          "(InteractionPoints/FullWaveform/ComplexFullWaveform/SignalProcessing)@OutputMode"},
         0},
        {{{"Frequency", "0"}}, {"frequency must have a positive non-zero value@Frequency"}, 0},
        {{{"OutputMode", "FullWaveform"}, {"SampleRate", "0"}},
         {"sample rate must have a positive non-zero value@SampleRate"},
         0},
        {{{"OutputMode", "FullWaveform"}, {"SampleRate", "200"}, {"MeasurementDuration", "0"}},
         {"measurement duration must have a positive non-zero value@MeasurementDuration"},
         0},
        {{{"OutputMode", "SignalProcessing"}, {"SampleRate", "200"}, {"MeasurementDuration", "1"},
          {"InputPulseAmplitude", "0 1"}, {"TransTime", "1"}, {"nEchoesMax", "0"}},
         {"max. echoes must be at least 1@nEchoesMax"},
         0},
        {{{"OutputMode", "SignalProcessing"}, {"SampleRate", "200"}, {"MeasurementDuration", "1"},
          {"InputPulseAmplitude", "0 1"}, {"TransTime", "1"}, {"nEchoesMax", "3"},
          {"CutoffFrequency", "5"}, {"PeakLayers", "1"}},
         {"!USonicRSI 0: Could not read SPA threshold, key 'Sensor.Param.0.ThresSPA', file ''"},
         0},
        {{{"FoV", "60 100"}}, {"Sound lobe gain map not defined for the entire field of view"}, 0},
        {{{"SLobe.FName", "Missing"}},
         {"!USonicRSI: Error reading Info File!", "Could not obtain SoundLobe info struct"},
         0},
        {{{"SLobe.FName", "Old"}},
         {"!USonicRSI: 3DFoV is no longer supported!", "Could not obtain SoundLobe info struct"},
         0},
        {{{"FuncNameUserInit", n40}},
         {"Expert parameter FuncName " + n40 + " not valid", "User Code Parameters not valid"},
         0},
        {{}, {"Not enough free GPUSensors available"}, 5},
    };
    // This map can be read but has a type that is refused, whereas "Missing" is never written, so
    // the two cases fail at different steps of loading.
    writeSoundLobe("Old", 180, 90, 5, 5, 19, "3DFoV");
    for (const auto &c : cases) {
        const std::string what = c.errors.back();
        SensorAssembly_Delete();
        nEntries = 0;
        // A new Inf for each case keeps settings of the previous one from leaking in, above all
        // keys that this case wants absent.
        InfoDelete(Inf);
        Inf = InfoNew();
        writeSet(0, c.changes);
        // The last case has sound settings but asks for cluster 5, for which neither of the two
        // clients is available.
        addEntry("Vhcl.A", {1}, 0, c.cluster);
        Published.clear();
        EXPECT_EQ(USonicRSI_New(), -1) << what;
        EXPECT_EQ(USonicRSICount, 0) << what;
        EXPECT_TRUE(Published.empty()) << what;
        std::vector<std::string> want;
        for (const std::string &e : c.errors)
            want.push_back(e[0] == '!' ? e.substr(1) : "USonicRSI 0: " + keyedError(e, c.changes, "Sensor.Param.0."));
        EXPECT_EQ(errors(), want) << what;
    }
}

TEST_F(USonicRSITest, OptionalSettingsOfTheModes)
{
    // Interaction points read no waveform settings; a sample rate below twice the frequency is
    // only warned about.
    writeSet(0, {{"SampleRate", "x"}, {"InputPulseAmplitude", "bad"}});
    // Twice the frequency is 116 kHz, above the 100 kHz sampled, which draws the warning while the
    // start still succeeds.
    writeSet(1, {{"OutputMode", "ComplexFullWaveform"}, {"Frequency", "58"}, {"SampleRate", "100"},
                 {"MeasurementDuration", "2"}, {"InputPulseAmplitude", "0 1"}});
    addEntry("Vhcl.A", {1, 0}, 0);
    addEntry("Vhcl.B", {0, 1}, 1);
    ASSERT_EQ(USonicRSI_New(), 0);
    EXPECT_EQ(LogCatch::take(LogKind_Warn, false, "InfoParam"),
              std::vector<std::string>{"USonicRSI 1: sample rate is to lower than the Nyquist rate"});
    // 2 ms x 100 kHz in single precision: 0.002f lies above 2 ms, the product just above 200,
    // so the receiver holds one sample more.
    EXPECT_EQ(USonicRSI[1].receivers[1].nElementsMax, 201);
    EXPECT_EQ(sentOf(44).size(), 1u); // only B's pulse
}

// ---- results ----

class USonicRSIResults : public USonicRSITest {
  protected:
    // The client's Buf and BufPtr point into this vector, so it must stay unchanged from result()
    // until the extraction is done.
    Bytes Buf;
    void SetUp() override
    {
        USonicRSITest::SetUp();
        writeSet(0);
        addEntry("Vhcl.A", {1, 1});
        addEntry("Vhcl.B", {0, 1});
        ASSERT_EQ(USonicRSI_New(), 0);
        // A client is given a result while buffering. Extraction then moves it to ready, or to
        // disabled if the result is refused, so a test that extracts again must set this state
        // anew.
        GPU[0].State = GPUSensor_Buffering;
        GPU[0].TimeJobStart = 1.25;
        nGPUSensorsUsed = 1;
    }
    void TearDown() override
    {
        nGPUSensorsUsed = 0;
        USonicRSITest::TearDown();
    }
    // A result message: 2-byte id and head, then the blocks (tx, rx, m, values).
    void result(int type, const std::vector<std::vector<float>> &blocks, int nBlocks = -1)
    {
        Buf.assign(24, 0);
        Buf[0] = 0x03, Buf[1] = 0xEC;
        RSI_PutInt(Buf.data() + 4, type);
        // The announced number of blocks can differ from those really appended, which lets a test
        // send a message that promises more than it holds.
        RSI_PutInt(Buf.data() + 20, nBlocks < 0 ? int(blocks.size()) : nBlocks);
        for (const auto &b : blocks) {
            unsigned char w[4];
            for (size_t k = 0; k < b.size(); k++) {
                // The first three values of a block are integers, the rest floats. A block of a
                // counts-only result ends after the three.
                if (k < 3)
                    RSI_PutInt(w, int(b[k]));
                else
                    RSI_PutFloat(w, b[k]);
                Buf.insert(Buf.end(), w, w + 4);
            }
        }
        // The pointers are set last because appending may move the vector's storage. BufPtr marks
        // the end of the data received.
        GPU[0].Buf = Buf.data();
        GPU[0].BufPtr = Buf.data() + Buf.size();
    }
};

TEST_F(USonicRSIResults, ElementsGoToTheirTransmitterAndReceiver)
{
    // Transmitter 0 to receiver 1 with two elements, transmitter 1 to receiver 1 with one, and an
    // empty block from transmitter 0 to itself. Each element is three floats, so the first block
    // has six values after its head.
    result(0, {{0, 1, 2, 1.5f, -2, 0.25f, 3, 4, 5}, {1, 1, 1, 7, 8, 9}, {0, 0, 0}});
    ASSERT_EQ(USonicRSI_ResBuf_Extr(&GPU[0]), 0);
    const tUSonicRSIRx &ab = USonicRSI[0].receivers[1], &bb = USonicRSI[1].receivers[1];
    EXPECT_EQ(ab.nDetections, 2);
    EXPECT_EQ(std::vector<double>(ab.elements, ab.elements + 6),
              (std::vector<double>{1.5, -2, 0.25, 3, 4, 5}));
    EXPECT_EQ(bb.nDetections, 1);
    EXPECT_EQ(bb.elements[2], 9);
    EXPECT_EQ(USonicRSI[0].receivers[0].nDetections, 0);
    EXPECT_EQ(USonicRSI[0].TimeFired, 1.25);
    EXPECT_EQ(USonicRSI[1].TimeFired, 1.25);
    EXPECT_EQ(GPU[0].State, GPUSensor_Ready);
    // The write position is back at the start, so the next result overwrites this one.
    EXPECT_EQ(GPU[0].BufPtr, GPU[0].Buf);
}

TEST_F(USonicRSIResults, CorruptedResultsAreRefusedWithNothingWritten)
{
    // One element more than the 300 the receiver can hold, with all 903 values present, so that
    // only the capacity check can refuse it.
    std::vector<float> full = {0, 1, 301};
    for (int k = 0; k < 301 * 3; k++) full.push_back(1);
    const struct {
        const char *what;
        int type;
        std::vector<std::vector<float>> blocks;
        int nBlocks; // -1: as many as given
        int trim;    // bytes cut off the end
        const char *error;
    } cases[] = {
        {"result type 2", 2, {{0, 1, 0}}, -1, 0, "USonicRSI: Result msg corrupted."},
        {"more elements than the receiver holds", 0, {full}, -1, 0,
         "USonicRSI: Result msg corrupted. Too many elements for the receiver"},
        {"elements for a receiver that does not hear it", 0, {{1, 0, 1, 1, 2, 3}}, -1, 0,
         "USonicRSI: Result msg corrupted. Too many elements for the receiver"},
        {"a block cut short", 0, {{0, 1, 2, 1, 2, 3, 4, 5, 6}}, -1, 4,
         "USonicRSI: Result msg corrupted."},
        {"more blocks than sent", 0, {{0, 1, 0}}, 2, 0, "USonicRSI: Result msg corrupted."},
        {"a transmitter that does not exist", 0, {{2, 0, 0}}, -1, 0,
         "USonicRSI: Result msg corrupted."},
        {"a negative count", 1, {{0, 1, -1}}, -1, 0, "USonicRSI: Result msg corrupted."},
        {"counts only from a program of elements", 1, {{0, 1, 4}}, -1, 0,
         "USonicRSI: Result msg corrupted. ClientType missmatch"},
    };
    for (const auto &c : cases) {
        // a good block first: it must not be taken over either
        std::vector<std::vector<float>> blocks = {{1, 1, 1, 9, 9, 9}};
        // The leading good block carries elements, which a counts-only message does not have; its
        // values would be read as further block heads.
        if (c.type != 0) blocks.clear();
        blocks.insert(blocks.end(), c.blocks.begin(), c.blocks.end());
        // The extra good block is added to an announced number: with 2 announced for one given
        // block, two blocks are now sent and 2 + 2 - 1 = 3 announced.
        result(c.type, blocks, c.nBlocks < 0 ? -1 : int(blocks.size()) + c.nBlocks - 1);
        GPU[0].BufPtr -= c.trim;
        GPU[0].State = GPUSensor_Buffering;
        nGPUSensorsUsed = 1;
        EXPECT_EQ(USonicRSI_ResBuf_Extr(&GPU[0]), -1) << c.what;
        // The leading block is valid, so a zero here shows that the whole message is checked
        // before the first value is stored.
        EXPECT_EQ(USonicRSI[1].receivers[1].nDetections, 0) << c.what;
        EXPECT_EQ(USonicRSI[1].receivers[1].elements[0], 0) << c.what;
        EXPECT_EQ(USonicRSI[0].receivers[1].nDetections, 0) << c.what;
        EXPECT_EQ(USonicRSI[0].TimeFired, 0) << c.what;
        EXPECT_EQ(GPU[0].State, GPUSensor_Disabled) << c.what;
        auto errs = errors();
        ASSERT_FALSE(errs.empty()) << c.what;
        EXPECT_EQ(errs[0], c.error) << c.what;
    }
}

TEST_F(USonicRSIResults, BlocksOfOtherClientsAndCountsOnly)
{
    // B moves to a second client of user-defined kind: its counts come without elements.
    USonicRSI_Cleanup();
    ASSERT_EQ(USonicRSI_Init(), 0);
    SensorAssembly_Delete();
    nEntries = 0;
    // Set before the start, which ties B to this client through cluster 1. A client of this kind
    // delivers counts without elements, so 17 detections can be reported with no values behind
    // them.
    GPU[1].ClientType = 1;
    addEntry("Vhcl.A", {1, 1}, 0, 0);
    addEntry("Vhcl.B", {0, 1}, 0, 1);
    ASSERT_EQ(USonicRSI_New(), 0);
    GPU[0].State = GPU[1].State = GPUSensor_Buffering;
    GPU[1].TimeJobStart = 2.5;
    // An empty block of A in B's client's result is passed over; B's count is taken.
    result(1, {{0, 1, 0}, {1, 1, 17}});
    // result() fills only the first client's pointers, so the second is pointed at the same bytes.
    GPU[1].Buf = GPU[0].Buf, GPU[1].BufPtr = GPU[0].BufPtr;
    ASSERT_EQ(USonicRSI_ResBuf_Extr(&GPU[1]), 0);
    EXPECT_EQ(USonicRSI[1].receivers[1].nDetections, 17);
    EXPECT_EQ(USonicRSI[1].TimeFired, 2.5);
    // A's time is untouched: it is stamped only by a result of A's own client, even when that of
    // another client contains an empty block for A.
    EXPECT_EQ(USonicRSI[0].TimeFired, 0);
    // A's elements in B's client's result are another client's data.
    result(1, {{0, 1, 2}});
    GPU[1].Buf = GPU[0].Buf, GPU[1].BufPtr = GPU[0].BufPtr;
    GPU[1].State = GPUSensor_Buffering;
    nGPUSensorsUsed = 1;
    EXPECT_EQ(USonicRSI_ResBuf_Extr(&GPU[1]), -1);
    EXPECT_EQ(errors()[0], "USonicRSI: Result msg corrupted. SensorID missmatch");
}

TEST_F(USonicRSIResults, TriggersAndTheCycleAllocateNothing)
{
    // External triggers: the receive window is checked before the client is asked.
    const struct {
        int index;
        double start, end;
        int external;
        int code;
        const char *warning;
    } cases[] = {
        {2, 0, 1, 1, SensorTrig_NotSim, ""},
        {0, 0, 1, 0, RSI_TrigNotExternal, ""},
        {0, 2, 1, 1, SensorTrig_NotSim, "Invalid USonicRSI Trigger (Receive End <= Receive Start)"},
        {0, -1, 1, 1, SensorTrig_NotSim, "Invalid USonicRSI Trigger (Receive Start < 0)"},
        {0, 1, 1, 1, SensorTrig_Busy, ""}, // an empty window is a window: the client is busy
    };
    SimCore.State = SCState_Simulate;
    for (const auto &c : cases) {
        // the cycle mode comes from the client
        GPU[0].CycleMode = c.external;
        // The module takes the cycle mode over when it starts, so every case needs a full restart.
        // The assembly's entries remain and are used again.
        USonicRSI_Cleanup();
        ASSERT_EQ(USonicRSI_Init(), 0);
        ASSERT_EQ(USonicRSI_New(), 0);
        // With the client still buffering, a request that passes all checks ends as busy and
        // starts no job. Busy thus tells an accepted window from a refused one.
        GPU[0].State = GPUSensor_Buffering;
        double t = -1;
        EXPECT_EQ(USonicRSI_TriggerCalc(c.index, c.start, c.end, &t), c.code) << c.start;
        const auto w = LogCatch::take(LogKind_Warn, false, "InfoParam");
        if (*c.warning)
            EXPECT_EQ(w, std::vector<std::string>{c.warning});
        else
            EXPECT_TRUE(w.empty()) << w[0];
    }
    GPU[0].CycleMode = 0;
    USonicRSI_Cleanup();
    ASSERT_EQ(USonicRSI_Init(), 0);
    ASSERT_EQ(USonicRSI_New(), 0);
    result(0, {{0, 1, 2, 1, 2, 3, 4, 5, 6}, {1, 1, 1, 7, 8, 9}});
    if (!testAllocCountingWorks()) GTEST_SKIP() << "operator new is not the counting one";
    TestAllocs = 0;
    TestCountAllocs = true;
    for (int k = 0; k < 100; k++) {
        GPU[0].State = GPUSensor_Buffering; // the client busy with the job the cycle started
        USonicRSI_Calc(SimCore.DeltaT);
        // Extraction puts BufPtr back to the start of the buffer, so it is moved to the end again
        // to offer the same result in every round.
        GPU[0].BufPtr = GPU[0].Buf + Buf.size();
        USonicRSI_ResBuf_Extr(&GPU[0]);
    }
    TestCountAllocs = false;
    SimCore.State = SCState_Idle;
    EXPECT_EQ(TestAllocs, 0);
    // Shows that the counted rounds really took results over; a loop that returned early would
    // also allocate nothing.
    EXPECT_EQ(USonicRSI[0].receivers[1].nDetections, 2);
}

} // namespace

// Lidar raw-signal sensors: settings and beam files read and checked, the echo capacity and
// result size worked out by hand, the configuration, beam table and intensity gain messages as
// the program takes them, and the scan points of a GPU-sensor client taken over, corrupted
// results refused with nothing written.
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
#include "sensors/LidarRSI.h"
#include "sensors/RSISensor.h"
#include "sensors/Sensor.h"
#include "sensors/SensorAssembly.h"
#include "vehicle/Vehicle.h"
#include "zid/Zids.h"
#include "vehicle/records/DriverRecords.h"

#include <gtest/gtest.h>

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

// Common ground of the lidar tests: two assigned clients, a beam file of 10 beams, and helpers
// that write a parameter set or add a sensor. Tests call writeSet and addEntry first and then
// LidarRSI_New, which reads what those left behind.
class LidarRSITest : public RSIModuleTest {
  protected:
    // Env is global, so the visibility found before the test is kept here and put back in
    // TearDown; otherwise the 250 set below would leak into later tests.
    double Fog0 = 0;

    void SetUp() override
    {
        setUpModule("vtx-lidarrsi", GPUSensor_LidarRSI);
        nClients = 2;
        // The seed, the visibility and the client ID are distinctive on purpose: 5, 250 and 11 are
        // looked for again at fixed offsets of the configuration message.
        SimCore.RandomSeed = 5;
        Fog0 = Env.VisRangeInFog;
        Env.VisRangeInFog = 250;
        for (int c = 0; c < 2; c++) {
            GPU[c].ID = 11 + c;
            GPU[c].CycleTime = 100;
            // Three reflections per ray enter the echo capacity: 10 beams with 4 x 2 rays give 480
            // echoes at a separability distance of 0, and 30 at 0.5.
            GPU[c].NReflMax = 3;
            GPU[c].State = GPUSensor_Assigned;
        }
        ASSERT_EQ(LidarRSI_Init(), 0);
        writeMatLib();
        writeBeams("Beams10", 10);
    }
    void TearDown() override
    {
        LidarRSI_Cleanup();
        Env.VisRangeInFog = Fog0;
        tearDownModule();
    }
    // n beams, value k of the table at k / 2; keys changed or removed ("-").
    void writeBeams(const std::string &name, int n, const Keys &changes = {})
    {
        // Defaults of a valid beam file. A change overwrites or adds a key; a value of "-" stays
        // in the map as a mark and is skipped when the lines are written.
        Keys k = {{"FileIdent", "Vantorix-LidarRSIBeams"}, {"Beam.Width", "0.1 0.05"},
                  {"Beam.Rays", "4 2"}};
        for (const auto &c : changes) k[c.first] = c.second;
        std::string s;
        for (const auto &kv : k)
            if (kv.second != "-") s += kv.first + " = " + kv.second + "\n";
        // With n = 0 the "Beams:" key is left out altogether, so the reader meets a file without a
        // table rather than one with an empty table.
        if (n > 0) {
            s += "Beams:\n";
            // v runs on across the rows, six values each, so row 1 starts at 3.0 and the last
            // value of ten beams is 59 / 2 = 29.5. A swapped row or column therefore shows up as a
            // wrong number.
            for (int r = 0, v = 0; r < n; r++) {
                s += "\t";
                for (int c = 0; c < 6; c++, v++) s += std::to_string(v * 0.5) + " ";
                s += "\n";
            }
        }
        writeFile(name, s);
    }
    // Writes parameter set j into Inf. A value of "-" merely skips the key and gainRows = 0 skips
    // the table; neither removes what an earlier call stored, so a test that needs a key absent
    // must start from a new Inf.
    void writeSet(int j, const Keys &changes = {}, int gainRows = 3)
    {
        Keys k = {{"Range", "0.5 200"},       {"AngularAperture", "0.001"}, {"Wavelength", "905e-9"},
                  {"TransmitPower", "50"},    {"InitialPulseWidth", "5e-9"}, {"SepaDist", "0"},
                  {"ReceptionArea", "12.5"}, {"Threshold", "2"},            {"Beams.FName", "Beams10"}};
        for (const auto &c : changes) k[c.first] = c.second;
        const std::string P = "Sensor.Param." + std::to_string(j) + ".";
        for (const auto &kv : k)
            if (kv.second != "-") InfoSetStr(Inf, (P + kv.first).c_str(), kv.second.c_str());
        if (gainRows > 0) {
            std::vector<std::string> lines;
            // Row r is the pair (10 r, 1 - r / 4): three rows give 0 1.0, 10 0.75 and 20 0.5.
            for (int r = 0; r < gainRows; r++)
                lines.push_back(std::to_string(r * 10) + " " + std::to_string(1.0 - r * 0.25));
            std::vector<const char *> ptrs;
            // The pointers are collected after the last line has been added, because a growing
            // vector moves its strings and would leave earlier c_str() pointers dangling. The null
            // pointer ends the list.
            for (auto &l : lines) ptrs.push_back(l.c_str());
            ptrs.push_back(nullptr);
            InfoSetTxt(Inf, (P + "IntensityGain").c_str(), ptrs.data());
        }
    }
    void addEntry(const std::string &name, int j = 0, int cluster = 0)
    {
        // The lateral position follows nEntries, so sensors added one after the other sit 0.05
        // apart. The height of 1.6 is looked up again in the configuration message.
        const double pos[3] = {1.9, 0.05 * nEntries, 1.6};
        pushEntry(SensorType_LidarRSI, name, j, cluster, pos);
    }
};

TEST_F(LidarRSITest, EchoCapacityAndResultSizeByHand)
{
    // At distance 0 the capacity is beams x rays x reflections x 2, so 10 * 4 * 2 * 3 * 2 = 480;
    // above 0 it is beams x reflections, 10 * 3 = 30. The result size is 72 bytes per echo plus 4:
    // 72 * 480 + 4 = 34564 and 72 * 30 + 4 = 2164.
    const struct {
        const char *sepa;
        int refl;
        int capacity;
        long long size;
    } cases[] = {{"0", 3, 10 * 4 * 2 * 3 * 2, 34564}, {"0.5", 3, 30, 2164}, {"0", 1, 160, 72 * 160 + 4}};
    for (const auto &c : cases) {
        SensorAssembly_Delete();
        nEntries = 0;
        GPU[0].NReflMax = c.refl;
        // The sizes are cleared because the second case needs far less than the first; a value
        // left from the case before could hide that this start set none.
        GPU[0].MaxMsgSize = GPU[0].BufSize = 0;
        writeSet(0, {{"SepaDist", c.sepa}});
        addEntry("Vhcl.L0");
        ASSERT_EQ(LidarRSI_New(), 0) << c.sepa;
        EXPECT_EQ(LidarRSI_GetEchoCapacity(0), c.capacity) << c.sepa;
        EXPECT_EQ(LidarRSI_GetResultSize(0), c.size) << c.sepa;
        // no header allowance: the client's message holds the instance's results only
        EXPECT_EQ(GPU[0].MaxMsgSize, uint64_t(c.size)) << c.sepa;
    }
    // Looked up after the loop, so these are the quantities of the last start, registered under
    // the sensor's name.
    EXPECT_NE(DDictGetEntry("Sensor.LidarRSI.Vhcl.L0.nScanPoints"), nullptr);
    EXPECT_NE(DDictGetEntry("Sensor.LidarRSI.Vhcl.L0.ScanNumber"), nullptr);
}

TEST_F(LidarRSITest, MessagesAsTheProgramTakesThem)
{
    writeSet(0);
    // The message is 40 bytes plus 316 per instance. 51 instances give 16156 bytes and still fit
    // into 16384; 52 give 16472 and are refused, so the two counts enclose the limit.
    for (int n : {1, 51, 52}) {
        SCOPED_TRACE(n);
        SensorAssembly_Delete();
        nEntries = 0;
        for (int i = 0; i < n; i++) addEntry("Vhcl.L" + std::to_string(i));
        Published.clear();
        Sent.clear();
        if (n == 52) {
            EXPECT_EQ(LidarRSI_New(), -1);
            EXPECT_EQ(errors(), std::vector<std::string>{"LidarRSI: maximal message size is greater "
                                                         "than allowed \t\t(16472 > 16384)"});
            // A refused start must leave no instances behind, as other code goes by this count.
            EXPECT_EQ(LidarRSICount, 0);
            continue;
        }
        ASSERT_EQ(LidarRSI_New(), 0);
        ASSERT_FALSE(Published.empty());
        EXPECT_EQ(Published[0].size(), size_t(40 + 316 * n));
        // The larger counts serve the size check alone; the content is examined byte by byte for a
        // single instance.
        if (n != 1) continue;
        const Bytes &m = Published[0];
        EXPECT_EQ(m[1], 47);
        EXPECT_EQ(i32(m, 8), 30);
        EXPECT_EQ(i32(m, 24), 1);
        EXPECT_EQ(i32(m, 28), 5);
        EXPECT_FLOAT_EQ(f32(m, 36), 250.0f);
        // The first instance's block follows the 40-byte header; offsets from b are relative to
        // that block.
        const int b = 40;
        EXPECT_FLOAT_EQ(f32(m, b + 8), 1.6f);
        EXPECT_EQ(i32(m, b + 40), 10);
        // The same 480 as in the capacity test: distance 0, three reflections.
        EXPECT_EQ(i32(m, b + 44), 480);
        EXPECT_FLOAT_EQ(f32(m, b + 48), 905e-9f);
        EXPECT_FLOAT_EQ(f32(m, b + 64), 12.5e-4f); // square centimetres to square metres
        EXPECT_EQ(i32(m, b + 72), 1);
        EXPECT_EQ(i32(m, b + 80), 200);
        // ID of the first client, to which this one instance was given.
        EXPECT_EQ(i32(m, b + 84), 11);
        EXPECT_FLOAT_EQ(f32(m, b + 112), 0.002f);
        // The name lies at an odd offset, 281 of the 316 bytes, and is read as a C string, so its
        // terminating zero must be part of the message.
        EXPECT_STREQ(reinterpret_cast<const char *>(&m[b + 281]), "Vhcl.L0");

        // the beam table in chunks, put back together
        ASSERT_EQ(Sent.size(), 2u); // beam chunk, gain message
        tMsgChunkHdr h;
        msgChunk_ReadHdr(Sent[0].data(), &h);
        EXPECT_EQ(Sent[0][1], 47);
        EXPECT_EQ(h.Kind, 31);
        EXPECT_EQ(h.ChunkNo, 1);
        EXPECT_EQ(h.CallerField1, 0);
        EXPECT_EQ(h.CallerField2, 1);
        // Starts zeroed, so the receiver sees a message of which nothing has arrived yet. The
        // return value 0 is required before the size and data are used.
        tMsgChunkBuf cb{};
        ASSERT_EQ(receiveMsgChunks(Sent[0].data(), &cb), 0);
        ASSERT_EQ(cb.TotalSize, 24 + 24 * 10);
        // Copied before the chunk buffer is freed, since cb.Data must not be read after that.
        const Bytes pl(cb.Data, cb.Data + cb.TotalSize);
        msgChunk_FreeBuf(&cb);
        // The payload has a 24-byte header with the number of beams, the widths and the rays, then
        // six 4-byte floats per beam: 24 + 24 * 10 = 264 bytes.
        EXPECT_EQ(i32(pl, 4), 10);
        EXPECT_FLOAT_EQ(f32(pl, 12), 0.05f);
        EXPECT_EQ(i32(pl, 16), 4);
        EXPECT_EQ(i32(pl, 20), 2);
        // Beam values keep the row order of the file, value k being k / 2, unlike the gain message
        // below, which is laid out by columns.
        for (int k = 0; k < 60; k++) ASSERT_FLOAT_EQ(f32(pl, 24 + 4 * k), float(k * 0.5));
        // the gain message, columns one after the other
        const Bytes &g = Sent[1];
        EXPECT_EQ(g[2] | g[3] << 8, 2);
        EXPECT_EQ(i32(g, 4), 1);
        EXPECT_EQ(i32(g, 8), 32);
        // 28 bytes of header and two floats for each of the three rows, 52 in all.
        EXPECT_EQ(i32(g, 12), 28 + 8 * 3);
        EXPECT_EQ(i32(g, 24), 3);
        EXPECT_EQ((std::vector<float>{f32(g, 28), f32(g, 32), f32(g, 36)}),
                  (std::vector<float>{0, 10, 20}));
        // The second column starts at 28 + 4 * 3 = 40, so offset 48 is the gain of the third row,
        // 1 - 2 * 0.25 = 0.5.
        EXPECT_FLOAT_EQ(f32(g, 48), 0.5f);
    }
}

// A beam table the link refuses fails the start naming its instance: the program would run the
// lidar without its beams. The configuration went out before it, nothing after it; no quantity
// stays on the instances.
TEST_F(LidarRSITest, RefusedBeamTableFailsTheStart)
{
    writeSet(0);
    addEntry("Vhcl.L0", 0);
    // Both sensors use parameter set 0 but lie in different clusters. The start stops at the first
    // refusal, so one error is expected, naming instance 0.
    addEntry("Vhcl.L1", 0, 1);
    // 31 is the kind found in the header of the beam chunks, so the configuration message, kind
    // 30, still passes.
    RefusedChunkKind = 31;
    EXPECT_EQ(LidarRSI_New(), -1);
    EXPECT_EQ(errors(), std::vector<std::string>{"LidarRSI 0: Beams message packing failed"});
    EXPECT_EQ(LidarRSICount, 0);
    ASSERT_FALSE(Published.empty());
    EXPECT_EQ(i32(Published[0], 8), 30); // the configuration
    EXPECT_TRUE(Sent.empty());
    const tDDictEntry *n = DDictGetEntry("Sensor.LidarRSI.Vhcl.L0.nScanPoints");
    ASSERT_NE(n, nullptr);
    // The dictionary entry itself survives the failed start, but it must no longer point into the
    // instance, whose data is not valid any more.
    EXPECT_NE(n->Var, static_cast<const void *>(&LidarRSI[0].nScanPoints));

    // taken again, the start goes through
    RefusedChunkKind = -1;
    // The sensor entries are left as they are, so the second start works on the same two sensors
    // and differs just in the link accepting the table.
    Sent.clear();
    ASSERT_EQ(LidarRSI_New(), 0);
    EXPECT_EQ(LidarRSICount, 2);
}

// Without a hook a message goes to the messaging layer, which passes at most ZidsAppMsgMax bytes
// whole and would cut a longer one: that one is refused.
TEST_F(LidarRSITest, MessageLongerThanTheLinkPassesIsRefused)
{
    RSI_SimCore.SendAppMsg = nullptr;
    // One buffer serves both calls: the first leaves out its last byte and is exactly at the
    // limit, the second is one byte over it.
    const std::vector<unsigned char> m(ZidsAppMsgMax + 1, 0);
    EXPECT_EQ(RSI_SendAppMsg(m.data(), ZidsAppMsgMax), 0);
    EXPECT_EQ(RSI_SendAppMsg(m.data(), ZidsAppMsgMax + 1), -1);
}

TEST_F(LidarRSITest, LargestGainTableGoesOutAndALargerOneFailsTheStart)
{
    // The gain message takes 28 + 8 bytes per row: 2044 rows give 16380 bytes, 2045 give 16388,
    // and the limit is 16384. Set 1 has no effect until a sensor refers to it.
    writeSet(0, {}, 2044);
    writeSet(1, {}, 2045);
    addEntry("Vhcl.L0", 0);
    ASSERT_EQ(LidarRSI_New(), 0);
    ASSERT_EQ(Sent.size(), 2u);
    EXPECT_EQ(Sent[1].size(), 16380u);
    SensorAssembly_Delete();
    nEntries = 0;
    addEntry("Vhcl.L0", 0);
    addEntry("Vhcl.L1", 1);
    Published.clear();
    Sent.clear();
    EXPECT_EQ(LidarRSI_New(), -1);
    EXPECT_EQ(errors(), std::vector<std::string>{"LidarRSI 1: maximal Intensity Gain Map msg. size is "
                                                 "greater \t\t    than allowed (16388 > 16384)"});
    // Instance 0 is valid, yet not even the configuration went out: the table sizes of the
    // instances are checked before the first message. A table refused by the link, in contrast, is
    // noticed after the configuration has been sent.
    EXPECT_TRUE(Published.empty());
    EXPECT_TRUE(Sent.empty());
    EXPECT_EQ(LidarRSICount, 0);
}

// Each case spoils one thing in an otherwise valid setup and compares the complete error list in
// order. For the beam file the specific error comes first, followed by the general one that the
// file couldn't be read.
TEST_F(LidarRSITest, BadSettingsFailTheStart)
{
    const std::string beams = "couldn't read beams file!";
    const struct {
        // set changes the sensor's parameters, beams the beam file. Whether beams is empty also
        // decides below which of the two places the expected messages refer to.
        Keys set, beams;
        int gainRows;
        std::vector<std::string> errors; // after "LidarRSI 0: " (keyedError's "@<key>"); "!" at
                                     // the start: as it stands, "%F" the beams file
    } cases[] = {
        {{{"Range", "-1 5"}}, {}, 3, {"min. range must be positive@Range"}},
        {{{"Range", "5 5"}}, {}, 3, {"max. range must be greater than min. range@Range"}},
        {{{"AngularAperture", "-1"}}, {}, 3, {"Sensitivity must have a positive non-zero value@AngularAperture"}},
        {{{"Wavelength", "0"}}, {}, 3, {"wavelength must have a positive non-zero value@Wavelength"}},
        {{{"TransmitPower", "0"}}, {}, 3, {"transmitted power must have a positive non-zero value@TransmitPower"}},
        {{{"InitialPulseWidth", "0"}}, {}, 3, {"initial pulse width must have a positive non-zero value@InitialPulseWidth"}},
        {{{"SepaDist", "-0.1"}}, {}, 3, {"separability distance must be positive@SepaDist"}},
        {{{"ReceptionArea", "0"}}, {}, 3, {"reception area must have a positive non-zero value@ReceptionArea"}},
        {{{"Threshold", "-1"}}, {}, 3, {"threshold must be positive@Threshold"}},
        {{}, {}, 0, {"!LidarRSI 0: Could not read Intensity Gain Map, key 'Sensor.Param.0.IntensityGain', file ''"}},
        {{{"Beams.FName", "-"}}, {}, 3, {"missing beams file!"}},
        {{{"Beams.FName", "None"}}, {}, 3, {"Error reading beams file!", beams}},
        {{}, {{"FileIdent", "Vantorix-Beams"}}, 3, {"Wrong file type for ray file", beams}},
        {{}, {{"Beam.Width", "-"}}, 3, {"Missing Beam.Width parameters!", beams}},
        {{}, {{"Beam.Width", "0.1"}}, 3, {"Wrong Beam.Width parameters!@Beam.Width", beams}},
        {{}, {{"Beam.Width", "0.1 0"}}, 3, {"Beam.Width parameters must have a positive non-zero value@Beam.Width", beams}},
        {{}, {{"Beam.Rays", "-"}}, 3, {"Missing Beam.Sampling parameters!", beams}},
        {{}, {{"Beam.Rays", "4 x"}}, 3, {"!Syntax error 'Beam.Rays', file '%F'", "Wrong Beam.Sampling parameters!@Beam.Rays", beams}},
        // a count of rays is a whole number: it used to be read as its leading digits
        {{}, {{"Beam.Rays", "4.5 2"}}, 3, {"!Value '4.5 2' holds a number that is no whole number, key 'Beam.Rays', file '%F'", "Wrong Beam.Sampling parameters!@Beam.Rays", beams}},
        // a width that is no number used to pass the check (NaN is not below it)
        {{}, {{"Beam.Width", "nan 0.05"}}, 3, {"!Value 'nan 0.05' holds a number that is not finite, key 'Beam.Width', file '%F'", "Wrong Beam.Width parameters!@Beam.Width", beams}},
        {{}, {{"Beam.Rays", "4 0"}}, 3, {"Beam.Sampling parameters must have a positive non-zero value@Beam.Rays", beams}},
        {{}, {{"Beams", "none"}}, 3, {"Can't get beams data, 0 rows, key 'Beams'", beams}},
        {{{"FuncNameUserCleanup", std::string(40, 'c')}}, {}, 3,
         {"Expert parameter FuncName " + std::string(40, 'c') + " not valid", "User Code Parameters not valid"}},
    };
    for (const auto &c : cases) {
        const std::string what = c.errors[0];
        SensorAssembly_Delete();
        nEntries = 0;
        // A new Inf for each case, because writeSet can't remove keys: the case without a gain
        // table would find the table of the case before, and the one without a beams file its file
        // name.
        InfoDelete(Inf);
        Inf = InfoNew();
        // "Beams" is not written as a key; it marks the case that wants a file with valid settings
        // and no table, which is reported as 0 rows.
        if (c.beams.count("Beams"))
            writeBeams("Beams10", 0, {});
        else
            writeBeams("Beams10", 10, c.beams);
        writeSet(0, c.set, c.gainRows);
        addEntry("Vhcl.L0");
        Published.clear();
        EXPECT_EQ(LidarRSI_New(), -1) << what;
        EXPECT_EQ(LidarRSICount, 0) << what;
        // Settings are checked before anything is published, so a client never sees a
        // configuration that failed.
        EXPECT_TRUE(Published.empty()) << what;
        std::vector<std::string> want;
        const bool inBeams = !c.beams.empty();
        const std::string file = (Project / "Data" / "Sensor" / "Beams10").string();
        // Taken by value, since the text is rewritten: the "@<key>" ending is completed first,
        // then "%F" is replaced by the file path, and finally the prefix is added or the leading
        // "!" dropped.
        for (std::string e : c.errors) {
            e = inBeams ? keyedError(e, c.beams, "", file) : keyedError(e, c.set, "Sensor.Param.0.");
            if (const size_t f = e.find("%F"); f != std::string::npos) e.replace(f, 2, file);
            want.push_back(e[0] == '!' ? e.substr(1) : "LidarRSI 0: " + e);
        }
        EXPECT_EQ(errors(), want) << what;
    }
}

// ---- results ----

class LidarRSIResults : public LidarRSITest {
  protected:
    // GPU[0] points into these bytes, so they have to outlive every extraction; that is why they
    // belong to the fixture and not to result().
    Bytes Buf;
    void SetUp() override
    {
        LidarRSITest::SetUp();
        // A distance above 0 brings the capacity down to 30 points per instance, small enough to
        // fill it exactly and to exceed it by one.
        writeSet(0, {{"SepaDist", "0.5"}});
        addEntry("Vhcl.L0", 0, 0);
        addEntry("Vhcl.L1", 0, 1);
        ASSERT_EQ(LidarRSI_New(), 0);
        // Just the first client is in use, so the results built below are those of GPU[0], which
        // holds L0.
        nGPUSensorsUsed = 1;
        // Has to turn up as the ScanTime of the scan taken over.
        GPU[0].TimeJobStart = 0.3;
    }
    void TearDown() override
    {
        // Reset before the base class cleans up, so the cleanup doesn't count a client whose
        // buffer belongs to this fixture.
        nGPUSensorsUsed = 0;
        LidarRSITest::TearDown();
    }
    // Blocks of (instance, k) with k points each of time q, values q + v/8 and id q; nPoints -1:
    // as many as k.
    void result(int kind, const std::vector<std::pair<int, int>> &blocks, int trim = 0)
    {
        // Header of 24 bytes, kind at 4 and number of blocks at 20. Each block adds 8 bytes for
        // instance and count, and for kind 0 a 40-byte record per point: a double, seven floats
        // and an int.
        Buf.assign(24, 0);
        RSI_PutInt(Buf.data() + 4, kind);
        RSI_PutInt(Buf.data() + 20, int(blocks.size()));
        for (const auto &b : blocks) {
            unsigned char w[8];
            RSI_PutInt(w, b.first);
            RSI_PutInt(w + 4, b.second);
            Buf.insert(Buf.end(), w, w + 8);
            // Kinds other than 0 get the block heads alone, without points.
            for (int q = 0; kind == 0 && q < b.second; q++) {
                RSI_PutDouble(w, 0.001 * q);
                Buf.insert(Buf.end(), w, w + 8);
                for (int v = 0; v < 7; v++) {
                    RSI_PutFloat(w, q + v / 8.0);
                    Buf.insert(Buf.end(), w, w + 4);
                }
                RSI_PutInt(w, q);
                Buf.insert(Buf.end(), w, w + 4);
            }
        }
        // Set after the last insert, because a growing vector moves its data. BufPtr marks the end
        // of what was received; trim takes bytes off it, so trim 4 with two points loses the id of
        // the second.
        GPU[0].Buf = Buf.data();
        GPU[0].BufPtr = Buf.data() + Buf.size() - trim;
        GPU[0].State = GPUSensor_Buffering;
    }
};

TEST_F(LidarRSIResults, ScanPointsAreTakenOverAndCounted)
{
    // L1 belongs to the other client: its empty block is passed over.
    result(0, {{0, 30}, {1, 0}});
    ASSERT_EQ(LidarRSI_ResBuf_Extr(&GPU[0]), 0);
    const tLidarRSI &s = LidarRSI[0];
    EXPECT_EQ(s.nScanPoints, 30);
    EXPECT_EQ(s.ScanNumber, 1);
    EXPECT_EQ(s.ScanTime, 0.3);
    EXPECT_EQ(s.ScanPoints[29].Time, 0.029);
    // 29 + 6 / 8 = 29.75. Eighths are exact in a float, so the value can be compared without a
    // tolerance.
    EXPECT_EQ(s.ScanPoints[29].Value[6], 29.75);
    EXPECT_EQ(s.ScanPoints[29].Id, 29);
    // An empty block doesn't count as a scan of that instance.
    EXPECT_EQ(LidarRSI[1].ScanNumber, 0);
    EXPECT_EQ(GPU[0].State, GPUSensor_Ready);
    // A message with no blocks at all is valid: the client becomes ready again and the scan number
    // stays at 1.
    result(0, {});
    ASSERT_EQ(LidarRSI_ResBuf_Extr(&GPU[0]), 0);
    EXPECT_EQ(GPU[0].State, GPUSensor_Ready);
    EXPECT_EQ(LidarRSI[0].ScanNumber, 1);
}

TEST_F(LidarRSIResults, CorruptedResultsAreRefusedWithNothingWritten)
{
    // The fourth case starts with a valid block for L0 and fails at the second. As L0 must stay
    // untouched, the whole message has to be checked before the first point is copied.
    const struct {
        const char *what;
        int kind;
        std::vector<std::pair<int, int>> blocks;
        int trim;
        const char *error;
    } cases[] = {
        {"result kind 2", 2, {{0, 1}}, 0, "LidarRSI: Result msg corrupted."},
        {"more points than the capacity", 0, {{0, 31}}, 0, "LidarRSI: Result msg corrupted. Too many scan points"},
        {"a block cut short", 0, {{0, 2}}, 4, "LidarRSI: Result msg corrupted."},
        {"points of the other client's instance", 0, {{0, 1}, {1, 2}}, 0,
         "LidarRSI: Result msg corrupted. SensorID missmatch"},
        {"an instance that does not exist", 0, {{5, 1}}, 0, "LidarRSI: Result msg corrupted. SensorID missmatch"},
        {"counts from a program of points", 1, {{0, 3}}, 0, "LidarRSI: Result msg corrupted. ClientType missmatch"},
    };
    for (const auto &c : cases) {
        result(c.kind, c.blocks, c.trim);
        // Set again for every case, so that each starts with one client in use whatever the
        // refusal before it changed.
        nGPUSensorsUsed = 1;
        EXPECT_EQ(LidarRSI_ResBuf_Extr(&GPU[0]), -1) << c.what;
        EXPECT_EQ(LidarRSI[0].nScanPoints, 0) << c.what;
        EXPECT_EQ(LidarRSI[0].ScanNumber, 0) << c.what;
        EXPECT_EQ(LidarRSI[0].ScanPoints[0].Id, 0) << c.what;
        // A corrupted result takes the client out of use instead of making it ready for another
        // job.
        EXPECT_EQ(GPU[0].State, GPUSensor_Disabled) << c.what;
        const auto errs = errors();
        ASSERT_FALSE(errs.empty()) << c.what;
        EXPECT_EQ(errs[0], c.error) << c.what;
    }
}

TEST_F(LidarRSIResults, TriggersAndTheCycleAllocateNothing)
{
    SimCore.State = SCState_Simulate;
    double t = 0;
    // The client runs on its own cycle here, so an external trigger is turned away with its own
    // code; an instance number of -1 is answered with SensorTrig_NotSim.
    EXPECT_EQ(LidarRSI_TriggerCalc(0, 3, 3, &t), RSI_TrigNotExternal);
    EXPECT_EQ(LidarRSI_TriggerCalc(-1, 3, 3, &t), SensorTrig_NotSim);
    result(0, {{0, 30}});
    // Without the counting operator new the count would stay 0 and the test would pass without
    // proving anything. The state is put back first, because GTEST_SKIP leaves the function.
    if (!testAllocCountingWorks()) {
        SimCore.State = SCState_Idle;
        GTEST_SKIP() << "operator new is not the counting one";
    }
    TestAllocs = 0;
    TestCountAllocs = true;
    for (int k = 0; k < 100; k++) {
        // Each extraction leaves the client ready, so state and end of data are put back by hand
        // to offer the same 30 points again. Nothing in this loop may allocate in the test itself.
        GPU[0].State = GPUSensor_Buffering;
        LidarRSI_Calc(SimCore.DeltaT);
        GPU[0].BufPtr = GPU[0].Buf + Buf.size();
        LidarRSI_ResBuf_Extr(&GPU[0]);
    }
    // Counting stops before the checks, which may allocate themselves.
    TestCountAllocs = false;
    SimCore.State = SCState_Idle;
    EXPECT_EQ(TestAllocs, 0);
    // Shows that the loop did real work: every pass took over a scan, so the zero allocations are
    // not those of skipped calls.
    EXPECT_EQ(LidarRSI[0].ScanNumber, 100);
}

TEST_F(LidarRSITest, ExternalTriggerChecksItsWindow)
{
    // Switches the client to external triggering, before the start; without it the calls below
    // would return RSI_TrigNotExternal.
    GPU[0].CycleMode = 1;
    writeSet(0);
    addEntry("Vhcl.L0");
    ASSERT_EQ(LidarRSI_New(), 0);
    SimCore.State = SCState_Simulate;
    // With the client occupied, an accepted window is answered with SensorTrig_Busy. The window is
    // checked before that: 5 to 4 gives SensorTrig_NotSim although the client is processing.
    GPU[0].State = GPUSensor_Processing;
    double t = 0;
    EXPECT_EQ(LidarRSI_TriggerCalc(0, 5, 4, &t), SensorTrig_NotSim);
    EXPECT_EQ(LidarRSI_TriggerCalc(0, -1, 4, &t), SensorTrig_NotSim);
    EXPECT_EQ(LidarRSI_TriggerCalc(0, 4, 4, &t), SensorTrig_Busy);
    SimCore.State = SCState_Idle;
    // One warning for each refused window, in call order; the busy answer logs none.
    EXPECT_EQ(LogCatch::take(LogKind_Warn, false, "InfoParam"),
              (std::vector<std::string>{"Invalid LidarRSI Trigger (Receive End <= Receive Start)",
                                        "Invalid LidarRSI Trigger (Receive Start < 0)"}));
}

} // namespace

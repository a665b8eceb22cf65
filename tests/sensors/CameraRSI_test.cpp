// Camera raw-signal sensors: camera models read and checked, the configuration sent per sensor
// cluster in messages of at most four cameras, YRK cameras put into their clients' sync groups
// instead of being triggered, and the frame timing a GPU-sensor client reports taken over.
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/sensors/RSI_TestUtil.h"

#include "core/dict/DataDict.h"
#include "core/rt/InfoParam.h"
#include "core/rt/SimCore.h"
#include "core/rt/SimCore_GPUSensor.h"
#include "infofile/Info.h"
#include "sensors/BdyFrame.h"
#include "sensors/CameraRSI.h"
#include "sensors/RSISensor.h"
#include "sensors/Sensor.h"
#include "sensors/SensorAssembly.h"
#include "vehicle/Vehicle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace rsitest;
std::vector<int> SyncAsked; // ZID ids put into sync groups

int syncOn()
{
    return 1;
}
int syncDebug()
{
    return 1;
}
int syncGroup(int client)
{
    SyncAsked.push_back(client);
    return client == 23 ? -1 : 0;
}


// Clusters 0 and 1: user-defined clients; 2 and 3: simulation-program clients (YRK).
class CameraRSITest : public RSIModuleTest {
  protected:
    void SetUp() override
    {
        setUpModule("vtx-camerarsi", GPUSensor_CameraRSI);
        nClients = 4;
        RSI_SimCore.SendAppMsg = nullptr; // the camera publishes through the core only
        SyncAsked.clear();
        for (int c = 0; c < 4; c++) {
            GPU[c].ID = 20 + c;
            GPU[c].ZidID = 20 + c;
            GPU[c].CycleTime = 30;
            GPU[c].ClientType = c < 2 ? 1 : 0;
            GPU[c].State = GPUSensor_Assigned;
        }
        ASSERT_EQ(CameraRSI_Init(), 0);
    }
    void TearDown() override
    {
        CameraRSI_Cleanup();
        tearDownModule();
    }
    void writeSet(int j, const Keys &changes = {})
    {
        Keys k = {{"YRKMode", "0"},           {"Resolution", "640 480"}, {"FoV", "60"},
                  {"ClippingPlane", "0.1 500"}, {"LensType", "Direct"},  {"PrincipalPntOffset", "0 0"},
                  {"SensorNoise", "0"},        {"Coloration.Mode", "Realistic"}, {"OutputFormat", "rgb"}};
        for (const auto &c : changes) k[c.first] = c.second;
        const std::string P = "Sensor.Param." + std::to_string(j) + ".";
        for (const auto &kv : k) {
            if (kv.second == "-") continue;
            if (kv.first == "EmbeddedData" || kv.first == "OutputMode.Selection") {
                setLines(P + kv.first, kv.second);
            } else {
                InfoSetStr(Inf, (P + kv.first).c_str(), kv.second.c_str());
            }
        }
    }
    void addEntry(const std::string &name, int j = 0, int cluster = 0)
    {
        const double pos[3] = {2.0, 0.0, 1.3 + 0.01 * nEntries};
        pushEntry(SensorType_CameraRSI, name, j, cluster, pos, [this](tSensorAssemblyEntry &e) {
            e.PosInWin[0] = 100 * nEntries;
            e.PosInWin[1] = 7;
        });
    }
};

TEST_F(CameraRSITest, ConfigurationGoesOutPerClusterInFours)
{
    writeSet(0);
    for (int i = 0; i < 5; i++) addEntry("Vhcl.C" + std::to_string(i), 0, 0);
    addEntry("Vhcl.Other", 0, 1);
    ASSERT_EQ(CameraRSI_New(), 0);
    ASSERT_EQ(Published.size(), 3u);
    // cluster 0: four blocks, then one; cluster 1: one block
    const int blocks[3] = {4, 1, 1}, index[3] = {0, 1, 0}, count[3] = {2, 2, 1};
    const int first[3] = {0, 4, 5};
    for (int m = 0; m < 3; m++) {
        const Bytes &msg = Published[size_t(m)];
        ASSERT_EQ(msg.size(), size_t(32 + 3544 * blocks[m])) << m;
        EXPECT_EQ(msg[0], 0);
        EXPECT_EQ(msg[1], 57);
        EXPECT_EQ(msg[2] | msg[3] << 8, index[m]) << m;
        EXPECT_EQ(i32(msg, 4), count[m]) << m;
        EXPECT_EQ(i32(msg, 8), 20);
        EXPECT_EQ(i32(msg, 12), 32 + 3544 * blocks[m]);
        EXPECT_EQ(i32(msg, 24), blocks[m]);
        for (int b = 0; b < blocks[m]; b++) {
            const int o = 32 + 3544 * b, i = first[m] + b;
            EXPECT_EQ(i32(msg, o), 1);
            EXPECT_EQ(i32(msg, o + 4), i < 5 ? 20 : 21);
            EXPECT_EQ(i32(msg, o + 8), 1);
            EXPECT_EQ(i32(msg, o + 16), 200);
            EXPECT_FLOAT_EQ(f32(msg, o + 28), float(1.3 + 0.01 * i));
            EXPECT_EQ(i32(msg, o + 44), 33); // trunc(1000 / 30 ms)
            EXPECT_EQ(i32(msg, o + 48), 100 * i);
            EXPECT_EQ(i32(msg, o + 60), 640);
            EXPECT_FLOAT_EQ(f32(msg, o + 68), 60.0f);
            EXPECT_FLOAT_EQ(f32(msg, o + 76), 500.0f);
            EXPECT_FLOAT_EQ(f32(msg, o + 172), 1.2f);
            EXPECT_FLOAT_EQ(f32(msg, o + 252), 0.01f);
            EXPECT_FLOAT_EQ(f32(msg, o + 304), 1.5f);
            EXPECT_FLOAT_EQ(f32(msg, o + 308), 100.0f);
            EXPECT_FLOAT_EQ(f32(msg, o + 312), 11.0f); // f-stop before shutter speed
            EXPECT_FLOAT_EQ(f32(msg, o + 316), 250.0f);
            EXPECT_FLOAT_EQ(f32(msg, o + 368), 0.75f);
            EXPECT_EQ(i32(msg, o + 388), i);
            EXPECT_EQ(i32(msg, o + 3536), 1);
            EXPECT_FLOAT_EQ(f32(msg, o + 3540), 0.5f);
            EXPECT_STREQ(reinterpret_cast<const char *>(&msg[size_t(o + 3236)]),
                         (i < 5 ? "Vhcl.C" + std::to_string(i) : std::string("Vhcl.Other")).c_str());
        }
    }
    // room for the head once per client, then one timing entry per camera
    EXPECT_EQ(GPU[0].MaxMsgSize, uint64_t(8 + 5 * 24));
    EXPECT_EQ(GPU[1].BufSize, uint64_t(8 + 24));
    EXPECT_NE(DDictGetEntry("Sensor.CameraRSI.Vhcl.C4.TimeStamp"), nullptr);
    EXPECT_EQ(DDictGetEntry("Sensor.CameraRSI.Vhcl.C4.UpdateDeltaT"), nullptr);
}

TEST_F(CameraRSITest, CameraModelChecks)
{
    const std::string longName(256, 'n');
    std::string emb;
    for (int k = 0; k < 52; k++) emb += "Quantity" + std::to_string(k % 10) + "|"; // 52 x 10 chars
    const struct {
        Keys set;
        int cluster;
        const char *error; // after "CameraRSI 0: " (keyedError's "@<key>"); "" passes
    } cases[] = {
        {{{"LensType", "Rectilinear"}, {"FoV", "120"}, {"ImageScaling", "1"}, {"NormalizationFactor", "1"},
          {"DistortionModel", "Polynom"}, {"DistortionCoeffs", "1 0 0 0 0 0 0 0 0"}, {"Vignetting", "0 0 0 0 0"}},
         0, ""},
        {{{"LensType", "Rectilinear"}, {"FoV", "120.5"}}, 0, "FoV must have a value smaller than 120 degrees.@FoV"},
        {{{"LensType", "FisheyeUserDefined"}, {"FoV", "89"}}, 0, "FoV must have a value between 90 and 270 degrees.@FoV"},
        {{{"LensType", "FisheyeUserDefined"}, {"FoV", "270"}, {"ImageFitMode", "xy"}, {"ImageScaling", "1"},
          {"DistortionSettings.FName", "dist"}},
         0, ""},
        {{{"LensType", "FisheyeStereographic"}, {"FoV", "180"}, {"FoVAdjustment", "1"}, {"ImageFitMode", "z"}},
         0, "Invalid fit mode.@ImageFitMode"},
        {{{"LensType", "Pinhole"}}, 0, "Invalid lens type.@LensType"},
        {{{"LensType", "-"}}, 0, "Missing parameter lens type."},
        {{{"Resolution", "-1 480"}}, 0, "Resolution must have a positive non-zero value.@Resolution"},
        // a count of pixels: it used to be cut to 640
        {{{"Resolution", "640.5 480"}}, 0,
         "!Value '640.5 480' holds a number that is no whole number, key 'Sensor.Param.0.Resolution', file ''"},
        {{{"ClippingPlane", "0.1"}}, 0, "?Invalid ClippingPlane@ClippingPlane"}, // after the reader's message
        {{{"ClippingPlane", "-0.1 10"}}, 0, "ClippingPlane must be positive.@ClippingPlane"},
        {{{"SensorNoise", "-1"}}, 0, "SensorNoise must be positive@SensorNoise"},
        {{{"Coloration.Mode", "Sepia"}}, 0, "Invalid Coloration.Mode.@Coloration.Mode"},
        {{{"OutputFormat", "raw12"}, {"Sensitivity", "1 0 0"}}, 0, "Invalid sensitivity matrix.@Sensitivity"},
        {{{"OutputFormat", "yuv444"}, {"Conversion", "BT.2020"}}, 0, "Invalid conversion type.@Conversion"},
        {{{"OutputFormat", "yuv422"}, {"Conversion", "BT.601"}, {"YUVOrder", "yuyv"}}, 0, ""},
        {{{"YRKMode", "1"}, {"OutputFormat", "grey"}}, 2, "Output format grey is not allowed in YRK mode"},
        {{{"YRKMode", "1"}, {"OutputFormat", "yuv422"}, {"Conversion", "BT.601"}, {"YUVOrder", "yuyv"},
          {"BitsPerChannel", "9"}},
         2, "Invalid bits per channel. Has to be 8, 10 or 12.@BitsPerChannel"},
        {{{"YRKMode", "1"}}, 0, "Only ClientType SimProg is valid when in YRKMode!"},
        {{}, 2, "Only ClientType UserDefined is valid when not in YRKMode!"},
        {{}, 7, "Not enough free GPUSensors available"},
        {{{"EmbeddedData", "# none|Car.v|Car.ax"}}, 0, ""},
        {{{"EmbeddedData", emb}}, 0, "Max. no. of quantities for EmbeddedData reached"},
        {{{"Exposure.Mode", "Auto"}}, 0, "No valid Exposure.Mode Auto"},
        {{{"ToneMapping.Mode", "Reinhard"}}, 0, "No valid ToneMapping.Mode Reinhard"},
        {{{"FlipMode", "3"}}, 0, "Invalid FlipMode (requires 0, 1 or 2).@FlipMode"},
        {{{"EmbData.Endianness", "middle"}}, 0, "Invalid endianness (requires big or little)."},
        {{{"EmbData.Bitshift", "23"}}, 0, "Invalid bitshift (requires 0 - 22)."},
        {{{"OutputMode.Selection", "Realistic|SemanticId|Thermal"}}, 0,
         "Invalid value in OutputMode.Selection: 'Thermal'."},
        {{{"StaticOccl.FName", longName}}, 0, "!CameraRSI: StaticOcclFName too large"},
    };
    for (const auto &c : cases) {
        const std::string what = *c.error ? c.error : c.set.begin()->second;
        SensorAssembly_Delete();
        nEntries = 0;
        InfoDelete(Inf);
        Inf = InfoNew();
        writeSet(0, c.set);
        addEntry("Vhcl.C0", 0, c.cluster);
        Published.clear();
        const int rv = CameraRSI_New();
        const auto errs = errors();
        if (!*c.error) {
            EXPECT_EQ(rv, 0) << what;
            EXPECT_TRUE(errs.empty()) << what << ": " << errs[0];
            ASSERT_EQ(Published.size(), 1u) << what;
            continue;
        }
        EXPECT_EQ(rv, -1) << what;
        EXPECT_EQ(CameraRSICount, 0) << what;
        EXPECT_TRUE(Published.empty()) << what;
        const char *text = c.error[0] == '!' || c.error[0] == '?' ? c.error + 1 : c.error;
        const std::string want = c.error[0] == '!' ? std::string(text)
                                                   : "CameraRSI 0: " + keyedError(text, c.set, "Sensor.Param.0.");
        ASSERT_EQ(errs.size(), c.error[0] == '?' ? 2u : 1u) << what;
        EXPECT_EQ(errs.back(), want) << what;
    }
}

TEST_F(CameraRSITest, WhatTheFormatAndModeRead)
{
    // yuv422 outside YRK mode: 8 bits per channel without reading the key; the embedded data
    // joined without its comment; the output modes as bits.
    writeSet(0, {{"OutputFormat", "yuv422"}, {"Conversion", "BT.709"}, {"YUVOrder", "vyuy"},
                 {"BitsPerChannel", "12"}, {"EmbeddedData", "# header|Car.v||Car.ax"},
                 {"OutputMode.Selection", "Realistic|SemanticId|MaterialHSV"}});
    writeSet(1, {{"YRKMode", "1"}, {"Coloration.Mode", "-"}, {"OutputFormat", "yuv422"},
                 {"Conversion", "BT.601"}, {"YUVOrder", "uyvy"}, {"BitsPerChannel", "10"}});
    addEntry("Vhcl.C0", 0, 0);
    addEntry("Vhcl.Y0", 1, 2);
    ASSERT_EQ(CameraRSI_New(), 0);
    ASSERT_EQ(Published.size(), 2u);
    const Bytes &a = Published[0], &y = Published[1];
    const int o = 32;
    EXPECT_EQ(i32(a, o + 180), 31);
    EXPECT_EQ(i32(a, o + 240), 1);
    EXPECT_EQ(i32(a, o + 244), 3);
    EXPECT_EQ(i32(a, o + 248), 8);
    EXPECT_STREQ(reinterpret_cast<const char *>(&a[o + 1700]), "Car.v Car.ax ");
    EXPECT_EQ(uint32_t(i32(a, o + 3272)), (1u << 0) | (1u << 21) | (1u << 27));
    EXPECT_EQ(i32(y, o + 56), 1);
    EXPECT_EQ(i32(y, o + 248), 10);
    EXPECT_EQ(i32(y, o + 176), 0); // no coloration in YRK mode
}

// The lines of EmbeddedData and OutputMode.Selection as the parameter file's tables take a
// line: a comment ends it ("Car.v # speed" used to send "#" and "speed" as quantities, "Realistic
// # ..." was refused), a "#<...>" marker is dropped (its line used to be skipped), and a mode
// line's words behind its mode are warned by key and file.
TEST_F(CameraRSITest, LinesTakeTheCommentRuleAndWarnWordsBehindTheMode)
{
    const struct {
        const char *Embedded, *Modes;
        const char *Sent;  // the embedded data as it goes out
        uint32_t Bits;     // the output modes
        std::vector<std::string> Warnings;
    } rows[] = {
        {"Car.v # speed|Car.ax", "Realistic", "Car.v Car.ax ", 1u << 0, {}},
        {"#<unit>Car.v", "Realistic # the image|#<id>SemanticId", "Car.v ", 1u << 0 | 1u << 21, {}},
        {"Car.v Car.ax", "Realistic SemanticId", "Car.v Car.ax ", 1u << 0,
         {"Words 'SemanticId' behind the last field are ignored, key "
          "'Sensor.Param.0.OutputMode.Selection', file ''"}},
    };
    for (const auto &r : rows) {
        SensorAssembly_Delete();
        nEntries = 0;
        InfoDelete(Inf);
        Inf = InfoNew();
        writeSet(0, {{"EmbeddedData", r.Embedded}, {"OutputMode.Selection", r.Modes}});
        addEntry("Vhcl.C0", 0, 0);
        Published.clear();
        const int rv = CameraRSI_New();
        const auto errs = errors();
        EXPECT_EQ(rv, 0) << r.Modes << (errs.empty() ? "" : ": " + errs[0]);
        if (rv != 0 || Published.size() != 1u) continue;
        const Bytes &a = Published[0];
        EXPECT_STREQ(reinterpret_cast<const char *>(&a[32 + 1700]), r.Sent) << r.Embedded;
        EXPECT_EQ(uint32_t(i32(a, 32 + 3272)), r.Bits) << r.Modes;
        EXPECT_EQ(LogCatch::take(LogKind_Warn, false), r.Warnings) << r.Modes;
    }
}

// The resolution is a count of pixels: its text means what it means to every whole-number read
// of a key ("0740" octal, "0x280" hexadecimal); the table read took "0740" as 740, "010" as 10.
TEST_F(CameraRSITest, TheResolutionCountsAsEveryWholeNumberReadTakesIt)
{
    const struct {
        const char *Text;
        int W, H;
    } rows[] = {{"0x280 0740", 640, 480}, {"1e3 010", 1000, 8}};
    for (const auto &r : rows) {
        SensorAssembly_Delete();
        nEntries = 0;
        InfoDelete(Inf);
        Inf = InfoNew();
        writeSet(0, {{"Resolution", r.Text}});
        addEntry("Vhcl.C0", 0, 0);
        Published.clear();
        const int rv = CameraRSI_New();
        const auto errs = errors();
        EXPECT_EQ(rv, 0) << r.Text << (errs.empty() ? "" : ": " + errs[0]);
        if (rv != 0 || Published.size() != 1u) continue;
        EXPECT_EQ(i32(Published[0], 32 + 60), r.W) << r.Text;
        EXPECT_EQ(i32(Published[0], 32 + 64), r.H) << r.Text;
    }
}

TEST_F(CameraRSITest, YRKCamerasJoinSyncGroupsAndAreNotTriggered)
{
    RSI_SimCore.GPUSensor_ZidSyncIsActive = syncOn;
    RSI_SimCore.GPUSensor_AssignZidSyncGroup = syncGroup;
    writeSet(0);
    writeSet(1, {{"YRKMode", "1"}});
    addEntry("Vhcl.C0", 0, 0);
    addEntry("Vhcl.Y0", 1, 2);
    addEntry("Vhcl.Y1", 1, 3);
    ASSERT_EQ(CameraRSI_New(), 0);
    EXPECT_EQ(SyncAsked, (std::vector<int>{22, 23}));
    EXPECT_EQ(LogCatch::take(LogKind_Warn, false, "InfoParam"),
              std::vector<std::string>{"Failed to add GPUSensor A23 to sync group\n"});
    SimCore.State = SCState_Simulate;
    double t = 0;
    EXPECT_EQ(CameraRSI_TriggerCalc(1, 0, 1, &t), SensorTrig_NotSim);
    EXPECT_EQ(CameraRSI_TriggerCalc(0, 0, 1, &t), RSI_TrigNotExternal);
    // only the camera outside YRK mode counts its cycle down
    GPU[0].State = GPU[2].State = GPU[3].State = GPUSensor_Processing;
    unsigned char buf[8 + 24] = {};
    RSI_PutInt(buf + 4, 1);
    RSI_PutFloat(buf + 8 + 4, 2.5);
    RSI_PutFloat(buf + 8 + 16, 0.04);
    RSI_PutInt(buf + 8 + 20, 1);
    GPU[2].Buf = GPU[2].BufPtr = buf;
    GPU[2].BufSize = sizeof buf;
    nGPUSensorsUsed = 1;
    if (!testAllocCountingWorks()) {
        SimCore.State = SCState_Idle;
        nGPUSensorsUsed = 0;
        GTEST_SKIP() << "operator new is not the counting one";
    }
    TestAllocs = 0;
    TestCountAllocs = true;
    for (int k = 0; k < 100; k++) {
        CameraRSI_Calc(SimCore.DeltaT);
        GPU[2].State = GPUSensor_Buffering;
        CameraRSI_ResBuf_Extr(&GPU[2]);
    }
    TestCountAllocs = false;
    SimCore.State = SCState_Idle;
    nGPUSensorsUsed = 0;
    EXPECT_EQ(TestAllocs, 0);
    EXPECT_EQ(GPU[2].State, GPUSensor_Ready);
    EXPECT_EQ(CameraRSI[1].TimeStamp, 2.5f);
    EXPECT_EQ(CameraRSI[1].TotalDeltaT, 0.04f);
    EXPECT_EQ(CameraRSI[0].TimeStamp, 0);
}

// The sync-group diagnostics: with sync debugging on, the assignment's heading line and one line
// per YRK camera whose client joined a group (the one refused gets the warning instead);
// without it, only the warning. Cameras outside YRK mode join no group either way.
TEST_F(CameraRSITest, SyncGroupDiagnosticsNameEachJoinedClient)
{
    writeSet(0);
    writeSet(1, {{"YRKMode", "1"}});
    for (bool debug : {true, false}) {
        SCOPED_TRACE(debug ? "sync debugging on" : "sync debugging off");
        SensorAssembly_Delete();
        nEntries = 0;
        SyncAsked.clear();
        for (tGPUSensor &g : GPU) g.MaxMsgSize = g.BufSize = 0;
        RSI_SimCore.GPUSensor_ZidSyncIsActive = syncOn;
        RSI_SimCore.GPUSensor_AssignZidSyncGroup = syncGroup;
        RSI_SimCore.GPUSensor_GetZidSyncDebug = debug ? syncDebug : nullptr;
        addEntry("Vhcl.C0", 0, 0);
        addEntry("Vhcl.Y0", 1, 2);
        addEntry("Vhcl.Y1", 1, 3);
        LogCatch::take(LogKind_Info, false);
        ASSERT_EQ(CameraRSI_New(), 0);
        EXPECT_EQ(SyncAsked, (std::vector<int>{22, 23}));
        // the stand-in's groups are slot 0 of a messaging layer that is not running: no name;
        // the log indents its plain lines
        const std::vector<std::string> lines =
            debug ? std::vector<std::string>{"\t\tSensorZidSync: Assign CameraRSI (YRK) GPUSensors to sync groups\n",
                                             "\t\tSensorZidSync:     GPUSensor A22 -> \n"}
                  : std::vector<std::string>{};
        EXPECT_EQ(LogCatch::take(LogKind_Info, false, "InfoParam"), lines);
        EXPECT_EQ(LogCatch::take(LogKind_Warn, false, "InfoParam"),
                  std::vector<std::string>{"Failed to add GPUSensor A23 to sync group\n"});
    }
}

// Only the program's placeholder start (its first, with no test run asked for) keeps the
// cameras as they are; a first start that runs a test run named on the command line builds
// them, as every later start does.
TEST_F(CameraRSITest, OnlyThePlaceholderStartKeepsTheCameras)
{
    const int firstInit0 = SimCore.FirstInit;
    const unsigned realStart0 = SimCore.RealStart;
    struct {
        int FirstInit;
        unsigned RealStart;
        int Count; // cameras after the start
    } const cases[] = {{1, 0, 0}, {1, 1, 1}, {0, 1, 1}};
    writeSet(0);
    addEntry("Vhcl.C0");
    for (const auto &c : cases) {
        SCOPED_TRACE("FirstInit " + std::to_string(c.FirstInit) + ", RealStart " + std::to_string(c.RealStart));
        CameraRSI_Cleanup();
        ASSERT_EQ(CameraRSI_Init(), 0);
        Published.clear();
        SimCore.FirstInit = c.FirstInit;
        SimCore.RealStart = c.RealStart;
        EXPECT_EQ(CameraRSI_New(), 0);
        EXPECT_EQ(CameraRSICount, c.Count);
        EXPECT_EQ(Published.size(), size_t(c.Count));
        EXPECT_EQ(DDictGetEntry("Sensor.CameraRSI.Vhcl.C0.TimeStamp") != nullptr, c.Count > 0);
    }
    SimCore.FirstInit = firstInit0;
    SimCore.RealStart = realStart0;
}

// A start that fails at its second camera releases the first one it has read: no camera, no
// record of the earlier run's timing, no quantity; the next start builds both as if none had
// failed.
TEST_F(CameraRSITest, FailedStartReleasesTheCamerasItRead)
{
    writeSet(0);
    writeSet(1, {{"LensType", "Pinhole"}});
    addEntry("Vhcl.C0", 0, 0);
    addEntry("Vhcl.C1", 0, 1);
    ASSERT_EQ(CameraRSI_New(), 0);
    unsigned char buf[8 + 24] = {};
    RSI_PutInt(buf + 4, 1);
    RSI_PutFloat(buf + 8 + 4, 2.5);
    RSI_PutInt(buf + 8 + 20, 0);
    GPU[0].Buf = GPU[0].BufPtr = buf;
    GPU[0].BufSize = sizeof buf;
    GPU[0].State = GPUSensor_Buffering;
    nGPUSensorsUsed = 1;
    ASSERT_EQ(CameraRSI_ResBuf_Extr(&GPU[0]), 0);
    nGPUSensorsUsed = 0;
    ASSERT_EQ(CameraRSI[0].TimeStamp, 2.5f);
    const void *stamp = DDictGetEntry("Sensor.CameraRSI.Vhcl.C0.TimeStamp")->Var;

    // the second camera's parameter set now names a lens type there is none of
    SensorAssembly_Delete();
    nEntries = 0;
    addEntry("Vhcl.C0", 0, 0);
    addEntry("Vhcl.C1", 1, 1);
    Published.clear();
    EXPECT_EQ(CameraRSI_New(), -1);
    EXPECT_EQ(errors(), std::vector<std::string>{"CameraRSI 1: Invalid lens type. ('Pinhole'), key "
                                                 "'Sensor.Param.1.LensType', file ''"});
    EXPECT_EQ(CameraRSICount, 0);
    EXPECT_EQ(CameraRSI_GetByIndex(0), nullptr);
    EXPECT_EQ(CameraRSI[0].TimeStamp, 0);
    EXPECT_TRUE(Published.empty());
    EXPECT_NE(DDictGetEntry("Sensor.CameraRSI.Vhcl.C0.TimeStamp")->Var, stamp); // on the dummy

    SensorAssembly_Delete();
    nEntries = 0;
    addEntry("Vhcl.C0", 0, 0);
    addEntry("Vhcl.C1", 0, 1);
    ASSERT_EQ(CameraRSI_New(), 0);
    EXPECT_EQ(CameraRSICount, 2);
    EXPECT_EQ(Published.size(), 2u);
}

TEST_F(CameraRSITest, TimingResults)
{
    writeSet(0);
    addEntry("Vhcl.C0");
    addEntry("Vhcl.C1");
    ASSERT_EQ(CameraRSI_New(), 0);
    nGPUSensorsUsed = 1;
    unsigned char buf[8 + 3 * 24] = {};
    auto entry = [&buf](int k, float stamp, int index) {
        RSI_PutFloat(buf + 8 + 24 * k + 4, stamp);
        RSI_PutInt(buf + 8 + 24 * k + 20, index);
    };
    GPU[0].Buf = GPU[0].BufPtr = buf;
    GPU[0].BufSize = 8 + 2 * 24; // two cameras on the client
    // an entry for an index outside the instances is passed over
    RSI_PutInt(buf + 4, 2);
    entry(0, 1.25f, 1);
    entry(1, 9.0f, 4);
    GPU[0].State = GPUSensor_Buffering;
    ASSERT_EQ(CameraRSI_ResBuf_Extr(&GPU[0]), 0);
    EXPECT_EQ(CameraRSI[1].TimeStamp, 1.25f);
    EXPECT_EQ(CameraRSI[0].TimeStamp, 0);
    // N = 0 only finishes the job
    RSI_PutInt(buf + 4, 0);
    GPU[0].State = GPUSensor_Buffering;
    ASSERT_EQ(CameraRSI_ResBuf_Extr(&GPU[0]), 0);
    EXPECT_EQ(GPU[0].State, GPUSensor_Ready);
    // more entries than the buffer holds
    RSI_PutInt(buf + 4, 3);
    entry(2, 7.0f, 0);
    GPU[0].State = GPUSensor_Buffering;
    EXPECT_EQ(CameraRSI_ResBuf_Extr(&GPU[0]), -1);
    EXPECT_EQ(CameraRSI[0].TimeStamp, 0);
    EXPECT_EQ(GPU[0].State, GPUSensor_Disabled);
    EXPECT_EQ(errors()[0], "CameraRSI: Result msg corrupted.");
    nGPUSensorsUsed = 0;
}

} // namespace

namespace {

TEST_F(CameraRSITest, GridLayoutNeedsEqualResolutionsInAMessage)
{
    writeSet(0, {{"YRKMode", "1"}});
    writeSet(1, {{"YRKMode", "1"}, {"Resolution", "800 600"}});
    for (int layout : {1, 0}) {
        SensorAssembly_Delete();
        nEntries = 0;
        GPU[2].LayoutMode = layout;
        GPU[2].MaxMsgSize = GPU[2].BufSize = 0;
        addEntry("Vhcl.Y0", 0, 2);
        addEntry("Vhcl.Y1", 1, 2);
        Published.clear();
        if (layout == 1) {
            EXPECT_EQ(CameraRSI_New(), 0);
            EXPECT_EQ(Published.size(), 1u);
            continue;
        }
        EXPECT_EQ(CameraRSI_New(), -1);
        EXPECT_TRUE(Published.empty());
        EXPECT_EQ(errors(), std::vector<std::string>{"CameraRSI: Resolutions for cameras in one SensorCluster "
                                                     "with LayoutMode 'grid' have to be equal."});
    }
}

} // namespace

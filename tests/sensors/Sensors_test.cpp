// Sensor layer without sensors: the GPU coding interface settings of a sensor cluster, and an
// empty result of a GPU-sensor client (its buffer must still be released, or the client's next
// job could never start).
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "core/rt/SimCore_GPUSensor.h"
#include "core/rt/SysTime.h"
#include "infofile/Info.h"
#include "sensors/BdyFrame.h"
#include "sensors/CameraRSI.h"
#include "sensors/FSpaceSensor.h"
#include "sensors/gpuCodingIF.h"
#include "sensors/LidarRSI.h"
#include "sensors/RadarRSI.h"
#include "sensors/Sensor.h"
#include "sensors/SensorAssembly.h"
#include "sensors/USonicRSI.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Reports; // "<class>: <text>"

int hook(int errClass, const char *text, int kind)
{
    if (kind != LogKind_Info) Reports.push_back(std::to_string(errClass) + ": " + text);
    return 1;
}

TEST(SensorsCodingIF, ClusterSettings)
{
    const std::string longName(40, 'f');
    const std::string longLib(251, 'l'); // with "/prj/": 256 characters
    const struct {
        const char *what;
        std::vector<std::pair<std::string, std::string>> keys; // below "SC.0.GPUCoding."
        int rv;
        int active;
        const char *lib;    // expected library path
        const char *report; // beginning of the expected report, "" none
    } cases[] = {
        {"no library", {}, 0, 0, "", ""},
        {"empty library", {{"LibName", ""}}, 0, 0, "", ""},
        {"relative library",
         {{"LibName", "lib/user.so"},
          {"FuncNameClusterInit", "ini"},
          {"FuncNameClusterCleanUp", "fin"}},
         0,
         1,
         "/prj/lib/user.so",
         ""},
        {"absolute library",
         {{"LibName", "/opt/u.so"},
          {"FuncNameClusterInit", "ini"},
          {"FuncNameClusterCleanUp", "fin"}},
         0,
         1,
         "/opt/u.so",
         ""},
        {"library path too long",
         {{"LibName", longLib}},
         -1,
         1,
         "",
         "1: Cluster 0: Expert parameter GPUCoding.LibName \"/prj/"},
        {"entry point missing",
         {{"LibName", "/opt/u.so"}, {"FuncNameClusterCleanUp", "fin"}},
         -1,
         1,
         "/opt/u.so",
         "1: "},
        {"entry point too long",
         {{"LibName", "/opt/u.so"},
          {"FuncNameClusterInit", "ini"},
          {"FuncNameClusterCleanUp", longName}},
         -1,
         1,
         "/opt/u.so",
         "1: Cluster 0: Expert parameter FuncName fff"},
    };

    char projectDir[] = "/prj";
    char *savedProject = SimCore.ProjectDir;
    SimCore.ProjectDir = projectDir;
    LogOutputHook = hook;
    for (const auto &c : cases) {
        Reports.clear();
        tInfo *inf = InfoNew();
        for (const auto &[k, v] : c.keys)
            InfoSetStr(inf, ("SC.0.GPUCoding." + k).c_str(), v.c_str());
        char lib[gpuCodingIF_LibNameSize], ini[gpuCodingIF_FuncNameSize],
            fin[gpuCodingIF_FuncNameSize];
        unsigned char active = 9;
        EXPECT_EQ(gpuCodingIF_ReadParamCluster(inf, "SC.0", "Cluster 0", lib, ini, fin, &active),
                  c.rv)
            << c.what;
        EXPECT_EQ(active, c.active) << c.what;
        EXPECT_STREQ(lib, c.lib) << c.what;
        if (c.rv == 0 && c.active) {
            EXPECT_STREQ(ini, "ini");
            EXPECT_STREQ(fin, "fin");
        }
        if (*c.report) {
            ASSERT_FALSE(Reports.empty()) << c.what;
            EXPECT_EQ(Reports[0].rfind(c.report, 0), 0u) << c.what << ": " << Reports[0];
        } else {
            EXPECT_TRUE(Reports.empty()) << c.what << ": " << Reports[0];
        }
        InfoDelete(inf);
    }
    LogOutputHook = nullptr;
    SimCore.ProjectDir = savedProject;
}

TEST(SensorsGPUResults, EmptyResultReleasesTheClientBuffer)
{
    // A well-formed result that names no instance (no blocks, no entries) still finishes the
    // job, or the client's next job could never start. (Malformed results: the readers' own
    // result tests.)
    int (*const extract[])(tGPUSensor *) = {USonicRSI_ResBuf_Extr, RadarRSI_ResBuf_Extr,
                                            LidarRSI_ResBuf_Extr, CameraRSI_ResBuf_Extr};
    for (auto fn : extract) {
        unsigned char buf[64] = {};
        tGPUSensor gs{};
        gs.Buf = buf;
        gs.BufPtr = buf + 40; // a result waits in the buffer
        gs.BufSize = sizeof buf;
        gs.State = GPUSensor_Buffering;
        EXPECT_EQ(fn(&gs), 0);
        EXPECT_EQ(gs.State, GPUSensor_Ready);
        EXPECT_EQ(gs.BufPtr, buf);
    }
}

TEST(SensorsGPUResults, AssemblyHandsTheCoreItsExtractions)
{
    // The core sits below the sensors: it finds the extraction of a client type, and the
    // reader of a cluster's coding interface, only through the hooks the assembly installs.
    Reports.clear();
    LogOutputHook = hook;
    SensorAssembly_Init();
    for (int type : {GPUSensor_FSpacePlus, GPUSensor_USonicRSI, GPUSensor_RadarRSI,
                     GPUSensor_LidarRSI, GPUSensor_CameraRSI})
        EXPECT_NE(simCore_GPUSensor_ResBufExtr(type), nullptr) << "type " << type;
    EXPECT_NE(simCore_GPUSensor_CodingIFReader(), nullptr);

    unsigned char buf[16] = {};
    tGPUSensor g{};
    g.Type = GPUSensor_CameraRSI;
    g.State = GPUSensor_Buffering;
    g.Buf = buf;
    g.BufPtr = buf + 8;
    g.BufSize = sizeof buf;
    simCore_GPUSensor_ResBufExtr(g.Type)(&g);
    EXPECT_EQ(g.State, GPUSensor_Ready); // taken: an empty timing result
    EXPECT_EQ(g.BufPtr, buf);
    EXPECT_TRUE(Reports.empty()) << Reports[0];

    SensorAssembly_Cleanup(); // the hooks go with the assembly
    for (int type = 0; type < GPUSensor_nTypes; type++)
        EXPECT_EQ(simCore_GPUSensor_ResBufExtr(type), nullptr) << "type " << type;
    EXPECT_EQ(simCore_GPUSensor_CodingIFReader(), nullptr);
    LogOutputHook = nullptr;
}

TEST(SensorsGPUTrigger, NoJobOutsideSimulateOrWhileBusy)
{
    tGPUSensor g{};
    g.TimeJobStart = 4.5;
    double t = -1;
    SimCore.State = SCState_StartLastCycle;
    EXPECT_EQ(Sensor_TriggerGPUSensor(&g, &t, 1, 2), SensorTrig_NotSim);
    EXPECT_EQ(t, -1); // untouched
    SimCore.State = SCState_Simulate;
    EXPECT_EQ(Sensor_TriggerGPUSensor(nullptr, &t, 1, 2), SensorTrig_NoClient);
    const struct {
        int state, code;
    } cases[] = {{GPUSensor_Processing, SensorTrig_Busy},
                 {GPUSensor_Buffering, SensorTrig_Busy},
                 {GPUSensor_ProcessingTooLong, SensorTrig_Overdue},
                 {GPUSensor_Disabled, SensorTrig_NoClient}};
    for (const auto &c : cases) {
        g.State = c.state;
        t = -1;
        EXPECT_EQ(Sensor_TriggerGPUSensor(&g, &t, 1, 2), c.code) << c.state;
        EXPECT_EQ(t, 4.5) << c.state; // the last job's start
    }
    g.State = GPUSensor_Ready;
    SimCore.Time = -0.001; // before the run's time zero nothing is sent
    EXPECT_EQ(Sensor_TriggerGPUSensor(&g, &t, 1, 2), SensorTrig_NotSent);
    EXPECT_EQ(g.State, GPUSensor_Ready);
    SimCore.Time = 0;
    SimCore.State = 0;
}

class BdyFrameFixture : public ::testing::Test {
  protected:
    tBdyFrame Fr1A{}, Fr2RL{};

    void SetUp() override
    {
        Reports.clear();
        LogOutputHook = hook;
        BdyFrame_Init();
        ASSERT_EQ(BdyFrame_Register("Vehicle_Fr1A", &Fr1A), &Fr1A);
        for (int i = 0; i < 3; i++) Fr1A.Tr2Fr0[i][i] = 1;
    }
    void TearDown() override
    {
        SimCore.VhclReload = 0;
        BdyFrame_CleanUp();
        SimCore.CycleNo = 0;
        SimCore.State = 0;
        LogOutputHook = nullptr;
    }
    static void nextCycle() { SimCore.CycleNo++; }
};

TEST_F(BdyFrameFixture, RegistryNamesLooksUpAndGrows)
{
    EXPECT_EQ(Fr1A.lastUpdateCycle, -1);
    EXPECT_EQ(BdyFrame_Register("Vehicle_Fr1A", nullptr), nullptr);
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_EQ(Reports[0], "1: Frame 'Vehicle_Fr1A' already registered");

    // By owner kind, number and index; the registry owns a record it allocates.
    tBdyFrame *wheel = BdyFrame_GenRegister(1, 0, 102, nullptr);
    ASSERT_NE(wheel, nullptr);
    EXPECT_STREQ(wheel->name, "Vehicle_Fr2RL");
    EXPECT_EQ(wheel->owned, 1);
    EXPECT_EQ(BdyFrame_GenRegister(1, 100, 200, nullptr), nullptr); // no vehicle 100

    // The eleventh frame grows the array without moving the records.
    for (int i = 0; i < 12; i++) ASSERT_NE(BdyFrame_GenRegister(4, i, 1, nullptr), nullptr);
    EXPECT_EQ(BdyFrameCount, 14);
    EXPECT_EQ(BdyFrame_Lookup("Vehicle_Fr1A", 0, 0), &Fr1A);

    Reports.clear();
    EXPECT_EQ(BdyFrame_Lookup("Vehicle_Fr1X", 1, 1), &Fr1A);
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_EQ(Reports[0], "1: Body frame 'Vehicle_Fr1X' not found, 'Vehicle_Fr1A' used instead");
    EXPECT_EQ(BdyFrame_Lookup("Vehicle_Fr1X", 0, 0), nullptr);

    // A start that keeps the vehicle keeps its frames; a rebuild drops them.
    SimCore.VhclReload = 0;
    BdyFrame_Delete();
    EXPECT_EQ(BdyFrameCount, 14);
    SimCore.VhclReload = 1;
    BdyFrame_Delete();
    EXPECT_EQ(BdyFrameCount, 0);
}

// An owner takes its frame out again before it clears the record: the others stay in their
// order, the name can be registered anew; a record not registered changes nothing.
TEST_F(BdyFrameFixture, OwnerTakesItsFrameOut)
{
    ASSERT_EQ(BdyFrame_Register("Vehicle_Fr2RL", &Fr2RL), &Fr2RL);
    tBdyFrame *owned = BdyFrame_GenRegister(1, 0, 201, nullptr);
    ASSERT_NE(owned, nullptr);
    BdyFrame_Unregister(&Fr1A);
    EXPECT_EQ(BdyFrameCount, 2);
    EXPECT_EQ(Fr1A.name, nullptr) << "its name freed";
    EXPECT_EQ(BdyFrame[0], &Fr2RL);
    EXPECT_EQ(BdyFrame[1], owned);
    EXPECT_EQ(BdyFrame_Lookup("Vehicle_Fr1A", 0, 0), nullptr);
    BdyFrame_Unregister(&Fr1A);
    tBdyFrame stranger{};
    BdyFrame_Unregister(&stranger);
    EXPECT_EQ(BdyFrameCount, 2);
    EXPECT_EQ(BdyFrame_Register("Vehicle_Fr1A", &Fr1A), &Fr1A);
    EXPECT_EQ(BdyFrame_Lookup("Vehicle_Fr1B", 0, 0), owned);
    BdyFrame_Unregister(owned); // the registry's own record goes with it
    EXPECT_EQ(BdyFrameCount, 2);
    EXPECT_TRUE(Reports.empty());
}

TEST_F(BdyFrameFixture, FrameDerivesGravityAndAccelerationDistribution)
{
    tBdySensor s;
    ASSERT_EQ(BdySensor_Init(&s, nullptr, nullptr, "S", "Vehicle_Fr1A"), 0);
    EXPECT_EQ(Fr1A.used, 1);
    Fr1A.omega_0[2] = Fr1A.omega_F[2] = 1;
    nextCycle();
    BdyFrame_Calc();
    const double k[3][3] = {{-1, 0, 0}, {0, -1, 0}, {0, 0, 0}};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) EXPECT_EQ(Fr1A.K_0[i][j], k[i][j]);
    EXPECT_EQ(Fr1A.g_F[2], -9.806);

    // Turned 90 degrees about x: gravity lies along -y of the frame. Once per cycle only.
    const double rx[3][3] = {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}};
    std::memcpy(Fr1A.Tr2Fr0, rx, sizeof rx);
    BdyFrame_Calc();
    EXPECT_EQ(Fr1A.g_F[1], 0);
    nextCycle();
    BdyFrame_Calc();
    EXPECT_EQ(Fr1A.g_F[1], -9.806);
    EXPECT_EQ(Fr1A.g_F[2], 0);
}

TEST_F(BdyFrameFixture, SensorPointMotion)
{
    const double pos[3] = {1, 0, 0};
    const double rot[3] = {0, 0, 90 * 0.017453292};
    tBdySensor s;
    ASSERT_EQ(BdySensor_Init(&s, pos, rot, "Vhcl.Front", "Vehicle_Fr1A"), 0);
    BdySensor_SelectSignals(&s, 0);
    EXPECT_EQ(s.SigSel, 3u);
    EXPECT_EQ(s.Acc_B[2], 9.806);

    Fr1A.t_0[0] = 5;
    Fr1A.v_0[0] = Fr1A.v_F[0] = 10;
    Fr1A.omega_0[2] = Fr1A.omega_F[2] = 0.5;
    nextCycle();
    BdySensor_CalcSpX(&s);
    EXPECT_EQ(s.Pos_0[0], 6);
    EXPECT_EQ(s.Vel_0[1], 0.5);         // omega x r
    EXPECT_EQ(s.Acc_0[0], -0.25);       // centripetal
    EXPECT_NEAR(s.Vel_B[0], 0.5, 1e-6); // turned into the sensor axes: x <- y, y <- -x
    EXPECT_NEAR(s.Vel_B[1], -10, 1e-6);
    EXPECT_NEAR(s.Acc_B[2], 9.806, 1e-12); // specific force of a level frame

    // Without the gravity term a frame at rest reads no acceleration.
    Fr1A.omega_0[2] = Fr1A.omega_F[2] = 0;
    BdySensor_SelectSignals(&s, 0x103);
    nextCycle();
    BdySensor_CalcSpX(&s);
    EXPECT_NEAR(s.Acc_B[2], 0, 1e-12);

    // Outside the running phases the cycle's computation leaves the values.
    SimCore.State = SCState_Idle;
    s.Pos_0[0] = 99;
    EXPECT_EQ(BdySensor_Calc(&s), 1);
    EXPECT_EQ(s.Pos_0[0], 99);
    SimCore.State = SCState_Simulate;
    EXPECT_EQ(BdySensor_Calc(&s), 0);
    EXPECT_EQ(s.Pos_0[0], 6);

    const std::string longName(32, 'n');
    EXPECT_EQ(BdySensor_Init(&s, pos, rot, longName.c_str(), "Vehicle_Fr1A"), -1);
}

TEST_F(BdyFrameFixture, SensorFromTheVehicleDataSet)
{
    ASSERT_NE(BdyFrame_Register("Vehicle_Fr2RL", &Fr2RL), nullptr);
    tInfo *inf = InfoNew();
    InfoSetStr(inf, "RefPointInputSystem", "1 0 0");
    InfoSetStr(inf, "WheelCarrier.rl.pos", "0 0.8 0.3");
    InfoSetStr(inf, "S.pos", "2 1 0.5");
    InfoSetStr(inf, "S.rot", "0 0 90");
    InfoSetStr(inf, "S.Mounting", "Vehicle_Fr2RL");
    InfoSetStr(inf, "T.pos", "2 1");
    tBdySensor s;
    ASSERT_EQ(iGetBdySensor(inf, "S", &s), 0);
    EXPECT_EQ(s.frame, &Fr2RL);
    EXPECT_DOUBLE_EQ(s.MountPos[0], 2); // against the wheel carrier, not the reference point
    EXPECT_DOUBLE_EQ(s.MountPos[1], 0.2);
    EXPECT_DOUBLE_EQ(s.rot[2], 90 * 0.017453292);
    EXPECT_STREQ(s.name, "Vhcl.");

    InfoSetStr(inf, "S.Mounting", "Fr1A");
    ASSERT_EQ(iGetBdySensor(inf, "S", &s), 0);
    EXPECT_EQ(s.frame, &Fr1A);
    EXPECT_DOUBLE_EQ(s.MountPos[0], 1);

    Reports.clear();
    EXPECT_EQ(iGetBdySensor(inf, "T", &s), 1); // two numbers for a position
    EXPECT_EQ(s.frame, nullptr);
    ASSERT_FALSE(Reports.empty());
    EXPECT_EQ(Reports.back(), "1: Can't get parameters for body sensor 'T'");
    InfoDelete(inf);
}

} // namespace

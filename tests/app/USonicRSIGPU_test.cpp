// Ultrasonic raw-signal sensors against the stand-in GPU-sensor program over the real messaging
// path: four transducers with cross echoes on one cluster, their configuration and tables
// arrive at the program as laid out, each trigger reaches it at the sensors' cycle, and the
// answer it sends comes back through the core's result buffer into the result arrays.
#include "tests/core/sim/SimCore_Zid_TestUtil.h"
#include "tests/app/RSIGPU_TestUtil.h"
#include "tests/sensors/GPUSensorStandIn.h"
#include "tests/sensors/RSI_TestUtil.h"

#include "core/dict/DataDict.h"
#include "core/rt/InfoParam.h"
#include "infofile/Info.h"
#include "sensors/BdyFrame.h"
#include "sensors/RSISensor.h"
#include "sensors/SensorAssembly.h"
#include "sensors/USonicRSI.h"
#include "vehicle/Vehicle.h"

#include <filesystem>
#include <fstream>

using namespace sczid;
using namespace rsigpu;

namespace {

class USonicRSIGPUTest : public CoreZidTest {
  protected:
    int Id = 0;
    tZidClient *C = nullptr;
    double Trigger = 0;
    std::string Dir;
    tInfo *Vhcl = nullptr, *Startup = nullptr, *Inf = nullptr;
    tBdyFrame Fr1A{};
    tVehicleAnim Anim0{};
    GPUSensorStandIn *Prog = nullptr;

    void SetUp() override
    {
        CoreZidTest::SetUp();
        ASSERT_EQ(ZidsDefDouble("GPUStandIn.Trigger", "", 0, &Trigger), 0);
        C = client(&Id, "GPU sensor stand-in");
        ASSERT_TRUE(C);
        Prog = new GPUSensorStandIn(C);
        char tmpl[] = "/tmp/vtx-usonic-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        Dir = tmpl;
        std::filesystem::create_directories(Dir + "/Data/Sensor");
        InfoParam_Init();
        SimCore.FirstInit = 0;
        AppStartInfo.ModelCheck = 0;
        SimCore.ProjectDir = Dir.data();
        SimCore.DataDir = nullptr;
        SimCore.DeltaT = 0.001; // the cycle controls count in steps of it
        SimCore.StepsPerSec = 1000;
        Anim0 = Vehicle_Anim;
        Vehicle_Anim.SimCore_Anim_PublishMsg = publishNow;
        RSI_SimCore = {};
        RSI_SimCore.GPUSensor_Assign = SimCore_GPUSensor_Assign;
        DDictInit();
        BdyFrame_Init();
        ASSERT_EQ(BdyFrame_Register("Vehicle_Fr1A", &Fr1A), &Fr1A);
        for (int i = 0; i < 3; i++) Fr1A.Tr2Fr0[i][i] = 1;
        Inf = InfoNew();
        ASSERT_EQ(SensorAssembly_Init(), 0);
        ASSERT_EQ(USonicRSI_Init(), 0);
        SimCore_GPUSensor_SetResBufExtr(GPUSensor_USonicRSI, USonicRSI_ResBuf_Extr);
        write("MaterialLib", rsitest::MatLibText);
        write("USonicRSI_Default", "FileIdent = Vantorix-SoundLobeMap\nSoundLobe.Type = SPA\n"
                                   "SoundLobe.FoV = 90 60\nSoundLobe.DeltaFoV = 45 30\n"
                                   "SoundLobe.SPA0Range = 0.3\n"
                                   "SoundLobe.Map:\n\t1 2 3\n\t4 5 6\n");
    }
    void TearDown() override
    {
        if (Prog) Prog->Stop();
        delete Prog;
        SimCore_GPUSensor_SetResBufExtr(GPUSensor_USonicRSI, nullptr);
        USonicRSI_Cleanup();
        SensorAssembly_Cleanup();
        BdyFrame_CleanUp();
        if (Inf) InfoDelete(Inf);
        DDictUninit();
        RSI_SimCore = {};
        Vehicle_Anim = Anim0;
        InfoParam_Cleanup();
        if (Vhcl) InfoDelete(Vhcl);
        if (Startup) InfoDelete(Startup);
        SimCore.StartupInf = nullptr;
        SimCore.State = SimCore.NextState = SCState_Idle;
        std::filesystem::remove_all(Dir);
        CoreZidTest::TearDown();
    }
    void write(const std::string &name, const std::string &body)
    {
        std::ofstream(Dir + "/Data/Sensor/" + name)
            << "#INFOFILE1.1 - Do not remove this line!\n"
            << body;
    }

    // The stand-in registers as instance 5 and serves cluster 0, an ultrasonic cluster of 5 ms
    // with 2 reflections.
    void registerAndMap()
    {
        ASSERT_EQ(Prog->Register(5, "localhost", 2210), 0);
        ASSERT_TRUE(Zid.CycleUntil([] {
            pumpMessages();
            return SimCore_GPUSensor_GetGPUSensorByID(5) != nullptr;
        }));
        Vhcl = InfoNew();
        InfoSetStr(Vhcl, "SensorCluster.0.Type", "USonicRSI");
        InfoSetStr(Vhcl, "SensorCluster.0.CycleTime", "5");
        InfoSetStr(Vhcl, "SensorCluster.0.Reflections", "2");
        ASSERT_EQ(InfoParam_Bind(InfoParam_Str2FileId("Vehicle"), Vhcl), 0);
        Startup = InfoNew();
        InfoSetStr(Startup, "GPU.Sensor.N", "1");
        InfoSetStr(Startup, "GPU.Sensor.0.ID", "5");
        InfoSetStr(Startup, "GPU.Sensor.0.SensorClusterID", "0");
        InfoSetStr(Startup, "GPU.Sensor.0.SensorClusterList", "Vehicle");
        SimCore.StartupInf = Startup;
        ASSERT_EQ(SimCore_GPUSensor_New(), 0);
        ASSERT_EQ(SimCore_GPUSensor_GetGPUSensorByID(5)->Type, GPUSensor_USonicRSI);
        infos();
    }

    // Four transducers along the rear bumper; each hears itself and its neighbours.
    void addSensors()
    {
        const char *keys[][2] = {{"FoV", "80 50"},         {"Range", "0.15 5.5"},
                                 {"RayPattern", "PhiTheta"}, {"nRays", "10"},
                                 {"OutputMode", "InteractionPoints"}, {"Frequency", "51.2"}};
        for (const auto &kv : keys)
            InfoSetStr(Inf, (std::string("Sensor.Param.0.") + kv[0]).c_str(), kv[1]);
        for (int i = 0; i < 4; i++) {
            const double pos[3] = {-0.9, -0.75 + 0.5 * i, 0.5};
            std::vector<int> echoes(4);
            for (int k = 0; k < 4; k++) echoes[size_t(k)] = std::abs(k - i) <= 1 ? 1 : 0;
            rsitest::pushAssemblyEntry(SensorType_USonicRSI, "Vhcl.RL" + std::to_string(i), 0, 0, pos, Inf,
                                       [&echoes](tSensorAssemblyEntry &e) { rsitest::setCrossEchoes(e, echoes); });
        }
        ASSERT_EQ(USonicRSI_New(), 0);
        ASSERT_EQ(SimCore_GPUSensor_ZidBufConfig(), 0);
        SimCore_GPUSensor_SetStateByZidID(Id, GPUSensor_Ready);
        SimCore_GPUSensor_Restart();
        ASSERT_EQ(nGPUSensorsUsed, 1);
        infos();
    }
    void subscribe()
    {
        ASSERT_EQ(DDictReady(), 0);
        ASSERT_TRUE(Zid.CycleUntil([&] {
            Prog->Collect(1);
            return ZidsClientStatus(Id) == ZidStatus_UpUnsubscribed;
        }));
        const char *names[] = {"GPUStandIn.Trigger"};
        const double noUpdates = -1;
        ASSERT_EQ(ZidClientSubscribe(C, names, 1, 0, 1, &noUpdates, 1), 0);
        ASSERT_EQ(ZidClientWaitFor(C, ZidMsg_Confirm, 10000), 1);
        ASSERT_TRUE(Zid.CycleUntil([&] { return ZidsClientStatus(Id) == ZidStatus_UpReady; }));
        ASSERT_EQ(ZidsGetQuantUpdate(Id), 0);
    }
};

TEST_F(USonicRSIGPUTest, ConfigurationArrivesAndAnswersFillTheReceivers)
{
    registerAndMap();
    addSensors();
    subscribe();
    Prog->Collect(50);
    // Configuration, cross echoes and sound lobes as laid out; the material library last.
    std::vector<GPUSensorStandIn::Bytes> cfg, ce, lobes, mat;
    for (const auto &m : Prog->Received()) {
        if (m.size() < 16 || m[0] != 0) continue;
        if (m[1] == 45 && RSI_GetInt(m.data() + 8) == 40) cfg.push_back(m);
        if (m[1] == 45 && RSI_GetInt(m.data() + 8) == 41) ce.push_back(m);
        if (m[1] == 45 && RSI_GetInt(m.data() + 8) == 43) lobes.push_back(m);
        if (m[1] == 48) mat.push_back(m);
    }
    ASSERT_EQ(cfg.size(), 1u);
    ASSERT_EQ(cfg[0].size(), 48u + 4 * 332u);
    EXPECT_EQ(RSI_GetInt(cfg[0].data() + 24), 4);
    for (int i = 0; i < 4; i++) {
        const unsigned char *e = cfg[0].data() + 48 + 332 * i;
        EXPECT_FLOAT_EQ(float(RSI_GetFloat(e + 4)), float(-0.75 + 0.5 * i));
        // a receiver hears at most 10 rays x 2 reflections of each transmitter
        EXPECT_EQ(RSI_GetInt(e + 48), 20);
        EXPECT_EQ(RSI_GetInt(e + 108), 5);
        EXPECT_EQ(RSI_GetInt(e + 112), i);
    }
    ASSERT_EQ(ce.size(), 1u);
    std::vector<int> flags;
    for (int k = 0; k < 16; k++) flags.push_back(RSI_GetInt(ce[0].data() + 28 + 4 * k));
    EXPECT_EQ(flags, (std::vector<int>{1, 1, 0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 0, 0, 1, 1}));
    ASSERT_EQ(lobes.size(), 4u);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(RSI_GetInt(lobes[size_t(i)].data() + 24), i);
        EXPECT_EQ(RSI_GetInt(lobes[size_t(i)].data() + 56), 6);
        EXPECT_FLOAT_EQ(float(RSI_GetFloat(lobes[size_t(i)].data() + 60 + 20)), 6.0f);
    }
    EXPECT_EQ(mat.size(), 1u);

    // The program answers: RL1 heard two echoes of RL0, RL0 one of itself.
    GPUSensorStandIn::Bytes r = {0x03, 0xec, 0, 0};
    putInt(r, 0); // elements
    for (int k = 0; k < 3; k++) putInt(r, 0);
    putInt(r, 2); // blocks
    putInt(r, 0), putInt(r, 1), putInt(r, 2);
    for (float v : {0.8f, 0.1f, 1.f, 1.2f, 0.2f, 0.5f}) putFloat(r, v);
    putInt(r, 0), putInt(r, 0), putInt(r, 1);
    for (float v : {0.6f, 0.f, 2.f}) putFloat(r, v);
    Prog->SetAnswer({r});
    Prog->Start();

    SimCore.State = SimCore.NextState = SCState_Simulate;
    SimCore.Time = 0;
    SimCore.CycleNo = 0;
    const tGPUSensor *gs = SimCore_GPUSensor_GetGPUSensorByID(5);
    std::vector<unsigned> starts;
    int cycles = 0;
    for (; cycles < 2000; cycles++) {
        SimCore_GPUSensor_Sync(pumpMessages);
        USonicRSI_Calc(SimCore.DeltaT);
        if (gs->CycleJobStart == SimCore.CycleNo &&
            (starts.empty() || starts.back() != SimCore.CycleNo))
            starts.push_back(SimCore.CycleNo);
        ZidsPoll(SimCore.Time);
        if (Prog->Triggers() >= 3 && starts.size() >= 3 && USonicRSI[0].TimeFired > 0) break;
        SimCore.CycleNo++;
        SimCore.Time += SimCore.DeltaT;
    }
    ASSERT_LT(cycles, 2000) << "no result came back";
    // One job every 5 ms cycle, the first in the first cycle.
    ASSERT_GE(starts.size(), 3u);
    for (size_t k = 0; k < starts.size(); k++) EXPECT_EQ(starts[k], 5 * k) << k;
    const tUSonicRSIRx &rx01 = USonicRSI[0].receivers[1];
    ASSERT_EQ(rx01.nDetections, 2);
    EXPECT_FLOAT_EQ(float(rx01.elements[3]), 1.2f);
    EXPECT_EQ(USonicRSI[0].receivers[0].nDetections, 1);
    EXPECT_FLOAT_EQ(float(USonicRSI[0].receivers[0].elements[2]), 2.f);
    const tDDictEntry *q = DDictGetEntry("Sensor.USonicRSI.Tx.Vhcl.RL0.Rx.Vhcl.RL1.nDetections");
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(*static_cast<const int *>(q->Var), 2);
    EXPECT_EQ(DDictGetEntry("Sensor.USonicRSI.Tx.Vhcl.RL0.Rx.Vhcl.RL2.nDetections"), nullptr);
    EXPECT_EQ(Prog->SendErrors(), 0);
    EXPECT_NE(gs->State, GPUSensor_Disabled);
}

} // namespace

namespace {

TEST_F(USonicRSIGPUTest, AMalformedAnswerTakesTheProgramOutOfTheRun)
{
    registerAndMap();
    addSensors();
    subscribe();
    // A block claiming 21 elements for a receiver that holds 20: the data fits the message, the
    // receiver does not.
    GPUSensorStandIn::Bytes r = {0x03, 0xec, 0, 0};
    putInt(r, 0);
    for (int k = 0; k < 3; k++) putInt(r, 0);
    putInt(r, 1);
    putInt(r, 0), putInt(r, 1), putInt(r, 21);
    for (int k = 0; k < 63; k++) putFloat(r, 1.f);
    Prog->SetAnswer({r});
    Prog->Start();
    SimCore.State = SimCore.NextState = SCState_Simulate;
    SimCore.Time = 0;
    SimCore.CycleNo = 0;
    const tGPUSensor *gs = SimCore_GPUSensor_GetGPUSensorByID(5);
    int cycles = 0;
    for (; cycles < 2000 && gs->State != GPUSensor_Disabled; cycles++) {
        SimCore_GPUSensor_Sync(pumpMessages);
        USonicRSI_Calc(SimCore.DeltaT);
        ZidsPoll(SimCore.Time);
        SimCore.CycleNo++;
        SimCore.Time += SimCore.DeltaT;
    }
    ASSERT_LT(cycles, 2000) << "the answer was taken";
    EXPECT_EQ(nGPUSensorsUsed, 0);
    EXPECT_EQ(USonicRSI[0].receivers[1].nDetections, 0);
    EXPECT_EQ(USonicRSI[0].receivers[1].elements[19 * 3 + 2], 0);
    EXPECT_EQ(USonicRSI[0].TimeFired, 0);
    const auto errs = take(LogKind_Err);
    ASSERT_FALSE(errs.empty());
    EXPECT_EQ(errs[0], "USonicRSI: Result msg corrupted. Too many elements for the receiver");
}

} // namespace

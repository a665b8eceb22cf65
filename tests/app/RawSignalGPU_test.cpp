// The four raw-signal sensors of one car against four stand-in GPU-sensor programs (client types
// 1 to 4) over the real messaging path: each program registers, serves its sensor cluster and
// receives the configuration and tables; each trigger reaches it at its sensors' cycle and its
// answer appears in the quantities the user plots. Once with the sensors set up by hand, once
// from the example project's sensor car and its files, as a user's test run starts them.
#include "tests/core/sim/SimCore_Zid_TestUtil.h"
#include "tests/app/RSIGPU_TestUtil.h"
#include "tests/sensors/GPUSensorStandIn.h"
#include "tests/sensors/RSI_TestUtil.h"

#include "core/dict/DataDict.h"
#include "core/rt/InfoParam.h"
#include "infofile/Info.h"
#include "sensors/BdyFrame.h"
#include "sensors/CameraRSI.h"
#include "sensors/LidarRSI.h"
#include "sensors/RSISensor.h"
#include "sensors/RadarRSI.h"
#include "sensors/SensorAssembly.h"
#include "sensors/USonicRSI.h"
#include "vehicle/Vehicle.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

using namespace sczid;
using namespace rsigpu;

namespace {

using Bytes = GPUSensorStandIn::Bytes;

// A result message: id 1004, then the 24-byte head from its byte 4 (kind, total, blocks).
Bytes head(int kind, int total, int blocks)
{
    Bytes b = {0x03, 0xec, 0, 0};
    putInt(b, kind);
    putInt(b, 0);
    putInt(b, total);
    putInt(b, 0);
    putInt(b, blocks);
    return b;
}

// One program per cluster: type, cycle time [ms].
struct tCluster {
    const char *Type;
    int CycleTime;
};
const tCluster Clusters[4] = {{"USonicRSI", 5}, {"RadarRSI", 10}, {"LidarRSI", 20}, {"CameraRSI", 10}};

class RawSignalGPUTest : public CoreZidTest {
  protected:
    int Id[4] = {};
    double Trigger = 0;
    std::string Dir;
    tInfo *Vhcl = nullptr, *Startup = nullptr, *Inf = nullptr;
    tBdyFrame Fr1A{};
    tVehicleAnim Anim0{};
    GPUSensorStandIn *Prog[4] = {};
    std::string Example; // the example project, read only
    int FirstId = 0;     // GPU-sensor id of the first program

    void SetUp() override
    {
        CoreZidTest::SetUp();
        ASSERT_EQ(ZidsDefDouble("GPUStandIn.Trigger", "", 0, &Trigger), 0);
        for (int c = 0; c < 4; c++) {
            tZidClient *cl = client(&Id[c], "GPU sensor stand-in");
            ASSERT_TRUE(cl);
            Prog[c] = new GPUSensorStandIn(cl);
        }
        char tmpl[] = "/tmp/vtx-rawsig-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        Dir = tmpl;
        std::filesystem::create_directories(Dir + "/Data/Sensor");
        InfoParam_Init();
        SimCore.FirstInit = 0;
        AppStartInfo.ModelCheck = 0;
        SimCore.ProjectDir = Dir.data();
        SimCore.DataDir = nullptr;
        SimCore.DeltaT = 0.001;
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
        ASSERT_EQ(RadarRSI_Init(), 0);
        ASSERT_EQ(LidarRSI_Init(), 0);
        ASSERT_EQ(CameraRSI_Init(), 0);
        SimCore_GPUSensor_SetResBufExtr(GPUSensor_USonicRSI, USonicRSI_ResBuf_Extr);
        SimCore_GPUSensor_SetResBufExtr(GPUSensor_RadarRSI, RadarRSI_ResBuf_Extr);
        SimCore_GPUSensor_SetResBufExtr(GPUSensor_LidarRSI, LidarRSI_ResBuf_Extr);
        SimCore_GPUSensor_SetResBufExtr(GPUSensor_CameraRSI, CameraRSI_ResBuf_Extr);
    }
    void TearDown() override
    {
        for (auto *p : Prog) {
            if (p) p->Stop();
            delete p;
        }
        for (int t : {GPUSensor_USonicRSI, GPUSensor_RadarRSI, GPUSensor_LidarRSI, GPUSensor_CameraRSI})
            SimCore_GPUSensor_SetResBufExtr(t, nullptr);
        USonicRSI_Cleanup();
        RadarRSI_Cleanup();
        LidarRSI_Cleanup();
        CameraRSI_Cleanup();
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
        SimCore.ProjectDir = nullptr;
        SimCore.VhclClass = 0;
        std::filesystem::remove_all(Dir);
        CoreZidTest::TearDown();
    }
    void write(const std::string &name, const std::string &body)
    {
        std::ofstream(Dir + "/Data/Sensor/" + name) << "#INFOFILE1.1 - Do not remove this line!\n" << body;
    }
    void writeFiles()
    {
        write("MaterialLib", rsitest::MatLibText);
        write("USonicRSI_Default", "FileIdent = Vantorix-SoundLobeMap\nSoundLobe.Type = SPA\n"
                                   "SoundLobe.FoV = 90 60\nSoundLobe.DeltaFoV = 45 30\n"
                                   "SoundLobe.SPA0Range = 0.3\nSoundLobe.Map:\n\t1 2 3\n\t4 5 6\n");
        write("RadarRSI_Default", "FileIdent = Vantorix-RadarRSI_TranceiverConfig\n"
                                  "VRxCalibration:\n\t0 0 1 0\n\t0.5 1 1 3.14\n"
                                  "ReceiveGain.FoV = 90 30\nReceiveGain.NSamples = 3 1\nReceiveGain.Map:\n\t1 2 3\n"
                                  "TransmitGain.FoV = 90 30\nTransmitGain.NSamples = 1 1\nTransmitGain.Map:\n\t4\n");
        write("Beams", "FileIdent = Vantorix-LidarRSIBeams\nBeam.Width = 0.1 0.05\nBeam.Rays = 2 1\n"
                       "Beams:\n\t0 0 0 1 0 0\n\t0 1 0 1 0 0\n");
    }
    void set(int j, const std::map<std::string, std::string> &keys)
    {
        for (const auto &kv : keys)
            InfoSetStr(Inf, ("Sensor.Param." + std::to_string(j) + "." + kv.first).c_str(), kv.second.c_str());
    }
    void entry(int type, const std::string &name, int j, int cluster, std::vector<int> echoes = {})
    {
        const double pos[3] = {1, 0, 0.5};
        rsitest::pushAssemblyEntry(type, name, j, cluster, pos, Inf, [&echoes](tSensorAssemblyEntry &e) {
            if (!echoes.empty()) rsitest::setCrossEchoes(e, echoes);
        });
    }

    // The programs register as GPU-sensor instances firstId, firstId + 1, ...
    void registerPrograms(int firstId)
    {
        FirstId = firstId;
        for (int c = 0; c < 4; c++) ASSERT_EQ(Prog[c]->Register(firstId + c, "localhost", 2210 + c), 0);
        ASSERT_TRUE(Zid.CycleUntil([firstId] {
            pumpMessages();
            for (int c = 0; c < 4; c++)
                if (!SimCore_GPUSensor_GetGPUSensorByID(firstId + c)) return false;
            return true;
        }));
    }
    // Programs 5 to 8 with clusters 0 to 3 of a vehicle file made here, mapped by a startup file;
    // the camera's cluster of a user's program unless yrkCamera (the simulation's own).
    void registerAndMap(bool yrkCamera = false)
    {
        registerPrograms(5);
        Vhcl = InfoNew();
        Startup = InfoNew();
        InfoSetInt(Startup, "GPU.Sensor.N", 4);
        for (int c = 0; c < 4; c++) {
            const std::string k = "SensorCluster." + std::to_string(c) + ".";
            InfoSetStr(Vhcl, (k + "Type").c_str(), Clusters[c].Type);
            InfoSetInt(Vhcl, (k + "CycleTime").c_str(), Clusters[c].CycleTime);
            if (c < 3) InfoSetStr(Vhcl, (k + "Reflections").c_str(), "2");
            if (c == 3 && !yrkCamera) InfoSetStr(Vhcl, (k + "ClientType").c_str(), "UserDefined");
            const std::string g = "GPU.Sensor." + std::to_string(c) + ".";
            InfoSetInt(Startup, (g + "ID").c_str(), 5 + c);
            InfoSetInt(Startup, (g + "SensorClusterID").c_str(), c);
            InfoSetStr(Startup, (g + "SensorClusterList").c_str(), "Vehicle");
        }
        ASSERT_EQ(InfoParam_Bind(InfoParam_Str2FileId("Vehicle"), Vhcl), 0);
        SimCore.StartupInf = Startup;
        ASSERT_EQ(SimCore_GPUSensor_New(), 0);
        infos();
    }
    // The example project's test run: its vehicle file bound as the vehicle's, its clusters
    // taken by programs 1 to 4 in their order (no startup file), its sensors read by the
    // assembly from the file.
    void startExample(const char *testRun)
    {
        Example = std::string(VTX_SOURCE_DIR) + "/examples/Project";
        SimCore.ProjectDir = Example.data();
        tInfo *tr = InfoNew();
        ASSERT_EQ(InfoRead(nullptr, tr, (Example + "/Data/TestRun/" + testRun).c_str()), 0);
        const std::string vehicle = iGetStrOpt(tr, "Vehicle", "");
        InfoDelete(tr);
        ASSERT_EQ(vehicle, "MidSizeCarSensorsRSI");
        Vhcl = InfoNew();
        ASSERT_EQ(InfoRead(nullptr, Vhcl, (Example + "/Data/Vehicle/" + vehicle).c_str()), 0);
        ASSERT_EQ(InfoParam_Bind(InfoParam_Str2FileId("Vehicle"), Vhcl), 0);
        registerPrograms(1);
        ASSERT_EQ(SimCore_GPUSensor_New(), 0);
        SimCore.VhclClass = VhclClass_Car;
        ASSERT_EQ(SensorAssembly_New(), 0);
        infos();
        startModules();
    }

    void addSensors()
    {
        set(0, {{"FoV", "80 50"}, {"Range", "0.15 5.5"}, {"RayPattern", "PhiTheta"}, {"nRays", "10"},
                {"OutputMode", "InteractionPoints"}, {"Frequency", "51.2"}});
        for (int i = 0; i < 4; i++) {
            std::vector<int> echoes(4, 0);
            for (int k = 0; k < 4; k++) echoes[size_t(k)] = std::abs(k - i) <= 1;
            entry(SensorType_USonicRSI, "Vhcl.US" + std::to_string(i), 0, 0, echoes);
        }
        set(1, {{"FoV", "40 10"}, {"Range", "0.5 150"}, {"RayPattern", "Fibonacci"}, {"nRays", "1000"},
                {"Frequency", "77"}, {"TransmitPower", "10"}, {"NoiseBandwidth", "1e6"}, {"SystemLosses", "3"},
                {"NoiseFigure", "10"}, {"NoiseTemperature", "290"}, {"NoiseScaling", "0"}, {"OutputType", "0"},
                {"Discretization.Range.Max", "150"}, {"Discretization.Range.Samples", "256"},
                {"Discretization.Range.ZeroPaddings", "0"}, {"Discretization.DopplerVel.MinMax", "-50 50"},
                {"Discretization.DopplerVel.Samples", "128"}, {"Discretization.DopplerVel.ZeroPaddings", "0"},
                {"CfarFilter.RangeDoppler.Layers", "4"}, {"CfarFilter.RangeDoppler.Guards", "2"},
                {"CfarFilter.RangeDoppler.SNR", "10"}, {"CfarFilter.RangeDoppler.Threshold", "50"},
                {"PeakFinder.RangeDoppler.Layers", "1"}, {"Discretization.AzimuthAngle.Samples", "16"},
                {"Discretization.AzimuthAngle.ZeroPaddings", "0"}, {"CfarFilter.AzimuthAngle.Layers", "2"},
                {"CfarFilter.AzimuthAngle.Guards", "1"}, {"CfarFilter.AzimuthAngle.SNR", "8"},
                {"PeakFinder.AzimuthAngle.Layers", "1"}, {"nMaxDetections", "8"}});
        entry(SensorType_RadarRSI, "Vhcl.RadarF", 1, 1);
        set(2, {{"Range", "0.5 200"}, {"AngularAperture", "0.001"}, {"Wavelength", "905e-9"},
                {"TransmitPower", "50"}, {"InitialPulseWidth", "5e-9"}, {"SepaDist", "0.5"},
                {"ReceptionArea", "12.5"}, {"Threshold", "2"}, {"Beams.FName", "Beams"}, {"IntensityGain", "0 1"}});
        entry(SensorType_LidarRSI, "Vhcl.LidarR", 2, 2);
        set(3, {{"YRKMode", "0"}, {"Resolution", "640 480"}, {"FoV", "60"}, {"ClippingPlane", "0.1 500"},
                {"LensType", "Direct"}, {"PrincipalPntOffset", "0 0"}, {"SensorNoise", "0"},
                {"Coloration.Mode", "Realistic"}, {"OutputFormat", "rgb"}});
        entry(SensorType_CameraRSI, "Vhcl.CamF", 3, 3);
        startModules();
    }
    void startModules()
    {
        ASSERT_EQ(USonicRSI_New(), 0);
        ASSERT_EQ(RadarRSI_New(), 0);
        ASSERT_EQ(LidarRSI_New(), 0);
        ASSERT_EQ(CameraRSI_New(), 0);
        ASSERT_EQ(SimCore_GPUSensor_ZidBufConfig(), 0);
        for (int c = 0; c < 4; c++) SimCore_GPUSensor_SetStateByZidID(Id[c], GPUSensor_Ready);
        SimCore_GPUSensor_Restart();
        ASSERT_EQ(nGPUSensorsUsed, 4);
        infos();
    }
    void answerAndCheck();
    void subscribe()
    {
        ASSERT_EQ(DDictReady(), 0);
        for (int c = 0; c < 4; c++) {
            ASSERT_TRUE(Zid.CycleUntil([&] {
                Prog[c]->Collect(1);
                return ZidsClientStatus(Id[c]) == ZidStatus_UpUnsubscribed;
            }));
        }
        for (int c = 0; c < 4; c++) {
            const char *names[] = {"GPUStandIn.Trigger"};
            const double noUpdates = -1;
            tZidClient *cl = Prog[c]->Client();
            ASSERT_EQ(ZidClientSubscribe(cl, names, 1, 0, 1, &noUpdates, 1), 0);
            ASSERT_EQ(ZidClientWaitFor(cl, ZidMsg_Confirm, 10000), 1);
            ASSERT_TRUE(Zid.CycleUntil([&] { return ZidsClientStatus(Id[c]) == ZidStatus_UpReady; }));
            ASSERT_EQ(ZidsGetQuantUpdate(Id[c]), 0);
        }
    }
};

// The messages of sensor message id id and kind (offset 8), as a program received them.
std::vector<Bytes> ofKind(const std::vector<Bytes> &got, int id, int kind)
{
    std::vector<Bytes> v;
    for (const Bytes &m : got)
        if (m.size() >= 16 && m[0] == 0 && m[1] == id && RSI_GetInt(m.data() + 8) == kind) v.push_back(m);
    return v;
}

// What the programs received, by hand from the sensors' settings: the radar served by program
// radarId, the lidar's beam count, echo capacity (three per beam with a separation distance) and
// beam-table payload, the sound lobe's value count.
struct tConfigSeen {
    int RadarId, nBeams, EchoCapacity, nLobeValues;
};

void checkConfigs(const std::vector<Bytes> &got, const tConfigSeen &want)
{
    // Every program sees the configuration messages and tables of all kinds on channel 1.
    ASSERT_EQ(ofKind(got, 45, 40).size(), 1u);
    EXPECT_EQ(ofKind(got, 45, 40)[0].size(), 48u + 4 * 332u);
    const auto lobes = ofKind(got, 45, 43);
    ASSERT_EQ(lobes.size(), 4u);
    for (const Bytes &m : lobes) EXPECT_EQ(RSI_GetInt(m.data() + 56), want.nLobeValues);
    const auto radar = ofKind(got, 46, 10);
    ASSERT_EQ(radar.size(), 1u);
    ASSERT_EQ(radar[0].size(), 64u + 592u);
    EXPECT_EQ(RSI_GetInt(radar[0].data() + 64 + 40), want.RadarId); // the radar's client
    EXPECT_EQ(ofKind(got, 46, 11).size(), 1u);
    EXPECT_EQ(ofKind(got, 46, 12).size(), 1u);
    const auto noise = ofKind(got, 46, 13);
    ASSERT_EQ(noise.size(), 1u);
    EXPECT_EQ(RSI_GetInt(noise[0].data() + 44), 8); // 4 columns of 2 virtual receivers
    const auto lidar = ofKind(got, 47, 30);
    ASSERT_EQ(lidar.size(), 1u);
    EXPECT_EQ(RSI_GetInt(lidar[0].data() + 40 + 40), want.nBeams);
    EXPECT_EQ(RSI_GetInt(lidar[0].data() + 40 + 44), want.EchoCapacity);
    const auto beams = ofKind(got, 47, 31); // one chunk: the header, 24 bytes and 6 floats a beam
    ASSERT_EQ(beams.size(), 1u);
    EXPECT_EQ(beams[0].size(), size_t(36 + 24 + 24 * want.nBeams));
    EXPECT_EQ(ofKind(got, 47, 32).size(), 1u); // intensity gain
    const auto cam = ofKind(got, 57, 20);
    ASSERT_EQ(cam.size(), 1u);
    EXPECT_EQ(RSI_GetInt(cam[0].data() + 32 + 44), 100); // frame rate of a 10 ms cycle
    EXPECT_EQ(ofKind(got, 48, 50).size(), 3u);           // the material library, once per kind that sends it
}

// The programs answer every trigger: US1 hears one echo of US0; the radar three detections, the
// lidar two scan points, the camera one frame. The cycle runs until each program started three
// jobs; each at its cluster's cycle time, the first in the first cycle, and the answers appear
// in the quantities.
void RawSignalGPUTest::answerAndCheck()
{
    Bytes us = head(0, 0, 1);
    putInt(us, 0), putInt(us, 1), putInt(us, 1);
    for (float v : {0.8f, 0.1f, 1.f}) putFloat(us, v);
    Bytes rd = head(0, 24 + 3 * 20, 1);
    for (int v : {0, 0, 3, 0, 0, 0}) putInt(rd, v);
    for (int k = 0; k < 15; k++) putFloat(rd, float(k));
    Bytes ld = head(0, 0, 1);
    putInt(ld, 0), putInt(ld, 2);
    for (int q = 0; q < 2; q++) {
        unsigned char w[8];
        RSI_PutDouble(w, 0.01 * q);
        ld.insert(ld.end(), w, w + 8);
        for (int v = 0; v < 7; v++) putFloat(ld, float(q + v));
        putInt(ld, q);
    }
    Bytes cm = {0x03, 0xec, 0, 0};
    putInt(cm, 1);
    for (float v : {0.001f, 0.25f, 0.002f, 0.004f, 0.006f}) putFloat(cm, v);
    putInt(cm, 0);
    const Bytes answers[4] = {us, rd, ld, cm};
    for (int c = 0; c < 4; c++) {
        Prog[c]->SetAnswer({answers[c]});
        Prog[c]->Start();
    }

    SimCore.State = SimCore.NextState = SCState_Simulate;
    SimCore.Time = 0;
    SimCore.CycleNo = 0;
    const tGPUSensor *gs[4];
    for (int c = 0; c < 4; c++) gs[c] = SimCore_GPUSensor_GetGPUSensorByID(FirstId + c);
    std::vector<unsigned> starts[4];
    int cycles = 0;
    for (; cycles < 3000; cycles++) {
        SimCore_GPUSensor_Sync(pumpMessages);
        USonicRSI_Calc(SimCore.DeltaT);
        RadarRSI_Calc(SimCore.DeltaT);
        LidarRSI_Calc(SimCore.DeltaT);
        CameraRSI_Calc(SimCore.DeltaT);
        for (int c = 0; c < 4; c++)
            if (gs[c]->CycleJobStart == SimCore.CycleNo && gs[c]->State != GPUSensor_Ready &&
                (starts[c].empty() || starts[c].back() != SimCore.CycleNo))
                starts[c].push_back(SimCore.CycleNo);
        ZidsPoll(SimCore.Time);
        bool done = true;
        for (int c = 0; c < 4; c++) done = done && starts[c].size() >= 3;
        if (done) break;
        SimCore.CycleNo++;
        SimCore.Time += SimCore.DeltaT;
    }
    ASSERT_LT(cycles, 3000) << "the programs did not keep up";
    // Each client's jobs start at its own cycle time, the first in the first cycle.
    for (int c = 0; c < 4; c++)
        for (size_t k = 0; k < 3; k++)
            EXPECT_EQ(starts[c][k], unsigned(Clusters[c].CycleTime) * k) << Clusters[c].Type << " job " << k;
    auto quant = [](const char *name) { return DDictGetEntry(name); };
    const tDDictEntry *n = quant("Sensor.RadarRSI.Vhcl.RadarF.nDetections");
    const tDDictEntry *p = quant("Sensor.LidarRSI.Vhcl.LidarR.nScanPoints");
    const tDDictEntry *t = quant("Sensor.CameraRSI.Vhcl.CamF.TimeStamp");
    const tDDictEntry *u = quant("Sensor.USonicRSI.Tx.Vhcl.US0.Rx.Vhcl.US1.nDetections");
    ASSERT_TRUE(n && p && t && u);
    EXPECT_EQ(*static_cast<const int *>(n->Var), 3);
    EXPECT_EQ(*static_cast<const int *>(p->Var), 2);
    EXPECT_EQ(*static_cast<const float *>(t->Var), 0.25f);
    EXPECT_EQ(*static_cast<const int *>(u->Var), 1);
    EXPECT_EQ(RadarRSI[0].Detections[2].v[4], 14);
    EXPECT_EQ(LidarRSI[0].ScanPoints[1].Value[6], 7);
    EXPECT_GE(LidarRSI[0].ScanNumber, 2);
    EXPECT_FLOAT_EQ(float(USonicRSI[0].receivers[1].elements[2]), 1.f);
    for (int c = 0; c < 4; c++) {
        EXPECT_EQ(Prog[c]->SendErrors(), 0);
        EXPECT_NE(gs[c]->State, GPUSensor_Disabled) << Clusters[c].Type;
    }
}

TEST_F(RawSignalGPUTest, FourKindsConfiguredTriggeredAndAnswered)
{
    writeFiles();
    registerAndMap();
    addSensors();
    subscribe();
    for (auto *p : Prog) p->Collect(50);
    // The radar is program 6's; the lidar's two beams, capacity 3 a beam; a lobe of 2 x 3.
    checkConfigs(Prog[1]->Received(), {6, 2, 6, 6});
    answerAndCheck();
}

// The example's test run RawSignalSensors as its files give it: the sensor car's four
// ultrasonic transducers with cross echoes, radar, lidar and camera, their clusters served by
// programs 1 to 4.
TEST_F(RawSignalGPUTest, ExampleTestRunFromItsFiles)
{
    startExample("RawSignalSensors");
    subscribe();
    for (auto *p : Prog) p->Collect(50);
    const std::vector<Bytes> got = Prog[0]->Received();
    // The radar is program 2's; the lidar's ten beams, capacity 3 a beam; a lobe of 3 x 3.
    checkConfigs(got, {2, 10, 30, 9});
    // The lobe's map as the file gives it, strongest on the axis; the four transducers' cross
    // echoes each their neighbours and themselves.
    const auto lobes = ofKind(got, 45, 43);
    ASSERT_EQ(lobes.size(), 4u);
    EXPECT_FLOAT_EQ(float(RSI_GetFloat(lobes[0].data() + 60 + 4 * 4)), 1.0f);
    EXPECT_FLOAT_EQ(float(RSI_GetFloat(lobes[0].data() + 60 + 4 * 8)), 0.3f);
    answerAndCheck();
}

// A camera in YRK mode is not triggered: its program's client joins a sync group of the core,
// and with sync debugging on the start says so, naming the client and the group it joined.
TEST_F(RawSignalGPUTest, YRKCameraJoinsItsProgramsSyncGroup)
{
    writeFiles();
    registerAndMap(true);
    RSI_SimCore.GPUSensor_ZidSyncIsActive = [] { return 1; };
    RSI_SimCore.GPUSensor_GetZidSyncDebug = [] { return 1; };
    RSI_SimCore.GPUSensor_AssignZidSyncGroup = SimCore_GPUSensor_AssignZidSyncGroup;
    set(3, {{"YRKMode", "1"}, {"Resolution", "640 480"}, {"FoV", "60"}, {"ClippingPlane", "0.1 500"},
            {"LensType", "Direct"}, {"PrincipalPntOffset", "0 0"}, {"SensorNoise", "0"}, {"OutputFormat", "rgb"}});
    entry(SensorType_CameraRSI, "Vhcl.CamF", 3, 3);
    ASSERT_EQ(CameraRSI_New(), 0);
    const int grp = ZidsClientSyncGroup(Id[3]);
    ASSERT_GE(grp, 0);
    EXPECT_STREQ(ZidsSyncGroupGetName(grp), "SensorSync0");
    const std::vector<std::string> want = {"SensorZidSync: Assign CameraRSI (YRK) GPUSensors to sync groups",
                                           "SensorZidSync:     GPUSensor A" + std::to_string(Id[3]) + " -> SensorSync0"};
    EXPECT_EQ(infos(), want);
    EXPECT_EQ(warnings(), std::vector<std::string>{});
    ZidsClientLeaveSyncGroup(Id[3]);
    ZidsSyncGroupDelete(grp);
}

} // namespace

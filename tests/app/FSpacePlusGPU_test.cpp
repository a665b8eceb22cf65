// An FSpacePlus free-space sensor against a stand-in GPU-sensor program over the real messaging
// path: the program registers, the core maps it to the sensor's cluster, the sensor's trigger
// reaches the program as one data message, the program's result message comes back through the
// core's result buffer and cycle synchronisation into the result reader, and the segments carry
// what the program sent.
#include "tests/core/sim/SimCore_Zid_TestUtil.h"
#include "tests/sensors/GPUSensorStandIn.h"

#include "core/dict/DataDict.h"
#include "core/rt/InfoParam.h"
#include "infofile/Info.h"
#include "sensors/BdyFrame.h"
#include "sensors/FSpaceSensor.h"
#include "sensors/SensorAssembly.h"
#include "tests/common/TrafficObjects_TestUtil.h"
#include "vehicle/Vehicle.h"

#include <cmath>
#include <filesystem>

using namespace sczid;

namespace {

constexpr double D2R = 0.017453292;

int noPublish(int, const void *, int)
{
    return 0;
}

// Messages that reached the core's server are evaluated as the main loop does.
void pumpMessages()
{
    char buf[1 << 12];
    int ch = 0, len = 0, from = 0;
    while (ZidsGetAppMsgFrom(&ch, buf, int(sizeof buf), &len, &from) != 0)
        SimCore_ZidMsg_Eval(ch, buf, len, from);
}

void putLE(GPUSensorStandIn::Bytes &b, const void *v, size_t n)
{
    const auto *p = static_cast<const unsigned char *>(v);
    b.insert(b.end(), p, p + n); // the test machine is little-endian like the format
}

class FSpacePlusGPUTest : public CoreZidTest {
  protected:
    int Id = 0;
    tZidClient *C = nullptr;
    double Trigger = 0; // the quantity the stand-in subscribes to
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

        char tmpl[] = "/tmp/vtx-fsplus-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        Dir = tmpl;
        InfoParam_Init();
        SimCore.FirstInit = 0;
        AppStartInfo.ModelCheck = 0;
        SimCore.ProjectDir = Dir.data();
        Anim0 = Vehicle_Anim;
        Vehicle_Anim.SimCore_Anim_PublishMsg = noPublish;
        DDictInit();
        BdyFrame_Init();
        ASSERT_EQ(BdyFrame_Register("Vehicle_Fr1A", &Fr1A), &Fr1A);
        for (int i = 0; i < 3; i++) Fr1A.Tr2Fr0[i][i] = 1;
        Inf = InfoNew();
        ASSERT_EQ(SensorAssembly_Init(), 0);
        ASSERT_EQ(FSpaceSensor_Init(), 0);
        FSpaceSensor_SimCore.GPUSensor_Assign = SimCore_GPUSensor_Assign;
        SimCore_GPUSensor_SetResBufExtr(GPUSensor_FSpacePlus, FSpaceSensor_Plus_ResBuf_Extr);
    }
    void TearDown() override
    {
        if (Prog) Prog->Stop();
        delete Prog;
        SimCore_GPUSensor_SetResBufExtr(GPUSensor_FSpacePlus, nullptr);
        FSpaceSensor_Cleanup();
        SensorAssembly_Cleanup();
        BdyFrame_CleanUp();
        if (Inf) InfoDelete(Inf);
        DDictUninit();
        FSpaceSensor_SimCore = {};
        Vehicle_Anim = Anim0;
        InfoParam_Cleanup();
        if (Vhcl) InfoDelete(Vhcl);
        if (Startup) InfoDelete(Startup);
        SimCore.StartupInf = nullptr;
        std::filesystem::remove_all(Dir);
        CoreZidTest::TearDown();
    }

    // The stand-in registers as instance 5; the vehicle file's cluster 0 is an FSpacePlus
    // cluster of the cycle time given, mapped to that instance; the core configures it.
    void registerAndMap(const char *cycleTime)
    {
        ASSERT_EQ(Prog->Register(5, "localhost", 2210), 0);
        ASSERT_TRUE(Zid.CycleUntil([] {
            pumpMessages();
            return SimCore_GPUSensor_GetGPUSensorByID(5) != nullptr;
        }));
        Vhcl = InfoNew();
        InfoSetStr(Vhcl, "SensorCluster.0.Type", "FSpacePlus");
        InfoSetStr(Vhcl, "SensorCluster.0.CycleTime", cycleTime);
        ASSERT_EQ(InfoParam_Bind(InfoParam_Str2FileId("Vehicle"), Vhcl), 0);
        Startup = InfoNew();
        InfoSetStr(Startup, "GPU.Sensor.N", "1");
        InfoSetStr(Startup, "GPU.Sensor.0.ID", "5");
        InfoSetStr(Startup, "GPU.Sensor.0.SensorClusterID", "0");
        InfoSetStr(Startup, "GPU.Sensor.0.SensorClusterList", "Vehicle");
        SimCore.StartupInf = Startup;
        ASSERT_EQ(SimCore_GPUSensor_New(), 0);
        ASSERT_EQ(SimCore_GPUSensor_GetGPUSensorByID(5)->Type, GPUSensor_FSpacePlus);
        infos();
    }

    // One FSpacePlus instance of 2 x 1 segments over 60 x 10 deg (centres at +-15 deg) with the
    // object ids added, on cluster 0 of the vehicle file.
    void addSensor()
    {
        const char *keys[][2] = {{"Type", "FSpacePlus"}, {"Range", "150"},
                                 {"FoV", "60 10"},       {"nHorSegm", "2"},
                                 {"nVerSegm", "1"},      {"nSegmResHor", "4"},
                                 {"nSegmResVer", "4"},   {"Range_min", "0.5"},
                                 {"Filter", "nearest"},  {"AddQuants", "ObjectId"}};
        for (const auto &kv : keys)
            InfoSetStr(Inf, (std::string("Sensor.Param.0.") + kv[0]).c_str(), kv[1]);
        static const double zero[3] = {0, 0, 0}, pos[3] = {2, 1, 0.5};
        tSensorAssemblyEntry e{};
        e.Active = 1;
        e.Type = SensorType_FSpacePlus;
        e.RefParam = 0;
        e.RefCluster = tSensorClusterRef{0, InfoParam_Str2FileId("Vehicle")};
        ASSERT_EQ(BdySensor_Init(&e.BdySensor, pos, zero, "Vhcl.FP00", "Vehicle_Fr1A"), 0);
        e.Quantities = 1;
        e.CycleTime = 1;
        e.InfoFile = Inf;
        ASSERT_EQ(sensorAssembly_pushBack(&e), 0);
        ASSERT_EQ(FSpaceSensor_New(), 0);
        ASSERT_EQ(SimCore_GPUSensor_ZidBufConfig(), 0);
        // The program said it is ready; the cycle counts it in.
        SimCore_GPUSensor_SetStateByZidID(Id, GPUSensor_Ready);
        SimCore_GPUSensor_Restart();
        ASSERT_EQ(nGPUSensorsUsed, 1);
        infos();
        subscribe();
    }

    // The dictionary is complete: it goes out and the stand-in subscribes to one quantity with
    // periodic updates off, so that a data message comes only when the core sends one.
    void subscribe()
    {
        ASSERT_EQ(DDictReady(), 0);
        ASSERT_TRUE(Zid.CycleUntil([&] {
            ZidClientPoll(C, 1); // takes the dictionary
            return ZidsClientStatus(Id) == ZidStatus_UpUnsubscribed;
        }));
        const char *names[] = {"GPUStandIn.Trigger"};
        const double noUpdates = -1;
        ASSERT_EQ(ZidClientSubscribe(C, names, 1, 0, 1, &noUpdates, 1), 0);
        ASSERT_EQ(ZidClientWaitFor(C, ZidMsg_Confirm, 10000), 1);
        ASSERT_TRUE(Zid.CycleUntil([&] { return ZidsClientStatus(Id) == ZidStatus_UpReady; }));
        ASSERT_EQ(ZidsGetQuantUpdate(Id), 0);
    }

    // The result message of the instance: id, two bytes taken as the block's head, the
    // instance index, the time stamp and per segment distance and object id.
    static GPUSensorStandIn::Bytes result(double stamp, float ds0, int id0, float ds1, int id1)
    {
        GPUSensorStandIn::Bytes b = {0x03, 0xec, 0}; // 1004, instance 0
        putLE(b, &stamp, 8);
        putLE(b, &ds0, 4);
        putLE(b, &id0, 4);
        putLE(b, &ds1, 4);
        putLE(b, &id1, 4);
        return b;
    }

    // Simulation cycles from time t0 with the sensor and the core's synchronisation, until the
    // stand-in answered n triggers and the sensor took the result of time stamp, at most 2000.
    int runUntil(int n, double stamp)
    {
        int cycles = 0;
        for (; cycles < 2000; cycles++) {
            // The cycle's order: input phase with the synchronisation, the models, then the
            // messaging poll that sends what the cycle queued (the trigger).
            SimCore_GPUSensor_Sync(pumpMessages);
            FSpaceSensor_Calc(SimCore.DeltaT);
            ZidsPoll(SimCore.Time);
            if (Prog->Triggers() >= n && FSpaceSensor[0].TimeStamp == stamp) break;
            SimCore.CycleNo++;
            SimCore.Time += SimCore.DeltaT;
        }
        return cycles;
    }
    void simulate()
    {
        SimCore.State = SimCore.NextState = SCState_Simulate;
        SimCore.DeltaT = 0.001;
        SimCore.Time = 0;
        SimCore.CycleNo = 0;
    }
};

TEST_F(FSpacePlusGPUTest, TriggerReachesTheProgramAndItsAnswerFillsTheSegments)
{
    // A car driving at -5 m/s along x, seen in the left segment (centre at 15 deg) 20 m away:
    // it closes at 5 cos 15deg along the segment's direction. The right segment sees nothing.
    TrafficObjects objs;
    const double pos[3] = {22, 6, 0};
    objs.Add("Car", pos, M_PI, 5.0);
    const int obj = TrafficObjects::ObjId(0);
    registerAndMap("1");
    addSensor();
    Prog->SetAnswer({result(0.25, 20.0f, obj, 80.0f, -1)});
    Prog->Start();
    simulate();
    const int cycles = runUntil(1, 0.25);
    ASSERT_LT(cycles, 2000) << "no result came back";
    EXPECT_GE(Prog->Triggers(), 1);
    EXPECT_EQ(Prog->SendErrors(), 0);
    const tFSpaceSegm &L = FSpaceSensor[0].Segm[0], &R = FSpaceSensor[0].Segm[1];
    EXPECT_DOUBLE_EQ(L.ds, 20);
    EXPECT_EQ(L.ObjId, obj);
    EXPECT_NEAR(L.dv, -5 * std::cos(15 * D2R), 1e-6);
    EXPECT_DOUBLE_EQ(R.ds, 80);
    EXPECT_EQ(R.ObjId, -1);
    EXPECT_EQ(R.dv, 0);
    EXPECT_NE(SimCore_GPUSensor_GetGPUSensorByID(5)->State, GPUSensor_Disabled);
}

TEST_F(FSpacePlusGPUTest, EachTriggerGetsTheAnswerTheTestSetThen)
{
    registerAndMap("5");
    addSensor();
    Prog->SetAnswer({result(0.5, 12.5f, -1, 7.0f, -1)});
    Prog->Start();
    simulate();
    ASSERT_LT(runUntil(1, 0.5), 2000);
    EXPECT_DOUBLE_EQ(FSpaceSensor[0].Segm[0].ds, 12.5);
    EXPECT_DOUBLE_EQ(FSpaceSensor[0].Segm[1].ds, 7.0);

    // A new answer: the next trigger brings it, not the old one again.
    const int before = Prog->Triggers();
    Prog->SetAnswer({result(0.75, 30.0f, -1, 3.0f, -1)});
    SimCore.CycleNo++;
    SimCore.Time += SimCore.DeltaT;
    ASSERT_LT(runUntil(before + 1, 0.75), 2000);
    EXPECT_DOUBLE_EQ(FSpaceSensor[0].Segm[0].ds, 30.0);
    EXPECT_DOUBLE_EQ(FSpaceSensor[0].Segm[1].ds, 3.0);
    EXPECT_EQ(FSpaceSensor[0].Segm[1].dv, 0); // nothing moves there
}

} // namespace

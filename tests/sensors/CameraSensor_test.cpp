// Camera sensor instances on a hand-made scene: the start (quantities, message 54, the library
// path, refused settings with their messages), a car ahead reported at its rear face inline and
// on a worker alike, no allocation per cycle; the message's limit of 169 instances.
#include "sensors/CameraSensor.h"
#include "sensors/CameraSensor_Internal.h"

#include "core/dict/DataDict.h"
#include "core/num/ObjectId.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "core/rt/VKThread.h"
#include "infofile/Info.h"
#include "sensors/BdyFrame.h"
#include "sensors/SensorAssembly.h"
#include "sensors/SensorMsg.h"
#include "sensors/Surrounding.h"
#include "vehicle/Vehicle.h"
#include "vehicle/records/DriverRecords.h"

#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/Child_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/common/TrafficObjects_TestUtil.h"
#include "tests/sensors/SensorScene_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <unistd.h>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int nTrf = 8;
using tBytes = std::vector<unsigned char>;
std::vector<tBytes> Published;

int capture(int id, const void *data, int len)
{
    const auto *p = static_cast<const unsigned char *>(data);
    if (id == CameraMsgId) Published.emplace_back(p, p + len);
    return 0;
}

double quant(const std::string &name)
{
    const tDDictEntry *e = DDictGetEntry(name.c_str());
    return e ? e->GetFunc(e->Var) : NAN;
}

int le32(const unsigned char *b)
{
    return (int)(b[0] | b[1] << 8 | b[2] << 16 | (unsigned)b[3] << 24);
}

float f32(const unsigned char *b)
{
    float f;
    const uint32_t u = (uint32_t)le32(b);
    std::memcpy(&f, &u, 4);
    return f;
}

class CameraRun : public ::testing::Test {
  protected:
    tBdyFrame Frame1A{};
    TrafficObjects Trf{nTrf};
    tTrafficObj Ego{};
    std::vector<tTrafficObj *> List;
    tInfo *Inf = nullptr;
    tEnv Env0{};
    uint32_t Seed0 = 0;
    tInfo *SimParam0 = nullptr;

    static void SetUpTestSuite() { VKTh_Init(); }
    void SetUp() override
    {
        if (camerSensor_ExternalLibLoad(cameraSensor_ExternalLibGetDefaultPath()) != 0)
            GTEST_SKIP() << "off-screen library not installed (Debian's libosmesa6): "
                         << cameraSensor_ExternalLibGetLoadError();
        LogCatch::start();
        Published.clear();
        Vehicle_Anim.SimCore_Anim_PublishMsg = capture;
        Env0 = Env;
        Env.RainRate = 0;
        Env.VisRangeInFog = 1e5;
        Seed0 = SimCore.RandomSeed;
        SimParam0 = SimCore.SimParam;
        SimCore.RandomSeed = 12345;
        ASSERT_EQ(sensorScene_clockAndFrame(Frame1A), 0);
        sensorScene_ego(Ego);
        sensorScene_vehicleList(Ego, Trf, List, nTrf);
        Inf = InfoNew();
        ASSERT_EQ(SensorAssembly_Init(), 0);
        ASSERT_EQ(CameraSensor_Init(), 0);
        const char *usual[][2] = {
            {"FoV", "60 40"},         {"Range", "1 120"},       {"Resolution", "320 180"},
            {"ResolutionFactor", "1"}, {"nObj", "3"},            {"CameraType", "Mono"},
            {"AccuracyDistance", "0 0.05\n100 0.5"},             {"FocalLength", "800"},
            {"Threshold", "0 0.3\n100 0.5"},
        };
        for (const auto &kv : usual) param(kv[0], kv[1]);
    }
    void TearDown() override
    {
        if (Inf == nullptr) return; // skipped
        sensorScene_teardown(CameraSensor_Cleanup, Inf);
        Vehicle_Anim.SimCore_Anim_PublishMsg = nullptr;
        Env = Env0;
        SimCore.RandomSeed = Seed0;
        SimCore.RandomSeedUsed = 0;
        SimCore.SimParam = SimParam0;
        SimCore.State = 0;
        SimCore.CycleNo = 0;
        SimCore.Time = 0;
        const auto errs = LogCatch::take(LogKind_Err, false);
        LogOutputHook = nullptr;
        EXPECT_TRUE(errs.empty()) << errs.front();
    }
    void param(const char *key, const char *value)
    {
        InfoSetStr(Inf, (std::string("Sensor.Param.0.") + key).c_str(), value);
    }
    int addCar(double x, double y)
    {
        // on the ground (z 0), its reference point at the middle of its rear face, as traffic has it
        const double h = 1.5, pos[3] = {x, y, h / 2};
        const int i = Trf.Add(("T" + std::to_string(Traffic_Data.nObj)).c_str(), pos, 0, 0, 4, 2, h);
        Trf.Pub(i).DetectMask = 1;
        Trf.Pub(i).RCSClass = 3;
        sensorScene_vehicleList(Ego, Trf, List, nTrf);
        return i;
    }
    // The test-run start as the conductor runs it, up to the last start cycle.
    // With ownThread the start's part of the test-run start thread runs on a thread of its own,
    // as the program runs it; the last start cycle runs on the calling thread (without lastCycle
    // none: a run that ends before its first calculation). onStartThread, when given, runs on the
    // start's thread after it.
    int start(bool threaded = false, bool ownThread = false, bool lastCycle = true,
              const std::function<void()> &onStartThread = {})
    {
        SensorSceneMount m{SensorType_Camera, "Vhcl.Cam", Inf};
        m.Z = 1;
        m.CycleTime = 10;
        m.Threaded = threaded;
        EXPECT_EQ(sensorScene_pushSensor(m), 0);
        EXPECT_EQ(Surrounding_New(), 0);
        int rc = -1;
        if (ownThread)
            std::thread([&] {
                rc = CameraSensor_New();
                if (onStartThread) onStartThread();
            }).join();
        else
            rc = CameraSensor_New();
        if (rc != 0 || !lastCycle) return rc;
        EXPECT_EQ(Surrounding_Allocate(), 0);
        SimCore.State = SCState_StartLastCycle;
        const int rcLast = CameraSensor_Calc(SimCore.DeltaT);
        SimCore.State = SCState_Simulate;
        return rcLast;
    }
    int cycle(int n = 1)
    {
        return sensorScene_cycle(CameraSensor_Calc, n);
    }
};

TEST_F(CameraRun, NoCameraLoadsNothingAndDeclaresNothing)
{
    camerSensor_ExternalLibUnload();
    ASSERT_EQ(Surrounding_New(), 0);
    EXPECT_EQ(CameraSensor_New(), 0);
    EXPECT_EQ(CameraSensorCount, 0);
    EXPECT_FALSE(cameraSensor_ExternalLibIsLoaded());
    EXPECT_EQ(DDictGetEntry("Sensor.Camera.Vhcl.Cam.nObj"), nullptr);
    EXPECT_TRUE(Published.empty());
    EXPECT_EQ(CameraSensor_Calc(SimCore.DeltaT), 0);
}

TEST_F(CameraRun, NoInstancesAtTheInternalFirstInitialisationOrForAModelCheck)
{
    SensorSceneMount m{SensorType_Camera, "Vhcl.Cam", Inf};
    m.Z = 1;
    m.CycleTime = 10;
    ASSERT_EQ(sensorScene_pushSensor(m), 0);
    ASSERT_EQ(Surrounding_New(), 0);
    SimCore.FirstInit = 1;
    EXPECT_EQ(CameraSensor_New(), 0);
    SimCore.FirstInit = 0;
    EXPECT_EQ(CameraSensorCount, 0);
    AppStartInfo.ModelCheck = 1;
    EXPECT_EQ(CameraSensor_New(), 0);
    AppStartInfo.ModelCheck = 0;
    EXPECT_EQ(CameraSensorCount, 0);
    EXPECT_TRUE(Published.empty());
    // a test run named on the command line is the first initialisation and a real start
    const int realStart = SimCore.RealStart;
    SimCore.FirstInit = 1;
    SimCore.RealStart = 1;
    EXPECT_EQ(CameraSensor_New(), 0);
    SimCore.FirstInit = 0;
    SimCore.RealStart = realStart;
    EXPECT_EQ(CameraSensorCount, 1);
}

TEST_F(CameraRun, StartDeclaresQuantitiesAndSendsMessage54)
{
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(CameraSensorCount, 1);
    EXPECT_EQ(quant("Sensor.Camera.Vhcl.Cam.nObj"), 0);
    EXPECT_EQ(quant("Sensor.Camera.Vhcl.Cam.Obj.2.ObjID"), -1);
    EXPECT_NE(DDictGetEntry("Sensor.Camera.Vhcl.Cam.Obj.2.SignMain.Val1"), nullptr);
    EXPECT_EQ(DDictGetEntry("Sensor.Camera.Vhcl.Cam.Obj.3.ObjID"), nullptr);
    EXPECT_EQ(CameraSensor_FindIndexForName("Vhcl.Cam"), 0);
    EXPECT_EQ(CameraSensor_FindIndexForName("Cam"), 0); // with the ambiguity warning
    EXPECT_EQ(CameraSensor_FindIndexForName("Other"), -1);
    EXPECT_EQ(CameraSensor_GetMountFrame(0), ObjId_VehicleBase + MountFrame_Fr1A);
    EXPECT_EQ(CameraSensor_GetMaxObjectsForIndex(0), 3);
    EXPECT_EQ(CameraSensor_GetMaxObjectsForIndex(1), -1);
    EXPECT_EQ(CameraSensor_GetByIndex(-1), nullptr);
    ASSERT_EQ(Published.size(), 1u);
    const tBytes &m = Published[0];
    ASSERT_EQ(m.size(), 128u + 64u + sizeof "Vhcl.Cam");
    EXPECT_EQ(m[0], 0);
    EXPECT_EQ(m[1], 54);
    EXPECT_EQ(le32(&m[4]), 1);
    EXPECT_EQ(le32(&m[8]), 7);
    EXPECT_STREQ(reinterpret_cast<const char *>(&m[12]), "Car");
    EXPECT_STREQ(reinterpret_cast<const char *>(&m[12 + 3 * 16]), "Pedestrian");
    EXPECT_STREQ(reinterpret_cast<const char *>(&m[12 + 6 * 16]), "Unknown");
    const unsigned char *r = &m[128];
    EXPECT_FLOAT_EQ(f32(r + 8), 1.0f); // mounted 1 m up
    EXPECT_EQ(le32(r + 40), 3);
    EXPECT_NEAR(f32(r + 44), 60 * 0.017453292, 1e-6);
    EXPECT_EQ(le32(r + 52), 1); // the ego vehicle's body: (1, 0, 200)
    EXPECT_EQ(le32(r + 56), 0);
    EXPECT_EQ(le32(r + 60), 200);
    EXPECT_STREQ(reinterpret_cast<const char *>(&m[192]), "Vhcl.Cam");
    LogCatch::take(LogKind_Warn, false);
}

// A car 20 m ahead, its rear face 2 m wide and 1.5 m high with the camera 1 m up.
void expectCarAhead(int id)
{
    const std::string q = "Sensor.Camera.Vhcl.Cam.Obj.0.";
    EXPECT_EQ(quant("Sensor.Camera.Vhcl.Cam.nObj"), 1);
    EXPECT_EQ(quant(q + "ObjID"), id);
    EXPECT_EQ(quant(q + "Type"), CameraObj_Car);
    EXPECT_GT(quant(q + "Confidence"), 0.8);
    EXPECT_GT(quant(q + "nVisPixels"), 100);
    const double fp = 2 * 20 * std::tan(30 * 0.017453292) / 320;
    // the distance carries the mono accuracy's noise: 0.05 m near, 0.095 m at 20 m
    EXPECT_NEAR(quant(q + "MBR.BL_X"), 20, 0.1);
    EXPECT_EQ(quant(q + "MBR.BL_X"), quant(q + "MBR.TR_X"));
    const double s = quant(q + "MBR.BL_X") / 20; // the rays' scale to the noisy plane
    EXPECT_NEAR(quant(q + "MBR.BL_Y"), 1 * s, fp);
    EXPECT_NEAR(quant(q + "MBR.TR_Y"), -1 * s, fp);
    EXPECT_NEAR(quant(q + "MBR.BL_Z"), -1 * s, fp);
    EXPECT_NEAR(quant(q + "MBR.TR_Z"), 0.5 * s, fp);
    EXPECT_NEAR(quant("Sensor.Camera.Vhcl.Cam.TimeStamp"), SimCore.Time, 0.0105);
}

TEST_F(CameraRun, ACarAheadIsReportedAtItsRearFaceInlineAndOnAWorkerAlike)
{
    const int i = addCar(20, 0);
    ASSERT_EQ(start(false), 0);
    ASSERT_EQ(cycle(25), 0);
    expectCarAhead(Trf.ObjId(i));
    const double inlineX = quant("Sensor.Camera.Vhcl.Cam.Obj.0.MBR.BL_X");
    const double inlineC = quant("Sensor.Camera.Vhcl.Cam.Obj.0.Confidence");

    CameraSensor_Delete();
    Surrounding_Cleanup();
    SensorAssembly_Cleanup();
    ASSERT_EQ(SensorAssembly_Init(), 0);
    SimCore.Time = 0;
    SimCore.CycleNo = 1;
    ASSERT_EQ(start(true), 0);
    ASSERT_EQ(cycle(25), 0);
    expectCarAhead(Trf.ObjId(i));
    // the same seed and the same images: the same noise and the same share
    EXPECT_EQ(quant("Sensor.Camera.Vhcl.Cam.Obj.0.MBR.BL_X"), inlineX);
    EXPECT_EQ(quant("Sensor.Camera.Vhcl.Cam.Obj.0.Confidence"), inlineC);
}

// Test runs one after the other as the program runs them: each start on a thread of its own,
// the cycles on this one (the simulation thread), the end on yet another thread, whose
// CameraSensor_Delete frees the contexts. The simulation thread kept the first run's context
// current after the end thread had freed it, and its next make-current, in the second run's first
// calculation, touched the freed context: a crash, or a hang on a lock in it. The first run starts
// on this thread, as a test run named on the command line starts, and ends before its first
// calculation (a start that fails after the camera's): the thread that made the context keeps it
// current no longer, or the next run's start touches it when it makes its own. In a process of
// its own (a death test), so that the crash fails this test alone.
TEST_F(CameraRun, RunsOneAfterTheOtherWithTheirStartCycleAndEndOnThreadsOfTheirOwn)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int id = Trf.ObjId(addCar(20, 0));
    const struct {
        bool Threaded, OwnThread; // the calculation on a worker; the start on a thread of its own
        int Cycles;
    } runs[] = {{false, false, 0}, {false, true, 25}, {false, true, 25}, {true, true, 25}, {false, true, 25}};
    auto run = [&] {
        int failures = 0;
        for (const auto &r : runs) {
            SimCore.Time = 0;
            SimCore.CycleNo = 1;
            if (start(r.Threaded, r.OwnThread, r.Cycles > 0) != 0 ||
                (r.Cycles > 0 && (cycle(r.Cycles) != 0 || quant("Sensor.Camera.Vhcl.Cam.Obj.0.ObjID") != id)))
                failures++;
            std::thread([] { CameraSensor_Delete(); }).join();
            Surrounding_Cleanup();
            SensorAssembly_Cleanup();
            if (SensorAssembly_Init() != 0) failures++;
        }
        return failures;
    };
    // a hang ends at the alarm, whatever the load; _exit: the process's end is the verdict, not
    // what it leaves for the leak checker
    EXPECT_EXIT((alarm(600), _exit(run())), ::testing::ExitedWithCode(0), "");
}

// The off-screen library's own answer to which of its contexts is current on the calling thread.
using tCurrentContext = void *(*)(void);
tCurrentContext currentContextQuery()
{
    void *lib = dlopen(cameraSensor_ExternalLibGetDefaultPath(), RTLD_NOW | RTLD_NOLOAD);
    return lib != nullptr ? reinterpret_cast<tCurrentContext>(dlsym(lib, "OSMesaGetCurrentContext"))
                          : nullptr;
}

// A thread that made a camera's context current holds it no longer when it is done with it: the
// start's thread after creating it, the simulation thread after each calculation, the end's
// thread after destroying it (a thread that kept one current touched it at its next
// make-current after another thread had freed it). The worker runs the same creation and
// calculation steps on its own thread.
TEST_F(CameraRun, NoContextStaysCurrentOnAThreadThatCreatedCalculatedWithOrDestroyedOne)
{
    const tCurrentContext current = currentContextQuery();
    ASSERT_NE(current, nullptr);
    const int id = Trf.ObjId(addCar(20, 0));
    void *atStart = &Frame1A, *atEnd = &Frame1A; // what the library answers there
    ASSERT_EQ(start(false, true, true, [&] { atStart = current(); }), 0);
    EXPECT_EQ(atStart, nullptr) << "on the start's thread";
    for (int k = 0; k < 25; k++) {
        ASSERT_EQ(cycle(), 0);
        ASSERT_EQ(current(), nullptr) << "after cycle " << k;
    }
    EXPECT_EQ(quant("Sensor.Camera.Vhcl.Cam.Obj.0.ObjID"), id) << "the camera calculated";
    std::thread([&] {
        CameraSensor_Delete();
        atEnd = current();
    }).join();
    EXPECT_EQ(atEnd, nullptr) << "on the end's thread";
}

// A context the renderer has no room for fails the start, the camera named, whether it
// calculates inline or on its worker (whose start waits for the worker's context; the run used to
// start and fail in its first calculation, the camera unnamed), never by a crash in the library.
// In a process of its own, its address space bounded a little beyond what it maps.
TEST_F(CameraRun, AContextWithoutRoomFailsTheStartNamingTheCamera)
{
    SKIP_ADDRESS_LIMIT_UNDER_SANITIZERS();
    const FreshChildProcess fresh;
    addCar(20, 0);
    for (const bool threaded : {false, true}) {
        auto child = [&] {
            alarm(60);
            if (!childLimitAddressSpace(40)) _exit(2);
            const int rc = start(threaded, true);
            const auto errs = LogCatch::take(LogKind_Err, false);
            for (const std::string &e : errs) std::fprintf(stderr, "%s\n", e.c_str());
            const bool named = errs.size() == 2 &&
                               errs[0].rfind("Camera Sensor: too little memory for a render context "
                                             "of 320 x 180 pixels: the address space of this "
                                             "program is limited to ", 0) == 0 &&
                               errs[1] == "Vhcl.Cam: no render context could be created";
            _exit(rc == -1 && CameraSensorCount == 0 && named ? 0 : 1);
        };
        EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "") << (threaded ? "on a worker" : "inline");
    }
}

TEST_F(CameraRun, ACycleAllocatesNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "operator new is not the counting one";
    for (int k = 0; k < 5; k++) addCar(15 + 10 * k, 3.0 * (k % 3 - 1));
    ASSERT_EQ(start(), 0);
    // the library compiles its drawing paths on first use, inside itself: 30 calculations first
    ASSERT_EQ(cycle(300), 0);
    TestAllocs = 0;
    TestCountAllocs = true;
    const int rc = cycle(100);
    TestCountAllocs = false;
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(TestAllocs.load(), 0);
    EXPECT_GE(quant("Sensor.Camera.Vhcl.Cam.nObj"), 3);
}

TEST_F(CameraRun, ALibraryPathThatLoadsNothingFailsTheStart)
{
    camerSensor_ExternalLibUnload();
    tInfo *sim = InfoNew();
    InfoSetStr(sim, "Sensor.Camera.LibPath", "/nonexistent/libOSMesa.so");
    SimCore.SimParam = sim;
    EXPECT_EQ(start(), -1);
    EXPECT_EQ(CameraSensorCount, 0);
    const auto errs = LogCatch::take(LogKind_Err, false);
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_EQ(errs[0].rfind("Camera Sensor: can't get symbols from external library "
                            "(/nonexistent/libOSMesa.so):\n", 0), 0u) << errs[0];
    SimCore.SimParam = SimParam0;
    InfoDelete(sim);
}

TEST_F(CameraRun, RefusedSettingsFailTheStartWithTheirMessage)
{
    struct Case {
        const char *key, *value, *message;
    };
    const Case cases[] = {
        {"ResolutionFactor", "0", "Camera Sensor 0: ResolutionFactor has to be in (0,1]"},
        {"ResolutionFactor", "1.5", "Camera Sensor 0: ResolutionFactor has to be in (0,1]"},
        {"ResolutionFactor", "0.001", "Camera Sensor 0: Resolution and/or ResolutionFactor is to high"},
        {"Range", "0.5 120", "Camera Sensor 0: min. range must be at least 1.0"},
        {"Range", "50 20", "Camera Sensor 0: max. range must be greater than min. range"},
        {"CameraType", "Fisheye", "Camera Sensor 0: Camera type has to be Mono or Stereo"},
        {"Threshold", "0 0.3\n50 1.2", "Camera Sensor 0: Threshold data has to be in [0,1]"},
        {"Threshold", "-1 0.3", "Camera Sensor 0: Threshold data has to be in [0,1]"},
        {"FoV", "60 180", "Camera Sensor 0: FoV must be smaller than 180 degree"},
        {"FoV", "0 40", "Camera Sensor 0: FoV must have a positive non-zero value"},
        {"nObj", "-1", "Camera Sensor 0: nObj must be positive"},
        // a count: it used to be cut to 2
        {"nObj", "2.7", "Value '2.7' is no whole number, key 'nObj'"},
        {"AccuracyDistance", "0 -0.1", "Camera Sensor 0: AccuracyDistance data must be positive"},
        {"FocalLength", "0", "Camera Sensor 0: FocalLength must be positive"},
        {"VisRangeMax", "-1", "Camera Sensor 0: VisRangeMax must be positive"},
    };
    for (const Case &c : cases) {
        tInfo *inf = InfoNew();
        InfoSetStr(inf, "x", "");
        const char *usual[][2] = {
            {"FoV", "60 40"},        {"Range", "1 120"},  {"Resolution", "320 180"},
            {"ResolutionFactor", "1"}, {"nObj", "3"},     {"CameraType", "Mono"},
            {"AccuracyDistance", "0 0.05"},               {"FocalLength", "800"},
            {"Threshold", "0 0.3"},
        };
        for (const auto &kv : usual) InfoSetStr(inf, kv[0], kv[1]);
        InfoSetStr(inf, c.key, c.value);
        tCameraSettings s{};
        EXPECT_EQ(cameraSensor_ReadSettings(inf, "", "Camera Sensor 0", &s), -1) << c.message;
        const auto errs = LogCatch::take(LogKind_Err, false);
        ASSERT_EQ(errs.size(), 1u) << c.message;
        EXPECT_EQ(errs[0].rfind(c.message, 0), 0u) << errs[0];
        std::free(s.Threshold.Dist);
        std::free(s.Accuracy.Dist);
        InfoDelete(inf);
    }
}

TEST_F(CameraRun, TheResolutionFactorScalesTheImageAndBoundaryValuesPass)
{
    struct Case {
        const char *key, *value;
        int w, h;
    };
    const Case cases[] = {
        {"ResolutionFactor", "0.5", 500, 300}, {"ResolutionFactor", "1", 1000, 600},
        {"Range", "1 120", 1000, 600},          {"CameraType", "Stereo", 1000, 600},
    };
    for (const Case &c : cases) {
        tInfo *inf = InfoNew();
        const char *usual[][2] = {
            {"FoV", "60 40"},        {"Range", "1.5 120"}, {"Resolution", "1000.9 600"},
            {"ResolutionFactor", "1"}, {"nObj", "0"},      {"CameraType", "Mono"},
            {"AccuracyDistance", "0 0.05"},                {"FocalLength", "800"},
            {"Threshold", "0 0.3"},  {"Baseline", "0.3"},  {"DisparityError", "0"},
        };
        for (const auto &kv : usual) InfoSetStr(inf, kv[0], kv[1]);
        InfoSetStr(inf, c.key, c.value);
        tCameraSettings s{};
        EXPECT_EQ(cameraSensor_ReadSettings(inf, "", "Camera Sensor 0", &s), 0) << c.key;
        EXPECT_EQ(s.Resolution[0], c.w) << c.value;
        EXPECT_EQ(s.Resolution[1], c.h) << c.value;
        EXPECT_EQ(s.VisRangeMax, 200);
        EXPECT_EQ(s.RainRateMax, 400);
        std::free(s.Threshold.Dist);
        std::free(s.Accuracy.Dist);
        InfoDelete(inf);
    }
}

TEST(CameraMessage, OneHundredSixtyNineInstancesFitOneHundredSeventyDoNot)
{
    LogCatch::start();
    std::vector<tCameraMsgInst> inst(170);
    std::vector<std::string> names(170);
    for (int i = 0; i < 170; i++) {
        names[i] = "Cam" + std::to_string(i);
        inst[i].Name = names[i].c_str();
        inst[i].nObj = i;
        inst[i].MountFrameId = ObjId_VehicleBase + MountFrame_Fr1A;
    }
    std::vector<unsigned char> buf(SensorMsg_MaxSize);
    const int len = cameraSensor_AnimMessage(inst.data(), 169, buf.data());
    size_t names169 = 0;
    for (int i = 0; i < 169; i++) names169 += names[i].size() + 1;
    EXPECT_EQ(len, int(128 + 64 * 169 + names169));
    EXPECT_EQ(le32(&buf[4]), 169);
    EXPECT_EQ(le32(&buf[128 + 64 * 168 + 40]), 168);
    EXPECT_STREQ(reinterpret_cast<const char *>(&buf[128 + 64 * 169]), "Cam0");
    EXPECT_TRUE(LogCatch::take(LogKind_Err, false).empty());

    EXPECT_EQ(cameraSensor_AnimMessage(inst.data(), 170, buf.data()), -1);
    const auto errs = LogCatch::take(LogKind_Err, false);
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_EQ(errs[0], "Camera Sensor: maximal message size is greater than allowed \t\t(16448 > 16384)");

    const std::string longName(32, 'x');
    inst[0].Name = longName.c_str();
    EXPECT_EQ(cameraSensor_AnimMessage(inst.data(), 1, buf.data()), -1);
    const auto errs2 = LogCatch::take(LogKind_Err, false);
    ASSERT_EQ(errs2.size(), 1u);
    EXPECT_EQ(errs2[0], "Camera Sensor: sensor name string too long (32 > 31) characters");
    LogOutputHook = nullptr;
}

} // namespace

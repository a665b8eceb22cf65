// The FMU proxy of the environment kinds: the class's vocabulary by name as its interface table
// gives it; the test FMU EchoClass made from the registration, which sees every value the
// environment hands it and whose outputs land in their own fields only; and the test FMU
// FollowClass as the test run's kind, cycle by cycle: the date, time, position and air of the
// vehicle go in, the air it gives is the environment's and the wind it gives that of the
// vehicle and of each trailer. Also the failure of New without the fetched FMU.
#include "tests/common/TestRun_TestUtil.h"
#include "tests/cosim/fmi/FMU_TestUtil.h"
#include "tests/driver/env/EnvGlobals_TestUtil.h"
#include "tests/vehicle/testfmu/FollowClass_TestUtil.h"
#include "tests/vehicle/testfmu/ProxyEcho_TestUtil.h"
#include "tests/vehicle/testfmu/Vocabulary_TestUtil.h"

#include "core/cycle/VKJob.h"
#include "core/rt/InfoParam.h"
#include "driver/env/Environment.h"
#include "driver/env/Environment_Internal.h"
#include "road/core/RoadError.h"
#include "vehicle/Vehicle.h"

#include <cstring>
#include <map>

namespace {

constexpr int D = DDict_Double;

tVocabulary envVocabulary()
{
    using R = tEnvironmentIF;
    tVocabulary v;
    v.in("YearDay", DDict_Int, "days", offsetof(R, YearDay))
        .in("Time", D, "hours", offsetof(R, Time))
        .in("PoI_GCS.Long", D, "rad", offsetof(R, PoI_GCS.Long))
        .in("PoI_GCS.Lat", D, "rad", offsetof(R, PoI_GCS.Lat))
        .in("PoI_GCS.Elev", D, "m", offsetof(R, PoI_GCS.Elev))
        .in("sRoad", D, "m", offsetof(R, sRoad))
        .in("AeroMarker_0.x", D, "m", offsetof(R, AeroMarker_0.x))
        .in("AeroMarker_0.y", D, "m", offsetof(R, AeroMarker_0.y))
        .in("AeroMarker_0.z", D, "m", offsetof(R, AeroMarker_0.z));
    const int InOut = FMU_IFVar_In | FMU_IFVar_Out;
    v.add(InOut, "Temperature", D, "K", offsetof(R, Temperature))
        .add(InOut, "AirDensity", D, "kg/m^3", offsetof(R, AirDensity))
        .add(InOut, "AirPressure", D, "bar", offsetof(R, AirPressure))
        .add(InOut, "AirHumidity", D, "", offsetof(R, AirHumidity))
        .add(InOut, "SpeedOfSound", D, "m/s", offsetof(R, SpeedOfSound))
        .add(InOut, "SolarRadiation", D, "W/m^2", offsetof(R, SolarRadiation))
        .add(InOut, "WindVel_0.x", D, "m/s", offsetof(R, WindVel_0.x))
        .add(InOut, "WindVel_0.y", D, "m/s", offsetof(R, WindVel_0.y))
        .add(InOut, "WindVel_0.z", D, "m/s", offsetof(R, WindVel_0.z));
    return v;
}

// The environment on the FMU layer of the tests, the registry falling back to the proxies; the
// globals it touches kept and given back.
class EnvFMUTest : public FMUFixture {
  protected:
    void SetUp() override
    {
        FMUFixture::SetUp();
        saved.save();
        saved.fmu = Model_FMU;
        Model_FMU.FMU_LookupProxy = FMU_LookupProxy;
        Model_Init();
        InfoParam_Init();
        Env_Init(); // registers the proxy
        SimCore.TestRunInf = nullptr;
        SimCore.State = SCState_StartWait;
        SimCore.DeltaT = 0.001;
        SimCore.VhclReconfig = 0;
        Vehicle.Wind = {};
        Vehicle.PoI.GCS = {};
        Vehicle_nTrailer = 0;
        std::memset(VehicleTr, 0, sizeof VehicleTr);
        DrivMan.Route.ObjId = -1;
    }
    void TearDown() override
    {
        Env_Cleanup();
        p_DM_RouteChangeObserver_Delete();
        InfoParam_Cleanup();
        Model_Cleanup();
        InfoDelete(testRun);
        Model_FMU = saved.fmu;
        saved.restore();
        FMUFixture::TearDown();
    }
    // Env_New of a test run on the flat road of the tests with these lines.
    int start(const std::string &params)
    {
        InfoDelete(testRun);
        testRun = InfoNew();
        const std::string lines = params + TestRun_FlatRoad;
        tInfoError *errs = nullptr;
        EXPECT_EQ(InfoReadMem(&errs, testRun, lines.c_str(), (int)lines.size()), 0);
        SimCore.TestRunInf = testRun;
        return Env_New();
    }
    tInfo *testRun = nullptr;
    struct : tEnvGlobals {
        tModelFMU fmu;
    } saved{};
};

TEST_F(EnvFMUTest, TheClassDeclaresTheVocabularyOfItsInterfaceByName)
{
    EXPECT_TRUE(declaresExactly(ModelClass_Environment, envVocabulary()));
    Env_Init();
    EXPECT_TRUE(declaresExactly(ModelClass_Environment, envVocabulary())) << "registered once";
    EXPECT_TRUE(Reports.empty()) << Reports[0];
}

TEST_F(EnvFMUTest, AnEchoSeesEveryValueHandedToItAndItsOutputsLandInTheirFieldsOnly)
{
    const int c = ModelClass_Environment;
    import("EchoEnv", echoModelDescription(c), echoPluginfo(c, "EchoEnv"), ECHOCLASS_PATH, "EchoClass");
    InfoSetStr(Inf, "Env.Kind", "EchoEnv");
    const tModelClassDesc *d = FMU_LookupProxy(c, "EchoEnv");
    ASSERT_NE(d, nullptr) << Reports[0];
    void *h = Model_OpAs<void *(tInfo *, const char *)>(d->New)(Inf, "Env.Kind");
    ASSERT_NE(h, nullptr) << Reports[0];
    expectEchoStep(c, h, sizeof(tEnvironmentIF), [&](char *rec) {
        return Model_OpAs<int(void *, tEnvironmentIF *, double)>(d->Calc)(h, reinterpret_cast<tEnvironmentIF *>(rec),
                                                                          0.001);
    });
    Model_OpAs<void(void *)>(d->Delete)(h);
    EXPECT_TRUE(Reports.empty()) << Reports[0];

    InfoSetStr(Inf, "Env.Kind", "NotFetched");
    EXPECT_EQ(Model_OpAs<void *(tInfo *, const char *)>(d->New)(Inf, "Env.Kind"), nullptr);
    EXPECT_EQ(Reports, (std::vector<std::string>{"1: Internal error, FMU lookup failed: Env::NotFetched"}));
}

// The test run's kind an FMU: in each cycle it receives the date, the time of day, the vehicle's
// position and the air as the environment has them, and the air it gives is the environment's
// ("Env." quantities) and the wind it gives the vehicle's; at a trailer the FMU gives the wind
// only (the air is the vehicle's).
TEST_F(EnvFMUTest, AnEnvironmentFMUGivesTheAirAndTheWindAtEachEntityCycleByCycle)
{
    const int c = ModelClass_Environment;
    const std::vector<tFollowPair> pairs = followSameNames(c);
    import("FollowEnv", followModelDescription(c, pairs), followPluginfo(c, "FollowEnv", pairs), FOLLOWCLASS_PATH,
           "FollowClass");
    Env_DeclQuants();
    ASSERT_EQ(start("Env.Kind = FollowEnv\nEnv.StartTime.Hour = 6\n"), 0) << (Reports.empty() ? "" : Reports[0]);
    const char *air[] = {"Temperature", "AirDensity", "AirPressure", "AirHumidity", "SpeedOfSound", "SolarRadiation"};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE("cycle " + std::to_string(i));
        // The air as the environment holds it before the kind, where the vehicle is.
        Env.Temperature = 280 + i, Env.AirDensity = 1.2 - 0.01 * i, Env.AirPressure = 1.0 + 0.001 * i;
        Env.AirHumidity = 0.1 * i, Env.SpeedOfSound = 340 - i, Env.SolarRadiation = 100 * i;
        Env.WindVel_ext[0] = 1.5 * i, Env.WindVel_ext[1] = -i, Env.WindVel_ext[2] = 0.25;
        Vehicle.PoI.GCS = {0.1 * i, 0.02 * i, 50.0 * i};
        Vehicle.Wind.t[0] = 10 + i, Vehicle.Wind.t[1] = -2, Vehicle.Wind.t[2] = 0.5 * i;
        const tEnv before = Env;
        SimCore.State = SCState_Simulate;
        SimCore.Time = 0.001 * i;
        ASSERT_EQ(Env_Calc(0.001), 0);
        const double airBefore[] = {before.Temperature,  before.AirDensity,   before.AirPressure,
                                    before.AirHumidity,  before.SpeedOfSound, before.SolarRadiation};
        const double airNow[] = {Env.Temperature, Env.AirDensity, Env.AirPressure,
                                 Env.AirHumidity, Env.SpeedOfSound, Env.SolarRadiation};
        std::map<std::string, double> in = {
            {"YearDay", Env.YearDay}, {"Time", Env.Time}, {"PoI_GCS.Long", 0.1 * i}, {"PoI_GCS.Lat", 0.02 * i},
            {"PoI_GCS.Elev", 50.0 * i}, {"sRoad", env.WindMarker[0].sRoute}, {"AeroMarker_0.x", 10 + i},
            {"AeroMarker_0.y", -2}, {"AeroMarker_0.z", 0.5 * i}, {"WindVel_0.x", 1.5 * i},
            {"WindVel_0.y", -i}, {"WindVel_0.z", 0.25}};
        for (int k = 0; k < 6; ++k) in[air[k]] = airBefore[k];
        ASSERT_EQ(in.size(), pairs.size());
        for (size_t p = 0; p < pairs.size(); ++p)
            EXPECT_EQ(followLocal("FollowEnv", p), in[pairs[p].in]) << pairs[p].in;
        EXPECT_NEAR(Env.Time, 6 + 0.001 * i / 3600, 1e-12) << "the time of day moves";
        for (int k = 0; k < 6; ++k) {
            EXPECT_EQ(airNow[k], followOf(false, airBefore[k])) << air[k];
            const tDDictEntry *e = DDictGetEntry((std::string("Env.") + air[k]).c_str());
            ASSERT_NE(e, nullptr) << air[k];
            EXPECT_EQ(e->GetFunc(e->Var), airNow[k]) << air[k];
        }
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(Vehicle.Wind.v[k], followOf(false, before.WindVel_ext[k])) << "wind " << k;
            EXPECT_EQ(Env.WindVel_tot[k], Vehicle.Wind.v[k]) << "wind " << k;
        }
    }
    Env_Delete();

    // With a trailer the kind runs at each entity: the trailer's wind is what the FMU gives for
    // the wind there, the air the vehicle pass's.
    Vehicle_nTrailer = 1;
    ASSERT_EQ(start("Env.Kind = FollowEnv\n"), 0) << (Reports.empty() ? "" : Reports[0]);
    Env.Temperature = 290;
    Env.WindVel_ext[0] = 2, Env.WindVel_ext[1] = 0, Env.WindVel_ext[2] = 0;
    VehicleTr[0].Wind.t[0] = -5;
    SimCore.State = SCState_Simulate;
    ASSERT_EQ(Env_Calc(0.001), 0);
    EXPECT_EQ(Env.Temperature, followOf(false, 290));
    EXPECT_EQ(Vehicle.Wind.v[0], followOf(false, 2));
    EXPECT_EQ(VehicleTr[0].Wind.v[0], followOf(false, 2));
    EXPECT_EQ(Env.WindVel_tot_Trailer[0][0], followOf(false, 2));
    EXPECT_EQ(followLocal("FollowEnv", 6), -5) << "the last pass was the trailer's, at its point";
    EXPECT_TRUE(Reports.empty()) << Reports[0];
}

// With trailers an environment FMU still runs on the cycle's time: it steps once a cycle by the
// cycle's step, with the vehicle's record, and each trailer's outputs are read from it at that
// moment from the trailer's own inputs; directly and in the environment's job.
TEST_F(EnvFMUTest, AnEnvironmentFMUStepsOnceACycleWhateverTheTrailers)
{
    const int c = ModelClass_Environment;
    const std::vector<tFollowPair> pairs = {{"AeroMarker_0.x", "WindVel_0.x"}};
    import("StepEnv", followModelDescription(c, pairs), followPluginfo(c, "StepEnv", pairs),
           FOLLOWCLASS_PATH, "FollowClass");
    Env_DeclQuants();
    Vehicle_nTrailer = 2;
    const double x[3] = {1, -5, -9}; // the entities' aerodynamic points
    for (const char *job : {"", "Env.Parallelization = 1\nEnv.Parallelization.Timeout = -1\n"}) {
        SCOPED_TRACE(*job != '\0' ? "in its job" : "directly");
        ASSERT_EQ(start(std::string("Env.Kind = StepEnv\n") + job), 0)
            << (Reports.empty() ? "" : Reports[0]);
        ASSERT_EQ(env.Job != nullptr, *job != '\0');
        Vehicle.Wind.t[0] = x[0], VehicleTr[0].Wind.t[0] = x[1], VehicleTr[1].Wind.t[0] = x[2];
        SimCore.State = SCState_Simulate;
        const int n = 20;
        for (int i = 0; i < n; ++i) {
            SimCore.Time = 0.001 * i;
            ASSERT_EQ(Env_Calc(0.001), 0);
        }
        if (env.Job != nullptr) {
            EXPECT_EQ(VKJob_IsReady(env.Job, nullptr), 1) << "its last cycle done";
        }
        EXPECT_NEAR(reinterpret_cast<const tFMU2Slave *>(env.KindHandle)->time, n * 0.001, 1e-12)
            << "one step of 1 ms per cycle";
        EXPECT_EQ(Vehicle.Wind.v[0], followOf(false, x[0]));
        for (int e = 1; e < 3; ++e)
            EXPECT_EQ(VehicleTr[e - 1].Wind.v[0], followOf(false, x[e])) << "trailer " << e;
        Env_Delete();
    }
    EXPECT_TRUE(Reports.empty()) << Reports[0];
}

} // namespace

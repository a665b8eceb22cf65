// Tests of the trailer brakes: the front end's kinds from the trailer files (default "NoBrake",
// the wheel count of the trailer model), the overrun brake against its law worked by hand, the
// hydraulic "TrPresDistrib" (response delay, build-up, steady state), the parallel job's one-step
// lag, the refusals with their texts and the cycle's allocations. The trailer record is the
// static one of slot 0, its hitch force and tire radius set by the tests.
#include "vehicle/TrBrake.h"

#include "core/dict/DataDict.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/Reports_TestUtil.h"
#include "vehicle/Trailer.h"
#include "vehicle/Vehicle.h"
#include "vehicle/brake/Brake.h"
#include "vehicle/records/DriverRecords.h"
#include "vehicle/trailer/TrailerData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

class TrailerBrake : public ReportsFixture {
  protected:
    tInfo *files[2] = {};
    tSimCore savedCore{};
    tBrakeVehicle savedLink{};

    void SetUp() override
    {
        catchReports();
        countErrors();
        DDictInit();
        Model_Init();
        ASSERT_EQ(Brake_Register(), 0);
        ASSERT_EQ(TrBrake_Register(), 0);
        savedCore = SimCore;
        savedLink = Brake_Vehicle;
        Brake_Vehicle.TrBrakeList = TrBrake_List;
        SimCore.State = SCState_Simulate;
        SimCore.Time = 0;
        SimCore.DeltaT = 0.001;
        Env.Temperature = 293.15;
        Trailer_Init();
        // A two-axle trailer whose tires stand 0.5 m below the wheel centres.
        trailer.nAxle = 2;
        trailer.nWheel = 4;
        for (int k = 0; k < Trailer_nWheelMax; k++) trailer.WheelTire[k]->Radius = 0.5;
        TrBrake_Init();
    }

    void TearDown() override
    {
        TrBrake_Cleanup();
        Trailer_Cleanup();
        for (tInfo *&f : files) {
            InfoDelete(f);
            f = nullptr;
        }
        SimCore = savedCore;
        Brake_Vehicle = savedLink;
        Vehicle_nTrailer = 0;
        Model_Cleanup();
        DDictUninit();
        releaseReports();
    }

    // Trailer i's file (its brake keys only: the trailer record is set up by the test).
    void setFile(int i, const std::string &text)
    {
        InfoDelete(files[i]);
        files[i] = InfoNew();
        InfoReadMem(nullptr, files[i], text.c_str(), (int)text.size());
        SimCore.TrailerInf[i] = files[i];
        if (Vehicle_nTrailer < i + 1) Vehicle_nTrailer = i + 1;
    }

    // The hitch force along the trailer's x axis: negative while the trailer pushes.
    static void hitchFx(double F) { trailer.Hitch.Frc2Tr_1[0] = F; }

    // n cycles of the brakes at time step dt.
    static void cycles(int n, double dt = 0.001)
    {
        for (int k = 0; k < n; k++) {
            SimCore.Time += dt;
            ASSERT_EQ(TrBrake_Calc(dt), 0);
        }
    }

    static bool quant(const char *name) { return DDictGetEntry(name) != nullptr; }
};

const char *const OverrunKeys = "Brake.Kind = Overrun\nBrake.Ratio = 2\nBrake.Fmin = -500\n";

// Without "Brake.Kind" a trailer has no service brake: its total is park plus external torque,
// and its quantities are those of the trailer model's four wheels (no "nAxle" key needed; one
// that says otherwise is refused naming it).
TEST_F(TrailerBrake, DefaultKindBrakesNothingOnTheModelsWheels)
{
    setFile(0, "");
    ASSERT_EQ(TrBrake_New(), 0);
    tBrake &b = *TrBrake_List[0];
    b.Pedal = 1.0;
    b.Trq_PB[2] = 700.0;
    b.Trq_ext[3] = 30.0;
    cycles(5);
    EXPECT_EQ(b.Trq_tot[0], 0.0);
    EXPECT_EQ(b.Trq_tot[2], 700.0);
    EXPECT_EQ(b.Trq_tot[3], 30.0);
    EXPECT_TRUE(quant("Tr.Brake.Trq_RR_tot")) << "the rear axle is braked too";
    EXPECT_TRUE(quant("Tr.Brake.Trq_WB_RL"));
    EXPECT_FALSE(quant("Tr.Brake.Trq_ML_tot"));
    EXPECT_TRUE(Reports.empty()) << testing::PrintToString(Reports);

    TrBrake_Delete();
    setFile(0, "nAxle = 2\n");
    EXPECT_EQ(TrBrake_New(), 0) << "an nAxle that agrees is taken";
    TrBrake_Delete();
    setFile(0, "nAxle = 1\n");
    EXPECT_EQ(TrBrake_New(), -1);
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_NE(Reports[0].find("key 'nAxle'"), std::string::npos) << Reports[0];
}

// Overrun by hand: Fmin 500 N, Ratio 2, R 0.5 m, 4 wheels. 400 N of push brakes nothing; 1500 N
// aims at (1500 - 500) 2 0.5 / 4 = 250 Nm per wheel, approached as the implicit lag of time
// constant Delay does, 250 (1 - (D / (D + dt))^n) after n steps; Delay 0 takes it at once; a
// pulling trailer never brakes, and the torque drops the step the push falls below Fmin.
TEST_F(TrailerBrake, OverrunFollowsThePushAboveItsThreshold)
{
    for (double delay : {0.1, 0.0}) {
        SCOPED_TRACE(delay);
        setFile(0, std::string(OverrunKeys) + "Brake.Delay = " + std::to_string(delay) + "\n");
        ASSERT_EQ(TrBrake_New(), 0);
        const tBrake &b = *TrBrake_List[0];
        hitchFx(-400);
        cycles(10);
        for (int j = 0; j < 4; j++) EXPECT_EQ(b.Trq_tot[j], 0.0);
        hitchFx(-1500);
        const double dt = 0.001;
        for (int n = 1; n <= 300; n++) {
            cycles(1, dt);
            const double expect = 250.0 * (1.0 - std::pow(delay / (delay + dt), n));
            ASSERT_NEAR(b.Trq_WB[0], expect, 1e-9) << n;
            for (int j = 1; j < 4; j++) ASSERT_EQ(b.Trq_WB[j], b.Trq_WB[0]);
            ASSERT_EQ(b.Trq_tot[3], b.Trq_WB[3]);
        }
        EXPECT_NEAR(b.Trq_WB[0], delay > 0 ? 250.0 * (1 - std::exp(-3.0)) : 250.0, 0.5)
            << "three time constants";
        hitchFx(1500);
        cycles(1);
        EXPECT_EQ(b.Trq_tot[0], 0.0) << "pulling";
        hitchFx(-1500);
        cycles(1);
        hitchFx(-499);
        cycles(1);
        EXPECT_EQ(b.Trq_tot[2], 0.0) << "below Fmin again";
        // A step of size 0 (the start's) keeps the torque, or takes the target without lag.
        hitchFx(-1500);
        ASSERT_EQ(TrBrake_Calc(0.0), 0);
        EXPECT_EQ(b.Trq_tot[0], delay > 0 ? 0.0 : 250.0);
        TrBrake_Delete();
    }
}

// OverrunFric: above the threshold the friction element's force through the device's ratio on
// the tire radius, never below zero; pulling or a push below Fmin gives nothing.
TEST_F(TrailerBrake, OverrunFricBrakesOnlyAPushingTrailer)
{
    trailer.Bdy1.mass = 6000;
    setFile(0, "Brake.Kind = OverrunFric\nBrake.Ratio = 2\nBrake.Fmin = 500\n"
               "Brake.Fric.Adjust = 1\nBrake.Fric.myG = 0.3\nBrake.Fric.myH = 0.4\n");
    ASSERT_EQ(TrBrake_New(), 0);
    const tBrake &b = *TrBrake_List[0];
    hitchFx(2000);
    trailer.Hitch.dt_1[0] = -0.01; // the device compressed by 1 cm, closing at 0.1 m/s
    trailer.Hitch.dv_1[0] = -0.1;
    cycles(20);
    EXPECT_EQ(b.Trq_tot[0], 0.0);
    hitchFx(-2000);
    cycles(20);
    EXPECT_GT(b.Trq_tot[0], 0.0);
    // The element's force is at most the sticking coefficient times the normal force (the push).
    EXPECT_LE(b.Trq_tot[0], 0.4 * 2000 * 2 * 0.5 / 4 + 1e-9);
    EXPECT_EQ(b.Trq_tot[3], b.Trq_tot[0]);
    hitchFx(-400);
    cycles(1);
    EXPECT_EQ(b.Trq_tot[1], 0.0);
}

// As a parallel job the kind computes on a copy: each step hands back the torques the inline
// kind had one step earlier (the first, those of the record at the job's start: zero).
TEST_F(TrailerBrake, JobHandsBackThePreviousStepsTorques)
{
    auto trace = [&](const char *job) {
        std::vector<double> trq;
        setFile(0, std::string(OverrunKeys) + "Brake.Delay = 0.05\n" + job);
        EXPECT_EQ(TrBrake_New(), 0) << job;
        SimCore.Time = 0;
        for (int k = 0; k < 200; k++) {
            hitchFx(k < 100 ? -500.0 - 20.0 * k : -400.0);
            cycles(1);
            trq.push_back(TrBrake_List[0]->Trq_tot[1]);
        }
        TrBrake_Delete();
        return trq;
    };
    const std::vector<double> inl = trace("");
    const std::vector<double> job = trace("Brake.Parallelization = 1\nBrake.Parallelization.Timeout = -1\n");
    EXPECT_EQ(job[0], 0.0);
    EXPECT_GT(inl[99], 100.0);
    for (size_t k = 1; k < inl.size(); k++) ASSERT_EQ(job[k], inl[k - 1]) << k;
}

// "TrPresDistrib", run by the hydraulic brake for a trailer (its "PresDistrib" is the trailer's
// kind): nothing for tResp after the first pedal application, then the second-order build-up to
// the steady state pedal x Pedal2pMC x pMC2Trq per wheel; released, the pressure decays.
TEST_F(TrailerBrake, PresDistribWaitsThenBuildsUpToThePedalsTorque)
{
    setFile(0, "Brake.Kind = Hyd\nBrake.System.Kind = PresDistrib\nBrake.System.Pedal2pMC = 80\n"
               "Brake.System.pMC2Trq:\n\t10\n\t10\n\t20\n\t20\n"
               "Brake.System.tResp = 0.03\nBrake.System.tBuildUp = 0.2\n");
    ASSERT_EQ(TrBrake_New(), 0);
    tBrake &b = *TrBrake_List[0];
    cycles(10);
    b.Pedal = 0.5;
    double tFirst = -1;
    const double t0 = SimCore.Time;
    for (int k = 0; k < 3000; k++) {
        cycles(1);
        if (tFirst < 0 && b.Trq_tot[0] > 0) tFirst = SimCore.Time - t0;
    }
    EXPECT_NEAR(tFirst, 0.03 + 0.001, 1.5e-3) << "the response delay";
    EXPECT_NEAR(b.Trq_tot[0], 0.5 * 80 * 10, 1e-3);
    EXPECT_NEAR(b.Trq_tot[3], 0.5 * 80 * 20, 1e-3);
    EXPECT_TRUE(quant("Tr.Brake.Trq_RL_tot"));
    b.Pedal = 0;
    cycles(100);
    EXPECT_LT(b.Trq_tot[2], 0.5 * 80 * 20) << "decaying through the filter";
    EXPECT_GT(b.Trq_tot[2], 0.0) << "not at once";
    cycles(3000);
    EXPECT_NEAR(b.Trq_tot[2], 0.0, 1e-3);
    EXPECT_TRUE(Reports.empty()) << testing::PrintToString(Reports);
}

// Build-up times: below 80 ms the warning and the 80 ms coefficients (0.006888, 0.052808), so
// 0.05 runs as 0.08 does and not as 0.2; 0 follows the pedal at once without response delay.
TEST_F(TrailerBrake, PresDistribBuildUpTimes)
{
    auto trace = [&](const char *tBuildUp) {
        std::vector<double> trq;
        setFile(0, std::string("Brake.Kind = Hyd\nBrake.System.Kind = TrPresDistrib\n"
                               "Brake.System.pMC2Trq:\n\t10\n\t10\n\t10\n\t10\n"
                               "Brake.System.tBuildUp = ") + tBuildUp + "\n");
        EXPECT_EQ(TrBrake_New(), 0) << tBuildUp;
        TrBrake_List[0]->Pedal = 1.0;
        for (int k = 0; k < 400; k++) {
            cycles(1);
            trq.push_back(TrBrake_List[0]->Trq_tot[0]);
        }
        TrBrake_Delete();
        return trq;
    };
    const std::vector<double> t80 = trace("0.08");
    EXPECT_TRUE(Reports.empty());
    const std::vector<double> t50 = trace("0.05");
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_EQ(Reports[0].rfind("1: HydBrakeSystem 'TrPresDistrib': build-up time can only be zero or greater "
                               "than 80ms. Time is corrected to 80ms",
                               0),
              0u)
        << Reports[0];
    const std::vector<double> t200 = trace("0.2");
    const std::vector<double> t0 = trace("0");
    for (size_t k = 0; k < t80.size(); k++) ASSERT_NEAR(t50[k], t80[k], 1e-9 * (1 + t80[k])) << k;
    EXPECT_LT(t200[60], t80[60] - 1.0) << "a longer build-up is slower";
    EXPECT_EQ(t0[0], 100 * 10.0) << "no delay, no filter";
    EXPECT_EQ(t80[49], 0.0) << "the default response delay of 50 ms";
}

// Refusals: an overrun kind outside a trailer, an index beyond the chain, a trailer not yet made,
// an unknown kind (the other trailers are still set up), the pressure table's rows.
TEST_F(TrailerBrake, RefusalsSayWhy)
{
    tInfo *inf = InfoNew();
    const std::string keys = std::string(OverrunKeys) + "Brake.Delay = 0\n";
    InfoReadMem(nullptr, inf, keys.c_str(), (int)keys.size());
    const tModelClassDesc *d = Model_Lookup(ModelClass_Brake, "Overrun");
    ASSERT_NE(d, nullptr);
    auto New = Model_OpAs<void *(tInfo *, tBrakeCfgIF *, const char *)>(d->New);
    const struct {
        tBrakeCfgIF cfg;
        const char *msg;
    } cases[] = {
        {{VhclClass_Car, 0, 4}, "1: 'Brake.Kind = Overrun' only allowed for trailers."},
        {{VhclClass_Trailer, 20, 4}, "1: Invalid 'VhclNo = 20' found."},
        {{VhclClass_Trailer, 1, 4}, "1: Cannot initilize Trailer Brake before Trailer."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.msg);
        Reports.clear();
        tBrakeCfgIF cfg = c.cfg;
        EXPECT_EQ(New(inf, &cfg, "Brake.Kind"), nullptr);
        ASSERT_EQ(Reports.size(), 1u);
        EXPECT_EQ(Reports[0].rfind(c.msg, 0), 0u) << Reports[0];
    }
    InfoDelete(inf);

    Reports.clear();
    setFile(0, "Brake.Kind = Bogus\n");
    setFile(1, "");
    Trailer_List[1] = new tTrailer{}; // the second slot in use, as the chain makes it
    trailer_list[1] = new tTrailerData{};
    trailer_list[1]->nAxle = 1;
    trailer_list[1]->nWheel = 2;
    EXPECT_EQ(TrBrake_New(), -1);
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_EQ(Reports[0].rfind("1: Brake: Unknown kind 'Bogus', version", 0), 0u) << Reports[0];
    EXPECT_TRUE(quant("Tr2.Brake.Trq_FR_tot")) << "the second trailer is set up";
    EXPECT_FALSE(quant("Tr2.Brake.Trq_RL_tot"));
    TrBrake_Delete();

    Reports.clear();
    setFile(1, "Brake.Kind = Hyd\nBrake.System.Kind = TrPresDistrib\nBrake.System.pMC2Trq:\n\t1\n\t1\n\t1\n");
    setFile(0, "");
    EXPECT_EQ(TrBrake_New(), -1);
    EXPECT_NE(testing::PrintToString(Reports).find("key 'Brake.System.pMC2Trq'"), std::string::npos)
        << testing::PrintToString(Reports);
}

// The air brake as a job would step the towing vehicle's coupling volumes beside its network:
// refused at set-up, naming the trailer and the key, before any network is read.
TEST_F(TrailerBrake, AirBrakeAsAJobIsRefusedNamingTheKey)
{
    setFile(0, "Brake.Kind = Air\nBrake.System.FName = SemiTrailer2Axle_AirBrake\n"
               "Brake.Parallelization = 1\n");
    EXPECT_EQ(TrBrake_New(), -1);
    ASSERT_EQ(Reports.size(), 1u) << testing::PrintToString(Reports);
    EXPECT_NE(Reports[0].find("Tr.Brake: 'Brake.Kind = Air' cannot run as a parallel job: remove "
                              "'Brake.Parallelization'"),
              std::string::npos)
        << Reports[0];
    EXPECT_FALSE(quant("Tr.Brake.Air.Sys.Cpl.Supply.Pressure")) << "no network read";
    TrBrake_Delete();
}

// In StartSim the pedal of every trailer is 0, whatever was written.
TEST_F(TrailerBrake, StartSimHoldsThePedalAtZero)
{
    setFile(0, "Brake.Kind = Hyd\nBrake.System.Kind = TrPresDistrib\n"
               "Brake.System.pMC2Trq:\n\t10\n\t10\n\t10\n\t10\nBrake.System.tBuildUp = 0\n");
    ASSERT_EQ(TrBrake_New(), 0);
    SimCore.State = SCState_StartSim;
    TrBrake_List[0]->Pedal = 0.7;
    cycles(3);
    EXPECT_EQ(TrBrake_List[0]->Pedal, 0.0);
    EXPECT_EQ(TrBrake_List[0]->Trq_tot[0], 0.0);
    SimCore.State = SCState_Simulate;
    TrBrake_List[0]->Pedal = 0.7;
    cycles(1);
    EXPECT_EQ(TrBrake_List[0]->Trq_tot[0], 700.0);
}

// The brake cycle, inline and as a job, with the overrun and the hydraulic kind: no allocation.
TEST_F(TrailerBrake, CycleAllocatesNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "another operator new is in use";
    for (const char *keys : {"Brake.Kind = Overrun\nBrake.Ratio = 2\nBrake.Fmin = 500\nBrake.Delay = 0.1\n",
                             "Brake.Kind = Overrun\nBrake.Ratio = 2\nBrake.Fmin = 500\nBrake.Delay = 0.1\n"
                             "Brake.Parallelization = 1\nBrake.Parallelization.Timeout = -1\n",
                             "Brake.Kind = Hyd\nBrake.System.Kind = TrPresDistrib\n"
                             "Brake.System.pMC2Trq:\n\t10\n\t10\n\t10\n\t10\n"}) {
        SCOPED_TRACE(keys);
        setFile(0, keys);
        ASSERT_EQ(TrBrake_New(), 0);
        hitchFx(-3000);
        TrBrake_List[0]->Pedal = 0.5;
        cycles(2);
        TestAllocs = 0;
        TestCountAllocs = true;
        cycles(200);
        TestCountAllocs = false;
        EXPECT_EQ(TestAllocs.load(), 0);
        EXPECT_GT(TrBrake_List[0]->Trq_tot[0], 0.0);
        TrBrake_Delete();
    }
}

} // namespace

// Tests of the brake front end: the kind chosen by the data set, the post step's totals with
// the factors of "Brake.Torque.Amplify" handed to the wheel records, the drive-source targets,
// the defaults after deletion, and the reports of bad data (an unknown kind named, a bad key
// named in full; the creation fails).
#include "vehicle/brake/Brake.h"

#include "tests/vehicle/brake/BrakeFixture_TestUtil.h"
#include "core/cycle/VKJob.h"
#include "sys/QORThread.h"
#include "vehicle/brake/Brake_Internal.h"
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class BrakeTest : public BrakeFixture {};

TEST_F(BrakeTest, DummyKindGivesNoTorque)
{
    const tModelClassDesc *d = Model_Lookup(ModelClass_Brake, "Dummy");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Delete, nullptr);
    EXPECT_EQ(d->ParamsChanged, ParamsChanged_IgnoreCheck);
    ASSERT_EQ(Brake_New(info("Brake.Kind = Dummy\n")), 0);
    ASSERT_NE(Brake.CfgIF, nullptr);
    EXPECT_EQ(Brake.CfgIF->nWheels, 4);
    EXPECT_EQ(Brake.CfgIF->VehicleClassId, VhclClass_Car);
    Brake.Pedal = 1.0; // full pedal: still nothing from the kind
    EXPECT_EQ(Brake_Calc(0.001), 0);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(Brake.Trq_WB[i], 0.0);
        EXPECT_EQ(wheel[i].Trq_Brake, 0.0);
        EXPECT_EQ(driveSrc[i], -99999.0) << "a target nobody sets reaches the vehicle unset";
    }
    EXPECT_EQ(Brake_Register(), 0) << "registering the same kinds again is no conflict";
}

TEST_F(BrakeTest, TotalTorqueWithFactorsReachesTheWheels)
{
    link(12);
    ASSERT_EQ(Brake_New(info("Brake.Kind = Dummy\n"
                             "Brake.Torque.Amplify:\n\t2.0\n\t1.0\n\t0.5\n")), // wheels 3.. keep 1
              0);
    Env.Temperature = 280.0;
    struct Case {
        int wheel;
        double wb, pb, ext, tot;
    } cases[] = {
        {0, 0.0, 0.0, 100.0, 200.0}, // external torque on an amplified wheel
        {1, 300.0, 50.0, 0.0, 350.0},
        {2, 300.0, 50.0, 10.0, 180.0},
        {3, 40.0, 0.0, 0.0, 40.0}, // no row: factor 1
        {11, 0.0, 25.0, 0.0, 25.0},
    };
    for (const Case &c : cases) {
        Brake.Trq_WB[c.wheel] = c.wb;
        Brake.Trq_PB[c.wheel] = c.pb;
        Brake.Trq_ext[c.wheel] = c.ext;
    }
    wheel[2].Trq_BrakeReg_max = 77.0;
    wheel[2].Trq_BrakeReg = 33.0;
    Brake.Trq_Reg_trg[2] = 55.0;
    EXPECT_EQ(Brake_Calc(0.001), 0);
    for (const Case &c : cases) {
        EXPECT_DOUBLE_EQ(Brake.Trq_tot[c.wheel], c.tot) << c.wheel;
        EXPECT_DOUBLE_EQ(wheel[c.wheel].Trq_Brake, c.tot) << c.wheel;
    }
    EXPECT_EQ(Brake.Trq_tot[4], 0.0);
    EXPECT_EQ(Brake.T_env, 280.0);
    EXPECT_EQ(Brake.Trq_Reg_max[2], 77.0) << "the power train's share comes in";
    EXPECT_EQ(Brake.Trq_Reg[2], 33.0);
    EXPECT_EQ(wheel[2].Trq_BrakeReg_trg, 55.0) << "the target goes out";

    // Deleting the brake restores the defaults, the front end's totals and external torques
    // among them, and forgets the factors.
    Brake_Delete();
    EXPECT_EQ(Brake.CfgIF, nullptr);
    for (int i = 0; i < 12; i++) {
        EXPECT_EQ(Brake.Trq_WB[i], 0.0);
        EXPECT_EQ(Brake.Trq_DriveSrc_trg[i], -99999.0);
        EXPECT_EQ(Brake.Trq_tot[i], 0.0) << i;
        EXPECT_EQ(Brake.Trq_ext[i], 0.0) << i;
    }
    Brake.Trq_ext[0] = 100.0;
    Brake_CalcPost(0.001);
    EXPECT_EQ(Brake.Trq_tot[0], 100.0);
}

// While the subsystem is off only the post step runs: the totals without factors reach the
// wheels.
TEST_F(BrakeTest, SwitchedOffThePostStepAloneFeedsTheWheels)
{
    BrakeDisabled = 1;
    Brake.Trq_WB[1] = 10.0;
    Brake.Trq_PB[1] = 20.0;
    Brake.Trq_ext[1] = 30.0;
    EXPECT_EQ(Brake_CalcPost(0.001), 0);
    EXPECT_EQ(wheel[1].Trq_Brake, 60.0);
    EXPECT_EQ(Brake.Trq_tot[1], 60.0);
}

// In StartSim the pedal reads 0 whatever the driver commands, and while a wheel still holds more
// than 0.01 Nm the brake clears the core's flag of a settled ramp-up cycle, which keeps the run
// in StartSim: here the pressure distribution's build-up filter lets a braking of 50 bar decay.
// The cycle it lets go is the one its recursion gives (f += r dt, r += dt / (T1 T2 + dt) (pMC -
// f - (T1 + T2) r), T1 = 0.0004592 s, T2 = 0.0574 s), run here from the state the last two
// pressures of the braking show.
TEST_F(BrakeTest, StartSimWaitsUntilTheBrakesHaveReleased)
{
    ASSERT_EQ(Brake_New(info(ExamplePresDistrib)), 0);
    Brake.Pedal = 0.5;
    double pPrev = 0;
    for (int k = 0; k < 500; k++) {
        pPrev = Brake.HydSys.pWB[0];
        ASSERT_EQ(Brake_Calc(0.001), 0);
    }
    ASSERT_NEAR(Brake.Trq_WB[0], 1204.5, 1.0);

    const double dt = 0.001, T1 = 0.0004592, T2 = 0.0574, c = dt / (T1 * T2 + dt);
    double f = Brake.HydSys.pWB[0], r = (f - pPrev) / dt;
    r += c * (50 - pPrev - (T1 + T2) * r); // the rate after the last braking step
    int expectHeld = 0;
    for (int k = 0; k < 2000; k++) {
        const double f0 = f;
        f += r * dt;
        r += c * (0 - f0 - (T1 + T2) * r);
        if (24.09 * f > 0.01) expectHeld = k + 1; // the front wheels hold the most
    }

    SimCore.State = SCState_StartSim;
    int held = 0;
    for (int k = 0; k < 2000; k++) {
        SimCore.RampUpFinal = 1; // as the core sets it before each ramp-up cycle
        Brake.Pedal = 0.8;
        ASSERT_EQ(Brake_Calc(0.001), 0);
        ASSERT_EQ(Brake.Pedal, 0.0);
        double most = -1e9;
        for (int i = 0; i < 4; i++) most = std::max(most, Brake.Trq_WB[i]);
        ASSERT_EQ(SimCore.RampUpFinal, most > 0.01 ? 0 : 1) << k << ": " << most << " Nm";
        if (SimCore.RampUpFinal == 0) held = k + 1;
    }
    EXPECT_EQ(held, expectHeld);
    EXPECT_GT(held, 100) << "the filter takes its time";
}

// With "Brake.Parallelization" the kind runs in a job of its own on a copy of the interface: a
// pedal step reaches the torques one cycle later than without a job. Likewise the hydraulic
// brake's system and control unit in jobs of their own.
TEST_F(BrakeTest, AJobDelaysTheTorquesByOneCycle)
{
    const struct {
        const char *jobs; // the parallelization keys
        int delay;        // cycles until the pedal step shows
    } cases[] = {
        {"", 0},
        {"Brake.Parallelization = 1\nBrake.Parallelization.Timeout = -1\n", 1},
        {"Brake.System.Parallelization = 1\nBrake.System.Parallelization.Timeout = -1\n", 1},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(Brake_New(info(std::string(ExampleHydBrake) + c.jobs)), 0) << c.jobs;
        Brake.Pedal = 0.5; // 50 bar: 1204.5 Nm front
        for (int k = 0; k <= c.delay; k++) {
            ASSERT_EQ(Brake_Calc(0.001), 0);
            EXPECT_NEAR(Brake.Trq_WB[0], k < c.delay ? 0.0 : 1204.5, 1e-9) << c.jobs << k;
        }
        Brake_Delete();
    }
}

// A job stuck in the kind's step at the program's stop is left running: its argument block and
// the kind's instance stay (the kind's Delete is not called), so that the step, released after
// the stop has returned, writes into memory still owned (the address sanitizer build shows a use
// after free otherwise). The left worker then ends.
TEST_F(BrakeTest, JobLeftRunningAtTheStopKeepsItsInstanceAndArguments)
{
    struct tStuck {
        tQORSemaphore *gate;
        int calls, deletes;
    };
    static tStuck *stuck = nullptr;
    stuck = new tStuck{QORSemaphore_Create(0), 0, 0};
    tModelClassDesc d{};
    d.New = Model_Op(+[](tInfo *, tBrakeCfgIF *, const char *) -> void * { return new int(0); });
    d.Calc = Model_Op(+[](void *handle, tBrake *b, double) -> int {
        stuck->calls++;
        QORSemaphore_TimedWait(stuck->gate, 20000000);
        b->Trq_WB[0] = 5.0;
        ++*static_cast<int *>(handle);
        return 0;
    });
    d.Delete = Model_Op(+[](void *handle) {
        stuck->deletes++;
        delete static_cast<int *>(handle);
    });
    ASSERT_EQ(Model_Register(ModelClass_Brake, "Stuck", &d), 0);
    ASSERT_EQ(Brake_New(info("Brake.Kind = Stuck\nBrake.Parallelization = 1\n")), 0);
    ASSERT_NE(brake.job, nullptr);
    void *handle = brake.handle;
    // Reachable from here, so that the leak check does not count the block kept on purpose.
    static void *args = nullptr;
    args = VKJob_Callback_GetArgs(brake.jobCallback);
    ASSERT_NE(args, nullptr);
    ASSERT_EQ(Brake_Calc(0.001), 0); // the job's step now waits at the gate
    VKJob_StopBegin(100000);
    Brake_Delete();
    VKJob_StopBegin(-1);
    EXPECT_TRUE(anyReportHas(takeReports(),
                             "Job 'Brake' still running at the program's stop: left running"));
    EXPECT_EQ(stuck->deletes, 0) << "the left step still runs in the instance";
    QORSemaphore_Signal(stuck->gate);
    bool gone = false;
    for (int i = 0; i < 5000 && !gone; ++i) {
        tQORThread **list = QORThread_GetByName("Brake");
        gone = list == nullptr;
        free(list);
        if (!gone) usleep(1000);
    }
    EXPECT_TRUE(gone) << "the left worker ends once its step returns";
    EXPECT_EQ(*static_cast<int *>(handle), stuck->calls);
    EXPECT_EQ(stuck->calls, 1) << "no further step of the left job";
    delete static_cast<int *>(handle);
    QORSemaphore_Destroy(stuck->gate);
    delete stuck;
    stuck = nullptr;
}

TEST_F(BrakeTest, UnknownKindIsNamedAndFailsTheCreation)
{
    EXPECT_EQ(Brake_New(info("Brake.Kind = Disc 3\n")), -1);
    EXPECT_EQ(takeReports(), std::vector<std::string>{"1: Brake: Unknown kind 'Disc', version 3, key "
                                                      "'Brake.Kind', file '(memory block)'"});
}

// Every error reported while the brake is made fails it, and the report names the key in full.
TEST_F(BrakeTest, BadParametersAreNamedInFullAndFailTheCreation)
{
    // text with the value of key replaced.
    auto with = [](std::string text, const std::string &key, const std::string &value) {
        const size_t a = text.find(key + " = ");
        text.replace(a, text.find('\n', a) - a, key + " = " + value);
        return text;
    };
    const std::string hyd = ExampleHydBrake;
    const struct {
        std::string text; // the data set
        std::string key;  // the key the report must name
    } cases[] = {
        {"Brake.Kind = Dummy\nBrake.Torque.Amplify:\n\t1\n\t1\n\t1\n\t1\n\t1\n", // 5 rows, 4 wheels
         "Brake.Torque.Amplify"},
        {"Brake.Kind = Hyd\n", "Brake.System.Kind"},
        {"Brake.Kind = Hyd\nBrake.System.Kind = PresDistrib\n"
         "Brake.System.pWB2Trq:\n\t1\n\t1\n\t1\n\t1\n",
         "Brake.System.PedalAct2pMC"},
        {"Brake.Kind = Hyd\nBrake.System.Kind = PresDistrib\nBrake.System.PedalAct2pMC = 100\n",
         "Brake.System.pWB2Trq"},
        {with(ExamplePresDistrib, "Brake.System.tResp", "fast"), "Brake.System.tResp"},
        {with(ExamplePresDistrib, "Brake.System.pMC_based_on", "Travel"),
         "Brake.System.pMC_based_on"},
        {hyd + "Brake.Control.Kind = AirBasic\n",
         "Brake.Control: Unknown kind 'AirBasic'"},
        {hyd + "Brake.Control.Mode = Parallel\nBrake.Control.Ratio = half\n",
         "Brake.Control.Ratio"},
    };
    for (const auto &c : cases) {
        const std::string &text = c.text;
        EXPECT_EQ(Brake_New(info(text)), -1) << text;
        const std::vector<std::string> r = takeReports();
        EXPECT_TRUE(anyReportHas(r, c.key)) << text << "\nreports: " << ::testing::PrintToString(r);
        Brake_Delete();
    }
}

} // namespace

// Tests of the aerodynamics: force and torque of the coefficient kind against the dynamic
// pressure worked out by hand (flow angles between and beyond the table's points), the mirror
// symmetry of left and right flow, still air, step and linear crosswind, the parallel job's
// one-cycle lag, refused parameters and bodies without aerodynamics. Each test builds the
// registry and the bindings anew and restores the environment and the core's step.
#include "vehicle/aero/Aero.h"

#include "core/cycle/VKJob.h"
#include "core/dict/DataDict.h"
#include "core/num/ObjectId.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "sys/QORThread.h"
#include "tests/common/InfoTexts_TestUtil.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

const double Pi = 3.14159265358979323846;
const double Rho = 1.2; // air density of the tests [kg/m^3]

// Coefficients over tau [deg]: drag, lift and pitch even in tau, side force, roll and yaw odd,
// as for a body that is its own mirror image.
const char *const Table = "Aero.Coeff:\n"
                          "\t-90 0.5 -1.0 0.2 -0.1 0.3 -0.2\n"
                          "\t0 0.3 0.0 0.1 0.0 0.05 0.0\n"
                          "\t90 0.5 1.0 0.2 0.1 0.3 0.2\n";

// The kind with that table, Ax = 2 m^2, lReference 2.5 m, pos (1, 0, 0.5) in input coordinates
// whose origin lies at (0.5, 0, 0) of Fr1.
std::string coeffParams(const std::string &extra = "")
{
    return std::string("Aero.Kind = Coeff6x1\nAero.Ax = 2\nAero.lReference = 2.5\n"
                       "Aero.pos = 1 0 0.5\nRefPointInputSystem = 0.5 0 0\n") +
           Table + extra;
}

class AeroTest : public ::testing::Test, protected InfoTexts {
  protected:
    void SetUp() override
    {
        savedEnv = Env;
        savedStep = SimCore.DeltaT;
        savedState = SimCore.State;
        Env.AirDensity = Rho;
        SimCore.DeltaT = 0.001;
        // The log keeps its text in memory and counts errors: creations fail on that count.
        ASSERT_GE(LogInitSingleThread(LOG_BUFFER_NAME), 0);
        LogCatch::startCounted();
        DDictInit();
        Model_Init();
        ASSERT_EQ(Aero_Register_Dummy(), 0);
        ASSERT_EQ(Aero_Register_Coeff6x1(), 0);
        InfoParam_Init();
    }
    void TearDown() override
    {
        for (tAero *a : aeros) Aero_Delete(a);
        for (tAero *a : aeros) delete a;
        InfoParam_Cleanup();
        deleteInfos();
        Model_Cleanup();
        DDictUninit();
        EXPECT_EQ(LogCatch::take(LogKind_Err, true), std::vector<std::string>{})
            << "unexpected errors";
        LogEmpty();
        LogCleanup(); // also the hook and the counters
        Env = savedEnv;
        SimCore.DeltaT = savedStep;
        SimCore.State = savedState;
        Aero_Cleanup();
    }


    // A record built from the parameters for object objId (the ego vehicle by default); rc
    // receives Aero_New's result. Deleted after the test.
    tAero *make(const std::string &params, int *rc = nullptr, int objId = Vhcl_No2ObjId(0),
                double lRef = 4.0)
    {
        auto *a = new tAero;
        Aero_Init(a);
        aeros.push_back(a);
        a->lRef = lRef;
        const int r = Aero_New(info(params), a, objId);
        if (rc != nullptr)
            *rc = r;
        else
            EXPECT_EQ(r, 0) << params;
        return a;
    }

    // One cycle of a body with orientation yaw about z at position x along its own x axis,
    // moving with velocity vRef in still air or in wind.
    static int step(tAero *a, const double vRef[3], const double wind[3] = nullptr,
                    double yaw = 0.0, double s = 0.0, double dt = 0.001)
    {
        const double c = std::cos(yaw), sn = std::sin(yaw);
        const double T[3][3] = {{c, -sn, 0}, {sn, c, 0}, {0, 0, 1}};
        const double t[3] = {c * s, sn * s, 0};
        const double still[3] = {0, 0, 0};
        Aero_SetMotion(a, t, T, vRef, wind != nullptr ? wind : still);
        return Aero_Calc(a, dt);
    }

    // A body at rest in Fr0 orientation, with the air coming at it with approach velocity v
    // (Fr1 = Fr0), after one cycle.
    static void flow(tAero *a, double vx, double vy, double vz = 0.0)
    {
        const double vRef[3] = {-vx, -vy, -vz};
        ASSERT_EQ(step(a, vRef), 0);
    }

    tEnv savedEnv;
    double savedStep = 0;
    int savedState = 0;
    std::vector<tAero *> aeros;
};

void expectVec(const double *got, const double (&want)[3], const char *what)
{
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(got[i], want[i], 1e-4 * (1 + std::fabs(want[i]))) << what << "[" << i << "]";
}

} // namespace

// ---- force and torque of the coefficient kind ----

// Dynamic pressure q = 0.5 rho Ax V^2 of the horizontal air speed V; force q (k0, k1, k2),
// torque q lReference (k3, k4, k5), with k the table's coefficients at tau (linear between
// points, clipped at the ends) and drag, side force, pitch and yaw torque negated.
TEST_F(AeroTest, ForceAndTorqueFromTheDynamicPressureAtTheFlowAngle)
{
    struct Case {
        const char *name;
        double V;        // horizontal air speed [m/s]
        double tauDeg;   // flow angle of the approaching air [deg]
        double vz;       // vertical approach speed, ignored by the kind [m/s]
        double tauShown; // flow angle the interface shows afterwards [deg]
        double k[6];     // table coefficients at that angle, worked out by hand
    };
    const Case cases[] = {
        {"head-on", 30, 0, 0, 0, {0.3, 0.0, 0.1, 0.0, 0.05, 0.0}},
        {"head-on with vertical flow", 30, 0, -5, 0, {0.3, 0.0, 0.1, 0.0, 0.05, 0.0}},
        // Half-way between the points at 0 and 90 degrees.
        {"45 deg from the left", 20, 45, 0, 45, {0.4, 0.5, 0.15, 0.05, 0.175, 0.1}},
        // A quarter of the way from 0 to -90 degrees.
        {"22.5 deg from the right",
         10,
         -22.5,
         0,
         -22.5,
         {0.35, -0.25, 0.125, -0.025, 0.1125, -0.05}},
        // Beyond the last point: clipped to 90 degrees.
        {"120 deg, clipped", 10, 120, 0, 90, {0.5, 1.0, 0.2, 0.1, 0.3, 0.2}},
    };
    tAero *a = make(coeffParams());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const double tau = c.tauDeg * Pi / 180;
        // tau = atan2(-vy, -vx): the air comes from the direction tau in front of the body.
        flow(a, -c.V * std::cos(tau), -c.V * std::sin(tau), c.vz);
        const double q = 0.5 * Rho * 2.0 * c.V * c.V;
        const double L = 2.5;
        const double frc[3] = {-q * c.k[0], -q * c.k[1], q * c.k[2]};
        const double trq[3] = {q * L * c.k[3], -q * L * c.k[4], -q * L * c.k[5]};
        expectVec(a->IF.Frc_1, frc, "Frc_1");
        expectVec(a->IF.Trq_1, trq, "Trq_1");
        expectVec(a->IF.PoA_1, {0.5, 0.0, 0.5}, "PoA_1");
        // Degrees become radians with the table's factor 0.017453292.
        EXPECT_NEAR(a->IF.tau_1, c.tauShown * Pi / 180, 1e-7);
        EXPECT_NEAR(a->tau2, std::fmod(tau + 2 * Pi, 2 * Pi), 1e-9);
    }
}

// The model check's access: the angle clipped and written back, the six coefficients as the
// map holds them (drag, side force, pitch and yaw negated).
TEST_F(AeroTest, CoefficientsForTheModelCheck)
{
    tAero *a = make(coeffParams());
    struct Case {
        double tauDeg, shownDeg;
        double coef[6];
    } cases[] = {{45, 45, {-0.4, -0.5, 0.15, 0.05, -0.175, -0.1}},
                 {-135, -90, {-0.5, 1.0, 0.2, -0.1, -0.3, 0.2}},
                 {100, 90, {-0.5, -1.0, 0.2, 0.1, -0.3, -0.2}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tauDeg);
        tAeroIF IF{};
        IF.tau_1 = c.tauDeg * Pi / 180;
        double coef[6];
        ASSERT_EQ(Aero_Coeff6x1_Calc(a->Model, &IF, coef), 0);
        EXPECT_NEAR(IF.tau_1, c.shownDeg * Pi / 180, 1e-7);
        for (int k = 0; k < 6; k++) EXPECT_NEAR(coef[k], c.coef[k], 1e-6) << k;
    }
    tAeroIF IF{};
    double coef[6];
    EXPECT_EQ(Aero_Coeff6x1_Calc(nullptr, &IF, coef), -1);
}

TEST_F(AeroTest, HeadOnDragOfTheWorkedExample)
{
    // 30 m/s, cDragF 0.3, Ax 2 m^2, rho 1.2 kg/m^3: -0.5 * 1.2 * 2 * 900 * 0.3 = -324 N.
    tAero *a = make(coeffParams());
    flow(a, -30, 0);
    EXPECT_NEAR(a->IF.Frc_1[0], -324.0, 324.0 * 1e-6); // the coefficient is held as a float
    EXPECT_NEAR(a->IF.ApproachVel_1[0], -30.0, 1e-12);
}

TEST_F(AeroTest, MirroredFlowFlipsSideForceRollAndYawOnly)
{
    // The map holds its values and slopes as floats: mirror images agree to that precision.
    auto tol = [](double v) { return 1e-6 * (1 + std::fabs(v)); };
    tAero *a = make(coeffParams());
    for (double tauDeg : {7.0, 30.0, 64.0, 89.0}) {
        SCOPED_TRACE(tauDeg);
        const double tau = tauDeg * Pi / 180;
        const double V = 25;
        flow(a, -V * std::cos(tau), -V * std::sin(tau));
        const tAeroIF left = a->IF;
        flow(a, -V * std::cos(tau), V * std::sin(tau));
        const tAeroIF &right = a->IF;
        EXPECT_NEAR(right.tau_1, -left.tau_1, 1e-12);
        for (int i : {0, 2}) EXPECT_NEAR(right.Frc_1[i], left.Frc_1[i], tol(left.Frc_1[i])) << i;
        EXPECT_NEAR(right.Frc_1[1], -left.Frc_1[1], tol(left.Frc_1[1]));
        EXPECT_NEAR(right.Trq_1[0], -left.Trq_1[0], tol(left.Trq_1[0]));
        EXPECT_NEAR(right.Trq_1[1], left.Trq_1[1], tol(left.Trq_1[1]));
        EXPECT_NEAR(right.Trq_1[2], -left.Trq_1[2], tol(left.Trq_1[2]));
        EXPECT_GT(std::fabs(left.Frc_1[1]), 1.0); // a side force that can flip
    }
}

TEST_F(AeroTest, NoAirSpeedNoForce)
{
    tAero *a = make(coeffParams());
    const double zero[3] = {0, 0, 0};
    const double v[3] = {12, -3, 0.5};
    struct Case {
        const char *name;
        const double *vRef, *wind;
    } cases[] = {{"at rest in still air", zero, zero}, {"moving with the wind", v, v}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(step(a, c.vRef, c.wind, 0.7), 0);
        EXPECT_EQ(a->IF.tau_1, 0.0); // no flow reads as head-on, not as from behind
        EXPECT_EQ(a->tau2, 0.0);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(a->IF.ApproachVel_1[i], 0.0);
            EXPECT_EQ(a->IF.Frc_1[i], 0.0);
            EXPECT_EQ(a->IF.Trq_1[i], 0.0);
        }
    }
}

// The approach velocity is the air's velocity relative to the body in the body's axes.
TEST_F(AeroTest, ApproachVelocityInBodyAxes)
{
    tAero *a = make("");
    const double vRef[3] = {0, 20, 0}; // driving along Fr0 y, headed that way
    const double wind[3] = {-5, 0, 1}; // wind towards -x of Fr0: from the body's right
    ASSERT_EQ(step(a, vRef, wind, Pi / 2), 0);
    expectVec(a->IF.ApproachVel_1, {-20.0, 5.0, 1.0}, "ApproachVel_1");
    EXPECT_NEAR(a->IF.tau_1, std::atan2(-5.0, 20.0), 1e-12);
    EXPECT_NEAR(a->tau2, 2 * Pi + std::atan2(-5.0, 20.0), 1e-12);
}

// The vehicle's drag at unit head-on air speed: 0.5 rho Ax |cDragF| at tau 0, or at the
// nearer end of the table when 0 lies outside.
TEST_F(AeroTest, DragFactorOfAVehicle)
{
    tAero *a = make(coeffParams());
    EXPECT_NEAR(a->DragFactor, 0.5 * Rho * 2 * 0.3, 1e-7);
    tAero *b = make("Aero.Kind = Coeff6x1\nAero.Ax = 2\nAero.pos = 0 0 0\n"
                    "Aero.Coeff:\n\t10 0.4 0 0 0 0 0\n\t90 0.9 0 0 0 0 0\n");
    EXPECT_NEAR(b->DragFactor, 0.5 * Rho * 2 * 0.4, 1e-7);
    tAero *trailer = make(coeffParams(), nullptr, Tr_No2ObjId(0));
    EXPECT_EQ(trailer->DragFactor, 0.0); // only vehicles make the trial
}

// Without "Aero.Kind" there is no model: zero force, and the flow is still formed. "Dummy"
// has a model that exerts none.
TEST_F(AeroTest, NoModelAndDummyGiveNoForceButTheFlow)
{
    for (const char *params : {"", "Aero.Kind = __NO_MODEL__\n", "Aero.Kind = Dummy\n"}) {
        SCOPED_TRACE(params);
        tAero *a = make(params);
        EXPECT_EQ(a->Model == nullptr, std::string(params).find("Dummy") == std::string::npos);
        EXPECT_EQ(a->DragFactor, 0.0);
        flow(a, -10, -10);
        EXPECT_NEAR(a->IF.tau_1, Pi / 4, 1e-12);
        expectVec(a->IF.ApproachVel_1, {-10.0, -10.0, 0.0}, "ApproachVel_1");
        for (int i = 0; i < 3; i++) EXPECT_EQ(a->IF.Frc_1[i], 0.0);
        for (int i = 0; i < 3; i++) EXPECT_EQ(a->IF.Trq_1[i], 0.0);
    }
}

TEST_F(AeroTest, OlderKindNameServesTheCoefficientKind)
{
    std::string params = coeffParams();
    params.replace(params.find("Coeff6x1"), 8, "QORCar");
    tAero *a = make(params);
    flow(a, -30, 0);
    EXPECT_NEAR(a->IF.Frc_1[0], -324.0, 1e-3);
}

TEST_F(AeroTest, ResetClearsTheInterfaceAndAngle)
{
    tAero *a = make(coeffParams());
    flow(a, -10, -10);
    Aero_Reset(a);
    const tAeroIF zero{};
    EXPECT_EQ(std::memcmp(&a->IF, &zero, sizeof zero), 0);
    EXPECT_EQ(a->tau2, 0.0);
}

TEST_F(AeroTest, ResultsAreDeclaredUnderTheOwnersPrefix)
{
    tAero *a = make(coeffParams());
    ASSERT_EQ(Aero_DeclQuants(a, "Car."), 0);
    flow(a, -20, -20);
    struct Case {
        const char *name, *unit;
        const double *var;
    } cases[] = {{"Car.Aero.Frc_1.x", "N", &a->IF.Frc_1[0]},
                 {"Car.Aero.Frc_1.z", "N", &a->IF.Frc_1[2]},
                 {"Car.Aero.Trq_1.y", "Nm", &a->IF.Trq_1[1]},
                 {"Car.Aero.vres_1.y", "m/s", &a->IF.ApproachVel_1[1]},
                 {"Car.Aero.tau_1", "rad", &a->IF.tau_1},
                 {"Car.Aero.tau2_1", "rad", &a->tau2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const tDDictEntry *e = DDictGetEntry(c.name);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->Var, c.var);
        EXPECT_STREQ(e->Unit, c.unit);
    }
    EXPECT_NE(a->IF.Frc_1[0], 0.0);
}

// Parameters in a file of their own ("Aero.FName", below <project>/<data>/Misc): the kind comes
// from its "FileIdent", the reference length missing there is the owner's, the crosswind kind is
// the owner's, and the bindings keep the file's handle.
TEST_F(AeroTest, ParametersInAFileOfTheirOwn)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() /
                         ("vtx_aero_" + std::to_string(::getpid()) + "_" +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir / "Data" / "Misc");
    {
        std::string text = coeffParams("Aero.Crosswind.Kind = Linear\n");
        text.replace(0, text.find('\n') + 1, "FileIdent = Vantorix-Aero-Coeff6x1 14\n");
        text.erase(text.find("Aero.lReference = 2.5\n"), 22);
        std::ofstream(dir / "Data" / "Misc" / "Front") << text;
    }
    const std::string project = dir.string();
    char *savedProject = SimCore.ProjectDir, *savedData = SimCore.DataDir;
    SimCore.ProjectDir = const_cast<char *>(project.c_str());
    SimCore.DataDir = const_cast<char *>("Data");

    tAero *a = make("Aero.FName = Front\n", nullptr, Vhcl_No2ObjId(0), 3.0);
    SimCore.ProjectDir = savedProject;
    SimCore.DataDir = savedData;
    fs::remove_all(dir);

    ASSERT_NE(a->Model, nullptr);
    EXPECT_EQ(a->CrosswindKind, Aero_CrosswindStep); // the file's own key does not count
    tInfo *bound = InfoParam_GetInf(InfoParam_GetFileId(InfoParam_FileType_Vhcl, 0, 1002));
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(iGetDblOpt(bound, "Aero.lReference", -1), 3.0);
    flow(a, -10, 0);
    const double q = 0.5 * Rho * 2 * 100;
    expectVec(a->IF.Trq_1, {0.0, -q * 3.0 * 0.05, 0.0}, "Trq_1");
}

// A second registration pass without a reset of the registry keeps the kinds as they are.
TEST_F(AeroTest, RegisteringAgainChangesNothing)
{
    const tModelClassDesc *before = Model_Lookup(ModelClass_Aero, "Coeff6x1");
    EXPECT_EQ(Aero_Register_Dummy(), 0);
    EXPECT_EQ(Aero_Register_Coeff6x1(), 0);
    EXPECT_EQ(Model_Lookup(ModelClass_Aero, "Coeff6x1"), before);
    ASSERT_NE(Model_Lookup(ModelClass_Aero, "QORCar"), nullptr);
    EXPECT_EQ(Model_Lookup(ModelClass_Aero, "QORCar")->New, before->New);
}

// ---- crosswind ----

// Driving straight at 20 m/s with lRef = 4 m, the wind's Fr1 y component steps from 0 to
// 10 m/s: the step kind applies it at once, the linear one after 4 m (0.2 s) of travel, half
// of it after 2 m; the x and z components apply at once in both.
TEST_F(AeroTest, CrosswindStepAndLinear)
{
    struct Case {
        const char *kind;
        double yaw;  // heading of the body [rad]
        bool linear; // fades in
    } cases[] = {{"Step", 0.0, false},
                 {"Linear", 0.0, true},
                 {"Linear", 0.6, true}};
    // The kind is written as it stands: "linear" is no kind, refused naming the kinds (it ran as
    // a step without a word).
    int rc = 0;
    make("Aero.Kind = Dummy\nAero.Crosswind.Kind = linear\n", &rc);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false),
              std::vector<std::string>{"Value 'linear' is none of 'Step', 'Linear', key "
                                       "'Aero.Crosswind.Kind', file '(memory block)'"});
    const double dt = 0.01, v = 20.0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " yaw " + std::to_string(c.yaw));
        tAero *a = make(std::string("Aero.Kind = Dummy\nAero.Crosswind.Kind = ") + c.kind + "\n");
        const double cs = std::cos(c.yaw), sn = std::sin(c.yaw);
        const double vRef[3] = {v * cs, v * sn, 0};
        const double calm[3] = {0, 0, 0};
        // Wind (3, 10, 1) in the body's axes, given in Fr0.
        const double wind[3] = {3 * cs - 10 * sn, 3 * sn + 10 * cs, 1};
        double s = 0;
        for (int n = 0; n < 5; n++, s += v * dt) ASSERT_EQ(step(a, vRef, calm, c.yaw, s, dt), 0);
        for (int n = 0; n <= 30; n++, s += v * dt) {
            ASSERT_EQ(step(a, vRef, wind, c.yaw, s, dt), 0);
            const double travelled = n * v * dt;
            const double vy = c.linear ? 10.0 * std::min(1.0, travelled / 4.0) : 10.0;
            // Back into Fr1 axes: x and z at once, y faded.
            const double wx = a->Wind_eff[0] * cs + a->Wind_eff[1] * sn;
            const double wy = -a->Wind_eff[0] * sn + a->Wind_eff[1] * cs;
            EXPECT_NEAR(wx, 3.0, 1e-9) << n;
            EXPECT_NEAR(wy, vy, 1e-9) << n;
            EXPECT_NEAR(a->Wind_eff[2], 1.0, 1e-12) << n;
            if (c.linear && n == 10) {
                EXPECT_NEAR(wy, 5.0, 1e-9); // after 2 m
            }
        }
    }
}

// A wind present from the first cycle is a change from calm; with no fade-in length the wind
// applies at once instead of dividing by zero.
TEST_F(AeroTest, LinearCrosswindFromTheStartAndWithoutLength)
{
    const double vRef[3] = {20, 0, 0};
    const double wind[3] = {0, 8, 0};
    tAero *a = make("Aero.Kind = Dummy\nAero.Crosswind.Kind = Linear\n");
    ASSERT_EQ(step(a, vRef, wind, 0, 0.0), 0);
    EXPECT_EQ(a->Wind_eff[1], 0.0);
    ASSERT_EQ(step(a, vRef, wind, 0, 1.0), 0);
    EXPECT_NEAR(a->Wind_eff[1], 2.0, 1e-12);

    tAero *b =
        make("Aero.Kind = Dummy\nAero.Crosswind.Kind = Linear\n", nullptr, Vhcl_No2ObjId(0), 0.0);
    ASSERT_EQ(step(b, vRef, wind, 0, 0.0), 0);
    EXPECT_EQ(b->Wind_eff[1], 8.0);
    EXPECT_FALSE(std::isnan(b->IF.tau_1));
}

// ---- parallel job ----

// With "Aero.Parallelization" the kind runs in a job: the forces of a cycle are those the
// direct call gave one cycle before, and the interface keeps the unclipped flow angle.
TEST_F(AeroTest, ParallelJobGivesTheSameResultsOneCycleLater)
{
    tAero *direct = make(coeffParams());
    tAero *job = make(coeffParams("Aero.Parallelization = 1\nAero.Parallelization.Timeout = -1\n"));
    ASSERT_NE(job->Job, nullptr);
    ASSERT_EQ(direct->Job, nullptr);
    const tAeroIF created = job->IF; // the trial at unit head-on speed
    tAeroIF before{};
    for (int n = 0; n < 12; n++) {
        SCOPED_TRACE(n);
        const double tau = (-100 + 20 * n) * Pi / 180; // beyond both ends of the table, too
        const double V = 5 + 3 * n;
        const double vRef[3] = {V * std::cos(tau), V * std::sin(tau), 0};
        ASSERT_EQ(step(direct, vRef), 0);
        ASSERT_EQ(step(job, vRef), 0);
        const tAeroIF &want = n == 0 ? created : before;
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(job->IF.Frc_1[i], want.Frc_1[i]) << i;
            EXPECT_EQ(job->IF.Trq_1[i], want.Trq_1[i]) << i;
            EXPECT_EQ(job->IF.PoA_1[i], want.PoA_1[i]) << i;
            EXPECT_EQ(job->IF.ApproachVel_1[i], direct->IF.ApproachVel_1[i]) << i;
        }
        EXPECT_NEAR(job->IF.tau_1, tau, 1e-9);
        before = direct->IF;
    }
    EXPECT_NEAR(direct->IF.tau_1, Pi / 2, 1e-7); // clipped without a job
}

// A job that has not finished delays the exchange: the interface keeps the forces it had. Late
// more often in a row than "Aero.Parallelization.DesyncMax" allows in a simulation, the cycle
// fails; once the job is done, its forces arrive.
TEST_F(AeroTest, LateJobKeepsThePreviousForcesAndTooLateFailsTheCycle)
{
    static tQORSemaphore *gate = nullptr; // the kind's Calc waits for it
    gate = QORSemaphore_Create(0);
    tModelClassDesc d{};
    d.New = Model_Op(+[](tInfo *, const char *) -> void * { return gate; });
    d.Calc = Model_Op(+[](void *model, tAeroIF *IF, double) -> int {
        if (QORSemaphore_TimedWait(static_cast<tQORSemaphore *>(model), 20000000) != 0) return -9;
        IF->Frc_1[0] = 10 * IF->ApproachVel_1[0];
        return 0;
    });
    ASSERT_EQ(Model_Register(ModelClass_Aero, "Held", &d), 0);
    // A trailer: no trial calculation at creation, which would wait for the gate.
    tAero *a = make("Aero.Kind = Held\nAero.Parallelization = 1\n"
                    "Aero.Parallelization.DesyncMax = 0\n",
                    nullptr, Tr_No2ObjId(0));
    ASSERT_NE(a->Job, nullptr);
    SimCore.State = SCState_Simulate;
    const double vRef1[3] = {1, 0, 0}, vRef2[3] = {2, 0, 0}, vRef3[3] = {3, 0, 0};
    EXPECT_EQ(step(a, vRef1), 0); // hands approach speed -1 to the job, which now waits
    EXPECT_EQ(step(a, vRef2), 0); // late once: tolerated
    EXPECT_EQ(a->IF.Frc_1[0], 0.0);
    EXPECT_EQ(a->IF.ApproachVel_1[0], -2.0);
    EXPECT_EQ(step(a, vRef3), -1); // late twice
    EXPECT_EQ(a->IF.Frc_1[0], 0.0);
    EXPECT_EQ(LogCatch::take(LogKind_Err, true),
              std::vector<std::string>{"2: Job 'Aero' exceeded DesyncMax (0)"});
    QORSemaphore_Signal(gate);    // this cycle of the job
    QORSemaphore_Signal(gate);    // and the next
    EXPECT_EQ(step(a, vRef3), 0); // from now on the collection waits for the job
    EXPECT_EQ(a->IF.Frc_1[0], -10.0);
    Aero_Delete(a); // waits for the job's running cycle
    QORSemaphore_Destroy(gate);
}

// A job stuck in the kind's Calc at the program's stop is left running: the instance and the
// argument block stay (the kind's Delete is not called), so that the Calc, released after the
// stop has returned, writes into memory still owned (the address sanitizer build shows a use
// after free otherwise). The left worker then ends. Outside the stop the deletes of the other
// job tests free both (the sanitizer's leak check).
TEST_F(AeroTest, JobLeftRunningAtTheStopKeepsItsInstanceAndArguments)
{
    struct tStuck {
        tQORSemaphore *gate;
        int calls, deletes;
    };
    static tStuck *stuck = nullptr;
    stuck = new tStuck{QORSemaphore_Create(0), 0, 0};
    tModelClassDesc d{};
    d.New = Model_Op(+[](tInfo *, const char *) -> void * { return new int(0); });
    d.Calc = Model_Op(+[](void *model, tAeroIF *IF, double) -> int {
        stuck->calls++;
        QORSemaphore_TimedWait(stuck->gate, 20000000);
        IF->Frc_1[0] = 7.0;
        ++*static_cast<int *>(model);
        return 0;
    });
    d.Delete = Model_Op(+[](void *model) {
        stuck->deletes++;
        delete static_cast<int *>(model);
    });
    ASSERT_EQ(Model_Register(ModelClass_Aero, "Stuck", &d), 0);
    auto *a = new tAero;
    Aero_Init(a);
    ASSERT_EQ(Aero_New(info("Aero.Kind = Stuck\nAero.Parallelization = 1\n"), a, Tr_No2ObjId(0)),
              0);
    ASSERT_NE(a->Job, nullptr);
    void *model = a->Model;
    tAeroJobArgs *args = a->JobArgs;
    const double vRef[3] = {1, 0, 0};
    ASSERT_EQ(step(a, vRef), 0); // the job's cycle now waits at the gate
    VKJob_StopBegin(100000);
    Aero_Delete(a);
    VKJob_StopBegin(-1);
    EXPECT_EQ(LogCatch::take(LogKind_Err, true),
              std::vector<std::string>{
                  "0: Job 'Aero' still running at the program's stop: left running"});
    EXPECT_EQ(stuck->deletes, 0) << "the left cycle still runs in the instance";
    EXPECT_EQ(a->Job, nullptr);
    delete a; // the owner's record goes: the job works on its own copy
    QORSemaphore_Signal(stuck->gate);
    bool gone = false;
    for (int i = 0; i < 5000 && !gone; ++i) {
        tQORThread **list = QORThread_GetByName("Aero");
        gone = list == nullptr;
        free(list);
        if (!gone) usleep(1000);
    }
    EXPECT_TRUE(gone) << "the left worker ends once its cycle returns";
    EXPECT_EQ(args->IF.Frc_1[0], 7.0);
    EXPECT_EQ(*static_cast<int *>(model), stuck->calls);
    delete static_cast<int *>(model);
    free(args);
    QORSemaphore_Destroy(stuck->gate);
    delete stuck;
    stuck = nullptr;
}

// ---- refused parameters ----

TEST_F(AeroTest, BadParametersAreRefusedNamingTheKey)
{
    const std::string pos = "Aero.pos = 0 0 0\n";
    const std::string ax = "Aero.Ax = 2\n";
    const std::string coeff = Table;
    struct Case {
        std::string params;
        std::string message; // a part of the logged error
    } cases[] = {
        {"Aero.Kind = Coeff6x1\n" + pos + coeff, "'Aero.Ax'"},
        {"Aero.Kind = Coeff6x1\n" + ax + coeff, "'Aero.pos'"},
        {"Aero.Kind = Coeff6x1\nAero.pos = 1 2\n" + ax + coeff, "'Aero.pos'"},
        {"Aero.Kind = Coeff6x1\n" + ax + pos, "'Aero.Coeff'"},
        {"Aero.Kind = Coeff6x1\nAero.Ax = nan\n" + pos + coeff,
         "Aero Coeff6x1: Invalid value for 'Aero.Ax', file '"},
        {"Aero.Kind = Coeff6x1\nAero.pos = 0 nan 0\n" + ax + coeff,
         "Invalid value for 'Aero.pos' or 'RefPointInputSystem', file '"},
        {"Aero.Kind = Coeff6x1\nRefPointInputSystem = 1\n" + ax + pos + coeff,
         "'RefPointInputSystem'"},
        {"Aero.Kind = Coeff6x1\nAero.lReference = inf\n" + ax + pos + coeff,
         "Aero Coeff6x1: Invalid value for 'Aero.lReference', file '"},
        {"Aero.Kind = Coeff6x1\nAero.lReference = -1\n" + ax + pos + coeff,
         "Aero Coeff6x1: Reference length out of range (l=-1 < 0), key 'Aero.lReference', file '"},
        {"Aero.Kind = Coeff6x1\n" + ax + pos +
             "Aero.Coeff:\n\t0 0.3 0 0 0 0 0\n\t20 0.3 0 0 0 0 0\n\t10 0.3 0 0 0 0 0\n",
         "Can't generate aero mapping, key 'Aero.Coeff', file '"},
        {"Aero.Kind = Coeff6x1\n" + ax + pos + "Aero.Coeff:\n\t0 0.3 0 0 0 0 0 1\n",
         "'Aero.Coeff'"},
        {"Aero.Kind = Coeff7x1\n", "Aero: Unknown kind 'Coeff7x1', version 0"},
        {"Aero.Kind = Dummy\nAero.FName = Front\n",
         "Aero: It's not allowed to use keys 'Aero.Kind' and 'Aero.FName' together"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.params);
        int rc = 0;
        tAero *a = make(c.params, &rc);
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(a->Model, nullptr);
        EXPECT_TRUE(LogCatch::logged(c.message)) << c.message;
        EXPECT_FALSE(LogCatch::take(LogKind_Err, false).empty());
    }
}

TEST_F(AeroTest, TableOfMoreThan512NumbersIsRefused)
{
    std::string t = "Aero.Kind = Coeff6x1\nAero.Ax = 2\nAero.pos = 0 0 0\nAero.Coeff:\n";
    for (int i = 0; i < 74; i++) t += "\t" + std::to_string(i) + " 0.3 0 0 0 0 0\n";
    int rc = 0;
    make(t, &rc);
    EXPECT_EQ(rc, -1);
    EXPECT_TRUE(LogCatch::logged("Too many points for table 'Aero.Coeff'"));
    LogCatch::take(LogKind_Err, false);

    t.resize(t.rfind("\t73 "));
    make(t); // 73 rows: 511 numbers
}

TEST_F(AeroTest, InvalidObjectIdIsRefused)
{
    int rc = 0;
    make(coeffParams(), &rc, 5);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(LogCatch::take(LogKind_Err, true), std::vector<std::string>{"1: Invalid ObjId 5."});
}

// The kind's Calc failing makes the cycle fail; what it wrote stays.
TEST_F(AeroTest, FailingKindFailsTheCycle)
{
    tModelClassDesc d{};
    d.New = Model_Op(+[](tInfo *, const char *) -> void * { return (void *)1; });
    d.Calc = Model_Op(+[](void *, tAeroIF *IF, double) -> int {
        IF->Frc_1[0] = 7;
        return -3;
    });
    ASSERT_EQ(Model_Register(ModelClass_Aero, "Failing", &d), 0);
    tAero *a = make("Aero.Kind = Failing\n");
    EXPECT_EQ(a->DragFactor, 0.0); // the trial failed
    const double vRef[3] = {1, 0, 0};
    EXPECT_EQ(step(a, vRef), -1);
    EXPECT_EQ(a->IF.Frc_1[0], 7.0);
}

// ---- the cycle allocates nothing ----

TEST_F(AeroTest, CycleAllocatesNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "operator new is not the counting one";
    tAero *a = make(coeffParams("Aero.Crosswind.Kind = Linear\n"));
    tAero *j = make(coeffParams("Aero.Parallelization = 1\nAero.Parallelization.Timeout = -1\n"));
    const double vRef[3] = {20, 1, 0};
    const double wind[3] = {0, 5, 0};
    step(j, vRef, wind); // the worker's first cycle
    TestAllocs = 0;
    TestCountAllocs = true;
    for (int n = 0; n < 50; n++) {
        step(a, vRef, wind, 0.1 * n, n * 0.02);
        step(j, vRef, wind, 0.1 * n, n * 0.02);
    }
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs.load(), 0);
}

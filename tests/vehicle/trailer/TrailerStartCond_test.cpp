// Tests of the trailers' static start on a small model of a one-axle semitrailer
// (TrailerStartModel_TestUtil.h). Its equilibrium has closed forms (the lever rule), so the
// solves are checked by hand; the settling steps and the load ramp are read off the states the
// model is evaluated at.
#include "vehicle/trailer/Trailer_StartCond.h"

#include "core/num/Bdy.h"
#include "core/rt/SimCore.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/vehicle/trailer/TrailerStartModel_TestUtil.h"
#include "vehicle/Vehicle.h"
#include "vehicle/tire/Tire.h"
#include "vehicle/trailer/Trailer_Internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace trailerStartModel;

class TrailerStartCond : public ::testing::Test {
  protected:
    std::unique_ptr<tTrailerData> td = std::make_unique<tTrailerData>();
    tTrailer tp{};
    tTrailerStartOps ops{calc, tireCalc, settleHeight, towIn, place, 30 / 3.6};
    int stateSaved = SimCore.State;
    tTireHead heads[2];

    int nErrorSaved = Log_nError;

    // Errors counted as the log's classes would count them.
    static int countingHook(int errClass, const char *text, int kind)
    {
        if (kind == LogKind_Err) Log_nError.fetch_add(1);
        return LogCatch::hook(errClass, text, kind);
    }

    void SetUp() override
    {
        LogCatch::start();
        LogOutputHook = countingHook;
        *td = tTrailerData{};
        tp = tTrailer{};
        M = Model{};
        T = Trace{};
        roadZ = 1.0;
        Trailer_ArraysInit(td.get());
        td->ModelKind = TrailerMdl_Semi1Axle;
        td->nAxle = 1, td->nWheel = 2;
        td->StartCond.dz = 0.1, td->StartCond.dF = 5000;
        td->Fr1.t_0[2] = 1.0; // hitch at 1 m, axle travel 0
        tp.Coupling.t[0] = 120, tp.Coupling.t[1] = -4, tp.Coupling.t[2] = 1.0; // towing hitch
        for (int k = 0; k < 2; k++) {
            heads[k] = tTireHead{};
            heads[k].KinRollRadius = 0.48;
            td->Tire[k]->Model = &heads[k];
        }
        calc(&tp, td.get(), 0); // the kinematics of the design pose
        T = Trace{};
    }
    void TearDown() override
    {
        LogOutputHook = nullptr;
        Log_nError = nErrorSaved;
        SimCore.State = stateSaved;
    }
    void setLoad(double mass, double x)
    {
        tp.Load[0] = {mass, x, 0, 1.5};
        td->Load.mass = td->Load0.mass = mass;
        td->Load.weight = td->Load0.weight = -BDY_GRAVITY * mass;
        td->Load.pos[0] = td->Load0.pos[0] = x;
    }
};

// Kingpin and axle loads by the lever rule, the body level, the wheels rolling at the start
// speed; with and without extra loads.
TEST_F(TrailerStartCond, SettlesToTheLeverRuleAndRollsAtTheStartSpeed)
{
    struct Case {
        double loadMass, loadX;
    } cases[] = {{0, 0}, {1000, -2.0}, {4000, -6.0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.loadMass);
        SetUp();
        setLoad(c.loadMass, c.loadX);
        ASSERT_EQ(trailer_StaticCond_Run(&ops, &tp, td.get()), 0);
        EXPECT_EQ(tp.SimPhase, TrailerSP_Sim);
        EXPECT_EQ(td->HasLoads, 1);
        EXPECT_DOUBLE_EQ(td->Load.mass, c.loadMass);
        const double g = BDY_GRAVITY;
        const double moment = M.m * g * (M.xG - M.xA) + c.loadMass * g * (c.loadX - M.xA);
        const double kingpin = moment / (M.xH - M.xA);
        EXPECT_NEAR(hitchLoad(td.get()), kingpin, 0.005 * kingpin);
        // The kingpin on the towing hitch where it stands, at the road's height; the springs
        // carry the rest symmetrically.
        EXPECT_NEAR(td->Vhcl.Hitch.t_0[2], roadZ, 1e-12);
        EXPECT_NEAR(td->Hitch.t_0[0], 120, 1e-9);
        EXPECT_NEAR(td->Hitch.t_0[1], -4, 1e-9);
        const double axle = (M.m + c.loadMass) * g - kingpin;
        for (int k = 0; k < 2; k++)
            EXPECT_NEAR(M.ks * td->SuspMod[k].q0, axle / 2, 0.005 * axle / 2);
        EXPECT_NEAR(td->Fr1.r_zyx[0], 0, 1e-9);
        for (int k = 0; k < 2; k++) {
            EXPECT_NEAR(td->WheelAux[k]->rotv, 30 / 3.6 / 0.48, 1e-6);
            EXPECT_DOUBLE_EQ(td->WheelAux[k]->rotv, td->Tire[k]->IF.Rim_rotv);
        }
    }
}

// The towing hitch moves to the road height in steps of at most StartCond.dz.
TEST_F(TrailerStartCond, HitchSettlesInStepsOfDz)
{
    struct Case {
        double target, dz;
        std::vector<double> heights;
    } cases[] = {
        {1.25, 0.1, {1.0, 1.1, 1.2, 1.25}},
        {0.75, 0.1, {1.0, 0.9, 0.8, 0.75}},
        {1.25, 0.3, {1.0, 1.25}},
        {1.0, 0.1, {1.0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target);
        SetUp();
        roadZ = c.target;
        tp.Coupling.t[2] = c.target; // a flat road at height 0
        td->StartCond.dz = c.dz;
        ASSERT_EQ(trailer_StaticCond_Run(&ops, &tp, td.get()), 0);
        ASSERT_EQ(T.hitchZ.size(), c.heights.size());
        for (size_t i = 0; i < c.heights.size(); i++) EXPECT_NEAR(T.hitchZ[i], c.heights[i], 1e-12);
        // The kingpin went with it, below the towing hitch by the hitch spring's compression.
        const double kingpin = M.m * BDY_GRAVITY * (M.xG - M.xA) / (M.xH - M.xA);
        EXPECT_NEAR(td->Hitch.t_0[2], c.target - kingpin / M.kh, 1e-6);
    }
}

// 1000 kg of loads go on by -200 N per solve to -9800 N, then whole; without loads one solve.
TEST_F(TrailerStartCond, LoadsRampInStepsThenWhole)
{
    setLoad(1000, -2.0);
    ASSERT_EQ(trailer_StaticCond_Run(&ops, &tp, td.get()), 0);
    ASSERT_EQ(T.weights.size(), 50u);
    for (int i = 0; i < 49; i++) EXPECT_NEAR(T.weights[i], -200.0 * (i + 1), 1e-9);
    EXPECT_DOUBLE_EQ(T.weights.back(), -BDY_GRAVITY * 1000);

    SetUp();
    ASSERT_EQ(trailer_StaticCond_Run(&ops, &tp, td.get()), 0);
    ASSERT_EQ(T.weights.size(), 1u);
    EXPECT_EQ(T.weights[0], 0.0);
    EXPECT_EQ(td->HasLoads, 1);
}

// Refused steps, a road that cannot be found under the hitch and an error of the model end the
// start at once, phase End, the loads back on the trailer.
TEST_F(TrailerStartCond, FailuresEndTheStartAtOnce)
{
    struct Case {
        const char *name;
        double dz, dF;
        int (*settle)(const double *, int, int, double *);
        int failAt;
        const char *message; // part of the logged error
        int maxEvals;        // residual evaluations it may take before it ends
    } cases[] = {
        {"dz zero", 0, 5000, settleHeight, -1, "'StartCond.dz' has to be greater than 0", 0},
        {"dz negative", -0.1, 5000, settleHeight, -1, "'StartCond.dz' has to be greater than 0", 0},
        {"dF zero", 0.1, 0, settleHeight, -1, "'StartCond.dF' has to be greater than 0", 0},
        {"no road", 0.1, 5000, settleFails, -1, "road not found", 200},
        {"road height NaN", 0.1, 5000, settleNaN, -1, "not a number", 200},
        {"model error", 0.1, 5000, settleHeight, 3, "model failed", 200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        setLoad(1000, -2.0);
        roadZ = 1.25;
        td->StartCond.dz = c.dz, td->StartCond.dF = c.dF;
        ops.settleHeight = c.settle;
        T.failAt = c.failAt;
        EXPECT_EQ(trailer_StaticCond_Run(&ops, &tp, td.get()), -1);
        EXPECT_EQ(tp.SimPhase, TrailerSP_End);
        EXPECT_LE(trailer_StaticCond_nEval(), c.maxEvals);
        EXPECT_LE(T.hitchZ.size(), 1u); // never stepped toward a target
        EXPECT_DOUBLE_EQ(td->Load.mass, 1000);
        bool found = false;
        for (const LogCatch::tRec &r : LogCatch::Logged)
            found |= r.Text.find(c.message) != std::string::npos;
        EXPECT_TRUE(found);
    }
    ops.settleHeight = settleHeight;
}

// The core leaving the start while a trailer settles: -2, phase End.
TEST_F(TrailerStartCond, StateChangeReturnsMinusTwo)
{
    ops.calc = [](tTrailer *tp, tTrailerData *td, double dt) {
        SimCore.State += 1;
        return calc(tp, td, dt);
    };
    EXPECT_EQ(trailer_StaticCond_Run(&ops, &tp, td.get()), -2);
    EXPECT_EQ(tp.SimPhase, TrailerSP_End);
}

// Two trailers in the chain: the second hangs on the first's rear coupling and is solved
// against the first as it stands; its kingpin load goes to the first's rear coupling, the
// first's to the vehicle, each by its own lever rule.
TEST_F(TrailerStartCond, ChainHangsEachOnTheOneInFront)
{
    std::unique_ptr<tTrailerData> td1 = std::make_unique<tTrailerData>();
    tTrailer tp1{};
    Trailer_ArraysInit(td1.get());
    td1->TrailerNo = 1;
    td1->ModelKind = TrailerMdl_Semi1Axle;
    td1->nAxle = 1, td1->nWheel = 2;
    td1->StartCond = td->StartCond;
    td1->Fr1.t_0[2] = 1.0;
    for (int k = 0; k < 2; k++) td1->Tire[k]->Model = &heads[k];
    calc(&tp1, td1.get(), 0);
    tTrailer *const savedPub[2] = {Trailer_List[0], Trailer_List[1]};
    tTrailerData *const savedPriv[2] = {trailer_list[0], trailer_list[1]};
    const tVehicle savedVehicle = Vehicle;
    Trailer_List[0] = &tp, Trailer_List[1] = &tp1;
    trailer_list[0] = td.get(), trailer_list[1] = td1.get();
    Vehicle.Hitch.t[0] = 120, Vehicle.Hitch.t[1] = -4, Vehicle.Hitch.t[2] = 1.0;

    const int rc = trailer_StaticCond_Chain(&ops, 2);
    const double kingpin = M.m * BDY_GRAVITY * (M.xG - M.xA) / (M.xH - M.xA);
    EXPECT_EQ(rc, 0);
    EXPECT_NEAR(-Vehicle.Hitch.Frc[2], kingpin, 0.005 * kingpin);
    EXPECT_NEAR(-tp.Hitch2.Frc2Tr[2], kingpin, 0.005 * kingpin);
    EXPECT_NEAR(hitchLoad(td1.get()), kingpin, 0.005 * kingpin);
    EXPECT_NEAR(td1->Hitch.t_0[0], 120 + M.x2, 1e-6); // on the first's rear coupling
    EXPECT_NEAR(td1->Hitch.t_0[1], -4, 1e-6);
    EXPECT_EQ(tp1.SimPhase, TrailerSP_Sim);
    EXPECT_NEAR(VehicleTr[1].Fr1.t_0[0], tp1.Fr1.t[0], 1e-12);

    // The second failing fails the chain.
    td1->StartCond.dz = 0;
    EXPECT_EQ(trailer_StaticCond_Chain(&ops, 2), -1);

    Trailer_List[0] = savedPub[0], Trailer_List[1] = savedPub[1];
    trailer_list[0] = savedPriv[0], trailer_list[1] = savedPriv[1];
    Vehicle = savedVehicle;
    VehicleTr[0] = tVehicleTr{}, VehicleTr[1] = tVehicleTr{};
}

// A two-axle tractor on its springs, the fifth wheel c ahead of its rear axle: body height z
// and pitch about x = 0, heights z - x pitch.
struct Tractor {
    double m = 7000, xG = 2.2, I = 30000;  // [kg, m, kg m^2]
    double xF = 3.8, xR = 0.0, x5 = 0.5;   // front axle, rear axle, fifth wheel [m]
    double kF = 6e5, kR = 9e5;             // axle stiffness [N/m]
    double z = 1.0, pitch = 0, zpp = 0, pitchpp = 0;
    double hitchFrc[3] = {0, 0, 0};
    double ez[3] = {0, 0, 1};
    int phase = 0;
    double v = 0; // speed [m/s]
    double height(double x) const { return z - x * pitch; }
    double axleF() const { return kF * (1.0 - height(xF)); }
    double axleR() const { return kR * (1.0 - height(xR)); }
};
Tractor C;

int tractorCalc(double)
{
    const double FF = C.axleF(), FR = C.axleR(), Fh = C.hitchFrc[2];
    C.zpp = (FF + FR + Fh - C.m * BDY_GRAVITY) / C.m;
    C.pitchpp = (-C.xF * FF - C.xR * FR - C.x5 * Fh + C.m * BDY_GRAVITY * C.xG) / C.I;
    Vehicle.Hitch.t[0] = C.x5, Vehicle.Hitch.t[1] = 0, Vehicle.Hitch.t[2] = C.height(C.x5) + 0.2;
    return 0;
}

// The pair: the semitrailer started on the tractor held fixed, then both together; the tractor
// takes the kingpin load in steps of the smallest StartCond.dF, its axles share it by the lever
// rule about the fifth wheel.
TEST_F(TrailerStartCond, CombinedStartLoadsTheTractorByTheLeverRule)
{
    tTrailer *const savedPub = Trailer_List[0];
    tTrailerData *const savedPriv = trailer_list[0];
    const tVehicle savedVehicle = Vehicle;
    const double g = BDY_GRAVITY;
    const double kingpin = M.m * g * (M.xG - M.xA) / (M.xH - M.xA);
    struct Case {
        double dF;
        int skip;
        int nRamp; // car solves of the ramp: limits 0, dF, ... up to the first >= the kingpin load
    } cases[] = {
        {5000, 0, 1 + (int)std::ceil(kingpin / 5000)},
        {50000, 0, 2}, // the kingpin load fits the first step: limit 0, then dF
        {5000, 1, 0},  // skipped: nothing changes
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.dF);
        SetUp();
        C = Tractor{};
        Trailer_List[0] = &tp, trailer_list[0] = td.get();
        td->StartCond.dF = k.dF;
        td->StartCond.SkipCombined = k.skip;
        tractorCalc(0);
        roadZ = Vehicle.Hitch.t[2]; // the fifth wheel above a flat road at height 0
        ASSERT_EQ(trailer_StaticCond_Chain(&ops, 1), 0);
        const double axleF0 = C.axleF(), axleR0 = C.axleR();
        tCarStartIF car{};
        car.n = 2;
        car.q[0] = &C.z, car.q[1] = &C.pitch;
        car.qpp[0] = &C.zpp, car.qpp[1] = &C.pitchpp;
        car.calc = tractorCalc;
        car.hitchFrc = C.hitchFrc;
        car.ez = C.ez;
        car.phase = [](int p) { C.phase = p; };
        car.wheels = [](double v) {
            C.v = v;
            return 0;
        };
        for (int w = 0; w < 2; w++) td->WheelAux[w]->rotv = 0, td->Tire[w]->IF.Rim_rotv = 0;
        int nRamp = -1;
        ASSERT_EQ(trailer_CombinedStart(&ops, &car, 1, &nRamp), 0);
        EXPECT_EQ(nRamp, k.nRamp);
        if (k.skip) {
            EXPECT_EQ(C.axleF(), axleF0);
            EXPECT_EQ(C.axleR(), axleR0);
            continue;
        }
        EXPECT_EQ(tp.SimPhase, TrailerSP_Sim);
        EXPECT_EQ(C.phase, TrailerSP_Sim);
        EXPECT_NEAR(-C.hitchFrc[2], kingpin, 0.005 * kingpin);
        EXPECT_NEAR(hitchLoad(td.get()), kingpin, 0.005 * kingpin);
        const double front = (C.m * g * (C.xG - C.xR) + kingpin * (C.x5 - C.xR)) / (C.xF - C.xR);
        const double rear = C.m * g + kingpin - front;
        EXPECT_NEAR(C.axleF(), front, 0.005 * front);
        EXPECT_NEAR(C.axleR(), rear, 0.005 * rear);
        EXPECT_GT(C.axleR() - axleR0, 0.8 * kingpin); // the rear axle takes most of it
        // The kingpin still on the fifth wheel; both moving at the start speed, the trailer's
        // wheels rolling at it.
        EXPECT_NEAR(td->Hitch.t_0[0], Vehicle.Hitch.t[0], 1e-6);
        EXPECT_DOUBLE_EQ(C.v, 30 / 3.6);
        EXPECT_NEAR(td->Fr1.v_0[0], 30 / 3.6, 1e-9);
        for (int w = 0; w < 2; w++) EXPECT_NEAR(td->WheelAux[w]->rotv, 30 / 3.6 / 0.48, 1e-6);
    }
    Trailer_List[0] = savedPub, trailer_list[0] = savedPriv;
    Vehicle = savedVehicle;
    VehicleTr[0] = tVehicleTr{};
}

} // namespace

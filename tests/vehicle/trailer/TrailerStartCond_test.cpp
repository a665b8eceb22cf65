// Tests of the trailers' static start on a small model of a one-axle semitrailer
// (TrailerStartModel_TestUtil.h). Its equilibrium has closed forms (the lever rule), so the
// solves are checked by hand; the settling steps and the load ramp are read off the states the
// model is evaluated at.
#include "vehicle/trailer/Trailer_StartCond.h"

#include "core/num/Bdy.h"
#include "core/rt/SimCore.h"
#include "tests/common/LockCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/vehicle/trailer/TrailerStartModel_TestUtil.h"
#include "vehicle/Vehicle.h"
#include "vehicle/susp/Susp_KnC.h"
#include "vehicle/tire/Tire.h"
#include "vehicle/trailer/Trailer_Internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace trailerStartModel;

class TrailerStartCond : public ::testing::Test {
  protected:
    std::unique_ptr<tTrailerData> td = std::make_unique<tTrailerData>();
    tTrailer tp{};
    tTrailerStartOps ops{calc, tireCalc, settleHeight, towIn, place, 30 / 3.6, placeFailed};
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
        for (double &l : springL0) l = M.lS;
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

// Springs whose free length the start is to find (a spring without its l0): the design
// configuration's solve takes each one's free length in place of its carrier height, so that
// the trailer without its loads stands at its design heights, the carriers at travel 0 and the
// springs carrying the sprung weight less the kingpin's share, (m g - K) / 2 each; the loads then
// go on against the springs so found. The start that is given those free lengths ends where this
// one ends; the print-out at verbosity 4 gives each wheel's free length.
TEST_F(TrailerStartCond, ASpringWithoutItsFreeLengthGetsTheOneOfTheDesignConfiguration)
{
    struct Restore {
        int verbose = SimCore.Verbose;
        ~Restore() { SimCore.Verbose = verbose; }
    } restore;
    const double g = BDY_GRAVITY;
    const double kingpin = M.m * g * (M.xG - M.xA) / (M.xH - M.xA);
    const double l0 = M.lS + (M.m * g - kingpin) / 2 / M.ks;
    struct Case {
        double loadMass; // 1000 kg 2 m behind the kingpin: 2/7 of it on the axle
        double q0;       // the carriers' travel at the end
    } cases[] = {{0, 0}, {1000, 1000 * g * 2.0 / 7.0 / 2 / M.ks}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.loadMass);
        SetUp();
        SimCore.Verbose = 4;
        setLoad(c.loadMass, -2.0);
        for (int k = 0; k < 2; k++) {
            springL0[k] = 0; // the kind's free length before it is found
            td->FrcElWheel[k].Spring.CfgIF.StartCondParam = &springL0[k];
            td->SuspMod[k].FrcEl.Spring.SpringStartCond = 1;
            td->SuspMod[k].iTire = Susp_SuspId(4, 0, k);
        }
        ASSERT_EQ(trailer_StaticCond_Run(&ops, &tp, td.get()), 0);
        for (int k = 0; k < 2; k++) {
            EXPECT_NEAR(springL0[k], l0, 1e-9) << k;
            EXPECT_EQ(td->StartCond.SpringParam[k], &springL0[k]) << k;
            EXPECT_EQ(td->SuspMod[k].FrcEl.Spring.SpringStartCond, 0) << k << ": found once, kept";
            EXPECT_NEAR(td->SuspMod[k].q0, c.q0, 1e-9) << k;
        }
        EXPECT_NEAR(hitchLoad(td.get()), kingpin + c.loadMass * g * 5.0 / 7.0, 1e-3);
        std::vector<std::string> lines = LogCatch::take(LogKind_Info, false);
        int printed = 0;
        char expected[64];
        snprintf(expected, sizeof expected, "Trailer-SuspF-SpringParam: %8.4f\n", l0);
        for (const std::string &l : lines) printed += l.find(expected) != std::string::npos;
        EXPECT_EQ(printed, 2) << expected;

        // The start given those free lengths: the same pose, its print-out the same values.
        const double t0[3] = {td->Fr1.t_0[0], td->Fr1.t_0[1], td->Fr1.t_0[2]};
        const double r0[2] = {td->Fr1.r_zyx[0], td->Fr1.r_zyx[1]};
        SetUp();
        SimCore.Verbose = 4;
        setLoad(c.loadMass, -2.0);
        for (int k = 0; k < 2; k++) {
            springL0[k] = l0;
            td->FrcElWheel[k].Spring.CfgIF.StartCondParam = &springL0[k];
        }
        ASSERT_EQ(trailer_StaticCond_Run(&ops, &tp, td.get()), 0);
        for (int j = 0; j < 3; j++) EXPECT_NEAR(td->Fr1.t_0[j], t0[j], 1e-9) << j;
        for (int j = 0; j < 2; j++) EXPECT_NEAR(td->Fr1.r_zyx[j], r0[j], 1e-9) << j;
        for (int k = 0; k < 2; k++) {
            EXPECT_EQ(springL0[k], l0) << "a given free length stays";
            EXPECT_NEAR(td->SuspMod[k].q0, c.q0, 1e-9) << k;
        }
        lines = LogCatch::take(LogKind_Info, false);
        printed = 0;
        for (const std::string &l : lines) printed += l.find(expected) != std::string::npos;
        EXPECT_EQ(printed, 2);
    }
}

// Wheel k's spring start parameter is the one of the model that computes its spring: the force
// system's where it takes the springs, else the spring system's where one is used, else the
// wheel's own spring's; none beyond the trailer's wheels.
TEST(TrailerSpringStartParam, IsTheOneOfTheModelThatServesTheSpring)
{
    auto td = std::make_unique<tTrailerData>();
    td->nWheel = 4;
    double fs = 0, ss = 0, own = 0;
    td->FrcSystem.CfgIF.StartCondParam[3] = &fs;
    td->SpringSystem.CfgIF.StartCondParam[3] = &ss;
    td->FrcElWheel[3].Spring.CfgIF.StartCondParam = &own;
    struct Case {
        int fsActive, springsIncluded, ssActive;
        const double *param;
    } cases[] = {
        {1, 1, 1, &fs},  {1, 0, 1, &ss}, {1, 0, 0, &own}, {0, 1, 1, &ss}, {0, 0, 0, &own},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.fsActive << c.springsIncluded << c.ssActive);
        td->FrcSystem.Bufs.Active = c.fsActive;
        td->FrcSystem.CfgIF.SpringIncluded = c.springsIncluded;
        td->SpringSystem.Bufs.Active = c.ssActive;
        EXPECT_EQ(trailer_SpringStartParam(td.get(), 3), c.param);
    }
    td->FrcElWheel[4].Spring.CfgIF.StartCondParam = &own;
    EXPECT_EQ(trailer_SpringStartParam(td.get(), 4), nullptr) << "no wheel 4 on two axles";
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

// The start's print-outs, each where its setting asks for it (-c: the titles of the solves and
// what follows them; verbosity 4: the states and every residual evaluation) and nowhere else,
// on the model with 1000 kg of loads and the hitch settled from 1 m to 1.25 m in three steps of
// 0.1 m. The figures are the trailer's: the ramp's weights -200 N ... -9800 N, then the full
// load, the loads' places, the wheels' spins at 30 km/h on 0.48 m, the start pose.
TEST_F(TrailerStartCond, PrintOutsAppearAsTheirSettingsAsk)
{
    struct Restore {
        unsigned char print = AppStartInfo.PrintModel;
        int verbose = SimCore.Verbose;
        ~Restore() { AppStartInfo.PrintModel = print, SimCore.Verbose = verbose; }
    } restore;
    auto fmt = [](const char *f, auto... v) {
        char b[256];
        snprintf(b, sizeof b, f, v...);
        return std::string(b);
    };
    struct Case {
        int c, v;
    } cases[] = {{0, 0}, {1, 0}, {0, 4}, {1, 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "-c " << c.c << " verbosity " << c.v);
        SetUp();
        setLoad(1000, -2.0);
        roadZ = 1.25;
        tp.Coupling.t[2] = 1.25;
        AppStartInfo.PrintModel = c.c;
        SimCore.Verbose = c.v;
        ASSERT_EQ(trailer_StaticCond_Run(&ops, &tp, td.get()), 0);
        ASSERT_EQ(T.weights.size(), 50u);
        // The log's information lines, without the two tabs that lead each.
        std::vector<std::string> lines = LogCatch::take(LogKind_Info, false);
        for (std::string &l : lines)
            if (l.rfind("\t\t", 0) == 0) l.erase(0, 2);
        auto count = [&](const std::string &head, bool whole = true) {
            int n = 0;
            for (const std::string &l : lines) n += whole ? l == head : l.rfind(head, 0) == 0;
            return n;
        };
        auto last = [&](const std::string &head) {
            std::string found;
            for (const std::string &l : lines)
                if (l.rfind(head, 0) == 0) found = l;
            return found;
        };
        const bool C = c.c != 0, V = c.v >= 4;
        const std::string state = std::to_string(SimCore.State);
        // Titles before the solves (-c).
        EXPECT_EQ(count("*** Trailer SP PrepModel (KO): glsModelKO\n"), C ? 1 : 0);
        EXPECT_EQ(count("*** Trailer SP PrepModel (KO) (settled): glsLoadRes\n"), C ? 3 : 0);
        EXPECT_EQ(count("*** Trailer SP PrepModel: glsLoadRes\n"), C ? 50 : 0);
        EXPECT_EQ(count("*** Trailer: glsTireSlip SP PrepWhlPlane, " + state + "\n"), C ? 1 : 0);
        EXPECT_EQ(count("*** Trailer: SP PrepOrientation, glsModel, " + state + "\n"), C ? 1 : 0);
        EXPECT_EQ(count("*** Trailer: SP PrepWhlRoad, glsTireSlip, " + state + "\n"), C ? 1 : 0);
        // The ramp's steps (-c or verbosity 4), with the weight each step put on.
        EXPECT_EQ(count("G=", false), C || V ? 50 : 0);
        EXPECT_EQ(count("Hitch2Car.Frc.z: ", false), C || V ? 50 : 0);
        if (C || V) {
            for (int i = 0; i < 50; i++) EXPECT_EQ(count(fmt("G=%8.1f i=%4d Trailer: ", T.weights[i], i + 1), false), 1) << i;
        }
        // The coordinates after each ramp step and after the start position (-c); the last one
        // is the start pose the trailer keeps (the wheel solve after it moves no body).
        EXPECT_EQ(count("nIteration: ", false), C ? 51 : 0);
        EXPECT_EQ(count("Trailer txyz,rxyz: ", false), C ? 51 : 0);
        EXPECT_EQ(count("C tz:", false), C ? 51 : 0);
        if (C) {
            const tFrameMotion &f = td->Fr1;
            EXPECT_EQ(last("Trailer txyz,rxyz: "),
                      fmt("Trailer txyz,rxyz: %+8g %+8g %+8g   %+8g %+8g %+8g -> ", f.t_0[0], f.t_0[1], f.t_0[2], f.r_zyx[0],
                          f.r_zyx[1], f.r_zyx[2]) +
                          fmt("%+8g %+8g %+8g  %+8g %+8g %+8g\n", f.a_0[0], f.a_0[1], f.a_0[2], f.ra_zyx[0], f.ra_zyx[1],
                              f.ra_zyx[2]));
            const tSuspMod *m = td->SuspMod;
            EXPECT_EQ(last("C tz:"), fmt("C tz:            %+8g %+8g -> %+8g %+8g \n", m[0].q0, m[1].q0, m[0].q0pp, m[1].q0pp));
            EXPECT_NEAR(f.t_0[0], 120, 1e-6) << "the kingpin on the towing hitch";
        }
        // The loads' places after the ramp (-c): the load 2 m behind Fr1's origin, no trim load.
        const std::string load = "Load:             " + fmt("%10g m    %10g m    %10g m  earthfixed\n", -2.0, 0.0, 0.0);
        EXPECT_EQ(count(load), C ? 1 : 0);
        EXPECT_EQ(count("TrimLoad:         not defined\n"), C ? 1 : 0);
        // The wheels after their solves (-c), without slip: on the plane the model's body stands
        // (the wheels at rest), on the road it moves at 30 km/h (30 / 3.6 / 0.48 rad/s).
        std::vector<std::string> wheels;
        for (const std::string &l : lines)
            if (l.find("TireRim rotv:  ") != std::string::npos) wheels.push_back(l.substr(l.find("TireRim rotv:  ") + 15));
        ASSERT_EQ(wheels.size(), C ? 2u : 0u);
        for (size_t i = 0; i < wheels.size(); i++) {
            double rotv[2], slip[2];
            ASSERT_EQ(std::sscanf(wheels[i].c_str(), "%lf %lf  Tire slip:  %lf %lf", &rotv[0], &rotv[1], &slip[0], &slip[1]), 4)
                << wheels[i];
            for (int k = 0; k < 2; k++) {
                EXPECT_NEAR(rotv[k], i == 0 ? 0 : 30 / 3.6 / 0.48, 5e-3) << wheels[i]; // four digits printed
                EXPECT_EQ(slip[k], td->Tire[k]->IF.Slp);
            }
        }
        // The states under their titles (verbosity 4; the start position also with -c), each with
        // its body equations.
        EXPECT_EQ(count("*** Trailer: After PrepModel - hitch in design config\n"), V ? 1 : 0);
        EXPECT_EQ(count("*** Trailer: After PrepModel - hitch settled\n"), V ? 1 : 0);
        EXPECT_EQ(count("*** Trailer: Trailer with extra loads\n"), V ? 1 : 0);
        EXPECT_EQ(count("*** Trailer: Equilibrium for wheels\n"), V ? 2 : 0);
        EXPECT_EQ(count("*** Trailer: Trailer in start position on the road (before static cond.)\n"), C || V ? 1 : 0);
        EXPECT_EQ(count("*** Trailer: Trailer in start position on the road\n"), C || V ? 1 : 0);
        EXPECT_EQ(count("Trailer: A * qpp = B:\n"), (V ? 5 : 0) + (C || V ? 2 : 0));
        // Every residual evaluation (verbosity 4): the first one at the start increments 1e-5 of
        // the six unknowns of the design configuration.
        int nRes = 0;
        std::string first;
        for (const std::string &l : lines)
            if (l.size() > 6 && l.compare(3, 4, ": x:") == 0) {
                if (nRes++ == 0) first = l;
            }
        EXPECT_EQ(nRes, V ? trailer_StaticCond_nEval() : 0);
        if (V) {
            EXPECT_EQ(first.rfind("  1: x: +1.00e-05  +1.00e-05  +1.00e-05  +1.00e-05  +1.00e-05  +1.00e-05  f: ", 0), 0u)
                << first;
        }
    }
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

// A failure from the placement on (the placement itself, a tire off the road in the wheels'
// solve there) names the keys that placed the trailer, once; one before it (in the load ramp),
// and the core leaving the start after it, do not.
TEST_F(TrailerStartCond, AFailureOnTheRoadNamesTheKeysThatPlacedIt)
{
    struct Case {
        const char *name;
        int (*place)(tTrailer *, tTrailerData *);
        void (*tire)(tTrailer *, tTrailerData *, int, int);
        int (*model)(tTrailer *, tTrailerData *, double);
        int rc, named;
    } cases[] = {
        {"placement off the road",
         [](tTrailer *, tTrailerData *) {
             LogErrF(EC_Init, "no road there");
             return -1;
         },
         tireCalc, calc, -1, 1},
        {"tire off the road",
         place,
         [](tTrailer *tp, tTrailerData *td, int k, int twin) {
             if (tp->SimPhase == TrailerSP_PrepWhlRoad) LogErrF(EC_Init, "tire not on the road");
             tireCalc(tp, td, k, twin);
         },
         calc, -1, 1},
        {"model error in the ramp", place, tireCalc,
         [](tTrailer *tp, tTrailerData *td, double dt) {
             if (tp->SimPhase == TrailerSP_PrepModel) LogErrF(EC_Init, "model failed");
             return calc(tp, td, dt);
         },
         -1, 0},
        {"start left after the placement", place, tireCalc,
         [](tTrailer *tp, tTrailerData *td, double dt) {
             if (tp->SimPhase == TrailerSP_PrepOrientation) SimCore.State = SCState_Idle;
             return calc(tp, td, dt);
         },
         -2, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        SimCore.State = SCState_Start;
        ops.place = c.place, ops.tireCalc = c.tire, ops.calc = c.model;
        EXPECT_EQ(trailer_StaticCond_Run(&ops, &tp, td.get()), c.rc);
        EXPECT_EQ(tp.SimPhase, TrailerSP_End);
        EXPECT_EQ(T.nPlaceFailed, c.named);
        SimCore.State = stateSaved;
    }
    ops.place = place, ops.tireCalc = tireCalc, ops.calc = calc;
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

// The tractor C as the combined start sees it.
tCarStartIF tractorIF()
{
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
    return car;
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
        const tCarStartIF car = tractorIF();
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

// Whether the trailer's stand-in model runs (its trace takes memory, the start's own does not).
bool InModel = false;

// The combined start while memory runs out, the stand-in allocator failing the n-th allocation
// of the start (its model's trace aside) for every n up to what the whole start takes: the start
// fails with one error saying that the solve had no memory, or it reaches the balance of a start
// with memory (the kingpin load by the lever rule); never an uncaught std::bad_alloc.
TEST_F(TrailerStartCond, ACombinedStartWithoutMemoryFailsSayingSo)
{
    if (!lockCountingWorks()) GTEST_SKIP() << "the sanitizer's allocator is in charge: no stand-in allocator";
    tTrailer *const savedPub = Trailer_List[0];
    tTrailerData *const savedPriv = trailer_list[0];
    const tVehicle savedVehicle = Vehicle;
    const double kingpin = M.m * BDY_GRAVITY * (M.xG - M.xA) / (M.xH - M.xA);
    // which solve ran out: the trailer's (3), the car's (1) or both together (4)
    auto said = [](int which) {
        return "Calculating equilibrium state for car & trailer (" + std::to_string(which) +
               ") in start position failed: out of memory\n";
    };
    int failed = 0;
    for (long n = 0;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        SetUp();
        C = Tractor{};
        Trailer_List[0] = &tp, trailer_list[0] = td.get();
        tractorCalc(0);
        roadZ = Vehicle.Hitch.t[2];
        ASSERT_EQ(trailer_StaticCond_Chain(&ops, 1), 0);
        const tCarStartIF car = tractorIF();
        tTrailerStartOps traced = ops;
        traced.calc = [](tTrailer *t, tTrailerData *d, double dt) {
            InModel = true;
            const int r = calc(t, d, dt);
            InModel = false;
            return r;
        };
        const int nError = Log_nError;
        lockCountBegin([] { return !InModel; });
        lockCountFailAllocAt(n);
        const int rc = trailer_CombinedStart(&traced, &car, 1, nullptr);
        const long allocs = lockCountEnd().Allocs;
        const std::vector<std::string> errors = LogCatch::take(LogKind_Err, false);
        if (rc != 0) {
            ++failed;
            EXPECT_EQ(rc, -1);
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_TRUE(errors[0] == said(3) || errors[0] == said(1) || errors[0] == said(4)) << errors[0];
            EXPECT_EQ(Log_nError, nError + 1);
            EXPECT_EQ(tp.SimPhase, TrailerSP_End);
            EXPECT_EQ(C.phase, TrailerSP_End);
        } else {
            EXPECT_TRUE(errors.empty());
            EXPECT_NEAR(-C.hitchFrc[2], kingpin, 0.005 * kingpin);
            EXPECT_EQ(C.phase, TrailerSP_Sim);
        }
        if (n >= allocs) break; // no allocation failed: every one was tried
    }
    EXPECT_GT(failed, 0);
    Trailer_List[0] = savedPub, trailer_list[0] = savedPriv;
    Vehicle = savedVehicle;
    VehicleTr[0] = tVehicleTr{};
}

} // namespace

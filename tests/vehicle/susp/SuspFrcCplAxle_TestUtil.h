// Fixture of the force-coupled axle kinds' tests: the axle kind's fixture on an example axle of
// its place (the front one unless told), its maps on a coarse grid, a test run of 1 s read with the
// simulation idle (the test run the fixture found is put back at the end), and the interface
// records of a body at rest.
#pragma once

#include "tests/common/SmallStack_TestUtil.h"
#include "tests/vehicle/susp/SuspAxle_TestUtil.h"

#include "vehicle/records/SuspMBSRecords.h"
#include "vehicle/susp/Susp_KnC.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

// fn() on a thread of its own whose stack holds bytes (a thread's own bound, as `ulimit -s` sets
// the main thread's): fn's answer, false when no such thread could be made. A frame beyond the
// stack ends the process by SIGSEGV: run it in a death test's child.
template <class F>
bool onStackOf(size_t bytes, F fn)
{
    return runOnSmallStack(bytes, [&] { return fn() ? 1 : 0; }) == 1;
}

// Every body a force-coupled axle moves, with its mass at its design centre: each side's wheel,
// then the bodies parts(half) lists of that side's half.
template <class tModel, class tParts>
std::vector<const tBdy *> FrcCplAxleBodies(const tModel *m, tParts parts)
{
    std::vector<const tBdy *> l;
    for (int s = 0; s < 2; s++) {
        l.push_back(&m->Side[s].Wheel);
        for (const tBdy *b : parts(s == 0 ? m->L : m->R)) l.push_back(b);
    }
    return l;
}

// What a force-coupled axle told the vehicle of its own bodies at its New (cfg.OwnBodies) is the
// bodies of list together, each at its design centre: their summed mass, their centre of mass
// and the trace of the inertia about it (the sum of each body's diagonal, the wheels' spin
// moments left out as the equations leave them, and of 2 m d^2 over the bodies at their
// distances d from that centre: a trace that no body's turn in its frame changes).
inline void expectOwnBodies(const tSuspKnC_CfgIF &cfg, const std::vector<const tBdy *> &list,
                            const std::vector<const tBdy *> &wheels)
{
    double m = 0, mx[3] = {0, 0, 0};
    for (const tBdy *b : list) {
        m += b->mass;
        for (int i = 0; i < 3; i++) mx[i] += b->mass * b->pos[i];
    }
    const tBdy &o = cfg.OwnBodies;
    ASSERT_GT(m, 0.0);
    EXPECT_NEAR(o.mass, m, 1e-12 * m);
    EXPECT_NEAR(o.weight, -BDY_GRAVITY * m, 1e-9 * m);
    double trace = 0;
    for (const tBdy *b : list) {
        const bool wheel = std::find(wheels.begin(), wheels.end(), b) != wheels.end();
        trace += b->I[0][0] + (wheel ? 0.0 : b->I[1][1]) + b->I[2][2];
        double d2 = 0;
        for (int i = 0; i < 3; i++) d2 += (b->pos[i] - mx[i] / m) * (b->pos[i] - mx[i] / m);
        trace += 2 * b->mass * d2;
    }
    for (int i = 0; i < 3; i++) EXPECT_NEAR(o.pos[i], mx[i] / m, 1e-12) << i;
    EXPECT_NEAR(o.I[0][0] + o.I[1][1] + o.I[2][2], trace, 1e-9 * trace);
}

template <class tModel, tModel *(*New)(tInfo *, tSuspKnC_CfgIF *), void (*Delete)(tModel *)>
class SuspFrcCplAxleTest : public SuspAxleTest<tModel, New, Delete> {
    using Base = SuspAxleTest<tModel, New, Delete>;

  protected:
    // example: the axle's parameter text; smallGrid: the lines that make its maps coarse.
    SuspFrcCplAxleTest(const std::string &example, const char *smallGrid,
                       const suspaxle_test::tAxlePlace &place = suspaxle_test::FrontAxle)
        : Base(example, place), smallGrid(smallGrid)
    {
    }
    void SetUp() override
    {
        Base::SetUp();
        savedTR = SimCore.TestRunInf;
        SimCore.State = SCState_Idle;
        SimCore.TestRunInf = this->info("TStop = 1\n");
    }
    void TearDown() override
    {
        SimCore.TestRunInf = savedTR;
        Base::TearDown();
    }
    // The example axle on the coarse grid with the lines of extra in place of its own lines of
    // those keys.
    std::string edited(const std::string &extra) const
    {
        return Base::edited(std::string(smallGrid) + extra);
    }
    virtual tModel *make(const std::string &extra = "") { return this->makeFrom(edited(extra)); }
    // Each case's lines refuse the axle with one error, which holds the case's message.
    struct tRefusal {
        const char *extra;
        const char *msg;
    };
    void expectRefused(std::initializer_list<tRefusal> cases)
    {
        for (const tRefusal &c : cases) {
            SCOPED_TRACE(c.extra);
            EXPECT_EQ(make(c.extra), nullptr);
            const std::vector<std::string> e = this->errors();
            EXPECT_EQ(e.size(), 1u);
            if (e.empty()) continue; // the next case on its own
            EXPECT_NE(e[0].find(c.msg), std::string::npos) << e[0];
        }
    }
    // The Jacobian at the first sub-step, at every one with "JacobiOversampling" 1 (other values
    // act as 0), never in StartSim: one sub-step of m by step(m, L, R, h, last, index) in each
    // case, whether it took a Jacobian told by a mark in its first entry; computed(m) checks one
    // that it took.
    template <class tStep, class tCheck>
    void expectJacobianSchedule(tModel *m, tStep step, tCheck computed)
    {
        const struct {
            int jo, index, state;
            bool computed;
        } cases[] = {{0, 0, SCState_Simulate, true},  {0, 2, SCState_Simulate, false},
                     {1, 2, SCState_Simulate, true},  {2, 2, SCState_Simulate, false},
                     {2, 0, SCState_Simulate, true},  {1, 0, SCState_StartSim, false},
                     {0, 0, SCState_StartLastCycle, true}};
        for (const auto &c : cases) {
            m->JacobiOversampling = c.jo;
            SimCore.State = static_cast<tSimCoreState>(c.state);
            const double mark = 12345.0;
            m->JacQ_q[0] = mark;
            tIF f = atRest(m);
            step(m, &f.L, &f.R, 1e-5, 0, c.index);
            EXPECT_EQ(m->JacQ_q[0] != mark, c.computed)
                << c.jo << " " << c.index << " " << c.state;
            if (c.computed) computed(m);
        }
        SimCore.State = SCState_Idle;
    }
    // On the map path (dt 0) of m, made with its reference point off the body frame's origin,
    // the load comes from the map, which at the design is the static evaluation's (step: a
    // sub-step of length 0); the main side carries it, Frc_1 = Frc_Susp and
    // Trq_1 = Trq_Susp - r x Frc_Susp, the other side nothing; no rates against the body yet.
    template <class tStep, class tCalc>
    void expectMapPathAndReferencePointRule(tModel *m, tStep step, tCalc calc)
    {
        tIF s = atRest(m);
        step(m, &s.L, &s.R, 0.0, 1, 0);
        double stat[6];
        memcpy(stat, m->Frc_Susp, sizeof(double) * 3);
        memcpy(stat + 3, m->Trq_Susp, sizeof(double) * 3);
        tIF f = atRest(m);
        ASSERT_EQ(calc(m, &f.L, &f.R, 0.0), 0);
        const double *r = m->RefPointInputSystem, *Fs = f.L.FrcCpl.AF.Frc_Susp,
                     *Ts = f.L.FrcCpl.AF.Trq_Susp;
        const double rxF[3] = {r[1] * Fs[2] - r[2] * Fs[1], r[2] * Fs[0] - r[0] * Fs[2],
                               r[0] * Fs[1] - r[1] * Fs[0]};
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(Fs[i], stat[i], 1e-6 * std::fabs(stat[2])) << i;
            EXPECT_NEAR(Ts[i], stat[3 + i], 1e-6 * std::fabs(stat[2])) << i;
            EXPECT_EQ(f.L.FrcCpl.AF.Frc_1[i], Fs[i]);
            EXPECT_NEAR(f.L.FrcCpl.AF.Trq_1[i], Ts[i] - rxF[i], 1e-9 * std::fabs(Fs[2]));
            EXPECT_EQ(f.R.FrcCpl.AF.Frc_1[i], 0.0);
        }
        EXPECT_NE(rxF[1], 0.0);
        for (int k = 0; k < SuspKin_n; k++) EXPECT_EQ(f.L.FrcCpl.Kin_Comp[k], 0.0);
        EXPECT_EQ(m->AFValid, 0);
    }
    // The car's start asks the axle's answer from its static solve under the tires' loads
    // (StartSolve 1, both contact frames on Fr0) at the design: with a side force of 10 kN on
    // each carrier that answer stands; with the side force noBalance [N], far beyond what its
    // joints and bushings can hold, or with one that is not a number there is no balance, and
    // the cycle fails (-1) with one error that names the kind, the axle and the residual the
    // solve was left at, so that the car's start fails (it fails on any error logged in it)
    // instead of running from that state.
    template <class tCalc>
    void expectStartStateWithoutBalanceFails(tCalc calc, const char *kind, const char *axle,
                                             double noBalance)
    {
        const std::string head = std::string("1: Calculating ") + kind +
                                 " start state under the tires' loads failed(nIter=";
        const std::string at = std::string("(axle ") + axle + ", residual ";
        const struct {
            double fy;
            bool balanced;
        } cases[] = {{1e4, true}, {noBalance, false}, {NAN, false}};
        for (const auto &c : cases) {
            SCOPED_TRACE(c.fy);
            tModel *m = make();
            ASSERT_NE(m, nullptr);
            tIF f = atRest(m);
            tMBSTireRef ref[2]{};
            for (int s = 0; s < 2; s++) {
                tSuspKnC_IF &o = s == 0 ? f.L : f.R;
                for (int i = 0; i < 3; i++) ref[s].C[i][i] = 1.0;
                o.FrcCpl.TireRef = &ref[s];
                o.FrcCpl.StartSolve = 1;
                o.Frc2WC[1] = c.fy; // a side force: both the same way
            }
            SimCore.State = SCState_StartSim;
            const int rc = calc(m, &f.L, &f.R, 0.0);
            SimCore.State = SCState_Idle;
            const std::vector<std::string> e = this->errors();
            if (c.balanced) {
                EXPECT_EQ(rc, 0);
                EXPECT_TRUE(e.empty()) << e.front();
                continue;
            }
            EXPECT_EQ(rc, -1);
            ASSERT_EQ(e.size(), 1u);
            EXPECT_EQ(e[0].rfind(head, 0), 0u) << e[0];
            const size_t p = e[0].find(at);
            ASSERT_NE(p, std::string::npos) << e[0];
            const std::string res = e[0].substr(p + at.size());
            // A residual far above the solve's bound, or none where the bodies could not be
            // placed at all (a force that is not a number leaves none); then what was not
            // found, and the axle's file.
            if (res.rfind("not a number:", 0) != 0) {
                EXPECT_TRUE(std::isfinite(c.fy)) << e[0];
                EXPECT_GT(std::strtod(res.c_str(), nullptr), 1.0) << e[0];
            }
            EXPECT_NE(res.find(": no equilibrium of its bodies found under the tires' loads, "
                               "file '(memory block)')"),
                      std::string::npos)
                << e[0];
        }
    }
    // The axle starts (its New: start solution, maps, the Jacobian at the design) and runs
    // cycles at rest by calc on a thread of a 48 kB stack, within what a user's `ulimit -s 64`
    // leaves a model below the program's own frames: in a child process (a death test), so
    // that a stack it overflows fails the test, not the test program.
    template <class tCalc>
    void expectStartsAndRunsOnASmallStack(tCalc calc, const std::string &extra = "")
    {
        const std::string style = GTEST_FLAG_GET(death_test_style);
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_EXIT(
            {
                const bool ran = onStackOf(48 * 1024, [&] {
                    tModel *m = make(extra);
                    if (m == nullptr) return false;
                    tIF f = atRest(m);
                    SimCore.State = SCState_Simulate;
                    bool ok = true;
                    for (int k = 0; k < 3; k++) ok = ok && calc(m, &f.L, &f.R, SimCore.DeltaT) == 0;
                    SimCore.State = SCState_Idle;
                    return ok;
                });
                std::_Exit(ran ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
        GTEST_FLAG_SET(death_test_style, style);
    }
    // Interface records of a body at rest with its frame on the global one.
    struct tIF {
        tSuspKnC_IF L{}, R{};
    };
    static tIF atRest(const tModel *m)
    {
        tIF f;
        for (int i = 0; i < 3; i++) {
            f.L.FrcCpl.AF.t_0[i] = m->RefPointInputSystem[i];
            f.L.FrcCpl.AF.Tr2Fr0[i][i] = 1.0;
        }
        return f;
    }

  private:
    const char *smallGrid;
    tInfo *savedTR = nullptr;
};

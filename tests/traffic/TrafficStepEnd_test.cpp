// How the maneuver steps of a traffic object end while it drives: a time limit at the first step
// whose progress lies within half a cycle of it (either side), and end conditions that fail to
// evaluate, which count as false (the step goes on to its limit) and are reported once for their
// object and step however many cycles they fail in, so that one faulty expression neither floods
// the log nor silences the same fault of another step or another object.
#include "traffic/TrafficSteps.h"

#include "core/expr/UDF.h"
#include "core/num/ObjectId.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/TrafficObj.h"
#include "driver/manctrl/ManCtrl.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "traffic/TrafficMan.h"
#include "traffic/TrafficRoadPos.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double Dt = 0.001;

// The position update of the test: the commanded speed integrated along a straight road.
int integrate(tTrafficObj *pub, tTrafficObjPriv *priv, int)
{
    pub->Distance += priv->PathVel * Dt;
    pub->sRoad += priv->PathVel * Dt;
    pub->LongVel = priv->PathVel;
    return 0;
}

// One object on its route at 10 m/s with one maneuver of constant-speed steps of 1 s each, the
// end conditions given (nullptr: none).
struct Obj {
    tTrafficObj pub{};
    tTrafficObjPriv priv{};
    tTrafficMotion m{};
    tTrafficMan man{};
    std::vector<tTrafficManStep> steps;

    Obj(int trfId, const std::vector<const char *> &endConds)
    {
        pub.TrfId = trfId;
        pub.ObjId = ObjId_TrafficBase + trfId; // as the store numbers object trfId
        pub.State = 1;
        pub.RouteObjId = 1;
        pub.MotionKind = TrfMotion_Course;
        std::snprintf(pub.Name, sizeof pub.Name, "T%02d", trfId);
        priv.Motion = &m;
        priv.Routing.Kind = TrfRouting_Route;
        priv.ObjTime = SimCore.Time;
        m.StepTime = Dt;
        m.TreatAtEnd = TrfTreatAtEnd_FreezeVel;
        m.sRouteCtrl = {1, 1, 0, 1.55, 1.75};
        m.LongManIdx = m.LatManIdx = m.LongStepIdx = m.LatStepIdx = TrfMan_NoneActive;
        m.LongStepIdxQu = m.LatStepIdxQu = TrfMan_NoneActive;
        steps.resize(endConds.size() + 1); // and a last step without limit
        for (size_t k = 0; k < steps.size(); k++) {
            tTrafficManStep &s = steps[k];
            s.LongKind = TrfLong_a;
            s.LimitKind = TrfLimit_t;
            s.LimitValue = k < endConds.size() ? 1.0 : TrfLimit_None;
            s.Visib = 1;
            s.LongSupKind = s.LatSupKind = TrfSup_Off;
            if (k < endConds.size() && endConds[k] != nullptr) {
                EXPECT_EQ(UDF_Compile(&s.EndCond, endConds[k], "EndCond"), 0);
            }
        }
        man.nLongSteps = static_cast<int>(steps.size());
        man.LongSteps = steps.data();
        m.Man = &man;
        m.nMan = 1;
        m.ManCtrl = ManCtrl_New((std::string(pub.Name) + " Maneuver").c_str());
        tManSMParam p{};
        p.MaxExec = 1;
        p.Domain = ManDomain_Long;
        EXPECT_EQ(ManCtrl_AddManeuver(m.ManCtrl, &p), 0);
        pub.StartVelocity = 10.0;
        priv.PathVel = m.LongVelBase = m.HeldVel = pub.LongVel = 10.0;
    }
    ~Obj()
    {
        for (auto &s : steps) UDF_Free(s.EndCond), UDF_Free(s.Cmds);
        UDF_Free(man.StartCond);
        UDF_Free(man.EndCond);
        ManCtrl_Delete(m.ManCtrl);
    }
    Obj(const Obj &) = delete;
    Obj &operator=(const Obj &) = delete;
};

class TrafficStepEndTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_GE(LogInitSingleThread(LOG_BUFFER_NAME), 0);
        LogCatch::start();
        savedDt = SimCore.DeltaT;
        savedTime = SimCore.Time;
        SimCore.DeltaT = Dt;
        SimCore.Time = 10.0;
        savedHook = Traffic_PosUpdateFunc;
        Traffic_PosUpdateFunc = integrate;
    }
    void TearDown() override
    {
        objs.clear();
        Traffic_PosUpdateFunc = savedHook;
        SimCore.DeltaT = savedDt;
        SimCore.Time = savedTime;
        LogOutputHook = nullptr;
    }
    Obj &add(int trfId, const std::vector<const char *> &endConds)
    {
        objs.push_back(std::make_unique<Obj>(trfId, endConds));
        return *objs.back();
    }
    // n cycles of every object.
    void cycles(int n)
    {
        for (int i = 0; i < n; ++i) {
            SimCore.Time += Dt;
            for (auto &o : objs) {
                o->priv.ObjTime += Dt;
                ASSERT_EQ(trafficObj_CalcPosWithManeuver(&o->pub, &o->priv), 0);
            }
        }
    }
    // The warnings logged so far (and forgotten), their line ends dropped.
    static std::vector<std::string> warnings()
    {
        std::vector<std::string> w = LogCatch::take(LogKind_Warn, false);
        for (auto &t : w)
            while (!t.empty() && t.back() == '\n') t.pop_back();
        return w;
    }
    static long countStarting(const std::vector<std::string> &w, const std::string &head)
    {
        return std::count_if(w.begin(), w.end(),
                             [&](const std::string &t) { return t.rfind(head, 0) == 0; });
    }

    std::vector<std::unique_ptr<Obj>> objs;
    double savedDt = 0, savedTime = 0;
    tTrfPosUpdateFunc savedHook = nullptr;
};

// The step starts with progress 0 in the first cycle; cycle c has progress (c - 1) ms, and the
// step ends in the first cycle with (c - 1) ms + 0.5 ms >= limit.
TEST_F(TrafficStepEndTest, TimeLimitEndsWithinHalfACycle)
{
    const struct {
        double limit;
        int endCycle;
    } cases[] = {
        {1.9994, 2000}, // 1.999 s + 0.5 ms passes it
        {1.9996, 2001}, // 1.999 s + 0.5 ms stays short: 2.000 s
        {2.0, 2001},
        {2.0004, 2001}, // 2.000 s lies 0.4 ms short, within half a cycle
        {2.0006, 2002},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.limit);
        objs.clear();
        Obj &o = add(3, {nullptr});
        o.steps[0].LimitValue = c.limit;
        int n = 0;
        while (o.m.LongStepIdx <= 0 && n < 3000) {
            cycles(1);
            ++n;
        }
        EXPECT_EQ(n, c.endCycle);
        EXPECT_EQ(o.m.LongStepIdx, 1);
    }
    EXPECT_TRUE(warnings().empty());
}

// Two steps of one object whose end conditions fail (each evaluates to 1 while it reports an
// unknown variable) and a good step between them: every step runs its full second and each
// faulty one is reported once, by its own index.
TEST_F(TrafficStepEndTest, EachFailingStepOfAnObjectIsReportedOnce)
{
    Obj &o = add(3, {"NoSuch.TrfA + 1", "1 < 0", "NoSuch.TrfB + 1"});
    cycles(1);
    ASSERT_EQ(o.m.LongStepIdx, 0);
    const std::array<int, 3> idxAfter = {1, 2, 3};
    for (int k = 0; k < 3; k++) {
        SCOPED_TRACE(k);
        cycles(999);
        EXPECT_EQ(o.m.LongStepIdx, k) << "counts as false: not ended before its limit";
        cycles(1);
        EXPECT_EQ(o.m.LongStepIdx, idxAfter[static_cast<size_t>(k)]) << "ended by its 1 s";
    }
    EXPECT_NEAR(o.pub.Distance, 10.0 * 3.001, 1e-6) << "10 m/s throughout";
    const std::vector<std::string> w = warnings();
    EXPECT_EQ(w.size(), 2u) << ::testing::PrintToString(w);
    EXPECT_EQ(countStarting(w, "Traffic object 3: end condition of longitudinal step 0 in "
                               "maneuver 0 failed to evaluate"),
              1)
        << ::testing::PrintToString(w);
    EXPECT_EQ(countStarting(w, "Traffic object 3: end condition of longitudinal step 2 in "
                               "maneuver 0 failed to evaluate"),
              1)
        << ::testing::PrintToString(w);
}

// The same faulty step in two objects: one warning for each, naming its object; an object whose
// end condition evaluates ends its step at once and says nothing.
TEST_F(TrafficStepEndTest, TheSameFaultInTwoObjectsIsReportedForEach)
{
    Obj &a = add(1, {"NoSuch.TrfC + 1"});
    Obj &b = add(2, {"NoSuch.TrfC + 1"});
    Obj &c = add(4, {"0 + 1"});
    cycles(500);
    EXPECT_EQ(a.m.LongStepIdx, 0);
    EXPECT_EQ(b.m.LongStepIdx, 0);
    EXPECT_EQ(c.m.LongStepIdx, 1) << "its end condition holds";
    const std::vector<std::string> w = warnings();
    EXPECT_EQ(w.size(), 2u) << ::testing::PrintToString(w);
    for (int id : {1, 2})
        EXPECT_EQ(countStarting(w, "Traffic object " + std::to_string(id) +
                                       ": end condition of longitudinal step 0 in maneuver 0"),
                  1)
            << id << ::testing::PrintToString(w);
}

// A maneuver's start and end conditions are two expressions: both failing gives two warnings,
// each once, and the maneuver runs on its steps as if neither held.
TEST_F(TrafficStepEndTest, StartAndEndConditionOfAManeuverAreReportedApart)
{
    Obj &o = add(5, {nullptr});
    ASSERT_EQ(UDF_Compile(&o.man.StartCond, "NoSuch.TrfStart + 1", "StartCond"), 0);
    ASSERT_EQ(UDF_Compile(&o.man.EndCond, "NoSuch.TrfEnd + 1", "EndCond"), 0);
    cycles(500);
    EXPECT_NEAR(o.pub.LongVel, 10.0, 1e-12);
    const std::vector<std::string> w = warnings();
    EXPECT_EQ(w.size(), 2u) << ::testing::PrintToString(w);
    EXPECT_EQ(countStarting(w, "Traffic object 5: start condition of maneuver 0 failed"), 1)
        << ::testing::PrintToString(w);
    EXPECT_EQ(countStarting(w, "Traffic object 5: end condition of maneuver 0 failed"), 1)
        << ::testing::PrintToString(w);
}

// The run-time messages of an object name it by its own number, which its ObjId carries: the
// test run's number for an object of the test run; for one the traffic generator made, the number
// it was given, whether it waits outside the covering range (TrfId -1) or holds a visible slot
// there (TrfId that slot). Each message is given once, its text whole.
TEST_F(TrafficStepEndTest, RunTimeMessagesNameTheObjectsOwnNumber)
{
    constexpr int Generated = 1; // the swarm's origin mark
    const struct {
        const char *what;
        int trfId, own, origin;
    } cases[] = {
        {"test run", 3, 3, 0},
        {"generated, outside the covering range", -1, 12, Generated},
        {"generated, in visible slot 5", 5, 12, Generated},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        objs.clear();
        Obj &o = add(c.own, {"NoSuch.TrfEnd + 1"});
        o.pub.TrfId = c.trfId;
        o.pub.OriginMark = c.origin;
        ASSERT_EQ(UDF_Compile(&o.steps[0].Cmds, "NoSuch.TrfCmd + 1", "Cmds"), 0);
        ASSERT_EQ(UDF_Compile(&o.man.EndCond, "NoSuch.TrfManEnd + 1", "EndCond"), 0);
        cycles(500);
        std::vector<std::string> w = warnings();
        for (std::string &t : w) // the evaluator's own code left out
            if (const auto at = t.find(" (rv="); at != std::string::npos) t.erase(at, t.find(')', at) - at + 1);
        std::sort(w.begin(), w.end());
        const std::string n = "Traffic object " + std::to_string(c.own);
        EXPECT_EQ(w, (std::vector<std::string>{
                         n + ": commands of longitudinal step 0 in maneuver 0 failed to evaluate and are dropped",
                         n + ": end condition of longitudinal step 0 in maneuver 0 failed to evaluate and "
                             "counts as false",
                         n + ": end condition of maneuver 0 failed to evaluate and counts as false",
                     }));
    }
}

} // namespace

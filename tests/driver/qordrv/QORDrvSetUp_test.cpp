// Driver-model library, the set-up checks at the driver's start: each refused or corrected
// combination of switches with its report and error indicator, all checks run after an error,
// and the race set-up's corrections of the inputs.
#include "tests/driver/qordrv/QORDrvFixture_TestUtil.h"

#include <functional>
#include <string>
#include <vector>

namespace {

constexpr double Rpm = 0.104719755;

class QORDrvSetUp : public QORDrvDriverTest {
  protected:
    // A car with a manual five-speed box, plausible engine speeds and knowledge.
    void SetUp() override
    {
        QORDrvDriverTest::SetUp();
        car();
    }
    void car()
    {
        QORDrv_SetParamDefaults(&p);
        p.GearBoxKind = 1;
        p.nFGears = 5;
        p.Learn.Remember = 1;
        p.DecShift.nEngineIdle = 800 * Rpm;
        for (int g = 1; g <= 5; g++) {
            p.DecShift.nEngine.Limits.Min[g] = 1000 * Rpm;
            p.DecShift.nEngine.Limits.Max[g] = 6000 * Rpm;
        }
    }
    int check()
    {
        QORDrv_ParamSet(drv, &p);
        QMsgs::All.clear();
        d->ErrInd = 0;
        return QORDrv_PlausiCheck(d);
    }
    tQORDrvParam p;
};

} // namespace

TEST_F(QORDrvSetUp, EachCombinationReportsAndRecordsItsCode)
{
    struct Case {
        const char *name;
        std::function<void(tQORDrvParam &)> set;
        int errInd;
        std::vector<std::pair<int, const char *>> reports; // code, headline, each exactly once
    } cases[] = {
        {"plausible car", [](tQORDrvParam &) {}, 0, {}},
        {"small idle speed", [](tQORDrvParam &q) { q.DecShift.nEngineIdle = 50 * Rpm; }, 200,
         {{200, "Very small 'Idle speed' identified: "}}},
        {"gear shifting without longitudinal dynamics", [](tQORDrvParam &q) { q.Long.Active = 0; },
         200, {{200, "Gearshifting enabled, longitudinal dynamics disabled: "}}},
        {"learning on a motorcycle",
         [](tQORDrvParam &q) {
             q.Knowl.Vhcl.Class = 2;
             q.Adapt.ControllerDyn = 1;
         },
         400, {{400, "Learning for motorcycle driver not yet implemented! "}}},
        {"learning without longitudinal dynamics",
         [](tQORDrvParam &q) {
             q.GearBoxKind = 3;
             q.Long.Active = 0;
             q.Adapt.ControllerDyn = 1;
         },
         400, {{400, "Basic learning needs longitudinal dynamics! "}}},
        {"vehicle limits with two gears",
         [](tQORDrvParam &q) {
             q.nFGears = 2;
             q.Adapt.VehicleLimits = 1;
         },
         400, {{400, "Basic learning needs at least 3 gears! "}}},
        {"controller dynamics without knowledge",
         [](tQORDrvParam &q) {
             q.Learn.Remember = 0;
             q.Adapt.ControllerDyn = 1;
         },
         400, {{400, "Basic learning controller dynamics needs knowledge! "}}},
        {"basic learning and maximal speed",
         [](tQORDrvParam &q) {
             q.Adapt.ControllerDyn = 1;
             q.Adapt.MaxSpeed = 1;
         },
         400, {{400, "Only Basic learning, please! "}, {100, "race setup: "}}},
        {"... and without knowledge",
         [](tQORDrvParam &q) {
             q.Learn.Remember = 0;
             q.Adapt.ControllerDyn = 1;
             q.Adapt.MaxSpeed = 1;
         },
         400,
         {{400, "Basic learning controller dynamics needs knowledge! "},
          {400, "Only Basic learning, please! "},
          {400, "Race driver needs knowledge! "},
          {100, "race setup: "}}},
        {"basic learning with the race driver",
         [](tQORDrvParam &q) {
             q.Adapt.VehicleLimits = 1;
             q.Long.DrivMaxSpeed = 1;
         },
         400, {{400, "No Race driver for Basic learning! "}, {100, "race setup: "}}},
        {"race driver without knowledge",
         [](tQORDrvParam &q) {
             q.Learn.Remember = 0;
             q.Long.DrivMaxSpeed = 2;
         },
         400, {{400, "Race driver needs knowledge! "}}},
        {"race driver with its own values", [](tQORDrvParam &q) { q.Long.DrivMaxSpeed = 2; }, 0,
         {}},
        {"race driver", [](tQORDrvParam &q) { q.Long.DrivMaxSpeed = 1; }, 100,
         {{100, "race setup: "}}},
        {"small maximal speed of a lower gear",
         [](tQORDrvParam &q) { q.DecShift.nEngine.Limits.Max[2] = 700 * Rpm; }, 200,
         {{200, "Very small 'Maximal engine speed' identified: "}}},
        {"small maximal speed of the highest gear",
         [](tQORDrvParam &q) {
             q.DecShift.nEngineIdle = 500 * Rpm;
             q.DecShift.nEngine.Limits.Min[5] = 500 * Rpm;
             q.DecShift.nEngine.Limits.Max[5] = 700 * Rpm;
         },
         0, {}},
        {"minimal above maximal speed, first gear",
         [](tQORDrvParam &q) { q.DecShift.nEngine.Limits.Min[1] = 6200 * Rpm; }, 200,
         {{200, "'Minimal engine speed' bigger than 'Maximal engine speed': "}}},
        {"small minimal speed of a higher gear",
         [](tQORDrvParam &q) { q.DecShift.nEngine.Limits.Min[3] = 90 * Rpm; }, 200,
         {{200, "Very small 'Minimal engine speed' identified: "}}},
        {"idle above the minimal speed",
         [](tQORDrvParam &q) { q.DecShift.nEngine.Limits.Min[4] = 650 * Rpm; }, 200,
         {{200, "'Idle speed' bigger than 'Minimal engine speed': "}}},
        {"engine speeds not checked while learning",
         [](tQORDrvParam &q) {
             q.Adapt.ControllerDyn = 1;
             q.DecShift.nEngine.Limits.Max[2] = 700 * Rpm;
         },
         0, {}},
    };
    for (const Case &c : cases) {
        car();
        c.set(p);
        EXPECT_EQ(check(), c.errInd) << c.name;
        int headlines = 0;
        for (const QMsg &m : QMsgs::All) headlines += m.code >= 100;
        EXPECT_EQ(headlines, (int)c.reports.size()) << c.name;
        for (const auto &[code, text] : c.reports) {
            int n = 0;
            for (const QMsg &m : QMsgs::All) n += m.code == code && m.text == text;
            EXPECT_GE(n, 1) << c.name << ": " << text;
        }
        // every report names the checking function, the race set-up its own
        if (c.errInd >= 200) {
            EXPECT_GE(QMsgs::count(10, "Function: QORDrv_PlausiCheck"), 1) << c.name;
        }
    }
    // the corrected combination drives on without gear shifting
    car();
    p.Long.Active = 0;
    check();
    EXPECT_EQ(d->ManualShift, 0);
}

// The race set-up: shift speeds, tolerances and minimal action time cleared, slow changes and
// actuators brought to racing values (never slowed down), each correction reported.
TEST_F(QORDrvSetUp, RaceSetUpCorrectsTheInputs)
{
    struct Case {
        double tSwitch, dtAccBrake, stVel; // inputs
        double tSwitchOut, dtAccBrakeOut, stVelOut;
        int tooBig; // "Too big value" reports
    } cases[] = {
        {0.3, 0.2, 5, 0.1, 0.025, 26.179938, 2},
        {0.05, 0.01, 30, 0.05, 0.01, 30, 0}, // already quick enough: kept
    };
    for (const Case &c : cases) {
        car();
        p.Long.DrivMaxSpeed = 1;
        p.DecShift.tSwitchGear = c.tSwitch;
        p.Long.dtAccBrake = c.dtAccBrake;
        p.Lat.StWhlAngleVelMax = c.stVel;
        p.Long.DevMax = 0.5;
        p.Lat.DevMax = 0.3;
        p.Vel.dtMinAccelDecel = 2;
        ASSERT_EQ(check(), 100);
        const tQORDrvParam &P = d->Prm;
        EXPECT_NEAR(P.DecShift.tSwitchGear, c.tSwitchOut, 1e-12);
        EXPECT_NEAR(P.Long.dtAccBrake, c.dtAccBrakeOut, 1e-12);
        EXPECT_NEAR(P.Lat.StWhlAngleVelMax, c.stVelOut, 1e-9);
        EXPECT_GE(P.Lat.StWhlAngleAccMax, 174.53292);
        EXPECT_GE(P.Long.ThrottleVelPush, 100);
        EXPECT_GE(P.Long.BrakeVelRelease, 100);
        EXPECT_GE(P.Long.ActuatorAccMax, 10000);
        EXPECT_EQ(P.Long.DevMax, 0);
        EXPECT_EQ(P.Lat.DevMax, 0);
        EXPECT_EQ(P.Vel.dtMinAccelDecel, 0);
        for (int g = 1; g <= 5; g++) {
            EXPECT_NEAR(P.DecShift.nEngine.Shift.Up[g], 99999 * Rpm, 1e-9);
            EXPECT_EQ(P.DecShift.nEngine.Shift.Down[g], 0);
        }
        EXPECT_EQ(QMsgs::count(10, "Too big value, will be reduced"), c.tooBig);
        EXPECT_EQ(QMsgs::count(10, "  Time for shifting                  [s] = 0.1 "),
                  c.tSwitch > 0.1 ? 1 : 0);
        // the reported steering-wheel velocity is the corrected one, in degrees
        char line[128];
        snprintf(line, sizeof line, "  Knowl.LatDyn.StWhlAngleVelMax  [deg/s] = %f ",
                 c.stVelOut * 57.29577951);
        EXPECT_EQ(QMsgs::count(10, line), 1) << line;
    }
}

namespace {

// The learning set-up and the preview-time defaults on the parameters of p, as QORDrv_Init runs
// them after the checks.
class QORDrvLearnSetUp : public QORDrvSetUp {
  protected:
    // rows >= 0: the driver's maximum-acceleration table holds that many rows (the parameters
    // keep a table of their own when they bring none)
    void learnSetUp(int rows = -1)
    {
        QORDrv_ParamSet(drv, &p);
        if (rows >= 0) d->Prm.Acc.VelDepend.n = rows;
        QMsgs::All.clear();
        d->ErrInd = 0;
        qorDrv_LearnSetUp(d);
        qorDrv_PreviewDefaults(d);
    }
};

} // namespace

TEST_F(QORDrvLearnSetUp, GearNumbersAndEngineSpeedsOfTheLearning)
{
    // Without knowledge the second and third gear of the learning are 2 and 3 below 7 gears,
    // 2n/5 and 3n/5 from 7 on; the vehicle-limit learning opens the engine-speed limits and the
    // power map, and its phases start at 1; an empty maximum-acceleration table gets its first
    // row for the learning to fill (a filled one keeps its rows).
    struct {
        int gears, knowledge, limits, g2, g3, phase;
    } cases[] = {{6, 0, 0, 2, 3, 0}, {10, 0, 0, 4, 6, 0}, {7, 0, 0, 2, 4, 0}, {5, 1, 1, 2, 3, 1},
                 {12, 1, 1, 4, 7, 1}};
    for (auto cs : cases) {
        SCOPED_TRACE(cs.gears * 100 + cs.knowledge * 10 + cs.limits);
        car();
        p.nFGears = cs.gears;
        for (int g = 1; g <= cs.gears; g++) {
            p.DecShift.nEngine.Limits.Min[g] = 1000 * Rpm;
            p.DecShift.nEngine.Limits.Max[g] = 6000 * Rpm;
        }
        p.Learn.Remember = cs.knowledge;
        p.Adapt.VehicleLimits = cs.limits;
        p.Course.LapDriving = 1;
        learnSetUp(0);
        EXPECT_EQ(d->Prm.Acc.VelDepend.n, cs.limits ? 1 : 0);
        EXPECT_EQ(d->Prm.Knowl.Learn.G2GearNo, cs.g2);
        EXPECT_EQ(d->Prm.Knowl.Learn.G3GearNo, cs.g3);
        EXPECT_EQ(d->LearnPhase, cs.phase);
        const auto &lim = d->Prm.DecShift.nEngine.Limits;
        if (cs.limits) {
            EXPECT_EQ(QMsgs::count(100, "Basic learning setup: "), 1);
            EXPECT_NEAR(lim.Min[cs.gears] / Rpm, 100, 1e-9);
            EXPECT_NEAR(lim.Max[1] / Rpm, 999999, 1e-6);
            EXPECT_EQ(d->Prm.DecShift.nEngine.Shift.Down[2], 0);
            EXPECT_EQ(d->Prm.Course.LapDriving, 0);
            EXPECT_NEAR(d->Learn.PwrMapN[0] / Rpm, 500, 1e-9);
            EXPECT_NEAR(d->Learn.PwrMapN[99] / Rpm, 50000, 1e-6);
            EXPECT_EQ(d->Learn.CH_MinInd, 100);
            EXPECT_EQ(d->Learn.CH_MaxInd, 0);
            learnSetUp(7);
            EXPECT_EQ(d->Prm.Acc.VelDepend.n, 7) << "a filled table keeps its rows";
        } else {
            EXPECT_NEAR(lim.Min[1] / Rpm, 1000, 1e-9) << "untouched";
            EXPECT_EQ(d->Prm.Course.LapDriving, 1);
        }
    }
}

TEST_F(QORDrvLearnSetUp, ControllerLearningOnKnowledgeRaisesItsTooSmallInputs)
{
    p.Adapt.ControllerDyn = 1;
    auto &KL = p.Knowl.Learn;
    KL.axAccG2 = 0.5;
    KL.vG2nEng025 = 10 / 3.6;
    KL.vG2nEng075 = 50 / 3.6; // large enough
    KL.nEngineIdle = 150 * Rpm;
    KL.G2GearNo = 0;
    KL.G3GearNo = 1;
    p.Knowl.Long.nEngineMax = 6000 * Rpm;
    learnSetUp();
    const auto &W = d->Prm.Knowl.Learn;
    EXPECT_EQ(W.axAccG2, 2.5);
    EXPECT_NEAR(W.vG2nEng025, 20 / 3.6, 1e-12);
    EXPECT_NEAR(W.vG2nEng075, 50 / 3.6, 1e-12);
    EXPECT_NEAR(W.nEngineIdle / Rpm, 500, 1e-9);
    EXPECT_NEAR(d->Prm.DecShift.nEngineIdle, W.nEngineIdle, 1e-12) << "the idle speed in use";
    EXPECT_EQ(W.G2GearNo, 2);
    EXPECT_EQ(W.G3GearNo, 3);
    EXPECT_TRUE(QMsgs::hasLine("Basic learning setup: Learn.axAccG2 = 0.5 m/ss -> too small, will be set to 2.5 m/ss"));
    EXPECT_TRUE(QMsgs::hasLine("Basic learning setup: Learn.vG2nEng025 = 10 km/h -> too small, will be set to 20 km/h"));
    EXPECT_TRUE(QMsgs::hasLine("Basic learning setup: Learn.nIdle = 150 rpm -> too small, will be set to 500 rpm"));
    EXPECT_TRUE(QMsgs::hasLine("Basic learning setup: Learn.G3GearNo = 1 -> not set, will be set to G2GearNo+1 = 3"));
    EXPECT_EQ(QMsgs::count(200), 5) << "each too small input once";
    EXPECT_EQ(d->ErrInd, 200);
    // the grid of the learning phases: seven points between the learnt idle (as it was given:
    // the grid comes before the corrections) and the maximum speed
    double lo = 150 * Rpm, hi = d->Prm.Knowl.Long.nEngineMax;
    ASSERT_GT(hi, lo + 100);
    EXPECT_NEAR(d->Learn.nGrid[3], (lo + hi) / 2, 1e-9);
}

TEST_F(QORDrvLearnSetUp, PreviewTimesByClassAndMassWithoutKnowledge)
{
    // Nothing known of the vehicle: the lateral preview 0.65 s and the longitudinal 0.9 s, each
    // growing with the mass as the set-up's rule (+0.4 s at 3500 kg, +1 s at 38000 kg), braking
    // at 0.75 of it; a motorcycle looks 1 s ahead. Knowledge that is there is kept.
    struct {
        int cls;
        double mass;
        int knowledge;
        double tPre, tYaw, tDyn, tAcc;
    } cases[] = {{0, 800, 0, 0.65, 0.05, 0.09, 0.9},  {0, 3500, 0, 1.05, 0.05, 0.09, 1.3},
                 {1, 38000, 0, 1.65, 0.05, 0.09, 1.9}, {2, 300, 0, 1.0, -0.1, 0.1, 0.9},
                 {0, 3500, 1, 0.7, 0.03, 0.06, 1.4}};
    for (auto cs : cases) {
        SCOPED_TRACE(cs.mass + cs.cls);
        car();
        p.Knowl.Vhcl.Class = cs.cls;
        p.Knowl.Vhcl.Mass = cs.mass;
        p.Learn.Remember = cs.knowledge;
        p.Knowl.Lat.tPreview = 0.7;
        p.Knowl.Lat.tYawPro = 0.03;
        p.Knowl.Lat.tPreDyn = 0.06;
        p.Knowl.Long.tPreviewAcc = 1.4;
        p.Knowl.Long.tPreviewBra = 1.05;
        learnSetUp();
        const auto &K = d->Prm.Knowl;
        EXPECT_NEAR(K.Lat.tPreview, cs.tPre, 1e-12);
        EXPECT_NEAR(K.Lat.tYawPro, cs.tYaw, 1e-12);
        EXPECT_NEAR(K.Lat.tPreDyn, cs.tDyn, 1e-12);
        EXPECT_NEAR(K.Long.tPreviewAcc, cs.tAcc, 1e-12);
        EXPECT_NEAR(K.Long.tPreviewBra, 0.75 * cs.tAcc, 1e-12);
    }
}

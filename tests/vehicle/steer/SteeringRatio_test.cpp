// Tests of the steering ratio and its travel maps: one constant ratio, a ratio table over the
// steering-wheel angle integrated to the rack travel (worked out by hand from the reciprocal
// ratio, with the drift that the outward rectangle rule leaves), a mapping table of travels and
// its inverse, the steering-gear table, the refused tables, and GenAngle and GenTorque following
// a non-linear table.
#include "tests/vehicle/steer/SteerFixture_TestUtil.h"

#include "core/num/LM.h"

#include <cmath>

namespace {

const double Pi = 3.14159265358979;
const double Deg = Pi / 180;
const double Step = 17.453293 / 2000; // integration step of a table reaching +-1000 deg

class SteerRatioTest : public SteerFixture {
  protected:
    void TearDown() override
    {
        LMDelete(trvlOfAng);
        LMDelete(ratioOfAng);
        LMDelete(angOfTrvl);
        SteerFixture::TearDown();
    }
    int ratioOf(const std::string &params, double posSign)
    {
        LMDelete(trvlOfAng);
        LMDelete(ratioOfAng);
        LMDelete(angOfTrvl);
        return getSteerRatio(info(params), &ratio, &kind, &trvlOfAng, &ratioOfAng, &angOfTrvl,
                             posSign, "Steering Test");
    }
    double ratio = 0;
    int kind = -1;
    tLinMap *trvlOfAng = nullptr, *ratioOfAng = nullptr, *angOfTrvl = nullptr;
};

// Ratio 10 rad/m at the centre growing linearly to 20 rad/m at +-360 deg, 20 beyond: the
// reciprocal falls from 0.1 to 0.05 m/rad over 2 pi.
const char *const VeeTable = "Steering.Rack2StWhl:\n\t-360 20\n\t0 10\n\t360 20\n";

double veeRecip(double a)
{
    const double x = std::fabs(a);
    return x < 2 * Pi ? 0.1 - 0.05 * x / (2 * Pi) : 0.05;
}
// Travel of the vee table: the integral of its reciprocal ratio.
double veeTravel(double a)
{
    const double x = std::fabs(a);
    const double t = x < 2 * Pi ? 0.1 * x - 0.025 * x * x / (2 * Pi) : 0.05 * Pi + 0.05 * x;
    return a < 0 ? -t : t;
}
// The rectangle rule with the outer value of each step falls short by half a step times the
// drop of the reciprocal ratio (0.05 m/rad at most); the step across the table's kink and the
// float sums of 2000 steps add less than the other half.
const double VeeTol = 0.05 * Step;

TEST_F(SteerRatioTest, RatioTableIntegratesToTheRackTravel)
{
    for (double sign : {1.0, -1.0}) {
        SCOPED_TRACE(sign);
        ASSERT_EQ(ratioOf(VeeTable, sign), 0);
        EXPECT_EQ(kind, SteerRatio_Variable);
        ASSERT_NE(trvlOfAng, nullptr);
        ASSERT_NE(ratioOfAng, nullptr);
        ASSERT_NE(angOfTrvl, nullptr);
        EXPECT_NEAR(ratio, sign * 0.1, 0.05 * Step / (2 * Pi) + 1e-6);
        // inside the table, at its end, and beyond it where the end ratio goes on
        for (double a : {0.0, 0.5, -1.0, Pi, -2 * Pi, 2 * Pi, 3 * Pi, -900 * Deg}) {
            SCOPED_TRACE(a);
            EXPECT_NEAR(LMEval(trvlOfAng, a), sign * veeTravel(a), VeeTol);
            EXPECT_NEAR(LMEval(ratioOfAng, a), sign * veeRecip(a), 0.05 * Step / Pi + 1e-5);
            EXPECT_NEAR(LMEval(angOfTrvl, sign * veeTravel(a)), a, 2 * VeeTol / 0.05);
        }
    }
}

TEST_F(SteerRatioTest, ShortTableIsExtendedWithItsEndRatios)
{
    ASSERT_EQ(ratioOf("Steering.Rack2StWhl:\n\t-500 25\n\t0 25\n\t500 25\n", 1), 0);
    for (double a : {400 * Deg, 900 * Deg, -950 * Deg})
        EXPECT_NEAR(LMEval(trvlOfAng, a), a / 25, 1e-5);
}

// Rack travels over the angle, not symmetric; with the sign -1 the travels turn round, and the
// angle of travel still gives back the angle.
TEST_F(SteerRatioTest, MappingTableAndItsInverseCarryTheSign)
{
    const char *map = "Steering.Ratio.Kind = Mapping\n"
                      "Steering.Rack2StWhl:\n\t-360 -0.08\n\t-180 -0.05\n\t0 0\n\t180 0.06\n"
                      "\t360 0.1\n";
    const struct {
        double ang, trvl;
    } points[] = {{-2 * Pi, -0.08}, {-Pi, -0.05}, {0, 0}, {Pi, 0.06}, {2 * Pi, 0.1}};
    for (double sign : {1.0, -1.0}) {
        SCOPED_TRACE(sign);
        ASSERT_EQ(ratioOf(map, sign), 0);
        EXPECT_EQ(kind, SteerRatio_Mapping);
        for (const auto &p : points) {
            SCOPED_TRACE(p.ang);
            EXPECT_NEAR(LMEval(trvlOfAng, p.ang), sign * p.trvl, 1e-4);
            EXPECT_NEAR(LMEval(angOfTrvl, sign * p.trvl), p.ang, 5e-3);
        }
        // the slope at the centre lies between the chords on either side
        EXPECT_GT(sign * ratio, 0.05 / Pi);
        EXPECT_LT(sign * ratio, 0.06 / Pi);
    }
}

TEST_F(SteerRatioTest, RefusedRatiosAreNamed)
{
    const struct {
        const char *params;
        int rc, kind;
        double ratio; // with the sign -1
        std::vector<std::string> reports;
    } cases[] = {
        {"Steering.Rack2StWhl = 20\n", 0, SteerRatio_Const, -0.05, {}},
        {"",
         -1,
         SteerRatio_Const,
         0,
         {"1: Steering Test: Missing steering ratio, key "
          "'Steering.Rack2StWhl', file '(memory block)'"}},
        {"Steering.Rack2StWhl = 0\n",
         -2,
         SteerRatio_Const,
         -0.01,
         {"1: Steering Test: Steering ratio rack/wheel 'Steering.Rack2StWhl' not defined or "
          "zero. No steering possible!, file '(memory block)'"}},
        {"Steering.Rack2StWhl = 10 20 30\n",
         -4,
         SteerRatio_Const,
         0,
         {"1: Steering Test: Missing steering ratio, key 'Steering.Rack2StWhl', file '(memory block)'"}},
        {"Steering.Rack2StWhl:\n\t-90 18\n\t90 16\n",
         -3,
         SteerRatio_Variable,
         0,
         {"1: Steering Test: Missing steer angle=0.0, key 'Steering.Rack2StWhl', file '(memory block)'",
          "1: Steering Test: Can't create steer ratio characteristic, key "
          "'Steering.Rack2StWhl', file '(memory block)'"}},
        {"Steering.Rack2StWhl:\n\t-90 18\n\t0 16\n\t-10 17\n",
         -3,
         SteerRatio_Variable,
         0,
         {"1: Steering Test: Steering angle not increasing, angle= -10.000deg, key "
          "'Steering.Rack2StWhl', file '(memory block)'",
          "1: Steering Test: Can't create steer ratio characteristic, key "
          "'Steering.Rack2StWhl', file '(memory block)'"}},
        {"Steering.Rack2StWhl:\n\t-90 18\n\t0 0\n\t90 18\n",
         -3,
         SteerRatio_Variable,
         0,
         {"1: Steering Test: Wrong steering ratio, angle=   0.000deg, key "
          "'Steering.Rack2StWhl', file '(memory block)'",
          "1: Steering Test: Can't create steer ratio characteristic, key "
          "'Steering.Rack2StWhl', file '(memory block)'"}},
        // equal angles pass
        {"Steering.Rack2StWhl:\n\t-90 20\n\t0 20\n\t0 20\n\t90 20\n",
         0,
         SteerRatio_Variable,
         -0.05,
         {}},
        // an unknown kind is reported, and the table is still read as ratios
        {"Steering.Ratio.Kind = Linear\nSteering.Rack2StWhl:\n\t-90 20\n\t0 20\n\t90 20\n",
         0,
         SteerRatio_Variable,
         -0.05,
         {"1: Steering Test: the kind 'Linear' not supported, key 'Steering.Ratio.Kind', file '(memory block)'"}},
        {"Steering.Ratio.Kind = Mapping\nSteering.Rack2StWhl:\n\t-90 -0.1\n\t0 0\n\t90 0.1\n",
         -3,
         SteerRatio_Mapping,
         0,
         {"1: Can't create steer ratio characteristic (7)",
          "1: Steering Test: Can't create steer ratio characteristic, key "
          "'Steering.Rack2StWhl', file '(memory block)'"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.params);
        ratio = 0;
        // (the reported unknown kind leaves a working table: its caller fails by the log count)
        EXPECT_EQ(ratioOf(c.params, -1), c.rc);
        EXPECT_EQ(kind, c.kind);
        if (c.ratio != 0) {
            EXPECT_NEAR(ratio, c.ratio, 1e-5);
        }
        EXPECT_EQ(takeReports(), c.reports);
    }
}

TEST_F(SteerRatioTest, GearTableGivesTheArmAngleBothWays)
{
    const struct {
        const char *params;
        int kind;
        double (*arm)(double in); // arm angle of the input angle [rad]
    } cases[] = {
        {"Steering.PitArm2Steer:\n\t-720 20\n\t-360 20\n\t0 20\n\t360 20\n\t720 20\n",
         SteerRatio_Variable, [](double in) { return in / 20; }},
        // arm angles in deg: 18 at the centre, 24 out to 360 deg each side
        {"Steering.PitArm2Steer.Kind = Mapping\nSteering.PitArm2Steer:\n\t-720 -35\n\t-360 -20\n"
         "\t0 0\n\t360 20\n\t720 35\n",
         SteerRatio_Mapping, [](double in) { return in / 18; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.params);
        int k = 0;
        tInfo *inf = info(c.params);
        ASSERT_EQ(GetLMPitArmTrvlFromInf(inf, "Steering.PitArm2Steer", "Steering Test", &trvlOfAng,
                                         &ratioOfAng, &angOfTrvl, &k, -1),
                  0);
        EXPECT_EQ(k, c.kind);
        for (double in : {0.0, 2 * Pi, -2 * Pi}) {
            SCOPED_TRACE(in);
            EXPECT_NEAR(LMEval(trvlOfAng, in), -c.arm(in), 1e-4);
            EXPECT_NEAR(LMEval(angOfTrvl, -c.arm(in)), in, 2e-3);
        }
        LMDelete(trvlOfAng);
        LMDelete(ratioOfAng);
        LMDelete(angOfTrvl);
        trvlOfAng = ratioOfAng = angOfTrvl = nullptr;
    }
    int k = 0;
    EXPECT_EQ(GetLMPitArmTrvlFromInf(
                  info("Steering.PitArm2Steer:\n\t-720 20\n\t0 0\n\t360 20\n\t720 20\n"),
                  "Steering.PitArm2Steer", "Steering Test", &trvlOfAng, &ratioOfAng, &angOfTrvl, &k,
                  1),
              -1);
    EXPECT_EQ(takeReports(), std::vector<std::string>{"1: Steering Test: Wrong steering ratio, "
                                                      "angle=   0.000deg, key "
                                                      "'Steering.PitArm2Steer', file '(memory block)'"});
}

// The driver ramps the steering wheel; the rack follows the vee table.
TEST_F(SteerRatioTest, GenAngleFollowsTheRatioTable)
{
    ASSERT_EQ(Steering_New(info(std::string("Steering.Kind = GenAngle\n") + VeeTable)), 0);
    const double dt = 0.01, rate = 2.0; // rad/s
    for (int i = 0; i <= 600; i++) {
        const double a = -6.0 + rate * dt * i;
        steerByAngle(a, rate, 0);
        ASSERT_EQ(Steering_Calc(dt), 0);
        if (i % 50 != 0) continue;
        SCOPED_TRACE(a);
        for (const tSteerSide *s : {&Steering.L, &Steering.R}) {
            EXPECT_NEAR(s->q, veeTravel(a), VeeTol);
            EXPECT_NEAR(s->iSteer2q, veeRecip(a), 0.05 * Step / Pi + 1e-5);
            EXPECT_DOUBLE_EQ(s->qp, s->iSteer2q * rate);
        }
    }
}

// GenTorque starts its rack where the table puts the start angle, and steered by torque it
// gives the wheel angle of its rack by the inverse map.
TEST_F(SteerRatioTest, GenTorqueStartsAndTurnsBackThroughTheRatioTable)
{
    DrivMan.Start.SteerAng = Pi;
    ASSERT_EQ(Steering_New(info(std::string("Steering.Kind = GenTorque\n") + VeeTable)), 0);
    EXPECT_NEAR(Steering.L.q, veeTravel(Pi), VeeTol);
    EXPECT_NEAR(Steering.R.q, veeTravel(Pi), VeeTol);
    steerByTorque(2.0);
    for (int i = 0; i < 200; i++) ASSERT_EQ(Steering_Calc(0.001), 0);
    EXPECT_GT(Steering.L.q, 0);
    // the angle whose travel is the rack's, by bisection of the hand-worked travel
    double lo = 0, hi = 2 * Pi;
    for (int i = 0; i < 60; i++)
        (veeTravel((lo + hi) / 2) < Steering.L.q ? lo : hi) = (lo + hi) / 2;
    EXPECT_NEAR(Steering.WhlAng, lo, VeeTol / 0.05 + 1e-4);
}

} // namespace

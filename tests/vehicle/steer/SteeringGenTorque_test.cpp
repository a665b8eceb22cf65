// Tests of GenTorque's parameter checks: a rack without mass, a negative travel, inertia or
// damping is reported with its full key, replaced by its default, and fails the creation;
// the accepted values are used as given.
#include "tests/vehicle/steer/SteerFixture_TestUtil.h"

namespace {

class GenTorqueParamTest : public SteerFixture {};

TEST_F(GenTorqueParamTest, RejectedParametersAreNamedAndFailTheCreation)
{
    const std::string pre = "1: Steering GenTorque: parameter '";
    const struct {
        const char *params;
        std::string report; // "" for none
    } cases[] = {
        {"Steering.Rack.mass = 0\n", pre + "Steering.Rack.mass' must be positive and non zero, file '(memory block)'"},
        {"Steering.Rack.mass = -3\n", pre + "Steering.Rack.mass' must be positive and non zero, file '(memory block)'"},
        {"Steering.Rack.travel = -0.1\n",
         pre + "Steering.Rack.travel' must be positive and non zero, file '(memory block)'"},
        {"Steering.Wheel.I = -0.01\n", pre + "Steering.Wheel.I' must be positive, file '(memory block)'"},
        {"Steering.Wheel.d = -1\n", pre + "Steering.Wheel.d' must be positive, file '(memory block)'"},
        {"Steering.Rack.d = -50\n", pre + "Steering.Rack.d' must be positive, file '(memory block)'"},
        // the edges that are still sound
        {"Steering.Wheel.I = 0\nSteering.Rack.d = 0\nSteering.Wheel.d = 0\n", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.params);
        const int rc = Steering_New(
            info(std::string("Steering.Kind = GenTorque\nSteering.Rack2StWhl = 100\n") + c.params));
        EXPECT_EQ(rc, c.report.empty() ? 0 : -1);
        EXPECT_EQ(takeReports(), c.report.empty() ? std::vector<std::string>{}
                                                  : std::vector<std::string>{c.report});
        EXPECT_EQ(steering.Instance == nullptr, !c.report.empty());
        Steering_Delete();
    }
}

// With a zero steering-wheel inertia and no damping the rack mass alone takes the torque:
// qpp = T * 100 / m for a torque T at the wheel (ratio 1/100 m/rad).
TEST_F(GenTorqueParamTest, AcceptedEdgesAreUsedAsGiven)
{
    ASSERT_EQ(Steering_New(info("Steering.Kind = GenTorque\nSteering.Rack2StWhl = 100\n"
                                "Steering.Wheel.I = 0\nSteering.Rack.d = 0\nSteering.Wheel.d = 0\n"
                                "Steering.Rack.mass = 4\nSteering.Amplify = 1\n")),
              0);
    steerByTorque(0.2);
    ASSERT_EQ(Steering_Calc(0.001), 0);
    EXPECT_NEAR(Steering.L.qpp, 0.2 * 100 / 4, 1e-12);
    EXPECT_NEAR(Steering.L.qp, 0.2 * 100 / 4 * 0.001, 1e-15);
}

} // namespace

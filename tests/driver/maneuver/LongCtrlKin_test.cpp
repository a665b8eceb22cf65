// Tests of the kinematics behind a lead: the smallest gap, the time to contact, the deceleration
// needed and the latest start of braking, by hand from the equations of constant acceleration
// for a standing, a steady, a braking and an accelerating lead, and against each other (the
// deceleration needed leaves a smallest gap of 0, the latest braking too).
#include "driver/maneuver/LongCtrlKin.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double V60 = 60 / 3.6;

// A standing and a steady lead: the gap is least where the car stands or has come down to the
// lead's speed, c^2/(2 D) of closing after the c tBrake of the wait; contact after gap / c;
// the deceleration needed c^2/(2 gap); the latest braking (gap - c^2/(2 D)) / c.
TEST(LongCtrlKin, StandingAndSteadyLeadByHand)
{
    for (const double vL : {0.0, 8.0}) {
        SCOPED_TRACE(vL);
        const tLongCtrlKin k{30, V60, vL, 0};
        const double c = V60 - vL;
        EXPECT_NEAR(longCtrlKin_MinGap(&k, 0.5, 6), 30 - c * 0.5 - c * c / 12, 1e-12);
        EXPECT_NEAR(longCtrlKin_MinGap(&k, 0, 2), 30 - c * c / 4, 1e-12);
        EXPECT_NEAR(longCtrlKin_TimeToContact(&k), 30 / c, 1e-12);
        EXPECT_NEAR(longCtrlKin_DecelNeeded(&k), c * c / 60, 1e-12);
        EXPECT_NEAR(longCtrlKin_LatestBrake(&k, 6, 30 / c), (30 - c * c / 12) / c, 1e-9);
    }
    // A lead as fast as the car, or faster: never nearer, nothing needed, no contact.
    const tLongCtrlKin same{30, V60, V60, 0}, away{30, V60, V60 + 2, 0};
    EXPECT_EQ(longCtrlKin_DecelNeeded(&same), 0);
    EXPECT_EQ(longCtrlKin_TimeToContact(&same), -1);
    EXPECT_EQ(longCtrlKin_TimeToContact(&away), -1);
    EXPECT_NEAR(longCtrlKin_MinGap(&away, 1, 6), 30, 1e-12);
}

// 30 m behind a lead braking to a stop from 60 km/h, the car at 60 km/h: the lead stands after
// vL/b, sL = vL^2/(2 b) further on. From the same speed the car needs v^2/(2 (gap + sL)) to
// stand behind that point. Braking at 6 after 0.2 s behind a lead that brakes harder (or as
// hard) the gap is least where the car stands; behind one that brakes less, where the car has
// come down to the lead's speed: closing at 0.2 b after the wait, relative deceleration 6 - b.
// Keeping its speed the car reaches the standing lead after (gap + sL)/v, or the moving one at
// the root of gap - b t^2/2 = 0 when it is that close.
TEST(LongCtrlKin, LeadBrakingToAStop)
{
    for (const double b : {3.0, 6.0, 8.0}) {
        SCOPED_TRACE(b);
        const tLongCtrlKin k{30, V60, V60, -b};
        const double sL = V60 * V60 / (2 * b), tStand = V60 / b;
        const double need = V60 * V60 / (2 * (30 + sL));
        EXPECT_NEAR(longCtrlKin_DecelNeeded(&k), need, 1e-12);
        const double ttc = longCtrlKin_TimeToContact(&k);
        if (30 - 0.5 * b * tStand * tStand < 0) {
            EXPECT_NEAR(ttc, std::sqrt(60 / b), 1e-12);
        } else {
            EXPECT_NEAR(ttc, (30 + sL) / V60, 1e-12);
        }
        const double c1 = 0.2 * b, meet = 30 - 0.5 * b * 0.04 - c1 * c1 / (2 * (6 - b));
        EXPECT_NEAR(longCtrlKin_MinGap(&k, 0.2, 6),
                    b >= 6 ? 30 + sL - (0.2 * V60 + V60 * V60 / 12) : meet, 1e-9);
        EXPECT_NEAR(longCtrlKin_MinGap(&k, 0, need), 0, 1e-9);
        EXPECT_GT(longCtrlKin_MinGap(&k, 0, 1.001 * need), 0);
        EXPECT_LT(longCtrlKin_MinGap(&k, 0, 0.999 * need), 0);
        const double tb = longCtrlKin_LatestBrake(&k, 6, ttc);
        EXPECT_NEAR(longCtrlKin_MinGap(&k, tb, 6), 0, 1e-6);
        EXPECT_LT(longCtrlKin_MinGap(&k, tb + 0.01, 6), 0);
        if (b >= 6) {
            EXPECT_NEAR(tb, (30 + sL - V60 * V60 / 12) / V60, 1e-9);
        }
    }
}

// A lead that brakes gently from a speed close to the car's: the car, braking, comes down to the
// lead's speed at the lead while the lead still moves, c^2/(2 gap) + b; the smallest gap then
// lies where the speeds meet, not at the stop. A car slower than a braking lead still needs to
// brake: the lead stops ahead of it.
TEST(LongCtrlKin, SpeedsMeetWhileTheLeadMoves)
{
    const tLongCtrlKin k{10, 20, 15, -0.5};
    const double need = 25.0 / 20 + 0.5;
    ASSERT_LT(2 * 10 / 5.0 * 0.5, 15.0); // the speeds meet before the lead stands
    EXPECT_NEAR(longCtrlKin_DecelNeeded(&k), need, 1e-12);
    EXPECT_NEAR(longCtrlKin_MinGap(&k, 0, need), 0, 1e-9);
    // braking at 3: relative 2.5, closing 5 gone after 2 s within 5 m
    EXPECT_NEAR(longCtrlKin_MinGap(&k, 0, 3), 10 - 25 / (2 * 2.5), 1e-12);

    // 10 m behind a lead at 15 m/s braking at 3: it stands after 5 s, 37.5 m on; the car at
    // 10 m/s meets it while it still moves, at the root of 10 + 5 t - 1.5 t^2 = 0.
    const tLongCtrlKin slower{10, 10, 15, -3};
    EXPECT_NEAR(longCtrlKin_DecelNeeded(&slower), 100 / (2 * (10 + 37.5)), 1e-12);
    EXPECT_NEAR(longCtrlKin_TimeToContact(&slower), (5 + std::sqrt(25 + 60)) / 3, 1e-12);
}

// An accelerating lead: the car reaches it only while closing faster than the lead gains,
// gap - c t + a t^2/2 = 0; the deceleration needed c^2/(2 gap) - a, none when the lead gains
// enough; the gap is least where the speeds meet.
TEST(LongCtrlKin, AcceleratingLead)
{
    const tLongCtrlKin k{20, 20, 10, 1};
    const double t = (10 - std::sqrt(100 - 2 * 20)) / 1;
    EXPECT_NEAR(longCtrlKin_TimeToContact(&k), t, 1e-12);
    EXPECT_NEAR(longCtrlKin_DecelNeeded(&k), 100 / 40.0 - 1, 1e-12);
    EXPECT_NEAR(longCtrlKin_MinGap(&k, 0, 2), 20 - 100 / (2 * 3.0), 1e-12);
    const tLongCtrlKin gaining{20, 12, 10, 1};
    EXPECT_EQ(longCtrlKin_TimeToContact(&gaining), -1);
    EXPECT_EQ(longCtrlKin_DecelNeeded(&gaining), 0);
}

// Too late already: braking now does not avoid the contact, the latest braking is now.
TEST(LongCtrlKin, TooLateToBrake)
{
    const tLongCtrlKin k{5, V60, 0, -6};
    EXPECT_LT(longCtrlKin_MinGap(&k, 0, 6), 0);
    EXPECT_EQ(longCtrlKin_LatestBrake(&k, 6, longCtrlKin_TimeToContact(&k)), 0);
}

} // namespace

// Tests of the trailer hitch: the default spring and damper from the masses and the hitch's own
// period, the refused parameters, the filtered force in Sim against the pure spring before it,
// the kind torques, the external loads and the factor, and the virtual hitch's blend with the
// share the towing unit feels.
#include "vehicle/trailer/Trailer_Internal.h"

#include "core/num/Vec3.h"
#include "infofile/Info.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace {

struct InfoDeleter {
    void operator()(tInfo *i) const { InfoDelete(i); }
};
using InfoPtr = std::unique_ptr<tInfo, InfoDeleter>;

InfoPtr infoOf(const std::string &text)
{
    InfoPtr inf(InfoNew());
    InfoReadMem(nullptr, inf.get(), text.c_str(), (int)text.size());
    return inf;
}

// A trailer at rest behind a towing unit at rest, both unrotated, hitch points on top of each
// other; a ball hitch of the given stiffness and damping.
class TrailerHitch : public ::testing::Test {
  protected:
    std::unique_ptr<tTrailerData> tr = std::make_unique<tTrailerData>();
    tTrailer pub{};

    void SetUp() override
    {
        LogCatch::start();
        *tr = tTrailerData{};
        vec3::identity(tr->Fr1.Tr2Fr0);
        vec3::identity(tr->Vhcl.Fr1.Tr2Fr0);
        vec3::identity(tr->Drw.Tr2Fr0);
        tr->ModelKind = TrailerMdl_Semi2Axle;
        tr->HitchKind = TrailerHitch_Ball;
        pub.HitchFrcFactor = 1;
        pub.SimPhase = TrailerSP_Sim;
        for (int j = 0; j < 3; j++) tr->HitchPar.c[j] = 1e6 * (j + 1), tr->HitchPar.k[j] = 1e4;
    }
    void TearDown() override { LogOutputHook = nullptr; }

    void step(double now, double dt = 0.001) { Trailer_Hitch_Calc(&pub, tr.get(), now, dt, nullptr); }
};

TEST_F(TrailerHitch, DefaultSpringAndDamperFollowTheMassesAndThePeriod)
{
    struct Case {
        const char *file;
        int kind;
        double m1, m2, c_k, nT, zFactor;
    } cases[] = {
        {"", TrailerMdl_Semi2Axle, 5000, 15000, 20, 60, 1},
        {"Hitch.nTPoints = 30\n", TrailerMdl_Semi1Axle, 8000, 8000, 20, 30, 1},
        {"Hitch.c_k = 50\n", TrailerMdl_Semi3Axle, 12000, 3000, 50, 60, 1},
        {"", TrailerMdl_Drawbar2Axle, 5000, 15000, 100, 60, 0.001},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        tr->ModelKind = c.kind;
        InfoPtr inf = infoOf(c.file);
        ASSERT_EQ(Trailer_Hitch_SpringDamper(inf.get(), tr.get(), c.m1, c.m2), 0);
        // A hitch of its own period T = nT ms: 4 pi mu / T^2, mu the reduced mass of the pair.
        const double T = c.nT * 1e-3, mu = c.m1 * c.m2 / (c.m1 + c.m2);
        const double cx = 4 * M_PI * mu / (T * T);
        EXPECT_NEAR(tr->HitchPar.c[0], cx, 1e-9 * cx);
        EXPECT_EQ(tr->HitchPar.c[1], tr->HitchPar.c[0]);
        EXPECT_NEAR(tr->HitchPar.c[2], c.zFactor * cx, 1e-9 * cx);
        EXPECT_NEAR(tr->HitchPar.k[0], cx / c.c_k, 1e-9 * cx);
        EXPECT_NEAR(tr->HitchPar.k[2], c.zFactor * cx / c.c_k, 1e-9 * cx);
        EXPECT_DOUBLE_EQ(tr->HitchPar.Freq, 1 / T);
    }
    // The figures of the user's guide: 5000 kg on 15000 kg.
    tr->ModelKind = TrailerMdl_Semi2Axle;
    InfoPtr inf = infoOf("");
    ASSERT_EQ(Trailer_Hitch_SpringDamper(inf.get(), tr.get(), 5000, 15000), 0);
    EXPECT_NEAR(tr->HitchPar.c[0], 1.309e7, 0.0005e7);
    EXPECT_NEAR(tr->HitchPar.k[0], 6.545e5, 0.0005e5);
    EXPECT_TRUE(LogCatch::take(LogKind_Err, false).empty());
}

TEST_F(TrailerHitch, PerAxisOverridesTakeZeroAndRefuseNegatives)
{
    InfoPtr inf = infoOf("Hitch.c = 2e6\nHitch.k = 3e4\nHitch.c_x = -1\nHitch.c_y = 0\n"
                         "Hitch.k_z = 7\nHitch.k_y = -2\n");
    ASSERT_EQ(Trailer_Hitch_SpringDamper(inf.get(), tr.get(), 5000, 15000), 0);
    EXPECT_EQ(tr->HitchPar.c[0], 2e6);
    EXPECT_EQ(tr->HitchPar.c[1], 0);
    EXPECT_EQ(tr->HitchPar.c[2], 2e6);
    EXPECT_EQ(tr->HitchPar.k[0], 3e4);
    EXPECT_EQ(tr->HitchPar.k[1], 3e4);
    EXPECT_EQ(tr->HitchPar.k[2], 7);
    auto errs = LogCatch::take(LogKind_Err, false);
    ASSERT_EQ(errs.size(), 2u);
    EXPECT_EQ(errs[0].rfind("Spring value of trailer hitch must be greater than zero ('-1'), key "
                            "'Hitch.c_x', file '",
                            0),
              0u)
        << errs[0];
    EXPECT_EQ(errs[1].rfind("Damper value of trailer hitch must be greater than zero ('-2'), key "
                            "'Hitch.k_y', file '",
                            0),
              0u)
        << errs[1];
}

TEST_F(TrailerHitch, APeriodOrRatioThatDividesByZeroIsRefused)
{
    for (const char *f : {"Hitch.nTPoints = 0\n", "Hitch.nTPoints = -5\n"}) {
        InfoPtr inf = infoOf(f);
        EXPECT_EQ(Trailer_Hitch_SpringDamper(inf.get(), tr.get(), 5000, 15000), -1);
        auto errs = LogCatch::take(LogKind_Err, false);
        ASSERT_EQ(errs.size(), 1u);
        EXPECT_NE(errs[0].find("'Hitch.nTPoints'"), std::string::npos) << errs[0];
    }
    for (const char *f : {"Hitch.c_k = 0\n", "Hitch.c_k = -3\n"}) {
        InfoPtr inf = infoOf(f);
        EXPECT_EQ(Trailer_Hitch_SpringDamper(inf.get(), tr.get(), 5000, 15000), -1);
        auto errs = LogCatch::take(LogKind_Err, false);
        ASSERT_EQ(errs.size(), 1u);
        EXPECT_EQ(errs[0].rfind("Damping of trailer hitch must be greater than zero ('", 0), 0u)
            << errs[0];
        EXPECT_NE(errs[0].find("key 'Hitch.c_k'"), std::string::npos) << errs[0];
    }
}

TEST_F(TrailerHitch, InSimAGapStepIsFilteredBeforeItAPureSpringActs)
{
    // A gap of 1 cm in x and 2 cm in z: the towing unit's hitch ahead of and above the trailer's.
    tr->Vhcl.Hitch.t_0[0] = 0.01, tr->Vhcl.Hitch.t_0[2] = 0.02;
    const double full[3] = {1e6 * 0.01, 0, 3e6 * 0.02};
    double share = 0;
    for (int n = 1; n <= 3; n++) {
        step(n * 0.001);
        share = 1 - std::pow(0.8, n); // 20 %, 36 %, 48.8 %
        for (int j = 0; j < 3; j++) EXPECT_NEAR(tr->Hitch.Frc2Tr_0[j], share * full[j], 1e-9) << n;
    }
    EXPECT_NEAR(share, 0.488, 1e-12);
    Trailer_Hitch_Reaction(&pub, tr.get());
    for (int j = 0; j < 3; j++) {
        EXPECT_EQ(pub.Coupling.Frc[j], -tr->Hitch.Frc2Tr_0[j]); // action and reaction
        EXPECT_EQ(pub.Hitch.Frc2Tr[j], tr->Hitch.Frc2Tr_0[j]);
    }

    // Before Sim: the spring alone, in full at once; a closing speed makes no force.
    pub.SimPhase = TrailerSP_PrepModel;
    tr->Vhcl.Hitch.v_0[0] = 3;
    pub.Hitch.Frc2TrExt[1] = 500; // the start ignores external loads and clears them
    step(0.004);
    for (int j = 0; j < 3; j++) EXPECT_NEAR(tr->Hitch.Frc2Tr_0[j], full[j], 1e-9);
    EXPECT_EQ(pub.Hitch.Frc2TrExt[1], 0);
}

TEST_F(TrailerHitch, ForceTurnsWithTheTrailerAndTheFactorSparesExternalLoads)
{
    // Trailer yawed by 90 degrees: a gap along Fr0 x is the trailer's -y.
    vec3::rotZYX(tr->Fr1.Tr2Fr0, 0, 0, M_PI / 2);
    vec3::rotZYX(tr->Vhcl.Fr1.Tr2Fr0, 0, 0, M_PI / 2);
    tr->Vhcl.Hitch.t_0[0] = 0.01;
    pub.SimPhase = TrailerSP_PrepModel;
    step(0);
    EXPECT_NEAR(tr->Hitch.dt_1[1], -0.01, 1e-15);
    EXPECT_NEAR(tr->Hitch.Frc2Tr_1[1], -2e6 * 0.01, 1e-6);
    EXPECT_NEAR(tr->Hitch.Frc2Tr_0[0], 2e6 * 0.01, 1e-6); // the y stiffness acts along Fr0 x
    // Factor 0: the computed wrench goes, the external one (given in the trailer's axes) stays.
    pub.SimPhase = TrailerSP_Sim;
    pub.HitchFrcFactor = 0;
    pub.Hitch.Frc2TrExt[0] = 100;  // trailer's x = Fr0 y
    pub.Hitch.Trq2TrExt[2] = 40;
    step(0.001);
    EXPECT_NEAR(tr->Hitch.Frc2Tr_0[0], 0, 1e-12);
    EXPECT_NEAR(tr->Hitch.Frc2Tr_0[1], 100, 1e-12);
    EXPECT_NEAR(tr->Hitch.Trq2Tr_0[2], 40, 1e-12);
    for (int j = 0; j < 3; j++) EXPECT_EQ(tr->Hitch.Frc2Tr_1[j], 0);
}

TEST_F(TrailerHitch, RelativeRotationIsTheTowingUnitsTurnInTheTrailersAxes)
{
    const double a = 0.1, dt = 0.01;
    for (int axis = 0; axis < 3; axis++) {
        SCOPED_TRACE(axis);
        SetUp();
        pub.SimPhase = TrailerSP_PrepModel;
        double r[3] = {0, 0, 0};
        r[axis] = a;
        // Both turned by the same yaw first: only the difference counts.
        vec3::rotZYX(tr->Fr1.Tr2Fr0, 0, 0, 0.7);
        double Rv[3][3], Ryaw[3][3];
        vec3::rotZYX(Rv, r[0], r[1], r[2]);
        vec3::rotZYX(Ryaw, 0, 0, 0.7);
        vec3::matMul(tr->Vhcl.Fr1.Tr2Fr0, Ryaw, Rv);
        step(0, dt);
        for (int j = 0; j < 3; j++) {
            EXPECT_NEAR(tr->Hitch.dr_0[j], r[j], 1e-12);
            EXPECT_NEAR(tr->Hitch.drv_0[j], r[j] / dt, 1e-9); // from the zero of the last step
        }
        step(dt, 0); // no time step: no rate
        for (int j = 0; j < 3; j++) EXPECT_EQ(tr->Hitch.drv_0[j], 0);
    }
}

TEST_F(TrailerHitch, FifthWheelActsOutsideItsPlayOnly)
{
    tr->HitchKind = TrailerHitch_FifthWheel;
    for (int j = 0; j < 3; j++) tr->HitchPar.RotC[j] = 1e5, tr->HitchPar.RotK[j] = 1e3;
    tr->Hitch.RotPlay[0] = 0.05;
    const double dt = 0.01;
    // Roll of the towing unit by 0.04 rad reached at a high rate: inside the play, no torque.
    vec3::rotZYX(tr->Vhcl.Fr1.Tr2Fr0, 0.04, 0, 0);
    step(0, dt);
    EXPECT_NEAR(tr->Hitch.drv_0[0], 4, 1e-9);
    EXPECT_EQ(tr->Hitch.Trq2Tr_1[0], 0);
    // 0.08 rad: the spring on what lies beyond the play, the damper on the rate.
    vec3::rotZYX(tr->Vhcl.Fr1.Tr2Fr0, 0.08, 0, 0);
    step(dt, dt);
    EXPECT_NEAR(tr->Hitch.Trq2Tr_1[0], 1e5 * (0.08 - 0.05) + 1e3 * 4, 1e-6);
    EXPECT_NEAR(tr->Hitch.Trq2Tr_0[0], tr->Hitch.Trq2Tr_1[0], 1e-9);
    // The same to the other side.
    SetUp();
    tr->HitchKind = TrailerHitch_FifthWheel;
    for (int j = 0; j < 3; j++) tr->HitchPar.RotC[j] = 1e5, tr->HitchPar.RotK[j] = 1e3;
    tr->Hitch.RotPlay[0] = 0.05;
    vec3::rotZYX(tr->Vhcl.Fr1.Tr2Fr0, -0.04, 0, 0);
    step(0, dt);
    vec3::rotZYX(tr->Vhcl.Fr1.Tr2Fr0, -0.08, 0, 0);
    step(dt, dt);
    EXPECT_NEAR(tr->Hitch.Trq2Tr_1[0], -(1e5 * (0.08 - 0.05) + 1e3 * 4), 1e-6);
}

TEST_F(TrailerHitch, DampedBallTakesTheRateDifferenceAndTrapezMovesTheForcePoint)
{
    tr->HitchKind = TrailerHitch_BallDamp;
    tr->HitchPar.DampK = 2000;
    tr->Vhcl.Fr1.rv_zyx[2] = 0.3, tr->Fr1.rv_zyx[2] = 0.1;
    step(0);
    EXPECT_NEAR(tr->Hitch.Trq2Tr_0[2], 2000 * 0.2, 1e-12);

    // Four-bar hitch with a table x = j/100, y = j/10 (degree j): between entries it
    // interpolates, past the last it holds it, and the offset turns with the articulation.
    SetUp();
    tr->HitchKind = TrailerHitch_Trapez;
    for (int j = 0; j < Trailer_nTrapez; j++)
        tr->HitchPar.TrapezX[j] = j / 100.0, tr->HitchPar.TrapezY[j] = j / 10.0;
    tr->Hitch.pos[0] = 1, tr->Hitch.pos[1] = 0;
    struct Case {
        double deg, x, y;
    } cases[] = {{30.5, 0.305, 3.05}, {-30.5, 0.305, -3.05}, {95, 0.89, 8.9}};
    for (const Case &c : cases) {
        tr->ArticulationAngle = c.deg * num::Deg2RadShort;
        step(0);
        const double a = c.deg * num::Deg2RadShort;
        EXPECT_NEAR(tr->Hitch.FrcPos[0], 1 + c.x * std::cos(a) + c.y * std::sin(a), 1e-6) << c.deg;
        EXPECT_NEAR(tr->Hitch.FrcPos[1], c.y * std::cos(a) - c.x * std::sin(a), 1e-6) << c.deg;
        for (int j = 0; j < 3; j++) EXPECT_EQ(tr->Hitch.Trq2Tr_0[j], 0);
    }
}

TEST_F(TrailerHitch, TrapezTableStartsAtTheStraightLinkagesPole)
{
    // Straight ahead, the pole of a four-bar linkage lies on the axis where its two side bars
    // meet: by similar triangles ab b1 / (b2 - b1) ahead of the bar of length b1.
    struct Case {
        double b1, b2, ab;
    } cases[] = {{0.4, 0.8, 0.5}, {0.3, 0.9, 0.4}};
    for (const Case &c : cases) {
        tTrailerHitchPar p{};
        Trailer_Hitch_TrapezTable(&p, c.b1, c.b2, c.ab);
        EXPECT_EQ(p.TrapezB1, c.b1);
        EXPECT_EQ(p.TrapezB2, c.b2);
        EXPECT_EQ(p.TrapezAB, c.ab);
        EXPECT_NEAR(p.TrapezX[0], c.ab * c.b1 / (c.b2 - c.b1), 1e-3);
        EXPECT_NEAR(p.TrapezY[0], 0, 1e-3);
        for (int j = 0; j < Trailer_nTrapez; j++) {
            ASSERT_TRUE(std::isfinite(p.TrapezX[j])) << j;
            ASSERT_TRUE(std::isfinite(p.TrapezY[j])) << j;
        }
    }
}

// The virtual hitch holds the trailer 5 cm to its left; the real one pulls it 1 cm forward.
class TrailerVirtualHitch : public TrailerHitch {
  protected:
    void SetUp() override
    {
        TrailerHitch::SetUp();
        tr->Vhcl.Hitch.t_0[0] = 0.01;
        tTrailerHitchVirt &v = tr->HitchVirt;
        v.Available = 1, v.Amplify = 1;
        v.t[1] = 0.05;
        for (int j = 0; j < 3; j++) v.c[j] = 4e5, v.k[j] = 0;
    }
    // Force after n filter steps of a constant gap: (1 - 0.8^n) of the spring's.
    static double filtered(int n) { return 1 - std::pow(0.8, n); }
};

TEST_F(TrailerVirtualHitch, BlendsInOverItsTransitionTimeAndTheTowingUnitFeelsTheRealShare)
{
    tTrailerHitchVirt &v = tr->HitchVirt;
    v.TransitionTime = 2;
    v.Active = 1; // switched on at t = 0.5 s
    step(0.5, 0.5);
    EXPECT_EQ(v.InTransition, 1);
    EXPECT_EQ(v.WeightVirtual, 0);
    step(1.0, 0.5);
    EXPECT_DOUBLE_EQ(v.WeightVirtual, 0.25);
    EXPECT_DOUBLE_EQ(v.WeightReal, 0.75);
    const double real = filtered(2) * 1e6 * 0.01, virt = filtered(2) * 4e5 * 0.05;
    EXPECT_NEAR(tr->Hitch.Frc2Tr_0[0], 0.75 * real, 1e-9);
    EXPECT_NEAR(tr->Hitch.Frc2Tr_0[1], 0.25 * virt, 1e-9);
    Trailer_Hitch_Reaction(&pub, tr.get());
    for (int j = 0; j < 3; j++) EXPECT_DOUBLE_EQ(pub.Coupling.Frc[j], -0.75 * tr->Hitch.Frc2Tr_0[j]);
    // After the transition the virtual hitch alone, and nothing reaches the towing unit.
    step(2.5, 0.5);
    EXPECT_EQ(v.InTransition, 0);
    EXPECT_NEAR(tr->Hitch.Frc2Tr_0[0], 0, 1e-12);
    EXPECT_GT(tr->Hitch.Frc2Tr_0[1], 0);
    Trailer_Hitch_Reaction(&pub, tr.get());
    for (int j = 0; j < 3; j++) EXPECT_EQ(pub.Coupling.Frc[j], 0);
    // Switched off: it blends back out, the real share growing from 0.
    v.Active = 0;
    step(3.0, 0.5);
    EXPECT_EQ(v.InTransition, 1);
    EXPECT_EQ(v.WeightReal, 0);
    step(3.5, 0.5);
    EXPECT_DOUBLE_EQ(v.WeightReal, 0.25);
    step(5.0, 0.5);
    step(5.5, 0.5);
    EXPECT_EQ(v.InTransition, 0);
    EXPECT_EQ(v.WeightReal, 1);
    EXPECT_EQ(v.ActivePrev, 0);
}

TEST_F(TrailerVirtualHitch, WithoutTransitionTimeASwitchActsInItsOwnStep)
{
    tTrailerHitchVirt &v = tr->HitchVirt;
    v.TransitionTime = 0;
    v.Active = 1;
    for (int n = 1; n <= 2; n++) {
        step(n * 0.001);
        EXPECT_NEAR(tr->Hitch.Frc2Tr_0[0], 0, 1e-12) << n;
        EXPECT_NEAR(tr->Hitch.Frc2Tr_0[1], filtered(n) * 4e5 * 0.05, 1e-9) << n;
        Trailer_Hitch_Reaction(&pub, tr.get());
        for (int j = 0; j < 3; j++) EXPECT_EQ(pub.Coupling.Frc[j], 0) << n;
    }
    // Switched off: the real hitch at once and in full, its filter going on from the force the
    // trailer felt last, so that the force does not jump.
    const double last = tr->Hitch.Frc2Tr_0[1];
    v.Active = 0;
    step(0.003);
    Trailer_Hitch_Reaction(&pub, tr.get());
    EXPECT_EQ(v.WeightReal, 1);
    EXPECT_NEAR(tr->Hitch.Frc2Tr_0[0], 0.2 * 1e6 * 0.01, 1e-9);
    EXPECT_NEAR(tr->Hitch.Frc2Tr_0[1], 0.8 * last, 1e-9);
    for (int j = 0; j < 3; j++) EXPECT_EQ(pub.Coupling.Frc[j], -tr->Hitch.Frc2Tr_0[j]);
}

TEST_F(TrailerVirtualHitch, PowerTermsAreTheHitchForceTimesTheTowingSpeedAndVanishWhenVirtual)
{
    tTrailerHitchPower pwr{};
    tr->Vhcl.Hitch.v_0[0] = 10;
    tr->Vhcl.Fr1.rv_zyx[2] = 0.2;
    tr->HitchKind = TrailerHitch_BallDamp;
    tr->HitchPar.DampK = 100;
    Trailer_Hitch_Calc(&pub, tr.get(), 0, 0.001, &pwr);
    EXPECT_NEAR(pwr.Frc_x, tr->Hitch.Frc2Tr_1[0] * 10, 1e-9);
    EXPECT_NEAR(pwr.Trq_z, 100 * 0.2 * 0.2, 1e-12);
    EXPECT_NEAR(pwr.Total, pwr.Frc_x + pwr.Trq_z, 1e-9);
    tr->HitchVirt.Active = 1;
    Trailer_Hitch_Calc(&pub, tr.get(), 0.001, 0.001, &pwr);
    EXPECT_EQ(pwr.Total, 0);
}

TEST_F(TrailerVirtualHitch, TheStepAllocatesNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "operator new is not the counting one";
    tr->HitchVirt.TransitionTime = 0.01;
    tTrailerHitchPower pwr{};
    TestAllocs = 0;
    TestCountAllocs = true;
    for (int kind = TrailerHitch_Ball; kind <= TrailerHitch_FifthWheel; kind++) {
        tr->HitchKind = kind;
        for (int n = 0; n < 50; n++) {
            tr->HitchVirt.Active = (n / 10) % 2;
            Trailer_Hitch_Calc(&pub, tr.get(), n * 0.001, 0.001, &pwr);
            Trailer_Hitch_Reaction(&pub, tr.get());
        }
    }
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs, 0);
    EXPECT_TRUE(LogCatch::take(LogKind_Err, false).empty());
    EXPECT_TRUE(LogCatch::take(LogKind_Warn, false).empty());
}

} // namespace

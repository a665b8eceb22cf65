// Tests of the bushings of the multibody axles on markers moved by hand: forces and torques
// against values worked out from the spring and damper laws, the rotation angles against turns
// about each bushing axis and mixed turns, action and reaction, characteristics with their
// factor and end slopes, the angular-velocity form, the parasitic-stiffness shares, the reading
// failures with their messages, the quantities and the log line by line.
#include "core/dict/DataDict.h"
#include "infofile/Info.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/vehicle/susp/SuspMBS_TestUtil.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>

#include <unistd.h>

namespace {

using namespace suspmbs_test;

// Bushing "A" of "SuspF.Test": x axis along the body's y, y axis along -x, z along z.
const char *const Base = "SuspF.Test.BushA.c_x = 1000\n"
                         "SuspF.Test.BushA.c_y = 2000\n"
                         "SuspF.Test.BushA.c_z = 3000\n"
                         "SuspF.Test.BushA.k = 10 20 30\n"
                         "SuspF.Test.BushA.pos = 0 0 0\n"
                         "SuspF.Test.BushA.pntaxis = 0 1 0\n"
                         "SuspF.Test.BushA.pntplane = -1 0 0\n";
// Its rotational part.
const char *const Rot = "SuspF.Test.BushA.cT = 100 200 300\n"
                        "SuspF.Test.BushA.kT = 1 2 3\n"
                        "SuspF.Test.BushA.Trq_KO = 5 6 7\n";
// The bushing frame in body axes: columns ex, ey, ez.
const tMat B = {{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}};

// The text with keys of bushing "A" replaced: a value beginning with a line break is a table,
// NULL removes the key.
std::string edit(std::string text,
                 std::initializer_list<std::pair<const char *, const char *>> keys)
{
    for (const auto &[key, value] : keys) {
        const std::string k = std::string("SuspF.Test.BushA.") + key;
        for (const char *sep : {" = ", ":\n"})
            if (const auto at = text.find(k + sep); at != std::string::npos) {
                auto end = text.find('\n', at) + 1;
                while (end < text.size() && text[end] == '\t') end = text.find('\n', end) + 1;
                text.erase(at, end - at);
            }
        if (value != nullptr) text += k + (value[0] == '\n' ? ":" : " = ") + value + "\n";
    }
    return text;
}

class BushingTest : public SuspMBSTest {
  protected:
    void TearDown() override
    {
        Bushing_Delete(&b);
        SuspMBSTest::TearDown();
    }
    int make(const std::string &text) { return Bushing_New(info(text), "SuspF.Test", "A", &b); }

    tBushing b{};
};

TEST_F(BushingTest, FrameColumnsAreTheBushingAxes)
{
    ASSERT_EQ(make(Base), 0);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) EXPECT_EQ(b.TrFrBush2Bdy[i][j], B.m[i][j]) << i << j;
    EXPECT_EQ(b.RotActive, 0);
    EXPECT_EQ(b.Axis[0].UseChar, 0);
    EXPECT_EQ(b.Axis[2].Stiff, 3000);
}

TEST_F(BushingTest, ConstantAxesGiveSpringAndDamperForcesInBushingAxes)
{
    ASSERT_EQ(make(Base), 0);
    const tMat R1z = rotZ(M_PI / 2); // first body turned a quarter about z
    const struct {
        const char *what;
        const tMat *R1;
        double t2[3], v2[3];
        double Frc[3], Frc_0[3];
    } cases[] = {
        {"at rest", &Identity, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        // +d = 0.01 along the bushing x axis (body y): -c_x d, back along body -y
        {"+d along x", &Identity, {0, 0.01, 0}, {0, 0, 0}, {-10, 0, 0}, {0, -10, 0}},
        // 0.01 along body x is -0.01 along the bushing y axis
        {"along body x", &Identity, {0.01, 0, 0}, {0, 0, 0}, {0, 20, 0}, {-20, 0, 0}},
        {"moving up", &Identity, {0, 0, 0}, {0, 0, 0.5}, {0, 0, -15}, {0, 0, -15}},
        // the first body turned: its bushing x axis now lies along Fr0 -x
        {"first body turned", &R1z, {-0.01, 0, 0}, {0, 0, 0}, {-10, 0, 0}, {10, 0, 0}},
    };
    for (const auto &c : cases) {
        const tMBSMarker e1 = marker(*c.R1), e2 = marker(Identity, c.t2, c.v2);
        Bushing_Calc(&b, &e1, &e2, 0.001);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(b.Frc[i], c.Frc[i], 1e-12) << c.what << " " << i;
            EXPECT_NEAR(b.Frc_0[i], c.Frc_0[i], 1e-12) << c.what << " " << i;
            EXPECT_EQ(b.Trq[i], 0) << c.what;
        }
        // Action and reaction: the ends swapped load the other body with the opposite force.
        tBushing s = b;
        const tMBSMarker f1 = marker(*c.R1, c.t2, c.v2), f2 = marker(*c.R1);
        Bushing_Calc(&s, &f1, &f2, 0.001);
        if (c.R1 == &Identity) {
            for (int i = 0; i < 3; i++) EXPECT_NEAR(s.Frc_0[i], -c.Frc_0[i], 1e-12) << c.what;
        }
    }
}

TEST_F(BushingTest, FreeAxisKeepsItsDampingAndDtZeroKeepsTranslationalDamping)
{
    ASSERT_EQ(make(edit(Base, {{"c_x", "0"}})), 0);
    const double t2[3] = {0, 0.02, 0}, v2[3] = {0, 0.3, 0};
    const tMBSMarker e1 = marker(Identity), e2 = marker(Identity, t2, v2);
    for (double dt : {0.001, 0.0}) {
        Bushing_Calc(&b, &e1, &e2, dt);
        EXPECT_EQ(b.Frc[0], -10 * 0.3) << dt; // no spring, the damper only
    }
}

TEST_F(BushingTest, CharacteristicWithAmplifyScalesForcesNotDeflections)
{
    const char *table = "\n\t-0.01 -100\n\t0 0\n\t0.01 200";
    // Deflection l0 - t = 0.005 in the upper segment, 0.02 and -0.02 beyond both ends.
    const struct {
        double amp;
        double t, Frc, Stiff;
    } cases[] = {
        {1, -0.005, 100, 20000},
        {2, -0.005, 200, 40000},
        {2, -0.02, 2 * (200 + 20000 * 0.01), 40000}, // end slope continued
        {2, 0.02, 2 * (-100 - 10000 * 0.01), 20000}, // ... at the lower end too
        {2, 0.0, 0, 20000},                          // at a breakpoint: the segment above
    };
    for (const auto &c : cases) {
        Bushing_Delete(&b);
        const std::string amp = std::to_string(c.amp);
        const std::string text =
            edit(Base, {{"c_x", table}, {"c_x.Amplify", c.amp != 1 ? amp.c_str() : nullptr}});
        ASSERT_EQ(make(text), 0);
        ASSERT_EQ(b.Axis[0].UseChar, 1);
        const double t2[3] = {0, c.t, 0};
        const tMBSMarker e1 = marker(Identity), e2 = marker(Identity, t2);
        Bushing_Calc(&b, &e1, &e2, 0.001);
        EXPECT_NEAR(b.Frc[0], c.Frc, 1e-3) << c.amp << " " << c.t; // the table holds floats
        EXPECT_NEAR(b.Axis[0].Stiff, c.Stiff, 1e-2) << c.amp << " " << c.t;
    }
}

TEST_F(BushingTest, WithoutRotationalStiffnessNoTorqueWhateverTheTurn)
{
    ASSERT_EQ(make(edit(std::string(Base) + Rot, {{"cT", "0 0 0"}})), 0);
    EXPECT_EQ(b.RotActive, 0);
    const tMat R2 = mul(rotX(0.3), rotZ(0.2));
    const tMBSMarker e1 = marker(Identity), e2 = marker(R2);
    Bushing_Calc(&b, &e1, &e2, 0.001);
    Bushing_Calc_omega(&b, &e1, &e2, 0.001);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(b.r[i], 0);
        EXPECT_EQ(b.Trq[i], 0);
        EXPECT_EQ(b.Trq_0[i], 0);
    }
}

TEST_F(BushingTest, TurnAboutEachBushingAxisGivesThatAngleAndItsTorque)
{
    ASSERT_EQ(make(std::string(Base) + Rot), 0);
    ASSERT_EQ(b.RotActive, 1);
    const double cT[3] = {100, 200, 300}, kT[3] = {1, 2, 3}, KO[3] = {5, 6, 7};
    const tMat Rb[3] = {rotX(0.1), rotY(0.1), rotZ(0.1)};
    for (int axis = 0; axis < 3; axis++)
        for (double dt : {0.0, 0.001}) {
            // The second body turned by 0.1 rad about the bushing axis, from angles 0.
            const tMat R2 = mul(mul(B, Rb[axis]), transpose(B));
            for (double &r : b.r) r = 0;
            const tMBSMarker e1 = marker(Identity), e2 = marker(R2);
            Bushing_Calc(&b, &e1, &e2, dt);
            for (int i = 0; i < 3; i++) {
                const double r = i == axis ? 0.1 : 0.0;
                EXPECT_NEAR(b.r[i], r, 1e-14) << axis << " " << i;
                // dt 0 drops the damping; else the angle grew by r within dt
                const double trq = KO[i] - cT[i] * r - (dt != 0 ? kT[i] * r / dt : 0);
                EXPECT_NEAR(b.Trq[i], trq, 1e-9) << axis << " " << i << " dt " << dt;
            }
            double trq0[3];
            for (int i = 0; i < 3; i++)
                trq0[i] = B.m[i][0] * b.Trq[0] + B.m[i][1] * b.Trq[1] + B.m[i][2] * b.Trq[2];
            for (int i = 0; i < 3; i++) EXPECT_NEAR(b.Trq_0[i], trq0[i], 1e-12);
        }
}

TEST_F(BushingTest, MixedTurnsFollowTheAngleDefinitions)
{
    ASSERT_EQ(make(std::string(Base) + Rot), 0);
    // A turn Rz(a) Rx(b) Ry(c) in bushing axes: e1z.e2y = sin b, the others as atan2 give a and c.
    const struct {
        double a, b, c;
    } cases[] = {{0.2, 0.1, -0.3}, {-0.5, 0.4, 0.25}, {1.0, -0.6, 0.7}};
    const tMat R1 = rotY(0.4); // the first body turned as well
    for (const auto &c : cases) {
        const tMat rel = mul(mul(rotZ(c.a), rotX(c.b)), rotY(c.c));
        const tMat R2 = mul(mul(mul(R1, B), rel), transpose(B));
        const tMBSMarker e1 = marker(R1), e2 = marker(R2);
        Bushing_Calc(&b, &e1, &e2, 0);
        EXPECT_NEAR(b.r[0], c.b, 1e-13);
        EXPECT_NEAR(b.r[1], c.c, 1e-13);
        EXPECT_NEAR(b.r[2], c.a, 1e-13);
    }
}

TEST_F(BushingTest, QuarterTurnWithRoundedRotationGivesAQuarterNotNaN)
{
    // Identity bushing frame; the second body a quarter turn about x, its rotation entries
    // rounded just beyond 1 as an integrated rotation may have them: e1z.e2y = 1 + 1 ulp.
    ASSERT_EQ(make("SuspF.Test.BushA.c_x = 1\nSuspF.Test.BushA.c_y = 1\n"
                   "SuspF.Test.BushA.c_z = 1\nSuspF.Test.BushA.k = 0 0 0\n"
                   "SuspF.Test.BushA.cT = 1 1 1\n"
                   "SuspF.Test.BushA.pos = 0 0 0\nSuspF.Test.BushA.pntaxis = 1 0 0\n"
                   "SuspF.Test.BushA.pntplane = 0 1 0\n"),
              0);
    for (double sign : {1.0, -1.0}) {
        const double s = sign * std::nextafter(1.0, 2.0);
        const tMat R2 = {{{1, 0, 0}, {0, 0, -s}, {0, s, 0}}};
        ASSERT_GT(std::fabs(R2.m[2][1]), 1.0);
        const tMBSMarker e1 = marker(Identity), e2 = marker(R2);
        Bushing_Calc(&b, &e1, &e2, 0.001);
        EXPECT_EQ(b.r[0], sign * M_PI / 2) << sign;
        EXPECT_FALSE(std::isnan(b.Trq[0])) << sign;
        Bushing_Calc_omega(&b, &e1, &e2, 0.001);
        EXPECT_EQ(b.r[0], sign * M_PI / 2) << sign;
    }
}

TEST_F(BushingTest, OmegaFormDampsWithTheRelativeAngularVelocity)
{
    ASSERT_EQ(make(std::string(Base) + Rot), 0);
    // Second body turned 0.1 about z (the bushing z axis), spinning at 2 rad/s about it, its
    // point 0.1 m ahead of its reference and moved 0.01 along the bushing x axis.
    const tMat R2 = rotZ(0.1);
    const double t2[3] = {0, 0.01, 0};
    const tMBSMarker e1 = marker(Identity);
    tMBSMarker e2 = marker(R2, t2);
    e2.omega_0[2] = 2;
    e2.rel[0] = 0.1;
    const double c = std::cos(0.1), s = std::sin(0.1);
    for (double dt : {0.001, 0.0}) {
        Bushing_Calc_omega(&b, &e1, &e2, dt);
        EXPECT_NEAR(b.omega[2], 2, 1e-15);
        EXPECT_NEAR(b.r[2], 0.1, 1e-14);
        const double trqZ = 7 - 300 * 0.1 - (dt != 0 ? 3 * 2 : 0);
        EXPECT_NEAR(b.Trq[2], trqZ, 1e-12) << dt;
        EXPECT_NEAR(b.Trq[0], 5, 1e-12); // no turn, no spin about x
        // Frc = (-10, 0, 0) in bushing axes is (0, -10, 0) in Fr0; in the second body's axes
        // (-10 s, -10 c, 0); its moment about the reference (0.1, 0, 0) x Frc_2 = (0, 0, -c).
        EXPECT_NEAR(b.Frc_2[0], -10 * s, 1e-12);
        EXPECT_NEAR(b.Frc_2[1], -10 * c, 1e-12);
        EXPECT_NEAR(b.Trq_2[0], b.Trq[0], 1e-12);
        EXPECT_NEAR(b.Trq_2[1], b.Trq[1], 1e-12);
        EXPECT_NEAR(b.Trq_2[2], -c + trqZ, 1e-12) << dt;
    }
}

TEST_F(BushingTest, LengthOffsetTurnedIntoBushingAxesRelaxesTheSpring)
{
    ASSERT_EQ(make(Base), 0);
    b.l0[0] = 0.001, b.l0[1] = 0.002, b.l0[2] = 0.003; // body axes
    Bushing_Trl02FrBush(&b);
    EXPECT_EQ(b.l0[0], 0.002); // ex . l0
    EXPECT_EQ(b.l0[1], -0.001);
    EXPECT_EQ(b.l0[2], 0.003);
    // The second end displaced by that offset: no spring force.
    const double t2[3] = {0.001, 0.002, 0.003};
    const tMBSMarker e1 = marker(Identity), e2 = marker(Identity, t2);
    Bushing_Calc(&b, &e1, &e2, 0.001);
    for (double f : b.Frc) EXPECT_NEAR(f, 0, 1e-15);
}

TEST_F(BushingTest, EndKinematicsFromTheBodyMotion)
{
    tMBSMotion m{};
    const tMat R = rotZ(M_PI / 2);
    std::memcpy(m.Tr2Fr0, R.m, sizeof R.m);
    m.t_0[0] = 1, m.t_0[1] = 2, m.t_0[2] = 3;
    m.v_0[0] = 0.1;
    m.omega_0[2] = 2;
    tMBSMarker e{};
    e.rel[0] = 1; // turned into Fr0 (0, 1, 0)
    Bushing_Kinematic(&e, &m);
    const double t[3] = {1, 3, 3}, v[3] = {0.1 - 2, 0, 0}, w[3] = {0, 0, 2};
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(e.t_0[i], t[i], 1e-15);
        EXPECT_NEAR(e.v_0[i], v[i], 1e-15);
        EXPECT_EQ(e.omega_0[i], w[i]);
    }
}

TEST_F(BushingTest, SteerRackLateralForceComesOffTheBodyLoad)
{
    b.Frc_2[0] = 7, b.Frc_2[1] = 50, b.Frc_2[2] = 9;
    double load[6] = {1, 2, 3, 4, 5, 6};
    const double a[3] = {0.1, 0.2, 0.3};
    Bushing_RemoveFrc2SteerRack_y(load, &b, a);
    // force y - F; torque - a x (0, F, 0) = + (a_z F, 0, -a_x F)
    const double want[6] = {1, 2 - 50, 3, 4 + 0.3 * 50, 5, 6 - 0.1 * 50};
    for (int i = 0; i < 6; i++) EXPECT_NEAR(load[i], want[i], 1e-14) << i;
}

// ---- parasitic stiffness ----

TEST_F(BushingTest, SecondarySpringSharesAreWeightedSpringForcesAndTorques)
{
    ASSERT_EQ(make(std::string(Base) + Rot), 0);
    const double t[3] = {0.01, -0.02, 0.005}, w[3] = {0.5, -1, 2};
    // recompute: k x with x = l0 - t = -t, no damping
    const double frc = 0.5 * (-1000 * 0.01) - 1 * (2000 * 0.02) + 2 * (-3000 * 0.005);
    EXPECT_NEAR(Bushing_Calc_FrcSecSpring(&b, 1, t, w), frc, 1e-12);
    EXPECT_EQ(b.wFrc[1], -1);
    const double r[3] = {0.1, 0.2, 0.3}, wr[3] = {1, 2, 3};
    const double T[3] = {5 - 100 * 0.1, 6 - 200 * 0.2, 7 - 300 * 0.3};
    const double wT[3] = {1 * std::cos(0.3) - 2 * std::cos(0.1) * std::sin(0.3),
                          2 * std::cos(0.1) * std::cos(0.3) + 1 * std::sin(0.3),
                          3 + 2 * std::sin(0.1)};
    EXPECT_NEAR(Bushing_Calc_TrqSecSpring(&b, 1, r, wr), wT[0] * T[0] + wT[1] * T[1] + wT[2] * T[2],
                1e-12);
    // Without recompute: the state of the last evaluation (here a pure 0.01 m along x).
    const double t2[3] = {0, 0.01, 0}, v2[3] = {0, 0.1, 0};
    const tMBSMarker e1 = marker(Identity), e2 = marker(Identity, t2, v2);
    Bushing_Calc(&b, &e1, &e2, 0.001);
    const double w1[3] = {2, 0, 0};
    EXPECT_NEAR(Bushing_Calc_FrcSecSpring(&b, 0, t, w1), 2 * (-10 - 1), 1e-12); // with damping
}

TEST_F(BushingTest, TorqueShareWithoutRotationalStiffnessIsZeroAndChangesNothing)
{
    ASSERT_EQ(make(Base), 0);
    const double r[3] = {0.1, 0.2, 0.3}, w[3] = {1, 2, 3};
    const tBushing before = b;
    EXPECT_EQ(Bushing_Calc_TrqSecSpring(&b, 1, r, w), 0);
    EXPECT_EQ(std::memcmp(&before, &b, sizeof b), 0);
}

TEST_F(BushingTest, ParasiticSumVisitsEverySecondBushingWithItsChannels)
{
    // Left bushings 0, 2, 4 of the list as the base one with x stiffness 1000, 2000, 3000;
    // right ones (1, 3, 5) so stiff that a visit would show.
    tBushing L[3]{}, R[3]{};
    for (int j = 0; j < 3; j++) {
        const std::string c = std::to_string(1000 * (j + 1));
        ASSERT_EQ(Bushing_New(info(edit(std::string(Base) + Rot, {{"c_x", c.c_str()}})),
                              "SuspF.Test", "A", &L[j]),
                  0);
        ASSERT_EQ(Bushing_New(info(edit(Base, {{"c_x", "1e9"}})), "SuspF.Test", "A", &R[j]), 0);
    }
    tBushing *list[6] = {&L[0], &R[0], &L[1], &R[1], &L[2], &R[2]};
    double chan[28] = {}, w[28] = {};
    double want = 0;
    for (int j = 0; j < 3; j++) {
        // angles about x only (0.05 (j + 1)) weighted 1 on x, displacements 0.001 (j + 1) along
        // x weighted 2
        chan[10 + 6 * j] = 0.05 * (j + 1);
        w[10 + 6 * j] = 1;
        chan[13 + 6 * j] = 0.001 * (j + 1);
        w[13 + 6 * j] = 2;
        want += 1 * (5 - 100 * 0.05 * (j + 1));              // wTrq x = w x (rz = 0)
        want += 2 * (-1000.0 * (j + 1) * (0.001 * (j + 1))); // c_x (l0 - t)
    }
    EXPECT_NEAR(Bushing_Calc_Parasitic(list, 6, chan, w, 1), want, 1e-9);
    EXPECT_EQ(L[2].t[0], chan[13 + 12]); // the visited bushing took its channels
    EXPECT_EQ(R[0].t[0], 0);             // the other side was not visited
    // The right side from its first entry: huge, as its stiffness.
    EXPECT_LT(Bushing_Calc_Parasitic(list + 1, 6, chan, w, 1), -1e6);
    for (int n : {0, -2}) EXPECT_EQ(Bushing_Calc_Parasitic(list, n, chan, w, 1), 0) << n;
    for (int j = 0; j < 3; j++) Bushing_Delete(&L[j]), Bushing_Delete(&R[j]);
}

// ---- reading failures ----

TEST_F(BushingTest, BadInputFailsWithItsMessage)
{
    const struct {
        std::string text;
        const char *error; // the first error, class Initialization
    } cases[] = {
        {edit(Base, {{"c_x", "-5"}}),
         "Negative stiffness is set for 'SuspF.Test.BushA.c_x': -5, file '(memory block)'"},
        // falling deflections: no characteristic
        {edit(Base, {{"c_y", "\n\t0.01 1\n\t0 0"}}),
         "Can't initalize characteristic 'SuspF.Test.BushA.c_y'"},
        {edit(Base, {{"pntaxis", "0 0 0"}}),
         "Bushing position and point for x-axle are in the same point ('0 0 0'), key "
         "'SuspF.Test.BushA.pntaxis', file '(memory block)'"},
        {edit(Base, {{"pntplane", "0 -2 0"}}),
         "Bushing point for xy-plane is on the x-axle ('0 -2 0'), key "
         "'SuspF.Test.BushA.pntplane', file '(memory block)'"},
        // on the axis in decimals: the cross product is rounding only
        {edit(Base,
              {{"pos", "0.1 0.2 0.3"}, {"pntaxis", "0.4 0.5 0.6"}, {"pntplane", "0.7 0.8 0.9"}}),
         "Bushing point for xy-plane is on the x-axle ('0.7 0.8 0.9'), key "
         "'SuspF.Test.BushA.pntplane'"},
        // a damping below 0 feeds the motion, a rotational stiffness below 0 pushes the bodies
        // away from their rest
        {edit(Base, {{"k", "10 -20 30"}}),
         "Bushing damping must not be negative ('10 -20 30'), key 'SuspF.Test.BushA.k', file "
         "'(memory block)'"},
        {edit(std::string(Base) + Rot, {{"cT", "100 -200 300"}}),
         "Bushing rotational stiffness must not be negative ('100 -200 300'), key "
         "'SuspF.Test.BushA.cT'"},
        {edit(std::string(Base) + Rot, {{"kT", "1 2 -3"}}),
         "Bushing rotational damping must not be negative ('1 2 -3'), key 'SuspF.Test.BushA.kT'"},
        // a characteristic whose force falls: from the second row on, or all of it once its
        // factor is below 0
        {edit(Base, {{"c_x", "\n\t-0.001 -1\n\t0 0\n\t0.001 -1"}}),
         "Bushing characteristic's force falls from row 2 to row 3 (a negative stiffness of "
         "-1000 N/m), key 'SuspF.Test.BushA.c_x'"},
        {edit(Base, {{"c_x", "\n\t0 0\n\t0.001 1"}, {"c_x.Amplify", "-2"}}),
         "Bushing characteristic's force falls from row 1 to row 2 (a negative stiffness of "
         "-2000 N/m), key 'SuspF.Test.BushA.c_x'"},
        // the reader's own messages name the key
        {edit(Base, {{"k", nullptr}}), "SuspF.Test.BushA.k"},
        {edit(Base, {{"pos", nullptr}}), "SuspF.Test.BushA.pos"},
        {edit(Base, {{"c_z", nullptr}}), "SuspF.Test.BushA.c_z"},
        {edit(Base, {{"c_z", "-1"}}), "SuspF.Test.BushA.c_z"},
        {edit(Base, {{"k", "1 2"}}), "SuspF.Test.BushA.k"},
        {edit(Base, {{"cT", "1 2 3 4"}}), "SuspF.Test.BushA.cT"},
        // stiffer than the axles' static solves resolve (up to 1e9, as good as rigid at 1e8):
        // a constant, a characteristic's steepest slope (its rows in any force order), a torsion
        {edit(Base, {{"c_y", "2e9"}}),
         "Bushing stiffness 2e+09 N/m beyond the 1e+09 N/m that the multibody axles' static "
         "solves resolve (1e8 holds a joint as good as rigid), key 'SuspF.Test.BushA.c_y'"},
        {edit(Base, {{"c_x", "\n\t-0.001 -1000\n\t0 0\n\t0.001 -3e6"}}),
         "Bushing characteristic's slope 3e+09 N/m beyond the 1e+09 N/m that the multibody "
         "axles' static solves resolve (1e8 holds a joint as good as rigid), key "
         "'SuspF.Test.BushA.c_x'"},
        {edit(std::string(Base) + Rot, {{"cT", "100 2e9 300"}}),
         "Bushing rotational stiffness 2e+09 N m/rad beyond the 1e+09 N m/rad that the "
         "multibody axles' static solves resolve (1e8 holds a joint as good as rigid), key "
         "'SuspF.Test.BushA.cT'"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(make(c.text), -1) << c.error;
        const auto e = errors();
        EXPECT_FALSE(e.empty()) << c.error;
        if (e.empty()) { // the next case on its own
            Bushing_Delete(&b);
            continue;
        }
        EXPECT_EQ(e[0].rfind("1: ", 0), 0u) << e[0];
        EXPECT_NE(e[0].find(c.error), std::string::npos) << e[0];
        Bushing_Delete(&b);
    }
}

// A parameter that is not a finite number ("nan", "inf") is refused as it is read, with a
// message naming the file and the key; a range check alone lets a not-a-number through.
TEST_F(BushingTest, NonFiniteParametersAreRefusedNamingFileAndKey)
{
    const std::string file =
        (std::filesystem::temp_directory_path() / ("vtx-bush-" + std::to_string(getpid())))
            .string();
    const struct {
        const char *key, *value;
        const char *error; // before ", key ..., file ..."
    } cases[] = {
        {"c_x", "nan", "Value 'nan' holds a number that is not finite"},
        {"c_z", "inf", "Value 'inf' holds a number that is not finite"},
        {"c_y", "\n\t0 0\n\t0.01 nan", "Value 'nan' of row 2, column 2 is no number"},
        {"c_y.Amplify", "nan", "Value 'nan' holds a number that is not finite"},
        {"k", "10 nan 30", "Value '10 nan 30' holds a number that is not finite"},
        {"pos", "0 -inf 0", "Value '0 -inf 0' holds a number that is not finite"},
        {"pntaxis", "0 nan 0", "Value '0 nan 0' holds a number that is not finite"},
        {"pntplane", "nan 0 0", "Value 'nan 0 0' holds a number that is not finite"},
        {"cT", "100 nan 300", "Value '100 nan 300' holds a number that is not finite"},
        {"kT", "1 2 inf", "Value '1 2 inf' holds a number that is not finite"},
        {"Trq_KO", "nan 0 0", "Value 'nan 0 0' holds a number that is not finite"}};
    for (const auto &c : cases) {
        std::string text = edit(std::string(Base) + Rot, {{c.key, c.value}});
        if (std::string(c.key) == "c_y.Amplify") // a characteristic to amplify
            text = edit(text, {{"c_y", "\n\t0 0\n\t0.01 100"}});
        std::ofstream(file) << text;
        tInfo *inf = InfoNew();
        ASSERT_EQ(InfoRead(nullptr, inf, file.c_str()), 0) << c.key;
        EXPECT_EQ(Bushing_New(inf, "SuspF.Test", "A", &b), -1) << c.key;
        InfoDelete(inf);
        const auto e = errors();
        ASSERT_EQ(e.size(), 1u) << c.key;
        EXPECT_EQ(e[0], "1: " + std::string(c.error) + ", key 'SuspF.Test.BushA." + c.key +
                            "', file '" + file + "'");
        Bushing_Delete(&b);
    }
    std::filesystem::remove(file);
    // the same text with finite numbers is taken
    std::ofstream(file) << std::string(Base) + Rot;
    tInfo *inf = InfoNew();
    ASSERT_EQ(InfoRead(nullptr, inf, file.c_str()), 0);
    EXPECT_EQ(Bushing_New(inf, "SuspF.Test", "A", &b), 0);
    InfoDelete(inf);
    std::filesystem::remove(file);
}

// While an axle is read, a hardpoint lies within 2 m of the nearer of its wheel centres: the
// bushing's points are held to it (a point of an axle a slip of the pen put metres off, refused
// by key and value), the distance taken to the nearer wheel, up to the bound itself; without
// wheel centres no bound holds.
TEST_F(BushingTest, PointsFarFromBothWheelCentresAreRefusedByKey)
{
    const double wheels[2][3] = {{0, 0.8, 0.3}, {0, -0.8, 0.3}};
    MBSPoint_SetWheels(wheels);
    const struct {
        const char *key, *value;
        bool taken;
    } cases[] = {
        {"pos", "0 0 0", true},           // between the wheels: 0.85 m from each
        {"pos", "0 -0.8 2.3", true},      // 2 m straight above the right wheel
        {"pntplane", "1.2 -2.4 0.3", true}, // 2 m off the right wheel in x and y
        {"pos", "0 -0.8 2.31", false},
        {"pntaxis", "0 5.8 0.3", false},  // 5 m out, as a y of 5.8 for 0.8
        {"pntplane", "-3 0 0.3", false},  // behind both
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        const std::string text = edit(Base, {{c.key, c.value}});
        EXPECT_EQ(make(text), c.taken ? 0 : -1);
        const auto e = errors();
        if (c.taken) {
            EXPECT_TRUE(e.empty()) << e.front();
        } else if (e.size() != 1u) {
            ADD_FAILURE() << e.size() << " errors";
        } else {
            EXPECT_EQ(e[0].rfind(std::string("1: Value '") + c.value + "' lies ", 0), 0u) << e[0];
            EXPECT_NE(e[0].find("beyond the 2 m an axle's points reach, key 'SuspF.Test.BushA." +
                                std::string(c.key) + "', file '(memory block)'"),
                      std::string::npos)
                << e[0];
        }
        Bushing_Delete(&b);
    }
    // the nearer wheel named with the distance to it
    EXPECT_EQ(make(edit(Base, {{"pos", "0 -0.8 3.3"}})), -1);
    const auto e = errors();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_NE(e[0].find("lies 3 m from the nearer wheel centre (0 -0.8 0.3)"), std::string::npos)
        << e[0];
    Bushing_Delete(&b);
    MBSPoint_SetWheels(nullptr);
    EXPECT_EQ(make(edit(Base, {{"pntaxis", "0 5.8 0.3"}})), 0);
}

// ---- quantities and log ----

TEST_F(BushingTest, QuantitiesPointAtTheBushing)
{
    ASSERT_EQ(make(Base), 0);
    DDictInit();
    tDDefault *def = DDefaultCreate("SuspF.Test.");
    Bushing_DeclQuants(def, "A", &b);
    const struct {
        const char *name;
        const double *addr;
        const char *unit;
    } cases[] = {
        {"SuspF.Test.BushA.Frc.x", &b.Frc[0], "N"},  {"SuspF.Test.BushA.Frc.z", &b.Frc[2], "N"},
        {"SuspF.Test.BushA.Trq.y", &b.Trq[1], "Nm"}, {"SuspF.Test.BushA.tx", &b.t[0], "m"},
        {"SuspF.Test.BushA.vy", &b.v[1], "m/s"},     {"SuspF.Test.BushA.rz", &b.r[2], "rad"}};
    for (const auto &c : cases) {
        const tDDictEntry *e = DDictGetEntry(c.name);
        ASSERT_NE(e, nullptr) << c.name;
        EXPECT_EQ(DDictGetVar(c.name, nullptr, nullptr, nullptr), c.addr) << c.name;
        EXPECT_STREQ(e->Unit, c.unit) << c.name;
    }
    DDefaultDelete(def);
    DDictCleanup();
}

TEST_F(BushingTest, LogWritesEveryLineAsItsFormat)
{
    ASSERT_EQ(make(std::string(Base) + Rot), 0);
    b.l0[0] = 0.0012;
    b.Frc[1] = -12.5;
    b.Trq[2] = 3.25;
    infoText();
    Bushing_Log("SuspF.Test.A", &b);
    EXPECT_EQ(infoText(), "Bushing SuspF.Test.A:\n"
                          "        Position:          0.0000   0.0000   0.0000 [m]\n"
                          "        Damping:          10.0000  20.0000  30.0000 [Ns/m]\n"
                          "        Rot.Stiff.:      100.0000 200.0000 300.0000 [Nm/rad]\n"
                          "        Rot.Damp.:         1.0000   2.0000   3.0000 [Nms/rad]\n"
                          "        Trq_KO:            5.0000   6.0000   7.0000 [Nm]\n"
                          "        Trq:               0.0000   0.0000   3.2500 [Nm]\n"
                          "        Length0:           1.2000   0.0000   0.0000 [mm]\n"
                          "        Frc:               0.0000 -12.5000   0.0000 [N]\n"
                          "        TrFrBush2Bdy:      0.0000  -1.0000   0.0000\n"
                          "                           1.0000   0.0000   0.0000\n"
                          "                           0.0000   0.0000   1.0000\n"
                          "\n");
}

TEST_F(BushingTest, EvaluationsAllocateNothing)
{
    ASSERT_EQ(make(edit(std::string(Base) + Rot, {{"c_y", "\n\t-0.01 -100\n\t0 0\n\t0.01 200"}})),
              0);
    const double t2[3] = {0.001, 0.002, 0.003};
    const tMat R2 = rotX(0.05);
    const tMBSMarker e1 = marker(Identity), e2 = marker(R2, t2);
    const double chan[16] = {}, w[16] = {};
    tBushing *list[1] = {&b};
    TestAllocs = 0;
    TestCountAllocs = true;
    for (int k = 0; k < 100; k++) {
        Bushing_Calc(&b, &e1, &e2, 0.001);
        Bushing_Calc_omega(&b, &e1, &e2, 0.001);
        Bushing_Calc_Parasitic(list, 1, chan, w, 1);
    }
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs.load(), 0);
}

} // namespace

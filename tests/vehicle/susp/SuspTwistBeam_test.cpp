// The twist-beam multibody axle kind on the example axle's data: its keys and refused input, the
// geometry it makes from the hardpoints, the start equilibrium and the physics of the whole axle
// (free fall, definiteness, undamped energy, mirror image), the maps over own and opposite
// compression against static solves, the cycle, its quantities and its message.
#include "tests/vehicle/susp/SuspAxle_TestUtil.h"

#include "tests/common/Cholesky_TestUtil.h"
#include "tests/common/LockCount_TestUtil.h"

#include "core/dict/DataDict.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Model.h"
#include "vehicle/generated/TwistBeam_LEIF_MS_IF.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/susp/Susp_FrcElWheel.h"
#include "vehicle/susp/Susp_KnC.h"
#include "vehicle/susp/Susp_KnC_McPherson.h"
#include "vehicle/susp/Susp_KnC_TwistBeam.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

using namespace suspmbs_test;

using namespace suspaxle_test;

const std::string ExampleAxle = exampleAxle("MidSizeCarTwistBeam_RA");

class TwistBeamTest : public SuspAxleTest<tSuspTwistBeam, TwistBeam_New, TwistBeam_Delete> {
  protected:
    TwistBeamTest() : SuspAxleTest(ExampleAxle, RearAxle) {}
};

const tTwbHalf &half(const tSuspTwistBeam *m, int s)
{
    return s == 0 ? m->L : m->R;
}

// The example's hardpoints of the left side; the right side is their mirror image.
constexpr double Bush[3] = {1.50, 0.62, 0.33}, JointWC[3] = {1.02, 0.68, 0.2952},
                 JointBeam[3] = {1.30, 0.58, 0.33}, SpringUpp[3] = {1.14, 0.60, 0.42},
                 SpringLow[3] = {1.14, 0.60, 0.20}, DampUpp[3] = {1.10, 0.64, 0.47},
                 DampLow[3] = {1.095, 0.66, 0.17};

// The masses that hang on the plungers and bushings: beam, two arms, carriers and wheels [kg].
constexpr double AxleMass = 12 + 2 * (8 + 15 + 18);

// ---- keys ----

TEST_F(TwistBeamTest, NewStatesTheConfigurationAndReadsItsKeys)
{
    cfg.DoubleSided = 0;
    cfg.FrcFrame = SuspFrcFrame_Fr2;
    tSuspTwistBeam *m = make("OSRate = 1\n"); // absent keys below: the file's line removed
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(cfg.DoubleSided, 1);
    EXPECT_EQ(cfg.FrcFrame, SuspFrcFrame_Fr1);
    EXPECT_EQ(cfg.Use_qCompOpp, 1);
    EXPECT_EQ(cfg.Use_qSteer, 0);
    EXPECT_EQ(m->CalcMode, SuspMBS_CalcDyn);
    EXPECT_EQ(m->Integrator, SuspMBS_IntegLEIF);
    EXPECT_EQ(m->VhclNo, -1);
    const struct {
        const char *extra;
        int osRate;
        double dano;
    } cases[] = {
        {"", 1, 0.6}, {"OSRate = 3\n", 3, 0.6}, {"dano = 0.8\nOSRate = 2\n", 2, 0.8}};
    for (const auto &c : cases) {
        std::string text = edited(c.extra);
        if (std::string(c.extra).find("OSRate") == std::string::npos)
            text.erase(text.find("\nOSRate = 1\n") + 1, 11); // the default
        tSuspTwistBeam *t = TwistBeam_New(info(text), &cfg);
        ASSERT_NE(t, nullptr) << c.extra;
        EXPECT_EQ(t->OSRate.OSRate, c.osRate) << c.extra;
        EXPECT_EQ(t->dano, c.dano) << c.extra;
        TwistBeam_Delete(t);
    }
    // the plungers from the tire: the wheel point on the rim, the relaxed length the sidewall
    for (int s = 0; s < 2; s++) {
        EXPECT_DOUBLE_EQ(m->Side[s].Wheel2Plung.rel[2], -0.2032);
        EXPECT_DOUBLE_EQ(m->Plung[s].l0, 0.31 - 0.2032);
    }
}

// Static camber in degrees, toe in arc minutes; the left side's stored negated, with the data's
// factor 0.017453292.
TEST_F(TwistBeamTest, StaticCamberAndToeMirroredOnTheWheels)
{
    tSuspTwistBeam *m = make("CarrierL.StaticCamber = 1\nCarrierR.StaticCamber = 1\n"
                             "CarrierL.StaticToe = 60\nCarrierR.StaticToe = 60\n");
    ASSERT_NE(m, nullptr);
    EXPECT_DOUBLE_EQ(m->Side[0].CamberAngle, -0.017453292);
    EXPECT_DOUBLE_EQ(m->Side[1].CamberAngle, 0.017453292);
    EXPECT_DOUBLE_EQ(m->Side[0].ToeAngle, -0.017453292);
    EXPECT_DOUBLE_EQ(m->Side[1].ToeAngle, 0.017453292);
    // at the design position the wheel is turned Rz(toe) Rx(camber) on its unturned carrier
    tSuspKnC_IF L{}, R{};
    ASSERT_EQ(TwistBeam_Calc_Step(m, &L, &R, 0.0, 1), 0);
    for (int s = 0; s < 2; s++) {
        const double a = s == 0 ? -0.017453292 : 0.017453292;
        const tMat W = mul(rotZ(a), rotX(a));
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) EXPECT_NEAR(m->Side[s].Tr2Fr0[i][j], W.m[i][j], 1e-12);
        const tSuspKnC_IF &k = s == 0 ? L : R;
        EXPECT_NEAR(k.Kin[SuspKin_rx], a, 1e-12) << s;
        EXPECT_NEAR(k.Kin[SuspKin_rz], a, 1e-12) << s;
    }
}

TEST_F(TwistBeamTest, CarrierStiffnessOfThreeValuesTakesTheThird)
{
    tSuspTwistBeam *m = make("CarrierL.cT = 1000 2000 31000\n");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->L.WC.cT, 31000);
    EXPECT_EQ(m->R.WC.cT, 30000);
    EXPECT_NE(infoText().find("TwistBeam: Key 'CarrierL.cT'. Expected one value, got three. Will "
                              "use z-value.\n"),
              std::string::npos);
}

// A twin wheel adds its body to the wheel's; one of 0 kg is no twin wheel.
TEST_F(TwistBeamTest, TwinWheelOfNoMassIsNotAdded)
{
    tBdy none = body(0, 1.05, 0.9, 0.2952, 1, 1, 1), twin = body(18, 1.05, 0.9, 0.2952, 0.48, 0.85, 0.48);
    cfg.TwinWheelBdy = &none;
    cfg.TwinWheelBdyOpp = &twin;
    tSuspTwistBeam *m = make();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Side[0].Wheel.mass, 18);
    EXPECT_EQ(m->Side[0].Wheel.I[0][0], 0.48);
    EXPECT_DOUBLE_EQ(m->Side[0].Wheel.pos[1], 0.775);
    EXPECT_EQ(m->Side[1].Wheel.mass, 36);
}

// ---- refused input ----

TEST_F(TwistBeamTest, MissingKeysEndNewWithTheReadersMessage)
{
    const char *keys[] = {"SpringFrcR_Low.pos", "DamperFrcL_Upp.pos", "CarrierL.Joint2TrailArm.pos",
                          "CarrierR.kT", "TrailArmR.Joint2TorsBeam.pos", "TrailArmL.cT",
                          "TrailArmR.kT", "TorsBeam.mass"};
    for (const char *key : keys) {
        std::string text = ExampleAxle;
        const size_t at = text.find(std::string("\n") + key + " ");
        ASSERT_NE(at, std::string::npos) << key;
        text.erase(at + 1, text.find('\n', at + 1) - at);
        EXPECT_EQ(TwistBeam_New(info(text), &cfg), nullptr) << key;
        const std::vector<std::string> e = errors();
        ASSERT_FALSE(e.empty()) << key;
        std::string all;
        for (const std::string &x : e) all += x + "\n";
        EXPECT_NE(all.find(std::string(key).substr(0, std::string(key).rfind('.'))),
                  std::string::npos)
            << key << ": " << all;
    }
    TwistBeam_Delete(nullptr);
}

// The last error is the one that ends New.
TEST_F(TwistBeamTest, RefusedModesAndGridNameTheirCause)
{
    const struct {
        const char *extra;
        const char *message;
    } cases[] = {
        {"Integrator = MV\n", "Integrator MV is not supported for TwistBeam model"},
        {"Cfg.nSteps_qComp = 16\n", "TwistBeam: a map's step count must be odd ('16')"},
        {"Cfg.Frc_max = 0\n", "TwistBeam: 'Cfg.Frc_max' must be positive ('0'), file '"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(make(c.extra), nullptr) << c.extra;
        const std::vector<std::string> e = errors();
        ASSERT_FALSE(e.empty()) << c.extra;
        EXPECT_NE(e.back().find(c.message), std::string::npos) << e.back();
    }
}

// What a value alone shows wrong is refused as it is read, naming its key, its value and the
// file: a stiffness or damping below 0 (the beam's at an arm was taken and the car fell through
// the road), a number that is none, a hardpoint metres off the axle, two points that coincide
// where a line or a bushing's frame needs two, a body without inertia or with a negative mass.
TEST_F(TwistBeamTest, ValuesWrongByThemselvesAreRefusedByKey)
{
    expectRefusals({
        {"TrailArmL.cT = -1.0e6 5000 1.0e6\n",
         "The beam joint's stiffness must not be negative ('-1.0e6 5000 1.0e6'), key "
         "'TrailArmL.cT', file '(memory block)'"},
        {"TrailArmR.kT = 20 nan 20\n",
         "Value '20 nan 20' holds a number that is not finite, key 'TrailArmR.kT'"},
        {"CarrierL.cT = -30000\n",
         "The toe joint's stiffness must not be negative ('-30000'), key 'CarrierL.cT'"},
        {"CarrierR.kT = inf\n", "Value 'inf' holds a number that is not finite, key 'CarrierR.kT'"},
        {"TrailArmL.Joint2TorsBeam.pos = 1.30 0.58 -4.33\n",
         "Value '1.30 0.58 -4.33' lies 4.64 m from the nearer wheel centre (1.05 0.775 0.2952), "
         "beyond the 2 m an axle's points reach, key 'TrailArmL.Joint2TorsBeam.pos'"},
        {"DamperFrcR_Upp.pos = 1.095 -0.66 0.17\n",
         "TwistBeam model: the damper's line has no length: its points 'DamperFrcR_Low.pos' and "
         "this one lie 0 mm apart, key 'DamperFrcR_Upp.pos'"},
        {"TrailArmL.Bush2Vhcl.pntaxis = 1.50 0.62 0.33\n",
         "Bushing position and point for x-axle are in the same point ('1.50 0.62 0.33'), key "
         "'TrailArmL.Bush2Vhcl.pntaxis'"},
        {"TorsBeam.I = 1.35 0 1.35\n",
         "body 'TorsBeam' must have a positive inertia about each of its axes ('1.35 0 1.35'), "
         "key 'TorsBeam.I'"},
        {"SpringR.mass = -2\n",
         "body 'SpringR' must not have a negative mass ('-2'), key 'SpringR.mass'"},
        {"CarrierL.StaticCamber = nan\n", "Value 'nan' is no number, key 'CarrierL.StaticCamber'"},
    });
}

// With the start option the axle logs its parameters after the start solution: bodies, joint
// vectors, markers, bushings, the joint springs' torques at rest and the tires.
TEST_F(TwistBeamTest, ParameterLogWithTheStartOption)
{
    tSuspTwistBeam *m = makePrinted();
    ASSERT_NE(m, nullptr);
    const std::string log = infoText();
    char joint[96], torque[96], tz0[64];
    snprintf(joint, sizeof joint, "Vhcl2TorsBeam:\t %12g %12g %12g [m]\n", 1.30, 0.0, 0.33);
    snprintf(torque, sizeof torque, "TrlArmL2TorsBeam:  %12g %12g %12g [Nm]\n",
             m->L.TrlArm.Trq2TorsBeam[0], m->L.TrlArm.Trq2TorsBeam[1], m->L.TrlArm.Trq2TorsBeam[2]);
    snprintf(tz0, sizeof tz0, "TireL tz0:      %12g\n", m->Plung[0].tz0);
    expectInLog(log,
                {"TwistBeam Axle Model Parameters\n",
                 "\n---- Bodies: --------------------------------------\n",
                 "\n---- CoG to Joints: -------------------------------\n", (const char *)joint,
                 "\n---- CoG to Forces (xtof): ------------------------\n",
                 "Carrier2DamperR: ", "\n---- Forces : ------------------------------------\n",
                 "\n---- Bushing: -------------------------------------\n", "TrlArmR2Vhcl",
                 "\n---- Torques: -------------------------------------\n", (const char *)torque,
                 "\n---- Tire l0/tz0: ---------------------------------\n", (const char *)tz0,
                 "Bench: RegulaFalsi-Calls: ", "OSRate: 1\n\n"});
    EXPECT_LT(log.find("Parameters"), log.find("Bench: RegulaFalsi-Calls: "));
}

// A bushing that cannot be read shows as its counted error, on which the suspension framework
// refuses the axle; the reading goes on to name the file's other faults, and the half-read
// bushing never reaches the solves (which it crashed).
TEST_F(TwistBeamTest, FailedBushingShowsAsItsCountedError)
{
    std::string text = ExampleAxle;
    for (const char *key : {"\nTrailArmR.Bush2Vhcl.c_y ", "\nTrailArmR.Joint2TorsBeam.pos "}) {
        const size_t at = text.find(key);
        text.erase(at + 1, text.find('\n', at + 1) - at);
    }
    const int before = Log_nError + GetInfoErrorCount();
    EXPECT_EQ(TwistBeam_New(info(text), &cfg), nullptr);
    EXPECT_GE(Log_nError + GetInfoErrorCount(), before + 2);
    std::string all;
    for (const std::string &x : errors()) all += x + "\n";
    EXPECT_NE(all.find("TrailArmR.Bush2Vhcl.c_y"), std::string::npos) << all;
    EXPECT_NE(all.find("TrailArmR.Joint2TorsBeam.pos"), std::string::npos) << all;
}

// Two faults of the plain reading mended: a right wheel's number would give a record without
// bodies, and a massless carrier on a massless wheel a zero pivot whose accelerations are
// not-a-number at once.
TEST_F(TwistBeamTest, RefusesRightWheelNumberAndMasslessCarrier)
{
    cfg.SuspNo = 3;
    EXPECT_EQ(make(), nullptr);
    std::vector<std::string> e = errors();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_NE(e[0].find("Suspension module 3"), std::string::npos) << e[0];
    cfg.SuspNo = 2;
    wheelL.mass = 0;
    for (auto &r : wheelL.I)
        for (double &x : r) x = 0;
    EXPECT_NE(make(), nullptr); // the carrier still backs its toe coordinate
    EXPECT_EQ(make("CarrierL.mass = 0\nCarrierL.I = 0 0 0\n"), nullptr);
    e = errors();
    ASSERT_FALSE(e.empty());
    EXPECT_NE(e[0].find("CarrierL"), std::string::npos) << e[0];
}

// ---- geometry and the start equilibrium ----

TEST_F(TwistBeamTest, EveryJointClosesAtTheDesignPosition)
{
    tSuspTwistBeam *m = make();
    ASSERT_NE(m, nullptr);
    for (int s = 0; s < 2; s++) {
        const tTwbHalf &h = half(m, s);
        const double sg = s == 0 ? 1 : -1;
        auto mir = [&](const double p[3]) { return std::array<double, 3>{p[0], sg * p[1], p[2]}; };
        auto at = [](const double a[3], const double b[3]) {
            return std::array<double, 3>{a[0] + b[0], a[1] + b[1], a[2] + b[2]};
        };
        auto near = [&](std::array<double, 3> a, std::array<double, 3> b, const char *what) {
            EXPECT_LT(dist(a.data(), b.data()), 1e-12) << what << " side " << s;
        };
        near(at(m->Vhcl2TorsBeam, m->TorsBeam.TrsBeam2TrlArm[s]), mir(JointBeam), "beam joint, beam");
        near(at(h.TrlArm.Bdy.pos, h.TrlArm.TrlArm2TrsBeam), mir(JointBeam), "beam joint, arm");
        near(at(h.TrlArm.Bdy.pos, h.TrlArm.TrlArm2Carrier), mir(JointWC), "toe joint, arm");
        near(at(h.WC.Bdy.pos, h.WC.Carrier2TrlArm), mir(JointWC), "toe joint, carrier");
        near(at(h.TrlArm.Bdy.pos, h.TrlArm.TrlArm2Vhcl.rel), mir(Bush), "bushing, arm");
        near(at(h.WC.Bdy.pos, h.WC.Carrier2Spring.rel), mir(SpringLow), "spring, carrier");
        near(at(h.WC.Bdy.pos, h.WC.Carrier2Damper.rel), mir(DampLow), "damper, carrier");
        near(at(h.WC.Bdy.pos, h.WC.Carrier2Wheel), at(m->Side[s].Wheel.pos, std::array<double, 3>{}.data()), "wheel");
        EXPECT_EQ(h.Vhcl2TrlArm.rel[1], sg * Bush[1]);
        EXPECT_EQ(h.Lines.Vhcl2Spring.rel[2], SpringUpp[2]);
        EXPECT_EQ(h.Lines.Vhcl2Damper.rel[0], DampUpp[0]);
        // the carrier between bushing and wheel in y, only that offset to its wheel
        EXPECT_DOUBLE_EQ(h.WC.Bdy.pos[1], sg * 0.5 * (0.62 + 0.775));
        EXPECT_EQ(h.WC.Carrier2Wheel[0], 0.0);
        EXPECT_EQ(h.WC.Carrier2Wheel[2], 0.0);
    }
    EXPECT_EQ(m->Vhcl2TorsBeam[1], 0.0);
}

// The start solution is linear in the arm bushings' offsets: it holds the design position at
// every stiffness of theirs from soft to rigid (at 1e7 N/m, between 9e6 and 1.1e7 that started,
// it stopped at its 19th iteration as failed).
TEST_F(TwistBeamTest, StartsAtEveryArmBushingStiffness)
{
    for (const char *c : {"1e5", "1e6", "1e7", "1e8"}) {
        SCOPED_TRACE(c);
        std::string keys;
        for (const char *s : {"L", "R"})
            for (const char *a : {"x", "y", "z"})
                keys += std::string("TrailArm") + s + ".Bush2Vhcl.c_" + a + " = " + c + "\n";
        tSuspTwistBeam *m = make(keys);
        ASSERT_NE(m, nullptr) << (errors().empty() ? "" : errors().front());
        tSuspKnC_IF L{}, R{};
        ASSERT_EQ(TwistBeam_Calc_Step(m, &L, &R, 0.0, 1), 0);
        for (int i = 0; i < TwistBeam_nQ; i++) EXPECT_LT(std::fabs(*m->qppPtr[i]), 1e-6) << i;
        double up = 0;
        for (int s = 0; s < 2; s++) up += m->Plung[s].Frc - half(m, s).TrlArm.Bush2Vhcl.Frc_0[2];
        EXPECT_NEAR(up, AxleMass * BDY_GRAVITY, 1e-3);
    }
}

TEST_F(TwistBeamTest, DesignPositionIsTheStartEquilibrium)
{
    tSuspTwistBeam *m = make();
    ASSERT_NE(m, nullptr);
    for (int i = 0; i < TwistBeam_nQ; i++) {
        ASSERT_EQ(*m->qPtr[i], 0.0) << i;
        ASSERT_EQ(*m->qpPtr[i], 0.0) << i;
    }
    tSuspKnC_IF L{}, R{};
    ASSERT_EQ(TwistBeam_Calc_Step(m, &L, &R, 0.0, 1), 0);
    // The solver stops where a full Newton step times the residual is below its tolerance: a
    // tenth of a newton of residual load on an axle of 900 N, hundredths of a rad/s^2.
    double norm = 0;
    for (int i = 0; i < TwistBeam_nQ; i++) norm += m->b[i] * m->b[i];
    EXPECT_LT(std::sqrt(norm), 0.2);
    for (int i = 0; i < TwistBeam_nQ; i++) EXPECT_LT(std::fabs(*m->qppPtr[i]), 0.05) << i;
    // The whole axle's vertical balance: the plungers and the bushings (Frc_0 acts on the
    // vehicle, the second end; the arm carries its opposite) carry its weight.
    double up = 0;
    for (int s = 0; s < 2; s++) up += m->Plung[s].Frc - half(m, s).TrlArm.Bush2Vhcl.Frc_0[2];
    EXPECT_NEAR(up, AxleMass * BDY_GRAVITY, 0.5);
    EXPECT_GT(m->Plung[0].Frc, 0.0);
    // mirrored data: mirrored preloads (y of the bushings' offsets, the angles about x and z)
    EXPECT_NEAR(m->Plung[0].tz0, m->Plung[1].tz0, 1e-9);
    EXPECT_NEAR(m->Plung[0].Frc, m->Plung[1].Frc, 1e-6);
    EXPECT_NEAR(m->L.TrlArm.r0[0], -m->R.TrlArm.r0[0], 1e-6);
    EXPECT_NEAR(m->L.TrlArm.r0[1], m->R.TrlArm.r0[1], 1e-6);
    EXPECT_NEAR(m->L.TrlArm.r0[2], -m->R.TrlArm.r0[2], 1e-6);
    EXPECT_NEAR(m->L.WC.r0, -m->R.WC.r0, 1e-6);
    // the beam hangs between the arms: its joints bend it about x, mirrored, and not about y
    for (int k : {0, 2})
        EXPECT_NEAR(m->L.TrlArm.Trq2TorsBeam[k], -m->R.TrlArm.Trq2TorsBeam[k], 1e-2) << k;
    EXPECT_GT(std::fabs(m->L.TrlArm.Trq2TorsBeam[0]), 1.0);
    EXPECT_NEAR(m->L.TrlArm.Trq2TorsBeam[1], m->R.TrlArm.Trq2TorsBeam[1], 1e-6);
    // the design position is the maps' zero: no travel, the design lengths, no stabilizer
    for (int k = SuspKin_tx; k <= SuspKin_tz; k++) EXPECT_NEAR(L.Kin[k], 0.0, 1e-12) << k;
    EXPECT_NEAR(L.Kin[SuspKin_lSpring], 0.22, 1e-12);
    EXPECT_NEAR(L.Kin[SuspKin_lDamp], dist(DampUpp, DampLow), 1e-12);
    EXPECT_EQ(L.Kin[SuspKin_lBuf], L.Kin[SuspKin_lDamp]);
    EXPECT_EQ(L.Kin[SuspKin_lStabi], 0.0);
    EXPECT_EQ(m->Side[0].tz_RefWheel2WC, 0.2952);
}

// ---- the whole axle's physics at the design position ----

// Without any elastic element, plunger or preload every body falls with g: the beam's vertical
// acceleration is -g, every relative coordinate stays at rest.
TEST_F(TwistBeamTest, AxleWithoutItsElementsFallsFreely)
{
    tSuspTwistBeam *m = make();
    ASSERT_NE(m, nullptr);
    for (int s = 0; s < 2; s++) {
        tTwbHalf &h = s == 0 ? m->L : m->R;
        tBushing &b = h.TrlArm.Bush2Vhcl;
        for (int i = 0; i < 3; i++) b.Axis[i].Stiff = b.k[i] = b.cT[i] = b.kT[i] = b.Trq_KO[i] = 0;
        b.RotActive = 0;
        for (int i = 0; i < 3; i++) h.TrlArm.cT[i] = h.TrlArm.kT[i] = h.TrlArm.r0[i] = 0;
        h.WC.cT = h.WC.kT = h.WC.r0 = 0;
        m->Plung[s].RadialStiff = m->Plung[s].RadialDamp = 0;
    }
    tSuspKnC_IF L{}, R{};
    ASSERT_EQ(TwistBeam_Calc_Step(m, &L, &R, 0.0, 1), 0);
    EXPECT_EQ(m->Plung[0].Frc, 0.0);
    for (int i = 0; i < TwistBeam_nQ; i++)
        EXPECT_NEAR(*m->qppPtr[i], i == TwB_qBeam_t + 2 ? -9.806 : 0.0, 1e-9) << i;
}

// The mass matrix of the design position is symmetric positive definite (the lower triangle's
// Cholesky factor exists), and so is the step's matrix M - h (h K + D) of a cycle.
TEST_F(TwistBeamTest, SystemMatrixIsPositiveDefinite)
{
    tSuspTwistBeam *m = make();
    ASSERT_NE(m, nullptr);
    constexpr int n = TwistBeam_nQ;
    auto cholesky = [&] {
        return choleskytest::positiveDefinite(n, [&](int i, int j) { return m->A[i * n + j]; });
    };
    tSuspKnC_IF L{}, R{};
    ASSERT_EQ(TwistBeam_Calc_Step(m, &L, &R, 0.0, 1), 0);
    EXPECT_TRUE(cholesky());
    // the beam's translations carry the seven bodies' mass
    for (int i = 0; i < 3; i++) EXPECT_NEAR(m->A[i * n + i], AxleMass, 1e-9) << i;
    for (double h : {0.001, 0.01}) {
        ASSERT_EQ(TwistBeam_Calc_Step(m, &L, &R, h, 1), 0);
        EXPECT_TRUE(cholesky()) << h;
        EXPECT_GT(m->A[0], AxleMass) << h; // the bushings' stiffness adds to the mass
    }
}

// The axle's energy: kinetic from the mass matrix of a static evaluation, potential of gravity,
// of the bushings' linear springs, the joint springs and the tires' radial springs.
double energy(tSuspTwistBeam *m)
{
    constexpr int n = TwistBeam_nQ;
    tSuspKnC_IF L{}, R{};
    EXPECT_EQ(TwistBeam_Calc_Step(m, &L, &R, 0.0, 1), 0); // A = M; the state stays
    double e = 0;
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            const double a = j <= i ? m->A[i * n + j] : m->A[j * n + i];
            e += 0.5 * *m->qpPtr[i] * a * *m->qpPtr[j];
        }
    auto rot = [](const double R[3][3], const double v[3], double out[3]) {
        for (int i = 0; i < 3; i++) out[i] = R[i][0] * v[0] + R[i][1] * v[1] + R[i][2] * v[2];
    };
    double beam[3];
    for (int i = 0; i < 3; i++) beam[i] = m->Vhcl2TorsBeam[i] + m->TorsBeam.t[i];
    e -= m->TorsBeam.Bdy.weight * beam[2];
    for (int s = 0; s < 2; s++) {
        const tTwbHalf &h = half(m, s);
        double a[3], b[3], arm[3], c[3], d[3], wc[3];
        rot(m->TorsBeam.Tr2Fr0, m->TorsBeam.TrsBeam2TrlArm[s], a);
        rot(h.TrlArm.Tr2Fr0, h.TrlArm.TrlArm2TrsBeam, b);
        for (int i = 0; i < 3; i++) arm[i] = beam[i] + a[i] - b[i];
        rot(h.TrlArm.Tr2Fr0, h.TrlArm.TrlArm2Carrier, c);
        rot(h.WC.Tr2Fr0, h.WC.Carrier2TrlArm, d);
        for (int i = 0; i < 3; i++) wc[i] = arm[i] + c[i] - d[i];
        e -= h.TrlArm.Bdy.weight * arm[2] + h.WC.Bdy.weight * wc[2] +
             m->Side[s].Wheel.weight * m->Side[s].t_0[2];
        const tBushing &bu = h.TrlArm.Bush2Vhcl;
        for (int i = 0; i < 3; i++) {
            e += 0.5 * bu.Axis[i].Stiff * (bu.t[i] - bu.l0[i]) * (bu.t[i] - bu.l0[i]);
            e += 0.5 * h.TrlArm.cT[i] * (h.TrlArm.r_zyx[i] + h.TrlArm.r0[i]) *
                 (h.TrlArm.r_zyx[i] + h.TrlArm.r0[i]);
        }
        e += 0.5 * h.WC.cT * (h.WC.r_z + h.WC.r0) * (h.WC.r_z + h.WC.r0);
        e += 0.5 * m->Plung[s].Frc * m->Plung[s].Frc / m->Plung[s].RadialStiff;
    }
    return e;
}

// Undamped, the axle swinging about its equilibrium (beam, one arm and one carrier set moving)
// keeps its energy up to the step's error, which shrinks with the step.
TEST_F(TwistBeamTest, UndampedAxleKeepsItsEnergy)
{
    auto drift = [&](double h) {
        tSuspTwistBeam *m = make();
        EXPECT_NE(m, nullptr);
        if (m == nullptr) return 0.0;
        m->dano = 0.5;
        for (int s = 0; s < 2; s++) {
            tTwbHalf &hf = s == 0 ? m->L : m->R;
            tBushing &b = hf.TrlArm.Bush2Vhcl;
            for (int i = 0; i < 3; i++) b.k[i] = b.cT[i] = b.kT[i] = 0;
            b.RotActive = 0;
            for (double &k : hf.TrlArm.kT) k = 0;
            hf.WC.kT = 0;
            m->Plung[s].RadialDamp = 0;
        }
        *m->qpPtr[TwB_qBeam_t + 2] = 0.05;
        *m->qpPtr[TwB_qArmL + 1] = 0.1;
        *m->qpPtr[TwB_qWCR] = 0.05;
        *m->qpPtr[TwB_qBeam_r] = 0.02;
        return energyDrift(m, TwistBeam_Calc_Step, energy, h);
    };
    // Kinetic energy 0.19 J at the start. The step's matrix holds the design position's
    // Jacobian, so the error is of first order: it halves with the step.
    expectDriftHalvesWithTheStep(drift, 0.05 * 0.19);
}

// ---- maps and the cycle ----

// The kinematic map's values of a side at (own, opposite) compression.
std::vector<double> mapAt(const tSuspTwistBeam *m, int side, double own, double opp)
{
    return kinMapAt(m, TwistBeam_nKinVal, side, own, opp);
}

// Each side's map is over its own and the opposite wheel's travel: at the grid points the static
// solve of the whole axle reproduces it, between them the spline's error counts; the right map
// is the left one mirrored, argument for argument; travel of both wheels together turns the beam
// with the arms, opposed travel twists it.
TEST_F(TwistBeamTest, MapsAreTheStaticSolvesOverOwnAndOppositeTravel)
{
    tSuspTwistBeam *m = make();
    ASSERT_NE(m, nullptr);
    const double f0[2] = {m->Plung[0].Frc, m->Plung[1].Frc};
    m->CalcMode = SuspMBS_CalcStat;
    const double dC = 0.1 / 8; // the default grid's step
    const struct {
        double qL, qR, tol;
    } pts[] = {
        {0, 0, 1e-5},          {2 * dC, 2 * dC, 1e-5},  {3 * dC, -3 * dC, 1e-5},
        {-4 * dC, 1 * dC, 1e-5}, {2.5 * dC, -1.5 * dC, 2e-4}, {-3.5 * dC, -0.5 * dC, 2e-4},
    };
    const double sign[SuspKin_n] = {1, -1, 1, -1, 1, -1, 1, 1, 1, 1};
    for (const auto &p : pts) {
        tSuspKnC_IF L{}, R{};
        L.qComp = p.qL;
        R.qComp = p.qR;
        ASSERT_EQ(TwistBeam_Calc(m, &L, &R, 0.001), 0) << p.qL << " " << p.qR;
        for (const tSuspKnC_IF *s : {&L, &R})
            for (int k : {SuspKin_tz, SuspKin_rx, SuspKin_rz, SuspKin_lSpring})
                EXPECT_NEAR(s->Com[k], 0.0, p.tol) << p.qL << " " << p.qR << " k" << k;
        // The plungers set the travel: the wheel follows its own compression less what its
        // tire gives under the load the beam's twist adds, and the rim point 0.2032 m below the
        // centre rises as the wheel turns (the wheel axes' z row; at the design position the
        // static camber's cosine).
        for (int s = 0; s < 2; s++) {
            const double q = s == 0 ? p.qL : p.qR;
            const tSuspKnC_IF &k = s == 0 ? L : R;
            const double give = (m->Plung[s].Frc - f0[s]) / 220000;
            const double rim = 0.2032 * (m->Side[s].Tr2Fr0[2][2] - std::cos(0.017453292));
            const double travel = m->Side[s].t_0[2] - m->Side[s].Wheel.pos[2];
            EXPECT_NEAR(travel, q - give + rim, 1e-9) << s << " " << q;
            EXPECT_NEAR(k.Kin[SuspKin_tz] + k.Com[SuspKin_tz], travel, p.tol) << s << " " << q;
            EXPECT_EQ(k.Kin[SuspKin_lStabi], 0.0);
        }
        // the spring shortens by its ratio of 0.8 as both wheels rise
        if (p.qL == p.qR && p.qL != 0) {
            EXPECT_NEAR((0.22 - L.Kin[SuspKin_lSpring]) / L.Kin[SuspKin_tz], 0.8, 0.02);
        }
        const std::vector<double> l = mapAt(m, 0, p.qL, p.qR);
        const std::vector<double> r = mapAt(m, 1, p.qL, p.qR);
        for (int k = 0; k < SuspKin_n; k++) EXPECT_NEAR(r[k], sign[k] * l[k], 1e-5) << k;
    }
    // The beam's twist: none as both wheels rise together, the arms' angles opposed as they
    // travel opposed, its torsion the spring's law on them.
    auto twist = [&](double qL, double qR) {
        tSuspKnC_IF L{}, R{};
        L.qComp = qL;
        R.qComp = qR;
        EXPECT_EQ(TwistBeam_Calc(m, &L, &R, 0.001), 0);
        EXPECT_NEAR(m->L.TrlArm.Trq2TorsBeam[1],
                    5000 * (m->L.TrlArm.r_zyx[1] + m->L.TrlArm.r0[1]), 1e-9);
        return std::array<double, 2>{m->L.TrlArm.r_zyx[1], m->R.TrlArm.r_zyx[1]};
    };
    const std::array<double, 2> both = twist(0.03, 0.03), opposed = twist(0.03, -0.03);
    EXPECT_LT(std::fabs(both[0]), 0.01 * std::fabs(opposed[0]));
    EXPECT_NEAR(opposed[0], -opposed[1], 1e-3 * std::fabs(opposed[0]));
    // 6 cm between the wheels on arms of 0.45 m: a twist of the order of 0.06 / 0.45 rad,
    // half of it at each end
    EXPECT_NEAR(std::fabs(opposed[0] - opposed[1]), 0.06 / 0.45, 0.03);
}

// The cycle reads each side's map at (own, opposite) compression: the slopes along the opposite
// wheel's travel go to dqCompOpp (finite differences of the map), the rack's slopes are not
// written; without loads the map path has no compliance.
TEST_F(TwistBeamTest, CalcWritesTheSlopesOverTheOppositeTravel)
{
    tSuspTwistBeam *m = make();
    ASSERT_NE(m, nullptr);
    tSuspKnC_IF L{}, R{};
    L.qComp = 0.02;
    R.qComp = -0.01;
    for (tSuspKnC_IF *s : {&L, &R})
        for (double &d : s->dqSteer) d = 7;
    ASSERT_EQ(TwistBeam_Calc(m, &L, &R, 0.0), 0); // dt 0: the maps
    const double e = 1e-5;
    for (int s = 0; s < 2; s++) {
        const tSuspKnC_IF &me = s == 0 ? L : R, &op = s == 0 ? R : L;
        const std::vector<double> v = mapAt(m, s, me.qComp, op.qComp);
        const std::vector<double> a = mapAt(m, s, me.qComp, op.qComp + e);
        const std::vector<double> b = mapAt(m, s, me.qComp, op.qComp - e);
        for (int k = 0; k < SuspKin_n; k++) {
            EXPECT_FLOAT_EQ(me.Kin[k], v[k]) << s << " " << k;
            EXPECT_NEAR(me.dqCompOpp[k], (a[k] - b[k]) / (2 * e), 1e-4) << s << " " << k;
            EXPECT_EQ(me.dqSteer[k], 7) << s << " " << k;
            EXPECT_EQ(me.Com[k], 0.0) << s << " " << k;
        }
        // the opposite wheel's travel reaches the own camber through the beam
        EXPECT_GT(std::fabs(me.dqCompOpp[SuspKin_rx]), 0.05) << s;
    }
    // a lateral load on the left carrier moves it sideways, and the right one less
    tSuspKnC_IF L2{}, R2{};
    L2.Frc2WC[1] = 2000;
    m->CalcMode = SuspMBS_CalcMap;
    ASSERT_EQ(TwistBeam_Calc(m, &L2, &R2, 0.001), 0);
    EXPECT_GT(L2.Com[SuspKin_ty], 1e-4);
    EXPECT_GT(L2.Com[SuspKin_ty], std::fabs(R2.Com[SuspKin_ty]));
}

TEST_F(TwistBeamTest, SubStepsAndInstancesComputeAlone)
{
    // Three instances at 3 kHz: one cycle of the first equals 3 steps by hand on the second;
    // the third, interleaved with the first under other inputs, changes neither.
    tSuspTwistBeam *a = make("OSRate = 3\n"), *b = make("OSRate = 3\n"), *c = make("OSRate = 3\n");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    auto inputs = [](tSuspKnC_IF &L, tSuspKnC_IF &R, double k) {
        L = tSuspKnC_IF{};
        R = tSuspKnC_IF{};
        L.qComp = 0.01 * k;
        L.qpComp = 0.1;
        R.qComp = -0.005 * k;
        L.Frc2WC[1] = 300 * k;
    };
    // every sub-step by hand succeeds
    auto step = [](tSuspTwistBeam *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h, int last) {
        ASSERT_EQ(TwistBeam_Calc_Step(m, L, R, h, last), 0);
    };
    expectSubStepsAndInstancesComputeAlone(a, b, c, TwistBeam_Calc, step, 3, TwistBeam_nQ, inputs);
    EXPECT_NE(a->TorsBeam.t[2], 0.0); // the sub-steps integrate
    EXPECT_NE(a->L.TrlArm.r_zyx[1], c->L.TrlArm.r_zyx[1]);
}

TEST_F(TwistBeamTest, CalcTakesNoAllocationNorLockOnAnyPath)
{
    if (!lockCountingWorks()) GTEST_SKIP() << "the counting allocation functions are not in use";
    tSuspTwistBeam *m = make();
    ASSERT_NE(m, nullptr);
    expectCalcTakesNoAllocationNorLock(m, TwistBeam_Calc, 20, 0, -0.0005);
}

// ---- quantities, message, registration ----

TEST_F(TwistBeamTest, QuantitiesPointAtTheModel)
{
    tSuspTwistBeam *m = make();
    ASSERT_NE(m, nullptr);
    const tDeclared cases[] = {
        {"TwistBeam.SuspR.OSRate", &m->OSRate.OSRate, ""},
        {"TwistBeam.SuspR.TorsBeam.tz", &m->TorsBeam.t[2], "m"},
        {"TwistBeam.SuspR.TorsBeam.vx", &m->TorsBeam.v[0], "m/s"},
        {"TwistBeam.SuspR.TorsBeam.r_zxy.y", &m->TorsBeam.r_zxy[1], "rad"},
        {"TwistBeam.SuspR.TorsBeam.ra_zxy.z", &m->TorsBeam.ra_zxy[2], "rad/s^2"},
        {"TwistBeam.SuspR.TrlArmL.Trq2TorsBeam.x", &m->L.TrlArm.Trq2TorsBeam[0], "Nm"},
        {"TwistBeam.SuspR.TrlArmR.r_zyx.z", &m->R.TrlArm.r_zyx[2], "rad"},
        {"TwistBeam.SuspR.TrlArmL.rv_zyx.y", &m->L.TrlArm.rv_zyx[1], "rad/s"},
        {"TwistBeam.SuspR.TrlArmR.Bush2Vhcl.Frc.z", &m->R.TrlArm.Bush2Vhcl.Frc[2], "N"},
        {"TwistBeam.SuspR.WCL.r_z", &m->L.WC.r_z, "rad"},
        {"TwistBeam.SuspR.WCR.ra_z", &m->R.WC.ra_z, "rad/s^2"},
        {"TwistBeam.SuspR.WCR.Trq2TrailArm.z", &m->R.WC.Trq2TrailArm[2], "Nm"},
        {"TwistBeam.SuspR.PlungL.Frc2Wheel", &m->Plung[0].Frc, "N"},
    };
    expectDeclared(cases);
    EXPECT_EQ(DDictGetEntry("TwistBeam.SuspR.tz_RefWheel2WCL"), nullptr);
    // the joint torques a user plots move with the travel (the toe spring's x and y stay 0)
    tSuspKnC_IF L{}, R{};
    L.qComp = 0.03;
    R.qComp = -0.03;
    L.Frc2WC[1] = 1500;
    m->CalcMode = SuspMBS_CalcStat;
    const double tx0 = m->L.TrlArm.Trq2TorsBeam[0], tz0 = m->L.WC.Trq2TrailArm[2];
    ASSERT_EQ(TwistBeam_Calc(m, &L, &R, 0.001), 0);
    EXPECT_GT(std::fabs(m->L.TrlArm.Trq2TorsBeam[0] - tx0), 1.0);
    EXPECT_GT(std::fabs(m->L.WC.Trq2TrailArm[2] - tz0), 1.0);
    EXPECT_EQ(m->L.WC.Trq2TrailArm[0], 0.0);
    EXPECT_EQ(m->L.WC.Trq2TrailArm[1], 0.0);
}

// Asked for among the additional quantities, the axle declares each wheel centre's height.
TEST_F(TwistBeamTest, WheelCentreHeightsWhenAskedFor)
{
    tInfo *saved = SimCore.SimParam;
    SimCore.SimParam = info("DataDict.AddQuants = FrX TwistBeam\n");
    tSuspTwistBeam *m = make();
    SimCore.SimParam = saved;
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(DDictGetVar("TwistBeam.SuspR.tz_RefWheel2WCL", nullptr, nullptr, nullptr),
              &m->Side[0].tz_RefWheel2WC);
    EXPECT_EQ(DDictGetVar("TwistBeam.SuspR.tz_RefWheel2WCR", nullptr, nullptr, nullptr),
              &m->Side[1].tz_RefWheel2WC);
    m->CalcMode = SuspMBS_CalcStat;
    tSuspKnC_IF L{}, R{};
    L.qComp = 0.03;
    R.qComp = -0.02;
    ASSERT_EQ(TwistBeam_Calc(m, &L, &R, 0.001), 0);
    // The interface's travel is the map's at the compression (its departure along the travel is
    // the vehicle's), within the spline's error of the solve's own.
    EXPECT_NEAR(m->Side[0].tz_RefWheel2WC, 0.2952 + L.Kin[SuspKin_tz] + L.Com[SuspKin_tz], 1e-7);
    EXPECT_NEAR(m->Side[1].tz_RefWheel2WC, 0.2952 + R.Kin[SuspKin_tz] + R.Com[SuspKin_tz], 1e-7);
}

TEST_F(TwistBeamTest, AnimationMessageCarriesTheMirroredDesignGeometry)
{
    tSuspTwistBeam *m = make();
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(catchesAnimMsg(m, McPherson_AnimPublish, TwistBeam_CreateAnimMsg, 42, 196));
    EXPECT_EQ(be16(&caught.bytes[2]), 2); // rear left
    auto val = [&](int side, int k) { return beFloat(&caught.bytes[4 + 96 * side + 4 * k]); };
    const double W[3] = {1.05, 0.775, 0.2952};
    const double *pts[7] = {Bush, DampUpp, SpringUpp, JointWC, DampLow, SpringLow, JointBeam};
    for (int p = 0; p < 7; p++)
        for (int i = 0; i < 3; i++) {
            EXPECT_FLOAT_EQ(val(0, 3 * p + i), float(pts[p][i] - W[i])) << p << " " << i;
            EXPECT_FLOAT_EQ(val(1, 3 * p + i), float((i == 1 ? -1 : 1) * (pts[p][i] - W[i])))
                << p << " " << i;
        }
    // the bushing frame: its x axis turned 25 deg about z, inwards on both sides
    const double rz = std::atan2(-0.091, 0.042);
    EXPECT_NEAR(val(0, 23), rz, 1e-5);
    EXPECT_NEAR(val(1, 23), -rz, 1e-5);
    EXPECT_EQ(TwistBeam_CreateAnimMsg(m), -1); // without a publisher nothing goes out
}

TEST(TwistBeamRegistry, KindServesClass54WithItsSlots)
{
    ASSERT_GE(KnC_Register_TwistBeam(), 0);
    const tModelClassDesc *d = expectKindServesTheCar("TwistBeam");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->DeclQuants, nullptr);
}

} // namespace

// A map range beyond what the linkage reaches (0.6 m, or 100 m: millimetres written where metres
// are meant) is limited to the reach with one warning naming axle, key, wheel and travel; the
// reach is the linkage's, not the range's: both ranges find the same to the probe's step, and
// a range at it is in reach.
TEST_F(TwistBeamTest, MapRangeBeyondTheLinkagesReachIsLimitedThere)
{
    const auto warnings = [] { return LogCatch::take(LogKind_Warn, true); };
    warnings();
    double range[2] = {0, 0};
    const char *asked[2] = {"0.6", "100"};
    for (int i = 0; i < 2; i++) {
        const tSuspTwistBeam *m =
            make(std::string("Cfg.nSteps_qComp = 13\nCfg.qComp_max = ") + asked[i] + "\n");
        ASSERT_NE(m, nullptr) << asked[i] << ::testing::PrintToString(errors());
        range[i] = m->qComp_max;
        const std::vector<std::string> w = warnings();
        ASSERT_EQ(w.size(), 1u) << asked[i] << ::testing::PrintToString(w);
        const std::string head = std::string("TwistBeam model, axle SuspR: the kinematic maps' "
                                             "range Cfg.qComp_max = ") +
                                 asked[i] + " m lies beyond what the linkage reaches: ";
        EXPECT_NE(w[0].find(head), std::string::npos) << w[0];
        const std::string::size_type at = w[0].find(" wheel ");
        ASSERT_NE(at, std::string::npos) << w[0];
        EXPECT_NEAR(range[i], std::floor(std::atof(w[0].c_str() + at + 7) * 1e3) * 1e-3, 1e-12);
        char built[64];
        snprintf(built, sizeof built, "; maps built over +-%g m", range[i]);
        EXPECT_NE(w[0].find(built), std::string::npos) << w[0];
    }
    EXPECT_NEAR(range[1], range[0], 1.5e-3);
    EXPECT_GT(range[0], 0.1); // the example's own range is in reach
    const tSuspTwistBeam *m =
        make("Cfg.nSteps_qComp = 13\nCfg.qComp_max = " + std::to_string(range[0]) + "\n");
    ASSERT_NE(m, nullptr) << ::testing::PrintToString(errors());
    EXPECT_EQ(warnings(), std::vector<std::string>{});
    EXPECT_DOUBLE_EQ(m->qComp_max, range[0]);
}

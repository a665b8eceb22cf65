// The twist-beam multibody axle kind on the example axle's data: its keys and refused input, the
// geometry it makes from the hardpoints, the start equilibrium and the physics of the whole axle
// (free fall, definiteness, undamped energy, mirror image), the maps over own and opposite
// compression against static solves, the cycle, its quantities and its message.
#include "tests/vehicle/susp/SuspMBS_TestUtil.h"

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

std::string readFile(const std::string &path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

const std::string ExampleAxle = readFile(std::string(VTX_SOURCE_DIR) +
                                         "/examples/Project/Data/Chassis/MidSizeCarTwistBeam_RA");

// The example car's rear tire (radii of MidSizeCar, a radial stiffness of its class).
const char *const TireText = "NomRadius = 0.31\nRimRadius = 0.2032\nRadial.Stiffness = 220000\n";

tBdy body(double mass, double x, double y, double z, double ixx, double iyy, double izz)
{
    tBdy b{};
    b.mass = mass;
    b.weight = -BDY_GRAVITY * mass;
    b.pos[0] = x;
    b.pos[1] = y;
    b.pos[2] = z;
    b.I[0][0] = ixx;
    b.I[1][1] = iyy;
    b.I[2][2] = izz;
    return b;
}

class TwistBeamTest : public SuspMBSTest {
  protected:
    void SetUp() override
    {
        SuspMBSTest::SetUp();
        savedDt = SimCore.DeltaT;
        SimCore.DeltaT = 0.001;
        DDictInit();
        wheelL = body(18, 1.05, 0.775, 0.2952, 0.48, 0.85, 0.48);
        wheelR = body(18, 1.05, -0.775, 0.2952, 0.48, 0.85, 0.48);
        wcL = body(22, 1.05, 0.775, 0.2952, 0.30, 0.25, 0.30);
        wcR = body(22, 1.05, -0.775, 0.2952, 0.30, 0.25, 0.30);
        cfg = tSuspKnC_CfgIF{};
        cfg.SuspNo = 2;
        cfg.WheelBdy = &wheelL;
        cfg.WheelBdyOpp = &wheelR;
        cfg.WCBdy = &wcL;
        cfg.WCBdyOpp = &wcR;
        cfg.TireInf = info(TireText);
        cfg.TireInfOpp = info(TireText);
    }
    void TearDown() override
    {
        for (tSuspTwistBeam *m : models) TwistBeam_Delete(m);
        DDictCleanup();
        SimCore.DeltaT = savedDt;
        SuspMBSTest::TearDown();
    }

    // The example axle with the lines of extra ("key = value") in place of its own lines of
    // those keys (appended when it has none).
    static std::string edited(const std::string &extra)
    {
        std::string text = ExampleAxle;
        std::istringstream in(extra);
        std::string line;
        while (std::getline(in, line)) {
            const std::string key = line.substr(0, line.find(' '));
            const size_t at = text.find("\n" + key + " ");
            if (at == std::string::npos) {
                text += line + "\n";
            } else {
                const size_t end = text.find('\n', at + 1);
                text.replace(at + 1, end - at - 1, line);
            }
        }
        return text;
    }
    // A model of the edited example axle, freed with the fixture.
    tSuspTwistBeam *make(const std::string &extra = "")
    {
        tSuspTwistBeam *m = TwistBeam_New(info(edited(extra)), &cfg);
        if (m != nullptr) models.push_back(m);
        return m;
    }

    tBdy wheelL, wheelR, wcL, wcR;
    tSuspKnC_CfgIF cfg{};

  private:
    std::vector<tSuspTwistBeam *> models;
    double savedDt = 0;
};

double dist(const double a[3], const double b[3])
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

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
    tSuspTwistBeam *m = make("OSRate = 0\n"); // absent keys below: the file's line removed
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

} // namespace

// The example car's suspension as the car computes it, against hand computations from the
// numbers of its data set: the static equilibrium on springs, dampers, buffers and
// stabilisers (wheel loads from the mass distribution, travels from the spring rates, ride
// heights from the tires); bumps of one axle through the car's own suspension steps (spring and
// damper forces through the motion ratios, the stabiliser's roll stiffness, mirror images, the
// buffers at their free travels); refusals of bad parameters and unknown kinds with their keys;
// and the car driven over a step under one wheel, whose front-axle heave settles as the
// quarter car of the data set's rates and masses does; external loads on the carriers move the
// car as those loads do, a fixed carrier stays where the body holds it, and a parasitic
// stiffness's substitute sets the start's equilibrium.
#include "core/dict/DataDict.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/susp/Car_Susp.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/susp/Susp_Control.h"
#include "vehicle/tire/Tire.h"

#include "tests/app/CarRun_TestUtil.h"
#include "tests/app/RoadCP_TestUtil.h"
#include "tests/common/SuspOutsideKind_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr double G = 9.806;
const char *const TireDir = VTX_SOURCE_DIR "/examples/Project/Data/Tire/";

struct Pt {
    double x, y;
};

class CarSuspTest : public CarRunFixture {
  protected:
    void set(const std::string &key, const std::string &value)
    {
        InfoSetStr(inf, key.c_str(), value.c_str());
    }

    // The n-th number of a key of the data set.
    double num(const std::string &key, int n = 0) const
    {
        const char *s = iGetStrOpt(inf, key.c_str(), "");
        char *end = nullptr;
        double v = NAN;
        for (int i = 0; i <= n; i++) {
            v = strtod(s, &end);
            if (end == s) return NAN;
            s = end;
        }
        return v;
    }
    // A two-column table of the data set.
    std::vector<Pt> table(const std::string &key) const
    {
        int rows = 0;
        double *t = iGetTableOpt2(inf, key.c_str(), nullptr, 2, &rows);
        std::vector<Pt> r;
        for (int i = 0; t != nullptr && i < rows; i++) r.push_back({t[i], t[rows + i]});
        free(t);
        return r;
    }
    // Linear interpolation in a table, its last slope continued beyond its end.
    static double interp(const std::vector<Pt> &t, double x)
    {
        size_t i = 1;
        while (i + 1 < t.size() && x > t[i].x) i++;
        return t[i - 1].y + (t[i].y - t[i - 1].y) * (x - t[i - 1].x) / (t[i].x - t[i - 1].x);
    }

    // The hand figures of one axle ("SuspF" or "SuspR") from the data set.
    struct Axle {
        int left;           // wheel slot of its left wheel
        double k, iSpring;  // spring rate [N/m], spring travel per wheel travel
        double iDamp, iBuf; // damper and buffer travel per wheel travel
        double stabi, a, b; // bar rate [N/m]; lStabi per own and per opposite wheel travel
        double track;       // [m]
        std::vector<Pt> push, pull, bump;   // damper tables, bump-stop table
        double tzBump, tzRebound, kRebound; // free travels [m], rebound-stop rate [N/m]
        double wheelRate() const { return k * iSpring * iSpring; }
        // Wheel rate of the bar against an opposed travel: the bar's force c (a - b) dq acts on
        // both travels through a and b.
        double stabiRate() const { return 2 * stabi * (a - b) * (a - b); }
    };
    Axle axle(bool front) const
    {
        const std::string p = front ? "SuspF" : "SuspR", kin = p + ".Kin.0.L.";
        Axle a{};
        a.left = front ? 0 : 2;
        a.k = num(p + ".Spring");
        a.iSpring = -num(kin + "lSpring", 1);
        a.iDamp = -num(kin + "lDamp", 1);
        a.iBuf = -num(kin + "lBuf", 1);
        a.stabi = num(p + ".Stabi");
        a.a = num(kin + "lStabi", 1);
        a.b = front ? 0 : num(kin + "lStabi", 2); // the front's second input is the steering
        const char *w = front ? "fl" : "rl", *wr = front ? "fr" : "rr";
        a.track = num(std::string("Wheel.") + w + ".pos", 1) -
                  num(std::string("Wheel.") + wr + ".pos", 1);
        a.push = table(p + ".Damp_Push");
        a.pull = table(p + ".Damp_Pull");
        a.bump = table(p + ".Buf_Push");
        a.tzBump = num(p + ".Buf_Push.tz0");
        a.tzRebound = num(p + ".Buf_Pull.tz0");
        a.kRebound = num(p + ".Buf_Pull");
        return a;
    }

    // Static wheel loads by hand: the centre of mass of body, carriers and wheels between the
    // axles, half of each axle's load per wheel.
    struct Loads {
        double front, rear;          // per wheel [N]
        double unsprungF, unsprungR; // carrier and wheel masses of one wheel [kg]
    };
    Loads loads() const
    {
        double m = 0, mx = 0;
        auto add = [&](const std::string &b) {
            const double mass = num(b + ".mass");
            m += mass;
            mx += mass * num(b + ".pos", 0);
        };
        add("Body");
        for (const char *w : {"fl", "fr", "rl", "rr"}) {
            add(std::string("WheelCarrier.") + w);
            add(std::string("Wheel.") + w);
        }
        const double xF = num("Wheel.fl.pos", 0), xR = num("Wheel.rl.pos", 0);
        const double front = m * G * (mx / m - xR) / (xF - xR);
        return {front / 2, (m * G - front) / 2, num("WheelCarrier.fl.mass") + num("Wheel.fl.mass"),
                num("WheelCarrier.rl.mass") + num("Wheel.rl.mass")};
    }

    // The car's suspension evaluated once, with its own steps, at the travels and rates given
    // per slot; every slot not given stays at rest. Gives the generalised forces on q0.
    void evaluate(const double q0[4], const double q0p[4], double Q[4])
    {
        for (int i = 0; i < 4; i++) {
            car.SuspMod[i].q0 = q0[i];
            car.SuspMod[i].q0p = q0p[i];
        }
        ASSERT_EQ(Car_Susp_KnC_Calc(Dt), 0);
        Car_Susp_FrcEl_Calc(Dt);
        for (int i = 0; i < 4; i++) Q[i] = car.SuspMod[i].GenFrc0;
    }
    // Changes of the generalised forces against rest when the axle's wheels move by zL and zR
    // from rest at rates vL and vR.
    void bump(const Axle &a, double zL, double zR, double vL, double vR, double dQ[2])
    {
        double q0[4], q0p[4] = {0, 0, 0, 0}, Q[4];
        for (int i = 0; i < 4; i++) q0[i] = rest[i];
        evaluate(q0, q0p, Q);
        const double QL = Q[a.left], QR = Q[a.left + 1];
        q0[a.left] += zL;
        q0[a.left + 1] += zR;
        q0p[a.left] = vL;
        q0p[a.left + 1] = vR;
        evaluate(q0, q0p, Q);
        dQ[0] = Q[a.left] - QL;
        dQ[1] = Q[a.left + 1] - QR;
    }
    // Starts the example car (on the tire that only carries the load) at rest and keeps its
    // travels.
    void startAtRest()
    {
        ASSERT_TRUE(readExampleCar());
        ASSERT_EQ(start(0), 0) << firstReport();
        // The two wheels of an axle at the same travel (the equilibrium leaves them apart by
        // its tolerance, some 1e-10 m): the bumps then start from a rest that is its own
        // mirror image.
        for (int i = 0; i < 4; i += 2)
            rest[i] = rest[i + 1] = (car.SuspMod[i].q0 + car.SuspMod[i + 1].q0) / 2;
    }

    double rest[4] = {};
};

// The air suspension's networks breathe the environment's air: the car's cycle hands its
// pressure (bar to Pa) and temperature to them; without an environment the standard atmosphere
// stays.
TEST_F(CarSuspTest, AirSuspensionTakesTheEnvironmentsAir)
{
    const double saved[2] = {Susp_AirAmbient[0], Susp_AirAmbient[1]};
    startAtRest();
    Env.AirPressure = 0;
    ASSERT_TRUE(run(1)) << firstReport();
    EXPECT_EQ(Susp_AirAmbient[0], saved[0]);
    Env.AirPressure = 0.95;
    Env.Temperature = 268.15;
    ASSERT_TRUE(run(1)) << firstReport();
    EXPECT_DOUBLE_EQ(Susp_AirAmbient[0], 95000.0);
    EXPECT_EQ(Susp_AirAmbient[1], 268.15);
    Susp_AirAmbient[0] = saved[0];
    Susp_AirAmbient[1] = saved[1];
}

// At rest the wheels carry the weight as the mass distribution says; each spring carries its
// corner's sprung load through its motion ratio, so the travel is what the force-free length
// leaves over; each tire is deflected by its load at 200000 N/m; the body rests where
// carriers, travels and tires put it. The dampers, buffers and stabilisers carry nothing.
TEST_F(CarSuspTest, StaticEquilibriumAsTheSpringRatesAndTheMassDistributionSay)
{
    startAtRest();
    ASSERT_TRUE(run(1000)) << firstReport(); // a second on the road: nothing moves
    const Loads l = loads();
    const auto *tire = static_cast<const tTireHead *>(car.SuspMod[0].Tire[0]->Model);
    ASSERT_NE(tire, nullptr);
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        const bool front = i < 2;
        const std::string p = front ? "SuspF" : "SuspR";
        const double F = front ? l.front : l.rear;
        const double mu = front ? l.unsprungF : l.unsprungR;
        EXPECT_NEAR(Car.Wheel[i].Fz, F, 0.5) << "wheel load";
        // The tire's load acts at the contact point, r = R - F / c below the wheel centre in
        // the wheel's plane, cambered by rx; as the travel turns the carrier by drx/dq0 the
        // point rises by r sin(rx) drx/dq0 more than the carrier: on q0 the load counts
        // F (1 + r sin(rx) drx/dq0).
        const std::string kin = p + ".Kin.0.L.";
        const double rx = num(kin + "rx"), drx = num(kin + "rx", 1);
        const double rt = tire->NomRadius - F / tire->RadialStiffness;
        const double onQ0 = F * (1 + rt * std::sin(rx) * drx) - mu * G;
        // The spring: k (l0 - (L - i q0)) i carries it.
        const double k = num(p + ".Spring"), i0 = -num(kin + "lSpring", 1);
        const double L = num(kin + "lSpring"), l0 = num(p + ".Spring.l0");
        const double q0 = (onQ0 / (k * i0) - (l0 - L)) / i0;
        const tSuspMod &s = car.SuspMod[i];
        // Within 5 um of travel, 0.1 N of the wheel rate: the hand figures take the camber and
        // the tire's lever at the design position.
        EXPECT_NEAR(s.q0, q0, 5e-6) << "travel";
        EXPECT_NEAR(s.FrcEl.Spring.Frc * i0, onQ0, 0.1) << "spring force at the wheel";
        // The wheel centre: r above the road in the wheel's cambered plane.
        const double zc = rt * std::cos(s.Kin_tot[SuspKin_rx]);
        EXPECT_NEAR(s.C.t_0[2], zc, 5e-6) << "wheel centre";
        // The body above the wheel: the carrier's design height, less the travel.
        const double x = num(std::string("Wheel.") + (front ? "fl" : "rl") + ".pos", 0);
        const double zDesign = num(std::string("Wheel.") + (front ? "fl" : "rl") + ".pos", 2);
        const double zBody = car.Fr1.t_0[2] + car.Fr1.Tr2Fr0[2][0] * x;
        EXPECT_NEAR(zBody, zc - zDesign - q0, 1e-5) << "ride height";
        EXPECT_EQ(s.FrcEl.Buffer.Frc, 0.0) << "the buffers do not touch";
        EXPECT_NEAR(s.FrcEl.Stabi.Frc, 0.0, 1e-6) << "the body is level";
        EXPECT_NEAR(s.FrcEl.Damp.Frc, 0.0, 1e-3) << "nothing moves";
    }
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

// A parallel bump of one axle: the wheel force changes by the spring's wheel rate k i^2 times
// the travel and by the damper's table at the damper speed i v, times i; compression and
// rebound follow their own tables. The stabiliser and the buffers stay out.
TEST_F(CarSuspTest, ParallelBumpGivesSpringAndDamperForcesThroughTheMotionRatios)
{
    startAtRest();
    for (bool front : {true, false}) {
        const Axle a = axle(front);
        const struct {
            double z, v; // travel from rest [m], its rate [m/s] (positive: compression)
        } cases[] = {{0.02, 0.1}, {0.03, 0.5}, {-0.04, -0.1}, {-0.05, -0.6}, {0.01, 1.8}};
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(front ? "front" : "rear") + " z " + std::to_string(c.z) +
                         " v " + std::to_string(c.v));
            double dQ[2];
            bump(a, c.z, c.z, c.v, c.v, dQ);
            const double u = a.iDamp * std::fabs(c.v);
            const double fDamp = c.v > 0 ? interp(a.push, u) : -interp(a.pull, u);
            const double expected = -a.wheelRate() * c.z - a.iDamp * fDamp;
            for (int s = 0; s < 2; s++)
                EXPECT_NEAR(dQ[s], expected, 1e-6 * std::fabs(expected)) << s;
            EXPECT_NEAR(car.SuspMod[a.left].FrcEl.Damp.Frc, fDamp, 1e-6 * std::fabs(fDamp));
            EXPECT_EQ(car.SuspMod[a.left].FrcEl.Stabi.Frc, 0.0);
            EXPECT_EQ(car.SuspMod[a.left].FrcEl.Buffer.Frc, 0.0);
        }
        // Rebound is twice as stiff as compression at low speed, as the data set says.
        EXPECT_NEAR(interp(a.pull, 0.1) / interp(a.push, 0.1), 2.0, 1e-9);
    }
}

// An opposed bump (+z left, -z right) adds to each wheel the stabiliser's wheel rate, and the
// axle's roll stiffness grows by exactly the bar's: the documented 27986 N m/rad in front and
// 12013 N m/rad in the rear, on top of the springs' k i^2 t^2 / 2.
TEST_F(CarSuspTest, OpposedBumpAddsTheStabilisersRollStiffness)
{
    startAtRest();
    const double documented[2] = {27986, 12013};
    for (bool front : {true, false}) {
        SCOPED_TRACE(front ? "front" : "rear");
        const Axle a = axle(front);
        const double z = 0.01;
        double dQ[2];
        bump(a, z, -z, 0, 0, dQ);
        const double w = a.wheelRate() + a.stabiRate();
        EXPECT_NEAR(dQ[0], -w * z, 1e-9 * w * z);
        EXPECT_NEAR(dQ[1], w * z, 1e-9 * w * z);
        // Roll angle 2 z / t; moment of the two wheel forces (dQ_R - dQ_L) t / 2.
        const double K = (dQ[1] - dQ[0]) * a.track / 2 / (2 * z / a.track);
        const double Ksprings = a.wheelRate() * a.track * a.track / 2;
        EXPECT_NEAR(K - Ksprings, a.stabiRate() * a.track * a.track / 2, 1e-6 * K);
        EXPECT_NEAR(K - Ksprings, documented[front ? 0 : 1], 1.0);
    }
}

// A bump of the left wheel alone and the same bump of the right wheel alone are mirror images:
// the same forces on the bumped and on the other wheel (the stabiliser couples them), the
// same element lengths, and the carrier's ty, rx and rz of opposite sign.
TEST_F(CarSuspTest, LeftAndRightBumpsAreMirrorImages)
{
    startAtRest();
    for (bool front : {true, false}) {
        SCOPED_TRACE(front ? "front" : "rear");
        const Axle a = axle(front);
        const int L = a.left, R = a.left + 1;
        double dQl[2], dQr[2], kinL[SuspKin_n], kinR[SuspKin_n], frcL[4], frcR[4];
        auto forces = [](const tSuspMod &m, double f[4]) {
            f[0] = m.FrcEl.Spring.Frc;
            f[1] = m.FrcEl.Damp.Frc;
            f[2] = m.FrcEl.Buffer.Frc;
            f[3] = m.FrcEl.Stabi.Frc;
        };
        bump(a, 0.03, 0, 0.3, 0, dQl);
        memcpy(kinL, car.SuspMod[L].Kin_tot, sizeof kinL);
        forces(car.SuspMod[L], frcL);
        bump(a, 0, 0.03, 0, 0.3, dQr);
        memcpy(kinR, car.SuspMod[R].Kin_tot, sizeof kinR);
        forces(car.SuspMod[R], frcR);
        EXPECT_NEAR(dQl[0], dQr[1], 1e-9 * std::fabs(dQl[0])) << "bumped wheel";
        EXPECT_NEAR(dQl[1], dQr[0], 1e-9 * std::fabs(dQl[0])) << "other wheel";
        EXPECT_NE(dQl[1], 0.0) << "the stabiliser couples the wheels";
        static const double Mirror[SuspKin_n] = {1, -1, 1, -1, 1, -1, 1, 1, 1, 1};
        for (int k = 0; k < SuspKin_n; k++)
            EXPECT_NEAR(kinL[k], Mirror[k] * kinR[k], 1e-12) << SuspMod_GetKinName(k);
        for (int e = 0; e < 4; e++)
            EXPECT_NEAR(frcL[e], frcR[e], 1e-9 * (1 + std::fabs(frcL[e]))) << e;
    }
}

// The bump stop engages at its free travel and not before: just short of it no force, beyond
// it the table at the stop's deflection i (z - tz0), times i at the wheel; the rebound stop
// likewise at its own free travel with its constant rate.
TEST_F(CarSuspTest, BuffersEngageAtTheirFreeTravelAndNotBefore)
{
    startAtRest();
    for (bool front : {true, false}) {
        const Axle a = axle(front);
        const struct {
            double q0;       // travel from the design position [m]
            double expected; // the buffer's force [N], pushing positive
        } cases[] = {
            {a.tzBump - 1e-6, 0.0},
            {a.tzBump + 0.004, interp(a.bump, a.iBuf * 0.004)},
            {a.tzBump + 0.021, interp(a.bump, a.iBuf * 0.021)},
            {a.tzRebound + 1e-6, 0.0},
            {a.tzRebound - 0.003, -a.kRebound * a.iBuf * 0.003},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(front ? "front" : "rear") + " q0 " + std::to_string(c.q0));
            double dQ[2];
            const double z = c.q0 - rest[a.left];
            bump(a, z, z, 0, 0, dQ);
            EXPECT_NEAR(car.SuspMod[a.left].FrcEl.Buffer.Frc, c.expected,
                        1e-6 * (1 + std::fabs(c.expected)));
            const double expected = -a.wheelRate() * z - a.iBuf * c.expected;
            EXPECT_NEAR(dQ[0], expected, 1e-6 * std::fabs(expected));
            EXPECT_NEAR(dQ[1], expected, 1e-6 * std::fabs(expected));
        }
    }
}

// The suspension's quantities name the car's own records, the coordinates a wheel's
// kinematics uses and no others; the external offsets are writable. The kinematic roll centre
// lies where the contact point's line through the carrier's pole meets the car's middle: the
// pole 1 / (drx/dq0) inboard of the carrier at its height z, so the centre is z (t / 2)
// drx/dq0 above the ground, 0.288 x 0.78 x 0.35 = 0.079 m in front as the data set says.
TEST_F(CarSuspTest, QuantitiesNameTheRecordsAndTheRollCentre)
{
    startAtRest();
    tSuspMod *s = car.SuspMod;
    const struct {
        const char *name;
        const double *var;
    } present[] = {
        {"Car.CFL.q0", &s[0].q0},
        {"Car.CFR.q2", &s[1].qSteer},
        {"Car.CRL.q1", &s[2].q1},
        {"Car.CFL.GenFrc0", &s[0].GenFrc0},
        {"Car.CRR.lStabi_dq1", &s[3].dq1[SuspKin_lStabi]},
        {"Car.CFL.C.t_0.z", &s[0].C.t_0[2]},
        {"Car.CFL.Frc2C_1.z", &s[0].Frc2C_1[2]},
        {"Car.CRL.rx_com", &s[2].Kin_com[SuspKin_rx]},
        {"Car.CFR.AxleFrc", &s[1].FrcEl.AxleFrc},
        {"Car.SpringFL.Frc", &s[0].FrcEl.Spring.Frc},
        {"Car.DampRR.v", &s[3].Vel_tot[SuspKin_lDamp]},
        {"Car.BufferRL.l", &s[2].Kin_tot[SuspKin_lBuf]},
        {"Car.StabiFR.Frc_tot", &s[1].FrcEl.Stabi.Frc_tot},
        {"Car.DampFL.Frc_tot.q0", &s[0].FrcEl.Damp.Frc_tot_q[0]},
        {"Car.KinRollCenter_F.z", &Car_Susp_Axle(0)->KinRollCenter.zM},
    };
    for (const auto &p : present) {
        const tDDictEntry *e = DDictGetEntry(p.name);
        ASSERT_NE(e, nullptr) << p.name;
        EXPECT_EQ(e->Var, p.var) << p.name;
    }
    for (const char *absent : {"Car.CRL.q2", "Car.CFL.q1", "Car.CRR.CastorAng"})
        EXPECT_EQ(DDictGetEntry(absent), nullptr) << absent;
    for (const char *vc :
         {"Car.CFL.tx_ext", "Car.CRR.rzv_ext", "Car.SpringRL.Frc_ext", "Car.CFL.q2p"}) {
        const tDDictEntry *e = DDictGetEntry(vc);
        ASSERT_NE(e, nullptr) << vc;
        EXPECT_EQ(e->DVAPlace, DDictPlace_VC) << vc;
    }
    for (bool front : {true, false}) {
        const std::string p = front ? "SuspF" : "SuspR";
        const double z = num(std::string("Wheel.") + (front ? "fl" : "rl") + ".pos", 2);
        const double half = num(std::string("Wheel.") + (front ? "fl" : "rl") + ".pos", 1);
        const double rc = z * half * num(p + ".Kin.0.L.rx", 1);
        const tDDictEntry *e =
            DDictGetEntry(front ? "Car.KinRollCenter_F.z" : "Car.KinRollCenter_R.z");
        ASSERT_NE(e, nullptr);
        // Within a millimetre: the camber moves the contact point by r sin(rx) sideways.
        EXPECT_NEAR(*static_cast<const double *>(e->Var), rc, 1e-3) << p;
    }
}

// The compliance kinds see the carrier's load in the frame they ask for: with 1 mm of tx per
// kN of vertical load, the carrier of a wheel at rest yields by the wheel load, whether the
// kind reads it in frame 1 or in the carrier's own (which the camber turns by 0.5 degree).
TEST_F(CarSuspTest, ComplianceSeesTheCarrierLoadInItsFrame)
{
    for (const char *kind : {"CoeffConstFr1", "CoeffConstFr2"}) {
        SCOPED_TRACE(kind);
        TearDown();
        SetUp();
        ASSERT_TRUE(readExampleCar());
        set("SuspF.Com.N", "1");
        set("SuspF.Com.0.Kind", kind);
        set("SuspF.Com.0.L.Data.Name", "tx");
        set("SuspF.Com.0.L.Frc.Fac2SI", "1e-6");
        set("SuspF.Com.0.L.Frc.z", "1");
        ASSERT_EQ(start(0), 0) << firstReport();
        ASSERT_TRUE(run(500)) << firstReport(); // the lag of 10 ms settles
        const Loads l = loads();
        for (int i = 0; i < 2; i++)
            EXPECT_NEAR(car.SuspMod[i].Kin_com[SuspKin_tx], 1e-6 * l.front, 1e-6 * 0.01 * l.front)
                << i;
        EXPECT_EQ(car.SuspMod[2].Kin_com[SuspKin_tx], 0.0) << "the rear has none";
        EXPECT_TRUE(Reports.empty()) << firstReport();
    }
}

// Damper tables that are no characteristic are refused when the car is built, each with its
// full key: one point, falling speeds, a word or a non-number among the numbers.
TEST_F(CarSuspTest, BadDamperTablesAreRefusedWithTheirKey)
{
    const struct {
        const char *key, *value, *message;
    } cases[] = {
        {"SuspF.Damp_Push", "\n0.2 280",
         "Characteristic 'SuspF.Damp_Push' needs at least two points, file '" VTX_SOURCE_DIR
         "/examples/Project/Data/Vehicle/MidSizeCar'"},
        {"SuspR.Damp_Pull", "\n0 0\n0.5 692\n0.2 452",
         "Can't initalize characteristic 'SuspR.Damp_Pull', file '" VTX_SOURCE_DIR
         "/examples/Project/Data/Vehicle/MidSizeCar'"},
        {"SuspF.Damp_Pull", "\n0 0\n0.2 fast\n0.5 860", "Syntax error 'SuspF.Damp_Pull'"},
        {"SuspR.Damp_Push", "\n0 0\n0.2 nan\n0.5 346",
         "Can't initalize characteristic 'SuspR.Damp_Push'"},
        {"SuspF.Damp_Push", "soft", "Syntax error 'SuspF.Damp_Push'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key + std::string(" = ") + c.value);
        TearDown();
        SetUp();
        ASSERT_TRUE(readExampleCar());
        set(c.key, c.value);
        EXPECT_NE(start(0), 0);
        ASSERT_FALSE(Reports.empty());
        EXPECT_NE(firstReport().find(c.message), std::string::npos) << firstReport();
    }
}

// Every kind's creation reports a bad parameter with its full key and fails, and a kind nobody
// registered is refused naming it.
TEST_F(CarSuspTest, BadParametersAndUnknownKindsAreRefusedNamingThem)
{
    const struct {
        const char *key, *value, *message;
    } cases[] = {
        {"SuspF.Spring", "-27500",
         "Negative stiffness is set for 'SuspF.Spring': -27500, file '" VTX_SOURCE_DIR
         "/examples/Project/Data/Vehicle/MidSizeCar'"},
        {"SuspR.Spring.l0", "long", "Syntax error 'SuspR.Spring.l0'"},
        {"SuspF.Damp_Pull.Amplify", "-1", "Negative amplification is set for 'SuspF.Damp_Pull': -1, key 'SuspF.Damp_Pull.Amplify', file '" VTX_SOURCE_DIR
         "/examples/Project/Data/Vehicle/MidSizeCar'"},
        {"SuspR.Buf_Push", "\n0 0\n0.01 -100",
         "Characteristic 'SuspR.Buf_Push' with negative stiffness dF/-dl(0.0)=-10000 N/m), file '" VTX_SOURCE_DIR
         "/examples/Project/Data/Vehicle/MidSizeCar'"},
        {"SuspF.Buf_Pull.tz0", "low", "Syntax error 'SuspF.Buf_Pull.tz0'"},
        {"SuspR.Buf_Push.tz0", "", "Syntax error 'SuspR.Buf_Push.tz0'"},
        {"SuspR.Stabi", "-5000",
         "Negative stiffness is set for 'SuspR.Stabi': -5000, file '" VTX_SOURCE_DIR
         "/examples/Project/Data/Vehicle/MidSizeCar'"},
        {"SuspF.Kin.0.L.tz", "0 1",
         "Wrong entry for 'SuspF.Kin.0.L.tz', file '" VTX_SOURCE_DIR "/examples/Project/Data/Vehicle/MidSizeCar'"},
        {"SuspF.Damper.Kind", "Viscous", "SuspF.Damper: Unknown kind 'Viscous'"},
        {"SuspR.Buffer.Kind", "Rubber", "SuspR.Buffer: Unknown kind 'Rubber'"},
        {"SuspF.Stabi.Kind", "Torsion", "SuspF.Stabi: Unknown kind 'Torsion'"},
        {"Susp.SpringSystem.Kind", "Coil", "Susp.SpringSystem: Unknown kind 'Coil'"},
        {"SuspR.Kin.0.Kind", "Wishbone", "Unknown kinematics kind 'Wishbone'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key + std::string(" = ") + c.value);
        TearDown();
        SetUp();
        ASSERT_TRUE(readExampleCar());
        set(c.key, c.value);
        EXPECT_NE(start(0), 0);
        ASSERT_FALSE(Reports.empty());
        EXPECT_NE(firstReport().find(c.message), std::string::npos) << firstReport();
    }
    // A compliance kind nobody registered, named in its own list.
    TearDown();
    SetUp();
    ASSERT_TRUE(readExampleCar());
    set("SuspF.Com.N", "1");
    set("SuspF.Com.0.Kind", "Rubbery");
    EXPECT_NE(start(0), 0);
    EXPECT_NE(firstReport().find("Unknown compliance kind 'Rubbery'"), std::string::npos)
        << firstReport();
}

// ---- over a step under one wheel ----

// Roots of the polynomial p (highest power first) by the Durand-Kerner iteration.
std::vector<std::complex<double>> roots(std::vector<double> p)
{
    const size_t n = p.size() - 1;
    for (double &c : p) c /= p[0] == 0 ? 1 : p.front();
    std::vector<std::complex<double>> z(n);
    for (size_t i = 0; i < n; i++) z[i] = std::pow(std::complex<double>(0.4, 0.9), (double)i);
    for (int it = 0; it < 500; it++) {
        for (size_t i = 0; i < n; i++) {
            std::complex<double> v = 0, d = 1;
            for (double c : p) v = v * z[i] + c;
            for (size_t j = 0; j < n; j++)
                if (j != i) d *= z[i] - z[j];
            z[i] -= v / d;
        }
    }
    return z;
}

// The body mode of the quarter car: sprung mass ms on the wheel rates k and c, unsprung mass mu
// on the tire kt, ct. det(M s^2 + C s + K) = (ms s^2 + c s + k)(mu s^2 + (c + ct) s + k + kt)
// - (c s + k)^2; its slower pair of roots. Gives the damped frequency [Hz] and the damping
// ratio.
void quarterCar(double ms, double mu, double k, double c, double kt, double ct, double *fd,
                double *zeta)
{
    const double a[3] = {ms, c, k}, b[3] = {mu, c + ct, k + kt};
    std::vector<double> p(5, 0.0);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) p[i + j] += a[i] * b[j];
    p[2] -= c * c;
    p[3] -= 2 * c * k;
    p[4] -= k * k;
    std::complex<double> body = 1e9;
    for (const auto &r : roots(p))
        if (r.imag() > 0 && std::abs(r) < std::abs(body)) body = r;
    *fd = body.imag() / (2 * M_PI);
    *zeta = -body.real() / std::abs(body);
}

// Driven at 5 m/s over a 10 mm step under the front left wheel, the car rolls and heaves. The
// front axle's heave (the mean of its two travels, from which the roll drops out) swings about
// its new rest and dies away with the frequency and the damping of the front quarter car: the
// corner's sprung mass on the spring's and the damper's wheel rates (the mean of the
// compression and rebound rates below 0.2 m/s of damper speed), the carrier and the wheel on
// the tire's stiffness at the corner load. The car's heave shows the period within 1 % and the
// damping ratio within 7 % of the quarter car's (0.869 s, 0.248); with the dampers at half
// their rates the period within 2 % and a damping ratio of 0.150 against 0.123. The rest is the
// car that the quarter car leaves out: the body's pitch couples the front to the rear (a pitch
// plane model of the same figures gives 0.854 s and 0.264, 0.842 s and 0.132, the car's
// periods to the millisecond), and the dampers' rebound-compression asymmetry lets the roll
// that the one-sided step excites take part in the heave's damping. (An asymmetric damper of
// 0.2 and 0.4 of critical decays per period within 2 % of the linear one of 0.3: each half
// swing decays with its own rate.)
TEST_F(CarSuspTest, StepUnderOneWheelSettlesAsTheQuarterCar)
{
    for (double amplify : {1.0, 0.5}) {
        SCOPED_TRACE("damper rates times " + std::to_string(amplify));
        TearDown();
        SetUp();
        // The example project's tire with the stepped road as its contact-point model.
        TestRoadProject project({"MidSizeCar_MF61"}, TireDir);
        ASSERT_TRUE(project.ok());
        ASSERT_TRUE(readExampleCarOnItsTires());
        for (const char *k :
             {"SuspF.Damp_Push", "SuspF.Damp_Pull", "SuspR.Damp_Push", "SuspR.Damp_Pull"})
            set(std::string(k) + ".Amplify", std::to_string(amplify));
        // The step 15 m ahead: three seconds to settle into the rolling on the flat road.
        tTestRoad &road = tTestRoad::get();
        road = tTestRoad{};
        road.StepX = 3.80 + 15.0;
        road.Height = 0.010;
        road.StepTires = 1u; // the front left tire
        ASSERT_EQ(start(5.0), 0) << firstReport();

        // The quarter car of the front corner, from the data set.
        const Axle a = axle(true);
        const Loads l = loads();
        const double ms = l.front / G - l.unsprungF;
        const double cw =
            a.iDamp * a.iDamp * amplify * (interp(a.push, 0.1) + interp(a.pull, 0.1)) / 2 / 0.1;
        // The Magic Formula tire's vertical force (Q1 r + Q2 r^2) FNOMIN over r = deflection /
        // R0: its slope at the corner load.
        tInfo *ti = car.SuspMod[0].Tire[0]->Inf;
        const double q1 = iGetDbl(ti, "Vertical.Q_FZ1"), q2 = iGetDbl(ti, "Vertical.Q_FZ2");
        const double fn = iGetDbl(ti, "Vertical.FNOMIN"), r0 = iGetDbl(ti, "Dim.UNLOADED_RADIUS");
        const double r = (-q1 + std::sqrt(q1 * q1 + 4 * q2 * l.front / fn)) / (2 * q2);
        const double kt = (q1 + 2 * q2 * r) * fn / r0;
        const double ct = iGetDbl(ti, "Vertical.VERTICAL_DAMPING");
        double fd = 0, zeta = 0;
        quarterCar(ms, l.unsprungF, a.wheelRate(), cw, kt, ct, &fd, &zeta);

        // Past the step, the heave of the front axle for six seconds.
        double tStep = -1;
        std::vector<double> t, u;
        while (SimCore.Time < 14.0 && (tStep < 0 || SimCore.Time < tStep + 6.0)) {
            ASSERT_TRUE(run(1)) << firstReport();
            if (tStep < 0 && car.SuspMod[0].TireCont[0].P_t_0[0] > road.StepX) tStep = SimCore.Time;
            if (tStep < 0) continue;
            t.push_back(SimCore.Time - tStep);
            u.push_back((car.SuspMod[0].q0 + car.SuspMod[1].q0) / 2);
        }
        ASSERT_GT(tStep, 2.5) << "the car reaches the step after settling";
        ASSERT_GT(u.size(), 2000u);
        EXPECT_GT(car.SuspMod[0].q0 - car.SuspMod[1].q0, 1e-3)
            << "the raised wheel stays compressed against the other";
        // The new rest: the mean over the last second. The swings about it: between two
        // crossings of it, the farthest point, once the wheel hop (11 Hz, gone within 0.25 s)
        // has died away.
        double uEnd = 0;
        for (size_t i = u.size() - 1000; i < u.size(); i++) uEnd += u[i] / 1000;
        std::vector<size_t> ext;
        size_t best = 0;
        for (size_t i = 1; i < u.size(); i++) {
            if (t[i] < 0.25) continue;
            if ((u[i] - uEnd) * (u[i - 1] - uEnd) < 0) {
                if (best != 0) ext.push_back(best);
                best = i;
            } else if (best != 0 && std::fabs(u[i] - uEnd) > std::fabs(u[best] - uEnd)) {
                best = i;
            }
        }
        ASSERT_GE(ext.size(), 3u);
        const double e0 = u[ext[0]] - uEnd, e2 = u[ext[2]] - uEnd;
        EXPECT_LT(e0 * (u[ext[1]] - uEnd), 0) << "it swings about its rest";
        const double period = t[ext[2]] - t[ext[0]];
        const double delta = std::log(e0 / e2);
        const double zetaCar = delta / std::sqrt(4 * M_PI * M_PI + delta * delta);
        printf("[ step ] amplify %.1f: period %.4f s (quarter car %.4f s), damping ratio %.4f "
               "(quarter car %.4f), heave %.2f mm then %.2f mm\n",
               amplify, period, 1 / fd, zetaCar, zeta, e0 * 1e3, e2 * 1e3);
        EXPECT_NEAR(period, 1 / fd, 0.03 / fd);
        EXPECT_NEAR(zetaCar, zeta, (amplify == 1.0 ? 0.12 : 0.25) * zeta);
        // At its end the car has come to rest on its springs.
        EXPECT_LT(std::fabs(u.back() - uEnd), 2e-5);
        EXPECT_TRUE(Reports.empty()) << firstReport();
    }
}

// External loads on the carriers ("Car.C<W>.Frc2CExt_*", written by other modules) move the
// car as loads from outside do: standing on the tires that only carry the load, a force pushing
// one carrier up in the body's axes takes that much of the car's weight off the tires, and
// forces along Fr0 x on all four carriers accelerate the whole car at their sum over its mass.
TEST_F(CarSuspTest, ExternalCarrierLoadsMoveTheCarAsTheLoadsDo)
{
    startAtRest();
    const double m = car.GenBdy1.mass;
    ASSERT_NEAR(wheelLoadSum(), m * G, 0.5);
    const double up = 800;
    car.SuspMod[0].Frc2CExt_1[2] = up;
    ASSERT_TRUE(run(3000)) << firstReport();
    EXPECT_NEAR(wheelLoadSum(), m * G - up, 0.5);
    EXPECT_LT(Car.Wheel[0].Fz, loads().front - 0.5 * up) << "mostly off the lifted wheel";
    car.SuspMod[0].Frc2CExt_1[2] = 0;

    const double v0 = car.Fr1.v_0[0], push = 250;
    for (int j = 0; j < 4; j++) car.SuspMod[j].Frc2CExt_0[0] = push;
    ASSERT_TRUE(run(1000)) << firstReport();
    // A second later: the drag of the air at well under 1 m/s is a few tenths of a newton.
    EXPECT_NEAR(car.Fr1.v_0[0] - v0, 4 * push / m * 1.0, 1e-3 * 4 * push / m);
    for (int j = 0; j < 4; j++) car.SuspMod[j].Frc2CExt_0[0] = 0;
}

// "SuspFL.CarrierFixed": once the simulation runs the front left carrier is held at its design
// position on the body (travel and spin 0, no acceleration of its travel, the body holding it
// there), carries no load itself; its tire's load reaches the body directly, as its fixing
// wrench, and the body carries the carrier's and wheel's weight: at rest the four tires carry
// the whole car, as they do with the carrier free. The other wheels stay free.
TEST_F(CarSuspTest, FixedCarrierIsHeldByTheBody)
{
    auto tireLoads = [] {
        double sum = 0;
        for (int k = 0; k < 4; k++) sum += Car.Wheel[k].Fz;
        return sum;
    };
    ASSERT_TRUE(readExampleCar());
    ASSERT_EQ(start(0), 0) << firstReport();
    ASSERT_TRUE(run(1500)) << firstReport();
    const double weight = tireLoads();
    ASSERT_GT(weight, 10000.0);

    InfoDelete(inf);
    inf = InfoNew();
    ASSERT_TRUE(readExampleCar());
    set("SuspFL.CarrierFixed", "1");
    ASSERT_EQ(start(0), 0) << firstReport();
    EXPECT_GT(std::fabs(car.SuspMod[0].q0), 1e-5) << "free while the start settles it";
    for (int i = 0; i < 1500; i++) {
        ASSERT_TRUE(run(1)) << firstReport();
        const tSuspMod &s = car.SuspMod[0];
        ASSERT_EQ(s.q0, 0.0);
        ASSERT_EQ(s.q0p, 0.0);
        ASSERT_EQ(s.Rotv, 0.0);
        ASSERT_NEAR(s.q0pp, 0.0, 1e-9) << "held by the body, not falling on its travel";
        for (int k = 0; k < 3; k++) {
            ASSERT_EQ(s.Frc2C_2[k], 0.0);
            ASSERT_EQ(s.FixFrc_1[k], s.Frc2C_1[k]);
        }
    }
    const tSuspMod &s = car.SuspMod[0];
    // At rest: the fixing force carries the front left tire's load (in the body's axes).
    EXPECT_GT(Car.Wheel[0].Fz, 1000.0);
    EXPECT_NEAR(s.FixFrc_1[2], Car.Wheel[0].Fz, 1e-3 * Car.Wheel[0].Fz);
    EXPECT_LT(std::fabs(car.Fr1.v_0[2]), 1e-4) << "the body has come to rest";
    EXPECT_NEAR(tireLoads(), weight, 1e-4 * weight) << "the carrier's weight on the body";
    EXPECT_NE(car.SuspMod[1].q0, 0.0) << "the other carriers are free";
    EXPECT_NE(car.SuspMod[1].GenFrc0, 0.0);
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

// A parasitic stiffness of 20000 N/m over the carrier's height at every wheel, of a kind from
// outside whose own force (a constant 5000 N) no equilibrium could use, with that stiffness as
// its substitute: the start finds the equilibrium on the substitute, the spring and the
// parasitic stiffness carrying the corner's load side by side. By hand, as the plain
// equilibrium's test works it out: k (l0 - L + i q0) i + kp tz = the load on q0, tz = q0.
TEST_F(CarSuspTest, ParasiticStiffnessSubstituteSetsTheStartEquilibrium)
{
    ASSERT_TRUE(readExampleCar());
    ASSERT_EQ(OutsideParasitic::registerKind(), 0);
    const double kp = 20000;
    for (const char *p : {"SuspF", "SuspR"}) {
        const std::string pre = std::string(p) + ".Parasitic.Stiffness";
        set(pre + ".Kind", "Outside");
        set(pre + ".SubstModel.Active", "1");
        set(pre + ".SubstModel", std::to_string(kp));
    }
    ASSERT_EQ(build(0), 0) << firstReport();
    EXPECT_EQ(OutsideParasitic::nNew, 4);
    const Loads l = loads();
    const auto *tire = static_cast<const tTireHead *>(car.SuspMod[0].Tire[0]->Model);
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        const bool front = i < 2;
        const std::string p = front ? "SuspF" : "SuspR", kin = p + ".Kin.0.L.";
        const double F = front ? l.front : l.rear;
        const double mu = front ? l.unsprungF : l.unsprungR;
        EXPECT_NEAR(Car.Wheel[i].Fz, F, 0.5) << "wheel load";
        const double rx = num(kin + "rx"), drx = num(kin + "rx", 1);
        const double rt = tire->NomRadius - F / tire->RadialStiffness;
        const double onQ0 = F * (1 + rt * std::sin(rx) * drx) - mu * G;
        const double k = num(p + ".Spring"), i0 = -num(kin + "lSpring", 1);
        const double L = num(kin + "lSpring"), l0 = num(p + ".Spring.l0");
        const double q0 = (onQ0 - k * i0 * (l0 - L)) / (k * i0 * i0 + kp);
        const tSuspMod &s = car.SuspMod[i];
        EXPECT_NEAR(s.q0, q0, 5e-6) << "travel";
        EXPECT_NEAR(s.FrcEl.ParStiff.Frc, kp * s.q0, 1e-6) << "the substitute's force";
    }
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

} // namespace


// Tests of the plungers and the shared helpers of the multibody axles: tire data, the one- and
// three-dimensional radial spring against the spring law, the tire force and compression
// coordinate within the sub-steps, the body motion of a sub-step against its integration and the
// elementary rotations, marker kinematics, force-element and stabilizer geometry, the moving
// average, the map writers, the carrier's lumped mass and the quantity prefix.
#include "core/num/Bdy.h"
#include "core/num/MData.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/vehicle/susp/SuspMBS_TestUtil.h"

#include <array>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

using namespace suspmbs_test;

using PlungerTest = SuspMBSTest;
using SuspMBSHelpersTest = SuspMBSTest;

// A plunger of a tire of nominal radius 0.3 m, rim 0.2 m, 200 kN/m.
tPlunger plunger()
{
    tPlunger p{};
    p.NomRadius = 0.3;
    p.RimRadius = 0.2;
    p.l0 = 0.1;
    p.RadialStiff = 200000;
    p.RadialDamp = Plunger_RadialDamp;
    return p;
}

// ---- plungers ----

TEST_F(PlungerTest, TireDataGiveTheSpringLength)
{
    const struct {
        const char *text;
        double rim, l0;
    } cases[] = {
        {"NomRadius = 0.3\nNomWidth = 0.2\nAspectRatio = 0.5\nRadial.Stiffness = 2e5\n", 0.2, 0.1},
        {"NomRadius = 0.3\nRimRadius = 0.25\nRadial.Stiffness = 2e5\n", 0.25, 0.05},
    };
    for (const auto &c : cases) {
        tPlunger p{};
        EXPECT_EQ(Plunger_GetTireParam(&p, info(c.text)), 0) << c.text;
        EXPECT_NEAR(p.RimRadius, c.rim, 1e-15) << c.text;
        EXPECT_NEAR(p.l0, c.l0, 1e-15) << c.text;
        EXPECT_EQ(p.RadialStiff, 2e5);
        EXPECT_EQ(p.RadialDamp, 20000); // the tire's own damping is not used
    }
    tPlunger p{};
    EXPECT_EQ(Plunger_GetTireParam(&p, info("NomRadius = 0.3\nRadial.Stiffness = 2e5\n")), -1);
    const auto e = errors();
    ASSERT_FALSE(e.empty());
    EXPECT_NE(e[0].find("NomWidth"), std::string::npos) << e[0];
}

// Tire data on which the plunger would carry the wheel on nothing, or push it off the road, are
// refused by key, value and file: a radius that is no positive number, a rim outside the tire
// (given, or from a section too high for the radius) and a radial stiffness below 0.
TEST_F(PlungerTest, TireDataOfNoPlungerAreRefusedByKey)
{
    const struct {
        const char *text, *says;
    } cases[] = {
        {"NomRadius = nan\nRimRadius = 0.2\nRadial.Stiffness = 2e5\n",
         "Tire radius must be a positive number ('nan'), key 'NomRadius', file '(memory block)'"},
        {"NomRadius = -0.3\nRimRadius = 0.2\nRadial.Stiffness = 2e5\n",
         "Tire radius must be a positive number ('-0.3'), key 'NomRadius'"},
        {"NomRadius = 0.3\nRimRadius = 0.35\nRadial.Stiffness = 2e5\n",
         "The rim's radius 0.35 m must lie between 0 and the tire's radius 0.3 m ('0.35'), key "
         "'RimRadius'"},
        {"NomRadius = 0.3\nNomWidth = 0.2\nAspectRatio = 2\nRadial.Stiffness = 2e5\n",
         "The rim's radius -0.1 m must lie between 0 and the tire's radius 0.3 m ('2'), key "
         "'AspectRatio'"},
        {"NomRadius = 0.3\nRimRadius = 0.2\nRadial.Stiffness = -2e5\n",
         "Tire radial stiffness must be a positive number ('-2e5'), key 'Radial.Stiffness'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        tPlunger p{};
        EXPECT_EQ(Plunger_GetTireParam(&p, info(c.text)), -1);
        const auto e = errors();
        if (e.size() != 1u) {
            ADD_FAILURE() << e.size() << " errors";
            continue;
        }
        EXPECT_NE(e[0].find(c.says), std::string::npos) << e[0];
    }
}

TEST_F(PlungerTest, OneDimensionalForceFollowsTheSpringAndDamperLaw)
{
    const struct {
        double z, zRef, vz, vzRef, Frc;
    } cases[] = {
        {0.4, 0.3, 0, 0, 0},                // dz = l0, at rest: relaxed
        {0.39, 0.3, 0, 0, 200000 * 0.01},   // compressed by 1 cm
        {0.45, 0.3, 0, 0, -200000 * 0.05},  // lifted: pulls, not limited
        {0.4, 0.3, 0.3, 0.2, -20000 * 0.1}, // moving away from the reference
        {0.1, 0.0, -0.1, 0, 20000 * 0.1},
    };
    for (const auto &c : cases) {
        tPlunger p = plunger();
        p.zRef = c.zRef, p.vzRef = c.vzRef;
        const double t[3] = {1, 2, c.z}, v[3] = {5, 6, c.vz};
        const tMBSMarker m = marker(Identity, t, v);
        EXPECT_EQ(Plunger_Calc(&p, &m), 0);
        EXPECT_NEAR(p.Frc, c.Frc, 1e-8) << c.z << " " << c.vz;
        EXPECT_NEAR(p.dz, c.z - c.zRef, 1e-15);
    }
}

TEST_F(PlungerTest, ThreeDimensionalForceAlongTheRoadNormal)
{
    // Road tilted by 0.2 rad about x: the normal (0, -sin, cos) is the frame's third column.
    tMBSTireRef ref{};
    const tMat C = rotX(0.2);
    std::memcpy(ref.C, C.m, sizeof C.m);
    ref.P[0] = 1, ref.P[1] = 2, ref.P[2] = 0.1;
    const double n[3] = {0, -std::sin(0.2), std::cos(0.2)};
    // The wheel point h along the normal (and 0.3 m aside along x), moving at vn along it.
    auto wheelAt = [&](double h, double vn) {
        std::array<double, 3> t, v;
        for (int i = 0; i < 3; i++)
            t[i] = ref.P[i] + h * n[i] + (i == 0 ? 0.3 : 0), v[i] = vn * n[i];
        return std::make_pair(t, v);
    };
    tPlunger p = plunger();
    // keep 0, incremental 0: the plain spring law along the normal
    {
        auto [t, v] = wheelAt(0.09, 0.05);
        const tMBSMarker m = marker(Identity, t.data(), v.data());
        EXPECT_EQ(Plunger_Calc3D(&p, &m, &ref, 0, 0), 0);
        EXPECT_NEAR(p.dz, 0.09, 1e-15);
        EXPECT_NEAR(p.vz, 0.05, 1e-15);
        EXPECT_NEAR(p.Frc, 200000 * 0.01 - 20000 * 0.05, 1e-8);
    }
    // keep 0, incremental 1: the reference follows, the force is always 0
    for (double h : {0.05, 0.1, 0.12}) {
        auto [t, v] = wheelAt(h, 0.3);
        const tMBSMarker m = marker(Identity, t.data(), v.data());
        Plunger_Calc3D(&p, &m, &ref, 0, 1);
        EXPECT_EQ(p.Frc, 0) << h;
    }
    // held reference at 0.12, 0.3 m/s; then 0.1, 0: counted from the reference state
    auto [t, v] = wheelAt(0.1, 0);
    const tMBSMarker m = marker(Identity, t.data(), v.data());
    Plunger_Calc3D(&p, &m, &ref, 1, 1);
    EXPECT_NEAR(p.Frc, 200000 * 0.02 + 20000 * 0.3, 1e-7);
}

TEST_F(PlungerTest, TireForceOfTheSubSteps)
{
    tSuspKnC_IF sif{};
    tMBSTireRef ref{};
    std::memcpy(ref.C, Identity.m, sizeof Identity.m);
    sif.FrcCpl.TireRef = &ref;
    const double t[3] = {0, 0, 0.09};
    const tMBSMarker m = marker(Identity, t);
    const double plungerFrc = 200000 * 0.01;
    // 1-D: the plunger carries the vertical load
    {
        tPlunger p = plunger();
        double F[3] = {100, 200, 300};
        oversampling_TireFrcs(&sif, &p, F, &m, SuspMBS_Plunger1D, 0, 0);
        EXPECT_NEAR(p.FrcOS, plungerFrc, 1e-8);
        EXPECT_EQ(F[0], 100);
        EXPECT_EQ(F[2], 0);
    }
    const struct {
        tSimCoreState state;
        double Frc2WCz;
        int incremental;
        double Fz;
    } cases[] = {
        {SCState_Simulate, 0, 0, 0},            // wheel off the ground
        {SCState_Simulate, 500, 0, plungerFrc}, // on the ground
        {SCState_StartSim, 0, 0, plungerFrc},   // not yet simulating
        {SCState_Simulate, 500, 1, 300 + 0.0},  // incremental: f z plus the (zero) force
    };
    for (const auto &c : cases) {
        setState(c.state);
        sif.Frc2WC[2] = c.Frc2WCz;
        tPlunger p = plunger();
        double F[3] = {100, 200, 300};
        oversampling_TireFrcs(&sif, &p, F, &m, SuspMBS_Plunger3D, c.incremental, 0);
        EXPECT_NEAR(F[2], c.Fz, 1e-8) << c.state << " " << c.Frc2WCz << " " << c.incremental;
        EXPECT_EQ(F[0], 100);
        EXPECT_EQ(F[1], 200);
        EXPECT_NEAR(p.FrcOS, c.incremental ? 0 : plungerFrc, 1e-8);
        EXPECT_EQ(p.Frc, 0);
    }
}

TEST_F(PlungerTest, CompressionCoordinateFromTheBodyAndTheContactPoint)
{
    tSuspKnC_IF sif{};
    tMBSTireRef ref{};
    sif.FrcCpl.TireRef = &ref;
    sif.FrcCpl.TireRefOffset[0] = 0.1;
    ref.Q[0] = 0.0, ref.Q[1] = 0.2, ref.Q[2] = 0.5;
    tMBSMotion body{};
    std::memcpy(body.Tr2Fr0, Identity.m, sizeof Identity.m);
    body.t_0[2] = 1.0;
    body.v_0[2] = 0.2;
    body.omega_0[0] = 0.5, body.omega_0[1] = 0.1;
    tPlunger p = plunger();
    p.tz0 = -0.3;
    // Before the simulation P follows Q + offset; qCalc 2 only becomes 1.
    setState(SCState_StartSim);
    sif.FrcCpl.qCalc = 2;
    sif.qComp = 0.123;
    EXPECT_EQ(qComp_Calc(&sif, &body, &p, 0.05, 1), 1);
    EXPECT_EQ(sif.FrcCpl.qCalc, 1);
    EXPECT_EQ(sif.qComp, 0.123);
    EXPECT_EQ(ref.P[0], 0.1);
    EXPECT_EQ(ref.P[2], 0.5);
    // Then it runs: d = P - t = (0.1, 0.2, -0.5), qComp = ez.d - tz0 + x
    EXPECT_EQ(qComp_Calc(&sif, &body, &p, 0.05, 1), 0);
    EXPECT_NEAR(sif.qComp, -0.5 + 0.3 + 0.05, 1e-15);
    EXPECT_NEAR(sif.qpComp, -(0.2 + 0.5 * 0.2 - 0.1 * 0.1), 1e-15);
    // Simulating, no vertical wheel force and the flag set: the wheel hangs at x - l0.
    setState(SCState_Simulate);
    ref.Q[2] = 0.7; // no longer followed
    EXPECT_EQ(qComp_Calc(&sif, &body, &p, 0.05, 1), 0);
    EXPECT_EQ(ref.P[2], 0.5);
    EXPECT_NEAR(sif.qComp, 0.05 - 0.1, 1e-15);
    EXPECT_EQ(sif.qpComp, 0);
    // ... without the flag the geometry holds
    EXPECT_EQ(qComp_Calc(&sif, &body, &p, 0.05, 0), 0);
    EXPECT_NEAR(sif.qComp, -0.5 + 0.3 + 0.05, 1e-15);
}

TEST_F(PlungerTest, EvaluationsAllocateNothing)
{
    tPlunger p = plunger();
    tMBSTireRef ref{};
    std::memcpy(ref.C, Identity.m, sizeof Identity.m);
    const double t[3] = {0, 0, 0.09};
    const tMBSMarker m = marker(Identity, t);
    TestAllocs = 0;
    TestCountAllocs = true;
    for (int k = 0; k < 100; k++) {
        Plunger_Calc(&p, &m);
        Plunger_Calc3D(&p, &m, &ref, k & 1, 1);
    }
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs.load(), 0);
}

// ---- body motion within the sub-steps ----

tMBSMotion movingBody()
{
    tMBSMotion m{};
    const double t[3] = {10, 20, 0.5}, v[3] = {30, -1, 0.2}, a[3] = {2, 0.5, -1};
    const double r[3] = {0.02, -0.03, 0.4}, rv[3] = {0.1, 0.2, 0.3}, ra[3] = {1, -2, 0.5};
    for (int i = 0; i < 3; i++) {
        m.t_0[i] = t[i], m.v_0[i] = v[i], m.a_0[i] = a[i];
        m.r_zyx[i] = r[i], m.rv_zyx[i] = rv[i], m.ra_zyx[i] = ra[i];
        m.omega_0[i] = 0.1 * (i + 1), m.alpha_0[i] = -0.2 * (i + 1);
    }
    std::memcpy(m.Tr2Fr0, Identity.m, sizeof Identity.m);
    return m;
}

TEST_F(SuspMBSHelpersTest, VehicleMotionHoldsUntilTheSimulationRuns)
{
    const double offset[3] = {1.5, 0, -0.3};
    for (tSimCoreState s : {SCState_Idle, SCState_StartWait, SCState_StartSim}) {
        setState(s);
        tMBSMotion v = movingBody(), axle{};
        const tMBSMotion v0 = v, axle0 = axle;
        double Tr[3][3] = {};
        EXPECT_EQ(oversampling_Vehicle(&v, &axle, Tr, offset, 0.001), 0);
        EXPECT_EQ(std::memcmp(&v, &v0, sizeof v), 0) << s;
        EXPECT_EQ(std::memcmp(&axle, &axle0, sizeof axle), 0) << s;
        for (auto &row : Tr)
            for (double e : row) EXPECT_EQ(e, 0);
    }
}

TEST_F(SuspMBSHelpersTest, VehicleMotionOfASubStep)
{
    setState(SCState_Simulate);
    const double dt = 0.01, offset[3] = {1.5, 0, -0.3};
    tMBSMotion v = movingBody(), axle{};
    axle.a_0[0] = 7, axle.alpha_0[2] = 8; // left as they are
    const tMBSMotion v0 = v;
    double Tr[3][3];
    EXPECT_EQ(oversampling_Vehicle(&v, &axle, Tr, offset, dt), 0);
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(v.t_0[i], v0.t_0[i] + (v0.v_0[i] + 0.5 * v0.a_0[i] * dt) * dt, 1e-13);
        EXPECT_NEAR(v.v_0[i], v0.v_0[i] + v0.a_0[i] * dt, 1e-13);
        EXPECT_NEAR(v.r_zyx[i], v0.r_zyx[i] + (v0.rv_zyx[i] + 0.5 * v0.ra_zyx[i] * dt) * dt, 1e-15);
        EXPECT_NEAR(v.rv_zyx[i], v0.rv_zyx[i] + v0.ra_zyx[i] * dt, 1e-15);
    }
    // Elementary rotations: about z, then y, then x.
    const tMat R = mul(mul(rotZ(v.r_zyx[2]), rotY(v.r_zyx[1])), rotX(v.r_zyx[0]));
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            EXPECT_NEAR(v.Tr2Fr0[i][j], R.m[i][j], 1e-15);
            EXPECT_EQ(Tr[i][j], v.Tr2Fr0[i][j]);
            EXPECT_EQ(axle.Tr2Fr0[i][j], v.Tr2Fr0[i][j]);
        }
    // The axle's body is the point -offset of the vehicle's.
    double p[3], w[3];
    for (int i = 0; i < 3; i++)
        p[i] = -(R.m[i][0] * offset[0] + R.m[i][1] * offset[1] + R.m[i][2] * offset[2]);
    const double *om = v.omega_0;
    w[0] = om[1] * p[2] - om[2] * p[1];
    w[1] = om[2] * p[0] - om[0] * p[2];
    w[2] = om[0] * p[1] - om[1] * p[0];
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(axle.t_0[i], v.t_0[i] + p[i], 1e-13);
        EXPECT_NEAR(axle.v_0[i], v.v_0[i] + w[i], 1e-13);
        EXPECT_EQ(axle.r_zyx[i], v.r_zyx[i]);
        EXPECT_EQ(axle.rv_zyx[i], v.rv_zyx[i]);
        EXPECT_EQ(axle.ra_zyx[i], v.ra_zyx[i]);
        EXPECT_EQ(axle.omega_0[i], v.omega_0[i]);
    }
    EXPECT_EQ(axle.a_0[0], 7);
    EXPECT_EQ(axle.alpha_0[2], 8);
}

TEST_F(SuspMBSHelpersTest, IntegrateWithItsWeightAndCopy)
{
    const double dt = 0.02, b = 0.25;
    tMBSMotion m = movingBody();
    m.Tr2Fr0[0][1] = 0.5; // not rebuilt
    const tMBSMotion m0 = m;
    Integrate_AF(&m, dt, b);
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(m.t_0[i], m0.t_0[i] + (m0.v_0[i] + b * m0.a_0[i] * dt) * dt, 1e-13);
        EXPECT_NEAR(m.r_zyx[i], m0.r_zyx[i] + (m0.rv_zyx[i] + b * m0.ra_zyx[i] * dt) * dt, 1e-15);
        EXPECT_EQ(m.omega_0[i], m0.omega_0[i]);
        EXPECT_EQ(m.alpha_0[i], m0.alpha_0[i]);
    }
    EXPECT_EQ(m.Tr2Fr0[0][1], 0.5);
    tMBSMotion copy{};
    Read_AF(&copy, &m);
    EXPECT_EQ(std::memcmp(&copy, &m, sizeof m), 0);
}

TEST_F(SuspMBSHelpersTest, MarkerKinematicsInPlaceGivesTheSameResult)
{
    const tMat R = mul(rotZ(0.3), rotX(-0.2));
    const double r[3] = {0.4, -0.1, 0.2}, w[3] = {0.5, -1, 2};
    double t[3] = {1, 2, 3}, v[3] = {4, 5, 6};
    double pos[3], vel[3];
    Marker_Kin(pos, vel, r, t, v, R.m, w);
    // by hand: p = R r, position t + p, velocity v + w x p
    double p[3];
    for (int i = 0; i < 3; i++) p[i] = R.m[i][0] * r[0] + R.m[i][1] * r[1] + R.m[i][2] * r[2];
    const double wxp[3] = {w[1] * p[2] - w[2] * p[1], w[2] * p[0] - w[0] * p[2],
                           w[0] * p[1] - w[1] * p[0]};
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(pos[i], t[i] + p[i], 1e-15);
        EXPECT_NEAR(vel[i], v[i] + wxp[i], 1e-15);
    }
    Marker_Kin(t, v, r, t, v, R.m, w);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(t[i], pos[i]);
        EXPECT_EQ(v[i], vel[i]);
    }
}

// ---- geometry ----

TEST_F(SuspMBSHelpersTest, ForceElementGeometry)
{
    const struct {
        double p1[3], p2[3], v1[3], v2[3];
        double len, rate, dir[3];
    } cases[] = {
        {{1, 2, 3}, {1, 2, 3}, {1, 1, 1}, {0, 0, 0}, 0, 0, {0, 0, 0}}, // equal points
        {{0, 0, 0.5}, {0, 0, 0.2}, {0, 0, 0.1}, {0, 0, -0.2}, 0.3, 0.3, {0, 0, 1}},
        {{0.3, 0, 0}, {0, 0, 0.4}, {0, 0, 0}, {0, 0, 1}, -0.5, 0.8, {0.6, 0, -0.8}}, // 1 below 2
        {{0, 0, 1}, {0, 0, 0}, {1e-13, 0, 5e-13}, {0, 0, 0}, 1, 0, {0, 0, 1}},       // rate < 1e-12
    };
    for (const auto &c : cases) {
        double len = -9, rate = -9, dir[3] = {-9, -9, -9};
        Calc_GenFrcElem(&len, &rate, dir, c.p1, c.p2, c.v1, c.v2);
        EXPECT_NEAR(len, c.len, 1e-15);
        EXPECT_NEAR(rate, c.rate, 1e-15);
        if (c.rate == 0) {
            EXPECT_EQ(rate, 0);
        }
        for (int i = 0; i < 3; i++) EXPECT_NEAR(dir[i], c.dir[i], 1e-15);
    }
}

TEST_F(SuspMBSHelpersTest, StabilizerLever)
{
    tMBSStabi s{};
    s.Ang0 = M_PI / 2;
    s.u[0] = 0.1, s.u[2] = 0.1; // 45 degrees up
    s.Len = 0.2;
    s.s[0] = 0.3, s.s[2] = -0.4;
    s.w1 = 2, s.w2 = 5;
    double sn, cs;
    Calc_StabiMBS(&sn, &cs, &s);
    EXPECT_NEAR(s.Ang, M_PI / 4, 1e-15);
    EXPECT_NEAR(sn, 0.2 * std::sqrt(0.5), 1e-15);
    EXPECT_NEAR(cs, 0.2 * std::sqrt(0.5), 1e-15);
    EXPECT_NEAR(s.AngRate, 2 * 0.3 - 5 * 0.4, 1e-15);
}

TEST_F(SuspMBSHelpersTest, MovingAverageOverItsRing)
{
    double buf[3] = {};
    tMBSSmooth st{3, 0};
    const struct {
        double in, out;
        int idx;
    } steps[] = {{3, 1, 1}, {6, 3, 2}, {9, 6, 0}, {12, 9, 1}};
    for (const auto &c : steps) {
        double v = c.in;
        SmoothInput(&v, buf, &st);
        EXPECT_NEAR(v, c.out, 1e-15) << c.in;
        EXPECT_EQ(st.idx, c.idx);
    }
}

// ---- map writers, masses, names ----

TEST_F(SuspMBSHelpersTest, MapWritersFillTheirCells)
{
    tMData *md = MData3DNew(2, 3, 1, 10);
    ASSERT_NE(md, nullptr);
    tSuspKnC_IF sif{};
    for (int k = 0; k < SuspKin_n; k++) sif.Kin[k] = 0.25 * (k + 1); // exact in float
    Save_KinVec2MData(md, 1, 2, &sif);
    for (int k = 0; k < SuspKin_n; k++) {
        EXPECT_EQ(MData3DGetVal(md, 1, 2, 0, k), 0.25 * (k + 1)) << k;
        EXPECT_EQ(MData3DGetVal(md, 0, 2, 0, k), 0) << k;
    }
    const double ref[6] = {0.25, 0.5, 0.5, 1, 0, 0.5};
    Save_ComVec2MData(md, 0, 1, &sif, ref);
    for (int k = 0; k < 6; k++) EXPECT_EQ(MData3DGetVal(md, 0, 1, 0, k), 0.25 * (k + 1) - ref[k]);
    for (int k = 6; k < SuspKin_n; k++) EXPECT_EQ(MData3DGetVal(md, 0, 1, 0, k), 0);
    MDataDelete(md);
}

TEST_F(SuspMBSHelpersTest, MassShareByInclination)
{
    const struct {
        double a, fac;
    } cases[] = {{0, 0.5},         {M_PI / 2, 1},     {-M_PI / 2, 0},
                 {M_PI / 4, 0.75}, {-M_PI / 4, 0.25}, {M_PI / 3, 1 - 0.5 * 0.25}};
    for (const auto &c : cases) EXPECT_NEAR(Calc_MassDistribFacForAngle(c.a), c.fac, 1e-15) << c.a;
}

TEST_F(SuspMBSHelpersTest, ReducedBodyAddsItsShare)
{
    tBdy src{};
    src.mass = 10;
    const double I[3][3] = {{1, 0.1, 0.2}, {0.1, 2, 0.3}, {0.2, 0.3, 3}};
    std::memcpy(src.I, I, sizeof I);
    src.pos[0] = 1, src.pos[1] = 2, src.pos[2] = 3;
    src.weight = -98.06;
    tBdy dst{};
    Bdy_AddRed(&dst, &src, 0.5);
    EXPECT_EQ(dst.mass, 5);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(dst.pos[i], src.pos[i]);
        for (int j = 0; j < 3; j++) EXPECT_NEAR(dst.I[i][j], 0.5 * I[i][j], 1e-15) << i << j;
    }
    EXPECT_NEAR(dst.weight, -9.806 * 5, 1e-12);
    EXPECT_EQ(src.mass, 10); // the source stays
    // Onto a point mass of 5 kg at the origin, a share of 5 kg at x = 2: 10 kg at x = 1 with
    // Iyy = Izz = 5 * 1^2 + 5 * 1^2.
    tBdy point{}, far{};
    point.mass = 5;
    far.mass = 10;
    far.pos[0] = 2;
    Bdy_AddRed(&point, &far, 0.5);
    EXPECT_EQ(point.mass, 10);
    EXPECT_NEAR(point.pos[0], 1, 1e-15);
    EXPECT_NEAR(point.I[1][1], 10, 1e-12);
    EXPECT_NEAR(point.I[2][2], 10, 1e-12);
    EXPECT_NEAR(point.I[0][0], 0, 1e-12);
    EXPECT_NEAR(point.weight, -98.06, 1e-12);
}

TEST_F(SuspMBSHelpersTest, QuantityPrefixOfCarAndTrailerAxles)
{
    const struct {
        int suspNo;
        const char *pre;
    } cases[] = {{0, "TwistBeam.SuspF."},       {2, "TwistBeam.SuspR."},
                 {5, "TwistBeam.SuspR2."},      {1002, "Tr.TwistBeam.SuspR."},
                 {1000, "Tr.TwistBeam.SuspF."}, {2001, "Tr2.TwistBeam.SuspF."}};
    for (const auto &c : cases) {
        char buf[64];
        DeclQuants_Pre(buf, sizeof buf, "TwistBeam", c.suspNo);
        EXPECT_STREQ(buf, c.pre) << c.suspNo;
    }
}

} // namespace

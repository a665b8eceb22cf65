// Road bumps on a flat straight 100 m link along x (a 3.5 m lane and a roadside strip each side): beams, cones,
// waves and a curb with gutter against heights worked out by hand over grids of points, the
// slopes against the heights' own differences, overlapping bumps adding, the combination
// lists against every bump tested, the friction of stripes, reversing a link (once: the
// surface stays where it was; twice: every record as it was), the cross-section shapes, the
// records' rules, and bumps that cannot be placed ignored with their warnings.
#include "road/objects/RoadBump.h"

#include "road/eval/RoadBuilder.h"
#include "road/eval/RoadEval.h"
#include "road/eval/RoadEvalObject.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadJunctionLink.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadSupportPoint1D.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/SharedData_TestUtil.h"
#include "tests/road/RoadJunctionFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <array>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

class RoadBumpTest : public RoadJuncTest {
  protected:
    int lnk = -1, line = -1;
    tRoadEvalHdl eval = nullptr;
    void SetUp() override
    {
        RoadJuncTest::SetUp();
        // A 3.5 m lane and a 2 m roadside strip each side: the road-side profiles lie on the strips.
        tRoadLink rec{{0, 0, 0}, {100, 0, 0}, 0, 0, 1.0, ROAD_SPEED_COUNTRY};
        lnk = RoadAddLink(road, &rec);
        tRoadSegment seg{};
        seg.kind = RST_Straight;
        seg.p[0] = 100;
        ASSERT_GE(RoadAddSegment(road, lnk, &seg, -1), 0);
        tRoadLaneSection ls{0};
        const int sec = RoadAddLaneSection(road, lnk, &ls);
        for (int side = 0; side < 2; side++)
            for (int kind : {0, int(ROAD_LANE_ROADSIDE)}) {
                const double w = kind == 0 ? 3.5 : 2.0;
                tRoadLane l{w, w, RNI_Linear, kind, {0, 0, 0}, 0, nullptr};
                ASSERT_GE(RoadAddLane(road, sec, side, &l, -1), 0) << lastMsg();
            }
        line = RoadGetLinkRefLineObjId(road, lnk);
    }
    void TearDown() override
    {
        RoadDeleteRoadEval(eval);
        RoadJuncTest::TearDown();
    }
    void finish(int flags = ROAD_EVAL_NORMAL | ROAD_EVAL_BUMPS, int mask = ROAD_BUMP_ALL)
    {
        ASSERT_GE(RoadBuilderFinish(road), 0) << lastMsg();
        RoadDeleteRoadEval(eval);
        eval = RoadNewRoadEval(road, mask, flags, "bumps");
    }
    tRoadGeoEvalRes at(double x, double y)
    {
        tRoadGeoEvalIn in{x, y, 0, 0, 0};
        tRoadGeoEvalRes r{};
        EXPECT_EQ(RoadGeoEval(eval, nullptr, &in, &r), 0) << x << " " << y;
        return r;
    }
    double z(double x, double y) { return at(x, y).xyz[2]; }
    bool hasMsg(const std::string &text) const
    {
        for (int i = 0; i < road->nMsg; i++)
            if (text == road->Msg[i].Text) return true;
        return false;
    }
    tRoadBumpObj *priv(int id) { return roadBumpOf(roadGetObjEntry(road, id)); }
    bool valid(int id) { return roadObjIdIsValid(road, id) != 0; }

    int beam(double s, double t, double angle, double height, double width, double up, double top, double down,
             double friction = 0)
    {
        tRoadBump r{};
        r.Beam = tRoadBumpBeam{s, t, RLR_Node0, ROAD_LATREF_REFLINE, angle, height, width, up, top, down, friction,
                               nullptr, 0};
        return RoadAddBump(road, line, ROAD_OT_BUMP_BEAM, &r);
    }
    int cone(double s, double t, double height, double rx0, double rx1, double ry0, double ry1, double angle = 0)
    {
        tRoadBump r{};
        r.Cone = tRoadBumpCone{s, t, RLR_Node0, ROAD_LATREF_REFLINE, angle, height, rx0, rx1, ry0, ry1, 0, nullptr, 0};
        return RoadAddBump(road, line, ROAD_OT_BUMP_CONE, &r);
    }
    int wave(double s0, double s1, double t, double amplitude, double width, double wavelength, double fades = 0,
             double friction = 0, double angle = 0)
    {
        tRoadBump r{};
        r.Wave = tRoadBumpWave{s0, s1, t, RLR_Node0, RLR_Node0, ROAD_LATREF_REFLINE, angle, amplitude, width,
                               wavelength, friction, fades, fades, fades, fades, nullptr};
        return RoadAddBump(road, line, ROAD_OT_BUMP_WAVE, &r);
    }
    int stripe(double s0, double s1, double t, double friction, double width, double angle = 0)
    {
        tRoadBump r{};
        r.Friction = tRoadBumpFriction{s0, s1, t, RLR_Node0, RLR_Node0, ROAD_LATREF_REFLINE, angle, friction, width,
                                       nullptr, 0};
        return RoadAddBump(road, line, ROAD_OT_BUMP_FRICTION, &r);
    }
    // A road-side curb (latRef +1 left, -1 right) from s0 to s1 with constant top width and
    // inner and outer heights.
    int curb(double s0, double s1, int latRef, int gutterKind, double gutterWidth, int curbKind, double curbWidth,
             double width, double inner, double outer)
    {
        tRoadBump r{};
        r.RaisedProfile = tRoadBumpRaisedProfile{s0, s1, 0, RLR_Node0, RLR_Node0, latRef, 0, 0, 0, gutterKind,
                                                 curbKind, gutterWidth, curbWidth, nullptr, 0, 0, nullptr};
        const int id = RoadAddBump(road, line, ROAD_OT_BUMP_RAISEDPROFILE, &r);
        if (id < 0) return id;
        const double values[3] = {width, inner, outer};
        for (int slot = 0; slot < 3; slot++) {
            tRoadSupportPoint1DProfile pr{0};
            const int p = RoadAddSupportPoint1DProfile(road, id, slot, &pr);
            EXPECT_GE(p, 0) << lastMsg();
            for (int end : {RLR_Node0, RLR_Node1}) {
                tRoadSupportPoint1D pt{0, end, values[slot], ROAD_UNSET_VALUE, 0, 0, ROAD_SP1D_LINEAR};
                EXPECT_GE(RoadAddSupportPoint1D(road, p, &pt, -1), 0) << lastMsg();
            }
        }
        return id;
    }
};

// The beam's height by hand: anchor (20, -1), long axis along x, 2 m wide, ramps 0.5 m up and
// down around a 1 m plateau of 0.1 m.
double beamHand(double x, double y)
{
    const double a = x - 20, c = y + 1;
    if (!(a > 0 && a < 2 && std::fabs(c) < 1)) return 0;
    return a < 0.5 ? 0.2 * a : a <= 1.5 ? 0.1 : 0.2 * (2 - a);
}

TEST_F(RoadBumpTest, BeamHeightsAndSlopesOnAGrid)
{
    const int b = beam(20, -1, 0, 0.1, 2, 0.5, 1, 0.5);
    ASSERT_GE(b, 0) << lastMsg();
    finish();
    ASSERT_TRUE(valid(b));
    for (double x = 19.63; x <= 22.45; x += 0.2)
        for (double y = -2.3; y <= 0.3; y += 0.4) {
            const tRoadGeoEvalRes r = at(x, y);
            EXPECT_NEAR(r.xyz[2], beamHand(x, y), 1e-9) << x << " " << y;
            // The normal leans against the ramp: -dz/dx over its length.
            const double a = x - 20, inside = a > 0 && a < 2 && std::fabs(y + 1) < 1;
            const double g = !inside ? 0 : a < 0.5 ? 0.2 : a <= 1.5 ? 0 : -0.2;
            EXPECT_NEAR(r.nuv[0], -g / std::sqrt(1 + g * g), 1e-9) << x << " " << y;
            EXPECT_NEAR(r.nuv[1], 0, 1e-9);
        }
}

TEST_F(RoadBumpTest, BumpsStandOnAClimbingRoad)
{
    // The road climbs 5 % from 1 m; the beam and the wave stand on it, their slopes added to its.
    ASSERT_EQ(RoadBuilderUpdate(road), 0) << lastMsg();
    setProfile(lnk, ROAD_OT_ELEVATION, {lin(0, 1), lin(0, 6, RLR_Node1)});
    beam(20, -1, 0, 0.1, 2, 0.5, 1, 0.5);
    wave(30, 40, 0, 0.05, 4, 2);
    finish();
    for (double x = 19.63; x < 41; x += 0.37) {
        const double w = x >= 30 && x <= 40 ? 0.025 * (1 - std::cos(M_PI * (x - 30))) : 0;
        const tRoadGeoEvalRes r = at(x, -0.5);
        EXPECT_NEAR(r.xyz[2], 1 + 0.05 * x + beamHand(x, -0.5) + w, 1e-9) << x;
        const double a = x - 20, gb = a > 0 && a < 0.5 ? 0.2 : a > 1.5 && a < 2 ? -0.2 : 0;
        const double gw = x >= 30 && x <= 40 ? 0.025 * M_PI * std::sin(M_PI * (x - 30)) : 0;
        const double g = 0.05 + gb + gw;
        EXPECT_NEAR(r.nuv[0], -g / std::sqrt(1 + g * g), 1e-9) << x;
    }
}

TEST_F(RoadBumpTest, ABeamAcrossTheRoadTurnsWithItsAngle)
{
    // At 90 degrees the long axis runs across the road to the left, the width along it.
    const int b = beam(50, -2, 90, 0.08, 1, 1, 2, 1);
    ASSERT_GE(b, 0);
    finish();
    for (double y = -1.9; y < 2.0; y += 0.3)
        for (double x : {49.45, 49.8, 50.3}) {
            const double a = y + 2;
            const double hand = std::fabs(x - 50) >= 0.5 ? 0 : a < 1 ? 0.08 * a : a <= 3 ? 0.08 : 0.08 * (4 - a);
            EXPECT_NEAR(z(x, y), hand, 1e-9) << x << " " << y;
        }
    // Within the fades too the normal follows the heights.
    for (auto [x, y] : {std::pair{60.4, 0.3}, {63.3, 1.6}, {69.2, -1.7}, {66.1, 0.2}}) {
        const double d = 1e-5;
        const double gx = (z(x + d, y) - z(x - d, y)) / (2 * d), gy = (z(x, y + d) - z(x, y - d)) / (2 * d);
        const tRoadGeoEvalRes r = at(x, y);
        const double n = std::sqrt(1 + gx * gx + gy * gy);
        EXPECT_NEAR(r.nuv[0], -gx / n, 1e-7) << x << " " << y;
        EXPECT_NEAR(r.nuv[1], -gy / n, 1e-7) << x << " " << y;
    }
}

// The cone's height by hand: between the top and the base ellipse it falls linearly along each
// ray from the centre.
double coneHand(double a, double c, double H, double a0, double b0, double a1, double b1)
{
    const double th = std::atan2(c, a), r = std::hypot(a, c);
    auto radius = [&](double ra, double rb) {
        return ra * rb / std::hypot(rb * std::cos(th), ra * std::sin(th));
    };
    const double rb = radius(a0, b0), rt = radius(a1, b1);
    return r >= rb ? 0 : r <= rt ? H : H * (rb - r) / (rb - rt);
}

TEST_F(RoadBumpTest, ConeHeightsOnAGridAndItsSlopesMatchTheHeights)
{
    // Radii given small first: the larger of each pair is the base.
    const int c = cone(50, 0.5, 0.2, 0.5, 2.0, 0.25, 1.0);
    ASSERT_GE(c, 0);
    finish();
    for (double x = 47.7; x <= 52.3; x += 0.23)
        for (double y = -0.7; y <= 1.7; y += 0.17)
            EXPECT_NEAR(z(x, y), coneHand(x - 50, y - 0.5, 0.2, 2.0, 1.0, 0.5, 0.25), 1e-9) << x << " " << y;
    // On the slope the normal is the height's gradient: central differences of the heights.
    for (auto [x, y] : {std::pair{51.2, 0.6}, {49.0, 0.1}, {50.3, 1.2}, {48.7, 0.9}}) {
        const double d = 1e-5;
        const double gx = (z(x + d, y) - z(x - d, y)) / (2 * d), gy = (z(x, y + d) - z(x, y - d)) / (2 * d);
        const tRoadGeoEvalRes r = at(x, y);
        const double n = std::sqrt(1 + gx * gx + gy * gy);
        EXPECT_NEAR(r.nuv[0], -gx / n, 1e-6) << x << " " << y;
        EXPECT_NEAR(r.nuv[1], -gy / n, 1e-6) << x << " " << y;
    }
}

TEST_F(RoadBumpTest, WaveHeightsWithAndWithoutFades)
{
    // 0.05 m crests every 2 m from s 30 to 40, 4 m wide about t 0; a second wave with 1 m fades.
    const int w0 = wave(30, 40, 0, 0.05, 4, 2);
    const int w1 = wave(60, 70, 0, 0.05, 4, 2, 1);
    ASSERT_GE(w0, 0);
    ASSERT_GE(w1, 0);
    finish(ROAD_EVAL_NORMAL | ROAD_EVAL_CURVZ);
    const double k = M_PI; // 2 pi / wavelength
    for (double x = 29.5; x <= 40.5; x += 0.37)
        for (double y = -2.5; y <= 2.5; y += 0.45) {
            const bool in = x >= 30 && x <= 40 && std::fabs(y) <= 2;
            EXPECT_NEAR(z(x, y), in ? 0.025 * (1 - std::cos(k * (x - 30))) : 0, 1e-9) << x << " " << y;
        }
    auto fade = [](double d) { return d < 1 ? 0.5 * (1 - std::cos(M_PI * d)) : 1.0; };
    for (double x = 60.1; x < 70; x += 0.61)
        for (double y = -1.9; y < 2; y += 0.35) {
            const double hand = 0.025 * (1 - std::cos(k * (x - 60))) * fade(std::min(x - 60, 70 - x)) *
                                fade(2 - std::fabs(y));
            EXPECT_NEAR(z(x, y), hand, 1e-9) << x << " " << y;
        }
}

// The curb by hand: a 0.3 m gutter falling 0.02 m, a 0.15 m curb with the 0.05 m rounded top
// edge up to 0.15 m, then the 1 m top rising to 0.2 m; u from the left lane border at t 3.5.
double curbHand(double u)
{
    if (u < 0) return 0;
    if (u < 0.3) return -0.02 * u / 0.3;
    const double c = u - 0.3;
    if (c < 0.15) {
        if (c < 0.000999999) return -0.02;
        if (c <= 0.05) return std::max(-0.02, 0.15 - 0.05 + std::sqrt(0.0025 - (c - 0.05) * (c - 0.05)));
        return 0.15;
    }
    const double f = u - 0.45;
    return f <= 1 ? 0.15 + 0.05 * f : 0;
}

TEST_F(RoadBumpTest, CurbWithRoundedEdgeOnAGrid)
{
    const int c = curb(60, 80, 1, 0, 0.3, 0, 0.15, 1.0, 0.15, 0.2);
    ASSERT_GE(c, 0) << lastMsg();
    finish();
    ASSERT_TRUE(valid(c)) << lastMsg();
    EXPECT_DOUBLE_EQ(RoadGetBumpLength(road, c), 20);
    for (double x = 61; x < 80; x += 3.7)
        for (double u = -0.5; u <= 1.44; u += 0.0125)
            EXPECT_NEAR(z(x, 3.5 + u), curbHand(u), 1e-9) << x << " " << u;
    // In the gutter, on the rounded edge and on the top the normal follows the heights.
    for (double u : {0.1, 0.32, 0.34, 0.8, 1.3}) {
        const double d = 1e-5, y = 3.5 + u;
        const double gy = (z(70, y + d) - z(70, y - d)) / (2 * d), n = std::sqrt(1 + gy * gy);
        const tRoadGeoEvalRes r = at(70, y);
        EXPECT_NEAR(r.nuv[0], 0, 1e-9) << u;
        EXPECT_NEAR(r.nuv[1], -gy / n, 1e-6) << u;
    }
    // Outside its s range the road is flat again.
    EXPECT_NEAR(z(59.5, 4.2), 0, 1e-12);
    EXPECT_NEAR(z(80.5, 4.2), 0, 1e-12);
    // The same curb on the right side mirrors it about the reference line.
    RoadDeleteBump(road, c);
    ASSERT_GE(curb(60, 80, -1, 0, 0.3, 0, 0.15, 1.0, 0.15, 0.2), 0) << lastMsg();
    finish();
    for (double u = -0.3; u <= 1.44; u += 0.0375) EXPECT_NEAR(z(70, -3.5 - u), curbHand(u), 1e-9) << u;
}

// A left curb from s 60 to 80 whose profiles change along it: the inner height rises from 0.10
// to 0.18 over the first 10 m and falls to 0.14 over the next 10, the top widens from 1 m to
// 1.5 m and the outer height rises from 0.2 to 0.25. Across the pieces of its profiles the
// surface is the cross-section at every s (gutter, rounded curb up to the inner height, top
// straight across), and its slopes along and across are those of that surface.
TEST_F(RoadBumpTest, CurbWhoseProfilesChangeAlongItKeepsItsCrossSection)
{
    tRoadBump r{};
    r.RaisedProfile = tRoadBumpRaisedProfile{60, 80, 0, RLR_Node0, RLR_Node0, 1, 0, 0, 0, 0, 0, 0.3, 0.15, nullptr, 0, 0,
                                             nullptr};
    const int id = RoadAddBump(road, line, ROAD_OT_BUMP_RAISEDPROFILE, &r);
    ASSERT_GE(id, 0) << lastMsg();
    const std::vector<std::array<double, 2>> points[3] = {{{0, 1.0}, {20, 1.5}}, {{0, 0.10}, {10, 0.18}, {20, 0.14}},
                                                          {{0, 0.2}, {20, 0.25}}};
    for (int slot = 0; slot < 3; slot++) {
        tRoadSupportPoint1DProfile pr{0};
        const int p = RoadAddSupportPoint1DProfile(road, id, slot, &pr);
        ASSERT_GE(p, 0) << lastMsg();
        for (const auto &q : points[slot]) {
            // The profile's ends from its two ends.
            const bool end = q[0] == 20;
            tRoadSupportPoint1D pt{end ? 0 : q[0], end ? RLR_Node1 : RLR_Node0, q[1], ROAD_UNSET_VALUE, 0, 0,
                                   ROAD_SP1D_LINEAR};
            ASSERT_GE(RoadAddSupportPoint1D(road, p, &pt, -1), 0) << lastMsg();
        }
    }
    finish();
    ASSERT_TRUE(valid(id)) << lastMsg();
    const auto hand = [](double s, double u) {
        const double B = s < 10 ? 0.10 + 0.008 * s : 0.18 - 0.004 * (s - 10), A = 1 + 0.025 * s, C = 0.2 + 0.0025 * s;
        if (u < 0.3) return -0.02 * u / 0.3;
        const double c = u - 0.3;
        if (c < 0.15) {
            if (c < 0.000999999) return -0.02;
            return c <= 0.05 ? std::max(-0.02, B - 0.05 + std::sqrt(0.0025 - (c - 0.05) * (c - 0.05))) : B;
        }
        return B + (u - 0.45) / A * (C - B);
    };
    for (double x = 60.4; x < 80; x += 0.9)
        for (double u = 0; u <= 1.44; u += 0.0125) EXPECT_NEAR(z(x, 3.5 + u), hand(x - 60, u), 1e-9) << x << " " << u;
    // Away from the kinks the normal is that of the hand surface's differences.
    for (double x : {63.3, 67.1, 74.9, 78.2})
        for (double u : {0.1, 0.32, 0.34, 0.8, 1.3}) {
            const double d = 1e-6, s = x - 60;
            const double gx = (hand(s + d, u) - hand(s - d, u)) / (2 * d), gy = (hand(s, u + d) - hand(s, u - d)) / (2 * d);
            const double n = std::sqrt(1 + gx * gx + gy * gy);
            const tRoadGeoEvalRes q = at(x, 3.5 + u);
            EXPECT_NEAR(q.nuv[0], -gx / n, 1e-7) << x << " " << u;
            EXPECT_NEAR(q.nuv[1], -gy / n, 1e-7) << x << " " << u;
        }
    // Where the cross-section rests on no break-point interval of its curb shape (an unknown
    // kind) the profile adds nothing there; outside its profiles it has no height.
    double zz = 7;
    EXPECT_EQ(roadRaisedProfilePatchZ(road, priv(id), 21, 0.5, &zz, nullptr, nullptr), -1);
    EXPECT_EQ(zz, 7);
    priv(id)->k.raisedp.curbKind = 9;
    EXPECT_EQ(roadRaisedProfilePatchZ(road, priv(id), 5, 0.35, &zz, nullptr, nullptr), -1);
    EXPECT_EQ(zz, 7);
    priv(id)->k.raisedp.curbKind = 0;
}

TEST_F(RoadBumpTest, LateralProfileByHandWithItsLinearFadeIn)
{
    // Left of the lane: rising linearly to 0.05 m over 0.4 m, then to 0.12 m over 0.6 m, from
    // s 20 to 45, faded in linearly over the first 2 m.
    tRoadBump r{};
    double zs[2] = {0.05, 0.12}, dts[2] = {0.4, 0.6};
    r.LatProfile = tRoadBumpLatProfile{20, 45, 0, RLR_Node0, RLR_Node0, 1, 0, 1, 2, zs, dts, 2, 0, 1, 2, 0, nullptr};
    const int id = RoadAddBump(road, line, ROAD_OT_BUMP_LATPROFILE, &r);
    ASSERT_GE(id, 0) << lastMsg();
    finish();
    ASSERT_TRUE(valid(id));
    for (double x = 20.3; x < 44.5; x += 1.3)
        for (double u = -0.2; u < 1.2; u += 0.07) {
            const double p = u < 0 || u > 1 ? 0 : u < 0.4 ? 0.125 * u : 0.05 + 0.07 * (u - 0.4) / 0.6;
            const double f = x - 20 < 2 ? (x - 20) / 2 : 1;
            EXPECT_NEAR(z(x, 3.5 + u), p * f, 1e-9) << x << " " << u;
        }
    double w = 0, h = 0;
    const tRoadRefLinePriv *rl = static_cast<const tRoadRefLinePriv *>(roadGetObjEntry(road, line)->Record);
    ASSERT_EQ(roadEvalLatPBoundary(rl, 30, 0, &w, &h), 0);
    EXPECT_DOUBLE_EQ(w, 1.0);
    EXPECT_DOUBLE_EQ(h, 0.12);
    EXPECT_EQ(roadEvalLatPBoundary(rl, 30, 1, &w, &h), -1);
}

TEST_F(RoadBumpTest, MeshHeightsBilinearAndPerCell)
{
    // Nodes at u 1, 2 and v 0.5, 1.5 (the grid's rim at u 0, 3 and v 0, 2 stands at 0), from the
    // anchor (30, -1) along x and y, heights doubled by the scale.
    double du[3] = {1, 1, 1}, dv[3] = {0.5, 1, 0.5}, row0[2] = {0.1, 0.2}, row1[2] = {0.3, 0.0};
    double *rows[2] = {row0, row1};
    tRoadBump r{};
    r.Mesh = tRoadBumpMesh{30, -1, RLR_Node0, ROAD_LATREF_REFLINE, 0, 2, 2, du, dv, rows, 2, 0, 0, 1, 0, nullptr, 0};
    const int bilinear = RoadAddBump(road, line, ROAD_OT_BUMP_MESH, &r);
    r.Mesh.s = 60, r.Mesh.interpolation = 2;
    const int perCell = RoadAddBump(road, line, ROAD_OT_BUMP_MESH, &r);
    ASSERT_GE(bilinear, 0) << lastMsg();
    ASSERT_GE(perCell, 0);
    finish();
    struct tCase {
        double u, v, bilinear, perCell; // by hand, before the scale
    };
    const tCase cases[] = {
        {1.5, 1.0, 0.25 * (0.1 + 0.3 + 0 + 0.2), 0.1},
        {0.5, 0.25, 0.25 * 0.1, 0},      // the cell before the first nodes rises from 0
        {1.0, 0.5, 0.1, 0.1},            // on a node
        {2.25, 0.5, 0.75 * 0.3, 0.3},
        {2.5, 1.75, 0, 0},
        {1.5, 1.75, 0.5 * 0.5 * 0.2, 0.2},
        {-0.1, 1.0, 0, 0}, {3.1, 1.0, 0, 0}, {1.5, 2.1, 0, 0}, // off the grid
    };
    for (const tCase &c : cases) {
        EXPECT_NEAR(z(30 + c.u, -1 + c.v), 2 * c.bilinear, 1e-6) << c.u << " " << c.v;
        EXPECT_NEAR(z(60 + c.u, -1 + c.v), 2 * c.perCell, 1e-6) << c.u << " " << c.v;
    }
    tRoadBump back;
    ASSERT_EQ(RoadGetBump(road, bilinear, &back), 0);
    ASSERT_EQ(back.Mesh.nu, 2);
    EXPECT_NEAR(back.Mesh.z[1][0], 0.3, 1e-7); // kept as floats
    EXPECT_DOUBLE_EQ(back.Mesh.zScale, 2);
    RoadFreeObjectContent(road, ROAD_OT_BUMP_MESH, &back);
}

TEST_F(RoadBumpTest, RoadSideProfilesWidenTheLinkBoundary)
{
    // A curb on the left from s 60 to 80 (0.3 + 0.15 + 1 m wide, 0.2 m at its outer end) and a
    // lateral profile on the right from s 20 to 45 (1 m wide, 0.12 m at its end).
    curb(60, 80, 1, 0, 0.3, 0, 0.15, 1.0, 0.15, 0.2);
    tRoadBump r{};
    double zs[2] = {0.05, 0.12}, dts[2] = {0.4, 0.6};
    r.LatProfile = tRoadBumpLatProfile{20, 45, 0, RLR_Node0, RLR_Node0, -1, 0, 1, 2, zs, dts, 0, 0, 2, 2, 0, nullptr};
    ASSERT_GE(RoadAddBump(road, line, ROAD_OT_BUMP_LATPROFILE, &r), 0);
    finish();
    struct tCase {
        double s;
        int border;
        int rc;
        double t, y, z;
    };
    const tCase cases[] = {
        {70, ROAD_BORDER_LEFT, 3, 4.95, 4.95, 0.2},
        {70, ROAD_BORDER_RIGHT, 4, -3.5, -3.5, 0},
        {30, ROAD_BORDER_RIGHT, 3, -4.5, -4.5, 0.12},
        {30, ROAD_BORDER_LEFT, 4, 3.5, 3.5, 0},
        {50, ROAD_BORDER_LEFT, 4, 3.5, 3.5, 0},
    };
    // Where they begin and end, by side.
    double *pos = nullptr;
    ASSERT_EQ(roadGetSPositionsOfRaisedPLatP(road, roadGetObjEntry(road, line), 0, &pos), 2);
    EXPECT_DOUBLE_EQ(pos[0], 60);
    EXPECT_DOUBLE_EQ(pos[1], 80);
    free(pos);
    ASSERT_EQ(roadGetSPositionsOfRaisedPLatP(road, roadGetObjEntry(road, line), 1, &pos), 2);
    EXPECT_DOUBLE_EQ(pos[0], 20);
    EXPECT_DOUBLE_EQ(pos[1], 45);
    free(pos);
    EXPECT_EQ(roadGetSPositionsOfRaisedPLatP(road, roadGetObjEntry(road, line), -1, &pos), 0);
    EXPECT_EQ(pos, nullptr);
    // A second curb that meets the first: their common end counts once.
    ASSERT_GE(curb(80, 90, 1, 0, 0.3, 0, 0.15, 1.0, 0.15, 0.2), 0) << lastMsg();
    ASSERT_EQ(roadGetSPositionsOfRaisedPLatP(road, roadGetObjEntry(road, line), 0, &pos), 3);
    EXPECT_DOUBLE_EQ(pos[1], 80);
    EXPECT_DOUBLE_EQ(pos[2], 90);
    free(pos);
    finish();
    for (const tCase &c : cases) {
        double t = 0, xyz[3], dir[3];
        EXPECT_EQ(roadLinkGetBoundary(road, lnk, c.s, c.border, &t, xyz, dir), c.rc) << c.s << " " << c.border;
        EXPECT_NEAR(t, c.t, 1e-9) << c.s;
        EXPECT_NEAR(xyz[0], c.s, 1e-9);
        EXPECT_NEAR(xyz[1], c.y, 1e-9) << c.s;
        EXPECT_NEAR(xyz[2], c.z, 1e-9) << c.s;
    }
}

TEST_F(RoadBumpTest, OverlappingBumpsAdd)
{
    // Two beams crossing, a wave under them and a cone beside: every height is their sum.
    beam(20, -1, 0, 0.1, 2, 0.5, 1, 0.5);
    beam(20.5, -1.5, 0, 0.1, 2, 0.5, 1, 0.5);
    wave(15, 25, 0, 0.05, 4, 2);
    cone(21.5, 0, 0.2, 2.0, 0.5, 1.0, 0.25);
    curb(15, 25, 1, 0, 0.3, 0, 0.15, 1.0, 0.15, 0.2);
    finish();
    z(18, 0); // the handle placed once; the queries that follow are a tire's cycles
    TestAllocs = 0;
    TestCountAllocs = true;
    for (double x = 18.9; x < 24; x += 0.31)
        for (double y = -2.2; y < 1.9; y += 0.29) {
            const double w = std::fabs(y) <= 2 ? 0.025 * (1 - std::cos(M_PI * (x - 15))) : 0;
            const double hand = beamHand(x, y) + beamHand(x - 0.5, y + 0.5) + w +
                                coneHand(x - 21.5, y, 0.2, 2.0, 1.0, 0.5, 0.25);
            EXPECT_NEAR(z(x, y), hand, 1e-9) << x << " " << y;
        }
    // Beside them the curb at the left road side, in the same intervals.
    for (double u = 0.05; u < 1.4; u += 0.1) EXPECT_NEAR(z(21.3, 3.5 + u), curbHand(u), 1e-9) << u;
    TestCountAllocs = false;
    if (testAllocCountingWorks()) {
        EXPECT_EQ(TestAllocs.load(), 0); // nothing allocated per query
    }
}

TEST_F(RoadBumpTest, CombinationIntervalsOfSeparateBumps)
{
    const int a = wave(0, 10, 0, 0.05, 2, 1), b = wave(20, 30, 0, 0.05, 2, 1);
    ASSERT_EQ(RoadBuilderUpdate(road), 0);
    int n = 0;
    tRoadBumpComb *c = roadCreateBumpComb(road, line, 0xffff, &n);
    ASSERT_EQ(n, 4);
    const double bounds[4][2] = {{0, 10}, {10, 20}, {20, 30}, {30, 100}};
    const int counts[4] = {1, 0, 1, 0};
    for (int i = 0; i < 4; i++) {
        EXPECT_NEAR(c[i].s0, bounds[i][0], 1e-9);
        EXPECT_NEAR(c[i].s1, bounds[i][1], 1e-9);
        ASSERT_EQ(c[i].n, counts[i]);
    }
    EXPECT_EQ(c[0].entries[0].bump->item.ObjId, a);
    EXPECT_EQ(c[0].entries[0].flags, ROAD_BUMPCOMB_BEGINS | ROAD_BUMPCOMB_ENDS);
    EXPECT_EQ(c[2].entries[0].bump->item.ObjId, b);
    EXPECT_EQ(c[2].entries[0].flags, ROAD_BUMPCOMB_BEGINS | ROAD_BUMPCOMB_ENDS);
    // A point at an interval's end belongs to the next one.
    EXPECT_EQ(roadBumpCombFind(c, n, 10), 1);
    EXPECT_EQ(roadBumpCombFind(c, n, 9.999), 0);
    EXPECT_EQ(roadBumpCombFind(c, n, 100), -1);
    roadDeleteBumpComb(c, n);

    // A first bump at 5 gives an empty interval before it; one reaching past the line ends with it.
    RoadDeleteBump(road, a), RoadDeleteBump(road, b);
    const int late = beam(95, 0, 0, 0.1, 1, 2, 6, 2);
    wave(5, 10, 0, 0.05, 2, 1);
    ASSERT_EQ(RoadBuilderUpdate(road), 0);
    c = roadCreateBumpComb(road, line, 0xffff, &n);
    ASSERT_GE(n, 3);
    EXPECT_EQ(c[0].n, 0);
    EXPECT_NEAR(c[0].s1, 5, 1e-9);
    EXPECT_NEAR(c[n - 1].s1, 100, 1e-9);
    EXPECT_NEAR(priv(late)->item.sEnd, 100, 1e-9);
    roadDeleteBumpComb(c, n);
}

TEST_F(RoadBumpTest, RoadSideProfilesOfOneKindDoNotOverlapInTheList)
{
    const int a = curb(0, 20, 1, 0, 0.3, 0, 0.15, 1, 0.15, 0.15);
    const int b = curb(15, 30, 1, 0, 0.3, 0, 0.15, 1, 0.15, 0.15);
    ASSERT_LT(b, 0); // the add refuses a second left curb cutting the first
    EXPECT_EQ(lastMsg(), "Setting raised profile - Extent of raisedP cuts other Object");
    // Lateral profiles on a link are not checked: the list keeps one of a kind at a time.
    tRoadBump r{};
    double zs[1] = {0.1}, dts[1] = {0.5};
    r.LatProfile = tRoadBumpLatProfile{0, 20, 0, RLR_Node0, RLR_Node0, 1, 0, 1, 1, zs, dts, 0, 0, 2, 2, 0, nullptr};
    const int l0 = RoadAddBump(road, line, ROAD_OT_BUMP_LATPROFILE, &r);
    r.LatProfile.s0 = 15, r.LatProfile.s1 = 30;
    const int l1 = RoadAddBump(road, line, ROAD_OT_BUMP_LATPROFILE, &r);
    ASSERT_GE(l0, 0) << lastMsg();
    ASSERT_GE(l1, 0) << lastMsg();
    ASSERT_EQ(RoadBuilderUpdate(road), 0) << lastMsg();
    int n = 0;
    tRoadBumpComb *c = roadCreateBumpComb(road, line, 1 << RBT_LatProfileRSL, &n);
    ASSERT_GE(n, 2);
    EXPECT_NEAR(priv(l0)->item.sEnd, 15, 1e-9);
    const int k = roadBumpCombFind(c, n, 20);
    ASSERT_GE(k, 0);
    ASSERT_EQ(c[k].n, 1);
    EXPECT_EQ(c[k].entries[0].bump->item.ObjId, l1);
    roadDeleteBumpComb(c, n);
    (void)a;
}

TEST_F(RoadBumpTest, CombinationListAnswersAsEveryBumpTested)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> S(2, 95), T(-3, 3), U(0.2, 3);
    for (int i = 0; i < 12; i++) {
        beam(S(rng), T(rng), 360 * U(rng), 0.05 * U(rng), U(rng), U(rng), U(rng), U(rng));
        cone(S(rng), T(rng), 0.1 * U(rng), U(rng), 0.3 * U(rng), U(rng), 0.3 * U(rng), 100 * U(rng));
        const double s0 = S(rng);
        wave(s0, std::min(99.0, s0 + 2 * U(rng)), T(rng), 0.02 * U(rng), 2 * U(rng), U(rng), 0.2 * U(rng));
    }
    finish();
    std::vector<std::array<double, 3>> points;
    std::vector<double> viaList;
    for (double x = 0.5; x < 99.5; x += 0.173)
        for (double y = -3.2; y < 3.2; y += 0.41) {
            points.push_back({x, y, 0});
            viaList.push_back(z(x, y));
        }
    // One interval holding every bump serves any s: each bump is then tested everywhere.
    tRoadLinkRec *l = roadLinkOf(road, lnk);
    tRoadBumpComb all{0, 100, 0, 0, 0, nullptr};
    std::vector<tRoadBumpCombEntry> entries;
    const tRoadItemList *list = roadRefLineGetItemList(roadGetObjEntry(road, line), ROAD_RL_ITEMS_BUMPS);
    for (int i = 0; i < list->nItems; i++)
        if (valid(list->Item[i]->ObjId)) entries.push_back({0, priv(list->Item[i]->ObjId)});
    ASSERT_EQ(entries.size(), 36u);
    all.n = all.cap = int(entries.size());
    all.entries = entries.data();
    void *saved = l->bumpComb;
    const int nSaved = l->nBumpComb;
    EXPECT_GT(nSaved, 20);
    l->bumpComb = &all, l->nBumpComb = 1;
    RoadResetRoadEval(eval, road);
    double nonZero = 0;
    for (size_t i = 0; i < points.size(); i++) {
        const double brute = z(points[i][0], points[i][1]);
        EXPECT_NEAR(viaList[i], brute, 1e-12) << points[i][0] << " " << points[i][1];
        nonZero += brute != 0;
    }
    l->bumpComb = saved, l->nBumpComb = nSaved;
    EXPECT_GT(nonZero, 100); // the grid met the bumps
}

TEST_F(RoadBumpTest, FrictionStripesAndTheFrictionOfOtherBumps)
{
    // A stripe from (10, -2) 10 m along and 3 m to the left; a wave with a friction of its own
    // lies over its second half.
    ASSERT_GE(stripe(10, 20, -2, 0.3, 3), 0);
    ASSERT_GE(wave(15, 25, 0, 0.01, 2, 1, 0, 0.6), 0);
    finish();
    struct tCase {
        double x, y, mu;
    };
    const tCase cases[] = {
        {12, -1, 0.3}, {12, 0.9, 0.3}, {12, 1.1, 1.0}, {12, -2.1, 1.0}, {9.9, 0, 1.0},
        {17, 0.5, 0.6}, // the wave after the stripe
        {17, -1.5, 0.3}, {22, 0, 0.6}, {30, 0, 1.0},
    };
    for (const tCase &c : cases) EXPECT_DOUBLE_EQ(at(c.x, c.y).muFric, c.mu) << c.x << " " << c.y;
    // Without the bumps' flag the stripes are left out; the wave's own friction stays.
    finish(ROAD_EVAL_NORMAL);
    EXPECT_DOUBLE_EQ(at(12, -1).muFric, 1.0);
    EXPECT_DOUBLE_EQ(at(17, 0.5).muFric, 0.6);
    // A mask without friction leaves the stripe out too, and without waves the wave.
    finish(ROAD_EVAL_NORMAL | ROAD_EVAL_BUMPS, ROAD_BUMP_BEAM);
    EXPECT_DOUBLE_EQ(at(12, -1).muFric, 1.0);
    EXPECT_DOUBLE_EQ(at(17, 0.5).muFric, 1.0);
    EXPECT_DOUBLE_EQ(z(17.25, 0), 0);
}

bool sameRecord(int type, const tRoadBump &a, const tRoadBump &b)
{
    auto near = [](double x, double y) { return std::fabs(x - y) < 1e-9; };
    switch (type) {
    case 200:
        return near(a.Beam.s, b.Beam.s) && near(a.Beam.t, b.Beam.t) && a.Beam.lonRef == b.Beam.lonRef &&
               a.Beam.latRef == b.Beam.latRef && near(a.Beam.angle, b.Beam.angle) && near(a.Beam.rampUp, b.Beam.rampUp) &&
               near(a.Beam.plateau, b.Beam.plateau) && near(a.Beam.rampDown, b.Beam.rampDown);
    case 201:
        return near(a.Cone.s, b.Cone.s) && near(a.Cone.t, b.Cone.t) && a.Cone.lonRef == b.Cone.lonRef &&
               near(a.Cone.angle, b.Cone.angle) && near(a.Cone.rxA, b.Cone.rxA) && near(a.Cone.ryB, b.Cone.ryB);
    case 202:
        return near(a.Friction.s0, b.Friction.s0) && near(a.Friction.s1, b.Friction.s1) &&
               near(a.Friction.t, b.Friction.t) && a.Friction.lonRef0 == b.Friction.lonRef0 &&
               a.Friction.lonRef1 == b.Friction.lonRef1 && near(a.Friction.angle, b.Friction.angle);
    case 204:
        return near(a.LatProfile.s0, b.LatProfile.s0) && near(a.LatProfile.s1, b.LatProfile.s1) &&
               a.LatProfile.latRef == b.LatProfile.latRef && a.LatProfile.lonRef0 == b.LatProfile.lonRef0 &&
               near(a.LatProfile.startLength, b.LatProfile.startLength) && a.LatProfile.n == b.LatProfile.n &&
               near(a.LatProfile.z[0], b.LatProfile.z[0]) && near(a.LatProfile.dt[0], b.LatProfile.dt[0]);
    case 205:
        return near(a.RaisedProfile.s0, b.RaisedProfile.s0) && near(a.RaisedProfile.s1, b.RaisedProfile.s1) &&
               a.RaisedProfile.latRef == b.RaisedProfile.latRef && a.RaisedProfile.lonRef0 == b.RaisedProfile.lonRef0;
    case 206:
        return near(a.Wave.s0, b.Wave.s0) && near(a.Wave.s1, b.Wave.s1) && near(a.Wave.t, b.Wave.t) &&
               a.Wave.lonRef0 == b.Wave.lonRef0 && a.Wave.lonRef1 == b.Wave.lonRef1 &&
               near(a.Wave.fadeStart, b.Wave.fadeStart) && near(a.Wave.fadeLeft, b.Wave.fadeLeft);
    default: return false;
    }
}

TEST_F(RoadBumpTest, ReversingALinkKeepsTheSurfaceAndTwiceRestoresEveryBump)
{
    std::vector<std::pair<int, int>> bumps = {
        {beam(20, -1, 30, 0.1, 2, 0.5, 1, 0.5), 200},
        {cone(50, 0.5, 0.2, 0.5, 2.0, 0.25, 1.0, 20), 201},
        {stripe(10, 25, -2, 0.3, 3, 10), 202},
        {wave(30, 42, 0.5, 0.05, 3, 2, 0), 206},
        {curb(60, 80, 1, 0, 0.3, 0, 0.15, 1.0, 0.15, 0.2), 205},
    };
    // A wave with uneven fades and a lateral profile on the right with a fade in. A wave's
    // crests count from its start, so it keeps its place when its range holds whole wavelengths.
    tRoadBump r{};
    r.Wave = tRoadBumpWave{85, 95, 0, RLR_Node0, RLR_Node0, ROAD_LATREF_REFLINE, 0, 0.04, 3, 2.5, 0, 2, 0.5, 0.3, 0.8, nullptr};
    bumps.push_back({RoadAddBump(road, line, ROAD_OT_BUMP_WAVE, &r), 206});
    double zs[2] = {0.05, 0.12}, dts[2] = {0.4, 0.6};
    r.LatProfile = tRoadBumpLatProfile{20, 45, 0, RLR_Node0, RLR_Node0, -1, 0, 1, 2, zs, dts, 3, 0, 1, 2, 0, nullptr};
    bumps.push_back({RoadAddBump(road, line, ROAD_OT_BUMP_LATPROFILE, &r), 204});
    std::vector<tRoadBump> before(bumps.size());
    for (size_t i = 0; i < bumps.size(); i++) {
        ASSERT_GE(bumps[i].first, 0) << i << " " << lastMsg();
        ASSERT_EQ(RoadGetBump(road, bumps[i].first, &before[i]), 0);
    }
    finish(ROAD_EVAL_NORMAL | ROAD_EVAL_BUMPS);
    std::vector<double> z0, mu0;
    auto sample = [&](std::vector<double> &zz, std::vector<double> &mu) {
        zz.clear(), mu.clear();
        for (double x = 8.3; x < 97; x += 0.29)
            for (double y = -4.6; y < 5; y += 0.37) {
                const tRoadGeoEvalRes res = at(x, y);
                zz.push_back(res.xyz[2]), mu.push_back(res.muFric);
            }
    };
    sample(z0, mu0);
    for (size_t i = 0; i < bumps.size(); i++) ASSERT_TRUE(valid(bumps[i].first)) << i;

    ASSERT_EQ(RoadLinkReverse(road, lnk), 0);
    finish(ROAD_EVAL_NORMAL | ROAD_EVAL_BUMPS);
    std::vector<double> z1, mu1;
    sample(z1, mu1);
    ASSERT_EQ(z1.size(), z0.size());
    double moved = 0;
    for (size_t i = 0; i < z0.size(); i++) {
        moved = std::max(moved, std::fabs(z1[i] - z0[i]));
        EXPECT_DOUBLE_EQ(mu1[i], mu0[i]) << i;
    }
    EXPECT_LT(moved, 1e-9);

    ASSERT_EQ(RoadLinkReverse(road, lnk), 0);
    for (size_t i = 0; i < bumps.size(); i++) {
        tRoadBump after;
        ASSERT_EQ(RoadGetBump(road, bumps[i].first, &after), 0);
        EXPECT_TRUE(sameRecord(bumps[i].second, before[i], after)) << "bump " << i;
        RoadFreeObjectContent(road, bumps[i].second, &after);
        RoadFreeObjectContent(road, bumps[i].second, &before[i]);
    }
}

TEST_F(RoadBumpTest, BumpsThatCannotBePlacedAreIgnoredWithTheirWarnings)
{
    const int w = wave(40, 40, 0, 0.05, 2, 1);                // no length
    const int b = [&] { // a lateral profile of no length
        tRoadBump r{};
        static double zs[1] = {0.1}, dts[1] = {0.5};
        r.LatProfile = tRoadBumpLatProfile{30, 30, 0, RLR_Node0, RLR_Node0, 1, 0, 1, 1, zs, dts, 0, 0, 2, 2, 0, nullptr};
        return RoadAddBump(road, line, ROAD_OT_BUMP_LATPROFILE, &r);
    }();
    const int m = [&] {                                        // a mesh without a grid
        tRoadBump r{};
        r.Mesh.s = 30, r.Mesh.lonRef = RLR_Node0, r.Mesh.latRef = ROAD_LATREF_REFLINE;
        return RoadAddBump(road, line, ROAD_OT_BUMP_MESH, &r);
    }();
    tRoadBump r{};
    r.RaisedProfile = tRoadBumpRaisedProfile{60, 80, 0, RLR_Node0, RLR_Node0, 1, 0, 0, 0, 0, 0, 0.3, 0.15, nullptr, 0, 0, nullptr};
    const int p = RoadAddBump(road, line, ROAD_OT_BUMP_RAISEDPROFILE, &r); // no support points
    const int ok = beam(20, 0, 0, 0.1, 1, 1, 1, 1);
    for (int id : {w, b, m, p, ok}) ASSERT_GE(id, 0) << lastMsg();
    finish();
    const std::pair<int, std::string> expected[] = {
        {w, "Wave bump %d ignored - invalid definition"},
        {b, "Lateral profile %d ignored - invalid definition"},
        {m, "Mesh bump %d ignored - invalid definition"},
        {p, "Raised profile %d ignored - missing support point 1D profiles"},
    };
    for (const auto &[id, text] : expected) {
        EXPECT_FALSE(valid(id)) << id;
        char buf[128];
        std::snprintf(buf, sizeof buf, text.c_str(), id);
        EXPECT_TRUE(hasMsg(buf)) << buf;
    }
    EXPECT_TRUE(valid(ok));
    // The invalid ones add nothing; the valid one still acts.
    EXPECT_DOUBLE_EQ(z(40.5, 0), 0);
    EXPECT_DOUBLE_EQ(z(70, 4.2), 0);
    EXPECT_NEAR(z(21.5, 0), 0.1, 1e-12);
}

TEST_F(RoadBumpTest, RecordsRefusedAtTheAdd)
{
    tRoadBump r{};
    double zs[1] = {0.1}, dts[1] = {0.5}, neg[1] = {-0.1};
    r.LatProfile = tRoadBumpLatProfile{0, 20, 0, RLR_Node0, RLR_Node0, 1, 0, 1, 1, zs, dts, 0, 0, 4, 2, 0, nullptr};
    EXPECT_EQ(RoadAddBump(road, line, ROAD_OT_BUMP_LATPROFILE, &r), -1);
    EXPECT_EQ(lastMsg(), "Adding/setting lateral profile ignored - invalid transition type");
    const int before = road->nMsg;
    r.LatProfile.startType = 0, r.LatProfile.latRef = 0; // no road side: refused without a word
    EXPECT_EQ(RoadAddBump(road, line, ROAD_OT_BUMP_LATPROFILE, &r), -1);
    EXPECT_EQ(road->nMsg, before);
    r.LatProfile.latRef = 1, r.LatProfile.dt = neg;
    EXPECT_EQ(RoadAddBump(road, line, ROAD_OT_BUMP_LATPROFILE, &r), -1);
    EXPECT_EQ(lastMsg(), "Adding/setting lateral profile ignored - all 'dt' values must be positive (dt[0]=-0.1)");
    EXPECT_EQ(RoadAddBump(road, line, 208, &r), -1);
    EXPECT_EQ(lastMsg(), "Adding bump - unknown bump type '208'");
    r.RaisedProfile = tRoadBumpRaisedProfile{0, 10, 0, RLR_Node0, RLR_Node0, 1, 0, 0, 0, 0, 0, 0.3, -0.1, nullptr, 0, 0, nullptr};
    EXPECT_EQ(RoadAddBump(road, line, ROAD_OT_BUMP_RAISEDPROFILE, &r), -1);
    EXPECT_EQ(lastMsg(), "Setting raised profile - Invalid curb width");
    r.RaisedProfile.curbWidth = 0.1, r.RaisedProfile.latRef = 0;
    EXPECT_EQ(RoadAddBump(road, line, ROAD_OT_BUMP_RAISEDPROFILE, &r), -1);
    EXPECT_EQ(lastMsg(), "Setting raised profile - Invalid lateral reference");
    // Two curbs on one side that only touch are both taken.
    EXPECT_GE(curb(0, 10, 1, 0, 0.3, 0, 0.1, 1, 0.1, 0.1), 0);
    EXPECT_GE(curb(10, 20, 1, 0, 0.3, 0, 0.1, 1, 0.1, 0.1), 0) << lastMsg();
    EXPECT_EQ(RoadSetBumpHRV(road, beam(5, 0, 0, 0.1, 1, 1, 1, 1), 1), ROAD_ERR_OBJID);
}

TEST_F(RoadBumpTest, SettingAndDeletingBumps)
{
    const int b = beam(20, -1, 0, 0.1, 2, 0.5, 1, 0.5);
    const int c = curb(60, 80, 1, 0, 0.3, 0, 0.15, 1.0, 0.15, 0.2);
    finish();
    EXPECT_NEAR(z(21, -1), 0.1, 1e-12);
    // A new height and place: the old place is flat again.
    tRoadBump r{};
    r.Beam = tRoadBumpBeam{30, -1, RLR_Node0, ROAD_LATREF_REFLINE, 0, 0.25, 2, 0.5, 1, 0.5, 0, nullptr, 0};
    ASSERT_EQ(RoadSetBump(road, b, &r), 0);
    finish();
    EXPECT_NEAR(z(31, -1), 0.25, 1e-12);
    EXPECT_NEAR(z(21, -1), 0, 1e-12);
    // The curb's three profiles are its own: they go with it.
    int prof[3];
    for (int slot = 0; slot < 3; slot++) {
        prof[slot] = RoadBumpGetSupportPoint1DProfile(road, c, slot);
        EXPECT_GE(prof[slot], 0);
    }
    EXPECT_EQ(RoadBumpGetSupportPoint1DProfile(road, c, 3), -1);
    EXPECT_EQ(RoadBumpGetSupportPoint1DProfile(road, b, 0), -1);
    EXPECT_NEAR(z(70, 3.5 + 0.9), 0.15 + 0.05 * 0.45, 1e-9);
    ASSERT_EQ(RoadDeleteBump(road, c), 0);
    for (int p : prof) EXPECT_EQ(roadGetObjEntry(road, p), nullptr);
    EXPECT_EQ(RoadGetBump(road, c, &r), ROAD_ERR_OBJID);
    finish();
    EXPECT_NEAR(z(70, 3.5 + 0.9), 0, 1e-12);
    EXPECT_NEAR(z(31, -1), 0.25, 1e-12);
}

TEST_F(RoadBumpTest, RecordsKeepTheirRules)
{
    // Cone radii in either order give one cone; a top of 0 becomes 0.001, one within 0.005 of
    // the base base - 0.005.
    tRoadBump a, b;
    const int c0 = cone(10, 0, 0.1, 2.0, 0.0, 1.0, 0.998), c1 = cone(10, 0, 0.1, 0.0, 2.0, 0.998, 1.0);
    ASSERT_EQ(RoadGetBump(road, c0, &a), 0);
    ASSERT_EQ(RoadGetBump(road, c1, &b), 0);
    for (const tRoadBump *r : {&a, &b}) {
        EXPECT_DOUBLE_EQ(r->Cone.rxA, 2.0);
        EXPECT_DOUBLE_EQ(r->Cone.rxB, 0.001);
        EXPECT_DOUBLE_EQ(r->Cone.ryA, 1.0);
        EXPECT_DOUBLE_EQ(r->Cone.ryB, 0.995);
    }
    // Wave fades of 3 and 3 on a 4 m range become 2 and 2.
    tRoadBump w;
    ASSERT_EQ(RoadGetBump(road, wave(10, 14, 0, 0.05, 2, 1, 3), &w), 0);
    EXPECT_DOUBLE_EQ(w.Wave.fadeStart, 2);
    EXPECT_DOUBLE_EQ(w.Wave.fadeEnd, 2);
    EXPECT_DOUBLE_EQ(w.Wave.fadeLeft, 1); // and 3 + 3 across 2 m become 1 and 1
    // The beam's lengths come back as given.
    tRoadBump bm;
    ASSERT_EQ(RoadGetBump(road, beam(30, 1, -45, 0.1, -2, 0.5, 1, 0.7), &bm), 0);
    EXPECT_DOUBLE_EQ(bm.Beam.width, 2);
    EXPECT_DOUBLE_EQ(bm.Beam.rampUp, 0.5);
    EXPECT_NEAR(bm.Beam.plateau, 1, 1e-12);
    EXPECT_NEAR(bm.Beam.rampDown, 0.7, 1e-12);
    EXPECT_NEAR(bm.Beam.angle, -45, 1e-12);
    for (int t : {201, 201, 206, 200}) RoadFreeObjectContent(road, t, t == 206 ? &w : t == 200 ? &bm : &a);
    RoadFreeObjectContent(road, 201, &b);
}

TEST(RoadBumpShapes, GutterAndCurbCrossSections)
{
    struct tCase {
        const char *what;
        double z, hand;
    };
    double slope = 0;
    const tCase cases[] = {
        {"gutter 0 at its end", roadRaisedProfileGutterCalcZ(0.3, 0.3, 0, &slope), -0.02},
        {"gutter 1 of 0.06 has no parabola", roadRaisedProfileGutterCalcZ(0.03, 0.06, 1, nullptr), 0},
        {"gutter 1 middle 0.03 deep", roadRaisedProfileGutterCalcZ(0.2, 0.4, 1, nullptr), -0.03},
        {"gutter 2 flat third", roadRaisedProfileGutterCalcZ(0.15, 0.3, 2, nullptr), -0.02},
        {"gutter 2 rising", roadRaisedProfileGutterCalcZ(0.25, 0.3, 2, nullptr), -0.01},
        {"curb 0 at R is the top", roadRaisedProfileCurbCalcZ(0.05, 0.15, 0, -0.02, 0.15, nullptr), 0.15},
        {"curb 0 at its face is the foot", roadRaisedProfileCurbCalcZ(0.0005, 0.15, 0, -0.02, 0.15, nullptr), -0.02},
        {"curb 0 on the arc", roadRaisedProfileCurbCalcZ(0.025, 0.15, 0, -0.02, 0.15, nullptr),
         0.1 + std::sqrt(0.0025 - 0.025 * 0.025)},
        {"curb 1 on the arc", roadRaisedProfileCurbCalcZ(0.01, 0.1, 1, 0, 0.12, nullptr),
         0.1 + std::sqrt(0.0004 - 0.0001)},
        {"curb 3 chamfer", roadRaisedProfileCurbCalcZ(0.05, 0.2, 3, 0, 0.12, nullptr), 0.7 * 0.05 - 0.07 + 0.12},
        {"curb 5 of 0.3 halfway", roadRaisedProfileCurbCalcZ(0.1, 0.3, 5, 0, 0.1, nullptr), 0.05},
        {"curb 5 flat top", roadRaisedProfileCurbCalcZ(0.25, 0.3, 5, 0, 0.1, nullptr), 0.1},
        {"unknown curb", roadRaisedProfileCurbCalcZ(0.05, 0.3, 6, 0, 0.1, nullptr), 0},
    };
    for (const tCase &c : cases) EXPECT_NEAR(c.z, c.hand, 1e-12) << c.what;
    EXPECT_NEAR(slope, -0.02 / 0.3, 1e-12);
    // The arc's slope is that of the circle: (R - u) / sqrt(R^2 - (u - R)^2).
    roadRaisedProfileCurbCalcZ(0.02, 0.15, 0, -0.02, 0.15, &slope);
    EXPECT_NEAR(slope, 0.03 / std::sqrt(0.0025 - 0.0009), 1e-12);
    double bp[4];
    EXPECT_EQ(roadRaisedProfileGetCurbTRanges(5, 0.05, bp), 3);
    EXPECT_DOUBLE_EQ(bp[1], 0);
    EXPECT_EQ(roadRaisedProfileGetGutterTRanges(1, 0.5, bp), 4);
    EXPECT_DOUBLE_EQ(bp[2], 0.47);
    EXPECT_EQ(roadRaisedProfileGetGutterTRanges(7, 0.5, bp), 0);
}

TEST_F(RoadBumpTest, OpenCRGPatchesShareTheFilesOfTheSurfaces)
{
    // Two patches of one public sample read it once; the file goes with the last of them.
    const std::string file = std::string(VTX_OPENCRG_SAMPLES) + "/handmade_straight.crg";
    VTX_REQUIRE_SHARED_DATA(file);
    tRoadBump r{};
    r.OpenCRG = tRoadBumpOpenCRG{const_cast<char *>(file.c_str()), 40, 0, RLR_Node0, ROAD_LATREF_REFLINE, 0, 3, 0,
                                 0, 4, 10, 0, 1, 0, 0, 0};
    const int a = RoadAddBump(road, line, ROAD_OT_BUMP_OPENCRG, &r);
    const int b = RoadAddBump(road, line, ROAD_OT_BUMP_OPENCRG, &r);
    ASSERT_GE(a, 0) << lastMsg();
    ASSERT_GE(b, 0) << lastMsg();
    EXPECT_EQ(road->nCRGFiles, 1);
    EXPECT_EQ(priv(a)->k.crg.file, priv(b)->k.crg.file);
    EXPECT_EQ(RoadDeleteBump(road, a), 0);
    EXPECT_EQ(road->nCRGFiles, 1);
    EXPECT_EQ(RoadDeleteBump(road, b), 0);
    EXPECT_EQ(road->nCRGFiles, 0);
    r.OpenCRG.fileName = const_cast<char *>("no_such_file.crg");
    EXPECT_EQ(RoadAddBump(road, line, ROAD_OT_BUMP_OPENCRG, &r), -1);
    EXPECT_TRUE(hasMsg("Adding OpenCRG Bump - failed to add OpenCRG file 'no_such_file.crg'"));
}

TEST_F(RoadBumpTest, OpenCRGPatchesPlaceTheirOriginAndAreaThroughTheSurfacesModule)
{
    // A stand-in for the OpenCRG surfaces' placement and files: the bump side alone.
    struct tRestore {
        const tRoadBumpOpenCRGServices saved = RoadBump_OpenCRG;
        ~tRestore() { RoadBump_OpenCRG = saved; }
    } restore;
    static int opened, released, updated;
    opened = released = updated = 0;
    RoadBump_OpenCRG = tRoadBumpOpenCRGServices{};
    RoadBump_OpenCRG.FileOpen = [](tRoadInst *, const char *name, void **file) {
        if (std::string(name) == "missing.crg") return -1;
        opened++;
        *file = &opened;
        return 0;
    };
    RoadBump_OpenCRG.FileRelease = [](tRoadInst *, void *) { released++; };
    RoadBump_OpenCRG.Update = [](tRoadInst *, tRoadBumpObj *) { return updated++, 0; };
    tRoadBump r{};
    r.OpenCRG = tRoadBumpOpenCRG{const_cast<char *>("plane.crg"), 40, 0, RLR_Node0, ROAD_LATREF_REFLINE, 0, 7, 0,
                                 0, 4, 10, 0, 1, 0, 2, 1};
    const int id = RoadAddBump(road, line, ROAD_OT_BUMP_OPENCRG, &r);
    ASSERT_GE(id, 0) << lastMsg();
    EXPECT_EQ(lastMsg(), "Adding OpenCRG Bump - invalid data mode 7 replaced with 3");
    finish();
    ASSERT_TRUE(valid(id));
    EXPECT_GE(updated, 1);
    // The origin lies 2 m along and 1 m across from the anchor; the area (10 m by 4 m) about
    // the anchor gives the s and t ranges.
    EXPECT_NEAR(priv(id)->k.crg.origin[0], 42, 1e-9);
    EXPECT_NEAR(priv(id)->k.crg.origin[1], 1, 1e-9);
    EXPECT_NEAR(priv(id)->k.crg.originST[0], 42, 1e-6);
    EXPECT_NEAR(priv(id)->k.crg.originST[1], 1, 1e-6);
    EXPECT_NEAR(priv(id)->item.s, 35, 1e-6);
    EXPECT_NEAR(priv(id)->item.sEnd, 45, 1e-6);
    EXPECT_NEAR(priv(id)->tStart, -2, 1e-6);
    EXPECT_NEAR(priv(id)->tEnd, 2, 1e-6);
    // A placement that fails leaves the patch invalid with its warning.
    RoadBump_OpenCRG.Update = [](tRoadInst *, tRoadBumpObj *) { return -1; };
    r.OpenCRG.fileName = const_cast<char *>("plane.crg");
    ASSERT_EQ(RoadSetBump(road, id, &r), 0);
    finish();
    EXPECT_FALSE(valid(id));
    EXPECT_TRUE(hasMsg("OpenCRG bump " + std::to_string(id) + " ignored - failed to update"));
    // A file that cannot be read keeps the bump from being added.
    r.OpenCRG.fileName = const_cast<char *>("missing.crg");
    EXPECT_EQ(RoadAddBump(road, line, ROAD_OT_BUMP_OPENCRG, &r), -1);
    EXPECT_EQ(lastMsg(), "Adding OpenCRG Bump - failed to add OpenCRG file 'missing.crg'");
    EXPECT_EQ(RoadSetBumpHRV(road, id, 1), 0);
    EXPECT_EQ(RoadGetBumpHRV(road, id), 1);
    EXPECT_EQ(RoadDeleteBump(road, id), 0);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(released, 1);
}

// Free raised profiles on the link: gutter kind 0 of 0.3 m, curb kind 0 (rounded, radius
// 0.05) of 0.15 m, a top of 1 m from 0.12 m to 0.15 m, the raised area on the left (side 0)
// of the outline or on its right (side 1).
struct tIsland {
    std::vector<double> points; // (ds, dt) from s 0 and the line
    int mode, side, innerArea;
    double zOffset;
};
// The three support-point profiles of a raised profile, each constant over its length.
void addConstantProfiles(tRoadInst *road, int id, double width, double inner, double outer)
{
    const double values[3] = {width, inner, outer};
    for (int slot = 0; slot < 3; slot++) {
        tRoadSupportPoint1DProfile pr{0};
        const int p = RoadAddSupportPoint1DProfile(road, id, slot, &pr);
        ASSERT_GE(p, 0);
        for (int end : {RLR_Node0, RLR_Node1}) {
            tRoadSupportPoint1D pt{0, end, values[slot], ROAD_UNSET_VALUE, 0, 0, ROAD_SP1D_LINEAR};
            ASSERT_GE(RoadAddSupportPoint1D(road, p, &pt, -1), 0);
        }
    }
}

int addIsland(RoadBumpTest &t, tRoadInst *road, int line, const tIsland &is, double width = 1.0)
{
    tRoadBump r{};
    r.RaisedProfile = tRoadBumpRaisedProfile{0, 0, 0, RLR_Node0, RLR_Node0, ROAD_LATREF_REFLINE, is.side, is.innerArea,
                                             is.zOffset, 0, 0, 0.3, 0.15, nullptr, int(is.points.size() / 2), is.mode,
                                             const_cast<double *>(is.points.data())};
    const int id = RoadAddBump(road, line, ROAD_OT_BUMP_RAISEDPROFILE, &r);
    if (id < 0) return id;
    addConstantProfiles(road, id, width, 0.12, 0.15);
    (void)t;
    return id;
}

// The cross-section by hand at u from the outline.
double islandSection(double u)
{
    if (u < 0 || u > 1.45) return 0;
    if (u < 0.3) return -0.02 * u / 0.3;
    if (u < 0.45) {
        const double v = u - 0.3, R = 0.05;
        if (v < 0.001) return -0.02;
        return v <= R ? std::max(-0.02, 0.12 - R + std::sqrt(R * R - (v - R) * (v - R))) : 0.12;
    }
    return 0.12 + 0.03 * (u - 0.45);
}

// n points on a circle of radius R about (s, t) = (cs, ct), anticlockwise from its lowest point.
std::vector<double> circlePts(double cs, double ct, double R, int n)
{
    std::vector<double> p;
    for (int i = 0; i < n; i++) {
        const double a = -M_PI / 2 + 2 * M_PI * i / n;
        p.push_back(cs + R * std::cos(a)), p.push_back(ct + R * std::sin(a));
    }
    return p;
}

TEST_F(RoadBumpTest, AnOpenOutlineCarriesItsCrossSectionOnItsRaisedSide)
{
    // Along x from s 30 to 40 at y 1; one with its raised area to the left (up to y 2.45), one
    // along y = -1 with it to the right (down to y -2.45).
    const int left = addIsland(*this, road, line, {{30, 1, 40, 1}, 1, 0, 0, 0});
    const int right = addIsland(*this, road, line, {{30, -1, 40, -1}, 1, 1, 0, 0});
    ASSERT_GE(left, 0) << lastMsg();
    ASSERT_GE(right, 0) << lastMsg();
    finish();
    ASSERT_TRUE(valid(left)) << lastMsg();
    ASSERT_TRUE(valid(right)) << lastMsg();
    EXPECT_NEAR(RoadGetBumpLength(road, left), 10, 1e-9);
    EXPECT_NEAR(priv(left)->k.raisedp.totalWidth, 1.45, 1e-9);
    for (double x : {30.2, 33.3, 36.75, 39.9})
        for (double u = -0.3; u < 1.7; u += 0.0373) {
            EXPECT_NEAR(z(x, 1 + u), islandSection(u), 1e-9) << x << " " << u;
            EXPECT_NEAR(z(x, -1 - u), islandSection(u), 1e-9) << x << " " << u;
        }
    // Beyond its ends the road stays.
    EXPECT_NEAR(z(29.9, 2), 0, 1e-12);
    EXPECT_NEAR(z(40.1, 2), 0, 1e-12);
    // On the top the surface climbs across: its normal leans back towards the outline.
    const tRoadGeoEvalRes r = at(35, 2);
    EXPECT_NEAR(r.nuv[1], -0.03 / std::sqrt(1 + 0.03 * 0.03), 1e-9);
    EXPECT_NEAR(r.nuv[0], 0, 1e-9);
    // A handle that leaves raised profiles out keeps the road.
    finish(ROAD_EVAL_NORMAL | ROAD_EVAL_BUMPS, ROAD_BUMP_BEAM);
    EXPECT_NEAR(z(35, 2), 0, 1e-12);
}

TEST_F(RoadBumpTest, TrafficIslandsHaveTheirInnerAreaWhereTheyRunAnticlockwise)
{
    // A closed outline through 16 points on a circle of radius 4 about (46, 0): with side 0 and
    // anticlockwise the raised area lies inside, and the inner area beyond it stands at the
    // outer height plus the offset. Clockwise (a 6 m by 4 m rectangle's corners) there is no
    // inner area, with a warning.
    const tIsland ccw{circlePts(46, 0, 4, 16), 2, 0, 1, 0.02};
    const int a = addIsland(*this, road, line, ccw);
    tIsland cw{{70, 2, 76, 2, 76, -2, 70, -2}, 2, 0, 1, 0.02};
    const int b = addIsland(*this, road, line, cw);
    ASSERT_GE(a, 0) << lastMsg();
    ASSERT_GE(b, 0) << lastMsg();
    finish();
    ASSERT_TRUE(valid(a)) << lastMsg();
    ASSERT_TRUE(valid(b)) << lastMsg();
    EXPECT_TRUE(priv(a)->k.raisedp.innerArea);
    EXPECT_FALSE(priv(b)->k.raisedp.innerArea);
    EXPECT_TRUE(hasMsg("Raised profile " + std::to_string(b) + " - No inner area possible. Try to mirror raised profile"));
    EXPECT_GT(priv(a)->k.raisedp.innerSigned, 0);
    EXPECT_NEAR(priv(a)->k.raisedp.totalWidth, 1.45, 1e-9);
    // Every inner point stands at 0.15: so does their weighted mean, 0.17 with the offset;
    // more than half a metre from the band's far edge (radius 4 - 1.45 - 0.5 = 2.05) it alone
    // counts.
    for (const auto &p : std::vector<std::array<double, 2>>{{46, 0}, {44.5, 1.3}, {47.2, -1.2}})
        EXPECT_NEAR(z(p[0], p[1]), 0.17, 1e-9) << p[0] << " " << p[1];
    // The outline starts at the lowest point (46, -4); below it the road. Above it the band,
    // measured square to the outline's segments on either side, which lean by half a step over
    // the radius (0.28 / 8): the distance shrinks by under 1e-3 of itself, the height by less
    // than the gutter's slope (0.067) times that.
    EXPECT_NEAR(z(46, -4.1), 0, 1e-12);
    EXPECT_NEAR(z(46, -4 + 0.2), islandSection(0.2), 1e-4);
    EXPECT_NEAR(z(46, -4 + 1.0), islandSection(1.0), 1e-4);
    // Where the clockwise island has no inner area, its middle is road.
    EXPECT_NEAR(z(73, 0), 0, 1e-12);
    // Each island answers only within its own box: between them the road.
    EXPECT_NEAR(z(58, 0), 0, 1e-12);
    EXPECT_EQ(road->RaisedPBoxes.n, 2);
    EXPECT_EQ(RoadDeleteBump(road, b), 0);
    EXPECT_EQ(road->RaisedPBoxes.n, 0);
    finish();
    EXPECT_EQ(road->RaisedPBoxes.n, 1);
    EXPECT_NEAR(z(46, 0), 0.17, 1e-9);
}

TEST_F(RoadBumpTest, IslandsThatCannotBeBuiltAreIgnoredWithTheirMessages)
{
    struct tCase {
        const char *what;
        tIsland island;
        double width;
        const char *msg; // with the id at %d
        bool valid;
    } cases[] = {
        {"crossing itself", {{40, -2, 46, 2, 46, -2, 40, 2}, 1, 0, 0, 0}, 1.0,
         "Raised profile %d - invalid contour, no self intersection allowed", false},
        {"points closer than a millimetre", {{40, 0, 40.0005, 0, 45, 0}, 1, 0, 0, 0}, 1.0,
         "Raised profile %d ignored - invalid min. dist between points (<1mm)", false},
        {"a point beyond the line", {{90, 0, 105, 0}, 1, 0, 0, 0}, 1.0,
         "Raised profile %d ignored - invalid point list definition at s=105", false},
        {"a closed curve of no length", {{40, 0, 40, 0, 40, 0}, 2, 0, 0, 0}, 1.0,
         "Raised profile %d ignored - invalid length (<1mm)", false},
        {"a closed curve through one point twice", {{40, 0, 40, 0, 45, 0, 45, 3}, 2, 0, 0, 0}, 1.0,
         "Raised profile %d ignored - invalid point list definition", false},
        // A 1.2 m square island: its bisectors meet about 0.6 m in, far less than 1.45 m.
        {"too wide for its outline", {{40, -0.6, 41.2, -0.6, 41.2, 0.6, 40, 0.6}, 2, 0, 1, 0}, 1.0,
         "Raised profile %d - total width limited to", true},
    };
    for (const tCase &c : cases) {
        SCOPED_TRACE(c.what);
        const int id = addIsland(*this, road, line, c.island, c.width);
        ASSERT_GE(id, 0) << lastMsg();
        finish();
        EXPECT_EQ(valid(id), c.valid);
        char want[160];
        snprintf(want, sizeof want, c.msg, id);
        bool found = false;
        for (int i = 0; i < road->nMsg; i++) found = found || std::string(road->Msg[i].Text).rfind(want, 0) == 0;
        EXPECT_TRUE(found) << want << " / " << lastMsg();
        if (c.valid) {
            EXPECT_LT(priv(id)->k.raisedp.totalWidth, 1.45);
        }
        ASSERT_EQ(RoadDeleteBump(road, id), 0);
    }
}

// A closed outline samples its spline with a step that keeps each chord within 2.5 mm of a
// circle of the spline's bend (sqrt(0.02 / kappa)), at most 0.5 m and no longer than the
// spline's piece there; its first step is a quarter metre at most, its last node closes on the
// first. On n points round a circle of radius R the pieces are the chords 2R·sin(pi/n) and the
// bend is 1/R within about sqrt(2)·theta²/2 (theta = 2pi/n); with the spline's parameter running
// up to theta²/24 faster than the arc, each step's chord lies within sqrt(2)·theta²/4 +
// theta²/8 of the hand step. Every node lies on the spline, so within its error of the circle.
TEST_F(RoadBumpTest, AClosedOutlineStepsAlongItsSplineByItsBend)
{
    struct {
        double R;
        int n;
        double step, first; // by hand
    } cases[] = {
        {4, 16, std::sqrt(0.02 * 4), 0.25},                                        // the bend rules
        {15, 24, 0.5, 0.25},                                                        // at most half a metre
        {1, 64, 2 * std::sin(M_PI / 64), 2 * std::sin(M_PI / 64)},                  // the pieces are shorter
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "R " << c.R);
        const double theta = 2 * M_PI / c.n, tol = std::sqrt(2.0) * theta * theta / 4 + theta * theta / 8;
        const double onCircle = std::sqrt(2.0) * 5.0 / 384 * c.R * std::pow(theta, 4);
        const int id = addIsland(*this, road, line, {circlePts(50, 0, c.R, c.n), 2, 0, 0, 0}, 0.2);
        ASSERT_GE(id, 0) << lastMsg();
        finish();
        ASSERT_TRUE(valid(id)) << lastMsg();
        const tRoadPolygonalRefLine &o = priv(id)->k.raisedp.outline;
        ASSERT_GT(o.count, 10);
        EXPECT_TRUE(o.closed);
        EXPECT_NEAR(o.nodes[0].x, 50, 1e-6); // the link places s/t to 1e-7
        EXPECT_NEAR(o.nodes[0].y, -c.R, 1e-6);
        EXPECT_EQ(o.nodes[o.count - 1].x, o.nodes[0].x);
        EXPECT_EQ(o.nodes[o.count - 1].y, o.nodes[0].y);
        EXPECT_NEAR(o.nodes[0].segLength, c.first, c.first * tol);
        for (int i = 1; i + 2 < o.count; i++) EXPECT_NEAR(o.nodes[i].segLength, c.step, c.step * tol) << i;
        // The end is taken when a further step would reach within half a step of it.
        EXPECT_GT(o.nodes[o.count - 2].segLength, 0.5 * c.step * (1 - tol));
        EXPECT_LT(o.nodes[o.count - 2].segLength, 1.5 * c.step * (1 + tol));
        for (int i = 0; i < o.count; i++) EXPECT_NEAR(std::hypot(o.nodes[i].x - 50, o.nodes[i].y), c.R, onCircle) << i;
        ASSERT_EQ(RoadDeleteBump(road, id), 0);
    }
}

// The clearance counts where two nodes' bisectors meet on the raised side only. An open outline
// along x to (45, 0), then 5 m along y, holds nodes every 0.5 m: where it turns left the
// bisectors of the nodes 0.5 m before and after the corner meet 0.5 m to the left of both, and the
// corner's own bisector leans 45 degrees to its next segment: the width may reach 0.5·sin 45 deg
// there. Where it turns right they meet on the right only: the full 1.45 m stays. A profile
// raised on its right (side 1) sees it the other way round.
TEST_F(RoadBumpTest, OnlyBisectorsMeetingOnTheRaisedSideNarrowAProfile)
{
    const double narrowed = 0.5 * std::sqrt(0.5);
    struct {
        const char *what;
        double turnY; // the second leg's end: y 5 turns left, -5 right
        int side;
        double width; // allowed total width
    } cases[] = {
        {"left turn raised on the left", 5, 0, narrowed},
        {"right turn raised on the left", -5, 0, 1.45},
        {"right turn raised on the right", -5, 1, narrowed},
        {"left turn raised on the right", 5, 1, 1.45},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const int before = road->nMsg;
        const int id = addIsland(*this, road, line, {{40, 0, 45, 0, 45, c.turnY}, 1, c.side, 0, 0});
        ASSERT_GE(id, 0) << lastMsg();
        finish();
        ASSERT_TRUE(valid(id)) << lastMsg();
        EXPECT_NEAR(priv(id)->k.raisedp.totalWidth, c.width, 1e-9);
        char want[80];
        snprintf(want, sizeof want, "Raised profile %d - total width limited to", id);
        bool found = false;
        for (int i = before; i < road->nMsg; i++) found = found || std::string(road->Msg[i].Text).rfind(want, 0) == 0;
        EXPECT_EQ(found, c.width < 1.45) << lastMsg();
        ASSERT_EQ(RoadDeleteBump(road, id), 0);
    }
}

// RoadBumpEval of the profiles on the link climbing 0.1 per metre: lateral profiles and road-side
// curbs from the lane border, open outlines from themselves. The point lies where the hand puts
// it, its height is the profile's alone (bump only) or the road's plus the profile's, the normal
// follows the gradient, and the point query there answers the same height.
TEST_F(RoadBumpTest, BumpEvalOfProfilesByHand)
{
    setProfile(lnk, ROAD_OT_ELEVATION, {lin(0, 0), lin(0, 10, RLR_Node1)});
    tRoadBump r{};
    double zs[2] = {0.05, 0.12}, dts[2] = {0.4, 0.6};
    r.LatProfile = tRoadBumpLatProfile{20, 45, 0, RLR_Node0, RLR_Node0, 1, 0, 1, 2, zs, dts, 2, 0, 1, 2, 0, nullptr};
    const int latL = RoadAddBump(road, line, ROAD_OT_BUMP_LATPROFILE, &r);
    r.LatProfile.latRef = -1;
    const int latR = RoadAddBump(road, line, ROAD_OT_BUMP_LATPROFILE, &r);
    const int curbL = curb(60, 80, 1, 0, 0.3, 0, 0.15, 1.0, 0.15, 0.2);
    const int curbR = curb(60, 80, -1, 0, 0.3, 0, 0.15, 1.0, 0.15, 0.2);
    const int isL = addIsland(*this, road, line, {{30, 1, 40, 1}, 1, 0, 0, 0});
    const int isR = addIsland(*this, road, line, {{30, -1, 40, -1}, 1, 1, 0, 0});
    // A lateral profile of no length, which the update leaves invalid.
    r.LatProfile.s0 = r.LatProfile.s1 = 50;
    const int none = RoadAddBump(road, line, ROAD_OT_BUMP_LATPROFILE, &r);
    for (int id : {latL, latR, curbL, curbR, isL, isR, none}) ASSERT_GE(id, 0) << lastMsg();
    finish();
    ASSERT_FALSE(valid(none));
    for (int id : {latL, latR, curbL, curbR, isL, isR}) ASSERT_TRUE(valid(id)) << id << " " << lastMsg();
    // The lateral profile: 0.125 per metre up to 0.4, then 0.07 over 0.6; faded in over 2 m.
    const auto latHand = [](double d) { return d < 0.4 ? 0.125 * d : 0.05 + 0.07 * (d - 0.4) / 0.6; };
    struct tCase {
        int id;
        double u, v, x, y, z;  // (u, v), the point and the profile's own height there
        double gAcross;        // its slope across, to the left (NAN: not checked)
        double tol = 1e-9;     // the outlines' nodes stand 1e-7 inside the line's ends, as every object's
    };
    const double dCurb = 0.23 * 1.45, dIsl = 0.3 * 1.45;
    const tCase cases[] = {
        {latL, 0.5, 0.3, 32.5, 3.8, latHand(0.3), 0.125},
        {latL, 0.04, 0.7, 21, 4.2, 0.5 * latHand(0.7), NAN},
        {latR, 0.5, 0.3, 32.5, -3.8, latHand(0.3), -0.125},
        {latR, 0.96, 1.0, 44, -4.5, 0.12, NAN},
        {curbL, 0.5, 0.1, 70, 3.5 + 0.145, curbHand(0.145), -0.02 / 0.3},
        {curbL, 0.25, 0.23, 65, 3.5 + dCurb, curbHand(dCurb), NAN},
        {curbL, 0.75, 0.8, 75, 3.5 + 1.16, curbHand(1.16), 0.05},
        {curbR, 0.5, 0.23, 70, -3.5 - dCurb, curbHand(dCurb), NAN},
        {curbR, 0.75, 0.8, 75, -3.5 - 1.16, curbHand(1.16), -0.05},
        {isL, 0.5, 0.3, 35, 1 + dIsl, islandSection(dIsl), NAN, 1e-6},
        {isL, 1.0, 0.9, 40, 1 + 1.305, islandSection(1.305), 0.03, 1e-6},
        {isR, 0.2, 0.5, 32, -1 - 0.725, islandSection(0.725), -0.03, 1e-6},
    };
    for (const tCase &c : cases)
        for (int bumpOnly : {1, 0}) {
            const tRoadBumpEvalIn in{c.u, c.v, c.id, bumpOnly};
            tRoadBumpEvalRes res{};
            ASSERT_EQ(RoadBumpEval(eval, &in, &res), 0) << c.id << " " << c.u << " " << c.v;
            const double road = bumpOnly ? 0 : 0.1 * c.x;
            EXPECT_NEAR(res.x, c.x, c.tol) << c.id << " " << c.u << " " << c.v;
            EXPECT_NEAR(res.y, c.y, 1e-9) << c.id << " " << c.u << " " << c.v;
            EXPECT_NEAR(res.z, road + c.z, c.tol) << c.id << " " << c.u << " " << c.v << " " << bumpOnly;
            if (!std::isnan(c.gAcross)) {
                const double gx = bumpOnly ? 0 : 0.1, gy = c.gAcross, n = std::sqrt(1 + gx * gx + gy * gy);
                EXPECT_NEAR(res.nx, -gx / n, 1e-9) << c.id << " " << c.u << " " << c.v << " " << bumpOnly;
                EXPECT_NEAR(res.ny, -gy / n, 1e-9) << c.id << " " << c.u << " " << c.v << " " << bumpOnly;
                EXPECT_NEAR(res.nz, 1 / n, 1e-9) << c.id << " " << c.u << " " << c.v << " " << bumpOnly;
            }
            if (!bumpOnly) {
                EXPECT_NEAR(z(res.x, res.y), res.z, 1e-9) << c.id << " " << c.u << " " << c.v;
            }
        }
    // Beyond a raised profile's length there is no width to go by; a profile the road left
    // invalid is refused.
    const tRoadBumpEvalIn beyond{1.5, 0.5, curbL, 1}, invalid{0.5, 0.5, none, 1};
    tRoadBumpEvalRes res{};
    EXPECT_EQ(RoadBumpEval(eval, &beyond, &res), -120);
    EXPECT_EQ(RoadBumpEval(eval, &invalid, &res), -17);
}

// RoadObjectXY2Z of traffic islands: inside the inner area its height, on the band the band's
// surface as the point query has it, off the island no height; road-side profiles have none.
TEST_F(RoadBumpTest, IslandHeightsInsideOnTheirSlopeAndOutside)
{
    const int closed = addIsland(*this, road, line, {circlePts(46, 0, 4, 16), 2, 0, 1, 0.02});
    const int open = addIsland(*this, road, line, {{10, 1, 20, 1}, 1, 0, 0, 0});
    const int side = curb(60, 80, 1, 0, 0.3, 0, 0.15, 1.0, 0.15, 0.2);
    for (int id : {closed, open, side}) ASSERT_GE(id, 0) << lastMsg();
    finish();
    struct tCase {
        int id;
        double x, y;
        int rc;
        double z, tol; // expected height and its tolerance
    };
    const tCase cases[] = {
        {closed, 46, 0, 0, 0.17, 1e-9},                       // the inner area: every inner point at 0.15, plus 0.02
        {closed, 44.5, 1.3, 0, 0.17, 1e-9},
        {closed, 46, -4 + 0.2, 0, islandSection(0.2), 1e-4},  // the band, in the gutter
        {closed, 46, -4 + 1.0, 0, islandSection(1.0), 1e-4},  // and on the top
        {closed, 46, -4.3, -1, 0, 0},                         // beside it
        {open, 15, 1 + 0.4, 0, islandSection(0.4), 1e-9},     // on the curb's rounded edge
        {open, 15, 1 + 1.2, 0, islandSection(1.2), 1e-9},
        {open, 15, 3, -1, 0, 0},                              // beyond its band: an open outline has no inner area
        {side, 70, 4, -1, 0, 0},
    };
    for (const tCase &c : cases) {
        const double xy[2] = {c.x, c.y};
        double h = NAN, n[3] = {NAN, NAN, NAN};
        ASSERT_EQ(RoadObjectXY2Z(road, c.id, xy, &h, n), c.rc) << c.x << " " << c.y;
        if (c.rc != 0) continue;
        EXPECT_NEAR(h, c.z, c.tol) << c.x << " " << c.y;
        EXPECT_NEAR(h, z(c.x, c.y), 1e-9) << c.x << " " << c.y;
        EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1, 1e-12);
    }
    // The normal of the open outline's top leans back across it by the top's climb of 0.03;
    // the inner area far from the band is level.
    double h, n[3];
    const double top[2] = {15, 2.2}, mid[2] = {46, 0};
    ASSERT_EQ(RoadObjectXY2Z(road, open, top, &h, n), 0);
    EXPECT_NEAR(n[1], -0.03 / std::sqrt(1 + 0.03 * 0.03), 1e-9);
    EXPECT_NEAR(n[0], 0, 1e-9);
    ASSERT_EQ(RoadObjectXY2Z(road, closed, mid, &h, n), 0);
    EXPECT_NEAR(n[2], 1, 1e-12);
    // A deleted island has no height.
    EXPECT_EQ(RoadDeleteBump(road, open), 0);
    EXPECT_EQ(RoadObjectXY2Z(road, open, top, &h, nullptr), -7);
}

} // namespace

namespace {

// Beams on a left arc of radius 30 m (from the origin heading along x): laid out in s/t they
// bend with the road, as an x/y shape they stay a rectangle along the tangent at their anchor.
class RoadBumpArcTest : public RoadJuncTest {
  protected:
    static constexpr double R = 30;
    int lnk = -1, line = -1;
    void SetUp() override
    {
        RoadJuncTest::SetUp();
        tRoadLink rec{{0, 0, 0}, {R, R, 0}, 0, 90, 1.0, ROAD_SPEED_COUNTRY};
        lnk = RoadAddLink(road, &rec);
        tRoadSegment seg{};
        seg.kind = RST_TurnLeft;
        seg.p[0] = R, seg.p[1] = 90;
        ASSERT_GE(RoadAddSegment(road, lnk, &seg, -1), 0) << lastMsg();
        section(lnk, 0, {3.5}, {3.5});
        line = RoadGetLinkRefLineObjId(road, lnk);
    }
    int beam(double s, int xyShape)
    {
        tRoadBump r{};
        r.Beam = tRoadBumpBeam{s, 0, RLR_Node0, ROAD_LATREF_REFLINE, 0, 0.1, 2, 1, 2, 1, 0, nullptr, xyShape};
        return RoadAddBump(road, line, ROAD_OT_BUMP_BEAM, &r);
    }
    double z(tRoadEvalHdl h, double x, double y)
    {
        tRoadGeoEvalIn in{x, y, 0, 0, 0};
        tRoadGeoEvalRes res{};
        EXPECT_EQ(RoadGeoEval(h, nullptr, &in, &res), 0);
        return res.xyz[2];
    }
    static double profile(double a) { return a <= 0 || a >= 4 ? 0 : a < 1 ? 0.1 * a : a <= 3 ? 0.1 : 0.1 * (4 - a); }
};

TEST_F(RoadBumpArcTest, BentAndRigidBeams)
{
    const double sA = R * M_PI / 8, sB = R * M_PI / 3; // anchors at 22.5 and 60 degrees
    const int bent = beam(sA, 0), rigid = beam(sB, 1);
    ASSERT_GE(bent, 0);
    ASSERT_GE(rigid, 0);
    ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();
    tRoadEvalHdl h = RoadNewRoadEval(road, ROAD_BUMP_ALL, ROAD_EVAL_NORMAL, "arc");
    // The line holds the arc as cubic pieces, within some 1e-5 m of the circle: on the ramps'
    // slope of 0.1 that is 1e-5 m of height at most.
    const double tol = 1e-5;
    for (double a = 0.13; a < 4; a += 0.31)
        for (double c = -0.9; c < 1; c += 0.3) {
            // Bent: at s = anchor + a and t = c on the arc.
            const double phi = (sA + a) / R;
            EXPECT_NEAR(z(h, (R - c) * std::sin(phi), R - (R - c) * std::cos(phi)), profile(a), tol) << a << " " << c;
            // Rigid: a along the tangent at the anchor, c to its left.
            const double th = sB / R, x = R * std::sin(th), y = R - R * std::cos(th);
            EXPECT_NEAR(z(h, x + a * std::cos(th) - c * std::sin(th), y + a * std::sin(th) + c * std::cos(th)), profile(a),
                        tol)
                << a << " " << c;
        }
    // The rigid beam's s range is that of its four corners on the arc.
    const double th = sB / R, x = R * std::sin(th), y = R - R * std::cos(th);
    double lo = 1e9, hi = -1e9;
    for (auto [a, c] : {std::pair{0.0, -1.0}, {4.0, -1.0}, {4.0, 1.0}, {0.0, 1.0}}) {
        const double px = x + a * std::cos(th) - c * std::sin(th), py = y + a * std::sin(th) + c * std::cos(th);
        const double s = R * std::atan2(px, R - py);
        lo = std::min(lo, s), hi = std::max(hi, s);
    }
    const tRoadBumpObj *b = roadBumpOf(roadGetObjEntry(road, rigid));
    EXPECT_NEAR(b->item.s, lo, 1e-4);
    EXPECT_NEAR(b->item.sEnd, hi, 1e-4);
    RoadDeleteRoadEval(h);
}

} // namespace

namespace {

// A flat Standard crossing at the origin (mouths 10 m from the centre) with a junction link
// from every arm to every other: bumps on a junction link's line act on the junction's surface.
class RoadBumpJunctionTest : public RoadJuncTest {
  protected:
    int C = -1, jl = -1;
    void SetUp() override
    {
        RoadJuncTest::SetUp();
        const int lW = link(-60, 0, -10, 0), lE = link(10, 0, 60, 0), lS = link(0, -60, 0, -10), lN = link(0, 10, 0, 60);
        C = junction(RJT_Simple, 0, 0);
        const int cW = arm(C), cE = arm(C), cS = arm(C), cN = arm(C);
        connect(cW, lW, 1), connect(cE, lE, 0), connect(cS, lS, 1), connect(cN, lN, 0);
        ASSERT_EQ(update(), 0) << lastMsg();
        turns(C, {cW, cE, cS, cN});
        ASSERT_EQ(update(), 0) << lastMsg();
        jl = juncLinks[0]; // west to east
    }
    double z(tRoadEvalHdl h, double x, double y, int *onJunction = nullptr)
    {
        tRoadGeoEvalIn in{x, y, 0, 0, 0};
        tRoadGeoEvalRes res{};
        EXPECT_EQ(RoadGeoEval(h, nullptr, &in, &res), 0) << x << " " << y;
        if (onJunction) *onJunction = res.onJunction;
        return res.xyz[2];
    }
};

TEST_F(RoadBumpJunctionTest, ABeamOnAJunctionLinkRaisesTheJunctionSurface)
{
    ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();
    tRoadEvalHdl h = RoadNewRoadEval(road, ROAD_BUMP_ALL, ROAD_EVAL_NORMAL, "junction");
    std::vector<std::array<double, 3>> grid;
    for (double x = -6; x <= 6; x += 0.7)
        for (double y = -3; y <= 3; y += 0.6) {
            int on = 0;
            grid.push_back({x, y, z(h, x, y, &on)});
            ASSERT_EQ(on, 1) << x << " " << y;
        }
    // A beam across the junction link's line, rigid in x/y about its anchor.
    const int line = RoadJunctionLinkGetRefLineObjId(road, jl);
    ASSERT_GE(line, 0);
    tRoadBump r{};
    r.Beam = tRoadBumpBeam{8, 0, RLR_Node0, ROAD_LATREF_REFLINE, 90, 0.1, 2, 1, 2, 1, 0, nullptr, 1};
    const int b = RoadAddBump(road, line, ROAD_OT_BUMP_BEAM, &r);
    ASSERT_GE(b, 0) << lastMsg();
    ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();
    ASSERT_TRUE(roadObjIdIsValid(road, b));
    RoadResetRoadEval(h, road);
    const tRoadBumpObj *p = roadBumpOf(roadGetObjEntry(road, b));
    const double c = p->k.beam.c, sn = p->k.beam.sn;
    double touched = 0;
    z(h, 0, 0);
    TestAllocs = 0;
    TestCountAllocs = true;
    for (const auto &g : grid) {
        const double dx = g[0] - p->pos[0], dy = g[1] - p->pos[1];
        const double a = c * dx + sn * dy, across = c * dy - sn * dx;
        const double hand = !(a > 0 && a < 4 && std::fabs(across) < 1) ? 0 : a < 1 ? 0.1 * a : a <= 3 ? 0.1 : 0.1 * (4 - a);
        EXPECT_NEAR(z(h, g[0], g[1]) - g[2], hand, 1e-9) << g[0] << " " << g[1];
        touched += hand > 0;
    }
    TestCountAllocs = false;
    if (testAllocCountingWorks()) {
        EXPECT_EQ(TestAllocs.load(), 0);
    }
    EXPECT_GT(touched, 10);
    RoadDeleteRoadEval(h);
}

} // namespace

namespace {

// A Virtual T on a straight northbound link (its arms at s 40 and 60, the side link from the
// west at y 50): a beam on the junction link along the main link acts where the main link's
// surface answers.
class RoadBumpVirtualTest : public RoadJuncTest {
  protected:
    int T = -1, lN = -1;
    std::vector<int> arms;
    void SetUp() override
    {
        RoadJuncTest::SetUp();
        lN = link(0, 10, 0, 110);
        const int lSide = link(-60, 50, -10, 50);
        T = junction(RJT_Virtual, 0, 50);
        const int tSide = arm(T, 0, 2), tSouth = arm(T, 40), tNorth = arm(T, 60);
        connect(tSide, lSide, 1), connect(tSouth, lN, -1), connect(tNorth, lN, -1);
        ASSERT_EQ(update(), 0) << lastMsg();
        arms = {tSide, tSouth, tNorth};
        turns(T, arms);
        ASSERT_EQ(update(), 0) << lastMsg();
    }
};

TEST_F(RoadBumpVirtualTest, ABeamOnTheJunctionLinkActsOnTheMainLink)
{
    // The junction link from the southern to the northern arm runs along the main link.
    int along = -1;
    for (int jl : juncLinks) {
        tRoadJunctionLink rec{};
        ASSERT_EQ(RoadGetJunctionLink(road, jl, &rec), 0);
        if (rec.startArmId == arms[1] && rec.endArmId == arms[2]) along = jl;
    }
    ASSERT_GE(along, 0);
    ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();
    tRoadEvalHdl h = RoadNewRoadEval(road, ROAD_BUMP_ALL, ROAD_EVAL_NORMAL, "virtual");
    auto zAt = [&](double x, double y) {
        tRoadGeoEvalIn in{x, y, 0, 0, 0};
        tRoadGeoEvalRes res{};
        EXPECT_EQ(RoadGeoEval(h, nullptr, &in, &res), 0) << x << " " << y;
        return res.xyz[2];
    };
    const double before = zAt(0.5, 56);
    tRoadBump r{};
    r.Beam = tRoadBumpBeam{5, 0, RLR_Node0, ROAD_LATREF_REFLINE, 0, 0.1, 4, 1, 2, 1, 0, nullptr, 0};
    const int b = RoadAddBump(road, RoadJunctionLinkGetRefLineObjId(road, along), ROAD_OT_BUMP_BEAM, &r);
    ASSERT_GE(b, 0) << lastMsg();
    ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();
    ASSERT_TRUE(roadObjIdIsValid(road, b));
    RoadResetRoadEval(h, road);
    // The beam's plateau lies 1 to 3 m past its anchor, 5 m along the junction link.
    const tRoadBumpObj *p = roadBumpOf(roadGetObjEntry(road, b));
    const double y = p->pos[1] + 2 * p->dir[1], x = p->pos[0] + 2 * p->dir[0];
    EXPECT_NEAR(zAt(x + 0.5, y), before + 0.1, 1e-9);
    RoadDeleteRoadEval(h);
}

} // namespace

namespace {

// A raised profile along the boundary line of an Area junction's arm (two links on one axis, a
// gap of 10 m between them: the straight boundary line joins their right borders) stands on the
// junction's own contour there: its outline is the contour's nodes from its start to its end,
// with their heights, and its band rises on them by its cross-section.
TEST_F(RoadBumpJunctionTest, ARaisedProfileAlongAnAreaJunctionBorderStandsOnItsContour)
{
    double hm[7] = {0, 0, ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE};
    const int w = link(-50, 40, -5, 40), e = link(5, 40, 50, 40);
    const int j = junction(RJT_Extended, 0, 40, hm);
    const int aw = arm(j, 0, 2), ae = arm(j, 0, 3);
    connect(aw, w, 1), connect(ae, e, 0);
    ASSERT_EQ(update(), 0) << lastMsg();
    const tRoadJunctionArmPriv *A = armRec(aw);
    const tRoadRefLinePriv *bl = roadRefLineGet(road, A->bndRefLineId);
    ASSERT_NE(bl, nullptr);
    ASSERT_NEAR(bl->length, 10, 1e-9);
    for (int side : {0, 1}) {
        SCOPED_TRACE(side);
        tRoadBump r{};
        r.RaisedProfile = tRoadBumpRaisedProfile{2, 8, 0, RLR_Node0, RLR_Node0, ROAD_LATREF_REFLINE, side, 0, 0, 0, 0,
                                                 0.3, 0.15, nullptr, 0, 0, nullptr};
        const int id = RoadAddBump(road, A->bndRefLineId, ROAD_OT_BUMP_RAISEDPROFILE, &r);
        ASSERT_GE(id, 0) << lastMsg();
        ASSERT_NO_FATAL_FAILURE(addConstantProfiles(road, id, 1.0, 0.12, 0.15));
        ASSERT_GE(RoadBuilderFinish(road), 0) << lastMsg();
        ASSERT_TRUE(roadObjIdIsValid(road, id)) << lastMsg();
        const tRoadBumpObj *b = roadBumpOf(roadGetObjEntry(road, id));
        const tRoadPolyline *contour = roadJunctionGetJArmPolyline(junc(j), A);
        ASSERT_NE(contour, nullptr);
        const tRoadPolygonalRefLine &o = b->k.raisedp.outline;
        // The contour keeps its nodes where it bends or a transition area ends; the outline
        // holds those within the profile and the profile's ends on it (at s 2 and 8: x -3, 3).
        std::vector<const tRoadPolylineNode *> inner;
        for (int i = 0; i < contour->count; i++)
            if (contour->nodes[i].u > 2 + 1e-6 && contour->nodes[i].u < 8 - 1e-6) inner.push_back(&contour->nodes[i]);
        ASSERT_FALSE(inner.empty());
        ASSERT_EQ(o.count, int(inner.size()) + 2);
        const double y = contour->nodes[0].y;
        EXPECT_NEAR(o.nodes[0].x, -3, 1e-9);
        EXPECT_NEAR(o.nodes[o.count - 1].x, 3, 1e-9);
        for (int i : {0, o.count - 1}) EXPECT_NEAR(o.nodes[i].y, y, 1e-9);
        for (size_t i = 0; i < inner.size(); i++) {
            EXPECT_NEAR(o.nodes[i + 1].x, inner[i]->x, 1e-9) << i;
            EXPECT_NEAR(o.nodes[i + 1].y, inner[i]->y, 1e-9) << i;
            EXPECT_NEAR(o.nodes[i + 1].z, inner[i]->z, 1e-9) << i;
        }
        EXPECT_NEAR(RoadGetBumpLength(road, id), 6, 1e-9);
        // Halfway along, 0.4 m and 1.2 m out to its raised side: the contour's height plus the
        // cross-section.
        const tRoadPolygonalRefLineNode &a = o.nodes[0], &z1 = o.nodes[o.count - 1];
        const double L = std::hypot(z1.x - a.x, z1.y - a.y), lx = -(z1.y - a.y) / L, ly = (z1.x - a.x) / L;
        const double sign = side == 0 ? 1 : -1;
        for (double d : {0.4, 1.2}) {
            const double xy[2] = {0.5 * (a.x + z1.x) + sign * d * lx, y + sign * d * ly};
            double h;
            ASSERT_EQ(RoadObjectXY2Z(road, id, xy, &h, nullptr), 0) << d;
            EXPECT_NEAR(h, a.z + islandSection(d), 1e-9) << d;
        }
        ASSERT_EQ(RoadDeleteBump(road, id), 0);
    }
}

// Off the junction's surface a point of a junction line takes its height from a link whose
// carriageway holds it strictly inside its outer borders. The boundary line of the west arm of an
// Area junction starts at the west link's right border (x -5, y 36.5), where that link ends, and
// reaches the east link's right border 10 m further on: the link and its s/t follow by hand.
TEST_F(RoadBumpJunctionTest, AJunctionLinePointOnALinkTakesTheLinksHeight)
{
    double hm[7] = {0, 0, ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE};
    const int w = link(-50, 40, -5, 40), e = link(5, 40, 50, 40);
    const int j = junction(RJT_Extended, 0, 40, hm);
    const int aw = arm(j, 0, 2), ae = arm(j, 0, 3);
    connect(aw, w, 1), connect(ae, e, 0);
    ASSERT_EQ(update(), 0) << lastMsg();
    const tRoadRefLinePriv *bl = roadRefLineGet(road, armRec(aw)->bndRefLineId);
    ASSERT_NE(bl, nullptr);
    ASSERT_NEAR(bl->start[0], -5, 1e-9);
    ASSERT_NEAR(bl->start[1], 36.5, 1e-9);
    struct {
        double s, t;
        int link;           // -1: on no link
        double linkS, linkT;
    } cases[] = {
        {0, 1, w, 45, -2.5},  // 2.5 m right of the west link's axis at its end
        {0, 6.9, w, 45, 3.4}, // 3.4 m left of it
        {0, 0, -1, 0, 0},     // on the outer border itself
        {0, -0.5, -1, 0, 0},  // beside the carriageway
        {5, 3.5, -1, 0, 0},   // amid the junction, on no link
        {10, 1, e, 0, -2.5},  // at the east link's start
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.s << " " << c.t);
        const double st[2] = {c.s, c.t};
        double xyz[3] = {NAN, NAN, NAN};
        ASSERT_EQ(roadRaisedProfileCheckLinks(road, bl, st, xyz), c.link >= 0 ? 0 : -1);
        if (c.link < 0) continue;
        EXPECT_NEAR(xyz[0], -5 + c.s, 1e-9);
        EXPECT_NEAR(xyz[1], 36.5 + c.t, 1e-9);
        EXPECT_NEAR(xyz[2], linkZ(c.link, c.linkS, c.linkT), 1e-6);
    }
    // A link's own line is no junction line.
    const double st[2] = {10, 0};
    double xyz[3];
    EXPECT_EQ(roadRaisedProfileCheckLinks(road, roadRefLineGet(road, roadLinkGetRefLineId(roadLinkOf(road, w))), st, xyz),
              -1);
}

// Where an Area junction's contour meets a link's border, a raised profile along it stands across
// the corner between that border and the contour's first piece: the bisector of their left
// normals. Around the outer corner of a right-angled junction (the boundary line curves from the
// west link's right border heading east to the north link's right border heading north) the
// contour's pieces are chords of the curve, so this differs from the line's own normal there.
TEST_F(RoadBumpJunctionTest, AProfileOnAnAreaJunctionContourEndsAcrossTheCornerWithTheLinkBorder)
{
    double hm[7] = {0, 0, ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE};
    const int w = link(-50, 40, -5, 40), n = link(0, 45, 0, 90);
    const int j = junction(RJT_Extended, 0, 40, hm);
    const int aw = arm(j, 0, 0), an = arm(j, 0, 0);
    connect(aw, w, 1), connect(an, n, 0);
    ASSERT_EQ(update(), 0) << lastMsg();
    // The boundary line around the outer corner: from (-5, 36.5) to (3.5, 45).
    const tRoadRefLinePriv *bl = nullptr;
    for (int a : {aw, an}) {
        const tRoadRefLinePriv *l = roadRefLineGet(road, armRec(a)->bndRefLineId);
        if (l && std::fabs(l->start[1] - 36.5) < 1e-6) bl = l;
    }
    ASSERT_NE(bl, nullptr);
    ASSERT_NEAR(bl->end[0], 3.5, 1e-6);
    ASSERT_NEAR(bl->end[1], 45, 1e-6);
    tRoadBump r{};
    r.RaisedProfile = tRoadBumpRaisedProfile{0, 0, 0, RLR_Node0, RLR_Node1, ROAD_LATREF_REFLINE, 0, 0, 0, 0, 0,
                                             0.3, 0.15, nullptr, 0, 0, nullptr};
    const int id = RoadAddBump(road, bl->id, ROAD_OT_BUMP_RAISEDPROFILE, &r);
    ASSERT_GE(id, 0) << lastMsg();
    ASSERT_NO_FATAL_FAILURE(addConstantProfiles(road, id, 0.5, 0.12, 0.15));
    ASSERT_GE(RoadBuilderFinish(road), 0) << lastMsg();
    ASSERT_TRUE(roadObjIdIsValid(road, id)) << lastMsg();
    const tRoadPolygonalRefLine &o = roadBumpOf(roadGetObjEntry(road, id))->k.raisedp.outline;
    ASSERT_GE(o.count, 3);
    const auto leftOf = [](double dx, double dy, double out[2]) {
        const double l = std::hypot(dx, dy);
        out[0] = -dy / l, out[1] = dx / l;
    };
    struct {
        int node, other;
        double border[2]; // the link border's direction there, along the contour
    } ends[] = {{0, 1, {1, 0}}, {o.count - 1, o.count - 2, {0, 1}}};
    for (const auto &c : ends) {
        SCOPED_TRACE(c.node);
        const tRoadPolygonalRefLineNode &a = o.nodes[c.node], &b = o.nodes[c.other];
        const double sgn = c.node == 0 ? 1 : -1; // the end piece in the contour's direction
        double nb[2], np[2];
        leftOf(c.border[0], c.border[1], nb);
        leftOf(sgn * (b.x - a.x), sgn * (b.y - a.y), np);
        const double want[2] = {nb[0] + np[0], nb[1] + np[1]}, len = std::hypot(want[0], want[1]);
        EXPECT_NEAR(a.bx, want[0] / len, 1e-9);
        EXPECT_NEAR(a.by, want[1] / len, 1e-9);
        // The line's normal (the border's, the line leaving it tangentially) lies half the
        // chord's turn away: more than a tenth of a degree here.
        EXPECT_GT(std::acos(std::min(1.0, a.bx * nb[0] + a.by * nb[1])), 0.1 * M_PI / 180);
    }
    ASSERT_EQ(RoadDeleteBump(road, id), 0);
}

// Along a junction link's line a raised profile bound to a lane border follows that border at
// every sample: the west-east junction link's left lane widens from 3.5 to 5.5 over its 20 m, so
// the outline runs on the straight y = 3.5 + 0.1·(x + 10), not at the start's offset.
TEST_F(RoadBumpJunctionTest, AProfileAlongAJunctionLinkFollowsItsLaneBorder)
{
    const int line = RoadJunctionLinkGetRefLineObjId(road, jl);
    int *ls = nullptr;
    ASSERT_EQ(RoadGetLaneSectionObjIds(road, jl, &ls), 1);
    int *lanes = nullptr;
    ASSERT_EQ(RoadGetLaneObjIds(road, ls[0], 0, &lanes), 1);
    const tRoadLane wide{3.5, 5.5, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
    ASSERT_EQ(RoadSetLane(road, lanes[0], &wide), 0) << lastMsg();
    free(lanes), free(ls);
    ASSERT_EQ(update(), 0) << lastMsg();
    tRoadBump r{};
    r.RaisedProfile = tRoadBumpRaisedProfile{2, 18, 0, RLR_Node0, RLR_Node0, 1, 0, 0, 0, 0, 0,
                                             0.3, 0.15, nullptr, 0, 0, nullptr};
    const int id = RoadAddBump(road, line, ROAD_OT_BUMP_RAISEDPROFILE, &r);
    ASSERT_GE(id, 0) << lastMsg();
    ASSERT_NO_FATAL_FAILURE(addConstantProfiles(road, id, 0.5, 0.12, 0.15));
    ASSERT_GE(RoadBuilderFinish(road), 0) << lastMsg();
    ASSERT_TRUE(roadObjIdIsValid(road, id)) << lastMsg();
    const tRoadPolygonalRefLine &o = roadBumpOf(roadGetObjEntry(road, id))->k.raisedp.outline;
    ASSERT_GE(o.count, 2);
    EXPECT_NEAR(o.nodes[0].x, -8, 1e-6);
    EXPECT_NEAR(o.nodes[o.count - 1].x, 8, 1e-6);
    for (int i = 0; i < o.count; i++) EXPECT_NEAR(o.nodes[i].y, 3.5 + 0.1 * (o.nodes[i].x + 10), 1e-6) << i;
    ASSERT_EQ(RoadDeleteBump(road, id), 0);
}

TEST_F(RoadBumpJunctionTest, JunctionLinesRefuseTouchingProfilesAndOpenCRGPatches)
{
    const int line = RoadJunctionLinkGetRefLineObjId(road, jl);
    tRoadBump r{};
    double zs[1] = {0.1}, dts[1] = {0.5};
    r.LatProfile = tRoadBumpLatProfile{0, 5, 0, RLR_Node0, RLR_Node0, 1, 0, 1, 1, zs, dts, 0, 0, 2, 2, 0, nullptr};
    ASSERT_GE(RoadAddBump(road, line, ROAD_OT_BUMP_LATPROFILE, &r), 0) << lastMsg();
    r.LatProfile.s0 = 5, r.LatProfile.s1 = 10; // only touches the first
    EXPECT_EQ(RoadAddBump(road, line, ROAD_OT_BUMP_LATPROFILE, &r), -1);
    EXPECT_EQ(lastMsg(), "Setting lateral profile - Extent of lateral profile cuts other Object");
    r.LatProfile.latRef = -1; // the other side is free
    EXPECT_GE(RoadAddBump(road, line, ROAD_OT_BUMP_LATPROFILE, &r), 0) << lastMsg();

    // An OpenCRG patch is read, then refused: only links carry them.
    struct tRestore {
        const tRoadBumpOpenCRGServices saved = RoadBump_OpenCRG;
        ~tRestore() { RoadBump_OpenCRG = saved; }
    } restore;
    static int opened, released;
    opened = released = 0;
    RoadBump_OpenCRG = tRoadBumpOpenCRGServices{};
    RoadBump_OpenCRG.FileOpen = [](tRoadInst *, const char *, void **file) {
        opened++;
        *file = &opened;
        return 0;
    };
    RoadBump_OpenCRG.FileRelease = [](tRoadInst *, void *) { released++; };
    r.OpenCRG = tRoadBumpOpenCRG{const_cast<char *>("patch.crg"), 2, 0, RLR_Node0, ROAD_LATREF_REFLINE, 0, 3, 0, 0, 4,
                                 4, 0, 1, 0, 0, 0};
    EXPECT_EQ(RoadAddBump(road, line, ROAD_OT_BUMP_OPENCRG, &r), -1);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(released, 1);
}

} // namespace

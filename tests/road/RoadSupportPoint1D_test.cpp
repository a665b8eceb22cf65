// 1D support-point profiles and 1D node profiles on their carriers: a global reference line
// (elevation of the line through its update) and a stand-in raised-profile bump whose width
// profile must not go negative. Completeness of the ends, points at one place or outside, pieces
// of every kind and splines through smooth runs, reversal, the public API's refusals, and the
// road-file form written and read back.
#include "infofile/Info.h"
#include "road/network/RoadNode1D.h"
#include "road/geometry/RoadRefLine.h"
#include "road/network/RoadSupportPoint1D.h"
#include "tests/road/RoadNetFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// A raised-profile bump as its profiles see it: three profile slots and a length.
struct tBumpStandIn {
    // A slot holds the id of the profile hung on it, or -1 when there is none. The road code gets
    // the address of a slot through the carrier, so adding a profile writes its id here and
    // deleting it puts -1 back.
    int slot[3] = {-1, -1, -1};
    // The expected numbers below rest on this 100: a point at offset 0 from RLR_Node1 lies at s =
    // 100, and one at offset 30 from there at s = 70.
    double length = 100;
};

class RoadSupportPoint1DTest : public RoadNetTest {
  protected:
    tBumpStandIn bump;
    // Ids of the two carriers, valid only after SetUp; tests hang profiles on them instead of
    // creating objects of their own.
    int bumpId = -1, line = -1;
    void SetUp() override
    {
        RoadNetTest::SetUp();
        const tRoadProfileCarrier c = {
            nullptr,
            [](tRoadInst *, tRoadObjEntry *e, int i) {
                return i >= 0 && i < 3 ? &static_cast<tBumpStandIn *>(e->Record)->slot[i] : nullptr;
            },
            [](tRoadInst *, tRoadObjEntry *e) { return static_cast<tBumpStandIn *>(e->Record)->length; }};
        roadProfileRegisterCarrier(ROAD_OT_BUMP_RAISEDPROFILE, &c);
        bumpId = roadAddObject(road, -1, ROAD_OT_BUMP_RAISEDPROFILE, &bump, -1);
        tRoadRefLine rec{{0, 0, 0}, {100, 0, 0}, 0, 0, 0, 0, -1, -1};
        line = RoadAddRefLine(road, -1, &rec);
        tRoadSegment seg{};
        seg.kind = RST_Straight;
        // The single straight is 100 long, so profiles on the line span s = 0..100, the same range
        // as on the bump.
        seg.p[0] = 100;
        EXPECT_GE(RoadAddSegment(road, line, &seg, -1), 0);
    }
    // The line's heights (a global line needs them) and its length, before profiles go on it.
    void flatLine()
    {
        // An ASSERT in this helper leaves only the helper: the failure is recorded, but the
        // calling test runs on. NodeProfileOfAGlobalLine must not call it, since a line refuses a
        // second node profile.
        tRoadNode1DProfile flat{RNI_Smooth, 0, 0, 0, 0, 0};
        ASSERT_GE(RoadAddNode1DProfile(road, line, 0, &flat), 0);
        ASSERT_EQ(roadUpdate(road, 20), 0) << lastMsg();
    }
    // The order matters: the profiles are deleted while the road and the carrier callbacks still
    // exist, because deletion resets the slot through them. The registration takes no road
    // instance, so it is withdrawn separately at the end.
    void TearDown() override
    {
        // The bump's profiles go with it, as a bump's deletion takes them.
        for (int id : bump.slot)
            if (id >= 0) RoadDeleteSupportPoint1DProfile(road, id);
        RoadNetTest::TearDown();
        roadProfileRegisterCarrier(ROAD_OT_BUMP_RAISEDPROFILE, nullptr);
    }
    // Adds a point and returns its id, or a negative value when it is refused. The offset counts
    // from the end named by lonRef, and ROAD_UNSET_VALUE leaves a value or gradient open. The
    // curve follows only at the next profile update.
    int point(int profile, double offset, int lonRef, double value, double gradient, int kind)
    {
        tRoadSupportPoint1D p{offset, lonRef, value, gradient, 0, 0, kind};
        return RoadAddSupportPoint1D(road, profile, &p, -1);
    }
    // The cast is unchecked, so the id must belong to an existing support point profile. Tests
    // call this afresh each time, which matters after a profile has been deleted and read back.
    tRoadSupportPoint1DProfilePriv *prof(int id) const
    {
        return static_cast<tRoadSupportPoint1DProfilePriv *>(roadGetObjEntry(road, id)->Record);
    }
    // Evaluates the pieces as the last update left them, so a changed point needs an update first.
    // Starting from NAN makes a failed evaluation also fail the caller's EXPECT_NEAR.
    double value(int id, double s, double *g = nullptr)
    {
        double v = NAN;
        EXPECT_EQ(roadSupportPoint1DProfileGetValueAndGradient(prof(id), s, &v, g), 0) << s;
        return v;
    }
};

TEST_F(RoadSupportPoint1DTest, EndsMustExistAndPointsStayInside)
{
    flatLine();
    tRoadSupportPoint1DProfile rec{0};
    const int p = RoadAddSupportPoint1DProfile(road, line, 0, &rec);
    ASSERT_GE(p, 0);
    // A second add on the same carrier is no error here: it hands back the existing id with a
    // warning, whereas a second node profile gives -1.
    EXPECT_EQ(RoadAddSupportPoint1DProfile(road, line, 0, &rec), p);
    EXPECT_EQ(lastCode(), ROAD_ERR_WARNING);
    const int start = point(p, 0, RLR_Node0, 1, ROAD_UNSET_VALUE, ROAD_SP1D_LINEAR);
    EXPECT_EQ(RoadSupportPoint1DIsStartOrEndElement(road, start), 1);
    EXPECT_EQ(roadUpdateSupportPoint1DProfile(road, prof(p)), -1);
    EXPECT_EQ(lastMsg(), "Support point profile " + std::to_string(p) +
                             " ignored - missing point at end (s=0.0, lonR=RLR_Node1)");
    const int end = point(p, 0, RLR_Node1, 3, ROAD_UNSET_VALUE, ROAD_SP1D_LINEAR);
    const int second = point(p, 0, RLR_Node0, 2, ROAD_UNSET_VALUE, ROAD_SP1D_LINEAR); // not a start point
    EXPECT_EQ(RoadSupportPoint1DIsStartOrEndElement(road, second), 0);
    const int beyond = point(p, 100.5, RLR_Node0, 7, ROAD_UNSET_VALUE, ROAD_SP1D_LINEAR);
    // The update tidies the list before computing: the point at 100.5 lies past the end and is
    // deleted, and of the two at s = 0 the start point keeps its id while the other goes.
    ASSERT_EQ(roadUpdateSupportPoint1DProfile(road, prof(p)), 0);
    EXPECT_EQ(RoadGetObjectType(road, beyond), -1);
    EXPECT_EQ(RoadGetObjectType(road, second), -1);
    EXPECT_EQ(RoadGetObjectType(road, start), ROAD_OT_SUPPORTPOINT1D);
    EXPECT_NEAR(value(p, 0), 2, 1e-12); // the start point took the second one's values
    // One linear piece is left, from 2 at s = 0 to 3 at s = 100, hence 2.5 halfway.
    EXPECT_NEAR(value(p, 50), 2.5, 1e-12);
    EXPECT_NEAR(value(p, 100), 3, 1e-12);
    // The lookup names the point whose piece covers s. The only piece begins at the start point,
    // so even s = 100 gives that one and not the end point.
    EXPECT_EQ(RoadSupportPoint1DProfileGetPointObjId(road, p, 100), start);
    EXPECT_EQ(RoadSupportPoint1DProfileGetPointObjId(road, p, 101), -1);
    EXPECT_EQ(lastMsg(), "Failed to get support point of profile " + std::to_string(p) +
                             " at s=101 - s not in profile range [0.0..100]");
    // The ends do not move; their values do.
    tRoadSupportPoint1D r{5, RLR_Node0, 1, ROAD_UNSET_VALUE, 0, 0, ROAD_SP1D_LINEAR};
    EXPECT_EQ(RoadSetSupportPoint1D(road, start, &r, -1), -1);
    EXPECT_EQ(lastMsg(), "Setting one-dimensional support point " + std::to_string(start) +
                             " ignored - position of point at start must not be changed");
    r.offset = 0;
    r.value = 4;
    EXPECT_EQ(RoadSetSupportPoint1D(road, start, &r, -1), 0);
    ASSERT_EQ(roadUpdateSupportPoint1DProfile(road, prof(p)), 0);
    // With the start raised to 4 and the end still 3, the middle is (4 + 3) / 2 = 3.5.
    EXPECT_NEAR(value(p, 50), 3.5, 1e-12);
    (void)end;
}

TEST_F(RoadSupportPoint1DTest, WidthsMustNotGoNegative)
{
    tRoadSupportPoint1DProfile rec{0};
    const int w = RoadAddSupportPoint1DProfile(road, bumpId, 0, &rec);
    ASSERT_GE(w, 0);
    EXPECT_EQ(bump.slot[0], w);
    // The object count is kept to show that a refused point leaves no half-made object behind.
    const int nObj = road->Obj.nObj;
    EXPECT_EQ(point(w, 20, RLR_Node0, -0.1, ROAD_UNSET_VALUE, ROAD_SP1D_SMOOTH), -1);
    EXPECT_EQ(lastCode(), -10);
    EXPECT_EQ(lastMsg(), "Adding one-dimensional support point - negative value for first coefficient (-0.1) is not allowed");
    EXPECT_EQ(road->Obj.nObj, nObj);
    // Slot 0 refuses a negative value, but an unset one passes.
    EXPECT_GE(point(w, 20, RLR_Node0, ROAD_UNSET_VALUE, 0.1, ROAD_SP1D_SMOOTH), 0);
    // Heights may be negative; a fourth slot does not exist.
    const int h = RoadAddSupportPoint1DProfile(road, bumpId, 1, &rec);
    EXPECT_GE(point(h, 20, RLR_Node0, -0.1, ROAD_UNSET_VALUE, ROAD_SP1D_SMOOTH), 0);
    EXPECT_EQ(RoadAddSupportPoint1DProfile(road, bumpId, 3, &rec), -1);
    EXPECT_EQ(lastMsg(), "Adding one-dimensional support point profile to raised profile " + std::to_string(bumpId) +
                             " - invalid addParam '3'");
    RoadDeleteSupportPoint1DProfile(road, w);
    EXPECT_EQ(bump.slot[0], -1);
}

TEST_F(RoadSupportPoint1DTest, PiecesRunsAndReversal)
{
    tRoadSupportPoint1DProfile rec{0};
    const int p = RoadAddSupportPoint1DProfile(road, bumpId, 2, &rec);
    // A step point followed by a point of value 2: 2 over its piece.
    point(p, 0, RLR_Node0, 1, ROAD_UNSET_VALUE, ROAD_SP1D_STEP);
    point(p, 30, RLR_Node0, 2, ROAD_UNSET_VALUE, ROAD_SP1D_CONSTANT);
    // The last piece falls from 5 to 3 over 40, a slope of -2 / 40 = -0.05, and gives 4 at s = 80.
    // The gradient 0.25 has no effect on this linear piece; it is merely stored, and reversal
    // flips its sign.
    point(p, 60, RLR_Node0, 5, 0.25, ROAD_SP1D_LINEAR);
    point(p, 0, RLR_Node1, 3, ROAD_UNSET_VALUE, ROAD_SP1D_SMOOTH);
    ASSERT_EQ(roadUpdateSupportPoint1DProfile(road, prof(p)), 0);
    EXPECT_NEAR(value(p, 10), 2, 1e-12);
    EXPECT_NEAR(value(p, 45), 2, 1e-12);
    EXPECT_NEAR(value(p, 80), 4, 1e-12);
    double g;
    value(p, 100, &g);
    EXPECT_NEAR(g, -0.05, 1e-12); // the last point holds the end of the piece before it
    // Reversed on its 100 m carrier: the point 30 from the start lies 30 from the end.
    ASSERT_EQ(roadSupportPoint1DProfileReverse(road, prof(p)), 0);
    ASSERT_EQ(roadUpdateSupportPoint1DProfile(road, prof(p)), 0);
    // Reversal maps s to 100 - s, so 20, 55 and 90 must give what 80, 45 and 10 gave before.
    EXPECT_NEAR(value(p, 20), 4, 1e-12);
    EXPECT_NEAR(value(p, 55), 2, 1e-12);
    EXPECT_NEAR(value(p, 90), 2, 1e-12);
    // The list is ordered by s. After reversal the points lie at 0, 40, 70 and 100, so index 2 is
    // the one formerly at 30 and index 1 the one formerly at 60.
    const tRoadSupportPoint1DPriv *at70 = reinterpret_cast<tRoadSupportPoint1DPriv *>(prof(p)->points.Elem[2]);
    EXPECT_NEAR(at70->s0, 70, 1e-12);
    EXPECT_EQ(at70->lonRef, RLR_Node1);
    EXPECT_EQ(at70->kind, ROAD_SP1D_CONSTANT); // the step piece, seen backwards
    EXPECT_NEAR(reinterpret_cast<tRoadSupportPoint1DPriv *>(prof(p)->points.Elem[1])->gradient, -0.25, 0);
    // Only the inner points go; the two ends stay, as a profile cannot be updated without them.
    ASSERT_EQ(RoadSupportPoint1DProfileDeletePoints(road, p), 0);
    EXPECT_EQ(prof(p)->points.nElem, 2);

    // Smooth points without gradients: one spline, interpolating, or smoothing with six points.
    const auto f = [](double x) { return std::sin(x / 15); };
    // n counts the ends too: 4 means two inner points, 6 means four.
    for (int n : {4, 6}) {
        for (double smooth : {0.0, 0.5}) {
            rec.smooth = smooth;
            RoadSetSupportPoint1DProfile(road, p, &rec);
            RoadSupportPoint1DProfileDeletePoints(road, p);
            int *ids = nullptr;
            ASSERT_EQ(RoadSupportPoint1DProfileGetPointObjIds(road, p, &ids), 2);
            for (int i = 0; i < 2; i++) {
                // Both ends are reset to smooth with an open gradient, so that no kind or gradient
                // left from the earlier steps breaks the run. They are set, not added, because
                // another point at the same place would be merged away.
                tRoadSupportPoint1D r{0, i == 0 ? RLR_Node0 : RLR_Node1, f(i * 100.0), ROAD_UNSET_VALUE, 0, 0,
                                      ROAD_SP1D_SMOOTH};
                ASSERT_EQ(RoadSetSupportPoint1D(road, ids[i], &r, -1), 0);
            }
            // The id array was allocated by the call above and belongs to the caller.
            free(ids);
            for (double x : n == 4 ? std::vector<double>{35, 80} : std::vector<double>{15, 35, 50, 80})
                point(p, x, RLR_Node0, f(x), ROAD_UNSET_VALUE, ROAD_SP1D_SMOOTH);
            ASSERT_EQ(roadUpdateSupportPoint1DProfile(road, prof(p)), 0);
            const tRoadNodeList &l = prof(p)->points;
            double dev = 0;
            // Inner points only, since each check compares a point with the piece before it.
            for (int i = 1; i + 1 < l.nElem; i++) {
                const auto *a = reinterpret_cast<const tRoadSupportPoint1DPriv *>(l.Elem[i - 1]);
                const auto *b = reinterpret_cast<const tRoadSupportPoint1DPriv *>(l.Elem[i]);
                // With pieces of the form a + b*ds + c*ds^2 + d*ds^3, the second derivative at the
                // start of a piece is 2c; it must equal that at the end of the previous piece.
                EXPECT_NEAR(roadCubicPolyDeriv2(a->p, a->length), 2 * b->p.c, 1e-9); // a spline
                dev = std::max(dev, std::fabs(value(p, b->s0) - b->value));
            }
            // Smoothing shows only with six points: with four the curve still meets every value
            // although smooth is 0.5.
            if (smooth == 0 || n == 4)
                EXPECT_LT(dev, 1e-9) << n << " " << smooth;
            else
                EXPECT_GT(dev, 1e-4) << n << " " << smooth;
        }
    }
}

// The node profile of a global line gives the line its heights through the line's update.
TEST_F(RoadSupportPoint1DTest, NodeProfileOfAGlobalLine)
{
    tRoadNode1DProfile rec{RNI_Smooth, 2, 0.1, 5, -0.05, 0};
    const int prof = RoadAddNode1DProfile(road, line, 0, &rec);
    ASSERT_GE(prof, 0);
    EXPECT_EQ(RoadGetRefLineNode1DProfile(road, line), prof);
    EXPECT_EQ(RoadAddNode1DProfile(road, line, 0, &rec), -1);
    EXPECT_EQ(lastMsg(), "Adding profile - parent's profile is already defined");
    ASSERT_EQ(roadUpdate(road, 20), 0) << lastMsg();
    const tRoadRefLinePriv *l = roadRefLineGet(road, line);
    // No nodes: one Hermite piece between the ends.
    for (double s : {0.0, 30.0, 100.0}) {
        const double x = s / 100;
        // The end gradients are scaled by the length, 0.1 * 100 = 10 and -0.05 * 100 = -5. At s =
        // 30 this gives 1.568 + 1.47 + 1.08 + 0.315 = 4.433.
        const double h = 2 * (2 * x * x * x - 3 * x * x + 1) + 10 * (x * x * x - 2 * x * x + x) +
                         5 * (-2 * x * x * x + 3 * x * x) - 5 * (x * x * x - x * x);
        // The point is taken 3 to the side of the line to show that height does not depend on the
        // lateral coordinate, hence dzdt is 0.
        const double st[2] = {s, 3};
        double z, dzdt;
        ASSERT_EQ(roadRefLineCalcZ(road, l, st, &z, nullptr, &dzdt), 0);
        EXPECT_NEAR(z, h, 1e-12) << s;
        EXPECT_EQ(dzdt, 0);
    }
    // The update also writes the profile's end heights into the line's own end points.
    EXPECT_NEAR(l->start[2], 2, 1e-12);
    EXPECT_NEAR(l->end[2], 5, 1e-12);
    // An inner node splits the single piece, and the curve must pass through its height of 7 at s
    // = 40.
    tRoadNode1D n{40, 7, 0, 0, 0, RLR_Node0, RNI_Smooth};
    ASSERT_GE(RoadAddNode1D(road, prof, &n), 0);
    ASSERT_EQ(roadUpdate(road, 20), 0);
    const double st[2] = {40, 0};
    double z;
    roadRefLineCalcZ(road, l, st, &z, nullptr, nullptr);
    EXPECT_NEAR(z, 7, 1e-12);
    ASSERT_EQ(RoadDeleteNode1DProfile(road, prof), 0);
    EXPECT_EQ(RoadGetObjectType(road, prof), ROAD_OT_NODE1DPROFILE); // emptied, not gone
    // The reference line of a link is not a global one and so takes no node profile of this kind.
    const int link = straightLink(10);
    EXPECT_EQ(RoadAddNode1DProfile(road, RoadGetLinkRefLineObjId(road, link), 0, &rec), -1);
    EXPECT_EQ(lastMsg(), "Adding profile - Cannot add node1DProfile to non global refline");
}

TEST_F(RoadSupportPoint1DTest, RoadFileFormRoundTrip)
{
    tRoadSupportPoint1DProfile rec{0.25};
    const int p = RoadAddSupportPoint1DProfile(road, bumpId, 1, &rec);
    point(p, 0, RLR_Node0, 0.1, ROAD_UNSET_VALUE, ROAD_SP1D_SMOOTH);
    point(p, 40, RLR_Node0, 0.3, 0.01, ROAD_SP1D_LINEAR);
    point(p, 0, RLR_Node1, 0.2, ROAD_UNSET_VALUE, ROAD_SP1D_SMOOTH);
    ASSERT_EQ(roadUpdateSupportPoint1DProfile(road, prof(p)), 0);
    tInfo *inf = InfoNew();
    ASSERT_EQ(roadWriteSupportPoint1DProfile(road, inf, "Bump.0.Height", prof(p)), 0);
    // Deleting the profile first frees both slot 1 and the id, so what is checked below can only
    // come from the Info.
    RoadDeleteSupportPoint1DProfile(road, p);
    ASSERT_EQ(roadReadSupportPoint1DProfile(road, inf, "Bump.0.Height", bumpId, 1), 0);
    ASSERT_EQ(bump.slot[1], p); // under its own id again
    EXPECT_EQ(prof(p)->smooth, 0.25);
    ASSERT_EQ(prof(p)->points.nElem, 3);
    ASSERT_EQ(roadUpdateSupportPoint1DProfile(road, prof(p)), 0);
    // The linear piece runs from 0.3 at 40 to 0.2 at 100; 30 of its 60 gives 0.25.
    EXPECT_NEAR(value(p, 70), 0.3 + (0.2 - 0.3) * 30 / 60, 1e-12);
    // Nothing was written under this key, and the read reports that with -32.
    EXPECT_EQ(roadReadSupportPoint1DProfile(road, inf, "Bump.0.Width", bumpId, 0), -32);
    InfoDelete(inf);
}

} // namespace

// OpenCRG surfaces on a link and their heights in the point query, worked out by hand on a grid
// of heights 10·i + j (i along u in 2 m steps, j across v in 1 m steps from -1.5 m): nodes, cell
// centres and transition bands for every data and interpolation mode, the gradient of the grid,
// the mirror of a surface laid backwards, the same grid laid by three placements, and the mode
// check, range limits, list order and parameters of the surface objects.
#include "road/objects/RoadOpenCRG.h"

#include "road/core/RoadError.h"
#include "road/eval/RoadEval.h"
#include "road/eval/RoadEval_Internal.h"
#include "road/eval/RoadOpenCRGEval.h"
#include "road/file/RoadFileConvert.h"
#include "road/network/RoadJunction.h"
#include "road/objects/RoadBump.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/road/RoadEvalFixture.h"
#include "tests/road/RoadOpenCRGFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double Z0 = 10; // height of the flat link

class RoadOpenCRGSurfaceTest : public RoadOpenCRGTestT<RoadEvalTest> {
  protected:
    int lk = -1;
    std::string gridName;

    // The grid: nU records of 10 i + j over v = -1.5, -0.5, 0.5, 1.5, u increment 2 m.
    std::string grid(int nU = 5)
    {
        std::vector<std::vector<double>> r;
        for (int i = 0; i < nU; i++) r.push_back({10.0 * i, 10.0 * i + 1, 10.0 * i + 2, 10.0 * i + 3});
        return crg("reference_line_increment = 2\n", "#:LRFI\n" + lsAt({-1.5, -0.5, 0.5, 1.5}), textRecords(r));
    }
    // A flat straight link of 100 m along x at height Z0, lanes 3.5 m on each side.
    void flatLink()
    {
        lk = link(0, 0, Z0, 0);
        segment(lk, RST_Straight, 100);
        const int ls = RoadAddLaneSection(road, lk, std::data({tRoadLaneSection{0}}));
        tRoadLane a{3.5, 3.5, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
        ASSERT_GE(RoadAddLane(road, ls, ROAD_SIDE_LEFT, &a, -1), 0);
        ASSERT_GE(RoadAddLane(road, ls, ROAD_SIDE_RIGHT, &a, -1), 0);
        gridName = write("grid.crg", grid());
    }
    static tRoadOpenCRG surface(std::string &name, int dataMode, int interp, double s = 20)
    {
        tRoadOpenCRG r{};
        r.FName = name.data();
        r.s = s, r.sRef = RLR_Node0, r.tRef = 100;
        r.dataMode = dataMode, r.interpMode = interp;
        r.csMode = ROCRGCS_Local, r.clMode = ROCRGCL_Follow;
        r.extStart = r.extEnd = 2;
        r.marginLeft = r.marginRight = 1;
        return r;
    }
    int add(tRoadOpenCRG r)
    {
        const int id = RoadAddOpenCRG(road, lk, &r);
        EXPECT_GE(id, 0) << allMsgs();
        return id;
    }
    // Height of the point query at x/y, NAN when it fails.
    double z(tRoadEvalHdl h, double x, double y, tRoadGeoEvalRes *out = nullptr)
    {
        tRoadGeoEvalIn in{x, y, 0, 0, 0};
        tRoadGeoEvalRes r{};
        if (RoadGeoEval(h, "test", &in, &r) != 0) return NAN;
        if (out) *out = r;
        return r.xyz[2];
    }
};

// ---- heights by hand ----

struct tPoint {
    const char *what;
    int dataMode, interp;
    double u, v;   // file coordinates; the point is (20 + u, v) on the link
    double zHand;  // by hand
    int nU = 5;    // records of the grid
};

TEST_F(RoadOpenCRGSurfaceTest, HeightsByModeAtNodesCellCentresAndBands)
{
    ASSERT_NO_FATAL_FAILURE(flatLink());
    // Grid g(u, v) = 5 u + (v + 1.5) on the nodes, linear: the bicubic reproduces it inside.
    // Data mode 4 takes away the reference column (the last, v = 1.5: 10 i + 3 = 5 u + 3).
    // Transition bands (2 m long in u, 1 m wide in v) run from the edge value e to the road
    // height a by a + (e - a)(tau/2 + 3 tau²/2 - tau³), tau 1 at the edge, 0 at the outer end.
    const auto band = [](double e, double a, double tau) { return a + (e - a) * (tau / 2 + 1.5 * tau * tau - tau * tau * tau); };
    const tPoint pts[] = {
        {"bicubic, between two v nodes", 0, 0, 4, 0, 21.5},
        {"bilinear, between two v nodes", 0, 1, 4, 0, 21.5},
        {"lower node", 0, 2, 4, 0, 21},
        {"upper node", 0, 3, 4, 0, 32},
        {"upper node at the last v sample", 0, 3, 4, 1.5, 33},
        {"bilinear cell centre", 0, 1, 3, 0, 16.5},
        {"bicubic cell centre", 0, 0, 3, 0, 16.5},
        {"bicubic node", 0, 0, 6, 0.5, 32},
        {"add to road: node", 3, 1, 2, -0.5, Z0 + 11},
        {"add to road: cell centre", 3, 1, 5, 1, Z0 + 27.5},
        // Nine records: the profile's end slopes come from straight lines through five samples
        // each, here the column's own slope 5, and its spline is the straight line itself.
        {"add relative: the centre column is taken away", 4, 1, 4, 0, Z0 + 21.5 - 23, 9},
        {"add relative: between records", 4, 1, 5, -1.5, Z0 + 25 - 28, 9},
        {"add relative: between records, bicubic", 4, 0, 11, 0.5, Z0 + 55 + 2 - 58, 9},
        {"replace: halfway through the band after the end", 0, 1, 9, 0, 0.5 * (41.5 + Z0)},
        {"replace: outer end of the band after the end", 0, 1, 10, 0, Z0},
        {"add: a quarter into the band before the start", 3, 1, -1.5, 1, band(Z0 + 2.5, Z0, 0.25)},
        {"replace: band on the left, 0.3 m out", 0, 1, 4, 1.8, band(23, Z0, 0.7)},
        {"replace: corner band", 0, 1, 9, -2, NAN},
    };
    for (const tPoint &p : pts) {
        SCOPED_TRACE(p.what);
        std::string name = p.nU == 5 ? gridName : write("grid" + std::to_string(p.nU) + ".crg", grid(p.nU));
        const int id = add(surface(name, p.dataMode, p.interp));
        finish();
        tRoadEvalHdl h = handle(1, 0x401);
        double zHand = p.zHand;
        if (std::isnan(zHand)) {
            // Both directions fade: tau 0.5 in u (1 m of 2), 0.5 in v (0.5 m of 1), edge value
            // g(8, -1.5) = 40; the 4×4 array is a outside the inner quarter.
            const double g = 0.5 / 2 + 1.5 * 0.25 - 0.125;
            zHand = Z0 + (40 - Z0) * g * g;
            EXPECT_NEAR(z(h, 20 + 9, -2), zHand, 1e-9);
        } else {
            EXPECT_NEAR(z(h, 20 + p.u, p.v), zHand, 1e-9);
        }
        ASSERT_EQ(RoadDeleteOpenCRG(road, id), 0);
    }
}

TEST_F(RoadOpenCRGSurfaceTest, BeyondTheBandsTheRoadStaysAndTheHitFlagFalls)
{
    ASSERT_NO_FATAL_FAILURE(flatLink());
    add(surface(gridName, ROCRGDM_ReplaceByGrid, 1));
    finish();
    tRoadEvalHdl h = handle(1, 0x401);
    EXPECT_NEAR(z(h, 20 + 4, 0), 21.5, 1e-9);
    EXPECT_EQ(h->crgHit, 1);
    // One centimetre past the outer end of the band after the end: the plain road.
    EXPECT_NEAR(z(h, 20 + 10.01, 0), Z0, 1e-9);
    EXPECT_EQ(h->crgHit, 0);
    EXPECT_NEAR(z(h, 20 + 4, 2.51), Z0, 1e-9);
    EXPECT_NEAR(z(h, 50, 0), Z0, 1e-9);
}

// The gradient of g = 5 u + v + const inside a cell: dz/dx 5, dz/dy 1, and the normal
// (-5, -1, 1)/|..| of the point query.
TEST_F(RoadOpenCRGSurfaceTest, GradientOfTheGridGivesTheNormal)
{
    ASSERT_NO_FATAL_FAILURE(flatLink());
    add(surface(gridName, ROCRGDM_ReplaceByGrid, 1));
    finish();
    tRoadEvalHdl h = handle(1, 0x401);
    tRoadGeoEvalRes r{};
    z(h, 20 + 3.3, 0.2, &r);
    const double n = std::sqrt(5.0 * 5 + 1 + 1);
    EXPECT_NEAR(r.nuv[0], -5 / n, 1e-9);
    EXPECT_NEAR(r.nuv[1], -1 / n, 1e-9);
    EXPECT_NEAR(r.nuv[2], 1 / n, 1e-9);
}

// Laid backwards (angle 180) from s = 40, the grid is the mirror of the one laid forwards from
// s = 0: u runs against s and v against t.
TEST_F(RoadOpenCRGSurfaceTest, BackwardsSurfaceIsTheMirror)
{
    ASSERT_NO_FATAL_FAILURE(flatLink());
    tRoadOpenCRG fwd = surface(gridName, ROCRGDM_AddToRoad, 0, 0);
    tRoadOpenCRG back = surface(gridName, ROCRGDM_AddToRoad, 0, 60);
    back.angle = 180;
    add(fwd);
    add(back);
    finish();
    tRoadEvalHdl h = handle(1, 0x401);
    for (double u : {0.0, 0.7, 3.0, 5.5, 8.0, 9.0})
        for (double v : {-2.0, -1.5, -0.3, 0.0, 1.1, 1.5, 2.2}) {
            const double a = z(h, u, v), b = z(h, 60 - u, -v);
            EXPECT_NEAR(a, b, 1e-9) << u << " " << v;
            EXPECT_FALSE(std::isnan(a));
        }
}

// The grid's own reference line runs straight along x: following the link, laid as a rectangle
// and laid globally at (20, 0), it covers the same ground with the same heights.
TEST_F(RoadOpenCRGSurfaceTest, FollowRectangleAndGlobalPlacementsAgree)
{
    ASSERT_NO_FATAL_FAILURE(flatLink());
    tRoadOpenCRG follow = surface(gridName, ROCRGDM_ReplaceByGrid, 0);
    tRoadOpenCRG rect = follow, glob = follow;
    rect.clMode = ROCRGCL_Rectangle;
    glob.clMode = ROCRGCL_Genuine, glob.csMode = ROCRGCS_Global, glob.x = 20, glob.y = 0;
    std::vector<double> ref;
    const double us[] = {0.4, 2.0, 3.7, 6.1, 7.9}, vs[] = {-1.4, -0.5, 0.0, 0.9, 1.5};
    for (tRoadOpenCRG *r : {&follow, &rect, &glob}) {
        const int id = add(*r);
        finish();
        tRoadEvalHdl h = handle(1, 0x401);
        size_t k = 0;
        for (double u : us)
            for (double v : vs) {
                const double zz = z(h, 20 + u, v);
                if (r == &follow)
                    ref.push_back(zz);
                else
                    EXPECT_NEAR(zz, ref[k++], 1e-9) << r->clMode << " " << u << " " << v;
            }
        ASSERT_EQ(RoadDeleteOpenCRG(road, id), 0);
    }
    // The grid itself away from its border cells: 5 u + v + 1.5 (bicubic on a linear field), at
    // u = 3.7, v = 0.
    EXPECT_NEAR(ref[2 * 5 + 2], 5 * 3.7 + 1.5, 1e-9);
}

// Across a following and a globally placed surface and the road between them, the point query
// allocates nothing, and each surface answers on its own ground only.
TEST_F(RoadOpenCRGSurfaceTest, WalkOverSurfacesAllocatesNothing)
{
    ASSERT_NO_FATAL_FAILURE(flatLink());
    add(surface(gridName, ROCRGDM_AddToRoad, 0, 20));
    tRoadOpenCRG glob = surface(gridName, ROCRGDM_AddToRoad, 0);
    glob.clMode = ROCRGCL_Genuine, glob.csMode = ROCRGCS_Global, glob.x = 60, glob.y = 0;
    add(glob);
    finish();
    tRoadEvalHdl h = handle(1, 0x401);
    ASSERT_FALSE(std::isnan(z(h, 10, 0.3)));
    int hits = 0;
    TestAllocs = 0;
    TestCountAllocs = true;
    for (double x = 10; x <= 80; x += 0.05) {
        const double zz = z(h, x, 0.3);
        ASSERT_FALSE(std::isnan(zz)) << x;
        hits += h->crgHit;
        // Beyond both surfaces and their bands (18 .. 30 and 58 .. 70) the road's own height.
        if (x < 17.9 || (x > 30.1 && x < 57.9) || x > 70.1) {
            ASSERT_NEAR(zz, Z0, 1e-12) << x;
        }
    }
    TestCountAllocs = false;
    EXPECT_GT(hits, 400);
    if (testAllocCountingWorks()) {
        EXPECT_EQ(TestAllocs.load(), 0);
    }
}

// Moved along the link by RoadSetOpenCRG, the surface answers at its new place after the next
// finish, and the road is plain where it lay.
TEST_F(RoadOpenCRGSurfaceTest, SetMovesTheSurface)
{
    ASSERT_NO_FATAL_FAILURE(flatLink());
    const int id = add(surface(gridName, ROCRGDM_ReplaceByGrid, 1, 20));
    finish();
    tRoadEvalHdl h = handle(1, 0x401);
    EXPECT_NEAR(z(h, 24, 0), 21.5, 1e-9);
    tRoadOpenCRG r{};
    ASSERT_EQ(RoadGetOpenCRG(road, id, &r), 0);
    r.s = 45, r.zOffset = 1;
    ASSERT_EQ(RoadSetOpenCRG(road, id, &r), 0) << allMsgs();
    free(r.FName);
    finish();
    EXPECT_NEAR(z(h, 24, 0), Z0, 1e-9);
    EXPECT_NEAR(z(h, 49, 0), 22.5, 1e-9);
}

TEST_F(RoadOpenCRGSurfaceTest, RoadWithoutSurfacesKeepsItsHeight)
{
    ASSERT_NO_FATAL_FAILURE(flatLink());
    finish();
    tRoadEvalHdl h = handle(1, 0x401);
    EXPECT_NEAR(z(h, 24, 0), Z0, 1e-12);
    EXPECT_EQ(h->crgHit, 0);
}

// ---- the surface objects ----

struct tModeCase {
    const char *what;
    int parentType, dataMode, csMode, clMode;
    double angle;
    int rc;            // of the check
    double angleAfter; // the angle the check leaves
    const char *msg;
};

TEST_F(RoadOpenCRGSurfaceTest, ModeCheckTable)
{
    const tModeCase cases[] = {
        {"mode 6", 40, 6, 0, 0, 0, -23, 0, "Adding OpenCRG - invalid OpenCRG data mode 6"},
        {"friction", 40, 5, 0, 0, 0, -23, 0, "using OpenCRG data as friction is not yet supported"},
        {"centre line with follow", 40, 1, 0, 0, 0, -23, 0, "Adding OpenCRG - mode centerline only requires the center line genuine mode"},
        {"centre line on a junction", 20, 1, 0, 1, 0, -23, 0, "mode centerline only requires a link as local coordinate system"},
        {"elevation at 45 deg", 40, 2, 0, 0, 45, 0, 0, "mode elevation requires either an angle of 0 or 180 deg: set to 0"},
        {"elevation at 120 deg", 40, 2, 0, 0, 120, 0, 180, "deg: set to 180"},
        {"add on a junction", 20, 3, 0, 2, 0, -23, 0, "on junctions only mode replace by grid is allowed"},
        {"replace on a junction, follow", 20, 0, 0, 0, 0, -23, 0, "on a junction the centerline mode must be 'genuine' or 'rectangle'"},
        {"replace on a junction, rectangle", 20, 0, 0, 2, 0, 0, 0, ""},
        {"global needs genuine", 40, 0, 1, 0, 0, -23, 0, "placing the OpenCRG globally the centerline mode must be 'genuine'"},
        {"coordinate mode 2", 40, 0, 2, 0, 0, -23, 0, "invalid OpenCRG coordinate system mode 2"},
        {"follow at 10 deg", 40, 0, 0, 0, 10, 0, 0, "the parameter 'angle' must either be '0' or '180'"},
        {"follow at 170 deg", 40, 3, 0, 0, 170, 0, 180, "the parameter 'angle' must either be '0' or '180'"},
        {"genuine keeps its angle", 40, 0, 0, 1, 33, 0, 33, ""},
    };
    for (const tModeCase &c : cases) {
        SCOPED_TRACE(c.what);
        RoadClearMessageBuffer(road, ROAD_MSG_ERROR | ROAD_MSG_WARNING | ROAD_MSG_INFO);
        tRoadOpenCRG r{};
        r.dataMode = c.dataMode, r.csMode = c.csMode, r.clMode = c.clMode, r.angle = c.angle;
        EXPECT_EQ(checkOpenCRGModesCompatibility(road, &r, c.parentType, "Adding OpenCRG"), c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(r.angle, c.angleAfter);
        }
        if (*c.msg) {
            EXPECT_TRUE(hasMsg(c.msg)) << allMsgs();
        }
    }
}

TEST_F(RoadOpenCRGSurfaceTest, RangeLimitsAreKeptOrResetWithWarnings)
{
    ASSERT_NO_FATAL_FAILURE(flatLink());
    std::vector<std::vector<double>> r;
    for (int i = 0; i < 51; i++) r.push_back({0, 0});
    std::string name = write("long.crg", crg("reference_line_increment = 2\n", "#:LRFI\n" + lsAt({-1, 1}), textRecords(r)));
    struct tLim {
        double start, end, sMin, sMax;
        const char *warn;
    } lims[] = {{5, 30, 5, 30, ""},
                {120, 0, 0, 100, "start range 120m set to default (resulting start range: 0m)"},
                {5, 3, 0, 100, "range [5 ... 3m] set to default (resulting range: [0 ... 100m])"},
                {0, 0, 0, 100, ""}};
    for (const tLim &l : lims) {
        SCOPED_TRACE(l.start);
        RoadClearMessageBuffer(road, ROAD_MSG_ERROR | ROAD_MSG_WARNING | ROAD_MSG_INFO);
        tRoadOpenCRG rec = surface(name, ROCRGDM_ReplaceByGrid, 1, 0);
        rec.extStart = rec.extEnd = 0;
        rec.sRangeStart = l.start, rec.sRangeEnd = l.end;
        const int id = add(rec);
        finish();
        const tRoadOpenCRGPriv *p = roadOpenCRGGet(road, id);
        ASSERT_NE(p, nullptr);
        EXPECT_NEAR(p->sMin, l.sMin, 1e-6);
        EXPECT_NEAR(p->sMax, l.sMax, 1e-6);
        if (*l.warn) {
            EXPECT_TRUE(hasMsg(l.warn)) << allMsgs();
            tRoadOpenCRG got{};
            ASSERT_EQ(RoadGetOpenCRG(road, id, &got), 0);
            EXPECT_EQ(got.sRangeStart, -1);
            free(got.FName);
        }
        ASSERT_EQ(RoadDeleteOpenCRG(road, id), 0);
    }
}

TEST_F(RoadOpenCRGSurfaceTest, ListSortedByStartAndParametersKept)
{
    ASSERT_NO_FATAL_FAILURE(flatLink());
    tRoadOpenCRG a = surface(gridName, ROCRGDM_ReplaceByGrid, 1, 50);
    a.zScale = a.uScale = a.vScale = 0;
    a.auxInt1 = 4, a.auxInt2 = -9, a.auxValue = 2.5;
    const int ida = add(a);
    const int idb = add(surface(gridName, ROCRGDM_ReplaceByGrid, 1, 10));
    finish();
    const tRoadLinkRec *link = static_cast<tRoadLinkRec *>(roadGetObjEntry(road, lk)->Record);
    ASSERT_EQ(link->nCRG, 2);
    EXPECT_EQ(static_cast<tRoadOpenCRGPriv *>(link->crg[0])->objId, idb);
    EXPECT_EQ(static_cast<tRoadOpenCRGPriv *>(link->crg[1])->objId, ida);
    // Both share the one file.
    EXPECT_EQ(road->nCRGFiles, 1);
    tRoadOpenCRG got{};
    ASSERT_EQ(RoadGetOpenCRG(road, ida, &got), 0);
    EXPECT_EQ(got.zScale, 1);
    EXPECT_EQ(got.uScale, 1);
    EXPECT_EQ(got.vScale, 1);
    EXPECT_EQ(got.auxInt1, 4);
    EXPECT_EQ(got.auxInt2, -9);
    EXPECT_EQ(got.auxValue, 2.5);
    EXPECT_EQ(got.s, 50);
    // Another file is refused and the old one kept.
    free(got.FName);
    std::string other = "other.crg";
    got.FName = other.data();
    EXPECT_EQ(RoadSetOpenCRG(road, ida, &got), -23);
    EXPECT_TRUE(hasMsg("it is not allowed to change the file for an existing OpenCRG object")) << allMsgs();
    EXPECT_EQ(roadOpenCRGGet(road, ida)->file->name, gridName);
    // The data mode may not change to centre line only.
    got.FName = gridName.data();
    got.dataMode = ROCRGDM_UseCenterlineOnly;
    EXPECT_EQ(RoadSetOpenCRG(road, ida, &got), -1);
    // Deleting the link takes its surfaces and the file with it.
    RoadDeleteObject(road, lk);
    EXPECT_EQ(roadGetObjEntry(road, ida), nullptr);
    EXPECT_EQ(road->nCRGFiles, 0);
}

// A junction holds one surface: a second takes the place of the first. Its height is the
// junction's own (its height map), not the link query's.
TEST_F(RoadOpenCRGSurfaceTest, JunctionHoldsOneSurface)
{
    ASSERT_NO_FATAL_FAILURE(flatLink());
    tRoadJunction jr{200, 0, 1, 0, RJT_Extended, 0, ROAD_HM_SIMPLE, nullptr, nullptr};
    const int j = RoadAddJunction(road, &jr);
    ASSERT_GE(j, 0) << allMsgs();
    tRoadOpenCRG r = surface(gridName, ROCRGDM_ReplaceByGrid, 1);
    r.clMode = ROCRGCL_Rectangle;
    const int first = RoadAddOpenCRG(road, j, &r);
    ASSERT_GE(first, 0) << allMsgs();
    const int second = RoadAddOpenCRG(road, j, &r);
    ASSERT_GE(second, 0) << allMsgs();
    EXPECT_EQ(roadGetObjEntry(road, first), nullptr);
    EXPECT_EQ(RoadJunctionGetOpenCRGObjId(road, j), second);
    EXPECT_EQ(road->nCRGFiles, 1);
    tRoadEvalHdl h = handle(1, 0x401);
    EXPECT_EQ(calcOpenCRG(h, roadOpenCRGGet(road, second)), 0);
    // Adding on the road height is refused on a junction, before the file is read again.
    r.dataMode = ROCRGDM_AddToRoad;
    EXPECT_EQ(RoadAddOpenCRG(road, j, &r), -1);
    EXPECT_TRUE(hasMsg("Adding OpenCRG - on junctions only mode replace by grid is allowed")) << allMsgs();
    ASSERT_EQ(RoadDeleteOpenCRG(road, second), 0);
    EXPECT_EQ(RoadJunctionGetOpenCRGObjId(road, j), -1);
    EXPECT_EQ(road->nCRGFiles, 0);
}

TEST_F(RoadOpenCRGSurfaceTest, InfoTextNamesTheFile)
{
    ASSERT_NO_FATAL_FAILURE(flatLink());
    const int id = add(surface(gridName, ROCRGDM_ReplaceByGrid, 1));
    char *t = RoadOpenCRGGetInfo(road, id);
    ASSERT_NE(t, nullptr);
    const std::string s = t;
    free(t);
    EXPECT_NE(s.find("length 8.000\nwidth  3.000\n"), std::string::npos) << s;
    EXPECT_NE(s.find("data format: ascii"), std::string::npos) << s;
    EXPECT_EQ(RoadOpenCRGGetInfo(road, lk), nullptr);
    EXPECT_TRUE(hasMsg("Getting OpenCRG info - invalid object type")) << allMsgs();
}

TEST_F(RoadOpenCRGSurfaceTest, MissingFileAndInvalidParentAreRefused)
{
    ASSERT_NO_FATAL_FAILURE(flatLink());
    std::string missing = "no-such-file.crg";
    tRoadOpenCRG r = surface(missing, ROCRGDM_ReplaceByGrid, 1);
    EXPECT_EQ(RoadAddOpenCRG(road, lk, &r), -1);
    EXPECT_TRUE(hasMsg("Reading OpenCRG - file 'no-such-file.crg' not found")) << allMsgs();
    r = surface(gridName, ROCRGDM_ReplaceByGrid, 1);
    EXPECT_EQ(RoadAddOpenCRG(road, 999999, &r), -1);
    EXPECT_EQ(road->nCRGFiles, 0);
}

// ---- the centre line as the link's elevation ----

// Data modes 1 (centre line only: the file's line from the link's start) and 2 (elevation,
// following the link from the anchor, forwards or backwards): the link's elevation becomes
// zOffset + zScale times the reference column (v = 1.5: 5 u + 3) along the file's line; its
// cross slope and crown stay, the grid itself is not laid. Nine records: the profile's end
// slopes come from straight lines through five samples each, the column's own slope 5, and its
// spline is the straight line itself.
TEST_F(RoadOpenCRGSurfaceTest, CentreLineModesGiveTheLinkItsElevation)
{
    ASSERT_NO_FATAL_FAILURE(flatLink());
    // A cross slope of 2 % all along, kept.
    node(lk, 81, 0, 0.02, RLR_Node0, RNI_Linear);
    node(lk, 81, 0, 0.02, RLR_Node1, RNI_Linear);
    struct tCase {
        const char *what;
        int dataMode, clMode;
        double s, angle;
        double uAt[3];    // link s of u = 0, direction along u
    } cases[] = {
        {"centre line only", ROCRGDM_UseCenterlineOnly, ROCRGCL_Genuine, 0, 0, {0, 1}},
        {"elevation, forwards", ROCRGDM_Elevation, ROCRGCL_Follow, 20, 0, {20, 1}},
        {"elevation, backwards", ROCRGDM_Elevation, ROCRGCL_Follow, 60, 180, {60, -1}},
    };
    for (const tCase &c : cases) {
        SCOPED_TRACE(c.what);
        std::string name = write("grid9.crg", grid(9));
        tRoadOpenCRG r = surface(name, c.dataMode, 1, c.s);
        r.clMode = c.clMode, r.angle = c.angle;
        r.zOffset = 0.5, r.zScale = 0.1;
        const int id = add(r);
        finish();
        tRoadEvalHdl h = handle(1, 0x481);
        for (double u : {0.0, 1.3, 4.0, 6.75, 11.0, 16.0})
            for (double t : {-1.0, 0.0, 2.5}) {
                const double sl = c.uAt[0] + c.uAt[1] * u;
                tRoadGeoEvalRes res{};
                EXPECT_NEAR(z(h, sl, t, &res), 0.5 + 0.1 * (5 * u + 3) + 0.02 * t, 1e-9) << u << " " << t;
                if (u > 0 && u < 16) {
                    // The normal leans against the climb along u and across the cross slope.
                    const double gx = 0.5 * c.uAt[1], gy = 0.02, n = std::sqrt(1 + gx * gx + gy * gy);
                    EXPECT_NEAR(res.nuv[0], -gx / n, 1e-9) << u;
                    EXPECT_NEAR(res.nuv[1], -gy / n, 1e-9) << u;
                }
            }
        // Beyond the file the link's own elevation.
        EXPECT_NEAR(z(h, 90, 0), Z0, 1e-9);
        ASSERT_EQ(RoadDeleteOpenCRG(road, id), 0);
        finish();
        EXPECT_NEAR(z(h, c.uAt[0] + 3 * c.uAt[1], 0), Z0, 1e-9);
    }
}

// Files before 12.0 laid an elevation surface (mode 2) on the link's profile as it came; the
// 11.0 step makes the profile meet it. The link climbs 2 % from Z0; the surface's column rises
// 0.1 (83 - 3) = 8 m over its 16 m. Forwards from s 20 it starts at the profile's Z0 + 0.4 and
// the road beyond it goes on 2 % from its end Z0 + 8.4; backwards from s 60 (over 44 .. 60) it
// ends at the profile's Z0 + 1.2 and the profile before climbs to its start Z0 + 9.2.
struct tMergeCase {
    const char *what;
    double s, angle;
    std::vector<std::pair<double, double>> sz; // link s, height above Z0 by hand
};
const tMergeCase MergeCases[] = {
    {"forwards", 20, 0, {{10, 0.2}, {20, 0.4}, {28, 0.4 + 0.1 * 40}, {36, 8.4}, {60, 8.4 + 0.48}, {100, 8.4 + 1.28}}},
    {"backwards", 60, 180, {{22, 4.6}, {44, 9.2}, {52, 1.2 + 0.1 * 40}, {60, 1.2}, {80, 1.6}}},
};
class RoadOpenCRGMerge : public RoadOpenCRGSurfaceTest, public testing::WithParamInterface<int> {};

TEST_P(RoadOpenCRGMerge, AnOldElevationSurfaceIsMergedIntoTheProfile)
{
    const tMergeCase &c = MergeCases[GetParam()];
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(flatLink());
    node(lk, ROAD_OT_ELEVATION, 0, Z0, RLR_Node0, RNI_Linear);
    node(lk, ROAD_OT_ELEVATION, 0, Z0 + 2, RLR_Node1, RNI_Linear);
    std::string name = write("grid9.crg", grid(9));
    tRoadOpenCRG r = surface(name, ROCRGDM_Elevation, 1, c.s);
    r.angle = c.angle, r.zOffset = 0.5, r.zScale = 0.1;
    add(r);
    finish();
    ASSERT_NEAR(z(handle(1, 0x481), 90, 0), Z0 + 1.8, 1e-9); // the profile alone, off the surface
    road->FileVersionMajor = 11, road->FileVersionMinor = 0;
    road110Compat(road);
    finish();
    tRoadEvalHdl h = handle(1, 0x481);
    for (const auto &[s, dz] : c.sz) EXPECT_NEAR(z(h, s, 0), Z0 + dz, 1e-9) << s;
}

INSTANTIATE_TEST_SUITE_P(Ways, RoadOpenCRGMerge, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int> &i) {
                             return std::string(MergeCases[i.param].what) == "forwards"
                                        ? "Forwards"
                                        : "Backwards";
                         });

// ---- OpenCRG bumps ----

// A patch of the grid g = 5 u + v + 1.5 (scaled by 0.01, offset 0.05) anchored at s 40 on the
// flat link: its origin 4 m back along its heading, so the grid runs 8 m from there; its area,
// 6 m along and 3 m across about the anchor, cuts the grid's ends off.
struct tPatchPoint {
    const char *what;
    int dataMode, interp;
    double angle;       // heading against the link [deg]
    double x, y;        // query
    double zHand;       // by hand
    double gx, gy;      // gradient by hand
};

TEST_F(RoadOpenCRGSurfaceTest, OpenCRGBumpHeightsAndSlopesByHand)
{
    ASSERT_NO_FATAL_FAILURE(flatLink());
    const int line = RoadGetLinkRefLineObjId(road, lk);
    const auto g = [](double u, double v) { return 5 * u + v + 1.5; };
    // Heading 0: u = x - 36, v = y. Heading 90: u = y + 4, v = 40 - x (v to the left of +y).
    const tPatchPoint pts[] = {
        {"add, bilinear, inside", 3, 1, 0, 38.7, 0.3, Z0 + 0.05 + 0.01 * g(2.7, 0.3), 0.05, 0.01},
        {"add, bicubic, inside", 3, 0, 0, 41.2, 0.2, Z0 + 0.05 + 0.01 * g(5.2, 0.2), 0.05, 0.01},
        {"replace, bilinear: the road height goes", 0, 1, 0, 38.7, 0.3, 0.05 + 0.01 * g(2.7, 0.3), 0.05, 0.01},
        {"lower node", 3, 2, 0, 39, 0.5, Z0 + 0.05 + 0.01 * 12, 0, 0},
        {"upper node", 3, 3, 0, 39, 0.5, Z0 + 0.05 + 0.01 * 23, 0, 0},
        {"on the grid, outside the area", 3, 1, 0, 43.5, 0, Z0, 0, 0},
        {"in the area, before the grid", 0, 1, 0, 37.2, 0, 0.05 + 0.01 * g(1.2, 0), 0.05, 0.01},
        {"across the link, add", 3, 1, 90, 39.5, -1, Z0 + 0.05 + 0.01 * g(3, 0.5), -0.01, 0.05},
        {"across the link, beside the area", 3, 1, 90, 42, -1, Z0, 0, 0},
    };
    for (const tPatchPoint &p : pts) {
        SCOPED_TRACE(p.what);
        tRoadBump r{};
        r.OpenCRG = tRoadBumpOpenCRG{gridName.data(), 40, 0, RLR_Node0, ROAD_LATREF_REFLINE, p.interp, p.dataMode, 0,
                                     p.angle, 3, 6, 0, 0.01, 0.05, -4, 0};
        const int id = RoadAddBump(road, line, ROAD_OT_BUMP_OPENCRG, &r);
        ASSERT_GE(id, 0) << allMsgs();
        finish();
        ASSERT_TRUE(roadObjIdIsValid(road, id)) << allMsgs();
        tRoadEvalHdl h = handle(ROAD_BUMP_ALL, 0x481);
        tRoadGeoEvalRes res{};
        EXPECT_NEAR(z(h, p.x, p.y, &res), p.zHand, 1e-9);
        const double n = std::sqrt(1 + p.gx * p.gx + p.gy * p.gy);
        EXPECT_NEAR(res.nuv[0], -p.gx / n, 1e-9);
        EXPECT_NEAR(res.nuv[1], -p.gy / n, 1e-9);
        // A handle that leaves the patches out keeps the road.
        EXPECT_NEAR(z(handle(ROAD_BUMP_BEAM, 0x481), p.x, p.y), Z0, 1e-9);
        ASSERT_EQ(RoadDeleteBump(road, id), 0);
    }
    EXPECT_EQ(road->nCRGFiles, 0);
}

TEST_F(RoadOpenCRGSurfaceTest, OpenCRGBumpCoversItsAreaAndSharesTheFile)
{
    ASSERT_NO_FATAL_FAILURE(flatLink());
    const int line = RoadGetLinkRefLineObjId(road, lk);
    const int sid = add(surface(gridName, ROCRGDM_AddToRoad, 1, 0));
    tRoadBump r{};
    r.OpenCRG = tRoadBumpOpenCRG{gridName.data(), 40, 1, RLR_Node0, ROAD_LATREF_REFLINE, 1, 3, 0, 30, 3, 6, 0, 1, 0,
                                 0, 0};
    const int id = RoadAddBump(road, line, ROAD_OT_BUMP_OPENCRG, &r);
    ASSERT_GE(id, 0) << allMsgs();
    EXPECT_EQ(road->nCRGFiles, 1);
    finish();
    ASSERT_TRUE(roadObjIdIsValid(road, id)) << allMsgs();
    // The area's corners, turned by 30 degrees about the anchor (40, 1), bound the s/t range.
    const tRoadBumpObj *b = roadBumpOf(roadGetObjEntry(road, id));
    const double c = std::cos(M_PI / 6), sn = std::sin(M_PI / 6);
    const double hs = 3 * c + 1.5 * sn, ht = 3 * sn + 1.5 * c;
    EXPECT_NEAR(b->item.s, 40 - hs, 1e-6);
    EXPECT_NEAR(b->item.sEnd, 40 + hs, 1e-6);
    EXPECT_NEAR(b->tStart, 1 - ht, 1e-6);
    EXPECT_NEAR(b->tEnd, 1 + ht, 1e-6);
    // Along its heading from the anchor the patch climbs 5 per metre of u: 2 m out, u = 2.
    tRoadEvalHdl h = handle(ROAD_BUMP_ALL, 0x481);
    EXPECT_NEAR(z(h, 40 + 2 * c, 1 + 2 * sn), Z0 + 5 * 2 + 0 + 1.5, 1e-9);
    ASSERT_EQ(RoadDeleteOpenCRG(road, sid), 0);
    EXPECT_EQ(road->nCRGFiles, 1);
    ASSERT_EQ(RoadDeleteBump(road, id), 0);
    EXPECT_EQ(road->nCRGFiles, 0);
}

// An OpenCRG bump over a surface of the link (both the grid g = 5 u + v + 1.5, the surface
// added to the road from s 36, the bump's patch scaled by 0.01 and raised by 0.05 over a 6 m by
// 3 m area about s 40). Without its add-on flag the patch takes the surface's place in its
// area: it adds to the bare road (data mode 3) or replaces it (0); with the flag it adds to the
// surface in either mode. Its friction holds where it answers; beyond its area the surface stays.
TEST_F(RoadOpenCRGSurfaceTest, OpenCRGBumpOverASurfaceAddsOnOrTakesItsPlace)
{
    ASSERT_NO_FATAL_FAILURE(flatLink());
    const int line = RoadGetLinkRefLineObjId(road, lk);
    add(surface(gridName, ROCRGDM_AddToRoad, 1, 36));
    const auto g = [](double u, double v) { return 5 * u + v + 1.5; };
    const double P[2] = {38.7, 0.3}, Q[2] = {43.5, 0};
    const double surfP = Z0 + g(2.7, 0.3), patchP = 0.05 + 0.01 * g(2.7, 0.3), surfQ = Z0 + g(7.5, 0);
    finish();
    tRoadGeoEvalRes bare{};
    EXPECT_NEAR(z(handle(ROAD_BUMP_ALL, 0x481), Q[0], Q[1], &bare), surfQ, 1e-9);
    const double frictionQ = bare.muFric;
    struct tCase {
        int dataMode, addOn;
        double zP;
    };
    const tCase cases[] = {
        {3, 0, Z0 + patchP},    // the surface gives way: the patch on the road
        {0, 0, patchP},         // the patch alone
        {3, 1, surfP + patchP}, // on the surface
        {0, 1, surfP + patchP}, // on the surface: replacing is for the road without one
    };
    for (const tCase &c : cases) {
        SCOPED_TRACE(std::to_string(c.dataMode) + " " + std::to_string(c.addOn));
        tRoadBump r{};
        r.OpenCRG = tRoadBumpOpenCRG{gridName.data(), 40, 0, RLR_Node0, ROAD_LATREF_REFLINE, 1, c.dataMode, 0, 0, 3, 6,
                                     0, 0.01, 0.05, -4, 0};
        const int id = RoadAddBump(road, line, ROAD_OT_BUMP_OPENCRG, &r);
        ASSERT_GE(id, 0) << allMsgs();
        int addOn = -1;
        double mu = -1;
        ASSERT_EQ(roadGetBumpOpenCRGSurface(road, id, &addOn, &mu), 0);
        EXPECT_EQ(addOn, 0);
        EXPECT_EQ(mu, 0);
        ASSERT_EQ(roadSetBumpOpenCRGSurface(road, id, c.addOn, 0.6), 0);
        finish();
        ASSERT_TRUE(roadObjIdIsValid(road, id)) << allMsgs();
        tRoadEvalHdl h = handle(ROAD_BUMP_ALL, 0x481);
        tRoadGeoEvalRes res{};
        EXPECT_NEAR(z(h, P[0], P[1], &res), c.zP, 1e-9);
        EXPECT_EQ(res.muFric, 0.6);
        EXPECT_NEAR(z(h, Q[0], Q[1], &res), surfQ, 1e-9);
        EXPECT_EQ(res.muFric, frictionQ);
        // A handle that leaves the patches out keeps the surface everywhere.
        EXPECT_NEAR(z(handle(ROAD_BUMP_BEAM, 0x481), P[0], P[1]), surfP, 1e-9);
        // A setting kept from the add survives a set of the record.
        ASSERT_EQ(RoadSetBump(road, id, &r), 0);
        ASSERT_EQ(roadGetBumpOpenCRGSurface(road, id, &addOn, &mu), 0);
        EXPECT_EQ(addOn, c.addOn);
        EXPECT_EQ(mu, 0.6);
        ASSERT_EQ(RoadDeleteBump(road, id), 0);
    }
    // Bad values are refused, and so is any other object.
    tRoadBump r{};
    r.OpenCRG = tRoadBumpOpenCRG{gridName.data(), 40, 0, RLR_Node0, ROAD_LATREF_REFLINE, 1, 3, 0, 0, 3, 6, 0, 0.01,
                                 0.05, -4, 0};
    const int id = RoadAddBump(road, line, ROAD_OT_BUMP_OPENCRG, &r);
    ASSERT_GE(id, 0) << allMsgs();
    for (double bad : {-0.1, double(NAN), double(INFINITY)}) {
        EXPECT_EQ(roadSetBumpOpenCRGSurface(road, id, 1, bad), -17) << bad;
        EXPECT_NE(lastMsg().find("Setting OpenCRG bump surface - invalid friction"), std::string::npos) << lastMsg();
    }
    int addOn;
    double mu;
    ASSERT_EQ(roadGetBumpOpenCRGSurface(road, id, &addOn, &mu), 0);
    EXPECT_EQ(addOn, 0);
    EXPECT_EQ(mu, 0);
    EXPECT_EQ(roadSetBumpOpenCRGSurface(road, line, 1, 0.5), -7);
    EXPECT_EQ(roadGetBumpOpenCRGSurface(road, line, &addOn, &mu), -7);
}

} // namespace

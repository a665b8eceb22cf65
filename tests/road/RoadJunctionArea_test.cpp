// Area junctions and height maps: the border split and the node flags of a sampled border,
// the outline and transition areas of a crossing whose surface meets its links at the mouths,
// the plane fitted through link ends on a plane, link ends taking their heights from a plane
// surface, the simple and mesh height maps, the automatic mesh, and the height-map grid with
// its look-up, filters and grid from samples.
#include "road/network/RoadHeightMap.h"
#include "tests/road/RoadJunctionFixture.h"
#include "tests/road/RoadFileText.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

TEST(RoadAreaBorder, SplitOfABorderBetweenTwoTransitionAreas)
{
    double h, s1, s2;
    roadExtendedJunctionBorderSplit(10, 2, 3, &h, &s1, &s2);
    EXPECT_NEAR(h, 0.2, 1e-12);
    EXPECT_NEAR(s1, 2, 1e-12);
    EXPECT_NEAR(s2, 7, 1e-12);
    // A border too short for both: the two ends are pushed apart and share the difference.
    roadExtendedJunctionBorderSplit(1, 2, 2, &h, &s1, &s2);
    EXPECT_NEAR(h, 0.2, 1e-12);
    EXPECT_NEAR(s1, 0.3, 1e-12);
    EXPECT_NEAR(s2, 0.7, 1e-12);
}

class RoadArea : public RoadJuncTest {
  protected:
    double hm[7] = {0, 0, ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE};
    int area(double x, double y) { return junction(RJT_Extended, x, y, hm); }
};

TEST_F(RoadArea, SampledBorderOfLength10CarriesTheTransitionFlags)
{
    // Two links on one axis with a gap of 10: the right borders are joined by a straight
    // boundary line of length 10 from the western arm (transition 2) to the eastern one (3).
    const int w = link(-50, 0, -5, 0), e = link(5, 0, 50, 0);
    const int j = area(0, 0);
    const int aw = arm(j, 0, 2), ae = arm(j, 0, 3);
    connect(aw, w, 1);
    connect(ae, e, 0);
    ASSERT_EQ(update(), 0) << lastMsg();
    tRoadJunctionArmPriv *A = armRec(aw), *N = armRec(ae);
    ASSERT_EQ(A->next, N);
    const tRoadRefLinePriv *line = roadRefLineGet(road, A->bndRefLineId);
    ASSERT_NE(line, nullptr);
    ASSERT_NEAR(line->length, 10, 1e-9);
    tRoadPolyline pl{};
    roadExtendedJunctionSampleBorder(road, junc(j), A, N, line, &pl);
    ASSERT_EQ(pl.count, 51);
    bool justAfterS1 = false;
    for (int i = 0; i < pl.count; i++) {
        const tRoadPolylineNode &n = pl.nodes[i];
        EXPECT_NEAR(n.u, 0.2 * i, 1e-9);
        const bool trans = n.flags & ROAD_PLNODE_TRANS;
        EXPECT_EQ(trans, n.u <= 2 + 1e-9 || n.u >= 7 - 1e-9) << n.u;
        if (justAfterS1) {
            EXPECT_EQ(n.flags, unsigned(ROAD_PLNODE_KEEP)) << n.u;
        }
        if (n.u > 2.3 && n.u < 6.9) {
            EXPECT_EQ(n.flags, 0u) << n.u;
        }
        justAfterS1 = std::fabs(n.u - 2) <= 1e-9;
    }
    EXPECT_EQ(pl.nodes[0].flags, unsigned(ROAD_PLNODE_KEEP | ROAD_PLNODE_TRANS));
    EXPECT_EQ(pl.nodes[pl.count - 1].flags, unsigned(ROAD_PLNODE_KEEP | ROAD_PLNODE_TRANS));
    // The corners of the transition areas sit at the split: p2 of the west arm at s1, p3 of
    // the east arm at s2.
    EXPECT_NEAR(A->trans.p2[0], -5 + 2, 1e-9);
    EXPECT_NEAR(N->trans.p3[0], -5 + 7, 1e-9);
    EXPECT_NEAR(A->trans.p1[0], -5, 1e-9);
    EXPECT_NEAR(N->trans.p0[0], 5, 1e-9);
    free(pl.nodes);
}

// A four-arm Area crossing of links on the plane z = 2 + 0.03·x − 0.01·y.
class AreaCrossing : public RoadArea {
  protected:
    int j = -1, W = -1, E = -1, S = -1, N = -1;
    int aW = -1, aE = -1, aS = -1, aN = -1;
    static double plane(double x, double y) { return 2 + 0.03 * x - 0.01 * y; }
    void onPlane(int l, double x0, double y0, double dx, double dy)
    {
        const double g = 0.03 * dx - 0.01 * dy, slope = -0.03 * dy - 0.01 * dx;
        setProfile(l, ROAD_OT_ELEVATION,
                   {{0, plane(x0, y0), g, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, RLR_Node0, RNI_Linear},
                    {0, plane(x0 + 50 * dx, y0 + 50 * dy), g, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, RLR_Node1, RNI_Linear}});
        setProfile(l, ROAD_OT_SLOPE, {lin(0, slope), lin(0, slope, RLR_Node1)});
    }
    void SetUp() override
    {
        RoadArea::SetUp();
        W = link(-60, 0, -10, 0), E = link(10, 0, 60, 0), S = link(0, -60, 0, -10), N = link(0, 10, 0, 60);
        onPlane(W, -60, 0, 1, 0), onPlane(E, 10, 0, 1, 0), onPlane(S, 0, -60, 0, 1), onPlane(N, 0, 10, 0, 1);
        j = area(0, 0);
        // The links keep their own heights at the arms (flags 1, 2, 8).
        const int keep = ROAD_ARM_KEEPELEV | ROAD_ARM_KEEPSLOPE | ROAD_ARM_KEEPCAMBER;
        aW = arm(j, 0, 3, keep), aE = arm(j, 0, 3, keep), aS = arm(j, 0, 3, keep), aN = arm(j, 0, 3, keep);
        connect(aW, W, 1), connect(aE, E, 0), connect(aS, S, 1), connect(aN, N, 0);
        ASSERT_EQ(update(), 0) << lastMsg();
    }
    // The junction's surface becomes a mesh height map of one cell, marked automatic, with the
    // automatic mesh's parameters.
    void automaticMesh(const tRoadAutoMeshParam &par)
    {
        tRoadJunction rec{};
        ASSERT_EQ(RoadGetJunction(road, j, &rec), 0);
        rec.hmType = ROAD_HM_MESH;
        double du[2] = {1, 1}, dv[2] = {1, 1}, row[1] = {0}, *rows[1] = {row};
        tRoadJunctionMesh m{0, 0, 0, 0, 1, 1, 1, 0, 1, 1, du, dv, rows};
        tRoadJunctionMesh *keep = rec.hmMesh;
        rec.hmMesh = &m;
        ASSERT_EQ(RoadSetJunction(road, j, &rec), 0);
        rec.hmMesh = keep;
        roadJunctionFreeHMRecord(&rec);
        ASSERT_EQ(RoadExtendedJunctionSetAutoMeshFlag(road, j, 1), 0);
        ASSERT_EQ(RoadExtendedJunctionSetAutoMeshParam(road, j, &par), 0);
    }
};

TEST_F(AreaCrossing, PlaneFittedThroughTheLinkEnds)
{
    ASSERT_EQ(RoadJunctionFitSurf2ConnectedLinks(road, j), 0) << lastMsg();
    ASSERT_EQ(update(), 0);
    const tRoadJunctionPriv *jr = junc(j);
    EXPECT_NEAR(jr->z, 2, 1e-3);
    EXPECT_NEAR(jr->gridParam[2], 0.03, 1e-4);  // c_u
    EXPECT_NEAR(jr->gridParam[0], -0.01, 1e-4); // c_v
    const double xy[2] = {4, -3};
    EXPECT_NEAR(juncZ(j, xy), plane(4, -3), 1e-3);
    // The fit leaves the arms' flags as they were.
    EXPECT_EQ(armRec(aW)->armFlags, ROAD_ARM_KEEPELEV | ROAD_ARM_KEEPSLOPE | ROAD_ARM_KEEPCAMBER);
}

TEST_F(AreaCrossing, ValidOutlineAndTransitionAreasMeetTheLinks)
{
    ASSERT_EQ(RoadJunctionFitSurf2ConnectedLinks(road, j), 0);
    ASSERT_EQ(update(), 0);
    const tRoadJunctionPriv *jr = junc(j);
    EXPECT_EQ(roadObjIdIsValid(road, j), 1);
    EXPECT_EQ(roadJunctionIsInvalid(road, junc(j), 0), 0);
    ASSERT_NE(jr->outline, nullptr);
    EXPECT_EQ(jr->outline->nParts, 8);
    EXPECT_EQ(jr->outline->flags & ROAD_OUTLINE_CROSSES, 0);
    // Across every mouth the junction's height is the link's.
    struct tMouth {
        int link;
        double s;
    } mouths[] = {{W, 50}, {E, 0}, {S, 50}, {N, 0}};
    for (const tMouth &m : mouths) expectMouthMeets(j, m.link, m.s);
    // Inside the junction and in the transition areas the surface is the plane.
    for (double x : {-8.0, -2.0, 0.0, 3.0, 8.5})
        for (double y : {-2.0, 0.0, 1.0}) {
            const double xy[2] = {x, y};
            EXPECT_NEAR(juncZ(j, xy), plane(x, y), 2e-3) << x << " " << y;
        }
    // The public outline: mouths carry the arm and its link.
    tRoadRoadOutline out{};
    ASSERT_EQ(RoadJunctionGetOutline(road, j, &out), 0);
    ASSERT_EQ(out.nParts, 8);
    EXPECT_EQ(out.parts[0].ref[0], jr->firstArm->objId);
    EXPECT_EQ(out.parts[0].ref[1], jr->firstArm->linkId);
    roadFreeRoadOutline(&out);
}

TEST_F(AreaCrossing, LinkStartTakesItsHeightsFromAPlaneSurface)
{
    // The surface z = 5 + 0.02·v in the frame of the eastern link (heading 0): at the start of
    // that link the elevation is 5 and the cross slope 0.02.
    tRoadJunction rec{};
    ASSERT_EQ(RoadGetJunction(road, j, &rec), 0);
    const double p[7] = {0, 5, 0, 0.02, 0, 0, 0};
    std::memcpy(rec.hmParam, p, sizeof p);
    ASSERT_EQ(RoadSetJunction(road, j, &rec), 0);
    roadJunctionFreeHMRecord(&rec);
    tRoadJunctionArm a{0, 3, 0};
    ASSERT_EQ(RoadSetJunctionArm(road, aE, &a), 0);
    ASSERT_EQ(update(), 0);
    const tRoadLinkRec *l = roadLinkOf(road, E);
    double e, sl;
    ASSERT_GE(roadLinkCalcZProfile(l, 0, ROAD_OT_ELEVATION, &e, nullptr), 0);
    ASSERT_GE(roadLinkCalcZProfile(l, 0, ROAD_OT_SLOPE, &sl, nullptr), 0);
    EXPECT_NEAR(e, 5, 1e-6);
    EXPECT_NEAR(sl, 0.02, 1e-6);
    int s0, s1;
    ASSERT_EQ(roadZProfileCheckForJunc(road, l, 0, &s0, &s1), 0);
    EXPECT_EQ(s0, 1);
    EXPECT_EQ(s1, 0);
    // With the elevation flag set, the elevation keeps the link's own start value.
    a.armFlags = ROAD_ARM_KEEPELEV;
    ASSERT_EQ(RoadSetJunctionArm(road, aE, &a), 0);
    ASSERT_EQ(update(), 0);
    ASSERT_GE(roadLinkCalcZProfile(l, 0, ROAD_OT_ELEVATION, &e, nullptr), 0);
    ASSERT_GE(roadLinkCalcZProfile(l, 0, ROAD_OT_SLOPE, &sl, nullptr), 0);
    EXPECT_NEAR(e, plane(10, 0), 1e-9);
    EXPECT_NEAR(sl, 0.02, 1e-6);
}

TEST_F(AreaCrossing, AutomaticMeshFollowsThePlane)
{
    // A first mesh of one cell; the automatic mesh replaces it.
    automaticMesh({0, 1.0, 2});
    EXPECT_EQ(RoadExtendedJunctionAutoMeshFlagIsSet(road, j), 1);
    tRoadJunction rec{};
    ASSERT_EQ(RoadJunctionFitSurf2ConnectedLinks(road, j), 0) << lastMsg();
    ASSERT_EQ(update(), 0);
    EXPECT_EQ(RoadJunctionGetHeightMapType(road, j), ROAD_HM_MESH);
    ASSERT_NE(junc(j)->hmMesh, nullptr);
    for (double x : {-4.0, 0.0, 5.0})
        for (double y : {-3.0, 0.0, 2.0}) {
            const double xy[2] = {x, y};
            double z;
            ASSERT_EQ(extJuncEvalXY(road, junc(j), xy, &z, nullptr, nullptr, nullptr), 0);
            // The mesh is filled and smoothed from samples at the mouths and borders: a plane
            // within a few centimetres over the 20 m of the junction.
            EXPECT_NEAR(z, plane(x, y), 0.05) << x << " " << y;
        }
    EXPECT_EQ(junc(j)->flags & ROAD_JUNC_MESHADAPT, 0);
    // Read back, the mesh is a copy the caller owns.
    ASSERT_EQ(RoadGetJunction(road, j, &rec), 0);
    ASSERT_NE(rec.hmMesh, nullptr);
    EXPECT_GT(rec.hmMesh->nU, 3);
    roadJunctionFreeHMRecord(&rec);
}

// The mesh covers the junction's area and the samples taken for it: the mouths lie at ±10 from
// the centre in x and y, the samples reach 1 m into each link (and 5 m beyond its borders, here
// inside that), so in a frame of heading 0 or 90° they span 22 m each way. A cell size c gives
// M = ceil(22 / c) cells centred on the span, one more cell of margin on each side and one for
// the mesh origin: M + 3 values each way from (-11 - 2c + (22 - M·c) / 2).
TEST_F(AreaCrossing, AutomaticMeshSizeAndExtentFollowTheOutline)
{
    struct tCase {
        double angle, cell;
        int n;            // values each way
        double origin[2]; // first value's place from the centre, world x and y
    } cases[] = {
        {0, 1.0, 25, {-13, -13}},         // M = 22
        {0, 0.75, 33, {-12.75, -12.75}},  // M = 30: 22.5 m, 0.25 m over on each side
        {90, 1.0, 25, {13, -13}},         // the frame's (-13, -13) turned by 90°
    };
    for (const tCase &c : cases) {
        automaticMesh({c.angle, c.cell, 0});
        ASSERT_EQ(RoadJunctionFitSurf2ConnectedLinks(road, j), 0) << lastMsg();
        ASSERT_EQ(update(), 0);
        tRoadJunction rec{};
        ASSERT_EQ(RoadGetJunction(road, j, &rec), 0);
        ASSERT_NE(rec.hmMesh, nullptr);
        const tRoadJunctionMesh &m = *rec.hmMesh;
        EXPECT_EQ(m.nU, c.n) << c.cell;
        EXPECT_EQ(m.nV, c.n) << c.cell;
        EXPECT_NEAR(m.angle, c.angle, 1e-9);
        EXPECT_NEAR(m.originX, c.origin[0], 1e-9) << c.angle << " " << c.cell;
        EXPECT_NEAR(m.originY, c.origin[1], 1e-9) << c.angle << " " << c.cell;
        for (int i = 0; i <= m.nU; i++) EXPECT_NEAR(m.uSpacing[i], c.cell, 1e-12);
        for (int i = 0; i <= m.nV; i++) EXPECT_NEAR(m.vSpacing[i], c.cell, 1e-12);
        roadJunctionFreeHMRecord(&rec);
        // Unsmoothed, the heights at the mouths' centres are the links' own.
        for (const auto &xy : {std::array<double, 2>{-10, 0}, {10, 0}, {0, -10}, {0, 10}}) {
            double z;
            ASSERT_EQ(extJuncEvalXY(road, junc(j), xy.data(), &z, nullptr, nullptr, nullptr), 0);
            EXPECT_NEAR(z, plane(xy[0], xy[1]), 0.02) << xy[0] << " " << xy[1] << " cell " << c.cell;
        }
    }
}

// The automatic mesh's parameters travel with the road file ("HMMeshAutoGenParam": heading,
// cell size, smoothing) next to its mesh and its automatic flag; read back, the junction is the
// same, and its section written again the same text.
TEST_F(AreaCrossing, AutomaticMeshParametersReadAndWrittenByTheRoadFile)
{
    automaticMesh({30, 0.5, 3});
    ASSERT_EQ(RoadJunctionFitSurf2ConnectedLinks(road, j), 0) << lastMsg();
    ASSERT_EQ(update(), 0);
    int rc = -1;
    const std::string a = writeText(road, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_NE(a.find("HMMeshAutoGenParam = 30 0.5 3\r"), std::string::npos) << a;
    tRoadInst *back = readText(a, &rc);
    ASSERT_EQ(rc, 0);
    tRoadAutoMeshParam p{};
    ASSERT_EQ(RoadExtendedJunctionGetAutoMeshParam(back, j, &p), 0);
    EXPECT_EQ(p.angle, 30);
    EXPECT_EQ(p.cellSize, 0.5);
    EXPECT_EQ(p.smoothing, 3);
    EXPECT_EQ(RoadExtendedJunctionAutoMeshFlagIsSet(back, j), 1);
    EXPECT_EQ(RoadJunctionGetHeightMapType(back, j), ROAD_HM_MESH);
    // The junction's section, written again: the same text (mesh heights included).
    const auto section = [](const std::string &t) {
        const size_t from = t.find("Junction.0.ID"), to = t.find("\nLink.0.ID");
        return from == std::string::npos || to == std::string::npos ? std::string() : t.substr(from, to - from);
    };
    EXPECT_FALSE(section(a).empty());
    EXPECT_EQ(section(writeText(back)), section(a));
    // A key short of its three values leaves the parameters as a new junction has them.
    std::string partial = a;
    partial.replace(partial.find("HMMeshAutoGenParam = 30 0.5 3"), 29, "HMMeshAutoGenParam = 30 0.5");
    tRoadInst *cut = readText(partial, &rc);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(RoadExtendedJunctionGetAutoMeshParam(cut, j, &p), 0);
    EXPECT_EQ(p.angle, 0);
    EXPECT_EQ(p.cellSize, 1.0);
    EXPECT_EQ(p.smoothing, 2);
    RoadDelete(back);
    RoadDelete(cut);
}

TEST_F(RoadArea, FitsAndFlagsRefuseOtherKinds)
{
    const int s = junction(RJT_Simple, 0, 0);
    EXPECT_EQ(RoadJunctionFitSurf2ConnectedLinks(road, s), -1);
    EXPECT_EQ(lastMsg(), "Fitting junc surface to connected links - invalid junction type");
    const double samples[3] = {0, 0, 1};
    EXPECT_EQ(RoadJunctionFitHM2Samples(road, s, 1, samples), -1);
    EXPECT_EQ(lastMsg(), "Fitting height map of junction - only for extended junctions with simple height map");
    const int a = area(0, 0);
    EXPECT_EQ(RoadJunctionFitHM2Samples(road, a, 0, samples), -1);
    EXPECT_EQ(lastMsg(), "Fitting height map of junction - not enough sample points");
    // A plane through samples.
    const double pts[12] = {0, 0, 1, 10, 0, 2, 0, 10, 0.5, 10, 10, 1.5};
    ASSERT_EQ(RoadJunctionFitHM2Samples(road, a, 4, pts), 0);
    EXPECT_NEAR(junc(a)->z, 1, 1e-6);
    EXPECT_NEAR(junc(a)->gridParam[2], 0.1, 1e-6);
    EXPECT_NEAR(junc(a)->gridParam[0], -0.05, 1e-6);
    // The automatic-mesh flag belongs to mesh height maps only.
    EXPECT_EQ(RoadExtendedJunctionSetAutoMeshFlag(road, a, 1), 0);
    EXPECT_EQ(junc(a)->flags & ROAD_JUNC_AUTOMESH, 0);
    EXPECT_EQ(RoadExtendedJunctionAutoMeshFlagIsSet(road, a), -1);
}

TEST_F(RoadArea, BrokenMeshIsRefused)
{
    double du[3] = {1, 1, 1};
    tRoadJunctionMesh m{0, 0, 0, 0, 1, 1, 1, 0, 2, 2, du, nullptr, nullptr};
    tRoadJunction rec{0, 0, 1, 0, RJT_Extended, 0, ROAD_HM_MESH, nullptr, &m};
    const int j = RoadAddJunction(road, &rec);
    ASSERT_GE(j, 0);
    EXPECT_TRUE(hasMsg("Junction height map error - invalid mesh height map parameters"));
    EXPECT_EQ(junc(j)->hmMesh, nullptr);
}

// ---- height-map grids ----

TEST(RoadHeightMapGrid, LookUpCellsAndLimits)
{
    const double o[3] = {0, 0, 0};
    tRoadHeightMap *m = roadCreateHeightmap(4, 4, 1, 1, 0, o);
    ASSERT_NE(m, nullptr);
    double ones[16];
    for (double &v : ones) v = 1;
    roadSetHeightmap(m, ones);
    for (double x : {-5.0, 0.3, 1.5, 2.9, 10.0}) {
        EXPECT_NEAR(roadHeightmapCalcZ(m, x, 1.2, nullptr), 1, 1e-12);
        EXPECT_NEAR(roadHeightmapCalcZ(m, 0.5, x, nullptr), 1, 1e-12);
    }
    int cell[2];
    roadHeightmapGetCellId(m, 3 * m->du, 0, cell);
    EXPECT_EQ(cell[0], 2);
    roadDeleteHeightmap(&m);
    EXPECT_EQ(m, nullptr);
}

TEST(RoadHeightMapGrid, BoxFilters)
{
    const double o[3] = {0, 0, 0};
    tRoadHeightMap *m = roadCreateHeightmap(7, 7, 1, 1, 0, o);
    m->z[3][3] = 9;
    m = roadHeightmapSmoothWithBoxFilter(m, nullptr, 0);
    EXPECT_EQ(m->z[3][3], 9);
    m = roadHeightmapSmoothWithBoxFilter(m, nullptr, 1);
    for (int i = 0; i < 7; i++)
        for (int k = 0; k < 7; k++)
            EXPECT_NEAR(m->z[i][k], std::abs(i - 3) <= 1 && std::abs(k - 3) <= 1 ? 1 : 0, 1e-12) << i << k;
    roadDeleteHeightmap(&m);
    // Weighted: the outer rows and columns keep their heights, the centre takes the 3 × 3 mean.
    tRoadHeightMap *w = roadCreateHeightmap(5, 5, 1, 1, 0, o);
    double v[25];
    for (int i = 0; i < 25; i++) v[i] = i % 7;
    roadSetHeightmap(w, v);
    double mean = 0;
    for (int i = 1; i <= 3; i++)
        for (int k = 1; k <= 3; k++) mean += w->z[i][k] / 9;
    const double edge = w->z[0][2], corner = w->z[4][4];
    w = roadHeightmapSmoothWithWeightedBoxFilter(w);
    EXPECT_NEAR(w->z[2][2], mean, 1e-12);
    EXPECT_EQ(w->z[0][2], edge);
    EXPECT_EQ(w->z[4][4], corner);
    // Kept where the point has weight.
    w->keepWeighted = 1;
    w->w[2][2] = 1;
    const double before = w->z[2][2];
    w = roadHeightmapSmoothWithWeightedBoxFilter(w);
    EXPECT_EQ(w->z[2][2], before);
    roadDeleteHeightmap(&w);
}

TEST(RoadHeightMapGrid, GridsOfOneRowAndZeroSpacings)
{
    // A grid one point wide along u has no offset across it: its one row counts as the centre
    // row (an offset of 0/0 would turn every height into NaN). Along v the weights are
    // 1 − b²: at the centre (1 + 5 + 2)/3, the clamped neighbours counting three times over.
    const double o[3] = {0, 0, 0};
    tRoadHeightMap *m = roadCreateHeightmap(1, 5, 1, 1, 0, o);
    ASSERT_NE(m, nullptr);
    const double v[5] = {0, 1, 5, 2, 0};
    roadSetHeightmap(m, v);
    m = roadHeightmapSmoothWithWeightedBoxFilter(m);
    ASSERT_NE(m, nullptr);
    // k = 1 has b = −0.5, weight 0.75: (0.75·(3·0 + 2·1 + 3·5) + 1)/(8·0.75 + 1).
    const double want[5] = {0, (0.75 * 17 + 1) / 7, 8.0 / 3, (0.75 * (3 * 5 + 2 * 2 + 0) + 2) / 7, 0};
    for (int k = 0; k < 5; k++) EXPECT_NEAR(m->z[0][k], want[k], 1e-12) << k;
    EXPECT_NEAR(roadHeightmapCalcZ(m, 0, 2, nullptr), 8.0 / 3, 1e-12);
    roadDeleteHeightmap(&m);
    // A grid from samples needs positive spacings.
    const tRoadHeightMapSample one{0, 0, 5, 0};
    for (double d : {0.0, -1.0}) {
        EXPECT_EQ(roadCreateHeightMapFromSamples(d, 1, 0, 0, 1, &one, nullptr), nullptr) << d;
        EXPECT_EQ(roadCreateHeightMapFromSamples(1, d, 0, 0, 1, &one, nullptr), nullptr) << d;
    }
}

TEST(RoadHeightMapGrid, GridFromSamples)
{
    const tRoadHeightMapSample one{0, 0, 5, 0};
    tRoadHeightMap *m = roadCreateHeightMapFromSamples(1, 1, 0, 0, 1, &one, nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->nu, 3);
    EXPECT_EQ(m->nv, 3);
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 3; k++) EXPECT_NEAR(m->z[i][k], 5, 1e-12);
    roadDeleteHeightmap(&m);
    const tRoadHeightMapSample two[2] = {{0.2, 0.2, 1, 0.3}, {0.4, 0.3, 1, 0.7}};
    m = roadCreateHeightMapFromSamples(1, 1, 0, 0, 2, two, nullptr);
    ASSERT_NE(m, nullptr);
    double u, v;
    roadHeightmapGetLocalPosition(m, 0.3, 0.25, &u, &v);
    int cell[2];
    roadHeightmapGetCellId(m, u, v, cell);
    EXPECT_NEAR(m->w[cell[0]][cell[1]], 0.7, 1e-12);
    EXPECT_NEAR(m->w[cell[0] + 1][cell[1] + 1], 0.7, 1e-12);
    roadDeleteHeightmap(&m);
    EXPECT_EQ(roadCreateHeightMapFromSamples(1, 1, 0, 0, 0, two, nullptr), nullptr);
}

TEST(RoadHeightMapGrid, SmoothedPlaneIsThePlaneAwayFromItsEdges)
{
    // A grid of z = 3 + 0.1·x − 0.05·y at heading 30°, smoothed 20 times: the weighted box
    // filter averages symmetric neighbours, which a plane keeps, so away from the edges (where
    // the neighbours are cut off) the grid is the plane again.
    const double c = std::cos(M_PI / 6), sn = std::sin(M_PI / 6);
    const double o[3] = {-20 * c + 20 * sn, -20 * sn - 20 * c, 0};
    const int n = 41;
    tRoadHeightMap *m = roadCreateHeightmap(n, n, 1, 1, 30, o);
    ASSERT_NE(m, nullptr);
    const auto plane = [](double x, double y) { return 3 + 0.1 * x - 0.05 * y; };
    for (int i = 0; i < n; i++)
        for (int k = 0; k < n; k++) {
            const double x = o[0] + i * c - k * sn, y = o[1] + i * sn + k * c;
            m->z[i][k] = plane(x, y);
        }
    for (int i = 0; i < 20; i++) m = roadHeightmapSmoothWithWeightedBoxFilter(m);
    for (double x = -8; x <= 8; x += 2)
        for (double y = -8; y <= 8; y += 2) {
            double slopes[2];
            EXPECT_NEAR(roadHeightmapCalcZ(m, x, y, slopes), plane(x, y), 1e-9) << x << " " << y;
            // Along the grid's own axes the slopes are the plane's.
            EXPECT_NEAR(slopes[0], 0.1 * c - 0.05 * sn, 1e-9);
            EXPECT_NEAR(slopes[1], -0.1 * sn - 0.05 * c, 1e-9);
        }
    // In the outermost cells the look-up repeats the border heights and bends off the plane.
    const double x1 = o[0] + 0.5 * c - 20 * sn, y1 = o[1] + 0.5 * sn + 20 * c;
    EXPECT_GT(std::fabs(roadHeightmapCalcZ(m, x1, y1, nullptr) - plane(x1, y1)), 1e-3);
    roadDeleteHeightmap(&m);
    // Made from samples of the plane, each grid point is the mean of the samples in its four
    // cells: the plane at their centroid, a few millimetres off the point.
    std::vector<tRoadHeightMapSample> s;
    for (double x = -20; x <= 20; x += 0.5)
        for (double y = -20; y <= 20; y += 0.5) s.push_back({x, y, plane(x, y), 0});
    m = roadCreateHeightMapFromSamples(1, 1, 30, 0, int(s.size()), s.data(), nullptr);
    ASSERT_NE(m, nullptr);
    for (double x = -8; x <= 8; x += 4) EXPECT_NEAR(roadHeightmapCalcZ(m, x, 1, nullptr), plane(x, 1), 1e-2);
    roadDeleteHeightmap(&m);
}

} // namespace

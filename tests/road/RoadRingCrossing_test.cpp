// The Standard crossing of the example road Ring (examples/Project/Data/Road/Ring) by hand: its
// main patch joins the west arm, where the ring's last link ends descending and banked back to
// level, to the east arm, where the first link begins climbing; the flat stubs to the north and
// south have side patches. The road's height at the crossing's centre, under the route's lane and
// at the four mouths is the patch the links' heights at the arms make.
#include "road/Road.h"
#include "road/eval/RoadBuilder.h"
#include "road/eval/RoadEval.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLink.h"
#include "road/geometry/RoadRefLine.h"

#include <gtest/gtest.h>

#include <cmath>

#ifndef VTX_SOURCE_DIR
#define VTX_SOURCE_DIR "."
#endif

namespace {

// Cubic Bernstein form of four control values at t.
double bezier(const double c[4], double t)
{
    const double s = 1 - t;
    return s * s * s * c[0] + 3 * t * s * s * c[1] + 3 * t * t * s * c[2] + t * t * t * c[3];
}

TEST(RoadRingCrossing, TheSurfaceIsThePatchOfTheArmsHeights)
{
    tRoadInst *road = RoadNew();
    ASSERT_EQ(RoadReadInfoFile(road, VTX_SOURCE_DIR "/examples/Project/Data/Road/Ring"), 0);
    RoadSetInvalid(road);
    ASSERT_EQ(RoadBuilderFinish(road), 0);
    // The file's crossing 314 at the origin, main arms west (the end of the ring's last link 180)
    // and east (the start of its first link 0), each 10 m out along x.
    const tRoadJunctionPriv *j = roadJunctionOf(road, 314);
    ASSERT_NE(j, nullptr);
    ASSERT_EQ(j->type, RJT_Simple);
    ASSERT_EQ(j->mainArm1->linkId, 180);
    ASSERT_EQ(j->mainArm1->linkNode, 1);
    ASSERT_EQ(j->mainArm2->linkId, 0);
    ASSERT_EQ(j->mainArm2->linkNode, 0);
    const double L3 = roadLinkOf(road, 180)->lt->refLine->length;
    const double L0 = roadLinkOf(road, 0)->lt->refLine->length;

    // The links' heights (Link.3 and Link.0 of the file): z = elevation + slope·t. The last link
    // falls linearly from 6 m to 0 and its cross slope rises from -0.04 to 0 over its last 20 m,
    // so at the west arm its cross-section is level at 0 and its grade at t is -6/L3 + 0.002·t;
    // the first link climbs from 0 to 2 m without cross slope there: grade 2/L0 across.
    const auto westGrade = [&](double t) { return -6 / L3 + 0.04 / 20 * t; };
    const double eastGrade = 2 / L0;
    // Across the carriageway (3.5 m left, 3.5 + 3.25 m right) the patch's u runs from the left
    // border (u = 0: the corner at an end node and, for the second main arm, at a start node) to
    // the right one, through the cut points at its thirds; y is linear in u.
    const double tCut[4] = {3.5, 3.5 - 10.25 / 3, 3.5 - 20.5 / 3, -6.75};
    // Rows along v: the west mouth (x = -10, z = 0), the points a third of the 20 m between the
    // arms along each cut point's unit 3D tangent into the junction, from the west and from the
    // east, and the east mouth.
    double x1[4], z1[4], x2[4], z2[4];
    for (int k = 0; k < 4; k++) {
        const double g = westGrade(tCut[k]), n = std::sqrt(1 + g * g);
        const double m = std::sqrt(1 + eastGrade * eastGrade);
        x1[k] = -10 + 20.0 / 3 / n, z1[k] = 20.0 / 3 * g / n;
        x2[k] = 10 - 20.0 / 3 / m, z2[k] = -20.0 / 3 * eastGrade / m;
    }
    // z on the main patch at (x, y): v from x by bisection (x grows with v).
    const auto patchZ = [&](double x, double y) {
        const double u = (3.5 - y) / 10.25;
        const double X[4] = {-10, bezier(x1, u), bezier(x2, u), 10};
        const double Z[4] = {0, bezier(z1, u), bezier(z2, u), 0};
        double lo = 0, hi = 1;
        for (int i = 0; i < 60; i++) (bezier(X, (lo + hi) / 2) < x ? lo : hi) = (lo + hi) / 2;
        return bezier(Z, (lo + hi) / 2);
    };
    // (A sag between the descent and the climb: -0.063 m at the centre, -0.072 m under the lane.)
    struct tPoint {
        const char *what;
        double x, y, z;
    };
    const tPoint points[] = {
        {"centre", 0, 0, patchZ(0, 0)},
        {"under the route's lane", 0, -1.75, patchZ(0, -1.75)},
        // The mouths' centres: the links' heights at their nodes.
        {"west mouth", -10, 0, 0},
        {"east mouth", 10, 0, 0},
        {"south mouth", 0, -10, 0},
        {"north mouth", 0, 10, 0},
    };
    tRoadEvalHdl h = RoadNewRoadEval(road, 0, 0, "ring crossing");
    for (const tPoint &p : points) {
        const tRoadGeoEvalIn in{p.x, p.y, 0, 0, 0};
        tRoadGeoEvalRes res{};
        ASSERT_EQ(RoadGeoEval(h, nullptr, &in, &res), 0) << p.what;
        EXPECT_EQ(res.onJunction, 1) << p.what;
        EXPECT_NEAR(res.xyz[2], p.z, 1e-3) << p.what;
    }
    RoadDeleteRoadEval(h);
    RoadDelete(road);
}

} // namespace

// Road visualisation settings: the road's defaults, the full and the movie record in and out,
// quotes taken off on movie reads only, a link's own record with the fallback to the road's,
// the texture selectors.
#include "road/Road.h"
#include "road/core/RoadVis.h"
#include "tests/road/RoadTestFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Each test gets its road from the fixture; the records that reads fill in belong to the test,
// which has to free their strings.
class RoadVisTest : public RoadWithTestKinds {
  protected:
    // Only for records filled by a movie read. A record whose name fields point at a test's local
    // arrays, such as bg below, must not come here, since free would get stack memory.
    static void freeMovie(tRoadMovieSettings &m)
    {
        free(m.BgGeoFName);
        free(m.BgGeoOptions);
        free(m.TerrainFName);
        // Zeroing the whole record drops the freed pointers, so it can be filled again or passed
        // here twice. It also resets Sampling and the other plain values.
        m = {};
    }
};

TEST_F(RoadVisTest, FullRecordInAndOut)
{
    tRoadVisSettings vis{};
    ASSERT_EQ(RoadGetVisualization(road, -1, &vis), 0);
    EXPECT_EQ(vis.Sampling[0], 0.2);
    EXPECT_EQ(vis.Sampling[1], 1.0);
    EXPECT_EQ(vis.RoadsideWidth[1], 1.5);
    EXPECT_EQ(vis.RoadsideSlope[0], 1.0);
    EXPECT_EQ(vis.TerrainFName, nullptr);
    EXPECT_EQ(vis.CustomNodes, nullptr);
    // The name fields are plain char pointers, so the text sits in writable arrays; the node list
    // ends with a null pointer.
    char a[] = "\"terrain.obj\"", n1[] = "node1";
    char *nodes[] = {n1, nullptr};
    vis.Sampling[2] = 0.05;
    vis.TerrainFName = a;
    vis.CustomNodes = nodes;
    vis.RenderMask = 0x3;
    ASSERT_EQ(RoadSetVisualization(road, -1, &vis), 0);
    // The road keeps the square of Sampling[2] beside the settings: 0.05 · 0.05 = 0.0025. A write
    // has to refresh it too.
    EXPECT_DOUBLE_EQ(road->Vis->Sampling3Sq, 0.0025);
    tRoadVisSettings back{};
    ASSERT_EQ(RoadGetVisualization(road, -1, &back), 0);
    EXPECT_STREQ(back.TerrainFName, "\"terrain.obj\""); // quotes kept here
    // The read hands out its own copy of the string, so freeing the record leaves the road's
    // settings intact.
    EXPECT_NE(back.TerrainFName, road->Vis->TerrainFName);
    ASSERT_NE(back.CustomNodes, nullptr);
    EXPECT_STREQ(back.CustomNodes[0], "node1");
    EXPECT_EQ(back.CustomNodes[1], nullptr);
    EXPECT_EQ(back.RenderMask, 0x3);
    RoadFreeVisualization(&back);
    EXPECT_EQ(back.TerrainFName, nullptr);

    tRoadMovieSettings m{};
    ASSERT_EQ(RoadGetMovie(road, &m), 0);
    EXPECT_STREQ(m.TerrainFName, "terrain.obj"); // quotes off here
    EXPECT_EQ(m.BgGeoFName, nullptr);
    freeMovie(m);
    EXPECT_EQ(RoadGetVisualization(nullptr, -1, &back), ROAD_ERR_ROAD);
    EXPECT_EQ(RoadGetVisualization(road, 5, &back), -1); // no such link
}

TEST_F(RoadVisTest, MovieRecordReplacesKeepsOrClears)
{
    tRoadMovieSettings m{};
    ASSERT_EQ(RoadGetMovie(road, &m), 0);
    char bg[] = "bg.osgb";
    m.BgGeoFName = bg;
    m.Sampling[2] = 0.05;
    ASSERT_EQ(RoadSetMovie(road, &m), 0);
    EXPECT_DOUBLE_EQ(road->Vis->Sampling3Sq, 0.0025);
    // The stored pointer itself is compared: writing equal text must leave the stored string in
    // place.
    char *before = road->Vis->BgGeoFName;
    ASSERT_EQ(RoadSetMovie(road, &m), 0); // equal: kept
    EXPECT_EQ(road->Vis->BgGeoFName, before);
    char empty[] = "";
    m.BgGeoFName = empty;
    ASSERT_EQ(RoadSetMovie(road, &m), 0); // empty: cleared
    EXPECT_EQ(road->Vis->BgGeoFName, nullptr);
    EXPECT_EQ(RoadSetMovie(nullptr, &m), ROAD_ERR_ROAD);
    EXPECT_EQ(RoadGetMovie(nullptr, &m), -1);

    char *tex = nullptr;
    EXPECT_EQ(RoadGetMovieTexture(road, 0, &tex), -1); // no texture yet
    EXPECT_EQ(RoadSetMovieTexture(road, 0, "asphalt.png"), 0);
    // A selector out of range gives an argument error, while selector 0 with no texture set gave
    // -1 above, so a caller can tell the two apart.
    EXPECT_EQ(RoadSetMovieTexture(road, 2, "x"), ROAD_ERR_ARGUMENT);
    EXPECT_EQ(RoadSetMovieTexture(road, -1, "x"), ROAD_ERR_ARGUMENT);
    ASSERT_EQ(RoadGetMovieTexture(road, 0, &tex), 0);
    EXPECT_STREQ(tex, "asphalt.png");
    free(tex);
    EXPECT_EQ(RoadGetMovieTexture(road, 1, nullptr), ROAD_ERR_ARGUMENT);
    EXPECT_EQ(roadSetMovieTerrainFName(road, "t.obj"), 0);
    EXPECT_STREQ(road->Vis->TerrainFName, "t.obj");
}

TEST_F(RoadVisTest, ALinkFallsBackToTheRoadsSettings)
{
    const int link = testAdd(road, ROAD_OT_LINK, -1);
    const int other = testAdd(road, ROAD_OT_LANESECTION, link);
    tRoadMovieSettings m{};
    // The warning code still comes with a filled record, so its strings need freeing as after a 0.
    EXPECT_EQ(RoadGetLinkMovie(road, link, &m), ROAD_ERR_WARNING); // the road's values
    EXPECT_EQ(m.Sampling[0], 0.2);
    freeMovie(m);
    tRoadVisSettings vis{};
    EXPECT_EQ(RoadGetVisualization(road, link, &vis), -1); // no fallback here
    // freeMovie left m all zero, so 0.7 is the only value set in the record written to the link.
    m.Sampling[0] = 0.7;
    ASSERT_EQ(RoadSetLinkMovie(road, link, &m), 0);
    // The link had no record before this write, and the mask in the new one starts as 0xffff.
    EXPECT_EQ(testObj(road, link)->Vis->RenderMask, 0xffff);
    ASSERT_EQ(RoadGetLinkMovie(road, link, &m), 0);
    EXPECT_EQ(m.Sampling[0], 0.7);
    freeMovie(m);
    // A lane section exists but has the wrong type, which the message reports; id 99 below names
    // no object, yet gives the same code.
    EXPECT_EQ(RoadGetLinkMovie(road, other, &m), ROAD_ERR_OBJID);
    EXPECT_STREQ(road->Msg[road->nMsg - 1].Text,
                 ("getting link visualization settings - object " + std::to_string(other) +
                  " invalid type (got '100' expected '40')")
                     .c_str());
    EXPECT_EQ(RoadSetLinkMovie(road, 99, &m), ROAD_ERR_OBJID);
    EXPECT_EQ(RoadSetVisualization(road, other, &vis), -1);
    // The same read failed before the link had its own record; the movie write is visible through
    // the full record as well.
    ASSERT_EQ(RoadGetVisualization(road, link, &vis), 0);
    EXPECT_EQ(vis.Sampling[0], 0.7);
    RoadFreeVisualization(&vis);
}

} // namespace

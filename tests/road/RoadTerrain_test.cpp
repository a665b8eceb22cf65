// Terrain: the checks and corrections of the generation parameters with their warnings, the
// parameters and default material copied to another road, and the terrain file name.
#include "road/objects/RoadTerrain.h"

#include "road/Road.h"
#include "road/core/RoadMaterial.h"
#include "road/core/RoadVis.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

class RoadTerrainTest : public ::testing::Test {
  protected:
    tRoadInst *road = nullptr;
    void SetUp() override { road = RoadNew(); }
    void TearDown() override { RoadDelete(road); }
    static tRoadTerrainParam valid() { return {2.0, 10.0, 0.5, 50.0, 0.5, 3}; }
    int nWarnings(tRoadInst *r) const
    {
        int n = 0;
        for (int i = 0; i < r->nMsg; i++) n += r->Msg[i].Type == ROAD_MSG_WARNING && r->Msg[i].Code == -2;
        return n;
    }
    std::string lastMsg(tRoadInst *r) const { return r->nMsg ? r->Msg[r->nMsg - 1].Text : ""; }
};

TEST_F(RoadTerrainTest, ParametersUnsetUntilFirstSet)
{
    tRoadTerrainParam out{};
    EXPECT_EQ(RoadTerrainGetParam(road, &out), -1);
    EXPECT_EQ(RoadTerrainGetParam(nullptr, &out), -110);
    EXPECT_EQ(RoadTerrainGetParam(road, nullptr), -110);
    tRoadTerrainParam p = valid();
    EXPECT_EQ(RoadTerrainSetParam(nullptr, &p), -110);

    ASSERT_EQ(RoadTerrainSetParam(road, &p), 0);
    EXPECT_EQ(nWarnings(road), 0);
    ASSERT_EQ(RoadTerrainGetParam(road, &out), 0);
    EXPECT_EQ(out.maxTriangleLength, 2.0);
    EXPECT_EQ(out.minTriangleAngle, 10.0);
    EXPECT_EQ(out.auxValue, 0.5);
    EXPECT_EQ(out.minBBExt, 50.0);
    EXPECT_EQ(out.ratio, 0.5);
    EXPECT_EQ(out.auxInt, 3);
}

// One field out of range at a time: the corrected value comes back in the caller's record and
// from the getter, with a warning (or, for the ratio, silently). The road's formatter writes
// numbers with six significant digits.
struct tParamCase {
    const char *name;
    double tRoadTerrainParam::*field;
    double given, kept;
    const char *warning; // NULL: no message
};

class RoadTerrainParamCase : public RoadTerrainTest, public ::testing::WithParamInterface<tParamCase> {};

TEST_P(RoadTerrainParamCase, CorrectedInPlace)
{
    const tParamCase &c = GetParam();
    tRoadTerrainParam p = valid();
    p.*c.field = c.given;
    ASSERT_EQ(RoadTerrainSetParam(road, &p), 0);
    EXPECT_DOUBLE_EQ(p.*c.field, c.kept);
    tRoadTerrainParam out{};
    ASSERT_EQ(RoadTerrainGetParam(road, &out), 0);
    EXPECT_DOUBLE_EQ(out.*c.field, c.kept);
    if (c.warning) {
        EXPECT_EQ(nWarnings(road), 1);
        EXPECT_EQ(lastMsg(road), c.warning);
    } else {
        EXPECT_EQ(road->nMsg, 0) << lastMsg(road);
    }
}

const tParamCase ParamCases[] = {
    {"BBExtTooSmall", &tRoadTerrainParam::minBBExt, 0.5, 100,
     "Setting terrain parameters - minBBExt 0.5 out of range (1..10000), default minBBExt 100.0 is used."},
    {"BBExtTooLarge", &tRoadTerrainParam::minBBExt, 20000, 100,
     "Setting terrain parameters - minBBExt 20000 out of range (1..10000), default minBBExt 100.0 is used."},
    {"BBExtLowerEdge", &tRoadTerrainParam::minBBExt, 1, 1, nullptr},
    {"BBExtUpperEdge", &tRoadTerrainParam::minBBExt, 10000, 10000, nullptr},
    {"AngleNegative", &tRoadTerrainParam::minTriangleAngle, -3, 0,
     "Setting terrain parameters - minimum triangle angle in degree parameter -3 not in range of (0, 25). "
     "Parameter is set to 0"},
    {"AngleTooLarge", &tRoadTerrainParam::minTriangleAngle, 40, 25,
     "Setting terrain parameters - minimum triangle angle in degree parameter 40 not in range of (0, 25). "
     "Parameter is set to 25"},
    {"AngleEdge", &tRoadTerrainParam::minTriangleAngle, 25, 25, nullptr},
    {"LengthZero", &tRoadTerrainParam::maxTriangleLength, 0, 0.01,
     "Setting terrain parameters - maximum triangle length parameter 0 to small. Parameter is set to "
     "0.01"},
    {"LengthEdge", &tRoadTerrainParam::maxTriangleLength, 0.01, 0.01, nullptr},
    {"RatioNegative", &tRoadTerrainParam::ratio, -1, 0, nullptr},
    {"RatioAboveOne", &tRoadTerrainParam::ratio, 7, 1, nullptr},
};
INSTANTIATE_TEST_SUITE_P(Checks, RoadTerrainParamCase, ::testing::ValuesIn(ParamCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(RoadTerrainTest, AllChecksInOrder)
{
    tRoadTerrainParam p{0, 40, -7, 0.5, 2, -1};
    ASSERT_EQ(RoadTerrainSetParam(road, &p), 0);
    ASSERT_EQ(road->nMsg, 3);
    EXPECT_NE(std::string(road->Msg[0].Text).find("minBBExt"), std::string::npos);
    EXPECT_NE(std::string(road->Msg[1].Text).find("minimum triangle angle"), std::string::npos);
    EXPECT_NE(std::string(road->Msg[2].Text).find("maximum triangle length"), std::string::npos);
    // What is stored unchecked stays as given.
    EXPECT_EQ(p.auxValue, -7);
    EXPECT_EQ(p.auxInt, -1);
    EXPECT_EQ(p.ratio, 1);
}

TEST_F(RoadTerrainTest, CopyChecksAgainAndTakesTheMaterial)
{
    tRoadInst *dst = RoadNew();
    tRoadTerrainParam p = valid();
    ASSERT_EQ(RoadTerrainSetParam(road, &p), 0);
    tRoadMaterial m{};
    m.name = const_cast<char *>("grass.png");
    m.uSize = 5;
    ASSERT_EQ(RoadTerrainSetMaterial(road, &m), 0);
    // A stored value out of range (as a road file could hold it) is corrected on the copy.
    road->Terrain->Param->minBBExt = 0.5;

    ASSERT_EQ(RoadCopyTerrain(road, dst), 0);
    tRoadTerrainParam out{};
    ASSERT_EQ(RoadTerrainGetParam(dst, &out), 0);
    EXPECT_EQ(out.minBBExt, 100);
    EXPECT_EQ(out.maxTriangleLength, 2.0);
    EXPECT_EQ(nWarnings(dst), 1);
    tRoadMaterial got{};
    ASSERT_EQ(RoadTerrainGetMaterial(dst, &got), 0);
    EXPECT_STREQ(got.name, "grass.png");
    EXPECT_EQ(got.uSize, 5);
    free(got.name);
    // The source's material is its own still.
    ASSERT_EQ(RoadTerrainGetMaterial(road, &got), 0);
    EXPECT_STREQ(got.name, "grass.png");
    free(got.name);

    // A source without parameters leaves the destination's as they are; no source copies nothing.
    tRoadInst *empty = RoadNew();
    out.minBBExt = 321;
    ASSERT_EQ(RoadTerrainSetParam(dst, &out), 0);
    EXPECT_EQ(RoadCopyTerrain(empty, dst), 0);
    EXPECT_EQ(RoadCopyTerrain(nullptr, dst), 0);
    ASSERT_EQ(RoadTerrainGetParam(dst, &out), 0);
    EXPECT_EQ(out.minBBExt, 321);
    RoadDelete(empty);
    RoadDelete(dst);
}

TEST_F(RoadTerrainTest, FileNameGoesToTheVisualisation)
{
    ASSERT_EQ(RoadTerrainSetFName(road, "Terrain/hills.obj"), 0);
    ASSERT_NE(road->Vis, nullptr);
    EXPECT_STREQ(road->Vis->TerrainFName, "Terrain/hills.obj");
    ASSERT_EQ(RoadTerrainSetFName(road, nullptr), 0);
    EXPECT_EQ(road->Vis->TerrainFName, nullptr);
    EXPECT_EQ(RoadTerrainSetFName(nullptr, "x"), -110);
}

TEST_F(RoadTerrainTest, DeletedWithItsMaterial)
{
    tRoadTerrainParam p = valid();
    ASSERT_EQ(RoadTerrainSetParam(road, &p), 0);
    tRoadMaterial m{};
    m.name = const_cast<char *>("red");
    ASSERT_EQ(RoadTerrainSetMaterial(road, &m), 0);
    roadDeleteTerrain(road);
    EXPECT_EQ(road->Terrain, nullptr);
    tRoadTerrainParam out{};
    EXPECT_EQ(RoadTerrainGetParam(road, &out), -1);
    tRoadMaterial got{};
    EXPECT_EQ(RoadTerrainGetMaterial(road, &got), -1);
    roadDeleteTerrain(road); // nothing left: nothing happens
}

} // namespace

// The road file's global sections (messages, terrain, background images, controllers, notes):
// each reads to the objects its keys say and writes them back the same; the entries the reader
// cannot take are skipped with a warning naming their key, without losing the next; and the
// named-value form of the traffic-light controller.
#include "road/file/RoadFile.h"
#include "road/file/RoadSCE.h"
#include "road/objects/RoadControl.h"
#include "tests/road/RoadFileText.h"
#include "tests/road/RoadNetFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

class RoadFileGlobalTest : public RoadNetTest {
  protected:
    static tRoadObjectSCE record(int type, std::vector<const char *> slots)
    {
        tRoadObjectSCE rec = nullptr;
        EXPECT_EQ(roadMemCallocSCE(type, &rec), 0);
        for (size_t i = 0; i < slots.size(); i++)
            if (slots[i]) rec[i] = strdup(slots[i]);
        return rec;
    }
    static void release(tRoadObjectSCE rec, int type)
    {
        RoadFreeObjectContentSCE(rec, type);
        free(rec);
    }
};

// A traffic-light controller in named-value form: slot 0 the name, 1 the initial phase, 2 to 6
// the five phase durations, 7 the start condition; a named duration keeps its name.
TEST_F(RoadFileGlobalTest, TrafficLightControllerNamedValueRecord)
{
    RoadSetMode(road, 1);
    RoadInitSCE(road);
    tRoadObjectSCE in = record(ROAD_OT_CTRL_TRFLIGHT,
                               {"Main", "2", "10", "$amber=3", "20", "0", "1.5", "T > 4"});
    const int id = RoadAddObjectSCE(road, -1, -1, ROAD_OT_CTRL_TRFLIGHT, in, -1);
    ASSERT_GE(id, 0) << lastMsg();
    tRoadCtrl c{};
    ASSERT_EQ(RoadGetCtrlObject(road, id, &c), 0);
    EXPECT_STREQ(c.name, "Main");
    EXPECT_EQ(c.initialPhase, 2);
    const double want[ROAD_CTRL_nPHASES] = {10, 3, 20, 0, 1.5};
    for (int i = 0; i < ROAD_CTRL_nPHASES; i++) EXPECT_DOUBLE_EQ(c.phase[i], want[i]) << i;
    EXPECT_STREQ(c.startCondition, "T > 4");
    RoadCtrlFreeContent(&c);

    tRoadObjectSCE out = record(ROAD_OT_CTRL_TRFLIGHT, {});
    ASSERT_EQ(RoadGetObjectSCE(road, id, ROAD_OT_CTRL_TRFLIGHT, out, nullptr), 0);
    EXPECT_STREQ(out[0], "Main");
    EXPECT_STREQ(out[1], "2");
    EXPECT_STREQ(out[2], "10");
    EXPECT_NE(std::string(out[3]).find("amber"), std::string::npos) << out[3];
    EXPECT_STREQ(out[6], "1.5");
    EXPECT_STREQ(out[7], "T > 4");
    release(out, ROAD_OT_CTRL_TRFLIGHT);

    // Absent slots leave their fields zero and no start condition.
    tRoadObjectSCE bare = record(ROAD_OT_CTRL_TRFLIGHT, {"Side"});
    const int id2 = RoadAddObjectSCE(road, -1, -1, ROAD_OT_CTRL_TRFLIGHT, bare, -1);
    ASSERT_GE(id2, 0) << lastMsg();
    ASSERT_EQ(RoadGetCtrlObject(road, id2, &c), 0);
    EXPECT_STREQ(c.name, "Side");
    EXPECT_EQ(c.initialPhase, 0);
    for (double p : c.phase) EXPECT_EQ(p, 0);
    EXPECT_TRUE(c.startCondition == nullptr || *c.startCondition == 0);
    RoadCtrlFreeContent(&c);
    // A duration out of range fails the split.
    tRoadObjectSCE bad = record(ROAD_OT_CTRL_TRFLIGHT, {"Bad", "0", "inf"});
    EXPECT_EQ(RoadAddObjectSCE(road, -1, -1, ROAD_OT_CTRL_TRFLIGHT, bad, -1), -1);
    release(in, ROAD_OT_CTRL_TRFLIGHT);
    release(bare, ROAD_OT_CTRL_TRFLIGHT);
    release(bad, ROAD_OT_CTRL_TRFLIGHT);
}

} // namespace

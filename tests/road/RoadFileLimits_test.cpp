// Road files that cost too much, and reads that are told to stop: a road past one of the
// reader's limits (objects, length of the links) is refused at the entry that passed it with
// the message that names the limit and the road's value; a read or a builder's finish whose
// interrupt poll says stop ends at its next step, leaves the road invalid and reports it, and a
// poll is asked only while one of them runs. Also: the paths' sampled pieces are made when they
// are asked for, for the geometry the path has then.
#include "infofile/Info.h"
#include "road/Road.h"
#include "road/eval/RoadBuilder.h"
#include "road/eval/RoadMarkerEval.h"
#include "road/file/RoadFile.h"
#include "road/geometry/RoadPolynom.h"
#include "road/geometry/RoadSegment.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadPath.h"
#include "tests/common/RoadStraightLinks_TestUtil.h"
#include "tests/road/RoadFileText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

int linkCount(tRoadInst *road)
{
    int n = 0;
    for (int i = 0; i < road->LinkSlots.Cap; i++) n += road->LinkSlots.Slot[i] != nullptr;
    return n;
}

bool hasError(tRoadInst *road, int code, const std::string &part)
{
    for (int i = 0; i < road->nMsg; i++)
        if (road->Msg[i].Type == ROAD_MSG_ERROR && road->Msg[i].Code == code &&
            std::string(road->Msg[i].Text).find(part) != std::string::npos)
            return true;
    return false;
}

// The reader's limits, restored after each test.
class RoadFileLimits : public ::testing::Test {
  protected:
    tRoadFileLimits Saved = RoadFile_Limits;
    void TearDown() override { RoadFile_Limits = Saved; }
};

TEST_F(RoadFileLimits, DefaultsHoldALargeRoad)
{
    // Far beyond a test run's road, within what the machine can hold.
    EXPECT_GE(RoadFile_Limits.MaxObjects, 1000000);
    EXPECT_GE(RoadFile_Limits.MaxLinkLengthKm, 10000);
    int rc = 1;
    tRoadInst *road = readText(straightLinks(3, 1000), &rc);
    EXPECT_EQ(rc, 0) << allMessages(road);
    EXPECT_EQ(RoadIsValid(road), 1);
    EXPECT_EQ(linkCount(road), 3);
    RoadDelete(road);
}

TEST_F(RoadFileLimits, ARoadPastALimitIsRefusedAtTheEntryThatPassedIt)
{
    // The objects of a road of one link and of two (the reader makes the lane paths after the
    // links: a road being read has at most as many).
    int objects[3] = {};
    for (int n : {1, 2}) {
        int rc = 1;
        tRoadInst *road = readText(straightLinks(n, 100), &rc);
        ASSERT_EQ(rc, 0) << allMessages(road);
        objects[n] = road->Obj.nObj;
        RoadDelete(road);
    }
    ASSERT_GT(objects[2], objects[1]);
    struct {
        tRoadFileLimits limits;
        int links;          // in the file
        double length;      // of each [m]
        int read;           // links read when it is refused, 0: it is not
        std::string message;
    } cases[] = {
        // Objects: the second link passes a limit of what a road of one link has.
        {{objects[1], 1e5}, 4, 100, 2,
         "objects, more than the road file reader's limit of " + std::to_string(objects[1]) +
             " objects (RoadFile_Limits.MaxObjects)"},
        // As many objects as the limit are not more than it.
        {{objects[2], 1e5}, 2, 100, 0, ""},
        // Length: the third link of 1 km passes a limit of 2 km ...
        {{4000000, 2}, 5, 1000, 3,
         "links of 3.000 km, more than the road file reader's limit of 2 km "
         "(RoadFile_Limits.MaxLinkLengthKm)"},
        // ... and two of them are just within it.
        {{4000000, 2}, 2, 1000, 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message.empty() ? "within the limits" : c.message);
        RoadFile_Limits = c.limits;
        int rc = 1;
        tRoadInst *road = readText(straightLinks(c.links, c.length), &rc);
        if (c.read == 0) {
            EXPECT_EQ(rc, 0) << allMessages(road);
            EXPECT_EQ(RoadIsValid(road), 1);
            EXPECT_EQ(linkCount(road), c.links);
        } else {
            EXPECT_EQ(rc, ROAD_ERR_LIMIT);
            EXPECT_TRUE(hasError(road, ROAD_ERR_LIMIT, c.message)) << allMessages(road);
            // The entry that passed it, and the road's value there.
            const std::string at = "Reading Info File - road refused at 'Link." +
                                   std::to_string(c.read - 1) + "': ";
            const std::string all = allMessages(road);
            const size_t p = all.find(at);
            ASSERT_NE(p, std::string::npos) << all;
            if (c.limits.MaxObjects == objects[1]) {
                const int value = std::atoi(all.c_str() + p + at.size());
                EXPECT_GT(value, objects[1]);
                EXPECT_LE(value, objects[2]);
            }
            // Nothing after the entry is read, and the road is not finished.
            EXPECT_EQ(linkCount(road), c.read);
            EXPECT_EQ(RoadIsValid(road), 0);
            EXPECT_EQ(road->Mode & ROAD_MODE_READING, 0u);
        }
        RoadDelete(road);
    }
}

// ---- interruption ----

int PollCalls = 0;   // polls asked
int StopAfter = -1;  // the poll says stop from this call on (-1: never)

int testPoll(void)
{
    ++PollCalls;
    return StopAfter >= 0 && PollCalls > StopAfter;
}

class RoadInterrupt : public ::testing::Test {
  protected:
    void SetUp() override
    {
        PollCalls = 0;
        StopAfter = -1;
        RoadSetInterruptPoll(testPoll);
    }
    void TearDown() override { RoadSetInterruptPoll(nullptr); }
};

TEST_F(RoadInterrupt, AReadEndsAtTheStepAfterThePollSaysStop)
{
    const std::string text = straightLinks(40, 200);
    // The whole read, to know how often it asks.
    int rc = 1;
    tRoadInst *whole = readText(text, &rc);
    ASSERT_EQ(rc, 0) << allMessages(whole);
    const int asked = PollCalls;
    EXPECT_GT(asked, 40) << "at least once an entry";
    // Outside a read nothing asks: an update and a query of the finished road.
    RoadSetInvalid(whole);
    EXPECT_EQ(RoadBuilderFinish(whole), 0) << allMessages(whole);
    const int afterFinish = PollCalls;
    EXPECT_GT(afterFinish, asked) << "the finish asks too";
    EXPECT_EQ(roadUpdate(whole, ROAD_UPD_NONE), 0);
    EXPECT_GT(RoadGetLinkLength(whole, 0), 0);
    EXPECT_EQ(PollCalls, afterFinish);
    RoadDelete(whole);

    // Stops at once, among the first links, and at the last poll of the read (its last pass).
    for (const int stop : {0, 20, asked - 1}) {
        SCOPED_TRACE(stop);
        PollCalls = 0;
        StopAfter = stop;
        tRoadInst *road = readText(text, &rc);
        EXPECT_EQ(rc, ROAD_ERR_INTERRUPTED);
        EXPECT_EQ(RoadIsValid(road), 0);
        EXPECT_TRUE(hasError(road, ROAD_ERR_INTERRUPTED, "interrupted, the road is left incomplete"))
            << allMessages(road);
        // What was cut short is not reported as faulty.
        EXPECT_EQ(allMessages(road).find("failed"), std::string::npos) << allMessages(road);
        // The poll is asked once after it said stop: the read ends at its next step.
        EXPECT_EQ(PollCalls, stop + 1);
        if (stop <= 20) {
            EXPECT_LT(linkCount(road), 40);
        }
        EXPECT_EQ(road->Mode & ROAD_MODE_READING, 0u);
        EXPECT_EQ(road->InterruptScope, 0);
        // The road read so far can still be deleted, and the next read of it is whole again.
        RoadDelete(road);
    }
    StopAfter = -1;
    tRoadInst *again = readText(text, &rc);
    EXPECT_EQ(rc, 0) << allMessages(again);
    EXPECT_EQ(linkCount(again), 40);
    RoadDelete(again);
}

// A road file is parsed before the road is read from it: the parse stops at the same poll, and
// the read ends as interrupted (not as a file that cannot be read).
TEST_F(RoadInterrupt, AReadOfAFileStopsAlreadyInItsParse)
{
    char path[] = "/tmp/vtx-road-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    std::ofstream(path, std::ios::binary) << straightLinks(400, 10); // some thousand lines
    StopAfter = 0;
    tRoadInst *road = RoadNew();
    EXPECT_EQ(RoadReadInfoFile(road, path), ROAD_ERR_INTERRUPTED);
    EXPECT_EQ(PollCalls, 1) << "stopped at the parse's first look, before the road's first step";
    EXPECT_EQ(RoadIsValid(road), 0);
    EXPECT_EQ(linkCount(road), 0);
    EXPECT_TRUE(hasError(road, ROAD_ERR_INTERRUPTED, "interrupted, the road is left incomplete"))
        << allMessages(road);
    EXPECT_EQ(allMessages(road).find("Error while reading"), std::string::npos)
        << allMessages(road);
    RoadDelete(road);
    // Without the stop the same file reads whole.
    StopAfter = -1;
    road = RoadNew();
    EXPECT_EQ(RoadReadInfoFile(road, path), 0) << allMessages(road);
    EXPECT_EQ(linkCount(road), 400);
    RoadDelete(road);
    unlink(path);
}

TEST_F(RoadInterrupt, AnInterruptedFinishLeavesTheRoadInvalidAndCanBeRunAgain)
{
    int rc = 1;
    tRoadInst *road = readText(straightLinks(10, 500), &rc);
    ASSERT_EQ(rc, 0) << allMessages(road);
    RoadSetInvalid(road);
    PollCalls = 0;
    StopAfter = 2;
    EXPECT_EQ(RoadBuilderFinish(road), ROAD_ERR_INTERRUPTED);
    EXPECT_EQ(RoadIsValid(road), 0);
    EXPECT_TRUE(hasError(road, ROAD_ERR_INTERRUPTED, "Road builder finish - interrupted"))
        << allMessages(road);
    EXPECT_EQ(PollCalls, 3);
    // Without the stop the same road finishes and can be evaluated.
    StopAfter = -1;
    EXPECT_EQ(RoadBuilderFinish(road), 0) << allMessages(road);
    EXPECT_EQ(RoadIsValid(road), 1);
    EXPECT_NE(road->LookUp, nullptr);
    RoadDelete(road);
}

// ---- sampled pieces of paths ----

TEST(RoadPathSamples, AreMadeWhenAskedForFromThePathsGeometryThen)
{
    int rc = 1;
    tRoadInst *road = readText(straightLinks(1, 100), &rc);
    ASSERT_EQ(rc, 0) << allMessages(road);
    int path = -1;
    for (int i = 0; i < road->LanePathSlots.Cap && path < 0; i++)
        if (const tRoadLanePathPriv *lp = road->LanePathSlots.Slot[i]) path = lp->p.objId;
    ASSERT_GE(path, 0);
    // Not made by the read.
    EXPECT_EQ(roadPathPrivOf(road, path)->samples.n, 0);
    const tRoadPathSampleList *list = roadPathGetSupP2DList(road, path);
    ASSERT_NE(list, nullptr);
    // A piece every 2 m, ending at the path's far end: 100 m along x.
    ASSERT_EQ(list->n, 50);
    const tRoadPathSample &last = list->pieces[49];
    const double x0 = roadCubicPolyCalc(list->pieces[0].x, 0);
    const double x1 = roadCubicPolyCalc(last.x, last.length);
    EXPECT_NEAR(std::fabs(x1 - x0), 100, 1e-6);
    EXPECT_EQ(roadPathGetSupP2DList(road, path), list) << "kept once made";
    EXPECT_EQ(list->n, 50);
    // A longer link: the update drops the old pieces, the next ask samples the new path.
    const int seg = 2;
    tRoadSegment rec{};
    ASSERT_EQ(RoadGetSegment(road, seg, &rec), 0) << allMessages(road);
    rec.p[0] = 160;
    ASSERT_EQ(RoadSetSegment(road, seg, &rec), 0) << allMessages(road);
    RoadFreeSegmentContent(&rec);
    ASSERT_EQ(roadUpdate(road, ROAD_UPD_NONE), 0) << allMessages(road);
    EXPECT_EQ(roadPathPrivOf(road, path)->samples.n, 0);
    list = roadPathGetSupP2DList(road, path);
    ASSERT_EQ(list->n, 80);
    const tRoadPathSample &end = list->pieces[79];
    EXPECT_NEAR(std::fabs(roadCubicPolyCalc(end.x, end.length) - roadCubicPolyCalc(list->pieces[0].x, 0)),
                160, 1e-6);
    RoadDelete(road);
}

} // namespace

TEST_F(RoadFileLimits, IdsNearTheTopOfTheRangeReadLikeLowOnes)
{
    // The table holds only the pages in use, and the walks over it (the lines' objects, the
    // islands' boxes, the markers, the track tiles) skip the empty ones: a file whose ids reach
    // far past its objects reads and finishes as one of low ids, without a walk over every id.
    const std::string low = straightLinks(2, 100);
    struct {
        const char *what;
        int offset; // added to the second link's ids
    } cases[] = {{"low ids", 0}, {"ids of a billion", 1000000000}, {"ids near the top", ROAD_OBJID_MAX - 1000}};
    double lowBox[6] = {};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string text;
        for (size_t p = 0, q; p < low.size(); p = q + 1) {
            q = low.find('\n', p);
            std::string line = low.substr(p, q - p);
            const size_t eq = line.find(" = ");
            if (line.rfind("Link.1.", 0) == 0 && eq != std::string::npos && line.find(".ID =") != std::string::npos)
                line = line.substr(0, eq + 3) + std::to_string(std::stoll(line.substr(eq + 3)) + c.offset);
            if (line.rfind("MaxUsedObjId", 0) == 0) // the reader's own objects above the file's
                line = line.substr(0, eq + 3) + std::to_string(std::stoll(line.substr(eq + 3)) + c.offset);
            text += line + "\n";
        }
        int rc = 1;
        tRoadInst *road = readText(text, &rc);
        EXPECT_EQ(rc, 0) << allMessages(road);
        EXPECT_EQ(RoadIsValid(road), 1);
        EXPECT_EQ(linkCount(road), 2);
        // The second link's line is where the file put it, and the road's walks reach it: its
        // boxes are in the road's box, which spans both links (20 m apart, 3.5 m lanes) as the
        // road of low ids does.
        EXPECT_EQ(RoadGetObjectType(road, 9 + c.offset), ROAD_OT_REFLINE);
        EXPECT_GE(RoadGetMaxUsedObjectId(road), 14 + c.offset);
        EXPECT_GE(road->BBox[4] - road->BBox[1], 20 + 2 * 3.5);
        if (c.offset == 0) std::copy(road->BBox, road->BBox + 6, lowBox);
        for (int i = 0; i < 6; i++) EXPECT_EQ(road->BBox[i], lowBox[i]) << i;
        tRoadMarkerInfo *markers = nullptr;
        EXPECT_EQ(RoadGetAllMarkerByObjId(road, -1, -1, &markers), 0);
        free(markers);
        RoadDelete(road);
    }
}

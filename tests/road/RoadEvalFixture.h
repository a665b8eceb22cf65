// A road of the library's own kinds for the evaluation tests: links laid out through the public
// API with their lanes and height profiles, finished by the builder, the handles the test makes
// (freed with the road) and the messages the evaluation sends through RoadLogErr.
#pragma once

#include "road/eval/RoadBuilder.h"
#include "road/eval/RoadEval.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadZProfile.h"
#include "tests/road/RoadNetFixture.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

class RoadEvalTest : public RoadNetTest {
  protected:
    static inline std::vector<std::string> Errors; // RoadLogErr texts of the test
    decltype(RoadLogErr) savedErr = nullptr;
    std::vector<tRoadEvalHdl> handles;

    void SetUp() override
    {
        RoadNetTest::SetUp();
        Errors.clear();
        savedErr = RoadLogErr;
        RoadLogErr = catchError;
    }
    static void catchError(unsigned, const char *fmt, ...)
    {
        char text[1024];
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(text, sizeof text, fmt, ap);
        va_end(ap);
        Errors.push_back(text);
    }
    void TearDown() override
    {
        for (tRoadEvalHdl h : handles) RoadDeleteRoadEval(h);
        RoadLogErr = savedErr;
        RoadNetTest::TearDown();
    }
    // A handle freed at the end of the test.
    tRoadEvalHdl handle(int bumpMask = 1, int evalFlags = 0x401, const char *name = nullptr)
    {
        tRoadEvalHdl h = RoadNewRoadEval(road, bumpMask, evalFlags, name);
        EXPECT_NE(h, nullptr);
        handles.push_back(h);
        return h;
    }
    void finish() { ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg(); }

    // A node of a height profile (80 elevation, 81 slope, 82 camber) of a link.
    void node(int link, int type, double s, double value, int lonRef, int kind)
    {
        tRoadNode1D n{s, value, ROAD_UNSET_VALUE, 0, 0, lonRef, kind};
        ASSERT_GE(RoadAddNode1D(road, RoadGetZProfileObjId(road, link, type), &n), 0) << lastMsg();
    }
    // A segment appended to a link's reference line.
    int segment(int link, int kind, double p0, double p1 = 0, double p2 = 0)
    {
        tRoadSegment seg{};
        seg.kind = kind;
        seg.p[0] = p0, seg.p[1] = p1, seg.p[2] = p2;
        const int id = RoadAddSegment(road, link, &seg, -1);
        EXPECT_GE(id, 0) << lastMsg();
        return id;
    }
    // A link from (x0, y0, z0) heading `heading` degrees, its reference line made of the
    // segments added afterwards.
    int link(double x0, double y0, double z0, double heading, double friction = 1.0)
    {
        tRoadLink rec{{x0, y0, z0}, {x0, y0, z0}, heading, heading, friction, ROAD_SPEED_COUNTRY};
        const int id = RoadAddLink(road, &rec);
        EXPECT_GE(id, 0) << lastMsg();
        return id;
    }
};

// A road for the sensor-object tests: a straight link along x and a left arc, each with a lane
// either way, and helpers that hang mounts, signs and lights on them through the public API.
#pragma once

#include "road/eval/RoadBuilder.h"
#include "road/objects/RoadSensorObject.h"
#include "tests/road/RoadRouteFixture.h"

#include <cmath>
#include <cstring>
#include <string>

class RoadSensorObjTest : public RoadRouteNetTest {
  protected:
    static constexpr double R = 50;          // radius of the arc [m]
    static constexpr double ArcAngle = 90;   // its angle [deg]
    int straight = -1, arc = -1;             // links
    int straightLine = -1, arcLine = -1;     // their reference lines

    void SetUp() override
    {
        RoadRouteNetTest::SetUp();
        straight = straightLink(100);
        section(straight, 0, {3.5}, {3.5});
        // The arc starts at (0, 200) heading along x and turns left about (0, 250).
        const double a = ArcAngle * M_PI / 180;
        tRoadLink rec{{0, 200, 0}, {R * std::sin(a), 200 + R * (1 - std::cos(a)), 0}, 0, ArcAngle, 1.0,
                      ROAD_SPEED_COUNTRY};
        arc = RoadAddLink(road, &rec);
        tRoadSegment seg = segmentOf(RST_TurnLeft, R, ArcAngle);
        EXPECT_GE(RoadAddSegment(road, arc, &seg, -1), 0);
        section(arc, 0, {3.5}, {3.5});
        straightLine = RoadGetLinkRefLineObjId(road, straight);
        arcLine = RoadGetLinkRefLineObjId(road, arc);
    }

    void finish() { ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg(); }

    // A mount of a kind at s/t of a carrier (lonRef 0, latRef the reference line).
    int mount(int parent, double s, double t, int kind, double height = 3, double yaw = 0, double width = 0,
              int latRef = ROAD_LATREF_REFLINE)
    {
        tRoadSensorObj rec{};
        rec.Mount = tRoadSOMount{s, t, width, height, 0, 0, yaw, 0, latRef, kind};
        return RoadAddSensorObject(road, parent, ROAD_OT_MOUNT, &rec);
    }
    static tRoadSOTrfSign signRec(const char *name, double heightOnMount, double yaw = 0, int orientation = -1)
    {
        tRoadSOTrfSign s{};
        s.name = const_cast<char *>(name);
        s.width = s.height = 0.6;
        s.orientation = orientation;
        s.latRef = ROAD_LATREF_REFLINE;
        s.heightOnMount = heightOnMount;
        s.yaw = yaw;
        s.partWidth = s.partHeight = 0.6;
        return s;
    }
    int sign(int mountId, const tRoadSOTrfSign &s)
    {
        tRoadSensorObj rec{};
        rec.TrfSign = s;
        return RoadAddSensorObject(road, mountId, ROAD_OT_TRFSIGN, &rec);
    }
    int sign(int mountId, const char *name, double heightOnMount, double yaw = 0, int orientation = -1)
    {
        return sign(mountId, signRec(name, heightOnMount, yaw, orientation));
    }
    int light(int mountId, double heightOnMount, int latRef = ROAD_LATREF_REFLINE, int kind = 0, double yaw = 0,
              int ctrlId = -1, double latPos = 0)
    {
        tRoadSensorObj rec{};
        rec.TrfLight = tRoadSOTrfLight{ctrlId, kind, latRef, -1, heightOnMount, latPos, 0, yaw, 0, 0};
        return RoadAddSensorObject(road, mountId, ROAD_OT_TRFLIGHT, &rec);
    }
    // Whether a message of that text and code was logged (at or after message index from).
    bool logged(const std::string &text, int code, int from = 0) const
    {
        for (int i = from; i < road->nMsg; i++)
            if (text == road->Msg[i].Text && road->Msg[i].Code == code) return true;
        return false;
    }
    std::vector<int> ids(int (*get)(tRoadInst *, int, int **), int id) const
    {
        int *a = nullptr;
        const int n = get(road, id, &a);
        std::vector<int> v(a, a + (n > 0 ? n : 0));
        free(a);
        return v;
    }
};

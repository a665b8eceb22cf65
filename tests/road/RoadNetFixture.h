// A road of the network's kinds (the library's own, which RoadNew installs), for one test, with
// helpers that lay out straight links with lane sections.
#pragma once

#include "road/Road.h"
#include "road/core/RoadKind.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadNode1D.h"
#include "road/geometry/RoadRefLine.h"
#include "road/geometry/RoadSegment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

class RoadNetTest : public ::testing::Test {
  protected:
    tRoadInst *road = nullptr;
    // The road brings the library's kinds with it.
    void SetUp() override { road = RoadNew(); }
    void TearDown() override { RoadDelete(road); }
    // The text of the message stored last ("" when there is none).
    std::string lastMsg() const { return road->nMsg ? road->Msg[road->nMsg - 1].Text : ""; }
    int lastCode() const { return road->nMsg ? road->Msg[road->nMsg - 1].Code : 0; }

    // A segment of the kind with its first parameters.
    static tRoadSegment segmentOf(int kind, double p0, double p1 = 0, double p2 = 0)
    {
        tRoadSegment s{};
        s.kind = kind;
        s.p[0] = p0, s.p[1] = p1, s.p[2] = p2;
        return s;
    }
    // A straight link along x from (x0, 0, z0) to (x0 + length, 0, z1): one Straight segment.
    int straightLink(double length, double z0 = 0, double z1 = 0, double x0 = 0)
    {
        tRoadLink rec{{x0, 0, z0}, {x0 + length, 0, z1}, 0, 0, 1.0, ROAD_SPEED_COUNTRY};
        const int id = RoadAddLink(road, &rec);
        tRoadSegment seg{};
        seg.kind = RST_Straight;
        seg.p[0] = length;
        EXPECT_GE(RoadAddSegment(road, id, &seg, -1), 0);
        return id;
    }
    // The lane path of lane index i on a side of a lane section, -1 none.
    int lanePathOfLS(int ls, int side, int i = 0)
    {
        int *lanes = nullptr;
        const int n = RoadGetLaneObjIds(road, ls, side, &lanes);
        const int id = i < n ? RoadLaneGetLanePathObjId(road, lanes[i]) : -1;
        free(lanes);
        return id;
    }
    // The lane path of lane 0 on a side of the owner's (link's or junction link's) lane section
    // k in s order (-1: the last), -1 none.
    int lanePathOfSection(int owner, int k, int side)
    {
        int *ls = nullptr;
        const int n = RoadGetLaneSectionObjIds(road, owner, &ls);
        const int i = k < 0 ? n + k : k;
        const int id = i >= 0 && i < n ? lanePathOfLS(ls[i], side) : -1;
        free(ls);
        return id;
    }
    // A lane section at s with lanes of the given constant widths on the left and the right.
    int section(int link, double s, std::vector<double> left, std::vector<double> right = {})
    {
        tRoadLaneSection ls{s};
        const int id = RoadAddLaneSection(road, link, &ls);
        for (int side = 0; side < 2; side++)
            for (double w : side == 0 ? left : right) {
                tRoadLane l{w, w, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
                EXPECT_GE(RoadAddLane(road, id, side, &l, -1), 0);
            }
        return id;
    }
};

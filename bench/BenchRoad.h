// A road link for the road benchmarks: 2 km of five 300 m straights, each followed by a 500 m
// radius arc of 10 degrees turning right and left in turn, from the origin heading +x.
#pragma once

#include "road/Road.h"
#include "road/network/RoadLink.h"
#include "road/geometry/RoadSegment.h"

// The new link's object id.
inline int benchTwoKmLink(tRoadInst *road)
{
    tRoadLink rec{{0, 0, 0}, {0, 0, 0}, 0, 0, 1.0, ROAD_SPEED_COUNTRY};
    const int link = RoadAddLink(road, &rec);
    for (int i = 0; i < 5; i++) {
        tRoadSegment seg{};
        seg.kind = RST_Straight;
        seg.p[0] = 300;
        RoadAddSegment(road, link, &seg, -1);
        seg.kind = i % 2 ? RST_TurnLeft : RST_TurnRight;
        seg.p[0] = 500, seg.p[1] = 10;
        RoadAddSegment(road, link, &seg, -1);
    }
    return link;
}

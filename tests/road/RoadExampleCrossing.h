// The example road's Standard crossing (examples/Project/Data/Road/Ring) carries only the main
// road; for tests of who waits there, junction links from its two side arms: straight across and
// into the main road both ways, one 3.5 m lane each way. Then the road is finished again.
#pragma once
#include "road/core/Road.h"
#include "road/eval/RoadBuilder.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadJunctionLink.h"
#include "road/network/RoadLane.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

// The crossing's object id in the example file.
constexpr int ExampleCrossingId = 314;

// Adds the side arms' junction links; their arms in *side (two).
inline void addExampleCrossingSideLinks(tRoadInst *road, std::vector<int> *side = nullptr)
{
    const tRoadJunctionPriv *j = roadJunctionOf(road, ExampleCrossingId);
    ASSERT_NE(j, nullptr);
    const int mainArms[2] = {j->mainArm1->objId, j->mainArm2->objId};
    std::vector<int> arms;
    for (const tRoadJunctionArmPriv *a = j->firstArm; a; a = a == j->lastArm ? nullptr : a->next)
        if (a->objId != mainArms[0] && a->objId != mainArms[1]) arms.push_back(a->objId);
    ASSERT_EQ(arms.size(), 2u);
    std::vector<std::pair<int, int>> turns = {{arms[0], arms[1]}};
    for (int s : arms)
        for (int m : mainArms) turns.push_back({s, m});
    for (const auto &[from, to] : turns) {
        const tRoadJunctionLink rec{from, to, 0, 0};
        const int jl = RoadAddJunctionLink(road, ExampleCrossingId, &rec);
        ASSERT_GE(jl, 0);
        tRoadLaneSection ls{0};
        const int lsId = RoadAddLaneSection(road, jl, &ls);
        for (int sd = 0; sd < 2; sd++) {
            tRoadLane lane{3.5, 3.5, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
            ASSERT_GE(RoadAddLane(road, lsId, sd, &lane, -1), 0);
        }
    }
    RoadSetInvalid(road);
    ASSERT_EQ(RoadBuilderFinish(road), 0);
    if (side) *side = arms;
}

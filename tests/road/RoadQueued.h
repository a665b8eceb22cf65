// What a road has queued for its next update: every (object id, phase) pair of its road lists,
// for the tests that check which objects an edit queues.
#pragma once

#include "road/Road.h"
#include "road/core/RoadUpdate.h"

#include <set>
#include <utility>

typedef std::set<std::pair<int, int>> tRoadQueuedPairs;

inline tRoadQueuedPairs roadTestQueued(tRoadInst *road)
{
    roadUpdateMergeQueued(road);
    tRoadQueuedPairs s;
    for (int p = 0; p < ROAD_nUpdPhases; p++)
        for (int i = 0; i < road->UpdLists[p]->n; i++)
            s.insert({road->UpdLists[p]->Pairs[i].ObjId, road->UpdLists[p]->Pairs[i].Phase});
    return s;
}

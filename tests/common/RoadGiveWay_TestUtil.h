// The give-way line of a path in a road's right-of-way controls, for the junction tests of the
// traffic library and of whole runs.
#pragma once

#include "road/core/RoadObject.h"
#include "road/objects/RoadControl.h"

#include <cstdlib>

// The stop marker whose single give-way path is path, -1 none.
inline int roadTestGiveWayLine(tRoadInst *road, int path)
{
    int *ids = nullptr;
    const int n = RoadCtrlGetCtrlOfTypeObjIds(road, ROAD_OT_CTRL_ROW, &ids);
    int found = -1;
    for (int i = 0; i < n && found < 0; i++) {
        const tRoadCtrlRoWStop *st = nullptr;
        const int ns = RoadCtrlRoWGetStopList(road, ids[i], &st);
        for (int s = 0; s < ns; s++)
            if (st[s].nGiveWay == 1 && st[s].giveWay[0].pathObjId == path) found = st[s].stopObjId;
    }
    std::free(ids);
    return found;
}

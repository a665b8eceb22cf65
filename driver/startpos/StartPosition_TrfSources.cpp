// Traffic sources at the open ends of links: a link end with no junction, or with a junction
// none of whose arms connects anything, is a source when a drivable lane leads away from it.
#include "driver/startpos/StartPosition_TrfSources.h"
#include "driver/startpos/StartPosition_Traffic.h"

#include "road/core/Road.h"
#include "road/core/RoadObject.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadPath.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int FirstCapacity = 10;

// Whether the link end at the junction juncId (-1 none) is open: 1 open, 0 not, -1 the junction
// cannot be read.
int openEnd(tRoadInst *road, int juncId)
{
    if (juncId < 0) return 1;
    tRoadJuncInfo ji{};
    if (RoadObjIdGetInfo(road, juncId, ROAD_OT_JUNCTION, &ji) != 0) return -1;
    const int nArms = std::min(ji.nArms, int(ROAD_JUNC_MAXARMS));
    for (int k = 0; k < nArms; k++)
        if (ji.Arm[k].LinkId >= 0) return 0;
    return 1;
}

} // namespace

int addToSourceList(int *capacity, int *used, tTrfSource **list, int linkObjId, int direction, double s)
{
    if (!capacity || !used || !list) return -1;
    if (!*list || *used >= *capacity) {
        const int cap = *list ? std::max(*capacity, 1) * 2 : FirstCapacity;
        tTrfSource *grown = static_cast<tTrfSource *>(realloc(*list, size_t(cap) * sizeof(tTrfSource)));
        if (!grown) {
            free(*list);
            *list = nullptr;
            *capacity = *used = 0;
            return -1;
        }
        const int from = *list ? *capacity : 0;
        std::memset(grown + from, 0, size_t(cap - from) * sizeof(tTrfSource));
        *list = grown;
        *capacity = cap;
        if (from == 0) *used = 0;
    }
    (*list)[(*used)++] = {linkObjId, direction, s};
    return 0;
}

int startPos_get_LaneSection_LanePathsLane(tRoadInst *road, int laneSection, int side)
{
    int *lanes = nullptr;
    const int n = road ? RoadGetLaneObjIds(road, laneSection, side, &lanes) : 0;
    int count = 0;
    for (int i = 0; i < n; i++) {
        // A lane of a kind that carries traffic, drivable where it starts: the same rule the
        // traffic start applies to the section it starts in.
        const tRoadPath *p = StartPos_GetRoadPathFromLanePathIfValid(road, lanes[i]);
        if (p && StartPos_StartSectionDrivable(p, 0, nullptr)) count++;
    }
    free(lanes);
    return count;
}

int Traffic_GetTrafficSourcesOpenLinkEnds(tRoadInst *road, int *count, tTrfSource **list)
{
    if (!road || !count || !list) return -1;
    *count = 0;
    *list = nullptr;
    int capacity = 0, used = 0;
    tTrfSource *sources = nullptr;
    // The first entry creates the list; an empty road still hands back an empty one.
    auto fail = [&] {
        free(sources);
        return -1;
    };
    sources = static_cast<tTrfSource *>(calloc(FirstCapacity, sizeof(tTrfSource)));
    if (!sources) return -1;
    capacity = FirstCapacity;

    // Right-hand traffic leaves a link's start on the right side and its end on the left.
    const bool rightHand = RoadGetPathMode(road) == ROAD_RIGHTHAND;
    const int nLinks = RoadGetLinkCount(road);
    for (int i = 0; i < nLinks; i++) {
        tRoadLinkInfo li{};
        const int link = RoadLinkIdGetLinkObjId(road, i);
        if (link < 0 || RoadObjIdGetInfo(road, link, ROAD_OT_LINK, &li) != 0) continue;
        for (int end = 0; end < 2; end++) {
            const int open = openEnd(road, li.JuncId[end]);
            if (open < 0) return fail();
            if (open == 0) continue;
            const double s = end == 0 ? 0.0 : li.Length;
            const int ls = RoadGetLaneSectionObjId(road, link, s);
            if (ls < 0) continue;
            const int side = (end == 0) == rightHand ? 1 : 0;
            if (startPos_get_LaneSection_LanePathsLane(road, ls, side) <= 0) continue;
            if (addToSourceList(&capacity, &used, &sources, link, end == 0 ? 1 : -1, s) != 0) return -1;
        }
    }
    *count = used;
    *list = sources;
    return 0;
}

// A road network of the library's own kinds for the path and route tests: the junction tests'
// helpers, and lane paths by owner, junction links for every turn of a junction, and a route
// built path by path as start positions build one.
#pragma once

#include "road/RoadDrvPath.h"
#include "road/RoadJunctionLink.h"
#include "road/RoadLanePath.h"
#include "road/RoadPath.h"
#include "road/RoadRoute.h"
#include "tests/road/RoadJunctionFixture.h"

#include <cstdlib>
#include <vector>

class RoadRouteNetTest : public RoadJuncTest {
  protected:
    // The lane path of lane index i on a side of the owner's (link's or junction link's) lane
    // section at s.
    int lanePath(int owner, int side, int i = 0, double s = 0)
    {
        return lanePathOfLS(RoadGetLinkLSObjId(road, owner, s), side, i);
    }
    const tRoadPath *path(int id) const { return RoadGetRoadPathByObjId(road, id); }
    int juncLink(int fromArm, int toArm) const
    {
        for (int jl : juncLinks) {
            tRoadJunctionLink rec{};
            if (RoadGetJunctionLink(road, jl, &rec) == 0 && rec.startArmId == fromArm && rec.endArmId == toArm) return jl;
        }
        return -1;
    }
    double juncLinkLength(int jl) const
    {
        return RoadGetRefLineLength(road, RoadJunctionLinkGetRefLineObjId(road, jl));
    }
    // A junction passage of a route: the junction, its arm count, the arms and links by which
    // the route enters and leaves it.
    static void expectPassage(const tRoadRouteJunc &j, int junc, int nArms, int entryArm, int exitArm, int entryLink,
                              int exitLink)
    {
        EXPECT_EQ(j.juncObjId, junc);
        EXPECT_EQ(j.nArms, nArms);
        EXPECT_EQ(j.entryArm, entryArm);
        EXPECT_EQ(j.exitArm, exitArm);
        EXPECT_EQ(j.entryLink, entryLink);
        EXPECT_EQ(j.exitLink, exitLink);
    }
    // A route of the given paths: added, its driving path, the paths one by one, named, finished.
    int route(const std::vector<int> &paths, const char *name)
    {
        const int r = RoadAddRoute(road);
        const int dp = RoadRouteAddDrvPath(road, r);
        for (int p : paths) EXPECT_EQ(RoadAddPath2DrvPath(road, dp, p), 0) << p;
        EXPECT_EQ(RoadRouteObjSetName(road, r, name), 0);
        EXPECT_EQ(RoadRouteFinish(road, r), 0) << lastMsg();
        return r;
    }
};

// A road network of the library's own kinds for the path and route tests: the junction tests'
// helpers, and lane paths by owner, junction links for every turn of a junction, and a route
// built path by path as start positions build one, and a custom path with its curve and width
// profiles.
#pragma once

#include "road/geometry/RoadSupportPoint2D.h"
#include "road/network/RoadCustomPath.h"
#include "road/network/RoadDrvPath.h"
#include "road/network/RoadJunctionLink.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadRoute.h"
#include "road/network/RoadSupportPoint1D.h"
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
    // A custom path (0.5, 2, 3, 7) along a point list at y -30 through x 0, 20 and 40, its width
    // profiles on the left from 1 to 3 m and on the right 0.5 m throughout; its id in *cp.
    void addCustomPath(int *cp)
    {
        tRoadCustomPath c{0.5, 2, 3, 7};
        *cp = RoadAddCustomPath(road, &c);
        ASSERT_GE(*cp, 0) << lastMsg();
        tRoadSegment pl{};
        pl.kind = RST_PointList;
        pl.p[2] = 1;
        const int s = RoadAddSegment(road, RoadCustomPathGetRefLine(road, *cp), &pl, -1);
        ASSERT_GE(s, 0) << lastMsg();
        for (double x : {0.0, 20.0, 40.0}) {
            const tRoadSupportPoint2D p{x, -30, 0, 0, 0, 100, 0, ROAD_UNDEF};
            ASSERT_GE(RoadAddSupportPoint2D(road, s, &p, -1, -1), 0) << lastMsg();
        }
        tRoadSupportPoint1DProfile prof{0};
        const double ends[2][2] = {{1, 3}, {0.5, 0.5}};
        for (int side : {0, 1}) {
            const int p = RoadAddSupportPoint1DProfile(road, *cp, side, &prof);
            ASSERT_GE(p, 0) << lastMsg();
            for (int k = 0; k < 2; k++) {
                tRoadSupportPoint1D pt{0, k ? RLR_Node1 : RLR_Node0, ends[side][k], ROAD_UNSET_VALUE,
                                       0, 0, ROAD_SP1D_LINEAR};
                ASSERT_GE(RoadAddSupportPoint1D(road, p, &pt, -1), 0) << lastMsg();
            }
        }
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
    // The connector path across a junction that leaves lane path `from` along its line and leads
    // into lane path `to`; -1 none.
    int straightOver(int from, int to) const
    {
        const tRoadPath *f = path(from);
        for (int i = 0; f && i < f->outList.count; i++) {
            const tRoadPath *x = f->outList.entries[i].path;
            if (x->dirOnRef == 1 && roadPathIsInRoadPathIOList(road, to, &x->outList, nullptr) == 1) return x->objId;
        }
        return -1;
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

// A Standard crossing at the origin with its arms 10 m out (links west, east, south and north,
// the northern one running on) and a T made as a Virtual junction on the northern link between
// its s 40 and 60, with the side link from the west; no junction links yet.
class RoadCrossingAndTTest : public RoadRouteNetTest {
  protected:
    int C = -1, T = -1;
    int cW = -1, cE = -1, cS = -1, cN = -1, tSide = -1, tSouth = -1, tNorth = -1;
    int lW = -1, lE = -1, lS = -1, lN = -1, lSide = -1;
    void SetUp() override
    {
        RoadRouteNetTest::SetUp();
        lW = link(-60, 0, -10, 0), lE = link(10, 0, 60, 0);
        lS = link(0, -60, 0, -10), lN = link(0, 10, 0, 110);
        C = junction(RJT_Simple, 0, 0);
        cW = arm(C), cE = arm(C), cS = arm(C), cN = arm(C);
        connect(cW, lW, 1), connect(cE, lE, 0), connect(cS, lS, 1), connect(cN, lN, 0);
        lSide = link(-60, 60, -10, 60);
        T = junction(RJT_Virtual, 0, 60);
        tSide = arm(T, 0, 2), tSouth = arm(T, 40), tNorth = arm(T, 60);
        connect(tSide, lSide, 1), connect(tSouth, lN, -1), connect(tNorth, lN, -1);
        ASSERT_EQ(update(), 0) << lastMsg();
    }
};

// The junction reference line between the arms by which two paths leave and enter a junction:
// on a Standard crossing with only some of its turns built (so that a line is met against its
// direction), a plain junction line among them, and a T made as a Virtual junction on a through
// link, where paths on the main link use the junction's own start and end arms.
#include "tests/road/RoadRouteFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <tuple>
#include <vector>

namespace {

class JunctionRefLine : public RoadCrossingAndTTest {
  protected:
    int rightTurn = -1, straight = -1, plainLine = -1;
    void SetUp() override
    {
        RoadCrossingAndTTest::SetUp();
        // Of the crossing only west to south and west to east as junction links, and a plain
        // line from south to north.
        for (auto [from, to, out] : {std::tuple{cW, cS, &rightTurn}, std::tuple{cW, cE, &straight}}) {
            const tRoadJunctionLink rec{from, to, 0, 0};
            *out = RoadAddJunctionLink(road, C, &rec);
            ASSERT_GE(*out, 0) << lastMsg();
            section(*out, 0, {3.5}, {3.5});
        }
        plainLine = roadJunctionAddRefLine(road, C, cS, cN);
        ASSERT_GE(plainLine, 0) << lastMsg();
        turns(T, {tSide, tSouth, tNorth});
        ASSERT_EQ(update(), 0) << lastMsg();
    }
    int lineOf(int jl) const { return RoadJunctionLinkGetRefLineObjId(road, jl); }
    // The line found for two paths and its orientation; -1 and 0 for none.
    std::pair<int, int> found(int junc, int p1, int p2, double s1 = 0, double s2 = 0) const
    {
        int dir = 0;
        const tRoadRefLinePriv *l = roadJunctionGetRefLine(road, junc, s1, s2, p1, p2, &dir);
        return {l ? l->id : -1, l ? dir : 0};
    }
};

// Right lanes (side 1) run with their link, left lanes against it.
TEST_F(JunctionRefLine, ALineOfTheCrossingWithItsOrientation)
{
    struct Case {
        const char *what;
        int p1, p2;
        int line, dir;
    };
    const std::vector<Case> cases{
        {"west into south: the right turn as built", lanePath(lW, 1), lanePath(lS, 0), lineOf(rightTurn), 1},
        {"south into west: the right turn against it", lanePath(lS, 1), lanePath(lW, 0), lineOf(rightTurn), -1},
        {"west into east", lanePath(lW, 1), lanePath(lE, 1), lineOf(straight), 1},
        {"east into west, against the straight line", lanePath(lE, 0), lanePath(lW, 0), lineOf(straight), -1},
        {"south into north: the plain junction line", lanePath(lS, 1), lanePath(lN, 1), plainLine, 1},
        {"west into north: no line between the arms", lanePath(lW, 1), lanePath(lN, 1), -1, 0},
        {"a path whose link leaves at another junction", lanePath(lSide, 1), lanePath(lS, 0), -1, 0},
        {"a path on a junction link is on no link", lanePathOfSection(straight, 0, 1), lanePath(lE, 1), -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_GE(c.p1, 0);
        ASSERT_GE(c.p2, 0);
        EXPECT_EQ(found(C, c.p1, c.p2), std::pair(c.line, c.dir));
    }
    // Asked of the other junction, the crossing's arms have no line there.
    EXPECT_EQ(found(T, lanePath(lW, 1), lanePath(lS, 0)).first, -1);
    EXPECT_EQ(roadJunctionGetRefLine(road, lW, 0, 0, lanePath(lW, 1), lanePath(lS, 0), nullptr), nullptr);
}

TEST_F(JunctionRefLine, APathOnTheMainLinkOfAVirtualJunctionUsesItsStartAndEndArms)
{
    const int north = lanePath(lN, 1), south = lanePath(lN, 0);
    const int sideIn = lanePath(lSide, 1), sideOut = lanePath(lSide, 0);
    ASSERT_GE(north, 0);
    ASSERT_GE(south, 0);
    const auto jl = [&](int from, int to) { return lineOf(juncLink(from, to)); };
    struct Case {
        const char *what;
        int p1, p2;
        double s1, s2;
        int line;
    };
    const std::vector<Case> cases{
        // Northbound the main link enters the T at its start arm (s 40), southbound at its end arm.
        {"northbound into the side link", north, sideOut, 0, 0, jl(tSouth, tSide)},
        {"southbound into the side link", south, sideOut, 0, 0, jl(tNorth, tSide)},
        {"from the side link northbound", sideIn, north, 0, 0, jl(tSide, tNorth)},
        {"from the side link southbound", sideIn, south, 0, 0, jl(tSide, tSouth)},
        // Both on the main link: the arms at the two positions.
        {"along the main link from s 40 to 60", north, north, 40, 60, jl(tSouth, tNorth)},
        {"back from s 60 to 40", north, north, 60, 40, jl(tNorth, tSouth)},
        {"within a millimetre of the arms", north, north, 40.0009, 59.9995, jl(tSouth, tNorth)},
        {"s 45 is at no arm", north, north, 45, 60, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto [line, dir] = found(T, c.p1, c.p2, c.s1, c.s2);
        EXPECT_EQ(line, c.line);
        if (c.line >= 0) {
            EXPECT_EQ(dir, 1);
        }
    }
}

} // namespace

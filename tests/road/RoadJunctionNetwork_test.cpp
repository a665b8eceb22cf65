// A road network through the public API: a four-arm Standard crossing, a T made as a Virtual
// junction on a through link, a five-arm Area junction and a Direct junction between two link
// ends, all links on one inclined plane, junction links with lanes for every turn. Built and
// updated, every junction is valid, the surfaces meet the links at every mouth, each link end
// lists the links it reaches, and releasing and fastening an arm again restores every answer.
#include "tests/road/RoadJunctionFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

class RoadJunctionNetwork : public RoadJuncTest {
  protected:
    static double plane(double x, double y) { return 1 + 0.01 * x + 0.005 * y; }
    struct tLink {
        int id;
        double x0, y0, x1, y1;
    };
    std::vector<tLink> links;
    int C = -1, T = -1, A = -1, D = -1; // junctions
    // Arms by junction: C W, E, S, N; T side, south, north; A W, E, NE, NW, S; D west, east.
    int cW, cE, cS, cN, tSide, tSouth, tNorth, aW, aE, aNE, aNW, aS, dW, dE;
    int lW, lE, lS, lN, lSide, lED, lAE, lANE, lANW, lAS;

    int planeLink(double x0, double y0, double x1, double y1)
    {
        const int id = link(x0, y0, x1, y1);
        const double L = std::hypot(x1 - x0, y1 - y0), dx = (x1 - x0) / L, dy = (y1 - y0) / L;
        const double g = 0.01 * dx + 0.005 * dy, slope = -0.01 * dy + 0.005 * dx;
        setProfile(id, ROAD_OT_ELEVATION,
                   {{0, plane(x0, y0), g, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, RLR_Node0, RNI_Linear},
                    {0, plane(x1, y1), g, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, RLR_Node1, RNI_Linear}});
        setProfile(id, ROAD_OT_SLOPE, {lin(0, slope), lin(0, slope, RLR_Node1)});
        links.push_back({id, x0, y0, x1, y1});
        return id;
    }
    static void at(double cx, double cy, double deg, double r, double *x, double *y)
    {
        *x = cx + r * std::cos(deg * M_PI / 180), *y = cy + r * std::sin(deg * M_PI / 180);
    }
    void SetUp() override
    {
        RoadJuncTest::SetUp();
        const int keep = ROAD_ARM_KEEPELEV | ROAD_ARM_KEEPSLOPE | ROAD_ARM_KEEPCAMBER;
        // The Standard crossing at the origin.
        lW = planeLink(-60, 0, -10, 0), lE = planeLink(10, 0, 60, 0);
        lS = planeLink(0, -60, 0, -10), lN = planeLink(0, 10, 0, 110);
        C = junction(RJT_Simple, 0, 0);
        cW = arm(C), cE = arm(C), cS = arm(C), cN = arm(C);
        connect(cW, lW, 1), connect(cE, lE, 0), connect(cS, lS, 1), connect(cN, lN, 0);
        // The T on the northern link between its s 40 and 60, the side link from the west.
        lSide = planeLink(-60, 60, -10, 60);
        T = junction(RJT_Virtual, 0, 60);
        tSide = arm(T, 0, 2), tSouth = arm(T, 40), tNorth = arm(T, 60);
        connect(tSide, lSide, 1), connect(tSouth, lN, -1), connect(tNorth, lN, -1);
        // The Direct junction at (60, 0) between the eastern link and the next one.
        double hm[7] = {0, plane(60, 0), ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE};
        D = junction(RJT_Direct, 60, 0, hm);
        dW = arm(D, 0, 0, ROAD_ARM_DIRECTFREE), dE = arm(D, 0, 0, ROAD_ARM_DIRECTFREE);
        lED = planeLink(60, 0, 150, 0);
        connect(dW, lE, 1), connect(dE, lED, 0);
        // The five-arm Area junction at (160, 0).
        double x, y, x1, y1;
        A = area(160, 0);
        aW = arm(A, 0, 3, keep), aE = arm(A, 0, 3, keep), aNE = arm(A, 0, 3, keep), aNW = arm(A, 0, 3, keep),
        aS = arm(A, 0, 3, keep);
        lAE = planeLink(170, 0, 220, 0);
        at(160, 0, 60, 10, &x, &y), at(160, 0, 60, 60, &x1, &y1);
        lANE = planeLink(x, y, x1, y1);
        at(160, 0, 135, 60, &x, &y), at(160, 0, 135, 10, &x1, &y1);
        lANW = planeLink(x, y, x1, y1);
        lAS = planeLink(160, -60, 160, -10);
        connect(aW, lED, 1), connect(aE, lAE, 0), connect(aNE, lANE, 0), connect(aNW, lANW, 1), connect(aS, lAS, 1);
        ASSERT_EQ(update(), 0) << lastMsg();
        ASSERT_EQ(RoadJunctionFitSurf2ConnectedLinks(road, A), 0) << lastMsg();
        turns(C, {cW, cE, cS, cN});
        turns(T, {tSide, tSouth, tNorth});
        turns(A, {aW, aE, aNE, aNW, aS});
        ASSERT_EQ(update(), 0) << lastMsg();
    }
    int area(double x, double y)
    {
        static double hm[7] = {0, 0, ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE};
        return junction(RJT_Extended, x, y, hm);
    }
    std::vector<int> sorted(int *a, int n)
    {
        std::vector<int> v(a, a + (n > 0 ? n : 0));
        std::sort(v.begin(), v.end());
        free(a);
        return v;
    }
    std::vector<int> outLinks(int l)
    {
        int *ids = nullptr, *nodes = nullptr;
        const int n = RoadLinkGetPossibleOutLinks(road, l, &ids, &nodes);
        free(nodes);
        return sorted(ids, n);
    }
    std::vector<int> inLinks(int l)
    {
        int *ids = nullptr, *nodes = nullptr;
        const int n = RoadLinkGetPossibleInLinks(road, l, &ids, &nodes);
        free(nodes);
        return sorted(ids, n);
    }
    // Every answer the network gives, as numbers.
    std::vector<double> snapshot()
    {
        std::vector<double> v;
        for (const tLink &l : links)
            for (int atEnd = 0; atEnd < 2; atEnd++) {
                int *a = nullptr, *b = nullptr;
                const int n = atEnd ? RoadLinkGetPossibleOutLinks(road, l.id, &a, &b)
                                    : RoadLinkGetPossibleInLinks(road, l.id, &a, &b);
                for (int i = 0; i < n; i++) v.push_back(a[i]), v.push_back(b[i]);
                free(a), free(b);
                const int m = atEnd ? RoadLinkGetPossibleOutJunctionLinks(road, l.id, &a, &b)
                                    : RoadLinkGetPossibleInJunctionLinks(road, l.id, &a, &b);
                for (int i = 0; i < m; i++) v.push_back(a[i]), v.push_back(b[i]);
                free(a), free(b);
                v.push_back(linkZ(l.id, atEnd ? roadLinkGetLength(roadLinkOf(road, l.id)) : 0, 1.5));
            }
        for (int j : {C, T, A, D}) {
            v.push_back(roadObjIdIsValid(road, j));
            v.push_back(junc(j)->z);
            for (int a : ring(j)) v.push_back(a), v.push_back(RoadGetJunctionArmAngle(road, a));
            tRoadJunctionPOI poi{};
            RoadGetJunctionPOI(road, j, &poi);
            for (int k = 0; k < poi.nArms; k++) v.push_back(poi.arm[k].x), v.push_back(poi.arm[k].y), v.push_back(poi.arm[k].z);
            for (double dx = -12; dx <= 12; dx += 1.5)
                for (double dy = -12; dy <= 12; dy += 1.5) {
                    const double xy[2] = {junc(j)->x + dx, junc(j)->y + dy};
                    const double z = juncZ(j, xy);
                    v.push_back(std::isnan(z) ? -12345 : z);
                }
        }
        for (int jl : juncLinks) {
            const tRoadRefLinePriv *l = roadRefLineGet(road, RoadJunctionLinkGetRefLineObjId(road, jl));
            for (int k = 0; k < 3; k++) v.push_back(l->start[k]), v.push_back(l->end[k]);
            v.push_back(l->length);
        }
        return v;
    }
};

TEST_F(RoadJunctionNetwork, EveryJunctionValidAndEveryTurnHasLanes)
{
    for (int j : {C, T, A, D}) {
        EXPECT_EQ(roadObjIdIsValid(road, j), 1) << j;
        EXPECT_EQ(roadJunctionIsInvalid(road, junc(j), 1), 0) << j << " " << lastMsg();
    }
    EXPECT_EQ(RoadGetJunctionCount(road), 4);
    EXPECT_EQ(RoadGetInvalidBPMCount(road), 0);
    int *ids = nullptr;
    EXPECT_EQ(RoadGetJunctionLinkObjIds(road, C, &ids), 12);
    free(ids);
    EXPECT_EQ(RoadGetJunctionLinkObjIds(road, T, &ids), 6);
    free(ids);
    EXPECT_EQ(RoadGetJunctionLinkObjIds(road, A, &ids), 20);
    free(ids);
    for (int jl : juncLinks) {
        int *ls = nullptr;
        ASSERT_EQ(RoadGetLaneSectionObjIds(road, jl, &ls), 1);
        EXPECT_EQ(RoadGetLSLanesCount(road, ls[0], ROAD_SIDE_LEFT), 1);
        EXPECT_EQ(RoadGetLSLanesCount(road, ls[0], ROAD_SIDE_RIGHT), 1);
        free(ls);
        const tRoadRefLinePriv *l = roadRefLineGet(road, RoadJunctionLinkGetRefLineObjId(road, jl));
        ASSERT_NE(l, nullptr);
        EXPECT_GT(l->length, 1) << jl;
        // Each junction link starts and ends at its arms' mouths, in their directions.
        tRoadJunctionLink rec{};
        ASSERT_EQ(RoadGetJunctionLink(road, jl, &rec), 0);
        const tRoadJunctionArmPriv *a = armRec(rec.startArmId), *b = armRec(rec.endArmId);
        EXPECT_NEAR(l->start[0], a->pos[0], 1e-9);
        EXPECT_NEAR(l->start[1], a->pos[1], 1e-9);
        EXPECT_NEAR(l->end[0], b->pos[0], 1e-9);
        EXPECT_NEAR(l->startDir[0], a->dir[0], 1e-9);
        EXPECT_NEAR(l->endDir[1], -b->dir[1], 1e-9);
    }
}

TEST_F(RoadJunctionNetwork, SurfacesMeetTheLinksAtEveryMouth)
{
    struct tMouth {
        int junc, link, atEnd;
    } mouths[] = {{C, lW, 1}, {C, lE, 0}, {C, lS, 1}, {C, lN, 0}, {T, lSide, 1}, {A, lED, 1},
                  {A, lAE, 0}, {A, lANE, 0}, {A, lANW, 1}, {A, lAS, 1}};
    for (const tMouth &m : mouths) {
        const double s = m.atEnd ? roadLinkGetLength(roadLinkOf(road, m.link)) : 0;
        expectMouthMeets(m.junc, m.link, s);
        for (int k = 0; k <= 10; k++) {
            double xy[2];
            linkXY(m.link, s, -3.5 + 0.7 * k, xy);
            EXPECT_NEAR(juncZ(m.junc, xy), plane(xy[0], xy[1]), 1e-3);
        }
    }
    // The Area junction's fitted plane and the Standard surface follow the links' plane.
    for (int j : {C, A}) {
        const double xy[2] = {junc(j)->x + 1, junc(j)->y - 2};
        EXPECT_NEAR(juncZ(j, xy), plane(xy[0], xy[1]), 5e-3) << j;
    }
    // Inside the T the surface is the main link's.
    const double in[2] = {-5, 58};
    EXPECT_NEAR(juncZ(T, in), plane(-3.5, 58), 1e-6);
    // The Direct junction defines no surface; its links meet end to end.
    EXPECT_NEAR(linkZ(lE, 50, 0), linkZ(lED, 0, 0), 1e-9);
}

TEST_F(RoadJunctionNetwork, EachLinkEndListsItsPossibleLinks)
{
    EXPECT_EQ(outLinks(lW), (std::vector<int>{lE, lS, lN}));
    EXPECT_EQ(inLinks(lE), (std::vector<int>{lW, lS, lN}));
    EXPECT_EQ(outLinks(lE), (std::vector<int>{lED}));
    EXPECT_EQ(inLinks(lED), (std::vector<int>{lE}));
    EXPECT_EQ(outLinks(lED), (std::vector<int>{lAE, lANE, lANW, lAS}));
    EXPECT_EQ(outLinks(lSide), (std::vector<int>{lN, lN}));
    EXPECT_EQ(inLinks(lW), (std::vector<int>{})); // a free end
    EXPECT_EQ(outLinks(lN), (std::vector<int>{}));
    // At the Standard crossing each link end also lists its junction links.
    int *ids = nullptr, *ends = nullptr;
    EXPECT_EQ(RoadLinkGetPossibleOutJunctionLinks(road, lW, &ids, &ends), 6);
    free(ids), free(ends);
}

TEST_F(RoadJunctionNetwork, ReleasingAndFasteningAnArmRestoresEveryAnswer)
{
    const std::vector<double> before = snapshot();
    struct tArm {
        int arm, link, node;
    } arms[] = {{cS, lS, 1}, {tSide, lSide, 1}, {tNorth, lN, -1}, {aNE, lANE, 0}, {dE, lED, 0}};
    for (const tArm &a : arms) {
        ASSERT_EQ(RoadJunctionArmDisconnectLink(road, a.arm), 0) << a.arm;
        EXPECT_EQ(armRec(a.arm)->linkId, -1);
        update();
        EXPECT_NE(snapshot(), before) << a.arm;
        connect(a.arm, a.link, a.node);
        ASSERT_EQ(update(), 0) << lastMsg();
        const std::vector<double> after = snapshot();
        ASSERT_EQ(after.size(), before.size()) << a.arm;
        for (size_t i = 0; i < before.size(); i++) ASSERT_NEAR(after[i], before[i], 1e-9) << "arm " << a.arm << " item " << i;
    }
}

} // namespace

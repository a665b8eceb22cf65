// Merging of the autonomous driver at path overlaps: the resets, the search range, the gap
// choice with its hysteresis, the stop before the overlap when every gap is too far behind, and
// the approach behind a vehicle that has entered the overlap, each against values worked out
// by hand from the equations (the follow model left out, so that its fall-back distances hold).
#include "traffic/AutoDrvMerge.h"

#include "core/rt/SimCore.h"
#include "driver/env/TrafficObj.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadPath.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/TestRoad_TestUtil.h"
#include "tests/common/TrafficObjects_TestUtil.h"
#include "traffic/AutoDrv.h"
#include "traffic/Traffic_AutoJunction_Internal.h"
#include "traffic/Traffic_Overlap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

struct AutoDrvMergeTest : ::testing::Test {
    std::unique_ptr<tTrafficObj> pub = std::make_unique<tTrafficObj>();
    std::unique_ptr<tTrafficObjPriv> priv = std::make_unique<tTrafficObjPriv>();
    std::unique_ptr<tAutoDrv> ad = std::make_unique<tAutoDrv>();

    void SetUp() override
    {
        pub->ObjId = 1000;
        pub->Length = 4;
        priv->CoM2Front = 4; // its sRoad point at the rear face, unless a test moves it
        priv->Fr12CoM = 0;
        pub->LongVel = 10;
        ad->ModeMask = 1;
        ad->MergeCautious = 1;
        ad->DesrSpd = 10;
        ad->range = 100;
        ad->TrgObjId = -1;
        ad->dDist = -1;
        ad->dDist2TL = -1;
        ad->CollisionWithObjId = -1;
        ad->PathOL_TrgObjId = -1;
        ad->PathOL_State = AutoDrvMerge_Approach;
    }

    // A traffic object (reference point at its rear) f from the overlap point, with Lr = 10 m.
    static tAutoDrvMergeCand cand(int id, double f, double v, double front = 4)
    {
        const double Lr = 10;
        return tAutoDrvMergeCand{id, v, {f, f - Lr, f - front, f - Lr - front, f, f - Lr}, {}, v};
    }

    // The own vehicle as the step sees it: speed v, 4 m long, on level road of friction 1.
    tAutoDrvMergeIn ownIn(double v) const
    {
        tAutoDrvMergeIn in{};
        in.OwnOk = 1;
        in.Own.ObjId = pub->ObjId;
        in.Own.v = v;
        in.Own.Front = 4;
        in.Length = 4;
        in.Fric = 1;
        return in;
    }

    // The follow target the last plan asked for.
    tAutoDrvMergeOut out{};

    double plan(double d, tAutoDrvMergeCand *c, int n)
    {
        std::qsort(c, static_cast<size_t>(n), sizeof(c[0]), compare_PathOL_TrgObj_DES);
        ad->PathOL_vTrgRef = ad->DesrSpd;
        const tAutoDrvMergeGeo geo{d, 10, 0, 1};
        const tAutoDrvMergeIn in = ownIn(pub->LongVel);
        out = tAutoDrvMergeOut{AutoDrv_NoLimit, -1, 0, 0};
        return autoDrvMerge_Plan(ad.get(), &priv->Merge, &in, &geo, c, n, &out);
    }
};

TEST_F(AutoDrvMergeTest, ModeMaskZeroGivesNoLimitAndClearsTheState)
{
    ad->ModeMask = 0;
    ad->PathOL_State = AutoDrvMerge_Passing;
    ad->PathOL_TrgObjId = 1003;
    ad->PathOL_s2Ref = 12;
    ad->PathOL_vTrgRef = 7;
    priv->Merge.nConsidered = 3;
    EXPECT_EQ(PathOverlap_CalcAx(pub.get(), priv.get(), ad.get()), AutoDrv_NoLimit);
    EXPECT_EQ(ad->PathOL_State, AutoDrvMerge_Search);
    EXPECT_EQ(ad->PathOL_TrgObjId, -1);
    EXPECT_EQ(ad->PathOL_s2Ref, 0);
    EXPECT_EQ(ad->PathOL_vTrgRef, 0);
    EXPECT_EQ(priv->Merge.nConsidered, 0);
}

TEST_F(AutoDrvMergeTest, WithoutPathsOrFarOffTheLaneNothingIsPlanned)
{
    // No dynamic path.
    EXPECT_EQ(PathOverlap_CalcAx(pub.get(), priv.get(), ad.get()), AutoDrv_NoLimit);
    EXPECT_EQ(ad->PathOL_State, AutoDrvMerge_Search);
    priv->Routing.nDynPath = 1;
    priv->Routing.DynPathObjId[0] = 5;
    ad->PathOL_State = AutoDrvMerge_Approach;
    pub->tRoad = 2.5;
    EXPECT_EQ(PathOverlap_CalcAx(pub.get(), priv.get(), ad.get()), AutoDrv_NoLimit);
    EXPECT_EQ(ad->PathOL_State, AutoDrvMerge_Search);
}

TEST_F(AutoDrvMergeTest, TheApproachBeginsOnlyWithinRangeAndBeforeLightsAndTargets)
{
    struct {
        int found;
        double dRef, dDist2TL, dDist;
        int begins;
    } cases[] = {
        {1, 200, -1, -1, 0}, // 200 m ahead, range 100 m: stays searching
        {1, 80, -1, -1, 1},
        {0, 80, -1, -1, 0},  // no overlap
        {1, 80, 50, -1, 0},  // a heeded light before it
        {1, 80, 90, -1, 1},  // the light behind it
        {1, 80, -1, 30, 0},  // the follow target before it
    };
    for (const auto &c : cases) {
        ad->PathOL_State = AutoDrvMerge_Search;
        ad->dDist2TL = c.dDist2TL;
        ad->dDist = c.dDist;
        ad->TrgObjId = c.dDist > 0 ? 1001 : -1;
        EXPECT_EQ(autoDrvMerge_Begin(&priv->Merge, ad.get(), c.found, c.dRef), c.begins) << c.dRef;
        EXPECT_EQ(ad->PathOL_State, c.begins ? AutoDrvMerge_Approach : AutoDrvMerge_Search);
    }
}

// Own vehicle 40 m before the reference point at 10 m/s, desired 10 m/s: it arrives after
// t = 2 (L + d) / (v + g) = 4.4 s. Candidates at 10 m/s travel 44 m by then; their front margin is
// min(1.5 r + 2, r^2/8 + r + 2) + 1 = 18 m and the rear one 1.5 r + 2 = 17 m (r = 10 m/s).
TEST_F(AutoDrvMergeTest, AllGapsFarBehindTheReferencePointBrakeToStopBeforeIt)
{
    // A 48 m from the overlap point: rear estimate 48 - 10 - 44 + 17 = 11 m; B 80 m: its front
    // estimate 80 - 14 - 44 - 18 = 4 m leaves 4 - 11 < L: no gap; behind B the rear estimate
    // 80 - 10 - 44 + 17 = 43 m > 30 m.
    tAutoDrvMergeCand c[] = {cand(1001, 48, 10), cand(1002, 80, 10)};
    const double ax = plan(40, c, 2);
    EXPECT_NEAR(ax, -1.2 * 100 / (2 * 39), 1e-12);
    EXPECT_EQ(ad->PathOL_TrgObjId, -1);
    EXPECT_EQ(priv->Merge.nConsidered, 2);
    EXPECT_EQ(priv->Merge.Considered[0], 1001); // nearest first
    EXPECT_NEAR(c[1].Est[5], 11, 1e-12);        // sorted: A is the second
    EXPECT_NEAR(c[0].Est[3], 4, 1e-12);
}

TEST_F(AutoDrvMergeTest, AGapBehindTheNearestIsTakenAndItBecomesTheFollowTarget)
{
    // B 120 m away: front estimate 120 - 14 - 44 - 18 = 44 m, 33 m behind A's rear estimate.
    tAutoDrvMergeCand c[] = {cand(1001, 48, 10), cand(1002, 120, 10)};
    EXPECT_EQ(plan(40, c, 2), AutoDrv_NoLimit); // g <= v: no limit of its own
    EXPECT_EQ(ad->PathOL_TrgObjId, 1001);
    // Its rear is 48 m from the overlap point, the own front d + Lr = 50 m: it follows at 2 m.
    EXPECT_EQ(out.FollowId, 1001);
    EXPECT_EQ(out.FollowV, 10);
    EXPECT_NEAR(out.FollowDist, 2, 1e-12);
    // Behind a nearer follow target it is not asked for.
    ad->TrgObjId = 1007;
    ad->nObj = 1;
    ad->dDist = 1.5;
    tAutoDrvMergeCand c2[] = {cand(1001, 48, 10), cand(1002, 120, 10)};
    plan(40, c2, 2);
    EXPECT_EQ(ad->PathOL_TrgObjId, 1001);
    EXPECT_EQ(out.FollowId, -1);
}

TEST_F(AutoDrvMergeTest, TheGapBehindTheCurrentChoiceNeedsOnlyHalfTheLength)
{
    // B's front estimate 13.8 m: 2.8 m = 0.7 L behind A's rear estimate of 11 m.
    for (int current : {-1, 1001}) {
        ad->PathOL_TrgObjId = current;
        ad->TrgObjId = -1;
        ad->nObj = 0;
        tAutoDrvMergeCand c[] = {cand(1001, 48, 10), cand(1002, 89.8, 10)};
        const double ax = plan(40, c, 2);
        if (current == 1001) {
            EXPECT_EQ(ax, AutoDrv_NoLimit);
            EXPECT_EQ(ad->PathOL_TrgObjId, 1001);
        } else {
            // Behind B its rear estimate 89.8 - 10 - 44 + 17 = 52.8 m is too far: stop.
            EXPECT_NEAR(ax, -1.2 * 100 / (2 * 39), 1e-12);
            EXPECT_EQ(ad->PathOL_TrgObjId, -1);
        }
    }
}

// Closer than 1 m to the reference point the stop 1 m before it would divide by d - 1 <= 0 and
// ask to speed up; it brakes over the least distance of 0.1 m instead. At d = 0.5 m the arrival
// takes 2 * 4.5 / 20 = 0.45 s, 4.5 m of the candidates' travel: A (20 m) rear estimate
// 10 - 4.5 + 17 = 22.5 m, B (40 m) front estimate 26 - 4.5 - 18 = 3.5 m: no gap, and behind B
// 30 - 4.5 + 17 = 42.5 m > 30 m.
TEST_F(AutoDrvMergeTest, InsideTheLastMetreTheStopStillBrakes)
{
    tAutoDrvMergeCand c[] = {cand(1001, 20, 10), cand(1002, 40, 10)};
    EXPECT_NEAR(plan(0.5, c, 2), -1.2 * 100 / (2 * 0.1), 1e-9);
    EXPECT_EQ(ad->PathOL_TrgObjId, -1);
}

TEST_F(AutoDrvMergeTest, NoCandidateShortOfTheReferencePointMeansGoingFirst)
{
    // The nearest 150 m away: its front estimate 150 - 14 - 44 - 18 = 74 m >= 0.
    tAutoDrvMergeCand c[] = {cand(1001, 150, 10)};
    EXPECT_EQ(plan(40, c, 1), AutoDrv_NoLimit);
    EXPECT_EQ(ad->PathOL_TrgObjId, -1);
    EXPECT_EQ(out.FollowId, -1);
}

TEST_F(AutoDrvMergeTest, BehindAVehicleInTheOverlapTheSpeedDropsToItsSpeed)
{
    // Its front 2 m past the overlap point at 5 m/s; the own front 40 + 10 m from the overlap
    // point, 48 m behind its rear: it is followed, the target speed is its speed.
    tAutoDrvMergeCand c[] = {cand(1001, 2, 5)};
    EXPECT_EQ(plan(40, c, 1), AutoDrv_NoLimit);
    EXPECT_EQ(ad->PathOL_vTrgRef, 5);
    EXPECT_EQ(out.FollowId, 1001);
    EXPECT_EQ(out.FollowV, 5);
    EXPECT_NEAR(out.FollowDist, 48, 1e-12);
}

// A 20 m vehicle at 5 m/s whose front has entered (rear 15 m before the overlap point); the own
// front 4 m before the reference point, 14 m from the overlap point: its rear is still farther.
// Follow distance 1.5 vc + 2 = 9.5 m, T = (15 - 10 + 9.5) / 5 = 2.9 s; G = 2 * 0.9 * -2 * 0.5.
TEST_F(AutoDrvMergeTest, BehindALongVehicleStillEnteringTheDriverArrivesLateOrPassesFirst)
{
    ad->DecComf = -2;
    // Slow (1 m/s): it can wait: arrive 1 m before the reference point at T, factor 1.2.
    pub->LongVel = 1;
    ad->DesrSpd = 1;
    tAutoDrvMergeCand c[] = {cand(1001, 15, 5, 20)};
    EXPECT_NEAR(plan(4, c, 1), 1.2 * 2 * (4 - 1 - 1 * 2.9) / (2.9 * 2.9), 1e-12);
    EXPECT_EQ(ad->PathOL_State, AutoDrvMerge_Approach);
    // At 10 m/s it cannot stop within 4 m (v^2 / 2|G| = 27.8 m) and would reach the point
    // before T: it gives up yielding and passes.
    pub->LongVel = 10;
    ad->DesrSpd = 10;
    tAutoDrvMergeCand c2[] = {cand(1001, 15, 5, 20)};
    EXPECT_EQ(plan(4, c2, 1), AutoDrv_NoLimit);
    EXPECT_EQ(ad->PathOL_State, AutoDrvMerge_Passing);
    EXPECT_EQ(ad->PathOL_TrgObjId, -1);
}

TEST_F(AutoDrvMergeTest, CandidatesSortFarthestFirst)
{
    tAutoDrvMergeCand c[] = {cand(1, 5, 1), cand(2, 50, 1), cand(3, -20, 1)};
    std::qsort(c, 3, sizeof(c[0]), compare_PathOL_TrgObj_DES);
    EXPECT_EQ(c[0].ObjId, 2);
    EXPECT_EQ(c[1].ObjId, 1);
    EXPECT_EQ(c[2].ObjId, 3);
}

TEST_F(AutoDrvMergeTest, WalksWithoutARoadFindNothing)
{
    const int ids[] = {5, 6};
    double dist = -7;
    int item = -7;
    EXPECT_EQ(GetNextPathOL_OnLink(0, 1, 1, 5, 0, &item), nullptr);
    EXPECT_EQ(GetDist2NextPathOL(0, 100, 2, ids, 0, &dist, 0, &item), nullptr);
    EXPECT_EQ(GetDist2sRef(0, 2, ids, 10, 5), -1);
}

// A 400 m link with two lanes on the right and a user path that changes from the outer lane
// to the inner one between s 280 and 320: one overlap at s 316 whose paths are affected from
// s 291 (the same change as in the overlap lists' own test, 200 m further on).
class AutoDrvMergeRoadTest : public AutoDrvMergeTest {
  protected:
    tTestRoad tr;
    int link = -1, up = -1, lane = -1;
    std::vector<tTrafficLinkInfo> links; // the overlap lists of the road's links (owned here)
    tAutoDrvMergeWorld world{};

    void SetUp() override
    {
        AutoDrvMergeTest::SetUp();
        link = tr.straight(0, 0, 0, 0, 400, {3.5}, {3.5, 3.5});
        ASSERT_GE(link, 0);
        ASSERT_EQ(roadUpdate(tr.road, 20), 0);
        const tRoadUserPath u{1, -1, -1, -1, -1, 1};
        up = RoadAddUserPath(tr.road, link, &u);
        ASSERT_GE(up, 0);
        for (const auto &[ns, nt] : std::vector<std::pair<double, double>>{{0, -5.25}, {280, -5.25}, {320, -1.75}, {400, -1.75}}) {
            const tRoadPathSTNode n{ns, nt, 0, RLR_Node0, link};
            ASSERT_GE(RoadAddPathSTNode(tr.road, up, &n), 0);
        }
        ASSERT_EQ(tr.finish(), 0);
        int *lanes = nullptr;
        const int n = RoadGetLaneObjIds(tr.road, RoadGetLinkLSObjId(tr.road, link, 0), 1, &lanes);
        lane = n > 0 ? RoadLaneGetLanePathObjId(tr.road, lanes[0]) : -1;
        std::free(lanes);
        // The traffic's builder fills the traffic's own link records: ours are lent to it for
        // the build only.
        links.assign(static_cast<size_t>(RoadGetLinkCount(tr.road)), tTrafficLinkInfo{});
        tTrafficLinkInfo *const savedLinks = traffic.Links;
        const int savedN = traffic.nLinks;
        traffic.Links = links.data();
        traffic.nLinks = static_cast<int>(links.size());
        int rc = 0;
        for (int i = 0; i < traffic.nLinks; i++) {
            links[i].ObjId = RoadLinkIdGetLinkObjId(tr.road, i);
            rc |= traffic_GetPathOL_Link(tr.road, i, 1);
        }
        traffic.Links = savedLinks;
        traffic.nLinks = savedN;
        ASSERT_EQ(rc, 0);
        world = tAutoDrvMergeWorld{tr.road, links.data(), static_cast<int>(links.size())};
        priv->Routing.nDynPath = 1;
        priv->Routing.DynPathObjId[0] = up;
        ad->PathOL_State = AutoDrvMerge_Search;
    }
    void TearDown() override
    {
        for (auto &l : links) std::free(l.PathOL[0]), std::free(l.PathOL[1]);
    }

    // The own car on its paths (they begin where the link does) with its sRoad point at s, as
    // the step sees it; no other vehicle.
    tAutoDrvMergeIn ownAt(double s) const
    {
        tAutoDrvMergeIn in = ownIn(pub->LongVel);
        in.World = world;
        in.Own = tAutoDrvMergeVhcl{pub->ObjId, s, 1e6, priv->Routing.nDynPath, priv->Routing.DynPathObjId,
                                   priv->CoM2Front, priv->Fr12CoM, pub->LongVel};
        in.tRoad = pub->tRoad;
        return in;
    }
    double stepOn(const tAutoDrvMergeIn &in)
    {
        out = tAutoDrvMergeOut{};
        autoDrvMerge_Step(ad.get(), &priv->Merge, &in, &out);
        return out.Limit;
    }
    double stepAt(double s) { return stepOn(ownAt(s)); }

    // The public look-ups read the simulation's road and link records: ours, for one test.
    struct Lent {
        tRoadInst *road;
        tTrafficLinkInfo *links;
        int n;
        explicit Lent(AutoDrvMergeRoadTest &t) : road(Env.Road), links(traffic.Links), n(traffic.nLinks)
        {
            Env.Road = t.tr.road;
            traffic.Links = t.links.data();
            traffic.nLinks = static_cast<int>(t.links.size());
        }
        ~Lent()
        {
            Env.Road = road;
            traffic.Links = links;
            traffic.nLinks = n;
        }
    };
};

TEST_F(AutoDrvMergeRoadTest, TheOverlapIsFoundOnTheChangingPathWithItsKindFlag)
{
    const Lent lent(*this);
    int item = -1;
    const tTrafficPathOLElm *e = GetNextPathOL_OnLink(0, link, 1, up, 0, &item);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->sRef, 316);
    EXPECT_EQ(e->Path[item].PathObjId, up);
    EXPECT_EQ(GetNextPathOL_OnLink(0, link, 1, up, 1, &item), nullptr); // it changes lanes: flag 0
    EXPECT_EQ(GetNextPathOL_OnLink(0, link, 1, lane, 1, &item), e);      // the lane's path: flag 1
    EXPECT_EQ(GetNextPathOL_OnLink(317, link, 1, up, 0, &item), nullptr); // behind it
    EXPECT_EQ(GetNextPathOL_OnLink(0, link, -1, up, 0, &item), nullptr);  // nothing against the link

    const int ids[] = {up};
    double dist = -1;
    EXPECT_EQ(GetDist2NextPathOL(10, 1e6, 1, ids, 4, &dist, 0, &item), e);
    EXPECT_NEAR(dist, 316 - 10, 1e-9);
    // Candidates look from 50 m behind them: one 20 m past the overlap point still finds it.
    const int laneIds[] = {lane};
    EXPECT_EQ(GetDist2NextPathOL(336, 1e6, 1, laneIds, -50, &dist, 1, &item), e);
    EXPECT_NEAR(dist, -20, 1e-9);
    EXPECT_NEAR(GetDist2sRef(10, 1, ids, 291, up), 281, 1e-9);
}

// A give-way line on the changing path is left by the junction model to the merging when it
// stands within 5 m of where that path begins to overlap (s 291) and every path it yields to is
// an overlap path with priority there; the line's place then becomes the merging's reference
// point.
TEST_F(AutoDrvMergeRoadTest, AGiveWayLineAtTheOverlapIsHandedOverToTheMerging)
{
    const Lent lent(*this);
    struct {
        int giveWay;            // 0 the changing path, 1 the lane's path
        double s;               // the line on it
        std::vector<int> prio;  // what it yields to: 0 changing path, 1 lane's path
        bool handedOver;
    } cases[] = {
        {0, 291, {1}, true},  {0, 286.5, {1}, true}, {0, 295.5, {1}, true}, {0, 285.5, {1}, false},
        {0, 296.5, {1}, false}, {0, 100, {1}, false},
        {0, 291, {1, 0}, false}, // the changing path itself has no priority at the overlap
        {1, 291, {0}, false},    // the lane yielding to the path that cuts into it
        {0, 291, {}, false},
    };
    for (const auto &c : cases) {
        const int ids[2] = {up, lane};
        std::vector<int> prio;
        for (int p : c.prio) prio.push_back(ids[p]);
        double sLine = -1;
        EXPECT_EQ(junction_OverlapHandOver(ids[c.giveWay], c.s, prio.data(), static_cast<int>(prio.size()), &sLine),
                  c.handedOver ? 1 : 0)
            << c.giveWay << " at " << c.s;
        if (c.handedOver) {
            EXPECT_EQ(sLine, c.s) << "the path starts where the link does";
        }
    }
}

TEST_F(AutoDrvMergeRoadTest, AnOverlapBeyondTheRangeStaysInTheSearch)
{
    // Front 4 m ahead of the rear at s 87: the reference point s 291 is 200 m ahead.
    ad->range = 100;
    EXPECT_EQ(stepAt(87), AutoDrv_NoLimit);
    EXPECT_EQ(ad->PathOL_State, AutoDrvMerge_Search);
    // Within range the approach begins: no vehicle on the other path, so no limit; the merge
    // indicator (a shift to the inner lane, to the left) is not asked for 200 m before.
    ad->range = 250;
    EXPECT_EQ(stepAt(87), AutoDrv_NoLimit);
    EXPECT_EQ(ad->PathOL_State, AutoDrvMerge_Approach);
    EXPECT_EQ(ad->PathOL_TrgObjId, -1);
    EXPECT_EQ(out.FollowId, -1);
    EXPECT_NEAR(ad->PathOL_s2Ref, 4 + 200 + 25, 1e-9); // L + d + Lr
    EXPECT_EQ(priv->Merge.Indicator, 0);
    // 15 m before the reference point the indicator is set.
    EXPECT_EQ(stepAt(272), AutoDrv_NoLimit);
    EXPECT_EQ(priv->Merge.Indicator, 1);
    // Past the overlap point with the rear: the state returns to the search, the indicator off.
    EXPECT_EQ(stepAt(300), AutoDrv_NoLimit);
    EXPECT_EQ(ad->PathOL_State, AutoDrvMerge_Passing);
    EXPECT_EQ(stepAt(317), AutoDrv_NoLimit);
    EXPECT_EQ(ad->PathOL_State, AutoDrvMerge_Search);
    EXPECT_EQ(priv->Merge.Indicator, 0);
    // Nothing allocated per step, searching or approaching.
    if (testAllocCountingWorks()) {
        TestAllocs = 0;
        TestCountAllocs = true;
        for (double s : {87.0, 200.0, 272.0, 300.0, 317.0}) stepAt(s);
        TestCountAllocs = false;
        EXPECT_EQ(TestAllocs.load(), 0);
    }
}

// A car whose sRoad is that of its centre of mass, 2 m behind its front and 2 m ahead of its
// rear: its front reaches the reference point s 291 at sRoad 289, its rear leaves the overlap
// point s 316 at sRoad 318.
TEST_F(AutoDrvMergeRoadTest, DistancesCountFromTheFrontAndTheRearAboutTheCentreOfMass)
{
    priv->Fr12CoM = 2;
    priv->CoM2Front = 2;
    ad->range = 250;
    EXPECT_EQ(stepAt(89), AutoDrv_NoLimit);
    EXPECT_EQ(ad->PathOL_State, AutoDrvMerge_Approach);
    EXPECT_NEAR(ad->PathOL_s2Ref, 4 + 200 + 25, 1e-9); // L + d + Lr, d from the front at s 91
    stepAt(288.5);
    EXPECT_EQ(ad->PathOL_State, AutoDrvMerge_Approach);
    stepAt(289.5);
    EXPECT_EQ(ad->PathOL_State, AutoDrvMerge_Passing);
    // Passing without a chosen vehicle: (vTrgRef^2 - v^2) / (2 d), 0 at the desired 10 m/s.
    EXPECT_EQ(stepAt(317), 0);
    EXPECT_EQ(ad->PathOL_State, AutoDrvMerge_Passing);
    EXPECT_NEAR(ad->PathOL_s2Ref, 316 - 317 + 2, 1e-9); // the rear still short of it
    stepAt(318.5);
    EXPECT_EQ(ad->PathOL_State, AutoDrvMerge_Search);
}

// Another car as the traffic lists hold it: 4 m long with its sRoad point at its rear face, on
// the path list of one path, active, with a bound and a motion record.
struct OtherCar {
    std::unique_ptr<tTrafficObj> pub = std::make_unique<tTrafficObj>();
    std::unique_ptr<tTrafficObjPriv> priv = std::make_unique<tTrafficObjPriv>();
    std::unique_ptr<tTrafficMotion> motion = std::make_unique<tTrafficMotion>();
    tBound bound{};
    tTrfObjPair pair{pub.get(), priv.get()};

    OtherCar(int id, int path, double sRear, double v)
    {
        pub->ObjId = id;
        pub->State = 1;
        pub->Length = 4;
        pub->LongVel = v;
        pub->LongAcc = -0.5;
        pub->sRoad = sRear;
        pub->s2nextJunc = 1e6;
        priv->Bound = &bound;
        priv->Motion = motion.get();
        priv->CoM2Front = 4;
        priv->Fr12CoM = 0;
        priv->Routing.nDynPath = 1;
        priv->Routing.DynPathObjId[0] = path;
    }
};

// The own car on the changing path with its rear at s 250 (front 37 m before the reference point
// s 291, Lr 25 m) at 10 m/s, a car on the inner lane with its rear at s0. It arrives after
// 2 * 41 / 20 = 4.1 s; the other car travels 41 m by then and its front margin is 18 m.
TEST_F(AutoDrvMergeRoadTest, AVehicleOnTheOtherPathIsFollowedOrLetPast)
{
    struct {
        double s0;       // rear of the other car
        int path;        // 0 the inner lane's, 1 the changing path
        int state;       // its public state
        double tRoad;    // its lateral offset [m]
        int considered;  // weighed at the overlap
        int target;      // merged behind it
        double follow;   // follow distance d + Lr - (f + rear), -1 none
    } cases[] = {
        // f = 46: front estimate 46 - 29 - 41 - 18 < 0, it gets there first; 37 + 25 - 46 = 16.
        {270, 0, 1, 0, 1, 1, 16},
        // f = 116: front estimate 116 - 29 - 41 - 18 = 28 m short of the reference point.
        {200, 0, 1, 0, 1, 0, -1},
        // Not weighed: on the changing path (whose item has no priority), inactive, or 2.5 m off
        // its path.
        {270, 1, 1, 0, 0, 0, -1},
        {270, 0, TrfState_Inactive, 0, 0, 0, -1},
        {270, 0, 1, 2.5, 0, 0, -1},
        // Beyond 100 m past the own reach s2Ref = 4 + 37 + 25 = 66 m: f = 316 - 149 = 167 > 166.
        {149, 0, 1, 0, 0, 0, -1},
    };
    for (const auto &c : cases) {
        OtherCar b(1001, c.path ? up : lane, c.s0, 10);
        b.pub->State = c.state;
        b.pub->tRoad = c.tRoad;
        tAutoDrvMergeIn in = ownAt(250);
        in.Objs = &b.pair;
        in.nObjs = 1;
        ad->PathOL_State = AutoDrvMerge_Search;
        ad->PathOL_TrgObjId = ad->TrgObjId = -1;
        ad->nObj = 0;
        ad->dDist = -1;
        EXPECT_EQ(stepOn(in), AutoDrv_NoLimit) << c.s0;
        EXPECT_EQ(ad->PathOL_State, AutoDrvMerge_Approach);
        EXPECT_EQ(priv->Merge.nConsidered, c.considered) << c.s0;
        EXPECT_EQ(ad->PathOL_TrgObjId, c.target ? 1001 : -1) << c.s0;
        EXPECT_EQ(out.FollowId, c.target ? 1001 : -1) << c.s0;
        if (c.follow >= 0) {
            EXPECT_NEAR(out.FollowDist, c.follow, 1e-9);
            EXPECT_EQ(out.FollowV, 10);
        }
    }
}

// The ego is weighed as the traffic objects are, with its extent from the traffic's record of
// it: its rear RearOffset behind its reference point, its front Length - RearOffset ahead.
TEST_F(AutoDrvMergeRoadTest, TheEgoIsWeighedWithItsOwnExtent)
{
    tTrafficObj ego{};
    ego.ObjId = 7;
    ego.LongVel = 10;
    ego.s2nextJunc = 1e6;
    ego.sRoad = 271; // its reference point 1 m ahead of its rear face at s 270
    tTrafficEgoBlock block{};
    block.nDynPath = 1;
    block.DynPathObjId[0] = lane;
    block.Length = 4;
    block.RearOffset = 1;
    tAutoDrvMergeIn in = ownAt(250);
    in.Ego = &ego;
    in.EgoBlock = &block;
    EXPECT_EQ(stepOn(in), AutoDrv_NoLimit);
    // As the car at s0 270 above: f = 316 - 271 = 45 to its reference point, rear 1 m behind.
    EXPECT_EQ(ad->PathOL_TrgObjId, 7);
    EXPECT_EQ(out.FollowId, 7);
    EXPECT_NEAR(out.FollowDist, 37 + 25 - (45 + 1), 1e-9);
    // Off its lane it is not weighed.
    ad->PathOL_State = AutoDrvMerge_Search;
    ego.tRoad = -2.5;
    EXPECT_EQ(stepOn(in), AutoDrv_NoLimit);
    EXPECT_EQ(priv->Merge.nConsidered, 0);
    EXPECT_EQ(out.FollowId, -1);
}

// Passing behind the chosen car B on the inner lane: the own rear at s 300 is d = 16 m short of
// the overlap point s 316; B's rear at s 330, 14 m past it: the gap h = d - L - (-14) = 26 m.
TEST_F(AutoDrvMergeRoadTest, PassingBehindTheChosenVehicleFollowsIt)
{
    ad->range = 250;
    stepAt(250); // the approach places the overlap
    ASSERT_EQ(ad->PathOL_State, AutoDrvMerge_Approach);
    struct {
        int gone;        // B no longer in the simulation
        int trg;         // the driver's follow target before: -1 none, 0 another one, 1 B
        double dDist;    // its distance [m]
        double follow;   // asked for, -1 none
        int keepsB;      // PathOL_TrgObjId stays B
    } cases[] = {
        {0, -1, -1, 26, 1}, {0, 0, 30, 26, 1}, {0, 0, 20, -1, 1}, {0, 1, 26, -1, 1}, {1, -1, -1, -1, 0},
    };
    for (const auto &c : cases) {
        OtherCar b(1001, lane, 330, 8);
        ad->PathOL_State = AutoDrvMerge_Passing;
        ad->PathOL_TrgObjId = 1001;
        ad->TrgObjId = c.trg < 0 ? -1 : c.trg ? 1001 : 1005;
        ad->nObj = c.trg < 0 ? 0 : 1;
        ad->dDist = c.dDist;
        tAutoDrvMergeIn in = ownAt(300);
        in.Trg = c.gone ? nullptr : b.pub.get();
        in.TrgPriv = c.gone ? nullptr : b.priv.get();
        EXPECT_EQ(stepOn(in), AutoDrv_NoLimit);
        EXPECT_EQ(ad->PathOL_State, AutoDrvMerge_Passing);
        EXPECT_NEAR(ad->PathOL_s2Ref, 16, 1e-9);
        EXPECT_EQ(ad->PathOL_TrgObjId, c.keepsB ? 1001 : -1);
        EXPECT_EQ(out.FollowId, c.follow >= 0 ? 1001 : -1) << c.trg << " " << c.dDist;
        if (c.follow >= 0) {
            EXPECT_NEAR(out.FollowDist, c.follow, 1e-9);
            EXPECT_EQ(out.FollowV, 8);
        }
    }
}

// The public function gathers the own car, the road, the link records and the traffic's list,
// and makes the vehicle asked for the one follow target with its acceleration.
TEST_F(AutoDrvMergeRoadTest, TheAccelerationLimitGathersTheTrafficAndSetsTheFollowTarget)
{
    const Lent lent(*this);
    TrafficObjects objs;
    const double pos[3] = {270, -1.75, 0};
    const int i = objs.Add("B", pos, 0, 10, 4);
    tBound bound{};
    auto motion = std::make_unique<tTrafficMotion>();
    objs.Priv(i).Bound = &bound;
    objs.Priv(i).Motion = motion.get();
    objs.Priv(i).CoM2Front = 4; // its sRoad at its rear face
    objs.Priv(i).Fr12CoM = 0;
    objs.Priv(i).Routing.nDynPath = 1;
    objs.Priv(i).Routing.DynPathObjId[0] = lane;
    objs.Pub(i).sRoad = 270;
    objs.Pub(i).s2nextJunc = 1e6;
    objs.Pub(i).LongAcc = -0.5;
    pub->sRoad = 250;
    pub->s2nextJunc = 1e6;
    EXPECT_EQ(PathOverlap_CalcAx(pub.get(), priv.get(), ad.get()), AutoDrv_NoLimit);
    EXPECT_EQ(ad->PathOL_State, AutoDrvMerge_Approach);
    EXPECT_EQ(ad->PathOL_TrgObjId, objs.ObjId(i));
    EXPECT_EQ(ad->TrgObjId, objs.ObjId(i));
    ASSERT_EQ(ad->nObj, 1);
    EXPECT_EQ(ad->Obj[0].ObjId, objs.ObjId(i));
    EXPECT_EQ(ad->Obj[0].Vel, 10);
    EXPECT_EQ(ad->Obj[0].Acc, -0.5);
    EXPECT_NEAR(ad->Obj[0].Dist, 16, 1e-9);
    EXPECT_NEAR(ad->dDist, 16, 1e-9);
}

// A car B of 4 m x 1.8 m on the changing path of the road above, with its bound on the road.
struct MergingCar {
    TrafficObjects objs;
    int i = -1, id = -1;
    std::unique_ptr<tBound, void (*)(tBound *)> bound{nullptr, Bound_Delete};
    double savedTime = SimCore.Time;
    int savedState = SimCore.State;

    MergingCar(tRoadInst *road, int path)
    {
        SimCore.Time = 0;
        SimCore.State = SCState_Simulate;
        const double pos[3] = {0, 0, 0};
        i = objs.Add("B", pos, 0, 10, 4, 1.8);
        id = objs.ObjId(i);
        objs.Priv(i).Routing.Kind = TrfRouting_DynPath;
        objs.Priv(i).Routing.nDynPath = 1;
        objs.Priv(i).Routing.DynPathObjId[0] = path;
        objs.Pub(i).s2nextJunc = 1e6;
        bound.reset(Bound_New(id, road, 0, 4, 1.8, 1.5, 0, 0, 0, "B", 1));
        objs.Priv(i).Bound = bound.get();
    }
    ~MergingCar()
    {
        SimCore.Time = savedTime;
        SimCore.State = savedState;
    }
    // The path's t at link s: -5.25 up to s 280, then straight to -1.75 at s 320.
    static double t(double s) { return s <= 280 ? -5.25 : -5.25 + 3.5 * (s - 280) / 40; }
    // Its rear middle at s on the path.
    void place(double s)
    {
        const double p[3] = {s, t(s), 0}, v[3] = {10, 0, 0}, w[3] = {0, 0, 0};
        const double rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, dir[2] = {1, 0};
        objs.SetPose(i, p, 0, 10);
        objs.Pub(i).sRoad = s;
        objs.Pub(i).tRoad = 0;
        Bound_Calc(bound.get(), p, v, rot, dir, w, 10);
    }
};

// The own car on the inner lane, which has priority at the overlap (the changing path merges
// into it from s 291 on), and a car on the changing path: it passes on its path and its start of
// the overlap, and it has reached the overlap once one of its bound points is on its path at a
// link s of 291 or more, whereupon it is counted ahead wherever it is laterally.
TEST_F(AutoDrvMergeRoadTest, ACarThatReachedTheOverlapFromTheSideIsCountedAhead)
{
    const Lent lent(*this);
    priv->Routing.DynPathObjId[0] = lane;
    pub->s2nextJunc = 1e6;

    // The own search: the overlap with the own lane's item, only within range of its start.
    int ownItem = -1;
    pub->sRoad = 250;
    const tTrafficPathOLElm *e = autoDrvMerge_NextOwnOL(pub.get(), priv.get(), 100, &ownItem);
    ASSERT_NE(e, nullptr);
    ASSERT_GE(ownItem, 0);
    EXPECT_EQ(e->Path[ownItem].PathObjId, lane);
    const double dRef = e->Path[ownItem].sStart - (250 + 4); // from the own front
    EXPECT_EQ(autoDrvMerge_NextOwnOL(pub.get(), priv.get(), dRef - 0.5, &ownItem), nullptr);
    EXPECT_EQ(autoDrvMerge_NextOwnOL(pub.get(), priv.get(), dRef + 0.5, &ownItem), e);

    MergingCar b(tr.road, up);
    ASSERT_NE(b.bound, nullptr);
    b.place(270);
    tAutoDrvOLReach r{};
    ASSERT_EQ(autoDrvMerge_HandOver(b.id, e, ownItem, &r), 1);
    EXPECT_EQ(r.PathObjId, up);
    EXPECT_EQ(r.ParentObjId, link);
    EXPECT_EQ(r.sOL, 291);
    // Its own path's item is not passed on to itself, nor by a car far off its path.
    tAutoDrvOLReach none{};
    int upItem = -1;
    ASSERT_NE(GetNextPathOL_OnLink(0, link, 1, up, 0, &upItem), nullptr);
    EXPECT_EQ(autoDrvMerge_HandOver(b.id, e, upItem, &none), 0);
    EXPECT_EQ(none.ParentObjId, -1);
    b.objs.Pub(b.i).tRoad = 2.5;
    EXPECT_EQ(autoDrvMerge_HandOver(b.id, e, ownItem, &none), 0);
    b.objs.Pub(b.i).tRoad = 0;

    struct {
        double rear; // s of its rear end (front 4 m ahead)
        int reached;
    } cases[] = {{270, 0}, {286.5, 0}, {287.5, 1}, {300, 1}};
    for (const auto &c : cases) {
        b.place(c.rear);
        EXPECT_EQ(autoDrv_OLReached(b.id, &r), c.reached) << c.rear;
    }
    EXPECT_EQ(autoDrv_OLReached(b.id, &none), 0);
    EXPECT_EQ(autoDrv_OLReached(b.id, nullptr), 0);

    // Reached, it counts ahead although 2.6 m beside the own corridor of half width 1.4 m.
    tObjByLaneObjOut o{};
    o.sMin = 50;
    o.tMin = -4.0;
    o.tMax = -2.2;
    EXPECT_EQ(autoDrv_Dist2ObjOnLane(&o, 0, 0.9, 4, 0, 0, 0, 0), -1);
    EXPECT_DOUBLE_EQ(autoDrv_Dist2ObjOnLane(&o, 0, 0.9, 4, 0, 0, 0, 1), 46);
    EXPECT_DOUBLE_EQ(autoDrv_Dist2ObjOnLane(&o, 0, 0.9, 4, 1.2, 1.0, 1, 1), 46);
}

// What the own car's objects-by-lane evaluation asks, without and with the path overlap ahead,
// and car B on the right-hand lane (the outer lane's path, 3.5 m to the right of the own one)
// in that evaluation: reached, it is ahead wherever it is laterally.
TEST_F(AutoDrvMergeRoadTest, AtTheOverlapTheLaneEvaluationLooksBesideAndTheReachedCarIsAhead)
{
    const Lent lent(*this);
    priv->Routing.Kind = TrfRouting_DynPath;
    priv->Routing.DynPathObjId[0] = lane;
    priv->RoutingRE.DynPathLen[0] = 400;
    pub->Width = 1.8;
    priv->CoM2Front = 4; // its sRoad point at the rear face, as for the merging
    pub->sRoad = 250;
    pub->s2nextJunc = 1e6;
    const double back[3] = {0, 0, 0}; // the driver file's default rear ranges for rear distance 0

    // Without an overlap only the own lane; with one a lane on each side as far ahead, 100 m
    // beyond the 4 m front, and back to the own rear on every lane.
    tAutoDrvOBLReq q{};
    ASSERT_EQ(autoDrv_OBLRequest(pub.get(), priv.get(), ad->range, priv->CoM2Front, back, nullptr, &q), 0);
    EXPECT_EQ(q.nLanes[0], 0);
    EXPECT_EQ(q.nLanes[1], 1);
    EXPECT_EQ(q.nLanes[2], 0);
    EXPECT_EQ(q.Front[0], lane);
    EXPECT_EQ(q.Rear[0], lane);
    EXPECT_EQ(q.s, 250);
    int ownItem = -1;
    const tTrafficPathOLElm *e = autoDrvMerge_NextOwnOL(pub.get(), priv.get(), ad->range, &ownItem);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(autoDrv_OBLRequest(pub.get(), priv.get(), ad->range, priv->CoM2Front, back, e, &q), 0);
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(q.nLanes[k], 1) << k;
        EXPECT_DOUBLE_EQ(q.RangeMax[k], 104) << k;
        EXPECT_DOUBLE_EQ(q.RangeMin[k], 0) << k;
    }

    // B with its rear at s (its lateral extent taken from its path, 1.8 m wide), 1.94 m and more
    // to the right of the own path's centre where it enters: outside the corridor of 1.4 m.
    MergingCar b(tr.road, up);
    ASSERT_NE(b.bound, nullptr);
    struct {
        double rear;
        double dist; // from the own front, -1 not in the own way
    } cases[] = {{286.5, -1}, {287.5, 287.5 - 250 - 4}};
    for (const auto &c : cases) {
        b.place(c.rear);
        tObjByLaneObjOut right{};
        right.ObjID = b.id;
        right.sMin = c.rear - 250;
        right.sMax = right.sMin + 4;
        right.tMin = MergingCar::t(c.rear) - 0.9 + 5.25; // from the outer lane's path
        right.tMax = MergingCar::t(c.rear) + 0.9 + 5.25;
        tObjByLaneOut out{};
        out.nLanes[ObjByLane_ScopeC] = out.nLanes[ObjByLane_ScopeR] = 1;
        tObjByLaneLaneOut &l = out.Lanes[ObjByLane_ScopeR][0];
        l.tPathOff = -3.5;
        l.nObjF = 1;
        l.ObjF = &right;
        int ids[4];
        ASSERT_EQ(autoDrv_ObjAhead(&out, ids, 4), 1);
        EXPECT_EQ(ids[0], b.id);
        tAutoDrvOLReach r{};
        ASSERT_EQ(autoDrvMerge_HandOver(b.id, e, ownItem, &r), 1);
        const double *v = b.objs.Pub(b.i).v_0;
        EXPECT_EQ(autoDrv_Dist2ObjAhead(&out, b.id, 4, 0.9, 0, v, 0, nullptr), -1) << c.rear;
        EXPECT_DOUBLE_EQ(autoDrv_Dist2ObjAhead(&out, b.id, 4, 0.9, 0, v, 0, &r), c.dist) << c.rear;
    }
}

} // namespace

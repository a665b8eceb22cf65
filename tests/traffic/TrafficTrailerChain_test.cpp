// Trailer chains of the test run on the example roads: a semitrailer tractor (motion kind Course,
// centre of mass 3 m ahead of its rear end at 1.6 m, no hitch of its own: it pulls 0.1 m behind
// its rear end at the king pin's height) tows semitrailers of 12 m (centre of mass 4 m ahead of
// the rear end at 1.9 m, king pin 10.5 m ahead at 1.2 m, axle 2 m ahead). Over the grade kink
// of RingLights each trailer hangs at its hitch in space; after the tractor is moved the chain
// follows it through the start positions; a hitch that no file gives is shown in the animation.
#include "traffic/TrafficTrailer.h"

#include "core/dict/DataDict.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/Environment.h"
#include "driver/env/RouteUtils.h"
#include "driver/env/TrafficObj.h"
#include "vehicle/records/DriverRecords.h"
#include "driver/startpos/StartPosition_Traffic.h"
#include "road/Road.h"
#include "road/eval/RoadEval.h"
#include "road/file/RoadFile.h"
#include "traffic/Traffic.h"
#include "traffic/TrafficMan.h"
#include "traffic/TrafficRoadPos.h"
#include "traffic/Traffic_Internal.h"

#include "tests/common/LogCatch_TestUtil.h"
#include "tests/traffic/TrafficProject_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifndef VTX_SOURCE_DIR
#define VTX_SOURCE_DIR "."
#endif

namespace {

namespace fs = std::filesystem;

constexpr double TractorFr12CoM = 3, TractorZCoM = 1.6, HitchBehind = 0.1;
constexpr double SemiZCoM = 1.9, KingPinX = 10.5, KingPinZ = 1.2, SemiAxleX = 2;
constexpr double Lh = TractorFr12CoM + HitchBehind; // tractor's centre of mass to its hitch
constexpr double AB = KingPinX - SemiAxleX;         // king pin to axle
constexpr int Ring = 523;                           // route of both roads

const char TractorTmpl[] =
    "FileIdent = Vantorix-TrafficTemplate 14\nObjectKind = Movable\n"
    "ObjectClass = Truck\nBasics.Dimension = 6 2.5 3.2\nBasics.Offset = 0 0\nBasics.Fr12CoM = 3\n"
    "Motion.Kind = Course\nMotion.mass = 8000\n"
    "Motion.Smooth_RotAng.Active = 0\n";
const char SemiTmpl[] = "FileIdent = Vantorix-TrafficTemplate 14\nObjectKind = Movable\n"
                        "ObjectClass = Trailer\nBasics.Dimension = 12 2.5 3.8\nBasics.Offset = 0 "
                        "0\nBasics.Fr12CoM = 4\n"
                        "Motion.Kind = SemiTrailer\nMotion.mass = 7000\nMotion.Cr = 1200000\n"
                        "Motion.Overhang = 1.5 2\nMotion.HitchFrontPos = 10.5 1.2\n";
const char CarTmpl[] = "FileIdent = Vantorix-TrafficTemplate 14\nObjectKind = Movable\n"
                       "ObjectClass = Car\nMotion.Kind = 4Wheel\nMotion.AnimateHitch = 1\n";

class TrailerChainTest : public TrafficProjectTest {
  protected:
    TrailerChainTest() : TrafficProjectTest("trailerchain") {}
    void SetUp() override
    {
        TrafficProjectTest::SetUp();
        write("Behavior/Std", "FileIdent = Vantorix-TrafficGenDriverBehavior 14\n");
        write("Template/Tractor", TractorTmpl);
        write("Template/Semi", SemiTmpl);
        write("Template/Car", CarTmpl);
    }
    // The traffic of the test run text started on the road: 0 or -1.
    int start(std::string text)
    {
        return Traffic_New(run(text + "Traffic.GenDriverBehavior.FName = Std\n"), road);
    }
    // The test run of a tractor at s on route Ring at 5 m/s towing nSemi semitrailers one
    // behind the other; a semitrailer that tows has its rear hitch at its rear end at 1.2 m.
    static std::string chain(double s, int nSemi)
    {
        std::string t = "Traffic.N = " + std::to_string(1 + nSemi) +
                        "\nTraffic.0.Name = Tractor\nTraffic.0.Template.FName = Tractor\n"
                        "Traffic.0.Man.Start.Velocity = 5\nTraffic.0.UpdRate = 1000\n"
                        "Traffic.0.Routing.Type = Route\nTraffic.0.Routing.ObjId = 523\n"
                        "Traffic.0.StartPos.Type = Route\nTraffic.0.StartPos.ObjId = 523\n"
                        "Traffic.0.StartPos = " +
                        std::to_string(s) + " 0\n";
        for (int k = 1; k <= nSemi; k++) {
            const std::string p = "Traffic." + std::to_string(k) + ".";
            t += "Traffic." + std::to_string(k - 1) + ".TrailerName = Semi" + std::to_string(k) +
                 "\n";
            t += p + "Name = Semi" + std::to_string(k) + "\n" + p + "Template.FName = Semi\n" + p +
                 "UpdRate = 1000\n";
            if (k < nSemi) t += p + "Template.Motion.HitchRearPos = 0 1.2\n";
        }
        return t;
    }
    // Steps the traffic n cycles of 1 ms; check(k) after each.
    template <class F>
    void drive(int n, F check)
    {
        SimCore.State = SCState_Simulate;
        const double time0 = SimCore.Time;
        for (int k = 0; k < n; k++) {
            SimCore.Time = time0 + 0.001 * (k + 1);
            ASSERT_EQ(Traffic_Calc(0.001), 0) << k;
            check(k);
            if (::testing::Test::HasFatalFailure()) break;
        }
        SimCore.Time = time0;
    }

};

// The point (x ahead of frame 1, z above the centre of mass) of an object's shown body.
void bodyPoint(const tTrafficObj &o, double x, double z, double out[3])
{
    const double *R = o.RotMat;
    for (int i = 0; i < 3; i++) out[i] = o.t_0[i] + x * R[3 * i] + z * R[3 * i + 2];
}

double dist(const double a[3], const double b[3])
{
    return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

// The towing object's hitch and the trailer's king pin where both bodies show them.
double pinGap(const tTrafficObj &L, double hitchX, double hitchZ, double zCoML,
              const tTrafficObj &T)
{
    double H[3], K[3];
    bodyPoint(L, hitchX, hitchZ - zCoML, H);
    bodyPoint(T, KingPinX, KingPinZ - SemiZCoM, K);
    return dist(H, K);
}

// Height of the road under the point p (x, y) on route Ring, NAN off it.
double roadZ(tRoadEvalHdl h, const double p[3])
{
    tRoadRouteEvalIn in{0, 0, p[0], p[1], p[2]};
    tRoadRouteEvalRes r{};
    return RoadRouteEval(h, nullptr, 1, &in, &r) == 0 ? r.xyz[2] : NAN;
}

// Over the grade kink of RingLights (near s = 297.5 m), where the tractor's pitch jumps, every
// king pin of the chain stays at its hitch in space within 1 mm, and every axle's contact point
// below the body (the axle 2 m ahead of the rear end, on the body's ground line) stays on the
// road within 1 mm: the body's pitch runs from the hitch down to the axle's road contact.
TEST_F(TrailerChainTest, EveryKingPinStaysAtItsHitchInSpaceOverTheGradeKink)
{
    useExampleRoad("RingLights");
    tRoadEvalHdl h = RoadNewRoadEval(road, 0, ROAD_EVAL_ALL, "test");
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(RoadEvalSetRouteByObjId(h, Ring, 1), 0);
    for (const int nSemi : {1, 2}) {
        SCOPED_TRACE(nSemi);
        ASSERT_EQ(start(chain(285, nSemi)), 0)
            << ::testing::PrintToString(LogCatch::take(LogKind_Err, false));
        std::vector<tTrafficObj *> o;
        for (int k = 0; k <= nSemi; k++) o.push_back(Traffic_GetByTrfId(k));
        for (tTrafficObj *p : o) ASSERT_NE(p, nullptr);
        double pitch0 = o[0]->r_zyx[1], pitchJump = 0, worstPin = 0, worstAxle = 0;
        drive(4000, [&](int) {
            pitchJump = std::max(pitchJump, std::fabs(o[0]->r_zyx[1] - pitch0));
            pitch0 = o[0]->r_zyx[1];
            worstPin =
                std::max(worstPin, pinGap(*o[0], -HitchBehind, KingPinZ, TractorZCoM, *o[1]));
            for (int k = 1; k <= nSemi; k++) {
                ASSERT_EQ(o[k]->State, 1);
                if (k > 1)
                    worstPin = std::max(worstPin, pinGap(*o[k - 1], 0, KingPinZ, SemiZCoM, *o[k]));
                double G[3];
                bodyPoint(*o[k], SemiAxleX, -SemiZCoM, G);
                worstAxle = std::max(worstAxle, std::fabs(G[2] - roadZ(h, G)));
            }
        });
        EXPECT_GT(o[0]->sRoad, 298.0) << "the tractor crossed the kink";
        EXPECT_GT(pitchJump, 0.003) << "the tractor's pitch jumps there";
        EXPECT_LT(worstPin, 1e-3);
        EXPECT_LT(worstAxle, 1e-3);
        Traffic_Delete();
    }
    RoadDeleteRoadEval(h);
}

// The tractor is put on the ring's left turn (radius 80 m at the reference line) with an offset
// of 1.5 m to the left; its chain, placed again through the start positions, hangs at its hitch
// and stands with its axle on the road behind it: at the tractor's t, Lh + 8.5 m behind it in s
// (the lane's arc at the offset is shorter than the route's by t / R, which leaves the axle's
// s within 0.3 m). Hung straight behind the tractor's body instead, the axle would stand
// 11.6^2 / (2 80) = 0.84 m off the lane. A jump (initial 0) places from where the tractor stands,
// turned against its road as it is, and skips the model's next step; the start of a first
// maneuver (initial 1) places from its start values.
TEST_F(TrailerChainTest, AMovedTractorsChainIsPlacedByTheStartPositions)
{
    useExampleRoad("Ring");
    tRoadEvalHdl h = RoadNewRoadEval(road, 0, ROAD_EVAL_ALL, "test");
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(RoadEvalSetRouteByObjId(h, Ring, 1), 0);
    const double s = 230, t = 1.5;
    for (const int initial : {0, 1}) {
        SCOPED_TRACE(initial);
        ASSERT_EQ(start(chain(40, 1)), 0)
            << ::testing::PrintToString(LogCatch::take(LogKind_Err, false));
        tTrafficObj *L = Traffic_GetByTrfId(0), *T = Traffic_GetByTrfId(1);
        tTrafficObjPriv *Lp = p_Traffic_GetByTrfId_p(0), *Tp = p_Traffic_GetByTrfId_p(1);
        ASSERT_NE(T, nullptr);
        drive(100, [](int) {});
        // The tractor moved as the start positions place it at its new start values.
        L->StartS = s;
        L->StartT = t;
        tTrfObjStartRec rec{};
        int changed = 0;
        ASSERT_EQ(TrafficObj_GetPosOnRoad_Start(L, Lp, &rec, 1, &changed), 0);
        L->sRoad = L->StartS;
        L->tRoad = L->StartT;
        const double sTrailer0 = T->StartS;
        trafficObj_AdaptTrailerPos(L, Lp, initial);
        ASSERT_EQ(T->State, 1);
        const tTrafficTrailerModel &tm = *Tp->Motion->Trailer;
        EXPECT_LT(pinGap(*L, -HitchBehind, KingPinZ, TractorZCoM, *T), 1e-6);
        double G[3];
        bodyPoint(*T, SemiAxleX, -SemiZCoM, G);
        tRoadRouteEvalIn in{0, 0, G[0], G[1], G[2]};
        tRoadRouteEvalRes r{};
        ASSERT_EQ(RoadRouteEval(h, nullptr, 1, &in, &r), 0);
        EXPECT_NEAR(r.t, t, 0.03);
        EXPECT_NEAR(r.s, s - Lh - AB, 0.3);
        EXPECT_NEAR(G[2], r.xyz[2], 1e-3);
        EXPECT_NEAR(T->sRoad, s - Lh - AB, 1e-6);
        EXPECT_NEAR(T->tRoad, t, 1e-6);
        EXPECT_NEAR(tm.Phi, std::remainder(T->r_zyx[2] - L->r_zyx[2], 2 * M_PI), 1e-9);
        EXPECT_LT(tm.Phi, -0.05) << "turned to the inside of the left turn";
        EXPECT_EQ(tm.Skip, initial ? 0 : 1);
        EXPECT_EQ(T->StartS == sTrailer0, initial == 0)
            << "a jump keeps the trailer's start values";
        // Driving on, the trailer stays on its hitch; after the jump it first sits out one step
        // where it was put (the jump being the towing object's whole step, there it is the
        // same step).
        const double C0[3] = {Tp->Motion->CoM_0[0], Tp->Motion->CoM_0[1], Tp->Motion->CoM_0[2]};
        double worst = 0;
        drive(500, [&](int k) {
            if (k == 0 && !initial) {
                EXPECT_EQ(tm.Skip, 0);
                for (int i = 0; i < 3; i++) EXPECT_EQ(Tp->Motion->CoM_0[i], C0[i]);
                return;
            }
            worst = std::max(worst, pinGap(*L, -HitchBehind, KingPinZ, TractorZCoM, *T));
        });
        EXPECT_LT(worst, 1e-3);
        EXPECT_EQ(T->State, 1);
        Traffic_Delete();
    }
    RoadDeleteRoadEval(h);
}

// A car that animates its hitch but has none in its file pulls its semitrailer 0.1 m behind its
// frame 1 origin at the king pin's height, 1.2 m: its geometry entry shows that hitch, (-0.1,
// 1.2) from frame 1, the very values its motion model pulls at. The same car without a trailer
// shows none (its hitch, not above the ground, is not animated) and keeps an entry of its own.
TEST_F(TrailerChainTest, AHitchGivenByNoFileIsShownWhereTheCarPulls)
{
    useExampleRoad("Ring");
    const std::string cars =
        "Traffic.N = 3\n"
        "Traffic.0.Name = Car\nTraffic.0.Template.FName = Car\nTraffic.0.TrailerName = Semi\n"
        "Traffic.0.Routing.Type = Route\nTraffic.0.Routing.ObjId = 523\n"
        "Traffic.0.StartPos.Type = Route\nTraffic.0.StartPos.ObjId = 523\nTraffic.0.StartPos = 40 "
        "0\n"
        "Traffic.1.Name = Semi\nTraffic.1.Template.FName = Semi\n"
        "Traffic.2.Name = Solo\nTraffic.2.Template.FName = Car\n"
        "Traffic.2.Routing.Type = Route\nTraffic.2.Routing.ObjId = 523\n"
        "Traffic.2.StartPos.Type = Route\nTraffic.2.StartPos.ObjId = 523\nTraffic.2.StartPos = 80 "
        "0\n";
    ASSERT_EQ(start(cars), 0) << ::testing::PrintToString(LogCatch::take(LogKind_Err, false));
    const tTrafficObj *car = Traffic_GetByTrfId(0), *solo = Traffic_GetByTrfId(2);
    const tTrafficObjPriv *cp = p_Traffic_GetByTrfId_p(0);
    ASSERT_NE(car, nullptr);
    ASSERT_NE(solo, nullptr);
    const auto &M = cp->Motion->Model;
    EXPECT_NEAR(M.CoM2RearHitch, cp->Fr12CoM + 0.1, 1e-12);
    EXPECT_EQ(M.RearHitchZ, KingPinZ);
    int n = 0;
    const tTrafficGeoObj *pool = Traffic_GetGeoObjs(&n);
    ASSERT_GE(car->AnimCatId, 0);
    ASSERT_LT(car->AnimCatId, n);
    ASSERT_LT(solo->AnimCatId, n);
    const tTrafficGeoObj &g = pool[car->AnimCatId];
    EXPECT_NEAR(g.Hitch[0], -0.1, 1e-12);
    EXPECT_EQ(g.Hitch[1], KingPinZ);
    EXPECT_NEAR(g.Hitch[0], cp->Fr12CoM - M.CoM2RearHitch, 1e-12) << "what the model pulls at";
    EXPECT_EQ(g.Hitch[1], M.RearHitchZ);
    EXPECT_NE(solo->AnimCatId, car->AnimCatId);
    EXPECT_EQ(pool[solo->AnimCatId].Hitch[0], 0.0);
    EXPECT_EQ(pool[solo->AnimCatId].Hitch[1], 0.0);
    EXPECT_STREQ(g.FName, pool[solo->AnimCatId].FName) << "the same geometry otherwise";
    EXPECT_EQ(g.Length, pool[solo->AnimCatId].Length);
}

} // namespace

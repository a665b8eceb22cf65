// Start positions of all objects of a test run on the example road Ring, through the traffic
// model's entry point: objects of every motion kind, starts relative to the ego vehicle and a
// chain of relative starts, a semitrailer behind its tractor; each pose checked against the road
// evaluated on its own, the order against the references, failing objects skipped past with
// continue-on-errors, and the messages of bad input.
#include "driver/startpos/StartPosition_Traffic.h"

#include "infofile/Info.h"
#include "road/Road.h"
#include "road/core/RoadObject.h"
#include "road/file/RoadFile.h"
#include "road/eval/RoadEval.h"
#include "road/network/RoadDrvPath.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadRoute.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/driver/startpos/StartPosMsgs_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#ifndef VTX_SOURCE_DIR
#define VTX_SOURCE_DIR "."
#endif

namespace {

using KV = std::vector<std::pair<std::string, std::string>>;

// Template keys of each kind of object used here.
const std::map<std::string, KV> Templates = {
    {"car", {{"ObjectClass", "Car"}, {"Motion.Kind", "4Wheel"}, {"Basics.Dimension", "4.5 1.8 1.4"}}},
    {"parked", {{"ObjectClass", "Car"}, {"Basics.Dimension", "4.5 1.8 1.4"}, {"Motion.Overhang", "0.9 1.0"}}},
    {"bike", {{"ObjectClass", "Bicycle"}, {"Motion.Kind", "2Wheel"}, {"Basics.Dimension", "1.8 0.6 1.7"}}},
    {"person", {{"ObjectClass", "People"}, {"Motion.Kind", "Pedestrian"}, {"Basics.Dimension", "0.4 0.6 1.8"}}},
    {"ball", {{"Motion.Kind", "Ball"}, {"Basics.Dimension", "0.3 0.3 0.3"}}},
    {"box", {{"Basics.Dimension", "1 1 1"}}},
    {"tractor", {{"ObjectClass", "Truck_Semi"}, {"Motion.Kind", "4Wheel"}, {"Basics.Dimension", "6 2.5 3.5"},
                 {"Basics.Fr12CoM", "3"}, {"Motion.HitchRearPos", "2 1.2"}}},
    {"semi", {{"ObjectClass", "Trailer"}, {"ObjectKind", "Movable"}, {"Motion.Kind", "SemiTrailer"},
              {"Basics.Dimension", "12 2.5 3.8"}, {"Basics.Fr12CoM", "6"}, {"Motion.HitchFrontPos", "11 1.2"},
              {"Motion.Overhang", "1 2"}}},
};

class TrfAllTest : public ::testing::Test {
  protected:
    tRoadInst *road = RoadNew();
    int ring = -1;
    tInfo *run = InfoNew(), *veh = InfoNew();
    std::vector<tInfo *> tmpl;
    tStartPosEval *h = StartPos_NewStartPosEval();
    std::vector<tTrfObjStartRec> out;
    int n = 0;

    void SetUp() override
    {
        Errs.clear(), Warns.clear(), Infos.clear();
        ASSERT_EQ(RoadReadInfoFile(road, VTX_SOURCE_DIR "/examples/Project/Data/Road/Ring"), 0);
        ring = RoadRouteGetObjIdByName(road, "Ring");
        ASSERT_GE(ring, 0);
        setEgoGeometry(veh);
        SetUpEgoKeys();
    }
    void SetUpEgoKeys()
    {
        const std::string r = std::to_string(ring);
        set({{"Vehicle.StartPos.Type", "Route"}, {"Vehicle.StartPos.ObjId", r}, {"Vehicle.StartPos", "50 0"},
             {"Vehicle.Routing.Type", "Route"}, {"Vehicle.Routing.ObjId", r}});
    }
    void TearDown() override
    {
        StartPos_DeleteStartPosEval(h);
        for (tInfo *t : tmpl) InfoDelete(t);
        InfoDelete(run);
        InfoDelete(veh);
        RoadDelete(road);
    }
    // A new test run: no objects, the messages cleared, the ego vehicle's start as at set-up.
    void restart()
    {
        Errs.clear(), Warns.clear();
        for (tInfo *t : tmpl) InfoDelete(t);
        tmpl.clear();
        InfoDelete(run);
        run = InfoNew();
        SetUpEgoKeys();
        n = 0;
    }
    void set(const KV &kv)
    {
        for (const auto &[k, v] : kv) InfoSetStr(run, k.c_str(), v.c_str());
    }
    // Object n of kind with its start keys ("%R" the ring's id); its index.
    int add(const std::string &name, const std::string &kind, KV keys, bool moves = true)
    {
        const std::string p = "Traffic." + std::to_string(n) + ".";
        tInfo *t = InfoNew();
        for (const auto &[k, v] : Templates.at(kind)) InfoSetStr(t, k.c_str(), v.c_str());
        tmpl.push_back(t);
        keys.push_back({"Name", name});
        if (moves) keys.push_back({"Man.Start.Velocity", "10"});
        for (auto [k, v] : keys) {
            if (v == "%R") v = std::to_string(ring);
            InfoSetStr(run, (p + k).c_str(), v.c_str());
        }
        InfoSetStr(run, "Traffic.N", std::to_string(n + 1).c_str());
        return n++;
    }
    int place(int continueOnError = 0)
    {
        readyForStart(h, run, veh, road);
        h->ContinueOnError = continueOnError;
        out.assign(n, tTrfObjStartRec{});
        tTrfStartPosExtReq req{n, tmpl.data(), "", "", 0, out.data()};
        return Traffic_CalcStartPosExt(h, &req);
    }
    const tStartPosTrfObj &rec(int i) const { return static_cast<const tStartPosTrfObj *>(h->TrfObj)[i]; }
    int orderOf(int obj) const
    {
        for (int i = 0; i <= h->nTrfObj; i++)
            if (h->Order[i] == obj) return i;
        return -1;
    }
    // The road under rec as the route evaluation gives it on its own.
    void expectOnRoute(int i, double tol = 1e-3)
    {
        const tStartPosTrfObj &o = rec(i);
        SCOPED_TRACE(o.Name);
        tStartPosFrame f;
        ASSERT_EQ(startPos_RouteFrame(road, ring, 1, o.StartS, o.StartT, &f), 0);
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(o.CoMPos[k], f.Pos[k] + o.FrameHeight * f.N[k], tol) << k;
            EXPECT_NEAR(o.AxisX[k], f.T[k], 1e-3) << k;
            EXPECT_NEAR(o.AxisZ[k], f.N[k], 1e-3) << k;
            EXPECT_NEAR(out[i].CoMPos[k], o.CoMPos[k], 0) << k;
        }
    }
    // A pedestrian stands upright on the road at its (s, t).
    void expectUpright(int i)
    {
        const tStartPosTrfObj &o = rec(i);
        SCOPED_TRACE(o.Name);
        tStartPosFrame f;
        ASSERT_EQ(startPos_RouteFrame(road, ring, 1, o.StartS, o.StartT, &f), 0);
        EXPECT_NEAR(o.CoMPos[0], f.Pos[0], 1e-3);
        EXPECT_NEAR(o.CoMPos[1], f.Pos[1], 1e-3);
        EXPECT_NEAR(o.CoMPos[2], f.Pos[2] + o.FrameHeight, 1e-3);
        EXPECT_NEAR(o.AxisZ[2], 1, 1e-12);
    }
    double surfaceZ(const double p[3])
    {
        tStartPosRoadEval e(road);
        const tRoadGeoEvalIn in{p[0], p[1], p[2] + 0.5, 0, 0};
        tRoadGeoEvalRes g;
        EXPECT_EQ(RoadGeoEval(e.h, nullptr, &in, &g), 0);
        return g.xyz[2];
    }
};

// Thirty objects of every kind on the ring; relative starts to the ego and along a chain of three
// that is listed back to front; a semitrailer behind its tractor.
TEST_F(TrfAllTest, EveryObjectOnItsRouting)
{
    const KV onRing = {{"StartPos.Type", "Route"}, {"StartPos.ObjId", "%R"}, {"Routing.Type", "Route"}, {"Routing.ObjId", "%R"}};
    auto with = [&](KV kv, const KV &more) {
        kv.insert(kv.end(), more.begin(), more.end());
        return kv;
    };
    const int chain2 = add("Chain2", "car", with({{"StartPos.Type", "RelativeRoute"}, {"StartPos.Reference", "Chain1"},
                                                  {"StartPos", "-15 0"}, {"Routing.Type", "Route"}, {"Routing.ObjId", "%R"}}, {}));
    const int chain1 = add("Chain1", "car", with({{"StartPos.Type", "RelativeRoute"}, {"StartPos.Reference", "Car"},
                                                  {"StartPos", "-20 0"}, {"Routing.Type", "Route"}, {"Routing.ObjId", "%R"}}, {}));
    const int car = add("Car", "car", with(onRing, {{"StartPos", "200 0"}}));
    const int bike = add("Bike", "bike", with(onRing, {{"StartPos", "260 1"}}));
    const int ego = add("NearEgo", "car", with({{"StartPos.Type", "RelativeRoute"}, {"StartPos.Reference", "Ego"},
                                                 {"StartPos", "30 0"}, {"Routing.Type", "Route"}, {"Routing.ObjId", "%R"}}, {}));
    const int ped = add("Walker", "person", with(onRing, {{"StartPos", "320 3"}}));
    const int ball = add("Ball", "ball", with(onRing, {{"StartPos", "340 0"}}), false);
    const int box = add("Box", "box", with(onRing, {{"StartPos", "350 0"}}), false);
    const int parked = add("Parked", "parked", with(onRing, {{"StartPos", "380 0"}}), false);
    const int semi = add("Semi", "semi", {});
    const int tractor = add("Tractor", "tractor", with(onRing, {{"StartPos", "450 0"}, {"TrailerName", "Semi"}}));
    // More of each kind round the rest of the ring, to thirty objects in all; balls and boxes at rest.
    std::vector<int> more;
    const char *kinds[] = {"car", "bike", "ball", "box", "person"};
    for (int k = 0; n < 30; k++) {
        const int i = n;
        const std::string st = std::to_string(500 + 25 * k) + " " + std::to_string((i % 3) - 1);
        more.push_back(add("More" + std::to_string(k), kinds[k % 5], with(onRing, {{"StartPos", st}}), k % 5 != 2 && k % 5 != 3));
    }
    ASSERT_EQ(place(), 0) << all(Errs);
    EXPECT_TRUE(Errs.empty()) << all(Errs);

    // The order: every reference first, the trailer right behind its tractor.
    EXPECT_LT(orderOf(-1), orderOf(ego));
    EXPECT_LT(orderOf(car), orderOf(chain1));
    EXPECT_LT(orderOf(chain1), orderOf(chain2));
    EXPECT_EQ(orderOf(semi), orderOf(tractor) + 1);
    for (int i = 0; i < n; i++) EXPECT_EQ(rec(i).Failed, 0) << i;

    for (int i : {chain2, chain1, car, bike, ego, ball, box}) expectOnRoute(i);
    // Relative starts measured along the route from their references' frame origins. Route s
    // counts along the reference line, so the 2.25 m from the frame origin to the centre of
    // mass along the object's axis is a few centimetres more or less of it on the ring's curves
    // and hills.
    EXPECT_NEAR(rec(car).StartS, 200 + 2.25, 1e-6);
    double sCar, sC1, sC2, t;
    ASSERT_EQ(startPos_RouteLocate(road, ring, 1, rec(car).Fr1Pos, 200, &sCar, &t), 0);
    ASSERT_EQ(startPos_RouteLocate(road, ring, 1, rec(chain1).Fr1Pos, 180, &sC1, &t), 0);
    ASSERT_EQ(startPos_RouteLocate(road, ring, 1, rec(chain2).Fr1Pos, 165, &sC2, &t), 0);
    EXPECT_NEAR(sCar - sC1, 20, 0.1);
    EXPECT_NEAR(sC1 - sC2, 15, 0.1);
    EXPECT_NEAR(rec(chain1).StartS, rec(car).StartS - 20, 0.1);
    EXPECT_NEAR(rec(chain2).StartS, rec(chain1).StartS - 15, 0.1);
    EXPECT_NEAR(rec(ego).StartS, h->VhclRes.StartS + 30 + 2.25, 0.1);
    EXPECT_NEAR(rec(bike).StartT, 1, 1e-9);

    expectUpright(ped);
    // The others round the rest of the ring, each at its own (s, t).
    for (int i : more) {
        if (rec(i).MotionKind == TrfMK_Pedestrian) expectUpright(i);
        else expectOnRoute(i);
        EXPECT_NEAR(rec(i).StartT, (i % 3) - 1.0, 1e-9) << i;
    }
    // The parked car's wheels on the surface.
    {
        const tStartPosTrfObj &o = rec(parked);
        double y[3] = {o.AxisZ[1] * o.AxisX[2] - o.AxisZ[2] * o.AxisX[1], o.AxisZ[2] * o.AxisX[0] - o.AxisZ[0] * o.AxisX[2],
                       o.AxisZ[0] * o.AxisX[1] - o.AxisZ[1] * o.AxisX[0]};
        for (double ax : {o.Length - o.Fr12CoM - o.OverhangFront, o.OverhangRear - o.Fr12CoM})
            for (double side : {-0.5, 0.5}) {
                double w[3];
                for (int k = 0; k < 3; k++) w[k] = o.CoMPos[k] + ax * o.AxisX[k] - o.FrameHeight * o.AxisZ[k] + side * o.Width * y[k];
                EXPECT_NEAR(w[2], surfaceZ(w), 1e-3) << ax << " " << side;
            }
    }
    // The semitrailer: its king pin at the tractor's hitch (2 m ahead of the tractor's frame
    // origin, 1.2 m above the road), its rear axle on the ring behind it.
    {
        const tStartPosTrfObj &t = rec(tractor), &s = rec(semi);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(s.FrontHitchPos[k], t.Fr1Pos[k] + 2 * t.AxisX[k] + (1.2 - t.FrameHeight) * t.AxisZ[k], 1e-3) << k;
        EXPECT_NEAR(s.StartS, t.StartS - t.CoM2RearHitch - (s.CoM2FrontHitch + s.CoM2RearAxleSemi), 1e-9);
        tStartPosFrame f;
        ASSERT_EQ(startPos_RouteFrame(road, ring, 1, s.StartS, s.StartT, &f), 0);
        EXPECT_GT(s.AxisX[0] * f.T[0] + s.AxisX[1] * f.T[1] + s.AxisX[2] * f.T[2], 0.99);
        EXPECT_EQ(t.HasTrailer, 1);
        EXPECT_EQ(s.Lead, &t);
    }
    // Asked again, the traffic model gets the same records without a new computation.
    std::vector<tTrfObjStartRec> first = out;
    Errs.clear();
    tTrfStartPosExtReq again{n, tmpl.data(), "", "", 0, out.data()};
    h->Order[0] = 12345; // a new placement would trip over this
    ASSERT_EQ(Traffic_CalcStartPosExt(h, &again), 0);
    for (int i = 0; i < n; i++) EXPECT_EQ(std::memcmp(&first[i], &out[i], sizeof(tTrfObjStartRec)), 0) << i;
}

// With continue-on-errors a failing object and those referring to it are skipped, the others
// placed; without it the first failure ends the placement.
TEST_F(TrfAllTest, FailingObjectsSkipped)
{
    const int bad = add("Bad", "car", {{"StartPos.Type", "Route"}, {"StartPos.ObjId", "%R"}, {"StartPos", "100 0"},
                                        {"Routing.Type", "Route"}});
    const int follower = add("Follower", "car", {{"StartPos.Type", "RelativeRoute"}, {"StartPos.Reference", "Bad"},
                                                  {"StartPos", "-10 0"}, {"Routing.Type", "Route"}, {"Routing.ObjId", "%R"}});
    const int good = add("Good", "car", {{"StartPos.Type", "Route"}, {"StartPos.ObjId", "%R"}, {"StartPos", "300 0"},
                                          {"Routing.Type", "Route"}, {"Routing.ObjId", "%R"}});
    ASSERT_EQ(place(1), 0) << all(Errs);
    EXPECT_EQ(rec(bad).Failed, 1);
    EXPECT_EQ(rec(follower).Failed, 1);
    EXPECT_EQ(rec(good).Failed, 0);
    expectOnRoute(good);
    EXPECT_TRUE(has(Errs, "Traffic object 0: Invalid Route ObjId '', key 'Traffic.0.Routing.ObjId', file ''\n"))
        << all(Errs);
    Errs.clear();
    StartPos_Set_Inf(h, nullptr);
    EXPECT_EQ(place(0), -1);
    EXPECT_EQ(Errs.size(), 1u) << all(Errs);
    EXPECT_TRUE(has(Errs, "Traffic object 0: Invalid Route ObjId '', key 'Traffic.0.Routing.ObjId', file ''\n"))
        << all(Errs);
}

// Bad input: the message of each, the placement refused without continue-on-errors and every
// object concerned marked failed with it.
TEST_F(TrfAllTest, BadInputMessages)
{
    struct Case {
        const char *what;
        std::vector<std::tuple<std::string, std::string, KV>> objs;
        const char *msg;
        std::vector<int> failed; // with continue-on-errors
    } cases[] = {
        {"two objects referring to each other",
         {{"A", "car", {{"StartPos.Type", "RelativeRoute"}, {"StartPos.Reference", "B"}, {"StartPos", "10 0"}}},
          {"B", "car", {{"StartPos.Type", "RelativeRoute"}, {"StartPos.Reference", "A"}, {"StartPos", "10 0"}}},
          {"C", "car", {{"StartPos.Type", "Route"}, {"StartPos.ObjId", "%R"}, {"StartPos", "100 0"}}}},
         "Initial placement of objects not possible due to references of relative positions", {0, 1}},
        {"a reference to nobody",
         {{"A", "car", {{"StartPos.Type", "RelativeRoute"}, {"StartPos.Reference", "Nobody"}, {"StartPos", "10 0"}}},
          {"C", "car", {{"StartPos.Type", "Route"}, {"StartPos.ObjId", "%R"}, {"StartPos", "100 0"}}}},
         "Traffic object 0: Invalid reference entity for relative position", {0}},
        {"a trailer named by two tractors",
         {{"T1", "tractor", {{"StartPos.Type", "Route"}, {"StartPos.ObjId", "%R"}, {"StartPos", "100 0"}, {"TrailerName", "S"}}},
          {"T2", "tractor", {{"StartPos.Type", "Route"}, {"StartPos.ObjId", "%R"}, {"StartPos", "200 0"}, {"TrailerName", "S"}}},
          {"S", "semi", {}}},
         "Traffic object 2: trailer assigned to several lead objects\n", {2}},
    };
    for (const Case &c : cases) {
        for (int coe = 0; coe < 2; coe++) {
            SCOPED_TRACE(std::string(c.what) + (coe ? ", continuing" : ""));
            restart();
            for (auto [name, kind, kv] : c.objs) {
                kv.push_back({"Routing.Type", "Route"});
                kv.push_back({"Routing.ObjId", "%R"});
                add(name, kind, kv);
            }
            StartPos_Set_Inf(h, nullptr);
            const int rv = place(coe);
            EXPECT_TRUE(has(Errs, c.msg)) << all(Errs);
            if (!coe) {
                EXPECT_EQ(rv, -1);
                continue;
            }
            ASSERT_EQ(rv, 0) << all(Errs);
            for (int i = 0; i < n; i++) {
                const bool f = std::find(c.failed.begin(), c.failed.end(), i) != c.failed.end();
                EXPECT_EQ(rec(i).Failed, f ? 1 : 0) << i;
                if (!f && rec(i).ObjClass != TrfCls_Trailer) expectOnRoute(i);
            }
        }
    }
    // A template with a wrong dimension.
    Errs.clear();
    for (tInfo *t : tmpl) InfoDelete(t);
    tmpl.clear();
    tmpl.push_back(InfoNew());
    InfoSetStr(tmpl.back(), "Basics.Dimension", "4 2");
    InfoSetStr(run, "Traffic.N", "1");
    n = 1;
    StartPos_Set_Inf(h, nullptr);
    EXPECT_EQ(place(0), -1);
    EXPECT_TRUE(has(Errs,
                    "Traffic object 0: Wrong Dimension parameter '4 2', key 'Basics.Dimension', "
                    "file ''\n"))
        << all(Errs);
}

// The rules of one start: reference points of route starts, the rear axle of objects that are
// no vehicles, a roll or pitch beyond 20 deg, a semitrailer whose tractor failed or that nobody
// pulls, a route start without a route of its own, a path start without a path.
TEST_F(TrfAllTest, StartRules)
{
    struct Case {
        const char *what;
        std::string kind;
        KV kv;
        bool moves;
        int rv;
        const char *err, *warn;
    } cases[] = {
        {"CoM with a route start", "car", {{"StartPos.Type", "Route"}, {"StartPos.ObjId", "%R"}, {"StartPos", "10 0"},
                                           {"StartPos.RefPnt", "CoM"}, {"Routing.Type", "Route"}, {"Routing.ObjId", "%R"}}, true, -1,
         "Traffic object 0: Reference point types CoM and RearAxle not available for start position types Route, RelativeRoute, Path and RelativePath\n", nullptr},
        {"RearAxle of a box", "box", {{"StartPos.Type", "Global"}, {"StartPos", "10 -5 0"}, {"StartPos.RefPnt", "RearAxle"}}, false, -1,
         "Traffic object 0: Reference point type RearAxle for traffic objects only available for movable objects with motion kind 4Wheel, 2Wheel or SemiTrailer\n", nullptr},
        {"a route start of a parked car without any route", "parked", {{"StartPos.Type", "Route"}, {"StartPos", "10 0"}}, false, -1,
         "Traffic object 0: Invalid route position\n", nullptr},
        {"a roll of 25 deg", "car", {{"StartPos.Type", "Route"}, {"StartPos.ObjId", "%R"}, {"StartPos", "10 0"},
                                     {"StartPos.Orientation", "25 0 0"}, {"Routing.Type", "Route"}, {"Routing.ObjId", "%R"}}, true, 0,
         nullptr, "Traffic object 0: rx angle in CoM too high. Value is limited to 20 deg.\n"},
        {"a pitch of -30 deg", "car", {{"StartPos.Type", "Route"}, {"StartPos.ObjId", "%R"}, {"StartPos", "10 0"},
                                       {"StartPos.Orientation", "0 -30 0"}, {"Routing.Type", "Route"}, {"Routing.ObjId", "%R"}}, true, 0,
         nullptr, "Traffic object 0: ry angle in CoM too high. Value is limited to 20 deg.\n"},
        {"a path start without a path", "parked", {{"StartPos.Type", "Path"}, {"StartPos", "10 0"}}, false, -1,
         "Traffic object 0: Invalid path position\n", nullptr},
        {"a semitrailer nobody pulls", "semi", {{"StartPos.Type", "Route"}, {"StartPos.ObjId", "%R"}, {"StartPos", "10 0"},
                                                {"Routing.Type", "Route"}, {"Routing.ObjId", "%R"}}, true, -1,
         "Traffic object 0: No parameter found for route/path selection\n", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        add("X", c.kind, c.kv, c.moves);
        StartPos_Set_Inf(h, nullptr);
        EXPECT_EQ(place(), c.rv) << all(Errs);
        if (c.err) {
            EXPECT_TRUE(has(Errs, c.err)) << all(Errs);
        }
        if (c.warn) {
            EXPECT_TRUE(has(Warns, c.warn)) << all(Warns);
            const tStartPosTrfObj &o = rec(0);
            const bool roll = o.StartRot[0] != 0;
            EXPECT_DOUBLE_EQ(roll ? o.StartRot[0] : o.StartRot[1], (roll ? 20 : -20) * 0.017453292);
            double m[9];
            Position_RotMatZYX(o.StartRot[0], o.StartRot[1], o.StartRot[2], m);
            for (int i = 0; i < 9; i++) EXPECT_NEAR(o.StartRotMat[i], m[i], 1e-15);
            // Turned within the road frame: rolled, its y axis is the road's lateral turned by
            // 20 deg; pitched, its x axis the road's tangent.
            tStartPosFrame f;
            ASSERT_EQ(startPos_RouteFrame(road, ring, 1, o.StartS, o.StartT, &f), 0);
            const int col = roll ? 1 : 0;
            const double a[3] = {o.GlobRotMat[col], o.GlobRotMat[3 + col], o.GlobRotMat[6 + col]};
            const double *r = roll ? f.L : f.T;
            EXPECT_NEAR(a[0] * r[0] + a[1] * r[1] + a[2] * r[2], std::cos(20 * 0.017453292), 1e-3);
        }
    }
    // A tractor that cannot be placed takes its semitrailer with it.
    restart();
    add("Semi", "semi", {});
    add("Tractor", "tractor", {{"StartPos.Type", "Route"}, {"StartPos.ObjId", "987654"}, {"StartPos", "100 0"},
                               {"TrailerName", "Semi"}});
    StartPos_Set_Inf(h, nullptr);
    ASSERT_EQ(place(1), 0) << all(Errs);
    EXPECT_EQ(rec(1).Failed, 1);
    EXPECT_EQ(rec(0).Failed, 1);
    EXPECT_TRUE(has(Errs, "Traffic object 1: Failed to select route 987654\n")) << all(Errs);
    EXPECT_TRUE(has(Errs, "Traffic object 0: Leading object's position could not be calculated\n")) << all(Errs);
}

// An object the traffic generator adds: placed like the others, or refused with its reason in
// the log.
TEST_F(TrfAllTest, ObjectAddedLaterLogsWhyItFails)
{
    add("Late", "car", {{"StartPos.Type", "Route"}, {"StartPos.ObjId", "%R"}, {"StartPos", "120 0.5"},
                        {"Routing.Type", "Route"}, {"Routing.ObjId", "%R"}});
    tTrfObjStartRec o{};
    ASSERT_GE(LogInitSingleThread(LOG_BUFFER_NAME), 0);
    LogCatch::start();
    ASSERT_EQ(TrafficObj_CalcStartPos(run, tmpl[0], road, 0, &o, nullptr), 0);
    EXPECT_NEAR(o.StartS, 120 + 2.25, 1e-6);
    EXPECT_NEAR(o.StartT, 0.5, 1e-9);
    tStartPosFrame f;
    ASSERT_EQ(startPos_RouteFrame(road, ring, 1, o.StartS, o.StartT, &f), 0);
    // Its frame 0.9 m up: half its height and the default offset of 0.2 m.
    for (int k = 0; k < 3; k++) EXPECT_NEAR(o.CoMPos[k], f.Pos[k] + 0.9 * f.N[k], 1e-3);
    EXPECT_TRUE(LogCatch::take(LogKind_Err, false).empty());
    InfoSetStr(run, "Traffic.0.Routing.ObjId", "");
    EXPECT_EQ(TrafficObj_CalcStartPos(run, tmpl[0], road, 0, &o, nullptr), -1);
    const std::vector<std::string> errs = LogCatch::take(LogKind_Err, false);
    EXPECT_TRUE(has(errs, "Traffic object 0: Invalid Route ObjId")) << all(errs);
    LogOutputHook = nullptr;
    LogCleanup();
}

// The preview entry points read the templates from the data directory and fill the caller's
// records: frame origin and angles of each object, the hitch of a car that shows it. When the
// ego vehicle cannot be placed the forced one still places what does not depend on it.
TEST_F(TrfAllTest, PreviewEntryPoints)
{
    const std::filesystem::path project =
        std::filesystem::temp_directory_path() / ("vtx-trfall-" + std::to_string(getpid()));
    std::filesystem::create_directories(project / "Data" / "Traffic" / "Template");
    std::ofstream(project / "Data" / "Traffic" / "Template" / "Car")
        << "#INFOFILE1.1 - Do not remove this line!\nObjectClass = Car\nMotion.Kind = 4Wheel\n"
           "Basics.Dimension = 4.5 1.8 1.4\nMotion.AnimateHitch = 1\nMotion.HitchRearPos = -0.5 0.6\n";
    const std::string r = std::to_string(ring);
    set({{"Traffic.N", "2"}, {"Traffic.0.Name", "A"}, {"Traffic.0.Template.FName", "Car"},
         {"Traffic.0.StartPos.Type", "Route"}, {"Traffic.0.StartPos.ObjId", r}, {"Traffic.0.StartPos", "150 0"},
         {"Traffic.1.Name", "B"}, {"Traffic.1.Template.FName", "Car"}, {"Traffic.1.StartPos.Type", "RelativeRoute"},
         {"Traffic.1.StartPos.Reference", "Ego"}, {"Traffic.1.StartPos", "10 0"}});
    const std::string dir = project.string();
    tTrfStartOut objs[2]{};
    tTrfStartReq req{2, 0, logErr, logWarn, nullptr, dir.c_str(), "Data", objs};
    // B 10 m ahead of the ego vehicle on the ring.
    ASSERT_EQ(Traffic_CalcStartPos(run, road, &req), 0) << all(Errs);
    double sA, sB, t;
    ASSERT_EQ(startPos_RouteLocate(road, ring, 1, objs[1].Pos, 60, &sB, &t), 0);
    EXPECT_NEAR(sB, 50 + 10, 0.1);
    EXPECT_EQ(objs[1].Number, 1);
    // An ego vehicle that cannot be placed: the plain entry point refuses, the forced one places
    // A and marks B failed.
    InfoSetStr(run, "Vehicle.StartPos.ObjId", "987654");
    InfoSetStr(run, "Vehicle.Routing.ObjId", "987654");
    Errs.clear();
    EXPECT_EQ(Traffic_CalcStartPos(run, road, &req), -1);
    EXPECT_FALSE(Errs.empty());
    tTrfStartForceReq force{req, 0, {}};
    Errs.clear();
    ASSERT_EQ(TrafficEgo_ForceCalcStartPos(run, road, &force), 0) << all(Errs);
    EXPECT_EQ(force.EgoFailed, 1);
    EXPECT_EQ(force.Ego.Trailer[0].Flag, 1); // not available
    EXPECT_EQ(objs[0].Failed, 0);
    EXPECT_EQ(objs[1].Failed, 1);
    ASSERT_EQ(startPos_RouteLocate(road, ring, 1, objs[0].Pos, 150, &sA, &t), 0);
    EXPECT_NEAR(sA, 150, 0.1);
    SetUpEgoKeys();
    // A alone: the same pose from the plain entry point, with the hitch it shows.
    InfoSetStr(run, "Traffic.N", "1");
    const tTrfStartOut forced = objs[0];
    req.nOut = 1;
    ASSERT_EQ(Traffic_CalcStartPos(run, road, &req), 0) << all(Errs);
    tStartPosFrame f;
    ASSERT_EQ(startPos_RouteFrame(road, ring, 1, 150, 0, &f), 0);
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(objs[0].Pos[k], forced.Pos[k], 1e-12);
        EXPECT_NEAR(objs[0].Pos[k], f.Pos[k] + 0.9 * f.N[k], 2e-2) << k; // frame origin over the road at s 150
    }
    EXPECT_NEAR(objs[0].Rot[2], std::atan2(f.T[1], f.T[0]), 1e-3);
    ASSERT_EQ(objs[0].HasHitch, 1);
    // The hitch 0.5 m behind the frame origin, 0.6 m above the road.
    double ex[3], ez[3], R[9];
    Position_RotMatZYX(objs[0].Rot[0], objs[0].Rot[1], objs[0].Rot[2], R);
    for (int k = 0; k < 3; k++) ex[k] = R[3 * k], ez[k] = R[3 * k + 2];
    for (int k = 0; k < 3; k++) EXPECT_NEAR(objs[0].HitchPos[k], objs[0].Pos[k] - 0.5 * ex[k] + (0.6 - 0.9) * ez[k], 1e-9);
    std::filesystem::remove_all(project);
}

// Starts of the other kinds on the ring: a global point, a link position and a path position,
// each given for the frame origin; routings built from the start or read as a path list; a
// tractor on a path pulling a semitrailer whose rear axle lies before that path.
TEST_F(TrfAllTest, GlobalLinkAndPathStarts)
{
    int *ids = nullptr;
    const int np = RoadDrvPathGetPathList(road, RoadRouteGetDrvPathObjId(road, ring), &ids, nullptr, nullptr);
    ASSERT_GE(np, 4);
    const std::vector<int> paths(ids, ids + np);
    free(ids);
    tStartPosFrame g;
    ASSERT_EQ(startPos_RouteFrame(road, ring, 1, 100, 0, &g), 0);
    char gp[96];
    snprintf(gp, sizeof gp, "%.9f %.9f %.9f", g.Pos[0], g.Pos[1], g.Pos[2]);
    const int link = RoadGetRoadPathByObjId(road, paths[0])->rootObjId;
    const int G = add("G", "car", {{"StartPos.Type", "Global"}, {"StartPos", gp}, {"Routing.Type", "Lane"}});
    const int K = add("K", "car", {{"StartPos.Type", "Link"}, {"StartPos.ObjId", std::to_string(link)}, {"StartPos", "30 -5.25"}, {"Routing.Type", "Lane"}});
    const int P = add("P", "bike", {{"StartPos.Type", "Path"}, {"StartPos.ObjId", std::to_string(paths[1])}, {"StartPos", "20 0"},
                                    {"Routing.Type", "Lane"}, {"Routing.ObjId", std::to_string(paths[1]) + " " + std::to_string(paths[2])}});
    const int S = add("S", "semi", {});
    const int T = add("T", "tractor", {{"StartPos.Type", "Path"}, {"StartPos.ObjId", std::to_string(paths[2])}, {"StartPos", "5 0"},
                                       {"Routing.Type", "Lane"}, {"Routing.ObjId", std::to_string(paths[2])}, {"TrailerName", "S"}});
    h->RoutingFromStart = 0;
    StartPos_Set_Inf(h, run);
    StartPos_Set_InfVeh(h, veh);
    StartPos_Set_Road(h, road);
    StartPos_Set_LogErrF(h, logErr);
    StartPos_Set_LogWarnF(h, logWarn);
    out.assign(n, tTrfObjStartRec{});
    tTrfStartPosExtReq req{n, tmpl.data(), "", "", 0, out.data()};
    ASSERT_EQ(Traffic_CalcStartPosExt(h, &req), 0) << all(Errs);
    for (int i = 0; i < n; i++) EXPECT_EQ(rec(i).Failed, 0) << i;
    // Each on its path list at its (s, t) with the road frame there.
    for (int i : {G, K, P, T, S}) {
        const tStartPosTrfObj &o = rec(i);
        SCOPED_TRACE(o.Name);
        ASSERT_EQ(o.Routing.Kind, 2);
        ASSERT_GE(o.Routing.nPaths, 1);
        tStartPosFrame f;
        ASSERT_EQ(startPos_PathFrame(road, o.Routing.PathObjId[0], o.StartS, o.StartT, &f), 0);
        if (i == S) {
            // The rear axle on the ground there.
            for (int k = 0; k < 3; k++) EXPECT_NEAR(o.RoadRes.xyz[k], f.Pos[k], 1e-3);
            continue;
        }
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(o.CoMPos[k], f.Pos[k] + o.FrameHeight * f.N[k], 1e-3) << k;
            // A global start's angles are those of the global frame: level, on the slope too.
            EXPECT_NEAR(o.AxisX[k], i == G ? (k == 2 ? 0 : f.T[k] / std::hypot(f.T[0], f.T[1])) : f.T[k], 1e-3) << k;
        }
    }
    // The global start: the frame origin at the point given, on the lane under it.
    const tStartPosTrfObj &og = rec(G);
    EXPECT_EQ(og.Routing.PathObjId[0], paths[0]);
    EXPECT_NEAR(std::hypot(og.Fr1Pos[0] - g.Pos[0], og.Fr1Pos[1] - g.Pos[1]), 0, 2e-2);
    // The link start, 5.25 m right of the reference line: on the lane path under it.
    EXPECT_GE(rec(K).Routing.nPaths, 1);
    // The path start: its frame origin at path s 20.
    EXPECT_EQ(rec(P).Routing.PathObjId[0], paths[1]);
    EXPECT_NEAR(rec(P).StartS, 20 + 0.9, 1e-6);
    // The semitrailer 2 m before the tractor's path: on the path before it, the king pin at
    // the tractor's hitch.
    const tStartPosTrfObj &ot = rec(T), &os = rec(S);
    EXPECT_NEAR(ot.StartS, 5 + 3, 1e-6);
    EXPECT_EQ(os.Routing.PathObjId[0], paths[1]);
    EXPECT_EQ(os.Routing.PathObjId[1], paths[2]);
    double end = 0;
    ASSERT_EQ(startPos_DynPath_GetLenRef(road, paths[1], -1, paths[2], nullptr, &end, nullptr), 0);
    EXPECT_NEAR(os.StartS, end - 2, 1e-6);
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(os.FrontHitchPos[k], ot.Fr1Pos[k] + 2 * ot.AxisX[k] + (1.2 - ot.FrameHeight) * ot.AxisZ[k], 1e-3) << k;
}

// No traffic: the ego vehicle alone is placed (when asked for) and the traffic model gets no
// records.
TEST_F(TrfAllTest, NoTraffic)
{
    tTrfObjStartRec untouched{};
    untouched.StartS = 4711;
    out.assign(1, untouched);
    StartPos_Set_Inf(h, run);
    StartPos_Set_Road(h, road);
    StartPos_Set_LogErrF(h, logErr);
    tTrfStartPosExtReq req{1, nullptr, "", "", 0, out.data()};
    ASSERT_EQ(Traffic_CalcStartPosExt(h, &req), 0) << all(Errs);
    EXPECT_EQ(h->nTrfObj, 0);
    EXPECT_EQ(h->TrafficReady, 1);
    EXPECT_EQ(out[0].StartS, 4711);
    EXPECT_EQ(h->EgoDone, 0); // nothing refers to it
    EXPECT_TRUE(Errs.empty()) << all(Errs);
    tTrfStartPosExtReq none{1, nullptr, "", "", 0, nullptr};
    EXPECT_EQ(Traffic_CalcStartPosExt(h, &none), -1);
    EXPECT_EQ(Traffic_CalcStartPosExt(nullptr, &req), -1);
}

// Trailers linked to the objects naming them: one in free motion is not pulled but what it
// names hangs behind it; a lead without a rear hitch height takes the trailer's front hitch
// height and gets its hitch 0.1 m behind its frame origin.
TEST_F(TrfAllTest, TrailersLinked)
{
    tmpl.push_back(InfoNew()); // a car without hitch
    InfoSetStr(tmpl.back(), "ObjectClass", "Car");
    InfoSetStr(tmpl.back(), "Basics.Dimension", "4 1.8 1.4");
    for (int i = 0; i < 3; i++) {
        tmpl.push_back(InfoNew());
        for (const auto &[k, v] : Templates.at("semi")) InfoSetStr(tmpl.back(), k.c_str(), v.c_str());
    }
    set({{"Traffic.N", "4"}, {"Traffic.0.Name", "Car"}, {"Traffic.0.TrailerName", "Free"}, {"Traffic.1.Name", "Free"},
         {"Traffic.1.FreeMotion", "1"}, {"Traffic.1.TrailerName", "Behind"}, {"Traffic.2.Name", "Behind"},
         {"Traffic.3.Name", "Pulled"}, {"Traffic.2.TrailerName", "Pulled"}});
    StartPos_Set_Inf(h, run);
    StartPos_Set_LogErrF(h, logErr);
    ASSERT_EQ(traffic_Initialize(h, "", "", tmpl.data(), nullptr, nullptr), 0) << all(Errs);
    EXPECT_EQ(rec(1).Lead, nullptr);
    EXPECT_EQ(rec(0).HasTrailer, 0);
    EXPECT_EQ(rec(2).Lead, &rec(1));
    EXPECT_EQ(rec(3).Lead, &rec(2));
    EXPECT_EQ(rec(1).HasTrailer, 1);
    // The free trailer had no rear hitch height: it takes the front hitch height of Behind.
    EXPECT_NEAR(rec(1).RearHitchZ, 1.2, 1e-12);
    EXPECT_NEAR(rec(1).CoM2RearHitch, rec(1).Fr12CoM + 0.1, 1e-12);
    // The order: each trailer right behind what pulls it.
    ASSERT_EQ(startPos_GetSortedObjList(h, nullptr), 0) << all(Errs);
    int pos[4];
    for (int i = 0; i < 4; i++) pos[i] = orderOf(i);
    EXPECT_EQ(pos[2], pos[1] + 1);
    EXPECT_EQ(pos[3], pos[2] + 1);
    // A second car naming Behind: refused with the message, or Behind failed when continuing.
    tmpl.push_back(InfoNew());
    InfoSetStr(tmpl.back(), "ObjectClass", "Car");
    set({{"Traffic.N", "5"}, {"Traffic.4.Name", "Car2"}, {"Traffic.4.TrailerName", "Behind"}});
    for (int coe = 0; coe < 2; coe++) {
        StartPos_Set_Inf(h, run);
        h->ContinueOnError = coe;
        Errs.clear();
        EXPECT_EQ(traffic_Initialize(h, "", "", tmpl.data(), nullptr, nullptr), coe ? 0 : -1);
        EXPECT_TRUE(has(Errs, "Traffic object 2: trailer assigned to several lead objects\n")) << all(Errs);
        if (coe) {
            EXPECT_EQ(rec(2).Failed, 1);
            EXPECT_EQ(rec(2).Lead, nullptr);
            EXPECT_EQ(rec(4).Failed, 0);
        }
    }
}

// Starts relative to another object's lane, on the straight first 150 m of link 0: the same lane
// 8 m behind, and the lane to its right 8 m behind, 0.25 m left of that lane's centre. The route
// runs on the centre of the 3.5 m lane; the 3.25 m lane beside it has its centre 1.75 + 1.625 m
// further right.
TEST_F(TrfAllTest, RelativeLaneStarts)
{
    const KV routing = {{"Routing.Type", "Route"}, {"Routing.ObjId", "%R"}};
    auto with = [&](KV kv) {
        kv.insert(kv.end(), routing.begin(), routing.end());
        return kv;
    };
    const int a = add("A", "car", with({{"StartPos.Type", "Route"}, {"StartPos.ObjId", "%R"}, {"StartPos", "110 0"}}));
    const int same = add("Same", "car", with({{"StartPos.Type", "RelativeLane"}, {"StartPos.Reference", "A"},
                                              {"StartPos", "-8 0"}}));
    const int right = add("Right", "car", with({{"StartPos.Type", "RelativeLane"}, {"StartPos.Reference", "A"},
                                                {"StartPos", "-8 0.25"}, {"StartPos.DeltaLane", "-1"}}));
    ASSERT_EQ(place(), 0) << all(Errs);
    struct Want {
        int obj;
        double s, t;
    } wants[] = {{a, 110, 0}, {same, 102, 0}, {right, 102, -3.375 + 0.25}};
    for (const Want &w : wants) {
        const tStartPosTrfObj &o = rec(w.obj);
        SCOPED_TRACE(o.Name);
        EXPECT_EQ(o.Failed, 0);
        // The frame origin's foot on the road, located on the route.
        double foot[3], s, t;
        for (int k = 0; k < 3; k++) foot[k] = o.Fr1Pos[k] - o.FrameHeight * o.AxisZ[k];
        ASSERT_EQ(startPos_RouteLocate(road, ring, 1, foot, w.s, &s, &t), 0);
        // A relative start measures from the reference's frame origin, which on this grade of
        // 2 m in 317 m stands (0.9 m up the normal) 5.7 mm back of its foot.
        EXPECT_NEAR(s, w.s - (w.obj == a ? 0 : 0.9 * 2 / 317.48), 1e-3);
        EXPECT_NEAR(t, w.t, 1e-3);
        // On its routing (the lane it starts in) at its (s, t) with the road frame's orientation.
        tStartPosFrame f;
        ASSERT_TRUE(o.Routing.Kind == 0 || o.Routing.nPaths > 0);
        ASSERT_EQ(o.Routing.Kind == 0 ? startPos_RouteFrame(road, ring, 1, o.StartS, o.StartT, &f)
                                      : startPos_PathFrame(road, o.Routing.PathObjId[0], o.StartS, o.StartT, &f),
                  0);
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(o.CoMPos[k], f.Pos[k] + o.FrameHeight * f.N[k], 1e-3) << k;
            EXPECT_NEAR(o.AxisZ[k], f.N[k], 1e-3) << k;
        }
    }
    EXPECT_NEAR(rec(right).StartT, 0.25, 1e-9); // on its own lane
    // Three lanes to the right of the route's is past the road's edge.
    restart();
    add("A", "car", with({{"StartPos.Type", "Route"}, {"StartPos.ObjId", "%R"}, {"StartPos", "110 0"}}));
    add("Off", "car", with({{"StartPos.Type", "RelativeLane"}, {"StartPos.Reference", "A"}, {"StartPos", "-8 0"},
                            {"StartPos.DeltaLane", "-3"}}));
    StartPos_Set_Inf(h, nullptr);
    EXPECT_EQ(place(), -1);
    EXPECT_TRUE(has(Errs, "Invalid delta lane value for relative lane position, determined lane id -1 is not available\n"))
        << all(Errs);
    EXPECT_TRUE(has(Errs, "Can't get start position of traffic object 1\n")) << all(Errs);
}

// A tractor started on a link, the centre of link 0's right lane 100 m along, pulls its
// semitrailer: the king pin at the tractor's hitch (2 m ahead of its frame origin, 1.2 m above the
// road), the trailer's rear axle on the road 9 m behind it (5 m to its centre of mass, 4 m on),
// straight behind it on the same lane.
TEST_F(TrfAllTest, LinkStartWithARearHitch)
{
    const int semi = add("Semi", "semi", {});
    const int tractor = add("Tractor", "tractor", {{"StartPos.Type", "Link"}, {"StartPos.ObjId", "0"}, {"StartPos", "100 -1.75"},
                                                   {"TrailerName", "Semi"}, {"Routing.Type", "Route"}, {"Routing.ObjId", "%R"}});
    ASSERT_EQ(place(), 0) << all(Errs);
    const tStartPosTrfObj &t = rec(tractor), &s = rec(semi);
    ASSERT_EQ(t.Failed, 0);
    ASSERT_EQ(s.Failed, 0);
    EXPECT_EQ(t.HasTrailer, 1);
    EXPECT_EQ(s.Lead, &t);
    // The tractor on the link's frame there, its frame origin the frame height up the normal.
    tStartPosFrame f;
    ASSERT_EQ(startPos_LinkFrame(road, 0, 100, -1.75, &f), 0);
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(t.Fr1Pos[k], f.Pos[k] + t.FrameHeight * f.N[k], 1e-3) << k;
        EXPECT_NEAR(t.AxisX[k], f.T[k], 1e-6) << k;
        EXPECT_NEAR(s.FrontHitchPos[k], t.Fr1Pos[k] + 2 * t.AxisX[k] + (1.2 - t.FrameHeight) * t.AxisZ[k], 1e-3) << k;
    }
    double foot[3], kp2foot = 0;
    for (int k = 0; k < 3; k++) foot[k] = s.CoMPos[k] - 4 * s.AxisX[k] - s.FrameHeight * s.AxisZ[k];
    for (int k = 0; k < 3; k++) kp2foot += (s.FrontHitchPos[k] - 1.2 * s.AxisZ[k] - foot[k]) * s.AxisX[k];
    EXPECT_NEAR(kp2foot, 9, 1e-3);
    EXPECT_NEAR(foot[2], surfaceZ(foot), 1e-3);
    double sAxle, tAxle;
    ASSERT_EQ(startPos_RouteLocate(road, ring, 1, foot, 90, &sAxle, &tAxle), 0);
    EXPECT_NEAR(tAxle, 0, 1e-3);
    EXPECT_NEAR(s.StartS, sAxle, 1e-3);
    EXPECT_GT(s.AxisX[0], 0.9999);
}

} // namespace

// The start's random choice of a successor path, drawn with the route utilities' seeded weighted
// choice as the environment hands it to the start: an object started 2 m (less than its length)
// past the end of a lane that runs into a crossing goes on in one of the crossing's paths leaving
// that lane, chosen by their traffic weights. The same seed gives the same choices; one stream of
// draws takes the paths in the ratio of their weights.
#include "driver/env/RouteUtils.h"
#include "driver/startpos/StartPosition_Traffic.h"
#include "infofile/Info.h"
#include "road/Road.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadPath.h"
#include "road/core/RoadObject.h"
#include "road/network/RoadRoute.h"
#include "tests/common/TestRoad_TestUtil.h"
#include "tests/driver/startpos/StartPosMsgs_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#ifndef VTX_SOURCE_DIR
#define VTX_SOURCE_DIR "."
#endif

namespace {

uint32_t State = 0;
int seededPick(double *cdf, int n)
{
    return RU_GetIndexFromCDF(cdf, n, &State);
}

class StartRandomTest : public ::testing::Test {
  protected:
    tTestRoad r;
    tRoadInst *road = r.road;
    tInfo *run = InfoNew(), *veh = InfoNew(), *tmpl = InfoNew();
    tStartPosEval *h = StartPos_NewStartPosEval();
    const tRoadPath *into = nullptr; // a lane into the crossing
    std::vector<const tRoadPath *> successors;

    void SetUp() override
    {
        Errs.clear(), Warns.clear();
        const int route = r.planeCrossingRoute();
        ASSERT_GE(route, 0);
        ASSERT_EQ(r.finish(), 0);
        // The lane path that runs into the crossing with the most paths with traffic going on from
        // its end.
        for (int id = 0; id < 4000; id++) {
            const tRoadPath *p = RoadGetRoadPathByObjId(road, id);
            if (!p || p->kind != 1003 || RoadGetObjectType(road, p->rootObjId) != ROAD_OT_LINK) continue;
            std::vector<const tRoadPath *> next;
            for (int i = 0; i < p->outList.count; i++) {
                const tRoadPathIOEntry &e = p->outList.entries[i];
                if (e.path && e.path->trfWeight > 0 && e.s > p->length - 1e-6 &&
                    RoadGetObjectType(road, e.path->rootObjId) == ROAD_OT_JUNCTION)
                    next.push_back(e.path);
            }
            if (next.size() > successors.size()) into = p, successors = next;
        }
        ASSERT_NE(into, nullptr);
        ASSERT_GE(successors.size(), 2u);
        setEgoGeometry(veh);
        const std::string rt = std::to_string(route), p = std::to_string(into->objId);
        char s[32];
        snprintf(s, sizeof s, "%.6f 0", into->length + 2);
        for (auto [k, v] : std::vector<std::pair<std::string, std::string>>{
                 {"Vehicle.StartPos.Type", "Route"}, {"Vehicle.StartPos.ObjId", rt}, {"Vehicle.StartPos", "5 0"},
                 {"Vehicle.Routing.Type", "Route"}, {"Vehicle.Routing.ObjId", rt}, {"Traffic.N", "1"},
                 {"Traffic.0.Name", "T"}, {"Traffic.0.Routing.Type", "Path"}, {"Traffic.0.Routing.ObjId", p},
                 {"Traffic.0.StartPos.Type", "Path"}, {"Traffic.0.StartPos.ObjId", p}, {"Traffic.0.StartPos", s},
                 {"Traffic.0.Man.Start.Velocity", "10"}})
            InfoSetStr(run, k.c_str(), v.c_str());
        InfoSetStr(tmpl, "ObjectClass", "Car");
        InfoSetStr(tmpl, "Motion.Kind", "4Wheel");
        InfoSetStr(tmpl, "Basics.Dimension", "4.5 1.8 1.4");
    }
    void TearDown() override
    {
        StartPos_DeleteStartPosEval(h);
        InfoDelete(tmpl);
        InfoDelete(veh);
        InfoDelete(run);
    }
    // The path the object starts on, drawn from the stream as it stands; -1 when not placed.
    int place(int *randomFlag)
    {
        readyForStart(h, run, veh, road);
        StartPos_Set_RU_GetIndexFromCDF(h, seededPick);
        tTrfObjStartRec out{};
        tInfo *t[1] = {tmpl};
        tTrfStartPosExtReq req{1, t, "", "", 0, &out};
        if (Traffic_CalcStartPosExt(h, &req) != 0 || !out.RoadRes.Path) return -1;
        *randomFlag = req.RandomFlag;
        return out.RoadRes.Path->objId;
    }
};

TEST_F(StartRandomTest, SameSeedSameChoiceInTheRatioOfTheWeights)
{
    // Two runs from one seed: the same twenty choices, each one of the successors.
    std::vector<int> first, again;
    for (std::vector<int> *runs : {&first, &again}) {
        State = 4711;
        for (int i = 0; i < 20; i++) {
            int flag = 0;
            const int p = place(&flag);
            ASSERT_GE(p, 0) << all(Errs);
            EXPECT_EQ(flag, 1);
            runs->push_back(p);
        }
    }
    EXPECT_EQ(first, again);
    for (int p : first) {
        bool known = false;
        for (const tRoadPath *s : successors) known |= s->objId == p;
        EXPECT_TRUE(known) << p;
    }
    // One stream of 3000 draws: each successor taken in the share of its weight (3 standard
    // deviations of a share near 1/3 are 2.6 %).
    State = 99;
    std::map<int, int> taken;
    const int n = 3000;
    for (int i = 0; i < n; i++) {
        int flag = 0;
        const int p = place(&flag);
        ASSERT_GE(p, 0) << all(Errs);
        taken[p]++;
    }
    double total = 0;
    for (const tRoadPath *s : successors) total += s->trfWeight;
    for (const tRoadPath *s : successors) {
        SCOPED_TRACE(s->objId);
        EXPECT_NEAR(taken[s->objId] / double(n), s->trfWeight / total, 0.03);
    }
    EXPECT_TRUE(Errs.empty()) << all(Errs);
    // Past the end by more than the object's length is no start on the list.
    char past[32];
    snprintf(past, sizeof past, "%.6f 0", into->length + 5);
    InfoSetStr(run, "Traffic.0.StartPos", past);
    int flag = 0;
    EXPECT_EQ(place(&flag), -1);
    EXPECT_TRUE(
        has(Errs, std::string("Traffic object 0: Start road position is outside of route/path "
                              "length, key 'Traffic.0.StartPos' (") +
                      past + "), file ''\n"))
        << all(Errs);
}

} // namespace

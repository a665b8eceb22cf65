// Tests of the environment animation message: its 104 big-endian bytes on a straight 200 m
// route along x (the route on the right lane's centre, y = -1.75 m), without a projection and
// with a stand-in flat-earth projection around 48 deg N, 9 deg E whose values follow by hand;
// no start route, a conversion that fails, a route that cannot be evaluated.
#include "core/num/MathUtils.h"
#include "core/rt/Log.h"
#include "driver/env/Environment.h"
#include "driver/env/Environment_Internal.h"
#include "road/Road.h"
#include "road/core/RoadError.h"
#include "road/core/RoadUpdate.h"
#include "road/eval/RoadBuilder.h"
#include "road/geometry/RoadSegment.h"
#include "road/network/RoadDrvPath.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadRoute.h"
#include "vehicle/Vehicle.h"

#include "tests/common/LogCatch_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr double R = 6378137.0; // sphere of the stand-in projection [m]
constexpr double Lat0 = 48 * M_PI / 180, Lon0 = 9 * M_PI / 180, Elev0 = 300;

// Stand-in projection: the road's frame as a tangent plane at (Lat0, Lon0, Elev0); the road
// library's order (latitude, longitude, elevation).
int flatEarth(const double xyz[3], double lle[3])
{
    lle[0] = Lat0 + xyz[1] / R;
    lle[1] = Lon0 + xyz[0] / (R * std::cos(Lat0));
    lle[2] = Elev0 + xyz[2];
    return 0;
}
int noConversion(const double[3], double[3])
{
    return -1;
}

struct tPublished {
    int id = -1, len = -1, count = 0;
    unsigned char data[104]{};
};
tPublished Published;

int receive(int id, const void *data, int len)
{
    Published.id = id;
    Published.len = len;
    Published.count++;
    if (len == 104) std::memcpy(Published.data, data, 104);
    return 0;
}

double getDouble(const unsigned char *p)
{
    uint64_t u = 0;
    for (int i = 0; i < 8; i++) u = u << 8 | p[i];
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
}
unsigned getU16(const unsigned char *p)
{
    return unsigned(p[0]) << 8 | p[1];
}
bool zero(const unsigned char *p, int n)
{
    for (int i = 0; i < n; i++)
        if (p[i] != 0) return false;
    return true;
}

class EnvAnimMsgTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        saved = {Env, GCSOn, GCS_Road, Vehicle_Anim, RoadLogErr};
        ASSERT_GE(LogInitSingleThread(LOG_BUFFER_NAME), 0);
        LogCatch::startCounted();
        RoadLogErr = LogErrF;
        road = RoadNew();
        tRoadLink rec{{0, 0, 0}, {200, 0, 0}, 0, 0, 1.0, ROAD_SPEED_COUNTRY};
        const int link = RoadAddLink(road, &rec);
        tRoadSegment seg{};
        seg.kind = RST_Straight;
        seg.p[0] = 200;
        ASSERT_GE(RoadAddSegment(road, link, &seg, -1), 0);
        tRoadLaneSection ls{0};
        const int lsId = RoadAddLaneSection(road, link, &ls);
        for (int side = 0; side < 2; side++) {
            tRoadLane l{3.5, 3.5, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
            ASSERT_GE(RoadAddLane(road, lsId, side, &l, -1), 0);
        }
        ASSERT_EQ(roadUpdate(road, 20), 0);
        int *lanes = nullptr;
        ASSERT_EQ(RoadGetLaneObjIds(road, lsId, 1, &lanes), 1);
        const int path = RoadLaneGetLanePathObjId(road, lanes[0]);
        std::free(lanes);
        route = RoadAddRoute(road);
        ASSERT_EQ(RoadAddPath2DrvPath(road, RoadRouteAddDrvPath(road, route), path), 0);
        ASSERT_EQ(RoadRouteFinish(road, route), 0);
        ASSERT_GE(RoadBuilderFinish(road), 0);
        routeId = RoadRouteObjIdGetRouteId(road, route);
        ASSERT_GE(routeId, 0);
        Env.Road = road;
        Env.StartRouteObjId = route;
        Env.StartRouteLength = 200;
        Vehicle_Anim.SimCore_Anim_PublishMsg = receive;
        Published = {};
    }
    void TearDown() override
    {
        RoadDelete(road);
        Env = saved.env;
        GCSOn = saved.gcsOn;
        GCS_Road = saved.gcs;
        Vehicle_Anim = saved.anim;
        RoadLogErr = saved.logErr;
        for (double &v : env.GCSPos_RefPoint) v = 0;
        EXPECT_EQ(LogCatch::take(LogKind_Err, false), std::vector<std::string>{});
        LogEmpty();
        LogCleanup();
    }
    // The stand-in projection with its reference point, as the road's projection will give it.
    static void project()
    {
        GCSOn = 1;
        env.GCSPos_RefPoint[0] = 9;
        env.GCSPos_RefPoint[1] = 48;
        env.GCSPos_RefPoint[2] = Elev0;
        GCS_Road.xyz2lleRad = flatEarth;
    }

    tRoadInst *road = nullptr;
    int route = -1, routeId = -1;
    struct {
        tEnv env;
        int gcsOn;
        tGCSRoad gcs;
        tVehicleAnim anim;
        decltype(RoadLogErr) logErr;
    } saved{};
};

} // namespace

// A road without projection: id 21 and the route index, every other byte zero.
TEST_F(EnvAnimMsgTest, RoadWithoutProjectionCarriesIdAndRouteIndexOnly)
{
    GCSOn = 1; // whatever an earlier run left
    env_GCS_New();
    EXPECT_EQ(GCSOn, 0);
    ASSERT_EQ(Env_CreateAnimMsg(), 0);
    ASSERT_EQ(Published.count, 1);
    EXPECT_EQ(Published.id, 21);
    EXPECT_EQ(Published.len, 104);
    const unsigned char *m = Published.data;
    EXPECT_EQ(getU16(m), 21u);
    EXPECT_EQ(getU16(m + 96), unsigned(routeId));
    EXPECT_TRUE(zero(m + 2, 94));
    EXPECT_TRUE(zero(m + 98, 6));
}

// With a projection: the reference point by the truncated factor 0.017453292 (not pi/180), the
// route's ends s = 0 and s = 200 m on the lane centre (x = 0 and 200, y = -1.75) by the stand-in
// projection as longitude, latitude, elevation; the gaps zero.
TEST_F(EnvAnimMsgTest, ProjectedRoadCarriesReferencePointAndRouteEnds)
{
    project();
    ASSERT_EQ(Env_CreateAnimMsg(), 0);
    ASSERT_EQ(Published.count, 1);
    const unsigned char *m = Published.data;
    EXPECT_EQ(getU16(m), 21u);
    EXPECT_EQ(getDouble(m + 8), 9 * 0.017453292);
    EXPECT_EQ(getDouble(m + 16), 48 * 0.017453292);
    EXPECT_NE(getDouble(m + 16), Lat0);
    EXPECT_EQ(getDouble(m + 24), Elev0);
    const double lat = Lat0 - 1.75 / R;
    EXPECT_NEAR(getDouble(m + 32), Lon0, 1e-15);
    EXPECT_NEAR(getDouble(m + 40), lat, 1e-15);
    EXPECT_NEAR(getDouble(m + 48), Elev0, 1e-9);
    EXPECT_NEAR(getDouble(m + 64), Lon0 + 200 / (R * std::cos(Lat0)), 1e-15);
    EXPECT_NEAR(getDouble(m + 72), lat, 1e-15);
    EXPECT_NEAR(getDouble(m + 80), Elev0, 1e-9);
    EXPECT_EQ(getU16(m + 96), unsigned(routeId));
    EXPECT_TRUE(zero(m + 2, 6));
    EXPECT_TRUE(zero(m + 56, 8));
    EXPECT_TRUE(zero(m + 88, 8));
    EXPECT_TRUE(zero(m + 98, 6));
}

// A vehicle without start route: the reference point only, and the road's negative answer as
// route index; a projection that cannot convert leaves the route's ends zero; a start route
// that cannot be evaluated fails the message, which is not published then.
TEST_F(EnvAnimMsgTest, WithoutRouteOrConversionTheRouteEndsStayZero)
{
    project();
    Env.StartRouteObjId = -1;
    unsigned char m[104];
    ASSERT_EQ(env_AnimMsg_Build(m), 0);
    EXPECT_EQ(getDouble(m + 8), 9 * 0.017453292);
    EXPECT_TRUE(zero(m + 32, 64));
    EXPECT_EQ(getU16(m + 96), unsigned(RoadRouteObjIdGetRouteId(road, -1)) & 0xffffu);
    EXPECT_LT(RoadRouteObjIdGetRouteId(road, -1), 0);

    Env.StartRouteObjId = route;
    GCS_Road.xyz2lleRad = noConversion;
    ASSERT_EQ(env_AnimMsg_Build(m), 0);
    EXPECT_EQ(getDouble(m + 16), 48 * 0.017453292);
    EXPECT_TRUE(zero(m + 32, 64));

    Env.StartRouteObjId = route + 1000;
    EXPECT_EQ(Env_CreateAnimMsg(), -1);
    EXPECT_EQ(Published.count, 0);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false),
              std::vector<std::string>{"Environment: failed to select route (ObjId " +
                                       std::to_string(route + 1000) + ")"});
}

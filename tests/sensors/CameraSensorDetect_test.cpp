// Camera object detection on a hand-made surrounding set, rendered for real: the corners of a
// car's rear face, a car half hidden behind a truck, rain and fog, the distance table, lights
// seen from either side, geometry objects, the nearest nObj in stable entries, the hysteresis.
#include "sensors/CameraSensor_Internal.h"

#include "core/num/ObjectId.h"
#include "sensors/Surrounding.h"
#include "tests/common/ParamName_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr double Deg = M_PI / 180;
constexpr int nTrf = 6, nRoad = 4;

// A set of nTrf traffic and nRoad road-object records, and one camera's list and image on it.
class CameraDetect : public ::testing::Test {
  protected:
    std::vector<tSurroundingObj> Items = std::vector<tSurroundingObj>(nTrf + nRoad);
    tSurrounding Set{};
    tCameraSettings S{};
    tCameraStepIn In{};
    tCameraObjList List{};
    tCameraSensorObj *Out = nullptr;
    tCameraSensor Pub{};
    tCameraRenderCtx *Ctx = nullptr;
    unsigned Rand = 1;
    double ThrD[1] = {0}, ThrV[1] = {0.5};
    double AccD[1] = {0}, AccV[1] = {0};
    int LightPhase = -1;

    void SetUp() override
    {
        if (camerSensor_ExternalLibLoad(cameraSensor_ExternalLibGetDefaultPath()) != 0)
            GTEST_SKIP() << "off-screen library not installed (Debian's libosmesa6): "
                         << cameraSensor_ExternalLibGetLoadError();
        for (int k = 0; k < nTrf + nRoad; k++) {
            Items[k].Index = k;
            Items[k].ObjId = -1;
            Items[k].Kind = k < nTrf ? SurKind_Traffic : SurKind_RoadObj;
        }
        Set.Capacity[SurSeg_Traffic] = nTrf;
        Set.Capacity[SurSeg_RoadObj] = nRoad;
        Set.Items = Items.data();
        Set.Seg[SurSeg_Traffic] = Items.data();
        Set.Seg[SurSeg_RoadObj] = Items.data() + nTrf;
        S.FoV[0] = 60 * Deg, S.FoV[1] = 40 * Deg;
        S.Range[0] = 1, S.Range[1] = 120;
        S.Resolution[0] = 320, S.Resolution[1] = 180;
        S.nObj = 3;
        S.Kind = CameraKind_Mono;
        S.FocalLength = 1000;
        S.Threshold = {1, ThrD, ThrV};
        S.Accuracy = {1, AccD, AccV};
        S.VisRangeMax = 200;
        S.RainRateMax = 400;
        S.CycleTime = 0.1;
        for (int k = 0; k < 3; k++) In.Rot_0[k][k] = 1;
        In.VisRangeInFog = 1000;
        ASSERT_EQ(cameraSensor_RenderContextCreate(S.Resolution, S.Range, S.FoV, &Ctx), 0);
    }
    void TearDown() override
    {
        cameraSensor_ObjListDestroy(&List, &Out);
        cameraSensor_RenderContextDestroy(&Ctx);
    }

    // A road user of category cat (the radar classes: 3 car, 4 truck) with its rear at (x, y)
    // on the ground 1 m below the camera, heading along x; its reference point, as traffic
    // places it, at the middle of its rear face.
    tSurroundingObj &user(int k, int id, double x, double y, double L, double W, double H,
                          int cat = 3)
    {
        tSurroundingObj &o = Items[k];
        o.ObjId = id;
        o.CreationNo = 100 + k;
        o.ObjKind = ObjIdType_Traffic;
        o.RCSClass = cat;
        tSurTrafficItem &t = o.Traffic;
        t.Length = L, t.Width = W, t.Height = H;
        t.t_0[0] = x, t.t_0[1] = y, t.t_0[2] = -1 + H / 2;
        std::memset(t.Rot, 0, sizeof t.Rot);
        t.Rot[0] = t.Rot[4] = t.Rot[8] = 1;
        Set.InUse[SurSeg_Traffic]++;
        return o;
    }
    // A road object of kind code type centred at c, its x axis along dir (+1 or -1 of Fr0 x).
    tSurroundingObj &roadObj(int k, int id, int type, double x, double y, double z, double dir = -1)
    {
        tSurroundingObj &o = Items[nTrf + k];
        o.ObjId = id;
        o.CreationNo = 200 + k;
        o.ObjKind = ObjIdType_RoadObj;
        o.Type = type;
        tSurRoadObjItem &r = o.RoadObj;
        r.Category = type;
        r.Centre[0] = x, r.Centre[1] = y, r.Centre[2] = z;
        r.Ext[0] = 0.3, r.Ext[1] = 0.8, r.Ext[2] = 1.0;
        r.xAxis[0] = dir, r.yAxis[1] = dir, r.zAxis[2] = 1;
        r.CtrlId = -1;
        Set.InUse[SurSeg_RoadObj]++;
        return o;
    }
    void create()
    {
        ASSERT_EQ(cameraSensor_ObjListCreate(&Set, S.CycleTime, S.nObj, &List, &Out), 0);
        Pub.Obj = Out;
        cameraSensor_ObjListInit(&Set, &List);
    }
    // One trigger: the list follows the set, the calculation, the output copy.
    void cycle()
    {
        cameraSensor_ObjListUpdate(&Set, &List, [](const tSurroundingObj *) { return true; });
        cameraSensor_CalcStep(&S, &In, Ctx, &Rand, &List);
        static int Phase;
        Phase = LightPhase;
        const tCameraOutLookup look = {[](const tSurroundingObj *) { return Phase; }, nullptr};
        cameraSensor_CopyOutput(&List, In.Rot_0, &look, S.nObj, 0.0, &Pub);
    }
    const tCameraSensorObj *reported(int id) const
    {
        for (int k = 0; k < S.nObj; k++)
            if (Out[k].ObjID == id) return &Out[k];
        return nullptr;
    }
    // Width of one pixel's footprint at distance x [m].
    double footprint(double x) const
    {
        return 2 * x * std::tan(S.FoV[0] / 2) / S.Resolution[0];
    }
};

TEST_F(CameraDetect, ACarAheadIsReportedWithItsRearFaceAsTheBoundingRectangle)
{
    user(0, 1001, 20, 0.3, 4.5, 1.8, 1.5);
    create();
    cycle();
    const tCameraSensorObj *o = reported(1001);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(Pub.nObj, 1);
    EXPECT_EQ(o->Type, CameraObj_Car);
    // the rear face fills its projected box but for the pixels its edges cut: at 25 x 21
    // pixels about (25 x 21) / (26 x 22)
    EXPECT_GT(o->Confidence, 0.8);
    EXPECT_LE(o->Confidence, 1.0);
    EXPECT_GT(o->nVisPixels, 100);
    // the corners of the rear face (no noise: accuracy 0), within a pixel's footprint
    const double fp = footprint(20);
    EXPECT_NEAR(o->MBR.BL_X, 20, 0.02);
    EXPECT_NEAR(o->MBR.TR_X, 20, 0.02);
    EXPECT_NEAR(o->MBR.BL_Y, 0.3 + 0.9, fp);
    EXPECT_NEAR(o->MBR.TR_Y, 0.3 - 0.9, fp);
    EXPECT_NEAR(o->MBR.BL_Z, -1, fp);
    EXPECT_NEAR(o->MBR.TR_Z, 0.5, fp);
    // unused entries: -1 integers, zero corners
    EXPECT_EQ(Out[1].ObjID, -1);
    EXPECT_EQ(Out[1].MBR.TR_X, 0.0);
}

TEST_F(CameraDetect, ACarHalfHiddenBehindATruckHasAboutHalfItsConfidence)
{
    tSurroundingObj &car = user(0, 1001, 30, 0, 4.5, 1.8, 1.5);
    create();
    cycle();
    ASSERT_NE(reported(1001), nullptr);
    const double alone = reported(1001)->Confidence;
    const int pixAlone = reported(1001)->nVisPixels;

    // the truck's right edge on the ray through the car's middle: it hides the car's left half
    user(1, 1002, 15, 1.25, 10, 2.5, 3.5, 4);
    (void)car;
    cycle();
    const tCameraSensorObj *c = reported(1001);
    ASSERT_NE(c, nullptr);
    EXPECT_NEAR(c->Confidence / alone, 0.5, 0.05);
    EXPECT_NEAR(double(c->nVisPixels) / pixAlone, 0.5, 0.05);
    ASSERT_NE(reported(1002), nullptr);
    EXPECT_EQ(reported(1002)->Type, CameraObj_Truck);

    // wholly hidden: no pixel, not detected (and dropped once the hysteresis has run out)
    Items[0].Traffic.t_0[1] = 1.25 * 2;
    for (int k = 0; k < 8; k++) cycle();
    EXPECT_EQ(reported(1001), nullptr);
}

// Rain and fog weaken the visible share; with none left only a threshold of 0 detects.
struct Weather {
    double Rain, Fog, Threshold;
    double Factor; // of the clear-sky confidence
    bool Seen;
};

class CameraWeather : public CameraDetect, public ::testing::WithParamInterface<Weather> {};

TEST_P(CameraWeather, ConfidenceFollowsTheWeatherFactor)
{
    const Weather w = GetParam();
    user(0, 1001, 20, 0, 4.5, 1.8, 1.5);
    ThrV[0] = 0;
    create();
    cycle();
    ASSERT_NE(reported(1001), nullptr);
    const double clear = reported(1001)->Confidence;
    cameraSensor_ObjListDestroy(&List, &Out);

    In.RainRate = w.Rain;
    In.VisRangeInFog = w.Fog;
    ThrV[0] = w.Threshold;
    create();
    cycle();
    const tCameraSensorObj *o = reported(1001);
    EXPECT_EQ(o != nullptr, w.Seen);
    if (o != nullptr) {
        EXPECT_NEAR(o->Confidence, clear * w.Factor, 1e-12);
    }
}

INSTANTIATE_TEST_SUITE_P(
    RainAndFog, CameraWeather,
    ::testing::Values(Weather{0, 1000, 0.5, 1, true},     // clear beyond the visibility limit
                      Weather{100, 1000, 0, 0.75, true},  // a quarter of the rain limit
                      Weather{0, 100, 0, 0.5, true},      // fog at half the visibility limit
                      Weather{200, 50, 0, 0.125, true},   // both multiply
                      Weather{0, 0, 0.01, 0, false},      // no visibility: nothing detected...
                      Weather{0, 0, 0, 0, true},          // ...but by a threshold of 0
                      Weather{400, 1000, 0.01, 0, false}, // rain at the limit
                      Weather{900, 1000, 0, 0, true},     // above it, clamped
                      Weather{-5, -5, 0, 0, true}),
    [](const auto &i) {
        return "Rain" + vtxtest::numName(i.param.Rain) + "_Fog" + vtxtest::numName(i.param.Fog) +
               "_Thr" + vtxtest::numName(i.param.Threshold);
    }); // negative readings count as 0

TEST(CameraTable, LinearBetweenRowsFirstValueBelowLastValueBeyond)
{
    double d[] = {10, 50, 70}, v[] = {0.2, 0.9, 0.4};
    const tCameraTable t = {3, d, v};
    const double cases[][2] = {{0, 0.2}, {5, 0.2}, {10, 0.2}, {30, 0.55},
                               {50, 0.9}, {60, 0.65}, {70, 0.4}, {500, 0.4}};
    for (const auto &c : cases) EXPECT_NEAR(cameraSensor_TableAt(&t, c[0]), c[1], 1e-12) << c[0];
    const tCameraTable empty = {0, nullptr, nullptr};
    EXPECT_EQ(cameraSensor_TableAt(&empty, 20), 0.0);
}

TEST_F(CameraDetect, ALightSeenFromBehindNeitherFacesNorShowsItsState)
{
    LightPhase = 2;
    roadObj(0, 501, 12, 20, 2, 1, +1);  // shines away from the camera
    roadObj(1, 502, 12, 20, -2, 1, -1); // shines at it
    create();
    cycle();
    const tCameraSensorObj *back = reported(501), *front = reported(502);
    ASSERT_NE(back, nullptr);
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(back->Type, CameraObj_TLight);
    EXPECT_EQ(back->Facing, 0);
    EXPECT_EQ(back->LightState, 0);
    EXPECT_EQ(front->Facing, 1);
    EXPECT_EQ(front->LightState, 2);
}

TEST_F(CameraDetect, GeometryObjectsAreNeverReported)
{
    roadObj(0, 601, 60, 15, 0, 0);
    roadObj(1, 602, 11, 15, 3, 0); // a sign beside it is
    create();
    for (int k = 0; k < 3; k++) cycle();
    EXPECT_EQ(reported(601), nullptr);
    ASSERT_NE(reported(602), nullptr);
    EXPECT_EQ(reported(602)->Type, CameraObj_TSign);
    EXPECT_EQ(Pub.nObj, 1);
}

TEST_F(CameraDetect, OfThreeDetectionsTwoEntriesKeepTheNearestInTheirSlots)
{
    S.nObj = 2;
    user(0, 1001, 15, 3, 4, 1.8, 1.5);
    user(1, 1002, 25, 0, 4, 1.8, 1.5);
    user(2, 1003, 35, -5, 4, 1.8, 1.5);
    create();
    cycle();
    EXPECT_EQ(Pub.nObj, 2);
    EXPECT_EQ(Out[0].ObjID, 1001);
    EXPECT_EQ(Out[1].ObjID, 1002);
    EXPECT_EQ(reported(1003), nullptr);

    // the second comes nearer than the first: both keep their entries
    Items[1].Traffic.t_0[0] = 10;
    cycle();
    EXPECT_EQ(Out[0].ObjID, 1001);
    EXPECT_EQ(Out[1].ObjID, 1002);
    EXPECT_NEAR(Out[1].MBR.BL_X, 10, 0.05);

    // the third becomes the nearest: the farthest of the two gives up its entry to it
    Items[2].Traffic.t_0[0] = 8;
    cycle();
    EXPECT_EQ(Out[1].ObjID, 1002);
    EXPECT_EQ(Out[0].ObjID, 1003);
    EXPECT_EQ(reported(1001), nullptr);
}

TEST_F(CameraDetect, AStereoCamerasFirstDetectionInAFreshSlotHasNoNoise)
{
    // sigma = disparity error x Dist2 / (focal length x base): 0 before the slot's first
    // detection, about 4 m at 20 m after it
    S.Kind = CameraKind_Stereo;
    S.Baseline = 0.1;
    S.DisparityError = 1;
    user(0, 1001, 20, 0, 4.5, 1.8, 1.5);
    create();
    cycle();
    ASSERT_NE(reported(1001), nullptr);
    EXPECT_NEAR(reported(1001)->MBR.BL_X, 20, 0.02);
    double dev = 0;
    for (int k = 0; k < 20; k++) {
        cycle();
        ASSERT_NE(reported(1001), nullptr);
        dev = std::max(dev, std::fabs(reported(1001)->MBR.BL_X - 20));
    }
    EXPECT_GT(dev, 0.1);
}

TEST_F(CameraDetect, HysteresisKeepsAReportedObjectThroughMissesByItsHits)
{
    // hits rise 3, 4, ... 7 with detections and fall by one with each miss; at 0 it is gone
    for (int detections : {1, 2, 5, 9}) {
        Items[0].ObjId = -1;
        Set.InUse[SurSeg_Traffic] = 0;
        user(0, 1001, 20, 0, 4.5, 1.8, 1.5);
        create();
        for (int k = 0; k < detections; k++) cycle();
        ASSERT_NE(reported(1001), nullptr) << detections;
        const int hits = std::min(2 + detections, 7);
        Items[0].Traffic.t_0[0] = 200; // out of range
        int misses = 0;
        while (reported(1001) != nullptr && misses < 20) {
            cycle();
            misses++;
        }
        EXPECT_EQ(misses, hits) << detections;
        cameraSensor_ObjListDestroy(&List, &Out);
    }
}

} // namespace

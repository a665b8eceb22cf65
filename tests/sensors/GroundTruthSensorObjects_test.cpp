// Ground-truth road objects on a hand-made surrounding set: the nearest signs in their slots,
// signs and scene objects without a value left out, scene, light, mount and sign kinds by the
// selection, a sign's facing and its mount link, and an object behind the sensor reported only
// within an active observation radius, with IsInFoV 0.
#include "sensors/GroundTruthSensor_Internal.h"

#include "core/num/ObjectId.h"
#include "core/num/Vec3.h"
#include "sensors/Surrounding.h"
#include "tests/sensors/BoxFaces_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// The six faces of an axis-parallel box round c with full extents e, as the set lays them out.
void boxFaces(tEnvelopeArea f[6], const double c[3], const double e[3])
{
    const std::vector<tEnvelopeArea> b = boxFaces_Box(c, e);
    for (int i = 0; i < 6; i++) f[i] = b[i];
}

class GTRoadObjects : public ::testing::Test {
  protected:
    std::vector<tSurroundingObj> Items = std::vector<tSurroundingObj>(32);
    tSurrounding Set{};
    tGTSensorInstance P{};
    int nItems = 0;

    void SetUp() override
    {
        for (auto &o : Items) o.ObjId = -1;
        Set.OwnerId = ObjId_VehicleBase + MountFrame_Fr1A;
        Set.Items = Items.data();
        Set.Seg[SurSeg_RoadObj] = Items.data();
        Set.Capacity[SurSeg_RoadObj] = (int)Items.size();
    }
    void TearDown() override
    {
        gtObjectList_destroy(&P.Calc);
        gtObjectList_destroy(&P.Out);
        groundTruthSensor_FreeWork(&P);
    }
    // An instance of a 90 x 30 deg view to 100 m at the origin; cap records per listed class.
    void build(int signMode, int mountMask, int sceneMask, int cap, bool observation = false)
    {
        tGTSettings &s = P.Set;
        s.Range[1] = 100;
        s.FoV[0] = M_PI / 2;
        s.FoV[1] = M_PI / 6;
        s.ObservationRadiusActive = observation ? 1 : 0;
        s.ObservationRadius = observation ? 150 : 100;
        s.Sel.TrafficSignMode = signMode;
        s.Sel.MountMask = mountMask;
        s.Sel.SceneObjectMask = sceneMask;
        s.nClass[GTClass_TrafficSign] = signMode ? cap : 0;
        s.nClass[GTClass_Mount] = mountMask ? cap : 0;
        s.nClass[GTClass_SceneObject] = sceneMask ? cap : 0;
        s.nObjects = 1 + s.nClass[GTClass_TrafficSign] + s.nClass[GTClass_Mount] +
                     s.nClass[GTClass_SceneObject];
        ASSERT_EQ(gtObjectList_create(&P.Calc, &P.Out, &s), 0);
        ASSERT_EQ(groundTruthSensor_AllocWork(&P), 0);
        const double rot[3] = {0, 0, 0};
        FoV_SetRotatedRingSector(&P.FoV, s.FoV, rot, s.Range);
        vec3::identity(P.FoV.SensorRot);
        P.Set_ = &Set;
    }
    // A road object of the type with its box centre at (x, y, 1), 0.5 m cubed.
    tSurroundingObj &add(int id, int type, double x, double y, double value = 1.0)
    {
        tSurroundingObj &o = Items[nItems];
        o = tSurroundingObj{};
        o.Index = nItems++;
        o.ObjId = id;
        o.Kind = SurKind_RoadObj;
        o.Type = type;
        o.InRange = o.Inserted = 1;
        o.CreationNo = o.Index + 1;
        tSurRoadObjItem &r = o.RoadObj;
        r.Centre[0] = x, r.Centre[1] = y, r.Centre[2] = 1;
        for (int k = 0; k < 3; k++) r.Ext[k] = 0.5;
        r.xAxis[0] = r.yAxis[1] = r.zAxis[2] = 1;
        r.ParentId = r.RootId = -1;
        r.Value[0] = value;
        r.BBox.Rot[0] = r.BBox.Rot[4] = r.BBox.Rot[8] = 1;
        r.BBox.Mode = SurBBox_Faces;
        boxFaces(r.BBox.Faces, r.Centre, r.Ext);
        return o;
    }
    // The road's kind (and sign type id) of item o, as the trigger looks it up.
    void kindOf(const tSurroundingObj &o, int kind, int signType = -1, const char *name = "")
    {
        tGTRoadObjInfo &i = P.RoadInfo[o.Index];
        i.ObjID = o.ObjId;
        i.CreationNo = o.CreationNo;
        i.Kind = kind;
        i.SignTypeId = signType;
        std::snprintf(i.SignName, sizeof i.SignName, "%s", name);
    }
    std::vector<int> ids(int cls)
    {
        std::vector<int> v;
        for (int i = 0; i < P.Calc.n; i++)
            if (P.Calc.Entries[i].Class == cls) v.push_back(P.Calc.Entries[i].ObjID);
        return v;
    }
};

TEST_F(GTRoadObjects, TwoSignSlotsTakeTheTwoNearestSigns)
{
    build(GTSign_All, 0, 0, 2);
    add(103, 11, 40, 0);
    add(101, 11, 20, 1);
    add(104, 11, 50, 0);
    add(100, 11, 5, 0, 0.0); // no sign value: never reported
    add(102, 11, 30, -1);
    groundTruthSensor_Calc(&P);
    EXPECT_EQ(ids(GTClass_TrafficSign), (std::vector<int>{101, 102}));
    const tGTTrafficSign &s = P.Calc.TrafficSigns[0];
    EXPECT_NEAR(s.H.RefPnt.dist, std::sqrt(20 * 20 + 1 + 1), 1e-12);
    EXPECT_NEAR(s.H.NearPnt.PosFr0[0], 19.75, 1e-12);
    EXPECT_EQ(s.IsInFoV, 1);
    EXPECT_EQ(s.PercentageVisible, 100);
}

TEST_F(GTRoadObjects, SceneKindsBySelectionAndTheirTypes)
{
    struct {
        int type, bit, code;
    } kinds[] = {{21, 0x1, 0}, {50, 0x2, 1}, {60, 0x4, 2}, {40, 0x8, 3}};
    for (const auto &k : kinds) {
        TearDown();
        P = tGTSensorInstance{};
        nItems = 0;
        for (auto &o : Items) o = tSurroundingObj{}, o.ObjId = -1;
        build(0, 0, k.bit, 5);
        for (const auto &j : kinds) add(200 + j.type, j.type, 10 + j.type / 10.0, 0);
        add(300, k.type, 12, 1, 0.0); // the selected kind without a value
        groundTruthSensor_Calc(&P);
        ASSERT_EQ(ids(GTClass_SceneObject), (std::vector<int>{200 + k.type})) << k.type;
        EXPECT_EQ(P.Calc.SceneObjects[0].Type, k.code) << k.type;
    }
}

TEST_F(GTRoadObjects, FacingAndTheMountLink)
{
    build(GTSign_All, 0xff, 0, 3);
    add(50, 10, 20, 3);                       // the mount
    tSurroundingObj &away = add(51, 11, 20, 2); // its x axis points away from the sensor
    away.RoadObj.ParentId = 50;
    tSurroundingObj &facing = add(52, 11, 25, -2);
    double *R = facing.RoadObj.BBox.Rot; // turned to face the sensor
    R[0] = -1, R[4] = -1;
    groundTruthSensor_Calc(&P);
    ASSERT_EQ(ids(GTClass_TrafficSign), (std::vector<int>{51, 52}));
    ASSERT_EQ(ids(GTClass_Mount), (std::vector<int>{50}));
    EXPECT_EQ(P.Calc.TrafficSigns[0].FacesSensor, 0);
    EXPECT_EQ(P.Calc.TrafficSigns[1].FacesSensor, 1);
    ASSERT_NE(P.Calc.TrafficSigns[0].MountLink, nullptr);
    EXPECT_EQ(P.Calc.TrafficSigns[0].MountLink->ObjID, 50);
    EXPECT_EQ(P.Calc.TrafficSigns[1].MountLink, nullptr);
}

TEST_F(GTRoadObjects, BehindTheSensorOnlyWithinAnActiveObservationRadius)
{
    for (bool observation : {false, true}) {
        TearDown();
        P = tGTSensorInstance{};
        nItems = 0;
        for (auto &o : Items) o = tSurroundingObj{}, o.ObjId = -1;
        build(GTSign_All, 0, 0, 3, observation);
        add(61, 11, -25, 0);  // behind
        add(62, 11, 20, 0);   // ahead
        add(63, 11, 120, 0);  // beyond the range, within the observation radius
        groundTruthSensor_Calc(&P);
        if (!observation) {
            EXPECT_EQ(ids(GTClass_TrafficSign), (std::vector<int>{62}));
            continue;
        }
        ASSERT_EQ(ids(GTClass_TrafficSign), (std::vector<int>{62, 61, 63}));
        EXPECT_EQ(P.Calc.TrafficSigns[0].IsInFoV, 1);
        EXPECT_EQ(P.Calc.TrafficSigns[1].IsInFoV, 0);
        EXPECT_EQ(P.Calc.TrafficSigns[2].IsInFoV, 0);
    }
}

} // namespace

namespace {

TEST_F(GTRoadObjects, LightAndMountKindsBySelection)
{
    build(0, 0x1 | 0x10, 0, 5); // poles of kind 1 and gantries of kind 6
    P.Set.Sel.TrafficLightMask = 0x0004;
    gtObjectList_destroy(&P.Calc);
    gtObjectList_destroy(&P.Out);
    P.Set.nClass[GTClass_TrafficLight] = 5;
    P.Set.nObjects += 5;
    ASSERT_EQ(gtObjectList_create(&P.Calc, &P.Out, &P.Set), 0);
    const int lightKind[3] = {1, 2, 3}, mountKind[4] = {1, 4, 6, 7};
    for (int k = 0; k < 3; k++) kindOf(add(70 + k, 12, 20 + k, 1), lightKind[k]);
    for (int k = 0; k < 4; k++) kindOf(add(80 + k, 10, 30 + k, -1), mountKind[k]);
    groundTruthSensor_Calc(&P);
    ASSERT_EQ(ids(GTClass_TrafficLight), (std::vector<int>{71})); // kind 2 only
    EXPECT_EQ(P.Calc.TrafficLights[0].Type, 2);
    // kind 1 is a pole (type 0), kind 6 a gantry (type 4); kinds 4 and 7 not selected
    ASSERT_EQ(ids(GTClass_Mount), (std::vector<int>{80, 82}));
    EXPECT_EQ(P.Calc.Mounts[0].Type, 0);
    EXPECT_EQ(P.Calc.Mounts[1].Type, 4);
}

TEST_F(GTRoadObjects, AllMountsIncludeTheSignInTheMountsPlace)
{
    build(0, 0xff, 0, 5);
    kindOf(add(90, 10, 20, 0), 4);
    kindOf(add(91, 10, 25, 0), 9);
    groundTruthSensor_Calc(&P);
    ASSERT_EQ(ids(GTClass_Mount), (std::vector<int>{90, 91}));
    EXPECT_EQ(P.Calc.Mounts[0].Type, -1);
    EXPECT_EQ(P.Calc.Mounts[1].Type, 7);
}

TEST_F(GTRoadObjects, ListedSignTypesOnly)
{
    build(GTSign_Listed, 0, 0, 5);
    P.Set.Sel.nTrafficSignTypes = 2;
    P.Set.Sel.TrafficSignTypes[0] = 105;
    P.Set.Sel.TrafficSignTypes[1] = 107;
    kindOf(add(95, 11, 20, 0), -1, 105, "Speed50");
    kindOf(add(96, 11, 22, 0), -1, 106, "Stop");
    kindOf(add(97, 11, 24, 0), -1, 107, "Yield");
    groundTruthSensor_Calc(&P);
    ASSERT_EQ(ids(GTClass_TrafficSign), (std::vector<int>{95, 97}));
    EXPECT_EQ(P.Calc.TrafficSigns[0].MainSign.SignID, 105);
    EXPECT_STREQ(P.Calc.TrafficSigns[1].MainSign.Name, "Yield");
    EXPECT_EQ(isTrafficSignSelected(GTSign_None, 0, nullptr, 105), 0);
    EXPECT_EQ(isTrafficSignSelected(GTSign_All, 0, nullptr, -1), 1);
}

} // namespace

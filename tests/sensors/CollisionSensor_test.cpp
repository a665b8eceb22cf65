// Collision sensor: the face-crossing test on hand-built rectangles, the wheel cylinder against
// walls and boxes, the counting of contacts over many cycles with boxes placed against the
// example car's outer skin, the height band and the roof faces, the wheel names of a
// motorcycle, the settings errors and message 30.
#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "sensors/CollisionSensor_Internal.h"
#include "sensors/SensorAssembly.h"
#include "sensors/SensorMsg.h"
#include "tests/common/TrafficObjects_TestUtil.h"
#include "vehicle/Vehicle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// A face from its start point, unit axes u (length L) and v (half width W), corners as the
// envelope fills them.
tEnvelopeArea face(const double P[3], const double u[3], double L, const double v[3], double W)
{
    tEnvelopeArea A{};
    for (int k = 0; k < 3; k++) {
        A.P[k] = P[k];
        A.D1[k] = u[k];
        A.D2[k] = v[k];
    }
    A.Normal[0] = u[1] * v[2] - u[2] * v[1];
    A.Normal[1] = u[2] * v[0] - u[0] * v[2];
    A.Normal[2] = u[0] * v[1] - u[1] * v[0];
    A.Extent = L;
    A.HalfExtent = W;
    for (int k = 0; k < 3; k++) {
        A.K[0][k] = P[k] + L * u[k] + W * v[k];
        A.K[1][k] = P[k] + W * v[k];
        A.K[2][k] = P[k] - W * v[k];
        A.K[3][k] = P[k] + L * u[k] - W * v[k];
    }
    return A;
}

int crossing(const tEnvelopeArea &R, const tEnvelopeArea &Q)
{
    double rel[4][3], d[4];
    for (int i = 0; i < 4; i++) {
        for (int k = 0; k < 3; k++) rel[i][k] = Q.K[i][k] - R.P[k];
        d[i] = rel[i][0] * R.Normal[0] + rel[i][1] * R.Normal[1] + rel[i][2] * R.Normal[2];
    }
    return CheckIfCrossingBody(&R, &Q, rel, d);
}

TEST(CollisionContact, ObjectFaceCrossesAVehicleFaceWhereItsCutMeetsTheRectangle)
{
    // R: the rectangle a 0 .. 4 (x), b -1 .. 1 (y) in the plane z = 0. Q: an upright face of
    // height 2 (z -1 .. 1) standing on the line from (xa, ya) to (xb, yb); it cuts R's plane
    // along that line.
    const double P0[3] = {0, 0, 0}, ex[3] = {1, 0, 0}, ey[3] = {0, 1, 0}, down[3] = {0, 0, -1};
    const tEnvelopeArea R = face(P0, ex, 4, ey, 1);
    struct Case {
        const char *what;
        double xa, ya, xb, yb;
        int hit;
    } cases[] = {
        {"cut across the middle", 2, -0.5, 2, 0.5, 1},
        {"cut from outside to inside", -1, 0, 1, 0, 1},
        {"cut beyond the far end", 5, -0.5, 5, 0.5, 0},
        {"cut on the near end's line beside it", -0.5, -3, -0.5, 3, 0},
        {"cut right across, ends beyond both sides", 1, -3, 1, 3, 1},
        // both ends outside (one beyond b = 1, one beyond a = 4): the line x + y = 4.5 meets
        // the side y = 1 at x = 3.5, inside; x + y = 5.2 passes beyond the corner (4, 1)
        {"diagonal across the corner", 3.2, 1.3, 4.3, 0.2, 1},
        {"diagonal beside the corner", 3.6, 1.6, 4.6, 0.6, 0},
    };
    for (const Case &c : cases) {
        const double A[3] = {c.xa, c.ya, 0};
        double u[3] = {c.xb - c.xa, c.yb - c.ya, 0};
        const double L = std::hypot(u[0], u[1]);
        u[0] /= L, u[1] /= L;
        const tEnvelopeArea Q = face(A, u, L, down, 1);
        EXPECT_EQ(crossing(R, Q), c.hit) << c.what;
    }
}

// A standing box as a traffic object would carry it: its rear face's middle at rear, axes
// along Fr0.
struct Box {
    tEnvelope env{};
    std::vector<tEnvelopeArea> g;
    Box(const double rear[3], double length, double width, double height)
    {
        EXPECT_EQ(Envelope_GetCuboid(&env, "box", length, width, height, 0), 0);
        g.resize(env.nAreas);
        const double rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        Envelope_Calc(&env, g.data(), rot, rear);
    }
    ~Box() { Envelope_Free(&env); }
};

TEST(CollisionContact, WheelTouchesWhatComesWithinItsRadiusBetweenItsEndPlanes)
{
    // A wheel of radius 0.3 m and half width 0.1 m, axis along y, centre 0.3 m above the
    // ground at the origin.
    const tCollisionCylinder w{{0, 0, 0.3}, {0, 1, 0}, 0.3, 0.1};
    struct Case {
        const char *what;
        double x, y, z; // rear-face middle of the box
        double length, width, height;
        int hit;
    } cases[] = {
        // a wall 4 m wide ahead, its face at x: the tread reaches x = 0.3 (bound included)
        {"wall 0.2 m ahead", 0.2, 0, 0.5, 1, 4, 1, 1},
        {"wall at the tread", 0.3, 0, 0.5, 1, 4, 1, 1},
        {"wall 1 cm beyond the tread", 0.31, 0, 0.5, 1, 4, 1, 0},
        // a low box beside the wheel, y 0.15 .. 0.55: wholly beyond the end plane y = 0.1
        {"box outboard of the tyre", -0.1, 0.35, 0.3, 0.2, 0.4, 0.6, 0},
        {"box reaching into the tyre", -0.1, 0.30, 0.3, 0.2, 0.5, 0.6, 1},
        // a kerb 0.1 m long under the tread (x -0.05 .. 0.05): the top edges of its faces
        // lie 0.05 m beside the wheel's lowest line, at sqrt(0.05^2 + (0.3 - top)^2) from
        // the axis: 0.3137 m for a top at -0.01, 0.2846 m for one at 0.02
        {"kerb just below the tread", -0.05, 0, -0.11, 0.1, 1, 0.2, 0},
        {"kerb under the tread", -0.05, 0, -0.08, 0.1, 1, 0.2, 1},
    };
    for (const Case &c : cases) {
        const double rear[3] = {c.x, c.y, c.z};
        Box b(rear, c.length, c.width, c.height);
        EXPECT_EQ(collisionSensor_WheelTouches(&w, b.g.data(), 4), c.hit) << c.what;
    }
}

TEST(CollisionContact, WheelCylinderFollowsTheVehicleFrame)
{
    // Fr1 at (10, 5, 0) turned by 90 deg: the front left wheel at (3.8, 0.78, 0.3) in Fr1 lies
    // 3.8 m along Fr0's y and 0.78 m against its x; its axis (Fr1's y) points along -x, and a
    // steering angle of 0.1 rad turns it on by 0.1 rad.
    const double pos[3] = {10, 5, 0}, t[3] = {3.8, 0.78, 0.3};
    const double rot[3][3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};
    struct Case {
        double rz, ax, ay;
    } cases[] = {{0, -1, 0}, {0.1, -std::cos(0.1), -std::sin(0.1)}};
    for (const Case &c : cases) {
        const double r[3] = {0, 0, c.rz};
        tCollisionCylinder w{};
        collisionSensor_Cylinder(&w, pos, t, r, rot, 0.3, 0.1);
        EXPECT_NEAR(w.G[0], 10 - 0.78, 1e-12);
        EXPECT_NEAR(w.G[1], 5 + 3.8, 1e-12);
        EXPECT_NEAR(w.G[2], 0.3, 1e-12);
        EXPECT_NEAR(w.a[0], c.ax, 1e-12) << c.rz;
        EXPECT_NEAR(w.a[1], c.ay, 1e-12) << c.rz;
        EXPECT_EQ(w.r, 0.3);
        EXPECT_EQ(w.h, 0.1);
    }
}

// ---- the sensor ----

std::vector<std::string> Errors;
int hook(int, const char *text, int kind)
{
    if (kind == LogKind_Err) Errors.push_back(text ? text : "");
    return 1;
}
std::vector<std::vector<unsigned char>> Msgs;
int capture(int id, const void *data, int len)
{
    if (id == SensorMsgId_Collision) {
        const auto *p = static_cast<const unsigned char *>(data);
        Msgs.emplace_back(p, p + len);
    }
    return 0;
}

double quant(const std::string &name)
{
    const tDDictEntry *e = DDictGetEntry(name.c_str());
    return e ? e->GetFunc(e->Var) : NAN;
}

class CollisionSensorTest : public ::testing::Test {
  protected:
    tInfo *Inf = nullptr;
    tVhclCfg cfg0{};
    int class0 = 0;
    tVehicleAnim anim0{};
    TrafficObjects objs{8};
    std::vector<std::vector<tEnvelopeArea>> global = std::vector<std::vector<tEnvelopeArea>>(8);
    tCollisionIn in{};

    void SetUp() override
    {
        Errors.clear();
        Msgs.clear();
        LogOutputHook = hook;
        anim0 = Vehicle_Anim;
        Vehicle_Anim.SimCore_Anim_PublishMsg = capture;
        cfg0 = Vehicle.Cfg;
        class0 = SimCore.VhclClass;
        SimCore.VhclClass = VhclClass_Car;
        // the example car's outer skin: x 0 .. 4.75, y -0.915 .. 0.915, z 0.14 .. 1.46
        const double skin[6] = {0.0, 0.915, 0.14, 4.75, -0.915, 1.46};
        for (int k = 0; k < 6; k++) Vehicle.Cfg.OuterSkin[k] = skin[k];
        Vehicle.Cfg.nWheels = 4;
        DDictInit();
        Inf = InfoNew();
        InfoSetStr(Inf, "Sensor.Param.0.Type", "Collision");
        InfoSetStr(Inf, "Sensor.Param.0.Fr1.EnvMode", "Cuboid");
        ASSERT_EQ(SensorAssembly_Init(), 0);
        ASSERT_EQ(CollisionSensor_Init(), 0);
        Traffic_Data.nObjMax = 8;
        in.Rot[0][0] = in.Rot[1][1] = in.Rot[2][2] = 1;
        in.NObj = Traffic_GetNObj;
        in.ByTrfId = [](int k) -> const tTrafficObj * { return Traffic_GetByTrfId(k); };
        in.ObjId2TrfId = Traffic_ObjId2TrfId;
    }
    void TearDown() override
    {
        CollisionSensor_Delete();
        SensorAssembly_Cleanup();
        InfoDelete(Inf);
        DDictUninit();
        Vehicle.Cfg = cfg0;
        SimCore.VhclClass = class0;
        Vehicle_Anim = anim0;
        LogOutputHook = nullptr;
    }
    void push(int n = 1)
    {
        for (int i = 0; i < n; i++) {
            tSensorAssemblyEntry e{};
            e.Active = 1;
            e.Type = SensorType_Collision;
            e.RefParam = 0;
            e.InfoFile = Inf;
            e.iInFile = i;
            ASSERT_EQ(sensorAssembly_pushBack(&e), 0);
        }
    }
    // A box of traffic (4 x 1.8 x 1.5 m unless said) with its rear face's middle at (x, y, z).
    int add(double x, double y, double z, double length = 4, double width = 1.8,
            double height = 1.5)
    {
        const double pos[3] = {x, y, z};
        const int i = objs.Add("Box", pos, 0, 0, length, width, height);
        objs.Pub(i).State = TrfState_Static;
        place(i, x, y, z);
        return i;
    }
    void place(int i, double x, double y, double z)
    {
        const double pos[3] = {x, y, z};
        objs.SetPose(i, pos, 0, 0);
        tTrafficObj &o = objs.Pub(i);
        global[i].resize(o.Envelope.nAreas);
        Envelope_Calc(&o.Envelope, global[i].data(), o.RotMat, o.t_0);
        o.EnvelopeGlobal = global[i].data();
    }
    void step() { collisionSensor_Step(&CollisionSensor, &in); }
    void clearObjs()
    {
        for (int i = 0; i < Traffic_Data.nObj; i++) Envelope_Free(&objs.Pub(i).Envelope);
        Traffic_Data.nObj = 0;
    }
};

TEST_F(CollisionSensorTest, LastingContactCountsOnceAndAResumedOneAgain)
{
    push();
    ASSERT_EQ(CollisionSensor_New(), 0);
    ASSERT_EQ(CollisionSensor.Active, 1);
    EXPECT_DOUBLE_EQ(CollisionSensor.Length, 4.75);
    EXPECT_DOUBLE_EQ(CollisionSensor.Width, 1.83);
    EXPECT_DOUBLE_EQ(CollisionSensor.zMid, 0.8);
    // a box ahead, its rear face 1 cm beyond the front bumper: no contact
    const int k = add(4.76, 0, 0.75);
    const int id = objs.Pub(k).ObjId;
    step();
    EXPECT_EQ(CollisionSensor.ObjId, -1);
    // 2 cm further back it reaches 1 cm into the car, for 100 cycles
    place(k, 4.74, 0, 0.75);
    for (int c = 0; c < 100; c++) {
        step();
        ASSERT_EQ(CollisionSensor.ObjId, id) << c;
        ASSERT_EQ(CollisionSensor.Count, 1) << c;
    }
    EXPECT_EQ(quant("Sensor.Collision.Vhcl.Fr1.Count"), 1);
    EXPECT_EQ(quant("Sensor.Collision.Vhcl.Fr1.ObjId"), id);
    place(k, 4.8, 0, 0.75);
    step();
    EXPECT_EQ(CollisionSensor.ObjId, -1);
    EXPECT_EQ(CollisionSensor.Count, 1);
    place(k, 4.7, 0, 0.75);
    step();
    EXPECT_EQ(CollisionSensor.Count, 2);
}

TEST_F(CollisionSensorTest, SecondObjectTouchingMeanwhileIsNotCounted)
{
    push();
    ASSERT_EQ(CollisionSensor_New(), 0);
    const int b = add(20, 0, 0.75);    // traffic index 0, far away
    const int a = add(-3.9, 0, 0.75);  // behind, reaching 0.1 m into the rear
    step();
    EXPECT_EQ(CollisionSensor.ObjId, objs.Pub(a).ObjId);
    place(b, 4.7, 0, 0.75); // now the box ahead touches too
    step();
    EXPECT_EQ(CollisionSensor.ObjId, objs.Pub(a).ObjId);
    EXPECT_EQ(CollisionSensor.Count, 1);
}

TEST_F(CollisionSensorTest, ObjectsWhollyBelowOrAboveTheEnvelopeNeverTouch)
{
    push();
    ASSERT_EQ(CollisionSensor_New(), 0);
    // a box 3 m long over the middle of the car in plan view (x 1 .. 4, y -0.5 .. 0.5)
    struct Case {
        const char *what;
        double zMid, height;
        int hit;
    } cases[] = {{"below the floor (top at 0.13)", -0.37, 1.0, 0},
                 {"above the roof (bottom at 1.47)", 1.97, 1.0, 0},
                 {"through the floor and the roof", 0.8, 2.0, 0}, // crosses no side face
                 {"through the front (x 4 .. 7)", 0.8, 1.0, 1}};
    for (const Case &c : cases) {
        clearObjs();
        const double x = std::string(c.what).find("front") != std::string::npos ? 4 : 1;
        add(x, 0, c.zMid, 3, 1, c.height);
        step();
        EXPECT_EQ(CollisionSensor.ObjId != -1, c.hit == 1) << c.what;
    }
    EXPECT_TRUE(Errors.empty());
}

TEST_F(CollisionSensorTest, RoofFacesCountOnlyWhenAskedFor)
{
    // A box sinking into the roof from above, inside the roof's outline in plan view: it
    // crosses none of the side faces, only the top one.
    for (int above : {0, 1}) {
        InfoSetStr(Inf, "Sensor.Param.0.Fr1.AboveBelowOn", above ? "1" : "0");
        SensorAssembly_Delete();
        push();
        ASSERT_EQ(CollisionSensor_New(), 0);
        EXPECT_EQ(CollisionSensor.AboveBelowOn, above);
        clearObjs();
        add(1, 0, 1.46 + 0.5 - 0.05, 3, 1, 1.0);
        step();
        EXPECT_EQ(CollisionSensor.ObjId != -1, above == 1) << above;
    }
}

TEST_F(CollisionSensorTest, WheelsAreTestedAndNamedByTheVehicleClass)
{
    InfoSetStr(Inf, "Sensor.Param.0.WithWheels", "1");
    for (int w = 0; w < 4; w++) {
        Vehicle.Cfg.Wheel[w].NomRadius = 0.3;
        Vehicle.Cfg.Wheel[w].NomWidth = 0.2;
        Vehicle.Cfg.Wheel[w].Offset1 = w % 2 ? -0.02 : 0.02;
    }
    push();
    ASSERT_EQ(CollisionSensor_New(), 0);
    EXPECT_DOUBLE_EQ(CollisionSensor.Wheel[1].HalfLength, 0.12);
    for (const char *w : {"FL", "FR", "RL", "RR"})
        EXPECT_EQ(quant(std::string("Sensor.Collision.Vhcl.W") + w + ".ObjId"), -1) << w;
    // the front left wheel at (3.8, 0.78, 0.3) against a kerb block 0.1 m high whose face
    // lies 0.15 m ahead of the wheel centre: its top edge is sqrt(0.15^2 + 0.2^2) = 0.25 m
    // from the axis, within the tread; it lies below the body's envelope (z 0.14 up)
    in.nWheels = 4;
    const double r0[3] = {0, 0, 0};
    const double centres[4][3] = {{3.8, 0.78, 0.3}, {3.8, -0.78, 0.3}, {1.05, 0.78, 0.3}, {1.05, -0.78, 0.3}};
    for (int w = 0; w < 4; w++)
        collisionSensor_Cylinder(&in.Wheel[w], in.Pos, centres[w], r0, in.Rot, 0.3, 0.12);
    const int k = add(3.95, 0.78, 0.05, 0.5, 0.3, 0.1);
    step();
    EXPECT_EQ(CollisionSensor.Wheel[0].ObjId, objs.Pub(k).ObjId);
    EXPECT_EQ(CollisionSensor.Wheel[0].Count, 1);
    EXPECT_EQ(CollisionSensor.Wheel[1].ObjId, -1);
    EXPECT_EQ(CollisionSensor.ObjId, -1); // below the floor at 0.14
    CollisionSensor_Delete();

    SimCore.VhclClass = VhclClass_MCycle;
    SensorAssembly_Delete();
    push();
    ASSERT_EQ(CollisionSensor_New(), 0);
    EXPECT_EQ(CollisionSensor.nWheels, 2);
    for (const char *q : {"Sensor.Collision.Vhcl.WF.Count", "Sensor.Collision.Vhcl.WR.Count",
                          "Sensor.Collision.Vhcl.WF.ObjId", "Sensor.Collision.Vhcl.WR.ObjId"})
        EXPECT_FALSE(std::isnan(quant(q))) << q;
    // the rear wheel is the vehicle's third record
    Vehicle.Cfg.Wheel[2].NomRadius = 0.33;
    SensorAssembly_Delete();
    push();
    ASSERT_EQ(CollisionSensor_New(), 0);
    EXPECT_DOUBLE_EQ(CollisionSensor.Wheel[1].Radius, 0.33);
}

TEST_F(CollisionSensorTest, BadSettingsEndTheStart)
{
    struct Case {
        const char *mode; // NULL: the key is missing
        int n;
        const char *error;
    } cases[] = {{"Cuboid", 2, "CollisionSensor: only one sensor instance allowed!"},
                 {nullptr, 1, "CollisionSensor: invalid envelope mode, key "
                              "'Sensor.Param.0.Fr1.EnvMode', file ''"},
                 {"", 1, "CollisionSensor: invalid envelope mode, key "
                         "'Sensor.Param.0.Fr1.EnvMode', file ''"},
                 {"cuboid", 1, "CollisionSensor: invalid envelope mode ('cuboid'), key "
                               "'Sensor.Param.0.Fr1.EnvMode', file ''"},
                 {"2dContour", 1, "CollisionSensor: invalid envelope mode ('2dContour'), key "
                                  "'Sensor.Param.0.Fr1.EnvMode', file ''"}};
    for (const Case &c : cases) {
        InfoDelKey(Inf, "Sensor.Param.0.Fr1.EnvMode");
        if (c.mode) InfoSetStr(Inf, "Sensor.Param.0.Fr1.EnvMode", c.mode);
        SensorAssembly_Delete();
        push(c.n);
        Errors.clear();
        EXPECT_EQ(CollisionSensor_New(), -1) << c.error;
        ASSERT_FALSE(Errors.empty()) << c.error;
        EXPECT_EQ(Errors[0], c.error);
    }
}

TEST_F(CollisionSensorTest, WithoutTrafficTheSensorStaysQuiet)
{
    Traffic_Data.nObjMax = 0;
    push();
    ASSERT_EQ(CollisionSensor_New(), 0);
    EXPECT_EQ(CollisionSensor.Active, 0);
    EXPECT_EQ(quant("Sensor.Collision.Vhcl.Fr1.Count"), 0);
    EXPECT_EQ(quant("Sensor.Collision.Vhcl.Fr1.ObjId"), -1);
    EXPECT_EQ(quant("Sensor.Collision.Vhcl.WRR.ObjId"), -1);
    EXPECT_TRUE(Msgs.empty());
}

TEST_F(CollisionSensorTest, Message30OfACuboidCarriesOnlyItsId)
{
    push();
    ASSERT_EQ(CollisionSensor_New(), 0);
    ASSERT_EQ(Msgs.size(), 1u);
    const std::vector<unsigned char> &m = Msgs[0];
    ASSERT_EQ(m.size(), 1620u);
    EXPECT_EQ(m[0], 0);
    EXPECT_EQ(m[1], 30);
    int nonZero = 0;
    for (size_t i = 2; i < m.size(); i++) nonZero += m[i] != 0;
    EXPECT_EQ(nonZero, 0);
}

} // namespace

// Body frames and body sensors: the motion of points on moving frames against rigid-body
// kinematics, frames that follow traffic objects, the static and traffic frames sensors mount
// on, the frame tables of generated model code, and body sensors of trailer data sets.
#include "core/num/Vec3.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "sensors/BdyFrame.h"

#include "tests/common/TrafficObjects_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr double G = 9.806;

std::vector<std::string> Reports; // "<class>: <text>"

int hook(int errClass, const char *text, int kind)
{
    if (kind != LogKind_Info) Reports.push_back(std::to_string(errClass) + ": " + text);
    return 1;
}

using vec3::cross;

// Rotation about the axis u (unit) by angle phi (Rodrigues), row-major.
void axisRotation(double m[3][3], const double u[3], double phi)
{
    const double c = std::cos(phi), s = std::sin(phi), k = 1 - c;
    m[0][0] = c + u[0] * u[0] * k;
    m[0][1] = u[0] * u[1] * k - u[2] * s;
    m[0][2] = u[0] * u[2] * k + u[1] * s;
    m[1][0] = u[1] * u[0] * k + u[2] * s;
    m[1][1] = c + u[1] * u[1] * k;
    m[1][2] = u[1] * u[2] * k - u[0] * s;
    m[2][0] = u[2] * u[0] * k - u[1] * s;
    m[2][1] = u[2] * u[1] * k + u[0] * s;
    m[2][2] = c + u[2] * u[2] * k;
}

void mul(double out[3], const double m[3][3], const double v[3])
{
    for (int i = 0; i < 3; i++) out[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
}

void mulT(double out[3], const double m[3][3], const double v[3])
{
    for (int i = 0; i < 3; i++) out[i] = m[0][i] * v[0] + m[1][i] * v[1] + m[2][i] * v[2];
}

class BdyFrameTest : public ::testing::Test {
  protected:
    tBdyFrame Fr1A{};

    void SetUp() override
    {
        Reports.clear();
        LogOutputHook = hook;
        SimCore.CycleNo = 0;
        SimCore.DeltaT = 0.001;
        BdyFrame_Init();
        ASSERT_EQ(BdyFrame_Register("Vehicle_Fr1A", &Fr1A), &Fr1A);
        for (int i = 0; i < 3; i++) Fr1A.Tr2Fr0[i][i] = 1;
    }
    void TearDown() override
    {
        SimCore.VhclReload = 0;
        SimCore.TrailerCount = 0;
        SimCore.TrailerInf[0] = SimCore.TrailerInf[1] = nullptr;
        BdyFrame_CleanUp();
        SimCore.CycleNo = 0;
        SimCore.State = 0;
        LogOutputHook = nullptr;
    }
    static void nextCycle() { SimCore.CycleNo++; }
};

// A point fixed on a frame that translates, turns and spins up about a skew axis moves as a
// rigid body says: v = v_0 + w x r, a = a_0 + alpha x r + w x (w x r) with r the offset in Fr0
// axes; in its own axes (frame axes here) the same vectors turned back, and the specific force
// is the acceleration less gravity.
TEST_F(BdyFrameTest, PointOnRotatingFrameMovesAsARigidBody)
{
    const double u[3] = {1 / std::sqrt(3.0), 1 / std::sqrt(3.0), 1 / std::sqrt(3.0)};
    axisRotation(Fr1A.Tr2Fr0, u, 0.7);
    const double v0[3] = {12, -1, 0.2}, a0[3] = {0.5, 2, -0.3};
    const double w[3] = {0.1, -0.4, 0.8}, al[3] = {-0.6, 0.3, 1.5};
    for (int i = 0; i < 3; i++) {
        Fr1A.t_0[i] = 10.0 * (i + 1);
        Fr1A.v_0[i] = v0[i];
        Fr1A.a_0[i] = a0[i];
        Fr1A.omega_0[i] = w[i];
        Fr1A.alpha_0[i] = al[i];
    }
    mulT(Fr1A.v_F, Fr1A.Tr2Fr0, v0); // the owner writes the frame-axes velocities
    mulT(Fr1A.omega_F, Fr1A.Tr2Fr0, w);

    const double r[3] = {2.5, -0.8, 0.6};
    tBdySensor s;
    ASSERT_EQ(BdySensor_Init(&s, r, nullptr, "Vhcl.P", "Vehicle_Fr1A"), 0);
    BdySensor_SelectSignals(&s, BdySensor_Sig_Fr0 | BdySensor_Sig_Own);
    nextCycle();
    ASSERT_EQ(BdyFrame_Calc(), 0);
    BdySensor_CalcSpX(&s);

    double r0[3], wr[3], wwr[3], alr[3], v[3], a[3];
    mul(r0, Fr1A.Tr2Fr0, r);
    cross(wr, w, r0);
    cross(wwr, w, wr);
    cross(alr, al, r0);
    for (int i = 0; i < 3; i++) {
        v[i] = v0[i] + wr[i];
        a[i] = a0[i] + alr[i] + wwr[i];
        EXPECT_NEAR(s.Pos_0[i], Fr1A.t_0[i] + r0[i], 1e-12) << i;
        EXPECT_NEAR(s.Vel_0[i], v[i], 1e-12) << i;
        EXPECT_NEAR(s.Acc_0[i], a[i], 1e-12) << i;
    }
    double vB[3], fB[3];
    const double f[3] = {a[0], a[1], a[2] + G};
    mulT(vB, Fr1A.Tr2Fr0, v);
    mulT(fB, Fr1A.Tr2Fr0, f);
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(s.Vel_B[i], vB[i], 1e-12) << i;
        EXPECT_NEAR(s.Acc_B[i], fB[i], 1e-12) << i;
    }
}

// A name that does not fit the record fails the mount, with the message; the frame still counts
// as used.
TEST_F(BdyFrameTest, NameTooLongFailsTheMount)
{
    tBdySensor s;
    const std::string fits(31, 'n'), tooLong(32, 'n');
    EXPECT_EQ(BdySensor_Init(&s, nullptr, nullptr, tooLong.c_str(), "Vehicle_Fr1A"), -1);
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_EQ(Reports[0], "1: Body sensor initialization failed. Sensor name is too long");
    EXPECT_EQ(Fr1A.used, 1);
    Reports.clear();
    EXPECT_EQ(BdySensor_Init(&s, nullptr, nullptr, fits.c_str(), "Vehicle_Fr1A"), 0);
    EXPECT_STREQ(s.name, fits.c_str());
    EXPECT_TRUE(Reports.empty());
}

// The static frame stands still in the world's axes; each traffic object of the run gets its
// frame; a second call (a start that kept the vehicle) registers nothing twice.
TEST_F(BdyFrameTest, StaticAndTrafficFramesForSensors)
{
    TrafficObjects trf;
    const double p[3] = {0, 0, 0};
    trf.Add("A", p, 0, 10);
    trf.Add("B", p, 0, 10);
    ASSERT_EQ(BdySensor_CreateSensorDummyFrames(), 0);
    ASSERT_EQ(BdyFrameCount, 4);
    tBdyFrame *st = BdyFrame_Lookup("Static0_Fr0", 0, 0);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->owned, 1);
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 3; k++) EXPECT_EQ(st->Tr2Fr0[i][k], i == k ? 1.0 : 0.0);
    ASSERT_NE(BdyFrame_Lookup("Traffic0_Fr1", 0, 0), nullptr);
    ASSERT_NE(BdyFrame_Lookup("Traffic1_Fr1", 0, 0), nullptr);
    EXPECT_EQ(BdySensor_CreateSensorDummyFrames(), 0);
    EXPECT_EQ(BdyFrameCount, 4);

    // A point on the static frame reads rest: no velocity, the specific force of gravity.
    tBdySensor s;
    const double r[3] = {3, 4, 5};
    ASSERT_EQ(BdySensor_Init(&s, r, nullptr, "Pole", "Static0_Fr0"), 0);
    BdySensor_SelectSignals(&s, 0);
    nextCycle();
    BdySensor_CalcSpX(&s);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(s.Pos_0[i], r[i]);
        EXPECT_EQ(s.Vel_B[i], 0);
        EXPECT_EQ(s.Acc_B[i], i == 2 ? G : 0);
    }
    EXPECT_TRUE(Reports.empty());
}

// A traffic object's frame follows its object: pose and velocities taken over when a sensor on
// it is computed or the cycle's frame pass runs, gravity and the acceleration distribution
// derived from the pose of this cycle; the angular acceleration is the change of the yaw rate
// over the time passed, also across cycles without update; a frame whose object is gone keeps
// its last motion.
TEST_F(BdyFrameTest, TrafficFrameFollowsItsObject)
{
    TrafficObjects trf;
    const double p[3] = {100, 20, 0.5};
    const int i = trf.Add("Car", p, M_PI / 2, 10); // heading along y
    trf.Pub(i).v_1[0] = 10;
    ASSERT_EQ(BdySensor_CreateSensorDummyFrames(), 0);
    tBdyFrame *f = BdyFrame_Lookup("Traffic0_Fr1", 0, 0);
    ASSERT_NE(f, nullptr);

    // A sensor 4 m ahead of the rear end, turned 90 deg about z to look left.
    const double r[3] = {4, 0, 0}, rot[3] = {0, 0, 90 * 0.017453292};
    tBdySensor s;
    ASSERT_EQ(BdySensor_Init(&s, r, rot, "Trf.Front", "Traffic0_Fr1"), 0);
    BdySensor_SelectSignals(&s, 0);
    trf.Pub(i).omega_0[2] = 0.1;
    SimCore.DeltaT = 0.01;
    nextCycle();
    BdySensor_CalcSpX(&s);
    EXPECT_NEAR(s.Pos_0[0], 100, 1e-12);
    EXPECT_NEAR(s.Pos_0[1], 24, 1e-12);
    EXPECT_NEAR(s.Vel_0[0], -0.4, 1e-12); // w x r of the yaw rate
    EXPECT_NEAR(s.Vel_0[1], 10, 1e-12);
    EXPECT_NEAR(s.Vel_B[0], 0.4, 1e-6); // the yaw rate's sideways speed, along the sensor's x
    EXPECT_NEAR(s.Vel_B[1], -10, 1e-6); // forward is the sensor's -y
    EXPECT_EQ(f->alpha_0[2], 0) << "no earlier yaw rate to differ from";
    EXPECT_EQ(f->Model[2], M_PI / 2) << "the object's angles beside the motion";

    // The yaw rate grows by 0.2 rad/s over two cycles of 10 ms: 10 rad/s^2, which adds
    // alpha x r to the point's acceleration.
    nextCycle();
    trf.Pub(i).omega_0[2] = 0.3;
    nextCycle();
    BdyFrame_Calc();
    BdySensor_CalcSpX(&s);
    EXPECT_NEAR(f->alpha_0[2], 10, 1e-9);
    EXPECT_NEAR(s.Acc_0[0], -10 * 4, 1e-9);        // alpha x r, along -x of Fr0
    EXPECT_NEAR(s.Acc_0[1], -0.3 * 0.3 * 4, 1e-9); // centripetal, towards the origin

    // Rolled by 90 deg: the frame pass of the same cycle already sees gravity along -y.
    const double rolled[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};
    std::memcpy(trf.Pub(i).RotMat, rolled, sizeof rolled);
    nextCycle();
    BdyFrame_Calc();
    EXPECT_NEAR(f->g_F[0], 0, 1e-12);
    EXPECT_NEAR(f->g_F[1], -G, 1e-12);
    EXPECT_NEAR(f->g_F[2], 0, 1e-12);

    // Gone: the frame keeps where the object was.
    trf.Pub(i).TrfId = -1;
    trf.Pub(i).t_0[0] = 500;
    nextCycle();
    BdySensor_CalcSpX(&s);
    EXPECT_EQ(f->t_0[0], 100);
    EXPECT_NEAR(s.Pos_0[0], 104, 1e-12);
}

// Model-frame tables: a plain one, and one with a header whose list holds one further table
// after the header's own slot. Each entry is collected once, found by name in its table, and
// registered with its own record; registering again reports the duplicates.
TEST_F(BdyFrameTest, ModelFrameTables)
{
    static tMdlBdyFrame plain[] = {{"Vehicle_FrA", {}}, {"Vehicle_FrB", {}}, {nullptr, {}}};
    static tMdlBdyFrame further[] = {{"Vehicle_FrD", {}}, {nullptr, {}}};
    static tMdlBdyFrame placeholder[] = {{nullptr, {}}};
    static tMdlBdyFrame *list[] = {placeholder, further, nullptr};
    static tMdlBdyFrame header[] = {{(const char *)MdlBdyFrame_Magic1, {}},
                                    {(const char *)MdlBdyFrame_Magic2, {}},
                                    {(const char *)list, {}},
                                    {"Vehicle_FrC", {}},
                                    {nullptr, {}}};
    MdlBdyFrame_Add(plain);
    MdlBdyFrame_Add(header);
    MdlBdyFrame_Add(plain);
    ASSERT_EQ(nMdlBdyFrames, 4);
    EXPECT_EQ(list[0], &header[3]) << "the header's own slot";
    EXPECT_EQ(MdlBdyFrame_Lookup(header, "Vehicle_FrD"), &further[0].Frame);
    EXPECT_EQ(MdlBdyFrame_Lookup(header, "Vehicle_FrC"), &header[3].Frame);
    EXPECT_EQ(MdlBdyFrame_Lookup(plain, "Vehicle_FrC"), nullptr);

    ASSERT_EQ(MdlBdyFrame_RegisterAll(), 0);
    EXPECT_EQ(BdyFrameCount, 5);
    EXPECT_EQ(BdyFrame_Lookup("Vehicle_FrD", 0, 0), &further[0].Frame);
    EXPECT_EQ(further[0].Frame.owned, 0);
    EXPECT_EQ(MdlBdyFrame_RegisterAll(), 1);
    EXPECT_EQ(Reports.size(), 4u);

    // A header whose list is empty at its first slot: its own entries only, nothing read
    // beyond the list's end, the list left alone.
    static tMdlBdyFrame *empty[] = {nullptr};
    static tMdlBdyFrame lone[] = {{(const char *)MdlBdyFrame_Magic1, {}},
                                  {(const char *)MdlBdyFrame_Magic2, {}},
                                  {(const char *)empty, {}},
                                  {"Vehicle_FrE", {}},
                                  {nullptr, {}}};
    MdlBdyFrame_Add(lone);
    EXPECT_EQ(nMdlBdyFrames, 5);
    EXPECT_EQ(empty[0], nullptr);
    EXPECT_EQ(MdlBdyFrame_Lookup(lone, "Vehicle_FrE"), &lone[3].Frame);

    BdyFrame_CleanUp();
    EXPECT_EQ(nMdlBdyFrames, 0);
    EXPECT_EQ(MdlBdyFrames, nullptr);
}

// Reading from data sets: a trailer's mounts and names carry its prefix; a rigid cab sends the
// sensor to the body frame with a warning; a long name is cut.
TEST_F(BdyFrameTest, SensorsOfTrailerAndVehicleDataSets)
{
    tBdyFrame tr1{}, tr2{};
    ASSERT_NE(BdyFrame_Register("Trailer_Fr1A", &tr1), nullptr);
    ASSERT_NE(BdyFrame_Register("Trailer2_Fr1A", &tr2), nullptr);
    tInfo *veh = InfoNew(), *t1 = InfoNew(), *t2 = InfoNew();
    SimCore.TrailerInf[0] = t1;
    SimCore.TrailerInf[1] = t2;
    SimCore.TrailerCount = 2;
    for (tInfo *inf : {veh, t1, t2}) {
        InfoSetStr(inf, "RefPointInputSystem", "1 0 0");
        InfoSetStr(inf, "S.name", "Radar");
        InfoSetStr(inf, "S.pos", "3 0 1");
    }
    InfoSetStr(t1, "S.Mounting", "Trailer_Fr1A");
    tBdySensor s;
    ASSERT_EQ(iGetNamedBdySensor(t1, "S", &s), 0);
    EXPECT_EQ(s.frame, &tr1);
    EXPECT_STREQ(s.name, "Tr.Radar");
    EXPECT_EQ(s.MountPos[0], 2);
    ASSERT_EQ(iGetNamedBdySensor(t2, "S", &s), 0); // default mount: the trailer's body
    EXPECT_EQ(s.frame, &tr2);
    EXPECT_STREQ(s.name, "Tr2.Radar");
    EXPECT_TRUE(Reports.empty());

    InfoSetStr(veh, "S.Mounting", "FrCab");
    InfoSetStr(veh, "Cab.Kind", "Rigid");
    InfoSetStr(veh, "Cab.Joint.pos", "2 0 0");
    ASSERT_EQ(iGetNamedBdySensor(veh, "S", &s), 0);
    EXPECT_EQ(s.frame, &Fr1A);
    EXPECT_EQ(s.MountPos[0], 2) << "against the input system's reference point";
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_EQ(Reports[0], "1: Mount frame 'Vehicle_FrCab' is not available for 'Cab.Kind = "
                          "Rigid'. 'Vehicle_Fr1A' will be used instead. All parameters provided "
                          "for 'Vehicle_FrCab' will be ignored., key 'S.Mounting', file ''");

    const std::string name31(31, 'x');
    InfoSetStr(veh, "S.name", name31.c_str());
    ASSERT_EQ(iGetNamedBdySensor(veh, "S", &s), 0);
    EXPECT_EQ(std::string(s.name), "Vhcl." + name31.substr(0, 25));
    BdyFrame_Unregister(&tr1);
    BdyFrame_Unregister(&tr2);
    InfoDelete(veh);
    InfoDelete(t1);
    InfoDelete(t2);
}

// A mounting that is no number is refused by its key, and the body sensor is cleared; a frame
// that is not registered is named by the key that chose it: the vehicle's body frame is used,
// or without that the mounting fails.
TEST_F(BdyFrameTest, BadMountingsAreNamedByTheirKeys)
{
    tInfo *veh = InfoNew();
    InfoSetStr(veh, "S.name", "Radar");
    const std::string fail = "1: Can't get parameters for body sensor 'S'";
    struct {
        const char *key, *value;
        int result;
        std::vector<std::string> reports;
    } cases[] = {
        {"S.pos", "3 nan 1", -1,
         {"1: Value '3 nan 1' holds a number that is not finite, key 'S.pos', file ''", fail}},
        {"S.rot", "0 0 inf", -1,
         {"1: Value '0 0 inf' holds a number that is not finite, key 'S.rot', file ''", fail}},
        {"RefPointInputSystem", "-inf 0 0", -1,
         {"1: Value '-inf 0 0' holds a number that is not finite, key 'RefPointInputSystem', "
          "file ''",
          fail}},
        {"S.Mounting", "Fr9", 0,
         {"1: Body frame 'Fr9' not found, 'Vehicle_Fr1A' used instead, key 'S.Mounting', file "
          "''"}},
        {"S.MountingOverwrite", "Nowhere", 0,
         {"1: Body frame 'Nowhere' not found, 'Vehicle_Fr1A' used instead, key "
          "'S.MountingOverwrite', file ''"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        InfoSetStr(veh, "S.pos", "3 0 1");
        InfoSetStr(veh, "S.rot", "0 0 0");
        InfoSetStr(veh, "RefPointInputSystem", "0 0 0");
        InfoDelKey(veh, "S.Mounting");
        InfoDelKey(veh, "S.MountingOverwrite");
        InfoSetStr(veh, c.key, c.value);
        Reports.clear();
        tBdySensor s;
        EXPECT_EQ(iGetNamedBdySensor(veh, "S", &s), c.result);
        EXPECT_EQ(Reports, c.reports);
        if (c.result == 0) {
            EXPECT_EQ(s.frame, &Fr1A);
        } else {
            EXPECT_EQ(s.frame, nullptr);
        }
    }
    // Without the vehicle's body frame an unknown frame fails the mounting.
    BdyFrame_Unregister(&Fr1A);
    InfoDelKey(veh, "S.MountingOverwrite");
    InfoSetStr(veh, "S.Mounting", "Fr9");
    Reports.clear();
    tBdySensor s;
    EXPECT_EQ(iGetNamedBdySensor(veh, "S", &s), -1);
    EXPECT_EQ(Reports, (std::vector<std::string>{
                           "1: Body frame 'Fr9' not found, key 'S.Mounting', file ''", fail}));
    InfoDelete(veh);
}

} // namespace

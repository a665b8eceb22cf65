// Vehicle configuration: defaults, the reader of a small data set (axles, wheels, twin tires,
// dimensions) and its refusals, the power-train part, and the geometry, wheel and instrument
// messages decoded here with a big-endian reader of their own.
#include "core/rt/InfoUtils.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "vehicle/Vehicle.h"

#include "tests/common/TestRoad_TestUtil.h"
#include "tests/vehicle/Vehicle_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ---- independent big-endian reader ----

unsigned be16(const std::vector<uint8_t> &m, int at)
{
    // The shift binds tighter than the or, so bytes 0x01 0x2C give 256 + 44 = 300. Access through
    // at() makes a message that is too short throw instead of reading past its end.
    return unsigned(m.at(at)) << 8 | m.at(at + 1);
}
// Builds the bit pattern by arithmetic, first byte highest, so the result does not depend on the
// byte order of the host. The bytes 3F 80 00 00 become 0x3F800000, which is 1.0f.
float beFloat(const std::vector<uint8_t> &m, int at)
{
    uint32_t u = 0;
    for (int i = 0; i < 4; i++) u = u << 8 | m.at(at + i);
    float f;
    // Copying the bits is the defined way to view an integer as a float; a pointer cast would
    // break the aliasing rules.
    std::memcpy(&f, &u, 4);
    return f;
}

// One captured message. The bytes are held as a copy, so a test can decode them after the sender's
// buffer has been reused or has gone.
struct Sent {
    int channel; // 1 animation, 5 instruments
    int id;
    std::vector<uint8_t> data;
};
// Filled by the two callbacks below in the order of sending, which the tests rely on when they
// index it. A test that sends a second time has to clear it first.
std::vector<Sent> Msgs;
// Stands in for the animation channel: it records id and payload under channel 1 and returns 0 to
// the sender.
int anim(int id, const void *data, int len)
{
    auto p = static_cast<const uint8_t *>(data);
    Msgs.push_back({1, id, std::vector<uint8_t>(p, p + len)});
    return 0;
}
// The same capture for the instrument channel. The channel number is what tells the two apart
// later, since both append to the same list.
int instr(int id, const void *data, int len)
{
    auto p = static_cast<const uint8_t *>(data);
    Msgs.push_back({5, id, std::vector<uint8_t>(p, p + len)});
    return 0;
}

// A small truck: three axles, twin tires on both rear axles, reference point 0.1 m ahead.
class VehicleCfgTest : public VehicleFixture {
  protected:
    // Puts known globals in place around each test. The keys are only stored in the handle here; a
    // test that does not call the reader itself works on the defaults loaded by
    // Vehicle_InitVhclCfg.
    void SetUp() override
    {
        VehicleFixture::SetUp();
        // These globals outlive a test, so their values are kept for TearDown before anything is
        // overwritten.
        savedAnim = Vehicle_Anim;
        savedEnv = Vehicle_Env;
        savedStart = DrivMan.Start;
        savedRearAxles = RearAxles4Movie;
        Vehicle_Anim = {anim, instr, nullptr};
        Vehicle_Env = {};
        Msgs.clear();
        Vehicle_InitVhclCfg(VhclClass_Truck);
        // Positions are written as in a data file, before the reference point is subtracted. With
        // 0.1 in x, the reader turns 4.1 into 4.0 for FL and -0.2 into -0.3 for RL2. Inertia is
        // given for RL and a radius for RL2 alone, so the other wheels show the defaults.
        const char *const keys[][2] = {
            {"RefPointInputSystem", "0.1 0 0"},
            {"VehicleModel", "Vhcl_3Axle"},
            {"Wheel.fl.pos", "4.1 0.9 0.5"},
            {"Wheel.fr.pos", "4.1 -0.9 0.5"},
            {"Wheel.rl.pos", "1.1 0.8 0.5"},
            {"Wheel.rr.pos", "1.1 -0.8 0.5"},
            {"Wheel.rl2.pos", "-0.2 0.8 0.5"},
            {"Wheel.rr2.pos", "-0.2 -0.8 0.5"},
            {"Wheel.rl.I", "1 7 1"},
            {"Wheel.rl2.NomRadius", "0.5"},
            {"Hitch.pos", "-1.9 0 0.8"},
            {"Body.pos", "2.1 0.1 1.0"},
            {"Body.mass", "9000"},
            {"Body.I", "5000 30000 32000"},
        };
        for (const auto &k : keys) InfoSetStr(inf, k[0], k[1]);
    }
    // Undoes SetUp in reverse, with the base fixture last. The axle count and model id are not
    // saved values but are put to 0, so a data set read by one test does not reach the next.
    void TearDown() override
    {
        Vehicle_Anim = savedAnim;
        Vehicle_Env = savedEnv;
        DrivMan.Start = savedStart;
        RearAxles4Movie = savedRearAxles;
        Vehicle_nAxle = 0;
        VehicleModelId = 0;
        Msgs.clear();
        VehicleFixture::TearDown();
    }
    tVehicleAnim savedAnim{};
    tVehicleEnv savedEnv{};
    tDrivManStart savedStart{};
    int savedRearAxles = 0;
};

TEST_F(VehicleCfgTest, DefaultsPutTheLeftWheelsAndCornerOnTheLeft)
{
    const tVhclCfg &c = Vehicle.Cfg;
    EXPECT_EQ(c.nWheels, 4);
    EXPECT_EQ(c.PTPresent, 1);
    EXPECT_DOUBLE_EQ(c.Wheel[0].pos[1], 0.75);  // FL, y to the left
    EXPECT_DOUBLE_EQ(c.Wheel[1].pos[1], -0.75); // FR
    // The box is stored as two corners: indices 0 to 2 are rear x, left y and lower z, indices 3
    // to 5 are front x, right y and upper z. Left is positive y.
    EXPECT_DOUBLE_EQ(c.OuterSkin[1], c.SkinLeft);
    EXPECT_DOUBLE_EQ(c.OuterSkin[4], c.SkinRight);
    // Gear ratios are indexed by gear number, so first gear is at 1. Reverse ratios carry a
    // negative sign.
    EXPECT_DOUBLE_EQ(c.iFGear[1], 3.4);
    EXPECT_DOUBLE_EQ(c.iBGear[1], -4.0);
    // vMax is held in m/s; the factor 3.6 brings it to km/h.
    EXPECT_NEAR(c.vMax * 3.6, 260, 1e-9);
    EXPECT_NEAR(c.rotv_Idle, 83.775804, 1e-6);
}

TEST_F(VehicleCfgTest, SmallDataSetGivesAxlesWheelsAndDimensions)
{
    ASSERT_EQ(Vehicle_GetVhclCfg(inf, VhclClass_Truck), 0);
    const tVhclCfg &c = Vehicle.Cfg;
    // Three axles and six wheels go with the value 1 here, so this variable must not be read as
    // the number of axles.
    EXPECT_EQ(Vehicle_nAxle, 1);
    EXPECT_EQ(c.nWheels, 6);
    // -0.2 as written minus the reference point's 0.1.
    EXPECT_DOUBLE_EQ(c.Wheel[4].pos[0], -0.3); // RL2 relative to the reference point
    EXPECT_DOUBLE_EQ(c.Wheel[0].pos[0], 4.0);
    // Of the three inertia values the middle one, about the wheel's y axis, is kept. Index 2 is
    // RL; RR at index 3 has no key and falls back to its default.
    EXPECT_DOUBLE_EQ(c.WheelI[2], 7); // second value of "Wheel.rl.I"
    EXPECT_DOUBLE_EQ(c.WheelI[3], 1); // default 0.5 1 0.5
    EXPECT_DOUBLE_EQ(c.HitchPos[0], -2.0);
    // Outer box: 1.0 m behind RL2, 1.2 m before FL, 0.12 m beyond the outer wheel centres.
    const double skin[6] = {-1.3, 1.02, 0.45, 5.2, -1.02, 1.7};
    // In numbers: rear -0.3 - 1.0 = -1.3, front 4.0 + 1.2 = 5.2, left 0.9 + 0.12 = 1.02. The front
    // wheels set the width because they stand further out than the rear ones at 0.8.
    for (int i = 0; i < 6; i++) EXPECT_NEAR(c.OuterSkin[i], skin[i], 1e-12) << i;
    EXPECT_DOUBLE_EQ(c.Body.pos[0], 2.0);
    EXPECT_DOUBLE_EQ(c.Msg.BodyPos[1], 0.1);
    EXPECT_DOUBLE_EQ(c.Mass, 9000);
    EXPECT_DOUBLE_EQ(c.I[4], 30000);
    EXPECT_DOUBLE_EQ(c.Msg.BodyIyy, 30000);
    // The mean over the three axles, each track being the distance between left and right wheel:
    // 5.0 / 3, about 1.667.
    EXPECT_NEAR(c.TrackWidth, (1.8 + 1.6 + 1.6) / 3, 1e-12);
    // The distance is taken in the plane, from (4.0, 0.9) to (1.0, 0.8), so the differing tracks
    // make it slightly longer than 3.0.
    EXPECT_NEAR(c.WheelBase, std::hypot(3.0, 0.1), 1e-12); // FL to RL, tracks differ
    EXPECT_NEAR(c.OverhangFront, 1.2, 1e-12);
    EXPECT_NEAR(c.OverhangRear, 1.0, 1e-12); // behind the last rear axle, RL2
    // Both agree with wheel x minus body x, the body being at 2.0: FL gives 4.0 - 2.0 = 2.0 and RL
    // gives 1.0 - 2.0 = -1.0. The rear value is therefore negative.
    EXPECT_NEAR(c.lFront, 2.0, 1e-12);
    EXPECT_NEAR(c.lr, -1.0, 1e-12);
    // Measured from the body's y of 0.1 rather than from the centre line: 1.02 - 0.1 = 0.92.
    EXPECT_NEAR(c.SkinLeft, 0.92, 1e-12);
    // Five wheels keep the default radius 0.31 and RL2 has 0.5, so the mean is 2.05 / 6, about
    // 0.342.
    EXPECT_NEAR(c.WhlRadius, (5 * 0.31 + 0.5) / 6, 1e-12);
    // The streamed part is evaluated only when the check fails, so Reports[0] is not touched while
    // the list is empty.
    EXPECT_TRUE(Reports.empty()) << Reports[0];
}

TEST_F(VehicleCfgTest, BadKeysAreRefusedNamingTheKey)
{
    struct {
        const char *key, *value, *report;
        // Expected return value: -1 where the reader refuses the data set, 0 where it reports the
        // value, replaces it by a default and goes on.
        int rv;
    } const cases[] = {
        // each names the value as written, the key and the file
        {"Wheel.rr2.pos", "1 2",
         "1: Get VehicleCfg parameters: reading wheel rr2 position failed ('1 2'), key "
         "'Wheel.rr2.pos', file ''",
         -1},
        {"Wheel.fl.pos", "1 2 x",
         "1: Get VehicleCfg parameters: reading wheel fl position failed ('1 2 x'), key "
         "'Wheel.fl.pos', file ''",
         -1},
        {"Hitch.pos", "",
         "1: Get VehicleCfg parameters: reading hitch position failed, key 'Hitch.pos', file ''",
         -1},
        {"Vehicle.OuterSkin", "1 2 3 4 5",
         "1: Get VehicleCfg parameters: reading outerskin failed ('1 2 3 4 5'), key "
         "'Vehicle.OuterSkin', file ''",
         -1},
        {"Body.pos", "1 2 3 4",
         "1: Get VehicleCfg parameters: reading body position failed ('1 2 3 4'), key 'Body.pos', "
         "file ''",
         -1},
        {"Body.I", "nan 1 1",
         "1: Get VehicleCfg parameters: reading body inertia failed ('nan 1 1'), key 'Body.I', "
         "file ''",
         -1},
        {"RefPointInputSystem", "1 2",
         "1: Get VehicleCfg parameters: reading 'RefPointInputSystem' failed ('1 2'), file ''", -1},
        {"Wheel.fr.I", "1 2",
         "1: Get VehicleCfg parameters: reading 'Wheel.fr.I' failed ('1 2'), "
         "file ''",
         -1},
        {"Wheel.rr.NomWidth", "-0.2",
         "1: Get VehicleCfg parameters: 'Wheel.rr.NomWidth' must be a positive number, 0.18 used, file ''",
         0},
    };
    for (const auto &c : cases) {
        // A new handle per case keeps one bad value from carrying over into the next case, and
        // leaves the fixture's own handle valid for the check after the loop.
        tInfo *bad = InfoNew();
        for (const char *k : {"RefPointInputSystem", "VehicleModel", "Wheel.fl.pos", "Wheel.fr.pos",
                              "Wheel.rl.pos", "Wheel.rr.pos", "Wheel.rl2.pos", "Wheel.rr2.pos",
                              "Hitch.pos", "Body.pos", "Body.mass", "Body.I"})
            InfoSetStr(bad, k, iGetStrOpt(inf, k, ""));
        // Has to follow the copying, which would otherwise put the good value back over the bad
        // one.
        InfoSetStr(bad, c.key, c.value);
        Reports.clear();
        EXPECT_EQ(Vehicle_GetVhclCfg(bad, VhclClass_Truck), c.rv) << c.key;
        ASSERT_FALSE(Reports.empty()) << c.key;
        // The first report is the one compared; the check does not limit how many follow.
        EXPECT_EQ(Reports[0], c.report);
        InfoDelete(bad);
    }
    Reports.clear();
    // The data set is intact here, so the refusal comes from the vehicle class alone.
    EXPECT_EQ(Vehicle_GetVhclCfg(inf, VhclClass_MCycle), -1);
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_EQ(Reports[0], "1: Get VehicleCfg parameters: unsupported vehicle class");
    Reports.clear();
}

TEST_F(VehicleCfgTest, FrontOfTheSkinBehindTheFrontAxleWarnsAndGivesNoOverhang)
{
    // The front face at x = 3.5 lies behind the front wheels at 4.1, which would make the overhang
    // negative. The reader warns, sets it to 0 and still returns 0.
    InfoSetStr(inf, "Vehicle.OuterSkin", "-1 1 0 3.5 -1 2");
    ASSERT_EQ(Vehicle_GetVhclCfg(inf, VhclClass_Truck), 0);
    EXPECT_EQ(Vehicle.Cfg.OverhangFront, 0);
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_NE(Reports[0].find("outerskin front upper point is smaller"), std::string::npos);
    Reports.clear();
}

TEST_F(VehicleCfgTest, PowerTrainPartGearsAndStartSpeeds)
{
    InfoSetStr(inf, "PowerTrain.PTKind", "HEV_PowerSplit");
    InfoSetStr(inf, "PowerTrain.Gearbox.0.iForwardGears", "4 2 1");
    InfoSetStr(inf, "PowerTrain.DL.iDiff", "3");
    InfoSetStr(inf, "PowerTrain.Control.Velocity_max", "200");
    // Set before the call because the reader also derives the start speeds of wheels, drive line
    // and engine from the start velocity and gear.
    DrivMan.Start.Velocity = 20;
    DrivMan.Start.GearNo = 0;
    ASSERT_EQ(Vehicle_GetVhclCfg_PT(inf), 0);
    const tVhclCfg &c = Vehicle.Cfg;
    EXPECT_EQ(c.PTKind, 5);
    EXPECT_EQ(c.GearBoxKind, 1);
    EXPECT_EQ(c.nFGears, 3);
    EXPECT_EQ(c.nBGears, 1); // no backward list: the default stays
    EXPECT_DOUBLE_EQ(c.iFGear[3], 1);
    // The slot after the last gear reads 0, so no ratio of a longer default list shows through
    // behind the three that were given.
    EXPECT_DOUBLE_EQ(c.iFGear[4], 0);
    EXPECT_DOUBLE_EQ(c.WheelRotv0[1], 20 / 0.31);
    // Wheel speed times the differential ratio: 20 / 0.31 is about 64.5 rad/s, times 3 about 193.5
    // rad/s.
    EXPECT_DOUBLE_EQ(c.DriveOutRotv0, 3 * 20 / 0.31);
    EXPECT_DOUBLE_EQ(c.EngineRotv0, c.rotv_Idle); // gear 0

    // A list of 43 ratios is more than the reader accepts; it refuses the list with -1 instead of
    // cutting it short.
    std::string many;
    for (int i = 0; i < 43; i++) many += "1 ";
    InfoSetStr(inf, "PowerTrain.Gearbox.0.iForwardGears", many.c_str());
    EXPECT_EQ(Vehicle_GetVhclCfg_PT(inf), -1);
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_EQ(Reports[0], "1: Get VehicleCfg parameters: Invalid number of forward gears, key "
              "'PowerTrain.Gearbox.0.iForwardGears', file ''");
    Reports.clear();

    // The overlong gear list is still in the handle, yet the call succeeds: with a CVT the list
    // has no effect and both gear counts become 0.
    InfoSetStr(inf, "PowerTrain.Gearbox.0.GBKind", "CVT");
    EXPECT_EQ(Vehicle_GetVhclCfg_PT(inf), 0);
    EXPECT_EQ(c.GearBoxKind, 0);
    EXPECT_EQ(c.nFGears, 0);
    EXPECT_EQ(c.nBGears, 0);
}

TEST_F(VehicleCfgTest, GeometryAndWheelMessagesOfAThreeAxleTruck)
{
    ASSERT_EQ(Vehicle_GetVhclCfg(inf, VhclClass_Truck), 0);
    tVhclCfg &c = Vehicle.Cfg;
    // Written straight into the configuration after reading, so the wheel message must take these
    // values from there and not from the data set. Distinct values on RL2 and RR2 reveal a mix-up
    // of wheels or fields.
    c.Wheel[4].TwinWidth = 0.3;
    c.Wheel[5].Offset1 = -0.1, c.Wheel[5].Offset2 = 0.1;
    c.FlexBody = 1;
    const int savedClass = SimCore.VhclClass;
    SimCore.VhclClass = VhclClass_Truck;
    ASSERT_EQ(Vehicle_CreateVhclMsgFromCfg(VhclClass_Truck), 0);
    SimCore.VhclClass = savedClass;
    // One call sends two messages, geometry first and wheels second.
    ASSERT_EQ(Msgs.size(), 2u);

    const auto &g = Msgs[0].data;
    EXPECT_EQ(Msgs[0].id, 11);
    ASSERT_EQ(g.size(), 216u);
    // The message id is repeated in the first two bytes of the payload.
    EXPECT_EQ(be16(g, 0), 11u);
    EXPECT_EQ(g[2], 6);
    EXPECT_EQ(g[3], 1);
    EXPECT_EQ(g[5], 4); // truck
    const float skin[6] = {-1.3f, 1.02f, 0.45f, 5.2f, -1.02f, 1.7f};
    for (int i = 0; i < 6; i++) EXPECT_FLOAT_EQ(beFloat(g, 8 + 4 * i), skin[i]);
    EXPECT_FLOAT_EQ(beFloat(g, 44), 2.0f);
    EXPECT_FLOAT_EQ(beFloat(g, 56), 9000.0f);
    EXPECT_FLOAT_EQ(beFloat(g, 60), 30000.0f);
    EXPECT_FLOAT_EQ(beFloat(g, 64), -2.0f);
    // Wheel positions start at byte 76 with three floats, 12 bytes, per slot. Slot 4 begins at
    // 124, and y of slot 5 is at 76 + 60 + 4 = 140.
    EXPECT_FLOAT_EQ(beFloat(g, 76 + 12 * 4), -0.3f); // slot 4: RL2
    EXPECT_FLOAT_EQ(beFloat(g, 76 + 12 * 5 + 4), -0.8f);
    EXPECT_FLOAT_EQ(beFloat(g, 76 + 12 * 6), 0.0f); // no seventh wheel
    // The hitch position fills the last 12 bytes, 204 to 215, of the 216.
    EXPECT_FLOAT_EQ(beFloat(g, 204), -2.0f);
    EXPECT_FLOAT_EQ(beFloat(g, 212), 0.8f);

    const auto &w = Msgs[1].data;
    EXPECT_EQ(Msgs[1].id, 15);
    // A header of 8 bytes and 32 bytes for each of the six wheels: 8 + 192 = 200. Unlike the
    // geometry message, the length depends on the number of wheels shown.
    ASSERT_EQ(w.size(), 200u);
    EXPECT_EQ(be16(w, 0), 15u);
    EXPECT_EQ(w[2], 6);
    for (int k = 0; k < 6; k++) {
        EXPECT_EQ(w[8 + 32 * k], k);
        // The second byte of a wheel record is its side, 1 for left and -1 for right. It is stored
        // unsigned, so -1 arrives as 255 and needs the cast.
        EXPECT_EQ(int8_t(w[9 + 32 * k]), k % 2 == 0 ? 1 : -1);
    }
    // The floats of record k begin at 12 + 32 * k, after the 8-byte header and 4 bytes of the
    // record. For RL2 that is 140, with the twin width 20 bytes further on.
    EXPECT_FLOAT_EQ(beFloat(w, 12 + 32 * 4), 0.5f);      // RL2 NomRadius
    EXPECT_FLOAT_EQ(beFloat(w, 12 + 32 * 4 + 20), 0.3f); // its TwinWidth
    EXPECT_FLOAT_EQ(beFloat(w, 12 + 32 * 5 + 8), -0.1f); // RR2 Offset1
    EXPECT_FLOAT_EQ(beFloat(w, 12 + 32 * 5 + 24), 10000.0f);
}

TEST_F(VehicleCfgTest, FiveAxlesShowEightWheelsWithTheRemappedRearAxle)
{
    tVhclCfg &c = Vehicle.Cfg;
    c.nWheels = 10;
    // Each wheel gets an x that names its index, so a decoded position tells which wheel record
    // was placed in a slot.
    for (int k = 0; k < 10; k++) c.Wheel[k].pos[0] = 10 + k;
    RearAxles4Movie = 13;
    ASSERT_EQ(Vehicle_CreateVhclMsgFromCfg(VhclClass_Truck), 0);
    ASSERT_EQ(Msgs.size(), 2u);
    const auto &g = Msgs[0].data;
    EXPECT_EQ(g[2], 8);
    // Ten wheels do not fit the eight slots. Under this remapping wheels 8 and 9 take slots 4 and
    // 5, and wheels 4 and 5 are not shown at all.
    const float shown[8] = {10, 11, 12, 13, 18, 19, 16, 17}; // slots 4, 5 carry RL3, RR3
    for (int s = 0; s < 8; s++) EXPECT_FLOAT_EQ(beFloat(g, 76 + 12 * s), shown[s]) << s;
    EXPECT_EQ(Msgs[1].data.size(), 8u + 32 * 8);
    EXPECT_EQ(Msgs[1].data[2], 8);

    Msgs.clear();
    // An unsupported class is refused before anything is sent, hence the empty list.
    EXPECT_EQ(Vehicle_CreateVhclMsgFromCfg(VhclClass_Trailer), -1);
    EXPECT_TRUE(Msgs.empty());
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_EQ(Reports[0], "1: Vehicle Message: unsupported vehicle class");
    Reports.clear();
}

TEST_F(VehicleCfgTest, InstrumentMessageOnBothChannels)
{
    tVhclCfg &c = Vehicle.Cfg;
    // Stored in m/s but sent in km/h: 200 * 1.05 gives the 210 expected below.
    c.vMax = 200 / 3.6;
    c.ESP = 1;
    c.PTKind = 8;
    c.nBGears = 2;
    InfoSetStr(inf, "Instruments.Engine_rotv_Max", "6000");
    EXPECT_EQ(Vehicle_CreateInstrMsg(inf), 0);
    ASSERT_EQ(Msgs.size(), 2u);
    EXPECT_EQ(Msgs[0].channel, 5);
    EXPECT_EQ(Msgs[0].id, 0);
    EXPECT_EQ(Msgs[1].channel, 1);
    EXPECT_EQ(Msgs[1].id, 22);
    // Both channels must carry the same 20 bytes apart from the id at the start, which is 0 for
    // the instruments and 22 for the animation.
    for (const Sent &s : Msgs) {
        const auto &m = s.data;
        ASSERT_EQ(m.size(), 20u);
        EXPECT_EQ(be16(m, 0), s.channel == 5 ? 0u : 22u);
        EXPECT_EQ(m[2], 0);
        EXPECT_EQ(m[3], 1);
        EXPECT_EQ(be16(m, 4), 5u);
        // The 2 here and the 8 at byte 16 match nBGears and PTKind as set above.
        EXPECT_EQ(be16(m, 6), 2u);
        EXPECT_FLOAT_EQ(beFloat(m, 8), 6000.0f);
        EXPECT_FLOAT_EQ(beFloat(m, 12), 210.0f); // 200 km/h with 5 % headroom
        EXPECT_EQ(be16(m, 16), 8u);
        EXPECT_EQ(be16(m, 18), 1u);
    }
}

TEST_F(VehicleCfgTest, QuantitiesCarryTheirUnits)
{
    // The wheel count must be set before the declaration, since the cases below look up wheels as
    // far as RL4 and RR4.
    Vehicle.Cfg.nWheels = 12;
    VehicleStruct_DeclQuants();
    struct {
        const char *name, *unit;
    } const cases[] = {
        {"Vhcl.sRoad", "m"},        {"Vhcl.v", "m/s"},
        {"Vhcl.PoI.ax_1", "m/s^2"}, {"Vhcl.YawRate", "rad/s"},
        {"Vhcl.Steer.Trq", "Nm"},   {"Vhcl.Wind.vy", "m/s"},
        {"Vhcl.Hitch.z", "m"},      {"Vhcl.Engine.rotv", "rad/s"},
        {"Vhcl.GearNo", ""},        {"Vhcl.RL4.tx", "m"},
        {"Vhcl.FL2.rz", "rad"},     {"Vhcl.RR3.FzTwin", "N"},
        {"Vhcl.RL.LongSlip", ""},   {"Vhcl.FR.Trq_Brake", "Nm"},
        {"Vhcl.RR4.rotv", "rad/s"},
    };
    for (const auto &c : cases) {
        tDDictEntry *e = DDictGetEntry(c.name);
        // Stops the test on a missing name, because the next line dereferences the entry.
        ASSERT_NE(e, nullptr) << c.name;
        EXPECT_STREQ(e->Unit, c.unit) << c.name;
    }
    // RR3 has a twin-tire force in the list above, whereas the front wheel FL2 gets no such
    // quantity.
    EXPECT_EQ(DDictGetEntry("Vhcl.FL2.FzTwin"), nullptr);
}

TEST_F(VehicleCfgTest, RemappedRearAxlesShowTheOtherRecordUnderTheirName)
{
    Vehicle.Cfg.nWheels = 10;
    RearAxles4Movie = 13;
    VehicleStruct_DeclQuants();
    // Addresses are compared, not values: the name RL2 is bound to wheel record 8 and RL3 to
    // record 4, so the two have changed places. The remapping has to be set before the quantities
    // are declared.
    EXPECT_EQ(DDictGetVar("Vhcl.RL2.rotv", nullptr, nullptr, nullptr), &Vehicle.Wheel[8]->rotv);
    EXPECT_EQ(DDictGetVar("Vhcl.RL3.rotv", nullptr, nullptr, nullptr), &Vehicle.Wheel[4]->rotv);
}

TEST_F(VehicleCfgTest, StartSpeedsFromTheStartVelocityAndGear)
{
    // Engine speed is wheel speed times differential and gear ratio: 10 / 0.31 * 4.0 * 3.4 is
    // about 438.7 rad/s. At 200 m/s the same product would be about 8774, so the limit of about
    // 837.8 applies. 0.5 m/s is 1.8 km/h and stays under the threshold.
    struct {
        double v;
        int gear;
        double engine; // expected EngineRotv0, < 0: the idle speed
    } const cases[] = {
        {0.5, 1, 0},                    // at most 2 km/h: no engine start speed
        {20, 0, -1},                    // neutral: idle
        {10, 1, 10 / 0.31 * 4.0 * 3.4}, // first gear, default ratios
        {-5, -1, 5 / 0.31 * 4.0 * 4.0}, // reverse, |ratio|
        {200, 1, 8000 * 0.104719755},   // limited to the maximum
    };
    for (const auto &c : cases) {
        // Fresh defaults in each pass; start speeds already present are kept by the update, so
        // those of the previous case would otherwise remain.
        Vehicle_InitVhclCfg(VhclClass_Car);
        Vehicle.Cfg.WheelRotv0[1] = 7; // a given start speed stays
        DrivMan.Start.Velocity = c.v;
        DrivMan.Start.GearNo = c.gear;
        EXPECT_EQ(VehicleStruct_Cfg_Update(), 0);
        const tVhclCfg &cfg = Vehicle.Cfg;
        EXPECT_NEAR(cfg.EngineRotv0, c.engine < 0 ? cfg.rotv_Idle : c.engine, 1e-9) << c.v;
        // The sign of the velocity is kept for the wheels, so -5 gives about -16.1 rad/s, while
        // the engine speed expected for reverse is positive.
        EXPECT_DOUBLE_EQ(cfg.WheelRotv0[0], c.v / 0.31) << c.v;
        EXPECT_DOUBLE_EQ(cfg.WheelRotv0[1], 7);
        EXPECT_DOUBLE_EQ(cfg.WheelRotv0[4], 0); // beyond the wheels of the vehicle
    }
}

TEST_F(VehicleCfgTest, DefaultsAreLeftAloneForMotorcyclesTrailersAndReconfiguration)
{
    // Marker values that differ from the defaults 1000 and 0, so any overwriting shows.
    Vehicle.Cfg.Mass = 1234;
    Vehicle_nAxle = 3;
    EXPECT_EQ(Vehicle_InitVhclCfg(VhclClass_MCycle), 0);
    EXPECT_EQ(Vehicle_InitVhclCfg(VhclClass_Trailer), 0);
    SimCore.VhclReconfig = 1;
    EXPECT_EQ(Vehicle_InitVhclCfg(VhclClass_Car), 0);
    SimCore.VhclReconfig = 0;
    EXPECT_EQ(Vehicle.Cfg.Mass, 1234);
    EXPECT_EQ(Vehicle_nAxle, 3);
    // With the reconfiguration flag cleared the same call does load the defaults, which shows that
    // the three calls before were really held back.
    EXPECT_EQ(Vehicle_InitVhclCfg(VhclClass_Car), 0);
    EXPECT_EQ(Vehicle.Cfg.Mass, 1000);
    EXPECT_EQ(Vehicle_nAxle, 0);
}

// The extra data hook: negative refuses, 0 keeps what it filled, positive leaves the reading to
// the built-in reader (which fails here: the file does not exist).
int HookResult;
std::string HookPath;
// Writes its key whatever it returns, so the test can tell that the filled handle is passed on for
// result 0 and withheld for the other two.
int extraHook(tInfo *inf, const char *path)
{
    HookPath = path;
    InfoSetStr(inf, "FromHook", "1");
    return HookResult;
}

TEST_F(VehicleCfgTest, ExtraDataThroughTheUserHook)
{
    tInfo *empty = Vehicle_ReadExtraData(inf); // no key: an empty handle, the hook not asked
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(iGetStrOpt(empty, "FromHook", nullptr), nullptr);
    InfoDelete(empty);

    auto *const saved = Vehicle_ReadExtraData_Hook;
    Vehicle_ReadExtraData_Hook = extraHook;
    // The key holds a bare file name; the reader puts the Misc folder in front before it asks the
    // hook.
    InfoSetStr(inf, "VehicleModel.ExtraData", "Extra.txt");
    for (int result : {-1, 0, 1}) {
        HookResult = result;
        HookPath.clear();
        tInfo *extra = Vehicle_ReadExtraData(inf);
        EXPECT_NE(HookPath.find("Misc/Extra.txt"), std::string::npos) << HookPath;
        if (result == 0) {
            ASSERT_NE(extra, nullptr);
            EXPECT_STREQ(iGetStrOpt(extra, "FromHook", ""), "1");
            // The handle belongs to the caller and must be deleted. For the other results a null
            // pointer comes back and there is nothing to release.
            InfoDelete(extra);
        } else {
            EXPECT_EQ(extra, nullptr) << result;
        }
    }
    Vehicle_ReadExtraData_Hook = saved;
    Reports.clear(); // the built-in reader reported the missing file
}

TEST_F(VehicleCfgTest, ReconfigurationContinuesFromThePresentStateMovedByTheRequestsOffsets)
{
    // A straight link along x from the origin, lanes of 3.5 m on both sides; a route along its
    // right lane.
    tTestRoad road;
    const int link = road.straight(0, 0, 0, 0, 100, {3.5}, {3.5});
    const int route = road.route(link, 1);
    ASSERT_GE(route, 0);
    ASSERT_EQ(road.finish(), 0);
    // Env is copied whole because the cases change its road and route. It is put back at the end,
    // so it does not keep pointing at the road local to this test.
    const tEnv savedEnv = Env;
    const double savedOffset[2] = {SimCore.ReconfOffset[0], SimCore.ReconfOffset[1]};

    struct Case {
        const char *what;
        bool road;
        int routeObjId;
        double roll, pitch, yaw, dx, dy;
        int rv;
        const char *error;
    };
    const Case cases[] = {
        {"on the route, no offsets", true, route, 0, 0, 0, 0, 0, 0, nullptr},
        {"on the route, moved ahead and left", true, route, 0, 0, 0, 5, 1.5, 0, nullptr},
        {"turned and tilted, without a route", true, -1, 0.01, 0.02, 1.5, 4, -2, 0, nullptr},
        {"no road", false, -1, 0, 0, 0, 5, 0, -1, "Vehicle reconfiguration: failed to get road handle"},
        {"no such route", true, 12345, 0, 0, 0, 5, 0, -1, "Vehicle reconfiguration: failed to select route 12345"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Reports.clear();
        Env.Road = c.road ? road.road : nullptr;
        Env.StartRouteObjId = c.routeObjId;
        SimCore.ReconfOffset[0] = c.dx, SimCore.ReconfOffset[1] = c.dy;
        // The present state is set anew for each case. The position (30, -1.75) is the middle of
        // the 3.5 m wide right lane.
        Vehicle.Distance = 120;
        Vehicle.Engine.rotv = 150;
        Vehicle.Roll = c.roll, Vehicle.Pitch = c.pitch, Vehicle.Yaw = c.yaw;
        Vehicle.Fr1.t_0[0] = 30, Vehicle.Fr1.t_0[1] = -1.75, Vehicle.Fr1.t_0[2] = 0;
        Vehicle.GearNo = 3;
        Vehicle.v = 12;
        // -7 marks the start pose as untouched: a failed reconfiguration must leave it, a
        // successful one must replace it.
        DrivMan.Start.sRoute = -7;
        for (int i = 0; i < 3; i++) DrivMan.Start.Pos[i] = -7, DrivMan.Start.Orient[i] = -7;

        EXPECT_EQ(Vehicle_Reconfig(), c.rv);
        const tVhclCfg &cfg = Vehicle.Cfg;
        // Checked for the failing cases too: distance, speeds, angles, gear and start position are
        // taken over even when the road or route is not available.
        EXPECT_EQ(cfg.StartDistance, 120);
        EXPECT_EQ(cfg.EngineRotv0, 150);
        EXPECT_EQ(cfg.Start.Roll, c.roll);
        EXPECT_EQ(cfg.Start.Pitch, c.pitch);
        EXPECT_EQ(cfg.Start.Yaw, c.yaw);
        EXPECT_EQ(DrivMan.Start.GearNo, 3);
        EXPECT_EQ(DrivMan.Start.Velocity, 12);
        // The offsets along the body's axes: R = Rz(yaw) Ry(pitch) Rx(roll) times (dx, dy, 0).
        const double Rz[3][3] = {{std::cos(c.yaw), -std::sin(c.yaw), 0}, {std::sin(c.yaw), std::cos(c.yaw), 0}, {0, 0, 1}};
        const double Ry[3][3] = {{std::cos(c.pitch), 0, std::sin(c.pitch)}, {0, 1, 0}, {-std::sin(c.pitch), 0, std::cos(c.pitch)}};
        const double Rx[3][3] = {{1, 0, 0}, {0, std::cos(c.roll), -std::sin(c.roll)}, {0, std::sin(c.roll), std::cos(c.roll)}};
        // Present position plus the rotated offset. Without angles, offsets 5 and 1.5 give (35,
        // -0.25, 0). With yaw 1.5 and offsets 4 and -2 the result is about (32.28, 2.10, -0.10),
        // the height coming from roll and pitch.
        double expect[3];
        for (int i = 0; i < 3; i++) {
            expect[i] = Vehicle.Fr1.t_0[i];
            for (int j = 0; j < 3; j++)
                for (int k = 0; k < 3; k++) {
                    const double d[3] = {c.dx, c.dy, 0};
                    for (int l = 0; l < 3; l++) expect[i] += Rz[i][j] * Ry[j][k] * Rx[k][l] * d[l];
                }
        }
        for (int i = 0; i < 3; i++) EXPECT_NEAR(cfg.StartPos[i], expect[i], 1e-12) << i;

        if (c.error != nullptr) {
            ASSERT_EQ(Reports.size(), 1u);
            EXPECT_NE(Reports[0].find(c.error), std::string::npos) << Reports[0];
            EXPECT_EQ(DrivMan.Start.sRoute, -7) << "the start pose unchanged";
            EXPECT_EQ(DrivMan.Start.Pos[0], -7);
            continue;
        }
        EXPECT_TRUE(Reports.empty()) << Reports[0];
        // The road is flat at height 0 and runs along x: on the route the path coordinate is x.
        EXPECT_NEAR(DrivMan.Start.Pos[0], expect[0], 1e-9);
        // Height comes from the road, not from the rotated offset: in the tilted case StartPos has
        // z of about -0.1, but the start pose lies on the surface at 0.
        EXPECT_NEAR(DrivMan.Start.Pos[2], 0, 1e-9);
        // On a route the heading is that of the route; without one, pitch and yaw are those of the
        // vehicle and the route coordinate is set to 0.
        if (c.routeObjId >= 0) {
            EXPECT_NEAR(DrivMan.Start.sRoute, expect[0], 1e-9);
            EXPECT_NEAR(DrivMan.Start.Orient[2], 0, 1e-12) << "the route's heading";
        } else {
            EXPECT_NEAR(DrivMan.Start.Pos[1], expect[1], 1e-9);
            EXPECT_EQ(DrivMan.Start.sRoute, 0);
            EXPECT_EQ(DrivMan.Start.Orient[1], c.pitch);
            EXPECT_EQ(DrivMan.Start.Orient[2], c.yaw);
        }
    }
    Env = savedEnv;
    SimCore.ReconfOffset[0] = savedOffset[0], SimCore.ReconfOffset[1] = savedOffset[1];
}

} // namespace

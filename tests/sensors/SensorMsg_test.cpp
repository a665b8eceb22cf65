// Sensor configuration messages: the bytes of the frame, the three headers, the mounting block
// in both byte orders, the mount-frame triple and the names, written out by hand; the size
// limit at 146 and 147 object sensors and what each kind of sender does beyond it.
#include "sensors/SensorMsg.h"

#include "core/num/ObjectId.h"
#include "sensors/BdyFrame.h"
#include "vehicle/Vehicle.h"

#include "tests/common/LogCatch_TestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using tBytes = std::vector<unsigned char>;

struct tPublished {
    int Id;
    tBytes Data;
};
std::vector<tPublished> Published;

int capture(int id, const void *data, int len)
{
    const auto *p = static_cast<const unsigned char *>(data);
    Published.push_back({id, tBytes(p, p + len)});
    return 0;
}

const int EgoBody = Get_MountFrameIdFromObjIdType(ObjIdType_Vehicle, 0, MountFrame_Other2);

// The instances a test module sends: the builder's part and one own field.
struct tModule {
    std::vector<tSensorMsgInst> Inst;
    std::vector<int32_t> Own; // written little-endian at OwnOffset
    int OwnOffset = -1;
    int FailAt = -1; // instance whose fill gives up
};

int fillEntry(void *user, int i, tSensorMsgInst *inst, unsigned char *entry)
{
    auto *m = static_cast<tModule *>(user);
    if (i == m->FailAt) return -1;
    *inst = m->Inst[static_cast<size_t>(i)];
    if (m->OwnOffset >= 0)
        SensorMsg_PutInt(entry + m->OwnOffset, m->Own[i], SensorMsg_LittleEndian);
    return 0;
}

const tSensorMsgDesc ObjectDesc = {
    "ObjectSensor", SensorMsgId_Object, SensorMsgHdr_H8, 80, 0, SensorMsg_BigEndian, 52, 1};

// Range 150 m, opening angles 0.5 and 0.25 rad, position (3.5, -0.75, 0.5) m, rotation
// (0, 0.125, -2) rad: all exact in single precision.
tSensorMsgInst known(const char *name, int frameId)
{
    return {name, frameId, 150, {0.5, 0.25}, {3.5, -0.75, 0.5}, {0, 0.125, -2}};
}

// The nine floats of known() by hand: 150 = 1.171875 * 2^7 is 0x43160000, 0.5 0x3f000000,
// 0.25 0x3e800000, 3.5 0x40600000, -0.75 0xbf400000, 0.125 0x3e000000, -2 0xc0000000.
const uint32_t KnownBits[9] = {0x43160000, 0x3f000000, 0x3e800000, 0x40600000, 0xbf400000,
                               0x3f000000, 0x00000000, 0x3e000000, 0xc0000000};

tBytes knownBlock(bool bigEndian)
{
    tBytes v;
    for (uint32_t u : KnownBits)
        for (int i = 0; i < 4; i++)
            v.push_back(static_cast<unsigned char>(u >> (bigEndian ? 8 * (3 - i) : 8 * i)));
    return v;
}

tBytes slice(const tBytes &v, size_t at, size_t n)
{
    return tBytes(v.begin() + static_cast<long>(at), v.begin() + static_cast<long>(at + n));
}

class SensorMsg : public ::testing::Test {
  protected:
    tVehicleAnim Anim0{};

    void SetUp() override
    {
        LogCatch::startCounted();
        Anim0 = Vehicle_Anim;
        Vehicle_Anim.SimCore_Anim_PublishMsg = capture;
        Published.clear();
    }
    void TearDown() override
    {
        Vehicle_Anim = Anim0;
        EXPECT_EQ(LogCatch::take(LogKind_Err, false), std::vector<std::string>{});
        LogOutputHook = nullptr;
    }
};

TEST_F(SensorMsg, OneObjectSensorOnTheEgoBody)
{
    tModule m;
    m.Inst = {known("Front", EgoBody)};
    m.Own = {1};
    m.OwnOffset = 48; // the visualisation flag of the object sensor's entry

    ASSERT_EQ(SensorMsg_SendInstList(&ObjectDesc, 1, fillEntry, &m), 94);
    ASSERT_EQ(Published.size(), 1u);
    EXPECT_EQ(Published[0].Id, 17);
    const tBytes &b = Published[0].Data;
    ASSERT_EQ(b.size(), 94u); // 8 + 80 + "Front" and its NUL

    EXPECT_EQ(slice(b, 0, 8), (tBytes{0x00, 0x11, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(slice(b, 8, 36), knownBlock(true));
    EXPECT_EQ(slice(b, 8 + 36, 12), tBytes(12, 0));
    EXPECT_EQ(slice(b, 8 + 48, 4), (tBytes{1, 0, 0, 0}));
    // The ego vehicle's own body goes out as its frame Fr1A: 1, 0, 200.
    EXPECT_EQ(slice(b, 8 + 52, 12), (tBytes{1, 0, 0, 0, 0, 0, 0, 0, 200, 0, 0, 0}));
    EXPECT_EQ(slice(b, 8 + 64, 16), tBytes(16, 0));
    EXPECT_EQ(slice(b, 88, 6), (tBytes{'F', 'r', 'o', 'n', 't', 0}));
}

TEST_F(SensorMsg, HeaderFormsAndTheirCounts)
{
    tModule m;
    m.Inst = {known("A", EgoBody), known("B", EgoBody)};

    const tSensorMsgDesc h4 = {
        "TSignSensor", SensorMsgId_TSign, SensorMsgHdr_H4, 52, 0, SensorMsg_BigEndian, 36, 1};
    ASSERT_EQ(SensorMsg_SendInstList(&h4, 2, fillEntry, &m), 4 + 2 * 52 + 4);
    EXPECT_EQ(slice(Published.at(0).Data, 0, 4), (tBytes{0x00, 0x1c, 0, 2}));

    const tSensorMsgDesc h16 = {
        "RoadSensor", SensorMsgId_Road, SensorMsgHdr_H16, 32, -1, SensorMsg_LittleEndian, -1, 1};
    m.Own = {7, -2};
    m.OwnOffset = 0; // the road sensor's preview mode
    ASSERT_EQ(SensorMsg_SendInstList(&h16, 2, fillEntry, &m), 16 + 2 * 32 + 4);
    const tBytes &b = Published.at(1).Data;
    EXPECT_EQ(Published[1].Id, 20);
    EXPECT_EQ(slice(b, 0, 16), (tBytes{0x00, 0x14, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Without mounting block and triple the entries hold the module's own fields alone.
    EXPECT_EQ(slice(b, 16, 32), [] {
        tBytes e(32, 0);
        e[0] = 7;
        return e;
    }());
    EXPECT_EQ(slice(b, 48, 32), [] {
        tBytes e(32, 0);
        e[0] = 0xfe;
        e[1] = e[2] = e[3] = 0xff;
        return e;
    }());
    EXPECT_EQ(slice(b, 80, 4), (tBytes{'A', 0, 'B', 0}));
}

// The free-space sensor carries the block after an 8-byte lead in little-endian order, the
// triple at 60; frames of trailers and traffic objects go out through the id converters.
TEST_F(SensorMsg, LittleEndianBlockAndOtherMountFrames)
{
    const tSensorMsgDesc fspace = {
        "FSpaceSensor", SensorMsgId_FSpace, SensorMsgHdr_H8, 80, 8, SensorMsg_LittleEndian, 60, 0};
    tModule m;
    m.Inst = {known("T", Get_MountFrameIdFromObjIdType(ObjIdType_Trailer, 1, MountFrame_Fr1A)),
              known("O", Get_MountFrameIdFromObjIdType(ObjIdType_Traffic, 5, 1)),
              known("V", Get_MountFrameIdFromObjIdType(ObjIdType_Vehicle, 0, MountFrame_Fr2FL))};
    ASSERT_EQ(SensorMsg_SendInstList(&fspace, 3, fillEntry, &m), 8 + 3 * 80 + 6);
    const tBytes &b = Published.at(0).Data;
    EXPECT_EQ(slice(b, 0, 8), (tBytes{0, 27, 0, 0, 3, 0, 0, 0}));
    EXPECT_EQ(slice(b, 8 + 8, 36), knownBlock(false));
    EXPECT_EQ(slice(b, 8 + 60, 12), (tBytes{2, 0, 0, 0, 1, 0, 0, 0, 200, 0, 0, 0}));
    EXPECT_EQ(slice(b, 88 + 60, 12), (tBytes{3, 0, 0, 0, 5, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(slice(b, 168 + 60, 12), (tBytes{1, 0, 0, 0, 0, 0, 0, 0, 100, 0, 0, 0}));
}

TEST_F(SensorMsg, NamesArePackedAndCutAt31Characters)
{
    const std::string n31(31, 'x'), n40 = std::string(31, 'y') + "overflow!";
    tModule m;
    m.Inst = {known(n31.c_str(), EgoBody), known("a", EgoBody), known(n40.c_str(), EgoBody),
              known(nullptr, EgoBody)};
    const int len = SensorMsg_SendInstList(&ObjectDesc, 4, fillEntry, &m);
    ASSERT_EQ(len, 8 + 4 * 80 + 32 + 2 + 32 + 1);
    const tBytes &b = Published.at(0).Data;
    std::string names(b.begin() + 8 + 4 * 80, b.end());
    EXPECT_EQ(names, n31 + '\0' + "a" + '\0' + std::string(31, 'y') + '\0' + '\0');
}

// Sized with 32 bytes a name: 8 + 146 * 112 = 16360 fits, 8 + 147 * 112 = 16472 does not,
// whatever the names' lengths.
TEST_F(SensorMsg, SizeLimitAt146ObjectSensors)
{
    tModule m;
    m.Inst.assign(147, known("Front", EgoBody));

    EXPECT_EQ(SensorMsg_SendInstList(&ObjectDesc, 146, fillEntry, &m), 8 + 146 * 86);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false), std::vector<std::string>{});

    // The object sensor still sends it after the error.
    EXPECT_EQ(SensorMsg_SendInstList(&ObjectDesc, 147, fillEntry, &m), 8 + 147 * 86);
    EXPECT_EQ(LogCatch::take(LogKind_Err, true),
              std::vector<std::string>{
                  "1: ObjectSensor: Maximal MsgSize is greater than allowed (16472 > 16384)"});
    ASSERT_EQ(Published.size(), 2u);
    EXPECT_EQ(slice(Published[1].Data, 0, 8), (tBytes{0, 17, 0, 0, 147, 0, 0, 0}));

    // The free-space sensor does not.
    tSensorMsgDesc fspace = ObjectDesc;
    fspace.ModName = "FSpaceSensor";
    fspace.MsgId = SensorMsgId_FSpace;
    fspace.SendOversized = 0;
    EXPECT_EQ(SensorMsg_SendInstList(&fspace, 147, fillEntry, &m), -1);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false),
              std::vector<std::string>{
                  "FSpaceSensor: Maximal MsgSize is greater than allowed (16472 > 16384)"});
    EXPECT_EQ(Published.size(), 2u);
}

// One byte counts the instances of an H4 message: 256 of them would tell the clients 0.
TEST_F(SensorMsg, H4CountAbove255IsNotSent)
{
    const tSensorMsgDesc line = {
        "LineSensor", SensorMsgId_Line, SensorMsgHdr_H4, 4, -1, SensorMsg_BigEndian, -1, 1};
    tModule m;
    m.Inst.assign(256, known("", EgoBody));
    EXPECT_EQ(SensorMsg_SendInstList(&line, 255, fillEntry, &m), 4 + 255 * 5);
    EXPECT_EQ(Published.at(0).Data[3], 255);
    EXPECT_EQ(SensorMsg_SendInstList(&line, 256, fillEntry, &m), -1);
    EXPECT_EQ(
        LogCatch::take(LogKind_Err, false),
        std::vector<std::string>{"LineSensor: Too many instances for one message (256 > 255)"});
    EXPECT_EQ(Published.size(), 1u);
}

TEST_F(SensorMsg, NothingSentWithoutInstancesOrWhenAnEntryFails)
{
    tModule m;
    m.Inst = {known("A", EgoBody), known("B", EgoBody)};
    EXPECT_EQ(SensorMsg_SendInstList(&ObjectDesc, 0, fillEntry, &m), 0);
    m.FailAt = 1;
    EXPECT_EQ(SensorMsg_SendInstList(&ObjectDesc, 2, fillEntry, &m), -1);
    EXPECT_TRUE(Published.empty());

    // Layouts whose fields do not lie inside the entry.
    const tSensorMsgDesc bad[] = {{"X", 17, 8, 80, 45, 1, -1, 1}, // block past the entry's end
                                  {"X", 17, 8, 80, -1, 1, 69, 1}, // triple past the entry's end
                                  {"X", 17, 6, 80, -1, 1, -1, 1}, // no such header
                                  {"X", 17, 8, 0, -1, 1, -1, 1}}; // no entry
    for (const tSensorMsgDesc &d : bad) EXPECT_EQ(SensorMsg_SendInstList(&d, 1, fillEntry, &m), -1);
    EXPECT_EQ(SensorMsg_SendInstList(&ObjectDesc, 1, nullptr, &m), -1);
    EXPECT_TRUE(Published.empty());
}

TEST_F(SensorMsg, InstanceFromItsBodySensor)
{
    tBdyFrame frame{};
    frame.id = Get_MountFrameIdFromObjIdType(ObjIdType_Trailer, 0, MountFrame_Fr1A);
    tBdySensor bs{};
    std::strcpy(bs.name, "Rear");
    bs.frame = &frame;
    bs.MountPos[0] = 3.5;
    bs.MountPos[1] = -0.75;
    bs.MountPos[2] = 0.5;
    bs.rot[1] = 0.125;
    bs.rot[2] = -2;
    bs.offset[0] = 99; // the computation's offset is not the mounting position

    tSensorMsgInst inst{};
    SensorMsg_InstFromBdySensor(&inst, &bs, 150, 0.5, 0.25);
    EXPECT_STREQ(inst.Name, "Rear");
    EXPECT_EQ(inst.MountFrameId, frame.id);
    unsigned char block[36];
    SensorMsg_PutMountBlock(block, &inst, SensorMsg_BigEndian);
    EXPECT_EQ(tBytes(block, block + 36), knownBlock(true));
}

TEST_F(SensorMsg, PublishWithoutCore)
{
    Vehicle_Anim.SimCore_Anim_PublishMsg = nullptr;
    const unsigned char msg[2] = {0, 30};
    EXPECT_EQ(SensorMsg_Publish(SensorMsgId_Collision, msg, 2), -1);
}

} // namespace

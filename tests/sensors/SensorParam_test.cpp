// Sensor parameter sets and material library: inline and file sets with their FileIdent check,
// the material checks and messages, the chunked message taken apart again against records
// written by hand, the field-of-view limits and the Euler angles of mounting rotations.
#include "sensors/SensorParam.h"

#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/SimCore.h"
#include "sensors/ChunkMsg.h"
#include "vehicle/Vehicle.h"

#include "tests/common/LogCatch_TestUtil.h"
#include "tests/common/ParamName_TestUtil.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One message as the sender handed it over. Data is a copy, so the tests can examine it after the
// sender has returned, whatever became of its buffer.
struct tPublished {
    int Id;
    std::vector<unsigned char> Data;
};
// Shared by all tests of the file because capture() is a plain function without a context
// argument. SetUp() empties it, so the counts in a test start at zero.
std::vector<tPublished> Published; // every animation message handed to the core

// Takes the place of the core's publish function in Vehicle_Anim. It appends in call order, which
// the chunk tests rely on when they index Published, and returns 0 so that the sender sees a
// success.
int capture(int id, const void *data, int len)
{
    const auto *p = static_cast<const unsigned char *>(data);
    Published.push_back({id, std::vector<unsigned char>(p, p + len)});
    return 0;
}

// One material's keys; the values as written into the file.
struct tMat {
    std::string Permittivity = "5.5";
    std::string RadarScatter = "10";
    std::string Reflection = "0.75";
    std::string USonicScatter = "30";
    std::string Ray = "specular";
    std::string TransmLimit = "0.25";
    std::string Bsdf = "0.2 0.5 45 0.25 0.5 0.625 0.125 0";
};

// Gives each test its own project directory on disk, a clean set of file bindings, an empty
// vehicle handle and capture() as publisher. The globals SimCore and Vehicle_Anim are changed for
// the test's duration and put back in TearDown(). Errors are collected, not printed as results: a
// test that provokes some must fetch them with errors(), since whatever is left at the end fails
// it.
class SensorParam : public ::testing::Test {
  protected:
    fs::path Project;
    // Owns the characters SimCore.ProjectDir points to during a test, so it must be neither
    // changed nor destroyed before TearDown() has restored the old pointer.
    std::string ProjectStr;
    char *ProjectDir0 = nullptr;
    char *DataDir0 = nullptr;
    tVehicleAnim Anim0{};
    // Stands for the vehicle's parameter file. It is filled key by key with InfoSetStr() and
    // belongs to the fixture, so a test must not delete it, not even when getSensorParameterInfo()
    // returns it as the set's handle.
    tInfo *Vhcl = nullptr;

    void SetUp() override
    {
        // Comes first so that errors logged by the rest of the set-up are caught as well.
        LogCatch::startCounted();
        InfoParam_Init();
        // The process id keeps test processes that run at the same time out of each other's
        // directories. Tests within one process share the name, which works because TearDown()
        // removes the whole tree.
        Project = fs::temp_directory_path() / ("vtx-sensorparam-" + std::to_string(getpid()));
        fs::create_directories(Project / "Data" / "Sensor");
        ProjectStr = Project.string();
        ProjectDir0 = SimCore.ProjectDir;
        DataDir0 = SimCore.DataDir;
        SimCore.ProjectDir = ProjectStr.data();
        SimCore.DataDir = nullptr; // "Data"
        // The whole struct is saved, not just the one pointer, so a test may change other members
        // too, and NoPublisherSendsNothing may set the publisher to null without restoring it.
        Anim0 = Vehicle_Anim;
        Vehicle_Anim.SimCore_Anim_PublishMsg = capture;
        Published.clear();
        Vhcl = InfoNew();
    }
    void TearDown() override
    {
        InfoDelete(Vhcl);
        InfoParam_Cleanup();
        Vehicle_Anim = Anim0;
        SimCore.ProjectDir = ProjectDir0;
        SimCore.DataDir = DataDir0;
        fs::remove_all(Project);
        // Errors the test has not taken end up here and fail it. This is how a test without any
        // call of errors() still demands that nothing was logged.
        EXPECT_EQ(LogCatch::take(LogKind_Err, false), std::vector<std::string>{});
        LogOutputHook = nullptr;
    }

    // Creates or overwrites a file in Data/Sensor, with the first line that marks an info file.
    // The stream is a temporary, so the file is flushed and closed when the statement ends and can
    // be read right after the call.
    void writeSensorFile(const std::string &name, const std::string &body)
    {
        std::ofstream(Project / "Data" / "Sensor" / name)
            << "#INFOFILE1.1 - Do not remove this line!\n"
            << body;
    }

    // Writes Data/Sensor/MaterialLib with one block of keys for each element of mats. A negative n
    // writes the true number of materials; another value goes into Materials.N as it stands,
    // independent of the blocks that follow.
    void writeMatLib(const std::vector<tMat> &mats, const std::string &ident = "MaterialLib 14",
                     int n = -1)
    {
        std::string s = "FileIdent = " + ident + "\n";
        s += "Materials.N = " + std::to_string(n < 0 ? static_cast<int>(mats.size()) : n) + "\n";
        for (size_t k = 0; k < mats.size(); k++) {
            const tMat &m = mats[k];
            // The file numbers materials from 1, so mats[0] becomes "Material.1." and the second
            // element is the one that error messages call 2.
            const std::string p = "Material." + std::to_string(k + 1) + ".";
            auto put = [&s, &p](const char *key, const std::string &v) {
                if (v != "-") s += p + key + " = " + v + "\n";
            };
            put("Radar.Permittivity", m.Permittivity);
            put("Radar.Scattering", m.RadarScatter);
            put("USonic.Reflection", m.Reflection);
            put("USonic.Scattering", m.USonicScatter);
            put("Lidar.OutgoingRay", m.Ray);
            put("Lidar.TransmittanceLimit", m.TransmLimit);
            put("Lidar.BsdfParams", m.Bsdf);
        }
        writeSensorFile("MaterialLib", s);
    }

    // Fetching also removes the messages: a second call returns just what was logged since the
    // first, and the check in TearDown() no longer sees them.
    static std::vector<std::string> errors() { return LogCatch::take(LogKind_Err, false); }
};

// ---- parameter sets ----

TEST_F(SensorParam, NoFileNameReadsTheSetInline)
{
    // The prefix ends with its dot, so a key is formed by plain appending: "Sensor.Param.3." and
    // "FName" give the key set below.
    const char *prefix = "Sensor.Param.3.";
    InfoSetStr(Vhcl, "Sensor.Param.3.Range", "150");
    const int id = InfoParam_GetFileId(InfoParam_FileType_Global, 0, 10);

    tSensorParamInfo missing =
        getSensorParameterInfo(Vhcl, prefix, id, SensorParamKind_Object, "Front");
    EXPECT_EQ(missing.Inf, Vhcl);
    EXPECT_STREQ(missing.Prefix, prefix);

    // An empty file name has to act like a missing one. The vehicle's handle comes back with the
    // prefix unchanged, so Range is found under its full key, and nothing gets bound to id.
    InfoSetStr(Vhcl, "Sensor.Param.3.FName", "");
    tSensorParamInfo empty =
        getSensorParameterInfo(Vhcl, prefix, id, SensorParamKind_Object, "Front");
    ASSERT_EQ(empty.Inf, Vhcl);
    EXPECT_EQ(iGetDbl(empty.Inf, (std::string(empty.Prefix) + "Range").c_str()), 150);
    EXPECT_EQ(InfoParam_GetInf(id), nullptr);
}

// With a file, the set has a handle of its own and an empty prefix: the keys stand in the file
// without "Sensor.Param.0.". Callers can therefore join Prefix and key in both cases without
// asking where the set came from.
TEST_F(SensorParam, FileNameReadsTheSetFromTheSensorDirectory)
{
    writeSensorFile("Front_ObjSens", "FileIdent = Vantorix-ObjectSensorParam 14\nRange = 80\n");
    InfoSetStr(Vhcl, "Sensor.Param.0.FName", "Front_ObjSens");
    const int id = InfoParam_GetFileId(InfoParam_FileType_Global, 0, 10);

    tSensorParamInfo set =
        getSensorParameterInfo(Vhcl, "Sensor.Param.0.", id, SensorParamKind_Object, "Front");
    ASSERT_NE(set.Inf, nullptr);
    EXPECT_NE(set.Inf, Vhcl);
    EXPECT_STREQ(set.Prefix, "");
    EXPECT_EQ(iGetDbl(set.Inf, "Range"), 80);
    // Bound to the module's id; the bindings free it at the purge.
    EXPECT_EQ(InfoParam_GetInf(id), set.Inf);
}

TEST_F(SensorParam, FileOutsideTheSensorDirectoryIsFoundByItsName)
{
    const fs::path other = Project / "elsewhere";
    fs::create_directories(other);
    std::ofstream(other / "Set") << "#INFOFILE1.1 - Do not remove this line!\n"
                                 << "FileIdent = Vantorix-LineSensorParam 14\nRange = 40\n";
    // The full path is given here, since the directory lies beside Data and a lookup in
    // Data/Sensor alone would miss it.
    InfoSetStr(Vhcl, "Sensor.Param.1.FName", (other / "Set").c_str());

    tSensorParamInfo set = getSensorParameterInfo(
        Vhcl, "Sensor.Param.1.", InfoParam_GetFileId(2, 0, 11), SensorParamKind_Line, "Lane");
    ASSERT_NE(set.Inf, nullptr);
    EXPECT_EQ(iGetDbl(set.Inf, "Range"), 40);
}

// The kind in the FileIdent is right and just the version differs, so it is the number that leads
// to the refusal. Both members of the result are then null, and a caller has to test Inf before it
// uses Prefix.
TEST_F(SensorParam, FileOfVersion13IsRefused)
{
    writeSensorFile("Old", "FileIdent = Vantorix-ObjectSensorParam 13\n");
    InfoSetStr(Vhcl, "Sensor.Param.2.FName", "Old");

    tSensorParamInfo set = getSensorParameterInfo(
        Vhcl, "Sensor.Param.2.", InfoParam_GetFileId(2, 0, 10), SensorParamKind_Object, "Front");
    EXPECT_EQ(set.Inf, nullptr);
    EXPECT_EQ(set.Prefix, nullptr);
    const std::vector<std::string> e = errors();
    ASSERT_FALSE(e.empty());
    // Just the last message is compared, which leaves room for others logged before it. It names
    // the sensor, the file and the key that refers to it.
    EXPECT_EQ(e.back(), "Front: Invalid FileIdent in \"Old\", key 'Sensor.Param.2.FName', file ''");
}

// The counterpart of the version test: 14 is accepted elsewhere, but a line sensor's set must not
// pass for an object sensor's.
TEST_F(SensorParam, FileOfAnotherKindIsRefused)
{
    writeSensorFile("Line", "FileIdent = Vantorix-LineSensorParam 14\n");
    InfoSetStr(Vhcl, "Sensor.Param.2.FName", "Line");

    tSensorParamInfo set = getSensorParameterInfo(
        Vhcl, "Sensor.Param.2.", InfoParam_GetFileId(2, 0, 10), SensorParamKind_Object, "Front");
    EXPECT_EQ(set.Inf, nullptr);
    const std::vector<std::string> e = errors();
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(e.back(), "Front: Invalid FileIdent in \"Line\", key 'Sensor.Param.2.FName', file ''");
}

TEST_F(SensorParam, MissingFileIsAReadError)
{
    InfoSetStr(Vhcl, "Sensor.Param.4.FName", "NoSuchSet");

    tSensorParamInfo set = getSensorParameterInfo(
        Vhcl, "Sensor.Param.4.", InfoParam_GetFileId(2, 0, 10), SensorParamKind_Object, "Front");
    EXPECT_EQ(set.Inf, nullptr);
    EXPECT_EQ(set.Prefix, nullptr);
    EXPECT_EQ(errors(), std::vector<std::string>{"Front: Error reading param file \"NoSuchSet\", key 'Sensor.Param.4.FName', file ''"});
}

// The caller creates and deletes the handle; read_SensorIFile() just fills it. The failed read
// reports through its return value alone, because an error message would still be pending in
// TearDown().
TEST_F(SensorParam, ReadSensorFileIntoTheCallersHandle)
{
    writeSensorFile("Beams", "Beams.N = 3\n");
    tInfo *inf = InfoNew();
    EXPECT_EQ(read_SensorIFile(inf, "Beams"), 0);
    EXPECT_EQ(iGetInt(inf, "Beams.N"), 3);
    EXPECT_EQ(read_SensorIFile(inf, "NoBeams"), -1);
    InfoDelete(inf);
}

// ---- material library ----

// A record as the clients read it: little-endian floats at the documented offsets.
struct tRec {
    float Permittivity, RadarScatter, Reflection, USonicScatter;
    unsigned char Ray;
    float TransmLimit, Base, Red, B3, Roughness, Diffuse, Specular, Retro, Transmissive;
};

// Shifting the bit pattern gives little-endian bytes on any host. The vector must already reach to
// at + 4, as nothing is appended.
void putF(std::vector<unsigned char> &v, size_t at, float f)
{
    const auto u = std::bit_cast<uint32_t>(f);
    for (int i = 0; i < 4; i++) v[at + i] = static_cast<unsigned char>(u >> (8 * i));
}

// One record is 56 bytes: four floats, the ray type at 16, then nine floats from 20 on. Bytes 17
// to 19 stay 0 from the initialisation and are compared too, so the sender has to clear them.
std::vector<unsigned char> recBytes(const tRec &r)
{
    std::vector<unsigned char> v(56, 0);
    putF(v, 0, r.Permittivity);
    putF(v, 4, r.RadarScatter);
    putF(v, 8, r.Reflection);
    putF(v, 12, r.USonicScatter);
    v[16] = r.Ray;
    putF(v, 20, r.TransmLimit);
    putF(v, 24, r.Base);
    putF(v, 28, r.Red);
    putF(v, 32, r.B3);
    putF(v, 36, r.Roughness);
    putF(v, 40, r.Diffuse);
    putF(v, 44, r.Specular);
    putF(v, 48, r.Retro);
    putF(v, 52, r.Transmissive);
    return v;
}

// The default material by hand: 10 deg = 0.174532925 rad, 30 deg = 0.523598776 rad,
// 45 deg = 0.785398163 rad, red fraction 0.5 - 0.2 = 0.3.
tRec defaultRec()
{
    return {5.5f, 0.174532925f, 0.75f, 0.523598776f, 1,      0.25f,  0.2f,
            0.3f, 0.785398163f, 0.25f, 0.5f,         0.625f, 0.125f, 0.0f};
}

// Puts the chunks together with the receiver from ChunkMsg.h and returns the payload without chunk
// headers. The buffer must start zeroed, and the bytes are copied out before msgChunk_FreeBuf()
// releases them.
std::vector<unsigned char> payloadOf(const std::vector<tPublished> &msgs)
{
    tMsgChunkBuf buf{};
    for (const tPublished &m : msgs) EXPECT_EQ(receiveMsgChunks(m.Data.data(), &buf), 0);
    EXPECT_EQ(msgChunk_IsComplete(&buf), 1);
    std::vector<unsigned char> v(buf.Data, buf.Data + buf.TotalSize);
    msgChunk_FreeBuf(&buf);
    return v;
}

TEST_F(SensorParam, MaterialLibraryGoesOutAsOneChunkOfMessage48)
{
    tMat second;
    // Differs from the default material in the ray type, the limit and the table. The table "0 1
    // 90 0.5 1 0 1 0.5" becomes base 0, red 1 - 0 = 1, 90 deg = 1.57079633 rad and the remaining
    // five unchanged, as in the second record expected below.
    second.Ray = "transmissive";
    second.TransmLimit = "-"; // default 0
    second.Bsdf = "0 1 90 0.5 1 0 1 0.5";
    writeMatLib({tMat{}, second});

    ASSERT_EQ(Sensor_ReadSendMatLib(), 0);
    ASSERT_EQ(Published.size(), 1u);
    const std::vector<unsigned char> &c = Published[0].Data;
    EXPECT_EQ(Published[0].Id, 48);
    ASSERT_EQ(c.size(), 36u + 4 + 2 * 56);
    // The message id leads the chunk in big-endian order, 0x0030 = 48, while the payload behind
    // the 36 header bytes is little-endian.
    EXPECT_EQ(c[0], 0x00);
    EXPECT_EQ(c[1], 0x30);
    tMsgChunkHdr h;
    msgChunk_ReadHdr(c.data(), &h);
    EXPECT_EQ(h.ChunkNo, 0);
    EXPECT_EQ(h.nChunks, 1);
    EXPECT_EQ(h.Kind, 50);
    EXPECT_EQ(h.CallerField1, 0);
    EXPECT_EQ(h.CallerField2, 1);
    EXPECT_EQ(h.TotalSize, 4 + 2 * 56);

    // The payload starts with the number of materials as a 4-byte integer; the records follow
    // without gaps.
    std::vector<unsigned char> want = {2, 0, 0, 0};
    for (const tRec &r : {defaultRec(), tRec{5.5f, 0.174532925f, 0.75f, 0.523598776f, 2, 0.0f, 0.0f,
                                             1.0f, 1.57079633f, 0.5f, 1.0f, 0.0f, 1.0f, 0.5f}}) {
        const std::vector<unsigned char> b = recBytes(r);
        want.insert(want.end(), b.begin(), b.end());
    }
    EXPECT_EQ(payloadOf(Published), want);
}

// The payload is 4 + 300 * 56 = 16804 bytes. A full chunk of 16384 bytes carries 16384 - 36 =
// 16348 of them, so 456 are left for the second, whose PayloadOffset is 16348.
TEST_F(SensorParam, ThreeHundredMaterialsGoOutInTwoChunks)
{
    std::vector<tMat> mats(300);
    for (int i = 0; i < 300; i++) {
        // Permittivity, reflection and ray type depend on the index, so a record that is lost,
        // doubled or shifted shows up in the comparison. Numbers ending in .5 are exact in single
        // precision.
        mats[i].Permittivity = std::to_string(i + 1);
        mats[i].Reflection = std::to_string(i) + ".5";
        mats[i].Ray = i % 3 == 0 ? "none" : i % 3 == 1 ? "specular" : "transmissive";
    }
    writeMatLib(mats);

    ASSERT_EQ(Sensor_ReadSendMatLib(), 0);
    ASSERT_EQ(Published.size(), 2u);
    EXPECT_EQ(Published[0].Data.size(), 16384u);
    EXPECT_EQ(Published[1].Data.size(), 36u + 16804 - 16348);
    tMsgChunkHdr h0, h1;
    msgChunk_ReadHdr(Published[0].Data.data(), &h0);
    msgChunk_ReadHdr(Published[1].Data.data(), &h1);
    EXPECT_EQ(h0.TotalSize, 16804);
    EXPECT_EQ(h0.nChunks, 2);
    EXPECT_EQ(h0.ChunkNo, 0);
    EXPECT_EQ(h1.ChunkNo, 1);
    EXPECT_EQ(h1.PayloadOffset, 16348);

    const std::vector<unsigned char> got = payloadOf(Published);
    ASSERT_EQ(got.size(), 16804u);
    EXPECT_EQ(std::vector<unsigned char>(got.begin(), got.begin() + 4),
              (std::vector<unsigned char>{0x2c, 0x01, 0, 0})); // 300
    for (int i : {1, 2, 3, 183, 292, 300}) {                   // 183 straddles the chunk border
        tRec r = defaultRec();
        r.Permittivity = static_cast<float>(i);
        r.Reflection = static_cast<float>(i - 1) + 0.5f;
        r.Ray = static_cast<unsigned char>((i - 1) % 3);
        // Material i starts at 4 + 56 * (i - 1). Number 292 covers the bytes 16300 to 16355 and so
        // has parts in both chunks, which meet at 16348.
        const auto at = got.begin() + 4 + 56 * (i - 1);
        EXPECT_EQ(std::vector<unsigned char>(at, at + 56), recBytes(r)) << "material " << i;
    }
}

// An empty library counts as a failure, but no reason is logged for it, just the closing line.
TEST_F(SensorParam, NoMaterialsFailWithTheFailureAlone)
{
    writeMatLib({}, "MaterialLib 14", 0);
    EXPECT_EQ(Sensor_ReadSendMatLib(), -1);
    EXPECT_EQ(errors(), std::vector<std::string>{"MaterialLib: Reading MaterialLib failed."});
    EXPECT_TRUE(Published.empty());
}

TEST_F(SensorParam, MissingOrWrongLibraryFile)
{
    // SetUp() creates the directory without any library, so this first call finds no file.
    EXPECT_EQ(Sensor_ReadSendMatLib(), -1);
    EXPECT_EQ(errors(), (std::vector<std::string>{"MaterialLib: Error reading Info File!",
                                                  "MaterialLib: Reading MaterialLib failed."}));

    writeMatLib({tMat{}}, "MaterialLib 13");
    EXPECT_EQ(Sensor_ReadSendMatLib(), -1);
    EXPECT_EQ(errors(), (std::vector<std::string>{"MaterialLib: FileIdent not valid!",
                                                  "MaterialLib: Reading MaterialLib failed."}));
    EXPECT_TRUE(Published.empty());
}

// A material that fails one check: its message (with the material's number 2), the failure
// line, nothing sent.
struct tBadMat {
    const char *What;
    tMat Mat;
    const char *Msg; // after "MaterialLib: 2: "
};

// Returns the default material with one edit. As all else stays valid, the expected message can
// come from the edited value alone. Lambdas without captures convert to the function pointer.
tMat with(void (*edit)(tMat &))
{
    tMat m;
    edit(m);
    return m;
}

// Adds the parameter to the fixture, so each bad material runs as a test of its own with a fresh
// directory and log.
class SensorParamBadMat : public SensorParam, public ::testing::WithParamInterface<tBadMat> {};

// The red fraction is the second table value minus the first. "1.2 1.5" keeps it at 0.3 so that
// just the base fraction is out of range, while "0.6 0.5" has a valid base and gives red -0.1.
// Roughness is the one range with an open lower end: 0 is refused, 0.5 is allowed.
INSTANTIATE_TEST_SUITE_P(
    Checks, SensorParamBadMat,
    ::testing::Values(
        tBadMat{"permittivity", with([](tMat &m) { m.Permittivity = "-0.1"; }),
                "Wrong Radar Parameter!"},
        tBadMat{"radar scattering", with([](tMat &m) { m.RadarScatter = "-1"; }),
                "Wrong Radar Parameter!"},
        tBadMat{"reflection", with([](tMat &m) { m.Reflection = "-1"; }),
                "Wrong USonic Parameter!"},
        tBadMat{"ultrasonic scattering", with([](tMat &m) { m.USonicScatter = "-1"; }),
                "Wrong USonic Parameter!"},
        tBadMat{"radar before ultrasonic", with([](tMat &m) {
                    // Both groups are wrong, yet one message is expected: the radar check comes
                    // first and ends the reading.
                    m.Permittivity = "-1";
                    m.Reflection = "-1";
                }),
                "Wrong Radar Parameter!"},
        tBadMat{"ray", with([](tMat &m) { m.Ray = "diffuse"; }),
                "\"diffuse\" is not one of the valid types of outgoing rays "
                "(none/specular/transmissive)"},
        tBadMat{"transmittance", with([](tMat &m) { m.TransmLimit = "1.5"; }),
                "value for the transmittance limit is not plausible [0, 1]"},
        tBadMat{"base fraction", with([](tMat &m) { m.Bsdf = "1.2 1.5 0 0.5 0 0 0 0"; }),
                "value for the base fraction of power is not plausible [0, 1]"},
        tBadMat{"red fraction", with([](tMat &m) { m.Bsdf = "0.6 0.5 0 0.5 0 0 0 0"; }),
                "value for the red fraction of power is not plausible [0, 1]"},
        tBadMat{"roughness 0", with([](tMat &m) { m.Bsdf = "0.2 0.5 0 0 0 0 0 0"; }),
                "value for the roughness is not plausible (0, 0.5]"},
        tBadMat{"roughness above 0.5", with([](tMat &m) { m.Bsdf = "0.2 0.5 0 0.51 0 0 0 0"; }),
                "value for the roughness is not plausible (0, 0.5]"},
        tBadMat{"diffuse", with([](tMat &m) { m.Bsdf = "0.2 0.5 0 0.5 1.1 0 0 0"; }),
                "value for the diffuse factor is not plausible [0, 1]"},
        tBadMat{"specular", with([](tMat &m) { m.Bsdf = "0.2 0.5 0 0.5 0 -0.1 0 0"; }),
                "value for the specular factor is not plausible [0, 1]"},
        tBadMat{"retroreflective", with([](tMat &m) { m.Bsdf = "0.2 0.5 0 0.5 0 0 2 0"; }),
                "value for the retroreflective factor is not plausible [0, 1]"},
        tBadMat{"transmissive", with([](tMat &m) { m.Bsdf = "0.2 0.5 0 0.5 0 0 0 1.01"; }),
                "value for the transmissive factor is not plausible [0, 1]"}),
    vtxtest::NameBy<&tBadMat::What>{});

TEST_P(SensorParamBadMat, FailsWithItsMessage)
{
    const tBadMat &c = GetParam();
    // Its permittivity would log a radar error for number 3 if the reading went on, and the exact
    // comparison of the messages would then fail.
    tMat third; // never read: the first failing material ends the reading
    third.Permittivity = "-5";
    writeMatLib({tMat{}, c.Mat, third});
    EXPECT_EQ(Sensor_ReadSendMatLib(), -1) << c.What;
    EXPECT_EQ(errors(), (std::vector<std::string>{std::string("MaterialLib: 2: ") + c.Msg,
                                                  "MaterialLib: Reading MaterialLib failed."}))
        << c.What;
    EXPECT_TRUE(Published.empty()) << c.What;
}

TEST_F(SensorParam, LimitsOfTheBsdfChecksPass)
{
    tMat edge;
    edge.TransmLimit = "1";
    // Red is 1.5 - 0.5 = 1, its upper limit, and the factors alternate between 0 and 1. The second
    // material takes the lower limits, with red 0 - 0 = 0; its roughness stays at 0.5, as 0 is not
    // allowed.
    edge.Bsdf = "0.5 1.5 -720 0.5 0 1 0 1"; // b3 is not checked
    tMat zero;
    zero.TransmLimit = "0";
    zero.Bsdf = "0 0 0 0.5 1 0 1 0";
    writeMatLib({edge, zero});
    EXPECT_EQ(Sensor_ReadSendMatLib(), 0);
    EXPECT_EQ(Published.size(), 1u);
}

// A required number missing passes every check as 0, but the reader counted it: nothing goes
// out. A missing text or table ends the reading at once.
TEST_F(SensorParam, MissingRequiredKeySendsNothing)
{
    // The last case has a table of seven numbers instead of eight and must fail like a missing
    // one. The plus signs turn the lambdas, each of its own type, into function pointers, without
    // which the braced list would have no common element type.
    for (void (*edit)(tMat &) :
         {+[](tMat &m) { m.Permittivity = "-"; }, +[](tMat &m) { m.USonicScatter = "-"; },
          +[](tMat &m) { m.Ray = "-"; }, +[](tMat &m) { m.Bsdf = "-"; },
          +[](tMat &m) { m.Bsdf = "0.2 0.5 0 0.5 0 0 0"; }}) {
        writeMatLib({tMat{}, with(edit)});
        EXPECT_EQ(Sensor_ReadSendMatLib(), -1);
        const std::vector<std::string> e = errors();
        ASSERT_GE(e.size(), 2u);
        // The first message must name the key's material. The wording and the number of messages
        // before the closing line are left open, as they differ between numbers, texts and tables.
        EXPECT_NE(e.front().find("Material.2."), std::string::npos) << e.front();
        EXPECT_EQ(e.back(), "MaterialLib: Reading MaterialLib failed.");
        EXPECT_TRUE(Published.empty());
    }
}

TEST_F(SensorParam, NoPublisherSendsNothing)
{
    Vehicle_Anim.SimCore_Anim_PublishMsg = nullptr;
    writeMatLib({tMat{}});
    // The chunks were handed on; what the missing core makes of them is not seen here.
    EXPECT_EQ(Sensor_ReadSendMatLib(), 0);
    EXPECT_TRUE(Published.empty());
}

// ---- field of view ----

struct tFov {
    double Value[2];
    double Limit[2];
    int Expect;
};

// A value equal to its limit passes, and one angle beyond its own limit is enough for -1. The
// cases that exceed just one of the two prove that both are compared.
TEST(SensorFieldOfView, UpperLimitsMayBeReached)
{
    const tFov cases[] = {
        {{10, 5}, {10, 5}, 0}, // both at their limit
        {{180, 180}, {180, 180}, 0}, {{10, 5}, {11, 6}, 0},
        {{10.0001, 5}, {10, 5}, -1}, // horizontal alone too wide
        {{10, 5.0001}, {10, 5}, -1}, // vertical alone too wide
        {{11, 6}, {10, 5}, -1},
    };
    for (const tFov &c : cases)
        EXPECT_EQ(Sensor_checkFieldOfViewMax(c.Value, c.Limit), c.Expect)
            << c.Value[0] << " " << c.Value[1] << " / " << c.Limit[0] << " " << c.Limit[1];
}

// Here equality fails, so a limit of 0 demands a truly positive angle, however small. The NaN case
// fixes the form of the test: every comparison with NaN is false, so the function has to ask
// whether the value is above the limit, not whether it is at or below it.
TEST(SensorFieldOfView, LowerLimitsMustBeExceeded)
{
    const tFov cases[] = {
        {{10, 5}, {10, 0}, -1}, // horizontal at its limit
        {{10, 5}, {0, 5}, -1},  // vertical at its limit
        {{10, 5}, {0, 0}, 0},
        {{1e-9, 1e-9}, {0, 0}, 0},
        {{-1, 5}, {0, 0}, -1},
        {{std::nan(""), 5}, {0, 0}, -1}, // no angle at all is no opening above the minimum
    };
    for (const tFov &c : cases)
        EXPECT_EQ(Sensor_checkFieldOfViewMin(c.Value, c.Limit), c.Expect)
            << c.Value[0] << " " << c.Value[1] << " / " << c.Limit[0] << " " << c.Limit[1];
}

// ---- rotation angles ----

using tMat3 = double[3][3];

// Matrix product a * b, row by column. out must be a different array from a and b, because its
// elements are written while the inputs are still being read; rzyx() therefore uses an
// intermediate matrix.
void mul(tMat3 &out, const tMat3 &a, const tMat3 &b)
{
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
}

// M = Rz(rz) Ry(ry) Rx(rx), frame axes to global axes.
void rzyx(tMat3 &m, double rx, double ry, double rz)
{
    const tMat3 x = {{1, 0, 0}, {0, std::cos(rx), -std::sin(rx)}, {0, std::sin(rx), std::cos(rx)}};
    const tMat3 y = {{std::cos(ry), 0, std::sin(ry)}, {0, 1, 0}, {-std::sin(ry), 0, std::cos(ry)}};
    const tMat3 z = {{std::cos(rz), -std::sin(rz), 0}, {std::sin(rz), std::cos(rz), 0}, {0, 0, 1}};
    tMat3 yx;
    mul(yx, y, x);
    mul(m, z, yx);
}

TEST(SensorRotationAngles, IdentityAndQuarterTurnAboutZ)
{
    const tMat3 id = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Starts at 1 so that an angle the function failed to write would not pass for 0.
    double a[3] = {1, 1, 1};
    Sensor_getRotationAngles(id, a);
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(a[1], 0);
    EXPECT_EQ(a[2], 0);

    // x axis of the frame along global y, y axis along global -x.
    const tMat3 z90 = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};
    Sensor_getRotationAngles(z90, a);
    EXPECT_NEAR(a[0], 0, 1e-15);
    EXPECT_NEAR(a[1], 0, 1e-15);
    EXPECT_NEAR(a[2], M_PI / 2, 1e-15);
}

TEST(SensorRotationAngles, RoundTripOfZyxAngles)
{
    // The angles are unique, and a round trip possible, just while ry stays strictly between -pi/2
    // and pi/2: (rx + pi, pi - ry, rz + pi) gives the same matrix. New triples must keep to that
    // range, and to -pi to pi for rx and rz. The value 1.5 comes close to the limit, and -2.8,
    // 2.5, -3.0 and 3.1 need the right quadrant.
    const double triples[][3] = {{0.1, 0.2, 0.3},  {-0.5, 0.4, 2.5},     {1.2, -1.3, -3.0},
                                 {M_PI / 2, 0, 0}, {0, 0.05, -M_PI / 2}, {-2.8, 1.5, 0.7},
                                 {0.3, -0.2, 3.1}};
    for (const auto &t : triples) {
        tMat3 m;
        rzyx(m, t[0], t[1], t[2]);
        double a[3];
        Sensor_getRotationAngles(m, a);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(a[k], t[k], 1e-12) << t[0] << " " << t[1] << " " << t[2] << " axis " << k;
    }
}

} // namespace

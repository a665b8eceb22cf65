// Free-space sensors: instances from the assembly with their settings and segment models, the
// settings errors with their messages, the quantities of both kinds, the configuration
// messages 27 and 44 byte by byte, the records across test runs, and the GPU program's result
// blocks read into the segments (corrupted ones included).
#include "core/dict/DataDict.h"
#include "core/num/ObjectId.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "core/rt/SimCore_GPUSensor.h"
#include "infofile/Info.h"
#include "sensors/BdyFrame.h"
#include "sensors/FSpaceSensor.h"
#include "sensors/SensorAssembly.h"
#include "sensors/SensorModule.h"
#include "tests/common/TrafficObjects_TestUtil.h"
#include "vehicle/Vehicle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// The rounded constant matters. Settings are compared with products such as 120 * D2R within a few
// units in the last place, so M_PI / 180, which differs at about the eighth significant digit,
// would not serve here.
constexpr double D2R = 0.017453292;

struct tReport {
    int Kind;
    std::string Text;
};
// Filled by hook() and emptied by take() and SetUp(). nextRun() leaves it alone, so a loop over
// several runs has to call take() in each round to keep the reports of one case apart from those
// of the next.
std::vector<tReport> Reports; // warnings and errors
struct tMsg {
    int Id;
    std::vector<unsigned char> Data;
};
// Filled by capture() and cleared by SetUp() and nextRun(), so after a restart it holds the
// messages of the latest run.
std::vector<tMsg> Msgs; // published animation messages, in order

// Info messages are dropped so that a test can demand an empty list of reports without tripping
// over ordinary progress output. A null text is stored as an empty string, because std::string
// cannot be built from a null pointer.
int hook(int, const char *text, int kind)
{
    if (kind != LogKind_Info) Reports.push_back({kind, text ? text : ""});
    return 1;
}

// Copies the bytes, so a test can examine the message after the publishing call has returned.
int capture(int id, const void *data, int len)
{
    const auto *p = static_cast<const unsigned char *>(data);
    Msgs.push_back({id, std::vector<unsigned char>(p, p + len)});
    return 0;
}

// One object serves all FSpacePlus instances of a test. Its BufSize therefore adds up over the
// instances, while MaxMsgSize follows the largest block.
tGPUSensor GPU; // the GPU sensor the core hands out, when Assign is installed
// Key of the latest assign() call; -1 as long as none has happened in the current test.
int64_t AssignedKey = -1;
tGPUSensor *assign(int64_t key, int type)
{
    AssignedKey = key;
    return type == 0 ? &GPU : nullptr;
}

// Puts the value together from little-endian bytes, independent of the host's byte order. Each
// byte is widened to uint32_t before the shift, since a byte of 0x80 or more shifted by 24 as a
// signed int would overflow. The bytes 1b 00 00 00 give 27 and four bytes ff give -1. There is no
// bounds check, so the size of the message is asserted before its fields are read.
int32_t i32(const std::vector<unsigned char> &m, size_t off)
{
    return int32_t(uint32_t(m[off]) | uint32_t(m[off + 1]) << 8 | uint32_t(m[off + 2]) << 16 |
                   uint32_t(m[off + 3]) << 24);
}
// Takes the bits of the integer over as a float. memcpy does this without breaking the aliasing
// rules, which a pointer cast would.
float f32(const std::vector<unsigned char> &m, size_t off)
{
    const uint32_t u = uint32_t(i32(m, off));
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

// Value of a quantity through the dictionary; NaN when it is not declared.
double quant(const std::string &name)
{
    const tDDictEntry *e = DDictGetEntry(name.c_str());
    // NaN is unequal to every number, so EXPECT_EQ on an undeclared name fails even when the
    // expected value is 0.
    return e ? e->GetFunc(e->Var) : NAN;
}
bool declared(const std::string &name)
{
    return DDictGetEntry(name.c_str()) != nullptr;
}

// A parameter set FSpace, inline under Sensor.Param.<j>.
struct tSet {
    // The values are the texts of the info file, and the defaults form a valid set of either type
    // once Type is chosen. A test changes the one setting it is about. Apart from Type, an empty
    // text means that the key is not written at all.
    std::string Type = "FSpace";
    std::string Range = "150", FoV = "60 10", FoVH_Sgm = "", nHor = "2", nVer = "1";
    std::string ResHor = "4", ResVer = "4", RangeMin = "0.5", Filter = "nearest", AddQuants;
};

// Surroundings of a start without a simulation. A test writes parameter sets with writeSet(), adds
// assembly entries that refer to them with push(), and calls FSpaceSensor_New(), which turns the
// entries into instances. It then looks at the instances, the dictionary, Reports and Msgs.
// nextRun() empties the assembly for another start within the same test, while the info file and
// the dictionary stay.
class FSpaceSensorTest : public ::testing::Test {
  protected:
    tBdyFrame Fr1A{};
    tInfo *Inf = nullptr;
    int nPushed = 0;
    tVehicleAnim Anim0{};

    void SetUp() override
    {
        Reports.clear();
        Msgs.clear();
        // Installed before the modules are initialised, so a warning from their start also lands
        // in Reports and makes a later check for an empty list fail.
        LogOutputHook = hook;
        // The structure is saved before its publish function is replaced, and TearDown() puts it
        // back for the tests that follow in the same process.
        Anim0 = Vehicle_Anim;
        Vehicle_Anim.SimCore_Anim_PublishMsg = capture;
        SimCore.DeltaT = 0.001;
        DDictInit();
        BdyFrame_Init();
        // The frame has to be known under this name before push() runs, because each entry's body
        // sensor is initialised with "Vehicle_Fr1A".
        ASSERT_EQ(BdyFrame_Register("Vehicle_Fr1A", &Fr1A), &Fr1A);
        // Fr1A{} has zeroed the matrix, so setting the diagonal makes it the identity.
        for (int i = 0; i < 3; i++) Fr1A.Tr2Fr0[i][i] = 1;
        Inf = InfoNew();
        ASSERT_EQ(SensorAssembly_Init(), 0);
        ASSERT_EQ(FSpaceSensor_Init(), 0);
        // Start values the size checks count from: BufSize begins at 1000 and grows by the blocks
        // of the instances, MaxMsgSize begins at 100 and is raised only by a larger block.
        GPU = tGPUSensor{};
        GPU.ID = 3;
        GPU.ZidID = 12;
        GPU.CycleTime = 50;
        GPU.CycleMode = 1;
        GPU.MaxMsgSize = 100;
        GPU.BufSize = 1000;
        AssignedKey = -1;
        FSpaceSensor_SimCore.GPUSensor_Assign = assign;
    }
    void TearDown() override
    {
        // Roughly the reverse of SetUp(). Sensors and assembly go before InfoDelete(), since the
        // entries hold a pointer to that info file. The log hook is removed last, so the clean-up
        // itself does not print.
        FSpaceSensor_Cleanup();
        SensorAssembly_Cleanup();
        BdyFrame_CleanUp();
        InfoDelete(Inf);
        DDictUninit();
        FSpaceSensor_SimCore = {};
        AppStartInfo.ModelCheck = 0;
        Vehicle_Anim = Anim0;
        LogOutputHook = nullptr;
    }

    void writeSet(int j, const tSet &s)
    {
        const std::string p = "Sensor.Param." + std::to_string(j) + ".";
        InfoSetStr(Inf, (p + "Type").c_str(), s.Type.c_str());
        auto put = [&](const char *key, const std::string &v) {
            // Skipping an empty value is how a missing key is produced, as for the case without a
            // Filter. It does not remove a key written earlier, so a test that needs the key
            // absent has to begin with a new info file.
            if (!v.empty()) InfoSetStr(Inf, (p + key).c_str(), v.c_str());
        };
        put("Range", s.Range);
        put("FoV", s.FoV);
        put("FoVH_Sgm", s.FoVH_Sgm);
        put("nHorSegm", s.nHor);
        put("nVerSegm", s.nVer);
        // The remaining keys belong to FSpacePlus. For a plain set, changes to ResHor, ResVer,
        // RangeMin, Filter or AddQuants have no effect.
        if (s.Type != "FSpacePlus") return;
        put("nSegmResHor", s.ResHor);
        put("nSegmResVer", s.ResVer);
        put("Range_min", s.RangeMin);
        put("Filter", s.Filter);
        put("AddQuants", s.AddQuants);
    }
    // An active entry of the set j, as the assembly fills it.
    void push(tSensorType type, const char *name, int j, int cycleTime = 40, int extMotion = 0,
              int quantities = 1, const double rotDeg[3] = nullptr)
    {
        // Every entry has this position. The three numbers are exact in binary, so they survive
        // the conversion to float and message 27 can be compared without a tolerance.
        static const double zero[3] = {0, 0, 0}, pos[3] = {3.5, -0.25, 0.5};
        tSensorAssemblyEntry e{};
        e.Active = 1;
        e.Type = type;
        e.RefParam = j;
        // An FSpacePlus entry carries the cluster reference {2, 7}, which comes back in the key
        // passed to assign() as (7 << 32) + 2. A plain entry gets -1 for both parts.
        e.RefCluster =
            type == SensorType_FSpacePlus ? tSensorClusterRef{2, 7} : tSensorClusterRef{-1, -1};
        ASSERT_EQ(BdySensor_Init(&e.BdySensor, pos, zero, name, "Vehicle_Fr1A"), 0);
        // Degrees here; the instance and message 27 hold the angles in radians.
        for (int k = 0; k < 3; k++) e.rot[k] = rotDeg ? rotDeg[k] : 0;
        e.ExtMotion = static_cast<unsigned char>(extMotion);
        e.Quantities = static_cast<unsigned char>(quantities);
        e.Visualization = 1;
        e.VisColor[0] = 0.25;
        e.VisColor[1] = 0.5;
        e.VisColor[2] = 1;
        e.CycleTime = cycleTime;
        e.CycleOffset = 0;
        e.InfoFile = Inf;
        // Counts the entries from 0 within a run and is what
        // FSpaceSensor_GetAssemblyInfoFileIndex() returns. nextRun() resets it.
        e.iInFile = nPushed++;
        ASSERT_EQ(sensorAssembly_pushBack(&e), 0);
    }
    // Removes the entries but neither the instances, which the next FSpaceSensor_New() replaces,
    // nor the reports, nor the info file. It can also be called before the first push, so loops
    // call it at the top of each round.
    void nextRun()
    {
        SensorAssembly_Delete();
        nPushed = 0;
        Msgs.clear();
    }
    // Hands out the texts collected since the previous call and empties the list. Called for its
    // side effect alone, it discards reports a test does not care about.
    std::vector<std::string> take()
    {
        std::vector<std::string> v;
        for (const tReport &r : Reports) v.push_back(r.Text);
        Reports.clear();
        return v;
    }
    // First message with this id, or nullptr when none was published. The pointer goes into Msgs
    // and is valid only until that list changes.
    const tMsg *msg(int id) const
    {
        for (const tMsg &m : Msgs)
            if (m.Id == id) return &m;
        return nullptr;
    }
};

// ---- settings ----

TEST_F(FSpaceSensorTest, InstanceTakesItsSettingsAndSegmentModel)
{
    tSet s;
    s.FoV = "120 10";
    s.FoVH_Sgm = "30";
    writeSet(0, s);
    const double rot[3] = {0, 0, 90};
    push(SensorType_FSpace, "Vhcl.FS00", 0, 40, 0, 1, rot);
    ASSERT_EQ(FSpaceSensor_New(), 0);
    ASSERT_EQ(FSpaceSensorCount, 1);
    const tFSpaceSensor *f = FSpaceSensor_GetByIndex(0);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->BdySensor.name, "Vhcl.FS00");
    EXPECT_EQ(f->Range, 150);
    EXPECT_DOUBLE_EQ(f->FoV[0], 120 * D2R);
    EXPECT_DOUBLE_EQ(f->FoV[1], 10 * D2R);
    EXPECT_DOUBLE_EQ(f->Orientation[2], 90 * D2R);
    EXPECT_EQ(f->Rate, 25);
    EXPECT_EQ(f->Plus, 0);
    // 120 deg in 2 columns exceeds 30 deg: 4 columns of 30 deg
    EXPECT_EQ(f->nHorSegm, 4);
    EXPECT_EQ(f->nVerSegm, 1);
    EXPECT_EQ(f->nSegm, 4);
    // -1 stands for no object, so a segment without a result does not point to object 0.
    for (int k = 0; k < 4; k++) EXPECT_EQ(f->Segm[k].ObjId, -1);
    const std::vector<std::string> r = take();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], "FSpaceSensor 0: maximum horizontal segment angle is set to 30, number of "
                    "horizontal segments corrected to 4");
    const tFSpaceSegmSens *m = FSpaceSensor_GetSegmSens(0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->nHor, 4);
    EXPECT_NEAR(m->TrMount[1][0], 1, 1e-8); // sensor x along the frame's y
    // The name without its "Vhcl." prefix is also found, at the price of a warning, which is
    // discarded here. The full name below is the exact way to look it up.
    EXPECT_EQ(FSpaceSensor_FindIndexForName("FS00"), 0);
    take(); // the look-up's ambiguity warning
    EXPECT_EQ(FSpaceSensor_FindIndexForName("Vhcl.FS00"), 0);
    EXPECT_EQ(FSpaceSensor_GetMountFrame(0), Fr1A.id);
    EXPECT_EQ(FSpaceSensor_GetAssemblyInfoFile(0), Inf);
    EXPECT_EQ(FSpaceSensor_GetAssemblyInfoFileIndex(0), 0);
    // With one instance, index 1 is the first one out of range: the pointer getter gives nullptr
    // and the frame getter -1.
    EXPECT_EQ(FSpaceSensor_GetByIndex(1), nullptr);
    EXPECT_EQ(FSpaceSensor_GetMountFrame(1), -1);
}

// 1000 / cycleTime rounded to the nearest integer. 80 ms gives 12.5 and so 13, where cutting off
// would give 12; 30 ms gives 33.3 and so 33.
TEST_F(FSpaceSensorTest, RateIsTheRoundedCycleFrequency)
{
    struct Case {
        int cycleTime, rate;
    } cases[] = {{40, 25}, {30, 33}, {80, 13}, {1, 1000}, {3, 333}};
    writeSet(0, tSet{});
    for (const Case &c : cases) {
        nextRun();
        push(SensorType_FSpace, "Vhcl.FS00", 0, c.cycleTime);
        ASSERT_EQ(FSpaceSensor_New(), 0);
        EXPECT_EQ(FSpaceSensor[0].Rate, c.rate) << c.cycleTime;
    }
}

TEST_F(FSpaceSensorTest, SettingsErrorsEndTheStartWithTheirMessages)
{
    struct Case {
        const char *what;
        tSet set;
        int rv;
        const char *text;
    };
    // Returns the default set with one change applied, so each row of the table shows just the
    // setting that makes it fail.
    auto with = [](auto change) {
        tSet s;
        change(s);
        return s;
    };
    // The rows also fix the borders. A Range_min equal to Range (150) is refused, so it has to be
    // strictly smaller, and the filter name is case sensitive.
    const Case cases[] = {
        {"range 0", with([](tSet &s) { s.Range = "0"; }), -1,
         "FSpaceSensor 0: max. range must have a positive non-zero value ('0'), key 'Sensor.Param.0.Range', file ''"},
        {"no columns", with([](tSet &s) { s.nHor = "0"; }), -1,
         "FSpaceSensor: No. of segments must have a positive non-zero value ('0'), key 'Sensor.Param.0.nHorSegm', file ''"},
        {"no rows", with([](tSet &s) { s.nVer = "-1"; }), -1,
         "FSpaceSensor: No. of segments must have a positive non-zero value ('-1'), key 'Sensor.Param.0.nVerSegm', file ''"},
        {"type", with([](tSet &s) { s.Type = "Free"; }), -1,
         "FSpaceSensor: Invalid parametrization type"},
        {"plus resolution", with([](tSet &s) {
             s.Type = "FSpacePlus";
             s.ResVer = "0";
         }),
         -1, "FSpaceSensor: Segment resolution must have a positive non-zero value ('0'), key 'Sensor.Param.0.nSegmResVer', file ''"},
        {"plus min range", with([](tSet &s) {
             s.Type = "FSpacePlus";
             s.RangeMin = "-1";
         }),
         -1, "FSpaceSensor: min. range must be positive ('-1'), key 'Sensor.Param.0.Range_min', file ''"},
        {"plus min range at max", with([](tSet &s) {
             s.Type = "FSpacePlus";
             s.RangeMin = "150";
         }),
         -1, "FSpaceSensor 0: max. range must be greater than min. range ('150'), key 'Sensor.Param.0.Range_min', file ''"},
        {"plus no filter", with([](tSet &s) {
             s.Type = "FSpacePlus";
             s.Filter = "";
         }),
         -1, "FSpaceSensor 0: Invalid parametrization Filter."},
        {"plus filter capital", with([](tSet &s) {
             s.Type = "FSpacePlus";
             s.Filter = "Nearest";
         }),
         -1, "FSpaceSensor: invalid Filter key ('Nearest'), key 'Sensor.Param.0.Filter', file ''"},
    };
    for (const Case &c : cases) {
        nextRun();
        // A fresh file for each case, because writeSet() leaves older keys in place and the case
        // without a Filter would find that of an earlier FSpacePlus case. nextRun() comes first,
        // so no entry still points to the file being deleted.
        InfoDelete(Inf);
        Inf = InfoNew();
        writeSet(0, c.set);
        push(c.set.Type == "FSpacePlus" ? SensorType_FSpacePlus : SensorType_FSpace, "Vhcl.FS00",
             0);
        EXPECT_EQ(FSpaceSensor_New(), c.rv) << c.what;
        EXPECT_EQ(FSpaceSensorCount, 0) << c.what;
        const std::vector<std::string> r = take();
        ASSERT_FALSE(r.empty()) << c.what;
        // Compared with the last report, since the start ends at the error and other messages may
        // come before it.
        EXPECT_EQ(r.back(), c.text) << c.what;
    }
}

// In contrast to the other settings, a field of view outside the limits does not stop the start:
// the result is 0 and the instance exists. The limits themselves are allowed, so 180 passes for
// FSpace and 181 is reported.
TEST_F(FSpaceSensorTest, FieldOfViewLimitsAreLoggedAndTheStartGoesOn)
{
    struct Case {
        const char *type, *fov;
        const char *text; // nullptr: no message
    } cases[] = {
        {"FSpace", "180 180", nullptr},
        {"FSpace", "181 10", "FSpaceSensor 0: maximum field of view is [180 180] deg. ('181 10'), key 'Sensor.Param.0.FoV', file ''"},
        {"FSpace", "30 0", "FSpaceSensor 0: field of view must have a positive non-zero value. ('30 0'), key 'Sensor.Param.0.FoV', file ''"},
        {"FSpacePlus", "270 90", nullptr},
        {"FSpacePlus", "200 91", "FSpaceSensor 0: maximum field of view is [270 90] deg. ('200 91'), key 'Sensor.Param.0.FoV', file ''"},
    };
    for (const Case &c : cases) {
        nextRun();
        tSet s;
        s.Type = c.type;
        s.FoV = c.fov;
        // Keeps the correction of the number of columns out of the reports. The widest case, 270
        // deg in 2 columns, has 135 deg a column and stays below 300.
        s.FoVH_Sgm = "300";
        writeSet(0, s);
        push(s.Type == "FSpacePlus" ? SensorType_FSpacePlus : SensorType_FSpace, "Vhcl.FS00", 0);
        EXPECT_EQ(FSpaceSensor_New(), 0) << c.fov;
        EXPECT_EQ(FSpaceSensorCount, 1) << c.fov;
        const std::vector<std::string> r = take();
        if (c.text) {
            ASSERT_EQ(r.size(), 1u) << c.fov;
            EXPECT_EQ(r[0], c.text);
        } else {
            // The streamed text is evaluated only when the expectation fails, so r.front() is not
            // called on an empty vector.
            EXPECT_TRUE(r.empty()) << c.fov << ": " << r.front();
        }
    }
}

// With no assign function installed, the instance gets no GPU sensor and the start ends with -1
// and this single message.
TEST_F(FSpaceSensorTest, PlusWithoutAFreeGPUSensorIsRefused)
{
    tSet s;
    s.Type = "FSpacePlus";
    writeSet(0, s);
    push(SensorType_FSpacePlus, "Vhcl.FP00", 0);
    FSpaceSensor_SimCore.GPUSensor_Assign = nullptr;
    EXPECT_EQ(FSpaceSensor_New(), -1);
    EXPECT_EQ(take(),
              std::vector<std::string>{"FSpaceSensor 0: Not enough free GPUSensors available"});
}

// A model check with a valid set succeeds but creates nothing and publishes nothing. TearDown()
// resets the flag, which is global.
TEST_F(FSpaceSensorTest, ModelCheckRunBuildsNoInstance)
{
    writeSet(0, tSet{});
    push(SensorType_FSpace, "Vhcl.FS00", 0);
    AppStartInfo.ModelCheck = 1;
    EXPECT_EQ(FSpaceSensor_New(), 0);
    EXPECT_EQ(FSpaceSensorCount, 0);
    EXPECT_TRUE(Msgs.empty());
}

// ---- FSpacePlus ----

TEST_F(FSpaceSensorTest, PlusInstanceSizesItsResultAndDeclaresAskedQuantities)
{
    tSet s;
    s.Type = "FSpacePlus";
    s.FoV = "90 30";
    s.nHor = "3";
    s.nVer = "2";
    // The unknown word is passed over without a message, as the empty list of reports at the end
    // of the test confirms.
    s.AddQuants = "CosIncid Unknown RadialVel";
    writeSet(0, s);
    // Both instances share parameter set 0 and differ, apart from the name, in the quantities
    // flag.
    push(SensorType_FSpacePlus, "Vhcl.FP00", 0, 40, 0, 1);
    push(SensorType_FSpacePlus, "Vhcl.FP01", 0, 40, 0, 0); // no quantities
    GPU.MaxMsgSize = 50; // raised to the block, a larger one is kept (message 44 test)
    ASSERT_EQ(FSpaceSensor_New(), 0);
    ASSERT_EQ(FSpaceSensorCount, 2);
    EXPECT_EQ(AssignedKey, (int64_t(7) << 32) + 2);
    const tFSpaceSensor &f = FSpaceSensor[0];
    EXPECT_EQ(f.Plus, 1);
    EXPECT_EQ(f.Filter, 1);
    EXPECT_EQ(f.Range_min, 0.5);
    EXPECT_EQ(f.nSegmResHor, 4);
    // 11 + 4 nSegm (ds, dv, CosIncid): 11 + 12 * 6 bytes, per instance
    const uint64_t block = 11 + 12 * 6;
    // The block is 83 bytes. MaxMsgSize is a maximum and rises from 50 to 83, while BufSize is a
    // sum and becomes 1000 + 2 * 83 = 1166.
    EXPECT_EQ(GPU.MaxMsgSize, block);
    EXPECT_EQ(GPU.BufSize, 1000 + 2 * block);
    const std::string p = "Sensor.FSpace.Vhcl.FP00.Segm.5.";
    // 3 columns by 2 rows make six segments, so number 5 is the last one.
    for (const char *q : {"ds", "alpha", "theta", "dv", "CosIncid"})
        EXPECT_TRUE(declared(p + q)) << q;
    for (const char *q : {"ObjId", "MatId", "ds.x", "dv.x"}) EXPECT_FALSE(declared(p + q)) << q;
    // The time stamp is declared even for an instance whose segment quantities are switched off.
    EXPECT_TRUE(declared("Sensor.FSpace.Vhcl.FP01.TimeStamp"));
    EXPECT_FALSE(declared("Sensor.FSpace.Vhcl.FP01.Segm.0.ds"));
    // segment centres: row 0 at the lower half (elevation -7.5 deg, theta +7.5), column 0 left
    const tFSpaceSegmSens *m = FSpaceSensor_GetSegmSens(0);
    // 90 deg over 3 columns puts the centres at 30, 0 and -30 deg, and 30 deg over 2 rows puts
    // them at 7.5 deg on either side of the middle. Segments are numbered row by row, so segment 5
    // is row 1, column 2.
    EXPECT_NEAR(m->Segm[0].alpha, 30 * D2R, 1e-7);
    EXPECT_NEAR(m->Segm[0].theta, 7.5 * D2R, 1e-7);
    EXPECT_NEAR(m->Segm[5].alpha, -30 * D2R, 1e-7);
    EXPECT_NEAR(m->Segm[5].theta, -7.5 * D2R, 1e-7);
    EXPECT_NEAR(m->Segm[5].Dir[2], -std::sin(7.5 * D2R), 1e-7);
    EXPECT_EQ(FSpaceSensor_GetAssemblyInfoFile(0), Inf); // looked up as an FSpacePlus entry
    EXPECT_TRUE(take().empty());
}

// AddQuants without its comment: the words of "RadialVel # ObjectId later" used to add the
// object ids as well.
TEST_F(FSpaceSensorTest, AddQuantsIsReadWithoutItsComment)
{
    // Blanks and tabs both separate words, their order does not matter, and a text that is all
    // comment asks for nothing. RadialVel declares dv without declaring ObjId.
    const struct {
        const char *AddQuants;
        bool Dv, ObjId, MatId; // the segment quantities declared
    } rows[] = {
        {"RadialVel # ObjectId later", true, false, false},
        {"MaterialId\tObjectId # and RadialVel", false, true, true},
        {"# RadialVel", false, false, false},
    };
    int k = 0;
    for (const auto &r : rows) {
        nextRun();
        tSet s;
        s.Type = "FSpacePlus";
        s.AddQuants = r.AddQuants;
        writeSet(0, s);
        // a name of its own each: the dictionary keeps the names of a run before
        const std::string name = "Vhcl.Q" + std::to_string(k++);
        push(SensorType_FSpacePlus, name.c_str(), 0, 40, 0, 1);
        ASSERT_EQ(FSpaceSensor_New(), 0) << r.AddQuants;
        const std::string p = "Sensor.FSpace." + name + ".Segm.0.";
        EXPECT_TRUE(declared(p + "ds")) << r.AddQuants;
        EXPECT_EQ(declared(p + "dv"), r.Dv) << r.AddQuants;
        EXPECT_EQ(declared(p + "ObjId"), r.ObjId) << r.AddQuants;
        EXPECT_EQ(declared(p + "MatId"), r.MatId) << r.AddQuants;
        EXPECT_TRUE(take().empty()) << r.AddQuants;
        FSpaceSensor_Delete();
    }
}

// ---- quantities ----

TEST_F(FSpaceSensorTest, QuantitiesOfAnFSpaceInstanceAndAcrossRuns)
{
    tSet s;
    s.nHor = "2";
    s.nVer = "2";
    writeSet(0, s);
    // The external motion flag is what brings in the six quantities tx_ext to rz_ext.
    push(SensorType_FSpace, "Vhcl.FS00", 0, 40, 1);
    ASSERT_EQ(FSpaceSensor_New(), 0);
    const std::string p = "Sensor.FSpace.Vhcl.FS00.";
    for (const char *q : {"TimeStamp", "tx_ext", "ty_ext", "tz_ext", "rx_ext", "ry_ext", "rz_ext"})
        EXPECT_TRUE(declared(p + q)) << q;
    EXPECT_FALSE(declared(p + "nObsAreas"));
    for (const char *q :
         {"ds", "alpha", "theta", "ObjId", "dv", "ds.x", "ds.y", "ds.z", "dv.x", "dv.z"})
        EXPECT_TRUE(declared(p + "Segm.3." + q)) << q;
    EXPECT_FALSE(declared(p + "Segm.3.MatId"));
    EXPECT_FALSE(declared(p + "Segm.4.ds"));
    EXPECT_EQ(DDictGetEntry((p + "Segm.3.ds").c_str())->Flags & DDictAttrib_SensorGeo,
              unsigned(DDictAttrib_SensorGeo));
    EXPECT_EQ(DDictGetEntry((p + "tx_ext").c_str())->DVAPlace, DDictPlace_IO_Out);
    // Written directly into the instance and read back through the dictionary, which shows that
    // the name refers to the live segment. The odd value also makes the 0 of the next run
    // distinguishable from leftover data.
    FSpaceSensor[0].Segm[3].ds = 12.5;
    EXPECT_EQ(quant(p + "Segm.3.ds"), 12.5);
    EXPECT_EQ(quant(p + "Segm.3.ObjId"), -1);

    // the next run without the sensor: the names stay valid on the dummies
    nextRun();
    // An empty assembly is a valid start. It gives 0 and no instances, and the names declared
    // before then read as 0, or -1 for the object id.
    ASSERT_EQ(FSpaceSensor_New(), 0);
    EXPECT_EQ(FSpaceSensorCount, 0);
    EXPECT_EQ(quant(p + "Segm.3.ds"), 0);
    EXPECT_EQ(quant(p + "Segm.3.ObjId"), -1);
    EXPECT_EQ(quant(p + "TimeStamp"), 0);
}

// The sixth instance raises the capacity to 10. A later run with one sensor lowers the count but
// not the capacity.
TEST_F(FSpaceSensorTest, SixInstancesGrowTheCapacity)
{
    writeSet(0, tSet{});
    const char *names[] = {"Vhcl.F0", "Vhcl.F1", "Vhcl.F2", "Vhcl.F3", "Vhcl.F4", "Vhcl.F5"};
    for (const char *n : names) push(SensorType_FSpace, n, 0);
    ASSERT_EQ(FSpaceSensor_New(), 0);
    EXPECT_EQ(FSpaceSensorCount, 6);
    EXPECT_EQ(FSpaceSensorCountMax, 10);
    EXPECT_EQ(FSpaceSensor_FindIndexForName("Vhcl.F5"), 5);
    nextRun();
    push(SensorType_FSpace, "Vhcl.F0", 0);
    ASSERT_EQ(FSpaceSensor_New(), 0);
    EXPECT_EQ(FSpaceSensorCount, 1);
    EXPECT_EQ(FSpaceSensorCountMax, 10);
}

// ---- configuration messages ----

TEST_F(FSpaceSensorTest, Message27ByteByByte)
{
    tSet s;
    s.nHor = "3";
    s.nVer = "2";
    writeSet(0, s);
    const double rot[3] = {0, 10, 90};
    push(SensorType_FSpace, "Vhcl.FRONT", 0, 40, 1, 1, rot);
    ASSERT_EQ(FSpaceSensor_New(), 0);
    ASSERT_EQ(Msgs.size(), 1u); // no FSpacePlus instance: no message 44
    const std::vector<unsigned char> &m = Msgs[0].Data;
    EXPECT_EQ(Msgs[0].Id, 27);
    // 8 bytes of header, 80 bytes of fixed fields and the name with its terminating zero: 8 + 80 +
    // 11 = 99 bytes here.
    ASSERT_EQ(m.size(), 8u + 80 + std::strlen("Vhcl.FRONT") + 1);
    EXPECT_EQ(m[0], 0);
    EXPECT_EQ(m[1], 27);
    EXPECT_EQ(m[2], 0);
    EXPECT_EQ(m[3], 0);
    EXPECT_EQ(i32(m, 4), 1);
    const size_t e = 8;
    EXPECT_EQ(i32(m, e + 0), 3);
    EXPECT_EQ(i32(m, e + 4), 2);
    EXPECT_EQ(f32(m, e + 8), 150.0f);
    // The angle is computed in double and narrowed once, as the sender does it, so the floats can
    // be compared for equality.
    EXPECT_EQ(f32(m, e + 12), float(60 * D2R));
    EXPECT_EQ(f32(m, e + 16), float(10 * D2R));
    EXPECT_EQ(f32(m, e + 20), 3.5f);
    EXPECT_EQ(f32(m, e + 24), -0.25f);
    EXPECT_EQ(f32(m, e + 28), 0.5f);
    EXPECT_EQ(f32(m, e + 32), 0.0f);
    EXPECT_EQ(f32(m, e + 36), float(10 * D2R));
    EXPECT_EQ(f32(m, e + 40), float(90 * D2R));
    EXPECT_EQ(i32(m, e + 44), 1);
    EXPECT_EQ(f32(m, e + 48), 0.25f);
    EXPECT_EQ(f32(m, e + 52), 0.5f);
    EXPECT_EQ(f32(m, e + 56), 1.0f);
    EXPECT_EQ(i32(m, e + 60), int(Gen_ObjId2Type(Fr1A.id)));
    EXPECT_EQ(i32(m, e + 64), Gen_ObjId2No(Fr1A.id));
    EXPECT_EQ(i32(m, e + 68), Gen_ObjId2iMountFrame(Fr1A.id));
    EXPECT_EQ(i32(m, e + 72), 1);
    EXPECT_EQ(i32(m, e + 76), 0);
    EXPECT_STREQ(reinterpret_cast<const char *>(&m[e + 80]), "Vhcl.FRONT");
}

// The limit of 16384 bytes is checked against an upper bound and not the real length. The reported
// size fits 112 bytes an instance: 8 + 146 * 112 = 16360 passes and 8 + 147 * 112 = 16472 does
// not, although names as short as these would need less.
TEST_F(FSpaceSensorTest, Message27Of146InstancesFits147AreRefused)
{
    writeSet(0, tSet{});
    for (int n : {146, 147}) {
        nextRun();
        for (int i = 0; i < n; i++) {
            const std::string name = "Vhcl.F" + std::to_string(i);
            push(SensorType_FSpace, name.c_str(), 0);
        }
        // A message that is too large is not published, but the start still succeeds with all its
        // instances.
        ASSERT_EQ(FSpaceSensor_New(), 0) << n;
        EXPECT_EQ(FSpaceSensorCount, n);
        const std::vector<std::string> r = take();
        if (n == 146) {
            EXPECT_TRUE(r.empty());
            ASSERT_NE(msg(27), nullptr);
            EXPECT_EQ(i32(msg(27)->Data, 4), 146);
        } else {
            EXPECT_EQ(msg(27), nullptr);
            EXPECT_EQ(r,
                      std::vector<std::string>{
                          "FSpaceSensor: Maximal MsgSize is greater than allowed (16472 > 16384)"});
        }
    }
}

TEST_F(FSpaceSensorTest, Message44GoesFirstAndNamesThePlusInstanceByItsIndex)
{
    writeSet(0, tSet{});
    tSet plus;
    plus.Type = "FSpacePlus";
    plus.Filter = "strongest";
    plus.RangeMin = "2";
    plus.ResHor = "8";
    plus.ResVer = "5";
    plus.AddQuants = "MaterialId ObjectId";
    writeSet(1, plus);
    // The FSpacePlus entry is pushed first on purpose, so that the order of the instances below
    // cannot simply be the order of the assembly.
    push(SensorType_FSpacePlus, "Vhcl.FP00", 1, 40, 0, 1);
    push(SensorType_FSpace, "Vhcl.FS00", 0);
    ASSERT_EQ(FSpaceSensor_New(), 0);
    // the FSpace instance first, then the FSpacePlus one
    EXPECT_STREQ(FSpaceSensor[0].BdySensor.name, "Vhcl.FS00");
    EXPECT_STREQ(FSpaceSensor[1].BdySensor.name, "Vhcl.FP00");
    ASSERT_EQ(Msgs.size(), 2u);
    EXPECT_EQ(Msgs[0].Id, 44);
    EXPECT_EQ(Msgs[1].Id, 27);
    const std::vector<unsigned char> &m = Msgs[0].Data;
    ASSERT_EQ(m.size(), 24u + 40);
    EXPECT_EQ(m[1], 44);
    EXPECT_EQ(i32(m, 4), 1);
    EXPECT_EQ(i32(m, 8), 1); // Quantities of the first FSpacePlus instance
    for (size_t k = 12; k < 24; k++) EXPECT_EQ(m[k], 0);
    EXPECT_EQ(f32(m, 24 + 0), 2.0f);
    EXPECT_EQ(i32(m, 24 + 4), 3);
    EXPECT_EQ(i32(m, 24 + 8), 8);
    EXPECT_EQ(i32(m, 24 + 12), 5);
    // The other filter, nearest, is 1, as the instance test for FSpacePlus reads it.
    EXPECT_EQ(i32(m, 24 + 16), 0); // strongest
    EXPECT_EQ(i32(m, 24 + 20), 1);
    EXPECT_EQ(i32(m, 24 + 24), 1);
    EXPECT_EQ(i32(m, 24 + 28), 0);
    EXPECT_EQ(i32(m, 24 + 32), 1); // instance index among all free-space instances
    EXPECT_EQ(i32(m, 24 + 36), 0);
    // Message 27 counts both kinds, message 44 above only the FSpacePlus instance.
    EXPECT_EQ(i32(Msgs[1].Data, 4), 2);
    // result block: 11 + 4 nSegm (ds, MatId, ObjId/dv) with 2 segments
    EXPECT_EQ(GPU.BufSize, 1000u + 11 + 4 * 2 * 3);
    // This block has 11 + 24 = 35 bytes, less than the 100 already set, so the maximum stays.
    EXPECT_EQ(GPU.MaxMsgSize, 100u);
    EXPECT_TRUE(take().empty());
}

// Here too the check is stricter than the length sent. The reported size fits 72 bytes an
// instance: 24 + 227 * 72 = 16368 passes and 24 + 228 * 72 = 16440 does not, while the published
// message takes 40 bytes an instance.
TEST_F(FSpaceSensorTest, Message44Of227PlusInstancesFits228AreRefused)
{
    tSet plus;
    plus.Type = "FSpacePlus";
    writeSet(0, plus);
    for (int m : {227, 228}) {
        nextRun();
        for (int i = 0; i < m; i++) {
            const std::string name = "Vhcl.P" + std::to_string(i);
            push(SensorType_FSpacePlus, name.c_str(), 0);
        }
        ASSERT_EQ(FSpaceSensor_New(), 0) << m;
        const std::vector<std::string> r = take();
        // message 27 of so many instances is too large either way
        ASSERT_FALSE(r.empty());
        EXPECT_EQ(msg(27), nullptr);
        if (m == 227) {
            ASSERT_NE(msg(44), nullptr);
            EXPECT_EQ(msg(44)->Data.size(), 24u + 40 * 227);
            EXPECT_EQ(r.size(), 1u);
        } else {
            EXPECT_EQ(msg(44), nullptr);
            // Message 44 is built before message 27, so its complaint comes first in the list.
            EXPECT_EQ(r.front(), "FSpaceSensor Plus: Maximal MsgSize is greater than allowed "
                                 "(16440 > 16384)");
        }
    }
}

} // namespace

// ---- the GPU result ----

// A result block as the GPU program sends it: two bytes, the instance index, the time stamp
// and per segment the fields the instance asked for.
struct tSegmRes {
    // Sent for every segment. The other members are held here in any case, but block() writes them
    // only when its flags ask for them.
    float ds;
    int32_t objId, matId;
    float cosIncid;
};
void putLE(std::vector<unsigned char> &b, const void *v, size_t n)
{
    const auto *p = static_cast<const unsigned char *>(v);
    b.insert(b.end(), p, p + n); // the test machine is little-endian like the format
}
// The length is 11 bytes plus 4 for each field of each segment, in the order distance, object id,
// material id, cosine. The flags must match the AddQuants of the instance, since the block itself
// does not say which fields it holds. With all four fields and two segments it is 11 + 2 * 16 = 43
// bytes.
std::vector<unsigned char> block(int index, double stamp, const std::vector<tSegmRes> &segs,
                                 bool withId, bool withMat, bool withCos)
{
    std::vector<unsigned char> b = {0xab, 0xcd, static_cast<unsigned char>(index)};
    putLE(b, &stamp, 8);
    for (const tSegmRes &s : segs) {
        putLE(b, &s.ds, 4);
        if (withId) putLE(b, &s.objId, 4);
        if (withMat) putLE(b, &s.matId, 4);
        if (withCos) putLE(b, &s.cosIncid, 4);
    }
    return b;
}

// Plays the GPU's part: start() creates the instances and gives them a fixed pose, block() builds
// the bytes, and extract() has them read into the segments.
class FSpacePlusResultTest : public FSpaceSensorTest {
  protected:
    // A member because GPU.Buf and GPU.BufPtr point into it. Changing its size afterwards may move
    // the data, so extract() sets both pointers anew each time.
    std::vector<unsigned char> buf;
    // Taken when the test object is constructed, before SetUp(), and written back by the
    // destructor after TearDown(), so a client disabled in one test does not change the count for
    // the next.
    const int savedUsed = nGPUSensorsUsed; // a disabled client counts itself out
    ~FSpacePlusResultTest() override { nGPUSensorsUsed = savedUsed; }
    // Plus instances of 2 x 1 segments over 60 x 10 deg (centres at +-15 deg), the sensor
    // placed at pos with its axes along Fr0.
    void start(int n, const char *addQuants)
    {
        tSet s;
        s.Type = "FSpacePlus";
        s.FoV = "60 10";
        s.AddQuants = addQuants;
        writeSet(0, s);
        for (int i = 0; i < n; i++)
            push(SensorType_FSpacePlus, i == 0 ? "Vhcl.FP00" : "Vhcl.FP01", 0);
        ASSERT_EQ(FSpaceSensor_New(), 0);
        for (int i = 0; i < n; i++) {
            // The getter returns a const model. The pose is written by hand because no simulation
            // step runs that would compute it.
            auto *m = const_cast<tFSpaceSegmSens *>(FSpaceSensor_GetSegmSens(i));
            const double pos[3] = {2, 1, 0.5};
            for (int a = 0; a < 3; a++) {
                m->SensPos_0[a] = pos[a];
                // The comparison converts to 1 on the diagonal and 0 elsewhere, which gives the
                // identity.
                for (int b = 0; b < 3; b++) m->TrFr0[a][b] = a == b;
            }
        }
        GPU.State = GPUSensor_Buffering;
        take();
    }
    // len is the number of bytes received and may be less than buf holds. BufPtr marks the end of
    // the data, so anything behind it counts as not received.
    int extract(size_t len)
    {
        GPU.Buf = buf.data();
        GPU.BufPtr = buf.data() + len;
        return FSpaceSensor_Plus_ResBuf_Extr(&GPU);
    }
};

TEST_F(FSpacePlusResultTest, BlockFillsTheSegmentsAndTheirMotionFromTheDistance)
{
    // An object driving at -5 m/s along x is seen 20 m away in the left segment (centre
    // direction at 15 deg): the point lies 20 m along that direction from the sensor, and
    // the object closes at 5 cos 15deg along it. The right segment sees nothing that moves.
    TrafficObjects objs;
    const double pos[3] = {22, 6, 0};
    // A heading of pi turns the speed of 5 m/s into a velocity of -5 along x.
    objs.Add("Car", pos, M_PI, 5.0);
    start(1, "ObjectId MaterialId CosIncid");
    const int id = TrafficObjects::ObjId(0);
    buf = block(0, 3.5, {{20.0f, id, 4, 0.75f}, {80.0f, -1, 2, 0.5f}}, true, true, true);
    ASSERT_EQ(buf.size(), 11u + 2 * 16);
    ASSERT_EQ(extract(buf.size()), 0);
    EXPECT_EQ(GPU.State, GPUSensor_Ready); // job finished
    const tFSpaceSensor &f = FSpaceSensor[0];
    EXPECT_EQ(f.TimeStamp, 3.5);
    const double c = std::cos(15 * D2R), s = std::sin(15 * D2R);
    const tFSpaceSegm &L = f.Segm[0], &R = f.Segm[1];
    EXPECT_EQ(L.ObjId, id);
    EXPECT_EQ(L.MatId, 4);
    EXPECT_FLOAT_EQ(L.CosIncid, 0.75);
    EXPECT_DOUBLE_EQ(L.ds, 20);
    EXPECT_NEAR(L.alpha, 15 * D2R, 1e-7);
    // The sensor stands at (2, 1, 0.5), so the point is at x = 2 + 19.32 = 21.32 and y = 1 + 5.18
    // = 6.18.
    EXPECT_NEAR(L.Pnt_0[0], 2 + 20 * c, 1e-6);
    EXPECT_NEAR(L.Pnt_0[1], 1 + 20 * s, 1e-6);
    EXPECT_NEAR(L.ds_v[1], 20 * s, 1e-6);
    // dv is the velocity along the line of sight, -5 * 0.966 = -4.83, whereas dv_v below keeps the
    // whole vector. The sensor's own motion adds nothing because it stands still.
    EXPECT_NEAR(L.dv, -5 * c, 1e-6);
    EXPECT_NEAR(L.dv_v[0], -5, 1e-6);
    EXPECT_EQ(R.ObjId, -1);
    EXPECT_NEAR(R.alpha, -15 * D2R, 1e-7);
    EXPECT_NEAR(R.Pnt_0[1], 1 - 80 * s, 1e-5);
    // Without an object there is nothing to take a velocity from, so dv is 0 although the distance
    // is valid.
    EXPECT_EQ(R.dv, 0);
    EXPECT_TRUE(take().empty());
}

TEST_F(FSpacePlusResultTest, WithoutAddedQuantitiesOnlyTheDistanceIsRead)
{
    start(1, "");
    FSpaceSensor[0].Segm[0].ObjId = 77; // kept: never written by a result of 4 bytes a segment
    buf = block(0, 1.0, {{12.5f, 0, 0, 0}, {7.0f, 0, 0, 0}}, false, false, false);
    ASSERT_EQ(buf.size(), 11u + 2 * 4);
    ASSERT_EQ(extract(buf.size()), 0);
    EXPECT_EQ(FSpaceSensor[0].Segm[0].ObjId, 77);
    EXPECT_DOUBLE_EQ(FSpaceSensor[0].Segm[0].ds, 12.5);
    EXPECT_DOUBLE_EQ(FSpaceSensor[0].Segm[1].ds, 7.0);
}

// The blocks arrive in the order 1, 0, so each has to be assigned by the index it carries and not
// by its place in the buffer. The job is finished once both blocks of 27 bytes are used up.
TEST_F(FSpacePlusResultTest, TwoBlocksAreReadOneAfterTheOther)
{
    start(2, "ObjectId");
    buf = block(1, 2.0, {{5.0f, -1, 0, 0}, {6.0f, -1, 0, 0}}, true, false, false);
    const std::vector<unsigned char> b0 =
        block(0, 2.5, {{8.0f, -1, 0, 0}, {9.0f, -1, 0, 0}}, true, false, false);
    buf.insert(buf.end(), b0.begin(), b0.end());
    ASSERT_EQ(extract(buf.size()), 0);
    EXPECT_EQ(GPU.State, GPUSensor_Ready);
    EXPECT_EQ(FSpaceSensor[1].TimeStamp, 2.0);
    EXPECT_DOUBLE_EQ(FSpaceSensor[1].Segm[1].ds, 6.0);
    EXPECT_EQ(FSpaceSensor[0].TimeStamp, 2.5);
    EXPECT_DOUBLE_EQ(FSpaceSensor[0].Segm[0].ds, 8.0);
}

TEST_F(FSpacePlusResultTest, CorruptedBufferKeepsEarlierBlocksAndReadsNothingBeyondTheData)
{
    // Each instance reads 11 + 2 x 8 = 27 bytes a block. A block naming an instance that does
    // not exist, or one the data ends inside, is corrupted: the blocks before stay, nothing of
    // it is taken, the job is not finished and its client leaves the run.
    const std::vector<unsigned char> good =
        block(0, 4.0, {{10.0f, -1, 0, 0}, {11.0f, -1, 0, 0}}, true, false, false);
    const std::vector<unsigned char> second =
        block(1, 4.0, {{20.0f, -1, 0, 0}, {21.0f, -1, 0, 0}}, true, false, false);
    struct Case {
        const char *what;
        size_t cut;       // bytes of the second block received
        double secondDs;  // instance 1's first distance afterwards
    } cases[] = {{"second block one byte short", second.size() - 1, -3},
                 {"second block's header only", 11, -3},
                 {"second block's first two bytes", 2, -3}};
    for (const Case &c : cases) {
        nextRun();
        // The case before left the GPU sensor disabled, so it is made ready again before start()
        // creates new instances.
        GPU.State = GPUSensor_Ready;
        start(2, "ObjectId");
        // A value no block contains. If part of the cut block were taken over, the 20 from it
        // would replace the -3.
        FSpaceSensor[1].Segm[0].ds = -3;
        buf = good;
        buf.insert(buf.end(), second.begin(), second.end());
        // whatever lies behind the data received must not be read
        buf.resize(good.size() + second.size() + 64, 0xee);
        // The rest of the second block really does lie behind the end given here, so reading too
        // far would find plausible data and show up in the distance below. With one byte missing,
        // 27 + 26 = 53 bytes count as received.
        EXPECT_EQ(extract(good.size() + c.cut), -1) << c.what;
        EXPECT_DOUBLE_EQ(FSpaceSensor[0].Segm[1].ds, 11.0) << c.what;
        EXPECT_EQ(FSpaceSensor[1].Segm[0].ds, c.secondDs) << c.what;
        EXPECT_EQ(GPU.State, GPUSensor_Disabled) << c.what;
        const std::vector<std::string> r = take();
        ASSERT_FALSE(r.empty()) << c.what;
        EXPECT_EQ(r[0], "FSpaceSensor: Result msg corrupted.") << c.what;
    }
    // an index at the number of instances
    nextRun();
    GPU.State = GPUSensor_Ready;
    start(2, "ObjectId");
    // With two instances the valid indices are 0 and 1. The block is complete, so the index alone
    // is the reason for the refusal.
    buf = block(2, 4.0, {{10.0f, -1, 0, 0}, {11.0f, -1, 0, 0}}, true, false, false);
    EXPECT_EQ(extract(buf.size()), -1);
    EXPECT_EQ(take().at(0), "FSpaceSensor: Result msg corrupted.");
}

// Tests of the external inputs: the load of measurement files (header forms, rows, the reference
// window, scaling, clamps, the moving average, guard samples, the file name's format word) with
// their refusals, the replay against time and against the distance along a sloped route (the
// route coordinate from the 3-D distance), the queries past the end and before the start, the
// user channels and a replay cycle that allocates nothing. Each test restores the globals it
// touches.
#include "driver/env/ExtInp.h"

#include "core/dict/DataDict.h"
#include "core/expr/DVA.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/ExtInp_Internal.h"
#include "infofile/Info.h"
#include "road/Road.h"

#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/LockCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/common/SmallStack_TestUtil.h"
#include "tests/common/TestRoad_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

class ExtInpTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        saved.env = Env;
        saved.testRun = SimCore.TestRunInf;
        saved.state = SimCore.State;
        saved.time = SimCore.Time;
        saved.ifc = ExtInp_IF;
        ASSERT_GE(LogInitSingleThread(LOG_BUFFER_NAME), 0);
        LogCatch::startCounted();
        DDictInit();
        ExtInp_Init();
        dir = std::filesystem::temp_directory_path() /
              ("vtx_extinp_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        SimCore.State = SCState_Simulate;
        Env.Road = nullptr;
        Env.StartRouteObjId = -1;
    }

    void TearDown() override
    {
        ExtInp_Cleanup();
        DVA_ReleaseQuant("*");
        DDictUninit();
        InfoDelete(testRun);
        std::filesystem::remove_all(dir);
        EXPECT_EQ(LogCatch::take(LogKind_Err, false), std::vector<std::string>{})
            << "unexpected errors";
        EXPECT_EQ(LogCatch::take(LogKind_Warn, false), std::vector<std::string>{})
            << "unexpected warnings";
        LogEmpty();
        LogCleanup();
        Env = saved.env;
        SimCore.TestRunInf = saved.testRun;
        SimCore.State = saved.state;
        SimCore.Time = saved.time;
        ExtInp_IF = saved.ifc;
    }

    std::string write(const std::string &name, const std::string &text)
    {
        const std::string p = (dir / name).string();
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }

    // The test run's keys (lines "key = value"), with the file of that text as the input file
    // unless the keys name one; ExtInp_File_New's result.
    int load(const std::string &keys, const std::string &file)
    {
        InfoDelete(testRun);
        testRun = InfoNew();
        std::string all = "DrivMan.OW.Active = 1\n" + keys;
        if (keys.find("DrivMan.OW.FName") == std::string::npos)
            all += "DrivMan.OW.FName = " + write("meas.dat", file) + "\n";
        tInfoError *errors = nullptr;
        InfoReadMem(&errors, testRun, all.c_str(), int(all.size()));
        SimCore.TestRunInf = testRun;
        return ExtInp_File_New();
    }

    static std::vector<double> samples(int ch)
    {
        int n = 0;
        double *v = ExtInp_File_GetChVector(ch, &n);
        std::vector<double> out(v, v + (v ? n : 0));
        free(v);
        return out;
    }
    static const tExtInpSlot &slot(int ch) { return ExtInp_IF.Slot[ch - 1]; }
    static std::vector<std::string> errors() { return LogCatch::take(LogKind_Err, false); }

    // The replay started at t0 (prepare), then one replay cycle at t.
    static void replayAt(double t0, double t)
    {
        ExtInp_File_Calc(t0, ExtInpMode_Prepare);
        ExtInp_File_Calc(t, ExtInpMode_Replay);
    }

    tInfo *testRun = nullptr;
    std::filesystem::path dir;
    struct {
        tEnv env;
        tInfo *testRun;
        int state;
        double time;
        tExtInpIF ifc;
    } saved;
};

void expectSamples(const std::vector<double> &got, const std::vector<double> &want,
                   double tol = 1e-12)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++) EXPECT_NEAR(got[i], want[i], tol) << "sample " << i;
}

const char ThreeRows[] = "#Name Time Gas\n0 0.1\n0.01 0.2\n0.02 0.3\n";

// Three rows: four samples, the last one a guard that repeats the last row 1 ms later; a file
// that starts at 5 s is shifted to start at 0. Off, nothing is read.
TEST_F(ExtInpTest, RowsGuardSampleAndTimeShift)
{
    ASSERT_EQ(load("DrivMan.OW.Quantities = Gas\n", ThreeRows), 0);
    EXPECT_EQ(ExtInp_File_Enabled, 1);
    expectSamples(samples(ExtInpCh_Time), {0, 0.01, 0.02, 0.021});
    expectSamples(samples(ExtInpCh_Gas), {0.1, 0.2, 0.3, 0.3});
    EXPECT_EQ(ExtInp_File_ChannelExist(ExtInpCh_Gas), 1);
    EXPECT_EQ(ExtInp_File_ChannelExist(ExtInpCh_Brake), 0);
    EXPECT_EQ(ExtInp_File_ChannelExist(62), 0);
    EXPECT_DOUBLE_EQ(ExtInp_File_GetTEnd(), 0.021);

    ASSERT_EQ(load("DrivMan.OW.Quantities = Gas\n", "#Time Gas\n5 0.1\n5.01 0.2\n5.02 0.3\n"), 0);
    expectSamples(samples(ExtInpCh_Time), {0, 0.01, 0.02, 0.021}, 1e-12);

    ASSERT_EQ(load("DrivMan.OW.Active = 0\nDrivMan.OW.Quantities = Gas\n", ThreeRows), 0);
    EXPECT_EQ(ExtInp_File_Enabled, 0);
    EXPECT_EQ(ExtInp_File_ChannelExist(ExtInpCh_Gas), 0);
}

// The header forms and the rows: "#Name" with a tab, a plain '#', no header (columns by number),
// comments, blank and CRLF lines, short rows keeping the last values, words that are no number.
TEST_F(ExtInpTest, HeaderFormsAndRows)
{
    struct tCase {
        const char *keys, *file;
        std::vector<double> time, gas;
    } cases[] = {
        {"", "#Name\tTime;Gas\n0,0.1\n1:0.2\n", {0, 1, 1.001}, {0.1, 0.2, 0.2}},
        {"",
         "#Time Gas\r\n\r\n# a comment\r\n  \r\n0 0.5\r\n1\r\n2 0.7 99 99\r\n",
         {0, 1, 2, 2.001},
         {0.5, 0.5, 0.7, 0.7}},
        {"DrivMan.OW.Time.Name = 0\nDrivMan.OW.Gas.Name = 1\n",
         "0 0.25\n1 0.75\n",
         {0, 1, 1.001},
         {0.25, 0.75, 0.75}},
        {"", "#Time Gas\n0 abc\n+1 0.5\n", {0, 1, 1.001}, {0, 0.5, 0.5}},
    };
    for (const tCase &c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_EQ(load(std::string(c.keys) + "DrivMan.OW.Quantities = Gas\n", c.file), 0);
        expectSamples(samples(ExtInpCh_Time), c.time);
        expectSamples(samples(ExtInpCh_Gas), c.gas);
    }
}

// The reference window: only rows with 1 <= t <= 2 are kept, the reading ends at the first row
// after 2 (the later rows are not read, not even the one that runs backwards). Scaling and the
// default clamps of the pedals: 1.2 -> 1, 50 with Factor 0.01 -> 0.5, (3 - 1) * 0.1 = 0.2.
TEST_F(ExtInpTest, WindowScalingAndClamps)
{
    ASSERT_EQ(load("DrivMan.OW.Quantities = Gas Brake Clutch StWhlAngle\n"
                   "DrivMan.OW.Time.LimitLow = 1\nDrivMan.OW.Time.LimitHigh = 2\n"
                   "DrivMan.OW.Brake.Factor = 0.01\n"
                   "DrivMan.OW.Clutch.Offset = 1\nDrivMan.OW.Clutch.Factor = 0.1\n"
                   "DrivMan.OW.StWhlAngle.LimitLow = -0.5\nDrivMan.OW.StWhlAngle.LimitHigh = 0.5\n",
                   "#Time Gas Brake Clutch StWhlAngle\n"
                   "0 0.3 10 1 0\n0.5 0.3 10 1 0\n1 1.2 50 3 -2\n1.5 -0.4 120 21 0.25\n"
                   "2 0.6 70 0 3\n2.5 0.9 0 0 0\n1 0 0 0 0\n"),
              0);
    // The clamp holds the time's guard sample at the window's end as well.
    expectSamples(samples(ExtInpCh_Time), {0, 0.5, 1, 1});
    expectSamples(samples(ExtInpCh_Gas), {1, 0, 0.6, 0.6});
    expectSamples(samples(ExtInpCh_Brake), {0.5, 1, 0.7, 0.7});
    expectSamples(samples(ExtInpCh_Clutch), {0.2, 1, 0, 0});
    expectSamples(samples(ExtInpCh_StWhlAngle), {-0.5, 0.25, 0.5, 0.5});
}

// The moving average by hand: a window of N samples centred where it fits, shifted inwards at
// both ends; 1 and a window longer than the data average as far as they can.
TEST_F(ExtInpTest, MovingAverage)
{
    struct tCase {
        std::vector<double> in;
        int len;
        std::vector<double> out;
    } cases[] = {
        {{1, 2, 3, 4, 5}, 3, {2, 2, 3, 4, 4}},
        {{1, 2, 3, 4, 5}, 1, {1, 2, 3, 4, 5}},
        {{1, 2, 3, 4, 5}, 4, {2.5, 2.5, 2.5, 3.5, 3.5}},
        {{1, 2, 3}, 10, {2, 2, 2}},
    };
    for (tCase &c : cases) {
        extInp_MovingAverage(c.in.data(), int(c.in.size()), c.len);
        expectSamples(c.in, c.out, 1e-15);
    }
    // In a file the average covers the rows and the first guard sample (rows 1 .. 5, the guard
    // 5): (1+2+3)/3, the same, (2+3+4)/3, (3+4+5)/3, (4+5+5)/3 twice; the second guard keeps 5.
    // "Average 0" counts as 1.
    ASSERT_EQ(load("DrivMan.OW.Quantities = User1 User2\nDrivMan.OW.User1.Filter = Average 3\n"
                   "DrivMan.OW.User2.Filter = Average 0\n",
                   "#Time User1 User2\n0 1 1\n1 2 2\n2 3 3\n3 4 4\n4 5 5\n"),
              0);
    expectSamples(samples(ExtInpCh_User1), {2, 2, 3, 4, 14.0 / 3, 14.0 / 3}, 1e-9);
    expectSamples(samples(ExtInpCh_User1 + 1), {1, 2, 3, 4, 5, 5});
    const tExtInpFile &f = extInp_File();
    EXPECT_EQ(f.Ch[ExtInpCh_User1].Samples.back(), 5.0);
}

// A comment after a value is none of its words: the channel list and the filter read as they
// read without it (the window of 3 over 1 .. 5 as above; Brake loaded beside Gas), and nothing
// is said.
TEST_F(ExtInpTest, ACommentAfterTheValueIsNoneOfItsWords)
{
    ASSERT_EQ(load("DrivMan.OW.Quantities = Gas Brake # the pedals\n"
                   "DrivMan.OW.Gas.Filter = Average 3 # smooth the pedal\n",
                   "#Time Gas Brake\n0 0.1 0\n1 0.2 0\n2 0.3 0\n3 0.4 0\n4 0.5 1\n"),
              0);
    expectSamples(samples(ExtInpCh_Gas), {0.2, 0.2, 0.3, 0.4, 1.4 / 3, 1.4 / 3}, 1e-12);
    expectSamples(samples(ExtInpCh_Brake), {0, 0, 0, 0, 1, 1});
}

// The file name: a trailing word of up to five characters without a dot is a format tag and
// dropped; a name with a blank inside whose last part has a dot is kept whole.
TEST_F(ExtInpTest, FileNameFormatWord)
{
    const std::string a = write("meas.csv", "#Time Gas\n0 0.1\n1 0.9\n");
    ASSERT_EQ(load("DrivMan.OW.Quantities = Gas\nDrivMan.OW.FName = " + a + " ascii\n", ""), 0);
    expectSamples(samples(ExtInpCh_Gas), {0.1, 0.9, 0.9});
    const std::string b = write("meas data.csv", "#Time Gas\n0 0.2\n1 0.4\n");
    ASSERT_EQ(load("DrivMan.OW.Quantities = Gas\nDrivMan.OW.FName = " + b + "\n", ""), 0);
    expectSamples(samples(ExtInpCh_Gas), {0.2, 0.4, 0.4});
}

// Refusals: each message as the load logs it; nothing stays loaded and the replay is off.
TEST_F(ExtInpTest, BadInputIsRefusedWithItsMessage)
{
    const std::string missing = (dir / "nowhere.dat").string();
    struct tCase {
        std::string keys, file, msg;
    } cases[] = {
        {"", ThreeRows, "ExtInput: No quantity selected"},
        {"DrivMan.OW.Quantities = Gas\n", "#Time Gas\n0 0.1\n",
         "ExtInput: Too few values (found 1, needed 2)"},
        {"DrivMan.OW.Quantities = Gas\nDrivMan.OW.Time.LimitLow = 7\n", ThreeRows,
         "ExtInput: Too few values (found 0, needed 2)"},
        {"DrivMan.OW.Quantities = Gas\n", "#Time Gas\n0 0\n0.01 0\n0.01 0\n",
         "ExtInput: Time channel must increase monotonous (t=0.01)"},
        {"DrivMan.OW.Quantities = Gas\nDrivMan.OW.RefCh = Speed\n", ThreeRows,
         "ExtInput: Unknown reference channel"},
        {"DrivMan.OW.Quantities = Brake\n", ThreeRows, "ExtInput: No quantity 'Brake' in file"},
        {"DrivMan.OW.Quantities = Gas\nDrivMan.OW.FName = \n", "",
         "ExtInput: No input file selected"},
        {"DrivMan.OW.Quantities = Gas\nDrivMan.OW.FName = " + missing + "\n", "",
         "ExtInput: Can't open file '" + missing + "'"},
        {"DrivMan.OW.Quantities = Gas\n", "",
         "ExtInput: Can't read channels from file '" + (dir / "meas.dat").string() + "'"},
        {"DrivMan.OW.Quantities = Gas\n", "#Time Gas\n0 0.1\n1 1e999\n",
         "ExtInput: Value '1e999' in line 3 of file '" + (dir / "meas.dat").string() +
             "' is no finite number"},
        {"DrivMan.OW.Quantities = Gas\n", "#Time Gas\n0 nan\n1 0\n",
         "ExtInput: Value 'nan' in line 2 of file '" + (dir / "meas.dat").string() +
             "' is no finite number"},
        // a NaN factor filled the channel with NaN
        {"DrivMan.OW.Quantities = Gas\nDrivMan.OW.Gas.Factor = nan\n", "#Time Gas\n0 0.1\n1 0.5\n",
         "Value 'nan' is no number, key 'DrivMan.OW.Gas.Factor', file '(memory block)'"},
        // a number with a tail used to be read as its leading part
        {"DrivMan.OW.Quantities = Gas\n", "#Time Gas\n0 0.1\n1 0.5x\n",
         "ExtInput: Value '0.5x' in line 3 of file '" + (dir / "meas.dat").string() + "' is no number"},
        {"DrivMan.OW.Quantities = Gas\n", "#Time Gas\n0 0.1\n1e 0.5\n",
         "ExtInput: Value '1e' in line 3 of file '" + (dir / "meas.dat").string() + "' is no number"},
        {"DrivMan.OW.Quantities = Gas\nDrivMan.OW.RefCh = Distance\n", "#Distance Gas\n0 0\n1 1\n",
         "ExtInput: Failed to allocate channel 'sRoute' (rv=-2)"},
    };
    for (const tCase &c : cases) {
        SCOPED_TRACE(c.msg);
        EXPECT_EQ(load(c.keys, c.file), -1);
        EXPECT_EQ(errors(), std::vector<std::string>{c.msg});
        EXPECT_EQ(ExtInp_File_Enabled, 0);
        EXPECT_EQ(ExtInp_File_ChannelExist(ExtInpCh_Gas), 0);
        EXPECT_EQ(ExtInp_File_ChannelExist(ExtInpCh_Time), 0);
    }
    // Errors that let the load go on: a wrong filter text (by key; a length with a fraction or
    // a tail used to be read as its leading digits), a name that is no channel.
    for (const char *filter : {"Median 3", "Average 2.5", "Average 2x"}) {
        SCOPED_TRACE(filter);
        ASSERT_EQ(load(std::string("DrivMan.OW.Quantities = Gas, Throttle\nDrivMan.OW.Gas.Filter = ") + filter +
                           "\n",
                       ThreeRows),
                  0);
        EXPECT_EQ(errors(), (std::vector<std::string>{
                                "ExtInput: Wrong filter parameter for quantity 'Gas', key "
                                "'DrivMan.OW.Gas.Filter', file '(memory block)'",
                                "ExtInput: Quantity 'Throttle' is not in the quantity list"}));
        expectSamples(samples(ExtInpCh_Gas), {0.1, 0.2, 0.3, 0.3});
    }
}

// A brake channel named "func(BrakePressure)" is not read: the pedal is to follow from the
// master-cylinder pressure, which must then be loaded (else a warning).
TEST_F(ExtInpTest, BrakePedalFromThePressure)
{
    const char file[] = "#Time pMC\n0 0\n1 50\n";
    ASSERT_EQ(
        load("DrivMan.OW.Quantities = Brake pMC\nDrivMan.OW.Brake.Name = func(BrakePressure)\n",
             file),
        0);
    EXPECT_EQ(ExtInp_File_BrakePedalFromPres, 1);
    EXPECT_EQ(ExtInp_File_ChannelExist(ExtInpCh_Brake), 0);
    expectSamples(samples(ExtInpCh_pMC), {0, 50, 50});
    ASSERT_EQ(
        load("DrivMan.OW.Quantities = Brake\nDrivMan.OW.Brake.Name = func(BrakePressure)\n", file),
        0);
    EXPECT_EQ(ExtInp_File_BrakePedalFromPres, 0);
    EXPECT_EQ(LogCatch::take(LogKind_Warn, false),
              std::vector<std::string>{
                  "ExtInput: No active channel for brake pressure found to estimate brake pedal"});
}

// The replay against time: linear between the samples (hand-computed points), the last sample
// from the end on with the slots still active, the first before the start; stop leaves the
// values and clears the flags; the queries with their results.
TEST_F(ExtInpTest, ReplayAgainstTimeAndQueries)
{
    ASSERT_EQ(load("DrivMan.OW.Quantities = StWhlAngle Gas Brake Velocity\n",
                   "#Time StWhlAngle Gas Brake Velocity\n"
                   "0 0 0 0.5 10\n1 0.2 0.5 0 12\n3 -0.1 0.9 0 16\n"),
              0);
    replayAt(2.0, 2.005);
    for (int ch : {ExtInpCh_StWhlAngle, ExtInpCh_Gas, ExtInpCh_Brake, ExtInpCh_Velocity})
        EXPECT_EQ(slot(ch).Active, 1);
    EXPECT_EQ(slot(ExtInpCh_Clutch).Active, 0);
    struct tPoint {
        double t, angle, gas, brake;
    } points[] = {
        {0.005, 0.001, 0.0025, 0.4975},
        {0.5, 0.1, 0.25, 0.25},
        {1, 0.2, 0.5, 0},
        {2, 0.05, 0.7, 0},
        {2.9, -0.085, 0.88, 0},
        {3, -0.1, 0.9, 0},
        {3.0005, -0.1, 0.9, 0},
        {50, -0.1, 0.9, 0},
    };
    for (const tPoint &p : points) {
        SCOPED_TRACE(p.t);
        ExtInp_File_Calc(2.0 + p.t, ExtInpMode_Replay);
        EXPECT_NEAR(slot(ExtInpCh_StWhlAngle).Value, p.angle, 1e-9);
        EXPECT_NEAR(slot(ExtInpCh_Gas).Value, p.gas, 1e-9);
        EXPECT_NEAR(slot(ExtInpCh_Brake).Value, p.brake, 1e-9);
        EXPECT_EQ(slot(ExtInpCh_Gas).Active, 1);
    }
    ExtInp_File_Calc(1.0, ExtInpMode_Replay); // before the replay's start: the first sample
    EXPECT_EQ(slot(ExtInpCh_Gas).Value, 0.0);
    EXPECT_EQ(slot(ExtInpCh_Brake).Value, 0.5);

    ExtInp_File_Calc(3.0, ExtInpMode_Replay);
    ExtInp_File_Calc(3.1, ExtInpMode_Stop);
    EXPECT_EQ(slot(ExtInpCh_Gas).Active, 0);
    EXPECT_NEAR(slot(ExtInpCh_Gas).Value, 0.5, 1e-12);
    ExtInp_File_Calc(9.0, 7); // an unknown mode does nothing
    EXPECT_EQ(slot(ExtInpCh_Gas).Active, 0);
    EXPECT_EQ(ExtInp_File_Restart(4.0), 1);
    ExtInp_File_Calc(4.5, ExtInpMode_Replay);
    EXPECT_NEAR(slot(ExtInpCh_Gas).Value, 0.25, 1e-12);
    // The log of the active slots: channel, column, flag and value.
    LogCatch::take(LogKind_Info, false);
    ExtInp_Log();
    const std::vector<std::string> lines = LogCatch::take(LogKind_Info, false);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1],
              "\t\tGas                 :  Gas                  \t1    0.250\n"); // info lines are
                                                                                 // indented

    double v, slope;
    struct tQuery {
        double t;
        int ch, rc;
        double value, slope;
    } queries[] = {
        {0, -1, 0, 10.002, 2}, // t = 0 is taken at 0.001; -1 is Velocity
        {2, ExtInpCh_Velocity, 0, 14, 2},
        {3, ExtInpCh_Gas, 0, 0.9, 0}, // the end is the guard sample 1 ms later
        {7, ExtInpCh_Gas, 2, 0.9, 0},
        {1, ExtInpCh_Clutch, 1, 0, 0},
        {1, 62, -1, 0, 0},
    };
    for (const tQuery &q : queries) {
        SCOPED_TRACE(q.t);
        EXPECT_EQ(ExtInp_File_CalcQuant(q.t, q.ch, &v, &slope), q.rc);
        EXPECT_NEAR(v, q.value, 1e-9);
        EXPECT_NEAR(slope, q.slope, 1e-9);
    }
    struct tQueryX {
        int ref;
        double x;
        int ch, rc;
        double value;
    } byRef[] = {
        {ExtInpCh_Time, 0.5, ExtInpCh_Gas, 0, 0.25},
        {ExtInpCh_Time, 3.001, ExtInpCh_Gas, 0, 0.9},
        {ExtInpCh_Time, 3.5, ExtInpCh_Velocity, 2, 16},
        {ExtInpCh_Time, -1, ExtInpCh_Gas, 1, 0},
        {ExtInpCh_Distance, 1, ExtInpCh_Gas, 1, 0},
        {5, 1, ExtInpCh_Gas, -1, 0},
        {ExtInpCh_Time, 1, 62, -1, 0},
    };
    for (const tQueryX &q : byRef) {
        SCOPED_TRACE(q.ref * 100 + q.x);
        EXPECT_EQ(ExtInp_File_CalcQuant_ixCh(q.ref, q.x, q.ch, &v), q.rc);
        EXPECT_NEAR(v, q.value, 1e-9);
    }
    double first = -1, last = -1;
    EXPECT_EQ(ExtInp_File_GetChStart_ixCh(ExtInpCh_Velocity, &first), 0);
    EXPECT_EQ(ExtInp_File_GetChEnd_ixCh(ExtInpCh_Velocity, &last), 0);
    EXPECT_EQ(first, 10);
    EXPECT_EQ(last, 16);
    EXPECT_EQ(ExtInp_File_GetChEnd_ixCh(ExtInpCh_Clutch, &last), -1);
    // Outside the simulation the queries have no value.
    SimCore.State = SCState_Idle;
    EXPECT_EQ(ExtInp_File_CalcQuant(1, ExtInpCh_Gas, &v, &slope), 1);
    EXPECT_EQ(ExtInp_File_CalcQuant_ixCh(ExtInpCh_Time, 1, ExtInpCh_Gas, &v), 1);
}

// Start values: speed, wheel angle and park brake from the first samples (reference Time), the
// start speed of the test run in km/h taking over the file's, the gas limit clamped to 1.
TEST_F(ExtInpTest, StartValues)
{
    const char file[] = "#Time Velocity StWhlAngle BrakePark\n0 13.5 0.087 0.25\n1 14 0 0\n";
    ASSERT_EQ(
        load("DrivMan.OW.Quantities = Velocity StWhlAngle BrakePark\nDrivMan.OW.StartGearNo = 3\n"
             "DrivMan.OW.GasMax = 1.5\n",
             file),
        0);
    double v, a, bp, gas;
    int g;
    ExtInp_File_GetStartValues(&v, &a, &bp, &gas, &g);
    EXPECT_EQ(v, 13.5);
    EXPECT_EQ(a, 0.087);
    EXPECT_EQ(bp, 0.25);
    EXPECT_EQ(gas, 1.0);
    EXPECT_EQ(g, 3);
    ASSERT_EQ(load("DrivMan.OW.Quantities = Velocity\nDrivMan.OW.StartVelocity = 36\n"
                   "DrivMan.OW.GasMax = 0.4\n",
                   file),
              0);
    ExtInp_File_GetStartValues(&v, &a, &bp, &gas, &g);
    EXPECT_DOUBLE_EQ(v, 10);
    EXPECT_EQ(a, 0.0);
    EXPECT_EQ(gas, 0.4);
    EXPECT_EQ(ExtInp_File_SetFakeStartValues(20, 0.1, 0, 1, 2), 2);
    ExtInp_File_GetStartValues(&v, &a, &bp, &gas, &g);
    EXPECT_EQ(v, 20);
    EXPECT_EQ(g, 2);
}

// The replay against the distance on a route that climbs 1 % along x (route s = x): the
// distance of the file is the 3-D distance, so route s = s_off + D / sqrt(1 + 0.01^2). Before
// and beyond the measured stretch nothing is active; inside, the gas follows the distance.
TEST_F(ExtInpTest, ReplayAgainstRouteDistance)
{
    tTestRoad r;
    const int link = r.planeLink(0, 0, 300, 0);
    const int route = r.route(link, 1);
    ASSERT_GE(route, 0);
    ASSERT_EQ(r.finish(), 0);
    Env.Road = r.road;
    Env.StartRouteObjId = route;
    Env.StartRouteLength = 300;
    Env.StartPos_s = 20;
    const double k = std::sqrt(1 + 0.01 * 0.01);
    ASSERT_EQ(load("DrivMan.OW.Quantities = Gas\nDrivMan.OW.RefCh = Distance\n",
                   "#Distance Gas\n5 0\n15 0.1\n55 0.5\n105 1\n"),
              0);
    EXPECT_EQ(ExtInp_File_RefCh, ExtInpCh_Distance);
    const std::vector<double> s = samples(ExtInpCh_sRoute), d = samples(ExtInpCh_Distance);
    ASSERT_EQ(s.size(), 5u);
    for (size_t i = 0; i < s.size(); i++) EXPECT_NEAR(s[i], 20 + d[i] / k, 1e-3) << i;
    EXPECT_GT(100 - (s[3] - 20), 0.004); // the climb: 5 mm less route than distance
    EXPECT_EQ(d[0], 0.0);

    ExtInp_File_Calc2(1, 10, ExtInpMode_Replay);
    EXPECT_EQ(slot(ExtInpCh_Gas).Active, 0);
    EXPECT_EQ(slot(ExtInpCh_Gas).Value, 0.0);
    struct {
        double s, gas;
    } points[] = {{20, 0}, {45, 0.25 * k}, {70, 0.5 * k}};
    for (const auto &p : points) {
        ExtInp_File_Calc2(2, p.s, ExtInpMode_Replay);
        EXPECT_EQ(slot(ExtInpCh_Gas).Active, 1);
        EXPECT_NEAR(slot(ExtInpCh_Gas).Value, p.gas, 1e-4) << p.s; // single-precision map
    }
    ExtInp_File_Calc2(3, 200, ExtInpMode_Replay);
    EXPECT_EQ(slot(ExtInpCh_Gas).Active, 0);

    // A route that ends at the offset leaves no distance to map: refused, naming both.
    Env.StartPos_s = 300;
    EXPECT_EQ(load("DrivMan.OW.Quantities = Gas\nDrivMan.OW.RefCh = Distance\n",
                   "#Distance Gas\n0 0\n1 1\n"),
              -1);
    EXPECT_EQ(errors(),
              std::vector<std::string>{"ExtInput: Failed to allocate channel 'sRoute': the start "
                                       "route of 300 m is not longer than "
                                       "DrivMan.OW.sRoute.Offset = 300 m"});
    EXPECT_EQ(load("DrivMan.OW.Quantities = Gas\nDrivMan.OW.RefCh = "
                   "Distance\nDrivMan.OW.sRoute.Offset = 350\n",
                   "#Distance Gas\n0 0\n1 1\n"),
              -1);
    EXPECT_EQ(errors().size(), 1u);
}

// A user channel mapped on a quantity writes it each cycle; every loaded user channel is also
// "IFF.User<n>"; a quantity that does not exist is warned about and the value stays in its slot.
TEST_F(ExtInpTest, UserChannels)
{
    double target = 0;
    ASSERT_NE(DDefDouble(nullptr, "My.Target", "", &target, DDictPlace_DM), nullptr);
    ASSERT_EQ(load("DrivMan.OW.Quantities = User1 User3\nDrivMan.OW.User1.UAQ = My.Target\n"
                   "DrivMan.OW.User3.UAQ = No.Such\n",
                   "#Time User1 User3\n0 1 10\n1 3 30\n"),
              0);
    EXPECT_EQ(LogCatch::take(LogKind_Warn, false),
              std::vector<std::string>{
                  "ExtInput: Failed to map channel 'User3' to quantity 'No.Such'\n"});
    replayAt(0.001, 0.501);
    EXPECT_NEAR(target, 2, 1e-12);
    EXPECT_NEAR(slot(ExtInpCh_User1 + 2).Value, 20, 1e-12);
    const tDDictEntry *e = DDictGetEntry("IFF.User3");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Var, &slot(ExtInpCh_User1 + 2).Value);
    EXPECT_EQ(DDictGetEntry("IFF.User2"), nullptr);
}

// The load of a file keeps within a stack of 64 kB, a thread's or a program's under a low stack
// limit: it read the file through a buffer of 64 kB on the stack, and every run died by SIGSEGV
// without a word. Run in a child, so that an overrun ends the child alone.
TEST_F(ExtInpTest, TheLoadKeepsWithinASmallStack)
{
    EXPECT_EXIT(
        {
            const int rc = runOnSmallStack(64 * 1024, [this] {
                return load("DrivMan.OW.Quantities = Gas\n", ThreeRows);
            });
            // the three rows and the guard sample behind them
            std::_Exit(rc == 0 && samples(ExtInpCh_Gas).size() == 4 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The clean-up of a loaded file takes no memory, so that it also ends a start that failed for want
// of memory: it made a new record, whose std::bad_alloc ended such a program by SIGABRT. It
// leaves the record as new: nothing loaded, the replay starting at 0.001 s.
TEST_F(ExtInpTest, TheDeleteTakesNoMemory)
{
    if (!lockCountingWorks()) GTEST_SKIP() << "the sanitizer's allocator is in charge: no stand-in allocator";
    ASSERT_EQ(load("DrivMan.OW.Quantities = Gas\n", ThreeRows), 0);
    ASSERT_EQ(extInp_File().nSample, 4);
    lockCountBegin(nullptr);
    lockCountFailAllocAt(0);
    EXPECT_EQ(ExtInp_File_Delete(), 0);
    const tLockCount c = lockCountEnd();
    EXPECT_EQ(c.Allocs, 0) << lockCountSites(c);
    const tExtInpFile &f = extInp_File();
    EXPECT_FALSE(ExtInp_File_ChannelExist(ExtInpCh_Gas));
    EXPECT_EQ(f.Ch[ExtInpCh_Gas].Samples.capacity(), 0u) << "the samples' memory is given back";
    EXPECT_EQ(f.nSample, 0);
    EXPECT_EQ(f.nReplay, 0);
    EXPECT_EQ(f.RefStart, 0.001);
    EXPECT_EQ(f.Ch[ExtInpCh_Gas].Slot, &slot(ExtInpCh_Gas));
    EXPECT_EQ(f.Ch[ExtInpCh_Gas].Column, -1);
}

// A replay cycle of 20 channels allocates nothing.
TEST_F(ExtInpTest, ReplayAllocatesNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "operator new is not the counting one";
    std::string names, header = "#Time", rows;
    for (int k = 1; k <= 20; k++)
        names += " User" + std::to_string(k), header += " User" + std::to_string(k);
    for (int i = 0; i < 1000; i++) {
        rows += std::to_string(i * 0.01);
        for (int k = 1; k <= 20; k++) rows += " " + std::to_string(std::sin(i * 0.01 * k));
        rows += "\n";
    }
    ASSERT_EQ(load("DrivMan.OW.Quantities =" + names + "\n", header + "\n" + rows), 0);
    ExtInp_File_Calc(0, ExtInpMode_Prepare);
    TestAllocs = 0;
    TestCountAllocs = true;
    for (int i = 0; i < 2000; i++) ExtInp_File_Calc(i * 0.005, ExtInpMode_Replay);
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs.load(), 0);
    EXPECT_NEAR(slot(ExtInpCh_User1 + 19).Value, std::sin(9.99 * 20), 1e-6);
}

} // namespace

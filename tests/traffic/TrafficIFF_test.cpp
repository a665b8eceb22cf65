// Input from file: a recorded text file written here is read into scaled channels for the
// objects' motion records, evaluated between, before and after its samples, and refused with
// its message when it does not hold a usable recording; through the module's start on a straight
// road, objects replaying the recording drive at its speed and along its road coordinates.
#include "traffic/TrafficIFF.h"

#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/Environment.h"
#include "driver/env/RouteUtils.h"
#include "driver/env/TrafficObj.h"
#include "vehicle/records/DriverRecords.h"
#include "driver/startpos/StartPosition_Traffic.h"
#include "infofile/Info.h"
#include "traffic/Traffic.h"
#include "traffic/TrafficMan.h"
#include "traffic/TrafficSteps.h"
#include "vehicle/Vehicle.h"

#include "tests/common/LogCatch_TestUtil.h"
#include "tests/common/ParamName_TestUtil.h"
#include "tests/common/TestRoad_TestUtil.h"
#include "tests/traffic/TrafficProject_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

class TrafficIFFTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() /
              ("vtx_iff_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        savedSimParam = SimCore.SimParam;
        LogCatch::start();
    }
    void TearDown() override
    {
        Traffic_IFF_Delete();
        LogOutputHook = nullptr;
        for (tInfo *i : infs) InfoDelete(i);
        SimCore.SimParam = savedSimParam;
        fs::remove_all(dir);
    }

    std::string writeFile(const std::string &name, const std::string &text)
    {
        const fs::path p = dir / name;
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    tInfo *info(const std::string &text)
    {
        tInfo *inf = InfoNew();
        InfoReadMem(nullptr, inf, text.c_str(), static_cast<int>(text.size()));
        infs.push_back(inf);
        return inf;
    }
    // Keys of the file and its time column "Time", plus the object keys given.
    tInfo *run(const std::string &file, const std::string &extra = "")
    {
        return info("Traffic.IFF.FName = " + file + "\nTraffic.IFF.Time.Name = Time\n" + extra);
    }
    int read(tInfo *inf, int n = 2)
    {
        std::vector<tTrafficMotion *> ms;
        for (int i = 0; i < n; i++) ms.push_back(&motions[static_cast<size_t>(i)]);
        return traffic_IFF_Read(inf, ms.data(), n);
    }
    double eval(int ch, double t, int *res = nullptr)
    {
        double v = -12345;
        const int r = Traffic_IFF_ChEval(ch, t, &v);
        if (res != nullptr) *res = r;
        return v;
    }

    fs::path dir;
    tInfo *savedSimParam = nullptr;
    std::vector<tInfo *> infs;
    std::vector<tTrafficMotion> motions = std::vector<tTrafficMotion>(4);
};

const std::string Recording = "#Name Time Vel s\n"
                              "0 10 100\n"
                              "1 20 105\n"
                              "2 40 115\n";

TEST_F(TrafficIFFTest, BothHeaderFormsGiveTheSameColumns)
{
    for (const char *header : {"#Name Time Vel\n", "#Time;Vel\n", "#Name\tTime, Vel\r\n"}) {
        SCOPED_TRACE(header);
        const std::string f = writeFile("rec.txt", std::string(header) + "0 3\n\n# note\n1 5\n");
        ASSERT_EQ(read(run(f, "Traffic.0.IFF.Vel.Name = Vel\n")), 0);
        EXPECT_EQ(Traffic_IFF_nChannels(), 2);
        EXPECT_EQ(Traffic_IFF_nSamples(), 3); // two rows and the appended one
        EXPECT_EQ(motions[0].IFF_Ch[TrfIFF_Time], 0);
        EXPECT_EQ(motions[0].IFF_Ch[TrfIFF_Vel], 1);
        EXPECT_DOUBLE_EQ(eval(1, 0.25), 3.5);
    }
    EXPECT_TRUE(LogCatch::take(LogKind_Err, false).empty());
}

TEST_F(TrafficIFFTest, EvaluationInterpolatesHoldsTheEndAndExtrapolatesBefore)
{
    // Vel scaled as (value - 1) x 2: 18, 38, 78 at 0, 1, 2 s.
    const std::string f = writeFile("rec.txt", Recording);
    ASSERT_EQ(read(run(f, "Traffic.0.IFF.Vel.Name = Vel\nTraffic.0.IFF.Vel.Factor = 2\n"
                          "Traffic.0.IFF.Vel.Offset = 1\n")),
              0);
    const int ch = motions[0].IFF_Ch[TrfIFF_Vel];
    struct Case {
        double t, v;
        int res;
    };
    for (const Case &c : {Case{0.0, 18, 0}, Case{0.5, 28, 0}, Case{1.5, 58, 0}, Case{2.0, 78, 1},
                          Case{7.0, 78, 1}, Case{-0.5, 8, 0}}) {
        SCOPED_TRACE(c.t);
        int res = -9;
        EXPECT_NEAR(eval(ch, c.t, &res), c.v, 1e-12);
        EXPECT_EQ(res, c.res);
    }
    // The time channel itself runs on with the time.
    EXPECT_NEAR(eval(0, 1.25), 1.25, 1e-12);
    double untouched = 3.0;
    EXPECT_EQ(Traffic_IFF_ChEval(2, 1.0, &untouched), -1);
    EXPECT_EQ(Traffic_IFF_ChEval(-1, 1.0, &untouched), -1);
    EXPECT_EQ(untouched, 3.0);
}

TEST_F(TrafficIFFTest, EqualColumnAndScalingShareOneChannel)
{
    const std::string f = writeFile("rec.txt", Recording);
    ASSERT_EQ(read(run(f, "Traffic.0.IFF.Vel.Name = Vel\nTraffic.1.IFF.Vel.Name = Vel\n"
                          "Traffic.2.IFF.Vel.Name = Vel\nTraffic.2.IFF.Vel.Factor = 3.6\n"
                          "Traffic.1.IFF.sRoad.Name = s\n"),
                   4),
              0);
    EXPECT_EQ(motions[0].IFF_Ch[TrfIFF_Vel], motions[1].IFF_Ch[TrfIFF_Vel]);
    EXPECT_NE(motions[2].IFF_Ch[TrfIFF_Vel], motions[0].IFF_Ch[TrfIFF_Vel]);
    EXPECT_EQ(Traffic_IFF_nChannels(), 4);
    EXPECT_DOUBLE_EQ(eval(motions[2].IFF_Ch[TrfIFF_Vel], 1.0), 3.6 * 20);
    EXPECT_DOUBLE_EQ(eval(motions[1].IFF_Ch[TrfIFF_sRoad], 1.5), 110);
    EXPECT_EQ(motions[0].IFF_Ch[TrfIFF_sRoad], -1);
    EXPECT_EQ(motions[3].IFF_Ch[TrfIFF_Time], -1); // no channel configured
}

TEST_F(TrafficIFFTest, ChannelListGrowsBeyondItsFirstCapacity)
{
    // Eleven columns c_k = k x time; every role of object 0 and one of object 1 take one each.
    std::string text = "#Time";
    for (int k = 1; k <= 11; k++) text += " c" + std::to_string(k);
    text += "\n";
    for (int r = 0; r < 3; r++) {
        text += std::to_string(r);
        for (int k = 1; k <= 11; k++) text += " " + std::to_string(k * r);
        text += "\n";
    }
    const char *roles[] = {"Vel",   "sRoad", "tRoad", "YawAng", "FM_tx",
                           "FM_ty", "FM_tz", "FM_rx", "FM_ry",  "FM_rz"};
    std::string keys;
    for (int r = 0; r < 10; r++)
        keys +=
            "Traffic.0.IFF." + std::string(roles[r]) + ".Name = c" + std::to_string(r + 1) + "\n";
    keys += "Traffic.1.IFF.Vel.Name = c11\n";
    ASSERT_EQ(read(run(writeFile("rec.txt", text), keys)), 0);
    EXPECT_EQ(Traffic_IFF_nChannels(), 12);
    for (int r = 1; r < TrfIFF_nRoles; r++)
        EXPECT_DOUBLE_EQ(eval(motions[0].IFF_Ch[r], 1.5), r * 1.5);
    EXPECT_DOUBLE_EQ(eval(motions[1].IFF_Ch[TrfIFF_Vel], 0.5), 11 * 0.5);
}

TEST_F(TrafficIFFTest, ShortTrailingWordOfTheFileNameIsDropped)
{
    const std::string f = writeFile("rec.txt", Recording);
    ASSERT_EQ(read(run(f + "  ascii", "Traffic.0.IFF.Vel.Name = Vel\n")), 0);
    EXPECT_DOUBLE_EQ(eval(1, 1.0), 20);
    // A last word with a dot is part of the name.
    const std::string g = writeFile("my rec.txt", Recording);
    ASSERT_EQ(read(run(g, "Traffic.0.IFF.Vel.Name = Vel\n")), 0);
    EXPECT_DOUBLE_EQ(eval(1, 2.0), 40);
}

TEST_F(TrafficIFFTest, NoFileNameMeansNoInput)
{
    motions[0].IFF_Ch[TrfIFF_Vel] = 4;
    EXPECT_EQ(read(info("Traffic.0.IFF.Vel.Name = Vel\n")), 0);
    EXPECT_EQ(Traffic_IFF_nChannels(), 0);
    EXPECT_EQ(motions[0].IFF_Ch[TrfIFF_Vel], -1);
    double v = 0;
    EXPECT_EQ(Traffic_IFF_ChEval(0, 0.0, &v), -1);
}

TEST_F(TrafficIFFTest, EqualConsecutiveTimesAreAccepted)
{
    const std::string f = writeFile("rec.txt", "#Time Vel\n0 1\n1 3\n1 5\n2 7\n");
    LogCatch::take(LogKind_Warn, false);
    ASSERT_EQ(read(run(f, "Traffic.0.IFF.Vel.Name = Vel\n")), 0);
    // Taken, and said with the lines and the file.
    EXPECT_EQ(
        LogCatch::take(LogKind_Warn, false),
        std::vector<std::string>{"Traffic IFF: time 1 s repeats in lines 3 and 4, column 'Time' "
                                 "(key 'Traffic.IFF.Time.Name'), file '" +
                                 f + "': the channels jump to the later row's values there"});
    EXPECT_DOUBLE_EQ(eval(1, 0.5), 2); // first segment
    EXPECT_DOUBLE_EQ(eval(1, 1.0), 5); // the later of the two samples at 1 s
    EXPECT_DOUBLE_EQ(eval(1, 1.5), 6);
}

TEST_F(TrafficIFFTest, BadRecordingsAreRefusedWithNothingLeft)
{
    const std::string longName(64, 'n');
    struct Case {
        const char *what;
        std::string file, keys, message;
        int lineBuf = 0;
    };
    const std::string vel = "Traffic.0.IFF.Vel.Name = Vel\n";
    const std::vector<Case> cases = {
        {"late start", "#Time Vel\n0.1 1\n1 2\n", vel,
         "Traffic IFF: time channel must start with zero: 0.1 s in line 2, column 'Time' (key "
         "'Traffic.IFF.Time.Name'), file '%F'"},
        {"time back", "#Time Vel\n0 1\n2 2\n# a comment\n1 3\n", vel,
         "Traffic IFF: time channel must increase monotonous: 1 s in line 5 after 2 s in line 3, "
         "column 'Time' (key 'Traffic.IFF.Time.Name'), file '%F'"},
        {"a position that is no number", "#Time sRoad\n0 1\n1 nan\n",
         "Traffic.0.IFF.sRoad.Name = sRoad\n",
         "Traffic IFF: value 'nan' in line 3, column 'sRoad' of file '%F' is no finite number"},
        {"a speed that is infinite", "#Time Vel\n0 1\n1 -inf\n", vel,
         "Traffic IFF: value '-inf' in line 3, column 'Vel' of file '%F' is no finite number"},
        // before, a speed of 2 m/s
        {"a speed with a tail", "#Time Vel\n0 1\n1 2m/s\n", vel,
         "Traffic IFF: value '2m/s' in line 3, column 'Vel' of file '%F' is no number as a whole"},
        // before, "to few values" without a file
        {"one row", "#Time Vel\n0 1\n# end\n", vel,
         "Traffic IFF: to few values: file '%F' holds 1 sample row(s), at least 2 are needed (key "
         "'Traffic.IFF.FName', file '(memory block)')"},
        {"no column", "#Time Vel\n0 1\n1 2\n", "Traffic.0.IFF.Vel.Name = Speed\n",
         "Traffic IFF: failed to find channel with name 'Speed' in list, key "
         "'Traffic.0.IFF.Vel.Name', file '(memory block)' (the columns of file '%F')"},
        {"no header", "Time Vel\n0 1\n1 2\n", vel,
         "Traffic IFF: missing channel description in file '%F'"},
        {"long name", "#Time " + longName + "\n0 1\n1 2\n", vel,
         "Traffic IFF: can't read channels from file '%F'"},
        {"long line", "#Time Vel\n0 1\n1 2" + std::string(40, ' ') + "\n2 3\n", vel,
         "Traffic IFF: can't read channels from file '%F'", 32},
        {"empty file", "", vel, "Traffic IFF: can't read channels from file '%F'"},
        // before, a buffer of 2 characters: every line but the shortest did not fit
        {"a line buffer below 0", "#Time Vel\n0 1\n1 2\n", vel,
         "Value '-5' is below 0, key 'Traffic.IFF.LineBufSize', file '(memory block)'", -5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SimCore.SimParam =
            c.lineBuf != 0 ? info("Traffic.IFF.LineBufSize = " + std::to_string(c.lineBuf) + "\n")
                           : savedSimParam;
        const std::string f = writeFile("bad.txt", c.file);
        std::string msg = c.message;
        if (const size_t p = msg.find("%F"); p != std::string::npos) msg.replace(p, 2, f);
        EXPECT_EQ(read(run(f, c.keys)), -1);
        EXPECT_EQ(LogCatch::take(LogKind_Err, false), std::vector<std::string>{msg});
        EXPECT_EQ(Traffic_IFF_nChannels(), 0);
        EXPECT_EQ(motions[0].IFF_Ch[TrfIFF_Vel], -1);
        EXPECT_EQ(motions[0].IFF_Ch[TrfIFF_Time], -1);
    }
    // The same line fits the default buffer.
    SimCore.SimParam = savedSimParam;
    EXPECT_EQ(
        read(run(writeFile("ok.txt", "#Time Vel\n0 1\n1 2" + std::string(40, ' ') + "\n2 3\n"),
                 vel)),
        0);

    EXPECT_EQ(read(info("Traffic.IFF.FName = " + writeFile("x.txt", Recording) + "\n")), -1);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false),
              std::vector<std::string>{"Traffic IFF: name for time channel not specified, key "
                                       "'Traffic.IFF.Time.Name', file '(memory block)'"});
    EXPECT_EQ(read(run((dir / "missing.txt").string())), -1);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false).size(), 1u);
}

// A line buffer of 2^31 - 1 characters reads a recording of a few lines with no more memory than
// the file takes: no line is longer than the file (before, the start took and cleared 2 GB).
TEST_F(TrafficIFFTest, LineBufferNoLargerThanTheFile)
{
    SimCore.SimParam = info("Traffic.IFF.LineBufSize = 2147483647\n");
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    EXPECT_EQ(read(run(writeFile("rec.txt", Recording), "Traffic.0.IFF.Vel.Name = Vel\n")), 0);
    getrusage(RUSAGE_SELF, &after);
    SimCore.SimParam = savedSimParam;
    EXPECT_EQ(Traffic_IFF_nSamples(), 4); // three rows and the appended one
    EXPECT_DOUBLE_EQ(eval(motions[0].IFF_Ch[TrfIFF_Vel], 1.5), 30);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "kB of peak memory more";
}

// ---- replay on a road ----

// A straight road 200 m east with a route along its right lane (centre at t = -1.75 m) and a
// recording of 10 s: Vel = 5 + t m/s, s = 30 + 8 t m, tRoad = -1.75 m.
class TrafficIFFRoadTest : public TrafficProjectTest {
  protected:
    static constexpr double Dt = 0.001;

    // Some tests end on the errors of a refused start.
    TrafficIFFRoadTest() : TrafficProjectTest("iffroad") { errorsFailTest = false; }
    void SetUp() override
    {
        TrafficProjectTest::SetUp();
        if (HasFatalFailure()) return;
        route = layRoute();
        ASSERT_GE(route, 0);
        useRoad(r.road);
        SimCore.DeltaT = Dt;
        SimCore.Time = 0;
        write("Behavior/Std", "FileIdent = Vantorix-TrafficGenDriverBehavior 14\n");
        write("Template/Car", "FileIdent = Vantorix-TrafficTemplate 14\nObjectClass = Car\nBasics.Dimension = 4.5 "
                              "1.8 1.5\n");
        std::string rec = "#Time Vel s t\n";
        for (int k = 0; k <= 20; k++) {
            const double t = 0.5 * k;
            rec += std::to_string(t) + " " + std::to_string(5 + t) + " " +
                   std::to_string(30 + 8 * t) + " -1.75\n";
        }
        file = (dir / "rec.txt").string();
        std::ofstream(file) << rec;
    }

    // Object i on the route at s0, with one maneuver of the steps given.
    std::string object(int i, double s0, const std::string &longDyn, const std::string &latDyn,
                       bool combined = false) const
    {
        const std::string p = "Traffic." + std::to_string(i) + ".";
        const std::string m = p + "Man.0.";
        return p + "Name = O" + std::to_string(i) + "\n" + p + "Template.FName = Car\n" + p +
               "Routing.Type = Route\n" + p + "Routing.ObjId = " + std::to_string(route) + "\n" +
               p + "StartPos.Type = Route\n" + p + "StartPos.ObjId = " + std::to_string(route) +
               "\n" + p + "StartPos = " + std::to_string(s0) + " 0\n" + p + "nMan = 1\n" + m +
               "nLongSteps = 1\n" + m + "nLatSteps = 1\n" + m +
               "CombinedSteps = " + (combined ? "1" : "0") + "\n" + m + "ConsiderDomain = own\n" +
               m + "Transition.Interrupt = end\n" + m + "Transition.EndCond = end\n" + m +
               "Transition.SimultanStart = end\n" + m + "MaxExec = 1\n" + m +
               "LongStep.0.Limit = t 100\n" + m + "LongStep.0.Dyn = " + longDyn + "\n" + m +
               "LatStep.0.Limit = t 100\n" + m + "LatStep.0.Dyn = " + latDyn + "\n";
    }
    std::string header() const
    {
        return "Traffic.N = 2\nTraffic.GenDriverBehavior.FName = Std\nTraffic.IFF.FName = " + file +
               "\nTraffic.IFF.Time.Name = Time\n";
    }

    // The finished road and the route the objects drive on; its object id, or -1.
    virtual int layRoute()
    {
        const int link = layRoad();
        const int id = link >= 0 ? r.route(link, 1) : -1;
        return id >= 0 && r.finish() == 0 ? id : -1;
    }
    // The link the route runs along, on its right lane; its object id, or -1.
    virtual int layRoad() { return r.straight(0, 0, 0, 0, 200, {3.5}, {3.5}); }

    tTestRoad r;
    int route = -1;
    std::string file;
};

// O0 replays the speed (vIFF), O1 the road coordinates (s_abs_IFF with y_abs_IFF) and starts
// where the recording does, whatever its start position said.
TEST_F(TrafficIFFRoadTest, ReplayingObjectsFollowTheRecording)
{
    const std::string text = header() + object(0, 10, "vIFF 0 0 0", "") +
                             "Traffic.0.IFF.Vel.Name = Vel\n" +
                             object(1, 80, "s_abs_IFF 0 0 0", "y_abs_IFF 0 0 0") +
                             "Traffic.1.IFF.sRoad.Name = s\nTraffic.1.IFF.tRoad.Name = t\n";
    ASSERT_EQ(Traffic_New(run(text), r.road), 0)
        << ::testing::PrintToString(LogCatch::take(LogKind_Err, false));
    const tTrafficObj *o0 = Traffic_GetByTrfId(0), *o1 = Traffic_GetByTrfId(1);
    ASSERT_NE(o0, nullptr);
    ASSERT_NE(o1, nullptr);
    EXPECT_NEAR(o1->sRoad, 30, 1e-6);

    SimCore.State = SCState_Simulate;
    for (int k = 1; k <= 4000; k++) {
        SimCore.Time += Dt;
        ASSERT_EQ(Traffic_Calc(Dt), 0) << k;
        if (k % 500 != 0) continue;
        const double t = p_Traffic_GetByTrfId_p(0)->ObjTime;
        SCOPED_TRACE(t);
        EXPECT_NEAR(t, k * Dt, 1.5 * Dt); // the objects run every cycle
        EXPECT_NEAR(o0->LongVel, 5 + t, 1e-9);
        EXPECT_NEAR(o1->sRoad, 30 + 8 * p_Traffic_GetByTrfId_p(1)->ObjTime, 1e-9);
        EXPECT_NEAR(o1->LongVel, 8, 1e-6);
        EXPECT_NEAR(o1->tRoad, -1.75, 1e-6);
    }
    EXPECT_EQ(LogCatch::take(LogKind_Err, false), std::vector<std::string>{});
}

// Through its second-order filter the replayed speed follows the ramp 5 + t m/s with the
// filter's steady lag T1 + T2 (7.5e-4 s + 0.09375 s by default); a step asked for a time past
// the recording keeps its last value and ends.
TEST_F(TrafficIFFRoadTest, FilteredSpeedLagsTheRampAndEndsWithTheRecording)
{
    const std::string text = header() + object(0, 10, "vIFF 0 0 1", "") +
                             "Traffic.0.IFF.Vel.Name = Vel\n" + object(1, 80, "a 0", "");
    ASSERT_EQ(Traffic_New(run(text), r.road), 0)
        << ::testing::PrintToString(LogCatch::take(LogKind_Err, false));
    tTrafficObj *o0 = Traffic_GetByTrfId(0);
    tTrafficObjPriv *p0 = p_Traffic_GetByTrfId_p(0);
    ASSERT_NE(o0, nullptr);
    EXPECT_NEAR(o0->LongVel, 5, 1e-9); // the start speed is the recording's
    SimCore.State = SCState_Simulate;
    for (int k = 1; k <= 3000; k++) {
        SimCore.Time += Dt;
        ASSERT_EQ(Traffic_Calc(Dt), 0) << k;
    }
    const double lag = 7.5e-4 + 0.09375;
    EXPECT_NEAR(o0->LongVel, 5 + p0->ObjTime - lag, 2e-3);

    tTrafficManStep late{};
    late.LongKind = TrfLong_vIFF;
    late.LongIFF.tOffset = 20; // the recording ends at 10 s
    ASSERT_EQ(trafficObj_StartStepLong(o0, p0, &late, 0), 0);
    ASSERT_EQ(trafficObj_CalcStepLong(o0, p0, &late, 0), 0);
    EXPECT_EQ(late.EndFlag, 1);
    EXPECT_NEAR(p0->Motion->LongVelBase, 15, 1e-9);
}

// A column the file does not have fails the module's start with both messages.
TEST_F(TrafficIFFRoadTest, MissingColumnFailsTheStart)
{
    const std::string text = header() + object(0, 10, "vIFF 0 0 0", "") +
                             "Traffic.0.IFF.Vel.Name = Speed\n" + object(1, 80, "a 0", "");
    EXPECT_EQ(Traffic_New(run(text), r.road), -1);
    std::vector<std::string> errs = LogCatch::take(LogKind_Err, false);
    for (std::string &e : errs)
        while (!e.empty() && e.back() == '\n') e.pop_back();
    EXPECT_EQ(errs, (std::vector<std::string>{
                        "Traffic IFF: failed to find channel with name 'Speed' in list, key "
                        "'Traffic.0.IFF.Vel.Name', file '(memory block)' (the columns of file '" +
                            file + "')",
                        "Traffic: failed to initialize input from file"}));
    EXPECT_EQ(Traffic_IFF_nChannels(), 0);
}

// The start pose of a replay of road coordinates on the straight road heading east: the rear
// axle at the recorded (s, t), the heading the direction in which the recording first moves
// (the road's when it never moves, the search ending with the recording), the centre of mass
// lr ahead of the axle along it; with a yaw channel at the centre of mass, the recorded yaw.
TEST_F(TrafficIFFRoadTest, ReplayStartPoseFromTheRecordedMotion)
{
    ASSERT_EQ(Traffic_New(run(header() + object(0, 10, "a 0", "") +
                              "Traffic.0.IFF.Vel.Name = Vel\n" + object(1, 80, "a 0", "")),
                          r.road),
              0)
        << ::testing::PrintToString(LogCatch::take(LogKind_Err, false));
    tTrafficObjPriv *p = p_Traffic_GetByTrfId_p(1);
    ASSERT_NE(p, nullptr);
    const double lr = 1.5;
    p->AxleDistRear = lr;
    tTrafficMotion *ms[2] = {nullptr, p->Motion};

    tTrafficManStep ls{}, lt{};
    ls.LongKind = TrfLong_sAbsIFF;
    lt.LatKind = TrfLat_yAbsIFF;
    ls.RoadEvalST = lt.RoadEvalST = TrfRoadEval_PathRearAxle;
    struct Case {
        const char *what;
        std::string rows; // time s t yaw
        double heading, ds, dt;
    };
    const double a = std::atan2(4.0, 3.0);
    for (const Case &c : {Case{"still", "0 50 -1.75 0\n1 50 -1.75 0\n2 50 -1.75 0\n", 0.0, lr, 0.0},
                          Case{"diagonal", "0 50 -1.75 0\n1 53 2.25 0\n", a, lr * 0.6, lr * 0.8},
                          Case{"moves late to the left",
                               "0 50 -1.75 0\n1 50 -1.75 0\n2 50 -0.75 0\n", M_PI / 2, 0.0, lr}}) {
        SCOPED_TRACE(c.what);
        const std::string f = (dir / "start.txt").string();
        std::ofstream(f) << "#Time s t yaw\n" + c.rows;
        ASSERT_EQ(
            traffic_IFF_Read(run("Traffic.IFF.FName = " + f +
                                 "\nTraffic.IFF.Time.Name = Time\nTraffic.1.IFF.sRoad.Name = s\n"
                                 "Traffic.1.IFF.tRoad.Name = t\n"),
                             ms, 2),
            0);
        tTrfObjStartRec rec{};
        ASSERT_EQ(trafficObj_EvalIFFManeuverStepStart(&rec, p, &ls, &lt), 1);
        EXPECT_NEAR(rec.StartRot[2], c.heading, 1e-9);
        EXPECT_NEAR(rec.StartS, 50 + c.ds, 1e-6);
        EXPECT_NEAR(rec.StartT, -1.75 + c.dt, 1e-6);
        EXPECT_NEAR(rec.StartRotMat[0], std::cos(c.heading), 1e-9);
        EXPECT_NEAR(rec.StartRotMat[3], std::sin(c.heading), 1e-9);
    }

    // At the centre of mass only with a yaw channel: the recorded yaw, the position as it was.
    const std::string f = (dir / "yaw.txt").string();
    std::ofstream(f) << "#Time s t yaw\n0 50 -1.75 0.3\n1 60 -1.75 0.3\n";
    const std::string keys = "Traffic.IFF.FName = " + f +
                             "\nTraffic.IFF.Time.Name = Time\nTraffic.1.IFF.sRoad.Name = "
                             "s\nTraffic.1.IFF.tRoad.Name = t\n";
    ls.RoadEvalST = lt.RoadEvalST = TrfRoadEval_PathCoM;
    ASSERT_EQ(traffic_IFF_Read(run(keys), ms, 2), 0);
    tTrfObjStartRec rec{};
    rec.StartS = 7.0;
    EXPECT_EQ(trafficObj_EvalIFFManeuverStepStart(&rec, p, &ls, &lt), 0);
    ASSERT_EQ(traffic_IFF_Read(run(keys + "Traffic.1.IFF.YawAng.Name = yaw\n"), ms, 2), 0);
    EXPECT_EQ(trafficObj_EvalIFFManeuverStepStart(&rec, p, &ls, &lt), 1);
    EXPECT_NEAR(rec.StartRot[2], 0.3, 1e-9);
    EXPECT_EQ(rec.StartS, 7.0);
    // Other first steps leave the start alone.
    ls.LongKind = TrfLong_vIFF;
    EXPECT_EQ(trafficObj_EvalIFFManeuverStepStart(&rec, p, &ls, &lt), 0);
}

// Free motion replaying the pose: the object frame at the recorded x = 30 + 8 t, y = -1.75 m and
// heading 0.1 rad at each object time.
TEST_F(TrafficIFFRoadTest, FreeMotionReplaysThePose)
{
    std::string rec = "#Time x y rz\n";
    for (int k = 0; k <= 10; k++)
        rec += std::to_string(k) + " " + std::to_string(30 + 8 * k) + " -1.75 0.1\n";
    std::ofstream(file) << rec;
    const std::string fm = "Traffic.1.Man.0.LongStep.0.";
    const std::string text =
        header() + object(0, 10, "a 0", "") + object(1, 30, "FreeMotion", "", true) + fm +
        "UseIFF = 1\n" + fm + "Restart = 0\n" + fm +
        "tOffset = 0\nTraffic.1.IFF.FM_tx.Name = x\nTraffic.1.IFF.FM_ty.Name = y\n"
        "Traffic.1.IFF.FM_rz.Name = rz\n";
    ASSERT_EQ(Traffic_New(run(text), r.road), 0)
        << ::testing::PrintToString(LogCatch::take(LogKind_Err, false));
    const tTrafficObj *o1 = Traffic_GetByTrfId(1);
    ASSERT_NE(o1, nullptr);
    SimCore.State = SCState_Simulate;
    double xPrev = 0;
    for (int k = 1; k <= 3000; k++) {
        SimCore.Time += Dt;
        ASSERT_EQ(Traffic_Calc(Dt), 0) << k;
        if (k % 500 != 0) continue;
        const double t = p_Traffic_GetByTrfId_p(1)->ObjTime;
        SCOPED_TRACE(t);
        ASSERT_GT(t, 0.0);
        // The pose is the recording's at the start of the object's last step (under-sampled
        // object): within one object step of its time, and 4 m on in every 0.5 s.
        EXPECT_NEAR(o1->t_0[0], 30 + 8 * t, 8 * p_Traffic_GetByTrfId_p(1)->Motion->StepTime + 1e-9);
        if (xPrev > 0) {
            EXPECT_NEAR(o1->t_0[0] - xPrev, 4.0, 1e-9);
        }
        xPrev = o1->t_0[0];
        EXPECT_NEAR(o1->t_0[1], -1.75, 1e-9);
        EXPECT_NEAR(o1->r_zyx[2], 0.1, 1e-12);
    }
}

// A replay of road coordinates on a road of one link along x from the origin, laid by the
// fixture below; the route runs along its right lane, so route t counts from the middle of that
// lane, 1.75 m right of the link's reference line. The recording drives s = 30 + 10 t m at the
// recorded t given. The speed of a Course object is that of its road point: the cycle's
// distance between the points at its start and end (s, t).
class TrafficIFFReplayTest : public TrafficIFFRoadTest {
  protected:
    // Replays 11.5 s of the recording and hands every cycle's road s at its start and end, the
    // object's LongVel and the distance between the road points at the two s to check, after
    // checking its s and t against the recording.
    template <class Check>
    void replay(double tRec, Check check)
    {
        std::string rec = "#Time s t\n";
        for (int k = 0; k <= 120; k++)
            rec += std::to_string(0.1 * k) + " " + std::to_string(30 + k) + " " +
                   std::to_string(tRec) + "\n";
        std::ofstream(file) << rec;
        const std::string text = header() + object(0, 10, "a 0", "") +
                                 object(1, 80, "s_abs_IFF 0 0 0", "y_abs_IFF 0 0 0") +
                                 "Traffic.1.IFF.sRoad.Name = s\nTraffic.1.IFF.tRoad.Name = t\n";
        ASSERT_EQ(Traffic_New(run(text), r.road), 0)
            << ::testing::PrintToString(LogCatch::take(LogKind_Err, false));
        const tTrafficObj *o = Traffic_GetByTrfId(1);
        const tTrafficObjPriv *p = p_Traffic_GetByTrfId_p(1);
        ASSERT_NE(o, nullptr);
        // The road points at the recorded s and t, from a handle of the test's own.
        const std::unique_ptr<tRoadEval, void (*)(tRoadEvalHdl)> own(
            RoadNewRoadEval(r.road, 0, ROAD_EVAL_ALL, "replay"), RoadDeleteRoadEval);
        tRoadEvalHdl h = own.get();
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(RoadEvalSetRouteByObjId(h, route, 1), 0);
        const auto point = [&](double s, double xyz[3]) {
            tRoadRouteEvalIn in{s, tRec, 0, 0, 0};
            tRoadRouteEvalRes res{};
            ASSERT_EQ(RoadRouteEval(h, nullptr, 0, &in, &res), 0);
            for (int i = 0; i < 3; i++) xyz[i] = res.xyz[i];
        };
        SimCore.State = SCState_Simulate;
        for (int k = 1; k <= 11500; k++) {
            const double s0 = o->sRoad;
            SimCore.Time += Dt;
            ASSERT_EQ(Traffic_Calc(Dt), 0) << k;
            SCOPED_TRACE(o->sRoad);
            ASSERT_NEAR(o->sRoad, 30 + 10 * p->ObjTime, 1e-9);
            ASSERT_NEAR(o->sRoad - s0, 10 * Dt, 1e-9);
            ASSERT_NEAR(o->tRoad, tRec, 1e-9);
            double a[3], b[3];
            point(s0, a);
            point(o->sRoad, b);
            check(s0, o->sRoad, o->LongVel, std::hypot(b[0] - a[0], b[1] - a[1], b[2] - a[2]));
        }
        EXPECT_EQ(LogCatch::take(LogKind_Err, false), std::vector<std::string>{});
    }
};

// Recorded t of the replay (from the middle of the route's lane) and the object's distance to
// the right of the link's reference line that it makes.
struct ReplayLane {
    double tRec, d;
};

// The link runs 100 m straight and then turns left on an arc of radius 50 m. Off the reference
// line by d to the right, the arc is (R + d) / R times as long as its reference s: the replay's
// speed is the rate of s on the straight and that times the ratio on the arc, every cycle, also
// in the one that passes the start of the arc.
class TrafficIFFReplayArcTest : public TrafficIFFReplayTest,
                                public ::testing::WithParamInterface<ReplayLane> {
  protected:
    static constexpr double R = 50, sArc = 100;
    int layRoad() override
    {
        tRoadLink rec{{0, 0, 0}, {0, 0, 0}, 0, 0, 1.0, ROAD_SPEED_COUNTRY};
        const int id = RoadAddLink(r.road, &rec);
        tRoadSegment seg{};
        seg.kind = RST_Straight;
        seg.p[0] = sArc;
        if (id < 0 || RoadAddSegment(r.road, id, &seg, -1) < 0) return -1;
        seg = tRoadSegment{};
        seg.kind = RST_TurnLeft;
        seg.p[0] = R, seg.p[1] = 90;
        if (RoadAddSegment(r.road, id, &seg, -1) < 0 || r.laneSection(id, {3.5}, {3.5}) != 0)
            return -1;
        return id;
    }
};

TEST_P(TrafficIFFReplayArcTest, SpeedIsThatOfTheRoadPointAlsoOnTheArc)
{
    const ReplayLane c = GetParam();
    const double ratio = (R + c.d) / R;
    int onArc = 0;
    replay(c.tRec, [&](double s0, double s1, double v, double dist) {
        const double straight = std::clamp(sArc - s0, 0.0, s1 - s0);
        const double arc = s1 - s0 - straight;
        if (arc > 0) onArc++;
        EXPECT_NEAR(v, dist / Dt, 1e-6);
        // The road lays its lines off the reference line to within 2e-4 of their length.
        EXPECT_NEAR(v, (straight + arc * ratio) / Dt, 2e-3);
    });
    EXPECT_GT(onArc, 4000); // 45 m of the arc
}

// On the lane's right edge and on the reference line.
INSTANTIATE_TEST_SUITE_P(Lanes, TrafficIFFReplayArcTest,
                         ::testing::Values(ReplayLane{-1.75, 3.5}, ReplayLane{1.75, 0.0}),
                         [](const auto &i) { return "D" + vtxtest::numName(i.param.d); });

// The link climbs 5 m over its first 100 m and runs level on: at s = 100 m its normal turns by
// atan(0.05) at once, and the centre of mass above the road with it. The road point, and with
// it the replay, moves sqrt(1 + 0.05^2) times the rate of s (which counts the distance in the
// ground plane) on the grade and the rate of s on the level, also in the cycle over the kink.
class TrafficIFFReplayKinkTest : public TrafficIFFReplayTest {
  protected:
    static constexpr double sKink = 100, grade = 0.05;
    int layRoad() override
    {
        const int id = r.straight(0, 0, 0, 0, 200, {3.5}, {3.5});
        tRoadNode1D e[3] = {
            {0, 0, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, RLR_Node0, RNI_Linear},
            {sKink, grade * sKink, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, RLR_Node0,
             RNI_Linear},
            {0, grade * sKink, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, RLR_Node1,
             RNI_Linear}};
        const tRoadZProfile zp{3, e, 1, 0};
        if (id < 0 ||
            RoadSetZProfile(r.road, RoadGetZProfileObjId(r.road, id, ROAD_OT_ELEVATION), &zp) != 0)
            return -1;
        return id;
    }
};

TEST_F(TrafficIFFReplayKinkTest, SpeedKeepsToTheRoadPointOverAKinkOfTheGrade)
{
    const double up = std::sqrt(1 + grade * grade);
    int over = 0;
    replay(-1.75, [&](double s0, double s1, double v, double dist) {
        const double climb = std::clamp(sKink - s0, 0.0, s1 - s0);
        if (climb > 0 && climb < s1 - s0) over++;
        EXPECT_NEAR(v, dist / Dt, 1e-6);
        EXPECT_NEAR(v, (climb * up + (s1 - s0 - climb)) / Dt, 1e-6);
    });
    EXPECT_EQ(over, 1);
}

} // namespace

// Input from file: a recorded text file written here is read into scaled channels for the
// objects' motion records, evaluated between, before and after its samples, and refused with
// its message when it does not hold a usable recording.
#include "traffic/TrafficIFF.h"

#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/TrafficObj.h"
#include "infofile/Info.h"

#include "tests/common/LogCatch_TestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

class TrafficIFFTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("vtx_iff_" + std::to_string(::getpid()) + "_" +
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
    const char *roles[] = {"Vel", "sRoad", "tRoad", "YawAng", "FM_tx", "FM_ty", "FM_tz", "FM_rx", "FM_ry", "FM_rz"};
    std::string keys;
    for (int r = 0; r < 10; r++) keys += "Traffic.0.IFF." + std::string(roles[r]) + ".Name = c" + std::to_string(r + 1) + "\n";
    keys += "Traffic.1.IFF.Vel.Name = c11\n";
    ASSERT_EQ(read(run(writeFile("rec.txt", text), keys)), 0);
    EXPECT_EQ(Traffic_IFF_nChannels(), 12);
    for (int r = 1; r < TrfIFF_nRoles; r++) EXPECT_DOUBLE_EQ(eval(motions[0].IFF_Ch[r], 1.5), r * 1.5);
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
    ASSERT_EQ(read(run(f, "Traffic.0.IFF.Vel.Name = Vel\n")), 0);
    EXPECT_DOUBLE_EQ(eval(1, 0.5), 2);  // first segment
    EXPECT_DOUBLE_EQ(eval(1, 1.0), 5);  // the later of the two samples at 1 s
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
        {"late start", "#Time Vel\n0.1 1\n1 2\n", vel, "Traffic IFF: time channel must start with zero"},
        {"time back", "#Time Vel\n0 1\n2 2\n1 3\n", vel, "Traffic IFF: time channel must increase monotonous"},
        {"one row", "#Time Vel\n0 1\n# end\n", vel, "Traffic IFF: to few values"},
        {"no column", "#Time Vel\n0 1\n1 2\n", "Traffic.0.IFF.Vel.Name = Speed\n",
         "Traffic IFF: failed to find channel with name 'Speed' in list"},
        {"no header", "Time Vel\n0 1\n1 2\n", vel, "Traffic IFF: missing channel description in file '%F'"},
        {"long name", "#Time " + longName + "\n0 1\n1 2\n", vel, "Traffic IFF: can't read channels from file '%F'"},
        {"long line", "#Time Vel\n0 1\n1 2" + std::string(40, ' ') + "\n2 3\n", vel,
         "Traffic IFF: can't read channels from file '%F'", 32},
        {"empty file", "", vel, "Traffic IFF: can't read channels from file '%F'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SimCore.SimParam = c.lineBuf > 0 ? info("Traffic.IFF.LineBufSize = " + std::to_string(c.lineBuf) + "\n")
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
    EXPECT_EQ(read(run(writeFile("ok.txt", "#Time Vel\n0 1\n1 2" + std::string(40, ' ') + "\n2 3\n"), vel)), 0);

    EXPECT_EQ(read(info("Traffic.IFF.FName = " + writeFile("x.txt", Recording) + "\n")), -1);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false),
              std::vector<std::string>{"Traffic IFF: name for time channel not specified"});
    EXPECT_EQ(read(run((dir / "missing.txt").string())), -1);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false).size(), 1u);
}

} // namespace

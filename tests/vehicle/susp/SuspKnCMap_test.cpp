// Tests of the map kinematics: mapping files generated from the example car's linear axles
// reproduce those axles (positions, toe, camber, element lengths and their derivatives, and the
// compliance) to the maps' interpolation error; the reader's refusals with their file and
// line; the "MapNL" kind read from a kinematics file (resampling, mirroring, the argument words).
#include "vehicle/susp/Susp_KnC_MapNL.h"

#include "core/num/Sp.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/KnCMapping_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/susp/Susp_KnC_Com.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The example car's linear kinematics (Linear2D, left wheel): front over the rack travel, rear
// over the opposite wheel's travel.
KnCMapping::tLinear frontLinear()
{
    KnCMapping::tLinear l;
    const double off[10] = {0, 0, 0, 0.0087, 0, -0.0009, 0.25, 0.30, 0.25, 0};
    const double dq0[10] = {0, 0, 1, 0.35, 0, 0, -0.95, -0.95, -0.95, 0.5};
    for (int k = 0; k < 10; k++) l.Offset[k] = off[k], l.dq0[k] = dq0[k];
    l.dq2[SuspKin_rz] = 7.61;
    return l;
}
KnCMapping::tLinear rearLinear()
{
    KnCMapping::tLinear l;
    const double off[10] = {0, 0, 0, 0.0175, 0, -0.0026, 0.22, 0.30, 0.22, 0};
    const double dq0[10] = {0, 0, 1, 0.30, 0, 0, -0.80, -0.90, -0.80, 0.5};
    for (int k = 0; k < 10; k++) l.Offset[k] = off[k], l.dq0[k] = dq0[k];
    l.dq1[SuspKin_lStabi] = -0.5;
    return l;
}

// The mirror of the left wheel onto the right: ty, rx, rz change sign, and so does the rack.
const double Sign[10] = {1, -1, 1, -1, 1, -1, 1, 1, 1, 1};

class SuspKnCMapTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_GE(LogInitSingleThread(LOG_BUFFER_NAME), 0);
        LogCatch::startCounted();
        Model_Init();
        ASSERT_EQ(Susp_KnC_Register(), 0);
        inf = InfoNew();
        dir = fs::temp_directory_path() / ("knc_map_" + std::to_string(getpid()));
        fs::create_directories(dir);
        axle(0);
    }
    void TearDown() override
    {
        Susp_Delete(&Axle);
        InfoDelete(inf);
        Model_Cleanup();
        fs::remove_all(dir);
        EXPECT_EQ(LogCatch::take(LogKind_Err, true), std::vector<std::string>{})
            << "unexpected errors";
        LogEmpty();
        LogCleanup();
    }
    // The two wheel records of axle a.
    void axle(int a)
    {
        Susp_Delete(&Axle);
        for (int sd = 0; sd < 2; sd++) {
            Rec[sd] = tSuspMod{};
            Rec[sd].SuspNo = 2 * a + sd;
            Rec[sd].KnCCfgIF.SuspNo = 2 * a + sd;
            Rec[sd].KnCIF.CfgIF = &Rec[sd].KnCCfgIF;
            Rec[sd].Opp = &Rec[1 - sd];
            Axle.Susp[sd] = &Rec[sd];
        }
    }
    std::string file(const std::string &name, const std::string &text)
    {
        const std::string p = (dir / name).string();
        EXPECT_TRUE(KnCMapping::write(p, text));
        return p;
    }
    // The axle at the wheels' compressions and the rack travel.
    void at(double qL, double qR, double qs)
    {
        Rec[0].q0 = qL;
        Rec[1].q0 = qR;
        Rec[0].qSteer = Rec[1].qSteer = qs;
        ASSERT_EQ(Susp_KnC_Calc(&Axle, 0.0), 0);
    }

    tInfo *inf = nullptr;
    fs::path dir;
    tSuspMod Rec[2];
    tSuspKnC Axle{};
};

// The mapped axles against the linear ones over the travel range: values to 1e-7 (single
// precision of the maps: 2e-8 found), derivatives to 2e-5 (4e-6 found); the coordinates each
// wheel uses.
TEST_F(SuspKnCMapTest, MappedAxlesReproduceTheLinearAxles)
{
    const auto tz = KnCMapping::range(-0.1, 0.1, 21);
    for (const bool front : {true, false}) {
        SCOPED_TRACE(front ? "front" : "rear");
        axle(front ? 0 : 1);
        const KnCMapping::tLinear lin = front ? frontLinear() : rearLinear();
        const auto x2 = front ? KnCMapping::range(-0.06, 0.06, 7) : tz;
        const std::string p = file("axle", KnCMapping::text(lin, front, tz, x2));
        ASSERT_EQ(Read_SuspMapping_ASCII(inf, &Axle, p.c_str()), 0);
        ASSERT_EQ(Axle.KinList.Count, 1);
        EXPECT_EQ(Axle.ComList.Count, 0);
        const int flags = SuspMod_Use_q0 | (front ? SuspMod_Use_q2 : SuspMod_Use_q1);
        EXPECT_EQ(Rec[0].Flags, flags);
        EXPECT_EQ(Rec[1].Flags, flags);
        double worst = 0, worstD = 0;
        for (double qL = -0.095; qL <= 0.095; qL += 0.0237)
            for (double qR = -0.09; qR <= 0.095; qR += 0.0311)
                for (double qs = -0.055; qs <= 0.056; qs += 0.0183) {
                    at(qL, qR, front ? qs : 0.0);
                    for (int sd = 0; sd < 2; sd++) {
                        const double q0 = sd == 0 ? qL : qR, q1 = sd == 0 ? qR : qL;
                        const double q2 = front ? (sd == 0 ? qs : -qs) : 0.0; // mirrored rack
                        const double s2 = sd == 0 ? 1.0 : -1.0;
                        for (int k = 0; k < 10; k++) {
                            const double sg = sd == 0 ? 1.0 : Sign[k];
                            const double want = sg * (front ? lin.at(k, q0, 0, q2) : lin.at(k, q0, q1, 0));
                            worst = std::max(worst, std::fabs(Rec[sd].Kin_tot[k] - want));
                            worstD = std::max(worstD, std::fabs(Rec[sd].dq0[k] - sg * lin.dq0[k]));
                            const double d2 = front ? Rec[sd].dq2[k] - sg * s2 * lin.dq2[k]
                                                    : Rec[sd].dq1[k] - sg * lin.dq1[k];
                            worstD = std::max(worstD, std::fabs(d2));
                        }
                    }
                }
        EXPECT_LT(worst, 1e-7);
        EXPECT_LT(worstD, 2e-5);
        // Toe and camber of the design position, and the steer gain, by hand.
        at(0, 0, 0);
        EXPECT_NEAR(Rec[0].Kin_tot[SuspKin_rz], lin.Offset[SuspKin_rz], 1e-8);
        EXPECT_NEAR(Rec[1].Kin_tot[SuspKin_rz], -lin.Offset[SuspKin_rz], 1e-8);
        EXPECT_NEAR(Rec[0].Kin_tot[SuspKin_rx], lin.Offset[SuspKin_rx], 1e-8);
        if (front) {
            EXPECT_NEAR(Rec[1].dq2[SuspKin_rz], 7.61, 1e-4);
        }
    }
}

// The compliance section becomes constant coefficients: the left model as given, the right one
// mirrored, as a constant-coefficient model given for the left side and used on both.
TEST_F(SuspKnCMapTest, ComplianceSectionGivesTheConstantCoefficients)
{
    KnCMapping::tCompliance com;
    com.on = true;
    com.c[0][SuspKin_tx] = 1e-6; // Fx
    com.c[1][SuspKin_ty] = 1e-6; // Fy
    com.c[1][SuspKin_rz] = -0.1e-6;
    com.c[4][SuspKin_rz] = 2e-6; // Tz
    const auto tz = KnCMapping::range(-0.1, 0.1, 5);
    const std::string p =
        file("axle", KnCMapping::text(frontLinear(), true, tz, KnCMapping::range(-0.06, 0.06, 3), com));
    ASSERT_EQ(Read_SuspMapping_ASCII(inf, &Axle, p.c_str()), 0);
    ASSERT_EQ(Axle.ComList.Count, 1);
    const auto *l = static_cast<tSuspKnC_ComCoeffConst *>(Axle.ComList.Entry[0].HandleL);
    const auto *r = static_cast<tSuspKnC_ComCoeffConst *>(Axle.ComList.Entry[0].HandleR);
    EXPECT_EQ(l->Coeff[SuspKin_tx][SuspComW_FrcX], 1e-6);
    EXPECT_EQ(l->Coeff[SuspKin_rz][SuspComW_FrcY], -0.1e-6);
    EXPECT_EQ(l->Coeff[SuspKin_rz][SuspComW_TrqZ], 2e-6);
    // Mirrored: d(-ty)/d(-Fy) keeps its sign, d(-rz)/d(-Fy) too, d(-rz)/dFx would flip.
    EXPECT_EQ(r->Coeff[SuspKin_ty][SuspComW_FrcY], 1e-6);
    EXPECT_EQ(r->Coeff[SuspKin_rz][SuspComW_FrcY], -0.1e-6);
    EXPECT_EQ(r->Coeff[SuspKin_tx][SuspComW_FrcX], 1e-6);
    EXPECT_EQ(r->Coeff[SuspKin_rz][SuspComW_TrqZ], 2e-6);
    for (int k = SuspComW_n; k < 2 * SuspComW_n; k++) EXPECT_EQ(l->Coeff[SuspKin_ty][k], 0.0);
    EXPECT_EQ(Rec[0].FrcFrame, SuspFrcFrame_Fr2);

    // The same compliance as parameters of the linear route, side by side in one cycle: a side
    // force of 3 kN on each wheel moves both by the same amounts.
    tInfo *lin = InfoNew();
    for (auto [k, v] : {std::pair{"C.L.Data.Name", "tx ty rz"}, {"C.L.Frc.x", "1e-6 0 0"},
                        {"C.L.Frc.y", "0 1e-6 -0.1e-6"}, {"C.L.Trq.z", "0 0 2e-6"}})
        InfoSetStr(lin, k, v);
    const tModelClassDesc *d = Model_Lookup(ModelClass_SuspKnC_Com, "CoeffConstFr2");
    ASSERT_NE(d, nullptr);
    using tNew = void *(tInfo *, tSuspKnC_CfgIF *, const char *, const char *);
    using tCalc = int(void *, tSuspKnC_IF *, tSuspKnC_IF *, double);
    tSuspKnC_CfgIF cfg[2] = {};
    tSuspKnC_IF io[2][2] = {}; // [route][side]
    void *h[2];
    for (int sd = 0; sd < 2; sd++) {
        cfg[sd].SuspNo = sd;
        h[sd] = Model_OpAs<tNew>(d->New)(lin, &cfg[sd], "C.Kind", "C.");
        ASSERT_NE(h[sd], nullptr);
    }
    void *mh[2] = {Axle.ComList.Entry[0].HandleL, Axle.ComList.Entry[0].HandleR};
    for (int route = 0; route < 2; route++)
        for (int sd = 0; sd < 2; sd++) {
            io[route][sd].Frc2WC[1] = sd == 0 ? 3000 : -3000;
            io[route][sd].Trq2WC[2] = 40;
            void *m = route == 0 ? h[sd] : mh[sd];
            Model_OpAs<tCalc>(d->Calc)(m, &io[route][sd], &io[route][1 - sd], 0.0);
            for (int n = 0; n < 400; n++) {
                for (double &c : io[route][sd].Com) c = 0.0;
                Model_OpAs<tCalc>(d->Calc)(m, &io[route][sd], &io[route][1 - sd], 0.001);
            }
        }
    for (int sd = 0; sd < 2; sd++)
        for (int k = 0; k < 6; k++) EXPECT_DOUBLE_EQ(io[1][sd].Com[k], io[0][sd].Com[k]) << sd << k;
    EXPECT_NEAR(io[1][0].Com[SuspKin_ty], 3e-3, 1e-6) << "1 mm per kN, lag settled";
    for (void *x : h) Model_OpAs<void(void *)>(d->Delete)(x);
    InfoDelete(lin);
}

// A file the reader refuses: the result, and the message with the file name and the line where
// the reader found the fault; nothing stays in the axle's lists.
TEST_F(SuspKnCMapTest, RefusedFilesNameTheirFileAndLine)
{
    const auto tz = KnCMapping::range(-0.1, 0.1, 5);
    const std::string good = KnCMapping::text(frontLinear(), true, tz, KnCMapping::range(-0.06, 0.06, 3));
    auto lines = [](const std::string &t) {
        std::vector<std::string> v;
        size_t a = 0;
        for (size_t b; (b = t.find('\n', a)) != std::string::npos; a = b + 1) v.push_back(t.substr(a, b - a));
        return v;
    };
    const std::vector<std::string> L = lines(good);
    auto join = [](const std::vector<std::string> &v) {
        std::string s;
        for (const auto &l : v) s += l + "\n";
        return s;
    };
    // 1-based line replaced by by, or (before) by inserted before it
    auto edit = [&](int line, const std::string &by, bool before = false) {
        std::vector<std::string> v = L;
        if (before)
            v.insert(v.begin() + (line - 1), by);
        else
            v[line - 1] = by;
        return join(v);
    };
    // Lines: 2 ident, 8 SKCtz, 9 SKCtrack, 10.. data.
    std::vector<std::string> cut(L.begin(), L.begin() + 14);
    struct Case {
        const char *what;
        std::string text;
        int rc;
        std::string msg; // after "<path>:"
    } cases[] = {
        {"truncated", join(cut), -1,
         "14: Suspension kinematics SKCLeft missmatch input/expected points"},
        {"wrong ident", edit(2, "FileIdent Vantorix-TireMapping 3"), -2,
         "2: Suspension Mapping with wrong FileIdent (got 'Vantorix-TireMapping 3', expected "
         "'Vantorix-KnCMapping 3')"},
        {"unsupported version", edit(2, "FileIdent Vantorix-KnCMapping 4"), -3,
         "2: KnCMapping: Unsupported parameter version (got 4, expected 3)"},
        {"too few points", edit(8, "SKCtz 0.0"), -1,
         "10: Dimension for 1st index out of range, got 1 points"},
        {"axis not ascending", edit(9, "SKCtrack -0.06 0.06 0.0"), -1,
         "9: SKCtrack points not ascending (point 2"},
        {"not a number", edit(12, "SKCLeft 0 2 0 0 -0.1 0.0087 0 x1 0.345 0.395 0.345 -0.05"), -1,
         "12: Not a number 'x1' in SKCLeft"},
        // numbers as the parameter reader takes them: read at their digits these were 3 and 1
        {"version with a tail", edit(2, "FileIdent Vantorix-KnCMapping 3x"), -1,
         "20: KnCMapping: Missing or wrong ident"},
        // the key glued to the ident is another word: it was taken as the ident line
        {"ident glued to its key", edit(2, "FileIdentVantorix-KnCMapping 3"), -1,
         "20: KnCMapping: Missing or wrong ident"},
        {"factor with a tail", edit(8, "Factors.Length 1x", true), -1,
         "8: Not a number '1x' in Factors.Length"},
        {"no DescrSystem", edit(5, "# no system"), -1, ": Not supported DescrSystem"},
        {"point given twice", edit(11, L[9]), -1,
         "11: Suspension kinematics already set, SKCLeft (0, 0)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string p = file("bad", c.text);
        EXPECT_EQ(Read_SuspMapping_ASCII(inf, &Axle, p.c_str()), c.rc);
        const auto errs = LogCatch::take(LogKind_Err, false);
        bool found = false;
        for (const std::string &e : errs) found |= e.rfind(p + ":" + c.msg, 0) == 0 || (c.msg[0] == ':' && e.find(c.msg) != std::string::npos && e.rfind(p, 0) == 0);
        EXPECT_TRUE(found) << (errs.empty() ? std::string("no error") : errs.front());
        LogCatch::take(LogKind_Info, false);
        LogCatch::take(LogKind_Warn, false);
        EXPECT_EQ(Axle.KinList.Count, 0);
        EXPECT_EQ(Axle.ComList.Count, 0);
    }
    EXPECT_EQ(Read_SuspMapping_ASCII(inf, &Axle, (dir / "none").c_str()), -1);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false),
              std::vector<std::string>{"KnC: File does not exist '" + (dir / "none").string() + "'"});
}

// The ident may follow comment lines and other lines; a non-comment line at line 20 or later
// ends the search.
TEST_F(SuspKnCMapTest, IdentSearch)
{
    const auto tz = KnCMapping::range(-0.1, 0.1, 5);
    const std::string good = KnCMapping::text(frontLinear(), true, tz, KnCMapping::range(-0.06, 0.06, 3));
    std::string comments, words;
    for (int i = 0; i < 25; i++) comments += "# comment\n";
    for (int i = 0; i < 21; i++) words += "Unused line\n";
    EXPECT_EQ(Read_SuspMapping_ASCII(inf, &Axle, file("a", comments + good).c_str()), 0);
    Susp_Delete(&Axle);
    // lines shorter than the key word before it are no ident lines
    EXPECT_EQ(Read_SuspMapping_ASCII(inf, &Axle, file("s", "F\nFileIden\n" + good).c_str()), 0);
    Susp_Delete(&Axle);
    EXPECT_EQ(Read_SuspMapping_ASCII(inf, &Axle, file("b", words + good).c_str()), -1);
    const auto e = LogCatch::take(LogKind_Err, false);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_NE(e[0].find(":20: KnCMapping: Missing or wrong ident"), std::string::npos) << e[0];
}

// A pattern line whose value is a word is none, as an unknown line is: "info", "nano" and
// "infinite" are words (read at their letters "inf" and "nan" they were numbers with a tail, and
// the file was refused).
TEST_F(SuspKnCMapTest, PatternLineOfAWordIsNone)
{
    const auto tz = KnCMapping::range(-0.1, 0.1, 5);
    const std::string good = KnCMapping::text(frontLinear(), true, tz, KnCMapping::range(-0.06, 0.06, 3));
    const std::string words = "Factors.Length info\nFactors.Angle nano\nSKCLeft.lSpring infinite 0 0\n";
    EXPECT_EQ(Read_SuspMapping_ASCII(inf, &Axle, file("w", good + words).c_str()), 0);
}

// The mapped axle with a displacement compliance computes its cycles without allocating.
TEST_F(SuspKnCMapTest, MappedAxleCycleAllocatesNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "operator new is not the counting one";
    const auto tz = KnCMapping::range(-0.1, 0.1, 11);
    const std::string p = file("axle", KnCMapping::text(frontLinear(), true, tz, KnCMapping::range(-0.06, 0.06, 5)));
    ASSERT_EQ(Read_SuspMapping_ASCII(inf, &Axle, p.c_str()), 0);
    for (auto [k, v] : {std::pair{"C.Kind", "Displace1DFr2"}, {"C.L.Arg", "Frc.y"},
                        {"C.L.Arg0", "\n-1000\n0\n1000"}, {"C.L.Data.Name", "ty"},
                        {"C.L.Data", "\n-0.001\n0\n0.001"}})
        InfoSetStr(inf, k, v);
    const tModelClassDesc *d = Model_Lookup(ModelClass_SuspKnC_Com, "Displace1DFr2");
    ASSERT_NE(d, nullptr);
    tSuspKnC_ListEntry e{};
    e.DescL = e.DescR = *d;
    using tNew = void *(tInfo *, tSuspKnC_CfgIF *, const char *, const char *);
    e.HandleL = Model_OpAs<tNew>(d->New)(inf, &Rec[0].KnCCfgIF, "C.Kind", "C.");
    e.HandleR = Model_OpAs<tNew>(d->New)(inf, &Rec[1].KnCCfgIF, "C.Kind", "C.");
    ASSERT_NE(e.HandleL, nullptr);
    ASSERT_EQ(Susp_KnC_Add(&Axle, &e, 0), 0);
    ASSERT_EQ(Susp_KnC_Calc(&Axle, 0.0), 0);
    TestAllocs = 0;
    TestCountAllocs = true;
    for (int n = 0; n < 100; n++) {
        Rec[0].q0 = 0.001 * n - 0.05;
        Rec[1].qSteer = Rec[0].qSteer = 0.0005 * n - 0.02;
        Rec[0].Frc2C_2[1] = 10.0 * n;
        Susp_KnC_Calc(&Axle, 0.001);
    }
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs.load(), 0);
    EXPECT_NE(Rec[0].Kin_com[SuspKin_ty], 0.0) << "the compliance ran";
}

// ---- "MapNL" from a kinematics file ----

class MapNLTest : public SuspKnCMapTest {
  protected:
    // A file of kind MapNL: FileIdent and the keys under "K." for the left side.
    // ident: the file's identification when not the one of version.
    void *make(int suspNo, int version, const char *args,
               std::vector<std::pair<std::string, std::string>> keys, const char *ident = nullptr)
    {
        InfoDelete(inf);
        inf = InfoNew();
        InfoSetStr(inf, "FileIdent",
                   ident != nullptr ? ident : ("Vantorix-SuspKnC-MapNL " + std::to_string(version)).c_str());
        InfoSetStr(inf, "K.L.Arg", args);
        for (auto &[k, v] : keys) InfoSetStr(inf, ("K.L." + k).c_str(), v.c_str());
        cfg = tSuspKnC_CfgIF{};
        cfg.SuspNo = suspNo;
        using tNew = void *(tInfo *, tSuspKnC_CfgIF *, const char *, const char *);
        return Model_OpAs<tNew>(KnC_Kin_MapNL_Desc()->New)(inf, &cfg, "K.Kind", "K.");
    }
    static std::string table(const std::vector<double> &v)
    {
        std::string s;
        for (double x : v) s += "\n" + std::to_string(x);
        return s;
    }
    void drop(void *m) { Model_OpAs<void(void *)>(KnC_Kin_MapNL_Desc()->Delete)(m); }
    tSuspKnC_CfgIF cfg{};
};

// A map of 5 breakpoints becomes 17 equidistant points, one of 40 keeps 40; a steering map given
// for the left side and used on the right is evaluated at the mirrored rack travel.
TEST_F(MapNLTest, ResamplingAndMirroring)
{
    auto keys = [](int n) {
        std::vector<double> x, d;
        for (int i = 0; i < n; i++) {
            const double q = -0.1 + 0.2 * i / (n - 1);
            x.push_back(q);
            d.push_back(q), d.push_back(0.3 * q * q); // tz, rx
        }
        std::string data;
        for (size_t i = 0; i < x.size(); i++) data += "\n" + std::to_string(d[2 * i]) + " " + std::to_string(d[2 * i + 1]);
        return std::vector<std::pair<std::string, std::string>>{
            {"Arg0", table(x)}, {"Data.Name", "tz rx"}, {"Data", data}};
    };
    for (auto [n, segs] : {std::pair{5, 16}, std::pair{40, 39}}) {
        auto *m = static_cast<tSuspKnC_KinMapNL *>(make(0, 2, "comp", keys(n)));
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->Mode, 1);
        ASSERT_NE(m->Sp1D[0], nullptr);
        EXPECT_EQ(m->Sp1D[0]->nSeg, segs);
        drop(m);
    }
    // comp steer: the steering map's rx = 0.02 s given left; on the right wheel rx' = -rx(-s).
    auto k = keys(5);
    k.push_back({"Arg1", table({-0.05, -0.02, 0.0, 0.02, 0.05})});
    k.push_back({"Data1.Name", "rx"});
    k.push_back({"Data1", table({-0.001, -0.0004, 0.0, 0.0004, 0.001})});
    auto *r = static_cast<tSuspKnC_KinMapNL *>(make(1, 2, "comp steer", k));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Mode, 2);
    EXPECT_EQ(cfg.Use_qSteer, 1);
    tSuspKnC_IF own{}, opp{};
    own.qComp = 0.05;
    own.qSteer = 0.03;
    using tCalc = int(void *, tSuspKnC_IF *, tSuspKnC_IF *, double);
    ASSERT_EQ(Model_OpAs<tCalc>(KnC_Kin_MapNL_Desc()->Calc)(r, &own, &opp, 0.0), 0);
    // rx = -(0.3 q^2) + (-(0.02 (-s))) with the steering map referenced to zero steering.
    EXPECT_NEAR(own.Kin[SuspKin_rx], -0.3 * 0.05 * 0.05 + 0.02 * 0.03, 2e-6);
    EXPECT_NEAR(own.dqSteer[SuspKin_rx], 0.02, 1e-4);
    EXPECT_NEAR(own.Kin[SuspKin_lSpring], -0.05, 1e-6) << "completed as -tz";
    drop(r);
}

// A map's table of another count of rows than its arguments' points, 1-D and 2-D, is refused
// (counted) naming the count it found and the one expected.
TEST_F(MapNLTest, DataOfAnotherRowCountIsRefused)
{
    const std::string x = table({-0.1, -0.05, 0, 0.05, 0.1});
    const struct {
        const char *args;
        std::vector<std::pair<std::string, std::string>> keys;
        std::string error;
    } cases[] = {
        {"comp", {{"Arg0", x}, {"Data.Name", "tz"}, {"Data", table({-0.1, -0.05, 0.05, 0.1})}},
         "found 4 points in 1 columns, expected 1 x 5 = 5, key 'K.L.Data', file ''"},
        {"comp comp",
         {{"Arg0", x}, {"Arg1", x}, {"Data.Name", "tz"}, {"Data", table(std::vector<double>(24, 0.0))}},
         "found 24 points in 1 columns, expected 5 x 5 = 25, key 'K.L.Data', file ''"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        // counted: the step that compares the error count fails
        if (void *m = make(0, 1, c.args, c.keys)) drop(m);
        const auto errors = LogCatch::take(LogKind_Err, false);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(": Wrong mapping dimension, " + c.error), std::string::npos) << errors[0];
    }
}

// The version of the file's identification is a whole number as the parameter reader takes one:
// read at its digits "2x" was version 2.
TEST_F(MapNLTest, IdentVersionIsAWholeNumber)
{
    const std::vector<std::pair<std::string, std::string>> keys = {
        {"Arg0", table({-0.1, -0.05, 0, 0.05, 0.1})},
        {"Data.Name", "tz"},
        {"Data", table({-0.1, -0.05, 0, 0.05, 0.1})}};
    const struct {
        const char *ident, *error; // "" none
    } cases[] = {
        {"Vantorix-SuspKnC-MapNL 0x2", ""},
        {"Vantorix-SuspKnC-MapNL 2x",
         "SuspKnC-*: Unsupported file format (got 'Vantorix-SuspKnC-MapNL 2x', expected "
         "'Vantorix-SuspKnC-*'), key 'FileIdent', file ''"},
        {"Vantorix-SuspKnC-MapNL 3",
         "SuspKnC-*: Unsupported version (got 3, expected 1..2), key 'FileIdent', file ''"},
    };
    for (const auto &c : cases) {
        void *m = make(0, 2, "comp", keys, c.ident);
        const auto errors = LogCatch::take(LogKind_Err, false);
        if (c.error[0] == '\0') {
            EXPECT_NE(m, nullptr) << c.ident;
            EXPECT_TRUE(errors.empty()) << c.ident << ": " << errors[0];
            drop(m);
        } else {
            EXPECT_EQ(m, nullptr) << c.ident;
            EXPECT_EQ(errors, std::vector<std::string>{c.error});
        }
    }
}

// The argument words: a version-1 file reads "comp comp" as one 2-D map, a version-2 file as
// two 1-D maps; words that fit no row are refused with their message.
TEST_F(MapNLTest, ArgumentWords)
{
    std::vector<std::pair<std::string, std::string>> k2d = {
        {"Arg0", table({-0.1, -0.05, 0, 0.05, 0.1})}, {"Arg1", table({-0.1, -0.05, 0, 0.05, 0.1})},
        {"Data.Name", "tz"}};
    std::string d;
    for (int i = 0; i < 5; i++)
        for (int j = 0; j < 5; j++) d += "\n" + std::to_string(-0.1 + 0.05 * i);
    k2d.push_back({"Data", d});
    auto *m = static_cast<tSuspKnC_KinMapNL *>(make(2, 1, "comp comp", k2d));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Mode, 4);
    EXPECT_NE(m->Sp2D[0], nullptr);
    EXPECT_EQ(cfg.Use_qCompOpp, 1);
    drop(m);
    struct {
        const char *args;
        const char *msg;
    } const bad[] = {
        {"steer", "Suspension KnC 'MapNL' rear left: Unsupported first argument 'steer', key 'K.L.Arg', file ''"},
        {"comp wheel", "Suspension KnC 'MapNL' rear left: Unsupported second argument 'wheel', key 'K.L.Arg', file ''"},
        {"comp comp comp", "Suspension KnC 'MapNL' rear left: Unsupported third argument 'comp', key 'K.L.Arg', file ''"},
    };
    for (const auto &b : bad) {
        EXPECT_EQ(make(2, 2, b.args, {}), nullptr);
        EXPECT_EQ(LogCatch::take(LogKind_Err, false), std::vector<std::string>{b.msg});
    }
}

// The argument words and the names of a map's columns are the words of their values without
// the comment, and words behind the three arguments are warned of: "comp # the travel" was
// refused for its second argument '#', the names' comment counted columns the data did not
// have (the map was refused), a fourth word went unsaid.
TEST_F(MapNLTest, ArgumentsAndColumnNamesLeaveTheCommentOut)
{
    const std::string x = table({-0.1, -0.05, 0, 0.05, 0.1});
    const struct {
        const char *args, *names, *warned; // warned: NULL none
        int mode;
    } cases[] = {
        {"comp # the travel alone", "tz", nullptr, 1},
        {"comp#glued", "tz", nullptr, 1},
        {"comp", "tz # the height", nullptr, 1},
        {"comp comp steer more", "tz", "Words 'more' behind the last field are ignored, key 'K.L.Arg', file ''", 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        std::vector<std::pair<std::string, std::string>> keys = {
            {"Arg0", x}, {"Data.Name", c.names}, {"Data", x}};
        if (c.mode == 3) {
            for (const char *k : {"Data1", "Data2"}) {
                keys.push_back({std::string(k) + ".Name", "tz"});
                keys.push_back({k, x});
            }
            keys.push_back({"Arg1", x});
            keys.push_back({"Arg2", table({-0.05, -0.02, 0, 0.02, 0.05})});
        }
        auto *m = static_cast<tSuspKnC_KinMapNL *>(make(2, 2, c.args, keys));
        EXPECT_EQ(LogCatch::take(LogKind_Err, false), std::vector<std::string>{});
        EXPECT_NE(m, nullptr);
        if (m == nullptr) continue;
        EXPECT_EQ(m->Mode, c.mode);
        EXPECT_EQ(LogCatch::take(LogKind_Warn, false),
                  c.warned != nullptr ? std::vector<std::string>{c.warned} : std::vector<std::string>{});
        drop(m);
    }
}

} // namespace

// The measurement-based tire library on grid tire files written from closed characteristics:
// its helpers, its file primitives and grid splines, the road contact on flat, tilted and
// sloped roads, the slips, the relaxation against the first-order lag it implies, the radial
// force, the friction scaling and the pool of data sets with its messages.
#include "vehicle/tire/lib/TireLib.h"
#include "vehicle/tire/lib/TireLib_Meas.h"
#include "vehicle/tire/lib/TireLib_U8.h"
#include "vehicle/tire/lib/TireLib_Vec.h"

#include "tests/vehicle/tire/TireLib_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<std::pair<int, std::string>> Msgs; // (code, text) sent by the library

int capture(int code, const char *format, ...)
{
    char text[4096];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    Msgs.emplace_back(code, text);
    return 0;
}

int count(const std::string &part)
{
    int n = 0;
    for (const auto &m : Msgs) n += m.second.find(part) != std::string::npos;
    return n;
}

class TireLibTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        Msgs.clear();
        std::string tmpl = "/tmp/vtx-tirelib-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        Dir = tmpl;
        File = Dir + "/tire.tdx";
        ASSERT_TRUE(Grid.write(File));
    }
    void TearDown() override
    {
        for (tTireState *t : Tires) TireDelete(t);
        TireDataDelete();
        TireErrorHandler = nullptr;
        TireTIRAInMani = nullptr;
        TIRAEval = nullptr;
        RADOVOD_ErrInd = 0;
        std::filesystem::remove_all(Dir);
    }

    tTireState *make(const std::string &file, void *handle = nullptr,
                     tTireRoadEvalFunc road = nullptr)
    {
        tTireState *t = TireCreate(file.c_str(), handle, road, nullptr, 0, capture, nullptr);
        if (t != nullptr) Tires.push_back(t);
        return t;
    }
    // Upright wheel (carrier frame = frame 0) at height z, centre velocity (vx, vy), spin rotv.
    static void wheel(tTireState *t, double z, double vx, double vy, double rotv)
    {
        const double I[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        memcpy(t->rot, I, sizeof I);
        t->pos[0] = t->pos[1] = 0, t->pos[2] = z;
        t->vel[0] = vx, t->vel[1] = vy, t->vel[2] = 0;
        t->omega[0] = t->omega[1] = t->omega[2] = 0;
        t->rotv = rotv;
        t->mode = TireMode_Run;
        t->update = 1;
        t->dt = 0.001;
    }

    tTestGridTire Grid;
    std::string Dir, File;
    std::vector<tTireState *> Tires;
};

TEST(TireLibHelpers, VectorsMatricesAndTexts)
{
    const double a[3] = {1, 2, 3}, b[3] = {-2, 0.5, 4};
    double c[3];
    timvpvv(a, b, c); // right-handed: (2*4 - 3*0.5, 3*-2 - 1*4, 1*0.5 - 2*-2)
    EXPECT_DOUBLE_EQ(c[0], 6.5);
    EXPECT_DOUBLE_EQ(c[1], -10);
    EXPECT_DOUBLE_EQ(c[2], 4.5);
    EXPECT_DOUBLE_EQ(timspvv(a, c, nullptr), 0.0) << "perpendicular to its factors";
    const double Rz[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1}; // 90 deg about z
    double R2[9], T[9], v[3];
    timspss(Rz, Rz, R2);
    EXPECT_DOUBLE_EQ(R2[0], -1);
    EXPECT_DOUBLE_EQ(R2[4], -1);
    timtps(Rz, T);
    timspsvbm(T, Rz, v, 0); // R^T times its own first column: e_x
    EXPECT_DOUBLE_EQ(v[0], 1);
    EXPECT_DOUBLE_EQ(v[1], 0);
    double M[9] = {9, 9, 9, 9, 9, 9, 9, 9, 9};
    const double zero[3] = {0, 0, 0};
    timnormv(zero, M, 1);
    EXPECT_EQ(M[1], 0);
    EXPECT_EQ(M[4], 0);
    EXPECT_EQ(M[7], 0);
    EXPECT_EQ(M[0], 9) << "other columns untouched";
    timsumv(a, a, c); // operands and result may be one array element-wise
    timdifv(c, a, c);
    EXPECT_DOUBLE_EQ(c[2], 3);
    EXPECT_DOUBLE_EQ(skalprod(a, b, 0), 0);
    EXPECT_DOUBLE_EQ(skalprod(a, b, 2), -1);

    const struct {
        const char *a, *b;
        int n, want; // n < 0: the full comparison
    } Cases[] = {{"modelend", "MODELEND", -1, 0}, {"\xc3\xa4", "\xc3\x84", -1, 1},
                 {"abc", "abd", -1, -1},          {"FX", "fxc", 2, 0},
                 {"FX", "fxc", 3, -1},            {"x", "y", 0, 0}};
    for (const auto &k : Cases)
        EXPECT_EQ(k.n < 0 ? ti_strcasecmp(k.a, k.b) : ti_strncasecmp(k.a, k.b, k.n), k.want)
            << k.a << " / " << k.b;
}

TEST(TireLibU8, CutsAtCharacterBoundariesAndConverts)
{
    const char text[] = "abcd\xe2\x82\xac" "ef"; // a 3-byte character at 4..6
    EXPECT_EQ(TIRE_U8_fix_maxlen(text, -1, 5), 4);
    EXPECT_EQ(TIRE_U8_fix_maxlen(text, -1, 7), 7);
    EXPECT_EQ(TIRE_U8_fix_maxlen(text, -1, 0), 0);
    EXPECT_EQ(TIRE_U8_fix_maxlen(text, -1, 99), 9);
    char buf[8] = "zzzzzzz";
    TIRE_U8_maxcpy(buf, text, 0);
    EXPECT_STREQ(buf, "zzzzzzz") << "size 0 writes nothing";
    TIRE_U8_maxcpy(buf, text, 6); // 5 bytes would split the character
    EXPECT_STREQ(buf, "abcd");
    char *empty = TIRE_U8_maxcpy(nullptr, text, 1);
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    free(empty);
    char16_t wide[16];
    EXPECT_EQ(TIRE_U8_MultiByteToWideChar_Size(text), 8);
    EXPECT_EQ(TIRE_U8_MultiByteToWideChar(text, wide, 16), 8);
    EXPECT_EQ(wide[4], u'\u20ac');
    EXPECT_EQ(TIRE_U8_WideCharToMultiByte_Size(wide), 10);
    char *local = TIRE_U8_to_local("\xff", nullptr, 0, 0);
    ASSERT_NE(local, nullptr) << "the UTF-8 code page copies byte for byte";
    EXPECT_STREQ(local, "\xff");
    free(local);
    EXPECT_EQ(TIRE_U8_to_local("\xff", nullptr, 0, 1), nullptr) << "forced: invalid text refused";
    EXPECT_EQ(TIRE_U8_fopen("\xff", "r"), nullptr);
}

TEST(TireLibMessages, DefaultHandlerFramesByCodeAndNothingWithoutHandler)
{
    const struct {
        int code;
        const char *want;
    } Cases[] = {{0, "x\n"},
                 {1, "x"},
                 {2, "\nMESSAGE of RADOvod:\nx\n\n"},
                 {100, "\nWARNING of RADOvod:\nx\n\n"},
                 {101, "\nFATAL_ERROR of RADOvod:\nx\n\n"},
                 {200, "\nERROR of RADOvod:\nx\n\n"},
                 {7, "\nx\n\n"}};
    for (const auto &c : Cases) {
        testing::internal::CaptureStdout();
        DefaultErrorHandler(c.code, "%s", "x");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.want) << c.code;
    }
    TireErrorHandler = nullptr;
    testing::internal::CaptureStdout();
    radovod_print_titel();
    tireSendMsg(TireMsg_Fatal, "dropped");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    Msgs.clear();
    TireErrorHandler = capture;
    radovod_print_titel();
    TireErrorHandler = nullptr;
    EXPECT_EQ(count("RADOvod version 9.1.1"), 1);
    EXPECT_EQ(count(std::string(77, '_')), 2);
}

TEST(TireLibFile, UnitsValuesAndModelCompletion)
{
    const struct {
        const char *unit;
        double f;
    } Units[] = {{"psi", 6894.76}, {"lbf/in2", 6894.76}, {"Hz", 6.28318530718},
                 {"1/s", 6.28318530718}, {"DEG", 0.017453292}, {"mm", 0.001}, {"MPA", 1e6},
                 {"km/h", 1 / 3.6}, {"", 1.0}};
    for (const auto &u : Units) EXPECT_DOUBLE_EQ(unit2si(u.unit), u.f) << u.unit;
    EXPECT_EQ(RADOVOD_ErrInd, 0);
    EXPECT_DOUBLE_EQ(GetValue("deg C", "20", ""), 293.15);
    EXPECT_DOUBLE_EQ(GetValue("kN", "2.5", "2"), 5000);
    Msgs.clear();
    TireErrorHandler = capture;
    EXPECT_DOUBLE_EQ(unit2si("furlong"), 1.0);
    EXPECT_EQ(RADOVOD_ErrInd, 101);
    EXPECT_EQ(count("unknown unit:  furlong"), 1);
    TireErrorHandler = nullptr;
    RADOVOD_ErrInd = 0;

    tModelPar *m = InitModel("x.tdx");
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->JTFITFIL, "x.tdx.jt");
    std::string lines[] = {tTestGridTire::paramLine("NOMDIAME", "0"),
                           tTestGridTire::paramLine("ASPRATIO", "55", "%"),
                           tTestGridTire::paramLine("NOMWIDTH", "205", "mm"),
                           tTestGridTire::paramLine("KROLRAD", "0"),
                           tTestGridTire::paramLine("JTTIROMY", "0"),
                           tTestGridTire::paramLine("INTYTEMP", "25", "deg C"),
                           tTestGridTire::paramLine("JTCTSCYN", "YES"),
                           tTestGridTire::paramLine("JTCTSCYN", "NO"),
                           std::string("IDENTITY") + std::string(42, ' ') + "  205/55 R16  "};
    tCom *pl = InitCom();
    for (const std::string &l : lines) StoreCom(l.c_str(), (int)l.size(), pl);
    CalcModel(pl, m);
    FreeCom(pl);
    EXPECT_NEAR(m->NOMDIAME, 2 * 0.55 * 0.205 + 0.4064, 1e-12) << "whatever RIMDIAM holds";
    EXPECT_NEAR(m->RIMDIAM, 0.4064, 1e-12) << "RIMDIAM kept (> 0)";
    EXPECT_NEAR(m->KROLRAD, m->NOMDIAME * 0.95 * 0.5, 1e-12);
    EXPECT_DOUBLE_EQ(m->JTTIROMY, 0.00001);
    EXPECT_DOUBLE_EQ(m->INTYTEMP, 298.15);
    EXPECT_EQ(m->ctsOn, 1) << "a later NO leaves YES";
    EXPECT_STREQ(m->IDENTITY, "205/55 R16");
    FreeModel(m);
}

TEST_F(TireLibTest, LinesSkipCommentsAndStopAtTabsAndAnUnendedLastLine)
{
    const std::string p = Dir + "/lines";
    FILE *f = fopen(p.c_str(), "w");
    fputs("! comment\n$ comment\n   \n ! not a comment  \nfirst\t tab\nnever\n", f);
    fclose(f);
    f = fopen(p.c_str(), "r");
    char buf[1024];
    TireErrorHandler = capture;
    EXPECT_EQ(GetLine(buf, sizeof buf, f), 16);
    EXPECT_STREQ(buf, " ! not a comment");
    EXPECT_EQ(GetLine(buf, sizeof buf, f), 0) << "a tab ends the reading";
    EXPECT_EQ(RADOVOD_ErrInd, 101);
    EXPECT_EQ(count("Tabs found in line"), 1);
    fclose(f);
    f = fopen(p.c_str(), "w");
    fputs("one\ntwo", f);
    fclose(f);
    f = fopen(p.c_str(), "r");
    EXPECT_EQ(GetLine(buf, sizeof buf, f), 3);
    EXPECT_EQ(GetLine(buf, sizeof buf, f), 0) << "the last line has no line end";
    fclose(f);
}

// A bilinear function is reproduced exactly by the grid spline (its end slopes and the clamped
// interior slopes are exact for it); a smooth one is met between the nodes to the accuracy of a
// cubic interpolant.
TEST(TireLibFSpline, BilinearExactSmoothClose)
{
    const int gs[2] = {5, 7};
    tFSpline *s = InitFSpline(2, gs);
    ASSERT_NE(s, nullptr);
    for (int i = 0; i < 5; i++) s->axis[0][i] = i * 0.5;
    for (int j = 0; j < 7; j++) s->axis[1][j] = -1 + j / 3.0;
    auto bil = [](double x, double y) { return 2 + 3 * x - y + 0.5 * x * y; };
    for (int i = 0; i < 5; i++)
        for (int j = 0; j < 7; j++) s->coef[i * 7 + j][0] = (float)bil(s->axis[0][i], s->axis[1][j]);
    ASSERT_EQ(GenTp2FSpline(s), 0);
    for (double x : {0.0, 0.3, 1.1, 2.0})
        for (double y : {-1.0, -0.2, 0.77, 1.0}) {
            const double p[2] = {x, y};
            EXPECT_NEAR(GetFSpline(p, s), bil(x, y), 1e-5) << x << ", " << y;
        }
    for (int i = 0; i < 5; i++)
        for (int j = 0; j < 7; j++)
            s->coef[i * 7 + j][0] = (float)(std::sin(s->axis[0][i]) * std::cos(s->axis[1][j]));
    ASSERT_EQ(GenTp2FSpline(s), 0);
    const double p[2] = {0.75, 0.5};
    EXPECT_NEAR(GetFSpline(p, s), std::sin(0.75) * std::cos(0.5), 5e-3);
    EndFSpline(s);
}

// The written grid file reads back: its parameters, its ranges, and characteristics that meet
// the closed forms between the grid points; loads beyond the grid are clamped with code +1 and
// reported at once, then again only after 10 s.
TEST_F(TireLibTest, GridFileReadsAndEvaluatesWithRangeReports)
{
    TireErrorHandler = capture;
    tTireMeas *m = JTInitTire(File.c_str());
    ASSERT_NE(m, nullptr) << (Msgs.empty() ? "" : Msgs[0].second);
    EXPECT_EQ(m->sourceKind, TireMeas_Grid);
    EXPECT_DOUBLE_EQ(m->model->JTVS, 200000);
    EXPECT_DOUBLE_EQ(m->model->OVALLDIA, 0.64);
    EXPECT_EQ(m->nPoints[TireChar_Fx], 9 * 81);
    EXPECT_EQ(m->nPoints[TireChar_Mz], 9 * 81) << "the lateral block's last channel";
    EXPECT_EQ(m->nPoints[TireChar_Fy], 0);
    EXPECT_DOUBLE_EQ(m->upper[TireChar_Fy][1], 0.5);
    EXPECT_EQ(m->grid[TireChar_Mx], nullptr);
    int32_t codes[4] = {0};
    double timers[4] = {999, 999, 999, 999}, fx, fy, mz, mx = 7;
    for (double fz : {1234.0, 4000.0, 6666.0})
        for (double s : {-0.31, -0.02, 0.0, 0.013, 0.2}) {
            JTCalcFSTire(m, 1, 0, 0.001, codes, timers, s, s / 2, 0, fz, &fx, &fy, &mz, &mx);
            EXPECT_NEAR(fx, Grid.fx(fz, s), 0.004 * fz) << fz << " " << s;
            EXPECT_NEAR(fy, Grid.fy(fz, s / 2), 0.004 * fz) << fz << " " << s;
            EXPECT_NEAR(mz, Grid.mz(fz, s / 2), 0.004 * fz * Grid.Trail);
            EXPECT_EQ(mx, 0) << "no camber torque in the set";
            EXPECT_EQ(codes[0], 0);
        }
    Msgs.clear();
    int reports = 0;
    for (int i = 0; i < 25000; i++) { // 25 s at 1 ms
        JTCalcFSTire(m, 3, 1, 0.001, codes, timers, 0.01, 0.01, 0, 9000, &fx, &fy, &mz, &mx);
        if (i == 0) {
            EXPECT_EQ(codes[0], 1);
            EXPECT_NEAR(fx, Grid.fx(8000, 0.01), 10) << "at the highest grid load";
            reports = count("Out of range of tyre 3");
            EXPECT_EQ(reports, 2) << "both characteristics at once";
        }
    }
    EXPECT_EQ(count("Out of range of tyre 3 in characteristics of longitudinal force:"), 3)
        << "at 0 s, after 10 s and after 20 s";
    EXPECT_EQ(count("-> maximal value of wheel load exceeded."), 6);
    JTCalcFSTire(m, 3, 0, 0.001, codes, timers, 2.0, 0.01, 0, 9000, &fx, &fy, &mz, &mx);
    EXPECT_EQ(codes[0], 2) << "the last input out of range names the code";
    JTEndTire(m);
}

TEST_F(TireLibTest, GridFileFailuresAreFatal)
{
    TireErrorHandler = capture;
    const std::string bad = Dir + "/bad.tdx";
    FILE *f = fopen(bad.c_str(), "w");
    fputs("**MODELCOEFFICIENTS\niaddparam  = 0\n**END\n", f);
    fclose(f);
    EXPECT_EQ(JTInitTire(bad.c_str()), nullptr);
    EXPECT_EQ(count("No channel defined in MODELDEFINITION"), 1);
    f = fopen(bad.c_str(), "w");
    fputs("**MODELPARAMETERS\n**END\n", f);
    fclose(f);
    EXPECT_EQ(JTInitTire(bad.c_str()), nullptr);
    EXPECT_EQ(count("No longitudinal force found."), 1);
    EXPECT_EQ(JTInitTire((Dir + "/none").c_str()), nullptr);
    EXPECT_EQ(count("Could not open file"), 1);
}

// A number field of the grid file is a number as a whole: read at its leading digits each of
// these would be read as the number it begins with.
TEST_F(TireLibTest, NumberFieldsWithATailAreFatal)
{
    std::string text;
    {
        FILE *f = fopen(File.c_str(), "r");
        ASSERT_NE(f, nullptr);
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
        fclose(f);
    }
    const struct {
        const char *from, *to, *message;
    } Cases[] = {
        {"iaddparam  = 0", "iaddparam  = 1x", "iaddparam = '1x' is no number"},
        {"ndim  = 2", "ndim  = 2x", "ndim = '2x' is no number"},
        {"    200000", "      2e5x", "no number:  2e5x (function GetValue)"}, // JTVS
    };
    for (const auto &c : Cases) {
        std::string bad = text;
        const size_t at = bad.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.from;
        bad.replace(at, strlen(c.from), c.to);
        const std::string path = Dir + "/bad.tdx";
        FILE *f = fopen(path.c_str(), "w");
        fputs(bad.c_str(), f);
        fclose(f);
        Msgs.clear();
        EXPECT_EQ(make(path), nullptr) << c.to;
        EXPECT_EQ(count(c.message), 1) << c.to;
    }
}

// A road given by a test: a plane of slope (sx, sy) through height z0; failing on request.
struct tPlane {
    double sx = 0, sy = 0, z0 = 0;
    bool fail = false;
};
int planeRoad(void *h, const char *, const double xyz[3], tTireRoadGeoRes *r)
{
    const auto *p = static_cast<const tPlane *>(h);
    if (p->fail) return -1;
    const double l = std::sqrt(1 + p->sx * p->sx + p->sy * p->sy);
    *r = tTireRoadGeoRes{{xyz[0], xyz[1], p->z0 + p->sx * xyz[0] + p->sy * xyz[1]},
                         {-p->sx / l, -p->sy / l, 1 / l},
                         0.8,
                         1};
    return 0;
}

TEST_F(TireLibTest, RoadContactOnFlatTiltedSlopedAndLostRoad)
{
    tPlane plane;
    tTireState *t = make(File, &plane, planeRoad);
    ASSERT_NE(t, nullptr);
    double W0[9], FW[9], P0[9], F0P[9], WP[9], PW[9];
    wheel(t, 0.3, 0, 0, 0);
    ASSERT_EQ(tigetroad(t, t->rot, W0, FW, P0, F0P, WP, PW), 0);
    EXPECT_NEAR(t->cpPos[0], 0, 1e-12);
    EXPECT_NEAR(t->cpPos[2], 0, 1e-12);
    EXPECT_NEAR(t->cpRel[2], -0.3, 1e-12);
    EXPECT_NEAR(t->loadedRadius, 0.3, 1e-12);
    EXPECT_NEAR(t->gamma, 0, 1e-12);
    for (int i = 0; i < 9; i++) EXPECT_NEAR(FW[i], i % 4 == 0 ? 1 : 0, 1e-12);
    EXPECT_DOUBLE_EQ(t->mu, 0.8) << "the road's friction";

    // Tilted by +0.05 rad about x: the contact point lies in the wheel plane.
    const double g = 0.05;
    const double R[9] = {1, 0, 0, 0, std::cos(g), -std::sin(g), 0, std::sin(g), std::cos(g)};
    memcpy(t->rot, R, sizeof R);
    ASSERT_EQ(tigetroad(t, t->rot, W0, FW, P0, F0P, WP, PW), 0);
    EXPECT_NEAR(t->gamma, g, 1e-12);
    EXPECT_NEAR(t->cpPos[1], 0.3 * std::tan(g), 1e-12);
    EXPECT_NEAR(t->cpPos[2], 0, 1e-12);
    EXPECT_NEAR(FW[1], 0, 1e-12);
    EXPECT_NEAR(FW[4], 1, 1e-12) << "frame W's y axis stays (0, 1, 0)";
    memcpy(t->rot, R, sizeof R);
    t->rot[5] = std::sin(g), t->rot[7] = -std::sin(g); // -0.05: the mirror image
    ASSERT_EQ(tigetroad(t, t->rot, W0, FW, P0, F0P, WP, PW), 0);
    EXPECT_NEAR(t->gamma, -g, 1e-12);
    EXPECT_NEAR(t->cpPos[1], -0.3 * std::tan(g), 1e-12);

    // A road rising 10 % in x: frame W's z axis is the normal, its x axis follows the slope.
    plane.sx = 0.1;
    wheel(t, 0.3, 0, 0, 0);
    ASSERT_EQ(tigetroad(t, t->rot, W0, FW, P0, F0P, WP, PW), 0);
    EXPECT_NEAR(std::atan2(-FW[2], FW[8]), std::atan(0.1), 1e-12) << "z_W tilts by atan 0.1";
    EXPECT_NEAR(FW[6] / FW[0], 0.1, 1e-12) << "x_W along the slope";
    EXPECT_NEAR(t->cpPos[2], 0.1 * t->cpPos[0], 1e-12) << "on the road";

    // Lost road: on a plane at the last contact height, friction 1, marked off the road.
    plane = tPlane{0, 0, 1.2, false};
    wheel(t, 1.5, 0, 0, 0);
    ASSERT_EQ(tigetroad(t, t->rot, W0, FW, P0, F0P, WP, PW), 0);
    EXPECT_NEAR(t->cpPos[2], 1.2, 1e-12);
    plane.fail = true;
    t->pos[0] = 3;
    ASSERT_EQ(tigetroad(t, t->rot, W0, FW, P0, F0P, WP, PW), 0);
    EXPECT_EQ(t->onRoad, 0);
    EXPECT_DOUBLE_EQ(t->mu, 1.0);
    EXPECT_NEAR(t->cpPos[2], 1.2, 1e-12);
    EXPECT_NEAR(t->cpPos[0], 3, 1e-12);

    // Only one of a road pair: the flat road, with the message.
    Msgs.clear();
    tTireState *flat = make(File, &plane, nullptr);
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(count("No road or road eval function defined."), 1);
    wheel(flat, 0.3, 0, 0, 0);
    ASSERT_EQ(tigetroad(flat, flat->rot, W0, FW, P0, F0P, WP, PW), 0);
    EXPECT_EQ(flat->onRoad, 1);
    EXPECT_NEAR(flat->roadNormal[2], 1, 1e-12);
}

// A cross-section contour: no shift at time 0; from the first step on, the contact point moves
// to the side of the tread that touches at the inclination, the radius is the contour's there,
// and equal inclinations of opposite sign shift it to opposite sides.
TEST_F(TireLibTest, CrossSectionShiftsTheContactPoint)
{
    Grid.CrossSection = {"JTCRSCYZ   tyre cross section YZ table", "   0.0   0.32", "   0.05  0.318",
                         "   0.1   0.31"};
    ASSERT_TRUE(Grid.write(File));
    tTireState *t = make(File);
    ASSERT_NE(t, nullptr);
    const tModelPar *m = t->ctx->meas->model;
    ASSERT_EQ(m->nContour, 3);
    EXPECT_NEAR(m->contourAngle[1], std::atan2(0.002, 0.05), 1e-12);
    EXPECT_NEAR(m->radiusRatio, 0.31 / 0.32, 1e-12);
    const double g = 0.05, a1 = std::atan2(0.002, 0.05), a2 = std::atan2(0.008, 0.05);
    const double f = (g - a1) / (a2 - a1), zs = -(0.318 + f * (0.31 - 0.318));
    double W0[9], FW[9], P0[9], F0P[9], WP[9], PW[9], y[2];
    for (int sgn : {1, -1}) {
        wheel(t, 0.3, 0, 0, 0);
        const double R[9] = {1, 0, 0, 0, std::cos(g), -sgn * std::sin(g), 0, sgn * std::sin(g),
                             std::cos(g)};
        memcpy(t->rot, R, sizeof R);
        t->time = 0;
        ASSERT_EQ(tigetroad(t, t->rot, W0, FW, P0, F0P, WP, PW), 0);
        const double y0 = t->cpPos[1];
        EXPECT_NEAR(y0, sgn * 0.3 * std::tan(g), 1e-12) << "no shift at time 0";
        t->time = 0.001;
        ASSERT_EQ(tigetroad(t, t->rot, W0, FW, P0, F0P, WP, PW), 0);
        EXPECT_NEAR(t->radius0, -zs, 1e-12);
        EXPECT_NEAR(t->rollRadius, 0.31 / 0.32 * -zs, 1e-12);
        EXPECT_NEAR(t->cpPos[2], 0, 1e-12) << "on the road";
        y[sgn > 0 ? 0 : 1] = t->cpPos[1] - y0;
        t->rollRadius = 0.31;
    }
    EXPECT_LT(y[0], 0) << "a positive inclination touches on the tread's negative side";
    EXPECT_NEAR(y[0], -y[1], 1e-12);
}

TEST_F(TireLibTest, SlipsAtSpeedAndAtStandstill)
{
    tTireState *t = make(File);
    ASSERT_NE(t, nullptr);
    const double r = t->rollRadius;
    const struct {
        double vx, vy, vb, slip, alpha;
    } Cases[] = {
        {20, 0, 22, 0.1, 0},          {-2, 0, -2, 0, 0},
        {-2, 0, 0, 1, 0},             {10, 1, 10, 0, std::atan2(1, 10)},
        {0.5, 0, 0.6, 0.2, 0},        // the low-speed branch with w = 0: s / |vx|
    };
    for (const auto &c : Cases) {
        t->slipState = t->alphaState = 0;
        t->rotv = c.vb / r;
        t->dt = 0.001;
        t->update = 1;
        double vb;
        tislip(t, c.vx, c.vy, &vb);
        EXPECT_NEAR(vb, c.vb, 1e-12);
        EXPECT_NEAR(t->slip, c.slip, 1e-12) << c.vx << " " << c.vb;
        EXPECT_NEAR(t->alpha, c.alpha, 1e-12);
    }
    // Spinning at standstill: the slip integrates dt (vb - vx) JTSSCLO per step.
    t->slipState = 0;
    t->rotv = 1 / r;
    for (int n = 1; n <= 3; n++) {
        double vb;
        tislip(t, 0, 0, &vb);
        EXPECT_NEAR(t->slip, n * 0.001 * 1 * 0.01, 1e-15);
    }
    t->update = 0;
    double vb;
    tislip(t, 5, 0, &vb);
    EXPECT_NEAR(t->slipState, 3e-5, 1e-15) << "a trial step keeps the states";
}

// A slip-angle step at 20 m/s and 4000 N: the lateral force follows the discrete first-order lag
// F_n = F (1 - (tau / (tau + dt))^n) with tau = JTRLLA T gy, T = 1.35 relaxBase (1 - e^(-3 Fz /
// fzMax)) / max(v, 10), relaxBase = 2 pi OVALLDIA / (ln 20 (1 - e^-2)), gy = e^(-10 |alpha| |F| /
// Fz); after one tau it stands at 1 - 1/e of its final value, as the continuous lag has it.
TEST_F(TireLibTest, LateralForceRelaxesAsItsFirstOrderLag)
{
    tTireState *t = make(File);
    ASSERT_NE(t, nullptr);
    const double v = 20, a = 0.02, dt = 0.001, fz = 200000 * (0.32 - 0.30);
    const double F = Grid.fy(fz, a);
    const double relaxBase = 2 * M_PI * 0.64 / (std::log(20.0) * (1 - std::exp(-2.0)));
    const double T = 1.35 * relaxBase * (1 - std::exp(-3 * fz / 8000)) / std::max(v, 10.0);
    const double tau = 0.5 * T * std::exp(-10 * a * std::fabs(F) / fz);
    int nTau = -1;
    for (int n = 1; n <= 400; n++) {
        wheel(t, 0.30, v, v * std::tan(a), v / t->rollRadius);
        ASSERT_EQ(TireEval(t), 0);
        ASSERT_NEAR(t->frcP[2], fz, 1e-6) << "the radial force of the deflection";
        const double lag = F * (1 - std::pow(tau / (tau + dt), n));
        EXPECT_NEAR(t->frcP[1], lag, 0.004 * std::fabs(F)) << "step " << n;
        if (nTau < 0 && std::fabs(t->frcP[1]) >= (1 - std::exp(-1.0)) * std::fabs(F)) nTau = n;
    }
    EXPECT_NEAR(nTau * dt, tau, 0.03 * tau) << "tau " << tau;
    EXPECT_NEAR(t->frcP[1], F, 0.005 * std::fabs(F)) << "settled";
    EXPECT_NEAR(t->frcW[2], fz, 1e-6);
    // The aligning torque lags with the same constant.
    EXPECT_NEAR(t->trqP[2], Grid.mz(fz, a), 0.01 * std::fabs(Grid.mz(fz, a)));
    RecordProperty("RelaxTau", std::to_string(tau) + " s, 63 % at " + std::to_string(nTau * dt));
}

// What the step adds around the characteristics: no grip without friction, a pure slip angle
// takes the longitudinal force, rolling resistance fades in below 1 m/s of belt speed, and the
// settling mode keeps a wheel above the road on a negative radial force.
TEST_F(TireLibTest, FrictionCombinedSlipRollingResistanceAndSettling)
{
    Grid.Params.emplace_back("JTRORETL", 0.01);
    Grid.Params.emplace_back("JTTIROMY", 0.8);
    ASSERT_TRUE(Grid.write(File));
    tPlane plane;
    tTireState *t = make(File, &plane, planeRoad);
    ASSERT_NE(t, nullptr);
    const double fz = 4000;
    auto steady = [&](double vx, double vy, double rotv) {
        for (int i = 0; i < 2000; i++) {
            wheel(t, 0.30, vx, vy, rotv);
            TireEval(t);
        }
    };
    // mu = JTTIROMY: the characteristics unscaled.
    plane = tPlane{};
    steady(20, 0, 20 * 1.05 / t->rollRadius); // driving slip 0.05 (road mu 0.8 = JTTIROMY)
    EXPECT_NEAR(t->frcP[0], Grid.fx(fz, 0.05), 0.01 * fz);
    // A pure slip angle: theta = pi/2, Fx reduced by the full rho, Fy not at all.
    steady(20, 20 * std::tan(0.03), 20 / t->rollRadius);
    EXPECT_NEAR(t->frcP[0], 0, 1e-6);
    EXPECT_NEAR(t->frcP[1], Grid.fy(fz, 0.03), 0.01 * fz);
    // Rolling resistance: JTRORETL Fz R at full belt speed, half of it at 0.5 m/s, reversed at -3.
    auto rr = [&](double vb) {
        wheel(t, 0.30, vb, 0, vb / t->rollRadius);
        t->mode = TireMode_Prescribed;
        t->mu = 0; // no grip: My is the rolling resistance alone
        TireEval(t);
        return t->trqP[1];
    };
    const double full = -0.01 * fz * 0.30;
    EXPECT_NEAR(rr(3), full, 1e-9);
    EXPECT_NEAR(rr(-3), -full, 1e-9);
    EXPECT_NEAR(rr(0.5), 0.5 * full, 1e-9);
    EXPECT_NEAR(t->frcP[0], 0, 1e-9) << "mu 0: slips scaled by 1e8, forces by 0";
    EXPECT_NEAR(t->frcP[1], 0, 1e-9);
    // Settling above the road: the radial force stays negative, the grip forces 0.
    wheel(t, 0.35, 0, 0, 0);
    t->mode = TireMode_Settle;
    TireEval(t);
    EXPECT_NEAR(t->frcP[2], 200000 * (0.32 - 0.35), 1e-6);
    EXPECT_EQ(t->frcP[0], 0);
    // A load of 0.0005 N: no grip forces and no relaxation memory touched.
    wheel(t, 0.32 - 0.0005 / 200000, 20, 2, 0);
    t->ctx->frcCur[1] = 123;
    TireEval(t);
    EXPECT_EQ(t->frcP[1], 0);
    EXPECT_EQ(t->ctx->frcCur[1], 123);
}

// Tires that name the same file share one data set; another spelling of the path is another
// data set; the last tire of a data set frees it; the 256th data set is refused.
TEST_F(TireLibTest, PoolSharesDataSetsByNameAndIsBounded)
{
    tTireState *a = make(File), *b = make(File);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->ctx->meas, b->ctx->meas);
    EXPECT_EQ(count("stored in tyre pool"), 1) << "read once";
    tTireState *c = make(Dir + "/./tire.tdx");
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c->ctx->meas, a->ctx->meas);
    EXPECT_EQ(TireDataCount(), 2);
    TireDelete(a);
    Tires.erase(Tires.begin());
    EXPECT_EQ(TireDataCount(), 2) << "still used by the second tire";
    TireDelete(b);
    Tires.erase(Tires.begin());
    EXPECT_EQ(TireDataCount(), 1);
    EXPECT_EQ(Tire_GetParams(nullptr, nullptr), 1);
    EXPECT_EQ(Tire_GetParams(c, nullptr), 2);
    tTireParams p;
    ASSERT_EQ(Tire_GetParams(c, &p), 0);
    EXPECT_DOUBLE_EQ(p.VertStiffness, 200000);
    EXPECT_DOUBLE_EQ(p.Range[1][1], 8000) << "wheel load of Fy";
    EXPECT_DOUBLE_EQ(p.Range[4][0], -1) << "slip of Fx";

    tTestGridTire small;
    small.nFz = 3, small.nSlip = 3;
    for (int i = 0; TireDataCount() < 255; i++) {
        const std::string f = Dir + "/s" + std::to_string(i);
        ASSERT_TRUE(small.write(f));
        ASSERT_NE(make(f), nullptr) << i;
    }
    Msgs.clear();
    ASSERT_TRUE(small.write(Dir + "/last"));
    EXPECT_EQ(make(Dir + "/last"), nullptr);
    EXPECT_EQ(count("Too much tyre measurements (more than 255)"), 1);
    EXPECT_EQ(count("... fatal error in TireCreateMeas."), 1);
    EXPECT_NE(make(Dir + "/./tire.tdx"), nullptr) << "a known name still shares its data set";
    Msgs.clear();
    EXPECT_EQ(make(Dir + "/missing"), nullptr);
}

} // namespace

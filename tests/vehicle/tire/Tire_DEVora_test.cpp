// Tests of the tire kind "DEVora": its binary map file (written here into a temporary
// directory: header, byte order, version, missing maps), its creation from a tire file, and its
// force law against values worked out from the maps (pure longitudinal and lateral slip, the
// friction scaling, mirroring, relaxation, the calc modes that leave the record alone), without
// allocation per cycle.
#include "vehicle/tire/Tire_DEVora.h"

#include "core/num/LM.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "infofile/Info.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "vehicle/tire/Tire_StandStill.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The maps: radial load 0, 5000, 10000 N; slip -1, -0.2, 0, 0.2, 1. Inside |s| <= 0.2 each is
// linear in the slip, so that the linear map gives these values exactly there.
const double Loads[] = {0, 5000, 10000};
const double Slips[] = {-1, -0.2, 0, 0.2, 1};
const double CLong = 10, CLat = 8, CAlign = 0.5; // slopes per load and slip [-, -, m]
double mapValue(int m, double fz, double s)
{
    const double sat = std::clamp(s, -0.2, 0.2) + 0.1 * (s - std::clamp(s, -0.2, 0.2));
    switch (m) {
    case TireRT_Lat:
        return CLat * fz * sat;
    case TireRT_Align:
        return CAlign * fz * sat * 0.01;
    default:
        return CLong * fz * sat; // slip, accelerating and braking maps
    }
}

struct tBinSpec {
    bool swapped = false;    // header words in the other byte order
    bool zeroAfterRT = true; // the zero byte after "/RT"
    int version = 2;
    int storageKind = 1;
    unsigned char flags[5] = {1, 1, 1, 1, 1};
    int writtenMaps = 5;    // maps really written (fewer: the file ends early)
    size_t headBytes = 180; // header bytes written
    double latOffset = 0;   // lateral force added at every point of the lateral map [N]
};

class DEVoraTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_GE(LogInitSingleThread(LOG_BUFFER_NAME), 0);
        LogCatch::start();
        char tmpl[] = "/tmp/vtx_devora_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        inf = InfoNew();
    }
    void TearDown() override
    {
        Tire_RT_Delete(rt);
        InfoDelete(inf);
        std::filesystem::remove_all(dir);
        EXPECT_EQ(LogCatch::take(LogKind_Err, false), std::vector<std::string>{})
            << "unexpected errors";
        LogOutputHook = nullptr;
        LogEmpty();
        LogCleanup();
    }

    std::string writeBin(const tBinSpec &b, const std::string &name = "maps.bin")
    {
        const std::string path = dir + "/" + name;
        FILE *fp = fopen(path.c_str(), "wb");
        unsigned char h[180] = {};
        auto put = [&](int off, uint32_t v) {
            if (b.swapped) v = __builtin_bswap32(v);
            memcpy(h + off, &v, 4);
        };
        put(0, TireRT_BinMagic);
        memcpy(h + 4, "QOR-TIRE", 8);
        memcpy(h + 12, b.zeroAfterRT ? "/RT\0" : "/RTX", 4);
        put(84, b.version);
        put(168, b.storageKind);
        memcpy(h + 172, b.flags, 5);
        fwrite(h, 1, b.headBytes, fp);
        int written = 0;
        for (int m = 0; m < TireRT_nMap; m++) {
            if (!b.flags[m] || written++ >= b.writtenMaps) continue;
            std::vector<float> z;
            for (double s : Slips)
                for (double fz : Loads)
                    z.push_back(static_cast<float>(mapValue(m, fz, s) +
                                                   (m == TireRT_Lat ? b.latOffset : 0.0)));
            tLinMap2D *map =
                LM2DInit2(Loads, 3, Slips, 5, z.data(), LM_FORM_BREAKPOINTS, LM_FORM_BREAKPOINTS);
            LM2DWrite(fp, map);
            LM2DDelete(map);
        }
        fclose(fp);
        return path;
    }

    // The tire file with extra lines; read into inf.
    void tireFile(const std::string &extra, const char *ident = "Vantorix-Tire-DEVora 3")
    {
        const std::string path = dir + "/tire";
        std::ofstream(path) << "FileIdent = " << ident << "\n"
                            << "BinFName = maps.bin\n"
                               "muRoad = 1.0\n"
                               "KinRollRadius = 0.3\n"
                               "FLoadMax = 8000\n"
                            << extra;
        ASSERT_EQ(InfoRead(nullptr, inf, path.c_str()), 0);
    }

    tTireRT *make(const std::string &extra = "", int side = 1)
    {
        writeBin(tBinSpec{});
        tireFile(extra);
        rt = Tire_RT_New(inf, dir.c_str(), 0, side, 0);
        return rt;
    }

    // The record of a rolling wheel: speed vx, side slip vy, longitudinal slip kappa, load fz.
    static tTireIF rolling(double vx, double vy, double kappa, double fz)
    {
        tTireIF f{};
        f.TireCalcMode = TireCalcSim;
        f.P_v0_W[0] = vx;
        f.P_v0_W[1] = vy;
        f.Rim_rotv = vx * (1 + kappa) / 0.3;
        f.Frc_W[2] = fz;
        f.muRoad = 1.0;
        f.CP_Dist = 0.29;
        return f;
    }

    std::string dir;
    tInfo *inf = nullptr;
    tTireRT *rt = nullptr;
};

// ---- the binary map file ----

struct tBinCase {
    const char *Name;
    tBinSpec Spec;
    int Result;
    const char *Error; // "%s" stands for the path
};
class DEVoraBinFile : public DEVoraTest, public ::testing::WithParamInterface<tBinCase> {};

TEST_P(DEVoraBinFile, HeaderAndMaps)
{
    const tBinCase &c = GetParam();
    const std::string path = writeBin(c.Spec);
    tTireRT r{};
    EXPECT_EQ(Tire_RT_BinReadParam(&r, path.c_str()), c.Result);
    std::vector<std::string> expected;
    if (c.Error != nullptr) {
        char msg[512];
        snprintf(msg, sizeof msg, c.Error, path.c_str());
        expected.push_back(msg);
    }
    EXPECT_EQ(LogCatch::take(LogKind_Err, false), expected);
    EXPECT_STREQ(r.BinFName, path.c_str());
    if (c.Result == 0) {
        for (int m = 0; m < TireRT_nMap; m++) {
            ASSERT_NE(r.Map[m], nullptr) << m;
            EXPECT_NEAR(LM2DEval(r.Map[m], 5000, 0.1), mapValue(m, 5000, 0.1), 1e-3) << m;
        }
        EXPECT_EQ(Tire_RT_ParamsChanged(&r), 0);
    }
    free(r.BinFName);
    for (tLinMap2D *m : r.Map) LM2DDelete(m);
}

INSTANTIATE_TEST_SUITE_P(
    Files, DEVoraBinFile,
    ::testing::Values(
        tBinCase{"good", {}, 0, nullptr},
        tBinCase{"other_byte_order", {.swapped = true}, 0, nullptr},
        tBinCase{"no_zero_after_RT", {.zeroAfterRT = false}, -1, "Not a DEVora file ('%s')"},
        tBinCase{"version_3", {.version = 3}, -1, "Wrong DEVora version: 3 instead of 2 ('%s')"},
        tBinCase{"short_header",
                 {.writtenMaps = 0, .headBytes = 100},
                 -1,
                 "Can't read DEVora bh ('%s')"},
        tBinCase{"unknown_storage_kind", {.storageKind = 7}, -1, nullptr},
        tBinCase{"splines",
                 {.storageKind = 2},
                 -1,
                 "DEVora map file with float splines (storage kind 2) not supported ('%s')"}),
    [](const ::testing::TestParamInfo<tBinCase> &i) { return std::string(i.param.Name); });

TEST_F(DEVoraTest, MapsFlaggedButMissingAreNamed)
{
    tBinSpec b;
    b.writtenMaps = 3; // slip, lateral, accelerating
    const std::string path = writeBin(b);
    tTireRT r{};
    EXPECT_EQ(Tire_RT_BinReadParam(&r, path.c_str()), -1);
    EXPECT_EQ(
        LogCatch::take(LogKind_Err, false),
        (std::vector<std::string>{"Missing longitudinal braking parameters (file '" + path + "')",
                                  "Missing aligning torque parameters (file '" + path + "')"}));
    free(r.BinFName);
    for (tLinMap2D *m : r.Map) LM2DDelete(m);
}

TEST_F(DEVoraTest, UnreadableFile)
{
    tTireRT r{};
    const std::string path = dir + "/none.bin";
    EXPECT_EQ(Tire_RT_BinReadParam(&r, path.c_str()), -1);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false),
              std::vector<std::string>{"Can't open DEVora BinFile ('" + path + "')"});
    free(r.BinFName);
}

// ---- creation ----

TEST_F(DEVoraTest, CreationReadsTheKeys)
{
    ASSERT_NE(make("LongFrc.Length = 0.001\nInclinAngle2OffsetFy = 10\nSide = left\n"), nullptr);
    EXPECT_EQ(rt->LongLength, 0.008) << "raised to the least length";
    EXPECT_EQ(rt->SideLength, 0.1);
    EXPECT_EQ(rt->Head.KinRollRadius, 0.3);
    EXPECT_EQ(rt->Mirror, 0) << "a left tire measured on the left";
    EXPECT_DOUBLE_EQ(rt->OffsetFy, 10 * 57.29577951);
    EXPECT_EQ(rt->AngleOffset, 0.0) << "maps without lateral force at zero slip stay centred";
    EXPECT_EQ(rt->StorageKind, TireRT_BinKindLinear);
}

TEST_F(DEVoraTest, WrongVersionOfTheTireFile)
{
    writeBin(tBinSpec{});
    tireFile("", "Vantorix-Tire-DEVora 2");
    EXPECT_EQ(Tire_RT_New(inf, dir.c_str(), 0, 1, 0), nullptr);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false),
              std::vector<std::string>{"Tire 0 'DEVora': Wrong version (got 2, expected 3, file '" +
                                       dir + "/tire')"});
}

TEST_F(DEVoraTest, MissingMapFailsTheCreation)
{
    tBinSpec b;
    b.flags[TireRT_Align] = 0;
    writeBin(b);
    tireFile("");
    EXPECT_EQ(Tire_RT_New(inf, dir.c_str(), 0, 1, 0), nullptr);
    EXPECT_EQ(
        LogCatch::take(LogKind_Err, false),
        (std::vector<std::string>{
            "Tire 0 'DEVora': the map file has no aligning torque map, file '" + dir + "/tire'",
            "Tire 0 'DEVora': Initialization failed, file '" + dir + "/tire'"}));
}

TEST_F(DEVoraTest, OffCentreLateralMapsAreCentred)
{
    // 200 N of lateral force at zero slip for every load: the force stops depending on the load
    // at zero slip, so the search ends there and the maps are shifted by that force.
    tBinSpec b;
    b.latOffset = 200;
    writeBin(b);
    tireFile("");
    rt = Tire_RT_New(inf, dir.c_str(), 0, 1, 0);
    ASSERT_NE(rt, nullptr);
    EXPECT_LT(rt->AngleOffset, 0.0) << "approached from -3 degrees";
    EXPECT_GT(rt->AngleOffset, -1e-4);
    EXPECT_NEAR(rt->FrcOffset, -200, 2.0);
    EXPECT_NEAR(rt->TrqOffset, mapValue(TireRT_Align, 0.3 * 8000, rt->AngleOffset), 0.1);
    for (double fz : {2400.0, 6400.0}) {
        EXPECT_NEAR(LM2DEval(rt->Map[TireRT_Lat], fz, 0.0), 0.0, 2.0) << fz;
        EXPECT_NEAR(LM2DEval(rt->Map[TireRT_Lat], fz, 0.1 - rt->AngleOffset),
                    mapValue(TireRT_Lat, fz, 0.1) + 200 + rt->FrcOffset, 0.05)
            << fz;
    }
}

TEST_F(DEVoraTest, CentredLateralMapsStayAsTheyAre)
{
    ASSERT_NE(make(), nullptr);
    EXPECT_EQ(rt->AngleOffset, 0.0);
    EXPECT_EQ(rt->FrcOffset, 0.0);
    EXPECT_NEAR(LM2DEval(rt->Map[TireRT_Lat], 3000, 0.1), mapValue(TireRT_Lat, 3000, 0.1), 1e-2);
}

// ---- force law ----

TEST_F(DEVoraTest, PureLongitudinalAndLateralSlipReadTheMaps)
{
    ASSERT_NE(make(), nullptr);
    const double fz = 4000;
    struct {
        double vx, vy, kappa;
        double fx, fy;
    } cases[] = {
        {20, 0, 0.05, CLong * fz * 0.05, 0},                // driving
        {20, 0, -0.05, -CLong * fz * 0.05, 0},              // braking: the braking map, mirrored
        {20, 20 * std::tan(0.05), 0, 0, -CLat * fz * 0.05}, // side slip: force against it
        {20, -20 * std::tan(0.1), 0, 0, CLat * fz * 0.1},
    };
    for (const auto &c : cases) {
        tTireIF f = rolling(c.vx, c.vy, c.kappa, fz);
        ASSERT_EQ(Tire_RT_Calc(rt, &f, 0.0), 0);
        EXPECT_NEAR(f.Slp, c.kappa, 1e-12);
        EXPECT_NEAR(f.Frc_W[0], c.fx, 1e-5 * CLong * fz);
        EXPECT_NEAR(f.Frc_W[1], c.fy, 1e-5 * CLat * fz);
        EXPECT_EQ(f.rBelt_eff, 0.3);
        EXPECT_DOUBLE_EQ(f.vBelt, c.vx * (1 + c.kappa));
    }
}

TEST_F(DEVoraTest, HalfTheFrictionHalvesTheForcesAtTwiceTheSlip)
{
    ASSERT_NE(make(), nullptr);
    tTireIF full = rolling(20, 0, 0.08, 5000), half = rolling(20, 0, 0.04, 5000);
    half.muRoad = 0.5;
    Tire_RT_Calc(rt, &full, 0.0);
    Tire_RT_Calc(rt, &half, 0.0);
    EXPECT_NEAR(half.Frc_W[0], 0.5 * full.Frc_W[0], 1e-6 * std::fabs(full.Frc_W[0]));
}

TEST_F(DEVoraTest, TireOfTheOtherSideIsMirrored)
{
    ASSERT_NE(make("Side = left\n", 1), nullptr);
    tTireIF left = rolling(20, 20 * std::tan(0.05), 0.02, 5000);
    Tire_RT_Calc(rt, &left, 0.0);
    Tire_RT_Delete(rt);
    rt = Tire_RT_New(inf, dir.c_str(), 1, -1, 0);
    ASSERT_NE(rt, nullptr);
    ASSERT_EQ(rt->Mirror, 1);
    tTireIF right = rolling(20, -20 * std::tan(0.05), 0.02, 5000);
    Tire_RT_Calc(rt, &right, 0.0);
    EXPECT_NEAR(right.Frc_W[0], left.Frc_W[0], 1e-9 * std::fabs(left.Frc_W[0]));
    EXPECT_NEAR(right.Frc_W[1], -left.Frc_W[1], 1e-9 * std::fabs(left.Frc_W[1]));
    EXPECT_NEAR(right.Trq_W[2], -left.Trq_W[2], 1e-9 * std::fabs(left.Trq_W[2]));
    EXPECT_NE(left.Trq_W[2], 0.0);
}

TEST_F(DEVoraTest, RelaxationFollowsTheMapsOverItsLength)
{
    ASSERT_NE(make(), nullptr);
    tTireIF f = rolling(5, 0, 0.05, 4000);
    ASSERT_EQ(Tire_RT_Calc(rt, &f, 0.0), 0);
    const double fx0 = f.Frc_W[0];
    tTireIF g = rolling(5, 0, 0.1, 4000);
    const double dt = 0.001, target = CLong * 4000 * 0.1;
    ASSERT_EQ(Tire_RT_Calc(rt, &g, dt), 0);
    // Below 10 m/s the time scale is 0.1 s/m times the length 0.05 m.
    EXPECT_NEAR(g.Frc_W[0], fx0 + dt / (0.05 * 0.1 + dt) * (target - fx0), 1e-5 * target);
}

// The lateral force's sensitivities that a force-coupled axle's sub-steps take are those of the
// same step (central differences, every state restored in between): dFy_dvy the change of
// Frc_W y with the lateral speed less the side spring's wind over the step (dFy_dy dt), dFy_dy
// that with the side spring's state where it holds the contact. Rolling in the maps' linear
// range, in their flat part beyond 0.2 rad, with longitudinal slip (the combined slip's size and
// direction both move), mirrored, creeping and standing on the side spring. By hand at 20 m/s in
// the linear range: the map's slope -CLat Fz over the slip angle, 1 / vx of the angle per m/s,
// and the relaxation's share dt / (SideLength / vx + dt) = 1/6. Where the owner reads no slope
// there is none, and the forces keep their bits.
TEST_F(DEVoraTest, StepGivesTheSensitivitiesOfItsLateralForce)
{
    const double dt = 0.001, fz = 4000;
    struct tCase {
        double vx, vy, kappa;
        bool mirrored;
        bool spring; // the side spring holds the contact
    } const cases[] = {{20, 0.0, 0, false, false},   {20, 1.0, 0, false, false},
                       {20, -6.0, 0, false, false},  {20, 1.5, 0.05, false, false},
                       {20, -2.0, -0.1, false, false}, {20, 1.0, 0.03, true, false},
                       {-8, 0.5, 0.02, false, false}, {1.0, 0.05, 0, false, false},
                       {0.0, 0.002, 0, false, true}, {0.1, -0.01, 0, true, true}};
    for (const tCase &c : cases) {
        const std::string where = "vx " + std::to_string(c.vx) + " vy " + std::to_string(c.vy) +
                                  " kappa " + std::to_string(c.kappa) +
                                  (c.mirrored ? " mirrored" : "");
        Tire_RT_Delete(rt);
        rt = nullptr;
        InfoDelete(inf);
        inf = InfoNew();
        ASSERT_NE(make(c.mirrored ? "Side = left\n" : "", c.mirrored ? -1 : 1), nullptr) << where;
        ASSERT_EQ(rt->Mirror, c.mirrored ? 1 : 0);
        auto step = [&](double vy, double dx, tTireIF &f, int wanted = 1) {
            f = rolling(c.vx, vy, c.kappa, fz);
            f.FySlopes = wanted;
            rt->Head.StandStill->xLat += dx;
            Tire_RT_Calc(rt, &f, dt);
        };
        tTireIF f;
        for (int i = 0; i < 20; i++) step(c.vy, 0.0, f); // relaxed part way, a wound side spring
        const tTireRT before = *rt;
        const tTireTool tool = *rt->Head.StandStill;
        auto restore = [&] {
            tTireTool *own = rt->Head.StandStill;
            *rt = before;
            *own = tool;
        };
        step(c.vy, 0.0, f); // the step proper
        auto fy = [&](double vy, double dx) {
            restore();
            tTireIF g;
            step(vy, dx, g);
            return g.Frc_W[1];
        };
        restore();
        tTireIF unread;
        step(c.vy, 0.0, unread, 0);
        EXPECT_EQ(unread.dFy_dvy, 0.0) << where;
        EXPECT_EQ(unread.dFy_dy, 0.0) << where;
        EXPECT_EQ(std::memcmp(unread.Frc_W, f.Frc_W, sizeof f.Frc_W), 0) << where;
        EXPECT_EQ(std::memcmp(unread.Trq_W, f.Trq_W, sizeof f.Trq_W), 0) << where;

        const double e = 1e-6, d = 1e-7;
        const double dFdv = (fy(c.vy + e, 0) - fy(c.vy - e, 0)) / (2 * e);
        const double dFdx = (fy(c.vy, d) - fy(c.vy, -d)) / (2 * d);
        EXPECT_LT(f.dFy_dvy, 0.0) << where;
        EXPECT_NEAR(f.dFy_dvy + f.dFy_dy * dt, dFdv, 1e-3 * std::fabs(dFdv)) << where;
        if (c.spring) {
            EXPECT_LT(f.dFy_dy, 0.0) << where;
            EXPECT_NEAR(f.dFy_dy, dFdx, 1e-3 * std::fabs(dFdx)) << where;
        } else {
            EXPECT_EQ(f.dFy_dy, 0.0) << where;
            EXPECT_EQ(dFdx, 0.0) << where;
        }
        if (c.vx == 20 && std::fabs(c.vy) <= 1 && c.kappa == 0 && !c.mirrored) {
            const double a = std::atan(c.vy / c.vx);
            EXPECT_NEAR(f.dFy_dvy, -CLat * fz / (c.vx * (1 + std::tan(a) * std::tan(a))) / 6,
                        1e-6 * CLat * fz / c.vx)
                << where;
        }
    }
}

TEST_F(DEVoraTest, PreparationModesLeaveTheRecordAlone)
{
    ASSERT_NE(make(), nullptr);
    for (int mode : {TireCalcPrepModel, TireCalcPrepOrientation}) {
        tTireIF f = rolling(20, 1, 0.05, 4000);
        f.TireCalcMode = mode;
        const tTireIF before = f;
        ASSERT_EQ(Tire_RT_Calc(rt, &f, 0.001), 0);
        EXPECT_EQ(memcmp(&f, &before, sizeof f), 0) << mode;
    }
}

TEST_F(DEVoraTest, StandingWheelGivesFiniteForces)
{
    ASSERT_NE(make("RollResist.Kind = TrqLoadVel\n"), nullptr);
    tTireIF f = rolling(0, 0, 0, 4000);
    ASSERT_EQ(Tire_RT_Calc(rt, &f, 0.001), 0);
    for (double v : {f.Frc_W[0], f.Frc_W[1], f.Trq_W[0], f.Trq_W[1], f.Trq_W[2]})
        EXPECT_NEAR(v, 0.0, 1e-2); // (the combined slip never goes below 1e-8)
}

// The head comes from the common reader (rim radius from the aspect ratio, the road handle),
// the slips from the standstill model with the limits of the tire file.
TEST_F(DEVoraTest, HeadAndStandstillModelFromTheTireFile)
{
    ASSERT_NE(make("NomRadius = 0.32\nNomWidth = 0.2\nAspectRatio = 0.6\n"
                   "StandStill.vMax = 0.8\n"),
              nullptr);
    EXPECT_NEAR(rt->Head.RimRadius, 0.32 - 0.6 * 0.2, 1e-15);
    EXPECT_EQ(rt->Head.RoadEval, nullptr); // no road in the test: no handle
    ASSERT_NE(rt->Head.StandStill, nullptr);
    EXPECT_EQ(rt->Head.StandStill->vMax, 0.8);

    // At 1 m/s the wheel rolls for this model (above its 0.8 m/s): the slip is dv / vx, where
    // the default limit of 2 m/s would give vx dv / 4.
    tTireIF f = rolling(1.0, 0.0, 0.04, 4000);
    ASSERT_EQ(Tire_RT_Calc(rt, &f, 0.001), 0);
    EXPECT_NEAR(f.Slp, 0.04, 1e-12);
    EXPECT_EQ(rt->Head.StandStill->Mode, TireTool_Rolling);
    f = rolling(0.3, 0.0, 0.04, 4000);
    ASSERT_EQ(Tire_RT_Calc(rt, &f, 0.001), 0);
    EXPECT_EQ(rt->Head.StandStill->Mode, TireTool_StandStill);
    EXPECT_NE(rt->Head.StandStill->FrcLong, 0.0) << "below 0.5 m/s the standstill spring acts";
}

TEST_F(DEVoraTest, BadStandstillParametersFailTheCreation)
{
    EXPECT_EQ(make("StandStill.DampLong = 0\n"), nullptr);
    const std::vector<std::string> errs = LogCatch::take(LogKind_Err, false);
    ASSERT_FALSE(errs.empty());
    EXPECT_NE(errs[0].find("Damping of the standstill model must be positive."), std::string::npos)
        << errs[0];
}

TEST_F(DEVoraTest, CycleAllocatesNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "operator new is not the counting one";
    ASSERT_NE(make("TurnSlip.MzMax = 20\nTurnSlip.cMz = 500\nRollResist.Kind = TrqLoadVel\n"),
              nullptr);
    tTireIF f = rolling(15, 0.5, 0.03, 4000);
    f.Rim_turnv = 0.2;
    f.FySlopes = 1;
    TestAllocs = 0;
    TestCountAllocs = true;
    for (int i = 0; i < 1000; i++) Tire_RT_Calc(rt, &f, 0.001);
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs.load(), 0);
    EXPECT_NE(f.TurnSlp, 0.0);
    EXPECT_TRUE(std::isfinite(f.Trq_W[2]));
}

TEST_F(DEVoraTest, KindThroughTheTireFrontEnd)
{
    Model_Init();
    ASSERT_EQ(Tire_Register_DEVora(), 0);
    EXPECT_EQ(Tire_Register_DEVora(), 0) << "registering again is no conflict";
    writeBin(tBinSpec{});
    tireFile("");
    tTire tire{};
    tire.CPU = -1;
    ASSERT_EQ(Tire_New(&tire, (dir + "/tire").c_str(), 0, 1, 0), 0);
    ASSERT_NE(tire.Model, nullptr);
    EXPECT_EQ(tire.Desc.ParamsChanged(tire.Model), 0);
    tire.IF = rolling(20, 0, 0.05, 4000);
    EXPECT_EQ(Model_OpAs<int(void *, tTireIF *, double)>(tire.Desc.Calc)(tire.Model, &tire.IF, 0.0),
              0);
    EXPECT_NEAR(tire.IF.Frc_W[0], CLong * 4000 * 0.05, 1e-5 * CLong * 4000);
    Tire_Delete(&tire);
    Model_Cleanup();
}

} // namespace

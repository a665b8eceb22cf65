// The tire kind "RADOVOD" on grid tire files written from closed characteristics: its kind
// check, the head it takes from the library with the corrections of the tire data, the calc
// modes (settling in the preparation, the prescribed load of the model check, leaving the road
// only failing in the simulation), the twin tire's moment, the library's messages in the log
// with their classes, and the state operations that restore a tire's states.
#include "vehicle/tire/Tire_RADOvod.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "infofile/Info.h"
#include "vehicle/tire/lib/TireLib_Meas.h"

#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/vehicle/tire/TireKind_TestUtil.h"
#include "tests/vehicle/tire/TireLib_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Contact-point model "OffRoad": the road ends where the test says.
bool RoadEnds = false;
void *offRoadNew(tInfo *, int, int, int)
{
    static int inst;
    return &inst;
}
void offRoadCalc(void *, tTireCPModIF *f, double)
{
    if (RoadEnds) f->onRoad = 0;
}

class TireRADOvod : public TireKindTest {
  protected:
    TireRADOvod() : TireKindTest("radovod", false) {}
    void SetUp() override
    {
        TireKindTest::SetUp();
        ASSERT_EQ(Tire_Register_RADOvod(), 0);
        tModelClassDesc d{};
        d.New = Model_Op(offRoadNew);
        d.Calc = Model_Op(offRoadCalc);
        ASSERT_EQ(Model_RegisterQOR(ModelClass_TireCPMod, "OffRoad", &d), 0);
        RoadEnds = false;
        ASSERT_TRUE(Grid.write(Dir + "/car.tdx"));
    }
    void TearDown() override
    {
        Tire_Delete(&tire);
        for (tInfo *i : infs) InfoDelete(i);
        TireDataDelete();
        TireErrorHandler = nullptr;
        RADOVOD_ErrInd = 0;
        RoadEnds = false;
        TireKindTest::TearDown();
    }

    // A tire file with these lines in the directory; its path.
    std::string tireFile(const std::string &lines)
    {
        const std::string p = Dir + "/tire";
        std::ofstream(p) << lines;
        return p;
    }
    int newTire(const std::string &lines, int tireNo = 0, int twin = 0)
    {
        Tire_Delete(&tire);
        tire.CPU = -1;
        return Tire_New(&tire, tireFile(lines).c_str(), tireNo, 1, twin);
    }
    tInfo *keys(const std::string &lines)
    {
        tInfo *inf = InfoNew();
        InfoReadMem(nullptr, inf, lines.c_str(), (int)lines.size());
        infs.push_back(inf);
        return inf;
    }
    tTire_QOR *qor() const { return static_cast<tTire_QOR *>(tire.Model); }

    // The interface record of an upright wheel at height z moving at (vx, vy), rolling freely.
    void setIF(int mode, double z, double vx, double vy)
    {
        tTireIF &f = tire.IF;
        f.TireCalcMode = mode;
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) f.FrC_Tr2Fr0[i][j] = i == j;
        f.WC_t_0[0] = f.WC_t_0[1] = 0, f.WC_t_0[2] = z;
        f.WC_v_C[0] = vx, f.WC_v_C[1] = vy, f.WC_v_C[2] = 0;
        f.Rim_rotv = vx / qor()->Tire->rollRadius;
    }
    int calc(double dt = 0.001)
    {
        return Model_OpAs<int(void *, tTireIF *, double)>(tire.Desc.Calc)(tire.Model, &tire.IF, dt);
    }

    const std::string Ident = "FileIdent = Vantorix-Tire-RADOVOD 2\nJTFName = car.tdx\n";
    tTestGridTire Grid;
    tTire tire{};
    std::vector<tInfo *> infs;
};

TEST_F(TireRADOvod, KindAndVersionOfTheFileIdent)
{
    const struct {
        const char *ident;
        const char *error; // expected error, "" none
    } Cases[] = {
        {"Vantorix-Tire-RADOVOD", ""},
        {"Vantorix-Tire-RADOVOD 2", ""},
        {"Vantorix-Tire-RADOVOD 0x2", ""},
        {"Vantorix-Tire-RADOVOD 1", "1: Tire 0 'RADOVOD': Wrong version (got 1, expected 2)"},
        {"Vantorix-Tire-RADOVOD 3", "1: Tire 0 'RADOVOD': Wrong version (got 3, expected 2)"},
        {"Vantorix-Tire-MF61 2",
         "1: Tire 0: Wrong Kind (got 'Vantorix-Tire-MF61 2', expected 'RADOVOD 2')"},
        {"", "1: Tire 0: Wrong syntax in tire kind information (FileIdent=)"},
        // a version read at its digits would be 2
        {"Vantorix-Tire-RADOVOD 2x",
         "1: Tire 0: Wrong syntax in tire kind information (FileIdent=Vantorix-Tire-RADOVOD 2x)"},
    };
    for (const auto &c : Cases) {
        tInfo *inf = keys(std::string("FileIdent = ") + c.ident + "\nJTFName = car.tdx\n");
        void *q = Tire_QOR_New(inf, Dir.c_str(), 0, 1, 0);
        const auto errors = LogCatch::take(LogKind_Err, true);
        if (c.error[0] == '\0') {
            EXPECT_NE(q, nullptr) << c.ident;
            EXPECT_TRUE(errors.empty()) << c.ident << ": " << errors[0];
        } else {
            EXPECT_EQ(q, nullptr) << c.ident;
            ASSERT_EQ(errors.size(), 1u) << c.ident;
            EXPECT_EQ(errors[0], std::string(c.error) + ", key 'FileIdent', file '(memory block)'");
        }
        Tire_QOR_Delete(q);
    }
    EXPECT_EQ(Tire_QOR_New(keys("FileIdent = Vantorix-Tire-RADOVOD 2\n"), Dir.c_str(), 0, 1, 0),
              nullptr)
        << "without JTFName";
    EXPECT_EQ(LogCatch::take(LogKind_Err, true).size(), 1u) << "the reader's message only";
}

// The head comes from the tire data, corrected for values given in inches, millimetres or
// percent; a key of the tire file wins.
TEST_F(TireRADOvod, HeadFromTheTireDataWithItsCorrections)
{
    Grid.Params = {{"RIMWIDTH", 7}, {"NOMWIDTH", 205}, {"ASPRATIO", 55}, {"OVALLDIA", 0.64},
                   {"NOMDIAME", 0.65}, {"RIMDIAM", 0.4}, {"KROLRAD", 0.305}, {"JTVS", 180000},
                   {"JTVD", 400}};
    ASSERT_TRUE(Grid.write(Dir + "/car.tdx"));
    ASSERT_EQ(newTire(Ident), 0);
    const tTireHead &h = qor()->Head;
    EXPECT_DOUBLE_EQ(h.KinRollRadius, 0.305);
    EXPECT_DOUBLE_EQ(h.RadialStiffness, 180000);
    EXPECT_DOUBLE_EQ(h.RadialDamping, 400);
    EXPECT_DOUBLE_EQ(h.NomRadius, 0.325);
    EXPECT_DOUBLE_EQ(h.RimRadius, 0.2);
    EXPECT_DOUBLE_EQ(h.FLoadMax, 8000) << "the highest load bound of the characteristics";
    tTireParams p;
    ASSERT_EQ(Tire_QOR_GetParams_VK(qor()->Tire, &p), 0);
    EXPECT_DOUBLE_EQ(p.RimWidth, 7 * 0.0254);
    EXPECT_DOUBLE_EQ(p.NomWidth, 0.205);
    EXPECT_DOUBLE_EQ(p.AspectRatio, 0.55);
    EXPECT_DOUBLE_EQ(h.NomWidth, 0.205);
    ASSERT_EQ(newTire(Ident + "Radial.Stiffness = 250000\n"), 0);
    EXPECT_DOUBLE_EQ(qor()->Head.RadialStiffness, 250000);
}

// Loaded statically at 0.30 m the tire carries JTVS times its deflection; settling in the
// preparation gives no grip forces; rolling with a slip angle it builds up its lateral force.
// In the model check it finds the height of the prescribed load (a negative load counts as
// 0.001 N).
TEST_F(TireRADOvod, CalcModesAndTheModelCheck)
{
    ASSERT_EQ(newTire(Ident), 0);
    EXPECT_NE(tire.Desc.Tire_OwnContact, 0) << "finds its own contact and loads";
    const double fz = 200000 * (0.32 - 0.30);
    setIF(TireCalcPrepModel, 0.30, 0, 0);
    ASSERT_EQ(calc(), 0);
    EXPECT_NEAR(tire.IF.Frc_W[2], fz, 1e-6);
    EXPECT_EQ(tire.IF.Frc_W[1], 0);
    EXPECT_NEAR(tire.IF.CP_Dist, 0.30, 1e-12);
    EXPECT_NEAR(tire.IF.Frc_C[2], fz, 1e-6) << "carrier frame = frame 0 here";
    EXPECT_NEAR(tire.IF.CP_WC_0[2], -0.30, 1e-12);
    for (int i = 0; i < 500; i++) {
        setIF(TireCalcSim, 0.30, 20, 20 * std::tan(0.02));
        ASSERT_EQ(calc(), 0);
    }
    EXPECT_NEAR(tire.IF.Frc_W[1], Grid.fy(fz, 0.02), 0.01 * fz);
    EXPECT_NEAR(tire.IF.Alpha, 0.02, 1e-9);
    EXPECT_NEAR(tire.IF.Trq_W[2], Grid.mz(fz, 0.02), 0.02 * std::fabs(Grid.mz(fz, 0.02)));
    EXPECT_DOUBLE_EQ(tire.IF.vBelt, tire.IF.Rim_rotv * qor()->Tire->rollRadius);
    const double time = qor()->Tire->time;
    const int mode = qor()->Tire->mode;
    tire.IF.TireCalcMode = 9;
    ASSERT_EQ(calc(), 0);
    EXPECT_EQ(qor()->Tire->time, time) << "an unknown calc mode keeps the time";
    EXPECT_EQ(qor()->Tire->mode, mode);

    for (double target : {3000.0, -50.0}) {
        tire.IF = tTireIF{};
        tire.IF.TireCalcMode = TireCalcModelCheck;
        tire.IF.Frc_W[2] = target;
        tire.IF.muRoad = 1;
        ASSERT_EQ(calc(), 0);
        const double want = target < 0 ? 0.001 : target;
        EXPECT_EQ(tire.IF.Frc_W[2], want) << "the record keeps its target";
        EXPECT_NEAR(qor()->Tire->frcW[2], want, 0.1);
        EXPECT_NEAR(qor()->Tire->pos[2], 0.32 - want / 200000, 1e-6);
    }
}

// Leaving the road fails only in the simulation; a twin tire's force beside the carrier adds its
// moment (an offset of 0.005 m does not count).
TEST_F(TireRADOvod, LeavingTheRoadAndTheTwinMoment)
{
    ASSERT_EQ(newTire(Ident + "TireCPMod.Kind = OffRoad 1\n"), 0);
    RoadEnds = true;
    setIF(TireCalcEnd, 0.30, 5, 0);
    EXPECT_EQ(calc(), 0) << "the end of a run stands on the flat road";
    setIF(TireCalcSim, 0.30, 5, 0);
    EXPECT_EQ(calc(), -1);
    EXPECT_EQ(LogCatch::take(LogKind_Err, true),
              std::vector<std::string>{"2: Vehicle leaves road at x=0, y=0 (SP Sim/7)"});
    RoadEnds = false;
    for (double off : {0.005, 0.2}) {
        setIF(TireCalcSim, 0.30, 5, 0);
        tire.IF.Twin_t_C[1] = off;
        ASSERT_EQ(calc(), 0);
        const double *F = qor()->Tire->frcC, *T = qor()->Tire->trqC;
        EXPECT_NEAR(tire.IF.Trq_C[0], T[0] + (off > 0.01 ? off * F[2] : 0.0), 1e-9) << off;
    }
}

// Fatal errors and errors of the library reach the log as EC_General errors with their code;
// its other messages do not; the creation fails and says so on standard output.
TEST_F(TireRADOvod, LibraryMessagesReachTheLogWithTheirClass)
{
    Grid.Params.emplace_back("JTVD", 0);
    ASSERT_TRUE(Grid.write(Dir + "/bad.tdx"));
    {
        std::ifstream in(Dir + "/bad.tdx");
        std::string all((std::istreambuf_iterator<char>(in)), {});
        all.insert(all.find("**MODELPARAMETERS\n") + 18,
                   tTestGridTire::paramLine("JTVS", "2", "furlong") + "\n");
        std::ofstream(Dir + "/bad.tdx") << all;
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(newTire("FileIdent = Vantorix-Tire-RADOVOD 2\nJTFName = bad.tdx\n"), -3);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "FATAL_ERROR of RADOvod:\nCouldn't initialize the tire -> Exit"),
              std::string::npos);
    const auto errors = LogCatch::take(LogKind_Err, true);
    ASSERT_GE(errors.size(), 1u);
    EXPECT_EQ(errors[0], "0: RADOvod: unknown unit:  furlong (function unit2si)\n (101)");
    EXPECT_FALSE(LogCatch::logged("stored in tyre pool")) << "code 0 stays out of the log";
    EXPECT_EQ(TireDataCount(), 0) << "the failed data set is not kept";
}

// The state operations of a vehicle tire: a state saved and restored gives the same next step
// as right after the save, whatever ran in between.
TEST_F(TireRADOvod, SavedStateRestoresTheNextStep)
{
    ASSERT_EQ(newTire(Ident, 2), 0);
    ASSERT_EQ(Tire_StateHooks[2].SaveState, Tire_QOR_SaveState);
    for (int i = 0; i < 20; i++) { // half-way up the lag of a slip-angle step
        setIF(TireCalcSim, 0.30, 20, 20 * std::tan(0.03));
        ASSERT_EQ(calc(), 0);
    }
    ASSERT_EQ(Tire_StateHooks[2].SaveState(tire.Model, &tire), 0);
    const tTireIF in = tire.IF;
    ASSERT_EQ(calc(), 0);
    const double fy = tire.IF.Frc_W[1];
    for (int i = 0; i < 300; i++) {
        setIF(TireCalcSim, 0.30, 10, -1);
        ASSERT_EQ(calc(), 0);
    }
    EXPECT_GT(std::fabs(tire.IF.Frc_W[1] - fy), 100) << "the run went elsewhere";
    ASSERT_EQ(Tire_StateHooks[2].LoadState(tire.Model, &tire), 0);
    tire.IF = in;
    ASSERT_EQ(calc(), 0);
    EXPECT_DOUBLE_EQ(tire.IF.Frc_W[1], fy);
    Tire_Delete(&tire);
    EXPECT_EQ(Tire_StateHooks[2].SaveState, nullptr) << "the hooks leave with the tire";
}

TEST_F(TireRADOvod, CalcAllocatesNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "operator new is not the counting one";
    ASSERT_EQ(newTire(Ident), 0);
    TestAllocs = 0;
    TestCountAllocs = true;
    for (int i = 0; i < 1000; i++) {
        setIF(TireCalcSim, 0.30, 20, std::sin(0.01 * i));
        calc();
    }
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs.load(), 0);
}

} // namespace

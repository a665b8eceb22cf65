// The dynamic stiffness check of the engine mounting in a temporary project: a linear mount's
// stiffness and phase over frequency, the steps run and evaluated per frequency, the result
// files and their header lines, and the single file of a rigid engine.
#include "vehicle/Car_EMB_MC.h"

#include "core/rt/EnvUtils.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "vehicle/ModelCheck.h"
#include "vehicle/body/Car_EMB.h"
#include "vehicle/records/CarModel.h"

#include "tests/vehicle/ModelCheck_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Calls of the counting user force; its force is the step number, so that the force's swing
// over the evaluated steps tells how many were evaluated.
int Calls = 0;
double countingForce(double, double, double, double)
{
    return Calls++;
}

// The check writes into the model-check directory "MC" of a temporary project.
class CarEMBMCTest : public ModelCheckFixture {
  protected:
    void SetUp() override
    {
        ModelCheckFixture::SetUp();
        setOutputDir("MC");
        fs::create_directories(SimCore.ModelCheckDir);
        CarModel_Clear();
        Calls = 0;
    }

    void TearDown() override
    {
        CarModel_Clear();
        ModelCheckFixture::TearDown();
    }

    // An elastic engine on three force elements, direction k of element 1 linear.
    tCarEMB_FrcEl &linearEngine(int k, double c, double d)
    {
        tCarEMB &e = car.EMB[CarEMB_Eng];
        e.Mounted = 1;
        e.Kind = 3;
        tCarEMB_FrcEl &el = e.Frc[1].El[k];
        el.Kind = 0;
        el.c = c, el.d = d, el.cAmplify = el.dAmplify = 1, el.x0 = 0.1;
        return el;
    }

    // The data rows of an ascii result file (lines that begin with a number).
    std::vector<std::vector<double>> rows(const std::string &name) const
    {
        std::ifstream f(mcDir() / (name + ".dat"));
        std::vector<std::vector<double>> out;
        std::string line;
        while (std::getline(f, line)) {
            std::istringstream s(line);
            std::vector<double> r;
            double v;
            while (s >> v) r.push_back(v);
            if (!r.empty() && s.eof()) out.push_back(r);
        }
        return out;
    }

    static std::string slurp(const fs::path &p)
    {
        std::ifstream f(p, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
};

} // namespace

TEST_F(CarEMBMCTest, LinearMountStiffnessAndPhaseOverFrequency)
{
    const double c = 200000;
    const double freq[] = {1, 10, 50};
    const double ampl[] = {1};
    const int sel[] = {0, 0, 1};
    // The phase of a damped spring leads by atan(d w / c). The evaluated period holds one
    // sample more than a period and the strongest bin is not exactly the excitation: with 100
    // and more samples per period the estimate stays within 0.5 degrees, with 20 (50 Hz at
    // 1 ms) within 1.5 degrees.
    for (double d : {0.0, 300.0, 1000.0}) {
        SCOPED_TRACE(d);
        linearEngine(2, c, d);
        ASSERT_EQ(car_EMB_Calc_MC(freq, 3, ampl, 1, 0.001, 30, 1, 1, sel, 3, "EngMount", "MC"), 0);
        const auto r = rows("EngMount_COMP_02_AMPL_00");
        ASSERT_EQ(r.size(), 3u);
        for (int m = 0; m < 3; m++) {
            SCOPED_TRACE(freq[m]);
            ASSERT_EQ(r[m].size(), 3u);
            const double w = 2 * M_PI * freq[m];
            EXPECT_NEAR(r[m][0], freq[m], 1e-6);
            // The force swing of the sampled sine: at most its amplitude c |1 + i d w / c|.
            const double amp = std::hypot(c, d * w) / 1000;
            EXPECT_LE(r[m][1], amp * (1 + 1e-5)); // written as float
            EXPECT_GE(r[m][1], amp * 0.99);
            EXPECT_NEAR(r[m][2], std::atan(d * w / c) * 180 / M_PI, freq[m] <= 10 ? 0.5 : 1.5);
            if (d == 0) { // the sampled sine meets its peaks: 1000 and 20 samples per period
                EXPECT_NEAR(r[m][1], 200, 1e-3);
                EXPECT_NEAR(r[m][2], 0, 1e-3);
            }
        }
        for (const char *other : {"EngMount_COMP_00_AMPL_00.dat", "EngMount_COMP_01_AMPL_00.dat"})
            EXPECT_FALSE(fs::exists(mcDir() / other)) << other;
    }
    EXPECT_TRUE(Reports.empty()) << Reports.front();
    // The check leaves the mounting as it found it.
    EXPECT_EQ(car.EMB[CarEMB_Eng].Frc[1].El[2].l, 0);
    EXPECT_EQ(car.EMB[CarEMB_Eng].Frc[1].El[2].F, 0);
}

TEST_F(CarEMBMCTest, StepsRunAndEvaluatedPerFrequency)
{
    tCarEMB_FrcEl &el = linearEngine(0, 0, 0);
    el.Kind = 3;
    el.UserFunc = countingForce;
    const double freq[] = {10};
    const double ampl[] = {1};
    const int sel[] = {1};
    const struct {
        int nRun, nEval, calls;
        double swing; // last step number minus the first evaluated one
    } cases[] = {
        {30, 1, 3001, 100}, // 3001 steps, the last 101 evaluated
        {30, 2, 3001, 200},
        {1, 3, 101, 100}, // fewer run than evaluated periods: the run periods are evaluated
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.nRun * 100 + k.nEval);
        Calls = 0;
        ASSERT_EQ(car_EMB_Calc_MC(freq, 1, ampl, 1, 0.001, k.nRun, k.nEval, 1, sel, 1, "Cnt", "MC"),
                  0);
        EXPECT_EQ(Calls, k.calls);
        const auto r = rows("Cnt_COMP_00_AMPL_00");
        ASSERT_EQ(r.size(), 1u);
        // Stiffness = swing / 2 / A * 0.001 with A = 1 mm.
        EXPECT_NEAR(r[0][1], k.swing / 2, 1e-3);
    }
}

TEST_F(CarEMBMCTest, OneFilePerComponentAndAmplitudeWithItsHeader)
{
    tCarEMB &e = car.EMB[CarEMB_Eng];
    e.Mounted = 1;
    e.Kind = 2;
    for (tCarEMB_FrcEl &g : e.GenFrcEl) g.c = 1e5, g.cAmplify = 1;
    const double freq[] = {5, 10}; // samples meet the peaks
    const double ampl[] = {0.5, 2};
    const int sel[] = {1, 0, 0, 1};
    ASSERT_EQ(car_EMB_Calc_MC(freq, 2, ampl, 2, 0.001, 10, 1, 3, sel, 4, "Gen", "MC"), 0);
    for (const char *name : {"Gen_COMP_00_AMPL_00", "Gen_COMP_00_AMPL_01", "Gen_COMP_03_AMPL_00",
                             "Gen_COMP_03_AMPL_01"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(rows(name).size(), 2u);
        EXPECT_NEAR(rows(name)[1][1], 100, 1e-3);
    }
    EXPECT_FALSE(fs::exists(mcDir() / "Gen_COMP_01_AMPL_00.dat"));
    const std::string info = slurp(mcDir() / "Gen_COMP_03_AMPL_01.dat.info");
    for (const char *line : {"Amplitude.Value    = 2", "Amplitude.Unit     = mm",
                             "ForceElement.No = 1", "ComponentStr     = {"})
        EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;
    EXPECT_NE(info.find("DynStiff_Sim"), std::string::npos);
}

TEST_F(CarEMBMCTest, RigidEngineWritesOnlyItsNote)
{
    const double freq[] = {10};
    const double ampl[] = {1};
    const int sel[] = {1, 1, 1};
    EXPECT_EQ(car_EMB_Calc_MC(freq, 1, ampl, 1, 0.001, 30, 1, 0, sel, 3, "EngMount", "MC.DUM"), 0);
    std::vector<std::string> files;
    for (const auto &f : fs::directory_iterator(mcDir())) files.push_back(f.path().filename());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"DriveUnitMount_rigid.dat",
                                               "DriveUnitMount_rigid.dat.info"}));
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_EQ(Reports[0], "1: MC.DUM: Option has no effect for rigid mounting");
}

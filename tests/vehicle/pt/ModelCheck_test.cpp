// The power-train model check on the virtual roller with the example car (manual gear box,
// shifted by the check's robot): it writes the "_for" and "_back" files, each point's drive
// force is the full-load torque times the overall ratio and efficiency over the wheel radius
// in the gear engaged (forward and in reverse, where the axle loses as much as driving forward),
// and afterwards the power-train record holds its former values.
#include "tests/vehicle/pt/PT_TestUtil.h"

#include "core/dict/OutQuantLog.h"
#include "core/num/LM.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

namespace {

class PTModelCheckTest : public PTFixture {
  protected:
    void SetUp() override
    {
        PTFixture::SetUp();
        savedHooks = PowerTrain_MCHooks;
        savedShift = DrivManShift;
        char tmpl[] = "/tmp/vtx_ptmc_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        Dir = tmpl;
        Files.clear();
        Flag = 0;
        tPTModelCheckHooks &h = PowerTrain_MCHooks;
        h = tPTModelCheckHooks{};
        // The vehicle operator's stand-in: the key to start while Drive is wanted, off for 0.
        h.OperatorCalc = [](double) {
            if (!DrivMan.OperatorActive) return;
            DrivMan.Key = DrivMan.OperationState_trg == 0 ? 0 : 4;
        };
        // Vehicle control's stand-in: the maneuver layer's demands handed on.
        h.VehicleControlCalc = [](double) {
            tVehicleControl &v = VehicleControl;
            v.Key = DrivMan.Key;
            v.Gas = DrivMan.Gas;
            v.Brake = DrivMan.Brake;
            v.Clutch = DrivMan.Clutch;
            v.GearNo = DrivMan.GearNo;
            v.SelectorCtrl = DrivMan.SelectorCtrl;
            return 0;
        };
        h.CreateFile = [](const char *name) {
            Files.push_back(name);
            return OutQuant_CreateFiles((Dir + "/" + name).c_str(), "ascii");
        };
        h.SetModelCheck = [](int on) { Flag = on; };
        h.IncrProgress = [](int n) { Progress += n; };
        Progress = 0;
    }
    void TearDown() override
    {
        PowerTrain_MCHooks = savedHooks;
        DrivManShift = savedShift;
        if (!getenv("KEEP")) std::system(("rm -rf " + Dir).c_str());
        PTFixture::TearDown();
    }
    // The rows of an ascii result file: name -> column values.
    static std::map<std::string, std::vector<double>> readDat(const std::string &path)
    {
        std::ifstream in(path);
        std::map<std::string, std::vector<double>> cols;
        std::vector<std::string> names;
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream ss(line);
            if (line.rfind("#Name", 0) == 0) {
                std::string w;
                ss >> w;
                while (ss >> w) names.push_back(w);
                continue;
            }
            if (line.empty() || line[0] == '#') continue;
            double x;
            for (size_t k = 0; k < names.size() && ss >> x; k++) cols[names[k]].push_back(x);
        }
        return cols;
    }
    static inline std::string Dir;
    static inline std::vector<std::string> Files;
    static inline int Flag = 0, Progress = 0;
    tPTModelCheckHooks savedHooks{};
    tDrivManShift savedShift{};
};

TEST_F(PTModelCheckTest, RollerForceIsFullLoadTimesRatioAndEfficiency)
{
    ASSERT_EQ(PowerTrain_New(exampleCar()), 0) << joined(Reports);
    PowerTrain_Vehicle.ModelCheck = &Flag;
    PowerTrain_Vehicle.TotalMass = []() { return 1500.0; };
    SimCore.State = SCState_Start; // the test-run start, where the check runs
    // The maneuver layer as it stands before the check: clutch pressed, neutral, brake held.
    DrivMan.Clutch = 1;
    DrivMan.GearNo = 0;
    DrivMan.Brake = 0.5;
    const double iG[] = {0, 3.60, 2.10, 1.45, 1.10, 0.92, 0.80};
    for (int g = 1; g <= 6; g++) {
        DrivManShift.Up[g] = 5500 * PT_Rpm2Rad;
        DrivManShift.Down[g] = 1500 * PT_Rpm2Rad;
    }
    const tPowerTrain before = PowerTrain;
    tInfo *mc = info("PowerTrain.OutFName = PT\nPowerTrain.T_limit = 20\n");
    ASSERT_EQ(PowerTrain_ModelCheck_BeforePre(mc), 0) << joined(Reports);
    EXPECT_EQ(Files, (std::vector<std::string>{"PT_Engine_for", "PT_Engine_back"}));
    EXPECT_EQ(Flag, 0) << "the vehicle's check flag cleared";
    EXPECT_EQ(Progress, 10);

    const tLinMap *full = powerTrain.Engine.CfgIF.TrqFull;
    ASSERT_NE(full, nullptr);
    // Efficiencies: gear box 0.97 forward, 0.95 in reverse; rear axle 0.95 both ways.
    const double R = 0.3, iD = 3.70;
    auto check = [&](const char *file, bool forward) {
        SCOPED_TRACE(file);
        const auto cols = readDat(Dir + "/" + file);
        ASSERT_TRUE(cols.count("vVehicle") && cols.count("Frc_drive"));
        const auto &v = cols.at("vVehicle"), &F = cols.at("Frc_drive"), &P = cols.at("Pwr_drive");
        ASSERT_GT(v.size(), forward ? 50U : 10U);
        std::map<int, int> gears;
        for (size_t k = 0; k < v.size(); k++) {
            const double vs = v[k] / 3.6;
            EXPECT_NEAR(P[k] * 1000, F[k] * vs, 1e-3 * P[k] * 1000 + 1e-6)
                << "power is force times speed";
            // The gear whose full-load force comes closest.
            int best = 0;
            double err = 1e9;
            for (int g = 1; g <= (forward ? 6 : 1); g++) {
                const double i = (forward ? iG[g] : 3.40) * iD;
                const double w = vs / R * i;
                if (w > 7000 * PT_Rpm2Rad) continue;
                const double Fe = LMEval(full, w) * i * (forward ? 0.97 : 0.95) * 0.95 / R;
                const double e = std::fabs(F[k] - Fe) / Fe;
                if (e < err) {
                    err = e;
                    best = g;
                }
            }
            EXPECT_LT(err, 0.01) << "at " << v[k] << " km/h: " << F[k] << " N";
            gears[best]++;
        }
        if (forward) {
            EXPECT_GE(gears.size(), 4U) << "the robot shifts through the gears";
        }
    };
    check("PT_Engine_for", true);
    check("PT_Engine_back", false);

    // The public record as the check found it.
    EXPECT_EQ(PowerTrain.IF.OperationState, before.IF.OperationState);
    EXPECT_EQ(PowerTrain.IF.GearNo, before.IF.GearNo);
    EXPECT_EQ(PowerTrain.Engine.rotv, before.Engine.rotv);
    EXPECT_EQ(PowerTrain.GearBox.IF[0].GearNo, before.GearBox.IF[0].GearNo);
    EXPECT_EQ(PowerTrain.Clutch[0].Pos, before.Clutch[0].Pos);
    for (int w = 0; w < 4; w++)
        EXPECT_EQ(PowerTrain.IF.WheelOut[w].rotv, before.IF.WheelOut[w].rotv);
}

TEST_F(PTModelCheckTest, SwitchedOffByItsKey)
{
    ASSERT_EQ(PowerTrain_New(exampleCar()), 0) << joined(Reports);
    EXPECT_EQ(DoMC_PowerTrain(info("PowerTrain.DoIt = 0\n")), 1);
    EXPECT_EQ(DoMC_PowerTrain(info("EngineTrq.DoIt = 0\n")), 1) << "the older key stands in";
    EXPECT_TRUE(Files.empty());
}

} // namespace

// The example test run AxleTwistBeam end to end: the maneuver of SteerAndBrake on the car whose
// rear axle is the twist-beam multibody axle. The program runs both with every cycle stored; the
// multibody car ends cleanly, turns as the car on its linear rear kinematics does (within 10 %),
// twists its beam as it rolls, unloads the rear as it brakes and stores the axle's quantities.
// The axle's own kinematic map over both wheels' travel and the slopes of its compliance maps,
// written as a kinematics-and-compliance mapping file, drive the car the same under "MapNL".
#include "tests/app/ExampleRun_TestUtil.h"

#include "core/dict/DataDict.h"
#include "core/num/LM.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "vehicle/records/SuspKnCRecords.h"
#include "vehicle/susp/Susp_KnC.h"
#include "vehicle/susp/Susp_KnC_TwistBeam.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr double Dt = 0.001; // cycle time [s]

double meanBetween(const std::vector<double> &c, double from, double to)
{
    double sum = 0;
    size_t n = 0;
    for (size_t k = (size_t)std::lround(from / Dt); k < c.size() && k <= (size_t)std::lround(to / Dt);
         k++, n++)
        sum += c[k];
    return n ? sum / (double)n : NAN;
}

const ExampleRun &twbRun()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-twistbeam", "AxleTwistBeam");
    return r;
}
const ExampleRun &linearRun()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-steerbrake", "SteerAndBrake");
    return r;
}

TEST(AxleTwistBeam, EndsCleanlyAndTurnsAsTheLinearCar)
{
    const ExampleRun &m = twbRun(), &l = linearRun();
    ASSERT_EQ(m.status, 0) << m.log;
    ASSERT_EQ(l.status, 0) << l.log;
    EXPECT_EQ(m.log.find("Model instability"), std::string::npos) << m.log;
    EXPECT_EQ(m.log.find("ERROR"), std::string::npos) << m.log;
    EXPECT_EQ(m.log.find("WARN"), std::string::npos) << m.log;

    // Held steering from 1.5 s to 3 s: the steady lateral acceleration and yaw rate of both cars.
    const double ayM = meanBetween(m.result["Car.ay"], 2.0, 3.0);
    const double ayL = meanBetween(l.result["Car.ay"], 2.0, 3.0);
    EXPECT_NEAR(ayL, 2.2, 0.22);
    EXPECT_NEAR(ayM, ayL, 0.1 * ayL);
    EXPECT_GT(ayM, 0); // to the left, as the steering wheel turns
    const double yrM = meanBetween(m.result["Car.YawRate"], 2.0, 3.0);
    const double yrL = meanBetween(l.result["Car.YawRate"], 2.0, 3.0);
    EXPECT_NEAR(yrM, yrL, 0.1 * yrL);
}

TEST(AxleTwistBeam, StoresTheAxlesMotion)
{
    const ExampleRun &m = twbRun();
    ASSERT_EQ(m.status, 0) << m.log;
    const std::vector<double> &tx = m.result["TwistBeam.SuspR.TrlArmL.Trq2TorsBeam.x"];
    const std::vector<double> &ty = m.result["TwistBeam.SuspR.TrlArmL.Trq2TorsBeam.y"];
    const std::vector<double> &ry = m.result["TwistBeam.SuspR.TrlArmL.r_zyx.y"];
    const std::vector<double> &tz = m.result["TwistBeam.SuspR.TorsBeam.tz"];
    const std::vector<double> &os = m.result["TwistBeam.SuspR.OSRate"];
    const std::vector<double> &fz = m.result["TwistBeam.SuspR.PlungL.Frc2Wheel"];
    ASSERT_GT(tx.size(), 7000u);
    for (const std::vector<double> *c : {&ty, &ry, &tz, &os, &fz}) ASSERT_EQ(c->size(), tx.size());
    EXPECT_EQ(os[100], 1); // one sub-step at 1 ms
    // The left turn rolls the body to the right: the left (inner) wheel extends, the right one
    // compresses, and the beam between them twists. Its torsion at the left arm is its spring's
    // 5000 Nm/rad times the arm's angle about y (the preload is that of the design position);
    // the left tire carries less.
    const double tyCoast = meanBetween(ty, 0.5, 1.0), tyTurn = meanBetween(ty, 2.0, 3.0);
    const double ryCoast = meanBetween(ry, 0.5, 1.0), ryTurn = meanBetween(ry, 2.0, 3.0);
    EXPECT_GT(std::fabs(tyTurn - tyCoast), 10.0);
    EXPECT_NEAR(tyTurn - tyCoast, 5000 * (ryTurn - ryCoast), 0.02 * std::fabs(tyTurn - tyCoast));
    const double fzCoast = meanBetween(fz, 4.5, 5.0);
    EXPECT_LT(meanBetween(fz, 2.0, 3.0), fzCoast - 100);
    // The bending torque at the joint moves with the loads the beam carries.
    double lo = tx[0], hi = tx[0];
    for (double v : tx) lo = std::min(lo, v), hi = std::max(hi, v);
    EXPECT_GT(hi - lo, 1.0);
    // Braking from 5 s pitches the car forward: the rear unloads, its tire carries less.
    EXPECT_LT(meanBetween(fz, 6.0, 7.5), fzCoast - 100);
}

// The example axle made in this process (as the car makes it: MidSizeCar's rear wheels, its
// tire's radii) and its left kinematic map over both wheels' travel written as a rear mapping
// file over its own grid, the right side the reader's mirror image; its compliance the slopes
// of its own-side maps. Empty when the axle cannot be made.
std::string mappingFileOfTheAxle()
{
    namespace fs = std::filesystem;
    const fs::path data = fs::path(VTX_SOURCE_DIR) / "examples" / "Project" / "Data";
    const std::string axle = slurpFile(data / "Chassis" / "MidSizeCarTwistBeam_RA");
    const std::string tire = "NomRadius = 0.31\nRimRadius = 0.2032\nRadial.Stiffness = 200000\n";
    tInfo *inf = InfoNew(), *tl = InfoNew(), *tr = InfoNew();
    InfoReadMem(nullptr, inf, axle.data(), (int)axle.size());
    InfoReadMem(nullptr, tl, tire.data(), (int)tire.size());
    InfoReadMem(nullptr, tr, tire.data(), (int)tire.size());
    auto body = [](double y) {
        tBdy b{};
        b.mass = 18;
        b.weight = -BDY_GRAVITY * 18;
        b.pos[0] = 1.05;
        b.pos[1] = y;
        b.pos[2] = 0.2952;
        b.I[1][1] = 0.85;
        return b;
    };
    const tBdy wl = body(0.775), wr = body(-0.775);
    tSuspKnC_CfgIF cfg{};
    cfg.SuspNo = 2;
    cfg.WheelBdy = &wl;
    cfg.WheelBdyOpp = &wr;
    cfg.TireInf = tl;
    cfg.TireInfOpp = tr;
    const double dt = SimCore.DeltaT;
    SimCore.DeltaT = 0.001;
    DDictInit();
    tSuspTwistBeam *m = TwistBeam_New(inf, &cfg);
    std::string s;
    if (m != nullptr) {
        const int nC = m->nSteps_qComp;
        const double hC = (nC - 1) / 2, dC = m->qComp_max / hC;
        char buf[64];
        auto list = [&](const char *key) {
            s += key;
            for (int i = 0; i < nC; i++) {
                snprintf(buf, sizeof buf, " %.17g", (i - hC) * dC);
                s += buf;
            }
            s += "\n";
        };
        s += "# the twist-beam example axle's kinematic map\n";
        s += "FileIdent Vantorix-KnCMapping 3\nAxlePosition Rear\nAxleType Dependent\n";
        s += "DescrSystem FreeZXY\nSKCDataKind x Spline2D Left\n";
        // no lStabi: the axle has no stabilizer, and the reader refuses a quantity that
        // never moves
        s += "SKCQuantities tx ty tz rx ry rz lSpring lDamp lBump\n";
        list("SKCtz");
        for (int i = 0; i < nC; i++)
            for (int j = 0; j < nC; j++) {
                double v[TwistBeam_nKinVal], d1[TwistBeam_nKinVal], d2[TwistBeam_nKinVal];
                Car_SpV2DEvalKin(m->Side[0].KinMap, (i - hC) * dC, (j - hC) * dC, v, d1, d2);
                snprintf(buf, sizeof buf, "SKCLeft %d %d", i, j);
                s += buf;
                for (int k = 0; k < SuspKin_lStabi; k++) {
                    snprintf(buf, sizeof buf, " %.9g", v[k]);
                    s += buf;
                }
                s += "\n";
            }
        // Its compliance under its own loads: the compliance maps' slopes at no load, the same
        // at every opposite travel.
        static const char *const Load[5] = {"SCCFxLeft", "SCCFyLeft", "SCCTxLeft", "SCCTyLeft",
                                            "SCCTzLeft"};
        s += "SCCDataKind x Const Left\nSCCQuantities tx ty tz rx ry rz\n";
        list("SCCtz");
        for (int ld = 0; ld < 5; ld++) {
            const double dF = ld < 2 ? 100.0 : 20.0;
            for (int i = 0; i < nC; i++)
                for (int j = 0; j < nC; j++) {
                    const double q = (i - hC) * dC;
                    double a[6], b[6];
                    LMV2DEval(m->Side[0].ComMap[ld], q, dF, a);
                    LMV2DEval(m->Side[0].ComMap[ld], q, -dF, b);
                    snprintf(buf, sizeof buf, "%s %d %d", Load[ld], i, j);
                    s += buf;
                    for (int k = 0; k < 6; k++) {
                        snprintf(buf, sizeof buf, " %.9g", (a[k] - b[k]) / (2 * dF));
                        s += buf;
                    }
                    s += "\n";
                }
        }
    }
    TwistBeam_Delete(m);
    DDictCleanup();
    SimCore.DeltaT = dt;
    for (tInfo *i : {inf, tl, tr}) InfoDelete(i);
    return s;
}

TEST(AxleTwistBeam, ItsMapDrivesTheSameUnderMapNL)
{
    const std::string map = mappingFileOfTheAxle();
    ASSERT_FALSE(map.empty());
    const ExampleRun r = runExampleEveryCycle("vtx-twbmap", "AxleTwistBeam", [&](const std::filesystem::path &project) {
        std::ofstream(project / "Data" / "Chassis" / "MidSizeCarTwistBeam_RA.kcm") << map;
        return replaceInProjectFile("Data/Vehicle/MidSizeCarTwistBeam",
                                    "SuspR.Kin.0.FName = MidSizeCarTwistBeam_RA\n",
                                    "SuspR.Kin.0.FName = MidSizeCarTwistBeam_RA.kcm\n")(project);
    });
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(r.log.find("ERROR"), std::string::npos) << r.log;
    const ExampleRun &m = twbRun();
    ASSERT_EQ(m.status, 0) << m.log;
    // the map car has no axle quantities: it ran on the file
    EXPECT_TRUE(r.result["TwistBeam.SuspR.TrlArmL.Trq2TorsBeam.x"].empty());
    const double ayMap = meanBetween(r.result["Car.ay"], 2.0, 3.0);
    const double ayMBS = meanBetween(m.result["Car.ay"], 2.0, 3.0);
    EXPECT_NEAR(ayMap, ayMBS, 0.03 * ayMBS);
    const double yrMap = meanBetween(r.result["Car.YawRate"], 2.0, 3.0);
    const double yrMBS = meanBetween(m.result["Car.YawRate"], 2.0, 3.0);
    EXPECT_NEAR(yrMap, yrMBS, 0.03 * yrMBS);
    EXPECT_GT(yrMBS, 0.05);
}

} // namespace

// The example test run AxleTwistBeam end to end: the maneuver of SteerAndBrake on the car whose
// rear axle is the twist-beam multibody axle. The program runs both with every cycle stored; the
// multibody car ends cleanly, turns as the car on its linear rear kinematics does (within 10 %),
// twists its beam as it rolls, unloads the rear as it brakes and stores the axle's quantities.
// The axle's own kinematic map over both wheels' travel and the slopes of its compliance maps,
// written as a kinematics-and-compliance mapping file, drive the car the same under "MapNL".
#include "tests/app/AxleRun_TestUtil.h"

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

using namespace axlerun_test;

const ExampleRun &twbRun()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-twistbeam", "AxleTwistBeam");
    return r;
}

TEST(AxleTwistBeam, EndsCleanlyAndTurnsAsTheLinearCar)
{
    const ExampleRun &m = twbRun(), &l = steerAndBrakeRun();
    expectEndsCleanlyAndTurnsAsTheLinearCar(m);
    if (HasFatalFailure()) return;
    // and the yaw rate of the held steering within 10 % of the linear car's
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
    return mappingFileOf("MidSizeCarTwistBeam_RA", RearWheels, TwistBeam_New, TwistBeam_Delete,
                         [](const tSuspTwistBeam &m, std::string &s) {
        const int nC = m.nSteps_qComp;
        const double hC = (nC - 1) / 2, dC = m.qComp_max / hC;
        char buf[64];
        s += "# the twist-beam example axle's kinematic map\n";
        s += "FileIdent Vantorix-KnCMapping 3\nAxlePosition Rear\nAxleType Dependent\n";
        s += "DescrSystem FreeZXY\nSKCDataKind x Spline2D Left\n";
        // no lStabi: the axle has no stabilizer, and the reader refuses a quantity that
        // never moves
        s += "SKCQuantities tx ty tz rx ry rz lSpring lDamp lBump\n";
        appendGrid(s, "SKCtz", nC, dC, hC);
        for (int i = 0; i < nC; i++)
            for (int j = 0; j < nC; j++) {
                double v[TwistBeam_nKinVal], d1[TwistBeam_nKinVal], d2[TwistBeam_nKinVal];
                Car_SpV2DEvalKin(m.Side[0].KinMap, (i - hC) * dC, (j - hC) * dC, v, d1, d2);
                snprintf(buf, sizeof buf, "SKCLeft %d %d", i, j);
                appendRow(s, buf, v, SuspKin_lStabi);
            }
        // Its compliance under its own loads: the compliance maps' slopes at no load, the same
        // at every opposite travel.
        s += "SCCDataKind x Const Left\nSCCQuantities tx ty tz rx ry rz\n";
        appendGrid(s, "SCCtz", nC, dC, hC);
        for (int ld = 0; ld < 5; ld++) {
            const double dF = ld < 2 ? 100.0 : 20.0;
            for (int i = 0; i < nC; i++)
                for (int j = 0; j < nC; j++) {
                    const double q = (i - hC) * dC;
                    double a[6], b[6], slope[6];
                    LMV2DEval(m.Side[0].ComMap[ld], q, dF, a);
                    LMV2DEval(m.Side[0].ComMap[ld], q, -dF, b);
                    for (int k = 0; k < 6; k++) slope[k] = (a[k] - b[k]) / (2 * dF);
                    snprintf(buf, sizeof buf, "%s %d %d", LoadRows[ld], i, j);
                    appendRow(s, buf, slope, 6);
                }
        }
    });
}

TEST(AxleTwistBeam, ItsMapDrivesTheSameUnderMapNL)
{
    const std::string map = mappingFileOfTheAxle();
    ASSERT_FALSE(map.empty());
    const ExampleRun r = runOnTheMap("vtx-twbmap", "AxleTwistBeam", "MidSizeCarTwistBeam", "SuspR",
                                     "MidSizeCarTwistBeam_RA", map);
    expectDrivesAsTheAxle(r, twbRun(), "TwistBeam.SuspR.TrlArmL.Trq2TorsBeam.x");
}

} // namespace

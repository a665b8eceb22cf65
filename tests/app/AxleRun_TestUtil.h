// Helpers of the end-to-end tests of the multibody axle kinds: means of stored quantities over a
// time span, the car of SteerAndBrake on its linear kinematics as the reference, an example axle
// made in the test process with its kinematic and compliance maps written as a mapping file (a
// front axle's over compression and rack travel, a dependent rear axle's over both wheels'
// compression), and the run of the axle's car on that file in place of the axle.
#pragma once
#include "tests/app/ExampleRun_TestUtil.h"

#include "core/dict/DataDict.h"
#include "core/num/Bdy.h"
#include "core/num/LM.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/susp/Susp_FrcEl.h"
#include "vehicle/susp/Susp_FrcElWheel.h"
#include "vehicle/susp/Susp_KnC.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace axlerun_test {

constexpr double Dt = 0.001; // cycle time [s]

// The runs of the axles on subframes, coupled by forces or on the explicit equations solve their
// kinematic and compliance maps at the start over many unknowns: under the sanitizers each such run
// takes minutes, again for each test that makes one. Their tests skip there
// (SKIP_LONG_RUN_UNDER_SANITIZERS): the sanitizer build runs their starts in the example-runs check
// and their code in the kinds' own tests.

// The mean of the stored cycles of c from time from to time to [s] (NaN when none is stored).
inline double meanBetween(const std::vector<double> &c, double from, double to)
{
    double sum = 0;
    size_t n = 0;
    for (size_t k = (size_t)std::lround(from / Dt);
         k < c.size() && k <= (size_t)std::lround(to / Dt); k++, n++)
        sum += c[k];
    return n ? sum / (double)n : NAN;
}

// SteerAndBrake, the car on its linear kinematics, with every cycle stored (run once for the whole
// test program).
inline const ExampleRun &steerAndBrakeRun()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-steerbrake", "SteerAndBrake");
    return r;
}

// The multibody car of run m ends cleanly and turns as the car of SteerAndBrake does: the steady
// lateral acceleration of the held steering (1.5 s to 3 s) within 10 %, to the left.
inline void expectEndsCleanlyAndTurnsAsTheLinearCar(const ExampleRun &m)
{
    const ExampleRun &l = steerAndBrakeRun();
    ASSERT_EQ(m.status, 0) << m.log;
    ASSERT_EQ(l.status, 0) << l.log;
    EXPECT_EQ(m.log.find("Model instability"), std::string::npos) << m.log;
    EXPECT_EQ(m.log.find("ERROR"), std::string::npos) << m.log;
    EXPECT_EQ(m.log.find("WARN"), std::string::npos) << m.log;

    const double ayM = meanBetween(m.result["Car.ay"], 2.0, 3.0);
    const double ayL = meanBetween(l.result["Car.ay"], 2.0, 3.0);
    EXPECT_NEAR(ayL, 2.2, 0.22);
    EXPECT_NEAR(ayM, ayL, 0.1 * ayL);
    EXPECT_GT(ayM, 0); // to the left, as the steering wheel turns
}

// The quantities of a multibody front axle (names beginning with kind, as "McPherson.") that run m
// stored every cycle: its sub-step rate (osRate per ms at 1 ms) and the left carrier's height,
// steer angle and spring force, which follow the maneuver of SteerAndBrake.
inline void expectFrontAxleMotion(const ExampleRun &m, const std::string &kind, int osRate)
{
    ASSERT_EQ(m.status, 0) << m.log;
    const std::vector<double> &tz = m.result[kind + "SuspF.WCL.tz"];
    const std::vector<double> &rz = m.result[kind + "SuspF.WCL.r_zxy.z"];
    const std::vector<double> &os = m.result[kind + "SuspF.OSRate"];
    const std::vector<double> &fz = m.result[kind + "SuspF.PlungL.Frc2Wheel"];
    ASSERT_GT(tz.size(), 7000u);
    ASSERT_EQ(rz.size(), tz.size());
    ASSERT_EQ(os.size(), tz.size());
    ASSERT_EQ(fz.size(), tz.size());
    EXPECT_EQ(os[100], osRate);
    // Braking from 5 s loads the front axle: the carrier rises against the body (the car dives)
    // and the tire carries more; at rest before, the carrier sits at its coasting height.
    const double tzCoast = meanBetween(tz, 4.5, 5.0), tzBrake = meanBetween(tz, 6.0, 7.5);
    const double fzCoast = meanBetween(fz, 4.5, 5.0), fzBrake = meanBetween(fz, 6.0, 7.5);
    EXPECT_GT(tzBrake - tzCoast, 0.005);
    EXPECT_GT(fzBrake, fzCoast + 300);
    // The left turn steers the left wheel's carrier to the left (a positive rotation about z);
    // the outer (right) wheel's load grows and the left one's falls as the car rolls.
    const double rzCoast = meanBetween(rz, 0.5, 1.0), rzTurn = meanBetween(rz, 2.0, 3.0);
    EXPECT_GT(rzTurn - rzCoast, 0.005);
    EXPECT_LT(meanBetween(fz, 2.0, 3.0), fzCoast - 200);
}

// The car of run s, the car of run ref with its axle on a subframe or coupled to the body by
// forces, ends cleanly (a subframe's angles held: no warning) and turns as ref's does: the held
// steering's lateral acceleration and yaw rate (2 s to 3 s) within 10 % of ref's, to the left.
// The mounts or the coupling add compliance, not a different car.
inline void expectEndsCleanlyAndTurnsAs(const ExampleRun &s, const ExampleRun &ref)
{
    ASSERT_EQ(s.status, 0) << s.log;
    ASSERT_EQ(ref.status, 0) << ref.log;
    EXPECT_EQ(s.log.find("Model instability"), std::string::npos) << s.log;
    EXPECT_EQ(s.log.find("ERROR"), std::string::npos) << s.log;
    EXPECT_EQ(s.log.find("WARN"), std::string::npos) << s.log;
    for (const char *q : {"Car.ay", "Car.YawRate"}) {
        const double a = meanBetween(s.result[q], 2.0, 3.0);
        const double b = meanBetween(ref.result[q], 2.0, 3.0);
        EXPECT_GT(a, 0) << q;
        EXPECT_NEAR(a, b, 0.1 * b) << q;
    }
}

// A subframe's height tz over a run: it moves in its mounts, more than 1 um, within the travel of
// rubber mounts, less than 1 cm.
inline void expectSubframeMovesInItsMounts(const std::vector<double> &tz)
{
    double most = 0;
    for (double v : tz) most = std::max(most, std::fabs(v));
    EXPECT_GT(most, 1e-6);
    EXPECT_LT(most, 0.01);
}

// The subframe of a front axle (names beginning with kind, as "McPherson.") that run s stored
// every cycle, at its sub-step rate (osRate per ms at 1 ms): it moves in its mounts, and braking
// from 5 s moves it along x (the brake torque reaches the body through the wishbones and the
// subframe), its travel that of rubber mounts; the front tire carries more while braking.
inline void expectFrontSubframeMotion(const ExampleRun &s, const std::string &kind, int osRate)
{
    ASSERT_EQ(s.status, 0) << s.log;
    const std::vector<double> &os = s.result[kind + "SuspF.OSRate"];
    const std::vector<double> &tz = s.result[kind + "SuspF.Subfrm.tz"];
    const std::vector<double> &tx = s.result[kind + "SuspF.Subfrm.tx"];
    const std::vector<double> &fz = s.result[kind + "SuspF.PlungL.Frc2Wheel"];
    ASSERT_GT(tz.size(), 7000u);
    ASSERT_EQ(os.size(), tz.size());
    ASSERT_EQ(tx.size(), tz.size());
    ASSERT_EQ(fz.size(), tz.size());
    EXPECT_EQ(os[100], osRate);
    expectSubframeMovesInItsMounts(tz);
    const double txCoast = meanBetween(tx, 4.5, 5.0), txBrake = meanBetween(tx, 6.0, 7.5);
    EXPECT_GT(std::fabs(txBrake - txCoast), 1e-6);
    EXPECT_LT(std::fabs(txBrake - txCoast), 0.01);
    EXPECT_GT(meanBetween(fz, 6.0, 7.5), meanBetween(fz, 4.5, 5.0) + 300);
}

// Where the car carries the axle: its suspension number and its left wheel (the right one the
// mirror image) of 18 kg with the wheel's inertia about y and, when given, about x and z.
struct tWheelPlace {
    int suspNo;
    double x, y, z;
    double ixz;
};
// MidSizeCar's front and rear wheels.
inline constexpr tWheelPlace FrontWheels{0, 3.80, 0.78, 0.288, 0};
inline constexpr tWheelPlace RearWheels{2, 1.05, 0.775, 0.2952, 0};

// The rows of a mapping file's compliance under the axle's own loads: the forces along x and y,
// the torques about x, y and z on the left wheel.
inline const char *const LoadRows[5] = {"SCCFxLeft", "SCCFyLeft", "SCCTxLeft", "SCCTyLeft",
                                        "SCCTzLeft"};

// Appends the line "key v0 v1 ..." of the n grid points (i - half) * step.
inline void appendGrid(std::string &s, const char *key, int n, double step, double half)
{
    char buf[64];
    s += key;
    for (int i = 0; i < n; i++) {
        snprintf(buf, sizeof buf, " %.17g", (i - half) * step);
        s += buf;
    }
    s += "\n";
}

// Appends the line "head v[0] ... v[n-1]".
inline void appendRow(std::string &s, const std::string &head, const double *v, int n)
{
    char buf[64];
    s += head;
    for (int k = 0; k < n; k++) {
        snprintf(buf, sizeof buf, " %.9g", v[k]);
        s += buf;
    }
    s += "\n";
}

// While it lives, the spring system of the car that carries an example axle (its data set the axle
// file's name without "_FA" or "_RA"): its Hookean springs on the car's four wheels, as an axle made
// in this process needs them to solve its maps under the loads the car's springs put on it.
class tExampleCarSprings {
  public:
    explicit tExampleCarSprings(const std::string &axleFile)
    {
        const std::string vehicle = axleFile.substr(0, axleFile.size() - 3);
        const std::filesystem::path data =
            std::filesystem::path(VTX_SOURCE_DIR) / "examples" / "Project" / "Data";
        inf = InfoNew();
        const std::string text = slurpFile(data / "Vehicle" / vehicle);
        InfoReadMem(nullptr, inf, text.data(), (int)text.size());
        Model_Init();
        Susp_FrcEl_Register();
        saved = Susp_CarSystems;
        car.nWheels = 4;
        for (int j = 0; j < 4; j++) {
            car.SuspMod[j].iTire = j;
            car.SuspMod[j].FrcEl.Wheel = &W[j];
        }
        Susp_CarSystems = {&fs, &springSys, &damperSys, &bufferSys, &stabiSys};
        ok = Susp_FrcEl_NewPre_SpringSystem(inf, &springSys, car.SuspMod, 1, 0, 4) == 0;
    }
    ~tExampleCarSprings()
    {
        Susp_FrcEl_Delete(&fs, &springSys, &damperSys, &bufferSys, &stabiSys, car.SuspMod);
        CarModel_Clear();
        Model_Cleanup();
        Susp_CarSystems = saved;
        InfoDelete(inf);
    }
    bool ok = false;

  private:
    tInfo *inf = nullptr;
    tSusp_FrcElWheel W[4] = {};
    tSusp_FrcSystem fs = {};
    tSusp_SpringSystem springSys = {};
    tSusp_DamperSystem damperSys = {};
    tSusp_BufferSystem bufferSys = {};
    tSusp_StabiSystem stabiSys = {};
    tSusp_VhclSystems saved{};
};

// The example axle file axleFile made in this process by newAxle (as the car makes it: its wheels
// at place, its tire's radii, under the car's springs) and what write appends of it, a mapping
// file. Empty when the axle cannot be made.
template <class tRec, class tWrite>
std::string mappingFileOf(const char *axleFile, const tWheelPlace &place,
                          tRec *(*newAxle)(tInfo *, tSuspKnC_CfgIF *), void (*deleteAxle)(tRec *),
                          tWrite write)
{
    const tExampleCarSprings springs(axleFile);
    if (!springs.ok) return "";
    namespace fs = std::filesystem;
    const fs::path data = fs::path(VTX_SOURCE_DIR) / "examples" / "Project" / "Data";
    const std::string axle = slurpFile(data / "Chassis" / axleFile);
    const std::string tire = "NomRadius = 0.31\nRimRadius = 0.2032\nRadial.Stiffness = 200000\n";
    tInfo *inf = InfoNew(), *tl = InfoNew(), *tr = InfoNew();
    InfoReadMem(nullptr, inf, axle.data(), (int)axle.size());
    InfoReadMem(nullptr, tl, tire.data(), (int)tire.size());
    InfoReadMem(nullptr, tr, tire.data(), (int)tire.size());
    auto body = [&](double y) {
        tBdy b{};
        b.mass = 18;
        b.weight = -BDY_GRAVITY * 18;
        b.pos[0] = place.x;
        b.pos[1] = y;
        b.pos[2] = place.z;
        b.I[0][0] = b.I[2][2] = place.ixz;
        b.I[1][1] = 0.85;
        return b;
    };
    const tBdy wl = body(place.y), wr = body(-place.y);
    tSuspKnC_CfgIF cfg{};
    cfg.SuspNo = place.suspNo;
    cfg.WheelBdy = &wl;
    cfg.WheelBdyOpp = &wr;
    cfg.TireInf = tl;
    cfg.TireInfOpp = tr;
    const double dt = SimCore.DeltaT;
    SimCore.DeltaT = 0.001;
    DDictInit();
    tRec *m = newAxle(inf, &cfg);
    std::string s;
    if (m != nullptr) write(*m, s);
    deleteAxle(m);
    DDictCleanup();
    SimCore.DeltaT = dt;
    for (tInfo *i : {inf, tl, tr}) InfoDelete(i);
    return s;
}

// Appends a front axle's left kinematic map (of nKinVal values a point) over its own grid of
// compression and rack travel, the right side the reader's mirror image, and its compliance
// under its own loads: the compliance maps' slopes at no load.
template <class tRec>
void appendFrontMaps(const tRec &m, int nKinVal, std::string &s)
{
    const int nC = m.nSteps_qComp, nS = m.nSteps_qSteer;
    const double hC = (nC - 1) / 2, hS = (nS - 1) / 2;
    char buf[64];
    s += "FileIdent Vantorix-KnCMapping 3\nAxlePosition Front\nAxleType Independent\n";
    s += "DescrSystem FreeZXY\nSKCDataKind x Spline2D Left\n";
    s += "SKCQuantities tx ty tz rx ry rz lSpring lDamp lBump lStabi\n";
    appendGrid(s, "SKCtz", nC, m.qComp_max / hC, hC);
    appendGrid(s, "SKCtrack", nS, m.qSteer_max / hS, hS);
    std::vector<double> v(nKinVal), d1(nKinVal), d2(nKinVal);
    for (int i = 0; i < nC; i++)
        for (int j = 0; j < nS; j++) {
            Car_SpV2DEvalKin(m.Side[0].KinMap, (i - hC) * m.qComp_max / hC,
                             (j - hS) * m.qSteer_max / hS, v.data(), d1.data(), d2.data());
            snprintf(buf, sizeof buf, "SKCLeft %d %d", i, j);
            appendRow(s, buf, v.data(), 10);
        }
    s += "SCCDataKind x Const Left\nSCCQuantities tx ty tz rx ry rz\n";
    appendGrid(s, "SCCtz", nC, m.qComp_max / hC, hC);
    appendGrid(s, "SCCtrack", nS, m.qSteer_max / hS, hS);
    for (int ld = 0; ld < 5; ld++) {
        const double dF = ld < 2 ? 100.0 : 20.0;
        for (int i = 0; i < nC; i++)
            for (int j = 0; j < nS; j++) {
                const double q = (i - hC) * m.qComp_max / hC;
                double a[6], b[6], slope[6];
                LMV2DEval(m.Side[0].ComMap[ld], q, dF, a);
                LMV2DEval(m.Side[0].ComMap[ld], q, -dF, b);
                for (int k = 0; k < 6; k++) slope[k] = (a[k] - b[k]) / (2 * dF);
                snprintf(buf, sizeof buf, "%s %d %d", LoadRows[ld], i, j);
                appendRow(s, buf, slope, 6);
            }
    }
}

// Appends a dependent rear axle's left kinematic map (of nKinVal values a point) over its own
// and the right wheel's compression, the right side the reader's mirror image, under the comment
// line title; and its compliance under its own loads: the compliance maps' slopes at the design
// position, which is what a constant-coefficient compliance takes from the file.
template <class tRec>
void appendRearMaps(const tRec &m, int nKinVal, const char *title, std::string &s)
{
    const int nC = m.nSteps_qComp;
    const double hC = (nC - 1) / 2, dC = m.qComp_max / hC;
    char buf[64];
    s += title;
    s += "FileIdent Vantorix-KnCMapping 3\nAxlePosition Rear\nAxleType Dependent\n";
    s += "DescrSystem FreeZXY\nSKCDataKind x Spline2D Left\n";
    s += "SKCQuantities tx ty tz rx ry rz lSpring lDamp lBump lStabi\n";
    appendGrid(s, "SKCltz", nC, dC, hC);
    appendGrid(s, "SKCrtz", nC, dC, hC);
    std::vector<double> v(nKinVal), d1(nKinVal), d2(nKinVal);
    for (int i = 0; i < nC; i++)
        for (int j = 0; j < nC; j++) {
            Car_SpV2DEvalKin(m.Side[0].KinMap, (i - hC) * dC, (j - hC) * dC, v.data(), d1.data(),
                             d2.data());
            snprintf(buf, sizeof buf, "SKCLeft %d %d", i, j);
            appendRow(s, buf, v.data(), 10);
        }
    s += "SCCDataKind x Const Left\nSCCQuantities tx ty tz rx ry rz\n";
    appendGrid(s, "SCCltz", 3, 0.01, 1);
    appendGrid(s, "SCCrtz", 3, 0.01, 1);
    for (int ld = 0; ld < 5; ld++) {
        const double dF = ld < 2 ? 100.0 : 20.0;
        double a[6], b[6], slope[6];
        LMV2DEval(m.Side[0].ComMap[ld], 0.0, dF, a);
        LMV2DEval(m.Side[0].ComMap[ld], 0.0, -dF, b);
        for (int k = 0; k < 6; k++) slope[k] = (a[k] - b[k]) / (2 * dF);
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) {
                snprintf(buf, sizeof buf, "%s %d %d", LoadRows[ld], i, j);
                appendRow(s, buf, slope, 6);
            }
    }
}

// testRun with its vehicle's axle (key "<susp>.Kin.0.FName" of Data/Vehicle/<vehicle>) read from
// the mapping file map, written beside the axle file axleFile, in place of the axle.
inline ExampleRun runOnTheMap(const char *prefix, const char *testRun, const std::string &vehicle,
                              const std::string &susp, const std::string &axleFile,
                              const std::string &map)
{
    return runExampleEveryCycle(prefix, testRun, [&](const std::filesystem::path &project) {
        std::ofstream(project / "Data" / "Chassis" / (axleFile + ".kcm")) << map;
        const std::string key = susp + ".Kin.0.FName = ";
        return replaceInProjectFile("Data/Vehicle/" + vehicle, key + axleFile + "\n",
                                    key + axleFile + ".kcm\n")(project);
    });
}

// The car of run r on the map drives as the car m on the axle: it ends without error, stores
// none of the axle's quantities (axleQuantity one of them: it ran on the file), and its steady
// lateral acceleration and yaw rate of the held steering are within 3 % of m's.
inline void expectDrivesAsTheAxle(const ExampleRun &r, const ExampleRun &m,
                                  const char *axleQuantity)
{
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(r.log.find("ERROR"), std::string::npos) << r.log;
    ASSERT_EQ(m.status, 0) << m.log;
    EXPECT_TRUE(r.result[axleQuantity].empty());
    const double ayMap = meanBetween(r.result["Car.ay"], 2.0, 3.0);
    const double ayMBS = meanBetween(m.result["Car.ay"], 2.0, 3.0);
    EXPECT_NEAR(ayMap, ayMBS, 0.03 * ayMBS);
    const double yrMap = meanBetween(r.result["Car.YawRate"], 2.0, 3.0);
    const double yrMBS = meanBetween(m.result["Car.YawRate"], 2.0, 3.0);
    EXPECT_NEAR(yrMap, yrMBS, 0.03 * yrMBS);
    EXPECT_GT(yrMBS, 0.05);
}

} // namespace axlerun_test

// The example cars on multibody axles, run in the process through the application's vehicle
// hooks from their data sets: at rest their wheel loads carry the car from the first cycle; with
// the dampers at 0 nothing hops and the total energy of car and axle (bodies, springs, tires,
// bushings, plungers) stays; a wheel dropped by 10 mm swings out as its dampers let it, as the
// car on linear kinematics with the same dampers does; the car's toe, steer and camber angles are
// the carrier's own angles of the axle's wheel frame; each axle carries its data set's wheels
// whole, their moments the coupled axle's and not the body's, and its carrier check tells only
// a carrier that differs from the axle's.
#include "tests/app/CarRun_TestUtil.h"
#include "tests/app/Project_TestUtil.h"

#include "core/dict/DataDict.h"
#include "core/num/Solver.h"
#include "infofile/Info.h"
#include "vehicle/Car_Internal.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/records/SuspDoubleWishboneExtendRecords.h"
#include "vehicle/records/SuspDoubleWishboneFrcCplRecords.h"
#include "vehicle/records/SuspDoubleWishboneRecords.h"
#include "vehicle/records/SuspFourLinkExtendRecords.h"
#include "vehicle/records/SuspFourLinkFrcCplRecords.h"
#include "vehicle/records/SuspFourLinkModExtendRecords.h"
#include "vehicle/records/SuspFourLinkRecords.h"
#include "vehicle/records/SuspMcPhersonExtendRecords.h"
#include "vehicle/records/SuspMcPhersonFrcCplRecords.h"
#include "vehicle/records/SuspMcPhersonRecords.h"
#include "vehicle/records/SuspTwistBeamExtendRecords.h"
#include "vehicle/records/SuspTwistBeamRecords.h"
#include "vehicle/susp/Car_Susp.h"
#include "vehicle/susp/Susp_KnC.h"
#include "vehicle/tire/Tire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double G = 9.806;

// An example car on a multibody axle: its data set, the axle's quantity prefix and its wheels.
struct tAxleCar {
    const char *vehicle;
    const char *axle; // quantity prefix of the axle ("McPherson.SuspF.")
    int w0;           // the axle's left wheel slot (0 front, 2 rear)
};
const tAxleCar Uncoupled[] = {
    {"MidSizeCarMcPherson", "McPherson.SuspF.", 0},
    {"MidSizeCarMcPhersonSubframe", "McPherson.SuspF.", 0},
    {"MidSizeCarDoubleWishbone", "DoubleWishbone.SuspF.", 0},
    {"MidSizeCarDoubleWishboneSubframe", "DoubleWishbone.SuspF.", 0},
    {"MidSizeCarFourLink", "FourLink.SuspR.", 2},
    {"MidSizeCarFourLinkSubframe", "FourLink.SuspR.", 2},
    {"MidSizeCarFourLinkMod", "FourLink.SuspR.", 2},
    {"MidSizeCarTwistBeam", "TwistBeam.SuspR.", 2},
    {"MidSizeCarTwistBeamBushed", "TwistBeam.SuspR.", 2},
};
const tAxleCar Coupled[] = {
    {"MidSizeCarMcPhersonFrcCpl", "McPherson.SuspF.", 0},
    {"MidSizeCarDoubleWishboneFrcCpl", "DoubleWishbone.SuspF.", 0},
    {"MidSizeCarFrcCpl", "FourLink.SuspR.", 2},
};

// The data set vehicle as its file gives it: the mass of its body, carriers and wheels (the
// example cars have no other masses), their centre of mass along x and the wheel centres' x of
// the front and the rear axle [kg, m]. A car on an axle coupled by forces weighs the same: the
// axle's model moves its own carriers, links, rack and bar, and the body gives up the shares of
// them that the vehicle's carriers do not hold.
struct tDataSetMass {
    double m, x, xF, xR;
};
tDataSetMass dataSet(const char *vehicle)
{
    tInfo *f = InfoNew();
    const std::string path =
        std::string(VTX_SOURCE_DIR "/examples/Project/Data/Vehicle/") + vehicle;
    EXPECT_EQ(iRead2(nullptr, f, path.c_str(), "Vehicle"), 0) << path;
    double m = 0, mx = 0, x[4] = {};
    auto add = [&](const std::string &b) {
        double p[3] = {};
        int rows = 0;
        iGetTableOpt(f, (b + ".pos").c_str(), p, 3, 1, &rows);
        const double mb = iGetDbl(f, (b + ".mass").c_str());
        m += mb;
        mx += mb * p[0];
        return p[0];
    };
    add("Body");
    const char *w[4] = {"fl", "fr", "rl", "rr"};
    for (int k = 0; k < 4; k++) {
        add(std::string("WheelCarrier.") + w[k]);
        x[k] = add(std::string("Wheel.") + w[k]);
    }
    InfoDelete(f);
    return {m, mx / m, 0.5 * (x[0] + x[1]), 0.5 * (x[2] + x[3])};
}
double dataSetMass(const char *vehicle)
{
    return dataSet(vehicle).m;
}

class CarAxleRestTest : public CarRunFixture {
  protected:
    // The car of data set vehicle, its power train the kind "Dummy", with keys set, built at v
    // [m/s] (at rest by default) and started through the start's cycles as the program runs
    // them (one StartLastCycle) into the simulation; false on any failure.
    bool startAtRest(const char *vehicle,
                     const std::vector<std::pair<std::string, std::string>> &keys = {},
                     double v = 0)
    {
        InfoDelete(inf);
        inf = InfoNew();
        const std::string file = std::string(VTX_SOURCE_DIR "/examples/Project/Data/Vehicle/") + vehicle;
        if (iRead2(nullptr, inf, file.c_str(), "Vehicle") != 0) return false;
        InfoSetStr(inf, "PowerTrain.Kind", "Dummy");
        for (const auto &[k, v] : keys) InfoSetStr(inf, k.c_str(), v.c_str());
        SimCore.Time = 0;
        VehicleControl = tVehicleControl{};
        return start(v) == 0;
    }
    // The dampers of both axles off.
    static std::vector<std::pair<std::string, std::string>> noDampers()
    {
        return {{"SuspF.Damp_Push.Amplify", "0"}, {"SuspF.Damp_Pull.Amplify", "0"},
                {"SuspR.Damp_Push.Amplify", "0"}, {"SuspR.Damp_Pull.Amplify", "0"}};
    }
    // As startAtRest, at the cycle dt [s] (the axles size their sub-steps by it).
    bool startAtRestAt(const char *vehicle, double dt)
    {
        InfoDelete(inf);
        inf = InfoNew();
        const std::string file = std::string(VTX_SOURCE_DIR "/examples/Project/Data/Vehicle/") + vehicle;
        if (iRead2(nullptr, inf, file.c_str(), "Vehicle") != 0) return false;
        InfoSetStr(inf, "PowerTrain.Kind", "Dummy");
        SimCore.Time = 0;
        SimCore.DeltaT = dt;
        VehicleControl = tVehicleControl{};
        if (build(0) != 0 || makeModels() != 0) return false;
        if (!runStartCycles([this](double d) { return stages(d); }, dt)) return false;
        return Car.SimPhase == (unsigned)CarPhase_Sim;
    }
    static double hopDampingRatio(int w0);
    // The value of a declared quantity (NaN when it is not declared).
    static double quantity(const std::string &name)
    {
        const tDDictEntry *e = DDictGetEntry(name.c_str());
        return e != nullptr ? *static_cast<const double *>(e->Var) : NAN;
    }
};

// Each car of a table a test of its own: a car's start (its axle's maps and reach probe) is
// the cost of these tests, some 20 s under the sanitizers, and one test over all the cars of a
// table was one process of the shuffled pass that took five minutes while the shards of the
// rest waited for it.
class CarAxleRestAll : public CarAxleRestTest, public ::testing::WithParamInterface<tAxleCar> {};
class CarAxleRestUncoupled : public CarAxleRestTest,
                             public ::testing::WithParamInterface<tAxleCar> {};
class CarAxleRestCoupled : public CarAxleRestTest,
                           public ::testing::WithParamInterface<tAxleCar> {};
class CarAxleRestStart : public CarAxleRestTest, public ::testing::WithParamInterface<tAxleCar> {};

std::vector<tAxleCar> allCars()
{
    std::vector<tAxleCar> cars(std::begin(Uncoupled), std::end(Uncoupled));
    cars.insert(cars.end(), std::begin(Coupled), std::end(Coupled));
    return cars;
}
// The multibody cars and the example car on its kinematics maps.
std::vector<tAxleCar> startCars()
{
    std::vector<tAxleCar> cars = allCars();
    cars.push_back({"MidSizeCar", "", 0});
    return cars;
}
std::string carName(const ::testing::TestParamInfo<tAxleCar> &p) { return p.param.vehicle; }
void PrintTo(const tAxleCar &c, std::ostream *os) { *os << c.vehicle; }

// The mechanical energy of the car and its axle, kept up cycle by cycle [J]: the kinetic energy of
// the body (with its loads) and of the carriers with their wheels, their weights' potential over
// the ground, the force elements' and the tires' energy by the work of their forces along their
// lengths and deflections (from the start, to which the linear tire's 1/2 Fz^2 / c there is
// added), and the axle's own (its bodies, bushings and plungers: "Energy.Kin", "Energy.Grav",
// "Energy.Elastic"). The elements' and tires' shares follow the lengths and deflections that the
// forces act on, not the velocities the body equations take: energy that the axle hands back
// through a compliance shows as a change of the total.
struct tEnergy {
    int nW = 4;
    double elem = 0, tire = 0;
    double l[4][4] = {}, f[4][4] = {}, rho[4] = {}, fz[4] = {};
    std::string axle;

    static constexpr double TireC = 190000; // the example tire's radial stiffness [N/m]
    void start(const std::string &prefix)
    {
        axle = prefix;
        elem = 0;
        tire = 0;
        sample(true);
        for (int w = 0; w < nW; w++) tire += 0.5 * fz[w] * fz[w] / TireC;
    }
    void sample(bool first)
    {
        for (int w = 0; w < nW; w++) {
            const tSuspMod &s = car.SuspMod[w];
            const auto &e = s.FrcEl;
            const double l1[4] = {s.Kin_tot[SuspKin_lSpring], s.Kin_tot[SuspKin_lDamp],
                                  s.Kin_tot[SuspKin_lBuf], s.Kin_tot[SuspKin_lStabi]};
            const double f1[4] = {e.Spring.Frc_tot, e.Damp.Frc_tot, e.Buffer.Frc_tot,
                                  e.Stabi.Frc_tot};
            const double rho1 = -Car.Wheel[w].Radius, fz1 = Car.Wheel[w].Fz;
            for (int k = 0; k < 4; k++) {
                if (!first) elem -= 0.5 * (f1[k] + f[w][k]) * (l1[k] - l[w][k]);
                l[w][k] = l1[k];
                f[w][k] = f1[k];
            }
            if (!first) tire += 0.5 * (fz1 + fz[w]) * (rho1 - rho[w]);
            rho[w] = rho1;
            fz[w] = fz1;
        }
    }
    double total() const
    {
        const tBdy &b = car.ConBdy1;
        const double *v = car.Frames.ConBdy1.v_0, *w = car.Fr1.omega_1;
        double E = 0.5 * b.mass * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++) E += 0.5 * w[r] * b.I[r][c] * w[c];
        E += b.mass * G * car.Frames.ConBdy1.t_0[2];
        for (int k = 0; k < nW; k++) {
            const tSuspMod &s = car.SuspMod[k];
            const double m = s.Carrier.mass, *u = s.C.v_0; // the carrier with its wheel
            E += 0.5 * m * (u[0] * u[0] + u[1] * u[1] + u[2] * u[2]) + m * G * s.C.t_0[2];
            double wc[3];
            for (int i = 0; i < 3; i++)
                wc[i] = s.C.Tr2Fr0[0][i] * s.C.omega_0[0] + s.C.Tr2Fr0[1][i] * s.C.omega_0[1] +
                        s.C.Tr2Fr0[2][i] * s.C.omega_0[2];
            for (int i = 0; i < 3; i++) E += 0.5 * s.Carrier.I[i][i] * wc[i] * wc[i];
        }
        E += elem + tire;
        for (const char *q : {"Energy.Kin", "Energy.Grav", "Energy.Elastic"}) {
            const tDDictEntry *e = DDictGetEntry((axle + q).c_str());
            if (e != nullptr) E += *static_cast<const double *>(e->Var);
        }
        return E;
    }
};

namespace fs = std::filesystem;

// An edit of the example's chassis files: in every file whose name starts with prefix, the text
// from (which must be there) becomes to.
struct tChassisEdit {
    const char *prefix;
    std::string from, to;
};

// A copy of the example project under a name of this test's and process's own, its chassis files
// edited, the rest linked; the caller removes it.
fs::path editedProject(const char *name, const std::vector<tChassisEdit> &edits)
{
    const fs::path proj = fs::temp_directory_path() /
                          ("caraxlerest_" + std::string(name) + "_" + std::to_string(getpid()));
    const fs::path example = VTX_SOURCE_DIR "/examples/Project";
    fs::remove_all(proj);
    fs::create_directories(proj / "Data" / "Chassis");
    for (const char *d : {"Tire", "Config", "Misc", "TestRun", "Vehicle", "Road"})
        fs::create_directory_symlink(example / "Data" / d, proj / "Data" / d);
    for (const auto &e : fs::directory_iterator(example / "Data" / "Chassis")) {
        std::string text = slurpFile(e.path());
        for (const tChassisEdit &c : edits) {
            if (e.path().filename().string().rfind(c.prefix, 0) != 0) continue;
            const size_t at = text.find(c.from);
            EXPECT_NE(at, std::string::npos) << e.path() << ": " << c.from;
            if (at != std::string::npos) text.replace(at, c.from.size(), c.to);
        }
        std::ofstream(proj / "Data" / "Chassis" / e.path().filename()) << text;
    }
    return proj;
}

// The sum of the car's wheel loads.
double loadSum()
{
    double f = 0;
    for (int i = 0; i < 4; i++) f += Car.Wheel[i].Fz;
    return f;
}

// From the first cycle every car, coupled to its axle by forces or driven by its compressions,
// and the example car on its kinematics maps, stands on its wheels: through the first 100 ms
// the loads carry the data set's weight within 0.05 % at every cycle, the front tires at the
// start its share of the centre of mass between the axles within 0.15 % (the cars on a coupled
// axle carried the weight of the axle's links a second time, which the body's mass holds:
// 1.0078, 1.0044 and 1.0114 m g, the front tires all of it), and none of them steps (a cycle's
// change of a wheel's load below 2 N, where the axle's bodies thrown from their design position
// had changed the front loads by 3800 N in the first cycle). The coupled cars started 280 to
// 300 N short on each front wheel (the axle's tire spring is linear, the tire is not) and rang
// up to 1.06 m g; the steering rack's weight reached no tire. Every car then swung by 0.1 to
// 0.2 % of its weight in the first 50 ms (the example car 0.19 %): the start balanced the body
// on its tires' loads alone, and the tires' overturning torques and side forces came in with
// the first cycle. The two cars whose McPherson front axle is coupled by forces swung by more
// (0.12 % and 0.51 % of m g in the first 100 ms): their coupled axles answered the start from
// their maps, built with the tires' vertical spring alone, while in the run the tires' forces
// and torques reach the carriers and turn them (3 to 8 mrad about their own y axes), and the
// start dropped the axles' forces along the ground (60 N each way on MidSizeCarFrcCpl, whose
// moments the body carries). Now the coupled axles answer the start's last balances from their
// static solve under the tires' full loads, the run begins from that state, and every car is
// held to the same bound. Nor does any carrier move when the run begins: through the first
// 100 ms its angular rate stays below 1 mrad/s, its angular acceleration below 0.1 rad/s^2 and
// its acceleration below 0.1 m/s^2 (the coupled carriers turned at up to 37 mrad/s, with 3 to
// 21 rad/s^2 and 0.5 to 3.1 m/s^2 in the first cycle, the uncoupled ones stay within 0.17
// mrad/s, 0.022 rad/s^2 and 0.038 m/s^2).
TEST_P(CarAxleRestStart, TheWheelLoadsCarryTheCarFromTheFirstCycle)
{
    const tAxleCar &c = GetParam();
    ASSERT_TRUE(startAtRest(c.vehicle)) << firstReport();
    const tDataSetMass d = dataSet(c.vehicle);
    const double mg = d.m * G;
    EXPECT_NEAR(loadSum() / mg, 1.0, 5e-4);
    const double front = mg * (d.x - d.xR) / (d.xF - d.xR);
    EXPECT_NEAR((Car.Wheel[0].Fz + Car.Wheel[1].Fz) / front, 1.0, 1.5e-3);
    const std::string v = c.vehicle;
    double last[4], step = 0, dev = 0, omega = 0, alpha = 0, acc = 0;
    for (int w = 0; w < 4; w++) last[w] = Car.Wheel[w].Fz;
    for (int k = 0; k < 100; k++) {
        ASSERT_TRUE(run(1)) << firstReport();
        dev = std::max(dev, std::fabs(loadSum() / mg - 1));
        for (int w = 0; w < 4; w++) {
            step = std::max(step, std::fabs(Car.Wheel[w].Fz - last[w]));
            last[w] = Car.Wheel[w].Fz;
            const tSuspMod &s = car.SuspMod[w];
            for (int i = 0; i < 3; i++) {
                omega = std::max(omega, std::fabs(s.C.omega_0[i]));
                alpha = std::max(alpha, std::fabs(s.C.alpha_0[i]));
                acc = std::max(acc, std::fabs(s.C.a_0[i]));
            }
        }
    }
    RecordProperty(v + ".LoadSwing", std::to_string(dev));
    RecordProperty(v + ".CarrierMotion", std::to_string(omega) + " rad/s " + std::to_string(alpha) +
                                             " rad/s^2 " + std::to_string(acc) + " m/s^2");
    EXPECT_LT(dev, 5e-4);
    EXPECT_LT(step, 2.0);
    EXPECT_LT(omega, 1e-3);
    EXPECT_LT(alpha, 0.1);
    EXPECT_LT(acc, 0.1);
    Vhcl_Delete(0);
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

// Started at 25 m/s on the flat road, every car rolls on from the start as the air and its
// tires' rolling resistance let it: through the first 100 ms its speed stays within 0.01 m/s
// of 25 m/s less the deceleration of its drag (0.5 rho c_D A v^2 with c_D = 0.29, A = 2.2 m^2:
// 240 N) and of the rolling resistance (0.00702 of the wheel loads), and the wheel loads carry
// its weight less the air's lift (c_L = 0.30: 248 N, 1.7 % of m g) within 0.07 % at every
// cycle, the bound the uncoupled cars meet there (0.030 to 0.065 %, the four-link cars the
// most; the speed within 0.0027 m/s). A start that ran its last cycle twice threw the coupled
// cars from 25 to 27.4 m/s in 8 ms, their side forces swinging by 3,500 N.
TEST_P(CarAxleRestStart, AtSpeedTheCarRollsOnFromTheStart)
{
    const tAxleCar &c = GetParam();
    constexpr double V0 = 25.0, Rho = 1.205, A = 2.2, CD = 0.29, CL = 0.30, Roll = 0.00702;
    ASSERT_TRUE(startAtRest(c.vehicle, {}, V0)) << firstReport();
    const double m = dataSetMass(c.vehicle), q = 0.5 * Rho * A * V0 * V0;
    const double carried = m * G - CL * q, decel = (CD * q + Roll * carried) / m;
    double vDev = 0, dev = std::fabs(loadSum() / carried - 1);
    for (int k = 0; k < 100; k++) {
        ASSERT_TRUE(run(1)) << firstReport();
        vDev = std::max(vDev, std::fabs(Car.Fr1.v[0] - (V0 - decel * SimCore.Time)));
        dev = std::max(dev, std::fabs(loadSum() / carried - 1));
    }
    RecordProperty(std::string(c.vehicle) + ".AtSpeed",
                   std::to_string(vDev) + " m/s, loads " + std::to_string(dev));
    EXPECT_LT(vDev, 0.01);
    EXPECT_LT(dev, 7e-4);
    Vhcl_Delete(0);
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

// At rest on the flat road for 1 s, at cycles of 0.5, 1 and 2 ms, the coupled cars' side forces
// and wheel loads settle: from 100 ms on no side force turns its change from cycle to cycle
// back by more than 1 N (the chatter), in the second half-second each stays within 5 N of its
// static value (its mean over the last 100 ms), left and right mirror each other (a symmetric
// car: the sum of an axle's side forces within 5 N of 0), and the wheel loads sum to m g
// within 0.5 % there. The coupled four-link's side forces flipped sign every cycle and
// grew from 290 N to 2500 N in 30 ms: the tire's side damper reached its carriers a cycle
// late, on a mode of a few kg at the contact patch.
TEST_P(CarAxleRestCoupled, AtRestTheCoupledCarsSideForcesSettle)
{
    const tAxleCar &c = GetParam();
    for (const double dt : {0.0005, 0.001, 0.002}) {
        SCOPED_TRACE(std::string(c.vehicle) + " at " + std::to_string(dt * 1000) + " ms");
        ASSERT_TRUE(startAtRestAt(c.vehicle, dt)) << firstReport();
        const double mg = dataSetMass(c.vehicle) * G;
        const int n = static_cast<int>(std::lround(1.0 / dt)), k100 = n / 10;
        std::vector<std::vector<double>> fy(4, std::vector<double>(n));
        double loadDev = 0;
        for (int k = 0; k < n; k++) {
            ASSERT_EQ(Vhcl_Calc(dt), 0) << firstReport();
            SimCore.Time += dt;
            for (int w = 0; w < 4; w++) fy[w][k] = car.SuspMod[w].TireCont[0].Frc_W[1];
            if (k >= n / 2) loadDev = std::max(loadDev, std::fabs(loadSum() / mg - 1));
        }
        EXPECT_LT(loadDev, 5e-3);
        double fyStatic[4] = {}, turn = 0, spread = 0;
        for (int w = 0; w < 4; w++) {
            for (int k = n - k100; k < n; k++) fyStatic[w] += fy[w][k] / k100;
            for (int k = k100 + 2; k < n; k++) {
                const double d1 = fy[w][k] - fy[w][k - 1], d0 = fy[w][k - 1] - fy[w][k - 2];
                if (d1 * d0 < 0) turn = std::max(turn, std::min(std::fabs(d1), std::fabs(d0)));
            }
            for (int k = n / 2; k < n; k++)
                spread = std::max(spread, std::fabs(fy[w][k] - fyStatic[w]));
        }
        RecordProperty(std::string(c.vehicle) + "." + std::to_string(dt) + ".SideForces",
                       std::to_string(fyStatic[c.w0]) + " " + std::to_string(spread) + " " +
                           std::to_string(turn));
        EXPECT_LT(turn, 1.0);
        EXPECT_LT(spread, 5.0);
        for (int a = 0; a < 4; a += 2) EXPECT_NEAR(fyStatic[a] + fyStatic[a + 1], 0, 5.0) << a;
        Vhcl_Delete(0);
    }
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

// Rolling at 25 m/s, 0.5 s straight, then a lane change (the steering wheel through one period
// of 0.5 rad sin^3 over 2 s, its rate smooth) and 0.5 s straight again: from 200 ms on no side
// force of the coupled cars turns its change from cycle to cycle back by more than 1 N, with
// the tires' lateral slopes taken into the axles' sub-steps. The same run on the explicit path
// (the slopes cleared after each cycle, so that the sub-steps take the side force of the cycle
// before) is named beside it, with the largest difference of a side force between the two. (A
// steering rate that jumps, as a plain sine's at its start does, rings the rack on both paths
// alike.)
TEST_P(CarAxleRestCoupled, RollingAndInALaneChangeTheSideForcesDoNotChatter)
{
    const unsigned steerBy = DrivMan.SteerBy;
    const tAxleCar &c = GetParam();
    double turnOf[2] = {}, peakOf[2] = {};
    std::vector<std::vector<double>> fyOf[2];
    for (int path = 0; path < 2; path++) { // 0 with the slopes, 1 explicit
        SCOPED_TRACE(std::string(c.vehicle) + (path == 0 ? " with the slopes" : " explicit"));
        ASSERT_TRUE(startAtRest(c.vehicle, {}, 25.0)) << firstReport();
        DrivMan.SteerBy = 1;
        const int n = 3000, k200 = 200;
        std::vector<std::vector<double>> fy(4, std::vector<double>(n));
        double slope = 0;
        for (int k = 0; k < n; k++) {
            const double t = SimCore.Time - 0.5, w = 2 * M_PI / 2.0;
            const bool turning = t > 0 && t < 2.0;
            const double s1 = std::sin(w * t);
            VehicleControl.Steering.Ang = turning ? 0.5 * s1 * s1 * s1 : 0.0;
            VehicleControl.Steering.AngVel = turning ? 1.5 * w * s1 * s1 * std::cos(w * t) : 0.0;
            ASSERT_TRUE(run(1)) << firstReport();
            for (int i = 0; i < 4; i++) {
                tTireIF &f = car.SuspMod[i].Tire[0]->IF;
                fy[i][k] = car.SuspMod[i].TireCont[0].Frc_W[1];
                if (i >= c.w0 && i < c.w0 + 2) slope = std::min(slope, f.dFy_dvy);
                if (path == 1) f.dFy_dvy = f.dFy_dy = 0;
            }
        }
        EXPECT_GT(Car.Fr1.v[0], 20.0);
        // The coupled axle's tires give their slopes (some 60 kN/rad over 25 m/s, a relaxation
        // share of about a fifth): a few hundred N s/m.
        EXPECT_LT(slope, -100.0);
        double turn = 0, peak = 0;
        for (int w = 0; w < 4; w++)
            for (int k = k200 + 2; k < n; k++) {
                const double d1 = fy[w][k] - fy[w][k - 1], d0 = fy[w][k - 1] - fy[w][k - 2];
                if (d1 * d0 < 0) turn = std::max(turn, std::min(std::fabs(d1), std::fabs(d0)));
                peak = std::max(peak, std::fabs(fy[w][k]));
            }
        fyOf[path] = fy;
        turnOf[path] = turn;
        peakOf[path] = peak;
        EXPECT_GT(peak, 1000.0) << "the lane change loads the tires sideways";
        Vhcl_Delete(0);
    }
    double apart = 0;
    for (int w = 0; w < 4; w++)
        for (size_t k = 200; k < fyOf[0][w].size(); k++)
            apart = std::max(apart, std::fabs(fyOf[0][w][k] - fyOf[1][w][k]));
    RecordProperty(std::string(c.vehicle) + ".LaneChangeTurn",
                   "with the slopes " + std::to_string(turnOf[0]) + " N, explicit " +
                       std::to_string(turnOf[1]) + " N; peak side force " +
                       std::to_string(peakOf[0]) + " N, the paths apart by " +
                       std::to_string(apart) + " N");
    EXPECT_LT(turnOf[0], 1.0);
    DrivMan.SteerBy = steerBy;
    VehicleControl.Steering = tVehicleControl{}.Steering;
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

// The body of a coupled car gives up the axle's own bodies beyond its carriers: a body lighter
// than them would be no body, and the car is refused, naming the key and the mass left (a body
// of 10 kg against the 11.7 kg of the McPherson axle's links, rack and bar beyond its carriers).
TEST_F(CarAxleRestTest, ABodyLighterThanTheCoupledAxlesOwnBodiesIsRefused)
{
    EXPECT_FALSE(
        startAtRest("MidSizeCarMcPhersonFrcCpl", {{"Body.mass", "10"}, {"Body.I", "3 10 10"}}));
    std::string r;
    for (const std::string &e : Reports)
        if (e.find("axles coupled by forces") != std::string::npos) r = e;
    EXPECT_NE(r.find("the body without their own bodies keeps -1.7 kg"), std::string::npos)
        << firstReport();
    EXPECT_NE(r.find("key 'Body.mass'"), std::string::npos) << r;
    Vhcl_Delete(0);
    Reports.clear();
}

// The coupled axles solved statically every cycle ("CalcMode = Stat") hold the car where their
// tires carry it, as the dynamic ones do (the McPherson's solve stopped the run within 1 ms: in
// the run the springs and tires it solved for were the vehicle's forces of the cycle before,
// which hold the wheel at no length; its bodies stood in Fr0 while the body moved on), from
// the start's balance on (MidSizeCarFrcCpl's rear wheels, -1 deg of camber, ran 35 N a wheel
// off it while the start left the tires' side and camber forces out).
TEST_P(CarAxleRestCoupled, CoupledAxlesSolvedStaticallyHoldTheCar)
{
    const fs::path proj = editedProject("stat", {{"MidSizeCarMcPhersonFrcCpl", "CalcMode = Dyn", "CalcMode = Stat"},
                                                 {"MidSizeCarDoubleWishboneFrcCpl", "CalcMode = Dyn", "CalcMode = Stat"},
                                                 {"MidSizeCarFourLinkFrcCpl", "CalcMode = Dyn", "CalcMode = Stat"}});
    const std::string projStr = proj.string();
    SimCore.ProjectDir = const_cast<char *>(projStr.c_str());
    const tAxleCar &c = GetParam();
    ASSERT_TRUE(startAtRest(c.vehicle)) << firstReport();
    EXPECT_NEAR(loadSum() / (dataSetMass(c.vehicle) * G), 1.0, 5e-4);
    double lo = 1e9, hi = -1e9;
    for (int k = 0; k < 100; k++) {
        ASSERT_TRUE(run(1)) << firstReport();
        lo = std::min(lo, car.SuspMod[c.w0].q0);
        hi = std::max(hi, car.SuspMod[c.w0].q0);
    }
    EXPECT_LT(hi - lo, 1e-4);
    Vhcl_Delete(0);
    fs::remove_all(proj);
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

// With the dampers at 0, at rest for 5 s: the axle's wheels keep their travel within 1 mm and the
// total energy of car and axle stays within 0.1 %. (The wheels of the cars driven by their
// compressions hopped at 11.7 to 13.3 Hz, growing 2.6 to 7.2 times a second.)
TEST_P(CarAxleRestUncoupled, UndampedAtRestNothingHopsAndTheEnergyStays)
{
    const tAxleCar &c = GetParam();
    ASSERT_TRUE(startAtRest(c.vehicle, noDampers())) << firstReport();
    tEnergy e;
    e.start(c.axle);
    const double E0 = e.total();
    double lo[2] = {1e9, 1e9}, hi[2] = {-1e9, -1e9}, drift = 0;
    for (int k = 0; k < 5000; k++) {
        ASSERT_TRUE(run(1)) << firstReport();
        e.sample(false);
        drift = std::max(drift, std::fabs(e.total() - E0));
        for (int s = 0; s < 2; s++) {
            const double tz = car.SuspMod[c.w0 + s].q0;
            lo[s] = std::min(lo[s], tz);
            hi[s] = std::max(hi[s], tz);
        }
    }
    RecordProperty(std::string(c.vehicle) + ".EnergyDrift", std::to_string(drift));
    for (int s = 0; s < 2; s++) EXPECT_LT(hi[s] - lo[s], 1e-3) << s;
    EXPECT_LT(drift, 1e-3 * E0) << E0;
    Vhcl_Delete(0);
    EXPECT_TRUE(Reports.empty()) << firstReport();
}


// The damping ratio of the hop of the axle's wheels (slots w0, w0 + 1), dropped together by
// 10 mm against the body from rest and let go: from the compression's rate at its first two
// extrema, half a period apart, as ln |A1 / A2| = pi zeta / sqrt(1 - zeta^2). NaN when no second
// extremum shows within 0.3 s.
double CarAxleRestTest::hopDampingRatio(int w0)
{
    for (int s = 0; s < 2; s++) car.SuspMod[w0 + s].q0 -= 0.01;
    std::vector<double> v;
    for (int k = 0; k < 300; k++) {
        if (!run(1)) return NAN;
        v.push_back(car.SuspMod[w0].q0p);
    }
    // The first extremum of the rate, then the next one of the other sign, half a period on.
    std::vector<double> ext;
    for (size_t k = 1; k + 1 < v.size() && ext.size() < 2; k++) {
        const bool max = v[k] >= v[k - 1] && v[k] > v[k + 1], min = v[k] <= v[k - 1] && v[k] < v[k + 1];
        if ((max || min) && (ext.empty() || (ext[0] > 0) != (v[k] > 0))) ext.push_back(v[k]);
    }
    if (ext.size() < 2) return NAN;
    const double d = std::log(std::fabs(ext[0] / ext[1]));
    return d / std::sqrt(M_PI * M_PI + d * d);
}

// A wheel of the axle dropped 10 mm swings out as its dampers let it: the damping ratio of the
// hop within 5 % of that of the linear model, the same car whose axle is the linear kinematics
// of the axle's own slopes at rest (its travel, angles, element lengths over both of its
// inputs). The axle's own dynamics may add a little of its bushings' damping, none may take
// any (the hop was damped 420 N s/m less than its dampers gave). The four-link axle whose links
// are bushed at both ends (MidSizeCarFourLinkMod), its carriers in bushings of their own, is
// held within 7 %: with its wheels' 0.48 kgm^2 about x and z on its carriers its hop is damped
// 5.7 % less than the linear model's (4.3 % while the axle lacked them; with the carriers'
// bushings ten times as stiff the wheels' moments move it by 0.2 %).
TEST_P(CarAxleRestUncoupled, AWheelDroppedSwingsOutAsItsDampersLetIt)
{
    static const char *const Q[SuspKin_n] = {"tx", "ty", "tz", "rx", "ry", "rz",
                                             "lSpring", "lDamp", "lBuf", "lStabi"};
    // The McPherson struts' top mounts (3e5 N/m along the strut) in series with their dampers
    // take a quarter of the dampers' work at the hop's 11 Hz, as such mounts do: a rigid
    // linkage's model has no mount, so the mounts are made ten times as stiff here (three times
    // leave 1 % of it).
    const fs::path proj = editedProject("hop", {{"MidSizeCarMcPherson", "Vehicle.Bush2DampL.c_z = 3.0e5\n",
                                                "Vehicle.Bush2DampL.c_z = 3.0e6\n"},
                                               {"MidSizeCarMcPherson", "Vehicle.Bush2DampR.c_z = 3.0e5\n",
                                                "Vehicle.Bush2DampR.c_z = 3.0e6\n"}});
    const std::string projStr = proj.string();
    SimCore.ProjectDir = const_cast<char *>(projStr.c_str());
    const tAxleCar &c = GetParam();
    ASSERT_TRUE(startAtRest(c.vehicle)) << firstReport();
    ASSERT_TRUE(run(200)) << firstReport();
    // The left wheel's kinematics through its state at rest: value at q0 = 0, slope by q0,
    // slope by the second input (the rack's travel in front, the other wheel's travel behind).
    const tSuspMod &s = car.SuspMod[c.w0];
    const bool front = c.w0 == 0;
    const double *d2 = front ? s.dq2 : s.dq1;
    const double x2 = front ? s.qSteer : s.q1;
    std::vector<std::pair<std::string, std::string>> lin = {
        {"PowerTrain.Kind", "Dummy"}};
    const std::string P = front ? "SuspF.Kin.0." : "SuspR.Kin.0.";
    lin.push_back({P + "FName", ""});
    lin.push_back({P + "Kind", "Linear2D"});
    lin.push_back({P + "InputSide", "left"});
    for (int k = 0; k < SuspKin_n; k++) {
        char v[128];
        snprintf(v, sizeof v, "%.10g %.10g %.10g", s.Kin_kin[k] - s.dq0[k] * s.q0 - d2[k] * x2,
                 s.dq0[k], d2[k]);
        lin.push_back({P + "L." + Q[k], v});
    }
    const double zMBS = hopDampingRatio(c.w0);
    Vhcl_Delete(0);
    ASSERT_TRUE(startAtRest(c.vehicle, lin)) << firstReport();
    ASSERT_TRUE(run(200)) << firstReport();
    const double zLin = hopDampingRatio(c.w0);
    RecordProperty(std::string(c.vehicle) + ".HopDamping",
                   std::to_string(zMBS) + " against " + std::to_string(zLin));
    EXPECT_GT(zLin, 0.1); // the dampers damp the hop
    const double bound = std::string(c.vehicle) == "MidSizeCarFourLinkMod" ? 0.07 : 0.05;
    EXPECT_NEAR(zMBS / zLin, 1.0, bound) << zMBS << " " << zLin;
    Vhcl_Delete(0);
    fs::remove_all(proj);
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

// The car's toe, steering angle and camber of a wheel on a multibody axle are the carrier's own
// angles of its kinematics, the frame Tr2Fr1 = Rz(rz) Rx(rx) Ry(ry): rz = atan2(-R_xy, R_yy),
// rx = asin(R_zy), by hand from that frame with the wheel moved 30 mm into the body and, on the
// front axles, the rack moved by 8 mm. (They were the yaw and roll of Tr2Fr1 as Rz Ry Rx, which
// mix the carrier's pitch into them: the difference is taken to show.)
TEST_P(CarAxleRestAll, ToeSteerAndCamberAreTheCarriersOwnAngles)
{
    const unsigned steerBy = DrivMan.SteerBy;
    const tAxleCar &c = GetParam();
    ASSERT_TRUE(startAtRest(c.vehicle)) << firstReport();
    DrivMan.SteerBy = 1;
    VehicleControl.Steering.Ang = c.w0 == 0 ? 0.9 : 0.0; // 8 mm of rack travel
    ASSERT_TRUE(run(20)) << firstReport();
    car.SuspMod[c.w0].q0 += 0.03;
    car.SuspMod[c.w0 + 1].q0 += 0.03;
    ASSERT_TRUE(run(1)) << firstReport();
    double mixed = 0;
    for (int w = c.w0; w < c.w0 + 2; w++) {
        const double(&R)[3][3] = car.SuspMod[w].Tr2Fr1;
        const double rz = std::atan2(-R[0][1], R[1][1]), rx = std::asin(R[2][1]);
        const double sign = w % 2 == 0 ? -1 : 1; // the left wheel's negated
        EXPECT_NEAR(Car.C[w].Toe, sign * rz, 1e-12) << w;
        EXPECT_NEAR(Car.C[w].SteerAngle, rz, 1e-12) << w;
        EXPECT_NEAR(Car.Wheel[w].Camber, sign * rx, 1e-12) << w;
        mixed = std::max(mixed, std::fabs(std::atan2(R[1][0], R[0][0]) - rz));
    }
    EXPECT_GT(mixed, 1e-7);
    if (c.w0 == 0) {
        EXPECT_GT(std::fabs(car.SuspMod[0].qSteer), 0.005);
    }
    Vhcl_Delete(0);
    DrivMan.SteerBy = steerBy;
    VehicleControl.Steering = tVehicleControl{}.Steering;
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

// The wheel bodies of a multibody axle's record (those its equations carry on its carriers), by
// the axle's kind: the record type of each kind an example car's axle has.
template <class tRec>
const tBdy *recordWheel(const void *axle, int s)
{
    return &static_cast<const tRec *>(axle)->Side[s].Wheel;
}
struct tAxleKind {
    const char *vehicle, *kind;
    const tBdy *(*wheel)(const void *axle, int s);
};
const tAxleKind AxleKinds[] = {
    {"MidSizeCarMcPherson", "McPherson", recordWheel<tSuspMBS>},
    {"MidSizeCarMcPhersonSubframe", "McPhersonExtend", recordWheel<tSuspMcPhExt>},
    {"MidSizeCarDoubleWishbone", "DoubleWishbone", recordWheel<tSuspDW>},
    {"MidSizeCarDoubleWishboneSubframe", "DoubleWishboneExtend", recordWheel<tSuspDWExt>},
    {"MidSizeCarFourLink", "FourLink", recordWheel<tSuspFourLink>},
    {"MidSizeCarFourLinkSubframe", "FourLinkExtend", recordWheel<tSuspFourLinkExt>},
    {"MidSizeCarFourLinkMod", "FourLinkModExtend", recordWheel<tSuspFLMX>},
    {"MidSizeCarTwistBeam", "TwistBeam", recordWheel<tSuspTwistBeam>},
    {"MidSizeCarTwistBeamBushed", "TwistBeamExtend", recordWheel<tSuspTwistBeamExtend>},
    {"MidSizeCarMcPhersonFrcCpl", "McPherson_FrcCpl", recordWheel<tSuspMcPhFrcCpl>},
    {"MidSizeCarDoubleWishboneFrcCpl", "DoubleWishbone_FrcCpl", recordWheel<tSuspDWFrcCpl>},
    {"MidSizeCarFrcCpl", "FourLink_FrcCpl", recordWheel<tSuspFourLinkFrcCpl>},
};

// The information lines of the axles' carrier check ("... Please adapt the mass/inertia ...")
// logged while caught, without the two tabs the log gives every information line; the log's
// hook of the fixture called on.
std::vector<std::string> CarrierNotices;
int (*NoticeNext)(int, const char *, int) = nullptr;
int noticeHook(int errClass, const char *text, int kind)
{
    if (kind == LogKind_Info && text != nullptr && strstr(text, "Please adapt") != nullptr)
        CarrierNotices.push_back(text + strspn(text, "\t"));
    return NoticeNext != nullptr ? NoticeNext(errClass, text, kind) : 0;
}
struct tCatchNotices {
    tCatchNotices()
    {
        CarrierNotices.clear();
        NoticeNext = LogOutputHook;
        LogOutputHook = noticeHook;
    }
    ~tCatchNotices() { LogOutputHook = NoticeNext; }
};

// A wheel body of the data set vehicle: the mass and the three moments of "Wheel.<w>".
struct tDataSetWheel {
    double m, I[3];
};
tDataSetWheel dataSetWheel(const char *vehicle, const char *w)
{
    tInfo *f = InfoNew();
    const std::string path =
        std::string(VTX_SOURCE_DIR "/examples/Project/Data/Vehicle/") + vehicle;
    EXPECT_EQ(iRead2(nullptr, f, path.c_str(), "Vehicle"), 0) << path;
    tDataSetWheel d{};
    const std::string key = std::string("Wheel.") + w;
    d.m = iGetDbl(f, (key + ".mass").c_str());
    int rows = 0;
    EXPECT_EQ(iGetTableOpt(f, (key + ".I").c_str(), d.I, 3, 1, &rows), 0) << key;
    InfoDelete(f);
    return d;
}

// Every multibody axle of the example cars carries its data set's wheels whole on its carriers
// (18 kg, 0.48 0.85 0.48 kgm^2; its equations leave out the spin moment, which the wheel's spin
// equation takes): the car handed the axles its wheel record, which keeps only the spin moment,
// so that each axle's carrier with its wheel lacked the wheel's 0.48 kgm^2 about x and about z.
// And no carrier notice is logged: each data set's carrier is its axle's carrier with the
// links' shares (every car was told to adapt its carrier to the values it has).
TEST_P(CarAxleRestAll, TheAxleCarriesItsDataSetsWheelsAndNoCarrierNoticeIsDue)
{
    const tAxleCar &c = GetParam();
    const tAxleKind *k = nullptr;
    for (const tAxleKind &a : AxleKinds)
        if (std::string(a.vehicle) == c.vehicle) k = &a;
    ASSERT_NE(k, nullptr) << c.vehicle;
    {
        tCatchNotices notices;
        ASSERT_TRUE(startAtRest(c.vehicle)) << firstReport();
    }
    EXPECT_TRUE(CarrierNotices.empty()) << CarrierNotices.front();
    const tSuspKnC *axle = Car_Susp_Axle(c.w0 / 2);
    ASSERT_NE(axle, nullptr);
    ASSERT_EQ(axle->KinList.Count, 1);
    const tSuspKnC_ListEntry &e = axle->KinList.Entry[0];
    const tModelClassDesc *d = Model_Lookup(ModelClass_SuspKnC, k->kind);
    ASSERT_NE(d, nullptr) << k->kind;
    ASSERT_EQ(e.DescL.New, d->New) << "the axle is of the kind " << k->kind;
    for (int s = 0; s < 2; s++) {
        SCOPED_TRACE(s);
        const tDataSetWheel w = dataSetWheel(c.vehicle, c.w0 == 0 ? (s == 0 ? "fl" : "fr")
                                                                  : (s == 0 ? "rl" : "rr"));
        const tBdy *b = k->wheel(e.HandleL, s);
        EXPECT_EQ(b->mass, w.m);
        for (int i = 0; i < 3; i++) EXPECT_EQ(b->I[i][i], w.I[i]) << i;
        EXPECT_GT(w.I[0], 0.4);
    }
    Vhcl_Delete(0);
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

// The wheels' moments about x and z are the coupled axle's, once: with the data set's wheels
// 0.5 kgm^2 heavier about x and z, what the axle tells the vehicle it moves itself (OwnBodies:
// both wheels) gains 1.0 kgm^2 about x and about z, and the body that the coupled equations move
// (part A with the vehicle's carriers, less what the axle moves) keeps its inertia within
// 1e-3 kgm^2 (the wheels' frames turned by their static toe and camber). It gained 1.0 about
// each while the axle had none of the wheels' moments.
TEST_P(CarAxleRestCoupled, TheWheelsMomentsAreTheAxlesAndNotTheBodys)
{
    const tAxleCar &c = GetParam();
    std::vector<int> axles = {c.w0};
    if (c.w0 == 2) axles.insert(axles.begin(), 0); // MidSizeCarFrcCpl: both axles coupled
    tBdy body[2], own[2][2];
    for (int heavier = 0; heavier < 2; heavier++) {
        std::vector<std::pair<std::string, std::string>> keys;
        for (int a : axles)
            for (const char *w : a == 0 ? std::vector<const char *>{"fl", "fr"}
                                        : std::vector<const char *>{"rl", "rr"}) {
                const tDataSetWheel d = dataSetWheel(c.vehicle, w);
                char v[96]; // three doubles of 17 digits
                snprintf(v, sizeof v, "%.17g %.17g %.17g", d.I[0] + 0.5 * heavier, d.I[1],
                         d.I[2] + 0.5 * heavier);
                keys.push_back({std::string("Wheel.") + w + ".I", v});
            }
        ASSERT_TRUE(startAtRest(c.vehicle, keys)) << firstReport();
        body[heavier] = car.BdyAFrcCpl.Bdy;
        for (size_t n = 0; n < axles.size(); n++) {
            const tSuspKnC_CfgIF &cfg = car.SuspMod[axles[n]].KnCCfgIF;
            ASSERT_EQ(cfg.ForceCoupling, 1) << axles[n];
            own[heavier][n] = cfg.OwnBodies;
        }
        Vhcl_Delete(0);
    }
    double dBody = 0;
    for (int i = 0; i < 3; i++)
        dBody = std::max(dBody, std::fabs(body[1].I[i][i] - body[0].I[i][i]));
    RecordProperty(std::string(c.vehicle) + ".WheelMoments",
                   "axle +" + std::to_string(own[1][0].I[0][0] - own[0][0].I[0][0]) + " +" +
                       std::to_string(own[1][0].I[2][2] - own[0][0].I[2][2]) + ", body " +
                       std::to_string(dBody));
    for (size_t n = 0; n < axles.size(); n++) {
        SCOPED_TRACE(axles[n]);
        EXPECT_NEAR(own[1][n].I[0][0] - own[0][n].I[0][0], 1.0, 1e-3);
        EXPECT_NEAR(own[1][n].I[2][2] - own[0][n].I[2][2], 1.0, 1e-3);
        EXPECT_EQ(own[1][n].mass, own[0][n].mass);
    }
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_NEAR(body[1].I[i][j], body[0].I[i][j], 1e-3) << i << " " << j;
    EXPECT_EQ(body[1].mass, body[0].mass);
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

// A data set's carrier that is not its axle's carrier with the links' shares is told the one to
// take, once, for that side only: the McPherson car's front left carrier 2 kg light and the rear
// left one of MidSizeCarFrcCpl (its rear axle the four-link one coupled by forces) with the
// moments of MidSizeCar's carrier are advised the carriers the other data sets have (those of
// their right sides).
TEST_F(CarAxleRestTest, ACarrierThatDiffersFromTheAxlesIsToldTheOneToTake)
{
    const struct {
        const char *vehicle, *key, *value, *notice;
    } cases[] = {
        {"MidSizeCarMcPherson", "WheelCarrier.fl.mass", "25",
         "McPherson MBS Model: Please adapt the mass/inertia of the front left wheel carrier in "
         "the vehicle to: mass=27.00 Ixx=0.728 Iyy=0.505 Izz=0.506\n"},
        {"MidSizeCarFrcCpl", "WheelCarrier.rl.I", "0.30 0.25 0.30",
         "FourLink_FrcCpl MBS Model: Please adapt the mass/inertia of the rear left wheel carrier "
         "in the vehicle to: mass=21.81 Ixx=0.427 Iyy=0.346 Izz=0.466\n"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.vehicle);
        {
            tCatchNotices notices;
            ASSERT_TRUE(startAtRest(k.vehicle, {{k.key, k.value}})) << firstReport();
        }
        ASSERT_EQ(CarrierNotices.size(), 1u);
        EXPECT_EQ(CarrierNotices[0], k.notice);
        Vhcl_Delete(0);
    }
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

INSTANTIATE_TEST_SUITE_P(AxleCars, CarAxleRestAll, ::testing::ValuesIn(allCars()), carName);
INSTANTIATE_TEST_SUITE_P(AxleCars, CarAxleRestStart, ::testing::ValuesIn(startCars()), carName);
// A start solve that stops short of its tolerance: the real solve, then the first unknown (the
// body's height in the car's solves) moved by Shift [m] and the stall class Stall returned, as
// a solve that stalls does. With the wheels' travels held, a height shift works on the wheels
// through their springs (some 30 N/mm on a wheel of about 40 kg): near 1e4 m/s^2 per metre on
// the residual, so 1 um leaves some 1e-2, far above the 5e-4 the start accepts, and 10 nm some
// 1e-4, within. The tires' slip solves (their first unknown a wheel's slip speed) get the same
// shift.
double Shift = 0;
int Stall = M_REFAL_Converged;
int stallingSolver(int n, void (*fcn)(const double *, double *, void *), double *x, double *work,
                   int *perm, void *user, double tol)
{
    const int r = m_refal(n, fcn, x, work, perm, user, tol);
    if (Stall == M_REFAL_NoInverse) return Stall;
    x[0] += Shift;
    return r == 0 ? Stall : r;
}

struct tStallCase {
    const char *name;
    int stall;
    double shift;
    bool runs;
    const char *report; // what the failing start's error names
};
class CarStartStall : public CarAxleRestTest, public ::testing::WithParamInterface<tStallCase> {
  protected:
    void TearDown() override
    {
        car_StaticCond_SetSolver(nullptr);
        CarAxleRestTest::TearDown();
    }
};

TEST_P(CarStartStall, AStalledSolveRunsOnlyWithinTheBalance)
{
    const tStallCase &c = GetParam();
    Stall = c.stall;
    Shift = c.shift;
    car_StaticCond_SetSolver(stallingSolver);
    const bool ran = startAtRest("MidSizeCar");
    ASSERT_EQ(ran, c.runs) << firstReport();
    if (c.runs) {
        // The start holds its balance: the wheel loads carry the car.
        EXPECT_NEAR(loadSum() / (dataSetMass("MidSizeCar") * G), 1.0, 5e-4);
        EXPECT_TRUE(Reports.empty()) << firstReport();
        return;
    }
    const std::string r = firstReport();
    EXPECT_NE(r.find("Calculating vehicle equilibrium state"), std::string::npos) << r;
    EXPECT_NE(r.find(c.report), std::string::npos) << r;
    if (c.stall < 0) {
        // The residual reached at the shifted point, above the bound, and its share per unknown
        // of the car's seven (height, roll, pitch, four wheels).
        const size_t at = r.find("residual norm of ");
        ASSERT_NE(at, std::string::npos) << r;
        char *end = nullptr;
        const double res = std::strtod(r.c_str() + at + 17, &end);
        EXPECT_GT(res, 5e-4) << r;
        EXPECT_LT(res, 0.1) << r;
        const double per = std::strtod(end + 2, nullptr); // " (X per unknown)"
        EXPECT_NEAR(per * 7, res, 0.01 * res) << r;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Classes, CarStartStall,
    ::testing::Values(tStallCase{"Converged", M_REFAL_Converged, 0, true, ""},
                      tStallCase{"StalledWithin", M_REFAL_Res1e4, 1e-8, true, ""},
                      tStallCase{"StalledWithinClassOne", M_REFAL_Res1, 1e-8, true, ""},
                      tStallCase{"StalledAbove", M_REFAL_Res1e2, 1e-6, false,
                                 "failed: the solve stalled at a residual norm of "},
                      tStallCase{"NoInverse", M_REFAL_NoInverse, 0, false, "refal=1"}),
    [](const auto &info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(AxleCars, CarAxleRestUncoupled, ::testing::ValuesIn(Uncoupled), carName);
INSTANTIATE_TEST_SUITE_P(AxleCars, CarAxleRestCoupled, ::testing::ValuesIn(Coupled), carName);
} // namespace

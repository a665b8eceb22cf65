// The example trucks run by the program, every cycle stored: Truck6x4 on Truck6x4 (settled, off
// on both rear axles, the steering step, the stop), Truck6x4Flex with a stiff joint against it,
// Truck8x4 round the ring on TruckRing, Truck12x4 and Truck10x4 on theirs (settled, off on
// the tandem, the lane change, the stop, their flexible frames with a stiff joint against them),
// and a damaged truck's start. The figures are worked out
// by hand from the data sets.
#include "tests/app/BadInput_TestUtil.h"
#include "tests/app/ExampleRun_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr double Dt = 0.001;  // cycle time [s]
constexpr double G = 9.806;   // the vehicle's gravity [m/s^2]
constexpr double Deg = 0.017453292519943295;

// Truck6x4's masses by its data set: frame, cab and platform (both "Rigid": they ride on the
// frame, their mass is there once), wheel carriers and wheels (ten: twin tires on the four rear
// slots).
struct MassItem {
    const char *what;
    double mass; // [kg]
    int count;
};
constexpr MassItem Masses[] = {{"frame", 9900, 1},         {"cab", 1200, 1},
                               {"platform", 6000, 1},      {"front carrier", 200, 2},
                               {"rear carrier", 350, 4},   {"wheel", 110, 10}};

double totalMass()
{
    double m = 0;
    for (const MassItem &i : Masses) m += i.mass * i.count;
    return m;
}

// The static axle loads by the levers, the two rear axles carrying alike (their springs are
// alike): centre of mass x from the data set's items, the tandem's centre between x = 2.95 m
// and 1.60 m, the front axle at 6.85 m.
struct AxleLoads {
    double front, rear; // [N], rear: each of the two rear axles
};
AxleLoads axleLoads()
{
    const double xFront = 6.85, xR1 = 2.95, xR2 = 1.60;
    const double moment = 9900 * 4.30 + 1200 * 7.30 + 6000 * 2.60 + 2 * (200 + 110) * xFront +
                          2 * (350 + 2 * 110) * (xR1 + xR2);
    const double m = totalMass(), x = moment / m, xTandem = (xR1 + xR2) / 2;
    const double front = m * G * (x - xTandem) / (xFront - xTandem);
    return {front, (m * G - front) / 2};
}

// The wheel slots' load and force columns: a single tire in front, the tire and its twin on
// the four rear slots.
const char *const FrontSlots[] = {"FL", "FR"};
const char *const RearSlots[] = {"RL", "RR", "RL2", "RR2"};

const ExampleRun &truckRun()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-truck", "Truck6x4");
    return r;
}
using TruckRun = CleanExampleRunFixture<truckRun, 15000>;

double slotLoad(const ErgResult &res, const char *slot, size_t k, bool twin)
{
    const std::string pre = std::string("Vhcl.") + slot + ".";
    return res.stored(pre + "Fz")[k] + (twin ? res.stored(pre + "FzTwin")[k] : 0.0);
}

TEST_F(TruckRun, StandsSettledOnItsWheelsWithTheLoadsOfItsLevers)
{
    const double weight = totalMass() * G;
    EXPECT_DOUBLE_EQ(totalMass(), 20000);
    const AxleLoads hand = axleLoads();
    const auto &vz = col("Car.Fr1.vz"), &v = col("Vhcl.v");
    // Before the clutch first grips (0.1 s) the truck stands as the start left it.
    for (size_t k = 0; k <= 100; k++) {
        double sum = 0;
        for (const char *s : FrontSlots) sum += slotLoad(*res, s, k, false);
        for (const char *s : RearSlots) sum += slotLoad(*res, s, k, true);
        ASSERT_NEAR(sum, weight, 1e-3 * weight) << "t " << k * Dt;
        ASSERT_LT(std::fabs(vz[k]), 1e-3) << "t " << k * Dt;
        ASSERT_LT(v[k], 1e-3) << "t " << k * Dt;
    }
    const double front = slotLoad(*res, "FL", 0, false) + slotLoad(*res, "FR", 0, false);
    const double rear1 = slotLoad(*res, "RL", 0, true) + slotLoad(*res, "RR", 0, true);
    const double rear2 = slotLoad(*res, "RL2", 0, true) + slotLoad(*res, "RR2", 0, true);
    EXPECT_NEAR(front, hand.front, 5e-3 * hand.front);
    EXPECT_NEAR(rear1, hand.rear, 5e-3 * hand.rear);
    EXPECT_NEAR(rear2, hand.rear, 5e-3 * hand.rear);
    // A twin pair shares its slot's load evenly, and left and right carry alike.
    EXPECT_NEAR((*res)["Vhcl.RL.Fz"][0], (*res)["Vhcl.RL.FzTwin"][0], 1e-3 * hand.rear / 4);
    EXPECT_NEAR((*res)["Vhcl.RL2.Fz"][0], (*res)["Vhcl.RR2.Fz"][0], 1e-3 * hand.rear / 4);
}

// Driving off (speed control, clutch closed, throttle open, not yet steered): every rear wheel
// is driven with one and the same torque (inter-axle and axle differentials of even split),
// every rear tire pushes, the front ones are not driven, and the tires' forces accelerate the
// whole mass (Newton; at these speeds the air adds less than 1 %).
TEST_F(TruckRun, DrivesOffOnBothRearAxlesAndTheTiresAccelerateItsMass)
{
    const auto &gas = col("VC.Gas"), &clutch = col("VC.Clutch"), &v = col("Vhcl.v");
    const auto &lat = col("DM.Lat.ManIdx"), &ax = col("Car.ax");
    size_t driving = 0;
    double fxSum = 0, maSum = 0;
    for (size_t k = 0; k < v.size(); k++) {
        if (!(gas[k] > 0.3 && clutch[k] < 0.05 && v[k] > 1 && lat[k] < 0)) continue;
        driving++;
        const double trq = (*res)["Vhcl.RL.Trq_Drive"][k];
        ASSERT_GT(trq, 500) << "t " << k * Dt;
        double fx = 0;
        for (const char *s : RearSlots) {
            const std::string pre = std::string("Vhcl.") + s + ".";
            ASSERT_NEAR((*res)[pre + "Trq_Drive"][k], trq, 1e-3 * trq) << s << " t " << k * Dt;
            ASSERT_GT((*res)[pre + "Fx"][k], 0) << s << " t " << k * Dt;
            ASSERT_GT((*res)[pre + "FxTwin"][k], 0) << s << " t " << k * Dt;
            fx += (*res)[pre + "Fx"][k] + (*res)[pre + "FxTwin"][k];
        }
        for (const char *s : FrontSlots) fx += (*res)[std::string("Vhcl.") + s + ".Fx"][k];
        fxSum += fx;
        maSum += totalMass() * ax[k];
    }
    ASSERT_GT(driving, 1000u) << "cycles of driving off";
    EXPECT_NEAR(fxSum / maSum, 1, 0.05);
}

// The step of the steering wheel to +90 deg turns the truck to the left (positive yaw rate).
// Held, the turn is steady: the lateral acceleration is v times the yaw rate, and the yaw rate
// lies below the one of the front wheels' angle on the wheel base to the tandem's centre,
// v tan(delta) / l (a tandem's two axles resist the turn), but not far.
TEST_F(TruckRun, SteeringStepTurnsItToTheSideSteered)
{
    const auto &lat = col("DM.Lat.ManIdx"), &steer = col("Vhcl.Steer.Ang");
    const auto &yaw = col("Car.YawRate"), &vx = col("Car.vx"), &ay = col("Car.ay");
    const double l = 6.85 - (2.95 + 1.60) / 2, ratio = 114.2 / 5.71;
    size_t held = 0, settled = 0;
    for (size_t k = 0; k < yaw.size(); k++) {
        if (lat[k] != 1 || steer[k] < 89.9 * Deg) continue;
        ASSERT_GT(yaw[k], 0) << "t " << k * Dt;
        if (++held < 2000) continue; // 2 s into the held step: settled
        settled++;
        const double kinematic = vx[k] * std::tan(steer[k] / ratio) / l;
        ASSERT_GT(yaw[k], 0.75 * kinematic) << "t " << k * Dt;
        ASSERT_LT(yaw[k], kinematic) << "t " << k * Dt;
        ASSERT_NEAR(ay[k], vx[k] * yaw[k], 0.05 * vx[k] * yaw[k]) << "t " << k * Dt;
    }
    EXPECT_GT(settled, 2000u) << "cycles of the steady turn";
    // Straight before the step: no yaw.
    for (size_t k = 0; k < 3000; k++) ASSERT_LT(std::fabs(yaw[k]), 1e-3) << "t " << k * Dt;
}

// The braking maneuver takes it to rest, which ends the run well before its stop time.
TEST_F(TruckRun, EndsAtRestWhenItsManeuversAreDone)
{
    const auto &v = col("Vhcl.v"), &brake = col("VC.Brake"), &gas = col("VC.Gas");
    ASSERT_FALSE(v.empty());
    EXPECT_LT(v.back(), 0.02);
    EXPECT_GT(brake.back(), 0.3);
    EXPECT_EQ(gas.back(), 0);
    EXPECT_LT(time().back(), 60) << "the maneuvers end the run, not its stop time of 120 s";
    EXPECT_GT(*std::max_element(v.begin(), v.end()), 29 / 3.6) << "it reached the speed asked";
}

// ---- the flexible frame with a stiff joint ----

// Truck6x4's test run on Truck6x4Flex with its joint's stiffnesses times 1e4.
const ExampleRun &stiffFlexRun()
{
    static const ExampleRun r =
        runExampleEveryCycle("vtx-truckflex", "Truck6x4", [](const std::filesystem::path &p) {
            const std::filesystem::path tr = p / "Data" / "TestRun" / "Truck6x4";
            const std::filesystem::path vh = p / "Data" / "Vehicle" / "Truck6x4Flex";
            std::string t = slurpFile(tr), f = slurpFile(vh);
            const struct {
                std::string *text;
                std::string from, to;
            } edits[] = {{&t, "Vehicle = Truck6x4\n", "Vehicle = Truck6x4Flex\n"},
                         {&f, "Flex.JointFr1Fr1B.k.x = 1000\n", "Flex.JointFr1Fr1B.k.x = 1e7\n"},
                         {&f, "Flex.JointFr1Fr1B.k.y = 50000\n", "Flex.JointFr1Fr1B.k.y = 5e8\n"}};
            for (const auto &e : edits) {
                const size_t at = e.text->find(e.from);
                if (at == std::string::npos) return false;
                e.text->replace(at, e.from.size(), e.to);
            }
            std::ofstream(tr, std::ios::binary) << t;
            std::ofstream(vh, std::ios::binary) << f;
            return true;
        });
    return r;
}
using StiffFlexTruckRun = CleanExampleRunFixture<stiffFlexRun, 15000>;

// The frame's motion (Fr1, the front part of the flexible frame) against the rigid truck's,
// cycle by cycle over the whole run: its height and attitude to 1e-4 m and rad. Its place on the
// road follows the driver, whose feedback turns tiny differences into others of the path: along
// the road to 1e-4 m over the drive-off with its first gear changes (4 s), across it to 2 cm and
// in heading to 1e-3 rad over the whole run (45 m aside, 49 deg round). The speeds carry the
// stiff joint's fast vibration (about 150 Hz): they agree to 5e-3 m/s.
TEST_F(StiffFlexTruckRun, RunsAsTheRigidTruck)
{
    const ExampleRun &rigid = truckRun();
    ASSERT_TRUE(WIFEXITED(rigid.status) && WEXITSTATUS(rigid.status) == 0) << rigid.log;
    const size_t n = std::min(time().size(), rigid.result["Time"].size());
    ASSERT_GT(n, 15000u);
    const struct {
        const char *name;
        double tol;
        double until; // [s]
    } cases[] = {{"Car.Fr1.tz", 1e-4, 1e9}, {"Car.Fr1.rx", 1e-4, 1e9}, {"Car.Fr1.ry", 1e-4, 1e9},
                 {"Car.Fr1.tx", 1e-4, 4},   {"Car.Fr1.ty", 2e-2, 1e9}, {"Car.Fr1.rz", 1e-3, 1e9},
                 {"Car.Fr1.vx", 5e-3, 1e9}, {"Car.Fr1.vy", 5e-3, 1e9}, {"Car.Fr1.vz", 5e-3, 1e9}};
    for (const auto &c : cases) {
        const auto &flex = col(c.name), &ref = rigid.result[c.name];
        ASSERT_GE(ref.size(), n) << c.name;
        double worst = 0, range = 0;
        for (size_t k = 0; k < n && k * Dt <= c.until; k++) {
            worst = std::max(worst, std::fabs(flex[k] - ref[k]));
            range = std::max(range, std::fabs(ref[k]));
        }
        EXPECT_LT(worst, c.tol) << c.name;
        EXPECT_GT(range, 10 * c.tol) << c.name << " moves: the comparison says something";
    }
    // Both ran the same maneuvers to rest at the same time, to the cycle.
    EXPECT_NEAR(time().back(), rigid.result["Time"].back(), 2 * Dt);
}

// ---- the four-axle truck round the ring ----

const ExampleRun &ringRun()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-truckring", "TruckRing");
    return r;
}
using TruckRingRun = CleanExampleRunFixture<ringRun, 120000>;

// Truck8x4 by its data set: 30000 kg; the two front axles (x = 7.85 m, 6.05 m) carry alike, and
// so do the two rear ones (2.95 m, 1.60 m); the centre of mass from the items' moments.
TEST_F(TruckRingRun, StartsSettledWithTheLoadsOfItsLevers)
{
    const MassItem items[] = {{"frame", 13180, 1},       {"cab", 1300, 1},
                              {"tipper body", 12000, 1}, {"front carrier", 200, 4},
                              {"rear carrier", 350, 4},  {"wheel", 110, 12}};
    double m = 0;
    for (const MassItem &i : items) m += i.mass * i.count;
    ASSERT_DOUBLE_EQ(m, 30000);
    const double moment = 13180 * 5.00 + 1300 * 8.30 + 12000 * 3.40 + 2 * 310 * (7.85 + 6.05) +
                          2 * 570 * (2.95 + 1.60);
    const double xFront = (7.85 + 6.05) / 2, xRear = (2.95 + 1.60) / 2;
    const double front = m * G * (moment / m - xRear) / (xFront - xRear) / 2;
    const double rear = (m * G - 2 * front) / 2;
    const struct {
        const char *left, *right;
        bool twin;
        double hand;
    } axles[] = {{"FL", "FR", false, front},
                 {"FL2", "FR2", false, front},
                 {"RL", "RR", true, rear},
                 {"RL2", "RR2", true, rear}};
    double sum = 0;
    for (const auto &a : axles) {
        const double load = slotLoad(*res, a.left, 0, a.twin) + slotLoad(*res, a.right, 0, a.twin);
        EXPECT_NEAR(load, a.hand, 5e-3 * a.hand) << a.left;
        sum += load;
    }
    EXPECT_NEAR(sum, m * G, 1e-3 * m * G);
    // Started at its speed on the straight: no yaw, no lateral acceleration, the speed held.
    const auto &yaw = col("Car.YawRate"), &ay = col("Car.ay"), &v = col("Vhcl.v");
    for (size_t k = 0; k < 2000; k++) {
        ASSERT_LT(std::fabs(yaw[k]), 1e-3) << "t " << k * Dt;
        ASSERT_LT(std::fabs(ay[k]), 0.05) << "t " << k * Dt;
        ASSERT_NEAR(v[k], 40 / 3.6, 0.5) << "t " << k * Dt;
    }
}

// Round the ring the road sensor's point between the front wheels stays within 0.45 m of its
// lane's centre (1.75 m right of the reference line): the truck, 2.55 m wide, in its lane of
// 3.5 m. In the corners the second front axle turns 0.68 times as far as the first (the
// steering's ratio for it, both round the tandem's centre), and the turn is a steady one, the
// lateral acceleration v times the yaw rate. It goes once round and over the crossing again.
TEST_F(TruckRingRun, KeepsItsLaneRoundTheRingOnBothFrontAxles)
{
    const auto &dev = col("Car.Road.Route.DevDist"), &s = col("Car.Road.sRoad");
    const auto &fl = col("Vhcl.FL.rz"), &fl2 = col("Vhcl.FL2.rz"), &yaw = col("Car.YawRate");
    const auto &ay = col("Car.ay"), &v = col("Vhcl.v");
    constexpr double Toe = -0.0005; // each front wheel's toe at rest [rad]
    double worst = 0;
    size_t turning = 0, laps = 0;
    for (size_t k = 0; k < dev.size(); k++) {
        worst = std::max(worst, std::fabs(dev[k] + 1.75));
        if (k > 0 && s[k] < s[k - 1] - 1000) laps++;
        if (fl[k] - Toe < 0.06) continue;
        turning++;
        ASSERT_NEAR((fl2[k] - Toe) / (fl[k] - Toe), 0.68, 0.01) << "t " << k * Dt;
        ASSERT_NEAR(ay[k], v[k] * yaw[k], 0.1 * ay[k]) << "t " << k * Dt;
    }
    EXPECT_LT(worst, 0.45);
    EXPECT_GT(worst, 0.05) << "the corners move it off the centre, the law steers it back";
    EXPECT_GT(turning, 20000u) << "cycles in the corners";
    EXPECT_EQ(laps, 1u) << "once round, over the crossing again";
}

// ---- the five- and six-axle trucks ----

// Truck12x4 and Truck10x4 on their test runs, each rigid and, in the test run's place, on its
// flexible frame with the joint's stiffnesses times 1e4.
std::function<bool(const std::filesystem::path &)> stiffFlexOnRun(const std::string &truck)
{
    return [truck](const std::filesystem::path &p) {
        const std::string vh = "Data/Vehicle/" + truck + "Flex";
        return replaceInProjectFile("Data/TestRun/" + truck, "Vehicle = " + truck + "\n",
                                    "Vehicle = " + truck + "Flex\n")(p) &&
               replaceInProjectFile(vh, "Flex.JointFr1Fr1B.k.x = 1000\n",
                                    "Flex.JointFr1Fr1B.k.x = 1e7\n")(p) &&
               replaceInProjectFile(vh, "Flex.JointFr1Fr1B.k.y = 50000\n",
                                    "Flex.JointFr1Fr1B.k.y = 5e8\n")(p);
    };
}
const ExampleRun &truck12Run()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-truck12", "Truck12x4");
    return r;
}
const ExampleRun &truck10Run()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-truck10", "Truck10x4");
    return r;
}
const ExampleRun &stiffFlex12Run()
{
    static const ExampleRun r =
        runExampleEveryCycle("vtx-truck12f", "Truck12x4", stiffFlexOnRun("Truck12x4"));
    return r;
}
const ExampleRun &stiffFlex10Run()
{
    static const ExampleRun r =
        runExampleEveryCycle("vtx-truck10f", "Truck10x4", stiffFlexOnRun("Truck10x4"));
    return r;
}

// A truck by its data set: its masses, the x of its axles (front first) and bodies, and its
// runs. The front axles carry alike and the rear axles alike (their springs are alike and
// loaded alike at the design position), which the levers then determine.
struct MultiAxleTruck {
    const char *name;
    double total; // its mass as the data set's head states it [kg]
    std::vector<MassItem> masses;
    double xFrame, xCab, xPlf; // [m]
    double xF, xF2;            // the two front axles [m]
    std::vector<double> xRear; // the rear axles, RL/RR first [m]
    double steer;              // the steering wheel's angle held in the lane change [deg]
    const ExampleRun &(*rigid)();
    const ExampleRun &(*stiffFlex)();
};
void PrintTo(const MultiAxleTruck &t, std::ostream *os)
{
    *os << t.name;
}

const MultiAxleTruck MultiAxleTrucks[] = {
    {"Truck12x4",
     46000,
     {{"frame", 18900, 1},
      {"cab", 1300, 1},
      {"platform", 20000, 1},
      {"front carrier", 200, 4},
      {"rear carrier", 350, 8},
      {"wheel", 110, 20}},
     6.97,
     11.00,
     3.98,
     10.55,
     8.75,
     {5.65, 4.30, 2.95, 1.60},
     60,
     truck12Run,
     stiffFlex12Run},
    {"Truck10x4",
     38000,
     {{"frame", 17040, 1},
      {"cab", 1300, 1},
      {"platform", 15000, 1},
      {"front carrier", 200, 4},
      {"rear carrier", 350, 6},
      {"wheel", 110, 16}},
     6.20,
     9.65,
     3.30,
     9.20,
     7.40,
     {4.30, 2.95, 1.60},
     50,
     truck10Run,
     stiffFlex10Run},
};

const char *const RearSlotNames[4][2] = {
    {"RL", "RR"}, {"RL2", "RR2"}, {"RL3", "RR3"}, {"RL4", "RR4"}};

class MultiAxleTruckRun : public ::testing::TestWithParam<MultiAxleTruck> {
  protected:
    void SetUp() override
    {
        run = &GetParam().rigid();
        ASSERT_TRUE(WIFEXITED(run->status) && WEXITSTATUS(run->status) == 0) << run->log;
        res = &run->result;
        ASSERT_GT((*res)["Time"].size(), 15000u) << run->log;
        // A new user's run: no error, no warning.
        EXPECT_EQ(run->log.find("ERROR"), std::string::npos) << run->log;
        EXPECT_EQ(run->log.find("WARNING"), std::string::npos) << run->log;
    }
    const std::vector<double> &col(const std::string &name) const { return res->stored(name); }
    double mass() const
    {
        double m = 0;
        for (const MassItem &i : GetParam().masses) m += i.mass * i.count;
        return m;
    }
    const ExampleRun *run = nullptr;
    const ErgResult *res = nullptr;
};

// At rest before the clutch grips the wheel loads carry the weight, 9.806 times the data set's
// mass within 0.1 %; each front axle carries W (x - xR) / (xF - xR) / 2 by the levers about the
// rear axles' centre xR, each rear axle the rest shared alike (within 0.5 %).
TEST_P(MultiAxleTruckRun, StartsSettledWithTheLoadsOfItsLevers)
{
    const MultiAxleTruck &t = GetParam();
    const size_t nR = t.xRear.size();
    double moment = 0, xR = 0;
    for (const MassItem &i : t.masses) {
        const std::string what = i.what;
        if (what == "frame") moment += i.mass * t.xFrame;
        if (what == "cab") moment += i.mass * t.xCab;
        if (what == "platform") moment += i.mass * t.xPlf;
    }
    moment += 2 * (200 + 110) * (t.xF + t.xF2);
    for (double x : t.xRear) moment += 2 * (350 + 2 * 110) * x, xR += x / nR;
    const double m = mass(), W = m * G, x = moment / m;
    EXPECT_DOUBLE_EQ(m, t.total);
    const double front = W * (x - xR) / ((t.xF + t.xF2) / 2 - xR) / 2, rear = (W - 2 * front) / nR;
    const auto &vz = col("Car.Fr1.vz"), &v = col("Vhcl.v");
    for (size_t k = 0; k <= 100; k++) {
        double sum = 0;
        for (const char *s : {"FL", "FR", "FL2", "FR2"}) sum += slotLoad(*res, s, k, false);
        for (size_t a = 0; a < nR; a++)
            for (const char *s : RearSlotNames[a]) sum += slotLoad(*res, s, k, true);
        ASSERT_NEAR(sum, W, 1e-3 * W) << "t " << k * Dt;
        ASSERT_LT(std::fabs(vz[k]), 1e-3) << "t " << k * Dt;
        ASSERT_LT(v[k], 1e-3) << "t " << k * Dt;
    }
    EXPECT_NEAR(slotLoad(*res, "FL", 0, false) + slotLoad(*res, "FR", 0, false), front,
                5e-3 * front);
    EXPECT_NEAR(slotLoad(*res, "FL2", 0, false) + slotLoad(*res, "FR2", 0, false), front,
                5e-3 * front);
    for (size_t a = 0; a < nR; a++)
        EXPECT_NEAR(slotLoad(*res, RearSlotNames[a][0], 0, true) +
                        slotLoad(*res, RearSlotNames[a][1], 0, true),
                    rear, 5e-3 * rear)
            << RearSlotNames[a][0];
}

// Driving off (clutch closed, throttle open, not yet steered): the tandem's four wheels are
// driven with one torque (differentials of even split) and push; the axles behind it and the
// front axles are not driven; the tires' forces accelerate the whole mass (Newton, within 5 %).
TEST_P(MultiAxleTruckRun, DrivesOffOnItsTandemAndTheTiresAccelerateItsMass)
{
    const size_t nR = GetParam().xRear.size();
    const auto &gas = col("VC.Gas"), &clutch = col("VC.Clutch"), &v = col("Vhcl.v");
    const auto &lat = col("DM.Lat.ManIdx"), &ax = col("Car.ax");
    size_t driving = 0;
    double fxSum = 0, maSum = 0;
    for (size_t k = 0; k < v.size(); k++) {
        if (!(gas[k] > 0.3 && clutch[k] < 0.05 && v[k] > 1 && lat[k] < 0)) continue;
        driving++;
        const double trq = col("Vhcl.RL.Trq_Drive")[k];
        ASSERT_GT(trq, 500) << "t " << k * Dt;
        double fx = 0;
        for (size_t a = 0; a < nR; a++)
            for (const char *s : RearSlotNames[a]) {
                const std::string pre = std::string("Vhcl.") + s + ".";
                const double fxs = col(pre + "Fx")[k] + col(pre + "FxTwin")[k];
                if (a < 2) {
                    ASSERT_NEAR(col(pre + "Trq_Drive")[k], trq, 1e-3 * trq) << s;
                    ASSERT_GT(fxs, 0) << s << " t " << k * Dt;
                } else {
                    ASSERT_EQ(col(pre + "Trq_Drive")[k], 0.0) << s;
                    ASSERT_LT(fxs, 0.01 * trq) << s << " rolls, it does not push";
                }
                fx += fxs;
            }
        for (const char *s : {"FL", "FR", "FL2", "FR2"})
            fx += col(std::string("Vhcl.") + s + ".Fx")[k];
        fxSum += fx;
        maSum += mass() * ax[k];
    }
    ASSERT_GT(driving, 1000u) << "cycles of driving off";
    EXPECT_NEAR(fxSum / maSum, 1, 0.05);
}

// The lane change by the steering wheel: the truck first turns left (positive yaw rate), then
// right, and comes out one lane to the left (3 to 5 m) heading as it went in (within 0.01 rad).
// At the end of each held steer the yaw rate lies below the one of the front wheels' angle on
// the wheel base to the rear axles' centre, v tan(delta) / l (the trailing axles resist the
// turn), but above 0.4 of it.
TEST_P(MultiAxleTruckRun, ChangesLaneByTheSteeringWheel)
{
    const MultiAxleTruck &t = GetParam();
    double xR = 0;
    for (double x : t.xRear) xR += x / t.xRear.size();
    const double l = (t.xF + t.xF2) / 2 - xR, ratio = 114.2 / 5.71;
    const auto &lat = col("DM.Lat.ManIdx"), &steer = col("Vhcl.Steer.Ang");
    const auto &yaw = col("Car.YawRate"), &vx = col("Car.vx"), &y = col("Vhcl.Fr1.y");
    const auto &psi = col("Vhcl.Yaw");
    size_t start = 0, end = 0, left = 0, right = 0;
    for (size_t k = 1; k < lat.size(); k++) {
        if (lat[k] == 1 && lat[k - 1] != 1) start = k;
        if (lat[k] != 1 && lat[k - 1] == 1) end = k;
        // the last cycle of a held steer
        const double held = (t.steer - 0.1) * Deg;
        if (k + 1 < lat.size() && lat[k] == 1 && std::fabs(steer[k]) > held &&
            !(std::fabs(steer[k + 1]) > held)) {
            const double kinematic = vx[k] * std::tan(std::fabs(steer[k]) / ratio) / l;
            const double r = steer[k] > 0 ? yaw[k] : -yaw[k];
            EXPECT_LT(r, kinematic) << "t " << k * Dt;
            EXPECT_GT(r, 0.4 * kinematic) << "t " << k * Dt;
            (steer[k] > 0 ? left : right)++;
        }
    }
    ASSERT_GT(start, 0u);
    ASSERT_GT(end, start);
    EXPECT_EQ(left, 1u);
    EXPECT_EQ(right, 1u);
    for (size_t k = 0; k < start; k++) ASSERT_LT(std::fabs(yaw[k]), 1e-3) << "t " << k * Dt;
    EXPECT_LT(std::fabs(y[start]), 1e-3);
    EXPECT_GT(y[end] - y[start], 3.0);
    EXPECT_LT(y[end] - y[start], 5.0);
    EXPECT_LT(std::fabs(psi[end] - psi[start]), 0.01);
    // Straight on afterwards: the offset holds to 0.2 m to the stop.
    EXPECT_NEAR(y.back(), y[end], 0.2);
}

// The braking maneuver takes it to rest, which ends the run well before its stop time.
TEST_P(MultiAxleTruckRun, StopsWhenItsManeuversAreDone)
{
    const auto &v = col("Vhcl.v"), &brake = col("VC.Brake"), &gas = col("VC.Gas");
    ASSERT_FALSE(v.empty());
    EXPECT_LT(v.back(), 0.02);
    EXPECT_GT(brake.back(), 0.3);
    EXPECT_EQ(gas.back(), 0);
    EXPECT_LT((*res)["Time"].back(), 60) << "the maneuvers end the run, not its stop time";
    EXPECT_GT(*std::max_element(v.begin(), v.end()), 29 / 3.6) << "it reached the speed asked";
}

// The flexible frame with a joint 1e4 times stiffer runs as the rigid truck: the frame's (Fr1's)
// height and attitude cycle by cycle to 1e-4 m and rad, its place on the road to 1e-3 m over
// the 135 m and 4 m aside (the speed control and its gear changes turn tiny differences into
// others of the path), its speeds, which carry the stiff joint's fast vibration, to 1e-2 m/s;
// to rest at the same cycle.
TEST_P(MultiAxleTruckRun, FlexibleFrameWithAStiffJointRunsAsTheRigid)
{
    const ExampleRun &flex = GetParam().stiffFlex();
    ASSERT_TRUE(WIFEXITED(flex.status) && WEXITSTATUS(flex.status) == 0) << flex.log;
    EXPECT_EQ(flex.log.find("ERROR"), std::string::npos) << flex.log;
    const ErgResult &f = flex.result;
    const size_t n = std::min(f["Time"].size(), (*res)["Time"].size());
    ASSERT_GT(n, 15000u);
    const struct {
        const char *name;
        double tol;
    } cases[] = {{"Car.Fr1.tz", 1e-4}, {"Car.Fr1.rx", 1e-4}, {"Car.Fr1.ry", 1e-4},
                 {"Car.Fr1.rz", 1e-4}, {"Car.Fr1.tx", 1e-3}, {"Car.Fr1.ty", 1e-3},
                 {"Car.Fr1.vx", 1e-2}, {"Car.Fr1.vy", 1e-2}, {"Car.Fr1.vz", 1e-2}};
    for (const auto &c : cases) {
        const char *name = c.name;
        const auto &a = f[name], &b = col(name);
        ASSERT_GE(a.size(), n) << name;
        double worst = 0, range = 0;
        for (size_t k = 0; k < n; k++) {
            worst = std::max(worst, std::fabs(a[k] - b[k]));
            range = std::max(range, std::fabs(b[k]));
        }
        EXPECT_LT(worst, c.tol) << name;
        EXPECT_GT(range, 10 * c.tol) << name << " moves: the comparison says something";
    }
    EXPECT_NEAR(f["Time"].back(), (*res)["Time"].back(), 2 * Dt);
}

INSTANTIATE_TEST_SUITE_P(Trucks, MultiAxleTruckRun, ::testing::ValuesIn(MultiAxleTrucks),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- a damaged truck ----

// Truck6x4 with a damaged tire file or without a rear carrier: the start ends naming the key
// and file, and only that: the power train, built after the failed car, does not refuse the
// rear slots' wheel inertias, which the data set gives rightly.
class TruckBadInput : public BadInputTest {};

TEST_F(TruckBadInput, StartEndsNamingTheDamageAlone)
{
    const char *const Tire = "Tire/Truck_335_65R22_5_MF52", *const Truck = "Vehicle/Truck6x4";
    const std::vector<tCase> cases = {
        {"a coefficient of the tire missing",
         "Truck6x4",
         {{Tire, "Long.PDX3 = 0\n", ""}},
         1,
         {"No entry 'Long.PDX3', file '" + path(Tire) + "'",
          "Tire 0 'MF52': Initialization failed, file '" + path(Tire) + "'"}},
        {"the second rear axle's left carrier without mass",
         "Truck6x4",
         {{Truck, "WheelCarrier.rl2.mass = 350\n", "WheelCarrier.rl2.mass = 0\n"}},
         1,
         {"Vehicle: wheel carrier 'rl2' missing or without mass, key 'WheelCarrier.rl2.mass'"}},
    };
    for (const tCase &c : cases) {
        runCases({c}, {"-dstore", "-tstop", "0.5"});
        const std::string l = log();
        EXPECT_EQ(l.find("inertia Iyy"), std::string::npos) << c.what << "\n" << l;
        EXPECT_EQ(l.find("WARNING"), std::string::npos) << c.what << "\n" << l;
    }
}

// Truck12x4 without its last rear axle's left carrier, and Truck12x4Flex with the key that would
// mount its third and fourth rear axles on the front part, which its equations move with the
// rear part: the start ends naming the key.
TEST_F(TruckBadInput, SixAxleStartEndsNamingTheKey)
{
    const std::vector<tCase> cases = {
        {"the fourth rear axle's left carrier without mass",
         "Truck12x4",
         {{"Vehicle/Truck12x4", "WheelCarrier.rl4.mass = 350\n", ""}},
         1,
         {"Vehicle: wheel carrier 'rl4' missing or without mass, key 'WheelCarrier.rl4.mass'"}},
        {"the flexible six-axle truck with its third and fourth rear axles on the front part",
         "Truck12x4",
         {{"TestRun/Truck12x4", "Vehicle = Truck12x4\n", "Vehicle = Truck12x4Flex\n"},
          {"Vehicle/Truck12x4Flex", "VehicleModel.Kind = FlexBody\n",
           "VehicleModel.Kind = FlexBody\nCompat_FlexTruck_R3R4 = 1\n"}},
         1,
         {"Vehicle: key 'Compat_FlexTruck_R3R4' not possible with a flexible body of five or six "
          "axles (its equations move RL3 to RR4 with the rear part)"}},
    };
    runCases(cases, {"-dstore", "-tstop", "0.5"});
}

} // namespace

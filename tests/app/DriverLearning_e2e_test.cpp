// The example driver-adaption test run DriverLearn end to end: the program lets the driver model
// learn the example car MidSizeCar (manual gear box) from standstill, vehicle limits and then
// controller dynamics, on the example learning area LearningArea (the example's Straight made
// 100 km long and 10 km wide, with a route along it: the driver steers along test roads of his
// own). The learning passes its phases in order and ends regularly; what it learned is what the
// car and its tyres give (idle engine speed, top speed against a full-throttle speed-control run,
// a lateral limit below the tyres' friction) and what the run's description states; the driver
// results file holds it. The example DriverLearned holds that knowledge and drives the Ring with
// it, a run that learns the controller dynamics alone takes it, and the battery-electric variant
// MidSizeCarBEV learns without gear shifting, in speed bands.
#include "tests/app/ExampleDescription_TestUtil.h"
#include "tests/app/ExampleRun_TestUtil.h"
#include "tests/app/Project_TestUtil.h"
#include "tests/common/Child_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Columns = std::map<std::string, std::vector<double>>;

// The value text of key in an info file's text ("" when missing); a table's rows joined by
// newlines.
std::string keyValue(const std::string &text, const std::string &key)
{
    std::istringstream in(text);
    std::string out;
    bool table = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (table) {
            if (line.empty() || line[0] != '\t') break;
            out += line.substr(1) + "\n";
            continue;
        }
        if (line.rfind(key + " = ", 0) == 0) return line.substr(key.size() + 3);
        if (line == key + ":") table = true;
    }
    return out;
}

// The numbers of a text, line by line; a table's header (a line of '#') is none.
std::vector<double> numbers(const std::string &text)
{
    std::istringstream lines(text);
    std::vector<double> v;
    for (std::string line; std::getline(lines, line);) {
        if (line.find_first_not_of(" \t") != std::string::npos && line[line.find_first_not_of(" \t")] == '#')
            continue;
        std::istringstream in(line);
        for (double x; in >> x;) v.push_back(x);
    }
    return v;
}

// The masses of a vehicle data set: the whole car's mass and centre of mass from every body's
// mass and position, and the x of its front and rear axle.
struct CarMasses {
    double mass = 0, x = 0, z = 0, xFront = NAN, xRear = NAN;
};

CarMasses carMasses(const std::string &car)
{
    CarMasses c;
    std::istringstream in(car);
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find(".mass = ");
        if (at == std::string::npos || line[0] == '#') continue;
        const double m = std::atof(line.c_str() + at + 8);
        const std::vector<double> pos = numbers(keyValue(car, line.substr(0, at) + ".pos"));
        if (m <= 0 || pos.size() != 3) continue;
        c.mass += m;
        c.x += m * pos[0];
        c.z += m * pos[2];
    }
    if (c.mass > 0) c.x /= c.mass, c.z /= c.mass;
    const auto axleX = [&](const char *l, const char *r) {
        const std::vector<double> a = numbers(keyValue(car, std::string("Wheel.") + l + ".pos")),
                                  b = numbers(keyValue(car, std::string("Wheel.") + r + ".pos"));
        return a.size() == 3 && b.size() == 3 ? (a[0] + b[0]) / 2 : NAN;
    };
    c.xFront = axleX("fl", "fr");
    c.xRear = axleX("rl", "rr");
    return c;
}

// The number after text in a log ("" when the text is missing: NAN).
double loggedNumber(const std::string &log, const std::string &text)
{
    const size_t at = log.find(text);
    return at == std::string::npos ? NAN : std::atof(log.c_str() + at + text.size());
}

// The driver's keys of a results file's first result made the one knowledge entry `name` of a
// test run (without the information keys and the phase).
std::string knowledgeEntry(const std::string &results, const std::string &name)
{
    std::string knowl = "Driver.Knowl.N = 1\nDriver.Knowl.0.Name = " + name + "\n";
    std::istringstream in(results);
    const std::string pre = "DriverResult.0.";
    bool keep = false; // a table's rows go with their key
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind(pre, 0) == 0) {
            const std::string key = line.substr(pre.size());
            keep = key.rfind("Info.", 0) != 0 && key.rfind("Learn.Phase", 0) != 0;
            if (keep) knowl += "Driver.Knowl.0." + key + "\n";
        } else if (!line.empty() && line[0] == '\t') {
            if (keep) knowl += line + "\n";
        } else {
            keep = false;
        }
    }
    return knowl;
}

const char *TestRunHead = "#INFOFILE1.1 - Do not remove this line!\n"
                          "FileIdent = Vantorix-TestRun 14\n"
                          "Vehicle = MidSizeCar\n";

// The example learning run's text, its vehicle replaced by car.
std::string learningRun(const fs::path &project, const std::string &car)
{
    std::string tr = slurpFile(project / "Data" / "TestRun" / "DriverLearn");
    const size_t at = tr.find("\nVehicle = MidSizeCar\n");
    if (at == std::string::npos) return "";
    tr.replace(at + 11, 10, car);
    return tr;
}

// The phases of a run in the order entered (0, before learning starts, left out).
std::vector<int> phaseSequence(const std::vector<double> &phase)
{
    std::vector<int> seq;
    for (double p : phase)
        if (p != 0 && (seq.empty() || seq.back() != (int)p)) seq.push_back((int)p);
    return seq;
}

const char *OnTheArea = "Road.FName = LearningArea\n"
                        "Vehicle.StartPos.Type = Route\n"
                        "Vehicle.StartPos.ObjId = 27\n"
                        "Vehicle.StartPos = 1000 0\n"
                        "Vehicle.Routing.Type = Route\n"
                        "Vehicle.Routing.ObjId = 27\n";

struct ProgramRun {
    int status = -1;
    std::string log;
    Columns erg;
};

// The program on the test run `name` of the project (every cycle stored, into host dir `name`),
// within ms of wall time.
ProgramRun runProgram(const fs::path &dir, const std::string &name, int ms,
                      std::vector<std::string> options = {})
{
    ProgramRun run;
    const fs::path project = dir / "Project";
    options.insert(options.begin(), "-dstore");
    options.push_back(name);
    // A run killed at its time limit keeps its log and what it stored for the messages.
    runVantorixIn(dir, project, options, ms * (ChildCpuFactor > 1 ? 5 : 1), &run.status, name);
    run.log = exampleRunLog(dir, project, name);
    const auto ergs = resultFiles(project / "SimOutput" / name);
    if (ergs.size() == 1) run.erg = readErg(ergs[0]).col;
    return run;
}

bool succeeded(const ProgramRun &r) { return WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0; }

// One learning run for all tests: the project copy, the run, its results file.
class DriverLearningEndToEnd : public ::testing::Test {
  public:
    void SetUp() override
    {
        if (ChildCpuFactor > 1) GTEST_SKIP() << "the learning run is left to the release build";
    }
    // The learning run drives about twenty minutes of simulated time: some 20 s of wall time
    // here, but more than a quarter of an hour in the sanitizer build, where the learning
    // procedures are run by the driver library's own tests instead.
    static void SetUpTestSuite()
    {
        if (ChildCpuFactor > 1) return;
        Dir = copyExampleProject("vtx-learn");
        if (Dir.empty()) return;
        Car = carMasses(slurpFile(Dir / "Project" / "Data" / "Vehicle" / "MidSizeCar"));
        Learn = new ProgramRun(runProgram(Dir, "DriverLearn", 240000));
        Knowledge = slurpFile(Dir / "Project" / "SimOutput" / "DriverLearn" / "Driver" / "TestRun.basic");
    }
    static void TearDownTestSuite()
    {
        delete Learn;
        Learn = nullptr;
        if (!Dir.empty()) fs::remove_all(Dir);
    }
    static std::string learned(const std::string &key) { return keyValue(Knowledge, "DriverResult.0." + key); }

    static fs::path Dir;
    static CarMasses Car;
    static ProgramRun *Learn;
    static std::string Knowledge;
};

fs::path DriverLearningEndToEnd::Dir;
CarMasses DriverLearningEndToEnd::Car;
ProgramRun *DriverLearningEndToEnd::Learn = nullptr;
std::string DriverLearningEndToEnd::Knowledge;

TEST_F(DriverLearningEndToEnd, PassesThePhasesInOrderAndEndsRegularly)
{
    ASSERT_NE(Learn, nullptr) << "no project copy";
    ASSERT_TRUE(succeeded(*Learn)) << Learn->log;
    EXPECT_NE(Learn->log.find("Learning procedure successful finished"), std::string::npos) << Learn->log;
    EXPECT_EQ(Learn->log.find("knowledge not complete"), std::string::npos);
    EXPECT_EQ(Learn->log.find("leaves road"), std::string::npos);
    const auto &phase = Learn->erg["Driver.Adapt.Phase"];
    ASSERT_GT(phase.size(), 50000u);
    std::vector<int> seq = phaseSequence(phase);
    ASSERT_GE(seq.size(), 5u);
    // idle, its stand with the gas pedal's free play, the final idle check, then the top speed
    EXPECT_EQ(std::vector<int>(seq.begin(), seq.begin() + 4), (std::vector<int>{1, 35, 10, 30}));
    // the run ends in the final phase's (999) first cycle, which the results may or may not
    // store; the phase log and the results file hold it
    if (seq.back() == 999) seq.pop_back();
    EXPECT_EQ(seq.back(), 600) << "the preview tuning last";
    EXPECT_NE(Learn->log.find("'Final'"), std::string::npos);
    EXPECT_EQ(learned("Learn.Phase"), "999");
    // vehicle limits before controller dynamics: the phases of the one (below 500) all come
    // before those of the other, and every phase's entry is in the learning log
    const auto firstDyn = std::find_if(seq.begin(), seq.end(), [](int p) { return p >= 500; });
    ASSERT_NE(firstDyn, seq.end());
    EXPECT_TRUE(std::all_of(firstDyn, seq.end(), [](int p) { return p >= 500; }));
    EXPECT_NE(Learn->log.find("'Dyn time check'"), std::string::npos);
    // the preview times are adapted until four profiles in a row need no correction: more
    // rounds of accelerating and braking profiles than those two, at most 21
    const long rounds = std::count(seq.begin(), seq.end(), 310);
    EXPECT_GT(rounds, 2);
    EXPECT_LE(rounds, 21);
    EXPECT_NE(Learn->log.find("QORDrv_LongDynLearntPre: "), std::string::npos);
    // the learning log names each phase it enters
    for (const char *name : {"Idle_Stand_gpfp", "VMAX_Init", "VMAX_RT", "VMAX_BrakeFin", "G2nEng05",
                             "G2nEng05_BPKm01", "OLS_VConst_Init", "tyawpro_VConst", "CLS"})
        EXPECT_NE(Learn->log.find(std::string("): QORDrv_LPhase_") + name + "\n"), std::string::npos) << name;
    // and the first gear's power map after its full-throttle run, its rows of speeds and powers
    const size_t map = Learn->log.find("QORDrv_LPhase_VMAX_RT:  power map 1st gear -> CH_MaxInd=");
    ASSERT_NE(map, std::string::npos);
    EXPECT_NE(Learn->log.find("n_eng[rpm] = ", map), std::string::npos);
    EXPECT_NE(Learn->log.find("p_eng[kW]  = ", map), std::string::npos);
}

TEST_F(DriverLearningEndToEnd, LearnedLimitsAreTheCarsAndItsTyres)
{
    ASSERT_NE(Learn, nullptr);
    ASSERT_FALSE(Knowledge.empty()) << Learn->log;
    // the idle engine speed of the data set
    const std::string car = slurpFile(Dir / "Project" / "Data" / "Vehicle" / "MidSizeCar");
    const double nIdle = std::atof(keyValue(car, "PowerTrain.Engine.nIdle").c_str());
    ASSERT_GT(nIdle, 0);
    EXPECT_NEAR(std::atof(learned("Learn.nEngineIdle").c_str()), nIdle, 0.02 * nIdle);

    // the top speed a speed control at full throttle reaches on the same area
    std::ofstream(Dir / "Project" / "Data" / "TestRun" / "Full", std::ios::binary)
        << TestRunHead << OnTheArea
        << "TStop = 400\n"
           "DrivMan.Man.Start.Velocity = 30\n"
           "DrivMan.Man.Start.GearNo = 2\n"
           "Driver.DecShift.nEngine.Limits:\n\t1500 6000\n"
           "DrivMan.nMan = 1\n"
           "DrivMan.Man.0.nLongSteps = 1\n"
           "DrivMan.Man.0.nLatSteps = 1\n"
           "DrivMan.Man.0.LongStep.0.Dyn = VelControl 300 0 1 0 1\n"
           "DrivMan.Man.0.LatStep.0.SteerMode = Angle\n"
           "DrivMan.Man.0.LatStep.0.Dyn = Step 0 0 0 abs\n"
           "DStore.Quantities.normal:\n\tTime\n\tVhcl.v\n";
    ProgramRun full = runProgram(Dir, "Full", 120000);
    ASSERT_TRUE(succeeded(full)) << full.log;
    const auto &v = full.erg["Vhcl.v"];
    ASSERT_GT(v.size(), 30000u);
    const double vTop = *std::max_element(v.begin(), v.end()) * 3.6;
    // settled by 400 s: less than 0.2 % gained in the last 50 s
    EXPECT_LT(vTop - v[v.size() - 5000] * 3.6, 0.002 * vTop);
    EXPECT_NEAR(std::atof(learned("Long.vMax").c_str()), vTop, 0.03 * vTop);

    // the lateral limit of every gear below the tyres' friction: the Magic Formula's peak
    // friction mu = PDY1 + PDY2 dfz is highest at no load (dfz = -1)
    const std::string tir = slurpFile(Dir / "Project" / "Data" / "Tire" / "MidSizeCar_MF61");
    const auto coef = [&](const char *name) {
        const size_t at = tir.find(std::string("\n") + name + " ");
        return at == std::string::npos ? NAN : std::atof(tir.c_str() + tir.find('=', at) + 1);
    };
    const double muMax = coef("Lat.PDY1") - coef("Lat.PDY2");
    ASSERT_GT(muMax, 0.5);
    const std::vector<double> ay = numbers(learned("Learn.ayMax"));
    ASSERT_EQ(ay.size(), 6u) << "six forward gears";
    for (size_t g = 0; g < ay.size(); g++) {
        EXPECT_LT(ay[g], muMax * 9.81) << "gear " << g + 1;
        EXPECT_GT(ay[g], 0.5 * muMax * 9.81) << "gear " << g + 1 << ": near the limit";
    }
}

// The height of the centre of gravity from the load transfer while accelerating in the low
// gears: the whole car's, from the masses of the data set (body, wheel carriers, wheels).
TEST_F(DriverLearningEndToEnd, LearnedCentreOfGravityHeightIsTheCars)
{
    ASSERT_NE(Learn, nullptr);
    ASSERT_FALSE(Knowledge.empty()) << Learn->log;
    ASSERT_GT(Car.mass, 1000);
    ASSERT_GT(Car.z, 0.3);
    EXPECT_NEAR(std::atof(learned("Vhcl.hCOG").c_str()), Car.z, 0.1 * Car.z);
    EXPECT_EQ(learned("Vhcl.DrivelineKind"), "1") << "rear-wheel drive";
    // the power train's largest slips it was learned from, in percent: the driven rear wheels
    // slip under full throttle, the free front ones far less
    const std::vector<double> slip = numbers(learned("Info.PTSlipMax"));
    ASSERT_EQ(slip.size(), 4u) << learned("Info.PTSlipMax");
    EXPECT_GT(std::min(slip[2], slip[3]), 0.5);
    EXPECT_LT(std::max(std::fabs(slip[0]), std::fabs(slip[1])), 0.5 * std::min(slip[2], slip[3]));
    // and what the yaw response time was identified from: the steering step's yaw-acceleration
    // peak and its wheel angle (deg)
    EXPECT_GT(std::atof(learned("Info.tYawPro.YawAcc").c_str()), 1);
    EXPECT_GT(std::atof(learned("Info.tYawPro.StWhlA").c_str()), 1);
    // the load transfer needs where the centre of mass lies between the axles: the driver has
    // it from the vehicle, as the data set's wheel positions give it
    EXPECT_NEAR(loggedNumber(Learn->log, "Distance CoG - front axle:"), Car.xFront - Car.x, 1e-3);
    EXPECT_NEAR(loggedNumber(Learn->log, "Distance CoG - rear axle:"), Car.x - Car.xRear, 1e-3);
}

TEST_F(DriverLearningEndToEnd, ResultsFileHoldsWhatWasLearned)
{
    ASSERT_NE(Learn, nullptr);
    ASSERT_FALSE(Knowledge.empty()) << Learn->log;
    for (const char *key : {"Learn.Phase", "Learn.nEngineIdle", "Learn.vnEng05", "Learn.ayMax",
                            "Long.vMax", "Long.tPreviewAcc", "Lat.tPreview", "Lat.tYawPro"})
        EXPECT_FALSE(learned(key).empty()) << key;
    EXPECT_EQ(learned("Learn.Phase"), "999");
    // the accelerations by speed: speed rising, driving and braking of the right sign
    const std::vector<double> acc = numbers(learned("Vhcl.Acc"));
    ASSERT_GE(acc.size(), 20u);
    ASSERT_EQ(acc.size() % 4, 0u);
    for (size_t i = 0; i < acc.size(); i += 4) {
        if (i > 0) {
            EXPECT_GT(acc[i], acc[i - 4]);
        }
        EXPECT_GT(acc[i + 1], 0) << acc[i] << " km/h";
        EXPECT_LT(acc[i + 2], 0) << acc[i] << " km/h";
    }
}

// The figures the example's description states are those learned: the end of the learning, the
// idle engine speed, the top speed, the centre of gravity's height, and the lateral limit by
// speed, over all speeds and at its ends.
TEST_F(DriverLearningEndToEnd, DescriptionStatesWhatWasLearned)
{
    ASSERT_NE(Learn, nullptr);
    ASSERT_FALSE(Knowledge.empty()) << Learn->log;
    const std::string d = exampleDescription("DriverLearn");
    const auto &t = Learn->erg["Time"];
    ASSERT_FALSE(t.empty());
    EXPECT_FIGURE(t.back(), d, "its last phase, at # s");
    EXPECT_FIGURE_WITHIN(std::atof(learned("Learn.nEngineIdle").c_str()), d, "idle engine speed of # rpm", 1);
    EXPECT_FIGURE_WITHIN(std::atof(learned("Long.vMax").c_str()), d, "top speed of # km/h", 0.5);
    EXPECT_FIGURE_WITHIN(std::atof(learned("Vhcl.hCOG").c_str()), d, "centre of gravity # m high", 0.005);
    // the lateral limit of each 10 km/h band of the accelerations by speed
    const std::vector<double> acc = numbers(learned("Vhcl.Acc"));
    ASSERT_GE(acc.size(), 80u);
    double lo = HUGE_VAL, hi = -HUGE_VAL, at70 = NAN, at160 = NAN;
    for (size_t i = 0; i + 3 < acc.size(); i += 4) {
        lo = std::min(lo, acc[i + 3]), hi = std::max(hi, acc[i + 3]);
        if (acc[i] == 70) at70 = acc[i + 3];
        if (acc[i] == 160) at160 = acc[i + 3];
    }
    EXPECT_FIGURE_WITHIN(acc[0], d, "over the speeds from # to ~ km/h", 0.01);
    EXPECT_FIGURE_WITHIN(acc[acc.size() - 4], d, "over the speeds from ~ to # km/h", 0.01);
    EXPECT_FIGURE_WITHIN(lo, d, "lateral limit from # to ~ m/s^2", 0.02);
    EXPECT_FIGURE_WITHIN(hi, d, "lateral limit from ~ to # m/s^2", 0.02);
    EXPECT_FIGURE_WITHIN(at70, d, "(# at 70 km/h", 0.02);
    EXPECT_FIGURE_WITHIN(at160, d, "# at 160 km/h)", 0.02);
    // every band's limit near the car's own in the gear it learned that speed in: the per-gear
    // limits were learned on other ramps than the bands', the car's grip the same
    const std::vector<double> ay = numbers(learned("Learn.ayMax"));
    ASSERT_FALSE(ay.empty());
    EXPECT_NEAR(lo, *std::min_element(ay.begin(), ay.end()), 0.1);
    EXPECT_NEAR(hi, *std::max_element(ay.begin(), ay.end()), 0.1);
}

// The example DriverLearned holds the knowledge this learning gives: each of its keys the value
// learned here, numbers and table entries within 2 % (0.02 of a value near 0); the date aside.
TEST_F(DriverLearningEndToEnd, ExampleKnowledgeIsWhatTheLearningGives)
{
    ASSERT_NE(Learn, nullptr);
    ASSERT_FALSE(Knowledge.empty()) << Learn->log;
    const std::string example = slurpFile(Dir / "Project" / "Data" / "TestRun" / "DriverLearned");
    const std::string fresh = knowledgeEntry(Knowledge, "Learned");
    std::vector<std::string> keys;
    std::istringstream in(fresh);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Driver.Knowl.0.", 0) != 0) continue;
        const size_t end = line.find_first_of(" :");
        keys.push_back(line.substr(0, end));
    }
    // the same keys in both
    std::vector<std::string> held;
    std::istringstream ex(example);
    for (std::string line; std::getline(ex, line);)
        if (line.rfind("Driver.Knowl.0.", 0) == 0) held.push_back(line.substr(0, line.find_first_of(" :")));
    std::sort(keys.begin(), keys.end());
    std::sort(held.begin(), held.end());
    EXPECT_EQ(held, keys);
    for (const std::string &key : keys) {
        if (key == "Driver.Knowl.0.VehicleLimits.Date" || key == "Driver.Knowl.0.Name") {
            EXPECT_FALSE(keyValue(example, key).empty()) << key;
            continue;
        }
        const std::vector<double> a = numbers(keyValue(example, key)), b = numbers(keyValue(fresh, key));
        ASSERT_EQ(a.size(), b.size()) << key;
        for (size_t i = 0; i < a.size(); i++)
            EXPECT_NEAR(a[i], b[i], std::max(0.02, 0.02 * std::fabs(b[i]))) << key << " [" << i << "]";
    }
}

// The example DriverLearned drives the Ring with the knowledge: its parameter log shows the
// learned values (the top speed, the idle engine speed, the engine speeds of each gear), the car
// keeps its lane, and in the bends his lateral acceleration is the learned limit at that speed
// times the test run's factor, plus what the banking gives (g times its slope) where he drives
// at that limit: the peak of the lap, which the description states.
TEST_F(DriverLearningEndToEnd, ExampleDrivesTheRingWithTheKnowledge)
{
    ASSERT_NE(Learn, nullptr);
    ASSERT_FALSE(Knowledge.empty()) << Learn->log;
    ProgramRun later = runProgram(Dir, "DriverLearned", 120000, {"-kv", "Driver.Debug", "1"});
    ASSERT_TRUE(succeeded(later)) << later.log;
    EXPECT_EQ(later.log.find("WARNING"), std::string::npos) << later.log;
    char line[96];
    std::snprintf(line, sizeof line, "Maximum speed:                      %g km/h",
                  std::atof(learned("Long.vMax").c_str()));
    EXPECT_NE(later.log.find(line), std::string::npos) << line << "\n" << later.log;
    std::snprintf(line, sizeof line, "Idle engine speed:                  %g rpm",
                  std::atof(learned("Learn.nEngineIdle").c_str()));
    EXPECT_NE(later.log.find(line), std::string::npos) << line;
    // the engine speeds of each gear, the learned table's two columns
    const std::vector<double> n = numbers(learned("nEngine.MaxSpeed"));
    ASSERT_EQ(n.size(), 12u) << "two engine speeds of six gears";
    const auto listed = [&](const std::string &head) {
        const size_t at = later.log.find(head), end = later.log.find("rpm", at);
        return at == std::string::npos || end == std::string::npos
                   ? std::vector<double>{}
                   : numbers(later.log.substr(at + head.size(), end - at - head.size()));
    };
    const std::vector<double> nMax = listed("  Maximum engine speeds:"), nMin = listed("  Minimum engine speeds:");
    ASSERT_EQ(nMax.size(), 6u) << later.log;
    ASSERT_EQ(nMin.size(), 6u);
    for (size_t g = 0; g < 6; g++) {
        EXPECT_GT(n[2 * g + 1], 3000) << "gear " << g + 1;
        EXPECT_NEAR(nMin[g], n[2 * g], 0.01) << "gear " << g + 1;
        EXPECT_NEAR(nMax[g], n[2 * g + 1], 0.01) << "gear " << g + 1;
    }

    const auto &dev = later.erg["Car.Road.Route.DevDist"], &v = later.erg["Vhcl.v"];
    const auto &ay = later.erg["Car.ay"], &slope = later.erg["Car.Road.Route.LatSlope"];
    const auto &t = later.erg["Time"];
    ASSERT_GT(dev.size(), 5000u);
    ASSERT_EQ(ay.size(), dev.size());
    ASSERT_EQ(slope.size(), dev.size());
    // the lane's centre lies 1.75 m right of the route; of its 3.5 m the car's 1.83 m width
    // leaves (3.5 - 1.83) / 2 to each side
    double devMax = 0;
    for (double x : dev) devMax = std::max(devMax, std::fabs(x + 1.75));
    EXPECT_LT(devMax, (3.5 - 1.83) / 2) << "off the lane";

    // the learned lateral limit at a speed, linear between the bands
    const std::vector<double> acc = numbers(learned("Vhcl.Acc"));
    ASSERT_GE(acc.size(), 8u);
    const auto limit = [&](double kmh) {
        for (size_t i = 4; i + 3 < acc.size(); i += 4)
            if (kmh <= acc[i]) {
                const double w = std::clamp((kmh - acc[i - 4]) / (acc[i] - acc[i - 4]), 0.0, 1.0);
                return acc[i - 1] + w * (acc[i + 3] - acc[i - 1]);
            }
        return acc[acc.size() - 1];
    };
    const std::string d = exampleDescription("DriverLearned");
    const double factor = 0.4, g = 9.81;
    EXPECT_FIGURE_WITHIN(factor, d, "the bends at # of his learned lateral limit", 1e-9);
    size_t peak = 0;
    for (size_t i = 0; i < ay.size(); i++)
        if (std::fabs(ay[i]) > std::fabs(ay[peak])) peak = i;
    const double allowed = factor * limit(v[peak] * 3.6) + g * std::fabs(slope[peak]);
    EXPECT_NEAR(std::fabs(ay[peak]), allowed, 0.03 * allowed) << "at " << v[peak] * 3.6 << " km/h";
    // nowhere beyond what the limit and the banking allow
    for (size_t i = 0; i < ay.size(); i++)
        ASSERT_LT(std::fabs(ay[i]), 1.03 * (factor * limit(v[i] * 3.6) + g * std::fabs(slope[i])))
            << "at " << t[i] << " s";
    EXPECT_FIGURE_WITHIN(std::fabs(ay[peak]), d, "at most # m/s^2 sideways", 0.02);
    EXPECT_FIGURE_WITHIN(v[peak] * 3.6, d, "banked at 3 % at # km/h", 1);
    EXPECT_FIGURE_WITHIN(std::fabs(slope[peak]) * 100, d, "banked at # %", 0.5);
    EXPECT_FIGURE_WITHIN(limit(v[peak] * 3.6), d, "0.4 of the # m/s^2 he learned", 0.01);
    EXPECT_FIGURE_WITHIN(factor * limit(v[peak] * 3.6), d, "at that speed, #,", 0.01);
    EXPECT_FIGURE_WITHIN(g * std::fabs(slope[peak]), d, "and # of the banking", 0.01);
    EXPECT_FIGURE_WITHIN(devMax, d, "keeps within # m of the lane's centre", 0.02);
    EXPECT_FIGURE(t.back(), d, "the lap ends at # s");
}

// The controller dynamics learned alone on the knowledge made of the results: the date of the
// vehicle limits' learning came with it, so the run is no longer refused for a lack of it.
TEST_F(DriverLearningEndToEnd, ControllerDynamicsAloneTakeTheLearnedKnowledge)
{
    ASSERT_NE(Learn, nullptr);
    ASSERT_FALSE(Knowledge.empty()) << Learn->log;
    EXPECT_FALSE(learned("VehicleLimits.Date").empty());
    std::string tr = learningRun(Dir / "Project", "MidSizeCar");
    ASSERT_FALSE(tr.empty());
    for (const auto &[from, to] : {std::pair<std::string, std::string>{"TStop = 3000", "TStop = 5"},
                                   {"Driver.Adapt.VehicleLimits = 1", "Driver.Adapt.VehicleLimits = 0"}}) {
        const size_t at = tr.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        tr.replace(at, from.size(), to);
    }
    tr += "Vehicle.KnowledgeTemplate.Name = Learned\n" + knowledgeEntry(Knowledge, "Learned");
    std::ofstream(Dir / "Project" / "Data" / "TestRun" / "LearnDyn", std::ios::binary) << tr;
    const ProgramRun dyn = runProgram(Dir, "LearnDyn", 60000);
    EXPECT_TRUE(succeeded(dyn)) << dyn.log;
    EXPECT_EQ(dyn.log.find("needs previous Adaption"), std::string::npos) << dyn.log;
    EXPECT_EQ(dyn.log.find("ERROR"), std::string::npos) << dyn.log;
    // the learning has started
    const auto it = dyn.erg.find("Driver.Adapt.Phase");
    ASSERT_NE(it, dyn.erg.end());
    const std::vector<int> seq = phaseSequence(it->second);
    ASSERT_FALSE(seq.empty());
}

// The battery-electric car: no gear box, one speed reduction. Its learning run needs neither
// the drag in gear, nor the brake's free play with the clutch, nor the per-gear power map, nor
// the run at the top speed in the gear above the top one: it learns in five speed bands, and
// what it learns is what the car gives.
TEST(DriverLearningBatteryElectric, LearnsInFiveSpeedBandsWithoutGearShifting)
{
    if (ChildCpuFactor > 1) GTEST_SKIP() << "the learning run is left to the release build";
    const fs::path dir = copyExampleProject("vtx-learn-bev");
    ASSERT_FALSE(dir.empty());
    const fs::path data = dir / "Project" / "Data";
    const std::string learning = learningRun(dir / "Project", "MidSizeCarBEV");
    ASSERT_FALSE(learning.empty());
    std::ofstream(data / "TestRun" / "LearnBEV", std::ios::binary) << learning;
    const ProgramRun run = runProgram(dir, "LearnBEV", 240000);
    const std::string knowledge =
        slurpFile(dir / "Project" / "SimOutput" / "LearnBEV" / "Driver" / "TestRun.basic");
    const std::string tir = slurpFile(data / "Tire" / "MidSizeCar_MF61");
    const struct Remove {
        fs::path d;
        ~Remove() { fs::remove_all(d); }
    } remove{dir};
    ASSERT_TRUE(succeeded(run)) << run.log;
    EXPECT_NE(run.log.find("Learning procedure successful finished"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("knowledge not complete"), std::string::npos);
    const auto it = run.erg.find("Driver.Adapt.Phase");
    ASSERT_NE(it, run.erg.end());
    std::vector<int> seq = phaseSequence(it->second);
    ASSERT_GE(seq.size(), 5u);
    for (int ph : {10, 20, 40, 110, 120, 420})
        EXPECT_EQ(std::find(seq.begin(), seq.end(), ph), seq.end()) << "phase " << ph;
    for (int ph : {100, 130, 300, 310, 410, 510, 600})
        EXPECT_NE(std::find(seq.begin(), seq.end(), ph), seq.end()) << "phase " << ph;
    // the constant-speed runs in the five bands: each run hands over to the next band's profile
    for (int band = 1; band <= 5; band++) {
        const std::string next = "QORDrv_LPhase_OLS_VConst Gear=" + std::to_string(band) + "\n";
        EXPECT_EQ(run.log.find(next) != std::string::npos, band < 5) << "band " << band;
    }
    const auto learned = [&](const std::string &key) { return keyValue(knowledge, "DriverResult.0." + key); };
    EXPECT_EQ(learned("Learn.Phase"), "999");
    // the per-band values the results file holds: each band's lateral limit below the tyres'
    // and the band speeds rising
    const std::vector<double> ay = numbers(learned("Learn.ayMax")), v05 = numbers(learned("Learn.vnEng05"));
    ASSERT_EQ(ay.size(), 5u) << "five bands";
    ASSERT_EQ(v05.size(), ay.size());
    const auto coef = [&](const char *name) {
        const size_t at = tir.find(std::string("\n") + name + " ");
        return at == std::string::npos ? NAN : std::atof(tir.c_str() + tir.find('=', at) + 1);
    };
    const double muMax = coef("Lat.PDY1") - coef("Lat.PDY2"); // the peak friction at no load
    ASSERT_GT(muMax, 0.5);
    for (size_t b = 0; b < ay.size(); b++) {
        EXPECT_GT(ay[b], 0.5 * muMax * 9.81) << "band " << b + 1;
        EXPECT_LT(ay[b], muMax * 9.81) << "band " << b + 1;
        if (b > 0) {
            EXPECT_GT(v05[b], v05[b - 1]) << "band " << b + 1;
        }
    }
    EXPECT_GT(std::atof(learned("Long.vMax").c_str()), v05.back());
    EXPECT_EQ(learned("Vhcl.DrivelineKind"), "2") << "a motor on each axle";
    // the preview times adapted until four profiles in a row needed no correction
    const long rounds = std::count(seq.begin(), seq.end(), 310);
    EXPECT_GT(rounds, 2);
    EXPECT_LE(rounds, 21);

    // A later run that learns the controller dynamics again takes the five bands back from the
    // knowledge made of the results, with the date of their learning: its parameter log lists
    // them.
    std::string later = learning;
    later.replace(later.find("TStop = 3000"), 12, "TStop = 5");
    later.replace(later.find("VehicleLimits = 1"), 17, "VehicleLimits = 0");
    EXPECT_FALSE(learned("VehicleLimits.Date").empty());
    std::ofstream(data / "TestRun" / "LaterBEV", std::ios::binary)
        << later << "Vehicle.KnowledgeTemplate.Name = Learned\n"
        << knowledgeEntry(knowledge, "Learned");
    const ProgramRun again = runProgram(dir, "LaterBEV", 120000);
    EXPECT_EQ(again.log.find("needs previous Adaption"), std::string::npos) << again.log;
    const auto listed = [&](const std::string &head, const char *unit) {
        const size_t at = again.log.find(head), end = again.log.find(unit, at);
        return at == std::string::npos || end == std::string::npos
                   ? std::vector<double>{}
                   : numbers(again.log.substr(at + head.size(), end - at - head.size()));
    };
    const std::vector<double> v05Read = listed("  vnEng05:", "km/h"),
                              axRead = listed("  axAccMax:", "m/s^2"),
                              ax = numbers(learned("Learn.axAccMax"));
    ASSERT_EQ(v05Read.size(), 5u) << again.log;
    ASSERT_EQ(axRead.size(), 5u) << again.log;
    ASSERT_EQ(ax.size(), 5u);
    for (size_t b = 0; b < 5; b++) {
        EXPECT_NEAR(v05Read[b], v05[b], 0.006) << "band " << b + 1;
        EXPECT_NEAR(axRead[b], ax[b], 0.006) << "band " << b + 1;
    }
}

} // namespace

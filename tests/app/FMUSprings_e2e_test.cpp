// The example FMU HookeSpring end to end, as a new user meets it: the build imports it twice into
// its Plugins, as HookeSpringF and HookeSpringR, each plug-in info file with its axle's
// substitute spring and the mapping of the FMU's k and l0 onto the car's spring keys; the test
// run FMUSprings drives the maneuver of SteerAndBrake on MidSizeCarFMUSprings, whose four springs
// the FMUs compute. Its spring forces equal those of the same car on the built-in Hookean springs
// in every cycle, and the static equilibrium, found with the substitute springs of the plug-in
// info files, puts the body at the same height.
#include "tests/app/DocumentedRun_TestUtil.h"
#include "tests/app/ExampleRun_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char *const Car = "Data/Vehicle/MidSizeCarFMUSprings";

const ExampleRun &fmuRun()
{
    static const ExampleRun run = runExampleEveryCycle("vtx-fmusprings", "FMUSprings");
    return run;
}
// The same car with the built-in Hookean spring of each wheel, MidSizeCar's keys (which the FMUs
// read too), by the README's command.
const ExampleRun &builtInRun()
{
    static const ExampleRun run = runDocumented(
        "vtx-fmusprings-builtin",
        "scripts/run.sh -kv Vehicle:SuspF.Spring.Kind Hookean -kv Vehicle:SuspR.Spring.Kind Hookean FMUSprings");
    return run;
}

class FMUSpringsTest : public CleanExampleRunFixture<fmuRun, 7000> {};

const char *const Wheel[4] = {"FL", "FR", "RL", "RR"};

TEST_F(FMUSpringsTest, TheSpringForcesAreTheBuiltInHookeanSpringsInEveryCycle)
{
    const ExampleRun &b = builtInRun();
    ASSERT_TRUE(WIFEXITED(b.status) && WEXITSTATUS(b.status) == 0) << b.log;
    ASSERT_EQ(b.result["Time"].size(), time().size());
    for (const char *w : Wheel) {
        const std::string q = std::string("Car.Spring") + w + ".Frc";
        const std::vector<double> &f = col(q), &bf = b.result[q];
        ASSERT_EQ(bf.size(), f.size()) << q;
        double lo = 1e30, hi = -1e30;
        for (size_t i = 0; i < f.size(); ++i) {
            ASSERT_NEAR(f[i], bf[i], 1e-9) << q << " cycle " << i;
            lo = std::min(lo, f[i]);
            hi = std::max(hi, f[i]);
        }
        // The springs work: they carry the body and their forces move as it rolls, dives and
        // pitches through the maneuver.
        EXPECT_GT(lo, 1000) << q;
        EXPECT_GT(hi - lo, 200) << q;
    }
    for (const char *q : {"Car.Fr1.tz", "Car.Roll", "Car.Pitch", "Car.vy", "Car.FzFL", "Car.FzRR"}) {
        const std::vector<double> &v = col(q), &bv = b.result[q];
        ASSERT_EQ(bv.size(), v.size()) << q;
        for (size_t i = 0; i < v.size(); ++i) ASSERT_NEAR(v[i], bv[i], 1e-9 + 1e-9 * std::fabs(bv[i])) << q << " " << i;
    }
}

TEST_F(FMUSpringsTest, TheStaticEquilibriumOfTheSubstituteSpringsPutsTheBodyAtTheSameHeight)
{
    const ExampleRun &b = builtInRun();
    ASSERT_TRUE(WIFEXITED(b.status) && WEXITSTATUS(b.status) == 0) << b.log;
    const std::vector<double> &tz = col("Car.Fr1.tz"), &btz = b.result["Car.Fr1.tz"];
    ASSERT_FALSE(btz.empty());
    EXPECT_NEAR(tz[0], btz[0], 1e-9) << "the body height at the start";

    // It is the plug-in info file's substitute spring that carries the car there: twice as
    // stiff a front substitute leaves the front springs about 4100 N / 27500 N/m - 4100 N /
    // 55000 N/m = 7.5 cm longer (with the same l0), the body's front higher and its nose up
    // (negative pitch) at the start, before the FMU takes over.
    const ExampleRun stiff = runExampleEveryCycle("vtx-fmusprings-stiff", "FMUSprings",
        replaceInProjectFile("Plugins/HookeSpringF.pluginfo", "Susp.Spring.SubstModel = 27500\n",
                             "Susp.Spring.SubstModel = 55000\n"));
    ASSERT_TRUE(WIFEXITED(stiff.status) && WEXITSTATUS(stiff.status) == 0) << stiff.log;
    // In each run the equilibrium leaves a spring at the length l at which its substitute of rate
    // k_sub carries the spring's share of the car, k_sub (l0 - l) (both l0 alike), and the first
    // cycle's FMU force is k_FMU (l0 - l): the substitute's load is that force times
    // k_sub / k_FMU. The share is the wheel's load less its unsprung weight (carrier and wheel:
    // 45 kg in front, 40 kg in the rear) over the spring's motion ratio (the spring's travel per
    // wheel travel of the linear kinematics: 0.95, 0.80), whatever the substitute's rate, within
    // half a per cent (what else the carrier passes on, such as the tire's moments as the camber
    // changes over the travel). A substitute of another rate than the file's is seen in full (the
    // stiff run's front at 40000 N/m would carry 55000 / 40000 of its share).
    const double g = 9.806;
    const struct {
        const char *wheel;
        double kFMU;            // [N/m]
        double unsprung, ratio; // [kg], [-]
        bool stiffRun;
        double kSub; // [N/m] the substitute of the run's plug-in info file
    } springs[] = {{"FL", 27500, 45, 0.95, false, 27500}, {"RL", 31500, 40, 0.80, false, 31500},
                   {"FL", 27500, 45, 0.95, true, 55000},  {"RL", 31500, 40, 0.80, true, 31500}};
    for (const auto &w : springs) {
        SCOPED_TRACE(std::string(w.wheel) + (w.stiffRun ? ", the stiff substitute's run" : ""));
        const std::string fq = std::string("Car.Spring") + w.wheel + ".Frc", zq = std::string("Car.Fz") + w.wheel;
        const std::vector<double> &f = w.stiffRun ? stiff.result[fq] : col(fq),
                                  &fz = w.stiffRun ? stiff.result[zq] : col(zq);
        ASSERT_FALSE(f.empty() || fz.empty());
        const double load = f[0] * w.kSub / w.kFMU, share = (fz[0] - w.unsprung * g) / w.ratio;
        EXPECT_NEAR(load, share, 0.005 * share);
    }
    EXPECT_LT(stiff.result["Car.Pitch"][0], col("Car.Pitch")[0] - 0.01);
}

// A plug-in info file without the substitute spring's force-free length: the start fails naming
// the key.
TEST(FMUSpringsBadInput, TheStartFailsWithoutTheSubstituteSpringsLength)
{
    const ExampleRun r = runExampleEveryCycle("vtx-fmusprings-nol0", "FMUSprings",
        replaceInProjectFile("Plugins/HookeSpringR.pluginfo", "Susp.Spring.SubstModel.l0 = 0.3216\n", ""));
    EXPECT_FALSE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0);
    EXPECT_NE(r.log.find("Missing entry: Susp.Spring.SubstModel.l0"), std::string::npos) << r.log;
}

// Bad values of the FMU springs, in the FMU's plug-in info file or in the car's keys its
// parameters are read from: each ends the start naming file, key and value, before any cycle
// (no NaN or negative rate ever reaches a spring force).
TEST(FMUSpringsBadInput, EachBadSpringValueEndsTheStartNamingFileKeyAndValue)
{
    const std::string F = "Plugins/HookeSpringF.pluginfo", R = "Plugins/HookeSpringR.pluginfo";
    const struct {
        const char *name;
        std::string file, from, to;
        std::string message; // the message from its start; then the file it names
        std::string named;
    } cases[] = {
        {"a negative substitute rate", F, "Susp.Spring.SubstModel = 27500\n", "Susp.Spring.SubstModel = -27500\n",
         "Stiffness -27500 N/m of the substitute spring must not be negative, key 'Susp.Spring.SubstModel', file '",
         "/Plugins/HookeSpringF.pluginfo'"},
        {"a negative substitute length", R, "Susp.Spring.SubstModel.l0 = 0.3216\n", "Susp.Spring.SubstModel.l0 = -0.3216\n",
         "Spring free length -0.3216 m must not be negative, key 'Susp.Spring.SubstModel.l0', file '",
         "/Plugins/HookeSpringR.pluginfo'"},
        {"a negative rate the FMU reads", Car, "SuspF.Spring = 27500\n", "SuspF.Spring = -27500\n",
         "Spring rate '-27500' of the FMU's spring must be a number of 0 N/m or more, key 'SuspF.Spring', file '",
         "/Data/Vehicle/MidSizeCarFMUSprings'"},
        {"a rate that is no number", Car, "SuspF.Spring = 27500\n", "SuspF.Spring = nan\n",
         "Spring rate 'nan' of the FMU's spring must be a number of 0 N/m or more, key 'SuspF.Spring', file '",
         "/Data/Vehicle/MidSizeCarFMUSprings'"},
        {"a negative length the FMU reads", Car, "SuspR.Spring.l0 = 0.3216\n", "SuspR.Spring.l0 = -0.3216\n",
         "Spring free length '-0.3216' of the FMU's spring must be a number of 0 m or more, key 'SuspR.Spring.l0', "
         "file '",
         "/Data/Vehicle/MidSizeCarFMUSprings'"},
        {"a rate key the car does not hold", Car, "SuspF.Spring = 27500\n", "",
         "SuspF.Spring: FMU parameter 'k' is read from the key 'SuspF.Spring', which file '",
         "/Data/Vehicle/MidSizeCarFMUSprings' does not hold (FMU.ParameterMappings, file '"},
        {"a mapping to a misspelt key", R, "\tl0 SuspR.Spring.l0\n", "\tl0 SuspR.Spring.L0\n",
         "SuspR.Spring: FMU parameter 'l0' is read from the key 'SuspR.Spring.L0', which file '",
         "/Plugins/HookeSpringR.pluginfo')"},
    };
    int n = 0;
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        const ExampleRun r = runExampleEveryCycle(("vtx-fmusprings-bad" + std::to_string(n++)).c_str(), "FMUSprings",
                                                  replaceInProjectFile(k.file, k.from, k.to));
        EXPECT_FALSE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.log;
        const size_t at = r.log.find(k.message);
        ASSERT_NE(at, std::string::npos) << r.log;
        EXPECT_NE(r.log.find(k.named, at), std::string::npos) << r.log;
        EXPECT_TRUE(r.result["Time"].empty()) << "no cycle ran";
    }
}

TEST_F(FMUSpringsTest, EachWheelHasAnInstanceOfItsAxlesFMUThatComputesHookesLaw)
{
    // The left wheel's instance is the FMU's first, the right wheel's the second (".1").
    const struct {
        const char *wheel, *fmu;
        double k, l0;
    } springs[] = {{"FL", "FMU.HookeSpringF.", 27500, 0.4016},
                   {"FR", "FMU.HookeSpringF.1.", 27500, 0.4016},
                   {"RL", "FMU.HookeSpringR.", 31500, 0.3216},
                   {"RR", "FMU.HookeSpringR.1.", 31500, 0.3216}};
    const std::vector<double> &state = col("SC.State");
    for (const auto &s : springs) {
        const std::vector<double> &in = col(std::string(s.fmu) + "In.length"),
                                  &out = col(std::string(s.fmu) + "Out.Force"),
                                  &l = col(std::string("Car.Spring") + s.wheel + ".l"),
                                  &frc = col(std::string("Car.Spring") + s.wheel + ".Frc");
        ASSERT_FALSE(in.empty());
        size_t stepped = 0;
        for (size_t i = 0; i < in.size(); ++i) {
            // The car's spring length goes in (stored with 4 bytes), the FMU's Hookean force
            // k (l0 - l) with the car's k and l0 comes out and acts in the car.
            ASSERT_NEAR(in[i], l[i], 1e-6) << s.wheel << " " << i;
            if (state[i] < 6) continue; // before StartSim the substitute spring acts
            ++stepped;
            ASSERT_NEAR(out[i], s.k * (s.l0 - in[i]), 1e-9 * s.k) << s.wheel << " " << i;
            ASSERT_NEAR(frc[i], out[i], 1e-3) << s.wheel << " " << i;
        }
        EXPECT_GT(stepped, 7000u) << s.wheel;
    }
}

} // namespace

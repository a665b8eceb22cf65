// The program vantorix run in copies of the example project whose multibody axles were damaged,
// one damage a case: sub-step rates, map grids, a bushing characteristic, a carrier's mass, the
// switches, the steps' implicitness, the dynamic sub-step rate, hardpoints that leave a link
// without length, a link too short for the maps' travel, and values wrong by themselves (a
// hardpoint off the axle or no number, two that coincide, a negative stiffness). Each ends the
// start with exit 1 naming its file, key and value (or the hardpoints) within a minute and
// without a crash.
#include "tests/app/BadInput_TestUtil.h"

#include <chrono>
#include <string>
#include <vector>

namespace {

const char *const McPh = "Chassis/MidSizeCarMcPherson_FA";
const char *const McPhFc = "Chassis/MidSizeCarMcPhersonFrcCpl_FA";
const char *const DW = "Chassis/MidSizeCarDoubleWishbone_FA";
const char *const FL = "Chassis/MidSizeCarFourLink_RA";
const char *const FLMod = "Chassis/MidSizeCarFourLinkMod_RA";
const char *const TB = "Chassis/MidSizeCarTwistBeam_RA";
const char *const TBBush = "Chassis/MidSizeCarTwistBeamBushed_RA";
const char *const McPhSub = "Chassis/MidSizeCarMcPhersonSubframe_FA";
const char *const DWSub = "Chassis/MidSizeCarDoubleWishboneSubframe_FA";

class BadInputAxlesTest : public BadInputTest {
  protected:
    // "<text>, key '<key>', file '<the file below Data>'"
    std::string at(const std::string &text, const std::string &key, const char *file) const
    {
        return text + ", key '" + key + "', file '" + path(file) + "'";
    }

    // Each case stopped after 0.5 s: it ends within 60 s (more under the sanitizers).
    void runAll(const std::vector<tCase> &cases)
    {
        for (const tCase &c : cases) {
            const auto t0 = std::chrono::steady_clock::now();
            runCases({c}, {"-tstop", "0.5"});
            const double s =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            SCOPED_TRACE(c.what);
            EXPECT_LT(s, 60.0 * ChildCpuFactor);
        }
    }
};

const std::string RateRange = " is out of range (1 .. 200)";

TEST_F(BadInputAxlesTest, SubStepRatesAndMapGridsAreRefusedByKey)
{
    const std::string bush1 = "WishLowL.BushF2Sub.c_x:\n\t0 0\n";
    const std::vector<tCase> cases = {
        {"rate 0", "AxleMcPherson", {{McPh, "OSRate = 4", "OSRate = 0"}}, 1,
         {at("Value '0'" + RateRange, "OSRate", McPh)}},
        {"rate below 0", "AxleMcPherson", {{McPh, "OSRate = 4", "OSRate = -3"}}, 1,
         {at("Value '-3'" + RateRange, "OSRate", McPh)}},
        {"rate NaN", "AxleMcPherson", {{McPh, "OSRate = 4", "OSRate = nan"}}, 1,
         {at("Value 'nan' is no whole number", "OSRate", McPh)}},
        {"rate 1e5", "AxleMcPherson", {{McPh, "OSRate = 4", "OSRate = 1e5"}}, 1,
         {at("Value '1e5'" + RateRange, "OSRate", McPh)}},
        {"coupled axle's rate 0", "AxleMcPhersonFrcCpl", {{McPhFc, "OSRate = 4", "OSRate = 0"}}, 1,
         {at("Value '0'" + RateRange, "OSRate", McPhFc)}},
        {"even force-map step count", "AxleMcPherson", {{McPh, "", "\nCfg.nSteps_Frc = 10\n"}}, 1,
         {at("McPherson: a map's step count must be odd ('10')", "Cfg.nSteps_Frc", McPh)}},
        {"huge force-map step count", "AxleMcPherson",
         {{McPh, "", "\nCfg.nSteps_Frc = 1000001\n"}}, 1,
         {at("Value '1000001' is out of range (3 .. 101)", "Cfg.nSteps_Frc", McPh)}},
        {"huge compression grid", "AxleTwistBeam", {{TB, "", "\nCfg.nSteps_qComp = 1e9\n"}}, 1,
         {at("Value '1e9' is out of range (3 .. 101)", "Cfg.nSteps_qComp", TB)}},
        {"force-map end 0", "AxleTwistBeam", {{TB, "", "\nCfg.Frc_max = 0\n"}}, 1,
         {"TwistBeam: 'Cfg.Frc_max' must be positive ('0'), file '" + path(TB) + "'"}},
        {"dynamic rate's start 0", "AxleFourLinkMod",
         {{FLMod, "DynOSRate.OSRateInit = 3", "DynOSRate.OSRateInit = 0"}}, 1,
         {at("Value '0'" + RateRange, "DynOSRate.OSRateInit", FLMod)}},
        {"dynamic rate's minimum above its maximum", "AxleFourLinkMod",
         {{FLMod, "", "\nDynOSRate.OSRateMin = 20\nDynOSRate.OSRateMax = 10\n"}}, 1,
         {at("Value '20' is above the maximum sub-step rate 10 of 'DynOSRate.OSRateMax'",
             "DynOSRate.OSRateMin", FLMod)}},
        {"bushing characteristic of one row", "AxleMcPherson",
         {{McPh, "WishLowL.BushF2Sub.c_x = 1.0e6\n", bush1}}, 1,
         {at("Bushing characteristic needs at least two rows of deflection and force (1 given)",
             "WishLowL.BushF2Sub.c_x", McPh)}},
    };
    runAll(cases);
}

TEST_F(BadInputAxlesTest, SwitchesImplicitnessAndMassesAreRefusedByKey)
{
    const std::vector<tCase> cases = {
        {"spring switch 2", "AxleDoubleWishbone",
         {{DW, "Vehicle.SpringFrcOnWC = 0", "Vehicle.SpringFrcOnWC = 2"}}, 1,
         {at("Value '2' is out of range (0 .. 1)", "Vehicle.SpringFrcOnWC", DW)}},
        {"link switch 5", "AxleFourLink",
         {{FL, "StabiLink.BushFrcOnWC = 1", "StabiLink.BushFrcOnWC = 5"}}, 1,
         {at("Value '5' is out of range (0 .. 1)", "StabiLink.BushFrcOnWC", FL)}},
        {"force coupling 2", "AxleMcPhersonFrcCpl",
         {{McPhFc, "ForceCoupling = 1", "ForceCoupling = 2"}}, 1,
         {at("Value '2' is out of range (0 .. 1)", "ForceCoupling", McPhFc)}},
        {"negative dano", "AxleMcPhersonFrcCpl", {{McPhFc, "dano = 0.5", "dano = -0.5"}}, 1,
         {at("Value '-0.5' is below 0", "dano", McPhFc)}},
        {"dano above 1", "AxleTwistBeam", {{TB, "", "\ndano = 3\n"}}, 1,
         {at("Value '3' is above 1", "dano", TB)}},
        {"carrier mass 0", "AxleMcPherson", {{McPh, "CarrierL.mass = 21.65", "CarrierL.mass = 0"}},
         1, {at("body 'CarrierL' must have a positive mass ('0')", "CarrierL.mass", McPh)}},
        {"four-link carrier mass below 0", "AxleFourLink",
         {{FL, "CarrierL.mass = 15.0", "CarrierL.mass = -15"}}, 1,
         {at("body 'CarrierL' must have a positive mass ('-15')", "CarrierL.mass", FL)}},
    };
    runAll(cases);
}

TEST_F(BadInputAxlesTest, LinksWithoutLengthAreRefusedNamingBodyAndKey)
{
    const std::vector<tCase> cases = {
        {"McPherson steering rod of no length", "AxleMcPherson",
         {{McPh, "SteerRodL.Bush2StrRack.pos = 3.94 0.33 0.20",
           "SteerRodL.Bush2StrRack.pos = 3.94 0.69 0.20"}},
         1,
         {at("McPherson model: body 'SteerRodL' has no length: its points "
             "'CarrierL.Joint2StrRod.pos' and this one lie 0 mm apart",
             "SteerRodL.Bush2StrRack.pos", McPh)}},
        {"coupled McPherson steering rod of no length", "AxleMcPhersonFrcCpl",
         {{McPhFc, "SteerRodL.Bush2StrRack.pos = 3.94 0.33 0.20",
           "SteerRodL.Bush2StrRack.pos = 3.94 0.69 0.20"}},
         1,
         {at("McPherson model: body 'SteerRodL' has no length: its points "
             "'CarrierL.Joint2StrRod.pos' and this one lie 0 mm apart",
             "SteerRodL.Bush2StrRack.pos", McPhFc)}},
        {"double-wishbone tie rod of no length", "AxleDoubleWishbone",
         {{DW, "SteerRodL.Bush2StrRack.pos = 3.93 0.35 0.2",
           "SteerRodL.Bush2StrRack.pos = 3.93 0.7 0.20"}},
         1,
         {at("DoubleWishbone model: body 'SteerRodL' has no length: its points "
             "'CarrierL.Joint2StrRod.pos' and this one lie 0 mm apart",
             "SteerRodL.Bush2StrRack.pos", DW)}},
        {"coincident wishbone bushings", "AxleDoubleWishbone",
         {{DW, "WishLowL.BushR2Vhcl.pos = 3.6 0.37 0.15",
           "WishLowL.BushR2Vhcl.pos = 3.95 0.36 0.14"}},
         1,
         {at("DoubleWishbone model: body 'WishLowL' has no length: its points "
             "'WishLowL.BushF2Vhcl.pos' and this one lie 0 mm apart",
             "WishLowL.BushR2Vhcl.pos", DW)}},
        {"four-link lower link of no length", "AxleFourLink",
         {{FL, "WishLowL.Bush2Vhcl.pos = 1.05 0.35 0.16",
           "WishLowL.Bush2Vhcl.pos = 1.05 0.72 0.14"}},
         1,
         {at("FourLink model: body 'WishLowL' has no length: its points "
             "'CarrierL.Joint2WishLow.pos' and this one lie 0 mm apart",
             "WishLowL.Bush2Vhcl.pos", FL)}},
        {"subframe McPherson steering rod of no length", "AxleMcPhersonSubframe",
         {{McPhSub, "SteerRodL.Bush2StrRack.pos = 3.94 0.33 0.20",
           "SteerRodL.Bush2StrRack.pos = 3.94 0.69 0.20"}},
         1,
         {at("McPherson model: body 'SteerRodL' has no length: its points "
             "'CarrierL.Joint2StrRod.pos' and this one lie 0 mm apart",
             "SteerRodL.Bush2StrRack.pos", McPhSub)}},
        {"subframe wishbone's coincident bushings", "AxleDoubleWishboneSubframe",
         {{DWSub, "WishLowL.BushR2Sub.pos = 3.6 0.37 0.15",
           "WishLowL.BushR2Sub.pos = 3.95 0.36 0.14"}},
         1,
         {at("DoubleWishbone model: body 'WishLowL' has no length: its points "
             "'WishLowL.BushF2Sub.pos' and this one lie 0 mm apart",
             "WishLowL.BushR2Sub.pos", DWSub)}},
        {"modified four-link trailing arm of no length", "AxleFourLinkMod",
         {{FLMod, "TrailArmL.Bush2Vhcl.pos = 1.5 0.72 0.3",
           "TrailArmL.Bush2Vhcl.pos = 1.05 0.74 0.25"}},
         1,
         {at("FourLinkModExtend model: body 'TrailArmL' has no length: its points "
             "'CarrierL.Bush2TrailArm.pos' and this one lie 0 mm apart",
             "TrailArmL.Bush2Vhcl.pos", FLMod)}},
        {"twist beam of no length", "AxleTwistBeam",
         {{TB, "TrailArmR.Joint2TorsBeam.pos = 1.30 -0.58 0.33",
           "TrailArmR.Joint2TorsBeam.pos = 1.30 0.58 0.33"}},
         1,
         {at("TwistBeam model: body 'TorsBeam' has no length: its points "
             "'TrailArmL.Joint2TorsBeam.pos' and this one lie 0 mm apart",
             "TrailArmR.Joint2TorsBeam.pos", TB)}},
        {"bushed twist beam's trailing arm of no length", "AxleTwistBeamBushed",
         {{TBBush, "CarrierL.Joint2TrailArm.pos = 1.02 0.68 0.2952",
           "CarrierL.Joint2TrailArm.pos = 1.50 0.62 0.33"}},
         1,
         {at("TwistBeamExtend model: body 'TrailArmL' has no length: its points "
             "'TrailArmL.Bush2Vhcl.pos' and this one lie 0 mm apart",
             "CarrierL.Joint2TrailArm.pos", TBBush)}},
    };
    runAll(cases);
}

// A tie rod of 1 cm cannot follow the rack through the map's travel: the map's solve fails at
// one of the rack's steps at the design compression and names the rod among the links too short
// for the travel. Which step it is the bushings' give and the solver's path decide (the start
// solution it walks from weighs its residuals by the bodies' masses and moments): it moved from
// 10 mm to 40 mm when the carriers took their wheels' moments.
TEST_F(BadInputAxlesTest, ImpossibleHardpointsNameTheLinksTheSolveCouldNotClose)
{
    const std::vector<tCase> cases = {
        {"McPherson steering rod far too short", "AxleMcPherson",
         {{McPh, "SteerRodL.Bush2StrRack.pos = 3.94 0.33 0.20",
           "SteerRodL.Bush2StrRack.pos = 3.93 0.69 0.20"}},
         1,
         {"Calculating mcpherson steer&comp L kinematics (nIter=",
          "for qComp=0 qSteer=",
          " (axle SuspF, residual ",
          ": no equilibrium of its bodies found there, file '" + path(McPh) +
              "'; shorter than the maps' travel of 100 mm: body 'SteerRodL' "
              "('CarrierL.Joint2StrRod.pos' to 'SteerRodL.Bush2StrRack.pos', 10 mm))"}},
    };
    runAll(cases);
}

// What a value alone shows wrong ends the start as the axle's file is read, naming key, value
// and file: a hardpoint metres off the axle (it ran on, told only by the maps' range), one that
// is no number and two that coincide (each ended in a message naming neither), and a twist
// beam's negative stiffness (the car fell through the road: "Tire ... not found on Road").
TEST_F(BadInputAxlesTest, ValuesWrongByThemselvesAreRefusedByKeyValueAndFile)
{
    const std::string ball = "CarrierL.Joint2Wish.pos = 3.80 0.72 0.13";
    const std::vector<tCase> cases = {
        {"hardpoint 5 m out", "AxleMcPherson",
         {{McPh, ball, "CarrierL.Joint2Wish.pos = 3.80 5.72 0.13"}}, 1,
         {at("Value '3.80 5.72 0.13' lies 4.94 m from the nearer wheel centre (3.8 0.78 0.288), "
             "beyond the 2 m an axle's points reach",
             "CarrierL.Joint2Wish.pos", McPh)}},
        {"hardpoint not a number", "AxleMcPherson",
         {{McPh, ball, "CarrierL.Joint2Wish.pos = 3.80 nan 0.13"}}, 1,
         {at("Value '3.80 nan 0.13' holds a number that is not finite", "CarrierL.Joint2Wish.pos",
             McPh)}},
        {"ball joint on the tie rod's joint", "AxleMcPherson",
         {{McPh, ball, "CarrierL.Joint2Wish.pos = 3.94 0.69 0.20"}}, 1,
         {at("McPherson model: the lower steering arm of carrier 'CarrierL' has no length: its "
             "points 'CarrierL.Joint2Wish.pos' and this one lie 0 mm apart",
             "CarrierL.Joint2StrRod.pos", McPh)}},
        {"twist beam's negative stiffness", "AxleTwistBeam",
         {{TB, "TrailArmL.cT = 1.0e6 5000 1.0e6", "TrailArmL.cT = -1.0e6 5000 1.0e6"}}, 1,
         {at("The beam joint's stiffness must not be negative ('-1.0e6 5000 1.0e6')",
             "TrailArmL.cT", TB)}},
    };
    runAll(cases);
}

} // namespace

// The FMU proxies of the steering, aerodynamics, tires, contact-point models and the universal
// model class: each class's vocabulary by name as its interface tables give it, the
// configuration values an FMU receives through the bound parameters, a tire FMU run in the
// simulation proper only and replaced by substitute values in the start-up phases, and the
// failures of a proxy's New.
#include "tests/cosim/fmi/FMU_TestUtil.h"
#include "tests/vehicle/FMUVocabularies_TestUtil.h"

#include "core/rt/InfoUtils.h"
#include "vehicle/aero/Aero.h"
#include "vehicle/fmu/Vhcl_FMU.h"
#include "vehicle/pt/arch/PT_Modular.h"
#include "vehicle/pt/frame/PT_Records.h"
#include "vehicle/steer/Steering.h"
#include "vehicle/tire/Tire.h"

#include <cmath>

namespace {

// Fixture on top of FMUFixture with the five vehicle proxies registered. A test fetches a class
// description through fmuFor, casts its untyped operations with Model_OpAs to the signatures of
// that class, creates an instance with New, runs Calc and ends with Delete. In between, bound
// shows what the proxy stored for the FMU.
class VhclFMUTest : public FMUFixture {
  protected:
    void SetUp() override
    {
        FMUFixture::SetUp();
        Steering_Register_FMU();
        TireCPI_Register_FMU();
        TireCPMod_Register_FMU();
        Aero_Register_FMU();
        UniversalMC_Register_FMU();
    }
    // Imports the test FMU for the class under the names given to its x (input, vr 1) and y
    // (output, vr 2 = gain x) and fetches it through the class's proxy.
    const tModelClassDesc *fmuFor(int c, const std::string &kind, const char *x, const char *y,
                                  const std::string &more = "")
    {
        // The gain starts at 2, which is why the tests expect twice the input: a rim speed of 50
        // gives 100, an approach velocity of -20 gives -40.
        const std::string vars = sv(x, 1, "input", "", "<Real start=\"0\"/>") + sv(y, 2, "output", "", "<Real/>") +
                                 sv("gain", 3, "parameter", "tunable", "<Real start=\"2\"/>");
        // Two links make the round trip: the FMU input x is fed from the interface variable x, and
        // the interface variable y is written from the FMU variable y. Both names must therefore
        // belong to the class's vocabulary. The keys in more follow in the same text, so they
        // reach the proxy as settings of this one FMU.
        const std::string links = std::string("FMUIn.") + x + ".Link = IFVar\nFMUIn." + x + ".Rel = " + x +
                                  "\nIFVar." + y + ".Link = FMUVar\nIFVar." + y + ".Rel = " + y + "\n";
        import(kind, md2(vars), pluginfo(kind, Model_Class2Str(c), links + more));
        return FMU_LookupProxy(c, kind.c_str());
    }
    // Counts the "DoStep(" entries of a trace. Advancing at by one after a hit keeps find from
    // returning the same place again; an empty trace gives 0.
    static int steps(const std::string &trace)
    {
        int n = 0;
        for (size_t at = 0; (at = trace.find("DoStep(", at)) != std::string::npos; ++at) ++n;
        return n;
    }
    // Finds an interface variable in the slave's own table. Its addr is untyped, so the caller has
    // to cast it to the variable's real type: int for CfgIF.TireNo, double for CfgIF.Output0.
    static tFMUIFVar *bound(void *slave, const char *name)
    {
        return FMU_LookupIFVar(&reinterpret_cast<tFMU2Slave *>(slave)->ifVars, name, 7);
    }
};

TEST_F(VhclFMUTest, EachClassDeclaresTheVocabularyOfItsInterfaceByName)
{
    const struct {
        int c;
        tVocabulary (*vocabulary)();
        int cfg; // documented keys
    } cases[] = {
        {ModelClass_Steering, vocab::steering, 2}, {ModelClass_Tire, vocab::tire, 1},
        {ModelClass_TireCPMod, vocab::tireCPMod, 0}, {ModelClass_Aero, vocab::aero, 0},
        {ModelClass_UniversalMC, vocab::universalMC, 3},
    };
    for (const auto &c : cases) {
        const tFMUProxy *p = FMU_GetProxy(c.c);
        ASSERT_TRUE(p->registered) << Model_Class2Str(c.c);
        EXPECT_TRUE(declaresExactly(c.c, c.vocabulary()));
        EXPECT_EQ(p->nConfigs, c.cfg) << Model_Class2Str(c.c);
        EXPECT_NE(p->desc.New, nullptr);
    }
    // A second registration must leave the vocabulary as it was, with no name declared twice.
    Steering_Register_FMU();
    EXPECT_TRUE(declaresExactly(ModelClass_Steering, vocab::steering()));
    // The streamed Reports[0] is evaluated only when the check fails, that is, when there is at
    // least one report.
    EXPECT_TRUE(Reports.empty()) << "registered once until the clean-up: " << Reports[0];
}

TEST_F(VhclFMUTest, ATireFMURunsInTheSimulationProperAndIsReplacedBeforeIt)
{
    const tModelClassDesc *d = fmuFor(ModelClass_Tire, "TireFMU", "Rim_rotv", "Frc_W.x");
    ASSERT_NE(d, nullptr) << Reports[0];
    InfoSetStr(Inf, "FileIdent", "Vantorix-Tire-TireFMU 1");
    InfoSetStr(Inf, "KinRollRadius", "0.31");
    // The 2 and the -1 are the tire number and side that are read back below as CfgIF.TireNo and
    // CfgIF.Side.
    void *t = Model_OpAs<void *(tInfo *, const char *, int, int, int)>(d->New)(Inf, "", 2, -1, 0);
    ASSERT_NE(t, nullptr) << Reports[0];
    auto calc = Model_OpAs<int(void *, tTireIF *, double)>(d->Calc);
    EXPECT_EQ(static_cast<tTireHead *>(t)->KinRollRadius, 0.31) << "the common head first";
    // Relies on the instance layout: the slave pointer lies directly behind tTireHead, without
    // padding. A member put between them makes this read something else.
    tFMUSlave *slave = *reinterpret_cast<tFMUSlave **>(static_cast<char *>(t) + sizeof(tTireHead));
    EXPECT_EQ(*static_cast<int *>(bound(slave, "CfgIF.TireNo")->addr), 2);
    EXPECT_EQ(*static_cast<int *>(bound(slave, "CfgIF.Side")->addr), -1);

    tTireIF tif{};
    // The values of 9 are there to be cleared by the substitute calculation; the 4000 in Frc_W[2]
    // has to survive it.
    tif.Rim_rotv = 50;
    tif.Frc_W[0] = tif.Frc_W[1] = 9;
    tif.Frc_W[2] = 4000;
    tif.Trq_W[2] = 9;
    tif.Slp = tif.Alpha = tif.TurnSlp = 9;
    for (int mode : {TireCalcInit, TireCalcPrepWhlPlane, TireCalcEnd}) {
        tif.TireCalcMode = mode;
        ASSERT_EQ(calc(t, &tif, 0.001), 0);
        // Without the FMU the belt speed is rim speed times kinematic rolling radius: 50 * 0.31 =
        // 15.5.
        EXPECT_DOUBLE_EQ(tif.vBelt, 50 * 0.31) << mode;
        EXPECT_EQ(tif.rBelt_eff, 0.31);
        EXPECT_EQ(tif.Frc_W[0] + tif.Frc_W[1] + tif.Trq_W[0] + tif.Trq_W[1] + tif.Trq_W[2], 0);
        EXPECT_EQ(tif.Slp + tif.Alpha + tif.TurnSlp, 0);
        EXPECT_EQ(tif.Frc_W[2], 4000) << "the wheel load as it came";
    }
    // The trace up to here is fetched and dropped, so that the count below is about the one
    // simulation step that follows.
    takeTrace(binaryOf("TireFMU"));
    tif.TireCalcMode = TireCalcSim;
    ASSERT_EQ(calc(t, &tif, 0.001), 0);
    EXPECT_EQ(tif.Frc_W[0], 100) << "the FMU: gain 2 x Rim_rotv";
    EXPECT_EQ(steps(takeTrace(binaryOf("TireFMU"))), 1);
    Model_OpAs<void(void *)>(d->Delete)(t);

    // With "Tire.ConsidersCalcMode" the FMU runs in every mode; a tire file of version 2 is no
    // file of this kind.
    const tModelClassDesc *all = fmuFor(ModelClass_Tire, "TireAll", "Rim_rotv", "Frc_W.x", "Tire.ConsidersCalcMode = 1\n");
    InfoSetStr(Inf, "FileIdent", "Vantorix-Tire-TireAll 1");
    t = Model_OpAs<void *(tInfo *, const char *, int, int, int)>(all->New)(Inf, "", 0, 1, 0);
    ASSERT_NE(t, nullptr);
    tif.TireCalcMode = TireCalcInit;
    calc(t, &tif, 0.001);
    EXPECT_EQ(tif.Frc_W[0], 100);
    Model_OpAs<void(void *)>(all->Delete)(t);
    InfoSetStr(Inf, "FileIdent", "Vantorix-Tire-TireAll 2");
    EXPECT_EQ(Model_OpAs<void *(tInfo *, const char *, int, int, int)>(all->New)(Inf, "", 0, 1, 0), nullptr);
    // The refused version gives the only report of the whole test, so this also shows that the
    // steps before it reported nothing.
    EXPECT_EQ(Reports.size(), 1u);
}

TEST_F(VhclFMUTest, TheSteeringsConfigurationReachesItsFMU)
{
    // The configuration value CfgIF.Ang serves as the FMU's input here, so the wheel angle shows
    // which start angle arrived.
    const tModelClassDesc *d = fmuFor(ModelClass_Steering, "Steer", "CfgIF.Ang", "WhlAng",
                                      "Steering.Angle = 540\nSteering.SteerByTorque = 1\n");
    ASSERT_NE(d, nullptr) << Reports[0];
    InfoSetStr(Inf, "Steering.Kind", "Steer");
    tSteering_CfgIF cfg{0.1, 1, 0, 0};
    void *s = Model_OpAs<void *(tInfo *, tSteering_CfgIF *, const char *)>(d->New)(Inf, &cfg, "Steering.Kind");
    ASSERT_NE(s, nullptr) << Reports[0];
    // Both values follow from the key Steering.SteerByTorque = 1 given to fmuFor.
    EXPECT_EQ(*static_cast<int *>(bound(s, "CfgIF.SInputKind")->addr), Steering_InTorque);
    EXPECT_EQ(*static_cast<int *>(bound(s, "CfgIF.PrefByDriver")->addr), Steering_InTorque);
    // Were the caller's record still read in Calc, the input would be 0 and so would WhlAng.
    cfg.Ang = 0; // the instance keeps its own copy
    tSteering st{};
    ASSERT_EQ(Model_OpAs<int(void *, tSteering *, double)>(d->Calc)(s, &st, 0.001), 0);
    // The key is in degrees, the interface in radians: 540 degrees are about 9.425 rad, doubled
    // about 18.850.
    EXPECT_NEAR(st.WhlAng, 2 * 540 * M_PI / 180, 1e-6) << "the FMU's gain 2 times the start angle";
    Model_OpAs<void(void *)>(d->Delete)(s);
    EXPECT_TRUE(Reports.empty()) << "no context left to warn about: " << Reports[0];

    const tModelClassDesc *bad = fmuFor(ModelClass_Steering, "SteerBad", "CfgIF.Ang", "WhlAng",
                                        "Steering.SInputKind = Wheel\n");
    InfoSetStr(Inf, "Steering.Kind", "SteerBad");
    EXPECT_EQ(Model_OpAs<void *(tInfo *, tSteering_CfgIF *, const char *)>(bad->New)(Inf, &cfg, "Steering.Kind"), nullptr);
    // Comparing the whole list demands exactly this one report. The path is built from Plugins
    // because the message names the file the key came from.
    EXPECT_EQ(Reports, (std::vector<std::string>{
                           "1: Steering: 'Wheel' is not a valid steering input kind, key 'Steering.SInputKind', file '" +
                           (Plugins / "SteerBad.pluginfo").string() + "'"}));
}

TEST_F(VhclFMUTest, AUniversalMCInstanceSeesItsOwnParameterValues)
{
    // The value 99 belongs to instance 1 and is a decoy: if it leaked into instance 2, the output
    // would be 198 instead of 14.
    const tModelClassDesc *d = fmuFor(ModelClass_UniversalMC, "Umc", "CfgIF.Output1", "Output0",
                                      "PowerTrain.UniversalMC.2.Param.Value.0 = 5\n"
                                      "PowerTrain.UniversalMC.2.Param.Value.1 = 7\n"
                                      "PowerTrain.UniversalMC.1.Param.Value.1 = 99\n");
    ASSERT_NE(d, nullptr) << Reports[0];
    InfoSetStr(Inf, "PowerTrain.UniversalMC.2.Kind", "Umc");
    tPTUniversalMCCfgIF cfg{};
    // No key sets a value for index 2, so the 9 can only come from this record.
    cfg.Output[2] = 9;
    // The last argument names the instance, and with it the group of keys,
    // PowerTrain.UniversalMC.2, whose values are taken.
    void *u = Model_OpAs<void *(tInfo *, tPTUniversalMCCfgIF *, const char *, const char *)>(d->New)(
        Inf, &cfg, "PowerTrain.UniversalMC.2.Kind", "2");
    ASSERT_NE(u, nullptr) << Reports[0];
    EXPECT_EQ(*static_cast<double *>(bound(u, "CfgIF.Output0")->addr), 5);
    EXPECT_EQ(*static_cast<double *>(bound(u, "CfgIF.Output2")->addr), 9) << "the record's value from index 2 on";
    tPTUniversalMCIF umc{};
    ASSERT_EQ(Model_OpAs<int(void *, tPTUniversalMCIF *, double)>(d->Calc)(u, &umc, 0.001), 0);
    // CfgIF.Output1 is the input, set to 7 by its key, hence 2 * 7 = 14.
    EXPECT_EQ(umc.Output[0], 14) << "gain 2 x the instance's value 1";
    Model_OpAs<void(void *)>(d->Delete)(u);
    EXPECT_TRUE(Reports.empty()) << Reports[0];
}

TEST_F(VhclFMUTest, AProxysNewWithoutItsFetchedFMUReportsTheLookup)
{
    InfoSetStr(Inf, "Aero.Kind", "NotFetched");
    // The description is taken straight from the proxy, since nothing has been fetched yet. The
    // same reference is used again after fmuFor: New looks the FMU up by the kind in Inf on each
    // call, so the first failure does not stick.
    const tModelClassDesc &d = FMU_GetProxy(ModelClass_Aero)->desc;
    EXPECT_EQ(Model_OpAs<void *(tInfo *, const char *)>(d.New)(Inf, "Aero.Kind"), nullptr);
    EXPECT_EQ(Reports, (std::vector<std::string>{"1: Internal error, FMU lookup failed: Aero::NotFetched"}));
    // Fetched, it runs: the aerodynamics FMU gives its force for the approach velocity.
    Reports.clear();
    ASSERT_NE(fmuFor(ModelClass_Aero, "Drag", "ApproachVel_1.x", "Frc_1.x"), nullptr);
    InfoSetStr(Inf, "Aero.Kind", "Drag");
    void *a = Model_OpAs<void *(tInfo *, const char *)>(d.New)(Inf, "Aero.Kind");
    ASSERT_NE(a, nullptr) << Reports[0];
    tAeroIF IF{};
    IF.ApproachVel_1[0] = -20;
    ASSERT_EQ(Model_OpAs<int(void *, tAeroIF *, double)>(d.Calc)(a, &IF, 0.001), 0);
    EXPECT_EQ(IF.Frc_1[0], -40);
    Model_OpAs<void(void *)>(d.Delete)(a);
    EXPECT_TRUE(Reports.empty()) << Reports[0];
}

} // namespace

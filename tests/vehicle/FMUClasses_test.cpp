// The FMU proxies of the brake's and the power train's classes as one table: each class's
// vocabulary by name as its interface tables give it (FMUVocabularies_TestUtil.h), in the
// plug-in interface file too; the test FMU EchoClass made from each registration and stepped
// once, which must see every input and parameter the program hands it, each parameter bound to
// its field of the configuration, and whose every output must land in its own field of the
// owner's record and nowhere else, its cycles allocating nothing; and a New that cannot allocate
// its context record.
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/cosim/fmi/FMU_TestUtil.h"
#include "tests/vehicle/FMUVocabularies_TestUtil.h"
#include "tests/vehicle/testfmu/ProxyEcho_TestUtil.h"
#include "tests/vehicle/testfmu/ProxyFMU_TestUtil.h"

#include "core/rt/InfoUtils.h"
#include "infofile/Info.h"
#include "vehicle/brake/AirBrake.h"
#include "vehicle/brake/Brake.h"
#include "vehicle/fmu/Vhcl_FMU.h"
#include "vehicle/pt/arch/PT_XWD.h"
#include "vehicle/pt/driveline/DL_Generic.h"
#include "vehicle/pt/fmu/PT_FMU.h"
#include "vehicle/pt/frame/PowerTrain_Internal.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// A class of the table: its vocabulary, its counts of documented string and text keys, the
// fourth argument of New where it takes one, the message of a context that cannot be allocated,
// and the plug-in info lines its configuration reader cannot do without.
struct tClass {
    int c;
    tVocabulary (*vocabulary)();
    int cfgStr, cfgTxt;
    const char *arg4;
    const char *oom;
    const char *info;
};

const tClass Classes[] = {
    {ModelClass_PTEngineCU, vocab::engineCU, 0, 0, nullptr, "ECU: Out of memory.", ""},
    {ModelClass_PTEngine, vocab::engine, 7, 3, "", "Engine: Out of memory.", ""},
    {ModelClass_PTMotorCU, vocab::motorCU, 0, 0, nullptr, "MCU: Out of memory.", ""},
    {ModelClass_PTMotor, vocab::motor, 10, 2, "2", "Motor: Out of memory.", ""},
    {ModelClass_PTTransmCU, vocab::transmCU, 1, 0, nullptr, "TCU: Out of memory.", ""},
    {ModelClass_PTClutch, vocab::clutch, 1, 0, "1", "Clutch: Out of memory.", ""},
    {ModelClass_PTGearBox, vocab::gearBox, 6, 0, "0", "Gearbox: Out of memory.",
     "PowerTrain.Gearbox.0.GBKind = Manual\nPowerTrain.Gearbox.0.ClKind = Friction\n"},
    {ModelClass_PTDriveLine, vocab::driveLine, 14, 0, nullptr, "DriveLine: Out of memory.",
     "PowerTrain.DL.DriveSourcePos = Rear\n"},
    {ModelClass_PTDriveLineXWD, vocab::driveLineXWD, 2, 0, nullptr, "DriveLineXWD: Out of memory.", ""},
    {ModelClass_PowerTrain, vocab::powerTrain, 9, 0, nullptr, "PowerTrain: Out of memory.",
     "PowerTrain.PTKind = Generic\nPowerTrain.Gearbox.0.GBKind = NoGearbox\n"},
    {ModelClass_PowerTrainXWD, vocab::powerTrainXWD, 198, 29, nullptr, "PowerTrainXWD: Out of memory.",
     "PowerTrain.PTKind = BEV\nPowerTrain.DL.DriveSourcePos = Rear\n"},
    {ModelClass_PTControl, vocab::control, 2, 0, nullptr, "PTControl: Out of memory.", ""},
    {ModelClass_PTControlOSM, vocab::controlOSM, 0, 0, nullptr, "PTControlOSM: Out of memory.", ""},
    {ModelClass_PTGenCoupling, vocab::genCoupling, 1, 0, "PowerTrain.DL.FDiff", "Coupling: Out of memory.", ""},
    {ModelClass_PTBatteryCU, vocab::batteryCU, 0, 0, nullptr, "BCU: Out of memory.", ""},
    {ModelClass_PTInverter, vocab::inverter, 0, 0, "ISG", "Inverter: Out of memory.", ""},
    {ModelClass_PTBattery, vocab::battery, 11, 0, "HV", "Battery: Out of memory.", ""},
    {ModelClass_PTPowerSupply, vocab::powerSupply, 12, 0, nullptr, "PowerSupply: Out of memory.", ""},
    {ModelClass_Brake, vocab::brake, 0, 0, nullptr, "Brake: Out of memory.", ""},
    {ModelClass_HydBrakeSystem, vocab::hydBrakeSystem, 0, 13, nullptr, "HydBrake: Out of memory.", ""},
    {ModelClass_HydBrakeControl, vocab::hydBrakeControl, 0, 0, nullptr, "HydBrakeCU: Out of memory.", ""},
    {ModelClass_AirBrakeSystem, vocab::airBrakeSystem, 0, 12, nullptr, "AirBrake: Out of memory.", ""},
    {ModelClass_AirBrakeControl, vocab::airBrakeControl, 0, 0, nullptr, "AirBrakeCU: Out of memory.", ""},
};

class FMUClassesTest : public ProxyFMUTest {
  protected:
    const tModelClassDesc *echo(const tClass &k)
    {
        return ProxyFMUTest::echo(k.c, "Echo" + cls(k.c), k.info);
    }
    void *newOf(const tClass &k, const tModelClassDesc *d, void *cfg)
    {
        return opsOf(k.c).make(d, Inf, cfg, "Echo.Kind", k.arg4);
    }
};

TEST_F(FMUClassesTest, EachClassOffersTheVocabularyOfItsRecordsByNameAndTheInterfaceFileListsIt)
{
    const fs::path file = Dir / "PlugInterfaces";
    ASSERT_EQ(FMU_WritePlugIFs(file.c_str(), "test"), 0);
    tInfo *plugIFs = InfoNew();
    tInfoError *errors = nullptr;
    ASSERT_EQ(InfoRead(&errors, plugIFs, file.c_str()), 0);
    for (const tClass &k : Classes) {
        const tFMUProxy *p = FMU_GetProxy(k.c);
        ASSERT_TRUE(p->registered) << cls(k.c);
        const tVocabulary want = k.vocabulary();
        EXPECT_TRUE(declaresExactly(k.c, want));
        int str = 0, txt = 0;
        for (int i = 0; i < p->nConfigs; ++i) (p->configs[i].kind == 1 ? str : txt)++;
        EXPECT_EQ(str, k.cfgStr) << cls(k.c);
        EXPECT_EQ(txt, k.cfgTxt) << cls(k.c);
        // Every field lies inside the record (the parameters are bound per instance).
        for (const tWantVar &w : want.vars) {
            if (w.dir == FMU_IFVar_Param) continue;
            EXPECT_GT(w.offset, 0) << cls(k.c) << " " << w.name << ": the first field is the configuration's";
            EXPECT_LE(w.offset + DDTypeInfo[w.type].Size, (int)opsOf(k.c).ifSize) << cls(k.c) << " " << w.name;
        }
        // The interface file: what the program hands the FMU, what it takes back, the keys.
        auto lines = [&](const char *dir) {
            const char **t = iGetTxtOpt(plugIFs, ("Modelclass." + cls(k.c) + dir).c_str());
            int count = 0;
            for (const char **l = t; l != nullptr && *l != nullptr; ++l) count++;
            free(t);
            return count;
        };
        int from = 0, to = 0;
        for (const tWantVar &w : want.vars) {
            from += (w.dir & (FMU_IFVar_In | FMU_IFVar_Param)) != 0;
            to += (w.dir & FMU_IFVar_Out) != 0;
        }
        EXPECT_EQ(lines(".FromVK"), from) << cls(k.c);
        EXPECT_EQ(lines(".ToVK"), to) << cls(k.c);
        const std::string last = "Modelclass." + cls(k.c) + ".Param." + std::to_string(k.cfgStr + k.cfgTxt - 1);
        if (k.cfgStr + k.cfgTxt > 0) {
            EXPECT_TRUE(iEntryExists(plugIFs, (last + ".Name").c_str())) << last;
        }
    }
    InfoDelete(plugIFs);
    EXPECT_TRUE(Reports.empty()) << Reports[0];
}

TEST_F(FMUClassesTest, AnEchoSeesEveryValueHandedToItAndItsOutputsLandInTheirFieldsOnly)
{
    for (const tClass &k : Classes) {
        SCOPED_TRACE(cls(k.c));
        const tModelClassDesc *d = echo(k);
        ASSERT_NE(d, nullptr) << (Reports.empty() ? "" : Reports[0]);
        tEchoRecord cfg(opsOf(k.c).cfgSize, 0);
        void *h = newOf(k, d, cfg.base());
        ASSERT_NE(h, nullptr) << (Reports.empty() ? "" : Reports[0]);
        // Each parameter is bound to its own field of the instance's copy of the configuration.
        EXPECT_TRUE(bindsParams(h, k.vocabulary(), opsOf(k.c).cfgSize));
        expectEchoStep(k.c, h, opsOf(k.c).ifSize, [&](char *rec) { return opsOf(k.c).calc(d, h, rec, 0.001); });
        opsOf(k.c).del(d, h);
        EXPECT_TRUE(Reports.empty()) << Reports[0];
    }
}

// A New whose context record cannot be allocated fails after the class's message: its FMU would
// otherwise run on parameters no one bound. (The context is the last thing New allocates.)
TEST_F(FMUClassesTest, ANewThatCannotAllocateItsContextFailsNamingTheClass)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "another operator new is in use";
    for (const tClass &k : Classes) {
        SCOPED_TRACE(cls(k.c));
        const tModelClassDesc *d = echo(k);
        ASSERT_NE(d, nullptr);
        tEchoRecord cfg(opsOf(k.c).cfgSize, 0);
        // The allocations of a New after a first one (which leaves its quantities declared).
        long n = 0;
        for (int run = 0; run < 2; ++run) {
            TestAllocs = 0;
            TestCountAllocs = true;
            void *h = newOf(k, d, cfg.base());
            TestCountAllocs = false;
            ASSERT_NE(h, nullptr);
            opsOf(k.c).del(d, h);
            n = TestAllocs.exchange(0);
        }
        void *h = nullptr;

        Reports.clear();
        TestFailAllocAt = n - 1;
        TestCountAllocs = true;
        try {
            h = newOf(k, d, cfg.base());
        } catch (const std::bad_alloc &) {
            h = reinterpret_cast<void *>(1);
            ADD_FAILURE() << "an allocation after the context's";
        }
        TestCountAllocs = false;
        TestFailAllocAt = -1;
        TestAllocs = 0;
        EXPECT_EQ(h, nullptr);
        EXPECT_EQ(Reports, (std::vector<std::string>{std::string("1: ") + k.oom}));
    }
}

} // namespace

// The FMU proxies of the brake's and the power train's classes as one table: each class's
// vocabulary as its interface counts it, in the plug-in interface file too; the test FMU
// EchoClass made from each registration and stepped once, which must see every input and
// parameter the program hands it, and whose every output must land in its own field of the
// owner's record and nowhere else, its cycles allocating nothing; and a New that cannot allocate
// its context record.
#include "tests/cosim/FMU_TestUtil.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/vehicle/testfmu/ProxyFMU_TestUtil.h"

#include "core/rt/InfoUtils.h"
#include "infofile/Info.h"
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

// A class of the table: its counts of distinct names (inputs only, outputs only, both,
// parameters, documented string and text keys), the fourth argument of New where it takes one,
// the message of a context that cannot be allocated, and the plug-in info lines its
// configuration reader cannot do without.
struct tClass {
    int c;
    int in, out, inOut, par, cfgStr, cfgTxt;
    const char *arg4;
    const char *oom;
    const char *info;
};

const tClass Classes[] = {
    {ModelClass_PTEngineCU, 8, 5, 2, 4, 0, 0, nullptr, "ECU: Out of memory.", ""},
    {ModelClass_PTEngine, 6, 3, 0, 5, 7, 3, "", "Engine: Out of memory.", ""},
    {ModelClass_PTMotorCU, 157, 92, 13, 105, 0, 0, nullptr, "MCU: Out of memory.", ""},
    {ModelClass_PTMotor, 9, 8, 0, 9, 10, 2, "2", "Motor: Out of memory.", ""},
    {ModelClass_PTTransmCU, 364, 13, 84, 52, 1, 0, nullptr, "TCU: Out of memory.", ""},
    {ModelClass_PTClutch, 5, 6, 0, 1, 1, 0, "1", "Clutch: Out of memory.", ""},
    {ModelClass_PTGearBox, 10, 23, 0, 4, 6, 0, "0", "Gearbox: Out of memory.",
     "PowerTrain.Gearbox.0.GBKind = Manual\nPowerTrain.Gearbox.0.ClKind = Friction\n"},
    {ModelClass_PTDriveLine, 60, 237, 0, 26, 14, 0, nullptr, "DriveLine: Out of memory.",
     "PowerTrain.DL.DriveSourcePos = Rear\n"},
    {ModelClass_PTDriveLineXWD, 26, 52, 0, 3, 2, 0, nullptr, "DriveLineXWD: Out of memory.", ""},
    {ModelClass_PowerTrain, 73, 98, 0, 24, 9, 0, nullptr, "PowerTrain: Out of memory.",
     "PowerTrain.PTKind = Generic\nPowerTrain.Gearbox.0.GBKind = NoGearbox\n"},
    {ModelClass_PowerTrainXWD, 224, 558, 0, 137, 198, 29, nullptr, "PowerTrainXWD: Out of memory.",
     "PowerTrain.PTKind = BEV\nPowerTrain.DL.DriveSourcePos = Rear\n"},
    {ModelClass_PTControl, 609, 257, 0, 206, 2, 0, nullptr, "PTControl: Out of memory.", ""},
    {ModelClass_PTControlOSM, 14, 3, 0, 10, 0, 0, nullptr, "PTControlOSM: Out of memory.", ""},
    {ModelClass_PTGenCoupling, 2, 1, 0, 2, 1, 0, "PowerTrain.DL.FDiff", "Coupling: Out of memory.", ""},
    {ModelClass_PTBatteryCU, 19, 9, 11, 12, 0, 0, nullptr, "BCU: Out of memory.", ""},
    {ModelClass_PTInverter, 14, 8, 0, 3, 0, 0, "ISG", "Inverter: Out of memory.", ""},
    {ModelClass_PTBattery, 3, 6, 0, 7, 11, 0, "HV", "Battery: Out of memory.", ""},
    {ModelClass_PTPowerSupply, 8, 21, 0, 12, 12, 0, nullptr, "PowerSupply: Out of memory.", ""},
    {ModelClass_Brake, 27, 48, 0, 3, 0, 0, nullptr, "Brake: Out of memory.", ""},
    {ModelClass_HydBrakeSystem, 35, 58, 0, 4, 0, 13, nullptr, "HydBrake: Out of memory.", ""},
    {ModelClass_HydBrakeControl, 83, 54, 2, 4, 0, 0, nullptr, "HydBrakeCU: Out of memory.", ""},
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

// A record of n bytes, aligned for any field.
struct tRecord {
    std::vector<double> words;
    explicit tRecord(size_t n, unsigned char fill) : words((n + 7) / 8)
    {
        std::memset(words.data(), fill, words.size() * 8);
    }
    char *base() { return reinterpret_cast<char *>(words.data()); }
};

TEST_F(FMUClassesTest, EachClassOffersTheVocabularyOfItsRecordsAndTheInterfaceFileListsIt)
{
    const fs::path file = Dir / "PlugInterfaces";
    ASSERT_EQ(FMU_WritePlugIFs(file.c_str(), "test"), 0);
    tInfo *plugIFs = InfoNew();
    tInfoError *errors = nullptr;
    ASSERT_EQ(InfoRead(&errors, plugIFs, file.c_str()), 0);
    for (const tClass &k : Classes) {
        const tFMUProxy *p = FMU_GetProxy(k.c);
        ASSERT_TRUE(p->registered) << cls(k.c);
        int n[8] = {}, str = 0, txt = 0;
        for (int i = 0; i < p->vars.nIFVars; ++i) n[p->vars.ifVars[i].dir]++;
        for (int i = 0; i < p->nConfigs; ++i) (p->configs[i].kind == 1 ? str : txt)++;
        EXPECT_EQ(n[FMU_IFVar_In], k.in) << cls(k.c);
        EXPECT_EQ(n[FMU_IFVar_Out], k.out) << cls(k.c);
        EXPECT_EQ(n[FMU_IFVar_In | FMU_IFVar_Out], k.inOut) << cls(k.c);
        EXPECT_EQ(n[FMU_IFVar_Param], k.par) << cls(k.c);
        EXPECT_EQ(str, k.cfgStr) << cls(k.c);
        EXPECT_EQ(txt, k.cfgTxt) << cls(k.c);
        // Every field lies inside the record (the parameters are bound per instance).
        for (int i = 0; i < p->vars.nIFVars; ++i) {
            const tFMUIFVar &v = p->vars.ifVars[i];
            if (v.dir == FMU_IFVar_Param) continue;
            EXPECT_GT(v.offset, 0) << cls(k.c) << " " << v.name << ": the first field is the configuration's";
            EXPECT_LE(v.offset + DDTypeInfo[v.type].Size, (int)opsOf(k.c).ifSize) << cls(k.c) << " " << v.name;
        }
        // The interface file: what the program hands the FMU, what it takes back, the keys.
        auto lines = [&](const char *dir) {
            const char **t = iGetTxtOpt(plugIFs, ("Modelclass." + cls(k.c) + dir).c_str());
            int count = 0;
            for (const char **l = t; l != nullptr && *l != nullptr; ++l) count++;
            free(t);
            return count;
        };
        EXPECT_EQ(lines(".FromVK"), k.in + k.inOut + k.par) << cls(k.c);
        EXPECT_EQ(lines(".ToVK"), k.out + k.inOut) << cls(k.c);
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
    const bool countingWorks = testAllocCountingWorks();
    for (const tClass &k : Classes) {
        SCOPED_TRACE(cls(k.c));
        const tModelClassDesc *d = echo(k);
        ASSERT_NE(d, nullptr) << (Reports.empty() ? "" : Reports[0]);
        tRecord cfg(opsOf(k.c).cfgSize, 0);
        void *h = newOf(k, d, cfg.base());
        ASSERT_NE(h, nullptr) << (Reports.empty() ? "" : Reports[0]);
        const std::vector<tEchoVar> vars = echoVars(k.c);

        // Every parameter is bound, each to a place of its own.
        std::vector<const void *> bound;
        for (const tEchoVar &e : vars)
            if (e.var->dir == FMU_IFVar_Param) {
                const tFMUIFVar *b = echoBound(h, e.var->name);
                ASSERT_NE(b->addr, nullptr) << e.var->name << " unbound";
                for (const void *a : bound) ASSERT_NE(a, b->addr) << e.var->name << " shares its place";
                bound.push_back(b->addr);
            }

        // A distinct value in every input field of a record whose other bytes are a pattern.
        tRecord rec(opsOf(k.c).ifSize, 0xA5);
        std::vector<double> sent(vars.size());
        for (size_t i = 0; i < vars.size(); ++i) {
            const tEchoVar &e = vars[i];
            if (!(e.var->dir & FMU_IFVar_In)) continue;
            sent[i] = e.integer ? 100.0 + i : 1000.25 + i;
            e.var->set(sent[i], rec.base() + e.var->offset);
        }
        const std::vector<double> before = rec.words;
        ASSERT_EQ(opsOf(k.c).calc(d, h, rec.base(), 0.001), 0);

        const size_t ifSize = opsOf(k.c).ifSize;
        std::vector<bool> written(ifSize, false);
        for (size_t i = 0; i < vars.size(); ++i) {
            const tEchoVar &e = vars[i];
            const char *name = e.var->name;
            if (e.in >= 0) {
                // What the FMU received: the value put into the input field (no other field's
                // value), or the parameter's bound copy.
                const tFMUIFVar *b = echoBound(h, name);
                const double want = e.var->dir & FMU_IFVar_In ? sent[i] : b->get(b->addr);
                EXPECT_EQ(echoValue(h, FMUVarClass_Local, std::string("local.") + name), want) << name;
            }
            if (e.out >= 0) {
                EXPECT_EQ(e.var->get(rec.base() + e.var->offset), echoOutValue(e)) << name;
                for (int b = 0; b < DDTypeInfo[e.var->type].Size; ++b) written[e.var->offset + b] = true;
            }
        }
        const auto *now = reinterpret_cast<const unsigned char *>(rec.words.data());
        const auto *was = reinterpret_cast<const unsigned char *>(before.data());
        for (size_t b = 0; b < ifSize; ++b)
            if (!written[b]) {
                ASSERT_EQ(now[b], was[b]) << "byte " << b << " is no output's, yet changed";
            }
        // The cycle allocates nothing.
        if (countingWorks) {
            TestAllocs = 0;
            TestCountAllocs = true;
            for (int i = 0; i < 10; ++i) opsOf(k.c).calc(d, h, rec.base(), 0.001);
            TestCountAllocs = false;
            EXPECT_EQ(TestAllocs.exchange(0), 0) << "allocations in 10 cycles";
        }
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
        tRecord cfg(opsOf(k.c).cfgSize, 0);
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

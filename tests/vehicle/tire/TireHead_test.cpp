// Tests of the tire head read from the tire parameter file (outdated keys, the rim radius from
// the aspect ratio, the rolling-resistance laws and their messages, a contact-point model kind
// nobody registered), the presets of outside tire data, the parameter-file ids, and the creation
// by kind with its fallbacks: a missing file becomes a "Dummy" tire after the reader's message,
// further tires naming that file become "Dummy" tires silently, an unknown kind is reported once.
#include "vehicle/records/TireNo.h"
#include "vehicle/tire/Tire.h"

#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "tests/common/LogCatch_TestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

class TireHeadTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_GE(LogInitSingleThread(LOG_BUFFER_NAME), 0);
        LogCatch::start();
        Model_Init();
        ASSERT_EQ(Tire_Register_Dummy(), 0);
        Tire_New_Forget();
        inf = InfoNew();
        Tire_Head_Init(&head);
        std::string tmpl = std::filesystem::temp_directory_path() / "vtxtireXXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        for (tTire &t : tires) Tire_Delete(&t);
        Tire_ClearHandles();
        CPMod_Delete(head.CPMod);
        Tire_Head_Init(&head);
        InfoDelete(inf);
        Tire_New_Forget();
        Model_Cleanup();
        std::filesystem::remove_all(dir);
        EXPECT_EQ(LogCatch::take(LogKind_Err, true), std::vector<std::string>{})
            << "unexpected errors";
        LogEmpty();
        LogCleanup();
    }
    int newHead()
    {
        return Tire_New_Head(&head, inf, 3, -1, 1);
    }
    std::string writeFile(const char *name, const char *text)
    {
        const std::string path = dir + "/" + name;
        FILE *fp = fopen(path.c_str(), "w");
        if (fp != nullptr) {
            fputs(text, fp);
            fclose(fp);
        }
        return path;
    }

    tInfo *inf = nullptr;
    tTireHead head{};
    tTire tires[4]{};
    std::string dir;
};

TEST_F(TireHeadTest, HeadKeysWithDefaultsAndOutdatedNames)
{
    InfoSetStr(inf, "Radial.c", "300000");
    InfoSetStr(inf, "Radial.k", "1500");
    InfoSetStr(inf, "NomRadius", "0.3");
    InfoSetStr(inf, "NomWidth", "0.2");
    InfoSetStr(inf, "AspectRatio", "0.55");
    InfoSetStr(inf, "WheelCarrier.mass", "12");
    ASSERT_EQ(newHead(), 0);
    EXPECT_EQ(head.TireNo, 3);
    EXPECT_EQ(head.Side, -1);
    EXPECT_EQ(head.Twin, 1);
    EXPECT_EQ(head.RadialStiffness, 300000.0);
    EXPECT_EQ(head.RadialDamping, 1500.0);
    EXPECT_NEAR(head.RimRadius, 0.3 - 0.55 * 0.2, 1e-15) << "0.19 from the aspect ratio";
    EXPECT_EQ(head.KinRollRadius, 0.3) << "the head's default";
    EXPECT_EQ(head.FLoadMax, 6000.0);
    EXPECT_EQ(head.RollResistKind, TireRollResist_None);
    EXPECT_EQ(head.CPMod, nullptr) << "\"null\" is no model";
    EXPECT_EQ(head.RoadEval, nullptr); // no road in the test: no handle
    EXPECT_EQ(iGetDblOpt(inf, "Carrier.mass", 0), 12.0) << "outdated carrier key carried over";

    // The rim radius key wins over the aspect ratio.
    InfoSetStr(inf, "RimRadius", "0.21");
    ASSERT_EQ(newHead(), 0);
    EXPECT_EQ(head.RimRadius, 0.21);
}

// A size or radial law no tire has is taken as the file gives it (the head has no other) and
// warned about naming its key: a nominal radius of 0 carries no load, a negative damping feeds
// energy in, a rim as large as the tire leaves no flank; a head of sizes that fit says nothing.
TEST_F(TireHeadTest, SizesNoTireHasAreWarnedAboutByKey)
{
    const std::string file = "', file ''";
    const struct {
        const char *key, *value;
        std::string says; // "" for none
    } cases[] = {
        {"NomRadius", "0", "1: Tire 3: value '0' is not above 0: taken as it is, the tire's forces mean nothing, key "
                           "'NomRadius" + file},
        {"Radial.Stiffness", "-2e5", "1: Tire 3: value '-2e5' is not above 0: taken as it is, the tire's forces "
                                     "mean nothing, key 'Radial.Stiffness" + file},
        {"Radial.Damping", "-100", "1: Tire 3: value '-100' is below 0: taken as it is, the tire's forces mean "
                                   "nothing, key 'Radial.Damping" + file},
        {"RimRadius", "0.35", "1: Tire 3: rim radius 0.35 m is not below the nominal radius 0.3 m: taken as it is, "
                              "key 'RimRadius" + file},
        {"Radial.Damping", "0", ""},
        {"NomRadius", "0.33", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        InfoDelete(inf);
        inf = InfoNew();
        InfoSetStr(inf, c.key, c.value);
        Tire_Head_Init(&head);
        EXPECT_EQ(newHead(), 0);
        const std::vector<std::string> warns = LogCatch::take(LogKind_Warn, true);
        EXPECT_EQ(warns, c.says.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.says});
        CPMod_Delete(head.CPMod);
        head.CPMod = nullptr;
    }
}

TEST_F(TireHeadTest, RollingResistanceKinds)
{
    struct Case {
        const char *kind, *key, *value;
        int rv, want;
        double factor;
        const char *err;
    } cases[] = {
        {"none", nullptr, nullptr, 0, TireRollResist_None, 0, nullptr},
        {"TrqLoad", "RollResist.TrqLoad", "0.011", 0, TireRollResist_TrqLoad, 0.011, nullptr},
        {"TrqLoad", "RollResist.Factor", "0.013", 0, TireRollResist_TrqLoad, 0.013, nullptr},
        {"TrqVelocity", "RollResist.TrqVelocity", "0.2", 0, TireRollResist_TrqVelocity, 0.2,
         nullptr},
        {"TrqLoadVel", nullptr, nullptr, 0, TireRollResist_TrqLoadVel, 0, nullptr},
        {"TrqLoad", nullptr, nullptr, -1, TireRollResist_TrqLoad, 0, "No entry"},
        {"FLoad", nullptr, nullptr, 0, TireRollResist_None, 0,
         "1: Roll resist kind 'FLoad' not supported anymore"},
        {"Rubber", nullptr, nullptr, 0, TireRollResist_None, 0,
         "1: Unknown tire roll resist kind 'Rubber' for key 'RollResist.Kind'"},
    };
    for (const Case &c : cases) {
        InfoDelete(inf);
        inf = InfoNew();
        InfoSetStr(inf, "RollResist.Kind", c.kind);
        if (c.key != nullptr) InfoSetStr(inf, c.key, c.value);
        Tire_Head_Init(&head);
        EXPECT_EQ(newHead(), c.rv) << c.kind;
        EXPECT_EQ(head.RollResistKind, c.want) << c.kind;
        EXPECT_EQ(head.RollResistFactor, c.factor) << c.kind;
        const std::vector<std::string> errs = LogCatch::take(LogKind_Err, true);
        if (c.err == nullptr) {
            EXPECT_EQ(errs, std::vector<std::string>{}) << c.kind;
        } else {
            ASSERT_EQ(errs.size(), 1u) << c.kind;
            EXPECT_NE(errs[0].find(c.err), std::string::npos) << errs[0];
        }
    }
}

TEST_F(TireHeadTest, UnknownContactPointModelLeavesNone)
{
    InfoSetStr(inf, "TireCPMod.Kind", "Bumpy 2");
    EXPECT_EQ(newHead(), 0) << "no read error: the head stands without a model";
    EXPECT_EQ(head.CPMod, nullptr);
    EXPECT_EQ(LogCatch::take(LogKind_Err, true),
              std::vector<std::string>{"1: TireCPMod: Unknown kind 'Bumpy', version 2, key "
                                       "'TireCPMod.Kind', file ''"});
}

TEST_F(TireHeadTest, PresetsOfOutsideTireData)
{
    Tire_WriteInf_Head(inf, 0.31, 0.0, 0.0, 7000, 0.22, 0.33, -1, 0.2);
    EXPECT_EQ(iGetDblOpt(inf, "KinRollRadius", -1), 0.31);
    EXPECT_EQ(iGetDblOpt(inf, "Radial.Stiffness", -1), -1.0) << "stiffness 0 is not written";
    EXPECT_EQ(iGetDblOpt(inf, "Radial.Damping", -1), 0.0) << "damping 0 is";
    EXPECT_EQ(iGetDblOpt(inf, "AspectRatio", -1), -1.0);
    ASSERT_EQ(newHead(), 0);
    EXPECT_EQ(head.RadialDamping, 0.0);
    EXPECT_EQ(head.RadialStiffness, 550000.0);
    EXPECT_EQ(head.NomRadius, 0.33);
    EXPECT_EQ(head.RimRadius, 0.2);
    EXPECT_EQ(head.FLoadMax, 7000.0);
}

TEST(TireFileId, VehicleAndTrailerPositions)
{
    EXPECT_EQ(tireno2fileid(0), InfoParam_GetFileId(0, 0, 1066));
    EXPECT_EQ(tireno2fileid(11), InfoParam_GetFileId(0, 0, 1077));
    EXPECT_EQ(tireno2fileid(1005), InfoParam_GetFileId(1, 0, 2045));
    EXPECT_EQ(tireno2fileid(2001), InfoParam_GetFileId(1, 1, 2041));
    for (int no : {-1, 12, 13, 1006, 999})
        EXPECT_EQ(tireno2fileid(no), -1) << no;
    EXPECT_GE(tireno2fileid(3), 0);
}

// Four tires naming one missing file: the first reports the reader's error, every one becomes
// a "Dummy" tire (-1). A vehicle's first tire forgets the failure and reports again.
TEST_F(TireHeadTest, MissingFileGivesDummyTiresWithOneMessage)
{
    const std::string missing = dir + "/NoSuchTire";
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(Tire_New(&tires[i], missing.c_str(), i, i % 2 ? -1 : 1, 0), -1) << i;
        ASSERT_NE(tires[i].Model, nullptr);
        EXPECT_EQ(iGetStrOpt(tires[i].Inf, "FileIdent", ""), std::string("Vantorix-Tire-Dummy 1"));
        EXPECT_EQ(static_cast<tTireHead *>(tires[i].Model)->KinRollRadius, 0.31);
        EXPECT_EQ(static_cast<tTireHead *>(tires[i].Model)->TireNo, i);
    }
    const std::string msg = "1: Tire: Can't read file '" + missing + "': No such file or directory";
    EXPECT_EQ(LogCatch::take(LogKind_Err, true), std::vector<std::string>{msg});
    Tire_Delete(&tires[0]);
    EXPECT_EQ(Tire_New(&tires[0], missing.c_str(), 0, 1, 0), -1);
    EXPECT_EQ(LogCatch::take(LogKind_Err, true), std::vector<std::string>{msg});
}

// A main tire's file is bound to its file id with the kind and instance, for the reload decision;
// a twin tire binds nothing; deleting the tire drops the binding before the handle goes.
TEST_F(TireHeadTest, MainTireFileIsBound)
{
    InfoParam_Init();
    const std::string dummy = writeFile("D", "FileIdent = Vantorix-Tire-Dummy 1\n");
    ASSERT_EQ(Tire_New(&tires[0], dummy.c_str(), 2, 1, 0), 0);
    ASSERT_EQ(Tire_New(&tires[1], dummy.c_str(), 3, -1, 1), 0);
    EXPECT_EQ(InfoParam_GetInf(tireno2fileid(2)), tires[0].Inf);
    EXPECT_EQ(InfoParam_GetInf(tireno2fileid(3)), nullptr) << "twin";
    EXPECT_EQ(InfoParam_CheckParamsChanged(tireno2fileid(2)), 0) << "Dummy ignores changes";
    Tire_Delete(&tires[0]);
    EXPECT_EQ(InfoParam_GetInf(tireno2fileid(2)), nullptr);
    InfoParam_Cleanup();
}

TEST_F(TireHeadTest, KindsFromTheFileIdent)
{
    const std::string dummy = writeFile("D", "FileIdent = Vantorix-Tire-Dummy 1\n");
    const std::string odd = writeFile("U", "FileIdent = Vantorix-Tire-Squishy 4\n");
    EXPECT_EQ(Tire_New(&tires[0], dummy.c_str(), 0, 1, 0), 0);
    EXPECT_NE(tires[0].Model, nullptr);
    EXPECT_EQ(Tire_GetHandle(0, 0), tires[0].Model) << "a made tire enters the tire table";
    EXPECT_EQ(Tire_New(&tires[3], dummy.c_str(), 1004, 1, 1), 0);
    EXPECT_EQ(Tire_GetHandle(1004, 1), tires[3].Model) << "a trailer's twin tire";
    Tire_Delete(&tires[3]);
    EXPECT_EQ(Tire_GetHandle(1004, 1), nullptr) << "a deleted tire leaves the table";
    EXPECT_EQ(Tire_New(&tires[1], odd.c_str(), 1, -1, 0), -2);
    EXPECT_EQ(tires[1].Model, nullptr);
    EXPECT_EQ(Tire_GetHandle(1, 0), nullptr) << "a failed tire does not";
    // The message names the wheel by its long name.
    EXPECT_EQ(LogCatch::take(LogKind_Err, true),
              std::vector<std::string>{"1: Unknown tire kind, file '" + odd + "' (front right)"});
    // The next tire of the same bad file is a "Dummy" tire without a second message.
    EXPECT_EQ(Tire_New(&tires[2], odd.c_str(), 2, 1, 0), -1);
    EXPECT_NE(tires[2].Model, nullptr);
}

} // namespace

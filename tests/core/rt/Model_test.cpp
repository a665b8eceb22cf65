// Model class registry: registration with version ranges and their overlap test, look-up by
// name and version, origins, class names, the configuration export and the owner's report of
// an unknown kind.
#include "core/rt/Model.h"

#include "tests/core/rt/Model_TestUtil.h"

#include <cstdlib>
#include <cstring>

namespace {

int DeclQuantsCalls;
void *DeclQuantsArg;

void countDeclQuants(void *instance)
{
    DeclQuantsCalls++;
    DeclQuantsArg = instance;
}

tModelClassDesc versions(int hi, int lo)
{
    tModelClassDesc d{};
    d.VersionId = hi;
    d.CompatVersionId = lo;
    return d;
}

class Registry : public LogCaptureTest {
  protected:
    void SetUp() override
    {
        LogCaptureTest::SetUp();
        Model_Init();
        DeclQuantsCalls = 0;
        DeclQuantsArg = &DeclQuantsCalls;
    }
    void TearDown() override
    {
        Model_Cleanup();
        LogCaptureTest::TearDown();
    }

    // "hi/lo" of the entry that serves kindText in class 21, "-" when none does.
    static std::string served(const char *kindText)
    {
        const tModelClassDesc *d = Model_Lookup(ModelClass_Steering, kindText);
        if (d == nullptr) return "-";
        return std::to_string(d->VersionId) + "/" + std::to_string(d->CompatVersionId);
    }
};

TEST_F(Registry, NonPositiveVersionsAreNormalised)
{
    tModelClassDesc d = versions(0, 0);
    ASSERT_EQ(Model_Register(ModelClass_Steering, "Foo", &d), 0);
    d = versions(-3, 0);
    ASSERT_EQ(Model_Register(ModelClass_Steering, "Bar", &d), 0);
    d = versions(4, -1);
    ASSERT_EQ(Model_Register(ModelClass_Steering, "Baz", &d), 0);

    EXPECT_EQ(served("Foo"), "1/1");
    EXPECT_EQ(served("Foo 1"), "1/1");
    EXPECT_EQ(served("Foo 2"), "-"); // no fall-back to the newest entry
    EXPECT_EQ(served("Bar"), "1/1");
    EXPECT_EQ(served("Baz"), "4/4");
    EXPECT_EQ(served("Baz 3"), "-");
}

TEST_F(Registry, VersionSelectsTheEntryWhoseRangeHoldsIt)
{
    tModelClassDesc d = versions(2, 1);
    ASSERT_EQ(Model_Register(ModelClass_Steering, "Foo", &d), 0);
    d = versions(3, 3);
    ASSERT_EQ(Model_Register(ModelClass_Steering, "Foo", &d), 0);

    struct {
        const char *kindText;
        const char *served;
    } cases[] = {
        {"Foo", "3/3"},
        {"Foo 0", "3/3"},
        {"Foo 1", "2/1"},
        {"Foo 2", "2/1"},
        {"Foo 3", "3/3"},
        {"Foo 4", "-"},
        {"  Foo\t 2  ", "2/1"},
        {"Foo x", "3/3"},
        {"Foo 2 trailing", "2/1"},
        {"Fo", "-"},
        {"Foo2", "-"},
        {"foo", "-"},
    };
    for (const auto &c : cases) EXPECT_EQ(served(c.kindText), c.served) << "'" << c.kindText << "'";
}

TEST_F(Registry, OverlappingRangeOfTheSameNameIsRefused)
{
    tModelClassDesc d = versions(2, 1);
    ASSERT_EQ(Model_Register(ModelClass_Steering, "Foo", &d), 0);

    d = versions(3, 2); // 2 lies in 1..2
    EXPECT_EQ(Model_Register(ModelClass_Steering, "Foo", &d), -4);
    EXPECT_EQ(errors(), Lines{"0: Model_Register(): Steering model 'Foo' already registered, "
                              "tried to register version 3/2, found 2/1"});
    EXPECT_EQ(served("Foo 3"), "-"); // nothing stored

    d = versions(1, 0); // normalised to 1/1, inside 1..2
    EXPECT_EQ(Model_Register(ModelClass_Steering, "Foo", &d), -4);
    EXPECT_EQ(errors().size(), 1u);

    d = versions(5, 3); // beside the range
    EXPECT_EQ(Model_Register(ModelClass_Steering, "Foo", &d), 0);
    EXPECT_EQ(served("Foo 4"), "5/3");

    // A range that encloses an existing one without an end inside it does not conflict.
    d = versions(3, 2);
    ASSERT_EQ(Model_Register(ModelClass_Steering, "Enc", &d), 0);
    d = versions(5, 1);
    EXPECT_EQ(Model_Register(ModelClass_Steering, "Enc", &d), 0);
    EXPECT_EQ(served("Enc 2"), "5/1"); // the newest entry whose range holds 2
    EXPECT_EQ(served("Enc"), "5/1");

    // Other names and other classes are unrelated.
    d = versions(2, 1);
    EXPECT_EQ(Model_Register(ModelClass_Steering, "Bar", &d), 0);
    EXPECT_EQ(Model_Register(ModelClass_Tire, "Foo", &d), 0);
}

// The program's own kinds are registered again at every start of its models: the same
// operations again are no conflict and make no second entry; other operations under the name
// are refused as by Model_RegisterQOR.
TEST_F(Registry, RegisterOnceTakesTheSameKindAgainWithoutAnEntry)
{
    tModelClassDesc d{};
    d.New = Model_Op(+[](tInfo *) -> void * { return nullptr; });
    d.Calc = Model_Op(+[](void *) { return 0; });
    ASSERT_EQ(Model_RegisterQOROnce(ModelClass_Steering, "Own", &d), 0);
    EXPECT_EQ(Model_RegisterQOROnce(ModelClass_Steering, "Own", &d), 0);
    tInfo *inf = InfoNew();
    Model_ExportConfig(inf);
    const char **lines = nullptr;
    ASSERT_EQ(InfoGetTxt(&lines, inf, "Steering.Models"), 0);
    int n = 0;
    for (const char **l = lines; l != nullptr && *l != nullptr; l++) n += strncmp(*l, "Own", 3) == 0;
    EXPECT_EQ(n, 1) << "one entry";
    free(lines);
    InfoDelete(inf);
    tModelClassDesc other = d;
    other.Calc = Model_Op(+[](void *) { return 1; });
    EXPECT_EQ(Model_RegisterQOROnce(ModelClass_Steering, "Own", &other), -4);
    EXPECT_TRUE(errors().size() == 1u);
}

TEST_F(Registry, ClassOutsideTheRangeIsRefused)
{
    tModelClassDesc d = versions(1, 1);
    EXPECT_EQ(Model_Register(0, "Foo", &d), -2);
    EXPECT_EQ(Model_RegisterQOR(61, "Foo", &d), -2);
    EXPECT_EQ(
        errors(),
        (Lines{"1: Model_Register(): Unsupported model class 'ModelClass_0'/0 for model 'Foo'",
               "1: Model_Register(): Unsupported model class 'ModelClass_61'/61 for model "
               "'Foo'"}));
    EXPECT_EQ(Model_Lookup(0, "Foo"), nullptr);
    EXPECT_EQ(Model_Lookup(61, "Foo"), nullptr);
    EXPECT_EQ(Model_Lookup(-1, "Foo"), nullptr);
}

TEST_F(Registry, NamesThatNoLookupCouldFindAreRefused)
{
    tModelClassDesc d = versions(1, 1);
    d.DeclQuants = countDeclQuants;
    EXPECT_EQ(Model_Register(ModelClass_Tire, "", &d), -3);
    EXPECT_EQ(Model_Register(ModelClass_Tire, std::string(128, 'k').c_str(), &d), -3);
    EXPECT_EQ(errors().size(), 2u);
    EXPECT_EQ(DeclQuantsCalls, 0);

    std::string longest(127, 'k');
    EXPECT_EQ(Model_Register(ModelClass_Tire, longest.c_str(), &d), 0);
    EXPECT_NE(Model_Lookup(ModelClass_Tire, (longest + " 1").c_str()), nullptr);
    EXPECT_EQ(Model_Lookup(ModelClass_Tire, (longest + "k").c_str()), nullptr);
}

TEST_F(Registry, OriginTellsHowTheKindWasRegistered)
{
    tModelClassDesc d = versions(1, 1);
    ASSERT_EQ(Model_Register(ModelClass_Brake, "User", &d), 0);
    ASSERT_EQ(Model_RegisterQOR(ModelClass_Brake, "BuiltIn", &d), 0);
    ASSERT_EQ(Model_RegisterQORv(ModelClass_Brake, "OwnVersions", &d), 0);

    int origin = 77;
    EXPECT_NE(Model_Lookup2(ModelClass_Brake, "User", &origin), nullptr);
    EXPECT_EQ(origin, ModelOrigin_User);
    EXPECT_NE(Model_Lookup2(ModelClass_Brake, "BuiltIn", &origin), nullptr);
    EXPECT_EQ(origin, ModelOrigin_QOR);
    EXPECT_NE(Model_Lookup2(ModelClass_Brake, "OwnVersions", &origin), nullptr);
    EXPECT_EQ(origin, ModelOrigin_QORv);
    EXPECT_TRUE(origin & ModelOrigin_NoVersionCheck);

    // Nothing found (no FMU serves it either): origin stays as it was.
    origin = 77;
    for (const char *kindText : {"", "   ", "Unknown", "User 2"}) {
        EXPECT_EQ(Model_Lookup2(ModelClass_Brake, kindText, &origin), nullptr) << kindText;
        EXPECT_EQ(origin, 77) << kindText;
    }
    EXPECT_EQ(Model_Lookup2(ModelClass_Brake, nullptr, &origin), nullptr);
}

TEST_F(Registry, DescriptorIsCopiedAndStaysValid)
{
    tModelClassDesc d = versions(0, 0);
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    ASSERT_EQ(Model_RegisterQOR(ModelClass_Aero, "Coeff1D", &d), 0);
    const tModelClassDesc *got = Model_Lookup(ModelClass_Aero, "Coeff1D");
    ASSERT_NE(got, nullptr);
    EXPECT_NE(got, &d);
    EXPECT_EQ(got->ParamsChanged, ParamsChanged_IgnoreCheck);
    EXPECT_EQ(got->ParamsChanged(nullptr), 0);

    d.ParamsChanged = nullptr; // the caller's table is its own
    for (int i = 0; i < 50; i++) {
        tModelClassDesc other = versions(1, 1);
        ASSERT_EQ(Model_Register(ModelClass_Aero, ("K" + std::to_string(i)).c_str(), &other), 0);
    }
    EXPECT_EQ(Model_Lookup(ModelClass_Aero, "Coeff1D"), got);
    EXPECT_EQ(got->ParamsChanged, ParamsChanged_IgnoreCheck);
    EXPECT_EQ(got->VersionId, 1);
}

TEST_F(Registry, DeclQuantsIsCalledOnceWithoutInstanceAtRegistration)
{
    tModelClassDesc d = versions(1, 1);
    d.DeclQuants = countDeclQuants;
    ASSERT_EQ(Model_Register(ModelClass_VehicleControl, "LKAS", &d), 0);
    EXPECT_EQ(DeclQuantsCalls, 1);
    EXPECT_EQ(DeclQuantsArg, nullptr);

    EXPECT_EQ(Model_Register(ModelClass_VehicleControl, "LKAS", &d), -4); // refused: no call
    EXPECT_EQ(errors().size(), 1u);
    EXPECT_EQ(DeclQuantsCalls, 1);
    Model_Lookup(ModelClass_VehicleControl, "LKAS");
    EXPECT_EQ(DeclQuantsCalls, 1);
}

TEST_F(Registry, OperationsAreCalledWithTheOwnersSignature)
{
    struct Inst {
        int n;
    };
    auto newFn = +[](tInfo *, const char *key) -> void * { return new Inst{int(strlen(key))}; };
    auto delFn = +[](void *mp) { delete static_cast<Inst *>(mp); };
    tModelClassDesc d = versions(2, 1);
    d.New = Model_Op(newFn);
    d.Delete = Model_Op(delFn);
    d.Tire_OwnContact = 1;
    ASSERT_EQ(Model_RegisterQOR(ModelClass_Tire, "RTTire", &d), 0);

    const tModelClassDesc *got = Model_Lookup(ModelClass_Tire, "RTTire 2");
    ASSERT_NE(got, nullptr);
    void *mp = Model_OpAs<void *(tInfo *, const char *)>(got->New)(nullptr, "Tire.Kind");
    EXPECT_EQ(static_cast<Inst *>(mp)->n, 9);
    Model_OpAs<void(void *)>(got->Delete)(mp);
    EXPECT_EQ(got->Tire_OwnContact, 1);
}

TEST_F(Registry, ClassNames)
{
    EXPECT_EQ(Model_LookupClass("Tire"), 22);
    EXPECT_EQ(Model_LookupClass("tire"), 0);
    EXPECT_EQ(Model_LookupClass("ModelClass_5"), 0);
    EXPECT_EQ(Model_LookupClass(""), 0);
    EXPECT_EQ(Model_LookupClass(nullptr), 0);
    EXPECT_STREQ(Model_Class2Str(22), "Tire");
    EXPECT_STREQ(Model_Class2Str(1), "Environment");
    EXPECT_STREQ(Model_Class2Str(8), "PTGearBox");
    EXPECT_STREQ(Model_Class2Str(60), "TrfLaneChange");
    EXPECT_STREQ(Model_Class2Str(99), "ModelClass_99");
    EXPECT_STREQ(Model_Class2Str(0), "ModelClass_0");
    EXPECT_STREQ(Model_Class2Str(4294967295u), "ModelClass_4294967295");
    for (int c = 1; c <= ModelClass_Last; c++) EXPECT_EQ(Model_LookupClass(Model_Class2Str(c)), c);
}

TEST_F(Registry, ExportListsEveryClassNewestFirst)
{
    tModelClassDesc d = versions(2, 1);
    ASSERT_EQ(Model_RegisterQOR(ModelClass_PTGearBox, "Manual", &d), 0);
    d = versions(0, 0);
    ASSERT_EQ(Model_Register(ModelClass_PTGearBox, "MyGearBox", &d), 0);
    ASSERT_EQ(Model_Register(ModelClass_TrfLaneChange, "Lc", &d), 0);

    tInfo *inf = InfoNew();
    Model_ExportConfig(inf);
    char **keys = InfoListKeys(inf, "", 3);
    int n = InfoTxtLength(keys);
    InfoFreeTxt(keys);
    EXPECT_EQ(n, 60);

    auto text = [&](const char *key) {
        Lines v;
        const char **txt = nullptr;
        EXPECT_EQ(InfoKeyKind(inf, key), 2) << key;
        if (InfoGetTxt(&txt, inf, key) != 0) return v;
        for (const char **p = txt; *p != nullptr; p++) v.emplace_back(*p);
        free(txt);
        return v;
    };
    EXPECT_EQ(text("PTGearBox.Models"), (Lines{"MyGearBox           \tv1 (compat. v1)",
                                               "Manual              \tv2 (compat. v1)"}));
    EXPECT_EQ(text("TrfLaneChange.Models"), Lines{"Lc                  \tv1 (compat. v1)"});
    EXPECT_EQ(text("Environment.Models"), Lines{});
    EXPECT_EQ(text("Steering.Models"), Lines{});
    InfoDelete(inf);
}

TEST_F(Registry, OwnerReportsAnUnknownKind)
{
    tModelClassDesc d = versions(3, 2);
    ASSERT_EQ(Model_RegisterQOR(ModelClass_Steering, "GenTorque", &d), 0);

    int origin = 5;
    EXPECT_NE(Model_Lookup_Log(ModelClass_Steering, "Steering", "GenTorque 2", 2, &origin),
              nullptr);
    EXPECT_EQ(origin, ModelOrigin_QOR);
    EXPECT_EQ(errors(), Lines{});

    origin = 5;
    EXPECT_EQ(Model_Lookup_Log(ModelClass_Steering, "Steering", "Pfeffer", 4, &origin), nullptr);
    EXPECT_EQ(origin, 5);
    EXPECT_EQ(errors(), Lines{"1: Steering: Unknown kind 'Pfeffer', version 4"});
}

TEST_F(Registry, CleanupEmptiesTheRegistry)
{
    tModelClassDesc d = versions(1, 1);
    ASSERT_EQ(Model_Register(ModelClass_Generic, "Plugin", &d), 0);
    Model_Cleanup();
    EXPECT_EQ(Model_Lookup(ModelClass_Generic, "Plugin"), nullptr);
    Model_Init();
    EXPECT_EQ(Model_Register(ModelClass_Generic, "Plugin", &d), 0); // no stale entry conflicts
}

} // namespace

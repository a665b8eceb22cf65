// Model class registry: registration with version ranges and their overlap test, look-up by
// name and version, origins, class names, the configuration export and the owner's report of
// an unknown kind.
#include "core/rt/Model.h"

#include "infofile/Info.h"

#include "tests/core/rt/Model_TestUtil.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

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
        {"Foo 0x2", "2/1"}, // the version as the parameter readers take a whole number
        {"Foo 3x", "-"},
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

    // With where it was read: the kind key of the owner's data set, or the FileIdent of a file
    // of the sub-model's own.
    tInfo *inf = InfoNew();
    tParamIdent id{};
    id.inf = inf;
    EXPECT_EQ(Model_Lookup_Log(ModelClass_Steering, "Steering", "Pfeffer", 4, nullptr, inf,
                               Model_KindKey(&id, "Steering")),
              nullptr);
    EXPECT_EQ(errors(),
              Lines{"1: Steering: Unknown kind 'Pfeffer', version 4, key 'Steering.Kind', file ''"});
    id.isExternal = 1;
    EXPECT_STREQ(Model_KindKey(&id, "Steering"), "FileIdent");
    InfoDelete(inf);
}

// Many kinds in one class, registered out of the names' order (prefixes of each other, case
// apart, several versions of one name between others): every look-up finds what a walk along
// the class list from its head would find, and the export keeps the head order.
TEST_F(Registry, LookupsAmongManyKindsFollowTheClassList)
{
    const struct {
        const char *name;
        int hi, lo;
    } regs[] = {
        {"Mid", 2, 1}, {"A", 1, 1},   {"Zed", 1, 1}, {"Mid2", 1, 1}, {"AB", 1, 1},
        {"Mid", 4, 3}, {"a", 1, 1},   {"Mi", 1, 1},  {"B", 1, 1},    {"Mid", 9, 7},
        {"ZZ", 1, 1},  {"Mid", 6, 6}, {"A_", 3, 2},
    };
    for (const auto &r : regs) {
        tModelClassDesc d = versions(r.hi, r.lo);
        ASSERT_EQ(Model_Register(ModelClass_Tire, r.name, &d), 0) << r.name << " " << r.hi;
    }
    for (int i = 0; i < 40; i++) { // more names around them, in another class too
        tModelClassDesc d = versions(1, 1);
        ASSERT_EQ(Model_Register(ModelClass_Tire, ("K" + std::to_string(i * 7 % 40)).c_str(), &d),
                  0);
        ASSERT_EQ(Model_Register(ModelClass_Aero, "Mid", &d) == 0, i == 0);
    }
    errors(); // the 39 refusals in Aero

    auto servedTire = [](const char *kindText) {
        const tModelClassDesc *d = Model_Lookup(ModelClass_Tire, kindText);
        return d == nullptr
                   ? std::string("-")
                   : std::to_string(d->VersionId) + "/" + std::to_string(d->CompatVersionId);
    };
    const struct {
        const char *kindText, *served;
    } cases[] = {
        {"Mid", "6/6"}, // the newest of the name, not the highest version
        {"Mid 1", "2/1"}, {"Mid 2", "2/1"}, {"Mid 3", "4/3"}, {"Mid 5", "-"},  {"Mid 6", "6/6"},
        {"Mid 8", "9/7"}, {"Mid 10", "-"},  {"Mi", "1/1"},    {"Mid2", "1/1"}, {"M", "-"},
        {"A", "1/1"},     {"a", "1/1"},     {"AB", "1/1"},    {"A_ 2", "3/2"}, {"A_ 1", "-"},
        {"Z", "-"},       {"Zed", "1/1"},   {"ZZ", "1/1"},    {"ZZZ", "-"},    {"K39", "1/1"},
        {"K40", "-"},     {"", "-"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(servedTire(c.kindText), c.served) << "'" << c.kindText << "'";

    // An overlap with an older entry of the name, behind newer ones, is still found; a range
    // between all of them is not an overlap.
    const struct {
        int hi, lo, result;
    } again[] = {{1, 1, -4}, {8, 8, -4}, {5, 5, 0}, {12, 10, 0}};
    for (const auto &a : again) {
        tModelClassDesc d = versions(a.hi, a.lo);
        EXPECT_EQ(Model_Register(ModelClass_Tire, "Mid", &d), a.result) << a.hi << "/" << a.lo;
    }
    EXPECT_EQ(errors(),
              (Lines{"0: Model_Register(): Tire model 'Mid' already registered, tried to register "
                     "version 1/1, found 2/1",
                     "0: Model_Register(): Tire model 'Mid' already registered, tried to register "
                     "version 8/8, found 9/7"}));
    EXPECT_EQ(servedTire("Mid"), "12/10");
    EXPECT_EQ(servedTire("Mid 5"), "5/5");
    EXPECT_EQ(servedTire("Mid 11"), "12/10");

    tInfo *inf = InfoNew();
    Model_ExportConfig(inf);
    const char **txt = nullptr;
    ASSERT_EQ(InfoGetTxt(&txt, inf, "Tire.Models"), 0);
    Lines names;
    for (const char **l = txt; *l != nullptr; l++)
        names.emplace_back(std::string(*l).substr(0, std::string(*l).find(' ')));
    free(txt);
    InfoDelete(inf);
    Lines want = {"Mid", "Mid"};
    for (int i = 39; i >= 0; i--) want.push_back("K" + std::to_string(i * 7 % 40));
    for (int i = static_cast<int>(std::size(regs)) - 1; i >= 0; i--)
        want.emplace_back(regs[i].name);
    EXPECT_EQ(names, want);
}

// A table handed out stays the one a later look-up of it finds: a newer entry of the name
// takes the look-ups without a version and of its own versions only.
TEST_F(Registry, RegistrationAfterALookupFound)
{
    tModelClassDesc d = versions(2, 1);
    ASSERT_EQ(Model_RegisterQOR(ModelClass_PTGearBox, "Manual", &d), 0);
    const tModelClassDesc *first = Model_Lookup(ModelClass_PTGearBox, "Manual");
    ASSERT_NE(first, nullptr);
    d = versions(4, 3);
    ASSERT_EQ(Model_RegisterQOR(ModelClass_PTGearBox, "Manual", &d), 0);
    const tModelClassDesc *second = Model_Lookup(ModelClass_PTGearBox, "Manual");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->VersionId, 4);
    EXPECT_EQ(Model_Lookup(ModelClass_PTGearBox, "Manual 2"), first);
    EXPECT_EQ(Model_Lookup(ModelClass_PTGearBox, "Manual 3"), second);
    EXPECT_EQ(first->VersionId, 2);
}

// What no entry serves goes to the FMU layer under its bare name, also a name that is
// registered with other versions; the proxy's origin is the user's.
TEST_F(Registry, UnknownKindFallsToTheFMUProxy)
{
    static tModelClassDesc proxy{};
    static std::vector<std::string> asked;
    asked.clear();
    struct tRestore {
        tModelFMU saved = Model_FMU;
        ~tRestore() { Model_FMU = saved; }
    } restore;
    Model_FMU.FMU_LookupProxy = +[](unsigned modelClass, const char *kind) -> tModelClassDesc * {
        asked.push_back(std::to_string(modelClass) + " " + kind);
        return strcmp(kind, "NoFMU") == 0 ? nullptr : &proxy;
    };
    tModelClassDesc d = versions(2, 1);
    ASSERT_EQ(Model_RegisterQOR(ModelClass_Steering, "GenAngle", &d), 0);

    int origin = 9;
    EXPECT_EQ(Model_Lookup2(ModelClass_Steering, "GenAngle 2", &origin),
              Model_Lookup(ModelClass_Steering, "GenAngle"));
    EXPECT_EQ(origin, ModelOrigin_QOR);
    EXPECT_EQ(Model_Lookup2(ModelClass_Steering, "GenAngle 3", &origin), &proxy);
    EXPECT_EQ(origin, ModelOrigin_User);
    origin = 9;
    EXPECT_EQ(Model_Lookup2(ModelClass_Steering, "MySteer 7", &origin), &proxy);
    EXPECT_EQ(origin, ModelOrigin_User);
    origin = 9;
    EXPECT_EQ(Model_Lookup2(ModelClass_Steering, "NoFMU", &origin), nullptr);
    EXPECT_EQ(origin, 9);
    EXPECT_EQ(Model_Lookup2(ModelClass_Steering, "  ", &origin), nullptr); // not asked
    EXPECT_EQ(asked, (Lines{"21 GenAngle", "21 MySteer", "21 NoFMU"}));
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

// After the clean-up (or a second Model_Init) the registry is as new: no name of before is
// found or conflicts, every class exports an empty list, and new entries serve as the first did.
TEST_F(Registry, ResetLeavesTheRegistryAsNew)
{
    auto fill = []() {
        for (int c = 1; c <= ModelClass_Last; c++)
            for (const char *name : {"Dummy", "Generic", "B", "A"}) {
                tModelClassDesc d = versions(3, 3);
                ASSERT_EQ(Model_RegisterQOR(c, name, &d), 0) << c << " " << name;
            }
    };
    auto exported = []() {
        tInfo *inf = InfoNew();
        Model_ExportConfig(inf);
        int nLines = 0, nKeys = 0;
        for (int c = 1; c <= ModelClass_Last; c++) {
            const char **txt = nullptr;
            const std::string key = std::string(Model_Class2Str(c)) + ".Models";
            if (InfoGetTxt(&txt, inf, key.c_str()) != 0) continue;
            nKeys++;
            for (const char **l = txt; *l != nullptr; l++) nLines++;
            free(txt);
        }
        InfoDelete(inf);
        return std::to_string(nKeys) + " keys, " + std::to_string(nLines) + " lines";
    };
    for (bool viaCleanup : {true, false}) {
        fill();
        EXPECT_EQ(exported(), "60 keys, 240 lines");
        if (viaCleanup) Model_Cleanup();
        Model_Init();
        EXPECT_EQ(exported(), "60 keys, 0 lines");
        for (int c = 1; c <= ModelClass_Last; c++)
            for (const char *kindText : {"Dummy", "Generic 3", "A", "B"})
                EXPECT_EQ(Model_Lookup(c, kindText), nullptr) << c << " " << kindText;
        fill(); // the same ranges again: nothing of before conflicts
        EXPECT_EQ(exported(), "60 keys, 240 lines");
        EXPECT_EQ(Model_Lookup(ModelClass_Tire, "A")->VersionId, 3);
        Model_Cleanup();
        Model_Init();
    }
}

// The plug-in steps under way: the one under way longest is named (by its name function, asked
// only then); a step that ended is not; with none, nothing.
TEST(ModelStepTest, TheStepUnderWayLongestIsNamed)
{
    static int asked;
    asked = 0;
    const auto nameOf = [](const void *who) {
        ++asked;
        return static_cast<const char *>(who);
    };
    static const char First[] = "First", Second[] = "Second";
    double held = -1;
    EXPECT_EQ(Model_StepHeld(&held), nullptr);
    const int a = Model_StepBegin(First, nameOf);
    const int b = Model_StepBegin(Second, nameOf);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(asked, 0) << "named only when asked";
    EXPECT_STREQ(Model_StepHeld(&held), "First");
    EXPECT_GE(held, 0);
    Model_StepEnd(a);
    EXPECT_STREQ(Model_StepHeld(&held), "Second");
    Model_StepEnd(b);
    EXPECT_EQ(Model_StepHeld(&held), nullptr);
    EXPECT_EQ(held, 0);
    EXPECT_EQ(Model_StepBegin(nullptr, nameOf), -1);
    Model_StepEnd(-1); // a step not marked
}

// The longest step that ended on the asking thread since it last asked: named after the asking
// (a plug-in gone by then has no name), asked again nothing; a step ended on another thread is
// that thread's.
TEST(ModelStepTest, TheLongestStepEndedOnTheThreadIsTheOneItAsksFor)
{
    static const char Short[] = "Short", Long[] = "Long", Other[] = "Other";
    const auto nameOf = [](const void *who) { return static_cast<const char *>(who); };
    const auto step = [&](const char *who, int ms) {
        const int mark = Model_StepBegin(who, nameOf);
        ASSERT_GE(mark, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        Model_StepEnd(mark);
    };
    Model_StepLongest(); // what earlier tests left
    EXPECT_EQ(Model_StepLongest(), 0.0);
    EXPECT_EQ(Model_StepLongestName(), nullptr);
    step(Short, 1);
    step(Long, 30);
    step(Short, 1);
    std::thread([&] {
        step(Other, 60);
        EXPECT_GE(Model_StepLongest(), 0.060);
        EXPECT_STREQ(Model_StepLongestName(), "Other");
    }).join();
    const double took = Model_StepLongest();
    EXPECT_GE(took, 0.030);
    EXPECT_LT(took, 0.060) << "the other thread's step is not this thread's";
    EXPECT_STREQ(Model_StepLongestName(), "Long");
    EXPECT_EQ(Model_StepLongest(), 0.0) << "asked again, nothing ended since";
    EXPECT_EQ(Model_StepLongestName(), nullptr);
    const int gone = Model_StepBegin(Long, [](const void *) -> const char * { return nullptr; });
    ASSERT_GE(gone, 0);
    Model_StepEnd(gone);
    EXPECT_GE(Model_StepLongest(), 0.0);
    EXPECT_EQ(Model_StepLongestName(), nullptr) << "a plug-in gone has no name";
}

} // namespace

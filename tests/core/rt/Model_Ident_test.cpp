// Kind keys, file idents and the identification of sub-models: inline "<prefix>.Kind" values,
// FileIdent checks of ordinary and external files, the external file's look-up below the
// project and data directories, and the version rule for built-in kinds in external files.
#include "core/rt/Model.h"

#include "core/rt/SimCore.h"
#include "tests/core/rt/Model_TestUtil.h"

#include <cstring>
#include <unistd.h>

namespace {

// Runs the readers of kind keys and file idents, and the identify functions built on them, on
// small parameter texts and compares result, version, error code and logged text exactly. The
// fixture registers three steering kinds in three ways and points SimCore's project and data
// directories at a temporary tree. The case tables go first through the variant under test in full
// detail and then through its sibling, so the two must agree. Later tests write files below that
// tree, follow a "<prefix>.FName" to them and check the handle, kind and version handed back.
// Reading errors() also empties the log, and an error still in it at the end fails the test, so
// expected errors have to be collected on the way.
class Ident : public LogCaptureTest {
  protected:
    void SetUp() override
    {
        // Has to run first: it creates Dir, from which Project is built, and installs the log
        // hook, so errors during the registrations below are caught as well.
        LogCaptureTest::SetUp();
        Model_Init();
        SavedProject = SimCore.ProjectDir;
        SavedData = SimCore.DataDir;
        Project = Dir + "/proj";
        // SimCore gets a pointer into the member string, so Project must not be modified before
        // TearDown has put the old pointer back. The same holds for DataName.
        SimCore.ProjectDir = Project.data();
        SimCore.DataDir = DataName.data();

        // All zero, so the registry stores these kinds with version range 1/1. The file version 14
        // that the tests below meet is therefore not taken from these descriptors.
        tModelClassDesc d{};
        // The three ways to register differ in the version rule for external files: a kind of
        // RegisterQOR is held to the file version, those of RegisterQORv and plain Register keep
        // their own numbers.
        ASSERT_EQ(Model_RegisterQOR(ModelClass_Steering, "GenTorque", &d), 0);
        ASSERT_EQ(Model_RegisterQORv(ModelClass_Steering, "OwnNumbering", &d), 0);
        ASSERT_EQ(Model_Register(ModelClass_Steering, "UserSteer", &d), 0);
    }
    void TearDown() override
    {
        for (tInfo *inf : Handles) InfoDelete(inf);
        // The directories go back before the fixture is destroyed, since the strings they point
        // into die with it.
        SimCore.ProjectDir = SavedProject;
        SimCore.DataDir = SavedData;
        Model_Cleanup();
        // Comes last because it removes the hook and the directory tree, and because it reports
        // any error the test has not collected.
        LogCaptureTest::TearDown();
    }

    // Hands the handle over to the fixture, which deletes it in TearDown. Null is let through, so
    // the result of a call that may fail can be wrapped directly. A handle must be kept once only:
    // a second entry would delete it twice.
    tInfo *keep(tInfo *inf)
    {
        if (inf != nullptr) Handles.push_back(inf);
        return inf;
    }
    tInfo *params(const std::string &text) { return keep(parse(text)); }

    std::vector<tInfo *> Handles;
    std::string Project;
    // A std::string and not a literal, because DataDir takes a pointer to writable characters. The
    // name is relative: joined to the project directory it gives "<Dir>/proj/Data", taken alone it
    // is looked up from the working directory.
    std::string DataName = "Data";
    char *SavedProject = nullptr;
    char *SavedData = nullptr;
};

// ---- kind keys ----

TEST_F(Ident, KindKey)
{
    // A limit of -1 does not restrict: version -2 passes with -1..3. A version outside the range
    // is still handed back (3 for the range 4..6), an illegal value sets it to 0, and a missing
    // key leaves the caller's 99 untouched. An empty value counts as missing and takes the
    // default, whose text is split the same way, so "Dummy 2" gives kind "Dummy" and version 2.
    struct {
        const char *file;        // parameter text
        const char *defaultKind; // or NULL
        int minVer, maxVer;
        const char *kind; // expected, NULL for failure
        int version;      // expected *version afterwards
        // 0 for success, -1 for a missing key without default, -2 for an illegal value, -3 for a
        // version outside the range.
        int err;          // code of the NoLogErr variant
        const char *msg;  // logged message of the failure
    } cases[] = {
        {"Steering.Kind = GenTorque\n", nullptr, -1, -1, "GenTorque", 0, 0, nullptr},
        {"Steering.Kind = GenTorque 3\n", nullptr, 2, 4, "GenTorque", 3, 0, nullptr},
        {"Steering.Kind = GenTorque 4 extra\n", nullptr, 4, 4, "GenTorque", 4, 0, nullptr},
        {"Steering.Kind =   GenTorque\t -2\n", nullptr, -1, 3, "GenTorque", -2, 0, nullptr},
        {"Steering.Kind = GenTorque 3\n", nullptr, 4, 4, nullptr, 3, -3,
         "1: Steering: Unsupported version (got 3, expected 4)"},
        {"Steering.Kind = GenTorque 3\n", nullptr, 4, 6, nullptr, 3, -3,
         "1: Steering: Unsupported version (got 3, expected 4..6)"},
        {"Steering.Kind = GenTorque\n", nullptr, 1, 2, nullptr, 0, -3,
         "1: Steering: Unsupported version (got 0, expected 1..2)"},
        {"Steering.Kind =\n", "Dummy 2", -1, -1, "Dummy", 2, 0, nullptr},
        {"Other = 1\n", "Dummy", -1, -1, "Dummy", 0, 0, nullptr},
        {"Other = 1\n", nullptr, -1, -1, nullptr, 99, -1,
         "1: Steering: Missing parameter 'Steering.Kind'"},
        {"Steering.Kind:\n\tGenTorque\n", nullptr, -1, -1, nullptr, 99, -1,
         "1: Steering: Missing parameter 'Steering.Kind'"},
        // the version is a whole number as the parameter readers take one
        {"Steering.Kind = GenTorque 0x3\n", nullptr, 3, 3, "GenTorque", 3, 0, nullptr},
        {"Steering.Kind = GenTorque 1e1\n", nullptr, -1, -1, "GenTorque", 10, 0, nullptr},
        {"Steering.Kind = GenTorque 3x\n", nullptr, -1, -1, nullptr, 0, -2,
         "1: Steering: Illegal value for key 'Steering.Kind'"},
        {"Steering.Kind = GenTorque 2.5\n", nullptr, -1, -1, nullptr, 0, -2,
         "1: Steering: Illegal value for key 'Steering.Kind'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        tInfo *inf = params(c.file);
        // No row expects 99 as a version that was read, so a 99 afterwards shows that the call did
        // not write it.
        int version = 99, err = 99;
        const char *kind = SimCore_ParseKindKeyNoLogErr(inf, "Steering", c.defaultKind, c.minVer,
                                                        c.maxVer, &version, &err);
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(version, c.version);
        EXPECT_EQ(errors(), Lines{}); // handed back, not logged
        if (c.kind != nullptr) {
            // EXPECT with a null guard, not ASSERT: a failed ASSERT would leave the test and skip
            // the remaining rows.
            EXPECT_NE(kind, nullptr);
            if (kind != nullptr) {
                EXPECT_STREQ(kind, c.kind);
            }
        } else {
            EXPECT_EQ(kind, nullptr);
        }

        // Set again because the first call may have written it; otherwise a call that leaves
        // version alone could not be told from one that writes the same number.
        version = 99;
        kind = SimCore_ParseKindKey(inf, "Steering", c.defaultKind, c.minVer, c.maxVer, &version);
        EXPECT_EQ(kind != nullptr, c.kind != nullptr);
        EXPECT_EQ(version, c.version);
        // The logging form has no error code, so the text is what tells the failures apart.
        // errors() also empties the log for the next call.
        EXPECT_EQ(errors(), c.msg != nullptr ? Lines{c.msg} : Lines{});
        // err NULL logs like the plain form; version may be NULL
        EXPECT_EQ(SimCore_ParseKindKeyNoLogErr(inf, "Steering", c.defaultKind, c.minVer, c.maxVer,
                                               nullptr, nullptr) != nullptr,
                  c.kind != nullptr);
        EXPECT_EQ(errors(), c.msg != nullptr ? Lines{c.msg} : Lines{});
    }
}

// Differs from the empty value in the table above, which falls back to the default: a value of
// blanks only is present but holds no name, so the default "Dummy" is not used and the code is -2.
TEST_F(Ident, BlankKindValueIsIllegalEvenWithDefault)
{
    tInfo *inf = keep(InfoNew());
    // Set directly in the handle, so the blanks get there without passing through the text reader.
    InfoSetStr(inf, "Steering.Kind", " \t ");
    int version = 99, err = 0;
    EXPECT_EQ(SimCore_ParseKindKeyNoLogErr(inf, "Steering", "Dummy", -1, -1, &version, &err),
              nullptr);
    EXPECT_EQ(err, -2);
    EXPECT_EQ(version, 0);
    EXPECT_EQ(SimCore_ParseKindKey(inf, "Steering", "Dummy", -1, -1, &version), nullptr);
    EXPECT_EQ(errors(), Lines{"1: Steering: Illegal value for key 'Steering.Kind'"});
}

// Read from a file, the refusal of a kind value names the file.
TEST_F(Ident, AnIllegalKindValueNamesItsFile)
{
    const std::string path = file("Vehicle", "#INFOFILE1.1 (UTF-8) - Do not remove this line!\n"
                                             "Steering.Kind = GenTorque 2x\n");
    tInfo *inf = keep(InfoNew());
    tInfoError *errs = nullptr;
    // InfoRead gives the handle a file name, which the message then quotes. Handles from params()
    // are read from memory and have none, so the same failure in the KindKey table ends after the
    // key.
    ASSERT_EQ(InfoRead(&errs, inf, path.c_str()), 0);
    EXPECT_EQ(SimCore_ParseKindKey(inf, "Steering", nullptr, -1, -1, nullptr), nullptr);
    EXPECT_EQ(errors(),
              Lines{"1: Steering: Illegal value for key 'Steering.Kind', file '" + path + "'"});
}

TEST_F(Ident, KindNamesThatDoNotFitTheBufferAreRefused)
{
    // 127 characters is the longest name taken, and a version after it is still read.
    std::string longest(127, 'k');
    tInfo *inf = params("Steering.Kind = " + longest + " 2\n");
    int version = 0;
    const char *kind = SimCore_ParseKindKey(inf, "Steering", nullptr, -1, -1, &version);
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(kind, longest);
    EXPECT_EQ(version, 2);

    // The digits follow without a blank, so they belong to the name and make it 130 characters
    // long. Were they read as version 123, the name would have 127 and be accepted.
    inf = params("Steering.Kind = " + longest + "123\n");
    EXPECT_EQ(SimCore_ParseKindKey(inf, "Steering", nullptr, -1, -1, &version), nullptr);
    EXPECT_EQ(errors(), Lines{"1: Steering: Illegal value for key 'Steering.Kind'"});

    // The limit holds for the kind inside a file ident too: here the name has 128 characters, one
    // too many.
    inf = params("FileIdent = Vantorix-Steering-" + longest + "k 14\n");
    EXPECT_EQ(SimCore_ParseExtFileIdent(inf, "Steering", -1, -1, &version), nullptr);
    EXPECT_EQ(errors().size(), 1u);
}

// ---- file idents ----

TEST_F(Ident, FileTypeIdent)
{
    // The number may follow the type name directly ("TestRun5"), but another letter makes it a
    // different type ("TestRunX 5"). A version is required, and its absence counts as a wrong
    // format. Unlike with kind keys, a version outside the range is not handed back: version
    // becomes 0, and only a missing FileIdent leaves it at 99.
    struct {
        const char *ident; // FileIdent value, NULL: no key
        // A second type name that is accepted as well; when neither fits, the message lists both.
        const char *alt;
        int minVer, maxVer;
        int rv, version;
        const char *msg;
    } cases[] = {
        {"Vantorix-TestRun 5", nullptr, -1, -1, 0, 5, nullptr},
        {"Vantorix-TestRun5", nullptr, 5, 5, 0, 5, nullptr},
        {"Vantorix-TestRun \t7 rest", nullptr, 1, 9, 0, 7, nullptr},
        {"Vantorix-TestRunX 5", nullptr, -1, -1, -1, 0,
         "1: TestRun: Unsupported file format (got 'Vantorix-TestRunX 5', expected "
         "'Vantorix-TestRun')"},
        {"Vantorix-TestRun", nullptr, -1, -1, -1, 0,
         "1: TestRun: Unsupported file format (got 'Vantorix-TestRun', expected "
         "'Vantorix-TestRun')"},
        {"vantorix-TestRun 5", nullptr, -1, -1, -1, 0,
         "1: TestRun: Unsupported file format (got 'vantorix-TestRun 5', expected "
         "'Vantorix-TestRun')"},
        {"Vantorix-OldRun 3", "OldRun", -1, -1, 0, 3, nullptr},
        {"Vantorix-Other 3", "OldRun", -1, -1, -1, 0,
         "1: TestRun: Unsupported file format (got 'Vantorix-Other 3', expected "
         "'Vantorix-TestRun or Vantorix-OldRun')"},
        {"Vantorix-TestRun 5", nullptr, 6, 6, -1, 0,
         "1: TestRun: Unsupported version (got 5, expected 6)"},
        {"Vantorix-TestRun 5", nullptr, 6, 8, -1, 0,
         "1: TestRun: Unsupported version (got 5, expected 6..8)"},
        {nullptr, nullptr, -1, -1, -1, 99, "1: TestRun: Missing FileIdent"},
        {"Vantorix-TestRun 0x7", nullptr, 7, 7, 0, 7, nullptr},
        {"Vantorix-TestRun 1e1", nullptr, -1, -1, 0, 10, nullptr},
        {"Vantorix-TestRun 14x", nullptr, -1, -1, -1, 0,
         "1: TestRun: Unsupported file format (got 'Vantorix-TestRun 14x', expected "
         "'Vantorix-TestRun')"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ident != nullptr ? c.ident : "(none)");
        tInfo *inf = keep(InfoNew());
        // Without this call the key does not exist at all, which is reported as missing and not as
        // a wrong format.
        if (c.ident != nullptr) InfoSetStr(inf, "FileIdent", c.ident);
        int version = 99;
        EXPECT_EQ(SimCore_ParseFileIdent2(inf, "TestRun", c.alt, c.minVer, c.maxVer, &version),
                  c.rv);
        EXPECT_EQ(version, c.version);
        EXPECT_EQ(errors(), c.msg != nullptr ? Lines{c.msg} : Lines{});
        // The shorter form has no parameter for an alternative name, so it can only be compared on
        // rows without one. It is also called with a null version here.
        if (c.alt == nullptr) {
            EXPECT_EQ(SimCore_ParseFileIdent(inf, "TestRun", c.minVer, c.maxVer, nullptr), c.rv);
            EXPECT_EQ(errors().size(), c.msg != nullptr ? 1u : 0u);
        }
    }
}

TEST_F(Ident, ExternalModelIdent)
{
    struct {
        const char *ident;
        int minVer, maxVer;
        const char *kind;
        int version, err;
        const char *msg;
    } cases[] = {
        {"Vantorix-Steering-GenTorque 14", -1, -1, "GenTorque", 14, 0, nullptr},
        {"Vantorix-Steering-  Pfeffer\t3 x", 3, 3, "Pfeffer", 3, 0, nullptr},
        {"Vantorix-Steering-GenTorque", -1, -1, nullptr, 0, -2,
         "1: Steering: Unsupported file format (got 'Vantorix-Steering-GenTorque', expected "
         "'Vantorix-Steering...')"},
        {"Vantorix-Steering GenTorque 14", -1, -1, nullptr, 0, -2,
         "1: Steering: Unsupported file format (got 'Vantorix-Steering GenTorque 14', expected "
         "'Vantorix-Steering...')"},
        {"Vantorix-Tire-GenTorque 14", -1, -1, nullptr, 0, -2,
         "1: Steering: Unsupported file format (got 'Vantorix-Tire-GenTorque 14', expected "
         "'Vantorix-Steering...')"},
        {"Vantorix-Steering-GenTorque 13", 14, 14, nullptr, 0, -3,
         "1: Steering: Unsupported version (got 13, expected 14)"},
        {nullptr, -1, -1, nullptr, 99, -1, "1: Steering: Missing FileIdent"},
        {"Vantorix-Steering-GenTorque 14.5", -1, -1, nullptr, 0, -2,
         "1: Steering: Unsupported file format (got 'Vantorix-Steering-GenTorque 14.5', expected "
         "'Vantorix-Steering...')"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ident != nullptr ? c.ident : "(none)");
        tInfo *inf = keep(InfoNew());
        if (c.ident != nullptr) InfoSetStr(inf, "FileIdent", c.ident);
        int version = 99, err = 99;
        const char *kind =
            SimCore_ParseExtFileIdentNoLogErr(inf, "Steering", c.minVer, c.maxVer, &version, &err);
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(version, c.version);
        EXPECT_EQ(errors(), Lines{});
        if (c.kind != nullptr) {
            EXPECT_NE(kind, nullptr);
            if (kind != nullptr) {
                EXPECT_STREQ(kind, c.kind);
            }
        } else {
            EXPECT_EQ(kind, nullptr);
        }
        // The logging form must accept and refuse the same rows, also with a null version.
        EXPECT_EQ(SimCore_ParseExtFileIdent(inf, "Steering", c.minVer, c.maxVer, nullptr) !=
                      nullptr,
                  c.kind != nullptr);
        EXPECT_EQ(errors(), c.msg != nullptr ? Lines{c.msg} : Lines{});
    }
}

TEST_F(Ident, KindKeyOrFileIdentByKey)
{
    // Empty, null and the exact word "FileIdent" mean a file of the sub-model's own; the
    // comparison minds upper and lower case.
    EXPECT_EQ(SimCore_KindKeyMeansExtFile(""), 1);
    EXPECT_EQ(SimCore_KindKeyMeansExtFile(nullptr), 1);
    EXPECT_EQ(SimCore_KindKeyMeansExtFile("FileIdent"), 1);
    EXPECT_EQ(SimCore_KindKeyMeansExtFile("Steering.Kind"), 0);
    EXPECT_EQ(SimCore_KindKeyMeansExtFile("fileident"), 0);

    // One handle carries a file ident and kind keys side by side, so it is the key argument alone
    // that decides which of them is read.
    tInfo *inf = params("FileIdent = Vantorix-Steering-Pfeffer 14\n"
                        "Steering.Kind = GenTorque 3\n"
                        "Aero.Kind = Coeff1D\n");
    int version = 0;
    const char *kind =
        SimCore_GetKindInfo(inf, ModelClass_Steering, "Steering.Kind", 2, 4, &version);
    ASSERT_NE(kind, nullptr);
    EXPECT_STREQ(kind, "GenTorque");
    EXPECT_EQ(version, 3);

    // Both spellings must lead to the ident: "Pfeffer" with 14, although Steering.Kind names
    // GenTorque 3 in the same handle.
    for (const char *key : {"FileIdent", ""}) {
        kind = SimCore_GetKindInfo(inf, ModelClass_Steering, key, 14, 14, &version);
        ASSERT_NE(kind, nullptr) << key;
        EXPECT_STREQ(kind, "Pfeffer");
        EXPECT_EQ(version, 14);
    }

    // A kind key without ".Kind" is taken as the prefix itself.
    kind = SimCore_GetKindInfo(inf, ModelClass_Aero, "Aero", -1, -1, &version);
    ASSERT_NE(kind, nullptr);
    EXPECT_STREQ(kind, "Coeff1D");

    // No default: a missing kind key fails with the prefix; the external ident is checked
    // against the class name.
    EXPECT_EQ(SimCore_GetKindInfo(inf, ModelClass_Brake, "Brake.Kind", -1, -1, &version), nullptr);
    EXPECT_EQ(SimCore_GetKindInfo(inf, ModelClass_Brake, "FileIdent", -1, -1, &version), nullptr);
    EXPECT_EQ(errors(),
              (Lines{"1: Brake: Missing parameter 'Brake.Kind'",
                     "1: Brake: Unsupported file format (got 'Vantorix-Steering-Pfeffer 14', "
                     "expected 'Vantorix-Brake...')"}));
}

// ---- identification ----

TEST_F(Ident, InlineParameters)
{
    tInfo *inf = params("Steering.Kind = GenTorque 2\n");
    tParamIdent id;
    // Inline parameters give back the very handle passed in. It still belongs to whoever owned it
    // before, so a caller must look at isExternal before deleting the result.
    EXPECT_EQ(SimCore_Identify_VhclParams(&id, inf, ModelClass_Steering, "Steering", nullptr), inf);
    EXPECT_EQ(id.inf, inf);
    EXPECT_EQ(id.isExternal, 0);
    ASSERT_NE(id.kind, nullptr);
    EXPECT_STREQ(id.kind, "GenTorque");
    EXPECT_EQ(id.version, 2); // inline keys are not held to the product's file version

    // Default kind when the key is missing; no kind without default (still the handle).
    EXPECT_EQ(SimCore_Identify_TestrunParams(&id, inf, ModelClass_Aero, "Aero", "Coeff1D"), inf);
    EXPECT_STREQ(id.kind, "Coeff1D");
    EXPECT_EQ(id.version, 0);
    // A missing kind does not make the result null: the handle comes back with kind null and
    // version -1, so callers have to test id.kind as well.
    EXPECT_EQ(SimCore_Identify_VhclParams(&id, inf, ModelClass_Brake, "Brake", nullptr), inf);
    EXPECT_EQ(id.kind, nullptr);
    EXPECT_EQ(id.version, -1);
    EXPECT_EQ(errors(), Lines{"1: Brake: Missing parameter 'Brake.Kind'"});
}

TEST_F(Ident, InvalidClassIsRefused)
{
    tInfo *inf = params("Steering.Kind = GenTorque\n");
    // Filled with other values beforehand, so the checks below prove that a refused call resets
    // every field and does not leave an old result standing.
    tParamIdent id{inf, 1, 5, "x"};
    EXPECT_EQ(SimCore_Identify_VhclParams(&id, inf, 0, "Steering", nullptr), nullptr);
    // 61 is the first number past the last class, 60, as 0 is the last one before the first. Both
    // identify functions report under the same combined name.
    EXPECT_EQ(SimCore_Identify_TestrunParams(&id, inf, 61, "Steering", nullptr), nullptr);
    EXPECT_EQ(id.inf, nullptr);
    EXPECT_EQ(id.isExternal, 0);
    EXPECT_EQ(id.version, -1);
    EXPECT_EQ(id.kind, nullptr);
    EXPECT_EQ(errors(), (Lines{"1: Vehicle/Testrun_IdentifyParams(): Invalid modelclass 0",
                               "1: Vehicle/Testrun_IdentifyParams(): Invalid modelclass 61"}));
}

TEST_F(Ident, FileNameAndKindKeyTogetherAreRefused)
{
    tInfo *inf = params("Steering.Kind = GenTorque\nSteering.FName = MySteer\n");
    tParamIdent id;
    // The plain handle look-up refuses the pair too and logs it on its own, which is why the same
    // message is expected twice.
    EXPECT_EQ(SimCore_GetParamHandle(inf, "Steering"), nullptr);
    EXPECT_EQ(SimCore_Identify_VhclParams(&id, inf, ModelClass_Steering, "Steering", nullptr),
              nullptr);
    Lines msg{"1: Steering: It's not allowed to use keys 'Steering.Kind' and 'Steering.FName' "
              "together"};
    EXPECT_EQ(errors(), (Lines{msg[0], msg[0]}));
}

TEST_F(Ident, ExternalFileBelowTheProjectsDataDirectory)
{
    // The parameter names only "MySteer"; project directory, data directory and the folder "Misc"
    // are put in front of it.
    std::string path = file("proj/Data/Misc/MySteer", "FileIdent = Vantorix-Steering-GenTorque 14\n"
                                                      "Steering.Ratio = 16\n");
    tInfo *inf = params("Steering.FName = MySteer\n");
    tParamIdent id;
    // An external file is read into a new handle that the caller has to delete, so it goes to
    // keep().
    tInfo *h =
        keep(SimCore_Identify_VhclParams(&id, inf, ModelClass_Steering, "Steering", nullptr));
    ASSERT_NE(h, nullptr);
    EXPECT_NE(h, inf);
    EXPECT_EQ(id.inf, h);
    EXPECT_EQ(id.isExternal, 1);
    ASSERT_NE(id.kind, nullptr);
    EXPECT_STREQ(id.kind, "GenTorque");
    EXPECT_EQ(id.version, 14);
    EXPECT_EQ(std::string(InfoGetFilename(h)), path);
    int32_t ratio = 0;
    // The handle holds the whole file and not just its ident, so the sub-model's parameters can be
    // read from it.
    EXPECT_EQ(InfoGetLong(&ratio, h, "Steering.Ratio"), 0);
    EXPECT_EQ(ratio, 16);
}

TEST_F(Ident, SubfolderDependsOnThePrefix)
{
    // A numbered prefix such as "VehicleControl.0" leads to the folder VehicleControl. The Lat
    // entry further down names "Long", a file that does exist below UserDriver, so its failure
    // shows that Misc was searched instead.
    file("proj/Data/VehicleControl/Acc", "FileIdent = Vantorix-VehicleControl-ACC 1\n");
    file("proj/Data/UserDriver/Long", "FileIdent = Vantorix-UserDriver-Mine 1\n");
    tInfo *inf = params("VehicleControl.0.FName = Acc\nVehicle.UserDriver.Long.FName = Long\n"
                        "Vehicle.UserDriver.Lat.FName = Long\n");
    tParamIdent id;
    ASSERT_NE(keep(SimCore_Identify_TestrunParams(&id, inf, ModelClass_VehicleControl,
                                                  "VehicleControl.0", nullptr)),
              nullptr);
    EXPECT_STREQ(id.kind, "ACC");
    ASSERT_NE(keep(SimCore_Identify_VhclParams(&id, inf, ModelClass_UserDriver,
                                               "Vehicle.UserDriver.Long", nullptr)),
              nullptr);
    EXPECT_STREQ(id.kind, "Mine");
    // Only the exact prefix goes to UserDriver; others look below Misc.
    EXPECT_EQ(SimCore_Identify_VhclParams(&id, inf, ModelClass_UserDriver, "Vehicle.UserDriver.Lat",
                                          nullptr),
              nullptr);
    Lines errs = errors();
    ASSERT_EQ(errs.size(), 1u);
    // rfind with position 0 tests whether the text begins with this; what follows the path is left
    // open. The path in the message is the one without the project directory.
    EXPECT_EQ(errs[0].rfind("1: Vehicle.UserDriver.Lat: Can't read file 'Data/Misc/Long'", 0), 0u)
        << errs[0];
}

TEST_F(Ident, ExternalFileRelativeToTheWorkingDirectory)
{
    // Written beside "proj" and not below it, so the look-up in the project directory finds
    // nothing and the relative path "Data/Misc/MySteer" is left.
    file("Data/Misc/MySteer", "FileIdent = Vantorix-Steering-UserSteer 2\n");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The working directory belongs to the whole process, so it is changed only for the look-up
    // itself.
    ASSERT_EQ(chdir(Dir.c_str()), 0);
    tInfo *inf = params("Steering.FName = MySteer\n");
    tParamIdent id;
    tInfo *h =
        keep(SimCore_Identify_VhclParams(&id, inf, ModelClass_Steering, "Steering", nullptr));
    // Restored ahead of the checks on the result: a failed ASSERT leaves the test at once, and
    // later tests would then run in a directory that TearDown has removed.
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(InfoGetFilename(h), "Data/Misc/MySteer");
    EXPECT_STREQ(id.kind, "UserSteer");
    EXPECT_EQ(id.version, 2);
}

TEST_F(Ident, UnreadableExternalFileGivesNoHandle)
{
    // The ident is valid but a later line cannot be read, so a good ident alone does not make the
    // file usable.
    file("proj/Data/Misc/Broken", "FileIdent = Vantorix-Steering-GenTorque 14\n!bogus\n");
    tParamIdent id;
    for (const char *name : {"Missing", "Broken"}) {
        tInfo *inf = params(std::string("Steering.FName = ") + name + "\n");
        EXPECT_EQ(SimCore_Identify_VhclParams(&id, inf, ModelClass_Steering, "Steering", nullptr),
                  nullptr)
            << name;
        EXPECT_EQ(id.inf, nullptr);
        // The number of messages is not fixed here; only the first is compared, by its beginning,
        // and the call takes the others out of the log too.
        Lines errs = errors();
        ASSERT_FALSE(errs.empty()) << name;
        EXPECT_EQ(errs[0].rfind("1: Steering: ", 0), 0u) << errs[0];
    }
}

// A built-in kind's external file must carry the product's file version; kinds with their
// own numbering, user kinds and kinds nobody registered keep theirs.
TEST_F(Ident, VersionOfBuiltInKindsInExternalFiles)
{
    // With version 13, GenTorque is refused while the other three kinds pass. The refusal clears
    // kind and sets version to -1, and its message starts with the kind, not with the class. An
    // empty FileIdent counts as a wrong format, not as a missing one.
    struct {
        const char *ident;
        const char *kind;
        int version;
        const char *msg;
    } cases[] = {
        {"Vantorix-Steering-GenTorque 14", "GenTorque", 14, nullptr},
        {"Vantorix-Steering-GenTorque 13", nullptr, -1,
         "1: GenTorque: Unsupported version (got 13, expected 14)"},
        {"Vantorix-Steering-OwnNumbering 13", "OwnNumbering", 13, nullptr},
        {"Vantorix-Steering-UserSteer 13", "UserSteer", 13, nullptr},
        {"Vantorix-Steering-Unknown 13", "Unknown", 13, nullptr},
        {"Vantorix-Steering-GenTorque", nullptr, -1,
         "1: Steering: Unsupported file format (got 'Vantorix-Steering-GenTorque', expected "
         "'Vantorix-Steering...')"},
        {"", nullptr, -1,
         "1: Steering: Unsupported file format (got '', expected 'Vantorix-Steering...')"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ident);
        // Each row overwrites the same file, so a row sees its own ident only.
        file("proj/Data/Misc/Ext", std::string("FileIdent = ") + c.ident + "\n");
        tInfo *inf = params("Steering.FName = Ext\n");
        tParamIdent id;
        tInfo *h =
            keep(SimCore_Identify_VhclParams(&id, inf, ModelClass_Steering, "Steering", nullptr));
        ASSERT_NE(h, nullptr); // the caller gets the handle to delete it
        EXPECT_EQ(id.inf, h);
        EXPECT_EQ(id.isExternal, 1);
        EXPECT_EQ(id.version, c.version);
        if (c.kind != nullptr) {
            ASSERT_NE(id.kind, nullptr);
            EXPECT_STREQ(id.kind, c.kind);
        } else {
            EXPECT_EQ(id.kind, nullptr);
        }
        // A message about the ident names the file it was read from.
        const std::string in = ", file '" + Project + "/Data/Misc/Ext'";
        // Only the format messages carry the file name; the version message ends without it, so
        // the two are told apart by their text. The null test has to come first because strstr
        // needs a string.
        EXPECT_EQ(errors(), c.msg == nullptr ? Lines{}
                            : strstr(c.msg, "Unsupported file format") != nullptr
                                ? Lines{c.msg + in}
                                : Lines{c.msg});
    }
}

// The owners' sequence: identify, look the kind up, create it with the kind key that tells the
// kind where its version is.
namespace owner {
// Written only when newKind accepts the version, so the test can see which number arrived there.
int NewVersion;
// Has the form of a kind's New operation. It returns the parameter handle as the instance, so
// nothing is allocated and the caller can compare the result with the handle it passed.
void *newKind(tInfo *inf, const char *kindKey)
{
    int version = -1;
    // kindKey decides whether the version comes from the file ident or from the inline key; the
    // range 14..14 accepts that one version only.
    if (SimCore_GetKindInfo(inf, ModelClass_Steering, kindKey, 14, 14, &version) == nullptr)
        return nullptr;
    NewVersion = version;
    return inf;
}
} // namespace owner

TEST_F(Ident, KindFromTheFileIdentServesTheOwner)
{
    tModelClassDesc d{};
    // CompatVersionId stays 0, which the registry turns into the range 14/14. As the kind is
    // registered with RegisterQOR, its external file must carry 14 too.
    d.VersionId = 14;
    d.New = Model_Op(owner::newKind);
    ASSERT_EQ(Model_RegisterQOR(ModelClass_Steering, "Pfeffer", &d), 0);
    file("proj/Data/Misc/Pf", "FileIdent = Vantorix-Steering-Pfeffer 14\n");

    // The same kind once from an external file and once inline; both ways must end in the same
    // entry and the same version.
    for (const char *vehicle : {"Steering.FName = Pf\n", "Steering.Kind = Pfeffer 14\n"}) {
        SCOPED_TRACE(vehicle);
        tInfo *inf = params(vehicle);
        tParamIdent id;
        tInfo *h = SimCore_Identify_VhclParams(&id, inf, ModelClass_Steering, "Steering", nullptr);
        ASSERT_NE(h, nullptr);
        // The inline handle is the one params() already keeps; adding it again would delete it
        // twice.
        if (id.isExternal) keep(h);
        ASSERT_NE(id.kind, nullptr);
        // id.kind is the bare name without version, so this finds the newest entry of that name.
        const tModelClassDesc *desc = Model_Lookup(ModelClass_Steering, id.kind);
        ASSERT_NE(desc, nullptr);
        EXPECT_EQ(desc->VersionId, 14);
        const char *kindKey = id.isExternal ? "FileIdent" : "Steering.Kind";
        // Cleared in each pass, so the 14 of the first one cannot satisfy the check of the second.
        owner::NewVersion = 0;
        // The descriptor stores operations without their signature, so the type given here has to
        // match newKind exactly; a call through another function type is undefined.
        EXPECT_EQ(Model_OpAs<void *(tInfo *, const char *)>(desc->New)(h, kindKey), h);
        EXPECT_EQ(owner::NewVersion, 14);
    }
}

} // namespace

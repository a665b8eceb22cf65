// Tests of the tire property file (.tir) conversion: the three public files convert, with keys
// checked against values read by hand from them (their units are SI; only the Magic Formula
// kinds turn pressures and degree ranges); a file in other units turned into SI; the parser's
// rules on small files; and malformed files (missing section, unknown fit type or unit, values
// that are no numbers, truncated lines, divisors of 0) reported as "<file>:<line>: ..." without
// a crash.
#include "tests/common/SharedData_TestUtil.h"
#include "vehicle/tire/Tire_TirFile.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/common/ParamName_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Adjacent string literals join at compile time, so the macro has to expand to a quoted literal.
// The closing slash lets a test append a bare file name.
const std::string DataDir = VTX_TIRE_SAMPLES "/";

// Gives a test an empty infofile handle, a temporary directory of its own and a captured log.
// TearDown fails on an error still in the capture, so a test that provokes errors has to take them
// itself. Warnings left over are not checked there.
class TirFileTest : public ::testing::Test {
  protected:
    // A failed ASSERT here ends SetUp and skips the test body, but TearDown still runs.
    void SetUp() override
    {
        ASSERT_GE(LogInitSingleThread(LOG_BUFFER_NAME), 0);
        LogCatch::start();
        inf = InfoNew();
        ASSERT_NE(inf, nullptr);
        // mkdtemp replaces the six X in place and creates the directory, so the template has to be
        // a writable array and not a pointer to a literal.
        char tmpl[] = "/tmp/vtx_tirfile_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // Each test a start of its own: a warning given once per start is given in each. A test
        // may go on to further starts (StartNo + 1, ...): each test has a block of 256 numbers, so
        // that they never reach the next test's start.
        savedStartNo = SimCore.StartNo;
        // Shared by the tests of one process: the first runs with start number 0x40000000, the
        // second with 0x40000100. A test that raises StartNo 256 times or more would run into the
        // next block.
        static uint32_t next = 0x40000000;
        SimCore.StartNo = next;
        next += 0x100;
    }
    void TearDown() override
    {
        // StartNo is global, so the value from before the test is put back for whatever runs next
        // in this process.
        SimCore.StartNo = savedStartNo;
        InfoDelete(inf);
        std::filesystem::remove_all(dir);
        // Taking removes messages from the capture, so what is found here are the errors the test
        // did not take. This has to come before the hook is dropped and the log is emptied and
        // closed below.
        EXPECT_EQ(LogCatch::take(LogKind_Err, false), std::vector<std::string>{})
            << "unexpected errors";
        LogOutputHook = nullptr;
        LogEmpty();
        LogCleanup();
    }

    // Writes text into a file of the temporary directory; its path.
    std::string write(const std::string &name, const std::string &text)
    {
        const std::string path = dir + "/" + name;
        // The stream is a temporary that ends with this statement, so the text is flushed and the
        // file closed before the path is handed to the converter. Binary mode keeps the line ends
        // exactly as the test wrote them.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // The fallback text tells an absent key from one that is present but empty:
    // GOODYEAR.TEST_NUMBER is expected as "", Goodyear.CONSTRUCTION as "<missing>".
    std::string str(const char *key) { return iGetStrOpt(inf, key, "<missing>"); }
    // Copies the rows of a text key. The array ends with a null pointer and belongs to the caller,
    // so the rows are copied into strings before it is freed. An absent key may give a null array,
    // which ends as an empty vector.
    std::vector<std::string> txt(const char *key)
    {
        std::vector<std::string> v;
        const char **t = iGetTxtOpt(inf, key);
        for (const char **l = t; l != nullptr && *l != nullptr; l++) v.emplace_back(*l);
        free(t);
        return v;
    }

    // Owned by the fixture. A test may delete it and put a new one in its place, since TearDown
    // deletes whatever handle stands here then.
    tInfo *inf = nullptr;
    std::string dir;
    uint32_t savedStartNo = 0;
};

// ---- the public files ----

struct tKeyCase {
    // Section and key as they are named after conversion, which can differ from the section name
    // in the file: [LOADED_RADIUS_COEFFICIENTS] ends up under "Vertical".
    const char *Key;
    const char *Text; // the value as the file gives it
    // NAN switches the number check off. It is also used for keys expected to be "<missing>",
    // where there is no number to read.
    double Value;     // its number, NAN for texts
};
// The keys are a sample of the file, but the warnings are the full list: one more or one fewer
// fails the test.
struct tFileCase {
    const char *File;
    std::vector<tKeyCase> Keys;
    std::vector<std::string> Warnings; // "<line>: <message>"
};

// TirFileTest is already a gtest Test, so the parameter comes from WithParamInterface.
// TestWithParam would bring in a second Test base.
class TirPublicFile : public TirFileTest, public ::testing::WithParamInterface<tFileCase> {};

TEST_P(TirPublicFile, ConvertsWithTheValuesOfTheFile)
{
    const tFileCase &c = GetParam();
    const std::string path = DataDir + c.File;
    VTX_REQUIRE_SHARED_DATA(path);
    ASSERT_EQ(Tire_MagicFormula_Adams2Inf(inf, path.c_str()), 0);
    EXPECT_EQ(str("FileIdent"), "Vantorix-Tire-MagicFormula\t2");
    for (const tKeyCase &k : c.Keys) {
        SCOPED_TRACE(k.Key);
        // Compares the text as written, so a file that is already in SI must pass through without
        // reformatting: "5.6519e+005" may not become "565190", nor "0.4990" become "0.499".
        EXPECT_EQ(str(k.Key), k.Text);
        if (!std::isnan(k.Value)) {
            // Exact equality is intended: text and literal denote the same decimal number, and no
            // unit factor may leave a rounding error. The default of -1e300 is far from the values
            // listed, so a failed read shows up.
            EXPECT_EQ(iGetDblOpt(inf, k.Key, -1e300), k.Value);
        }
    }
    std::vector<std::string> warnings;
    // Assumes that the warning starts with the path. Cutting the path and one more character
    // leaves "1: Tire MagicFormula: ...", which does not depend on where the samples lie. A
    // message shorter than the path would make substr throw.
    for (const std::string &w : LogCatch::take(LogKind_Warn, false))
        warnings.push_back(w.substr(path.size() + 1)); // without the path and its colon
    EXPECT_EQ(warnings, c.Warnings);
}

// Test names are formed from the File member and have to be unique within the suite, so a second
// case for the same file needs another way of naming.
INSTANTIATE_TEST_SUITE_P(
    Files, TirPublicFile,
    ::testing::Values(
        tFileCase{"externdata_sample_mf61.tir",
                  {{"MDI_Header.FILE_TYPE", "tir", NAN},
                   {"MDI_Header.FILE_VERSION", "3.0", 3.0},
                   {"Units.ANGLE", "radians", NAN},
                   {"Units.FORCE", "Newton", NAN},
                   {"Model.FITTYP", "61", 61},
                   {"Model.USE_MODE", "14", 14},
                   {"Model.LONGVL", "16.7", 16.7},
                   {"Model.TYRESIDE", "Left", NAN},
                   {"Dim.UNLOADED_RADIUS", "0.3135", 0.3135},
                   {"Dim.WIDTH", "0.205", 0.205},
                   {"Dim.RIM_RADIUS", "0.1905", 0.1905},
                   {"OperCond.NOMPRES", "200000", 200000}, // Pa, as in the file
                   {"OperCond.INFLPRES", "200000", 200000},
                   {"Inertia.GRAVITY", "-9.81", -9.81},
                   {"Vertical.FNOMIN", "4000", 4000},
                   {"Vertical.VERTICAL_STIFFNESS", "209651", 209651},
                   {"Vertical.BOTTOM_STIFF", "3.0e+06", 3.0e6},
                   {"Range.PRESMIN", "170000", 170000},
                   {"Range.PRESMAX", "230000", 230000},
                   {"Range.KPUMIN", "-1", -1},
                   {"Range.ALPMAX", "0.5", 0.5}, // radians, as Units.ANGLE says
                   {"Range.CAMMIN", "-0.2", -0.2},
                   {"Scale.LMUY", "1", 1},
                   {"Long.PCX1", "1.579", 1.579},
                   {"Long.PPX1", "-0.3485", -0.3485},
                   {"Lat.PKY1", "-15.324", -15.324},
                   {"Lat.PEY5", "0", 0},
                   {"Lat.PTY2", "1.8", 1.8},
                   {"OverTurn.QSX1", "-0.007764", -0.007764},
                   {"Roll.QSY1", "0.00702", 0.00702},
                   {"Align.QBZ10", "0", 0},
                   {"Align.SSZ2", "0.03869", 0.03869},
                   {"Align.MBELT", "7.247", 7.247},
                   // [LOADED_RADIUS_COEFFICIENTS], under the names the vertical section uses
                   {"Vertical.Q_RE0", "0.9974", 0.9974},
                   {"Vertical.Q_V1", "7.742e-4", 7.742e-4},
                   {"Vertical.Q_V2", "0.04667", 0.04667},
                   {"Vertical.Q_FCX", "0", 0},
                   {"Vertical.Q_FZ2", "15.4", 15.4},
                   {"Vertical.PFZ1", "0.7098", 0.7098},
                   {"Vertical.Q_FZ1", "<missing>", NAN}}, // 0 there: derived from the stiffness
                  {}},
        tFileCase{"chrono_feda_335_65R22_5_G275MSA_60psi.tir",
                  {{"MDI_Header.FILE_FORMAT", "ASCII", NAN},
                   {"Goodyear.CONSTRUCTION", "<missing>", NAN}, // unknown sections keep their name
                   {"GOODYEAR.CONSTRUCTION", "0L5001", NAN},
                   {"GOODYEAR.INFLATION_PRESSURE", "4.14", 4.14},
                   {"GOODYEAR.TEST_NUMBER", "", NAN},
                   {"Model.PROPERTY_FILE_FORMAT", "PAC2002", NAN},
                   {"Model.FITTYP", "5", 5},
                   {"Model.MFSAFE1", "-7128", -7128},
                   {"Model.FE_METHOD", "YES", NAN},
                   {"Dim.UNLOADED_RADIUS", "0.4987", 0.4987},
                   {"Vertical.VERTICAL_STIFFNESS", "5.6519e+005", 565190},
                   {"Vertical.FNOMIN", "21674", 21674},
                   {"Range.KPUMIN", "-0.80000", -0.8},
                   {"Range.FZMAX", "30578", 30578},
                   {"Long.PCX1", "1.4000e+000", 1.4},
                   {"Lat.PKY1", "-1.2265e+001", -12.265},
                   {"Lat.PTY2", "0.0000e+000", 0},
                   {"Align.QDZ1", "7.9179e-002", 0.079179},
                   {"Lat.PDX3", "<missing>", NAN}},
                  {}},
        tFileCase{"chrono_feda_335_65R22_5_G275MSA_95psi.tir",
                  {{"Model.PROPERTY_FILE_FORMAT", "MF_05", NAN},
                   {"GOODYEAR.INFLATION_PRESSURE", "6.5", 6.5},
                   {"Dim.UNLOADED_RADIUS", "0.4990", 0.499},
                   {"Vertical.VERTICAL_STIFFNESS", "8.4855e+005", 848550},
                   {"Vertical.FNOMIN", "29912", 29912},
                   {"Lat.PKY1", "-9.5432e+000", -9.5432},
                   {"Roll.QSY1", "0.0000e+000", 0},
                   {"Align.QBZ1", "8.5499e+000", 8.5499}},
                  {"1: Tire MagicFormula: Missing section [MDI_HEADER], FILE_TYPE, FILE_VERSION "
                   "and FILE_FORMAT not checked"}}),
    vtxtest::NameBy<&tFileCase::File>{});

TEST_F(TirFileTest, AFileWithoutHeaderWarnsOncePerStartHoweverManyTiresReadIt)
{
    const std::string path = DataDir + "chrono_feda_335_65R22_5_G275MSA_95psi.tir";
    VTX_REQUIRE_SHARED_DATA(path);
    // Converts the file nTires times within the current start and returns the number of warnings
    // since the last take. Taking empties the list, so the second call counts its own warnings and
    // not those of the first.
    auto warningsOf = [&](int nTires) {
        for (int i = 0; i < nTires; i++) {
            // A handle per tire, as keys already present win over the file: with a shared handle
            // the later conversions would not start from the same state.
            tInfo *one = InfoNew();
            EXPECT_EQ(Tire_MagicFormula_Adams2Inf(one, path.c_str()), 0);
            InfoDelete(one);
        }
        return LogCatch::take(LogKind_Warn, false).size();
    };
    EXPECT_EQ(warningsOf(10), 1u); // a truck's ten tires
    // A different start number is what makes the warning due again. One step stays within this
    // test's block of 256 numbers.
    SimCore.StartNo++;
    EXPECT_EQ(warningsOf(2), 1u); // the next start warns again
    EXPECT_EQ(LogCatch::take(LogKind_Err, false), std::vector<std::string>{});
}

TEST_F(TirFileTest, TablesOfThePublicFilesBecomeTextKeys)
{
    VTX_REQUIRE_SHARED_DATA(DataDir + "chrono_feda_335_65R22_5_G275MSA_60psi.tir");
    ASSERT_EQ(Tire_MagicFormula_Adams2Inf(
                  inf, (DataDir + "chrono_feda_335_65R22_5_G275MSA_60psi.tir").c_str()),
              0);
    // [SHAPE] has its rows without a column line: a text key named after the section.
    const std::vector<std::string> shape = txt("Shape");
    // Has to be an ASSERT, since front() and back() on an empty vector are undefined.
    ASSERT_EQ(shape.size(), 10u);
    EXPECT_EQ(shape.front(), "1.00  0.00");
    EXPECT_EQ(shape.back(), "0.90  1.00");
    // The file has the section twice: the first table wins (21 rows, 0.100 m -> 54758 N).
    const std::vector<std::string> curve = txt("DEFLECTION_LOAD_CURVE.pen,fz");
    ASSERT_EQ(curve.size(), 21u);
    EXPECT_EQ(curve.back(), "0.100   54758.000");
    EXPECT_EQ(
        txt("BOTTOMING_CURVE.pen,fz"),
        (std::vector<std::string>{"0.00000       0.0", "0.10546       0.0", "0.30546  563080.0"}));
    // The result is dropped on purpose: this test makes no statement about warnings.
    LogCatch::take(LogKind_Warn, false);
}

TEST_F(TirFileTest, PropertyFilePathJoinsTheTireDirectory)
{
    // A relative name is joined to the directory with a slash, an absolute one comes back
    // unchanged and an empty one gives null. Both non-null results are heap blocks that the caller
    // frees, the absolute path included.
    char *p = Tire_MagicFormula_PropertyFilePath(dir.c_str(), "sub/car.tir");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(p), dir + "/sub/car.tir");
    free(p);
    p = Tire_MagicFormula_PropertyFilePath(dir.c_str(), "/abs/car.tir");
    EXPECT_EQ(std::string(p), "/abs/car.tir");
    free(p);
    EXPECT_EQ(Tire_MagicFormula_PropertyFilePath(dir.c_str(), ""), nullptr);
}

// ---- the parser's rules ----

const std::string Head = "[MDI_HEADER]\n"
                         "FILE_TYPE = 'tir'\n"
                         "FILE_VERSION = 3.0\n"
                         "FILE_FORMAT = 'ASCII'\n"
                         "[MODEL]\n"
                         "FITTYP = 61\n"
                         "[DIMENSION]\n"
                         "UNLOADED_RADIUS = 0.3\n"
                         "[VERTICAL]\n"; // line 9

TEST_F(TirFileTest, KeyLinesValuesAndTables)
{
    // Longer than the parser keeps of a quoted text: of the 200 characters 127 are expected below.
    const std::string longText(200, 'x');
    const std::string path = write("rules.tir", Head +
                                                    "FNOMIN = 4000 $Nominal wheel load\n"
                                                    "FNOMIN = 5000\n"
                                                    "VERTICAL_DAMPING <Ns/m> = 50\n"
                                                    "[UNITS]\n"
                                                    "LENGTH = 'meter'\n"
                                                    "FORCE = \"newton\n"
                                                    "LONG = '" +
                                                    longText +
                                                    "'\n"
                                                    "[MODEL]\n"
                                                    "PROPERTY_FILE_FORMAT = 'MF_05'\n"
                                                    "[SHAPE]\n"
                                                    "{radial <m>  width}\n"
                                                    "1.0 0.0\n"
                                                    "  -0.5 0.2  \n"
                                                    "nil\t3\n"
                                                    "RIM = 2\n"
                                                    "[MY_OWN]\n"
                                                    "(SUB)\n"
                                                    "K = 7\n"
                                                    "[MDI_HEADER]\n"
                                                    "(COMMENTS)\n"
                                                    "{comment_string}\n"
                                                    "'first line'\n"
                                                    "'second\n"
                                                    "\n"
                                                    "[OBFUSCATED]\n"
                                                    "[SCALING_COEFFICIENTS]\n"
                                                    "LFZO = 2\n");
    // Has to be set before the conversion, which leaves existing keys alone: Head says 0.3, yet
    // 0.31 is expected afterwards. The same rule makes the first of two equal keys in the file
    // win.
    InfoSetStr(inf, "Dim.UNLOADED_RADIUS", "0.31"); // the tire file's value wins
    ASSERT_EQ(Tire_MagicFormula_Adams2Inf(inf, path.c_str()), 0);
    EXPECT_EQ(str("Vertical.FNOMIN"), "4000"); // the first of two equal keys
    // The "<Ns/m>" between key and equals sign is a note on the unit: it becomes no part of the
    // key name and does not scale the value.
    EXPECT_EQ(str("Vertical.VERTICAL_DAMPING"), "50");
    EXPECT_EQ(str("Dim.UNLOADED_RADIUS"), "0.31");
    EXPECT_EQ(str("Units.LENGTH"), "meter");
    EXPECT_EQ(str("Units.FORCE"), "newton"); // no closing quote: to the end of the line
    EXPECT_EQ(str("Units.LONG"), longText.substr(0, 127));
    EXPECT_EQ(str("Model.PROPERTY_FILE_FORMAT"), "MF_05");
    // The column line "{radial <m>  width}" loses its unit note and gives "radial,width". Rows
    // lose the blanks at both ends but keep those between the values, and "nil" is accepted as the
    // start of a row.
    EXPECT_EQ(txt("Shape.radial,width"),
              (std::vector<std::string>{"1.0 0.0", "-0.5 0.2", "nil\t3"}));
    EXPECT_EQ(str("Shape.RIM"), "2"); // the line that closed the table is parsed too
    // A name in parentheses opens a subsection, which goes between section and key.
    EXPECT_EQ(str("MY_OWN.SUB.K"), "7");
    // The rows under (COMMENTS) are gathered in one text key without their quotes, whether or not
    // the closing one is there. The column line and the blank line add no row.
    EXPECT_EQ(txt("Description"), (std::vector<std::string>{"first line", "second"}));
    EXPECT_EQ(str("Scale.LFZO"), "<missing>"); // after [OBFUSCATED] nothing is read
    EXPECT_EQ(str("FileIdent"), "Vantorix-Tire-MagicFormula\t2");
}

// A file in mm and kN: its keys with a dimension come out in SI (lengths, forces, stiffness,
// damping, pressures, speeds, masses), the [UNITS] keys say so, the coefficients stay, and a
// key of the tire file keeps its value; the angle unit is left in the kinds' spelling.
TEST_F(TirFileTest, UnitsAreConvertedToSI)
{
    // [UNITS] follows the [VERTICAL] keys, so the factors must also reach keys read before the
    // units were known. With kN = 1000 N and mm = 0.001 m, stiffness scales by 1000/0.001 = 1e6
    // (0.209651 to 209651) and pressure by 1000/0.001² = 1e9 (0.0002 to 200000). Damping takes the
    // factor of stiffness, as seconds stay seconds: 0.00005 to 50.
    const std::string path = write("mm.tir", Head +
                                                 "FNOMIN = 4.0\n"
                                                 "VERTICAL_STIFFNESS = 0.209651\n"
                                                 "VERTICAL_DAMPING = 0.00005\n"
                                                 "BREFF = 8.386\n"
                                                 "[UNITS]\n"
                                                 "LENGTH = 'MilliMeter'\n"
                                                 "FORCE = 'kN'\n"
                                                 "MASS = 'g'\n"
                                                 "ANGLE = 'DEG'\n"
                                                 "[DIMENSION]\n"
                                                 "RIM_RADIUS = 190.5\n"
                                                 "WIDTH = 205\n"
                                                 "[OPERATING_CONDITIONS]\n"
                                                 "NOMPRES = 0.0002\n"
                                                 "[MODEL]\n"
                                                 "LONGVL = 16700\n"
                                                 "[INERTIA]\n"
                                                 "MASS = 9300\n"
                                                 "[SLIP_ANGLE_RANGE]\n"
                                                 "ALPMAX = 30\n"
                                                 "[VERTICAL_FORCE_RANGE]\n"
                                                 "FZMAX = 10\n");
    // The file's 205 mm would give 0.205. The existing 0.2 must neither be replaced nor be
    // multiplied by the file's length factor.
    InfoSetStr(inf, "Dim.WIDTH", "0.2"); // the tire file's value wins, in SI
    ASSERT_EQ(Tire_MagicFormula_Adams2Inf(inf, path.c_str()), 0);
    // UNLOADED_RADIUS comes from Head, whose 0.3 now counts as millimetres, hence 0.0003. BREFF is
    // a coefficient without dimension and stays at 8.386; ALPMAX stays at 30 because angles are
    // not converted here.
    const struct {
        const char *key;
        double value;
    } want[] = {{"Vertical.FNOMIN", 4000},      {"Vertical.VERTICAL_STIFFNESS", 209651},
                {"Vertical.VERTICAL_DAMPING", 50}, {"Vertical.BREFF", 8.386},
                {"Dim.UNLOADED_RADIUS", 0.0003}, {"Dim.RIM_RADIUS", 0.1905},
                {"Dim.WIDTH", 0.2},
                {"OperCond.NOMPRES", 200000},    {"Model.LONGVL", 16.7},
                {"Inertia.MASS", 9.3},           {"Range.ALPMAX", 30},
                {"Range.FZMAX", 10000}};
    // The bound is relative, as scaling may round in the last digits; it needs positive expected
    // values. A missing key reads as NAN, which fails the comparison with any bound.
    for (const auto &w : want)
        EXPECT_NEAR(iGetDblOpt(inf, w.key, NAN), w.value, 1e-12 * w.value) << w.key;
    // The unit keys have to change together with the values: left at "MilliMeter" they would
    // contradict numbers that are now in metres.
    EXPECT_EQ(str("Units.LENGTH"), "meter");
    EXPECT_EQ(str("Units.FORCE"), "newton");
    EXPECT_EQ(str("Units.MASS"), "kg");
    // A unit the file does not name is not added either.
    EXPECT_EQ(str("Units.TIME"), "<missing>");
    // Only the spelling changes, from "DEG" to "degrees". The value of ALPMAX above is still in
    // degrees, and this key is what says so.
    EXPECT_EQ(str("Units.ANGLE"), "degrees");
}

TEST_F(TirFileTest, UnquotedWordsInTextSectionsAreEmptyWithAWarning)
{
    const std::string path =
        write("word.tir", Head + "FNOMIN = 4000\n[MODEL]\nPROPERTY_FILE_FORMAT = MF_05\n");
    // The unquoted word costs a warning and not the conversion, so the result is still 0.
    ASSERT_EQ(Tire_MagicFormula_Adams2Inf(inf, path.c_str()), 0);
    // Empty and not "<missing>": the key is written even though its value was refused.
    EXPECT_EQ(str("Model.PROPERTY_FILE_FORMAT"), "");
    EXPECT_EQ(LogCatch::take(LogKind_Warn, false),
              std::vector<std::string>{
                  path + ":12: Tire MagicFormula: 'Model.PROPERTY_FILE_FORMAT': "
                         "value 'MF_05' is neither quoted nor a number, taken as empty"});
}

// Result is the return value expected from the conversion; any value but 0 also makes the test
// expect the version error.
struct tVersionCase {
    const char *Version;
    int Result;
};
class TirFileVersion : public TirFileTest, public ::testing::WithParamInterface<tVersionCase> {};

TEST_P(TirFileVersion, MajorVersionTwoOrThree)
{
    std::string text = Head + "FNOMIN = 4000\n";
    text.replace(text.find("3.0"), 3, GetParam().Version);
    const std::string path = write("version.tir", text);
    EXPECT_EQ(Tire_MagicFormula_Adams2Inf(inf, path.c_str()), GetParam().Result);
    // Taken before the branch, so that an expected error does not fail TearDown as well.
    const std::vector<std::string> errors = LogCatch::take(LogKind_Err, false);
    if (GetParam().Result == 0)
        EXPECT_EQ(errors, std::vector<std::string>{});
    else
        EXPECT_EQ(errors, std::vector<std::string>{
                              path + ":3: Tire MagicFormula: Unsupported FILE_VERSION '" +
                              GetParam().Version + "'"});
}

// The limits are tried from both sides: "1.9" must not be rounded up to 2, "2" must do without a
// decimal point, and "2.5" shows that the minor number does not matter.
INSTANTIATE_TEST_SUITE_P(Versions, TirFileVersion,
                         ::testing::Values(tVersionCase{"3.0", 0}, tVersionCase{"2.5", 0},
                                           tVersionCase{"2", 0}, tVersionCase{"4.0", -1},
                                           tVersionCase{"1.9", -1}),
                         [](const auto &i) { return "V" + vtxtest::testName(i.param.Version); });

// A number of the property file means one number wherever it is read: a whole number written
// with a leading 0 is decimal in the file's grammar ("014" is 14; the parameter reader took it as
// octal, 12), and a version text with a tail is no version ("3x" was taken as 3).
TEST_F(TirFileTest, NumbersMeanWhatTheFileSays)
{
    // Both numbers would differ in octal: 014 would be 12 and 04000 would be 2048. The first is
    // read back as an integer and the second as a double, so both ways of reading are covered.
    const std::string path = write("zeros.tir", Head + "FNOMIN = 04000\n[MODEL]\nUSE_MODE = 014\n");
    ASSERT_EQ(Tire_MagicFormula_Adams2Inf(inf, path.c_str()), 0);
    EXPECT_EQ(iGetIntOpt(inf, "Model.USE_MODE", -1), 14);
    EXPECT_EQ(iGetDblOpt(inf, "Vertical.FNOMIN", -1), 4000);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false), std::vector<std::string>{});

    std::string text = Head + "FNOMIN = 4000\n";
    // The quotes carry the text whole to the version check, which is why the message can cite
    // '3x'.
    text.replace(text.find("3.0"), 3, "'3x'");
    const std::string bad = write("version3x.tir", text);
    // With the old handle the first file's FILE_VERSION of 3.0 would win over '3x' and the error
    // would not appear. TearDown deletes the new handle.
    InfoDelete(inf); // the keys of the first file stay
    inf = InfoNew();
    EXPECT_EQ(Tire_MagicFormula_Adams2Inf(inf, bad.c_str()), -1);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false),
              std::vector<std::string>{bad + ":3: Tire MagicFormula: Unsupported FILE_VERSION '3x'"});
}

// ---- malformed files ----

struct tBadCase {
    // Used unchanged as the test name, so it may hold letters, digits and underscores and has to
    // be unique in the list.
    const char *Name;
    std::string Text;
    int Result;
    // Compared as a whole, so the order counts: where several sections are missing, they are
    // expected as [MODEL], [DIMENSION], [VERTICAL].
    std::vector<std::string> Errors;   // without "<path>:"
    std::vector<std::string> Warnings; // without "<path>:"
};
class TirFileBad : public TirFileTest, public ::testing::WithParamInterface<tBadCase> {};

TEST_P(TirFileBad, ReportsFileAndLine)
{
    const tBadCase &c = GetParam();
    const std::string path = write("bad.tir", c.Text);
    EXPECT_EQ(Tire_MagicFormula_Adams2Inf(inf, path.c_str()), c.Result);
    // Works on a copy and returns it. Searching backwards from position 0 can match at the very
    // start alone, so this checks that the message begins with the path and colon. The cut then
    // leaves "10: Tire MagicFormula: ...", the form in which the cases are written.
    auto strip = [&](std::vector<std::string> v) {
        for (std::string &s : v) {
            EXPECT_EQ(s.rfind(path + ":", 0), 0u) << s;
            s.erase(0, path.size() + 1);
        }
        return v;
    };
    EXPECT_EQ(strip(LogCatch::take(LogKind_Err, false)), c.Errors);
    EXPECT_EQ(strip(LogCatch::take(LogKind_Warn, false)), c.Warnings);
    EXPECT_EQ(str("FileIdent"), "Vantorix-Tire-MagicFormula\t2"); // the file was read to its end
}

const char *const TM = "Tire MagicFormula: ";
// Builds an expected message without its path: msg(6, "x") gives "6: Tire MagicFormula: x".
std::string msg(int line, const std::string &text)
{
    return std::to_string(line) + ": " + TM + text;
}

INSTANTIATE_TEST_SUITE_P(
    Files, TirFileBad,
    ::testing::Values(
        tBadCase{"missing_section",
                 "[MDI_HEADER]\nFILE_TYPE = 'tir'\nFILE_VERSION = 3\nFILE_FORMAT = 'ASCII'\n"
                 "[MODEL]\nFITTYP = 6\n[DIMENSION]\nWIDTH = 0.2\n",
                 -1,
                 {msg(8, "Missing section [VERTICAL]")},
                 {}},
        tBadCase{"no_header_section_but_no_tire_either",
                 "$ nothing\n",
                 -1,
                 {msg(1, "Missing section [MODEL]"), msg(1, "Missing section [DIMENSION]"),
                  msg(1, "Missing section [VERTICAL]")},
                 {msg(1, "Missing section [MDI_HEADER], FILE_TYPE, FILE_VERSION and FILE_FORMAT "
                         "not checked")}},
        tBadCase{"unknown_fittyp",
                 [] {
                     // The lambda is called on the spot and edits a copy, so Head stays intact for
                     // the other cases.
                     std::string t = Head + "FNOMIN = 4000\n";
                     t.replace(t.find("= 61"), 4, "= 62");
                     return t;
                 }(),
                 -1,
                 {msg(6, "'Model.FITTYP': unknown fit type '62' (known: 5, 6, 61)")},
                 {}},
        tBadCase{
            "fittyp_a_word",
            [] {
                std::string t = Head + "FNOMIN = 4000\n";
                // The word is dropped with a warning before the fit type is checked, so one line
                // gives two messages and the error cites an empty text.
                t.replace(t.find("= 61"), 4, "= MF61");
                return t;
            }(),
            -1,
            {msg(6, "'Model.FITTYP': unknown fit type '' (known: 5, 6, 61)")},
            {msg(6,
                 "'Model.FITTYP': value 'MF61' is neither quoted nor a number, taken as empty")}},
        tBadCase{"word_for_number",
                 Head + "FNOMIN = abc $ load\n",
                 -1,
                 {msg(10, "'Vertical.FNOMIN': value 'abc' is not a number")},
                 {}},
        tBadCase{"number_with_glued_rest",
                 Head + "FNOMIN = 4000N\n",
                 -1,
                 {msg(10, "'Vertical.FNOMIN': value '4000N' is not a number")},
                 {}},
        tBadCase{"two_points",
                 Head + "FNOMIN = 4.0.1\n",
                 -1,
                 {msg(10, "'Vertical.FNOMIN': value '4.0.1' is not a number")},
                 {}},
        tBadCase{"truncated_after_equals",
                 Head + "FNOMIN =",
                 -1,
                 {msg(10, "'Vertical.FNOMIN': value '' is not a number")},
                 {}},
        tBadCase{"truncated_exponent",
                 Head + "FNOMIN = 4.0e\n",
                 -1,
                 {msg(10, "'Vertical.FNOMIN': value '4.0e' is not a number")},
                 {}},
        tBadCase{"truncated_before_equals",
                 Head + "FNOMIN = 4000\nVERTICAL_STIFF",
                 0,
                 {},
                 {msg(11, "Syntax error")}},
        tBadCase{"truncated_section_header",
                 Head + "FNOMIN = 4000\n[SCALING_COEFF",
                 0,
                 {},
                 {msg(11, "section header without ']'")}},
        tBadCase{"key_before_any_section",
                 "FITTYP = 61\n" + Head + "FNOMIN = 4000\n",
                 -1,
                 {msg(1, "'FITTYP' stands before the first section")},
                 {}},
        tBadCase{
            "zero_divisor",
            Head + "FNOMIN = 4000\nVERTICAL_STIFFNESS = 0.0e+000\n",
            -1,
            {msg(11, "'Vertical.VERTICAL_STIFFNESS' is 0, but the tire equations divide by it")},
            {}},
        tBadCase{"zero_low_speed",
                 Head + "FNOMIN = 4000\n[MODEL]\nVXLOW = 0\n",
                 -1,
                 {msg(12, "'Model.VXLOW' is 0, but the tire equations divide by it")},
                 {}},
        tBadCase{"turn_slip_divisor",
                 Head +
                     "FNOMIN = 4000\n[MODEL]\nUSE_MODE = 5\n[TURNSLIP_COEFFICIENTS]\nQDRP1 = 2\n",
                 -1,
                 {msg(14, "'Turn.QDRP1' is 2, but the tire equations divide by sin(0.5*pi*2) = 0")},
                 {}},
        tBadCase{"unknown_unit",
                 Head + "FNOMIN = 4000\n[UNITS]\nLENGTH = 'furlong'\n",
                 -1,
                 {msg(12, "'Units.LENGTH': unknown unit 'furlong'")},
                 {}},
        tBadCase{"unknown_angle_unit",
                 Head + "FNOMIN = 4000\n[UNITS]\nANGLE = 'gon'\n",
                 -1,
                 {msg(12, "'Units.ANGLE': unknown unit 'gon'")},
                 {}},
        tBadCase{"bad_file_type",
                 [] {
                     std::string t = Head + "FNOMIN = 4000\n";
                     // The quotes belong to the searched text, which makes it 5 characters and
                     // keeps the new value a quoted one.
                     t.replace(t.find("'tir'"), 5, "'tyr'");
                     return t;
                 }(),
                 -1,
                 {msg(2, "Unsupported FILE_TYPE 'tyr'")},
                 {}}),
    [](const ::testing::TestParamInfo<tBadCase> &i) { return std::string(i.param.Name); });

TEST_F(TirFileTest, UnreadableFileFails)
{
    // The directory exists but the file is not created, so opening it is what fails. The message
    // names the path without a line number, as no line was read.
    const std::string path = dir + "/none.tir";
    EXPECT_EQ(Tire_MagicFormula_Adams2Inf(inf, path.c_str()), -1);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false),
              std::vector<std::string>{"Tire MagicFormula: File " + path +
                                       ": No such file or directory"});
}

TEST_F(TirFileTest, LongLinesAreReadInPieces)
{
    // A line past 255 characters goes on as the next line: here a comment, so nothing breaks.
    const std::string path =
        write("long.tir", Head + "FNOMIN = 4000 $" + std::string(300, 'c') + "\n");
    EXPECT_EQ(Tire_MagicFormula_Adams2Inf(inf, path.c_str()), 0);
    EXPECT_EQ(str("Vertical.FNOMIN"), "4000");
    EXPECT_EQ(LogCatch::take(LogKind_Warn, false),
              std::vector<std::string>{path + ":11: Tire MagicFormula: Syntax error"});
}

} // namespace

// Parameter-file ids (numbering, flat binding numbers, file names) and the bindings: change
// detection of bound files, ownership of bound handles, outdated keys, reading keys through a
// binding, and registered parameter vectors.
#include "core/rt/InfoParam.h"

#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "tests/core/rt/Model_TestUtil.h"

#include <cstring>
#include <set>

namespace {

std::string fileName(int id)
{
    // The buffer is filled with 'x' first, so a terminator found by memchr must have been written
    // by the call. Without one, building the string would read past the end.
    char buf[InfoParam_FileNameSize];
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(InfoParam_FileId2Str(buf, id), 0);
    EXPECT_NE(memchr(buf, '\0', sizeof buf), nullptr);
    return buf;
}

// ---- file ids ----

TEST(FileIds, FromTypeInstanceAndKind)
{
    // An id is a base plus 1000 times the instance plus the kind's index. Type 0 has base 0, kinds
    // from 1000 to 1156 and instances up to 99; type 1 has base 100000, kinds from 2000 to 2045
    // and instances up to 299; type 2 has base 1000000, kinds from 0 to 25 and instance 0 only. So
    // type 1, instance 299, kind 2045 gives 100000 + 299000 + 45 = 399045.
    struct {
        int type, instance, kind, id;
    } cases[] = {
        {0, 0, 1006, 6},    {0, 0, 1000, 0},      {0, 0, 1156, 156},    {0, 99, 1006, 99006},
        {0, 100, 1006, -1}, {0, -1, 1006, -1},    {0, 0, 1157, -1},     {0, 0, 999, -1},
        {0, 0, 2002, -1},   {1, 1, 2002, 101002}, {1, 0, 2000, 100000}, {1, 299, 2045, 399045},
        {1, 300, 2000, -1}, {1, 0, 2046, -1},     {1, 0, 1002, -1},     {2, 0, 2, 1000002},
        {2, 0, 0, 1000000}, {2, 0, 25, 1000025},  {2, 1, 2, -1},        {2, 0, 26, -1},
        {2, 0, -1, -1},     {3, 0, 0, -1},        {-1, 0, 0, -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(InfoParam_GetFileId(c.type, c.instance, c.kind), c.id)
            << c.type << "," << c.instance << "," << c.kind;
}

TEST(FileIds, FlatNumbers)
{
    // Flat numbers run through the 26 files of type 2 first (0 to 25), then the 157 of type 0 (26
    // to 182), then 20 trailers with 46 files each. The last one is therefore 183 + 20 * 46 - 1 =
    // 1102.
    struct {
        int n, id;
    } cases[] = {
        {0, 1000000},  {25, 1000025}, {26, 0},        {182, 156}, {183, 100000},
        {228, 100045}, {229, 101000}, {1102, 119045}, {1103, -1}, {-1, -1},
    };
    for (const auto &c : cases) EXPECT_EQ(InfoParam_No2FileId(c.n), c.id) << c.n;

    // Every flat number maps to an id and back; the id's type-wise index agrees.
    for (int n = 0; n <= 1102; n++) {
        int id = InfoParam_No2FileId(n);
        ASSERT_EQ(InfoParam_Id2No(id), n) << id;
        int type = InfoParam_FileId2Type(id);
        // Ids of type 2 report instance -1, but the calls that build an id expect 0 for them.
        int inst = std::max(InfoParam_FileId2Instance(id), 0);
        int kind = InfoParam_FileId2Kind(id);
        // Kinds carry a base for their type, which the index leaves out: kind 2040 of type 1 has
        // index 40.
        int index = kind - (type == 0 ? 1000 : type == 1 ? 2000 : 0);
        EXPECT_EQ(InfoParam_No2FileId_Type(type, inst, index), id);
        EXPECT_EQ(InfoParam_GetFileId(type, inst, kind), id);
    }

    // Trailer 1, index 2: 183 + 46 + 2 = 231.
    EXPECT_EQ(InfoParam_Id2No(101002), 231);
    // Some of these are valid ids that have no flat number: 1000 and 99006 are further instances
    // of type 0, where only instance 0 is numbered, and 120000 is the first trailer after the 20
    // numbered ones. The others have an index outside their type, or are negative.
    for (int id : {1000, 157, 120000, 100046, 1000026, -1, 99006})
        EXPECT_LT(InfoParam_Id2No(id), 0) << id;

    struct {
        int type, instance, index, id;
    } typed[] = {
        {0, 0, 156, 156}, {0, 1, 0, -1},  {0, 0, 157, -1},     {1, 19, 45, 119045},
        {1, 20, 0, -1},   {1, 0, 46, -1}, {2, 0, 25, 1000025}, {2, 0, 26, -1},
        {2, 1, 0, -1},    {1, -1, 0, -1}, {0, 0, -1, -1},      {5, 0, 0, -1},
    };
    for (const auto &c : typed)
        EXPECT_EQ(InfoParam_No2FileId_Type(c.type, c.instance, c.index), c.id)
            << c.type << "," << c.instance << "," << c.index;
}

TEST(FileIds, Decomposition)
{
    // Type and instance are still given when the index is out of range: 5157 splits into instance
    // 5 and index 157, one past the last, so only the kind is -1. A negative id gets type 3, which
    // no valid id has.
    struct {
        int id, type, instance, kind;
    } cases[] = {
        {6, 0, 0, 1006},    {99006, 0, 99, 1006}, {5157, 0, 5, -1},     {102040, 1, 2, 2040},
        {100046, 1, 0, -1}, {1000025, 2, -1, 25}, {1000026, 2, -1, -1}, {-5, 3, -1, -1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(InfoParam_FileId2Type(c.id), c.type) << c.id;
        EXPECT_EQ(InfoParam_FileId2Instance(c.id), c.instance) << c.id;
        EXPECT_EQ(InfoParam_FileId2Kind(c.id), c.kind) << c.id;
    }
    EXPECT_STREQ(InfoParam_Kind2Str(0, 1006), "Steering");
    EXPECT_STREQ(InfoParam_Kind2Str(0, 1156), "SelectorCtrlMapping");
    EXPECT_STREQ(InfoParam_Kind2Str(1, 2045), "TireMR");
    EXPECT_STREQ(InfoParam_Kind2Str(2, 25), "TestBedParameters");
    EXPECT_STREQ(InfoParam_Kind2Str(0, 1157), "");
    // A kind is looked up within its own type, so 1006 has no name under type 1.
    EXPECT_STREQ(InfoParam_Kind2Str(1, 1006), "");
    EXPECT_STREQ(InfoParam_Kind2Str(2, -1), "");
    EXPECT_STREQ(InfoParam_Kind2Str(3, 0), "");
}

TEST(FileIds, Names)
{
    // The first trailer carries no number and later ones show the instance plus one: 102040 is
    // instance 2, index 40, hence "Tr3" and "TireFL". Index 0 uses the long form "Trailer". An
    // index past the last kind leaves the name part empty, so 104046 gives only "Tr5", while a
    // type 0 id with another instance than 0 gives "invalid".
    struct {
        int id;
        const char *name;
    } cases[] = {
        {100000, "Trailer"},   {101000, "Trailer2"},    {100040, "TrTireFL"},
        {102040, "Tr3TireFL"}, {399045, "Tr300TireMR"}, {6, "Steering"},
        {0, "Vehicle"},        {1000002, "TestRun"},    {1000025, "TestBedParameters"},
        {100046, "Tr"},        {104046, "Tr5"},         {157, ""},
        {5000, "invalid"},     {1000, "invalid"},       {400000, "invalid"},
        {-1, "invalid"},       {1000026, ""},
    };
    for (const auto &c : cases) EXPECT_EQ(fileName(c.id), c.name) << c.id;

    // Parsing accepts more than the names that are written: "TrTrailer" equals "Trailer", and text
    // after "Trailer" that is no number is ignored. At most three digits are read, so
    // "Trailer1234" is trailer 123, instance 122, id 100000 + 122000 = 222000. Numbers must lie
    // between 1 and 300, and case matters.
    struct {
        const char *name;
        int id;
    } parsed[] = {
        {"Tr2Brake", 101002},   {"TrBrake", 100002}, {"Trailer", 100000},     {"TrTrailer", 100000},
        {"Trailer3", 102000},   {"Steering", 6},     {"TestRun", 1000002},    {"Aero", 2},
        {"TrAero", 100001},     {"Trailer0", -1},    {"Tr0Brake", -1},        {"TrailerX", 100000},
        {"Trailer300", 399000}, {"Trailer301", -1},  {"Trailer1234", 222000}, {"Tr301Brake", -1},
        {"Tr300Brake", 399002}, {"TrSteering", -1},  {"Unknown", -1},         {"", -1},
        {"steering", -1},
    };
    for (const auto &c : parsed) EXPECT_EQ(InfoParam_Str2FileId(c.name), c.id) << c.name;
    EXPECT_EQ(InfoParam_Str2FileId(nullptr), -1);
}

// File names and ids are inverse for every named file; names are unique within their form.
TEST(FileIds, NamesRoundTrip)
{
    std::set<std::string> seen;
    // A failed ASSERT inside the lambda leaves only the lambda, so the loops below go on with the
    // next id.
    auto check = [&](int id) {
        std::string name = fileName(id);
        ASSERT_FALSE(name.empty()) << id;
        ASSERT_LT(name.size(), size_t(InfoParam_FileNameSize));
        EXPECT_EQ(InfoParam_Str2FileId(name.c_str()), id) << name;
        // insert reports false for a name that is already in the set, which would mean two ids
        // share one file name.
        EXPECT_TRUE(seen.insert(name).second) << name;
    };
    for (int g = 0; g < 26; g++) check(InfoParam_GetFileId(2, 0, g));
    for (int k = 1000; k <= 1156; k++) check(InfoParam_GetFileId(0, 0, k));
    // All 300 instances are covered, not only the 20 that have flat numbers, because names depend
    // on ids alone.
    for (int t = 0; t < 300; t++)
        for (int k = 2000; k <= 2045; k++) check(InfoParam_GetFileId(1, t, k));
}

TEST(FileIds, MainFilesDefineSensorInstances)
{
    // The index has to be 0 and the type 0 or 1. 1000000 also ends in zeros but belongs to type 2.
    for (int id : {0, 1000, 100000, 105000}) EXPECT_EQ(InfoParam_DefinesSensorInstances(id), 1);
    for (int id : {1, 6, 1000000, 100001, -1}) EXPECT_EQ(InfoParam_DefinesSensorInstances(id), 0);
}

// ---- bindings ----

int slot8(void *)
{
    // The three callbacks return different numbers, so a result tells which slot of the model
    // description was called.
    return 8;
}
int slot9(void *)
{
    return 9;
}
int slot10(void *)
{
    return 10;
}

// Each test starts with a fresh table and with the time before the first test run. A handle made
// by a test has to be deleted by it or marked for deletion in a binding, since TearDown counts
// what is left. The checks on errors() and infos() rely on each call also emptying the collected
// lines.
class Bindings : public LogCaptureTest {
  protected:
    void SetUp() override
    {
        LogCaptureTest::SetUp();
        // SimCore is global, so its start time is put back for the tests that follow.
        SavedStart = SimCore.TestRunStartTime;
        SimCore.TestRunStartTime = 0;
        InfoParam_Init();
    }
    void TearDown() override
    {
        // The table goes first because it still refers to handles and deletes the marked ones.
        // InfoDeleteAll then deletes the rest and returns how many there were.
        InfoParam_Cleanup();
        _InfoParamDebug = 0;
        SimCore.TestRunStartTime = SavedStart;
        EXPECT_EQ(InfoDeleteAll(), Live) << "handles alive after the clean-up";
        LogCaptureTest::TearDown();
    }

    // A handle without file with the given value keys.
    static tInfo *keys(std::initializer_list<std::pair<const char *, const char *>> kv)
    {
        // The new handle belongs to the caller until a binding of it is marked for deletion.
        tInfo *inf = InfoNew();
        for (const auto &[k, v] : kv) InfoSetStr(inf, k, v);
        return inf;
    }

    // A handle read from a file below the temporary directory.
    tInfo *fromFile(const std::string &name, const std::string &text)
    {
        std::string path = file(name, text);
        tInfo *inf = InfoNew();
        tInfoError *e = nullptr;
        // Reading from a path gives the handle its file name, which a binding needs for the name
        // and time checks.
        EXPECT_EQ(InfoRead(&e, inf, path.c_str()), 0);
        return inf;
    }

    static void setModTime(const std::string &path, std::filesystem::file_time_type t)
    {
        std::filesystem::last_write_time(path, t);
    }

    int64_t SavedStart = 0;
    // It stays 0 in the tests here, so a handle that is neither deleted nor marked fails the test.
    int Live = 0; // handles the test still owns when it ends
};

TEST_F(Bindings, TrailerFileGrowsTheTableByWholeTrailers)
{
    tInfo *inf = keys({{"a", "1"}});
    // Index 5 of trailer 2 has flat number 183 + 2 * 46 + 5 = 280, but the table grows to the end
    // of that trailer, 321 entries, so 102045 at 320 is already usable.
    EXPECT_EQ(InfoParam_Bind(102005, inf), 0);
    EXPECT_EQ(InfoParam_GetInf(102005), inf);
    EXPECT_EQ(InfoParam_CheckModTime(102045), 0);  // trailer 2 exists, 183 + 3 * 46
    EXPECT_EQ(InfoParam_CheckModTime(103000), -1); // trailer 3 does not
    EXPECT_EQ(errors(), Lines{"1: InfoParam_CheckModTime(): Invalid file id 103000"});

    EXPECT_EQ(InfoParam_Bind(120000, inf), -1); // trailer 20 takes no part
    EXPECT_EQ(InfoParam_Bind(1000, inf), -1);   // vehicle 1 neither
    EXPECT_EQ(errors(), (Lines{"1: InfoParam_Bind(): Invalid file id 120000",
                               "1: InfoParam_Bind(): Invalid file id 1000"}));
    // The binding was never marked, so the handle is still the test's to delete.
    InfoDelete(inf);
}

TEST_F(Bindings, BindingWithoutInitCreatesTheTable)
{
    // Undoes the initialisation from SetUp, so the binding below finds no table.
    InfoParam_Cleanup();
    tInfo *inf = keys({});
    EXPECT_EQ(InfoParam_Bind(6, inf), 0);
    EXPECT_EQ(InfoParam_GetInf(6), inf);
    InfoParam_MarkForDeletion(6);
}

TEST_F(Bindings, ChecksOfIdsWithoutBinding)
{
    EXPECT_EQ(InfoParam_CheckModFName(-1, "x"), -1);
    EXPECT_EQ(InfoParam_CheckModTime(1000), -1);
    // 100000 is a valid id, but the table holds no trailer until one is bound.
    EXPECT_EQ(InfoParam_CheckParamsChanged(100000), -1);
    InfoParam_GetModelDescr(200000, nullptr, nullptr);
    EXPECT_EQ(InfoParam_GetInf(100000), nullptr);
    // This call and InfoParam_GetInf stay silent for an id outside the table; the list below has
    // lines only from the other four.
    InfoParam_MarkForDeletion(100000); // ignored
    EXPECT_EQ(errors(), (Lines{"1: InfoParam_CheckModFName(): Invalid file id -1",
                               "1: InfoParam_CheckModTime(): Invalid file id 1000",
                               "1: InfoParam_CheckParamsChanged(): Invalid file id 100000",
                               "1: InfoParam_GetModelDescr(): Invalid file id 200000"}));
}

TEST_F(Bindings, FileNameOfTheBinding)
{
    tInfo *inf = fromFile("veh/Steer", "a = 1\n");
    // The name is copied while the handle is alive, because binding another handle to id 6 further
    // down deletes this one.
    std::string path = InfoGetFilename(inf);
    ASSERT_EQ(InfoParam_Bind(6, inf), 0);
    // Marking right after binding only hands over ownership. The handle stays usable until the id
    // is bound to another handle or the table is purged.
    InfoParam_MarkForDeletion(6);
    EXPECT_EQ(InfoParam_CheckModFName(6, path.c_str()), 0);
    std::string upper = path;
    for (char &c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(InfoParam_CheckModFName(6, upper.c_str()), 1); // another file on Linux
    EXPECT_EQ(InfoParam_CheckModFName(6, (Dir + "/veh/Other").c_str()), 1);
    EXPECT_EQ(InfoParam_CheckModFName(6, nullptr), 1);
    EXPECT_EQ(InfoParam_CheckModFName(6, "(no associated file)"), 1);

    // A handle without file keeps the binding's previous name and time.
    tInfo *noFile = keys({});
    ASSERT_EQ(InfoParam_Bind(6, noFile), 0);
    EXPECT_EQ(InfoParam_GetInf(6), noFile);
    EXPECT_EQ(InfoParam_CheckModFName(6, path.c_str()), 0);

    // A binding that never had a file.
    ASSERT_EQ(InfoParam_Bind(2, noFile), 0);
    // A null name and the text "(no associated file)" both mean no file, so they match a binding
    // that never had one.
    EXPECT_EQ(InfoParam_CheckModFName(2, nullptr), 0);
    EXPECT_EQ(InfoParam_CheckModFName(2, "(no associated file)"), 0);
    EXPECT_EQ(InfoParam_CheckModFName(2, path.c_str()), 1);
    EXPECT_EQ(InfoParam_CheckModTime(2), 0);
    InfoDelete(noFile);
}

TEST_F(Bindings, ChangedFileIsDetectedAndUnchangedIsNot)
{
    tInfo *inf = fromFile("veh/Steer", "Steering.Kind = GenAngle\n");
    std::string path = InfoGetFilename(inf);
    auto t0 = std::filesystem::last_write_time(path);
    ASSERT_EQ(InfoParam_Bind(6, inf), 0);
    InfoParam_MarkForDeletion(6);
    EXPECT_EQ(InfoParam_CheckModTime(6), 0);
    // Asked twice, because a check must not alter the state it compares with.
    EXPECT_EQ(InfoParam_CheckModTime(6), 0);

    // Rewritten with the same content and the same time: unchanged.
    file("veh/Steer", "Steering.Kind = GenAngle\n");
    // Writing sets a new time, so the old one is put back to show that rewriting alone does not
    // count as a change.
    setModTime(path, t0);
    EXPECT_EQ(InfoParam_CheckModTime(6), 0);

    // New content, written later.
    file("veh/Steer", "Steering.Kind = GenTorque\n");
    setModTime(path, t0 + std::chrono::seconds(5));
    EXPECT_EQ(InfoParam_CheckModTime(6), 1);

    // New content within the same second of the binding.
    tInfo *quick = fromFile("veh/Quick", "Steering.Kind = GenAngle\n");
    ASSERT_EQ(InfoParam_Bind(7, quick), 0);
    InfoParam_MarkForDeletion(7);
    std::string quickPath = InfoGetFilename(quick);
    auto tq = std::filesystem::last_write_time(quickPath);
    file("veh/Quick", "Steering.Kind = GenAngIe\n"); // same size
    // The file is one microsecond newer, so times compared in whole seconds would miss the change.
    setModTime(quickPath, tq + std::chrono::nanoseconds(1000));
    EXPECT_EQ(InfoParam_CheckModTime(7), 1);

    // Touched only (an older time counts too).
    setModTime(path, t0 - std::chrono::seconds(60));
    EXPECT_EQ(InfoParam_CheckModTime(6), 1);

    // Binding the re-read file takes the new time.
    tInfo *again = InfoNew();
    tInfoError *e = nullptr;
    ASSERT_EQ(InfoRead(&e, again, path.c_str()), 0);
    // The modification time is taken when a handle is bound; reading the file into a handle alone
    // does not update the binding.
    ASSERT_EQ(InfoParam_Bind(6, again), 0); // deletes the marked old handle
    InfoParam_MarkForDeletion(6);
    EXPECT_EQ(InfoParam_CheckModTime(6), 0);

    // A file that went away has changed.
    std::filesystem::remove(path);
    EXPECT_EQ(InfoParam_CheckModTime(6), 1);
}

TEST_F(Bindings, HandleBoundToSeveralIdsIsDeletedOnce)
{
    // The debug switch makes the binding calls write trace lines, which infos() returns.
    _InfoParamDebug = 1;
    tInfo *veh = keys({{"Steering.Kind", "GenAngle"}});
    ASSERT_EQ(InfoParam_Bind(0, veh), 0);
    ASSERT_EQ(InfoParam_Bind(6, veh), 0);
    // At most one binding may hold the mark for a handle, or the handle would be deleted twice. Id
    // 0 takes the mark, id 6 is then refused, and id 0 may repeat it because the mark is its own.
    InfoParam_MarkForDeletion(0);
    InfoParam_MarkForDeletion(6);
    InfoParam_MarkForDeletion(0); // again: only the one binding holds it marked
    Lines traces = infos();
    // Only the last three lines count, so traces written by the bindings before them do not
    // matter.
    EXPECT_EQ(Lines(traces.end() - 3, traces.end()),
              (Lines{"InfoParam_MarkForDeletion(Vehicle): marked",
                     "InfoParam_MarkForDeletion(Steering): ignored (already marked for other id)",
                     "InfoParam_MarkForDeletion(Vehicle): marked"}));
    InfoParam_PurgeBindings();
    EXPECT_EQ(infos(), Lines{"InfoParam_PurgeBindings()"});
    EXPECT_EQ(InfoParam_GetInf(0), nullptr);
    // The purge clears unmarked bindings as well, so id 6 does not keep a pointer to the deleted
    // handle.
    EXPECT_EQ(InfoParam_GetInf(6), nullptr);
    EXPECT_EQ(InfoParam_CheckModTime(6), 0);
    EXPECT_EQ(InfoDeleteAll(), 0); // veh is gone, deleted once
}

TEST_F(Bindings, RebindingAMarkedIdDeletesItsHandle)
{
    tInfo *a = keys({});
    tInfo *b = keys({});
    ASSERT_EQ(InfoParam_Bind(1000002, a), 0);
    InfoParam_MarkForDeletion(1000002);
    // Binding the same handle again takes the mark away, so it has to be marked once more before
    // the next binding can delete it.
    ASSERT_EQ(InfoParam_Bind(1000002, a), 0); // the same handle again: kept, now unmarked
    EXPECT_EQ(InfoParam_GetInf(1000002), a);
    InfoParam_MarkForDeletion(1000002);
    ASSERT_EQ(InfoParam_Bind(1000002, b), 0); // a is deleted
    EXPECT_EQ(InfoParam_GetInf(1000002), b);
    InfoParam_PurgeBindings(); // b is unmarked: it stays the caller's
    // Only b is left, and this call deletes it, so TearDown finds nothing.
    EXPECT_EQ(InfoDeleteAll(), 1);
}

// A handle bound to a second id without mark must not be handed out once the owning binding
// deleted it on a rebind.
TEST_F(Bindings, NoBindingKeepsAHandleThatWasDeleted)
{
    tInfo *veh = keys({{"Steering.Kind", "GenAngle"}});
    ASSERT_EQ(InfoParam_Bind(0, veh), 0);
    ASSERT_EQ(InfoParam_Bind(6, veh), 0);
    InfoParam_MarkForDeletion(0);
    tInfo *veh2 = keys({});
    // Id 0 holds the mark, so its new binding deletes veh. Every other binding of veh must be
    // emptied at the same moment; otherwise id 6 would hand out freed memory.
    ASSERT_EQ(InfoParam_Bind(0, veh2), 0); // deletes veh
    InfoParam_MarkForDeletion(0);
    EXPECT_EQ(InfoParam_GetInf(6), nullptr);
    // With the binding emptied and no defaults given, the read ends in an error message instead of
    // touching the old handle.
    EXPECT_EQ(InfoParam_ReadKey(6, "Steering.Kind", 1, nullptr), nullptr);
    EXPECT_EQ(errors(), Lines{"1: Parameters for 'Steering' (6) not available, key "
                              "'Steering.Kind'"});
    InfoParam_MarkForDeletion(6); // nothing bound: ignored
    InfoParam_PurgeBindings();
    EXPECT_EQ(InfoDeleteAll(), 0);
}

TEST_F(Bindings, BindingAddsTheFileNameAsCategory)
{
    // The override applies only to handles that have the category "Steering". Before the binding
    // the handle has none and gives its own 16; afterwards the override gives 20.
    InfoSetKeyValueStr("Steering:Steering.Ratio", "20");
    tInfo *inf = keys({{"Steering.Ratio", "16"}});
    double ratio = 0;
    ASSERT_EQ(InfoGetDbl(&ratio, inf, "Steering.Ratio"), 0);
    EXPECT_EQ(ratio, 16);
    ASSERT_EQ(InfoParam_Bind(6, inf), 0);
    ASSERT_EQ(InfoGetDbl(&ratio, inf, "Steering.Ratio"), 0);
    EXPECT_EQ(ratio, 20);
    // Key values are set globally and not per handle, so they would change what later tests read.
    InfoUnsetAllKeyValues();
    InfoParam_MarkForDeletion(6);
}

TEST_F(Bindings, OutdatedKeysAreReportedOncePerTestRun)
{
    // The two Driver keys are outdated in the TestRun file, whereas "_test2" is outdated in any
    // file. The second group is treated differently below.
    tInfo *tr = keys({{"Driver.CheckIFData", "1"}, {"Driver.Vehicle.Izz", "2"}});
    tInfo *veh = keys({{"_test2", "1"}});
    const Lines trMsgs{
        "1: Please remove outdated parameter 'Driver.CheckIFData' from Info File 'TestRun'",
        "1: Please remove outdated parameter 'Driver.Vehicle.Izz' from Info File 'TestRun'"};
    const Lines vehMsg{"1: Please remove outdated parameter '_test2' from Info File 'Vehicle'"};

    // Before the first test run nothing is checked.
    ASSERT_EQ(InfoParam_Bind(1000002, tr), 0);
    ASSERT_EQ(InfoParam_Bind(0, veh), 0);
    EXPECT_EQ(errors(), Lines{});

    // A start time other than 0 turns the check on. It runs while binding, so binding the same
    // handle again is enough to trigger it.
    SimCore.TestRunStartTime = 1700000000;
    ASSERT_EQ(InfoParam_Bind(1000002, tr), 0);
    EXPECT_EQ(errors(), trMsgs);
    ASSERT_EQ(InfoParam_Bind(1000002, tr), 0);
    ASSERT_EQ(InfoParam_Bind(1000002, tr), 0);
    EXPECT_EQ(errors(), Lines{});

    // The key for every file is checked at every binding.
    ASSERT_EQ(InfoParam_Bind(0, veh), 0);
    ASSERT_EQ(InfoParam_Bind(0, veh), 0);
    EXPECT_EQ(errors(), (Lines{vehMsg[0], vehMsg[0]}));

    // The next test run reports again, once.
    SimCore.TestRunStartTime = 1700000100;
    ASSERT_EQ(InfoParam_Bind(1000002, tr), 0);
    ASSERT_EQ(InfoParam_Bind(1000002, tr), 0);
    EXPECT_EQ(errors(), trMsgs);

    // Outdated keys of the simulation parameters do not concern other files.
    tInfo *sp = keys({{"Driver.CheckIFData", "1"}, {"RTExpr_CompatVK10", "1"}});
    ASSERT_EQ(InfoParam_Bind(1000000, sp), 0);
    EXPECT_EQ(errors(), Lines{"1: Please remove outdated parameter 'RTExpr_CompatVK10' from "
                              "Info File 'SimParameters'"});

    // A new start of the bindings is again before its first test run.
    InfoParam_Init();
    SimCore.TestRunStartTime = 0;
    ASSERT_EQ(InfoParam_Bind(1000002, tr), 0);
    EXPECT_EQ(errors(), Lines{});
    InfoDelete(sp);
    InfoDelete(tr);
    InfoDelete(veh);
}

TEST_F(Bindings, ParamsChangedIsAskedInTheKindsSlot)
{
    // The expected numbers below name the slot asked: 8 is the general one, 9 the PT one, 10 the
    // Steer one. 0 and 1 are fixed answers for kinds whose slot is not consulted.
    tModelClassDesc d{};
    d.ParamsChanged = slot8;
    d.PT_ParamsChanged = slot9;
    d.Steer_ParamsChanged = slot10;
    int instance = 0;
    tInfo *inf = keys({});

    // Ids at the edges of ranges are included on purpose: 122 still uses the PT slot, but 123 next
    // to it uses the general one, and 152 always counts as changed although 155 asks the PT slot.
    struct {
        int id;
        int changed;
    } cases[] = {
        {1000004, 0}, // Road: never
        {1000003, 8}, // Environment
        {1000002, 1}, // TestRun: always
        {1000000, 1}, // SimParameters: always
        {0, 1},       // Vehicle: always
        {1, 1},       // VehicleExtraData: always
        {6, 10},      // Steering
        {2, 8},       // Aero
        {80, 9},      // PowerTrain
        {81, 9},      // PowerTrainXWD
        {98, 9},      // PTTransmCU
        {104, 9},     // PTClutch5
        {122, 9},     // PTGearBox11
        {123, 8},     // PTInverter_ISG
        {136, 9},     // PTDriveLine
        {137, 9},     // PTDriveLineXWD
        {155, 9},     // VhclOperator
        {152, 1},     // PTUniversalMC: always
        {156, 8},     // SelectorCtrlMapping
        {100000, 1},  // Trailer: always
        {100002, 8},  // TrBrake
        {119045, 8},  // Tr20TireMR
    };
    for (const auto &c : cases) {
        ASSERT_EQ(InfoParam_Bind(c.id, inf), 0);
        // Even the kinds that always count as changed answer 0 until a model description is
        // recorded.
        EXPECT_EQ(InfoParam_CheckParamsChanged(c.id), 0) << c.id << ": no model recorded";
        // Despite its name, this call stores the description and the instance in the binding for
        // later checks.
        InfoParam_GetModelDescr(c.id, &d, &instance);
        EXPECT_EQ(InfoParam_CheckParamsChanged(c.id), c.changed) << c.id;
    }

    // An empty slot counts as changed; ParamsChanged_IgnoreCheck never reports a change.
    tModelClassDesc empty{};
    InfoParam_GetModelDescr(6, &empty, &instance);
    EXPECT_EQ(InfoParam_CheckParamsChanged(6), 1);
    // The slot is set after the description was recorded, and the next check already uses it. The
    // binding keeps a pointer, not a copy, so the description must live as long as it can be
    // asked.
    empty.Steer_ParamsChanged = ParamsChanged_IgnoreCheck;
    EXPECT_EQ(InfoParam_CheckParamsChanged(6), 0);
    InfoParam_GetModelDescr(6, &empty, nullptr); // no instance: nothing to ask
    EXPECT_EQ(InfoParam_CheckParamsChanged(6), 0);
    // One handle served all the ids without any mark, so it is deleted once, here.
    InfoDelete(inf);
}

// ---- reading through a binding ----

struct tReadCase {
    const char *value; // value of key "k"; NULL: no such key
    // The number of elements the caller needs; a longer value is returned whole.
    int veclen;
    // Whether the default vector is passed; without it null is passed and a short or absent value
    // is an error.
    bool withDefaults;
    std::vector<double> result; // empty: NULL expected
    // The one error line expected, or null if there must be none.
    const char *msg;
};

TEST_F(Bindings, ReadKey)
{
    const double def[] = {7, 8, 9};
    // Defaults fill only the elements the file lacks: "1 2" with three wanted gives 1, 2 and the
    // third default, 9. A value that is not fully numeric is dropped as a whole, so "1 x" gives 7
    // and 8, not 1 and 8.
    tReadCase cases[] = {
        {"1 2", 3, true, {1, 2, 9}, nullptr},
        {"1 2", 3, false, {}, "1: Too few elements 'k', file '(no associated file)'"},
        {"1 2 3 4", 3, false, {1, 2, 3, 4}, nullptr},
        {"5", 1, false, {5}, nullptr},
        {nullptr, 3, true, {7, 8, 9}, nullptr},
        {"1 x", 2, true, {7, 8}, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "(no key)");
        tInfo *inf = keys({});
        if (c.value != nullptr) InfoSetStr(inf, "k", c.value);
        ASSERT_EQ(InfoParam_Bind(6, inf), 0);
        // The next round binds a new handle to id 6 and so deletes this one. The last one stays
        // bound and serves the read of "missing" below.
        InfoParam_MarkForDeletion(6);
        double *v = InfoParam_ReadKey(6, "k", c.veclen, c.withDefaults ? def : nullptr);
        if (c.result.empty()) {
            EXPECT_EQ(v, nullptr);
        } else {
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(std::vector<double>(v, v + c.result.size()), c.result);
        }
        // The result is a new array that belongs to the caller; freeing null is allowed.
        free(v);
        EXPECT_EQ(errors(), c.msg != nullptr ? Lines{c.msg} : Lines{});
    }

    // A missing key without defaults reports the library's reason.
    double *v = InfoParam_ReadKey(6, "missing", 2, nullptr);
    EXPECT_EQ(v, nullptr);
    Lines errs = errors();
    ASSERT_EQ(errs.size(), 1u);
    // The reason at the front of the message is the library's own text, so only the part with key
    // and file is compared.
    EXPECT_NE(errs[0].find(" 'missing', file '(no associated file)'"), std::string::npos)
        << errs[0];

    // Nothing bound: the defaults, or an error.
    ASSERT_EQ(InfoParam_Bind(2, nullptr), 0);
    v = InfoParam_ReadKey(2, "k", 3, def);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(std::vector<double>(v, v + 3), (std::vector<double>{7, 8, 9}));
    free(v);
    EXPECT_EQ(InfoParam_ReadKey(2, "k", 3, nullptr), nullptr);
    // Defaults help only with a valid id; an id outside the numbering fails even though they are
    // given.
    EXPECT_EQ(InfoParam_ReadKey(-3, "k", 3, def), nullptr);
    EXPECT_EQ(errors(), (Lines{"1: Parameters for 'Aero' (2) not available, key 'k'",
                               "1: InfoParam_ReadKey(): Invalid file id -3"}));
}

// ---- registered parameters ----

std::vector<double> vec(tInfoParamEntry *p)
{
    int n = -1;
    double *v = InfoParam_GetVec(p, &n);
    // Returns a copy of the vector in use, so the result does not change when the vectors are
    // switched or written later.
    return std::vector<double>(v, v + n);
}

TEST_F(Bindings, CreateFillsTheDefaultVector)
{
    const double five[] = {5};
    const double two[] = {1, 2};
    const double four[] = {1, 2, 3, 4};
    struct {
        // A single default is spread over all elements: {5} gives {5, 5, 5, 5}. With two or more,
        // the rest is filled with zeros and surplus ones are ignored. A count of 0 or a null
        // pointer means no defaults, which leaves zeros.
        const double *def;
        int defcount;
        std::vector<double> values;
        bool hasDefaults;
    } cases[] = {
        {five, 1, {5, 5, 5, 5}, true},     {four, 4, {1, 2, 3, 4}, true},
        {two, 2, {1, 2, 0, 0}, true}, // fewer defaults than elements: no read past them
        {four, 9, {1, 2, 3, 4}, true},     {five, 0, {0, 0, 0, 0}, false},
        {nullptr, 3, {0, 0, 0, 0}, false},
    };
    for (const auto &c : cases) {
        tInfoParamEntry *p = InfoParam_Create(6, "k", 4, c.def, c.defcount);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(vec(p), c.values) << c.defcount;
        // DefRef is what tells an entry with no defaults from one whose defaults happen to be
        // zeros.
        EXPECT_EQ(p->DefRef != nullptr, c.hasDefaults);
        // The second vector starts with the same values, so a switch before the first read still
        // gives usable numbers.
        EXPECT_EQ(std::vector<double>(p->Val[1], p->Val[1] + 4), c.values);
        // An entry that was not registered has no other owner, so its creator destroys it.
        InfoParam_Destroy(p);
    }
}

TEST_F(Bindings, RegisteredParametersAreReadIntoTheOtherVector)
{
    _InfoParamDebug = 1;
    tInfo *steer = keys({{"Steering.Ratio", "16 17"}});
    ASSERT_EQ(InfoParam_Bind(6, steer), 0);
    InfoParam_MarkForDeletion(6);

    const double ratioDef[] = {10};
    tInfoParamEntry *ratio = InfoParam_Create(6, "Steering.Ratio", 2, ratioDef, 1);
    tInfoParamEntry *missing = InfoParam_Create(6, "Steering.Missing", 2, nullptr, 0);
    ASSERT_EQ(InfoParam_Register(ratio), 0);
    ASSERT_EQ(InfoParam_Register(missing), 0);
    // Throws away the traces so far, so that the list read below starts with
    // InfoParam_ReadRegistered.
    infos();

    // A failing entry does not stop the loop: both entries appear in the traces with vi=1, the
    // vector not in use, and the failure shows only in the return value.
    EXPECT_EQ(InfoParam_ReadRegistered(), -1); // the entry without defaults fails
    EXPECT_EQ(errors().size(), 1u);
    EXPECT_EQ(vec(ratio), (std::vector<double>{10, 10})); // the current values stay in use
    Lines traces = infos();
    EXPECT_EQ(traces.front().rfind("InfoParam_ReadRegistered() Params=", 0), 0u);
    EXPECT_NE(std::find(traces.begin(), traces.end(),
                        "InfoParam_Read(Steering, Steering.Ratio, vi=1) succeeded"),
              traces.end());
    EXPECT_NE(std::find(traces.begin(), traces.end(),
                        "InfoParam_Read(Steering, Steering.Missing, vi=1) failed"),
              traces.end());

    // Makes the freshly read vectors current for all registered entries at once. Until then users
    // of the values see the old set, here the default 10 in both elements.
    InfoParam_SwitchValues();
    EXPECT_EQ(vec(ratio), (std::vector<double>{16, 17}));
    EXPECT_EQ(vec(missing), (std::vector<double>{0, 0}));

    // SetVec writes the current or the other vector; Read into the current one.
    const double v[] = {1, 2, 3};
    // The last argument is relative to the vector in use: 1 writes the other one, 0 the current
    // one. The entry has two elements, so the third number of v is not taken.
    InfoParam_SetVec(ratio, v, 1);
    EXPECT_EQ(vec(ratio), (std::vector<double>{16, 17}));
    InfoParam_SwitchValues();
    EXPECT_EQ(vec(ratio), (std::vector<double>{1, 2}));
    // Starting at v + 1 gives 2 and 3, written straight into the current vector.
    InfoParam_SetVec(ratio, v + 1, 0);
    EXPECT_EQ(vec(ratio)[0], 2);
    EXPECT_EQ(InfoParam_Read(ratio, 0), 0);
    EXPECT_EQ(vec(ratio), (std::vector<double>{16, 17}));

    // A key that became unreadable gives the defaults (no error: the entry has defaults); an
    // entry without defaults fails and gets its zero defaults.
    InfoSetStr(steer, "Steering.Ratio", "x");
    EXPECT_EQ(InfoParam_Read(ratio, 0), 0);
    EXPECT_EQ(vec(ratio), (std::vector<double>{10, 10}));
    // The vector gets nonzero values first, so the zeros found afterwards must come from the
    // failed read.
    InfoParam_SetVec(missing, v, 0);
    EXPECT_EQ(InfoParam_Read(missing, 0), -1);
    EXPECT_EQ(vec(missing), (std::vector<double>{0, 0}));
    // Only the entry without defaults wrote an error; falling back to defaults is silent.
    EXPECT_EQ(errors().size(), 1u);
}

TEST_F(Bindings, RegisteredListGrowsAndOwnsItsEntries)
{
    tInfo *inf = keys({});
    // Each key holds its own index as value, so an entry that got mixed up while the list grew
    // would show a wrong number.
    for (int i = 0; i < 40; i++)
        InfoSetStr(inf, ("p" + std::to_string(i)).c_str(), std::to_string(i).c_str());
    ASSERT_EQ(InfoParam_Bind(1000000, inf), 0);
    InfoParam_MarkForDeletion(1000000);

    std::vector<tInfoParamEntry *> entries;
    for (int i = 0; i < 40; i++) {
        // The pointers stay valid while the list grows, because the list refers to the entries and
        // does not move them.
        entries.push_back(
            InfoParam_Create(1000000, ("p" + std::to_string(i)).c_str(), 1, nullptr, 0));
        ASSERT_EQ(InfoParam_Register(entries.back()), 0);
    }
    EXPECT_EQ(InfoParam_ReadRegistered(), 0);
    InfoParam_SwitchValues();
    for (int i = 0; i < 40; i++) EXPECT_EQ(vec(entries[i])[0], i);
    // Registering hands the entries over to the list, so the pointers in entries must not be used
    // after this call.
    InfoParam_CleanupRegistered(); // destroys all 40 (the sanitizer build checks the frees)
    // An empty list is no error.
    EXPECT_EQ(InfoParam_ReadRegistered(), 0);

    tInfoParamEntry *again = InfoParam_Create(1000000, "p3", 1, nullptr, 0);
    // The test does not destroy this entry, since registering made the list its owner.
    EXPECT_EQ(InfoParam_Register(again), 0); // the list comes back after a clean-up
}

} // namespace

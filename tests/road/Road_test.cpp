// Road instance and library settings: the defaults of a new road, the road-wide settings
// (speeds by road speed type, driving side, country, change state), data directories and file
// look-up, the hooks' defaults, the helpers of the kinds, and creation and deletion when memory
// runs out at any step.
#include "road/Road.h"
#include "road/core/RoadMarkerType.h"
#include "road/core/RoadVis.h"
#include "tests/road/RoadTestKind.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Holds a heap string for the length of one statement: the temporary lives until the comparison
// and its failure text are done, then frees the string. Use it only as an unnamed temporary, since
// a copy would free the same pointer twice. A null string is fine, as free ignores it.
struct tFreeStr {
    char *s;
    ~tFreeStr() { free(s); }
};

class RoadInstTest : public ::testing::Test {
  protected:
    tRoadInst *road = nullptr;
    void SetUp() override { road = RoadNew(); }
    void TearDown() override
    {
        // The road is fresh for each test, but the library settings are shared by the whole
        // process, so they are reset here too; the data directories, for one, are empty after
        // RoadCleanup.
        RoadDelete(road);
        RoadCleanup();
    }
};

TEST_F(RoadInstTest, ANewRoadHasTheDefaults)
{
    // An ASSERT, because the checks below read fields straight through the pointer.
    ASSERT_NE(road, nullptr);
    EXPECT_EQ(RoadIsValid(road), 1);
    EXPECT_EQ(RoadGetPathMode(road), ROAD_RIGHTHAND);
    EXPECT_STREQ(tFreeStr{RoadGetCountry(road)}.s, "DEU");
    EXPECT_EQ(RoadGetCountryFB(road), nullptr);
    EXPECT_EQ(RoadGetSpeedByTypeUnit(road), nullptr);
    EXPECT_STREQ(RoadGetErrorMsgPrefix(road), "Road: ");
    // No unit is set, so speeds read in m/s: 50 km/h / 3.6 = 13.89 and 30 km/h / 3.6 = 8.33. The
    // motorway's -1 stands for no speed.
    EXPECT_EQ(RoadGetSpeedByType(road, ROAD_SPEED_URBAN), 13.88888888888889);
    EXPECT_EQ(RoadGetSpeedByType(road, ROAD_SPEED_MOTORWAY), -1);
    EXPECT_EQ(RoadGetSpeedByType(road, ROAD_SPEED_ROUNDABOUT), 8.333333333333334);
    EXPECT_EQ(road->LinkEPS, 1e-5);
    EXPECT_EQ(road->JuncMaxIter, 40);
    EXPECT_EQ(road->RoutePointDist, 0.25);
    // The empty box is inverted, low bound 1e9 and high bound -1e9, so the first point taken in by
    // min and max replaces both.
    EXPECT_EQ(road->BBox[0], 1e9);
    EXPECT_EQ(road->BBox[5], -1e9);
    EXPECT_EQ(road->Obj.Cap, 32);
    // No id is used yet; the first object registered in a new road gets id 0, which the change
    // state test relies on when it deletes object 0.
    EXPECT_EQ(road->Obj.MaxUsedId, -1);
    EXPECT_EQ(road->LinkSlots.Cap, 2);
    EXPECT_EQ(RoadIsDirty(road), 0);
    EXPECT_EQ(RoadIsEmpty(road), 1);
    EXPECT_EQ(roadHasNo3DObjects(road), 1);
    // The seven built-in marker types, their parameter blocks laid out by their formats.
    const char *names[] = {"DrvSpeed", "DrvStop", "DrvPylon", "EnvWind", "DrivManTrigger",
                           "DrivManCmd", "DrivManJump"};
    // Names and sizes run in parallel, and their index is also the expected TypeIndex, so the
    // order here is the order in which the types are registered.
    const int sizes[] = {16, 8, 8, 24, 8, 8, 8};
    ASSERT_EQ(road->nMarkerTypes, 7);
    for (int i = 0; i < 7; i++) {
        const tRoadMarkerTypeInfo *t = RoadGetMarkerTypeInfoByName(road, names[i]);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->TypeIndex, i);
        EXPECT_EQ(t->Size, sizes[i]);
    }
    tRoadVisSettings vis{};
    ASSERT_EQ(RoadGetVisualization(road, -1, &vis), 0);
    EXPECT_EQ(vis.Sampling[2], 0.01);
    EXPECT_EQ(vis.RenderMask, 0xffff);
    // The settings were filled into a struct of the caller, who has to release what they hold.
    RoadFreeVisualization(&vis);
}

TEST_F(RoadInstTest, MarkerTypeFormatsBeyondTheDescriptorsAreRefused)
{
    // One descriptor too many, each with a count of zero: the parameters add up to nothing, so
    // only a limit on the descriptors themselves can refuse this format. "i33" below is the
    // opposite case, a single descriptor whose count is too large.
    std::string zeros, ints;
    for (int i = 0; i < ROAD_MARKERTYPE_MAXPARAMS + 1; i++) zeros += "d0 ";
    for (int i = 0; i < ROAD_MARKERTYPE_MAXPARAMS; i++) ints += "i";
    EXPECT_EQ(RoadAddMarkerType(road, "Zeros", zeros.c_str()), ROAD_ERR_MARKERTYPE);
    EXPECT_EQ(RoadAddMarkerType(road, "Many", "i33"), ROAD_ERR_MARKERTYPE);
    const int i = RoadAddMarkerType(road, "Full", ints.c_str());
    ASSERT_GE(i, 0);
    EXPECT_EQ(RoadGetMarkerTypeInfoByType(road, i)->nParams, ROAD_MARKERTYPE_MAXPARAMS);
}

TEST_F(RoadInstTest, SpeedsByRoadTypeInTheRoadsUnit)
{
    // The unit comes first because RoadSetSpeedByType takes its value in the unit in force: 30 is
    // 30 km/h here, kept as 30 / 3.6 = 8.33 m/s.
    ASSERT_EQ(RoadSetSpeedByTypeUnit(road, "kmh"), 0);
    ASSERT_EQ(RoadSetSpeedByType(road, ROAD_SPEED_ROUNDABOUT, 30), 0);
    EXPECT_DOUBLE_EQ(RoadGetSpeedByTypeMS(road, ROAD_SPEED_ROUNDABOUT), 30 / 3.6);
    EXPECT_DOUBLE_EQ(RoadGetSpeedByType(road, ROAD_SPEED_ROUNDABOUT), 30);
    EXPECT_DOUBLE_EQ(RoadGetSpeedByType(road, ROAD_SPEED_URBAN), 50); // the default, in km/h
    // A type outside the table is refused with -1. Below, a negative speed for a valid type is
    // accepted with 0 and then reads back as -1, so the setter's result and the getter's value
    // must not be mixed up.
    EXPECT_EQ(RoadSetSpeedByType(road, 8, 10), -1);
    EXPECT_EQ(RoadSetSpeedByType(road, -1, 10), -1);
    EXPECT_EQ(RoadSetSpeedByType(road, ROAD_SPEED_USER, -5), 0);
    EXPECT_EQ(RoadGetSpeedByType(road, ROAD_SPEED_USER), -1);
    ASSERT_EQ(RoadSetSpeedByTypeUnit(road, "mph"), 0);
    // Changing the unit keeps the speed and changes only how it reads: 8.3333 m/s * 2.23693629 =
    // 18.641 mph.
    EXPECT_NEAR(RoadGetSpeedByType(road, ROAD_SPEED_ROUNDABOUT), 18.641, 1e-3);
    // The refused empty unit leaves "mph" in force, as the copy further down confirms.
    EXPECT_EQ(RoadSetSpeedByTypeUnit(road, ""), -1);
    EXPECT_EQ(RoadGetSpeedByType(road, 9), 0);
    EXPECT_EQ(RoadGetSpeedByType(nullptr, 0), 0);

    tRoadInst *copy = RoadNew();
    RoadSetCountryFB(road, "AUT");
    // Accepted since this road has no link or junction yet.
    RoadSetPathMode(road, ROAD_LEFTHAND);
    RoadCopyLocalizedSettings(road, copy);
    EXPECT_STREQ(tFreeStr{RoadGetCountryFB(copy)}.s, "AUT");
    EXPECT_STREQ(tFreeStr{RoadGetSpeedByTypeUnit(copy)}.s, "mph");
    EXPECT_EQ(RoadGetPathMode(copy), ROAD_LEFTHAND);
    EXPECT_EQ(RoadGetSpeedByTypeMS(copy, ROAD_SPEED_ROUNDABOUT), RoadGetSpeedByTypeMS(road, 3));
    // The fixture deletes only its own road.
    RoadDelete(copy);
}

TEST_F(RoadInstTest, DrivingSideCountryAndPrefix)
{
    RoadSetPathMode(road, ROAD_CENTER); // no longer accepted
    EXPECT_EQ(RoadGetPathMode(road), ROAD_RIGHTHAND);
    EXPECT_EQ(road->nMsg, 0); // warned only in edit mode
    road->Mode |= ROAD_MODE_EDIT;
    RoadSetPathMode(road, ROAD_CENTER);
    ASSERT_EQ(road->nMsg, 1);
    EXPECT_STREQ(road->Msg[0].Text, "Setting driving side - 'center' is not an option anymore - "
                                    "changed to 'right-hand driving'");
    EXPECT_EQ(road->Msg[0].Code, ROAD_ERR_WARNING);

    int rec = 0;
    // The slots need just a pointer to count a link as present, so the address of an int will do
    // as long as nothing reads a link through it. It has to be removed again before the fixture
    // deletes the road.
    tRoadLinkRec *fake = reinterpret_cast<tRoadLinkRec *>(&rec);
    roadSlotsAdd(road->LinkSlots, fake); // a link exists
    RoadSetPathMode(road, ROAD_LEFTHAND);
    EXPECT_EQ(RoadGetPathMode(road), ROAD_RIGHTHAND);
    EXPECT_STREQ(road->Msg[1].Text, "Setting driving side ignored - setting the driving side must "
                                    "be done before adding the first link or junction");
    EXPECT_EQ(RoadIsEmpty(road), 0);
    road->Mode |= ROAD_MODE_BULK; // while a road is read the side may change
    RoadSetPathMode(road, ROAD_LEFTHAND);
    EXPECT_EQ(RoadGetPathMode(road), ROAD_LEFTHAND);
    roadSlotsRemove(road->LinkSlots, fake);

    RoadSetCountry(road, "");
    RoadSetCountry(road, nullptr);
    char *own = RoadGetCountry(road); // edit mode: the road's own string
    EXPECT_EQ(own, road->Country);
    // Outside edit mode RoadGetCountry returns a copy for the caller to free. The flag must be
    // cleared before tFreeStr is used, or it would free the road's own string.
    road->Mode &= ~unsigned(ROAD_MODE_EDIT);
    RoadSetCountry(road, "FRA");
    EXPECT_STREQ(tFreeStr{RoadGetCountry(road)}.s, "FRA");
    // A null prefix reads back as an empty string, so the result can be printed without a check.
    RoadSetErrorMsgPrefix(road, nullptr);
    EXPECT_STREQ(RoadGetErrorMsgPrefix(road), "");
    EXPECT_STREQ(RoadGetErrorMsgPrefix(nullptr), "");
    EXPECT_EQ(RoadGetPathMode(nullptr), ROAD_SIDE_UNDEFINED);
    EXPECT_EQ(RoadIsValid(nullptr), -5);
    EXPECT_EQ(RoadGradeAndSlopeInPercentage(nullptr), -5);
    EXPECT_EQ(RoadIsDirty(nullptr), ROAD_ERR_ROAD);
}

TEST_F(RoadInstTest, ChangeStateFollowsTheFileVersionAndDeletions)
{
    road->FileVersionMajor = 13; // a 13.0 file was read
    EXPECT_EQ(RoadIsDirty(road), 2);
    // The minor number counts as well: 13.0 gives 2, 13.99 gives 0.
    road->FileVersionMinor = 99;
    EXPECT_EQ(RoadIsDirty(road), 0);
    road->FileVersionMajor = 14;
    road->FileVersionMinor = -1;
    EXPECT_EQ(RoadIsDirty(road), 2);
    // With this flag the version is not held against the road: the same 14 and -1 that just gave 2
    // now give 0.
    road->FileFlags |= ROAD_FILE_V7;
    EXPECT_EQ(RoadIsDirty(road), 0);
    RoadSetSaved(road);
    EXPECT_EQ(RoadIsDirty(road), 0);
    int rec = 0;
    roadAddObject(road, -1, ROAD_OT_NODE1D, &rec, 0);
    // Deleting an object is a change of the road itself, reported as 1, unlike the 2 for its file
    // version.
    roadDeleteObject(road, 0);
    EXPECT_EQ(RoadIsDirty(road), 1);
    RoadSetDirty(road, 0);
    EXPECT_EQ(RoadIsDirty(road), 0);
    road->FileFlags |= ROAD_FILE_PERCENT;
    EXPECT_EQ(RoadGradeAndSlopeInPercentage(road), 1);
    RoadSetInvalid(road);
    EXPECT_EQ(RoadIsValid(road), 0);
    RoadSetMode(road, 1);
    EXPECT_EQ(road->Mode, 0x818006u);
    // An unknown mode leaves the flags as they were. A known one replaces the whole mask instead
    // of adding to it: mode 2 keeps 0x800000 from mode 1 but drops 0x18006.
    RoadSetMode(road, 7);
    EXPECT_EQ(road->Mode, 0x818006u);
    RoadSetMode(road, 2);
    EXPECT_EQ(road->Mode, 0x10800000u);
    RoadSetMode(road, 0);
    EXPECT_EQ(road->Mode, 0u);
}

TEST(RoadSettings, DataDirectoriesAreCopiedWithoutEmptyEntries)
{
    std::string a = "/pool/a/Road", b = "/pool/b/Road";
    const char *dirs[] = {"", a.c_str(), "", b.c_str(), nullptr};
    RoadSetDataDirectories(dirs);
    // Overwriting the string shows that the library kept its own text and not the caller's
    // pointer.
    a = "changed";
    const char *const *got = RoadGetDataDirectories();
    ASSERT_NE(got[0], nullptr);
    EXPECT_STREQ(got[0], "/pool/a/Road");
    EXPECT_STREQ(got[1], "/pool/b/Road");
    EXPECT_EQ(got[2], nullptr);
    RoadSetDataDirectories(nullptr); // changes nothing
    EXPECT_STREQ(RoadGetDataDirectories()[1], "/pool/b/Road");
    // A list holding only its terminator clears the directories, whereas a null list above left
    // them alone. The getter returns a readable list even when it is empty.
    const char *none[] = {nullptr};
    RoadSetDataDirectories(none);
    EXPECT_EQ(RoadGetDataDirectories()[0], nullptr);
    RoadCleanup();
    EXPECT_EQ(RoadGetDataDirectories()[0], nullptr);
    EXPECT_STREQ(RoadLibVersion, "14.0");
}

TEST(RoadSettings, FileNamesAreFoundAsGivenOrInTheDataDirectories)
{
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/roadpathXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string sub = std::string(dir) + "/Road", file = sub + "/Net.rd5";
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    FILE *f = fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    // The missing first directory makes the search go on to the second entry.
    const char *dirs[] = {"/nonexistent", sub.c_str(), nullptr};
    RoadSetDataDirectories(dirs);
    char *found = nullptr;
    EXPECT_EQ(RoadCheckPath("Net.rd5", &found), 1);
    EXPECT_EQ(std::string(found), file);
    free(found);
    EXPECT_EQ(RoadCheckPath(file.c_str(), &found), 1); // absolute and there
    free(found);
    EXPECT_EQ(RoadCheckPath("/nonexistent/Net.rd5", &found), 0); // absolute: never searched
    // The pointer still held the string freed above, so null shows that a failed look-up resets
    // the output.
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(RoadCheckPath("C:Net.rd5", &found), 0); // a drive letter counts as absolute
    EXPECT_EQ(RoadCheckPath("Missing.rd5", &found), 0);
    EXPECT_EQ(RoadCheckPath(nullptr, &found), 0);
    RoadCleanup();
    EXPECT_EQ(RoadCheckPath("Net.rd5", &found), 0); // no directories
    // rmdir removes only empty directories, hence file, subdirectory, then parent.
    unlink(file.c_str());
    rmdir(sub.c_str());
    rmdir(dir);
}

// A road without global coordinate settings: both conversions say so and leave their output
// as it was.
TEST(RoadGeo, ConversionsNeedGlobalCoordinateSettings)
{
    // Zeroed on the stack and not made by RoadNew, so it must not be passed to RoadDelete.
    tRoadInst road{};
    const double xyz[3] = {10, 20, 1};
    double lle[3] = {7, 8, 9}, out[3] = {1, 2, 3};
    EXPECT_EQ(Roadxyz2lleRad(&road, xyz, lle), ROAD_ERR_NO_GCS);
    EXPECT_EQ(Roadlle2xyzRad(&road, lle, out), ROAD_ERR_NO_GCS);
    EXPECT_EQ(Roadxyz2lleRad(nullptr, xyz, lle), ROAD_ERR_NO_GCS);
    EXPECT_EQ(lle[0], 7);
    EXPECT_EQ(out[0], 1);
}

TEST(RoadHelpers, StringsHashesAndUnits)
{
    EXPECT_EQ(roadHashFcn(""), 0u);
    EXPECT_EQ(roadHashFcn("a"), unsigned('a'));
    // Each step rotates the hash left by 7 and xors the next letter in: 0x61 << 7 = 0x3080, and
    // 0x3080 ^ 0x62 = 0x30E2.
    EXPECT_EQ(roadHashFcn("ab"), 0x30E2u);
    // Three letters: the rotation carries the high bits round.
    const unsigned h2 = 0x30E2u;
    EXPECT_EQ(roadHashFcn("abc"), unsigned('c') ^ ((h2 << 7) | (h2 >> 25)));

    char *s = nullptr;
    roadCpyStr("\"abc\"", &s, ROAD_CPYSTR_UNQUOTE);
    EXPECT_STREQ(s, "abc");
    roadCpyStr("xyz", &s, 0); // an existing string stays without the replace flag
    EXPECT_STREQ(s, "abc");
    roadCpyStr("xyz", &s, ROAD_CPYSTR_REPLACE);
    EXPECT_STREQ(s, "xyz");
    roadCpyStr("", &s, 0);
    EXPECT_STREQ(s, "xyz");
    // Null with the replace flag releases the old string and resets the pointer, so nothing is
    // left to free.
    roadCpyStr(nullptr, &s, ROAD_CPYSTR_REPLACE);
    EXPECT_EQ(s, nullptr);
    EXPECT_STREQ(tFreeStr{roadStrDup(nullptr, "fb")}.s, "fb");
    EXPECT_EQ(roadStrDup(nullptr, nullptr), nullptr);
    EXPECT_STREQ(tFreeStr{roadInt2Str(-42)}.s, "-42");
    // Seventeen digits would give 0.10000000000000001, so doubles are written with fewer; the
    // float variant below stops at six significant digits.
    EXPECT_STREQ(tFreeStr{roadDbl2Str(0.1)}.s, "0.1");
    EXPECT_STREQ(tFreeStr{roadFlt2Str(3.14159265)}.s, "3.14159");
    int sw = 7;
    // The switch is normalised: a nonzero level is stored as 1.
    roadSetVerbose(&sw, 5);
    EXPECT_EQ(sw, 1);
    roadSetVerbose(&sw, 0);
    EXPECT_EQ(sw, 0);
    roadSetVerbose(nullptr, 1);
    EXPECT_EQ(roadIsLittleEndian(), 1);

    EXPECT_DOUBLE_EQ(roadConvertDistance(1, "km", "m"), 1000);
    EXPECT_DOUBLE_EQ(roadConvertDistance(1, "mile", "km"), 1.609344);
    EXPECT_DOUBLE_EQ(roadConvertDistance(1, "ft", "furlong"), 0.3048); // unknown: metres
    EXPECT_DOUBLE_EQ(roadConvertSpeed(36, "kmh", "ms"), 10);
    EXPECT_DOUBLE_EQ(roadConvertSpeed(10, "ms", "mph"), 22.3693629);
    // Equal to going through m/s: 100 / 3.6 * 2.23693629 = 62.137.
    EXPECT_DOUBLE_EQ(roadConvertSpeed(100, "kmh", "mph"), 62.13711916666667);
    EXPECT_DOUBLE_EQ(roadConvertMass(2, "t", "kg"), 2000);
    EXPECT_DOUBLE_EQ(roadConvertMass(2, "kg", "t"), 0.002);
    // Without a source unit the value comes back unconverted, 2 and not 0.002.
    EXPECT_DOUBLE_EQ(roadConvertMass(2, nullptr, "t"), 2);
}

TEST(RoadHooks, DefaultsAndInstalledCallbacks)
{
    double mn[3], mx[3];
    int tex = 0;
    // Without a callback the hooks report that there is nothing to draw, 0 here and -1 for the
    // lists, yet still fill in default sizes the caller can use.
    EXPECT_EQ(RoadGetGeometryTexture("x.obj", mn, mx, &tex), 0);
    EXPECT_EQ(mn[1], -2.5);
    EXPECT_EQ(mx[0], 5.0);
    EXPECT_EQ(tex, -1);
    float w = 0, h = 0;
    EXPECT_EQ(RoadGetTrfLightDspList(0, &w, &h), -1);
    EXPECT_FLOAT_EQ(w, 0.3f);
    EXPECT_EQ(RoadGetTrfSignDspList("s", "v", 1, 1, &w, &h), -1);
    EXPECT_FLOAT_EQ(h, 0.5f);
    int pw = 0, ph = 0;
    EXPECT_EQ(RoadGetBgImageDspList("i.png", 0, 0, nullptr, &pw, &ph), -1);
    EXPECT_EQ(pw, 50);
    EXPECT_EQ(RoadGetMarkerDspList(400, -1, 13.9), -1);
    EXPECT_EQ(RoadGetRoadPaintingTexture("-", 0), -1);
    double jw = 0, jl = 0;
    roadDrawGetJArmSymWL(nullptr, 1, &jw, &jl);
    EXPECT_EQ(jw, 0.75);
    EXPECT_EQ(jl, 7.5);
    roadDrawGetJArmSymWL(nullptr, 0, &jw, nullptr);
    EXPECT_EQ(jw, 0.5);
    tRoadInst *road = RoadNew();
    double z = 0;
    EXPECT_EQ(roadGetTerrainZ(road, 1, 2, &z, nullptr), -1); // no scene
    RoadDelete(road);

    // Static, so that the lambda can count without a capture; only a captureless lambda converts
    // to a function pointer.
    static int calls = 0;
    const tRoadProgressFunc mine = [](const char *, double) { return ++calls; };
    RoadSetProgressBarCallback(mine);
    RoadSetProgressBarCallback(nullptr); // changes nothing
    EXPECT_EQ(RoadProgress("m", 0.5), 1);
    // Unsetting puts the default back and returns it. The count staying at 1 proves that the next
    // call no longer reaches the lambda.
    const tRoadProgressFunc def = RoadUnsetProgressBarCallback();
    EXPECT_EQ(RoadProgress, def);
    EXPECT_EQ(RoadProgress("m", 0.5), 0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(RoadProgressInit("Route Matching", 0, 1), 0);
    RoadSetProgressBarSetTitleCallback([](const char *) { return 3; });
    EXPECT_EQ(RoadProgressSetTitle("t"), 3);
    // The hooks are global, so a callback left installed would also serve later tests.
    RoadUnsetProgressBarSetTitleCallback();
    EXPECT_EQ(RoadProgressSetTitle("t"), 0);
    RoadUnsetProgressBarInitCallback();
    RoadUnsetProgressBarCleanupCallback();
    EXPECT_EQ(RoadProgressCleanup(), 0);
}

// Creation releases what it built when memory runs out at any step; deletion of a road with
// objects of every kind registered releases them all (the sanitizer build checks for leaks).
TEST(RoadLifeCycle, CreationFailsCleanlyAtEveryAllocation)
{
    int failures = 0;
    for (int n = 0; n < 200; n++) {
        // Each round lets creation get one allocation further before it fails; the first round
        // that yields a road ends the loop.
        roadMemSetFailAfter(n);
        tRoadInst *road = RoadNew();
        // Injection is switched off before anything else runs, so deletion and later tests
        // allocate normally.
        roadMemSetFailAfter(-1);
        if (!road) {
            failures++;
            continue;
        }
        RoadDelete(road);
        break; // from here on nothing fails
    }
    // Guards against an injection without effect: the first round would then succeed and leave the
    // count at 0.
    EXPECT_GT(failures, 20);
    RoadDelete(nullptr);
}

TEST(RoadLifeCycle, DeletionRemovesEveryObjectThroughItsKind)
{
    testKindsRegister();
    tRoadInst *road = RoadNew();
    // The last argument is the owner's id, -1 for none, so the lane hangs below the section and
    // the section below the link. Reference lines are added both with and without an owner.
    const int link = testAdd(road, ROAD_OT_LINK, -1);
    testAdd(road, ROAD_OT_REFLINE, link);
    const int ls = testAdd(road, ROAD_OT_LANESECTION, link);
    testAdd(road, ROAD_OT_LANE, ls);
    testAdd(road, ROAD_OT_REFLINE, -1);
    testAdd(road, ROAD_OT_JUNCTION, -1);
    testAdd(road, ROAD_OT_ROUTE, -1);
    RoadSetCountryFB(road, "CHE");
    const char *from[] = {"a", nullptr}, *to[] = {"b", nullptr};
    EXPECT_EQ(RoadAddMappingList(road, 1, from, to), 0);
    // A heap copy, since the road releases its description on deletion and the local array must
    // not be freed.
    road->Description = roadStrListDup(from);
    roadLog(road, -1, ROAD_MSG_ERROR, "an error");
    roadLog(road, 0, ROAD_MSG_OTHER, "a message of the further type");
    roadSuspendLog(road); // whatever the buffer's state, deletion frees every message
    EXPECT_EQ(RoadIsEmpty(road), 0);
    RoadDelete(road);
    // Only after RoadDelete, which removes the objects through the registered kinds.
    testKindsUnregister();
}

} // namespace

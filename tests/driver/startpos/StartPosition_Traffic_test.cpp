// Traffic objects at the start: the description read from the template and the test run's
// overrides with its bad-input messages, template files found, shared and reported, path
// joining, the dynamic path list on a road built through the API with its ends by hand, the
// junction path chosen by density, the start kinds with lane words resolved to the lane centre,
// the orientation rules and the reference entity resolved to the hand position.
#include "driver/startpos/StartPosition_Traffic.h"

#include "core/rt/InfoUtils.h"
#include "infofile/Info.h"
#include "road/network/RoadCustomPath.h"
#include "tests/common/TestRoad_TestUtil.h"
#include "tests/driver/startpos/StartPosMsgs_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr double Pi = 3.14159265358979323846;
// The conversion factor is rounded to nine decimals, and the expected angles must use the same
// rounded value. For 90 degrees it gives 1.57079628 rad, about 4.7e-8 below Pi/2. The orientation
// checks allow 1e-12, so an exact Pi/180 here would make them fail.
constexpr double Deg = 0.017453292;


using KV = std::vector<std::pair<std::string, std::string>>;

// Builds a parameter set in memory from key and value pairs, set in their order, so a later pair
// replaces an earlier one with the same key. There is no file behind it, which is why the expected
// messages in these tests end in "file ''". The caller owns the result and releases it with
// InfoDelete.
tInfo *infoOf(const KV &kv)
{
    tInfo *inf = InfoNew();
    for (const auto &[k, v] : kv) InfoSetStr(inf, k.c_str(), v.c_str());
    return inf;
}

// Holds the two parameter sets that a description is read from, the test run's and the template's,
// and deletes both when it leaves scope. It must not be copied: a copy would hold the same two
// pointers and delete them a second time.
struct Infos2 {
    tInfo *run, *tmpl;
    Infos2(const KV &r, const KV &t) : run(infoOf(r)), tmpl(infoOf(t)) {}
    ~Infos2() { InfoDelete(run), InfoDelete(tmpl); }
};

class TrfStartTest : public ::testing::Test {
  protected:
    // The message lists live at file scope and outlast a test, so they are emptied here. A fixture
    // derived from this one must call this SetUp first, or messages of an earlier test would
    // satisfy or spoil its checks.
    void SetUp() override { Errs.clear(), Warns.clear(), Infos.clear(); }
};

// ---- the object description ----

// Each set of keys read by hand: the default box, speed units and the kinds they imply, the
// short overhangs of parked cars, hitches, balls, template values and their overrides.
TEST_F(TrfStartTest, DescriptionReadByHand)
{
    // The overhang expected when none is given is a sixth of the length, here of the default 4.1
    // m. The ball's row follows the same rule with its own length, 0.4 / 6.
    const double L6 = 4.1 / 6;
    // A row gives the keys of both sources and then the expected record. In the truck rows the
    // test run's length 12 beats the template's 10. The frame height is the z offset plus half the
    // height, 0.3 + 3.5 / 2 = 2.05. The hitches are given from the frame origin but stored from
    // the centre of mass at 4: the rear one is 4 - (-0.5) = 4.5 behind it, the front one 11 - 4 =
    // 7 ahead.
    struct Case {
        const char *what;
        KV run, tmpl;
        int kind, movable, moves, frozen, cls, motion;
        double length, frameHeight, fr12CoM, ohF, ohR, com2RearHitch, rearHitchZ, com2FrontHitch;
    } cases[] = {
        {"nothing given", {}, {}, TrfOK_StatWithName, 0, 0, 0, TrfCls_Unknown, TrfMK_Course,
         4.1, 0.8, 2.05, L6, L6, 2.05, 0, 2.05},
        {"36 km/h", {{"Traffic.SpeedUnit", "kmh"}, {"Traffic.0.Man.Start.Velocity", "36"}}, {},
         TrfOK_Movable, 1, 1, 0, TrfCls_Unknown, TrfMK_Course, 4.1, 0.8, 2.05, L6, L6, 2.05, 0, 2.05},
        {"Movable, frozen at the end", {{"Traffic.0.Man.TreatAtEnd", "FreezePos"}}, {{"ObjectKind", "Movable"}},
         TrfOK_Movable, 1, 0, 1, TrfCls_Unknown, TrfMK_Course, 4.1, 0.8, 2.05, L6, L6, 2.05, 0, 2.05},
        {"parked car, one overhang", {}, {{"ObjectClass", "Car"}, {"Motion.Overhang", "1.0"}},
         TrfOK_StatWithName, 0, 0, 0, TrfCls_Car, TrfMK_Course, 4.1, 0.8, 2.05, 0.8, 0.8, 2.05, 0, 2.05},
        {"moving car, one overhang", {{"Traffic.0.nMan", "1"}}, {{"ObjectClass", "Car"}, {"Motion.Overhang", "1.0"}},
         TrfOK_Movable, 1, 1, 0, TrfCls_Car, TrfMK_Course, 4.1, 0.8, 2.05, 1.0, L6, 2.05, 0, 2.05},
        {"three rear hitch numbers ignored (with a warning)", {}, {{"Motion.HitchRearPos", "1 2 3"}},
         TrfOK_StatWithName, 0, 0, 0, TrfCls_Unknown, TrfMK_Course, 4.1, 0.8, 2.05, L6, L6, 2.05, 0, 2.05},
        {"a truck from its template, the test run overriding its length",
         {{"Traffic.0.Template.Basics.Dimension", "12 2.5 3.5"}, {"Traffic.0.FreeMotion", "1"}},
         {{"ObjectClass", "Truck"}, {"Motion.Kind", "4Wheel"}, {"Basics.Dimension", "10 2.5 3.5"},
          {"Basics.Offset", "0.3 0.1"}, {"Basics.Fr12CoM", "4"}, {"Motion.HitchRearPos", "-0.5 0.6"},
          {"Motion.HitchFrontPos", "11 0.9"}, {"Motion.Overhang", "1.2 2.2"}},
         TrfOK_Movable, 1, 0, 0, TrfCls_Truck, TrfMK_4Wheel, 12, 2.05, 4, 1.2, 2.2, 4.5, 0.6, 7},
        // comments as the table reader takes them, "#" to the end, "#<...>" within a list (the
        // inline one ended the list, "1.2 #<front> 2.2" one number)
        {"the same truck with comments in its lists",
         {{"Traffic.0.Template.Basics.Dimension", "12 #<l> 2.5 3.5 # m"},
          {"Traffic.0.FreeMotion", "1"}},
         {{"ObjectClass", "Truck"}, {"Motion.Kind", "4Wheel"}, {"Basics.Dimension", "10 2.5 3.5"},
          {"Basics.Offset", "0.3 #<z> 0.1"}, {"Basics.Fr12CoM", "4"},
          {"Motion.HitchRearPos", "-0.5 #<x> 0.6 # z"}, {"Motion.HitchFrontPos", "11 #<x> 0.9"},
          {"Motion.Overhang", "1.2 #<front> 2.2"}},
         TrfOK_Movable, 1, 0, 0, TrfCls_Truck, TrfMK_4Wheel, 12, 2.05, 4, 1.2, 2.2, 4.5, 0.6, 7},
        {"a ball 0.4 m across, 0.1 m up", {{"Traffic.0.StartPos.z_off", "0.1"}},
         {{"Motion.Kind", "Ball"}, {"Basics.Dimension", "0.4 0.4 0.4"}},
         TrfOK_StatWithName, 0, 0, 0, TrfCls_Unknown, TrfMK_Ball, 0.4, 0.3, 0.2, 0.4 / 6, 0.4 / 6, 0.2, 0, 0.2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Errs.clear();
        Infos2 f(c.run, c.tmpl);
        tStartPosTrfObj r{};
        int fm = 0;
        // Object number 0 is passed, so the test run keys in the table carry the prefix
        // "Traffic.0.", while template keys have no prefix.
        ASSERT_EQ(trafficObj_GetInfofileParam(f.run, f.tmpl, &r, 0, &fm, logErr, logWarn), 0) << all(Errs);
        EXPECT_EQ(r.ObjKind, c.kind);
        EXPECT_EQ(r.Movable, c.movable);
        EXPECT_EQ(r.MovesAtStart, c.moves);
        EXPECT_EQ(r.Frozen, c.frozen);
        EXPECT_EQ(r.ObjClass, c.cls);
        EXPECT_EQ(r.MotionKind, c.motion);
        EXPECT_NEAR(r.Length, c.length, 1e-12);
        EXPECT_NEAR(r.FrameHeight, c.frameHeight, 1e-12);
        EXPECT_NEAR(r.Fr12CoM, c.fr12CoM, 1e-12);
        EXPECT_NEAR(r.OverhangFront, c.ohF, 1e-12);
        EXPECT_NEAR(r.OverhangRear, c.ohR, 1e-12);
        // The rear axle has no column of its own because it follows from two others: the rear
        // overhang is measured from the frame origin, so the truck's axle lies 4 - 2.2 = 1.8 m
        // behind its centre of mass.
        EXPECT_NEAR(r.CoM2RearAxle, c.fr12CoM - c.ohR, 1e-12);
        EXPECT_NEAR(r.CoM2RearHitch, c.com2RearHitch, 1e-12);
        EXPECT_NEAR(r.RearHitchZ, c.rearHitchZ, 1e-12);
        EXPECT_NEAR(r.CoM2FrontHitch, c.com2FrontHitch, 1e-12);
        // The expected flag is read off the table by position: it is 1 just where FreeMotion is
        // the second test run key, as in both truck rows. A new row that sets FreeMotion in
        // another place would be expected to give 0.
        EXPECT_EQ(fm, c.run.size() > 1 && c.run[1].first == "Traffic.0.FreeMotion");
        EXPECT_TRUE(Errs.empty()) << all(Errs);
    }
    // The three rear hitch numbers are not taken silently.
    for (const char *v : {"1 2 3", "1 0.5"}) {
        Warns.clear();
        Infos2 f({}, {{"Motion.HitchRearPos", v}});
        tStartPosTrfObj r{};
        int fm = 0;
        ASSERT_EQ(trafficObj_GetInfofileParam(f.run, f.tmpl, &r, 2, &fm, logErr, logWarn), 0);
        // The second value is the counter-check: two numbers are the right shape, so the same
        // warning must be absent.
        const bool three = std::string(v) == "1 2 3";
        EXPECT_EQ(has(Warns, "Traffic object 2: 'Motion.HitchRearPos' takes two numbers (x, z), 3 given: ignored"), three)
            << all(Warns);
        // With "1 0.5" the hitch lies 1 m ahead of the frame origin, so its distance from the
        // centre of mass shrinks from 2.05 to 1.05 and its height is 0.5. With three numbers the
        // hitch stays at the frame origin at height 0.
        EXPECT_NEAR(r.CoM2RearHitch, r.Fr12CoM - (three ? 0 : 1), 1e-12);
        EXPECT_NEAR(r.RearHitchZ, three ? 0 : 0.5, 1e-12);
    }
}

// Bad values: the message of each and whether the object is refused.
TEST_F(TrfStartTest, DescriptionBadInput)
{
    // A refused object returns -1 and an accepted one 0, and the two do not follow from the kind
    // of message: an unknown class gives a warning and the malformed overhang an error, yet both
    // objects are accepted. The "nan" row matters because NaN compares false with everything, so a
    // check written as "value <= 0" would let it pass.
    struct Case {
        KV tmpl;
        int rv;
        const char *err, *warn;
    } cases[] = {
        {{{"Basics.Dimension", "4 2"}},
         -1,
         "Traffic object 3: Wrong Dimension parameter '4 2', key 'Basics.Dimension', file ''\n",
         nullptr},
        {{{"Basics.Dimension", "4 -1 2"}},
         -1,
         "Traffic object 3: Dimension values must be positive: '4 -1 2', key 'Basics.Dimension', "
         "file ''\n",
         nullptr},
        {{{"Basics.Dimension", "4 nan 2"}},
         -1,
         "Traffic object 3: Dimension values must be positive: '4 nan 2', key 'Basics.Dimension', "
         "file ''\n",
         nullptr},
        {{{"Basics.Offset", "up"}}, -1, "Traffic object 3: Wrong Offsets (z,lOff) 'up', key 'Basics.Offset', file ''\n", nullptr},
        {{{"ObjectClass", "Airship"}},
         0,
         nullptr,
         "Traffic object 3: Invalid Object-Class 'Airship': class Unknown, key 'ObjectClass', "
         "file ''\n"},
        {{{"ObjectClass", "Trailer"}},
         -1,
         "Traffic object 3: Trailer must possess object class 'Trailer' and motion kind "
         "'SemiTrailer'\n",
         nullptr},
        {{{"Motion.Kind", "SemiTrailer"}},
         -1,
         "Traffic object 3: Trailer must possess object class 'Trailer' and motion kind "
         "'SemiTrailer'\n",
         nullptr},
        {{{"Motion.Overhang", "1 x"}},
         0,
         "Wrong number of elements or syntax error in 'Motion.Overhang'",
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tmpl[0].first + " = " + c.tmpl[0].second);
        Errs.clear(), Warns.clear();
        Infos2 f({}, c.tmpl);
        tStartPosTrfObj r{};
        // The free-motion result is optional, and a null pointer is passed for it here. Object
        // number 3 is what the expected messages name.
        EXPECT_EQ(trafficObj_GetInfofileParam(f.run, f.tmpl, &r, 3, nullptr, logErr, logWarn), c.rv);
        // A row without an expected error demands that no error at all was logged. A row without
        // an expected warning makes no statement about warnings.
        if (c.err) {
            EXPECT_TRUE(has(Errs, c.err)) << all(Errs);
        } else {
            EXPECT_TRUE(Errs.empty()) << all(Errs);
        }
        if (c.warn) {
            EXPECT_TRUE(has(Warns, c.warn)) << all(Warns);
        }
    }
    // A malformed table keeps the defaults.
    Infos2 f({}, {{"Motion.Overhang", "1 x"}});
    tStartPosTrfObj r{};
    trafficObj_GetInfofileParam(f.run, f.tmpl, &r, 3, nullptr, logErr, logWarn);
    // The record was zeroed before the call, so a sixth of 4.1 m shows that the default was filled
    // in and that the readable "1" of "1 x" was not taken over.
    EXPECT_NEAR(r.OverhangFront, 4.1 / 6, 1e-12);
    // A start velocity of the test run that is no number refuses the object, naming the key.
    for (const char *v : {"nan", "-inf"}) {
        SCOPED_TRACE(v);
        Errs.clear();
        // Both words are accepted by the C library's number parser, so parsing alone does not stop
        // them and the value itself has to be checked. In contrast to the bad values above, this
        // one comes from the test run, so the message names the full key with its object prefix.
        Infos2 g({{"Traffic.SpeedUnit", "kmh"}, {"Traffic.3.Man.Start.Velocity", v}}, {});
        tStartPosTrfObj s{};
        EXPECT_EQ(trafficObj_GetInfofileParam(g.run, g.tmpl, &s, 3, nullptr, logErr, logWarn), -1);
        EXPECT_TRUE(has(Errs, std::string("Traffic object 3: Value '") + v +
                                  "' is no number, key 'Traffic.3.Man.Start.Velocity', file ''\n"))
            << all(Errs);
    }
}

// The test run's table wins whenever it exists; a table of the wrong shape is reported.
TEST_F(TrfStartTest, OptionalTables)
{
    // An override sits under the object's prefix followed by "Template." and the plain key. Object
    // 1 has one for Color, while object 2 has none and falls back to the template. Size has two
    // numbers where three are asked for.
    Infos2 f({{"Traffic.1.Template.Color", "0.1 0.2 0.3"}}, {{"Color", "1 1 1"}, {"Size", "1 2"}});
    double c[3] = {0, 0, 0};
    int rows = -1;
    EXPECT_EQ(trafficSPGetTableOpt(f.run, f.tmpl, "Traffic.1.", "Color", c, 3, 3, &rows, logErr), 1);
    EXPECT_EQ(rows, 1);
    EXPECT_DOUBLE_EQ(c[2], 0.3);
    EXPECT_EQ(trafficSPGetTableOpt(f.run, f.tmpl, "Traffic.2.", "Color", c, 3, 3, &rows, logErr), 1);
    EXPECT_DOUBLE_EQ(c[2], 1);
    // A table of the wrong shape returns 0 and sets the row count to 0.
    EXPECT_EQ(trafficSPGetTableOpt(f.run, f.tmpl, "Traffic.2.", "Size", c, 3, 3, &rows, logErr), 0);
    EXPECT_EQ(rows, 0);
    EXPECT_TRUE(has(Errs, "Wrong number of elements or syntax error in 'Size'")) << all(Errs);
    // The 1 is left over from the Color read just before, which shows that the failed read did not
    // touch the caller's array. This check therefore depends on the order of the calls above.
    EXPECT_DOUBLE_EQ(c[0], 1);
}

// ---- template files ----

TEST_F(TrfStartTest, PathJoin)
{
    // The rows fix the joining rules: backslashes become slashes, runs of slashes shrink to one,
    // and a part that is absolute, by a leading slash or a drive letter, discards what stands
    // before it. The last two rows join the same parts both ways: the leading double slash of a
    // network share survives only in the joiner that allows it.
    struct Case {
        std::vector<const char *> parts;
        bool collapse;
        const char *joined;
    } cases[] = {
        {{"Data", "Traffic", "Template", "Car\\\\Small//Red"}, true, "Data/Traffic/Template/Car/Small/Red"},
        {{"proj/", "", "Data", "/abs/Car"}, true, "/abs/Car"},
        {{"proj", "C:\\Cars\\A"}, true, "C:/Cars/A"},
        {{"//server/share", "Data/x"}, false, "//server/share/Data/x"},
        {{"//server/share", "Data/x"}, true, "/server/share/Data/x"},
    };
    for (const Case &c : cases) {
        // The joiners hand back an allocated string through this pointer, which the caller must
        // free.
        char *out = nullptr;
        if (c.collapse && c.parts.size() == 4) PathJoin4(&out, c.parts[0], c.parts[1], c.parts[2], c.parts[3]);
        else if (c.collapse) PathJoin(&out, 2, c.parts[0], c.parts[1]);
        else PathJoinDoubleAllowed(&out, 2, c.parts[0], c.parts[1]);
        EXPECT_STREQ(out, c.joined);
        free(out);
    }
}

// Adds a small project directory with three template files to the message set-up. The tests read
// real files through it, so paths, sharing and read errors can be checked. The tree is deleted
// after a test.
class TrfTemplateTest : public TrfStartTest {
  protected:
    std::filesystem::path project;
    void SetUp() override
    {
        TrfStartTest::SetUp();
        // The process id keeps test processes that run at the same time out of each other's
        // directories, since TearDown removes the whole tree.
        project = std::filesystem::temp_directory_path() / ("vtx-trftmpl-" + std::to_string(getpid()));
        std::filesystem::create_directories(project / "Data" / "Traffic" / "Template");
        // The car animates its hitch and has a rear hitch position, a colour and a geometry, which
        // the preview test reads back. The other tests need its class and its 4.5 m length.
        put("Car", "ObjectClass = Car\nMotion.Kind = 4Wheel\nBasics.Dimension = 4.5 1.8 1.4\nZozur.Geometry = car.obj\n"
                   "Color = 1 0 0\nMotion.AnimateHitch = 1\nMotion.HitchRearPos = -0.5 0.6\n");
        put("Semi", "ObjectClass = Trailer\nObjectKind = Movable\nMotion.Kind = SemiTrailer\n"
                    "Basics.Dimension = 13 2.5 4\nBasics.Fr12CoM = 6\nMotion.HitchFrontPos = 12 1.1\n");
        put("Broken", "Basics.Dimension = 4 2 1\nnot a key line\n");
    }
    void TearDown() override { std::filesystem::remove_all(project); }
    void put(const std::string &name, const std::string &text)
    {
        std::ofstream(project / "Data" / "Traffic" / "Template" / name)
            << "#INFOFILE1.1 - Do not remove this line!\n" << text;
    }
};

// Five objects naming one template read it once: the others borrow the first one's file.
TEST_F(TrfTemplateTest, OneFileSharedByAllObjectsNamingIt)
{
    KV run = {{"Traffic.N", "5"}};
    for (int i = 0; i < 5; i++) run.push_back({"Traffic." + std::to_string(i) + ".Template.FName", "Car"});
    // Object 4 overrides the length although it shares the template with the others. The lengths
    // checked below, 4.5 for object 0 and 5 for object 4, show that an override reaches the
    // object's own record and leaves the shared parameters alone.
    run.push_back({"Traffic.4.Template.Basics.Dimension", "5 2 1.5"});
    run.push_back({"Traffic.1.Name", "LongerThanNine"});
    tInfo *inf = infoOf(run);
    tStartPosEval *h = StartPos_NewStartPosEval();
    StartPos_Set_Inf(h, inf);
    StartPos_Set_LogErrF(h, logErr);
    tStartPosTemplate *t = nullptr;
    const std::string dir = project.string();
    // The directory is given directly, so no search list is passed. The template entries come back
    // through t and belong to the caller, apart from the object records, which are reached through
    // the handle. Both have to be released.
    ASSERT_EQ(traffic_Initialize(h, dir.c_str(), "Data", nullptr, &t, nullptr), 0) << all(Errs);
    ASSERT_EQ(h->nTrfObj, 5);
    EXPECT_EQ(t[0].Owned, 1);
    for (int i = 1; i < 5; i++) {
        // The objects share the same parameter handle, and just the first entry is marked as its
        // owner. Deleting it through a borrowing entry as well would free it twice.
        EXPECT_EQ(t[i].Inf, t[0].Inf);
        EXPECT_EQ(t[i].Owned, 0);
        EXPECT_STREQ(t[i].Path, t[0].Path);
    }
    EXPECT_EQ(std::string(t[0].Path), dir + "/Data/Traffic/Template/Car");
    const auto *recs = static_cast<tStartPosTrfObj *>(h->TrfObj);
    EXPECT_NEAR(recs[0].Length, 4.5, 1e-12);
    EXPECT_NEAR(recs[4].Length, 5, 1e-12); // the test run's override
    EXPECT_EQ(recs[0].ObjClass, TrfCls_Car);
    // A record keeps at most nine characters of the name, so the 14 characters of "LongerThanNine"
    // are cut to "LongerTha".
    EXPECT_STREQ(recs[1].Name, "LongerTha");
    trafficObj_FreeTemplates(t, 5);
    StartPos_DeleteStartPosEval(h);
    InfoDelete(inf);
}

// A count beyond the objects the test run defines is refused at the first one missing, before a
// record is taken: 2^31 - 1 fails at once.
TEST_F(TrfTemplateTest, ACountBeyondTheObjectsDefinedIsRefused)
{
    // Object 0 is defined by its template alone and object 1 by name and template, so object 2 is
    // the first with neither key. A count of 3 is one too many, and 2147483647 is the largest
    // 32-bit signed integer, for which taking records first would mean an enormous allocation.
    for (const char *n : {"3", "2147483647"}) {
        SCOPED_TRACE(n);
        Errs.clear();
        tInfo *inf = infoOf({{"Traffic.N", n},
                             {"Traffic.0.Template.FName", "Car"},
                             {"Traffic.1.Name", "B"},
                             {"Traffic.1.Template.FName", "Car"}});
        tStartPosEval *h = StartPos_NewStartPosEval();
        StartPos_Set_Inf(h, inf);
        StartPos_Set_LogErrF(h, logErr);
        tStartPosTemplate *t = nullptr;
        const std::string dir = project.string();
        EXPECT_EQ(traffic_Initialize(h, dir.c_str(), "Data", nullptr, &t, nullptr), -1);
        // After the refusal the handle counts no objects, so nothing is left that a later loop
        // over the records could touch.
        EXPECT_EQ(h->nTrfObj, 0);
        EXPECT_TRUE(
            has(Errs, std::string("Value '") + n +
                          "' counts more traffic objects than the test run defines: object 2 "
                          "has neither 'Traffic.2.Name' nor 'Traffic.2.Template.FName', key "
                          "'Traffic.N', file ''"))
            << all(Errs);
        StartPos_DeleteStartPosEval(h);
        InfoDelete(inf);
    }
}

// The count read as the traffic model reads it: "02" and "0x2" are the two objects, a count with
// a fraction is refused by key and file (it was read as 2, where the traffic model refuses it).
TEST_F(TrfTemplateTest, TheCountIsAWholeNumberAsTheTrafficReadsIt)
{
    for (const char *n : {"02", "0x2", "2.0", "2.5"}) {
        SCOPED_TRACE(n);
        Errs.clear();
        tInfo *inf = infoOf({{"Traffic.N", n},
                             {"Traffic.0.Template.FName", "Car"},
                             {"Traffic.1.Name", "B"},
                             {"Traffic.1.Template.FName", "Car"}});
        tStartPosEval *h = StartPos_NewStartPosEval();
        StartPos_Set_Inf(h, inf);
        StartPos_Set_LogErrF(h, logErr);
        tStartPosTemplate *t = nullptr;
        const std::string dir = project.string();
        // "2.0" is written with a decimal point but its value is whole, so it counts two objects
        // like "02" and "0x2". The value decides, not the way it is written.
        const bool whole = std::string(n) != "2.5";
        EXPECT_EQ(traffic_Initialize(h, dir.c_str(), "Data", nullptr, &t, nullptr), whole ? 0 : -1) << all(Errs);
        EXPECT_EQ(h->nTrfObj, whole ? 2 : 0);
        if (!whole) {
            EXPECT_TRUE(has(Errs, "Value '2.5' is no whole number, key 'Traffic.N', file ''")) << all(Errs);
        }
        // This runs for the refused count too. The handle then counts 0 objects, so the count
        // passed here matches what was set up.
        trafficObj_FreeTemplates(t, h->nTrfObj);
        StartPos_DeleteStartPosEval(h);
        InfoDelete(inf);
    }
}

// The failures of finding and reading a template, each with its message.
TEST_F(TrfTemplateTest, FailuresNameTheFile)
{
    const std::string dir = project.string();
    tInfo *inf = infoOf({{"Traffic.0.Template.FName", "Broken"}, {"Traffic.1.Template.FName", "Missing"}});
    // The entries start zeroed because the clean-up loop at the end reads Owned, Inf and Path of
    // all three, whether or not a template was loaded into them.
    tStartPosTemplate e[3] = {};
    // No key.
    EXPECT_EQ(trafficObj_initializeTemplateInfofileHandle(inf, e, 2, logErr, logWarn, dir.c_str(), "Data", nullptr,
                                                          "Traffic.2.Template.FName", "Traffic", "Template",
                                                          "Traffic object 2 template"), -1);
    EXPECT_TRUE(has(Errs, "Traffic object 2 template parameters initialization failed\n")) << all(Errs);
    // A syntax error: the file, then the line to the warnings.
    Errs.clear();
    EXPECT_EQ(trafficObj_initializeTemplateInfofileHandle(inf, e, 0, logErr, logWarn, dir.c_str(), "Data", nullptr,
                                                          "Traffic.0.Template.FName", "Traffic", "Template", "T0"), -1);
    EXPECT_TRUE(has(Errs, "Traffic: Syntax error, file '" + dir + "/Data/Traffic/Template/Broken'")) << all(Errs);
    // The file is named among the errors, but the line with the fault goes to the warnings, so a
    // caller that shows errors alone does not see the line number.
    EXPECT_TRUE(has(Warns, "\tline 3: ")) << all(Warns);
    // After a syntax error no half-read parameter set may remain in the entry, since the clean-up
    // and later objects naming the same file rely on it.
    EXPECT_EQ(e[0].Inf, nullptr);
    // A search list whose directories all lack the file: the read error names the last one.
    Errs.clear();
    // A search list is an array of directories closed by a null pointer. The project and data
    // directories are then passed as null, and the paths expected below still contain "Data" after
    // the listed directory.
    const char *dirs[] = {"/nonexistent/a", "/nonexistent/b", nullptr};
    EXPECT_EQ(trafficObj_initializeTemplateInfofileHandle(inf, e, 1, logErr, logWarn, nullptr, nullptr, dirs,
                                                          "Traffic.1.Template.FName", "Traffic", "Template", "T1"), -1);
    EXPECT_TRUE(has(Errs, "Traffic: Can't read file '/nonexistent/b/Data/Traffic/Template/Missing'")) << all(Errs);
    EXPECT_TRUE(has(Errs, "T1 parameters initialization failed")) << all(Errs);
    // An empty search list finds nothing.
    Errs.clear();
    // A list with nothing but its closing null offers no directory to try, so there is no path to
    // name. The message is therefore "file not found" and not the read error with a path of the
    // case before.
    const char *none[] = {nullptr};
    EXPECT_EQ(trafficObj_initializeTemplateInfofileHandle(inf, e, 1, logErr, logWarn, nullptr, nullptr, none,
                                                          "Traffic.1.Template.FName", "Traffic", "Template", "T1"), -1);
    EXPECT_TRUE(has(Errs, "T1 file not found")) << all(Errs);
    // The search list's directory that holds it; an absolute name ignores the directories.
    const char *found[] = {"/nonexistent/a", dir.c_str(), nullptr};
    InfoSetStr(inf, "Traffic.1.Template.FName", "Car");
    // The first directory does not exist and the second holds the file, so the search must go on
    // after a miss. The key was changed from "Missing" to "Car" just before, and the call uses
    // entry 1 again after its failures.
    ASSERT_EQ(trafficObj_initializeTemplateInfofileHandle(inf, e, 1, logErr, logWarn, nullptr, nullptr, found,
                                                          "Traffic.1.Template.FName", "Traffic", "Template", "T1"), 0);
    EXPECT_EQ(std::string(e[1].Path), dir + "/Data/Traffic/Template/Car");
    const std::string abs = dir + "/Data/Traffic/Template/Semi";
    InfoSetStr(inf, "Traffic.2.Template.FName", abs.c_str());
    ASSERT_EQ(trafficObj_initializeTemplateInfofileHandle(inf, e, 2, logErr, logWarn, "/elsewhere", "Data", nullptr,
                                                          "Traffic.2.Template.FName", "Traffic", "Template", "T2"), 0);
    EXPECT_EQ(std::string(e[2].Path), abs);
    // The parameters are deleted just where the entry owns them, while the path string belongs to
    // its entry in any case and is freed for all three.
    for (auto &x : e) InfoDelete(x.Owned ? x.Inf : nullptr), free(x.Path);
    InfoDelete(inf);
}

// The preview lists each object's looks, a movable trailer measured from its king pin.
TEST_F(TrfTemplateTest, Preview)
{
    tInfo *inf = infoOf({{"Traffic.N", "2"}, {"Traffic.0.Template.FName", "Car"}, {"Traffic.0.Name", "Red"},
                         {"Traffic.1.Template.FName", "Semi"}, {"Traffic.1.Template.Color", "0 0 1"}});
    const std::string dir = project.string();
    // The request carries the message functions and directories in and brings the object count and
    // list out. The list belongs to the request until Traffic_FreeObjParams_Preview releases it
    // and sets the pointer back to null.
    tTrfPreviewReq req{logErr, logWarn, nullptr, dir.c_str(), "Data", 0, nullptr};
    ASSERT_EQ(Traffic_GetObjParams_Preview(inf, &req), 0) << all(Errs);
    ASSERT_EQ(req.nObj, 2);
    EXPECT_STREQ(req.Obj[0].Name, "Red");
    EXPECT_STREQ(req.Obj[0].Geometry, "car.obj");
    EXPECT_DOUBLE_EQ(req.Obj[0].Color[0], 1);
    EXPECT_DOUBLE_EQ(req.Obj[0].Length, 4.5);
    EXPECT_DOUBLE_EQ(req.Obj[0].Fr12Obj, 0);
    EXPECT_DOUBLE_EQ(req.Obj[0].RearHitchX, -0.5); // animated: from the frame origin
    EXPECT_DOUBLE_EQ(req.Obj[0].RearHitchZ, 0.6);
    EXPECT_DOUBLE_EQ(req.Obj[1].RearHitchX, 0);
    // The trailer's template names no geometry, and the preview then gives an empty string, not a
    // null pointer. Its blue colour comes from the test run alone, since the template has none.
    EXPECT_STREQ(req.Obj[1].Geometry, "");
    EXPECT_DOUBLE_EQ(req.Obj[1].Color[2], 1);
    EXPECT_EQ(req.Obj[1].MotionKind, TrfMK_SemiTrailer);
    // Worked through: the centre of mass is at 6 and the hitch at 12, so the stored distance
    // between them is 12 - 6 = 6, and 6 + 6 gives the hitch position 12 again. The car is measured
    // from its frame origin and has 0 here.
    EXPECT_DOUBLE_EQ(req.Obj[1].Fr12Obj, 12); // Fr12CoM + CoM2FrontHitch: the hitch x
    Traffic_FreeObjParams_Preview(&req);
    EXPECT_EQ(req.Obj, nullptr);
    InfoDelete(inf);
}

// ---- dynamic paths ----

// A 120 m link along x in twelve lane sections of 10 m: its right lane is a chain of twelve lane
// paths, each 10 m; the crossing of the test road at the origin for the junction paths.
class TrfPathTest : public TrfStartTest {
  protected:
    tTestRoad r;
    std::vector<int> chain;
    int L = -1, junc = -1, route = -1;
    void SetUp() override
    {
        TrfStartTest::SetUp();
        L = r.straight(0, 200, 0, 0, 120, {3.5}, {3.5});
        // Eleven cuts, one at every 10 m, divide the 120 m into twelve sections, the number of
        // paths that the chain is checked for below.
        ASSERT_EQ(r.sectionsEvery(L, 10, 11), 0);
        route = r.planeCrossingRoute(&junc);
        ASSERT_GE(route, 0);
        chain = r.sectionLanePaths(L, 1);
        // The tests index the chain up to its twelfth path, so a road built differently must stop
        // them here, before they read past its end.
        ASSERT_EQ(chain.size(), 12u);
    }
};

TEST_F(TrfPathTest, PathListEndsAndLengths)
{
    tStartPosRouting rt{};
    // The fifth argument is the mode for continuing after the list and is stored as ContMode. The
    // sixth turns the messages on, and the last is the object number they name. The result is a
    // routing of kind 2, a path list, which has no route and therefore the route id -1.
    ASSERT_EQ(startPos_trafficObj_SetDynPath(&rt, r.road, 3, chain.data(), 2, 1, logErr, logWarn, 4), 0) << all(Errs);
    EXPECT_EQ(rt.Kind, 2);
    EXPECT_EQ(rt.RouteObjId, -1);
    EXPECT_EQ(rt.ContMode, 2);
    EXPECT_EQ(rt.nPaths, 3);
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(rt.PathEnd[i], 10, 1e-9);
        EXPECT_NEAR(rt.PathLen[i], 10, 1e-9);
    }
    // Twelve: the first ten and the warning.
    ASSERT_EQ(startPos_trafficObj_SetDynPath(&rt, r.road, 12, chain.data(), 1, 1, logErr, logWarn, 4), 0);
    // Too long a list is shortened, not refused: the call returns 0, keeps the paths from chain[0]
    // to chain[9] and leaves a warning. The same routing is used again for each call, so the count
    // of 3 from before is replaced.
    EXPECT_EQ(rt.nPaths, 10);
    EXPECT_EQ(rt.PathObjId[9], chain[9]);
    EXPECT_TRUE(has(Warns, "Traffic object 4: Maximum number of dynamic paths exceeded. Value is limited to 10 paths.\n"));
    // One path alone: its full length.
    ASSERT_EQ(startPos_trafficObj_SetDynPath(&rt, r.road, 1, &chain[5], 0, 1, logErr, logWarn, 4), 0);
    EXPECT_NEAR(rt.PathEnd[0], 10, 1e-9);
    EXPECT_NEAR(rt.PathLen[0], 10, 1e-9);
    // A second path that does not follow the first.
    const int gap[2] = {chain[0], chain[2]};
    // The list leaves out chain[1], so the end of the first path does not meet the start of the
    // second, and the call fails. The message names the second path, the one that does not fit.
    EXPECT_EQ(startPos_trafficObj_SetDynPath(&rt, r.road, 2, gap, 0, 1, logErr, logWarn, 4), -1);
    EXPECT_TRUE(has(Errs, "Traffic object 4: Invalid subsequent dynamic path object Id " + std::to_string(chain[2]) + "\n"))
        << all(Errs);
    // L is the id of the link itself, which exists on the road but is no path. The message differs
    // from that for a gap, where the id is a real path in the wrong place.
    const int bad[2] = {chain[0], L};
    EXPECT_EQ(startPos_trafficObj_SetDynPath(&rt, r.road, 2, bad, 0, 1, logErr, logWarn, 4), -1);
    EXPECT_TRUE(has(Errs, "Traffic object 4: Invalid dynamic path object Id " + std::to_string(L) + "\n")) << all(Errs);
    // Quiet without reporting.
    Errs.clear();
    EXPECT_EQ(startPos_trafficObj_SetDynPath(&rt, r.road, 2, gap, 0, 0, logErr, logWarn, 4), -1);
    EXPECT_TRUE(Errs.empty());
}

// Through the crossing: the west link's lane (50 m), the straight junction path (20 m between
// the arms 10 m out) and the east link's lane (50 m); the junction path is left where it ends.
TEST_F(TrfPathTest, ListAcrossAJunctionAndPassedPathsDropped)
{
    int *ids = nullptr;
    const int dp = RoadRouteGetDrvPathObjId(r.road, route);
    // The driving path of the route is resolved into its lane paths, written to an allocated array
    // that the test frees at the end. Three are expected: the lane in, the path across and the
    // lane out.
    const int n = RoadDrvPathGetPathList(r.road, dp, &ids, nullptr, nullptr);
    ASSERT_EQ(n, 3);
    tStartPosRouting rt{};
    ASSERT_EQ(startPos_trafficObj_SetDynPath(&rt, r.road, 3, ids, 1, 1, logErr, logWarn, 0), 0) << all(Errs);
    const double lenW = RoadGetRoadPathByObjId(r.road, ids[0])->length;
    const double lenJ = RoadGetRoadPathByObjId(r.road, ids[1])->length;
    EXPECT_NEAR(lenW, 50, 1e-3);
    EXPECT_NEAR(lenJ, 20, 1e-3);
    EXPECT_NEAR(rt.PathEnd[0], lenW, 1e-9);
    EXPECT_NEAR(rt.PathLen[1], lenJ, 1e-9);
    EXPECT_NEAR(rt.PathLen[2], RoadGetRoadPathByObjId(r.road, ids[2])->length, 1e-9);
    // Paths before the current one are dropped and the rest move up with their lengths. With the
    // current path ids[1], the list of three becomes ids[1], ids[2], and the first length is now
    // that of the junction path.
    trafficObj_ShiftDynamicPaths(&rt, ids[1]);
    ASSERT_EQ(rt.nPaths, 2);
    EXPECT_EQ(rt.PathObjId[0], ids[1]);
    EXPECT_NEAR(rt.PathLen[0], lenJ, 1e-9);
    trafficObj_ShiftDynamicPaths(&rt, -1); // no current path: unchanged
    EXPECT_EQ(rt.nPaths, 2);
    // The search drops entries until it meets the current path, but it keeps the last one, so a
    // list never becomes empty by shifting, even for an id it does not contain.
    trafficObj_ShiftDynamicPaths(&rt, 987654); // not in the list: down to the last
    EXPECT_EQ(rt.nPaths, 1);
    EXPECT_EQ(rt.PathObjId[0], ids[2]);
    rt.Kind = 0;
    rt.nPaths = 2;
    trafficObj_ShiftDynamicPaths(&rt, ids[2]); // a route: unchanged
    EXPECT_EQ(rt.nPaths, 2);
    free(ids);
}

// The pick function is a plain function without access to a test's locals, so it leaves the
// distribution it was given here for the test to look at.
std::vector<double> Cdf;
// Takes the place of a random choice. It copies the cumulative densities, as the array belongs to
// the caller, and returns index 1 whatever they are, so the chosen path is known in advance.
int pickSecond(double *cdf, int n)
{
    Cdf.assign(cdf, cdf + n);
    return 1;
}

// At the west arm (-10, -1.75) the right lanes of the turns from the west and the left lanes of
// the turns to the west begin; those with traffic are chosen by their densities.
TEST_F(TrfPathTest, JunctionPathChosenByDensity)
{
    int *ids = nullptr;
    const int n = RoadPathGetPathObjIdsFromParent(r.road, junc, 7, &ids);
    ASSERT_GT(n, 2);
    std::vector<int> atWest;
    for (int i = 0; i < n; i++) {
        const tRoadPath *p = RoadGetRoadPathByObjId(r.road, ids[i]);
        // Collects the junction paths that begin at the west arm. All densities are set to 0 in
        // the same loop, so that a density which the test road may bring along cannot influence
        // the choices below.
        if (std::hypot(p->posStart[0] + 10, p->posStart[1] + 1.75) < 1e-6) atWest.push_back(ids[i]);
        roadPathPrivOf(r.road, ids[i])->trfDensity = 0;
    }
    // The densities and the pick of the second entry need two paths that start at the same point.
    ASSERT_GE(atWest.size(), 2u);
    const double pt[3] = {-10, -1.75, tTestRoad::plane(-10, -1.75)};
    int chosen = -1, used = 0;
    // No traffic anywhere: the junction's first path.
    ASSERT_EQ(trafficObj_GetPathOnJunction(r.road, "T", logErr, pickSecond, &used, junc, pt, &chosen), 0);
    // Without traffic the densities cannot decide, so the start point plays no part either and the
    // first path of the junction's list is taken. The used flag stays 0 to show this.
    EXPECT_EQ(chosen, ids[0]);
    EXPECT_EQ(used, 0);
    roadPathPrivOf(r.road, atWest[0])->trfDensity = 0.25;
    roadPathPrivOf(r.road, atWest[1])->trfDensity = 0.75;
    // A farther path with traffic takes no part.
    for (int i = 0; i < n; i++)
        if (std::find(atWest.begin(), atWest.end(), ids[i]) == atWest.end()) roadPathPrivOf(r.road, ids[i])->trfDensity = 1;
    ASSERT_EQ(trafficObj_GetPathOnJunction(r.road, "T", logErr, pickSecond, &used, junc, pt, &chosen), 0);
    EXPECT_EQ(chosen, atWest[1]);
    EXPECT_EQ(used, 1);
    // The distribution has just the two west paths with traffic: 0.25, then 0.25 + 0.75 = 1.0. If
    // a path elsewhere on the junction with density 1 took part, there would be more entries and
    // other sums.
    ASSERT_EQ(Cdf.size(), 2u);
    EXPECT_DOUBLE_EQ(Cdf[0], 0.25);
    EXPECT_DOUBLE_EQ(Cdf[1], 1.0);
    ASSERT_EQ(trafficObj_GetPathOnJunction(r.road, "T", logErr, nullptr, nullptr, junc, pt, &chosen), 0);
    // Without a pick function the first west path is taken, although the second has three times
    // its density. The choice is then the same on every run.
    EXPECT_EQ(chosen, atWest[0]);
    // The id of a route is neither a junction nor a road side, so no paths belong to it and the
    // call fails.
    EXPECT_EQ(trafficObj_GetPathOnJunction(r.road, "T", logErr, nullptr, nullptr, route, pt, &chosen), -1);
    EXPECT_TRUE(has(Errs, "T: No paths found on junction or road side to create a path list as routing\n")) << all(Errs);
    free(ids);
}

// ---- start kinds, values and orientations ----

// A route along the right lane of a 120 m link with lanes of 3.5 m on the left and 3.5 m and
// 3 m on the right: "s L/R<n>" starts at the centre of that lane, measured from the route's lane.
TEST_F(TrfStartTest, LaneWordsOnARouteStart)
{
    tTestRoad r;
    const int link = r.straight(0, 0, 0, 0, 120, {3.5}, {3.5, 3.0});
    const int route = r.route(link, 1);
    ASSERT_GE(route, 0);
    ASSERT_EQ(r.finish(), 0);
    // The lane words need an evaluation of the road that is set to the route. The handle is lent
    // to each record through EvalHdl and deleted once, at the end of the test.
    tRoadEvalHdl eh = RoadNewRoadEval(r.road, 0, ROAD_EVAL_LANES, "T");
    ASSERT_EQ(RoadEvalSetRouteByObjId(eh, route, 1), 0);
    // Lanes count from 0 outwards on each side, and t is measured from the route's lane R0, whose
    // centre is at -1.75 from the reference line. R1 has its centre at -(3.5 + 1.5) = -5, so t =
    // -5 + 1.75 = -3.25. L0 is at +1.75, so t = 3.5. A lane that is missing or misspelt leaves t
    // at 0 with a message, but the start is still accepted.
    struct Case {
        const char *startPos;
        double t;
        bool laneMsg;
    } cases[] = {
        {"20 R0", 0, false},    {"20 R1", -3.25, false}, {"20 L0", 3.5, false},
        {"20 L2", 0, true},     {"20 0.5", 0.5, false},  {"20", 0, false},
        {"20 R", 0, true},      {"20 R1x", 0, true}, // before, lane R1
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.startPos);
        Errs.clear();
        tInfo *inf = infoOf({{"Traffic.0.StartPos.Type", "Route"}, {"Traffic.0.StartPos.ObjId", std::to_string(route)},
                             {"Traffic.0.StartPos", c.startPos}});
        tStartPosTrfObj rec{};
        rec.EvalHdl = eh;
        tOrientationDesc o;
        tPositionDesc desc;
        // The orientation is stored apart from the position and reached through this pointer, so
        // it has to be set before each call.
        desc.Orient = &o;
        ASSERT_EQ(StartPos_GetPosition_Params(inf, r.road, &rec, logErr, logWarn, logInfo, &desc, "Traffic object 0",
                                              "Traffic.0.", nullptr, nullptr, 0, 0), 0) << all(Errs);
        EXPECT_EQ(desc.Kind, PosKind_Route);
        EXPECT_EQ(rec.StartKind, PosKind_Route);
        EXPECT_EQ(desc.ObjId, route);
        EXPECT_DOUBLE_EQ(desc.s, 20);
        EXPECT_NEAR(desc.t, c.t, 1e-9);
        EXPECT_EQ(has(Errs, "Traffic object 0: Start lane information could not be used '"), c.laneMsg) << all(Errs);
        InfoDelete(inf);
    }
    // A start given on the reference line moves onto it: t + 1.75 from the route's lane.
    tInfo *inf = infoOf({{"Traffic.0.StartPos.Type", "Route"}, {"Traffic.0.StartPos.ObjId", std::to_string(route)},
                         {"Traffic.0.StartPos", "20 0"}, {"Traffic.0.Routing.UseReferenceLine", "1"}});
    tStartPosTrfObj rec{};
    tOrientationDesc o;
    tPositionDesc desc;
    desc.Orient = &o;
    ASSERT_EQ(StartPos_GetPosition_Params(inf, r.road, &rec, logErr, logWarn, logInfo, &desc, "Traffic object 0",
                                          "Traffic.0.", nullptr, nullptr, 0, 0), 0) << all(Errs);
    // The route's lane centre is 1.75 m right of the reference line, so t = 0 on the reference
    // line becomes 0 + 1.75 when measured from the lane.
    EXPECT_NEAR(desc.t, 1.75, 1e-9);
    // The text is matched as the code writes it, with the offset printed to one decimal, so 1.75
    // appears as 1.8.
    EXPECT_TRUE(has(Infos, "route position t offset was upated to 1.8m")) << all(Infos);
    // On a route that is none, the reference line cannot be evaluated.
    InfoSetStr(inf, "Traffic.0.StartPos.ObjId", std::to_string(link).c_str());
    EXPECT_EQ(StartPos_GetPosition_Params(inf, r.road, &rec, logErr, logWarn, logInfo, &desc, "Traffic object 0",
                                          "Traffic.0.", nullptr, nullptr, 0, 0), -1);
    // The object id still names the link at this point, but the error looked for is that of the
    // position text, which must be reported with its key and value.
    InfoSetStr(inf, "Traffic.0.StartPos", "up");
    EXPECT_EQ(StartPos_GetPosition_Params(inf, r.road, &rec, logErr, logWarn, logInfo, &desc, "Traffic object 0",
                                          "Traffic.0.", nullptr, nullptr, 0, 0), -1);
    EXPECT_TRUE(has(Errs, "Traffic object 0: Wrong initial position 'up', key 'Traffic.0.StartPos', file ''\n"));
    InfoDelete(inf);
    RoadDeleteRoadEval(eh);
}

// The number fields of a start as the parameter readers read a value: an object id written with
// an exponent is the whole number it is, and a field with a tail is refused naming its key
// instead of being read as its leading digits.
TEST_F(TrfStartTest, StartFieldsReadAsTheParameterReadersReadThem)
{
    tTestRoad r;
    const int link = r.straight(0, 0, 0, 0, 120, {3.5}, {3.5, 3.0});
    const int route = r.route(link, 1);
    ASSERT_GE(route, 0);
    ASSERT_EQ(r.finish(), 0);
    const std::string id = std::to_string(route);
    // The digits go behind the decimal point and the exponent is their number, so the value is
    // whole again for an id of any length: 12 becomes "0.12e2".
    const std::string idExp = "0." + id + "e" + std::to_string(id.size()); // "0.7e1" for 7
    struct Case {
        const char *what;
        KV kv;
        int rv;
        const char *key; // of the refusal, or NULL
    } cases[] = {
        // before, read as 0
        {"object id with an exponent", {{"StartPos.ObjId", idExp}}, 0, nullptr},
        // before, each of these was read as its leading digits
        {"object id with a tail", {{"StartPos.ObjId", id + "abc"}}, -1, "StartPos.ObjId"},
        {"t with a tail", {{"StartPos", "20 0.5m"}}, -1, "StartPos"},
        {"s with a tail", {{"StartPos", "20m"}}, -1, "StartPos"},
        {"yaw with a tail", {{"StartPos.Orientation", "0 0 90deg"}}, -1, "StartPos.Orientation"},
        {"reference line switch with a tail", {{"Routing.UseReferenceLine", "1x"}}, -1, "Routing.UseReferenceLine"},
        {"lane step with a tail",
         {{"StartPos.Type", "RelativeLane"}, {"StartPos.Reference", "Lead"}, {"StartPos.DeltaLane", "1x"}},
         -1, "StartPos.DeltaLane"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Errs.clear();
        // These keys alone describe a valid start on the route. A row's own keys are appended with
        // the object's prefix and replace those of the same name, so a refusal can come from the
        // row's field alone.
        KV kv = {{"Traffic.0.StartPos.Type", "Route"}, {"Traffic.0.StartPos.ObjId", id},
                 {"Traffic.0.StartPos", "20 0"}};
        for (const auto &[k, v] : c.kv) kv.push_back({"Traffic.0." + k, v});
        tInfo *inf = infoOf(kv);
        tStartPosTrfObj rec{};
        tOrientationDesc o;
        tPositionDesc desc;
        desc.Orient = &o;
        // The parameter layer counts its own errors over the whole process, so the test takes the
        // count before the call and compares the difference, not the absolute value.
        const int errors = GetInfoErrorCount();
        EXPECT_EQ(StartPos_GetPosition_Params(inf, r.road, &rec, logErr, logWarn, logInfo, &desc, "Traffic object 0",
                                              "Traffic.0.", nullptr, nullptr, 0, 0),
                  c.rv)
            << all(Errs);
        if (c.rv == 0) {
            EXPECT_EQ(desc.ObjId, route);
            EXPECT_DOUBLE_EQ(desc.s, 20);
        } else if (std::strcmp(c.key, "StartPos.ObjId") == 0) {
            EXPECT_EQ(GetInfoErrorCount(), errors + 1); // refused by the parameter layer
        } else {
            // The other fields are read by the start-position code itself, so their refusals
            // arrive at the test's error function and must name the full key.
            EXPECT_TRUE(has(Errs, std::string(", key 'Traffic.0.") + c.key + "', file ''")) << all(Errs);
        }
        InfoDelete(inf);
    }
}

// Kinds, values and orientations of the other start types, with their messages.
TEST_F(TrfStartTest, KindsValuesAndOrientations)
{
    tTestRoad r;
    const int link = r.straight(0, 0, 0, 0, 100, {3.5}, {3.5});
    ASSERT_EQ(r.finish(), 0);
    // The orientation types are numbered 0 for relative to the road or axes, 1 for relative to the
    // reference and 2 for absolute. Where absolute is given on a link, roll and pitch are dropped,
    // so "1 2 3" leaves a yaw of 3 degrees. A value is expected in the field its kind uses, and
    // msg may be an error or a warning.
    struct Case {
        const char *what;
        KV kv;
        int isEgo, rv, kind, oType, yawOnly;
        double v[3], rpy[3];
        const char *ref, *msg;
    } cases[] = {
        {"global", {{"StartPos.Type", "Global"}, {"StartPos", "1 2 3"}, {"StartPos.Orientation", "10 20 30"}},
         0, 0, PosKind_Global, 0, 0, {1, 2, 3}, {10, 20, 30}, nullptr, nullptr},
        {"relative to the ego", {{"StartPos.Type", "RelativeGlobal"}, {"StartPos", "5 0 0"}, {"StartPos.Reference", "Ego"},
                                 {"StartPos.Orientation.Type", "Absolute"}, {"StartPos.Orientation", "0 0 90"}},
         0, 0, PosKind_RelativeGlobal, 2, 0, {5, 0, 0}, {0, 0, 90}, "Ego", nullptr},
        {"RelativeRef on a link is Relative", {{"StartPos.Type", "Link"}, {"StartPos.ObjId", "LINK"}, {"StartPos", "30 -1"},
                                                {"StartPos.Orientation.Type", "RelativeRef"}, {"StartPos.Orientation", "1 2 3"}},
         0, 0, PosKind_Link, 0, 0, {30, -1, 0}, {1, 2, 3}, nullptr, nullptr},
        {"absolute on a link is the yaw alone", {{"StartPos.Type", "Link"}, {"StartPos.ObjId", "LINK"}, {"StartPos", "30 -1"},
                                                  {"StartPos.Orientation.Type", "Absolute"}, {"StartPos.Orientation", "1 2 3"}},
         0, 0, PosKind_Link, 2, 1, {30, -1, 0}, {0, 0, 3}, nullptr, nullptr},
        {"relative lane", {{"StartPos.Type", "RelativeLane"}, {"StartPos", "-8 0"}, {"StartPos.Reference", "Lead"},
                           {"StartPos.DeltaLane", "1"}, {"StartPos.UseRefLineDir", "1"},
                           {"StartPos.Orientation.Type", "RelativeRef"}},
         0, 0, PosKind_RelativeLane, 1, 1, {-8, 0, 0}, {0, 0, 0}, "Lead", nullptr},
        {"bad orientation", {{"StartPos.Type", "Global"}, {"StartPos.Orientation", "1 2"}},
         0, -1, PosKind_Global, 0, 0, {0, 0, 0}, {0, 0, 0}, nullptr, "T: Wrong Orientation parameter"},
        {"unknown orientation type", {{"StartPos.Type", "Global"}, {"StartPos.Orientation.Type", "Sideways"}},
         0, 0, PosKind_Global, 0, 0, {0, 0, 0}, {0, 0, 0}, nullptr, "T: Unknown orientation type"},
        {"no type: the preset kind", {{"StartPos.ObjId", "LINK"}}, 0, 0, PosKind_Link, 0, 0, {0, 0, 0}, {0, 0, 0},
         nullptr, "T: No parameter found for start position type"},
        {"ego without type: Route", {{"StartPos.ObjId", "7"}, {"StartPos", "12 1"}, {"StartPos.Orientation", "45"}},
         1, 0, PosKind_Route, 0, 1, {12, 1, 0}, {0, 0, 45}, nullptr, nullptr},
        {"ego, unknown type", {{"StartPos.Type", "Orbit"}}, 1, -1, PosKind_Link, 0, 0, {0, 0, 0}, {0, 0, 0},
         nullptr, "T: Unknown start position type.\n"},
        {"ego on a link without id", {{"StartPos.Type", "Link"}, {"StartPos", "5 0"}}, 1, 0, PosKind_Link, 0, 1,
         {5, 0, 0}, {0, 0, 0}, nullptr, "T: No parameter found for ObjId, selected link 0 with ObjId LINK"},
        {"ego on a lane without id", {{"StartPos.Type", "Lane"}}, 1, -1, PosKind_Lane, 0, 0, {0, 0, 0}, {0, 0, 0},
         nullptr, "T: No parameter found for ObjId (type 'Lane')."},
    };
    const std::string linkId = std::to_string(link);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Errs.clear(), Warns.clear();
        KV kv;
        // The link's id is not known before the road is built, so a table value that is exactly
        // "LINK" is replaced by it here. Messages that contain the word get the same treatment
        // further down.
        for (auto [k, v] : c.kv) kv.push_back({"P." + k, v == "LINK" ? linkId : v});
        tInfo *inf = infoOf(kv);
        tOrientationDesc o{};
        tPositionDesc desc;
        // A traffic object without a type keeps this kind and gets a message. The ego without a
        // type becomes a route start instead, so the preset must differ from Route for the test to
        // see the difference.
        desc.Kind = PosKind_Link; // the caller's preset
        desc.Orient = &o;
        const char *ref = nullptr;
        double *slot = nullptr;
        EXPECT_EQ(StartPos_GetPosition_Params(inf, r.road, nullptr, logErr, logWarn, logInfo, &desc, "T", "P.", &ref,
                                              &slot, c.isEgo, 0), c.rv) << all(Errs);
        if (c.msg) {
            std::string m = c.msg;
            if (size_t p = m.find("LINK"); p != std::string::npos) m.replace(p, 4, linkId);
            EXPECT_TRUE(has(Errs, m) || has(Warns, m)) << all(Errs) << all(Warns);
        }
        // A refused start is checked by its return value and message alone. The kind and values in
        // such a row are not compared, since the description may be filled in part.
        if (c.rv != 0) {
            InfoDelete(inf);
            continue;
        }
        EXPECT_EQ(desc.Kind, c.kind);
        EXPECT_EQ(o.Type, c.oType);
        EXPECT_EQ(o.YawOnly, c.yawOnly);
        EXPECT_NEAR(o.Roll, c.rpy[0] * Deg, 1e-12);
        EXPECT_NEAR(o.Pitch, c.rpy[1] * Deg, 1e-12);
        EXPECT_NEAR(o.Yaw, c.rpy[2] * Deg, 1e-12);
        // The numbers of "StartPos" land in different fields by kind: s and t on a road, Pos for a
        // global start and Delta for one relative to a reference.
        const bool road = c.kind == PosKind_Link || c.kind == PosKind_Route;
        const double got[3] = {road ? desc.s : c.kind == PosKind_Global ? desc.Pos[0] : desc.Delta[0],
                               road ? desc.t : c.kind == PosKind_Global ? desc.Pos[1] : desc.Delta[1],
                               road ? 0 : c.kind == PosKind_Global ? desc.Pos[2] : desc.Delta[2]};
        for (int i = 0; i < 3; i++) EXPECT_NEAR(got[i], c.v[i], 1e-12);
        if (road) {
            // The ego row without a type gives the id 7, which no road object of the test needs to
            // have. The other road rows use the real link, found through "LINK" or by falling back
            // to the link when no id is given.
            EXPECT_EQ(desc.ObjId, c.isEgo && c.kv[0].first == "StartPos.ObjId" ? 7 : link);
        }
        EXPECT_EQ(ref ? std::string(ref) : "", c.ref ? c.ref : "");
        // Where a reference is named, the caller gets its name and a pointer to desc.Pos, the
        // place for the reference's position once it is known. Without a reference the pointer
        // stays null.
        EXPECT_EQ(slot, c.ref ? desc.Pos : nullptr);
        if (c.kind == PosKind_RelativeLane) {
            EXPECT_EQ(desc.LaneStep, 1);
            EXPECT_EQ(desc.UseRefLineDir, 1);
        }
        InfoDelete(inf);
    }
}

// A custom path start is for pedestrians only.
TEST_F(TrfStartTest, CustomPathStartsArePedestriansOnly)
{
    tTestRoad r;
    r.straight(0, 0, 0, 0, 100, {3.5}, {3.5});
    tRoadCustomPath cp{};
    const int id = RoadAddCustomPath(r.road, &cp);
    ASSERT_GE(id, 0);
    tInfo *inf = infoOf({{"P.StartPos.Type", "Path"}, {"P.StartPos.ObjId", std::to_string(id)}, {"P.StartPos", "3"}});
    tOrientationDesc o{};
    tPositionDesc desc;
    desc.Orient = &o;
    tStartPosTrfObj rec{};
    // The last argument tells whether the object is a pedestrian. The two calls differ in nothing
    // else, so the refusal comes from that flag and not from the path or the position.
    EXPECT_EQ(StartPos_GetPosition_Params(inf, r.road, &rec, logErr, logWarn, logInfo, &desc, "T", "P.", nullptr,
                                          nullptr, 0, 0), -1);
    EXPECT_TRUE(has(Errs, "T: Start positions on custom paths and routes with custom paths are only available for traffic pedestrians.\n"));
    ASSERT_EQ(StartPos_GetPosition_Params(inf, r.road, &rec, logErr, logWarn, logInfo, &desc, "T", "P.", nullptr,
                                          nullptr, 0, 1), 0) << all(Errs);
    // The type word "Path" is resolved by what the id names: a custom path gives the curve kind.
    EXPECT_EQ(desc.Kind, PosKind_PathCurve);
    EXPECT_DOUBLE_EQ(desc.s, 3);
    InfoDelete(inf);
}

// ---- the reference entity ----

TEST_F(TrfStartTest, AnglesOfARotationMatrix)
{
    // The angles are turned into a matrix and back. This gives the same numbers just while pitch
    // stays inside a quarter turn either way and roll and yaw inside a half turn. The yaws 0.9 Pi
    // and -2.5 lie beyond a quarter turn, so the signs of both sine and cosine must be used.
    const double cases[][3] = {{0.1, -0.2, 0.3}, {0, 0, Pi * 0.9}, {-0.5, 0.4, -2.5}};
    for (const auto &a : cases) {
        double m[9], rpy[3];
        Position_RotMatZYX(a[0], a[1], a[2], m);
        startPos_RotMat2Angles(m, rpy);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(rpy[i], a[i], 1e-12);
    }
}

// A traffic object "Lead" at (10, 5, 0.3) heading north (yaw 90 deg), 4 m long with its
// centre of mass 2 m ahead and its rear axle 0.7 m ahead of its frame origin; the ego at
// (100, 0, 0) heading east with its centre of mass at (1.5, 0, 0.5) and its rear axle 1.5 m
// behind that.
class TrfRefTest : public TrfStartTest {
  public:
    // The members are public because the tables below change them from lambdas through a
    // TrfRefTest reference, which protected access would not allow from a derived test class.
    tStartPosTrfObj recs[2]{};
    tStartPosVhclRes ego{};
    tStartPosTrailerRes trailer{};
    tStartPosVhclGeom egoGeom{};
    tStartPosTrailerGeom trGeom{};
    // Besides the start of a test, this is called again between rows to undo their changes. It
    // sets back the motion kind, the routing kind and the path count, the fields that rows alter.
    // A row that changes another field needs it set here too.
    void SetUp() override
    {
        TrfStartTest::SetUp();
        tStartPosTrfObj &l = recs[0];
        snprintf(l.Name, sizeof l.Name, "Lead");
        l.Fr1Pos[0] = 10, l.Fr1Pos[1] = 5, l.Fr1Pos[2] = 0.3;
        Position_RotMatZYX(0, 0, Pi / 2, l.GlobRotMat);
        l.Movable = 1, l.MotionKind = TrfMK_4Wheel;
        l.Fr12CoM = 2, l.CoM2RearAxle = 1.3, l.Height = 1.2, l.ZOffset = 0.2;
        // Route 77 and path 88 are different numbers, as are the ego's 5 and 6, so a check shows
        // which of the two ids was taken as the target.
        l.Routing.Kind = 0, l.Routing.RouteObjId = 77, l.Routing.nPaths = 1, l.Routing.PathObjId[0] = 88;
        snprintf(recs[1].Name, sizeof recs[1].Name, "Gone");
        recs[1].Failed = 1;
        ego.Pos[0] = 100;
        Position_RotMatZYX(0, 0, 0, ego.RotMat);
        ego.Routing.RouteObjId = 5, ego.Routing.nPaths = 1, ego.Routing.PathObjId[0] = 6;
        // The offset of the rear axle is counted from the centre of mass, negative to the rear:
        // 1.5 - 1.5 = 0 puts the axle over the ego's frame origin.
        egoGeom.CoM[0] = 1.5, egoGeom.CoM[2] = 0.5, egoGeom.RearAxleOffset = -1.5;
    }
    // Resolves a reference against the two records, the ego and the trailer. The kind must be in
    // the description before the call, as it decides which target id is taken. The two zeros in
    // the call say that neither the ego nor the trailer has failed to start.
    int resolve(const char *name, int kind, int refPnt, tStartPosRefFrame *f, tPositionDesc *desc)
    {
        desc->Kind = kind;
        return trafficObj_GetReferenceEntity_Params(name, "T", logErr, f, desc, recs, 2, &ego, &trailer, 0, 0, refPnt,
                                                    &egoGeom, &trGeom);
    }
};

TEST_F(TrfRefTest, ReferencePointsResolvedToTheHandPosition)
{
    // The target is the reference's route for a relative route, its current path for a relative
    // path and -1 for a relative object. "Lead" heads north, so a distance ahead adds to y: its
    // centre of mass is at 5 + 2 = 7 and its rear axle at 5 + 0.7 = 5.7. The ego heads east, so
    // its centre of mass is at x = 100 + 1.5.
    struct Case {
        const char *name;
        int kind, refPnt;
        double pos[3], yaw;
        int target;
    } cases[] = {
        {"Lead", PosKind_RelativeRoute, StartPosRef_Fr1, {10, 5, 0.3}, Pi / 2, 77},
        {"Lead", PosKind_RelativeRoute, StartPosRef_CoM, {10, 7, 0.3}, Pi / 2, 77},
        // The rear axle: 2 - 1.3 = 0.7 m ahead, on the road (0.6 + 0.2 m below the frame).
        {"Lead", PosKind_RelativePath, StartPosRef_RearAxle, {10, 5.7, -0.5}, Pi / 2, 88},
        {"Ego", PosKind_RelativePath, StartPosRef_CoM, {101.5, 0, 0.5}, 0, 6},
        {"Ego", PosKind_RelativeRoute, StartPosRef_RearAxle, {100, 0, 0}, 0, 5},
        // RelativeObject keeps the object's origin and carries the offset.
        {"Lead", PosKind_RelativeObject, StartPosRef_CoM, {10, 5, 0.3}, Pi / 2, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " kind " + std::to_string(c.kind) + " point " + std::to_string(c.refPnt));
        tStartPosRefFrame f{};
        tPositionDesc desc;
        ASSERT_EQ(resolve(c.name, c.kind, c.refPnt, &f, &desc), 0) << all(Errs);
        // The result is given twice, in the frame and in the description, and both must agree.
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(f.Pos[i], c.pos[i], 1e-12);
            EXPECT_NEAR(desc.Pos[i], c.pos[i], 1e-12);
        }
        EXPECT_NEAR(f.Rot[2], c.yaw, 1e-12);
        EXPECT_NEAR(desc.RefRot[2], c.yaw, 1e-12);
        EXPECT_EQ(desc.TargetObjId, c.target);
    }
    tStartPosRefFrame f{};
    tPositionDesc desc;
    ASSERT_EQ(resolve("Lead", PosKind_RelativeObject, StartPosRef_CoM, &f, &desc), 0);
    // The centre of mass lies 2 m ahead of the frame origin. For this kind the distance is kept as
    // an offset and the position stays at the origin, so that the point is not shifted twice.
    EXPECT_DOUBLE_EQ(desc.Offset[0], 2);
    // A relative lane start takes the reference's route and path list.
    ASSERT_EQ(resolve("Lead", PosKind_RelativeLane, StartPosRef_Fr1, &f, &desc), 0);
    // The target of a relative lane may lie on either, so both the route and the path list are
    // handed over.
    EXPECT_EQ(desc.RefRouteObjId, 77);
    EXPECT_EQ(desc.nRefPaths, 1);
    EXPECT_EQ(desc.RefPathObjId[0], 88);
}

TEST_F(TrfRefTest, ReferencesRefused)
{
    // A row may bring a function that changes the reference just before it is resolved; null means
    // that the name or the kind alone causes the refusal. The ball stays marked as movable, so its
    // rear axle is refused because of its motion kind.
    struct Case {
        const char *what, *name;
        int kind, refPnt;
        const char *msg; // nullptr: refused without a message
        void (*prep)(TrfRefTest &);
    } cases[] = {
        {"no name", nullptr, PosKind_RelativeRoute, 0, "T: Missing reference entity information for relative position", nullptr},
        {"unknown name", "Nobody", PosKind_RelativeRoute, 0, "T: Invalid reference entity for relative position", nullptr},
        {"no trailer", "Trailer", PosKind_RelativeRoute, 0, "T: Invalid reference entity for relative position", nullptr},
        {"failed earlier", "Gone", PosKind_RelativeRoute, 0, nullptr, nullptr},
        {"rear axle of a ball", "Lead", PosKind_RelativeRoute, StartPosRef_RearAxle,
         "T: Reference point type RearAxle for traffic objects only available for movable objects",
         [](TrfRefTest &t) { t.recs[0].MotionKind = TrfMK_Ball; }},
        {"route of a path list", "Lead", PosKind_RelativeRoute, 0,
         "T: Reference entity for relative route position has dynamic path as routing, combination not allowed",
         [](TrfRefTest &t) { t.recs[0].Routing.Kind = 2; }},
        {"path of nothing", "Lead", PosKind_RelativePath, 0,
         "T: Reference entity for relative path position: path object Id could not be determined",
         [](TrfRefTest &t) { t.recs[0].Routing.nPaths = 0; }},
        {"custom path list", "Lead", PosKind_RelativeLink, 0,
         "T: Reference entity for relative position has a custom path as routing, combination not allowed",
         [](TrfRefTest &t) { t.recs[0].Routing.Kind = 3; }},
        {"pathway route", "Lead", PosKind_RelativeLink, 0,
         "T: Reference entity for relative position has a route with pathway as routing, combination not allowed",
         [](TrfRefTest &t) { t.recs[0].Routing.Kind = 1; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Restores the entities after the row before and clears the messages, so each row starts
        // from the valid "Lead" and sees just its own error.
        SetUp();
        if (c.prep) c.prep(*this);
        tStartPosRefFrame f{};
        tPositionDesc desc;
        EXPECT_EQ(resolve(c.name, c.kind, c.refPnt, &f, &desc), -1);
        if (c.msg) {
            EXPECT_TRUE(has(Errs, c.msg)) << all(Errs);
        } else {
            // An object that failed earlier is refused quietly, so a row without a message demands
            // an empty error list.
            EXPECT_TRUE(Errs.empty()) << all(Errs);
        }
    }
    // The ego's failed start refuses the ego and its trailer without a message.
    SetUp();
    // The trailer must be present here. Without it the name would be refused as invalid, with a
    // message, as in the "no trailer" row, and the failure flag would not be tested.
    trGeom.Present = 1;
    tStartPosRefFrame f{};
    tPositionDesc desc;
    desc.Kind = PosKind_RelativeGlobal;
    // The flags before the reference point mark a failed start, first the ego's, then the
    // trailer's. Each call sets just the one that belongs to the entity it names.
    EXPECT_EQ(trafficObj_GetReferenceEntity_Params("Trailer", "T", logErr, &f, &desc, recs, 2, &ego, &trailer, 0, 1,
                                                   0, &egoGeom, &trGeom), -1);
    EXPECT_EQ(trafficObj_GetReferenceEntity_Params("Ego", "T", logErr, &f, &desc, recs, 2, &ego, &trailer, 1, 0, 0,
                                                   &egoGeom, &trGeom), -1);
    EXPECT_TRUE(Errs.empty()) << all(Errs);
}

} // namespace

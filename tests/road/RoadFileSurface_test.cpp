// Surfaces in road files: materials of links, lanes and the road (named values kept), the
// visualisation settings of the road and of a link in both forms, OpenCRG surfaces of a link,
// and mesh bumps with the legacy ones that become OpenCRG surfaces. Each is read from keys whose
// values are worked out by hand, written and read back to the same objects and the same bytes;
// each entry the reader refuses is warned about by its key and leaves the rest of the road.
#include "road/core/RoadMaterial.h"
#include "road/core/RoadVis.h"
#include "road/file/RoadFile.h"
#include "road/file/RoadFile_Internal.h"
#include "road/file/RoadSCEMaterial.h"
#include "road/network/RoadJunctionLink.h"
#include "road/objects/RoadBump.h"
#include "road/objects/RoadOpenCRG.h"
#include "road/objects/RoadSensorObject.h"
#include "road/objects/RoadTrack.h"
#include "tests/road/RoadFileText.h"
#include "tests/road/RoadJunctionFixture.h"
#include "tests/road/RoadOpenCRGFixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Base of the tests here. Its own road, made by build(), serves as the source of a text; the tests
// add keys to that text and read it into a second road, which each test deletes itself. What the
// reader does is therefore checked on the second road, while the fixture's road stays as built
// unless a test works on it directly.
class RoadFileSurfaceTest : public RoadOpenCRGTestT<RoadJuncTest> {
  protected:
    // Object id of the link that build() adds. Reading keeps the ids of the text, so lk also names
    // this link in a road read from fileWith().
    int lk = -1;
    // Path of the grid file, known only after build(). fileWith() and readMesh() put it in for
    // "@".
    std::string crgName;

    // A straight link of 200 m along x, one lane each way, and a small grid file.
    void build()
    {
        lk = link(0, 0, 200, 0);
        // A failed assertion leaves only build(), not the test that called it, so the tests call
        // build() inside ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(update(), 0) << lastMsg();
        std::vector<std::vector<double>> r;
        // Five records of three heights, one for each lateral position -1, 0 and 1. Record 2, for
        // example, holds 0.2, 0.21 and 0.22. No two heights of a record are equal.
        for (int i = 0; i < 5; i++) r.push_back({0.1 * i, 0.1 * i + 0.01, 0.1 * i + 0.02});
        crgName = write("grid.crg", crg("reference_line_increment = 2\n",
                                        "#:LRFI\n" + lsAt({-1, 0, 1}), textRecords(r)));
    }
    // The link's file with the keys added ("@" in a value stands for the grid file's path).
    std::string fileWith(const std::vector<std::string> &keys)
    {
        // The keys go after everything the writer put out. They can speak of "Link.0" because
        // build() makes exactly one link.
        std::string text = writeText(road);
        for (std::string k : keys) {
            // Runs until no "@" is left, so a key text made of several lines, such as the good
            // surface of the OpenCRG test, gets the path wherever it needs it.
            for (size_t at; (at = k.find('@')) != std::string::npos;) k.replace(at, 1, crgName);
            text += k + "\n";
        }
        return text;
    }
    // named: in named-value mode, in which the names of values travel with them (otherwise the
    // parameter file puts in the values).
    static tRoadInst *read(const std::string &text, bool named = false)
    {
        // EXPECT and not ASSERT, because a function that returns a value cannot use ASSERT. The
        // road is handed back even when rc is not 0, and the messages collected in it go into the
        // failure text.
        int rc = 0;
        tRoadInst *r = readText(text, &rc, named);
        EXPECT_EQ(rc, 0) << allMessages(r);
        return r;
    }
    // The id the text gives under the key's ID, -1 when none.
    static int idOf(const std::string &text, const std::string &key)
    {
        // The first match counts, and unlike in valueOf() it need not begin a line. atoi stops at
        // the line end, so the rest of the text does no harm.
        const std::string k = key + ".ID = ";
        const size_t at = text.find(k);
        return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + k.size());
    }
    // The value of the key's line in the text, "" when missing.
    static std::string valueOf(const std::string &text, const std::string &key)
    {
        // The line break in front keeps "Zozur" from matching inside "Link.0.Zozur", and the " = "
        // behind keeps it from matching "Zozur.RoadTexture". A key on the very first line is not
        // found for the same reason. A key with an empty value gives "" just like a missing one.
        const std::string k = "\n" + key + " = ";
        const size_t at = text.find(k);
        if (at == std::string::npos) return "";
        const size_t from = at + k.size();
        // The search stops at '\r' too, since the writer ends its lines with "\r\n". On a last
        // line without a line end the count becomes huge, and substr cuts it at the end of the
        // text.
        return text.substr(from, text.find_first_of("\r\n", from) - from);
    }
    static int countType(tRoadInst *r, int type)
    {
        int n = 0;
        // objects() gives pairs of id and type. The comparison adds 1 for a match and 0 otherwise.
        for (const auto &o : objects(r)) n += o.second == type;
        return n;
    }
    // The warnings and errors of the road, one a line (the surfaces' files report their reading
    // as infos).
    static std::string complaints(tRoadInst *r)
    {
        std::string s;
        // Every type but info counts, so a test that expects "" here fails on a mere warning as
        // well.
        for (int i = 0; i < r->nMsg; i++)
            if (r->Msg[i].Type != ROAD_MSG_INFO) s += std::string(r->Msg[i].Text) + "\n";
        return s;
    }
    // Written, read and written again: the second text, which must be the first; the road read
    // in *back (deleted by the caller).
    static void roundTrip(tRoadInst *r, tRoadInst **back, std::string *first, bool named = false)
    {
        int rc = 0;
        // Has to come before the first write, because that text is the one the second is compared
        // with.
        if (!RoadIsValid(r)) RoadBuilderFinish(r);
        *first = writeText(r, &rc);
        ASSERT_EQ(rc, 0) << allMessages(r);
        *back = readText(*first, &rc, named);
        // The assertions return from here at once, with *back possibly not set. Callers start it
        // as nullptr and wrap the call in ASSERT_NO_FATAL_FAILURE, so they do not go on with a
        // road that was not read.
        ASSERT_EQ(rc, 0) << allMessages(*back);
        EXPECT_EQ(complaints(*back), "");
        // Comparing with the first text and not with the input is deliberate in effect: the input
        // may lack keys or tokens that the writer always fills in, such as the 24th OpenCRG
        // parameter.
        EXPECT_EQ(writeText(*back, &rc), *first);
    }
    static bool said(tRoadInst *r, const std::string &text)
    {
        // Looks through all messages, infos included, and is content with a part of one. Expected
        // texts can so leave out a path that differs between runs.
        return allMessages(r).find(text) != std::string::npos;
    }
};

// The expected values in the order of the key's twelve tokens. "a.png 1 0 2 0 1 0 3 4 0.5 0 30"
// means flips 1 0, modes 2 0, aligns 1 0, sizes 3 4, offsets 0.5 0 and rotation 30, so an
// initialiser can be compared with the key token by token.
struct tMat {
    std::string name;
    int flipU, flipV, uMode, vMode, uAlign, vAlign;
    float uSize, vSize, uOffset, vOffset, rotation;
};
// The road's own material has no object to ask, so the special id ROAD_OBJID_DEFAULT_MATERIAL
// selects the terrain getter. Any other id is asked for its material in slot 0.
void expectMaterial(tRoadInst *r, int id, const tMat &want, const char *what)
{
    tRoadMaterial m{};
    const int rc = id == ROAD_OBJID_DEFAULT_MATERIAL ? RoadTerrainGetMaterial(r, &m)
                                                      : RoadObjectGetMaterial(r, id, 0, &m);
    ASSERT_EQ(rc, 0) << what;
    EXPECT_STREQ(m.name, want.name.c_str()) << what;
    EXPECT_EQ(m.flipU, want.flipU) << what;
    EXPECT_EQ(m.flipV, want.flipV) << what;
    EXPECT_EQ(m.uMode, want.uMode) << what;
    EXPECT_EQ(m.vMode, want.vMode) << what;
    EXPECT_EQ(m.uAlign, want.uAlign) << what;
    EXPECT_EQ(m.vAlign, want.vAlign) << what;
    EXPECT_FLOAT_EQ(m.uSize, want.uSize) << what;
    EXPECT_FLOAT_EQ(m.vSize, want.vSize) << what;
    EXPECT_FLOAT_EQ(m.uOffset, want.uOffset) << what;
    EXPECT_FLOAT_EQ(m.vOffset, want.vOffset) << what;
    EXPECT_FLOAT_EQ(m.rotation, want.rotation) << what;
    // The getter hands out a name that the caller has to free.
    free(m.name);
}

// ---- materials ----

TEST_F(RoadFileSurfaceTest, MaterialsOfLinkLaneAndRoadReadWriteAndReadBackWithTheirNames)
{
    ASSERT_NO_FATAL_FAILURE(build());
    // The link names two of its values, the texture and the v size. The lane's texture has commas
    // and still counts as one token, since blanks part the tokens. In the road's entry the outer
    // quotes hold the whole value and the escaped inner ones keep "grass field.jpg" together in
    // spite of its blank.
    const std::string text = fileWith({
        "Link.0.Material.0 = $tex=asphalt.png 1 0 1 2 0 1 2.5 $vs=3 0.25 0.5 90",
        "Link.0.LaneSection.0.LaneL.0.Material.0 = 0.5,0.25,1 0 1 0 0 2 0 1 1 0 0 0",
        // A value that begins with a double quote is one quoted text of the parameter file.
        "Terrain.Material.0 = \"\\\"grass field.jpg\\\" 0 0 1 1 0 0 10 10 0 0 45\"",
    });
    // Named mode is needed here: without it "$tex=asphalt.png" would be reduced to its value and
    // the names checked below would be gone.
    tRoadInst *r = read(text, true);
    EXPECT_EQ(allMessages(r), "");
    // The ids are taken from the text and used on the road read from it, which also checks that
    // reading gives the objects the ids of the file.
    const int link = idOf(text, "Link.0"), lane = idOf(text, "Link.0.LaneSection.0.LaneL.0");
    ASSERT_GE(link, 0);
    ASSERT_GE(lane, 0);
    expectMaterial(r, link, {"asphalt.png", 1, 0, 1, 2, 0, 1, 2.5f, 3, 0.25f, 0.5f, 90}, "link");
    expectMaterial(r, lane, {"0.5,0.25,1", 0, 1, 0, 0, 2, 0, 1, 1, 0, 0, 0}, "lane");
    expectMaterial(r, ROAD_OBJID_DEFAULT_MATERIAL,
                   {"grass field.jpg", 0, 0, 1, 1, 0, 0, 10, 10, 0, 0, 45}, "road");
    // The names come back with their values.
    char *rec[ROAD_SCE_MAT_SLOTS] = {};
    // The record's slots follow the key's tokens: 0 is the texture, 7 the u size, 8 the v size.
    // The strings belong to the caller until RoadObjectFreeMaterialSCE releases them.
    ASSERT_EQ(RoadObjectGetMaterialSCE(r, link, 0, rec), 0);
    EXPECT_STREQ(rec[0], "$tex=asphalt.png");
    EXPECT_STREQ(rec[8], "$vs=3");
    // A value without a name comes back as plain number text, next to the named ones.
    EXPECT_STREQ(rec[7], "2.5");
    RoadObjectFreeMaterialSCE(rec);

    tRoadInst *back = nullptr;
    std::string A;
    ASSERT_NO_FATAL_FAILURE(roundTrip(r, &back, &A, true));
    // The writer puts a named text in brackets, "$(tex=asphalt.png)", but leaves a named number as
    // "$vs=3". Both forms must be understood by the reader, or the second text of the round trip
    // would differ.
    EXPECT_EQ(valueOf(A, "Link.0.Material.0"),
              "$(tex=asphalt.png) 1 0 1 2 0 1 2.5 $vs=3 0.25 0.5 90");
    EXPECT_EQ(valueOf(A, "Link.0.LaneSection.0.LaneL.0.Material.0"),
              "0.5,0.25,1 0 1 0 0 2 0 1 1 0 0 0");
    expectMaterial(back, ROAD_OBJID_DEFAULT_MATERIAL,
                   {"grass field.jpg", 0, 0, 1, 1, 0, 0, 10, 10, 0, 0, 45}, "road read back");
    expectMaterial(back, link, {"asphalt.png", 1, 0, 1, 2, 0, 1, 2.5f, 3, 0.25f, 0.5f, 90}, "R3");
    RoadDelete(back);
    RoadDelete(r);
}

TEST_F(RoadFileSurfaceTest, AMaterialThatCannotBeReadIsReportedByItsKeyAndNotSet)
{
    ASSERT_NO_FATAL_FAILURE(build());
    // A material takes exactly twelve tokens and accepts no dash as a placeholder. In the second
    // case the count is right and only the fifth token is a dash, so the refusal there cannot come
    // from counting.
    const struct {
        const char *Value;
        const char *What;
    } Cases[] = {
        {"a.png 0 0 0 0 0 0 1 1 0 0", "11 tokens"},
        {"a.png 0 0 0 - 0 0 1 1 0 0 0", "a lone dash"},
        {"", "no tokens"},
        {"\"\" 0 0 0 0 0 0 1 1 0 0 0", "an empty texture"},
    };
    for (const auto &c : Cases) {
        // The lane's entry is a good one that follows the refused entry of the link. It shows that
        // the reader goes on after a refusal.
        tRoadInst *r = read(fileWith({std::string("Link.0.Material.0 = ") + c.Value,
                                      "Link.0.LaneSection.0.LaneL.0.Material.0 = ok.png 0 0 0 0 0 0 1 1 0 0 0"}));
        EXPECT_TRUE(said(r, "Reading 'Link.0.Material.0' - invalid parameters ignored"))
            << c.What << "\n" << allMessages(r);
        // Zeroed, so that the name is null unless the getter sets it. Freeing null does nothing,
        // which lets the refused case share the cleanup.
        tRoadMaterial m{};
        EXPECT_NE(RoadObjectGetMaterial(r, lk, 0, &m), 0) << c.What;
        free(m.name);
        // The next entry is read all the same.
        const int lane = idOf(writeText(r), "Link.0.LaneSection.0.LaneL.0");
        // m is filled anew here. Its earlier name was freed just above and must not be used again.
        ASSERT_EQ(RoadObjectGetMaterial(r, lane, 0, &m), 0) << c.What;
        EXPECT_STREQ(m.name, "ok.png");
        free(m.name);
        RoadDelete(r);
    }
    // A value with no number where one belongs leaves that field 0 and sets the rest.
    tRoadInst *r = read(fileWith({"Link.0.Material.0 = a.png 1 1 1 1 1 1 abc 2 3 4 5"}));
    // "abc" is the eighth token, the u size. The different numbers behind it, 2 3 4 5, show that
    // the later fields did not move up by one place.
    expectMaterial(r, lk, {"a.png", 1, 1, 1, 1, 1, 1, 0, 2, 3, 4, 5}, "u size not a number");
    RoadDelete(r);
    // One too large for any road is an error naming the key, and its field stays 0.
    r = read(fileWith({"Link.0.Material.0 = a.png 1 1 1 1 1 1 1 inf 3 4 5"}));
    expectMaterial(r, lk, {"a.png", 1, 1, 1, 1, 1, 1, 1, 0, 3, 4, 5}, "v size infinite");
    // Unlike "abc", an infinite number is reported, although the material is set in both cases.
    // The message has to name the key, since the value alone would not lead a user to the line.
    EXPECT_TRUE(said(r, "Value 'inf' is not a finite number of at most 1e9 in size, key "
                        "'Link.0.Material.0'"))
        << allMessages(r);
    RoadDelete(r);
}

// ---- visualisation settings ----

struct tVis {
    // Sampling, roadside width and roadside slope, in the order of the older form's seven numbers.
    // "0.5 2 0.03 4 5 6 7" gives s = {0.5, 2, 0.03}, w = {4, 5} and sl = {6, 7}.
    double s[3], w[2], sl[2];
};
// The owner is -1 for the road's own settings or the id of a link.
void expectVis(tRoadInst *r, int owner, const tVis &want, const char *what)
{
    tRoadVisSettings v{};
    ASSERT_EQ(RoadGetVisualization(r, owner, &v), 0) << what;
    for (int i = 0; i < 3; i++) EXPECT_DOUBLE_EQ(v.Sampling[i], want.s[i]) << what << " " << i;
    for (int i = 0; i < 2; i++) {
        EXPECT_DOUBLE_EQ(v.RoadsideWidth[i], want.w[i]) << what << " " << i;
        EXPECT_DOUBLE_EQ(v.RoadsideSlope[i], want.sl[i]) << what << " " << i;
    }
    // Releases the texts the getter put into v, which this check of the numbers does not look at.
    RoadFreeVisualization(&v);
}

TEST_F(RoadFileSurfaceTest, VisualisationSettingsOfBothFormsAndSpellings)
{
    ASSERT_NO_FATAL_FAILURE(build());
    // The expected values rest on the defaults 0.2 1 0.01 for sampling, 1.5 1.5 for width and 1 1
    // for slope. "- 4", for example, leaves the first number at 0.2, sets the second to 4 and
    // leaves the third at 0.01. A default is put in for each number by itself, so one bad token
    // does not cost the others on its line.
    const struct {
        std::vector<std::string> Keys;
        tVis Want;
        const char *What;
    } Cases[] = {
        {{"Zozur = 0.5 1"}, {{0.5, 1, 0.01}, {1.5, 1.5}, {1, 1}}, "older form, two numbers"},
        {{"Movie = 0.5 2 0.03 4 5 6 7"}, {{0.5, 2, 0.03}, {4, 5}, {6, 7}}, "older form as Movie"},
        {{"Visualisation.SamplingParams = 0.3 2 0.02", "Visualisation.RoadsideWidth = 3",
          "Zozur = 9 9 9 9 9 9 9"},
         {{0.3, 2, 0.02}, {3, 1.5}, {1, 1}},
         "current form with an s, which the older form does not override"},
        {{"Visualization.SamplingParams = - 4", "Visualization.RoadsideSlope = 2 -"},
         {{0.2, 4, 0.01}, {1.5, 1.5}, {2, 1}},
         "dashes and missing tokens take the defaults"},
        {{"Zozur = nan 1e300 0.05"}, {{0.2, 1, 0.05}, {1.5, 1.5}, {1, 1}},
         "numbers no road can hold keep the defaults"},
    };
    for (const auto &c : Cases) {
        tRoadInst *r = read(fileWith(c.Keys));
        expectVis(r, -1, c.Want, c.What);
        // The road keeps the square of the third sampling number beside the number. With 0.03 it
        // must be 0.0009; a stale square would go unnoticed in the other checks because they read
        // only Sampling.
        EXPECT_DOUBLE_EQ(r->Vis->Sampling3Sq, c.Want.s[2] * c.Want.s[2]) << c.What;
        tRoadRoundTrip rt;
        ASSERT_NO_FATAL_FAILURE(rt.Run(r));
        EXPECT_EQ(rt.A, rt.B) << c.What;
        // The numbers are compared again on the road read back, since equal texts alone would not
        // show a number that both writes had wrong.
        expectVis(rt.R3, -1, c.Want, c.What);
        RoadDelete(r);
    }
}

TEST_F(RoadFileSurfaceTest, RoadWideTexturesNodesAndOptionsWriteInBothFormsAndReadBack)
{
    ASSERT_NO_FATAL_FAILURE(build());
    // One entry of each kind. The ground texture needs the doubled quotes because of its blank.
    // The custom nodes are a text block: the key ends in a colon and each line below it begins
    // with a tab, so the entries of this list belong together and must stay in this order.
    tRoadInst *r = read(fileWith({
        "Visualization.SamplingParams = 0.25 1 0.01",
        "Visualization.RoadTexture = $rt=road.png",
        "Visualization.GroundTexture = \"\\\"green ground.png\\\"\"",
        "Visualization.TerrainFName = terrain.trn",
        "Visualization.QORMovie.BgGeoFName = city.obj",
        "Visualization.QORMovie.BgGeoOptions = -scale 2 -shift 1",
        "Visualization.Lumivista.RenderMask = 255",
        "Visualization.Lumivista.CustomNodes:",
        "\tNodeA",
        "\t$n2=NodeB",
        "\tNodeC",
    }), true);
    EXPECT_EQ(allMessages(r), "");
    tRoadVisSettings v{};
    ASSERT_EQ(RoadGetVisualization(r, -1, &v), 0);
    EXPECT_STREQ(v.RoadTexture, "road.png");
    EXPECT_STREQ(v.GroundTexture, "green ground.png");
    EXPECT_STREQ(v.TerrainFName, "terrain.trn");
    EXPECT_STREQ(v.BgGeoFName, "city.obj");
    EXPECT_STREQ(v.BgGeoOptions, "-scale 2 -shift 1"); // whole, not its first token
    EXPECT_EQ(v.RenderMask, 255);
    // Must hold before the loop below, which reads through the pointer.
    ASSERT_NE(v.CustomNodes, nullptr);
    std::vector<std::string> nodes;
    // The list has no count; a null pointer ends it.
    for (char **n = v.CustomNodes; *n; n++) nodes.push_back(*n);
    EXPECT_EQ(nodes, (std::vector<std::string>{"NodeA", "NodeB", "NodeC"}));
    RoadFreeVisualization(&v);

    tRoadInst *back = nullptr;
    std::string A;
    ASSERT_NO_FATAL_FAILURE(roundTrip(r, &back, &A, true));
    // The older keys beside the current ones, with the same values.
    EXPECT_EQ(valueOf(A, "Zozur.RoadTexture"), "$(rt=road.png)");
    EXPECT_EQ(valueOf(A, "Visualization.RoadTexture"), "$(rt=road.png)");
    // The ground texture's older key has another word in it, Zozur.TerrainTexture. Comparing the
    // two lines with each other avoids spelling out how the quoted name is escaped.
    EXPECT_EQ(valueOf(A, "Zozur.TerrainTexture"), valueOf(A, "Visualization.GroundTexture"));
    // Only the sampling was given, yet the older form writes all seven numbers, so the defaults
    // for width and slope appear here.
    EXPECT_EQ(valueOf(A, "Zozur"), "0.25 1 0.01 1.5 1.5 1 1");
    EXPECT_EQ(valueOf(A, "Visualization.QORMovie.BgGeoOptions"), "-scale 2 -shift 1");
    EXPECT_EQ(valueOf(A, "Visualization.Lumivista.RenderMask"), "255");
    // A named node gets the same brackets as a named texture, and the plain ones around it stay as
    // they were. The line ends are part of the expected text.
    EXPECT_NE(A.find("Visualization.Lumivista.CustomNodes:\r\n\tNodeA\r\n\t$(n2=NodeB)\r\n\tNodeC"),
              std::string::npos)
        << A;
    tRoadVisSettings w{};
    ASSERT_EQ(RoadGetVisualization(back, -1, &w), 0);
    EXPECT_STREQ(w.BgGeoOptions, "-scale 2 -shift 1");
    EXPECT_STREQ(w.GroundTexture, "green ground.png");
    ASSERT_NE(w.CustomNodes, nullptr);
    // The plain getter gives the value only. The name "n2" travels beside it and shows up just in
    // the written text.
    EXPECT_STREQ(w.CustomNodes[1], "NodeB");
    RoadFreeVisualization(&w);
    RoadDelete(back);
    RoadDelete(r);
}

TEST_F(RoadFileSurfaceTest, ALinkKeepsItsOwnNumbersButNoTexture)
{
    ASSERT_NO_FATAL_FAILURE(build());
    // The link has both forms at once, and road and link differ in each number the link sets. It
    // can so be told from the result which entry a number came from.
    tRoadInst *r = read(fileWith({
        "Visualization.SamplingParams = 0.3 1 0.01",
        "Visualization.RoadTexture = road.png",
        "Link.0.Zozur = 0.5 1 0.02 2 2 3 3",
        "Link.0.Zozur.RoadTexture = own.png",
        "Link.0.Visualization.SamplingParams = 0.4 - 0.05",
    }));
    const int link = idOf(writeText(r), "Link.0");
    // The current form replaces the older one; its missing keys take the road's values.
    expectVis(r, link, {{0.4, 1, 0.05}, {1.5, 1.5}, {1, 1}}, "link");
    // Zeroed, so a texture the getter does not set reads as null below.
    tRoadVisSettings v{};
    ASSERT_EQ(RoadGetVisualization(r, link, &v), 0);
    // Neither the link's "own.png" nor the road's "road.png" may show up here.
    EXPECT_EQ(v.RoadTexture, nullptr);
    RoadFreeVisualization(&v);
    expectVis(r, -1, {{0.3, 1, 0.01}, {1.5, 1.5}, {1, 1}}, "road");

    tRoadRoundTrip rt;
    ASSERT_NO_FATAL_FAILURE(rt.Run(r));
    EXPECT_EQ(rt.A, rt.B);
    // Worked out from "0.4 - 0.05": the dash takes the road's 1, and width and slope come from the
    // road as 1.5 1.5 and 1 1. Nothing is left of the older entry's 2 2 3 3. After writing, the
    // inherited numbers stand in the file as the link's own.
    EXPECT_EQ(valueOf(rt.A, "Link.0.Zozur"), "0.4 1 0.05 1.5 1.5 1 1");
    EXPECT_EQ(valueOf(rt.A, "Link.0.Visualization.SamplingParams"), "0.4 1 0.05");
    // "" means that the key was not written at all.
    EXPECT_EQ(valueOf(rt.A, "Link.0.Zozur.RoadTexture"), "");
    expectVis(rt.R3, link, {{0.4, 1, 0.05}, {1.5, 1.5}, {1, 1}}, "link read back");
    // A link without settings of its own writes none.
    EXPECT_EQ(valueOf(writeText(road), "Link.0.Zozur"), "");
    RoadDelete(r);
}

// ---- OpenCRG surfaces ----

// d1 i1 d2 i2 d3 d4 d5 d6 data cl i4 cs i3 d7 f1 f2 f3 angle d8 d9 d10 d11 hrv [d12]
constexpr const char *CRG23 = "10 0 0.5 100 0 0 -1 -1 3 0 1 0 1 0.25 2 1 1 0 0 0 0 0 0";

TEST_F(RoadFileSurfaceTest, OpenCRGSurfacesOfALinkReadWriteAndReadBack)
{
    ASSERT_NO_FATAL_FAILURE(build());
    // Surface 0 asks for id 900, below the MaxUsedObjId given with it. Surface 1 has no ID key and
    // gets one while reading, so the test has to find it by its type. The first has 23 parameters,
    // the second all 24, of which one is named.
    const std::string text = fileWith({
        "MaxUsedObjId = 1000",
        "Link.0.OpenCRG.0.ID = 900",
        "Link.0.OpenCRG.0.File = @",
        std::string("Link.0.OpenCRG.0.Param = ") + CRG23,
        "Link.0.OpenCRG.1.File = @",
        "Link.0.OpenCRG.1.Param = 50 0 0 100 0 0 -1 -1 3 0 1 0 0 $z=0.5 1 1 1 0 1 2 3 4 1 7",
        "Link.0.OpenCRG.1.Tag = second",
        // Surface 2 is missing: the list ends before 3.
        "Link.0.OpenCRG.3.File = @",
        std::string("Link.0.OpenCRG.3.Param = ") + CRG23,
    });
    tRoadInst *r = read(text, true);
    EXPECT_EQ(complaints(r), "");
    // Two and not three: reading stops at the gap at index 2, without a complaint, so the complete
    // surface 3 is left out.
    EXPECT_EQ(countType(r, ROAD_OT_OPENCRG), 2);
    tRoadOpenCRG c{};
    ASSERT_EQ(RoadGetOpenCRG(r, 900, &c), 0);
    // The name is the path itself, with nothing of "@" left. It is a string of the caller's and is
    // freed before c is filled again.
    EXPECT_EQ(c.FName, crgName);
    EXPECT_DOUBLE_EQ(c.s, 10);
    EXPECT_DOUBLE_EQ(c.t, 0.5);
    EXPECT_EQ(c.tRef, 100);
    EXPECT_EQ(c.dataMode, 3);
    EXPECT_EQ(c.auxInt1, 1);
    EXPECT_EQ(c.interpMode, 1);
    // Tokens 14 and 15 of the parameters, 0.25 and 2, are the height's offset and scale.
    EXPECT_DOUBLE_EQ(c.zOffset, 0.25);
    EXPECT_DOUBLE_EQ(c.zScale, 2);
    EXPECT_DOUBLE_EQ(c.sRangeStart, -1);
    EXPECT_DOUBLE_EQ(c.auxValue, 0); // 23 tokens: the last one 0
    free(c.FName);
    int second = -1;
    // Takes the one surface that is not 900. The count of 2 checked above makes the choice unique.
    for (const auto &o : objects(r))
        if (o.second == ROAD_OT_OPENCRG && o.first != 900) second = o.first;
    ASSERT_EQ(RoadGetOpenCRG(r, second, &c), 0);
    EXPECT_DOUBLE_EQ(c.s, 50);
    EXPECT_DOUBLE_EQ(c.zOffset, 0.5);
    // The four numbers after the angle, 1 2 3 4, go to start, end, right and left in this order.
    // Different values would reveal a swapped pair.
    EXPECT_DOUBLE_EQ(c.extStart, 1);
    EXPECT_DOUBLE_EQ(c.extEnd, 2);
    EXPECT_DOUBLE_EQ(c.marginRight, 3);
    EXPECT_DOUBLE_EQ(c.marginLeft, 4);
    EXPECT_EQ(c.auxInt2, 1);
    // The 24th token, which the first surface left out.
    EXPECT_DOUBLE_EQ(c.auxValue, 7);
    free(c.FName);

    tRoadInst *back = nullptr;
    std::string A;
    ASSERT_NO_FATAL_FAILURE(roundTrip(r, &back, &A, true));
    EXPECT_EQ(idOf(A, "Link.0.OpenCRG.0"), 900);
    // The writer puts out all 24 parameters, so the 23 that were read come back with " 0" at the
    // end. Reading this longer line gives the same surface, and the second text equals the first.
    EXPECT_EQ(valueOf(A, "Link.0.OpenCRG.0.Param"), std::string(CRG23) + " 0");
    EXPECT_EQ(valueOf(A, "Link.0.OpenCRG.1.Param"),
              "50 0 0 100 0 0 -1 -1 3 0 1 0 0 $z=0.5 1 1 1 0 1 2 3 4 1 7");
    EXPECT_EQ(valueOf(A, "Link.0.OpenCRG.1.Tag"), "second");
    EXPECT_EQ(countType(back, ROAD_OT_OPENCRG), 2);
    ASSERT_EQ(RoadGetOpenCRG(back, 900, &c), 0);
    EXPECT_DOUBLE_EQ(c.zScale, 2);
    free(c.FName);
    RoadDelete(back);
    RoadDelete(r);
}

TEST_F(RoadFileSurfaceTest, AnOpenCRGSurfaceThatCannotBeAddedIsReportedByItsKey)
{
    ASSERT_NO_FATAL_FAILURE(build());
    // Surface 1 follows the bad surface 0 in every case. A refused surface does not end the list,
    // only an index without any keys does.
    const std::string good = std::string("Link.0.OpenCRG.1.File = @\nLink.0.OpenCRG.1.Param = ") + CRG23;
    // Each case stops at another step: no File key, no Param key, 22 tokens instead of 23, a dash
    // as the 13th token, a file that does not exist, and 5 as the data mode. The first four fail
    // on the keys alone. The last two have well-formed keys and fail only when the surface is
    // added, so their message names the File key.
    const struct {
        std::vector<std::string> Keys;
        const char *Said;
    } Cases[] = {
        {{std::string("Link.0.OpenCRG.0.Param = ") + CRG23},
         "Reading 'Link.0.OpenCRG.0.File' - missing file key"},
        {{"Link.0.OpenCRG.0.File = @", "Link.0.OpenCRG.0.ID = 5"},
         "Reading 'Link.0.OpenCRG.0.Param' - missing param key"},
        {{"Link.0.OpenCRG.0.File = @",
          "Link.0.OpenCRG.0.Param = 10 0 0.5 100 0 0 -1 -1 3 0 1 0 1 0.25 2 1 1 0 0 0 0 0"},
         "Reading 'Link.0.OpenCRG.0.Param' - invalid parameters: ignored"},
        {{"Link.0.OpenCRG.0.File = @",
          "Link.0.OpenCRG.0.Param = 10 0 0.5 100 0 0 -1 -1 3 0 1 0 - 0.25 2 1 1 0 0 0 0 0 0"},
         "Reading 'Link.0.OpenCRG.0.Param' - invalid parameters: ignored"},
        {{"Link.0.OpenCRG.0.File = no-such-file.crg", std::string("Link.0.OpenCRG.0.Param = ") + CRG23},
         "Adding OpenCRG 'no-such-file.crg' - failed (key 'Link.0.OpenCRG.0.File')"},
        {{"Link.0.OpenCRG.0.File = @",
          "Link.0.OpenCRG.0.Param = 10 0 0.5 100 0 0 -1 -1 5 0 1 0 1 0.25 2 1 1 0 0 0 0 0 0"},
         "failed (key 'Link.0.OpenCRG.0.File')"},
    };
    for (const auto &c : Cases) {
        std::vector<std::string> keys = c.Keys;
        keys.push_back(good);
        tRoadInst *r = read(fileWith(keys));
        EXPECT_TRUE(said(r, c.Said)) << c.Said << "\n" << allMessages(r);
        // Only the good surface after it.
        EXPECT_EQ(countType(r, ROAD_OT_OPENCRG), 1) << c.Said;
        // The refusal costs the surface, not the link it belongs to.
        EXPECT_EQ(RoadGetLinkCount(r), 1);
        RoadDelete(r);
    }
    // Below anything but a link the surface has no place.
    tRoadInst *r = read(fileWith({"Link.0.LaneSection.0.OpenCRG.0.File = @",
                                  std::string("Link.0.LaneSection.0.OpenCRG.0.Param = ") + CRG23}));
    // The message names the surface's key without ".File" or ".Param", because the whole entry is
    // turned down for its place and not for one of its values.
    EXPECT_TRUE(said(r, "Road file key 'Link.0.LaneSection.0.OpenCRG.0' ignored - OpenCRG surfaces "
                        "belong to links"))
        << allMessages(r);
    EXPECT_EQ(countType(r, ROAD_OT_OPENCRG), 0);
    RoadDelete(r);
}

TEST_F(RoadFileSurfaceTest, AnAreaJunctionTakesItsHeightMapFromItsOpenCRGSurface)
{
    ASSERT_NO_FATAL_FAILURE(build());
    // The junction lies at x = 300 between two links. The first runs towards it, from 210 to 290,
    // and is connected by its end, 1; the second runs away, from 310 to 400, and is connected by
    // its start, 0.
    const int j = junction(RJT_Extended, 300, 0);
    const int a = arm(j), b = arm(j);
    connect(a, link(210, 0, 290, 0), 1);
    connect(b, link(310, 0, 400, 0), 0);
    ASSERT_EQ(update(), 0) << lastMsg();
    // A surface laid as a rectangle, replacing the junction's height by the grid.
    const std::string param = "0 0 0 100 0 0 -1 -1 0 2 1 0 1 0 1 1 1 0 0 0 0 0 0";
    // Both variants ask for the height map "CRG"; only the surface's keys come and go. The
    // difference between the two results is therefore due to the surface alone.
    auto file = [&](bool withSurface) {
        std::string text = fileWith(
            withSurface ? std::vector<std::string>{"Junction.0.OpenCRG.File = @",
                                                   "Junction.0.OpenCRG.Param = " + param}
                        : std::vector<std::string>{});
        // The writer puts "Simple" for the junction as built. The text replaced is 26 characters
        // long, 20 up to the value and 6 for "Simple", so the number must change along with the
        // search text.
        const size_t at = text.find("Junction.0.HMType = Simple");
        EXPECT_NE(at, std::string::npos) << text;
        if (at != std::string::npos) text.replace(at, 26, "Junction.0.HMType = CRG");
        return text;
    };
    tRoadInst *r = read(file(true));
    EXPECT_EQ(complaints(r), "");
    // The id comes from a text of the fixture's road and also holds for the roads read from it.
    const int jr = idOf(writeText(road), "Junction.0");
    const int crg = RoadJunctionGetOpenCRGObjId(r, jr);
    ASSERT_GE(crg, 0) << allMessages(r);
    EXPECT_EQ(roadJunctionOf(r, jr)->hmType, ROAD_HM_CRG);
    tRoadInst *back = nullptr;
    std::string A;
    ASSERT_NO_FATAL_FAILURE(roundTrip(r, &back, &A));
    EXPECT_EQ(valueOf(A, "Junction.0.HMType"), "CRG");
    // As with a link's surface, 23 parameters are written as 24.
    EXPECT_EQ(valueOf(A, "Junction.0.OpenCRG.Param"), param + " 0");
    EXPECT_GE(RoadJunctionGetOpenCRGObjId(back, jr), 0);
    RoadDelete(back);
    RoadDelete(r);
    // Without its surface the junction keeps a simple height map, with the warning.
    r = read(file(false));
    EXPECT_TRUE(said(r, "Reading junction 'Junction.0' - failed to add OpenCRG, simple heightmap is used"))
        << allMessages(r);
    EXPECT_EQ(roadJunctionOf(r, jr)->hmType, ROAD_HM_SIMPLE);
    // The junction itself must stay. Only its height map falls back.
    EXPECT_EQ(RoadGetJunctionCount(r), 1);
    RoadDelete(r);
}

// ---- mesh bumps ----

class RoadFileMeshTest : public RoadFileSurfaceTest {
  protected:
    // The parameter file of the latest readMesh() call, replaced by the next call and deleted in
    // TearDown().
    tInfo *inf = nullptr;
    void TearDown() override
    {
        // The test's own data goes first, then the base class takes down what it set up.
        if (inf) InfoDelete(inf);
        RoadFileSurfaceTest::TearDown();
    }
    // The mesh bump B = "M" from the keys, on the reference line rl of this road.
    int readMesh(const std::vector<std::string> &keys, int wanted, int rl)
    {
        // The text is made from nothing here, so it needs the header line that a written road file
        // already has.
        std::string text = "#INFOFILE1.1 (UTF-8) - Do not remove this line!\n";
        for (std::string k : keys) {
            for (size_t at; (at = k.find('@')) != std::string::npos;) k.replace(at, 1, crgName);
            text += k + "\n";
        }
        // Frees the file of the call before. A test may call readMesh() several times, as the
        // table of bad grids does.
        if (inf) InfoDelete(inf);
        inf = InfoNew();
        tInfoError *errors = nullptr;
        InfoReadMem(&errors, inf, text.c_str(), int(text.size()));
        tRoadFileRd rd{road, inf, "", 14, 0, nullptr, 0, 0, 0};
        // Calls the mesh reader directly, without reading a whole road file, so the bump lands on
        // the fixture's road. The result is the new object's id, or -1 when nothing was added.
        // wanted is the id asked for, -1 for none.
        return roadReadMeshBump(&rd, "M", wanted, rl);
    }
    // A bump is attached to the reference line of a link and not to the link, so lk cannot be
    // passed itself.
    int rlOf(int linkId) { return roadLinkGetRefLineId(roadLinkOf(road, linkId)); }
};

TEST_F(RoadFileMeshTest, AMeshWithoutItsGridOrWithGridsOfTheWrongSizeIsNotAdded)
{
    ASSERT_NO_FATAL_FAILURE(build());
    const int rl = rlOf(lk);
    // A complete grid for nU = 2 and nV = 3: DeltaU has nU + 1 = 3 values, DeltaV has nV + 1 = 4,
    // and Elevation has nV = 3 lines of nU = 2 values.
    const std::string grid[] = {"M.DeltaU = 0 1 1", "M.DeltaV = 0 1 1 1", "M.Elevation:",
                                "\t0 0", "\t0 0", "\t0 0"};
    // Puts the Param key in front of the grid lines. g is a list of lines, so a case can drop or
    // exchange one of them.
    auto with = [&](const std::string &param, std::vector<std::string> g) {
        std::vector<std::string> k = {"M.Param = " + param};
        k.insert(k.end(), g.begin(), g.end());
        return k;
    };
    const std::vector<std::string> full(std::begin(grid), std::end(grid));
    // The first cases spoil Param and keep the grid whole, the last ones keep Param and spoil one
    // grid key. With counts of 2147483647 even nU + 1 does not fit an int, so such counts have to
    // be turned down before any size is worked out from them.
    const struct {
        std::vector<std::string> Keys;
        const char *What;
    } Cases[] = {
        {{}, "no Param"},
        {with("10 0 0 100 0 1 0 2", full), "eight tokens"},
        {with("10 0 0 100 0 1 0 - 3", full), "a dash for nU"},
        {with("10 0 0 100 0 1 0 0 3", full), "nU 0"},
        {with("10 0 0 100 0 1 0 2 -3", full), "nV negative"},
        {with("10 0 0 100 0 1 0 2147483647 2147483647", full), "counts near INT_MAX"},
        {with("10 0 0 100 0 1 0 2 3", {"M.DeltaU = 0 1", grid[1], grid[2], grid[3], grid[4], grid[5]}),
         "DeltaU of 2 values for nU 2"},
        {with("10 0 0 100 0 1 0 2 3", {grid[0], grid[1], grid[2], grid[3], grid[4]}),
         "Elevation of 2 lines for nV 3"},
        {with("10 0 0 100 0 1 0 2 3", {grid[0], grid[2], grid[3], grid[4], grid[5]}), "no DeltaV"},
    };
    for (const auto &c : Cases) {
        EXPECT_EQ(readMesh(c.Keys, -1, rl), -1) << c.What;
        // 203 is the type number of the mesh bump. Besides the -1 nothing may be left behind in
        // the road, since all cases share it.
        EXPECT_EQ(countType(road, 203), 0) << c.What;
    }
}

// The grid keys as the writer put them below B, one text per line.
std::vector<std::string> lines(tInfo *inf, const std::string &key)
{
    std::vector<std::string> v;
    const char **t = nullptr;
    // A missing key leaves t null. The result is then an empty list, and the free below does
    // nothing.
    if (InfoGetTxt(&t, inf, key.c_str()) == 0 && t)
        for (const char **l = t; *l; l++) v.push_back(*l);
    // Only the array of pointers is freed. The texts were copied into v before.
    free(t);
    return v;
}

TEST_F(RoadFileMeshTest, AMeshBumpReadsItsGridWritesItAndReadsBackTheSame)
{
    // The mesh kind's layout comes with the bump kinds' layouts.
    if (!roadSCELayoutGet(203)) GTEST_SKIP() << "no layout of the mesh bump";
    ASSERT_NO_FATAL_FAILURE(build());
    const int rl = rlOf(lk);
    // s lonRef t latRef placement friction angle nU nV [scale uStretch vStretch interp]
    const int id = readMesh({"M.Param = 20 0 1.5 100 0 0.8 30 2 3", "M.DeltaU = 0 1 $du=2",
                             "M.DeltaV = 0 0.5 0.5 0.5", "M.Elevation:", "\t1 2", "\t3 $h=4",
                             "\t5 6", "M.Options = keep me"},
                            -1, rl);
    ASSERT_GE(id, 0) << lastMsg();
    // 17 slots whose order is not that of the Param key: the angle is the seventh token but slot
    // 4, and the friction is the sixth but slot 9.
    char *rec[17] = {};
    ASSERT_EQ(RoadGetObjectSCE(road, id, 203, rec, nullptr), 0);
    EXPECT_STREQ(rec[0], "20");
    EXPECT_STREQ(rec[1], "1.5");
    EXPECT_STREQ(rec[3], "100");
    EXPECT_STREQ(rec[4], "30");
    EXPECT_STREQ(rec[9], "0.8");
    EXPECT_STREQ(rec[5], "1"); // the scale absent: 0, which the bump takes as 1
    EXPECT_STREQ(rec[12], "2");
    EXPECT_STREQ(rec[13], "3");
    // Slots 14 and 16 are no texts. They hold pointers to arrays, a list of strings for DeltaU and
    // a list of rows for the elevation, and are declared as char pointers only to fit the record.
    // Hence the casts, and hence the record must be freed with its type number.
    char **du = reinterpret_cast<char **>(rec[14]);
    char ***z = reinterpret_cast<char ***>(rec[16]);
    ASSERT_NE(du, nullptr);
    ASSERT_NE(z, nullptr);
    EXPECT_STREQ(du[2], "$du=2");
    // Line k holds v index k: the record's rows run along u.
    EXPECT_STREQ(z[0][0], "1");
    EXPECT_STREQ(z[1][0], "2");
    EXPECT_STREQ(z[0][2], "5");
    EXPECT_STREQ(z[1][1], "$h=4");

    // Its visualisation flag keeps its name, although the mesh bump refuses the flag itself.
    EXPECT_EQ(RoadSetBumpHRVSCE(road, id, "$hrv=1"), -7);
    // Looks into the object itself, because the return value of -7 does not tell whether the name
    // was stored.
    const tRoadBumpObj *bump = roadBumpOf(roadGetObjEntry(road, id));
    ASSERT_NE(bump, nullptr);
    ASSERT_NE(bump->hrvName, nullptr);
    EXPECT_STREQ(bump->hrvName, "hrv");
    // A name with nothing behind the equals sign is no value. The call fails and also clears the
    // name kept from the call before.
    EXPECT_EQ(RoadSetBumpHRVSCE(road, id, "$novalue="), -1);
    EXPECT_EQ(bump->hrvName, nullptr);

    tInfo *out = InfoNew();
    tRoadFileWr wr{road, out, "", -1, 0, 0, 0};
    // Written below "N" while the bump was read from "M", so nothing found under "N" can come from
    // the input.
    roadWriteMeshBump(&wr, "N", id, rec);
    // Only the contents are freed. The array rec is filled again further down.
    RoadFreeObjectContentSCE(rec, 203);
    const char *v = nullptr;
    ASSERT_EQ(InfoGetStr(&v, out, "N.Param"), 0);
    // Nine parameters were read and thirteen are written. The added "1 1 1 0" stands for scale,
    // both stretches and interpolation.
    EXPECT_STREQ(v, "20 0 1.5 100 0 0.8 30 2 3 1 1 1 0");
    ASSERT_EQ(InfoGetStr(&v, out, "N.Options"), 0);
    EXPECT_STREQ(v, "keep me");
    EXPECT_EQ(lines(out, "N.DeltaU"), (std::vector<std::string>{"0 1 $du=2"}));
    EXPECT_EQ(lines(out, "N.DeltaV"), (std::vector<std::string>{"0 0.5 0.5 0.5"}));
    // The writer turns the rows back, so each line again holds one v index and the named height is
    // where it was.
    EXPECT_EQ(lines(out, "N.Elevation"), (std::vector<std::string>{"1 2", "3 $h=4", "5 6"}));

    // Read back from what was written: the same record, the same keys.
    int n = 0;
    char *text = InfoWriteMem(out, &n);
    // Copied with its length before the buffer is freed. The copy is what the second text is
    // compared with at the end.
    std::string written(text, size_t(n));
    free(text);
    InfoDelete(out);
    std::vector<std::string> keys;
    // Starts behind the first line, since readMesh() puts its own header in front.
    for (size_t at = written.find('\n') + 1; at < written.size();) {
        const size_t end = written.find('\n', at);
        std::string l = written.substr(at, end - at);
        if (!l.empty() && l.back() == '\r') l.pop_back();
        // Only lines that begin with "N." are renamed. The grid lines begin with a tab and pass
        // unchanged.
        if (l.rfind("N.", 0) == 0) l[0] = 'M';
        keys.push_back(l);
        at = end == std::string::npos ? written.size() : end + 1;
    }
    // Adds a second bump to the same line. The first one stays, so the record must be fetched with
    // the new id.
    const int again = readMesh(keys, -1, rl);
    ASSERT_GE(again, 0) << lastMsg();
    ASSERT_EQ(RoadGetObjectSCE(road, again, 203, rec, nullptr), 0);
    out = InfoNew();
    tRoadFileWr wr2{road, out, "", -1, 0, 0, 0};
    roadWriteMeshBump(&wr2, "N", again, rec);
    RoadFreeObjectContentSCE(rec, 203);
    text = InfoWriteMem(out, &n);
    // Compares whole texts, so an added key or another order of keys would show as well.
    EXPECT_EQ(std::string(text, size_t(n)), written);
    free(text);
    InfoDelete(out);
}

TEST_F(RoadFileMeshTest, ALegacyMeshBumpBecomesOpenCRGSurfacesOfItsLink)
{
    ASSERT_NO_FATAL_FAILURE(build());
    // s lonRef t latRef placement friction angle nU nV scale uStretch vStretch interp
    const int last = readMesh({"M.Param = 20 0 1.5 100 1 0.8 30 2 2 3 4 5 1", "M.File = @ ignored",
                               "M.FileAddParams = 1 1 0 0 0.5 0.75 1 1.25", "M.HRV = 1"},
                              -1, rlOf(lk));
    ASSERT_GE(last, 0) << lastMsg();
    std::vector<int> ids;
    for (const auto &o : objects(road))
        if (o.second == ROAD_OT_OPENCRG) ids.push_back(o.first);
    ASSERT_EQ(ids.size(), 2u);
    // The id returned is that of the second surface, not of a mesh bump. A caller that goes on
    // with it, as the material reader below does, is dealing with an OpenCRG surface.
    EXPECT_EQ(ids.back(), last);
    tRoadOpenCRG e{}, s{};
    ASSERT_EQ(RoadGetOpenCRG(road, ids[0], &e), 0);
    ASSERT_EQ(RoadGetOpenCRG(road, ids[1], &s), 0);
    // The elevation first: along the line only; then the surface across it.
    EXPECT_EQ(e.dataMode, ROCRGDM_Elevation);
    EXPECT_EQ(s.dataMode, ROCRGDM_AddRelToRoad);
    // What both surfaces take over from the one bump: file, start, the three scales 3 4 5 and the
    // friction. The File key read "@ ignored", so the name shows that only its first token counts.
    for (const tRoadOpenCRG *c : {&e, &s}) {
        EXPECT_EQ(std::string(c->FName), crgName);
        EXPECT_DOUBLE_EQ(c->s, 20);
        EXPECT_DOUBLE_EQ(c->zScale, 3);
        EXPECT_DOUBLE_EQ(c->uScale, 4);
        EXPECT_DOUBLE_EQ(c->vScale, 5);
        EXPECT_DOUBLE_EQ(c->auxValue, 0.8); // the friction
        EXPECT_EQ(c->auxInt1, 1);
        EXPECT_EQ(c->csMode, ROCRGCS_Local);
    }
    // The angle of 30 and the offset of 1.5 go to the second surface alone.
    EXPECT_DOUBLE_EQ(s.angle, 30);
    EXPECT_DOUBLE_EQ(e.angle, 0); // an elevation lies along the line: the surface check's
    EXPECT_DOUBLE_EQ(e.t, 0);
    EXPECT_EQ(e.clMode, ROCRGCL_Follow);
    EXPECT_EQ(e.auxInt2, 0);
    EXPECT_DOUBLE_EQ(s.t, 1.5);
    EXPECT_EQ(s.clMode, ROCRGCL_Rectangle);
    EXPECT_EQ(s.interpMode, 1);
    // The HRV key reaches only the surface across the line; the elevation keeps 0.
    EXPECT_EQ(s.auxInt2, 1);
    // The last four numbers of FileAddParams, 0.5 0.75 1 1.25, in the order start, end, right,
    // left.
    EXPECT_DOUBLE_EQ(s.extStart, 0.5);
    EXPECT_DOUBLE_EQ(s.extEnd, 0.75);
    EXPECT_DOUBLE_EQ(s.marginRight, 1);
    EXPECT_DOUBLE_EQ(s.marginLeft, 1.25);
    free(e.FName);
    free(s.FName);

    // A material for the converted bump is refused by its object.
    tInfo *m = InfoNew();
    InfoSetStr(m, "M.Material.0", "a.png 0 0 0 0 0 0 1 1 0 0 0");
    tRoadFileRd rd{road, m, "", 14, 0, nullptr, 0, 0, 0};
    // The object exists but was a bump in the file, so its Material key is still looked for. It
    // has to be refused with a message of its own.
    EXPECT_LT(roadReadObjectMaterial(&rd, last, "M", 0), 0);
    EXPECT_NE(lastMsg().find("Material of former CRG bump"), std::string::npos) << lastMsg();
    InfoDelete(m);
}

TEST_F(RoadFileMeshTest, ALegacyMeshBumpOnAJunctionLineIsNotConverted)
{
    ASSERT_NO_FATAL_FAILURE(build());
    const int j = junction(RJT_Simple, 300, 0);
    const int a = arm(j), b = arm(j);
    const int in = link(210, 0, 290, 0), out = link(310, 0, 400, 0);
    connect(a, in, 1);
    connect(b, out, 0);
    ASSERT_NO_FATAL_FAILURE(turns(j, {a, b}));
    // The reference line of the path through the junction, which exists only after turns() has
    // made the junction's links.
    const int jrl = RoadJunctionLinkGetRefLineObjId(road, juncLinks[0]);
    ASSERT_GE(jrl, 0);
    // Compared with the count afterwards, so the test does not depend on what the junction brought
    // along.
    const int before = countType(road, ROAD_OT_OPENCRG);
    EXPECT_EQ(readMesh({"M.Param = 20 0 1.5 100 1 0.8 30 2 2", "M.File = @",
                        "M.FileAddParams = 1 1"},
                       77, jrl),
              -1);
    // The refusal comes before anything is added. A conversion that stopped halfway would leave a
    // surface here.
    EXPECT_EQ(countType(road, ROAD_OT_OPENCRG), before);
    EXPECT_NE(lastMsg().find("CRG bump 77 on junction refline"), std::string::npos) << lastMsg();
    // A parent that is no reference line converts nothing, without a message.
    EXPECT_EQ(readMesh({"M.Param = 20 0 1.5 100 1 0.8 30 2 2", "M.File = @", "M.FileAddParams = 1 1"},
                       -1, lk),
              -1);
    // lk is a valid object but a link, so the type of the parent is what counts and not just that
    // it exists.
    EXPECT_EQ(countType(road, ROAD_OT_OPENCRG), before);
}

TEST_F(RoadFileMeshTest, AnOpenCRGBumpKeepsTheValuesOfItsMaterialWithoutTheirNames)
{
    // Its kind has a material but none in named-value form: the values are set all the same.
    ASSERT_NO_FATAL_FAILURE(build());
    // An OpenCRG bump, type ROAD_OT_BUMP_OPENCRG, is another kind of object than the OpenCRG
    // surfaces above.
    tRoadBump b{};
    b.OpenCRG = tRoadBumpOpenCRG{crgName.data(), 40, 0, RLR_Node0, ROAD_LATREF_REFLINE, 0, 3, 0,
                                 0, 4, 10, 0, 1, 0, 0, 0};
    const int bump = RoadAddBump(road, rlOf(lk), ROAD_OT_BUMP_OPENCRG, &b);
    ASSERT_GE(bump, 0) << lastMsg();
    tInfo *in = InfoNew();
    // The name "t" is there to get lost: the texture must arrive as "a.png".
    InfoSetStr(in, "M.Material.0", "$t=a.png 1 0 2 0 1 0 3 4 0.5 0 30");
    tRoadFileRd rd{road, in, "", 14, 0, nullptr, 0, 0, 0};
    EXPECT_EQ(roadReadObjectMaterial(&rd, bump, "M", 0), 0) << lastMsg();
    InfoDelete(in);
    expectMaterial(road, bump, {"a.png", 1, 0, 2, 0, 1, 0, 3, 4, 0.5f, 0, 30}, "bump");
    char *rec[ROAD_SCE_MAT_SLOTS] = {};
    // The getter for named values fails for this kind but still fills the record with defaults.
    // Slot 7 is therefore "1" and not the 3 that was set, and the record has to be freed all the
    // same.
    EXPECT_EQ(RoadObjectGetMaterialSCE(road, bump, 0, rec), -1); // the defaults
    EXPECT_EQ(rec[0], nullptr);
    EXPECT_STREQ(rec[7], "1");
    RoadObjectFreeMaterialSCE(rec);
    tInfo *out = InfoNew();
    tRoadFileWr wr{road, out, "", -1, 0, 0, 0};
    // The writer must not take the record above as it is, or the file would get the defaults. The
    // expected line holds the real values, sizes 3 4 and offset 0.5, and no name.
    roadWriteObjectMaterial(&wr, bump, "N", 0);
    const char *v = nullptr;
    ASSERT_EQ(InfoGetStr(&v, out, "N.Material.0"), 0);
    EXPECT_STREQ(v, "a.png 1 0 2 0 1 0 3 4 0.5 0 30");
    InfoDelete(out);
}

// ---- named values of materials, settings and the bump flag ----

TEST_F(RoadFileSurfaceTest, NamedValueMaterialsAndSettingsKeepTheirNames)
{
    ASSERT_NO_FATAL_FAILURE(build());
    // A link has one material: any slot number means it.
    char *mat[ROAD_SCE_MAT_SLOTS] = {};
    // Slot 7, the u size, is no number on purpose. It is stored as 0 and comes back as "0", while
    // the named values around it keep their names.
    const char *in[ROAD_SCE_MAT_SLOTS] = {"$t=a.png", "1", "0", "2", "1", "0", "2", "bad", "$v=4", "0", "0", "$r=15"};
    // Copies on the heap, because RoadObjectFreeMaterialSCE frees each string and must not be
    // given literals.
    for (int i = 0; i < ROAD_SCE_MAT_SLOTS; i++) mat[i] = strdup(in[i]);
    // Slot 3 is accepted here, and the material is then found in slot 0.
    EXPECT_EQ(RoadObjectSetMaterialSCE(road, lk, 3, mat), 0);
    expectMaterial(road, lk, {"a.png", 1, 0, 2, 1, 0, 2, 0, 4, 0, 0, 15}, "set");
    RoadObjectFreeMaterialSCE(mat);
    ASSERT_EQ(RoadObjectGetMaterialSCE(road, lk, 0, mat), 0);
    EXPECT_STREQ(mat[0], "$t=a.png");
    EXPECT_STREQ(mat[7], "0");
    EXPECT_STREQ(mat[8], "$v=4");
    EXPECT_STREQ(mat[11], "$r=15");
    // A kind without material: the defaults and -1.
    const int rl = roadLinkGetRefLineId(roadLinkOf(road, lk));
    EXPECT_EQ(RoadObjectGetMaterialSCE(road, rl, 0, mat), -1);
    // Even with -1 the record is filled: no texture, sizes "1" and the others "0". A caller that
    // ignores the result still gets usable values.
    EXPECT_EQ(mat[0], nullptr);
    EXPECT_STREQ(mat[7], "1");
    EXPECT_STREQ(mat[9], "0");
    EXPECT_STREQ(mat[1], "0");
    RoadObjectFreeMaterialSCE(mat);

    // A traffic barrier has two materials, 0 and 1: slot 1 is its second, slot 2 none.
    tRoadSensorObj so{};
    // Runs from s = 10 to s = 60, inside the 200 m of the link, at an offset of -4 from the
    // reference line.
    so.TrfBarrier.s0 = 10, so.TrfBarrier.s1 = 60, so.TrfBarrier.t = -4;
    so.TrfBarrier.postDist = 4, so.TrfBarrier.sensorValue = 1;
    so.TrfBarrier.latRef = ROAD_LATREF_REFLINE, so.TrfBarrier.kind = 1, so.TrfBarrier.postKind = 1;
    so.TrfBarrier.mode = LK_Offset;
    const int bar = RoadAddSensorObject(road, rl, ROAD_OT_TRFBARRIER, &so);
    ASSERT_GE(bar, 0) << lastMsg();
    const char *second[ROAD_SCE_MAT_SLOTS] = {"$c=1,0,0", "0", "0", "1", "1", "0", "0", "2", "2", "0", "0", "0"};
    for (int i = 0; i < ROAD_SCE_MAT_SLOTS; i++) mat[i] = strdup(second[i]);
    // For a barrier the slot number counts, unlike for the link above.
    EXPECT_EQ(RoadObjectSetMaterialSCE(road, bar, 1, mat), 0) << lastMsg();
    EXPECT_EQ(RoadObjectSetMaterialSCE(road, bar, 2, mat), -1);
    RoadObjectFreeMaterialSCE(mat);
    ASSERT_EQ(RoadObjectGetMaterialSCE(road, bar, 1, mat), 0);
    EXPECT_STREQ(mat[0], "$c=1,0,0");
    EXPECT_STREQ(mat[7], "2");
    RoadObjectGetMaterialSCE(road, bar, 0, mat); // the first is another one
    EXPECT_TRUE(!mat[0] || std::strcmp(mat[0], "$c=1,0,0") != 0) << mat[0];
    EXPECT_EQ(RoadObjectGetMaterialSCE(road, bar, 2, mat), -1);
    EXPECT_EQ(mat[0], nullptr);
    EXPECT_STREQ(mat[8], "1");
    RoadObjectFreeMaterialSCE(mat);

    // The settings asked for with a lane's id are the road's.
    char *vis[ROAD_SCE_VIS_SLOTS] = {};
    ASSERT_EQ(RoadGetVisualizationSCE(road, -1, vis), 0);
    // The strings in the record belong to the caller, so the old one is freed before a new one
    // takes its place. Slot 11 holds the options, slot 0 the first sampling number and slot 12 the
    // list of nodes.
    free(vis[11]);
    vis[11] = strdup("$o=-x 1");
    free(vis[0]);
    vis[0] = strdup("$s1=0.4");
    // Four places for three nodes. calloc leaves the last one null, which ends the list.
    auto **nodes = static_cast<char **>(calloc(4, sizeof(char *)));
    nodes[0] = strdup("A"), nodes[1] = strdup("$b=B"), nodes[2] = strdup("C");
    vis[12] = reinterpret_cast<char *>(nodes);
    ASSERT_EQ(RoadSetVisualizationSCE(road, -1, vis), 0);
    // Frees the list of nodes together with the texts, so nodes must not be used after this.
    RoadFreeVisualizationSCE(vis);
    EXPECT_STREQ(road->Vis->BgGeoOptions, "$o=-x 1"); // the options as they are
    // The named sampling number is split: the value goes into the settings and the name is kept
    // beside it. The options are not split, and "$o=" stays a part of them.
    EXPECT_DOUBLE_EQ(road->Vis->Sampling[0], 0.4);
    int lane = -1;
    // Ends with the last lane in the list. Which lane it is does not matter, since none has
    // settings of its own.
    for (const auto &o : objects(road))
        if (o.second == ROAD_OT_LANE) lane = o.first;
    ASSERT_EQ(RoadGetVisualizationSCE(road, lane, vis), 0);
    EXPECT_STREQ(vis[0], "$s1=0.4");
    EXPECT_STREQ(vis[11], "$o=-x 1");
    // The same cast the other way round: slot 12 comes back as a list that ends with null.
    char **back = reinterpret_cast<char **>(vis[12]);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back[0], "A");
    EXPECT_STREQ(back[1], "$b=B");
    EXPECT_STREQ(back[2], "C");
    EXPECT_EQ(back[3], nullptr);
    RoadFreeVisualizationSCE(vis);
    EXPECT_EQ(RoadGetVisualizationSCE(nullptr, -1, vis), -110);

    // The copy to another road keeps the names.
    tRoadInst *other = RoadNew();
    RoadCopyVisualizationSCE(road, other);
    // Asked of the other road, so the answer cannot come from the settings of the first.
    ASSERT_EQ(RoadGetVisualizationSCE(other, -1, vis), 0);
    EXPECT_STREQ(vis[0], "$s1=0.4");
    RoadFreeVisualizationSCE(vis);
    RoadDelete(other);

    // The bump flag belongs to mesh and OpenCRG bumps only.
    char *flag = nullptr;
    // A link has no such flag. Both calls answer -1, and the getter leaves the caller's pointer
    // null, so there is nothing to free.
    EXPECT_EQ(RoadSetBumpHRVSCE(road, lk, "$h=1"), -1);
    EXPECT_EQ(RoadGetBumpHRVSCE(road, lk, &flag), -1);
    EXPECT_EQ(flag, nullptr);
}

} // namespace

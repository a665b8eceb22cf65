// Background images: the anchor by mode from the picture size the display hook reports, the
// refusals of the update (anchor outside the picture in edit mode, unknown mode, scale) with the
// image kept but invalid, the name without quotes, slot reuse, and the box of the builder.
#include "road/objects/RoadBgImage.h"

#include "road/Road.h"
#include "road/eval/RoadBuilder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// A display hook for a picture of 200 x 100 pixels that records what it was handed.
std::string HookName;
int HookMode = 0;
int bigPicture(const char *name, double, int dspMode, int *, int *w, int *h)
{
    // The hook is a plain function pointer without a context argument, so what it sees goes to
    // globals; the name is copied into a std::string and stays readable after the call.
    HookName = name, HookMode = dspMode;
    *w = 200, *h = 100;
    // AnchorByMode finds this 7 again as the image's dspListId.
    return 7;
}

// Gives each test a road of its own, and wraps the add, get and message look-up that the tests
// share.
class RoadBgImageTest : public ::testing::Test {
  protected:
    tRoadInst *road = nullptr;
    decltype(RoadGetBgImageDspList) savedHook = nullptr;
    void SetUp() override
    {
        road = RoadNew();
        savedHook = RoadGetBgImageDspList;
    }
    void TearDown() override
    {
        // The hook is global to the process: without this, a test that installed bigPicture would
        // change the picture size for the tests run after it.
        RoadGetBgImageDspList = savedHook;
        RoadDelete(road);
    }
    std::string lastMsg() const { return road->nMsg ? road->Msg[road->nMsg - 1].Text : ""; }
    // The first stored message that holds text, with its code; "" when none does.
    std::string msgWith(const std::string &text, int *code = nullptr) const
    {
        // Searches from the oldest message on, so if a text occurs twice the first one's code is
        // returned.
        for (int i = 0; i < road->nMsg; i++)
            if (std::string m = road->Msg[i].Text; m.find(text) != std::string::npos) {
                // Left untouched when nothing matches, so callers set a start value that differs
                // from the code they expect.
                if (code) *code = road->Msg[i].Code;
                return m;
            }
        return "";
    }
    static tRoadBgImage image(const char *name, int mode, double u = 0, double v = 0, double scale = 0.1)
    {
        // The values are matched to the fields by position, so a change of field order in
        // tRoadBgImage has to be followed here. The cast is needed because the record's name is
        // not const.
        return {const_cast<char *>(name), 10, 20, mode, u, v, 0, scale, 0, 0};
    }
    int add(const tRoadBgImage &rec) { return RoadAddObject(road, -1, 0, ROAD_OT_BGIMAGE, const_cast<tRoadBgImage *>(&rec), 0); }
    // The name in the returned record belongs to the caller, who releases it with free(); it is
    // null for an image that never had one. A failed get is only recorded with EXPECT, as ASSERT
    // needs a function returning void.
    tRoadBgImage get(int id)
    {
        tRoadBgImage out{};
        EXPECT_EQ(RoadGetBgImage(road, id, &out), 0);
        return out;
    }
    // The internal record, for what the public getter does not return: the stored name, width,
    // display list, slot and box.
    tRoadBgImageObj *rec(int id) { return roadBgImageOf(roadGetObjEntry(road, id)); }
};

TEST_F(RoadBgImageTest, DefaultHookCentresOnTheMiddle)
{
    const int id = add(image("map.png", ROAD_BGIMG_ANCHOR_CENTRE, 3, 4));
    ASSERT_GE(id, 0);
    EXPECT_EQ(roadUpdate(road, 20), 0);
    const tRoadBgImage out = get(id);
    // Half of the default 50 x 50 picture; the given (3, 4) is overwritten in this mode.
    EXPECT_EQ(out.anchorU, 25);
    EXPECT_EQ(out.anchorV, 25);
    EXPECT_STREQ(out.fileName, "map.png");
    EXPECT_EQ(out.x, 10);
    EXPECT_EQ(out.scale, 0.1);
    free(out.fileName);
    EXPECT_TRUE(roadObjIdIsValid(road, id));
    EXPECT_EQ(rec(id)->dspListId, -1);
}

// Modes 0 to 4 set the anchor to their point of a 200 x 100 picture; mode 5 keeps the given one.
TEST_F(RoadBgImageTest, AnchorByMode)
{
    // Installed before the first add, so every image of the loop gets its size from it.
    RoadGetBgImageDspList = bigPicture;
    const struct {
        int mode;
        double u, v;
    } cases[] = {{0, 100, 50}, {1, 0, 100}, {2, 200, 100}, {3, 0, 0}, {4, 200, 0}, {5, 60, 10}};
    for (const auto &c : cases) {
        // The images pile up on one road, each update running with the earlier ones still there;
        // only the newest is checked.
        const int id = add(image("plan.jpg", c.mode, 60, 10));
        ASSERT_GE(id, 0);
        ASSERT_EQ(roadUpdate(road, 20), 0) << lastMsg();
        const tRoadBgImage out = get(id);
        EXPECT_EQ(out.anchorU, c.u) << "mode " << c.mode;
        EXPECT_EQ(out.anchorV, c.v) << "mode " << c.mode;
        free(out.fileName);
        EXPECT_EQ(rec(id)->width, 200);
        EXPECT_EQ(rec(id)->dspListId, 7);
    }
    EXPECT_EQ(HookName, "plan.jpg");
}

// The given anchor (60, 10) lies outside the default 50 x 50 picture: refused only in edit mode.
TEST_F(RoadBgImageTest, GivenAnchorCheckedInEditMode)
{
    const int id = add(image("a.png", ROAD_BGIMG_ANCHOR_GIVEN, 60, 10));
    EXPECT_EQ(roadUpdate(road, 20), 0);
    EXPECT_TRUE(roadObjIdIsValid(road, id));

    RoadSetMode(road, 1);
    tRoadBgImage r = image("a.png", ROAD_BGIMG_ANCHOR_GIVEN, 60, 10);
    // Same values as in the accepted update above, so edit mode is the only difference.
    ASSERT_EQ(RoadSetBgImage(road, id, &r), 0);
    EXPECT_NE(roadUpdate(road, 20), 0);
    EXPECT_FALSE(roadObjIdIsValid(road, id));
    const std::string msg = msgWith("ignored - invalid anchor point");
    // rfind with position 0 tests for a prefix; it also fails on the empty string msgWith returns
    // when nothing matched.
    EXPECT_EQ(msg.rfind("Background image ", 0), 0u) << lastMsg();
    // On the border of the picture it is accepted again.
    r.anchorU = 50, r.anchorV = 0;
    // u = 50 equals the width and v = 0 the lower limit: both ends of the range count as inside.
    ASSERT_EQ(RoadSetBgImage(road, id, &r), 0);
    EXPECT_EQ(roadUpdate(road, 20), 0);
    EXPECT_TRUE(roadObjIdIsValid(road, id));
}

TEST_F(RoadBgImageTest, InvalidModeOrScaleKeepsTheImageInvalid)
{
    // 6 is the first value past the known modes 0 to 5.
    const int bad = add(image("b.png", 6));
    EXPECT_NE(roadUpdate(road, 20), 0);
    EXPECT_FALSE(roadObjIdIsValid(road, bad));
    int code = 0;
    EXPECT_EQ(msgWith("ignored - invalid anchor mode", &code), "Background image " + std::to_string(bad) +
                                                                  " ignored - invalid anchor mode");
    EXPECT_EQ(code, -2);

    // The mode is valid now, which leaves the scale of 0 as the reason for the refusal. Setting
    // the same id also shows that a refused image can still be edited.
    tRoadBgImage r = image("b.png", 0, 0, 0, 0);
    ASSERT_EQ(RoadSetBgImage(road, bad, &r), 0);
    EXPECT_NE(roadUpdate(road, 20), 0);
    EXPECT_FALSE(roadObjIdIsValid(road, bad));
    EXPECT_NE(msgWith("ignored - invalid scaling factor"), "") << lastMsg();

    // Tiny but positive, and accepted: the limit lies between 0 and this value.
    r.scale = 2e-9;
    ASSERT_EQ(RoadSetBgImage(road, bad, &r), 0);
    EXPECT_EQ(roadUpdate(road, 20), 0);
    EXPECT_TRUE(roadObjIdIsValid(road, bad));
}

TEST_F(RoadBgImageTest, WithoutFileNameKeptWithOldParameters)
{
    tRoadBgImage r = image(nullptr, 0);
    // The add succeeds despite the missing name, but the record keeps its defaults (x 0, scale 1)
    // instead of the given 10 and 0.1.
    const int id = add(r);
    ASSERT_GE(id, 0);
    EXPECT_EQ(lastMsg(), "Adding/setting background image - no image file defined");
    tRoadBgImage out = get(id);
    EXPECT_EQ(out.fileName, nullptr);
    EXPECT_EQ(out.x, 0);
    EXPECT_EQ(out.scale, 1);

    r = image("c.png", 3);
    ASSERT_EQ(RoadSetBgImage(road, id, &r), 0);
    r = image("", 1);
    r.x = 99;
    // An empty name is treated like a null one: the call returns 0, yet mode 1 and x 99 are
    // dropped along with the name.
    ASSERT_EQ(RoadSetBgImage(road, id, &r), 0);
    EXPECT_EQ(lastMsg(), "Adding/setting background image - no image file defined");
    out = get(id);
    EXPECT_STREQ(out.fileName, "c.png");
    EXPECT_EQ(out.anchorMode, 3);
    EXPECT_EQ(out.x, 10);
    free(out.fileName);
}

TEST_F(RoadBgImageTest, QuotedNameComesBackWithoutQuotes)
{
    const int id = add(image("\"My Pictures/site plan.png\"", 0));
    tRoadBgImage out = get(id);
    EXPECT_STREQ(out.fileName, "My Pictures/site plan.png");
    free(out.fileName);
    EXPECT_STREQ(rec(id)->p.fileName, "\"My Pictures/site plan.png\""); // stored as given
}

TEST_F(RoadBgImageTest, SlotsGrowAndAreReused)
{
    const int a = add(image("1.png", 0)), b = add(image("2.png", 0));
    EXPECT_EQ(road->BgImageSlots.Cap, 2);
    const int c = add(image("3.png", 0));
    EXPECT_EQ(road->BgImageSlots.Cap, 4);
    EXPECT_EQ(rec(c)->slot, 2);
    int *ids = nullptr;
    // Returns the count and hands over an array, here in slot order, that the caller frees.
    ASSERT_EQ(roadGetBgImageObjIds(road, &ids), 3);
    EXPECT_EQ(ids[0], a);
    EXPECT_EQ(ids[1], b);
    EXPECT_EQ(ids[2], c);
    free(ids);

    EXPECT_EQ(roadDeleteBgImage(road, b), 0);
    EXPECT_EQ(roadGetObjEntry(road, b), nullptr);
    // Takes slot 1, which b left, rather than the next unused slot 3.
    const int d = add(image("4.png", 0));
    EXPECT_EQ(rec(d)->slot, 1);
    EXPECT_EQ(RoadObjIdGetInternalId(road, d), 1);

    RoadDeleteObject(road, a);
    RoadDeleteObject(road, c);
    RoadDeleteObject(road, d);
    // An emptied road answers 0 with a null array, whereas one that never held an image answers
    // -1.
    EXPECT_EQ(roadGetBgImageObjIds(road, &ids), 0);
    EXPECT_EQ(ids, nullptr);
    tRoadInst *none = RoadNew();
    EXPECT_EQ(roadGetBgImageObjIds(none, &ids), -1);
    RoadDelete(none);
}

TEST_F(RoadBgImageTest, RefusedIds)
{
    tRoadBgImage out{}, r = image("x.png", 0);
    EXPECT_EQ(RoadGetBgImage(road, 12345, &out), -7);
    EXPECT_NE(lastMsg().find("getting background image"), std::string::npos) << lastMsg();
    EXPECT_EQ(RoadSetBgImage(road, 12345, &r), -7);
    EXPECT_NE(lastMsg().find("setting background image"), std::string::npos) << lastMsg();
    EXPECT_LT(roadDeleteBgImage(road, 12345), 0);
    EXPECT_NE(lastMsg().find("deleting background image"), std::string::npos) << lastMsg();
}

// The builder boxes the picture: 200 x 100 pixels of 0.1 m about its centre at (10, 20),
// turned by 90 degrees: 10 m across x, 20 m along y.
TEST_F(RoadBgImageTest, BuilderBoxesThePicture)
{
    RoadGetBgImageDspList = bigPicture;
    tRoadBgImage r = image("p.png", 0);
    r.heading = 90;
    const int id = add(r);
    ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();
    // The box holds the minimum x, y, z and then the maximum. Turned, the 100 pixels span 10 m in
    // x, so 10 ± 5 gives 5 to 15; the 200 pixels span 20 m in y, so 20 ± 10 gives 10 to 30.
    const double *b = rec(id)->bbox;
    EXPECT_NEAR(b[0], 5, 1e-9);
    EXPECT_NEAR(b[3], 15, 1e-9);
    EXPECT_NEAR(b[1], 10, 1e-9);
    EXPECT_NEAR(b[4], 30, 1e-9);
}

} // namespace

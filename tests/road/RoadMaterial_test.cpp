// Materials and colours: colour names, how a name becomes a colour or a texture, texture
// coordinates worked by hand, the slots of the kinds and the road's default material.
#include "road/core/RoadFileCompat.h"
#include "road/core/RoadFileCompat_Internal.h"
#include "road/core/RoadMaterial.h"
#include "tests/road/RoadJunctionFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

tRoadMaterial materialNamed(const char *name)
{
    tRoadMaterial m{};
    m.name = const_cast<char *>(name);
    return m;
}

TEST(RoadColor, NamesToRGB)
{
    struct Case {
        const char *name;
        int rv;
        float r, g, b;
    } cases[] = {
        {"red", 0, 1, 0, 0},       {"RED", 0, 1, 0, 0},          {"Orange", 0, 1, 0.65f, 0},
        {"violet", 0, 0.93f, 0.51f, 0.93f}, {"grey", 0, 0.5f, 0.5f, 0.5f}, {"gray", -1, 0, 0, 0},
        {"", -1, 0, 0, 0},         {"red ", -1, 0, 0, 0},
    };
    for (const Case &c : cases) {
        float rgb[3] = {-7, -7, -7};
        ASSERT_EQ(RoadColorStr2RGB(c.name, rgb), c.rv) << c.name;
        if (c.rv != 0) continue;
        EXPECT_EQ(rgb[0], c.r) << c.name;
        EXPECT_EQ(rgb[1], c.g) << c.name;
        EXPECT_EQ(rgb[2], c.b) << c.name;
    }
    float rgb[3];
    EXPECT_EQ(RoadColorStr2RGB(nullptr, rgb), -1);
}

TEST(RoadColor, RGBToNames)
{
    struct Case {
        float rgb[3];
        const char *name; // NULL: no row holds it
    } cases[] = {
        {{0.95f, 0.95f, 0.95f}, nullptr}, {{0.99f, 0.99f, 0.99f}, "white"}, {{1, 0.65f, 0}, "orange"},
        {{0.02f, 0.02f, 0.02f}, "black"}, {{0.03f, 0, 0}, nullptr},        {{0.9f, 0.1f, 0.1f}, "red"},
        {{0.89f, 0, 0}, nullptr},         {{0.5f, 0.49f, 0.51f}, "grey"},  {{0.9f, 0.46f, 0.9f}, "violet"},
    };
    for (const Case &c : cases) {
        char *name = nullptr;
        const int rv = RoadColorRGB2Str(c.rgb, &name);
        if (!c.name) {
            EXPECT_EQ(rv, -1) << c.rgb[0] << " " << c.rgb[1] << " " << c.rgb[2];
            EXPECT_EQ(name, nullptr);
            continue;
        }
        ASSERT_EQ(rv, 0) << c.name;
        EXPECT_STREQ(name, c.name);
        free(name);
    }
    // Every row's own nominal colour lies in its own ranges and in no earlier row's.
    for (const tRoadColor &row : ColTable) {
        char *name = nullptr;
        ASSERT_EQ(RoadColorRGB2Str(row.RGB, &name), 0) << row.Name;
        EXPECT_STREQ(name, row.Name);
        free(name);
    }
}

// What a name becomes when it is set: a colour given as numbers, a colour of the table, or a
// texture file.
TEST(RoadMaterial, NameBecomesColourOrTexture)
{
    struct Case {
        const char *name;
        bool texture;
        float rgba[4];
    } cases[] = {
        {"1,0,0", false, {1, 0, 0, 1}},
        {"0.2;0.4;0.6;0.5", false, {0.2f, 0.4f, 0.6f, 0.5f}},
        {" 0.1 , 0.2 ,0.3", false, {0.1f, 0.2f, 0.3f, 1}},
        {"0.1/0.2/0.3/0.4/0.9", false, {0.1f, 0.2f, 0.3f, 0.4f}},
        {"1 0 0 1", true, {-1, -1, -1, 1}},
        {"0.5,0.5", true, {-1, -1, -1, 1}},
        {"RED", false, {1, 0, 0, 1}},
        {"rEd", false, {1, 0, 0, 1}},
        {"Cyan", false, {0, 1, 1, 1}},
        {"asphalt_dark.jpg", true, {-1, -1, -1, 1}},
        // A number with a tail is none: a texture file named like a colour is a texture.
        {"1,0,0.png", true, {-1, -1, -1, 1}},
        {"0.5,0.5,0.5x", true, {-1, -1, -1, 1}},
        {"   ", true, {-1, -1, -1, 1}},
    };
    for (const Case &c : cases) {
        tRoadMaterialPriv *slot = nullptr;
        tRoadMaterial m = materialNamed(c.name);
        m.uMode = 1, m.uSize = 2.5f, m.rotation = 30;
        ASSERT_EQ(roadSetMaterial(nullptr, &m, &slot), 0) << c.name;
        ASSERT_NE(slot, nullptr);
        EXPECT_STREQ(slot->name, c.name);
        for (int i = 0; i < 4; i++) EXPECT_FLOAT_EQ(slot->rgba[i], c.rgba[i]) << c.name << " " << i;
        if (c.texture) {
            EXPECT_STREQ(slot->texture, c.name);
            EXPECT_STREQ(slot->unit, "m");
        } else {
            EXPECT_EQ(slot->texture, nullptr) << c.name;
            EXPECT_EQ(slot->unit, nullptr) << c.name;
        }
        EXPECT_EQ(slot->uMode, 1);
        EXPECT_EQ(slot->uSize, 2.5f);
        EXPECT_EQ(slot->rotation, 30.f);
        roadDeleteMaterial(nullptr, &slot);
        EXPECT_EQ(slot, nullptr);
    }
}

TEST(RoadMaterial, SetGetAndRefusals)
{
    tRoadMaterialPriv *slot = nullptr;
    tRoadMaterial m = materialNamed("grass.png");
    m.flipU = 1, m.vMode = 2, m.vAlign = 1, m.vSize = 3, m.uOffset = 0.25f, m.vOffset = -1;
    ASSERT_EQ(roadSetMaterial(nullptr, &m, &slot), 0);

    tRoadMaterial out{};
    ASSERT_EQ(roadGetMaterial(nullptr, slot, &out), 0);
    ASSERT_NE(out.name, nullptr);
    EXPECT_STREQ(out.name, "grass.png");
    EXPECT_NE(out.name, slot->name); // a copy the caller owns
    EXPECT_EQ(out.flipU, 1);
    EXPECT_EQ(out.vMode, 2);
    EXPECT_EQ(out.vAlign, 1);
    EXPECT_EQ(out.vSize, 3.f);
    EXPECT_EQ(out.uOffset, 0.25f);
    EXPECT_EQ(out.vOffset, -1.f);
    free(out.name);

    // A texture that becomes a colour drops its texture and unit.
    tRoadMaterial white = materialNamed("white");
    ASSERT_EQ(roadSetMaterial(nullptr, &white, &slot), 0);
    EXPECT_EQ(slot->texture, nullptr);
    EXPECT_EQ(slot->unit, nullptr);
    EXPECT_EQ(slot->rgba[3], 1.f);

    // Passing the slot's own name back keeps it readable.
    tRoadMaterial same = materialNamed(slot->name);
    ASSERT_EQ(roadSetMaterial(nullptr, &same, &slot), 0);
    EXPECT_STREQ(slot->name, "white");

    // No name or no material: the slot is emptied and the call refused.
    tRoadMaterial noName{};
    EXPECT_EQ(roadSetMaterial(nullptr, &noName, &slot), -1);
    EXPECT_EQ(slot, nullptr);
    ASSERT_EQ(roadSetMaterial(nullptr, &m, &slot), 0);
    EXPECT_EQ(roadSetMaterial(nullptr, nullptr, &slot), -1);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(roadSetMaterial(nullptr, &m, nullptr), -1);
    EXPECT_EQ(roadGetMaterial(nullptr, nullptr, &out), -1);
    roadDeleteMaterial(nullptr, &slot); // an empty slot stays empty
    EXPECT_EQ(slot, nullptr);
}

// In edit mode the stored texture text passed back in is kept as it stands (not copied anew).
TEST(RoadMaterial, StoredTextureKeptInEditMode)
{
    tRoadInst *road = RoadNew();
    ASSERT_NE(road, nullptr);
    tRoadMaterialPriv *slot = nullptr;
    tRoadMaterial m = materialNamed("stone.jpg");
    ASSERT_EQ(roadSetMaterial(road, &m, &slot), 0);
    char *const stored = slot->texture;

    road->Mode |= ROAD_MODE_EDIT;
    tRoadMaterial back = materialNamed(stored);
    ASSERT_EQ(roadSetMaterial(road, &back, &slot), 0);
    EXPECT_EQ(slot->texture, stored);
    EXPECT_STREQ(slot->texture, "stone.jpg");
    EXPECT_STREQ(slot->name, "stone.jpg");

    road->Mode &= ~unsigned(ROAD_MODE_EDIT);
    tRoadMaterial again = materialNamed(slot->texture);
    ASSERT_EQ(roadSetMaterial(road, &again, &slot), 0);
    EXPECT_STREQ(slot->texture, "stone.jpg");
    roadDeleteMaterial(road, &slot);
    RoadDelete(road);
}

// A renamed asset's old name in a material reaches the slot as the current name.
TEST(RoadMaterial, OutdatedNamesMapped)
{
    static const tRoadFileCompatEntry table[] = {
        {ROAD_COMPAT_3DASSET, "Textures/old_kerb.png", "Textures/Road/kerb.png", 0},
        {ROAD_COMPAT_3DASSET + 1, "other.png", "elsewhere.png", 0},
    };
    const tRoadFileCompatEntry *savedTable = roadFileCompatTable;
    const int savedCount = roadFileCompatCount;
    roadFileCompatTable = table, roadFileCompatCount = 2;

    tRoadMaterialPriv *slot = nullptr;
    tRoadMaterial m = materialNamed("Textures/old_kerb.png");
    EXPECT_EQ(roadSetMaterial(nullptr, &m, &slot), 0);
    EXPECT_STREQ(slot->name, "Textures/Road/kerb.png");
    EXPECT_STREQ(slot->texture, "Textures/Road/kerb.png");
    m = materialNamed("other.png"); // an entry of another kind
    EXPECT_EQ(roadSetMaterial(nullptr, &m, &slot), 0);
    EXPECT_STREQ(slot->name, "other.png");
    roadDeleteMaterial(nullptr, &slot);

    char *name = strdup("Textures/old_kerb.png");
    roadFileCompat(nullptr, &name, ROAD_COMPAT_3DASSET);
    EXPECT_STREQ(name, "Textures/Road/kerb.png");
    free(name);
    char *none = nullptr;
    roadFileCompat(nullptr, &none, ROAD_COMPAT_3DASSET);
    EXPECT_EQ(none, nullptr);

    roadFileCompatTable = savedTable, roadFileCompatCount = savedCount;
}

// Texture coordinates worked by hand. Stretching maps the object onto [0, 1] once, repeating by
// size every uSize metres, repeating by count uSize times; the origin follows the alignment.
TEST(RoadMaterial, TextureCoordinatesByHand)
{
    struct Case {
        const char *what;
        int uMode, uAlign, flipU;
        float uSize, uOffset;
        int vMode, vAlign;
        float vSize, rotation;
        double length, width, x, y;
        int uOther, vOther;
        float u, v;
    } cases[] = {
        // L = 2, origin (10 - 2)/2 = 4: x = 4 at the origin, x = 6 one period on.
        {"repeat centred at origin", 1, 0, 0, 2, 0, 0, 0, 0, 0, 10, 1, 4, 0, 0, 0, 0, 0},
        {"repeat centred one period", 1, 0, 0, 2, 0, 0, 0, 0, 0, 10, 1, 6, 0, 0, 0, -1, 0},
        // Stretch: L = 10, m = 0.1, origin 0; the middle of the object is half the texture.
        {"stretch", 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 4, 5, 3, 0, 0, -0.5f, -0.75f},
        {"stretch flipped", 0, 0, 1, 0, 0, 0, 0, 0, 0, 10, 4, 5, 2, 0, 0, 0.5f, -0.5f},
        // Count 4 over 10 m: m = 0.4, L = 2.5, origin 3.75; x = 6.25 is one repetition on.
        {"count", 2, 0, 0, 4, 0, 0, 0, 0, 0, 10, 1, 6.25, 0, 0, 0, -1, 0},
        // Aligned to the far end: the origin moves to x = length.
        {"align 1", 1, 1, 0, 2, 0, 0, 0, 0, 0, 10, 1, 7, 0, 0, 0, 1.5f, 0},
        {"align 1 from other end", 1, 1, 0, 2, 0, 0, 0, 0, 0, 10, 1, 7, 0, 1, 0, -3.5f, 0},
        {"align 2", 1, 2, 0, 2, 0, 0, 0, 0, 0, 10, 1, 7, 0, 0, 0, -3.5f, 0},
        {"align 2 from other end", 1, 2, 0, 2, 0, 0, 0, 0, 0, 10, 1, 7, 0, 1, 0, 1.5f, 0},
        // An offset of 1 m moves the origin to 5.
        {"offset", 1, 0, 0, 2, 1, 0, 0, 0, 0, 10, 1, 5, 0, 0, 0, 0, 0},
        {"zero size repeats every metre", 1, 1, 0, 0, 0, 0, 0, 0, 0, 10, 1, 8, 0, 0, 0, 2, 0},
        {"zero length", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 3, 0, 0, 0, 0, 0},
        // v: vSize 4 on width 8, origin 2, y = 6 one period on.
        {"v repeat", 0, 0, 0, 0, 0, 1, 0, 4, 0, 10, 8, 0, 6, 0, 0, 0, -1},
        // Turned 90 degrees: U = (6 - 4)/2 = 1, V = (4 - 2)/4 = 0.5, so u = -(0 - 0.5) = 0.5 and
        // v = -(1 + 0) = -1.
        {"rotated", 1, 0, 0, 2, 0, 1, 0, 4, 90, 10, 8, 6, 4, 0, 0, 0.5f, -1},
        // 180 degrees turns both signs: u = 1, v = 0.5.
        {"rotated half", 1, 0, 0, 2, 0, 1, 0, 4, 180, 10, 8, 6, 4, 0, 0, 1, 0.5f},
        // Both directions stretched: the rotation is not applied.
        {"stretch ignores rotation", 0, 0, 0, 0, 0, 0, 0, 0, 90, 10, 4, 5, 3, 0, 0, -0.5f, -0.75f},
    };
    for (const Case &c : cases) {
        tRoadMaterialPriv m{};
        m.uMode = c.uMode, m.uAlign = c.uAlign, m.flipU = c.flipU, m.uSize = c.uSize, m.uOffset = c.uOffset;
        m.vMode = c.vMode, m.vAlign = c.vAlign, m.vSize = c.vSize, m.rotation = c.rotation;
        float u = 99, v = 99;
        ASSERT_EQ(roadMaterialGetTextureCoordinates(&m, c.length, c.width, c.x, c.y, &u, &v, c.uOther,
                                                    c.vOther),
                  0)
            << c.what;
        EXPECT_NEAR(u, c.u, 1e-6) << c.what;
        EXPECT_NEAR(v, c.v, 1e-6) << c.what;
    }

    tRoadMaterialPriv bad{};
    float u, v;
    EXPECT_EQ(roadMaterialGetTextureCoordinates(nullptr, 1, 1, 0, 0, &u, &v, 0, 0), -1);
    bad.uMode = 3;
    EXPECT_EQ(roadMaterialGetTextureCoordinates(&bad, 1, 1, 0, 0, &u, &v, 0, 0), -1);
    bad.uMode = 0, bad.vAlign = -1;
    EXPECT_EQ(roadMaterialGetTextureCoordinates(&bad, 1, 1, 0, 0, &u, &v, 0, 0), -1);
}

TEST(RoadMaterial, SlotCountsForExchange)
{
    const struct {
        int type, n;
    } cases[] = {{205, 4}, {603, 2}, {20, 1}, {21, 1}, {40, 1},  {51, 1},  {101, 1}, {200, 1},
                 {204, 1}, {604, 1}, {605, 1}, {606, 1}, {650, 1}, {651, 1}, {653, 1}, {207, 0},
                 {1500, 0}, {50, 0}, {100, 0}, {0, 0}, {-1, 0}};
    for (const auto &c : cases) EXPECT_EQ(roadMaterialGetNumOfTypes(c.type), c.n) << c.type;
}

class RoadMaterialSlots : public RoadJuncTest {
  protected:
    std::string got(int id, int slot = 0)
    {
        tRoadMaterial out{};
        const int rv = RoadObjectGetMaterial(road, id, slot, &out);
        std::string s = rv == 0 ? (out.name ? out.name : "") : "refused " + std::to_string(rv);
        free(out.name);
        return s;
    }
    int set(int id, const char *name, int slot = 0)
    {
        tRoadMaterial m = materialNamed(name);
        return RoadObjectSetMaterial(road, id, slot, &m);
    }
};

TEST_F(RoadMaterialSlots, EachKindKeepsItsOwn)
{
    const int lk = link(0, 0, 100, 0);
    const int j = junction(0, 120, 0);
    const int a = arm(j);
    int *ls = nullptr, *lanes = nullptr;
    ASSERT_EQ(RoadGetLaneSectionObjIds(road, lk, &ls), 1);
    ASSERT_EQ(RoadGetLaneObjIds(road, ls[0], 0, &lanes), 1);
    const int lane = lanes[0], section = ls[0];
    free(ls), free(lanes);

    EXPECT_EQ(got(lk), "refused -1"); // an empty slot
    const struct {
        int id;
        const char *name;
    } objs[] = {{lk, "asphalt.jpg"}, {j, "0.3,0.3,0.3"}, {a, "grey"}, {lane, "red"}};
    for (const auto &o : objs) ASSERT_EQ(set(o.id, o.name), 0) << o.id << " " << lastMsg();
    for (const auto &o : objs) EXPECT_EQ(got(o.id), o.name) << o.id;
    // One slot: the slot number does not count.
    EXPECT_EQ(got(lane, 3), "red");

    // The lane section and the link's reference line have no material.
    const int refLine = RoadGetLinkRefLineObjId(road, lk);
    for (int id : {section, refLine}) {
        EXPECT_EQ(set(id, "red"), -1) << id;
        EXPECT_NE(lastMsg().find("setting object material"), std::string::npos) << lastMsg();
        EXPECT_EQ(got(id), "refused -1") << id;
    }

    // Deleting the objects takes their materials with them.
    RoadDeleteObject(road, a);
    RoadDeleteObject(road, lk);
    EXPECT_EQ(got(j), "0.3,0.3,0.3");
}

TEST_F(RoadMaterialSlots, BadIdsAndNoRoad)
{
    EXPECT_EQ(got(987654), "refused -7");
    EXPECT_NE(lastMsg().find("getting object material - invalid object id '987654'"), std::string::npos)
        << lastMsg();
    EXPECT_EQ(set(-3, "red"), -7);
    EXPECT_NE(lastMsg().find("setting object material"), std::string::npos) << lastMsg();

    tRoadMaterial out{}, m = materialNamed("red");
    EXPECT_EQ(RoadObjectGetMaterial(nullptr, ROAD_OBJID_DEFAULT_MATERIAL, 0, &out), -110);
    EXPECT_EQ(RoadObjectSetMaterial(nullptr, ROAD_OBJID_DEFAULT_MATERIAL, 0, &m), -110);
    EXPECT_EQ(RoadObjectGetMaterial(nullptr, 1, 0, &out), -110);
    EXPECT_EQ(RoadTerrainGetMaterial(nullptr, &out), -110);
    EXPECT_EQ(RoadTerrainSetMaterial(nullptr, &m), -110);
}

// The road's default material is one: the terrain's and the one of the reserved object id.
TEST_F(RoadMaterialSlots, DefaultMaterialIsTheTerrains)
{
    tRoadMaterial out{};
    EXPECT_EQ(RoadTerrainGetMaterial(road, &out), -1);
    EXPECT_EQ(got(ROAD_OBJID_DEFAULT_MATERIAL), "refused -1");

    tRoadMaterial m = materialNamed("meadow.png");
    m.uMode = m.vMode = 1, m.uSize = m.vSize = 20;
    ASSERT_EQ(RoadTerrainSetMaterial(road, &m), 0);
    EXPECT_EQ(got(ROAD_OBJID_DEFAULT_MATERIAL), "meadow.png");

    ASSERT_EQ(set(ROAD_OBJID_DEFAULT_MATERIAL, "green"), 0);
    ASSERT_EQ(RoadTerrainGetMaterial(road, &out), 0);
    EXPECT_STREQ(out.name, "green");
    EXPECT_EQ(out.uMode, 0); // the setter's fields replace the old ones
    free(out.name);

    // Setting no material clears it.
    EXPECT_EQ(RoadTerrainSetMaterial(road, nullptr), -1);
    EXPECT_EQ(RoadTerrainGetMaterial(road, &out), -1);
}

} // namespace

namespace {

// A stand-in for a kind that does more when its material is set (a painting turning its texture
// into a texture id): the set reaches the kind, the get reads the slot the kind hands out.
struct tPaintStandIn {
    tRoadMaterialPriv *material;
    int textureId;
};

tRoadMaterialPriv **paintSlot(tRoadObjEntry *e, int)
{
    return &static_cast<tPaintStandIn *>(e->Record)->material;
}

int paintSet(tRoadInst *road, tRoadObjEntry *e, int slot, const tRoadMaterial *mat)
{
    auto *p = static_cast<tPaintStandIn *>(e->Record);
    const int rv = roadSetMaterial(road, mat, paintSlot(e, slot));
    p->textureId = rv == 0 && p->material->texture ? 42 : -1;
    return rv;
}

TEST_F(RoadMaterialSlots, KindTakesTheSetOver)
{
    const tRoadKind saved = *roadKindGet(605);
    tRoadKind k{};
    k.Material = paintSlot;
    k.SetMaterial = paintSet;
    ASSERT_EQ(roadKindRegister(605, &k), 0);

    tPaintStandIn rec{nullptr, 0};
    const int id = roadAddObject(road, -1, 605, &rec, -1);
    ASSERT_GE(id, 0);
    EXPECT_EQ(set(id, "arrow.png"), 0);
    EXPECT_EQ(rec.textureId, 42);
    EXPECT_EQ(got(id), "arrow.png");
    EXPECT_EQ(set(id, "yellow"), 0);
    EXPECT_EQ(rec.textureId, -1);
    EXPECT_EQ(got(id), "yellow");

    roadDeleteObject(road, id);
    roadDeleteMaterial(road, &rec.material);
    roadKindRegister(605, &saved);
}

} // namespace

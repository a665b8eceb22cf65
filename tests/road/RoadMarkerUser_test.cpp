// User markers' parameter strings: items to blocks and new types, the fit against a known type,
// the classes of values, the item limit, and the strings built back from blocks (with their
// length limit), read again as they were written.
#include "road/Road.h"
#include "road/core/RoadMarkerType.h"
#include "road/file/RoadMarkerUser.h"
#include "road/objects/RoadMarker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

class RoadMarkerUserTest : public ::testing::Test {
  protected:
    tRoadInst *road = nullptr;
    char **names = nullptr;
    void *block = nullptr;
    void SetUp() override { road = RoadNew(); }
    void TearDown() override
    {
        freeBlock();
        if (names)
            for (int i = 0; i < ROAD_MARKERTYPE_MAXPARAMS; i++) free(names[i]);
        free(names);
        RoadDelete(road);
    }
    std::string lastMsg() const { return road->nMsg ? road->Msg[road->nMsg - 1].Text : ""; }
    const tRoadMarkerTypeInfo *type(const char *name) { return RoadGetMarkerTypeInfoByName(road, name); }
    // The block's parameter i of a type as read by its descriptor.
    double dbl(const char *t, int i)
    {
        double d;
        memcpy(&d, static_cast<char *>(block) + type(t)->Desc[i].Offset, sizeof d);
        return d;
    }
    std::string str(const char *t, int i)
    {
        const char *s;
        memcpy(&s, static_cast<char *>(block) + type(t)->Desc[i].Offset, sizeof s);
        return s ? s : "(null)";
    }
    void freeBlock()
    {
        free(block);
        block = nullptr;
    }
    // Frees a block of the type with its strings.
    void dropBlock(const char *t)
    {
        roadFreeUserMarkerParams(type(t), block);
        freeBlock();
    }
};

TEST_F(RoadMarkerUserTest, ANewTypeTakesTheFormatItsValuesGive)
{
    ASSERT_EQ(roadParseUserMarkerString(road, &names, "Limit", "$v=50 $u=kmh", &block), 0) << lastMsg();
    const tRoadMarkerTypeInfo *t = type("Limit");
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->Format, "dS");
    EXPECT_EQ(t->Size, 16);
    EXPECT_EQ(dbl("Limit", 0), 50.0);
    EXPECT_EQ(str("Limit", 1), "kmh");
    ASSERT_NE(names, nullptr);
    EXPECT_STREQ(names[0], "v");
    EXPECT_STREQ(names[1], "u");
    EXPECT_EQ(names[2], nullptr);
    dropBlock("Limit");

    // Plain values, every separator, the parenthesised form and the classes of values.
    ASSERT_EQ(roadParseUserMarkerString(road, &names, "Mixed",
                                        "1;2\t$(w=3.5)\n\"a b\"  1e999 12abc $e= -0.5e1", &block), 0) << lastMsg();
    EXPECT_STREQ(type("Mixed")->Format, "dddSSSSd");
    EXPECT_EQ(dbl("Mixed", 0), 1);
    EXPECT_EQ(dbl("Mixed", 1), 2);
    EXPECT_EQ(dbl("Mixed", 2), 3.5);
    EXPECT_STREQ(names[2], "w");
    EXPECT_EQ(names[0], nullptr);
    EXPECT_EQ(str("Mixed", 3), "a b");   // the quotes taken off
    EXPECT_EQ(str("Mixed", 4), "1e999"); // beyond a double: a text
    EXPECT_EQ(str("Mixed", 5), "12abc");
    EXPECT_EQ(str("Mixed", 6), "");      // an empty value
    EXPECT_EQ(dbl("Mixed", 7), -5);
    dropBlock("Mixed");
}

TEST_F(RoadMarkerUserTest, AKnownTypeTakesTheValuesByItsDescriptors)
{
    ASSERT_GE(RoadAddMarkerType(road, "Ds", "ds"), 0);
    ASSERT_GE(RoadAddMarkerType(road, "Fi", "fi"), 0);
    ASSERT_GE(RoadAddMarkerType(road, "Ii", "ii"), 0);
    ASSERT_EQ(roadParseUserMarkerString(road, &names, "Ds", "$v=50 $u=kmh", &block), 0);
    EXPECT_EQ(dbl("Ds", 0), 50.0);
    EXPECT_EQ(str("Ds", 1), "kmh");
    dropBlock("Ds");

    ASSERT_EQ(roadParseUserMarkerString(road, &names, "Fi", "12 13.9", &block), 0);
    float f;
    int i;
    memcpy(&f, block, sizeof f);
    memcpy(&i, static_cast<char *>(block) + 4, sizeof i);
    EXPECT_EQ(f, 12.0f);
    EXPECT_EQ(i, 13); // truncated
    freeBlock();

    // A text cannot fill an int, nor can two values fill one: refused, the names freed.
    EXPECT_EQ(roadParseUserMarkerString(road, &names, "Ii", "$v=50 $u=kmh", &block), -1);
    EXPECT_EQ(lastMsg(), "Adding/Setting user marker - marker 'Ii' with different format 'ii' vs. 'dS' already exists");
    EXPECT_EQ(road->Msg[road->nMsg - 1].Code, -2);
    EXPECT_EQ(names, nullptr);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(roadParseUserMarkerString(road, &names, "Ds", "50", &block), -1);
    EXPECT_EQ(lastMsg(), "Adding/Setting user marker - marker 'Ds' with different format 'ds' vs. 'd' already exists");
    EXPECT_EQ(names, nullptr);
    // The table keeps its format: a registration with another is refused.
    EXPECT_EQ(RoadAddMarkerType(road, "Ii", "dS"), ROAD_ERR_MARKERTYPE);
}

TEST_F(RoadMarkerUserTest, EmptyStringsAndTheItemLimit)
{
    for (const char *empty : {"", "\"\" 3", static_cast<const char *>(nullptr)}) {
        ASSERT_EQ(roadParseUserMarkerString(road, &names, "Bare", empty, &block), 0);
        EXPECT_EQ(block, nullptr);
    }
    EXPECT_STREQ(type("Bare")->Format, "");
    EXPECT_EQ(type("Bare")->nParams, 0);
    // A type with a format cannot be given no parameters.
    ASSERT_GE(RoadAddMarkerType(road, "One", "d"), 0);
    EXPECT_EQ(roadParseUserMarkerString(road, &names, "One", "", &block), -1);
    EXPECT_EQ(lastMsg(), "Adding/Setting user marker - failed to define new type 'One' without format");
    EXPECT_EQ(roadParseUserMarkerString(road, &names, nullptr, "1 2", &block), -1);
    EXPECT_EQ(lastMsg(), "Adding/Setting user marker - failed to define new type '\"\"' with format 'dd'");
    EXPECT_EQ(names, nullptr);

    // Thirty-three numbers: the 32nd is kept as a text, the 33rd is left out.
    std::string many;
    for (int i = 1; i <= 33; i++) many += std::to_string(i) + " ";
    ASSERT_EQ(roadParseUserMarkerString(road, &names, "Many", many.c_str(), &block), 0);
    const tRoadMarkerTypeInfo *t = type("Many");
    EXPECT_EQ(t->nParams, 32);
    EXPECT_EQ(std::string(t->Format), std::string(31, 'd') + "S");
    EXPECT_EQ(dbl("Many", 30), 31);
    EXPECT_EQ(str("Many", 31), "32");
    dropBlock("Many");
}

TEST_F(RoadMarkerUserTest, StringsOfBlocksReadBackAsTheyWereWritten)
{
    ASSERT_EQ(roadParseUserMarkerString(road, &names, "Sign", "$v=50 $u=\"km h\" 7 $n=50", &block), 0);
    EXPECT_STREQ(type("Sign")->Format, "dSdd");
    tRoadMarkerPriv m{};
    m.paramNames = names;
    char *text = nullptr;
    ASSERT_EQ(roadCreateUserMarkerString(road, &m, "Sign", block, &text), 0);
    EXPECT_STREQ(text, "$v=50 $(u=km h) 7 $n=50"); // a named text with a blank: parenthesised
    // Read again under a fresh name: the same block, the same names.
    char **again = nullptr;
    void *block2 = nullptr;
    ASSERT_EQ(roadParseUserMarkerString(road, &again, "Sign", text, &block2), 0);
    const char *u1, *u2;
    memcpy(&u1, static_cast<char *>(block) + 8, sizeof u1);
    memcpy(&u2, static_cast<char *>(block2) + 8, sizeof u2);
    EXPECT_STREQ(u1, u2);
    EXPECT_EQ(memcmp(static_cast<char *>(block) + 16, static_cast<char *>(block2) + 16, 16), 0);
    EXPECT_STREQ(again[3], "n");
    free(text);
    roadFreeUserMarkerParams(type("Sign"), block2);
    free(block2);
    roadFreeUserMarkerNVString(road, type("Sign")->TypeIndex, &again);
    EXPECT_EQ(again, nullptr);
    // In the editor each parameter goes on a line of its own; without names the plain values.
    road->Mode |= ROAD_MODE_EDIT;
    ASSERT_EQ(roadCreateUserMarkerString(road, nullptr, "Sign", block, &text), 0);
    EXPECT_STREQ(text, "50\n\"km h\"\n7\n50");
    free(text);
    dropBlock("Sign");
    EXPECT_EQ(roadCreateUserMarkerString(road, nullptr, "Nobody", block, &text), -1);
    EXPECT_EQ(text, nullptr);

    // A text that looks like a number comes back into its text parameter.
    ASSERT_GE(RoadAddMarkerType(road, "Label", "S"), 0);
    ASSERT_EQ(roadParseUserMarkerString(road, &names, "Label", "50", &block), 0);
    EXPECT_EQ(str("Label", 0), "50");
    dropBlock("Label");
}

// Texts with quotes, backslashes, separators, a leading '=' or '$', or none at all, made into
// the string of their block in the road file's form and in the editor's (one value a line), come
// back as the same texts and under the same names.
TEST_F(RoadMarkerUserTest, AwkwardTextsComeBackInEitherForm)
{
    const std::vector<std::string> texts = {"Log \"Lap\" 1", "Lap\"", "\"lead", "a\\b c", "c\\d",
                                            "x\\\"y", "tab\tsemi;", "line\nbreak", "=eq", "$x=1",
                                            "$(y=2)", "a)b", "", "12"};
    ASSERT_GE(RoadAddMarkerType(road, "Odd", std::string(texts.size(), 'S').c_str()), 0);
    std::vector<const char *> in;
    for (const std::string &t : texts) in.push_back(t.c_str());
    for (const bool named : {false, true}) {
        tRoadMarkerPriv m{};
        std::vector<char *> n(ROAD_MARKERTYPE_MAXPARAMS, nullptr);
        std::vector<std::string> nameOf(texts.size());
        for (size_t i = 0; named && i < texts.size(); i++) {
            nameOf[i] = i % 2 ? "n" + std::to_string(i) : "a b" + std::to_string(i);
            n[i] = nameOf[i].data();
        }
        m.paramNames = named ? n.data() : nullptr;
        for (const unsigned mode : {unsigned(ROAD_MODE_SCE7), unsigned(ROAD_MODE_EDIT)}) {
            SCOPED_TRACE(std::string(named ? "named " : "plain ") + (mode == ROAD_MODE_EDIT ? "editor" : "file"));
            const unsigned saved = road->Mode;
            road->Mode |= mode;
            char *text = nullptr;
            ASSERT_EQ(roadCreateUserMarkerString(road, &m, "Odd", in.data(), &text), 0);
            road->Mode = saved;
            ASSERT_EQ(roadParseUserMarkerString(road, &names, "Odd", text, &block), 0)
                << text << "\n" << lastMsg();
            for (size_t i = 0; i < texts.size(); i++) {
                EXPECT_EQ(str("Odd", int(i)), texts[i]) << i << ": " << text;
                if (named) {
                    ASSERT_NE(names[i], nullptr) << i << ": " << text;
                    EXPECT_EQ(names[i], nameOf[i]) << text;
                } else {
                    EXPECT_EQ(names[i], nullptr) << text;
                }
            }
            free(text);
            dropBlock("Odd");
        }
    }
}

TEST_F(RoadMarkerUserTest, AParameterWithoutRoomTakesNoValue)
{
    ASSERT_GE(RoadAddMarkerType(road, "Short", "id0"), 0); // the double has no room
    ASSERT_EQ(roadParseUserMarkerString(road, &names, "Short", "7 2.5", &block), 0);
    int k;
    memcpy(&k, block, sizeof k);
    EXPECT_EQ(k, 7);
    char *text = nullptr;
    ASSERT_EQ(roadCreateUserMarkerString(road, nullptr, "Short", block, &text), 0);
    EXPECT_STREQ(text, "7");
    free(text);
    freeBlock();
}

TEST_F(RoadMarkerUserTest, AStringBeyondItsLimitIsRefused)
{
    ASSERT_GE(RoadAddMarkerType(road, "Long", "SS"), 0);
    std::string a(600, 'a'), b(421, 'b'); // with the blank between: 1022 characters
    const char *texts[2] = {a.c_str(), b.c_str()};
    char *text = nullptr;
    ASSERT_EQ(roadCreateUserMarkerString(road, nullptr, "Long", texts, &text), 0);
    EXPECT_EQ(strlen(text), 1022u);
    free(text);
    b += 'b';
    texts[1] = b.c_str();
    EXPECT_EQ(roadCreateUserMarkerString(road, nullptr, "Long", texts, &text), -1);
    EXPECT_EQ(text, nullptr);
}

} // namespace

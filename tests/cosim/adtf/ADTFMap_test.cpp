// ADTF stream elements and quantities: mapping lines and their factors, the scaled copies in
// both directions on quantities of the dictionary, stream parts found by name, user buffers of
// other lengths than their part.
#include "cosim/adtf/ADTF_Map.h"

#include "core/dict/DataDict.h"
#include "tests/common/LogCatch_TestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Elem {
    const char *name;
    uint32_t size, type;
    uint16_t alignment;
};

// A stream of one struct holding the given elements, laid out as DDL 2.0 does.
void makeStream(tADTF_Stream &s, const char *name, const std::vector<Elem> &elems)
{
    std::strcpy(s.name, name);
    s.ddlVersion = ADTF_DDL_2_0;
    s.tree = ADTF_createNode();
    tADTF_Node *st = ADTF_addNodeTo(s.tree);
    for (const Elem &e : elems) {
        tADTF_Node *n = ADTF_addNodeTo(st);
        n->element = ADTF_NewElement((std::string(name) + "." + e.name).c_str(), e.size, e.type);
        n->alignment = e.alignment;
    }
    ASSERT_EQ(ADTF_FinishStream(&s), 0);
}

TEST(AdtfMapLine, WordsAndFactors)
{
    struct Case {
        std::string line;
        int result;
        float factor;
    };
    const Case cases[] = {
        {"speed Car.v", 1, 1.0f},   {"speed Car.v 2", 1, 2.0f}, {"speed Car.v 0", 1, 1.0f},
        {"speed Car.v -0.5", 1, -0.5f}, {"speed Car.v x", 1, 1.0f}, {"speed", 0, 0.0f},
        {"", 0, 0.0f},              {"speed " + std::string(128, 'q'), -1, 0.0f},
        {"speed " + std::string(127, 'q'), 1, 1.0f},
        // a number with a tail is no factor: it used to scale by its leading digits
        {"speed Car.v 2x", -1, 0.0f},
    };
    LogCatch::start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        char el[128], q[128];
        float f = 0.0f;
        ASSERT_EQ(ADTF_ScanMapLine(c.line.c_str(), "ADTF.out.StreamMap", 3, el, q, &f), c.result);
        if (c.result == 1) {
            EXPECT_STREQ(el, "speed");
            EXPECT_EQ(f, c.factor);
        }
        std::vector<std::string> errs = LogCatch::take(2, false);
        EXPECT_EQ(errs.size(), c.result < 0 ? 1u : 0u);
    }
    LogOutputHook = nullptr;
}

// A refused line is said once however many elements the stream has (it was said again for each
// of them), and the other lines still map.
TEST(AdtfMapLines, ARefusedLineIsSaidOnce)
{
    tADTF_Stream s{};
    makeStream(s, "io", {{"a", 4, DDict_Float, 4}, {"b", 4, DDict_Float, 4}, {"c", 4, DDict_Float, 4}});
    const char *lines[] = {"a Q.a 2x", "b Q.b 2"};
    LogCatch::start();
    EXPECT_EQ(ADTF_GetMappings(&s, lines, 2, "ADTF.io.StreamMap"), 1);
    EXPECT_EQ(LogCatch::take(2, false),
              std::vector<std::string>{"ADTF: ADTF.io.StreamMap, line 1: factor '2x' is no number"});
    LogOutputHook = nullptr;
    EXPECT_EQ(s.elements[0]->mapName, nullptr);
    ASSERT_NE(s.elements[1]->mapName, nullptr);
    EXPECT_STREQ(s.elements[1]->mapName, "Q.b");
    EXPECT_EQ(s.elements[1]->factor, 2.0f);
    ADTF_FreeStream(&s);
}

class AdtfMap : public ::testing::Test {
  protected:
    tADTF_Stream s{};
    int qi = 0;
    double qc = 0.0, qd = 0.0;

    void SetUp() override
    {
        DDictInit();
        DDefInt(nullptr, "Q.i", "", &qi, DDictPlace_IO_In);
        DDefDouble(nullptr, "Q.c", "", &qc, DDictPlace_IO_In);
        DDefDouble(nullptr, "Q.d", "", &qd, DDictPlace_IO_In);
        makeStream(s, "io",
                   {{"speed", 4, DDict_Float, 4},
                    {"count", 2, DDict_Short, 2},
                    {"pos.x", 8, DDict_Double, 8},
                    {"pos.y", 8, DDict_Double, 8}});
        const char *lines[] = {"speed Q.i 2", "junk", "count Q.c 0", "pos.x Q.d", "pos.y Q.missing 3", "speed Q.d"};
        EXPECT_EQ(ADTF_GetMappings(&s, lines, 6, "ADTF.io.StreamMap"), 4);
        EXPECT_EQ(ADTF_BindMappings(&s), 3); // Q.missing is not in the dictionary
    }
    void TearDown() override
    {
        ADTF_FreeStream(&s);
        DDictUninit();
    }
    template <class T> T &val(int i) { return *static_cast<T *>(s.elements[i]->value); }
};

// Factor 2 onto an int: 1.5 received writes 3, and 3 goes out as 1.5; factor 0 maps with 1.
TEST_F(AdtfMap, ScaledBothWays)
{
    EXPECT_EQ(s.elements[0]->factor, 2.0f);
    EXPECT_EQ(s.elements[1]->factor, 1.0f);
    EXPECT_EQ(s.elements[3]->factor, 3.0f);
    EXPECT_EQ(s.elements[3]->mapAddr, nullptr);
    val<float>(0) = 1.5f;
    val<short>(1) = -7;
    val<double>(2) = -2.25;
    val<double>(3) = 4.0;
    ADTF_MapIn(&s, 0);
    EXPECT_EQ(qi, 3);
    EXPECT_EQ(qc, -7.0);
    EXPECT_EQ(qd, -2.25); // the first line naming speed won; pos.x wrote Q.d
    qi = 3;
    qc = 9.9;
    qd = 0.125;
    ADTF_MapOut(&s);
    EXPECT_EQ(val<float>(0), 1.5f);
    EXPECT_EQ(val<short>(1), 9); // truncated toward zero
    EXPECT_EQ(val<double>(2), 0.125);
    EXPECT_EQ(val<double>(3), 4.0); // unbound: untouched
    ADTF_UnbindMappings(&s);
    qi = 0;
    val<float>(0) = 10.0f;
    ADTF_MapIn(&s, 0);
    EXPECT_EQ(qi, 0);
}

// Parts by name: the run of elements under a prefix and its span, streams searched in order.
TEST_F(AdtfMap, PartsByName)
{
    tADTF_Stream two[2] = {};
    makeStream(two[0], "a", {{"u", 1, DDict_UChar, 1}, {"w", 4, DDict_UInt, 4}});
    makeStream(two[1], "b", {{"u", 1, DDict_UChar, 1}, {"v.x", 2, DDict_Short, 2}, {"v.y", 2, DDict_Short, 2}});
    struct Case {
        const char *name;
        int stream; // -1 none
        uint32_t size;
        const char *first;
    };
    const Case cases[] = {
        {"a", 0, 8, "a.u"}, {"a.w", 0, 4, "a.w"}, {"b.v", 1, 4, "b.v.x"}, {"b", 1, 6, "b.u"}, {"c", -1, 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t size = 99;
        tADTF_Stream *st = nullptr;
        tADTF_Element *e = ADTF_FindPart(two, 2, c.name, &size, &st);
        EXPECT_EQ(size, c.size);
        if (c.stream < 0) {
            EXPECT_EQ(e, nullptr);
            continue;
        }
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->name, c.first);
        EXPECT_EQ(st, &two[c.stream]);
    }
    ADTF_FreeStream(&two[0]);
    ADTF_FreeStream(&two[1]);
}

// A user buffer longer than its part gets the part and zeros; a shorter one the part's start.
TEST(AdtfCopyPart, ShorterOfBothAndZeros)
{
    const unsigned char part[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    unsigned char user[12];
    std::memset(user, 0xEE, sizeof user);
    ADTF_CopyPart(user, 12, part, 8);
    EXPECT_EQ(std::memcmp(user, part, 8), 0);
    for (int i = 8; i < 12; i++) EXPECT_EQ(user[i], 0);
    std::memset(user, 0xEE, sizeof user);
    ADTF_CopyPart(user, 8, part, 12);
    EXPECT_EQ(std::memcmp(user, part, 8), 0);
    EXPECT_EQ(user[8], 0xEE);
}

} // namespace

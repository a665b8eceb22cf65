// ADTF data descriptions and stream trees: small DDL files written by the tests, read into
// streams, their names, layouts, fragments and the round trip of their serialised image.
#include "cosim/adtf/ADTF_DDict.h"

#include "core/dict/DataDict.h"
#include "cosim/adtf/ADTF_Stream.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A DDL file with the given version, structs and stream "ddlS" of struct "Top".
std::string ddlText(const std::string &version, const std::string &structs, const std::string &stream = "")
{
    return "<?xml version=\"1.0\"?>\n<adtf:ddl xmlns:adtf=\"adtf\">\n<header><language_version>" + version +
           "</language_version></header>\n<structs>\n" + structs + "</structs>\n<streams>\n" +
           (stream.empty() ? "<stream name=\"ddlS\" type=\"Top\"/>\n" : stream) + "</streams>\n</adtf:ddl>\n";
}

std::string elem(const char *name, const char *type, int bytepos, int align, const char *arraysize)
{
    char b[256];
    std::snprintf(b, sizeof b, "<element name=\"%s\" type=\"%s\" bytepos=\"%d\" alignment=\"%d\" arraysize=\"%s\"/>\n",
                  name, type, bytepos, align, arraysize);
    return b;
}

std::string top(const std::string &body, const char *name = "Top")
{
    return std::string("<struct name=\"") + name + "\" alignment=\"1\">\n<!-- elements -->\n" + body + "</struct>\n";
}

class AdtfDdl : public ::testing::Test {
  protected:
    fs::path dir;
    tADTF_Stream s{};
    tADTF_DDL *ddl = nullptr;

    void SetUp() override
    {
        char tmpl[] = "/tmp/adtf_ddl_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        LogCatch::start();
    }
    void TearDown() override
    {
        LogOutputHook = nullptr;
        ADTF_FreeStream(&s);
        ADTF_DDL_Free(ddl);
        fs::remove_all(dir);
    }
    // Reads the text as a DDL file and builds stream "S" of DDL stream "ddlS" from it.
    int build(const std::string &text, tADTF_Stream &st)
    {
        fs::path f = dir / "test.description";
        std::ofstream(f) << text;
        ADTF_DDL_Free(ddl);
        ddl = ADTF_DDL_Load(f.c_str());
        if (ddl == nullptr) return -2;
        if (ADTF_DDL_Version(ddl, nullptr) < 0) return -3;
        std::snprintf(st.name, sizeof st.name, "S");
        std::snprintf(st.ddlName, sizeof st.ddlName, "ddlS");
        return ADTF_CreateStream(ddl, &st);
    }
    int build(const std::string &text) { return build(text, s); }

    std::vector<std::string> names() const
    {
        std::vector<std::string> v;
        for (uint32_t i = 0; i < s.nElements; i++) v.push_back(s.elements[i]->name);
        return v;
    }
    long offset(const char *name) const
    {
        for (uint32_t i = 0; i < s.nElements; i++)
            if (std::strcmp(s.elements[i]->name, name) == 0)
                return static_cast<const unsigned char *>(s.elements[i]->value) - s.data;
        return -1;
    }
    static bool logged(const char *text)
    {
        for (const std::string &l : LogCatch::take(2, false))
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
};

// Names, data-buffer offsets and sizes of the laid-out elements, by version and array size.
TEST_F(AdtfDdl, LayoutByVersionAndArraySize)
{
    struct Case {
        const char *what;
        std::string version, body;
        std::vector<std::string> names;
        std::vector<long> offsets;
        uint32_t serSize, deserSize;
    };
    const std::string u8u32 = elem("a", "tUInt8", 0, 1, "1") + elem("b", "tUInt32", 1, 4, "1");
    const Case cases[] = {
        {"2.0 aligns b to 4", "2.0", u8u32, {"S.a", "S.b"}, {0, 4}, 5, 8},
        {"1.02 aligns too", "1.02", u8u32, {"S.a", "S.b"}, {0, 4}, 5, 8},
        {"3.0 packs", "3.0", u8u32, {"S.a", "S.b"}, {0, 1}, 5, 5},
        {"arraysize 0 leaves the element out", "2.0",
         elem("a", "tUInt8", 0, 1, "1") + elem("x", "tFloat64", 1, 1, "0") + elem("c", "tInt16", 1, 2, "1"),
         {"S.a", "S.c"}, {0, 2}, 3, 4},
        {"arraysize 3 gives indexed items", "2.0", elem("x", "tInt16", 0, 2, "3") + elem("c", "tUInt8", 6, 1, "1"),
         {"S.x.0", "S.x.1", "S.x.2", "S.c"}, {0, 2, 4, 6}, 7, 7},
        {"a gap in byte positions is on the wire only", "2.0",
         elem("a", "tUInt8", 0, 1, "1") + elem("b", "tUInt8", 4, 1, "1"), {"S.a", "S.b"}, {0, 1}, 5, 2},
        {"tBoolean is a tBool, tFloat64 8 bytes", "2.0",
         elem("f", "tBoolean", 0, 1, "1") + elem("d", "tFloat64", 1, 8, "1"), {"S.f", "S.d"}, {0, 8}, 9, 16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ADTF_FreeStream(&s);
        ASSERT_EQ(build(ddlText(c.version, top(c.body))), 0);
        EXPECT_EQ(s.dynamic, ADTF_LayoutFixed);
        EXPECT_EQ(names(), c.names);
        for (size_t i = 0; i < c.names.size(); i++) EXPECT_EQ(offset(c.names[i].c_str()), c.offsets[i]) << c.names[i];
        EXPECT_EQ(s.serSize, c.serSize);
        EXPECT_EQ(s.deserSize, c.deserSize);
        EXPECT_EQ(s.nFragments, 1);
        EXPECT_EQ(s.fragSize[0], c.serSize);
    }
    LogCatch::take(1, false); // the "3.0 not supported" warnings
}

// Nested structs name their items through every level; struct names do not appear.
TEST_F(AdtfDdl, NestedStructsAndStreamParts)
{
    const std::string structs = top(elem("x", "tFloat32", 0, 4, "1") + elem("y", "tFloat32", 4, 4, "1"), "Pt") +
                                top(elem("n", "tUInt8", 0, 1, "1") + elem("p", "Pt", 1, 4, "2"), "Top");
    const std::string stream =
        "<stream name=\"ddlS\" type=\"Top\">\n<struct type=\"Top\" bytepos=\"0\"/>\n<struct type=\"Pt\" bytepos=\"20\"/>\n</stream>\n";
    ASSERT_EQ(build(ddlText("2.0", structs, stream)), 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"S.n", "S.p.0.x", "S.p.0.y", "S.p.1.x", "S.p.1.y", "S.x", "S.y"}));
    // Top: n, then the array aligned to 4; the second part follows without rounding.
    EXPECT_EQ(offset("S.p.0.x"), 4);
    EXPECT_EQ(offset("S.p.1.y"), 16);
    EXPECT_EQ(offset("S.x"), 20);
    EXPECT_EQ(s.serSize, 28u); // Top 17 bytes, then Pt at 20
    EXPECT_EQ(ADTF_countNodes(s.tree), 1u + 1 + 1 + 1 + 2 * 3 + 1 + 2);
}

// The numbers of a description read as the parameter readers take one: an array size "0x2" or
// "2e0" is 2 items (it was the name of a size element that none is), one with a tail is none.
TEST_F(AdtfDdl, NumbersAreReadInTheOneGrammar)
{
    for (const char *size : {"2", "0x2", "2e0"}) {
        SCOPED_TRACE(size);
        ADTF_FreeStream(&s);
        ASSERT_EQ(build(ddlText("2.0", top(elem("n", "tUInt8", 0, 1, "1") + elem("a", "tUInt8", 1, 1, size)))), 0);
        EXPECT_EQ(names(), (std::vector<std::string>{"S.n", "S.a.0", "S.a.1"}));
    }
    ADTF_FreeStream(&s);
    EXPECT_EQ(build(ddlText("2.0", top(elem("a", "tUInt8", 0, 1, "2x")))), 0);
    EXPECT_TRUE(logged("ADTF: Invalid arraysize '2x' within element 'a' of struct 'Top'"));
    EXPECT_EQ(s.dynamic, ADTF_LayoutErrors);
}

// Faults of a description: the message, and a stream left marked with errors or not built.
TEST_F(AdtfDdl, DescriptionErrors)
{
    struct Case {
        std::string body;
        std::string message;
        int result;
    };
    const std::string inFile = " in DDL file '" + (dir / "test.description").string() + "': arraysize '";
    const Case cases[] = {
        {"<element name=\"a\" type=\"tUInt8\" alignment=\"1\" arraysize=\"1\"/>\n",
         "ADTF: Element 'a' without attribute bytepos within struct 'Top'", 0},
        {"<element name=\"a\" type=\"tUInt8\" bytepos=\"x\" alignment=\"1\" arraysize=\"1\"/>\n",
         "ADTF: Element 'a' within struct 'Top' has invalid bytepos", 0},
        {elem("a", "tUInt8", 0, 3, "1"), "ADTF: Element 'a' within struct 'Top' has invalid alignment", 0},
        {"<element type=\"tUInt8\" bytepos=\"0\" alignment=\"1\" arraysize=\"1\"/>\n",
         "ADTF: Element tag without attribute name within struct 'Top'", 0},
        {"<element name=\"a\" type=\"tUInt8\" bytepos=\"0\" alignment=\"1\"/>\n",
         "ADTF: Element 'a' without attribute arraysize within struct 'Top'", 0},
        {elem("a", "tBit", 0, 1, "1"), "ADTF: datatype 'tBit' is not supported!", 0},
        {elem("a", "tWord", 0, 1, "1"), "ADTF: Undefined structure or data type 'tWord'", 0},
        {elem("a", "tUInt32", 0, 1, "1") + elem("b", "tUInt8", 2, 1, "1"),
         "ADTF: 'b' within 'Top' has invalid bytepos 2 (should be at least 4)", 0},
        {elem("a", "tUInt8", 0, 1, "m"), "ADTF: Invalid arraysize 'm' within element 'a' of struct 'Top'", 0},
        {elem("n", "tInt16", 0, 1, "1") + elem("a", "tUInt8", 2, 1, "n"),
         "ADTF: Invalid arraysize 'n' within element 'a' of struct 'Top'", 0}, // a signed size element
        {elem("n", "tUInt8", 0, 1, "1") + elem("a", "tUInt8", 1, 1, "n") + elem("b", "tUInt8", 2, 1, "1"),
         "ADTF: 'b' within 'Top' has invalid bytepos 2 (must be -1)", 0},
        {elem("a", "Top", 0, 1, "1"), "ADTF: struct 'Top' contains itself", 0},
        // Arrays beyond the largest stream: element, struct, file and value named.
        {elem("a", "tUInt8", 0, 1, "518657"),
         "ADTF: Element 'a' of struct 'Top'" + inFile +
             "518657' is more than the 518656 bytes of the largest stream (Maximum stream size reached)",
         -1},
        {elem("big", "tUInt8", 0, 1, "2000000000"),
         "ADTF: Element 'big' of struct 'Top'" + inFile +
             "2000000000' is more than the 518656 bytes of the largest stream (Maximum stream size reached)",
         -1},
        {elem("n", "tUInt8", 0, 1, "1") + elem("f", "tFloat64", 1, 8, "70000"),
         "ADTF: Element 'f' of struct 'Top'" + inFile +
             "70000' of 8-byte items is more than the 518656 bytes of the largest stream (Maximum stream size "
             "reached)",
         -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        ADTF_FreeStream(&s);
        EXPECT_EQ(build(ddlText("2.0", top(c.body))), c.result);
        EXPECT_TRUE(logged(c.message.c_str()));
        if (c.result == 0) {
            EXPECT_EQ(s.dynamic, ADTF_LayoutErrors);
        }
    }
    ADTF_FreeStream(&s);
    EXPECT_EQ(build(ddlText("2.0", top(elem("a", "tUInt8", 0, 1, "1")), "<stream name=\"other\" type=\"Top\"/>\n")), -1);
    EXPECT_TRUE(logged(("ADTF: Can't find definition of 'ddlS' in ddl file '" +
                        (dir / "test.description").string() + "'")
                           .c_str()));
    EXPECT_EQ(build("<adtf:ddl><structs/></adtf:ddl>"), -3);
    EXPECT_TRUE(logged("Failed to get version of DDL file"));
}

// A description that names a struct, a stream, or an element within a struct twice, or that the
// XML reader cannot read (a file cut short), is refused as it is loaded, naming the file (and
// the reader's reason).
TEST_F(AdtfDdl, NamesTwiceOrAFileCutShortRefusedAtLoad)
{
    const std::string f = (dir / "test.description").string();
    const std::string a = elem("a", "tUInt8", 0, 1, "1"), full = ddlText("2.0", top(a));
    struct Case {
        const char *what;
        std::string text, message;
    };
    const Case cases[] = {
        {"an element twice", ddlText("2.0", top(a + elem("a", "tUInt8", 1, 1, "1"))),
         "ADTF: Element 'a' appears twice within struct 'Top', DDL file '" + f + "'"},
        {"a struct twice", ddlText("2.0", top(a) + top(elem("b", "tUInt8", 0, 1, "1"))),
         "ADTF: struct 'Top' is defined twice in DDL file '" + f + "'"},
        {"a stream twice",
         ddlText("2.0", top(a),
                 "<stream name=\"ddlS\" type=\"Top\"/>\n<stream name=\"ddlS\" type=\"Top\"/>\n"),
         "ADTF: stream 'ddlS' is defined twice in DDL file '" + f + "'"},
        {"cut short", full.substr(0, full.find("</structs>")),
         "ADTF IF: Can't read DDL file '" + f +
             "': Missing close tag </structs> under parent <adtf:ddl>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(build(c.text), -2);
        std::vector<std::string> got = LogCatch::take(2, false), warns = LogCatch::take(1, false);
        got.insert(got.end(), warns.begin(), warns.end());
        ASSERT_EQ(got.size(), 1u) << testing::PrintToString(got);
        EXPECT_EQ(got[0].rfind(c.message, 0), 0u) << got[0];
    }
    // The same element name in two structs is no name twice.
    EXPECT_EQ(build(ddlText("2.0", top(a) + top(a, "Other"))), 0);
    EXPECT_TRUE(LogCatch::take(2, false).empty());
}

// The headers a dynamic stream takes: any count up to 8 fragments and any total up to the
// largest stream, a fragment of those it has now; beyond them refused with what does not fit.
TEST_F(AdtfDdl, DynamicStreamHeadersBeyondAnyStreamRefused)
{
    ASSERT_EQ(build(ddlText("2.0",
                            top(elem("n", "tUInt8", 0, 1, "1") + elem("v", "tUInt16", 1, 2, "n")))),
              0);
    ASSERT_EQ(s.dynamic, ADTF_LayoutDynamic);
    ASSERT_EQ(s.nFragments, 1);
    struct Case {
        uint8_t fragment, fragments;
        uint32_t total;
        int fault;
        const char *why;
    };
    const Case cases[] = {
        {0, 1, 7, ADTF_FaultNone, ""},
        {0, 9, 7, ADTF_FaultCount, "9 fragments, a stream has at most 8"},
        {0, 1, 0xFFFFFFFFu, ADTF_FaultTotal,
         "a total of 4294967295 bytes, a stream has at most 518656"},
        {1, 2, 70000, ADTF_FaultFragment, "fragment 1, the stream has 1 now"},
        {2, 2, 7, ADTF_FaultFragment, "fragment 2 of 2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        tADTF_MsgHeader h{};
        h.fragment = c.fragment;
        h.fragments = c.fragments;
        h.total = c.total;
        h.length = 7;
        char why[96] = "";
        EXPECT_EQ(ADTF_FragmentFault(&s, &h, why, sizeof why), c.fault);
        EXPECT_STREQ(why, c.why);
    }
}

// The serialised image through fragments: an element cut by the fragment border arrives whole,
// gaps are zero, and fragment sizes follow the serialised size.
TEST_F(AdtfDdl, SerialisedImageRoundTrip)
{
    const std::string text =
        ddlText("2.0", top(elem("pad", "tUInt8", 0, 1, "64830") + elem("v", "tUInt32", 64830, 4, "1") +
                           elem("w", "tFloat64", 64840, 8, "1")));
    ASSERT_EQ(build(text), 0);
    ASSERT_EQ(s.nFragments, 2);
    EXPECT_EQ(s.fragSize[0], 64832u);
    EXPECT_EQ(s.fragSize[1], 64848u - 64832u);
    tADTF_Stream r{};
    tADTF_DDL *keep = ddl;
    ddl = nullptr;
    ASSERT_EQ(build(text, r), 0);
    for (uint32_t i = 0; i < s.nElements; i++)
        for (uint32_t b = 0; b < s.elements[i]->size; b++)
            static_cast<unsigned char *>(s.elements[i]->value)[b] = static_cast<unsigned char>(i * 7 + b + 1);
    std::vector<unsigned char> wire(ADTF_FragPayload * 2, 0xEE);
    ASSERT_EQ(ADTF_serialize(wire.data(), &s, 0), 0);
    ASSERT_EQ(ADTF_serialize(wire.data() + s.fragSize[0], &s, 1), 0);
    // v starts 2 bytes before the border: bytes 64830..64833; the gap 64834..64839 is zero.
    EXPECT_EQ(std::memcmp(wire.data() + 64830, s.elements[64830]->value, 4), 0);
    for (int i = 64834; i < 64840; i++) EXPECT_EQ(wire[i], 0) << i;
    ASSERT_EQ(ADTF_deserialize(wire.data() + s.fragSize[0], s.fragSize[1], &r, 1), 0);
    ASSERT_EQ(ADTF_deserialize(wire.data(), s.fragSize[0], &r, 0), 0);
    ASSERT_EQ(r.nElements, s.nElements);
    for (uint32_t i = 0; i < s.nElements; i++)
        ASSERT_EQ(std::memcmp(r.elements[i]->value, s.elements[i]->value, s.elements[i]->size), 0) << i;
    EXPECT_EQ(ADTF_deserialize(wire.data(), s.fragSize[0], &r, 2), -1); // no such fragment
    ADTF_FreeStream(&r);
    ADTF_DDL_Free(keep);
}

// A fixed stream is copied by runs of bytes contiguous on the wire and in memory, made once:
// the 64830 pad bytes one run, v (2 bytes past the pad on the wire, aligned to 64832 in memory)
// a second, w and the three items of a (both contiguous after w) a third. Serialising and
// receiving by the runs gives byte for byte what the walk over the tree gives, fragment border
// inside v included.
TEST_F(AdtfDdl, FixedStreamCopiedByRunsAsTheTreeWalkCopies)
{
    const std::string text = ddlText(
        "2.0", top(elem("pad", "tUInt8", 0, 1, "64830") + elem("v", "tUInt32", 64830, 4, "1") +
                   elem("w", "tFloat64", 64840, 8, "1") + elem("a", "tInt16", 64848, 2, "3")));
    ASSERT_EQ(build(text), 0);
    ASSERT_EQ(s.nCopyRuns, 3u);
    const long mem[3] = {0, 64832, 64840};
    const uint32_t wire[3] = {0, 64830, 64840}, len[3] = {64830, 4, 14};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(s.copyRuns[i].wire, wire[i]) << i;
        EXPECT_EQ(s.copyRuns[i].len, len[i]) << i;
        EXPECT_EQ(s.copyRuns[i].mem - s.data, mem[i]) << i;
    }
    ASSERT_EQ(s.nFragments, 2);

    for (uint32_t b = 0; b < s.deserSize; b++) s.data[b] = static_cast<unsigned char>(b * 31 + 7);
    tADTF_CopyRun *runs = s.copyRuns;
    std::vector<unsigned char> byRuns(s.serSize, 0xEE), byWalk(s.serSize, 0xEE);
    for (int k = 0, at = 0; k < s.nFragments; at += static_cast<int>(s.fragSize[k++])) {
        ASSERT_EQ(ADTF_serialize(byRuns.data() + at, &s, k), 0);
        s.copyRuns = nullptr; // the walk over the tree
        ASSERT_EQ(ADTF_serialize(byWalk.data() + at, &s, k), 0);
        s.copyRuns = runs;
    }
    EXPECT_EQ(byRuns, byWalk);

    // Received: a wire image of its own pattern into a cleared buffer, both ways.
    std::vector<unsigned char> in(s.serSize);
    for (size_t b = 0; b < in.size(); b++) in[b] = static_cast<unsigned char>(b * 13 + 5);
    std::vector<unsigned char> memRuns, memWalk;
    for (int pass = 0; pass < 2; pass++) {
        std::memset(s.data, 0, s.deserSize);
        s.copyRuns = pass == 0 ? runs : nullptr;
        for (int k = 0, at = 0; k < s.nFragments; at += static_cast<int>(s.fragSize[k++]))
            ASSERT_EQ(ADTF_deserialize(in.data() + at, s.fragSize[k], &s, k), 0);
        (pass == 0 ? memRuns : memWalk).assign(s.data, s.data + s.deserSize);
    }
    s.copyRuns = runs;
    EXPECT_EQ(memRuns, memWalk);
    EXPECT_EQ(std::memcmp(s.data + 64832, in.data() + 64830, 4), 0); // v across the border
}

TEST(AdtfFragments, SizesByTable)
{
    struct Case {
        uint32_t serSize;
        int result;
        std::vector<uint32_t> sizes;
    };
    const Case cases[] = {
        {0, 0, {}},
        {1, 0, {1}},
        {64832, 0, {64832}},
        {64833, 0, {64832, 1}},
        {129664, 0, {64832, 64832}},
        {518656, 0, std::vector<uint32_t>(8, 64832)},
        {518657, -1, {}},
    };
    LogCatch::start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.serSize);
        tADTF_Stream s{};
        s.serSize = c.serSize;
        ASSERT_EQ(ADTF_SetFragments(&s), c.result);
        if (c.result < 0) {
            EXPECT_EQ(LogCatch::take(2, false), std::vector<std::string>{"Maximum stream size reached (518656)"});
            continue;
        }
        ASSERT_EQ(s.nFragments, c.sizes.size());
        for (size_t i = 0; i < c.sizes.size(); i++) EXPECT_EQ(s.fragSize[i], c.sizes[i]);
    }
    LogOutputHook = nullptr;
}

// A dynamic array follows the length received before it: items built, renamed and laid out
// anew, none for a length of 0; a length past the largest stream is refused.
TEST_F(AdtfDdl, DynamicArrayFollowsReceivedLength)
{
    const std::string text = ddlText("2.0", top(elem("n", "tUInt8", 0, 1, "1") + elem("v", "tUInt16", 1, 2, "n") +
                                                elem("t", "tUInt8", -1, 1, "1")));
    ASSERT_EQ(build(text), 0);
    ASSERT_EQ(s.dynamic, ADTF_LayoutDynamic);
    EXPECT_EQ(names(), (std::vector<std::string>{"S.n", "S.v.0", "S.t"}));
    struct Case {
        std::vector<unsigned char> wire;
        std::vector<std::string> names;
        std::vector<long> offsets;
    };
    const Case cases[] = {
        {{3, 1, 0, 2, 0, 3, 0, 9}, {"S.n", "S.v.0", "S.v.1", "S.v.2", "S.t"}, {0, 2, 4, 6, 8}},
        {{0, 9}, {"S.n", "S.t"}, {0, 2}}, // the empty array still aligns
        {{1, 5, 0, 9}, {"S.n", "S.v.0", "S.t"}, {0, 2, 4}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.names.size());
        ASSERT_EQ(ADTF_deserialize(c.wire.data(), static_cast<uint32_t>(c.wire.size()), &s, 0), 0);
        EXPECT_EQ(names(), c.names);
        EXPECT_EQ(s.serSize, c.wire.size());
        for (size_t i = 0; i < c.names.size(); i++) EXPECT_EQ(offset(c.names[i].c_str()), c.offsets[i]);
        // Every element holds its bytes from the wire: the items in order, the trailer last.
        for (uint32_t i = 1; i + 1 < s.nElements; i++) {
            uint16_t v;
            std::memcpy(&v, s.elements[i]->value, 2);
            EXPECT_EQ(v, c.wire[1 + 2 * (i - 1)]);
        }
        EXPECT_EQ(*static_cast<unsigned char *>(s.elements[s.nElements - 1]->value), 9);
        std::vector<unsigned char> back(c.wire.size());
        ASSERT_EQ(ADTF_serialize(back.data(), &s, 0), 0);
        EXPECT_EQ(back, c.wire);
    }
    // The template stays as built: one item.
    EXPECT_EQ(ADTF_countNodes(s.treeTemplate), 1u + 1 + 1 + 1 + 1 + 1);
}

// Dynamic arrays of items that hold dynamic arrays: every level follows its received length,
// the items follow one another however long each is, and two-digit indexes name them.
TEST_F(AdtfDdl, NestedDynamicArrays)
{
    const std::string structs = top(elem("m", "tUInt8", 0, 1, "1") + elem("w", "tUInt8", 1, 1, "m"), "In") +
                                top(elem("n", "tUInt8", 0, 1, "1") + elem("o", "In", 1, 1, "n"));
    ASSERT_EQ(build(ddlText("2.0", structs)), 0);
    ASSERT_EQ(s.dynamic, ADTF_LayoutDynamic);
    std::vector<unsigned char> twelve(12, 0);
    twelve[0] = 12;
    twelve.insert(twelve.end(), {1, 5});
    struct Case {
        std::vector<unsigned char> wire;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {{2, 1, 7, 2, 8, 9}, {"S.n", "S.o.0.m", "S.o.0.w.0", "S.o.1.m", "S.o.1.w.0", "S.o.1.w.1"}},
        {{2, 0, 3, 4, 5, 6}, {"S.n", "S.o.0.m", "S.o.1.m", "S.o.1.w.0", "S.o.1.w.1", "S.o.1.w.2"}},
        {twelve, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.wire.size());
        ASSERT_EQ(ADTF_deserialize(c.wire.data(), static_cast<uint32_t>(c.wire.size()), &s, 0), 0);
        if (!c.names.empty()) {
            EXPECT_EQ(names(), c.names);
        }
        EXPECT_EQ(s.serSize, c.wire.size());
        std::vector<unsigned char> back(c.wire.size());
        ASSERT_EQ(ADTF_serialize(back.data(), &s, 0), 0);
        EXPECT_EQ(back, c.wire);
    }
    ASSERT_EQ(s.nElements, 1u + 12 + 1);
    EXPECT_STREQ(s.elements[12]->name, "S.o.11.m");
    EXPECT_STREQ(s.elements[13]->name, "S.o.11.w.0");
    EXPECT_EQ(*static_cast<unsigned char *>(s.elements[13]->value), 5);
}

// A user's sample of a dynamic output stream, laid out as its C structure: the array follows
// the length in it, and a buffer too short for the last element copies what fits.
TEST_F(AdtfDdl, UserSampleOfDynamicStream)
{
    ASSERT_EQ(build(ddlText("2.0", top(elem("n", "tUInt8", 0, 1, "1") + elem("v", "tUInt16", 1, 2, "n") +
                                       elem("t", "tUInt8", -1, 1, "1")))),
              0);
    struct User {
        uint8_t n;
        uint16_t v[3];
        uint8_t t;
    } u{3, {0x101, 0x202, 0x303}, 42};
    static_assert(offsetof(User, t) == 8);
    ASSERT_EQ(ADTF_interpretUserData(&s, "S", &u, offsetof(User, t) + 1), 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"S.n", "S.v.0", "S.v.1", "S.v.2", "S.t"}));
    std::vector<unsigned char> wire(s.serSize);
    ASSERT_EQ(s.serSize, 8u);
    ASSERT_EQ(ADTF_serialize(wire.data(), &s, 0), 0);
    EXPECT_EQ(wire, (std::vector<unsigned char>{3, 1, 1, 2, 2, 3, 3, 42}));
    // Two items, the trailer beyond the buffer.
    u = {2, {0x505, 0x606, 0}, 77};
    EXPECT_EQ(ADTF_interpretUserData(&s, "S", &u, 6), -1);
    ASSERT_EQ(s.nElements, 4u);
    ASSERT_EQ(ADTF_serialize(wire.data(), &s, 0), 0);
    EXPECT_EQ(std::vector<unsigned char>(wire.begin(), wire.begin() + 5), (std::vector<unsigned char>{2, 5, 5, 6, 6}));
}

// A long list that shrinks, empties and grows again, sample after sample: each sample's
// elements hold its values at the places its length gives, the serialised image is the wire's
// byte for byte, and once the list was as long as it gets no length change allocates.
TEST_F(AdtfDdl, DynamicLengthChangesReuseTheLongestLayout)
{
    const std::string obj = top(elem("id", "tUInt32", 0, 4, "1") + elem("x", "tFloat32", 4, 4, "1"), "Obj");
    ASSERT_EQ(build(ddlText("2.0", obj + top(elem("n", "tUInt32", 0, 4, "1") + elem("obj", "Obj", 4, 4, "n") +
                                             elem("t", "tUInt16", -1, 2, "1")))),
              0);
    ASSERT_EQ(s.dynamic, ADTF_LayoutDynamic);
    // Sample k of L objects: n, then id 100000 k + i and x = i / 4 - k per object, then t.
    auto wire = [](uint32_t k, uint32_t L) {
        std::vector<unsigned char> w(4 + 8 * static_cast<size_t>(L) + 2);
        std::memcpy(w.data(), &L, 4);
        for (uint32_t i = 0; i < L; i++) {
            const uint32_t id = 100000 * k + i;
            const float x = static_cast<float>(i) / 4 - static_cast<float>(k);
            std::memcpy(&w[4 + 8 * i], &id, 4);
            std::memcpy(&w[8 + 8 * i], &x, 4);
        }
        const uint16_t t = static_cast<uint16_t>(0xBE00 + k);
        std::memcpy(&w[4 + 8 * L], &t, 2);
        return w;
    };
    const bool countNew = testAllocCountingWorks();
    const uint32_t lengths[] = {1000, 999, 0, 1000, 999, 0, 1000, 3};
    for (uint32_t k = 0; k < std::size(lengths); k++) {
        const uint32_t L = lengths[k];
        SCOPED_TRACE(testing::Message() << "sample " << k << ", " << L << " objects");
        const std::vector<unsigned char> w = wire(k, L);
        const uint64_t treeAllocs = ADTF_TreeAllocs();
        TestAllocs = 0;
        TestCountAllocs = true;
        const int rc = ADTF_deserialize(w.data(), static_cast<uint32_t>(w.size()), &s, 0);
        TestCountAllocs = false;
        ASSERT_EQ(rc, 0);
        if (k == 0) {
            EXPECT_GT(ADTF_TreeAllocs(), treeAllocs); // the one growth, from the description's item
        } else {
            EXPECT_EQ(ADTF_TreeAllocs(), treeAllocs);
            if (countNew) {
                EXPECT_EQ(TestAllocs.load(), 0);
            }
        }
        ASSERT_EQ(s.nElements, 2 * L + 2);
        EXPECT_EQ(s.serSize, w.size());
        EXPECT_EQ(s.deserSize, 4 + 8 * L + 2);
        EXPECT_EQ(*static_cast<uint32_t *>(s.elements[0]->value), L);
        for (uint32_t i = 0; i < L; i++) {
            const tADTF_Element *id = s.elements[1 + 2 * i], *x = s.elements[2 + 2 * i];
            ASSERT_EQ(static_cast<unsigned char *>(id->value) - s.data, 4 + 8 * i);
            ASSERT_EQ(static_cast<unsigned char *>(x->value) - s.data, 8 + 8 * i);
            ASSERT_EQ(*static_cast<uint32_t *>(id->value), 100000 * k + i);
            ASSERT_EQ(*static_cast<float *>(x->value), static_cast<float>(i) / 4 - static_cast<float>(k));
        }
        if (L > 0) {
            EXPECT_EQ(s.elements[2 * L]->name, "S.obj." + std::to_string(L - 1) + ".x");
        }
        const tADTF_Element *t = s.elements[2 * L + 1];
        EXPECT_STREQ(t->name, "S.t");
        EXPECT_EQ(static_cast<unsigned char *>(t->value) - s.data, 4 + 8 * L);
        EXPECT_EQ(*static_cast<uint16_t *>(t->value), 0xBE00 + k);
        std::vector<unsigned char> back(s.serSize);
        ASSERT_EQ(ADTF_serialize(back.data(), &s, 0), 0);
        EXPECT_EQ(back, w);
    }
    // Freeing the stream frees the parked items too (the sanitizers' leak check sees it).
}

// A length in one byte bounds its array by the description: the items are built with the
// stream (at most 255, fewer when they could not fit the largest stream), so no sample
// allocates, the first one included; a length the largest stream cannot take is refused.
TEST_F(AdtfDdl, ByteLengthArraysBuiltWithTheStream)
{
    struct Case {
        const char *item;    // the array's element type
        const char *structs; // further structs
        uint32_t itemBytes;
        std::vector<uint32_t> lengths; // all taken
        uint32_t refused;              // 0: none
    };
    const std::string big = top(elem("d", "tFloat64", 0, 8, "300"), "Big"); // 2,400 bytes: 216 fit
    const Case cases[] = {
        {"tUInt16", "", 2, {255, 7, 0, 255, 1}, 0},
        {"Big", big.c_str(), 2400, {216, 3, 0, 216}, 217},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item);
        ADTF_FreeStream(&s);
        s = tADTF_Stream{};
        ASSERT_EQ(build(ddlText("2.0", c.structs + top(elem("n", "tUInt8", 0, 1, "1") + elem("v", c.item, 1, 1, "n") +
                                                       elem("t", "tUInt8", -1, 1, "1")))),
                  0);
        const uint64_t before = ADTF_TreeAllocs();
        for (size_t k = 0; k < c.lengths.size(); k++) {
            const uint32_t L = c.lengths[k];
            std::vector<unsigned char> w(1 + c.itemBytes * static_cast<size_t>(L) + 1);
            w[0] = static_cast<unsigned char>(L);
            for (size_t b = 1; b + 1 < w.size(); b++) w[b] = static_cast<unsigned char>(b * 7 + k);
            w.back() = static_cast<unsigned char>(0xA0 + k);
            // Fragment by fragment: the first one's length sets how many follow.
            uint32_t at = 0;
            for (int f = 0; f < s.nFragments; f++) {
                const uint32_t len = std::min<uint32_t>(ADTF_FragPayload, static_cast<uint32_t>(w.size()) - at);
                ASSERT_EQ(ADTF_deserialize(w.data() + at, len, &s, f), 0) << L;
                at += s.fragSize[f];
            }
            EXPECT_EQ(s.serSize, w.size());
            EXPECT_EQ(*static_cast<unsigned char *>(s.elements[s.nElements - 1]->value), 0xA0 + k);
            std::vector<unsigned char> back(s.serSize);
            for (int f = 0, off = 0; f < s.nFragments; off += static_cast<int>(s.fragSize[f++]))
                ASSERT_EQ(ADTF_serialize(back.data() + off, &s, f), 0);
            EXPECT_EQ(back, w) << L;
        }
        EXPECT_EQ(ADTF_TreeAllocs(), before) << "nothing allocated after the stream was made";
        if (c.refused != 0) {
            const unsigned char w[2] = {static_cast<unsigned char>(c.refused), 0};
            EXPECT_EQ(ADTF_deserialize(w, sizeof w, &s, 0), -1);
            EXPECT_TRUE(logged("exceeds the maximum stream size"));
        }
    }
    // The template stays the stream as described: one item.
    EXPECT_EQ(s.treeTemplate->children[0]->children[1]->nChildren, 1u);
}

TEST_F(AdtfDdl, DynamicLengthBeyondLargestStreamRefused)
{
    ASSERT_EQ(build(ddlText("2.0", top(elem("n", "tUInt32", 0, 1, "1") + elem("v", "tFloat64", 4, 8, "n")))), 0);
    const unsigned char wire[12] = {0xFF, 0xFF, 0x00, 0x00}; // 65535 items of 8 bytes
    EXPECT_EQ(ADTF_deserialize(wire, sizeof wire, &s, 0), -1);
    EXPECT_TRUE(logged("exceeds the maximum stream size"));
    EXPECT_EQ(s.nElements, 2u); // unchanged
}

// Two arrays that each fit the largest stream but not together: the second length is refused
// as often as it comes, the stream keeps a layout within its buffer, and the next sample that
// fits is taken whole.
TEST_F(AdtfDdl, ArraysTooLongTogetherRefusedAndTheNextSampleTaken)
{
    ASSERT_EQ(build(ddlText("2.0", top(elem("n", "tUInt32", 0, 4, "1") + elem("a", "tFloat64", 4, 8, "n") +
                                       elem("m", "tUInt32", -1, 4, "1") + elem("b", "tFloat64", -1, 8, "m")))),
              0);
    const uint32_t L = 40000; // 320,000 bytes each
    std::vector<unsigned char> w(4 + 8 * L + 4 + 8 * L, 0x11);
    std::memcpy(&w[0], &L, 4);
    std::memcpy(&w[4 + 8 * L], &L, 4);
    ASSERT_EQ(ADTF_deserialize(w.data(), ADTF_FragPayload, &s, 0), 0); // n; m comes with fragment 4
    ASSERT_EQ(s.nFragments, 5);
    // Fragment 4 holds m and the start of b.
    const uint32_t at = 4 * ADTF_FragPayload;
    for (int k = 0; k < 2; k++) {
        EXPECT_EQ(ADTF_deserialize(w.data() + at, static_cast<uint32_t>(w.size()) - at, &s, 4), -1);
        EXPECT_TRUE(logged("Maximum stream size reached (518656)"));
        EXPECT_LE(s.deserSize, s.dataCap);
        for (uint32_t i = 0; i < s.nElements; i++)
            ASSERT_LE(static_cast<unsigned char *>(s.elements[i]->value) + s.elements[i]->size, s.data + s.dataCap);
    }
    const unsigned char small[] = {1, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 2, 0, 0, 0, 9, 9, 9, 9, 9, 9, 9, 9,
                                   7, 7, 7, 7, 7, 7, 7, 7};
    ASSERT_EQ(ADTF_deserialize(small, sizeof small, &s, 0), 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"S.n", "S.a.0", "S.m", "S.b.0", "S.b.1"}));
    std::vector<unsigned char> back(s.serSize);
    ASSERT_EQ(ADTF_serialize(back.data(), &s, 0), 0);
    EXPECT_EQ(back, std::vector<unsigned char>(small, small + sizeof small));
}

// A size element behind another array that moved lies in a fragment still to come: until it
// comes it reads 0 (not the bytes of what sat there before), so the first fragment is taken
// and the sample is whole once all have come.
TEST_F(AdtfDdl, ASizeElementInALaterFragmentReadsZeroUntilItComes)
{
    ASSERT_EQ(build(ddlText("2.0", top(elem("n", "tUInt32", 0, 4, "1") + elem("a", "tFloat64", 4, 8, "n") +
                                       elem("m", "tUInt32", -1, 4, "1") + elem("b", "tFloat64", -1, 8, "m")))),
              0);
    auto sample = [](uint32_t n, uint32_t m) {
        std::vector<unsigned char> w(4 + 8 * n + 4 + 8 * m, 0x11);
        std::memcpy(&w[0], &n, 4);
        std::memcpy(&w[4 + 8 * n], &m, 4);
        return w;
    };
    auto take = [&](const std::vector<unsigned char> &w) {
        uint32_t at = 0;
        for (int f = 0; f < s.nFragments; f++) {
            const uint32_t len = std::min<uint32_t>(ADTF_FragPayload, static_cast<uint32_t>(w.size()) - at);
            if (ADTF_deserialize(w.data() + at, len, &s, f) != 0) return f;
            at += s.fragSize[f];
        }
        return -1;
    };
    // 40,000 items of a: m at byte 320,004 in fragment 4; then 30,000: m at 240,004, where a's
    // bytes 0x11 were, in fragment 3.
    for (const auto &[n, m] : {std::pair<uint32_t, uint32_t>{40000, 0}, {30000, 1}}) {
        SCOPED_TRACE(n);
        const std::vector<unsigned char> w = sample(n, m);
        EXPECT_EQ(take(w), -1) << "refused at this fragment";
        EXPECT_EQ(s.nElements, 1 + n + 1 + m);
        EXPECT_EQ(s.serSize, w.size());
        std::vector<unsigned char> back(s.serSize);
        for (int f = 0, off = 0; f < s.nFragments; off += static_cast<int>(s.fragSize[f++]))
            ASSERT_EQ(ADTF_serialize(back.data() + off, &s, f), 0);
        EXPECT_EQ(back, w);
    }
}

// Stream lines: names up to their records' length taken, longer ones refused naming the line.
TEST(AdtfStreamLine, NamesAndLimits)
{
    const std::string n127(127, 'a'), n128(128, 'a'), d63(63, 'd'), d64(64, 'd');
    struct Case {
        std::string line;
        int withRate, result;
        const char *message;
    };
    const Case cases[] = {
        {"In ddlIn", 0, 1, nullptr},
        {"Out ddlOut 10", 1, 1, nullptr},
        {"Out ddlOut", 1, 0, nullptr},
        // the rate in the readers' one grammar; a tail, a fraction or a rate beyond the record
        // used to be taken as its leading digits or to skip the line without a word
        {"Out ddlOut 1e1", 1, 1, nullptr},
        {"Out ddlOut 0xA", 1, 1, nullptr},
        {"Out ddlOut 10x", 1, -1, "ADTF: ADTF.Stream.In, line 4: rate '10x' is no whole number of cycles (0 .. 4294967295)"},
        {"Out ddlOut 2.5", 1, -1, "ADTF: ADTF.Stream.In, line 4: rate '2.5' is no whole number of cycles (0 .. 4294967295)"},
        {"Out ddlOut 4294967296", 1, -1,
         "ADTF: ADTF.Stream.In, line 4: rate '4294967296' is out of range (0 .. 4294967295)"},
        {"lonely", 0, 0, nullptr},
        {n127 + " " + d63, 0, 1, nullptr},
        {n128 + " " + d63, 0, -1, "ADTF: ADTF.Stream.In, line 4: stream name longer than 127 characters"},
        {n127 + " " + d64, 0, -1, "ADTF: ADTF.Stream.In, line 4: DDL stream name longer than 63 characters"},
    };
    LogCatch::start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        tADTF_Stream s{};
        EXPECT_EQ(ADTF_ScanStreamLine(c.line.c_str(), "ADTF.Stream.In", 4, c.withRate, &s), c.result);
        std::vector<std::string> errs = LogCatch::take(2, false);
        if (c.message != nullptr) {
            EXPECT_EQ(errs, std::vector<std::string>{c.message});
        } else {
            EXPECT_TRUE(errs.empty());
        }
        if (c.result == 1) {
            EXPECT_EQ(c.line.substr(0, c.line.find(' ')), s.name);
            EXPECT_EQ(c.withRate ? 10u : 0u, s.rate);
        }
    }
    LogOutputHook = nullptr;
}

} // namespace

// Tests of the MDF 4.1 writer: every file it writes is read back by the independent reader of
// MdfReader.h, which checks the block layout, and every sample must come back bit for bit
// (plain, zipped and transposed streams, all quantity types, several channel groups); also the
// channel and conversion blocks of A2L objects and address ranges, texts, attachments, write
// errors and threads.
#include "core/store/Mdf.h"
#include "tests/core/store/MdfReader.h"

#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "core/rt/SysTime.h"
#include "core/store/A2LDict.h"

#include <gtest/gtest.h>
#include <mxml.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <atomic>
#include <cmath>
#include <fstream>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>

namespace {

using Lines = std::vector<std::string>;

// Fixture for the whole suite. It gives a test its own temporary directory and collects the
// warnings and errors the writer logs, so that TearDown can fail a test that left one unexplained.
// Tests that provoke a message must fetch it with reports() before they end.
class MdfTest : public ::testing::Test {
  protected:
    // Absolute path without a trailing slash, set by SetUp. TearDown removes it with all its
    // contents, so nothing a test writes below it survives.
    std::string Dir;

    // The list of messages is emptied before the hook goes in, because it is static and could
    // still hold lines from an earlier test of the same process.
    void SetUp() override
    {
        {
            std::lock_guard<std::mutex> lock(LogMutex);
            Logged.clear();
        }
        LogOutputHook = hook;
        // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to
        // a string literal. A fatal failure here makes googletest skip the test body.
        char tmpl[] = "/tmp/vtx-mdf-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        Dir = tmpl;
    }

    // The hook is taken out before the messages are checked, so nothing logged during clean-up can
    // be counted. An expected message that the test did not fetch fails it here too.
    void TearDown() override
    {
        LogOutputHook = nullptr;
        EXPECT_EQ(reports(), Lines{}) << "unexpected warnings or errors";
        std::filesystem::remove_all(Dir);
    }

    // The warnings and errors reported since the last call, each "<W|E> <class>: <text>".
    static Lines reports()
    {
        std::lock_guard<std::mutex> lock(LogMutex);
        Lines v;
        // The swap hands over the lines and leaves Logged empty in one step under the lock, so a
        // message shows up in exactly one call's result. Two calls in a row without logging
        // between them give an empty second list.
        v.swap(Logged);
        return v;
    }

    // Only joins the strings and creates nothing. A name with subdirectories, as in
    // "no/such/dir/x.mf4", therefore gives a path that cannot be opened, which the open-failure
    // test uses.
    std::string path(const std::string &name) const { return Dir + "/" + name; }

  private:
    // Guards Logged, since the thread test runs the writer on four threads and the hook may be
    // entered from any of them. Both members are static because the hook is a plain function
    // pointer without an object.
    static inline std::mutex LogMutex;
    static inline Lines Logged;

    // Keeps warnings and errors and drops the other kinds of message. A warning of class 0 with
    // text "MDF: x" becomes "W 0: MDF: x"; a null text becomes an empty one, because building a
    // std::string from a null pointer is undefined.
    static int hook(int errClass, const char *text, int kind)
    {
        if (kind != LogKind_Warn && kind != LogKind_Err) return 1;
        std::lock_guard<std::mutex> lock(LogMutex);
        Logged.push_back(std::string(kind == LogKind_Err ? "E " : "W ") + std::to_string(errClass) +
                         ": " + (text != nullptr ? text : ""));
        return 1;
    }
};

// ---- record layouts built from dictionary entries, as the result storage builds them ----

struct Column {
    // The name "Time" has a meaning: Layout makes that column the master channel and expects it
    // back as such. Other names give ordinary channels.
    std::string Name, Unit;
    int Type;
    // Of these bits TypeOf looks at DDictFlag_Double4 alone, and only for DDict_Double.
    uint32_t Flags;
};

// Size of a column in the record and the data type and bit count its channel must have.
struct ColumnType {
    // Size is in bytes. DataType is the MDF 4.1 channel code for little-endian data: 0 unsigned
    // integer, 2 signed integer, 4 IEEE float; 10 is a byte array.
    int Size, DataType, Bits;
};
// The expected mapping from dictionary type to channel, written out here so that Check does not
// take it from the writer it tests. Layout also uses it to place the columns, so a wrong entry
// shifts all columns behind it.
ColumnType TypeOf(const Column &c)
{
    switch (c.Type) {
    case DDict_Double:
        // A double may be stored in the record as a 4-byte float. "Car.Yaw" is such a column: it
        // takes 4 bytes and must come back as type 4 with 32 bits.
        return (c.Flags & DDictFlag_Double4) ? ColumnType{4, 4, 32} : ColumnType{8, 4, 64};
    case DDict_Float:
        return {4, 4, 32};
    case DDict_LLong:
        return {8, 2, 64};
    case DDict_ULLong:
        return {8, 0, 64};
    case DDict_Long:
    // DDict_Long has 4 bytes like DDict_Int, whatever size the C type long has on the platform.
    case DDict_Int:
        return {4, 2, 32};
    case DDict_ULong:
    case DDict_UInt:
        return {4, 0, 32};
    case DDict_Short:
        return {2, 2, 16};
    case DDict_UShort:
        return {2, 0, 16};
    case DDict_Char:
        return {1, 2, 8};
    case DDict_UChar:
        return {1, 0, 8};
    }
    // A type outside the list takes no room in the record, so the next column would get the same
    // offset.
    return {0, 10, 0};
}

// The expected shape of one record: it computes the offsets, describes them to a stream with
// Describe and compares a group read back with Check. Columns lie back to back without alignment
// gaps; only the record's end is padded.
struct Layout {
    std::vector<Column> Cols;
    // Byte offset of each column, with the same index as Cols.
    std::vector<int> Offset;
    // The padding is declared to the writer as invalidation bytes, so it belongs to the record
    // length but to no channel.
    int DataBytes = 0, InvalBytes = 0;

    // Sizes 4, 4, 4, 2, 2, 1, 1 give the offsets 0, 4, 8, 12, 14, 16, 17 and 18 data bytes; 6
    // bytes of padding then make a record of 24.
    explicit Layout(std::vector<Column> cols) : Cols(std::move(cols))
    {
        for (const Column &c : Cols) {
            Offset.push_back(DataBytes);
            DataBytes += TypeOf(c).Size;
        }
        // The outer remainder matters when the data already fills whole 8-byte units: 16 data
        // bytes give 8 - 0 = 8, which it turns into 0. With 44 data bytes the result is 4.
        InvalBytes = (8 - DataBytes % 8) % 8; // records padded to 8 bytes
    }
    // The length that mdf_StreamWrite must be given for a record. Check divides by it, so a layout
    // needs at least one column of known type.
    int RecLen() const { return DataBytes + InvalBytes; }

    // One channel per column, "Time" as master channel.
    void Describe(tMdfStream *s) const
    {
        for (size_t i = 0; i < Cols.size(); i++) {
            // Zeroed so that the entry's other fields are null or 0 and only the four set below
            // describe the channel.
            tDDictEntry e = {};
            // The casts are needed because the entry has plain char pointers. Several tests call
            // Describe on a temporary Layout that is gone after the statement, so they rely on the
            // stream not needing these strings once the call has returned.
            e.Name = const_cast<char *>(Cols[i].Name.c_str());
            e.Unit = const_cast<char *>(Cols[i].Unit.c_str());
            e.Type = Cols[i].Type;
            e.Flags = Cols[i].Flags;
            bool time = Cols[i].Name == "Time";
            // A failing ASSERT returns from Describe only. The calling test goes on with a stream
            // that has fewer channels, and Check then reports the wrong channel count.
            ASSERT_EQ(mdf_StreamCfgFromDDE(s, &e, Offset[i], time ? MdfCN_Master : MdfCN_Fixed,
                                           time ? MdfSync_Time : MdfSync_None, 0),
                      0);
        }
    }

    // Every channel sits where the layout put it, with its type, and every sample of every
    // record comes back bit for bit.
    void Check(const mdfread::Group &g, const std::vector<uint8_t> &written) const
    {
        // These four must hold before anything is compared: the loops below take their record
        // count from the file and their addresses from the layout, and a mismatch could lead to
        // reads beyond the end of written.
        ASSERT_EQ(g.DataBytes, (uint32_t)DataBytes);
        ASSERT_EQ(g.InvalBytes, (uint32_t)InvalBytes);
        ASSERT_EQ(g.CycleCount, written.size() / RecLen());
        ASSERT_EQ(g.Channels.size(), Cols.size());
        // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both byte vectors when they
        // differ. The padding bytes are part of this comparison.
        EXPECT_TRUE(g.Data == written) << "record data differs";
        for (size_t i = 0; i < Cols.size(); i++) {
            // Looked up by name and not by index, since the channel chain in the file runs in the
            // opposite order to Cols.
            const mdfread::Channel *c = g.Find(Cols[i].Name);
            ASSERT_NE(c, nullptr) << Cols[i].Name;
            ColumnType t = TypeOf(Cols[i]);
            EXPECT_EQ(c->ByteOffset, (uint32_t)Offset[i]) << c->Name;
            EXPECT_EQ(c->BitOffset, 0);
            EXPECT_EQ(c->BitCount, (uint32_t)t.Bits) << c->Name;
            EXPECT_EQ(c->DataType, t.DataType) << c->Name;
            EXPECT_EQ(c->Unit, Cols[i].Unit);
            // 2 is the master channel type and 1 time as its synchronisation, matching
            // MdfCN_Master and MdfSync_Time in Describe; other columns must have 0 for both.
            EXPECT_EQ(c->Type, Cols[i].Name == "Time" ? 2 : 0);
            EXPECT_EQ(c->SyncType, Cols[i].Name == "Time" ? 1 : 0);
            // Position 0 means that no conversion block is linked: dictionary columns hold their
            // values as they are.
            EXPECT_EQ(c->Conv.Pos, 0u);
            for (uint64_t r = 0; r < g.CycleCount; r++) {
                const uint8_t *p = written.data() + r * RecLen() + Offset[i];
                // The bytes are compared and not the numbers, because random records can hold NaN
                // patterns, which are unequal to themselves as floating-point values.
                if (g.Raw(*c, r) != std::vector<uint8_t>(p, p + t.Size)) {
                    ADD_FAILURE() << c->Name << " differs in record " << r;
                    // One failure per column is enough; without this a shifted column would report
                    // every one of its records.
                    break;
                }
            }
        }
    }
};

// Takes the generator by reference, so successive calls continue its sequence and give different
// records, while the fixed seed of the caller makes a run repeatable. The bytes hardly compress,
// which also makes zipped blocks about as large as their input.
std::vector<uint8_t> RandomRecords(std::mt19937 &rng, int recLen, int n)
{
    // The cast comes before the product so that it is computed in size_t and cannot overflow int.
    std::vector<uint8_t> v((size_t)recLen * n);
    for (uint8_t &b : v) b = (uint8_t)rng();
    return v;
}

// Records whose bytes compress: slowly changing values, as real signals are.
std::vector<uint8_t> SignalRecords(int recLen, int n, int first = 0)
{
    // The vector starts as zeros, and the loop fills whole 8-byte values only. A 100-byte record
    // gets twelve doubles and keeps zeros in its last 4 bytes.
    std::vector<uint8_t> v((size_t)recLen * n);
    for (int r = 0; r < n; r++)
        for (int j = 0; j + 8 <= recLen; j += 8) {
            // The byte offset j sets the frequency, so the columns differ from one another. The
            // argument first shifts the record index, which gives streams of the same shape
            // different content.
            double x = std::sin(0.001 * (first + r) * (1 + j)) * 100.0;
            memcpy(&v[(size_t)r * recLen + j], &x, 8);
        }
    return v;
}

// Writes records in chunks of varying size (each fitting the buffer).
void WriteAll(tMdfStream *s, const std::vector<uint8_t> &recs, int recLen, int maxChunk)
{
    // Bytes at the end that do not make a whole record are left out.
    int n = (int)(recs.size() / recLen);
    // The chunk length runs 1, 2, ... up to maxChunk and starts again at 1, so block ends fall at
    // changing places within a chunk. With maxChunk 3 and 8 records the chunks are 1, 2, 3, 1, 1.
    // maxChunk must be at least 1, as it is the divisor, and no larger than the records the
    // stream's buffer holds.
    for (int done = 0, k = 1; done < n; k = k % maxChunk + 1) {
        // The last chunk is cut to the records that are left.
        int c = std::min(k, n - done);
        ASSERT_EQ(mdf_StreamWrite(s, recs.data() + (size_t)done * recLen, recLen, c), c);
        done += c;
    }
}

// Copies the value because a position need not be aligned for a 64-bit read. There is no bounds
// check: pos + 8 must lie within b. The tests use it with a block's position plus 8, where an MDF
// block keeps its length.
uint64_t U64At(const std::vector<uint8_t> &b, uint64_t pos)
{
    uint64_t v;
    memcpy(&v, b.data() + pos, 8);
    return v;
}

// Defined ahead of CounterLayout, which copies it during static initialisation; within one source
// file that runs in order of definition.
const Column TimeCol = {"Time", "s", DDict_Double, 0};

// ---- file and header blocks ----

TEST_F(MdfTest, HeaderBlocksAndFileHistory)
{
    tMdfFile *mdf = mdf_New();
    ASSERT_NE(mdf, nullptr);
    EXPECT_STREQ(_mdf_LibInfo, "mdf.o 0.4.5 2023-04-24");
    EXPECT_STREQ(mdf_GetFileExt(mdf), ".mf4");
    EXPECT_STREQ(mdf_GetFileExt(nullptr), ".mf4");
    // Read before and after mdf_Open, so the history entry's time must lie between the two even if
    // a second passes in between.
    int64_t before = SysGetTime1970();
    ASSERT_EQ(mdf_Open(mdf, path("h.mf4").c_str(), "Tool <&> \"x\"", "12.1"), 0);
    int64_t after = SysGetTime1970();
    // The refused second open must leave the first file untouched: the close that follows still
    // succeeds and h.mf4 is read back.
    EXPECT_EQ(mdf_Open(mdf, path("again.mf4").c_str(), "t", "v"), -1) << "already open";
    // The start time is given in seconds since 1970 and stored in nanoseconds. The fraction .25 is
    // exact in binary, so 1700000000250000000 can be compared without a tolerance.
    ASSERT_EQ(mdf_Close2(mdf, 1700000000.25), 0);
    EXPECT_EQ(mdf_Close2(mdf, 0), -1) << "not open";
    EXPECT_EQ(mdf_Delete(mdf), 0);

    mdfread::File f = mdfread::Read(path("h.mf4"));
    ASSERT_EQ(f.Problems, Lines{});
    // The identification block of 64 bytes. 0x9a 0x01 is little-endian 0x019A = 410, the version
    // as a number. The bytes not listed are zero, including the flags at the end that would mark
    // an unfinished file.
    const uint8_t id[64] = {'M', 'D', 'F', ' ', ' ', ' ', ' ', ' ', '4',  '.',
                            '1', '0', 0,   0,   0,   0,   'V', 'a', 'n',  't',
                            'o', 'r', 'i', 'x', 0,   0,   0,   0,   0x9a, 0x01};
    EXPECT_EQ(memcmp(f.Bytes.data(), id, 64), 0);
    EXPECT_EQ(f.StartTimeNs, 1700000000250000000ull);
    // Element 1, the link to the file history, is compared with itself because its position is not
    // fixed. The line thus states that the other five links are 0: no group, attachment or
    // comment.
    EXPECT_EQ(f.HDLinks, (std::vector<uint64_t>{0, f.HDLinks[1], 0, 0, 0, 0}));
    // The history time is in nanoseconds as well, so the seconds are scaled before comparing.
    EXPECT_GE(f.FHTimeNs, (uint64_t)before * 1000000000u);
    EXPECT_LE(f.FHTimeNs, (uint64_t)after * 1000000000u);
    EXPECT_EQ(f.FHTimeNs % 1000000000u, 0u) << "whole seconds";
    EXPECT_TRUE(f.Groups.empty());
    // the comment block comes right after the header, the FH after it
    EXPECT_EQ(f.Texts.begin()->first, 168u);
    EXPECT_EQ(f.Texts.begin()->second, "MD");
    EXPECT_GT(f.HDLinks[1], 168u);

    // The comment is XML: FHcomment with its children in order, texts escaped.
    EXPECT_EQ(f.FHComment.rfind("<?xml", 0), std::string::npos) << "no declaration";
    // The opaque callback keeps an element's text in one piece. With plain text nodes the parser
    // would split it at the spaces, and "Creation date ..." could not be compared as a whole.
    mxml_node_t *root = mxmlLoadString(nullptr, f.FHComment.c_str(), MXML_OPAQUE_CALLBACK);
    ASSERT_NE(root, nullptr) << f.FHComment;
    EXPECT_STREQ(mxmlGetElement(root), "FHcomment");
    std::vector<std::pair<std::string, std::string>> children;
    // Text between the elements, such as line breaks, also forms nodes; the type check skips them
    // so that only elements count towards the five children.
    for (mxml_node_t *n = mxmlGetFirstChild(root); n != nullptr; n = mxmlGetNextSibling(n))
        if (mxmlGetType(n) == MXML_ELEMENT) {
            const char *t = mxmlGetOpaque(n);
            // Name and text are copied into strings here because mxmlDelete frees the tree before
            // they are compared. An element without text gives a null pointer, stored as an empty
            // string.
            children.emplace_back(mxmlGetElement(n), t != nullptr ? t : "");
        }
    mxmlDelete(root);
    ASSERT_EQ(children.size(), 5u) << f.FHComment;
    EXPECT_EQ(children[0].first, "TX");
    EXPECT_TRUE(std::regex_match(
        children[0].second, std::regex("Creation date \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d")))
        << children[0].second;
    // The parser resolves the entities, so the text equals the one given to mdf_Open only if the
    // writer escaped the <, & and quote characters properly.
    EXPECT_EQ(children[1], (std::pair<std::string, std::string>{"tool_id", "Tool <&> \"x\""}));
    EXPECT_EQ(children[2], (std::pair<std::string, std::string>{"tool_vendor", MDF_TOOL_VENDOR}));
    EXPECT_EQ(children[3], (std::pair<std::string, std::string>{"tool_version", "12.1"}));
    EXPECT_EQ(children[4].first, "user_name");
    // The user depends on the machine running the test, so it only has to be there.
    EXPECT_FALSE(children[4].second.empty());
}

TEST_F(MdfTest, StartTimeFromTheMonotonicClock)
{
    tMdfFile *mdf = mdf_New();
    ASSERT_EQ(mdf_Open(mdf, path("t.mf4").c_str(), "t", "v"), 0);
    // mdf_Close takes a time of the SysGetTime clock, whereas the file holds UTC. Ten seconds ago
    // on one clock must become ten seconds ago on the other; the tolerance of 0.5 s covers the
    // moments that pass between the clock readings.
    double expected = SysGetTimeUTC() - 10.0;
    ASSERT_EQ(mdf_Close(mdf, SysGetTime() - 10.0), 0);
    mdf_Delete(mdf);
    mdfread::File f = mdfread::Read(path("t.mf4"));
    ASSERT_EQ(f.Problems, Lines{});
    EXPECT_NEAR((double)f.StartTimeNs * 1e-9, expected, 0.5);
}

TEST_F(MdfTest, EachTextIsWrittenOnceAndPaddedToEightBytes)
{
    tMdfFile *mdf = mdf_New();
    // 0 serves as the failure result and also as the empty link: an empty or null text gives 0 as
    // well, so nothing is written for it.
    EXPECT_EQ(mdf_WriteTX(mdf, "x"), 0u) << "not open";
    ASSERT_EQ(mdf_Open(mdf, path("tx.mf4").c_str(), "t", "v"), 0);
    EXPECT_EQ(mdf_WriteTX(mdf, ""), 0u);
    EXPECT_EQ(mdf_WriteTX(mdf, nullptr), 0u);

    uint64_t seven = mdf_WriteTX(mdf, "1234567");  // 7 + 1 + 24 = 32: no padding
    // The length stored in the block stays 33, without the padding, while the next block starts 40
    // bytes on. Both are checked: the distance just below and the length after reading the file.
    uint64_t eight = mdf_WriteTX(mdf, "12345678"); // 33: 7 zero bytes follow
    uint64_t next = mdf_WriteTX(mdf, "n");
    EXPECT_EQ(eight - seven, 32u);
    EXPECT_EQ(next - eight, 40u);
    // Asking again for a known text returns the position of its first block, even though others
    // were written in between.
    EXPECT_EQ(mdf_WriteTX(mdf, "1234567"), seven);
    EXPECT_EQ(mdf_WriteTX(mdf, "12345678"), eight);
    uint64_t md = mdf_WriteMD(mdf, "1234567");
    EXPECT_GT(md, next) << "MD and TX blocks are kept apart";
    EXPECT_EQ(mdf_WriteMD(mdf, "1234567"), md);

    // 100 channels with the same unit link one TX block
    tMdfStream *s = mdf_StreamOpen(mdf, 800, 0, 0);
    ASSERT_NE(s, nullptr);
    std::vector<std::string> names;
    for (int i = 0; i < 100; i++) names.push_back("q" + std::to_string(i));
    for (int i = 0; i < 100; i++) {
        // A fresh zeroed entry for each channel; its name points into names, which is filled
        // completely before this loop so that no string moves.
        tDDictEntry e = {};
        e.Name = names[i].data();
        e.Unit = const_cast<char *>("m/s");
        e.Type = DDict_Double;
        ASSERT_EQ(mdf_StreamCfgFromDDE(s, &e, 8 * i, 0, 0, 0), 0);
    }
    // The stream is still open here, so the close has to finish it. The warning this causes is
    // fetched right afterwards, or TearDown would fail the test.
    ASSERT_EQ(mdf_Close2(mdf, 0), 0);
    EXPECT_EQ(reports(), Lines{"W 0: MDF: Closing data file while 1 streams still open"});
    mdf_Delete(mdf);

    mdfread::File f = mdfread::Read(path("tx.mf4"));
    ASSERT_EQ(f.Problems, Lines{});
    EXPECT_EQ(U64At(f.Bytes, seven + 8), 32u);
    EXPECT_EQ(U64At(f.Bytes, eight + 8), 33u);
    ASSERT_EQ(f.Groups.size(), 1u);
    const auto &ch = f.Groups[0].Channels;
    ASSERT_EQ(ch.size(), 100u);
    EXPECT_EQ(ch.front().Name, "q99") << "the chain starts at the channel written last";
    EXPECT_EQ(ch.back().Name, "q0");
    // Comparing the links and not the texts proves that the channels share a single block; 100
    // equal copies would pass a comparison of the texts.
    for (const auto &c : ch) EXPECT_EQ(c.UnitLink, ch[0].UnitLink);
    EXPECT_EQ(ch[0].Unit, "m/s");
}

// ---- streams in every mode ----

class MdfModes : public MdfTest, public ::testing::WithParamInterface<int> {
  protected:
    int Mode() const { return GetParam(); }
    // Any mode other than 0 counts, because transposed data is zipped as well.
    bool Zipped() const { return Mode() != 0; }
    bool Transposed() const { return Mode() & MdfStream_Transposed; }

    // The data blocks are what the mode asks for, under an HL block when zipped.
    void CheckBlocks(const mdfread::Group &g) const
    {
        // Without data blocks there is no list either, so the expected identifier below would not
        // be there.
        if (g.Blocks.empty()) return;
        // Zipped data hangs below a header list that names the zip type for the lists under it,
        // whereas plain blocks are listed by a data list directly.
        EXPECT_EQ(g.DataId, Zipped() ? "HL" : "DL");
        if (Zipped()) {
            EXPECT_EQ(g.HLZipType, Transposed() ? 1 : 0);
        }
        for (const auto &b : g.Blocks) {
            EXPECT_EQ(b.Id, Zipped() ? "DZ" : "DT");
            if (Zipped()) {
                EXPECT_EQ(b.ZipType, Transposed() ? 1 : 0);
                // For transposed blocks the parameter is the record length, which a reader needs
                // to turn the columns back into records. Plain deflate has no use for it and must
                // leave it at 0.
                EXPECT_EQ(b.ZipParam, Transposed() ? g.RecordLength() : 0u);
            }
        }
    }
};

// Runs every TEST_P of this suite with modes 0, 1 and 3. The names become part of the test names,
// where googletest allows no duplicates and only letters and digits.
INSTANTIATE_TEST_SUITE_P(Mdf, MdfModes, ::testing::Values(0, 1, 3), [](const auto &info) {
    return std::string(info.param == 0 ? "Plain" : info.param == 1 ? "Zipped" : "Transposed");
});

TEST_P(MdfModes, EverySampleOfSeveralGroupsComesBackBitForBit)
{
    // The three records have 44 + 4, 18 + 6 and 16 + 0 bytes. Between them they cover the types
    // TypeOf knows, the 4-byte double and a group without a Time column.
    const Layout layouts[] = {
        Layout({TimeCol,
                {"Car.v", "m/s", DDict_Double, 0},
                {"Car.ax", "m/s^2", DDict_Float, 0},
                {"Car.Yaw", "rad", DDict_Double, DDictFlag_Double4},
                {"SC.Cycle", "", DDict_LLong, 0},
                {"SC.Mask", "", DDict_ULLong, 0},
                {"Gear", "", DDict_Int, 0}}),
        Layout({{"L", "", DDict_Long, 0},
                {"UL", "", DDict_ULong, 0},
                {"UI", "", DDict_UInt, 0},
                {"S", "", DDict_Short, 0},
                {"US", "", DDict_UShort, 0},
                {"C", "", DDict_Char, 0},
                {"UC", "", DDict_UChar, 0}}),
        Layout({TimeCol, {"x", "m", DDict_Double, 0}}),
    };
    // All three divide by four, so the parts written below have 750, 500 and 375 records.
    const int nRecs[] = {3000, 2000, 1500};
    // A buffer holds whole records only. 1000 bytes take 62 records of 16, or 992 bytes, and 1500
    // records therefore need 24 full blocks and a rest: 25 blocks.
    const int bufSize[] = {4096, 3000, 1000}; // the last gives 25 blocks: three DL blocks

    tMdfFile *mdf = mdf_New();
    ASSERT_EQ(mdf_Open(mdf, path("r.mf4").c_str(), "t", "v"), 0);
    std::mt19937 rng(7);
    std::vector<uint8_t> recs[3];
    tMdfStream *s[3];
    for (int g = 0; g < 3; g++) {
        s[g] = mdf_StreamOpen(mdf, layouts[g].DataBytes, layouts[g].InvalBytes, Mode());
        ASSERT_NE(s[g], nullptr);
        ASSERT_EQ(mdf_StreamCfgBufSize(s[g], bufSize[g]), 0);
        layouts[g].Describe(s[g]);
        recs[g] = RandomRecords(rng, layouts[g].RecLen(), nRecs[g]);
    }
    // Only the first stream names a source; the second group must come back without one, which
    // shows that the setting belongs to the stream and not to the file.
    ASSERT_EQ(mdf_StreamCfgSource(s[0], "Vantorix 1.0", "/opt/vtx", "compiled by me", MdfSI_Tool,
                                  MdfBus_None),
              0);
    // The groups' blocks interleave in the file.
    for (int part = 0; part < 4; part++)
        for (int g = 0; g < 3; g++) {
            int rl = layouts[g].RecLen(), n = nRecs[g] / 4;
            // The fourth part runs to the end of the records, so a remainder would not be lost if
            // a record count did not divide by four.
            std::vector<uint8_t> piece(recs[g].begin() + (size_t)part * n * rl,
                                       part == 3 ? recs[g].end()
                                                 : recs[g].begin() + (size_t)(part + 1) * n * rl);
            // The largest chunk is what the stream's buffer holds: 85, 125 and 62 records.
            WriteAll(s[g], piece, rl, bufSize[g] / rl);
        }
    for (int g = 0; g < 3; g++) ASSERT_EQ(mdf_StreamClose(s[g]), 0);
    ASSERT_EQ(mdf_Close2(mdf, 1.0), 0);
    mdf_Delete(mdf);

    mdfread::File f = mdfread::Read(path("r.mf4"));
    ASSERT_EQ(f.Problems, Lines{});
    ASSERT_EQ(f.Groups.size(), 3u);
    for (int g = 0; g < 3; g++) {
        // Adds the group number to the failures reported from Check and CheckBlocks, which do not
        // know it.
        SCOPED_TRACE(g);
        layouts[g].Check(f.Groups[g], recs[g]);
        CheckBlocks(f.Groups[g]);
        EXPECT_EQ(f.Groups[g].PathSeparator, '.');
    }
    const mdfread::Source &src = f.Groups[0].Src;
    EXPECT_EQ(src.Name, "Vantorix 1.0");
    EXPECT_EQ(src.Path, "/opt/vtx");
    EXPECT_EQ(src.Comment, "compiled by me");
    EXPECT_EQ(src.Type, MdfSI_Tool);
    EXPECT_EQ(f.Groups[1].Src.Pos, 0u);
    // At ten blocks per list, 25 blocks make lists of 10, 10 and 5.
    ASSERT_EQ(f.Groups[2].Lists.size(), 3u);
}

TEST_P(MdfModes, EqualBlocksAreListedTenPerDataList)
{
    // 100-byte records in a 65536-byte buffer: blocks of 655 records = 65500 bytes.
    tMdfFile *mdf = mdf_New();
    ASSERT_EQ(mdf_Open(mdf, path("dl.mf4").c_str(), "t", "v"), 0);
    tMdfStream *s = mdf_StreamOpen(mdf, 100, 0, Mode());
    ASSERT_EQ(mdf_StreamCfgBufSize(s, 65536), 0);
    // The block length is the buffer size rounded down to whole records: 65536 / 100 = 655
    // records, so 36 bytes of the buffer stay unused and no record is split between blocks.
    EXPECT_EQ(s->BlockLen, 65500);
    std::vector<uint8_t> recs = SignalRecords(100, 655 * 25);
    // Each call brings exactly one full block, so the 25 calls give 25 equal blocks and no short
    // one at the end.
    for (int b = 0; b < 25; b++)
        ASSERT_EQ(mdf_StreamWrite(s, recs.data() + (size_t)b * 65500, 100, 655), 655);
    ASSERT_EQ(mdf_StreamClose(s), 0);
    ASSERT_EQ(mdf_Close2(mdf, 0), 0);
    mdf_Delete(mdf);

    mdfread::File f = mdfread::Read(path("dl.mf4"));
    ASSERT_EQ(f.Problems, Lines{});
    ASSERT_EQ(f.Groups.size(), 1u);
    const mdfread::Group &g = f.Groups[0];
    EXPECT_TRUE(g.Data == recs);
    EXPECT_EQ(g.CycleCount, 655u * 25);
    CheckBlocks(g);
    ASSERT_EQ(g.Blocks.size(), 25u);
    // Length is the size of the data before zipping, hence the same number in all three modes,
    // although zipped blocks take different room in the file.
    for (const auto &b : g.Blocks) EXPECT_EQ(b.Length, 65500u);
    ASSERT_EQ(g.Lists.size(), 3u);
    const size_t counts[] = {10, 10, 5};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(g.Lists[i].Links.size(), counts[i]);
        // Flag 1 says that the list gives one common length and not an offset per block. A reader
        // then finds block k at k times 65500 in the unzipped data.
        EXPECT_EQ(g.Lists[i].Flags, 1);
        EXPECT_EQ(g.Lists[i].EqualLength, 65500u);
    }
    if (Zipped()) {
        EXPECT_EQ(g.HLFlags, 1);
    }
}

TEST_P(MdfModes, StreamWithoutRecordsHasNoData)
{
    tMdfFile *mdf = mdf_New();
    ASSERT_EQ(mdf_Open(mdf, path("e.mf4").c_str(), "t", "v"), 0);
    tMdfStream *s = mdf_StreamOpen(mdf, 16, 0, Mode());
    Layout({TimeCol, {"x", "m", DDict_Double, 0}}).Describe(s);
    // Flushing an empty buffer succeeds and must not write an empty block; the search at the end
    // of the test would find it.
    ASSERT_EQ(mdf_StreamFlush(s), 0);
    ASSERT_EQ(mdf_StreamClose(s), 0);
    ASSERT_EQ(mdf_Close2(mdf, 0), 0);
    mdf_Delete(mdf);

    mdfread::File f = mdfread::Read(path("e.mf4"));
    ASSERT_EQ(f.Problems, Lines{});
    ASSERT_EQ(f.Groups.size(), 1u);
    EXPECT_EQ(f.Groups[0].DataId, "") << "dg_data 0";
    EXPECT_EQ(f.Groups[0].CycleCount, 0u);
    EXPECT_EQ(f.Groups[0].Channels.size(), 2u);
    for (auto &[pos, id] : f.Texts) EXPECT_TRUE(id == "TX" || id == "MD");
    // The raw bytes are searched, because a data block that nothing links would stay hidden in the
    // group's own list.
    std::string all(f.Bytes.begin(), f.Bytes.end());
    for (const char *id : {"##DT", "##DZ", "##DL", "##HL"})
        EXPECT_EQ(all.find(id), std::string::npos) << id;
}

TEST_P(MdfModes, FlushedShortBlocksAreListedByOffset)
{
    // A flush in the middle leaves a block shorter than the others: the lists cannot claim one
    // equal length and give each block's offset.
    tMdfFile *mdf = mdf_New();
    ASSERT_EQ(mdf_Open(mdf, path("fl.mf4").c_str(), "t", "v"), 0);
    tMdfStream *s = mdf_StreamOpen(mdf, 16, 0, Mode());
    ASSERT_EQ(mdf_StreamCfgBufSize(s, 1600), 0);
    Layout({TimeCol, {"x", "m", DDict_Double, 0}}).Describe(s);
    std::vector<uint8_t> recs = SignalRecords(16, 210);
    // 10 records of 16 bytes are flushed as a block of 160 bytes, although the buffer would take
    // 1600.
    ASSERT_EQ(mdf_StreamWrite(s, recs.data(), 16, 10), 10);
    ASSERT_EQ(mdf_StreamFlush(s), 0);
    // The other 200 records fill two blocks of 1600 bytes. The blocks therefore start at 0, 160
    // and 1760, whatever the chunk sizes are, so a chunk that crosses a block end must be split.
    WriteAll(s, std::vector<uint8_t>(recs.begin() + 160, recs.end()), 16, 100);
    ASSERT_EQ(mdf_StreamClose(s), 0);
    ASSERT_EQ(mdf_Close2(mdf, 0), 0);
    mdf_Delete(mdf);

    mdfread::File f = mdfread::Read(path("fl.mf4"));
    ASSERT_EQ(f.Problems, Lines{});
    const mdfread::Group &g = f.Groups.at(0);
    EXPECT_TRUE(g.Data == recs);
    CheckBlocks(g);
    ASSERT_EQ(g.Lists.size(), 1u);
    EXPECT_EQ(g.Lists[0].Flags, 0);
    EXPECT_EQ(g.Lists[0].Offsets, (std::vector<uint64_t>{0, 160, 1760}));
    if (Zipped()) {
        EXPECT_EQ(g.HLFlags, 0);
    }
}

TEST_F(MdfTest, TransposedBlockHoldsTheRecordsColumnByColumn)
{
    tMdfFile *mdf = mdf_New();
    ASSERT_EQ(mdf_Open(mdf, path("tr.mf4").c_str(), "t", "v"), 0);
    tMdfStream *s = mdf_StreamOpen(mdf, 2, 0, MdfStream_Transposed); // zipped as well
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Mode, MdfStream_Zipped | MdfStream_Transposed);
    // Three records of two bytes: {1, 2}, {3, 4}, {5, 6}. Stored by column, the first bytes come
    // first, 1 3 5, and then the second bytes, 2 4 6.
    const uint8_t recs[] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(mdf_StreamWrite(s, recs, 2, 3), 3);
    ASSERT_EQ(mdf_StreamClose(s), 0);
    ASSERT_EQ(mdf_Close2(mdf, 0), 0);
    mdf_Delete(mdf);

    mdfread::File f = mdfread::Read(path("tr.mf4"));
    ASSERT_EQ(f.Problems, Lines{});
    const mdfread::Group &g = f.Groups.at(0);
    ASSERT_EQ(g.Blocks.size(), 1u);
    EXPECT_EQ(g.Blocks[0].Inflated, (std::vector<uint8_t>{1, 3, 5, 2, 4, 6}));
    EXPECT_EQ(g.Blocks[0].ZipParam, 2u);
    EXPECT_EQ(g.Data, std::vector<uint8_t>(recs, recs + 6));

    // the writer's own reading helper undoes the transposition as well
    uint8_t *last;
    uint8_t *map = mdf_FileMap(path("tr.mf4").c_str(), &last);
    ASSERT_NE(map, nullptr);
    uint8_t out[6];
    EXPECT_EQ(mdf_UncompressDZ(map + g.Blocks[0].Pos, out, sizeof out), 6u);
    EXPECT_EQ(memcmp(out, recs, 6), 0);
    // The block needs 6 bytes. With room for 5 the helper must return 0 and not a partial result.
    EXPECT_EQ(mdf_UncompressDZ(map + g.Blocks[0].Pos, out, 5), 0u) << "output too small";
    mdf_FileUnmap(map);
}

// ---- channels of A2L objects ----

// The fields of an A2L object that describe its channel, put into a measurement or
// characteristic record.
struct A2LObj {
    // LongId is expected back as the channel's comment.
    const char *Name, *LongId;
    uint32_t Address;
    // Size 0 leaves the width to the data type; another value replaces it, so a ULONG with Size 2
    // gives a 16-bit channel.
    int ByteOrder, DataType, Size;
    // 0 means that no mask applies. A mask narrows an integer channel to the bits set in it.
    uint32_t BitMask;
    // Both limits at 0 stand for no limits; one value other than 0 is enough for the channel to
    // carry them.
    double LowerLimit, UpperLimit;
};

// One template serves both kinds of record because the fields used here have the same names in
// each. The strings are not copied, so they must outlive the record; the tests pass literals.
template <typename T>
T a2lRecord(const A2LObj &o, int iCompu = -1, uint8_t ext = 0)
{
    T r = {};
    r.Name = (char *)o.Name;
    r.LongId = (char *)o.LongId;
    r.EcuAddress = o.Address;
    r.AddrExt = ext;
    r.ByteOrder = o.ByteOrder;
    r.DataType = o.DataType;
    r.Size = o.Size;
    r.BitMask = o.BitMask;
    r.LowerLimit = o.LowerLimit;
    r.UpperLimit = o.UpperLimit;
    // Index into the module's list of conversions, with -1 for none. It matters to the
    // address-range test only; the others hand the conversion to the call directly.
    r.CompuMethod = iCompu;
    return r;
}

// For a linear conversion a is the factor and b the offset. p1 and p2 belong to the rational kind,
// whose form is chosen by invFunc.
tA2L_CompuMethod compu(int kind, const char *name, const char *unit, const char *formula = nullptr,
                       double a = 0, double b = 0, int invFunc = 0, double p1 = 0, double p2 = 0)
{
    tA2L_CompuMethod c = {};
    c.ConvType = kind;
    c.Name = (char *)name;
    c.Unit = (char *)unit;
    c.Formula = (char *)formula;
    c.Coeffs[0] = a;
    c.Coeffs[1] = b;
    c.InvFunc = invFunc;
    c.InvCoeffs[0] = p1;
    c.InvCoeffs[1] = p2;
    return c;
}

struct A2LCase {
    const char *What;
    A2LObj Obj;
    int Flags;
    // The expected place in the record: the object's address minus the base, moved on to the byte
    // in which the masked bits begin.
    uint32_t ByteOffset;
    int BitOffset;
    uint32_t BitCount;
    int DataType;
    // The channel flags expected in the file. 0x10 marks valid limits; the caller's Flags are
    // expected to be merged in, so 2 with limits gives 0x12.
    uint32_t CNFlags;
};

const int BE = A2LOrder_MsbFirst, LE = A2LOrder_MsbLast;

// Every other object goes in as a characteristic: both kinds of record give the same channel.
TEST_F(MdfTest, A2LObjectsGiveChannelPositionTypeAndLimits)
{
    // The address of the record's first byte. An object at 0x1010 thus lies at byte 16.
    const uint32_t base = 0x1000;
    // Mask 0x0F00 covers bits 8 to 11, four bits. In a little-endian ULONG at byte 4 they lie in
    // its second byte, offset 5; in a big-endian one in its third, offset 6. Mask 0x30 on a byte
    // starts at bit 4 and has 2 bits, so the byte stays and the bit offset becomes 4.
    const A2LCase cases[] = {
        {"ULONG mask 0x0F00",
         {"m1", "", 0x1004, LE, A2LType_ULong, 0, 0x0F00, 0, 0},
         0,
         5,
         0,
         4,
         MdfDT_UIntLE,
         0},
        {"ULONG mask 0x0F00 big-endian",
         {"m2", "", 0x1004, BE, A2LType_ULong, 0, 0x0F00, 0, 0},
         0,
         6,
         0,
         4,
         MdfDT_UIntBE,
         0},
        {"UBYTE mask 0x30",
         {"m3", "", 0x1010, LE, A2LType_UByte, 0, 0x30, 0, 0},
         0,
         16,
         4,
         2,
         MdfDT_UIntLE,
         0},
        {"BIT mask 0x80",
         {"m4", "", 0x1011, LE, A2LType_Bit, 0, 0x80, 0, 0},
         0,
         17,
         7,
         1,
         MdfDT_UIntLE,
         0},
        {"SWORD",
         {"m5", "a word", 0x1002, LE, A2LType_SWord, 0, 0, 0, 0},
         0,
         2,
         0,
         16,
         MdfDT_IntLE,
         0},
        {"SLONG all-ones mask",
         {"m6", "", 0x1008, LE, A2LType_SLong, 0, 0xFFFFFFFF, 0, 0},
         0,
         8,
         0,
         32,
         MdfDT_IntLE,
         0},
        {"FLOAT32 keeps its size under a mask",
         {"m7", "", 0x1014, LE, A2LType_Float32, 0, 0xFF00, 0, 0},
         0,
         21,
         0,
         32,
         MdfDT_FloatLE,
         0},
        {"FLOAT64 big-endian",
         {"m8", "", 0x1018, BE, A2LType_Float64, 0, 0, 0, 0},
         0,
         24,
         0,
         64,
         MdfDT_FloatBE,
         0},
        {"ULONG read as 2 bytes",
         {"m9", "", 0x1020, LE, A2LType_ULong, 2, 0, 0, 0},
         0,
         32,
         0,
         16,
         MdfDT_UIntLE,
         0},
        {"unknown type, big-endian",
         {"m10", "", 0x1022, BE, A2LType_Unknown, 0, 0, 0, 0},
         0,
         34,
         0,
         8,
         MdfDT_ByteArray,
         0},
        {"limits",
         {"m11", "", 0x1024, LE, A2LType_SByte, 0, 0, -5.0, 5.0},
         2,
         36,
         0,
         8,
         MdfDT_IntLE,
         0x12},
        {"one limit",
         {"m12", "", 0x1025, LE, A2LType_UByte, 0, 0, 0.0, 9.0},
         0,
         37,
         0,
         8,
         MdfDT_UIntLE,
         0x10},
    };
    tMdfFile *mdf = mdf_New();
    ASSERT_EQ(mdf_Open(mdf, path("a2l.mf4").c_str(), "t", "v"), 0);
    tMdfStream *s = mdf_StreamOpen(mdf, 64, 0, 0);
    for (size_t i = 0; i < std::size(cases); i++) {
        const A2LCase &c = cases[i];
        auto ms = a2lRecord<tA2L_Measurement>(c.Obj);
        auto ch = a2lRecord<tA2L_Characteristic>(c.Obj);
        // Even indices go in as measurements, odd ones as characteristics.
        ASSERT_EQ(i % 2 == 0 ? mdf_StreamCfgFromA2L_MS(s, &ms, nullptr, base, 0, 0, c.Flags)
                             : mdf_StreamCfgFromA2L_CH(s, &ch, nullptr, base, 0, 0, c.Flags),
                  0)
            << c.What;
    }
    // One byte below the base, so its offset would be -1. The call must fail without leaving a
    // channel behind; the channel count after reading shows that.
    auto below = a2lRecord<tA2L_Measurement>({"below", "", 0x0FFF, LE, A2LType_UByte, 0, 0, 0, 0});
    EXPECT_EQ(mdf_StreamCfgFromA2L_MS(s, &below, nullptr, base, 0, 0, 0), -1)
        << "object before the record";
    auto noName =
        a2lRecord<tA2L_Characteristic>({nullptr, "", 0x1000, LE, A2LType_UByte, 0, 0, 0, 0});
    EXPECT_EQ(mdf_StreamCfgFromA2L_CH(s, &noName, nullptr, base, 0, 0, 0), -1) << "no name";
    EXPECT_EQ(mdf_StreamCfgFromA2L_MS(s, nullptr, nullptr, base, 0, 0, 0), -1);
    EXPECT_EQ(mdf_StreamCfgFromA2L_CH(nullptr, &noName, nullptr, base, 0, 0, 0), -1);
    ASSERT_EQ(mdf_StreamClose(s), 0);
    ASSERT_EQ(mdf_Close2(mdf, 0), 0);
    mdf_Delete(mdf);

    mdfread::File f = mdfread::Read(path("a2l.mf4"));
    ASSERT_EQ(f.Problems, Lines{});
    const mdfread::Group &g = f.Groups.at(0);
    EXPECT_EQ(g.Channels.size(), std::size(cases));
    for (const A2LCase &c : cases) {
        SCOPED_TRACE(c.What);
        const mdfread::Channel *ch = g.Find(c.Obj.Name);
        ASSERT_NE(ch, nullptr);
        EXPECT_EQ(ch->ByteOffset, c.ByteOffset);
        EXPECT_EQ(ch->BitOffset, c.BitOffset);
        EXPECT_EQ(ch->BitCount, c.BitCount);
        EXPECT_EQ(ch->DataType, c.DataType);
        EXPECT_EQ(ch->Flags, c.CNFlags);
        EXPECT_EQ(ch->Comment, c.Obj.LongId);
        EXPECT_EQ(ch->Unit, "");
        // Without the flag the stored limits have to be 0, even if the object has values of its
        // own.
        EXPECT_EQ(ch->LimitMin, c.CNFlags & 0x10 ? c.Obj.LowerLimit : 0.0);
        EXPECT_EQ(ch->LimitMax, c.CNFlags & 0x10 ? c.Obj.UpperLimit : 0.0);
        EXPECT_EQ(ch->Conv.Pos, 0u);
    }
}

TEST_F(MdfTest, A2LConversionsAreWrittenOncePerFile)
{
    const tA2L_CompuMethod ident = compu(A2LCompu_Identical, "ident", "-");
    const tA2L_CompuMethod lin = compu(A2LCompu_Linear, "lin", "km/h", nullptr, 3.6, 1.5);
    // The file holds six coefficients of (P1 x² + P2 x + P3) / (P4 x² + P5 x + P6). The hyperbolic
    // form 2/x + 3 becomes (3x + 2) / x: for x = 4 both give 3.5.
    const tA2L_CompuMethod rat0 =
        compu(A2LCompu_RatFunc, "rat0", "", nullptr, 0, 0, A2LInv_Hyperbolic, 2.0, 3.0);
    // With the same 2 and 3 the straight form is 2x + 3, so x = 4 gives 11; the constant form
    // below keeps just the 3.
    const tA2L_CompuMethod rat1 =
        compu(A2LCompu_RatFunc, "rat1", "", nullptr, 0, 0, A2LInv_Straight, 2.0, 3.0);
    const tA2L_CompuMethod rat2 =
        compu(A2LCompu_RatFunc, "rat2", "", nullptr, 0, 0, A2LInv_Const, 2.0, 3.0);
    const tA2L_CompuMethod form = compu(A2LCompu_Form, "form", "V", "X1*2+1");
    const tA2L_CompuMethod tabs[] = {compu(A2LCompu_TabIntp, "ti", ""),
                                     compu(A2LCompu_TabNoIntp, "tn", ""),
                                     compu(A2LCompu_TabVerb, "tv", "")};
    const tA2L_CompuMethod tick = compu(A2LCompu_Linear, "tick", "s", nullptr, 1e-3, 7.0);
    // Len is the expected block length: 80 bytes for a block without parameters, plus 8 for each
    // value and 8 for the link to a formula text. Two values give 96, six give 128 and one formula
    // 88. Val lists the offset of a linear conversion before its factor.
    struct {
        const char *Name;
        const tA2L_CompuMethod *Conv;
        int Type;
        std::vector<double> Val;
        uint64_t Len;
    } cases[] = {
        {"c_ident", &ident, 0, {}, 80},
        {"c_lin", &lin, 1, {1.5, 3.6}, 96},
        {"c_rat0", &rat0, 2, {0, 3, 2, 0, 1, 0}, 128},
        {"c_rat1", &rat1, 2, {0, 2, 3, 0, 0, 1}, 128},
        {"c_rat2", &rat2, 2, {0, 0, 3, 0, 0, 1}, 128},
        {"c_form", &form, 3, {}, 88},
        {"c_lin2", &lin, 1, {1.5, 3.6}, 96}, // the same conversion again
    };
    tMdfFile *mdf = mdf_New();
    ASSERT_EQ(mdf_Open(mdf, path("cc.mf4").c_str(), "t", "v"), 0);
    tMdfStream *s = mdf_StreamOpen(mdf, 64, 0, MdfStream_Zipped);
    // Grows by 4 per object, so the channels do not overlap; the last one starts at byte 40 of the
    // 64-byte record.
    uint32_t addr = 0;
    auto time = a2lRecord<tA2L_Measurement>({"t", "", addr, LE, A2LType_ULong, 0, 0, 0, 0});
    ASSERT_EQ(mdf_StreamCfgFromA2L_MS(s, &time, &tick, 0, MdfCN_Master, MdfSync_Time, 0), 0);
    // Set after the master channel is described and applied when the stream closes. It replaces
    // the 7.0 of the tick conversion: the file holds -2.5 with the factor 0.001 kept.
    ASSERT_EQ(mdf_StreamCfgTimeOffset(s, 2.5), 0);
    for (auto &c : cases) {
        auto o =
            a2lRecord<tA2L_Measurement>({c.Name, "", addr += 4, LE, A2LType_ULong, 0, 0, 0, 0});
        ASSERT_EQ(mdf_StreamCfgFromA2L_MS(s, &o, c.Conv, 0, 0, 0, 0), 0) << c.Name;
    }
    const char *tabNames[] = {"c_ti", "c_tn", "c_tv"};
    for (int i = 0; i < 3; i++) {
        auto o = a2lRecord<tA2L_Characteristic>(
            {tabNames[i], "", addr += 4, LE, A2LType_ULong, 0, 0, 0, 0});
        ASSERT_EQ(mdf_StreamCfgFromA2L_CH(s, &o, &tabs[i], 0, 0, 0, 0), 0);
    }
    // a second stream of the same file links the CC block written for the first
    tMdfStream *s2 = mdf_StreamOpen(mdf, 4, 0, 0);
    auto other = a2lRecord<tA2L_Characteristic>({"other", "", 0, LE, A2LType_ULong, 0, 0, 0, 0});
    ASSERT_EQ(mdf_StreamCfgFromA2L_CH(s2, &other, &lin, 0, 0, 0, 0), 0);
    // The second stream is closed first, yet it has to be the second group in the file: the groups
    // follow the order of opening.
    ASSERT_EQ(mdf_StreamClose(s2), 0);
    ASSERT_EQ(mdf_StreamClose(s), 0);
    ASSERT_EQ(mdf_Close2(mdf, 0), 0);
    mdf_Delete(mdf);

    mdfread::File f = mdfread::Read(path("cc.mf4"));
    ASSERT_EQ(f.Problems, Lines{});
    const mdfread::Group &g = f.Groups.at(0);
    for (auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const mdfread::Channel *ch = g.Find(c.Name);
        ASSERT_NE(ch, nullptr);
        ASSERT_NE(ch->Conv.Pos, 0u);
        EXPECT_EQ(ch->Conv.Type, c.Type);
        EXPECT_EQ(ch->Conv.Val, c.Val);
        EXPECT_EQ(ch->Conv.Name, c.Conv->Name);
        EXPECT_EQ(ch->Conv.Unit, c.Conv->Unit);
        // Reads the length straight from the block header and so checks the block's size apart
        // from the values the reader extracted.
        EXPECT_EQ(U64At(f.Bytes, ch->Conv.Pos + 8), c.Len);
    }
    EXPECT_EQ(g.Find("c_form")->Conv.Refs, Lines{"X1*2+1"});
    // Equal positions prove a shared block, where equal values would also fit two copies.
    EXPECT_EQ(g.Find("c_lin2")->Conv.Pos, g.Find("c_lin")->Conv.Pos) << "one CC block";
    EXPECT_EQ(f.Groups.at(1).Find("other")->Conv.Pos, g.Find("c_lin")->Conv.Pos);
    for (const char *tab : tabNames)
        EXPECT_EQ(g.Find(tab)->Conv.Pos, 0u) << tab << ": tables are not converted";
    // the master channel's offset becomes minus the time offset at close
    const mdfread::Channel *t = g.Find("t");
    EXPECT_EQ(t->Type, 2);
    EXPECT_EQ(t->SyncType, 1);
    EXPECT_EQ(t->Conv.Val, (std::vector<double>{-2.5, 1e-3}));
}

// A project of two modules: every measurement and then every characteristic of each module
// within [min, max) gets a channel in address order, with its module's conversion; the
// extension filter and the module's own dictionary (or a temporary one) are honoured.
TEST_F(MdfTest, A2LAddressRangeDescribesEveryObjectInIt)
{
    tA2L_CompuMethod conv1[] = {compu(A2LCompu_Linear, "m1_lin", "rpm", nullptr, 2.0, 0.0),
                                compu(A2LCompu_Identical, "m1_id", "")};
    // Listed out of address order on purpose. m1_below ends where the range 0x100 to 0x110 begins
    // and m1_end starts at its excluded end, so neither may appear; m1_bad names conversion 7 of a
    // module that has two.
    tA2L_Measurement meas1[] = {
        a2lRecord<tA2L_Measurement>({"m1_c", "", 0x108, LE, A2LType_UWord, 0, 0, 0, 0}, 0),
        a2lRecord<tA2L_Measurement>({"m1_a", "", 0x100, LE, A2LType_ULong, 0, 0, 0, 0}, 1),
        a2lRecord<tA2L_Measurement>({"m1_ext", "", 0x104, LE, A2LType_UByte, 0, 0, 0, 0}, 0, 1),
        a2lRecord<tA2L_Measurement>({"m1_below", "", 0x0FC, LE, A2LType_ULong, 0, 0, 0, 0}),
        a2lRecord<tA2L_Measurement>({"m1_end", "", 0x110, LE, A2LType_ULong, 0, 0, 0, 0}),
        a2lRecord<tA2L_Measurement>({"m1_bad", "", 0x10C, LE, A2LType_UByte, 0, 0, 0, 0}, 7),
    };
    // These overlap the measurements in address. An overlap does not drop an object: k1_a shares
    // 0x100 with m1_a and both get a channel.
    tA2L_Characteristic chars1[] = {
        a2lRecord<tA2L_Characteristic>({"k1_b", "", 0x10A, BE, A2LType_SWord, 0, 0, 0, 0}, 0),
        a2lRecord<tA2L_Characteristic>({"k1_a", "", 0x100, LE, A2LType_UByte, 0, 0, 0, 0}),
    };
    // Its index 0 is the same number that m1_c uses but must lead to this module's own conversion,
    // m2_lin.
    tA2L_Measurement meas2[] = {
        a2lRecord<tA2L_Measurement>({"m2_a", "", 0x10E, LE, A2LType_UByte, 0, 0, 0, 0}, 0),
    };
    tA2L_CompuMethod conv2[] = {compu(A2LCompu_Linear, "m2_lin", "V", nullptr, 0.5, 1.0)};
    tA2L_Module modules[2] = {};
    modules[0].Name = (char *)"first";
    modules[0].Measurement = meas1;
    modules[0].nMeasurement = (int)std::size(meas1);
    modules[0].Characteristic = chars1;
    modules[0].nCharacteristic = (int)std::size(chars1);
    modules[0].CompuMethod = conv1;
    modules[0].nCompuMethod = (int)std::size(conv1);
    modules[1].Name = (char *)"second"; // no dictionary: a temporary one is used
    modules[1].Measurement = meas2;
    modules[1].nMeasurement = 1;
    modules[1].CompuMethod = conv2;
    modules[1].nCompuMethod = 1;
    // Built over both kinds of object, because the range call describes measurements and
    // characteristics. The test owns it and frees it further down.
    modules[0].Dict = a2ldict_Generate(&modules[0], A2LDict_Meas | A2LDict_Char);
    ASSERT_NE(modules[0].Dict, nullptr);
    tA2L project = {};
    project.nModule = 2;
    project.Module = modules;

    tMdfFile *mdf = mdf_New();
    ASSERT_EQ(mdf_Open(mdf, path("range.mf4").c_str(), "t", "v"), 0);
    tMdfStream *any = mdf_StreamOpen(mdf, 16, 0, 0);
    // The call without an extension argument takes objects of any extension, so m1_ext is
    // included; with 0 or 1 only the objects of that extension are.
    ASSERT_EQ(mdf_StreamCfgFromA2L(any, &project, 0x100, 0x110, 0x100), 0);
    tMdfStream *ext0 = mdf_StreamOpen(mdf, 16, 0, 0);
    ASSERT_EQ(mdf_StreamCfgFromA2LExt(ext0, &project, 0x100, 0x110, 0x100, 0), 0);
    tMdfStream *ext1 = mdf_StreamOpen(mdf, 16, 0, 0);
    ASSERT_EQ(mdf_StreamCfgFromA2LExt(ext1, &project, 0x100, 0x110, 0x100, 1), 0);
    EXPECT_EQ(mdf_StreamCfgFromA2L(nullptr, &project, 0, 1, 0), -1);
    EXPECT_EQ(mdf_StreamCfgFromA2L(any, nullptr, 0, 1, 0), -1);
    tA2L noModules = {};
    EXPECT_EQ(mdf_StreamCfgFromA2LExt(any, &noModules, 0, 1, 0, -1), -1);
    // an object lying before the base is not in the record: the description fails
    tMdfStream *before = mdf_StreamOpen(mdf, 16, 0, 0);
    // Starting at 0x0F0 brings in m1_below at 0x0FC, 4 bytes before the base 0x100. The stream can
    // still be closed after the failure and makes the fourth group.
    EXPECT_EQ(mdf_StreamCfgFromA2L(before, &project, 0x0F0, 0x110, 0x100), -1);
    // Freed before the streams are closed, so closing must not depend on the dictionary any more.
    a2ldict_Free(modules[0].Dict);
    for (tMdfStream *s : {any, ext0, ext1, before}) ASSERT_EQ(mdf_StreamClose(s), 0);
    ASSERT_EQ(mdf_Close2(mdf, 0), 0);
    mdf_Delete(mdf);

    mdfread::File f = mdfread::Read(path("range.mf4"));
    ASSERT_EQ(f.Problems, Lines{});
    ASSERT_EQ(f.Groups.size(), 4u);
    auto names = [](const mdfread::Group &g) {
        Lines v; // the chain runs from the channel written last: reversed to writing order
        for (auto it = g.Channels.rbegin(); it != g.Channels.rend(); ++it) v.push_back(it->Name);
        return v;
    };
    // Each module gives its measurements by address, then its characteristics by address, and the
    // second module follows. m2_a comes last although 0x10E lies between other addresses only by
    // module order, not by address.
    EXPECT_EQ(names(f.Groups[0]),
              (Lines{"m1_a", "m1_ext", "m1_c", "m1_bad", "k1_a", "k1_b", "m2_a"}));
    EXPECT_EQ(names(f.Groups[1]), (Lines{"m1_a", "m1_c", "m1_bad", "k1_a", "k1_b", "m2_a"}));
    EXPECT_EQ(names(f.Groups[2]), (Lines{"m1_ext"}));
    const mdfread::Group &g = f.Groups[0];
    for (const mdfread::Channel &ch : g.Channels) {
        EXPECT_EQ(ch.Type, 0) << ch.Name;
        EXPECT_EQ(ch.SyncType, 0) << ch.Name;
        EXPECT_EQ(ch.Flags, 0u) << ch.Name;
    }
    EXPECT_EQ(g.Find("m1_a")->Conv.Name, "m1_id");
    EXPECT_EQ(g.Find("m1_c")->Conv.Name, "m1_lin");
    EXPECT_EQ(g.Find("m1_c")->ByteOffset, 8u);
    EXPECT_EQ(g.Find("k1_b")->Conv.Pos, g.Find("m1_c")->Conv.Pos) << "one CC per conversion";
    EXPECT_EQ(g.Find("k1_b")->DataType, MdfDT_IntBE);
    // A bad index costs the channel its conversion but not its place in the file.
    EXPECT_EQ(g.Find("m1_bad")->Conv.Pos, 0u) << "index outside the module's conversions";
    EXPECT_EQ(g.Find("k1_a")->Conv.Pos, 0u);
    EXPECT_EQ(g.Find("m2_a")->Conv.Name, "m2_lin") << "the second module's own conversion";
    EXPECT_EQ(g.Find("m2_a")->ByteOffset, 14u);
}

// ---- file life cycle ----

TEST_F(MdfTest, ClosingWithOpenStreamsWarnsOnceAndClosesThem)
{
    tMdfFile *mdf = mdf_New();
    ASSERT_EQ(mdf_Open(mdf, path("o.mf4").c_str(), "t", "v"), 0);
    Layout l({TimeCol, {"x", "m", DDict_Double, 0}});
    std::vector<uint8_t> recs[2] = {SignalRecords(16, 100), SignalRecords(16, 50, 7)};
    for (int i = 0; i < 2; i++) {
        // The loop index is also the mode: the first stream is plain, the second zipped. The
        // pointer is dropped without a close, since the file keeps track of its streams.
        tMdfStream *s = mdf_StreamOpen(mdf, 16, 0, i);
        l.Describe(s);
        ASSERT_EQ(mdf_StreamWrite(s, recs[i].data(), 16, (int)recs[i].size() / 16),
                  (int)recs[i].size() / 16);
    }
    ASSERT_EQ(mdf_Close2(mdf, 0), 0);
    EXPECT_EQ(reports(), Lines{"W 0: MDF: Closing data file while 2 streams still open"});
    // Read before mdf_Delete, which ends the life of the object.
    EXPECT_EQ(mdf->nStreams, 0);
    mdf_Delete(mdf);

    mdfread::File f = mdfread::Read(path("o.mf4"));
    ASSERT_EQ(f.Problems, Lines{});
    ASSERT_EQ(f.Groups.size(), 2u);
    for (int i = 0; i < 2; i++) l.Check(f.Groups[i], recs[i]);
}

TEST_F(MdfTest, DeleteClosesAnOpenFile)
{
    tMdfFile *mdf = mdf_New();
    ASSERT_EQ(mdf_Open(mdf, path("d.mf4").c_str(), "t", "v"), 0);
    // No start time is passed in this case, so the file is expected to start at about the moment
    // of the deletion.
    double now = SysGetTimeUTC();
    EXPECT_EQ(mdf_Delete(mdf), 0);
    EXPECT_EQ(mdf_Delete(nullptr), -1);
    EXPECT_EQ(mdf_Free(nullptr), -1);
    mdfread::File f = mdfread::Read(path("d.mf4"));
    ASSERT_EQ(f.Problems, Lines{});
    EXPECT_NEAR((double)f.StartTimeNs * 1e-9, now, 2.0);
}

TEST_F(MdfTest, AttachmentsAreEmbeddedAndLinked)
{
    tMdfFile *mdf = mdf_New();
    ASSERT_EQ(mdf_Open(mdf, path("at.mf4").c_str(), "t", "v"), 0);
    const char info[] = "FileIdent = Vantorix-ResultInfo 1\nFile.Format = MDF_4.1.0\n";
    const char more[] = "second";
    // Empty data, null data, a missing name and an empty MIME type are refused one by one. None of
    // them may leave a block, as exactly two attachments are counted later.
    EXPECT_EQ(mdf_AttachData(mdf, info, 0, "a", "application"), -1);
    EXPECT_EQ(mdf_AttachData(mdf, nullptr, 3, "a", "application"), -1);
    EXPECT_EQ(mdf_AttachData(mdf, info, 3, nullptr, "application"), -1);
    EXPECT_EQ(mdf_AttachData(mdf, info, 3, "a", ""), -1);
    ASSERT_EQ(mdf_AttachData(mdf, info, strlen(info), "run.mf4.info", "application"), 0);
    ASSERT_EQ(mdf_AttachData(mdf, more, strlen(more), "more.txt", "text/plain"), 0);
    ASSERT_EQ(mdf_Close2(mdf, 0), 0);
    EXPECT_EQ(mdf_AttachData(mdf, info, 3, "a", "b"), -1) << "not open";
    mdf_Delete(mdf);

    mdfread::File f = mdfread::Read(path("at.mf4"));
    ASSERT_EQ(f.Problems, Lines{});
    ASSERT_EQ(f.Attachments.size(), 2u);
    // New attachments are put at the head of the chain, so the reader meets the last one first.
    const mdfread::Attachment &last = f.Attachments[0], &first = f.Attachments[1];
    EXPECT_EQ(f.HDLinks[3], last.Pos) << "the header links the last attachment";
    EXPECT_EQ(last.FileName, "more.txt");
    EXPECT_EQ(last.MimeType, "text/plain");
    EXPECT_EQ(std::string(last.Data.begin(), last.Data.end()), more);
    EXPECT_EQ(first.FileName, "run.mf4.info");
    EXPECT_EQ(first.MimeType, "application");
    EXPECT_EQ(first.Flags, 1);
    // Equal sizes show that the data is embedded as it is, without compression.
    EXPECT_EQ(first.OriginalSize, strlen(info));
    EXPECT_EQ(first.EmbeddedSize, strlen(info));
    EXPECT_EQ(std::string(first.Data.begin(), first.Data.end()), info);
}

TEST_F(MdfTest, ReadingHelpers)
{
    tMdfFile *mdf = mdf_New();
    ASSERT_EQ(mdf_Open(mdf, path("m.mf4").c_str(), "t", "v"), 0);
    // Streams without channels or records are enough here, since the test walks the data groups
    // only.
    for (int i = 0; i < 3; i++) {
        tMdfStream *s = mdf_StreamOpen(mdf, 8, 0, 0);
        ASSERT_EQ(mdf_StreamClose(s), 0);
    }
    ASSERT_EQ(mdf_Close2(mdf, 0), 0);
    uint64_t size = std::filesystem::file_size(path("m.mf4"));
    EXPECT_EQ(mdf_GetFileSize(mdf), size);
    mdf_Delete(mdf);
    mdfread::File f = mdfread::Read(path("m.mf4"));
    ASSERT_EQ(f.Groups.size(), 3u);

    uint8_t *last = nullptr;
    uint8_t *map = mdf_FileMap(path("m.mf4").c_str(), &last);
    ASSERT_NE(map, nullptr);
    // The pointer marks the last byte itself and not the position after it.
    EXPECT_EQ(last, map + size - 1);
    EXPECT_EQ(memcmp(map, f.Bytes.data(), size), 0);
    std::vector<uint64_t> dgs;
    // Link 0 asks for the first data group, and the link of a group for the one after it; a null
    // pointer ends the walk. Links are byte offsets from the start of the map.
    for (uint8_t *dg = mdf_Map_GetDG(map, 0); dg != nullptr;
         dg = mdf_Map_GetDG(map, mdf_Map_Ptr2LINK(map, dg)))
        dgs.push_back(mdf_Map_Ptr2LINK(map, dg));
    EXPECT_EQ(dgs,
              (std::vector<uint64_t>{f.Groups[0].DGPos, f.Groups[1].DGPos, f.Groups[2].DGPos}));
    EXPECT_EQ(mdf_Map_LINK2Ptr(dgs[1], map), map + dgs[1]);
    EXPECT_EQ(mdf_Map_Ptr2LINK(map, map), 0u);
    EXPECT_EQ(mdf_Map_GetDG(map, f.Groups[0].CGPos), nullptr) << "not a DG";
    // a link beyond the file is not followed
    uint64_t far = size + 4096;
    // Byte 64 is where the header block starts and 24 the length of its fixed part, so this
    // overwrites its first link, the one to the first data group. The file was read into f before,
    // so f keeps the true contents.
    memcpy(map + 64 + 24, &far, 8);
    EXPECT_EQ(mdf_Map_GetDG(map, 0), nullptr);
    mdf_FileUnmap(map);

    // files that cannot be mapped
    std::vector<uint8_t> shortFile(f.Bytes.begin(), f.Bytes.begin() + 100);
    // The temporary stream is destroyed at the end of the statement, which writes the file out
    // before it is mapped. 100 bytes are less than the 168 of the identification and header
    // blocks.
    std::ofstream(path("short.mf4"), std::ios::binary).write((const char *)shortFile.data(), 100);
    EXPECT_EQ(mdf_FileMap(path("short.mf4").c_str(), &last), nullptr);
    EXPECT_EQ(reports(), Lines{"E 0: MDF: File too short!"});
    EXPECT_EQ(mdf_FileMap(path("none.mf4").c_str(), &last), nullptr);
    EXPECT_EQ(reports(), Lines{"E 0: MDF: Failed to open file " + path("none.mf4") +
                               ": No such file or directory"});
}

TEST_F(MdfTest, BlockHelpersMakeEmptyImages)
{
    tMdfBlockList list = {};
    struct {
        uint8_t *(*Add)(tMdfBlockList *);
        const char *Id;
        uint64_t Len, Links;
    } cases[] = {{mdf_AddDG, "##DG", 64, 4},
                 {mdf_AddFH, "##FH", 56, 2},
                 {mdf_AddCH, "##CH", 88, 7},
                 {mdf_AddAT, "##AT", 96, 4},
                 {mdf_AddEV, "##EV", 112, 7}};
    // An image starts with its 4-character identifier, has its length at byte 8 and its link count
    // at byte 16. From byte 24 on, links and data, it must be zero.
    for (auto &c : cases) {
        uint8_t *b = c.Add(&list);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(memcmp(b, c.Id, 4), 0);
        uint64_t len, links;
        memcpy(&len, b + 8, 8);
        memcpy(&links, b + 16, 8);
        EXPECT_EQ(len, c.Len);
        EXPECT_EQ(links, c.Links);
        EXPECT_EQ(std::count(b + 24, b + c.Len, 0), (long)(c.Len - 24));
    }
    EXPECT_EQ(list.n, 5);
    // The third character of "##EV" in the fifth place: blocks are appended in the order of the
    // calls.
    EXPECT_EQ(list.Block[4][2], 'E');
    EXPECT_EQ(mdf_AddMD(&list), 0);
    // Each image is a separate allocation and so is the array of pointers; the caller frees them
    // all, the images first.
    for (int i = 0; i < list.n; i++) free(list.Block[i]);
    free(list.Block);
}

TEST_F(MdfTest, StreamArgumentsAreChecked)
{
    tMdfFile *mdf = mdf_New();
    EXPECT_EQ(mdf_StreamOpen(mdf, 8, 0, 0), nullptr) << "no file open";
    ASSERT_EQ(mdf_Open(mdf, path("args.mf4").c_str(), "t", "v"), 0);
    EXPECT_EQ(mdf_StreamOpen(mdf, -1, 0, 0), nullptr);
    tMdfStream *s = mdf_StreamOpen(mdf, 12, 4, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->BufSize, MDF_STREAM_BUFSIZE);
    uint8_t rec[64] = {};
    EXPECT_EQ(mdf_StreamCfgBufSize(s, 0), -1);
    // Records have 12 + 4 = 16 bytes, so a 40-byte buffer takes two of them and the block length
    // is 32. That makes three records in one call too many.
    ASSERT_EQ(mdf_StreamCfgBufSize(s, 40), 0);
    EXPECT_EQ(s->BlockLen, 32);
    EXPECT_EQ(mdf_StreamWrite(s, rec, 8, 1), -1) << "not the record length";
    EXPECT_EQ(mdf_StreamWrite(s, rec, 16, 3), -1) << "more than the buffer holds";
    EXPECT_EQ(mdf_StreamWrite(s, nullptr, 16, 1), -1);
    EXPECT_EQ(mdf_StreamWrite(s, rec, 16, 0), 0);
    // Allowed because no record has been accepted yet. With 8-byte records the same buffer holds
    // five, and the block length grows to 40; after the write below, a further change is refused.
    EXPECT_EQ(mdf_StreamCfgRecSize(s, 8, 0), 0);
    EXPECT_EQ(s->BlockLen, 40);
    EXPECT_EQ(mdf_StreamWrite(s, rec, 8, 5), 5);
    EXPECT_EQ(mdf_StreamCfgRecSize(s, 16, 0), -1) << "records written";
    EXPECT_EQ(mdf_StreamCfgTimeOffset(nullptr, 1), -1);
    EXPECT_EQ(mdf_StreamClose(nullptr), -1);
    ASSERT_EQ(mdf_StreamClose(s), 0);
    ASSERT_EQ(mdf_Close2(mdf, 0), 0);
    mdf_Delete(mdf);
    mdfread::File f = mdfread::Read(path("args.mf4"));
    ASSERT_EQ(f.Problems, Lines{});
    // Only the five records of the successful call count; the refused writes left nothing behind.
    EXPECT_EQ(f.Groups.at(0).CycleCount, 5u);
    EXPECT_EQ(f.Groups.at(0).DataBytes, 8u);
}

// ---- write errors and size limits ----

// Lowers the file-size limit of the process for its lifetime (SIGXFSZ ignored meanwhile).
struct FileSizeLimit {
    // The previous limit and handler, put back by the destructor. The limit holds for the whole
    // process, all threads included, so an object should live only around the calls under test.
    struct rlimit Old;
    void (*OldHandler)(int);
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &Old);
        // By default SIGXFSZ ends the process. When it is ignored, a write beyond the limit fails
        // with EFBIG, the error the tests expect to see reported.
        OldHandler = signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is lowered. A lowered hard limit could not be raised again without
        // privileges, and the destructor would fail to restore it.
        struct rlimit small = {bytes, Old.rlim_max};
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit()
    {
        // The limit goes back first, while the signal is still ignored.
        setrlimit(RLIMIT_FSIZE, &Old);
        signal(SIGXFSZ, OldHandler);
    }
};

TEST_F(MdfTest, OpenFailuresAreReported)
{
    tMdfFile *mdf = mdf_New();
    std::string missing = path("no/such/dir/x.mf4");
    EXPECT_EQ(mdf_Open(mdf, missing.c_str(), "t", "v"), -1);
    EXPECT_EQ(reports(),
              Lines{"E 0: MDF: Failed to open file " + missing + ": No such file or directory"});
    {
        // 100 bytes do not even hold the identification and header blocks, so the open fails after
        // the file itself was created.
        FileSizeLimit limit(100);
        EXPECT_EQ(mdf_Open(mdf, path("cut.mf4").c_str(), "t", "v"), -1);
    }
    EXPECT_EQ(reports(), Lines{"E 0: MDF: Failed to write header"});
    // A failed open must leave no open file behind; otherwise the next mdf_Open on this object
    // would be refused as already open.
    EXPECT_EQ(mdf->Fp, nullptr);
    // the writer is usable again
    ASSERT_EQ(mdf_Open(mdf, path("ok.mf4").c_str(), "t", "v"), 0);
    ASSERT_EQ(mdf_Close2(mdf, 0), 0);
    mdf_Delete(mdf);
    EXPECT_EQ(mdfread::Read(path("ok.mf4")).Problems, Lines{});
}

TEST_F(MdfTest, DiskFullIsReportedAndLeavesTheWholeBlocks)
{
    tMdfFile *mdf = mdf_New();
    ASSERT_EQ(mdf_Open(mdf, path("full.mf4").c_str(), "t", "v"), 0);
    tMdfStream *s = mdf_StreamOpen(mdf, 96, 0, 0);
    ASSERT_EQ(mdf_StreamCfgBufSize(s, 65536), 0);
    Layout({TimeCol, {"x", "m", DDict_Double, 0}}).Describe(s);
    // 682 records of 96 bytes are 65472 bytes, the most that fit the 65536-byte buffer, so a call
    // fills a block exactly. Two channels describe just the first 16 bytes; the rest is compared
    // as raw data.
    std::vector<uint8_t> recs = SignalRecords(96, 682);
    int rc = 0, chunks = 0, err = 0;
    {
        FileSizeLimit limit(200000);
        // At most three blocks of 65472 bytes fit below 200000, so the loop ends early. The
        // counter is raised after the failing call too, which is why whole is chunks - 1 further
        // down.
        for (; chunks < 100 && rc >= 0; chunks++) rc = mdf_StreamWrite(s, recs.data(), 96, 682);
        // Saved at once, before later calls can change errno.
        err = errno;
        EXPECT_EQ(mdf_StreamWrite(s, recs.data(), 96, 682), -1) << "the file stays failed";
        EXPECT_EQ(mdf_StreamClose(s), -1);
        EXPECT_EQ(mdf_Close2(mdf, 0), -1);
    }
    EXPECT_EQ(rc, -1);
    EXPECT_LT(chunks, 10);
    EXPECT_EQ(err, EFBIG);
    // One line for the first failure only: the write, the stream close and the file close that
    // fail after it add no message.
    EXPECT_EQ(reports(), Lines{"E 0: MDF: Failed to write to file " + path("full.mf4") + ": " +
                               strerror(EFBIG)});
    EXPECT_EQ(mdf->Fp, nullptr);
    // Although both closes return -1, they release the stream and the file.
    EXPECT_EQ(mdf->nStreams, 0);
    mdf_Delete(mdf);

    // What is on disk is a finished MDF file with every block written before the disk filled:
    // each call that succeeded wrote one whole block.
    mdfread::File f = mdfread::Read(path("full.mf4"));
    EXPECT_EQ(f.Problems, Lines{});
    EXPECT_TRUE(f.Finalized());
    ASSERT_EQ(f.Groups.size(), 1u);
    const int whole = chunks - 1;
    EXPECT_GT(whole, 0);
    std::vector<uint8_t> expected;
    for (int i = 0; i < whole; i++) expected.insert(expected.end(), recs.begin(), recs.end());
    EXPECT_EQ(f.Groups[0].CycleCount, 682u * whole);
    EXPECT_TRUE(f.Groups[0].Data == expected);
}

// ---- files cut short: a killed writer, a full disk ----

// Records of a counter: record i holds Time = i ms and n = i.
const Layout CounterLayout({TimeCol, {"n", "", DDict_ULLong, 0}});

// Fills the buffer with count records starting at number first. The caller's vector is reused from
// chunk to chunk; every byte is overwritten because a record consists of two 8-byte values without
// padding.
void CounterRecords(std::vector<uint8_t> &out, uint64_t first, int count)
{
    out.resize((size_t)count * CounterLayout.RecLen());
    for (int k = 0; k < count; k++) {
        uint64_t i = first + k;
        double t = 0.001 * (double)i;
        memcpy(&out[(size_t)k * CounterLayout.RecLen()], &t, 8);
        memcpy(&out[(size_t)k * CounterLayout.RecLen() + 8], &i, 8);
    }
}

// Every record of the group is the counter's, from 0 on, and there are at least n.
void CheckCounter(const mdfread::Group &g, uint64_t n)
{
    // Needs only the group, since the expected values follow from the record number. A lost,
    // doubled or displaced record shows up at its place.
    const mdfread::Channel *time = g.Find("Time"), *counter = g.Find("n");
    ASSERT_NE(time, nullptr);
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(time->Type, MdfCN_Master);
    EXPECT_GE(g.CycleCount, n);
    for (uint64_t r = 0; r < g.CycleCount; r++) {
        double t;
        std::vector<uint8_t> raw = g.Raw(*time, r);
        memcpy(&t, raw.data(), 8);
        // The time is compared exactly. That works because it is computed here by the same
        // expression as in CounterRecords, so both round alike.
        if (g.Int(*counter, r) != (int64_t)r || t != 0.001 * (double)r) {
            ADD_FAILURE() << "record " << r << " is not the counter's";
            break;
        }
    }
}

TEST_P(MdfModes, KilledWriterLeavesEveryRecordItWrote)
{
    const std::string file = path("killed.mf4");
    // Carries the record counts from the writer to the test. It is made before the fork, so both
    // processes have both ends.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The writer: counter records in chunks of 1 to 37, flushed now and then; after each
        // flush it reports how many records are on the file. It only ends when killed (or,
        // should the test be gone, at its parent's death or a bound).
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The child leaves with _exit on each path below, so it runs neither the fixture's
        // clean-up nor googletest's own. The codes tell the failures apart: 2 set-up, 3 writing, 4
        // reporting.
        close(fds[0]);
        tMdfFile *mdf = mdf_New();
        if (mdf == nullptr || mdf_Open(mdf, file.c_str(), "t", "v") != 0) _exit(2);
        tMdfStream *s =
            mdf_StreamOpen(mdf, CounterLayout.DataBytes, CounterLayout.InvalBytes, Mode());
        if (s == nullptr || mdf_StreamCfgBufSize(s, 4096) != 0) _exit(2);
        CounterLayout.Describe(s);
        std::vector<uint8_t> chunk;
        uint64_t i = 0;
        for (int k = 1, calls = 0; i < 20000000; k = k % 37 + 1, calls++) {
            CounterRecords(chunk, i, k);
            if (mdf_StreamWrite(s, chunk.data(), CounterLayout.RecLen(), k) != k) _exit(3);
            i += (uint64_t)k;
            if (calls % 100 == 99) {
                // The order is essential: a count is reported only after its flush has succeeded.
                // Reported the other way round, a kill between the two steps would have the test
                // expect records that are not in the file.
                if (mdf_StreamFlush(s) != 0) _exit(3);
                if (write(fds[1], &i, sizeof i) != (ssize_t)sizeof i) _exit(4);
            }
        }
        _exit(0);
    }
    // Without this the test would hold a write end itself, and read would wait forever if the
    // child ended early instead of returning 0.
    close(fds[1]);
    // Killed once enough has been written, at whatever point the writer then is.
    uint64_t reported = 0, n;
    while (reported < 30000 && read(fds[0], &n, sizeof n) == (ssize_t)sizeof n) reported = n;
    kill(pid, SIGKILL);
    int status = 0;
    // Waiting makes sure that the writer is gone and the file no longer changes when it is read.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(fds[0]);
    // A writer that ended by itself, with one of its exit codes, is a failure, and its status is
    // printed.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "writer status " << status;
    ASSERT_GE(reported, 30000u);

    mdfread::File f = mdfread::Read(file);
    EXPECT_EQ(f.Problems, Lines{});
    // The identifier of an unfinished MDF file. It is there because the writer never came to close
    // the file.
    EXPECT_EQ(f.IdFile, "UnFinMF ");
    EXPECT_TRUE(mdfread::FlagsFitTheCut(f))
        << "flags " << f.UnfinFlags << ", the cut state needs " << f.NeededUnfinFlags;
    ASSERT_EQ(f.Groups.size(), 1u);
    CheckBlocks(f.Groups[0]);
    // The last reported count is a lower bound, as the writer went on until the signal arrived.
    CheckCounter(f.Groups[0], reported);
}

// Writes n counter records in chunks of 1 to 37, with a block of 4096 bytes, into file; flushed
// after every 100 calls. With killAt > 0, the writer stops its own process by SIGKILL at once
// after the flush that first brings it to killAt records (a cut between blocks); otherwise it
// ends normally, closing the file, or dies where a file-size limit stops it.
void WriteCounter(const std::string &file, int mode, uint64_t n, uint64_t killAt)
{
    // For use in a child process only: it leaves by _exit on errors and may kill its own process.
    tMdfFile *mdf = mdf_New();
    if (mdf == nullptr || mdf_Open(mdf, file.c_str(), "t", "v") != 0) _exit(2);
    tMdfStream *s = mdf_StreamOpen(mdf, CounterLayout.DataBytes, CounterLayout.InvalBytes, mode);
    if (s == nullptr || mdf_StreamCfgBufSize(s, 4096) != 0) _exit(2);
    CounterLayout.Describe(s);
    std::vector<uint8_t> chunk;
    uint64_t i = 0;
    // The last chunk is not cut, so up to 36 records more than n may be written.
    for (int k = 1, calls = 0; i < n; k = k % 37 + 1, calls++) {
        CounterRecords(chunk, i, k);
        if (mdf_StreamWrite(s, chunk.data(), CounterLayout.RecLen(), k) != k) _exit(3);
        i += (uint64_t)k;
        if (calls % 100 == 99) {
            if (mdf_StreamFlush(s) != 0) _exit(3);
            // Nothing is written between the flush and the signal, so the file ends with what the
            // flush brought.
            if (killAt > 0 && i >= killAt) raise(SIGKILL);
        }
    }
    mdf_StreamClose(s);
    mdf_Close2(mdf, 0);
    mdf_Delete(mdf);
}

// Runs fn in a child process; its wait status.
template <class F>
int InChild(F fn)
{
    // Empties the stdio buffers first, so that the child does not inherit pending output that
    // could appear twice.
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // Ends the child if the test process dies before it, so no writer is left running.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        fn();
        _exit(0);
    }
    // Stays -1 if the fork fails. That is neither 0 nor a death by the expected signal, so the
    // callers' assertions fail.
    int status = -1;
    if (pid > 0) waitpid(pid, &status, 0);
    return status;
}

// A file cut between two blocks (the writer killed right after it flushed) and one cut inside a
// data block (the writer stopped by the file-size limit in the middle of the block: it dies of
// SIGXFSZ there, as by a kill at that byte). Each holds every record of its whole blocks, and
// its header flags exactly what its state needs: here, both times, nothing (the counts and
// lists are complete, the cut block is listed nowhere).
TEST_P(MdfModes, CutBetweenOrInsideDataBlocksFlagsWhatItsStateNeeds)
{
    const uint64_t killAt = 40000; // about 25 blocks: three data lists
    const std::string between = path("between.mf4");
    int status = InChild([&] { WriteCounter(between, Mode(), 1000000, killAt); });
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    mdfread::File f = mdfread::Read(between);
    EXPECT_EQ(f.Problems, Lines{});
    EXPECT_EQ(f.IdFile, "UnFinMF ");
    EXPECT_EQ(f.UnfinFlags, 0);
    EXPECT_EQ(f.NeededUnfinFlags, 0);
    EXPECT_FALSE(f.EndsInsideABlock);
    // Every block on the file is in a list, so the flush must bring the lists up to date along
    // with the data.
    EXPECT_EQ(f.UnlistedBlocks, std::vector<uint64_t>{});
    ASSERT_EQ(f.Groups.size(), 1u);
    CheckBlocks(f.Groups[0]);
    EXPECT_GE(f.Groups[0].Lists.size(), 3u);
    CheckCounter(f.Groups[0], killAt);
    const uint64_t records = f.Groups[0].CycleCount;
    // A flush comes every 100 calls of at most 37 records, so fewer than 3700 records can follow
    // the one that reaches killAt.
    EXPECT_LT(records, killAt + 4096) << "what the flush brought, no more";

    // The same records written to their end give the layout: the cut goes into the middle of
    // the 15th data block.
    const std::string full = path("layout.mf4"), inside = path("inside.mf4");
    // With killAt 0 the writer runs to its end and closes the file. The cut computed from this
    // file relies on the next run placing its blocks at the same offsets.
    ASSERT_EQ(InChild([&] { WriteCounter(full, Mode(), 60000, 0); }), 0);
    const mdfread::File layout = mdfread::Read(full);
    uint64_t cut = 0;
    // Only data blocks are counted, since lists and texts lie between them. Half the block's
    // length past its start is a file offset, which serves directly as the size limit.
    for (int k = 0; const auto &b : layout.Blocks)
        if ((b.Id == "DT" || b.Id == "DZ") && ++k == 15) cut = b.Pos + b.Len / 2;
    ASSERT_GT(cut, 0u);
    status = InChild([&] {
        // The default action is restored because an ignored signal would be inherited through the
        // fork, and the writer would then get an error to handle instead of dying.
        signal(SIGXFSZ, SIG_DFL);
        // SIGXFSZ would normally leave a core file; a limit of 0 prevents that.
        struct rlimit noCore = {0, 0}, lim = {cut, cut};
        setrlimit(RLIMIT_CORE, &noCore);
        setrlimit(RLIMIT_FSIZE, &lim);
        WriteCounter(inside, Mode(), 60000, 0);
    });
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    f = mdfread::Read(inside);
    EXPECT_EQ(f.Problems, Lines{});
    EXPECT_EQ(f.IdFile, "UnFinMF ");
    EXPECT_TRUE(f.EndsInsideABlock);
    ASSERT_FALSE(f.Blocks.empty());
    EXPECT_EQ(f.Blocks.back().Id, Zipped() ? "DZ" : "DT") << "the cut lies in a data block";
    EXPECT_EQ(f.UnfinFlags, 0);
    EXPECT_EQ(f.NeededUnfinFlags, 0);
    ASSERT_EQ(f.Groups.size(), 1u);
    CheckBlocks(f.Groups[0]);
    // The 15th block is incomplete, so the list must end at the 14th.
    EXPECT_EQ(f.Groups[0].Blocks.size(), 14u) << "every whole block";
    CheckCounter(f.Groups[0], 1);
    // The records of those 14 blocks, as the finished file has them.
    ASSERT_EQ(layout.Groups.size(), 1u);
    ASSERT_GE(layout.Groups[0].Blocks.size(), 14u);
    uint64_t bytes = 0;
    for (size_t k = 0; k < 14; k++) bytes += layout.Groups[0].Blocks[k].Length;
    // The block sizes come from the complete file, so the cut file is not measured against its own
    // count.
    EXPECT_EQ(f.Groups[0].CycleCount, bytes / CounterLayout.RecLen());
}

TEST_P(MdfModes, FullDiskLeavesAFinishedFileWithEveryRecordWritten)
{
    const std::string file = path("full.mf4");
    tMdfFile *mdf = mdf_New();
    ASSERT_EQ(mdf_Open(mdf, file.c_str(), "t", "v"), 0);
    tMdfStream *s = mdf_StreamOpen(mdf, CounterLayout.DataBytes, CounterLayout.InvalBytes, Mode());
    ASSERT_EQ(mdf_StreamCfgBufSize(s, 4096), 0);
    CounterLayout.Describe(s);
    // i counts the records the writer accepted, flushed those known to be on the file. The group
    // read back must lie between the two.
    uint64_t flushed = 0, i = 0;
    int failed = 0;
    {
        FileSizeLimit limit(60000);
        std::vector<uint8_t> chunk;
        for (int k = 1, calls = 0; calls < 100000 && failed == 0; k = k % 37 + 1, calls++) {
            CounterRecords(chunk, i, k);
            if (mdf_StreamWrite(s, chunk.data(), CounterLayout.RecLen(), k) != k) {
                // errno is taken directly after the failing call, before anything else can
                // overwrite it.
                failed = errno;
                break;
            }
            i += (uint64_t)k;
            // Flushes more often than the other writers, so that some succeed before 60000 bytes
            // are reached.
            if (calls % 10 == 9) {
                if (mdf_StreamFlush(s) != 0)
                    failed = errno;
                else
                    flushed = i;
            }
        }
        EXPECT_EQ(mdf_StreamClose(s), -1);
        EXPECT_EQ(mdf_Close2(mdf, 0), -1);
    }
    mdf_Delete(mdf);
    EXPECT_EQ(failed, EFBIG);
    EXPECT_EQ(reports(),
              Lines{"E 0: MDF: Failed to write to file " + file + ": " + strerror(EFBIG)});
    // Without one successful flush the lower bound would be 0 and the check for lost records would
    // say nothing.
    EXPECT_GT(flushed, 0u);

    mdfread::File f = mdfread::Read(file);
    EXPECT_EQ(f.Problems, Lines{});
    EXPECT_TRUE(f.Finalized());
    ASSERT_EQ(f.Groups.size(), 1u);
    CheckBlocks(f.Groups[0]);
    // Records confirmed by a flush must survive the failure, numbered from 0 without a gap.
    CheckCounter(f.Groups[0], flushed);
    // Records still buffered or in the block that met the limit are not there.
    EXPECT_LE(f.Groups[0].CycleCount, i);
}

TEST_F(MdfTest, FileClosedAtItsSizeLimitIsComplete)
{
    // As the result storage does: chunks of at most 64 KiB until the file reaches 1 MiB.
    const uint64_t limit = 1048576;
    tMdfFile *mdf = mdf_New();
    ASSERT_EQ(mdf_Open(mdf, path("lim.mf4").c_str(), "t", "v"), 0);
    // 20 data bytes and 4 of padding make a 24-byte record, so a chunk of up to 65536 bytes has
    // 2730 records.
    Layout l({TimeCol, {"a", "", DDict_Double, 0}, {"b", "", DDict_Int, 0}});
    tMdfStream *s = mdf_StreamOpen(mdf, l.DataBytes, l.InvalBytes, MdfStream_Zipped);
    ASSERT_EQ(mdf_StreamCfgBufSize(s, 65536), 0);
    l.Describe(s);
    std::mt19937 rng(3);
    std::vector<uint8_t> written;
    // Ends because random bytes hardly shrink when zipped, so every chunk makes the file grow.
    // Signal-like records would need far more of them.
    while (mdf_GetFileSize(mdf) < limit) {
        std::vector<uint8_t> chunk = RandomRecords(rng, l.RecLen(), 65536 / l.RecLen());
        ASSERT_EQ(mdf_StreamWrite(s, chunk.data(), l.RecLen(), 65536 / l.RecLen()),
                  65536 / l.RecLen());
        written.insert(written.end(), chunk.begin(), chunk.end());
    }
    ASSERT_EQ(mdf_StreamClose(s), 0);
    ASSERT_EQ(mdf_Close2(mdf, 0), 0);
    mdf_Delete(mdf);
    mdfread::File f = mdfread::Read(path("lim.mf4"));
    ASSERT_EQ(f.Problems, Lines{});
    ASSERT_EQ(f.Groups.size(), 1u);
    l.Check(f.Groups[0], written);
}

// ---- threads ----

TEST_F(MdfTest, StreamsOfOneFileWrittenFromSeveralThreads)
{
    tMdfFile *mdf = mdf_New();
    ASSERT_EQ(mdf_Open(mdf, path("mt.mf4").c_str(), "t", "v"), 0);
    const int nThreads = 4, nRecs = 5000;
    // Sized before the first thread starts and not resized afterwards, so the references the
    // threads use stay valid. A thread reads only its own element.
    std::vector<std::vector<uint8_t>> recs(nThreads);
    std::vector<std::thread> threads;
    // The threads count their failures here, and the test's own thread checks the sum after
    // joining them. It has to be atomic because several may count at once.
    std::atomic<int> failures{0};
    for (int t = 0; t < nThreads; t++) {
        recs[t] = SignalRecords(16, nRecs, 1000 * t);
        // t is captured by value, as the loop goes on changing it while the thread runs. The rest
        // is captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            // Opened inside the thread, so that opening, describing and closing run at the same
            // time as well as writing. Odd threads use transposed streams, even ones plain.
            tMdfStream *s = mdf_StreamOpen(mdf, 16, 0, t % 2 != 0 ? MdfStream_Transposed : 0);
            if (s == nullptr || mdf_StreamCfgBufSize(s, 4096) != 0) return (void)failures++;
            std::string name = "x" + std::to_string(t);
            // The type stays 0 from the initialisation; Check expects both channels back as 8-byte
            // doubles.
            tDDictEntry e[2] = {};
            e[0].Name = const_cast<char *>("Time");
            e[0].Unit = const_cast<char *>("s");
            e[1].Name = name.data();
            e[1].Unit = const_cast<char *>("m");
            if (mdf_StreamCfgFromDDE(s, &e[0], 0, 2, 1, 0) != 0 ||
                mdf_StreamCfgFromDDE(s, &e[1], 8, 0, 0, 0) != 0)
                failures++;
            // 5000 records divide into 100 calls of 50, so no part is left over.
            for (int i = 0; i < nRecs; i += 50)
                if (mdf_StreamWrite(s, recs[t].data() + 16 * i, 16, 50) != 50) failures++;
            if (mdf_StreamClose(s) != 0) failures++;
        });
    }
    // All threads must be done before the file is closed and the records are compared.
    for (auto &th : threads) th.join();
    EXPECT_EQ(failures, 0);
    ASSERT_EQ(mdf_Close2(mdf, 0), 0);
    mdf_Delete(mdf);

    mdfread::File f = mdfread::Read(path("mt.mf4"));
    ASSERT_EQ(f.Problems, Lines{});
    ASSERT_EQ(f.Groups.size(), (size_t)nThreads);
    std::set<uint64_t> units;
    for (const mdfread::Group &g : f.Groups) {
        ASSERT_EQ(g.Channels.size(), 2u);
        // The groups follow the order in which the threads opened their streams, which differs
        // from run to run. The thread number is therefore read from the channel name: "x2" gives
        // 2. This works for one digit, so for at most ten threads.
        int t = g.Channels[0].Name[1] - '0';
        Layout({TimeCol, {g.Channels[0].Name, "m", DDict_Double, 0}}).Check(g, recs[t]);
        // Collects the links of the unit "m", which four threads asked for independently. One
        // distinct position means that they share a single text block.
        units.insert(g.Channels[0].UnitLink);
    }
    EXPECT_EQ(units.size(), 1u) << "the unit text is written once";
}

} // namespace

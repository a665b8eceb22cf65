// Tests of the scratchpad: the messages a client receives (type definition once, notes with
// their indices and values), readers of finished notes, limits on types and notes with their
// warnings, overflowing notes, float formats and vectors, the real-time pools and notes started
// from several threads at once.
#include "core/dict/SPad.h"
#include "core/rt/SysTime.h"
#include "infofile/Info.h"
#include "tests/core/dict/DataDict_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

namespace {

// Each test runs on a freshly initialised scratchpad, set up on top of the dictionary fixture and
// taken down before it. Initialisation gets no infofile and no time function, so tests that need
// other limits, a clock or the real-time pools call SPad_Init again themselves.
class SPadTest : public DDictFixture {
  protected:
    void SetUp() override
    {
        DDictFixture::SetUp();
        SPad_Init(nullptr, 2, nullptr);
    }
    void TearDown() override
    {
        SPad_Cleanup();
        DDictFixture::TearDown();
    }
};

// With a client: the type is announced once, before its first note.
class SPadMsgTest : public SPadTest {
  protected:
    void SetUp() override
    {
        SPadTest::SetUp();
        // A fatal failure here keeps the test body from running, so no test waits for messages on
        // a link that never started.
        ASSERT_TRUE(Link.start());
    }
    void TearDown() override
    {
        // The link ends before the base class cleans up the scratchpad and the dictionary, the
        // reverse of the order in SetUp.
        Link.stop();
        SPadTest::TearDown();
    }
    DDZidLink Link;
};

// No count is passed along with the names, so the closing nullptr is what ends the list.
const char *const PylonFields[] = {"id", "dist", nullptr};

TEST_F(SPadMsgTest, TheTypeIsAnnouncedOnceAndNotesCarryTheirIndex)
{
    tSPadNote *a = SPad_StartNote2("Pylon", 4, 0, PylonFields, 1.5, 20);
    ASSERT_TRUE(a);
    SPadNote_AddInt(a, 3);
    SPadNote_AddDbl(a, 0.25);
    EXPECT_EQ(SPad_FinishNote(a), 0);
    // The field names may be left out here because the type already exists from the first call;
    // its announcement below still lists id and dist.
    tSPadNote *b = SPad_StartNote2("Pylon", 4, 0, nullptr, 2.0, 31.5);
    SPadNote_AddInt(b, 4);
    SPadNote_AddDbl(b, 1e-7);
    EXPECT_EQ(SPad_FinishNote(b), 0);
    // A note's second line holds time, distance and the note's index within its type, then comes
    // one value per line. Without a set format 0.25 stays short and 1e-7 turns into 1e-07, so
    // small values are not rounded to zero.
    EXPECT_EQ(Link.receive(), (DDLines{"asyndataPylon\nDEF\nid\ndist\n",
                                       "asyndataPylon\n1.500000 20.000000 0\n3\n0.25\n",
                                       "asyndataPylon\n2.000000 31.500000 1\n4\n1e-07\n"}));
}

TEST_F(SPadMsgTest, QuantAuditTypesAreNeverAnnounced)
{
    const char *fields[] = {"mstop", nullptr};
    // Field names are given on purpose: they would normally lead to a DEF message, yet the note is
    // the sole message expected.
    tSPadNote *n = SPad_StartNote2("QuantAudit-speed", 2, 0, fields, 0, 0);
    SPadNote_AddInt(n, 1);
    SPad_FinishNote(n);
    EXPECT_EQ(Link.receive(), DDLines{"asyndataQuantAudit-speed\n0.000000 0.000000 0\n1\n"});
}

TEST_F(SPadMsgTest, AfterClearAFormerTypeIsAnnouncedAgain)
{
    // The limit of one note makes this type full at once, so the second start below can succeed
    // only if SPad_Clear really forgot the type.
    SPad_FinishNote(SPad_StartNote2("Hit", 1, 0, PylonFields, 0, 0));
    SPad_Clear();
    EXPECT_EQ(SPad_GetTypeCount(), 0);
    EXPECT_EQ(SPad_LookupType("Hit"), nullptr);
    tSPadNote *n = SPad_StartNote2("Hit", 1, 0, PylonFields, 0, 0);
    ASSERT_TRUE(n); // the limit of one note starts afresh
    SPad_FinishNote(n);
    DDLines got = Link.receive();
    EXPECT_EQ(std::count(got.begin(), got.end(), "asyndataHit\nDEF\nid\ndist\n"), 2);
    // Two announcements plus two notes.
    EXPECT_EQ(got.size(), 4u);
}

// The values it has are sent; readers see empty strings for the missing ones.
TEST_F(SPadMsgTest, ANoteWithFewerValuesThanFields)
{
    const char *fields[] = {"a", "b", "c", nullptr};
    tSPadNote *n = SPad_StartNote2("Three", 2, 0, fields, 4, 5);
    SPadNote_AddStr(n, "x");
    EXPECT_EQ(SPadNote_GetField(n, 0), nullptr); // not finished yet
    EXPECT_EQ(SPadType_GetNote(SPad_LookupType("Three"), 0), nullptr);
    ASSERT_EQ(SPad_FinishNote(n), 0);
    // Finishing twice is reported with -1, whereas finishing a null note returns 0.
    EXPECT_EQ(SPad_FinishNote(n), -1);
    EXPECT_EQ(Link.receive().back(), "asyndataThree\n4.000000 5.000000 0\nx\n");
    EXPECT_STREQ(SPadNote_GetField(n, 0), "x");
    EXPECT_STREQ(SPadNote_GetField(n, 1), "");
    EXPECT_STREQ(SPadNote_GetField(n, 2), "");
    // Index 3 lies beyond the three named fields and gives null, while a named field without a
    // value gives an empty string.
    EXPECT_EQ(SPadNote_GetField(n, 3), nullptr);
    EXPECT_STREQ(SPadNote_GetField(n, SPad_Timestamp), "4.000000 5.000000 0");
    EXPECT_STREQ(n->TypeNameStart, "Three");
    int cnt = 0;
    char *const *f = SPadNote_GetFields(n, &cnt);
    ASSERT_TRUE(f);
    EXPECT_EQ(cnt, 3);
    EXPECT_STREQ(f[0], "x");
    // The array is closed by a null pointer after its cnt entries, so it can be walked without the
    // count.
    EXPECT_EQ(f[3], nullptr);
    EXPECT_EQ(SPadType_GetNote(SPad_LookupType("Three"), 0), n);
}

TEST_F(SPadMsgTest, AnOverflowedNoteGoesOutWithTheValuesThatFit)
{
    tSPadNote *n = SPad_StartNote2("Big", 2, 0, nullptr, 0, 0);
    std::string v200(200, 'a');
    SPadNote_AddStr(n, v200.c_str());
    SPadNote_AddStr(n, v200.c_str()); // about 440 bytes so far
    SPadNote_AddStr(n, v200.c_str()); // does not fit
    // Len of -1 marks the overflow and stays: later values are refused however short they are, so
    // the message never has a gap in the middle.
    EXPECT_EQ(n->Len, -1);
    SPadNote_AddStr(n, "late"); // ignored
    EXPECT_EQ(n->nFields, 2);
    SPad_FinishNote(n);
    EXPECT_EQ(Link.receive().back(),
              "asyndataBig\n0.000000 0.000000 0\n" + v200 + "\n" + v200 + "\n");

    // Seventeen short values: the seventeenth overflows.
    tSPadNote *m = SPad_StartNote2("Many", 1, 0, nullptr, 0, 0);
    for (int i = 0; i < 16; i++) SPadNote_AddInt(m, i);
    EXPECT_EQ(m->nFields, 16);
    EXPECT_GE(m->Len, 0);
    // A line break separates values, so this one call would bring the seventeenth and eighteenth.
    // Neither is kept, and the message ends with 15.
    SPadNote_AddStr(m, "16\n17");
    EXPECT_EQ(m->Len, -1);
    EXPECT_EQ(m->nFields, 16);
    SPad_FinishNote(m);
    std::string expect = "asyndataMany\n0.000000 0.000000 0\n";
    for (int i = 0; i < 16; i++) expect += std::to_string(i) + "\n";
    EXPECT_EQ(Link.receive().back(), expect);
}

TEST_F(SPadTest, LimitsOfNotesAndTypesWarnOnce)
{
    // These notes are never finished, yet they use up the limit: a slot is taken at the start.
    EXPECT_TRUE(SPad_StartNote2("T", 2, 0, nullptr, 0, 0));
    EXPECT_TRUE(SPad_StartNote2("T", 2, 0, nullptr, 0, 0));
    EXPECT_EQ(SPad_StartNote2("T", 2, 0, nullptr, 0, 0), nullptr);
    EXPECT_EQ(SPad_StartNote2("T", 2, 0, nullptr, 0, 0), nullptr);
    EXPECT_EQ(warnings(), DDLines{"0: SPad_StartNote(T): Max. number of notes exceeded!"});
    EXPECT_EQ(SPadType_GetNoteCount(SPad_LookupType("T")), 2);

    tInfo *inf = InfoNew();
    InfoSetInt(inf, "Scratchpad.MaxTypes", 2);
    // Initialising again drops type T; otherwise B and A would not both fit into a limit of two
    // types.
    SPad_Init(inf, 2, nullptr);
    // The limits are read during SPad_Init, so the infofile can go right away.
    InfoDelete(inf);
    // B is created before A so that the sorted order checked below differs from the order of
    // creation.
    EXPECT_TRUE(SPad_StartNote2("B", 1, 0, nullptr, 0, 0));
    EXPECT_TRUE(SPad_StartNote2("A", 1, 0, nullptr, 0, 0));
    EXPECT_EQ(SPad_StartNote2("C", 1, 0, nullptr, 0, 0), nullptr);
    EXPECT_EQ(SPad_StartNote2("D", 1, 0, nullptr, 0, 0), nullptr);
    EXPECT_EQ(warnings(), DDLines{"0: SPad_StartNote(C): Max. number of note types exceeded!"});
    ASSERT_EQ(SPad_GetTypeCount(), 2);
    EXPECT_STREQ(SPadType_GetName(SPad_GetType(0)), "A"); // sorted by name
    EXPECT_STREQ(SPadType_GetName(SPad_GetType(1)), "B");
    EXPECT_EQ(SPad_GetType(2), nullptr);
}

TEST_F(SPadTest, TypeRecordsNamesAndFields)
{
    std::string longName(80, 'n');
    const char *fields[] = {"short", "a_field_name_longer_than_15", nullptr};
    // Of the flags 0x30005 the caller gets back 5; the higher bits 0x30000 are not reported.
    tSPadNote *n = SPad_StartNote2(longName.c_str(), 1, 0x30005, fields, 0, 0);
    ASSERT_TRUE(n);
    tSPadType *t = SPadNote_GetType(n);
    EXPECT_EQ(std::string(SPadType_GetName(t)), std::string(63, 'n'));
    EXPECT_EQ(SPad_LookupType(longName.c_str()), t); // looked up by the cut name
    EXPECT_EQ(SPadType_GetFlags(t), 5);
    EXPECT_EQ(SPadType_GetFieldCount(t), 2);
    EXPECT_STREQ(SPadType_GetField(t, 1), "a_field_name_lo");
    EXPECT_STREQ(SPadType_GetField(t, SPad_Timestamp), "Timestamp");
    EXPECT_EQ(SPadType_GetField(t, 2), nullptr);
    EXPECT_EQ(SPadType_LookupField(t, "short"), 0);
    EXPECT_EQ(SPadType_LookupField(t, "nope"), -1);
    SPadType_SetStoredIndex(t, 1);
    EXPECT_EQ(SPadType_GetStoredIndex(t), 1);

    // Seventeen names: the last one is dropped.
    std::vector<std::string> many;
    std::vector<const char *> ptrs;
    for (int i = 0; i < 17; i++) many.push_back("f" + std::to_string(i));
    // The pointers are collected after the vector is complete, because its growth moves the
    // strings and would leave earlier pointers dangling.
    for (auto &s : many) ptrs.push_back(s.c_str());
    ptrs.push_back(nullptr);
    tSPadNote *m = SPad_StartNote2("Wide", 1, 0, ptrs.data(), 0, 0);
    EXPECT_EQ(SPadType_GetFieldCount(SPadNote_GetType(m)), 16);
}

TEST_F(SPadTest, FormatsVectorsAndMultiLineTexts)
{
    tSPadNote *n = SPad_StartNote2("Fmt", 1, 0, nullptr, 0, 0);
    // The format holds for the float and double values that follow, alone or in vectors, until it
    // is changed; integers ignore it.
    SPadNote_SetFormat(n, "%.3f");
    SPadNote_AddDbl(n, 1.23456);
    const int iv[] = {1, -2, 3};
    const float fv[] = {0.5f, 1.25f};
    const double dv[] = {2, 1.0 / 3};
    // A vector takes up one value, its elements separated by blanks.
    SPadNote_AddIntVec(n, iv, 3);
    SPadNote_AddFltVec(n, fv, 2);
    SPadNote_AddDblVec(n, dv, 2);
    SPadNote_AddStr(n, "two\nlines");
    SPadNote_AddStrF(n, "%s=%d", "k", 7);
    SPadNote_SetFormat(n, nullptr);
    SPadNote_AddDbl(n, 0.5);
    ASSERT_EQ(SPad_FinishNote(n), 0);
    int cnt = 0;
    SPadNote_GetFields(n, &cnt);
    EXPECT_EQ(cnt, 0); // the type names no fields
    DDLines values;
    // The values are read directly from the note, since the field readers go by the type's names
    // and there are none. Seven calls give eight values because the text with a line break counts
    // twice.
    for (int i = 0; n->FieldStart[i]; i++) values.push_back(n->FieldStart[i]);
    EXPECT_EQ(values, (DDLines{"1.235", "1 -2 3", "0.500 1.250", "2.000 0.333", "two", "lines",
                               "k=7", "0.5"}));
    // Finished and NULL notes take nothing.
    SPadNote_AddInt(n, 1);
    // A null note is accepted silently, so code that was refused a note can go on adding values
    // without a check.
    SPadNote_AddInt(nullptr, 1);
    EXPECT_EQ(SPad_FinishNote(nullptr), 0);
    EXPECT_EQ(n->nFields, 8);
}

TEST_F(SPadTest, TheTimeFunctionStampsNotes)
{
    // The function fills in time and distance for SPad_StartNote, which unlike SPad_StartNote2
    // takes neither as an argument.
    SPad_Init(nullptr, 2, [](double *t, double *d) {
        *t = 12.5;
        *d = 100;
    });
    tSPadNote *n = SPad_StartNote("Clock", 1, 0, nullptr);
    SPad_FinishNote(n);
    EXPECT_STREQ(SPadNote_GetField(n, SPad_Timestamp), "12.500000 100.000000 0");
}

// In real-time mode notes come from the pool; a type that does not fit gets notes of its own.
TEST_F(SPadTest, RealTimePoolsAndTheirExhaustion)
{
    int rt = VK_RT_active;
    VK_RT_active = 1;
    tInfo *inf = InfoNew();
    InfoSetInt(inf, "Scratchpad.MaxTypes", 3);
    InfoSetInt(inf, "Scratchpad.PreallocatedNotes", 4);
    SPad_Init(inf, 2, nullptr);
    InfoDelete(inf);
    // The mode matters while SPad_Init sets up the pools; restoring it at once keeps a failing
    // check below from leaving it on for other tests.
    VK_RT_active = rt;

    // Type A reserves its full limit of three neighbouring notes out of the four in the pool,
    // although two are started.
    tSPadNote *a0 = SPad_StartNote2("A", 3, 0, nullptr, 0, 0);
    tSPadNote *a1 = SPad_StartNote2("A", 3, 0, nullptr, 0, 0);
    EXPECT_EQ(a1, a0 + 1);
    tSPadNote *b0 = SPad_StartNote2("B", 3, 1, nullptr, 0, 0); // 3 + 3 > 4
    ASSERT_TRUE(b0);
    EXPECT_EQ(warnings(), DDLines{"0: Scratchpad: Max. number of preallocated notes exceeded!"});
    tSPadType *b = SPad_LookupType("B");
    EXPECT_TRUE(b->Flags & SPadFlag_OwnNotes);
    // The mark for own notes is kept in Flags but hidden from the caller, who sees the 1 passed
    // in.
    EXPECT_EQ(SPadType_GetFlags(b), 1);
    // Getting the slot right behind A's three shows that B took nothing from the pool.
    tSPadNote *c0 = SPad_StartNote2("C", 1, 0, nullptr, 0, 0); // fits: the pool's fourth note
    EXPECT_EQ(c0, a0 + 3);
    SPad_StartNote2("D", 1, 0, nullptr, 0, 0);
    EXPECT_EQ(warnings(), DDLines{"0: SPad_StartNote(D): Max. number of note types exceeded!"});

    SPad_Clear();
    tSPadNote *again = SPad_StartNote2("E", 2, 0, nullptr, 0, 0);
    EXPECT_EQ(again, a0); // the pool is used from its start again
    SPad_FinishNote(again);
    EXPECT_STREQ(SPadNote_GetField(again, SPad_Timestamp), "0.000000 0.000000 0");
}

TEST_F(SPadTest, NotesStartedFromSeveralThreadsGetDistinctSlots)
{
    // The limit is exactly 4 * 50 = 200 notes, so no start may be refused and no slot may be left
    // over.
    const int nThreads = 4, perThread = 50;
    std::vector<std::thread> threads;
    std::vector<std::vector<tSPadNote *>> got(nThreads);
    // The index k is copied because the loop changes it while the threads run. Each thread appends
    // to its own inner vector and the outer one has its final size, so no lock is needed.
    for (int k = 0; k < nThreads; k++)
        threads.emplace_back([&, k] {
            for (int i = 0; i < perThread; i++) {
                tSPadNote *n = SPad_StartNote2("Shared", nThreads * perThread, 0, nullptr, 0, 0);
                SPadNote_AddInt(n, k);
                SPad_FinishNote(n);
                got[size_t(k)].push_back(n);
            }
        });
    for (auto &t : threads) t.join();
    std::set<tSPadNote *> all;
    // Time and distance are zero in all notes, so two stamps can differ by their index alone.
    std::set<std::string> stamps;
    for (auto &v : got)
        for (tSPadNote *n : v) {
            ASSERT_TRUE(n);
            all.insert(n);
            stamps.insert(SPadNote_GetField(n, SPad_Timestamp));
        }
    EXPECT_EQ(all.size(), size_t(nThreads * perThread));
    EXPECT_EQ(stamps.size(), size_t(nThreads * perThread)); // every index once
    EXPECT_EQ(SPad_GetTypeCount(), 1);
    EXPECT_EQ(SPadType_GetNoteCount(SPad_LookupType("Shared")), nThreads * perThread);
}

// In real-time mode producing notes allocates nothing.
TEST_F(SPadTest, RealTimeNotesAllocateNothing)
{
    // Without a working counter the count would stay zero and the test would pass without proving
    // anything.
    if (!testAllocCountingWorks()) GTEST_SKIP() << "another operator new replacement is in use";
    int rt = VK_RT_active;
    VK_RT_active = 1;
    SPad_Init(nullptr, 2, nullptr);
    VK_RT_active = rt;
    const double dv[] = {1, 2};
    // Counting starts after SPad_Init, which may allocate its pools, and ends before the checks,
    // which may allocate too. The first note of each type falls inside, so creating a type is
    // covered as well.
    TestCountAllocs = true;
    for (int k = 0; k < 20; k++) {
        // Twenty rounds alternate between two types, ten notes each, which just reaches their
        // limit.
        tSPadNote *n = SPad_StartNote2(k % 2 ? "Odd" : "Even", 10, 0, PylonFields, k * 0.1, k);
        SPadNote_AddInt(n, k);
        SPadNote_AddDblVec(n, dv, 2);
        SPadNote_AddStrF(n, "k=%d", k);
        SPad_FinishNote(n);
    }
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs.load(), 0);
    EXPECT_EQ(SPadType_GetNoteCount(SPad_LookupType("Odd")), 10);
}

} // namespace

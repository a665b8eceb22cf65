// Tests of the result storage's objects, configuration, quantity selection (record sizes,
// column order, sharing of the results buffer) and sampling into the ring buffers, including
// the cycle side's freedom from allocations.
#include "tests/core/store/DStore_TestUtil.h"

#include "tests/common/LockCount_TestUtil.h"

#include <algorithm>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

// The thread and address sanitizers map their shadow of the buffer at the writer's first
// access to each of its pages: those faults are the checker's, not the cycle's.
#define VTX_SHADOW_FAULTS VTX_DSTORE_SANITIZED

namespace {

using DStore = DStoreFixture;

long threadFaults()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_minflt + u.ru_majflt;
}

TEST_F(DStore, SetFormatTakesTheLastKnownToken)
{
    struct {
        const char *Text;
        int Format;
    } cases[] = {{"fortran, mdf4.1", DStoreFmt_Mdf41},
                 {"xyz", DStoreFmt_Erg},
                 {"ascii", DStoreFmt_Ascii},
                 {"erg fortran", DStoreFmt_Fortran},
                 {"mdf4.1,,xyz", DStoreFmt_Mdf41},
                 {"", DStoreFmt_Erg},
                 {nullptr, DStoreFmt_Erg},
                 {"ASCII", DStoreFmt_Erg}};
    tDStoreFile *f = newFile("erg");
    for (const auto &c : cases) {
        EXPECT_EQ(DStoreSetFormat(f, c.Text), 0);
        EXPECT_EQ(f->Format, c.Format) << (c.Text ? c.Text : "NULL");
    }
}

TEST_F(DStore, SeventeenthFileIsRefused)
{
    for (int i = 0; i < DSTORE_MAX_FILES; i++) ASSERT_NE(newFile("erg"), nullptr) << i;
    EXPECT_EQ(DStoreCreate(), nullptr);
    EXPECT_EQ(errors(), DSLines{"1: DStoreCreate(): Too many files"});
    // Deleting one makes room again; later entries move down.
    tDStoreFile *second = Files[1];
    DStoreDelete(Files[0]);
    Files.erase(Files.begin());
    EXPECT_EQ(DStoreMod.Files[0], second);
    EXPECT_NE(newFile("erg"), nullptr);
}

TEST_F(DStore, SettingsAreCheckedAndReported)
{
    EXPECT_EQ(DStoreSetToolID(nullptr), -1);
    EXPECT_EQ(DStoreSetToolID(""), -1);
    EXPECT_EQ(DStoreSetToolID(std::string(256, 'x').c_str()), -1);
    EXPECT_EQ(DStoreSetToolID(std::string(255, 'x').c_str()), 0);
    EXPECT_EQ(DStoreSetToolVersion(std::string(32, 'v').c_str()), -1);
    EXPECT_EQ(DStoreSetToolVersion(std::string(31, 'v').c_str()), 0);
    EXPECT_EQ(std::string(DStoreMod.ToolVersion), std::string(31, 'v'));
    EXPECT_EQ(
        errors(),
        (DSLines{"1: DStore: Can't set invalid tool_id '(null)'",
                 "1: DStore: Can't set invalid tool_id ''",
                 "1: DStore: Can't set invalid tool_id '" + std::string(256, 'x') + "'",
                 "1: DStore: Can't set invalid tool_version '" + std::string(32, 'v') + "'"}));

    DStoreSetDeltaT(-0.002);
    EXPECT_EQ(DStoreMod.DeltaT, 0.002);
    EXPECT_EQ(errors(), DSLines{"0: DStoreSetDeltaT(): Delta_t must be larger than zero!"});

    tDStoreFile *f = newFile("erg");
    EXPECT_EQ(DStoreSetPath(f, nullptr), -1);
    EXPECT_EQ(warnings(), DSLines{"1: DStoreSetPath: argument 'path' must not be NULL!"});
    std::string longName(2000, 'n');
    EXPECT_EQ(DStoreSetPath(f, longName.c_str()), 1023);
    EXPECT_EQ(std::string(DStoreGetPath(f)), longName);

    // A maximum file size below the buffer is raised to the buffer, in whole MiB.
    DStoreSetMaxFileSize(2);
    DStoreSetBufSize(f, 3 * 1024 + 512);
    EXPECT_EQ(DStoreMod.MaxFileSize_B, 3 * 1048576);
    EXPECT_EQ(warnings(),
              DSLines{"1: DStore: Maximum file size must not be smaller than Buffer size!"});
    DStoreSetBufSize(f, 0);
    EXPECT_EQ(f->ResBufSizeReq, DSTORE_DEFAULT_BUFSIZE);
    warnings();
}

TEST_F(DStore, AddChannelChecksFormatDeltaTAndCount)
{
    tDStoreFile *erg = newFile("erg");
    EXPECT_EQ(DStoreAddChannel(erg, 100, DStoreCompr_Zipped), 0);
    EXPECT_EQ(warnings(), DSLines{"0: DStore Format 'erg' doesn't support compression."});
    EXPECT_EQ(erg->Channels[0].CompressFlags, DStoreCompr_Zipped);
    EXPECT_EQ(DStoreAddChannel(erg, 100, 0), -1);
    EXPECT_EQ(errors(), DSLines{"0: DStore Format 'erg' doesn't support multiple channels"});

    tDStoreFile *mdf = newFile("mdf4.1");
    for (int i = 0; i < DSTORE_MAX_CHANNELS; i++) EXPECT_EQ(DStoreAddChannel(mdf, 10, 0), i);
    EXPECT_EQ(DStoreAddChannel(mdf, 10, 0), -1);
    EXPECT_EQ(errors(), DSLines{"0: DStore: Maximum number of channels reached."});
    DStoreRemoveChannels(mdf);
    EXPECT_EQ(DStoreGetChannelCount(mdf), 0);

    DStoreMod.DeltaT = 0.0;
    EXPECT_EQ(DStoreAddChannel(mdf, 10, 0), -1);
    EXPECT_EQ(errors(), DSLines{"0: Please call DStoreSetDeltaT() before adding any channels to a "
                                "tDStoreFile !"});
    DStoreSetDeltaT(0.001);

    // Rate 0: sampled only on demand, at 100 Hz; a negative rate counts by its size.
    EXPECT_EQ(DStoreAddChannel(mdf, 0, 0), 0);
    EXPECT_EQ(DStoreAddChannel(mdf, -50, 0), 1);
    EXPECT_EQ(mdf->Channels[0].AutoPut, 0);
    EXPECT_EQ(DStoreGetSamplingRate(mdf, 0), 100.0);
    EXPECT_EQ(mdf->Channels[0].nth, 10);
    EXPECT_EQ(mdf->Channels[1].AutoPut, 1);
    EXPECT_EQ(DStoreGetSamplingRate(mdf, 1), 50.0);
    EXPECT_EQ(mdf->Channels[1].nth, 20);
    EXPECT_EQ(DStoreGetSamplingRate(mdf, 2), -1.0);
    EXPECT_EQ(warnings(), DSLines{"1: DStoreGetSamplingRate: No erg or invalid channel_id"});
    EXPECT_EQ(DStoreChannelSetSourceInfo(mdf, 5, 1, "n", nullptr, nullptr), -1);
    EXPECT_EQ(errors(), DSLines{"0: DStore: Can't set source info. Invalid handle or channel_id."});
    EXPECT_EQ(DStoreChannelSetSourceInfo(mdf, 1, 1, "n", "p", nullptr), 0);
    EXPECT_EQ(DStoreChannelSetSourceInfo(mdf, 1, 2, nullptr, "q", "c"), 0);
    EXPECT_STREQ(mdf->Channels[1].SourceName, "n");
    EXPECT_STREQ(mdf->Channels[1].SourcePath, "q");
    EXPECT_STREQ(mdf->Channels[1].SourceComment, "c");
    EXPECT_EQ(mdf->Channels[1].SourceType, 2);
}

// Record sizes by format, from the sizes of the selected quantities.
TEST_F(DStore, RecordSizeFollowsFormatAndTypes)
{
    static double d1, d2;
    static float fl;
    static unsigned char uc;
    DDefDouble(nullptr, "R.a", "", &d1, DDictPlace_None);
    DDefDouble(nullptr, "R.b", "", &d2, DDictPlace_None);
    DDefFloat(nullptr, "R.c", "", &fl, DDictPlace_None);
    DDefUChar(nullptr, "R.d", "", &uc, DDictPlace_None);
    struct {
        const char *Format;
        std::vector<std::string> Sel;
        int VecSize, Netto;
    } cases[] = {
        {"fortran", {"R.a", "R.b", "R.c"}, 20, 20},
        {"ascii", {"R.a", "R.b", "R.c"}, 58, 58},
        {"erg", {"R.*"}, 24, 21},
        {"mdf4.1", {"R.a", "R.b"}, 16, 16},
        {"erg", {"R.d"}, 8, 1},
    };
    for (const auto &c : cases) {
        tDStoreFile *f = newFile(c.Format, 1024);
        EXPECT_EQ(select(f, 100, c.Sel), 0) << c.Format;
        EXPECT_EQ(f->Channels[0].VecSize, c.VecSize) << c.Format;
        EXPECT_EQ(f->Channels[0].VecSizeNetto, c.Netto) << c.Format;
        EXPECT_EQ(f->SaveStatus, DStoreSave_Ready);
        EXPECT_EQ(DStoreGetVecItems(f), (int)f->Channels[0].nWriteList);
    }
    // Nothing selected: 1, nothing else changes.
    tDStoreFile *f = newFile("erg");
    EXPECT_EQ(select(f, 100, {"nothing.*"}), 1);
    EXPECT_EQ(f->SaveStatus, DStoreSave_None);
    EXPECT_EQ(DStoreSelectionComplete(newFile("erg")), -4);
}

// Binary records: groups by size class, names in byte order inside each group.
TEST_F(DStore, ColumnOrderOfBinaryRecords)
{
    static double a = 1.5, b = 2.5, c = 3.25;
    static int d = -7;
    static int64_t e = -(int64_t(1) << 40);
    DDefDouble(nullptr, "b", "", &b, DDictPlace_None);
    DDefDouble(nullptr, "a", "", &a, DDictPlace_None);
    DDefDouble4(nullptr, "c", "", &c, DDictPlace_None);
    DDefInt(nullptr, "d", "", &d, DDictPlace_None);
    DDefLLong(nullptr, "e", "", &e, DDictPlace_None);
    tDStoreFile *f = newFile("erg");
    ASSERT_EQ(select(f, 100, {"a", "b", "c", "d", "e"}), 0);
    const tDStoreChannel &ch = f->Channels[0];
    std::vector<std::string> order;
    for (int i = 0; i < ch.nWriteList; i++) order.push_back(ch.WriteList[i]->Name);
    EXPECT_EQ(order, (std::vector<std::string>{"e", "a", "b", "c", "d"}));
    EXPECT_EQ(ch.VecSizeNetto, 8 + 8 + 8 + 4 + 4);
    EXPECT_EQ(ch.VecSize, 32);

    // The record built by a sample holds exactly these bytes.
    ASSERT_EQ(DStorePutVecNow(f, 0), 0);
    std::vector<uint8_t> expect(32, 0);
    float cf = (float)c;
    memcpy(&expect[0], &e, 8);
    memcpy(&expect[8], &a, 8);
    memcpy(&expect[16], &b, 8);
    memcpy(&expect[24], &cf, 4);
    memcpy(&expect[28], &d, 4);
    EXPECT_EQ(std::vector<uint8_t>(ch.Buf, ch.Buf + 32), expect);
}

TEST_F(DStore, ResultsBufferSharedByDataRate)
{
    for (int i = 0; i < 50; i++) declareDouble("S." + std::to_string(i));
    tDStoreFile *f = newFile("mdf4.1");
    ASSERT_EQ(select(f, 100, {"S.*"}), 0);
    ASSERT_EQ(select(f, 10, {"S.*"}), 0);
    const tDStoreChannel &c0 = f->Channels[0], &c1 = f->Channels[1];
    ASSERT_EQ(c0.VecSize, 400);
    int s0 = (int)(40000.0 / 44000.0 * (double)DSTORE_DEFAULT_BUFSIZE);
    int s1 = (int)(4000.0 / 44000.0 * (double)DSTORE_DEFAULT_BUFSIZE);
    EXPECT_EQ(c0.BufSize, s0 - s0 % 400);
    EXPECT_EQ(c1.BufSize, s1 - s1 % 400);
    EXPECT_EQ(c0.Buf, f->ResBuf);
    EXPECT_EQ(c1.Buf, f->ResBuf + s0);
    EXPECT_EQ(c0.BufVecs, c0.BufSize / 400);
    EXPECT_EQ(DStoreGetBufSize(f), 32768);
}

TEST_F(DStore, BufferBelowTenSecondsIsRefused)
{
    for (int i = 0; i < 125; i++) declareDouble("T." + std::to_string(i));
    tDStoreFile *f = newFile("erg");
    DStoreSetBufSize(f, 8192);
    ASSERT_EQ(select(f, 1000, {"T.*"}), -3); // 1000 B at 1 kHz: 8.4 s in 8 MiB
    EXPECT_EQ(errors(), DSLines{"1: DStore:\tResults buffer is too small for a data rate of 1000.0 "
                                "kB/s.\tSet results buffer to at least 16384 kB."});
    EXPECT_EQ(f->SaveStatus, DStoreSave_None);
    EXPECT_EQ(f->ResBuf, nullptr);
    EXPECT_EQ(DStorePutVec(f), 0);
    EXPECT_EQ(f->Channels[0].BufEndVec, 0);
    EXPECT_EQ(DStoreSaveBegin(f, 0, -1), 0); // nothing to do without a valid selection
    EXPECT_FALSE(DStoreActive(f));

    DStoreSetBufSize(f, 16384);
    EXPECT_EQ(DStoreSelectionComplete(f), 0);
    EXPECT_EQ(f->SaveStatus, DStoreSave_Ready);
}

TEST_F(DStore, WriteSizeMustHoldARecord)
{
    for (int i = 0; i < 50; i++) declareDouble("W." + std::to_string(i));
    tDStoreFile *f = newFile("mdf4.1");
    DStoreSetWriteSize(256);
    EXPECT_EQ(select(f, 100, {"W.*"}), -5);
    EXPECT_EQ(errors(), DSLines{"1: DStore: VecSize=400 exceeds max. write blocksize "
                                "(WriteSize_B=256).\nHint: Adjust DStore.WriteSize_B=<value> in "
                                "Data/SimParameters."});
    EXPECT_EQ(f->SaveStatus, DStoreSave_Ready);

    DStoreSetWriteSize(131072);
    tDStoreFile *erg = newFile("erg");
    EXPECT_EQ(select(erg, 100, {"W.*"}), -5);
    EXPECT_EQ(errors(),
              DSLines{"1: DStore: WriteSize_B=131072 exceeds the limit of 65536 bytes for "
                      "erg-file format.\nHint: Switch to the mdf format."});
    tDStoreFile *mdf = newFile("mdf4.1");
    EXPECT_EQ(select(mdf, 100, {"W.*"}), 0);
    DStoreSetWriteSize(-1);
    EXPECT_EQ(select(newFile("erg"), 100, {"W.*"}), 0);
}

TEST_F(DStore, DecimationAndOnDemandSampling)
{
    double *x = declareDouble("D.x");
    tDStoreFile *f = newFile("mdf4.1");
    ASSERT_EQ(select(f, 100, {"D.x"}), 0);
    ASSERT_EQ(select(f, 0, {"D.x"}), 0);
    const tDStoreChannel &c0 = f->Channels[0], &c1 = f->Channels[1];
    std::vector<int> taken;
    for (int call = 1; call <= 25; call++) {
        *x = call;
        int64_t before = c0.BufEndVec;
        ASSERT_EQ(DStorePutVec(f), 0);
        if (c0.BufEndVec != before) taken.push_back(call);
    }
    EXPECT_EQ(taken, (std::vector<int>{1, 11, 21}));
    EXPECT_EQ(c1.BufEndVec, 0); // rate 0: never by DStorePutVec
    EXPECT_EQ(DStorePutVecNow(f, 1), 0);
    EXPECT_EQ(c1.BufEndVec, 1);
    double v;
    memcpy(&v, c1.Buf, 8);
    EXPECT_EQ(v, 25.0);
    // An on-demand sample restarts the count-down of its channel.
    EXPECT_EQ(DStorePutVecNow(f, 0), 0);
    for (int i = 0; i < 9; i++) DStorePutVec(f);
    EXPECT_EQ(c0.BufEndVec, 4);
    DStorePutVec(f);
    EXPECT_EQ(c0.BufEndVec, 5);
    EXPECT_EQ(DStorePutVecNow(f, 7), -1);
}

// Outside a save a full ring drops its oldest record, keeping the latest BufVecs - 1.
TEST_F(DStore, FullRingKeepsTheLatestRecords)
{
    double *x = declareDouble("K.x");
    tDStoreFile *f = newFile("erg");
    DStoreSetBufSize(f, 1); // 1024 bytes: 128 records of 8 bytes at 1 Hz
    ASSERT_EQ(select(f, 1, {"K.x"}), 0);
    const tDStoreChannel &ch = f->Channels[0];
    ASSERT_EQ(ch.BufVecs, 128);
    for (int i = 0; i < 300; i++) {
        *x = i;
        ASSERT_EQ(DStorePutVecNow(f, 0), 0);
    }
    EXPECT_EQ(ch.BufEndVec, 300);
    EXPECT_EQ(ch.BufEndVec - ch.BufStartVec, 127);
    for (int64_t k = ch.BufStartVec, pos = ch.BufStart; k < ch.BufEndVec; k++) {
        double v;
        memcpy(&v, ch.Buf + pos, 8);
        ASSERT_EQ(v, (double)k);
        pos = (pos + 8) % ch.BufSize;
    }
    int64_t size, buffered, written;
    int rate, active;
    DStoreExtSaveStatus(f, &size, &buffered, &written, &rate, &active);
    EXPECT_EQ(size, 1024);
    EXPECT_EQ(buffered, 127 * 8);
    EXPECT_EQ(rate, 8);
    EXPECT_EQ(active, 0);

    DStoreFlush(f);
    DStoreExtSaveStatus(f, &size, &buffered, &written, &rate, &active);
    EXPECT_EQ(buffered, 0);
    EXPECT_EQ(ch.BufEndVec, 0);
}

// Finished records handed to a tool channel: sizes checked, records copied and padded.
TEST_F(DStore, WriteTakesFinishedRecords)
{
    declareDouble("F.a");
    declareDouble("F.b");
    static float c;
    DDefFloat(nullptr, "F.c", "", &c, DDictPlace_None);
    tDStoreFile *f = newFile("erg");
    EXPECT_EQ(DStoreWrite(f, 0, "x", 1, 1), -1); // no channel
    ASSERT_EQ(select(f, 0, {"F.*"}), 0);
    const tDStoreChannel &ch = f->Channels[0];
    ASSERT_EQ(ch.VecSizeNetto, 20);
    std::vector<uint8_t> recs(3 * 24, 0xAB);
    EXPECT_EQ(DStoreWrite(f, 0, recs.data(), 24, 3), 3);
    EXPECT_EQ(DStoreWrite(f, 0, recs.data(), 20, 2), 2);
    EXPECT_EQ(std::vector<uint8_t>(ch.Buf + 96, ch.Buf + 120), [] {
        std::vector<uint8_t> v(24, 0xAB);
        for (int i = 20; i < 24; i++) v[i] = 0;
        return v;
    }());
    EXPECT_EQ(DStoreWrite(f, 0, recs.data(), 19, 2), 0);
    EXPECT_EQ(DStoreWrite(f, 0, recs.data(), 25, 2), 0);
    EXPECT_EQ(ch.BufEndVec, 5);
    // Without a valid selection the records are not taken but reported as consumed.
    f->SaveStatus = DStoreSave_None;
    EXPECT_EQ(DStoreWrite(f, 0, recs.data(), 24, 3), 72);
    EXPECT_EQ(ch.BufEndVec, 5);
    f->SaveStatus = DStoreSave_Ready;
}

TEST_F(DStore, InfoLinesAndHandle)
{
    tDStoreFile *f = newFile("erg");
    DStoreAppendInfo(f, "line %d", 1);
    DStoreAppendInfo(f, "%s", std::string(3000, 'z').c_str());
    ASSERT_EQ(f->InfoLines->nLines, 2);
    EXPECT_STREQ(f->InfoLines->Lines[0], "line 1");
    EXPECT_EQ(strlen(f->InfoLines->Lines[1]), 2047u);
    InfoSetStr(DStoreGetInfo(f), "A.b", "c");
    tInfo *fresh = DStoreClearInfo(f);
    EXPECT_EQ(fresh, DStoreGetInfo(f));
    EXPECT_EQ(InfoKeyKind(fresh, "A.b"), 0);
    EXPECT_EQ(f->InfoLines->nLines, 0);
}

TEST_F(DStore, InfoPrintListsChannels)
{
    declareDouble("P.x");
    tDStoreFile *f = newFile("mdf4.1");
    ASSERT_EQ(select(f, 100, {"P.x"}), 0);
    tDStoreChannel *ms1 = DStoreOpenMSChannel(f, 0);
    DStoreOpenMSChannel(f, 0);
    DStoreDeleteMSChannel(f, ms1);
    DStoreInfoPrint(f);
    DSLines info = take(LogKind_Info);
    std::string all;
    for (const std::string &l : info) all += l;
    EXPECT_NE(all.find("DataStorage:"), std::string::npos);
    EXPECT_NE(all.find("SaveStatus = 1"), std::string::npos);
    EXPECT_NE(all.find("DELETED"), std::string::npos);
    EXPECT_NE(all.find("nFile = 0"), std::string::npos);
}

// The cycle side: 1000 doubles sampled for many cycles, ring wrapping included, without a
// single allocation, and without a lock until the ring is full.
TEST_F(DStore, SamplingAllocatesNothing)
{
    if (!lockCountingWorks()) GTEST_SKIP() << "malloc is not this test's (sanitizer build)";

    std::vector<double *> vars;
    for (int i = 0; i < 1000; i++) vars.push_back(declareDouble("A." + std::to_string(i)));
    tDStoreFile *f = newFile("erg");
    DStoreSetBufSize(f, 81920); // 80 MiB: 10.24 s of 8000 B at 1 kHz
    ASSERT_EQ(select(f, 1000, {"A.*"}), 0);
    const int nCycles = f->Channels[0].BufVecs + 500;

    // Until the ring is full the cycle takes no lock; from then on each sample drops the oldest
    // record under the ring's lock, the one lock the ring asks for.
    const int nToFull = f->Channels[0].BufVecs - 1;
    DStoreFinishMapping(f); // the heap figure is the cycle's, not the page-mapping helper's
    struct mallinfo2 before = mallinfo2();
    int c = 0;
    auto sample = [&](int n) {
        for (; n > 0; n--, c++) {
            *vars[c % 1000] = c;
            if (DStorePutVec(f) != 0) break;
        }
    };
    lockCountBegin(nullptr);
    sample(nToFull);
    const tLockCount filling = lockCountEnd();
    lockCountBegin(nullptr);
    sample(nCycles - nToFull);
    const tLockCount full = lockCountEnd();
    struct mallinfo2 after = mallinfo2();
    EXPECT_EQ(filling.Allocs, 0) << lockCountSites(filling);
    EXPECT_EQ(filling.Locks, 0) << lockCountSites(filling);
    EXPECT_EQ(full.Allocs, 0) << lockCountSites(full);
    EXPECT_GT(full.Locks, 0) << "a full ring drops its oldest record under its lock";
    EXPECT_EQ(after.uordblks, before.uordblks);
    EXPECT_EQ(f->Channels[0].BufEndVec, nCycles);
    EXPECT_EQ(f->Channels[0].BufEndVec - f->Channels[0].BufStartVec, f->Channels[0].BufVecs - 1);
}

// The results buffer's pages are mapped by a helper while the start goes on; once the start is
// over (the helper done) the cycle meets no page fault of its own, through a whole pass of the
// 32 MiB ring and past its wrap, and the bytes it has not written read as zero. The same with a
// buffer of another size, and where the kernel refuses to populate pages on request (before
// 5.14): there every page is written at the start and no helper is made.
TEST_F(DStore, SamplingAfterTheStartMeetsNoPageFault)
{
    std::vector<double *> vars;
    for (int i = 0; i < 100; i++) vars.push_back(declareDouble("P." + std::to_string(i)));
    const struct {
        int kB; // 0: the default size
        bool refused;
    } rounds[] = {{0, false}, {40000, false}, {0, true}};
    const int advice = DStorePopulateAdvice;
    for (int round = 0; round < 3; round++) {
        tDStoreFile *f = newFile("erg");
        if (rounds[round].kB > 0) DStoreSetBufSize(f, rounds[round].kB);
        if (rounds[round].refused) DStorePopulateAdvice = -1; // an advice the kernel refuses
        const int selected = select(f, 1000, {"P.*"});
        DStorePopulateAdvice = advice;
        ASSERT_EQ(selected, 0);
        EXPECT_EQ(f->ResBufSize, rounds[round].kB > 0 ? rounds[round].kB * 1024 : 32 << 20)
            << "the size set is kept";
        EXPECT_EQ(f->Prefault == nullptr, rounds[round].refused) << "round " << round;
        DStoreFinishMapping(f); // the rest of the start
        const tDStoreChannel &ch = f->Channels[0];
        ASSERT_EQ(ch.VecSize, 800);
        const long faults0 = threadFaults();
        const int half = ch.BufVecs / 2;
        for (int c = 0; c < half; c++) {
            *vars[c % 100] = c;
            ASSERT_EQ(DStorePutVec(f), 0);
        }
        // Nothing written beyond the records: the second half still reads zero.
        const char *rest = ch.Buf + (size_t)half * (size_t)ch.VecSize;
        const size_t restBytes = (size_t)f->ResBufSize - (size_t)(rest - f->ResBuf);
        EXPECT_EQ(std::count(rest, rest + restBytes, 0), (long)restBytes) << "round " << round;
        for (int c = half; c < ch.BufVecs + 100; c++) {
            *vars[c % 100] = c;
            ASSERT_EQ(DStorePutVec(f), 0);
        }
        if (!VTX_SHADOW_FAULTS) {
            EXPECT_EQ(threadFaults() - faults0, 0) << "round " << round;
        }
        EXPECT_EQ(ch.BufEndVec, ch.BufVecs + 100);
        // The newest record holds the last value written.
        std::vector<double> newest(100);
        memcpy(newest.data(), ch.Buf + (size_t)((ch.BufEndVec - 1) % ch.BufVecs) * 800, 800);
        EXPECT_EQ(std::count(newest.begin(), newest.end(), (double)(ch.BufVecs + 99)), 1);
    }
    // A file given a buffer of another size, and then deleted, while its helper still maps
    // pages stops and joins it first each time (sanitizers watch the pages and the helper's
    // record going).
    tDStoreFile *g = DStoreCreate();
    ASSERT_NE(g, nullptr);
    DStoreSetFormat(g, "erg");
    ASSERT_GE(DStoreAddChannel(g, 1000, 0), 0);
    DDictSelectionReset();
    DDictSelect("P.*");
    ASSERT_EQ(DStoreSelectionComplete(g), 0);
    DStoreSetBufSize(g, 20000);
    ASSERT_EQ(DStoreSelectionComplete(g), 0);
    EXPECT_EQ(g->ResBufSize, 20000 * 1024);
    ASSERT_NE(g->Prefault, nullptr) << "a new helper for the new buffer";
    EXPECT_EQ((size_t)(g->Channels[0].Buf - g->ResBuf), 0u);
    DDictSelectionReset();
    DStoreDelete(g);
}

// A writer that gets ahead of the page-mapping helper neither waits for it nor loses a byte:
// the helper only has the kernel map pages, a page already written is left as it is. The
// writer goes from the back, where the helper comes last, writing each page's first and last
// byte (where a helper that touched pages would write its zeros) and one inside; the same in a
// child forked while the helper runs, which has no helper and deletes its file without one.
TEST_F(DStore, ResultsBufferWrittenAheadOfItsPageMappingKeepsItsBytes)
{
    constexpr size_t kBytes = 32 << 20, kPageBytes = 4096;
    auto mark = [](size_t page, int at) { return (char)(1 + (page * 7 + (size_t)at) % 250); };
    auto writeBackwards = [&](char *buf) {
        for (size_t page = kBytes / kPageBytes; page-- > 0;) {
            char *p = buf + page * kPageBytes;
            p[0] = mark(page, 0);
            p[1000] = mark(page, 1);
            p[kPageBytes - 1] = mark(page, 2);
        }
    };
    // The pages whose bytes differ from what the writer left (the first few named).
    auto wrongPages = [&](const char *buf) {
        std::string wrong;
        size_t n = 0;
        for (size_t page = 0; page < kBytes / kPageBytes; page++) {
            const char *p = buf + page * kPageBytes;
            const bool ok = p[0] == mark(page, 0) && p[1000] == mark(page, 1) &&
                            p[kPageBytes - 1] == mark(page, 2) && p[1] == 0 &&
                            p[kPageBytes - 2] == 0;
            if (!ok && n++ < 5) wrong += " " + std::to_string(page);
        }
        return n == 0 ? std::string() : std::to_string(n) + " pages:" + wrong;
    };

    tDStoreFile *f = DStoreCreate();
    ASSERT_NE(f, nullptr);
    char *buf = DStoreAllocResBuf(f, (int)kBytes);
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ((uintptr_t)buf % kPageBytes, 0u) << "page aligned";
    fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        writeBackwards(buf);
        const bool kept = wrongPages(buf).empty();
        DStoreDelete(f); // no helper here to stop or join
        _exit(kept ? 0 : 1);
    }
    writeBackwards(buf);
    DStoreFinishMapping(f);
    EXPECT_EQ(f->Prefault, nullptr);
    EXPECT_EQ(wrongPages(buf), "");
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the forked child's bytes (status " << status << ")";
    DStoreFreeResBuf(f);
    EXPECT_EQ(f->ResBuf, nullptr);
    DStoreDelete(f);
}

// The page-mapping helper keeps off its maker's CPU (on a busy machine the two took turns on it
// through the ramp-up); a maker bound to one CPU, as a real-time cycle thread is, leaves the
// helper every other CPU the process may use.
TEST_F(DStore, PageMappingHelperKeepsOffItsMakersCpu)
{
    cpu_set_t own;
    ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof own, &own), 0);
    if (CPU_COUNT(&own) < 2) GTEST_SKIP() << "a single CPU to run on";
    const int cpu = sched_getcpu();
    ASSERT_GE(cpu, 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof one, &one), 0);
    tDStoreFile *f = DStoreCreate();
    ASSERT_NE(f, nullptr);
    // 256 MiB: the helper still maps when it is looked at (it is stopped a step later).
    char *buf = DStoreAllocResBuf(f, 256 << 20);
    cpu_set_t helper;
    CPU_ZERO(&helper);
    int rc = -1;
    if (buf != nullptr && f->Prefault != nullptr)
        rc = pthread_getaffinity_np(f->Prefault->Thread, sizeof helper, &helper);
    DStoreDelete(f);
    ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof own, &own), 0);
    ASSERT_NE(buf, nullptr);
    ASSERT_EQ(rc, 0);
    cpu_set_t others = own;
    CPU_CLR(cpu, &others);
    EXPECT_FALSE(CPU_ISSET(cpu, &helper));
    EXPECT_TRUE(CPU_EQUAL(&helper, &others)) << CPU_COUNT(&helper) << " of " << CPU_COUNT(&others);
}

// A helper that has mapped its few pages and ended before its maker placed it: the placement
// of a thread that is gone went to the maker itself (a gone thread's id reads 0, the caller's),
// which then lost its own CPU. The maker's CPUs stay as they were however fast the helper is.
TEST_F(DStore, APageMappingHelperDoneAtOnceLeavesItsMakersCpus)
{
    cpu_set_t own;
    ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof own, &own), 0);
    if (CPU_COUNT(&own) < 2) GTEST_SKIP() << "a single CPU to run on";
    for (int i = 0; i < 300; i++) {
        tDStoreFile *f = DStoreCreate();
        ASSERT_NE(f, nullptr);
        // one page beyond what the maker maps itself: the helper's work is a single page
        ASSERT_NE(DStoreAllocResBuf(f, (64 + 1) * 4096), nullptr);
        usleep(i % 3 == 0 ? 0 : 100);
        DStoreDelete(f);
        cpu_set_t now;
        ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof now, &now), 0);
        if (!CPU_EQUAL(&now, &own)) {
            pthread_setaffinity_np(pthread_self(), sizeof own, &own);
            FAIL() << "allocation " << i << " left the maker on " << CPU_COUNT(&now) << " of its "
                   << CPU_COUNT(&own) << " CPUs";
        }
    }
}

TEST_F(DStore, DeleteDuringASaveDoesNothing)
{
    declareDouble("X.x");
    tDStoreFile *f = newFile("erg");
    DStoreSetPath(f, path("x.erg").c_str());
    ASSERT_EQ(select(f, 100, {"X.x"}), 0);
    ASSERT_EQ(DStoreSaveBegin(f, 0, -1), 0);
    DStoreDelete(f);
    DStoreRemoveChannels(f);
    EXPECT_EQ(DStoreMod.nFiles, 1);
    EXPECT_EQ(DStoreGetChannelCount(f), 1);
    EXPECT_TRUE(DStoreActive(nullptr));
    for (int i = 0; i < 30; i++) EXPECT_EQ(DStorePutVec(f), 0);
    DStoreSaveEnd(f, 0);
    ASSERT_TRUE(waitIdle(f));
    EXPECT_FALSE(DStoreActive(nullptr));
    ErgFile erg(path("x.erg"));
    ASSERT_TRUE(erg.Ok) << erg.Problem;
    EXPECT_EQ(erg.nRecords, 3u);
}

} // namespace

// Tests of saves: history and follow-on records, file names, abort and end, the size limit,
// write errors (a full disk in a child process, an unusable directory), ring overflow while the
// writer falls behind, and a long run in accelerated mode that must not lose a single sample.
// Most run twice: inline and with the writer thread.
#include "tests/core/store/DStore_TestUtil.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

class DStoreSave : public DStoreFixture, public ::testing::WithParamInterface<int> {
  protected:
    int multiThreaded() const override { return GetParam(); }

    void SetUp() override
    {
        DStoreFixture::SetUp();
        DStoreSetWriteTaskDelay(0); // the writer only yields between passes
        Ends.clear();
    }

    struct tEnd {
        int Aborted;
        int64_t Bytes;
        int nFile;
        std::string FName;
    };
    static inline std::vector<tEnd> Ends;
    static int endHook(tDStoreFile *, int aborted, int64_t bytes, int nFile, const char *fname)
    {
        Ends.push_back({aborted, bytes, nFile, fname});
        return 0;
    }

    // One double "Time" = cycle number, sampled at rate; the file set up and completed.
    double *T = nullptr;
    tDStoreFile *timeFile(const char *name, double rate, int kB = 1024)
    {
        if (T == nullptr) T = declareDouble("Time", "s");
        tDStoreFile *f = newFile("erg", kB);
        DStoreSetPath(f, path(name).c_str());
        DStoreSetStoreEndHook(f, endHook);
        EXPECT_EQ(select(f, rate, {"Time"}), 0);
        return f;
    }
    void cycles(tDStoreFile *f, int from, int to)
    {
        for (int i = from; i < to; i++) {
            *T = i;
            ASSERT_EQ(DStorePutVec(f), 0) << i;
        }
    }
    // The values of "Time" in an erg file.
    std::vector<double> times(const std::string &name)
    {
        ErgFile erg(path(name));
        EXPECT_TRUE(erg.Ok) << name << ": " << erg.Problem;
        std::vector<double> v;
        if (!erg.Ok) return v;
        for (uint64_t i = 0; i < erg.nRecords; i++)
            v.push_back(erg.get<double>(*erg.col("Time"), i));
        return v;
    }
    // Waits until the writer thread has opened the file (at once inline).
    static bool waitOpen(tDStoreFile *f)
    {
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (dsLoad(f->SaveStatus) == DStoreSave_Open)
            if (std::chrono::steady_clock::now() > limit) return false;
        return dsLoad(f->SaveStatus) == DStoreSave_Write;
    }
    static std::vector<double> range(int from, int to, int step = 1)
    {
        std::vector<double> v;
        for (int i = from; i < to; i += step) v.push_back(i);
        return v;
    }
};

INSTANTIATE_TEST_SUITE_P(Mode, DStoreSave, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int> &i) {
                             return i.param ? "WriterThread" : "Inline";
                         });

TEST_P(DStoreSave, NothingToDoAndUntilEnd)
{
    tDStoreFile *f = timeFile("a.erg", 1000);
    cycles(f, 0, 10);
    EXPECT_EQ(DStoreSaveBegin(f, 0, 0), 0);
    EXPECT_FALSE(DStoreActive(f));
    EXPECT_EQ(DStoreGetFileCount(f), 0);
    EXPECT_EQ(DStoreSaveBegin(nullptr, 0, -1), -1);

    ASSERT_EQ(DStoreSaveBegin(f, 0, -1), 0);
    EXPECT_TRUE(DStoreActive(f));
    EXPECT_EQ(DStoreSaveBegin(f, 0, -1), -1); // a save runs already
    cycles(f, 10, 110);
    DStoreSaveEnd(f, 0);
    ASSERT_TRUE(waitIdle(f));
    EXPECT_EQ(times("a.erg"), range(10, 110));
    ASSERT_EQ(Ends.size(), 1u);
    EXPECT_EQ(Ends[0].Aborted, 0);
    EXPECT_EQ(Ends[0].Bytes, 16 + 100 * 8);
    EXPECT_EQ(Ends[0].nFile, 1);
    EXPECT_EQ(Ends[0].FName, path("a.erg"));
    EXPECT_EQ(DStoreGetFileCount(f), 1);
    int64_t written;
    DStoreExtSaveStatus(f, nullptr, nullptr, &written, nullptr, nullptr);
    EXPECT_EQ(written, 16 + 100 * 8);
}

// 20 s held at 100 Hz; the last 5 s are saved and the file closes by itself.
TEST_P(DStoreSave, HistoryOnlyClosesByItself)
{
    DStoreSetDeltaT(0.01);
    tDStoreFile *f = timeFile("h.erg", 100);
    cycles(f, 0, 2000);
    ASSERT_EQ(DStoreSaveBegin(f, 5000, 0), 0);
    ASSERT_TRUE(waitIdle(f));
    EXPECT_EQ(times("h.erg"), range(1500, 2000));
    // The history of the next save begins after what the last one took.
    ASSERT_EQ(DStoreSaveBegin(f, -1, 0), 0);
    ASSERT_TRUE(waitIdle(f));
    // Everything held was written by the first save: nothing due, no file.
    EXPECT_EQ(std::string(f->FName), path("h_001.erg"));
    EXPECT_FALSE(exists(path("h_001.erg")));
}

// Two files saving at once share the one writer thread; each gets its own records.
TEST_P(DStoreSave, TwoFilesSaveAtOnce)
{
    tDStoreFile *f = timeFile("one.erg", 1000);
    tDStoreFile *g = timeFile("two.erg", 500);
    ASSERT_EQ(DStoreSaveBegin(f, 0, -1), 0);
    for (int i = 0; i < 300; i++) {
        *T = i;
        if (i == 100) {
            ASSERT_EQ(DStoreSaveBegin(g, 0, 200), 0); // 100 records at 500 Hz
        }
        ASSERT_EQ(DStorePutVec(f), 0);
        ASSERT_EQ(DStorePutVec(g), 0);
    }
    DStoreSaveEnd(f, 0);
    ASSERT_TRUE(waitIdle(f));
    ASSERT_TRUE(waitIdle(g));
    EXPECT_EQ(times("one.erg"), range(0, 300));
    EXPECT_EQ(times("two.erg"), range(100, 300, 2));
    EXPECT_EQ(Ends.size(), 2u);
}

// A history longer than the ring minus one second of records is shortened.
TEST_P(DStoreSave, HistoryLeavesOneSecondFree)
{
    DStoreSetDeltaT(0.01);
    tDStoreFile *f = timeFile("s.erg", 100, 8); // 8192 bytes: 1024 records of 8 bytes
    ASSERT_EQ(f->Channels[0].BufVecs, 1024);
    cycles(f, 0, 2000); // the ring holds 1023
    ASSERT_EQ(DStoreSaveBegin(f, -1, 0), 0);
    EXPECT_EQ(f->Channels[0].SaveStartVecNo, 2000 - 924);
    ASSERT_TRUE(waitIdle(f));
    EXPECT_EQ(times("s.erg"), range(2000 - 924, 2000));
}

// History and follow-on records together, the follow-on ones sampled after the begin.
TEST_P(DStoreSave, HistoryAndFollow)
{
    DStoreSetDeltaT(0.01);
    tDStoreFile *f = timeFile("hf.erg", 50); // every second cycle
    cycles(f, 0, 1000);
    ASSERT_EQ(DStoreSaveBegin(f, 1000, 2000), 0); // 50 back, 100 ahead
    cycles(f, 1000, 1400);
    ASSERT_TRUE(waitIdle(f));
    EXPECT_EQ(times("hf.erg"), range(900, 1200, 2));
}

TEST_P(DStoreSave, NameFunctionsAndNumbering)
{
    struct tCall {
        int nFile;
        int64_t Time;
        std::string Ext;
    };
    static std::vector<tCall> calls;
    static std::string next;
    calls.clear();
    auto fn = [](tDStoreFile *, int nFile, int64_t time, const char *ext) -> const char * {
        calls.push_back({nFile, time, ext});
        return next.c_str();
    };
    tDStoreFile *f = timeFile("unused.erg", 1000);
    DStoreSetFileFunc(nullptr, fn);
    EXPECT_EQ(DStoreGetFileFunc(nullptr), fn);
    next = path("out/run");
    ASSERT_EQ(DStoreSaveBegin(f, 0, 2), 0);
    cycles(f, 0, 2);
    ASSERT_TRUE(waitIdle(f));
    next = path("out/run2.erg");
    ASSERT_EQ(DStoreSaveBegin(f, 0, 2), 0);
    cycles(f, 2, 4);
    ASSERT_TRUE(waitIdle(f));
    EXPECT_EQ(times("out/run.erg"), range(0, 2));
    EXPECT_EQ(times("out/run2.erg"), range(2, 4));
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].nFile, 0);
    EXPECT_EQ(calls[1].nFile, 1);
    EXPECT_EQ(calls[0].Time, FixedTime);
    EXPECT_EQ(calls[0].Ext, ".erg");

    next = "";
    EXPECT_EQ(DStoreSaveBegin(f, 0, 2), -1);
    EXPECT_EQ(warnings(), DSLines{"0: Invalid (empty) result filename ''"});
    EXPECT_FALSE(DStoreActive(f));

    // Without any name function: the path, then numbered names from the same base.
    DStoreSetFileFunc(nullptr, nullptr);
    tDStoreFile *g = timeFile("res/x.erg", 1000);
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(DStoreSaveBegin(g, 0, 1), 0);
        cycles(g, 10 + i, 11 + i);
        ASSERT_TRUE(waitIdle(g));
    }
    EXPECT_EQ(times("res/x.erg"), range(10, 11));
    EXPECT_EQ(times("res/x_001.erg"), range(11, 12));
    EXPECT_EQ(times("res/x_002.erg"), range(12, 13));
    EXPECT_EQ(DStoreGetFileCount(g), 3);
}

TEST_P(DStoreSave, AbortAndEmptySavesLeaveNoFile)
{
    tDStoreFile *f = timeFile("ab.erg", 1000);
    ASSERT_EQ(DStoreSaveBegin(f, 0, -1), 0);
    cycles(f, 0, 50);
    ASSERT_TRUE(waitOpen(f));
    DStoreSaveEnd(f, 1);
    ASSERT_TRUE(waitIdle(f));
    EXPECT_FALSE(exists(path("ab.erg")));
    EXPECT_FALSE(exists(path("ab.erg.info")));
    ASSERT_EQ(Ends.size(), 1u);
    EXPECT_EQ(Ends[0].Aborted, 1);

    // Ended before its first record: nothing was due.
    ASSERT_EQ(DStoreSaveBegin(f, 0, 1000), 0);
    DStoreSaveEnd(f, 0);
    ASSERT_TRUE(waitIdle(f));
    EXPECT_FALSE(exists(path("ab_001.erg")));
    EXPECT_FALSE(exists(path("ab_001.erg.info")));
    // The run goes on: the next save works.
    ASSERT_EQ(DStoreSaveBegin(f, 0, 3), 0);
    cycles(f, 50, 53);
    ASSERT_TRUE(waitIdle(f));
    EXPECT_EQ(times("ab_002.erg"), range(50, 53));
}

// A file closed at the size limit is complete: whole records, consecutive samples, final info.
TEST_P(DStoreSave, SizeLimitClosesACompleteFile)
{
    double *t = declareDouble("Time", "s");
    for (int i = 0; i < 99; i++) declareDouble("L." + std::to_string(i));
    tDStoreFile *f = newFile("erg", 8192);
    DStoreSetPath(f, path("limit.erg").c_str());
    DStoreSetStoreInfoEndHook(f, [](tDStoreFile *, tInfo *inf) { InfoSetStr(inf, "Closed", "1"); });
    ASSERT_EQ(select(f, 1000, {"Time", "L.*"}), 0); // 800 bytes a record
    DStoreSetMaxFileSize(1);
    for (int run = 0; run < 2; run++) {
        ASSERT_EQ(DStoreSaveBegin(f, 0, -1), 0);
        for (int i = 0; i < 3000 && DStoreActive(f); i++) {
            *t = i;
            ASSERT_EQ(DStorePutVec(f), 0);
            if (DStoreMod.MultiThreaded && i % 64 == 0) {
                int64_t held;
                DStoreExtSaveStatus(f, nullptr, &held, nullptr, nullptr, nullptr);
                while (DStoreActive(f) && held > 400000) {
                    std::this_thread::yield();
                    DStoreExtSaveStatus(f, nullptr, &held, nullptr, nullptr, nullptr);
                }
            }
        }
        ASSERT_TRUE(waitIdle(f));
    }
    // Warned once until the limit is set again.
    EXPECT_EQ(warnings(), DSLines{"0: DStore: File size reached limit of 1 MB."});
    for (const char *name : {"limit.erg", "limit_001.erg"}) {
        ErgFile erg(path(name));
        ASSERT_TRUE(erg.Ok) << erg.Problem;
        uint64_t size = 16 + erg.nRecords * 800;
        EXPECT_GE(size, 1048576u);
        EXPECT_LT(size, 1048576u + 65536u);
        for (uint64_t i = 0; i < erg.nRecords; i++)
            ASSERT_EQ(erg.get<double>(*erg.col("Time"), i), (double)i) << name;
        EXPECT_EQ(DSInfo(path(name) + ".info").str("Closed"), "1");
    }
    DStoreSetMaxFileSize(1);
    ASSERT_EQ(DStoreSaveBegin(f, 0, -1), 0);
    for (int i = 0; i < 3000 && DStoreActive(f); i++) {
        *t = i;
        DStorePutVec(f);
        while (DStoreMod.MultiThreaded && DStoreActive(f) &&
               f->Channels[0].BufEndVec - dsLoad(f->Channels[0].BufStartVec) > 500)
            std::this_thread::yield();
    }
    ASSERT_TRUE(waitIdle(f));
    EXPECT_EQ(warnings(), DSLines{"0: DStore: File size reached limit of 1 MB."});
}

// A directory that cannot be made: reported, no file, and the storage stays usable.
TEST_P(DStoreSave, UnusableDirectoryIsReported)
{
    std::ofstream(path("blocker")) << "a file, not a directory";
    tDStoreFile *f = timeFile("blocker/sub/x.erg", 1000);
    int rc = DStoreSaveBegin(f, 0, -1);
    EXPECT_EQ(rc, DStoreMod.MultiThreaded ? 0 : -1);
    cycles(f, 0, 20);
    ASSERT_TRUE(waitIdle(f));
    EXPECT_EQ(errors(),
              DSLines{"0: Failed to create " + path("blocker/sub/x.erg") + ": Not a directory"});
    EXPECT_EQ(f->SaveStatus, DStoreSave_Ready);
    EXPECT_TRUE(Ends.empty());
    DStoreSetPath(f, path("ok/x.erg").c_str());
    ASSERT_EQ(DStoreSaveBegin(f, 0, 5), 0);
    cycles(f, 20, 30);
    ASSERT_TRUE(waitIdle(f));
    EXPECT_EQ(times("ok/x_001.erg"), range(20, 25));
}

// A full disk, made by a file-size limit in a child process: the error is logged, the file is
// closed with whole records only, and the run goes on to the next save.
TEST_P(DStoreSave, FullDiskIsLoggedAndRunGoesOn)
{
    for (int i = 0; i < 100; i++) declareDouble("Q." + std::to_string(i));
    T = declareDouble("Time", "s");
    tDStoreFile *f = newFile("erg", 8192);
    DStoreSetPath(f, path("full.erg").c_str());
    DStoreSetStoreEndHook(f, endHook);
    ASSERT_EQ(select(f, 1000, {"Time", "Q.*"}), 0); // 808 bytes a record
    const std::string report = path("child.txt");
    // With the buffer's page-mapping helper still running the fork is a multi-threaded one,
    // after which ThreadSanitizer lets no writer thread start; the inline mode forks with the
    // helper running (the child has none and takes the faults of the pages not yet mapped).
    if (multiThreaded()) DStoreFinishMapping(f);
    readyToFork(f);

    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = {100000, 100000};
        setrlimit(RLIMIT_FSIZE, &lim);
        FILE *out = fopen(report.c_str(), "w");
        int rcBegin = DStoreSaveBegin(f, 0, -1);
        int failedPut = 0;
        for (int i = 0; i < 500; i++) {
            *T = i;
            failedPut += DStorePutVec(f) != 0;
        }
        bool idle = waitIdle(f);
        fprintf(out, "begin=%d failedPut=%d idle=%d status=%d ends=%zu\n", rcBegin, failedPut, idle,
                f->SaveStatus, Ends.size());
        double last = -1;
        const long long kept = (long long)DStoreRowsKept(f, &last);
        fprintf(out, "fault=%d kept=%lld last=%g\n", f->Fault, kept, last);
        for (const std::string &e : errors()) fprintf(out, "E %s\n", e.c_str());
        // The run goes on: a small save fits below the limit.
        DStoreSetPath(f, path("small.erg").c_str());
        int rc2 = DStoreSaveBegin(f, 0, 3);
        for (int i = 500; i < 503; i++) {
            *T = i;
            DStorePutVec(f);
        }
        fprintf(out, "second=%d idle=%d fault=%d\n", rc2, waitIdle(f), f->Fault);
        fclose(out);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::string r = readText(report);
    EXPECT_NE(r.find("begin=0 failedPut=0 idle=1 status=1 ends=1\n"), std::string::npos) << r;
    EXPECT_NE(r.find("E 0: DStore: Writing results failed, File too large\n"), std::string::npos)
        << r;
    EXPECT_NE(r.find("second=0 idle=1 fault=0"), std::string::npos) << "complete\n" << r;

    ErgFile erg(path("full.erg"));
    ASSERT_TRUE(erg.Ok) << erg.Problem;
    EXPECT_EQ(erg.nRecords, (100000u - 16u) / 808u);
    // What the file kept, said by the storage: its rows, the last of them at Time rows - 1.
    const std::string kept = "fault=" + std::to_string(DStoreFault_Write) +
                             " kept=" + std::to_string(erg.nRecords) +
                             " last=" + std::to_string(erg.nRecords - 1) + "\n";
    EXPECT_NE(r.find(kept), std::string::npos) << kept << r;
    for (uint64_t i = 0; i < erg.nRecords; i++)
        ASSERT_EQ(erg.get<double>(*erg.col("Time"), i), (double)i);
    EXPECT_EQ(times("small_001.erg"), range(500, 503));
}

// The file of a save removed, replaced or cut from outside while it is written (its folder
// removed, a clean-up script): its close finds that, an error naming the file, and writes no
// info file for a file that is not there (none left beside it either); the end hook still
// comes, for the caller to say no more. A file the storage was told would not get its records
// (the program ends early) is kept as far as it goes: its rows and the time of the last.
TEST_P(DStoreSave, FileLostOrCutFromOutsideIsAnErrorNamingIt)
{
    const struct {
        const char *what;
        std::function<void(const std::string &erg)> act;
        int fault;
        const char *error; // after the file's name
        bool info;         // the final info is written
    } cases[] = {
        {"file removed", [](const std::string &erg) { std::filesystem::remove(erg); },
         DStoreFault_Gone, "' was removed before its end: its 816 bytes of results are lost",
         false},
        {"folder removed",
         [](const std::string &erg) {
             std::filesystem::remove_all(std::filesystem::path(erg).parent_path());
         },
         DStoreFault_Gone, "' was removed before its end: its 816 bytes of results are lost",
         false},
        {"replaced",
         [](const std::string &erg) {
             std::filesystem::remove(erg);
             std::ofstream(erg) << "someone else's";
         },
         DStoreFault_Gone, "' was removed before its end: its 816 bytes of results are lost",
         true},
        // (cut after the last write: a write after it would make its size again, over a hole)
        {"cut", [](const std::string &erg) { std::filesystem::resize_file(erg, 100); },
         DStoreFault_Truncated, "' was cut to 100 of its 336 bytes before its end", true},
        {"ended early", nullptr, DStoreFault_Ended, nullptr, true},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const bool cut = c.fault == DStoreFault_Truncated;
        if (cut && !multiThreaded()) continue; // inline, the records are written at the end
        Ends.clear();
        const std::string name = "lost" + std::to_string(n++) + "/r.erg";
        tDStoreFile *f = timeFile(name.c_str(), 1000);
        ASSERT_EQ(DStoreSaveBegin(f, 0, -1), 0);
        cycles(f, 0, 40);
        ASSERT_TRUE(waitOpen(f));
        if (cut) {
            int64_t written = 0;
            for (auto give = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                 written < 16 + 40 * 8 && std::chrono::steady_clock::now() < give;)
                DStoreExtSaveStatus(f, nullptr, nullptr, &written, nullptr, nullptr);
            ASSERT_EQ(written, 16 + 40 * 8);
        }
        if (c.act) c.act(path(name));
        else DStoreMarkIncomplete(f);
        if (!cut) cycles(f, 40, 100);
        DStoreSaveEnd(f, 0);
        ASSERT_TRUE(waitIdle(f));
        EXPECT_EQ(f->Fault, c.fault);
        if (c.error) {
            EXPECT_EQ(errors(), DSLines{"0: DStore: Result file '" + path(name) + c.error});
        } else {
            EXPECT_EQ(times(name), range(0, 100));
            double last = -1;
            EXPECT_EQ(DStoreRowsKept(f, &last), 100);
            EXPECT_EQ(last, 99);
        }
        EXPECT_EQ(exists(path(name) + ".info"), c.info);
        ASSERT_EQ(Ends.size(), 1u);
        EXPECT_EQ(Ends[0].Aborted, 0);
        // The next save of the object is a complete one again.
        DStoreSetPath(f, path(name + "x.erg").c_str());
        ASSERT_EQ(DStoreSaveBegin(f, 0, 5), 0);
        cycles(f, 100, 110);
        ASSERT_TRUE(waitIdle(f));
        EXPECT_EQ(f->Fault, DStoreFault_None);
        EXPECT_EQ(times(name + "x_001.erg"), range(100, 105));
    }
}

// 500 double quantities at 1 kHz for 60 s of simulated time in accelerated mode: every sample
// is in the file, bit for bit. With the writer thread, the producer is held back only while
// the rings are more than half full (a disk that keeps up on average).
TEST_P(DStoreSave, LongRunLosesNoSample)
{
    const int nQ = 500, nCycles = 60000;
    std::vector<double *> q;
    for (int j = 0; j < nQ; j++) {
        char name[32];
        snprintf(name, sizeof name, "N.%03d", j);
        q.push_back(declareDouble(name));
    }
    T = declareDouble("Time", "s");
    tDStoreFile *f = newFile("erg", 65536); // 4 MB/s needs more than 40 MB for ten seconds
    DStoreSetPath(f, path("long.erg").c_str());
    ASSERT_EQ(select(f, 1000, {"Time", "N.*"}), 0);
    const tDStoreChannel &ch = f->Channels[0];
    ASSERT_EQ(ch.VecSize, (nQ + 1) * 8);
    ASSERT_EQ(DStoreSaveBegin(f, 0, -1), 0);
    for (int i = 0; i < nCycles; i++) {
        *T = i * 0.001;
        for (int j = 0; j < nQ; j++) *q[j] = i * 1000.0 + j;
        ASSERT_EQ(DStorePutVec(f), 0) << i;
        if (DStoreMod.MultiThreaded)
            while (ch.BufEndVec - dsLoad(ch.BufStartVec) > ch.BufVecs / 2)
                std::this_thread::yield();
    }
    DStoreSaveEnd(f, 0);
    ASSERT_TRUE(waitIdle(f));

    ErgFile erg(path("long.erg"), true);
    ASSERT_TRUE(erg.Ok) << erg.Problem;
    ASSERT_EQ(erg.nRecords, (uint64_t)nCycles);
    std::vector<int> col(nQ);
    for (int j = 0; j < nQ; j++) {
        char name[32];
        snprintf(name, sizeof name, "N.%03d", j);
        ASSERT_NE(erg.col(name), nullptr);
        col[j] = erg.col(name)->Offset / 8;
        ASSERT_LE(col[j], nQ) << name << " inside the record";
    }
    ASSERT_NE(erg.col("Time"), nullptr);
    const int tcol = erg.col("Time")->Offset / 8;
    ASSERT_LE(tcol, nQ) << "Time inside the record";
    std::ifstream in(path("long.erg"), std::ios::binary);
    in.seekg(16);
    std::vector<double> rec(nQ + 1);
    for (int i = 0; i < nCycles; i++) {
        in.read((char *)rec.data(), (std::streamsize)(rec.size() * 8));
        ASSERT_TRUE(in) << i;
        ASSERT_EQ(rec[tcol], i * 0.001) << i;
        for (int j = 0; j < nQ; j++) ASSERT_EQ(rec[col[j]], i * 1000.0 + j) << i << " " << j;
    }
}

// The writer falls behind a producer that is faster than the disk: the ring overflows, the
// save is aborted and removed, and the producer is told; afterwards sampling goes on.
class DStoreSlowDisk : public DStoreFixture {
  protected:
    int multiThreaded() const override { return 1; }
};

TEST_F(DStoreSlowDisk, OverflowAbortsTheSaveAndIsReported)
{
    static int aborted = -1;
    double *t = declareDouble("Time", "s");
    tDStoreFile *f = newFile("erg", 80); // 81920 bytes: 10240 records at 1 kHz
    DStoreSetPath(f, path("slow.erg").c_str());
    DStoreSetStoreEndHook(f, [](tDStoreFile *, int ab, int64_t, int, const char *) {
        aborted = ab;
        return 0;
    });
    ASSERT_EQ(select(f, 1000, {"Time"}), 0);
    const int vecs = f->Channels[0].BufVecs;
    DStoreSetWriteSize(8);           // one record per pass
    DStoreSetWriteTaskDelay(200000); // and a pass every 0.2 s
    ASSERT_EQ(DStoreSaveBegin(f, 0, -1), 0);
    while (dsLoad(f->SaveStatus) == DStoreSave_Open) std::this_thread::yield(); // file open
    int firstFailure = -1, failures = 0;
    for (int i = 0; i < 2 * vecs; i++) {
        *t = i;
        if (DStorePutVec(f) != 0) {
            failures++;
            if (firstFailure < 0) firstFailure = i;
        }
    }
    EXPECT_GE(firstFailure, vecs - 1);
    EXPECT_LT(firstFailure, vecs + 10);
    EXPECT_GE(failures, 1);
    ASSERT_TRUE(waitIdle(f));
    EXPECT_EQ(aborted, 1);
    EXPECT_FALSE(exists(path("slow.erg")));
    EXPECT_FALSE(exists(path("slow.erg.info")));
    // Outside a save the ring simply keeps the latest records again.
    for (int i = 0; i < 100; i++) EXPECT_EQ(DStorePutVec(f), 0);
}

} // namespace

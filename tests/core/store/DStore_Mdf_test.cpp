// Tests of mdf4.1 result files made through the storage, read back with the independent MDF
// reader: tool channels plain, zipped and transposed with every sample bit for bit, the info
// attachment, the size limit, and measurement channels (configuration rules, records written
// from another thread, channels of A2L objects and address ranges, losses in a full ring
// reported).
#include "core/store/A2L.h"
#include "core/store/Mdf.h"
#include "tests/core/store/DStore_TestUtil.h"
#include "tests/core/store/MdfReader.h"
#include "tests/common/Rows_TestUtil.h"

#include <algorithm>
#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>
#include <string>
#include <vector>

namespace {

using DStoreMdf = DStoreFixture;

// The parameter is the compression flag handed to select: 0 plain, 1 zipped, 2 zipped after
// transposing.
class DStoreMdfModes : public DStoreFixture, public ::testing::WithParamInterface<int> {};

INSTANTIATE_TEST_SUITE_P(Compression, DStoreMdfModes, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int> &i) {
                             return i.param == 0 ? "Plain" : i.param == 1 ? "Zipped" : "Transposed";
                         });

std::string problems(const mdfread::File &m)
{
    std::string s;
    for (const std::string &p : m.Problems) s += p + "\n";
    return s;
}

// A channel of a group the writer made, by its name; where the file holds none, the mode fails
// naming it.
const mdfread::Channel &channelOf(const mdfread::Group &g, const std::string &name)
{
    return vtxtest::made(g.Find(name), "channel " + name);
}

template <typename T>
std::vector<uint8_t> bytesOf(T v)
{
    // The raw bytes let samples be compared with Group::Raw bit for bit, without going through a
    // numeric conversion.
    std::vector<uint8_t> b(sizeof v);
    memcpy(b.data(), &v, sizeof v);
    return b;
}

// Two tool channels (100 Hz and 10 Hz) of mixed types, 3 s of samples, read back bit for bit.
TEST_P(DStoreMdfModes, ToolChannelsRoundTrip)
{
    struct tVars {
        double Time, A, B4;
        int I;
        unsigned char U;
        int64_t LL;
    } v{};
    DDefDouble(nullptr, "Time", "s", &v.Time, DDictPlace_None);
    DDefDouble(nullptr, "M.a", "m", &v.A, DDictPlace_None);
    DDefDouble4(nullptr, "M.b4", "", &v.B4, DDictPlace_None);
    DDefInt(nullptr, "M.i", "", &v.I, DDictPlace_None);
    DDefUChar(nullptr, "M.u", "", &v.U, DDictPlace_None);
    DDefLLong(nullptr, "M.ll", "", &v.LL, DDictPlace_None);
    tDStoreFile *f = newFile("mdf4.1", 4096);
    DStoreSetPath(f, path("m/run.mf4").c_str());
    static int toolClosed = 0;
    // The counter is static so that a lambda without captures can reach it. It therefore outlives
    // a test run and must be reset for each of the three compression modes.
    toolClosed = 0;
    // The comma expression adds the wait argument and then returns 0.
    DStoreSetToolCloseHook(f, [](tDStoreFile *, int wait) { return toolClosed += wait, 0; });
    // Each select call adds a channel with its own rate: this one becomes Channels[0] and the next
    // one Channels[1]. They appear as groups 0 and 1 of the file.
    ASSERT_EQ(select(f, 100, {"Time", "M.*"}, GetParam()), 0);
    ASSERT_EQ(select(f, 10, {"Time", "M.a"}, GetParam()), 0);
    // A channel of another source type is fed by DStoreWrite, not sampled: this one stays a tool.
    ASSERT_EQ(DStoreChannelSetSourceInfo(f, 1, MdfSI_Tool, "slow", "src/path", "slow channel"), 0);
    EXPECT_EQ(f->Channels[0].VecSizeNetto, 8 + 8 + 8 + 4 + 4 + 1);
    // 33 bytes of values are rounded up to 40; the 7 bytes left over turn up below as InvalBytes
    // of the group.
    EXPECT_EQ(f->Channels[0].VecSize, 40);
    DStoreSetStartTime(1700000000.5);

    std::vector<tVars> fast, slow;
    ASSERT_EQ(DStoreSaveBegin(f, 0, -1), 0);
    for (int c = 0; c < 3000; c++) {
        v.Time = c * 0.001;
        v.A = c * 1.25 - 7;
        v.B4 = c / 3.0;
        v.I = -c * 77;
        v.U = (unsigned char)c;
        // The shift puts the counter into the upper half of the value, so a channel cut to 32 bits
        // would be noticed.
        v.LL = (int64_t)c << 40;
        // With one cycle per millisecond, 100 Hz samples cycles 0, 10, 20 and so on, and 10 Hz
        // every hundredth. The run gives 300 and 30 records.
        if (c % 10 == 0) fast.push_back(v);
        if (c % 100 == 0) slow.push_back(v);
        ASSERT_EQ(DStorePutVec(f), 0);
    }
    DStoreSaveEnd(f, 0);
    ASSERT_TRUE(waitIdle(f));
    EXPECT_EQ(toolClosed, 1);

    mdfread::File m = mdfread::Read(path("m/run.mf4"));
    ASSERT_TRUE(m.Problems.empty()) << problems(m);
    // A double near 1.7e18 has steps of 256 ns, so the start time is compared within 1000 ns.
    EXPECT_NEAR((double)m.StartTimeNs, 1700000000.5e9, 1e3);
    ASSERT_EQ(m.Groups.size(), 2u);
    const mdfread::Group &g0 = m.Groups[0], &g1 = m.Groups[1];
    ASSERT_EQ(g0.CycleCount, fast.size());
    ASSERT_EQ(g1.CycleCount, slow.size());
    EXPECT_EQ(g0.DataBytes, 33u);
    EXPECT_EQ(g0.InvalBytes, 7u);
    EXPECT_EQ(g1.DataBytes + g1.InvalBytes, 16u);
    EXPECT_EQ(g0.Src.Type, 4);
    EXPECT_EQ(g1.Src.Type, 4);
    EXPECT_EQ(g1.Src.Name, "slow");
    EXPECT_EQ(g1.Src.Path, "src/path");
    EXPECT_EQ(g1.Src.Comment, "slow channel");
    // Compressed data is reached through a header list (HL) and stored in DZ blocks, whose zip
    // type is 0 for plain deflate and 1 for transposed data. Uncompressed data stands in DT
    // blocks.
    if (GetParam() != 0) {
        EXPECT_EQ(g0.DataId, "HL");
        ASSERT_FALSE(g0.Blocks.empty());
        EXPECT_EQ(g0.Blocks[0].Id, "DZ");
        EXPECT_EQ(g0.Blocks[0].ZipType, GetParam() == 2 ? 1 : 0);
    } else {
        ASSERT_FALSE(g0.Blocks.empty());
        EXPECT_EQ(g0.Blocks[0].Id, "DT");
    }

    const mdfread::Channel *time = g0.Find("Time");
    ASSERT_NE(time, nullptr);
    // In MDF, channel type 2 marks the master channel of a group and sync type 1 says that it
    // holds time; ordinary value channels have type 0.
    EXPECT_EQ(time->Type, 2);
    EXPECT_EQ(time->SyncType, 1);
    EXPECT_EQ(time->Unit, "s");
    EXPECT_EQ(channelOf(g0, "M.a").Type, 0);
    EXPECT_EQ(channelOf(g0, "M.b4").BitCount, 32u);
    EXPECT_EQ(channelOf(g0, "M.ll").ByteOffset, 0u); // 8-byte integers lead the record
    for (size_t k = 0; k < fast.size(); k++) {
        const tVars &e = fast[k];
        ASSERT_EQ(g0.Raw(*time, k), bytesOf(e.Time)) << k;
        ASSERT_EQ(g0.Raw(channelOf(g0, "M.a"), k), bytesOf(e.A)) << k;
        ASSERT_EQ(g0.Raw(channelOf(g0, "M.b4"), k), bytesOf((float)e.B4)) << k;
        ASSERT_EQ(g0.Raw(channelOf(g0, "M.i"), k), bytesOf(e.I)) << k;
        ASSERT_EQ(g0.Raw(channelOf(g0, "M.u"), k), bytesOf(e.U)) << k;
        ASSERT_EQ(g0.Raw(channelOf(g0, "M.ll"), k), bytesOf(e.LL)) << k;
    }
    for (size_t k = 0; k < slow.size(); k++) {
        ASSERT_EQ(g1.Raw(channelOf(g1, "Time"), k), bytesOf(slow[k].Time)) << k;
        ASSERT_EQ(g1.Raw(channelOf(g1, "M.a"), k), bytesOf(slow[k].A)) << k;
    }

    // The result info travels inside, as attachment.
    ASSERT_EQ(m.Attachments.size(), 1u);
    const mdfread::Attachment &at = m.Attachments[0];
    // The attachment is named like the separate info file of other formats, yet no such file may
    // be left on disk, as the last check of the test confirms.
    EXPECT_EQ(at.FileName, path("m/run.mf4") + ".info");
    EXPECT_EQ(at.MimeType, "application");
    // The attachment is parsed from memory with its length given.
    DSInfo info((const char *)at.Data.data(), (int)at.Data.size());
    EXPECT_EQ(info.str("File.Format"), "MDF_4.1.0");
    EXPECT_EQ(info.str("File.ByteOrder"), "LittleEndian");
    // Each channel group is described by itself: its rate and its own quantities, in column
    // order, the time of each among them.
    EXPECT_EQ(info.str("File.At.1.Name"), "<missing>");
    EXPECT_EQ(info.str("File.Group.1.SamplingRate"), "100");
    EXPECT_EQ(info.str("File.Group.2.SamplingRate"), "10");
    EXPECT_EQ(info.str("Quantity.Time.Unit"), "s");
    EXPECT_EQ(info.str("Quantity.M.a.Unit"), "m");
    // The quantities listed in the info, the columns the store wrote and the channels the reader
    // found must agree for each group: the first two in order, the third by count and name.
    for (size_t g = 0; g < m.Groups.size(); g++) {
        const tDStoreChannel &ch = f->Channels[g];
        std::string group = "File.Group." + std::to_string(g + 1) + ".At.";
        std::vector<std::string> listed, columns;
        // An absent key reads as "<missing>", which ends the list; numbering starts at 1.
        for (int n = 1; info.str(group + std::to_string(n) + ".Name") != "<missing>"; n++)
            listed.push_back(info.str(group + std::to_string(n) + ".Name"));
        for (int i = 0; i < ch.nWriteList; i++) columns.push_back(ch.WriteList[i]->Name);
        EXPECT_EQ(listed, columns) << "group " << g + 1;
        EXPECT_EQ(listed.size(), m.Groups[g].Channels.size()) << "group " << g + 1;
        for (const std::string &name : listed)
            EXPECT_NE(m.Groups[g].Find(name), nullptr) << name << " in group " << g + 1;
        EXPECT_EQ(std::count(listed.begin(), listed.end(), "Time"), 1) << "group " << g + 1;
    }
    EXPECT_EQ(info.str("File.Group.1.At.1.Name"), "M.ll"); // 8-byte integers lead the record
    EXPECT_EQ(info.str("File.Group.1.At.1.Type"), "LongLong");
    EXPECT_EQ(info.str("File.Group.2.At.3.Name"), "<missing>");
    EXPECT_FALSE(exists(path("m/run.mf4.info")));
}

TEST_F(DStoreMdf, SizeLimitLeavesAValidFile)
{
    double *t = declareDouble("Time", "s");
    // 99 doubles and Time make records of 800 bytes.
    for (int i = 0; i < 99; i++) declareDouble("L." + std::to_string(i));
    tDStoreFile *f = newFile("mdf4.1", 8192);
    DStoreSetPath(f, path("limit.mf4").c_str());
    ASSERT_EQ(select(f, 1000, {"Time", "L.*"}), 0);
    DStoreSetMaxFileSize(1);
    ASSERT_EQ(DStoreSaveBegin(f, 0, -1), 0);
    int n = 0;
    // The loop ends when the store stops itself at the limit. The bound of 100000 cycles, some 80
    // MB, only keeps the test from running on if that never happens.
    for (; n < 100000 && DStoreActive(f); n++) {
        *t = n;
        ASSERT_EQ(DStorePutVec(f), 0);
    }
    ASSERT_TRUE(waitIdle(f));
    EXPECT_EQ(warnings(), DSLines{"0: DStore: File size reached limit of 1 MB."});
    mdfread::File m = mdfread::Read(path("limit.mf4"));
    ASSERT_TRUE(m.Problems.empty()) << problems(m);
    ASSERT_EQ(m.Groups.size(), 1u);
    const mdfread::Group &g = m.Groups[0];
    // 1 MB holds 1310 records of 800 bytes; up to 100 fewer are accepted, as the file also needs
    // room for its other blocks. More may be present, but not more than were sampled.
    EXPECT_GT(g.CycleCount, 1048576u / 800 - 100);
    EXPECT_LE(g.CycleCount, (uint64_t)n);
    for (uint64_t k = 0; k < g.CycleCount; k++)
        ASSERT_EQ(g.Raw(*g.Find("Time"), k), bytesOf((double)k)) << k;

    // One rate keeps the plain description: its columns numbered from 1.
    ASSERT_EQ(m.Attachments.size(), 1u);
    DSInfo info((const char *)m.Attachments[0].Data.data(), (int)m.Attachments[0].Data.size());
    std::vector<std::string> listed, columns;
    for (int n = 1; info.str("File.At." + std::to_string(n) + ".Name") != "<missing>"; n++)
        listed.push_back(info.str("File.At." + std::to_string(n) + ".Name"));
    // The expected list comes from the channel's own WriteList, so the check does not repeat the
    // rule for column order.
    for (int i = 0; i < f->Channels[0].nWriteList; i++)
        columns.push_back(f->Channels[0].WriteList[i]->Name);
    EXPECT_EQ(listed, columns);
    EXPECT_EQ(listed.size(), 100u);
    EXPECT_EQ(info.str("File.Group.1.At.1.Name"), "<missing>");
    EXPECT_EQ(info.str("File.Group.1.SamplingRate"), "<missing>");
}

// ---- a storing program killed, a full disk ----
// Time and nine more doubles at 1 kHz, written in 8000-byte chunks (100 records each).

// The group holds the records of a run from its start: record k at k ms.
void CheckRunRecords(const mdfread::Group &g)
{
    // The function returns void because ASSERT needs it. A failed ASSERT leaves only this
    // function, and the calling test goes on.
    const mdfread::Channel *time = g.Find("Time");
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(g.Channels.size(), 10u);
    for (uint64_t k = 0; k < g.CycleCount; k++)
        ASSERT_EQ(g.Raw(*time, k), bytesOf(0.001 * (double)k)) << k;
}

TEST_P(DStoreMdfModes, KilledWhileStoringLeavesEveryWrittenBlock)
{
    double *t = declareDouble("Time", "s");
    for (int i = 0; i < 9; i++) declareDouble("K." + std::to_string(i));
    tDStoreFile *f = newFile("mdf4.1", 8192);
    DStoreSetPath(f, path("killed.mf4").c_str());
    // At 1000 Hz each cycle of the child stores one record of ten doubles, 80 bytes.
    ASSERT_EQ(select(f, 1000, {"Time", "K.*"}, GetParam()), 0);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    readyToFork(f);
    // Output still buffered at the fork would exist in both processes and could be printed twice,
    // so all streams are flushed first.
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Stores until killed (or its parent is gone, or a bound); now and then it reports
        // how many bytes the file holds.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(fds[0]);
        // This is set behind the fork, so the small chunk size stays in the child process.
        DStoreSetWriteSize(8000);
        // The exit codes 2, 3 and 4 tell which call failed. _exit skips the exit handlers and
        // stream flushing that belong to the parent's test run.
        if (DStoreSaveBegin(f, 0, -1) != 0) _exit(2);
        for (int64_t i = 0; i < 5000000; i++) {
            *t = 0.001 * (double)i;
            if (DStorePutVec(f) != 0) _exit(3);
            int64_t size = dsLoad(f->nBytesWritten);
            // An 8-byte write to a pipe is atomic, so the parent does not read half a number. Once
            // the parent stops reading, the child may block here when the pipe is full, until the
            // signal ends it.
            if (i % 50 == 0 && write(fds[1], &size, sizeof size) != (ssize_t)sizeof size) _exit(4);
        }
        _exit(0);
    }
    // The parent must give up its copy of the write end; with it open, read would never report end
    // of file if the child exited early, and the loop below would hang.
    close(fds[1]);
    int64_t reported = 0, size;
    // The kill comes only after at least 300000 bytes are reported written, so several data blocks
    // must be found afterwards. If the child ends early, read returns 0 and the checks below fail
    // with its status.
    while (reported < 300000 && read(fds[0], &size, sizeof size) == (ssize_t)sizeof size)
        reported = size;
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(fds[0]);
    // Ending by SIGKILL proves that the child was still storing and had not closed the file in the
    // regular way.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "storing status " << status;
    ASSERT_GE(reported, 300000);

    mdfread::File m = mdfread::Read(path("killed.mf4"));
    ASSERT_TRUE(m.Problems.empty()) << problems(m);
    // The file must admit that it was cut: it is still marked unfinished, and its flags have to
    // name what a reader needs to repair. The blocks already written must be readable all the
    // same.
    EXPECT_FALSE(m.Finalized());
    EXPECT_TRUE(mdfread::FlagsFitTheCut(m))
        << "flags " << m.UnfinFlags << ", the cut state needs " << m.NeededUnfinFlags;
    ASSERT_EQ(m.Groups.size(), 1u);
    const mdfread::Group &g = m.Groups[0];
    ASSERT_FALSE(g.Blocks.empty());
    CheckRunRecords(g);
    // What the file held when last reported is listed: after the last block of it came at
    // most its data list's room (200 bytes) and, for the first block, a header list.
    EXPECT_GE(g.Blocks.back().End + 200 + 40 + 8, (uint64_t)reported);
}

TEST_P(DStoreMdfModes, FullDiskLeavesAFinishedFile)
{
    double *t = declareDouble("Time", "s");
    for (int i = 0; i < 9; i++) declareDouble("K." + std::to_string(i));
    tDStoreFile *f = newFile("mdf4.1", 8192);
    DStoreSetPath(f, path("full.mf4").c_str());
    ASSERT_EQ(select(f, 1000, {"Time", "K.*"}, GetParam()), 0);
    const std::string report = path("child.txt");
    readyToFork(f);
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Exceeding the file size limit raises SIGXFSZ, which ends the process by default.
        // Ignored, it lets write fail with an error instead, as on a full disk.
        signal(SIGXFSZ, SIG_IGN);
        // The limit of 50000 bytes counts for each file the child writes, including the small
        // report. It is set after the fork, so the parent can go on writing without it.
        struct rlimit lim = {50000, 50000};
        setrlimit(RLIMIT_FSIZE, &lim);
        DStoreSetWriteSize(8000);
        FILE *out = fopen(report.c_str(), "w");
        int rcBegin = DStoreSaveBegin(f, 0, -1);
        int64_t i = 0;
        // The failed write must end the save, which ends this loop; the cycle bound covers the
        // case that it does not.
        for (; i < 2000000 && DStoreActive(f); i++) {
            *t = 0.001 * (double)i;
            DStorePutVec(f);
        }
        // waitIdle runs while the arguments are evaluated, so the errors listed on the next line
        // include those from closing the file.
        fprintf(out, "begin=%d idle=%d records=%lld\n", rcBegin, waitIdle(f), (long long)i);
        for (const std::string &e : errors()) fprintf(out, "E %s\n", e.c_str());
        // _exit does not flush stdio, so without this fclose the report could be lost. The report
        // is needed because failed assertions in the child would not reach the parent's test
        // result.
        fclose(out);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::string r = readText(report);
    EXPECT_NE(r.find("begin=0 idle=1"), std::string::npos) << r;
    // "File too large" is the system's text for EFBIG, the error that a write past the size limit
    // returns.
    EXPECT_NE(r.find("E 0: MDF: Failed to write to file " + path("full.mf4") + ": File too large"),
              std::string::npos)
        << r;

    mdfread::File m = mdfread::Read(path("full.mf4"));
    ASSERT_TRUE(m.Problems.empty()) << problems(m);
    // Unlike after a kill, the process lived on and could complete the file, so it must be marked
    // finished although the last data did not fit.
    EXPECT_TRUE(m.Finalized());
    ASSERT_EQ(m.Groups.size(), 1u);
    ASSERT_FALSE(m.Groups[0].Blocks.empty());
    CheckRunRecords(m.Groups[0]);
}

TEST_F(DStoreMdf, NeedsToolIdentity)
{
    double *t = declareDouble("Time", "s");
    tDStoreFile *f = newFile("mdf4.1", 1024);
    DStoreSetPath(f, path("noid.mf4").c_str());
    ASSERT_EQ(select(f, 100, {"Time"}), 0);
    // An empty tool ID must stop the save before anything is created: the call fails, the store
    // stays inactive and no file appears.
    DStoreMod.ToolID[0] = '\0';
    EXPECT_EQ(DStoreSaveBegin(f, 0, -1), -1);
    EXPECT_EQ(errors(), DSLines{"0: DStore: No tool version or no tool ID available."});
    EXPECT_FALSE(DStoreActive(f));
    EXPECT_FALSE(exists(path("noid.mf4")));
    *t = 0;
}

TEST_F(DStoreMdf, MeasurementChannelRules)
{
    tDStoreFile *f = newFile("mdf4.1", 1024);
    std::vector<tDStoreChannel *> ms;
    for (int i = 0; i < DSTORE_MAX_MSCHANNELS; i++) ms.push_back(DStoreOpenMSChannel(f, 0));
    // All slots are taken, so one more request is refused with null and a single message.
    EXPECT_EQ(DStoreOpenMSChannel(f, 0), nullptr);
    EXPECT_EQ(errors(), DSLines{"0: DStore: Maximum number of measurement channels reached."});
    DStoreDeleteMSChannel(f, ms[2]);
    tDStoreChannel *again = DStoreOpenMSChannel(f, DStoreCompr_Transposed);
    // The next open reuses the freed slot 2, and the new channel starts with its own compression
    // flags. The count is back at 8, the maximum.
    EXPECT_EQ(f->MSChannels[2], again);
    EXPECT_EQ(again->CompressFlags, DStoreCompr_Transposed);
    EXPECT_EQ(DStoreGetMSChannelCount(f), 8);

    ASSERT_EQ(DStoreMSChannelSetVecSize(f, again, 13), 0);
    // The record is padded from 13 to 16 bytes; the net size keeps the 13 that were asked for.
    EXPECT_EQ(again->VecSize, 16);
    EXPECT_EQ(again->VecSizeNetto, 13);
    // The default ring holds 2097152 records of 16 bytes, 32 MB.
    EXPECT_EQ(again->BufVecs, 2097152);
    EXPECT_EQ(DStoreMSChannelSetBufSize(f, again, 1600), 0);
    // The buffer size is given in bytes: 1600 / 16 = 100 records.
    EXPECT_EQ(again->BufVecs, 100);

    // Records before the configuration is complete are accepted and discarded.
    std::vector<uint8_t> rec(3 * 16, 1);
    // Before completion the return value is the 48 bytes passed in, of which nothing is kept;
    // afterwards the same call returns the 3 records stored.
    EXPECT_EQ(DStoreMSChannelWrite(f, again, rec.data(), 16, 3), 48);
    EXPECT_EQ(again->BufEndVec, 0);
    EXPECT_EQ(DStoreMSChannelWrite(f, &f->Channels[0], rec.data(), 16, 1), -1);

    EXPECT_EQ(DStoreMSChannelCfgComplete(f, again), 0);
    EXPECT_EQ(DStoreMSChannelCfgComplete(f, again), -1);
    EXPECT_EQ(DStoreMSChannelSetVecSize(f, again, 8), -1); // complete: no more configuration
    EXPECT_EQ(DStoreMSChannelWrite(f, again, rec.data(), 16, 3), 3);
    EXPECT_EQ(again->BufEndVec, 3);

    // Only MDF files carry measurement channels.
    EXPECT_EQ(DStoreSetFormat(f, "erg"), -1);
    // The list holds only this message although errors were read before, so each reading returns
    // what is new. It also shows that the refused calls in between returned -1 without logging.
    EXPECT_EQ(errors(), DSLines{"0: DStore: Wrong file format selected. For storage of measurement "
                                "data, choose an MDF based file format."});
    EXPECT_EQ(DStoreSetFormat(f, "mdf4.1"), 0);
    // A channel that does not belong to the file must be refused, not just a null pointer.
    tDStoreChannel foreign{};
    EXPECT_EQ(DStoreCloseMSChannel(f, &foreign, 1.0), -1);
    EXPECT_EQ(DStoreMSChannelSetSourceInfo(nullptr, 1, "a", "b", "c"), -1);
    EXPECT_EQ(errors(),
              (DSLines{"0: DStore: Can't close measurement channel. Invalid handle or channel.",
                       "0: DStore: Can't set source info. Invalid handle or channel."}));
    DStoreRemoveMSChannels(f);
    EXPECT_EQ(DStoreGetMSChannelCount(f), 0);
}

// A measurement channel described by dictionary entries, filled from another thread, saved
// with the tool channel; a save of follow-on time only takes nothing from it.
TEST_F(DStoreMdf, MeasurementRecordsFromAnotherThread)
{
    double *t = declareDouble("Time", "s");
    // These two variables only give the entries a type, name and unit; the records come from the
    // producer below.
    static double mt, mv;
    tDDictEntry *eT = DDefDouble(nullptr, "Ecu.Time", "s", &mt, DDictPlace_None);
    tDDictEntry *eV = DDefDouble(nullptr, "Ecu.Value", "V", &mv, DDictPlace_None);
    tDStoreFile *f = newFile("mdf4.1", 1024);
    DStoreSetPath(f, path("ms.mf4").c_str());
    ASSERT_EQ(select(f, 100, {"Time"}), 0);
    tDStoreChannel *ms = DStoreOpenMSChannel(f, DStoreCompr_Zipped);
    // The array is handed to the channel and not freed by the test.
    auto *items = (tDStoreMeasurement *)calloc(2, sizeof(tDStoreMeasurement));
    // The first item covers bytes 0 to 7 and is flagged as master and time; the second covers
    // bytes 8 to 15. Together they give the record size of 16 checked below without a call that
    // sets it.
    items[0] = {DStoreMeas_DDict, 0, 8, 1, 1, 0, {eT}, nullptr, nullptr};
    items[1] = {DStoreMeas_DDict, 8, 8, 0, 0, 0, {eV}, nullptr, nullptr};
    ASSERT_EQ(DStoreMSChannelAddMeasurements(f, ms, items, 2), 0);
    EXPECT_EQ(ms->VecSize, 16);
    ASSERT_EQ(DStoreMSChannelSetSourceInfo(ms, 1, "ECU1", nullptr, nullptr), 0);
    ASSERT_EQ(DStoreMSChannelCfgComplete(f, ms), 0);

    auto produce = [f, ms](int from, int to) {
        for (int i = from; i < to; i++) {
            double rec[2] = {i * 0.01, i * 0.5};
            ASSERT_EQ(DStoreMSChannelWrite(f, ms, rec, 16, 1), 1);
        }
    };
    // Joining at once puts records 0 to 399 into the ring before the save begins.
    std::thread(produce, 0, 400).join(); // history held before the save

    // Follow-on time only: the measurement channel contributes nothing.
    DStoreSetPath(f, path("follow.mf4").c_str());
    ASSERT_EQ(DStoreSaveBegin(f, 0, 100), 0);
    for (int i = 0; i < 100; i++) {
        *t = i;
        DStorePutVec(f);
    }
    ASSERT_TRUE(waitIdle(f));
    mdfread::File follow = mdfread::Read(path("follow.mf4"));
    ASSERT_TRUE(follow.Problems.empty()) << problems(follow);
    ASSERT_EQ(follow.Groups.size(), 2u);
    // The group is still written, with its source name but without records.
    EXPECT_EQ(follow.Groups[1].CycleCount, 0u);
    EXPECT_EQ(follow.Groups[1].Src.Name, "ECU1");

    // All history and everything until the end, while the producer keeps writing.
    DStoreSetPath(f, path("all.mf4").c_str());
    std::thread(produce, 400, 500).join();
    // A first argument of -1 takes all history still held, where 0 above took none; the second -1
    // leaves the end open until DStoreSaveEnd.
    ASSERT_EQ(DStoreSaveBegin(f, -1, -1), 0);
    std::thread producer(produce, 500, 3000);
    for (int i = 100; i < 400; i++) {
        *t = i;
        DStorePutVec(f);
    }
    // The producer must be finished before the channel is closed, or its last records would arrive
    // too late and the exact count below would fail.
    producer.join();
    DStoreCloseMSChannel(f, ms, 2.5);
    DStoreSaveEnd(f, 0);
    ASSERT_TRUE(waitIdle(f));
    // The second save of the same store is found under its path with "_001" added.
    mdfread::File m = mdfread::Read(path("all_001.mf4"));
    ASSERT_TRUE(m.Problems.empty()) << problems(m);
    ASSERT_EQ(m.Groups.size(), 2u);
    const mdfread::Group &g = m.Groups[1];
    // The first save released the older history: 100 held + 2500 written during the save.
    ASSERT_EQ(g.CycleCount, 2600u);
    const mdfread::Channel *cv = g.Find("Ecu.Value");
    ASSERT_NE(cv, nullptr);
    EXPECT_EQ(cv->Unit, "V");
    EXPECT_EQ(g.Find("Ecu.Time")->Type, 2);
    for (uint64_t k = 0; k < g.CycleCount; k++) {
        // The first record kept is number 400, so record k holds the time (k + 400) * 0.01. The
        // formula matches the producer's, which makes the bits comparable.
        ASSERT_EQ(g.Raw(*g.Find("Ecu.Time"), k), bytesOf((k + 400) * 0.01)) << k;
        ASSERT_EQ(g.Raw(*cv, k), bytesOf((k + 400) * 0.5)) << k;
    }
}

// A measurement channel of A2L objects: record items (a measurement as master time channel, a
// characteristic), single configurations and an address range with an extension filter, all
// against one base address; the values read back through the channel descriptions.
TEST_F(DStoreMdf, MeasurementChannelOfA2LObjects)
{
    // The generic lambda fills measurements and characteristics alike, since both have these
    // fields. The defaults are little-endian, no mask, no conversion and extension 0.
    auto obj = [](auto &r, const char *name, uint32_t addr, int type, int order = A2LOrder_MsbLast,
                  uint32_t mask = 0, int iCompu = -1, uint8_t ext = 0) {
        r.Name = (char *)name;
        r.EcuAddress = addr;
        r.DataType = type;
        r.ByteOrder = order;
        r.BitMask = mask;
        r.CompuMethod = iCompu;
        r.AddrExt = ext;
    };
    tA2L_CompuMethod conv[2] = {};
    conv[0].Name = (char *)"speed_conv";
    conv[0].ConvType = A2LCompu_Linear;
    conv[0].Coeffs[0] = 0.1;
    conv[1].Name = (char *)"tick";
    conv[1].ConvType = A2LCompu_Linear;
    conv[1].Coeffs[0] = 1.0;
    conv[1].Coeffs[1] = 0.5;
    tA2L_Measurement meas[6] = {};
    obj(meas[0], "ecu_time", 0x2000, A2LType_Float64);
    obj(meas[1], "speed", 0x2008, A2LType_UWord);
    obj(meas[2], "flags", 0x200B, A2LType_UByte, A2LOrder_MsbLast, 0x0C);
    obj(meas[3], "ext2", 0x200E, A2LType_UByte, A2LOrder_MsbLast, 0, -1, 2);
    obj(meas[4], "temp", 0x200F, A2LType_SByte, A2LOrder_MsbLast, 0, 0);
    obj(meas[5], "late", 0x2010, A2LType_UByte);
    tA2L_Characteristic chars[3] = {};
    obj(chars[0], "gain", 0x200A, A2LType_SByte);
    obj(chars[1], "level", 0x200C, A2LType_UWord, A2LOrder_MsbFirst, 0x0FF0);
    // This object shares the address 0x200E with ext2 and differs only in its extension, so
    // address alone cannot tell them apart.
    obj(chars[2], "ext3", 0x200E, A2LType_UByte, A2LOrder_MsbLast, 0, -1, 3);
    tA2L_Module module = {};
    module.Measurement = meas;
    module.nMeasurement = 6;
    module.Characteristic = chars;
    module.nCharacteristic = 3;
    module.CompuMethod = conv;
    module.nCompuMethod = 2;
    tA2L project = {};
    project.nModule = 1;
    project.Module = &module;

    declareDouble("Time", "s");
    tDStoreFile *f = newFile("mdf4.1", 1024);
    DStoreSetPath(f, path("a2l.mf4").c_str());
    ASSERT_EQ(select(f, 100, {"Time"}), 0);
    tDStoreChannel *ms = DStoreOpenMSChannel(f, DStoreCompr_Transposed);
    auto *items = (tDStoreMeasurement *)calloc(2, sizeof(tDStoreMeasurement));
    items[0].Kind = DStoreMeas_A2LMeasurement;
    // For an A2L object Offset is the base address: its place in the record is the difference to
    // the ECU address, 0 for ecu_time and 0x200A - 0x2000 = 10 for gain.
    items[0].Offset = 0x2000;
    items[0].Size = 8;
    items[0].Master = items[0].Time = 1;
    items[0].Measurement = &meas[0];
    items[0].Conversion = &conv[1];
    items[1].Kind = DStoreMeas_A2LCharacteristic;
    items[1].Offset = 0x2000;
    items[1].Size = 1;
    items[1].Characteristic = &chars[0];
    ASSERT_EQ(DStoreMSChannelAddMeasurements(f, ms, items, 2), 0);
    // The two items reach only to byte 10, so the record is widened here for the objects that
    // follow.
    ASSERT_EQ(DStoreMSChannelSetVecSize(f, ms, 16), 0);
    ASSERT_EQ(DStoreMSChannelConfigMS(f, ms, &meas[1], &conv[0], 0x2000, 0, 0, 0), 0);
    // the extension filter of a range does not apply to single configurations
    ASSERT_EQ(DStoreMSChannelConfigCH(f, ms, &chars[2], nullptr, 0x2000, 0, 0, 0), 0);
    // The range starts at 0x200B inclusive and ends before 0x2010, with extension 0. It takes
    // flags, level and temp, and leaves out late at the end address as well as ext2 and ext3 by
    // their extension.
    ASSERT_EQ(DStoreMSChannelConfigA2L(f, ms, &project, 0x200B, 0x2010, 0x2000, 0), 0);
    ASSERT_EQ(DStoreMSChannelCfgComplete(f, ms), 0);
    EXPECT_EQ(DStoreMSChannelConfigA2L(f, ms, &project, 0, 1, 0, -1), -1) << "complete";

    const int n = 300;
    for (int k = 0; k < n; k++) {
        uint8_t rec[16] = {};
        double t = k * 0.01;
        memcpy(rec, &t, 8);
        uint16_t speed = (uint16_t)(3 * k);
        memcpy(rec + 8, &speed, 2);
        rec[10] = (uint8_t)(int8_t)(k - 50);
        // For k = 5 the byte is 0x85; the mask 0x0C leaves 0x04, and shifted down by two bits this
        // reads 1 = 5 & 3.
        rec[11] = (uint8_t)(((k & 3) << 2) | 0x81); // bits outside the mask are set
        // For k = 299 the word is 0xA2BF; the mask 0x0FF0 leaves 0x02B0, which reads 0x2B = 43 =
        // 299 & 0xFF.
        uint16_t level = (uint16_t)(0xA00F | ((k & 0xFF) << 4));
        rec[12] = (uint8_t)(level >> 8); // big-endian
        rec[13] = (uint8_t)level;
        rec[14] = 0x55;
        rec[15] = (uint8_t)(int8_t)-k;
        ASSERT_EQ(DStoreMSChannelWrite(f, ms, rec, 16, 1), 1);
    }
    // The channel is closed before the save begins, and its 300 records must still reach the file
    // as history.
    ASSERT_EQ(DStoreCloseMSChannel(f, ms, 2.5), 0);
    ASSERT_EQ(DStoreSaveBegin(f, -1, -1), 0);
    DStorePutVec(f);
    DStoreSaveEnd(f, 0);
    ASSERT_TRUE(waitIdle(f));

    mdfread::File m = mdfread::Read(path("a2l.mf4"));
    ASSERT_TRUE(m.Problems.empty()) << problems(m);
    ASSERT_EQ(m.Groups.size(), 2u);
    const mdfread::Group &g = m.Groups[1];
    ASSERT_EQ(g.CycleCount, (uint64_t)n);
    EXPECT_EQ(g.DataBytes, 16u);
    DSLines names;
    // The reader lists the channels in the reverse of the order in which they were configured, so
    // they are walked from the back.
    for (auto it = g.Channels.rbegin(); it != g.Channels.rend(); ++it) names.push_back(it->Name);
    // items, single configurations, then the range: its measurements, then its characteristics
    EXPECT_EQ(names, (DSLines{"ecu_time", "gain", "speed", "ext3", "flags", "temp", "level"}));
    const mdfread::Channel *time = g.Find("ecu_time"), *speed = g.Find("speed");
    ASSERT_NE(time, nullptr);
    ASSERT_NE(speed, nullptr);
    EXPECT_EQ(time->Type, 2);
    EXPECT_EQ(time->SyncType, 1);
    // A linear MDF conversion holds offset and factor, so a raw time of 2.99 reads as 0.49. The
    // 0.5 of conv[1] does not appear here.
    EXPECT_EQ(time->Conv.Val, (std::vector<double>{-2.5, 1.0})) << "offset of the channel close";
    EXPECT_EQ(speed->Conv.Name, "speed_conv");
    EXPECT_EQ(g.Find("temp")->Conv.Pos, speed->Conv.Pos) << "one CC block per conversion";
    // The bit offset is the lowest set bit of the mask: 2 for 0x0C, and 4 for the 0x0FF0 of level.
    EXPECT_EQ(g.Find("flags")->BitOffset, 2);
    EXPECT_EQ(g.Find("level")->BitOffset, 4);
    EXPECT_EQ(g.Find("level")->DataType, MdfDT_UIntBE);
    for (int k = 0; k < n; k++) {
        SCOPED_TRACE(k);
        ASSERT_EQ(g.Raw(*time, k), bytesOf(k * 0.01));
        ASSERT_EQ(g.Int(*speed, k), 3 * k);
        // From k = 178 on, k - 50 exceeds 127 and wraps, so the expected value goes through the
        // same int8_t cast as the record.
        ASSERT_EQ(g.Int(*g.Find("gain"), k), (int8_t)(k - 50));
        ASSERT_EQ(g.Int(*g.Find("flags"), k), k & 3);
        ASSERT_EQ(g.Int(*g.Find("level"), k), k & 0xFF);
        ASSERT_EQ(g.Int(*g.Find("temp"), k), (int8_t)-k);
        ASSERT_EQ(g.Int(*g.Find("ext3"), k), 0x55);
    }
}

// A measurement ring that overflows while the writer falls behind: every record either
// reaches the file or is reported lost.
class DStoreMdfSlow : public DStoreFixture {
  protected:
    // The test needs a writer that runs beside the producer and can fall behind it.
    int multiThreaded() const override { return 1; }
};

TEST_F(DStoreMdfSlow, LostMeasurementRecordsAreReported)
{
    declareDouble("Time", "s");
    tDStoreFile *f = newFile("mdf4.1", 1024);
    DStoreSetPath(f, path("lost.mf4").c_str());
    ASSERT_EQ(select(f, 100, {"Time"}), 0);
    tDStoreChannel *ms = DStoreOpenMSChannel(f, 0);
    // 400 bytes are a ring of 50 records once the record size is set to 8, a quarter of what is
    // written below.
    ASSERT_EQ(DStoreMSChannelSetBufSize(f, ms, 50 * 8), 0);
    ASSERT_EQ(DStoreMSChannelSetVecSize(f, ms, 8), 0);
    ASSERT_EQ(DStoreMSChannelCfgComplete(f, ms), 0);
    // Chunks of one record and a long delay slow the writer down, so the 200 records overrun the
    // ring.
    DStoreSetWriteSize(8);
    DStoreSetWriteTaskDelay(100000);
    ASSERT_EQ(DStoreSaveBegin(f, 0, -1), 0);
    // Each write returns 1 even when the ring is full, so the caller does not learn of the loss
    // here; it shows only in the warning.
    for (int64_t i = 0; i < 200; i++) ASSERT_EQ(DStoreMSChannelWrite(f, ms, &i, 8, 1), 1);
    // The write size stays: the stream's blocks were sized by it when the file was opened.
    DStoreSetWriteTaskDelay(0);
    DStoreSaveEnd(f, 0);
    ASSERT_TRUE(waitIdle(f));

    mdfread::File m = mdfread::Read(path("lost.mf4"));
    ASSERT_TRUE(m.Problems.empty()) << problems(m);
    ASSERT_EQ(m.Groups.size(), 2u);
    const mdfread::Group &g = m.Groups[1];
    DSLines w = warnings();
    ASSERT_EQ(w.size(), 1u);
    long long lost = 0;
    ASSERT_EQ(
        sscanf(w[0].c_str(), "0: DStore: %lld records of measurement channel 0 were lost", &lost),
        1)
        << w[0];
    // Without a loss the overflow path would not have been tested at all.
    EXPECT_GT(lost, 0);
    // Records stored and records reported lost must add up to the 200 written, so none disappears
    // silently or is counted twice.
    EXPECT_EQ((long long)g.CycleCount + lost, 200);
    // What reached the file is in order, without a torn record.
    int64_t prev = -1;
    for (uint64_t k = 0; k < g.CycleCount; k++) {
        int64_t v;
        memcpy(&v, g.Data.data() + k * 8, 8);
        // The values must rise strictly but may have gaps where records were lost; a repeated,
        // reordered or half-overwritten record breaks this or the bound below.
        ASSERT_GT(v, prev) << k;
        ASSERT_LT(v, 200) << k;
        prev = v;
    }
}

} // namespace

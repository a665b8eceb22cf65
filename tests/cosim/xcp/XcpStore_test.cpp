// The XCP measurement writer, with and without its control thread: its limits, file names,
// writes, MDF files and result-file channels read back by the tests' MDF reader, and the
// requests that must not keep the caller's texts and records.
#include "cosim/xcp/XCP_Store.h"

#include "core/rt/SimCore.h"
#include "core/rt/VKThread.h"
#include "core/store/DStore.h"
#include "core/store/Mdf.h"

#include "tests/core/store/DStore_TestUtil.h"
#include "tests/core/store/MdfReader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

int64_t FixedNow = 0;
int64_t fixedNow()
{
    return FixedNow;
}

// Seconds since 1970 of a local date and time, as the writer's names read it back.
int64_t localTime(int y, int mo, int d, int h, int mi, int s)
{
    struct tm tm = {};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    return (int64_t)mktime(&tm);
}

// The core's letters as the test gives them: %o the test directory, %r "run"; the writer's own
// letters first.
std::string OutDir;
const char *(*Extra)(int, int *) = nullptr;
const char *testLetters(int letter, int *sanitise)
{
    if (const char *v = Extra(letter, sanitise)) return v;
    if (letter == 'o') return OutDir.c_str();
    if (letter == 'r') return "run";
    return nullptr;
}
std::string Expanded;
const char *testExpand(const char *templ, const char *(*extra)(int, int *))
{
    Extra = extra;
    char *r = DStoreExpandMacros(templ, testLetters);
    Expanded = r != nullptr ? r : "";
    free(r);
    return Expanded.c_str();
}

// Names built by the control thread, held from the one numbered above NameAllowed on until the
// test allows it, so that the thread stands between two requests while the test posts others.
std::atomic<int> NameCalls{0}, NameAllowed{INT_MAX};
const char *heldExpand(const char *templ, const char *(*extra)(int, int *))
{
    const int n = ++NameCalls;
    while (n > NameAllowed.load()) usleep(1000);
    return testExpand(templ, extra);
}

// A2L records of one ECU: a float64 time stamp at 0x1000, a uword speed at 0x1008 (0.5 per bit),
// a sbyte characteristic gain at 0x100A; one module.
struct EcuA2L {
    tA2L_CompuMethod Conv[1] = {};
    tA2L_Measurement Meas[2] = {};
    tA2L_Characteristic Chars[1] = {};
    tA2L_Module Module = {};
    tA2L Project = {};
    EcuA2L(const char *project, const char *module)
    {
        Conv[0].Name = (char *)"half";
        Conv[0].ConvType = A2LCompu_Linear;
        Conv[0].Coeffs[0] = 0.5;
        Meas[0].Name = (char *)"ecu_time";
        Meas[0].EcuAddress = 0x1000;
        Meas[0].DataType = A2LType_Float64;
        Meas[0].CompuMethod = -1;
        Meas[1].Name = (char *)"speed";
        Meas[1].EcuAddress = 0x1008;
        Meas[1].DataType = A2LType_UWord;
        Meas[1].CompuMethod = 0;
        Chars[0].Name = (char *)"gain";
        Chars[0].EcuAddress = 0x100A;
        Chars[0].DataType = A2LType_SByte;
        Chars[0].CompuMethod = -1;
        Module.Name = (char *)module;
        Module.Measurement = Meas;
        Module.nMeasurement = 2;
        Module.Characteristic = Chars;
        Module.nCharacteristic = 1;
        Module.CompuMethod = Conv;
        Module.nCompuMethod = 1;
        Project.Name = (char *)project;
        Project.nModule = 1;
        Project.Module = &Module;
    }
};

// A copy on the heap that the test scribbles over and frees right after handing it in.
template <class T> T *heapCopy(const T &v, const char *name)
{
    auto *c = (T *)calloc(1, sizeof(T));
    *c = v;
    c->Name = strdup(name);
    return c;
}
template <class T> void scribbleAndFree(T *c)
{
    memset(c->Name, 'X', strlen(c->Name));
    free(c->Name);
    memset((void *)c, 0x5A, sizeof(T));
    free(c);
}

} // namespace

class XcpStore : public DStoreFixture, public ::testing::WithParamInterface<int> {
  protected:
    tDStoreFile *SavedDStore = nullptr;

    void SetUp() override
    {
        DStoreFixture::SetUp();
        VKTh_AttribSet(VKTh_XCP, VKTh_Attr_MultiThread, GetParam());
        ASSERT_EQ(xcpstore_Init(), 0);
        OutDir = Dir;
        xcpstore_ExpandPath = testExpand;
        FixedNow = localTime(2024, 5, 6, 7, 8, 9);
        xcpstore_SetFct_GetTime1970(fixedNow);
        SavedDStore = SimCore.DStore;
    }

    void TearDown() override
    {
        NameAllowed = INT_MAX;
        xcpstore_Cleanup();
        xcpstore_ExpandPath = nullptr;
        xcpstore_SetFct_GetTime1970(nullptr);
        SimCore.DStore = SavedDStore;
        DStoreFixture::TearDown();
    }

    static void sync(tXCPStore *s) { ASSERT_EQ(xcpstore_Sync(s, 10.0), 0); }

    static std::string name(tXCPStore *s)
    {
        const char *f = xcpstore_GetFile(s);
        return f != nullptr ? f : "<none>";
    }

    // A file of the writer's holding the 8-byte records first, first + 1 ... (n of them) in
    // one stream; its name.
    static std::string store(tXCPStore *s, uint64_t first, int n)
    {
        EXPECT_EQ(xcpstore_Setup(s), 0);
        EXPECT_EQ(xcpstore_Open(s, 8, 0, "DemoECU", nullptr), 0);
        sync(s);
        EXPECT_EQ(xcpstore_Run(s), 0);
        for (uint64_t k = first; k < first + n; k++) EXPECT_EQ(xcpstore_Write(s, 0, &k, 8), 8);
        EXPECT_EQ(xcpstore_End(s, 0.0), 0);
        sync(s);
        return name(s);
    }
    // The records of the file's one stream.
    static std::vector<uint64_t> records(const std::string &file)
    {
        const mdfread::File f = mdfread::Read(file);
        EXPECT_TRUE(f.Problems.empty())
            << file << ": " << (f.Problems.empty() ? "" : f.Problems.front());
        std::vector<uint64_t> v;
        if (f.Groups.size() != 1) return v;
        const std::vector<uint8_t> &d = f.Groups[0].Data;
        v.resize(d.size() / 8);
        memcpy(v.data(), d.data(), v.size() * 8);
        return v;
    }
    static std::vector<uint64_t> range(uint64_t first, int n)
    {
        std::vector<uint64_t> v;
        for (uint64_t k = first; k < first + n; k++) v.push_back(k);
        return v;
    }
};

INSTANTIATE_TEST_SUITE_P(Threads, XcpStore, ::testing::Values(0, 1),
                         [](const auto &i) { return i.param ? "ControlThread" : "Inline"; });

// At most 10 writers and 10 streams per writer; a closed stream's slot is the next one opened.
TEST_P(XcpStore, WritersAndStreamsAreLimitedAndSlotsReused)
{
    std::vector<tXCPStore *> all;
    for (int i = 0; i < XCPStore_nMax; i++) {
        all.push_back(xcpstore_Create2(0, "%o/w%e", nullptr, 1024, std::to_string(i).c_str()));
        ASSERT_NE(all.back(), nullptr) << i;
    }
    EXPECT_EQ(xcpstore_Create2(0, nullptr, nullptr, 0, "eleventh"), nullptr);
    tXCPStore *s = all[0];
    ASSERT_EQ(xcpstore_Setup(s), 0);
    for (int i = 0; i < XCPStore_nChannels; i++) EXPECT_EQ(xcpstore_Open(s, 8, 0, "DemoECU", nullptr), i);
    EXPECT_EQ(xcpstore_Open(s, 8, 0, "DemoECU", nullptr), -1);
    sync(s);
    EXPECT_EQ(xcpstore_Close(s, 3, 0.0), 0);
    sync(s);
    EXPECT_EQ(xcpstore_Open(s, 8, 0, "DemoECU", nullptr), 3);
    EXPECT_EQ(xcpstore_Open(s, 8, 0, "DemoECU", nullptr), -1);
    // a deleted writer frees its place for a new one
    ASSERT_EQ(xcpstore_Delete(all[9]), 0);
    sync(all[0]);
    EXPECT_NE(xcpstore_Create2(0, nullptr, nullptr, 1024, "again"), nullptr);
}

// An open that another thread reserves while an end waits in the ring keeps its slot: released
// by the end, the slot went to the next open as well, both streams wrote into one buffer sized
// for the second, and the first one's records were refused and its group stayed empty (the
// DAQ control thread's set-up of a new file after the GUI's end of the last one).
TEST_P(XcpStore, AnEndLeavesTheSlotOfAnOpenBehindItReserved)
{
    tXCPStore *s = xcpstore_Create2(0, "%o/m%s", nullptr, 1024, "E");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(xcpstore_Setup(s), 0);
    ASSERT_EQ(xcpstore_Open(s, 8, 0, "DemoECU", nullptr), 0);
    sync(s);
    // with the control thread: held at the first renewal (the close done), then at the second
    // (the end done)
    const bool held = GetParam() == 1;
    NameCalls = 0;
    NameAllowed = held ? 0 : INT_MAX;
    xcpstore_ExpandPath = heldExpand;
    auto reached = [](int n) {
        for (int i = 0; i < 10000 && NameCalls.load() < n; i++) usleep(1000);
        return NameCalls.load() >= n;
    };
    ASSERT_EQ(xcpstore_Close(s, 0, 0.0), 0);
    ASSERT_EQ(xcpstore_Renew(s, "::keep::", nullptr), 0);
    ASSERT_EQ(xcpstore_End(s, 0.0), 0);
    ASSERT_EQ(xcpstore_Renew(s, "::keep::", nullptr), 0);
    if (held) {
        ASSERT_TRUE(reached(1));
    }
    ASSERT_EQ(xcpstore_Setup(s), 0);
    const int a = xcpstore_Open(s, 8, 0, "DemoECU", nullptr);
    EXPECT_EQ(a, 0) << "the closed stream's slot";
    if (held) {
        NameAllowed = 1;
        ASSERT_TRUE(reached(2));
    }
    const int b = xcpstore_Open(s, 16, 0, "DemoECU", nullptr);
    NameAllowed = INT_MAX;
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_NE(a, b) << "one slot for two streams";
    sync(s);
    ASSERT_EQ(xcpstore_Run(s), 0);
    const uint64_t r8 = 0x0807060504030201u;
    const uint8_t r16[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(xcpstore_Write(s, a, &r8, 8), 8) << k;
        EXPECT_EQ(xcpstore_Write(s, b, r16, 16), 16) << k;
    }
    ASSERT_EQ(xcpstore_End(s, 0.0), 0);
    sync(s);
    const mdfread::File f = mdfread::Read(name(s));
    ASSERT_TRUE(f.Problems.empty()) << f.Problems.front();
    EXPECT_TRUE(f.Finalized());
    ASSERT_EQ(f.Groups.size(), 2u);
    for (int g = 0; g < 2; g++) {
        const size_t size = g == 0 ? 8 : 16;
        EXPECT_EQ(f.Groups[g].CycleCount, 3u) << g;
        ASSERT_EQ(f.Groups[g].Data.size(), 3 * size) << g;
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(memcmp(f.Groups[g].Data.data() + k * size, g == 0 ? (const void *)&r8 : r16, size), 0)
                << g << " " << k;
    }
}

// File names from the template, the project, the module, the creation time and the counter.
TEST_P(XcpStore, FileNamesFromTemplateProjectAndCounter)
{
    EcuA2L pm("P", "M");
    EcuA2L noName(nullptr, "M");
    tA2L twoModules = pm.Project;
    tA2L_Module mods[2] = {pm.Module, pm.Module};
    twoModules.Module = mods;
    twoModules.nModule = 2;
    struct Case {
        const char *Templ;
        const tA2L *A2l;
        const char *Ecu;
        std::string Want;
    };
    const std::vector<Case> cases = {
        {nullptr, &pm.Project, "DemoECU", Dir + "/run/P_M_20240506_070809.mf4"},
        {nullptr, nullptr, "DemoECU", Dir + "/run/ASAP2_DAQ_Data_20240506_070809.mf4"},
        {nullptr, &noName.Project, "DemoECU", Dir + "/run/ASAP2_M_20240506_070809.mf4"},
        {nullptr, &twoModules, "DemoECU", Dir + "/run/P_DAQ_Data_20240506_070809.mf4"},
        {"%o/%e_%d.MF4", nullptr, "DemoECU", Dir + "/DemoECU_20240506.MF4"},
        // names from parameter and A2L files cannot step out of the directory
        {"%o/%e", nullptr, "../up/ECU", Dir + "/.._up_ECU.mf4"},
    };
    for (const Case &c : cases) {
        tXCPStore *s = xcpstore_Create2(0, c.Templ, c.A2l, 1024, c.Ecu);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(name(s), c.Want) << (c.Templ ? c.Templ : "(default)");
        ASSERT_EQ(xcpstore_Delete(s), 0);
        sync(s);
    }
    EXPECT_EQ(warnings(), DSLines{});
}

// Renewing keeps the name with a counter: "_2", "_3" before the extension, or in place of %s.
TEST_P(XcpStore, RenewalCountsFiles)
{
    struct Case {
        const char *Templ;
        std::vector<std::string> Want;
    };
    const std::vector<Case> cases = {
        {"%o/%e", {"/DemoECU.mf4", "/DemoECU_2.mf4", "/DemoECU_3.mf4"}},
        {"%o/%e_%s", {"/DemoECU_001.mf4", "/DemoECU_002.mf4", "/DemoECU_003.mf4"}},
    };
    for (const Case &c : cases) {
        tXCPStore *s = xcpstore_Create2(0, c.Templ, nullptr, 1024, "DemoECU");
        ASSERT_NE(s, nullptr);
        for (size_t k = 0; k < c.Want.size(); k++) {
            if (k > 0) {
                ASSERT_EQ(xcpstore_Renew(s, "::keep::", nullptr), 0);
            }
            ASSERT_EQ(xcpstore_Setup(s), 0);
            ASSERT_EQ(xcpstore_End(s, 0.0), 0);
            sync(s);
            EXPECT_EQ(name(s), Dir + c.Want[k]);
            EXPECT_TRUE(exists(Dir + c.Want[k])) << c.Want[k];
        }
        // a renewal with a new name, at a new creation time, that names the file as the first
        // one (the templates have no time) goes on counting as its file is made: it must not
        // write over a file the writer made
        FixedNow += 3600;
        ASSERT_EQ(xcpstore_Renew(s, nullptr, nullptr), 0);
        ASSERT_EQ(xcpstore_Setup(s), 0);
        ASSERT_EQ(xcpstore_End(s, 0.0), 0);
        sync(s);
        const std::string next = std::string(c.Templ).find("%s") != std::string::npos
                                     ? "/DemoECU_00" + std::to_string(c.Want.size() + 1) + ".mf4"
                                     : "/DemoECU_" + std::to_string(c.Want.size() + 1) + ".mf4";
        EXPECT_EQ(name(s), Dir + next);
        EXPECT_TRUE(exists(Dir + next)) << next;
        FixedNow -= 3600;
        ASSERT_EQ(xcpstore_Delete(s), 0);
        sync(s);
    }
}

// A renewal names its file from its own creation time: within the second of the last name it
// goes on counting instead of writing over that file, a second later it starts at 1 again.
TEST_P(XcpStore, RenewalWithinTheSecondKeepsTheEarlierFile)
{
    tXCPStore *s = xcpstore_Create2(0, "%o/%e_%c", nullptr, 1024, "DemoECU");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(store(s, 100, 3), Dir + "/DemoECU_070809.mf4");
    ASSERT_EQ(xcpstore_Renew(s, nullptr, nullptr), 0);
    EXPECT_EQ(store(s, 200, 2), Dir + "/DemoECU_070809_2.mf4");
    FixedNow += 1;
    ASSERT_EQ(xcpstore_Renew(s, nullptr, nullptr), 0);
    EXPECT_EQ(store(s, 300, 4), Dir + "/DemoECU_070810.mf4");
    FixedNow -= 1;
    ASSERT_EQ(xcpstore_Delete(s), 0);
    sync(s);
    EXPECT_EQ(records(Dir + "/DemoECU_070809.mf4"), range(100, 3));
    EXPECT_EQ(records(Dir + "/DemoECU_070809_2.mf4"), range(200, 2));
    EXPECT_EQ(records(Dir + "/DemoECU_070810.mf4"), range(300, 4));
}

// Writers of two programs (or of two runs of one) that name their files alike within a second:
// each takes the first free name as its file is made, as the result files do, counting on in
// %s where the template has it, so that neither writes over the other's measurement; a file of
// another program under the name is left as it is. The log says where each measurement goes.
TEST_P(XcpStore, WritersOfOneSecondEachTakeTheFirstFreeName)
{
    struct Case {
        const char *Templ;
        std::string Other;             // another program's file there before
        std::vector<std::string> Want; // the names the writers take, one after the other
    };
    const std::vector<Case> cases = {
        {"%o/%e_%c", "/DemoECU_070809_2.mf4", {"/DemoECU_070809.mf4", "/DemoECU_070809_3.mf4"}},
        {"%o/%e_%s", "/DemoECU_001.mf4", {"/DemoECU_002.mf4", "/DemoECU_003.mf4"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Templ);
        {
            std::ofstream o(Dir + c.Other);
            o << "another program's measurement";
        }
        std::vector<tXCPStore *> w;
        for (size_t k = 0; k < c.Want.size(); k++) {
            w.push_back(xcpstore_Create2(0, c.Templ, nullptr, 1024, "DemoECU"));
            ASSERT_NE(w.back(), nullptr);
        }
        for (size_t k = 0; k < w.size(); k++) {
            EXPECT_EQ(store(w[k], 10 * (k + 1), (int)k + 2), Dir + c.Want[k]);
            EXPECT_TRUE(LogCatch::logged("XCP ECU DemoECU: DAQ samples stored in '" + Dir +
                                         c.Want[k] + "'"))
                << c.Want[k];
        }
        for (size_t k = 0; k < w.size(); k++) {
            EXPECT_EQ(records(Dir + c.Want[k]), range(10 * (k + 1), (int)k + 2)) << c.Want[k];
            ASSERT_EQ(xcpstore_Delete(w[k]), 0);
            sync(w[k]);
        }
        std::ifstream in(Dir + c.Other);
        EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) ==
                    "another program's measurement")
            << c.Other << " written over";
        std::filesystem::remove_all(Dir);
        std::filesystem::create_directories(Dir);
    }
    EXPECT_EQ(warnings(), DSLines{});
}

// What a write takes: nothing unless running and the stream index is valid; the whole length
// while the stream is not open; whole vectors only when buffered for the control thread.
TEST_P(XcpStore, WritesTakeWhatTheStateAllows)
{
    tXCPStore *s = xcpstore_Create2(0, "%o/w", nullptr, 1024, "E");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(xcpstore_Setup(s), 0);
    const uint8_t data[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    EXPECT_EQ(xcpstore_Write(s, 0, data, 8), 0) << "created";
    ASSERT_EQ(xcpstore_Open(s, 8, 0, "E", nullptr), 0);
    sync(s);
    ASSERT_EQ(xcpstore_Run(s), 0);
    ASSERT_EQ(xcpstore_Pause(s), 0);
    EXPECT_EQ(xcpstore_Write(s, 0, data, 8), 0) << "paused";
    ASSERT_EQ(xcpstore_Run(s), 0);
    EXPECT_EQ(xcpstore_GetStatus(s), XCPStore_Running);
    struct Case {
        int Ch, Len, Want;
    };
    const bool buffered = GetParam() != 0;
    const std::vector<Case> cases = {
        {10, 8, 0},                  // no such stream
        {-1, 8, 0},                  //
        {5, 8, 8},                   // not open yet: taken, not stored
        {0, 8, 8},                   // one record
        {0, 20, buffered ? 16 : 0},  // two whole vectors of 8 buffered; inline not a record
    };
    for (const Case &c : cases) EXPECT_EQ(xcpstore_Write(s, c.Ch, data, c.Len), c.Want) << c.Ch << " " << c.Len;
    ASSERT_EQ(xcpstore_End(s, 0.0), 0);
    sync(s);
    mdfread::File f = mdfread::Read(Dir + "/w.mf4");
    ASSERT_TRUE(f.Problems.empty());
    ASSERT_EQ(f.Groups.size(), 1u);
    const std::vector<uint8_t> want = buffered ? std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8,
                                                                      9, 10, 11, 12, 13, 14, 15, 16}
                                               : std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(f.Groups[0].Data, want);
}

// Three streams of A2L channels into an MDF file of the writer's own, the caller's records and
// texts scribbled over and freed as soon as each call returns: the file holds one channel group
// per stream with the names, conversion, source and every record written.
TEST_P(XcpStore, ThreeStreamsIntoAnMdfFileOfItsOwn)
{
    EcuA2L a2l("Demo", "DemoECU");
    tXCPStore *s = xcpstore_Create2(0, nullptr, &a2l.Project, 0, "DemoECU");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(xcpstore_Setup(s), 0);
    const int rec = 11, nRec = 500;
    for (int i = 0; i < 3; i++) {
        char *src = strdup("DemoECU");
        char *path = strdup("/a2l/Demo.a2l");
        ASSERT_EQ(xcpstore_Open(s, rec, i == 2 ? 3 : i, src, path), i);
        memset(src, 'X', strlen(src));
        free(src);
        free(path);
        tA2L_Measurement *t = heapCopy(a2l.Meas[0], "ecu_time");
        tA2L_Measurement *v = heapCopy(a2l.Meas[1], "speed");
        tA2L_CompuMethod *half = heapCopy(a2l.Conv[0], "half");
        tA2L_Characteristic *g = heapCopy(a2l.Chars[0], "gain");
        ASSERT_EQ(xcpstore_ConfigMS(s, i, t, nullptr, 0x1000, MdfCN_Master, MdfSync_Time, 0), 0);
        ASSERT_EQ(xcpstore_ConfigMS(s, i, v, half, 0x1000, MdfCN_Fixed, MdfSync_None, 0), 0);
        ASSERT_EQ(xcpstore_ConfigCHAR(s, i, g, nullptr, 0x1000, MdfCN_Fixed, MdfSync_None, 0), 0);
        scribbleAndFree(t);
        scribbleAndFree(v);
        scribbleAndFree(half);
        scribbleAndFree(g);
    }
    sync(s);
    ASSERT_EQ(xcpstore_Run(s), 0);
    for (int k = 0; k < nRec; k++)
        for (int i = 0; i < 3; i++) {
            uint8_t r[rec] = {};
            const double t = k * 0.01;
            const uint16_t speed = (uint16_t)(k * (i + 1));
            memcpy(r, &t, 8);
            memcpy(r + 8, &speed, 2);
            r[10] = (uint8_t)(int8_t)(i - k % 7);
            ASSERT_EQ(xcpstore_Write(s, i, r, rec), rec);
        }
    ASSERT_EQ(xcpstore_End(s, 0.0), 0);
    sync(s);
    const std::string file = Dir + "/run/Demo_DemoECU_20240506_070809.mf4";
    ASSERT_EQ(name(s), file);
    mdfread::File f = mdfread::Read(file);
    ASSERT_TRUE(f.Problems.empty()) << f.Problems.front();
    EXPECT_TRUE(f.Finalized());
    ASSERT_EQ(f.Groups.size(), 3u);
    for (int i = 0; i < 3; i++) {
        const mdfread::Group &g = f.Groups[i];
        ASSERT_EQ(g.CycleCount, (uint64_t)nRec) << i;
        EXPECT_EQ(g.Src.Name, "DemoECU");
        EXPECT_EQ(g.Src.Path, "/a2l/Demo.a2l");
        const mdfread::Channel *t = g.Find("ecu_time"), *v = g.Find("speed"), *k = g.Find("gain");
        ASSERT_TRUE(t && v && k) << i;
        EXPECT_EQ(t->Type, 2);
        EXPECT_EQ(t->SyncType, 1);
        EXPECT_EQ(v->ByteOffset, 8u);
        EXPECT_EQ(v->Conv.Name, "half");
        ASSERT_EQ(v->Conv.Val.size(), 2u);
        EXPECT_EQ(v->Conv.Val[1], 0.5); // physical = 0 + 0.5 raw
        for (int r = 0; r < nRec; r++) {
            ASSERT_EQ(g.Real(*t, r), r * 0.01);
            ASSERT_EQ(g.Int(*v, r), (r * (i + 1)) & 0xFFFF);
            ASSERT_EQ(g.Int(*k, r), (int8_t)(i - r % 7));
        }
    }
}

// Into the result file: the stream is a measurement channel of the data storage, its records
// land beside the tool channel when the save runs.
TEST_P(XcpStore, StreamIntoTheResultFile)
{
    EcuA2L a2l("Demo", "DemoECU");
    double *time = declareDouble("Time", "s");
    tDStoreFile *df = newFile("mdf4.1", 1024);
    DStoreSetPath(df, path("result.mf4").c_str());
    ASSERT_EQ(select(df, 100, {"Time"}), 0);
    SimCore.DStore = df;
    tXCPStore *s = xcpstore_Create2(1, nullptr, &a2l.Project, 0, "DemoECU");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(xcpstore_Setup(s), 0);
    ASSERT_EQ(xcpstore_Open(s, 10, 0, "DemoECU", nullptr), 0);
    ASSERT_EQ(xcpstore_ConfigMS(s, 0, &a2l.Meas[0], nullptr, 0x1000, MdfCN_Master, MdfSync_Time, 0), 0);
    ASSERT_EQ(xcpstore_ConfigMS(s, 0, &a2l.Meas[1], &a2l.Conv[0], 0x1000, 0, 0, 0), 0);
    sync(s);
    ASSERT_EQ(xcpstore_Run(s), 0);
    sync(s);
    const int n = 200;
    for (int k = 0; k < n; k++) {
        uint8_t r[10] = {};
        const double t = k * 0.001;
        const uint16_t v = (uint16_t)(7 * k);
        memcpy(r, &t, 8);
        memcpy(r + 8, &v, 2);
        ASSERT_EQ(xcpstore_Write(s, 0, r, 10), 10);
    }
    ASSERT_EQ(DStoreSaveBegin(df, -1, -1), 0);
    for (int i = 0; i < 10; i++) {
        *time = i * 0.01;
        DStorePutVec(df);
    }
    ASSERT_EQ(xcpstore_Close(s, 0, 0.0), 0);
    sync(s);
    DStoreSaveEnd(df, 0);
    ASSERT_TRUE(waitIdle(df));
    mdfread::File f = mdfread::Read(path("result.mf4"));
    ASSERT_TRUE(f.Problems.empty()) << f.Problems.front();
    ASSERT_EQ(f.Groups.size(), 2u);
    const mdfread::Group &g = f.Groups[1];
    ASSERT_EQ(g.CycleCount, (uint64_t)n);
    EXPECT_EQ(g.Src.Name, "DemoECU");
    const mdfread::Channel *v = g.Find("speed");
    ASSERT_NE(v, nullptr);
    for (int k = 0; k < n; k++) ASSERT_EQ(g.Int(*v, k), 7 * k);
}

// The channels of an MDF 4.1 file as its blocks lay them out, read block by block apart from the
// writer and from the tests' reader: ##HD at 64 links the first ##DG, each ##DG (link 0 the next,
// 1 its first ##CG) its groups, each ##CG (0 the next, 1 its first ##CN) its channels; a ##CN links
// its next (0), its name (2, a ##TX), its conversion (4, cn_cc_conversion) and its unit (6, ##TX
// or ##MD); a ##CC links its unit (1) and holds cc_type, cc_val_count and the values.
struct MdfBlocks {
    struct Conv {
        uint64_t At = 0; // the block's position, 0: the channel has none
        int Type = -1;
        std::vector<double> Val;
        std::string Unit;
    };
    struct Chan {
        std::string Name, Unit; // Unit: the channel's own (cn_md_unit)
        Conv Cc;
    };
    std::vector<uint8_t> B;
    std::vector<Chan> Chans;
    std::string Problem;

    uint64_t u64(uint64_t at) const
    {
        uint64_t v = 0;
        if (at + 8 <= B.size()) memcpy(&v, &B[at], 8);
        return v;
    }
    // The block's id is checked; links of index i.
    bool isBlock(uint64_t at, const char *id) const { return at != 0 && at + 24 <= B.size() && memcmp(&B[at], id, 4) == 0; }
    uint64_t link(uint64_t at, uint64_t i) const { return i < u64(at + 16) ? u64(at + 24 + 8 * i) : 0; }
    uint64_t data(uint64_t at) const { return at + 24 + 8 * u64(at + 16); }
    std::string text(uint64_t at) const
    {
        if (at == 0) return "";
        if (!isBlock(at, "##TX") && !isBlock(at, "##MD")) return "<no TX or MD at " + std::to_string(at) + ">";
        std::string t;
        for (uint64_t k = data(at); k < at + u64(at + 8) && k < B.size() && B[k] != 0; k++) t += (char)B[k];
        return t;
    }
    explicit MdfBlocks(const std::string &file)
    {
        std::ifstream in(file, std::ios::binary);
        B.assign(std::istreambuf_iterator<char>(in), {});
        if (!isBlock(64, "##HD")) {
            Problem = "no ##HD at 64";
            return;
        }
        for (uint64_t dg = link(64, 0); dg != 0; dg = link(dg, 0)) {
            if (!isBlock(dg, "##DG")) {
                Problem = "no ##DG at " + std::to_string(dg);
                return;
            }
            for (uint64_t cg = link(dg, 1); cg != 0; cg = link(cg, 0)) {
                if (!isBlock(cg, "##CG")) {
                Problem = "no ##CG at " + std::to_string(cg);
                return;
            }
                for (uint64_t cn = link(cg, 1); cn != 0; cn = link(cn, 0)) {
                    if (!isBlock(cn, "##CN")) {
                Problem = "no ##CN at " + std::to_string(cn);
                return;
            }
                    Chan c;
                    c.Name = text(link(cn, 2));
                    c.Unit = text(link(cn, 6));
                    const uint64_t cc = link(cn, 4);
                    if (cc != 0) {
                        if (!isBlock(cc, "##CC")) {
                Problem = "no ##CC at " + std::to_string(cc);
                return;
            }
                        c.Cc.At = cc;
                        c.Cc.Unit = text(link(cc, 1));
                        const uint64_t d = data(cc);
                        c.Cc.Type = B[d];
                        uint16_t n = 0;
                        memcpy(&n, &B[d + 6], 2);
                        for (uint16_t k = 0; k < n; k++) {
                            double v;
                            memcpy(&v, &B[d + 24 + 8 * k], 8);
                            c.Cc.Val.push_back(v);
                        }
                    }
                    Chans.push_back(c);
                }
            }
        }
    }
    const Chan *find(const std::string &name) const
    {
        for (const Chan &c : Chans)
            if (c.Name == name) return &c;
        return nullptr;
    }
};

// Every channel links its own conversion, in a file of the ECU's own and in the result file: the
// master time channel's (seconds), a value's (a speed, 0.5 m/s per count), a counter's (counts,
// 2 per count), and a channel without one links none. A conversion block two channels share is
// one of equal content. (Freed right after they were handed in, the copies of the conversions
// left their addresses to the next ones, and the file's look-up of the blocks written took the
// time channel's for every channel after it: seconds on every channel.)
TEST_P(XcpStore, EachChannelLinksItsOwnConversion)
{
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode == 0 ? "a file of its own" : "the result file");
        EcuA2L a2l("Demo", "DemoECU");
        tDStoreFile *df = nullptr;
        if (mode == 1) {
            declareDouble("Time", "s");
            df = newFile("mdf4.1", 1024);
            DStoreSetPath(df, path("result.mf4").c_str());
            ASSERT_EQ(select(df, 100, {"Time"}), 0);
            SimCore.DStore = df;
        }
        tXCPStore *s = xcpstore_Create2(mode, nullptr, &a2l.Project, 0, "DemoECU");
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(xcpstore_Setup(s), 0);
        ASSERT_EQ(xcpstore_Open(s, 14, 0, "DemoECU", nullptr), 0);
        tA2L_Measurement t = a2l.Meas[0], v = a2l.Meas[1], n = a2l.Meas[1], raw = a2l.Meas[1];
        t.Name = (char *)"DAQ.0.Time";
        v.Name = (char *)"speed";
        n.Name = (char *)"count";
        n.EcuAddress = 0x100A;
        raw.Name = (char *)"raw";
        raw.EcuAddress = 0x100C;
        tA2L_CompuMethod seconds{}, speed{}, twice{};
        seconds.Name = (char *)"time_conv", seconds.Unit = (char *)"s", seconds.ConvType = A2LCompu_Linear;
        seconds.Coeffs[0] = 1;
        speed.Name = (char *)"Speed", speed.Unit = (char *)"m/s", speed.ConvType = A2LCompu_Linear;
        speed.Coeffs[0] = 0.5;
        twice.Name = (char *)"Twice", twice.Unit = (char *)"-", twice.ConvType = A2LCompu_Linear;
        twice.Coeffs[0] = 2, twice.Coeffs[1] = 1;
        ASSERT_EQ(xcpstore_ConfigMS(s, 0, &t, &seconds, 0x1000, MdfCN_Master, MdfSync_Time, 0), 0);
        ASSERT_EQ(xcpstore_ConfigMS(s, 0, &v, &speed, 0x1000, MdfCN_Fixed, MdfSync_None, 0), 0);
        ASSERT_EQ(xcpstore_ConfigMS(s, 0, &n, &twice, 0x1000, MdfCN_Fixed, MdfSync_None, 0), 0);
        ASSERT_EQ(xcpstore_ConfigMS(s, 0, &raw, nullptr, 0x1000, MdfCN_Fixed, MdfSync_None, 0), 0);
        sync(s);
        ASSERT_EQ(xcpstore_Run(s), 0);
        sync(s);
        for (int k = 0; k < 20; k++) {
            uint8_t r[14] = {};
            const double time = k * 0.01;
            memcpy(r, &time, 8);
            ASSERT_EQ(xcpstore_Write(s, 0, r, 14), 14);
        }
        std::string file;
        if (mode == 1) {
            ASSERT_EQ(DStoreSaveBegin(df, -1, -1), 0);
            DStorePutVec(df);
            ASSERT_EQ(xcpstore_Close(s, 0, 0.0), 0);
            sync(s);
            DStoreSaveEnd(df, 0);
            ASSERT_TRUE(waitIdle(df));
            file = path("result.mf4");
        } else {
            ASSERT_EQ(xcpstore_End(s, 0.0), 0);
            sync(s);
            file = name(s);
        }
        const MdfBlocks f(file);
        ASSERT_EQ(f.Problem, "") << file;
        struct Want {
            const char *Name;
            int Type;
            std::vector<double> Val; // offset, factor
            const char *Unit;
        } wants[] = {{"DAQ.0.Time", 1, {0, 1}, "s"}, {"speed", 1, {0, 0.5}, "m/s"}, {"count", 1, {1, 2}, "-"}};
        for (const Want &w : wants) {
            const MdfBlocks::Chan *c = f.find(w.Name);
            ASSERT_NE(c, nullptr) << w.Name;
            ASSERT_NE(c->Cc.At, 0u) << w.Name;
            EXPECT_EQ(c->Cc.Type, w.Type) << w.Name;
            EXPECT_EQ(c->Cc.Val, w.Val) << w.Name;
            EXPECT_EQ(c->Unit.empty() ? c->Cc.Unit : c->Unit, w.Unit) << w.Name;
        }
        const MdfBlocks::Chan *r = f.find("raw");
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->Cc.At, 0u) << "no conversion";
        for (const MdfBlocks::Chan &a : f.Chans)
            for (const MdfBlocks::Chan &b : f.Chans)
                if (&a != &b && a.Cc.At != 0 && a.Cc.At == b.Cc.At) {
                    EXPECT_EQ(a.Cc.Val, b.Cc.Val) << a.Name << " and " << b.Name << " share a conversion";
                    EXPECT_EQ(a.Cc.Unit, b.Cc.Unit) << a.Name << " and " << b.Name << " share a conversion";
                }
        if (mode == 1) SimCore.DStore = nullptr;
    }
}

// A file that cannot be created is an error naming it; the writer stays usable for a renewal.
TEST_P(XcpStore, SetupFailureNamesTheFile)
{
    { std::ofstream(Dir + "/plain") << "x"; }
    tXCPStore *s = xcpstore_Create2(0, "%o/plain/sub/m", nullptr, 1024, "E");
    ASSERT_NE(s, nullptr);
    if (GetParam() == 0) {
        EXPECT_EQ(xcpstore_Setup(s), -1);
    } else {
        EXPECT_EQ(xcpstore_Setup(s), 0) << "posted";
        sync(s);
    }
    const DSLines e = errors();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_NE(e[0].find("Failed to create " + Dir + "/plain/sub/m.mf4: "), std::string::npos) << e[0];
}

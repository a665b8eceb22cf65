// Shared fixture of the result-storage tests: a fresh dictionary and storage (inline, or with
// the writer thread when a test asks for it), the log caught through its output hook from any
// thread (a test takes the errors and warnings it expects; any error left over fails it), a
// temporary directory, and independent readers of erg, info and ASCII files.
#pragma once

#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "core/rt/Txt.h"
#include "core/rt/VKThread.h"
#include "core/store/DStore.h"
#include "core/store/DStore_Internal.h"
#include "infofile/Info.h"
#include "tests/common/LogCatch_TestUtil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using DSLines = std::vector<std::string>;

// 1 in a build under the address or thread sanitizer.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define VTX_DSTORE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define VTX_DSTORE_SANITIZED 1
#endif
#endif
#ifndef VTX_DSTORE_SANITIZED
#define VTX_DSTORE_SANITIZED 0
#endif

class DStoreFixture : public ::testing::Test {
  protected:
    static constexpr int64_t FixedTime = 1700000000; // 2023-11-14 22:13:20 UTC
    static int64_t fixedTime() { return FixedTime; }

    std::string Dir;
    std::vector<tDStoreFile *> Files;
    std::deque<double> Doubles; // stable addresses for declared variables

    // 1: the writer thread does the file work (kind 2 enabled before DStoreInit).
    virtual int multiThreaded() const { return 0; }

    void SetUp() override
    {
        LogCatch::start();
        char tmpl[] = "/tmp/vtx-dstore-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        Dir = tmpl;
        DDictInit();
        VKTh_Init();
        VKTh_AttribSet(VKTh_DStore, VKTh_Attr_MultiThread, multiThreaded());
        DStoreInit();
        DStore_SetFct_GetTime1970(fixedTime);
        DStoreSetDeltaT(0.001);
        DStoreSetToolID("vtx-test");
        DStoreSetToolVersion("1.0");
    }

    void TearDown() override
    {
        for (tDStoreFile *f : Files) DStoreSaveEnd(f, 1);
        for (tDStoreFile *f : Files) EXPECT_TRUE(waitIdle(f)) << "save did not end";
        EXPECT_TRUE(waitWriterGone());
        for (tDStoreFile *f : Files) DStoreDelete(f);
        DStoreUninit();        // every setting back at its start value
        InfoClearUnresolved(); // the erg's padding column "$none$" reads as a named value
        DDictUninit();
        VKTh_Cleanup();
        LogOutputHook = nullptr;
        EXPECT_EQ(errors(), DSLines{}) << "unexpected errors";
        std::filesystem::remove_all(Dir);
    }

    // Before a fork whose child goes on storing. Under a sanitizer the results buffer's
    // page-mapping helper is let end first: the sanitizers' runtimes do not survive a fork made
    // while another thread ends (its allocator locks stay held in the child, which hangs at its
    // first allocation). Plain builds fork beside the helper, as glibc allows.
    static void readyToFork(tDStoreFile *f)
    {
        if (VTX_DSTORE_SANITIZED) DStoreFinishMapping(f);
    }

    // ---- log ----

    // Texts of one kind ("<class>: <text>") since the last call, forgotten afterwards.
    static DSLines take(int kind) { return LogCatch::take(kind, true); }
    static DSLines errors() { return take(LogKind_Err); }
    static DSLines warnings() { return take(LogKind_Warn); }

    // ---- storage ----

    // A new object of that format with a results buffer of kB (0: the default 32 MiB).
    tDStoreFile *newFile(const char *format, int kB = 0)
    {
        tDStoreFile *f = DStoreCreate();
        if (f != nullptr) {
            Files.push_back(f);
            DStoreSetFormat(f, format);
            if (kB > 0) DStoreSetBufSize(f, kB);
        }
        return f;
    }

    double *declareDouble(const std::string &name, const char *unit = "")
    {
        Doubles.push_back(0.0);
        DDefDouble(nullptr, name.c_str(), unit, &Doubles.back(), DDictPlace_None);
        return &Doubles.back();
    }

    // Selects the patterns, adds a channel of that rate and completes the selection; the
    // selection's result.
    static int select(tDStoreFile *f, double rate, const std::vector<std::string> &patterns,
                      int flags = 0)
    {
        DDictSelectionReset();
        for (const std::string &p : patterns) DDictSelect(p.c_str());
        if (DStoreAddChannel(f, rate, flags) < 0) return -100;
        return DStoreSelectionComplete(f);
    }

    // Waits until the file's save ended (writer thread or inline); false after 60 s.
    static bool waitIdle(tDStoreFile *f)
    {
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (DStoreActive(f)) {
            if (std::chrono::steady_clock::now() > limit) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

    // Waits until no writer thread exists any more; false after 60 s.
    static bool waitWriterGone()
    {
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (dsLoad(DStoreMod.WriteThreadActive) || VKTh_isActive(VKTh_DStore)) {
            if (std::chrono::steady_clock::now() > limit) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

    std::string path(const std::string &name) const { return Dir + "/" + name; }
    static bool exists(const std::string &p) { return std::filesystem::exists(p); }

    static std::vector<uint8_t> readBytes(const std::string &p)
    {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    static std::string readText(const std::string &p)
    {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

// A parameter file (the result info file, an end-of-run info file) read back; freed with the
// object.
struct DSInfo {
    tInfo *Inf = InfoNew();
    int ReadResult = -1;
    explicit DSInfo(const std::string &path)
    {
        tInfoError *errs = nullptr;
        ReadResult = InfoRead(&errs, Inf, path.c_str());
    }
    DSInfo(const char *text, int len)
    {
        tInfoError *errs = nullptr;
        ReadResult = InfoReadMem(&errs, Inf, text, len);
    }
    ~DSInfo() { InfoDelete(Inf); }
    DSInfo(const DSInfo &) = delete;
    DSInfo &operator=(const DSInfo &) = delete;
    std::string str(const std::string &key) const
    {
        const char *v = nullptr;
        return InfoGetStr(&v, Inf, key.c_str()) == 0 && v ? v : "<missing>";
    }
    std::vector<std::string> txt(const std::string &key) const
    {
        std::vector<std::string> r;
        const char **t = nullptr;
        if (InfoGetTxt(&t, Inf, key.c_str()) == 0) {
            for (int i = 0; t[i] != nullptr; i++) r.push_back(t[i]);
            free(t);
        }
        return r;
    }
    bool has(const std::string &key) const { return InfoKeyKind(Inf, key.c_str()) != 0; }
};

// An erg file read back from its 16-byte header and its info file alone.
struct ErgColumn {
    std::string Name, Type;
    int Offset = 0, Size = 0;
};
struct ErgFile {
    bool Ok = false;
    std::string Problem;
    int RecSize = 0;
    int BigEndian = -1;
    std::vector<ErgColumn> Cols;
    std::vector<uint8_t> Bytes; // the records
    uint64_t nRecords = 0;

    static int typeSize(const std::string &t)
    {
        if (t == "Double" || t == "LongLong" || t == "ULongLong") return 8;
        if (t == "Float" || t == "Long" || t == "ULong" || t == "Int" || t == "UInt") return 4;
        if (t == "Short" || t == "UShort") return 2;
        if (t == "Char" || t == "UChar") return 1;
        if (t.size() > 6 && t.substr(t.size() - 6) == " Bytes") return atoi(t.c_str());
        return -1;
    }

    // headerOnly: header and info file read, records left on disk (RecordsAt is where they
    // begin).
    explicit ErgFile(const std::string &path, bool headerOnly = false)
    {
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> all;
        if (headerOnly) {
            all.resize(16);
            in.read((char *)all.data(), 16);
            all.resize((size_t)in.gcount());
        } else {
            all.assign(std::istreambuf_iterator<char>(in), {});
        }
        if (all.size() < 16) {
            Problem = "shorter than the header";
            return;
        }
        if (memcmp(all.data(), "VK-ERG", 6) != 0 || all[6] != 0 || all[7] != 0 || all[8] != 1) {
            Problem = "bad header";
            return;
        }
        BigEndian = all[9];
        RecSize = BigEndian ? all[10] << 8 | all[11] : all[11] << 8 | all[10];
        DSInfo info(path + ".info");
        if (info.ReadResult != 0 || info.str("File.Format") != "erg") {
            Problem = "bad info file";
            return;
        }
        int offset = 0;
        for (int n = 1; info.has("File.At." + std::to_string(n) + ".Name"); n++) {
            std::string at = "File.At." + std::to_string(n);
            ErgColumn c{info.str(at + ".Name"), info.str(at + ".Type"), offset, 0};
            c.Size = typeSize(c.Type);
            if (c.Size <= 0) {
                Problem = "bad type " + c.Type;
                return;
            }
            offset += c.Size;
            Cols.push_back(c);
        }
        if (offset != RecSize || RecSize == 0) {
            Problem = "columns do not fill the record";
            return;
        }
        if (headerOnly) {
            uint64_t size = std::filesystem::file_size(path);
            Ok = (size - 16) % RecSize == 0;
            if (!Ok) Problem = "partial record at the end";
            nRecords = (size - 16) / RecSize;
            return;
        }
        if ((all.size() - 16) % RecSize != 0) {
            Problem = "partial record at the end";
            return;
        }
        Bytes.assign(all.begin() + 16, all.end());
        nRecords = Bytes.size() / RecSize;
        Ok = true;
    }

    const ErgColumn *col(const std::string &name) const
    {
        for (const ErgColumn &c : Cols)
            if (c.Name == name) return &c;
        return nullptr;
    }
    // The bytes of a column in record i, as the host's value of type T.
    template <typename T>
    T get(const ErgColumn &c, uint64_t i) const
    {
        T v;
        memcpy(&v, Bytes.data() + i * RecSize + c.Offset, sizeof v);
        return v;
    }
};

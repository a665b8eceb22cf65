// Shared helpers of the map tests: owning pointers of maps and tables, a fixture that captures
// the log and fails on unexpected errors, parameter files from inline text, binary images
// through a temporary stream, and a counter of heap allocations for the per-cycle evaluations.
#pragma once

#include "core/num/LM.h"
#include "core/num/MData.h"
#include "core/num/Mi_Internal.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "infofile/Info.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mapstest {

using maps::MapFree; // the map library's own deleter of maps and tables
using Map = std::unique_ptr<tLinMap, MapFree>;
using Map2D = std::unique_ptr<tLinMap2D, MapFree>;
using Map3D = std::unique_ptr<tLinMap3D, MapFree>;
using Table = std::unique_ptr<tMData, MapFree>;

struct LogRec {
    int Class; // -1 for information lines
    int Kind;  // 0 information, 1 warning, 2 error
    std::string Text;
};

inline std::vector<LogRec> &logged()
{
    static std::vector<LogRec> v;
    return v;
}

inline int captureHook(int errClass, const char *text, int kind)
{
    logged().push_back({errClass, kind, text != nullptr ? text : ""});
    return 1;
}

// Every test starts with an empty log capture; a test that expects errors takes them with
// takeErrors(), anything left over fails the test.
class MapsTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        logged().clear();
        LogOutputHook = captureHook;
    }
    void TearDown() override
    {
        for (const LogRec &r : logged())
            if (r.Kind == 2) ADD_FAILURE() << "unexpected logged error: " << r.Text;
        LogOutputHook = nullptr;
        for (tInfo *inf : Handles) InfoDelete(inf);
        Handles.clear();
    }

    // The error texts logged so far (class, text), removed from the capture.
    std::vector<std::pair<int, std::string>> takeErrors()
    {
        std::vector<std::pair<int, std::string>> v;
        for (const LogRec &r : logged())
            if (r.Kind == 2) v.emplace_back(r.Class, r.Text);
        logged().clear();
        return v;
    }

    // A parameter handle read from inline text (deleted after the test).
    tInfo *parse(const std::string &body)
    {
        const std::string text = "#INFOFILE1.1 (UTF-8) - Do not remove this line!\n" + body;
        tInfo *inf = InfoNew();
        tInfoError *errs = nullptr;
        EXPECT_EQ(InfoReadMem(&errs, inf, text.c_str(), (int)text.size()), 0) << body;
        Handles.push_back(inf);
        return inf;
    }

    tInfo *empty()
    {
        tInfo *inf = InfoNew();
        Handles.push_back(inf);
        return inf;
    }

    std::vector<tInfo *> Handles;
};

// The bytes that write() puts into a binary stream.
inline std::vector<unsigned char> imageOf(const std::function<void(FILE *)> &write)
{
    FILE *f = tmpfile();
    write(f);
    std::vector<unsigned char> bytes(ftell(f));
    rewind(f);
    if (!bytes.empty() && fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
    fclose(f);
    return bytes;
}

// A binary stream holding the bytes, positioned at its start (caller closes).
inline FILE *streamOf(const std::vector<unsigned char> &bytes)
{
    FILE *f = tmpfile();
    if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
    rewind(f);
    return f;
}

// Reads one map or spline back from the bytes with read(); the stream is closed again.
template <class R>
auto readBack(const std::vector<unsigned char> &bytes, R read)
{
    FILE *f = streamOf(bytes);
    auto result = read(f);
    fclose(f);
    return result;
}

// Text lines of a text key, empty when missing.
inline std::vector<std::string> textOf(tInfo *inf, const char *key)
{
    const char **txt = iGetTxtOpt(inf, key);
    std::vector<std::string> v;
    for (int i = 0; txt != nullptr && txt[i] != nullptr; i++) v.emplace_back(txt[i]);
    free(txt);
    return v;
}

inline std::string strOf(tInfo *inf, const char *key)
{
    const char *s = iGetStrOpt(inf, key, nullptr);
    return s != nullptr ? s : "<missing>";
}

} // namespace mapstest

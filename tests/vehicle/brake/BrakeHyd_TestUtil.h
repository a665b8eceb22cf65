// Fixture of the hydraulic brake tests: the log caught in memory (errors taken by the test that
// expects them, any other error fails it), parameter handles from inline text freed afterwards.
#pragma once

#include "core/rt/Log.h"
#include "infofile/Info.h"
#include "tests/common/InfoTexts_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

// base with the keys that extra sets replaced by extra's lines ("key = value" lines, and text
// keys "key:" with their indented rows).
inline std::string hydParamsWith(const std::string &base, const std::string &extra)
{
    auto keyOf = [](const std::string &line) { return line.substr(0, line.find(" =")); };
    auto textKey = [](const std::string &line) {
        return !line.empty() && line[0] != '\t' && line.back() == ':' ? line : std::string();
    };
    std::vector<std::string> keys, texts;
    for (size_t a = 0, b; a < extra.size(); a = b + 1) {
        b = extra.find('\n', a);
        if (b == std::string::npos)
            b = extra.size();
        const std::string line = extra.substr(a, b - a);
        if (line.find(" = ") != std::string::npos)
            keys.push_back(keyOf(line));
        else if (!textKey(line).empty())
            texts.push_back(line);
    }
    std::string out;
    bool skipRows = false;
    for (size_t a = 0, b; a < base.size(); a = b + 1) {
        b = base.find('\n', a);
        if (b == std::string::npos)
            b = base.size();
        const std::string line = base.substr(a, b - a);
        if (skipRows && !line.empty() && line[0] == '\t')
            continue;
        skipRows = std::find(texts.begin(), texts.end(), line) != texts.end();
        if (skipRows)
            continue;
        if (line.find(" = ") == std::string::npos ||
            std::find(keys.begin(), keys.end(), keyOf(line)) == keys.end())
            out += line + "\n";
    }
    return out + extra;
}

class HydLogFixture : public ::testing::Test, protected InfoTexts {
  protected:
    void SetUp() override
    {
        ASSERT_GE(LogInitSingleThread(LOG_BUFFER_NAME), 0);
        LogCatch::startCounted();
    }
    void TearDown() override
    {
        deleteInfos();
        EXPECT_EQ(takeErrors(), std::vector<std::string>{}) << "unexpected errors";
        LogCatch::take(LogKind_Warn, false);
        LogEmpty();
        LogCleanup();
    }

    static std::vector<std::string> takeErrors() { return LogCatch::take(LogKind_Err, false); }
    static std::vector<std::string> takeWarnings() { return LogCatch::take(LogKind_Warn, false); }

};

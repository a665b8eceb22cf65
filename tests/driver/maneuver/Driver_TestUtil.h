// What the tests of the driver folder share: a fixture that catches every log line (information
// lines too) and counts errors as the log does, so that code judging its success by the error
// count sees its own, and helpers that look the caught lines up. Everything is given back in
// TearDown.
#pragma once

#include "core/rt/Log.h"
#include "core/rt/SimCore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class LogLinesFixture : public ::testing::Test {
  protected:
    // "I: text" for information, "W<class>: text" warnings, "E<class>: text" errors.
    static inline std::vector<std::string> Lines;

    void SetUp() override
    {
        Lines.clear();
        SavedErrors = Log_nError.load();
        SavedLogFlags[0] = simCore.LogFlags[SCLog_ManCtrl];
        SavedLogFlags[1] = simCore.LogFlags[SCLog_DrivMan];
        LogOutputHook = [](int errClass, const char *text, int kind) {
            const char *k = kind == LogKind_Err ? "E" : kind == LogKind_Warn ? "W" : "I";
            std::string t = text ? text : "";
            while (!t.empty() && t.back() == '\n') t.pop_back();
            if (kind == LogKind_Info && t.compare(0, 2, "\t\t") == 0) t.erase(0, 2);
            Lines.push_back(std::string(k) + (kind == LogKind_Info ? "" : std::to_string(errClass)) +
                            ": " + t);
            if (kind == LogKind_Err) Log_nError.fetch_add(1);
            return 1;
        };
    }

    void TearDown() override
    {
        LogOutputHook = nullptr;
        Log_nError.store(SavedErrors);
        simCore.LogFlags[SCLog_ManCtrl] = SavedLogFlags[0];
        simCore.LogFlags[SCLog_DrivMan] = SavedLogFlags[1];
    }

    // The number of caught lines that are exactly line.
    static int count(const std::string &line)
    {
        int n = 0;
        for (const std::string &l : Lines) n += l == line;
        return n;
    }
    // Whether a caught line begins with prefix.
    static bool has(const std::string &prefix)
    {
        for (const std::string &l : Lines)
            if (l.compare(0, prefix.size(), prefix) == 0) return true;
        return false;
    }
    // The caught errors and warnings, one per line, for messages of failed expectations.
    static std::string problems()
    {
        std::string s;
        for (const std::string &l : Lines)
            if (l[0] != 'I') s += l + "\n";
        return s;
    }
    static int nProblems()
    {
        int n = 0;
        for (const std::string &l : Lines) n += l[0] != 'I';
        return n;
    }

  private:
    int SavedErrors = 0;
    unsigned char SavedLogFlags[2] = {0, 0};
};

// Base of test fixtures that check what the program reports: while caught, the log's output
// hook keeps every error and warning as "<class>: <text>" in Reports (information lines are
// let through unkept); countErrors also counts the errors as the log does, so that code that
// compares the log's error count sees its own. Shared by the tests of several folders.
#pragma once

#include "core/rt/Log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class ReportsFixture : public ::testing::Test {
  protected:
    static inline std::vector<std::string> Reports; // errors and warnings, "<class>: <text>"

    static int hook(int errClass, const char *text, int kind)
    {
        if (kind != LogKind_Info) Reports.push_back(std::to_string(errClass) + ": " + text);
        return 1;
    }

    // Forgets what was caught and catches from here on; releaseReports gives the hook back.
    static void catchReports()
    {
        Reports.clear();
        LogOutputHook = hook;
    }
    // Catches as catchReports does (what an earlier test left is forgotten) and counts every
    // error in Log_nError; releaseReports puts the count back as it was.
    static void countErrors()
    {
        Reports.clear();
        SavedErrors = Log_nError.load();
        Counting = true;
        LogOutputHook = countingHook;
    }
    static int countingHook(int errClass, const char *text, int kind)
    {
        if (kind == LogKind_Err) Log_nError.fetch_add(1);
        return hook(errClass, text, kind);
    }

    static void releaseReports()
    {
        LogOutputHook = nullptr;
        if (Counting) Log_nError.store(SavedErrors);
        Counting = false;
    }

  private:
    static inline int SavedErrors = 0;
    static inline bool Counting = false;
};

// Shared helpers of the timing and job tests: a fixture that catches every log report through
// the log's output hook from any thread (workers of jobs report too), so that a test states the
// reports it expects and fails on any other; and the value a dictionary quantity reads now.
#pragma once

#include "core/dict/DataDict.h"
#include "core/rt/Log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

using Texts = std::vector<std::string>;

class JobsLogTest : public ::testing::Test {
  protected:
    struct tReport {
        int Class; // error class, -1 for information
        int Kind;  // LogKind_Info, LogKind_Warn, LogKind_Err
        std::string Text;
    };
    static inline std::mutex Lock;
    static inline std::vector<tReport> Reports;

    static int hook(int errClass, const char *text, int kind)
    {
        std::lock_guard<std::mutex> g(Lock);
        Reports.push_back({errClass, kind, text != nullptr ? text : ""});
        return 1; // consumed
    }

    void SetUp() override
    {
        std::lock_guard<std::mutex> g(Lock);
        Reports.clear();
        LogOutputHook = hook;
        DDictInit(); // the quantities of sections, monitors and jobs go into a fresh dictionary
    }

    void TearDown() override
    {
        DDictUninit();
        LogOutputHook = nullptr;
        EXPECT_EQ(take(LogKind_Err), Texts{}) << "unexpected errors";
        EXPECT_EQ(take(LogKind_Warn), Texts{}) << "unexpected warnings";
    }

    // Reports of one kind since the last call, as "<class>: <text>" (information lines without
    // their leading tabs and trailing newline); they are forgotten.
    static Texts take(int kind)
    {
        std::lock_guard<std::mutex> g(Lock);
        Texts out;
        std::vector<tReport> rest;
        for (const tReport &r : Reports) {
            if (r.Kind != kind) {
                rest.push_back(r);
                continue;
            }
            if (kind == LogKind_Info) {
                std::string t = r.Text;
                t.erase(0, t.find_first_not_of('\t'));
                if (!t.empty() && t.back() == '\n') t.pop_back();
                out.push_back(t);
            } else {
                out.push_back(std::to_string(r.Class) + ": " + r.Text);
            }
        }
        Reports = rest;
        return out;
    }
    static Texts errors() { return take(LogKind_Err); }
    static Texts warnings() { return take(LogKind_Warn); }
    static Texts infos() { return take(LogKind_Info); }
};

// The value the quantity reads now, through the dictionary's address; NAN when it is missing.
inline double quantityValue(const char *name)
{
    const tDDictEntry *e = DDictGetEntry(name);
    if (e == nullptr) return NAN;
    if (e->Type == DDict_UInt) return *static_cast<const unsigned *>(e->Var);
    return *static_cast<const double *>(e->Var);
}

// Shared helpers of the registry and binding tests: a fixture that catches every log report
// through the log's output hook (so a test states exactly which errors it expects and fails on
// any other), a temporary directory and small parameter files.
#pragma once

#include "core/rt/Log.h"
#include "infofile/Info.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using Lines = std::vector<std::string>;

// One report offered to the log: error class (-1 for information), text and kind.
struct tLogged {
    int Class;
    std::string Text;
    int Kind;
};

class LogCaptureTest : public ::testing::Test {
  protected:
    static inline std::vector<tLogged> Logged;

    static int hook(int errClass, const char *text, int kind)
    {
        Logged.push_back({errClass, text != nullptr ? text : "", kind});
        return 1; // consumed: nothing reaches the log's ring
    }

    void SetUp() override
    {
        Logged.clear();
        LogOutputHook = hook;
        char tmpl[] = "/tmp/vtx-model-XXXXXX";
        Dir = mkdtemp(tmpl);
    }

    void TearDown() override
    {
        LogOutputHook = nullptr;
        EXPECT_EQ(errors(), Lines{}) << "unexpected errors";
        std::filesystem::remove_all(Dir);
    }

    // The error texts reported since the last call (each "<class>: <text>"), then forgets them;
    // information lines are kept for infos().
    static Lines errors()
    {
        Lines v;
        std::vector<tLogged> rest;
        for (const tLogged &l : Logged) {
            if (l.Kind == LogKind_Err)
                v.push_back(std::to_string(l.Class) + ": " + l.Text);
            else
                rest.push_back(l);
        }
        Logged = rest;
        return v;
    }

    // Information lines since the last call without the line form's leading tabs and newline;
    // forgets them.
    static Lines infos()
    {
        Lines v;
        std::vector<tLogged> rest;
        for (const tLogged &l : Logged) {
            if (l.Kind == LogKind_Info) {
                std::string t = l.Text; // the log's line form: "\t\t<text>\n"
                t.erase(0, t.find_first_not_of('\t'));
                if (!t.empty() && t.back() == '\n') t.pop_back();
                v.push_back(t);
            } else {
                rest.push_back(l);
            }
        }
        Logged = rest;
        return v;
    }

    // Writes a parameter file below the temporary directory; returns its path.
    std::string file(const std::string &name, const std::string &text)
    {
        std::string path = Dir + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // A handle read from text (no file name behind it).
    static tInfo *parse(const std::string &text)
    {
        tInfo *inf = InfoNew();
        tInfoError *e = nullptr;
        EXPECT_EQ(InfoReadMem(&e, inf, text.data(), static_cast<int>(text.size())), 0);
        return inf;
    }

    std::string Dir;
};

// Shared helpers of the parameter-file tests: a fixture that gives every test a fresh library,
// in-memory reading, line dumps and a temporary directory.
#pragma once

#include "infofile/Info.h"
#include "infofile/Info_Internal.h"
#include "tests/common/Child_TestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

struct LineDump {
    int Kind;
    int LineNo;
    std::string Key;
    std::string Value;
    bool operator==(const LineDump &) const = default;
};

inline void PrintTo(const LineDump &d, std::ostream *os)
{
    *os << "{" << d.Kind << ", " << d.LineNo << ", \"" << d.Key << "\", \"" << d.Value << "\"}";
}

// Every line of the handle's text view in order.
inline std::vector<LineDump> dumpLines(const tInfo *inf)
{
    std::vector<LineDump> v;
    for (const tInfoLine *l = inf->First; l != nullptr; l = l->Next)
        v.push_back({l->Kind, l->LineNo, l->Key ? l->Key : "", l->Value ? l->Value : ""});
    return v;
}

inline std::vector<std::string> toVector(char **list, bool free = true)
{
    std::vector<std::string> v;
    if (list == nullptr) return v;
    for (char **p = list; *p != nullptr; ++p) v.emplace_back(*p);
    if (free) InfoFreeTxt(list);
    return v;
}

inline std::vector<std::string> toVector(const char **list)
{
    std::vector<std::string> v;
    for (const char **p = list; *p != nullptr; ++p) v.emplace_back(*p);
    ::free(list);
    return v;
}

// The text lines of a text key; empty when the key is missing or no text key.
inline std::vector<std::string> textOf(tInfo *inf, const char *key)
{
    const char **txt = nullptr;
    if (InfoGetTxt(&txt, inf, key) != 0) return {};
    return toVector(txt);
}

struct tErr {
    std::string Msg;
    int Line;
    std::string Text;
    bool operator==(const tErr &) const = default;
};

inline void PrintTo(const tErr &e, std::ostream *os)
{
    *os << "{\"" << e.Msg << "\", " << e.Line << ", \"" << e.Text << "\"}";
}

inline std::vector<tErr> toErrs(const tInfoError *e)
{
    std::vector<tErr> v;
    for (; e != nullptr; e = e->Next) v.push_back({e->Msg, e->Line, e->LineText});
    return v;
}

class InfoTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/vtx-info-XXXXXX";
        Dir = mkdtemp(tmpl);
    }
    void TearDown() override
    {
        InfoCleanup();
        std::filesystem::remove_all(Dir);
    }

    // Reads text into a new handle; the errors stay in Errs.
    tInfo *read(const std::string &text)
    {
        tInfo *inf = InfoNew();
        tInfoError *e = nullptr;
        Result = InfoReadMem(&e, inf, text.data(), (int)text.size());
        Errs = toErrs(e);
        return inf;
    }

    std::string file(const std::string &name, const std::string &text)
    {
        std::string path = Dir + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    static std::string writeMem(tInfo *inf)
    {
        int n = 0;
        char *buf = InfoWriteMem(inf, &n);
        std::string s(buf, n);
        ::free(buf);
        return s;
    }

    std::string Dir;
    std::vector<tErr> Errs;
    int Result = 0;
};

inline const std::string Header = "#INFOFILE1.1 (UTF-8) - Do not remove this line!\r\n";

// A result file (.erg) read back by the columns its info file lists, and a project copy set to
// store every cycle, for the tests that run the program and check what it stored.
#pragma once

#include "tests/app/Project_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// A result file read back: every column by name, one value per record.
struct ErgResult {
    std::map<std::string, std::vector<double>> col;
    size_t recordSize = 0;  // from the file's header
    size_t columnBytes = 0; // the sum of the columns the info file lists
    size_t dataBytes = 0;   // bytes behind the header
    std::string head;       // the first six bytes
    std::string info;       // the info file

    const std::vector<double> &operator[](const std::string &name) const
    {
        static const std::vector<double> none;
        const auto it = col.find(name);
        return it != col.end() ? it->second : none;
    }
    // A column a check reads record by record: as many records as the time column. Where the
    // file holds fewer (a column left out), the check fails naming the column, once a test
    // however often it reads it, and reads NaN in the records it lacks, never past the end.
    const std::vector<double> &stored(const std::string &name) const
    {
        const std::vector<double> &c = (*this)[name], &time = (*this)["Time"];
        if (c.size() == time.size()) return c;
        const std::string says = "the result holds " + std::to_string(c.size()) + " records of " +
                                 name + ", " + std::to_string(time.size()) + " of Time";
        const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
        bool said = false;
        for (int i = 0; test != nullptr && i < test->result()->total_part_count() && !said; i++)
            said = std::string(test->result()->GetTestPartResult(i).message()).find(says) !=
                   std::string::npos;
        if (!said) ADD_FAILURE() << says;
        if (c.size() > time.size()) return c;
        std::vector<double> &b = padded[name];
        b = c;
        b.resize(time.size(), std::nan(""));
        return b;
    }
    // The record whose time is nearest t.
    size_t at(double t) const
    {
        const std::vector<double> &time = (*this)["Time"];
        size_t best = 0;
        for (size_t i = 0; i < time.size(); i++)
            if (std::fabs(time[i] - t) < std::fabs(time[best] - t)) best = i;
        return best;
    }
    mutable std::map<std::string, std::vector<double>>
        padded; // what stored() gave of short columns
};

// Reads an erg file by the columns its info file lists; empty when it cannot.
inline ErgResult readErg(const std::filesystem::path &erg)
{
    ErgResult r;
    const std::string info = slurpFile(erg.string() + ".info");
    const std::string data = slurpFile(erg);
    r.info = info;
    if (data.size() < 16 || data[9] != 0) return r; // little-endian files only
    r.head = data.substr(0, 6);
    r.recordSize = size_t((unsigned char)data[10]) | size_t((unsigned char)data[11]) << 8;
    r.dataBytes = data.size() - 16;
    struct Column {
        std::string name, type;
        size_t size = 0;
    };
    std::vector<Column> cols;
    // Lines "File.At.<n>.Name = <name>" and "File.At.<n>.Type = <type>" (the writer ends its
    // lines with CR LF).
    std::map<int, Column> byNumber;
    std::istringstream lines(info);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        int n = 0, used = 0;
        char what[8] = {};
        if (std::sscanf(line.c_str(), "File.At.%d.%4s = %n", &n, what, &used) != 2 || used == 0)
            continue;
        const std::string value = line.substr(size_t(used));
        if (std::string(what) == "Name") byNumber[n].name = value;
        if (std::string(what) == "Type") byNumber[n].type = value;
    }
    static const std::map<std::string, size_t> sizes = {
        {"Double", 8}, {"Float", 4}, {"LongLong", 8}, {"ULongLong", 8}, {"Long", 4}, {"ULong", 4},
        {"Int", 4},    {"UInt", 4},  {"Short", 2},    {"UShort", 2},    {"Char", 1}, {"UChar", 1}};
    for (auto &[n, c] : byNumber) {
        const auto sz = sizes.find(c.type);
        c.size = sz != sizes.end() ? sz->second : size_t(std::atoi(c.type.c_str())); // "4 Bytes"
        cols.push_back(c);
    }
    size_t rec = 0;
    for (const Column &c : cols) rec += c.size;
    r.columnBytes = rec;
    if (rec == 0) return r;
    for (size_t off = 16; off + rec <= data.size(); off += rec) {
        size_t p = off;
        for (const Column &c : cols) {
            double v = NAN;
            if (c.type == "Double") {
                std::memcpy(&v, data.data() + p, 8);
            } else if (c.type == "Float") {
                float f;
                std::memcpy(&f, data.data() + p, 4);
                v = f;
            } else if (c.type == "Int" || c.type == "Long") {
                int32_t i;
                std::memcpy(&i, data.data() + p, 4);
                v = i;
            } else if (c.type == "UInt" || c.type == "ULong") {
                uint32_t u;
                std::memcpy(&u, data.data() + p, 4);
                v = u;
            } else if (c.type == "Short" || c.type == "UShort") {
                uint16_t u;
                std::memcpy(&u, data.data() + p, 2);
                v = c.type == "Short" ? static_cast<int16_t>(u) : u;
            } else if (c.type == "LongLong" || c.type == "ULongLong") {
                uint64_t u;
                std::memcpy(&u, data.data() + p, 8);
                v = c.type == "LongLong" ? (double)static_cast<int64_t>(u) : (double)u;
            } else if (c.type == "Char" || c.type == "UChar") {
                const auto b = static_cast<unsigned char>(data[p]);
                v = c.type == "Char" ? static_cast<signed char>(b) : b;
            }
            if (c.name != "$none$") r.col[c.name].push_back(v);
            p += c.size;
        }
    }
    return r;
}

// The project's results stored every cycle of 1 ms: its output quantities' storage interval
// "DStore.dt.normal" from 0.01 to 0.001; false when the file does not give 0.01.
inline bool storeEveryCycle(const std::filesystem::path &project)
{
    const std::filesystem::path outQ = project / "Data" / "Config" / "OutputQuantities";
    std::string q = slurpFile(outQ);
    const size_t at = q.find("DStore.dt.normal = 0.01\n");
    if (at == std::string::npos) return false;
    q.replace(at, 24, "DStore.dt.normal = 0.001\n");
    std::ofstream(outQ, std::ios::binary | std::ios::trunc) << q;
    return true;
}

// Each quantity in which the result b differs from a, with the first record where it does; empty
// when they are the same value for value (a NaN the same as a NaN). A quantity b alone holds is
// named with onlyInB ("<name> stored only after the first run").
inline std::string ergDifferences(const ErgResult &a, const ErgResult &b, const char *onlyInB)
{
    std::string d;
    const std::vector<double> &time = a["Time"];
    for (const auto &[name, x] : a.col) {
        const std::vector<double> &y = b[name];
        if (y.size() != x.size()) {
            d += name + ": " + std::to_string(y.size()) + " records, not " + std::to_string(x.size()) + "\n";
            continue;
        }
        for (size_t i = 0; i < x.size(); i++)
            if (!(x[i] == y[i] || (std::isnan(x[i]) && std::isnan(y[i])))) {
                char line[256];
                snprintf(line, sizeof line, "%s from t=%.3f on: %.9g instead of %.9g\n", name.c_str(),
                         i < time.size() ? time[i] : -1.0, y[i], x[i]);
                d += line;
                break;
            }
    }
    for (const auto &c : b.col)
        if (a.col.count(c.first) == 0) d += c.first + " " + onlyInB + "\n";
    return d;
}

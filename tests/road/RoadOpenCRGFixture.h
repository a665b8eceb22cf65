// OpenCRG test files: a temporary folder per test (removed afterwards), small .crg texts made
// from a header, a data definition and records (text fields of 10 or 20 characters, or big-endian
// binary), the public samples copied into it as crg-txt/, and the road's data directories put
// back as they were.
#pragma once

#include "road/core/Road.h"
#include "road/objects/RoadOpenCRGFile.h"
#include "tests/common/SharedData_TestUtil.h"
#include "tests/road/RoadNetFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

template <class Base> class RoadOpenCRGTestT : public Base {
  public:
    // A text field of the width (right-aligned).
    static std::string field(double v, int width = 10)
    {
        char b[64];
        snprintf(b, sizeof b, width == 10 ? "%10.4f" : "%20.10f", v);
        return b;
    }

  protected:
    std::filesystem::path dir;
    std::vector<std::string> savedDirs;

    static constexpr const char *Samples = VTX_OPENCRG_SAMPLES;

    void SetUp() override
    {
        Base::SetUp();
        for (const char *const *d = RoadGetDataDirectories(); d && *d; d++) savedDirs.push_back(*d);
        VTX_REQUIRE_SHARED_DATA(Samples);
        char tmpl[] = "/tmp/vtx_crg_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        Base::TearDown();
        std::vector<const char *> list;
        for (const std::string &d : savedDirs) list.push_back(d.c_str());
        list.push_back(nullptr);
        const char *none[] = {nullptr};
        // An empty list clears the directories; the saved ones come back in order.
        RoadSetDataDirectories(savedDirs.empty() ? none : list.data());
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
    void setDataDir(const std::filesystem::path &d)
    {
        const std::string s = d.string();
        const char *list[] = {s.c_str(), nullptr};
        RoadSetDataDirectories(list);
    }

    // Writes bytes to a file in the folder; its full path.
    std::string write(const std::string &name, const std::string &bytes)
    {
        const std::filesystem::path p = dir / name;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
    // The public samples copied to <dir>/crg-txt/ (as the referencing samples expect them).
    std::filesystem::path samplesAsCrgTxt()
    {
        const std::filesystem::path d = dir / "crg-txt";
        std::filesystem::create_directories(d);
        for (const auto &e : std::filesystem::directory_iterator(Samples))
            if (e.path().extension() == ".crg") std::filesystem::copy_file(e.path(), d / e.path().filename());
        return d;
    }

    // Text records: one line per record, each value in a field.
    static std::string textRecords(const std::vector<std::vector<double>> &rows, int width = 10)
    {
        std::string s;
        for (const auto &r : rows) {
            for (double v : r) s += field(v, width);
            s += "\n";
        }
        return s;
    }
    // Big-endian binary records, single or double.
    static std::string binRecords(const std::vector<std::vector<double>> &rows, bool dbl)
    {
        std::string s;
        for (const auto &r : rows)
            for (double v : r) s += bigEndian(v, dbl);
        return s;
    }
    static std::string bigEndian(double v, bool dbl)
    {
        uint64_t u;
        int n;
        if (dbl) {
            memcpy(&u, &v, 8);
            n = 8;
        } else {
            const float f = float(v);
            uint32_t w;
            memcpy(&w, &f, 4);
            u = w;
            n = 4;
        }
        return bigEndianBits(u, n);
    }
    static std::string bigEndianBits(uint64_t u, int n)
    {
        std::string s(size_t(n), '\0');
        for (int k = 0; k < n; k++) s[size_t(k)] = char((u >> (8 * (n - 1 - k))) & 0xff);
        return s;
    }
    // A whole file: $ROAD_CRG keys, the definition lines, an optional further block, then data.
    static std::string crg(const std::string &keys, const std::string &kd, const std::string &data,
                           const std::string &more = "")
    {
        return "$CT\nmade by the test\n$\n$ROAD_CRG\n" + keys + "$\n" + more + "$KD_DEFINITION\n" + kd + "$\n$$$$\n" + data;
    }
    // Long sections at the v positions (unit m), in the order given.
    static std::string lsAt(const std::vector<double> &v)
    {
        std::string s;
        for (double x : v) s += "D:long section at v = " + std::to_string(x) + ",m\n";
        return s;
    }

    // Messages of the road containing the text.
    bool hasMsg(const std::string &text) const
    {
        for (int i = 0; i < this->road->nMsg; i++)
            if (strstr(this->road->Msg[i].Text, text.c_str())) return true;
        return false;
    }
    std::string allMsgs() const
    {
        std::string s;
        for (int i = 0; i < this->road->nMsg; i++) s += std::string(this->road->Msg[i].Text) + "\n";
        return s;
    }
};
using RoadOpenCRGTest = RoadOpenCRGTestT<RoadNetTest>;

// Co-simulation layer without FMUs: the plug-in interface file that the core writes when the
// project's copy is missing or older than the program, and reads back to decide that.
#include "core/rt/Log.h"
#include "cosim/fmi/FMU.h"
#include "infofile/Info.h"

#include "tests/common/Reports_TestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

class PlugIFsFixture : public ReportsFixture {
  protected:
    void SetUp() override
    {
        catchReports();
        char tmpl[] = "/tmp/vtx-cosim-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        Dir = tmpl;
    }

    void TearDown() override
    {
        releaseReports();
        std::filesystem::remove_all(Dir);
    }

    std::string Dir;
};

TEST_F(PlugIFsFixture, WrittenFileIsCurrentAndOldOnesAreNot)
{
    const std::string path = Dir + "/Plugins/PlugInterfaces-RVL"; // directory made on the way
    EXPECT_EQ(FMU_PlugIFsOutdated(path.c_str()), 1);              // missing

    ASSERT_EQ(FMU_WritePlugIFs(path.c_str(), "2026-12-17 10:00"), 0);
    EXPECT_EQ(FMU_PlugIFsOutdated(path.c_str()), 0);

    tInfo *inf = InfoNew();
    tInfoError *errors = nullptr;
    ASSERT_EQ(InfoRead(&errors, inf, path.c_str()), 0);
    const char *s = nullptr;
    InfoGetStr(&s, inf, "FileIdent");
    EXPECT_STREQ(s, "Vantorix-PlugInterfaces 1");
    InfoGetStr(&s, inf, "FileCreator");
    EXPECT_STREQ(s, "Vantorix 2026-12-17 10:00");
    long long version = 0;
    InfoGetLLong(&version, inf, "FileVersion");
    EXPECT_EQ(version, FMU_PlugIFsVersion);
    const char **classes = nullptr;
    ASSERT_EQ(InfoGetTxt(&classes, inf, "Modelclasses"), 0);
    std::vector<std::string> names;
    for (const char **c = classes; *c; c++) names.emplace_back(*c);
    free(classes);
    EXPECT_FALSE(names.empty());
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_NE(std::find(names.begin(), names.end(), "Steering"), names.end());
    InfoDelete(inf);

    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("# !!! Automatically generated file, do not edit !!!"),
              std::string::npos);

    // A file of an older program, and one that is no parameter file, are outdated.
    std::ofstream(Dir + "/old")
        << "#INFOFILE1.1 - Do not remove this line!\nFileVersion = 130000\n";
    EXPECT_EQ(FMU_PlugIFsOutdated((Dir + "/old").c_str()), 1);
    std::ofstream(Dir + "/junk") << "\x01\x02 not a parameter file\n";
    EXPECT_EQ(FMU_PlugIFsOutdated((Dir + "/junk").c_str()), 1);

    // Only the head is asked: a current version followed by far more than the head's 4 KiB of
    // lines (one a broken line) is current; a version only behind them reads as missing, so the
    // file is written anew, as an outdated one is.
    const std::string head = "#INFOFILE1.1 - Do not remove this line!\n";
    const std::string current = "FileVersion = " + std::to_string(FMU_PlugIFsVersion) + "\n";
    std::string body;
    while (body.size() < 20000) body += "Modelclass.X.ToVK = a b c d e f g h i j k l m n\n";
    body += "Broken = \"unclosed\n";
    std::ofstream(Dir + "/long") << head << current << body;
    EXPECT_EQ(FMU_PlugIFsOutdated((Dir + "/long").c_str()), 0);
    std::ofstream(Dir + "/late") << head << body << current;
    EXPECT_EQ(FMU_PlugIFsOutdated((Dir + "/late").c_str()), 1);
    EXPECT_TRUE(Reports.empty()) << Reports[0];
}

TEST_F(PlugIFsFixture, UnwritablePathWarnsAndFails)
{
    std::ofstream(Dir + "/file") << "x";
    const std::string path = Dir + "/file/PlugInterfaces"; // below a regular file
    EXPECT_LT(FMU_WritePlugIFs(path.c_str(), "now"), 0);
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_EQ(Reports[0].rfind("0: Failed to write file '" + path + "': ", 0), 0u) << Reports[0];
}

} // namespace

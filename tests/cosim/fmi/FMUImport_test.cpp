// Importing an FMU archive: a good archive unpacked into Plugins/<kind> with a plug-in info
// file whose links name the class's interface variables, which the FMU layer then fetches and
// runs; archives with entries that would leave Plugins/<kind> (absolute names, ".." steps,
// links) refused whole, nothing written; a plug-in info file there before kept beside.
#include "tests/cosim/fmi/FMU_TestUtil.h"

#include "core/rt/InfoUtils.h"
#include "cosim/fmi/FMU_Import.h"

#include <sys/stat.h>
#include <zip.h>

namespace {

class FMUImportTest : public FMUFixture {
  protected:
    void SetUp() override
    {
        FMUFixture::SetUp();
        registerTestProxy();
    }
    struct tEntry {
        std::string name, data;
        unsigned mode = 0100644; // Unix mode; a link: 0120777
    };
    // Writes an archive of the entries, made on Unix.
    fs::path archive(const std::string &file, const std::vector<tEntry> &entries)
    {
        const fs::path p = Dir / file;
        zipFile z = zipOpen64(p.c_str(), 0);
        for (const tEntry &e : entries) {
            zip_fileinfo fi{};
            fi.external_fa = (uLong)e.mode << 16;
            zipOpenNewFileInZip4_64(z, e.name.c_str(), &fi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 0,
                                    -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, 3 << 8 | 20, 0, 0);
            zipWriteInFileInZip(z, e.data.data(), (unsigned)e.data.size());
            zipCloseFileInZip(z);
        }
        zipClose(z, nullptr);
        return p;
    }
    static std::string slurp(const fs::path &p)
    {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string binary() const { return slurp(TESTFMU_PATH); }
    // Every file below dir, relative.
    std::vector<std::string> files(const fs::path &dir) const
    {
        std::vector<std::string> v;
        for (const auto &e : fs::recursive_directory_iterator(dir)) v.push_back(fs::relative(e.path(), dir).string());
        std::sort(v.begin(), v.end());
        return v;
    }
};

TEST_F(FMUImportTest, AGoodArchiveIsUnpackedLinkedAndThenRuns)
{
    // The test FMU's variables renamed: its input x as "In", its output y as "Out"; its bias as
    // an input "z", which names no interface variable.
    const std::string md = md2(sv("In", 1, "input", "", "<Real start=\"0\"/>") + sv("Out", 2, "output", "", "<Real/>") +
                         sv("z", 4, "input", "", "<Real start=\"0\"/>"));
    const fs::path a = archive("Drag.fmu", {{"modelDescription.xml", md},
                                            {"binaries/", ""},
                                            {"binaries/linux64/TestFmu.so", binary(), 0100755},
                                            {"resources/data.txt", "r"}});
    write(Plugins / "Drag.pluginfo", "old");
    tFMUImportSummary sum;
    ASSERT_EQ(FMU_Import(a.c_str(), ModelClass_Generic, Dir.c_str(), &sum), 0) << Reports[0];
    EXPECT_EQ(sum.kind, "Drag");
    EXPECT_EQ(sum.nLinks, 2);
    EXPECT_EQ(sum.unlinked, (std::vector<std::string>{"z"}));
    EXPECT_EQ(files(Plugins / "Drag"), (std::vector<std::string>{"binaries", "binaries/linux64", "binaries/linux64/TestFmu.so",
                                                                "modelDescription.xml", "resources", "resources/data.txt"}));
    EXPECT_EQ(slurp(Plugins / "Drag.pluginfo.bak"), "old");
    EXPECT_EQ(slurp(Plugins / "Drag.fmu"), slurp(a));
    struct stat st;
    ASSERT_EQ(stat((Plugins / "Drag").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IRGRP, 0u) << "readable as the user's other files are";

    tInfo *pi = InfoNew();
    ASSERT_EQ(iRead2(nullptr, pi, (Plugins / "Drag.pluginfo").c_str(), ""), 0);
    EXPECT_STREQ(iGetStrOpt(pi, "FMUIn.In.Link", ""), "IFVar");
    EXPECT_STREQ(iGetStrOpt(pi, "FMUIn.In.Rel", ""), "In");
    EXPECT_STREQ(iGetStrOpt(pi, "IFVar.Out.Link", ""), "FMUVar");
    EXPECT_STREQ(iGetStrOpt(pi, "IFVar.Out.Rel", ""), "Out");
    EXPECT_EQ(InfoKeyKind(pi, "FMUIn.z.Link"), 0);
    EXPECT_STREQ(iGetStrOpt(pi, "FMU.GUID", ""), TestFmuGuid);
    EXPECT_STREQ(iGetStrOpt(pi, "Modelclass", ""), "Generic");
    InfoDelete(pi);

    // With z linked by hand the FMU runs from the files written: Out = In.
    std::ofstream(Plugins / "Drag.pluginfo", std::ios::app) << "FMUIn.z.Link = Value\nFMUIn.z.Rel = 0\n";
    tFMU *fmu = FMU_Fetch(ModelClass_Generic, "Drag");
    ASSERT_NE(fmu, nullptr) << Reports[0];
    tFMUSlave *s = FMUSlave_New(fmu, nullptr, "Drag", Inf, 0.001);
    ASSERT_NE(s, nullptr) << Reports[0];
    Rec.in = 4;
    EXPECT_EQ(FMUSlave_Calc(s, 0.001, &Rec), 0);
    EXPECT_EQ(Rec.out, 4);
    FMUSlave_Delete(s);
}

TEST_F(FMUImportTest, EntriesLeavingTheFMUsDirectoryRefuseTheArchiveBeforeAnythingIsWritten)
{
    const std::string md = md2(testFmuVars());
    struct {
        tEntry bad;
        const char *why;
    } cases[] = {
        {{"../evil.so", "x"}, "leads out of the FMU's directory"},
        {{"binaries/../../evil", "x"}, "leads out of the FMU's directory"},
        {{"resources\\..\\..\\evil", "x"}, "leads out of the FMU's directory"},
        {{"/tmp/evil", "x"}, "has an absolute name"},
        {{"C:\\evil", "x"}, "has an absolute name"},
        {{"resources/link", "/etc/passwd", 0120777}, "is a link"},
    };
    int n = 0;
    for (const auto &c : cases) {
        Reports.clear();
        const fs::path a = archive("Evil" + std::to_string(n++) + ".fmu",
                                   {{"modelDescription.xml", md}, c.bad, {"binaries/linux64/TestFmu.so", "so"}});
        tFMUImportSummary sum;
        EXPECT_EQ(FMU_Import(a.c_str(), ModelClass_Generic, Dir.c_str(), &sum), -1) << c.bad.name;
        EXPECT_EQ(Reports, (std::vector<std::string>{"0: " + a.string() + ": Archive entry '" + c.bad.name + "' " + c.why +
                                                     "; nothing imported"}));
    }
    EXPECT_TRUE(fs::is_empty(Plugins)) << "nothing written there";
    EXPECT_EQ(files(Dir).size(), std::size(cases) + 1) << "nor beside it: the archives and Plugins alone";

    Reports.clear();
    tFMUImportSummary sum;
    const fs::path noMd = archive("NoMd.fmu", {{"binaries/linux64/TestFmu.so", "so"}});
    EXPECT_EQ(FMU_Import(noMd.c_str(), ModelClass_Generic, Dir.c_str(), &sum), -1);
    const fs::path badMd = archive("BadMd.fmu", {{"modelDescription.xml", md2("", "A", "3.0.1")}});
    EXPECT_EQ(FMU_Import(badMd.c_str(), ModelClass_Generic, Dir.c_str(), &sum), -1);
    EXPECT_EQ(FMU_Import(noMd.c_str(), ModelClass_Brake, Dir.c_str(), &sum), -1) << "a class without proxy";
    EXPECT_TRUE(fs::is_empty(Plugins)) << "a description that does not read leaves nothing";
    EXPECT_EQ(Reports.size(), 3u);
    EXPECT_EQ(Reports[0], "0: " + noMd.string() + ": No modelDescription.xml in the archive; nothing imported");
    EXPECT_EQ(Reports.back(), "0: Model class 'Brake' can't be served by an FMU");
}

// A description that does not read is named by the archive and its entry, as the user knows
// it (not by the scratch directory of the import, which is gone by then), and nothing is left.
TEST_F(FMUImportTest, ADescriptionThatDoesNotReadIsNamedByTheArchiveAndItsEntry)
{
    std::string meOnly = md2(testFmuVars());
    meOnly.replace(meOnly.find("<CoSimulation"), 13, "<ModelExchange");
    std::string noGuid = md2(testFmuVars());
    noGuid.replace(noGuid.find(" guid="), 6, " gid=");
    const struct {
        const char *name;
        std::string md, says;
    } rows[] = {
        {"MEonly", meOnly, "Not an FMU of type 'CoSimulation'"},
        {"NoGuid", noGuid, "Missing attribute 'guid'"},
        {"OldVersion", md2(testFmuVars(), "TestFmu", "1.7"), "Unsupported fmiVersion '1.7' (expected 1.0, 2.0 or 3.0)"},
        {"NoVr", md2(sv("x", 1, "input", "", "<Real start=\"0\"/>") + "<ScalarVariable name=\"y\"><Real/></ScalarVariable>\n"),
         ", ScalarVariable 'y': Missing attribute 'valueReference'"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        Reports.clear();
        const fs::path a = archive(std::string(r.name) + ".fmu",
                                   {{"modelDescription.xml", r.md}, {"binaries/linux64/TestFmu.so", binary(), 0100755}});
        tFMUImportSummary sum;
        EXPECT_EQ(FMU_Import(a.c_str(), ModelClass_Generic, Dir.c_str(), &sum), -1);
        ASSERT_EQ(Reports.size(), 1u) << (Reports.empty() ? "" : Reports[0]);
        EXPECT_EQ(Reports[0], "1: " + a.string() + ", entry 'modelDescription.xml'" +
                                  (r.says[0] == ',' ? "" : ": ") + r.says);
    }
    EXPECT_TRUE(fs::is_empty(Plugins)) << "the scratch directories removed";
}

// The model identifier names the binary binaries/<platform>/<identifier>.so: one that holds path
// steps is refused, naming the archive and the attribute, before any path is formed from it.
TEST_F(FMUImportTest, AModelIdentifierThatIsAPathRefusesTheArchive)
{
    int n = 0;
    for (const char *id : {"../../../tmp/x", "sub/TestFmu", "..\\x", "a..b"}) {
        SCOPED_TRACE(id);
        Reports.clear();
        const fs::path a = archive("Path" + std::to_string(n++) + ".fmu",
                                   {{"modelDescription.xml", md2(testFmuVars(), id)},
                                    {"binaries/linux64/TestFmu.so", binary(), 0100755}});
        tFMUImportSummary sum;
        EXPECT_EQ(FMU_Import(a.c_str(), ModelClass_Generic, Dir.c_str(), &sum), -1);
        EXPECT_EQ(Reports, (std::vector<std::string>{
                               "0: " + a.string() + ": Attribute 'modelIdentifier' of modelDescription.xml is '" + id +
                               "': an identifier is a name, not a path (no '/', '\\' or '..'); nothing imported"}));
    }
    EXPECT_TRUE(fs::is_empty(Plugins)) << "nothing imported";
}

} // namespace

// Damaged FMU archives and model descriptions: each row is refused (or, where the FMU may still
// run, warned about) with a message naming the file, the variable and the value, before anything
// runs on it.
#include "tests/cosim/fmi/FMU_TestUtil.h"

#include "cosim/fmi/FMU_Import.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Serves as the guid of the FMI 1.0 descriptions and as the instantiationToken of the 3.0 ones.
const char *const Guid = "{8c4e810f-3df3-4a00-8276-176fa3c9f000}";

// Wraps the variables in a complete FMI 1.0 description. They go in as raw XML, so the caller
// supplies whole elements. The version can be set apart from the form, which lets a row ask for
// '1.7' and keep the rest valid. The CoSimulation_StandAlone element is also what the test below
// looks for to pick the FMI 1.0 binary.
std::string md1(const std::string &vars, const std::string &version = "1.0")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<fmiModelDescription fmiVersion=\"" +
           version + "\" modelName=\"T\" modelIdentifier=\"Counter1\" guid=\"" + Guid +
           "\">\n<ModelVariables>\n" + vars +
           "</ModelVariables>\n<Implementation><CoSimulation_StandAlone/></Implementation>\n</"
           "fmiModelDescription>\n";
}
// The FMI 3.0 counterpart. iface is placed directly behind the closing quote of modelIdentifier,
// so an attribute passed in must begin with a space, as ' needsExecutionTool=...' does. The empty
// ModelStructure element is written in exactly this spelling because two rows search for it and
// replace it.
std::string md3(const std::string &vars, const std::string &iface = "")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<fmiModelDescription fmiVersion=\"3.0\" "
           "modelName=\"T\" "
           "instantiationToken=\"" +
           std::string(Guid) + "\">\n<CoSimulation modelIdentifier=\"TestFmu3\"" + iface +
           "/>\n<ModelVariables>\n" + vars +
           "</ModelVariables>\n<ModelStructure/>\n</fmiModelDescription>\n";
}
// Builds one Real variable in the form FMI 1.0 and 2.0 share. The value reference is a string so
// that a row can pass 'one' or '-1'. An empty start leaves the attribute out altogether: real("y",
// "2", "output") gives a bare Real element.
std::string real(const std::string &name, const std::string &vr, const std::string &causality,
                 const std::string &start = "")
{
    return "<ScalarVariable name=\"" + name + "\" valueReference=\"" + vr + "\" causality=\"" +
           causality + "\"><Real" + (start.empty() ? "" : " start=\"" + start + "\"") +
           "/></ScalarVariable>\n";
}

// One damaged description and what becomes of it: with refused true the fetch must give no FMU,
// with false it must give one and report the message as a warning.
struct tRow {
    const char *what;
    std::string md;
    const char *message; // in the one report
    bool refused;        // else taken with the warning
};

class FMUBadDescription : public FMUFixture {};

// Each row becomes a plug-in of its own with a real binary beside the damaged description, so that
// the description is what the fetch has to object to. The row is then judged by the returned
// pointer and by the reports.
TEST_F(FMUBadDescription, EachIsRefusedNamingFileVariableAndValue)
{
    // Two variables with nothing wrong in them, so that the version is the only fault of the row
    // that uses them.
    const std::string ok2 = real("x", "1", "input", "0") + real("y", "2", "output");
    const tRow rows[] = {
        {"a valueReference twice, FMI 1.0",
         md1(real("a", "1", "input", "0") + real("b", "1", "output")),
         "modelDescription.xml: valueReference 1 of 'b' already names 'a' (not marked as its "
         "alias)",
         true},
        {"a valueReference twice, FMI 2.0",
         md2(real("a", "1", "input", "0") + real("b", "1", "input", "1")),
         "modelDescription.xml: valueReference 1 of 'b' already names 'a' (two values of one alias "
         "set)",
         true},
        {"a valueReference twice, FMI 3.0",
         md3("<Float64 name=\"a\" valueReference=\"14\" causality=\"input\" start=\"0\"/>\n"
             "<Int32 name=\"b\" valueReference=\"14\" causality=\"output\"/>\n"),
         "modelDescription.xml: valueReference 14 of 'b' already names 'a' (unique per FMU)", true},
        {"a valueReference that is no number", md2(real("x", "one", "input", "0")),
         "modelDescription.xml, ScalarVariable 'x': valueReference 'one' is not a whole number",
         true},
        {"a negative valueReference", md2(real("x", "-1", "input", "0")),
         "modelDescription.xml, ScalarVariable 'x': valueReference '-1' is beyond 0 .. 4294967295 "
         "of UInt32",
         true},
        {"a start value that is no number", md2(real("x", "1", "input", "fast")),
         "modelDescription.xml, ScalarVariable 'x': start value 'fast' is not a number", true},
        {"an Integer start beyond 32 bits",
         md2("<ScalarVariable name=\"n\" valueReference=\"1\" causality=\"input\" "
             "variability=\"discrete\">"
             "<Integer start=\"3000000000\"/></ScalarVariable>\n"),
         "modelDescription.xml, ScalarVariable 'n': start value '3000000000' is beyond -2147483648 "
         ".. 2147483647 of "
         "Integer",
         true},
        {"an Int8 start beyond its range",
         md3("<Int8 name=\"i\" valueReference=\"1\" causality=\"input\" start=\"300\"/>\n"),
         "modelDescription.xml, 'i': start value '300' is beyond -128 .. 127 of Int8", true},
        {"fmiVersion 1.7", md1(ok2, "1.7"),
         "modelDescription.xml: Unsupported fmiVersion '1.7' (expected 1.0, 2.0 or 3.0)", true},
        {"an array variable",
         md3("<UInt64 name=\"n\" valueReference=\"1\" causality=\"structuralParameter\" "
             "variability=\"fixed\" start=\"2\"/>\n"
             "<Float64 name=\"u\" valueReference=\"2\" causality=\"input\" start=\"0 0 0 0 0 "
             "0\"><Dimension "
             "valueReference=\"1\"/><Dimension start=\"3\"/></Float64>\n"),
         "modelDescription.xml, 'u': array variable of dimensions n = 2 x 3: arrays are not "
         "supported",
         true},
        // numbers of the description as their schema types them, each as a whole: a tail or a
        // fraction where a whole number is due used to be read as its leading digits
        {"a Boolean start with a tail",
         md3("<Boolean name=\"b\" valueReference=\"1\" causality=\"input\" start=\"1x\"/>\n"),
         "modelDescription.xml, 'b': start value '1x' is not a Boolean (true, false, 1 or 0)", true},
        {"a clock's priority with a fraction",
         md3("<Clock name=\"c\" valueReference=\"3\" causality=\"input\" "
             "intervalVariability=\"triggered\" priority=\"2.5\"/>\n"),
         "modelDescription.xml, 'c': Clock attribute priority=\"2.5\" is not a whole number", true},
        // a clock's refused attribute names the clock, as the clocks="..." refusal does
        {"a clock's priority with a tail",
         md3("<Clock name=\"tick\" valueReference=\"3\" causality=\"input\" "
             "intervalVariability=\"triggered\" priority=\"1x\"/>\n"),
         "modelDescription.xml, 'tick': Clock attribute priority=\"1x\" is not a whole number", true},
        {"a clock's interval with a unit",
         md3("<Clock name=\"tick\" valueReference=\"3\" causality=\"input\" "
             "intervalVariability=\"constant\" intervalDecimal=\"0.5s\"/>\n"),
         "modelDescription.xml, 'tick': Clock attribute intervalDecimal=\"0.5s\" is not a number", true},
        {"a variable's clocks with a tail",
         md3("<Clock name=\"c\" valueReference=\"2\" causality=\"input\" "
             "intervalVariability=\"triggered\"/>\n"
             "<Float64 name=\"x\" valueReference=\"1\" causality=\"input\" start=\"0\" clocks=\"2x\"/>\n"),
         "modelDescription.xml, 'x': attribute clocks=\"2x\" is not a list of value references", true},
        {"a default step size with a unit",
         [] {
             std::string md = md3("<Float64 name=\"x\" valueReference=\"1\" causality=\"input\" start=\"0\"/>\n");
             // 17 is the length of the text '<ModelStructure/>', so the element is swapped whole.
             // The new text repeats it and adds the DefaultExperiment behind it.
             md.replace(md.find("<ModelStructure/>"), 17, "<ModelStructure/>\n<DefaultExperiment stepSize=\"0.01s\"/>");
             return md;
         }(),
         "modelDescription.xml: DefaultExperiment attribute stepSize=\"0.01s\" is not a number: -1 is used",
         false},
        {"an output's dependencies with a tail",
         [] {
             // Output y has reference 2 and may depend on input u with reference 1. In the list '1
             // 1x' the first entry is therefore valid, and only the tail of the second is wrong.
             std::string md = md3("<Float64 name=\"u\" valueReference=\"1\" causality=\"input\" start=\"0\"/>\n"
                                  "<Float64 name=\"y\" valueReference=\"2\" causality=\"output\"/>\n");
             // Here the empty element gives way to an open one with an Output inside; again the 17
             // characters are the length of the replaced text.
             md.replace(md.find("<ModelStructure/>"), 17,
                        "<ModelStructure><Output valueReference=\"2\" dependencies=\"1 1x\"/></ModelStructure>");
             return md;
         }(),
         "modelDescription.xml: ModelStructure: output '2' has dependencies \"1 1x\" that are no list of value "
         "references",
         false},
        {"needsExecutionTool",
         md3("<Float64 name=\"x\" valueReference=\"1\" causality=\"input\" start=\"0\"/>\n",
             " needsExecutionTool=\"true\""),
         "modelDescription.xml: needsExecutionTool=\"true\": the FMU's binary runs only where the "
         "tool that made it "
         "is installed",
         false},
    };
    // The number gives each row its own plug-in name, Bad0, Bad1 and so on, so that no row meets
    // the folder or the FMU of an earlier one.
    int n = 0;
    for (const tRow &r : rows) {
        SCOPED_TRACE(r.what);
        const std::string kind = "Bad" + std::to_string(n++);
        // The form is told from the text of the description. The row with version 1.7 is built by
        // md1 and holds CoSimulation_StandAlone, so it counts as FMI 1.0 and gets Counter1.so;
        // what is neither v3 nor v1 is treated as 2.0.
        const bool v3 = r.md.find("fmiVersion=\"3.0\"") != std::string::npos;
        const bool v1 = r.md.find("CoSimulation_StandAlone") != std::string::npos;
        import(kind, r.md, pluginfo(kind, "Generic"), nullptr);
        // FMI 3.0 names the platform folder x86_64-linux, the earlier versions linux64. The file
        // name has to be the description's modelIdentifier, here Counter1 for md1 and TestFmu3 for
        // md3.
        const fs::path bin = Plugins / kind / "binaries" / (v3 ? "x86_64-linux" : "linux64") /
                             (v3   ? "TestFmu3.so"
                              : v1 ? "Counter1.so"
                                   : "TestFmu.so");
        // copy_file does not create folders, so the path must exist first.
        fs::create_directories(bin.parent_path());
        fs::copy_file(v3 ? TESTFMU3_PATH : v1 ? COUNTER1_PATH : TESTFMU_PATH, bin);
        // Cleared after the import, so that what is counted below comes from the fetch alone.
        Reports.clear();
        tFMU *fmu = FMU_Fetch(ModelClass_Generic, kind.c_str());
        EXPECT_EQ(fmu == nullptr, r.refused);
        // Ends the test when nothing was reported, because the lines below read Reports[0].
        ASSERT_FALSE(Reports.empty());
        // Exactly one: a message that is missing and a message given twice both fail.
        EXPECT_EQ(countReports(r.message), 1) << Reports[0];
        EXPECT_NE(Reports[0].find((Plugins / kind / "modelDescription.xml").string()),
                  std::string::npos)
            << "names the file: " << Reports[0];
    }
}

// An archive whose directory declares an entry of 2 GiB is refused before anything is unpacked
// (minizip would unpack whatever the entry holds, up to what it declares).
TEST_F(FMUBadDescription, AnArchiveDeclaringAHugeEntryIsRefusedWhole)
{
    // The archive is first written properly with minizip and then altered in its bytes, as the
    // library itself would record the true size.
    const fs::path archive = Dir / "Huge.fmu";
    zipFile z = zipOpen64(archive.c_str(), 0);
    ASSERT_NE(z, nullptr);
    const std::string md = md2(real("x", "1", "input", "0"));
    // The list needs both pairs of one type, hence the explicit std::string for the single byte of
    // big.bin.
    for (const auto &[name, data] : {std::pair{"modelDescription.xml", md},
                                     std::pair{"resources/big.bin", std::string("x")}}) {
        zip_fileinfo fi{};
        // Method 0 stores the data without compressing it; the name is the only property set, with
        // no extra fields and no comment.
        ASSERT_EQ(zipOpenNewFileInZip64(z, name, &fi, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0),
                  ZIP_OK);
        zipWriteInFileInZip(z, data.data(), (unsigned)data.size());
        zipCloseFileInZip(z);
    }
    // Closing writes the central directory, which the next steps read and change, so it has to
    // come first.
    zipClose(z, nullptr);
    // The stored entry's sizes in its central directory record set to 2 GiB.
    std::string bytes;
    {
        // The inner scope closes the file again before it is written anew.
        std::ifstream in(archive, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The signature of a central directory record. Local headers start with PK and the bytes 3 and
    // 4, so the search passes over them.
    const std::string sig("PK\x01\x02", 4), name = "resources/big.bin";
    size_t at = 0;
    // A record has 46 fixed bytes before its file name, so the name is compared there. at can use
    // 0 for 'not found', since the entries themselves come first in the file and no record lies at
    // its beginning.
    for (size_t p = bytes.find(sig); p != std::string::npos; p = bytes.find(sig, p + 4))
        if (bytes.compare(p + 46, name.size(), name) == 0) at = p;
    ASSERT_NE(at, 0u);
    // Little-endian: the last byte, 0x80, is the highest, which makes 0x80000000 = 2147483648. The
    // field lies 24 bytes into the record; the compressed size before it keeps its true value.
    const unsigned char huge[4] = {0x00, 0x00, 0x00, 0x80};
    std::memcpy(&bytes[at + 24], huge, 4); // uncompressed size
    // The temporary stream is destroyed at the end of the statement, so the bytes are on file
    // before the import opens it.
    std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;

    registerTestProxy();
    Reports.clear();
    tFMUImportSummary sum;
    // Any result but 0 counts as refused. The declared 2147483648 bytes are twice the 1073741824
    // the message allows.
    EXPECT_NE(FMU_Import(archive.c_str(), ModelClass_Generic, Dir.c_str(), &sum), 0);
    EXPECT_EQ(countReports(
                  "Huge.fmu: Archive entry 'resources/big.bin' declares 2147483648 bytes (at most "
                  "1073741824); nothing imported"),
              1)
        << (Reports.empty() ? "" : Reports[0]);
    // The description is the first entry and harmless in size; that the folder is missing shows
    // that it was not unpacked ahead of the refusal.
    EXPECT_FALSE(fs::exists(Plugins / "Huge"));
}

} // namespace

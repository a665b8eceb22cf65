// Damaged CAN interface parameters, each row a copy of the example project's
// Data/Config/CANIfParameters with one change, read as the start-up reads it: refused (the
// start-up fails with the code and a message naming the interface or entry, the key, the file
// and the value) or taken as designed. A vCAN slot or node beyond the virtual buses used to
// fail the start-up with "see the log file" and nothing there.
#include "tests/cosim/canif/CANIf_TestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

class CANIfBadInput : public CANIfFixture {};

struct tRow {
    const char *What;
    const char *From, *To; // the first From becomes To; with To NULL the file ends before From
    bool All;              // every From, not only the first
    int Rc;                // CANIf_Param_Get's result (0: taken as designed)
    const char *Says;      // a part of the one report ("@": the file's path, "$": the project
                           // directory), NULL for none
    const char *InitSays = nullptr; // taken: a part of CANIf_Init's one report, NULL for none
    const char *Skipped = nullptr;  // taken: the alias of the interface CANIf_Init leaves out
    bool NoProjectDir = false;      // read without a project directory: the working one is it
};

const tRow Rows[] = {
    {"a bit rate of 0", "CAN.0.Channel.0.Config = 500000", "CAN.0.Channel.0.Config = 0", false, -5,
     "1: CANIf_Param_Get: Cannot add CAN Interface 'CAN_A': CAN.0.Channel.0.Config = 0' is invalid"},
    {"a negative FD rate", "CAN.0.Channel.0.ConfigFD = 2000000", "CAN.0.Channel.0.ConfigFD = -2000000", false, -6,
     "1: CANIf_Param_Get: Cannot add CAN Interface 'CAN_A': CAN.0.Channel.0.ConfigFD = -2000000 is invalid"},
    {"an unknown filter kind", "256 16 std,can", "256 16 std,cam", false, -7,
     "1: CANIf_Param_Get: Cannot add CAN Interface 'CAN_A': filter line '256 16 std,cam' of key "
     "'CAN.0.Channel.0.IdFilter', file '@': unknown kind 'cam' (std, ext, can, canfd)"},
    {"standard filter identifiers beyond 11 bits", "512 1 std,can", "2048 1 std,can", false, -7,
     "filter line '2048 1 std,can' of key 'CAN.0.Channel.0.IdFilter', file '@': identifiers 2048 to 2048 "
     "beyond 0 .. 0x7ff of standard frames"},
    {"extended filter identifiers beyond 29 bits", "2024 1 std,canfd", "536870912 1 ext,canfd", false, -7,
     "filter line '536870912 1 ext,canfd' of key 'CAN.2.Channel.0.IdFilter', file '@': identifiers 536870912 "
     "to 536870912 beyond 0 .. 0x1fffffff of extended frames"},
    {"a huge filter count", "256 16 std,can", "256 4000000000 std,can", false, -7,
     "file '@': identifiers 256 to 4000000255 beyond 0 .. 0x7ff of standard frames"},
    {"a user CAN library that does not exist", "CAN.1.Channel.0.Config = 500000",
     "CAN.1.Channel.0.Config = 500000\nCAN.1.Channel.0.LibPath = lib/libCANIf_nothere.so", false, -8,
     "1: CANIf: Shared Library 'lib/libCANIf_nothere.so' not found (CAN Interface 'vcan0', key "
     "'CAN.1.Channel.0.LibPath', file '@')"},
    {"a negative vCAN slot", "CAN.0 = 0 vCAN", "CAN.0 = -5 vCAN", false, -4,
     "1: CANIf_Param_Get: Cannot add CAN Interface: CAN.0 = -5 vCAN is invalid: slot -5 beyond the virtual "
     "buses 0 to 3, file '@'"},
    {"a huge vCAN slot (a start-up failure with nothing in the log)", "CAN.0 = 0 vCAN", "CAN.0 = 99 vCAN", false,
     -4, "CAN.0 = 99 vCAN is invalid: slot 99 beyond the virtual buses 0 to 3, file '@'"},
    {"a vCAN node beyond 7", "CAN.0.Channel.1", "CAN.0.Channel.9", true, -4,
     "1: CANIf_Param_Get: Cannot add CAN Interface 'CAN_B' of key 'CAN.0.Channel.9', file '@': node 9 beyond "
     "the nodes 0 to 7 of a virtual bus"},
    {"a huge slot of a user library", "CAN.1 = 0 User", "CAN.1 = 70000 User", false, -4,
     "CAN.1 = 70000 User is invalid: slot 70000 beyond 0 to 65535, file '@'"},
    // A negative slot says the module is not there: CANIf_Init skips the interface, warning.
    {"slot -1 of a user library", "CAN.1 = 0 User", "CAN.1 = -1 User", false, 0, nullptr,
     "0: CANIf_Init: CAN Interface #3 (vcan0) initialization skipped: module User not present", "vcan0"},
    // A user interface is served by its driver library alone: looked for also by the default
    // name from its alias, and refused when it is not there.
    {"a user interface whose driver library is not there", "CAN.1.Channel.0 = vcan0",
     "CAN.1.Channel.0 = nosuchdev", false, -8,
     "1: CANIf: Shared Library 'libCANIf_nosuchdev.so' not found (CAN Interface 'nosuchdev' of kind User, "
     "which only a driver library serves: no key 'CAN.1.Channel.0.LibPath' names one, so its default name "
     "from the alias was looked for in the project directory '$' and its lib folders; file '@')"},
    // (it named "the project directory ''")
    {"a user interface whose driver library is not there, without a project directory", "CAN.1.Channel.0 = vcan0",
     "CAN.1.Channel.0 = nosuchdev", false, -8,
     "so its default name from the alias was looked for in the project directory '$' and its lib folders; file '@')",
     nullptr, nullptr, true},
    {"duplicate aliases", "CAN.0.Channel.1 = CAN_B", "CAN.0.Channel.1 = CAN_A", false, -4,
     "1: CANIf_Param_Get: Cannot add CAN Interface 'CAN_A' of key 'CAN.0.Channel.1', file '@': the alias of "
     "CAN Interface #0 already"},
    {"a file cut short after its settings", "# Virtual CAN on virtual bus 0", nullptr, false, -1,
     "1: CANIf_Param_Get: No CAN channels are configured in file '@' (no key CAN.<n> = <slot> <kind>: a file "
     "cut short?)"},
};

TEST_F(CANIfBadInput, EveryRowIsRefusedNamingFileKeyAndValueOrTakenAsDesigned)
{
    std::ifstream in(VTX_SOURCE_DIR "/examples/Project/Data/Config/CANIfParameters");
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string example = ss.str();
    ASSERT_FALSE(example.empty());
    // In the project's directory, as the program runs, with the build's driver of vcan0 in its
    // lib (as scripts/run.sh links the build's); the drivers of other aliases are not there.
    std::filesystem::create_directories(Dir / "lib");
    std::filesystem::create_symlink(VCAN0_DRIVER_PATH, Dir / "lib" / "libCANIf_vcan0.so");
    // CANIf_Init of the virtual CAN interfaces without the virtual bus above this layer.
    CANIf_VBus.SetCommParam = [](int, int, int, int) { return 0; };
    const InDir inProject(Dir);
    int refused = 0, asDesigned = 0;
    for (const tRow &r : Rows) {
        SCOPED_TRACE(r.What);
        Reports.clear();
        std::string body = example;
        size_t at = body.find(r.From);
        EXPECT_NE(at, std::string::npos) << r.From;
        if (at == std::string::npos) continue;
        if (r.To == nullptr) body.resize(at);
        for (; r.To != nullptr && at != std::string::npos; at = r.All ? body.find(r.From, at + 1) : std::string::npos)
            body.replace(at, strlen(r.From), r.To);
        const std::string path = (Dir / "CANIfParameters").string();
        std::ofstream(path) << body;
        InfoDelete(Ecu);
        Ecu = InfoNew();
        InfoSetStr(Ecu, "CANIfParameters", path.c_str());
        char empty[] = "";
        if (r.NoProjectDir) SimCore.ProjectDir = empty;
        EXPECT_EQ(CANIf_Param_Get(Ecu, nullptr), r.Rc);
        SimCore.ProjectDir = ProjectDir.data();
        std::string all;
        for (const std::string &x : Reports) all += x + "\n";
        if (r.Says == nullptr) {
            EXPECT_TRUE(Reports.empty()) << all;
        } else {
            std::string says = r.Says;
            for (size_t p; (p = says.find('@')) != std::string::npos;) says.replace(p, 1, path);
            for (size_t p; (p = says.find('$')) != std::string::npos;) says.replace(p, 1, ProjectDir);
            EXPECT_EQ(Reports.size(), 1u) << all;
            if (!Reports.empty()) {
                EXPECT_NE(Reports[0].find(says), std::string::npos) << says << "\nin:\n" << all;
            }
        }
        EXPECT_EQ(CANIf_Mgr.nIfs == 0 ? nullptr : CANIf_Mgr.Ifs[CANIf_Mgr.nIfs], nullptr);
        if (r.InitSays != nullptr) {
            // Taken, and left out by the initialisation with its warning: no quantities, no
            // slot; the others initialised.
            Reports.clear();
            EXPECT_EQ(CANIf_Init(), 0);
            ASSERT_EQ(Reports.size(), 1u) << all;
            EXPECT_NE(Reports[0].find(r.InitSays), std::string::npos) << Reports[0];
            EXPECT_EQ(CANIf_GetSlot(r.Skipped), -1);
            EXPECT_EQ(DDictGetEntry(("CANIf." + std::string(r.Skipped) + ".Rx").c_str()), nullptr);
            EXPECT_NE(DDictGetEntry("CANIf.CAN_A.Rx"), nullptr) << "the others' quantities declared";
        }
        (r.Rc != 0 ? refused : asDesigned) += 1;
        CANIf_Cleanup();
        CANIf_Init_First();
    }
    printf("CAN interface input: %d refused, %d taken as designed\n", refused, asDesigned);
}

} // namespace

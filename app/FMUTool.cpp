// vtxfmu: prepares FMUs for the program. "vtxfmu import FILE.fmu CLASS" unpacks the archive into
// Plugins/<kind> of the project (the current directory, or the one given with -d), copies it to
// Plugins/<kind>.fmu and writes Plugins/<kind>.pluginfo for the model class, with a link for
// every FMU variable named like one of the class's interface variables (the plug-in interface
// file lists them). "-k KEYFILE" appends the keys of KEYFILE to the plug-in info file (links of
// inputs that no interface variable names, configuration keys): the inputs it links are linked.
// Exit status: 0 imported, 1 refused (the reason on stderr), 2 bad usage.
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "cosim/fmi/FMU.h"
#include "cosim/fmi/FMU_Import.h"
#include "cosim/fmi/Plugins.h"
#include "driver/env/Environment.h"
#include "driver/maneuver/DrivMan.h"
#include "driver/maneuver/SelectorCtrlMapping.h"
#include "driver/maneuver/VehicleControl.h"
#include "driver/maneuver/VhclOperator.h"
#include "vehicle/fmu/Vhcl_FMU.h"
#include "vehicle/pt/arch/PT_Modular.h"
#include "vehicle/pt/fmu/PT_FMU.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

int usage()
{
    fprintf(stderr,
            "usage: vtxfmu import FILE.fmu CLASS [-d PROJECTDIR] [-k KEYFILE]\n"
            "  imports the FMU for the model class CLASS (for example Aero, Steering, Tire,\n"
            "  TireCPMod, UniversalMC, Brake, PTEngine, VehicleControl) into PROJECTDIR/Plugins\n"
            "  (default: the current directory);\n"
            "  the keys of KEYFILE (links, configuration) are appended to its plug-in info file\n");
    return 2;
}

int report(int errClass, const char *text, int kind)
{
    (void)errClass;
    const char *what = kind == LogKind_Err ? "error: " : kind == LogKind_Warn ? "warning: " : "";
    fprintf(kind == LogKind_Info ? stdout : stderr, "vtxfmu: %s%s%s", what, text,
            text[0] != '\0' && text[std::strlen(text) - 1] == '\n' ? "" : "\n");
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    const char *dir = ".";
    const char *keyFile = nullptr;
    const char *words[3] = {};
    int n = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-d") == 0 && i + 1 < argc)
            dir = argv[++i];
        else if (std::strcmp(argv[i], "-k") == 0 && i + 1 < argc)
            keyFile = argv[++i];
        else if (argv[i][0] == '-' || n == 3)
            return usage();
        else
            words[n++] = argv[i];
    }
    if (n != 3 || std::strcmp(words[0], "import") != 0) return usage();

    LogOutputHook = report;
    FMU_Init();
    // The proxies the program registers, so that the links name the same interface variables.
    Steering_Register_FMU();
    TireCPI_Register_FMU();
    TireCPMod_Register_FMU();
    Aero_Register_FMU();
    Susp_Register_FMUs();
    UniversalMC_Register_FMU();
    Brake_Register_FMU();
    HydBrakeSys_Register_FMU();
    HydBrakeCtrl_Register_FMU();
    AirBrakeSys_Register_FMU();
    AirBrakeCtrl_Register_FMU();
    PowerTrain_Register_FMUs();
    Env_Register_FMU();
    UserDriver_Register_FMU();
    VehicleControl_Register_FMU();
    VhclOperator_Register_FMU();
    p_SelectorCtrlMapping_Register_FMU();
    Plugins_Init(); // the Generic class proxy of the plug-ins

    const int modelClass = Model_LookupClass(words[2]);
    int rc = 1;
    tFMUImportSummary sum;
    std::string keys;
    if (keyFile != nullptr) {
        std::ifstream in(keyFile, std::ios::binary);
        if (!in) {
            fprintf(stderr, "vtxfmu: error: can't read the key file '%s'\n", keyFile);
            return 2;
        }
        keys.assign(std::istreambuf_iterator<char>(in), {});
    }
    if (modelClass == 0) {
        fprintf(stderr, "vtxfmu: error: '%s' is no model class\n", words[2]);
    } else if (FMU_Import(words[1], modelClass, dir, &sum) == 0) {
        rc = 0;
        const std::string info = std::string(dir) + "/Plugins/" + sum.kind + ".pluginfo";
        if (keyFile != nullptr) {
            std::ofstream out(info, std::ios::binary | std::ios::app);
            out << "\n" << keys;
            if (!out) {
                fprintf(stderr, "vtxfmu: error: can't append the keys of '%s' to '%s'\n", keyFile,
                        info.c_str());
                rc = 1;
            }
        }
        printf("vtxfmu: %s imported as Plugins/%s (FMI %s, model class %s): %d links written%s%s\n",
               words[1], sum.kind.c_str(), FMU_FMIVersion2Str(sum.fmiVersion), words[2], sum.nLinks,
               keyFile != nullptr ? ", the keys of " : "", keyFile != nullptr ? keyFile : "");
        // What is left for the user: information, not a fault of the import.
        for (const std::string &in : sum.unlinked)
            if (keys.find("FMUIn." + in + ".Link") == std::string::npos)
                printf("vtxfmu: note: no interface variable of %s is named like the input '%s': "
                       "link it in Plugins/%s.pluginfo (FMUIn.%s.Link, .Rel)\n",
                       words[2], in.c_str(), sum.kind.c_str(), in.c_str());
    }
    FMU_Cleanup();
    return rc;
}

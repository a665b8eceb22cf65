// Model check of the vehicle: the design report "ModelCheck.txt" and the result files that the
// checks share, the weight of the checks selected and their progress. Owns the open design
// file. Test-run start thread, before the simulation begins; never in the cycle.
#include "vehicle/ModelCheck.h"

#include "core/dict/OutQuantLog.h"
#include "core/rt/EnvUtils.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "vehicle/Vehicle.h"
#include "vehicle/pt/arch/PT_XWD.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

constexpr const char *DesignFName = "ModelCheck.txt";

std::string DesignFPath; // full path of the design file; empty: none
FILE *DesignFile;        // the design file while open

const char *text(const char *s)
{
    return s != nullptr ? s : "";
}

// The model-check directory of the run when files may be written there, else NULL (logged).
// Its last part comes from the model-check parameter file, and files are deleted and
// directories made below it: it must keep inside the project, or inside the output folder
// (which the command line may put elsewhere), and have no ".." step.
const char *checkedDir(void)
{
    const char *dir = SimCore.ModelCheckDir;
    if (dir == nullptr || dir[0] == '\0') {
        LogErrF(EC_Init, "ModelCheck: no output directory");
        return nullptr;
    }
    const std::string out = PathJoin(3, text(SimCore.ProjectDir), text(SimCore.OutputDir),
                                      text(SimCore.SubProject));
    if (PathStaysBelowDir(dir, text(SimCore.ProjectDir)) || PathStaysBelowDir(dir, out.c_str()))
        return dir;
    LogErrF(EC_Init, "ModelCheck: output directory '%s' is not inside the project", dir);
    return nullptr;
}

// DesignFPath from the model-check directory; false (path empty) when it is refused.
bool makeDesignPath(void)
{
    const char *dir = checkedDir();
    DesignFPath = dir != nullptr ? std::string(dir) + "/" + DesignFName : std::string();
    return dir != nullptr;
}

void closeDesignFile(void)
{
    if (DesignFile != nullptr) std::fclose(DesignFile);
    DesignFile = nullptr;
}

// Non-zero value of key in the model-check parameters.
bool isSet(tInfo *inf, const char *key)
{
    return iGetIntOpt(inf, key, 0) != 0;
}

} // namespace

// ---- design report ----

void ModelCheck_BeforePre_Begin(void)
{
    if (Vehicle.MC.WeightSum == 0) ModelCheck_WeightSum();
    closeDesignFile();
    DesignFPath.clear();
    if (!makeDesignPath()) return;

    std::remove(DesignFPath.c_str()); // a report of an earlier check must not survive
    if (PathCreateWOFN(DesignFPath.c_str()) != 0)
        LogErrF(EC_Init, "ModelCheck: Can't create directory, file '%s'", DesignFPath.c_str());
    DesignFile = std::fopen(DesignFPath.c_str(), "w");
    if (DesignFile == nullptr)
        LogErrF(EC_Init, "Can't open file '%s' for %s", DesignFPath.c_str(), "writing");
}

FILE *ModelCheck_OpenAppendDesignFile(void)
{
    if (DesignFile != nullptr) return DesignFile;
    if (DesignFPath.empty() && !makeDesignPath()) return nullptr;
    DesignFile = std::fopen(DesignFPath.c_str(), "a");
    if (DesignFile == nullptr)
        LogErrF(EC_Init, "Can't open file '%s' for %s", DesignFPath.c_str(), "appending");
    return DesignFile;
}

void ModelCheck_AfterPre_Begin(void)
{
    if (DesignFile != nullptr) return;
    ModelCheck_OpenAppendDesignFile();
    if (Vehicle.MC.WeightSum == 0) ModelCheck_WeightSum();
}

void ModelCheck_End(void)
{
    closeDesignFile();
    DesignFPath.clear();
}

void ModelCheck_Cleanup(void)
{
    ModelCheck_End();
}

const char *ModelCheck_GetDesignFName(void)
{
    return DesignFName;
}

FILE *ModelCheck_GetDesignFile(void)
{
    return DesignFile;
}

// ---- result files ----

int ModelCheck_CreateFile(const char *name)
{
    // The name comes from a check; it still may not climb out of the directory.
    if (name == nullptr || name[0] == '\0' || !PathStaysBelow(name)) {
        LogErrF(EC_Init, "ModelCheck: invalid result file name '%s'", text(name));
        return -1;
    }
    const char *dir = checkedDir();
    if (dir == nullptr) return -1;

    const char *format = SimCore.SimParam != nullptr
                             ? iGetStrOpt(SimCore.SimParam, "ModelCheck.Format", "")
                             : "";
    if (format == nullptr || format[0] == '\0')
        format = SimCore.ModelCheckInf != nullptr ? iGetStrOpt(SimCore.ModelCheckInf, "Format", "")
                                                  : "";
    if (format == nullptr || format[0] == '\0') format = "ascii";
    const std::string fmt = format; // the parameter handles may be rewritten meanwhile
    const char *ext = fmt == "ascii" ? ".dat" : ".erg";

    const std::string path = std::string(dir) + "/" + name + ext;
    return OutQuant_CreateFiles(path.c_str(), fmt.c_str());
}

void ModelCheck_OutQuant_AppendTRInfo(void)
{
    tInfo *tr = SimCore.TestRunInf;
    auto trStr = [tr](const char *key) {
        const char *v = tr != nullptr ? iGetStrOpt(tr, key, "") : "";
        return text(v);
    };
    const char *version =
        SimCore.ConfigInf != nullptr ? iGetStrOpt(SimCore.ConfigInf, "Vantorix.Version", "") : "";
    OutQuant_AppendLine("Vantorix.Version =\t%s", text(version));
    OutQuant_AppendLine("App.Version =\t\t%s", text(AppStartInfo.AppVersion));
    OutQuant_AppendLine("App.BuildVersion =\t%s", text(AppStartInfo.AppBuildVersion));
    OutQuant_AppendLine("TestRun.Vehicle =\t%s", trStr("Vehicle"));
    for (int k = 0; k < Vehicle.Cfg.nWheels; k++) {
        char key[16];
        snprintf(key, sizeof key, "Tire.%d", k);
        OutQuant_AppendLine("TestRun.%s =\t%s", key, trStr(key));
    }
}

// ---- weight and progress ----

void ModelCheck_WeightSum(void)
{
    // The core reads the model-check parameter file at the test-run start when it exists;
    // without it every key counts as absent.
    Vehicle.MC.WeightSum = 0;
    tInfo *mc = SimCore.ModelCheckInf;
    if (mc == nullptr) return;
    static const struct {
        const char *key;
        int weight;
    } weights[] = {{"VehicleChar_BeforePre.DoIt", 1}, {"Aero.DoIt", 1},
                   {"Tire.DoIt", 3},                  {"SuspForceEl.DoIt", 1},
                   {"SuspKnC.DoIt", 1},               {"SPMM.DoIt", 170},
                   {"Brake.DoIt", 3},                 {"VehicleChar_AfterPre.DoIt", 1}};
    int sum = 0;
    for (const auto &w : weights)
        if (isSet(mc, w.key)) sum += w.weight;
    // The driver's course file is written when the driver model starts, which happens while
    // the models are created, before the checks begin and ask for the sum; a model-check start
    // stops after its checks, so a driver that did not start then never writes it. Its weight
    // counts exactly when it was written, which the progress made so far shows (the test-run
    // preparation set it to 0).
    const int driverWeight = 2;
    if (isSet(mc, "Driver.DoIt")) sum += std::clamp(Vehicle.MC.Progress, 0, driverWeight);
    // The engine-torque and power-train checks run on the value 1 of their keys, and a missing
    // key selects them (the power train's key follows the engine's, which defaults to 1); each
    // counts exactly when its check runs, so the progress ends at the sum. The power-train
    // check skips a power train of the kind "HEV_Any", so its weight does too.
    const int engineTrq = iGetIntOpt(mc, "EngineTrq.DoIt", 1);
    if (engineTrq == 1) sum += 1;
    if (iGetIntOpt(mc, "PowerTrain.DoIt", engineTrq) == 1 && Vehicle.Cfg.PTKind != PTKind_HEV_Any)
        sum += 10;
    Vehicle.MC.WeightSum = sum;
}

void ModelCheck_SetProgress(int progress)
{
    Vehicle.MC.Progress = progress;
    if (progress != 0) SimCore_ZidMsg_ForceSend(); // the GUI shows the progress at once
}

void ModelCheck_IncrProgress(int n)
{
    Vehicle.MC.Progress += n;
    if (Vehicle.MC.Progress != 0) SimCore_ZidMsg_ForceSend();
}

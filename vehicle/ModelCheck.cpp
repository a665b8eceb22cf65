// Model check of the vehicle: its progress, which the core's state message reports, the frame
// around its output and its output files. No check of a vehicle part runs yet, so the frame
// writes nothing and no quantity output is being built.
#include "vehicle/ModelCheck.h"

#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/Vehicle.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

void ModelCheck_SetProgress(int progress)
{
    Vehicle.MC.Progress = progress;
    if (progress != 0) SimCore_ZidMsg_ForceSend(); // the GUI shows the progress at once
}
void ModelCheck_BeforePre_Begin(void) {}
void ModelCheck_AfterPre_Begin(void) {}
void ModelCheck_End(void) {}

int ModelCheck_CreateFile(const char *name)
{
    if (!name || !*name || !SimCore.ModelCheckDir || !*SimCore.ModelCheckDir) {
        LogErrF(EC_General, "ModelCheck: no output directory for file '%s'", name ? name : "");
        return -1;
    }
    const std::string path = std::string(SimCore.ModelCheckDir) + "/" + name;
    FILE *fp = std::fopen(path.c_str(), "w");
    if (!fp) {
        LogErrF(EC_General, "ModelCheck: can't create file '%s': %s", path.c_str(),
                std::strerror(errno));
        return -1;
    }
    std::fclose(fp);
    return 0;
}

void ModelCheck_OutQuant_AppendTRInfo(void)
{
    // The lines go to the quantity output of a running check; none runs.
}

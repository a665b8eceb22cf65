// Model check of the vehicle: its progress, which the core's state message reports, and the
// frame around its output. No check runs yet, so the frame writes nothing.
#include "ModelCheck.h"

#include "SimCore_Zid.h"
#include "Vehicle.h"

void ModelCheck_SetProgress(int progress)
{
    Vehicle.MC.Progress = progress;
}
void ModelCheck_BeforePre_Begin(void) {}
void ModelCheck_AfterPre_Begin(void) {}
void ModelCheck_End(void) {}

// The hook tables through which the simulation core reaches the application and the models;
// the program fills them at start-up (Main_InstallApplication), tests fill what they need.
#include "core/sim/SimCore_Main.h"

tSimCoreApp SimCore_App;
tSimCoreCoSim SimCore_CoSim;
tSimCoreDriver SimCore_Driver;
tSimCoreRoad SimCore_Road;

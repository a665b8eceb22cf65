// Body variant CarEngSPMM: the variant CarEng on the suspension test rig. The rig prescribes
// the body's motion, so the four wheel travels and the engine's five coordinates are free.
// Cycle thread; nothing here allocates.
#include "vehicle/generated/Vhcl_MV.h"

#include "vehicle/generated/MV_Car.h"

namespace {

tMVRotXY rot[1]; // rotations of the mount angles, from the kinematics

constexpr auto Desc = mv_CarEngDesc(rot[0]);

tMVPrescribedWork<Desc> work; // what the kinematics leaves for the dynamics, the holding wrench

} // namespace

MV_RIG_OPERATIONS(CarEngSPMM, mv_MountRot(rot[0], mv_Eng))

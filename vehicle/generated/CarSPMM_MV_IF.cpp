// Body variant CarSPMM: the variant Car on the suspension test rig. The rig prescribes the
// body's motion, so only the four wheel travels are free.
// Cycle thread; nothing here allocates.
#include "vehicle/generated/Vhcl_MV.h"

#include "vehicle/generated/MV_Car.h"

namespace {

constexpr auto Desc = MV_CarDesc;

tMVPrescribedWork<Desc> work; // what the kinematics leaves for the dynamics, the holding wrench

} // namespace

MV_RIG_OPERATIONS(CarSPMM, (void)0)

// Body variant Car: the rigid two-axle body (parts A and B turning together) with four wheel
// carriers, each guided by its wheel travel.
// Cycle thread; nothing here allocates.
#include "vehicle/generated/Vhcl_MV.h"

#include "vehicle/generated/MV_Car.h"

namespace {

constexpr auto Desc = MV_CarDesc;

tMVWorkOf<Desc> work; // what the kinematics leaves for the dynamics

} // namespace

MV_VARIANT_OPERATIONS(Car, (void)0)

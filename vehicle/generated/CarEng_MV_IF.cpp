// Body variant CarEng: the rigid two-axle body carrying an elastically mounted engine
// (coordinates 10 to 14).
// Cycle thread; nothing here allocates.
#include "vehicle/generated/Vhcl_MV.h"

#include "vehicle/generated/MV_Car.h"

namespace {

tMVRotXY rot[1]; // rotations of the joint and mount angles, from the kinematics

constexpr auto Desc = mv_CarEngDesc(rot[0]);

tMVWorkOf<Desc> work; // what the kinematics leaves for the dynamics

} // namespace

MV_VARIANT_OPERATIONS(CarEng, mv_MountRot(rot[0], mv_Eng))

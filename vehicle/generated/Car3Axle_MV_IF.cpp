// Body variant Car3Axle: the rigid three-axle body with six wheel carriers FL, FR, RL, RR, RL2,
// RR2 (coordinates 6 to 11), an elastically mounted cab (12 to 16) and platform (17 to 21), both
// always in the equations. Cycle thread; nothing here allocates.
#include "vehicle/generated/Vhcl_MV.h"

#include "vehicle/generated/MV_Car.h"

namespace {

tMVRotXY rot[2]; // rotations of the mount angles, from the kinematics

constexpr auto Desc = [] {
    tMVBuild<tMVDesc<22, 18, 18, 12 + 6 + 2 * MV_MountedWrenches, 6>> b;
    const tMVBodyFrames fr = mv_RigidBody(b);
    mv_BodyLoads(b, fr);
    for (int i = 0; i < 6; i++) mv_Carrier(b, i, fr.A, 6 + i);
    mv_MountedBody(b, mv_Cab, fr.A, 12, rot[0], true, fr);
    mv_MountedBody(b, mv_Plf, fr.A, 17, rot[1], true, fr);
    return b.finish();
}();

tMVWorkOf<Desc> work; // what the kinematics leaves for the dynamics

} // namespace

MV_VARIANT_OPERATIONS(Car3Axle, (mv_MountRot(rot[0], mv_Cab), mv_MountRot(rot[1], mv_Plf)))

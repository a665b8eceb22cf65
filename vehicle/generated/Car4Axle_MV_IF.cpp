// Body variant Car4Axle: the rigid four-axle body with eight wheel carriers FL, FR, RL, RR, RL2,
// RR2, FL2, FR2 (coordinates 6 to 13, by slot number: the second front axle last), an elastically
// mounted cab (14 to 18) and platform (19 to 23), both always in the equations. Cycle thread;
// nothing here allocates.
#include "vehicle/generated/Vhcl_MV.h"

#include "vehicle/generated/MV_Car.h"

namespace {

tMVRotXY rot[2]; // rotations of the mount angles, from the kinematics

constexpr auto Desc = [] {
    tMVBuild<tMVDesc<24, 20, 20, 12 + 8 + 2 * MV_MountedWrenches, 8>> b;
    const tMVBodyFrames fr = mv_RigidBody(b);
    mv_BodyLoads(b, fr);
    for (int i = 0; i < 8; i++) mv_Carrier(b, i, fr.A, 6 + i);
    mv_MountedBody(b, mv_Cab, fr.A, 14, rot[0], true, fr);
    mv_MountedBody(b, mv_Plf, fr.A, 19, rot[1], true, fr);
    return b.finish();
}();

tMVWorkOf<Desc> work; // what the kinematics leaves for the dynamics

} // namespace

MV_VARIANT_OPERATIONS(Car4Axle, (mv_MountRot(rot[0], mv_Cab), mv_MountRot(rot[1], mv_Plf)))

// Body variant Car6Axle: the rigid six-axle body with twelve wheel carriers, FL, FR, RL, RR, RL2,
// RR2, FL2, FR2 (coordinates 6 to 13, by slot number), an elastically mounted cab (14 to 18) and
// platform (19 to 23), both always in the equations, and the third and fourth rear axles' RL3,
// RR3, RL4, RR4 after them (24 to 27). Cycle thread; nothing here allocates.
#include "vehicle/generated/Vhcl_MV.h"

#include "vehicle/generated/MV_Car.h"

namespace {

tMVRotXY rot[2]; // rotations of the mount angles, from the kinematics

constexpr auto Desc = [] {
    tMVBuild<tMVDesc<28, 24, 24, 12 + 12 + 2 * MV_MountedWrenches, 12>> b;
    const tMVBodyFrames fr = mv_RigidBody(b);
    mv_BodyLoads(b, fr);
    for (int i = 0; i < 8; i++) mv_Carrier(b, i, fr.A, 6 + i);
    mv_MountedBody(b, mv_Cab, fr.A, 14, rot[0], true, fr);
    mv_MountedBody(b, mv_Plf, fr.A, 19, rot[1], true, fr);
    for (int i = 8; i < 12; i++) mv_Carrier(b, i, fr.A, 16 + i);
    return b.finish();
}();

tMVWorkOf<Desc> work; // what the kinematics leaves for the dynamics

} // namespace

MV_VARIANT_OPERATIONS(Car6Axle, (mv_MountRot(rot[0], mv_Cab), mv_MountRot(rot[1], mv_Plf)))

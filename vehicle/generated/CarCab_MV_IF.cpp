// Body variant CarCab: the rigid two-axle body carrying an elastically mounted cab
// (coordinates 10 to 14) and platform (15 to 19), both always in the equations; a body that is
// not mounted keeps its placeholder and its coordinates are not integrated.
// Cycle thread; nothing here allocates.
#include "vehicle/generated/Vhcl_MV.h"

#include "vehicle/generated/MV_Car.h"

namespace {

tMVRotXY rot[2]; // rotations of the joint and mount angles, from the kinematics

constexpr auto Desc = [] {
    tMVBuild<tMVDesc<20, 16, 16, 50, 4>> b;
    const tMVBodyFrames fr = mv_RigidBody(b);
    mv_BodyLoads(b, fr);
    for (int i = 0; i < 4; i++) mv_Carrier(b, i, fr.A, 6 + i);
    mv_MountedBody(b, mv_Cab, fr.A, 10, rot[0], true, fr);
    mv_MountedBody(b, mv_Plf, fr.A, 15, rot[1], true, fr);
    return b.finish();
}();

tMVWorkOf<Desc> work; // what the kinematics leaves for the dynamics

} // namespace

MV_VARIANT_OPERATIONS(CarCab, (mv_MountRot(rot[0], mv_Cab), mv_MountRot(rot[1], mv_Plf)))

// Body variant CarEng: the rigid two-axle body carrying an elastically mounted engine
// (coordinates 10 to 14).
// Cycle thread; nothing here allocates.
#include "vehicle/generated/Vhcl_MV.h"

#include "vehicle/generated/MV_Car.h"

namespace {

tMVRotXY rot[1]; // rotations of the joint and mount angles, from the kinematics

constexpr auto Desc = [] {
    tMVBuild<tMVDesc<15, 11, 11, 34, 4>> b;
    const tMVBodyFrames fr = mv_RigidBody(b);
    mv_BodyLoads(b, fr);
    for (int i = 0; i < 4; i++) mv_Carrier(b, i, fr.A, 6 + i);
    mv_MountedBody(b, mv_Eng, fr.A, 10, rot[0], false, fr);
    return b.finish();
}();

tMVWorkOf<Desc> work; // what the kinematics leaves for the dynamics

} // namespace

MV_VARIANT_OPERATIONS(CarEng, mv_MountRot(rot[0], mv_Eng))

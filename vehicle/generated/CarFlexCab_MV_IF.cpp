// Body variant CarFlexCab: the flexible two-axle body with an elastically mounted cab on part A
// (coordinates 12 to 16) and platform on part B (17 to 21).
// Cycle thread; nothing here allocates.
#include "vehicle/generated/Vhcl_MV.h"

#include "vehicle/generated/MV_Car.h"

namespace {

tMVRotXY rot[3]; // rotations of the joint and mount angles, from the kinematics

constexpr auto Desc = [] {
    tMVBuild<tMVDesc<22, 18, 16, 50, 4>> b;
    const tMVBodyFrames fr = mv_FlexBody(b, 6, rot[0]);
    mv_BodyLoads(b, fr);
    for (int i = 0; i < 4; i++) mv_Carrier(b, i, i < 2 ? fr.A : fr.B, 8 + i);
    mv_MountedBody(b, mv_Cab, fr.A, 12, rot[1], true, fr);
    mv_MountedBody(b, mv_Plf, fr.B, 17, rot[2], true, fr);
    return b.finish();
}();

tMVWorkOf<Desc> work; // what the kinematics leaves for the dynamics

} // namespace

MV_VARIANT_OPERATIONS(CarFlexCab, (mv_FlexRot(rot[0]), mv_MountRot(rot[1], mv_Cab),
                                   mv_MountRot(rot[2], mv_Plf)))

// Body variant CarFlexEng: the flexible two-axle body with an elastically mounted engine on
// part A (coordinates 12 to 16).
// Cycle thread; nothing here allocates.
#include "vehicle/generated/Vhcl_MV.h"

#include "vehicle/generated/MV_Car.h"

namespace {

tMVRotXY rot[2]; // rotations of the joint and mount angles, from the kinematics

constexpr auto Desc = [] {
    tMVBuild<tMVDesc<17, 13, 11, 34, 4>> b;
    const tMVBodyFrames fr = mv_FlexBody(b, 6, rot[0]);
    mv_BodyLoads(b, fr);
    for (int i = 0; i < 4; i++) mv_Carrier(b, i, i < 2 ? fr.A : fr.B, 8 + i);
    mv_MountedBody(b, mv_Eng, fr.A, 12, rot[1], false, fr);
    return b.finish();
}();

tMVWorkOf<Desc> work; // what the kinematics leaves for the dynamics

} // namespace

MV_VARIANT_OPERATIONS(CarFlexEng, (mv_FlexRot(rot[0]), mv_MountRot(rot[1], mv_Eng)))

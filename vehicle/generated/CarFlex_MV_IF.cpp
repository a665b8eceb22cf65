// Body variant CarFlex: the flexible two-axle body, parts A and B joined at the joint point with
// torsion and bending (coordinates 6, 7); the front carriers ride on A, the rear ones on B.
// Cycle thread; nothing here allocates.
#include "vehicle/generated/Vhcl_MV.h"

#include "vehicle/generated/MV_Car.h"

namespace {

tMVRotXY rot[1]; // rotations of the joint and mount angles, from the kinematics

constexpr auto Desc = [] {
    tMVBuild<tMVDesc<12, 8, 10, 16, 4>> b;
    const tMVBodyFrames fr = mv_FlexBody(b, 6, rot[0]);
    mv_BodyLoads(b, fr);
    for (int i = 0; i < 4; i++) mv_Carrier(b, i, i < 2 ? fr.A : fr.B, 8 + i);
    return b.finish();
}();

tMVWorkOf<Desc> work; // what the kinematics leaves for the dynamics

} // namespace

MV_VARIANT_OPERATIONS(CarFlex, mv_FlexRot(rot[0]))

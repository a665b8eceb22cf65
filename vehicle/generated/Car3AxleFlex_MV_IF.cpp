// Body variant Car3AxleFlex: the flexible three-axle body, the rear part turned against the front
// part by the joint's torsion and bending (coordinates 6, 7); FL, FR (8, 9) and the cab (14 to 18)
// on the front part, RL, RR, RL2, RR2 (10 to 13) and the platform (19 to 23) on the rear part.
// Cycle thread; nothing here allocates.
#include "vehicle/generated/Vhcl_MV.h"

#include "vehicle/generated/MV_Car.h"

namespace {

tMVRotXY rot[3]; // rotations of the joint and mount angles, from the kinematics

constexpr auto Desc = [] {
    tMVBuild<tMVDesc<24, 20, 18, 12 + 6 + 2 * MV_MountedWrenches, 6>> b;
    const tMVBodyFrames fr = mv_FlexBody(b, 6, rot[0]);
    mv_BodyLoads(b, fr);
    for (int i = 0; i < 6; i++) mv_Carrier(b, i, i < 2 ? fr.A : fr.B, 8 + i);
    mv_MountedBody(b, mv_Cab, fr.A, 14, rot[1], true, fr);
    mv_MountedBody(b, mv_Plf, fr.B, 19, rot[2], true, fr);
    return b.finish();
}();

tMVWorkOf<Desc> work; // what the kinematics leaves for the dynamics

} // namespace

MV_VARIANT_OPERATIONS(Car3AxleFlex, (mv_FlexRot(rot[0]), mv_MountRot(rot[1], mv_Cab),
                                     mv_MountRot(rot[2], mv_Plf)))

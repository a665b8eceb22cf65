// Body variant Car6AxleFlex: the flexible six-axle body, the rear part turned against the front
// part by the joint's torsion and bending (coordinates 6, 7); the wheel travels by slot number
// (8 to 15), then the cab (16 to 20) and the platform (21 to 25), then RL3, RR3, RL4, RR4 (26 to
// 29). FL, FR, FL2, FR2 and the cab ride on the front part; RL to RR4 and the platform on the
// rear part. Cycle thread; nothing here allocates.
#include "vehicle/generated/Vhcl_MV.h"

#include "vehicle/generated/MV_Car.h"

namespace {

tMVRotXY rot[3]; // rotations of the joint and mount angles, from the kinematics

// Slots of the two front axles ride on the front part.
constexpr bool onFront(int slot)
{
    return slot < 2 || slot == 6 || slot == 7;
}

constexpr auto Desc = [] {
    tMVBuild<tMVDesc<30, 26, 24, 12 + 12 + 2 * MV_MountedWrenches, 12>> b;
    const tMVBodyFrames fr = mv_FlexBody(b, 6, rot[0]);
    mv_BodyLoads(b, fr);
    for (int i = 0; i < 8; i++) mv_Carrier(b, i, onFront(i) ? fr.A : fr.B, 8 + i);
    mv_MountedBody(b, mv_Cab, fr.A, 16, rot[1], true, fr);
    mv_MountedBody(b, mv_Plf, fr.B, 21, rot[2], true, fr);
    for (int i = 8; i < 12; i++) mv_Carrier(b, i, fr.B, 18 + i);
    return b.finish();
}();

tMVWorkOf<Desc> work; // what the kinematics leaves for the dynamics

} // namespace

MV_VARIANT_OPERATIONS(Car6AxleFlex, (mv_FlexRot(rot[0]), mv_MountRot(rot[1], mv_Cab),
                                     mv_MountRot(rot[2], mv_Plf)))

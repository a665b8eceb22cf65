// Body variant CarFrcCplr: the rigid two-axle body whose rear axle is force coupled (part A
// without the bodies the axle's own model moves, car_FrcCplBodyA); the front carriers ride on
// their wheel travels (coordinates 6, 7).
// Cycle thread; nothing here allocates.
#include "vehicle/generated/Vhcl_MV.h"

#include "vehicle/generated/MV_Car.h"

namespace {

constexpr auto Desc = [] {
    tMVBuild<tMVDesc<8, 4, 8, 15, 2>> b;
    const tMVBodyFrames fr = mv_RigidBody(b);
    mv_BodyLoads(b, fr, car.BdyAFrcCpl);
    mv_Carrier(b, 0, fr.A, 6);
    mv_Carrier(b, 1, fr.A, 7);
    mv_CouplingLoad(b, fr, 1);
    return b.finish();
}();

tMVWorkOf<Desc> work; // what the kinematics leaves for the dynamics

} // namespace

MV_VARIANT_OPERATIONS(CarFrcCplr, (void)0)

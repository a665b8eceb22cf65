// Body variant CarFrcCplf: the rigid two-axle body whose front axle is force coupled: its
// carriers belong to the axle's own model, which acts on the body through its coupling record
// (part A without the bodies that model moves, car_FrcCplBodyA); the rear carriers ride on their
// wheel travels (coordinates 6, 7).
// Cycle thread; nothing here allocates.
#include "vehicle/generated/Vhcl_MV.h"

#include "vehicle/generated/MV_Car.h"

namespace {

constexpr auto Desc = [] {
    tMVBuild<tMVDesc<8, 4, 8, 16, 2>> b;
    const tMVBodyFrames fr = mv_RigidBody(b);
    mv_BodyLoads(b, fr, car.BdyAFrcCpl);
    mv_Carrier(b, 2, fr.A, 6);
    mv_Carrier(b, 3, fr.A, 7);
    // Only the front record is filled in this configuration; the rear one stays zero.
    mv_CouplingLoad(b, fr, 0);
    mv_CouplingLoad(b, fr, 1);
    return b.finish();
}();

tMVWorkOf<Desc> work; // what the kinematics leaves for the dynamics

} // namespace

MV_VARIANT_OPERATIONS(CarFrcCplf, (void)0)

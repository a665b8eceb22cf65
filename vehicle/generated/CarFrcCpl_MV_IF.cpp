// Body variant CarFrcCpl: the rigid two-axle body with both axles force coupled: the body alone
// (part A without the bodies the axles' own models move, car_FrcCplBodyA), loaded by the two
// axles' coupling records.
// Cycle thread; nothing here allocates.
#include "vehicle/generated/Vhcl_MV.h"

#include "vehicle/generated/MV_Car.h"

namespace {

constexpr auto Desc = [] {
    tMVBuild<tMVDesc<6, 2, 6, 14, 0>> b;
    const tMVBodyFrames fr = mv_RigidBody(b);
    mv_BodyLoads(b, fr, car.BdyAFrcCpl);
    mv_CouplingLoad(b, fr, 0);
    mv_CouplingLoad(b, fr, 1);
    return b.finish();
}();

tMVWorkOf<Desc> work; // what the kinematics leaves for the dynamics

} // namespace

MV_VARIANT_OPERATIONS(CarFrcCpl, (void)0)

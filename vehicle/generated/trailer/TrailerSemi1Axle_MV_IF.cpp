// Body model Semi_1Axle: the semitrailer of 1 axle, wheels FL, FR (travels: coordinates
// 6 to 7) on the trailer frame, hitch and rear coupling; one work area per trailer slot.
// Cycle thread and test-run start; nothing here allocates.
#include "vehicle/generated/trailer/TrailerMV.h"

#include "vehicle/generated/trailer/MV_Trailer.h"

namespace {

constexpr auto Desc = mv_SemiTrailerDesc<2>();

tMVTrailerWork<Desc> work[Trailer_nMax]; // what each trailer's kinematics leaves for its dynamics

} // namespace

MV_TRAILER_OPERATIONS(Semi1Axle)

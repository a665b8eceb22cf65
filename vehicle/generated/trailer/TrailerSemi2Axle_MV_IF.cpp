// Body model Semi_2Axle: the semitrailer of 2 axles, wheels FL, FR, RL, RR (travels: coordinates
// 6 to 9) on the trailer frame, hitch and rear coupling; one work area per trailer slot.
// Cycle thread and test-run start; nothing here allocates.
#include "vehicle/generated/trailer/TrailerMV.h"

#include "vehicle/generated/trailer/MV_Trailer.h"

namespace {

constexpr auto Desc = mv_SemiTrailerDesc<4>();

tMVTrailerWork<Desc> work[Trailer_nMax]; // what each trailer's kinematics leaves for its dynamics

} // namespace

MV_TRAILER_OPERATIONS(Semi2Axle)

// Body model Drawbar_3Axle: the drawbar trailer of 3 axles, wheels FL, FR on the turntable and
// RL, RR, ML, MR on the frame (travels: coordinates 8 to 13), the turntable (coordinate 6) and
// the drawbar (7); one work area per trailer slot. Cycle thread and test-run start; nothing
// here allocates.
#include "vehicle/generated/trailer/TrailerMV.h"

#include "vehicle/generated/trailer/MV_Trailer.h"

namespace {

constexpr auto Desc = mv_DrawbarTrailerDesc<6>();

tMVTrailerWork<Desc> work[Trailer_nMax]; // what each trailer's kinematics leaves for its dynamics

} // namespace

MV_DRAWBAR_OPERATIONS(Drawbar3Axle)

// Named-value layout of the traffic-light controller (700): its name, the phase it starts in,
// the durations of its five phases and the start condition the traffic-light model compiles.
// A right-of-way controller (701) has no named-value form: the file gives it by name only.
// Registered at start-up, before any road exists; read-only afterwards.
#include "road/file/RoadSCE.h"

#include "road/core/RoadObject.h"
#include "road/objects/RoadControl.h"

#include "road/file/RoadSCELayoutMembers.h"

#include <cstddef>

namespace {

using namespace road_sce;


#define AT(f) int(offsetof(tRoadCtrl, f))
#define PHASE(i) int(offsetof(tRoadCtrl, phase) + (i) * sizeof(double))

static_assert(ROAD_CTRL_nPHASES == 5, "the record holds five phase durations");

const tRoadSCEMember CtrlTLMembers[] = {
    member(ROAD_SCE_M_STR, AT(name)),           member(ROAD_SCE_M_INT, AT(initialPhase)),
    member(ROAD_SCE_M_DBL, PHASE(0)),           member(ROAD_SCE_M_DBL, PHASE(1)),
    member(ROAD_SCE_M_DBL, PHASE(2)),           member(ROAD_SCE_M_DBL, PHASE(3)),
    member(ROAD_SCE_M_DBL, PHASE(4)),           member(ROAD_SCE_M_STR, AT(startCondition))};

#undef PHASE
#undef AT

const tRoadSCELayout CtrlTLLayout = {int(sizeof(tRoadCtrl)), 8,      CtrlTLMembers, nullptr,
                                     nullptr,                nullptr, nullptr,      nullptr};

} // namespace

void roadSCEControllerLayoutsRegister(void)
{
    if (!roadSCELayoutGet(ROAD_OT_CTRL_TRFLIGHT))
        roadSCELayoutRegister(ROAD_OT_CTRL_TRFLIGHT, &CtrlTLLayout);
}

// Named-value layout of the OpenCRG surface (1500): which field of the public surface record
// each slot of its named-value record fills. The slot order is not the record's: the
// visualisation flag comes right after the file name, and the used range before the position.
// Registered at start-up, before any road exists; read-only afterwards.
#include "road/file/RoadSCE.h"

#include "road/core/RoadObject.h"
#include "road/objects/RoadOpenCRG.h"

#include "road/file/RoadSCELayoutMembers.h"

#include <cstddef>

namespace {

using namespace road_sce;


#define AT(f) int(offsetof(tRoadOpenCRG, f))

const tRoadSCEMember OpenCRGMembers[] = {
    member(ROAD_SCE_M_STR, AT(FName)),
    integer(AT(auxInt2)), // the high-resolution visualisation flag
    dbl(AT(s)),
    dbl(AT(t)),
    integer(AT(sRef)),
    integer(AT(tRef)),
    integer(AT(interpMode)),
    integer(AT(dataMode)),
    integer(AT(csMode)),
    integer(AT(clMode)),
    integer(AT(auxInt1)),
    dbl(AT(sRangeStart)),
    dbl(AT(sRangeEnd)),
    dbl(AT(x)),
    dbl(AT(y)),
    dbl(AT(zOffset)),
    dbl(AT(zScale)),
    dbl(AT(uScale)),
    dbl(AT(vScale)),
    dbl(AT(angle)),
    dbl(AT(extStart)),
    dbl(AT(extEnd)),
    dbl(AT(marginRight)),
    dbl(AT(marginLeft)),
    dbl(AT(auxValue)),
};
static_assert(sizeof OpenCRGMembers / sizeof *OpenCRGMembers == 25, "one member per slot");

const tRoadSCELayout OpenCRGLayout = {int(sizeof(tRoadOpenCRG)), 25, OpenCRGMembers, nullptr,
                                      nullptr, nullptr, nullptr, nullptr};

} // namespace

void roadSCESurfaceLayoutsRegister(void)
{
    if (!roadSCELayoutGet(ROAD_OT_OPENCRG)) roadSCELayoutRegister(ROAD_OT_OPENCRG, &OpenCRGLayout);
}

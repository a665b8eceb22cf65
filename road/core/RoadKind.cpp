// Road kinds: the process-wide table of what each object type brings to the core, filled by the
// kind modules at start-up, and the services of the subsystems that keep instance data of
// their own. Written before any road exists, read by every road operation.
#include "road/core/RoadKind.h"

#include "road/core/RoadObject.h"

namespace {

const tRoadKind NoKind = {};
tRoadKind Kinds[ROAD_nObjTypes];     // by the index of the type code
bool Registered[ROAD_nObjTypes];

} // namespace

tRoadServices Road_Services = {};

int roadKindRegister(int type, const tRoadKind *kind)
{
    const int i = roadObjTypeIndex(type);
    if (!kind || i < 0) return -1;
    Kinds[i] = *kind;
    Registered[i] = true;
    return 0;
}

int roadKindRegisterDefault(int type, const tRoadKind *kind)
{
    const int i = roadObjTypeIndex(type);
    if (!kind || i < 0) return -1;
    if (Registered[i]) return 1;
    return roadKindRegister(type, kind);
}

void roadKindUnregister(int type)
{
    const int i = roadObjTypeIndex(type);
    if (i < 0) return;
    Kinds[i] = NoKind;
    Registered[i] = false;
}

const tRoadKind *roadKindGet(int type)
{
    const int i = roadObjTypeIndex(type);
    return i >= 0 && Registered[i] ? &Kinds[i] : &NoKind;
}

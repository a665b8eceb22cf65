// Road kinds: the process-wide table of what each object type brings to the core, filled by the
// kind modules at start-up, and the services of the subsystems that keep instance data of
// their own. Written before any road exists, read by every road operation.
#include "road/RoadKind.h"

#include "road/RoadObject.h"

namespace {

enum { MaxType = ROAD_OT_OBJGROUP };

const tRoadKind NoKind = {};
tRoadKind Kinds[MaxType + 1];
bool Registered[MaxType + 1];

} // namespace

tRoadServices Road_Services = {};

int roadKindRegister(int type, const tRoadKind *kind)
{
    if (!kind || !roadObjTypeIsValid(type)) return -1;
    Kinds[type] = *kind;
    Registered[type] = true;
    return 0;
}

void roadKindUnregister(int type)
{
    if (type < 0 || type > MaxType) return;
    Kinds[type] = NoKind;
    Registered[type] = false;
}

const tRoadKind *roadKindGet(int type)
{
    return type >= 0 && type <= MaxType && Registered[type] ? &Kinds[type] : &NoKind;
}

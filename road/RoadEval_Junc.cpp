// Road evaluation on junctions: what the point query, the link query, the boxes and the grid
// ask of a junction. The road library has no junction kind yet: no junction record exists, every
// junction look-up answers none, a link position lies in no junction area, and junctions add no
// boxes. One thread per handle; nothing here allocates.
#include "road/RoadEval.h"

#include "road/Road.h"
#include "road/RoadEval_Internal.h"
#include "road/RoadLink.h"

tRoadJunctionRec *roadJunctionEvalOf(tRoadInst *, int)
{
    return nullptr;
}

int roadJunctionEvalKind(const tRoadJunctionRec *)
{
    return -1;
}

int roadJunctionEvalObjId(const tRoadJunctionRec *)
{
    return -1;
}

int roadJunctionEvalArmCount(const tRoadJunctionRec *)
{
    return 0;
}

int roadJunctionEvalArmIndex(tRoadInst *, const tRoadJunctionRec *, int)
{
    return -1;
}

int roadJunctionEvalArmLink(tRoadInst *, const tRoadJunctionRec *, int)
{
    return -1;
}

int roadJunctionEvalIndex(const tRoadJunctionRec *)
{
    return -1;
}

void roadJunctionsCountPatches(tRoadInst *) {}

void roadJunctionsCheckArms(tRoadInst *) {}

int roadUpdateRHdlJunc(tRoadEval *, tRoadJunctionRec *, const tRoadGeoEvalIn *, int, int)
{
    return -1;
}

int linkSetOnVirJuncFlag(tRoadEval *h, const double[2])
{
    h->areaObjId = -1;
    return -1;
}

int roadLinkAreaContinue(tRoadEval *, const tRoadGeoEvalIn *, int)
{
    return -1;
}

int roadJunctionEvalIsVirtualOn(const tRoadJunctionRec *, const tRoadLinkRec *)
{
    return 0;
}

int roadLinkSTAreaFallback(tRoadEval *)
{
    return -1;
}

int roadJunctionLinkSTEval(tRoadEval *)
{
    return -1;
}

int roadJunctionLinkXYEval(tRoadEval *, const tRoadGeoEvalIn *)
{
    return -1;
}

int roadResetJuncRELink(tRoadEval *, int)
{
    return -1;
}

int roadJunctionLineGeoEval(tRoadEval *, const char *msg, const tRoadObjGeoEvalIn *in, const tRoadRefLinePriv *,
                            tRoadObjGeoEvalRes *)
{
    roadREReport(msg, "xy (%f %f) not found on refline %d", in->x, in->y, in->objId);
    return ROAD_ERR_NOT_FOUND;
}

int roadJunctionsCreateBB(tRoadInst *, int *)
{
    return 0;
}

void roadJunctionsCollectBB(tRoadInst *, tRoadBBElem **, int *) {}

void roadLinkVirJuncBoxes(tRoadInst *, const tRoadLinkRec *, tRoadBBElem *, int) {}

int roadJunctionsCentreZAt(tRoadInst *, const double[2], double *)
{
    return -1;
}

int roadJunctionsNearestCentreZ(tRoadInst *, const double[2], double *)
{
    return -1;
}

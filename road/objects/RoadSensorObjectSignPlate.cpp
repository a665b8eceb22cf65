// Road sign plates: definition, copies and update of a plate at the roadside (its position and
// heading) and its placed record. One thread per instance; not per cycle.
#include "road/objects/RoadSensorObjectSignPlate.h"

#include "road/core/Road.h"
#include "road/core/RoadMemory.h"
#include "road/core/RoadTools.h"
#include "road/geometry/RoadRefLine.h"
#include "road/objects/RoadSensorObject_Internal.h"

#include <cmath>
#include <cstdlib>

int roadCpRoadSignPlate2SignPlate(tRoadInst *, tRoadSignPlatePriv *p, const tRoadSOSignPlate *r)
{
    char *text;
    if (!roadSOCopyText(r->text, &text)) return ROAD_ERR_MEMORY;
    p->h.sGiven[0] = p->h.sGiven[1] = r->s;
    p->h.lonRef[0] = p->h.lonRef[1] = r->lonRef;
    p->h.tGiven = r->t;
    p->h.latRef = r->latRef;
    p->headingOff = roadSORad(r->heading);
    for (int i = 0; i < 4; i++) p->plate[i] = r->plate[i];
    free(p->text);
    p->text = text;
    return 0;
}

int roadCpSignPlate2RoadSignPlate(tRoadInst *, const tRoadSignPlatePriv *p, tRoadSOSignPlate *r)
{
    *r = tRoadSOSignPlate{};
    r->s = p->h.sGiven[0];
    r->lonRef = p->h.lonRef[0];
    r->t = p->h.tGiven;
    r->latRef = p->h.latRef;
    r->heading = roadSODeg(p->headingOff);
    for (int i = 0; i < 4; i++) r->plate[i] = p->plate[i];
    return roadSOCopyText(p->text, &r->text) ? 0 : ROAD_ERR_MEMORY;
}

int roadDefSignPlate(tRoadInst *road, tRoadObjEntry *carrier, int dependsOnId, const tRoadSOSignPlate *rec,
                     int wantedId)
{
    auto *p = static_cast<tRoadSignPlatePriv *>(roadMemCalloc(1, sizeof(tRoadSignPlatePriv)));
    if (!p) return -1;
    roadSOHeadInit(&p->h, ROAD_OT_SIGNPLATE, carrier->Id, dependsOnId);
    return roadSORegister(road, carrier, &p->h, p, roadCpRoadSignPlate2SignPlate(road, p, rec) == 0, wantedId,
                          [](void *r) { free(static_cast<tRoadSignPlatePriv *>(r)->text), free(r); });
}

int roadUpdateSignPlate(tRoadInst *road, tRoadSignPlatePriv *p)
{
    double start[2], end[2], dir[2];
    tRoadObjEntry *e = roadGetObjEntry(road, p->h.objId);
    if (roadSOResolveRun(road, &p->h, start, end) != 0 ||
        roadRefLineObjectCalcXY(road, e, start[0], start[1], p->h.xyz, dir) != 0) {
        roadLog(road, -2, ROAD_MSG_WARNING, "Sign plate %h ignored - invalid definition", p->h.objId);
        return -1;
    }
    p->heading = std::atan2(dir[1], dir[0]) + p->headingOff;
    roadObjIdSetValid(road, p->h.objId);
    return 0;
}

namespace {

const int NotValid = -6; // the evaluation's code of a road that is not valid

} // namespace

int RoadGetSignPlateObj(tRoadInst *road, int plateId, tRoadSignPlateObj *rec)
{
    if (roadCheckObjId(road, "getting sign plate object", plateId, ROAD_OT_SIGNPLATE) != 0 || !rec)
        return ROAD_ERR_OBJID;
    // Placed only by an update that found it: a plate it ignored, or a road not updated since a
    // change, has no position to give.
    if (!road->Valid || !roadObjIdIsValid(road, plateId)) return NotValid;
    const auto *p = static_cast<const tRoadSignPlatePriv *>(roadGetObjEntry(road, plateId)->Record);
    *rec = tRoadSignPlateObj{};
    for (int i = 0; i < 3; i++) (&rec->x)[i] = p->h.xyz[i];
    // The height of the surface at the plate, else the one its update found.
    double xyz[3], dir[2], normal[3];
    if (roadRefLineObjectEvalST(road, roadGetObjEntry(road, plateId), p->h.st, xyz, dir, normal) == 0)
        rec->z = xyz[2];
    rec->heading = roadSODeg(p->heading);
    rec->headingOffset = roadSODeg(p->headingOff);
    rec->plate[0] = p->plate[0], rec->plate[1] = p->plate[1], rec->plate[2] = p->plate[3], rec->plate[3] = p->plate[2];
    return 0;
}

// Road paintings: definition, copies and update of a painted symbol (its position, heading and
// the stretch of the line it covers), and what the flat kinds share: their texts, records'
// release and deletion. One thread per instance; not per cycle.
#include "road/objects/RoadSensorObjectRoadPainting.h"

#include "road/core/Road.h"
#include "road/core/RoadMaterial.h"
#include "road/core/RoadMemory.h"
#include "road/core/RoadTools.h"
#include "road/geometry/RoadRefLine.h"
#include "road/objects/RoadSensorObject_Internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// The result tells a failed allocation from an absent text: null or "" gives a null *out and true,
// and false comes back only when strdup fails on a non-empty text. The copy belongs to the caller.
bool roadSOCopyText(const char *text, char **out)
{
    *out = text && *text ? strdup(text) : nullptr;
    return !(text && *text) || *out;
}

// The casts and the closing free(h) rely on the head lying at the very start of each record, so
// that its address is also that of the allocated block. Null is accepted and does nothing.
void roadDeleteFlatRec(tRoadInst *road, tRoadSOHead *h)
{
    if (!h) return;
    // Unlinking and deleting the object both need the head, so they come before the block is
    // freed.
    roadSOItemListRemove(road, h);
    roadDeleteObject(road, h->objId);
    switch (h->type) {
    case ROAD_OT_ROADPAINTING: {
        auto *p = reinterpret_cast<tRoadPaintingPriv *>(h);
        roadDeleteMaterial(road, &p->material);
        free(p->text);
        break;
    }
    case ROAD_OT_ROADSURFACE: {
        auto *p = reinterpret_cast<tRoadSurfacePriv *>(h);
        roadDeleteMaterial(road, &p->material);
        free(p->text);
        break;
    }
    case ROAD_OT_SIGNPLATE: {
        auto *p = reinterpret_cast<tRoadSignPlatePriv *>(h);
        roadDeleteMaterial(road, &p->material);
        free(p->text);
        break;
    }
    default: break;
    }
    free(h);
}

int roadCpRoadRoadPainting2RoadPainting(tRoadInst *, tRoadPaintingPriv *p, const tRoadSORoadPainting *r)
{
    char *text;
    // The text is copied before any field is written, so a failed allocation leaves the record as
    // it was.
    if (!roadSOCopyText(r->text, &text)) return ROAD_ERR_MEMORY;
    // A painting has one position, stored as both ends of the run so that the shared
    // roadSOResolveRun can place it like a stretch.
    p->h.sGiven[0] = p->h.sGiven[1] = r->s;
    p->h.lonRef[0] = p->h.lonRef[1] = r->lonRef;
    p->h.tGiven = r->t;
    p->h.latRef = r->latRef;
    p->heading = roadSORad(r->heading);
    p->length = r->length;
    p->width = r->width;
    free(p->text);
    p->text = text;
    return 0;
}

int roadCpRoadPainting2RoadRoadPainting(tRoadInst *, const tRoadPaintingPriv *p, tRoadSORoadPainting *r)
{
    *r = tRoadSORoadPainting{};
    // Both ends hold the same value, so reading the first is enough.
    r->s = p->h.sGiven[0];
    r->lonRef = p->h.lonRef[0];
    r->t = p->h.tGiven;
    r->latRef = p->h.latRef;
    r->heading = roadSODeg(p->heading);
    r->length = p->length;
    r->width = p->width;
    return roadSOCopyText(p->text, &r->text) ? 0 : ROAD_ERR_MEMORY;
}

int roadDefRoadPainting(tRoadInst *road, tRoadObjEntry *carrier, const tRoadSORoadPainting *rec, int wantedId)
{
    auto *p = static_cast<tRoadPaintingPriv *>(roadMemCalloc(1, sizeof(tRoadPaintingPriv)));
    if (!p) return -1;
    // Its s and t always count on the reference line: nothing it depends on is kept.
    roadSOHeadInit(&p->h, ROAD_OT_ROADPAINTING, carrier->Id, -1);
    // The texture lookup is an optional hook; -1 stands for no texture when it is not set.
    p->texture = RoadGetRoadPaintingTexture ? RoadGetRoadPaintingTexture("-", 0) : -1;
    return roadSORegister(road, carrier, &p->h, p, roadCpRoadRoadPainting2RoadPainting(road, p, rec) == 0,
                          wantedId, [](void *r) { free(static_cast<tRoadPaintingPriv *>(r)->text), free(r); });
}

int roadUpdateRoadPainting(tRoadInst *road, tRoadPaintingPriv *p)
{
    double start[2], end[2];
    if (roadSOResolveRun(road, &p->h, start, end) != 0) {
        roadLog(road, -2, ROAD_MSG_WARNING, "Road painting %h ignored - invalid definition", p->h.objId);
        return -1;
    }
    const tRoadRefLinePriv *line = roadRefLineOfEntry(road, roadGetObjEntry(road, p->h.carrierId));
    const double L = line ? line->length : start[0];
    // The stretch is centred on the position and clipped to the line. With length 4 on a line of
    // 100 m, s = 10 covers 8 to 12, s = 1 covers 0 to 3 and s = 99 covers 97 to 100.
    p->h.item.s = std::max(0.0, start[0] - 0.5 * p->length);
    p->h.item.sEnd = std::min(L, start[0] + 0.5 * p->length);
    roadObjIdSetValid(road, p->h.objId);
    return 0;
}

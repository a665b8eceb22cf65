// Road terrain: the instance's terrain record (default material and generation parameters),
// the parameter checks, copying it between roads and its deletion. One thread per instance;
// nothing here runs per cycle.
#include "road/objects/RoadTerrain.h"

#include "road/core/Road.h"
#include "road/core/RoadKind.h"
#include "road/core/RoadMaterial.h"
#include "road/core/RoadVis.h"

#include <algorithm>
#include <cstdlib>

namespace {

// The default material's slot for the material code (which knows no terrain record).
tRoadMaterialPriv **materialSlot(tRoadInst *road)
{
    // The returned address points into the terrain record itself, so it holds only until
    // roadDeleteTerrain frees that record. Asking for the slot creates the record when the road
    // has none.
    tRoadTerrain *t = roadTerrainGet(road);
    return t ? &t->Material : nullptr;
}

// The checks of a parameter record, in their order, each correction with its warning.
void checkParam(tRoadInst *road, tRoadTerrainParam *p)
{
    // The limits are widened by a small tolerance so that rounding at 1 or 10000 passes. A value
    // outside does not go to the nearer limit: 0.5 and 20000 both become 100.
    if (p->minBBExt > 10000.000000001 || p->minBBExt < 0.999999999) {
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                "Setting terrain parameters - minBBExt %f out of range (1..10000), default minBBExt "
                "100.0 is used.",
                p->minBBExt);
        p->minBBExt = 100;
    }
    if (p->minTriangleAngle < -1e-9 || p->minTriangleAngle > 25.000000001) {
        // The value is clamped before the warning is written, so v keeps the given one for the
        // text. 30 becomes 25 and -3 becomes 0.
        const double v = p->minTriangleAngle;
        p->minTriangleAngle = std::clamp(v, 0.0, 25.0);
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                "Setting terrain parameters - minimum triangle angle in degree parameter %f not in "
                "range of (0, %f). Parameter is set to %f",
                v, 25.0, p->minTriangleAngle);
    }
    if (p->maxTriangleLength < 0.009999999) {
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                "Setting terrain parameters - maximum triangle length parameter %f to small. "
                "Parameter is set to %f",
                p->maxTriangleLength, 0.01);
        p->maxTriangleLength = 0.01;
    }
    // Limited without a warning, unlike the values above.
    p->ratio = std::clamp(p->ratio, 0.0, 1.0);
}

} // namespace

tRoadTerrain *roadTerrainGet(tRoadInst *road)
{
    if (!road) return nullptr;
    // The zeroed record has no material and no parameters, the state the other functions test for.
    if (!road->Terrain) road->Terrain = static_cast<tRoadTerrain *>(calloc(1, sizeof(tRoadTerrain)));
    return road->Terrain;
}

int RoadTerrainSetParam(tRoadInst *road, tRoadTerrainParam *param)
{
    if (!road || !param) return ROAD_ERR_ROAD;
    // Runs before any allocation, so the caller's record is corrected even when the call then ends
    // with ROAD_ERR_MEMORY.
    checkParam(road, param);
    tRoadTerrain *t = roadTerrainGet(road);
    if (!t) return ROAD_ERR_MEMORY;
    if (!t->Param) t->Param = static_cast<tRoadTerrainParam *>(calloc(1, sizeof(tRoadTerrainParam)));
    if (!t->Param) return ROAD_ERR_MEMORY;
    *t->Param = *param;
    // Set only once the parameters are stored; the failing returns above leave the mode as it was.
    road->Mode |= ROAD_MODE_CHANGED;
    return 0;
}

int RoadTerrainGetParam(tRoadInst *road, tRoadTerrainParam *out)
{
    if (!road || !out) return ROAD_ERR_ROAD;
    // Reads the field directly instead of calling roadTerrainGet, so a query never creates a
    // record.
    if (!road->Terrain || !road->Terrain->Param) return ROAD_ERR_FAILED;
    *out = *road->Terrain->Param;
    return 0;
}

int RoadTerrainSetFName(tRoadInst *road, const char *name)
{
    if (!road) return ROAD_ERR_ROAD;
    return roadSetMovieTerrainFName(road, name);
}

int RoadCopyTerrain(tRoadInst *src, tRoadInst *dst)
{
    if (!src || !dst) return 0;
    if (src->Terrain && src->Terrain->Param) {
        // RoadTerrainSetParam corrects its argument in place; the local copy keeps the source
        // road's parameters unchanged.
        tRoadTerrainParam p = *src->Terrain->Param;
        if (const int rc = RoadTerrainSetParam(dst, &p); rc != 0) return rc;
    }
    if (src->Terrain && src->Terrain->Material) {
        tRoadMaterial m{};
        if (roadGetMaterial(src, src->Terrain->Material, &m) == 0) {
            tRoadMaterialPriv **slot = materialSlot(dst);
            const int rc = slot ? roadSetMaterial(dst, &m, slot) : ROAD_ERR_MEMORY;
            free(m.name);
            // Parameters applied above stay in the destination when the material step fails.
            if (rc != 0) return rc;
        }
    }
    return 0;
}

void roadDeleteTerrain(tRoadInst *road)
{
    if (!road || !road->Terrain) return;
    // The material goes first because its slot lies inside the record freed below.
    roadDeleteMaterial(road, &road->Terrain->Material);
    free(road->Terrain->Param);
    free(road->Terrain);
    road->Terrain = nullptr;
}

void roadTerrainRegister(void)
{
    // Only empty entries are filled, so a service installed earlier stays and a repeated call
    // changes nothing.
    if (!Road_Services.DeleteTerrain) Road_Services.DeleteTerrain = roadDeleteTerrain;
    if (!Road_Services.DefaultMaterial) Road_Services.DefaultMaterial = materialSlot;
}

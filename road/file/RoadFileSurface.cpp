// Road files: the surface keys of entries (materials, OpenCRG surfaces), the road's
// visualisation settings and its default material, and the mesh bumps that the bump reader
// hands over. One thread per road; nothing here runs per cycle.
#include "infofile/Info.h"
#include "road/core/Road.h"
#include "road/core/RoadMaterial.h"
#include "road/core/RoadObject.h"
#include "road/file/RoadFile.h"
#include "road/file/RoadFile_Internal.h"
#include "road/file/RoadSCEMaterial.h"

#include <cstdlib>
#include <cstring>

namespace {

// Reads n tokens of value into the record's slots 0 .. n-1; false when one is missing, a lone
// "-", or one before the last without more text after it.
bool readAllTokens(char *value, int n, tRoadRec &rec)
{
    char *cur = value;
    for (int i = 0; i < n; i++) {
        char *t = nullptr;
        if (roadReadStrVal(&t, &cur) != 0) return false;
        const bool more = cur && *cur;
        rec.set(i, t ? t : "");
        free(t);
        if (i < n - 1 && !more) return false;
    }
    return true;
}

} // namespace

// ---- materials ----

int roadReadObjectMaterial(tRoadFileRd *rd, int objId, const char *K, int i)
{
    if (!rd || !K) return 0;
    tRoadInst *road = rd->Road;
    tRoadKey key;
    key.f("%s.Material.%d", K, i);
    char *value = nullptr;
    if (roadReadInfoFileStr(&value, rd->Inf, key.Buf) != 0) return 0;
    if (objId != ROAD_OBJID_DEFAULT_MATERIAL && RoadGetObjectType(road, objId) == ROAD_OT_OPENCRG) {
        free(value);
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                "Material of former CRG bump %h ignored - material is not supported for OpenCRG "
                "surfaces",
                objId);
        return ROAD_ERR_WARNING;
    }
    tRoadRec rec(ROAD_SCE_MATERIAL);
    const bool ok = rec.R && readAllTokens(value, ROAD_SCE_MAT_SLOTS, rec);
    free(value);
    if (!ok) {
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                "Reading '%s' - invalid parameters ignored", key.Buf);
        return ROAD_ERR_WARNING;
    }
    const tRoadValueKey valueKey(road, key.Buf);
    int rc;
    if (objId == ROAD_OBJID_DEFAULT_MATERIAL || roadGetSCEMat(road, objId, i, 1)) {
        rc = RoadObjectSetMaterialSCE(road, objId, i, rec.R);
    } else {
        // A kind with a material of its own but none in named-value form (a bump OpenCRG): its
        // values are set without their names rather than lost. A kind without material slots
        // refuses it with its own message.
        tRoadMaterial m{};
        roadSplitMaterialSCE(rec.R, &m);
        rc = RoadObjectSetMaterial(road, objId, i, &m);
        free(m.name);
    }
    if (rc == 0) return 0;
    roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "Reading '%s' - invalid parameters ignored",
            key.Buf);
    return ROAD_ERR_WARNING;
}

void roadWriteObjectMaterial(tRoadFileWr *wr, int objId, const char *K, int i)
{
    if (!wr || !K) return;
    tRoadInst *road = wr->Road;
    tRoadMaterial m{};
    if (objId != ROAD_OBJID_DEFAULT_MATERIAL && roadIsValidObjId(road, objId) == 0) return;
    if (RoadObjectGetMaterial(road, objId, i, &m) != 0) return;
    tRoadRec rec(ROAD_SCE_MATERIAL);
    if (!rec.R) {
        free(m.name);
        roadWriteLeftOut(wr, K, "out of memory");
        return;
    }
    int rc = 0;
    if (objId == ROAD_OBJID_DEFAULT_MATERIAL || roadGetSCEMat(road, objId, i, 1))
        rc = RoadObjectGetMaterialSCE(road, objId, i, rec.R);
    else
        rc = roadMergeMaterialSCE(road, &m, nullptr, rec.R);
    free(m.name);
    if (rc != 0 || !rec.at(0) || !*rec.at(0)) return;
    tRoadKey n;
    char *const *r = rec.R;
    roadWriteInfoFileStr(wr->Inf, K, n.f("Material.%d", i), "%s %s %s %s %s %s %s %s %s %s %s %s",
                         r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10], r[11]);
}

void roadReadEntrySurface(tRoadFileRd *, const char *, int) {}

void roadFileSurfaceRegister(void) {}

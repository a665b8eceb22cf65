// Background images: records, add, get, set, delete, the anchor update and the kind's
// registration. One thread per instance; nothing here runs per cycle.
#include "road/objects/RoadBgImage.h"

#include "road/core/Road.h"
#include "road/core/RoadKind.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Tolerance shared by the anchor and scale checks: an anchor may lie this far outside the picture,
// and a scale must be greater than it.
const double Eps = 1e-9;

// Takes the public fields of rec (the name replaced when it differs) and asks the display hook
// for the picture's size; with no file name nothing changes and the warning is logged.
void takeParams(tRoadInst *road, tRoadBgImageObj *img, const tRoadBgImage *rec)
{
    // Returns nothing to the caller, so an add with no file name still creates the image, with
    // scale 1 and size 0, and a set leaves the old parameters in place.
    if (!rec || !rec->fileName || !*rec->fileName) {
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                "Adding/setting background image - no image file defined");
        return;
    }
    // The owned string is kept in a local because the struct copy below overwrites img->p.fileName
    // with the caller's pointer. Putting it back afterwards keeps the record from sharing, and
    // later freeing, the caller's string.
    char *name = img->p.fileName;
    roadCpyStr(rec->fileName, &name, ROAD_CPYSTR_REPLACE);
    img->p = *rec;
    img->p.fileName = name;
    // Width and height arrive here and the anchor update reads them, so the image has to be queued
    // after each change of parameters.
    img->dspListId = RoadGetBgImageDspList(img->p.fileName, img->p.dspValue, img->p.dspMode,
                                           &img->handle, &img->width, &img->height);
}

void freeImage(tRoadBgImageObj *img)
{
    if (!img) return;
    free(img->p.fileName);
    free(img);
}

int kindAdd(tRoadInst *road, const tRoadAddArgs *a)
{
    return roadAddBgImage(road, static_cast<const tRoadBgImage *>(a->Record), a->Id);
}

int kindGet(tRoadInst *road, int id, void *rec, void *)
{
    return RoadGetBgImage(road, id, static_cast<tRoadBgImage *>(rec));
}

int kindSet(tRoadInst *road, int id, void *rec, int)
{
    return RoadSetBgImage(road, id, static_cast<const tRoadBgImage *>(rec));
}

void kindDeleteAll(tRoadInst *road)
{
    // Slots can be empty, so the loop runs over the capacity and skips null entries instead of
    // trusting a count.
    for (int i = 0; i < road->BgImageSlots.Cap; i++)
        if (tRoadBgImageObj *img = road->BgImageSlots.Slot[i]) roadDeleteBgImage(road, img->objId);
}

int kindUpdate(tRoadInst *road, tRoadObjEntry *e, int phase)
{
    // A phase of 0 or more forces the recomputation; a negative phase leaves the choice to the
    // image's pending flag.
    return roadUpdateBgImage(road, roadBgImageOf(e), phase >= 0);
}

} // namespace

tRoadBgImageObj *roadBgImageOf(const tRoadObjEntry *e)
{
    return e && e->Type == ROAD_OT_BGIMAGE ? static_cast<tRoadBgImageObj *>(e->Record) : nullptr;
}

int roadAddBgImage(tRoadInst *road, const tRoadBgImage *rec, int wantedId)
{
    if (!road) return -1;
    // Zeroed memory matters: takeParams and freeImage both read fileName, which has to be null
    // before the first name is stored.
    auto *img = static_cast<tRoadBgImageObj *>(calloc(1, sizeof(tRoadBgImageObj)));
    if (!img) {
        roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "Adding background image - memory allocation failed");
        return -1;
    }
    // With scale 1 an image added without a file name still passes the scale check of the update.
    img->p.scale = 1;
    img->slot = -1;
    const int id = roadAddObject(road, -1, ROAD_OT_BGIMAGE, img, wantedId);
    if (id < 0) {
        roadLog(road, ROAD_ERR_OBJID, ROAD_MSG_ERROR, "Adding background image - creating object failed");
        // No name has been copied yet, so freeing the record alone is enough here; the later
        // failure path needs freeImage.
        free(img);
        return -1;
    }
    img->objId = id;
    takeParams(road, img, rec);
    img->slot = roadSlotsAdd(road->BgImageSlots, img);
    if (img->slot < 0) {
        roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "Adding background image - memory allocation failed");
        // The object entry points at the record, so it goes before the record is freed.
        roadDeleteObject(road, id);
        freeImage(img);
        return -1;
    }
    roadUpdateSetDependenciesAdd(road, id);
    roadUpdateSet(road, id);
    return id;
}

int RoadGetBgImage(tRoadInst *road, int objId, tRoadBgImage *rec)
{
    // Each failure of the id check comes back as ROAD_ERR_OBJID, whereas the delete passes the
    // check's own code on.
    const int rc = roadCheckObjId(road, "getting background image", objId, ROAD_OT_BGIMAGE);
    if (rc != 0) return ROAD_ERR_OBJID;
    if (!rec) return ROAD_ERR_ARGUMENT;
    const tRoadBgImageObj *img = roadBgImageOf(roadGetObjEntry(road, objId));
    *rec = img->p;
    // The struct copy left the image's own name pointer in rec. Clearing it makes the next call
    // build a separate string, which the caller can free without touching the record.
    rec->fileName = nullptr;
    roadCpyStr(img->p.fileName, &rec->fileName, ROAD_CPYSTR_REPLACE | ROAD_CPYSTR_UNQUOTE);
    return 0;
}

int RoadSetBgImage(tRoadInst *road, int objId, const tRoadBgImage *rec)
{
    const int rc = roadCheckObjId(road, "setting background image", objId, ROAD_OT_BGIMAGE);
    if (rc != 0) return ROAD_ERR_OBJID;
    takeParams(road, roadBgImageOf(roadGetObjEntry(road, objId)), rec);
    roadUpdateSet(road, objId);
    return 0;
}

int roadDeleteBgImage(tRoadInst *road, int objId)
{
    const int rc = roadCheckObjId(road, "deleting background image", objId, ROAD_OT_BGIMAGE);
    if (rc != 0) return rc;
    // The record is fetched first because its object entry is gone after the next call, while the
    // slot number and the name are still needed.
    tRoadBgImageObj *img = roadBgImageOf(roadGetObjEntry(road, objId));
    roadDeleteObject(road, objId);
    roadSlotsRemove(road->BgImageSlots, img, img->slot);
    freeImage(img);
    return 0;
}

int roadUpdateBgImage(tRoadInst *road, tRoadBgImageObj *img, int force)
{
    tRoadObjEntry *e = img ? roadGetObjEntry(road, img->objId) : nullptr;
    if (!e) return -1;
    // Without force an image that is not pending keeps its anchor and its validity, and this
    // counts as success.
    if (!force && !(e->Flags & ROAD_OBJ_BGIMG_PENDING)) return 0;
    e->Flags &= ~unsigned(ROAD_OBJ_BGIMG_PENDING);
    roadUpdateObjectUpdated(road, e);
    // Marked invalid up front, so each early return below leaves the image invalid; reaching the
    // end is what makes it valid again.
    roadObjectSetInvalid(e);
    tRoadBgImage &p = img->p;
    // For a picture of 800 by 600 pixels the centre mode gives anchor (400, 300) and the 0H mode
    // gives (0, 600). The results overwrite the stored anchor, so a later get returns them.
    const double w = img->width, h = img->height;
    switch (p.anchorMode) {
    case ROAD_BGIMG_ANCHOR_CENTRE: p.anchorU = w / 2, p.anchorV = h / 2; break;
    case ROAD_BGIMG_ANCHOR_0H: p.anchorU = 0, p.anchorV = h; break;
    case ROAD_BGIMG_ANCHOR_WH: p.anchorU = w, p.anchorV = h; break;
    case ROAD_BGIMG_ANCHOR_00: p.anchorU = 0, p.anchorV = 0; break;
    case ROAD_BGIMG_ANCHOR_W0: p.anchorU = w, p.anchorV = 0; break;
    case ROAD_BGIMG_ANCHOR_GIVEN:
        // The range test applies in edit mode alone; in other modes a given anchor outside the
        // picture is accepted.
        if ((road->Mode & ROAD_MODE_EDIT) &&
            (p.anchorU < -Eps || p.anchorU > w + Eps || p.anchorV < -Eps || p.anchorV > h + Eps)) {
            roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                    "Background image %h ignored - invalid anchor point", img->objId);
            return -1;
        }
        break;
    default:
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "Background image %h ignored - invalid anchor mode",
                img->objId);
        return -1;
    }
    // Written as a negated comparison so that a NaN scale is rejected too.
    if (!(p.scale > Eps)) {
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                "Background image %h ignored - invalid scaling factor", img->objId);
        return -1;
    }
    roadObjectSetValid(e);
    return 0;
}

int roadGetBgImageObjIds(tRoadInst *road, int **ids)
{
    if (ids) *ids = nullptr;
    if (!road || !ids || !road->BgImageSlots.Slot) return -1;
    tRoadIdList list{};
    for (int i = 0; i < road->BgImageSlots.Cap; i++)
        if (const tRoadBgImageObj *img = road->BgImageSlots.Slot[i]; img && roadIdListAdd(&list, img->objId) != 0) {
            // A partly filled list is dropped, so the caller gets either the complete array or
            // none.
            roadIdListFree(&list);
            return ROAD_ERR_MEMORY;
        }
    return roadIdListHandOut(&list, ids);
}

void roadBgImageCalcBBox(tRoadBgImageObj *img)
{
    // Uses the stored anchor, so the anchor update has to run first. A picture of 200 by 100
    // pixels, anchor (100, 50), scale 0.1, heading 90, placed at (0, 0), has u = ±100 and v = ±50
    // and gives x from -5 to 5 and y from -10 to 10.
    double *b = img->bbox;
    for (int i = 0; i < 6; i++) b[i] = 0;
    if (img->width <= 0 || img->height <= 0) return;
    const tRoadBgImage &p = img->p;
    const double a = p.heading * M_PI / 180, c = std::cos(a), s = std::sin(a);
    // Only x and y start at the extremes; b[2] and b[5] keep the 0 set above.
    b[0] = b[1] = 1e300, b[3] = b[4] = -1e300;
    // The two bits of k pick the corner: 0 is (0, 0), 1 is (width, 0), 2 is (0, height) and 3 is
    // (width, height).
    for (int k = 0; k < 4; k++) {
        // Pixel u to the right, v upwards, measured from the anchor point and scaled to metres.
        const double u = ((k & 1) ? img->width : 0) - p.anchorU, v = ((k & 2) ? img->height : 0) - p.anchorV;
        const double x = p.x + p.scale * (c * u - s * v), y = p.y + p.scale * (s * u + c * v);
        b[0] = std::min(b[0], x), b[3] = std::max(b[3], x);
        b[1] = std::min(b[1], y), b[4] = std::max(b[4], y);
    }
}

void RoadFreeBgImageContent(tRoadBgImage *rec)
{
    if (!rec) return;
    free(rec->fileName);
    rec->fileName = nullptr;
}

void roadBgImageRegisterKind(void)
{
    tRoadKind k{};
    k.RecordSize = sizeof(tRoadBgImage);
    k.FreeContent = [](tRoadInst *, int, void *rec) { RoadFreeBgImageContent(static_cast<tRoadBgImage *>(rec)); };
    k.Add = kindAdd;
    k.Get = kindGet;
    k.Set = kindSet;
    k.Delete = roadDeleteBgImage;
    k.DeleteAll = kindDeleteAll;
    // Reports the slot as the internal id; it is -1 for other entries and for an image that has no
    // slot yet.
    k.InternalId = [](tRoadInst *, const tRoadObjEntry *e) {
        const tRoadBgImageObj *img = roadBgImageOf(e);
        return img ? img->slot : -1;
    };
    k.Update = kindUpdate;
    roadKindRegisterDefault(ROAD_OT_BGIMAGE, &k);
}

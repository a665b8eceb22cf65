// Road traffic lights: the definition and copies of a light with its part on the mount, its size
// and box by light kind, its membership of a traffic-light controller (told to the controllers
// through RoadTrfLight_Ctrl), and the sensors' record of one light. One thread per instance;
// not per cycle.
#include "road/objects/RoadSensorObjectTrfLight.h"

#include "road/core/Road.h"
#include "road/geometry/RoadRefLine.h"
#include "road/objects/RoadSensorObject_Internal.h"

#include <cmath>
#include <cstdlib>

// Hangs signal heads on a mount and keeps their private record, mount part and controller
// membership in step. roadDefTrfLight registers the object, adds its part and list entry, and
// joins the controller last; roadDeleteTrfLightRec undoes all of this. Later edits go through
// roadCpRoadTrfLight2TrfLight, which writes position and angles straight into the mount's part,
// and the reverse copy reads them back from there. Angles are degrees in the public records and
// radians in the part.
tRoadTrfLightCtrlServices RoadTrfLight_Ctrl = {};

namespace {

const double Eps = 1e-9;

void ctrlAdd(tRoadInst *road, int ctrlId, int lightId)
{
    // -1 means no controller, while 0 counts as an id. With an unfilled service entry the call is
    // skipped, but the light still keeps its ctrlId.
    if (ctrlId != -1 && RoadTrfLight_Ctrl.AddTrfLight) RoadTrfLight_Ctrl.AddTrfLight(road, ctrlId, lightId);
}

void ctrlRemove(tRoadInst *road, int ctrlId, int lightId)
{
    if (ctrlId != -1 && RoadTrfLight_Ctrl.RemoveTrfLight) RoadTrfLight_Ctrl.RemoveTrfLight(road, ctrlId, lightId);
}

// The part's size from the light kind, its position and angles from the record.
void setPart(tRoadMountPart &p, const tRoadSOTrfLight *r, int kind)
{
    double size[2];
    roadTrfLightSize(kind, size);
    // hgt is the part's own height, taken from the kind; height on the next line is where the part
    // sits on the mount.
    p.width = size[0], p.hgt = size[1];
    p.height = r->heightOnMount, p.lat = r->latPos, p.fwd = r->fwdOffset;
    p.yaw = roadSORad(r->yaw), p.pitch = roadSORad(r->pitch), p.roll = roadSORad(r->roll);
}

} // namespace

tRoadTrfLightPriv *roadTrfLightOf(tRoadInst *road, int id)
{
    // What Record points to depends on the entry's Type, so the cast waits for that check; the id
    // of another object gives NULL.
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    return e && e->Type == ROAD_OT_TRFLIGHT ? static_cast<tRoadTrfLightPriv *>(e->Record) : nullptr;
}

void roadTrfLightSize(int kind, double size[2])
{
    // Kinds without a branch below, such as 3 or 20, keep this default; kind 8 gets 0.26 by 0.52.
    size[0] = 0.26, size[1] = 0.78;
    if (kind == 6) size[0] = 0.15, size[1] = 0.45;
    else if (kind >= 7 && kind <= 10) size[0] = 0.26, size[1] = 0.52;
    else if (kind == 11 || kind == 12) size[0] = 0.35, size[1] = 0.7;
    else if (kind == 13) size[0] = 0.35, size[1] = 0.35;
    else if (kind == 14) size[0] = 0.26, size[1] = 0.26;
    else if (kind == 15) size[0] = 0.21, size[1] = 0.42;
}

void roadTrfLightBox(int kind, double ext[3], double *off)
{
    struct tBox {
        double x, y, z, off;
    };
    // off is half the x extent in each row (0.42 / 2 = 0.21), so the box begins at the light's
    // origin and extends towards positive x. From kind 16 on the box is empty.
    tBox b{0.42, 0.26, 0.78, 0.21};
    if (kind == 6) b = {0.25, 0.15, 0.45, 0.125};
    else if (kind >= 7 && kind <= 10) b = {0.42, 0.26, 0.52, 0.21};
    else if (kind == 11 || kind == 12) b = {0.575, 0.35, 0.7, 0.2875};
    else if (kind == 13) b = {0.575, 0.35, 0.35, 0.2875};
    else if (kind == 14) b = {0.47, 0.26, 0.26, 0.235};
    else if (kind == 15) b = {0.47, 0.26, 0.52, 0.235};
    else if (kind >= 16) b = {0, 0, 0, 0};
    ext[0] = b.x, ext[1] = b.y, ext[2] = b.z;
    *off = b.off;
}

// ---- copies ----

int roadCpRoadTrfLight2TrfLight(tRoadInst *road, tRoadTrfLightPriv *l, const tRoadSOTrfLight *r)
{
    l->h.latRef = r->latRef;
    l->h.tGiven = 0;
    l->kind = r->kind;
    l->orient = r->orientation > 0 ? 1 : -1;
    if (l->mount && l->part >= 0 && l->part < l->mount->nParts) setPart(l->mount->parts[l->part], r, l->kind);
    l->dspRes = RoadGetTrfLightDspList(l->kind, &l->dsp[0], &l->dsp[1]);
    // The old membership ends before ctrlId is overwritten, because ctrlRemove needs the old id.
    // Going from 5 to -1 leaves controller 5 and joins none; an unchanged id causes no calls.
    if (r->ctrlId != l->ctrlId) {
        ctrlRemove(road, l->ctrlId, l->h.objId);
        l->ctrlId = r->ctrlId;
        ctrlAdd(road, l->ctrlId, l->h.objId);
    }
    return 0;
}

int roadCpTrfLight2RoadTrfLight(tRoadInst *, const tRoadTrfLightPriv *l, tRoadSOTrfLight *r)
{
    *r = tRoadSOTrfLight{};
    r->ctrlId = l->ctrlId;
    r->kind = l->kind;
    r->latRef = l->h.latRef;
    r->orientation = l->orient;
    if (l->mount && l->part >= 0 && l->part < l->mount->nParts) {
        const tRoadMountPart &p = l->mount->parts[l->part];
        r->heightOnMount = p.height, r->latPos = p.lat, r->fwdOffset = p.fwd;
        r->yaw = roadSODeg(p.yaw), r->pitch = roadSODeg(p.pitch), r->roll = roadSODeg(p.roll);
    }
    return 0;
}

// ---- definition and deletion ----

int roadDefTrfLight(tRoadInst *road, tRoadObjEntry *mountEntry, const tRoadSOTrfLight *rec, int wantedId)
{
    tRoadMountPriv *m = roadMountOf(road, mountEntry->Id);
    // Checked before anything is allocated, so this return has nothing to undo. Lights ask for
    // item list 4, signs for list 3.
    if (!m || !roadRefLineGetItemList(mountEntry, 4)) return -1;
    auto *l = static_cast<tRoadTrfLightPriv *>(calloc(1, sizeof(tRoadTrfLightPriv)));
    if (!l) return -1;
    roadSOHeadInit(&l->h, ROAD_OT_TRFLIGHT, mountEntry->Id, -1);
    l->part = -1;
    const int id = roadAddObject(road, mountEntry->Id, ROAD_OT_TRFLIGHT, l, wantedId);
    if (id < 0) {
        free(l);
        return -1;
    }
    l->h.objId = id;
    l->h.latRef = rec->latRef;
    l->kind = rec->kind;
    l->ctrlId = rec->ctrlId;
    l->orient = rec->orientation > 0 ? 1 : -1;
    roadObjIdSetInvalid(road, id);
    tRoadMountPart p{};
    p.kind = ROAD_MOUNTPART_LIGHT;
    p.obj = &l->h;
    const int index = roadMountAddPart(road, m, &p);
    // On failure the part leaves the mount before the light is freed, because the part holds a
    // pointer to l->h.
    if (index < 0 || roadSOItemListAdd(road, mountEntry, &l->h) != 0) {
        if (index >= 0) roadMountRemovePart(m, index);
        roadDeleteObject(road, id);
        free(l);
        return -1;
    }
    l->mount = m;
    l->part = index;
    // The part was added with its kind and object only; size, position and angles must be in it
    // before roadUpdateMount runs.
    setPart(m->parts[index], rec, l->kind);
    l->dspRes = RoadGetTrfLightDspList(l->kind, &l->dsp[0], &l->dsp[1]);
    roadUpdateMount(road, m, 0);
    // Joining the controller comes last, so the failure paths above have no membership to cancel.
    ctrlAdd(road, l->ctrlId, id);
    return id;
}

void roadDeleteTrfLightRec(tRoadInst *road, tRoadTrfLightPriv *l)
{
    if (!l) return;
    if (l->mount && roadMountOf(road, l->mount->h.objId) == l->mount) {
        roadMountRemovePart(l->mount, l->part);
        roadUpdateSet(road, l->mount->h.objId);
    }
    // These calls still read objId and the head from the record, so it is freed after them.
    ctrlRemove(road, l->ctrlId, l->h.objId);
    roadSOItemListRemove(road, &l->h);
    roadDeleteObject(road, l->h.objId);
    free(l);
}

// ---- record ----

int RoadGetTrfLightObj(tRoadInst *road, int lightId, tRoadTrfLightObj *rec)
{
    if (roadCheckObjId(road, "getting traffic light object", lightId, ROAD_OT_TRFLIGHT) != 0 || !rec)
        return ROAD_ERR_OBJID;
    const tRoadTrfLightPriv *l = roadTrfLightOf(road, lightId);
    rec->x = l->h.xyz[0], rec->y = l->h.xyz[1];
    rec->z = l->mount ? l->h.xyz[2] - l->mount->h.xyz[2] : l->h.xyz[2];
    double h = 0;
    // atan2 gives -180 to 180 degrees, so a direction of (0, -1) yields -90 and is reported as
    // 270. A direction without a horizontal part reports 0.
    if (std::fabs(l->dir[0]) > Eps || std::fabs(l->dir[1]) > Eps) {
        h = roadSODeg(std::atan2(l->dir[1], l->dir[0]));
        if (h < 0) h += 360.0;
    }
    rec->heading = h;
    rec->carrierHeading = l->mount ? roadSODeg(l->mount->heading - l->mount->yaw) : h;
    rec->kind = l->kind;
    rec->valid = roadObjIdIsValid(road, lightId);
    return 0;
}

// Road z profiles: the elevation, slope and camber profiles of links. The user's nodes are put
// on the link's reference line and copied into the evaluated list, completed at the link's ends
// (from the junction where the junction defines the height there) and turned into pieces; the
// evaluation reads only that list. The public profile API. One thread per instance; the
// evaluation allocates nothing.
#include "road/network/RoadZProfile.h"

#include "road/core/Road.h"
#include "road/network/RoadJunction.h"
#include "road/core/RoadKind.h"
#include "road/network/RoadLink.h"
#include "road/geometry/RoadRefLine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

const double Eps = 1e-9;

bool isZType(int type)
{
    return type >= ROAD_OT_ELEVATION && type <= ROAD_OT_CAMBER;
}

// The link record that holds a profile entry (NULL when its parent is no link).
tRoadLinkRec *linkOfProfile(const tRoadObjEntry *e)
{
    return e && e->Parent && e->Parent->Type == ROAD_OT_LINK ? static_cast<tRoadLinkRec *>(e->Parent->Record)
                                                             : nullptr;
}

tRoadObjEntry *refLineEntry(tRoadInst *road, const tRoadLinkRec *link)
{
    return link ? roadGetObjEntry(road, roadLinkGetRefLineId(link)) : nullptr;
}

double scaled(double v, double f)
{
    return roadIsUnset(v) ? v : v * f;
}

// A node of the user list from a public record, its values as stored; a user's cubic as given.
tRoadNode1DPriv userNode(const tRoadNode1D &r, double value, double gradient, int dependsOn)
{
    tRoadNode1D stored = r;
    stored.value = value;
    stored.gradient = gradient;
    return roadNode1DFromRecord(stored, dependsOn);
}

// Replaces the user nodes by the record's, node i at list position i (the update's resort puts
// them in place). The values are converted from the public form by f (value) and g (gradient).
void refillNodes(tRoadInst *road, tRoadZProfilePriv *zp, const tRoadZProfile *rec, double f, double g)
{
    roadListDeleteElementListDepr(road, &zp->nodes);
    for (int i = 0; i < rec->count; i++) {
        const tRoadNode1D &r = rec->nodes[i];
        const double v = roadIsUnset(r.value) ? r.value : r.value / f;
        const double gr = roadIsUnset(r.gradient) ? r.gradient : r.gradient / g;
        tRoadNode1DPriv n = userNode(r, v, gr, -1);
        roadListAddElementDepr(road, &zp->nodes, double(i), reinterpret_cast<const tRoadListElem *>(&n), -1);
    }
}

// The end values of one end (0 start, 1 end): the profile's own unless the junction at that
// node defines them (then *byJunction is 1): Area and Direct junctions at their arms.
void endValue(tRoadInst *road, const tRoadLinkRec *link, const tRoadZProfilePriv *zp, int end, double *v, double *g,
              int *byJunction)
{
    *byJunction = roadJunctionZProfileEnd(road, link, zp->index, end, v, g);
    if (*byJunction) return;
    *v = end ? zp->endValue : zp->startValue;
    *g = end ? zp->endGradient : zp->startGradient;
}

} // namespace

tRoadZProfilePriv *roadZProfileOf(tRoadInst *, const tRoadObjEntry *e)
{
    return e && isZType(e->Type) ? static_cast<tRoadZProfilePriv *>(e->Record) : nullptr;
}

int roadInitZP(tRoadInst *road, tRoadZProfilePriv *zp, int linkObjId, int index, int type, int id)
{
    zp->index = index;
    zp->absolute = 1;
    zp->smoothing = 0;
    roadNode1DListInit(&zp->evaluated, -1);
    const int got = roadAddObject(road, linkObjId, type, zp, id);
    zp->objId = got;
    roadNode1DListInit(&zp->nodes, got);
    if (got < 0) return -1;
    roadUpdateSetDependenciesAdd(road, got);
    return 0;
}

int roadAddZProfile(tRoadInst *road, int linkObjId, int type, const tRoadZProfile *rec, int id)
{
    if (roadCheckObjId(road, "adding z profile", linkObjId, ROAD_OT_LINK) != 0) return -1;
    if (!isZType(type)) {
        roadLog(road, -16, ROAD_MSG_ERROR, "Adding z profile - invalid profile type '%d'", type);
        return -1;
    }
    tRoadLinkRec *link = roadLinkOf(road, linkObjId);
    tRoadZProfilePriv *zp = &link->zp[type - ROAD_OT_ELEVATION];
    if (zp->objId < 0 || !roadGetObjEntry(road, zp->objId))
        if (roadInitZP(road, zp, linkObjId, type - ROAD_OT_ELEVATION, type, id) != 0) return -1;
    if (rec) {
        zp->absolute = rec->absolute;
        zp->smoothing = rec->smoothing;
        if (rec->nodes) refillNodes(road, zp, rec, 1.0, 1.0);
    }
    roadUpdateSet(road, zp->objId);
    return zp->objId;
}

int roadAddZPNode(tRoadInst *road, int profileId, const tRoadNode1D *rec, int dependsOnId, int id)
{
    if (roadCheckObjId(road, "adding node to z profile", profileId, -1) != 0) return -1;
    tRoadObjEntry *e = roadGetObjEntry(road, profileId);
    tRoadLinkRec *link = linkOfProfile(e);
    tRoadZProfilePriv *zp = roadZProfileOf(road, e);
    if (!link || !zp || !rec || (rec->lonRef != RLR_Node0 && rec->lonRef != RLR_Node1)) return -1;
    const double v = rec->value, g = rec->gradient;
    const tRoadNode1DPriv n = userNode(*rec, roadIsUnset(v) ? v : v / roadNode1DPercentFactor(road, e->Type, 0),
                                       roadIsUnset(g) ? g : g / roadNode1DPercentFactor(road, e->Type, 1), dependsOnId);
    // Behind every node: the update's resort puts it in place once the line is computed (a
    // line not yet computed would put every node at 0, where each would replace the last).
    const int i = roadNode1DListAppend(road, &zp->nodes, &n, id);
    if (i < 0) return -1;
    const int nodeId = roadNode1DAt(&zp->nodes, i)->objId;
    roadUpdateSet(road, nodeId);
    return nodeId;
}

void roadDeleteZP(tRoadInst *road, tRoadZProfilePriv *zp)
{
    roadListDeleteElementListDepr(road, &zp->nodes);
    roadListDeleteElementListDepr(road, &zp->evaluated);
    zp->startValue = zp->endValue = zp->startGradient = zp->endGradient = zp->smoothing = 0;
}

int roadUpdateZProfile(tRoadInst *road, tRoadZProfilePriv *zp)
{
    tRoadObjEntry *e = roadGetObjEntry(road, zp->objId);
    tRoadLinkRec *link = linkOfProfile(e);
    tRoadObjEntry *rl = refLineEntry(road, link);
    const tRoadRefLinePriv *line = rl ? static_cast<const tRoadRefLinePriv *>(rl->Record) : nullptr;
    if (!link || !line) return -1;
    const double len = line->length;

    roadResortNode1DList(road, rl, &zp->nodes, len);
    roadListDeleteElementListDepr(road, &zp->evaluated);
    // The user's nodes where the resort put them (on the line, snapped to its ends).
    for (int i = 0; i < zp->nodes.nElem;) {
        tRoadNode1DPriv *n = roadNode1DAt(&zp->nodes, i);
        const double s = n->s;
        if (s < -Eps) {
            roadListDeleteElementDepr(road, &zp->nodes, i);
            continue;
        }
        tRoadNode1DPriv copy = *n;
        if (zp->index == 0 && !zp->absolute && !roadIsUnset(copy.value)) copy.value += line->start[2];
        roadListAddElementDepr(road, &zp->evaluated, s, reinterpret_cast<const tRoadListElem *>(&copy), -1);
        i++;
    }
    double sv, sg, ev, eg;
    int js, je;
    endValue(road, link, zp, 0, &sv, &sg, &js);
    endValue(road, link, zp, 1, &ev, &eg, &je);
    if (js && roadCheckNode1DListCompletion(&zp->evaluated, len, 0) >= 0)
        roadListDeleteElementDepr(road, &zp->evaluated, 0);
    if (je && roadCheckNode1DListCompletion(&zp->evaluated, len, 1) >= 0)
        roadListDeleteElementDepr(road, &zp->evaluated, zp->evaluated.nElem - 1);
    roadUpdateNode1DList(road, &zp->evaluated, RNI_Smooth, zp->smoothing, 0, sv, sg, js, len, ev, eg, je);

    if (zp->index == 0 && zp->evaluated.nElem > 0) {
        link->node[0].z = roadNode1DAt(&zp->evaluated, 0)->p.a;
        link->node[1].z = roadNode1DAt(&zp->evaluated, zp->evaluated.nElem - 1)->p.a;
        double lo = 0, hi = 0;
        roadGetNode1DListExtrema(road, &zp->evaluated, &lo, &hi);
        link->bbox[2] = lo;
        link->bbox[5] = hi;
        if (lo > -1000) road->BBox[2] = std::min(road->BBox[2], lo);
        if (hi < 10000) road->BBox[5] = std::max(road->BBox[5], hi);
    }
    for (int i = 0; i < zp->nodes.nElem; i++)
        if (tRoadObjEntry *ne = roadGetObjEntry(road, roadNode1DAt(&zp->nodes, i)->objId))
            roadUpdateObjectUpdated(road, ne);
    if (e) roadUpdateObjectUpdated(road, e);
    return 0;
}

int roadReverseZProfile(tRoadInst *road, tRoadZProfilePriv *zp, double len)
{
    // The user's nodes alone do not say how the profile runs to a free end (the automatic end
    // nodes bring their kind there): with automatic end nodes in place the reversal turns one
    // into a node of the user's where the piece it now starts needs its kind.
    tRoadNodeList *l = &zp->nodes;
    const auto autoNode = [&](double s, int lonRef, double v, double g) {
        tRoadNode1DPriv n{};
        n.objId = -1;
        n.lonRef = lonRef;
        n.kind = RNI_Smooth;
        n.value = v;
        n.gradient = g;
        n.dependsOn = ROAD_NODE_AUTO;
        n.p = {v, roadIsUnset(g) ? 0 : g, 0, 0};
        roadListAddElementDepr(road, l, s, reinterpret_cast<const tRoadListElem *>(&n), -1);
    };
    if (l->nElem > 0) {
        if (roadCheckNode1DListCompletion(l, len, 0) < 0) autoNode(0, RLR_Node0, zp->startValue, zp->startGradient);
        if (roadCheckNode1DListCompletion(l, len, 1) < 0) autoNode(len, RLR_Node1, zp->endValue, zp->endGradient);
    }
    std::swap(zp->startValue, zp->endValue);
    std::swap(zp->startGradient, zp->endGradient);
    roadReverseNode1DList(road, l, len);
    for (int i = l->nElem - 1; i >= 0; i--)
        if (roadNode1DAt(l, i)->dependsOn == ROAD_NODE_AUTO) roadListDeleteElementDepr(road, l, i);
    return 0;
}

int roadLinkCalcZProfile(const tRoadLinkRec *link, double s, int type, double *value, double *slope)
{
    if (!link || !isZType(type)) return -1;
    return roadCalcNode1DList(&link->zp[type - ROAD_OT_ELEVATION].evaluated, s, value, slope);
}

int roadZProfileCheckForJunc(tRoadInst *road, const tRoadLinkRec *link, int index, int *fromStart, int *fromEnd)
{
    if (fromStart) *fromStart = roadZProfileJunctionDefines(road, link, index, 0);
    if (fromEnd) *fromEnd = roadZProfileJunctionDefines(road, link, index, 1);
    return 0;
}

int roadAlignElevationProfile(tRoadInst *, tRoadLinkRec *link, double dz, int fromStart)
{
    tRoadNodeList *l = &link->zp[0].evaluated;
    const int n = l->nElem;
    const double len = roadLinkGetLength(link);
    if (n == 0 || len <= Eps) return 0;
    const double k = dz / len;
    if (!fromStart) {
        for (int i = n - 1; i >= 1; i--) {
            tRoadNode1DPriv *nd = roadNode1DAt(l, i);
            const double next = i + 1 < n ? roadNode1DAt(l, i + 1)->s : len;
            nd->p.a += k * (next - nd->s);
        }
    } else {
        for (int i = 0; i <= n - 2; i++) {
            tRoadNode1DPriv *nd = roadNode1DAt(l, i);
            nd->p.a += i == 0 ? k * nd->s : k * (nd->s - roadNode1DAt(l, i - 1)->s);
        }
    }
    return 0;
}

// ---- public API ----

int RoadAddZProfile(tRoadInst *road, int linkObjId, int type, const tRoadZProfile *rec)
{
    return road ? roadAddZProfile(road, linkObjId, type, rec, -1) : -1;
}

int RoadGetZProfileObjId(tRoadInst *road, int linkObjId, int type)
{
    if (!isZType(type) || roadCheckObjId(road, "getting zprofile objId", linkObjId, ROAD_OT_LINK) != 0) return -1;
    return roadLinkOf(road, linkObjId)->zp[type - ROAD_OT_ELEVATION].objId;
}

int RoadGetZProfile(tRoadInst *road, int profileId, tRoadZProfile *rec)
{
    const int rc = roadCheckObjId(road, "getting z profile", profileId, -1);
    if (rc != 0) return ROAD_ERR_OBJID;
    tRoadObjEntry *e = roadGetObjEntry(road, profileId);
    if (!isZType(e->Type))
        return roadLog(road, -16, ROAD_MSG_ERROR, "Getting z profile - invalid object type '%d'", e->Type);
    if (!linkOfProfile(e)) return roadLog(road, -16, ROAD_MSG_ERROR, "Getting z profile - invalid or unknown parent object");
    const tRoadZProfilePriv *zp = roadZProfileOf(road, e);
    if (!rec) return -1;
    rec->absolute = zp->absolute;
    rec->smoothing = zp->smoothing;
    rec->count = 0;
    rec->nodes = nullptr;
    int n = 0;
    for (int i = 0; i < zp->nodes.nElem; i++) n += roadNode1DAt(&zp->nodes, i)->dependsOn != ROAD_NODE_AUTO;
    if (n == 0) return 0;
    rec->nodes = static_cast<tRoadNode1D *>(roadMemCalloc(n, sizeof(tRoadNode1D)));
    if (!rec->nodes) return ROAD_ERR_MEMORY;
    const double f = roadNode1DPercentFactor(road, e->Type, 0), g = roadNode1DPercentFactor(road, e->Type, 1);
    for (int i = 0; i < zp->nodes.nElem; i++) {
        const tRoadNode1DPriv *nd = roadNode1DAt(&zp->nodes, i);
        if (nd->dependsOn == ROAD_NODE_AUTO) continue;
        rec->nodes[rec->count++] = {nd->sGiven,      scaled(nd->value, f), scaled(nd->gradient, g), ROAD_UNSET_VALUE,
                                    ROAD_UNSET_VALUE, nd->lonRef,          nd->kind};
    }
    return rec->count;
}

int RoadSetZProfile(tRoadInst *road, int profileId, const tRoadZProfile *rec)
{
    if (roadCheckObjId(road, "setting z profile", profileId, -1) != 0) return ROAD_ERR_OBJID;
    tRoadObjEntry *e = roadGetObjEntry(road, profileId);
    if (!isZType(e->Type))
        return roadLog(road, -16, ROAD_MSG_ERROR, "Setting z profile - invalid profile type '%d'", e->Type);
    if (!linkOfProfile(e)) return roadLog(road, -16, ROAD_MSG_ERROR, "Setting z profile - invalid or unknown parent object");
    if (!rec) return -1;
    tRoadZProfilePriv *zp = roadZProfileOf(road, e);
    zp->absolute = rec->absolute;
    zp->smoothing = rec->smoothing;
    if ((road->Mode & 0xa0005) != 0x4) refillNodes(road, zp, rec, roadNode1DPercentFactor(road, e->Type, 0), roadNode1DPercentFactor(road, e->Type, 1));
    roadUpdateSet(road, profileId);
    return 0;
}

void RoadDeleteZProfile(tRoadInst *road, int profileId)
{
    if (roadCheckObjId(road, "deleting z profile", profileId, -1) != 0) return;
    tRoadObjEntry *e = roadGetObjEntry(road, profileId);
    if (!isZType(e->Type)) {
        roadLog(road, -16, ROAD_MSG_ERROR, "Deleting z profile - invalid profile type '%d'", e->Type);
        return;
    }
    if (tRoadLinkRec *link = linkOfProfile(e)) roadUpdateSet(road, roadLinkGetRefLineId(link));
    roadDeleteZP(road, roadZProfileOf(road, e));
}

int RoadZProfileCheckForJunc(tRoadInst *road, int profileId, int *fromStart, int *fromEnd)
{
    if (roadCheckObjId(road, "Checking height from junction", profileId, -1) != 0) return ROAD_ERR_OBJID;
    tRoadObjEntry *e = roadGetObjEntry(road, profileId);
    if (!isZType(e->Type))
        return roadLog(road, ROAD_ERR_OBJID, ROAD_MSG_ERROR, "Checking height from junction - invalid type '%d'", e->Type);
    return roadZProfileCheckForJunc(road, linkOfProfile(e), e->Type - ROAD_OT_ELEVATION, fromStart, fromEnd);
}

int RoadGetElevationBBox(tRoadInst *road, int objId, tRoadElevationBBox *box)
{
    if (roadCheckObjId(road, "getting elevation bounding box", objId, -1) != 0) return ROAD_ERR_OBJID;
    tRoadObjEntry *e = roadGetObjEntry(road, objId);
    if (e->Type != ROAD_OT_LINK)
        return roadLog(road, ROAD_ERR_OBJID, ROAD_MSG_ERROR,
                       "Getting elevation bounding box - elevation for objects of type '%s' not available",
                       RoadObjectType2Str(e->Type));
    const tRoadLinkRec *link = roadLinkOf(road, objId);
    if (box) {
        box->min[0] = 0, box->min[1] = link->bbox[2];
        box->max[0] = roadLinkGetLength(link), box->max[1] = link->bbox[5];
    }
    return 0;
}

// ---- kind ----

namespace {

int zpAdd(tRoadInst *road, const tRoadAddArgs *a)
{
    return roadAddZProfile(road, a->ParentId, a->Type, static_cast<const tRoadZProfile *>(a->Record), a->Id);
}
int zpGet(tRoadInst *road, int id, void *record, void *)
{
    const int n = RoadGetZProfile(road, id, static_cast<tRoadZProfile *>(record));
    return n < 0 ? n : 0;
}
int zpSet(tRoadInst *road, int id, void *record, int)
{
    return RoadSetZProfile(road, id, static_cast<const tRoadZProfile *>(record));
}
int zpDelete(tRoadInst *road, int id)
{
    RoadDeleteZProfile(road, id);
    return 0;
}
void zpFree(tRoadInst *, int, void *record)
{
    auto *r = static_cast<tRoadZProfile *>(record);
    free(r->nodes);
    r->nodes = nullptr;
    r->count = 0;
}
int zpUpdate(tRoadInst *road, tRoadObjEntry *e, int)
{
    return e->Record ? roadUpdateZProfile(road, static_cast<tRoadZProfilePriv *>(e->Record)) : -1;
}
int zpChildIds(tRoadInst *, tRoadObjEntry *e, tRoadIdList *ids)
{
    const auto *zp = static_cast<const tRoadZProfilePriv *>(e->Record);
    for (int i = 0; zp && i < zp->nodes.nElem; i++)
        if (int id = roadNode1DAt(&zp->nodes, i)->objId; id >= 0 && roadIdListAdd(ids, id) != 0) return ROAD_ERR_MEMORY;
    return 0;
}

// After a z profile: the lane paths of every lane of the link, the junctions at its nodes, the
// user paths with nodes, and the items of the link's reference line.
int zpSuccessors(tRoadInst *road, tRoadObjEntry *e)
{
    const tRoadLinkRec *link = linkOfProfile(e);
    if (!link) return 0;
    tRoadUpdList *l = roadUpdateSuccList(e, 6);
    if (!l) return ROAD_ERR_MEMORY;
    roadLinkAddPathSuccessors(road, link, l);
    roadLinkAddItemSuccessors(road, link, l);
    return 0;
}

// Before a z profile: the lane sections of its link (its nodes follow by the core's rule).
int zpPredecessors(tRoadInst *road, const tRoadObjEntry *e, tRoadUpdList *lists)
{
    const tRoadObjEntry *link = e->Parent;
    for (int i = 0; link && i < link->Children.Cap; i++)
        if (const tRoadObjEntry *c = link->Children.Entry[i]; c && c->Type == ROAD_OT_LANESECTION)
            roadUpdListInsert(&lists[6], c->Id, 4);
    (void)road;
    return 0;
}

} // namespace

void roadZProfileRegisterKinds(void)
{
    tRoadKind k{};
    k.RecordSize = sizeof(tRoadZProfile);
    k.FreeContent = zpFree;
    k.Add = zpAdd;
    k.Get = zpGet;
    k.Set = zpSet;
    k.Delete = zpDelete;
    k.Update = zpUpdate;
    k.ChildIds = zpChildIds;
    k.Node1DIds = zpChildIds;
    k.Successors = zpSuccessors;
    k.Predecessors = zpPredecessors;
    for (int t = ROAD_OT_ELEVATION; t <= ROAD_OT_CAMBER; t++) roadKindRegisterDefault(t, &k);
}

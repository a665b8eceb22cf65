// Road copy by kind: each object is read from the source with its kind's get function, its
// references replaced by the copies of the referenced objects, its separately copied node lists
// emptied, and added to the destination under the id rule; then come the children it carries.
// One thread holds both roads; nothing here runs per cycle.
#include "road/RoadCopy_Internal.h"

#include "road/core/Road.h"
#include "road/core/RoadKind.h"
#include "road/core/RoadMaterial.h"
#include "road/core/RoadVis.h"
#include "road/file/RoadNamedValue.h"
#include "road/geometry/RoadRefLine.h"
#include "road/geometry/RoadSegment.h"
#include "road/geometry/RoadSupportPoint2D.h"
#include "road/geometry/RoadSupportPoint2DCurve.h"
#include "road/network/RoadConPath.h"
#include "road/network/RoadConnect.h"
#include "road/network/RoadCustomPath.h"
#include "road/network/RoadDrvPath.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadJunctionLink.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLateralOffset.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadNode1D.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadPathNode.h"
#include "road/network/RoadRoute.h"
#include "road/network/RoadSupportPoint1D.h"
#include "road/network/RoadUserPath.h"
#include "road/objects/RoadBump.h"
#include "road/objects/RoadCTL.h"
#include "road/objects/RoadControl.h"
#include "road/objects/RoadControl_Internal.h"
#include "road/objects/RoadMarker.h"
#include "road/objects/RoadNote.h"
#include "road/objects/RoadObjGroup.h"
#include "road/objects/RoadOpenCRG.h"
#include "road/objects/RoadSensorObject.h"
#include "road/objects/RoadSensorObject_Internal.h"
#include "road/objects/RoadTrack.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A public record read from the source; released on every way out.
struct tRec {
    // The road and type the record was read with; the destructor needs both to release it, so they
    // are fixed at construction.
    tRoadInst *Road;
    int Type;
    void *P = nullptr;
    // P stays null until getRec allocates it. Type decides both the allocation and the release, so
    // it has to be the object's real type.
    tRec(tRoadInst *road, int type) : Road(road), Type(type) {}
    ~tRec()
    {
        // Code that frees a member of the record early, such as the nodes in cpyLatOff and cpyZP,
        // also resets its pointer and count, so that neither the add nor this release meets a
        // stale pointer.
        if (P) roadMemFreeRoadObject(Road, Type, &P);
    }
    // A copied tRec would release the same P a second time.
    tRec(const tRec &) = delete;
    tRec &operator=(const tRec &) = delete;
    template <class T>
    T *as()
    {
        // The cast is unchecked: the caller has to name the struct that belongs to Type.
        return static_cast<T *>(P);
    }
};

// Reads source object id of type into r (with its depends-on object when on is given).
bool getRec(const tRoadCpy &c, int id, tRec &r, int *on = nullptr)
{
    // The memory belongs to r from here on, so a read that fails below still leaves nothing to
    // free for the caller.
    if (roadMemCallocRoadObject(r.Type, &r.P) != 0) return false;
    // The depends-on id comes back as an id of the source; callers pass it through roadCpyOf
    // before the destination sees it.
    const int rc = on ? RoadGetObjectAndDependsOn(c.Src, id, r.Type, r.P, on)
                      : RoadGetObject(c.Src, id, r.Type, r.P);
    return rc == 0;
}

// Gives the road's own private record, not a copy as getRec does, so a write through it changes
// the road directly. Null when the id has no entry; T is not checked against the entry's type.
template <class T>
T *recOf(tRoadInst *road, int id)
{
    tRoadObjEntry *e = roadGetObjEntry(road, id);
    return e ? static_cast<T *>(e->Record) : nullptr;
}

// The children of a source entry of one type, in the order of the entry's child list.
std::vector<int> childrenOf(tRoadInst *road, int id, int type)
{
    // The ids are collected by value, so the callers' loops do not walk the child list itself.
    std::vector<int> ids;
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    if (!e) return ids;
    // Cap counts slots, some of which may be empty. The order is kept because callers use the
    // position in the result as a slot number, for example for the profiles of a bump.
    for (int i = 0; i < e->Children.Cap; i++) {
        const tRoadObjEntry *ch = e->Children.Entry[i];
        // A negative type takes children of all types.
        if (ch && (type < 0 || ch->Type == type)) ids.push_back(ch->Id);
    }
    return ids;
}

// Adds what r holds, under the id rule, and records the copy; the new id or -1.
int addRec(const tRoadCpy &c, int srcId, tRec &r, int parent, int aux, int extra, int related,
           int wanted)
{
    // r keeps ownership of its record after the add and releases it at the end of the caller's
    // scope.
    const int id = roadAddObjectData(c.Dst, parent, aux, r.Type, r.P, extra, related, wanted);
    if (id < 0) return -1;
    // The pair of source and new id is recorded straight after the add, because objects copied
    // later find their parents and references with roadCpyOf. A failed add records nothing, and
    // its dependants then see a negative id.
    roadCpyDone(c, srcId, id);
    return id;
}

// Short form that takes the wanted id from the id rule. roadCpyConPath uses the long one, because
// it must look at the wanted id first to choose the id of the path's line.
int addRec(const tRoadCpy &c, int srcId, tRec &r, int parent, int aux = 0, int extra = -1,
           int related = -1)
{
    return addRec(c, srcId, r, parent, aux, extra, related, roadCpyIdRule(c, srcId));
}

} // namespace

// ---- shared pieces ----

void roadCpyVisualization(const tRoadVisRec *from, tRoadVisRec *to)
{
    // A null side makes this a no-op, which also covers a failed allocation of the destination
    // record in roadCpyLink.
    if (!from || !to) return;
    for (int i = 0; i < 3; i++) to->Sampling[i] = from->Sampling[i];
    to->Sampling3Sq = from->Sampling3Sq;
    for (int i = 0; i < 2; i++) {
        to->RoadsideWidth[i] = from->RoadsideWidth[i];
        to->RoadsideSlope[i] = from->RoadsideSlope[i];
    }
    // Pointers to members let the five strings share one free-and-duplicate loop; a further string
    // of the record would have to be added here.
    char *tRoadVisRec::*texts[5] = {&tRoadVisRec::TerrainFName, &tRoadVisRec::RoadTexture,
                                    &tRoadVisRec::GroundTexture, &tRoadVisRec::BgGeoFName,
                                    &tRoadVisRec::BgGeoOptions};
    for (auto t : texts) {
        // The old string is freed first, so the destination must hold null or heap strings, which
        // is why roadCpyLink allocates a zeroed record. Passing the same record on both sides
        // would free the text before it is duplicated.
        free(to->*t);
        to->*t = roadStrDup(from->*t, nullptr);
    }
    to->RenderMask = from->RenderMask;
    roadStrListFree(to->CustomNodes);
    to->CustomNodes = roadStrListDup(from->CustomNodes);
}

// Makes the material slots of the copy equal to those of the source, slot by slot, which includes
// removing a material the copy has and the source has not.
void roadCpyMaterials(const tRoadCpy &c, int srcId, int dstId)
{
    tRoadObjEntry *se = roadGetObjEntry(c.Src, srcId), *de = roadGetObjEntry(c.Dst, dstId);
    // Slot j of one kind says nothing about slot j of another, so two different types are not
    // matched up.
    if (!se || !de || se->Type != de->Type) return;
    const tRoadKind *k = roadKindGet(se->Type);
    // A kind without this function has no material slots.
    if (!k->Material) return;
    const int n = roadMaterialGetNumOfTypes(se->Type);
    for (int j = 0; j < n; j++) {
        tRoadMaterialPriv **from = k->Material(se, j), **to = k->Material(de, j);
        if (!from || !to) continue;
        // The add may have given the new object a material; where the source has none, it is taken
        // away again.
        if (!*from) {
            roadDeleteMaterial(c.Dst, to);
            continue;
        }
        // A slot whose material cannot be allocated is skipped, and the following slots are still
        // copied.
        if (!*to && !(*to = roadAddMaterial())) continue;
        tRoadMaterialPriv *d = *to;
        void *sce = d->SCE; // named values follow with the road's named values
        // These must go before the struct assignment. After it the three pointers are the source's
        // strings, and freeing them would break the source material.
        free(d->name), free(d->texture), free(d->unit);
        *d = **from;
        // Until the next lines have run, d shares its string pointers with the source; the
        // duplicates end that, so both roads can free their own.
        d->SCE = sce;
        d->name = roadStrDup((*from)->name, nullptr);
        d->texture = roadStrDup((*from)->texture, nullptr);
        d->unit = roadStrDup((*from)->unit, nullptr);
    }
}

// Copies a node list by handing the source's own elements to the destination's add as templates.
// The ids inside an element are changed for the time of the add and restored after it, so the
// source is briefly altered although it is passed as const. Nodes already in the destination stay,
// so callers empty the list first where the add may have filled it.
void roadCpyNode1DList(const tRoadCpy &c, const tRoadNodeList *from, tRoadNodeList *to)
{
    if (!from || !to) return;
    to->Kind = from->Kind;
    // The owner has to be copied and recorded before its nodes; otherwise this becomes negative
    // and no node id is asked for below.
    to->OwnerId = from->OwnerId < 0 ? -1 : roadCpyOf(c, from->OwnerId);
    for (int i = 0; i < from->nElem; i++) {
        tRoadListElem *e = from->Elem[i];
        const int id = e->ObjId;
        // The depends-on object of a node (an element of kind 5) and the reference object of
        // a user-path node (kind 6) are ids of the source: the copy takes their copies.
        int *ref = nullptr;
        // The element's real struct follows from the list's Kind, so a wrong Kind would make these
        // casts read foreign memory.
        if (from->Kind == 5) ref = &reinterpret_cast<tRoadNode1DPriv *>(e)->dependsOn;
        if (from->Kind == 6) ref = &reinterpret_cast<tRoadPathNodePriv *>(e)->refObjId;
        const int on = ref ? *ref : -1;
        // The template must not carry its source id into the destination; the id it should get
        // there is passed separately as want.
        e->ObjId = -1;
        if (ref && on >= 0) *ref = roadCpyOf(c, on);
        // An id is asked for only if the source node has one and the copied list has an owner.
        const int want = id >= 0 && to->OwnerId >= 0 ? roadCpyIdRule(c, id) : -1;
        const int at = roadListAddElementDepr(c.Dst, to, e->s, e, want);
        // From the clearing of ObjId to the restoring of the reference there must be no way out,
        // or the source node would keep the changed ids.
        e->ObjId = id;
        if (ref) *ref = on;
        // The add returns a position in the list, not an id, so the new node's id is read from the
        // element there.
        if (at >= 0 && id != -1 && at < to->nElem) roadCpyDone(c, id, to->Elem[at]->ObjId);
    }
}

// Copies a profile and then its points. The slot tells the parent which of its profiles this is. A
// point that fails is skipped and the profile's id is still returned.
int roadCpySupportPoint1DProfile(const tRoadCpy &c, int parentCopy, int slot, int profileId)
{
    tRec r(c.Src, ROAD_OT_SP1DPROFILE);
    if (!getRec(c, profileId, r)) return -1;
    const int id = addRec(c, profileId, r, parentCopy, slot);
    if (id < 0) return -1;
    for (int p : childrenOf(c.Src, profileId, ROAD_OT_SUPPORTPOINT1D)) {
        tRec pr(c.Src, ROAD_OT_SUPPORTPOINT1D);
        // Stays -1 for a point that depends on nothing. Otherwise the object it depends on must
        // have been copied by now, or the lookup finds no copy.
        int on = -1;
        if (!getRec(c, p, pr, &on)) continue;
        addRec(c, p, pr, id, 0, on < 0 ? -1 : roadCpyOf(c, on));
    }
    return id;
}

// An OpenCRG object has to be copied before the reference line whose segments use it, because
// roadCpyRefLine translates the id held in the segment.
int roadCpyOpenCRG(const tRoadCpy &c, int parentCopy, int crgId)
{
    tRec r(c.Src, ROAD_OT_OPENCRG);
    if (!getRec(c, crgId, r)) return -1;
    return addRec(c, crgId, r, parentCopy);
}

// ---- reference lines ----

namespace {

// The 2D support points of a source curve into the destination curve.
void cpySupportPoints(const tRoadCpy &c, const tRoadSupportPoint2DCurvePriv *from, int curveCopy)
{
    // Taken from the destination after the curve was added or set, so it is the record the new
    // points will hang on.
    auto *to = recOf<tRoadSupportPoint2DCurvePriv>(c.Dst, curveCopy);
    if (!from || !to) return;
    // A Connect segment comes with a first point of the destination's own making: the copy
    // holds the source's points, and only those.
    while (to->points.nElem > 0)
        roadDeleteSupportPoint2D(c.Dst, reinterpret_cast<tRoadSupportPoint2DPriv *>(
                                            to->points.Elem[to->points.nElem - 1]));
    to->points.Kind = from->points.Kind;
    to->points.OwnerId = roadCpyOf(c, from->points.OwnerId);
    // The ids are gathered first, then the points are read one by one through their public
    // records.
    std::vector<int> ids;
    for (int i = 0; i < from->points.nElem; i++) ids.push_back(from->points.Elem[i]->ObjId);
    for (int p : ids) {
        tRoadSupportPoint2D rec{};
        int on = -1;
        // A point without id, or one that cannot be read, is left out; the points after it are
        // still copied.
        if (p < 0 || RoadGetSupportPoint2D(c.Src, p, &rec, &on) != 0) continue;
        const int id = roadAddSupportPoint2D(c.Dst, curveCopy, &rec, -1,
                                             on < 0 ? -1 : roadCpyOf(c, on), roadCpyIdRule(c, p));
        if (id >= 0) roadCpyDone(c, p, id);
    }
}

} // namespace

// Works in two ways. The lines of links and paths were already created together with their owner,
// so they come in as dstRefLineId and are only filled; other kinds are created here and
// dstRefLineId is not used for them. Segments, curves and points follow in the source's order,
// then the 1D profile and the flags.
int roadCpyRefLine(const tRoadCpy &c, int parentCopy, int refLineId, int dstRefLineId)
{
    const auto *line = recOf<tRoadRefLinePriv>(c.Src, refLineId);
    if (!line) return -1;
    int id = dstRefLineId;
    if (line->kind == ROAD_RL_LINK || line->kind == ROAD_RL_PATH) {
        // A link or path line cannot be created here, so without an existing one there is nothing
        // to fill.
        if (id < 0) return -1;
        roadCpyDone(c, refLineId, id);
        roadUpdateSet(c.Dst, id);
    } else {
        tRoadRefLine rec{};
        if (RoadGetRefLine(c.Src, refLineId, &rec) != 0) return -1;
        // A junction line refers to the junction's arms and paths, which come after it: its
        // connections are set once they are there (roadCpyJunction).
        if (line->kind == ROAD_RL_JUNCTION) rec.startRefId = rec.endRefId = -1;
        id = roadAddRefLine(c.Dst, parentCopy, &rec, roadCpyIdRule(c, refLineId), 0);
        if (id < 0) return -1;
        // Set ahead of the segments; the complete flags follow at the end of the function.
        if (line->flags & ROAD_RL_ARMBOUNDARY)
            roadRefLineSetFlag(c.Dst, id, 1, ROAD_RL_ARMBOUNDARY);
        roadCpyDone(c, refLineId, id);
    }
    for (const tRoadSegmentPriv *s = line->firstSeg; s; s = s->next) {
        tRec r(c.Src, ROAD_OT_SEGMENT);
        // A segment that fails ends the copy of this line early: the line keeps the segments made
        // so far, and its id is still returned.
        if (!getRec(c, s->id, r)) return id;
        auto *seg = r.as<tRoadSegment>();
        // The record holds the OpenCRG id of the source, which could name a different object in
        // the destination.
        if (seg->crgObjId >= 0) seg->crgObjId = roadCpyOf(c, seg->crgObjId);
        const int segWant = roadCpyIdRule(c, s->id);
        // The curve's id has to be chosen before the segment is added, since that add may create
        // the curve along with the segment.
        const int curveWant = s->curve ? roadCpyChildIdRule(c, s->id, s->curve->id) : -1;
        const int segId = roadAddSegment(c.Dst, id, seg, -1, curveWant, segWant);
        if (segId < 0) return id;
        roadCpyDone(c, s->id, segId);
        if (!s->curve) continue;
        tRoadSupportPoint2DCurve crec{};
        if (RoadGetSupportPoint2DCurve(c.Src, s->curve->id, &crec) != 0) continue;
        // Looks whether the add made a curve. If it did, that one receives the source's settings;
        // if not, a curve is added under the id rule.
        const auto *nseg = recOf<tRoadSegmentPriv>(c.Dst, segId);
        int curveId = nseg && nseg->curve ? nseg->curve->id : -1;
        if (curveId < 0) {
            curveId =
                roadAddSupportPoint2DCurve(c.Dst, segId, &crec, roadCpyIdRule(c, s->curve->id));
            if (curveId < 0) continue;
        } else if (RoadSetSupportPoint2DCurve(c.Dst, curveId, &crec) != 0) {
            // A curve that cannot be set is skipped with its points; the loop goes on with the
            // next segment.
            continue;
        }
        // The pair must be known before cpySupportPoints runs, which looks up the copy of the
        // point list's owner.
        roadCpyDone(c, s->curve->id, curveId);
        cpySupportPoints(c, s->curve, curveId);
    }
    // Only lines of this kind get a 1D node profile here.
    if (line->kind == ROAD_RL_GLOBAL) {
        const int prof = RoadGetRefLineNode1DProfile(c.Src, refLineId);
        tRec r(c.Src, ROAD_OT_NODE1DPROFILE);
        // A negative id means the line has no profile; r then stays empty and releases nothing.
        if (prof >= 0 && getRec(c, prof, r)) {
            const int p = roadAddNode1DProfile(c.Dst, id, 0, r.as<tRoadNode1DProfile>(),
                                               roadCpyIdRule(c, prof));
            if (p >= 0) {
                roadCpyDone(c, prof, p);
                // The profile's nodes are taken from the private records, so that their ids and
                // depends-on objects are carried over as well.
                const auto *from = recOf<tRoadNode1DProfilePriv>(c.Src, prof);
                auto *to = recOf<tRoadNode1DProfilePriv>(c.Dst, p);
                if (from && to) roadCpyNode1DList(c, &from->nodes, &to->nodes);
            }
        }
    }
    // Clearing the low 16 bits first makes the result equal to the source's flags instead of a
    // union. With 0x5 set on the copy and 0x2 on the source, this gives 0x2, where setting alone
    // would give 0x7. It comes last so that flags changed by the adds above are overwritten.
    roadRefLineSetFlag(c.Dst, id, 0, 0xffffu);
    roadRefLineSetFlag(c.Dst, id, 1, line->flags);
    return id;
}

// ---- links and what they carry ----

namespace {

int cpyLatOff(const tRoadCpy &c, int parentCopy, const tRoadLateralOffsetPriv *off)
{
    // A missing lateral offset is not an error for the callers, which ignore the result.
    if (!off) return -1;
    tRec r(c.Src, ROAD_OT_LATOFFSET);
    if (!getRec(c, off->objId, r)) return -1;
    auto *rec = r.as<tRoadLateralOffset>();
    // The nodes are removed from the public record because roadCpyNode1DList adds them afterwards
    // with their ids and dependencies; left in, they would be added twice.
    free(rec->nodes), rec->nodes = nullptr, rec->count = 0;
    const int id = addRec(c, off->objId, r, parentCopy);
    if (id < 0) return -1;
    if (auto *to = recOf<tRoadLateralOffsetPriv>(c.Dst, id))
        roadCpyNode1DList(c, &off->nodes, &to->nodes);
    return id;
}

// Copies one lane with its widths, its arp entries and its materials. It uses the lane functions
// directly instead of tRec, because reading and adding a lane also involve its side.
int cpyLane(const tRoadCpy &c, int sectionCopy, const tRoadLanePriv *lane)
{
    tRoadLane rec{};
    int side = 0;
    if (RoadGetLane(c.Src, lane->objId, &rec, &side) != 0) {
        RoadFreeObjectContent(c.Dst, ROAD_OT_LANE, &rec);
        return -1;
    }
    // As with lateral offsets, the widths come from the private list below and not from the
    // record.
    free(rec.widths), rec.widths = nullptr, rec.nWidths = 0;
    const int id = roadAddLane(c.Dst, sectionCopy, side, &rec, -1, roadCpyIdRule(c, lane->objId));
    if (id < 0) return -1;
    roadCpyDone(c, lane->objId, id);
    auto *to = recOf<tRoadLanePriv>(c.Dst, id);
    if (!to) return id;
    if (lane->widths.nElem > 0) {
        // Emptied only when the source has widths to put in; a lane whose source list is empty
        // keeps what the add gave it.
        roadListDeleteElementListDepr(c.Dst, &to->widths);
        roadCpyNode1DList(c, &lane->widths, &to->widths);
    }
    for (int k = 0; k < 6; k++) {
        // Fills the slots the source uses and the add did not create; slots already present are
        // handled by the loop after this one.
        if (!lane->arp[k] || to->arp[k]) continue;
        const int a = roadAddARP(c.Dst, id, k, roadCpyIdRule(c, lane->arp[k]->objId));
        if (a < 0) return id; // the rest and the material stay behind
        roadCpyDone(c, lane->arp[k]->objId, a);
    }
    // Slots that the add created itself have no recorded pair yet. Those added just above already
    // have one, so the lookup leaves them out.
    for (int k = 0; k < 6; k++)
        if (lane->arp[k] && to->arp[k] && roadCpyOf(c, lane->arp[k]->objId) < 0)
            roadCpyDone(c, lane->arp[k]->objId, to->arp[k]->objId);
    roadCpyMaterials(c, lane->objId, id);
    return id;
}

// Copies one lane section under a link or a junction link, then its lanes side by side and its
// lateral offset.
int cpyLaneSection(const tRoadCpy &c, int ownerCopy, const tRoadLaneSectionPriv *ls)
{
    tRec r(c.Src, ROAD_OT_LANESECTION);
    if (!getRec(c, ls->objId, r)) return -1;
    const int id = addRec(c, ls->objId, r, ownerCopy);
    if (id < 0) return -1;
    // Removes lanes that the add may have created, so that the section ends up with the source's
    // lanes alone.
    RoadDeleteAllLSLanes(c.Dst, id);
    for (int side = 0; side < 2; side++)
        for (int i = 0; i < ls->nLanes[side]; i++) cpyLane(c, id, ls->lanes[side][i]);
    if (ls->latOff) cpyLatOff(c, id, ls->latOff);
    return id;
}

void cpyLaneSections(const tRoadCpy &c, int ownerCopy, const tRoadLaneTopology *lt)
{
    if (!lt) return;
    // Sections are added in chain order, first to last.
    for (const tRoadLaneSectionPriv *ls = lt->first; ls; ls = ls->next)
        cpyLaneSection(c, ownerCopy, ls);
}

int cpyZP(const tRoadCpy &c, int linkCopy, const tRoadZProfilePriv *zp)
{
    // The link holds a fixed array of profiles; an entry that is not in use has a negative id.
    if (zp->objId < 0) return -1;
    // One function serves the different profile kinds, so the type is asked from the object.
    const int type = RoadGetObjectType(c.Src, zp->objId);
    tRec r(c.Src, type);
    if (!getRec(c, zp->objId, r)) return -1;
    auto *rec = r.as<tRoadZProfile>();
    free(rec->nodes), rec->nodes = nullptr, rec->count = 0;
    const int id = addRec(c, zp->objId, r, linkCopy);
    if (id < 0) return -1;
    tRoadLinkRec *link = roadLinkOf(c.Dst, linkCopy);
    if (!link) return id;
    // The type picks the array slot: ROAD_OT_ELEVATION itself gives 0, the next type constant
    // gives 1. This holds as long as the constants stay consecutive and in the order of the link's
    // array.
    tRoadZProfilePriv *to = &link->zp[type - ROAD_OT_ELEVATION];
    roadListDeleteElementListDepr(c.Dst, &to->nodes);
    roadCpyNode1DList(c, &zp->nodes, &to->nodes);
    // The evaluated nodes are copied too instead of being left as the add made them, so both lists
    // match the source.
    roadListDeleteElementListDepr(c.Dst, &to->evaluated);
    roadCpyNode1DList(c, &zp->evaluated, &to->evaluated);
    return id;
}

void cpyUserPaths(const tRoadCpy &c, const tRoadLaneTopology *lt)
{
    if (!lt) return;
    std::vector<int> ids;
    // The stored pointers are read as pointers to int, which needs the object id to be the first
    // member of a user path.
    for (int i = 0; i < lt->nUserPaths; i++)
        if (lt->userPaths[i]) ids.push_back(*static_cast<const int *>(lt->userPaths[i]));
    for (int p : ids) roadCpyUserPath(c, p);
}

std::vector<int> crgsOf(const tRoadCpy &c, int ownerId)
{
    return childrenOf(c.Src, ownerId, ROAD_OT_OPENCRG);
}

} // namespace

// Copies a link and what it carries. The order matters: the link itself, its OpenCRG objects, the
// reference line that uses them, then elevation and similar profiles, lane sections, materials,
// visualization and lateral offset, with the user paths last.
int roadCpyLink(const tRoadCpy &c, int linkId)
{
    const tRoadLinkRec *link = roadLinkOf(c.Src, linkId);
    if (!link) return -1;
    // An export takes a link only if it is a member of the group; copy and import take them all.
    const bool wanted = c.Mode != ROAD_CPY_EXPORT || roadCpyIsMember(c, linkId);
    if (!wanted) return -1; // with its user paths
    int id = -1;
    tRec r(c.Src, ROAD_OT_LINK);
    if (getRec(c, linkId, r)) {
        const int lineId = link->lt ? link->lt->refLineId : -1;
        const int want = roadCpyIdRule(c, linkId);
        // The id of the link's line is asked for only when the link itself has a wanted id.
        id = roadAddLink(c.Dst, r.as<tRoadLink>(), want >= 0 ? roadCpyIdRule(c, lineId) : -1, want);
    }
    if (id >= 0) {
        roadCpyDone(c, linkId, id);
        tRoadLinkRec *to = roadLinkOf(c.Dst, id);
        // Must run before the reference line, whose segments refer to these objects.
        for (int crg : crgsOf(c, linkId)) roadCpyOpenCRG(c, id, crg);
        // Adding the link already created its lane topology and line, so the existing line is
        // filled instead of a second one being made.
        if (link->lt && to && to->lt) roadCpyRefLine(c, id, link->lt->refLineId, to->lt->refLineId);
        for (const tRoadZProfilePriv &zp : link->zp) cpyZP(c, id, &zp);
        cpyLaneSections(c, id, link->lt);
        roadCpyMaterials(c, linkId, id);
        if (link->vis && to) {
            // Zeroed memory is required here, because roadCpyVisualization frees the old strings
            // before it replaces them.
            if (!to->vis) to->vis = static_cast<tRoadVisRec *>(calloc(1, sizeof(tRoadVisRec)));
            roadCpyVisualization(link->vis, to->vis);
        }
        if (link->lt && link->lt->latOff) cpyLatOff(c, id, link->lt->latOff);
    }
    cpyUserPaths(c, link->lt);
    return id;
}

// ---- junctions ----

int roadCpyJunction(const tRoadCpy &c, int juncId)
{
    // Copies a junction in an order set by its references: surface and lines first, then the arms,
    // which name a boundary line, then the lines' connections back to the arms, and at the end the
    // main arms and junction links, which need both.
    const tRoadJunctionPriv *j = roadJunctionOf(c.Src, juncId);
    if (!j) return -1;
    tRec r(c.Src, ROAD_OT_JUNCTION);
    if (!getRec(c, juncId, r)) return -1;
    const int id = addRec(c, juncId, r, -1);
    if (id < 0) return -1;
    tRoadJunctionPriv *to = roadJunctionOf(c.Dst, id);
    // Comes before the lines because their segments may refer to this surface. The cast needs the
    // object id as the first member.
    if (j->crgSurface) roadCpyOpenCRG(c, id, *static_cast<const int *>(j->crgSurface));
    roadCpyMaterials(c, juncId, id);
    if (to) {
        to->autoMeshAngle = j->autoMeshAngle;
        to->autoMeshCellSize = j->autoMeshCellSize;
        to->autoMeshSmoothing = j->autoMeshSmoothing;
    }
    // An export leaves out the arms whose links stay behind, and the lines that belong to them.
    std::vector<int> leftOut;
    if (c.Mode == ROAD_CPY_EXPORT) {
        int nArms = 0, nObjs = 0, *armIds = nullptr, *objIds = nullptr;
        // Delivers the arms and the dependent objects to leave out as two arrays that this
        // function owns and frees once they are merged.
        roadObjGroupJuncIsElementByDep(c.Src, c.GroupId, juncId, &nArms, &armIds, &nObjs, &objIds);
        leftOut.assign(armIds, armIds + nArms);
        leftOut.insert(leftOut.end(), objIds, objIds + nObjs);
        free(armIds), free(objIds);
    }
    // Outside an export leftOut is empty, so everything counts as kept.
    auto kept = [&](int oid) {
        return std::find(leftOut.begin(), leftOut.end(), oid) == leftOut.end();
    };
    // The list is used twice: to copy the lines now and to connect them once the arms exist.
    std::vector<int> lines;
    for (int rl : childrenOf(c.Src, juncId, ROAD_OT_REFLINE))
        if (kept(rl)) lines.push_back(rl);
    // Junction lines have no counterpart in the destination yet, hence -1 for the existing line.
    for (int rl : lines) roadCpyRefLine(c, id, rl, -1);
    std::vector<const tRoadJunctionArmPriv *> arms;
    // The walk stops at lastArm, so it also ends when the arms are linked in a ring.
    for (const tRoadJunctionArmPriv *a = j->firstArm; a; a = a == j->lastArm ? nullptr : a->next)
        if (kept(a->objId)) arms.push_back(a);
    for (const tRoadJunctionArmPriv *a : arms) {
        tRec ar(c.Src, ROAD_OT_JUNCTIONARM);
        if (!getRec(c, a->objId, ar)) continue;
        // Finds the copy because the lines were copied before the arms.
        const int ref = a->bndRefLineId < 0 ? -1 : roadCpyOf(c, a->bndRefLineId);
        const int armId = addRec(c, a->objId, ar, id, 0, -1, ref);
        if (armId < 0) continue;
        // Four boundaries per arm, two sides with two ends; one that the source cannot deliver is
        // left as the add made it.
        for (int side = 0; side < 2; side++)
            for (int end = 0; end < 2; end++) {
                double v = 0, deg = 0;
                if (RoadJunctionArmGetBoundary(c.Src, a->objId, side, end, &v, &deg) == 0)
                    RoadJunctionArmSetBoundary(c.Dst, armId, side, end, v, deg);
            }
        // Works only for links that were copied before the junction; an arm whose link has no copy
        // stays unconnected.
        if (a->linkId >= 0 && roadCpyOf(c, a->linkId) >= 0)
            RoadJunctionArmConnectLink(c.Dst, armId, roadCpyOf(c, a->linkId), a->linkNode);
        roadCpyMaterials(c, a->objId, armId);
    }
    {
        // The junction's lines now refer to the copies of their arms and paths, and depend on
        // them.
        for (int rl : lines) {
            const int copy = roadCpyOf(c, rl);
            tRoadRefLine rec{};
            if (copy < 0 || RoadGetRefLine(c.Src, rl, &rec) != 0) continue;
            // A line that refers to nothing needs no second pass.
            if (rec.startRefId < 0 && rec.endRefId < 0) continue;
            // The source ids are kept because rec is about to receive the destination's ids, while
            // the dependency test below looks in the source road.
            const int src0 = rec.startRefId, src1 = rec.endRefId;
            rec.startRefId = roadCpyOf(c, rec.startRefId);
            rec.endRefId = roadCpyOf(c, rec.endRefId);
            tRoadObjEntry *e = roadGetObjEntry(c.Dst, copy);
            // The drawn object is taken out before the line changes and put back after its
            // references and dependencies are set. Both calls need a draw context and the
            // callback.
            if (c.Dst->DrawContext && roadDrawDelObject) roadDrawDelObject(c.Dst, e);
            RoadSetRefLine(c.Dst, copy, &rec);
            // The line depends on what its source line depends on.
            const tRoadObjEntry *se = roadGetObjEntry(c.Src, rl);
            // A reference alone does not make a dependency: it is carried over only if the source
            // line lists that object in DependsOn and the object has a copy.
            for (int ref : {src0, src1}) {
                const tRoadObjEntry *on = roadGetObjEntry(c.Src, ref);
                if (on && roadObjectIsInObjList(c.Src, on, &se->DependsOn) &&
                    roadCpyOf(c, ref) >= 0)
                    roadObjectSetDependencies(c.Dst, roadCpyOf(c, ref), copy);
            }
            if (c.Dst->DrawContext && roadDrawAddObject) roadDrawAddObject(c.Dst, e);
        }
    }
    // Main arms are set only for junctions that are not virtual and have both. An export
    // additionally needs copies of both, since one of the arms may have been left out.
    if (j->type != RJT_Virtual && j->mainArm1 && j->mainArm2) {
        const int m1 = roadCpyOf(c, j->mainArm1->objId), m2 = roadCpyOf(c, j->mainArm2->objId);
        if (c.Mode != ROAD_CPY_EXPORT || (m1 >= 0 && m2 >= 0))
            RoadJunctionSetMainArms(c.Dst, id, m1, m2);
    }
    std::vector<const tRoadJunctionLinkPriv *> jls;
    for (int i = 0; i < j->nJuncLinks; i++)
        if (j->juncLinks[i]) jls.push_back(j->juncLinks[i]);
    for (const tRoadJunctionLinkPriv *jl : jls) {
        const tRoadLaneTopology *lt = jl->laneTopology;
        const int rlCopy = lt ? roadCpyOf(c, lt->refLineId) : -1;
        tRec jr(c.Src, ROAD_OT_JUNCTIONLINK);
        // A negative lookup also covers a link without lane topology, so inside this block lt is
        // known not to be null.
        if (rlCopy >= 0 && getRec(c, jl->objId, jr)) {
            auto *rec = jr.as<tRoadJunctionLink>();
            // The arms must have been copied by now, as the record names them by id.
            rec->startArmId = roadCpyOf(c, rec->startArmId);
            rec->endArmId = roadCpyOf(c, rec->endArmId);
            const int jlId = addRec(c, jl->objId, jr, id, 0, -1, rlCopy);
            if (jlId >= 0) {
                cpyLaneSections(c, jlId, lt);
                if (lt->latOff) cpyLatOff(c, jlId, lt->latOff);
            }
        }
        // Runs even if the junction link was not copied; roadCpyUserPath then refuses the paths by
        // itself.
        cpyUserPaths(c, lt);
    }
    return id;
}

// ---- paths ----

int roadCpyLanePath(const tRoadCpy &c, int pathId)
{
    const tRoadObjEntry *e = roadGetObjEntry(c.Src, pathId);
    // The copy is placed under the copy of the path's parent, so a path without parent cannot be
    // copied.
    if (!e || !e->Parent) return -1;
    tRec r(c.Src, ROAD_OT_LANEPATH);
    if (!getRec(c, pathId, r)) return -1;
    return addRec(c, pathId, r, roadCpyOf(c, e->Parent->Id));
}

// Copies a connection path with its widths. Both paths it connects must already have copies,
// because the record names them by id.
int roadCpyConPath(const tRoadCpy &c, int pathId)
{
    const tRoadConPathPriv *p = roadConPathOf(c.Src, pathId);
    const tRoadObjEntry *e = roadGetObjEntry(c.Src, pathId);
    if (!p || !e || !e->Parent) return -1;
    const int owner = e->Parent->Id;
    // Junction links may stay behind, for example in an export without the link's line; their
    // paths are then left out too.
    if (RoadGetObjectType(c.Src, owner) == ROAD_OT_JUNCTIONLINK && roadCpyOf(c, owner) < 0)
        return -1;
    tRec r(c.Src, ROAD_OT_CONPATH);
    if (!getRec(c, pathId, r)) return -1;
    auto *rec = r.as<tRoadConPath>();
    rec->startPathObjId = roadCpyOf(c, rec->startPathObjId);
    rec->endPathObjId = roadCpyOf(c, rec->endPathObjId);
    const int lineId = p->ownLine ? p->ownLine->id : -1;
    // Path and line are created by one add, so the wanted id of the line must be known beforehand.
    // It is passed only when the path has a wanted id and a line of its own.
    const int want = roadCpyIdRule(c, pathId);
    const int id = addRec(c, pathId, r, roadCpyOf(c, owner), 0, -1,
                          want >= 0 && lineId >= 0 ? roadCpyIdRule(c, lineId) : -1, want);
    if (id < 0) return -1;
    tRoadConPathPriv *to = roadConPathOf(c.Dst, id);
    if (to) {
        // The line came into being with the path, so its pair is recorded here by hand.
        if (p->ownLine && to->ownLine) roadCpyDone(c, p->ownLine->id, to->ownLine->id);
        // The widths made by the add are dropped before the source's widths go in, or the copy
        // would hold both.
        roadListDeleteElementListDepr(c.Dst, &to->widths);
        roadCpyNode1DList(c, &p->widths, &to->widths);
    }
    return id;
}

// Copies a user path under its owner's copy. The reference objects of its nodes are translated in
// roadCpyNode1DList, so they have to be copied earlier.
int roadCpyUserPath(const tRoadCpy &c, int pathId)
{
    const tRoadUserPathPriv *p = roadUserPathOf(c.Src, pathId);
    const tRoadObjEntry *e = roadGetObjEntry(c.Src, pathId);
    if (!p || !e || !e->Parent) return -1;
    const int owner = e->Parent->Id;
    if (RoadGetObjectType(c.Src, owner) == ROAD_OT_JUNCTIONLINK && roadCpyOf(c, owner) < 0)
        return -1;
    tRec r(c.Src, ROAD_OT_USERPATH);
    if (!getRec(c, pathId, r)) return -1;
    const int id = addRec(c, pathId, r, roadCpyOf(c, owner));
    if (id < 0) return -1;
    if (tRoadUserPathPriv *to = roadUserPathOf(c.Dst, id)) {
        // The add already took nodes and widths from the public record; both lists are rebuilt
        // from the private ones so that ids and references follow.
        roadListDeleteElementListDepr(c.Dst, &to->nodes);
        roadCpyNode1DList(c, &p->nodes, &to->nodes);
        roadListDeleteElementListDepr(c.Dst, &to->widths);
        roadCpyNode1DList(c, &p->widths, &to->widths);
    }
    return id;
}

int roadCpyCustomPath(const tRoadCpy &c, int pathId)
{
    tRec r(c.Src, ROAD_OT_CUSTOMPATH);
    if (!getRec(c, pathId, r)) return -1;
    // The source line is needed before the add, since the custom path creates its line itself and
    // has to be told the id.
    const std::vector<int> lines = childrenOf(c.Src, pathId, ROAD_OT_REFLINE);
    const int lineId = lines.empty() ? -1 : lines[0];
    const int want = roadCpyIdRule(c, pathId);
    const int id =
        roadAddCustomPath(c.Dst, r.as<tRoadCustomPath>(),
                          want >= 0 && lineId >= 0 ? roadCpyIdRule(c, lineId) : -1, want);
    if (id < 0) return -1;
    roadCpyDone(c, pathId, id);
    // Looks up the line the add made, which roadCpyRefLine then fills.
    const std::vector<int> own = childrenOf(c.Dst, id, ROAD_OT_REFLINE);
    if (lineId >= 0 && !own.empty()) roadCpyRefLine(c, id, lineId, own[0]);
    std::vector<int> profiles = childrenOf(c.Src, pathId, ROAD_OT_SP1DPROFILE);
    // The position among the children becomes the slot: the first profile goes to 0, the second to
    // 1, and further ones are not copied.
    for (size_t i = 0; i < profiles.size() && i < 2; i++)
        roadCpySupportPoint1DProfile(c, id, int(i), profiles[i]);
    return id;
}

// ---- objects on reference lines ----

namespace {

// Where a marker, bump or sensor object goes: the copy of the object it was added to, or of
// its reference line when it records none.
int carrierCopy(const tRoadCpy &c, int id)
{
    const tRoadObjEntry *e = roadGetObjEntry(c.Src, id);
    if (!e) return -1;
    const tRoadKind *k = roadKindGet(e->Type);
    // The depends-on object takes precedence; the parent is used if the kind has no such function
    // or the object names none.
    int on = k->GetDependsOn ? k->GetDependsOn(c.Src, e) : -1;
    if (on < 0 && e->Parent) on = e->Parent->Id;
    // Negative when the carrier has no copy, and it is then passed to the add as the parent.
    return roadCpyOf(c, on);
}

} // namespace

int roadCpyMarker(const tRoadCpy &c, int markerId)
{
    const int type = RoadGetObjectType(c.Src, markerId);
    if (!roadObjTypeIsMarker(type)) return -1;
    tRec r(c.Src, type);
    if (!getRec(c, markerId, r)) return -1;
    // The controller id is one of the source and its controller is not imported yet.
    // roadCpyCtrlRightOfWay writes the new id into the marker later.
    if (c.Mode == ROAD_CPY_IMPORT && type == ROAD_OT_MARKER_DRVSTOP)
        r.as<tRoadMarkerDrvStop>()->ctrlObjId = -1;
    if (type == ROAD_OT_MARKER_USER && c.MarkerTypes) {
        auto *m = r.as<tRoadMarkerUser>();
        // Only type names listed in the replacement table change; other user markers keep theirs.
        if (m->typeName && roadSCEIdxInReplaceStrTable(m->typeName, c.MarkerTypes) >= 0) {
            char *renamed = roadSCEStrDupReplace(m->typeName, c.MarkerTypes, nullptr);
            free(m->typeName);
            // The new string belongs to the record and is released with r.
            m->typeName = renamed;
        }
    }
    return addRec(c, markerId, r, carrierCopy(c, markerId));
}

int roadCpyBump(const tRoadCpy &c, int bumpId)
{
    const int type = RoadGetObjectType(c.Src, bumpId);
    if (!roadObjTypeIsBump(type)) return -1;
    tRec r(c.Src, type);
    if (!getRec(c, bumpId, r)) return -1;
    const int id = addRec(c, bumpId, r, carrierCopy(c, bumpId));
    if (id < 0) return -1;
    roadCpyMaterials(c, bumpId, id);
    // This type carries up to three profiles, and their position among the children gives the
    // slot, 0 to 2.
    if (type == ROAD_OT_BUMP_RAISEDPROFILE) {
        std::vector<int> profiles = childrenOf(c.Src, bumpId, ROAD_OT_SP1DPROFILE);
        for (size_t i = 0; i < profiles.size() && i < 3; i++)
            roadCpySupportPoint1DProfile(c, id, int(i), profiles[i]);
    }
    unsigned flags = 0;
    const tRoadKind *k = roadKindGet(type);
    tRoadObjEntry *se = roadGetObjEntry(c.Src, bumpId), *de = roadGetObjEntry(c.Dst, id);
    // The flags are transferred after materials and profiles. All bits are cleared first, so a
    // flag that the add set and the source lacks does not survive.
    if (k->GetFlags && k->SetFlags && k->GetFlags(c.Src, se, &flags) == 0) {
        k->SetFlags(c.Dst, de, 0, ~0u);
        k->SetFlags(c.Dst, de, 1, flags);
    }
    return id;
}

int roadCpySensorObject(const tRoadCpy &c, int type, int id)
{
    // The caller names the type, so an id that belongs to another type is refused before a record
    // of the wrong size is read.
    if (!roadObjTypeIsSensorObj(type) || RoadGetObjectType(c.Src, id) != type) return -1;
    tRec r(c.Src, type);
    if (!getRec(c, id, r)) return -1;
    if (c.Mode == ROAD_CPY_IMPORT && type == ROAD_OT_TRFLIGHT) r.as<tRoadSOTrfLight>()->ctrlId = -1;
    int parent;
    // Signs and lights are placed by their parent alone; the other sensor objects may also go by
    // the object they depend on.
    if (type == ROAD_OT_TRFSIGN || type == ROAD_OT_TRFLIGHT) {
        const tRoadObjEntry *e = roadGetObjEntry(c.Src, id);
        parent = e && e->Parent ? roadCpyOf(c, e->Parent->Id) : -1;
    } else {
        parent = carrierCopy(c, id);
    }
    const int nid = addRec(c, id, r, parent);
    if (nid < 0) return -1;
    roadCpyMaterials(c, id, nid);
    // What the public records do not carry: a painting's texture, a geometry's boxes.
    if (type == ROAD_OT_ROADPAINTING) {
        const auto *from = recOf<tRoadPaintingPriv>(c.Src, id);
        if (auto *to = recOf<tRoadPaintingPriv>(c.Dst, nid); from && to)
            to->texture = from->texture;
    } else if (type == ROAD_OT_GEOMETRY) {
        const auto *from = recOf<tRoadGeometryPriv>(c.Src, id);
        if (auto *to = recOf<tRoadGeometryPriv>(c.Dst, nid); from && to)
            for (int k = 0; k < 3; k++) {
                to->rawMin[k] = from->rawMin[k], to->rawMax[k] = from->rawMax[k];
                to->bbMin[k] = from->bbMin[k], to->bbMax[k] = from->bbMax[k];
            }
    }
    return nid;
}

// ---- controllers ----

void roadCpyCtrlTrfLights(const tRoadCpy &c)
{
    // The ids are gathered first, so the slot table is not being walked while controllers are
    // copied.
    std::vector<int> ids;
    for (int i = 0; i < c.Src->TrfLightCtrlSlots.Cap; i++)
        if (tRoadCtrlTL *t = c.Src->TrfLightCtrlSlots.Slot[i]) ids.push_back(t->objId);
    for (int ctrl : ids) {
        tRoadCtrlTrfLight *lights = nullptr;
        const int nl = RoadCtrlGetTrfLights(c.Src, ctrl, &lights);
        tRoadCtrlDrvStops stops{};
        RoadCtrlGetDrvStop(c.Src, ctrl, &stops);
        std::vector<int> lightIds, stopIds;
        // Only the ids are needed further on, so both arrays can be freed at once, ahead of the
        // early exit below.
        for (int i = 0; i < nl; i++) lightIds.push_back(lights[i].objId);
        stopIds.assign(stops.ids, stops.ids + stops.n);
        free(lights), free(stops.ids);
        // An export takes a controller only with a light or a stop that came along.
        bool any = false;
        for (int l : lightIds) any |= roadCpyOf(c, l) >= 0;
        for (int st : stopIds) any |= roadCpyOf(c, st) >= 0;
        tRoadCtrl rec{};
        // For an unwanted controller in an export the second test is not evaluated, and rec is
        // released still zeroed.
        if ((c.Mode == ROAD_CPY_EXPORT && !any) || RoadGetCtrlObject(c.Src, ctrl, &rec) != 0) {
            RoadCtrlFreeContent(&rec);
            continue;
        }
        // The loop below frees and replaces rec.name, while the log message still needs the old
        // name.
        char *srcName = roadStrDup(rec.name, "");
        bool renamed = false;
        // The check is repeated because a name with the suffix can be taken as well.
        if (c.Mode == ROAD_CPY_IMPORT)
            while (rec.name && roadCheckCtrlTrfLightName(c.Dst, rec.name, 0, nullptr) != 0) {
                char *n = roadCpyWithSuffix(rec.name);
                free(rec.name);
                rec.name = n;
                renamed = true;
            }
        const int id = roadAddCtrlTrfLight(c.Dst, &rec, roadCpyIdRule(c, ctrl));
        if (id >= 0) {
            roadCpyDone(c, ctrl, id);
            if (renamed)
                roadLog(c.Dst, 0, ROAD_MSG_INFO,
                        "Traffic light control %d '%s' renamed - imported as control %h '%s'", ctrl,
                        srcName, id, rec.name);
            // Copy and import try every light and stop, the destination refusing those
            // without copy; an export adds only those with one.
            for (int l : lightIds)
                if (c.Mode != ROAD_CPY_EXPORT || roadCpyOf(c, l) >= 0)
                    RoadCtrlTrfLightAddTrfLight(c.Dst, id, roadCpyOf(c, l));
            for (int st : stopIds)
                if (c.Mode != ROAD_CPY_EXPORT || roadCpyOf(c, st) >= 0)
                    RoadCtrlTrfLightAddStop(c.Dst, id, roadCpyOf(c, st));
        }
        free(srcName);
        // Released only now, since the log message above reads rec.name.
        RoadCtrlFreeContent(&rec);
    }
}

// Copies right-of-way controllers level by level: controller, stops, give-way paths and the paths
// that have right of way over them. A level that cannot be added is skipped with what lies below
// it. Markers and paths must have been copied before.
void roadCpyCtrlRightOfWay(const tRoadCpy &c)
{
    std::vector<int> ids;
    for (int i = 0; i < c.Src->RoWCtrlSlots.Cap; i++)
        if (tRoadCtrlRoW *t = c.Src->RoWCtrlSlots.Slot[i]) ids.push_back(t->objId);
    for (int ctrl : ids) {
        // The id of the controller's parent is translated; in an export a controller without a
        // copied parent is dropped.
        const int parent = roadCpyOf(c, RoadCtrlRoWGetParentObjId(c.Src, ctrl));
        if (c.Mode == ROAD_CPY_EXPORT && parent < 0) continue;
        // The right-of-way controller's record is the traffic-light controller's (its name).
        tRoadCtrl rec{};
        const int got = RoadGetCtrlObject(c.Src, ctrl, &rec);
        const int id =
            got == 0 ? roadAddCtrlRightOfWay(c.Dst, parent, &rec, roadCpyIdRule(c, ctrl)) : -1;
        // The add reads the name from rec, so the release has to wait until here.
        RoadCtrlFreeContent(&rec);
        if (id < 0) continue;
        roadCpyDone(c, ctrl, id);
        // The list stays the source road's: it is read only and not freed here.
        const tRoadCtrlRoWStop *stops = nullptr;
        const int ns = RoadCtrlRoWGetStopList(c.Src, ctrl, &stops);
        for (int i = 0; i < ns; i++) {
            const tRoadCtrlRoWStop &st = stops[i];
            const int stop = roadCpyOf(c, st.stopObjId);
            if (c.Mode == ROAD_CPY_EXPORT && stop < 0) continue;
            if (RoadCtrlRoWAddStop(c.Dst, id, stop) != 0) continue;
            if (c.Mode != ROAD_CPY_IMPORT) {
                // The add makes the marker this controller's; it stays whose the source's is.
                tRoadMarkerStopParams *from =
                    roadCtrlStopParams(roadCtrlStopOf(c.Src, st.stopObjId));
                tRoadMarkerStopParams *to = roadCtrlStopParams(roadCtrlStopOf(c.Dst, stop));
                if (from && to) {
                    // The marker may belong to another controller than this one, so its owner is
                    // looked up separately, and that controller must already have its copy.
                    to->ctrlObjId = from->ctrlObjId < 0 ? -1 : roadCpyOf(c, from->ctrlObjId);
                    to->stopKind = from->stopKind;
                }
            } else {
                // For an import the marker is read back, pointed at the new controller and written
                // again, which fills the id that roadCpyMarker had cleared.
                tRec m(c.Dst, ROAD_OT_MARKER_DRVSTOP);
                if (roadMemCallocRoadObject(m.Type, &m.P) != 0 ||
                    RoadGetMarker(c.Dst, stop, m.as<tRoadMarker>()) != 0)
                    continue;
                m.as<tRoadMarkerDrvStop>()->ctrlObjId = id;
                if (RoadSetMarker(c.Dst, stop, m.as<tRoadMarker>()) != 0) continue;
            }
            for (int g = 0; g < st.nGiveWay; g++) {
                const tRoadCtrlRoWGiveWay &gw = st.giveWay[g];
                const int path = roadCpyOf(c, gw.pathObjId);
                if (c.Mode == ROAD_CPY_EXPORT && path < 0) continue;
                if (RoadCtrlRoWStopAddGiveWayPath(c.Dst, id, stop, path) != 0) continue;
                for (int k = 0; k < gw.nRightOfWay; k++) {
                    // A copy of the entry is changed, so the source road keeps its own path id.
                    tRoadCtrlRoWRightOfWay row = gw.rightOfWay[k];
                    row.pathObjId = roadCpyOf(c, row.pathObjId);
                    if (c.Mode == ROAD_CPY_EXPORT && row.pathObjId < 0) continue;
                    RoadCtrlRoWGiveWayPathAddRightOfWay(c.Dst, id, stop, path, &row);
                }
            }
        }
    }
}

// ---- routes ----

namespace {

// "<name>_part<n>"; the caller frees it.
char *partName(const char *name, int n)
{
    // The 32 spare bytes cover the suffix: "_part" takes 5, an int at most 11 and the terminator
    // 1, which makes 17.
    const size_t len = strlen(name) + 32;
    char *s = static_cast<char *>(malloc(len));
    if (s) snprintf(s, len, "%s_part%d", name, n);
    return s;
}

// A new route under wanted (id rule) with a driving path; its id, or -1.
int addRoute(const tRoadCpy &c, int wanted, const char *name, int dpWanted, int *dp)
{
    // For dpWanted, -2 means no driving path at all, and *dp is then -1. If the route cannot be
    // made, *dp is left unchanged.
    const int id = roadAddRoute(c.Dst, wanted);
    if (id < 0) return -1;
    if (name) RoadRouteObjSetName(c.Dst, id, name);
    *dp = dpWanted == -2 ? -1 : roadAddDrvPath(c.Dst, id, dpWanted);
    return id;
}

// Export: the route in parts of consecutive paths that have copies.
void exportRoute(const tRoadCpy &c, const tRoadRoute *route, const std::vector<int> &paths)
{
    // part[i] is the part that path i belongs to, or -1 without copy. For four paths of which the
    // third has no copy, it becomes 0, 0, -1, 1 and parts ends at 2.
    std::vector<int> part(paths.size(), -1);
    int parts = 0;
    bool prev = false;
    for (size_t i = 0; i < paths.size(); i++) {
        const bool has = roadCpyOf(c, paths[i]) >= 0;
        if (has) part[i] = parts;
        // The number moves on only where a run ends, so several missing paths in a row count as
        // one gap.
        if (!has && prev) parts++;
        prev = has;
    }
    // A run that reaches the last path has not been counted by the loop.
    if (prev) parts++;
    if (parts == 0) return;
    const char *srcName = route->name ? route->name : "";
    const int dpSrc = route->drvPath->objId;
    int dp = -1;
    // If the last path is still in part 0, no gap followed the first path, so the whole route has
    // copies and keeps its name and id. The caller makes sure that paths is not empty.
    if (part.front() == 0 && part.back() == 0) {
        const int id =
            addRoute(c, roadCpyIdRule(c, route->objId), srcName, roadCpyIdRule(c, dpSrc), &dp);
        if (id < 0) return;
        roadCpyDone(c, route->objId, id);
        if (dp >= 0) roadCpyDone(c, dpSrc, dp);
        for (int p : paths) RoadAddPath2DrvPath(c.Dst, dp, roadCpyOf(c, p));
        return;
    }
    // Names "<base>_part<k>" for k = 1 .. parts, none of them used in either road.
    char *base = roadStrDup(srcName, "");
    // All part names have to be free together. One that is taken extends the base, and the test
    // starts again at part 1.
    for (;;) {
        bool used = false;
        for (int k = 1; k <= parts && !used; k++) {
            char *n = partName(base, k);
            used = roadCheckRouteName(c.Dst, nullptr, n, nullptr) != 0 ||
                   roadCheckRouteName(c.Src, nullptr, n, nullptr) != 0;
            free(n);
        }
        if (!used) break;
        char *b = roadCpyWithSuffix(base);
        free(base);
        base = b;
    }
    int cur = 0;
    char *name = partName(base, 1);
    // The first part takes over the id wanted for the source route and stands for it in later
    // lookups, for example as a group member.
    const int first =
        addRoute(c, roadCpyIdRule(c, route->objId), name, roadCpyIdRule(c, dpSrc), &dp);
    if (first < 0) {
        free(name), free(base);
        return;
    }
    roadCpyDone(c, route->objId, first);
    char *last = partName(base, parts);
    if (parts == 1)
        roadLog(c.Dst, 0, ROAD_MSG_INFO,
                "Route %h '%s' split to export - exported as route %d '%s'", route->objId, srcName,
                first, name);
    else
        roadLog(c.Dst, 0, ROAD_MSG_INFO,
                parts > 2 ? "Route %h '%s' split to export - exported as routes %d '%s', ... , '%s'"
                          : "Route %h '%s' split to export - exported as routes %d '%s', '%s'",
                route->objId, srcName, first, name, last);
    free(last), free(name);
    for (size_t i = 0; i < paths.size(); i++) {
        if (part[i] < 0) continue;
        // Paths are appended to the current route until the part number changes; then a new route
        // without a wanted id is opened. Part 1 is thus named with k = 2, as the names count from
        // 1.
        if (part[i] != cur) {
            cur = part[i];
            char *n = partName(base, cur + 1);
            const int id = addRoute(c, -1, n, -1, &dp);
            free(n);
            // Without a route or driving path to add to, the remaining parts are given up.
            if (id < 0 || dp < 0) break;
        }
        RoadAddPath2DrvPath(c.Dst, dp, roadCpyOf(c, paths[i]));
    }
    free(base);
}

} // namespace

// Copies the routes once their paths have copies: an export may split them, the other modes make
// one route each with a driving path over the copied paths in the same order.
void roadCpyRoutes(const tRoadCpy &c)
{
    std::vector<int> ids;
    for (int i = 0; i < c.Src->RouteSlots.Cap; i++)
        if (tRoadRoute *r = c.Src->RouteSlots.Slot[i]) ids.push_back(r->objId);
    for (int routeId : ids) {
        const tRoadRoute *route = roadRouteOf(c.Src, routeId);
        std::vector<int> paths;
        if (route->drvPath)
            for (int i = 0; i < route->drvPath->count; i++)
                paths.push_back(roadPathPrivOfPub(route->drvPath->pieces[i].path)->objId);
        if (c.Mode == ROAD_CPY_EXPORT) {
            // exportRoute reads the first and last path, so it must not get an empty list.
            if (!paths.empty()) exportRoute(c, route, paths);
            continue;
        }
        const int id = roadAddRoute(c.Dst, roadCpyIdRule(c, routeId));
        if (id < 0) continue;
        roadCpyDone(c, routeId, id);
        // Works on a duplicate, because the import may replace the name while the log message
        // still shows the source route's own.
        char *name = roadStrDup(route->name, nullptr);
        if (c.Mode == ROAD_CPY_IMPORT && name) {
            bool renamed = false;
            const tRoadRoute *mine = roadRouteOf(c.Dst, id);
            while (roadCheckRouteName(c.Dst, mine, name, nullptr) != 0) {
                char *n = roadCpyWithSuffix(name);
                free(name);
                name = n;
                renamed = true;
            }
            if (renamed)
                roadLog(c.Dst, 0, ROAD_MSG_INFO,
                        "Route %d '%s' renamed - imported as route %h '%s'", routeId, route->name,
                        id, name);
        }
        if (name) RoadRouteObjSetName(c.Dst, id, name);
        free(name);
        // A route without driving path is complete once it is named.
        if (!route->drvPath) continue;
        const int dp = roadAddDrvPath(c.Dst, id, roadCpyIdRule(c, route->drvPath->objId));
        if (dp < 0) continue;
        roadCpyDone(c, route->drvPath->objId, dp);
        for (int p : paths) RoadAddPath2DrvPath(c.Dst, dp, roadCpyOf(c, p));
    }
}

// ---- notes and groups ----

int roadCpyNotes(const tRoadCpy &c, bool onChains)
{
    std::vector<int> ids;
    for (int i = 0; i < c.Src->NoteSlots.Cap; i++)
        if (tRoadNotePriv *n = c.Src->NoteSlots.Slot[i]) ids.push_back(n->objId);
    // Counts the notes the destination should end up with, starting from those it already has, as
    // it may do in an import. With 3 present and 2 more on copied objects, 5 are expected.
    int expected = c.Dst->NoteSlots.n;
    for (int noteId : ids) {
        tRoadNote rec{};
        if (RoadGetNote(c.Src, noteId, &rec) != 0) {
            // The unreadable note is expected but not added, so the count at the end differs and
            // the call returns -1.
            expected++;
            continue;
        }
        const int carrier = rec.objId;
        // The notes on chains follow the chains, which come after the copy's finish.
        if ((RoadGetObjectType(c.Src, carrier) == ROAD_OT_CTL) != onChains) {
            free(rec.text);
            continue;
        }
        expected++;
        const int copy = carrier < 0 ? -1 : roadCpyOf(c, carrier);
        // These notes are left out on purpose, so the count goes back: notes without object in an
        // import, and in an export notes whose object stayed behind. A missing copy in the other
        // modes stays counted and leads to -1.
        if ((carrier < 0 && c.Mode == ROAD_CPY_IMPORT) ||
            (carrier >= 0 && copy < 0 && c.Mode == ROAD_CPY_EXPORT)) {
            expected--;
        } else if (carrier < 0 || copy >= 0) {
            // A note on an object without copy is not made a note on the road.
            rec.objId = copy;
            const int id = roadAddNote(c.Dst, &rec, roadCpyIdRule(c, noteId));
            if (id >= 0) roadCpyDone(c, noteId, id);
        }
        // The add has read the text by now; the record on the stack is still the owner of the
        // string.
        free(rec.text);
    }
    return c.Dst->NoteSlots.n == expected ? 0 : -1;
}

void roadCpyObjGroups(const tRoadCpy &c)
{
    std::vector<int> ids;
    for (int i = 0; i < c.Src->GroupSlots.Cap; i++)
        if (tRoadObjGroupPriv *g = c.Src->GroupSlots.Slot[i]) ids.push_back(g->objId);
    for (int groupId : ids) {
        // The group that selects what is exported is not itself recreated in the new road.
        if (c.Mode == ROAD_CPY_EXPORT && groupId == c.GroupId) continue;
        const tRoadObjGroupPriv *g = recOf<tRoadObjGroupPriv>(c.Src, groupId);
        // A copy of the member ids, independent of the source group's own array.
        std::vector<int> members(g->elem, g->elem + g->nElem);
        if (c.Mode == ROAD_CPY_EXPORT) {
            bool any = false;
            // One member with a copy is enough for the group to be exported.
            for (int m : members) any |= roadCpyOf(c, m) >= 0;
            if (!any) continue;
        }
        tRoadObjGroup rec{};
        if (RoadGetObjGroup(c.Src, groupId, &rec) != 0) continue;
        const int id = roadAddObjGroup(c.Dst, &rec, roadCpyIdRule(c, groupId));
        RoadFreeObjGroupContent(&rec);
        if (id < 0) continue;
        roadCpyDone(c, groupId, id);
        for (int m : members) {
            const int copy = roadCpyOf(c, m);
            if (c.Mode != ROAD_CPY_EXPORT || copy >= 0) RoadObjGroupAddElement(c.Dst, id, copy);
        }
    }
}

// ---- connected trajectory lists ----

void roadCpyCTLs(const tRoadCpy &c)
{
    std::vector<int> ids;
    for (int i = 0; i < c.Src->CTLSlots.Cap; i++)
        if (const tRoadCTL *t = c.Src->CTLSlots.Slot[i]) ids.push_back(t->objId);
    for (int chainId : ids) {
        const tRoadCTL *from = roadCTLOf(c.Src, chainId);
        std::vector<const tRoadTrjList *> items;
        // Ends at the chain's last list, so a closed chain is not walked round forever.
        for (const tRoadTrjList *x = from->first; x; x = x == from->last ? nullptr : x->next)
            items.push_back(x);
        // The copies' own track lists, in the chain's order; none when one has no copy. A
        // road that keeps no track lists of its own (an import into a road that no line sensor
        // has asked for them yet) builds them for the chained copies, as the source had them:
        // else every chain of markings or barriers across link ends would stay behind.
        std::vector<tRoadTrjList *> to;
        for (const tRoadTrjList *x : items) {
            const int copy = roadCpyOf(c, x->ownerId);
            tRoadSOLinePriv *m = roadSOLineOf(c.Dst, copy);
            if (m && !m->trj) roadCreateSensorObjTrajectory(c.Dst, copy, 0.5, x->withZ);
            // Leaves to shorter than items, which the size test below recognises as an incomplete
            // chain.
            if (!m || !m->trj) break;
            to.push_back(m->trj);
        }
        if (to.empty() || to.size() != items.size()) {
            // The chain is not copied in part: its copy id is reset, so that a note on it finds no
            // copy.
            roadObjectSetCpyId(c.Src, chainId, -1);
            continue;
        }
        // The chains the destination made of these lists itself give way.
        for (tRoadTrjList *t : to)
            if (t->chainId >= 0) roadCTLDelete(c.Dst, roadCTLOf(c.Dst, t->chainId));
        // The neighbours are rewritten completely, with null at both ends, so nothing of the
        // chains deleted above remains in the lists.
        for (size_t i = 0; i < to.size(); i++) {
            to[i]->prev = i > 0 ? to[i - 1] : nullptr;
            to[i]->next = i + 1 < to.size() ? to[i + 1] : nullptr;
            to[i]->orientation = items[i]->orientation;
        }
        // The lists must already be linked when the chain is added, since only its first and last
        // are passed; a chain of one list passes null as the last.
        const int id = ctlAddCTLAs(c.Dst, to.front(), to.size() > 1 ? to.back() : nullptr,
                                   roadCpyIdRule(c, chainId));
        if (id >= 0) roadCpyDone(c, chainId, id);
    }
    // Notes on chains can be placed only now, when the chains have copies; the pass with false
    // leaves them out.
    roadCpyNotes(c, true);
}

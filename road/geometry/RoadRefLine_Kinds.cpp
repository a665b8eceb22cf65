// Road library, reference lines: the kind records through which the object table, the facade
// and the update reach reference lines, segments, 2D support-point curves and their points
// (public records, add, get, set, delete, phases and update, successor rules, ranges and
// positions), and their registration. Written once before any road exists.
#include "road/geometry/RoadRefLine.h"

#include "road/core/Road.h"
#include "road/core/RoadKind.h"
#include "road/geometry/RoadDigitised.h"
#include "road/geometry/RoadRefLine_Internal.h"
#include "road/geometry/RoadSegment.h"
#include "road/geometry/RoadSupportPoint2DCurve.h"

#include <cstdlib>
#include <initializer_list>

namespace {

template <class T> T *recOf(const tRoadObjEntry *e)
{
    return e ? static_cast<T *>(e->Record) : nullptr;
}

void addSucc(tRoadObjEntry *e, int list, int id, int phase)
{
    if (id >= 0)
        if (tRoadUpdList *l = roadUpdateSuccList(e, list)) roadUpdListInsert(l, id, phase);
}

// The direction vectors of a line at s: tangent, lateral and normal.
int lineSUV(tRoadInst *road, tRoadObjEntry *lineEntry, double s, double suv[3][3])
{
    const double st[2] = {s, 0};
    return roadRefLineObjectCalc3D(road, lineEntry, st, nullptr, suv[0], suv[1], suv[2]) == 0 ? 0 : -1;
}

// ---- reference lines (type 50) ----

int lineAdd(tRoadInst *road, const tRoadAddArgs *a)
{
    const auto *rec = static_cast<const tRoadRefLine *>(a->Record);
    const tRoadObjEntry *parent = a->ParentId >= 0 ? roadGetObjEntry(road, a->ParentId) : nullptr;
    if (parent && parent->Type == ROAD_OT_LINK) return roadAddLinkRefLine(road, a->ParentId, rec, a->Id, 0);
    if (parent && parent->Type == ROAD_OT_CUSTOMPATH) return roadAddPathRefLine(road, a->ParentId, rec, a->Id, 0);
    return roadAddRefLine(road, a->ParentId, rec, a->Id, 0);
}

int lineGet(tRoadInst *road, int id, void *record, void *)
{
    return RoadGetRefLine(road, id, static_cast<tRoadRefLine *>(record));
}

int lineSet(tRoadInst *road, int id, void *record, int)
{
    return RoadSetRefLine(road, id, static_cast<const tRoadRefLine *>(record));
}

int lineDelete(tRoadInst *road, int id)
{
    RoadDeleteRefLine(road, id);
    return 0;
}

void lineDeleteAll(tRoadInst *road)
{
    for (int i = 0; i < road->GlobalRefLineSlots.Cap; i++)
        if (tRoadRefLinePriv *l = road->GlobalRefLineSlots.Slot ? road->GlobalRefLineSlots.Slot[i] : nullptr)
            roadDeleteRefLine(road, l);
    roadSlotsFree(road->GlobalRefLineSlots);
}

int lineInternalId(tRoadInst *, const tRoadObjEntry *e)
{
    return recOf<tRoadRefLinePriv>(e)->slot;
}

int lineGetFlags(tRoadInst *, const tRoadObjEntry *e, unsigned *flags)
{
    *flags = recOf<tRoadRefLinePriv>(e)->flags;
    return 0;
}

int lineSetFlags(tRoadInst *road, tRoadObjEntry *e, int on, unsigned mask)
{
    roadRefLineSetFlag(road, e->Id, on, mask);
    return 0;
}

int lineSubKind(const tRoadObjEntry *e)
{
    return recOf<tRoadRefLinePriv>(e)->kind;
}

int lineIsArmBoundary(const tRoadObjEntry *e)
{
    const tRoadRefLinePriv *l = recOf<tRoadRefLinePriv>(e);
    return l->kind == ROAD_RL_JUNCTION && (l->flags & ROAD_RL_ARMBOUNDARY) ? 1 : 0;
}

tRoadObjEntry *lineOwner(tRoadInst *road, const tRoadObjEntry *e)
{
    const tRoadRefLinePriv *l = recOf<tRoadRefLinePriv>(e);
    switch (l->kind) {
    case ROAD_RL_JUNCTION:
        return roadGetObjEntry(road, l->ownerId[1] >= 0 ? l->ownerId[1] : l->ownerId[0]);
    case ROAD_RL_GLOBAL:
        return nullptr;
    default:
        return roadGetObjEntry(road, l->ownerId[0]);
    }
}

int lineLonRange(tRoadInst *road, const tRoadObjEntry *e, tRoadLonRange *r)
{
    const tRoadRefLinePriv *l = recOf<tRoadRefLinePriv>(e);
    *r = tRoadLonRange{0, l->length, 1, l->length, 0, 0, l->length, l->length, 0};
    if (l->kind == ROAD_RL_LINK) {
        tRoadObjEntry *link = roadGetObjEntry(road, l->ownerId[0]);
        const tRoadKind *k = roadKindGet(ROAD_OT_LINK);
        tRoadLonRange lr{};
        if (link && k->LonRange && k->LonRange(road, link, &lr) == 0 && lr.LinkNodes) {
            r->LinkNodes = 1;
            r->s0 = lr.s0, r->s1 = lr.s1;
        }
    }
    return 0;
}

int linePosDefLengths(const tRoadObjEntry *e, double *stored, double *ref3)
{
    const tRoadRefLinePriv *l = recOf<tRoadRefLinePriv>(e);
    *stored = l->length;
    *ref3 = l->length;
    return 0;
}

void *lineItemList(tRoadObjEntry *e, int index)
{
    return roadRefLineGetItemList(e, index);
}

// The phase of the pieces' lateral ranges: after the owner's lane sections (a link's in phase
// 4, a junction link's in phase 11).
int lateralPhase(const tRoadRefLinePriv *l)
{
    return l->kind == ROAD_RL_JUNCTION ? 12 : 6;
}

int linePhases(tRoadInst *road, const tRoadObjEntry *e, int ph[20])
{
    const tRoadRefLinePriv *l = recOf<tRoadRefLinePriv>(e);
    const int main = roadRefLinePhase(l);
    ph[main] = 1;
    if (roadRefLineLaneOwner(road, l)) ph[lateralPhase(l)] = 1;
    ph[16] = 1;
    return main;
}

int lineUpdate(tRoadInst *road, tRoadObjEntry *e, int phase)
{
    tRoadRefLinePriv *l = recOf<tRoadRefLinePriv>(e);
    if (phase == lateralPhase(l) && roadRefLineLaneOwner(road, l)) return roadUpdateRefLineT(road, l);
    if (phase == 16) return roadUpdateReflineItemList(road, e);
    const int id = e->Id;
    const int rc = roadUpdateRefLine(road, l);
    // A link line of zero length has taken its link (and itself) with it.
    if (tRoadObjEntry *now = roadGetObjEntry(road, id); now && now->Type == ROAD_OT_REFLINE) {
        if (rc == 0)
            roadObjectSetValid(now);
        else
            roadObjectSetInvalid(now);
    }
    return rc;
}

int lineSuccessors(tRoadInst *road, tRoadObjEntry *e)
{
    const tRoadRefLinePriv *l = recOf<tRoadRefLinePriv>(e);
    const int main = roadRefLinePhase(l);
    if (l->kind == ROAD_RL_LINK) addSucc(e, main, l->ownerId[0], 3);
    if (l->kind == ROAD_RL_JUNCTION && l->ownerId[1] >= 0) addSucc(e, main, l->ownerId[1], 10);
    if (l->kind == ROAD_RL_PATH) addSucc(e, main, l->ownerId[0], 14);
    // New geometry: the pieces' lateral ranges follow.
    if (roadRefLineLaneOwner(road, l)) addSucc(e, main, e->Id, lateralPhase(l));
    return 0;
}

int linePredecessors(tRoadInst *road, const tRoadObjEntry *e, tRoadUpdList *lists)
{
    const tRoadRefLinePriv *l = recOf<tRoadRefLinePriv>(e);
    if (l->kind != ROAD_RL_JUNCTION) return 0;
    const int main = roadRefLinePhase(l);
    for (int id : {l->ownerId[0], l->startRefId, l->endRefId}) {
        const tRoadObjEntry *o = id >= 0 ? roadGetObjEntry(road, id) : nullptr;
        if (!o) continue;
        const int p = roadUpdateGetPhase(road, o, nullptr);
        if (p != ROAD_UPD_NONE) roadUpdListInsert(&lists[main], id, p);
    }
    return 0;
}

int lineXY(tRoadInst *, tRoadObjEntry *e, double f, double xy[2])
{
    const tRoadRefLinePriv *l = recOf<tRoadRefLinePriv>(e);
    return roadRefLineS2XY(l, f * l->length, xy, nullptr) == 0 ? 0 : -1;
}

int lineChildIds(tRoadInst *, tRoadObjEntry *e, tRoadIdList *ids)
{
    const tRoadRefLinePriv *l = recOf<tRoadRefLinePriv>(e);
    for (const tRoadSegmentPriv *s = l->firstSeg; s; s = s->next)
        if (roadIdListAdd(ids, s->id) != 0) return ROAD_ERR_MEMORY;
    for (int i = 0; i < e->Children.Cap; i++) {
        const tRoadObjEntry *c = e->Children.Entry[i];
        if (c && c->Type != ROAD_OT_SEGMENT && roadIdListAdd(ids, c->Id) != 0) return ROAD_ERR_MEMORY;
    }
    return 0;
}

int lineRange(tRoadInst *, tRoadObjEntry *e, int, double *s0, double *s1)
{
    *s0 = 0;
    *s1 = recOf<tRoadRefLinePriv>(e)->length;
    return 0;
}

int lineObjInfo(tRoadInst *, tRoadObjEntry *e, tRoadObjInfo *info)
{
    const tRoadRefLinePriv *l = recOf<tRoadRefLinePriv>(e);
    for (int j = 0; j < 3; j++) info->xyz[j] = l->start[j];
    info->dir[0] = l->startDir[0], info->dir[1] = l->startDir[1], info->dir[2] = 0;
    for (int j = 0; j < 6; j++) info->BBox[j] = l->bbox[j];
    info->Length = l->length;
    return 0;
}

// ---- segments (type 51) ----

void segFreeContent(tRoadInst *, int, void *record)
{
    RoadFreeSegmentContent(static_cast<tRoadSegment *>(record));
}

int segCheck(tRoadInst *, const tRoadObjEntry *e)
{
    const tRoadSegmentPriv *s = recOf<tRoadSegmentPriv>(e);
    const tRoadRefLinePriv *l = recOf<tRoadRefLinePriv>(e->Parent);
    return l && s->slot >= 0 && s->slot < l->segCapacity && l->segSlots[s->slot] == s ? 0 : ROAD_ERR_PARENT;
}

int segAdd(tRoadInst *road, const tRoadAddArgs *a)
{
    auto *rec = static_cast<tRoadSegment *>(a->Record);
    const tRoadObjEntry *parent = roadGetObjEntry(road, a->ParentId);
    const tRoadRefLinePriv *line = parent && parent->Type != ROAD_OT_REFLINE ? roadRefLineOfEntry(road, parent)
                                                                              : recOf<tRoadRefLinePriv>(parent);
    if (parent && parent->Type != ROAD_OT_REFLINE && parent->Type != ROAD_OT_LINK &&
        parent->Type != ROAD_OT_CUSTOMPATH)
        line = nullptr;
    return roadAddSegment(road, line ? line->id : a->ParentId, rec, a->ExtraArg, a->RelatedId, a->Id);
}

int segGet(tRoadInst *road, int id, void *record, void *)
{
    return RoadGetSegment(road, id, static_cast<tRoadSegment *>(record));
}

int segSet(tRoadInst *road, int id, void *record, int)
{
    return RoadSetSegment(road, id, static_cast<tRoadSegment *>(record));
}

int segDelete(tRoadInst *road, int id)
{
    RoadDeleteSegment(road, id);
    return 0;
}

int segLonRange(tRoadInst *, const tRoadObjEntry *e, tRoadLonRange *r)
{
    const tRoadSegmentPriv *s = recOf<tRoadSegmentPriv>(e);
    const double L = s->line ? s->line->length : 0;
    *r = tRoadLonRange{s->sStart, s->sStart + s->length, 1, s->length, 0, 0, L, L, 1};
    return 0;
}

int segSuccessors(tRoadInst *road, tRoadObjEntry *e)
{
    const tRoadSegmentPriv *s = recOf<tRoadSegmentPriv>(e);
    tRoadObjEntry *line = e->Parent;
    if (!line || line->Type != ROAD_OT_REFLINE) return 0;
    const int p = roadUpdateGetPhase(road, line, nullptr);
    if (p != ROAD_UPD_NONE) addSucc(e, 0, line->Id, p);
    (void)s;
    return 0;
}

int segXY(tRoadInst *, tRoadObjEntry *e, double f, double xy[2])
{
    const tRoadSegmentPriv *s = recOf<tRoadSegmentPriv>(e);
    return s->line && roadRefLineS2XY(s->line, s->sStart + f * s->length, xy, nullptr) == 0 ? 0 : -1;
}

int segChildIds(tRoadInst *, tRoadObjEntry *e, tRoadIdList *ids)
{
    const tRoadSegmentPriv *s = recOf<tRoadSegmentPriv>(e);
    return s->curve ? roadIdListAdd(ids, s->curve->id) : 0;
}

int segRange(tRoadInst *, tRoadObjEntry *e, int, double *s0, double *s1)
{
    const tRoadSegmentPriv *s = recOf<tRoadSegmentPriv>(e);
    *s0 = s->sStart, *s1 = s->sStart + s->length;
    return 0;
}

int segSUV(tRoadInst *road, tRoadObjEntry *e, double s, double suv[3][3])
{
    return e->Parent ? lineSUV(road, e->Parent, recOf<tRoadSegmentPriv>(e)->sStart + s, suv) : -1;
}

int lineSUVHook(tRoadInst *road, tRoadObjEntry *e, double s, double suv[3][3])
{
    return lineSUV(road, e, s, suv);
}

// ---- curves (type 11) ----

int curveAdd(tRoadInst *road, const tRoadAddArgs *a)
{
    return roadAddSupportPoint2DCurve(road, a->ParentId, static_cast<const tRoadSupportPoint2DCurve *>(a->Record),
                                      a->Id);
}

int curveGet(tRoadInst *road, int id, void *record, void *)
{
    return RoadGetSupportPoint2DCurve(road, id, static_cast<tRoadSupportPoint2DCurve *>(record));
}

int curveSet(tRoadInst *road, int id, void *record, int)
{
    return RoadSetSupportPoint2DCurve(road, id, static_cast<const tRoadSupportPoint2DCurve *>(record));
}

int curveDelete(tRoadInst *road, int id)
{
    return RoadDeleteSupportPoint2DCurve(road, id);
}

int curveChildIds(tRoadInst *, tRoadObjEntry *e, tRoadIdList *ids)
{
    const tRoadSupportPoint2DCurvePriv *c = recOf<tRoadSupportPoint2DCurvePriv>(e);
    for (int i = 0; i < roadSP2DCount(c); i++)
        if (roadIdListAdd(ids, roadSP2DPoint(c, i)->id) != 0) return ROAD_ERR_MEMORY;
    return 0;
}

// ---- points (type 2) ----

int pointAdd(tRoadInst *road, const tRoadAddArgs *a)
{
    const auto *rec = static_cast<const tRoadSupportPoint2D *>(a->Record);
    if (a->Id < 0) return RoadAddSupportPoint2D(road, a->ParentId, rec, a->AuxArg, a->ExtraArg);
    return roadAddSupportPoint2D(road, a->ParentId, rec, a->AuxArg, a->ExtraArg, a->Id);
}

int pointGet(tRoadInst *road, int id, void *record, void *extra)
{
    return RoadGetSupportPoint2D(road, id, static_cast<tRoadSupportPoint2D *>(record), static_cast<int *>(extra));
}

int pointSet(tRoadInst *road, int id, void *record, int dependsOn)
{
    return RoadSetSupportPoint2D(road, id, static_cast<const tRoadSupportPoint2D *>(record), dependsOn);
}

int pointDelete(tRoadInst *road, int id)
{
    return RoadDeleteSupportPoint2D(road, id);
}

int pointGetDependsOn(tRoadInst *, const tRoadObjEntry *e)
{
    return recOf<tRoadSupportPoint2DPriv>(e)->dependsOn;
}

int pointSetDependsOn(tRoadInst *road, tRoadObjEntry *e, int onId, int, int)
{
    return roadSupportPoint2DSetDependsOnObject(road, recOf<tRoadSupportPoint2DPriv>(e), onId) < 0 ? -1 : 0;
}

// Which objects a point on the curve below parent may depend on, by the kind of its line.
int pointCheckDependsOn(tRoadInst *road, const char *, tRoadObjEntry *parent, int onId)
{
    const tRoadSupportPoint2DCurvePriv *c = parent && parent->Type == ROAD_OT_SP2DCURVE
                                                ? recOf<tRoadSupportPoint2DCurvePriv>(parent)
                                                : nullptr;
    const tRoadSegmentPriv *seg = c ? c->seg : nullptr;
    const tRoadRefLinePriv *line = seg ? seg->line : nullptr;
    if (!line) return ROAD_ERR_DEPENDENCY;
    const tRoadObjEntry *on = onId >= 0 ? roadGetObjEntry(road, onId) : nullptr;
    if (onId >= 0 && !on) return ROAD_ERR_DEPENDENCY;
    const bool relativePL = seg->kind == RST_PointList && seg->params[2] == 0;
    if (on && on->Id == seg->id && relativePL) return 0;
    switch (line->kind) {
    case ROAD_RL_PATH:
        return !on || on->Type == ROAD_OT_JUNCTION || on->Type == ROAD_OT_JUNCTIONLINK || on->Type == ROAD_OT_LINK
                   ? 0
                   : ROAD_ERR_DEPENDENCY;
    case ROAD_RL_JUNCTION:
        return on && on->Id == line->ownerId[0] ? 0 : ROAD_ERR_DEPENDENCY;
    default:
        return !on ? 0 : ROAD_ERR_DEPENDENCY;
    }
}

// A point follows what it depends on: it stands in that object's successor list of its phase.
int pointSuccessors(tRoadInst *road, tRoadObjEntry *e)
{
    const tRoadSupportPoint2DPriv *p = recOf<tRoadSupportPoint2DPriv>(e);
    tRoadObjEntry *on = p->dependsOn >= 0 ? roadGetObjEntry(road, p->dependsOn) : nullptr;
    if (!on) return 0;
    const int ph = roadUpdateGetPhase(road, on, nullptr);
    addSucc(on, ph == ROAD_UPD_NONE ? 0 : ph, e->Id, 0);
    return 0;
}

int pointDependenciesDelete(tRoadInst *road, tRoadObjEntry *e)
{
    const tRoadSupportPoint2DPriv *p = recOf<tRoadSupportPoint2DPriv>(e);
    tRoadObjEntry *on = p->dependsOn >= 0 ? roadGetObjEntry(road, p->dependsOn) : nullptr;
    for (int i = 0; on && i < on->Succ.n; i++) roadUpdListRemove(on->Succ.At[i].List, e->Id, 0);
    return 0;
}

int pointXY(tRoadInst *road, tRoadObjEntry *e, double, double xy[2])
{
    return roadSupportPoint2DGetGlobalPosition(road, recOf<tRoadSupportPoint2DPriv>(e), xy, nullptr);
}

} // namespace

void roadRefLineKind(tRoadKind *k)
{
    *k = tRoadKind{};
    k->RecordSize = sizeof(tRoadRefLine);
    k->Add = lineAdd;
    k->Get = lineGet;
    k->Set = lineSet;
    k->Delete = lineDelete;
    k->DeleteAll = lineDeleteAll;
    k->InternalId = lineInternalId;
    k->GetFlags = lineGetFlags;
    k->SetFlags = lineSetFlags;
    k->SubKind = lineSubKind;
    k->IsArmBoundary = lineIsArmBoundary;
    k->Owner = lineOwner;
    k->LonRange = lineLonRange;
    k->PosDefLengths = linePosDefLengths;
    k->ItemList = lineItemList;
    k->Phases = linePhases;
    k->Update = lineUpdate;
    k->Successors = lineSuccessors;
    k->Predecessors = linePredecessors;
    k->XY = lineXY;
    k->XYOnCenter = lineXY;
    k->ChildIds = lineChildIds;
    k->Range = lineRange;
    k->ObjInfo = lineObjInfo;
    k->RefLineSUV = lineSUVHook;
}

void roadSegmentKind(tRoadKind *k)
{
    *k = tRoadKind{};
    k->RecordSize = sizeof(tRoadSegment);
    k->FreeContent = segFreeContent;
    k->Check = segCheck;
    k->Add = segAdd;
    k->Get = segGet;
    k->Set = segSet;
    k->Delete = segDelete;
    k->LonRange = segLonRange;
    k->Successors = segSuccessors;
    k->XY = segXY;
    k->XYOnCenter = segXY;
    k->ChildIds = segChildIds;
    k->Range = segRange;
    k->RefLineSUV = segSUV;
}

void roadSupportPoint2DCurveKind(tRoadKind *k)
{
    *k = tRoadKind{};
    k->RecordSize = sizeof(tRoadSupportPoint2DCurve);
    k->Add = curveAdd;
    k->Get = curveGet;
    k->Set = curveSet;
    k->Delete = curveDelete;
    k->ChildIds = curveChildIds;
}

void roadSupportPoint2DKind(tRoadKind *k)
{
    *k = tRoadKind{};
    k->RecordSize = sizeof(tRoadSupportPoint2D);
    k->Add = pointAdd;
    k->Get = pointGet;
    k->Set = pointSet;
    k->Delete = pointDelete;
    k->GetDependsOn = pointGetDependsOn;
    k->SetDependsOn = pointSetDependsOn;
    k->CheckDependsOn = pointCheckDependsOn;
    k->Successors = pointSuccessors;
    k->DependenciesDelete = pointDependenciesDelete;
    k->XY = pointXY;
    k->XYOnCenter = pointXY;
}

void roadRefLineKindsRegister(void)
{
    tRoadKind k;
    roadRefLineKind(&k);
    roadKindRegisterDefault(ROAD_OT_REFLINE, &k);
    roadSegmentKind(&k);
    roadKindRegisterDefault(ROAD_OT_SEGMENT, &k);
    roadSupportPoint2DCurveKind(&k);
    roadKindRegisterDefault(ROAD_OT_SP2DCURVE, &k);
    roadSupportPoint2DKind(&k);
    roadKindRegisterDefault(ROAD_OT_SUPPORTPOINT2D, &k);
    // The digitised files the File segments load belong to the road until it is deleted.
    if (!Road_Services.DeleteExtFiles) Road_Services.DeleteExtFiles = roadDeleteExtFiles;
}

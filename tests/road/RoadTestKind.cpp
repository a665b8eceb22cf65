// The road core's stand-in kinds: one record for every test object, registered per type code,
// with add, get, set, delete and update through the core, and successor and predecessor rules
// that follow the road's own for links, reference lines, lane sections, lanes, nodes, the
// elevation profile, lane paths, bumps, markers, junctions and arms.
#include "tests/road/RoadTestKind.h"

#include <algorithm>
#include <cstring>

std::vector<std::pair<int, int>> TestUpdates;

namespace {

const int Types[] = {ROAD_OT_NODE1D,  ROAD_OT_JUNCTION,   ROAD_OT_JUNCTIONARM, ROAD_OT_LINK,
                     ROAD_OT_REFLINE, ROAD_OT_ELEVATION,  ROAD_OT_LANESECTION, ROAD_OT_LANE,
                     ROAD_OT_BUMP0,   ROAD_OT_MARKER_DRVSPEED, ROAD_OT_ROUTE,  ROAD_OT_LANEPATH,
                     ROAD_OT_BGIMAGE};

tTestObj *rec(const tRoadObjEntry *e)
{
    return e ? static_cast<tTestObj *>(e->Record) : nullptr;
}

std::vector<tRoadObjEntry *> children(const tRoadObjEntry *e, int type)
{
    std::vector<tRoadObjEntry *> v;
    for (int i = 0; e && i < e->Children.Cap; i++)
        if (tRoadObjEntry *c = e->Children.Entry[i]; c && (type < 0 || c->Type == type)) v.push_back(c);
    std::sort(v.begin(), v.end(), [](auto *a, auto *b) { return a->Id < b->Id; });
    return v;
}

tRoadObjEntry *ancestor(const tRoadObjEntry *e, int type)
{
    for (e = e ? e->Parent : nullptr; e; e = e->Parent)
        if (e->Type == type) return const_cast<tRoadObjEntry *>(e);
    return nullptr;
}

tRoadObjEntry *linkOf(const tRoadObjEntry *e)
{
    return e && e->Type == ROAD_OT_LINK ? const_cast<tRoadObjEntry *>(e) : ancestor(e, ROAD_OT_LINK);
}

tRoadObjEntry *refLineOfLink(tRoadInst *road, const tRoadObjEntry *link)
{
    return link ? roadGetObjEntry(road, rec(link)->RefLineId) : nullptr;
}

tRoadObjEntry *profileOf(const tRoadObjEntry *link)
{
    auto p = children(link, ROAD_OT_ELEVATION);
    return p.empty() ? nullptr : p[0];
}

std::vector<tRoadObjEntry *> lanePaths(const tRoadObjEntry *link)
{
    std::vector<tRoadObjEntry *> v;
    for (auto *ls : children(link, ROAD_OT_LANESECTION))
        for (auto *lane : children(ls, ROAD_OT_LANE))
            for (auto *p : children(lane, ROAD_OT_LANEPATH)) v.push_back(p);
    return v;
}

bool onLinkLine(tRoadInst *, const tRoadObjEntry *item)
{
    return item->Parent && item->Parent->Type == ROAD_OT_REFLINE &&
           rec(item->Parent)->SubKind == ROAD_RL_LINK;
}

void succ(tRoadObjEntry *e, int list, const tRoadObjEntry *to, int phase)
{
    if (to) roadUpdListInsert(roadUpdateSuccList(e, list), to->Id, phase);
}

void pred(tRoadUpdList *lists, int phase, const tRoadObjEntry *from, int fromPhase)
{
    if (from) roadUpdListInsert(&lists[phase], from->Id, fromPhase);
}

// The items of a reference line in the phases they are recomputed.
void addItems(tRoadInst *road, tRoadObjEntry *e, int list, const tRoadObjEntry *line)
{
    for (auto *b : children(line, ROAD_OT_BUMP0)) succ(e, list, b, onLinkLine(road, b) ? 7 : 15);
    for (auto *m : children(line, ROAD_OT_MARKER_DRVSPEED)) succ(e, list, m, 15);
}

int successors(tRoadInst *road, tRoadObjEntry *e)
{
    tTestObj *o = rec(e);
    switch (e->Type) {
    case ROAD_OT_LINK:
        for (auto *ls : children(e, ROAD_OT_LANESECTION)) succ(e, 3, ls, 4);
        break;
    case ROAD_OT_REFLINE:
        if (o->SubKind == ROAD_RL_LINK) {
            const tRoadObjEntry *link = roadGetObjEntry(road, o->OwnerId);
            succ(e, 2, link, 3);
            for (auto *p : lanePaths(link)) succ(e, 6, p, 8);
            addItems(road, e, 6, e);
        } else if (o->SubKind == ROAD_RL_GLOBAL) {
            addItems(road, e, 1, e);
        }
        break;
    case ROAD_OT_LANESECTION: {
        const tRoadObjEntry *link = linkOf(e);
        succ(e, 4, refLineOfLink(road, link), 6);
        succ(e, 4, profileOf(link), 6);
        break;
    }
    case ROAD_OT_ELEVATION: {
        const tRoadObjEntry *link = linkOf(e);
        for (auto *p : lanePaths(link)) succ(e, 6, p, 8);
        addItems(road, e, 6, refLineOfLink(road, link));
        break;
    }
    case ROAD_OT_BUMP0:
        succ(e, onLinkLine(road, e) ? 7 : 15, e->Parent, 16);
        break;
    case ROAD_OT_MARKER_DRVSPEED:
        succ(e, 15, e->Parent, 16);
        break;
    case ROAD_OT_LANEPATH:
        for (auto *m : children(refLineOfLink(road, linkOf(e)), ROAD_OT_MARKER_DRVSPEED))
            if (rec(m)->DependsOn == e->Id) succ(e, 8, m, 15);
        break;
    case ROAD_OT_JUNCTIONARM:
        succ(e, 0, refLineOfLink(road, roadGetObjEntry(road, o->DependsOn)), 2);
        break;
    default:
        break;
    }
    return 0;
}

int predecessors(tRoadInst *road, const tRoadObjEntry *e, tRoadUpdList *lists)
{
    const tTestObj *o = rec(e);
    switch (e->Type) {
    case ROAD_OT_LINK:
        pred(lists, 3, refLineOfLink(road, e), 2);
        break;
    case ROAD_OT_REFLINE:
        if (o->SubKind == ROAD_RL_LINK) {
            const tRoadObjEntry *link = roadGetObjEntry(road, o->OwnerId);
            for (auto *ls : children(link, ROAD_OT_LANESECTION)) pred(lists, 6, ls, 4);
            int id = 0;
            for (tRoadObjEntry *a; (a = roadObjTableNext(&road->Obj, &id)); id++)
                if (a->Type == ROAD_OT_JUNCTIONARM && link && rec(a)->DependsOn == link->Id)
                    pred(lists, 2, a, 0);
        }
        break;
    case ROAD_OT_LANESECTION:
        pred(lists, 4, linkOf(e), 3);
        break;
    case ROAD_OT_ELEVATION:
        for (auto *ls : children(linkOf(e), ROAD_OT_LANESECTION)) pred(lists, 6, ls, 4);
        break;
    case ROAD_OT_BUMP0:
    case ROAD_OT_MARKER_DRVSPEED: {
        const int phase = e->Type == ROAD_OT_BUMP0 && onLinkLine(road, e) ? 7 : 15;
        if (onLinkLine(road, e)) {
            pred(lists, phase, e->Parent, 6);
            pred(lists, phase, profileOf(linkOf(e)), 6);
        } else if (e->Type == ROAD_OT_MARKER_DRVSPEED) {
            pred(lists, phase, e->Parent, 1);
        }
        const tRoadObjEntry *on = roadGetObjEntry(road, o->DependsOn);
        if (e->Type == ROAD_OT_MARKER_DRVSPEED && on && on->Type == ROAD_OT_LANEPATH)
            pred(lists, phase, on, 8);
        break;
    }
    case ROAD_OT_LANEPATH: {
        const tRoadObjEntry *link = linkOf(e);
        pred(lists, 8, refLineOfLink(road, link), 6);
        pred(lists, 8, profileOf(link), 6);
        break;
    }
    default:
        break;
    }
    return 0;
}

int phases(tRoadInst *, const tRoadObjEntry *e, int ph[20])
{
    if (rec(e)->SubKind == ROAD_RL_LINK) {
        ph[2] = ph[6] = ph[16] = 1;
        return 2;
    }
    ph[1] = ph[16] = 1;
    return 1;
}

int update(tRoadInst *road, tRoadObjEntry *e, int phase)
{
    tTestObj *o = rec(e);
    TestUpdates.push_back({e->Id, phase});
    if (o->QueueOnUpdate >= 0) {
        const int other = o->QueueOnUpdate;
        o->QueueOnUpdate = -1;
        roadUpdateSet(road, other);
    }
    if (o->FailUpdate) {
        roadObjectSetInvalid(e);
        return -1;
    }
    roadObjectSetValid(e);
    roadUpdateObjectUpdated(road, e);
    return 0;
}

int task(tRoadInst *, int t)
{
    TestUpdates.push_back({RoadUpdTaskPair[t].ObjId, RoadUpdTaskPair[t].Phase});
    return 0;
}
template <int T> int taskFn(tRoadInst *road)
{
    return task(road, T);
}

template <class S> void slotsOf(tRoadInst *road, int type, S fn)
{
    switch (type) {
    case ROAD_OT_LINK: fn(road->LinkSlots); break;
    case ROAD_OT_JUNCTION: fn(road->JuncSlots); break;
    case ROAD_OT_ROUTE: fn(road->RouteSlots); break;
    case ROAD_OT_BGIMAGE: fn(road->BgImageSlots); break;
    case ROAD_OT_REFLINE: fn(road->GlobalRefLineSlots); break;
    default: break;
    }
}

int add(tRoadInst *road, const tRoadAddArgs *a)
{
    auto *o = new tTestObj{a->Type};
    const int id = roadAddObject(road, a->ParentId, a->Type, o, a->Id);
    if (id < 0) {
        delete o;
        return -1;
    }
    o->Id = id;
    if (const auto *r = static_cast<const tTestRec *>(a->Record)) {
        o->Value = r->Value;
        if (r->Length > 0) o->Length = r->Length;
        if (r->s1 > 0) o->s0 = r->s0, o->s1 = r->s1;
        o->Start = r->Start;
        if (r->Direction) o->Direction = r->Direction;
        o->FailUpdate = r->FailUpdate;
    }
    tRoadObjEntry *e = roadGetObjEntry(road, id);
    tRoadObjEntry *parent = e->Parent;
    bool root = !parent;
    if (a->Type == ROAD_OT_REFLINE) {
        if (parent && parent->Type == ROAD_OT_LINK) {
            o->SubKind = ROAD_RL_LINK;
            o->OwnerId = parent->Id;
            rec(parent)->RefLineId = id;
            o->Length = rec(parent)->Length;
        } else {
            o->SubKind = ROAD_RL_GLOBAL;
        }
    }
    if (root) {
        const auto put = [&](auto &slots) {
            using T = std::remove_pointer_t<std::remove_reference_t<decltype(*slots.Slot)>>;
            roadSlotsAdd(slots, reinterpret_cast<T *>(o));
        };
        slotsOf(road, a->Type, put);
    }
    o->DependsOn = a->ExtraArg;
    if (o->DependsOn >= 0) roadObjectSetDependencies(road, o->DependsOn, id);
    roadUpdateSetDependenciesAdd(road, id);
    roadUpdateSet(road, id);
    return id;
}

int del(tRoadInst *road, int id)
{
    tRoadObjEntry *e = roadGetObjEntry(road, id);
    if (!e) return -1;
    for (auto *c : children(e, -1)) del(road, c->Id);
    tTestObj *o = rec(e);
    if (!e->Parent)
        slotsOf(road, e->Type, [&](auto &slots) {
            using T = std::remove_pointer_t<std::remove_reference_t<decltype(*slots.Slot)>>;
            roadSlotsRemove(slots, reinterpret_cast<const T *>(o));
        });
    roadDeleteObject(road, id);
    roadDeleteVisualization(&o->Vis);
    delete o;
    return 0;
}

template <int T> void deleteAll(tRoadInst *road)
{
    slotsOf(road, T, [&](auto &slots) {
        for (int i = 0; i < slots.Cap; i++)
            if (slots.Slot && slots.Slot[i]) del(road, reinterpret_cast<tTestObj *>(slots.Slot[i])->Id);
    });
}

template <int T> int get(tRoadInst *road, int id, void *record, void *)
{
    const int rc = roadCheckObjId(road, "Getting test object", id, T);
    if (rc != 0) return rc;
    if (auto *r = static_cast<tTestRec *>(record)) {
        const tTestObj *o = testObj(road, id);
        *r = tTestRec{o->Value, o->Length, o->s0, o->s1, o->Start, o->SubKind, o->Direction,
                      o->FailUpdate};
    }
    return 0;
}

int set(tRoadInst *road, int id, void *record, int)
{
    const int rc = roadCheckObjId(road, "Setting test object", id, -1);
    if (rc != 0) return rc;
    if (const auto *r = static_cast<const tTestRec *>(record)) testObj(road, id)->Value = r->Value;
    roadUpdateSet(road, id);
    return 0;
}

int lonRange(tRoadInst *road, const tRoadObjEntry *e, tRoadLonRange *r)
{
    const tTestObj *o = rec(e);
    const tRoadObjEntry *link = linkOf(e);
    if (e->Type == ROAD_OT_REFLINE && o->SubKind == ROAD_RL_LINK) link = roadGetObjEntry(road, o->OwnerId);
    const double L = link ? rec(link)->Length : o->Length;
    r->LineLength = L;
    switch (e->Type) {
    case ROAD_OT_LINK:
    case ROAD_OT_REFLINE:
        *r = tRoadLonRange{0, L, 1, L, link != nullptr, link ? rec(link)->s0 : 0,
                           link ? rec(link)->s1 : L, L, 0};
        return 0;
    case ROAD_OT_LANESECTION:
        *r = tRoadLonRange{o->Start, o->Start + o->Length, 1, o->Length, 0, 0, 0, L, 0};
        return 0;
    case ROAD_OT_LANEPATH:
        *r = tRoadLonRange{o->Start, o->Start + o->Direction * o->Length, o->Direction, o->Length,
                           0, 0, 0, L, 0};
        return 0;
    default:
        return -1;
    }
}

int latRefOffset(tRoadInst *, const tRoadObjEntry *, double, int latRef, double *t, double *width)
{
    // Lanes of 3.5 m from the reference line, the centre line 1.5 m to its left.
    *t = latRef == ROAD_LATREF_REFLINE ? 0.0 : latRef == ROAD_LATREF_CENTER ? 1.5 : 3.5 * latRef;
    *width = 3.5;
    return 0;
}

int childIds(tRoadInst *, tRoadObjEntry *e, tRoadIdList *ids)
{
    for (auto *c : children(e, -1))
        if (roadIdListAdd(ids, c->Id) != 0) return ROAD_ERR_MEMORY;
    return 0;
}

int nextLaneSection(tRoadInst *, const tRoadObjEntry *e, int direction)
{
    const tRoadObjEntry *best = nullptr;
    const double s = rec(e)->Start;
    for (auto *ls : children(e->Parent, ROAD_OT_LANESECTION)) {
        const double d = (rec(ls)->Start - s) * direction;
        if (d > 0 && (!best || d < (rec(best)->Start - s) * direction)) best = ls;
    }
    return best ? best->Id : -1;
}

int linkInfo(tRoadInst *road, const tRoadObjEntry *e, void *info)
{
    auto *li = static_cast<tRoadLinkInfo *>(info);
    *li = tRoadLinkInfo{e->Id, {-1, -1}, {-1, -1}, rec(e)->SpeedType, rec(e)->Length};
    (void)road;
    return 0;
}

int linkXY(tRoadInst *, tRoadObjEntry *e, double f, double xy[2])
{
    xy[0] = f * rec(e)->Length;
    xy[1] = 0;
    return 0;
}

} // namespace

void testKindsRegister()
{
    TestUpdates.clear();
    for (int type : Types) {
        tRoadKind k{};
        k.RecordSize = sizeof(tTestRec);
        k.Add = add;
        k.Set = set;
        k.Delete = del;
        k.Successors = successors;
        k.Predecessors = predecessors;
        k.Update = update;
        k.ChildIds = childIds;
        k.LonRange = lonRange;
        k.GetDependsOn = [](tRoadInst *, const tRoadObjEntry *e) { return rec(e)->DependsOn; };
        k.SetDependsOn = [](tRoadInst *road, tRoadObjEntry *e, int onId, int oldOn, int) {
            if (oldOn >= 0) roadObjectRedefineDependencies(road, 0, e->Id, oldOn, onId);
            else if (onId >= 0) roadObjectSetDependencies(road, onId, e->Id);
            rec(e)->DependsOn = onId;
            return 0;
        };
        switch (type) {
        case ROAD_OT_NODE1D: k.Get = get<ROAD_OT_NODE1D>; break;
        case ROAD_OT_JUNCTION:
            k.Get = get<ROAD_OT_JUNCTION>;
            k.DeleteAll = deleteAll<ROAD_OT_JUNCTION>;
            k.GetSpeedType = [](const tRoadObjEntry *e) { return rec(e)->SpeedType; };
            break;
        case ROAD_OT_JUNCTIONARM: k.Get = get<ROAD_OT_JUNCTIONARM>; break;
        case ROAD_OT_LINK:
            k.Get = get<ROAD_OT_LINK>;
            k.DeleteAll = deleteAll<ROAD_OT_LINK>;
            k.InternalId = [](tRoadInst *road, const tRoadObjEntry *e) {
                for (int i = 0; i < road->LinkSlots.Cap; i++)
                    if (road->LinkSlots.Slot[i] == reinterpret_cast<tRoadLinkRec *>(e->Record)) return i;
                return -1;
            };
            k.GetInfo = linkInfo;
            k.GetSpeedType = [](const tRoadObjEntry *e) { return rec(e)->SpeedType; };
            k.SetSpeedType = [](tRoadObjEntry *e, int st) { return rec(e)->SpeedType = st, 0; };
            k.GetFlags = [](tRoadInst *, const tRoadObjEntry *e, unsigned *f) { return *f = rec(e)->Flags, 0; };
            k.SetFlags = [](tRoadInst *, tRoadObjEntry *e, int on, unsigned m) {
                rec(e)->Flags = on ? rec(e)->Flags | m : rec(e)->Flags & ~m;
                return 0;
            };
            k.VisHolder = [](tRoadObjEntry *e) { return &rec(e)->Vis; };
            k.RefLine = [](tRoadInst *road, const tRoadObjEntry *e) { return refLineOfLink(road, e); };
            k.LatRefOffset = latRefOffset;
            k.GetInfo = linkInfo;
            k.XY = linkXY;
            break;
        case ROAD_OT_REFLINE:
            k.Get = get<ROAD_OT_REFLINE>;
            k.DeleteAll = deleteAll<ROAD_OT_REFLINE>;
            k.Phases = phases;
            k.SubKind = [](const tRoadObjEntry *e) { return rec(e)->SubKind; };
            k.Owner = [](tRoadInst *road, const tRoadObjEntry *e) {
                return roadGetObjEntry(road, rec(e)->OwnerId);
            };
            k.PosDefLengths = [](const tRoadObjEntry *e, double *stored, double *ref3) {
                *stored = rec(e)->Length;
                *ref3 = rec(e)->Length - 5; // the end of its first element
                return 0;
            };
            k.XY = linkXY;
            break;
        case ROAD_OT_ELEVATION: k.Get = get<ROAD_OT_ELEVATION>; break;
        case ROAD_OT_LANESECTION:
            k.Get = get<ROAD_OT_LANESECTION>;
            k.NextObjId = nextLaneSection;
            break;
        case ROAD_OT_LANE: k.Get = get<ROAD_OT_LANE>; break;
        case ROAD_OT_BUMP0: k.Get = get<ROAD_OT_BUMP0>; break;
        case ROAD_OT_MARKER_DRVSPEED: k.Get = get<ROAD_OT_MARKER_DRVSPEED>; break;
        case ROAD_OT_ROUTE: k.DeleteAll = deleteAll<ROAD_OT_ROUTE>; break;
        case ROAD_OT_LANEPATH:
            k.Get = get<ROAD_OT_LANEPATH>;
            k.RefLine = [](tRoadInst *road, const tRoadObjEntry *e) {
                return refLineOfLink(road, linkOf(e));
            };
            break;
        case ROAD_OT_BGIMAGE:
            k.Get = get<ROAD_OT_BGIMAGE>;
            k.DeleteAll = deleteAll<ROAD_OT_BGIMAGE>;
            k.Update = [](tRoadInst *, tRoadObjEntry *e, int) { return rec(e)->FailUpdate ? -1 : 0; };
            k.InternalId = [](tRoadInst *, const tRoadObjEntry *) { return 0; };
            break;
        default: break;
        }
        roadKindRegister(type, &k);
    }
    Road_Services.Task[0] = taskFn<0>;
    Road_Services.Task[1] = taskFn<1>;
    Road_Services.Task[2] = taskFn<2>;
    Road_Services.Task[3] = taskFn<3>;
    Road_Services.Task[4] = taskFn<4>;
    Road_Services.Task[5] = taskFn<5>;
}

void testKindsUnregister()
{
    for (int type : Types) roadKindUnregister(type);
    Road_Services = tRoadServices{};
    TestUpdates.clear();
}

int testAdd(tRoadInst *road, int type, int parentId, double value, int dependsOn, int id,
            const tTestRec *r)
{
    tTestRec local{value, 0, 0, 0, 0, 0, 0, 0};
    if (!r) r = &local;
    tTestRec copy = *r;
    if (r != &local) copy.Value = r->Value;
    return roadAddObjectData(road, parentId, 0, type, &copy, dependsOn, -1, id);
}

tTestObj *testObj(tRoadInst *road, int id)
{
    return rec(roadGetObjEntry(road, id));
}

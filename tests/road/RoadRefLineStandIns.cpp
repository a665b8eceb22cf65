// Stand-ins of links, global elevation profiles and junctions for the reference-line tests,
// registered through the kind table and the reference lines' services.
#include "tests/road/RoadRefLineStandIns.h"

#include <cstdlib>

namespace {

// Supplies the callbacks and heap records that let a road carry simple links, elevation profiles,
// junctions and custom paths in the reference-line tests. The fixture registers the callbacks in
// the kind table, creates a road and then installs the height services, so the road reaches this
// code through function pointers. The add helpers allocate a record, hang it on a road entry and,
// except for profiles, list it in the road's slots. The matching delete callback undoes this and
// frees the record, so a record lives exactly as long as its entry.
template <class T> T *rec(const tRoadObjEntry *e)
{
    // A missing entry gives null, which the delete callbacks turn into -1 for an unknown id.
    // Callbacks that dereference the result at once need a live entry.
    return e ? static_cast<T *>(e->Record) : nullptr;
}

// ---- link ----

int linkAdd(tRoadInst *road, const tRoadAddArgs *a)
{
    auto *l = new tStandInLink;
    // The record is not yet in any slot list here, so a refused id needs no more cleanup than
    // freeing it.
    const int id = roadAddObject(road, -1, ROAD_OT_LINK, l, a->Id);
    if (id < 0) {
        delete l;
        return -1;
    }
    l->Id = id;
    // The slot list is typed for another record, so the cast only stores the pointer; code here
    // casts it back to tStandInLink before reading it.
    roadSlotsAdd(road->LinkSlots, reinterpret_cast<tRoadLinkRec *>(l));
    roadUpdateSetDependenciesAdd(road, id);
    // The line is added after the link because it takes the link's id as its owner.
    l->LineId = roadAddLinkRefLine(road, id, static_cast<const tRoadRefLine *>(a->Record), -1, 0);
    roadUpdateSet(road, id);
    return id;
}

// Takes things down in reverse: the line while its link entry still exists, then the slot, then
// the entry, and the record last because the earlier steps still use it.
int linkDelete(tRoadInst *road, int id)
{
    tRoadObjEntry *e = roadGetObjEntry(road, id);
    tStandInLink *l = rec<tStandInLink>(e);
    if (!l) return -1;
    if (tRoadRefLinePriv *line = roadRefLineGet(road, l->LineId)) roadDeleteRefLine(road, line);
    roadSlotsRemove(road->LinkSlots, reinterpret_cast<tRoadLinkRec *>(l));
    roadDeleteObject(road, id);
    delete l;
    return 0;
}

void linkDeleteAll(tRoadInst *road)
{
    // Slots may be empty and the array itself may be null, so both are tested on each pass. The
    // list is freed only after the loop, since linkDelete still removes from it.
    for (int i = 0; i < road->LinkSlots.Cap; i++)
        if (road->LinkSlots.Slot && road->LinkSlots.Slot[i])
            linkDelete(road, reinterpret_cast<tStandInLink *>(road->LinkSlots.Slot[i])->Id);
    roadSlotsFree(road->LinkSlots);
}

tRoadObjEntry *linkRefLine(tRoadInst *road, const tRoadObjEntry *e)
{
    return roadGetObjEntry(road, rec<tStandInLink>(e)->LineId);
}

int linkLatRef(tRoadInst *, const tRoadObjEntry *e, double, int latRef, double *t, double *w)
{
    const tStandInLink *l = rec<tStandInLink>(e);
    // Written before the switch, so an unknown reference returns -1 with w zeroed but t untouched.
    // The borders are constant offsets, hence the zero for every reference.
    if (w) *w = 0;
    switch (latRef) {
    case 1: *t = l->Left; return 0;
    case -1: *t = l->Right; return 0;
    case ROAD_LATREF_REFLINE: *t = 0; return 0;
    default: return -1;
    }
}

int linkLonRange(tRoadInst *road, const tRoadObjEntry *e, tRoadLonRange *r)
{
    const tRoadRefLinePriv *line = roadRefLineGet(road, rec<tStandInLink>(e)->LineId);
    // A link whose line is gone reports a range of length 0 instead of failing.
    const double L = line ? line->length : 0;
    *r = tRoadLonRange{0, L, 1, L, 0, 0, L, L, 0};
    return 0;
}

int linkUpdate(tRoadInst *, tRoadObjEntry *e, int)
{
    roadObjectSetValid(e);
    return 0;
}

// Height is a tilted plane, so both slopes are constant. With z0 = 1, g = 0.02 and c = 0.01, the
// point s = 50, t = 7 gets z = 1 + 1 + 0.07 = 2.07. Each output may be null.
int linkCalcZ(tRoadInst *, tRoadObjEntry *e, double s, double t, double *z, double *dzds, double *dzdt)
{
    const tStandInLink *l = rec<tStandInLink>(e);
    if (z) *z = l->z0 + l->g * s + l->c * t;
    if (dzds) *dzds = l->g;
    if (dzdt) *dzdt = l->c;
    return 0;
}

// ---- elevation profile of a global line ----

int profileUpdate(tRoadInst *, tRoadObjEntry *)
{
    return 0;
}

// Both outputs are written unconditionally, so neither pointer may be null.
int profileCalc(tRoadInst *, tRoadObjEntry *e, double s, double *z, double *dzds)
{
    const tStandInProfile *p = rec<tStandInProfile>(e);
    *z = p->z0 + p->g * s;
    *dzds = p->g;
    return 0;
}

int profileEnds(tRoadInst *road, tRoadObjEntry *e, double *z0, double *z1)
{
    const tStandInProfile *p = rec<tStandInProfile>(e);
    // The end height follows the line's current length: z0 = 2 and g = 0.1 on a 30 m line give 2
    // and 5. Without a line both ends are z0.
    const tRoadRefLinePriv *line = roadRefLineGet(road, p->LineId);
    *z0 = p->z0;
    *z1 = p->z0 + p->g * (line ? line->length : 0);
    return 0;
}

int profileKindUpdate(tRoadInst *, tRoadObjEntry *e, int)
{
    roadObjectSetValid(e);
    return 0;
}

int profileDelete(tRoadInst *road, int id)
{
    tRoadObjEntry *e = roadGetObjEntry(road, id);
    tStandInProfile *p = rec<tStandInProfile>(e);
    if (!p) return -1;
    // Unlike a link, a profile does not own its line: the line survives and only drops the id of
    // the profile being deleted.
    if (tRoadRefLinePriv *line = roadRefLineGet(road, p->LineId)) line->ownerId[0] = -1;
    roadDeleteObject(road, id);
    delete p;
    return 0;
}

// ---- junction ----

int juncGetInfo(tRoadInst *, const tRoadObjEntry *e, void *info)
{
    // The caller must pass a tRoadJuncInfo behind the untyped pointer; it is cleared first, so
    // fields not set below read as zero or their defaults.
    auto *ji = static_cast<tRoadJuncInfo *>(info);
    const tStandInJunction *j = rec<tStandInJunction>(e);
    *ji = tRoadJuncInfo{};
    ji->JuncId = j->Id;
    for (int i = 0; i < 3; i++) ji->Center[i] = j->Centre[i];
    return 0;
}

int juncSubKind(const tRoadObjEntry *e)
{
    return rec<tStandInJunction>(e)->Kind;
}

int juncDelete(tRoadInst *road, int id)
{
    tRoadObjEntry *e = roadGetObjEntry(road, id);
    tStandInJunction *j = rec<tStandInJunction>(e);
    if (!j) return -1;
    // Child entries can have gaps, so the scan runs over the capacity and skips nulls. Only
    // reference lines are deleted here, before the junction's own entry goes.
    for (int i = 0; i < e->Children.Cap; i++)
        if (tRoadObjEntry *c = e->Children.Entry[i]; c && c->Type == ROAD_OT_REFLINE)
            roadDeleteRefLine(road, static_cast<tRoadRefLinePriv *>(c->Record));
    roadSlotsRemove(road->JuncSlots, reinterpret_cast<tRoadJunctionRec *>(j));
    roadDeleteObject(road, id);
    delete j;
    return 0;
}

void juncDeleteAll(tRoadInst *road)
{
    for (int i = 0; i < road->JuncSlots.Cap; i++)
        if (road->JuncSlots.Slot && road->JuncSlots.Slot[i])
            juncDelete(road, reinterpret_cast<tStandInJunction *>(road->JuncSlots.Slot[i])->Id);
    roadSlotsFree(road->JuncSlots);
}

int juncUpdate(tRoadInst *, tRoadObjEntry *e, int)
{
    roadObjectSetValid(e);
    return 0;
}

// The surface is level at the centre's height wherever it is asked for, so the position is
// ignored. The gradient may be null, z may not.
int juncCalcZ(tRoadInst *, tRoadObjEntry *e, const double[2], double *z, double grad[2])
{
    *z = rec<tStandInJunction>(e)->Centre[2];
    if (grad) grad[0] = grad[1] = 0;
    return 0;
}

// ---- custom path ----

struct tStandInPath {
    int Id = -1;
    int LineId = -1;
};

tRoadObjEntry *pathRefLine(tRoadInst *road, const tRoadObjEntry *e)
{
    return roadGetObjEntry(road, rec<tStandInPath>(e)->LineId);
}

int pathDelete(tRoadInst *road, int id)
{
    tRoadObjEntry *e = roadGetObjEntry(road, id);
    tStandInPath *p = rec<tStandInPath>(e);
    if (!p) return -1;
    if (tRoadRefLinePriv *line = roadRefLineGet(road, p->LineId)) roadDeleteRefLine(road, line);
    roadSlotsRemove(road->CustomPathSlots, reinterpret_cast<tRoadCustomPathPriv *>(p));
    roadDeleteObject(road, id);
    delete p;
    return 0;
}

void pathDeleteAll(tRoadInst *road)
{
    for (int i = 0; i < road->CustomPathSlots.Cap; i++)
        if (road->CustomPathSlots.Slot && road->CustomPathSlots.Slot[i])
            pathDelete(road, reinterpret_cast<tStandInPath *>(road->CustomPathSlots.Slot[i])->Id);
}

} // namespace

void standInsRegister()
{
    tRoadKind link{};
    link.Delete = linkDelete;
    link.DeleteAll = linkDeleteAll;
    link.RefLine = linkRefLine;
    link.LatRefOffset = linkLatRef;
    link.Update = linkUpdate;
    link.LonRange = linkLonRange;
    link.Add = linkAdd;
    roadKindRegister(ROAD_OT_LINK, &link);
    tRoadKind profile{};
    profile.Delete = profileDelete;
    profile.Update = profileKindUpdate;
    roadKindRegister(ROAD_OT_NODE1DPROFILE, &profile);
    tRoadKind junc{};
    junc.GetInfo = juncGetInfo;
    junc.SubKind = juncSubKind;
    junc.Delete = juncDelete;
    junc.DeleteAll = juncDeleteAll;
    junc.Update = juncUpdate;
    roadKindRegister(ROAD_OT_JUNCTION, &junc);
    tRoadKind path{};
    path.RefLine = pathRefLine;
    path.Delete = pathDelete;
    path.DeleteAll = pathDeleteAll;
    // Shared with junctions: it only marks the entry valid and never reads the record, so the
    // record type does not matter.
    path.Update = juncUpdate;
    roadKindRegister(ROAD_OT_CUSTOMPATH, &path);
}

void standInsServices()
{
    // Clearing the whole table first drops whatever was installed before, leaving just the five
    // services set below.
    RoadRefLine_Services = tRoadRefLineServices{};
    RoadRefLine_Services.LinkCalcZ = linkCalcZ;
    RoadRefLine_Services.ProfileUpdate = profileUpdate;
    RoadRefLine_Services.ProfileCalc = profileCalc;
    RoadRefLine_Services.ProfileEnds = profileEnds;
    RoadRefLine_Services.JunctionCalcZ = juncCalcZ;
}

void standInsUnregister()
{
    roadKindUnregister(ROAD_OT_LINK);
    roadKindUnregister(ROAD_OT_NODE1DPROFILE);
    roadKindUnregister(ROAD_OT_JUNCTION);
    roadKindUnregister(ROAD_OT_CUSTOMPATH);
}

int standInAddPathLine(tRoadInst *road)
{
    auto *p = new tStandInPath;
    p->Id = roadAddObject(road, -1, ROAD_OT_CUSTOMPATH, p, -1);
    roadSlotsAdd(road->CustomPathSlots, reinterpret_cast<tRoadCustomPathPriv *>(p));
    roadUpdateSetDependenciesAdd(road, p->Id);
    // No start record is given for the line. The function returns this line's id, not the path's.
    p->LineId = roadAddPathRefLine(road, p->Id, nullptr, -1, 0);
    return p->LineId;
}

int standInAddLink(tRoadInst *road, const tRoadRefLine &r, double left, double right)
{
    tRoadRefLine copy = r;
    const int id = RoadAddObject(road, -1, 0, ROAD_OT_LINK, &copy, -1);
    // linkAdd receives only the line record, so the borders are set afterwards, replacing the
    // defaults 7 and -7. After a refused add the lookup gives null and the negative id is
    // returned.
    if (tStandInLink *l = standInLink(road, id)) l->Left = left, l->Right = right;
    return id;
}

tStandInLink *standInLink(tRoadInst *road, int linkId)
{
    const tRoadObjEntry *e = roadGetObjEntry(road, linkId);
    // Records are untyped pointers, so the type is checked before the cast; an id of another kind
    // gives null.
    return e && e->Type == ROAD_OT_LINK ? rec<tStandInLink>(e) : nullptr;
}

int standInLinkLine(tRoadInst *road, int linkId)
{
    const tStandInLink *l = standInLink(road, linkId);
    return l ? l->LineId : -1;
}

int standInAddGlobalLine(tRoadInst *road, const tRoadRefLine &r, double z0, double g)
{
    const int id = RoadAddRefLine(road, -1, &r);
    // Returning before the allocation means a refused line leaves no profile record behind.
    if (id < 0) return id;
    auto *p = new tStandInProfile;
    p->LineId = id, p->z0 = z0, p->g = g;
    p->Id = roadAddObject(road, id, ROAD_OT_NODE1DPROFILE, p, -1);
    roadUpdateSetDependenciesAdd(road, p->Id);
    // Line and profile refer to each other by id; profileDelete resets this side.
    roadRefLineGet(road, id)->ownerId[0] = p->Id;
    return id;
}

int standInAddJunction(tRoadInst *road, double x, double y, double z, int kind)
{
    auto *j = new tStandInJunction;
    j->Centre[0] = x, j->Centre[1] = y, j->Centre[2] = z;
    j->Kind = kind;
    j->Id = roadAddObject(road, -1, ROAD_OT_JUNCTION, j, -1);
    roadSlotsAdd(road->JuncSlots, reinterpret_cast<tRoadJunctionRec *>(j));
    roadUpdateSetDependenciesAdd(road, j->Id);
    return j->Id;
}

tStandInJunction *standInJunction(tRoadInst *road, int id)
{
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    return e && e->Type == ROAD_OT_JUNCTION ? rec<tStandInJunction>(e) : nullptr;
}

tRoadRefLine refLineAt(double x, double y, double h)
{
    tRoadRefLine r{};
    r.start[0] = r.end[0] = x;
    r.start[1] = r.end[1] = y;
    r.startHeading = r.endHeading = h;
    // -1 stands for no referenced object at either end.
    r.startRefId = r.endRefId = -1;
    return r;
}

// ---- fixture ----

void RoadRefLineTest::SetUp()
{
    // Saved before RoadNew, which may fill the services itself, so TearDown restores the state
    // from before the test.
    saved = RoadRefLine_Services;
    standInsRegister();
    road = RoadNew();
    standInsServices(); // after the road's own kinds filled theirs
}

void RoadRefLineTest::TearDown()
{
    // The road goes first, while the kinds are still registered, so their delete callbacks can
    // still free the records.
    RoadDelete(road);
    standInsUnregister();
    RoadRefLine_Services = saved;
}

int RoadRefLineTest::straight(int lineId, double length, int before)
{
    tRoadSegment s{};
    s.kind = RST_Straight;
    s.p[0] = length;
    return RoadAddSegment(road, lineId, &s, before);
}

// The angle sits in p[1] here but in p[2] for cloth, which needs two radii before it.
int RoadRefLineTest::turn(int lineId, int kind, double radius, double angleDeg, int before)
{
    tRoadSegment s{};
    s.kind = kind;
    s.p[0] = radius;
    s.p[1] = angleDeg;
    return RoadAddSegment(road, lineId, &s, before);
}

int RoadRefLineTest::cloth(int lineId, int kind, double r1, double r2, double angleDeg, int before)
{
    tRoadSegment s{};
    s.kind = kind;
    s.p[0] = r1, s.p[1] = r2, s.p[2] = angleDeg;
    return RoadAddSegment(road, lineId, &s, before);
}

tRoadSegmentPriv *RoadRefLineTest::seg(int id) const
{
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    return e && e->Type == ROAD_OT_SEGMENT ? static_cast<tRoadSegmentPriv *>(e->Record) : nullptr;
}

bool RoadRefLineTest::hasMsg(const std::string &text) const
{
    // A plain case-sensitive substring search; an empty text matches as soon as one message is
    // stored.
    for (int i = 0; i < road->nMsg; i++)
        if (std::string(road->Msg[i].Text).find(text) != std::string::npos) return true;
    return false;
}

std::string RoadRefLineTest::allMsgs() const
{
    std::string s;
    for (int i = 0; i < road->nMsg; i++) s += std::string(road->Msg[i].Text) + "\n";
    return s;
}

// The stand-in kinds of the named-value tests: their public records, kept as copies per object,
// their add, get, set and delete through the core's object table, and their layouts.
#include "tests/road/RoadSCETestKinds.h"

#include "road/core/RoadKind.h"
#include "road/core/RoadNameTable.h"

#include "infofile/Info.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

std::set<int> SCETestFailGet;

namespace {

const int Types[] = {ROAD_OT_NODE1D, ROAD_OT_JUNCTION, ROAD_OT_LINK, ROAD_OT_LANE,
                     ROAD_OT_ROADSURFACE};

struct tObj {
    int Type;
    int DependsOn;
    void *Pub;
};

int pubSize(int type)
{
    switch (type) {
    case ROAD_OT_NODE1D:
        return sizeof(tSCETestNode);
    case ROAD_OT_JUNCTION:
        return sizeof(tSCETestJunc);
    case ROAD_OT_LINK:
        return sizeof(tSCETestLink);
    case ROAD_OT_LANE:
        return sizeof(tSCETestLane);
    default:
        return sizeof(tSCETestSurface);
    }
}

template <class T>
T *dupArray(const T *a, int n)
{
    if (!a || n <= 0) return nullptr;
    auto *d = static_cast<T *>(malloc(sizeof(T) * size_t(n)));
    memcpy(d, a, sizeof(T) * size_t(n));
    return d;
}
char *dupStr(const char *s)
{
    return s ? strdup(s) : nullptr;
}

void freePub(tRoadInst *, int type, void *p)
{
    if (!p) return;
    if (type == ROAD_OT_ROADSURFACE) {
        auto *s = static_cast<tSCETestSurface *>(p);
        free(s->Options), free(s->Label), free(s->Values);
        s->Options = s->Label = nullptr, s->Values = nullptr;
    } else if (type == ROAD_OT_JUNCTION) {
        auto *j = static_cast<tSCETestJunc *>(p);
        free(j->Name);
        free(j->Simple);
        if (j->Grid) {
            for (int r = 0; j->Grid->z && r < j->Grid->nu; r++) free(j->Grid->z[r]);
            free(j->Grid->z), free(j->Grid->u), free(j->Grid->v);
            free(j->Grid);
        }
        j->Name = nullptr, j->Simple = nullptr, j->Grid = nullptr;
    }
}

// A deep copy of a public record into the zeroed dst.
void copyPub(int type, const void *src, void *dst)
{
    memcpy(dst, src, size_t(pubSize(type)));
    if (type == ROAD_OT_ROADSURFACE) {
        auto *d = static_cast<tSCETestSurface *>(dst);
        d->Options = dupStr(d->Options), d->Label = dupStr(d->Label);
        d->Values = dupArray(d->Values, d->nValues);
    } else if (type == ROAD_OT_JUNCTION) {
        auto *d = static_cast<tSCETestJunc *>(dst);
        d->Name = dupStr(d->Name);
        d->Simple = dupArray(d->Simple, 1);
        if (const tSCETestHMGrid *g = d->Grid) {
            d->Grid = dupArray(g, 1);
            d->Grid->u = dupArray(g->u, g->nu + 1), d->Grid->v = dupArray(g->v, g->nv + 1);
            d->Grid->z =
                g->z ? static_cast<float **>(calloc(size_t(g->nu), sizeof(float *))) : nullptr;
            for (int r = 0; d->Grid->z && r < g->nu; r++) d->Grid->z[r] = dupArray(g->z[r], g->nv);
        }
    }
}

tObj *objOf(tRoadInst *road, int id, int type)
{
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    return e && e->Type == type ? static_cast<tObj *>(e->Record) : nullptr;
}

int firstOf(tRoadInst *road, int type)
{
    int id = 0;
    for (tRoadObjEntry *e; (e = roadObjTableNext(&road->Obj, &id)); id++)
        if (e->Type == type) return id;
    return -1;
}

template <int T>
int add(tRoadInst *road, const tRoadAddArgs *a)
{
    if (T == ROAD_OT_LINK && a->Record) {
        const double v0 = static_cast<const tSCETestLink *>(a->Record)->v[0];
        if (v0 == SCETestRefuseValue)
            return roadLog(road, -1, ROAD_MSG_ERROR, "Adding test link - refused");
        if (v0 == SCETestExistingValue && firstOf(road, T) >= 0) return firstOf(road, T);
    }
    auto *o = new tObj{T, a->ExtraArg, calloc(1, size_t(pubSize(T)))};
    if (a->Record) copyPub(T, a->Record, o->Pub);
    const int id = roadAddObject(road, a->ParentId, T, o, a->Id);
    if (id < 0) {
        freePub(road, T, o->Pub);
        free(o->Pub);
        delete o;
        return id;
    }
    roadObjectSetValid(roadGetObjEntry(road, id));
    return id;
}

template <int T>
int get(tRoadInst *road, int id, void *record, void *)
{
    tObj *o = objOf(road, id, T);
    if (!o || SCETestFailGet.count(id)) return -1;
    if (record) copyPub(T, o->Pub, record);
    return 0;
}

template <int T>
int set(tRoadInst *road, int id, void *record, int)
{
    tObj *o = objOf(road, id, T);
    if (!o || !record) return -1;
    freePub(road, T, o->Pub);
    memset(o->Pub, 0, size_t(pubSize(T)));
    copyPub(T, record, o->Pub);
    return 0;
}

int del(tRoadInst *road, int id)
{
    tRoadObjEntry *e = roadGetObjEntry(road, id);
    if (!e) return -1;
    std::vector<int> children;
    for (int i = 0; i < e->Children.Cap; i++)
        if (e->Children.Entry[i]) children.push_back(e->Children.Entry[i]->Id);
    for (int c : children) RoadDeleteObject(road, c);
    auto *o = static_cast<tObj *>(e->Record);
    roadDeleteObject(road, id);
    freePub(road, o->Type, o->Pub);
    free(o->Pub);
    delete o;
    return 0;
}

template <int T>
void deleteAll(tRoadInst *road)
{
    int id = 0;
    for (tRoadObjEntry *e; (e = roadObjTableNext(&road->Obj, &id)); id++)
        if (e->Type == T) del(road, id);
}

// ---- layouts ----

constexpr tRoadSCEMember dbl(int offset)
{
    return {ROAD_SCE_M_DBL, offset, 0, -1, -1, 0, nullptr, nullptr};
}
constexpr tRoadSCEMember mark(int m, int offset, unsigned flags = 0)
{
    return {m, offset, flags, -1, -1, 0, nullptr, nullptr};
}
constexpr tRoadSCEMember list(int m, int offset, int count, int count2 = -1, int plus = 0,
                              unsigned flags = 0)
{
    return {m, offset, flags, count, count2, plus, nullptr, nullptr};
}

const tRoadSCEEnum SpeedNames = {RoadSpeedStr2Type, RoadSpeedType2Str};

#define DBL_OF(T, f, i) dbl(int(offsetof(T, f) + (i) * sizeof(double)))

const tRoadSCEMember LinkMembers[] = {
    DBL_OF(tSCETestLink, v, 0),
    DBL_OF(tSCETestLink, v, 1),
    DBL_OF(tSCETestLink, v, 2),
    DBL_OF(tSCETestLink, v, 3),
    DBL_OF(tSCETestLink, v, 4),
    DBL_OF(tSCETestLink, v, 5),
    DBL_OF(tSCETestLink, v, 6),
    DBL_OF(tSCETestLink, v, 7),
    DBL_OF(tSCETestLink, v, 8),
    {ROAD_SCE_M_ENUM, int(offsetof(tSCETestLink, SpeedType)), 0, -1, -1, 0, &SpeedNames, nullptr}};
void linkDefaults(void *r)
{
    static_cast<tSCETestLink *>(r)->v[8] = 1.0;
}
const tRoadSCELayout LinkLayout = {
    sizeof(tSCETestLink), 10, LinkMembers, linkDefaults, nullptr, nullptr, nullptr, nullptr};

const tRoadSCEMember NodeMembers[] = {
    mark(ROAD_SCE_M_OBJID, -1),
    mark(ROAD_SCE_M_NONE, -1),
    dbl(offsetof(tSCETestNode, s)),
    dbl(offsetof(tSCETestNode, Value)),
    dbl(offsetof(tSCETestNode, Gradient)),
    dbl(offsetof(tSCETestNode, P2)),
    dbl(offsetof(tSCETestNode, P3)),
    mark(ROAD_SCE_M_LONREF, offsetof(tSCETestNode, LonRef), ROAD_SCE_F_REQUIRED),
    mark(ROAD_SCE_M_INT, offsetof(tSCETestNode, Kind), ROAD_SCE_F_REQUIRED)};
// Member 1 is the object the node depends on, which the kind keeps beside its record.
int nodeMergeExtra(tRoadInst *road, int objId, const void *, tRoadObjectSCE rec, char *const *, int)
{
    const int on = sceTestNodeDependsOn(road, objId);
    return nvMergeInt(road, nullptr, &on, &rec[1]);
}
const tRoadSCELayout NodeLayout = {
    sizeof(tSCETestNode), 9, NodeMembers, nullptr, nullptr, nullptr, nodeMergeExtra, nullptr};

int laneGetNodes(tRoadInst *road, int objId, tRoadNode1DExtList *list)
{
    const tRoadObjEntry *e = roadGetObjEntry(road, objId);
    std::vector<tRoadNode1DExt> v;
    for (int i = 0; e && i < e->Children.Cap; i++) {
        const tRoadObjEntry *c = e->Children.Entry[i];
        if (!c || c->Type != ROAD_OT_NODE1D) continue;
        const auto *o = static_cast<const tObj *>(c->Record);
        const auto *n = static_cast<const tSCETestNode *>(o->Pub);
        v.push_back(
            {c->Id, o->DependsOn, n->s, n->Value, n->Gradient, n->P2, n->P3, n->LonRef, n->Kind});
    }
    list->n = int(v.size());
    list->Ext = dupArray(v.data(), list->n);
    return 0;
}
int laneSetNodes(tRoadInst *road, int objId, const tRoadNode1DExtList *list)
{
    for (int i = 0; i < list->n; i++) {
        const tRoadNode1DExt &x = list->Ext[i];
        tSCETestNode n{x.s, x.value, x.gradient, x.p2, x.p3, x.lonRef, x.kind};
        roadAddObjectData(road, objId, 0, ROAD_OT_NODE1D, &n, x.dependsOn, -1, x.objId);
    }
    return 0;
}
const tRoadSCEMember LaneMembers[] = {
    dbl(offsetof(tSCETestLane, w0)),
    dbl(offsetof(tSCETestLane, w1)),
    mark(ROAD_SCE_M_INT, offsetof(tSCETestLane, i)),
    mark(ROAD_SCE_M_INT, offsetof(tSCETestLane, i) + sizeof(int)),
    mark(ROAD_SCE_M_INT, offsetof(tSCETestLane, i) + 2 * sizeof(int)),
    mark(ROAD_SCE_M_INT, offsetof(tSCETestLane, i) + 3 * sizeof(int)),
    mark(ROAD_SCE_M_INT, offsetof(tSCETestLane, i) + 4 * sizeof(int)),
    mark(ROAD_SCE_M_COUNT, -1),
    list(ROAD_SCE_M_NODES, -1, 7)};
const tRoadSCELayout LaneLayout = {
    sizeof(tSCETestLane), 9, LaneMembers, nullptr, laneGetNodes, laneSetNodes, nullptr, nullptr};

const tRoadSCEMember SurfaceMembers[] = {
    DBL_OF(tSCETestSurface, a, 0),
    DBL_OF(tSCETestSurface, a, 1),
    DBL_OF(tSCETestSurface, a, 2),
    mark(ROAD_SCE_M_LONREF, offsetof(tSCETestSurface, LonRef0)),
    mark(ROAD_SCE_M_LONREF, offsetof(tSCETestSurface, LonRef1)),
    mark(ROAD_SCE_M_INT, offsetof(tSCETestSurface, Side)),
    DBL_OF(tSCETestSurface, b, 0),
    DBL_OF(tSCETestSurface, b, 1),
    DBL_OF(tSCETestSurface, b, 2),
    mark(ROAD_SCE_M_RAW, offsetof(tSCETestSurface, Options)),
    mark(ROAD_SCE_M_INT, offsetof(tSCETestSurface, j)),
    mark(ROAD_SCE_M_STR, offsetof(tSCETestSurface, Label)),
    mark(ROAD_SCE_M_COUNT, offsetof(tSCETestSurface, nValues)),
    list(ROAD_SCE_M_DVEC, offsetof(tSCETestSurface, Values), 12)};
const tRoadSCELayout SurfaceLayout = {
    sizeof(tSCETestSurface), 14, SurfaceMembers, nullptr, nullptr, nullptr, nullptr, nullptr};

const tRoadSCEMember SimpleMembers[] = {
    DBL_OF(tSCETestHMSimple, v, 0), DBL_OF(tSCETestHMSimple, v, 1), DBL_OF(tSCETestHMSimple, v, 2),
    DBL_OF(tSCETestHMSimple, v, 3), DBL_OF(tSCETestHMSimple, v, 4), DBL_OF(tSCETestHMSimple, v, 5),
    DBL_OF(tSCETestHMSimple, v, 6)};
const tRoadSCELayout SimpleLayout = {
    sizeof(tSCETestHMSimple), 7, SimpleMembers, nullptr, nullptr, nullptr, nullptr, nullptr};
const tRoadSCEMember GridMembers[] = {
    DBL_OF(tSCETestHMGrid, d, 0),
    DBL_OF(tSCETestHMGrid, d, 1),
    DBL_OF(tSCETestHMGrid, d, 2),
    DBL_OF(tSCETestHMGrid, d, 3),
    DBL_OF(tSCETestHMGrid, d, 4),
    DBL_OF(tSCETestHMGrid, d, 5),
    DBL_OF(tSCETestHMGrid, d, 6),
    mark(ROAD_SCE_M_INT, offsetof(tSCETestHMGrid, Mode)),
    mark(ROAD_SCE_M_COUNT, offsetof(tSCETestHMGrid, nu)),
    mark(ROAD_SCE_M_COUNT, offsetof(tSCETestHMGrid, nv)),
    list(ROAD_SCE_M_DVEC, offsetof(tSCETestHMGrid, u), 8, -1, 1),
    list(ROAD_SCE_M_DVEC, offsetof(tSCETestHMGrid, v), 9, -1, 1),
    list(ROAD_SCE_M_MATRIX, offsetof(tSCETestHMGrid, z), 8, 9, 0, ROAD_SCE_F_FLOATROWS)};
const tRoadSCELayout GridLayout = {
    sizeof(tSCETestHMGrid), 13, GridMembers, nullptr, nullptr, nullptr, nullptr, nullptr};
const tRoadSCEMember JuncMembers[] = {
    dbl(offsetof(tSCETestJunc, x)),
    dbl(offsetof(tSCETestJunc, y)),
    mark(ROAD_SCE_M_INT, offsetof(tSCETestJunc, Flags)),
    mark(ROAD_SCE_M_INT, offsetof(tSCETestJunc, Kind)),
    dbl(offsetof(tSCETestJunc, Friction)),
    {ROAD_SCE_M_ENUM, int(offsetof(tSCETestJunc, SpeedType)), 0, -1, -1, 0, &SpeedNames, nullptr},
    mark(ROAD_SCE_M_STR, offsetof(tSCETestJunc, Name), ROAD_SCE_F_DASH),
    mark(ROAD_SCE_M_INT, offsetof(tSCETestJunc, HMKind)),
    {ROAD_SCE_M_SUB, int(offsetof(tSCETestJunc, Simple)), 0, -1, -1, 0, nullptr, &SimpleLayout},
    {ROAD_SCE_M_SUB, int(offsetof(tSCETestJunc, Grid)), 0, -1, -1, 0, nullptr, &GridLayout}};
const tRoadSCELayout JuncLayout = {
    sizeof(tSCETestJunc), 10, JuncMembers, nullptr, nullptr, nullptr, nullptr, nullptr};
#undef DBL_OF

const tRoadSCELayout *layoutOf(int type)
{
    switch (type) {
    case ROAD_OT_NODE1D:
        return &NodeLayout;
    case ROAD_OT_JUNCTION:
        return &JuncLayout;
    case ROAD_OT_LINK:
        return &LinkLayout;
    case ROAD_OT_LANE:
        return &LaneLayout;
    default:
        return &SurfaceLayout;
    }
}

template <int T>
tRoadKind kindOf()
{
    tRoadKind k{};
    k.RecordSize = pubSize(T);
    k.FreeContent = freePub;
    k.Add = add<T>;
    k.Get = get<T>;
    k.Set = set<T>;
    k.Delete = del;
    k.DeleteAll = deleteAll<T>;
    return k;
}

// What the types had before the stand-ins took them.
struct tSaved {
    bool HadKind;
    tRoadKind Kind;
    const tRoadSCELayout *Layout;
};
tSaved Saved[5];

tRoadKind kindFor(int type)
{
    switch (type) {
    case ROAD_OT_NODE1D:
        return kindOf<ROAD_OT_NODE1D>();
    case ROAD_OT_JUNCTION:
        return kindOf<ROAD_OT_JUNCTION>();
    case ROAD_OT_LINK:
        return kindOf<ROAD_OT_LINK>();
    case ROAD_OT_LANE:
        return kindOf<ROAD_OT_LANE>();
    default:
        return kindOf<ROAD_OT_ROADSURFACE>();
    }
}

} // namespace

void sceTestKindsRegister()
{
    // The library's own kinds, layouts and sections first, so that what the stand-ins replace
    // is saved and comes back, and a later RoadNew leaves the stand-ins in place.
    roadKindsRegisterBuiltIn();
    for (int i = 0; i < 5; i++) {
        // An unregistered type answers the same empty kind as an invalid type code.
        Saved[i] = {roadKindGet(Types[i]) != roadKindGet(-1), *roadKindGet(Types[i]),
                    roadSCELayoutGet(Types[i])};
        const tRoadKind k = kindFor(Types[i]);
        roadKindRegister(Types[i], &k);
        roadSCELayoutRegister(Types[i], layoutOf(Types[i]));
    }
}

void sceTestKindsUnregister()
{
    for (int i = 0; i < 5; i++) {
        if (!Saved[i].HadKind)
            roadKindUnregister(Types[i]);
        else
            roadKindRegister(Types[i], &Saved[i].Kind);
        roadSCELayoutRegister(Types[i], Saved[i].Layout);
    }
    SCETestFailGet.clear();
}

void *sceTestRecord(tRoadInst *road, int id)
{
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    return e && e->Record ? static_cast<tObj *>(e->Record)->Pub : nullptr;
}

int sceTestNodeDependsOn(tRoadInst *road, int id)
{
    const tObj *o = objOf(road, id, ROAD_OT_NODE1D);
    return o ? o->DependsOn : -1;
}

int sceTestReadLink(tRoadFileRd *rd, const char *key, int)
{
    char *value = nullptr;
    if (roadReadInfoFileStr(&value, rd->Inf, key) != 0) return -1;
    char *rec[10] = {};
    char *cur = value;
    for (char *&t : rec) roadReadStrVal(&t, &cur);
    const int id = roadGetObjId2Use(rd->Road, rd->Inf, key, nullptr);
    const int linkId = roadAddObjectSCE(rd->Road, -1, 0, ROAD_OT_LINK, rec, -1, -1, id);
    for (char *t : rec) free(t);
    free(value);
    if (linkId < 0) return -1;
    roadReadObjectTag(rd->Road, rd->Inf, linkId, key);
    readNode1D_71(rd->Road, rd->Inf, (std::string(key) + ".Width").c_str(), linkId);
    return linkId;
}

int sceTestWriteLinks(tRoadFileWr *wr, int)
{
    int n = 0, id = 0;
    for (tRoadObjEntry *e; (e = roadObjTableNext(&wr->Road->Obj, &id)); id++) {
        if (e->Type != ROAD_OT_LINK) continue;
        char key[64];
        snprintf(key, sizeof key, "%sLink.%d", wr->Prefix, n++);
        char *r[10] = {};
        if (roadWriteGetObjectSCE(wr, key, id, ROAD_OT_LINK, r, nullptr) != 0) {
            RoadFreeObjectContentSCE(r, ROAD_OT_LINK);
            continue;
        }
        roadWriteId2Use(wr, key, id, -1);
        roadWriteInfoFileStr(wr->Inf, key, nullptr, "%s %s %s %s %s %s %s %s %s %s", r[0], r[1],
                             r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9]);
        RoadFreeObjectContentSCE(r, ROAD_OT_LINK);
        roadWriteObjectTag(wr->Road, wr->Inf, key, id);
        const std::string width = std::string(key) + ".Width";
        std::vector<char *> lines;
        for (int i = 0; i < e->Children.Cap; i++) {
            const tRoadObjEntry *c = e->Children.Entry[i];
            if (!c || c->Type != ROAD_OT_NODE1D) continue;
            char *nr[ROAD_SCE_NODE1D_SLOTS] = {};
            if (roadWriteGetObjectSCE(wr, width.c_str(), c->Id, ROAD_OT_NODE1D, nr, nullptr) == 0) {
                roadWriteUpdateMaxUsedObjId(wr, c->Id);
                // File columns: id, dependsOn, s, lonRef, kind, value, gradient, e1, e2.
                lines.push_back(roadWriteGetFmtStr("%s %s %s %s %s %s %s %s %s", nr[0], nr[1],
                                                   nr[2], nr[7], nr[8], nr[3], nr[4], nr[5],
                                                   nr[6]));
            }
            RoadFreeObjectContentSCE(nr, ROAD_OT_NODE1D);
        }
        if (!lines.empty()) {
            lines.push_back(nullptr);
            InfoSetTxt(wr->Inf, width.c_str(), lines.data());
            for (char *l : lines) free(l);
        }
    }
    return 0;
}

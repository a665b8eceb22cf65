// Road object positions: kind-independent queries that locate an object (characteristic point,
// centre-line point, information record, s range, rotation handles, computed ends, direction
// vectors of its reference line) and list its children; the id checks, clamping and arrays
// are done here, the positions by the kinds. One thread per instance; not per cycle.
#include "road/core/RoadObject.h"

#include "road/core/Road.h"
#include "road/core/RoadKind.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <cstring>

namespace {

const tRoadKind *kindOf(const tRoadObjEntry *e)
{
    return roadKindGet(e->Type);
}

bool inList(int x, std::initializer_list<int> l)
{
    return std::find(l.begin(), l.end(), x) != l.end();
}

int refLineKind(const tRoadObjEntry *e)
{
    const tRoadKind *k = roadKindGet(ROAD_OT_REFLINE);
    return k->SubKind ? k->SubKind(e) : -1;
}

} // namespace

int RoadObjIdGetRefLineSUV(tRoadInst *road, int id, double s, double suv[3][3])
{
    const int rc = roadCheckObjId(road, "getting object direction vector", id, -1);
    if (rc != 0) return rc;
    tRoadObjEntry *e = roadGetObjEntry(road, id);
    const tRoadKind *k = kindOf(e);
    return suv && k->RefLineSUV ? k->RefLineSUV(road, e, s, suv) : -1;
}

int RoadGetObjectXY(tRoadInst *road, int id, double f, double xy[2])
{
    if (!xy || roadCheckObjId(road, nullptr, id, -1) != 0) return -1;
    tRoadObjEntry *e = roadGetObjEntry(road, id);
    const tRoadKind *k = kindOf(e);
    return k->XY ? k->XY(road, e, std::clamp(f, 0.0, 1.0), xy) : -1;
}

int RoadGetObjectXYOnCenter(tRoadInst *road, int id, double f, double xy[2])
{
    if (!xy || roadCheckObjId(road, nullptr, id, -1) != 0) return -1;
    tRoadObjEntry *e = roadGetObjEntry(road, id);
    if (!inList(e->Type, {ROAD_OT_SUPPORTPOINT2D, ROAD_OT_JUNCTIONLINK, ROAD_OT_LINK,
                          ROAD_OT_REFLINE, ROAD_OT_SEGMENT}))
        return -1;
    const tRoadKind *k = kindOf(e);
    return k->XYOnCenter ? k->XYOnCenter(road, e, std::clamp(f, 0.0, 1.0), xy) : -1;
}

int RoadGetAllChildObjIds(tRoadInst *road, int id, int **ids)
{
    if (!road) return ROAD_ERR_ROAD;
    if (!ids) return ROAD_ERR_ARGUMENT;
    *ids = nullptr;
    tRoadIdList list{};
    if (id == -1) {
        // Every junction, every link, every global reference line, every route, in id order.
        const auto add = [&](bool (*pick)(const tRoadObjEntry *)) {
            int i = 0;
            for (tRoadObjEntry *e; (e = roadObjTableNext(&road->Obj, &i)); i++)
                if (pick(e) && roadIdListAdd(&list, i) != 0) return false;
            return true;
        };
        const bool ok =
            add([](const tRoadObjEntry *e) { return e->Type == ROAD_OT_JUNCTION; }) &&
            add([](const tRoadObjEntry *e) { return e->Type == ROAD_OT_LINK; }) &&
            add([](const tRoadObjEntry *e) {
                return e->Type == ROAD_OT_REFLINE && refLineKind(e) == ROAD_RL_GLOBAL;
            }) &&
            add([](const tRoadObjEntry *e) { return e->Type == ROAD_OT_ROUTE; });
        if (!ok) {
            roadIdListFree(&list);
            return ROAD_ERR_MEMORY;
        }
        return roadIdListHandOut(&list, ids);
    }
    if (roadCheckObjId(road, "getting all child object ids", id, -1) != 0) return ROAD_ERR_OBJID;
    tRoadObjEntry *e = roadGetObjEntry(road, id);
    const tRoadKind *k = kindOf(e);
    if (k->ChildIds && k->ChildIds(road, e, &list) < 0) {
        roadIdListFree(&list);
        return ROAD_ERR_MEMORY;
    }
    return roadIdListHandOut(&list, ids);
}

int RoadObjectGetNode1DObjIds(tRoadInst *road, int id, int **ids)
{
    if (!ids) return ROAD_ERR_OBJID;
    *ids = nullptr;
    if (roadCheckObjId(road, nullptr, id, -1) != 0) return ROAD_ERR_OBJID;
    tRoadObjEntry *e = roadGetObjEntry(road, id);
    const tRoadKind *k = kindOf(e);
    if (!inList(e->Type, {ROAD_OT_NODE1DPROFILE, ROAD_OT_ELEVATION, ROAD_OT_SLOPE, ROAD_OT_CAMBER,
                          ROAD_OT_LANE, ROAD_OT_LATOFFSET}) ||
        !k->Node1DIds)
        return -1;
    tRoadIdList list{};
    if (k->Node1DIds(road, e, &list) < 0) {
        roadIdListFree(&list);
        return -1;
    }
    return roadIdListHandOut(&list, ids);
}

int RoadObjectDeleteNode1Ds(tRoadInst *road, int id)
{
    int *ids = nullptr;
    const int n = RoadObjectGetNode1DObjIds(road, id, &ids);
    if (n < 0) return n;
    const tRoadKind *k = roadKindGet(ROAD_OT_NODE1D);
    int rc = 0;
    for (int i = 0; i < n && rc == 0; i++)
        if (!k->Delete || k->Delete(road, ids[i]) < 0) rc = -1;
    free(ids);
    return rc;
}

int RoadObjectGetRange(tRoadInst *road, int id, int pathLocal, double *s0, double *s1)
{
    const int rc = roadCheckObjId(road, "getting object range", id, -1);
    if (rc != 0) return rc;
    if (!s0 || !s1) return ROAD_ERR_ARGUMENT;
    tRoadObjEntry *e = roadGetObjEntry(road, id);
    const tRoadKind *k = kindOf(e);
    return k->Range ? k->Range(road, e, pathLocal, s0, s1) : -1;
}

int RoadObjectGetInfo(tRoadInst *road, int id, tRoadObjInfo *info)
{
    if (!info)
        return roadLog(road, -1, ROAD_MSG_ERROR,
                       "Getting object info - received NULL pointer for output handle");
    const int rc = roadCheckObjId(road, "getting object info", id, -1);
    if (rc != 0) return rc;
    tRoadObjEntry *e = roadGetObjEntry(road, id);
    *info = tRoadObjInfo{};
    info->Type = e->Type;
    info->ParentId = e->Parent ? e->Parent->Id : -1;
    const tRoadKind *k = kindOf(e);
    return k->ObjInfo ? k->ObjInfo(road, e, info) : -1;
}

int RoadObjectGetTruePosition(tRoadInst *road, int id, double startST[2], double endST[2])
{
    if (roadCheckObjId(road, "Getting true position", id, -1) != 0) return -1;
    tRoadObjEntry *e = roadGetObjEntry(road, id);
    const int t = e->Type;
    const tRoadKind *k = kindOf(e);
    if (!roadObjTypeIsBump(t) && !roadObjTypeIsMarker(t) && !roadObjTypeIsSensorObj(t))
        return roadLog(road, -1, ROAD_MSG_ERROR, "Object is no scenery, bump or marker object");
    if (!startST || !endST || !k->TruePosition) return -1;
    return k->TruePosition(road, e, startST, endST);
}

int RoadGetObjectRotPositions(tRoadInst *road, int id, double **points, double **angles, int flag)
{
    if (roadCheckObjId(road, "Getting rotation positions", id, -1) != 0) return ROAD_ERR_OBJID;
    tRoadObjEntry *e = roadGetObjEntry(road, id);
    if (points) *points = nullptr;
    if (angles) *angles = nullptr;
    if (!inList(e->Type, {200, 201, 202, 203, 207, 600, 601, 602, 605, 606, 653, 654, 1500, 1600}))
        return -1;
    const tRoadKind *k = kindOf(e);
    return points && angles && k->RotPositions ? k->RotPositions(road, e, points, angles, flag) : -1;
}

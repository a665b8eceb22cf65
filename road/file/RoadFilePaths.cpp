// Road file sections of the paths and routes: user paths with their nodes, custom paths with
// their reference line and width profiles, and routes with the paths of their driving path.
// Paths go through their kind's named-value record, so values keep their names; routes are
// plain ids and a name. Runs on the caller's thread while a road is read or written.
#include "road/file/RoadFile.h"

#include "infofile/Info.h"
#include "road/core/Road.h"
#include "road/network/RoadCustomPath.h"
#include "road/network/RoadDrvPath.h"
#include "road/file/RoadFile_Internal.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadJunctionLink.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLink.h"
#include "road/core/RoadMemory.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadPathNode.h"
#include "road/network/RoadRoute.h"
#include "road/network/RoadSupportPoint1D.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// An integer token as the token reader reads it (decimal, 0x hexadecimal, 0 octal).
bool intOf(const char *t, int *v)
{
    if (!t) return false;
    char *copy = roadStrDup(t, nullptr), *cur = copy;
    const bool ok = copy && roadReadIntVal(v, &cur) == 0;
    free(copy);
    return ok;
}

// ---- user paths ----

// Record slots of the file's node columns 1 to 5 (column 0 is the node's id): the reference
// object, s, the longitudinal reference, t, the gradient.
const int NodeSlotOfColumn[5] = {4, 0, 3, 1, 2};

// The nodes of the user path pathId from the table under key; false when the table is missing.
// A node the road refuses is left out silently, as the list of a path is read on.
bool readUserPathNodes(tRoadFileRd *rd, const char *key, int pathId)
{
    int rows = 0;
    char **t = InfoGetTableS(rd->Inf, key, 6, &rows);
    if (!t) return false;
    for (int r = 0; r < rows; r++) {
        int nodeId = -1;
        if (!intOf(t[r], &nodeId)) continue;
        tRoadRec rec(ROAD_OT_PATHNODE);
        for (int c = 0; c < 5; c++) rec.set(NodeSlotOfColumn[c], t[(c + 1) * rows + r]);
        roadAddObjectSCE(rd->Road, pathId, 0, ROAD_OT_PATHNODE, rec.R, -1, -1, nodeId);
    }
    InfoFreeTxt(t);
    return true;
}

// The open list "%sUserPath.%d": it ends at the first entry that is missing or cannot be used,
// or whose nodes are missing (after its path was added); a broken entry is warned about by its
// key.
int readUserPaths(tRoadFileRd *rd)
{
    tRoadInst *road = rd->Road;
    for (int n = 0;; n++) {
        tRoadKey K, k;
        tRoadTokens t;
        if (!t.read(rd->Inf, K.f("%sUserPath.%d", rd->Prefix, n))) break;
        t.beyond(road, K.Buf, 8); // id, parent and six values
        const char *why = nullptr;
        int id = -1, parent = -1;
        if (!intOf(t.at(0), &id) || !intOf(t.at(1), &parent))
            why = "no object id and parent id";
        else if (!t.at(2) || !t.at(3) || !t.at(4) || !t.at(5))
            why = "fewer than four values";
        else if (RoadGetObjectType(road, parent) < 0)
            why = "no such parent object";
        if (!why) {
            // Value: id, parent, F1 F2 F3 F4 [F6 F7]; F5 is not in the file.
            tRoadRec rec(ROAD_OT_USERPATH);
            for (int i = 0; i < 4; i++) rec.set(i, t.at(2 + i));
            for (int i = 5; i < 7; i++) rec.set(i, t.at(1 + i) ? t.at(1 + i) : "-1");
            if (roadAddObjectSCE(road, parent, 0, ROAD_OT_USERPATH, rec.R, -1, -1, id) != id) {
                why = "path refused";
            } else {
                roadReadObjectTag(road, rd->Inf, id, K.Buf);
                if (!readUserPathNodes(rd, k.f("%s.Nodes", K.Buf), id)) why = "no nodes";
            }
        }
        if (why) {
            roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                    "Reading user path '%s' failed - %s; the user paths end here", K.Buf, why);
            break;
        }
    }
    return 0;
}

int writeUserPath(tRoadFileWr *wr, int n, const tRoadUserPathPriv *u)
{
    tRoadInst *road = wr->Road;
    const int id = u->p.pub.objId;
    tRoadKey K;
    K.f("%sUserPath.%d", wr->Prefix, n);
    tRoadRec rec(ROAD_OT_USERPATH);
    if (roadWriteGetObjectSCE(wr, K.Buf, id, ROAD_OT_USERPATH, rec.R, nullptr) != 0) return -1;
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    roadWriteUpdateMaxUsedObjId(wr, id);
    roadWriteInfoFileStr(wr->Inf, K.Buf, nullptr, "%i %i %s %s %s %s %s %s", id,
                         e && e->Parent ? e->Parent->Id : -1, rec.at(0), rec.at(1), rec.at(2),
                         rec.at(3), rec.at(5), rec.at(6));
    roadWriteObjectTag(road, wr->Inf, K.Buf, id);
    std::vector<std::string> lines;
    for (int i = 0; i < u->nodes.nElem; i++) {
        const auto *node = reinterpret_cast<const tRoadPathNodePriv *>(u->nodes.Elem[i]);
        tRoadKey N;
        N.f("%s.Nodes(%d)", K.Buf, i);
        tRoadRec nr(ROAD_OT_PATHNODE);
        if (roadWriteGetObjectSCE(wr, N.Buf, node->objId, ROAD_OT_PATHNODE, nr.R, nullptr) != 0)
            continue;
        char *line = roadWriteGetFmtStr("%i %i %s %s %s %s", node->objId, node->refObjId,
                                        nr.at(0), nr.at(3), nr.at(1), nr.at(2));
        if (!line) continue;
        lines.emplace_back(line);
        free(line);
        roadWriteUpdateMaxUsedObjId(wr, node->objId);
    }
    if (!lines.empty()) {
        std::vector<const char *> txt;
        for (const std::string &l : lines) txt.push_back(l.c_str());
        txt.push_back(nullptr);
        tRoadKey k;
        InfoSetTxt(wr->Inf, k.f("%s.Nodes", K.Buf), txt.data());
    }
    return 0;
}

// The user paths of one lane topology, numbered on from *n.
void writeUserPathsOf(tRoadFileWr *wr, const tRoadLaneTopology *lt, int *n)
{
    for (int i = 0; lt && i < lt->nUserPaths; i++) {
        const auto *u = static_cast<const tRoadUserPathPriv *>(lt->userPaths[i]);
        if (u && writeUserPath(wr, *n, u) == 0) ++*n;
    }
}

// The user paths of a link, or of the junction links of a junction; the list is numbered over
// the whole write (the count kept in the writer's state between calls).
int writeUserPaths(tRoadFileWr *wr, int ownerId)
{
    tRoadInst *road = wr->Road;
    if (const tRoadLinkRec *l = roadLinkOf(road, ownerId)) {
        writeUserPathsOf(wr, l->lt, &wr->nUserPath);
    } else if (const tRoadJunctionRec *j = roadJunctionOf(road, ownerId)) {
        for (int i = 0; j->juncLinks && i < j->juncLinkCapacity; i++)
            if (const tRoadJunctionLinkPriv *jl = j->juncLinks[i])
                writeUserPathsOf(wr, jl->laneTopology, &wr->nUserPath);
    }
    return 0;
}

// ---- custom paths ----

// One entry of the open list "%sCustomPath.%d": 1 at its end, 0 otherwise (also when the entry
// was broken or refused), -1 when the path was added but its reference line could not be read.
int readCustomPath(tRoadFileRd *rd, const char *C, int)
{
    tRoadInst *road = rd->Road;
    tRoadTokens t;
    if (!t.read(rd->Inf, C)) return 1;
    t.beyond(road, C, 5); // id and four values
    // A broken entry is left out with a warning naming it; the next one is read.
    const auto ignored = [&](const char *why) {
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "Reading custom path '%s' ignored - %s",
                C, why);
        return 0;
    };
    int id = -1;
    if (!intOf(t.at(0), &id)) return ignored("no object id");
    tRoadRec rec(ROAD_OT_CUSTOMPATH);
    for (int i = 0; i < 4; i++) {
        if (!t.at(1 + i)) return ignored("fewer than four values");
        rec.set(i, t.at(1 + i));
    }
    tRoadKey k;
    const int rlWanted = roadGetObjId2Use(road, rd->Inf, k.f("%s.RL", C), nullptr);
    if (roadAddObjectSCE(road, -1, 0, ROAD_OT_CUSTOMPATH, rec.R, -1, rlWanted, id) != id)
        return ignored("path refused");
    roadReadObjectTag(road, rd->Inf, id, C);
    int rlId = RoadCustomPathGetRefLine(road, id);
    if (rlId < 0 || roadReadRefLine(rd, C, id, &rlId) != 0) {
        RoadDeleteCustomPath(road, id);
        return roadLog(road, -1, ROAD_MSG_ERROR,
                       "Reading custom path '%s' failed - unable to add segment", C);
    }
    roadReadSupportPoint1DProfile(road, rd->Inf, k.f("%s.WidthL", C), id, 0);
    roadReadSupportPoint1DProfile(road, rd->Inf, k.f("%s.WidthR", C), id, 1);
    return 0;
}

void writeWidthProfile(tRoadFileWr *wr, const char *key, int profileId)
{
    const tRoadObjEntry *e = roadGetObjEntry(wr->Road, profileId);
    if (!e || e->Type != ROAD_OT_SP1DPROFILE) return;
    const auto *p = static_cast<const tRoadSupportPoint1DProfilePriv *>(e->Record);
    if (roadWriteSupportPoint1DProfile(wr->Road, wr->Inf, key, p) != 0)
        roadWriteLeftOut(wr, key, "its width profile could not be written");
    roadWriteUpdateMaxUsedObjId(wr, profileId);
    for (int i = 0; i < p->points.nElem; i++) roadWriteUpdateMaxUsedObjId(wr, p->points.Elem[i]->ObjId);
}

int writeCustomPaths(tRoadFileWr *wr, int)
{
    tRoadInst *road = wr->Road;
    const tRoadSlots<tRoadCustomPathPriv> &slots = road->CustomPathSlots;
    for (int i = 0, n = 0; i < slots.Cap; i++) {
        if (!slots.Slot[i]) continue;
        const int id = roadCustomPathObjId(slots.Slot[i]);
        tRoadKey C, k;
        C.f("%sCustomPath.%d", wr->Prefix, n);
        tRoadRec rec(ROAD_OT_CUSTOMPATH);
        if (roadWriteGetObjectSCE(wr, C.Buf, id, ROAD_OT_CUSTOMPATH, rec.R, nullptr) != 0)
            continue;
        n++;
        roadWriteUpdateMaxUsedObjId(wr, id);
        roadWriteInfoFileStr(wr->Inf, C.Buf, nullptr, "%i %s %s %s %s", id, rec.at(0), rec.at(1),
                             rec.at(2), rec.at(3));
        roadWriteObjectTag(road, wr->Inf, C.Buf, id);
        const int rlId = RoadCustomPathGetRefLine(road, id);
        if (rlId >= 0 && roadWriteRefLine(wr, k.f("%s.RL", C.Buf), C.Buf, rlId) != 0)
            roadWriteLeftOut(wr, k.Buf, "a segment of its reference line could not be written");
        writeWidthProfile(wr, k.f("%s.WidthL", C.Buf), RoadCustomPathGetSupportPoint1DProfile(road, id, 0));
        writeWidthProfile(wr, k.f("%s.WidthR", C.Buf), RoadCustomPathGetSupportPoint1DProfile(road, id, 1));
    }
    return 0;
}

// ---- routes ----

// One route of the counted list "Route.%d"; 0, or -1 (the frame then logs the key, ends the
// routes and fails the read).
int readRoute(tRoadFileRd *rd, const char *R, int)
{
    tRoadInst *road = rd->Road;
    tInfo *inf = rd->Inf;
    const int routeId = roadGetObjId2Use(road, inf, R, nullptr);
    if (routeId == -1) return -1;
    tRoadKey k, drv;
    int rows = 0;
    char **cells = InfoGetTableS(inf, drv.f("%s.DrvPath", R), 1, &rows);
    const char *name = nullptr;
    if (!cells || rows < 1 || InfoGetStr(&name, inf, k.f("%s.Name", R)) != 0) {
        InfoFreeTxt(cells);
        return -1;
    }
    // Each row one path id, a whole number of the shared grammar: "93.5" or "93x" is none.
    std::vector<int> paths(size_t(rows), -1);
    for (int i = 0; i < rows; i++)
        if (!roadIntParse(cells[i], &paths[size_t(i)])) {
            roadLog(road, -1, ROAD_MSG_ERROR,
                    "Key '%s' - row %d '%s' is no path id (a whole number)", drv.Buf, i,
                    cells[i] ? cells[i] : "");
            InfoFreeTxt(cells);
            return -1;
        }
    InfoFreeTxt(cells);
    int rc = -1;
    if (roadAddRoute(road, routeId) != routeId) {
        roadLog(road, -1, ROAD_MSG_ERROR, "Failed to add route '%s = %d'", R, routeId);
    } else {
        RoadRouteObjSetName(road, routeId, name);
        const int dpWanted = roadGetObjId2Use(road, inf, k.f("%s.DrvPath", R), nullptr);
        const int dp = roadAddDrvPath(road, routeId, dpWanted);
        if (dp == -1) {
            roadLog(road, -1, ROAD_MSG_ERROR, "Failed to add driving path '%s.DrvPath.ID = %d'", R,
                    dpWanted);
        } else {
            for (int i = 0; i < rows; i++) RoadAddPath2DrvPath(road, dp, paths[size_t(i)]);
            RoadRouteFinish(road, routeId);
            rc = 0;
        }
    }
    return rc;
}

int writeRoutes(tRoadFileWr *wr, int)
{
    tRoadInst *road = wr->Road;
    const tRoadSlots<tRoadRoute> &slots = road->RouteSlots;
    for (int i = 0, n = 0; i < slots.Cap; i++) {
        const tRoadRoute *r = slots.Slot[i];
        if (!r) continue;
        tRoadKey R;
        R.f("Route.%d", n);
        // The reader needs a name and at least one path for every route (and stops at the
        // first route without): a route lacking either cannot be written.
        if (!r->name || !r->drvPath || r->drvPath->count < 1) {
            roadWriteLeftOut(wr, R.Buf,
                             !r->name ? "the route has no name" : "the route has no paths");
            continue;
        }
        n++;
        roadWriteId2Use(wr, R.Buf, r->objId, -1);
        roadWriteInfoFileStr(wr->Inf, R.Buf, "Name", "%s", r->name);
        const tRoadDrvPath *dp = r->drvPath;
        tRoadKey D;
        roadWriteId2Use(wr, D.f("%s.DrvPath", R.Buf), dp->objId, -1);
        std::vector<std::string> lines;
        for (int p = 0; p < dp->count; p++)
            lines.push_back(std::to_string(dp->pieces[p].path ? dp->pieces[p].path->objId : -1));
        std::vector<const char *> txt;
        for (const std::string &l : lines) txt.push_back(l.c_str());
        txt.push_back(nullptr);
        InfoSetTxt(wr->Inf, D.Buf, txt.data());
    }
    return 0;
}

} // namespace

void roadFilePathsRegister(void)
{
    const tRoadFileSection userPaths = {nullptr, readUserPaths, writeUserPaths};
    const tRoadFileSection customPaths = {readCustomPath, nullptr, writeCustomPaths};
    const tRoadFileSection routes = {readRoute, nullptr, writeRoutes};
    roadFileSectionRegister(ROAD_FSEC_USERPATHS, &userPaths);
    roadFileSectionRegister(ROAD_FSEC_CUSTOMPATHS, &customPaths);
    roadFileSectionRegister(ROAD_FSEC_ROUTES, &routes);
}

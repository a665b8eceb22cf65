// Road builder: the finish that makes a built road evaluable (update, patch count, every link's
// marker combination, network length, boxes, grid, valid mark, timing), the finish of a route
// added later, the check for unconnected junction arms, and the creator string and description
// of the road. Runs on the thread that builds the road; nothing here runs per cycle.
#include "road/eval/RoadBuilder.h"

#include "road/core/Road.h"
#include "road/eval/RoadEval_Internal.h"
#include "road/core/RoadKind.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLink.h"
#include "road/eval/RoadLookUp.h"
#include "road/objects/RoadMarker.h"
#include "road/geometry/RoadRefLine.h"
#include "road/core/RoadTools.h"
#include "road/objects/RoadBump.h"
#include "road/objects/RoadObjGroup.h"

#include <algorithm>
#include <cstdlib>

namespace {

// These two texts are shared by the full finish and the route finish, so a failed step reads the
// same in the log whichever path met it.
const char *const BoxesFailed = "Road builder finish - failed to create bounding boxes";
const char *const GridFailed = "Road builder finish - failed to create lookup structure";

// Step 12: what every finish that got past the empty-road test ends with.
int endFinish(tRoadInst *road, int rc)
{
    roadObjectCalcLastUsedObjId(road);
    // Only the in-progress bit is cleared. ROAD_MODE_FINISHED stays as it was and Valid is not
    // touched, so a failed finish that ends here still leaves the road not valid.
    road->Mode &= ~unsigned(ROAD_MODE_FINISHING);
    return rc;
}

// Every link's combination list of its valid bumps, made anew (none when it has none).
void buildBumpCombs(tRoadInst *road)
{
    for (int i = 0; i < road->LinkSlots.Cap; i++) {
        tRoadLinkRec *l = road->LinkSlots.Slot[i];
        if (!l || !l->lt || !l->lt->refLine) continue;
        roadDeleteBumpComb(static_cast<tRoadBumpComb *>(l->bumpComb), l->nBumpComb);
        // The fields are reset before the bump test below, because that test may skip the link.
        // Without this, a link whose bumps are gone would keep a pointer to the deleted list.
        l->bumpComb = nullptr, l->nBumpComb = 0;
        const tRoadRefLinePriv *line = l->lt->refLine;
        if (!line->itemLists || line->itemLists[ROAD_RL_ITEMS_BUMPS].nItems == 0) continue;
        l->bumpComb = roadCreateBumpComb(road, line->id, 0xffff, &l->nBumpComb);
    }
    for (int i = 0; i < road->JuncSlots.Cap; i++) {
        tRoadJunctionRec *j = road->JuncSlots.Slot[i];
        if (!j) continue;
        free(j->bumpCombs);
        j->bumpCombs = roadCreateJuncBumpLines(road, j->objId, &j->nBumpCombs);
    }
}

} // namespace

int RoadBuilderUpdate(tRoadInst *road)
{
    if (!road) return ROAD_ERR_ROAD;
    // Invalid objects are cleaned up before the update, except in the two bulk modes, where the
    // update runs on the objects as they are.
    if (!(road->Mode & (ROAD_MODE_BULK | ROAD_MODE_BULK3))) roadCleanUpInvalidObjects(road);
    return roadUpdate(road, 20);
}

void RoadSetAllUpdateFlags(tRoadInst *road)
{
    if (road) roadUpdateSetAll(road);
}

namespace {

int finishRoad(tRoadInst *road)
{
    // An empty road counts as a finished case of its own: it is marked valid and reported with
    // ROAD_FINISH_EMPTY, before the in-progress and valid tests are reached.
    if (RoadIsEmpty(road)) {
        roadSetValid(road);
        if ((road->Mode & 0xa0005) != 4)
            roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                    "Road builder finish - no links, junctions, global reference lines, background images or "
                    "traffic light controllers defined");
        return endFinish(road, ROAD_FINISH_EMPTY);
    }
    // A finish already in progress is left alone. This return bypasses endFinish on purpose of the
    // flag: clearing it here would end the outer run's mark too early.
    if (road->Mode & ROAD_MODE_FINISHING) {
        roadLog(road, 0, ROAD_MSG_DEBUG, "\nBuilder Finish is already done\n");
        return ROAD_FINISH_NOTHING;
    }
    // A valid road is not rebuilt, so a change that needs a new finish must make the road invalid
    // first.
    if (road->Valid) return ROAD_FINISH_NOTHING;
    road->Mode |= ROAD_MODE_FINISHING | ROAD_MODE_FINISHED;
    roadLog(road, 0, ROAD_MSG_DEBUG, "\n-------- ROADBUILDER ------- FINISH --------------");
    const double t0 = RoadGetSysTime();
    road->Valid = 0;

    const int upd = RoadBuilderUpdate(road);
    const double t1 = RoadGetSysTime();
    if (upd != 0) {
        // An interrupt is not logged here, since RoadBuilderFinish reports it once for the whole
        // run.
        if (upd != ROAD_ERR_INTERRUPTED)
            roadLog(road, upd, ROAD_MSG_ERROR, "Road builder finish - failed to update the road (code %d)", upd);
        return endFinish(road, upd);
    }

    roadJunctionsCountPatches(road);
    buildBumpCombs(road);
    roadBuildIslandBoxes(road); // the free raised profiles by box, for the evaluation
    roadMarkerCombBuildAll(road); // every link's markers by interval, for the evaluation
    // The sum starts from zero so that a repeated finish does not add to the old length. Links of
    // 100 and 250 give 350; slots without a reference line add nothing.
    road->NetworkLength = 0;
    for (int i = 0; i < road->LinkSlots.Cap; i++)
        if (const tRoadLinkRec *l = road->LinkSlots.Slot[i]; l && l->lt && l->lt->refLine)
            road->NetworkLength += l->lt->refLine->length;

    if (!(road->Mode & ROAD_MODE_BULK)) {
        const int rc = roadCreateBBList(road);
        if (rc != 0) {
            if (rc != ROAD_ERR_INTERRUPTED) roadLog(road, ROAD_ERR_FAILED, ROAD_MSG_ERROR, "%s", BoxesFailed);
            return endFinish(road, rc);
        }
    }
    roadObjGroupsCalcBBoxes(road); // images and groups: from the boxes just made
    const double t2 = RoadGetSysTime();
    const int ls = roadCreateLookUpStruct(road);
    if (ls != 0) {
        roadLog(road, ROAD_ERR_FAILED, ROAD_MSG_ERROR, "%s", GridFailed);
        return endFinish(road, ls);
    }
    const double t3 = RoadGetSysTime();
    // The valid mark comes only after update, boxes and grid have succeeded; the error returns
    // above leave Valid at 0.
    roadSetValid(road);
    // Clock differences are scaled by 1000 to milliseconds. The BB time runs from t1 to t2, so it
    // also holds the patch count, the combination lists and the length sum.
    roadLog(road, 0, ROAD_MSG_DEBUG, "Total BuilderFinish Time %fms BuilderUpdate Time %fms BB Time %fms LS Time %fms",
            (t3 - t0) * 1000, (t1 - t0) * 1000, (t2 - t1) * 1000, (t3 - t2) * 1000);
    double *ext = road->SceneBBox;
    const double *b = road->BBox;
    // Indices 0 to 2 are the minima and 3 to 5 the maxima. The scene box only grows, with a margin
    // of 10: a road from 0 to 100 on one axis makes it reach at least from -10 to 110.
    for (int i = 0; i < 3; i++) {
        ext[i] = std::min(ext[i], b[i] - 10);
        ext[i + 3] = std::max(ext[i + 3], b[i + 3] + 10);
    }
    // The height clamp follows the scene box, which has therefore used the unclamped heights. A
    // minimum of -12000 becomes -9990 here.
    road->BBox[2] = std::clamp(road->BBox[2], -9990.0, 9990.0);
    road->BBox[5] = std::clamp(road->BBox[5], -9990.0, 9990.0);
    return endFinish(road, 0);
}

} // namespace

int RoadBuilderFinish(tRoadInst *road)
{
    if (!road) return ROAD_ERR_ROAD;
    roadInterruptScopeBegin(road);
    int rc = finishRoad(road);
    // An interrupt overrides whatever finishRoad returned, even success, and takes the valid mark
    // away again.
    if (roadInterrupted(road)) {
        RoadSetInvalid(road);
        rc = ROAD_ERR_INTERRUPTED;
        // The message is logged only at scope count 1, so nested scopes stay silent. The count has
        // to be read before the scope is ended below.
        if (road->InterruptScope == 1)
            roadLog(road, rc, ROAD_MSG_ERROR, "Road builder finish - interrupted, the road is left "
                                              "incomplete");
    }
    roadInterruptScopeEnd(road);
    return rc;
}

int roadBuilderFinishRoute(tRoadInst *road, int routeObjId)
{
    if (!road) return -1;
    // A negative id skips the route's own boxes and only renews the box total and the grid.
    if (routeObjId >= 0) {
        // The capacity test comes first, so an id past the end is never looked up.
        const tRoadObjEntry *e = routeObjId < road->Obj.Cap ? roadGetObjEntry(road, routeObjId) : nullptr;
        if (!e || e->Type != ROAD_OT_ROUTE) return -1;
        if (const int rc = roadRouteFinishBoxes(road, routeObjId); rc != 0) {
            roadLog(road, ROAD_ERR_FAILED, ROAD_MSG_ERROR, "%s", BoxesFailed);
            return rc;
        }
    }
    // The total is counted afresh over junctions, links and routes; with no output list the
    // collectors just advance n. For example, 12 junction, 30 link and 4 route boxes give 46.
    int n = 0;
    roadJunctionsCollectBB(road, nullptr, &n);
    for (int i = 0; i < road->LinkSlots.Cap; i++)
        if (const tRoadLinkRec *l = road->LinkSlots.Slot[i]) n += l->nBBox;
    roadRoutesCollectBB(road, nullptr, &n);
    road->nBBoxes = n;
    if (const int rc = roadCreateLookUpStruct(road); rc != 0) {
        roadLog(road, ROAD_ERR_FAILED, ROAD_MSG_ERROR, "%s", GridFailed);
        return rc;
    }
    roadSetValid(road);
    return 0;
}

int roadCheck(tRoadInst *road)
{
    roadJunctionsCheckArms(road);
    // The result is 0 whatever the arm check finds.
    return 0;
}

// ---- creator and description ----

int RoadSetCreatorStr(tRoadInst *road, const char *text)
{
    // Empty text is refused, so this call cannot be used to clear the creator.
    if (!road || !text || !text[0]) return -1;
    // The copy is made before the old string is freed: a failed allocation keeps the old creator,
    // and the text passed in may be the road's own string.
    char *copy = roadStrDup(text, nullptr);
    if (!copy) return ROAD_ERR_MEMORY;
    free(road->Creator);
    road->Creator = copy;
    return 0;
}

int RoadSetDescription(tRoadInst *road, const char *const *lines)
{
    if (!road || !lines || !lines[0]) return -1;
    // As with the creator, the new list exists before the old one goes, so a memory error leaves
    // the description unchanged.
    char **copy = roadStrListDup(lines);
    if (!copy) return ROAD_ERR_MEMORY;
    roadStrListFree(road->Description);
    road->Description = copy;
    return 0;
}

int RoadGetDescription(tRoadInst *road, char ***lines)
{
    if (!road || !lines || !road->Description || !road->Description[0]) return -1;
    // The caller receives a list of its own, separate from the road's, and has to free it. On an
    // error the output pointer is not written.
    char **copy = roadStrListDup(road->Description);
    if (!copy) return ROAD_ERR_MEMORY;
    *lines = copy;
    return 0;
}

int RoadCopyDescription(const tRoadInst *src, tRoadInst *dst)
{
    if (!src || !dst) return -1;
    // The target's old description is dropped in every case, so a source without one leaves the
    // target without one too, and that counts as success.
    roadStrListFree(dst->Description);
    dst->Description = nullptr;
    if (src->Description && src->Description[0]) dst->Description = roadStrListDup(src->Description);
    return 0;
}

// The track evaluator: creation with its slots and their handles, the tile grid over the road
// and the markings and barriers entered into it, and deletion. Made once per test run.
#include "road/eval/RoadTrackEvaluator.h"

#include "road/core/Road.h"
#include "road/core/RoadError.h"
#include "road/core/RoadObject.h"
#include "road/eval/RoadLookUp.h"
#include "road/objects/RoadTrack.h"

#include <cmath>
#include <cstdlib>

namespace {

// Builds the line sensor's evaluator and takes it down again. RoadNewTrackEvalExt allocates the
// slots with their handles, has the road's track lists and boxes prepared, sizes the grid from the
// road's box and enters the lines box by box. roadTrackTilesRange turns a box into cell indices,
// both for entering lines here and for finding them around the sensor. Records are allocated
// zeroed, so a half-built evaluator can go to freeEval, which deletion uses too.
constexpr double Tile = 400;
enum { TypeBarrier = 603, TypeMarking = 604 };

int tileIndex(double v, double origin, double inv)
{
    const double d = v - origin;
    // floor gives a value below the origin a negative index, which roadTrackTilesRange rejects;
    // the tolerance keeps rounding at the origin itself from doing so.
    return std::fabs(d) <= 1e-9 ? 0 : static_cast<int>(std::floor(d * inv));
}

int axisIndex(double v)
{
    // Counts tiles from coordinate 0, rounding down: -100 lies in tile -1, where a plain cast
    // would give 0.
    return std::fabs(v) <= 1e-9 ? 0 : static_cast<int>(std::floor(v / Tile));
}

void freeTiles(tRoadTrackTiles *t)
{
    if (!t) return;
    for (int i = 0; t->cols && i < t->nx; i++) {
        // Frees the cells' entry arrays, not the objects they point to; the null checks let
        // newTiles pass a partly built grid.
        for (int j = 0; t->cols[i] && j < t->ny; j++) std::free(t->cols[i][j].Entry);
        std::free(t->cols[i]);
    }
    std::free(t->cols);
    std::free(t);
}

tRoadTrackTiles *newTiles(double x0, double y0, double x1, double y1)
{
    tRoadTrackTiles *t = static_cast<tRoadTrackTiles *>(std::calloc(1, sizeof(tRoadTrackTiles)));
    if (!t) return nullptr;
    // The grid is widened to whole tiles: x from -500 to 900 gives indices -2 to 2, so 5 columns
    // from -800 to 1200.
    const int ix0 = axisIndex(x0), ix1 = axisIndex(x1), iy0 = axisIndex(y0), iy1 = axisIndex(y1);
    t->nx = ix1 - ix0 + 1, t->ny = iy1 - iy0 + 1;
    t->x0 = ix0 * Tile, t->y0 = iy0 * Tile;
    t->size = Tile, t->invSize = 1 / Tile;
    t->cols = static_cast<tRoadObjList **>(std::calloc(t->nx, sizeof(tRoadObjList *)));
    if (!t->cols) return freeTiles(t), nullptr;
    for (int i = 0; i < t->nx; i++)
        if (!(t->cols[i] = static_cast<tRoadObjList *>(std::calloc(t->ny, sizeof(tRoadObjList)))))
            return freeTiles(t), nullptr;
    return t;
}

// Enters the object into every cell its box touches (once each); 0, -4.
int enterBox(tRoadInst *road, tRoadTrackTiles *t, tRoadObjEntry *e, const double *box)
{
    // Object boxes hold x, y, z minimum, then maximum; the grid needs x and y alone.
    const double b[4] = {box[0], box[1], box[3], box[4]};
    int r[4];
    // A box outside the grid is skipped and does not count as a failure.
    if (roadTrackTilesRange(t, b, r) != 0) return 0;
    for (int i = r[0]; i <= r[2]; i++)
        for (int j = r[1]; j <= r[3]; j++)
            if (roadObjectAddToObjList(road, e, &t->cols[i][j]) != 0) return ROAD_ERR_MEMORY;
    return 0;
}

void freeEval(tRoadTrackEval *te)
{
    freeTiles(te->tiles);
    // The handles belong to the slots and must go before the slot array; the road is not owned and
    // stays.
    for (int i = 0; te->slots && i < te->nSlots; i++) {
        RoadDeleteRoadEval(te->slots[i].headEval);
        RoadDeleteRoadEval(te->slots[i].tailEval);
    }
    std::free(te->slots);
    std::free(te->shape);
    std::free(te);
}

} // namespace

int roadTrackTilesRange(const tRoadTrackTiles *t, const double box[4], int range[4])
{
    const int n[2] = {t->nx, t->ny};
    const double origin[2] = {t->x0, t->y0};
    for (int side = 0; side < 2; side++)
        for (int a = 0; a < 2; a++) {
            int i = tileIndex(box[2 * side + a], origin[a], t->invSize);
            // A corner up to one tile past the far edge counts to the last cell: with origin -800
            // and 5 columns, x 1300 gives 5 and becomes 4.
            if (i == n[a]) i = n[a] - 1;
            // One corner further out rejects the whole box, even if the rest touches the grid;
            // range may then be partly written.
            if (i < 0 || i > n[a]) return -1;
            range[2 * side + a] = i;
        }
    return 0;
}

tRoadTrackEval *RoadNewTrackEvalExt(tRoadInst *road, int, double step, double range, int kinds, int nSlots,
                                    int maxCorners)
{
    if (!road || nSlots <= 0) return nullptr;
    tRoadTrackEval *te = static_cast<tRoadTrackEval *>(std::calloc(1, sizeof(tRoadTrackEval)));
    if (!te) return nullptr;
    te->road = road;
    te->step = step;
    te->nSlots = nSlots;
    te->maxCorners = maxCorners;
    // The ring of a slot holds 100 steps either side at most.
    if (range > 100 * step) {
        if (RoadLogWarn)
            RoadLogWarn(0, "%sline sensor range (%.1f) exceeds max range (%.1f)", RoadGetErrorMsgPrefix(road), range,
                        100 * step);
        // With step 1 a range of 150 becomes 100. The circle and the grid margin below are worked
        // out from the limited value.
        range = 100 * step;
    }
    te->range = range;
    // The extra metre matches the distance the sensor may move before its lines are brought up to
    // date; range 100 gives 10201.
    te->rangeCircle = (range + 1) * (range + 1);
    te->kinds = kinds ? kinds : 3;
    te->piece = -1;
    te->slots = static_cast<tRoadTrackSlot *>(std::calloc(nSlots, sizeof(tRoadTrackSlot)));
    // At least one element is requested, so a null pointer means that memory ran out.
    te->shape = static_cast<double *>(std::calloc(maxCorners > 0 ? 2 * maxCorners : 1, sizeof(double)));
    bool ok = te->slots && te->shape;
    for (int i = 0; ok && i < nSlots; i++) {
        tRoadTrackSlot &s = te->slots[i];
        // Zeroed memory would read as object 0 being followed; -1 marks the slot free.
        s.objId = -1;
        s.firstIdx = s.lastIdx = -1;
        s.headEval = RoadNewRoadEval(road, 168, 1, nullptr);
        s.tailEval = RoadNewRoadEval(road, 168, 1, nullptr);
        ok = s.headEval && s.tailEval;
    }
    if (ok) {
        // The lines' track lists (and their chains) kept up to date, then their boxes.
        if (RoadTrack_Services.PrepareLines) RoadTrack_Services.PrepareLines(road, te->kinds);
        roadCreateBBList(road);
        // roadTrackTilesRange refuses a box that leaves the grid, so the margin must hold the
        // sensor's search box even when the sensor stands up to one range outside the road's box.
        const double m = 2 * range;
        te->tiles = newTiles(road->BBox[0] - m, road->BBox[1] - m, road->BBox[3] + m, road->BBox[4] + m);
        ok = te->tiles != nullptr;
    }
    // Every marking and barrier of the kinds asked for with boxes enters the tiles.
    const auto get = RoadTrack_Services.LineTracks;
    int id = 0;
    // roadObjTableNext moves id on to the entry it returns, and the increment then steps past it.
    for (tRoadObjEntry *e; ok && get && (e = roadObjTableNext(&road->Obj, &id)); id++) {
        if (!((e->Type == TypeMarking && (te->kinds & 1)) || (e->Type == TypeBarrier && (te->kinds & 2))))
            continue;
        tRoadTrjList *list = nullptr;
        int kind = 0;
        tRoadTrackLine line{};
        const tRoadRefLinePriv *rl = nullptr;
        // An object without tracks is passed over; only a failed cell entry clears ok and ends
        // both loops.
        if (get(road, id, 0, &list, &kind, &line, &rl) != 0 || !list) continue;
        // Entering the single boxes instead of one overall box keeps a long, bent line out of
        // tiles it never comes near.
        for (int b = 0; ok && b < list->nBoxes; b++) ok = enterBox(road, te->tiles, e, list->boxes[b].box) == 0;
    }
    if (!ok) {
        if (RoadLogWarn) RoadLogWarn(0, "%sline sensor memory allocation failed", RoadGetErrorMsgPrefix(road));
        freeEval(te);
        return nullptr;
    }
    return te;
}

tRoadTrackEval *RoadNewTrackEval(tRoadInst *road, int unused, double step, double range, int kinds)
{
    return RoadNewTrackEvalExt(road, unused, step, range, kinds, 25, 10);
}

void RoadDeleteTrackEval(tRoadTrackEval *te)
{
    if (te) freeEval(te);
}

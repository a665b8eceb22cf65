// The traffic objects by cell of the road plane: a grid of square cells over the objects' places,
// each cell's objects side by side in index order behind a table of where each cell begins
// (row by row), so that a query takes a row of cells as one run of the table and costs the rows
// it spans and the objects it hands, whatever the number of objects. The grid spans the places the
// objects stand on; where they stand so far apart that the grid would need more cells than it has
// room for, its cells are made larger. Objects whose place is no number, or lies beyond any grid,
// are kept apart and handed to every query, as a test of their distance would not rule them out
// either. Simulation thread; the build and the queries allocate nothing once room is reserved.
#include "traffic/TrfObjIndex.h"

#include "driver/env/TrafficObj.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr double Cell = 50.0;     // edge of a cell where the grid has room for it [m]
constexpr double Limit = 5e10;    // places beyond this count as far away [m]
constexpr int CellsPerObject = 8; // cells of room per object, at least MinCells
constexpr int MinCells = 4096;

struct Index {
    int Cap;       // room for objects
    int *Obj;      // objects in the grid, by cell, in index order within a cell
    int *CellOf;   // per object of the build its cell, -1 far away
    int *Far;      // objects handed to every query
    int nFar;
    int CellCap;   // room of Start, less one
    int *Start;    // per cell where its objects begin in Obj; Start[nCells] ends the last
    int nRows, nCols;
    double x0, y0; // corner of the grid [m]
    double Edge;   // of a cell [m]
    bool All;      // not enough room: every query gets every object
    double rMax;   // largest bounding radius in the grid [m]
    bool Built;
    unsigned long Gen;       // Bound_Generation of the build
    const tTrfObjPair *List; // the internal list of the build and its length
    int nList;
};
Index X;

bool current(const tTrfObjPair *list, int n)
{
    return X.Built && X.Gen == Bound_Generation && X.List == list && X.nList == n;
}

const tBound *boundOf(const tTrfObjPair *list, int i)
{
    const tTrafficObjPriv *priv = list[i].Priv;
    return priv != nullptr ? priv->Bound : nullptr;
}

bool inGrid(const tBound *b)
{
    return std::isfinite(b->Radius) && std::fabs(b->RefPos[0]) < Limit && std::fabs(b->RefPos[1]) < Limit;
}

// The cell number of a coordinate v along an axis of n cells from v0, held within the grid.
int cellAlong(double v, double v0, int n)
{
    const double q = std::floor((v - v0) / X.Edge);
    return q < 0 ? 0 : q >= n ? n - 1 : static_cast<int>(q);
}

} // namespace

int TrfObjIndex_Reserve(int n)
{
    if (n <= X.Cap) return 0;
    const size_t m = static_cast<size_t>(n);
    const int cells = std::max(MinCells, CellsPerObject * n);
    auto *obj = static_cast<int *>(std::malloc(sizeof(int) * m));
    auto *cellOf = static_cast<int *>(std::malloc(sizeof(int) * m));
    auto *far = static_cast<int *>(std::malloc(sizeof(int) * m));
    auto *start = static_cast<int *>(std::malloc(sizeof(int) * (static_cast<size_t>(cells) + 1)));
    if (obj == nullptr || cellOf == nullptr || far == nullptr || start == nullptr) {
        std::free(obj);
        std::free(cellOf);
        std::free(far);
        std::free(start);
        return -1;
    }
    std::free(X.Obj);
    std::free(X.CellOf);
    std::free(X.Far);
    std::free(X.Start);
    X.Obj = obj;
    X.CellOf = cellOf;
    X.Far = far;
    X.Start = start;
    X.Cap = n;
    X.CellCap = cells;
    X.Built = false;
    return 0;
}

void TrfObjIndex_Build(void)
{
    int n = 0;
    const tTrfObjPair *list = p_Traffic_Data_GetInternalObjs(&n);
    if (list == nullptr || n < 0) n = 0;
    X.nFar = 0;
    X.rMax = 0;
    X.nRows = X.nCols = 0;
    X.All = n > X.Cap && TrfObjIndex_Reserve(n) != 0;
    X.Built = true;
    X.Gen = Bound_Generation;
    X.List = list;
    X.nList = n;
    // Without objects there is no grid, and without them no room may have been reserved.
    if (X.All || n == 0) return;

    // The span of the places, and cells as small as the room allows over it.
    double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
    for (int i = 0; i < n; i++) {
        const tBound *b = boundOf(list, i);
        if (b == nullptr || !inGrid(b)) continue;
        for (int k = 0; k < 2; k++) lo[k] = std::min(lo[k], b->RefPos[k]), hi[k] = std::max(hi[k], b->RefPos[k]);
        X.rMax = std::max(X.rMax, b->Radius);
    }
    if (lo[0] <= hi[0]) {
        X.Edge = Cell;
        double cols = 0, rows = 0;
        for (;; X.Edge *= 2) {
            cols = std::floor((hi[0] - lo[0]) / X.Edge) + 1;
            rows = std::floor((hi[1] - lo[1]) / X.Edge) + 1;
            if (cols * rows <= X.CellCap) break;
        }
        X.nCols = static_cast<int>(cols);
        X.nRows = static_cast<int>(rows);
        X.x0 = lo[0];
        X.y0 = lo[1];
    }

    // Counted per cell, the counts turned into where each cell begins, then the objects placed in
    // index order.
    const int nCells = X.nRows * X.nCols;
    std::fill(X.Start, X.Start + nCells + 1, 0);
    for (int i = 0; i < n; i++) {
        const tBound *b = boundOf(list, i);
        X.CellOf[i] = -1;
        if (b == nullptr) continue;
        if (!inGrid(b)) {
            X.Far[X.nFar++] = i;
            continue;
        }
        const int c = cellAlong(b->RefPos[1], X.y0, X.nRows) * X.nCols + cellAlong(b->RefPos[0], X.x0, X.nCols);
        X.CellOf[i] = c;
        X.Start[c + 1]++;
    }
    for (int c = 0; c < nCells; c++) X.Start[c + 1] += X.Start[c];
    for (int i = 0; i < n; i++)
        if (X.CellOf[i] >= 0) X.Obj[X.Start[X.CellOf[i]]++] = i;
    // Each cell's start moved on to the next one's: shifted back by one cell.
    for (int c = nCells; c > 0; c--) X.Start[c] = X.Start[c - 1];
    X.Start[0] = 0;
}

void TrfObjIndex_Cleanup(void)
{
    std::free(X.Obj);
    std::free(X.CellOf);
    std::free(X.Far);
    std::free(X.Start);
    X = {};
}

int TrfObjIndex_Near(const double pos[3], double reach, int *idx, int cap)
{
    int n = 0;
    const tTrfObjPair *list = p_Traffic_Data_GetInternalObjs(&n);
    if (list == nullptr || n < 0) n = 0;
    if (!current(list, n)) TrfObjIndex_Build();
    int count = 0;
    bool over = false;
    const auto take = [&](int i) {
        if (count < cap) idx[count++] = i;
        else over = true;
    };
    const double q = reach + X.rMax;
    if (X.All || !(std::isfinite(pos[0]) && std::isfinite(pos[1]) && std::isfinite(q))) {
        // No index, or a reach without bound: every object, as a scan of them all would take.
        for (int i = 0; i < n; i++) take(i);
        return over ? -1 : count;
    }
    // The rows and columns of cells the square of half edge q round the point meets.
    if (X.nRows > 0 && pos[0] + q >= X.x0 && pos[1] + q >= X.y0 && pos[0] - q <= X.x0 + X.nCols * X.Edge &&
        pos[1] - q <= X.y0 + X.nRows * X.Edge) {
        const int c0 = cellAlong(pos[0] - q, X.x0, X.nCols), c1 = cellAlong(pos[0] + q, X.x0, X.nCols);
        const int r0 = cellAlong(pos[1] - q, X.y0, X.nRows), r1 = cellAlong(pos[1] + q, X.y0, X.nRows);
        for (int r = r0; r <= r1; r++)
            for (int k = X.Start[r * X.nCols + c0], e = X.Start[r * X.nCols + c1 + 1]; k < e; k++) take(X.Obj[k]);
    }
    for (int k = 0; k < X.nFar; k++) take(X.Far[k]);
    std::sort(idx, idx + count);
    return over ? -1 : count;
}

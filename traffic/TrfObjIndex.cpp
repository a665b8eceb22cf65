// The traffic objects by cell of the road plane: entries (row, column, internal index) sorted,
// so that the objects of a row of cells lie side by side and a query takes each row's cells
// by one search. Objects whose place is no number, or lies beyond the cells' range, are kept
// apart and handed to every query, as a test of their distance would not rule them out either.
// Simulation thread; the build and the queries allocate nothing once room is reserved.
#include "traffic/TrfObjIndex.h"

#include "driver/env/TrafficObj.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

constexpr double Cell = 50.0;       // edge of a cell [m]
constexpr double CellLimit = 1e9;   // cell numbers beyond this count as far away

struct Entry {
    int Row, Col; // cell
    int i;        // internal index
};
bool operator<(const Entry &a, const Entry &b)
{
    if (a.Row != b.Row) return a.Row < b.Row;
    if (a.Col != b.Col) return a.Col < b.Col;
    return a.i < b.i;
}

struct Index {
    int Cap;                   // room of both arrays
    Entry *E;                  // objects in cells, sorted
    int nE;
    int *Far;                  // objects handed to every query
    int nFar;
    bool All;                  // not enough room: every query gets every object
    double rMax;               // largest bounding radius in the cells [m]
    bool Built;
    unsigned long Gen;         // Bound_Generation of the build
    const tTrfObjPair *List;   // the internal list of the build and its length
    int nList;
};
Index X;

// The cell number of a coordinate (rounded down); false when it is no number or too far out.
bool cellOf(double v, int *c)
{
    const double q = v / Cell;
    if (!(std::fabs(q) < CellLimit)) return false;
    const int k = static_cast<int>(q); // towards zero
    *c = k > q ? k - 1 : k;
    return true;
}

bool current(const tTrfObjPair *list, int n)
{
    return X.Built && X.Gen == Bound_Generation && X.List == list && X.nList == n;
}

} // namespace

int TrfObjIndex_Reserve(int n)
{
    if (n <= X.Cap) return 0;
    auto *e = static_cast<Entry *>(std::malloc(sizeof(Entry) * static_cast<size_t>(n)));
    auto *f = static_cast<int *>(std::malloc(sizeof(int) * static_cast<size_t>(n)));
    if (e == nullptr || f == nullptr) {
        std::free(e);
        std::free(f);
        return -1;
    }
    std::free(X.E);
    std::free(X.Far);
    X.E = e;
    X.Far = f;
    X.Cap = n;
    X.Built = false;
    return 0;
}

void TrfObjIndex_Build(void)
{
    int n = 0;
    const tTrfObjPair *list = p_Traffic_Data_GetInternalObjs(&n);
    if (list == nullptr || n < 0) n = 0;
    X.nE = X.nFar = 0;
    X.rMax = 0;
    X.All = n > X.Cap && TrfObjIndex_Reserve(n) != 0;
    for (int i = 0; i < n && !X.All; i++) {
        const tTrafficObjPriv *priv = list[i].Priv;
        const tBound *b = priv != nullptr ? priv->Bound : nullptr;
        if (b == nullptr) continue;
        int row = 0, col = 0;
        if (std::isfinite(b->Radius) && cellOf(b->RefPos[0], &col) && cellOf(b->RefPos[1], &row)) {
            X.E[X.nE++] = {row, col, i};
            X.rMax = std::max(X.rMax, b->Radius);
        } else {
            X.Far[X.nFar++] = i;
        }
    }
    std::sort(X.E, X.E + X.nE);
    X.Built = true;
    X.Gen = Bound_Generation;
    X.List = list;
    X.nList = n;
}

void TrfObjIndex_Cleanup(void)
{
    std::free(X.E);
    std::free(X.Far);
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
    int c0 = 0, c1 = 0, r0 = 0, r1 = 0;
    if (X.All || !(cellOf(pos[0] - q, &c0) && cellOf(pos[0] + q, &c1) && cellOf(pos[1] - q, &r0) &&
                   cellOf(pos[1] + q, &r1))) {
        // No index, or a reach without bound: every object, as a scan of them all would take.
        for (int i = 0; i < n; i++) take(i);
        return over ? -1 : count;
    }
    if (8 * (static_cast<long>(r1) - r0 + 1) > X.nE) {
        // Few objects for the rows: each tested for the cells at once, not searched for by row.
        for (int k = 0; k < X.nE; k++) {
            const Entry &e = X.E[k];
            if (e.Row >= r0 && e.Row <= r1 && e.Col >= c0 && e.Col <= c1) take(e.i);
        }
    } else {
        for (int row = r0; row <= r1; row++) {
            const Entry *e = std::lower_bound(X.E, X.E + X.nE, Entry{row, c0, INT_MIN});
            for (; e != X.E + X.nE && e->Row == row && e->Col <= c1; e++) take(e->i);
        }
    }
    for (int k = 0; k < X.nFar; k++) take(X.Far[k]);
    std::sort(idx, idx + count);
    return over ? -1 : count;
}

// The traffic objects by where they are: an index of the bounds of the internal list's objects
// in square cells of the road plane, sorted by cell, so that an objects-by-lane evaluation (the
// sensors', the driver model's and the autonomous traffic's) visits only the objects whose
// bounding sphere may reach its POI. It is built by the first query after a bound was made,
// placed or freed: once a traffic cycle, after the traffic has placed the objects' bounds, and
// not at all in a cycle without evaluations. Simulation thread; the arrays are sized at the
// test-run start, a build allocates nothing.
#pragma once

// ---- life cycle ----

// Room for n objects (at the test-run start and when an evaluator is made); 0, -1 when memory
// runs out (the index then keeps its old room).
int TrfObjIndex_Reserve(int n);
// Builds the index from the objects' bounds as they stand now (a query does it when needed).
void TrfObjIndex_Build(void);
// Frees everything (program end).
void TrfObjIndex_Cleanup(void);

// ---- query ----

// The internal indices, ascending, of every object whose bounding sphere may come within reach
// [m] of the point pos (Fr0) in the road plane, into idx (room for cap): a superset of those
// that do, which the caller tests itself. The number written; objects beyond cap are left out,
// -1 when there were any. Builds the index first when a bound changed since its last build.
int TrfObjIndex_Near(const double pos[3], double reach, int *idx, int cap);

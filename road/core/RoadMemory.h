// Road memory: the allocation helpers through which the road library takes all its memory
// (arrays grow by doubling with the new part zeroed), the u/v mesh record of mesh bumps and
// junction height grids, and the public records of the kinds. Any thread; no state except the
// allocation-failure switch that the tests use.
#pragma once

struct tRoadInst;

// ---- allocation (counts and sizes are int; blocks are released with free) ----

// Uninitialised block of count x size bytes; NULL on failure or for a negative count or size.
void *roadMemAlloc(int count, int size);
// Zeroed block of count x size bytes; NULL on failure.
void *roadMemCalloc(int count, int size);
// block resized to count x size bytes (a new block when block is NULL) when both are non-zero;
// otherwise block is freed and NULL returned. NULL on failure (block then stays valid).
void *roadMemRealloc(void *block, int count, int size);
// block resized to newCount elements, elements oldCount .. newCount-1 zeroed; a zeroed block of
// newCount elements when block is NULL. NULL on failure (block then stays valid).
void *roadMemRecalloc(void *block, int oldCount, int newCount, int size);
// Room for *count + 1 elements, *count incremented: the capacity starts at 2 and doubles, the
// new elements are zeroed. NULL when size is 0 or memory runs out (count and block unchanged).
void *roadMemRecallocResize(void *block, int *count, int *capacity, int size);
// *block unchanged while index < *capacity; else the capacity doubles once, elements index ..
// capacity-1 zeroed. On failure the old block is freed, *block set to NULL and NULL returned.
void *roadMemCheckAndRealloc(void **block, int index, int *capacity, int size);

// For tests of the out-of-memory paths: the allocation helpers let n more allocations succeed
// and refuse every later one; n < 0 switches the refusal off (the default).
void roadMemSetFailAfter(int n);
// The same for one allocation only: n more succeed, the next one is refused, the later ones
// succeed again.
void roadMemSetFailOnce(int n);

// Calls of the system allocator (malloc, calloc, realloc) the helpers above and the arena below
// made on the calling thread since it started, refused ones not counted. For tests that show
// what reading or building a road allocates; nothing in the road reads it.
long long roadMemSystemAllocs(void);

// ---- the road's arena ----

// Small records that a road makes by the thousand while it is read (its objects' table entries
// and their successor lists) come in pieces out of large blocks: a piece of 16, 32, ... 4,096
// bytes (the size asked for rounded up to a power of two) is cut from the current block or taken
// from the free list of its size; a piece given back goes onto that list, so that a record freed
// alone costs no system call and its room is used again. Larger pieces go to and from the system
// allocator directly. Every block goes back to the system with the arena, so records still in it
// then need not be given back one by one. One thread per arena (the road's).
struct tRoadArena;

// An empty arena; NULL when memory runs out.
tRoadArena *roadArenaNew(void);
// Frees every block of the arena; *arena becomes NULL. Pieces still taken are gone with it.
void roadArenaDelete(tRoadArena **arena);
// A piece of at least bytes (1 ..), uninitialised; NULL for bytes <= 0 or when memory runs out.
void *roadArenaTake(tRoadArena *arena, int bytes);
// The same piece zeroed.
void *roadArenaTakeZeroed(tRoadArena *arena, int bytes);
// Gives a piece back; bytes is the size it was taken with. Nothing for a NULL piece.
void roadArenaGive(tRoadArena *arena, void *piece, int bytes);
// Blocks the arena holds from the system (pieces above 4,096 bytes not counted).
int roadArenaBlocks(const tRoadArena *arena);

// ---- mesh data ----

// A grid over u (rows) and v (columns).
struct tRoadMeshData {
    int nu;          // number of u steps; the u axis has nu + 1 positions
    int nv;          // number of v steps; the v axis has nv + 1 positions
    double uEnd;     // last u position
    double vEnd;     // last v position
    double *u;       // nu + 1 cumulative u positions
    double *v;       // nv + 1 cumulative v positions
    double *du;      // nu + 1 u steps as given
    double *dv;      // nv + 1 v steps as given
    float **z;       // nu rows of nv heights
};

// Zeroed mesh with all axis arrays and nu zeroed rows of nv floats; NULL when any allocation
// fails (what was allocated is freed).
tRoadMeshData *roadMemCallocMData(int nu, int nv);
// Frees rows, row array, axis arrays and the record; *mesh becomes NULL. NULL holder allowed.
void roadMemFreeMData(tRoadMeshData **mesh);
void roadDeleteMData(tRoadMeshData **mesh);
// A mesh from nu + 1 u steps, nv + 1 v steps and nu rows of nv heights: the steps add up to the
// axis positions and a step of 0.002 or less (a jump) becomes a ramp 0.002 wide centred on the
// jump. NULL when two consecutive steps are jumps or memory runs out.
tRoadMeshData *roadCreateMeshDataStruct(tRoadInst *road, int nu, int nv, const double *uSteps,
                                        const double *vSteps, const double *const *z);

// ---- public records of the kinds ----

// 1 when objects of the type have a public record (the records of the kinds' get, set and add).
int roadObjTypeHasPublicRecord(int type);
// 0 with a zeroed public record of the type in *record (NULL for a type without one); -1 when
// record is NULL, memory runs out, or the kind that defines the record is not registered.
int roadMemCallocRoadObject(int type, void **record);
// Frees what a public record of the type owns (the kind's rule) and sets those members to NULL;
// the record itself stays with the caller. Nothing for a NULL record or a kind without one.
void RoadFreeObjectContent(tRoadInst *road, int type, void *record);
// RoadFreeObjectContent, then the record itself; *record becomes NULL.
void roadMemFreeRoadObject(tRoadInst *road, int type, void **record);

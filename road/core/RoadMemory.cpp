// Road memory: the allocation helpers (doubling growth, zeroed new parts), the mesh record built
// from step lists, and the public records of the kinds, sized and released by their kind.
// Any thread; the helpers keep no state but the tests' allocation-failure switch.
#include "road/core/RoadMemory.h"

#include "road/core/RoadKind.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VTX_ROAD_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(VTX_ROAD_ASAN)
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

namespace {

int FailAfter = -1; // allocations still allowed before refusals start; -1 never refuse
bool FailOnce = false; // the refusal ends the switch

// Bytes of count x size, or 0 for negative arguments or a product that does not fit.
size_t bytesOf(int count, int size)
{
    if (count <= 0 || size <= 0) return 0;
    const uint64_t n = uint64_t(count) * uint64_t(size);
    return n > uint64_t(PTRDIFF_MAX) ? 0 : size_t(n);
}

bool refuse()
{
    if (FailAfter < 0) return false;
    if (FailAfter == 0) {
        if (FailOnce) FailAfter = -1, FailOnce = false;
        return true;
    }
    FailAfter--;
    return false;
}

// Per thread, so that counting costs no lock and a road read beside another leaves no trace in
// its count.
thread_local long long SystemAllocs = 0;

void *rawRealloc(void *block, size_t bytes)
{
    if (refuse()) return nullptr;
    SystemAllocs++;
    return realloc(block, bytes);
}

} // namespace

void roadMemSetFailAfter(int n)
{
    FailAfter = n < 0 ? -1 : n;
    FailOnce = false;
}

void roadMemSetFailOnce(int n)
{
    FailAfter = n < 0 ? -1 : n;
    FailOnce = n >= 0;
}

void *roadMemAlloc(int count, int size)
{
    const size_t n = bytesOf(count, size);
    return n == 0 ? nullptr : rawRealloc(nullptr, n);
}

void *roadMemCalloc(int count, int size)
{
    const size_t n = bytesOf(count, size);
    if (n == 0 || refuse()) return nullptr;
    SystemAllocs++;
    return calloc(size_t(count), size_t(size));
}

long long roadMemSystemAllocs(void)
{
    return SystemAllocs;
}

void *roadMemRealloc(void *block, int count, int size)
{
    if (count == 0 || size == 0) {
        free(block);
        return nullptr;
    }
    const size_t n = bytesOf(count, size);
    return n == 0 ? nullptr : rawRealloc(block, n);
}

void *roadMemRecalloc(void *block, int oldCount, int newCount, int size)
{
    if (!block) return roadMemCalloc(newCount, size);
    const size_t n = bytesOf(newCount, size);
    if (n == 0) return nullptr;
    void *p = rawRealloc(block, n);
    if (p && newCount > oldCount) {
        const int from = oldCount < 0 ? 0 : oldCount;
        memset(static_cast<char *>(p) + size_t(from) * size_t(size), 0,
               size_t(newCount - from) * size_t(size));
    }
    return p;
}

void *roadMemRecallocResize(void *block, int *count, int *capacity, int size)
{
    if (size == 0 || !count || !capacity || *count < 0 || *count == INT32_MAX) return nullptr;
    const int n = *count + 1;
    int cap = *capacity;
    if (block && cap >= n) {
        *count = n;
        return block;
    }
    if (cap <= 0) cap = 2;
    // Grow until the new count fits (for a NULL block too: a capacity handed in below the count
    // must not give a block shorter than the count).
    while (cap < n) {
        if (cap > INT32_MAX / 2) return nullptr;
        cap *= 2;
    }
    void *p = block ? roadMemRecalloc(block, *count, cap, size) : roadMemCalloc(cap, size);
    if (!p) return nullptr;
    *capacity = cap;
    *count = n;
    return p;
}

void *roadMemCheckAndRealloc(void **block, int index, int *capacity, int size)
{
    if (!block || !capacity) return nullptr;
    if (index < *capacity && *block) return *block;
    const int oldCap = *block ? (*capacity < 0 ? 0 : *capacity) : 0;
    int cap = *capacity > 0 ? *capacity * 2 : 2;
    while (cap <= index) { // one doubling unless the index lies further out
        if (cap > INT32_MAX / 2) {
            cap = -1;
            break;
        }
        cap *= 2;
    }
    void *p = cap > 0 ? roadMemRecalloc(*block, oldCap, cap, size) : nullptr;
    if (!p) {
        free(*block);
        *block = nullptr;
        return nullptr;
    }
    *capacity = cap;
    *block = p;
    return p;
}

// ---- the road's arena ----

namespace {

constexpr int ArenaMinShift = 4;                 // the smallest piece: 16 bytes
constexpr int ArenaClasses = 9;                  // 16 .. 4,096 bytes
constexpr int ArenaMaxPiece = 1 << (ArenaMinShift + ArenaClasses - 1);
constexpr size_t ArenaBlockBytes = 64 * 1024;    // a block from the system
constexpr size_t ArenaBlockHead = 16;            // a block's link to the one before it

// The size class of a piece of bytes (1 .. ArenaMaxPiece).
int arenaClass(int bytes)
{
    int c = 0;
    while ((1 << (ArenaMinShift + c)) < bytes) c++;
    return c;
}

} // namespace

struct tRoadArena {
    char *Blocks = nullptr;              // the newest block; each block's head links the one before
    int nBlocks = 0;
    char *Cur = nullptr;                 // the unused rest of the newest block
    size_t Left = 0;
    void *Free[ArenaClasses] = {};       // pieces given back, per size class; each holds the next
};

tRoadArena *roadArenaNew(void)
{
    void *mem = roadMemCalloc(1, int(sizeof(tRoadArena)));
    return mem ? new (mem) tRoadArena{} : nullptr;
}

void roadArenaDelete(tRoadArena **arena)
{
    if (!arena || !*arena) return;
    for (char *b = (*arena)->Blocks; b;) {
        char *before;
        ASAN_UNPOISON_MEMORY_REGION(b, ArenaBlockBytes);
        memcpy(&before, b, sizeof before);
        free(b);
        b = before;
    }
    free(*arena);
    *arena = nullptr;
}

void *roadArenaTake(tRoadArena *a, int bytes)
{
    if (!a || bytes <= 0) return nullptr;
    if (bytes > ArenaMaxPiece) return rawRealloc(nullptr, size_t(bytes));
    const int c = arenaClass(bytes);
    const size_t size = size_t(1) << (ArenaMinShift + c);
    if (void *p = a->Free[c]) {
        ASAN_UNPOISON_MEMORY_REGION(p, size);
        memcpy(&a->Free[c], p, sizeof(void *));
        return p;
    }
    if (a->Left < size) {
        auto *b = static_cast<char *>(rawRealloc(nullptr, ArenaBlockBytes));
        if (!b) return nullptr;
        memcpy(b, &a->Blocks, sizeof a->Blocks);
        a->Blocks = b;
        a->nBlocks++;
        a->Cur = b + ArenaBlockHead;
        a->Left = ArenaBlockBytes - ArenaBlockHead;
        // What is not handed out is off limits, so that the sanitizers see a record used
        // beyond its end or after it was given back.
        ASAN_POISON_MEMORY_REGION(b, ArenaBlockBytes);
    }
    void *p = a->Cur;
    a->Cur += size;
    a->Left -= size;
    ASAN_UNPOISON_MEMORY_REGION(p, size);
    return p;
}

void *roadArenaTakeZeroed(tRoadArena *a, int bytes)
{
    void *p = roadArenaTake(a, bytes);
    if (p) memset(p, 0, size_t(bytes));
    return p;
}

void roadArenaGive(tRoadArena *a, void *piece, int bytes)
{
    if (!piece) return;
    if (!a || bytes > ArenaMaxPiece) {
        free(piece);
        return;
    }
    const int c = arenaClass(bytes > 0 ? bytes : 1);
    memcpy(piece, &a->Free[c], sizeof(void *));
    a->Free[c] = piece;
    ASAN_POISON_MEMORY_REGION(static_cast<char *>(piece) + sizeof(void *),
                              (size_t(1) << (ArenaMinShift + c)) - sizeof(void *));
}

int roadArenaBlocks(const tRoadArena *a)
{
    return a ? a->nBlocks : 0;
}

// ---- mesh data ----

tRoadMeshData *roadMemCallocMData(int nu, int nv)
{
    if (nu < 0 || nv < 0) return nullptr;
    auto *m = static_cast<tRoadMeshData *>(roadMemCalloc(1, sizeof(tRoadMeshData)));
    if (!m) return nullptr;
    m->nu = nu;
    m->nv = nv;
    m->u = static_cast<double *>(roadMemCalloc(nu + 1, sizeof(double)));
    m->v = static_cast<double *>(roadMemCalloc(nv + 1, sizeof(double)));
    m->du = static_cast<double *>(roadMemCalloc(nu + 1, sizeof(double)));
    m->dv = static_cast<double *>(roadMemCalloc(nv + 1, sizeof(double)));
    bool ok = m->u && m->v && m->du && m->dv;
    if (ok && nu > 0) {
        m->z = static_cast<float **>(roadMemCalloc(nu, sizeof(float *)));
        ok = m->z != nullptr;
        for (int i = 0; ok && i < nu; i++) {
            m->z[i] = static_cast<float *>(roadMemCalloc(nv > 0 ? nv : 1, sizeof(float)));
            ok = m->z[i] != nullptr;
        }
    }
    if (!ok) roadMemFreeMData(&m);
    return m;
}

void roadMemFreeMData(tRoadMeshData **mesh)
{
    if (!mesh || !*mesh) return;
    tRoadMeshData *m = *mesh;
    if (m->z)
        for (int i = 0; i < m->nu; i++) free(m->z[i]);
    free(m->z);
    free(m->u);
    free(m->v);
    free(m->du);
    free(m->dv);
    free(m);
    *mesh = nullptr;
}

void roadDeleteMData(tRoadMeshData **mesh)
{
    roadMemFreeMData(mesh);
}

namespace {

const double JumpStep = 0.002; // a step this short (or shorter) is a jump
const double HalfRamp = 0.001; // half the width of the ramp that replaces a jump

// Positions p[0..n] from the steps d[0..n]; false for two consecutive jumps.
bool stepsToPositions(int n, const double *d, double *p)
{
    for (int i = 0; i < n; i++)
        if (d[i] <= JumpStep && d[i + 1] <= JumpStep) return false;
    for (int i = 0; i <= n; i++) p[i] = 0.0;
    if (d[0] > JumpStep) {
        p[0] = d[0];
    } else {
        p[0] = JumpStep;
        if (n >= 1) p[1] -= HalfRamp;
    }
    for (int i = 1; i <= n; i++) {
        if (d[i] > JumpStep) {
            p[i] = p[i] + p[i - 1] + d[i]; // p[i] may carry an earlier lowering
        } else if (i < n) {
            p[i] = p[i - 1] + HalfRamp;
            p[i - 1] -= HalfRamp;
            p[i + 1] -= HalfRamp;
        } else {
            const double before = p[i - 1];
            p[i - 1] -= HalfRamp;
            p[i] = before + HalfRamp;
        }
    }
    return true;
}

} // namespace

tRoadMeshData *roadCreateMeshDataStruct(tRoadInst *, int nu, int nv, const double *uSteps,
                                        const double *vSteps, const double *const *z)
{
    if (nu < 0 || nv < 0 || !uSteps || !vSteps || (nu > 0 && nv > 0 && !z)) return nullptr;
    tRoadMeshData *m = roadMemCallocMData(nu, nv);
    if (!m) return nullptr;
    memcpy(m->du, uSteps, size_t(nu + 1) * sizeof(double));
    memcpy(m->dv, vSteps, size_t(nv + 1) * sizeof(double));
    if (!stepsToPositions(nu, m->du, m->u) || !stepsToPositions(nv, m->dv, m->v)) {
        roadMemFreeMData(&m);
        return nullptr;
    }
    m->uEnd = m->u[nu];
    m->vEnd = m->v[nv];
    for (int i = 0; i < nu; i++)
        for (int j = 0; j < nv; j++) m->z[i][j] = float(z[i][j]);
    return m;
}

// ---- public records ----

int roadObjTypeHasPublicRecord(int type)
{
    switch (type) {
    case 1: case 2: case 3: case 4: case 10: case 11: case 12: case 20: case 21: case 22:
    case 40: case 50: case 51: case 80: case 81: case 82: case 100: case 101: case 103:
    case 400: case 401: case 402: case 420: case 421: case 422: case 440: case 460: case 700:
    case 1003: case 1004: case 1005: case 1006: case 1500:
        return 1;
    default:
        return (type >= 200 && type <= 207) || (type >= 600 && type <= 607) ||
               (type >= 650 && type <= 654);
    }
}

int roadMemCallocRoadObject(int type, void **record)
{
    if (!record) return -1;
    *record = nullptr;
    if (!roadObjTypeHasPublicRecord(type)) return 0;
    const tRoadKind *k = roadKindGet(type);
    if (k->RecordSize <= 0) return -1; // the kind that defines the record is not there
    *record = roadMemCalloc(1, k->RecordSize);
    return *record ? 0 : -1;
}

void RoadFreeObjectContent(tRoadInst *road, int type, void *record)
{
    if (!record) return;
    const tRoadKind *k = roadKindGet(type);
    if (k->FreeContent) k->FreeContent(road, type, record);
}

void roadMemFreeRoadObject(tRoadInst *road, int type, void **record)
{
    if (!record) return;
    RoadFreeObjectContent(road, type, *record);
    free(*record);
    *record = nullptr;
}

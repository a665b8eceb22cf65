// Road memory: growth by doubling with zeroed new parts, the helpers' answers when memory runs
// out, the mesh built from step lists (jumps become ramps), and the public records.
#include "road/Road.h"
#include "road/core/Road.h"
#include "road/core/RoadKind.h"
#include "tests/common/RoadGridNetwork_TestUtil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VTX_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(VTX_TEST_ASAN)
#define VTX_TEST_ASAN 1
#endif
#if VTX_TEST_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

struct RoadMemoryTest : ::testing::Test {
    void TearDown() override { roadMemSetFailAfter(-1); }
};

TEST_F(RoadMemoryTest, GrowingByOneDoublesAndZeroes)
{
    int count = 0, cap = 0;
    auto *a = static_cast<int *>(roadMemRecallocResize(nullptr, &count, &cap, sizeof(int)));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(cap, 2);
    count = 3;
    cap = 4;
    a = static_cast<int *>(realloc(a, 4 * sizeof(int)));
    EXPECT_EQ(roadMemRecallocResize(a, &count, &cap, sizeof(int)), a); // room: count only
    EXPECT_EQ(count, 4);
    for (int i = 0; i < 4; i++) a[i] = 7;
    a = static_cast<int *>(roadMemRecallocResize(a, &count, &cap, sizeof(int)));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(cap, 8);
    for (int i = 4; i < 8; i++) EXPECT_EQ(a[i], 0);
    EXPECT_EQ(a[3], 7);
    roadMemSetFailAfter(0);
    count = cap = 8;
    EXPECT_EQ(roadMemRecallocResize(a, &count, &cap, sizeof(int)), nullptr);
    EXPECT_EQ(count, 8); // unchanged, and a stays valid
    roadMemSetFailAfter(-1);
    EXPECT_EQ(roadMemRecallocResize(a, &count, &cap, 0), nullptr);
    free(a);
}

TEST_F(RoadMemoryTest, CheckAndReallocAndResizes)
{
    int cap = 8;
    void *b = roadMemCalloc(8, sizeof(double));
    EXPECT_EQ(roadMemCheckAndRealloc(&b, 5, &cap, sizeof(double)), b);
    auto *d = static_cast<double *>(b);
    d[7] = 3.0;
    ASSERT_NE(roadMemCheckAndRealloc(&b, 8, &cap, sizeof(double)), nullptr);
    d = static_cast<double *>(b);
    EXPECT_EQ(cap, 16);
    EXPECT_EQ(d[7], 3.0);
    for (int i = 8; i < 16; i++) EXPECT_EQ(d[i], 0.0);
    ASSERT_NE(roadMemCheckAndRealloc(&b, 40, &cap, sizeof(double)), nullptr); // far out
    EXPECT_GT(cap, 40);
    roadMemSetFailAfter(0);
    EXPECT_EQ(roadMemCheckAndRealloc(&b, cap, &cap, sizeof(double)), nullptr);
    EXPECT_EQ(b, nullptr); // freed on failure
    roadMemSetFailAfter(-1);

    void *r = roadMemRealloc(nullptr, 4, 4);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(roadMemRealloc(r, 0, 4), nullptr); // frees
    auto *z = static_cast<int *>(roadMemRecalloc(nullptr, 0, 3, sizeof(int)));
    ASSERT_NE(z, nullptr);
    z[0] = 5;
    z = static_cast<int *>(roadMemRecalloc(z, 3, 6, sizeof(int)));
    EXPECT_EQ(z[0], 5);
    EXPECT_EQ(z[5], 0);
    free(z);
    EXPECT_EQ(roadMemAlloc(-1, 4), nullptr);
    EXPECT_EQ(roadMemCalloc(4, -8), nullptr);
}

TEST_F(RoadMemoryTest, MeshStepsBecomePositionsWithRampsAtJumps)
{
    struct tCase {
        double steps[4];
        int n;             // steps - 1
        double pos[4];     // expected positions; NAN: refused
    };
    const tCase cases[] = {
        {{0, 1, 1}, 2, {0.002, 1.001, 2.001}},
        {{1, 0, 1}, 2, {0.999, 1.001, 2.0}},
        {{1, 1, 0}, 2, {1.0, 1.999, 2.001}},
        {{1, 2, 3}, 2, {1, 3, 6}},
    };
    const double vSteps[2] = {1, 1};
    const double row[1] = {2.5}, row2[1] = {-1};
    const double *z[2] = {row, row2};
    for (const tCase &c : cases) {
        tRoadMeshData *m = roadCreateMeshDataStruct(nullptr, c.n, 1, c.steps, vSteps, z);
        ASSERT_NE(m, nullptr);
        for (int i = 0; i <= c.n; i++) EXPECT_NEAR(m->u[i], c.pos[i], 1e-12) << i;
        EXPECT_EQ(m->uEnd, m->u[c.n]);
        EXPECT_EQ(m->du[1], c.steps[1]);
        EXPECT_EQ(m->vEnd, 2.0);
        EXPECT_FLOAT_EQ(m->z[0][0], 2.5f);
        EXPECT_FLOAT_EQ(m->z[1][0], -1.0f);
        roadDeleteMData(&m);
        EXPECT_EQ(m, nullptr);
    }
    const double twoJumps[4] = {1, 0, 0, 1};
    const double *z3[3] = {row, row, row};
    EXPECT_EQ(roadCreateMeshDataStruct(nullptr, 3, 1, twoJumps, vSteps, z3), nullptr);
    roadMemFreeMData(nullptr);

    for (int n = 0; n < 8; n++) { // every allocation refused once: NULL, nothing leaks
        roadMemSetFailAfter(n);
        tRoadMeshData *m = roadMemCallocMData(3, 2);
        roadMemSetFailAfter(-1);
        roadMemFreeMData(&m);
    }
}

TEST_F(RoadMemoryTest, PublicRecordsComeFromTheirKinds)
{
    void *rec = &rec;
    EXPECT_EQ(roadMemCallocRoadObject(1300, &rec), 0); // no public record
    EXPECT_EQ(rec, nullptr);
    roadKindUnregister(ROAD_OT_LINK); // the next road brings the library's kind back
    EXPECT_EQ(roadMemCallocRoadObject(ROAD_OT_LINK, &rec), -1); // no link kind
    EXPECT_EQ(roadMemCallocRoadObject(ROAD_OT_LINK, nullptr), -1);

    static int freed = 0;
    tRoadKind k{};
    k.RecordSize = 24;
    k.FreeContent = [](tRoadInst *, int type, void *r) {
        freed += type == ROAD_OT_LINK;
        free(*static_cast<char **>(r));
        *static_cast<char **>(r) = nullptr;
    };
    ASSERT_EQ(roadKindRegister(ROAD_OT_LINK, &k), 0);
    ASSERT_EQ(roadMemCallocRoadObject(ROAD_OT_LINK, &rec), 0);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(*static_cast<char **>(rec), nullptr); // zeroed
    *static_cast<char **>(rec) = roadStrDup("owned name", nullptr);
    roadMemFreeRoadObject(nullptr, ROAD_OT_LINK, &rec);
    EXPECT_EQ(rec, nullptr);
    EXPECT_EQ(freed, 1);
    RoadFreeObjectContent(nullptr, ROAD_OT_LINK, nullptr); // nothing for NULL
    roadKindUnregister(ROAD_OT_LINK);
    EXPECT_EQ(roadKindRegister(403, &k), -1);
}

} // namespace

// The arena's pieces: as large as asked, on 16-byte boundaries, apart from each other; a piece
// given back is the next one of its size, not of another; pieces above 4,096 bytes come from
// the system and hold no block.
TEST_F(RoadMemoryTest, ArenaPiecesAreApartAlignedAndUsedAgain)
{
    tRoadArena *a = roadArenaNew();
    ASSERT_NE(a, nullptr);
    const int sizes[] = {1, 15, 16, 17, 100, 4096};
    char *p[6];
    for (int i = 0; i < 6; i++) {
        p[i] = static_cast<char *>(roadArenaTake(a, sizes[i]));
        ASSERT_NE(p[i], nullptr) << sizes[i];
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p[i]) % 16, 0u) << sizes[i];
        memset(p[i], 'a' + i, size_t(sizes[i]));
    }
    for (int i = 0; i < 6; i++)
        for (int j = 0; j < sizes[i]; j++) ASSERT_EQ(p[i][j], 'a' + i) << sizes[i];
    EXPECT_EQ(roadArenaBlocks(a), 1);

    roadArenaGive(a, p[4], 100); // the 128-byte class
#if VTX_TEST_ASAN
    // Under the sanitizers a piece given back is off limits (but for the link to the next free
    // one), and so is the block's rest not handed out yet.
    EXPECT_TRUE(__asan_address_is_poisoned(p[4] + 8));
    EXPECT_TRUE(__asan_address_is_poisoned(p[4] + 127));
    EXPECT_FALSE(__asan_address_is_poisoned(p[3] + 16));
    EXPECT_TRUE(__asan_address_is_poisoned(p[5] + 4096));
#endif
    EXPECT_NE(roadArenaTake(a, 64), p[4]);
    EXPECT_EQ(roadArenaTake(a, 120), p[4]);
    auto *z = static_cast<unsigned char *>(roadArenaTakeZeroed(a, 100));
    ASSERT_NE(z, nullptr);
    for (int j = 0; j < 100; j++) EXPECT_EQ(z[j], 0);

    void *big = roadArenaTake(a, 5000);
    ASSERT_NE(big, nullptr);
    memset(big, 1, 5000);
    EXPECT_EQ(roadArenaBlocks(a), 1);
    roadArenaGive(a, big, 5000); // back to the system (the sanitizers see it freed)

    EXPECT_EQ(roadArenaTake(a, 0), nullptr);
    EXPECT_EQ(roadArenaTake(nullptr, 8), nullptr);
    roadArenaDelete(&a);
    EXPECT_EQ(a, nullptr);
    roadArenaDelete(&a);
}

// A block is 64 KiB with a 16-byte head: 1,023 pieces of 64 bytes each, so 10,000 of them take
// 10 blocks (9.78 rounded up); given back and taken again they take no further block.
TEST_F(RoadMemoryTest, ArenaBlocksHoldTheirPiecesAndComeBackWithTheArena)
{
    tRoadArena *a = roadArenaNew();
    std::vector<void *> pieces;
    for (int i = 0; i < 10000; i++) pieces.push_back(roadArenaTake(a, 64));
    EXPECT_EQ(roadArenaBlocks(a), 10);
    for (void *q : pieces) roadArenaGive(a, q, 64);
    for (int i = 0; i < 10000; i++) ASSERT_NE(roadArenaTake(a, 50), nullptr);
    EXPECT_EQ(roadArenaBlocks(a), 10);

    // Out of memory: a new block is refused, pieces of the block in use are not.
    tRoadArena *b = roadArenaNew();
    roadMemSetFailAfter(0);
    EXPECT_EQ(roadArenaTake(b, 16), nullptr);
    EXPECT_EQ(roadArenaBlocks(b), 0);
    roadMemSetFailAfter(-1);
    ASSERT_NE(roadArenaTake(b, 16), nullptr);
    roadMemSetFailAfter(0);
    EXPECT_NE(roadArenaTake(b, 16), nullptr);
    EXPECT_EQ(roadArenaTake(b, 5000), nullptr);
    roadMemSetFailAfter(-1);
    roadArenaDelete(&a);
    roadArenaDelete(&b);
}

// A road's object entries and successor lists live in its arena: links deleted and made again
// take the room the deleted ones gave back (no further block), and the links are whole again.
TEST_F(RoadMemoryTest, ObjectsDeletedAloneGiveTheirRoomBackToTheRoad)
{
    tRoadInst *road = RoadNew();
    ASSERT_NE(road, nullptr);
    const auto makeLinks = [&] {
        std::vector<int> links;
        for (int k = 0; k < 200; k++) links.push_back(RoadGridNetwork::straightLink(road, 0, 20 * k, 200, 20 * k));
        EXPECT_EQ(roadUpdate(road, 20), 0);
        return links;
    };
    std::vector<int> links = makeLinks();
    const int blocks = roadArenaBlocks(road->Arena);
    EXPECT_GT(blocks, 1);
    for (int l : links) RoadDeleteLink(road, l);
    EXPECT_EQ(roadUpdate(road, 20), 0);
    links = makeLinks();
    EXPECT_EQ(roadArenaBlocks(road->Arena), blocks);
    for (int l : links) EXPECT_GE(RoadGetLinkRefLineObjId(road, l), 0);
    RoadDelete(road);
}

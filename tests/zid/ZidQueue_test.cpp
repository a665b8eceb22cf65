// Tests of the ZID real-time queue (ring layout, fillers, order, errors, concurrent senders),
// the data queue, the binary semaphore, the task layer and the affinity rules.
#include "zid/Zid.h"
#include "zid/ZidQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A queue created for one test and deleted after it.
struct Ring {
    tZidRtQueue *q = nullptr;
    explicit Ring(size_t size, const char *name = "test")
    {
        // EXPECT is used because a constructor cannot return early through ASSERT. The two zeros
        // are the queue limit and the mode, which InquireReportsCreationData passes with other
        // values.
        EXPECT_EQ(rt_queue_create(&q, name, size, 0, 0), 0);
    }
    ~Ring() { rt_queue_delete(q); }
    size_t used()
    {
        tZidRtQueueInfo info;
        rt_queue_inquire(q, &info);
        return info.usedmem;
    }
    int offset(const void *payload) const
    {
        // Counted from the start of the ring. A block begins with a 4-byte header, so the payload
        // of a block at 0 has offset 4.
        return int(static_cast<const uint8_t *>(payload) - q->buffer);
    }
};

// Sends a message of n bytes filled with value; the payload pointer.
void *sendFilled(tZidRtQueue *q, size_t n, uint8_t value)
{
    void *p = rt_queue_alloc(q, n);
    // A full ring gives nullptr without a recorded failure, so the caller has to check the result.
    if (!p) return nullptr;
    memset(p, value, n);
    EXPECT_EQ(rt_queue_send(q, p, n, 0), 0);
    // Receive hands out the same address, with no copy in between, so tests compare this pointer
    // with the one they receive.
    return p;
}

} // namespace

TEST(ZidRtQueue, RoomOfASmallRing)
{
    Ring r(64);
    // 64 bytes less the 4-byte header and the 4-byte end mark, which must stay free behind the
    // last block.
    EXPECT_EQ(rt_queue_maxalloc(r.q), 56u); // the largest block that ever fits
    EXPECT_EQ(rt_queue_maxalloc(nullptr), 0u);
    EXPECT_EQ(rt_queue_alloc(r.q, 60), nullptr); // needs 64 while the head is at 0
    void *p = rt_queue_alloc(r.q, 56);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(r.offset(p), 4);
    uint32_t header;
    memcpy(&header, r.q->buffer, 4);
    // The header holds the state flag and the payload length in one word.
    EXPECT_EQ(header, ZidQ_Allocated | 56u);
    // Even an empty block needs a header of its own: 60 + 4 + 4 for the end mark is 68, beyond the
    // 64 bytes.
    EXPECT_EQ(rt_queue_alloc(r.q, 0), nullptr); // only the end mark is left
    EXPECT_EQ(r.used(), 60u);
}

TEST(ZidRtQueue, WrapWritesAFillerThatTheReceiverSkips)
{
    Ring r(64);
    void *a = sendFilled(r.q, 24, 'a'); // 0..27
    void *b = sendFilled(r.q, 16, 'b'); // 28..47
    ASSERT_TRUE(a && b);
    void *got;
    ASSERT_EQ(rt_queue_receive(r.q, &got, ZidQ_NoWait), 24);
    EXPECT_EQ(got, a);
    // Freeing the oldest block moves the head from 0 to 28, which opens the front of the ring for
    // the block below.
    ASSERT_EQ(rt_queue_free(r.q, got), 0); // head 28

    // The block takes 4 + 20 = 24 bytes and 48 + 24 is past the end at 64. Placed at 0 it covers
    // 0..23, which leaves exactly the 4 bytes of the end mark before the head at 28.
    void *c = rt_queue_alloc(r.q, 20); // does not fit behind 48: filler, then at 0
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(r.offset(c), 4);
    uint32_t filler;
    memcpy(&filler, r.q->buffer + 48, 4);
    // The 16 bytes from 48 to 63 become one filler: a 4-byte header and a length of 12.
    EXPECT_EQ(filler, ZidQ_Filler | 12u);
    memset(c, 'c', 20);
    ASSERT_EQ(rt_queue_send(r.q, c, 20, 0), 0);

    ASSERT_EQ(rt_queue_receive(r.q, &got, ZidQ_NoWait), 16);
    EXPECT_EQ(static_cast<char *>(got)[0], 'b');
    rt_queue_free(r.q, got);
    // The head stands at 48 on the filler now. Receive has to step over it and go on at 0 to find
    // this message.
    ASSERT_EQ(rt_queue_receive(r.q, &got, ZidQ_NoWait), 20);
    EXPECT_EQ(static_cast<char *>(got)[19], 'c');
    rt_queue_free(r.q, got);
    EXPECT_EQ(rt_queue_receive(r.q, &got, ZidQ_NoWait), -ZidQ_EWOULDBLOCK);
    EXPECT_EQ(r.used(), 0u);
}

TEST(ZidRtQueue, ShortSendLeavesAFiller)
{
    Ring r(256);
    void *p = rt_queue_alloc(r.q, 100);
    ASSERT_NE(p, nullptr);
    memcpy(p, "0123456789", 10);
    // The sent block shrinks to 4 + 10, rounded up to 16 bytes. The other 88 of the 104 allocated
    // bytes must get a header of their own, or the receiver would find no valid block behind the
    // message.
    ASSERT_EQ(rt_queue_send(r.q, p, 10, 0), 0);
    void *got;
    ASSERT_EQ(rt_queue_receive(r.q, &got, ZidQ_NoWait), 10);
    EXPECT_EQ(memcmp(got, "0123456789", 10), 0);
    rt_queue_free(r.q, got);
    EXPECT_EQ(r.used(), 104u - 16u); // the filler is still in the ring
    // Finding no message, this call still consumes the filler it passes, which is why the used
    // count drops from 88 to 0 without another free.
    EXPECT_EQ(rt_queue_receive(r.q, &got, ZidQ_NoWait), -ZidQ_EWOULDBLOCK);
    EXPECT_EQ(r.used(), 0u);
}

TEST(ZidRtQueue, MessagesLeaveInAllocationOrder)
{
    Ring r(256);
    void *a = rt_queue_alloc(r.q, 8);
    void *b = rt_queue_alloc(r.q, 8);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(rt_queue_send(r.q, b, 8, 0), 0);
    void *got;
    // The message in b is complete, but a is older and still being written, so it holds back
    // everything behind it.
    EXPECT_EQ(rt_queue_receive(r.q, &got, ZidQ_NoWait), -ZidQ_EWOULDBLOCK);
    // Sending 4 of 8 bytes leaves just 4 bytes of the block, room for a bare filler header. The
    // receiver must get past such an empty filler to reach b.
    ASSERT_EQ(rt_queue_send(r.q, a, 4, 0), 0);
    ASSERT_EQ(rt_queue_receive(r.q, &got, ZidQ_NoWait), 4);
    EXPECT_EQ(got, a);
    rt_queue_free(r.q, got);
    ASSERT_EQ(rt_queue_receive(r.q, &got, ZidQ_NoWait), 8);
    EXPECT_EQ(got, b);
    rt_queue_free(r.q, got);
    tZidRtQueueInfo info;
    rt_queue_inquire(r.q, &info);
    EXPECT_EQ(info.nmessages, 0);
}

TEST(ZidRtQueue, ErrorsLeaveTheRingUnchanged)
{
    Ring r(128);
    void *p = rt_queue_alloc(r.q, 8);
    ASSERT_NE(p, nullptr);
    // The block was allocated with 8 bytes. The refused send leaves it allocated, so the correct
    // send below still succeeds.
    EXPECT_EQ(rt_queue_send(r.q, p, 9, 0), -ZidQ_ENOMEM);
    ASSERT_EQ(rt_queue_send(r.q, p, 8, 0), 0);
    EXPECT_EQ(rt_queue_send(r.q, p, 8, 0), -ZidQ_EINVAL); // sent, no longer allocated
    // A sent block belongs to the queue until it is received; freeing it here would lose the
    // message.
    EXPECT_EQ(rt_queue_free(r.q, p), -ZidQ_EINVAL);
    int outside;
    EXPECT_EQ(rt_queue_send(r.q, &outside, 4, 0), -ZidQ_EINVAL);
    // The pointer lies inside the ring but is not the payload address of a block.
    EXPECT_EQ(rt_queue_free(r.q, static_cast<uint8_t *>(p) + 1), -ZidQ_EINVAL);
    void *got;
    ASSERT_EQ(rt_queue_receive(r.q, &got, ZidQ_NoWait), 8);
    EXPECT_EQ(rt_queue_free(r.q, got), 0);
    // The first free has already given the block up, so a second one with the same pointer is
    // refused.
    EXPECT_EQ(rt_queue_free(r.q, got), -ZidQ_EINVAL);

    EXPECT_EQ(rt_queue_create(nullptr, "x", 64, 0, 0), -1);
    EXPECT_EQ(rt_queue_delete(nullptr), -ZidQ_EINVAL);
    tZidRtQueue *bound = r.q;
    // Bind gives -1 even though a queue named "test" exists: it is the default name in Ring.
    EXPECT_EQ(rt_queue_bind(&bound, "test", 0), -1);
    EXPECT_EQ(rt_queue_alloc(r.q, 1000), nullptr);
}

TEST(ZidRtQueue, AnAbandonedBlockDoesNotSwallowEarlierMessages)
{
    Ring r(128);
    void *a = rt_queue_alloc(r.q, 8);
    void *b = rt_queue_alloc(r.q, 8);
    void *c = rt_queue_alloc(r.q, 8);
    ASSERT_TRUE(a && b && c);
    // The block before it is still allocated, so the head may not move past b yet. It stays in the
    // ring as something for the receiver to skip between a and c.
    EXPECT_EQ(rt_queue_free(r.q, b), 0); // a sender gives its block back
    rt_queue_send(r.q, a, 8, 0);
    rt_queue_send(r.q, c, 8, 0);
    void *got;
    ASSERT_EQ(rt_queue_receive(r.q, &got, ZidQ_NoWait), 8);
    EXPECT_EQ(got, a);
    rt_queue_free(r.q, got);
    ASSERT_EQ(rt_queue_receive(r.q, &got, ZidQ_NoWait), 8);
    EXPECT_EQ(got, c);
    rt_queue_free(r.q, got);
    // The abandoned block has been reclaimed too, along with the two messages around it.
    EXPECT_EQ(r.used(), 0u);
}

TEST(ZidRtQueue, AnEmptyRingTakesAMessageLargerThanEitherSide)
{
    Ring r(64);
    void *got;
    // Takes 4 + 28 = 32 bytes, exactly half of the ring.
    sendFilled(r.q, 28, 1);
    ASSERT_EQ(rt_queue_receive(r.q, &got, ZidQ_NoWait), 28);
    rt_queue_free(r.q, got); // empty, head and tail at 32
    // Needs 40 bytes, while there are only 32 on each side of position 32. It fits because an
    // empty ring can start again at 0.
    void *p = rt_queue_alloc(r.q, 36);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(r.offset(p), 4);
}

TEST(ZidRtQueue, ReceiveTimeouts)
{
    Ring r(64);
    void *got;
    EXPECT_EQ(rt_queue_receive(r.q, &got, ZidQ_NoWait), -ZidQ_EWOULDBLOCK);
    // The timeout is in nanoseconds. Running out of time has its own error code, different from
    // the one for a call that does not wait.
    EXPECT_EQ(rt_queue_receive(r.q, &got, 1000000), -ZidQ_ETIMEDOUT); // 1 ms
    sendFilled(r.q, 4, 9);
    EXPECT_EQ(rt_queue_receive(r.q, &got, 1000000), 4);
}

TEST(ZidRtQueue, InquireReportsCreationData)
{
    tZidRtQueue *q;
    // Ring creates its queue with limit and mode 0, so this test makes one itself with values that
    // can be told apart.
    ASSERT_EQ(rt_queue_create(&q, "a-name-that-is-longer-than-thirty-one", 30, 77, 3), 0);
    tZidRtQueueInfo info;
    ASSERT_EQ(rt_queue_inquire(q, &info), 0);
    // The requested 30 bytes are rounded up.
    EXPECT_EQ(info.poolsize, 32u);
    EXPECT_EQ(info.qlimit, 77u);
    EXPECT_EQ(info.mode, 3);
    EXPECT_EQ(info.nwaiters, 0);
    // The name has 37 characters and is cut to 31, still terminated by a zero.
    EXPECT_EQ(strlen(info.name), 31u);
    rt_queue_delete(q);
}

TEST(ZidRtQueue, ConcurrentSendersOneReceiver)
{
    // The 8000 blocks average 4 + 16 bytes, 160000 in all, so the ring of 1024 is gone through
    // more than 150 times and wraps at many different positions.
    const int nSenders = 4, nMsgs = 2000;
    Ring r(1024);
    std::vector<std::thread> senders;
    for (int s = 0; s < nSenders; s++)
        senders.emplace_back([&, s] {
            for (int i = 0; i < nMsgs; i++) {
                // Lengths run through 8, 12, 16, 20 and 24. The smallest just holds the record of
                // sender and index, and the receiver can work out the expected length from the
                // index.
                size_t len = 8 + size_t(i % 5) * 4;
                void *p;
                while (!(p = rt_queue_alloc(r.q, len))) sched_yield();
                // Written between alloc and send, while the block belongs to this sender alone.
                int32_t rec[2] = {s, i};
                memcpy(p, rec, sizeof rec);
                ASSERT_EQ(rt_queue_send(r.q, p, len, 0), 0);
            }
        });
    std::vector<int> next(nSenders, 0);
    for (int n = 0; n < nSenders * nMsgs; n++) {
        void *p;
        // Waits without limit, which ends because the senders deliver exactly as many messages as
        // this loop takes.
        long len = rt_queue_receive(r.q, &p, ZidQ_Infinite);
        ASSERT_GE(len, 8);
        int32_t rec[2];
        memcpy(rec, p, sizeof rec);
        ASSERT_TRUE(rec[0] >= 0 && rec[0] < nSenders);
        // Each sender sends one block before it allocates the next. As messages leave in
        // allocation order, its indexes must arrive as 0, 1, 2 and so on, however the senders
        // interleave.
        EXPECT_EQ(rec[1], next[size_t(rec[0])]++); // each sender's order is kept
        EXPECT_EQ(len, 8 + (rec[1] % 5) * 4);
        ASSERT_EQ(rt_queue_free(r.q, p), 0);
    }
    for (auto &t : senders) t.join();
    // No filler can be left at the end: the blocks are sent at full length, and a filler written
    // at a wrap comes before a message that has been received.
    EXPECT_EQ(r.used(), 0u);
}

TEST(ZidDataQueue, OldestEntryIsReusedWhenFull)
{
    tZidQueue q;
    // Two entries with message buffers of 100 bytes each.
    ASSERT_EQ(zidQueueInit(&q, 2, 100), 0);
    tZidQueueEntry *a = zidQueueAlloc(&q);
    a->seq = 1;
    // An allocated entry is not in the list until it is put there, so the caller fills it in
    // first.
    zidQueuePrepend(&q, a);
    tZidQueueEntry *b = zidQueueAlloc(&q);
    b->seq = 2;
    zidQueuePrepend(&q, b);
    EXPECT_EQ(q.count, 2);
    EXPECT_EQ(q.head.next, b); // newest behind the head
    EXPECT_EQ(q.tail.prev, a); // oldest before the tail
    memset(b->msg, 0xEE, 100); // message buffers are usable and distinct
    EXPECT_NE(a->msg, b->msg);

    // Both entries are in the list and none is free, so alloc gives up the oldest data rather than
    // fail. The count drops to 1 until the entry is inserted again.
    tZidQueueEntry *c = zidQueueAlloc(&q);
    EXPECT_EQ(c, a); // the oldest, taken out of the list
    // The 1 set above is gone: a reused entry comes back with its sequence number cleared.
    EXPECT_EQ(c->seq, 0u);
    EXPECT_EQ(q.count, 1);
    zidQueueInsertBehind(&q, b, c); // behind the newest: the oldest again
    EXPECT_EQ(q.tail.prev, c);
    EXPECT_EQ(q.count, 2);
    zidQueueFree(&q, b);
    EXPECT_EQ(q.count, 1);
    EXPECT_EQ(q.head.next, c);
    // As b is free again, c keeps its place in the list. Only without a free entry is a listed one
    // taken.
    EXPECT_EQ(zidQueueAlloc(&q), b); // from the free list
    zidQueueExit(&q);
    EXPECT_EQ(q.capacity, 0);
    EXPECT_EQ(zidQueueAlloc(&q), nullptr);
}

TEST(ZidSem, BinarySemantics)
{
    tZidSem *s;
    ASSERT_EQ(ZID_SemCreate(&s, 0), 0);
    EXPECT_EQ(ZID_SemTryWait(s), -1);
    EXPECT_EQ(ZID_SemSignal(s), 0);
    EXPECT_EQ(ZID_SemSignal(s), -1); // already raised: the count stays 1
    // Two signals were given but only one wait passes, so a signal must not be used to count
    // events.
    EXPECT_EQ(ZID_SemTryWait(s), 0);
    EXPECT_EQ(ZID_SemTryWait(s), -1);
    EXPECT_EQ(ZID_SemTimedWait(s, 1000), -1);
    ZID_SemSignal(s);
    EXPECT_EQ(ZID_SemTimedWait(s, 1000), 0);
    ZID_SemDestroy(s);
    ASSERT_EQ(ZID_SemCreate(&s, 1), 0);
    EXPECT_EQ(ZID_SemWait(s), 0);
    ZID_SemDestroy(s);

    tZidMutex m;
    ZID_MutexCreate(&m);
    ZID_MutexLock(&m);
    // With a mutex that is not recursive this second lock would block forever. Each lock needs its
    // own unlock.
    ZID_MutexLock(&m); // a critical section may be entered again by its owner
    ZID_MutexUnlock(&m);
    ZID_MutexUnlock(&m);
    ZID_MutexDestroy(&m);
}

TEST(ZidTask, WildcardMatch)
{
    struct {
        const char *text, *pattern;
        int match;
    } cases[] = {
        {"abcd", "abc*", 1},  {"abcd", "*d", 1},   {"abcd", "abc", 0}, {"abcd", "*", 1},
        {"abcd", "a*c*d", 1}, {"", "*", 1},        {"", "", 1},        {"ab", "a*b*c", 0},
        {"ABCD", "abcd", 0},  {"aaab", "*a*b", 1}, {"abc", "abcd", 0}, {"zid2", "zid", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VK_StrMatch(c.text, c.pattern), c.match) << c.text << " / " << c.pattern;
}

TEST(ZidTask, AffinityRules)
{
    struct {
        const char *name, *expr;
        int found;
        uint64_t mask;
    } cases[] = {
        {"zidIO", "zid*:2,3;*:0", 1, 0x0C},
        {"other", "zid*:2,3;*:0", 1, 0x01},
        {"t", "t:31", 1, 0x80000000u},
        {"t", "t:33", 1, 0x02}, // CPU numbers are taken modulo 32
        {"t", "t:", 1, 0},
        {"t", ":1;nocolon;t:4", 1, 0x10},
        {"t", "u:1", 0, 0},
    };
    for (const auto &c : cases) {
        // A start value no case expects, so that the empty mask of "t:" shows that the function
        // has written it.
        uint64_t mask = 0xDEAD;
        EXPECT_EQ(match_cpumask_expr(&mask, c.name, c.expr), c.found) << c.expr;
        if (c.found) {
            EXPECT_EQ(mask, c.mask) << c.expr;
        }
    }
}

TEST(ZidTask, RecordsNamesPrioritiesAndMasks)
{
    tZidTask *a, *b;
    ASSERT_EQ(VKTh_TaskCreate(&a, nullptr, 0, 0), 0);
    ASSERT_EQ(VKTh_TaskCreate(&b, nullptr, 0, 0), 0);
    int na = -1, nb = -1;
    ASSERT_EQ(sscanf(a->name, "VKTh_Task_#%d", &na), 1);
    ASSERT_EQ(sscanf(b->name, "VKTh_Task_#%d", &nb), 1);
    // Unnamed tasks are numbered in order of creation. Exact only because no other unnamed task is
    // created between the two.
    EXPECT_EQ(nb, na + 1);

    EXPECT_EQ(ZID_TaskGetDefault(1), -1);
    EXPECT_EQ(ZID_TaskGetDefault(2), 2);
    EXPECT_EQ(ZID_TaskGetDefault(3), 1);
    EXPECT_EQ(ZID_TaskGetDefault(7), 0);
    EXPECT_EQ(PrioRTMax, 2);

    // 65 wraps around to CPU 1, so the mask is 2.
    ZID_TaskAffSet(a, 65);
    EXPECT_EQ(a->affinity, 2u);
    EXPECT_EQ(ZID_TaskAffGet(a, 1), 1);
    ZID_TaskAffSet(a, 3);
    // Bits add up: after setting 3 the mask is 2 + 8 = 10, and clearing 1 leaves 8.
    ZID_TaskAffClr(a, 1);
    EXPECT_EQ(a->affinity, 8u);
    // -1 clears the whole mask rather than one CPU.
    ZID_TaskAffClr(a, -1);
    EXPECT_EQ(a->affinity, 0u);
    EXPECT_EQ(ZID_TaskPrioSet(a, PrioLow), 0);
    EXPECT_EQ(ZID_TaskPrioGet(a), -1);
    EXPECT_EQ(ZID_TaskId(nullptr), ZID_TaskIdSelf());
    EXPECT_FALSE(ZID_TaskRunning(a));
    // Neither task was started, so destroy has to work without a thread.
    VKTh_TaskDestroy(a);
    VKTh_TaskDestroy(b);
}

namespace {

struct TaskProbe {
    // The function blocks here until the test raises it, which keeps the thread alive as long as
    // the test needs.
    tZidSem *go = nullptr;
    tZidSem *done = nullptr; // raised when the function has counted, if given
    std::atomic<int> ran{0};
    std::atomic<uint64_t> id{0};
    // Filled in by the test before the start, since exitEarly passes it to the exit call.
    tZidTask *self = nullptr;
};

void waitThenCount(void *p)
{
    auto *probe = static_cast<TaskProbe *>(p);
    probe->id = ZID_TaskIdSelf();
    ZID_SemWait(probe->go);
    // Counted before done is raised, so a test that has waited for done can rely on the count.
    probe->ran++;
    if (probe->done) ZID_SemSignal(probe->done);
}

void exitEarly(void *p)
{
    auto *probe = static_cast<TaskProbe *>(p);
    probe->ran = 1;
    ZID_TaskExit(probe->self);
}

} // namespace

TEST(ZidTask, StartRunsTheFunctionOnItsOwnThread)
{
    TaskProbe probe;
    ASSERT_EQ(ZID_SemCreate(&probe.go, 0), 0);
    ASSERT_EQ(ZID_SemCreate(&probe.done, 0), 0);
    tZidTask *t;
    VKTh_TaskCreate(&t, "ziftest", 32 * 1024, PrioLow);
    ASSERT_EQ(ZID_TaskStart(t, waitThenCount, &probe), 0);
    EXPECT_EQ(ZID_TaskStart(t, waitThenCount, &probe), 0); // started once only
    // Holds whatever the scheduling, as the function cannot get past its wait before go is raised.
    EXPECT_TRUE(ZID_TaskRunning(t));
    EXPECT_NE(ZID_TaskId(t), ZID_TaskIdSelf());
    ZID_SemSignal(probe.go);
    ZID_SemWait(probe.done);
    // Comes before the semaphores are destroyed, because the thread may still be inside its signal
    // call on done.
    VKTh_TaskDestroy(t);
    EXPECT_EQ(probe.ran, 1);
    EXPECT_NE(probe.id, ZID_TaskIdSelf());
    ZID_SemDestroy(probe.go);
    ZID_SemDestroy(probe.done);
}

TEST(ZidTask, ExitEndsTheThreadAndDestroyEndsARunningOne)
{
    TaskProbe probe;
    VKTh_TaskCreate(&probe.self, "exiter", 0, 0);
    ASSERT_EQ(ZID_TaskStart(probe.self, exitEarly, &probe), 0);
    // Nothing waits for the thread before this call, yet ran must be 1. So destroy has to let a
    // function that can finish do so, whereas the blocked one below is ended in its wait.
    VKTh_TaskDestroy(probe.self);
    EXPECT_EQ(probe.ran, 1);

    // A thread that never gets its signal is ended by destroy.
    TaskProbe stuck;
    ASSERT_EQ(ZID_SemCreate(&stuck.go, 0), 0);
    tZidTask *t;
    VKTh_TaskCreate(&t, "stuck", 0, 0);
    ASSERT_EQ(ZID_TaskStart(t, waitThenCount, &stuck), 0);
    VKTh_TaskDestroy(t);
    // The thread ended inside its wait and did not reach the count.
    EXPECT_EQ(stuck.ran, 0);
    ZID_SemDestroy(stuck.go); // the ended thread no longer holds it
}

TEST(ZidTask, AffinityFromTheEnvironmentAndRefusedMasks)
{
    cpu_set_t set;
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    // Looks for the lowest CPU this process may use, as CPU 0 may be excluded. It must be below 32
    // because rules take CPU numbers modulo 32.
    int cpu = 0;
    while (cpu < 32 && !CPU_ISSET(cpu, &set)) cpu++;
    ASSERT_LT(cpu, 32);
    std::string rules = "afftest*:" + std::to_string(cpu);
    // Has to be set before the task starts. With CPU 3 the rule is "afftest*:3" and the task's
    // mask becomes 8.
    setenv("VKTHREAD_AFFINITY", rules.c_str(), 1);
    TaskProbe probe;
    // Created raised, so the function runs through without a signal from the test.
    ASSERT_EQ(ZID_SemCreate(&probe.go, 1), 0);
    ASSERT_EQ(ZID_SemCreate(&probe.done, 0), 0);
    tZidTask *t;
    VKTh_TaskCreate(&t, "afftest1", 0, 0);
    ASSERT_EQ(ZID_TaskStart(t, waitThenCount, &probe), 0);
    EXPECT_EQ(t->affinity, uint64_t(1) << cpu);
    ZID_SemWait(probe.done);
    VKTh_TaskDestroy(t);
    // The environment belongs to the whole process and would otherwise affect tasks of later
    // tests.
    unsetenv("VKTHREAD_AFFINITY");
    EXPECT_EQ(probe.ran, 1);

    // CPU 63 cannot exist with fewer than 64 configured, so the start must be refused. On larger
    // machines the check says nothing and is left out.
    if (sysconf(_SC_NPROCESSORS_CONF) < 64) {
        VKTh_TaskCreate(&t, "nocpu", 0, 0);
        ZID_TaskAffSet(t, 63);
        EXPECT_EQ(ZID_TaskStart(t, waitThenCount, &probe), -4);
        // A refused start leaves no thread behind, and destroy below has to cope with that.
        EXPECT_EQ(t->thread, nullptr);
        VKTh_TaskDestroy(t);
    }
    ZID_SemDestroy(probe.go);
    ZID_SemDestroy(probe.done);
}

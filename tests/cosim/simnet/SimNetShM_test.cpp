// The shared-memory area of the applications on one PC: layout, owner-only objects, stale
// objects of a crashed run, pacing semaphores and the reader-writer locks.

#include "cosim/SimNetShM.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A name of its own for every test, so that runs side by side do not meet.
std::string freshName()
{
    static int k;
    return "VtxShMTest-" + std::to_string(getpid()) + "-" + std::to_string(++k);
}

struct Layout {
    int32_t prim, all, elm, n;
};

int create(tSimNetSM **h, const std::string &name, Layout l, int32_t claim = 1)
{
    int32_t first = -2;
    return SM_SimNet_Init(h, name.c_str(), "creator", SM_Type_Creator, &l.prim, &l.all, &l.elm, &l.n, claim, &first);
}

int open(tSimNetSM **h, const std::string &name, Layout *l = nullptr, int32_t claim = 1)
{
    Layout x{};
    int32_t first = -2;
    const int rv = SM_SimNet_Init(h, name.c_str(), nullptr, SM_Type_Opener, &x.prim, &x.all, &x.elm, &x.n, claim, &first);
    if (l)
        *l = x;
    return rv;
}

bool exists(const std::string &name)
{
    const int fd = shm_open(("/" + name).c_str(), O_RDONLY, 0);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

mode_t semMode(const std::string &name, const char *suffix)
{
    struct stat st;
    if (stat(("/dev/shm/sem." + name + "_" + suffix).c_str(), &st) != 0)
        return 0;
    return st.st_mode & 0777;
}

TEST(SimNetShM, CreatorAndOpenersShareOneOwnerOnlyArea)
{
    const std::string name = freshName();
    tSimNetSM *c = nullptr, *o1 = nullptr, *o2 = nullptr, *o3 = nullptr;
    ASSERT_EQ(create(&c, name, {100, 0, 50, 3}), 0);
    Layout l{};
    EXPECT_EQ(open(&o1, name, &l), 1);
    EXPECT_EQ(l.prim, 100);
    EXPECT_EQ(l.elm, 50);
    EXPECT_EQ(l.n, 3);
    EXPECT_EQ(l.all, 150);
    EXPECT_EQ(open(&o2, name), 2);
    // Three elements, each claimed: a fourth client has no room.
    EXPECT_EQ(open(&o3, name), SM_ErrFull);
    EXPECT_EQ(o3, nullptr);
    EXPECT_EQ(SM_SimNet_ClientIndex(o2), 2);

    // The object: header + offset table + primary block + elements, only for its owner.
    const int fd = shm_open(("/" + name).c_str(), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    close(fd);
    EXPECT_EQ(st.st_size, 48592 + 4 * 3 + 100 + 3 * 50);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, geteuid());
    for (const char *suffix : {"SMSemCfg", "SMSemPA", "SMSemPR", "SMSemSA", "SMSemApp01", "SMSemApp02"})
        EXPECT_EQ(semMode(name, suffix), 0600u) << suffix;

    // What one writes the others read, in the primary block and in an element.
    const char msg[] = "state 3";
    ASSERT_EQ(SM_SimNet_PrimarySet(c, msg, sizeof msg, 40, 1), 0);
    char got[sizeof msg] = {};
    ASSERT_EQ(SM_SimNet_PrimaryGet(o2, got, sizeof got, 40, 1), 0);
    EXPECT_STREQ(got, msg);
    std::vector<uint8_t> whole(100, 0xEE);
    ASSERT_EQ(SM_SimNet_PrimaryGet(o1, whole.data(), -1, 0, 1), 0); // negative length: the whole block
    EXPECT_EQ(memcmp(&whole[40], msg, sizeof msg), 0);
    EXPECT_EQ(whole[0], 0);
    EXPECT_EQ(whole[99], 0);
    const double v = 12.5;
    ASSERT_EQ(SM_SimNet_SecSetElmByID(o1, &v, 1, 8, 42, 1), 0);
    double w = 0;
    ASSERT_EQ(SM_SimNet_SecGetElmByID(c, &w, 1, 8, 42, 1), 0);
    EXPECT_EQ(w, 12.5);
    ASSERT_EQ(SM_SimNet_SecGetElmByID(c, &w, 0, 8, 0, 1), 0);
    EXPECT_EQ(w, 0.0); // the neighbouring element untouched

    // Ranges outside the blocks are refused, not copied.
    EXPECT_EQ(SM_SimNet_PrimaryGet(o1, got, 8, 93, 1), -1);
    EXPECT_EQ(SM_SimNet_PrimaryGet(o1, got, 1, -1, 1), -1);
    EXPECT_EQ(SM_SimNet_SecGetElmByID(o1, &w, 1, 8, 43, 1), -1);
    EXPECT_EQ(SM_SimNet_SecGetElmByID(o1, &w, 3, 8, 0, 1), -1);

    // A client that leaves frees its slot and its element for the next one.
    int nClients = 0, nSync = 0, used = 0;
    SM_SimNet_Cleanup(o2);
    SM_SimNet_Info(c, &nClients, &nSync, &used);
    EXPECT_EQ(nClients, 2);
    EXPECT_EQ(used, 2);
    EXPECT_EQ(open(&o3, name), 2);
    tSimNetSMClient rec{};
    ASSERT_EQ(SM_SimNet_InfoClnt(c, &rec, 2), 0);
    EXPECT_EQ(rec.type, SM_Type_Opener);
    EXPECT_EQ(rec.pid, getpid());
    EXPECT_EQ(std::string(rec.name), "PID" + std::to_string(getpid()));
    EXPECT_EQ(SM_SimNet_InfoClnt(c, &rec, 3), -1);

    // The creator leaves nothing behind.
    SM_SimNet_Cleanup(o1);
    SM_SimNet_Cleanup(o3);
    SM_SimNet_Cleanup(c);
    EXPECT_FALSE(exists(name));
    EXPECT_EQ(semMode(name, "SMSemCfg"), 0u);
    EXPECT_EQ(semMode(name, "SMSemApp01"), 0u);
}

TEST(SimNetShM, BadNamesAndArgumentsAreRefused)
{
    const struct {
        std::string name;
        int type;
        int rv;
    } cases[] = {
        {"a/b", SM_Type_Creator, SM_ErrName},
        {"../x", SM_Type_Opener, SM_ErrName},
        {"..", SM_Type_Creator, SM_ErrName},
        {".", SM_Type_Creator, SM_ErrName},
        {std::string(226, 'x'), SM_Type_Creator, SM_ErrName}, // 227 with the slash
        {"ok", 3, SM_ErrType},
        {"ok", 0, SM_ErrType},
    };
    for (const auto &k : cases) {
        tSimNetSM *h = reinterpret_cast<tSimNetSM *>(1);
        int32_t prim = 10, all = 0, elm = 10, n = 2, first = 0;
        EXPECT_EQ(SM_SimNet_Init(&h, k.name.c_str(), nullptr, k.type, &prim, &all, &elm, &n, 1, &first), k.rv)
            << k.name;
        EXPECT_EQ(h, nullptr);
    }
    int32_t prim = 10, all = 0, elm = 10, n = 2, first = 0;
    EXPECT_EQ(SM_SimNet_Init(nullptr, "ok", nullptr, 1, &prim, &all, &elm, &n, 1, &first), SM_ErrPtr);
    char dst[300];
    EXPECT_EQ(SM_SimNet_Name(std::string(225, 'x').c_str(), dst, sizeof dst), 0);
    EXPECT_EQ(strlen(dst), 226u);
    EXPECT_EQ(SM_SimNet_Name(nullptr, dst, sizeof dst), 0);
    EXPECT_STREQ(dst, "/MySharedMemory");
    EXPECT_STREQ(SM_SimNet_StringError(-10), "Invalid Pointer");
    EXPECT_STREQ(SM_SimNet_StringError(-24), "Invalid Error Code");
}

TEST(SimNetShM, AnOpenerBeforeTheCreatorFailsAtOnce)
{
    tSimNetSM *o = nullptr;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(open(&o, freshName()), SM_ErrOpen);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
}

// The area and semaphores of a run whose creator died block nothing: the next creator of the same
// user removes them, and no post of the dead run reaches the new one. A live creator's area stays.
TEST(SimNetShM, StaleObjectsAreRemovedALiveAreaIsKept)
{
    const std::string name = freshName();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        tSimNetSM *h = nullptr;
        if (create(&h, name, {16, 0, 8, 2}) != 0)
            _exit(1);
        SM_SimNet_Sync(h, 0); // a post for client 1 left in its semaphore
        _exit(0);             // dies without detaching
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(exists(name));

    tSimNetSM *c = nullptr, *o = nullptr, *c2 = nullptr;
    ASSERT_EQ(create(&c, name, {32, 0, 16, 4}), 0);
    Layout l{};
    ASSERT_EQ(open(&o, name, &l), 1);
    EXPECT_EQ(l.n, 4);
    EXPECT_EQ(l.prim, 32);
    EXPECT_EQ(SM_SimNet_Sync(o, 0.05), -1); // the dead run's post is gone

    // A second creator while this one lives is refused and leaves the area as it is.
    EXPECT_EQ(create(&c2, name, {8, 0, 8, 2}), SM_ErrOpen);
    const int32_t mark = 77;
    ASSERT_EQ(SM_SimNet_PrimarySet(c, &mark, 4, 0, 1), 0);
    int32_t got = 0;
    ASSERT_EQ(SM_SimNet_PrimaryGet(o, &got, 4, 0, 1), 0);
    EXPECT_EQ(got, 77);
    SM_SimNet_Cleanup(o);
    SM_SimNet_Cleanup(c);
    EXPECT_FALSE(exists(name));
}

// A process killed by a signal gives up its place: its client record is free, and a dead
// creator's area is no longer marked ready, so that no opener relies on it.
TEST(SimNetShM, AProcessEndedByASignalGivesUpItsPlace)
{
    const std::string name = freshName();
    tSimNetSM *keep = nullptr;
    const struct {
        int type;
        int sig;
    } cases[] = {{SM_Type_Creator, SIGTERM}, {SM_Type_Opener, SIGINT}};
    for (const auto &k : cases) {
        if (k.type == SM_Type_Opener) {
            ASSERT_EQ(create(&keep, name, {16, 0, 8, 2}), 0);
        }
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            tSimNetSM *h = nullptr;
            const int rv = k.type == SM_Type_Creator ? create(&h, name, {16, 0, 8, 2}) : open(&h, name);
            if (rv < 0)
                _exit(1);
            raise(k.sig);
            _exit(2); // not reached
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 255);
        const int fd = shm_open(("/" + name).c_str(), O_RDONLY, 0);
        ASSERT_GE(fd, 0);
        auto *m = static_cast<const uint8_t *>(mmap(nullptr, 48592, PROT_READ, MAP_SHARED, fd, 0));
        close(fd);
        ASSERT_NE(m, MAP_FAILED);
        uint16_t ready = 0;
        memcpy(&ready, m, 2);
        int32_t inUse = -1;
        memcpy(&inUse, m + 2472 + 96 * (k.type == SM_Type_Creator ? 0 : 1) + 4, 4);
        EXPECT_EQ(ready, k.type == SM_Type_Creator ? 0 : 0x0700);
        EXPECT_EQ(inUse, 0);
        munmap(const_cast<uint8_t *>(m), 48592);
    }
    SM_SimNet_Cleanup(keep);
    EXPECT_FALSE(exists(name));

    // A terminate signal the program handles itself is its own: the handler runs, the process
    // goes on attached and shuts down in order.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        static volatile sig_atomic_t noted = 0;
        signal(SIGTERM, [](int) { noted = 1; });
        tSimNetSM *h = nullptr;
        if (create(&h, name, {16, 0, 8, 2}) < 0)
            _exit(1);
        raise(SIGTERM);
        tSimNetSMClient rec{};
        const bool attachedStill = SM_SimNet_InfoClnt(h, &rec, 0) == 0 && rec.inUse == 1;
        SM_SimNet_Cleanup(h);
        _exit(noted && attachedStill ? 3 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_FALSE(exists(name));
}

// Areas an opener must not trust: one others may map, one whose header does not hold.
TEST(SimNetShM, AnOpenerRefusesAreasItCannotTrust)
{
    const struct {
        mode_t mode;
        bool ready;
        int rv;
    } cases[] = {{0644, true, SM_ErrOpen}, {0660, true, SM_ErrOpen}, {0600, true, SM_ErrMap}};
    for (const auto &k : cases) {
        const std::string name = freshName();
        const int fd = shm_open(("/" + name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        fchmod(fd, k.mode);
        ASSERT_EQ(ftruncate(fd, 65536), 0);
        auto *m = static_cast<uint8_t *>(mmap(nullptr, 65536, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
        ASSERT_NE(m, MAP_FAILED);
        const uint16_t ready = 0x0700;
        memcpy(m, &ready, 2);
        const int32_t nElm = 1000; // more elements than any area holds
        memcpy(m + 48584, &nElm, 4);
        munmap(m, 65536);
        close(fd);
        tSimNetSM *o = nullptr;
        EXPECT_EQ(open(&o, name), k.rv) << std::oct << k.mode;
        EXPECT_EQ(o, nullptr);
        shm_unlink(("/" + name).c_str());
    }
}

TEST(SimNetShM, TheCreatorPacesEachClientOncePerSync)
{
    const std::string name = freshName();
    tSimNetSM *c = nullptr, *o1 = nullptr, *o2 = nullptr;
    ASSERT_EQ(create(&c, name, {8, 0, 8, 3}), 0);
    ASSERT_EQ(open(&o1, name), 1);
    ASSERT_EQ(open(&o2, name), 2);
    EXPECT_EQ(SM_SimNet_Sync(o1, 0.02), -1); // not released yet

    // A client blocked in its wait goes on when the creator releases it.
    std::atomic<int> woke{0};
    std::thread t([&] { woke = SM_SimNet_Sync(o1, 5.0); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(woke.load(), 0);
    EXPECT_EQ(SM_SimNet_Sync(c, 0), 1);
    t.join();
    EXPECT_EQ(woke.load(), 1);
    EXPECT_EQ(SM_SimNet_Sync(o2, 1.0), 1);
    EXPECT_EQ(SM_SimNet_Sync(o2, 0.02), -1); // one pass per release

    // Posts of an earlier start are drained.
    SM_SimNet_Sync(c, 0);
    SM_SimNet_Sync(c, 0);
    EXPECT_EQ(SM_SimNet_SyncReset(c), 1);
    EXPECT_EQ(SM_SimNet_SyncReset(o1), 0); // only the creator drains
    EXPECT_EQ(SM_SimNet_Sync(o1, 0.02), -1);
    EXPECT_EQ(SM_SimNet_Sync(o2, 0.02), -1);

    // Two synchronised clients: the creator and client 1 only.
    SM_SimNet_SyncUpdate(c, 2);
    int nSync = 0;
    SM_SimNet_Info(o2, nullptr, &nSync, nullptr);
    EXPECT_EQ(nSync, 2);
    SM_SimNet_Sync(c, 0);
    EXPECT_EQ(SM_SimNet_Sync(o1, 1.0), 1);
    EXPECT_EQ(SM_SimNet_Sync(o2, 0.02), -1);
    SM_SimNet_Cleanup(o1);
    SM_SimNet_Cleanup(o2);
    SM_SimNet_Cleanup(c);
}

// Under the locks a reader never sees a block half written, however the threads interleave.
TEST(SimNetShM, LockedCopiesAreNeverTorn)
{
    const std::string name = freshName();
    tSimNetSM *c = nullptr, *o = nullptr;
    constexpr int size = 60000;
    ASSERT_EQ(create(&c, name, {size, 0, 8, 2}), 0);
    ASSERT_EQ(open(&o, name), 1);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0}, reads{0};
    auto reader = [&](tSimNetSM *h) {
        std::vector<uint8_t> b(size);
        while (!stop) {
            if (SM_SimNet_PrimaryGet(h, b.data(), -1, 0, 1) != 0) {
                torn++;
                continue;
            }
            for (int i = 1; i < size; i++)
                if (b[i] != b[0]) {
                    torn++;
                    break;
                }
            reads++;
        }
    };
    std::thread r1(reader, o), r2(reader, o), r3(reader, c);
    std::vector<uint8_t> w(size);
    for (int k = 0; k < 3000 || reads < 300; k++) {
        memset(w.data(), k & 0xFF, size);
        ASSERT_EQ(SM_SimNet_PrimarySet(c, w.data(), -1, 0, 1), 0);
    }
    stop = true;
    r1.join();
    r2.join();
    r3.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GE(reads.load(), 300);
    SM_SimNet_Cleanup(o);
    SM_SimNet_Cleanup(c);
}

} // namespace

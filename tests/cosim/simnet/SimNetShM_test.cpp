// The shared-memory area of the applications on one PC: layout, owner-only objects, stale
// objects of a crashed run, pacing semaphores and the reader-writer locks.

#include "cosim/simnet/SimNetShM.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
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

// What /dev/shm holds of the area name: the area itself and its semaphores ("sem.<name>_...").
std::vector<std::string> objectsOf(const std::string &name)
{
    std::vector<std::string> found;
    for (const auto &e : std::filesystem::directory_iterator("/dev/shm")) {
        const std::string n = e.path().filename().string();
        if (n == name || n.rfind("sem." + name + "_", 0) == 0)
            found.push_back(n);
    }
    return found;
}

int nClientsOf(tSimNetSM *h)
{
    int n = -1;
    SM_SimNet_Info(h, &n, nullptr, nullptr, nullptr, 1);
    return n;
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
    SM_SimNet_Info(c, &nClients, &nSync, nullptr, &used, 1);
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
        // A creator that dies takes its names with it: nothing of it stays for the next one to clear.
        if (k.type == SM_Type_Creator) {
            EXPECT_FALSE(exists(name));
            continue;
        }
        const int fd = shm_open(("/" + name).c_str(), O_RDONLY, 0);
        ASSERT_GE(fd, 0);
        auto *m = static_cast<const uint8_t *>(mmap(nullptr, 48592, PROT_READ, MAP_SHARED, fd, 0));
        close(fd);
        ASSERT_NE(m, MAP_FAILED);
        uint16_t ready = 0;
        memcpy(&ready, m, 2);
        int32_t inUse = -1;
        memcpy(&inUse, m + 2472 + 96 * (k.type == SM_Type_Creator ? 0 : 1) + 4, 4);
        int32_t nClients = -1;
        memcpy(&nClients, m + 1952, 4);
        EXPECT_EQ(ready, 0x0700); // the creator keeps the area
        EXPECT_EQ(inUse, 0);
        EXPECT_EQ(nClients, 1);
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
    SM_SimNet_Info(o2, nullptr, &nSync, nullptr, nullptr, 0);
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

// A creator killed outright cannot clean up: the last client out of its area removes the area
// and every semaphore, so that nothing of the run stays once its last program has ended.
TEST(SimNetShM, TheLastClientOutOfAnAreaWhoseCreatorDiedRemovesEverything)
{
    const std::string name = freshName();
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        tSimNetSM *h = nullptr;
        const char ok = create(&h, name, {16, 0, 8, 3}) == 0 ? 'y' : 'n';
        if (write(ready[1], &ok, 1) != 1)
            _exit(1);
        pause();
        _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    close(ready[0]);
    close(ready[1]);
    ASSERT_EQ(ok, 'y');
    tSimNetSM *o1 = nullptr, *o2 = nullptr;
    ASSERT_EQ(open(&o1, name), 1);
    ASSERT_EQ(open(&o2, name), 2);
    kill(child, SIGKILL); // the process this test started, by its own number
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    EXPECT_EQ(objectsOf(name).size(), 10u); // the area, the configuration, six lock and two client semaphores
    SM_SimNet_Cleanup(o1);
    EXPECT_TRUE(exists(name)); // another client still uses it
    SM_SimNet_Cleanup(o2);
    EXPECT_EQ(objectsOf(name), std::vector<std::string>{});
}

// The quick exit gives up every place of the process in one go, and only once: a clean-up that
// follows neither counts the clients down again nor fails.
TEST(SimNetShM, AQuickExitGivesUpEveryPlaceOnce)
{
    const std::string name = freshName();
    tSimNetSM *c = nullptr, *o = nullptr;
    ASSERT_EQ(create(&c, name, {16, 0, 8, 2}), 0);
    ASSERT_EQ(open(&o, name), 1);
    ASSERT_EQ(nClientsOf(c), 2);
    SM_SimNet_ExitQuick();
    EXPECT_EQ(nClientsOf(c), 0); // read through the mapping the handle keeps
    tSimNetSMClient rec{};
    EXPECT_EQ(SM_SimNet_InfoClnt(c, &rec, 0), -1);
    EXPECT_EQ(objectsOf(name), std::vector<std::string>{}); // the creator's names go with it
    SM_SimNet_ExitQuick();
    EXPECT_EQ(nClientsOf(c), 0);
    SM_SimNet_Cleanup(o);
    SM_SimNet_Cleanup(c);
}

// An opener that unregisters gives up its place but keeps the area mapped: it still reads what
// the creator writes, and its clean-up later counts nothing twice.
TEST(SimNetShM, AnOpenerUnregistersAndKeepsItsMapping)
{
    const std::string name = freshName();
    tSimNetSM *c = nullptr, *o1 = nullptr, *o2 = nullptr;
    ASSERT_EQ(create(&c, name, {16, 0, 8, 3}), 0);
    ASSERT_EQ(open(&o1, name), 1);
    ASSERT_EQ(open(&o2, name), 2);
    EXPECT_EQ(SM_SimNet_ClntUnregister(o1), 1);
    int nClients = 0, nSync = 0, used = 0;
    SM_SimNet_Info(c, &nClients, &nSync, nullptr, &used, 1);
    EXPECT_EQ(nClients, 2);
    EXPECT_EQ(nSync, 2);
    EXPECT_EQ(used, 2);
    tSimNetSMClient rec{};
    ASSERT_EQ(SM_SimNet_InfoClnt(c, &rec, 1), 0);
    EXPECT_EQ(rec.inUse, 0);
    EXPECT_EQ(SM_SimNet_ClntUnregister(o1), 0); // nothing left to give up
    EXPECT_EQ(SM_SimNet_ClntUnregister(c), 0);  // the creator keeps its place
    EXPECT_EQ(SM_SimNet_ClntUnregister(nullptr), -1);
    const char text[] = "after";
    ASSERT_EQ(SM_SimNet_PrimarySet(c, text, sizeof text, 0, 1), 0);
    char got[sizeof text] = {};
    ASSERT_EQ(SM_SimNet_PrimaryGet(o1, got, sizeof got, 0, 1), 0);
    EXPECT_STREQ(got, text);
    SM_SimNet_Cleanup(o1);
    EXPECT_EQ(nClientsOf(c), 2);
    SM_SimNet_Cleanup(o2);
    EXPECT_EQ(nClientsOf(c), 1);
    SM_SimNet_Cleanup(c);
    EXPECT_FALSE(exists(name));
}

// Unlink: kept names stay (1); otherwise the names go while the attached go on (2); a second
// call finds the area unlinked already (0).
TEST(SimNetShM, UnlinkRemovesTheNamesOnce)
{
    const std::string name = freshName();
    tSimNetSM *c = nullptr, *o = nullptr;
    ASSERT_EQ(create(&c, name, {16, 0, 8, 2}), 0);
    ASSERT_EQ(open(&o, name), 1);
    EXPECT_EQ(SM_SimNet_Unlink(c, 1), 1);
    EXPECT_TRUE(exists(name));
    EXPECT_EQ(SM_SimNet_Unlink(c, 0), 2);
    EXPECT_EQ(objectsOf(name), std::vector<std::string>{});
    tSimNetSM *late = nullptr;
    EXPECT_EQ(open(&late, name), SM_ErrOpen); // nobody new gets in
    const int32_t v = 42;
    ASSERT_EQ(SM_SimNet_SecSetElmByID(c, &v, 1, 4, 0, 1), 0);
    int32_t got = 0;
    ASSERT_EQ(SM_SimNet_SecGetElmByID(o, &got, 1, 4, 0, 1), 0);
    EXPECT_EQ(got, 42);
    EXPECT_EQ(SM_SimNet_Unlink(o, 0), 0);
    EXPECT_EQ(SM_SimNet_Unlink(nullptr, 0), -1);
    SM_SimNet_Cleanup(o);
    SM_SimNet_Cleanup(c);
}

// The whole primary block and every claimed element in one copy; the element count follows the
// clients that claim them.
TEST(SimNetShM, WholeBlocksAndTheClaimedElements)
{
    const std::string name = freshName();
    tSimNetSM *c = nullptr, *o1 = nullptr, *o2 = nullptr;
    ASSERT_EQ(create(&c, name, {24, 0, 8, 4}), 0);
    ASSERT_EQ(open(&o1, name), 1);
    ASSERT_EQ(open(&o2, name), 2);
    uint8_t prim[24], back[24] = {};
    for (int i = 0; i < 24; i++)
        prim[i] = static_cast<uint8_t>(3 * i + 1);
    ASSERT_EQ(SM_SimNet_PrimarySetAll(c, prim, 1), 0);
    ASSERT_EQ(SM_SimNet_PrimaryGetAll(o2, back, 0), 0);
    EXPECT_EQ(memcmp(prim, back, sizeof prim), 0);
    for (int k = 0; k < 4; k++) {
        const uint64_t v = 0x1111111111111111ull * static_cast<uint64_t>(k + 1);
        ASSERT_EQ(SM_SimNet_SecSetElmByID(c, &v, k, 8, 0, 1), 0);
    }
    EXPECT_EQ(SM_SimNet_SecGetElmsCount(o1), 3); // three clients, one element each
    uint64_t all[4] = {0, 0, 0, 7};
    ASSERT_EQ(SM_SimNet_SecGetAllElms(o1, all, 1), 0);
    EXPECT_EQ(all[0], 0x1111111111111111ull);
    EXPECT_EQ(all[2], 0x3333333333333333ull);
    EXPECT_EQ(all[3], 7u); // an element nobody claimed is not copied
    SM_SimNet_Cleanup(o2);
    EXPECT_EQ(SM_SimNet_SecGetElmsCount(o1), 2);
    EXPECT_EQ(SM_SimNet_SecGetElmsCount(nullptr), -1);
    EXPECT_EQ(SM_SimNet_SecGetAllElms(nullptr, all, 1), -1);
    SM_SimNet_Cleanup(o1);
    SM_SimNet_Cleanup(c);
}

// The own copy of the synchronised count decides how many clients the creator releases; the
// area's count stays.
TEST(SimNetShM, TheSlaveSyncUpdateChangesTheOwnCopyOnly)
{
    const std::string name = freshName();
    tSimNetSM *c = nullptr, *o1 = nullptr, *o2 = nullptr;
    ASSERT_EQ(create(&c, name, {8, 0, 8, 3}), 0);
    ASSERT_EQ(open(&o1, name), 1);
    ASSERT_EQ(open(&o2, name), 2);
    SM_SimNet_SyncUpdate_slave(c, 2);
    int nSync = 0;
    SM_SimNet_Info(o1, nullptr, &nSync, nullptr, nullptr, 0);
    EXPECT_EQ(nSync, 3);
    SM_SimNet_Sync(c, 0);
    EXPECT_EQ(SM_SimNet_Sync(o1, 1.0), 1);
    EXPECT_EQ(SM_SimNet_Sync(o2, 0.02), -1);
    SM_SimNet_Cleanup(o1);
    SM_SimNet_Cleanup(o2);
    SM_SimNet_Cleanup(c);
}

// The barrier: nobody passes until all synchronised clients are in, nobody leaves before all are
// out, round after round; off, everybody passes at once; turned off during a round, the round
// ends first.
TEST(SimNetShM, TheBarrierHoldsEachRoundUntilAllAreIn)
{
    const std::string name = freshName();
    tSimNetSM *h[3] = {};
    ASSERT_EQ(create(&h[0], name, {8, 0, 8, 3}), 0);
    ASSERT_EQ(open(&h[1], name), 1);
    ASSERT_EQ(open(&h[2], name), 2);
    std::atomic<int> arrived{0}, early{0};
    std::atomic<int> results[3][2];
    auto client = [&](int i) {
        for (int round = 0; round < 3; round++) {
            arrived++;
            const int in = SM_SimNet_SyncEnter(h[i]);
            if (arrived.load() < 3 * (round + 1))
                early++; // passed before the others came
            const int out = SM_SimNet_SyncLeave(h[i]);
            results[i][0] = in;
            results[i][1] = out;
        }
    };
    std::thread t1(client, 1), t2(client, 2);
    // Both come in (at most 1 s) and wait there for the third.
    int inside = -1;
    auto waitInside = [&](int n) {
        SM_SimNet_Info(h[0], nullptr, nullptr, &inside, nullptr, 1);
        for (int i = 0; i < 500 && inside != n; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            SM_SimNet_Info(h[0], nullptr, nullptr, &inside, nullptr, 1);
        }
    };
    waitInside(2);
    EXPECT_EQ(inside, 2);
    EXPECT_EQ(arrived.load(), 2);
    EXPECT_EQ(SM_SimNet_SyncCfgClnt(h[0], 0), 0); // not while anybody is inside
    client(0);
    t1.join();
    t2.join();
    EXPECT_EQ(early.load(), 0);
    for (auto &r : results) {
        EXPECT_EQ(r[0].load(), 1);
        EXPECT_EQ(r[1].load(), 1);
    }
    SM_SimNet_Info(h[0], nullptr, nullptr, &inside, nullptr, 1);
    EXPECT_EQ(inside, 0);

    // Off: at once.
    EXPECT_EQ(SM_SimNet_SyncCfgClnt(h[0], 0), 1);
    EXPECT_EQ(SM_SimNet_SyncEnter(h[1]), 0);
    EXPECT_EQ(SM_SimNet_SyncLeave(h[1]), 0);
    EXPECT_EQ(SM_SimNet_SyncSetState(h[0], 1), 1);

    // Off while two are inside: the round ends with all three, then everybody passes at once.
    std::atomic<int> leave1{-1}, leave2{-1};
    std::thread a([&] {
        SM_SimNet_SyncEnter(h[1]);
        leave1 = SM_SimNet_SyncLeave(h[1]);
    });
    std::thread b([&] {
        SM_SimNet_SyncEnter(h[2]);
        leave2 = SM_SimNet_SyncLeave(h[2]);
    });
    waitInside(2);
    ASSERT_EQ(inside, 2);
    EXPECT_EQ(SM_SimNet_SyncSetState(h[0], 0), 1);
    EXPECT_EQ(SM_SimNet_SyncEnter(h[0]), 1);
    EXPECT_EQ(SM_SimNet_SyncLeave(h[0]), 0);
    a.join();
    b.join();
    EXPECT_EQ(leave1.load(), 0);
    EXPECT_EQ(leave2.load(), 0);
    EXPECT_EQ(SM_SimNet_SyncEnter(h[2]), 0);
    EXPECT_EQ(SM_SimNet_SyncEnter(nullptr), -1);
    EXPECT_EQ(SM_SimNet_SyncSetState(nullptr, 1), -1);
    for (int i = 2; i >= 0; i--)
        SM_SimNet_Cleanup(h[i]);
    EXPECT_EQ(objectsOf(name), std::vector<std::string>{}); // the turnstiles go with the rest
}

TEST(SimNetShM, TheSemaphoreWaitWaitsForThePost)
{
    const std::string name = "/VtxShMTestSem-" + std::to_string(getpid());
    sem_t *s = sem_open(name.c_str(), O_CREAT | O_EXCL, 0600, 0);
    ASSERT_NE(s, SEM_FAILED);
    sem_unlink(name.c_str());
    std::atomic<bool> posted{false};
    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        posted = true;
        sem_post(s);
    });
    EXPECT_EQ(SM_SimNet_SemWait(s), 0);
    EXPECT_TRUE(posted.load());
    t.join();
    int v = -1;
    sem_getvalue(s, &v);
    EXPECT_EQ(v, 0); // one count taken
    EXPECT_EQ(SM_SimNet_SemWait(nullptr), -1);
    sem_close(s);
}

} // namespace

// ZID server and broker: makes sure at ZidsInit that a local broker of a sufficient version runs
// (finding the zidbrokerd executable and starting it with posix_spawn, never through a shell),
// keeps the server information, and announces the server to the broker (I/O thread) and
// withdraws it at ZidsExit.
#include "zid/ZidBroker.h"
#include "zid/Zids_Internal.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

static const char BrokerExe[] = "zidbrokerd";
static const int BrokerMinVersion = 20301; // a running broker above this is kept

// ---- finding the executable ----

static bool isExecutable(const char *path)
{
    struct stat st;
    return path && ZID_U8_stat(path, &st) == 0 && S_ISREG(st.st_mode) &&
           ZID_U8_access(path, R_OK | X_OK) == 0;
}

// The first executable broker in a directory list, or "".
static std::string findIn(const char *dirs)
{
    if (!dirs || !*dirs) return {};
    std::string result;
    if (char *p = ZID_U8_pathfind(dirs, BrokerExe, nullptr)) {
        if (isExecutable(p)) result = p;
        free(p);
    }
    return result;
}

// ZIDBROKER, ZIDBROKERDIR, the directories given by option -1, $(QORHOME)/bin, then the
// directory of the running program.
static std::string findBroker(void)
{
    if (const char *env = ZID_U8_getenv("ZIDBROKER")) {
        std::string p(env);
        if (isExecutable(p.c_str())) return p;
    }
    std::string p;
    if (const char *env = ZID_U8_getenv("ZIDBROKERDIR")) {
        std::string dirs(env);
        if (!(p = findIn(dirs.c_str())).empty()) return p;
    }
    if (!(p = findIn(ZidsCfg.BrokerDirs)).empty()) return p;
    if (!(p = findIn("$(QORHOME)/bin")).empty()) return p;
    if (char *prog = zidGetProgramPath(nullptr)) {
        std::string dir(prog);
        free(prog);
        size_t slash = dir.rfind('/');
        if (slash != std::string::npos) p = findIn(dir.substr(0, slash).c_str());
    }
    return p;
}

// Version of an executable from its identification text "ZID <arch> <major.minor.patch> ...";
// -1 when the file cannot be opened, 0 when it holds none.
static int fileVersion(const char *path)
{
    FILE *f = ZID_U8_fopen(path, "rb");
    if (!f) return -1;
    char text[256], version[64];
    int result = 0;
    while (_zid_ust_read_libident(f, text, sizeof text) > 0) {
        if (strncmp(text, "ZID ", 4) != 0) continue;
        if (sscanf(text, "%*s %*s %63s", version) == 1) {
            int major = 0, minor = 0, patch = 0;
            sscanf(version, "%d.%d.%d", &major, &minor, &patch);
            result = major * 10000 + minor * 100 + patch;
        }
        break;
    }
    fclose(f);
    return result;
}

// Waits at most ms until the broker port is free.
static bool waitBrokerGone(int ms)
{
    double end = ZidGetTime_ms() + ms;
    for (;;) {
        if (!zidLocalBrokerRunning(zids.BrokerPort)) return true;
        if (ZidGetTime_ms() >= end) return false;
        ZidSleep_ms(5);
    }
}

// Waits at most ms until a started broker answers. It is asked rather than probed by binding
// its port, which would make its own bind fail.
static bool waitBrokerUp(int ms)
{
    std::vector<uint8_t> buf(ZidMsgMaxSize);
    double end = ZidGetTime_ms() + ms;
    while (ZidGetTime_ms() < end)
        if (zidGetBrokerNumVer(zids.BrokerSock, &zids.BrokerAddr, 20, buf.data()) > 0) return true;
    return false;
}

// Starts the broker without a shell: own process group, working directory "/", standard streams
// on /dev/null so that it holds no pipe of its parent open.
static int startBroker(const std::string &path)
{
    std::string env = "ZIDBROKER=" + path;
    ZID_U8_putenv(env.c_str());

    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&fa);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&fa, "/");
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                        POSIX_SPAWN_SETSIGDEF);
    std::vector<char> arg0(path.begin(), path.end());
    arg0.push_back('\0');
    char *argv[] = {arg0.data(), nullptr};
    pid_t pid = 0;
    int rc = posix_spawn(&pid, path.c_str(), &fa, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return -1;
    zids.BrokerPid = pid;
    waitBrokerUp(1000); // it needs a moment to take its port
    return 0;
}

int zidsBrokerCheck(void)
{
    zids.BrokerStatus = -1;
    if (zids.BrokerIP != INADDR_LOOPBACK) {
        zids.BrokerStatus = 0;
    } else if (ZidsCfg.BrokerUseAsIs) {
        zids.BrokerStatus = 2;
    } else {
        int running = zidLocalBrokerRunning(zids.BrokerPort);
        int runningVersion = 0;
        if (running) {
            std::vector<uint8_t> buf(ZidMsgMaxSize);
            runningVersion = zidGetBrokerNumVer(zids.BrokerSock, &zids.BrokerAddr, 500, buf.data());
            if (runningVersion > BrokerMinVersion) zids.BrokerStatus = 0;
        }
        if (zids.BrokerStatus != 0) {
            std::string path = findBroker();
            if (!path.empty()) {
                zids.BrokerPath = strdup(path.c_str());
                bool start = true;
                if (running) {
                    if (runningVersion >= fileVersion(path.c_str())) {
                        zids.BrokerStatus = 0;
                        start = false;
                    } else {
                        zidStopBroker(zids.BrokerSock, &zids.BrokerAddr);
                        waitBrokerGone(ZidBrokerQuitDelay_ms);
                    }
                }
                if (start && startBroker(path) == 0) zids.BrokerStatus = 1;
            }
        }
    }
    if (ZIDDEBUG(ZidDbg_Broker)) {
        if (zids.BrokerStatus == -1 && !zids.BrokerPath)
            zidDbgLog("Broker: Unable to find executable zidbrokerd\n");
        else if (zids.BrokerStatus == -1)
            zidDbgLog("Broker: Unable to start %s\n", zids.BrokerPath);
        else if (zids.BrokerStatus == 0)
            zidDbgLog("Broker: Not started, was already running\n");
        else
            zidDbgLog("Broker: Started %s\n", zids.BrokerPath ? zids.BrokerPath : "");
    }
    return 0;
}

void zidsBrokerCleanup(void)
{
    // The broker this server started ends with it (nothing of the program stays running after
    // it); one that ran before stays. SIGTERM first, SIGKILL after a second.
    if (zids.BrokerPid > 0 && waitpid(zids.BrokerPid, nullptr, WNOHANG) != zids.BrokerPid) {
        kill(zids.BrokerPid, SIGTERM);
        bool gone = false;
        for (int i = 0; i < 100 && !gone; i++) {
            gone = waitpid(zids.BrokerPid, nullptr, WNOHANG) == zids.BrokerPid;
            if (!gone) usleep(10000);
        }
        if (!gone) {
            kill(zids.BrokerPid, SIGKILL);
            waitpid(zids.BrokerPid, nullptr, 0);
        }
    }
    zids.BrokerPid = 0;
    free(zids.BrokerPath);
    zids.BrokerPath = nullptr;
}

int ZidsGetBrokerStatus(const char **path)
{
    if (path) *path = zids.BrokerPath;
    return zids.BrokerStatus;
}

int ZidsGetPid(void)
{
    return int(zids.InfoPid);
}

// ---- server information ----

void zidsServerInfoInit(void)
{
    tZidAnnounce &si = zids.ServerInfo;
    si = tZidAnnounce{};
    zids.InfoPid = uint32_t(ZidGetPid());
    si.startTime = uint32_t(time(nullptr));
    si.nClients = 0;
    si.maxClients = uint16_t(ZidsCfg.maxClients);
    si.port = uint16_t(zids.AnchorPort);
    std::string host = zidGetClassicHostname() ? zidGetClassicHostname() : "";
    if (const char *sub = ZID_U8_getenv("ZIDSUBSYS")) host += std::string("/") + sub;
    zidStringCopy(si.host, sizeof si.host, host.c_str());
    char user[128];
    if (zidGetUsername(user, sizeof user) != 0) snprintf(user, sizeof user, "PID %u", zids.InfoPid);
    zidStringCopy(si.user, sizeof si.user, user);
    zidStringCopy(si.appClass, sizeof si.appClass, "Default");
    zidStringCopy(si.version, sizeof si.version, user);
    zidStringCopy(si.state, sizeof si.state, "No description available");
}

// Copies text into a field of size bytes, cut at a character boundary.
static void setField(char *field, int size, const char *text)
{
    int len = int(strlen(text));
    int cut = ZID_U8_fix_maxlen(text, len, size - 1);
    memcpy(field, text, size_t(cut));
    field[cut] = '\0';
}

void ZidsSetInfo(const char *appClass, const char *versionText, const char *stateText)
{
    if (!zids.initialized) return;
    const char *texts[3] = {appClass, versionText, stateText};
    const int limits[3] = {64, 64, 256};
    char cut[3][256];
    tToIOSetInfo rec{ToIO_SetInfo, {0, 0, 0}};
    size_t size = sizeof rec;
    for (int i = 0; i < 3; i++) {
        if (!texts[i]) continue;
        setField(cut[i], limits[i], texts[i]);
        rec.has[i] = 1;
        size += strlen(cut[i]) + 1;
    }
    zidsFg.ServerInfoTime = ZidGetTime_ms();
    auto *p = static_cast<uint8_t *>(zidsAllocToIO(size));
    if (!p) return;
    zidsPutRec(p, rec);
    size_t off = sizeof rec;
    for (int i = 0; i < 3; i++) {
        if (!rec.has[i]) continue;
        size_t n = strlen(cut[i]) + 1;
        memcpy(p + off, cut[i], n);
        off += n;
    }
    rt_queue_send(zids.ToIO, p, size, 0);
}

void zidsIOSetInfo(const void *block, int len)
{
    auto rec = zidsGetRec<tToIOSetInfo>(block);
    const char *p = static_cast<const char *>(block) + sizeof rec;
    const char *end = static_cast<const char *>(block) + len;
    tZidAnnounce &si = zids.ServerInfo;
    char *fields[3] = {si.appClass, si.version, si.state};
    const int sizes[3] = {sizeof si.appClass, sizeof si.version, sizeof si.state};
    for (int i = 0; i < 3 && p < end; i++) {
        if (!rec.has[i]) continue;
        zidStringCopy(fields[i], sizes[i], p);
        p += strnlen(p, size_t(end - p)) + 1;
    }
    zidsIOAnnounce();
}

void zidsIOAnnounce(void)
{
    zids.ServerInfo.nClients = uint16_t(zidsIO.nClients);
    int len = zidAnnounceMsg(zidsIO.BuildBuf, &zids.ServerInfo, zids.InfoPid, ZidsCfg.MaxServerFreq,
                             zids.BrokerIP != INADDR_LOOPBACK);
    if (len > 0) zidSendUdpMsg(zids.BrokerSock, &zids.BrokerAddr, zidsIO.BuildBuf);
}

void zidsDenounce(void)
{
    if (zids.BrokerSock < 0) return;
    uint8_t buf[32];
    zidSendBrokerDenounce(zids.BrokerSock, &zids.BrokerAddr, buf, zids.AnchorPort);
}

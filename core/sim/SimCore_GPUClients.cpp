// GPU-sensor clients: the table of registered GPU-sensor programs, the connect step, the
// mapping to sensor clusters with their parameters and configuration message, result and
// error messages, the job timing that keeps the cycle in step with the clients, and the
// initialisation schedule that releases clients one by one. Main thread, except the connect
// step and the mapping, which run in the start thread while the loop does not touch the table.
#include "core/sim/SimCore_GPUClients.h"
#include "core/sim/SimCore_Anim.h"
#include "core/sim/SimCore_TestRun.h"
#include "core/sim/SimCore_Zid.h"
#include "core/sim/SimCore_Zid_Internal.h"

#include "core/dict/DataDict.h"
#include "core/rt/EnvUtils.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SysTime.h"
#include "core/store/DStore.h"
#include "infofile/Info.h"
#include "sys/QOR_U8.h"
#include "zid/Zids.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <netdb.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace simcore_zid;

namespace {

// ---- module data ----

tInfo *StartupInfo;      // start-up parameters built from the last "startup" message
char *StartupMsg;        // copy of that message
int StartupMsgLen;       //
// Assign reads this to tell two cases of an empty table apart: with no connect step made it logs
// an initialisation error, while after one it simply finds no client for the cluster.
int TriggerMoviesCalled; // a connect step was made
int StartMovies;         // start the programs on this machine
// Gives the number in the next group's name. New deletes the old groups and sets this back to 0,
// so numbering starts at "SensorSync0" again.
int nSensorSyncGroups;   // "SensorSync<n>" groups made so far
int SensorZidSyncActive = 1;
int SensorZidSyncDebug;
double Timeout_s = 2;         // job time-out [s of system time]
double ConnectTimeout_s = 20; // connect request time-out [s]
std::vector<pid_t> Started;   // programs started here, reaped when they end

// Initialisation schedule.
enum { Sched_Off = 0, Sched_Bogo1 = 1, Sched_Bogo2 = 2 };
int Scheduling;
int IniSchedDebug;
// A value below 1 means no limit: InitScheduling then sets the limit of a host to the number of
// its records.
int DefaultJobLimit;
// The record pointers aim into the GPUSensors table and own nothing. Reset and Sort move records
// between slots, so a list built before either of them may point at a different client afterwards.
// InitScheduling therefore builds the lists anew from the current table.
struct IniJobList {
    std::string Host;               // host name of the list
    std::vector<tGPUSensor *> Recs; // its records, in host-sorted order
    int Limit;                      // jobs released at a time
};
std::vector<IniJobList> IniJobLists;
// It is -1 before the first release, then the table index of the client being waited for, and
// nGPUSensors or more once the table has been walked through, which makes Schedule return at once.
int SeqPos = -1; // sequential position of "bogo1"

// DeclQuants(1) binds the dictionary names to this record, so the dictionary holds no address
// inside a table slot that is about to be cleared or refilled.
tGPUSensor DummyRec; // storage of the quantities while no real record holds them

bool dbg()
{
    return logOn(SCLog_GPUSensor);
}

// Guards the loops over the table and the lookup of the kind text in ZidMsg_Error, where Type is
// used as an array index.
bool typed(const tGPUSensor &g)
{
    return g.Type >= 0 && g.Type < GPUSensor_nTypes;
}

using Name = tGPUSensorName;

// The record owns these four heap blocks, so they are freed before the fields are overwritten. A
// record whose pointers were copied to another slot must be blanked first, as Reset does, or the
// copy would be left with freed memory.
void clearRecord(tGPUSensor &g)
{
    free(g.Hostname);
    free(g.ClientBinary);
    free(g.HDF5OutPath);
    free(g.Buf);
    g = tGPUSensor{};
    g.ZidID = -1;
    g.ID = -1;
    g.Port = -1;
    g.State = GPUSensor_Unused;
    g.Type = GPUSensor_None;
    g.SensorClusterID = -1;
    g.SensorClusterFile = -1;
    g.RseMonitorId = -42;
    g.RseWindowStyle = 2;
}

// With WNOHANG, waitpid returns 0 while the program still runs, and that pid stays in the list. A
// pid means it has ended and is now reaped, and -1 means there is nothing to wait for; both drop
// the entry.
void reapStarted()
{
    std::erase_if(Started, [](pid_t p) { return waitpid(p, nullptr, WNOHANG) != 0; });
}

// ---- start-up parameters ----

tInfo *paramsFromMessage(const char *msg, int len)
{
    // The pairs start at byte 8 as key, NUL, value, NUL. With "A", NUL, "1", NUL from byte 8 on,
    // the key is at 8, the value at 10 and the next key is looked for at 12. A last pair without
    // its closing NUL is dropped, so no read goes past len. The caller owns the result.
    tInfo *inf = InfoNew();
    if (inf == nullptr) return nullptr;
    int pos = 8;
    while (pos < len) {
        const void *e1 = memchr(msg + pos, 0, size_t(len - pos));
        if (e1 == nullptr) break;
        const char *key = msg + pos;
        if (key[0] == '\0') break; // an empty key ends the list
        pos = int(static_cast<const char *>(e1) - msg) + 1;
        if (pos >= len) break;
        const void *e2 = memchr(msg + pos, 0, size_t(len - pos));
        if (e2 == nullptr) break;
        InfoSetStr(inf, key, msg + pos);
        pos = int(static_cast<const char *>(e2) - msg) + 1;
    }
    return inf;
}

// Accepts null and gives 0, because Reset and New pass on the result of StartupParamsAsInfo
// without testing it first.
int sensorN(tInfo *params)
{
    return params ? iGetIntOpt(params, "GPU.Sensor.N", 0) : 0;
}

// Port of instance i as the connect step uses it (0 or missing: the default of the instance).
int instancePort(tInfo *params, int i)
{
    char key[64];
    snprintf(key, sizeof key, "GPU.Sensor.%d.ID", i);
    const int id = iGetIntOpt(params, key, i);
    snprintf(key, sizeof key, "GPU.Sensor.%d.Port", i);
    int port = iGetIntOpt(params, key, 0);
    // With VKInstance 1 and ID 3 the default is 11020 + 64 + 3 = 11087. Reset compares this value
    // with the port of a registered client, so both the connect step and the purge have to take it
    // from here.
    if (port == 0) port = 11020 + 64 * iGetIntOpt(params, "VKInstance", 0) + id;
    return port;
}

// ---- connect requests ----

bool resolve(const char *host, uint32_t *ip, const char **err)
{
    // Looks up IPv4 only, which is what makes the cast to sockaddr_in valid. The address is
    // returned in host byte order: connectRequest turns it back with htonl, and TriggerMovies
    // compares it with the IP4Addr of the records. The err pointer may be null.
    addrinfo hints{}, *res = nullptr;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    const int rc = getaddrinfo(host, nullptr, &hints, &res);
    if (rc != 0 || res == nullptr) {
        if (err) *err = gai_strerror(rc);
        return false;
    }
    *ip = ntohl(reinterpret_cast<sockaddr_in *>(res->ai_addr)->sin_addr.s_addr);
    // The address has to be copied out before this call, since res points into the list being
    // freed.
    freeaddrinfo(res);
    return true;
}

// One connection attempt of at most 0.5 s; true when connected.
bool tryConnect(int sock, const sockaddr_in &addr)
{
    // Needs a non-blocking socket; on a blocking one the connect call itself could take far longer
    // than the poll limit. On failure errno holds the reason for the caller's log, and after a
    // poll that ran out it is still EINPROGRESS from the connect.
    if (connect(sock, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0) return true;
    if (errno != EINPROGRESS) return false;
    pollfd p{sock, POLLOUT, 0};
    if (poll(&p, 1, 500) != 1) return false;
    int err = 0;
    socklen_t l = sizeof err;
    // A socket becomes writable when the connect fails as well as when it succeeds, so the pending
    // socket error decides. It is put into errno because connectRequest reads the reason from
    // there.
    getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &l);
    errno = err;
    return err == 0;
}

// Asks the program listening on host:port to connect to this program. 0, or 1 on failure.
int connectRequest(const char *host, int port)
{
    // Retries until the connection stands or ConnectTimeout_s has passed, then sends a single text
    // line and closes the socket. A return of 0 means that the request was sent; the client's own
    // connection arrives later and leads to its registration.
    uint32_t ip;
    const char *err = "";
    if (!resolve(host, &ip, &err)) {
        LogWarnF(EC_GPUSensor, "Could not resolve hostname \"%s\". %s", host, err);
        return 1;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(ip);

    // Start of the whole request, while tTry below is the start of one attempt. The first is
    // compared with the time-out, the second keeps the pace of the attempts.
    const double t0 = SysGetTime();
    int sock = -1;
    for (;;) {
        // Each attempt gets a new socket, because the state of a socket after a failed connect is
        // not specified and it should not be used for another one.
        sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (sock < 0) {
            LogWarnF(EC_GPUSensor, "Socket creation failed. %s", strerror(errno));
            return 1;
        }
        fcntl(sock, F_SETFL, fcntl(sock, F_GETFL) | O_NONBLOCK);
        const double tTry = SysGetTime();
        if (tryConnect(sock, addr)) break;
        // Saved before close, which may itself change errno and so hide the reason from the
        // messages below.
        const int connErr = errno;
        close(sock);
        sock = -1;
        const double now = SysGetTime();
        // Tested after an attempt, so at least one is made however small the time-out is. An
        // attempt begun just before the limit still runs to its end, which can add about half a
        // second.
        if (now - t0 >= ConnectTimeout_s) {
            LogWarnF(EC_GPUSensor, "Connect failed. %s", strerror(connErr));
            LogWarnF(EC_GPUSensor,
                     "TCP connection not established in time. t > %.2fs "
                     "(ConnectTimeout_s). %s",
                     ConnectTimeout_s, strerror(connErr));
            return 1;
        }
        // A refused connect returns almost at once. If it took 0.01 s, the remaining 0.49 s are
        // slept here, so that a port nobody listens on yet is not hammered in a tight loop.
        if (now - tTry < 0.5) SysSleep(0.5 - (now - tTry)); // one attempt every 0.5 s
    }
    // Back to blocking mode, so that the send below waits for buffer space and does not fail with
    // EAGAIN. MSG_NOSIGNAL there turns a connection closed by the other side into an error return
    // where a SIGPIPE would end the program.
    fcntl(sock, F_SETFL, fcntl(sock, F_GETFL) & ~O_NONBLOCK);

    char me[256] = "localhost";
    QOR_U8_gethostname(me, int(sizeof me));
    char line[512];
    const int n =
        snprintf(line, sizeof line, "Reconnect %s %d %lu\n", me, 0, (unsigned long)ZidsGetPid());
    int rv = 0;
    // snprintf returns the length the full text would need, so a value of 512 or more means that
    // the line was cut and must not be sent.
    if (n < 0 || n >= int(sizeof line)) {
        LogWarnF(EC_GPUSensor, "Sending connect request failed. Message buffer overflow.");
        rv = 1;
    } else if (send(sock, line, size_t(n), MSG_NOSIGNAL) != n) {
        LogWarnF(EC_GPUSensor, "Sending connect request failed. %s", strerror(errno));
        rv = 1;
    }
    close(sock);
    return rv;
}

// ---- cluster parameters ----

// Reads the parameters of the cluster served by g. 0, or -1 after a logged error.
int readCluster(tGPUSensor &g)
{
    // New must have set SensorClusterID and SensorClusterFile before this. The first bad parameter
    // ends the reading, and the fields stored up to then keep their new values; New gives up the
    // test run on -1.
    tInfo *inf = InfoParam_GetInf(g.SensorClusterFile);
    char pfx[64], name[64], key[128];
    snprintf(pfx, sizeof pfx, "%s%d", "SensorCluster.", g.SensorClusterID);
    snprintf(name, sizeof name, "%s %d", "SensorCluster", g.SensorClusterID);
    // The text lies in the shared buffer key and lasts until the next call of k or of ck further
    // down, so a reader call may use just one such key.
    auto k = [&](const char *sub) {
        snprintf(key, sizeof key, "%s%s", pfx, sub);
        return key;
    };
    if (inf == nullptr) {
        LogErrF(EC_Init, "%s: No parameter file defines the cluster", name);
        return -1;
    }
    const char *type = iGetStr(inf, k(".Type"));
    if (type == nullptr) return -1;
    // A text that matches none of the names gives GPUSensor_None and is not refused at this point;
    // the remaining parameters are still read.
    g.Type = strcmp(type, "LidarRSI") == 0     ? GPUSensor_LidarRSI
             : strcmp(type, "RadarRSI") == 0   ? GPUSensor_RadarRSI
             : strcmp(type, "USonicRSI") == 0  ? GPUSensor_USonicRSI
             : strcmp(type, "CameraRSI") == 0  ? GPUSensor_CameraRSI
             : strcmp(type, "FSpacePlus") == 0 ? GPUSensor_FSpacePlus
                                               : GPUSensor_None;

    if (g.Type == GPUSensor_RadarRSI) {
        // The record survives from one test run to the next, so the old path is dropped first. It
        // then stays null when no output is set or the path is absolute, and sendConfig sends an
        // empty text for null.
        free(g.HDF5OutPath);
        g.HDF5OutPath = nullptr;
        const char *out = iGetStrOpt(inf, k(".HDF5OutPath"), nullptr);
        if (out != nullptr && out[0] != '\0') {
            char *path = SimCore_ExpandClusterPath(out, g.SensorClusterID);
            if (path == nullptr) return -1;
            if (PathIsAbsolute(path)) {
                // The radar program writes there; only places below the project are taken.
                LogWarnF(EC_Init, "%s: Absolute paths are not supported", name);
            } else {
                std::string full =
                    std::string(SimCore.ProjectDir ? SimCore.ProjectDir : ".") + "/" + path;
                // The configuration message has 512 bytes for this path and one of them is the
                // closing NUL, so 511 characters are the most that arrive uncut.
                if (full.size() > 511) {
                    free(path);
                    LogErrF(EC_Init, "%s: HDF5-Filepath must not exceed character limit", name);
                    return -1;
                }
                if (PathCreateWOFN(full.c_str()) != 0) {
                    free(path);
                    LogErrF(EC_Init, "%s: Can't create directory, file '%s'", name, full.c_str());
                    return -1;
                }
                g.HDF5OutPath = strdup(full.c_str());
            }
            // The expanded path belongs to this function, so every way out after the expansion has
            // to free it, including the two error returns above.
            free(path);
        }
        const char *style = iGetStrOpt(inf, k(".Rse.WindowStyle"), nullptr);
        if (style == nullptr)
            g.RseWindowStyle = 2;
        else if (strcmp(style, "Fullscreen") == 0)
            g.RseWindowStyle = 0;
        else if (strcmp(style, "Window") == 0)
            g.RseWindowStyle = 1;
        else {
            LogErrF(EC_Init,
                    "%s: Rse.WindowStyle has invalid value \"%s\". Possible values are "
                    "\"Fullscreen\" or \"Window\" ",
                    name, style);
            return -1;
        }
        g.RseMonitorId = iGetIntOpt(inf, k(".Rse.MonitorID"), -42);
        // A missing key reads as -42, which is also what clearRecord sets, so this one negative
        // value has to pass. For instance -1 is refused, while 0 and 3 are taken.
        if (g.RseMonitorId < 0 && g.RseMonitorId != -42) {
            LogErrF(EC_Init, "%s: Rse.MonitorID must have a positive value", name);
            return -1;
        }
    }

    g.RaytracingTransparencyThreshold =
        float(iGetDblOpt(inf, k(".RaytracingTransparencyThreshold"), 0.5));
    if (g.RaytracingTransparencyThreshold > 1.0f) {
        LogErrF(EC_Init, "%s: RaytracingTransparencyThreshold must not exceed 1.0", name);
        return -1;
    }

    double lat[2] = {0, 0};
    int rows = 0;
    if (iGetTableOpt(inf, k(".Latency"), lat, 2, 2, &rows) < 0) return -1;
    if (lat[0] < 0 || lat[1] < 0) {
        LogErrF(EC_Init, "%s: Latency must have a positive value", name);
        return -1;
    }
    // Copied only after both values were checked, so a refused table leaves the latencies of the
    // record as they were. Entries the table does not supply keep the 0 that lat starts with.
    g.Latency[0] = lat[0];
    g.Latency[1] = lat[1];

    const char *cc = iGetStrOpt(inf, k(".CycleControl"), "Internal");
    if (strcmp(cc, "Internal") == 0)
        g.CycleMode = 0;
    else if (strcmp(cc, "External") == 0)
        g.CycleMode = 1;
    else {
        LogErrF(EC_Init, "%s: CycleControl must be Internal or External", name);
        return -1;
    }
    g.CycleTime = iGetIntOpt(inf, k(".CycleTime"), 0);
    // The default of 0 fails this test on purpose of the range, so the key is in effect mandatory.
    // CycleOffset below defaults to 0 and passes, so it may be left out.
    if (g.CycleTime < 1) {
        LogErrF(EC_Init, "%s: cycle time must have a positive non-zero value", name);
        return -1;
    }
    g.CycleOffset = iGetIntOpt(inf, k(".CycleOffset"), 0);
    if (g.CycleOffset < 0) {
        LogErrF(EC_Init, "%s: Cycle offset must have a non-negative value", name);
        return -1;
    }

    // The client parameters in this block, from ClientType to the camera layout, do not apply to
    // FSpacePlus clusters. Their fields then keep what the record held before.
    if (g.Type != GPUSensor_FSpacePlus) {
        const char *ct = iGetStrOpt(inf, k(".ClientType"), "SimProg");
        if (strcmp(ct, "SimProg") == 0)
            g.ClientType = 0;
        else if (strcmp(ct, "UserDefined") == 0)
            g.ClientType = 1;
        else {
            LogErrF(EC_Init, "%s: Invalid ClientType parameter!", name);
            return -1;
        }
        const char *bin = iGetStrOpt(inf, k(".ClientBinary"), "");
        if (strlen(bin) > 256) LogWarnF(EC_Init, "%s: ClientBinary path too long", name);
        // Runs again for each test run, so the previous copy is freed first. When strdup fails the
        // length becomes 0, which keeps the pointer and the length consistent for sendConfig.
        free(g.ClientBinary);
        g.ClientBinary = strdup(bin);
        g.ClientBinaryLen = g.ClientBinary ? int(strlen(g.ClientBinary)) : 0;
        g.Socket = iGetIntOpt(inf, k(".Socket"), GPUSensor_DefaultSocket);
        // A bad socket number stops the start only for a user-defined client; for the other client
        // type it is stored as it is.
        if (g.Socket < 1 && g.ClientType == 1) {
            LogErrF(EC_Init, "%s: Invalid Socket parameter!", name);
            return -1;
        }
        g.ClientConnectLeadTime = iGetDblOpt(inf, k(".ClientConnectLeadTime"), 0);
        if (g.ClientConnectLeadTime < 0) {
            LogErrF(EC_Init, "%s: Invalid ClientConnectLeadTime parameter!", name);
            return -1;
        }
        // The range test depends on the order of the type enum. As with the cycle time, the
        // default of 0 is refused, so Reflections must be given for these types.
        if (g.Type >= GPUSensor_USonicRSI && g.Type <= GPUSensor_LidarRSI) {
            g.NReflMax = iGetIntOpt(inf, k(".Reflections"), 0);
            if (g.NReflMax < 1) {
                LogErrF(EC_Init, "%s: Reflections must have a positive non-zero value", name);
                return -1;
            }
        }
        if (g.Type == GPUSensor_USonicRSI || g.Type == GPUSensor_RadarRSI) {
            g.Scattering = (unsigned char)iGetBoolOpt(
                inf,
                k(g.Type == GPUSensor_USonicRSI ? ".USonicRSI.Scattering" : ".RadarRSI.Scattering"),
                1);
            // The flag is only raised here and not lowered, so one cluster with scattering is
            // enough to set it, whatever the clusters read after it say.
            if (g.Scattering) SimCore.RandomSeedUsed = 1;
        }
        if (g.Type == GPUSensor_CameraRSI) {
            char cam[96];
            snprintf(cam, sizeof cam, "%s.CameraRSI", pfx);
            auto ck = [&](const char *sub) {
                snprintf(key, sizeof key, "%s%s", cam, sub);
                return key;
            };
            g.MonitorID = iGetIntOpt(inf, ck(".MonitorID"), 0);
            if (g.MonitorID < 0) {
                LogErrF(EC_Init, "%s: MonitorID must have a positive value", name);
                return -1;
            }
            const char *lm = iGetStrOpt(inf, ck(".LayoutMode"), "UserDefined");
            if (strcmp(lm, "Grid") == 0)
                g.LayoutMode = 0;
            else if (strcmp(lm, "UserDefined") == 0)
                g.LayoutMode = 1;
            else {
                LogErrF(EC_Init, "%s: Invalid LayoutMode parameter!", name);
                return -1;
            }
            g.Fullscreen = (unsigned char)iGetBoolOpt(inf, ck(".Fullscreen"), 1);
            g.VerticalOffset = iGetIntOpt(inf, ck(".VerticalOffset"), 0);
        }
    }

    g.RSDSMaxSendDataTries = iGetIntOpt(inf, k(".RSDS.MaxSendDataTries"), -1);
    g.CodingIF = 0;
    // Cleared before the reader is asked, since there may be no reader at all. CodingIF then stays
    // 0 and sendConfig leaves the three name fields zeroed, with no library name surviving from an
    // earlier run.
    g.CodingIFLibName[0] = g.CodingIFFuncInit[0] = g.CodingIFFuncCleanUp[0] = '\0';
    tGPUSensorCodingIFReadFunc codingIFRead = simCore_GPUSensor_CodingIFReader();
    if (codingIFRead != nullptr &&
        codingIFRead(inf, pfx, name, g.CodingIFLibName, g.CodingIFFuncInit, g.CodingIFFuncCleanUp,
                     &g.CodingIF) != 0) {
        LogErrF(EC_Init, "%s: GPU Coding Interface not parameterized correctly", name);
        return -1;
    }
    return 0;
}

// Copies text into a field of n bytes (cut, NUL-padded).
void field(unsigned char *p, int n, const char *text, int len = -1)
{
    // At most n - 1 bytes are copied over the zeros, so the field keeps a closing NUL. For n = 40
    // and a text of 45 characters, strnlen gives 40 and 39 are copied. A length passed by the
    // caller must not be greater than the text, as memcpy reads that many bytes.
    memset(p, 0, size_t(n));
    if (text == nullptr) return;
    if (len < 0) len = int(strnlen(text, size_t(n)));
    memcpy(p, text, size_t(std::min(len, n - 1)));
}

// Goes through memcpy because the positions in a byte buffer need not be aligned for T. Callers
// name T explicitly, which fixes the width in the message: the one-byte Scattering is written as
// four bytes.
template <typename T>
void hostVal(unsigned char *p, T v)
{
    memcpy(p, &v, sizeof v);
}

// The configuration message (id 56) of a client, in the host's byte order.
void sendConfig(const tGPUSensor &g)
{
    // The offsets are the layout the client expects, so a field cannot be moved or widened on one
    // side alone. Zeroing first gives the unused bytes a defined value, such as 312 to 315 between
    // Fullscreen and LayoutMode, or 1173 to 1175 after the last name.
    unsigned char m[GPUSensor_CfgMsgLen];
    memset(m, 0, sizeof m);
    m[1] = GPUSensor_CfgMsgId;
    hostVal<int32_t>(m + 4, 1);
    hostVal<int32_t>(m + 12, GPUSensor_CfgMsgLen);
    hostVal<int32_t>(m + 24, g.Type);
    hostVal<int32_t>(m + 28, g.ClientType);
    hostVal<int32_t>(m + 32, g.Socket);
    hostVal<float>(m + 36, float(g.ClientConnectLeadTime));
    field(m + 40, 256, g.ClientBinary, g.ClientBinaryLen);
    hostVal<int32_t>(m + 296, g.NReflMax);
    hostVal<int32_t>(m + 300, g.Scattering);
    hostVal<int32_t>(m + 304, g.MonitorID);
    hostVal<int32_t>(m + 308, g.Fullscreen);
    hostVal<int32_t>(m + 316, g.LayoutMode);
    hostVal<int32_t>(m + 320, g.VerticalOffset);
    field(m + 324, 512, g.HDF5OutPath);
    m[836] = g.CodingIF;
    if (g.CodingIF) {
        field(m + 837, 256, g.CodingIFLibName);
        field(m + 1093, 40, g.CodingIFFuncInit);
        field(m + 1133, 40, g.CodingIFFuncCleanUp);
    }
    hostVal<int32_t>(m + 1176, g.RseMonitorId);
    hostVal<int32_t>(m + 1180, g.RseWindowStyle);
    hostVal<float>(m + 1184, g.RaytracingTransparencyThreshold);
    hostVal<int32_t>(m + 1188, g.RSDSMaxSendDataTries);
    ZidsSafelySendAppMsgTo(1, m, int(sizeof m), g.ZidID);
}

// Releases a client of the initialisation schedule: it may load its scene now.
void release(tGPUSensor *g)
{
    // The command goes to this one client. The wait for the clients is extended with it, because
    // loading begins only now, and clients released late would otherwise have used up the time
    // while they waited for their turn.
    SimCore_Anim_SendCmd(AnimCmd_GeoComplete, g->ZidID);
    SimCore_AnmWait_ExtendTimeout(SimCore.AnimWaitTime);
}

int tableIndex(const tGPUSensor *g)
{
    return g >= GPUSensors && g < GPUSensors + nGPUSensors ? int(g - GPUSensors) : -1;
}

} // namespace

int SimCore_GPUSensor_GetZidSyncDebug(void)
{
    return SensorZidSyncDebug;
}

int SimCore_GPUSensor_ZidSyncIsActive(void)
{
    return SensorZidSyncActive;
}

// ---- table, parameters, connect step ----

int SimCore_GPUSensor_Init(void)
{
    // Covers the whole array and not just the registered part, because the ids of an unused slot
    // have to be -1 and not the 0 of static storage.
    for (tGPUSensor &g : GPUSensors) clearRecord(g);
    nGPUSensors = 0;
    nGPUSensorsUsed = 0;
    return 0;
}

void SimCore_GPUSensor_GetParams(tInfo *simParam)
{
    // Without parameters every setting takes its default.
    tInfo *none = simParam ? nullptr : InfoNew();
    // A temporary empty set stands in for the missing parameters and is deleted at the end of the
    // function, so the readers below need no null test.
    if (none != nullptr) simParam = none;
    // time-outs above 0 s: at 0 or below every job and every connect would time out at once
    iGetNumAbove(simParam, "GPUSensor.Timeout_s", 2, 0, HUGE_VAL, &Timeout_s);
    iGetNumAbove(simParam, "GPUSensor.ConnectTimeout_s", 20, 0, HUGE_VAL, &ConnectTimeout_s);
    SensorZidSyncDebug = iGetIntOpt(simParam, "GPUSensor.ZidSyncDebug", 0);
    const int active = iGetIntOpt(simParam, "GPUSensor.ZidSyncActive", 1);
    if (active != SensorZidSyncActive && SensorZidSyncDebug)
        Log("SensorZidSync: SensorZidSyncActive=%d\n", active);
    SensorZidSyncActive = active;

    IniSchedDebug = iGetIntOpt(simParam, "GPUSensor.IniSched.Debug", 0);
    // The environment variable wins over the parameter file, even when it is set to an empty text,
    // which turns scheduling off.
    const char *env = getenv("INISCHED");
    const char *text = env ? env : iGetStrOpt(simParam, "GPUSensor.IniSched", "");
    std::string t = text ? text : "";
    auto is = [&](const char *w) { return strcasecmp(t.c_str(), w) == 0; };
    // a number as the parameter readers take a switch: a whole number, 0 off, another on
    long num = 0;
    // "0" switches the schedule off, and "1" or "2" select the per-host algorithm. A text such as
    // "2x" is no whole number, matches no word either and ends in the branch for unknown values.
    const bool number = iTextWhole(t.c_str(), LONG_MIN, LONG_MAX, &num) == 1;
    if (t.empty() || is("none") || is("off") || is("no") || is("n") || (number && num == 0))
        Scheduling = Sched_Off;
    else if (is("bogo1"))
        Scheduling = Sched_Bogo1;
    else if (is("bogo2") || is("y") || is("yes") || is("on") || (number && num != 0))
        Scheduling = Sched_Bogo2; // a true switch selects the per-host algorithm
    else {
        // the file's key is refused by key and file; the environment's variable only named
        if (env == nullptr)
            iValueError(simParam, "GPUSensor.IniSched",
                        "Value '%s' is none of 'bogo1', 'bogo2' or a switch (0 or 1, no or yes, "
                        "off or on, none)",
                        t.c_str());
        else
            Log("INISCHED: Unknown algorithm '%s' (ignored)\n", t.c_str());
        Scheduling = Sched_Off;
    }
    // The asterisk is part of the key: this is the limit for hosts without a key of their own.
    // INISCHED_JOBLIMIT replaces this default, but a "GPUSensor.JobLimit.<host>" key still goes
    // first in InitScheduling. atoi gives 0 for a text without a number, which means no limit.
    DefaultJobLimit = iGetIntOpt(simParam, "GPUSensor.JobLimit.*", 0);
    if (const char *jl = getenv("INISCHED_JOBLIMIT")) DefaultJobLimit = atoi(jl);
    if (none != nullptr) InfoDelete(none);
}

void SimCore_GPUSensor_SetMinInst(int n)
{
    nGPUSensorsMin = n;
}

int SimCore_GPUSensor_MinInstRegistered(void)
{
    // Compares with the number the connect step asked for. StartupParamsAsInfo sets that minimum
    // to 0 when the start-up message lists no sensors, and the answer is then true at once.
    return nGPUSensors >= nGPUSensorsMin;
}

void SimCore_GPUSensor_SetStartMovies(int on)
{
    StartMovies = on;
}

tInfo *SimCore_GPUSensor_GetStartupInfo(void)
{
    return StartupInfo;
}

// Copies before it frees, so running out of memory leaves the previous message and its parameters
// in place. On success the old parameter set is deleted, so a pointer from GetStartupInfo must not
// be kept across this call.
void SimCore_GPUSensor_CopyStartupInfo(const char *msg, int len)
{
    char *copy = static_cast<char *>(malloc(size_t(len > 0 ? len : 1)));
    if (copy == nullptr) return;
    if (len > 0) memcpy(copy, msg, size_t(len));
    free(StartupMsg);
    StartupMsg = copy;
    StartupMsgLen = len;
    if (StartupInfo) InfoDelete(StartupInfo);
    StartupInfo = paramsFromMessage(StartupMsg, StartupMsgLen);
}

// SimCore.StartupInf goes before the parameters built from the message. Null means that no sensor
// is listed, and callers then fall back to keeping every live client or to mapping by file order.
// With a message that names no sensor it also lowers the required minimum to 0.
tInfo *SimCore_GPUSensor_StartupParamsAsInfo(void)
{
    if (SimCore.StartupInf != nullptr) return SimCore.StartupInf;
    if (StartupInfo == nullptr) return nullptr;
    if (sensorN(StartupInfo) > 0) return StartupInfo;
    nGPUSensorsMin = 0;
    return nullptr;
}

int SimCore_GPUSensor_StartInstance(int id, int instance, int device)
{
    char exe[4096];
    snprintf(exe, sizeof exe, "%s/GUI/Zozur.exe", SimCore.InstallDir ? SimCore.InstallDir : ".");
    const std::string sid = std::to_string(id), sinst = std::to_string(instance),
                      sdev = std::to_string(device);
    // The array only borrows its texts, so exe and the three strings have to live until the spawn
    // call has returned. The closing null pointer marks its end.
    const char *argv[] = {exe,           "-GPUSensor", sid.c_str(), "-VKInstance",
                          sinst.c_str(), "-apphost",   "localhost", "-headless",
                          "-GPU",        sdev.c_str(), nullptr};
    reapStarted();
    const int pid = QOR_U8_spawnv(QOR_U8_P_DETACH, exe, argv);
    if (pid < 0) {
        LogErrF(EC_GPUSensor, "CreateProcess failed (%lu).", (unsigned long)errno);
        return -1;
    }
    // Kept so that reapStarted can collect the program once it ends and no zombie stays behind.
    // Success means that the process was created, not that it is listening yet.
    Started.push_back(pid);
    return 0;
}

// Returns 1 when there is nothing to connect to and 0 otherwise. Failed requests are only logged,
// so the caller learns from MinInstRegistered whether enough clients have come.
int SimCore_GPUSensor_TriggerMovies(tInfo *params)
{
    TriggerMoviesCalled = 1;
    // Purges the clients that are gone before the loop below looks for existing connections, so a
    // dead record cannot make an instance count as connected.
    SimCore_GPUSensor_Reset();
    if (params == nullptr) params = SimCore_GPUSensor_StartupParamsAsInfo();
    if (params == nullptr) return 1;
    const int n = sensorN(params);
    if (n < 1) return 1;
    nGPUSensorsMin = n;
    const int vkInstance = iGetIntOpt(params, "VKInstance", 0);

    for (int i = 0; i < n; i++) {
        char key[64];
        snprintf(key, sizeof key, "GPU.Sensor.%d.ID", i);
        const int id = iGetIntOpt(params, key, i);
        snprintf(key, sizeof key, "GPU.Sensor.%d.Host", i);
        const std::string host = iGetStrOpt(params, key, "localhost");
        snprintf(key, sizeof key, "GPU.Sensor.%d.DeviceID", i);
        const int device = iGetIntOpt(params, key, 0);
        const int port = instancePort(params, i);

        uint32_t ip;
        if (!resolve(host.c_str(), &ip, nullptr)) {
            if (dbg()) Log("GPUSensors: Could not resolve hostname '%s'\n", host.c_str());
            break;
        }
        if (dbg())
            Log("GPUSensors: Checking if %s:%u is connected\n", host.c_str(), unsigned(port));
        bool connected = false;
        for (int j = 0; j < nGPUSensors; j++) {
            const tGPUSensor &g = GPUSensors[j];
            if (dbg())
                Log("GPUSensors: GPUSensor[%u]: %s:%u\n", unsigned(j), g.Hostname ? g.Hostname : "",
                    unsigned(g.Port));
            // Both addresses are in host byte order. The ID plays no part in this test: the same
            // address and port mean the same program.
            if (g.IP4Addr == ip && g.Port == port) connected = true;
        }
        if (connected) {
            if (dbg())
                Log("GPUSensors: Zozur on %s:%u is already connected.\n", host.c_str(),
                    unsigned(port));
            continue;
        }
        // A program that already listens is tried first, and one is started only when that request
        // fails. The second request repeats its attempts for up to ConnectTimeout_s, which gives
        // the new program time to open its port.
        if (StartMovies) {
            if (connectRequest("localhost", port) != 0) {
                SimCore_GPUSensor_StartInstance(id, vkInstance, device);
                connectRequest("localhost", port);
            }
        } else if (connectRequest(host.c_str(), port) != 0) {
            LogWarnF(EC_GPUSensor, "Could not connect to %s:%d", host.c_str(), port);
        }
    }
    return 0;
}

// Host name and id together identify a client, so one that connects again gets its old slot back
// with the new connection. It returns as unused and without a cluster until New maps it. The
// return is 1 when the table is full or memory runs out.
int SimCore_GPUSensor_Register(const char *host, int port, int id, int client, int type)
{
    if (host == nullptr) host = "";
    tGPUSensor *g = nullptr;
    for (int i = 0; i < nGPUSensors && g == nullptr; i++)
        if (GPUSensors[i].ID == id && GPUSensors[i].Hostname &&
            strcmp(GPUSensors[i].Hostname, host) == 0)
            g = &GPUSensors[i];
    if (g == nullptr) {
        if (nGPUSensors >= GPUSensor_MaxInst) {
            LogErrF(EC_GPUSensor, "GPUSensor: Max. no. of GPU Sensors (%d) is exceeded.",
                    GPUSensor_MaxInst);
            return 1;
        }
        // Copied before a slot is taken, so a failure leaves the count of records unchanged.
        char *copy = strdup(host);
        if (copy == nullptr) return 1;
        g = &GPUSensors[nGPUSensors++];
        clearRecord(*g);
        g->ID = id;
        g->Hostname = copy;
        g->IP4Addr = ZidsClientIP4Addr(client);
        g->Port = port;
    }
    g->Type = type;
    g->ZidID = client;
    g->State = GPUSensor_Unused;
    g->SensorClusterID = -1;
    g->SensorClusterFile = -1;
    const Name nm(g);
    Log("%s registered (port %d)\n", nm.s, port);
    if (dbg()) Log("GPUSensors: %s registered\n", nm.s);
    return 0;
}

// qsort moves whole records as bytes, so the owned texts travel with them and nothing is freed.
// Record pointers and dictionary addresses taken earlier then refer to the slot and not to the
// client.
void SimCore_GPUSensor_Sort(void)
{
    qsort(GPUSensors, size_t(nGPUSensors), sizeof(tGPUSensor), SimCore_GPUSensor_CompareInstance);
}

// Binds the three times of each client to its own record, or to the shared dummy when dummy is
// set. The names are made from the ID, so the dummy call has to come before records are cleared: a
// cleared record has ID -1 and is skipped, and its names would keep their old address.
void SimCore_GPUSensor_DeclQuants(int dummy)
{
    char name[96];
    for (int i = 0; i < nGPUSensors; i++) {
        tGPUSensor &g = GPUSensors[i];
        if (g.ID < 0) continue;
        tGPUSensor &s = dummy ? DummyRec : g;
        snprintf(name, sizeof name, "SC.GPUSensor.%d.TimeJobStart", g.ID);
        DDefDouble4(nullptr, name, "s", &s.TimeJobStart, DDictPlace_None);
        snprintf(name, sizeof name, "SC.GPUSensor.%d.TimeJobFinish", g.ID);
        DDefDouble4(nullptr, name, "s", &s.TimeJobFinish, DDictPlace_None);
        snprintf(name, sizeof name, "TGPU.GPUSensor.%d.Total", g.ID);
        DDefDouble4(nullptr, name, "s", &s.TimeJob, DDictPlace_None);
    }
}

// Ends the last test run and then closes the gaps in the table. Buffers and states are dropped for
// every record, whereas host, port and connection stay with the clients that are kept.
void SimCore_GPUSensor_Reset(void)
{
    SimCore_GPUSensor_DeclQuants(1);
    for (int i = 0; i < nGPUSensors; i++) {
        tGPUSensor &g = GPUSensors[i];
        free(g.Buf);
        g.Buf = g.BufPtr = nullptr;
        free(g.HDF5OutPath);
        g.HDF5OutPath = nullptr;
        g.State = GPUSensor_Unused;
        g.UpdateVis = 0;
        g.BufSize = g.MaxMsgSize = 0;
        g.TimeJob = g.TimeJobStart = g.TimeJobFinish = 0;
    }

    // Keep the clients still up that the start-up parameters ask for (every one without them).
    tInfo *params = SimCore_GPUSensor_StartupParamsAsInfo();
    const int n = sensorN(params);
    int kept = 0;
    for (int i = 0; i < nGPUSensors; i++) {
        tGPUSensor &g = GPUSensors[i];
        bool keep = g.ZidID > 0 && ZidsClientUp(g.ZidID);
        if (keep && params != nullptr) {
            bool listed = false;
            for (int j = 0; j < n && !listed; j++) listed = instancePort(params, j) == g.Port;
            keep = listed;
        }
        if (!keep) {
            if (dbg()) Log("GPUSensors: %s: purged\n", Name(&g).s);
            clearRecord(g);
            continue;
        }
        if (kept != i) {
            // A plain copy hands the owned pointers to the new slot; the old one is then blanked
            // without freeing. With slot 0 purged and slots 1 and 2 live, they move to 0 and 1 in
            // the same order and kept ends at 2.
            GPUSensors[kept] = g;
            g = tGPUSensor{}; // the texts moved on
            clearRecord(g);
        }
        kept++;
    }
    nGPUSensors = kept;
    if (dbg()) {
        Log("Available GPUSensor:\n");
        for (int i = 0; i < nGPUSensors; i++) Log("    %s\n", Name(&GPUSensors[i]).s);
    }
}

void SimCore_GPUSensor_Cleanup(void)
{
    // The lists go first because they point into the table. The dictionary is likewise moved to
    // the dummy record while the IDs are still there to build the names from.
    IniJobLists.clear();
    SimCore_GPUSensor_DeclQuants(1);
    free(StartupMsg);
    StartupMsg = nullptr;
    StartupMsgLen = 0;
    if (StartupInfo) InfoDelete(StartupInfo);
    StartupInfo = nullptr;
    for (tGPUSensor &g : GPUSensors) clearRecord(g);
    nGPUSensors = nGPUSensorsUsed = 0;
    TriggerMoviesCalled = 0;
    reapStarted();
    // The settings of the command line and the parameters go back to their start values.
    nGPUSensorsMin = 0;
    StartMovies = 0;
    nSensorSyncGroups = 0;
    SensorZidSyncActive = 1;
    SensorZidSyncDebug = 0;
    Timeout_s = 2;
    ConnectTimeout_s = 20;
    Scheduling = Sched_Off;
    IniSchedDebug = 0;
    DefaultJobLimit = 0;
    SeqPos = -1;
}

// ---- test run ----

int SimCore_GPUSensor_New(void)
{
    // Only the start-up's internal first initialisation has nothing to map: a test run named on
    // the command line is a real start although it is the first, and its sensors need clients.
    if ((SimCore.FirstInit && !SimCore.RealStart) || AppStartInfo.ModelCheck) return 0;

    const bool syncDbg = SensorZidSyncDebug != 0;
    if (syncDbg) Log("SensorZidSync: Delete '%s*' sync groups\n", "SensorSync");
    // The group list is taken as a copy before anything is deleted, so deleting does not disturb
    // the loop. Comparing 10 characters covers the whole prefix, so "SensorSync0" and
    // "SensorSync12" both match.
    int groups[ZidsMaxSyncGroups];
    const int nGroups = ZidsSyncGroupsList(groups);
    for (int i = 0; i < nGroups; i++)
        if (strncmp(ZidsSyncGroupGetName(groups[i]), "SensorSync", 10) == 0)
            ZidsSyncGroupDelete(groups[i]);
    nSensorSyncGroups = 0;

    // Drops the mapping of the previous run. An instance that gets no cluster below keeps -1, and
    // both the reading of the parameters and Assign pass over it.
    for (int i = 0; i < nGPUSensors; i++) GPUSensors[i].SensorClusterID = -1;
    tInfo *params = SimCore_GPUSensor_StartupParamsAsInfo();
    const int n = sensorN(params);
    char key[96];
    // The start-up parameters name the cluster of each instance, and here a listed instance that
    // has not registered ends the start with an error. In the other branch a missing instance is
    // merely skipped.
    if (n > 0) {
        for (int i = 0; i < n; i++) {
            snprintf(key, sizeof key, "GPU.Sensor.%d.ID", i);
            const int id = iGetIntOpt(params, key, i);
            tGPUSensor *g = SimCore_GPUSensor_GetGPUSensorByID(id);
            if (g == nullptr) {
                LogErrF(EC_Init, "GPUSensor: Instance %d has not registered with the SimProg\n",
                        id);
                LogErrF(EC_Init, "%s: Could not get GPUSensor ID Mapping.", "SensorCluster");
                return -1;
            }
            snprintf(key, sizeof key, "GPU.Sensor.%d.SensorClusterID", i);
            g->SensorClusterID = iGetIntOpt(params, key, -1);
            snprintf(key, sizeof key, "GPU.Sensor.%d.SensorClusterList", i);
            g->SensorClusterFile = InfoParam_Str2FileId(iGetStrOpt(params, key, ""));
            if (g->SensorClusterFile < 0) {
                LogErrF(EC_Init, "GPUSensor: Instance %d could not find associated info file\n",
                        id);
                LogErrF(EC_Init, "%s: Could not get GPUSensor ID Mapping.", "SensorCluster");
                return -1;
            }
        }
    } else {
        // Clusters of the vehicle and trailer files, in file order, go to instances 1, 2, 3 ...
        int nextId = 1;
        // With two clusters in the first file and one in the second, instances 1 and 2 get
        // clusters 0 and 1 of the first, and instance 3 gets cluster 0 of the second. The number
        // moves on even when no such instance is registered, so one missing client does not shift
        // the others.
        for (int k = 0;; k++) {
            const int id = InfoParam_No2FileId(k);
            if (id < 0) break;
            if (!InfoParam_DefinesSensorInstances(id)) continue;
            tInfo *inf = InfoParam_GetInf(id);
            const int c = inf ? iGetIntOpt(inf, "SensorCluster.N", 0) : 0;
            for (int j = 0; j < c; j++, nextId++) {
                tGPUSensor *g = SimCore_GPUSensor_GetGPUSensorByID(nextId);
                if (g == nullptr) continue;
                g->SensorClusterID = j;
                g->SensorClusterFile = id;
            }
        }
    }

    for (int i = 0; i < nGPUSensors; i++) {
        tGPUSensor &g = GPUSensors[i];
        if (g.SensorClusterID < 0) continue;
        if (readCluster(g) != 0) return -1;
    }
    // A second loop, so that no client receives a configuration before the clusters of all mapped
    // clients have been read without error.
    for (int i = 0; i < nGPUSensors; i++)
        if (GPUSensors[i].Type >= GPUSensor_USonicRSI && GPUSensors[i].Type <= GPUSensor_CameraRSI)
            sendConfig(GPUSensors[i]);
    IniJobLists.clear();
    SeqPos = -1;
    return 0;
}

// Null has two meanings: without a message no client serves this cluster, and with a logged error
// the table or the type does not fit. A hit moves the client to Assigned, the state in which
// AllReady and the schedule wait for it.
tGPUSensor *SimCore_GPUSensor_Assign(int64_t clusterKey, int type)
{
    if (nGPUSensors == 0 && !TriggerMoviesCalled) {
        LogErrF(EC_GPUSensor, "GPUSensor: Initialization error detected! Project Update incomplete "
                              "(VK_Main.c out of date)!");
        return nullptr;
    }
    for (int i = 0; i < nGPUSensors; i++) {
        tGPUSensor &g = GPUSensors[i];
        if (g.SensorClusterID < 0) continue;
        // The key holds the file id in the upper half and the cluster number in the lower one.
        // File 2 and cluster 3 give 2 * 4294967296 + 3 = 8589934595. The widening before the shift
        // is needed, as shifting an int by 32 is undefined.
        if ((int64_t(g.SensorClusterFile) << 32) + g.SensorClusterID != clusterKey) continue;
        if (g.Type != type) {
            LogErrF(EC_GPUSensor, "GPUSensor: Invalid sensor type");
            return nullptr;
        }
        simCore_GPUSensor_SetState(&g, GPUSensor_Assigned);
        return &g;
    }
    return nullptr;
}

// Entries are packed without gaps, since n counts only the clients that pass the filter. Two of
// them give a length of 12 + 2 * 16 = 44 bytes; with none the bare header of 12 bytes is still
// published. The buffer is sized for a full table.
void SimCore_GPUSensor_SendVisClientCfg(void)
{
    unsigned char m[12 + 16 * GPUSensor_MaxInst];
    memset(m, 0, sizeof m);
    m[1] = AnimMsg_VisClientCfg;
    int n = 0;
    for (int i = 0; i < nGPUSensors; i++) {
        const tGPUSensor &g = GPUSensors[i];
        if ((g.State != GPUSensor_Assigned && g.State != GPUSensor_Ready) || !g.UpdateVis ||
            g.ID <= 127 || g.Type < GPUSensor_USonicRSI || g.Type > GPUSensor_LidarRSI)
            continue;
        unsigned char *e = m + 12 + 16 * n++;
        hostVal<int32_t>(e, g.ID);
        hostVal<int32_t>(e + 4, int32_t(g.IP4Addr));
        hostVal<int32_t>(e + 8, g.Port);
        hostVal<int32_t>(e + 12, g.Type);
    }
    const int len = 12 + 16 * n;
    hostVal<int32_t>(m + 4, len);
    hostVal<int32_t>(m + 8, n);
    SimCore_Anim_PublishMsg(AnimMsg_VisClientCfg, m, len);
}

int SimCore_GPUSensor_ZidBufConfig(void)
{
    for (int i = 0; i < nGPUSensors; i++) {
        tGPUSensor &g = GPUSensors[i];
        if (!typed(g)) continue;
        if (g.Type != GPUSensor_FSpacePlus) {
            // Added to the sizes already in the record, so this function may run only once after
            // they were built up. Reset puts them back to 0 for the next test run.
            g.MaxMsgSize += 4;
            g.BufSize += 4;
        }
        ZidsSetBigAppMsgSize(g.ZidID, int(std::min<uint64_t>(g.MaxMsgSize, INT_MAX)));
        free(g.Buf);
        g.Buf = g.BufPtr = nullptr;
        // A size of 0 leaves the buffer null, and ZidMsg_Eval then refuses every result of this
        // client as corrupted.
        if (g.BufSize == 0) continue;
        g.Buf = static_cast<unsigned char *>(calloc(1, size_t(g.BufSize)));
        if (g.Buf == nullptr) {
            LogErrF(EC_GPUSensor, "GPUSensor: Memory allocation failed.");
            return 1;
        }
        g.BufPtr = g.Buf;
    }
    return 0;
}

void SimCore_GPUSensor_AddDStoreInfos(tInfo *info)
{
    if (info == nullptr) return;
    InfoSetInt(info, "GPUSensors.Count", nGPUSensorsUsed);
    InfoAddLineBehind(info, nullptr, "");
}

void SimCore_GPUSensor_PrintSensorInfo(void)
{
    if (!dbg()) return;
    Log("GPUSensors: List of Sensors for this TestRun:\n");
    for (int i = 0; i < nGPUSensors; i++) {
        const tGPUSensor &g = GPUSensors[i];
        if (!typed(g)) continue;
        Log("GPUSensors:   %s #%d: ID=%d, Host=%s, ZidID=%d, State: %s\n", "GPUSensor", i, g.ID,
            g.Hostname ? g.Hostname : "", g.ZidID,
            g.State == GPUSensor_Unused ? "Connected" : "Error");
    }
}

// ---- client messages ----

int SimCore_GPUSensor_ZidMsg_Eval(const char *data, int len, int client)
{
    tGPUSensor *g = SimCore_GPUSensor_GetGPUSensorByZidID(client);
    if (g == nullptr) return 1;
    // A big result reaches the dispatcher cut; the library keeps it whole.
    int blen = 0;
    const void *whole = ZidsGetLastAppMsgBuf(&blen);
    const unsigned char *p = reinterpret_cast<const unsigned char *>(data);
    // The buffer of the library is used only if it is at least as long and starts with the same
    // bytes, up to 16 of them. Otherwise it may belong to another message, and the data passed in
    // is taken.
    if (whole != nullptr && blen >= len && memcmp(whole, data, size_t(std::min(len, 16))) == 0) {
        p = static_cast<const unsigned char *>(whole);
        len = blen;
    }
    // The write position counts, not just the message size. With 1000 bytes of buffer and 600
    // filled, a message of 400 still fits and one of 401 is refused. Nothing is copied then and
    // the state stays as it was.
    if (g->Buf == nullptr || g->BufPtr == nullptr || len < 0 ||
        uint64_t(g->BufPtr - g->Buf) + uint64_t(len) > g->BufSize) {
        LogErrF(EC_GPUSensor, "GPUSensor %d: Result msg corrupted.", g->ID);
        return 1;
    }
    memcpy(g->BufPtr, p, size_t(len));
    // A camera result overwrites the last one from the start of the buffer, while the other types
    // append. An FSpacePlus job may come in several messages and stays in its state until the
    // buffer is full; for the rest a single message completes the job.
    if (g->Type == GPUSensor_CameraRSI) {
        g->BufPtr = g->Buf; // one message per job
    } else {
        g->BufPtr += len;
        if (g->Type == GPUSensor_FSpacePlus && uint64_t(g->BufPtr - g->Buf) < g->BufSize) return 0;
    }
    // This state makes Sync hand the buffer to the extraction function once the job is due.
    g->State = GPUSensor_Buffering;
    g->TimeJob = SysGetTime() - g->TimeJobStartWC;
    return 0;
}

int SimCore_GPUSensor_ZidMsg_Error(const char *data, int len, int client)
{
    tGPUSensor *g = SimCore_GPUSensor_GetGPUSensorByZidID(client);
    if (g == nullptr) return 1;
    // The code is in bytes 2 and 3 and the text from byte 4 on. A message that is too short leaves
    // the code at 0, which is logged as an error. The text is copied and closed here, because the
    // message need not end in a NUL; it is cut after 1023 characters.
    int16_t code = 0;
    if (len >= 4) memcpy(&code, data + 2, 2);
    char text[1024] = "";
    if (len > 4) {
        const int n = std::min(len - 4, int(sizeof text) - 1);
        memcpy(text, data + 4, size_t(n));
        text[n] = '\0';
    }
    static const char *const kinds[] = {"FSpace", "USonicRSI", "RadarRSI", "LidarRSI", "CameraRSI"};
    const char *kind = typed(*g) ? kinds[g->Type] : "";
    // Both ends belong to the range: -60, -65 and -69 are logged as warnings, -70 and -59 as
    // errors.
    if (code >= -69 && code <= -60)
        LogWarnF(EC_GPUSensor, "%s: %s (%d)", kind, text, code);
    else
        LogErrF(EC_GPUSensor, "%s: %s (%d)", kind, text, code);
    return 0;
}

// A client keeps the group it is in. Otherwise it joins the first sensor group that accepts it,
// and a new group is made only when none does, so clients share groups where they can. The return
// is the group, or -1 on failure.
int SimCore_GPUSensor_AssignZidSyncGroup(int client)
{
    int grp = ZidsClientSyncGroup(client);
    if (grp >= 0) return grp;
    int groups[ZidsMaxSyncGroups];
    const int n = ZidsSyncGroupsList(groups);
    for (int i = 0; i < n; i++)
        if (strncmp(ZidsSyncGroupGetName(groups[i]), "SensorSync", 10) == 0 &&
            ZidsClientJoinSyncGroup(client, groups[i]) == 0)
            return groups[i];
    char name[32];
    snprintf(name, sizeof name, "%s%d", "SensorSync", nSensorSyncGroups++);
    grp = ZidsSyncGroupCreate(name);
    if (grp < 0 || ZidsClientJoinSyncGroup(client, grp) != 0) return -1;
    return grp;
}

namespace {

// A range test that depends on the order of the state enum: the states from Ready to Buffering
// must stay next to each other.
bool inJob(int state)
{
    return state >= GPUSensor_Ready && state <= GPUSensor_Buffering;
}

// Disables clients that went away or exceeded the time-out. 0, or -1 after disabling one;
// *earliest: the earliest deadline cycle of the running jobs (UINT_MAX when none).
int checkDeadlines(unsigned *earliest)
{
    // Handles all lost connections in one pass, but at most one time-out per call, since it
    // returns right after disabling that client. Real-time mode reports a late job and lets the
    // cycle go on; in the other mode Sync holds the cycle for it.
    const unsigned cycle = SimCore.CycleNo;
    int rv = 0;
    // Only clients that take part in the run count; a disabled one stays out.
    for (int i = 0; i < nGPUSensors; i++) {
        tGPUSensor &g = GPUSensors[i];
        if (typed(g) && inJob(g.State) && !ZidsClientUp(g.ZidID)) {
            SimCore_GPUSensor_Disable(&g, "Connection lost");
            rv = -1;
        }
    }
    tGPUSensor *first = nullptr;
    *earliest = UINT_MAX;
    for (int i = 0; i < nGPUSensors; i++) {
        tGPUSensor &g = GPUSensors[i];
        // A job already marked too long is counted only in real-time mode, the only mode in which
        // the code below sets that mark.
        const bool running = g.State == GPUSensor_Processing ||
                             g.State == GPUSensor_ProcessingFirst ||
                             (VK_RT_active && g.State == GPUSensor_ProcessingTooLong);
        if (typed(g) && running && g.CycleDeadline < *earliest) {
            *earliest = g.CycleDeadline;
            first = &g;
        }
    }
    const double now = SysGetTime();
    if (VK_RT_active) {
        for (int i = 0; i < nGPUSensors; i++) {
            tGPUSensor &g = GPUSensors[i];
            if (typed(g) && g.State == GPUSensor_ProcessingTooLong &&
                now - g.TimeJobStartWC >= Timeout_s) {
                SimCore_GPUSensor_Disable(&g, "Timeout");
                return -1;
            }
        }
        // Real time acts only after the deadline cycle and the other mode within it. For a
        // deadline of 100 that is from cycle 101 here, but from 100 in the test further down,
        // because there Sync is already waiting in cycle 100.
        if (first != nullptr && first->CycleDeadline < cycle) {
            if (now - first->TimeJobStartWC >= Timeout_s) {
                SimCore_GPUSensor_Disable(first, "Timeout");
                return -1;
            }
            // The change of state limits the warning to once per job. The loop above then checks
            // the job against the time-out on each later call. A job in ProcessingFirst gets no
            // warning and keeps its state.
            if (first->State == GPUSensor_Processing) {
                LogWarnF(EC_GPUSensor, "GPUSensor %s: Cycle too long (CycleNo=%u, Time=%.3f).",
                         Name(first).s, cycle, SimCore.Time);
                simCore_GPUSensor_SetState(first, GPUSensor_ProcessingTooLong);
            }
        }
        return rv;
    }
    // Both conditions are needed: a slow job whose result is not due yet is left alone, and a due
    // job still gets the full Timeout_s of system time from its start.
    if (first != nullptr && first->CycleDeadline <= cycle &&
        now - first->TimeJobStartWC >= Timeout_s) {
        SimCore_GPUSensor_Disable(first, "Timeout");
        return -1;
    }
    return rv;
}

// The next state is tested too, so that a requested end of the simulation stops the waiting in
// Sync before the change of state is carried out.
bool simulating()
{
    return SimCore.State == SCState_Simulate && SimCore.NextState == SCState_Simulate;
}

} // namespace

// Called in the cycle with an optional handler for messages. It first lets results come in,
// waiting for due jobs when not in real time, and then extracts the buffered results whose cycle
// has been reached.
void SimCore_GPUSensor_Sync(void (*handler)(void))
{
    if (nGPUSensorsUsed == 0 || !simulating()) return;
    // Set for the time of the wait and taken back in the last line. The code in between leaves its
    // loops by break and not by return, so that last line is reached.
    ZidsSetOption(ZidsOpt_PollMsgsOnly, 1, 0);
    unsigned earliest;
    if (handler) handler();
    if (VK_RT_active) {
        if (simulating()) checkDeadlines(&earliest);
    } else {
        // The cycle does not pass a due job until its result came, its client went or it
        // timed out; messages are handled meanwhile.
        while (simulating()) {
            // A disabled client ends the wait for this cycle, and the buffered results below are
            // still extracted. Without a running job earliest is UINT_MAX, and the next test ends
            // the loop at once.
            if (checkDeadlines(&earliest) < 0) break;
            if (SimCore.CycleNo < earliest) break;
            if (ZidsWaitIO(100)) {
                ZidsPoll(42.0);
                if (handler) handler();
            }
        }
    }
    for (int i = 0; i < nGPUSensors; i++) {
        tGPUSensor &g = GPUSensors[i];
        // A result that came early stays in the buffer until its due cycle. One that is due in
        // cycle 120 and arrives in cycle 115 is extracted in 120, so the simulated latency does
        // not depend on how fast the client was.
        if (!typed(g) || g.State != GPUSensor_Buffering || SimCore.CycleNo < g.CycleDue) continue;
        if (tGPUSensorResBufExtrFunc extract = simCore_GPUSensor_ResBufExtr(g.Type))
            extract(&g);
        else
            LogErrF(EC_GPUSensor, "GPUSensor result not assignable.");
    }
    ZidsSetOption(ZidsOpt_PollMsgsOnly, 0, 0);
}

void SimCore_GPUSensor_SetAllBusy(void)
{
    for (int i = 0; i < nGPUSensors; i++)
        if (GPUSensors[i].State == GPUSensor_Assigned) {
            // One waiting client is enough, as the extended time-out applies to the wait as a
            // whole.
            SimCore_AnmWait_ExtendTimeout(SimCore.AnimWaitTime);
            return;
        }
}

int SimCore_GPUSensor_AllReady(void)
{
    // Assigned means mapped but not yet reported ready. Clients that were not assigned or have
    // been disabled do not hold up the start.
    for (int i = 0; i < nGPUSensors; i++)
        if (typed(GPUSensors[i]) && GPUSensors[i].State == GPUSensor_Assigned) return 0;
    return 1;
}

void SimCore_GPUSensor_LogTimeOut(void)
{
    for (int i = 0; i < nGPUSensors; i++) {
        tGPUSensor &g = GPUSensors[i];
        if (typed(g) && g.State == GPUSensor_Assigned)
            Log("GPUSensor %s: Timeout during initialization\n", Name(&g).s);
    }
    LogErrF(EC_GPUSensor, "One or more GPUSensors not ready in time");
}

// ---- initialisation schedule ----

int SimCore_GPUSensor_InitScheduling(tInfo *simParam)
{
    // The result says whether scheduling is switched on, not whether there is anything to release:
    // it is 1 even with an empty table.
    IniJobLists.clear();
    if (Scheduling == Sched_Off || nGPUSensors == 0) return Scheduling != Sched_Off;

    std::vector<tGPUSensor *> recs;
    for (int i = 0; i < nGPUSensors; i++)
        if (typed(GPUSensors[i]) && GPUSensors[i].State == GPUSensor_Assigned) {
            // The state counts up: 0 waits for its release, 1 has been released and is loading, 2
            // is ready. Only state 1 takes up a place within the job limit of the host.
            GPUSensors[i].IniSchedState = 0;
            recs.push_back(&GPUSensors[i]);
        }
    // Brings the records of a host together, which the grouping below relies on, as it compares
    // only with the last list made. The stable sort keeps table order within a host, and with it
    // the order of release.
    std::stable_sort(recs.begin(), recs.end(), [](const tGPUSensor *a, const tGPUSensor *b) {
        return compar_by_host(a, b) < 0;
    });
    for (tGPUSensor *g : recs) {
        const char *host = g->Hostname ? g->Hostname : "";
        if (IniJobLists.empty() || IniJobLists.back().Host != host)
            IniJobLists.push_back({host, {}, 0});
        IniJobLists.back().Recs.push_back(g);
    }
    for (IniJobList &l : IniJobLists) {
        char key[320];
        snprintf(key, sizeof key, "GPUSensor.JobLimit.%s", l.Host.c_str());
        const int lim = simParam ? iGetIntOpt(simParam, key, DefaultJobLimit) : DefaultJobLimit;
        // For a host with four records a limit of 2 releases two at a time, while 0 becomes 4 and
        // releases them all in the first call.
        l.Limit = lim >= 1 ? lim : int(l.Recs.size());
    }

    if (IniSchedDebug) {
        Log("INISCHED: Using GPU Sensor init scheduling algorithm #%d\n", Scheduling);
        Log("INISCHED: Scheduling %d of %d GPU Sensors on %d hosts\n", int(recs.size()),
            nGPUSensors, int(IniJobLists.size()));
        Log("INISCHED: Default JobLimit = %d%s\n", DefaultJobLimit,
            DefaultJobLimit < 1 ? " (no limit)" : "");
        for (size_t i = 0; i < IniJobLists.size(); i++) {
            const IniJobList &l = IniJobLists[i];
            Log("INISCHED: IniJobList[%2d] @ %s:\n", int(i), l.Host.c_str());
            Log("INISCHED:    JobLimit = %d\n", l.Limit);
            for (size_t j = 0; j < l.Recs.size(); j++)
                Log("INISCHED:    #%2d: %-20s / GPUSensors[%2d]\n", int(j), Name(l.Recs[j]).s,
                    tableIndex(l.Recs[j]));
        }
    }
    return 1;
}

// Meant to be called again and again during initialisation. A call does not wait: it looks at the
// states the clients have reached, releases what is allowed now and returns.
void SimCore_GPUSensor_Schedule(void)
{
    if (Scheduling == Sched_Bogo1) {
        if (SeqPos >= nGPUSensors) return;
        if (SeqPos >= 0) {
            tGPUSensor &cur = GPUSensors[SeqPos];
            // Strictly one after the other: until the client released last is ready, no other one
            // on any host is released.
            if (cur.State != GPUSensor_Ready) return;
            if (IniSchedDebug)
                Log("INISCHED: GPU Sensor %s is ready, move on to next one\n", Name(&cur).s);
        }
        // Searches on from the last position for the next assigned client. When there is none, the
        // position becomes nGPUSensors and later calls return at the top.
        int p = SeqPos + 1;
        while (p < nGPUSensors &&
               !(typed(GPUSensors[p]) && GPUSensors[p].State == GPUSensor_Assigned))
            p++;
        SeqPos = p;
        if (p < nGPUSensors) {
            if (IniSchedDebug) Log("INISCHED: Send GeoComplete to %s\n", Name(&GPUSensors[p]).s);
            release(&GPUSensors[p]);
        }
        return;
    }
    if (Scheduling != Sched_Bogo2) return;
    // Hosts are independent of each other. Finished clients are counted out before new ones are
    // released, so a free place is filled in the same call. With a limit of 2 and three records,
    // the first call releases two, and the third follows as soon as one of them is ready.
    for (IniJobList &l : IniJobLists) {
        int busy = 0;
        for (tGPUSensor *g : l.Recs) {
            if (g->IniSchedState == 1 && g->State == GPUSensor_Ready) {
                g->IniSchedState = 2;
                if (IniSchedDebug) Log("INISCHED: GPU Sensor %s is ready\n", Name(g).s);
            }
            if (g->IniSchedState == 1) busy++;
        }
        for (tGPUSensor *g : l.Recs) {
            if (busy >= l.Limit) break;
            if (g->IniSchedState != 0) continue;
            if (IniSchedDebug)
                Log("INISCHED: Cycle #%u: Send GeoComplete to %s\n", SimCore.CycleNo, Name(g).s);
            release(g);
            g->IniSchedState = 1;
            busy++;
        }
    }
}

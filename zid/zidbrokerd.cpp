// zidbrokerd: the ZID broker. Keeps the list of running ZID servers (announce, denounce, forgets
// servers that stop announcing), answers identity and version questions and server-list
// queries over UDP, and exits on the QUIT command or SIGTERM. Listens on loopback unless told
// otherwise; every datagram is checked (length, kind, terminated texts) before it is used.
#include "zid/Zid.h"
#include "zid/ZidBroker.h"
#include "zid/ZidWire.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

const char kUsage[] =
    "usage: zidbrokerd [-p port] [-l address] [-e seconds] [-d]\n"
    "  -p port     UDP port (default: ZIDBROKERPORT, else 12345; 0 picks a free one)\n"
    "  -l address  IPv4 address to listen on (default: ZIDBROKERLISTEN, else 127.0.0.1);\n"
    "              servers on other hosts can announce only when this is not loopback\n"
    "  -e seconds  forget a server this long after its last announce (default 130)\n"
    "  -d          log every datagram to stderr\n";

const int kMaxServers = 256;        // announces beyond these are dropped
const int kMaxRecord = 2048;        // longest announce record kept [bytes]
const int kMaxReply = 65000;        // one datagram of the server list [bytes]
const int kSweepInterval_ms = 1000; // how often forgotten servers are removed while idle
// An entry whose announcer was heard within this time belongs to that socket: announces of the
// same server port from another socket do not take it over. A live server announces every 40 s.
const double kOwnerLive_ms = 60000;
const double kRefusalLogInterval_ms = 1000; // at most one refusal line per second

// One announced server.
struct Server {
    uint32_t addr;               // sender's IPv4 address, network order
    uint16_t srcPort;            // sender's UDP port, network order: the announcing socket
    uint16_t port;               // server's TCP port (host order)
    uint32_t pid;                // "PID" of the announce, 0 when absent
    double lastSeen;             // time of the last announce [ms]
    std::vector<uint8_t> record; // announce record as sent (validated)
    std::string host;            // host text of the record (for subsystem filtering)
};

struct Broker {
    int sock = -1;
    double expiry_ms = 130000;
    bool debug = false;
    uint32_t start = 0; // start time [s since 1970]
    std::vector<Server> servers;
    double lastRefusalLog = -1e300; // [ms] time of the last refusal line
    int nRefusalsQuiet = 0;         // refusals since then that were not logged
};

volatile sig_atomic_t s_stop = 0;

void onSignal(int)
{
    s_stop = 1;
}

void dbg(const Broker &b, const char *format, ...) __attribute__((format(printf, 2, 3)));
void dbg(const Broker &b, const char *format, ...)
{
    if (!b.debug) return;
    va_list ap;
    va_start(ap, format);
    fprintf(stderr, "zidbrokerd: ");
    vfprintf(stderr, format, ap);
    fputc('\n', stderr);
    va_end(ap);
}

// A refused datagram, always reported on stderr: someone tries to change an entry that is not
// theirs. At most one line per second, so that a flood cannot fill the log.
void refusal(Broker &b, const char *what, int port, const sockaddr_in &from)
{
    double now = ZidGetTime_ms();
    if (now - b.lastRefusalLog < kRefusalLogInterval_ms) {
        b.nRefusalsQuiet++;
        return;
    }
    char ip[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
    fprintf(stderr,
            "zidbrokerd: %s of server port %d from %s:%u refused: not the socket that announced "
            "it",
            what, port, ip, ntohs(from.sin_port));
    if (b.nRefusalsQuiet > 0) fprintf(stderr, " (%d more refused before)", b.nRefusalsQuiet);
    fputc('\n', stderr);
    b.lastRefusalLog = now;
    b.nRefusalsQuiet = 0;
}

bool isLoopback(uint32_t addrNet)
{
    return (ntohl(addrNet) >> 24) == 127;
}

void reply(const Broker &b, const sockaddr_in &to, const void *msg)
{
    sendto(b.sock, msg, zidMsgLength(msg), MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&to),
           sizeof to);
}

void forgetSilent(Broker &b)
{
    double now = ZidGetTime_ms();
    std::erase_if(b.servers, [&](const Server &s) {
        bool old = now - s.lastSeen > b.expiry_ms;
        if (old) dbg(b, "forget server port %u (no announce)", s.port);
        return old;
    });
}

// Announce: header, 100, reserved, record, tags up to the stop tag.
void onAnnounce(Broker &b, const uint8_t *m, int len, const sockaddr_in &from)
{
    if (len < 20 + ZidAnnounceFixedSize || zidGet16(m + 16) != ZidBrokerMagic) return;
    tZidAnnounce info;
    int n = zidMsg2Announce(&info, m + 20, len - 20, 0);
    if (n < 0 || n > kMaxRecord || info.port == 0) return;
    const char *cursor = reinterpret_cast<const char *>(m) + 20 + n, *tag;
    const char *end = reinterpret_cast<const char *>(m) + len;
    uint32_t pid = 0;
    int rc;
    while ((rc = zidTagNext(&cursor, end, &tag)) == 1)
        if (zidTagCmp(tag, "PID") == 0) pid = uint32_t(strtoul(zidTagValue(tag), nullptr, 10));
    if (rc != 0) return;

    // The host text as sent (the decoder replaces a host before "/" by this machine's name).
    const char *raw = reinterpret_cast<const char *>(m) + 20 + ZidAnnounceFixedSize;
    std::string host(raw + strlen(raw) + 1);

    Server *s = nullptr;
    for (Server &e : b.servers)
        if (e.addr == from.sin_addr.s_addr && e.port == info.port) s = &e;
    double now = ZidGetTime_ms();
    if (s && s->srcPort != from.sin_port && now - s->lastSeen < kOwnerLive_ms) {
        refusal(b, "announce", info.port, from);
        return;
    }
    if (!s) {
        if (int(b.servers.size()) >= kMaxServers) {
            dbg(b, "server list full, announce of port %u dropped", info.port);
            return;
        }
        b.servers.push_back(Server{});
        s = &b.servers.back();
        s->addr = from.sin_addr.s_addr;
        s->port = info.port;
        dbg(b, "new server port %u, pid %u, '%s'", info.port, pid, info.appClass);
    }
    s->srcPort = from.sin_port; // a silent owner's entry passes to the new announcer
    s->pid = pid;
    s->lastSeen = now;
    s->record.assign(m + 20, m + 20 + n);
    s->host = host;
}

void onDenounce(Broker &b, const uint8_t *m, int len, const sockaddr_in &from)
{
    int port;
    if (zidMsg2Denounce(&port, m, len) != 0 || zidGet16(m + 16) != ZidBrokerMagic) return;
    // Only the socket that announced a server can withdraw it: any process of the host could
    // send from its address.
    for (size_t i = 0; i < b.servers.size(); i++) {
        const Server &s = b.servers[i];
        if (s.addr != from.sin_addr.s_addr || s.port != port) continue;
        if (s.srcPort != from.sin_port) {
            refusal(b, "denounce", port, from);
            return;
        }
        b.servers.erase(b.servers.begin() + long(i));
        dbg(b, "denounce of port %d", port);
        return;
    }
    dbg(b, "denounce of unknown port %d", port);
}

// BrokerSvc with the ident tags; full adds everything IDENTIFY reports.
void sendIdent(const Broker &b, const sockaddr_in &to, bool full)
{
    char msg[2048];
    int n = ZidMsgHdrSize;
    n += zidTagAddLong(msg + n, "ZIDNUMVER", ZidNumVersion);
    n += zidTagAddString(msg + n, "VER", ZidVersion);
    if (full) {
        char user[128];
        zidGetUsername(user, sizeof user);
        n += zidTagAddString(msg + n, "ARCH", ZidArch);
        n += zidTagAddString(msg + n, "USER", user);
        n += zidTagAddString(msg + n, "PROG", "zidbrokerd");
        n += zidTagAddULong(msg + n, "START", b.start);
        n += zidTagAddULong(msg + n, "TIME", uint32_t(time(nullptr)));
        n += zidTagAddULong(msg + n, "PID", uint32_t(getpid()));
    }
    n += zidTagAddStop(msg + n);
    zidMsgSetHeader(msg, ZidMsg_BrokerSvc, uint32_t(n));
    reply(b, to, msg);
}

// Returns true when the broker is to quit.
bool onCommand(Broker &b, const uint8_t *m, int len, const sockaddr_in &from)
{
    char cmd[128];
    if (zidMsg2BrokerCmd(cmd, m, len) != 0) return false;
    dbg(b, "command %s", cmd);
    if (strcmp(cmd, "QUIT") == 0) {
        // Only a process on this machine may stop the broker.
        return isLoopback(from.sin_addr.s_addr);
    }
    if (strcmp(cmd, "IDENTIFY") == 0) sendIdent(b, from, true);
    if (strcmp(cmd, "SENDZIDNUMVER") == 0) sendIdent(b, from, false);
    return false;
}

// A server matches a subsystem when its host text ends in "/" and that subsystem; no subsystem
// or an empty one matches every server.
bool matchesSubsystem(const Server &s, const std::string &subsystem)
{
    if (subsystem.empty()) return true;
    size_t slash = s.host.rfind('/');
    return slash != std::string::npos &&
           s.host.compare(slash + 1, std::string::npos, subsystem) == 0;
}

void onQuery(Broker &b, const uint8_t *m, int len, const sockaddr_in &from)
{
    bool tagged = len > ZidMsgHdrSize;
    std::string subsystem;
    if (tagged) {
        const char *cursor = reinterpret_cast<const char *>(m) + ZidMsgHdrSize, *tag;
        const char *end = reinterpret_cast<const char *>(m) + len;
        int rc;
        while ((rc = zidTagNext(&cursor, end, &tag)) == 1)
            if (zidTagCmp(tag, "HOSTSUBSYS") == 0) subsystem = zidTagValue(tag);
        if (rc != 0) return;
    }
    forgetSilent(b);
    std::vector<uint8_t> msg(kMaxReply);
    int n = 20, count = 0;
    for (const Server &s : b.servers) {
        if (!matchesSubsystem(s, subsystem)) continue;
        if (n + 4 + int(s.record.size()) > kMaxReply) break;
        memcpy(&msg[size_t(n)], &s.addr, 4);
        memcpy(&msg[size_t(n) + 4], s.record.data(), s.record.size());
        n += 4 + int(s.record.size());
        count++;
    }
    zidMsgSetHeader(msg.data(), tagged ? ZidMsg_BrokerReply2 : ZidMsg_BrokerReply, uint32_t(n));
    zidPut16(&msg[16], ZidBrokerMagic);
    zidPut16(&msg[18], uint16_t(count));
    reply(b, from, msg.data());
    dbg(b, "query answered with %d servers", count);
}

// Handles one datagram; true when the broker is to quit.
bool handle(Broker &b, const uint8_t *m, int len, const sockaddr_in &from)
{
    if (zidMsgCheck(m, len) != 0) {
        dbg(b, "datagram of %d bytes ignored (length field)", len);
        return false;
    }
    switch (zidMsgKind(m)) {
    case ZidMsg_Announce:
        onAnnounce(b, m, len, from);
        break;
    case ZidMsg_Denounce:
        onDenounce(b, m, len, from);
        break;
    case ZidMsg_BrokerCmd:
        return onCommand(b, m, len, from);
    case ZidMsg_BrokerQuery:
        onQuery(b, m, len, from);
        break;
    default:
        dbg(b, "kind %u ignored", zidMsgKind(m));
        break;
    }
    return false;
}

int parsePort(const char *text, int *port)
{
    char *end;
    long v = strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < 0 || v > 65535) return -1;
    *port = int(v);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    Broker b;
    int port = zidBrokerPort();
    const char *listenText = getenv("ZIDBROKERLISTEN");
    std::string listen = listenText && *listenText ? listenText : "127.0.0.1";
    int opt;
    while ((opt = getopt(argc, argv, "p:l:e:dh")) != -1) {
        switch (opt) {
        case 'p':
            if (parsePort(optarg, &port) != 0) {
                fprintf(stderr, "zidbrokerd: invalid port '%s'\n", optarg);
                return 2;
            }
            break;
        case 'l':
            listen = optarg;
            break;
        case 'e':
            b.expiry_ms = atof(optarg) * 1000;
            break;
        case 'd':
            b.debug = true;
            break;
        default:
            fputs(kUsage, stderr);
            return opt == 'h' ? 0 : 2;
        }
    }
    if (b.expiry_ms <= 0) b.expiry_ms = 130000;

    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    if (inet_pton(AF_INET, listen.c_str(), &addr.sin_addr) != 1) {
        fprintf(stderr, "zidbrokerd: invalid listen address '%s'\n", listen.c_str());
        return 2;
    }
    zidCommonInit();
    b.start = uint32_t(time(nullptr));

    // Deliver SIGTERM and SIGINT only while waiting, so that a stop is never missed.
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN); // the starter may have gone by the time the port is reported
    sigset_t blocked, waitMask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGINT);
    sigprocmask(SIG_BLOCK, &blocked, &waitMask);
    sigdelset(&waitMask, SIGTERM);
    sigdelset(&waitMask, SIGINT);

    int inUse = 0;
    b.sock = zidCreateUdpSocket(&addr, nullptr, &inUse, 0);
    if (b.sock < 0) {
        fprintf(stderr, "zidbrokerd: cannot listen on %s:%d (%s)\n", listen.c_str(), port,
                inUse ? "a broker is running already" : strerror(errno));
        zidCommonCleanup();
        return 1;
    }
    printf("zidbrokerd: listening on %s:%d\n", listen.c_str(), zidGetSocketPort(b.sock));
    fflush(stdout);

    std::vector<uint8_t> buf(65536);
    bool quit = false;
    while (!quit && !s_stop) {
        pollfd pfd{b.sock, POLLIN, 0};
        timespec timeout{kSweepInterval_ms / 1000, 0};
        int r = ppoll(&pfd, 1, &timeout, &waitMask);
        if (r < 0 && errno != EINTR) break;
        if (r > 0) {
            sockaddr_in from{};
            socklen_t fromLen = sizeof from;
            ssize_t n = recvfrom(b.sock, buf.data(), buf.size(), MSG_TRUNC,
                                 reinterpret_cast<sockaddr *>(&from), &fromLen);
            if (n >= 0 && n <= ssize_t(buf.size()) && from.sin_family == AF_INET)
                quit = handle(b, buf.data(), int(n), from);
            else if (n > ssize_t(buf.size()))
                dbg(b, "oversized datagram of %zd bytes ignored", n);
        }
        if (r == 0) forgetSilent(b);
    }
    dbg(b, "%s", quit ? "quit on command" : "stopped by signal");
    close(b.sock);
    zidCommonCleanup();
    return 0;
}

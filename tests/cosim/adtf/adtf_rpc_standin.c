/* Stand-in of an ADTF session's RPC library, for the tests: the five entry points the coupling
 * loads. Each call is one line over TCP to the RPC port of the session stand-in
 * (tests/cosim/adtf/adtf_peer.py) named by the URL handed to ADTF_RPC_Init, answered by one
 * line: "setup <host> <port> <tcp>" gives the port the session receives streams on, "get" the
 * run level, "set <level>" the level now in force; "hello" only asks whether a session answers.
 * An answer that is no number gives -2 (-1: no answer), and the sixth entry point, which the
 * coupling takes when a library has it, tells the last answer as it came, for the messages.
 * The program's own signals may break off a call to the network: it is made again, so that a
 * loaded machine gives the same answers as an idle one. */
#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

static char Host[256];
static char Port[8];
static char Answer[64]; /* the last answer line, without its line end */

/* The answer as an int: the whole line a decimal number, else -2. */
static int number(const char *text)
{
    char *end = NULL;
    long v = strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < -2147483647L || v > 2147483647L) return -2;
    return (int)v;
}

/* connect() again after a signal broke it off: the connection goes on being made, so wait until
 * it is made or refused. 0 connected. */
static int connectWhole(int fd, const struct sockaddr *addr, socklen_t len)
{
    if (connect(fd, addr, len) == 0) return 0;
    if (errno != EINTR) return -1;
    struct pollfd p = {fd, POLLOUT, 0};
    while (poll(&p, 1, -1) < 0)
        if (errno != EINTR) return -1;
    int err = 0;
    socklen_t n = sizeof err;
    return getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &n) == 0 && err == 0 ? 0 : -1;
}

/* The whole line sent, made again where a signal broke it off. */
static int sendWhole(int fd, const char *line, size_t n)
{
    for (size_t done = 0; done < n;) {
        const ssize_t r = send(fd, line + done, n - done, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return -1;
        done += (size_t)r;
    }
    return 0;
}

/* One request line, one answer line parsed as an int; -1 when the session does not answer. */
static int ask(const char *line)
{
    Answer[0] = '\0';
    struct addrinfo hints, *res = NULL;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    if (Host[0] == '\0' || getaddrinfo(Host, Port, &hints, &res) != 0) return -1;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int rc = -1;
    if (fd >= 0 && connectWhole(fd, res->ai_addr, res->ai_addrlen) == 0) {
        if (sendWhole(fd, line, strlen(line)) == 0) {
            char buf[64];
            size_t got = 0;
            ssize_t r;
            while (got + 1 < sizeof buf) {
                r = recv(fd, buf + got, sizeof buf - 1 - got, 0);
                if (r < 0 && errno == EINTR) continue;
                if (r <= 0) break;
                got += (size_t)r;
                if (memchr(buf, '\n', got) != NULL) break;
            }
            buf[got] = '\0';
            buf[strcspn(buf, "\r\n")] = '\0';
            memcpy(Answer, buf, strlen(buf) + 1);
            if (got > 0) rc = number(buf);
        }
    }
    if (fd >= 0) close(fd);
    freeaddrinfo(res);
    return rc;
}

int ADTF_RPC_Init(const char *url)
{
    const char *h = url != NULL && strncmp(url, "http://", 7) == 0 ? url + 7 : NULL;
    const char *colon = h != NULL ? strchr(h, ':') : NULL;
    if (colon == NULL || (size_t)(colon - h) >= sizeof Host) return 1;
    memcpy(Host, h, (size_t)(colon - h));
    Host[colon - h] = '\0';
    snprintf(Port, sizeof Port, "%d", atoi(colon + 1));
    return ask("hello\n") != -1 ? 0 : 1;
}

const char *ADTF_RPC_LastAnswer(void)
{
    return Answer;
}

void ADTF_RPC_Cleanup(void)
{
    Host[0] = '\0';
}

int ADTF_RPC_GetRunlevel(void)
{
    return ask("get\n");
}

int ADTF_RPC_SetRunlevel(int level)
{
    char line[32];
    snprintf(line, sizeof line, "set %d\n", level);
    return ask(line);
}

int ADTF_RPC_SetupConnection(const char *host, unsigned short port, int tcp)
{
    char line[320];
    snprintf(line, sizeof line, "setup %s %u %d\n", host != NULL && host[0] != '\0' ? host : "-",
             (unsigned)port, tcp);
    return ask(line);
}

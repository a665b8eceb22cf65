// libFuzzer target of the ZID server's command-message handling: each input is what one client
// sends over its TCP connection (optionally behind a valid Connect). The server runs in this
// process with its I/O thread stopped; the target drives the I/O passes and the cycle itself,
// then checks that the client was handled or dropped and nothing else changed.
#include "zid/Zids.h"
#include "zid/Zids_Internal.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

double g_values[4] = {1, 2, 3, 4};
int g_ints[2] = {5, 6};

void setUp()
{
    ZidSetLogger(nullptr);
    setenv("ZIDBROKERPORT", "1", 1); // nothing listens there: announces go nowhere
    ZidsSetOption(ZidsOpt_BrokerUseAsIs, 1, ZidsOpt_SingleIOThread, 1, 0);
    if (ZidsInit(32, 4, -1, 1000) != 0) abort();
    ZidsDefDouble("A.x", "m", 0, &g_values[0]);
    ZidsDefDouble4("A.y", "m", 0, &g_values[1]);
    ZidsDefFloat("B", "", 0, reinterpret_cast<float *>(&g_values[2]));
    ZidsDefInt("Gear", "", 8, 0, &g_ints[0]);
    ZidsDefChar("C", "", 0, 0, reinterpret_cast<char *>(&g_ints[1]));
    ZidsReady();
    zidsStopThreads(); // from now on this thread is the I/O thread
    ZidsSetPollTask();
}

int connectToServer()
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(zids.AnchorPort));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) abort();
    return s;
}

// One I/O pass and one cycle; received application messages are taken.
void pump()
{
    zidsPollIO();
    ZidsPoll(0);
    char buf[16384];
    int ch, len, sender;
    while (ZidsGetAppMsgFrom(&ch, buf, sizeof buf, &len, &sender) != 0) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = (setUp(), true);
    (void)ready;
    if (size < 1 || size > 65536) return 0;

    int s = connectToServer();
    pump(); // accepted
    if (zidsIO.nClients != 1) abort();
    int id = zidsIO.Clients[0]->id;
    if (data[0] & 1) {
        uint8_t connect[64];
        int n = zidConnect2Msg(connect, sizeof connect, ZidProtoVersion, htons(9), ~0u, nullptr,
                               nullptr);
        send(s, connect, size_t(n), MSG_NOSIGNAL);
    }
    if (data[0] & 2) {
        pump();
        ZidsSetBigAppMsgSize(id, 4096);
    }
    send(s, data + 1, size - 1, MSG_NOSIGNAL);
    for (int i = 0; i < 4; i++) pump();
    shutdown(s, SHUT_WR);
    for (int i = 0; i < 4 && zidsIO.nClients > 0; i++) pump();
    close(s);
    for (int i = 0; i < 4 && zidsIO.nClients > 0; i++) pump();
    // What the cycle gave back to the I/O side (the client's subscription) is freed there now,
    // not by the next input: nothing of this one stays in the queues.
    zidsPollIO();
    // The connection is gone in every case, and the foreground has forgotten it too.
    if (zidsIO.nClients != 0 || ZidsClientStatus(id) != ZidErr_ClientIdx) abort();
    return 0;
}

// The stand-in XCP slave as a program: the example ECU "DemoECU" on 127.0.0.1, for the example
// test run XCPDemo ("xcpslave [--udp] [--port N]", port 5555 by default). Runs until it is
// interrupted (Ctrl-C) or terminated.
#include "tests/common/XcpDemoEcu_TestUtil.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {
volatile sig_atomic_t Quit = 0;
}

int main(int argc, char **argv)
{
    bool tcp = true;
    int port = 5555;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--udp") == 0) {
            tcp = false;
        } else if (strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            port = atoi(argv[++i]);
        } else {
            fprintf(stderr, "usage: %s [--udp] [--port N]\n", argv[0]);
            return 2;
        }
    }
    XcpSlave slave(DemoEcu::config(tcp, port));
    DemoEcu::install(slave);
    if (!slave.Start()) {
        fprintf(stderr, "xcpslave: cannot listen on 127.0.0.1:%d (%s)\n", port, tcp ? "TCP" : "UDP");
        return 1;
    }
    signal(SIGINT, [](int) { Quit = 1; });
    signal(SIGTERM, [](int) { Quit = 1; });
    printf("xcpslave: DemoECU on 127.0.0.1:%d (%s); Ctrl-C ends it\n", slave.Port(), tcp ? "TCP" : "UDP");
    fflush(stdout);
    bool connected = false, running = false;
    while (!Quit) {
        usleep(20000);
        const bool c = slave.Connected(), r = slave.Running();
        if (c != connected) printf("xcpslave: %s\n", c ? "master connected" : "master disconnected");
        if (r != running)
            printf("xcpslave: measurement %s (%d DTOs sent, %d STIM DTOs taken so far)\n", r ? "started" : "stopped",
                   slave.DtosSent(), slave.StimReceived());
        if (c != connected || r != running) fflush(stdout);
        connected = c;
        running = r;
    }
    slave.Stop();
    return 0;
}

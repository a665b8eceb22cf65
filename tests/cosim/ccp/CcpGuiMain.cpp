// ccpgui: plays the GUI's part in the example test run CCPDemo. It finds the program's ZID server
// through the broker, sends the "CCPx" messages that connect the ECU, ask its DAQ sizes, program
// list 0 (the example ECU DemoECU's counter, echo, status and sine), start the measurement,
// watches CCP.M.Counter and CCP.M.Twice for a while, then stops and disconnects. It prints what
// it saw and exits 0 when the counter rose by one per 10 ms event and its mapping held twice it.
#include "zid/Zid.h"
#include "zid/ZidClient.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// A GUI message: "CCPx", then big-endian 32-bit numbers and zero-ended texts.
struct tMsg {
    std::string B = "CCPx";
    tMsg &i(int64_t v)
    {
        for (int k = 0; k < 4; k++) B.push_back((char)((uint32_t)v >> (24 - 8 * k)));
        return *this;
    }
    tMsg &s(const char *t)
    {
        B += t;
        B.push_back(0);
        return *this;
    }
};

int32_t be32(const unsigned char *p)
{
    return (int32_t)(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
}

tZidClient *C = nullptr;
std::vector<std::vector<unsigned char>> Answers; // the program's "CCPx" messages
int ErrorCode = 0; // of the error message (0x0400) that ended the last wait, 0 none

// Takes the program's messages until one with the code came (for the ECU's state 0x0200, one
// holding one of the states, any state when none is given); false after ms, or when the
// program answered with an error instead (its code in ErrorCode). got receives the state of
// the one that came.
bool await(int code, std::initializer_list<int> states, int ms, int *got = nullptr)
{
    ErrorCode = 0;
    for (const double end = ZidGetTime_ms() + ms; ZidGetTime_ms() < end;) {
        for (const auto &a : Answers) {
            if (code != 0x0400 && be32(a.data() + 4) == 0x0400 && a.size() >= 16) {
                ErrorCode = be32(a.data() + 12);
                Answers.clear();
                return false;
            }
            if (be32(a.data() + 4) != code) continue;
            const int state = a.size() >= 16 ? be32(a.data() + 12) : -1;
            if (states.size() > 0 && std::find(states.begin(), states.end(), state) == states.end()) continue;
            if (got != nullptr) *got = state;
            Answers.clear();
            return true;
        }
        if (ZidClientWaitAppMsg(C, 50) != 1) continue;
        int ch, len;
        unsigned char buf[1 << 15];
        while (ZidClientGetAppMsg(C, &ch, buf, (int)sizeof buf, &len) != 0)
            if (ch == 2 && len >= 8 && memcmp(buf, "CCPx", 4) == 0) Answers.emplace_back(buf, buf + len);
    }
    return false;
}

bool step(const char *what, const tMsg &m, int code, std::initializer_list<int> states = {}, int ms = 30000)
{
    if (ZidClientSendAppMsg(C, 2, m.B.data(), (int)m.B.size()) != 0 || !await(code, states, ms)) {
        if (ErrorCode == 1)
            fprintf(stderr, "ccpgui: %s: the ECU is not connected (it left the request unanswered)\n", what);
        else if (ErrorCode != 0)
            fprintf(stderr, "ccpgui: %s: the program answered with the error %d\n", what, ErrorCode);
        else
            fprintf(stderr, "ccpgui: %s: no answer from the program\n", what);
        return false;
    }
    printf("ccpgui: %s\n", what);
    return true;
}

// Connects the ECU: a CONNECT it leaves unanswered through its time-out and one repetition (an
// ECU not yet on the bus, or slow on a loaded machine) returns it to state 0, and the GUI asks
// again, as a user would, for at most 30 s.
bool connectEcu()
{
    const tMsg m = tMsg().i(0x0001).i(0);
    for (const double end = ZidGetTime_ms() + 30000; ZidGetTime_ms() < end;) {
        int state = -1;
        if (ZidClientSendAppMsg(C, 2, m.B.data(), (int)m.B.size()) != 0 ||
            !await(0x0200, {0, 2}, int(end - ZidGetTime_ms()), &state))
            break;
        if (state == 2) {
            printf("ccpgui: connected\n");
            return true;
        }
        fprintf(stderr, "ccpgui: the ECU did not answer its CONNECT; asking again\n");
    }
    fprintf(stderr, "ccpgui: connected: no answer from the program\n");
    return false;
}

int usage()
{
    fprintf(stderr, "usage: ccpgui [--seconds S]   (measure for S seconds, default 3)\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    double seconds = 3;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            char *end = nullptr;
            seconds = strtod(argv[++i], &end);
            if (*end != '\0' || !(seconds > 0 && seconds <= 3600)) return usage();
        } else {
            return usage();
        }
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    tZidAnnounce server;
    bool found = false;
    for (const double end = ZidGetTime_ms() + 30000; !found && ZidGetTime_ms() < end;)
        found = ZidClientFindServer(&server, nullptr, 0, 250) == 1;
    if (!found) {
        fprintf(stderr, "ccpgui: no program found through the ZID broker (is vantorix running with its ZID server on?)\n");
        return 1;
    }
    int err = 0;
    C = ZidClientConnect(ntohl(server.third), server.port, "ccpgui", nullptr, 1u << 2, 0, 5000, &err);
    if (C == nullptr) {
        fprintf(stderr, "ccpgui: cannot connect to the program: %s\n", ZidStrError(err));
        return 1;
    }
    tMsg program;
    program.i(0x4400).i(0).s("DemoECU.a2l").i(1).i(0).i(1).i(0).i(2);
    program.i(2).i(0x1000).i(0).i(2).i(0).i(0).i(0x100C).i(0).i(4).i(0).i(3); // Counter, Echo
    program.i(2).i(0x1012).i(0).i(1).i(0).i(5).i(0x1010).i(0).i(2).i(0).i(4); // Status, Sine
    bool ok = step("the configuration", tMsg().i(0x0100), 0x0100) && connectEcu() &&
              step("the DAQ sizes", tMsg().i(0x4200).i(0), 0x4300) && step("list 0 programmed", program, 0x4400) &&
              step("measuring", tMsg().i(0x4500).i(0), 0x4500);
    int values = 0, backwards = 0, bad = 0;
    if (ok) {
        const char *names[] = {"CCP.M.Counter", "CCP.M.Twice"};
        ok = ZidClientSubscribe(C, names, 2, 10, 1, nullptr, 0) == 0 && ZidClientWaitFor(C, ZidMsg_Confirm, 5000) == 1 &&
             ZidClientFound(C, 0) && ZidClientFound(C, 1);
        double last = -1;
        for (const double end = ZidGetTime_ms() + seconds * 1000; ok && ZidGetTime_ms() < end;) {
            if (ZidClientRecvData(C, 250) != 1) continue;
            const double c = ZidClientValue(C, 0), twice = ZidClientValue(C, 1);
            bad += twice != 2 * c;
            if (c == last) continue;
            values++;
            backwards += last >= 0 && c < last; // the counter never goes back
            last = c;
        }
        printf("ccpgui: %d counter values in %g s, the last %.0f; Twice twice the counter in every sample: %s\n", values,
               seconds, last, bad == 0 ? "yes" : "no");
        ok = ok && step("stopped", tMsg().i(0x4600).i(0), 0x4600) && step("disconnected", tMsg().i(0x0007).i(0), 0x0200, {0});
    }
    ZidClientClose(C, 1);
    // one more per 10 ms event, never back: samples come every 10 ms at best, and a loaded machine
    // delivers fewer, so a sixth of the events seen is asked for
    const bool figure = values >= (int)(seconds * 15) && backwards == 0 && bad == 0;
    if (ok && !figure) fprintf(stderr, "ccpgui: the counter did not rise with the ECU's events\n");
    return ok && figure ? 0 : 1;
}

// A stand-in for an outside GPU-sensor program: a ZID client of the core that registers as a
// GPU-sensor instance (message 1003 on channel 1), subscribes to one quantity with periodic
// updates off, so that each trigger of the core (one Data message sent by
// Sensor_TriggerGPUSensor) reaches it, and answers each trigger with the result messages the
// test set, on channel 1 as a real program does. It serves in its own thread, so that the core
// can wait for the result in its cycle as it does with a real program. The result bytes are the
// test's: any client type, any buffer layout. It keeps the application messages it receives
// (configuration and tables), so that a test can check them as the program got them.
#pragma once

#include "zid/Zid.h"
#include "zid/ZidClient.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class GPUSensorStandIn {
  public:
    using Bytes = std::vector<unsigned char>;

    explicit GPUSensorStandIn(tZidClient *c) : C(c) {}
    ~GPUSensorStandIn() { Stop(); }
    GPUSensorStandIn(const GPUSensorStandIn &) = delete;
    GPUSensorStandIn &operator=(const GPUSensorStandIn &) = delete;

    // Registration as instance id of host on port: 0 when sent.
    int Register(int id, const char *host, int port)
    {
        Bytes m = {0x03, 0xeb, static_cast<unsigned char>(id)}; // 1003, big-endian
        const int32_t p = port;
        const auto *pp = reinterpret_cast<const unsigned char *>(&p);
        m.insert(m.end(), pp, pp + 4); // host order, as the programs send it
        m.insert(m.end(), host, host + std::strlen(host) + 1);
        m.push_back(0); // no stream kind
        return ZidClientSendAppMsg(C, 1, m.data(), int(m.size()));
    }

    // The result messages sent for each trigger from now on, each with its two-byte id first.
    void SetAnswer(std::vector<Bytes> msgs)
    {
        std::lock_guard<std::mutex> lock(Mx);
        Answer = std::move(msgs);
    }

    // Serving in a thread; the client is the thread's until Stop.
    void Start()
    {
        Running = true;
        Thread = std::thread([this] { serve(); });
    }
    void Stop()
    {
        Running = false;
        if (Thread.joinable()) Thread.join();
    }
    int Triggers() const { return NTriggers; }
    tZidClient *Client() const { return C; } // the thread's own while serving

    // Polls for ms while not serving and keeps what came on the application channels.
    void Collect(int ms)
    {
        ZidClientPoll(C, ms);
        keepAppMsgs();
    }
    // The application messages received so far (configuration and tables), oldest first.
    std::vector<Bytes> Received()
    {
        std::lock_guard<std::mutex> lock(Mx);
        return AppMsgs;
    }
    int SendErrors() const { return NSendErrors; }

  private:
    void serve()
    {
        while (Running) {
            const int got = ZidClientRecvData(C, 20);
            keepAppMsgs();
            if (got != 1) continue;
            std::vector<Bytes> msgs;
            {
                std::lock_guard<std::mutex> lock(Mx);
                msgs = Answer;
            }
            for (const Bytes &m : msgs)
                if (ZidClientSendAppMsg(C, 1, m.data(), int(m.size())) != 0) NSendErrors++;
            NTriggers++;
        }
    }

    void keepAppMsgs()
    {
        std::vector<unsigned char> buf(1 << 20);
        int ch = 0, len = 0;
        while (ZidClientGetAppMsg(C, &ch, buf.data(), int(buf.size()), &len) != 0) {
            std::lock_guard<std::mutex> lock(Mx);
            AppMsgs.emplace_back(buf.begin(), buf.begin() + std::min<int>(len, int(buf.size())));
        }
    }

    tZidClient *C;
    std::mutex Mx;
    std::vector<Bytes> AppMsgs;
    std::vector<Bytes> Answer;
    std::thread Thread;
    std::atomic<bool> Running{false};
    std::atomic<int> NTriggers{0}, NSendErrors{0};
};

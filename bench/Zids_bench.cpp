// Benchmarks of the ZID server: the cost of ZidsPoll for the cycle with 2,000 declared
// quantities and 4 subscribed clients, and 1 kHz delivery to those clients over loopback for
// 10 s, counting every sample that does not arrive.
#include "zid/ZidClient.h"
#include "zid/Zids.h"
#include "zid/Zids_Internal.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int NQuants = 2000;
constexpr int NClients = 4;

// A server with NQuants doubles and NClients clients subscribed to nSubscribed of them at every
// cycle.
struct Setup {
    std::vector<double> values = std::vector<double>(NQuants);
    std::vector<std::string> names;
    tZidClient *clients[NClients] = {};
    double t = 1.0;
    bool ok = false;

    explicit Setup(int nSubscribed)
    {
        ZidSetLogger(nullptr);
        ZidsSetOption(ZidsOpt_BrokerUseAsIs, 1, 0);
        if (ZidsInit(32, 0, -1, 1000) != 0) return;
        for (int i = 0; i < NQuants; i++) {
            names.push_back("Quant." + std::to_string(i));
            values[size_t(i)] = i;
            ZidsDefDouble(names.back().c_str(), "m", 0, &values[size_t(i)]);
        }
        ZidsReady();
        std::vector<const char *> subs;
        for (int i = 0; i < nSubscribed; i++) subs.push_back(names[size_t(i)].c_str());
        for (auto &c : clients) {
            c = ZidClientConnect(INADDR_LOOPBACK, zids.AnchorPort, "bench", nullptr, 0, 0, 3000,
                                 nullptr);
            if (!c || ZidClientSubscribe(c, subs.data(), int(subs.size()), 0, 1, nullptr, 1) != 0 ||
                ZidClientWaitFor(c, ZidMsg_Confirm, 3000) != 1)
                return;
        }
        // Wait until the server delivers to every client.
        for (int k = 0; k < 3000; k++) {
            ZidsPoll(t);
            int ids[ZidsMaxClients], n = ZidsGetClientList(ids), up = 0;
            for (int i = 0; i < n; i++) up += ZidsClientStatus(ids[i]) == ZidStatus_UpReady;
            if (up == NClients) {
                ok = true;
                break;
            }
            ZidsWaitIO(1);
        }
    }
    ~Setup()
    {
        for (auto *c : clients) ZidClientClose(c, 1);
        ZidsExit();
    }
};

// Drains the clients' data sockets in the background so that the kernel never holds much.
struct Drain {
    std::atomic<bool> stop{false};
    std::thread th;
    explicit Drain(Setup &s)
        : th([this, &s] {
              while (!stop)
                  for (auto *c : s.clients) ZidClientRecvData(c, 1);
          })
    {
    }
    ~Drain()
    {
        stop = true;
        th.join();
    }
};

bool toIOEmpty()
{
    tZidRtQueueInfo info{};
    rt_queue_inquire(zids.ToIO, &info);
    return info.nmessages == 0;
}

// The cycle's cost of ZidsPoll, each call timed alone after the I/O thread has sent the
// previous cycle's Data messages. The argument is the number of quantities per client.
void BM_ZidsPoll(benchmark::State &state)
{
    Setup s(int(state.range(0)));
    if (!s.ok) {
        state.SkipWithError("server set-up failed");
        return;
    }
    Drain drain(s);
    double worst = 0;
    for (auto _ : state) {
        while (!toIOEmpty()) std::this_thread::yield();
        for (auto &v : s.values) v += 1;
        auto t0 = std::chrono::steady_clock::now();
        ZidsPoll(s.t);
        auto t1 = std::chrono::steady_clock::now();
        s.t += 0.001;
        double dt = std::chrono::duration<double>(t1 - t0).count();
        worst = std::max(worst, dt);
        state.SetIterationTime(dt);
    }
    state.counters["worst_us"] = worst * 1e6;
}
BENCHMARK(BM_ZidsPoll)
    ->Arg(100)
    ->Arg(500)
    ->Arg(NQuants)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// 1 kHz cycles for 10 s: every client must receive every cycle's sample. Reports the samples
// lost per client (sequence gaps and missing cycles) and the cost of ZidsPoll in the cycle.
void BM_ZidsDelivery1kHz(benchmark::State &state)
{
    const int nSubscribed = int(state.range(0));
    const int cycles = 10000;
    Setup s(nSubscribed);
    if (!s.ok) {
        state.SkipWithError("server set-up failed");
        return;
    }
    // Samples stored per client and the cycle numbers (value of Quant.0) seen.
    std::vector<std::vector<char>> seen(NClients, std::vector<char>(cycles + 1));
    std::atomic<bool> stop{false};
    std::vector<std::thread> receivers;
    for (int k = 0; k < NClients; k++)
        receivers.emplace_back([&, k] {
            tZidClient *c = s.clients[k];
            while (!stop) {
                if (ZidClientRecvData(c, 10) != 1) continue;
                int cycle = int(ZidClientValue(c, 0));
                if (cycle >= 1 && cycle <= cycles) seen[size_t(k)][size_t(cycle)] = 1;
            }
            while (ZidClientRecvData(c, 200) == 1) { // what is still in flight
                int cycle = int(ZidClientValue(c, 0));
                if (cycle >= 1 && cycle <= cycles) seen[size_t(k)][size_t(cycle)] = 1;
            }
        });

    double sum = 0, worst = 0;
    for (auto _ : state) {
        timespec next;
        clock_gettime(CLOCK_MONOTONIC, &next);
        for (int n = 1; n <= cycles; n++) {
            next.tv_nsec += 1000000;
            if (next.tv_nsec >= 1000000000) next.tv_nsec -= 1000000000, next.tv_sec++;
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
            s.values[0] = n;
            for (int i = 1; i < nSubscribed; i++) s.values[size_t(i)] = n + i;
            auto t0 = std::chrono::steady_clock::now();
            ZidsPoll(s.t);
            double dt =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            sum += dt;
            worst = std::max(worst, dt);
            s.t += 0.001;
        }
    }
    stop = true;
    for (auto &th : receivers) th.join();
    uint32_t lostSeq = 0;
    int missing = 0;
    for (int k = 0; k < NClients; k++) {
        lostSeq += s.clients[k]->nLost;
        missing += int(std::count(seen[size_t(k)].begin() + 1, seen[size_t(k)].end(), 0));
    }
    state.counters["cycles"] = cycles;
    state.counters["missing_samples"] = missing;
    state.counters["seq_gaps"] = lostSeq;
    state.counters["poll_mean_us"] = sum / cycles * 1e6;
    state.counters["poll_worst_us"] = worst * 1e6;
}
BENCHMARK(BM_ZidsDelivery1kHz)->Arg(500)->Arg(NQuants)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();

// The program driven as an FMU, in this process: the module's side of the queues runs in a
// small stand-in of the main loop (its states, its time and its cycle count, a model that
// counts its cycles) while a master thread of the test speaks the queue messages from the other
// end, through the queue library the build makes.
#include "tests/cosim/fmi/FMU_TestUtil.h"

#include "core/dict/DataDict.h"
#include "cosim/fmi/FMUQ.h"
#include "lib/FMUQueue.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>

namespace {

// Queues a test made, removed when it ends however it ends: a queue outlives its process and
// takes the user's budget of queue bytes.
struct tQueuesMade {
    std::vector<std::string> names;
    ~tQueuesMade()
    {
        for (const std::string &n : names) MQ_Delete(n.c_str());
    }
};

// The master's end of the queues and its message records.
class Master {
  public:
    bool open()
    {
        return MQ_Open(&toProgram, FMUQ_InQueueName()) == 0 && MQ_Open(&fromProgram, FMUQ_OutQueueName()) == 0;
    }
    void close()
    {
        if (toProgram >= 0) MQ_Close(toProgram);
        if (fromProgram >= 0) MQ_Close(fromProgram);
        toProgram = fromProgram = -1;
        free(buf);
        buf = nullptr;
        cap = 0;
    }
    void send(int type, const std::vector<unsigned char> &data = {})
    {
        FMU_QSend(toProgram, data.data(), data.size(), type);
    }
    // The next message: (type, payload); type -1 when none came within ms.
    std::pair<int, std::vector<unsigned char>> recv(int ms = 5000)
    {
        int type = -1;
        if (FMU_QRecv(fromProgram, &buf, &cap, &type, ms) != 0) return {-1, {}};
        const auto *p = static_cast<unsigned char *>(buf);
        return {type, std::vector<unsigned char>(p, p + cap)};
    }

  private:
    int toProgram = -1, fromProgram = -1;
    void *buf = nullptr;
    size_t cap = 0;
};

template <typename T>
void put(std::vector<unsigned char> &v, T x)
{
    const size_t at = v.size();
    v.resize(at + sizeof x);
    memcpy(v.data() + at, &x, sizeof x);
}
template <typename T>
T get(const std::vector<unsigned char> &v, size_t at)
{
    T x{};
    if (at + sizeof x <= v.size()) memcpy(&x, v.data() + at, sizeof x);
    return x;
}
int32_t answer(const std::pair<int, std::vector<unsigned char>> &m)
{
    return get<int32_t>(m.second, 0);
}

struct tNames {
    std::vector<std::string> inD, inI, inB, outD, outI, outB;
};

std::vector<unsigned char> configure(int32_t cls, const tNames &n, const std::string &testRun)
{
    std::vector<unsigned char> v;
    put(v, cls);
    v.push_back(0);
    for (const auto *g : {&n.inD, &n.inI, &n.inB, &n.outD, &n.outI, &n.outB}) put(v, static_cast<uint16_t>(g->size()));
    for (const auto *g : {&n.inD, &n.inI, &n.inB, &n.outD, &n.outI, &n.outB})
        for (const std::string &s : *g) v.insert(v.end(), s.c_str(), s.c_str() + s.size() + 1);
    v.insert(v.end(), testRun.c_str(), testRun.c_str() + testRun.size() + 1);
    return v;
}

std::vector<unsigned char> inputs(const std::vector<bool> &set, const std::vector<double> &d,
                                  const std::vector<int32_t> &ib)
{
    std::vector<unsigned char> v((set.size() + 7) / 8, 0);
    for (size_t k = 0; k < set.size(); k++)
        if (set[k]) v[k / 8] |= static_cast<unsigned char>(1u << (k % 8));
    for (double x : d) put(v, x);
    for (int32_t x : ib) put(v, x);
    return v;
}

std::vector<unsigned char> stepOf(double dt)
{
    std::vector<unsigned char> v;
    put(v, dt);
    return v;
}

// What the stand-in core does on the module's requests.
std::atomic<int> ShutdownReq, StopReqs, Starts, ParentGone;
std::string StartedRun, StartedUser;

double In, Out, PTGas, PTGasQuant, Late;
int Count, Flag;
struct tPTRec {
    double gas;   // written by the stand-in master
    double speed; // read by it
} PTRec;

constexpr double Dt = 0.001;

class FMUQueueTest : public FMUFixture {
  protected:
    std::string LibPath = FMUQUEUE_PATH;
    std::function<void()> lastStartCycle; // work of the stand-in core's StartLastCycle

    void SetUp() override
    {
        FMUFixture::SetUp();
        countErrors();
        SavedFMUMode = simCore.FMUMode;
        SavedDeltaT = SimCore.DeltaT;
        SavedCycle = SimCore.CycleCount;
        SavedNext = SimCore.NextState;
        simCore.FMUMode = 1;
        SimCore.DeltaT = Dt;
        SimCore.CycleCount = 1;
        SimCore.State = SimCore.NextState = SCState_Idle;
        SimCore.SimParam = SimParam = InfoNew();
        InfoSetStr(SimParam, "FMUQueue.LibPath", LibPath.c_str());
        ShutdownReq = StopReqs = Starts = ParentGone = 0;
        FMUQ_Core.Start = [](const char *user, const char *testRun) {
            StartedUser = user;
            StartedRun = testRun;
            Starts++;
            SimCore.NextState = SCState_StartLastCycle;
        };
        FMUQ_Core.Stop = [] {
            StopReqs++;
            SimCore.NextState = SCState_Idle;
        };
        FMUQ_Core.Shutdown = [] { ShutdownReq = 1; };
        FMUQ_Core.ParentActive = [] { return ParentGone ? 0 : 1; };
        FMUQ_Core.StateStr = [](int s) { return s == SCState_Simulate ? "Simulate" : "other"; };
        DDefDouble(nullptr, "T.In", "", &In, DDictPlace_IO_In);
        DDefDouble(nullptr, "T.Out", "", &Out, DDictPlace_None);
        DDefInt(nullptr, "T.Count", "", &Count, DDictPlace_None);
        DDefInt(nullptr, "T.Flag", "", &Flag, DDictPlace_IO_In);
        DDefDouble(nullptr, "PowerTrain.Gas", "", &PTGasQuant, DDictPlace_IO_In);
        In = Out = PTGasQuant = Late = 0;
        Count = Flag = 0;
        PTRec = {};
        tModelClassDesc d{};
        FMU_RegisterProxy(ModelClass_PowerTrain, &d);
        FMU_AddOutput(ModelClass_PowerTrain, "Gas", "", DDict_Double, nullptr, offsetof(tPTRec, gas));
        FMU_AddInput(ModelClass_PowerTrain, "Speed", "", DDict_Double, nullptr, offsetof(tPTRec, speed));
        FMUQ_AddMC(ModelClass_PowerTrain, &PTRec);
    }
    void TearDown() override
    {
        FMUQ_Cleanup();
        FMUQ_AddMC(ModelClass_PowerTrain, nullptr);
        FMUQ_Core = tFMUQCore{};
        InfoDelete(SimParam);
        SimCore.SimParam = nullptr;
        simCore.FMUMode = SavedFMUMode;
        SimCore.DeltaT = SavedDeltaT;
        SimCore.CycleCount = SavedCycle;
        SimCore.NextState = SavedNext;
        FMUFixture::TearDown();
    }

    // The stand-in main loop until a shut-down request or maxCycles: the state switch, the
    // module's top of the cycle, the models (the power train asks the module first), time and
    // cycle count. master runs beside it with its end of the queues opened.
    void run(const std::function<void(Master &)> &master, int maxCycles = 20000)
    {
        ASSERT_EQ(FMUQ_Init(), 0) << reports();
        std::thread t([&] {
            Master m;
            if (m.open()) master(m);
            m.send(9); // whatever happened: the loop ends
            m.close();
        });
        for (int c = 0; c < maxCycles && !ShutdownReq; c++) {
            SimCore.State = SimCore.NextState;
            if (SimCore.State == SCState_StartLastCycle) {
                if (lastStartCycle) lastStartCycle();
                SimCore.NextState = SCState_Simulate;
            }
            FMUQ_Recv();
            if (SimCore.State == SCState_Simulate) {
                if (FMUQ_Skip(ModelClass_PowerTrain) == 0) PTRec.speed = 3 * PTRec.gas + 1;
                Count++;
                Out = 2 * In + Flag;
                PTGas = PTRec.gas;
                SimCore.Time += Dt;
            }
            SimCore.CycleCount++;
        }
        t.join();
    }
    std::string reports() const
    {
        std::string s;
        for (const std::string &r : Reports) s += r + "\n";
        return s;
    }
    bool reported(const std::string &part) const
    {
        for (const std::string &r : Reports)
            if (r.find(part) != std::string::npos) return true;
        return false;
    }

    tInfo *SimParam = nullptr;
    int SavedFMUMode = 0, SavedNext = 0;
    double SavedDeltaT = 0;
    uint64_t SavedCycle = 0;
};

// Configured with inputs T.In (double), T.Flag (bool), outputs T.Out (double), T.Count (int), Time
// (double, unresolved: no such quantity here): started, acknowledged, then steps of ten cycles.
TEST_F(FMUQueueTest, StepsOfTenCyclesExchangeInputsAndOutputsOncePerStep)
{
    std::vector<std::pair<int, int32_t>> answers;
    std::vector<std::vector<unsigned char>> outs;
    std::vector<std::pair<double, int>> stepEnds;
    bool extra = false;
    run([&](Master &m) {
        m.send(2, {1});
        auto v = m.recv();
        answers.push_back({v.first, answer(v)});
        m.send(4, configure(0, {{"T.In"}, {}, {"T.Flag"}, {"T.Out"}, {"T.Count"}, {}}, "Accelerate"));
        v = m.recv();
        answers.push_back({v.first, answer(v)});
        m.send(7);
        v = m.recv();
        answers.push_back({v.first, answer(v)});
        // Step 1 sets both inputs, step 2 only the double: the bool keeps its value.
        m.send(13, inputs({true, true}, {1.5}, {1}));
        m.send(6, stepOf(10 * Dt));
        auto o = m.recv();
        if (o.first == 13) outs.push_back(o.second);
        m.send(13, inputs({true, false}, {4.0}, {0}));
        m.send(6, stepOf(10 * Dt));
        o = m.recv();
        if (o.first == 13) outs.push_back(o.second);
        extra = m.recv(200).first != -1; // one output record per step, nothing more
        m.send(6, stepOf(10.5 * Dt));
        auto e = m.recv();
        if (e.first == 12) stepEnds.push_back({get<double>(e.second, 0), e.second.size() > 8 ? e.second[8] : -1});
    });
    EXPECT_EQ(answers, (std::vector<std::pair<int, int32_t>>{{1, 14}, {10, 4}, {10, 7}})) << reports();
    EXPECT_EQ(StartedRun, "Accelerate");
    ASSERT_EQ(outs.size(), 2u) << reports();
    // Record: T.Out double, T.Count int, then the inputs read back: T.In double, T.Flag int.
    for (const auto &o : outs) ASSERT_EQ(o.size(), 8u + 4 + 8 + 4);
    // The model ran after the inputs arrived: Out = 2 In + Flag in the last cycle of the step.
    EXPECT_DOUBLE_EQ(get<double>(outs[0], 0), 2 * 1.5 + 1);
    EXPECT_EQ(get<int32_t>(outs[0], 8), 10);
    EXPECT_DOUBLE_EQ(get<double>(outs[0], 12), 1.5);
    EXPECT_EQ(get<int32_t>(outs[0], 20), 1);
    EXPECT_DOUBLE_EQ(get<double>(outs[1], 0), 2 * 4.0 + 1);
    EXPECT_EQ(get<int32_t>(outs[1], 8), 20);
    EXPECT_EQ(get<int32_t>(outs[1], 20), 1) << "a cleared bit keeps the input's value";
    EXPECT_FALSE(extra);
    // Ten and a half steps: refused with flag 1, and the pacing ends.
    EXPECT_EQ(stepEnds, (std::vector<std::pair<double, int>>{{0.0, 1}}));
    EXPECT_EQ(FMUQ_Active(), 0);
    EXPECT_GT(Count, 20) << "the program runs on unpaced";
    EXPECT_NEAR(SimCore.Time, Count * Dt, 1e-9);
}

// "PowerTrain.Gas" as an input: with class 11 the interface variable of the power train's record
// (and the power train's own Calc is skipped while the master paces), with class 0 the quantity
// of that full name.
TEST_F(FMUQueueTest, PowerTrainNamesLinkTheInterfaceVariableOnlyForClass11)
{
    struct tCase {
        int32_t cls;
        double recGas, quantGas; // where 0.7 lands
        double speed;            // what the output PowerTrain.Speed / T.Out reads
    };
    for (const tCase &c : {tCase{11, 0.7, 0, 0}, tCase{0, 0, 0.7, 1}}) {
        SCOPED_TRACE(c.cls);
        if (c.cls == 0) {
            TearDown();
            SetUp();
        }
        std::vector<unsigned char> out;
        run([&](Master &m) {
            m.send(4, configure(c.cls, {{"PowerTrain.Gas"}, {}, {}, {"PowerTrain.Speed"}, {}, {}}, "TR"));
            if (answer(m.recv()) != 4) return;
            m.send(7);
            m.recv();
            m.send(13, inputs({true}, {0.7}, {}));
            m.send(6, stepOf(5 * Dt));
            auto o = m.recv();
            if (o.first == 13) out = o.second;
            m.send(8);
        });
        EXPECT_DOUBLE_EQ(PTRec.gas, c.recGas) << reports();
        EXPECT_DOUBLE_EQ(PTGasQuant, c.quantGas);
        ASSERT_EQ(out.size(), 16u);
        // Class 11: the master stands in for the power train, whose own Calc did not run (speed
        // stays 0); class 0: the power train computed 3 gas + 1 with gas 0, and "PowerTrain.Speed"
        // is no quantity (0).
        EXPECT_DOUBLE_EQ(PTRec.speed, c.speed);
        EXPECT_DOUBLE_EQ(get<double>(out, 0), c.cls == 11 ? c.speed : 0.0);
        EXPECT_DOUBLE_EQ(get<double>(out, 8), 0.7);
        EXPECT_EQ(StopReqs.load(), 1);
    }
}

// A start while the test run runs is refused; a quantity declared in the start's last cycle is
// linked then, one never declared is reported once and exchanged as 0.
TEST_F(FMUQueueTest, StartWhileRunningIsRefusedAndLateQuantitiesLinkAtTheLastStartCycle)
{
    lastStartCycle = [] {
        if (DDictGetEntry("T.Late") == nullptr) DDefDouble(nullptr, "T.Late", "", &Late, DDictPlace_None);
        Late = 42;
    };
    std::vector<std::pair<int, int32_t>> answers;
    std::vector<unsigned char> out;
    run([&](Master &m) {
        m.send(4, configure(0, {{}, {}, {}, {"T.Late", "T.Never"}, {}, {}}, "TR"));
        auto v = m.recv();
        answers.push_back({v.first, answer(v)});
        m.send(7);
        v = m.recv();
        answers.push_back({v.first, answer(v)});
        m.send(7);
        v = m.recv();
        answers.push_back({v.first, answer(v)});
        m.send(6, stepOf(2 * Dt));
        v = m.recv();
        if (v.first == 13) out = v.second;
    });
    EXPECT_EQ(answers, (std::vector<std::pair<int, int32_t>>{{10, 4}, {10, 7}, {11, 7}})) << reports();
    EXPECT_TRUE(reported("Refused to start simulation. Current SimCore.State: Simulate")) << reports();
    EXPECT_EQ(Starts.load(), 1);
    int warned = 0;
    for (const std::string &r : Reports) warned += r.find("Not existing quantities could not be linked") != std::string::npos;
    EXPECT_EQ(warned, 1) << reports();
    ASSERT_EQ(out.size(), 16u);
    EXPECT_DOUBLE_EQ(get<double>(out, 0), 42);
    EXPECT_DOUBLE_EQ(get<double>(out, 8), 0);
}

// Records that end before their counts or names say, and a class the module cannot stand in
// for: refused with their message, answered where the master waits for an answer, nothing read
// beyond the record (the sanitizer build sees that).
TEST_F(FMUQueueTest, BadRecordsAreRefusedWithinTheirSize)
{
    auto cfg = configure(0, {{"T.In"}, {}, {}, {"T.Out"}, {}, {}}, "TR");
    auto noZero = cfg;
    noZero.pop_back(); // the test-run name without its zero byte
    auto countsTooBig = configure(0, {{"T.In"}, {}, {}, {}, {}, {}}, "TR");
    countsTooBig[5] = 200; // 200 input names announced, one there
    struct tCase {
        const char *what;
        std::vector<unsigned char> rec;
        std::string message;
    };
    const tCase cases[] = {
        {"header cut", std::vector<unsigned char>(cfg.begin(), cfg.begin() + 9), "Configure record of 9 bytes, at least 17 needed."},
        {"name without zero", noZero, "ends before its 3 names do"},
        {"counts beyond the record", countsTooBig, "ends before its 201 names do"},
        {"class 5", configure(5, {{"T.In"}, {}, {}, {}, {}, {}}, "TR"), "Model class 5 (" + std::string(Model_Class2Str(5)) + ") is not supported"},
    };
    for (const tCase &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        std::pair<int, int32_t> got{};
        run([&](Master &m) {
            // A heap copy of exactly the record's bytes travels; the module sees no more.
            m.send(4, c.rec);
            auto v = m.recv();
            got = {v.first, answer(v)};
        });
        EXPECT_EQ(got, (std::pair<int, int32_t>{11, 4})) << reports();
        EXPECT_TRUE(reported(c.message)) << reports();
        EXPECT_EQ(FMUQ_ModelClass(), 0);
    }
    // An input record shorter than the configure's counts, and a step without its double.
    TearDown();
    SetUp();
    std::pair<int, int> stepEnd{};
    run([&](Master &m) {
        m.send(4, cfg);
        m.recv();
        m.send(7);
        m.recv();
        m.send(13, {0x01, 0, 0, 0}); // bitmap and half a double
        m.send(6, {0, 0, 0});
        auto e = m.recv();
        stepEnd = {e.first, e.second.size() > 8 ? e.second[8] : -1};
    });
    EXPECT_TRUE(reported("Input record of 4 bytes, 9 needed: ignored.")) << reports();
    EXPECT_DOUBLE_EQ(In, 0);
    EXPECT_EQ(stepEnd, (std::pair<int, int>{12, 1}));
}

// The master ends while the program waits for a step: the program notices within its waits and
// shuts down; an unknown message and an invalid request only warn, storage without a result
// file is an error.
TEST_F(FMUQueueTest, LostMasterShutsTheProgramDown)
{
    run([&](Master &m) {
        m.send(42);
        m.send(2, {7});
        m.send(5, {1}); // storage asked for, but this core has no result file
        m.send(4, configure(0, {{}, {}, {}, {}, {}, {}}, "TR"));
        m.recv();
        m.send(7);
        m.recv();
        ParentGone = 1;
        // No step: the program must give up on its own (the thread's closing shut-down message
        // comes only after it did).
        for (int i = 0; i < 50 && !ShutdownReq; i++) usleep(100000);
    });
    EXPECT_EQ(ShutdownReq.load(), 1);
    EXPECT_TRUE(reported("FMUQ_Receive: Lost contact to FMU master. Shutting down.")) << reports();
    EXPECT_TRUE(reported("FMUQ_Receive: Received unknown message: 42")) << reports();
    EXPECT_TRUE(reported("FMU_Queue_IF: Received invalid request: 7")) << reports();
    EXPECT_TRUE(reported("Start data storing failed")) << reports();
}

// The library and its symbols: a path that does not load, and a library without the exports.
TEST_F(FMUQueueTest, LibraryThatDoesNotLoadOrLacksSymbolsFailsTheStartUp)
{
    struct tCase {
        std::string path, message;
    };
    const tCase cases[] = {
        {"/nonexistent/libFMUQueue.so", "Could not load library '/nonexistent/libFMUQueue.so': "},
        {TESTFMU_PATH, std::string("FMU_Queue_IF: Library '") + TESTFMU_PATH +
                           "' (FMUQueue.LibPath) lacks MQ_Create, MQ_Delete, MQ_Open, MQ_Close, "
                           "MQ_Send, MQ_Recv, "
                           "MQ_ErrorStr, FMU_QSend, FMU_QRecv: not the message-queue library"},
    };
    for (const tCase &c : cases) {
        InfoSetStr(SimParam, "FMUQueue.LibPath", c.path.c_str());
        Reports.clear();
        EXPECT_EQ(FMUQ_Init(), -1);
        EXPECT_TRUE(reported(c.message)) << reports();
        EXPECT_STREQ(FMUQ_InQueueName(), "");
        FMUQ_Recv(); // nothing opened: nothing done
    }
    // The library without the symbols is not kept half-resolved: the next start refuses it again
    // (it took it as loaded and called the missing functions).
    InfoSetStr(SimParam, "FMUQueue.LibPath", TESTFMU_PATH);
    Reports.clear();
    EXPECT_EQ(FMUQ_Init(), -1);
    EXPECT_TRUE(reported(cases[1].message)) << reports();
    // Without "-fmu" nothing is loaded and the power train always computes.
    simCore.FMUMode = 0;
    Reports.clear();
    EXPECT_EQ(FMUQ_Init(), 0);
    EXPECT_EQ(FMUQ_Skip(ModelClass_PowerTrain), 0);
    EXPECT_TRUE(Reports.empty()) << reports();
}

// A program killed before it removed its queues left them in the system, where they take the
// user's budget of queue bytes (about 24 programs' worth by default): the next program's start
// removes them, those of a program that is provably gone alone. Its owner's file is there with
// its lock free. A file whose lock is held names a program that runs (its process id says
// nothing then: it may run in another namespace); queues that no file names belong to a build
// that kept none. Those stay.
TEST_F(FMUQueueTest, TheStartRemovesTheQueuesOfProgramsThatAreGoneAndNoOthers)
{
    // The owners' files in a directory of the test's own.
    const fs::path runDir = fs::temp_directory_path() / ("vtx-fmuq-owners-" + std::to_string(getpid()));
    fs::create_directories(runDir);
    const char *saved = getenv("XDG_RUNTIME_DIR");
    const std::string savedValue = saved != nullptr ? saved : "";
    setenv("XDG_RUNTIME_DIR", runDir.c_str(), 1);
    struct tRestore {
        bool had;
        std::string value;
        fs::path dir;
        ~tRestore()
        {
            if (had)
                setenv("XDG_RUNTIME_DIR", value.c_str(), 1);
            else
                unsetenv("XDG_RUNTIME_DIR");
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    } restore{saved != nullptr, savedValue, runDir};
    const fs::path owners = runDir / ("vantorix-fmuq-" + std::to_string(geteuid()));
    fs::create_directory(owners);
    fs::permissions(owners, fs::perms::owner_all);

    // Process ids of processes that have ended, not reaped before the test's end, so that no
    // other process (a program of another test) gets one of them meanwhile.
    struct tEnded {
        std::vector<pid_t> pids;
        int operator()()
        {
            const pid_t p = fork();
            if (p == 0) _exit(0);
            pids.push_back(p);
            return static_cast<int>(p);
        }
        ~tEnded()
        {
            for (pid_t p : pids) waitpid(p, nullptr, 0);
        }
    } ended;
    struct tProgram {
        const char *what;
        int pid;
        bool file, locked, removed;
        int lock = -1;
    } programs[] = {
        {"a killed program", ended(), true, false, true},
        {"a program that runs, its file locked", ended(), true, true, false},
        {"a program that kept no file", ended(), false, false, false},
    };
    const auto queue = [](bool in, int pid) { return (in ? "/FMU2Simrig_" : "/Simrig2FMU_") + std::to_string(pid); };
    const auto exists = [](const std::string &name) {
        int h = -1;
        if (MQ_Open(&h, name.c_str()) != 0) return false;
        MQ_Close(h);
        return true;
    };
    tQueuesMade made;
    for (tProgram &p : programs) {
        for (bool in : {true, false}) {
            made.names.push_back(queue(in, p.pid));
            ASSERT_EQ(MQ_Create(made.names.back().c_str()), 0) << p.what;
        }
        if (!p.file) continue;
        const fs::path f = owners / std::to_string(p.pid);
        p.lock = ::open(f.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(p.lock, 0);
        if (p.locked) {
            ASSERT_EQ(flock(p.lock, LOCK_EX | LOCK_NB), 0);
        } else {
            ::close(p.lock);
            p.lock = -1;
        }
    }

    ASSERT_EQ(FMUQ_Init(), 0) << reports();
    EXPECT_TRUE(fs::exists(owners / std::to_string(getpid()))) << "this program's own file";
    for (const tProgram &p : programs) {
        SCOPED_TRACE(p.what);
        for (bool in : {true, false}) EXPECT_EQ(exists(queue(in, p.pid)), !p.removed) << queue(in, p.pid);
        EXPECT_EQ(fs::exists(owners / std::to_string(p.pid)), p.file && !p.removed);
    }
    EXPECT_TRUE(exists(FMUQ_InQueueName()) && exists(FMUQ_OutQueueName())) << "this program's queues";
    FMUQ_Cleanup();
    EXPECT_FALSE(fs::exists(owners / std::to_string(getpid()))) << "gone with this program's queues";

    // In a directory that others may write (as one in /tmp that another user made) a file proves
    // nothing of whose it is: nothing is removed there.
    fs::permissions(owners, fs::perms::all);
    const int other = ended();
    for (bool in : {true, false}) {
        made.names.push_back(queue(in, other));
        ASSERT_EQ(MQ_Create(made.names.back().c_str()), 0);
    }
    std::ofstream(owners / std::to_string(other)) << "";
    ASSERT_EQ(FMUQ_Init(), 0) << reports();
    for (bool in : {true, false}) EXPECT_TRUE(exists(queue(in, other))) << "in a shared directory";
    EXPECT_FALSE(fs::exists(owners / std::to_string(getpid()))) << "nor does this program keep its file there";
    FMUQ_Cleanup();

    for (const tProgram &p : programs)
        if (p.lock >= 0) ::close(p.lock);
}

// The library on its own: a message longer than one queue message arrives whole, and a peer
// that stops reading does not hold the sender for ever.
TEST(FMUQueueLib, LongMessagesArriveWholeAndAFullQueueGivesUp)
{
    const std::string name = "/vtx-fmuq-test-" + std::to_string(getpid());
    ASSERT_EQ(MQ_Create(name.c_str()), 0);
    int h = -1;
    ASSERT_EQ(MQ_Open(&h, name.c_str()), 0);
    std::vector<unsigned char> big(50000);
    for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<unsigned char>(i * 7 + i / 251);
    std::thread reader([&] {
        void *buf = nullptr;
        size_t size = 0;
        int type = 0;
        EXPECT_EQ(FMU_QRecv(h, &buf, &size, &type, 5000), 0);
        EXPECT_EQ(type, 4);
        ASSERT_EQ(size, big.size());
        EXPECT_EQ(memcmp(buf, big.data(), size), 0);
        EXPECT_EQ(FMU_QRecv(h, &buf, &size, &type, 0), FMUQueue_ErrTimeout);
        free(buf);
    });
    EXPECT_EQ(FMU_QSend(h, big.data(), big.size(), 4), 0);
    reader.join();
    EXPECT_EQ(MQ_Create("no-slash"), FMUQueue_ErrArg);
    EXPECT_EQ(MQ_Delete(name.c_str()), 0);
    MQ_Close(h);
}

// A master that imports the program many times opens two queues for each instance: the library
// sets no bound of its own (the 9th instance found none of its 16 places free and failed as if
// the system had refused). Each handle reaches its queue. Two queues opened again and again, so
// that no more of the user's queue budget is taken than for one instance.
TEST(FMUQueueLib, TheQueuesOfManyInstancesOpenInOneProcess)
{
    const std::string to = "/vtx-fmuq-many-to-" + std::to_string(getpid()),
                      from = "/vtx-fmuq-many-from-" + std::to_string(getpid());
    const tQueuesMade made{{to, from}};
    ASSERT_EQ(MQ_Create(to.c_str()), 0);
    ASSERT_EQ(MQ_Create(from.c_str()), 0);
    constexpr int Instances = 40;
    std::vector<std::pair<int, int>> h;
    for (int k = 0; k < Instances; k++) {
        int a = -1, b = -1;
        ASSERT_EQ(MQ_Open(&a, to.c_str()), 0) << "instance " << k + 1 << ": " << MQ_ErrorStr(FMUQueue_ErrSys);
        ASSERT_EQ(MQ_Open(&b, from.c_str()), 0) << "instance " << k + 1;
        h.emplace_back(a, b);
    }
    void *buf = nullptr;
    size_t size = 0;
    for (int k = 0; k < Instances; k++) {
        // sent through this instance's handles, taken through another's of the same queue
        const auto &[a, b] = h[k];
        const auto &[c, d] = h[(k + 1) % Instances];
        const int32_t v = 1000 + k;
        ASSERT_EQ(FMU_QSend(a, &v, sizeof v, 13), 0) << k;
        ASSERT_EQ(FMU_QSend(b, &v, sizeof v, 10), 0) << k;
        int type = -1;
        ASSERT_EQ(FMU_QRecv(c, &buf, &size, &type, 1000), 0) << k;
        EXPECT_EQ(type, 13);
        EXPECT_EQ(size == sizeof v ? *static_cast<int32_t *>(buf) : -1, v);
        ASSERT_EQ(FMU_QRecv(d, &buf, &size, &type, 1000), 0) << k;
        EXPECT_EQ(type, 10);
    }
    free(buf);
    for (const auto &[a, b] : h) {
        EXPECT_EQ(MQ_Close(a), 0);
        EXPECT_EQ(MQ_Close(b), 0);
    }
}

// What the system refuses is told with the limit it reached and its value: the process's
// descriptors, and the bytes the user's queues may take together (the kernel says "Too many
// open files" for both). Each limit lowered for the test only, below anything a machine sets.
TEST(FMUQueueLib, ASystemLimitThatIsReachedIsNamedWithItsValue)
{
    const std::string name = "/vtx-fmuq-limit-" + std::to_string(getpid()), other = name + "-2";
    const tQueuesMade made{{name, other}};
    ASSERT_EQ(MQ_Create(name.c_str()), 0);
    const std::string tooMany = strerror(EMFILE);
    rlimit saved{};

    // The descriptors: a few more than are open now.
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    int highest = 0;
    for (const auto &e : fs::directory_iterator("/proc/self/fd")) highest = std::max(highest, std::stoi(e.path().filename()));
    rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(highest) + 4;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> opened;
    int rc = 0;
    for (rlim_t k = 0; k <= low.rlim_cur && rc == 0; k++) {
        int h = -1;
        rc = MQ_Open(&h, name.c_str());
        if (rc == 0) opened.push_back(h);
    }
    const std::string nofile = rc != 0 ? MQ_ErrorStr(rc) : "";
    for (int h : opened) MQ_Close(h);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(nofile, tooMany + ": the limit of the process's open files and queues (RLIMIT_NOFILE, ulimit -n: " +
                          std::to_string(low.rlim_cur) + ") is reached");

    // The user's queue bytes: none left for a new queue.
    ASSERT_EQ(getrlimit(RLIMIT_MSGQUEUE, &saved), 0);
    low = saved;
    low.rlim_cur = 1;
    ASSERT_EQ(setrlimit(RLIMIT_MSGQUEUE, &low), 0);
    rc = MQ_Create(other.c_str());
    const std::string bytes = rc != 0 ? MQ_ErrorStr(rc) : "";
    ASSERT_EQ(setrlimit(RLIMIT_MSGQUEUE, &saved), 0);
    EXPECT_EQ(bytes, tooMany + ": the limit of the bytes that all message queues of the user may take "
                               "(RLIMIT_MSGQUEUE, ulimit -q: 1), of which each of these queues takes about 16 kB, "
                               "is reached");
}

} // namespace

// A master of our own drives the program started as "vantorix -fmu" in a copy of the example
// project over the two message queues, as the FMU wrapper of an outside FMI tool would: it
// configures the exchanged quantities and the test run, starts it, paces it step by step, stops
// it and shuts the program down.
#include "lib/FMUQueue.h"
#include "tests/app/ExampleRun_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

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

struct tMsg {
    int type = -1;
    std::vector<unsigned char> data;
    int32_t i32() const { return get<int32_t>(data, 0); }
};

// The program in its own copy of the example project, and the master's end of its queues.
class FMUMaster : public ::testing::Test {
  protected:
    fs::path Dir, Project;
    pid_t Pid = -1;
    int ToProgram = -1, FromProgram = -1;
    void *Buf = nullptr;
    size_t Cap = 0;

    void SetUp() override
    {
        Dir = copyExampleProject("vtx-fmu-master");
        ASSERT_FALSE(Dir.empty());
        Project = Dir / "Project";
        // The copy is the program's installation too (VK_HOME): its lib/ is the build's.
        fs::create_directory_symlink(FMUQUEUE_DIR, Dir / "lib");
        Pid = startVantorixIn(Dir, Project, {"-fmu"});
        ASSERT_GT(Pid, 0);
        const std::string in = "/FMU2Simrig_" + std::to_string(Pid);
        const std::string out = "/Simrig2FMU_" + std::to_string(Pid);
        // The queues appear once the program's start-up got that far.
        int status = 0;
        for (int i = 0; i < 600 && (ToProgram < 0 || FromProgram < 0); i++) {
            if (waitpid(Pid, &status, WNOHANG) == Pid) {
                Pid = -1;
                break;
            }
            if (ToProgram < 0 && MQ_Open(&ToProgram, in.c_str()) != 0) ToProgram = -1;
            if (FromProgram < 0 && MQ_Open(&FromProgram, out.c_str()) != 0) FromProgram = -1;
            if (ToProgram < 0 || FromProgram < 0) usleep(100000);
        }
        ASSERT_TRUE(ToProgram >= 0 && FromProgram >= 0) << log();
    }
    void TearDown() override
    {
        if (Pid > 0) {
            int status = 0;
            if (!waitForExit(Pid, 100, &status)) {
                kill(Pid, SIGKILL);
                waitpid(Pid, &status, 0);
            }
        }
        if (ToProgram >= 0) MQ_Close(ToProgram);
        if (FromProgram >= 0) MQ_Close(FromProgram);
        free(Buf);
        if (!Dir.empty()) fs::remove_all(Dir);
    }
    std::string log() const { return exampleRunLog(Dir, Project); }

    void send(int type, const std::vector<unsigned char> &data = {})
    {
        ASSERT_EQ(FMU_QSend(ToProgram, data.data(), data.size(), type), 0);
    }
    tMsg recv(int ms = 60000 * ChildCpuFactor)
    {
        tMsg m;
        if (FMU_QRecv(FromProgram, &Buf, &Cap, &m.type, ms) != 0) return {};
        const auto *p = static_cast<unsigned char *>(Buf);
        m.data.assign(p, p + Cap);
        return m;
    }
    // The program's exit status after a shut-down, -1 when it did not end within a minute.
    int exitStatus()
    {
        int status = 0;
        if (!waitForExit(Pid, 60000 * ChildCpuFactor, &status)) return -1;
        Pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // Class 0, no storage: double inputs, double outputs, the test run.
    static std::vector<unsigned char> configure(const std::vector<std::string> &inD,
                                                const std::vector<std::string> &outD, const std::string &testRun)
    {
        std::vector<unsigned char> v;
        put(v, int32_t{0});
        v.push_back(0);
        for (size_t n : {inD.size(), size_t{0}, size_t{0}, outD.size(), size_t{0}, size_t{0}})
            put(v, static_cast<uint16_t>(n));
        for (const auto *g : {&inD, &outD})
            for (const std::string &s : *g) v.insert(v.end(), s.c_str(), s.c_str() + s.size() + 1);
        v.insert(v.end(), testRun.c_str(), testRun.c_str() + testRun.size() + 1);
        return v;
    }
    static std::vector<unsigned char> doubles(const std::vector<double> &d, bool withBitmap = true)
    {
        std::vector<unsigned char> v;
        if (withBitmap) v.assign((d.size() + 7) / 8, 0xff);
        for (double x : d) put(v, x);
        return v;
    }
};

// As a new user's master would: the version, configure, start, 100 steps of 0.01 s with an input
// each, the outputs after each, stop and shut-down; the outputs those of the same test run run by
// the program alone, step for step.
TEST_F(FMUMaster, AccelerateRunsHundredPacedStepsAndEndsWithExitCodeZero)
{
    send(2, {1});
    tMsg v = recv();
    EXPECT_EQ(v.type, 1);
    EXPECT_EQ(v.i32(), 14);
    // The directories and the command line: project, program, its other words, two zero bytes.
    send(2, {3});
    v = recv();
    EXPECT_EQ(v.type, 3);
    const std::string dirs(v.data.begin(), v.data.end());
    EXPECT_EQ(dirs, fs::canonical(Project).string() + '\0' + VANTORIX_PATH + '\0' + "-nozid -hostdir H -fmu" +
                        std::string(2, '\0'));
    // Input: the steering wheel's demand, which the master holds at the maneuver's own 0 (so that
    // the run is the program's alone, below); outputs: time and speed, then the input read back.
    send(4, configure({"DM.Steer.Ang"}, {"Time", "Vhcl.v"}, "Accelerate"));
    v = recv();
    ASSERT_EQ(std::make_pair(v.type, v.i32()), std::make_pair(10, 4)) << log();
    send(7);
    v = recv();
    ASSERT_EQ(std::make_pair(v.type, v.i32()), std::make_pair(10, 7)) << log();

    std::vector<double> time, speed;
    for (int k = 0; k < 100; k++) {
        send(13, doubles({0.0}));
        send(6, doubles({0.01}, false));
        const tMsg o = recv();
        ASSERT_EQ(o.type, 13) << "step " << k << "\n" << log();
        ASSERT_EQ(o.data.size(), 3 * 8u);
        time.push_back(get<double>(o.data, 0));
        speed.push_back(get<double>(o.data, 8));
    }
    for (int k = 1; k < 100; k++) EXPECT_NEAR(time[k] - time[k - 1], 0.01, 1e-9) << "step " << k;
    EXPECT_NEAR(time.front(), 0.01, 1e-9) << "the first communication point";
    // Started at 30 km/h at Time 0 with full throttle: its speed moves by at most what its tires
    // can push or hold (1.2 g, above any road tire's grip) in each step, and over the second the
    // car speeds up.
    const double aMax = 1.2 * 9.81;
    EXPECT_NEAR(speed.front(), 30 / 3.6, aMax * time.front());
    for (int k = 1; k < 100; k++)
        EXPECT_LE(std::fabs(speed[k] - speed[k - 1]), aMax * 0.01) << "step " << k;
    EXPECT_GT(speed.back(), speed.front() + 0.05);
    send(8);
    send(9);
    const pid_t pid = Pid;
    EXPECT_EQ(exitStatus(), 0) << log();
    // The program took its queues away with it.
    int h = -1;
    EXPECT_NE(MQ_Open(&h, ("/FMU2Simrig_" + std::to_string(pid)).c_str()), 0);
    EXPECT_EQ(log().find("ERROR"), std::string::npos) << log();

    // Paced by the master, the car drives as the program alone drives the same test run: at each
    // communication point the speed of that time, stored in every cycle of the run alone (4 bytes:
    // within 1e-6 m/s at 10 m/s). An output a step late or early is off by what a step changes,
    // 2e-4 m/s and more.
    const ExampleRun alone = runExampleEveryCycle("vtx-fmu-master-alone", "Accelerate",
                                                  replaceInProjectFile("Data/TestRun/Accelerate", "TStop = 40\n",
                                                                       "TStop = 1.5\n"));
    ASSERT_TRUE(WIFEXITED(alone.status) && WEXITSTATUS(alone.status) == 0) << alone.log;
    const std::vector<double> &aloneTime = alone.result["Time"], &aloneSpeed = alone.result["Vhcl.v"];
    ASSERT_FALSE(aloneSpeed.empty());
    for (int k = 0; k < 100; k++) {
        const size_t i = alone.result.at(time[k]);
        ASSERT_NEAR(aloneTime[i], time[k], 1e-6) << "step " << k;
        EXPECT_NEAR(speed[k], aloneSpeed[i], 1e-6) << "step " << k << " at " << time[k] << " s";
    }
}

// The master's mistakes, each answered: a start while running, a step that is no whole multiple
// of the cycle (refused; the program waits for the next), a stop, the shut-down.
TEST_F(FMUMaster, RefusedStartAndStepAreAnsweredAndTheProgramStillEndsCleanly)
{
    send(4, configure({}, {"Time"}, "Accelerate"));
    ASSERT_EQ(recv().i32(), 4);
    send(7);
    tMsg v = recv();
    ASSERT_EQ(std::make_pair(v.type, v.i32()), std::make_pair(10, 7)) << log();
    struct tCase {
        int type;
        std::vector<unsigned char> data;
        int answer;
        int32_t value; // int32 answer, or the flag of a step end
    };
    const tCase cases[] = {
        {7, {}, 11, 7},
        {6, doubles({0.0105}, false), 12, 1},
    };
    for (const tCase &c : cases) {
        send(c.type, c.data);
        v = recv();
        EXPECT_EQ(v.type, c.answer) << c.type;
        EXPECT_EQ(c.answer == 12 ? (v.data.size() == 9 ? v.data[8] : -1) : v.i32(), c.value) << c.type;
    }
    EXPECT_NE(log().find("Refused to start simulation. Current SimCore.State: Simulate"), std::string::npos) << log();
    send(8);
    send(9);
    EXPECT_EQ(exitStatus(), 0) << log();
}

// A step of size 0 runs no cycle (it ran one: each put the program a cycle ahead of its master),
// and a refused step leaves the program ready for the next (the pacing ended for good, and the
// master waited out its time-out): the time after each answer is the master's own sum of steps.
// The log of this mode tells nothing of how a run starts or stores: the master does that.
TEST_F(FMUMaster, AZeroStepRunsNothingAndARefusedStepLeavesTheProgramReady)
{
    send(4, configure({}, {"Time"}, "Accelerate"));
    ASSERT_EQ(recv().i32(), 4);
    send(7);
    tMsg v = recv();
    ASSERT_EQ(std::make_pair(v.type, v.i32()), std::make_pair(10, 7)) << log();
    struct tStep {
        double dt;
        int answer;  // 13 outputs, 12 step end
        double time; // the master's time after it
    } const steps[] = {
        {0.01, 13, 0.01}, {0, 13, 0.01},      {0, 13, 0.01},      {0.0105, 12, 0.01},
        {0.01, 13, 0.02}, {0.0005, 12, 0.02}, {0.002, 13, 0.022},
    };
    for (const tStep &st : steps) {
        SCOPED_TRACE("step of " + std::to_string(st.dt) + " s");
        send(6, doubles({st.dt}, false));
        v = recv(20000 * ChildCpuFactor);
        ASSERT_EQ(v.type, st.answer) << log();
        if (st.answer == 13) {
            EXPECT_NEAR(get<double>(v.data, 0), st.time, 1e-9);
        } else {
            ASSERT_EQ(v.data.size(), 9u);
            EXPECT_EQ(v.data[8], 1) << "refused";
        }
    }
    send(8);
    send(9);
    EXPECT_EQ(exitStatus(), 0) << log();
    const std::string l = log();
    EXPECT_EQ(l.find("nothing can start a run"), std::string::npos) << l;
    EXPECT_EQ(l.find("start the program with -dstore"), std::string::npos) << l;
    EXPECT_NE(
        l.find("FMU_Queue_IF: Step of 0.0105 s refused: not a whole number of cycles of 0.001 s"),
        std::string::npos)
        << l;
}

// A program killed (SIGKILL: it cannot remove its queues) left them in the system for good; over
// time they used up the user's budget of queue bytes, and no program could start as an FMU any
// more. The next program's start removes them: a new instance begins on a clean slate. Its own
// queues are the ones that work.
TEST_F(FMUMaster, AKilledProgramsQueuesAreRemovedByTheNextProgramsStart)
{
    const pid_t killed = Pid;
    ASSERT_EQ(kill(killed, SIGKILL), 0);
    // Ended, but not reaped before the test's end (the fixture's): no other process gets its id
    // (and makes queues of its name) meanwhile.
    siginfo_t ended{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(killed), &ended, WEXITED | WNOWAIT), 0);
    int status = 0;
    const auto exists = [](const std::string &name) {
        int h = -1;
        if (MQ_Open(&h, name.c_str()) != 0) return false;
        MQ_Close(h);
        return true;
    };
    const std::string in = "/FMU2Simrig_" + std::to_string(killed), out = "/Simrig2FMU_" + std::to_string(killed);
    // Whatever this test finds, the killed program's queues do not outlive it.
    struct tGone {
        const std::string &in, &out;
        ~tGone()
        {
            MQ_Delete(in.c_str());
            MQ_Delete(out.c_str());
        }
    } gone{in, out};
    ASSERT_TRUE(exists(in) && exists(out)) << "left behind";

    const fs::path dir2 = copyExampleProject("vtx-fmu-master-next");
    ASSERT_FALSE(dir2.empty());
    fs::create_directory_symlink(FMUQUEUE_DIR, dir2 / "lib");
    const pid_t next = startVantorixIn(dir2, dir2 / "Project", {"-fmu"});
    ASSERT_GT(next, 0);
    int to = -1, from = -1;
    for (int i = 0; i < 600 && (to < 0 || from < 0) && waitpid(next, &status, WNOHANG) == 0; i++) {
        if (to < 0 && MQ_Open(&to, ("/FMU2Simrig_" + std::to_string(next)).c_str()) != 0) to = -1;
        if (from < 0 && MQ_Open(&from, ("/Simrig2FMU_" + std::to_string(next)).c_str()) != 0) from = -1;
        if (to < 0 || from < 0) usleep(100000);
    }
    const std::string log2 = exampleRunLog(dir2, dir2 / "Project");
    EXPECT_TRUE(to >= 0 && from >= 0) << log2;
    EXPECT_FALSE(exists(in)) << log2;
    EXPECT_FALSE(exists(out)) << log2;
    EXPECT_NE(log2.find("FMU_Queue_IF: the message queues of program " + std::to_string(killed) +
                        ", which ended without removing them, removed"),
              std::string::npos)
        << log2;
    // The next program answers on its own queues and ends cleanly.
    if (to >= 0 && from >= 0) {
        ASSERT_EQ(FMU_QSend(to, "\x01", 1, 2), 0);
        int type = -1;
        EXPECT_EQ(FMU_QRecv(from, &Buf, &Cap, &type, 60000 * ChildCpuFactor), 0);
        EXPECT_EQ(type, 1);
        FMU_QSend(to, nullptr, 0, 9);
    }
    if (!waitForExit(next, 60000 * ChildCpuFactor, &status)) {
        kill(next, SIGKILL);
        waitpid(next, &status, 0);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << exampleRunLog(dir2, dir2 / "Project");
    if (to >= 0) MQ_Close(to);
    if (from >= 0) MQ_Close(from);
    fs::remove_all(dir2);
}

} // namespace

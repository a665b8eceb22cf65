// Signals and the emergency loop: an interrupt (terminate, hang-up, a limit of CPU time or file
// size) noted by the handler asks for ShutDown once the main thread acts on it, or ends a running
// test run first; a second one ends the program with code 1, a limit's own repetition not;
// faults end it after the exit function; the handlers refuse to replace foreign ones and
// leave an interrupt the parent ignored ignored; the parent check of FMU mode, and the emergency
// loop that serves until ShutDown.
#include "tests/core/sim/SimCore_TestUtil.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class SimCoreSignalTest : public SimCoreFixture {
  protected:
    static constexpr int nSigs = 7;
    struct sigaction Saved[nSigs];
    const int Sigs[nSigs] = {SIGINT, SIGTERM, SIGHUP, SIGXCPU, SIGXFSZ, SIGFPE, SIGSEGV};

    void SetUp() override
    {
        SimCoreFixture::SetUp();
        // Each test starts as the program does from a terminal: default dispositions, whatever
        // the test binary inherited (a background job of a script has SIGINT ignored).
        for (int i = 0; i < nSigs; ++i) {
            sigaction(Sigs[i], nullptr, &Saved[i]);
            signal(Sigs[i], SIG_DFL);
        }
        SimCore.State = SimCore.NextState = SCState_Idle;
    }
    void TearDown() override
    {
        for (int i = 0; i < nSigs; ++i) sigaction(Sigs[i], &Saved[i], nullptr);
        SimCoreFixture::TearDown();
    }
};

TEST_F(SimCoreSignalTest, InterruptRequestsShutDownAndASecondOneEndsTheProgram)
{
    HandleSignal(SIGINT);
    EXPECT_EQ(SimCore.NextState, SCState_Idle) << "the handler only notes it";
    simCore_Signal_Poll();
    EXPECT_EQ(SimCore.NextState, SCState_ShutDown);
    EXPECT_EQ(SimCore.State, SCState_Idle) << "the loop applies it in its next cycle";
    EXPECT_EQ(SimCore_InterruptSignal(), 0) << "no test run was interrupted";
    EXPECT_EXIT(HandleSignal(SIGINT), ::testing::ExitedWithCode(1), "");
}

TEST_F(SimCoreSignalTest, TerminateIsAnInterruptThatIsLogged)
{
    HandleSignal(SIGTERM);
    simCore_Signal_Poll();
    EXPECT_EQ(SimCore.NextState, SCState_ShutDown);
    EXPECT_TRUE(logged("Caught signal SIGTERM (15)"));
}

TEST_F(SimCoreSignalTest, InterruptOfARunningTestRunEndsItThroughItsEndStates)
{
    // A closed terminal as a terminate; a limit of the user's reached is an error of the run.
    const struct {
        int sig;
        int state;
        const char *line;
        int kind;
    } cases[] = {
        {SIGINT, SCState_Simulate, "Test run 'Run' interrupted by signal SIGINT (2) at 1.5s",
         LogKind_Warn},
        {SIGTERM, SCState_Simulate, "Test run 'Run' interrupted by signal SIGTERM (15) at 1.5s",
         LogKind_Warn},
        {SIGINT, SCState_Pause, "Test run 'Run' interrupted by signal SIGINT (2) at 1.5s",
         LogKind_Warn},
        {SIGHUP, SCState_Simulate, "Test run 'Run' interrupted by signal SIGHUP (1) at 1.5s",
         LogKind_Warn},
        {SIGXCPU, SCState_Simulate,
         "Test run 'Run' interrupted by signal SIGXCPU (24) at 1.5s: the limit of CPU time was "
         "reached",
         LogKind_Err},
        {SIGXFSZ, SCState_Pause,
         "Test run 'Run' interrupted by signal SIGXFSZ (25) at 1.5s: the limit of a file's size "
         "was reached",
         LogKind_Err},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        simCore_Signal_Reset();
        SimCore.ShutdownReq = 0;
        simCore.EndState = 0;
        SimCore.State = SimCore.NextState = c.state;
        free(SimCore.TestRunName);
        SimCore.TestRunName = dup("Run");
        SimCore.Time = 1.5;

        HandleSignal(c.sig);
        simCore_Signal_Poll();
        EXPECT_NE(SimCore.NextState, SCState_ShutDown) << "the run ends first";
        EXPECT_EQ(SimCore.ShutdownReq, 2) << "then the program shuts down";
        EXPECT_EQ(simCore.EndState, 1) << "stopped from outside";
        EXPECT_EQ(SimCore_InterruptSignal(), c.sig);
        EXPECT_EQ(take(c.kind), SCLines{std::string("0: ") + c.line});
        simCore_Signal_Poll();
        EXPECT_EQ(SimCore.ShutdownReq, 2) << "acted on once";
    }
}

// Before a run is under way: a start asked for (the test run named on the command line) does
// not begin, and that run counts as interrupted; the nameless first initialisation of the
// program's start-up is no test run, in its start state or asked for.
TEST_F(SimCoreSignalTest, InterruptBeforeARequestedStartInterruptsThatRunNotTheFirstInitialisation)
{
    const struct {
        int state, next;
        const char *name;
        int interrupted;
        const char *line; // the warning, or none
    } cases[] = {
        {SCState_Init, SCState_Start, "Run", SIGTERM,
         "Test run 'Run' interrupted by signal SIGTERM (15) before its start"},
        {SCState_Idle, SCState_Start, "Run", SIGTERM,
         "Test run 'Run' interrupted by signal SIGTERM (15) before its start"},
        {SCState_Init, SCState_Start, "", 0, nullptr},
        {SCState_Start, SCState_Start, "", 0, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(SimCore_State_Str(c.state)) + " '" + c.name + "'");
        simCore_Signal_Reset();
        SimCore.ShutdownReq = 0;
        SimCore.State = c.state;
        SimCore.NextState = c.next;
        free(SimCore.TestRunName);
        SimCore.TestRunName = dup(c.name);
        HandleSignal(SIGTERM);
        simCore_Signal_Poll();
        EXPECT_EQ(SimCore.NextState, SCState_ShutDown) << "the start does not begin";
        EXPECT_EQ(SimCore.ShutdownReq, 0) << "no run to end first";
        EXPECT_EQ(SimCore_InterruptSignal(), c.interrupted);
        const SCLines warned = take(LogKind_Warn);
        if (c.line) {
            EXPECT_EQ(warned, SCLines{std::string("0: ") + c.line});
        } else {
            EXPECT_EQ(warned, SCLines{});
        }
    }
}

// A limit's signal comes again by itself (each second of CPU time, each write beyond the size):
// no second request; a signal of the user's after it is one, and ends the program at once.
TEST_F(SimCoreSignalTest, ALimitsSignalAgainIsNoSecondRequest)
{
    for (const int sig : {SIGXCPU, SIGXFSZ}) {
        SCOPED_TRACE(sig);
        simCore_Signal_Reset();
        HandleSignal(sig);
        HandleSignal(sig);
        HandleSignal(sig);
        EXPECT_EQ(SimCore_SignalNoted(), sig);
        EXPECT_EXIT(HandleSignal(SIGTERM), ::testing::ExitedWithCode(1), "");
    }
}

TEST_F(SimCoreSignalTest, InterruptIgnoredByTheParentStaysIgnored)
{
    // A program started in the background by a shell script: SIGINT comes ignored; by nohup:
    // SIGHUP.
    signal(SIGINT, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    EXPECT_EQ(SimCore_ConfigSignalHandler(nullptr), 0);
    struct sigaction sa = {};
    for (const int sig : {SIGINT, SIGHUP}) {
        sigaction(sig, nullptr, &sa);
        EXPECT_EQ(sa.sa_handler, SIG_IGN);
    }
    for (const int sig : {SIGTERM, SIGXCPU, SIGXFSZ}) {
        sigaction(sig, nullptr, &sa);
        EXPECT_EQ(sa.sa_handler, HandleSignal);
    }
    EXPECT_TRUE(logged("Signal SIGINT is ignored (by the parent process) and stays ignored"));
    EXPECT_TRUE(logged("Signal SIGHUP is ignored (by the parent process) and stays ignored"));
    EXPECT_TRUE(take(LogKind_Err).empty());
}

TEST_F(SimCoreSignalTest, FaultRunsTheExitFunctionAndEndsWithCode1)
{
    static int exits;
    exits = 0;
    SimCore_ConfigSignalHandler([] {
        fprintf(stderr, "exit function ran\n");
        return ++exits, 0;
    });
    EXPECT_EXIT(HandleSignal(SIGFPE), ::testing::ExitedWithCode(1), "exit function ran");
    EXPECT_EXIT(raise(SIGSEGV), ::testing::ExitedWithCode(1), "exit function ran");
}

TEST_F(SimCoreSignalTest, HandlersAreNotInstalledOverForeignOnes)
{
    EXPECT_EQ(SimCore_ConfigSignalHandler(nullptr), 0);
    struct sigaction sa = {};
    sigaction(SIGINT, nullptr, &sa);
    EXPECT_EQ(sa.sa_handler, HandleSignal);
    EXPECT_EQ(SimCore_ConfigSignalHandler(nullptr), 0) << "our own handler may be replaced";

    signal(SIGTERM, [](int) {});
    EXPECT_EQ(SimCore_ConfigSignalHandler(nullptr), -1);
    EXPECT_EQ(take(LogKind_Err), SCLines{"0: Can't install error handler"});
}

TEST_F(SimCoreSignalTest, ParentOfFMUMode)
{
    EXPECT_EQ(SimCore_ParentActive(), 1) << "no parent named";
    simCore.ParentPid = static_cast<uint64_t>(getppid());
    EXPECT_EQ(SimCore_ParentActive(), 1);

    // A parent that has ended: a grandchild whose parent exits at once reports over a pipe.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The parent's pid is taken before the fork: read in the grandchild, it could already
        // be the reaper's, and the wait below would never end.
        const pid_t parent = getpid();
        if (fork() == 0) {
            simCore.ParentPid = static_cast<uint64_t>(parent);
            while (getppid() == parent) usleep(1000);
            const char answer = static_cast<char>('0' + SimCore_ParentActive());
            (void)!::write(fds[1], &answer, 1);
            _exit(0);
        }
        _exit(0);
    }
    close(fds[1]);
    waitpid(pid, nullptr, 0);
    char answer = '?';
    EXPECT_EQ(read(fds[0], &answer, 1), 1);
    close(fds[0]);
    EXPECT_EQ(answer, '0') << "the parent has gone";
}

TEST_F(SimCoreSignalTest, EmergencyLoopWithoutAServerEndsTheProgram)
{
    // Without a ZID server nobody can be served or ask for the shut-down: exit code 1.
    EXPECT_EXIT(SimCore_MainThreadEmergency(), ::testing::ExitedWithCode(1), "");
}

} // namespace

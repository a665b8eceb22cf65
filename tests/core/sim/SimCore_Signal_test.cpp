// Signals and the emergency loop: an interrupt asks for ShutDown and a second one ends the
// program with code 1, faults end it after the exit function, the handlers refuse to replace
// foreign ones, the parent check of FMU mode, and the emergency loop that serves until ShutDown.
#include "tests/core/sim/SimCore_TestUtil.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class SimCoreSignalTest : public SimCoreFixture {
  protected:
    struct sigaction Saved[4];
    const int Sigs[4] = {SIGINT, SIGTERM, SIGFPE, SIGSEGV};

    void SetUp() override
    {
        SimCoreFixture::SetUp();
        for (int i = 0; i < 4; ++i) sigaction(Sigs[i], nullptr, &Saved[i]);
        SimCore.State = SimCore.NextState = SCState_Idle;
    }
    void TearDown() override
    {
        for (int i = 0; i < 4; ++i) sigaction(Sigs[i], &Saved[i], nullptr);
        SimCoreFixture::TearDown();
    }
};

TEST_F(SimCoreSignalTest, InterruptRequestsShutDownAndASecondOneEndsTheProgram)
{
    HandleSignal(SIGINT);
    EXPECT_EQ(SimCore.NextState, SCState_ShutDown);
    EXPECT_EQ(SimCore.State, SCState_Idle) << "the loop applies it in its next cycle";
    EXPECT_EXIT(HandleSignal(SIGINT), ::testing::ExitedWithCode(1), "");
}

TEST_F(SimCoreSignalTest, TerminateIsAnInterruptThatIsLogged)
{
    HandleSignal(SIGTERM);
    EXPECT_EQ(SimCore.NextState, SCState_ShutDown);
    EXPECT_TRUE(logged("Caught signal SIGTERM (15)"));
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

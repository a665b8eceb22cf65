// The start-up of the distributed simulation: roles and parameters read from a parameter file,
// the transports opened, local applications started as argument vectors.

#include "cosim/simnet/SimNet_Internal.h"
#include "core/dict/DataDict.h"
#include "core/rt/SimCore.h"
#include "core/rt/SysTime.h"
#include "cosim/simnet/SimNetShM.h"
#include "infofile/Info.h"
#include "tests/common/FreePorts_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/cosim/simnet/SimNetSockets_TestUtil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Shared by the whole file and rewritten in SetUp for each test. It is a file-level variable
// because configPath is installed as a plain function pointer and so cannot reach the fixture's
// members.
std::string Dir; // holds the parameter file of a test

char *configPath(const char *name)
{
    // The joined path is a temporary that dies with this statement, so a heap copy is returned. It
    // is malloc memory and has to be released with free.
    return strdup((Dir + "/" + name).c_str());
}

// A vehicle function that touches nothing and reports 0. The tests that go on to
// SimNet_Init_Finalize register it before init.
int vhclFunc(tInfo *)
{
    return 0;
}

// The lines of a file without their newlines. A file that cannot be opened gives an empty vector,
// so an args.txt that was never written shows up as a plain mismatch in the comparison.
std::vector<std::string> lines(const std::string &path)
{
    std::ifstream f(path);
    std::vector<std::string> v;
    for (std::string l; std::getline(f, l);)
        v.push_back(l);
    return v;
}

// Each test gets a directory, a user name and a parameter file of its own. The usual order is
// params, then init with the application's own number, then SimNet_Init_Finalize where the
// transports matter. The state behind it is global (SimNet, SimCore, the environment), so whatever
// a test changes beyond what TearDown resets it must put back itself.
class SimNetInitTest : public ::testing::Test {
  protected:
    std::string user;
    void SetUp() override
    {
        static int k;
        // The process id keeps test programs running side by side apart, the counter the tests
        // within one program.
        Dir = (fs::temp_directory_path() / ("vtx_simnet_" + std::to_string(getpid()) + "_" + std::to_string(++k))).string();
        fs::create_directories(Dir);
        // A user name of its own: the test's area cannot meet a real run's or another test's.
        user = "vtxtest" + std::to_string(getpid()) + "_" + std::to_string(k);
        // The name of the shared memory object ends in the user name, see shmObject, so this has
        // to be set before init.
        setenv("USER", user.c_str(), 1);
        SimNet_Core.GetConfigPath = configPath;
        SimNet_ScanCmdLine(nullptr, nullptr);
        LogCatch::start();
    }
    void TearDown() override
    {
        // Runs first, while the hooks, the log catcher and the directory are still there for it to
        // use.
        SimNet_Cleanup();
        SimCore.SimNetRole = -1;
        SimCore.TAccel = 1;
        free(SimCore.Identifier);
        // Cleared after the free, so that the next test's TearDown does not free the same string
        // again.
        SimCore.Identifier = nullptr;
        SimNet_Core = tSimNetCoreHooks{};
        LogOutputHook = nullptr;
        fs::remove_all(Dir);
    }
    // The stream is a temporary: it is flushed and closed at the end of the statement, so an init
    // that follows reads the complete file. Earlier content is replaced.
    void params(const std::string &text) { std::ofstream(Dir + "/SimNetParameters") << text; }
    // Starts up as the application of this number: 0 is the master, -1 takes no part. The result
    // is 0 even when an error switches the simulation off, so tests ask SimNet_IsEnabled for the
    // outcome.
    int init(int role)
    {
        SimCore.SimNetRole = role;
        return SimNet_Init();
    }
    // shm_open wants the leading slash; SM_SimNet_Init is given the same name without it.
    std::string shmObject() const { return "/VK_SimNet-" + user; }
};

// The start-up as a table: what the parameter file and the own number give.
TEST_F(SimNetInitTest, RolesAndParametersDecideWhetherAndHowToTakePart)
{
    // In rows with enabled 0 the type, nApps and mode are placeholders and are not compared with
    // anything. Numbers count from 0: with nEgoVhcls = 3 the applications are 0 to 2, so number 3
    // is refused. The count of 150 is cut to 100 with a warning and the start goes on. In the last
    // row 00 to 02 share one address and 03 and 04 another, so 03 uses shared memory towards 04
    // and Ethernet towards the rest.
    const struct {
        const char *what;
        int role;
        const char *file; // null: no parameter file
        int enabled, type, nApps, mode;
        // -1 when no message is expected; the row then only requires that no error was logged.
        int kind;         // the message expected, of this kind
        const char *text;
    } cases[] = {
        {"no distributed simulation", -1, "nEgoVhcls = 2\n", 0, 0, 0, 0, -1, nullptr},
        {"the master alone", 0, "Mode = 1\n", 1, SimNet_AppType_Master, 1, SimNet_Mode_ShM, -1, nullptr},
        {"150 applications", 0, "nEgoVhcls = 150\nMode = 1\n", 1, SimNet_AppType_Master, 100, SimNet_Mode_ShM,
         LogKind_Warn, "SimNet00: Parameter 'nEgoVhcls' is limited to 100!"},
        {"application 3 of 3", 3, "nEgoVhcls = 3\nMode = 1\n", 0, 0, 0, 0, LogKind_Err,
         "SimNet03: Committed AppID exceeds number of ego vehicles set in 'SimNetParameters'!\n"},
        {"unknown host", 1, "nEgoVhcls = 2\nSimNet00.Address = no-such-host.invalid\n", 0, 0, 0, 0, LogKind_Err,
         "SimNet01: Unknown host 'no-such-host.invalid'! Please check SimNetParameters.\n"},
        {"no parameter file", 0, nullptr, 0, 0, 0, 0, LogKind_Err, "SimNet: Cannot read SimNetParameters file!"},
        {"a slave over shared memory", 1, "nEgoVhcls = 2\nMode = 1\n", 1, SimNet_AppType_Slave, 2, SimNet_Mode_ShM,
         -1, nullptr},
        {"the gateway of the second PC", 3,
         "nEgoVhcls = 5\nSimNet00.Address = 127.0.0.1\nSimNet01.Address = 127.0.0.1\nSimNet02.Address = 127.0.0.1\n"
         "SimNet03.Address = 127.0.0.2\nSimNet04.Address = 127.0.0.2\n",
         1, SimNet_AppType_Slave, 5, SimNet_Mode_ShMEth, -1, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the row that has no parameter file would read the one of the row before it.
        fs::remove(Dir + "/SimNetParameters");
        if (c.file)
            params(c.file);
        LogCatch::start();
        EXPECT_EQ(init(c.role), 0);
        EXPECT_EQ(SimNet_IsEnabled(), c.enabled);
        // The start values differ from what an enabled row expects, so a getter that leaves an
        // output unwritten is noticed; the role in particular has to be overwritten with an empty
        // string.
        char name[16] = "", role[8] = "x";
        int type = -1, nApps = -1;
        unsigned id = 99;
        EXPECT_EQ(SimNet_App_InfoGet(name, sizeof name, &type, &id, &nApps, role, sizeof role), c.enabled);
        if (c.enabled) {
            EXPECT_EQ(type, c.type);
            EXPECT_EQ(id, static_cast<unsigned>(c.role));
            EXPECT_EQ(nApps, c.nApps);
            EXPECT_EQ(std::string(name), "SimNet0" + std::to_string(c.role));
            EXPECT_STREQ(role, "");
            EXPECT_EQ(SimNet.Mode, c.mode);
        }
        if (c.kind >= 0) {
            // One message of this kind must match the text in full; others beside it are accepted.
            const auto got = LogCatch::take(c.kind, false);
            EXPECT_NE(std::find(got.begin(), got.end(), c.text), got.end()) << (got.empty() ? "" : got[0]);
        } else {
            EXPECT_TRUE(LogCatch::take(LogKind_Err, false).empty());
        }
        // A slave runs as fast as the master lets it, under its own name.
        if (c.type == SimNet_AppType_Slave) {
            EXPECT_EQ(SimCore.TAccel, 999);
            EXPECT_STREQ(SimCore.Identifier, ("SimNet0" + std::to_string(c.role)).c_str());
        }
        // Every row has to begin switched off and at normal speed; a slave's row leaves TAccel at
        // 999.
        SimNet_Cleanup();
        SimCore.TAccel = 1;
    }
}

TEST_F(SimNetInitTest, SoftRealTimeKeepsItOff)
{
    params("Mode = 1\n");
    const int keep = VK_RT_active;
    VK_RT_active = 1;
    init(0);
    // Put back before the checks, so that the flag cannot stay set for later tests whatever they
    // find.
    VK_RT_active = keep;
    EXPECT_EQ(SimNet_IsEnabled(), 0);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false).size(), 1u);
    // While the simulation is off even a known name with a valid function is turned down with 0;
    // the next test gets 1 for the same call.
    EXPECT_EQ(SimNet_User_SetFuncPtr("Sync", [](void *) { return 0; }, nullptr), 0);
}

TEST_F(SimNetInitTest, EveryApplicationsRecordIsAQuantity)
{
    // The dictionary has to be ready before init, which enters the quantities.
    DDictInit();
    params("nEgoVhcls = 3\nMode = 1\n");
    init(1);
    ASSERT_EQ(SimNet_IsEnabled(), 1);
    // Comparing addresses shows that a quantity refers to the live record and not to a copy. Axes
    // follow the array index: x is t_0[0], rz is r_zyx[2], az is a_0[2].
    const struct {
        const char *name;
        const void *addr;
    } q[] = {
        {"SimNet.nEgoVhcls", &SimNet.nEgoVhcls},
        {"SimNet.AppID", &SimNet.AppID},
        {"SimNet.SimNet02.CycleNo", &SimNet.App[2].Info.CycleNo},
        {"SimNet.SimNet00.Time", &SimNet.App[0].Info.Time},
        {"SimNet.SimNet02.Vhcl.Fr1.x", &SimNet.Vhcl[2].Fr1.t_0[0]},
        {"SimNet.SimNet01.Vhcl.Fr1.rz", &SimNet.Vhcl[1].Fr1.r_zyx[2]},
        {"SimNet.SimNet00.Vhcl.Fr1.az", &SimNet.Vhcl[0].Fr1.a_0[2]},
        {"SimNet.SimNet01.Vhcl.PoI.GCS.Long", &SimNet.Vhcl[1].PoI_GCS_Long},
        {"SimNet.SimNet02.Vhcl.PitchAcc", &SimNet.Vhcl[2].PitchAcc},
    };
    for (const auto &e : q) {
        const tDDictEntry *d = DDictGetEntry(e.name);
        ASSERT_NE(d, nullptr) << e.name;
        EXPECT_EQ(d->Var, e.addr) << e.name;
    }
    EXPECT_EQ(DDictGetEntry("SimNet.SimNet03.Time"), nullptr); // three applications only
    // Three results to tell apart: -1 for a missing function, 0 for a name that is not known, 1
    // when the function was accepted.
    EXPECT_EQ(SimNet_User_SetFuncPtr("Sync", nullptr, nullptr), -1);
    EXPECT_EQ(SimNet_User_SetFuncPtr("Other", [](void *) { return 0; }, nullptr), 0);
    EXPECT_EQ(SimNet_User_SetFuncPtr("Sync", [](void *) { return 0; }, nullptr), 1);
}

TEST_F(SimNetInitTest, EnvironmentLinesOfTheOwnApplicationAreSet)
{
    // A value inherited from the calling environment must not decide the checks below.
    unsetenv("VTX_SN_A");
    unsetenv("VTX_SN_B");
    // A tab separates name and value, so the blank in "one two" belongs to the value. The first
    // block is that of application 00, while the test starts as 01.
    params("nEgoVhcls = 2\nMode = 1\n"
           "SimNet00.EnvVar:\n\tVTX_SN_B\tnot mine\n"
           "SimNet01.EnvVar:\n\tVTX_SN_A\tone two\n\tBAD-NAME\tx\n\tNOTAB\n\t=x\tvalue\n");
    init(1);
    ASSERT_EQ(SimNet_IsEnabled(), 1);
    ASSERT_NE(getenv("VTX_SN_A"), nullptr);
    EXPECT_STREQ(getenv("VTX_SN_A"), "one two");
    EXPECT_EQ(getenv("VTX_SN_B"), nullptr);
    EXPECT_EQ(getenv("BAD-NAME"), nullptr);
    // One for each malformed line: a hyphen in the name, no tab after the name, and a name
    // beginning with an equals sign.
    EXPECT_EQ(LogCatch::take(LogKind_Warn, false).size(), 3u);
    // The environment belongs to the whole process, so the variable would otherwise be seen by
    // later tests.
    unsetenv("VTX_SN_A");
}

// A started application's command is an argument vector: nothing in it reaches a shell.
TEST_F(SimNetInitTest, TheSlavesCommandIsAnArgumentVector)
{
    // The master's own -hostdir and the options that find its files go along.
    const char *const pass[] = {"-hostdir", "pc a; rm -rf x", "-configext", "lab", nullptr};
    // A starter without the messaging library (-nozid) starts the others without it too.
    const struct {
        // 1 gives -screen in place of both -logdir and -logfile.
        int screen;
        // The starter's own log file. Its name gets the application's number before the ending,
        // s.log becoming s_SimNet07.log. With another ending, as in Session.txt, or with null,
        // -logfile is left out and -logdir stays.
        const char *logFile;
        // Ends with a null pointer. The entries are handed on unchanged and in order, after -nozid
        // and before the log options.
        const char *const *pass;
        int noZid;
        std::vector<std::string> want;
    } cases[] = {
        {1, "Session.log", nullptr, 0, {"/opt/v x/vantorix", "-SimNet", "07", "-screen"}},
        {0,
         "Session.log",
         nullptr,
         0,
         {"/opt/v x/vantorix", "-SimNet", "07", "-logdir", "/out dir", "-logfile",
          "Session_SimNet07.log"}},
        {0,
         "Session.txt",
         nullptr,
         0,
         {"/opt/v x/vantorix", "-SimNet", "07", "-logdir", "/out dir"}},
        {0, nullptr, nullptr, 0, {"/opt/v x/vantorix", "-SimNet", "07", "-logdir", "/out dir"}},
        {0,
         "s.log",
         pass,
         0,
         {"/opt/v x/vantorix", "-SimNet", "07", "-hostdir", "pc a; rm -rf x", "-configext", "lab",
          "-logdir", "/out dir", "-logfile", "s_SimNet07.log"}},
        {1,
         nullptr,
         pass,
         0,
         {"/opt/v x/vantorix", "-SimNet", "07", "-hostdir", "pc a; rm -rf x", "-configext", "lab",
          "-screen"}},
        {1, nullptr, nullptr, 1, {"/opt/v x/vantorix", "-SimNet", "07", "-nozid", "-screen"}},
        {0,
         "s.log",
         pass,
         1,
         {"/opt/v x/vantorix", "-SimNet", "07", "-nozid", "-hostdir", "pc a; rm -rf x",
          "-configext", "lab", "-logdir", "/out dir", "-logfile", "s_SimNet07.log"}},
    };
    for (const auto &c : cases) {
        // The longest row has 12 arguments, which with the closing null pointer makes 13 of the 16
        // places.
        const char *argv[16];
        char buf[512];
        const int n = SimNet_SlaveArgv("/opt/v x/vantorix", 7, c.noZid, c.pass, c.screen,
                                       "/out dir", c.logFile, argv, 16, buf, sizeof buf);
        // Stops here on a mismatch, since the loop indexes both lists up to n.
        ASSERT_EQ(n, static_cast<int>(c.want.size()));
        for (int i = 0; i < n; i++)
            EXPECT_EQ(argv[i], c.want[i]);
        // The exec functions find the end of the vector by this null pointer; it is not part of
        // the count n.
        EXPECT_EQ(argv[n], nullptr);
    }
    const char *argv[16];
    // Too small for the texts of this command: the call reports -1 and does not hand back a
    // shortened command.
    char small[20];
    EXPECT_EQ(SimNet_SlaveArgv("/opt/v x/vantorix", 7, 0, nullptr, 0, "/out dir", "a.log", argv, 16,
                               small, sizeof small),
              -1);
    char buf[512];
    // The command has 7 arguments and needs a place for the closing null pointer as well, so 4
    // places give -1 although the text buffer is large enough.
    EXPECT_EQ(SimNet_SlaveArgv("/opt/v x/vantorix", 7, 0, nullptr, 0, "/out dir", "a.log", argv, 4,
                               buf, sizeof buf),
              -1);
}

TEST_F(SimNetInitTest, TheExecutableIsLookedUpWhereTheInstallationKeepsIt)
{
    const std::string inst = Dir + "/inst";
    fs::create_directories(inst + "/bin");
    // Writes a small script and sets its mode explicitly, because a file created through a stream
    // has no execute permission.
    auto exe = [](const std::string &p, bool x) {
        std::ofstream(p) << "#!/bin/sh\n";
        chmod(p.c_str(), x ? 0700 : 0600);
    };
    exe(inst + "/bin/vantorix", true);
    exe(inst + "/plain", false);
    exe(Dir + "/abs", true);
    tInfo *par = InfoNew();
    // Three kinds of entry: a name relative to the installation, an absolute path and a name that
    // does not exist. Application 1 has no entry and so gets the default.
    const std::string text = "SimNet02.AppPath = plain\nSimNet03.AppPath = " + Dir + "/abs\nSimNet04.AppPath = nowhere\n";
    tInfoError *errs = nullptr;
    ASSERT_EQ(InfoReadMem(&errs, par, text.c_str(), static_cast<int>(text.size())), 0);
    char got[512];
    EXPECT_EQ(SimNet_GetAppPath(par, 1, inst.c_str(), got, sizeof got), 0); // the default below bin/
    EXPECT_EQ(std::string(got), inst + "/bin/vantorix");
    // An absolute path is used as it is, without the installation directory in front.
    EXPECT_EQ(SimNet_GetAppPath(par, 3, inst.c_str(), got, sizeof got), 0);
    EXPECT_EQ(std::string(got), Dir + "/abs");
    LogCatch::start();
    EXPECT_EQ(SimNet_GetAppPath(par, 2, inst.c_str(), got, sizeof got), -1); // not executable
    EXPECT_EQ(SimNet_GetAppPath(par, 4, inst.c_str(), got, sizeof got), -1);
    // A file without execute permission and a missing one give the same message, and it quotes the
    // path as configured, not the one looked up.
    EXPECT_EQ(LogCatch::take(LogKind_Err, false),
              (std::vector<std::string>{"SimNet: 'plain' is not executable!", "SimNet: 'nowhere' is not executable!"}));
    InfoDelete(par);
}

// The master of one PC creates the user's area and starts the other application with its own
// command; the started program's name holds a blank and a semicolon, which a shell would split.
// A master without the messaging library (-nozid) starts it with -nozid, else without.
TEST_F(SimNetInitTest, TheMasterCreatesTheAreaAndStartsTheOthers)
{
    for (const unsigned char zid : {0, 1}) {
        SCOPED_TRACE(zid ? "with ZID" : "-nozid");
        const std::string exe = Dir + "/my app;touch hacked";
        // The script writes each argument on a line of its own into args.txt beside itself. The
        // quotes around "$@" keep an argument that holds blanks in one piece.
        std::ofstream(exe) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"$(dirname "
                              "\"$0\")/args.txt\"\n";
        chmod(exe.c_str(), 0700);
        // Otherwise the second pass could read the arguments left by the first and pass without a
        // new start.
        fs::remove(Dir + "/args.txt");
        params("nEgoVhcls = 2\nMode = 1\nSimNet01.AppPath = " + exe + "\n");
        SimNet_SetVhclFuncPtr(vhclFunc);
        char *keepOut = SimCore.OutputDir, *keepLog = SimCore.LogFName;
        std::string out = Dir + "/SimOutput", logf = Dir + "/Session.log";
        // SimCore only borrows the memory of these local strings, so its old pointers have to be
        // back before the strings go out of scope.
        SimCore.OutputDir = out.data();
        SimCore.LogFName = logf.data();
        const unsigned char keepScreen = AppStartInfo.NoLogFile, keepZid = simCore.ZidAvailable;
        // Logging to a file: the started application is then to get -logdir and -logfile, not
        // -screen.
        AppStartInfo.NoLogFile = 0;
        simCore.ZidAvailable = zid;
        init(0);
        const int rv = SimNet_Init_Finalize();
        SimCore.OutputDir = keepOut;
        SimCore.LogFName = keepLog;
        AppStartInfo.NoLogFile = keepScreen;
        simCore.ZidAvailable = keepZid;
        // Checked only after the globals are restored, because a failing ASSERT leaves the test at
        // once.
        ASSERT_EQ(rv, 0);
        EXPECT_TRUE(LogCatch::take(LogKind_Err, false).empty());

        // The area: owner-only, the layout of two applications.
        const int fd = shm_open(shmObject().c_str(), O_RDONLY, 0);
        ASSERT_GE(fd, 0);
        struct stat st;
        fstat(fd, &st);
        close(fd);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // For two applications this comes to 104993 bytes. A change to the layout of the area has
        // to be followed here.
        EXPECT_EQ(st.st_size, 48592 + 4 * 2 + (52983 + 2) + 2 * 1704);
        tSimNetSM *o = nullptr;
        int32_t prim = 0, all = 0, elm = 0, n = 0, first = -1;
        // The test opens the area in the role of application 01, as a slave would, and must find
        // the count of 2 that the master put there.
        EXPECT_EQ(SM_SimNet_Init(&o, ("VK_SimNet-" + user).c_str(), "SimNet01", SM_Type_Opener,
                                 &prim, &all, &elm, &n, 1, &first),
                  1);
        EXPECT_EQ(n, 2);
        // The test's own hold on the area is given up before the master's shut-down is looked at.
        SM_SimNet_Cleanup(o);

        // The started application got its arguments one by one (the master waited 2 s for it).
        EXPECT_GT(SimNet.App[1].Pid, 0);
        std::vector<std::string> want = {"-SimNet", "01",       "-logdir",
                                         out,       "-logfile", "Session_SimNet01.log"};
        // Goes right behind the number, at index 2. The program's path is not in the list, because
        // "$@" leaves it out.
        if (!zid) want.insert(want.begin() + 2, "-nozid");
        EXPECT_EQ(lines(Dir + "/args.txt"), want);
        // A shell would have run the touch in the current directory, so that place is checked
        // along with the test's own.
        EXPECT_FALSE(fs::exists(Dir + "/hacked"));
        EXPECT_FALSE(fs::exists("hacked"));

        // Its shut-down tells the others and leaves nothing behind.
        SimNet_Cleanup();
        // The name must be gone from the system. The second pass relies on it too, as it creates
        // the area under the same name.
        EXPECT_EQ(shm_open(shmObject().c_str(), O_RDONLY, 0), -1);
        EXPECT_EQ(SimNet_IsEnabled(), 0);
    }
}

TEST_F(SimNetInitTest, ASlaveWithoutItsMastersAreaSwitchesOff)
{
    params("nEgoVhcls = 2\nMode = 1\n");
    SimNet_SetVhclFuncPtr(vhclFunc);
    // No master ran under this test's user name, so there is no area to open.
    init(1);
    EXPECT_EQ(SimNet_Init_Finalize(), SM_ErrOpen);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false),
              (std::vector<std::string>{
                  "SimNet01: Error opening Shared Memory! Must be created by master application first. (rv=-24)\n"}));
    EXPECT_EQ(SimNet_IsEnabled(), 0);
    // Null outputs with size 0 are accepted by the query, here with the simulation off.
    EXPECT_EQ(SimNet_App_InfoGet(nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0), 0);
}

// Over UDP the master's socket is bound to its configured address and port alone.
TEST_F(SimNetInitTest, TheMastersSocketIsBoundToItsConfiguredAddress)
{
    // Ports are picked at run time, so that the test does not depend on fixed ones being free.
    const int p0 = freeDatagramPort(), p1 = freeDatagramPort();
    params("nEgoVhcls = 2\nMode = 2\nSimNet00.Address = 127.0.0.1\nSimNet00.Port = " + std::to_string(p0) +
           "\nSimNet01.Address = 127.0.0.2\nSimNet01.Port = " + std::to_string(p1) + "\n");
    SimNet_SetVhclFuncPtr(vhclFunc);
    init(0);
    ASSERT_EQ(SimNet_Init_Finalize(), 0);
    EXPECT_EQ(SimNet.Mode, SimNet_Mode_Eth);
    EXPECT_EQ(SimNet.ShM, nullptr);
    ASSERT_NE(SimNet.UDP, nullptr);
    EXPECT_EQ(SimNet.App[1].Pid, 0); // on the other PC: not started from here
    // Tells whether the address and port can be taken, and closes the socket at once so that the
    // probe does not occupy them itself.
    auto bindable = [](const char *ip, int port) {
        const int fd = boundDatagramSocket(ip, port);
        if (fd >= 0) close(fd);
        return fd >= 0;
    };
    EXPECT_FALSE(bindable("127.0.0.1", p0));
    // A socket bound to the wildcard address would hold the port on every local address, and this
    // bind would fail too.
    EXPECT_TRUE(bindable("127.0.0.3", p0)); // not bound to every address
}

} // namespace

namespace {

// The timing help of the diagnostic logs: nothing below Debug 2; from there the time since a
// start, or between two restarting calls, in the unit asked for, logged above a tenth of it.
TEST_F(SimNetInitTest, TheBenchmarkTimesInItsUnitFromDebugTwoOn)
{
    ASSERT_EQ(init(-1), 0); // not taking part: the clocks start anew
    SimNet.Debug = 1;
    // A full second has passed, yet the result is 0: below level 2 the measurement itself is left
    // out, not just the log line.
    EXPECT_EQ(SimNet_Benchmark(SysGetTime() - 1, "SimNet00", 0, 1), 0);
    EXPECT_TRUE(LogCatch::take(LogKind_Info, false).empty());

    SimNet.Debug = 2;
    // The last argument selects the unit: 0 seconds, 1 milliseconds, 2 microseconds. With 0 before
    // it the time counts from the start given first, here half a second ago.
    const double ms = SimNet_Benchmark(SysGetTime() - 0.5, "SimNet00", 0, 1);
    EXPECT_GE(ms, 500);
    EXPECT_LT(ms, 1500); // a loaded machine may add some
    std::vector<std::string> lines = LogCatch::take(LogKind_Info, false);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\nSimNet00: Duration(0) = 5"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].substr(lines[0].size() - 3), "ms\n") << lines[0];
    // 50 ms in seconds is below a tenth of the unit: returned, not logged.
    const double s = SimNet_Benchmark(SysGetTime() - 0.05, nullptr, 0, 0);
    EXPECT_GE(s, 0.05);
    EXPECT_LT(s, 0.1);
    EXPECT_TRUE(LogCatch::take(LogKind_Info, false).empty());

    // Restarting: the first call has no previous one, the second times the 2 ms between them.
    EXPECT_EQ(SimNet_Benchmark(0, nullptr, 1, 2), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const double us = SimNet_Benchmark(0, nullptr, 1, 2);
    // The sleep lasts at least its 2 ms, which is 2000 in this unit; the upper bound of one second
    // leaves room for a loaded machine.
    EXPECT_GE(us, 2000);
    EXPECT_LT(us, 1e6);
    lines = LogCatch::take(LogKind_Info, false);
    ASSERT_EQ(lines.size(), 1u);
    // Without a name the line has no prefix and starts directly with the duration; the number in
    // brackets is the third argument.
    EXPECT_NE(lines[0].find("\nDuration(1) = "), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].substr(lines[0].size() - 3), "us\n") << lines[0];
}

} // namespace

namespace {

// Debug 3: the output step names each change of the core state and of the error count it sees.
TEST_F(SimNetInitTest, AtDebugThreeTheOutputStepLogsTheCoresChanges)
{
    // Starts without taking part and then sets the few fields the output step needs by hand, so
    // that it runs as a master with no transport opened.
    ASSERT_EQ(init(-1), 0);
    SimNet_Core.StateStr = [](int s) { return s == SCState_Idle ? "Idle" : s == SCState_Start ? "Start" : "?"; };
    SimNet.AppType = SimNet_AppType_Master;
    snprintf(SimNet.AppStr, sizeof SimNet.AppStr, "SimNet00");
    SimNet.Debug = 3;
    const int savedState = SimCore.State;
    SimCore.State = SCState_Idle;
    // These calls let the output step take in Idle and the present error count, so that only later
    // changes are logged.
    SimNet_Out();
    SimNet_Out();
    LogCatch::startCounted();
    SimCore.State = SCState_Start;
    SimNet_Out();
    // Raises the error count between two output steps while the core state stays the same.
    LogErrF(EC_Sim, "an error");
    SimNet_Out();
    SimNet_Out(); // nothing changed
    const std::vector<std::string> lines = LogCatch::take(LogKind_Info, false);
    // The state change, the TAccel line and the error count; the last call must add nothing.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("SimNet00: SimNet_Out (Start) -> SCState switched from 'Idle' to 'Start'"),
              std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("SimNet00: SimCore.TAccel="), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("SimNet00: SimNet_Out (Start) -> nError '"), std::string::npos) << lines[2];
    // TearDown does not restore the core state, so it is done here.
    SimCore.State = savedState;
    // No master was really started, so the type is taken back before TearDown runs the clean-up.
    SimNet.AppType = SimNet_AppType_None;
}

} // namespace

// The program vantorix, run as a process in a temporary copy of the example project: a batch
// run that leaves its log, result and end-of-run info files; bad options, a missing or broken
// simulation parameter file and a test run that does not exist, each with its message and its
// exit code or run state; an interrupt in Idle; a signal during a run (a closed terminal's too),
// which keeps the result file; results removed from outside during the run, a write that fails,
// the limits of CPU time and file size, output to a closed pipe, a second signal while a
// plug-in's step holds the run, the emergency loop without ZID; a run started in the background
// by a script; an output that cannot be written; an option value that is no number; the project
// found from a subdirectory; the identifier in the file names; the logs and the result files of
// runs started in one second; options that only print; a start-up outside a project, which
// writes nothing there and ends the broker its ZID server started.
#include "tests/app/Project_TestUtil.h"
#include "tests/common/Child_TestUtil.h"
#include "tests/common/RoadStraightLinks_TestUtil.h"
#include "tests/core/store/MdfReader.h"
#include "tests/zid/ZidsTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char *kHost = "H"; // -hostdir of every run: fixed names below SimOutput

std::string slurp(const fs::path &p)
{
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class VantorixTest : public ::testing::Test {
  protected:
    fs::path Dir;     // temporary directory
    fs::path Project; // copy of the example project in it

    void SetUp() override
    {
        Dir = copyExampleProject("vtx-main");
        ASSERT_FALSE(Dir.empty());
        Project = Dir / "Project";
    }
    void TearDown() override
    {
        // A test that stopped early (a failed ASSERT) leaves no program running behind it.
        for (pid_t pid : Running) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        fs::remove_all(Dir);
    }

    std::vector<pid_t> Running; // started and not yet waited for

    std::string Exe = VANTORIX_PATH; // the program started
    bool Installed = true;           // VK_HOME names the installation directory
    rlim_t FileSizeLimit = 0;        // > 0: no file of the program grows beyond this size
    bool IgnoreFileSize = false;     // SIGXFSZ ignored: a write beyond it fails, as on a full disk
    rlim_t CpuLimit = 0;             // > 0: SIGXCPU after this much CPU time [s]
    rlim_t OpenFilesLimit = 0;       // > 0: the most files the program may hold open at once
    bool OutToClosedPipe = false;    // stdout and stderr a pipe whose reader has ended

    // Starts vantorix in cwd with the arguments; stdout and stderr go to files in Dir.
    pid_t start(const fs::path &cwd, std::vector<std::string> args)
    {
        args.insert(args.begin(), Exe);
        const std::string out = (Dir / "stdout").string(), err = (Dir / "stderr").string();
        int pipeFds[2] = {-1, -1};
        if (OutToClosedPipe && pipe(pipeFds) != 0) return -1;
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(cwd.c_str()) != 0) _exit(90);
            if (OutToClosedPipe) {
                close(pipeFds[0]); // nobody reads what the program writes
                if (dup2(pipeFds[1], 1) < 0 || dup2(pipeFds[1], 2) < 0) _exit(91);
                close(pipeFds[1]);
            } else {
                FILE *o = freopen(out.c_str(), "w", stdout);
                FILE *e = freopen(err.c_str(), "w", stderr);
                if (!o || !e) _exit(91);
            }
            childDefaultSignals();
            if (Installed) {
                setenv("VK_HOME", Dir.c_str(), 1); // the installation directory
            } else {
                unsetenv("VK_HOME");
                setenv("QORHOME", (Dir / "nowhere").c_str(), 1);
            }
            unsetenv("VK_CMDLINE");
            unsetenv("VK_SESSION");
            struct rlimit noCore = {0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            if (FileSizeLimit > 0) {
                signal(SIGXFSZ, IgnoreFileSize ? SIG_IGN : SIG_DFL);
                struct rlimit lim = {FileSizeLimit, FileSizeLimit};
                setrlimit(RLIMIT_FSIZE, &lim);
            }
            if (CpuLimit > 0) {
                struct rlimit lim = {CpuLimit, RLIM_INFINITY};
                getrlimit(RLIMIT_CPU, &lim);
                lim.rlim_cur = CpuLimit;
                setrlimit(RLIMIT_CPU, &lim);
            }
            if (OpenFilesLimit > 0) {
                // What the test process holds open would take the few numbers the program may
                // use (its loader's included: exit code 127 when a library found none).
                close_range(3, ~0U, 0);
                struct rlimit lim = {OpenFilesLimit, OpenFilesLimit};
                setrlimit(RLIMIT_NOFILE, &lim);
            }
            std::vector<char *> argv;
            for (auto &a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(92);
        }
        if (OutToClosedPipe) {
            close(pipeFds[0]);
            close(pipeFds[1]);
        }
        if (pid > 0) Running.push_back(pid);
        return pid;
    }

    // Waits for the process (at most a minute, five in the sanitizer build, whose program runs
    // several times slower and shares a loaded machine with the other tests; then it is killed
    // and the test fails).
    int wait(pid_t pid)
    {
        std::erase(Running, pid);
        int status = 0;
        for (int i = 0; i < 6000 * (ChildCpuFactor > 1 ? 5 : 1); ++i) {
            if (waitpid(pid, &status, WNOHANG) == pid) return status;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "vantorix did not end";
        return status;
    }

    // The exit code of a run to its end (-signal when a signal ended it).
    int run(std::vector<std::string> args, const fs::path &cwd = {})
    {
        const int status = wait(start(cwd.empty() ? Project : cwd, std::move(args)));
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }

    // The text of the (only) log file of the run; "" when there is none.
    std::string log() const
    {
        const fs::path dir = Project / "SimOutput" / kHost / "Log";
        if (!fs::exists(dir)) return "";
        for (auto &e : fs::directory_iterator(dir)) return slurp(e.path());
        return "";
    }

    // Waits until the log holds text (the log writer flushes every 0.25 s), a minute at most
    // (five in the sanitizer build): a loaded machine may take long to start the program, the
    // text comes all the same.
    bool waitForLog(const std::string &text)
    {
        const auto giveUp = std::chrono::steady_clock::now() +
                            std::chrono::minutes(ChildCpuFactor > 1 ? 5 : 1);
        for (;;) {
            if (log().find(text) != std::string::npos) return true;
            if (std::chrono::steady_clock::now() > giveUp) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    std::string systemLog() const
    {
        return slurp(Project / "SimOutput" / (std::string(kHost) + ".log"));
    }
    std::string out() const { return slurp(Dir / "stdout"); }
    std::string err() const { return slurp(Dir / "stderr"); }

    static std::vector<std::string> batch(std::vector<std::string> extra)
    {
        std::vector<std::string> a = {"-nozid", "-hostdir", kHost};
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }
};

// A broker that the program's ZID server started is gone after the program's end; one left is
// told to quit (so that the next case starts as the first) and fails the test.
void expectNoBrokerLeft(int port)
{
    const bool left = zidLocalBrokerRunning(port) != 0;
    EXPECT_FALSE(left) << "a broker still holds port " << port << " after the program's end";
    if (!left) return;
    const int sock = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in broker{};
    zidBrokerAddr(&broker, INADDR_LOOPBACK);
    zidStopBroker(sock, &broker);
    close(sock);
    EXPECT_TRUE(zidstest::waitPortFree());
}

TEST_F(VantorixTest, BatchRunLeavesLogAndResultFiles)
{
    ASSERT_EQ(run(batch({"-dstore", "Empty"})), 0) << err();
    const std::string l = log();
    EXPECT_NE(l.find("SIMULATE\tEmpty"), std::string::npos) << l;
    EXPECT_NE(l.find("Tstop=10s reached"), std::string::npos);
    EXPECT_NE(l.find("SIM_END\t\tEmpty\t10s"), std::string::npos) << l;
    EXPECT_TRUE(fs::exists(Project / "SimOutput" / kHost / "config.info"));

    // One result file with its info file; 10 s sampled every 0.01 s.
    std::vector<fs::path> ergs;
    for (auto &e : fs::recursive_directory_iterator(Project / "SimOutput" / kHost))
        if (e.path().extension() == ".erg") ergs.push_back(e.path());
    ASSERT_EQ(ergs.size(), 1u);
    EXPECT_EQ(ergs[0].filename().string().rfind("Empty_", 0), 0u);
    const std::string info = slurp(ergs[0].string() + ".info");
    EXPECT_NE(info.find("File.At.1.Name = Time"), std::string::npos);
    EXPECT_GT(fs::file_size(ergs[0]), 1000u * 8);
}

TEST_F(VantorixTest, QuickStartWritesTheEndOfRunInfo)
{
    ASSERT_EQ(run(batch({"+Empty"})), 0) << err();
    const std::string end = slurp(Project / "SimOutput" / "END");
    EXPECT_NE(end.find("FileIdent = Vantorix-TestRunFinished 1"), std::string::npos) << end;
    EXPECT_NE(end.find("EndState = 0"), std::string::npos);
    EXPECT_NE(end.find("nErrors = 0"), std::string::npos);
    EXPECT_NE(end.find("DDict.SC.Start.No"), std::string::npos) << "the quantities are dumped";
}

TEST_F(VantorixTest, TestRunThatDoesNotExistFailsTheBatchRun)
{
    EXPECT_EQ(run(batch({"NoSuchRun"})), 1);
    EXPECT_NE(err().find("Test run 'NoSuchRun' failed, see the log file"), std::string::npos)
        << err();
    const std::string l = log();
    EXPECT_NE(l.find("Test Run file doesn't exist"), std::string::npos) << l;
    EXPECT_NE(l.find("SIM_ABORT"), std::string::npos);
}

// ---- bad input in copies of the example project ----

// One change of a file of the project: the text from (which must be there) becomes to.
struct tEdit {
    const char *file; // below Data
    std::string from, to;
};

class VantorixInputTest : public VantorixTest {
  protected:
    // A fresh copy of the project with the edits made.
    void edited(const std::vector<tEdit> &edits)
    {
        fs::remove_all(Project);
        fs::copy(fs::path(VTX_SOURCE_DIR) / "examples" / "Project", Project,
                 fs::copy_options::recursive);
        for (const tEdit &e : edits) {
            const fs::path p = Project / "Data" / e.file;
            std::string text = slurp(p);
            const size_t at = text.find(e.from);
            ASSERT_NE(at, std::string::npos) << e.file << ": " << e.from;
            text.replace(at, e.from.size(), e.to);
            std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
        }
    }
    // Path of a project file as the messages give it.
    std::string inProject(const char *file) const { return (Project / "Data" / file).string(); }
};

// Values that no car has, each refused at the start with its key and its file (exit 1), as a
// negative mass is; and the edge values the models allow (a zero that switches a part off, the
// negative ratio of the reverse gear), which still run.
TEST_F(VantorixInputTest, ImpossibleValuesEndTheStartByKeyAndAllowedEdgesRun)
{
    const char *car = "Vehicle/MidSizeCar";
    const struct {
        const char *what;
        tEdit edit;
        const char *key;  // "" for a value that runs
        const char *file; // the file the message names
    } cases[] = {
        {"negative pedal gain",
         {car, "Brake.System.PedalAct2pMC = 100", "Brake.System.PedalAct2pMC = -100"},
         "Brake.System.PedalAct2pMC",
         car},
        {"negative torque gain",
         {car, "\t24.09\n\t6.90\n", "\t24.09\n\t-6.90\n"},
         "Brake.System.pWB2Trq",
         car},
        {"negative clutch limit",
         {car, "Clutch.0.Trq_max = 400", "Clutch.0.Trq_max = -400"},
         "PowerTrain.Clutch.0.Trq_max",
         car},
        {"negative forward ratio",
         {car, "iForwardGears = 3.60", "iForwardGears = -3.60"},
         "PowerTrain.Gearbox.0.iForwardGears",
         car},
        {"negative frontal area", {car, "Aero.Ax = 2.2", "Aero.Ax = -2.2"}, "Aero.Ax", car},
        {"negative free length",
         {car, "SuspF.Spring.l0 = 0.4016", "SuspF.Spring.l0 = -0.4016"},
         "SuspF.Spring.l0",
         car},
        {"descending engine speeds",
         {car, "\t1000 140\n", "\t400 140\n"},
         "PowerTrain.Engine.FullLoadPower",
         car},
        {"end time no number",
         {"TestRun/SteerAndBrake", "TStop = 8", "TStop = eight"},
         "TStop",
         "TestRun/SteerAndBrake"},
        {"no brake at the rear", {car, "\t6.90\n\t6.90\n", "\t0\n\t0\n"}, "", nullptr},
        {"no pedal pressure",
         {car, "Brake.System.PedalAct2pMC = 100", "Brake.System.PedalAct2pMC = 0"},
         "",
         nullptr},
        {"no frontal area", {car, "Aero.Ax = 2.2", "Aero.Ax = 0"}, "", nullptr},
        {"clutch limit 0", {car, "Clutch.0.Trq_max = 400", "Clutch.0.Trq_max = 0"}, "", nullptr},
        {"reverse gear", {car, "iBackwardGears = -3.40", "iBackwardGears = -3.20"}, "", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        edited({c.edit});
        const int rc = run(batch({"-tstop", "0.5", "SteerAndBrake"}));
        const std::string l = log();
        if (c.key[0] == '\0') {
            EXPECT_EQ(rc, 0) << l;
            EXPECT_NE(l.find("SIM_END\t\tSteerAndBrake"), std::string::npos) << l;
            continue;
        }
        EXPECT_EQ(rc, 1);
        const std::string names =
            std::string("key '") + c.key + "', file '" + inProject(c.file) + "'";
        EXPECT_NE(l.find(names), std::string::npos) << names << "\n" << l;
        EXPECT_NE(l.find("SIM_ABORT"), std::string::npos) << l;
    }
}

// A new user's first steps, each told once in the log with the option, key or file that
// matters: a run that stores nothing, quantity names that do not exist (in the test run, a name
// given twice named once; in the output-quantities file), a test run without a road, a step
// that asks for the driver model; and nothing for a run with -dstore, or for a run whose only
// user of the driver is the default maneuver that follows its maneuvers.
TEST_F(VantorixInputTest, FirstStepMessagesNameTheirOptionKeyOrFile)
{
    const std::string notStored =
        "Results are not stored: start the program with -dstore (or the startup file's "
        "SaveMode = 2), or store from a maneuver with DStoreSave; the quantities stored are "
        "those of DStore.Quantities.normal in Data/Config/OutputQuantities or the test run";
    const std::string driver = "Maneuver using QORDriver disabled (works only on route)";
    const struct {
        const char *what;
        std::vector<tEdit> edits;
        std::vector<std::string> args;
        std::string text; // its first line is counted, the whole must be there when count > 0
        int count;
    } cases[] = {
        {"no storage", {}, {"Empty"}, notStored, 1},
        {"storage", {}, {"-dstore", "Empty"}, "Results are not stored", 0},
        {"typed names in the test run",
         {{"TestRun/Empty", "\tCar.FzRR\n", "\tCar.FzRR\n\tCar.FzRRR\n\tCar.vxx, Car.FzRRR\n"}},
         {"-dstore", "Empty"},
         "DStore: DStore.Quantities.normal of test run 'Empty': no quantities 'Car.FzRRR', "
         "'Car.vxx', not stored",
         1},
        {"a typed name in the output-quantities file",
         {{"TestRun/Empty", "DStore.Quantities.normal:", "DStore.Quantities.unused:"},
          {"Config/OutputQuantities", "\tLog.nError\n", "\tLog.nError\n\tLog.nErrors\n"}},
         {"-dstore", "Empty"},
         "DStore: DStore.Quantities.normal of 'Data/Config/OutputQuantities': no quantity "
         "'Log.nErrors', not stored",
         1},
        {"no road",
         {{"TestRun/Empty", "Road.FName = Straight\n", ""}},
         {"Empty"},
         "No road specified in test run 'Empty': the test run has neither the key 'Road.FName' "
         "(a road file in the project's Data/Road) nor road keys of its own ('Road.FileIdent' "
         "and the 'Road.' keys after it)",
         1},
        {"a driver step",
         {{"TestRun/Empty", "LatStep.0.Dyn = Step 0 0 0 abs", "LatStep.0.Dyn = Driver"}},
         {"Empty"},
         driver + "\n\t\t(DrivMan.Man.0.LatStep.0 is the first step that asks for the driver)",
         1},
        {"the default maneuver only", {}, {"SteerAndBrake"}, "Maneuver using QORDriver", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        edited(c.edits);
        std::vector<std::string> args = {"-tstop", "0.2"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        run(batch(args));
        const std::string l = log();
        const std::string first = c.text.substr(0, c.text.find('\n'));
        int n = 0;
        for (size_t at = l.find(first); at != std::string::npos; at = l.find(first, at + 1)) n++;
        EXPECT_EQ(n, c.count) << l;
        if (c.count > 0) {
            EXPECT_NE(l.find(c.text), std::string::npos) << c.text << "\n" << l;
        }
    }
}

// Settings that fall back to a default run, and the log says what is used.
TEST_F(VantorixInputTest, FallbacksSayWhatIsUsed)
{
    edited({{"Config/OutputQuantities", "DStore.Format = erg", "DStore.Format = ergg"},
            {"Config/SimParameters", "SimParam.DeltaT = 0.001", "SimParam.DeltaT = -0.001"}});
    ASSERT_EQ(run(batch({"-dstore", "-tstop", "0.5", "Empty"})), 0) << log();
    const std::string l = log();
    EXPECT_NE(l.find("DStore.Format: unknown format 'ergg' (erg, fortran, ascii or mdf4.1): the "
                     "results are written as erg"),
              std::string::npos)
        << l;
    EXPECT_NE(l.find("Time step SimParam.DeltaT = -0.001 is not larger than 0: the cycle runs "
                     "with 0.001 s, file '" +
                     inProject("Config/SimParameters") + "'"),
              std::string::npos)
        << l;
    EXPECT_EQ(resultFiles(Project / "SimOutput" / kHost).size(), 1u);
}

// Failures that used to leave a user guessing, each with a message that names the file or the
// key (and, after a vehicle that cannot be read, no storage messages that hide the reason).
TEST_F(VantorixInputTest, VagueFailuresNameTheirFileOrKey)
{
    const char *car = "Vehicle/MidSizeCar";
    const std::string carFile = inProject(car);
    const struct {
        const char *what;
        std::vector<tEdit> edits;
        std::vector<std::string> says;
    } cases[] = {
        {"zero wheel base",
         {{car, "WheelCarrier.fl.pos = 3.80", "WheelCarrier.fl.pos = 1.05"},
          {car, "WheelCarrier.fr.pos = 3.80", "WheelCarrier.fr.pos = 1.05"},
          {car, "Wheel.fl.pos = 3.80", "Wheel.fl.pos = 1.05"},
          {car, "Wheel.fr.pos = 3.80", "Wheel.fr.pos = 1.05"}},
         {"Calculating vehicle equilibrium state (nIter=",
          "failed: the body's pitch does not settle; check the wheel base (0 m between the axles: "
          "the x of 'Wheel.fl.pos' and 'Wheel.rl.pos')"}},
        {"zero spring rate",
         {{car, "SuspF.Spring = 27500", "SuspF.Spring = 0"}},
         {"failed: the travel of wheel front", "('SuspF.Spring', 'SuspF.Spring.l0')"}},
        {"no number in a map",
         {{car, "SuspF.Kin.0.L.lSpring = 0.25 -0.95 0", "SuspF.Kin.0.L.lSpring = 0.25 nan 0"}},
         {"failed: not a number from the kinematics of wheel front left ('SuspF.Kin'"}},
        {"empty gear table",
         {{car, "iForwardGears = 3.60 2.10 1.45 1.10 0.92 0.80", "iForwardGears ="}},
         {"Table 'PowerTrain.Gearbox.0.iForwardGears' without values, file '" + carFile + "'"}},
        {"empty full-load table",
         {{car,
           "\t500 80\n\t1000 140\n\t1500 190\n\t2000 200\n\t4500 200\n\t5500 191\n\t6000 "
           "170\n\t6500 125\n\t7000 0\n",
           ""}},
         {"Table 'PowerTrain.Engine.FullLoadPower' without values, file '" + carFile + "'"}},
        // The car's start pose on the test run's road needs the data set's reference frame
        // before the vehicle itself is built, so an empty or junk data set stops the start there,
        // with the file and the key it lacks.
        {"empty vehicle file",
         {{car, slurp(fs::path(VTX_SOURCE_DIR) / "examples/Project/Data" / car), ""}},
         {"Get VehicleCfg parameters for start position: wrong reference frame parameters",
          "no table 'RefPointInputSystem' of three values in file '" + carFile + "'"}},
        {"junk vehicle file",
         {{car, slurp(fs::path(VTX_SOURCE_DIR) / "examples/Project/Data" / car),
           "\x01\x02 junk \xff garbage = = ;;\n"}},
         {"Get VehicleCfg parameters for start position: wrong reference frame parameters",
          "no table 'RefPointInputSystem' of three values in file '" + carFile + "'"}},
        {"tire without FileIdent",
         {{"Tire/MidSizeCar_MF61", "FileIdent = Vantorix-Tire-MF61 1\n", ""}},
         {"Tire: Missing FileIdent, file '" + inProject("Tire/MidSizeCar_MF61") + "'"}},
        {"tire of an unknown property file format",
         {{"Tire/MidSizeCar_MF61", "Model.PROPERTY_FILE_FORMAT = MF-TYRE",
           "Model.PROPERTY_FILE_FORMAT = PAC2002"}},
         {"Unsupported property file format 'PAC2002', file '" + inProject("Tire/MidSizeCar_MF61") +
          "'"}},
        {"vehicle file missing",
         {{"TestRun/SteerAndBrake", "Vehicle = MidSizeCar", "Vehicle = NoSuchCar"}},
         {"Vehicle: Can't read file 'Data/Vehicle/NoSuchCar'"}},
        // time limits of the start and of the end at or below 0 s, which cancelled every start
        // or end, and a mode that is a word
        {"start time limit not above 0",
         {{"Config/SimParameters", "SimParam.DeltaT = 0.001", "SimParam.DeltaT = 0.001\nSimStart.TimeLimit = 0"}},
         {"Value '0' is not above 0, key 'SimStart.TimeLimit', file '" + inProject("Config/SimParameters") + "'",
          "Get simulation parameters"}},
        {"end time limit below 0",
         {{"Config/SimParameters", "SimParam.DeltaT = 0.001", "SimParam.DeltaT = 0.001\nSimEnd.TimeLimit = -60"}},
         {"Value '-60' is not above 0, key 'SimEnd.TimeLimit', file '" + inProject("Config/SimParameters") + "'"}},
        {"GPU sensor time-out below 0",
         {{"Config/SimParameters", "SimParam.DeltaT = 0.001",
           "SimParam.DeltaT = 0.001\nGPUSensor.Timeout_s = -2"}},
         {"Value '-2' is not above 0, key 'GPUSensor.Timeout_s', file '" + inProject("Config/SimParameters") + "'"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        edited(c.edits);
        EXPECT_EQ(run(batch({"-dstore", "-tstop", "0.5", "SteerAndBrake"})), 1);
        const std::string l = log();
        for (const std::string &say : c.says)
            EXPECT_NE(l.find(say), std::string::npos) << say << "\n" << l;
        EXPECT_EQ(l.find("Failure occured while starting"), std::string::npos)
            << "the reason came first\n"
            << l;
        EXPECT_EQ(l.find("Invalid (empty) result filename"), std::string::npos) << l;
        EXPECT_EQ(l.find("Start of data storing failed"), std::string::npos) << l;
    }
}

// The real-time keys are read only under -rt, where the log has a writer thread of its own: a
// start that fails on one of them has its reason in the log before the program ends, not only
// the count of the refusal.
TEST_F(VantorixInputTest, RealTimeKeyRefusedAtTheStartIsInTheLog)
{
    const std::string sp = inProject("Config/SimParameters");
    const struct {
        const char *line;
        std::string says;
    } cases[] = {
        {"Cycle.maxCTViolation = -1",
         "Value '-1' is out of range (0 .. 2147483647), key 'Cycle.maxCTViolation', file '" + sp + "'"},
        {"Cycle.maxCTViolation = many", "Value 'many' is no whole number, key 'Cycle.maxCTViolation', file '" + sp + "'"},
        {"Cycle.tCTViolationWarn = abc",
         "Value 'abc' is no number (nor a number followed by '%'), key 'Cycle.tCTViolationWarn', file '" + sp + "'"},
        {"Cycle.MeasuredDT = true",
         "Value 'true' is no switch (0 or 1, no or yes, off or on), key 'Cycle.MeasuredDT', file '" + sp + "'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        edited({{"Config/SimParameters", "SimParam.DeltaT = 0.001", std::string("SimParam.DeltaT = 0.001\n") + c.line}});
        EXPECT_EQ(run(batch({"-rt", "SteerAndBrake"})), 1);
        EXPECT_NE(err().find("Start-up failed, see the log file"), std::string::npos) << err();
        const std::string l = log();
        EXPECT_NE(l.find(c.says), std::string::npos) << c.says << "\n" << l;
        EXPECT_NE(l.find("Get simulation parameters"), std::string::npos) << l;
    }
}

TEST_F(VantorixTest, MissingSimulationParametersRunWithTheDefaults)
{
    fs::remove(Project / "Data" / "Config" / "SimParameters");
    EXPECT_EQ(run(batch({"Empty"})), 0) << err();
    EXPECT_NE(log().find("SimParameters: file"), std::string::npos) << log();
}

TEST_F(VantorixTest, BrokenSimulationParametersFailTheStartUp)
{
    std::ofstream(Project / "Data" / "Config" / "SimParameters")
        << "#INFOFILE1.1 - Do not remove this line!\nFileIdent = Vantorix-SimParameters 9\n";
    EXPECT_EQ(run(batch({"Empty"})), 1);
    EXPECT_NE(err().find("Start-up failed"), std::string::npos) << err();
    EXPECT_NE(log().find("SimParameters: Unsupported version"), std::string::npos) << log();

    std::ofstream(Project / "Data" / "Config" / "SimParameters")
        << "#INFOFILE1.1 - Do not remove this line!\nFileIdent = Vantorix-SimParameters 3\n"
           "Text:\n\tline\n\"unterminated\n";
    fs::remove_all(Project / "SimOutput");
    EXPECT_EQ(run(batch({"Empty"})), 1);
    EXPECT_NE(log().find("Syntax error"), std::string::npos) << log();
}

TEST_F(VantorixTest, BadOptionInABatchRunEndsWithCode1)
{
    EXPECT_EQ(run(batch({"-foo", "+Empty"})), 1);
    EXPECT_NE(log().find("Unknown option '-foo'"), std::string::npos) << log();
}

// A wrong command line with a test run on it (batch use) ends at once with code 1 and its
// message; an option without its value ends the program whether a test run follows or not. None
// of them leaves the program waiting.
TEST_F(VantorixTest, WrongCommandLineOfABatchRunEndsAtOnceWithCode1)
{
    struct {
        std::vector<std::string> args;
        std::string message; // in the log, or on the error output without a log
        bool inLog;
    } cases[] = {
        {{"-bogus", "Empty"}, "Unknown option '-bogus'", true},
        {{"-io", "nosuch", "Empty"},
         "Unknown I/O configuration 'nosuch'. Possible values: none can flexray default",
         true},
        {{"-tstop"}, "Option '-tstop' needs a value: -tstop <seconds>", false},
        {{"-io"}, "Option '-io' needs a value", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        fs::remove_all(Project / "SimOutput");
        const pid_t pid = start(Project, batch(c.args));
        int status = 0;
        ASSERT_TRUE(waitForExit(pid, 1000, &status)) << "it did not end within a second";
        std::erase(Running, pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_NE((c.inLog ? log() : err()).find(c.message), std::string::npos) << log() << err();
        if (c.inLog) {
            EXPECT_NE(err().find("Start-up failed, see the log file"), std::string::npos);
        }
    }
}

// Without a test run a bad option leaves the program in the emergency loop, where it waits for a
// front end to read its messages; an interrupt or terminate signal ends it with code 1.
// With ZID (a GUI could end it): without, the program ends at once (below).
TEST_F(VantorixTest, BadOptionLeavesAnInteractiveProgramInTheEmergencyLoop)
{
    const int port = zidstest::brokerPort();
    ASSERT_TRUE(zidstest::waitPortFree()) << "a broker already holds port " << port;
    for (const int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig == SIGINT ? "SIGINT" : "SIGTERM");
        fs::remove_all(Project / "SimOutput");
        const pid_t pid = start(Project, {"-hostdir", kHost, "-foo"});
        EXPECT_TRUE(waitForLog("FATAL ERROR - Application stopped")) << log();
        EXPECT_NE(log().find("Unknown option '-foo'"), std::string::npos);
        EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "it waits to be told to end";
        kill(pid, sig);
        int status = 0;
        ASSERT_TRUE(waitForExit(pid, 60000 * (ChildCpuFactor > 1 ? 5 : 1), &status))
            << "the signal did not end it";
        std::erase(Running, pid);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal's default action";
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_NE(out().find("Shutdown initiated"), std::string::npos) << out();
        expectNoBrokerLeft(port);
    }
}

TEST_F(VantorixTest, InterruptInIdleShutsDownCleanly)
{
    const pid_t pid = start(Project, batch({}));
    ASSERT_TRUE(waitForLog("IDLE\t")) << log();
    kill(pid, SIGINT);
    const int status = wait(pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(out().find("Shutdown initiated"), std::string::npos) << out();
}

// Ctrl-C, SIGTERM and a closed terminal (SIGHUP) alike.
TEST_F(VantorixTest, SignalDuringABatchRunKeepsTheResult)
{
    const fs::path logDir = Project / "SimOutput" / kHost / "Log";
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        const std::string name = std::string("SIG") + sigabbrev_np(sig);
        SCOPED_TRACE(name);
        fs::remove_all(Project / "SimOutput");
        fs::create_directories(logDir); // watched from the start
        // A run that would last for ages: only the signal ends it.
        const pid_t pid = start(Project, batch({"-dstore", "-tstop", "1e9", "Empty"}));
        ASSERT_TRUE(waitForChange(
            logDir, [&] { return log().find("SIMULATE\tEmpty") != std::string::npos; }, 60000))
            << log();
        kill(pid, sig);
        int status = 0;
        ASSERT_TRUE(waitForExit(pid, 60000, &status)) << "it did not end";
        std::erase(Running, pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
        EXPECT_NE(
            err().find("Test run 'Empty' interrupted by signal " + name + ", see the log file"),
            std::string::npos)
            << err();
        const std::string l = log();
        EXPECT_NE(l.find("Test run 'Empty' interrupted by signal " + name + " (" +
                         std::to_string(sig) + ") at "),
                  std::string::npos)
            << l;
        EXPECT_NE(l.find("SIM_END\t\tEmpty"), std::string::npos) << "the run ended\n" << l;
        EXPECT_NE(l.find("Results stored in '"), std::string::npos) << l;
        EXPECT_NE(systemLog().find("\tEmpty\t0\t"), std::string::npos)
            << "the run's line, no error\n"
            << systemLog();

        const auto ergs = resultFiles(Project / "SimOutput" / kHost);
        ASSERT_EQ(ergs.size(), 1u);
        expectCompleteResult(ergs[0], "Empty");
    }
}

// The records of an erg file: their number, and Time (the first column) of each. Whole records
// only, else it fails.
std::vector<double> ergTimes(const fs::path &erg)
{
    const std::string data = slurp(erg);
    if (data.size() < 16) {
        ADD_FAILURE() << erg << ": no header";
        return {};
    }
    const unsigned rec = unsigned((unsigned char)data[10]) | unsigned((unsigned char)data[11]) << 8;
    EXPECT_EQ((data.size() - 16) % rec, 0u) << erg << ": whole records only";
    std::vector<double> t((data.size() - 16) / rec);
    for (size_t i = 0; i < t.size(); i++) memcpy(&t[i], data.data() + 16 + i * rec, sizeof(double));
    return t;
}

// The time and the row count that "Results kept in '<file>' up to <t>s only (<n> rows)" gives;
// false when the log has no such line.
bool keptSaid(const std::string &log, double *t, long *rows)
{
    std::smatch m;
    if (!std::regex_search(log, m, std::regex("Results kept in '[^']+' up to ([0-9.e+-]+)s only "
                                              "\\(([0-9]+) rows\\)")))
        return false;
    *t = std::stod(m[1]);
    *rows = std::stol(m[2]);
    return true;
}

// Time rises by the storage's step of 0.01 s from 0 in every row, the last one at last.
void expectRowsUpTo(const std::vector<double> &t, double last)
{
    ASSERT_FALSE(t.empty());
    for (size_t i = 0; i < t.size(); i++) ASSERT_NEAR(t[i], 0.01 * double(i), 1e-9) << "row " << i;
    EXPECT_NEAR(t.back(), last, 1e-5 * std::max(1.0, last)) << "(as the log writes it, %g)";
}

// A run that the program's end cut short: its end line (with an error) and its line in the
// system log, and its one result file kept (whole rows, its final info) and told as kept up to
// its last row, not as stored. The times of the rows, for the caller to check further.
std::vector<double> expectKeptNotStored(const std::string &l, const std::string &sysLog,
                                        const fs::path &results, const std::string &testRun)
{
    EXPECT_NE(l.find("SIM_ABORT\t" + testRun), std::string::npos) << l;
    EXPECT_NE(sysLog.find("\t" + testRun + "\t"), std::string::npos) << sysLog;
    EXPECT_EQ(l.find("Results stored"), std::string::npos) << l;
    double last = -1;
    long rows = -1;
    EXPECT_TRUE(keptSaid(l, &last, &rows)) << l;
    const auto ergs = resultFiles(results);
    EXPECT_EQ(ergs.size(), 1u);
    if (ergs.size() != 1) return {};
    const std::vector<double> t = ergTimes(ergs[0]);
    EXPECT_EQ(long(t.size()), rows);
    if (!t.empty()) {
        EXPECT_NEAR(t.back(), last, 1e-5 * std::max(1.0, last)) << "(%g in the log)";
    }
    EXPECT_NE(slurp(ergs[0].string() + ".info").find("Testrun = " + testRun), std::string::npos)
        << "the final info";
    return t;
}

// The folder of the results removed while the run writes them (the date folder, or all of the
// output): the file was unlinked with every record the run wrote after; its end finds that, an
// error of the run with the file's name (exit 1, SIM_ABORT, the error counted in the system log),
// and makes no folder anew for an info of no results.
TEST_F(VantorixTest, ResultsRemovedDuringTheRunAreAnErrorOfTheRun)
{
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all ? "SimOutput" : "the date folder");
        fs::remove_all(Project / "SimOutput");
        const fs::path results = Project / "SimOutput" / kHost;
        fs::create_directories(results / "Log");
        // Paced to the clock: 3 s of a run that writes its results from the start.
        const pid_t pid = start(Project, batch({"-dstore", "-kv", "SimParam.TAccel", "1", "-tstop",
                                                "3", "SteerAndBrake"}));
        // Open once its info of the open is there (the name is claimed by an empty file before).
        fs::path erg;
        const auto giveUp = std::chrono::steady_clock::now() +
                            std::chrono::minutes(ChildCpuFactor > 1 ? 5 : 1);
        while (erg.empty() && std::chrono::steady_clock::now() < giveUp) {
            for (const fs::path &e : resultFiles(results))
                if (fs::exists(e.string() + ".info")) erg = e;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_FALSE(erg.empty()) << log();
        const std::string logBefore = log(); // the log goes with all of SimOutput
        fs::remove_all(all ? Project / "SimOutput" : erg.parent_path());
        const int status = wait(pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_NE(err().find("Test run 'SteerAndBrake' failed"), std::string::npos) << err();
        EXPECT_FALSE(fs::exists(erg.parent_path())) << "made anew";
        EXPECT_FALSE(fs::exists(erg.string() + ".info"));
        if (all) continue; // the log went too
        const std::string l = log();
        EXPECT_NE(l.find("ERROR\t\tDStore: Result file '" +
                         fs::relative(erg, Project).string() + "' was removed before its end"),
                  std::string::npos)
            << l;
        EXPECT_EQ(l.find("Results stored"), std::string::npos) << l;
        EXPECT_NE(l.find("SIM_ABORT\tSteerAndBrake"), std::string::npos) << l;
        EXPECT_NE(systemLog().find("\tSteerAndBrake\t1\t"), std::string::npos) << systemLog();
    }
}

// A write that fails (the disk full: a file-size limit whose signal is ignored fails the write
// beyond it as a full disk does) in each format: the error, then what the file kept, up to which
// time, and no claim that it was stored; the file keeps its whole rows up to that time (ascii:
// its lines; MDF 4.1: the records of its whole blocks, the file finished in place), exit 1.
TEST_F(VantorixTest, AWriteThatFailsSaysWhatTheFileKept)
{
    const struct {
        const char *format, *ext;
        rlim_t limit;
    } cases[] = {{"erg", ".erg", 40000}, {"ascii", ".dat", 40000}, {"mdf4.1", ".mf4", 100000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format);
        fs::remove_all(Project / "SimOutput");
        FileSizeLimit = c.limit;
        IgnoreFileSize = true;
        const int rc = run(batch({"-dstore", "-kv", "TestRun:DStore.Format", c.format,
                                  "SteerAndBrake"}));
        FileSizeLimit = 0;
        IgnoreFileSize = false;
        EXPECT_EQ(rc, 1);
        const std::string l = log();
        // (the MDF writer names its own write: the last block's, written by its close)
        EXPECT_TRUE(std::regex_search(
            l, std::regex(std::string("ERROR\t\t(DStore: Writing results failed,|MDF: Failed to "
                                      "write to file [^\n]+:) ") +
                          strerror(EFBIG))))
            << l;
        EXPECT_EQ(l.find("Results stored"), std::string::npos) << l;
        double last = -1;
        long rows = -1;
        ASSERT_TRUE(keptSaid(l, &last, &rows)) << l;
        EXPECT_NEAR(last, 0.01 * double(rows - 1), 1e-9) << "a row each 0.01 s from 0";
        fs::path file;
        for (auto &e : fs::recursive_directory_iterator(Project / "SimOutput" / kHost))
            if (e.path().extension() == c.ext) file = e.path();
        ASSERT_FALSE(file.empty());
        EXPECT_LE(fs::file_size(file), c.limit);
        if (std::string(c.format) == "erg") {
            const std::vector<double> t = ergTimes(file);
            EXPECT_EQ(long(t.size()), rows);
            expectRowsUpTo(t, last);
        } else if (std::string(c.format) == "ascii") {
            // Time in its column of the header's names, every data line whole.
            std::ifstream in(file);
            std::vector<double> t;
            int column = -1;
            for (std::string line; std::getline(in, line);) {
                std::vector<std::string> fields;
                std::stringstream ss(line);
                for (std::string f; std::getline(ss, f, '\t');) fields.push_back(f);
                if (line.rfind("#Name", 0) == 0) {
                    for (size_t i = 0; i < fields.size(); i++)
                        if (fields[i] == "Time") column = int(i) - 1; // data lines lead with a tab
                } else if (line[0] != '#') {
                    ASSERT_GE(column, 0);
                    ASSERT_GT(fields.size(), size_t(column + 1)) << line;
                    t.push_back(std::stod(fields[size_t(column + 1)]));
                }
            }
            EXPECT_EQ(long(t.size()), rows);
            expectRowsUpTo(t, last);
        } else {
            const mdfread::File f = mdfread::Read(file.string());
            EXPECT_EQ(f.Problems, std::vector<std::string>{});
            EXPECT_EQ(f.IdFile, "MDF     ") << "finished in place";
            ASSERT_EQ(f.Groups.size(), 1u);
            EXPECT_EQ(long(f.Groups[0].CycleCount), rows);
            const mdfread::Channel *time = f.Groups[0].Find("Time");
            ASSERT_NE(time, nullptr);
            std::vector<double> t;
            for (uint64_t r = 0; r < f.Groups[0].CycleCount; r++)
                t.push_back(f.Groups[0].Real(*time, r));
            expectRowsUpTo(t, last);
        }
    }
}

// The limits of the user's that end a run (CPU time, a file's size) end it as SIGTERM does: the
// interruption (an error of the run), its end line and the system log's line, the result file
// kept with its whole rows and its final info, told as kept up to its last row, not as stored;
// the exit code 128 + the signal. The run would last for ages: only the limit ends it.
TEST_F(VantorixTest, CpuAndFileSizeLimitsEndTheRunAsTerminateDoes)
{
    const struct {
        int sig;
        rlim_t cpu, size;
    } cases[] = {{SIGXCPU, 1, 0}, {SIGXFSZ, 0, 200000}};
    for (const auto &c : cases) {
        const std::string name = std::string("SIG") + sigabbrev_np(c.sig);
        SCOPED_TRACE(name);
        fs::remove_all(Project / "SimOutput");
        CpuLimit = c.cpu * ChildCpuFactor; // (its start, slower under the sanitizers, within it)
        FileSizeLimit = c.size;
        const int rc = run(batch({"-dstore", "-tstop", "1e9", "Empty"}));
        CpuLimit = FileSizeLimit = 0;
        EXPECT_EQ(rc, 128 + c.sig);
        EXPECT_NE(err().find("Test run 'Empty' interrupted by signal " + name), std::string::npos)
            << err();
        const std::string l = log();
        EXPECT_NE(l.find("ERROR\t\tTest run 'Empty' interrupted by signal " + name + " (" +
                         std::to_string(c.sig) + ") at "),
                  std::string::npos)
            << l;
        const std::vector<double> t =
            expectKeptNotStored(l, systemLog(), Project / "SimOutput" / kHost, "Empty");
        ASSERT_FALSE(t.empty());
        expectRowsUpTo(t, t.back());
    }
}

// Output into a pipe whose reader has ended (vantorix ... | head, a closed SSH session): what it
// no longer takes is dropped, and the run and its end go on as with a reader, also when a signal
// ends the run (its handler's own output goes nowhere): the end line, the claim of the result
// file, the exit code, and the broker that the program's ZID server started ended.
TEST_F(VantorixTest, OutputToAClosedPipeIsDroppedAndTheRunEndsAsWithAReader)
{
    const int port = zidstest::brokerPort(); // this process's and the program's
    ASSERT_TRUE(zidstest::waitPortFree()) << "a broker already holds port " << port;
    const fs::path logDir = Project / "SimOutput" / kHost / "Log";
    for (const int sig : {0, SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig == 0 ? "to its end" : sigabbrev_np(sig));
        fs::remove_all(Project / "SimOutput");
        fs::create_directories(logDir);
        OutToClosedPipe = true;
        const pid_t pid = start(Project, {"-hostdir", kHost, "-dstore", "-tstop",
                                          sig == 0 ? "2" : "1e9", "-v", "Empty"});
        OutToClosedPipe = false;
        if (sig != 0) {
            ASSERT_TRUE(waitForChange(
                logDir, [&] { return log().find("SIMULATE\tEmpty") != std::string::npos; },
                60000))
                << log();
            kill(pid, sig);
        }
        const int status = wait(pid);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), sig == 0 ? 0 : 128 + sig);
        const std::string l = log();
        EXPECT_NE(l.find(sig == 0 ? "SIM_END\t\tEmpty\t2s" : "SIM_END\t\tEmpty"),
                  std::string::npos)
            << l;
        EXPECT_NE(l.find("Results stored in '"), std::string::npos) << l;
        const auto ergs = resultFiles(Project / "SimOutput" / kHost);
        ASSERT_EQ(ergs.size(), 1u);
        expectCompleteResult(ergs[0], "Empty");
        expectNoBrokerLeft(port);
    }
}

// The stand-in FMU StepHold installed in the project as the car's aerodynamics, and the test run
// FMUAero storing its quantities in place of AeroDrag's (run with -kv Vehicle:Aero.Kind StepHold).
static bool installStepHold(const fs::path &Project)
{
    const char *md = R"(<?xml version="1.0" encoding="UTF-8"?>
<fmiModelDescription fmiVersion="2.0" modelName="StepHold" guid="{3f0b6a52-8d1e-4c7a-b9e2-57e9d01d0001}"
  variableNamingConvention="flat">
  <CoSimulation modelIdentifier="StepHold" canHandleVariableCommunicationStepSize="true"/>
  <ModelVariables>
    <ScalarVariable name="Frc_1.x" valueReference="0" causality="output"><Real/></ScalarVariable>
  </ModelVariables>
  <ModelStructure>
    <Outputs><Unknown index="1"/></Outputs>
    <InitialUnknowns><Unknown index="1"/></InitialUnknowns>
  </ModelStructure>
</fmiModelDescription>
)";
    const std::string pluginfo =
        "#INFOFILE1.1 (UTF-8) - Do not remove this line!\nFileIdent = Vantorix-PlugInfo 2\n"
        "FMU.Name = StepHold\nFMU.GUID = {3f0b6a52-8d1e-4c7a-b9e2-57e9d01d0001}\n"
        "Modelclass = Aero\nIFVar.Frc_1.x.Link = FMUVar\nIFVar.Frc_1.x.Rel = Frc_1.x\n";
    if (!installFmu(Project, "StepHold", STEPHOLD_PATH, "linux64", "StepHold", md, pluginfo)) return false;
    {
        const fs::path tr = Project / "Data" / "TestRun" / "FMUAero";
        std::string text = slurp(tr);
        for (const char *io : {"In", "Out"}) {
            const std::string from = std::string("\tFMU.AeroDrag.") + io + ".*\n";
            const size_t at = text.find(from);
            if (at == std::string::npos) {
                ADD_FAILURE() << from;
                return false;
            }
            text.replace(at, from.size(), std::string("\tFMU.StepHold.") + io + ".*\n");
        }
        return bool(std::ofstream(tr, std::ios::binary | std::ios::trunc) << text);
    }
}

// A second signal while the main thread is held in a plug-in's step (the stand-in FMU StepHold
// serves the car's aerodynamics and holds its step from 1 s on, as a model that hangs; the first
// signal cannot act until the step returns): the program ends at once with code 1, in both
// pacing modes, and keeps what the run stored up to the last whole cycle (a result file of whole
// rows from 0 to the last before the hold, its final info, told as kept, not as stored), says
// the run's end and the plug-in that held it, and ends the broker its ZID server started.
TEST_F(VantorixTest, SecondSignalWhileAPluginHoldsTheRunKeepsTheResultsAndNamesIt)
{
    const int port = zidstest::brokerPort();
    ASSERT_TRUE(zidstest::waitPortFree()) << "a broker already holds port " << port;
    ASSERT_TRUE(installStepHold(Project));
    for (const bool rt : {false, true}) {
        SCOPED_TRACE(rt ? "-rt" : "accelerated");
        fs::remove_all(Project / "SimOutput");
        fs::remove(Project / "StepHold.held");
        std::vector<std::string> args = {"-hostdir", kHost, "-dstore", "-kv",
                                         "Vehicle:Aero.Kind", "StepHold", "FMUAero"};
        if (rt) args.insert(args.begin(), "-rt");
        const pid_t pid = start(Project, args);
        ASSERT_TRUE(waitForChange(
            Project, [&] { return fs::exists(Project / "StepHold.held"); },
            60000 * (ChildCpuFactor > 1 ? 5 : 1)))
            << log();
        kill(pid, SIGTERM);
        int status = 0;
        EXPECT_FALSE(waitForExit(pid, 500, &status)) << "the first signal cannot act yet";
        kill(pid, SIGTERM);
        ASSERT_TRUE(waitForExit(pid, 60000 * (ChildCpuFactor > 1 ? 5 : 1), &status))
            << "the second signal did not end it";
        std::erase(Running, pid);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 1);
        const std::string l = log();
        EXPECT_NE(l.find("Caught signal SIGTERM (15) again: the program ends at once"),
                  std::string::npos)
            << l;
        EXPECT_NE(l.find("The run is held in the step of plug-in 'StepHold' (for "),
                  std::string::npos)
            << l;
        const std::vector<double> t =
            expectKeptNotStored(l, systemLog(), Project / "SimOutput" / kHost, "FMUAero");
        ASSERT_FALSE(t.empty());
        // Every row up to the hold at 1 s, one each 0.01 s from 0.
        EXPECT_GE(t.back(), 0.95);
        EXPECT_LE(t.back(), 1.0);
        expectRowsUpTo(t, t.back());
        expectNoBrokerLeft(port);
    }
}

// A real-time cycle made late by a plug-in's step (StepHold holding each step for 0.3 s from 1 s
// on) names the plug-in and how long its step took, not only the section that called it; the
// thresholds lie far above what a loaded machine's cycles take, so that the held cycles alone are
// late.
TEST_F(VantorixTest, ALateCycleNamesThePluginStepThatHeldIt)
{
    if (ChildCpuFactor > 1) GTEST_SKIP() << "real time under the sanitizers runs every cycle late";
    ASSERT_TRUE(installStepHold(Project));
    setenv("STEPHOLD_MS", "300", 1);
    const pid_t pid = start(Project, {"-rt", "-nozid", "-hostdir", kHost, "-kv", "Vehicle:Aero.Kind", "StepHold",
                                      "-kv", "Cycle.tCTViolationWarn", "0.1", "-kv", "Cycle.tCTViolationErr", "0.2",
                                      "FMUAero"});
    unsetenv("STEPHOLD_MS");
    int status = 0;
    ASSERT_TRUE(waitForExit(pid, 120000, &status)) << log();
    std::erase(Running, pid);
    const std::string l = log();
    const std::string named = ": the step of plug-in 'StepHold' took ";
    const size_t at = l.find(named);
    ASSERT_NE(at, std::string::npos) << l;
    EXPECT_NE(l.rfind("cycle too long", at), std::string::npos) << l;
    EXPECT_GE(std::atof(l.c_str() + at + named.size()), 300.0) << l.substr(at, 80);
}

// Two signals one right after the other (Ctrl-C pressed twice) while the run goes on: whichever end takes it (the
// second signal's at the main thread's next cycle, or the program's own shut-down when the first
// was quicker), the run's end line is written, the result file keeps its whole rows and its
// final info, and the broker that the program's ZID server started is ended.
TEST_F(VantorixTest, TwoSignalsInARowEndTheRunAndTheBroker)
{
    const int port = zidstest::brokerPort();
    ASSERT_TRUE(zidstest::waitPortFree()) << "a broker already holds port " << port;
    const fs::path logDir = Project / "SimOutput" / kHost / "Log";
    for (const int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sigabbrev_np(sig));
        fs::remove_all(Project / "SimOutput");
        fs::create_directories(logDir);
        const pid_t pid = start(Project, {"-hostdir", kHost, "-dstore", "-tstop", "1e9", "Empty"});
        ASSERT_TRUE(waitForChange(
            logDir, [&] { return log().find("SIMULATE\tEmpty") != std::string::npos; }, 60000))
            << log();
        // The second once the first was taken (a signal still pending takes no second).
        kill(pid, sig);
        ASSERT_TRUE(waitForChange(
            Dir, [&] { return out().find("Shutdown initiated") != std::string::npos; }, 60000));
        kill(pid, sig);
        int status = 0;
        ASSERT_TRUE(waitForExit(pid, 60000 * (ChildCpuFactor > 1 ? 5 : 1), &status));
        std::erase(Running, pid);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_TRUE(WEXITSTATUS(status) == 1 || WEXITSTATUS(status) == 128 + sig)
            << WEXITSTATUS(status);
        const std::string l = log();
        EXPECT_TRUE(l.find("SIM_END\t\tEmpty") != std::string::npos ||
                    l.find("SIM_ABORT\tEmpty") != std::string::npos)
            << l;
        const auto ergs = resultFiles(Project / "SimOutput" / kHost);
        ASSERT_EQ(ergs.size(), 1u);
        expectCompleteResult(ergs[0], "Empty");
        expectNoBrokerLeft(port);
    }
}

// Without ZID no GUI can end the emergency loop: the program ends at once with code 1, after
// the end of what ran (a failed start-up, or a run whose real-time conditions were violated: its
// results kept, its end line) and the log's end. Also when the ZID server could not be made
// (too few files for its sockets): it never got ready, and the loop would wait for ever.
TEST_F(VantorixTest, EmergencyLoopWithoutZIDEndsTheProgramAtOnce)
{
    const struct {
        const char *what;
        std::vector<std::string> args;
        rlim_t files;
    } cases[] = {
        {"a bad option", batch({"-foo"}), 0},
        {"real-time violated", batch({"-rt", "-dstore", "-kv", "Cycle.tCTViolationWarn", "0.0001",
                                      "SteerAndBrake"}),
         0},
        {"no ZID server", {"-hostdir", kHost}, 4},
    };
    const int port = zidstest::brokerPort(); // where a broker started by it would be
    ASSERT_TRUE(zidstest::waitPortFree()) << "a broker already holds port " << port;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Project / "SimOutput");
        OpenFilesLimit = c.files;
        const pid_t pid = start(Project, c.args);
        OpenFilesLimit = 0;
        int status = 0;
        // At once: a loop that waits would be ended after these seconds, failing the case.
        ASSERT_TRUE(waitForExit(pid, 30000 * (ChildCpuFactor > 1 ? 5 : 1), &status))
            << "it waits in the emergency loop\n"
            << out();
        std::erase(Running, pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        expectNoBrokerLeft(port);
        const std::string text = c.files > 0 ? out() : log(); // no file can be opened for a log
        EXPECT_NE(text.find("FATAL ERROR - Application stopped"), std::string::npos) << text;
        EXPECT_NE(text.find("Simulation program terminates"), std::string::npos) << text;
        if (std::string(c.what) != "real-time violated") continue;
        const std::vector<double> t =
            expectKeptNotStored(text, systemLog(), Project / "SimOutput" / kHost, "SteerAndBrake");
        ASSERT_FALSE(t.empty());
        expectRowsUpTo(t, t.back());
    }
}

// A road that takes seconds to read (30,000 links, 16 MB): Ctrl-C or SIGTERM while the
// test run's start reads it ends the read at its next step and the program with 128 + the
// signal. The time from the signal to the end is reported; it is bounded loosely, so that a
// loaded machine does not fail the test (0.3 to 0.8 s measured, where the whole read takes
// several seconds).
TEST_F(VantorixInputTest, SignalDuringALongRoadReadEndsTheProgramAtOnce)
{
    const fs::path logDir = Project / "SimOutput" / kHost / "Log";
    const std::string road = straightLinks(30000, 10);
    for (const int sig : {SIGINT, SIGTERM}) {
        const std::string name = sig == SIGINT ? "SIGINT" : "SIGTERM";
        SCOPED_TRACE(name);
        edited({{"TestRun/Empty", "Road.FName = Straight", "Road.FName = Long"}});
        std::ofstream(Project / "Data" / "Road" / "Long", std::ios::binary) << road;
        fs::create_directories(logDir); // watched from the start
        const pid_t pid = start(Project, batch({"Empty"}));
        ASSERT_TRUE(waitForChange(
            logDir, [&] { return log().find("SIM_START\tEmpty") != std::string::npos; }, 60000))
            << log();
        const auto t0 = std::chrono::steady_clock::now();
        kill(pid, sig);
        int status = 0;
        ASSERT_TRUE(waitForExit(pid, 20000 * (ChildCpuFactor > 1 ? 5 : 1), &status))
            << "it did not end";
        const double ms = std::chrono::duration<double, std::milli>(
                              std::chrono::steady_clock::now() - t0)
                              .count();
        std::erase(Running, pid);
        RecordProperty(name + "_to_exit_ms", int(ms));
        printf("%s during the road read: the program ended %.0f ms after it\n", name.c_str(), ms);
        fflush(stdout); // not again from the next child's copy of the buffer
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
        const std::string l = log();
        // The read itself was cut short, not run to its end; a start cut short by a signal is
        // no error of the test run's.
        EXPECT_NE(l.find("Road/Long' - interrupted, the road is left incomplete"),
                  std::string::npos)
            << l;
        EXPECT_EQ(l.find("ERROR"), std::string::npos) << l;
        EXPECT_EQ(l.find("Road: 30000 links"), std::string::npos) << l;
        EXPECT_NE(err().find("Test run 'Empty' interrupted by signal " + name), std::string::npos)
            << err();
    }
}

TEST_F(VantorixTest, BackgroundRunOfAScriptIgnoresInterruptsAndRunsToItsEnd)
{
    // A shell without job control (bash -c) starts a background program with SIGINT ignored.
    Exe = "/bin/bash";
    const std::string cmd = std::string("'") + VANTORIX_PATH + "' -nozid -hostdir " + kHost +
                            " -dstore Empty & wait $!";
    ASSERT_EQ(run({"-c", cmd}), 0) << err();
    const std::string l = log();
    EXPECT_NE(l.find("Signal SIGINT is ignored (by the parent process) and stays ignored"),
              std::string::npos)
        << l;
    EXPECT_EQ(l.find("Can't install error handler"), std::string::npos) << l;
    EXPECT_NE(l.find("SIM_END\t\tEmpty\t10s"), std::string::npos) << l;
    const auto ergs = resultFiles(Project / "SimOutput" / kHost);
    ASSERT_EQ(ergs.size(), 1u);
    expectCompleteResult(ergs[0], "Empty");
}

// The example car's results in MDF 4.1, plain and compressed, in a file cut by a kill while the
// run goes on (SIGKILL, which finds the writer between blocks): the project's reader finds every
// whole record, in order, and the header flags what the cut state needs: nothing between blocks
// or inside an unlisted block. Then the same run meets a file-size limit in the middle of a data
// block: the write fails there, the file is cut back to its last whole block and finished in
// place, and the program ends as by SIGTERM (128 + SIGXFSZ).
TEST_F(VantorixTest, MdfFileCutByAKillKeepsItsWholeRecordsAndFlagsItsState)
{
    const fs::path results = Project / "SimOutput" / kHost;
    auto mf4 = [&] {
        std::error_code ec;
        for (auto &e : fs::recursive_directory_iterator(results, ec))
            if (e.path().extension() == ".mf4") return e.path();
        return fs::path();
    };
    // Time rises by the storage's 0.001 s from record to record (a record every cycle: the
    // blocks come soon, also in a slow build), the car stands at its loads.
    // The state the kill waits for, read from the file as it stands: at least thirteen whole
    // data blocks (the twelfth is cut below) and two data lists, with the records the lists name
    // in records. The wait is for that state, however long a loaded machine takes to get there;
    // it ends early when the program ends, and gives up only after ten minutes, against a
    // writer that hangs.
    auto waitForBlocks = [&](pid_t pid, uint64_t &records) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(10);
        int status = 0;
        while (std::chrono::steady_clock::now() < giveUp && !waitForExit(pid, 10, &status)) {
            const fs::path p = mf4();
            if (p.empty()) continue;
            const mdfread::File g = mdfread::Read(p.string());
            int data = 0, lists = 0;
            for (const auto &b : g.Blocks) {
                data += b.Id == "DT" || b.Id == "DZ";
                lists += b.Id == "DL";
            }
            if (g.EndsInsideABlock && !g.Blocks.empty() &&
                (g.Blocks.back().Id == "DT" || g.Blocks.back().Id == "DZ"))
                data--;
            if (data >= 13 && lists >= 2 && g.Groups.size() == 1) {
                records =
                    g.Groups[0].ListedBytes / std::max<uint64_t>(1, g.Groups[0].RecordLength());
                return true;
            }
        }
        return false;
    };
    auto checkRecords = [](const mdfread::Group &g, uint64_t atLeast) {
        const mdfread::Channel *time = g.Find("Time"), *fz = g.Find("Car.FzFL");
        ASSERT_NE(time, nullptr);
        ASSERT_NE(fz, nullptr);
        EXPECT_GE(g.CycleCount, atLeast);
        for (uint64_t r = 0; r < g.CycleCount; r++) {
            if (std::fabs(g.Real(*time, r) - 0.001 * double(r)) > 1e-6 ||
                std::fabs(g.Real(*fz, r) - 4401.3) > 20) {
                ADD_FAILURE() << "record " << r << ": Time " << g.Real(*time, r) << ", FzFL "
                              << g.Real(*fz, r);
                break;
            }
        }
    };
    for (const char *compression : {"none", "zipped"}) {
        SCOPED_TRACE(compression);
        fs::remove_all(Project / "SimOutput");
        std::ofstream(Project / "Data" / "Config" / "OutputQuantities")
            << "#INFOFILE1.1 - Do not remove this line!\nFileIdent = Vantorix-OutputQuantities 1\n"
            << "DStore.Format = mdf4.1\nDStore.Compression = " << compression
            << "\nDStore.dt.normal = 0.001\n";
        // A run that would last for ages, killed once its file holds more than twelve blocks.
        FileSizeLimit = 0;
        pid_t pid = start(Project, batch({"-dstore", "-tstop", "1e9", "Empty"}));
        uint64_t listed = 0;
        ASSERT_TRUE(waitForBlocks(pid, listed)) << log();
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_TRUE(waitForExit(pid, 10000, &status));
        std::erase(Running, pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        const fs::path killed = mf4();
        mdfread::File f = mdfread::Read(killed.string());
        EXPECT_EQ(f.Problems, std::vector<std::string>{});
        EXPECT_EQ(f.IdFile, "UnFinMF ");
        EXPECT_TRUE(mdfread::FlagsFitTheCut(f))
            << "flags " << f.UnfinFlags << ", the cut state needs " << f.NeededUnfinFlags;
        ASSERT_EQ(f.Groups.size(), 1u);
        EXPECT_GE(f.Groups[0].Lists.size(), 2u) << "more than one data list";
        checkRecords(f.Groups[0], listed); // at least what the lists named before the kill

        // The same run stopped in the middle of its 12th data block (the layout is the same:
        // the same records in the same blocks).
        uint64_t cut = 0, bytes = 0;
        int k = 0;
        for (const auto &b : f.Blocks)
            if ((b.Id == "DT" || b.Id == "DZ") && ++k == 12) cut = b.Pos + b.Len / 2;
        for (int i = 0; i < 11 && i < (int)f.Groups[0].Blocks.size(); i++)
            bytes += f.Groups[0].Blocks[i].Length;
        ASSERT_GT(cut, 0u);
        fs::remove_all(Project / "SimOutput");
        FileSizeLimit = cut;
        pid = start(Project, batch({"-dstore", "-tstop", "1e9", "Empty"}));
        // It ends only at the limit (or by a fault); ten minutes guard against a hang.
        bool ended = false;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(10);
        while (!(ended = waitForExit(pid, 100, &status)) &&
               std::chrono::steady_clock::now() < giveUp) {
        }
        ASSERT_TRUE(ended) << "it did not end";
        std::erase(Running, pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGXFSZ) << status << log();
        f = mdfread::Read(mf4().string());
        EXPECT_EQ(f.Problems, std::vector<std::string>{});
        EXPECT_LT(fs::file_size(mf4()), cut);
        EXPECT_FALSE(f.EndsInsideABlock);
        EXPECT_EQ(f.IdFile, "MDF     ") << "finished in place";
        ASSERT_EQ(f.Groups.size(), 1u);
        EXPECT_EQ(f.Groups[0].Blocks.size(), 11u) << "every whole block";
        checkRecords(f.Groups[0], bytes / f.Groups[0].RecordLength());
        EXPECT_EQ(f.Groups[0].CycleCount, bytes / f.Groups[0].RecordLength());
    }
    FileSizeLimit = 0;
}

TEST_F(VantorixTest, OutputThatCannotBeWrittenIsReportedOnTheErrorOutputOnce)
{
    // A file where the output directory belongs: every output below it fails.
    fs::remove_all(Project / "SimOutput");
    std::ofstream(Project / "SimOutput") << "not a directory";
    EXPECT_EQ(run(batch({"Empty"})), 1);
    const std::string e = err();
    const std::string line = "ERROR: Can't create SimOutput directory 'SimOutput' (" +
                             std::to_string(ENOTDIR) + "): " + strerror(ENOTDIR) + "\n";
    const size_t at = e.find(line);
    ASSERT_NE(at, std::string::npos) << e;
    EXPECT_EQ(e.find("ERROR: ", at + 1), std::string::npos) << "once\n" << e;
    EXPECT_NE(e.find("Start-up failed, see the messages above"), std::string::npos)
        << "no log file to point to\n"
        << e;
}

TEST_F(VantorixTest, OptionValueThatIsNoNumberEndsWithCode1)
{
    EXPECT_EQ(run(batch({"-tstop", "abc", "Empty"})), 1);
    EXPECT_NE(err().find("Option '-tstop': 'abc' is not a number"), std::string::npos) << err();
    EXPECT_FALSE(fs::exists(Project / "SimOutput" / kHost / "Log") &&
                 !fs::is_empty(Project / "SimOutput" / kHost / "Log"))
        << "no run started";
}

TEST_F(VantorixTest, ProgramOutsideAnInstallationFailsTheStartUp)
{
    // A copy of the program outside any installation tree, with no installation configured.
    Exe = (Dir / "vantorix").string();
    fs::copy_file(VANTORIX_PATH, Exe);
    Installed = false;
    EXPECT_EQ(run(batch({"Empty"})), 1);
    EXPECT_NE(err().find("Start-up failed"), std::string::npos) << err();
    const std::string l = log();
    EXPECT_NE(l.find("Can't find installation directory"), std::string::npos) << l;
    EXPECT_NE(l.find("Vantorix linux64-14.0 seems to be not installed"), std::string::npos);
    EXPECT_EQ(l.find("SIMULATE"), std::string::npos) << "no test run starts";
}

TEST_F(VantorixTest, ProjectIsFoundFromASubdirectory)
{
    fs::create_directories(Project / "src" / "deep");
    ASSERT_EQ(run(batch({"Empty"}), Project / "src" / "deep"), 0) << err();
    EXPECT_NE(log().find("SIM_END"), std::string::npos);
}

// Started where no project is (nor above it), the program says so on the screen and writes
// nothing where it was started: no output directory, no log.
TEST_F(VantorixTest, ProgramOutsideAProjectWritesNothingThere)
{
    const fs::path outside = Dir / "outside";
    fs::create_directories(outside);
    EXPECT_EQ(run(batch({"SteerAndBrake"}), outside), 1);
    EXPECT_NE(out().find("Can't find project directory"), std::string::npos) << out() << err();
    EXPECT_NE(err().find("Start-up failed, see the messages above"), std::string::npos) << err();
    std::vector<std::string> left;
    for (auto &e : fs::recursive_directory_iterator(outside)) left.push_back(e.path().string());
    EXPECT_EQ(left, std::vector<std::string>{});
}

// The same start without -nozid: the program's ZID server has started a broker (it finds
// zidbrokerd beside itself) before the start-up fails, and that broker ends with the program,
// as after any other start-up; left running, it answered the next GUI for a program that was
// gone. Named a test run, the program ends at once; without one it waits in its emergency loop
// until a signal ends it. Nothing stays where it was started either.
TEST_F(VantorixTest, FailedStartUpEndsTheBrokerItsServerStarted)
{
    const int port = zidstest::brokerPort(); // this process's and the program's
    ASSERT_TRUE(zidstest::waitPortFree()) << "a broker already holds port " << port;
    const fs::path outside = Dir / "outside";
    fs::create_directories(outside);
    struct tCase {
        const char *what;
        std::vector<std::string> args;
        bool waits; // in the emergency loop, until the signal
    };
    for (const tCase &c : {tCase{"a test run named", {"-hostdir", kHost, "SteerAndBrake"}, false},
                           tCase{"no test run", {"-hostdir", kHost}, true}}) {
        SCOPED_TRACE(c.what);
        const pid_t pid = start(outside, c.args);
        ASSERT_GT(pid, 0);
        if (c.waits) {
            bool stopped = false;
            for (int i = 0; i < 6000 * ChildCpuFactor && !stopped; i++) {
                stopped = out().find("FATAL ERROR - Application stopped") != std::string::npos;
                if (!stopped) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            ASSERT_TRUE(stopped) << out() << err();
            kill(pid, SIGTERM);
        }
        const int status = wait(pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << err();
        EXPECT_NE(out().find("Can't find project directory"), std::string::npos) << out();
        expectNoBrokerLeft(port);
        std::vector<std::string> made;
        for (auto &e : fs::recursive_directory_iterator(outside)) made.push_back(e.path().string());
        EXPECT_EQ(made, std::vector<std::string>{});
    }
}

TEST_F(VantorixTest, IdentifierNamesTheLogAndConfigurationFiles)
{
    ASSERT_EQ(run(batch({"-id", "A", "Empty"})), 0) << err();
    EXPECT_TRUE(fs::exists(Project / "SimOutput" / kHost / "config_A.info"));
    bool found = false;
    for (auto &e : fs::directory_iterator(Project / "SimOutput" / kHost / "Log"))
        found = found || e.path().string().ends_with("_A.log");
    EXPECT_TRUE(found);
}

// Each run of the program writes a log of its own, also when another one already has the name
// of its start second (two programs started together, as a script starts them): the names of
// the next two minutes are taken here by other logs, which stay as they were, and the two runs
// started together then log into host_date_time_2.log (and _3 for a second one in the same
// second). A run whose name is free takes the documented name host_date_time.log itself.
TEST_F(VantorixTest, EveryRunWritesALogOfItsOwn)
{
    const fs::path logDir = Project / "SimOutput" / kHost / "Log";
    ASSERT_EQ(run(batch({"-tstop", "0.2", "Empty"})), 0) << err();
    const std::regex documented(std::string(kHost) + "_[0-9]{8}_[0-9]{6}\\.log");
    std::vector<std::string> names;
    for (auto &e : fs::directory_iterator(logDir)) names.push_back(e.path().filename().string());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(std::regex_match(names[0], documented)) << names[0];

    fs::remove_all(Project / "SimOutput");
    fs::create_directories(logDir);
    const std::string other = "another program's log\n";
    std::set<std::string> taken;
    const time_t now = time(nullptr);
    for (time_t t = now - 1; t < now + 120; t++) {
        char stem[64];
        strftime(stem, sizeof stem, "%Y%m%d_%H%M%S", localtime(&t));
        const std::string name = std::string(kHost) + "_" + stem;
        taken.insert(name);
        std::ofstream(logDir / (name + ".log")) << other;
    }
    const pid_t a = start(Project, batch({"-tstop", "0.2", "Empty"}));
    const pid_t b = start(Project, batch({"-tstop", "0.2", "Empty"}));
    for (pid_t pid : {a, b}) {
        const int status = wait(pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    std::map<std::string, std::vector<int>> runs; // stem -> the numbers of its runs' logs
    for (auto &e : fs::directory_iterator(logDir)) {
        const std::string name = e.path().filename().string();
        const std::string text = slurp(e.path());
        if (taken.count(name.substr(0, name.size() - 4))) {
            EXPECT_EQ(text, other) << name;
            continue;
        }
        std::smatch m;
        ASSERT_TRUE(std::regex_match(name, m, std::regex("(.*)_([0-9]+)\\.log"))) << name;
        EXPECT_TRUE(taken.count(m[1].str())) << name;
        runs[m[1].str()].push_back(std::stoi(m[2].str()));
        size_t n = 0;
        for (size_t at = text.find("SIM_START\tEmpty"); at != std::string::npos;
             at = text.find("SIM_START\tEmpty", at + 1))
            n++;
        EXPECT_EQ(n, 1u) << name << "\n" << text;
    }
    int logs = 0;
    for (auto &[stem, numbers] : runs) {
        std::sort(numbers.begin(), numbers.end());
        for (size_t i = 0; i < numbers.size(); i++) EXPECT_EQ(numbers[i], int(i) + 2) << stem;
        logs += int(numbers.size());
    }
    EXPECT_EQ(logs, 2);
}

// Two runs of one test run whose results are named alike (started in the same second: two
// programs a script starts together) each leave a complete result file of their own: the first
// free name is taken, with _2, _3 ... as the logs take it, and the log says which. The names of
// the next two minutes are taken here by other programs' files, which stay as they were, so that
// the two runs meet a taken name whenever they start; each ends with the first number left.
TEST_F(VantorixTest, TwoRunsInOneSecondLeaveTwoCompleteResultFiles)
{
    const std::string other = "another program's results";
    std::set<fs::path> taken;
    const time_t now = time(nullptr);
    for (time_t t = now - 1; t < now + 120; t++) {
        char day[16], clock[16];
        strftime(day, sizeof day, "%Y%m%d", localtime(&t));
        strftime(clock, sizeof clock, "%H%M%S", localtime(&t));
        const fs::path erg =
            Project / "SimOutput" / kHost / day / ("Empty_" + std::string(clock) + ".erg");
        fs::create_directories(erg.parent_path());
        std::ofstream(erg) << other;
        taken.insert(erg);
    }
    const pid_t a = start(Project, batch({"-dstore", "-tstop", "0.2", "Empty"}));
    const pid_t b = start(Project, batch({"-dstore", "-tstop", "0.2", "Empty"}));
    for (pid_t pid : {a, b}) {
        const int status = wait(pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    std::string logs;
    for (auto &e : fs::directory_iterator(Project / "SimOutput" / kHost / "Log"))
        logs += slurp(e.path());
    std::map<std::string, std::vector<int>> runs; // taken name -> the numbers of the runs' files
    for (const fs::path &erg : resultFiles(Project / "SimOutput" / kHost)) {
        if (taken.count(erg)) {
            EXPECT_EQ(slurp(erg), other) << erg;
            continue;
        }
        std::smatch m;
        const std::string name = erg.filename().string();
        ASSERT_TRUE(std::regex_match(name, m, std::regex("(Empty_[0-9]{6})_([0-9]+)\\.erg")))
            << name;
        EXPECT_TRUE(taken.count(erg.parent_path() / (m[1].str() + ".erg"))) << name;
        runs[m[1].str()].push_back(std::stoi(m[2].str()));
        expectCompleteResult(erg, "Empty");
        const std::string rel = fs::relative(erg, Project).string();
        EXPECT_NE(logs.find("Results stored in '" + rel + "'"), std::string::npos) << rel << "\n"
                                                                                   << logs;
    }
    int files = 0;
    for (auto &[stem, numbers] : runs) {
        std::sort(numbers.begin(), numbers.end());
        for (size_t i = 0; i < numbers.size(); i++) EXPECT_EQ(numbers[i], int(i) + 2) << stem;
        files += int(numbers.size());
    }
    EXPECT_EQ(files, 2);
}

TEST_F(VantorixTest, ScreenOptionWritesNoLogFile)
{
    ASSERT_EQ(run(batch({"-screen", "Empty"})), 0) << err();
    EXPECT_FALSE(fs::exists(Project / "SimOutput" / kHost / "Log") &&
                 !fs::is_empty(Project / "SimOutput" / kHost / "Log"));
    EXPECT_NE(out().find("SIM_END"), std::string::npos) << out();
}

TEST_F(VantorixTest, OptionsThatOnlyPrint)
{
    EXPECT_EQ(run({"-arch"}), 0);
    EXPECT_EQ(out(), "linux64\n");
    EXPECT_EQ(run({"-version"}), 0);
    EXPECT_EQ(out(), "14.0\n");
    EXPECT_EQ(run({"-vkhome"}), 0);
    EXPECT_EQ(out(), Dir.string() + "\n");
    EXPECT_EQ(run({"-h"}), 0);
    const std::string help = out();
    EXPECT_NE(help.find(" -tstop <seconds> always stop simulation after T=<seconds>"),
              std::string::npos);
    // Every option the program takes is listed (as the option itself, before a blank, a comma,
    // a value or the line's end), "-io" with its possible values.
    for (const char *o : {"-v",
                          "-v<n>",
                          "-screen",
                          "-logfile",
                          "-nhs",
                          "-nhfe",
                          "-sst",
                          "-st",
                          "-dstore",
                          "-store",
                          "-mcbefore",
                          "-mc",
                          "-mcafter",
                          "-snapshot",
                          "-bench[:opt[:opt...]]",
                          "-qbench",
                          "-V",
                          "-VD",
                          "-arch",
                          "-version",
                          "-projectdir",
                          "-data",
                          "-siminput",
                          "-simoutput",
                          "-logdir",
                          "-subproject",
                          "-user",
                          "-id",
                          "-hostdir",
                          "-configext",
                          "-logprio",
                          "-dstoreprio",
                          "-sstartprio",
                          "-sendprio",
                          "-smainprio",
                          "-driverprio",
                          "-dstorebufsize",
                          "-logst",
                          "-logmt",
                          "-dstorest",
                          "-taccel",
                          "-tstop",
                          "-dt",
                          "-rt",
                          "-nort",
                          "-env",
                          "-nv",
                          "-kv",
                          "-c",
                          "-nozid",
                          "-ngpu",
                          "-startsensors",
                          "-zidprefix",
                          "-SimNet",
                          "-fmu",
                          "-prec",
                          "-setver",
                          "-devel",
                          "-vkhome",
                          "-dump-dict",
                          "-dump-plugifs",
                          "-signo",
                          "-simload",
                          "-constdt",
                          "--",
                          "-io",
                          "-h",
                          "-help"}) {
        const std::string o2 = o;
        bool listed = false;
        for (size_t at = help.find(o2); at != std::string::npos && !listed;
             at = help.find(o2, at + 1)) {
            const char before = at > 0 ? help[at - 1] : '\n', after = help[at + o2.size()];
            listed = (before == ' ' || before == '\n') &&
                     (after == ' ' || after == ',' || after == '\n');
        }
        EXPECT_TRUE(listed) << o << " is not listed by -help\n" << help;
    }
    EXPECT_NE(help.find(" -io <list>       select I/O configurations, comma-separated (none can "
                        "flexray default)"),
              std::string::npos)
        << help;
}

} // namespace

// Tests of the vtxinfo tool as a user runs it: files it cannot read end it at once with their
// message, and writing a file over itself that fails leaves the file as it was.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::string Header = "#INFOFILE1.1 (UTF-8) - Do not remove this line!\r\n";

struct ToolRun {
    std::string Ended; // "exit N", or the signal that ended the tool
    std::string Err;   // what it wrote to stderr
};

// Runs vtxinfo with args, its stderr going to errFile (stdout to /dev/null), with one second of CPU
// time, ten seconds in all and, when fsize is not 0, files of at most fsize bytes.
ToolRun runTool(const std::vector<std::string> &args, const std::string &errFile, rlim_t fsize = 0)
{
    std::vector<char *> argv{const_cast<char *>(VTXINFO_PATH)};
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        struct rlimit cpu = {1, 2};
        setrlimit(RLIMIT_CPU, &cpu);
        if (fsize != 0) {
            signal(SIGXFSZ, SIG_IGN); // a write past the limit fails instead of ending the tool
            struct rlimit f = {fsize, fsize};
            setrlimit(RLIMIT_FSIZE, &f);
        }
        alarm(10); // stays in force across exec
        int fd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int null = open("/dev/null", O_WRONLY);
        if (fd < 0 || dup2(fd, 2) < 0 || null < 0 || dup2(null, 1) < 0) _exit(120);
        execv(VTXINFO_PATH, argv.data());
        _exit(121);
    }
    ToolRun r;
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return {"(not run)", ""};
    r.Ended = WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                                : std::string("signal ") + strsignal(WTERMSIG(status));
    std::ifstream f(errFile, std::ios::binary);
    r.Err.assign(std::istreambuf_iterator<char>(f), {});
    return r;
}

std::string slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

class InfoTool : public ::testing::Test {
  protected:
    void SetUp() override
    {
        std::string tmpl = testing::TempDir() + "vtxinfo_XXXXXX";
        Dir = mkdtemp(tmpl.data());
        fs::create_directory(Dir + "/d");
    }
    void TearDown() override { fs::remove_all(Dir); }
    std::string file(const std::string &name, const std::string &text)
    {
        std::ofstream(Dir + "/d/" + name, std::ios::binary) << text;
        return Dir + "/d/" + name;
    }
    std::string Dir; // the files under d/, the tool's stderr beside d/
};

// A FIFO would keep the tool waiting for a writer, a fan of includes (each of 26 files including
// the next twice) reading for hours: each ends the tool at once with its message.
TEST_F(InfoTool, InputsThatWouldNotEndStopWithTheirMessage)
{
    const std::string fifo = Dir + "/d/fifo.inf";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    for (int i = 0; i < 26; ++i) {
        std::string next = "!include \"f" + std::to_string(i + 1) + ".inf\"\n";
        file("f" + std::to_string(i) + ".inf", next + next);
    }
    file("f26.inf", "Leaf = 1\n");
    const struct {
        std::string in, ended, msg;
    } cases[] = {
        {fifo, "exit 2", fifo + ": Invalid file type\n"},
        {Dir + "/d/f0.inf", "exit 1", "too many includes"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        ToolRun r = runTool({c.in, "-k"}, Dir + "/err");
        EXPECT_EQ(r.Ended, c.ended);
        EXPECT_NE(r.Err.find(c.msg), std::string::npos) << r.Err;
    }
}

// "vtxinfo F -o F" on a full disk (here: a size limit) must not cut F off: the tool fails and F
// keeps its text; with room it is written back.
TEST_F(InfoTool, WritingAFileOverItselfKeepsItWhenTheWriteFails)
{
    const std::string text = Header + "Key = " + std::string(2000, 'v') + "\r\n";
    const std::string f = file("F.inf", text);
    ToolRun r = runTool({f, "-o", f}, Dir + "/err", 1000);
    EXPECT_EQ(r.Ended, "exit 2");
    EXPECT_NE(r.Err.find(f + ": File write error"), std::string::npos) << r.Err;
    EXPECT_EQ(slurp(f), text);
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(Dir + "/d")) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"F.inf"});

    r = runTool({f, "-o", f}, Dir + "/err");
    EXPECT_EQ(r.Ended, "exit 0");
    EXPECT_EQ(slurp(f), text);
}

} // namespace

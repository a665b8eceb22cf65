// Writer: unchanged handles come back byte for byte, changed lines are rewritten in place, and
// every value the writer produces reads back unchanged.
#include "tests/infofile/InfoTestUtil.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using V = std::vector<std::string>;

// The tests compare complete output, line ends included, so a change in spacing or quoting shows
// up. Unchanged lines of a current-dialect handle keep their source text, and set lines are built
// anew from key and value. Later tests write to real paths and check what happens to the file that
// is replaced, running in a child process where they need limits or another user that the test
// process could not take back.
class Writer : public InfoTest {};

// Holds layout that rebuilding from keys and values would lose: uneven blanks around '=',
// indentation by spaces, a continued line, quotes and a line that is no valid statement.
static const std::string Sample = Header + "# Vehicle data set\r\n"
                                           "\r\n"
                                           "FileIdent = Vantorix-Vehicle 1\r\n"
                                           "[Steering]\r\n"
                                           ".Kind   =   Fixed\r\n"
                                           "   .Ratio = 16   # aligned\r\n"
                                           "Description:\r\n"
                                           "\tfirst\r\n"
                                           "    second  \r\n"
                                           "Long = 1 \\\r\n"
                                           "  2\r\n"
                                           "Quoted = \"  x  \"\r\n"
                                           "Unknown line\r\n"
                                           "Tail = end\r\n";

TEST_F(Writer, UnchangedHandleIsReproducedByteForByte)
{
    tInfo *inf = read(Sample);
    // One bad line makes the result 1, not a failure: the handle stays usable and the line is
    // written back.
    EXPECT_EQ(Result, 1); // the unknown line is reported and kept
    EXPECT_EQ(writeMem(inf), Sample);

    std::string path = Dir + "/out.inf";
    ASSERT_EQ(InfoWrite(inf, path.c_str()), 0);
    // Binary mode keeps the "\r\n" pairs as they are for the comparison. Writing also makes the
    // path the handle's file name.
    std::ifstream f(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), Sample);
    EXPECT_STREQ(InfoGetFilename(inf), path.c_str());
}

// The input has a byte order mark, a short header, bare newlines and no newline at its end; the
// output has the full header and "\r\n" throughout. The text line made of blanks is written as a
// quoted empty string.
TEST_F(Writer, OnlyHeaderLineEndsBomAndBlankTextLinesChange)
{
    tInfo *inf = read("\xEF\xBB\xBF#INFOFILE1.1\nA = 1\nT:\n\t   \nB = 2");
    EXPECT_EQ(writeMem(inf), Header + "A = 1\r\nT:\r\n\t\"\"\r\nB = 2\r\n");
}

// A set line loses its old layout: ".Ratio" comes back under its full key without indentation or
// trailing comment, and the two source lines of "Long" shrink to one. Its neighbour ".Kind" keeps
// its wide spacing, and the new key goes to the end.
TEST_F(Writer, ChangedValueIsWrittenInPlace)
{
    tInfo *inf = read(Sample);
    ASSERT_EQ(InfoSetDbl(inf, "Steering.Ratio", 18.5), 0);
    ASSERT_EQ(InfoSetStr(inf, "Long", "3"), 0);
    ASSERT_EQ(InfoSetStr(inf, "New.Key", "added"), 0);
    const char *txt[] = {"one", nullptr};
    ASSERT_EQ(InfoSetTxt(inf, "Description", txt), 0);
    std::string want = Header + "# Vehicle data set\r\n"
                                "\r\n"
                                "FileIdent = Vantorix-Vehicle 1\r\n"
                                "[Steering]\r\n"
                                ".Kind   =   Fixed\r\n"
                                "Steering.Ratio = 18.5\r\n"
                                "Description:\r\n"
                                "\tone\r\n"
                                "Long = 3\r\n"
                                "Quoted = \"  x  \"\r\n"
                                "Unknown line\r\n"
                                "Tail = end\r\n"
                                "New.Key = added\r\n";
    EXPECT_EQ(writeMem(inf), want);
}

// With this older header even unchanged lines are rebuilt. Blanks around '=' are evened out, the
// continued line is joined to "a b", the quotes around q go because it needs none, and ".x" below
// [P] is written as "P.x".
TEST_F(Writer, Dialect1000HandleIsWrittenFromItsFields)
{
    tInfo *inf =
        read("#INFOFILE1\n# c\nKey  =   value\nLong = a \\\n  b\n[P]\n.x = \"q\"\nT:\n  \t t\n");
    EXPECT_EQ(writeMem(inf),
              Header + "# c\r\nKey = value\r\nLong = a b\r\n[P]\r\nP.x = q\r\nT:\r\n\tt\r\n");
}

TEST_F(Writer, ValuesAndKeysReadBackUnchanged)
{
    struct Case {
        const char *value, *written;
    };
    // Quotes are added where reading would otherwise strip a blank at either end or take a leading
    // quote for syntax. Line breaks become escapes and backslashes are doubled, while quotes
    // inside a value and a leading '#' stay bare.
    const Case cases[] = {
        {"", "K ="},
        {" lead", "K = \" lead\""},
        {"trail\t", "K = \"trail\t\""},
        {"\"quoted", "K = \"\\\"quoted\""},
        {"a\nb\rc", "K = a\\nb\\rc"},
        {"C:\\dir\\", "K = C:\\\\dir\\\\"},
        {"say \"hi\"", "K = say \"hi\""},
        {"# not a comment", "K = # not a comment"},
        {"$(x) \\$y", "K = $(x) \\\\$y"},
    };
    for (const Case &c : cases) {
        tInfo *inf = InfoNew();
        // With substitution off, "$(x)" is plain text both when written and when read back. The
        // mode belongs to the library and not to a handle, so it is switched on again at the end
        // of each round.
        InfoSetValueSubstMode(0);
        ASSERT_EQ(InfoSetStr(inf, "K", c.value), 0);
        std::string out = writeMem(inf);
        EXPECT_EQ(out, Header + c.written + "\r\n") << c.value;
        tInfo *back = read(out);
        const char *v = nullptr;
        ASSERT_EQ(InfoGetStr(&v, back, "K"), 0);
        EXPECT_STREQ(v, c.value);
        // The value alone is not enough: the written line must also be read without a reported
        // error.
        EXPECT_EQ(Errs, std::vector<tErr>{});
        InfoSetValueSubstMode(1);
        InfoDelete(inf);
        InfoDelete(back);
    }

    struct KCase {
        const char *key, *written;
    };
    // Characters that would end the key or change the kind of line are escaped: a bare '=' would
    // cut "a=b" after the a, and a leading '#' would make a comment. Some keys get quotes as well,
    // such as the one with a leading blank.
    const KCase keys[] = {
        {"a=b", "a\\=b = 1"},   {" lead", "\" lead\" = 1"}, {"x:y=z", "\"x\\:y\\=z\" = 1"},
        {"a\"b", "a\\\"b = 1"}, {"#hash", "\\#hash = 1"},   {"[br]", "\"\\[br\\]\" = 1"},
    };
    for (const KCase &k : keys) {
        tInfo *inf = InfoNew();
        ASSERT_EQ(InfoSetStr(inf, k.key, "1"), 0);
        std::string out = writeMem(inf);
        EXPECT_EQ(out, Header + k.written + "\r\n") << k.key;
        tInfo *back = read(out);
        // Listing full keys proves that the key came back as one piece and that the line produced
        // no second key.
        EXPECT_EQ(toVector(InfoListKeys(back, "", 3)), V{k.key}) << out;
        InfoDelete(inf);
        InfoDelete(back);
    }
}

// A text line gets quotes when it is empty, has blanks at its ends or starts with a quote. "#
// hash" and "!bang" need none, because behind the indentation they are text and neither comment
// nor statement.
TEST_F(Writer, TextValuesReadBackUnchanged)
{
    tInfo *inf = InfoNew();
    const char *txt[] = {"", "  spaced  ", "# hash", "!bang", "tab\there", "\"q\"", nullptr};
    ASSERT_EQ(InfoSetTxt(inf, "T", txt), 0);
    std::string out = writeMem(inf);
    EXPECT_EQ(out, Header + "T:\r\n\t\"\"\r\n\t\"  spaced  \"\r\n\t# "
                            "hash\r\n\t!bang\r\n\ttab\there\r\n\t\"\\\"q\\\"\"\r\n");
    tInfo *back = read(out);
    const char **got;
    ASSERT_EQ(InfoGetTxt(&got, back, "T"), 0);
    EXPECT_EQ(toVector(got), (V{"", "  spaced  ", "# hash", "!bang", "tab\there", "\"q\""}));
}

// A "!pop" written in the file ends the text above it; dropping the line would make the
// indented line after it part of that text when the written file is read again.
TEST_F(Writer, PopLineInTheFileIsKept)
{
    // The line with a lone tab stands after "!pop" and so belongs to no text. It stays as it is,
    // whereas a blank line inside a text would be written as a quoted empty string.
    const std::string text = Header + "T:\r\n\tline\r\n!pop\r\n\t\r\nB = 2\r\n";
    tInfo *inf = read(text);
    EXPECT_EQ(writeMem(inf), text);
    // Reading and writing a second time must change nothing, which shows that the written file
    // still has the same structure.
    EXPECT_EQ(writeMem(read(writeMem(inf))), text);
}

// The statement leaves an empty line, and the lines of the included file follow it without that
// file's header. The name in quotes is found beside top.inf.
TEST_F(Writer, IncludedLinesReplaceTheStatement)
{
    file("inc.inf", Header + "Inner = 1\r\n");
    std::string top = file("top.inf", Header + "A = 0\r\n!include \"inc.inf\"\r\nB = 2\r\n");
    tInfo *inf = InfoNew();
    tInfoError *e;
    ASSERT_EQ(InfoRead(&e, inf, top.c_str()), 0);
    EXPECT_EQ(writeMem(inf), Header + "A = 0\r\n\r\nInner = 1\r\nB = 2\r\n");
}

// This dialect has its own header and stricter quoting than the current writer: quotes inside a
// value are escaped, so the value of C ends in a doubled backslash, and an empty value is written
// as "" instead of nothing. Reading the file back gives the original values.
TEST_F(Writer, Version1Writer)
{
    tInfo *inf = read(Header + "# c\nA = x\nB = \" s\"\n");
    ASSERT_EQ(InfoSetStr(inf, "C", "say \"hi\"\\"), 0);
    ASSERT_EQ(InfoSetStr(inf, "E", ""), 0);
    std::string path = Dir + "/v1.inf";
    ASSERT_EQ(InfoWrite_v1(inf, path.c_str()), 0);
    std::ifstream f(path, std::ios::binary);
    std::string got(std::istreambuf_iterator<char>(f), {});
    EXPECT_EQ(got, "#INFOFILE1 - Do not remove this line!\r\n# c\r\nA = x\r\nB = \" s\"\r\n"
                   "C = say \\\"hi\\\"\\\\\r\nE = \"\"\r\n");
    tInfo *back = InfoNew();
    tInfoError *e;
    ASSERT_EQ(InfoRead(&e, back, path.c_str()), 0);
    const char *v;
    ASSERT_EQ(InfoGetStr(&v, back, "C"), 0);
    EXPECT_STREQ(v, "say \"hi\"\\");
    ASSERT_EQ(InfoGetStr(&v, back, "B"), 0);
    EXPECT_STREQ(v, " s");
}

TEST_F(Writer, FailuresAndStandardStreams)
{
    tInfo *inf = read("a = 1\n");
    const std::string fifo = Dir + "/fifo.inf"; // opening it for writing would wait for a reader
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // Neither a directory nor a pipe is a file to be written, and both are refused as bad names,
    // not as failed writes.
    for (const std::string &path : {Dir, fifo}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(InfoWrite(inf, path.c_str()), -1);
        EXPECT_EQ(InfoErrno, InfoErr_BadFileName);
    }
    EXPECT_EQ(InfoWrite(inf, (Dir + "/no/such/dir/x.inf").c_str()), -1);
    EXPECT_EQ(InfoErrno, InfoErr_Write);
    // The message also carries the system's reason, here that the directory does not exist.
    EXPECT_NE(std::string(InfoStrError()).find(strerror(ENOENT)), std::string::npos);
    { // a file that cannot be written whole (disk full, size limit) must not pass as success
        // The header alone is longer than 16 bytes, so the write cannot finish.
        struct rlimit old, small = {16, 0};
        getrlimit(RLIMIT_FSIZE, &old);
        // The hard limit stays as it was, since a process without privileges could not raise it
        // again and the soft limit could then not be restored.
        small.rlim_max = old.rlim_max;
        // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
        // the write fail with an error that InfoWrite can report.
        auto prev = signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &small);
        int r = InfoWrite(inf, (Dir + "/cut.inf").c_str());
        // The limit holds for the whole process, so it is lifted before the checks, whose own
        // output may go to a file.
        setrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, prev);
        EXPECT_EQ(r, -1);
        EXPECT_EQ(InfoErrno, InfoErr_Write);
    }
    testing::internal::CaptureStdout();
    // The name "stdout" selects the standard output, and the handle keeps it as its file name.
    EXPECT_EQ(InfoWrite(inf, "stdout"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), Header + "a = 1\r\n");
    EXPECT_STREQ(InfoGetFilename(inf), "stdout");
}

// ---- replacing a file ----

// The names in a directory, sorted.
static std::vector<std::string> entries(const std::string &dir)
{
    std::vector<std::string> v;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        v.push_back(e.path().filename().string());
    // The directory iterator promises no order; without the sort two listings of the same
    // directory could differ.
    std::sort(v.begin(), v.end());
    return v;
}

// A file that cannot be opened gives an empty string, so a comparison with the expected text fails
// instead of crashing.
static std::string slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// A write that fails (disk full, size limit, no permission) leaves the file it would replace as
// it was, and no temporary file beside it. Each write runs in a child process, under the limits
// or the unprivileged user of its case.
TEST_F(Writer, FailedWriteLeavesTheOriginalIntact)
{
    const std::string old = Header + "Old = 1\r\n";
    // The long value makes the output far larger than the 64 bytes allowed below, so the write
    // breaks off partway.
    tInfo *inf = read(Header + "New = " + std::string(4000, 'n') + "\r\n");
    auto sizeLimit = []() {
        signal(SIGXFSZ, SIG_IGN); // the write fails with EFBIG instead of ending the process
        // Lowering the hard limit as well cannot be undone without privileges, but it ends with
        // the child process.
        struct rlimit small = {64, 64};
        return setrlimit(RLIMIT_FSIZE, &small) == 0;
    };
    // The group has to change first, because after setuid the process would no longer have the
    // right to change it. Both calls need a privileged start.
    auto nobody = []() { return setgid(65534) == 0 && setuid(65534) == 0; };
    // mkdtemp creates the directory for its owner alone; the unprivileged child must be able to
    // pass through it to reach the file.
    std::filesystem::permissions(Dir, std::filesystem::perms(0755));

    struct Case {
        std::string what;
        std::string dirMode, fileMode; // of the file's directory and the file, octal
        bool link;                     // written through a symbolic link beside the file
        std::function<bool()> limit;   // run in the child before the write
    };
    // With "777" and "444" the directory would allow a replacement by a new file, yet the write
    // must fail because the file itself is read-only. With "555" and "666" no temporary file can
    // be created beside it, so the file is written in place, and its old text must survive the
    // size limit even then.
    const Case cases[] = {
        {"size limit", "755", "644", false, sizeLimit},
        {"size limit, through a link", "755", "644", true, sizeLimit},
        {"file not writable", "777", "444", false, nobody},
        {"file not writable, directory read-only", "555", "444", false, nobody},
        {"read-only directory, in place under a size limit", "555", "666", false,
         [&]() { return nobody() && sizeLimit(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = Dir + "/d";
        std::filesystem::create_directory(dir);
        const std::string path = dir + "/f.inf";
        std::ofstream(path, std::ios::binary) << old;
        std::string target = path;
        if (c.link) {
            // The link holds a relative name, which is resolved from the directory of the link.
            target = dir + "/link.inf";
            std::filesystem::create_symlink("f.inf", target);
        }
        // The modes are set after the file and the link exist, since a read-only directory takes
        // no new entries from an ordinary user.
        chmod(path.c_str(), (mode_t)std::stoi(c.fileMode, nullptr, 8));
        chmod(dir.c_str(), (mode_t)std::stoi(c.dirMode, nullptr, 8));
        // Listed before the write so that a temporary file left behind shows up as a difference.
        const std::vector<std::string> before = entries(dir);

        std::string out = inChild(1, [&]() {
            // If the limit or the user cannot be set, this text fails the comparison below, so the
            // case does not pass without having been tested.
            if (!c.limit()) return std::string("(limit not set)");
            int r = InfoWrite(inf, target.c_str());
            // The error code travels back in the text because the child sets its own copy of
            // InfoErrno, which the parent never sees.
            return std::to_string(r) + " " + std::to_string(InfoErrno);
        });
        EXPECT_EQ(out, "-1 " + std::to_string(InfoErr_Write));
        EXPECT_EQ(slurp(path), old);
        EXPECT_EQ(entries(dir), before);
        if (c.link) {
            EXPECT_TRUE(std::filesystem::is_symlink(target));
        }
        // Write permission is needed again to remove the entries of a read-only directory.
        chmod(dir.c_str(), 0755);
        std::filesystem::remove_all(dir);
    }
}

// A written file keeps its permission bits; a new one gets those the process's file mode mask
// leaves; a symbolic link stays and the file it names (also a missing one) gets the text; in a
// directory that takes no new file, a writable file is written in place.
TEST_F(Writer, ReplacedFileKeepsItsModeAndLinks)
{
    const std::string text = Header + "New = 1\r\n";
    tInfo *inf = read(text);
    // The mask tells the two files apart: a new file gets 0666 without the bits of 027, which is
    // 0640, while 0604 has a read bit for others that the mask would clear, so it survives only if
    // the old mode is carried over.
    mode_t mask = umask(027);
    const std::string kept = file("kept.inf", "Old = 1\r\n");
    chmod(kept.c_str(), 0604);
    EXPECT_EQ(InfoWrite(inf, kept.c_str()), 0);
    const std::string fresh = Dir + "/new.inf";
    EXPECT_EQ(InfoWrite(inf, fresh.c_str()), 0);
    // The mask belongs to the process and is put back before anything else creates files.
    umask(mask);
    struct stat st;
    ASSERT_EQ(stat(kept.c_str(), &st), 0);
    // Cuts off the file type, which st_mode holds in its upper bits.
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(slurp(kept), text);
    EXPECT_EQ(slurp(fresh), text);

    std::filesystem::create_symlink("kept.inf", Dir + "/link.inf");
    // This link names a file that does not exist yet, in a directory created next. Writing through
    // it has to create that file and leave the link alone.
    std::filesystem::create_symlink("sub/absent.inf", Dir + "/dangling.inf");
    std::filesystem::create_directory(Dir + "/sub");
    // A different text shows that the later writes, and not the first one, reached the files
    // behind the links.
    tInfo *other = read(Header + "Other = 2\r\n");
    EXPECT_EQ(InfoWrite(other, (Dir + "/link.inf").c_str()), 0);
    EXPECT_EQ(InfoWrite(other, (Dir + "/dangling.inf").c_str()), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(Dir + "/link.inf"));
    EXPECT_TRUE(std::filesystem::is_symlink(Dir + "/dangling.inf"));
    EXPECT_EQ(slurp(kept), Header + "Other = 2\r\n");
    EXPECT_EQ(slurp(Dir + "/sub/absent.inf"), Header + "Other = 2\r\n");

    // read-only directory: only an unprivileged user meets it
    std::filesystem::permissions(Dir, std::filesystem::perms(0755));
    const std::string ro = Dir + "/ro";
    std::filesystem::create_directory(ro);
    std::ofstream(ro + "/f.inf", std::ios::binary) << "Old = 1\r\n";
    chmod((ro + "/f.inf").c_str(), 0666);
    // The file is writable for everyone but its directory takes no new file, so a temporary file
    // cannot be put beside it and the text has to go straight into the file.
    chmod(ro.c_str(), 0555);
    // A privileged process is not held back by the directory's mode, so the write runs in a child
    // that gives up its rights first. If that fails, "(no user)" is returned and does not equal
    // the expected "0".
    std::string out = inChild(1, [&]() {
        if (setgid(65534) != 0 || setuid(65534) != 0) return std::string("(no user)");
        return std::to_string(InfoWrite(other, (ro + "/f.inf").c_str()));
    });
    // Opens the directory again so that the fixture can remove it after the test.
    chmod(ro.c_str(), 0755);
    EXPECT_EQ(out, "0");
    EXPECT_EQ(slurp(ro + "/f.inf"), Header + "Other = 2\r\n");
    EXPECT_EQ(entries(ro), (V{"f.inf"}));
}

// Tests of the path mapping: reading DirSet and Hosts from configuration text, the messages for
// faulty configurations, host precedence, mapping at component boundaries, case handling and
// the debug print of the tables.
#include "sys/QORPathMap.h"
#include "sys/QORUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Both sets define Data and Maps, and those shared names connect a path in one set with its
// counterpart in the other. The trailing '/', the comment line and the tab before /mnt/maps must
// not change the result.
const char *const kOfficeLab = R"(DirSet.Office:
	Data c:/proj/data/
	Maps c:/proj/maps
DirSet.Lab:
	# the lab mounts the project share
	Data /mnt/data
	Maps	/mnt/maps
Hosts.Office:
	ORIGIN
Hosts.Lab:
	lab*
)";

// Filled by captureLogger, a plain function without a context argument. A test has to clear it
// before capturing.
std::vector<std::string> g_logLines;

int captureLogger(int, const char *format, va_list ap)
{
    char buf[1024];
    vsnprintf(buf, sizeof buf, format, ap);
    g_logLines.emplace_back(buf);
    return 0;
}

// The map functions take no handle, so their tables are shared by the whole process. Each test
// must therefore load its own configuration.
class QORPathMapTest : public ::testing::Test {
  protected:
    // Runs even after a failed ASSERT, so neither the tables nor the debug flag reach the next
    // test.
    void TearDown() override
    {
        QORPathMap_Cleanup();
        _QORPathMap_Debug = 0;
    }

    // Reads text; returns the result and keeps the messages in msgs.
    int init(const std::string &text)
    {
        char **list = nullptr;
        int n = QORPathMap_Init(&list, text.c_str(), int(text.size()));
        msgs.clear();
        if (n > 0) {
            EXPECT_NE(list, nullptr);
        } else {
            EXPECT_EQ(list, nullptr);
        }
        // The list ends with a null pointer and is itself null when there are no messages. The
        // texts are copied before the list is freed.
        for (char **m = list; m && *m; ++m) msgs.emplace_back(*m);
        EXPECT_EQ(int(msgs.size()), n);
        QORStr_FreeTxt(list);
        return n;
    }

    // Maps path; "#<code>" for a failure.
    static std::string map(const char *target, const char *path, const char *source = nullptr)
    {
        // A non-null start value makes the failure check meaningful: the result is null afterwards
        // only if QORPathMap_Map wrote it.
        char *result = reinterpret_cast<char *>(1);
        int rc = QORPathMap_Map(&result, target, path, source);
        if (rc != 0) {
            EXPECT_EQ(result, nullptr);
            // Turning the code into text lets a case table hold paths and failures in one column.
            return "#" + std::to_string(rc);
        }
        std::string s = result;
        free(result);
        return s;
    }

    std::vector<std::string> msgs;
};

TEST_F(QORPathMapTest, MapsBetweenHosts)
{
    ASSERT_EQ(init(kOfficeLab), 0);
    // A null source or target stands for the host ORIGIN. For the first row, Data covers
    // c:/proj/data, and the remaining /run1/x.erg is appended to /mnt/data. Failures are #1 for no
    // source set, #2 for no target set and #3 for a path outside every category of the source set.
    struct Case {
        const char *target, *path, *source, *expected;
    } cases[] = {
        {"lab7", "c:/proj/data/run1/x.erg", nullptr, "/mnt/data/run1/x.erg"},
        {"lab7", "c:/proj/data/run1/x.erg", "ORIGIN", "/mnt/data/run1/x.erg"},
        {"lab7", "c:/proj/maps", nullptr, "/mnt/maps"}, // the category path itself
        {"lab7", "c:/proj/data/", nullptr, "/mnt/data/"},
        {"lab7", "c:/proj/database/y", nullptr, "#3"}, // no component boundary
        {"lab7", "c:/proj", nullptr, "#3"},
        {"lab7", "C:/PROJ/data/z", nullptr, "#3"},               // case counts here
        {"office9", "c:/proj/data/x", nullptr, "#2"},            // no pattern for the target
        {"lab7", "c:/proj/data/x", "nowhere", "#1"},             // none for the source
        {nullptr, "/mnt/maps/a/b", "lab12", "c:/proj/maps/a/b"}, // back to ORIGIN
        {"lab1", "/mnt/data/q", "lab2", "/mnt/data/q"},
        {"lab1", "/mnt/dat", "lab2", "#3"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(map(c.target, c.path, c.source), c.expected);
    }
}

TEST_F(QORPathMapTest, CaseInsensitiveSet)
{
    ASSERT_EQ(init(std::string(kOfficeLab) + "DirSet.Office.CaseInsensitive = 1\n"), 0);
    EXPECT_EQ(map("lab7", "C:/PROJ/Data/z"), "/mnt/data/z");
    // Ignoring case does not relax the boundary rule: after C:/PROJ/Data comes 'B', not '/'.
    EXPECT_EQ(map("lab7", "C:/PROJ/DataBase"), "#3");
    // the target's category name still compares exactly; the lab set stays case-sensitive
    EXPECT_EQ(map(nullptr, "/MNT/data/z", "lab7"), "#3");
}

TEST_F(QORPathMapTest, FirstCoveringCategoryAndMissingTargetCategory)
{
    // Deep lies inside Data and is listed before it in A but after it in B. Only has no
    // counterpart in B.
    const char *text = R"(DirSet.A:
	Deep /data/deep
	Data /data
	Only /only
	Root /
DirSet.B:
	Data /b/data
	Deep /b/deep
	Root /b/root
Hosts.A:
	ORIGIN
Hosts.B:
	hostb
)";
    ASSERT_EQ(init(text), 0);
    // Deep, Data and Root all cover this path. With Data listed first in A, the result would be
    // /b/data/deep/x.
    EXPECT_EQ(map("hostb", "/data/deep/x"), "/b/deep/x"); // configuration order decides
    EXPECT_EQ(map("hostb", "/data/x"), "/b/data/x");
    EXPECT_EQ(map("hostb", "/etc/x"), "/b/root/etc/x"); // "/" covers every absolute path
    // Only is the first category that covers the path, and the search does not go on to Root when
    // B lacks it. The result is #4, not /b/root/only/x.
    EXPECT_EQ(map("hostb", "/only/x"), "#4");
}

TEST_F(QORPathMapTest, PlainHostNamesBeforePatterns)
{
    const char *text = R"(DirSet.Pool:
	Data /pool
DirSet.Special:
	Data /special
DirSet.Orig:
	Data /orig
Hosts.Pool:
	lab*
	l?b7
Hosts.Special:
	lab7
Hosts.Orig:
	ORIGIN
)";
    ASSERT_EQ(init(text), 0);
    // lab7 also fits lab* and l?b7 of the earlier Pool set, yet the plain name wins.
    EXPECT_EQ(map("lab7", "/orig/f"), "/special/f");
    EXPECT_EQ(map("lab8", "/orig/f"), "/pool/f");
    EXPECT_EQ(map("Lab7", "/orig/f"), "#2"); // patterns are case-sensitive
}

TEST_F(QORPathMapTest, ConfigurationProblems)
{
    const char *text = R"(DirSet.Office:
	Data c:/proj/data
	Data c:/other/data
	Maps
	Cars c:/proj/cars
DirSet.Empty:
DirSet.Lab:
	Data /mnt/data
	Cars /mnt/cars
Hosts.Office:
	ORIGIN
	twin
Hosts.Lab:
	twin
	lab*
Hosts.Nowhere:
	ghost
)";
    int n = init(text);
    EXPECT_EQ(n, 5);
    const std::vector<std::string> expected = {
        "No Entry in Key \"DirSet.Empty\"",
        "Category \"Data\" already exists",
        "No Path for \"Maps\" in DirSet \"Office\" available.",
        "DirSet for Key \"Hosts.Nowhere\" does not exist. Hosts will be discarded.",
        "Same Host \"twin\" in different DirSets: \"Lab\" and \"Office\"",
    };
    // Looks for each message at any position; only the last one has its place checked below.
    for (const auto &e : expected)
        EXPECT_NE(std::find(msgs.begin(), msgs.end(), e), msgs.end()) << e;
    // messages come in reading order: DirSets (by name), then Hosts, then the sort
    EXPECT_EQ(msgs.back(), expected.back());

    // the repeated category is kept, the first one still wins; the one without path is gone
    int count = 0;
    // A null host selects the set of ORIGIN, here Office.
    const char **dirs = QORPathMap_GetDirectories(&count, nullptr);
    ASSERT_NE(dirs, nullptr);
    // The count is in categories, not pointers: 3 categories give 6 strings, followed by two null
    // pointers at indexes 6 and 7.
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(dirs[0], "Data");
    EXPECT_STREQ(dirs[1], "c:/proj/data");
    EXPECT_STREQ(dirs[2], "Data");
    EXPECT_STREQ(dirs[3], "c:/other/data");
    EXPECT_STREQ(dirs[4], "Cars");
    EXPECT_EQ(dirs[6], nullptr);
    EXPECT_EQ(dirs[7], nullptr);
    free(dirs);
    EXPECT_EQ(map("lab1", "c:/proj/data/x"), "/mnt/data/x");
    // Both Data entries of Office lead by name to the one Data entry of Lab.
    EXPECT_EQ(map("lab1", "c:/other/data/x"), "/mnt/data/x");
    EXPECT_EQ(map("ghost", "c:/proj/data/x"), "#2"); // its hosts were discarded
    EXPECT_EQ(QORPathMap_Cleanup(), 2);              // Office and Lab; Empty was dropped
}

TEST_F(QORPathMapTest, MissingSetGivesOneMessageAndNoHosts)
{
    ASSERT_EQ(init("DirSet.A:\n\tData /a\nHosts.B:\n\tORIGIN\n\thostb\n"), 1);
    EXPECT_EQ(msgs[0], "DirSet for Key \"Hosts.B\" does not exist. Hosts will be discarded.");
    // The discarded hosts include ORIGIN, so the lookup already fails at the source, with #1
    // instead of #2.
    EXPECT_EQ(map("hostb", "/a/x"), "#1");
    // Starts at -1 so that the 0 below proves the count is written even when there is no result.
    int count = -1;
    EXPECT_EQ(QORPathMap_GetDirectories(&count, nullptr), nullptr);
    EXPECT_EQ(count, 0);
}

TEST_F(QORPathMapTest, ParseErrorsBecomeLineMessages)
{
    int n = init("DirSet.A:\n\tData /a\n!bogus directive\nHosts.A:\n\tORIGIN\n");
    ASSERT_GE(n, 1);
    // Searching backwards from position 0 can match only there, so this tests how the message
    // starts.
    EXPECT_EQ(msgs[0].rfind("Line 3: ", 0), 0u) << msgs[0];
    EXPECT_EQ(map("ORIGIN", "/a/x"), "/a/x"); // the rest is still read
}

TEST_F(QORPathMapTest, EmptyConfigurationAndReinit)
{
    // Called directly because init() always passes a list pointer, and a null one must be accepted
    // too.
    EXPECT_EQ(QORPathMap_Init(nullptr, nullptr, 0), 0);
    EXPECT_EQ(map("x", "/a"), "#1");
    ASSERT_EQ(init(kOfficeLab), 0);
    EXPECT_EQ(QORPathMap_Init(nullptr, "", 0), 0); // replaces the earlier tables
    EXPECT_EQ(map("lab7", "c:/proj/data/x"), "#1");
    EXPECT_EQ(QORPathMap_Cleanup(), 0);
    ASSERT_EQ(init(kOfficeLab), 0);
    // The return value is the number of sets dropped, here Office and Lab.
    EXPECT_EQ(QORPathMap_Cleanup(), 2);
    EXPECT_EQ(map("lab7", "c:/proj/data/x"), "#1");
}

TEST_F(QORPathMapTest, GetDirectoriesInConfigurationOrder)
{
    ASSERT_EQ(init(kOfficeLab), 0);
    int count = 0;
    const char **dirs = QORPathMap_GetDirectories(&count, "lab3");
    ASSERT_NE(dirs, nullptr);
    ASSERT_EQ(count, 2);
    // EXPECT_STREQ treats two null pointers as equal, so the loop also checks the two closing
    // nulls.
    const char *expected[] = {"Data", "/mnt/data", "Maps", "/mnt/maps", nullptr, nullptr};
    for (int i = 0; i < 6; ++i) EXPECT_STREQ(dirs[i], expected[i]) << i;
    free(dirs);
    dirs = QORPathMap_GetDirectories(nullptr, nullptr);
    ASSERT_NE(dirs, nullptr);
    EXPECT_STREQ(dirs[1], "c:/proj/data"); // one trailing '/' removed
    free(dirs);
    EXPECT_EQ(QORPathMap_GetDirectories(&count, "elsewhere"), nullptr);
    EXPECT_EQ(count, 0);
}

TEST_F(QORPathMapTest, DebugPrintsTables)
{
    tQORLogFunc prev = QORLog_SetLogger(captureLogger);
    g_logLines.clear();
    _QORPathMap_Debug = 1;
    ASSERT_EQ(init(kOfficeLab), 0);
    QORLog_SetLogger(prev);
    std::string all;
    // Joined into one text so that the checks do not depend on how the print is divided into
    // logger calls.
    for (const auto &l : g_logLines) all += l;
    char row[128];
    std::string expected = "Print DirSet Config\n-----------------\n";
    // Lab gets ID 0 although Office comes first in the text, because the sets are ordered by name.
    expected += "DirSet ID: 0\nName:  Lab\nIgnoreCase:  0\n";
    snprintf(row, sizeof row, "%15s |\t%s\n", "Category", "Path");
    expected += row;
    expected += "------------------------------\n";
    snprintf(row, sizeof row, "%15s |\t%s\n", "Data", "/mnt/data");
    expected += row;
    EXPECT_EQ(all.rfind(expected, 0), 0u) << all;
    snprintf(row, sizeof row, "%3s\t%20s\t%s\n", "ID", "Hostname", "DirSet");
    std::string hosts = std::string("Print Hosts Config:\n-----------------\n") + row;
    snprintf(row, sizeof row, "%3d\t%20s\t%s\n", 0, "ORIGIN", "Office"); // plain name first
    hosts += row;
    snprintf(row, sizeof row, "%3d\t%20s\t%s\n", 1, "lab*", "Lab");
    hosts += row;
    hosts += "-----------------\n";
    EXPECT_NE(all.find(hosts), std::string::npos) << all;
    // The length from the start of the hosts table to the end equals the table's own length, so
    // nothing follows it.
    EXPECT_EQ(all.size() - all.find(hosts), hosts.size()); // the hosts table ends the print
}

TEST_F(QORPathMapTest, TableLimits)
{
    std::string text;
    // The loop includes the limit and so writes one set too many. Counting from 1000 keeps all
    // names at four digits, so name order equals number order and the last set, S1100, is the one
    // refused.
    for (int i = 0; i <= QORPathMap_MaxDirSets; ++i)
        text += "DirSet.S" + std::to_string(1000 + i) + ":\n\tData /d" + std::to_string(i) + "\n";
    text += "Hosts.S1000:\n";
    // Again one entry over the limit: h0 to h1000, with h1000 refused.
    for (int i = 0; i <= QORPathMap_MaxHostEntries; ++i) text += "\th" + std::to_string(i) + "\n";
    // Each exceeded limit gives one message, the one for the sets first.
    EXPECT_EQ(init(text), 2);
    EXPECT_NE(msgs[0].find("S1100"), std::string::npos) << msgs[0];
    EXPECT_NE(msgs[1].find("h1000"), std::string::npos) << msgs[1];
    EXPECT_EQ(QORPathMap_Cleanup(), QORPathMap_MaxDirSets);
}

} // namespace

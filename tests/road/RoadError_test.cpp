// Road messages: the library's formatter, the buffer of 200 entries with its final warning,
// suppression and suspension, the lists handed out and cleared, and the compaction of the
// buffer.
#include "road/Road.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Checks what each message call returns and what it leaves in the road's own fields, such as Msg,
// nMsg and MsgCap. Each test gets a fresh road from SetUp, so its buffer starts without messages,
// and TearDown deletes that road. The formatter tests call roadFmtStr directly and bypass the
// buffer; the others store messages first and then read, clear, copy or write them out. Order
// matters within a test, because expected counts and indexes build on the calls before them.
class RoadMsgTest : public ::testing::Test {
  protected:
    tRoadInst *road = nullptr;
    void SetUp() override { road = RoadNew(); }
    void TearDown() override { RoadDelete(road); }

    // Turns the variadic arguments into the va_list that roadFmtStr takes. The buffer must start
    // zeroed because roadFmtStr appends to the text already in it. The return code is dropped, so
    // cut texts are tested separately.
    std::string fmt(const char *f, ...)
    {
        char buf[ROAD_MSG_TEXTLEN] = {};
        va_list ap;
        va_start(ap, f);
        roadFmtStr(road, buf, f, ap);
        va_end(ap);
        return buf;
    }
};

TEST_F(RoadMsgTest, FormatterConversions)
{
    const double xy[2] = {1.5, -2.25};
    // %l takes a plain int here, and an unknown conversion such as %q is copied through without
    // using an argument.
    EXPECT_EQ(fmt("%d|%l|%%|%q", 42, -7), "42|-7|%|%q");
    EXPECT_EQ(fmt("%g %g %f", 1e-10, 0.1, 0.5), "0 0.1 0.5");
    // The roles differ from printf: %f shortens to six significant digits, while %g writes 1234567
    // in full.
    EXPECT_EQ(fmt("%f", 1234567.0), "1.23457e+06");
    EXPECT_EQ(fmt("%g", 1234567.0), "1234567");
    // A null pointer and an empty string both print as a pair of double quotes, so an absent text
    // stays visible in the message.
    EXPECT_EQ(fmt("[%s][%s][%s]", (const char *)nullptr, "", "abc"), "[\"\"][\"\"][abc]");
    // %v reads two doubles through one pointer, whereas %w takes two doubles by value and so uses
    // up two arguments.
    EXPECT_EQ(fmt("%v / %w", xy, 3.0, 4.0), "1.5,-2.25 / 3,4");
    EXPECT_EQ(fmt("end %"), "end %");
    int rec = 0;
    roadAddObject(road, -1, ROAD_OT_LINK, &rec, 5);
    EXPECT_EQ(fmt("%h %h", 5, 6), "5 6");
    // The mode flag changes only how %h and %v are written. Object 5 was added above, so the same
    // call that gave "5 6" now wraps the 5.
    road->Mode |= ROAD_MODE_REFFORM;
    EXPECT_EQ(fmt("%h %h", 5, 6), "<ref=5> 6"); // an id without entry stays a number
    EXPECT_EQ(fmt("%v", xy), "<ref=1.5 , -2.25>");
}

TEST_F(RoadMsgTest, TextsAreCutAtTheLastCompleteConversion)
{
    const std::string word(1000, 'x');
    char buf[ROAD_MSG_TEXTLEN] = {};
    va_list ap{};
    // Each call continues in the same buf, so the lengths below add up from one call to the next.
    auto call = [&](const char *f, ...) {
        va_start(ap, f);
        const int rc = roadFmtStr(road, buf, f, ap);
        va_end(ap);
        return rc;
    };
    EXPECT_EQ(call("%s", word.c_str()), 0);
    // The first %s brings the text to 1022 characters and stays; "abc" would make 1025, so it is
    // left out whole rather than cut to one letter.
    EXPECT_EQ(call("%s%s", "0123456789012345678901", "abc"), -1); // appends: 1000 + 22 fits, +3 not
    EXPECT_EQ(std::string(buf).size(), 1022u);
    EXPECT_EQ(std::string(buf).substr(1000), "0123456789012345678901");
    EXPECT_EQ(call("x"), 0); // the 1023rd character
    EXPECT_EQ(call("y"), -1);
    EXPECT_EQ(std::string(buf).size(), 1023u);
}

TEST_F(RoadMsgTest, BufferHoldsTwoHundredEntriesTheLastAWarning)
{
    for (int i = 0; i < 199; i++) ASSERT_EQ(roadLog(road, -1, ROAD_MSG_ERROR, "error %d", i), -1);
    // The 200th entry is replaced by the warning, which takes over the code of the message it
    // displaces. The caller still gets its own -33 back; only the next call returns
    // ROAD_ERR_MSG_FULL.
    EXPECT_EQ(roadLog(road, -33, ROAD_MSG_INFO, "dropped"), -33);
    ASSERT_EQ(road->nMsg, 200);
    EXPECT_EQ(road->MsgCap, 256);
    const tRoadMsg &last = road->Msg[199];
    EXPECT_EQ(last.Type, ROAD_MSG_WARNING);
    EXPECT_EQ(last.Code, -33);
    EXPECT_EQ(std::string(last.Text),
              "Maximal number of messages reached!" + std::string(36, ' ') +
                  "\nATTENTION: There could be more Errors or Warnings! ! !");
    EXPECT_EQ(roadLog(road, -1, ROAD_MSG_ERROR, "more"), ROAD_ERR_MSG_FULL);
    EXPECT_EQ(road->nMsg, 200);
}

TEST_F(RoadMsgTest, TypesAndSuppression)
{
    // A debug message returns 0 instead of its code 5 and is not stored.
    EXPECT_EQ(roadLog(road, 5, ROAD_MSG_DEBUG, "debug"), 0);
    EXPECT_EQ(roadLog(road, 5, 3, "bad type"), -1);
    EXPECT_EQ(roadLog(road, 5, 32, "bad type"), -1);
    EXPECT_EQ(roadLog(road, 5, ROAD_MSG_ERROR, nullptr), -1);
    EXPECT_EQ(road->nMsg, 0);
    RoadSetMsgTypesToSuppress(road, ROAD_MSG_ERROR | ROAD_MSG_WARNING);
    // A suppressed error still returns its code, so a caller that passes the result on keeps
    // failing correctly. A suppressed warning returns -1 instead of its own -2.
    EXPECT_EQ(roadLog(road, -9, ROAD_MSG_ERROR, "suppressed error"), -9);
    EXPECT_EQ(roadLog(road, -2, ROAD_MSG_WARNING, "suppressed warning"), -1);
    EXPECT_EQ(roadLog(road, 0, ROAD_MSG_INFO, "info"), 0);
    EXPECT_EQ(roadLog(road, 7, ROAD_MSG_OTHER, "other"), 7);
    EXPECT_EQ(road->nMsg, 2);
    roadDisableLog(road);
    EXPECT_EQ(roadLog(road, 0, ROAD_MSG_INFO, "info"), -1);
    roadEnableLog(road);
    // Enabling the log also ends the suppression set earlier: the warning returns its own code
    // again and is stored as the third entry.
    EXPECT_EQ(roadLog(road, -2, ROAD_MSG_WARNING, "warning"), -2);
    EXPECT_EQ(road->nMsg, 3);
    EXPECT_EQ(roadLog(nullptr, -1, ROAD_MSG_ERROR, "x"), ROAD_ERR_ROAD);
    EXPECT_EQ(RoadAddMsg(road, ROAD_MSG_INFO, 0, "via %s", "RoadAddMsg"), 0);
    EXPECT_STREQ(road->Msg[3].Text, "via RoadAddMsg");
    // RoadAddMessage stores the text as it is, so percent signs in it are not read as conversions.
    EXPECT_EQ(RoadAddMessage(road, ROAD_MSG_ERROR, "100% unchanged %d", -4), -4);
    EXPECT_STREQ(road->Msg[4].Text, "100% unchanged %d");
}

TEST_F(RoadMsgTest, ListsHandedOutAndCleared)
{
    roadLog(road, -1, ROAD_MSG_ERROR, "e1");
    roadLog(road, -2, ROAD_MSG_WARNING, "w1");
    roadLog(road, -3, ROAD_MSG_ERROR, "e2");
    roadLog(road, 0, ROAD_MSG_INFO, "i1");

    tRoadErr *errs = nullptr;
    ASSERT_EQ(RoadGetErrorList(road, &errs), 2);
    EXPECT_EQ(errs[1].Code, -3);
    EXPECT_STREQ(errs[1].Text, "e2");
    char **warn = nullptr;
    ASSERT_EQ(RoadGetMsgList(road, ROAD_MSG_WARNING, &warn), 1);
    EXPECT_STREQ(warn[0], "w1");
    // Errors are refused here; they are handed out through RoadGetErrorList.
    EXPECT_EQ(RoadGetMsgList(road, ROAD_MSG_ERROR, &warn), -1);
    EXPECT_EQ(RoadGetMsgList(nullptr, ROAD_MSG_WARNING, &warn), ROAD_ERR_ROAD);

    tRoadMsgList list{};
    // The list keeps buffer order across types: e1, w1, e2.
    ASSERT_EQ(RoadGetMessageList(road, ROAD_MSG_ERROR | ROAD_MSG_WARNING, &list), 3);
    EXPECT_EQ(list.Msg[1].Type, ROAD_MSG_WARNING);
    EXPECT_STREQ(list.Msg[2].Text, "e2");
    RoadDeleteMessageList(road, &list);
    EXPECT_EQ(list.Msg, nullptr);

    RoadClearErrorList(road); // handed out: the errors leave the buffer
    EXPECT_EQ(road->nMsg, 2);
    EXPECT_EQ(RoadGetErrorList(road, &errs), 0);
    EXPECT_EQ(errs, nullptr);
    RoadClearMsgList(road, ROAD_MSG_INFO); // never handed out: stays in the buffer
    EXPECT_EQ(road->nMsg, 2);
    // The warnings were handed out above, so this call does remove w1 and leaves only i1.
    RoadClearMsgList(road, ROAD_MSG_WARNING);
    EXPECT_EQ(road->nMsg, 1);
    EXPECT_STREQ(road->Msg[0].Text, "i1");
}

TEST_F(RoadMsgTest, AnErrorListStaysUntilTheNextOneAndClearingNeedsOne)
{
    roadLog(road, -1, ROAD_MSG_ERROR, "e1");
    RoadClearErrorList(road); // no list handed out: the error stays
    EXPECT_EQ(road->nMsg, 1);
    tRoadErr *errs = nullptr;
    ASSERT_EQ(RoadGetErrorList(road, &errs), 1);
    // Unlike RoadClearErrorList, this removes errors whether or not a list was handed out.
    RoadClearMessageBuffer(road, ROAD_MSG_ERROR);
    tRoadErr *again = nullptr;
    EXPECT_EQ(RoadGetErrorList(road, &again), 0);
    EXPECT_STREQ(road->ErrList[0].Text, "e1"); // the list handed out before is untouched
}

TEST_F(RoadMsgTest, CompactingSetsTheCapacityToThePowerOfTwoAboveTheKept)
{
    struct tCase {
        int keep, drop, cap;
    };
    // The capacity is strictly above the count and at least 4: keeping 3 gives 4, but keeping 4
    // gives 8. With nothing kept the array is released, yet the capacity still reads 4.
    for (const tCase &c : {tCase{4, 3, 8}, tCase{3, 3, 4}, tCase{0, 5, 4}, tCase{9, 1, 16}}) {
        RoadClearMessageBuffer(road, 15 | ROAD_MSG_OTHER);
        for (int i = 0; i < c.keep; i++) roadLog(road, 0, ROAD_MSG_INFO, "keep");
        for (int i = 0; i < c.drop; i++) roadLog(road, -2, ROAD_MSG_WARNING, "drop");
        RoadClearMessageBuffer(road, ROAD_MSG_WARNING);
        EXPECT_EQ(road->nMsg, c.keep);
        EXPECT_EQ(road->MsgCap, c.cap);
        EXPECT_EQ(road->Msg == nullptr, c.keep == 0);
    }
    roadLog(road, 0, ROAD_MSG_INFO, "a");
    roadLog(road, 0, ROAD_MSG_INFO, "b");
    // The last case left nine entries, so with "a" and "b" there are eleven, cut here to one.
    roadReduceMessageBuffer(road, 1);
    EXPECT_EQ(road->nMsg, 1);
    roadReduceMessageBuffer(road, 5); // not below the count: nothing
    EXPECT_EQ(road->nMsg, 1);
}

TEST_F(RoadMsgTest, SuspensionHidesButKeepsStoring)
{
    roadLog(road, -1, ROAD_MSG_ERROR, "before");
    roadSuspendLog(road);
    roadLog(road, -1, ROAD_MSG_ERROR, "during");
    tRoadMsgList list{};
    EXPECT_EQ(RoadGetMessageList(road, 3, &list), 0);
    // While suspended, clearing has no effect either, so both errors are there once the log
    // continues.
    RoadClearMessageBuffer(road, 15);
    EXPECT_EQ(road->nMsg, 2);
    roadContinueLog(road);
    EXPECT_EQ(RoadGetMessageList(road, 3, &list), 2);
    RoadDeleteMessageList(road, &list);
}

TEST_F(RoadMsgTest, CopiedMessagesKeepTheirTextsAndObeyTheTarget)
{
    // The percent signs are in the stored text itself; copying must not format it a second time,
    // or %d would read an argument that was never passed.
    roadLog(road, -4, ROAD_MSG_ERROR, "%s", "50% of %d");
    roadLog(road, -2, ROAD_MSG_WARNING, "warn");
    tRoadInst *dst = RoadNew();
    RoadSetMsgTypesToSuppress(dst, ROAD_MSG_WARNING);
    // The warning is dropped by the target's suppression, and the copy still returns 0.
    EXPECT_EQ(RoadCopyMessageList(road, dst, 3), 0);
    ASSERT_EQ(dst->nMsg, 1);
    EXPECT_STREQ(dst->Msg[0].Text, "50% of %d");
    EXPECT_EQ(dst->Msg[0].Code, -4);
    EXPECT_EQ(RoadCopyMessageList(nullptr, dst, 3), ROAD_ERR_ROAD);
    RoadDelete(dst);
}

TEST_F(RoadMsgTest, ErrorsAndWarningsWrittenToAFileLeaveTheBuffer)
{
    roadLog(road, -1, ROAD_MSG_ERROR, "e");
    roadLog(road, 0, ROAD_MSG_INFO, "i");
    roadLog(road, -2, ROAD_MSG_WARNING, "w");
    char *text = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&text, &size);
    roadWarnErrLog(road, f);
    // Closing the stream brings text and size up to date, so they are read only afterwards; the
    // memory then belongs to the test, which frees it.
    fclose(f);
    EXPECT_STREQ(text, "e\nw\n");
    free(text);
    ASSERT_EQ(road->nMsg, 1);
    EXPECT_STREQ(road->Msg[0].Text, "i");

    f = open_memstream(&text, &size);
    double t = 0;
    // Start and end share t, so both calls must get the same variable.
    roadDebugTimeStart("Build", &t, f);
    roadDebugTimeEnd("Build", &t, f);
    fclose(f);
    EXPECT_EQ(std::string(text).rfind("------------------------------ Build ---", 0), 0u);
    EXPECT_NE(std::string(text).find("DURATION 0 s "), std::string::npos);
    free(text);
}

} // namespace

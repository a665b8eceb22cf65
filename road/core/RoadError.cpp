// Road messages: the library's formatter, the message buffer of an instance (at most 200
// entries, the last a fixed warning), suppression and suspension, the lists handed out, and the
// log hooks' do-nothing defaults. One thread per instance.
#include "road/core/RoadError.h"

#include "road/core/Road.h"
#include "road/core/RoadMemory.h"
#include "road/core/RoadTools.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Empty bodies rather than null pointers, so code that calls through the three hooks needs no test
// before it. The arguments are ignored.
void noErr(unsigned, const char *, ...) {}
void noInfo(const char *, ...) {}

const char FullText[] = "Maximal number of messages reached!"
                        "                                    \n"
                        "ATTENTION: There could be more Errors or Warnings! ! !";

// Compares for equality, not by bit, so a type combined from two kinds is refused. Debug passes
// here although admit drops it a step later; that is what gives it result 0 instead of -1.
bool isStoredType(int type)
{
    return type == ROAD_MSG_ERROR || type == ROAD_MSG_WARNING || type == ROAD_MSG_INFO ||
           type == ROAD_MSG_DEBUG || type == ROAD_MSG_OTHER;
}

// Index of the handed-out text list of a message type, -1 for other types.
int textListIndex(int type)
{
    // The result indexes MsgTexts and nMsgTexts of the instance; roadMsgFreeAll loops over the
    // same three slots, so a new type here needs that loop widened too.
    return type == ROAD_MSG_WARNING ? 0 : type == ROAD_MSG_INFO ? 1 : type == ROAD_MSG_DEBUG ? 2 : -1;
}

// A text appended to buf (at len) when it fits into ROAD_MSG_TEXTLEN - 1 characters.
bool put(char *buf, size_t &len, const char *text)
{
    // All or nothing: a text that does not fit leaves buf and len untouched. The n + 1 bytes
    // copied include the terminator, so buf is a valid string after each call.
    const size_t n = strlen(text);
    if (len + n > ROAD_MSG_TEXTLEN - 1) return false;
    memcpy(buf + len, text, n + 1);
    len += n;
    return true;
}

// Values within 1e-9 of zero print as a plain 0, which hides rounding residue such as 1e-17 and a
// negative zero. The digits are significant ones, not decimals: 1234.5678 with 6 gives 1234.57.
void fmtNum(char *out, size_t size, double x, int digits)
{
    if (x <= 1e-9 && x >= -1e-9)
        snprintf(out, size, "0");
    else
        snprintf(out, size, "%.*g", digits, x);
}

void fmtXY(const tRoadInst *road, char *out, size_t size, double x, double y)
{
    char a[40], b[40];
    snprintf(a, sizeof a, "%.*g", 6, x);
    snprintf(b, sizeof b, "%.*g", 6, y);
    if (road->Mode & ROAD_MODE_REFFORM)
        snprintf(out, size, "<ref=%s , %s>", a, b);
    else
        snprintf(out, size, "%s,%s", a, b);
}

// Appends one message (type, code, copy of text) to the buffer, growing it by doubling; false
// when memory runs out (the message is lost).
bool append(tRoadInst *road, int type, int code, const char *text)
{
    // Without a buffer the first block takes MsgCap entries, or 4 if that is not positive; a full
    // one goes from 4 to 8, 16 and so on. MsgCap changes only once the new block is there.
    if (!road->Msg || road->nMsg >= road->MsgCap) {
        int cap = road->MsgCap > 0 ? road->MsgCap : 4;
        if (road->Msg) cap = road->MsgCap * 2;
        void *p = roadMemRecalloc(road->Msg, road->Msg ? road->MsgCap : 0, cap, sizeof(tRoadMsg));
        if (!p) return false;
        road->Msg = static_cast<tRoadMsg *>(p);
        road->MsgCap = cap;
    }
    // The text is duplicated before nMsg moves, so a failure here leaves no entry without its
    // text.
    char *copy = roadStrDup(text, nullptr);
    if (!copy) return false;
    road->Msg[road->nMsg++] = {type, code, copy};
    return true;
}

// The common rules of storing (steps 1 to 7 of roadLog); 1 to go on and store, otherwise the
// result in *res.
bool admit(tRoadInst *road, int code, int type, bool haveText, int *res)
{
    // Each refusal uses the comma operator: it sets *res and then returns false.
    if (!road) return *res = ROAD_ERR_ROAD, false;
    // An error that finds the buffer full is counted, so that its owner still knows of it.
    const bool lostErr =
        type == ROAD_MSG_ERROR && !(road->Mode & ROAD_MODE_NOERR) && road->nMsg >= ROAD_MSG_MAX - 1;
    // The limit is tested one entry early because the error that triggers the fixed warning is
    // itself dropped. Errors suppressed by mode are not counted.
    if (lostErr) road->nErrLost++;
    if (road->nMsg >= ROAD_MSG_MAX) return *res = ROAD_ERR_MSG_FULL, false;
    // This comes before the type checks, so the call that finds one slot left places the warning
    // whatever its own type, and the warning carries that call's code.
    if (road->nMsg == ROAD_MSG_MAX - 1) {
        // The last entry tells that messages are lost from here on; this call's own is dropped.
        append(road, ROAD_MSG_WARNING, code, FullText);
        return *res = code, false;
    }
    if (!isStoredType(type)) return *res = -1, false;
    if (type == ROAD_MSG_DEBUG) return *res = 0, false;
    // A suppressed error still gives back its code, so a caller that returns the result of the log
    // call goes on reporting the failure. Suppressed warnings and infos give -1 instead.
    if (type == ROAD_MSG_ERROR && (road->Mode & ROAD_MODE_NOERR)) return *res = code, false;
    if ((type == ROAD_MSG_WARNING && (road->Mode & ROAD_MODE_NOWARN)) ||
        (type == ROAD_MSG_INFO && (road->Mode & ROAD_MODE_NOINFO)) || !haveText)
        return *res = -1, false;
    return true;
}

// Frees the n strings and then the array holding them; a null array is accepted.
void freeTexts(char **texts, int n)
{
    if (!texts) return;
    for (int i = 0; i < n; i++) free(texts[i]);
    free(texts);
}

} // namespace

void (*RoadLogErr)(unsigned errClass, const char *fmt, ...) = noErr;
void (*RoadLogWarn)(unsigned errClass, const char *fmt, ...) = noErr;
void (*RoadLogInfo)(const char *fmt, ...) = noInfo;

// ---- formatter ----

int roadFmtStr(tRoadInst *road, char *buffer, const char *fmt, va_list ap)
{
    if (!buffer || !fmt) return -1;
    // Output is added behind the text already in buffer, so the caller must pass a terminated
    // string, possibly empty, in a block of at least ROAD_MSG_TEXTLEN bytes.
    size_t len = strnlen(buffer, ROAD_MSG_TEXTLEN - 1);
    buffer[len] = '\0';
    char conv[ROAD_MSG_TEXTLEN];
    // Plain characters go in one by one, so overlong plain text is cut exactly at the limit, while
    // a converted value is put in whole or not at all. Either overflow ends the formatting with -1
    // and keeps what is there.
    for (const char *p = fmt; *p; p++) {
        if (*p != '%') {
            const char c[2] = {*p, '\0'};
            if (!put(buffer, len, c)) return -1;
            continue;
        }
        // A conversion is the percent sign and one letter, with no width or precision.
        const char k = *++p;
        if (k == '\0') { // a percent sign at the very end ends the text
            put(buffer, len, "%");
            return 0;
        }
        switch (k) {
        case 'd':
            snprintf(conv, sizeof conv, "%d", va_arg(ap, int));
            break;
        case 'l':
            // The argument is read as an int and widened afterwards, so callers have to pass an
            // int for %l, not a long.
            snprintf(conv, sizeof conv, "%ld", long(va_arg(ap, int)));
            break;
        case 'f':
            fmtNum(conv, sizeof conv, va_arg(ap, double), 6);
            break;
        case 'g':
            fmtNum(conv, sizeof conv, va_arg(ap, double), 15);
            break;
        case 'h': {
            // The reference form is used only for an id that is valid in this road; other ids, or
            // a null road, print as the bare number.
            const int id = va_arg(ap, int);
            if (road && (road->Mode & ROAD_MODE_REFFORM) && roadIsValidObjId(road, id))
                snprintf(conv, sizeof conv, "<ref=%d>", id);
            else
                snprintf(conv, sizeof conv, "%d", id);
            break;
        }
        case 'p':
            snprintf(conv, sizeof conv, "%p", va_arg(ap, void *));
            break;
        case 's': {
            // Goes to put directly rather than through conv. Null and empty strings both show as a
            // pair of quotes, so the gap is visible in the message.
            const char *s = va_arg(ap, const char *);
            if (!s || !*s) s = "\"\"";
            if (!put(buffer, len, s)) return -1;
            continue;
        }
        case 'v': {
            // Expects a pointer to two doubles. Without a road, or with a null pointer, the
            // address is printed instead of the values.
            const double *xy = va_arg(ap, const double *);
            if (road && xy)
                fmtXY(road, conv, sizeof conv, xy[0], xy[1]);
            else
                snprintf(conv, sizeof conv, "%p", static_cast<const void *>(xy));
            break;
        }
        case 'w': {
            // Two declarators are evaluated left to right, so x is read before y. As two arguments
            // of one call the va_arg reads would have no fixed order.
            const double x = va_arg(ap, double), y = va_arg(ap, double);
            if (road)
                fmtXY(road, conv, sizeof conv, x, y);
            else
                snprintf(conv, sizeof conv, "%.*g,%.*g", 6, x, 6, y);
            break;
        }
        case '%':
            snprintf(conv, sizeof conv, "%%");
            break;
        default:
            // An unknown letter is copied with its percent sign and takes no argument. "%5d"
            // therefore prints as "%5d", and the next valid conversion reads the int that was
            // meant for it.
            snprintf(conv, sizeof conv, "%%%c", k);
            break;
        }
        if (!put(buffer, len, conv)) return -1;
    }
    return 0;
}

// ---- reporting ----

int roadLogV(tRoadInst *road, int code, int type, const char *fmt, va_list ap)
{
    int res;
    if (!admit(road, code, type, fmt != nullptr, &res)) return res;
    // Must start empty because roadFmtStr appends to what it finds.
    char text[ROAD_MSG_TEXTLEN] = {};
    roadFmtStr(road, text, fmt, ap); // an overflow keeps what fitted
    // The result is not looked at: the caller gets its code back even when memory ran out and
    // nothing was stored.
    append(road, type, code, text);
    return code;
}

int roadLog(tRoadInst *road, int code, int type, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const int res = roadLogV(road, code, type, fmt, ap);
    va_end(ap);
    return res;
}

// Same as roadLog but with type before code; mind the order when changing a call from one to the
// other.
int RoadAddMsg(tRoadInst *road, int type, int code, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const int res = roadLogV(road, code, type, fmt, ap);
    va_end(ap);
    return res;
}

// Stores the text as it is: percent signs are not interpreted, and anything beyond
// ROAD_MSG_TEXTLEN - 1 characters is cut.
int RoadAddMessage(tRoadInst *road, int type, const char *text, int code)
{
    int res;
    if (!admit(road, code, type, text != nullptr, &res)) return res;
    char cut[ROAD_MSG_TEXTLEN];
    snprintf(cut, sizeof cut, "%s", text);
    append(road, type, code, cut);
    return code;
}

// ---- suppression and suspension ----

void RoadSetMsgTypesToSuppress(tRoadInst *road, int mask)
{
    // The mask replaces the earlier setting instead of adding to it: suppressing errors and then,
    // in a second call, warnings leaves errors enabled again. Messages already stored are not
    // affected.
    road->Mode &= ~unsigned(ROAD_MODE_NOERR | ROAD_MODE_NOWARN | ROAD_MODE_NOINFO);
    if (mask & ROAD_MSG_ERROR) road->Mode |= ROAD_MODE_NOERR;
    if (mask & ROAD_MSG_WARNING) road->Mode |= ROAD_MODE_NOWARN;
    if (mask & ROAD_MSG_INFO) road->Mode |= ROAD_MODE_NOINFO;
}

void roadDisableLog(tRoadInst *road)
{
    RoadSetMsgTypesToSuppress(road, ROAD_MSG_ERROR | ROAD_MSG_WARNING | ROAD_MSG_INFO);
}

// Lifts all three suppressions, including any set before roadDisableLog, so pairs of the two do
// not nest.
void roadEnableLog(tRoadInst *road)
{
    RoadSetMsgTypesToSuppress(road, 0);
}

// Storing goes on while suspended; what stops is RoadGetMessageList, which reports nothing, and
// RoadClearMessageBuffer, which removes nothing. It is a single flag, so one roadContinueLog ends
// any number of suspensions.
void roadSuspendLog(tRoadInst *road)
{
    road->Mode |= ROAD_MODE_MSGSUSP;
}

void roadContinueLog(tRoadInst *road)
{
    road->Mode &= ~unsigned(ROAD_MODE_MSGSUSP);
}

// ---- fetching ----

int RoadGetMessageList(tRoadInst *road, int mask, tRoadMsgList *list)
{
    if (!road) return ROAD_ERR_ROAD;
    if (!list) return 0;
    // Emptied before the early returns, so the list can be handed to RoadDeleteMessageList
    // whatever the outcome.
    list->Msg = nullptr;
    list->nMsg = 0;
    if (road->Mode & ROAD_MODE_MSGSUSP) return 0;
    int n = 0;
    for (int i = 0; i < road->nMsg; i++) n += (road->Msg[i].Type & mask) != 0;
    if (n == 0) return 0;
    // The caller owns this copy and its texts, and they stay valid when the buffer is cleared.
    // RoadDeleteMessageList releases them.
    auto *copy = static_cast<tRoadMsg *>(roadMemCalloc(n, sizeof(tRoadMsg)));
    if (!copy) return 0;
    int k = 0;
    for (int i = 0; i < road->nMsg; i++) {
        const tRoadMsg &m = road->Msg[i];
        if (!(m.Type & mask)) continue;
        copy[k++] = {m.Type, m.Code, roadStrDup(m.Text, "")};
    }
    list->Msg = copy;
    list->nMsg = n;
    return n;
}

void RoadDeleteMessageList(tRoadInst *road, tRoadMsgList *list)
{
    // The road is only tested for null; with a null road the list is left as it is and not freed.
    if (!road || !list) return;
    for (int i = 0; list->Msg && i < list->nMsg; i++) free(list->Msg[i].Text);
    free(list->Msg);
    list->Msg = nullptr;
    list->nMsg = 0;
}

// Works on a snapshot of the source, so adding to dst cannot disturb the loop. Each message passes
// through RoadAddMessage, so the suppression and the size limit of dst apply. The result after
// copying is 0, not the number of messages.
int RoadCopyMessageList(tRoadInst *src, tRoadInst *dst, int mask)
{
    tRoadMsgList list{};
    const int n = RoadGetMessageList(src, mask, &list);
    if (n <= 0) return n;
    for (int i = 0; i < list.nMsg; i++)
        RoadAddMessage(dst, list.Msg[i].Type, list.Msg[i].Text, list.Msg[i].Code);
    RoadDeleteMessageList(src, &list);
    return 0;
}

// The instance owns the list handed out. It stays valid until a later call that finds errors
// replaces it, or until RoadClearErrorList or roadMsgFreeAll frees it. Suspension is not
// considered here.
int RoadGetErrorList(tRoadInst *road, tRoadErr **errors)
{
    if (!road) return ROAD_ERR_ROAD;
    int n = 0;
    for (int i = 0; i < road->nMsg; i++) n += road->Msg[i].Type == ROAD_MSG_ERROR;
    if (errors) *errors = nullptr;
    if (n == 0) return 0;
    auto *list = static_cast<tRoadErr *>(roadMemCalloc(n, sizeof(tRoadErr)));
    if (!list) return 0;
    int k = 0;
    for (int i = 0; i < road->nMsg; i++)
        if (road->Msg[i].Type == ROAD_MSG_ERROR)
            list[k++] = {road->Msg[i].Code, roadStrDup(road->Msg[i].Text, "")};
    // The old list goes only after the new one is complete, so a failed allocation or an empty
    // result leaves the earlier list alive.
    for (int i = 0; road->ErrList && i < road->nErrList; i++) free(road->ErrList[i].Text);
    free(road->ErrList);
    road->ErrList = list;
    road->nErrList = n;
    if (errors) *errors = list;
    return n;
}

void RoadClearErrorList(tRoadInst *road)
{
    if (!road) return;
    // The buffer's errors are removed only if a list was fetched before, so errors nobody has
    // asked for stay. Once one was fetched, errors stored after it go as well.
    if (road->ErrList) {
        for (int i = 0; i < road->nErrList; i++) free(road->ErrList[i].Text);
        free(road->ErrList);
        road->ErrList = nullptr;
        road->nErrList = 0;
        RoadClearMessageBuffer(road, ROAD_MSG_ERROR);
    } else {
        road->nErrList = 0;
    }
}

// The counterpart of RoadGetErrorList for warnings, infos and debug messages, with one list per
// type and the same ownership. The type must be exactly one of these; others give -1.
int RoadGetMsgList(tRoadInst *road, int type, char ***texts)
{
    if (!road) return ROAD_ERR_ROAD;
    const int li = textListIndex(type);
    if (li < 0) return -1;
    if (texts) *texts = nullptr;
    int n = 0;
    for (int i = 0; i < road->nMsg; i++) n += road->Msg[i].Type == type;
    if (n == 0) return 0;
    auto **list = static_cast<char **>(roadMemCalloc(n, sizeof(char *)));
    if (!list) return 0;
    int k = 0;
    for (int i = 0; i < road->nMsg; i++)
        if (road->Msg[i].Type == type) list[k++] = roadStrDup(road->Msg[i].Text, "");
    freeTexts(road->MsgTexts[li], road->nMsgTexts[li]);
    road->MsgTexts[li] = list;
    road->nMsgTexts[li] = n;
    if (texts) *texts = list;
    return n;
}

// Follows RoadClearErrorList: without a fetched list of this type the buffer is left alone.
void RoadClearMsgList(tRoadInst *road, int type)
{
    const int li = textListIndex(type);
    if (!road || li < 0) return;
    if (road->MsgTexts[li]) {
        freeTexts(road->MsgTexts[li], road->nMsgTexts[li]);
        road->MsgTexts[li] = nullptr;
        road->nMsgTexts[li] = 0;
        RoadClearMessageBuffer(road, type);
    } else {
        road->nMsgTexts[li] = 0;
    }
}

int RoadGetLostErrorCount(const tRoadInst *road)
{
    return road ? road->nErrLost : ROAD_ERR_ROAD;
}

void RoadClearMessageBuffer(tRoadInst *road, int mask)
{
    if (!road || (road->Mode & ROAD_MODE_MSGSUSP)) return;
    // Done before the test for a buffer, so the count is reset even when no messages are stored.
    if (mask & ROAD_MSG_ERROR) road->nErrLost = 0;
    if (!road->Msg) return;
    int k = 0;
    // k counts the messages that survive the mask.
    for (int i = 0; i < road->nMsg; i++) k += (road->Msg[i].Type & mask) == 0;
    if (k == 0) {
        for (int i = 0; i < road->nMsg; i++) free(road->Msg[i].Text);
        free(road->Msg);
        road->Msg = nullptr;
        road->nMsg = 0;
        // Gives append its starting size again for the next first block.
        road->MsgCap = 4;
        return;
    }
    // Finds a capacity strictly above k, so there is room for at least one more message: 3 kept
    // gives 4, 4 kept gives 8.
    int cap = 4;
    while (cap <= k) cap *= 2;
    auto *kept = static_cast<tRoadMsg *>(roadMemCalloc(cap, sizeof(tRoadMsg)));
    if (!kept) return; // nothing removed rather than messages lost
    int j = 0;
    for (int i = 0; i < road->nMsg; i++) {
        if (road->Msg[i].Type & mask)
            free(road->Msg[i].Text);
        else
            kept[j++] = road->Msg[i];
    }
    // Only the array is freed: the kept entries took their text pointers along, and the removed
    // texts were freed in the loop.
    free(road->Msg);
    road->Msg = kept;
    road->nMsg = k;
    road->MsgCap = cap;
}

// Rolls the buffer back to an earlier length: with 7 messages and keep 5, entries 5 and 6 go. The
// capacity and the count of lost errors stay as they are.
void roadReduceMessageBuffer(tRoadInst *road, int keep)
{
    if (!road || keep < 0 || keep >= road->nMsg) return;
    for (int i = keep; i < road->nMsg; i++) {
        free(road->Msg[i].Text);
        road->Msg[i] = {};
    }
    road->nMsg = keep;
}

// Entries from to to - 1 serve as reference, and those at to and beyond are checked against them
// by type, code and text. Each reference entry cancels one repeat only: with A, B as reference and
// A, A, C after them, the first A is dropped and the second A and C stay.
void roadDropRepeatedMessages(tRoadInst *road, int from, int to)
{
    if (!road || from < 0 || to <= from || to > road->nMsg) return;
    std::vector<bool> used(size_t(to - from), false);
    int keep = to;
    for (int i = to; i < road->nMsg; i++) {
        const tRoadMsg m = road->Msg[i];
        bool repeated = false;
        for (int j = from; j < to && !repeated; j++) {
            const tRoadMsg &o = road->Msg[j];
            repeated = !used[size_t(j - from)] && o.Type == m.Type && o.Code == m.Code &&
                       strcmp(o.Text ? o.Text : "", m.Text ? m.Text : "") == 0;
            if (repeated) used[size_t(j - from)] = true;
        }
        // The slot is blanked before the message is written back, because keep may still equal i;
        // the other way round would wipe a kept message.
        road->Msg[i] = {};
        if (repeated)
            free(m.Text);
        else
            road->Msg[keep++] = m;
    }
    road->nMsg = keep;
}

void roadWarnErrLog(tRoadInst *road, FILE *file)
{
    if (!road) return;
    for (int i = 0; file && i < road->nMsg; i++)
        if (road->Msg[i].Type & (ROAD_MSG_ERROR | ROAD_MSG_WARNING))
            fprintf(file, "%s\n", road->Msg[i].Text);
    // Runs without a file too, so a null file simply discards errors and warnings. While
    // suspended, the messages stay in the buffer.
    RoadClearMessageBuffer(road, ROAD_MSG_ERROR | ROAD_MSG_WARNING);
}

// Frees the handed-out lists and the buffer, ignoring suspension, so pointers callers got from
// RoadGetErrorList or RoadGetMsgList end here. Everything is reset to the empty state, so a second
// call does no harm. The road must not be null.
void roadMsgFreeAll(tRoadInst *road)
{
    for (int i = 0; road->ErrList && i < road->nErrList; i++) free(road->ErrList[i].Text);
    free(road->ErrList);
    road->ErrList = nullptr;
    road->nErrList = 0;
    for (int li = 0; li < 3; li++) {
        freeTexts(road->MsgTexts[li], road->nMsgTexts[li]);
        road->MsgTexts[li] = nullptr;
        road->nMsgTexts[li] = 0;
    }
    for (int i = 0; road->Msg && i < road->nMsg; i++) free(road->Msg[i].Text);
    free(road->Msg);
    road->Msg = nullptr;
    road->nMsg = 0;
    road->MsgCap = 4;
}

// ---- debug timing ----

namespace {

// Processor time of the process in milliseconds.
double processMs()
{
    return RoadGetSysTime() * 1000.0;
}

} // namespace

// Leaves the start time in *t, which roadDebugTimeEnd needs; the file is optional.
double roadDebugTimeStart(const char *title, double *t, FILE *file)
{
    if (file)
        fprintf(file, "------------------------------ %s --------------------------->>>\n",
                title ? title : "");
    const double now = processMs();
    if (t) *t = now;
    return now;
}

// Turns the start time in *t into the duration in milliseconds, so each end needs its own start
// before it.
void roadDebugTimeEnd(const char *title, double *t, FILE *file)
{
    if (!t) return;
    *t = processMs() - *t;
    // Fractions are cut off: 2345.9 prints as 2 s 345 ms, while *t keeps the full value.
    const int ms = int(*t);
    if (file) {
        fprintf(file, "DURATION %d s %d ms\n", ms / 1000, ms % 1000);
        fprintf(file, "<<<--------------------------- %s ------------------------------\n",
                title ? title : "");
    }
}

// ZID common services: error/status texts, byte swapping, the monotonic millisecond clock with
// sleeps and time-outs, names of host, user and program, the log hook and debug flags (ZIDDEBUG),
// text helpers, the identification-text reader and the library's own UTF-8 system wrappers.
// Library-wide state is set up by one thread (zidCommonInit) and only read afterwards.
#include "sys/QOR_U8.h"
#include "zid/Zid.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <link.h>
#include <pwd.h>
#include <sched.h>
#include <string>
#include <strings.h>
#include <unistd.h>

// ---- version ----

const char ZidVersion[] = "2.3.2";
// Two decimal digits each for minor and patch level: 2 * 10000 + 3 * 100 + 2 = 20302 for "2.3.2".
const int ZidNumVersion = 20302;
const char ZidArch[] = "win64";
const char ZidIdentText[] = "ZID win64 2.3.2 2024-11-21";
// The identification text as it is found in the executable file (see _zid_ust_read_libident).
__attribute__((used)) static const char s_embeddedIdent[] = "(@@)ZID win64 2.3.2 2024-11-21";

// ---- globals ----

tZidLogFunc zidLogger = ZidLogNothing;
// Once set, this stream belongs to the library: zidCommonCleanup closes it.
FILE *zidLogFP = nullptr;
uint32_t ZidDebug = 0;
int32_t ZidDebugClient = 0;
uint32_t ZidDebugAppMsgRecvMask = 0xFFFFFFFFu;
uint32_t ZidDebugAppMsgSendMask = 0xFFFFFFFFu;
// The clock as of the last zidUpdateTime. Time-outs are compared with this value and not with the
// running clock.
double zidTime = 0;
char *ClassicHostname = nullptr;
// A null-terminated list of heap strings with the official name first and aliases after it;
// freeHostnames releases it.
char **OtherHostnames = nullptr;
uint32_t zidPollN = 0;
double zidPollLogD = 0;

// ---- byte order ----

template <int N>
static void *swapBytes(void *dst, const void *src)
{
    // Going through a copy lets dst and src be the same address and need no alignment. For N = 4
    // the bytes 01 02 03 04 become 04 03 02 01.
    uint8_t tmp[N];
    memcpy(tmp, src, N);
    uint8_t *d = static_cast<uint8_t *>(dst);
    for (int i = 0; i < N; i++) d[i] = tmp[N - 1 - i];
    return dst;
}

void *zid_swap2(void *dst, const void *src)
{
    return swapBytes<2>(dst, src);
}
void *zid_swap4(void *dst, const void *src)
{
    return swapBytes<4>(dst, src);
}
void *zid_swap8(void *dst, const void *src)
{
    return swapBytes<8>(dst, src);
}

// ---- time ----

int zidInitTime(void)
{
    // Only tests that the monotonic clock exists; there is nothing to set up. 1 means usable.
    timespec res;
    return clock_getres(CLOCK_MONOTONIC, &res) == 0 ? 1 : 0;
}

double ZidGetTime_ms(void)
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Counts from an arbitrary starting point, so only differences mean anything: 12 s and
    // 345600000 ns give 12345.6.
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) * 1e-6;
}

double ZidGetTime_s(void)
{
    return ZidGetTime_ms() * 1e-3;
}

double zidUpdateTime(void)
{
    return zidTime = ZidGetTime_ms();
}

void zidSleep_us(long us)
{
    // Zero or less only gives up the processor for a moment.
    if (us <= 0) {
        sched_yield();
        return;
    }
    // Works in whole milliseconds, cutting off the rest but never going below one: 300 us sleeps 1
    // ms, 2500 us sleeps 2 ms.
    long ms = std::max(us / 1000, 1L);
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    // On a signal nanosleep stores the remaining time back into ts, so the next round sleeps only
    // what is left.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void ZidSleep_ms(long ms)
{
    zidSleep_us(ms * 1000);
}
void zidShortSleep(void)
{
    zidSleep_us(1000);
}

double zidSetupTimeoutAbs(tZidTimeout *t, double expiry_ms, tZidTimeoutFunc callback, void *data)
{
    t->expiry = expiry_ms;
    t->callback = callback;
    t->data = data;
    return expiry_ms;
}

double zidSetupTimeout(tZidTimeout *t, double delay_ms, tZidTimeoutFunc callback, void *data)
{
    // Refreshes zidTime first; a stale value would make the delay end too early.
    return zidSetupTimeoutAbs(t, zidUpdateTime() + delay_ms, callback, data);
}

void zidClearTimeout(tZidTimeout *t)
{
    // A negative expiry marks a time-out that is not running, which is what zidTimeoutReached
    // tests.
    t->expiry = -1;
    t->callback = nullptr;
    t->data = nullptr;
}

int zidTimeoutActive(const tZidTimeout *t)
{
    // Looks at the callback and not at the expiry, so a time-out set up without a callback can
    // expire but does not count as active here.
    return t->callback != nullptr;
}

int zidTimeoutReached(const tZidTimeout *t)
{
    // Compares with the stored zidTime: without a zidUpdateTime beforehand, a time-out that is due
    // goes unnoticed.
    return t->expiry >= 0 && t->expiry <= zidTime;
}

int zidCheckTimeout(tZidTimeout *t)
{
    if (!zidTimeoutReached(t)) return 0;
    // Callback and data are saved and the time-out cleared before the call, so the callback may
    // set up the same time-out again without having it wiped afterwards.
    tZidTimeoutFunc callback = t->callback;
    void *data = t->data;
    zidClearTimeout(t);
    if (callback) callback(data);
    return 1;
}

// ---- names ----

char *zidGetProgramPath(const char *dflt)
{
    char path[260];
    int n = ZID_U8_GetModuleFileName(nullptr, path, sizeof path);
    // A path cut to the buffer would name another file: fall back to the default instead.
    if (n <= 0 || n >= int(sizeof path) - 1) return dflt ? strdup(dflt) : nullptr;
    // The result is a heap copy, as is the default above; the caller frees it.
    return strdup(path);
}

int ZidGetPid(void)
{
    return int(getpid());
}

int zidGetUsername(char *dst, int size)
{
    char name[128];
    unsigned n = sizeof name;
    int found = ZID_U8_GetUserName(name, &n) != 0;
    // dst gets usable text either way; only the return value, 0 for found and 1 for not, tells
    // whether the name is real.
    if (!found) strcpy(name, "unknown user");
    if (dst && size > 0) zidStringCopy(dst, size, name);
    return found ? 0 : 1;
}

const char *zidGetClassicHostname(void)
{
    return ClassicHostname ? ClassicHostname : "";
}

const char *zidGetOfficialHostname(void)
{
    // Falls back to the classic name and from there to "", so the result is not null.
    return OtherHostnames && OtherHostnames[0] ? OtherHostnames[0] : zidGetClassicHostname();
}

char **zidGetAliasHostnames(void)
{
    // Static because its address is returned. It gives callers a list they can walk without a null
    // check, and it is shared, so they must not write to it.
    static char *s_none[1] = {nullptr};
    return OtherHostnames && OtherHostnames[0] ? OtherHostnames + 1 : s_none;
}

int zidIsMyHostname(const char *name)
{
    // Names are compared without regard to case, and only as text: no address lookup takes place.
    if (!name) return 0;
    if (ClassicHostname && strcasecmp(name, ClassicHostname) == 0) return 1;
    for (char **h = OtherHostnames; h && *h; h++)
        if (strcasecmp(name, *h) == 0) return 1;
    return 0;
}

const char *zidIdentifySystem(int *code)
{
    if (code) *code = 0;
    return ZidArch;
}

// ---- texts and errors ----

const char *ZidStrError(int code)
{
    // Indexed by the negated code, so the order of the texts is part of the interface: code -17
    // picks entry 17, "timeout". A new text belongs at the end.
    static const char *const s_texts[] = {
        "no error",
        "system error",
        "illegal server id",
        "illegal server index",
        "internal error",
        "system unreachable",
        "already initialized",
        "data dictionary not closed",
        "data dictionary already closed",
        "data definition error",
        "data dictionary overflow",
        "no such quantity in dictionary",
        "data access mode violation",
        "server down",
        "mask mismatch",
        "too many connections",
        "data dictionary changed",
        "timeout",
        "couldn't contact host/zidbrokerd",
        "feature 'rexec' not supported by zidbrokerd",
        "connection/action refused",
        "invalid parameter",
        "zid client version too old",
        "zid broker version too old",
        "exec failed",
        "memory allocation error",
        "internal error (zlib)",
        "illegal client index",
        "zid server version too old",
    };
    const int n = int(sizeof s_texts / sizeof s_texts[0]);
    // Positive codes are refused as well as those beyond the table, which keeps the index within
    // bounds.
    if (code > 0 || code <= -n) return "??? (illegal error code)";
    return s_texts[-code];
}

const char *ZidStrStatus(int code)
{
    switch (code) {
    case ZidStatus_Down:
        return "down";
    case ZidStatus_DownError:
        return "down (error)";
    case ZidStatus_DownTimeout:
        return "down (timed out)";
    case ZidStatus_DownRejected:
        return "down (rejected)";
    case ZidStatus_DownDisconnected:
        return "down (disconnected)";
    case ZidStatus_Pending:
        return "pending";
    case ZidStatus_Up:
        return "up";
    case ZidStatus_UpUnsubscribed:
        return "up (unsubscribed)";
    case ZidStatus_UpSubscribing:
        return "up (subscribing)";
    case ZidStatus_UpReady:
        return "up (ready)";
    case ZidStatus_UpDictChange:
        return "up (dict change)";
    default:
        return "??? (illegal status code)";
    }
}

void zidAbort(const char *location, int code)
{
    char text[600];
    if (code == ZidErr_System)
        snprintf(text, sizeof text, "ZID: Location='%s' Error='%s' (errno=%d/%d)", location,
                 ZidStrError(code), errno, errno);
    else
        snprintf(text, sizeof text, "ZID: Location='%s' Error='%s'", location, ZidStrError(code));
    zidLogger("%s\n", text);
    // Also goes to stderr, because the default logger discards everything, and is flushed because
    // abort() need not flush streams.
    fprintf(stderr, "%s\n", text);
    fflush(stderr);
    abort();
}

int zidErr(int code, const char *format, ...)
{
    // Longer messages are cut to 511 characters. The finished text is passed on through "%s", so a
    // percent sign in it is not taken as a format.
    char text[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    zidLogger("ZID: %s", text);
    // Hands the code back, so a caller can log and return in one statement.
    return code;
}

// ---- logging and debug ----

void ZidSetLogger(tZidLogFunc function)
{
    // zidLogger is not set to null here, which is why the rest of the code calls it without a
    // check.
    zidLogger = function ? function : ZidLogNothing;
}

void ZidLogNothing(const char *, ...) {}

void ZidLogToScreen(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    vfprintf(stdout, format, ap);
    va_end(ap);
    fflush(stdout);
}

void ZidLogToFile(const char *format, ...)
{
    // Without an open file the text is dropped silently.
    if (!zidLogFP) return;
    va_list ap;
    va_start(ap, format);
    vfprintf(zidLogFP, format, ap);
    va_end(ap);
    fflush(zidLogFP);
}

// Formats prefix and message into one text so that the line reaches the logger in one call.
static void dbgLogV(int clientId, const char *format, va_list ap)
{
    char line[2048];
    // Client id 0 stands for no client and gives the shorter prefix. n is the prefix length, where
    // the message is then appended; the whole line is cut at 2047 characters.
    int n = clientId == 0
                ? snprintf(line, sizeof line, "ZID (#%4u %4.fms): ", zidPollN, zidPollLogD)
                : snprintf(line, sizeof line, "ZID (#%4u %4.fms Client %d): ", zidPollN,
                           zidPollLogD, clientId);
    vsnprintf(line + n, sizeof line - n, format, ap);
    zidLogger("%s", line);
}

void zidDbgLog(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    dbgLogV(0, format, ap);
    va_end(ap);
}

void zidDbgLogClient(int clientId, const char *format, ...)
{
    // A filter of 0 lets every client through; any other value shows that client alone.
    if (ZidDebugClient != 0 && ZidDebugClient != clientId) return;
    va_list ap;
    va_start(ap, format);
    dbgLogV(clientId, format, ap);
    va_end(ap);
}

uint32_t *ZidGetDebugPtr(void)
{
    // Gives direct access to the flags: writing through it skips the mask reset and the banner of
    // ZidSetDebug.
    return &ZidDebug;
}

uint32_t ZidSetDebug(uint32_t flags)
{
    static bool s_bannerDone = false;
    // Every call opens both masks again, so whoever wants narrower ones must set them afterwards,
    // as ZidSetDebugStr does.
    ZidDebugAppMsgRecvMask = 0xFFFFFFFFu;
    ZidDebugAppMsgSendMask = 0xFFFFFFFFu;
    ZidDebug = flags;
    // The banner appears once per process, and is not used up while the logger discards
    // everything: it waits for a later call made with a real logger.
    if (flags != 0 && zidLogger != ZidLogNothing && !s_bannerDone) {
        s_bannerDone = true;
        zidDbgLog("%s %s %s\n", ZidArch, ZidVersion, "2024-11-21");
    }
    if (flags != 0) zidDbgLog("ZidDebug := 0x%04x\n", flags);
    return flags;
}

void ZidSetDebugClient(int id)
{
    ZidDebugClient = id;
    if (ZidDebug != 0) zidDbgLog("ZidDebugClient := %d\n", id);
}

namespace {

struct tDbgKeyword {
    const char *name;
    uint32_t flags;
};

// Matched without regard to case. Two names may share a flag, as ServerList and ClientList do.
const tDbgKeyword s_dbgKeywords[] = {
    {"General", ZidDbg_General},
    {"Traffic", ZidDbg_Traffic},
    {"Connect", ZidDbg_Connect},
    {"Init", ZidDbg_Init},
    {"Shutdown", ZidDbg_Shutdown},
    {"ServerList", ZidDbg_ServerList},
    {"ClientList", ZidDbg_ServerList},
    {"Broker", ZidDbg_Broker},
    {"Subscribe", ZidDbg_Subscribe},
    {"Data", ZidDbg_Data},
    {"AppMsg", ZidDbg_AppMsg},
    {"Block", ZidDbg_Block},
    {"Dict", ZidDbg_Dict},
    {"CmdTraffic", ZidDbg_CmdTraffic},
    {"CmdTraffic2", 0x3000},
    {"BigMsg", ZidDbg_BigMsg},
    {"Status", ZidDbg_Status},
    {"all", 0xFFFFFFFFu},
};

// A whole item as a number (decimal, 0 octal, 0x hex, optionally negative); false when it is
// not one.
bool parseNumber(const char *text, uint32_t *value)
{
    // strtoll would also take leading blanks or a plus sign; this check turns them away.
    if (!isdigit((unsigned char)text[0]) && text[0] != '-') return false;
    char *end;
    // strtoll reports overflow through errno but does not clear it on success, so an old error
    // would otherwise spoil a good number.
    errno = 0;
    // Base 0 picks the base from the prefix: "0x10" is 16, "010" is 8. Only the low 32 bits are
    // kept, so "-1" sets every bit.
    long long v = strtoll(text, &end, 0);
    if (end == text || *end != '\0' || errno != 0) return false;
    *value = uint32_t(v);
    return true;
}

} // namespace

uint32_t ZidSetDebugStr(const char *text)
{
    if (!text) return ZidDebug;
    // The tokenizer writes terminators into its text, so it works on a copy.
    std::string copy(text);
    // Starts from nothing, so the text replaces the earlier flags instead of adding to them.
    uint32_t flags = 0, recvMask = 0xFFFFFFFFu, sendMask = 0xFFFFFFFFu;
    char *cursor = nullptr;
    for (char *item = zidStrTok_r(copy.data(), ",", &cursor); item;
         item = zidStrTok_r(nullptr, ",", &cursor)) {
        bool remove = item[0] == '!';
        if (remove) item++;
        // Stays 0 for a malformed number, which then changes no flags.
        uint32_t bits = 0;
        if (isdigit((unsigned char)item[0]) || item[0] == '-') {
            if (!parseNumber(item, &bits))
                zidLogger("ZID: Invalid numeric string '%s' in ZIDDEBUG\n", item);
        } else {
            char word[128];
            zidStringCopy(word, sizeof word, item);
            char *options = strchr(word, ':');
            if (options) *options++ = '\0';
            const tDbgKeyword *kw = nullptr;
            for (const tDbgKeyword &k : s_dbgKeywords)
                if (strcasecmp(k.name, word) == 0) kw = &k;
            if (!kw) {
                zidLogger("ZID: Unknown keyword '%s' in ZIDDEBUG\n", word);
                continue;
            }
            bits = kw->flags;
            // Only these two keywords take options, r for the receive mask and s for the send
            // mask: "AppMsg:r0x3:s1" sets them to 3 and 1. Other options are skipped without a
            // message.
            bool appOptions = kw->flags == ZidDbg_AppMsg || kw->flags == ZidDbg_BigMsg;
            // The options need their own cursor, since the outer loop is still in the middle of
            // the item list.
            char *optCursor = nullptr;
            for (char *opt = options ? zidStrTok_r(options, ":", &optCursor) : nullptr; opt;
                 opt = zidStrTok_r(nullptr, ":", &optCursor)) {
                if (!appOptions || (opt[0] != 'r' && opt[0] != 's')) continue;
                uint32_t mask;
                if (!parseNumber(opt + 1, &mask)) {
                    zidLogger("ZID: Invalid numeric string '%s' in ZIDDEBUG\n", opt + 1);
                    continue;
                }
                (opt[0] == 'r' ? recvMask : sendMask) = mask;
            }
        }
        // Items act from left to right: "all,!Data" leaves everything but Data, while "!Data,all"
        // leaves Data on.
        flags = remove ? flags & ~bits : flags | bits;
    }
    ZidSetDebug(flags);
    // Must follow ZidSetDebug, which resets both masks.
    ZidDebugAppMsgRecvMask = recvMask;
    ZidDebugAppMsgSendMask = sendMask;
    if (flags & (ZidDbg_AppMsg | ZidDbg_BigMsg))
        zidDbgLog("AppMsg masks: recv=0x%08x send=0x%08x\n", recvMask, sendMask);
    return flags;
}

// ---- other helpers ----

char *zidStrTok_r(char *text, const char *separators, char **cursor)
{
    char *s = text ? text : *cursor;
    if (!s) return nullptr;
    // Skips a whole run of separators, so "a,,b" yields a and b with no empty token between them.
    s += strspn(s, separators);
    if (*s == '\0') {
        *cursor = s;
        return nullptr;
    }
    char *end = s + strcspn(s, separators);
    // Ends the token in place and steps past the separator. At the end of the text the cursor
    // stays on the terminator, so the next call returns null.
    if (*end != '\0') *end++ = '\0';
    *cursor = end;
    return s;
}

int zidStringCopy(char *dst, int size, const char *src)
{
    // With no room even for the terminator, dst is left untouched.
    if (size <= 0) return -1;
    int n = 0;
    if (src)
        while (n < size - 1 && src[n] != '\0') {
            dst[n] = src[n];
            n++;
        }
    dst[n] = '\0';
    // Returns the characters stored, not the source length: "hello" into 4 bytes stores "hel" and
    // returns 3. A null src stores an empty string.
    return n;
}

char *zidHexDump(char *out, const void *data, int length, int perLine)
{
    static const char s_hex[] = "0123456789abcdef";
    const uint8_t *bytes = static_cast<const uint8_t *>(data);
    if (perLine <= 0) perLine = 16;
    // out has no size check, so the caller must provide the room. A full line of 16 takes 55
    // bytes: 32 digits, 3 group gaps, a space, two quotes, 16 characters and the newline; one more
    // byte ends the text.
    char *p = out;
    for (int start = 0; start < length; start += perLine) {
        int n = std::min(perLine, length - start);
        // Runs over the full width even on a short last line, so that the text column stays
        // aligned.
        for (int i = 0; i < perLine; i++) {
            if (i > 0 && i % 4 == 0) *p++ = ' ';
            if (i < n) {
                *p++ = s_hex[bytes[start + i] >> 4];
                *p++ = s_hex[bytes[start + i] & 15];
            } else {
                *p++ = ' ';
                *p++ = ' ';
            }
        }
        *p++ = ' ';
        *p++ = '\'';
        for (int i = 0; i < n; i++) {
            uint8_t c = bytes[start + i];
            *p++ = c >= 32 && c <= 126 ? char(c) : '.';
        }
        *p++ = '\'';
        *p++ = '\n';
    }
    *p = '\0';
    // Points at the terminator, so another dump can be appended there.
    return p;
}

// Returns 1 when found. Otherwise *position is where the key belongs to keep the order: 25 in {10,
// 20, 30} gives 2. Among equal elements it finds the last, because the search does not stop at the
// first match.
int _zid_ust_binsearch(int *position, const void *key, const void *base, int count, int size,
                       int (*compare)(const void *key, const void *element))
{
    if (count <= 0) {
        *position = 0;
        return 0;
    }
    const char *array = static_cast<const char *>(base);
    int lo = 0, hi = count - 1, mid, c;
    for (;;) {
        // Rounds up, so mid is above lo while the range has more than one element; rounding down
        // would loop forever on lo = mid with two elements left.
        mid = (lo + hi + 1) / 2;
        c = compare(key, array + size_t(mid) * size_t(size));
        // Tested after the comparison, so c belongs to the last remaining element when the
        // position is worked out.
        if (hi == lo) break;
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid;
    }
    *position = c > 0 ? mid + 1 : mid;
    return c == 0;
}

int _zid_ust_read_libident(FILE *file, char *buffer, int size)
{
    static const char s_marker[4] = {'(', '@', '@', ')'};
    if (!file || !buffer || size <= 0) return 0;
    int matched = 0, ch;
    while (matched < 4 && (ch = getc(file)) != EOF) {
        if (ch == s_marker[matched])
            matched++;
        else
            // A mismatch may itself open the marker, as in "((@@)".
            matched = ch == s_marker[0] ? 1 : 0;
    }
    if (matched < 4) return 0;
    int n = 0;
    while (n < size - 1 && (ch = getc(file)) != EOF) {
        buffer[n++] = char(ch);
        // The count includes the terminator when the text ended by itself. Text cut off by the
        // buffer or the end of the file is terminated below, and that byte is not counted.
        if (ch == '\0') return n;
    }
    buffer[n] = '\0';
    return n;
}

// ---- set-up ----

static void freeHostnames()
{
    // Both pointers are cleared, so this may run before the first set-up and more than once. Names
    // handed out earlier are invalid afterwards.
    free(ClassicHostname);
    ClassicHostname = nullptr;
    for (char **h = OtherHostnames; h && *h; h++) free(*h);
    free(OtherHostnames);
    OtherHostnames = nullptr;
}

void zidCommonInit(void)
{
    (void)s_embeddedIdent;
    zidInitTime();
    const char *debug = ZID_U8_getenv("ZIDDEBUG");
    if (debug) {
        std::string text(debug); // the getenv buffer is shared
        ZidSetDebugStr(text.c_str());
    }
    char host[256];
    // A failed lookup leaves an empty name; set-up continues.
    if (ZID_U8_gethostname(host, sizeof host) != 0) host[0] = '\0';
    freeHostnames();
    ClassicHostname = strdup(host);
    // Two zeroed entries: the host name and the null that ends the list, so no aliases are known.
    OtherHostnames = static_cast<char **>(calloc(2, sizeof(char *)));
    if (OtherHostnames) OtherHostnames[0] = strdup(host);
}

void zidCommonCleanup(void)
{
    // The logger goes first, so that nothing is logged to the file once it is closed.
    ZidSetLogger(nullptr);
    if (zidLogFP) fclose(zidLogFP);
    zidLogFP = nullptr;
    ZidDebug = 0;
    ZidDebugClient = 0;
    ZidDebugAppMsgRecvMask = ZidDebugAppMsgSendMask = 0xFFFFFFFFu;
    zidPollN = 0;
    zidPollLogD = 0;
    freeHostnames();
}

int ZidInitLocale(void)
{
    return ZID_U8_initlocale();
}

// ---- UTF-8 wrappers: the system layer's, under the library's own names ----

int ZID_U8_MultiByteToWideChar_Size(const char *text) { return QOR_U8_MultiByteToWideChar_Size(text); }
int ZID_U8_MultiByteToWideChar(const char *text, char16_t *out, int size)
{
    return QOR_U8_MultiByteToWideChar(text, out, size);
}
int ZID_U8_WideCharToMultiByte_Size(const char16_t *wide) { return QOR_U8_WideCharToMultiByte_Size(wide); }
int ZID_U8_WideCharToMultiByte(const char16_t *wide, char *out, int size)
{
    return QOR_U8_WideCharToMultiByte(wide, out, size);
}
int ZID_U8_fix_maxlen(const char *text, int len, int pos) { return QOR_U8_fix_maxlen(text, len, pos); }
char *ZID_U8_maxcpy(char *dst, const char *text, int size) { return QOR_U8_maxcpy(dst, text, size); }
char *ZID_U8_to_local(const char *text, char *dst, int size, int force)
{
    return QOR_U8_to_local(text, dst, size, force);
}
char *ZID_U8_from_local(const char *text, char *dst, int size, int force)
{
    return QOR_U8_from_local(text, dst, size, force);
}
int ZID_U8_initlocale(void) { return QOR_U8_initlocale(); }
int ZID_U8_access(const char *path, int mode) { return QOR_U8_access(path, mode); }
FILE *ZID_U8_fopen(const char *path, const char *mode) { return QOR_U8_fopen(path, mode); }
int ZID_U8_stat(const char *path, struct stat *status) { return QOR_U8_stat(path, status); }
int ZID_U8_putenv(const char *text) { return QOR_U8_putenv(text); }
const char *ZID_U8_getenv(const char *name) { return QOR_U8_getenv(name); }
int ZID_U8_GetModuleFileName(void *module, char *buffer, int size)
{
    return QOR_U8_GetModuleFileName(module, buffer, size);
}
int ZID_U8_GetUserName(char *buffer, unsigned *size) { return QOR_U8_GetUserName(buffer, size); }
int ZID_U8_gethostname(char *buffer, int size) { return QOR_U8_gethostname(buffer, size); }

int reg_query_HKLM(const char *path, char *dst, int *size_inout)
{
    if (!path || !dst || !size_inout) return -1;
    const char *slash = strrchr(path, '\\');
    // The path needs a key and a value name with a backslash between them; "Name" alone or "\Name"
    // is refused.
    if (!slash || slash == path) return -1;
    if (slash - path > 255 || strlen(slash + 1) > 255) return -1;
    // Positive rather than -1, which marks bad arguments. dst stays unwritten, and expandReference
    // takes any non-zero result as a failure.
    return 1; // no registry on this platform: the value cannot be read
}

// ---- path search ----

namespace {

const size_t kMaxPath = 1022; // characters of an expanded entry

// Expands one "$(NAME)" reference at *p (pointing at "$("); appends to path. false when the
// reference is unterminated, unknown or too long; *p is then left where scanning stopped.
bool expandReference(const char **p, std::string &path)
{
    const char *s = *p + 2;
    int depth = 1;
    const char *e = s;
    for (; *e; e++) {
        // Counts nested parentheses, so "$(A(B))" has the name "A(B)" instead of ending at the
        // first ")".
        if (*e == '(') depth++;
        if (*e == ')' && --depth == 0) break;
    }
    if (*e != ')') {
        *p = s;
        return false;
    }
    *p = e + 1;
    std::string name(s, e);
    if (name.size() > 255) return false;
    std::string value;
    // A backslash in the name selects the registry, otherwise it is an environment variable.
    if (name.find('\\') == std::string::npos) {
        const char *v = ZID_U8_getenv(name.c_str());
        if (!v) return false;
        value = v;
    } else {
        char buf[1024];
        int size = sizeof buf;
        if (reg_query_HKLM(name.c_str(), buf, &size) != 0) return false;
        value = buf;
    }
    // The value is added as it is: separators inside it do not split the entry, and references
    // inside it are not expanded.
    if (path.size() + value.size() > kMaxPath) return false;
    path += value;
    return true;
}

bool isSep(char c)
{
    return c == ';' || c == ':';
}

bool usable(const std::string &path, bool wantFile)
{
    struct stat st;
    // A missing path, the wrong type and a lack of read permission all count as not usable.
    if (ZID_U8_stat(path.c_str(), &st) != 0) return false;
    if (wantFile ? !S_ISREG(st.st_mode) : !S_ISDIR(st.st_mode)) return false;
    return ZID_U8_access(path.c_str(), R_OK) == 0;
}

} // namespace

// Returns the first entry that passes, as a heap string the caller frees. With file "x.cfg", the
// list "/a;!/b" tries /a/x.cfg and otherwise returns /b/x.cfg whether or not it exists.
char *ZID_U8_pathfind(const char *pathList, const char *file, const char *dflt)
{
    const char *p = pathList ? pathList : "";
    while (*p) {
        while (isSep(*p)) p++;
        if (!*p) break;
        // A leading '!' accepts the entry without looking at the disk; it must still expand
        // properly.
        bool noTest = *p == '!';
        if (noTest) p++;
        std::string path;
        bool bad = false;
        // Without this the colon would split "C:/x" in two. It also means that a one-character
        // entry followed by ':' is read as a drive.
        if (p[0] && p[1] == ':') { // a drive, taken as it is
            path.append(p, 2);
            p += 2;
        }
        while (*p && !isSep(*p) && !bad) {
            if (p[0] == '$' && p[1] == '(') {
                bad = !expandReference(&p, path);
            } else {
                path += *p++;
                bad = path.size() > kMaxPath;
            }
        }
        while (*p && !isSep(*p)) p++; // rest of a skipped entry
        // An entry with an unknown reference or excessive length is passed over, and the search
        // goes on with the next.
        if (bad || path.empty()) continue;
        // Paths inside the program use '/', which every platform accepts.
        std::string candidate = path;
        if (file) {
            // Counts the '/' and the terminator, so a joined path fits in 1024 bytes.
            if (path.size() + 1 + strlen(file) + 1 > 1024) continue;
            candidate += '/';
            candidate += file;
        }
        if (noTest || usable(candidate, file != nullptr)) return strdup(candidate.c_str());
    }
    return dflt ? strdup(dflt) : nullptr;
}

// Log output layer: per-thread line assembly, the ring buffer that every text passes, the
// writer thread (thread kind 1) that drains the ring into the log file, and the line formats of
// information, usage, tagged and time-stamp lines. The cycle only formats and copies into the
// ring under a short lock; the disk is touched by the writer thread while it runs, and by a
// thread outside the cycle that finds the ring full (it writes the ring out itself rather than
// lose its text). What the cycle cannot put into a full ring is counted and said in the log as
// soon as there is room again.
#include "core/rt/Log.h"
#include "core/rt/Log_Internal.h"

#include "core/rt/SimCore.h"
#include "core/rt/SysTime.h"
#include "core/rt/VKThread.h"
#include "sys/QOR_U8.h"
#include "sys/QORThread.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

std::atomic<int> Log_nLog{0};
int (*LogOutputHook)(int errClass, const char *text, int kind) = nullptr;
std::atomic<void (*)(void)> LogOtherIO{nullptr};

tLogShared LogShared{.SizeLimit = LOG_SIZE_LIMIT_DEFAULT,
                     .SizeOffsetEW = LOG_SIZE_OFFSET_EW_DEFAULT};

// ---- ring buffer ----
//
// Writers append under AppendLock and publish the write position with release order; the
// drainer (writer thread, or a writing thread when none runs) holds DrainLock, reads up to the
// published write position and gives the space back through the read position. One byte stays
// free, so read == write means empty.

static char rbufstatic[LOG_RBUF_SIZE_MIN];

static struct {
    char *Buf = rbufstatic;       // the buffer: rbufstatic or a larger heap buffer
    int Size = LOG_RBUF_SIZE_MIN; // bytes
    std::atomic<int> RdPos{0};    // next byte to write out
    std::atomic<int> WrPos{0};    // next free byte
} RBuf;

static std::mutex AppendLock;           // serialises appends (and position resets)
static std::mutex DrainLock;            // serialises draining into the stream
static std::atomic<FILE *> Fp{nullptr}; // output stream; NULL: not chosen yet (stdout)
static std::atomic<int> FileFd{-1};     // descriptor of the open log file (signal-safe path)

// Writer thread
static std::atomic<int> WriterRunning{0}; // the writer thread owns the draining
static std::atomic<int> Finish{0};        // asks the writer to end once the ring is empty
static tQORSemaphore *WakeSem = nullptr;  // wakes the writer early (finish request)
static tQORSemaphore *DoneSem = nullptr;  // signalled by the writer as it ends

// Per-thread assembly of one information line.
static thread_local char tl_Line[LOG_FMT_BUF_SIZE];
static thread_local int tl_Len = 0;

// The thread that polls the log once per cycle (LogPoll): the cycle, which never waits for room
// in the ring while the loop runs.
static thread_local bool tl_PollThread = false;

// Bytes of text that a full ring could not take and the log has not told of yet.
static std::atomic<uint64_t> DroppedBytes{0};

static FILE *stream()
{
    FILE *fp = Fp.load(std::memory_order_acquire);
    return fp != nullptr ? fp : stdout;
}

FILE *Log_CurrentStream(void)
{
    return Fp.load();
}

void Log_MarkPollThread(void)
{
    tl_PollThread = true;
}

static int ringHeld(int rd, int wr)
{
    return wr >= rd ? wr - rd : RBuf.Size - rd + wr;
}

static int ringFree(void)
{
    return RBuf.Size - 1 -
           ringHeld(RBuf.RdPos.load(std::memory_order_acquire),
                    RBuf.WrPos.load(std::memory_order_relaxed));
}

// Copies text into the ring, which has room for it; AppendLock held.
static void ringPut(const char *text, int n)
{
    if (LogShared.Copy2Screen.load(std::memory_order_relaxed)) fwrite(text, 1, (size_t)n, stdout);
    int wr = RBuf.WrPos.load(std::memory_order_relaxed);
    int first = RBuf.Size - wr < n ? RBuf.Size - wr : n;
    memcpy(RBuf.Buf + wr, text, (size_t)first);
    memcpy(RBuf.Buf, text + first, (size_t)(n - first));
    wr += n;
    if (wr >= RBuf.Size) wr -= RBuf.Size;
    RBuf.WrPos.store(wr, std::memory_order_release);
}

// The line that tells of text a full ring dropped, into note (64 bytes); its length, 0 when
// nothing was dropped.
static int droppedNote(char *note, uint64_t *bytes)
{
    *bytes = DroppedBytes.load(std::memory_order_relaxed);
    if (*bytes == 0) return 0;
    int len = snprintf(note, 64, "\t\t%llu log bytes dropped\n", (unsigned long long)*bytes);
    return len < 64 ? len : 63;
}

// Tells of dropped text when the ring has room for the line; AppendLock held.
static void sayDropped(void)
{
    char note[64];
    uint64_t bytes;
    const int len = droppedNote(note, &bytes);
    if (len == 0 || ringFree() < len) return;
    ringPut(note, len);
    DroppedBytes.fetch_sub(bytes, std::memory_order_relaxed);
}

// Writes one contiguous block of the ring to the stream; DrainLock held. Bytes written.
static int drainBlock()
{
    int rd = RBuf.RdPos.load(std::memory_order_relaxed);
    int wr = RBuf.WrPos.load(std::memory_order_acquire);
    if (rd == wr) return 0;
    int end = wr > rd ? wr : RBuf.Size;
    fwrite(RBuf.Buf + rd, 1, (size_t)(end - rd), stream());
    RBuf.RdPos.store(end == RBuf.Size ? 0 : end, std::memory_order_release);
    return end - rd;
}

// Writes everything the ring holds to the stream.
static void drainAll()
{
    std::lock_guard<std::mutex> lock(DrainLock);
    while (drainBlock() > 0) {
    }
}

// Whether the calling thread may wait for room in a full ring (and write it out itself): every
// thread but the cycle, which polls the log, while the loop runs; the cycle too when it hands
// the text to the stream anyway (no writer thread). Never in memory mode, where the text has to
// stay in the ring until the file is known, nor while the ring's text is already on the screen.
static bool mayWait(bool mustWrite)
{
    if (LogShared.MemOnly.load(std::memory_order_relaxed) ||
        LogShared.Copy2Screen.load(std::memory_order_relaxed))
        return false;
    if (mustWrite || !WriterRunning.load(std::memory_order_acquire)) return true;
    return !tl_PollThread || SimCore.State == SCState_ShutDown;
}

// Puts text (n bytes) into the ring behind the time stamp that is due and the note of dropped
// text; when the ring cannot take all of it, a thread that may wait writes the ring out and
// tries again, any other drops the text whole and counts it. mustWrite: the text is not to be
// dropped (a tagged line: the run's start and end lines).
static void ringWrite(const char *text, int n, bool mustWrite)
{
    const bool wait = mayWait(mustWrite);
    for (int attempt = 0;; ++attempt) {
        {
            std::lock_guard<std::mutex> lock(AppendLock);
            if (Fp.load(std::memory_order_relaxed) == nullptr) Fp.store(stdout);
            double stamp = LogShared.StampTime.load(std::memory_order_relaxed);
            char line[64];
            int stampLen = 0;
            if (stamp - LogShared.LastStampTime.load(std::memory_order_relaxed) > 2.0) {
                stampLen = snprintf(line, sizeof line, "TIME\t%.3f\n", stamp);
                if (stampLen >= (int)sizeof line) stampLen = (int)sizeof line - 1;
            }
            char note[64];
            uint64_t bytes;
            const int noteLen = droppedNote(note, &bytes);
            if (stampLen + noteLen + n <= ringFree()) {
                if (stampLen > 0) {
                    LogShared.LastStampTime.store(stamp, std::memory_order_relaxed);
                    ringPut(line, stampLen);
                }
                if (noteLen > 0) {
                    ringPut(note, noteLen);
                    DroppedBytes.fetch_sub(bytes, std::memory_order_relaxed);
                }
                ringPut(text, n);
                return;
            }
            // Other threads may fill what a drain freed; a writer that cannot keep its place
            // for long gives up like the cycle.
            if (!wait || attempt >= 100) {
                if (LogShared.Copy2Screen.load(std::memory_order_relaxed))
                    fwrite(text, 1, (size_t)n, stdout);
                if (DroppedBytes.fetch_add((uint64_t)n, std::memory_order_relaxed) == 0 &&
                    WriterRunning.load(std::memory_order_acquire))
                    QORSemaphore_Signal(WakeSem); // the room that is wanted comes sooner
                return;
            }
        }
        drainAll();
    }
}

// After a text entered the ring: without a writer thread the calling thread writes the ring out;
// the screen's copy is flushed. noFlush non-zero leaves both for later.
static void flushAfterWrite(int noFlush)
{
    if (noFlush) return;
    if (!LogShared.MemOnly.load(std::memory_order_relaxed) &&
        !WriterRunning.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(DrainLock);
        while (drainBlock() > 0) {
        }
        fflush(stream());
    }
    // With the writer thread running the stream is flushed there: a flush here would put disk
    // I/O into the cycle.
    if (LogShared.Copy2Screen.load(std::memory_order_relaxed) ||
        LogShared.ProblemsAlso2Screen.load(std::memory_order_relaxed))
        fflush(stdout);
}

void Log_RingWrite(const char *text, int n, int noFlush)
{
    if (n <= 0) return;
    ringWrite(text, n, false);
    flushAfterWrite(noFlush);
}

// Tagged lines mark the run's events (its start, its end, the shut-down): they wait for room
// wherever they come from.
static void ringWriteTagged(const char *line, int n, int noFlush)
{
    ringWrite(line, n, true);
    flushAfterWrite(noFlush);
}

void Log_RingToStdout(void)
{
    std::lock_guard<std::mutex> lock(AppendLock);
    int rd = RBuf.RdPos.load(std::memory_order_acquire);
    int wr = RBuf.WrPos.load(std::memory_order_relaxed);
    if (wr >= rd) {
        fwrite(RBuf.Buf + rd, 1, (size_t)(wr - rd), stdout);
    } else {
        fwrite(RBuf.Buf + rd, 1, (size_t)(RBuf.Size - rd), stdout);
        fwrite(RBuf.Buf, 1, (size_t)wr, stdout);
    }
    fflush(stdout);
}

// Back to the static buffer (size 0) or to a heap buffer of size bytes, emptied. Only while no
// writer thread runs. A heap buffer that cannot be had leaves the static one.
static void ringReset(int size)
{
    std::lock_guard<std::mutex> drain(DrainLock);
    std::lock_guard<std::mutex> append(AppendLock);
    char *buf = rbufstatic;
    if (size > LOG_RBUF_SIZE_MIN) {
        buf = RBuf.Buf != rbufstatic && RBuf.Size == size ? RBuf.Buf : (char *)malloc((size_t)size);
        if (buf == nullptr) {
            buf = rbufstatic;
            size = LOG_RBUF_SIZE_MIN;
        }
    } else {
        size = LOG_RBUF_SIZE_MIN;
    }
    if (RBuf.Buf != rbufstatic && RBuf.Buf != buf) free(RBuf.Buf);
    RBuf.Buf = buf;
    RBuf.Size = size;
    RBuf.RdPos.store(0);
    RBuf.WrPos.store(0);
}

// ---- writer thread ----

static void *writerThread(void *)
{
    for (;;) {
        if (Finish.load(std::memory_order_acquire) &&
            RBuf.RdPos.load() == RBuf.WrPos.load(std::memory_order_acquire)) {
            Finish.store(0);
            break;
        }
        if (!Finish.load(std::memory_order_acquire)) QORSemaphore_TimedWait(WakeSem, 250000);

        // Blocks of the ring, a short pause between them, flushes at most every 0.2 s.
        bool wrote = false;
        for (;;) {
            int n;
            {
                std::lock_guard<std::mutex> lock(DrainLock);
                n = drainBlock();
                if (n > 0) {
                    wrote = true;
                    double now = SysGetTime();
                    if (now - LogShared.LastFlushTime.load() > 0.2) {
                        fflush(stream());
                        LogShared.LastFlushTime.store(now);
                    }
                }
            }
            if (n == 0) break;
            if (RBuf.RdPos.load() != RBuf.WrPos.load(std::memory_order_acquire) &&
                !Finish.load(std::memory_order_acquire))
                QORSemaphore_TimedWait(WakeSem, 50000);
        }
        if (wrote) {
            {
                // The ring has room now: what it dropped meanwhile is told of.
                std::lock_guard<std::mutex> lock(AppendLock);
                sayDropped();
            }
            std::lock_guard<std::mutex> lock(DrainLock);
            while (drainBlock() > 0) {
            }
            fflush(stream());
        }
        if (void (*other)(void) = LogOtherIO) other();
    }
    WriterRunning.store(0, std::memory_order_release);
    QORSemaphore_Signal(DoneSem);
    VKTh_Exit(VKTh_Logging);
}

// Asks the writer to finish and waits at most tries * stepUs for it. True when it ended (or
// none ran).
static bool stopWriter(int tries, uint32_t stepUs)
{
    if (!WriterRunning.load(std::memory_order_acquire)) return true;
    Finish.store(1, std::memory_order_release);
    QORSemaphore_Signal(WakeSem);
    for (int i = 0; i < tries; ++i)
        if (QORSemaphore_TimedWait(DoneSem, stepUs) == 0) break;
    if (WriterRunning.load(std::memory_order_acquire)) return false;
    // It has signalled its end; let its thread object reach the finished state so that the next
    // start makes a fresh one.
    for (int i = 0; i < 2000 && VKTh_isActive(VKTh_Logging); ++i) SysUSleep(1000);
    return true;
}

// ---- initialisation and clean-up ----

static uint64_t envUnsigned(const char *name, bool *set)
{
    const char *text = QOR_U8_getenv(name);
    *set = text != nullptr && *text >= '0' && *text <= '9';
    return *set ? (uint64_t)strtoull(text, nullptr, 10) : 0;
}

static void closeFile()
{
    FileFd.store(-1);
    FILE *fp = Fp.exchange(stdout);
    if (fp != nullptr && fp != stdout) fclose(fp);
    LogShared.Output2File.store(0);
}

// A newly opened file takes what was collected before it was known. A file that cannot take it
// (full disk) is refused: the text stays in the ring for the screen, *err says why.
static bool takeCollected(FILE *fp, int *err)
{
    std::lock_guard<std::mutex> drain(DrainLock);
    std::lock_guard<std::mutex> append(AppendLock); // nothing enters while the text may go back
    const int rd = RBuf.RdPos.load();
    Fp.store(fp);
    while (drainBlock() > 0) {
    }
    errno = 0;
    if (fflush(fp) == 0 && !ferror(fp)) return true;
    *err = errno != 0 ? errno : EIO;
    RBuf.RdPos.store(rd);
    Fp.store(stdout);
    return false;
}

static int logInit(const char *fname, bool singleThread)
{
    static const char stopMsg[] = "Log can't be initialized - existing thread won't stop.";
    if (!stopWriter(10, 1000000)) {
        LogErrF(EC_General, "%s", stopMsg);
        printf("%s\n", stopMsg);
        return -1;
    }
    if (WakeSem == nullptr) WakeSem = QORSemaphore_Create(0);
    if (DoneSem == nullptr) DoneSem = QORSemaphore_Create(0);
    while (QORSemaphore_TryWait(WakeSem) == 0) {
    }
    while (QORSemaphore_TryWait(DoneSem) == 0) {
    }

    bool set;
    uint64_t v = envUnsigned("LOG_SIZE_LIMIT", &set);
    if (set && v > LogShared.SizeLimit) LogShared.SizeLimit = v;
    v = envUnsigned("LOG_SIZE_OFFSET_EW", &set);
    if (set && v > LogShared.SizeOffsetEW) LogShared.SizeOffsetEW = v;
    LogShared.SizeCounter.store(0);
    LogShared.SizeMsgIssued.store(0);
    LogShared.SizeMsgIssuedEW.store(0);

    int size = RBuf.Size;
    v = envUnsigned("LOG_BUF_SIZE", &set);
    if (set)
        size = v < LOG_RBUF_SIZE_MIN ? LOG_RBUF_SIZE_MIN : v > 0x40000000u ? 0x40000000 : (int)v;
    if (!(LogShared.MemOnly.load() && size == RBuf.Size)) {
        ringReset(size);
        Log_nError.store(0);
        Log_nWarn.store(0);
        Log_nLog.store(0);
        LogShared.LastStampTime.store(0.0);
        LogShared.LastFlushTime.store(0.0);
    }

    if (!Log_HaveErrClasses()) LogInitErrClasses();
    LogShared.ProblemsAlso2Screen.store(0);
    LogOtherIO = nullptr;
    closeFile();

    int result = 0, err = 0;
    if (fname == nullptr) {
        LogShared.MemOnly.store(0);
    } else if (strcmp(fname, LOG_BUFFER_NAME) == 0) {
        LogShared.MemOnly.store(1);
    } else if (*fname == '\0') {
        LogShared.MemOnly.store(0);
        if (LogShared.Copy2Screen.load()) LogEmpty(); // already shown on the screen
    } else {
        LogShared.MemOnly.store(0);
        FILE *fp = QOR_U8_fopen(fname, "a");
        struct stat st;
        const uint64_t existing =
            fp != nullptr && fstat(fileno(fp), &st) == 0 ? (uint64_t)st.st_size : 0;
        if (fp == nullptr) {
            err = errno;
            result = -1;
        } else if (!takeCollected(fp, &err)) {
            fclose(fp);
            result = -1;
        } else {
            LogShared.Output2File.store(1);
            LogShared.SizeCounter.store(existing);
            FileFd.store(fileno(fp));
        }
    }

    LogShared.Copy2Screen.store(0);
    if (!singleThread && VKTh_AttribGet(VKTh_Logging, VKTh_Attr_MultiThread)) {
        WriterRunning.store(1, std::memory_order_release);
        int rc = VKTh_Create(VKTh_Logging, writerThread);
        if (rc != 0) {
            WriterRunning.store(0, std::memory_order_release);
            LogErrF(EC_General, "Can't create log thread (returns %d)", rc);
            return -1;
        }
    }
    // Raised priorities refused before the log existed are reported now.
    VKTh_WarnPriorityDenied();

    if (result < 0) {
        errno = err; // the reason the file could not be opened or written, for the caller
        return -1;
    }
    return LogShared.Output2File.load() && LogShared.SizeCounter.load() != 0 ? 1 : 0;
}

int LogInit(const char *fname)
{
    return logInit(fname, false);
}
int LogInitSingleThread(const char *fname)
{
    return logInit(fname, true);
}

void LogCleanup(void)
{
    static const char stopMsg[] = "Log thread won't stop.";
    if (!stopWriter(100, 100000)) {
        LogErrF(EC_General, "%s", stopMsg);
        printf("%s\n", stopMsg);
    }
    if (!LogShared.Copy2Screen.load()) {
        drainAll();
        {
            std::lock_guard<std::mutex> lock(AppendLock);
            sayDropped();
        }
        drainAll();
    }
    DroppedBytes.store(0);
    FILE *fp = stream();
    if (LogShared.Copy2Screen.load() || LogShared.ProblemsAlso2Screen.load() || fp == stdout)
        fflush(stdout);
    if (fp != stdout) fflush(fp);
    closeFile();

    // Back to the initial state. A writer that would not stop keeps the ring it drains.
    Fp.store(nullptr);
    LogShared.MemOnly.store(0);
    if (!WriterRunning.load()) ringReset(LOG_RBUF_SIZE_MIN);
    Log_nError.store(0);
    Log_nWarn.store(0);
    Log_nLog.store(0);
    LogShared.SizeCounter.store(0);
    LogShared.SizeLimit = LOG_SIZE_LIMIT_DEFAULT;
    LogShared.SizeOffsetEW = LOG_SIZE_OFFSET_EW_DEFAULT;
    LogShared.SizeMsgIssued.store(0);
    LogShared.SizeMsgIssuedEW.store(0);
    LogShared.StampTime.store(0.0);
    LogShared.LastStampTime.store(0.0);
    LogShared.LastFlushTime.store(0.0);
    LogShared.Copy2Screen.store(0);
    LogShared.ProblemsAlso2Screen.store(0);
    Finish.store(0);
    Log_FreeErrClasses();
    Log_ResetReportState();
    LogOutputHook = nullptr;
    LogOtherIO = nullptr;
    tl_Len = 0;
    tl_PollThread = false;
}

void LogClose(void)
{
    LogCleanup();
}

// ---- information, usage and tagged lines ----

// Formats into buf (LOG_FMT_BUF_SIZE bytes), cut to fit; the length. *cut (when given) tells
// whether the text was longer than the buffer.
static int formatV(char *buf, const char *fmt, va_list ap, bool *cut = nullptr)
{
    int n = vsnprintf(buf, LOG_FMT_BUF_SIZE, fmt != nullptr ? fmt : "", ap);
    if (cut != nullptr) *cut = n >= LOG_FMT_BUF_SIZE;
    if (n < 0) {
        buf[0] = '\0';
        return 0;
    }
    return n < LOG_FMT_BUF_SIZE ? n : LOG_FMT_BUF_SIZE - 1;
}

// Hands the calling thread's assembled line on: to the hook, then to the ring unless consumed.
// A line handed on before its newline came (it would not fit the buffer) gets one, so that the
// next line starts on a line of its own.
static void emitLine()
{
    if (tl_Len > 0 && tl_Line[tl_Len - 1] != '\n') {
        if (tl_Len < LOG_FMT_BUF_SIZE - 1)
            tl_Line[tl_Len++] = '\n';
        else
            tl_Line[tl_Len - 1] = '\n';
    }
    tl_Line[tl_Len] = '\0';
    int (*hook)(int, const char *, int) = LogOutputHook;
    if (hook == nullptr || hook(-1, tl_Line, LogKind_Info) == 0) Log_RingWrite(tl_Line, tl_Len, 0);
    tl_Len = 0;
}

// The information path for a formatted text of n bytes; cut: the text was cut at the
// formatting buffer's end (its line ends there).
static void logInfoText(const char *text, int n, bool cut)
{
    if (LogShared.Output2File.load(std::memory_order_relaxed)) {
        if (LogShared.SizeCounter.load(std::memory_order_relaxed) >= LogShared.SizeLimit) {
            if (LogShared.SizeMsgIssued.exchange(1) == 0) {
                if (LogShared.SizeCounter.load() >= LogShared.SizeLimit + LogShared.SizeOffsetEW) {
                    LogShared.SizeMsgIssuedEW.store(1);
                    Log_RingWrite(Log_MsgSuppressedAll, sizeof Log_MsgSuppressedAll - 1, 0);
                } else {
                    Log_RingWrite(Log_MsgSuppressedInfo, sizeof Log_MsgSuppressedInfo - 1, 0);
                }
            }
            return;
        }
        LogShared.SizeCounter.fetch_add((uint64_t)n, std::memory_order_relaxed);
    }
    if (LogShared.ProblemsAlso2Screen.load(std::memory_order_relaxed))
        fwrite(text, 1, (size_t)n, stdout);
    Log_nLog.fetch_add(1, std::memory_order_relaxed);

    const int cap = LOG_FMT_BUF_SIZE - 1; // room for the terminator
    if (tl_Len > 0 && tl_Len + n > cap) emitLine();
    if (tl_Len == 0 && (n == 0 || text[0] != '\t')) {
        tl_Line[0] = tl_Line[1] = '\t';
        tl_Len = 2;
    }
    int take = n < cap - tl_Len ? n : cap - tl_Len;
    memcpy(tl_Line + tl_Len, text, (size_t)take);
    tl_Len += take;
    if ((tl_Len > 0 && tl_Line[tl_Len - 1] == '\n') || take < n || cut) {
        // A whole line, or one cut at a buffer's end: that ends it here rather than lose its
        // newline (emitLine gives it one).
        Log_nLog.fetch_add(1, std::memory_order_relaxed);
        emitLine();
    }
}

void Log_InfoV(const char *fmt, va_list ap)
{
    char buf[LOG_FMT_BUF_SIZE];
    bool cut;
    int n = formatV(buf, fmt, ap, &cut);
    logInfoText(buf, n, cut);
}

void Log(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    Log_InfoV(fmt, ap);
    va_end(ap);
}

void LogUsage(const char *fmt, ...)
{
    char buf[LOG_FMT_BUF_SIZE];
    va_list ap;
    va_start(ap, fmt);
    bool cut;
    int n = formatV(buf, fmt, ap, &cut);
    va_end(ap);
    if (cut) buf[n - 1] = '\n'; // the next text starts on its own line
    Log_nLog.fetch_add(1, std::memory_order_relaxed);
    Log_RingWrite(buf, n, 0);
}

// Tagged line "<tag>\t<text>\n" into line (LOG_FMT_BUF_SIZE + 64 bytes); its length.
static int formatTagged(char *line, const char *tag, const char *fmt, va_list ap)
{
    const int size = LOG_FMT_BUF_SIZE + 64;
    int len = 0;
    if (tag != nullptr && *tag != '\0') {
        len = snprintf(line, 64, "%s\t", tag);
        if (len >= 64) { // a tag too long is cut, the tab kept
            len = 63;
            line[62] = '\t';
        }
    }
    char text[LOG_FMT_BUF_SIZE];
    int n = formatV(text, fmt, ap);
    if (n > size - 2 - len) n = size - 2 - len;
    memcpy(line + len, text, (size_t)n);
    len += n;
    line[len++] = '\n';
    line[len] = '\0';
    return len;
}

void LogSpecial(int noFlush, const char *tag, const char *fmt, ...)
{
    char line[LOG_FMT_BUF_SIZE + 64];
    va_list ap;
    va_start(ap, fmt);
    int len = formatTagged(line, tag, fmt, ap);
    va_end(ap);
    Log_nLog.fetch_add(1, std::memory_order_relaxed);
    ringWriteTagged(line, len, noFlush);
}

void LogSpecialH(int hookKind, int noFlush, const char *tag, const char *fmt, ...)
{
    char line[LOG_FMT_BUF_SIZE + 64];
    va_list ap;
    va_start(ap, fmt);
    int len = formatTagged(line, tag, fmt, ap);
    va_end(ap);
    Log_nLog.fetch_add(1, std::memory_order_relaxed);
    int (*hook)(int, const char *, int) = LogOutputHook;
    if (hook != nullptr && hook(-1, line, hookKind) != 0) return;
    ringWriteTagged(line, len, noFlush);
}

void LogTimeStamp(void)
{
    double stamp = LogShared.StampTime.load();
    LogShared.LastStampTime.store(stamp);
    char line[64];
    int len = snprintf(line, sizeof line, "TIME\t%.3f\n", stamp);
    Log_RingWrite(line, len < (int)sizeof line ? len : (int)sizeof line - 1, 0);
}

// ---- stream and ring control ----

void LogFlush(void)
{
    {
        // What the ring holds goes out too: a writer thread drains it only every 0.25 s, and a
        // program that ends right after a failed start would leave the reason in memory.
        std::lock_guard<std::mutex> lock(DrainLock);
        if (!LogShared.MemOnly.load() && !LogShared.Copy2Screen.load())
            while (drainBlock() > 0) {
            }
        fflush(stream());
    }
    if (LogShared.Copy2Screen.load() || LogShared.ProblemsAlso2Screen.load()) fflush(stdout);
}

void LogEmpty(void)
{
    std::lock_guard<std::mutex> drain(DrainLock);
    std::lock_guard<std::mutex> append(AppendLock);
    RBuf.RdPos.store(0);
    RBuf.WrPos.store(0);
}

void LogProblemsAlsoToScreen(int on)
{
    LogShared.ProblemsAlso2Screen.store(on != 0 && LogShared.Output2File.load() ? 1 : 0);
}

int LogFileOpen(void)
{
    return LogShared.Output2File.load();
}

void LogSignalSafe(const char *line)
{
    const int fd = FileFd.load();
    if (fd < 0) return;
    // Only atomic loads and write(2): a writer thread draining at the same moment may repeat a
    // block, which is acceptable for the last lines of a program that ends.
    const int rd = RBuf.RdPos.load();
    const int wr = RBuf.WrPos.load();
    if (wr > rd) {
        (void)!write(fd, RBuf.Buf + rd, (size_t)(wr - rd));
    } else if (wr < rd) {
        (void)!write(fd, RBuf.Buf + rd, (size_t)(RBuf.Size - rd));
        (void)!write(fd, RBuf.Buf, (size_t)wr);
    }
    RBuf.RdPos.store(wr);
    (void)!write(fd, line, strlen(line));
}

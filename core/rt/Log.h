// The program's log: information, usage and tagged lines, warnings and errors by error class,
// collected in a ring buffer that a writer thread (thread kind 1) drains into one log file per
// program run, so the cycle never waits for the disk. A text the cycle cannot put into a full
// ring is dropped and counted ("<n> log bytes dropped" follows once there is room); every other
// thread, and a tagged line from anywhere, writes the ring out and waits for room instead. Also the error classes with their actions
// and warning limits, and the per-cycle run poll that ends a run after errors.
#pragma once

#include <atomic>
#include <cstdarg>

struct tInfo;

// ---- sizes and limits ----

enum {
    LOG_RBUF_SIZE_MIN = 20480,    // ring size of the static buffer; LOG_BUF_SIZE never less
    LOG_FMT_BUF_SIZE = 2048,      // formatting buffer and per-thread line buffer [bytes]
    LOG_ERRCLASS_TXT_LEN = 79,    // longest class text kept [characters]
    LOG_ERRCLASS_INIT_COUNT = 36, // class table size at creation (classes 0..35)
    // Largest class number the table grows to. Keys "ErrorClass.<n>" with a larger or negative
    // n are refused with a warning, and LogDefineErrClass refuses larger numbers (-1), so the
    // table never exceeds 288 records.
    LOG_ERRCLASS_MAX = 255
};

// Defaults of the size limits; the environment variables LOG_SIZE_LIMIT and
// LOG_SIZE_OFFSET_EW raise them (smaller values are ignored), LOG_BUF_SIZE sets the ring size.
#define LOG_SIZE_LIMIT_DEFAULT     10485760u // informational text per file [bytes]
#define LOG_SIZE_OFFSET_EW_DEFAULT 10485760u // extra allowance for warnings and errors [bytes]

// The name that makes LogInit keep text in memory until a real file is opened.
#define LOG_BUFFER_NAME "@LogBuffer@"

// ---- error classes ----

enum {
    EC_General = 0,
    EC_Init = 1,
    EC_Sim = 2,
    EC_CycleTime = 3,
    EC_EngineStalled = 4,
    EC_TrailerArtAngle = 5,
    EC_HardwareIO = 6,
    EC_GPUSensor = 7,
    EC_FirstUser = 8 // 8..35 free for user classes; larger numbers grow the table
};

// Actions of a class (parameter names "stop", "abort", "abort1", "abort10", "abort30", "warn",
// "ignore").
enum {
    ECA_Undefined = 0,
    ECA_Stop = 1,
    ECA_Abort = 2,
    ECA_Abort1 = 3,  // ends the run 1 s of simulation time after the error
    ECA_Abort10 = 4, // ... 10 s after
    ECA_Abort30 = 5, // ... 30 s after
    ECA_Warn = 6,    // errors of the class count as warnings
    ECA_Ignore = 7   // reports of the class are dropped
};

// Report kinds handed to the output hook and LogVariadic; other kinds are information.
enum { LogKind_Info = 0, LogKind_Warn = 1, LogKind_Err = 2 };

// ---- counters (read by any module without locks) ----

extern std::atomic<int> Log_nError;      // errors since the last reset of the counters
extern std::atomic<int> Log_nWarn;       // warnings let through by the warning limits
extern std::atomic<int> Log_nLog;        // information, usage and tagged texts
extern std::atomic<int> Log_TriggerSave; // save flag of the class of the latest error

// ---- hooks ----

// Offered every text before it is logged: (class, text, kind). Information and tagged lines come
// as class -1 (kind 0, or the hook kind of LogSpecialH); reports as their class with kind 1 or
// 2 and the formatted text (NULL for LogWarn/LogErr). Non-zero: consumed, not logged.
extern int (*LogOutputHook)(int errClass, const char *text, int kind);
// Called by the writer thread after each of its flushes (set while the writer runs: LogInit
// clears it).
extern std::atomic<void (*)(void)> LogOtherIO;

// ---- output layer ----

// (Re)initialises the log and starts the writer thread (when kind 1's multi-thread flag is
// set). fname NULL: standard output; LOG_BUFFER_NAME: memory only; "": standard output,
// emptying the ring when it was shown on the screen; else the file is opened for appending and
// receives everything collected so far. 0; 1 when the file already had content; -1 on failure.
int LogInit(const char *fname);
// The same without the writer thread: each text goes to the stream from the calling thread.
int LogInitSingleThread(const char *fname);
// Stops the writer thread, writes what is left, closes the file and resets the whole log state,
// error classes included.
void LogCleanup(void);
void LogClose(void); // = LogCleanup

void Log(const char *fmt, ...) __attribute__((format(printf, 1, 2)));      // information
void LogUsage(const char *fmt, ...) __attribute__((format(printf, 1, 2))); // written unchanged
// Tagged line "<tag>\t<text>\n" (no tag part for NULL or ""); noFlush non-zero leaves it in
// the ring without flushing.
void LogSpecial(int noFlush, const char *tag, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
// The same, first offered to LogOutputHook as (-1, line, hookKind).
void LogSpecialH(int hookKind, int noFlush, const char *tag, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));
void LogTimeStamp(void); // "TIME\t%.3f\n" with the current simulation time, now
void LogFlush(void);     // writes out what the ring holds and flushes the output stream
void LogEmpty(void);     // discards everything in the ring
// ProblemsAlso2Screen = 1 only when on is non-zero and a log file is open, else 0.
void LogProblemsAlsoToScreen(int on);
void LogPrint(void); // debug dump of the log state to standard output
// 1 while a log file is open (and took the text collected before it).
int LogFileOpen(void);
// For a signal handler that ends the program: what the ring still holds, then line, straight
// to the open log file (no lock, no allocation, async-signal-safe). Without a file: nothing.
void LogSignalSafe(const char *line);

// ---- warnings, errors and classes ----

void LogErrF(unsigned errClass, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void LogErrStr(unsigned errClass, const char *text);
void LogErr(unsigned errClass); // text: the class's text
void LogWarnF(unsigned errClass, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void LogWarnStr(unsigned errClass, const char *text);
void LogWarn(unsigned errClass);
// kind 1 warning, 2 error (with errClass); any other kind is an information text.
void LogVariadic(int kind, int errClass, const char *fmt, va_list args);

// Once per cycle with the simulation time [s]: 1 while the run may continue, 0 when pending
// errors end it now.
int LogPoll(double simTime);
// At every test-run start: restores every class to its defined state, clears the abort time,
// the save trigger and the size notices (the error and warning counters stay).
void LogReset(void);

void LogInitErrClasses(void); // creates the class table with the built-in classes
// action 0 keeps the action, text NULL keeps the text, save < 0 keeps the save flag.
// 0; -1 without a table, for a class above LOG_ERRCLASS_MAX or when the table cannot grow.
int LogDefineErrClass(unsigned errClass, int action, const char *text, int save);
// count < 0 / seconds < 0 keep that value; classes outside the table are ignored.
void LogDefineWarnLimit(unsigned errClass, int count, double seconds);
void LogDefineSaveMode(unsigned errClass, int save); // defined save flag; save < 0 ignored
void LogResetErrClass(unsigned errClass);            // one class back to its defined state
// Classes from the keys ErrorClass.<n>.Action/.Save/.Text/.WarningLimit of inf.
void LogDefineErrClasses_info(tInfo *inf);
// Every class with an action as ErrorClass.<n>.Text/.Action/.Save/.WarnLimit into inf.
void LogExportErrClasses_info(tInfo *inf);

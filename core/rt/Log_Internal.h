// Internals shared by the log's output layer (Log.cpp) and its error classes (Log_Class.cpp):
// the state both read, the path into the ring, and the class table's life-cycle calls.
// Not for use outside the log.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

// State of the output layer that the report path reads or sets.
struct tLogShared {
    std::atomic<int> Output2File{0};         // 1 while a log file is open
    std::atomic<int> MemOnly{0};             // 1 while initialised with LOG_BUFFER_NAME
    std::atomic<int> Copy2Screen{0};         // every text entering the ring also to stdout
    std::atomic<int> ProblemsAlso2Screen{0}; // information, warnings, errors also to stdout
    // Sizes are 64-bit so that files beyond 4 GiB and large limits (limit + allowance) cannot wrap.
    std::atomic<uint64_t> SizeCounter{0};   // bytes of info/warning/error text in the file
    uint64_t SizeLimit;                     // limit of informational text [bytes]
    uint64_t SizeOffsetEW;                  // extra allowance for warnings and errors [bytes]
    std::atomic<int> SizeMsgIssued{0};      // notice about the informational limit written
    std::atomic<int> SizeMsgIssuedEW{0};    // notice about the total limit written
    std::atomic<double> StampTime{0.0};     // simulation time of the last poll [s]
    std::atomic<double> LastStampTime{0.0}; // time of the last time-stamp line [s]
    std::atomic<double> LastFlushTime{0.0}; // wall-clock time of the writer's last flush [s]
};

extern tLogShared LogShared;

// Notices written once when the informational limit / the total limit is reached.
inline constexpr char Log_MsgSuppressedInfo[] =
    "(Informational log messages suppressed, log size limit exceeded)\n";
inline constexpr char Log_MsgSuppressedAll[] =
    "(All log messages suppressed, log size limit exceeded)\n";

// Writes text (n bytes) through the ring: time stamp when due, the note of text dropped before,
// screen copy, copy into the ring, direct output when no writer thread runs. noFlush 0 also
// flushes. A text that does not fit: the cycle (the thread that polls the log) drops it whole
// and counts it, to be told of as "<n> log bytes dropped" once there is room; any other thread
// writes the ring out and puts it in. Allocation-free; takes the short append lock.
void Log_RingWrite(const char *text, int n, int noFlush);
// Marks the calling thread as the one that polls the log once per cycle (LogPoll).
void Log_MarkPollThread(void);
// The information path for a printf-style text (LogVariadic's other kinds).
void Log_InfoV(const char *fmt, va_list ap);
// The output stream as the debug dump shows it (NULL before the first write).
FILE *Log_CurrentStream(void);
// Prints what the ring holds to stdout without consuming it (first problem in memory mode).
void Log_RingToStdout(void);

// A warning of class errClass that the class's warning limit does not count (what peers send
// wrong, Log_Peer.cpp); the class's ignore action still drops it.
void Log_WarnOutsideLimit(unsigned errClass, const char *text);

// Class table: freed by the clean-up; reset of the report state (save trigger, abort time).
void Log_FreeErrClasses(void);
bool Log_HaveErrClasses(void);
void Log_ResetReportState(void);

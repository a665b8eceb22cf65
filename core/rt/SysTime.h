// Time for the whole program: the real-time mode switch, high-resolution clocks, wall-clock
// time, local date texts, sleeping, the periodic cycle timer that paces the main loop in
// real-time mode, and the process's memory use and processor affinity. Initialised first thing
// in main, before the thread registry and the log.
#pragma once

#include <cstdint>

// ---- module state ----

extern int VK_RT_active;         // 1 real-time mode, 0 accelerated mode; fixed by SysInitRT
extern const char *SysAppName;   // application name given to SysInitRT, NULL until then
extern int64_t PerfFrequency;    // ticks per second of the performance counter [1/s]
extern double PerfTimer2s;       // 1 / PerfFrequency [s]
extern double PerfTimer2us;      // 1e6 / PerfFrequency [us]
extern uintptr_t SysCPUaffinity; // the process's processor mask; 1 when not known

// Real-time mode is selected at start-up by the command-line switch "-rt" ("-nort" turns it
// off again; the last one wins) or, without either switch, by the environment variable
// VK_RT_ACTIVE with a non-zero decimal value. "-env VK_RT_ACTIVE=1" therefore works as well.

// ---- start-up ----

// Keeps the name, fixes VK_RT_active, hands every "-env NAME=VALUE" argument to the
// environment, and (when a name is given) initialises the operating-system layer. The argument
// vector is left unchanged.
void SysInitRT(const char *appName, int *pArgc, char ***pArgv);
// Initialises the operating-system layer when SysInitRT did not (no name given). In real-time
// mode it raises the process priority; a refusal for lack of privilege is counted (see
// SysGetPriorityDenied) and the program goes on with normal scheduling.
void SysInit(void);
void SysCleanup(void);                    // nothing to do on this platform
void SysNonStdMath(void);                 // nothing to do on this platform
void SysInitXENO(void);                   // nothing to do on this platform
void SysBusyWait(void);                   // nothing to do on this platform
int SysChangingWaitLoopFuncAllowed(void); // 1: the main loop may replace its wait function
double SysCheckClock(void);               // 0.0: no clock-accuracy measurement here

// Number of raised priorities (process priority, timer thread) the operating system refused
// to this process. The thread registry turns it into one warning in the log.
int SysGetPriorityDenied(void);

// ---- cycle timer (real-time mode only; the calls do nothing in accelerated mode) ----

// Starts the periodic timer with period round(step * 1000) ms (at least 1 ms). A timer thread
// sleeps to absolute deadlines on the monotonic clock (next = previous deadline + period, so the
// pace never drifts), counts one tick and signals the timer semaphore.
void SysStartTimer(double step);
// Stops the running timer and starts a new one with the new step.
void SysSetTimer(double step);
// Accelerated mode: 0 at once. Real-time mode: waits for the next tick and returns the number
// of ticks missed since the previous wait (0 when the loop kept pace). When no timer could be
// made it sleeps one step instead, so the loop stays paced roughly.
int SysWaitForTimer(void);
// Stops the timer thread and destroys the semaphore; 0, -1 when no timer was running (0 in
// accelerated mode).
int SysStopTimer(void);
// Period of the running timer [s]; 0.0 when none runs.
double SysGetTimerPeriod(void);
// One tick of the timer: what the timer thread does at each deadline (count, signal). Public so
// that tests can produce ticks at will; the program never calls it.
void SysTimerTick(void);

// ---- clocks ----

double SysGetTime(void);   // monotonic clock [s], arbitrary origin
int64_t SysGetUTime(void); // monotonic clock [us], arbitrary origin
// Stores now [us, truncated to 32 bits] in *prev and returns now - old *prev (wraps).
int32_t SysGetDeltaUTime(int32_t *prev);
int64_t SysGetTime1970(void); // wall clock, whole seconds since 1970-01-01 UTC
double SysGetTimeUTC(void);   // wall clock, seconds since 1970 UTC, 100 ns resolution
// File time (100 ns ticks since 1601-01-01 UTC) => seconds since 1970 UTC, as SysGetTimeUTC.
double SysFileTimeToUTC(uint64_t fileTime);
// Formats the local time of *t (seconds since 1970), or of now when t is NULL, with the
// strftime format into buf (size bytes; "" when it does not fit). Returns buf.
char *GetLocalDateStr(char *buf, int size, const char *fmt, const int32_t *t);

// ---- sleeping ----

void SysUSleep(unsigned us);   // sleeps us / 1000 whole ms; below 1000 us only yields
void SysSleep(double seconds); // sleeps seconds * 1000 whole ms

// ---- process figures ----

int SysGetMemUsed(void);           // resident + swapped bytes, capped at 2147483647; -1
int64_t SysGetMemUsed2(void);      // the same without the cap; -1 when unreadable
int _SysGetMemFree(void);          // 2147483647: not measured here
int _SysGetStackFree(void);        // 2147483647: not measured here
int _SysGetStackFree2(void);       // 2147483647: not measured here
uint32_t SysGetAffinityMask(void); // low 32 bits of SysCPUaffinity

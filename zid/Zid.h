// ZID messaging library, common services: error and status texts, byte swapping, the millisecond
// clock with sleeps and time-outs, host/user/program names, the pluggable log function with the
// debug flags (environment variable ZIDDEBUG), small text helpers and the library's own UTF-8
// wrappers of system calls. Every other ZID module builds on this header; it depends on nothing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <sys/stat.h>

// ---- version ----

extern const char ZidVersion[];   // "2.3.2"
extern const int ZidNumVersion;   // 20302 = major * 10000 + minor * 100 + patch
extern const char ZidArch[];      // "win64"
extern const char ZidIdentText[]; // "ZID win64 2.3.2 2024-11-21", stored behind "(@@)"

// ---- error codes (texts: ZidStrError) ----

enum {
    ZidErr_None = 0,           // "no error"
    ZidErr_System = -1,        // "system error"
    ZidErr_ServerId = -2,      // "illegal server id"
    ZidErr_ServerIdx = -3,     // "illegal server index"
    ZidErr_Internal = -4,      // "internal error"
    ZidErr_Unreachable = -5,   // "system unreachable"
    ZidErr_AlreadyInit = -6,   // "already initialized"
    ZidErr_DictNotClosed = -7, // "data dictionary not closed"
    ZidErr_DictClosed = -8,    // "data dictionary already closed"
    ZidErr_DataDef = -9,       // "data definition error"
    ZidErr_DictOverflow = -10, // "data dictionary overflow"
    ZidErr_NoSuchQuant = -11,  // "no such quantity in dictionary"
    ZidErr_AccessMode = -12,   // "data access mode violation"
    ZidErr_ServerDown = -13,   // "server down"
    ZidErr_MaskMismatch = -14, // "mask mismatch"
    ZidErr_TooManyConn = -15,  // "too many connections"
    ZidErr_DictChanged = -16,  // "data dictionary changed"
    ZidErr_Timeout = -17,      // "timeout"
    ZidErr_NoBroker = -18,     // "couldn't contact host/zidbrokerd"
    ZidErr_NoRexec = -19,      // "feature 'rexec' not supported by zidbrokerd"
    ZidErr_Refused = -20,      // "connection/action refused"
    ZidErr_InvalidParam = -21, // "invalid parameter"; also a malformed or truncated frame
    ZidErr_ClientTooOld = -22, // "zid client version too old"
    ZidErr_BrokerTooOld = -23, // "zid broker version too old"
    ZidErr_Exec = -24,         // "exec failed"
    ZidErr_NoMem = -25,        // "memory allocation error"
    ZidErr_Zlib = -26,         // "internal error (zlib)"
    ZidErr_ClientIdx = -27,    // "illegal client index"
    ZidErr_ServerTooOld = -28  // "zid server version too old"
};

// ---- client status codes (texts: ZidStrStatus) ----

enum {
    ZidStatus_DownMask = 0x10,       // bit of the down states
    ZidStatus_PendingMask = 0x20,    // bit of the pending state
    ZidStatus_UpMask = 0x40,         // bit of the up states
    ZidStatus_Down = 16,             // "down"
    ZidStatus_DownError = 17,        // "down (error)"
    ZidStatus_DownTimeout = 18,      // "down (timed out)"
    ZidStatus_DownRejected = 19,     // "down (rejected)"
    ZidStatus_DownDisconnected = 20, // "down (disconnected)"
    ZidStatus_Pending = 32,          // "pending"
    ZidStatus_Up = 64,               // "up"
    ZidStatus_UpUnsubscribed = 65,   // "up (unsubscribed)"
    ZidStatus_UpSubscribing = 66,    // "up (subscribing)"
    ZidStatus_UpReady = 67,          // "up (ready)"
    ZidStatus_UpDictChange = 68      // "up (dict change)"
};

// ---- debug flags (ZidDebug; keywords of ZIDDEBUG in brackets) ----

enum {
    ZidDbg_General = 0x0001,     // "General"
    ZidDbg_Traffic = 0x0002,     // "Traffic"
    ZidDbg_Connect = 0x0004,     // "Connect"
    ZidDbg_Init = 0x0008,        // "Init"
    ZidDbg_Shutdown = 0x0010,    // "Shutdown"
    ZidDbg_ServerList = 0x0020,  // "ServerList", "ClientList"
    ZidDbg_Broker = 0x0040,      // "Broker"
    ZidDbg_Subscribe = 0x0080,   // "Subscribe"
    ZidDbg_Data = 0x0100,        // "Data"
    ZidDbg_AppMsg = 0x0200,      // "AppMsg"
    ZidDbg_Block = 0x0400,       // "Block"
    ZidDbg_Dict = 0x0800,        // "Dict"
    ZidDbg_CmdTraffic = 0x1000,  // "CmdTraffic"
    ZidDbg_CmdTraffic2 = 0x2000, // every socket read; the keyword "CmdTraffic2" sets 0x3000
    ZidDbg_BigMsg = 0x4000,      // "BigMsg"
    ZidDbg_Status = 0x8000       // "Status"
};

// True when any of the debug bits is set; guards every trace so that nothing is formatted on
// the success path while debugging is off.
#define ZIDDEBUG(flags) ((ZidDebug & (uint32_t)(flags)) != 0)

// ---- globals ----

typedef void (*tZidLogFunc)(const char *format, ...); // printf-like

extern tZidLogFunc zidLogger;           // where the library logs; ZidLogNothing when none
extern FILE *zidLogFP;                  // file of ZidLogToFile; opened by the embedding program
extern uint32_t ZidDebug;               // debug flags (ZidDbg_*)
extern int32_t ZidDebugClient;          // client whose lines are traced; 0 = all
extern uint32_t ZidDebugAppMsgRecvMask; // bit n: dump received app messages of channel n
extern uint32_t ZidDebugAppMsgSendMask; // bit n: dump sent app messages of channel n
extern double zidTime;                  // last sampled time [ms] (zidUpdateTime)
extern char *ClassicHostname;           // host name of this machine (owned)
extern char **OtherHostnames;           // official name first, then aliases; NULL-terminated
extern uint32_t zidPollN;               // counter shown in debug prefixes (embedder's)
extern double zidPollLogD;              // time [ms] shown in debug prefixes (embedder's)

// ---- byte order ----

// Write the 2, 4 or 8 bytes of src in reverse order to dst (dst may equal src); return dst.
void *zid_swap2(void *dst, const void *src);
void *zid_swap4(void *dst, const void *src);
void *zid_swap8(void *dst, const void *src);

// ---- time ----

int zidInitTime(void);      // sets up the clock; 1 on success
double ZidGetTime_ms(void); // monotonic clock [ms], arbitrary origin
double ZidGetTime_s(void);  // monotonic clock [s], arbitrary origin
double zidUpdateTime(void); // samples ZidGetTime_ms into zidTime and returns it
// Sleeps us / 1000 ms, at least 1 ms for 1..999 us; us <= 0 only yields the processor.
void zidSleep_us(long us);
void ZidSleep_ms(long ms); // zidSleep_us(ms * 1000)
void zidShortSleep(void);  // 1 ms

// A time-out on the zidTime clock.
typedef void (*tZidTimeoutFunc)(void *data);
typedef struct tZidTimeout {
    double expiry;            // expiry time on the zidTime clock [ms]; -1 when cleared
    tZidTimeoutFunc callback; // called by zidCheckTimeout when reached; NULL = inactive
    void *data;               // user data for the callback
} tZidTimeout;

double zidSetupTimeoutAbs(tZidTimeout *t, double expiry_ms, tZidTimeoutFunc callback, void *data);
// Samples the time; expiry = zidTime + delay_ms. Returns the expiry.
double zidSetupTimeout(tZidTimeout *t, double delay_ms, tZidTimeoutFunc callback, void *data);
void zidClearTimeout(tZidTimeout *t);        // no callback, expiry -1, no data
int zidTimeoutActive(const tZidTimeout *t);  // 1 when a callback is set
int zidTimeoutReached(const tZidTimeout *t); // 1 when 0 <= expiry <= zidTime (not resampled)
// When reached: clears the record, then calls the callback with its data; 1. Else 0.
int zidCheckTimeout(tZidTimeout *t);

// ---- names ----

// This program's path (at most 259 bytes) as a new text (free), or a copy of dflt (NULL: NULL).
char *zidGetProgramPath(const char *dflt);
int ZidGetPid(void);
// User name (at most 127 bytes) or "unknown user" copied to dst (size bytes with NUL);
// 0 when the user's name was found, 1 otherwise.
int zidGetUsername(char *dst, int size);
const char *zidGetClassicHostname(void);
const char *zidGetOfficialHostname(void);
char **zidGetAliasHostnames(void);        // NULL-terminated; empty after zidCommonInit
int zidIsMyHostname(const char *name);    // 1 when one of this host's names (case-insensitive)
const char *zidIdentifySystem(int *code); // "win64"; *code (optional) = 0

// ---- texts and errors ----

const char *ZidStrError(int code);  // "??? (illegal error code)" for unknown codes
const char *ZidStrStatus(int code); // "??? (illegal status code)" for unknown codes
// Ends the process with "ZID: Location='%s' Error='%s'" (plus errno values for code -1).
[[noreturn]] void zidAbort(const char *location, int code);
// Formats the message (at most 511 characters), logs it as "ZID: %s", returns code.
int zidErr(int code, const char *format, ...) __attribute__((format(printf, 2, 3)));

// ---- logging and debug ----

void ZidSetLogger(tZidLogFunc function); // NULL installs ZidLogNothing
void ZidLogNothing(const char *format, ...);
void ZidLogToScreen(const char *format, ...); // stdout, flushed
void ZidLogToFile(const char *format, ...);   // zidLogFP, flushed; nothing when it is NULL
// Debug lines with the prefix "ZID (#%4u %4.fms): ", and with "... Client %d): " for lines
// about one client (written only when ZidDebugClient is 0 or that id). Callers test the flag.
void zidDbgLog(const char *format, ...) __attribute__((format(printf, 1, 2)));
void zidDbgLogClient(int clientId, const char *format, ...) __attribute__((format(printf, 2, 3)));

uint32_t *ZidGetDebugPtr(void);
// Sets ZidDebug and both app-message masks to all ones; logs the banner once and the new flags.
uint32_t ZidSetDebug(uint32_t flags);
void ZidSetDebugClient(int id);
// Parses a ZIDDEBUG text ("Connect,Dict", "all,!Data", "AppMsg:r0x4:s0", numbers) and applies
// it; returns the new flags (the old ones for NULL).
uint32_t ZidSetDebugStr(const char *text);

// ---- other helpers ----

// Reentrant tokenizer (strtok_r); text NULL continues from *cursor.
char *zidStrTok_r(char *text, const char *separators, char **cursor);
// Copies at most size - 1 characters and a NUL; the number copied, -1 when size <= 0.
int zidStringCopy(char *dst, int size, const char *src);
// Hex dump of length bytes, perLine per line; returns the position of the closing NUL. out must
// hold (length / perLine + 1) * (perLine * 4 + perLine / 4 + 4) + 1 bytes.
char *zidHexDump(char *out, const void *data, int length, int perLine);
// Binary search in a sorted array; 1 when found. *position: index of the match or where the key
// would be inserted.
int _zid_ust_binsearch(int *position, const void *key, const void *base, int count, int size,
                       int (*compare)(const void *key, const void *element));
// Reads on from the file's position to the next "(@@)" marker and copies the text behind it up
// to and including its NUL (at most size - 1 bytes, always terminated). Returns the bytes
// copied, 0 when no marker was found before the end of the file.
int _zid_ust_read_libident(FILE *file, char *buffer, int size);

// ---- set-up ----

void zidCommonInit(void);    // applies ZIDDEBUG, takes the host name
void zidCommonCleanup(void); // logger off, zidLogFP closed, debug off, host names freed
int ZidInitLocale(void);     // ZID_U8_initlocale()

// ---- UTF-8 wrappers of system calls ----
// On this platform names are UTF-8 bytes already and pass through unchanged; the wrappers keep
// one interface and one error behaviour with the program's own system layer.

int ZID_U8_MultiByteToWideChar_Size(const char *text);
int ZID_U8_MultiByteToWideChar(const char *text, char16_t *out, int size);
int ZID_U8_WideCharToMultiByte_Size(const char16_t *wide);
int ZID_U8_WideCharToMultiByte(const char16_t *wide, char *out, int size);
int ZID_U8_fix_maxlen(const char *text, int len, int pos);  // cut position <= pos, whole chars
char *ZID_U8_maxcpy(char *dst, const char *text, int size); // dst NULL: new buffer (free)
char *ZID_U8_to_local(const char *text, char *dst, int size, int force);
char *ZID_U8_from_local(const char *text, char *dst, int size, int force);
int ZID_U8_initlocale(void); // process locale for UTF-8, steered by VK_LOCALE

int ZID_U8_access(const char *path, int mode);
FILE *ZID_U8_fopen(const char *path, const char *mode);
int ZID_U8_stat(const char *path, struct stat *status);
int ZID_U8_putenv(const char *text); // NAME=VALUE; empty VALUE removes the variable
// Value in one library-wide 2048-byte buffer that the next call overwrites; NULL when unset or
// too long.
const char *ZID_U8_getenv(const char *name);
// Path of the program (module NULL) copied into buffer; length copied, 0 on failure.
int ZID_U8_GetModuleFileName(void *module, char *buffer, int size);
// Non-zero and *size = length + 1 on success; 0 and *size = bytes needed when too small.
int ZID_U8_GetUserName(char *buffer, unsigned *size);
int ZID_U8_gethostname(char *buffer, int size); // 0; -1 with an empty buffer on failure

// Registry value "KEY\PATH\VALUE" under HKEY_LOCAL_MACHINE. -1 for a malformed path; 1 when it
// cannot be read (always, on a platform without registry); 0 with the value in dst.
int reg_query_HKLM(const char *path, char *dst, int *size_inout);
// Searches a ";" or ":" separated directory list (entries may hold "$(NAME)" references, a
// leading "!" skips the existence test) for file (NULL: the directory itself). Returns a new
// text (free) with the path found, else a copy of dflt, else NULL.
char *ZID_U8_pathfind(const char *pathList, const char *file, const char *dflt);

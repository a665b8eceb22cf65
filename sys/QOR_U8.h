// UTF-8 border to the operating system: every name or text the program hands to the OS goes
// through a QOR_U8_ wrapper. On Linux names are UTF-8 bytes already, so the wrappers pass them
// through while keeping one interface and one error behaviour; calls that Linux lacks map to the
// nearest POSIX service. Also: UTF-8/UTF-16 conversion, UTF-8-safe truncation, locale set-up.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sys/stat.h>

// ---- POSIX shims ----
// strtok_r, rand_r, getppid and get_nprocs, which the Windows runtime lacks, are the C
// library's own here; these headers bring them to every user of the wrappers.
#include <cstdlib>
#include <cstring>
#include <sys/sysinfo.h>
#include <unistd.h>

// ---- conversions ----

// Units (terminator included) that the UTF-16 form of a UTF-8 text needs; 0 when the text is
// NULL or not valid UTF-8.
int QOR_U8_MultiByteToWideChar_Size(const char *text);
// UTF-8 => UTF-16 into out (size units); units written including the terminator, 0 on failure
// (invalid text or out too small).
int QOR_U8_MultiByteToWideChar(const char *text, char16_t *out, int size);
// Bytes (terminator included) that the UTF-8 form of a UTF-16 text needs; 0 on failure
// (NULL or an unpaired surrogate).
int QOR_U8_WideCharToMultiByte_Size(const char16_t *wide);
// UTF-16 => UTF-8 into out (size bytes); bytes written including the terminator, 0 on failure.
int QOR_U8_WideCharToMultiByte(const char16_t *wide, char *out, int size);

// A cut position <= pos that does not split a UTF-8 character (len < 0: measure the text).
int QOR_U8_fix_maxlen(const char *text, int len, int pos);
// Copies at most size - 1 bytes of text, cut at a character boundary, and terminates.
// dst NULL: a new buffer just large enough for the copy (caller frees with free).
// size <= 1 gives the empty text. Returns dst (or the new buffer), NULL when text is NULL or
// the allocation fails.
char *QOR_U8_maxcpy(char *dst, const char *text, int size);

// UTF-8 <=> local code page. The local code page of this platform is UTF-8: without force the
// text is copied; with force it makes the round trip through UTF-16 and so fails (NULL) on
// text that is not valid UTF-8. dst given: size must hold the result, else NULL. dst NULL: a new
// buffer (caller frees with free) of the needed size when size <= 0, of size bytes when that is
// large enough, NULL when a positive size is too small.
char *QOR_U8_to_local(const char *text, char *dst, int size, int force);
char *QOR_U8_from_local(const char *text, char *dst, int size, int force);

// Process locale for UTF-8, steered by VK_LOCALE (the parameter-file library's InfoSetupLocale
// does the work). 0, or -1 when it could not be set up under a build server. Call first thing.
int QOR_U8_initlocale();

// ---- files and directories ----

// Each returns what the C library call returns (failure: -1 or NULL, errno set); a NULL name
// fails with EINVAL.
int QOR_U8_access(const char *path, int mode);
FILE *QOR_U8_fopen(const char *path, const char *mode);
int QOR_U8_open(const char *path, int flags, int permission);
int QOR_U8_stat(const char *path, struct stat *status);
int QOR_U8_mkdir(const char *path); // permissions 0777 less the umask
int QOR_U8_remove(const char *path);
int QOR_U8_rename(const char *oldPath, const char *newPath);

// Current directory. With a buffer: NULL (ERANGE) when size is smaller than needed. Without:
// a new buffer (caller frees) of size bytes, or of exactly the needed size when size is 0;
// NULL when a non-zero size is too small.
char *QOR_U8_getcwd(char *buffer, int size);
// Copies the current directory into buffer, cut at a character boundary when it does not fit;
// returns the length copied, 0 on failure, without a buffer or with size <= 0.
int QOR_U8_GetCurrentDirectory(int size, char *buffer);

// Attribute bits and information level of QOR_U8_GetFileAttributesEx.
enum {
    QOR_U8_FILE_ATTRIBUTE_READONLY = 0x01,
    QOR_U8_FILE_ATTRIBUTE_HIDDEN = 0x02, // name begins with '.'
    QOR_U8_FILE_ATTRIBUTE_DIRECTORY = 0x10,
    QOR_U8_FILE_ATTRIBUTE_NORMAL = 0x80, // none of the others
    QOR_U8_GetFileExInfoStandard = 0
};

// File attributes in the form the program's Windows heritage expects.
struct tQOR_U8_FileAttrData {
    uint32_t Attributes;     // QOR_U8_FILE_ATTRIBUTE_* bits
    uint64_t CreationTime;   // 100 ns ticks since 1601-01-01 UTC; Linux: last status change
    uint64_t LastAccessTime; // 100 ns ticks since 1601-01-01 UTC
    uint64_t LastWriteTime;  // 100 ns ticks since 1601-01-01 UTC
    uint32_t FileSizeHigh;   // size [bytes], upper 32 bits
    uint32_t FileSizeLow;    // size [bytes], lower 32 bits
};

// Non-zero on success; 0 on failure (errno set, EINVAL for an unknown level).
int QOR_U8_GetFileAttributesEx(const char *path, int level, tQOR_U8_FileAttrData *information);

// ---- environment, user, host ----

// NAME=VALUE; an empty VALUE removes the variable. -1 (EINVAL) without '=' or without NAME.
int QOR_U8_putenv(const char *text);
// The value in a static 2048-byte buffer that the next call overwrites (not thread-safe);
// NULL when unset or when the value does not fit.
const char *QOR_U8_getenv(const char *name);
// Name of the effective user. Non-zero and *size = length + 1 on success; 0 and *size = bytes
// needed (errno ERANGE) when the buffer is too small; 0 when the user cannot be found.
int QOR_U8_GetUserName(char *buffer, unsigned *size);
// 0; -1 with an empty buffer on failure (also when the name does not fit).
int QOR_U8_gethostname(char *buffer, int size);
// Text of a getaddrinfo error code in a static 2048-byte buffer (not thread-safe).
const char *QOR_U8_gai_strerror(int code);

// ---- libraries and the running program ----

// The directory searched first by QOR_U8_LoadLibrary for a bare library name. Set: non-zero
// on success, 0 on failure; NULL or "" restores the default search. Get: as
// QOR_U8_GetCurrentDirectory; 0 when none is set.
int QOR_U8_SetDllDirectory(const char *path);
int QOR_U8_GetDllDirectory(int size, char *buffer);
// dlopen (RTLD_NOW); a name without '/' is tried in the DLL directory first. NULL on failure.
void *QOR_U8_LoadLibrary(const char *path);
// Path of a loaded library (handle from QOR_U8_LoadLibrary), or of the program for NULL;
// results as QOR_U8_GetCurrentDirectory.
int QOR_U8_GetModuleFileName(void *module, char *buffer, int size);

// ---- system messages and registry ----

enum {
    QOR_U8_FORMAT_MESSAGE_MAX_WIDTH_MASK = 0x00ff,
    QOR_U8_FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x0100,
    QOR_U8_FORMAT_MESSAGE_IGNORE_INSERTS = 0x0200,
    QOR_U8_FORMAT_MESSAGE_FROM_STRING = 0x0400,
    QOR_U8_FORMAT_MESSAGE_FROM_HMODULE = 0x0800,
    QOR_U8_FORMAT_MESSAGE_FROM_SYSTEM = 0x1000,
    QOR_U8_FORMAT_MESSAGE_ARGUMENT_ARRAY = 0x2000
};

// The system's text for the error number id (errno values). Refused (0) with arguments, with
// FROM_STRING or without FROM_SYSTEM. With ALLOCATE_BUFFER the text is a new buffer (caller
// frees with free) stored through buffer (a char **); otherwise it is written into buffer
// (size bytes, 0 when it does not fit). Returns the length of the text, 0 on failure.
int QOR_U8_FormatMessage(unsigned flags, const void *source, unsigned id, unsigned language,
                         char *buffer, unsigned size, va_list *arguments);

enum { QOR_U8_ERROR_FILE_NOT_FOUND = 2, QOR_U8_ERROR_MORE_DATA = 234 };

// Linux has no registry: every query answers QOR_U8_ERROR_FILE_NOT_FOUND.
long QOR_U8_RegQueryValueEx(void *key, const char *valueName, unsigned *reserved, unsigned *type,
                            unsigned char *data, unsigned *size);

// ---- processes ----

// Creation flags of QOR_U8_CreateProcess that have a meaning here; others are ignored, except
// CREATE_SUSPENDED, which cannot be honoured and is refused.
enum {
    QOR_U8_CREATE_SUSPENDED = 0x004,
    QOR_U8_DETACHED_PROCESS = 0x008,         // own session (setsid)
    QOR_U8_CREATE_NEW_CONSOLE = 0x010,       // own session (setsid)
    QOR_U8_CREATE_NEW_PROCESS_GROUP = 0x200, // own process group
    QOR_U8_CREATE_UNICODE_ENVIRONMENT = 0x400
};

// Only an all-zero record is accepted (as on Windows, whose string fields are not converted).
struct tQOR_U8_StartupInfo {
    unsigned cb;         // size of the record
    const char *Desktop; // not supported
    const char *Title;   // not supported
    unsigned Flags;      // not supported
    int StdInput;        // not supported
    int StdOutput;       // not supported
    int StdError;        // not supported
};

struct tQOR_U8_ProcessInfo {
    int ProcessId; // pid of the child; the caller reaps it (waitpid)
    int ThreadId;  // its main thread (= ProcessId on Linux)
};

// Starts a program without a shell. The command line is split into arguments by the Windows
// rules (blanks separate, double quotes group, backslashes escape quotes); application NULL:
// the first argument names the program, searched in PATH. inheritHandles 0 closes every
// descriptor above 2 in the child. The attribute records have no meaning here and are ignored.
// Refused (0, EINVAL) with an environment block, a non-zero startup record or CREATE_SUSPENDED.
// Non-zero on success, 0 on failure (errno set).
int QOR_U8_CreateProcess(const char *application, const char *commandLine, void *processAttributes,
                         void *threadAttributes, int inheritHandles, unsigned creationFlags,
                         void *environment, const char *directory,
                         const tQOR_U8_StartupInfo *startup, tQOR_U8_ProcessInfo *processInfo);

// Modes of QOR_U8_spawnv.
enum {
    QOR_U8_P_WAIT = 0,    // run and wait: returns the exit code (128 + signal when killed)
    QOR_U8_P_NOWAIT = 1,  // returns the pid; the caller reaps it
    QOR_U8_P_OVERLAY = 2, // replaces the calling program; returns only on failure
    QOR_U8_P_NOWAITO = 3, // as P_NOWAIT
    QOR_U8_P_DETACH = 4   // own session, returns the pid; the caller reaps it
};

// Runs path (no PATH search) with the argument vector; -1 on failure (errno set).
int QOR_U8_spawnv(int mode, const char *path, const char *const *argv);

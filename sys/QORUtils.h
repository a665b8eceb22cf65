// Utility layer of the system layer: log hook with per-kind counters, allocation wrappers that
// report failures through the hook, small string helpers, whole-file reading and the library's
// version. The log hook lives for the whole program; its logger may be replaced at any time.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <string>

// ---- log hook ----

// Message kinds: 0 debug, 1 message, 2 warning, 3 error; other kinds are passed on uncounted.
enum { QORLog_KindDbg = 0, QORLog_KindMsg = 1, QORLog_KindWarn = 2, QORLog_KindErr = 3 };

typedef int (*tQORLogFunc)(int kind, const char *format, va_list ap);

// Once: logger = QORLog_StdLogger, counters 0, copy-to-screen from QORLOG_COPYTOSCREEN.
void QORLog_Init();
// Marks the module uninitialised; returns the previous state.
int QORLog_Shutdown();
// Installs logger (NULL: none); returns the previous one.
tQORLogFunc QORLog_SetLogger(tQORLogFunc logger);
tQORLogFunc QORLog_GetLogger();

// Counts the message, copies it to stdout when asked and passes it to the logger; returns the
// logger's result (0 without a logger).
int QORLogV(int kind, const char *format, va_list ap);
int QORLog(int kind, const char *format, ...) __attribute__((format(printf, 2, 3)));
int QORLog_Dbg(const char *format, ...) __attribute__((format(printf, 1, 2)));
int QORLog_Msg(const char *format, ...) __attribute__((format(printf, 1, 2)));
int QORLog_Warn(const char *format, ...) __attribute__((format(printf, 1, 2)));
int QORLog_Err(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Prints the kind's prefix ("DBG: ", "", "WARNING: ", "ERROR: ", "(%d)") and the text to stdout.
int QORLog_StdLogger(int kind, const char *format, va_list ap);

int QORLog_GetCounter(int kind); // 0 for kinds outside 0..3
void QORLog_ResetCounters();

// ---- version ----

const char *QORUtils_GetVersion();  // "1.0"
int QORUtils_GetNumVersion();       // 10000
const char *QORUtils_GetLibIdent(); // "(@@)QORUtils win64 1.0 2024-11-26"

// ---- allocation ----

// The C library's result; a failure is reported once with QORLog_Err and gives NULL. A request
// of zero bytes is not a failure, whatever the C library returns for it.
void *_QOR_malloc(size_t size);
void *_QOR_calloc(size_t count, size_t size);
void *_QOR_realloc(void *memory, size_t size);
// The same, naming the caller's source file and line in the failure message.
void *_QOR_malloc_debug(const char *file, int line, size_t size);
void *_QOR_calloc_debug(const char *file, int line, size_t count, size_t size);
void *_QOR_realloc_debug(const char *file, int line, void *memory, size_t size);
// Has the system map every page of [p, p + bytes) for writing now, leaving every byte as it
// was: a fresh large block is mapped page by page at its first write, which would otherwise
// fall into a simulated cycle. Safe beside a thread writing the same memory.
void QOR_MapPages(void *p, size_t bytes);

void QOR_memclr(void *memory, size_t length);

// listAddress is the address of a pointer to an array of n pointers (e.g. &names for a
// char **names): frees the non-NULL entries, clears them, frees the array, sets *listAddress to
// NULL.
void _QOR_freeListSafely_helper(void *listAddress, int n);
// The same for a NULL-terminated array.
void _QOR_freeTxtSafely_helper(void *txtAddress);

// ---- strings ----

// 1 when text matches pattern; '*' matches any run of characters, nothing else is special.
int QORStr_Match(const char *text, const char *pattern);
// Copies at most size - 1 characters and terminates; returns the number copied, -1 when
// size <= 0 or dst/src is NULL.
int QORStr_Copy(char *dst, int size, const char *src);
char *QORStr_Dup(const char *text);     // new copy (free), NULL for NULL
int QORStr_TxtLen(char *const *txt);    // entries of a NULL-terminated array; 0 for NULL
char **QORStr_DupTxt(char *const *txt); // new array of new copies; free with QORStr_FreeTxt
void QORStr_FreeTxt(char **txt);        // frees texts and array; NULL is allowed

// Re-entrant tokenizer with the rules of POSIX strtok_r.
char *QOR_strtok_r_helper(char *text, const char *delimiters, char **position);

// ---- files ----

// Size in bytes; -1 when the file cannot be queried or is larger than an int can say.
int QORFile_Size(const char *path);
// The regular file path opened for reading ("rb"), else NULL with errno (EISDIR for a directory,
// EINVAL for a FIFO, socket or device, which would be waited on or read for ever).
FILE *QORFile_OpenRegular(const char *path);
// The whole file in a new buffer (free) and its length in *length. The data is followed by
// one NUL byte that the length does not count. NULL when the file cannot be opened or read, or
// is no regular file (a FIFO is refused, not waited on).
char *QORFile_Read(int *length, const char *path);
// What is left of an open file appended to *out, read straight into it a block at a time: no
// block buffer on the stack, so that a reader on a small stack (a thread's, or under a low
// stack limit) keeps within it. false when reading fails, memory runs out or *out would hold
// more than max bytes (what was read stays in *out).
bool QORFile_ReadRest(FILE *fp, std::string *out, size_t max = size_t(-1));

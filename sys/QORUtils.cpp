// Utility layer: log hook, allocation wrappers, string helpers and file reading shared by the
// system layer and the programs above it. The log counters are statistics: they are counted
// without a lock (relaxed atomics, so concurrent loggers are not a data race).
#include "sys/QORUtils.h"
#include "sys/QOR_U8.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<int> Counters[4]; // messages of kind 0..3 since the last reset
int CopyToScreen = 0;         // 1: every message is also printed to stdout
std::atomic<tQORLogFunc> TheLogger{nullptr};
int ModuleInitialized = 0;

void printPrefix(int kind)
{
    switch (kind) {
    case QORLog_KindDbg:
        fputs("DBG: ", stdout);
        break;
    case QORLog_KindMsg:
        break;
    case QORLog_KindWarn:
        fputs("WARNING: ", stdout);
        break;
    case QORLog_KindErr:
        fputs("ERROR: ", stdout);
        break;
    default:
        printf("(%d)", kind);
        break;
    }
}

} // namespace

// ---- log hook ----

void QORLog_Init()
{
    if (ModuleInitialized) return;
    ModuleInitialized = 1;
    TheLogger = QORLog_StdLogger;
    QORLog_ResetCounters();
    const char *v = QOR_U8_getenv("QORLOG_COPYTOSCREEN");
    CopyToScreen = v && strtol(v, nullptr, 10) != 0;
}

int QORLog_Shutdown()
{
    int was = ModuleInitialized;
    ModuleInitialized = 0;
    return was;
}

tQORLogFunc QORLog_SetLogger(tQORLogFunc logger)
{
    return TheLogger.exchange(logger);
}

tQORLogFunc QORLog_GetLogger()
{
    return TheLogger;
}

int QORLogV(int kind, const char *format, va_list ap)
{
    if (kind >= 0 && kind <= 3) Counters[kind].fetch_add(1, std::memory_order_relaxed);
    tQORLogFunc logger = TheLogger;
    if (CopyToScreen) {
        if (logger == QORLog_StdLogger) return QORLog_StdLogger(kind, format, ap);
        va_list copy;
        va_copy(copy, ap); // the logger below needs the arguments once more
        printPrefix(kind);
        vprintf(format, copy);
        va_end(copy);
    }
    return logger ? logger(kind, format, ap) : 0;
}

int QORLog(int kind, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    int rc = QORLogV(kind, format, ap);
    va_end(ap);
    return rc;
}

#define QORLOG_KIND_FUNC(name, kind)                                                               \
    int name(const char *format, ...)                                                              \
    {                                                                                              \
        va_list ap;                                                                                \
        va_start(ap, format);                                                                      \
        int rc = QORLogV(kind, format, ap);                                                        \
        va_end(ap);                                                                                \
        return rc;                                                                                 \
    }
QORLOG_KIND_FUNC(QORLog_Dbg, QORLog_KindDbg)
QORLOG_KIND_FUNC(QORLog_Msg, QORLog_KindMsg)
QORLOG_KIND_FUNC(QORLog_Warn, QORLog_KindWarn)
QORLOG_KIND_FUNC(QORLog_Err, QORLog_KindErr)
#undef QORLOG_KIND_FUNC

int QORLog_StdLogger(int kind, const char *format, va_list ap)
{
    printPrefix(kind);
    vprintf(format, ap);
    return 0;
}

int QORLog_GetCounter(int kind)
{
    return kind >= 0 && kind <= 3 ? Counters[kind].load(std::memory_order_relaxed) : 0;
}

void QORLog_ResetCounters()
{
    for (auto &c : Counters) c.store(0, std::memory_order_relaxed);
}

// ---- version ----

const char *QORUtils_GetVersion()
{
    return "1.0";
}

int QORUtils_GetNumVersion()
{
    return 10000;
}

const char *QORUtils_GetLibIdent()
{
    return "(@@)QORUtils win64 1.0 2024-11-26";
}

// ---- allocation ----

void *_QOR_malloc(size_t size)
{
    void *p = malloc(size);
    if (!p && size != 0) QORLog_Err("QOR_malloc(%zu) failed\n", size);
    return p;
}

void *_QOR_calloc(size_t count, size_t size)
{
    void *p = calloc(count, size);
    if (!p && count != 0 && size != 0) QORLog_Err("QOR_calloc(%zu, %zu) failed\n", count, size);
    return p;
}

void QOR_MapPages(void *p, size_t bytes)
{
    // An atomic or with 0 is a write to the hardware (so the page is mapped for writing, not
    // only as the shared zero page a read would map) that changes no byte, whoever else writes.
    constexpr uintptr_t kPage = 4096; // at most the page size: a larger page is touched more often
    auto *first = static_cast<char *>(p);
    char *end = first + bytes;
    for (char *q = first; q < end; q = reinterpret_cast<char *>((reinterpret_cast<uintptr_t>(q) | (kPage - 1)) + 1))
        std::atomic_ref<char>(*q).fetch_or(0, std::memory_order_relaxed);
}

void *_QOR_realloc(void *memory, size_t size)
{
    void *p = realloc(memory, size);
    if (!p && size != 0) QORLog_Err("QOR_realloc(%p, %zu) failed\n", memory, size);
    return p;
}

void *_QOR_malloc_debug(const char *file, int line, size_t size)
{
    void *p = malloc(size);
    if (!p && size != 0) QORLog_Err("%s:%d: QOR_malloc(%zu) failed\n", file, line, size);
    return p;
}

void *_QOR_calloc_debug(const char *file, int line, size_t count, size_t size)
{
    void *p = calloc(count, size);
    if (!p && count != 0 && size != 0)
        QORLog_Err("%s:%d: QOR_calloc(%zu, %zu) failed\n", file, line, count, size);
    return p;
}

void *_QOR_realloc_debug(const char *file, int line, void *memory, size_t size)
{
    void *p = realloc(memory, size);
    if (!p && size != 0)
        QORLog_Err("%s:%d: QOR_realloc(%p, %zu) failed\n", file, line, memory, size);
    return p;
}

void QOR_memclr(void *memory, size_t length)
{
    if (memory && length) memset(memory, 0, length);
}

// The caller's pointer may be of any object-pointer type (char **, tFoo **): it is read and
// written as bytes so that no type is accessed through another.
void _QOR_freeListSafely_helper(void *listAddress, int n)
{
    if (!listAddress) return;
    void **list;
    memcpy(&list, listAddress, sizeof list);
    if (list) {
        for (int i = 0; i < n; ++i) {
            free(list[i]);
            list[i] = nullptr;
        }
        free(list);
    }
    list = nullptr;
    memcpy(listAddress, &list, sizeof list);
}

void _QOR_freeTxtSafely_helper(void *txtAddress)
{
    if (!txtAddress) return;
    void **list;
    memcpy(&list, txtAddress, sizeof list);
    int n = 0;
    if (list) {
        while (list[n]) ++n;
    }
    _QOR_freeListSafely_helper(txtAddress, n);
}

// ---- strings ----

int QORStr_Match(const char *text, const char *pattern)
{
    for (; *pattern != '\0'; ++pattern, ++text) {
        if (*pattern == '*') {
            while (pattern[1] == '*') ++pattern; // a run of stars is one star
            for (const char *t = text;; ++t) {
                if (QORStr_Match(t, pattern + 1)) return 1;
                if (*t == '\0') return 0;
            }
        }
        if (*text != *pattern) return 0;
    }
    return *text == '\0';
}

int QORStr_Copy(char *dst, int size, const char *src)
{
    if (size <= 0 || !dst || !src) return -1;
    int n = 0;
    while (n < size - 1 && src[n] != '\0') {
        dst[n] = src[n];
        ++n;
    }
    dst[n] = '\0';
    return n;
}

char *QORStr_Dup(const char *text)
{
    if (!text) return nullptr;
    size_t len = strlen(text) + 1;
    auto *copy = static_cast<char *>(_QOR_malloc(len));
    if (copy) memcpy(copy, text, len);
    return copy;
}

int QORStr_TxtLen(char *const *txt)
{
    int n = 0;
    if (txt) {
        while (txt[n]) ++n;
    }
    return n;
}

char **QORStr_DupTxt(char *const *txt)
{
    if (!txt) return nullptr;
    int n = QORStr_TxtLen(txt);
    auto **copy = static_cast<char **>(_QOR_calloc(size_t(n) + 1, sizeof(char *)));
    if (!copy) return nullptr;
    for (int i = 0; i < n; ++i) {
        if (!(copy[i] = QORStr_Dup(txt[i]))) {
            QORStr_FreeTxt(copy); // no partial list
            return nullptr;
        }
    }
    return copy;
}

void QORStr_FreeTxt(char **txt)
{
    if (!txt) return;
    for (char **p = txt; *p; ++p) free(*p);
    free(txt);
}

char *QOR_strtok_r_helper(char *text, const char *delimiters, char **position)
{
    if (!text) text = *position;
    if (!text) return nullptr;
    text += strspn(text, delimiters);
    if (*text == '\0') {
        *position = text;
        return nullptr;
    }
    char *end = text + strcspn(text, delimiters);
    if (*end != '\0') *end++ = '\0';
    *position = end;
    return text;
}

// ---- files ----

int QORFile_Size(const char *path)
{
    struct stat st;
    if (QOR_U8_stat(path, &st) != 0 || st.st_size > INT_MAX) return -1;
    return int(st.st_size);
}

// Opening a FIFO would wait for a writer: the status is taken first, and the open does not wait
// and is checked again, should the file have been replaced in between.
FILE *QORFile_OpenRegular(const char *path)
{
    struct stat st;
    if (QOR_U8_stat(path, &st) != 0) return nullptr;
    auto refuse = [&st]() {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return nullptr;
    };
    if (!S_ISREG(st.st_mode)) return refuse();
    int fd = QOR_U8_open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) { // (st stays regular when fstat fails)
        int err = errno;
        close(fd);
        if (!S_ISREG(st.st_mode)) return refuse();
        errno = err;
        return nullptr;
    }
    FILE *fp = fdopen(fd, "rb");
    if (!fp) close(fd);
    return fp;
}

bool QORFile_ReadRest(FILE *fp, std::string *out, size_t max)
{
    const size_t Block = 65536;
    try {
        for (size_t n = Block; n == Block;) {
            const size_t at = out->size();
            if (at > max) return false; // one byte beyond is enough to know
            out->resize(at + Block);
            n = fread(out->data() + at, 1, Block, fp);
            out->resize(at + n);
        }
    } catch (const std::bad_alloc &) {
        return false;
    } catch (const std::length_error &) {
        return false;
    }
    return !ferror(fp) && out->size() <= max;
}

char *QORFile_Read(int *length, const char *path)
{
    FILE *fp = QORFile_OpenRegular(path);
    if (!fp) return nullptr;
    // Read to the end rather than trusting the size: files may change or report no size.
    std::string data;
    const bool ok = QORFile_ReadRest(fp, &data, size_t(INT_MAX) - 1);
    fclose(fp);
    if (!ok) return nullptr;
    auto *buf = static_cast<char *>(_QOR_malloc(data.size() + 1));
    if (!buf) return nullptr;
    if (!data.empty()) memcpy(buf, data.data(), data.size());
    buf[data.size()] = '\0';
    if (length) *length = int(data.size());
    return buf;
}

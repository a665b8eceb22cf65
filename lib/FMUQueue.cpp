// The message-queue library on POSIX message queues. A queue message carries a header of two
// bytes, the message type and a continuation flag (1: more pieces of the same message follow),
// then a piece of the payload; FMU_QRecv joins the pieces. A handle is used by one thread at a
// time; the table of open queues is shared by all threads (both ends may live in one process).
// The table has no bound of its own (a master that imports many instances of the program opens
// two queues for each): what limits the queues is the system's, and a failure that one of its
// limits causes is told with that limit and its value.
#include "lib/FMUQueue.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <mqueue.h>
#include <mutex>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

enum { HeaderBytes = 2, queueDepth = 8, pieceSize = 2048 };
// A message of more than this is refused: no peer of ours sends one, and a broken peer must not
// make the other side allocate without end.
constexpr size_t maxMessage = size_t{64} << 20;
// How long the rest of a message in pieces may take once its first piece came [ms].
constexpr int pieceWait = 2000;
// How long a send may wait for room in a full queue [ms].
constexpr int sendWait = 10000;

struct tOpenQueue {
    int fd = -1;
    size_t msgSize = 0;         // size of one queue message
    std::vector<char> scratch;  // one queue message, received
    std::vector<char> piece;    // one queue message, to be sent
};
// The open queues; a closed one's record is taken again. Records stay where they are while the
// table grows, so that a handle's record may be used outside the lock.
std::vector<std::unique_ptr<tOpenQueue>> Open;
std::mutex OpenMutex; // guards the table and which records are in use

thread_local int lastErrno;
thread_local char lastLimit[240]; // the system limit that made the last call fail, "" when none
thread_local char errText[400];

int sysError()
{
    lastErrno = errno;
    lastLimit[0] = '\0';
    return FMUQueue_ErrSys;
}

long long procNumber(const char *path)
{
    long long v = -1;
    if (FILE *f = fopen(path, "re")) {
        if (fscanf(f, "%lld", &v) != 1) v = -1;
        fclose(f);
    }
    return v;
}

// "<what> (<source>: <value>)" as the limit that was reached; the value left out when unknown.
void limitText(const char *what, const char *source, long long value, const char *note = "")
{
    if (value >= 0)
        snprintf(lastLimit, sizeof lastLimit, "%s (%s: %lld)%s is reached", what, source, value, note);
    else
        snprintf(lastLimit, sizeof lastLimit, "%s (%s)%s is reached", what, source, note);
}

long long rlimitOf(int resource)
{
    rlimit r{};
    return getrlimit(resource, &r) == 0 && r.rlim_cur != RLIM_INFINITY ? static_cast<long long>(r.rlim_cur) : -1;
}

// A failed mq_open: its errno kept, and the system limit it ran into named, where one did.
int openError(bool creating)
{
    const int err = errno;
    const int rc = sysError();
    switch (err) {
    case EMFILE: {
        // The process's descriptors, or (when one is still to be had) the bytes that the
        // user's queues may take together: the kernel tells both by the same code.
        const int probe = creating ? open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        if (probe >= 0) {
            close(probe);
            limitText("the limit of the bytes that all message queues of the user may take", "RLIMIT_MSGQUEUE, ulimit -q",
                      rlimitOf(RLIMIT_MSGQUEUE), ", of which each of these queues takes about 16 kB,");
        } else {
            limitText("the limit of the process's open files and queues", "RLIMIT_NOFILE, ulimit -n",
                      rlimitOf(RLIMIT_NOFILE));
        }
        break;
    }
    case ENFILE:
        limitText("the system's limit of open files", "/proc/sys/fs/file-max", procNumber("/proc/sys/fs/file-max"));
        break;
    case ENOSPC:
        limitText("the system's limit of message queues", "/proc/sys/fs/mqueue/queues_max",
                  procNumber("/proc/sys/fs/mqueue/queues_max"));
        break;
    default:
        break;
    }
    return rc;
}

bool validName(const char *name)
{
    // One path component after the slash, as the queues require.
    return name != nullptr && name[0] == '/' && name[1] != '\0' && strchr(name + 1, '/') == nullptr &&
           strlen(name) < 255;
}

tOpenQueue *lookup(int handle)
{
    std::lock_guard<std::mutex> lock(OpenMutex);
    for (const std::unique_ptr<tOpenQueue> &q : Open)
        if (q->fd >= 0 && q->fd == handle) return q.get();
    return nullptr;
}

// The absolute time wait ms from now on the clock the queues use.
timespec deadline(int wait)
{
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    if (wait > 0) {
        t.tv_sec += wait / 1000;
        t.tv_nsec += static_cast<long>(wait % 1000) * 1000000L;
        if (t.tv_nsec >= 1000000000L) {
            t.tv_sec++;
            t.tv_nsec -= 1000000000L;
        }
    }
    return t;
}

// One queue message into q.scratch: its length, or an error code.
long receivePiece(tOpenQueue &q, int wait)
{
    const timespec until = deadline(wait);
    for (;;) {
        const ssize_t n = mq_timedreceive(q.fd, q.scratch.data(), q.scratch.size(), nullptr, &until);
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) continue;
        if (errno == ETIMEDOUT || errno == EAGAIN) return FMUQueue_ErrTimeout;
        return sysError();
    }
}

// A full queue means the peer stopped reading: after sendWait the message is given up rather
// than waited for without end.
int sendPiece(const tOpenQueue &q, const char *data, size_t size)
{
    const timespec until = deadline(sendWait);
    for (;;) {
        if (mq_timedsend(q.fd, data, size, 0, &until) == 0) return 0;
        if (errno == ETIMEDOUT) return FMUQueue_ErrTimeout;
        if (errno != EINTR) return sysError();
    }
}

} // namespace

EXPORT int MQ_Create(const char *name)
{
    if (!validName(name)) return FMUQueue_ErrArg;
    // A queue of that name left by an ended process of the same id is of no use to anyone.
    if (mq_unlink(name) != 0 && errno != ENOENT) return sysError();
    // Small queue messages: the queues of a user share a budget of their bytes (RLIMIT_MSGQUEUE,
    // 800 kB by default), and a longer message goes in pieces anyway.
    mq_attr a{};
    a.mq_maxmsg = queueDepth;
    a.mq_msgsize = pieceSize;
    const mqd_t fd = mq_open(name, O_CREAT | O_EXCL | O_RDWR, 0600, &a);
    if (fd == static_cast<mqd_t>(-1)) return openError(true);
    mq_close(fd);
    return 0;
}

EXPORT int MQ_Delete(const char *name)
{
    if (!validName(name)) return FMUQueue_ErrArg;
    return mq_unlink(name) == 0 ? 0 : sysError();
}

EXPORT int MQ_Open(int *handle, const char *name)
{
    if (handle == nullptr || !validName(name)) return FMUQueue_ErrArg;
    std::lock_guard<std::mutex> lock(OpenMutex);
    tOpenQueue *slot = nullptr;
    for (const std::unique_ptr<tOpenQueue> &q : Open)
        if (q->fd < 0) {
            slot = q.get();
            break;
        }
    if (slot == nullptr) {
        try {
            Open.push_back(std::make_unique<tOpenQueue>());
        } catch (...) {
            return FMUQueue_ErrNoMem;
        }
        slot = Open.back().get();
    }
    const mqd_t fd = mq_open(name, O_RDWR);
    if (fd == static_cast<mqd_t>(-1)) return openError(false);
    mq_attr a{};
    if (mq_getattr(fd, &a) != 0 || a.mq_msgsize <= HeaderBytes) {
        const int rc = sysError();
        mq_close(fd);
        return rc;
    }
    try {
        slot->scratch.assign(static_cast<size_t>(a.mq_msgsize), 0);
        slot->piece.assign(static_cast<size_t>(a.mq_msgsize), 0);
    } catch (...) {
        mq_close(fd);
        return FMUQueue_ErrNoMem;
    }
    slot->fd = fd;
    slot->msgSize = static_cast<size_t>(a.mq_msgsize);
    *handle = fd;
    return 0;
}

EXPORT int MQ_Close(int handle)
{
    tOpenQueue *q = lookup(handle);
    if (q == nullptr) return FMUQueue_ErrHandle;
    std::lock_guard<std::mutex> lock(OpenMutex);
    const int rc = mq_close(q->fd) == 0 ? 0 : sysError();
    q->fd = -1;
    q->scratch = {};
    q->piece = {};
    return rc;
}

EXPORT int MQ_Send(int handle, const void *data, size_t size)
{
    const tOpenQueue *q = lookup(handle);
    if (q == nullptr) return FMUQueue_ErrHandle;
    if (data == nullptr && size > 0) return FMUQueue_ErrArg;
    if (size > q->msgSize) {
        errno = EMSGSIZE;
        return sysError();
    }
    return sendPiece(*q, static_cast<const char *>(data), size);
}

EXPORT int MQ_Recv(int handle, void *buf, size_t *size, int wait)
{
    tOpenQueue *q = lookup(handle);
    if (q == nullptr) return FMUQueue_ErrHandle;
    if (buf == nullptr || size == nullptr) return FMUQueue_ErrArg;
    const long n = receivePiece(*q, wait);
    if (n < 0) return static_cast<int>(n);
    if (static_cast<size_t>(n) > *size) {
        errno = EMSGSIZE;
        return sysError();
    }
    memcpy(buf, q->scratch.data(), static_cast<size_t>(n));
    *size = static_cast<size_t>(n);
    return 0;
}

EXPORT const char *MQ_ErrorStr(int code)
{
    switch (code) {
    case 0: return "no error";
    case FMUQueue_ErrSys:
        snprintf(errText, sizeof errText, "%s%s%s", strerror(lastErrno), lastLimit[0] != '\0' ? ": " : "",
                 lastLimit);
        return errText;
    case FMUQueue_ErrArg: return "invalid argument or queue name";
    case FMUQueue_ErrHandle: return "no queue open under this handle";
    case FMUQueue_ErrNoMem: return "out of memory";
    case FMUQueue_ErrBroken: return "message broken: its pieces do not fit together";
    case FMUQueue_ErrTimeout: return "no message within the time given";
    default: return "unknown error";
    }
}

EXPORT int FMU_QSend(int handle, const void *data, size_t size, int type)
{
    tOpenQueue *q = lookup(handle);
    if (q == nullptr) return FMUQueue_ErrHandle;
    if ((data == nullptr && size > 0) || type < 0 || type > 255) return FMUQueue_ErrArg;
    if (size > maxMessage) return FMUQueue_ErrArg;
    const size_t room = q->msgSize - HeaderBytes;
    char *piece = q->piece.data(); // made at MQ_Open: a send allocates nothing
    const char *p = static_cast<const char *>(data);
    size_t left = size;
    do {
        const size_t n = left < room ? left : room;
        piece[0] = static_cast<char>(type);
        piece[1] = left > n ? 1 : 0;
        if (n > 0) memcpy(piece + HeaderBytes, p, n);
        const int rc = sendPiece(*q, piece, n + HeaderBytes);
        if (rc != 0) return rc;
        p += n;
        left -= n;
    } while (left > 0);
    return 0;
}

EXPORT int FMU_QRecv(int handle, void **buffer, size_t *size, int *type, int wait)
{
    tOpenQueue *q = lookup(handle);
    if (q == nullptr) return FMUQueue_ErrHandle;
    if (buffer == nullptr || size == nullptr || type == nullptr) return FMUQueue_ErrArg;
    size_t capacity = *buffer != nullptr ? *size : 0;
    size_t length = 0;
    int msgType = -1;
    for (int first = 1;; first = 0) {
        const long n = receivePiece(*q, first ? wait : pieceWait);
        if (n < 0) return n == FMUQueue_ErrTimeout && !first ? static_cast<int>(FMUQueue_ErrBroken) : static_cast<int>(n);
        if (n < HeaderBytes) return FMUQueue_ErrBroken;
        const int t = static_cast<unsigned char>(q->scratch[0]);
        const int more = q->scratch[1];
        if (!first && t != msgType) return FMUQueue_ErrBroken;
        msgType = t;
        const size_t part = static_cast<size_t>(n) - HeaderBytes;
        if (length + part > maxMessage) return FMUQueue_ErrBroken;
        // One byte more than the payload: the block is never of size 0.
        if (length + part + 1 > capacity) {
            void *grown = realloc(*buffer, length + part + 1);
            if (grown == nullptr) return FMUQueue_ErrNoMem;
            *buffer = grown;
            capacity = length + part + 1;
            *size = capacity;
        }
        memcpy(static_cast<char *>(*buffer) + length, q->scratch.data() + HeaderBytes, part);
        length += part;
        if (more == 0) break;
    }
    *size = length;
    *type = msgType;
    return 0;
}

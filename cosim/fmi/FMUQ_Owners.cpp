// The owners' files of the queues of the program driven as an FMU (cosim/fmi/FMUQ_Owners.h).
// A file and its lock: a program takes its file, locks it and checks that the file it locked is
// still the one under its name (a sweep may have removed it between the open and the lock), and
// only then makes its queues; a sweep removes a file's queues only while it holds that file's
// lock and the file is still the one under its name. So a sweep never removes the queues of a
// program that runs, nor of one that is starting under a process id used before.
#include "cosim/fmi/FMUQ_Owners.h"

#include "core/rt/Log.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string fileOf(const std::string &dir, int pid)
{
    return dir + "/" + std::to_string(pid);
}

// The directory made when missing; true when it is a directory of this user's alone (a
// directory in /tmp that another user made, or a link, is not used). say: why not, in the log.
bool ownDir(const std::string &dir, bool say)
{
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        if (say)
            Log("FMU_Queue_IF: no owners' directory '%s' (%s): the queues of programs that were "
                "killed are not removed\n",
                dir.c_str(), strerror(errno));
        return false;
    }
    struct stat st{};
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 077) != 0) {
        if (say)
            Log("FMU_Queue_IF: '%s' is not a directory of this user's alone: the queues of "
                "programs that were killed are not removed\n",
                dir.c_str());
        return false;
    }
    return true;
}

// Whether fd is the file that path names now.
bool stillNamed(int fd, const std::string &path)
{
    struct stat a{}, b{};
    return fstat(fd, &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

bool isPid(const char *name, int *pid)
{
    if (name[0] == '\0' || strlen(name) > 9) return false;
    for (const char *c = name; *c != '\0'; c++)
        if (*c < '0' || *c > '9') return false;
    *pid = atoi(name);
    return *pid > 0;
}

} // namespace

std::string fmuq_queue_name(bool in, int pid)
{
    return (in ? "/FMU2Simrig_" : "/Simrig2FMU_") + std::to_string(pid);
}

std::string fmuq_owners_dir(void)
{
    const char *run = getenv("XDG_RUNTIME_DIR");
    const std::string base = run != nullptr && run[0] == '/' ? run : "/tmp";
    return base + "/vantorix-fmuq-" + std::to_string(geteuid());
}

int fmuq_owner_take(int pid)
{
    const std::string dir = fmuq_owners_dir();
    if (!ownDir(dir, true)) return -1;
    const std::string path = fileOf(dir, pid);
    // A sweep holds a file's lock only while it removes that file: a few tries outlast it.
    for (int tries = 0; tries < 100; tries++) {
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) break;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (stillNamed(fd, path)) return fd;
        } else if (errno != EWOULDBLOCK) {
            close(fd);
            break;
        }
        close(fd);
        usleep(10000);
    }
    Log("FMU_Queue_IF: the owner's file '%s' could not be taken (%s): this program's queues are "
        "not removed should it be killed\n",
        path.c_str(), strerror(errno));
    return -1;
}

void fmuq_owner_release(int pid, int fd)
{
    if (fd < 0) return;
    const std::string path = fileOf(fmuq_owners_dir(), pid);
    if (stillNamed(fd, path)) unlink(path.c_str());
    close(fd);
}

int fmuq_owners_sweep(int ownPid, int (*del)(const char *name))
{
    const std::string dir = fmuq_owners_dir();
    // Files in a directory that is not the user's alone prove nothing of whose they are (the
    // program's own file said so).
    if (!ownDir(dir, false)) return 0;
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) return 0;
    int removed = 0;
    while (const dirent *e = readdir(d)) {
        int pid = 0;
        if (!isPid(e->d_name, &pid) || pid == ownPid) continue;
        const std::string path = fileOf(dir, pid);
        const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        // Locked: its program runs. Free: it ended, and its queues are nobody's.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && stillNamed(fd, path)) {
            int gone = 0;
            for (bool in : {true, false}) gone += del(fmuq_queue_name(in, pid).c_str()) == 0;
            unlink(path.c_str());
            if (gone > 0) {
                Log("FMU_Queue_IF: the message queues of program %d, which ended without removing "
                    "them, removed\n",
                    pid);
                removed++;
            }
        }
        close(fd);
    }
    closedir(d);
    return removed;
}

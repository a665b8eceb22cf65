// Which program owns which queues of the program driven as an FMU: each such program keeps a
// file named by its process id in a directory of the user's own, locked (flock) from before its
// queues are made until after they are removed. A program killed before it could remove them
// leaves its queues in the system, where they take the user's budget of queue bytes; its file's
// lock went with it. So a file whose lock is free names a program that is provably gone (a live
// one holds it, in whatever process namespace it runs), and the next program removes its
// queues. Queues of a program that kept no file (of an older build) are never touched. Internal
// to cosim; the start-up and the clean-up of FMUQ only.
#pragma once

#include <string>

// The queue from the master to program pid ("/FMU2Simrig_<pid>", in) or back ("/Simrig2FMU_<pid>").
std::string fmuq_queue_name(bool in, int pid);

// The directory of the owners' files: "vantorix-fmuq-<uid>" in $XDG_RUNTIME_DIR when that is an
// absolute path, else in /tmp.
std::string fmuq_owners_dir(void);

// This program's file (pid), taken and locked: its descriptor, or -1 when it could not be had
// (the directory is not the user's alone, or the system refused; said in the log). The queues
// are made after it.
int fmuq_owner_take(int pid);
// After the queues were removed: the file removed, its lock given up.
void fmuq_owner_release(int pid, int fd);

// The queues of every program whose file is there with its lock free, removed by name through
// del ("/FMU2Simrig_<pid>", "/Simrig2FMU_<pid>"), and the file with them; each such program
// named in the log. The number of programs whose queues were removed.
int fmuq_owners_sweep(int ownPid, int (*del)(const char *name));

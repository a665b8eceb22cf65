// The log of a fuzz target: messages go to the log's buffer (emptied after every input) and are
// counted, as in a run, but printed nowhere. Shared by the fuzz targets' set-ups.
#pragma once

#include "core/rt/Log.h"

inline void fuzzLogQuietly()
{
    LogInitSingleThread(LOG_BUFFER_NAME);
    LogOutputHook = [](int, const char *, int) { return 0; };
}

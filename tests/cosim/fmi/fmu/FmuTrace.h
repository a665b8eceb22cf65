/* The trace of calls of a single-threaded test FMU: each call appends its text and ";" until the
 * buffer is nearly full. Each FMU compiles in its own copy (its binary stays standalone); the
 * tests read it through the FMU's exported <prefix>_trace() and empty it with
 * <prefix>_trace_clear(), both defined by FMU_TRACE_EXPORTS(prefix). Plain C. */
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>

static char Trace[1 << 16];
static size_t TraceLen; /* the trace stops growing when full */

static void trace(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
static void trace(const char *fmt, ...)
{
    if (TraceLen + 256 >= sizeof Trace) return;
    va_list ap;
    va_start(ap, fmt);
    const int n = vsnprintf(Trace + TraceLen, sizeof Trace - TraceLen - 1, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    TraceLen += (size_t)n < sizeof Trace - TraceLen - 1 ? (size_t)n : sizeof Trace - TraceLen - 2;
    Trace[TraceLen++] = ';';
    Trace[TraceLen] = '\0';
}

#define FMU_TRACE_EXPORTS(prefix)                                                                  \
    __attribute__((visibility("default"))) const char *prefix##_trace(void)                        \
    {                                                                                              \
        return Trace;                                                                              \
    }                                                                                              \
    __attribute__((visibility("default"))) void prefix##_trace_clear(void)                         \
    {                                                                                              \
        Trace[0] = '\0';                                                                           \
        TraceLen = 0;                                                                              \
    }

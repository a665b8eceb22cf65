// Parallel model jobs: creation from the job's parameter keys (processors, priority, late-job
// tolerance, own step, CPU-time and cycle-time measuring), the callback list ordered by kind,
// the job cycle that runs in the worker of the job's asynchronous call, and the per-cycle
// collection and hand-over in the main thread, which allocate nothing.
#include "core/cycle/VKJob.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "core/rt/SysTime.h"
#include "core/rt/TextUtils.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static tVKJob *sFirstJob = nullptr; // global job list, jobs appended at the tail
static tVKJob *sLastJob = nullptr;

static const char *const KindNames[] = {"Calc", "Encode", "Send", "Receive", "Decode"};

static const char *kindName(int kind)
{
    return kind >= 0 && kind <= VKJob_Decode ? KindNames[kind] : "Invalid";
}

int VKJob_IsEnabled(tInfo *inf, const char *prefix)
{
    if (prefix == nullptr) return 0;
    return inf != nullptr ? iGetIntOpt(inf, cat(prefix, ".Parallelization"), 0) : 0;
}

// ---- parameters ----
// The processor mask of the text of ".CPUAffinity": "0x" and hexadecimal digits, or whole
// numbers (as the readers take them) separated by blanks, processors 64 and above left out. false:
// all processors (no text, or a list without a processor below 64); a text that is neither is
// refused by key and file (counted) and leaves all processors.
static bool parseAffinity(tInfo *inf, const char *k, const char *text, uint64_t *mask)
{
    if (text == nullptr) return false;
    if (strncmp(text, "0x", 2) == 0) {
        const char *digits = text + 2;
        char *end = nullptr;
        errno = 0;
        const unsigned long long v = isxdigit((unsigned char)*digits) ? strtoull(digits, &end, 16) : 0;
        if (end == nullptr || *end != '\0' || errno == ERANGE) {
            iValueError(inf, k, "Value '%s' is no processor mask (0x and hexadecimal digits)", text);
            return false;
        }
        *mask = v; // may be 0: an empty mask, which the worker cannot take
        return true;
    }
    uint64_t m = 0;
    for (const char *p = text;;) {
        p += strspn(p, " \t");
        const size_t len = strcspn(p, " \t");
        if (len == 0) break;
        const std::string word(p, len);
        long n = 0;
        if (iTextWhole(word.c_str(), 0, LONG_MAX, &n) <= 0) {
            iValueError(inf, k, "Value '%s' holds '%s', which is no processor number", text, word.c_str());
            return false;
        }
        if (n < 64) m |= uint64_t(1) << n;
        p += len;
    }
    if (m == 0) return false;
    *mask = m;
    return true;
}

// Native priority of the text of ".Priority": a priority name or a whole number (as the readers
// take it) in -15 .. 15; Normal (0) without a text, and for anything else after its refusal by
// key and file (counted).
static int parsePriority(tInfo *inf, const char *k, const char *text)
{
    static const char *const names[] = {"Min", "Low", "Normal", "RT_Low", "RT", "Max"};
    if (text == nullptr) return QORThread_PriorityToNum(2);
    for (int i = 0; i < 6; ++i)
        if (strcmp(text, names[i]) == 0) return QORThread_PriorityToNum(i);
    long v = 0;
    if (iTextWhole(text, -15, 15, &v) > 0) return (int)v;
    iValueError(inf, k, "Value '%s' is none of 'Min', 'Low', 'Normal', 'RT_Low', 'RT', 'Max' nor a whole number in -15 .. 15: Normal is used", text);
    return QORThread_PriorityToNum(2);
}

// ---- life cycle ----

static void unlinkJob(tVKJob *job)
{
    if (job->prev != nullptr)
        job->prev->next = job->next;
    else if (sFirstJob == job)
        sFirstJob = job->next;
    if (job->next != nullptr)
        job->next->prev = job->prev;
    else if (sLastJob == job)
        sLastJob = job->prev;
    job->prev = job->next = nullptr;
}

void VKJob_DeleteCallback(tVKJobCallback *cb)
{
    if (cb == nullptr) return;
    tVKJob *job = cb->job;
    if (VKAsync_StopWait(job->async) != 0) return; // still running at the stop: kept with the job
    if (cb->prev != nullptr)
        cb->prev->next = cb->next;
    else
        job->cbFirst = cb->next;
    if (cb->next != nullptr)
        cb->next->prev = cb->prev;
    else
        job->cbLast = cb->prev;
    if (cb->section != nullptr) TCPU_DeleteSection(cb->section);
    free(cb->name);
    free(cb);
}

// Frees the job's own parts; its worker has ended or is ending. measures: with its CPU-time
// sections and monitor, which are known to the main thread's lists and dictionary.
static void freeJob(tVKJob *job, bool measures)
{
    Sampling_Delete(job->sampling);
    while (job->cbFirst != nullptr) {
        tVKJobCallback *cb = job->cbFirst;
        job->cbFirst = cb->next;
        if (measures && cb->section != nullptr) TCPU_DeleteSection(cb->section);
        free(cb->name);
        free(cb);
    }
    job->cbLast = nullptr;
    if (measures) {
        CTMonitor_Delete(job->ctMonitor);
        TCPU_Delete(job->tcpu);
    }
    free(job->name);
    free(job);
}

// Called by the worker of a job the stop left running, once its cycle has returned. The CPU-time
// object and monitor stay (the stop's last moments): freeing them here would touch the main
// thread's measurement list and dictionary from this thread.
static void freeLeftJob(void *arg)
{
    freeJob(static_cast<tVKJob *>(arg), false);
}

void VKJob_StopBegin(int64_t limitUs)
{
    VKAsync_StopBegin(limitUs);
}

int VKJob_Delete(tVKJob *job)
{
    if (job == nullptr) return 0;
    unlinkJob(job);
    if (job->async != nullptr && VKAsync_StopWait(job->async) != 0) {
        // Still running at the stop's deadline. The name is copied first: once left, the job
        // belongs to its worker, which frees it as soon as the cycle returns.
        char name[128];
        snprintf(name, sizeof name, "%s", job->name != nullptr ? job->name : "");
        std::atomic_ref<int32_t>(job->left).store(1, std::memory_order_release);
        if (VKAsync_DeleteOrLeave(job->async, freeLeftJob, job) == 1) {
            LogErrF(EC_General, "Job '%s' still running at the program's stop: left running", name);
            return 1;
        }
    } else {
        VKAsync_Delete(job->async); // waits for a running cycle
    }
    freeJob(job, true);
    return 0;
}

// The key prefix + suffix (in cat's static buffer, valid until the next cat).
static const char *key(const char *prefix, const char *suffix)
{
    return cat(prefix, suffix);
}

// Optional reads; a job without a parameter handle takes every default. A text is its value
// without a comment behind it, NULL when nothing else is left (as the number reads take it).
static const char *optStr(tInfo *inf, const char *k)
{
    const char *text = iValueTextOpt(inf, k);
    return text != nullptr && text[0] != '\0' ? text : nullptr;
}
static int optInt(tInfo *inf, const char *k, int def)
{
    return inf != nullptr ? iGetIntOpt(inf, k, def) : def;
}
static double optDbl(tInfo *inf, const char *k, double def)
{
    return inf != nullptr ? iGetDblOpt(inf, k, def) : def;
}
static int optBool(tInfo *inf, const char *k, int def)
{
    return inf != nullptr ? iGetBoolOpt(inf, k, def) : def;
}

tVKJob *VKJob_New(tInfo *inf, double mainStep, const char *name, const char *prefix)
{
    if (name == nullptr) return nullptr;
    if (prefix == nullptr) prefix = name;
    auto *job = static_cast<tVKJob *>(calloc(1, sizeof(tVKJob)));
    if (job == nullptr) return nullptr;

    uint64_t mask = 0;
    const std::string affinityKey = key(prefix, ".CPUAffinity"), priorityKey = key(prefix, ".Priority");
    const bool ownMask = parseAffinity(inf, affinityKey.c_str(), optStr(inf, affinityKey.c_str()), &mask);
    const int priority = parsePriority(inf, priorityKey.c_str(), optStr(inf, priorityKey.c_str()));
    job->timeout = optInt(inf, key(prefix, ".Parallelization.Timeout"), 0);
    job->desyncMax = optInt(inf, key(prefix, ".Parallelization.DesyncMax"), -1);
    const double step = optDbl(inf, key(prefix, ".Parallelization.Sampling.DeltaT"), -1);
    const int offset = optInt(inf, key(prefix, ".Parallelization.Sampling.Offset"), 0);

    const int nCPU = simCore.nCPU;
    if (ownMask && nCPU < 64 && (nCPU <= 0 || (mask >> nCPU) != 0))
        LogWarnF(EC_Init, "VKJob '%s': CPUAffinity doesn't match available number of CPU cores %d",
                 name, nCPU);

    job->name = strdup(name);
    if (job->name == nullptr) goto fail;
    job->sampling = Sampling_New(mainStep, name);
    if (job->sampling == nullptr || Sampling_Init(job->sampling, step, offset) < 0) goto fail;

    job->async = VKAsync_New(-1, name);
    if (job->async == nullptr) goto fail;
    {
        tQORThread *th = VKAsync_GetThread(job->async);
        if (QORThread_ClearAffinity(th, -1) != 0) goto fail;
        if ((ownMask ? QORThread_SetAffinityMask(th, mask) : QORThread_SetAffinity(th, -1)) != 0)
            goto fail;
        if (QORThread_ApplyAffinity(th) != 0 || QORThread_SetPriorityEx(th, priority) != 0)
            goto fail;
    }

    {
        const double jobStep = Sampling_GetDeltaT(job->sampling);
        const double scale = mainStep > 0 && jobStep > 0 ? jobStep / mainStep : 1.0;
        const double warn = optDbl(inf, key(prefix, ".Parallelization.tCTViolationWarn"),
                                   SimCore.CTViolationWarn * scale);
        const double err = optDbl(inf, key(prefix, ".Parallelization.tCTViolationErr"),
                                  SimCore.CTViolationErr * scale);
        double maxViol = optDbl(inf, key(prefix, ".Parallelization.maxtCTViolation"),
                                (double)SimCore.maxCTViolation);
        maxViol = maxViol > 0 ? (maxViol < (double)UINT_MAX ? maxViol : (double)UINT_MAX) : 0;
        const int wantTCPU = optBool(inf, key(prefix, ".Parallelization.TCPU"), 0);
        const int wantCTM = optBool(inf, key(prefix, ".Parallelization.CTMonitor"), 0);

        if (wantTCPU || wantCTM) {
            char tname[256];
            snprintf(tname, sizeof tname, "VKJob.%s", name);
            job->tcpu = TCPU_New(tname);
            if (job->tcpu == nullptr) goto fail;
            if (VK_RT_active && wantCTM) {
                job->ctMonitor = CTMonitor_New(tname, warn, err, job->tcpu, nullptr);
                if (job->ctMonitor == nullptr) goto fail;
                CTMonitor_SetMaxViolations(job->ctMonitor, (unsigned)maxViol);
            }
        }
    }

    job->prev = sLastJob;
    if (sLastJob != nullptr)
        sLastJob->next = job;
    else
        sFirstJob = job;
    sLastJob = job;
    return job;

fail:
    VKJob_Delete(job);
    return nullptr;
}

// ---- callbacks ----

tVKJobCallback *VKJob_GetCallback(tVKJob *job, int kind, const char *name)
{
    if (job == nullptr) return nullptr;
    for (tVKJobCallback *cb = job->cbFirst; cb != nullptr; cb = cb->next) {
        if (cb->kind != kind) continue;
        if (name == nullptr) return cb;
        if (cb->name != nullptr && strcmp(cb->name, name) == 0) return cb;
    }
    return nullptr;
}

tVKJobCallback *VKJob_AddCallback(tVKJob *job, int kind, const char *name, tVKJobFunc func,
                                  void *args)
{
    if (job == nullptr) return nullptr;
    if (name != nullptr && VKJob_GetCallback(job, kind, name) != nullptr) {
        LogErrF(EC_Init, "Job '%s' already has a callback with name '%s'", job->name, name);
        return nullptr;
    }
    if (func == nullptr) return nullptr;

    auto *cb = static_cast<tVKJobCallback *>(calloc(1, sizeof(tVKJobCallback)));
    if (cb == nullptr) return nullptr;
    if (name != nullptr && (cb->name = strdup(name)) == nullptr) {
        free(cb);
        return nullptr;
    }
    cb->func = func;
    cb->args = args;
    cb->kind = kind;
    cb->job = job;

    // After the last callback of a kind not greater than its own.
    tVKJobCallback *after = job->cbLast;
    while (after != nullptr && after->kind > kind) after = after->prev;
    cb->prev = after;
    cb->next = after != nullptr ? after->next : job->cbFirst;
    if (cb->next != nullptr)
        cb->next->prev = cb;
    else
        job->cbLast = cb;
    if (after != nullptr)
        after->next = cb;
    else
        job->cbFirst = cb;

    if (job->tcpu != nullptr) {
        char sname[256];
        if (name != nullptr)
            snprintf(sname, sizeof sname, "%s.%s", name, kindName(kind));
        else
            snprintf(sname, sizeof sname, "%s", kindName(kind));
        // Sections follow the order in which the callbacks run: after the section of the
        // nearest callback before this one, else right after the start section.
        tTCPU_Section *prevSection = TCPU_GetFirstSection(job->tcpu);
        for (tVKJobCallback *p = cb->prev; p != nullptr; p = p->prev)
            if (p->section != nullptr) {
                prevSection = p->section;
                break;
            }
        cb->section = TCPU_InsertSection(sname, prevSection);
    }
    return cb;
}

tVKJobFunc VKJob_Callback_GetFunc(tVKJobCallback *cb)
{
    return cb != nullptr ? cb->func : nullptr;
}

void *VKJob_Callback_GetArgs(tVKJobCallback *cb)
{
    return cb != nullptr ? cb->args : nullptr;
}

int VKJob_SetPeriod(tVKJob *job, double step, int offset)
{
    if (job == nullptr) return -1;
    return Sampling_Init(job->sampling, step, offset);
}

// ---- the job cycle (worker thread) ----

// One run of the callbacks in list order, stopping after the first non-zero result.
static int jobRoutine(void *arg, double step)
{
    (void)step;
    auto *job = static_cast<tVKJob *>(arg);
    QORThread_GetCurrentCPU(QORThread_GetHandle());
    tTCPU *tcpu = job->tcpu;
    if (tcpu != nullptr) TCPU_TakeTS(tcpu);

    int32_t rc = 0;
    tVKJobCallback *cb = job->cbFirst;
    for (; cb != nullptr; cb = cb->next) {
        rc = cb->func(cb->args);
        cb->result = rc;
        if (cb->section != nullptr) TCPU_Section_TakeTS(cb->section);
        if (rc != 0) break;
        // Left by the stop: the next callbacks' argument blocks may be freed by now, and a
        // non-zero result ends the sampling's further runs of this cycle.
        if (std::atomic_ref<int32_t>(job->left).load(std::memory_order_acquire) != 0) return -1;
    }

    if (tcpu != nullptr) {
        // A cycle stopped early still completes its pass: the sections not run count 0.
        if (TCPU_GetFirstSection(tcpu) != tcpu->expected) TCPU_SkipUntil(TCPU_GetLastSection(tcpu));
        TCPU_Eval(tcpu);
        if (VK_RT_active && job->ctMonitor != nullptr) {
            uint64_t n = TCPU_GetNCycles(tcpu);
            double dt = TCPU_GetTime(tcpu);
            CTMonitor_CheckCycleTimeDistribution(job->ctMonitor, n, dt);
            CTMonitor_CheckRealtime(job->ctMonitor, (unsigned)n, dt);
        }
    }
    return rc;
}

static int32_t jobCycle(void *arg)
{
    auto *job = static_cast<tVKJob *>(arg);
    return Sampling_Step(job->sampling, job->step, jobRoutine, job);
}

// ---- collection and hand-over (main thread) ----

void VKJob_Continue(tVKJob *job, double step)
{
    job->step = step;
    VKAsync_Call(job->async, jobCycle, job);
}

int VKJob_IsReady(tVKJob *job, int *result)
{
    tVKAsync *a = job->async;
    bool ready = false;
    if (VKAsync_IsReady(a)) {
        VKAsync_Wait(a, 0);
        ready = true;
    } else if (VKAsync_Wait(a, job->timeout) == 0) {
        ready = true; // the signal comes with the idle state
    } else if (VKAsync_IsReady(a)) {
        VKAsync_Wait(a, 0);
        ready = true;
    }
    if (ready) {
        job->nLate = 0;
        if (result != nullptr) *result = VKAsync_Result(a, nullptr);
        return 1;
    }

    int rc = 0;
    if (SimCore.State != SCState_Simulate) {
        job->nLate = 0;
    } else if (job->nLate > (uint32_t)job->desyncMax) {
        LogErrF(EC_Sim, "Job '%s' exceeded DesyncMax (%u)", job->name, (unsigned)job->desyncMax);
        job->timeout = -1; // from now on every collection waits for the job
        rc = -1;
    } else {
        ++job->nLate;
    }
    if (result != nullptr) *result = rc;
    return 0;
}

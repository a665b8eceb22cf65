// Cycle-time monitor: the hard check of each pass against the warning and error thresholds
// with its report budget, the soft check that turns blocks of 100 passes into shares below
// time borders (published as quantities), and the empty cycle-control entry points. The checks
// run in the monitored loop's thread and allocate nothing.
#include "core/cycle/CTMonitor.h"

#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Judges the passes of a periodic loop in two independent ways. The hard check compares a single
// dt with the two thresholds, counts violations and returns a severity, while a budget limits how
// often it logs. The soft check counts passes in the lower and upper border sets and turns the
// counts into percentages when a block closes. Both sets are changed through setLimits, which owns
// their arrays and keeps the published quantities pointing at live storage. The two check
// functions need a non-null monitor, unlike the setters and getters.
static unsigned zeroPercent = 0; // quantities of removed borders point here

enum { BlockLength = 100 }; // passes per block of the soft check

tCTMonitor *CTMonitor_New(const char *name, double warnThreshold, double errorThreshold,
                          tTCPU *tcpu, const char *(*stateName)(void))
{
    // Zeroed memory makes both limit sets empty with null arrays, which setLimits can pass to
    // realloc, and starts the violation count at 0.
    auto *m = static_cast<tCTMonitor *>(calloc(1, sizeof(tCTMonitor)));
    if (m == nullptr) return nullptr;
    m->name = strdup(name != nullptr ? name : "");
    if (m->name == nullptr) {
        free(m);
        return nullptr;
    }
    m->verbosity = 1;
    m->stateName = stateName;
    m->tcpu = tcpu;
    // A full budget lets 11 violating passes in a row be reported (1000 to 900, 901 to 801, and so
    // on down to 10 to -90). If violations continue, about one pass in 100 is reported after that.
    m->budget = m->budgetMax = 1000;
    m->warnThreshold = warnThreshold;
    m->errorThreshold = errorThreshold;
    m->maxViolations = 1000;
    return m;
}

// ---- limit sets ----

static void freeArrays(tCTMonitorLimits *l)
{
    free(l->limit);
    free(l->border);
    free(l->percent);
    free(l->counters);
    l->limit = l->percent = l->counters = nullptr;
    l->border = nullptr;
}

// Installs, resizes or removes one set. The arrays are copied, so the caller keeps its own; they
// must not be the set's own arrays as handed out by the getters, because realloc may move those
// before the copy.
static void setLimits(tCTMonitor *m, tCTMonitorLimits *l, const char *which, unsigned count,
                      const unsigned *percent, const double *border)
{
    const unsigned old = l->count;
    // A count without both arrays is rejected and leaves the present set as it was.
    if (count > 0 && (percent == nullptr || border == nullptr)) return;
    if (count == 0) {
        freeArrays(l);
    } else if (count != old) {
        // Each successful realloc is stored at once, because the old block is then no longer
        // valid. If a later one fails, freeArrays can still release all four.
        auto *lim = static_cast<unsigned *>(realloc(l->limit, count * sizeof(unsigned)));
        if (lim != nullptr) l->limit = lim;
        auto *bor = static_cast<double *>(realloc(l->border, count * sizeof(double)));
        if (bor != nullptr) l->border = bor;
        auto *pct = static_cast<unsigned *>(realloc(l->percent, count * sizeof(unsigned)));
        if (pct != nullptr) l->percent = pct;
        auto *cnt = static_cast<unsigned *>(realloc(l->counters, count * sizeof(unsigned)));
        if (cnt != nullptr) l->counters = cnt;
        if (lim == nullptr || bor == nullptr || pct == nullptr || cnt == nullptr) {
            LogErrF(EC_General, "CTMonitor '%s': out of memory for %u %s time borders", m->name,
                    count, which);
            // Running out of memory ends as a removal: with count 0 the code below redirects the
            // old quantities and the set is left empty.
            count = 0;
            freeArrays(l);
        }
    }
    if (count > 0) {
        memcpy(l->limit, percent, count * sizeof(unsigned));
        memcpy(l->border, border, count * sizeof(double));
        memset(l->percent, 0, count * sizeof(unsigned));
        memset(l->counters, 0, count * sizeof(unsigned));
    }

    // With an unchanged count the arrays stay where they are and the quantities remain valid.
    // Otherwise realloc may have moved percent, so the remaining indices are defined again too.
    if (count != old) {
        tDDefault *ctx = DDefaultCreate("CTMonitor.%s.Percent_at_%s_timeborder", m->name, which);
        char idx[16];
        for (unsigned i = 0; i < count; ++i) {
            snprintf(idx, sizeof idx, "%u", i);
            DDefUInt(ctx, idx, "", &l->percent[i], 0);
        }
        // Indices that no longer exist are redirected to the static zero, so that their quantities
        // do not point into released memory. Going from 4 borders to 2 redirects indices 2 and 3.
        for (unsigned i = count; i < old; ++i) {
            snprintf(idx, sizeof idx, "%u", i);
            DDefUInt(ctx, idx, "", &zeroPercent, 0);
        }
        DDefaultDelete(ctx);
    }
    l->count = count;
}

void CTMonitor_SetLowerLimits(tCTMonitor *m, unsigned count, const unsigned *percent,
                              const double *border)
{
    if (m != nullptr) setLimits(m, &m->lower, "lower", count, percent, border);
}

void CTMonitor_SetUpperLimits(tCTMonitor *m, unsigned count, const unsigned *percent,
                              const double *border)
{
    if (m != nullptr) setLimits(m, &m->upper, "upper", count, percent, border);
}

// Hands out the set's own arrays, not copies. The pointers hold only until the set's count changes
// or the monitor is deleted.
static unsigned getLimits(const tCTMonitorLimits *l, const unsigned **percent,
                          const double **border)
{
    if (percent != nullptr) *percent = l->limit;
    if (border != nullptr) *border = l->border;
    return l->count;
}

unsigned CTMonitor_GetLowerLimits(tCTMonitor *m, const unsigned **percent, const double **border)
{
    return m != nullptr ? getLimits(&m->lower, percent, border) : 0;
}

unsigned CTMonitor_GetUpperLimits(tCTMonitor *m, const unsigned **percent, const double **border)
{
    return m != nullptr ? getLimits(&m->upper, percent, border) : 0;
}

void CTMonitor_GetPercentage(tCTMonitor *m, const unsigned **lower, const unsigned **upper)
{
    if (m == nullptr) return;
    if (lower != nullptr) *lower = m->lower.percent;
    if (upper != nullptr) *upper = m->upper.percent;
}

void CTMonitor_Delete(tCTMonitor *m)
{
    if (m == nullptr) return;
    // Removing the sets redirects their quantities, and setLimits builds the quantity names from
    // m->name, so both calls must come before the name is freed.
    setLimits(m, &m->lower, "lower", 0, nullptr, nullptr);
    setLimits(m, &m->upper, "upper", 0, nullptr, nullptr);
    free(m->name);
    free(m);
}

// ---- checks ----

int CTMonitor_CheckRealtime(tCTMonitor *m, unsigned cycleNo, double dt)
{
    // One point comes back per check, whether or not the pass was in time, and never beyond
    // budgetMax.
    if (m->budget < m->budgetMax) ++m->budget;
    // The pass's longest plug-in step (asked every pass, so that it is this pass's).
    const double stepTook = Model_StepLongest();
    // Written as a negated comparison so that a NaN dt counts as in time. A dt equal to the
    // threshold is no violation either.
    if (!(dt > m->warnThreshold)) return CTM_OK;
    ++m->violations;
    const bool isErr = dt > m->errorThreshold;

    // The budget only limits logging; the violation count and the result do not depend on it. With
    // verbosity 0 the points are still spent.
    if (m->budget > 0) {
        m->budget -= 100;
        if (m->verbosity != 0) {
            char msg[512];
            int len =
                snprintf(msg, sizeof msg, "'%s' cycle too long dt=%.2fms (", m->name, dt * 1e3);
            // snprintf returns the length the full text would have had, so len can exceed the
            // buffer after truncation. Testing it before each append keeps sizeof msg - len from
            // wrapping around.
            if (m->stateName != nullptr && len < (int)sizeof msg) {
                const char *state = m->stateName();
                len += snprintf(msg + len, sizeof msg - len, "State=%s ",
                                state != nullptr ? state : "");
            }
            if (len < (int)sizeof msg)
                len += snprintf(msg + len, sizeof msg - len, "CycleNo=%u n=%d)", cycleNo, m->violations);
            // A plug-in's step that alone took longer than a cycle may is named: the sections'
            // times below say only where it was called.
            const char *step = stepTook > m->warnThreshold ? Model_StepLongestName() : nullptr;
            if (step != nullptr && len < (int)sizeof msg)
                snprintf(msg + len, sizeof msg - len, ": the step of plug-in '%s' took %.2fms", step,
                         stepTook * 1e3);
            if (isErr)
                LogErrStr(EC_CycleTime, msg);
            else
                LogWarnStr(EC_CycleTime, msg);
            if (m->tcpu != nullptr) TCPU_Log(m->tcpu);
        }
    }

    // With the limit at 1000, the 1001st violation is the first to give this result, and each
    // later violation gives it again. It takes precedence over warning and error, and its message
    // does not draw on the budget.
    if ((unsigned)m->violations > m->maxViolations) {
        if (m->verbosity != 0)
            LogErrF(EC_General, "Realtime conditions violated more than %u times!",
                    m->maxViolations);
        return CTM_TooManyViol;
    }
    return isErr ? CTM_Err : CTM_Warn;
}

static void checkSet(tCTMonitor *m, tCTMonitorLimits *l, bool upper, unsigned long long cycleNo,
                     double dt)
{
    // Borders are counted independently, so one pass can count for several: dt of 0.8 ms counts at
    // borders of 1 ms and 2 ms, but not at 0.8 ms itself.
    for (unsigned i = 0; i < l->count; ++i)
        if (dt < l->border[i]) ++l->counters[i];
    // Blocks follow the cycle number and close at 99, 199 and so on, so the caller has to pass
    // consecutive numbers.
    if (cycleNo % BlockLength != BlockLength - 1) return;
    for (unsigned i = 0; i < l->count; ++i) {
        // A block has 100 passes, so the count already is the percentage: 93 passes below the
        // border give 93 %. A first block entered midway counts only the passes it saw.
        l->percent[i] = l->counters[i];
        if (m->verbosity == 2) {
            if (!upper && l->percent[i] > l->limit[i])
                Log("Warning in '%s' Cycle=#%llu: Value of average at lower timeborder %d too "
                    "high (%u%% > %u%%)!\n",
                    m->name, cycleNo, (int)i + 1, l->percent[i], l->limit[i]);
            if (upper && l->percent[i] < l->limit[i])
                Log("Warning in '%s' Cycle=#%llu: Value of average at upper timeborder %d too "
                    "low (%u%% < %u%%)!\n",
                    m->name, cycleNo, (int)i + 1, l->percent[i], l->limit[i]);
        }
        // Cleared only after the share is taken, so that the next block starts from zero.
        l->counters[i] = 0;
    }
}

void CTMonitor_CheckCycleTimeDistribution(tCTMonitor *m, unsigned long long cycleNo, double dt)
{
    checkSet(m, &m->lower, false, cycleNo, dt);
    checkSet(m, &m->upper, true, cycleNo, dt);
}

// ---- settings ----

void CTMonitor_SetVerbosity(tCTMonitor *m, int verbosity)
{
    if (m != nullptr) m->verbosity = verbosity;
}

void CTMonitor_SetWarnThreshold(tCTMonitor *m, double threshold)
{
    if (m != nullptr) m->warnThreshold = threshold;
}

double CTMonitor_GetWarnThreshold(tCTMonitor *m)
{
    return m != nullptr ? m->warnThreshold : 0.0;
}

void CTMonitor_SetErrorThreshold(tCTMonitor *m, double threshold)
{
    if (m != nullptr) m->errorThreshold = threshold;
}

double CTMonitor_GetErrorThreshold(tCTMonitor *m)
{
    return m != nullptr ? m->errorThreshold : 0.0;
}

void CTMonitor_SetMaxViolations(tCTMonitor *m, unsigned n)
{
    if (m != nullptr) m->maxViolations = n;
}

unsigned CTMonitor_GetMaxViolations(tCTMonitor *m)
{
    return m != nullptr ? m->maxViolations : 0;
}

void CTMonitor_SetBudget(tCTMonitor *m, int n)
{
    // Also refills the budget. With n of 0 or less it can never rise above 0, which turns the
    // reports off while violations are still counted and returned.
    if (m != nullptr) m->budget = m->budgetMax = n;
}

int CTMonitor_GetBudget(tCTMonitor *m)
{
    return m != nullptr ? m->budget : 0;
}

// ---- cycle control: no outside pacing on this system ----

int CycControl_Init_First(void)
{
    return 0;
}

int CycControl_InitIO(void)
{
    return 0;
}

int CycControl_ParamGet(tInfo *inf)
{
    (void)inf;
    return 0;
}

int CycControl_DeclQuants(void)
{
    return 0;
}

// Returns at once without blocking, so a loop calling it gets no delay from here.
int CycControl_LoopWait(void)
{
    return 0;
}

int CycControl_SetPLL(int on)
{
    (void)on;
    return 0;
}

int CycControl_SetBL(int on)
{
    (void)on;
    return 0;
}

void CycControl_InitSleepTS(void) {}

void CycControl_Stop(void) {}

void CycControl_SetState(int state)
{
    (void)state;
}

void CycControl_Trigger(void) {}

void CycControl_TriggerStamp(void) {}

void CycControl_Cleanup(void) {}

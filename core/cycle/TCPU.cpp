// CPU-time sections: the module-wide list of CPU-time objects, their section lists, the stamps
// taken in the measured loop (one clock read, a few pointer steps, nothing allocated), the
// evaluation of each pass, the quantities in the dictionary and the reports in the log.
#include "core/cycle/TCPU.h"

#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "core/rt/SysTime.h"

#include <cstdlib>
#include <cstring>

// TCPU_New links later objects behind the head, so the head stays the same object until it is
// deleted, and its successor takes over.
static tTCPU *firstMeasurement = nullptr; // head of the list of all objects
static unsigned defaultTSInterval = 1;    // interval of new objects
// Marker for "not measured yet": the first TCPU_LogStats with evaluated passes replaces it in
// tmin, and later reports reuse that result.
static const double StampCostUnknown = 4.2e7;
static double tmin = StampCostUnknown; // measured cost of one stamp [s]
static double zeroSection = 0.0;       // deleted section quantities point here
static double zeroTotal = 0.0;         // deleted Total quantities point here

static const char *const TCPU_Unit = "s";

// ---- quantities ----

static void declareDouble(const tTCPU *t, const char *name, double *address)
{
    // The name prefix lives only in this short-lived context, so t->name and name must still be
    // valid here. Object "Main" with section "IO" gives "TCPU.Main.IO".
    tDDefault *ctx = DDefaultCreate("TCPU.%s.", t->name);
    DDefDouble4(ctx, name, TCPU_Unit, address, 0);
    DDefaultDelete(ctx);
}

static void declareSection(tTCPU_Section *s)
{
    // The quantity refers to the field inside the section record, so a declared section may only
    // be freed after its quantity was pointed elsewhere, as TCPU_DeleteSection does.
    declareDouble(s->owner, s->name, &s->time);
    s->declared = 1;
}

// ---- sections ----

static tTCPU_Section *newSection(const char *name, tTCPU *owner)
{
    auto *s = static_cast<tTCPU_Section *>(calloc(1, sizeof(tTCPU_Section)));
    if (s == nullptr) return nullptr;
    s->name = strdup(name);
    if (s->name == nullptr) {
        free(s);
        return nullptr;
    }
    s->nameLen = (int)strlen(name);
    s->owner = owner;
    return s;
}

static void freeSection(tTCPU_Section *s)
{
    free(s->name);
    free(s);
}

static int nMeasured(const tTCPU *t)
{
    int n = 0;
    for (const tTCPU_Section *s = t->first->next; s != nullptr; s = s->next) ++n;
    return n;
}

tTCPU_Section *TCPU_Section_GetByName(const tTCPU *t, const char *name)
{
    if (t == nullptr || name == nullptr) return nullptr;
    for (tTCPU_Section *s = t->first; s != nullptr; s = s->next)
        if (strcmp(s->name, name) == 0) return s;
    return nullptr;
}

// Call this between TCPU_Eval and the next start stamp. A section that joins behind the point
// already reached has no stamp for the running pass, yet TCPU_Eval would subtract its ts. The
// empty name is refused too, because the lookup finds the start section under it.
tTCPU_Section *TCPU_InsertSection(const char *name, tTCPU_Section *after)
{
    if (name == nullptr || after == nullptr) return nullptr;
    tTCPU *t = after->owner;
    if (TCPU_Section_GetByName(t, name) != nullptr) return nullptr;
    tTCPU_Section *s = newSection(name, t);
    if (s == nullptr) return nullptr;
    // The width only grows, which keeps every field width computed from it in the reports
    // positive.
    if (s->nameLen > t->width) t->width = s->nameLen;

    s->prev = after;
    s->next = after->next;
    if (after->next != nullptr) after->next->prev = s;
    after->next = s;
    if (t->last == after) t->last = s;

    // With a single section its time equals the total: it gets a quantity only once a second
    // section joins it.
    if (nMeasured(t) >= 2) {
        // Adding A alone declares nothing; adding B declares B here and then A in the loop. A
        // section that is left alone by later deletions keeps its quantity.
        declareSection(s);
        for (tTCPU_Section *o = t->first->next; o != nullptr; o = o->next)
            if (!o->declared) declareSection(o);
    }
    return s;
}

tTCPU_Section *TCPU_AddSection(const char *name, tTCPU *t)
{
    if (t == nullptr) return nullptr;
    return TCPU_InsertSection(name, t->last);
}

int TCPU_DeleteSection(tTCPU_Section *s)
{
    if (s == nullptr || s->prev == nullptr) return -1;
    tTCPU *t = s->owner;
    // The expected pointer must leave s before the record is freed. Deleting the last section
    // makes the start section due, as if the pass had wrapped.
    if (t->expected == s) t->expected = s->next != nullptr ? s->next : t->first;
    if (t->last == s) t->last = s->prev;
    s->prev->next = s->next;
    if (s->next != nullptr) s->next->prev = s->prev;
    // Done before freeSection, since the name is still needed and the quantity must not keep an
    // address in freed memory.
    if (s->declared) declareDouble(t, s->name, &zeroSection);
    freeSection(s);
    return 0;
}

// ---- objects ----

static void recomputeTakeTS(tTCPU *t)
{
    // With interval 4 and phase 1 the passes with counter 3, 7, 11 are stamped. The interval must
    // not be 0 here, which both setters ensure by refusing it.
    t->takeTS = (t->counter + t->phase) % t->interval == 0;
}

tTCPU *TCPU_GetByName(const char *name)
{
    if (name == nullptr) return nullptr;
    for (tTCPU *t = firstMeasurement; t != nullptr; t = t->next)
        if (strcmp(t->name, name) == 0) return t;
    return nullptr;
}

// Fills t (not linked, nothing declared); false when memory runs out.
static bool initObject(tTCPU *t, const char *name)
{
    t->name = strdup(name);
    if (t->name == nullptr) return false;
    t->first = newSection("", t);
    if (t->first == nullptr) {
        free(t->name);
        return false;
    }
    // With the start section alone, first, last and expected coincide, so each stamp wraps to the
    // same section. The stamp cost measurement relies on this.
    t->expected = t->last = t->first;
    t->width = 16;
    t->interval = 1;
    t->takeTS = 1;
    return true;
}

tTCPU *TCPU_New(const char *name)
{
    if (name == nullptr || TCPU_GetByName(name) != nullptr) return nullptr;
    auto *t = static_cast<tTCPU *>(calloc(1, sizeof(tTCPU)));
    if (t == nullptr) return nullptr;
    if (!initObject(t, name)) {
        free(t);
        return nullptr;
    }

    // Linked right after the head, so objects made one after the other get different phases.
    if (firstMeasurement == nullptr) {
        firstMeasurement = t;
    } else {
        t->prev = firstMeasurement;
        t->next = firstMeasurement->next;
        if (t->next != nullptr) t->next->prev = t;
        firstMeasurement->next = t;
    }
    t->interval = defaultTSInterval;
    t->phase = t->prev != nullptr ? (t->prev->phase + 1) % t->interval : 0;
    // initObject decided takeTS for interval 1; it has to be settled again for the real interval
    // and phase before the first pass.
    recomputeTakeTS(t);
    declareDouble(t, "Total", &t->time);
    return t;
}

void TCPU_Delete(tTCPU *t)
{
    if (t == nullptr) return;
    if (t->prev != nullptr)
        t->prev->next = t->next;
    else if (firstMeasurement == t)
        firstMeasurement = t->next;
    if (t->next != nullptr) t->next->prev = t->prev;

    while (t->last != t->first) TCPU_DeleteSection(t->last);
    // TCPU_DeleteSection refuses the start section, so it is freed directly. It never had a
    // quantity.
    freeSection(t->first);
    declareDouble(t, "Total", &zeroTotal);
    free(t->name);
    free(t);
}

// ---- stamps ----

static void advanceExpected(tTCPU *t)
{
    // Treats the list as a ring: after the last section the start section is due, which is how
    // TCPU_Eval recognises a complete pass.
    t->expected = t->expected->next != nullptr ? t->expected->next : t->first;
}

// True when s is reached from the expected section by following successors without passing
// the last section.
static bool isAhead(const tTCPU *t, const tTCPU_Section *s)
{
    // With the sections start, A, B, C and B expected, B and C are ahead, while start and A are
    // not. The expected section itself counts as ahead.
    for (const tTCPU_Section *x = t->expected; x != s; x = x->next)
        if (x == t->last) return false;
    return true;
}

static void stamp(tTCPU_Section *s)
{
    // Without a clock read the order still advances, so unstamped passes are checked for
    // completeness as well.
    if (s->owner->takeTS) s->ts = SysGetTime();
    advanceExpected(s->owner);
}

static void warnOrder(const char *func, const tTCPU_Section *expected, const tTCPU_Section *got)
{
    LogWarnF(EC_General, "%s called in wrong order. Expected section '%s' but got '%s'.", func,
             expected->name, got->name);
}

void TCPU_Section_Skip(tTCPU_Section *x)
{
    if (x == nullptr) return;
    tTCPU *t = x->owner;
    if (x != t->expected) warnOrder("TCPU_Section_Skip", t->expected, x);
    // Taking over the predecessor's stamp makes the difference in TCPU_Eval zero. The start
    // section has no predecessor and takes the last section's stamp, so the pass begins where the
    // stamped one before it ended.
    if (t->takeTS) x->ts = (x->prev != nullptr ? x->prev : t->last)->ts;
    advanceExpected(t);
}

// A section further ahead is reached by skipping those between: with A expected, a stamp of C
// gives A and B zero time and C the whole span since the stamp before A. A section already passed
// is stamped again with a warning, and the expected section moves on by one from where it was, not
// from s.
tTCPU_Section *TCPU_Section_TakeTS(tTCPU_Section *s)
{
    if (s == nullptr) return nullptr;
    tTCPU *t = s->owner;
    if (s == t->expected) {
        stamp(s);
    } else if (isAhead(t, s)) {
        while (t->expected != s) TCPU_Section_Skip(t->expected);
        stamp(s);
    } else {
        warnOrder("TCPU_Section_TakeTS", t->expected, s);
        if (t->takeTS) s->ts = SysGetTime();
        advanceExpected(t);
    }
    return t->expected;
}

tTCPU_Section *TCPU_TakeTS(tTCPU *t)
{
    return t != nullptr ? TCPU_Section_TakeTS(t->expected) : nullptr;
}

void TCPU_SkipTS(tTCPU *t)
{
    if (t != nullptr) TCPU_Section_Skip(t->expected);
}

int TCPU_SkipUntil(tTCPU_Section *s)
{
    if (s == nullptr) return -1;
    tTCPU *t = s->owner;
    // This check guarantees that the loop below meets s before the list wraps, and it leaves the
    // state untouched on failure.
    if (!isAhead(t, s)) return -1;
    tTCPU_Section *x;
    do {
        // Remembered before the skip, which moves the expected pointer on; the loop ends only
        // after s itself was skipped.
        x = t->expected;
        TCPU_Section_Skip(x);
    } while (x != s);
    return 0;
}

int TCPU_Eval(tTCPU *t)
{
    if (t == nullptr) return -1;
    int rc;
    if (t->expected == t->first) {
        if (t->takeTS) {
            for (tTCPU_Section *s = t->first->next; s != nullptr; s = s->next) {
                // Stamps 10.000, 10.002 and 10.005 for start, A and B give A 0.002 s, B 0.003 s
                // and a total of 0.005 s. In an unstamped pass the former times stay in place.
                s->time = s->ts - s->prev->ts;
                s->total += s->time;
            }
            ++t->nCycles;
            t->time = t->last->ts - t->first->ts;
            t->sum += t->time;
        }
        rc = 0;
    } else {
        // An incomplete pass is dropped and the next one starts afresh; times and sums keep their
        // values.
        t->expected = t->first;
        rc = -1;
    }
    // Counted for incomplete and unstamped passes too, so the stamping rhythm does not shift.
    // takeTS is then settled for the whole next pass.
    ++t->counter;
    recomputeTakeTS(t);
    return rc;
}

int TCPU_WillTakeTS(tTCPU *t)
{
    return t != nullptr ? t->takeTS : 0;
}

// ---- settings ----

int TCPU_SetInterval(tTCPU *t, unsigned n)
{
    if (t == nullptr || n == 0) return -1;
    // Takes effect at once, so change it between passes: if takeTS flips midway, stamps of
    // different passes get mixed. An object at the head of the list keeps its phase.
    t->interval = n;
    if (t->prev != nullptr) t->phase = (t->prev->phase + 1) % n;
    recomputeTakeTS(t);
    return 0;
}

int TCPU_SetDefaultInterval(int n)
{
    if (n <= 0) return -1;
    defaultTSInterval = (unsigned)n;
    return 0;
}

void TCPU_Cleanup(void)
{
    defaultTSInterval = 1;
}

// ---- statistics and reports ----

void TCPU_StartStats(tTCPU *t)
{
    if (t == nullptr) return;
    t->sum = 0;
    t->nCycles = 0;
    for (tTCPU_Section *s = t->first->next; s != nullptr; s = s->next) s->total = 0;
    t->statsStart = SysGetTime();
}

void TCPU_StopStats(tTCPU *t)
{
    if (t == nullptr) return;
    // After a complete pass the running time ends at the last stamp, so idle time since then is
    // left out; in the middle of a pass it ends now.
    t->statsStop = t->expected == t->first ? t->last->ts : SysGetTime();
}

// Cost of one stamp, the least of five runs of 1000 stamps. Measured on an object of its own
// that is neither in the module list nor in the dictionary, so no user name can clash with it.
static double measureStampCost()
{
    tTCPU probe{};
    if (!initObject(&probe, "dummy")) return 0.0;
    double best = 0.0;
    for (int run = 0; run < 5; ++run) {
        double t0 = SysGetTime();
        for (int i = 0; i < 1000; ++i) TCPU_TakeTS(&probe);
        double per = (SysGetTime() - t0) / 1000.0;
        // The minimum is kept because interruptions by other threads can only lengthen a run.
        if (run == 0 || per < best) best = per;
    }
    freeSection(probe.first);
    free(probe.name);
    return best;
}

// Needs TCPU_StartStats and TCPU_StopStats around the measured passes, as the running time comes
// from their two clock values. Without evaluated passes nothing is logged, which also avoids a
// division by zero.
void TCPU_LogStats(tTCPU *t, const double *simTime)
{
    if (t == nullptr || t->nCycles == 0) return;
    if (tmin >= StampCostUnknown) tmin = measureStampCost();

    const double n = (double)t->nCycles;
    Log("\n");
    Log("TCPU mean values (TSInterval: %d cycles, tTS: %5.3f us):\n", (int)t->interval, tmin * 1e6);
    for (const tTCPU_Section *s = t->first->next; s != nullptr; s = s->next) {
        // Each section's span contains about one stamp, whose cost is taken off: 0.05 s over 1000
        // passes at 0.2 us per stamp gives 49.8 us. Very short sections could turn negative and
        // are shown as 0.
        double mean = (s->total - tmin * n) / n;
        Log("%s %*.1f us\n", s->name, t->width - s->nameLen + 6, mean > 0 ? mean * 1e6 : 0.0);
    }
    double running = t->statsStop - t->statsStart;
    // The total is not corrected for the stamps, so it can exceed the sum of the section means.
    Log("Total %*.1f us\n", t->width + 1, t->sum / n * 1e6);
    Log("\n");
    Log("Running time %*.1f s\n", t->width - 6, running);
    // 60 s simulated in 20 s of running time give 3.0 x. The field widths differ to offset the
    // label lengths, so the numbers of all lines end in the same column.
    if (simTime != nullptr) Log("Real-time factor %*.1f x\n", t->width - 10, *simTime / running);
}

void TCPU_Log(tTCPU *t)
{
    if (t == nullptr) return;
    Log("Total=%*.1fus  ", t->width + 1, t->time * 1e6);
    int item = 1; // the total is the first item of a line of three
    for (const tTCPU_Section *s = t->first->next; s != nullptr; s = s->next) {
        ++item;
        // The first line holds the total and two sections, the following ones three sections each.
        Log("%s=%*.1fus%s", s->name, t->width - s->nameLen + 6, s->time * 1e6,
            item % 3 == 0 ? "\n" : "  ");
    }
    Log("Wait=%*.1fus\n", t->width + 2, (SysGetTime() - t->last->ts) * 1e6);
}

// ---- accessors ----

const char *TCPU_GetName(const tTCPU *t)
{
    return t != nullptr ? t->name : nullptr;
}

double TCPU_GetTime(const tTCPU *t)
{
    return t != nullptr ? t->time : 0.0;
}

double TCPU_GetSum(const tTCPU *t)
{
    return t != nullptr ? t->sum : 0.0;
}

// Only complete, stamped passes count, so TCPU_GetSum divided by this gives the mean total even
// with an interval above 1.
uint64_t TCPU_GetNCycles(const tTCPU *t)
{
    return t != nullptr ? t->nCycles : 0;
}

unsigned TCPU_GetInterval(const tTCPU *t)
{
    return t != nullptr ? t->interval : 0;
}

tTCPU_Section *TCPU_GetFirstSection(const tTCPU *t)
{
    return t != nullptr ? t->first : nullptr;
}

// Without measured sections this is the start section.
tTCPU_Section *TCPU_GetLastSection(const tTCPU *t)
{
    return t != nullptr ? t->last : nullptr;
}

const char *TCPU_Section_GetName(const tTCPU_Section *s)
{
    return s != nullptr ? s->name : nullptr;
}

// Keeps the value of an earlier pass while the current one is not stamped.
double TCPU_Section_GetTS(const tTCPU_Section *s)
{
    return s != nullptr ? s->ts : 0.0;
}

double TCPU_Section_GetTime(const tTCPU_Section *s)
{
    return s != nullptr ? s->time : 0.0;
}

double TCPU_Section_GetSum(const tTCPU_Section *s)
{
    return s != nullptr ? s->total : 0.0;
}

// Ends with NULL after the last section and does not wrap as the expected pointer does.
tTCPU_Section *TCPU_Section_GetNext(const tTCPU_Section *s)
{
    return s != nullptr ? s->next : nullptr;
}

tTCPU_Section *TCPU_Section_GetPrev(const tTCPU_Section *s)
{
    return s != nullptr ? s->prev : nullptr;
}

// Quantity audit: the request buffer filled by messages and the start-up file, its parsing into
// requests at the start of a test run, the per-cycle observation of each request's window with
// last, minimum, maximum and mean, and the scratchpad note written when a window closes.
#include "core/expr/QuantAudit.h"

#include "core/dict/DataDict.h"
#include "core/dict/SPad.h"
#include "core/expr/UDF.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

int _QuantAuditDebug = 0;

// The array grows by realloc, so a later QuantAudit_Add may move it and leave earlier element
// pointers dangling. Slots below nQuants own their Name and Expr.
static tQuantAudit *Quants = nullptr; // the requests
static int nQuants = 0;
static int maxQuants = 0;
static char *QuA_Request = nullptr; // request texts, each NUL-terminated
static int nRequest = 0;
static int maxRequest = 0;
static int MaxCountPerQuant = 16;
static int NoteFlags = 0;
// A window is found closed one cycle after its last sample, so the stop time, distance and step of
// a note come from here.
static double PrevT = 0, PrevD = 0; // values of the previous observed cycle
static int PrevM = 0;
// Where time, distance and maneuver step are read.
static tDDictEntry *TimeEntry = nullptr, *DistEntry = nullptr, *StepEntry = nullptr;

// The order must match the SPadNote_Add calls in finishAudit; the nullptr ends the list.
static const char *const FieldNames[] = {"mstop", "tstart", "dstart", "mstart", "last",
                                         "min",   "max",    "mean",   nullptr};

// ---- requests ----

void QuantAudit_Init(void)
{
    tInfo *simParam = SimCore.SimParam;
    if (_QuantAuditDebug) Log("QuantAudit: Init()\n");
    MaxCountPerQuant = simParam != nullptr ? iGetIntOpt(simParam, "QuantAudit.MaxCount", 16) : 16;
    if (_QuantAuditDebug) Log("QuantAudit: MaxCountPerQuant = %d\n", MaxCountPerQuant);
    // Buffers that already exist are kept, so a repeated call only rereads the limit and discards
    // the request text. After a failed allocation the capacity is 0 and the adding functions try
    // again.
    if (Quants == nullptr) {
        maxQuants = 29;
        Quants = (tQuantAudit *)calloc((size_t)maxQuants, sizeof(tQuantAudit));
        if (Quants == nullptr) maxQuants = 0;
    }
    if (QuA_Request == nullptr) {
        maxRequest = 16385;
        QuA_Request = (char *)malloc((size_t)maxRequest);
        if (QuA_Request == nullptr) maxRequest = 0;
    }
    nRequest = 0;
}

// Appends raw bytes and adds no terminator: the NUL that ends a request must be counted in len,
// otherwise the next piece continues the same text.
void QuantAudit_AddRequest(const char *text, int len)
{
    if (text == nullptr || len <= 0) return;
    if (nRequest + len > maxRequest) {
        // Capacity doubles until the text fits: with 16000 bytes used and 1000 more to add, 16385
        // becomes 32770. If realloc fails, the old buffer stays valid and the new text is dropped
        // whole.
        int max = maxRequest > 0 ? maxRequest : 16385;
        while (max < nRequest + len) max *= 2;
        char *p = (char *)realloc(QuA_Request, (size_t)max);
        if (p == nullptr) return;
        QuA_Request = p;
        maxRequest = max;
    }
    memcpy(QuA_Request + nRequest, text, (size_t)len);
    nRequest += len;
}

void QuantAudit_EvalMsg(const char *msg, int len)
{
    if (_QuantAuditDebug)
        Log("QuantAudit: EvalMsg(%d bytes content) @ RequestSize=%d\n", len - 8, nRequest);
    // Requests are parsed only in QuantAudit_Begin, so messages are taken only in these states and
    // ignored in the others.
    const int s = SimCore.State;
    if (s != SCState_Unknown && s != SCState_Init && s != SCState_Idle && s != SCState_Start)
        return;
    // The first 8 bytes are the message head; a message with nothing after it is ignored.
    if (msg == nullptr || len <= 8) return;
    QuantAudit_AddRequest(msg + 8, len - 8);
}

static void freeRequest(tQuantAudit *q)
{
    free(q->Name);
    if (q->Expr != nullptr) UDF_Free(q->Expr);
    q->Name = nullptr;
    q->Expr = nullptr;
}

// Keeps the array itself for reuse. QuantAudit_Begin appends to whatever is listed, so requests
// stay from run to run until this is called.
void QuantAudit_Clear(void)
{
    for (int i = 0; i < nQuants; ++i) freeRequest(&Quants[i]);
    nQuants = 0;
}

static void resetStats(tQuantAudit *q)
{
    // The extreme start values make the first sample set both Min and Max.
    q->Last = 0;
    q->Min = DBL_MAX;
    q->Max = -DBL_MAX;
    q->Sum = 0;
    q->Mean = 0;
    q->Count = 0;
}

// The quantity of "name[/label]": the part before the last '/' first, then the whole text.
static tDDictEntry *lookupQuantity(const char *name)
{
    // Only the last slash splits: "a/b/c" is looked up as "a/b", then as "a/b/c". A label lets one
    // quantity be audited several times under different note names.
    if (const char *slash = strrchr(name, '/')) {
        std::string base(name, (size_t)(slash - name));
        if (tDDictEntry *e = DDictGetEntry(base.c_str())) return e;
    }
    return DDictGetEntry(name);
}

int QuantAudit_Add(const char *name, int mode, double from, double to, const char *expr)
{
    if (name == nullptr) return -1;
    tDDictEntry *e = lookupQuantity(name);
    if (e == nullptr) {
        LogWarnF(EC_Init, "QuantAudit: Unknown quantity '%s'", name);
        return -1;
    }
    tUDF *udf = nullptr;
    // Compiled before a slot is taken, so a bad expression leaves the list unchanged. From here on
    // udf must be freed on failure, until the slot owns it.
    if (mode == QuantAudit_Expr && UDF_Compile(&udf, expr, "QuantAudit") < 0) return -1;
    if (nQuants >= maxQuants) {
        int max = maxQuants > 0 ? 2 * maxQuants : 29;
        tQuantAudit *p = (tQuantAudit *)realloc(Quants, sizeof(tQuantAudit) * (size_t)max);
        if (p == nullptr) {
            if (udf != nullptr) UDF_Free(udf);
            return -1;
        }
        Quants = p;
        maxQuants = max;
    }
    tQuantAudit *q = &Quants[nQuants];
    // The slot may hold fresh realloc memory or the remains of a cleared request.
    memset(q, 0, sizeof *q);
    q->Name = strdup(name);
    q->Mode = mode;
    q->Expr = udf;
    q->Entry = e;
    q->State = QuantAudit_Waiting;
    // A negative upper bound means no end: "t 5 -1 X" opens at 5 and is closed only by
    // QuantAudit_Finish.
    const bool open = to < 0;
    switch (mode) {
    case QuantAudit_Time:
        q->tFrom = from;
        q->tTo = open ? DBL_MAX : to;
        break;
    case QuantAudit_Dist:
        q->dFrom = from;
        q->dTo = open ? DBL_MAX : to;
        break;
    case QuantAudit_ManStep:
        // Limiting to 1e9 either way keeps the conversion to int defined; 3e12 becomes 1e9.
        q->mFrom = (int)std::fmax(std::fmin(from, 1e9), -1e9);
        q->mTo = open ? 999999 : (int)std::fmax(std::fmin(to, 1e9), -1e9);
        break;
    default:
        break;
    }
    // The zeroed slot is not enough, since Min and Max must not start at 0.
    resetStats(q);
    ++nQuants;
    return 0;
}

// Next blank-separated word of text at *p: [*start, *end); false when there is none.
static bool nextWord(const char **p, const char **start, const char **end)
{
    const char *s = *p;
    while (*s != '\0' && isspace((unsigned char)*s)) ++s;
    // Without a word, the cursor and both outputs stay as they were.
    if (*s == '\0') return false;
    const char *e = s;
    while (*e != '\0' && !isspace((unsigned char)*e)) ++e;
    *start = s;
    *end = e;
    *p = e;
    return true;
}

// A bound: the word a number as the parameter readers take one ("1.5x" is none).
static bool wordNumber(const char *s, const char *e, double *v)
{
    return iTextNumber(std::string(s, (size_t)(e - s)).c_str(), v) == 1;
}

// Takes "t|d|m from to name" or "e name expression". Only the first letter of the first word
// counts, so "time 0 5 X" equals "t 0 5 X". A request that fails is skipped and the others still
// go ahead.
static void parseRequest(const char *text)
{
    const char *p = text, *s, *e;
    if (!nextWord(&p, &s, &e)) return; // an empty text asks for nothing
    const char kind = *s;
    if (kind == 't' || kind == 'd' || kind == 'm') {
        double from, to;
        const char *ns, *ne;
        // The short-circuit chain reads from, to and name in this order; text after the name is
        // ignored.
        if (!nextWord(&p, &s, &e) || !wordNumber(s, e, &from) || !nextWord(&p, &s, &e) ||
            !wordNumber(s, e, &to) || !nextWord(&p, &ns, &ne)) {
            Log("QuantAudit: Incorrect audit specification ('%s')\n", text);
            return;
        }
        std::string name(ns, (size_t)(ne - ns));
        const int mode = kind == 't'   ? QuantAudit_Time
                         : kind == 'd' ? QuantAudit_Dist
                                       : QuantAudit_ManStep;
        if (_QuantAuditDebug)
            Log("QuantAudit: #%02d '%s' mode=%c [%g; %g]\n", nQuants, name.c_str(), kind, from, to);
        // Steps are cut to whole numbers before the test for an open end: "m 1.9 3.7 X" covers
        // steps 1 to 3, and an upper bound of -0.5 becomes zero, not open.
        QuantAudit_Add(name.c_str(), mode, mode == QuantAudit_ManStep ? std::trunc(from) : from,
                       mode == QuantAudit_ManStep ? std::trunc(to) : to, nullptr);
    } else if (kind == 'e') {
        const char *ns, *ne;
        if (!nextWord(&p, &ns, &ne)) {
            Log("QuantAudit: Incorrect audit specification ('%s')\n", text);
            return;
        }
        std::string name(ns, (size_t)(ne - ns));
        // The expression is the whole rest of the text, so it may contain blanks.
        const char *expr = ne;
        while (*expr == ' ') ++expr;
        if (_QuantAuditDebug)
            Log("QuantAudit: #%02d '%s' mode=%c [%s]\n", nQuants, name.c_str(), kind, expr);
        QuantAudit_Add(name.c_str(), QuantAudit_Expr, 0, 0, expr);
    } else {
        Log("QuantAudit: Incorrect audit mode ('%s')\n", text);
    }
}

void QuantAudit_Begin(void)
{
    tInfo *simParam = SimCore.SimParam;
    const bool dontStore =
        simParam != nullptr && iGetIntOpt(simParam, "QuantAudit.DontStore", 0) != 0;
    NoteFlags = dontStore ? SPadFlag_NoStore : 0;
    if (_QuantAuditDebug)
        Log("QuantAudit: Begin() RequestSize=%d NoteFlags=%04x\n", nRequest, NoteFlags);
    // Looked up once per run. A missing distance or step reads as 0, while a missing time falls
    // back to SimCore.Time.
    TimeEntry = DDictGetEntry("Time");
    DistEntry = DDictGetEntry("Vhcl.Distance");
    StepEntry = DDictGetEntry("DM.Long.StepIdx");
    // every NUL-terminated text; a last text without NUL is dropped
    int at = 0;
    while (at < nRequest) {
        // Searching for the NUL first keeps the parser inside the buffer. For "t 0 5 A" the NUL is
        // at index 7, so the next text starts at 8.
        const void *z = memchr(QuA_Request + at, 0, (size_t)(nRequest - at));
        if (z == nullptr) break;
        parseRequest(QuA_Request + at);
        at = (int)((const char *)z - QuA_Request) + 1;
    }
    // Emptied so that the next run does not add the same requests again; the capacity stays.
    nRequest = 0;
    PrevT = PrevD = 0;
    PrevM = 0;
}

// ---- observation ----

static double readEntry(const tDDictEntry *e)
{
    return e != nullptr ? e->GetFunc(e->Var) : 0.0;
}

static int stepNow()
{
    double m = readEntry(StepEntry);
    // Values that are not finite or too large for the conversion count as step 0; 2.7 gives 2.
    return std::isfinite(m) && std::fabs(m) < 1e9 ? (int)m : 0;
}

// Needs at least one sample, as it divides by Count. Both callers pass only observing requests,
// which were sampled on opening.
static void finishAudit(tQuantAudit *q)
{
    q->tStop = PrevT;
    q->dStop = PrevD;
    q->mStop = PrevM;
    q->Mean = q->Sum / q->Count;
    if (_QuantAuditDebug)
        Log("QuantAudit: FinishAudit '%s': val=%g min=%g max=%g mean=%g\n", q->Name, q->Last,
            q->Min, q->Max, q->Mean);
    std::string type = std::string("QuantAudit-") + q->Name;
    tSPadNote *note =
        SPad_StartNote2(type.c_str(), MaxCountPerQuant, NoteFlags, FieldNames, q->tStop, q->dStop);
    // Without a note the statistics stay in the request, and the caller still changes its state.
    if (note == nullptr) return;
    SPadNote_AddInt(note, q->mStop);
    SPadNote_AddDbl(note, q->tStart);
    SPadNote_AddDbl(note, q->dStart);
    SPadNote_AddInt(note, q->mStart);
    SPadNote_AddDbl(note, q->Last);
    SPadNote_AddDbl(note, q->Min);
    SPadNote_AddDbl(note, q->Max);
    SPadNote_AddDbl(note, q->Mean);
    SPad_FinishNote(note);
}

// The mean weights each cycle equally, whatever the time step: samples 2, 4 and 9 give Min 2, Max
// 9, Sum 15 and Mean 5.
static void sample(tQuantAudit *q)
{
    double v = readEntry(q->Entry);
    q->Last = v;
    if (v < q->Min) q->Min = v;
    if (v > q->Max) q->Max = v;
    q->Sum += v;
    ++q->Count;
}

// The expression holds: a value other than 0 (a failed evaluation counts as 0).
static bool holds(tQuantAudit *q)
{
    double v = 0;
    if (q->Expr == nullptr || UDF_Eval(q->Expr, &v) != 0) return false;
    return v != 0.0;
}

// Moves each request from waiting to observing to done, once per cycle. An expression is evaluated
// once per call, in either the opening or the closing test.
void QuantAudit_Observe(void)
{
    if (nQuants == 0) return;
    const double t = TimeEntry != nullptr ? readEntry(TimeEntry) : SimCore.Time;
    const double d = readEntry(DistEntry);
    const int m = stepNow();
    for (int i = 0; i < nQuants; ++i) {
        tQuantAudit *q = &Quants[i];
        if (q->State == QuantAudit_Done) continue;
        if (q->State == QuantAudit_Waiting) {
            bool open = q->Mode == QuantAudit_Time      ? t >= q->tFrom
                        : q->Mode == QuantAudit_Dist    ? d >= q->dFrom
                        : q->Mode == QuantAudit_ManStep ? m >= q->mFrom
                                                        : holds(q);
            if (!open) continue;
            q->State = QuantAudit_Observing;
            q->tStart = t;
            q->dStart = d;
            q->mStart = m;
            // The opening cycle is sampled without testing the end, so even a window with its end
            // before its start gets one sample.
            sample(q);
            continue;
        }
        // The upper bound is inclusive. A window [1; 2] seen every 0.5 s samples 1.0, 1.5 and 2.0,
        // then closes at 2.5 with tStop 2.0 and Count 3.
        bool close = q->Mode == QuantAudit_Time      ? t > q->tTo
                     : q->Mode == QuantAudit_Dist    ? d > q->dTo
                     : q->Mode == QuantAudit_ManStep ? m > q->mTo
                                                     : !holds(q);
        if (!close) {
            sample(q);
            continue;
        }
        finishAudit(q);
        // An expression may hold again later, so its request waits afresh with new statistics and
        // each interval gets its own note. The other kinds run once.
        if (q->Mode == QuantAudit_Expr) {
            q->State = QuantAudit_Waiting;
            resetStats(q);
        } else {
            q->State = QuantAudit_Done;
        }
    }
    // Must follow the loop, because finishAudit needs the values of the cycle before.
    PrevT = t;
    PrevD = d;
    PrevM = m;
}

// Closes windows still open at the last observed cycle. Requests still waiting get no note, and a
// second call finds nothing to close.
void QuantAudit_Finish(void)
{
    if (_QuantAuditDebug) Log("QuantAudit: Finish()\n");
    for (int i = 0; i < nQuants; ++i) {
        tQuantAudit *q = &Quants[i];
        if (q->State != QuantAudit_Observing) continue;
        finishAudit(q);
        q->State = QuantAudit_Done;
    }
}

void QuantAudit_Cleanup(void)
{
    if (_QuantAuditDebug) Log("QuantAudit: Cleanup()\n");
    // Must come before the array is freed, since it walks the slots to release names and
    // expressions.
    QuantAudit_Clear();
    free(Quants);
    Quants = nullptr;
    maxQuants = 0;
    free(QuA_Request);
    QuA_Request = nullptr;
    nRequest = maxRequest = 0;
    TimeEntry = DistEntry = StepEntry = nullptr;
    MaxCountPerQuant = 16;
    NoteFlags = 0;
    PrevT = PrevD = 0;
    PrevM = 0;
}

int QuantAudit_GetCount(void)
{
    return nQuants;
}

// The pointer holds only until the list is next extended, cleared or cleaned up.
const tQuantAudit *QuantAudit_Get(int iReq)
{
    return iReq >= 0 && iReq < nQuants ? &Quants[iReq] : nullptr;
}

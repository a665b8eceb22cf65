// Error classes of the log: the class table (actions, save flags, warning limits), the report
// path of warnings and errors, the per-cycle run poll, and "ErrorClass" parameter keys. One short
// lock, taken by reports and by (re)definitions, keeps a report from seeing a class half written
// or a table being grown.
#include "core/rt/Log.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log_Internal.h"

#include "infofile/Info.h"

#include <cfloat>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

std::atomic<int> Log_nError{0};
std::atomic<int> Log_nWarn{0};
std::atomic<int> Log_TriggerSave{0};

namespace {

struct tLogErrClass {
    int Action;                         // ECA_*, 0 not defined
    double Delay;                       // simulation time from an error to the end of the run [s]
    double WarnWindow;                  // length of a warning window [s]
    int WarnLimit;                      // warnings let through per window
    int nWarn;                          // warnings counted in the current window
    double tWarnStart;                  // start of the current window, simulation time [s]
    signed char Save;                   // non-zero: an error asks for result storage
    char Txt[LOG_ERRCLASS_TXT_LEN + 1]; // the class's name
    int DefAction;                      // defined state, restored by resets
    double DefDelay;
    signed char DefSave;
};

struct tBuiltin {
    const char *Txt;
    int Save;
};

const tBuiltin Builtins[EC_FirstUser] = {
    {"General", 0},      {"Initialization", 0}, {"Simulation", 1},
    {"CycleTime", 0},    {"Engine stalled", 0}, {"Trailer Articulation Angle", 0},
    {"Hardware I/O", 0}, {"GPUSensor", 0},
};

const char *const ActionNames[] = {"",        "stop",    "abort", "abort1",
                                   "abort10", "abort30", "warn",  "ignore"};

} // namespace

static std::mutex ClassLock;                   // guards ErrClass, maxErrClass and every record
static tLogErrClass *ErrClass = nullptr;       // the class table
static int maxErrClass = 0;                    // records in the table
static std::atomic<double> TimeLimit{DBL_MAX}; // abort time; DBL_MAX: nothing pending

static double delayOf(int action)
{
    return action == ECA_Abort1    ? 1.0
           : action == ECA_Abort10 ? 10.0
           : action == ECA_Abort30 ? 30.0
                                   : 0.0;
}

static signed char saveFlag(int save)
{
    return (signed char)(save > 127 ? 127 : save);
}

static void copyTxt(tLogErrClass &c, const char *text)
{
    strncpy(c.Txt, text, LOG_ERRCLASS_TXT_LEN);
    c.Txt[LOG_ERRCLASS_TXT_LEN] = '\0';
}

static void initRecords(tLogErrClass *from, int n)
{
    for (int i = 0; i < n; ++i) {
        memset(&from[i], 0, sizeof from[i]);
        from[i].WarnLimit = 3;
        from[i].WarnWindow = 5.0;
    }
}

// A table of n records with the built-in classes; ClassLock held.
static void createTable(int n)
{
    auto *table = (tLogErrClass *)malloc((size_t)n * sizeof(tLogErrClass));
    if (table == nullptr) return; // reports keep the old table (or create one later)
    initRecords(table, n);
    for (int i = 0; i < EC_FirstUser; ++i) {
        tLogErrClass &c = table[i];
        copyTxt(c, Builtins[i].Txt);
        c.Save = c.DefSave = (signed char)Builtins[i].Save;
        c.Action = c.DefAction = ECA_Abort;
        c.Delay = c.DefDelay = 0.0;
    }
    free(ErrClass);
    ErrClass = table;
    maxErrClass = n;
}

// Lowers the abort time to t (reports only ever lower it).
static void lowerTimeLimit(double t)
{
    double cur = TimeLimit.load(std::memory_order_relaxed);
    while (t < cur && !TimeLimit.compare_exchange_weak(cur, t, std::memory_order_relaxed)) {
    }
}

bool Log_HaveErrClasses(void)
{
    std::lock_guard<std::mutex> lock(ClassLock);
    return ErrClass != nullptr;
}

void Log_FreeErrClasses(void)
{
    std::lock_guard<std::mutex> lock(ClassLock);
    free(ErrClass);
    ErrClass = nullptr;
    maxErrClass = 0;
}

void Log_ResetReportState(void)
{
    Log_TriggerSave.store(0);
    TimeLimit.store(DBL_MAX);
}

void LogInitErrClasses(void)
{
    std::lock_guard<std::mutex> lock(ClassLock);
    createTable(maxErrClass > 0 ? maxErrClass : LOG_ERRCLASS_INIT_COUNT);
}

// ---- report path ----

// One warning (kind 1) or error (kind 2) of class errClass; text NULL: the class's text.
// limited false: a warning that the class's warning limit does not count (a peer's fault).
static void report(int kind, unsigned errClass, const char *text, bool limited = true)
{
    if (int (*hook)(int, const char *, int) = LogOutputHook)
        if (hook((int)errClass, text, kind) != 0) return;

    char lines[LOG_FMT_BUF_SIZE + 192];
    int len = 0;
    char classTxt[LOG_ERRCLASS_TXT_LEN + 1];
    bool isErr, tooMany = false;
    int before;
    {
        std::lock_guard<std::mutex> lock(ClassLock);
        if (ErrClass == nullptr) createTable(LOG_ERRCLASS_INIT_COUNT);
        if (ErrClass == nullptr) return; // no memory for even the built-in classes
        unsigned cls = errClass;
        if (cls >= (unsigned)maxErrClass || ErrClass[cls].Action == ECA_Undefined) {
            len = snprintf(lines, 96, "WARNING\tUndefined error class %d mapped to EC_General\n",
                           (int)errClass);
            cls = EC_General;
        }
        tLogErrClass &c = ErrClass[cls];
        if (c.Action == ECA_Ignore) return;

        before = Log_nError.load() + Log_nWarn.load();
        const double now = LogShared.StampTime.load(std::memory_order_relaxed);
        isErr = !(kind == LogKind_Warn || (kind == LogKind_Err && c.Action == ECA_Warn));
        if (!isErr && !limited) {
            Log_nWarn.fetch_add(1);
        } else if (!isErr) {
            if (now - c.tWarnStart > c.WarnWindow) {
                c.tWarnStart = now;
                c.nWarn = 1;
            } else {
                ++c.nWarn;
            }
            if (c.nWarn > c.WarnLimit) {
                isErr = true;
                tooMany = c.nWarn == c.WarnLimit + 1;
            } else {
                Log_nWarn.fetch_add(1);
            }
        }
        if (isErr) {
            Log_nError.fetch_add(1);
            Log_TriggerSave.store(c.Save);
            lowerTimeLimit(now + c.Delay);
        }
        if (text == nullptr) {
            memcpy(classTxt, c.Txt, sizeof classTxt);
            text = classTxt;
        }
    }

    // Trailing newlines of the text reduced to exactly one.
    int n = (int)strnlen(text, LOG_FMT_BUF_SIZE - 1);
    while (n > 0 && text[n - 1] == '\n') --n;
    len += snprintf(lines + len, sizeof lines - (size_t)len, "%s\t\t%.*s\n",
                    isErr ? "ERROR" : "WARNING", n, text);
    if (tooMany)
        len += snprintf(lines + len, sizeof lines - (size_t)len, "ERROR\t\tToo many warnings\n");
    if (len >= (int)sizeof lines) { // cut: the line still ends, the next starts on its own
        len = (int)sizeof lines - 1;
        lines[len - 1] = '\n';
    }

    if (LogShared.ProblemsAlso2Screen.load(std::memory_order_relaxed))
        fwrite(lines, 1, (size_t)len, stdout);

    if (LogShared.Output2File.load(std::memory_order_relaxed)) {
        if (LogShared.SizeCounter.load() >= LogShared.SizeLimit + LogShared.SizeOffsetEW) {
            if (LogShared.SizeMsgIssuedEW.exchange(1) == 0) {
                LogShared.SizeMsgIssued.store(1);
                Log_RingWrite(Log_MsgSuppressedAll, sizeof Log_MsgSuppressedAll - 1, 0);
            }
            return;
        }
        LogShared.SizeCounter.fetch_add((uint64_t)len);
    }

    // In memory mode the first problem shows everything collected so far on the screen, and
    // from then on all text.
    if (LogShared.MemOnly.load() && before == 0 && !LogShared.Copy2Screen.load()) {
        Log_RingToStdout();
        LogShared.Copy2Screen.store(1);
    }
    Log_RingWrite(lines, len, 0);
}

static void reportV(int kind, unsigned errClass, const char *fmt, va_list ap)
{
    char text[LOG_FMT_BUF_SIZE];
    if (vsnprintf(text, sizeof text, fmt != nullptr ? fmt : "", ap) < 0) text[0] = '\0';
    report(kind, errClass, text);
}

void LogErrF(unsigned errClass, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    reportV(LogKind_Err, errClass, fmt, ap);
    va_end(ap);
}

void LogErrStr(unsigned errClass, const char *text)
{
    report(LogKind_Err, errClass, text);
}
void LogErr(unsigned errClass)
{
    report(LogKind_Err, errClass, nullptr);
}

void LogWarnF(unsigned errClass, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    reportV(LogKind_Warn, errClass, fmt, ap);
    va_end(ap);
}

void LogWarnStr(unsigned errClass, const char *text)
{
    report(LogKind_Warn, errClass, text);
}
void LogWarn(unsigned errClass)
{
    report(LogKind_Warn, errClass, nullptr);
}

void Log_WarnOutsideLimit(unsigned errClass, const char *text)
{
    report(LogKind_Warn, errClass, text, false);
}

void LogVariadic(int kind, int errClass, const char *fmt, va_list args)
{
    if (kind == LogKind_Warn || kind == LogKind_Err)
        reportV(kind, (unsigned)errClass, fmt, args);
    else
        Log_InfoV(fmt, args);
}

// ---- run poll and reset ----

int LogPoll(double simTime)
{
    Log_MarkPollThread();
    if (LogShared.LastStampTime.load() > simTime) LogShared.LastStampTime.store(-4.0);
    LogShared.StampTime.store(simTime);
    double limit = TimeLimit.load(std::memory_order_relaxed);
    if (simTime < limit) return 1;
    // Raise it back unless a report lowered it meanwhile (that one then ends the next poll).
    TimeLimit.compare_exchange_strong(limit, DBL_MAX, std::memory_order_relaxed);
    return 0;
}

static void resetClass(tLogErrClass &c)
{
    c.Action = c.DefAction;
    c.Delay = c.DefDelay;
    c.Save = c.DefSave;
    c.nWarn = 0;
    c.tWarnStart = 0.0;
}

void LogReset(void)
{
    Log_ResetReportState();
    LogShared.SizeMsgIssued.store(0);
    LogShared.SizeMsgIssuedEW.store(0);
    LogShared.LastStampTime.store(-4.0);
    LogShared.LastFlushTime.store(-0.2);
    std::lock_guard<std::mutex> lock(ClassLock);
    for (int i = 0; i < maxErrClass; ++i) resetClass(ErrClass[i]);
}

void LogResetErrClass(unsigned errClass)
{
    std::lock_guard<std::mutex> lock(ClassLock);
    if (errClass < (unsigned)maxErrClass) resetClass(ErrClass[errClass]);
}

// ---- definitions ----

int LogDefineErrClass(unsigned errClass, int action, const char *text, int save)
{
    if (action < ECA_Undefined || action > ECA_Ignore) return -1;
    std::lock_guard<std::mutex> lock(ClassLock);
    if (ErrClass == nullptr || errClass > LOG_ERRCLASS_MAX) return -1;
    if (errClass >= (unsigned)maxErrClass) {
        int n = maxErrClass;
        while ((unsigned)n <= errClass) n *= 2;
        auto *table = (tLogErrClass *)malloc((size_t)n * sizeof(tLogErrClass));
        if (table == nullptr) return -1;
        memcpy(table, ErrClass, (size_t)maxErrClass * sizeof(tLogErrClass));
        initRecords(table + maxErrClass, n - maxErrClass);
        free(ErrClass);
        ErrClass = table;
        maxErrClass = n;
    }
    tLogErrClass &c = ErrClass[errClass];
    if (text != nullptr) copyTxt(c, text);
    if (save >= 0) c.Save = saveFlag(save);
    if (action == ECA_Undefined) return 0;
    double delay = delayOf(action);
    if (c.Action == ECA_Undefined) {
        c.DefAction = action;
        c.DefDelay = delay;
        if (save >= 0) c.DefSave = saveFlag(save);
    }
    c.Action = action;
    c.Delay = delay;
    return 0;
}

void LogDefineWarnLimit(unsigned errClass, int count, double seconds)
{
    std::lock_guard<std::mutex> lock(ClassLock);
    if (errClass >= (unsigned)maxErrClass) return;
    if (count >= 0) ErrClass[errClass].WarnLimit = count;
    if (seconds >= 0.0) ErrClass[errClass].WarnWindow = seconds;
}

void LogDefineSaveMode(unsigned errClass, int save)
{
    std::lock_guard<std::mutex> lock(ClassLock);
    if (save < 0 || errClass >= (unsigned)maxErrClass) return;
    ErrClass[errClass].DefSave = saveFlag(save);
}

static int parseAction(const char *text)
{
    if (text == nullptr) return ECA_Undefined;
    for (int a = ECA_Abort; a <= ECA_Ignore; ++a)
        if (strcmp(text, ActionNames[a]) == 0) return a;
    return ECA_Undefined; // "stop" is not accepted from parameters
}

// Class number of a key component: 0..LOG_ERRCLASS_MAX; -1 not a number (not a class key);
// -2 a number out of range (negative or too large).
static int parseClassNo(const char *comp)
{
    const char *p = comp;
    if (*p == '-' || *p == '+') ++p;
    if (*p == '\0') return -1;
    for (const char *q = p; *q != '\0'; ++q)
        if (*q < '0' || *q > '9') return -1;
    if (*comp == '-') return -2;
    if (strlen(p) > 6) return -2;
    long n = strtol(p, nullptr, 10);
    return n > LOG_ERRCLASS_MAX ? -2 : (int)n;
}

// "<count> <seconds>", two numbers as the readers take them (the count a whole number): true
// when the text is that, whatever their values.
static bool warningLimit(const char *text, int *count, double *seconds)
{
    char first[64], second[64], more[2];
    if (sscanf(text, "%63s %63s %1s", first, second, more) != 2) return false;
    long n = 0;
    if (iTextWhole(first, INT_MIN, INT_MAX, &n) <= 0 || iTextNumber(second, seconds) <= 0) return false;
    *count = static_cast<int>(n);
    return true;
}

void LogDefineErrClasses_info(tInfo *inf)
{
    static const char prefix[] = "ErrorClass";
    if (inf == nullptr) return;
    char **keys = InfoListKeys(inf, prefix, 0);
    if (keys == nullptr) return;
    for (char **k = keys; *k != nullptr; ++k) {
        const char *full = *k;
        if (strncmp(full, prefix, sizeof prefix - 1) != 0 || full[sizeof prefix - 1] != '.')
            continue;
        int n = parseClassNo(full + sizeof prefix);
        if (n == -1) continue;
        if (n == -2) {
            LogWarnF(EC_General, "%s: error class number outside 0..%d, ignored", full,
                     LOG_ERRCLASS_MAX);
            continue;
        }

        char key[256];
        const char *value = nullptr;
        snprintf(key, sizeof key, "%s.Action", full);
        int action = InfoGetStr(&value, inf, key) == 0 ? parseAction(value) : ECA_Undefined;
        // An action outside the set leaves the class as undefined as a missing one does, but
        // names it: it would otherwise end or not end a run unlike what the file asks for.
        if (action == ECA_Undefined && value != nullptr && iValueText(inf, key)[0] != '\0')
            iValueError(inf, key,
                        "Value '%s' is none of 'abort', 'abort1', 'abort10', 'abort30', 'warn', "
                        "'ignore' (a class is stopped by no parameter)",
                        iValueText(inf, key));
        snprintf(key, sizeof key, "%s.Save", full);
        const int save = iGetIntOpt(inf, key, -1);
        const char *text = nullptr;
        snprintf(key, sizeof key, "%s.Text", full);
        if (InfoGetStr(&value, inf, key) == 0) text = value;
        int wlCount = 0;
        double wlSeconds = 0.0;
        bool haveLimit = false;
        snprintf(key, sizeof key, "%s.WarningLimit", full);
        if (InfoGetStr(&value, inf, key) == 0 && value != nullptr) {
            haveLimit = warningLimit(iValueText(inf, key), &wlCount, &wlSeconds);
            if (!(haveLimit && wlCount > 0 && wlSeconds > 0.0) && iValueText(inf, key)[0] != '\0')
                iValueError(inf, key,
                            "Value '%s' is no warning limit (a count above 0 and a window above "
                            "0 s): the class keeps its limit",
                            iValueText(inf, key));
        }

        const bool isAbort = action == ECA_Abort;
        const bool isWarnOrAbort = isAbort || action == ECA_Warn;
        const char *check = nullptr;
        if (n == EC_General && !isAbort)
            check = "Action for ErrorClass 'EC_General' (%d) must be 'abort'. ";
        else if (n == EC_Init && !isAbort)
            check = "Action for ErrorClass 'EC_Init' (%d) must be 'abort'. ";
        else if (n == EC_Sim && !isWarnOrAbort)
            check = "Action for ErrorClass 'EC_Sim' (%d) should be 'abort'. ";
        else if (n == EC_CycleTime && !isWarnOrAbort)
            check = "Action for ErrorClass 'EC_CycleTime' (%d) should be 'warn' or 'abort'. ";
        if (check != nullptr) {
            LogErrF(EC_General, check, n);
            action = ECA_Abort;
        }

        LogDefineErrClass((unsigned)n, action, text, save);
        if (haveLimit && wlCount > 0 && wlSeconds > 0.0) {
            std::lock_guard<std::mutex> lock(ClassLock);
            if (n < maxErrClass) {
                ErrClass[n].WarnLimit = wlCount;
                ErrClass[n].WarnWindow = wlSeconds;
            }
        }
    }
    InfoFreeTxt(keys);
}

// Copy of the table, so that nothing else is called while the lock is held.
static std::vector<tLogErrClass> snapshot()
{
    std::lock_guard<std::mutex> lock(ClassLock);
    return std::vector<tLogErrClass>(ErrClass, ErrClass + maxErrClass);
}

void LogExportErrClasses_info(tInfo *inf)
{
    if (inf == nullptr) return;
    std::vector<tLogErrClass> table = snapshot();
    char key[64];
    for (int i = 0; i < (int)table.size(); ++i) {
        const tLogErrClass &c = table[i];
        if (c.Action == ECA_Undefined) continue;
        snprintf(key, sizeof key, "ErrorClass.%d.Text", i);
        InfoSetStr(inf, key, c.Txt);
        snprintf(key, sizeof key, "ErrorClass.%d.Action", i);
        InfoSetStr(inf, key, ActionNames[c.Action]);
        snprintf(key, sizeof key, "ErrorClass.%d.Save", i);
        InfoSetInt(inf, key, c.DefSave);
        snprintf(key, sizeof key, "ErrorClass.%d.WarnLimit", i);
        InfoSetStrF(inf, key, "%d %g", c.WarnLimit, c.WarnWindow);
    }
}

// ---- debug dump ----

void LogPrint(void)
{
    printf("nError =        %d\n", Log_nError.load());
    printf("nWarn =         %d\n", Log_nWarn.load());
    printf("nLog =          %d\n", Log_nLog.load());
    printf("fp =            %p\n", (void *)Log_CurrentStream());
    std::vector<tLogErrClass> table = snapshot();
    printf("maxErrClass =   %d\n", (int)table.size());
    printf("StampTime =     %g\n", LogShared.StampTime.load());
    printf("LastStampTime = %g\n", LogShared.LastStampTime.load());
    printf("LastFlushTime = %g\n", LogShared.LastFlushTime.load());
    if (table.empty()) {
        printf("No ErrorClasses defined\n");
        return;
    }
    printf("ErrClas Ac SM     n    tLast  WL Interval Txt\n");
    for (int i = 0; i < (int)table.size(); ++i) {
        const tLogErrClass &c = table[i];
        if (c.Action == ECA_Undefined) continue;
        printf("%7d %-2d %-2d %5d %8.3f %3d %8.3f '%s'\n", i, c.Action, c.Save, c.nWarn,
               c.tWarnStart, c.WarnLimit, c.WarnWindow, c.Txt);
        printf("%7s %-2d %-2d %5d %8s %3d %8.3f\n", "", c.DefAction, c.DefSave, 0, "", c.WarnLimit,
               c.WarnWindow);
    }
}

// Command line and startup file: the core's options (directories, logging, threads, storage,
// time limits, debug modes), the arguments it leaves for the user project in ArgsLeft, the
// startup file or quick start ("+testrun") named by the last argument, and the usage text.
// Runs on the main thread after SimCore_Init_First, before SimCore_Init.
#include "core/sim/SimCore_GPUClients.h"
#include "core/sim/SimCore_Main.h"

#include "core/rt/EnvUtils.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SysTime.h"
#include "core/rt/TextUtils.h"
#include "core/rt/VKThread.h"
#include "infofile/Info.h"
#include "sys/QORUtils.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <unistd.h>
#include <vector>

namespace {

// Kept for the whole program run: after set_app_version_prefix, AppStartInfo.AppVersion points
// either at this heap copy or at VersionPrefixed, so neither may be released or moved to a local.
char *VersionUnprefixed;   // the application version text before any prefix
char VersionPrefixed[256]; // "<prefix>: <version>"

// Replaces a heap string that the field owns. The copy is made before the old text is freed, so
// text may be the field's present value, and when memory runs out the old value stays. The field
// must hold NULL or a pointer that free() accepts; a NULL text is stored as "".
void setText(char **field, const char *text)
{
    char *copy = strdup(text ? text : "");
    if (copy == nullptr) return;
    free(*field);
    *field = copy;
}

// Like setText, but the new value is the string PathConv2KVR hands back. The field takes that
// string over without a further copy, and a NULL result leaves the old path in place.
void setPath(char **field, const char *path)
{
    char *copy = PathConv2KVR(path);
    if (copy == nullptr) return;
    free(*field);
    *field = copy;
}

// The log hook while "-V" prints: information lines go to the screen instead of the log.
int screenHook(int, const char *text, int kind)
{
    // redirect_to_screen returns -1 in every case, so this hook reports true for each line,
    // whatever its kind.
    return redirect_to_screen(kind, text) != 0;
}

bool startsWith(const char *s, const char *prefix)
{
    return strncmp(s, prefix, strlen(prefix)) == 0;
}

// Options that are handled before this scan (system layer, distributed simulation, start-up)
// or take no action here, with the number of values they consume.
struct Skip {
    const char *name;
    // Arguments that follow the name and are stepped over with it: "-env A=B" has 1 here, so the
    // scan moves on by 2.
    int nValues;
};
const Skip SkippedOptions[] = {{"-env", 1},   {"-signo", 1}, {"-setver", 1},
                               {"-devel", 0}, {"-rt", 0},    {"-nort", 0}};

// Options that take values, with the number of values and how the usage names them. Given
// without them (the last argument), an option is not applied: the program says so and ends with
// code 1, as for a value that is no number, rather than run something not asked for or wait in
// the emergency loop.
struct ValueOption {
    const char *name;
    int nValues;
    const char *values;
};
// Has to stay in step with the branches of SimCore_ScanCmdLine: an option that reads a value there
// needs its entry here, or a missing value is not reported and the option ends up among the
// arguments left for the user project. "-env", "-signo" and "-setver" are also in SkippedOptions;
// their entries here give them the same check.
const ValueOption ValueOptions[] = {
    {"-projectdir", 1, "<dir>"}, {"-data", 1, "<dir>"},        {"-siminput", 1, "<dir>"},
    {"-simoutput", 1, "<dir>"},  {"-logdir", 1, "<dir>"},      {"-subproject", 1, "<name>"},
    {"-user", 1, "<name>"},      {"-id", 1, "<text>"},         {"-ngpu", 1, "<n>"},
    {"-zidprefix", 1, "<text>"}, {"-SimNet", 1, "<n>"},        {"-logprio", 1, "<n>"},
    {"-logfile", 1, "<fn>"},     {"-dstoreprio", 1, "<n>"},    {"-dstorebufsize", 1, "<n>"},
    {"-smainprio", 1, "<n>"},    {"-sstartprio", 1, "<n>"},    {"-sendprio", 1, "<n>"},
    {"-driverprio", 1, "<n>"},   {"-prec", 1, "<text>"},       {"-hostdir", 1, "<name>"},
    {"-configext", 1, "<text>"}, {"-dt", 1, "<seconds>"},      {"-taccel", 1, "<fac>"},
    {"-tstop", 1, "<seconds>"},  {"-simload", 1, "<t>|+<t>"},  {"-dump-plugifs", 1, "<dir>"},
    {"-dump-dict", 1, "<fn>"},   {"-nv", 2, "<name> <value>"}, {"-kv", 2, "<key> <value>"},
    {"-env", 1, "<NAME=VALUE>"}, {"-signo", 1, "<n>"},         {"-setver", 1, "<version>"}};

// The option a takes values ("-ngpu" as a prefix), NULL when it takes none.
const ValueOption *valueOption(const char *a)
{
    // Names are compared whole except "-ngpu", which also matches longer spellings such as
    // "-ngpu4". Even then the number is taken from the next argument, not from the digits in the
    // name.
    for (const ValueOption &o : ValueOptions)
        if (strcmp(a, o.name) == 0 || (strcmp(o.name, "-ngpu") == 0 && startsWith(a, o.name)))
            return &o;
    return nullptr;
}

// Takes over the keys of a startup file (or quick start) into the start-up settings.
void takeOverStartup(tInfo *inf)
{
    // Comes before the first key is looked at, so that the settings below are laid over whatever
    // this call leaves behind.
    SimStartPrepare();
    // The key is looked up first so that an absent one keeps the value from the command line. A
    // present one wins, because this function runs after all options are scanned: "-dstore" sets
    // 2, and a startup file with SaveMode 0 turns that back to 0.
    if (iEntryExists(inf, "SaveMode")) AppStartInfo.SaveMode = iGetIntOpt(inf, "SaveMode", 0);
    if (const char *user = iGetStrOpt(inf, "User", nullptr)) setText(&SimCore.User, user);
    // A quick start "+testrun" comes through here as well, since the scan puts its name under the
    // same key. Naming a test run, or a TmpFName below, switches to batch mode.
    if (const char *tr = iGetStrOpt(inf, "TestRun", nullptr)) {
        setText(&AppStartInfo.TestRun, PathConvO2L(tr));
        SimCore.BatchMode = 1;
    }
    if (const char *tmp = iGetStrOpt(inf, "TmpFName", nullptr)) {
        setText(&AppStartInfo.TmpFName, PathConvO2L(tmp));
        SimCore.BatchMode = 1;
    }
    if (iEntryExists(inf, "ZidAvailable"))
        simCore.ZidAvailable = iGetIntOpt(inf, "ZidAvailable", 1) != 0;
    if (const char *lf = iGetStrOpt(inf, "LogFile", nullptr))
        setText(&AppStartInfo.LogFile, PathConvO2L(lf));
    if (const char *var = iGetStrOpt(inf, "Variation", nullptr))
        setText(&AppStartInfo.Variation, var);
    if (iEntryExists(inf, "msHistory")) AppStartInfo.msHistory = iGetIntOpt(inf, "msHistory", 0);
    if (const char *inst = iGetStrOpt(inf, "Instance", nullptr)) SimCore_SetIdentifier(inst);

    // Keys with a known prefix become named values or key overrides under the rest of their name:
    // "nv.mass" sets the named value "mass", "kv.mass" the key "mass". The dot belongs to the
    // prefix and keeps the kinds apart, as "kvtxt.mass" does not start with "kv.".
    char **keys = InfoListKeys(inf, "", 3);
    for (char **k = keys; k && *k; ++k) {
        if (startsWith(*k, "nv.")) {
            InfoSetValue(*k + 3, iGetStrOpt(inf, *k, ""));
        } else if (startsWith(*k, "kvtxt.")) {
            char **txt = InfoFetchTxt(inf, *k);
            InfoSetKeyValueTxt(*k + 6, txt);
            QORStr_FreeTxt(txt);
        } else if (startsWith(*k, "kv.")) {
            InfoSetKeyValueStr(*k + 3, iGetStrOpt(inf, *k, ""));
        }
    }
    QORStr_FreeTxt(keys);
}

// A startup file named by the last argument: the valid handle, or NULL (the argument stays).
tInfo *readStartupFile(const char *name)
{
    // Joins the non-empty parts with one slash between them: project directory "/p", data
    // directory "Data" and name "run1" give "/p/Data/Config/run1". The casts give the braced list
    // a single element type, without which the loop does not compile.
    std::string config;
    for (const char *p :
         {(const char *)SimCore.ProjectDir, (const char *)SimCore.DataDir, "Config", name}) {
        if (p == nullptr || p[0] == '\0') continue;
        // A directory that already ends in a slash gets no second one, and the first part gets
        // none in front, so a relative path stays relative.
        if (!config.empty() && config.back() != '/') config += '/';
        config += p;
    }
    // The project's Config folder is tried first, then the name as it was typed. A file of that
    // name in Config therefore hides one found by the plain name.
    char *path = InfoLocateFile(config.c_str(), 1);
    if (path == nullptr) path = InfoLocateFile(name, 1);
    if (path == nullptr) return nullptr;
    tInfo *inf = InfoNew();
    // The message goes to stderr because the log is not open yet. The program goes on, and the
    // name remains in the arguments for the user project.
    if (InfoRead(nullptr, inf, path) < 0) {
        fprintf(stderr, "ERROR: Failed to read file '%s'.\n", path);
        InfoDelete(inf);
        free(path);
        return nullptr;
    }
    free(path);
    // The last argument may be meant for the user project and just happen to name a file. One
    // whose FileIdent lacks "Startup" is turned down here without asking SimCore_ParseFileIdent.
    const char *ident = iGetStrOpt(inf, "FileIdent", "");
    int version;
    if (ident == nullptr || strstr(ident, "Startup") == nullptr ||
        SimCore_ParseFileIdent(inf, "Startup", 1, 1, &version) != 0) {
        InfoDelete(inf);
        return nullptr;
    }
    // The caller owns the handle from here on; the scan stores it in SimCore.StartupInf.
    return inf;
}

// The value of a numeric option (whole: an integer). A value that is no such number ends the
// program with code 1: going on with 0 in its place would run something the user did not ask
// for (a run that stops at once, for "-tstop abc"). The log is not open yet: the screen gets the
// message.
double numberOf(const char *option, const char *value, bool whole)
{
    char *end = nullptr;
    // strtol and strtod set errno on a range error but never clear it, so a value left from an
    // earlier call would make a good number look out of range.
    errno = 0;
    const double d = whole ? static_cast<double>(strtol(value, &end, 10)) : strtod(value, &end);
    // Four ways to fail: no digits at all ("abc" or an empty text), text after the number ("5x",
    // or "1.5" where a whole number is wanted), a value too large for the type, and the "inf" and
    // "nan" that strtod accepts.
    if (end == value || *end != '\0' || errno == ERANGE || !std::isfinite(d)) {
        fprintf(stderr, "Option '%s': '%s' is not a%s number\n", option, value,
                whole ? " whole" : "");
        simCore_ExitProgram(1);
    }
    return d;
}

// Reads through numberOf and then narrows to int. A double holds every int exactly, and the
// rounding of very large long values cannot bring them back into the int range, so the limits are
// sharp: "2147483647" passes and "2147483648" ends the program with code 1.
int wholeOf(const char *option, const char *value)
{
    const double d = numberOf(option, value, true);
    if (d < INT_MIN || d > INT_MAX) {
        fprintf(stderr, "Option '%s': '%s' is out of range\n", option, value);
        simCore_ExitProgram(1);
    }
    return static_cast<int>(d);
}

// The text is converted before the thread attribute is touched, so a bad number ends the program
// without changing a priority.
void setPrio(int kind, const char *option, const char *value)
{
    VKTh_AttribSet(kind, VKTh_Attr_Prio, wholeOf(option, value));
}

} // namespace

// Shared way out for options that finish the program and for bad values. The log is dealt with
// first, then the threads, then the system layer. Because it does not return, callers such as
// numberOf need no fallback value after it.
[[noreturn]] void simCore_ExitProgram(int code)
{
    LogEmpty();
    LogCleanup();
    VKTh_Cleanup();
    SysCleanup();
    fflush(stdout);
    exit(code);
}

// Prints the text as it stands, not as a format, so a percent sign in it does no harm, and the
// further arguments are ignored. "\t\tArch\n" appears as "Arch\n", while a text of two characters
// or fewer prints nothing.
int redirect_to_screen(int, const char *text, ...)
{
    // Information lines carry two leading tabs in the log; the screen shows the text only.
    if (text != nullptr && strlen(text) > 2) fputs(text + 2, stdout);
    // Non-zero on purpose: screenHook turns it into the true that it hands to the log.
    return -1;
}

void set_app_version_prefix(const char *prefix)
{
    // The plain version is saved on the first call, before AppVersion is changed. Later prefixes
    // are put in front of this copy, so they replace each other instead of piling up: prefix "A"
    // and then "B" gives "B: <version>".
    if (VersionUnprefixed == nullptr)
        VersionUnprefixed = strdup(AppStartInfo.AppVersion ? AppStartInfo.AppVersion : "");
    // An empty or NULL prefix brings the plain version back.
    if (prefix == nullptr || prefix[0] == '\0') {
        AppStartInfo.AppVersion = VersionUnprefixed;
    } else {
        // A result longer than the buffer is cut to 255 characters.
        snprintf(VersionPrefixed, sizeof VersionPrefixed, "%s: %s", prefix, VersionUnprefixed);
        AppStartInfo.AppVersion = VersionPrefixed;
    }
}

// Does not return: it ends the program with code 0. The values in parentheses are those in force
// at the time of the call, so they include directories and priorities set by options scanned
// before it. An option added to the scan needs its line here too.
void SimCore_PrintUsage(const char *)
{
    // The cast matches the %ld of the usage lines.
    auto prio = [](int kind) { return static_cast<long>(VKTh_AttribGet(kind, VKTh_Attr_Prio)); };
    // Fields that are not set may be NULL, which %s must not be given.
    auto s = [](const char *v) { return v ? v : ""; };
    LogUsage(" -v               verbose mode\n");
    LogUsage(" -screen          no logfile, write messages to screen\n");
    LogUsage(" -logfile <fn>    use log file <fn> (messages are appended)\n");
    LogUsage("\n");
    LogUsage(" -nhs             do no special handling for signals\n");
    LogUsage(" -sst             run simulation in a single thread\n");
    LogUsage(" -dstore          store quantities\n");
    LogUsage(" -mcbefore        model check (before static conditions)\n");
    LogUsage(" -mcafter         model check (after static conditions)\n");
    LogUsage(" -snapshot        take a snap shot\n");
    LogUsage(" -bench[:opt[:opt...]] benchmark Vantorix (Test Run to be used can be specified)\n");
    LogUsage("  :<n>              set sample interval to <n> cycles\n");
    LogUsage("  :hist             output histogram and additional statistics\n");
    LogUsage("  :xrange           use extended range (in histogram)\n");
    LogUsage("  :range=<n>[,<m>]  use range of <n> usecs [and resolution of <m> slots] (in "
             "histogram)\n");
    LogUsage("\n");
    LogUsage(" -V               show compile information\n");
    LogUsage(" -VD              show data dictionary entries\n");
    LogUsage(" -arch            show SimCore architecture\n");
    LogUsage(" -version         show SimCore version\n");
    LogUsage("\n");
    LogUsage(" -projectdir <s>  set project directory (%s)\n", s(SimCore.ProjectDir));
    LogUsage(" -data <s>        set data directory (%s)\n", s(SimCore.DataDir));
    LogUsage(" -siminput <s>    set input directory (%s)\n", s(SimCore.InputDir));
    LogUsage(" -simoutput <s>   set output directory (%s)\n", s(SimCore.OutputDir));
    LogUsage(" -logdir <s>      set log directory (%s)\n", s(SimCore.LogDir));
    LogUsage(" -subproject <s>  set subproject as name for subfolder in output directory (%s)\n",
             s(SimCore.SubProject));
    LogUsage(" -logprio <n>     set priority of LogWriteThread  to n (%ld)\n", prio(VKTh_Logging));
    LogUsage(" -dstoreprio <n>  set priority of DataStoreThread to n (%ld)\n", prio(VKTh_DStore));
    LogUsage(" -sstartprio <n>  set priority of TestRunStartThread to n (%ld)\n",
             prio(VKTh_SimStart));
    LogUsage(" -sendprio <n>    set priority of TestRunEndThread to n (%ld)\n", prio(VKTh_SimEnd));
    LogUsage(" -smainprio <n>   set priority of MainThread to n (%ld)\n", prio(VKTh_Main));
    LogUsage(" -dstorebufsize <n>   set data storage buffer size to n kBytes\n");
    LogUsage("\n");
    LogUsage(" -taccel <fac>    time acceleration factor\n");
    LogUsage(" -tstop <seconds> always stop simulation after T=<seconds>\n");
    LogUsage("\n");
    // Every further option the scan takes, so that the text lists them all.
    LogUsage("further options:\n");
    LogUsage(" -v<n>            verbosity level <n>\n");
    LogUsage(" -store           same as -dstore\n");
    LogUsage(" -mc              same as -mcbefore\n");
    LogUsage(" -c               vehicle models print their parameters and start conditions\n");
    LogUsage(" -nozid           no ZID server: no front end can connect\n");
    LogUsage(" -user <name>     set user name (%s)\n", s(SimCore.User));
    LogUsage(" -id <text>       set identifier of this program (in its file names)\n");
    LogUsage(" -hostdir <name>  set name of the host's folder in the output directory\n");
    LogUsage(" -configext <s>   use configuration files <name>.<s> where they exist\n");
    LogUsage(" -dt <seconds>    set time step of the cycle\n");
    LogUsage(" -rt, -nort       real-time or accelerated mode\n");
    LogUsage(" -env <NAME=VALUE> set environment variable NAME\n");
    LogUsage(" -nv <name> <value> set named value of the parameter files\n");
    LogUsage(" -kv <key> <value>  override key in every parameter file\n");
    LogUsage(" -nhfe            same as -nhs\n");
    LogUsage(" -st              same as -sst\n");
    LogUsage(" -logst, -logmt   write the log in the cycle / in its own thread\n");
    LogUsage(" -dstorest        write result files in the cycle\n");
    LogUsage(" -driverprio <n>  set priority of DriverThread to n (%ld)\n", prio(VKTh_Driver));
    LogUsage(" -ngpu <n>        wait for <n> GPU-sensor instances\n");
    LogUsage(" -startsensors    start the GPU-sensor programs\n");
    LogUsage(" -zidprefix <s>   prefix of the version announced over ZID\n");
    LogUsage(" -SimNet <n>      role in a distributed simulation (<= 0 master)\n");
    LogUsage(" -fmu             run as FMU of the parent process\n");
    LogUsage(" -prec <text>     set floating-point precision\n");
    LogUsage(" -setver <v>, -devel  use installation version <v> / the development version\n");
    LogUsage(" -vkhome          show installation directory\n");
    LogUsage(" -dump-dict <fn>  write data dictionary to <fn> after 0.5 s of the test run\n");
    LogUsage(" -dump-plugifs <dir> write the plug-in interface files to <dir> and end\n");
    LogUsage(" -signo <n>       (ignored)\n");
    LogUsage(" -qbench          (obsolete: use -bench -tstop 5)\n");
    LogUsage(" --               (ignored)\n");
    LogUsage(" +<testrun>       run <testrun>, write the end-of-run info file SimOutput/END\n");
    LogUsage(" <startup file>   a file of Data/Config with FileIdent Startup names the run\n");
    LogUsage("\n");
    LogUsage("for debugging only:\n");
    LogUsage(" -simload  <t>    force TCPU.Total to be t ms (busy waiting)\n");
    LogUsage(" -simload +<t>    prolong TCPU.Total by t ms (busy waiting)\n");
    LogUsage(" -constdt         don't measure cycle time passed (when in debugger)\n");
    LogUsage("\n");
    LogCleanup();
    VKTh_Cleanup();
    SysCleanup();
    fflush(stdout);
    exit(0);
}

namespace {

double CmdLineTAccel = -1; // the time factor of "-taccel"; negative: none given

} // namespace

// Tells a factor given on the command line from one set elsewhere, which SimCore.TAccel alone
// cannot do.
double simCore_CmdLine_TAccel(void)
{
    return CmdLineTAccel;
}

// Walks the arguments once. Those known to the core are applied at once, in order, so of two
// options for the same setting the later wins; the rest are copied. The result is a
// NULL-terminated array owned by simCore.ArgsLeft, with *pArgc set to its length; argv itself is
// not changed. Options such as "-version" and bad values end the program from inside the scan.
char **SimCore_ScanCmdLine(int *pArgc, char **argv)
{
    // A repeated scan must not see the factor of the one before.
    CmdLineTAccel = -1;
    const int argc0 = pArgc ? *pArgc : 0;
    std::vector<char *> left;
    // Entry 0 is the program's name, or "" without one, so a size above 1 below means that
    // something was really left over.
    left.push_back(strdup(argc0 > 0 && argv[0] ? argv[0] : ""));

    // VK_CMDLINE replaces the real arguments when it holds any.
    char **envArgs = nullptr;
    int argc = argc0;
    char **args = argv;
    // The line is split twice: the first time just to count its words, the second time with the
    // program's name handed in, since the loop below starts at index 1 as it does for the real
    // arguments.
    if (const char *line = getenv("VK_CMDLINE")) {
        int n = 0;
        char **words = VK_SplitCmdLine(line, nullptr, &n);
        if (words && n > 1) // a single word is no command line
            envArgs = VK_SplitCmdLine(line, argc0 > 0 ? argv[0] : "", &n);
        VK_FreeStrVec(words);
        if (envArgs) {
            Log("Using arguments from env(VK_CMDLINE): '%s'\n", line);
            argc = n;
            args = envArgs;
        }
    }

    int i = 1;
    while (i < argc) {
        const char *a = args[i];
        // Done before any branch, so the branches can rely on their values being there. With argc
        // 4, "-tstop" at index 3 fails (3 + 1 >= 4), and so does "-nv" at index 2 with one word
        // after it (2 + 2 >= 4). The following word counts as the value even if it starts with
        // '-': "-user -v" sets the user "-v".
        if (const ValueOption *o = valueOption(a); o != nullptr && i + o->nValues >= argc) {
            fprintf(stderr, "Option '%s' needs %s: %s %s\n", a,
                    o->nValues == 1 ? "a value" : "two values", o->name, o->values);
            simCore_ExitProgram(1);
        }
        const bool hasValue = i + 1 < argc;
        const char *v = hasValue ? args[i + 1] : nullptr;
        int used = 1; // arguments consumed by the option
        bool known = true;

        auto is = [&](const char *name) { return strcmp(a, name) == 0; };
        auto isV = [&](const char *name) { return hasValue && strcmp(a, name) == 0; };

        // Skipped like a flag without effect; the options after it are still scanned.
        if (is("--")) {
        } else if (is("-V")) {
            printf("\n");
            // The hook is in place just for this printout and is taken away before
            // simCore_ExitProgram works on the log again.
            LogOutputHook = screenHook;
            App_InfoPrint();
            LogOutputHook = nullptr;
            printf("\n");
            simCore_ExitProgram(0);
        } else if (is("-store") || is("-dstore")) {
            AppStartInfo.SaveMode = 2;
        } else if (is("-c")) {
            AppStartInfo.PrintModel = 1;
        } else if (is("-mcbefore") || is("-mc")) {
            // The two checks are separate bits, so "-mcbefore -mcafter" gives 3 and runs neither
            // at the other's expense.
            AppStartInfo.ModelCheck |= 1;
        } else if (is("-mcafter")) {
            AppStartInfo.ModelCheck |= 2;
        } else if (is("-snapshot")) {
            AppStartInfo.Snapshot = 1;
        } else if (strncasecmp(a, "-bench", 6) == 0 && (a[6] == '\0' || a[6] == ':')) {
            // The name is matched in any case, but a capital B also sets the interval to 1, and
            // this happens before the text after the colon is evaluated.
            if (a[1] == 'B') simCore.BenchInterval = 1;
            // Seven characters are skipped, the length of "-bench:", so "-bench:hist" passes
            // "hist" and a plain "-bench" passes "".
            if (simCore_SetupBenchmarking(a[6] == ':' ? a + 7 : "") != 0) {
                // The log is not open yet: the screen gets the message. A mistyped option is
                // a failure, so the exit code says so.
                fprintf(stderr, "Option '-bench': Unknown parameter in '%s'\n", a);
                simCore_ExitProgram(1);
            }
        } else if (strcasecmp(a, "-qbench") == 0) {
            printf("\n");
            // Skipping the '-' and the 'q' of the typed option leaves "bench" in the user's own
            // spelling.
            printf("OBSOLETE OPTION '%s', stattdessen bitte '-%s -tstop 5' verwenden!\n", a, a + 2);
            printf("\n");
            simCore_ExitProgram(0);
        } else if (is("-arch")) {
            printf("%s\n", SimCoreInfo.Arch);
            simCore_ExitProgram(0);
        } else if (is("-version")) {
            printf("%s\n", SimCoreInfo.Version);
            simCore_ExitProgram(0);
        } else if (a[0] == '-' && a[1] == 'v' && strspn(a + 2, "0123456789") == strlen(a + 2)) {
            // Digits alone may follow the 'v', so "-vkhome" does not land here. A plain "-v" gives
            // 1 and "-v3" gives 3; the field is one byte, which sets the range to 0 to 255.
            AppStartInfo.Verbose = static_cast<unsigned char>(a[2] ? atoi(a + 2) : 1);
        } else if (is("-screen")) {
            AppStartInfo.NoLogFile = 1;
        } else if (is("-VD")) {
            AppStartInfo.DumpDict = 1;
            // The same switch as "-logst"; a "-logmt" further along the line sets it back to 1.
            VKTh_AttribSet(VKTh_Logging, VKTh_Attr_MultiThread, 0);
        } else if (isV("-projectdir")) {
            setPath(&SimCore.ProjectDir, v), used = 2;
        } else if (isV("-data")) {
            setPath(&SimCore.DataDir, v), used = 2;
        } else if (isV("-siminput")) {
            setPath(&SimCore.InputDir, v), used = 2;
        } else if (isV("-simoutput")) {
            setPath(&SimCore.OutputDir, v), used = 2;
        } else if (isV("-logdir")) {
            setPath(&SimCore.LogDir, v), used = 2;
        } else if (isV("-subproject")) {
            setText(&SimCore.SubProject, v), used = 2;
        } else if (isV("-user")) {
            setText(&SimCore.User, v), used = 2;
        } else if (isV("-id")) {
            SimCore_SetIdentifier(v), used = 2;
        } else if (hasValue && startsWith(a, "-ngpu")) {
            SimCore_GPUSensor_SetMinInst(wholeOf(a, v)), used = 2;
        } else if (is("-startsensors")) {
            SimCore_GPUSensor_SetStartMovies(1);
        } else if (isV("-zidprefix")) {
            set_app_version_prefix(v), used = 2;
        } else if (isV("-SimNet")) {
            SimCore.SimNetRole = wholeOf(a, v);
            char prefix[32];
            // Role 2 gives "SimNet02S" and role 0 "SimNet00M". The longest int still fits the 32
            // bytes. This prefix and that of "-zidprefix" share one place, so the option that
            // comes later decides.
            snprintf(prefix, sizeof prefix, "SimNet%02d%c", SimCore.SimNetRole,
                     SimCore.SimNetRole <= 0 ? 'M' : 'S');
            set_app_version_prefix(prefix);
            used = 2;
        } else if (is("-nhs") || is("-nhfe")) {
            AppStartInfo.NoSignalHandler = 1;
        } else if (is("-st") || is("-sst")) {
            SimCore_SetMultiThreadMode(0);
        } else if (isV("-logprio")) {
            setPrio(VKTh_Logging, a, v), used = 2;
        } else if (is("-logst")) {
            VKTh_AttribSet(VKTh_Logging, VKTh_Attr_MultiThread, 0);
        } else if (is("-logmt")) {
            VKTh_AttribSet(VKTh_Logging, VKTh_Attr_MultiThread, 1);
        } else if (isV("-logfile")) {
            setPath(&AppStartInfo.LogFile, v), used = 2;
        } else if (isV("-dstoreprio")) {
            setPrio(VKTh_DStore, a, v), used = 2;
        } else if (is("-dstorest")) {
            VKTh_AttribSet(VKTh_DStore, VKTh_Attr_MultiThread, 0);
        } else if (isV("-dstorebufsize")) {
            SimCore.DStoreBufSize = wholeOf(a, v), used = 2;
        } else if (isV("-smainprio")) {
            setPrio(VKTh_Main, a, v), used = 2;
        } else if (isV("-sstartprio")) {
            setPrio(VKTh_SimStart, a, v), used = 2;
        } else if (isV("-sendprio")) {
            setPrio(VKTh_SimEnd, a, v), used = 2;
        } else if (isV("-driverprio")) {
            setPrio(VKTh_Driver, a, v), used = 2;
        } else if (isV("-prec")) {
            simCore_FPU_SetPrecision(v), used = 2;
        } else if (isV("-hostdir")) {
            setText(&SimCore.HostDir, v), used = 2;
        } else if (isV("-configext")) {
            setText(&SimCore.ConfigExt, v), used = 2;
        } else if (is("-vkhome")) {
            printf("%s\n",
                   SimCore.InstallDir && SimCore.InstallDir[0] ? SimCore.InstallDir : "(unknown)");
            simCore_ExitProgram(0);
        } else if (isV("-dt")) {
            // The number is checked here but not kept: the text as typed goes into the environment
            // variable, and a bad one ends the program before that.
            numberOf(a, v, false), VK_PutEnv("VK_DELTAT", v), used = 2;
        } else if (isV("-taccel")) {
            CmdLineTAccel = SimCore.TAccel = numberOf(a, v, false), used = 2;
        } else if (is("-nozid")) {
            simCore.ZidAvailable = 0;
        } else if (is("-nv") && i + 2 < argc) {
            InfoSetValue(args[i + 1], args[i + 2]), used = 3;
        } else if (is("-kv") && i + 2 < argc) {
            InfoSetKeyValueStr(args[i + 1], args[i + 2]), used = 3;
        } else if (is("-fmu")) {
            simCore.FMUMode = 1;
            // Read now because getppid() names a different process once the parent has ended.
            simCore.ParentPid = static_cast<uint64_t>(getppid());
        } else if (isV("-tstop")) {
            simCore.TStop = numberOf(a, v, false), used = 2;
        } else if (isV("-simload")) {
            // A leading '+' selects prolonging instead of a fixed time and is not part of the
            // number: "+5" gives mode 1 and time 5, "5" gives mode 2 and time 5.
            SimCore.SimLoadMode = v[0] == '+' ? 1 : 2;
            SimCore.SimLoadTime = numberOf(a, v[0] == '+' ? v + 1 : v, false);
            used = 2;
        } else if (is("-constdt")) {
            SimCore.ConstDT = 1;
        } else if (isV("-dump-plugifs")) {
            setText(&simCore.DumpPlugIFsDir, v), used = 2;
            SimCore.BatchMode = 1;
        } else if (isV("-dump-dict")) {
            setText(&simCore.DumpDictFName, v), used = 2;
            // Shares simCore.TStop with "-tstop", so order matters: "-dump-dict f -tstop 3" stops
            // at 3 s, the reverse order at 0.5 s.
            simCore.TStop = 0.5;
            SimCore.BatchMode = 1;
        } else {
            known = false;
            // Last chance for an argument that no branch took: "-rt" is passed over alone,
            // "-setver" together with its value.
            for (const Skip &s : SkippedOptions)
                if (is(s.name) && i + s.nValues < argc) {
                    known = true;
                    used = 1 + s.nValues;
                }
        }

        if (known) {
            i += used;
            continue;
        }
        // Unknown: it and the following plain words are left for the user project.
        left.push_back(strdup(a));
        // Takes "-myopt a b" as a whole and stops at the next argument starting with '-', which
        // goes through the branches again: in "-myopt a b -v", the "-v" still belongs to the core.
        // The loop has already moved i on, so nothing is added to it afterwards.
        for (++i; i < argc && args[i][0] != '-'; ++i) left.push_back(strdup(args[i]));
    }

    // The last entry may name a startup file or a quick start.
    if (left.size() > 1) {
        // This is the last of the leftover arguments, not of the command line, so in "+run -v" it
        // is "+run". The value of an unknown option can stand here too and is then tried as a
        // startup file.
        const char *last = left.back();
        tInfo *startup = nullptr;
        if (last[0] == '+') {
            // Builds by hand what a startup file would have held, so both kinds of start go
            // through takeOverStartup. "+run" gives TestRun "run".
            startup = InfoNew();
            InfoSetStr(startup, "TestRun", last + 1);
            InfoSetStr(startup, "SimEnd", "END");
            InfoSetInt(startup, "DumpDDict", 1);
        } else if (last[0] != '-' && SimCore.StartupInf == nullptr) {
            startup = readStartupFile(last);
        }
        if (startup) {
            // A quick start replaces startup information that is already there, whereas a file is
            // read just when there is none.
            InfoDelete(SimCore.StartupInf);
            SimCore.StartupInf = startup;
            takeOverStartup(startup);
            // Done last, as the variable last points into this entry. Removing it keeps the user
            // project from seeing the startup argument.
            free(left.back());
            left.pop_back();
        }
    }
    // Placed after the scan so that it holds wherever "-bench" stood among the options.
    if (simCore.BenchMode) AppStartInfo.NoLogFile = 1;

    // Not earlier, because the scan reads its arguments directly from this array; the entries in
    // left are copies of their own.
    VK_FreeStrVec(envArgs);
    QORStr_FreeTxt(simCore.ArgsLeft);
    // The extra zeroed element is the NULL that ends the list.
    simCore.ArgsLeft = static_cast<char **>(calloc(left.size() + 1, sizeof(char *)));
    if (simCore.ArgsLeft == nullptr) {
        // Without the array nobody would own the copies, so they are freed here. The list of an
        // earlier scan is already gone, and ArgsLeft is NULL.
        for (char *l : left) free(l);
        if (pArgc) *pArgc = 0;
        return nullptr;
    }
    // Hands the copies over to simCore.ArgsLeft; the next scan frees them together with the array.
    for (size_t k = 0; k < left.size(); ++k) simCore.ArgsLeft[k] = left[k];
    if (pArgc) *pArgc = static_cast<int>(left.size());
    return simCore.ArgsLeft;
}

// CAN interface parameter file: finds and reads the CANIfParameters file that the ECU
// parameters name, and builds the interface table from it (one interface per configured
// channel of each module entry, with its kind, timing, filters and driver library); restart
// on a changed file. Main thread, at start-up and around rest-bus restarts.
#include "cosim/canif/CANIf.h"

#include "core/rt/EnvUtils.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "cosim/canif/CANIf_Internal.h"
#include "cosim/canif/pcanio.h"
#include "cosim/canif/svbio.h"
#include "cosim/canif/vectorio.h"
#include "infofile/Info.h"
#include "sys/QOR_U8.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {

const char *const Arch = "linux64"; // this build's platform name
const char *const LibSuffix = "so";

bool readable(const std::string &path)
{
    return !path.empty() && QOR_U8_access(path.c_str(), 4) == 0;
}

std::string hostName()
{
    char h[256];
    if (QOR_U8_gethostname(h, sizeof h) < 0) return "";
    h[sizeof h - 1] = '\0';
    return h;
}

// The file search of the layer: the name as given, below "..", then in the project's
// Data/Config and Data/Misc (also below the host's name). "" when none is readable.
std::string findParamFile(const char *name)
{
    if (readable(name)) return name;
    if (std::string up = PathJoin(2, "..", name); readable(up)) return up;
    const char *base = QOR_U8_access("Data", 4) == 0 ? "" : "..";
    const std::string host = hostName();
    for (const char *dir : {"Config", "Misc"}) {
        if (std::string p = PathJoin(4, base, "Data", dir, name); readable(p)) return p;
        if (std::string p = PathJoin(5, base, "Data", dir, host.c_str(), name); readable(p))
            return p;
    }
    return "";
}

// The directory driver libraries are looked for in: the project's, the working directory when
// none is set (the program changes into its project at the start), as an absolute path.
std::string libraryDir()
{
    const char *pd = SimCore.ProjectDir != nullptr && SimCore.ProjectDir[0] != '\0' ? SimCore.ProjectDir : ".";
    const std::string abs = PathAbsolute(pd);
    return abs.empty() ? pd : abs;
}

// The search of a driver library in the directory it is loaded from, the project's: as given,
// below "..", then in lib, lib-<arch>, lib/<arch> and lib/lib-<arch> of the project directory
// or, when it has no lib, of its parent. The working directory plays no part: a file read from
// another directory must not find a library there that the load then takes from the project
// (or misses). The absolute path of the library found (which canif_loadLibrary takes as it is),
// "" when none is readable.
std::string findLibrary(const char *name)
{
    const std::string dir = libraryDir();
    auto inProject = [&](const std::string &rel) { return std::string(PathJoin(2, dir.c_str(), rel.c_str())); };
    std::string found;
    auto take = [&](const std::string &rel) {
        const std::string p = inProject(rel);
        if (!readable(p)) return false;
        found = PathAbsolute(p.c_str());
        return !found.empty();
    };
    if (take(name) || take(PathJoin(2, "..", name))) return found;
    const char *base = readable(inProject("lib")) ? "" : "..";
    const std::string d = std::string("lib-") + Arch;
    for (const char *sub : {"lib", d.c_str()})
        if (take(PathJoin(3, base, sub, name))) return found;
    for (const char *sub : {Arch, d.c_str()})
        if (take(PathJoin(4, base, "lib", sub, name))) return found;
    return "";
}

// The key naming the file: "CANIfParameters", after "<prefix>." when a prefix is given.
std::string fileKey(const char *prefix)
{
    return prefix != nullptr && prefix[0] != '\0' ? std::string(prefix) + ".CANIfParameters"
                                                  : std::string("CANIfParameters");
}

// Resolves the parameter file as CANIf_Param_Get and CANIf_Restart do: its path, or "" after
// the messages (a missing handle or key gives "" silently but for the key's no-entry error).
std::string resolveFile(tInfo *inf, const char *prefix, std::string *given)
{
    if (inf == nullptr) return "";
    const std::string key = fileKey(prefix);
    const char *name = iGetStrOpt(inf, key.c_str(), nullptr);
    if (name == nullptr || name[0] == '\0') {
        LogErrF(EC_Init, "No entry '%s', file '%s'", key.c_str(), iGetFilename(inf));
        return "";
    }
    *given = name;
    std::string path = findParamFile(name);
    if (path.empty()) LogErrF(EC_Init, "CAN Interface Parameters file '%s' not found", name);
    return path;
}

// Words of a text separated by blanks and tabs.
std::vector<std::string> words(const char *text)
{
    std::vector<std::string> w;
    for (const char *p = text; *p != '\0';) {
        while (*p == ' ' || *p == '\t') ++p;
        const char *b = p;
        while (*p != '\0' && *p != ' ' && *p != '\t') ++p;
        if (p > b) w.emplace_back(b, p - b);
    }
    return w;
}

// Blank-separated whole numbers (the readers' grammar: "500000", "5e5", "0x7A120") into the
// fields in order: the number read, -1 when the text holds nothing but blanks. Reading stops
// at the first word that is no number; a number that is none as a whole ("1x", "1.5", "inf") or
// beyond the int range refuses the text: -2, with why. *behind: the words behind the numbers read
// (a word where a number stands, or more words than fields), for the caller's warning.
int parseInts(const char *text, std::initializer_list<int *> fields, std::string *why, std::string *behind)
{
    const std::vector<std::string> w = words(text);
    behind->clear();
    if (w.empty()) return -1;
    int n = 0;
    for (int *f : fields) {
        if (size_t(n) >= w.size()) break;
        long v = 0;
        const int rc = iWordWhole(w[n].c_str(), INT_MIN, INT_MAX, &v);
        if (rc < 0) {
            *why = "'" + w[n] +
                   (rc == -2 ? "' is out of range (" + std::to_string(INT_MIN) + " .. " + std::to_string(INT_MAX) + ")"
                             : "' is no whole number");
            return -2;
        }
        if (rc != 1) break;
        *f = static_cast<int>(v);
        ++n;
    }
    *behind = iWordsFrom(w, size_t(n));
    return n;
}

// A number written as a whole (a slot, a device index or serial number), in the readers'
// grammar.
bool wholeNumber(const std::string &s, long lo, long hi, long *v)
{
    return iTextWhole(s.c_str(), lo, hi, v) == 1;
}

// Matchcode of a filter line's flags: words separated by blanks or commas.
unsigned filterFlags(const char *flags)
{
    unsigned m = 0;
    std::string f = flags;
    for (char &c : f)
        if (c == ',' || c == '\t') c = ' ';
    for (const std::string &w : words(f.c_str())) {
        if (strcasecmp(w.c_str(), "std") == 0) m |= CANIf_Match_Std;
        if (strcasecmp(w.c_str(), "ext") == 0) m |= CANIf_Match_Ext;
        if (strcasecmp(w.c_str(), "can") == 0) m |= CANIf_Match_CAN;
        if (strcasecmp(w.c_str(), "canfd") == 0) m |= CANIf_Match_CANFD;
    }
    return m;
}

// The first word of the flags that names no kind of frame, or "".
std::string unknownFlag(const char *flags)
{
    std::string f = flags;
    for (char &c : f)
        if (c == ',' || c == '\t') c = ' ';
    for (const std::string &w : words(f.c_str()))
        if (strcasecmp(w.c_str(), "std") != 0 && strcasecmp(w.c_str(), "ext") != 0 &&
            strcasecmp(w.c_str(), "can") != 0 && strcasecmp(w.c_str(), "canfd") != 0)
            return w;
    return "";
}

// One filter line "<ID> <NumIds> [flags]": true, or false with why. "-1 -1" takes every
// identifier; otherwise the range lies within the identifiers the flags name (11 bits for
// standard frames only, else 29 bits).
bool parseFilter(const char *line, tCANIf_Filter *f, std::string *why)
{
    // The two numbers (whole, in the readers' grammar), then the flags: the rest of the line.
    long long id = 0, num = 0;
    const char *p = line;
    for (long long *v : {&id, &num}) {
        while (*p == ' ' || *p == '\t') ++p;
        const char *b = p;
        while (*p != '\0' && *p != ' ' && *p != '\t' && *p != '\n') ++p;
        const std::string w(b, p);
        long x = 0;
        const int rc = iWordWhole(w.c_str(), LONG_MIN, LONG_MAX, &x);
        if (rc != 1) {
            *why = rc == -2 ? "'" + w + "' is out of range (" + std::to_string(LONG_MIN) + " .. " +
                                  std::to_string(LONG_MAX) + ")"
                   : rc == -1 ? "'" + w + "' is no whole number"
                              : "fewer than two numbers (<first identifier> <number of "
                                "identifiers> [std,ext,can,canfd])";
            return false;
        }
        *v = x;
    }
    char flags[64] = "";
    sscanf(p, "%63[^\n]", flags);
    const bool none = words(flags).empty();
    if (const std::string w = unknownFlag(flags); !w.empty()) {
        *why = "unknown kind '" + w + "' (std, ext, can, canfd)";
        return false;
    }
    const unsigned m = filterFlags(none ? "std ext can" : flags);
    const long long top = (m & CANIf_Match_Ext) || !(m & CANIf_Match_Std) ? 0x1FFFFFFF : 0x7FF;
    // A number of 0 is the one identifier (an adapter's exact code).
    const long long last = id + (num > 0 ? num - 1 : 0);
    if (!(id == -1 && num == -1) && (id < 0 || num < 0 || last > top)) {
        char b[160];
        snprintf(b, sizeof b, "identifiers %lld to %lld beyond 0 .. 0x%llx of %s frames", id, last, top,
                 top == 0x7FF ? "standard" : "extended");
        *why = num < 0 ? "a number of identifiers of " + std::to_string(num) : std::string(b);
        return false;
    }
    f->ID = static_cast<int>(id);
    f->NumIds = static_cast<int>(num);
    f->Matchcode = m;
    return true;
}

// The filter lines of key: 0, or -7 after an error naming interface, line, key and file (a
// filter left out would change what the interface receives).
int addFilters(tInfo *inf, const std::string &key, tCANIf *c)
{
    const char **lines = iGetTxtOpt(inf, key.c_str());
    if (lines == nullptr) return 0;
    int n = 0;
    while (lines[n] != nullptr) ++n;
    c->IdFilters = static_cast<tCANIf_Filter *>(calloc(n > 0 ? n : 1, sizeof(tCANIf_Filter)));
    int rc = 0;
    for (int i = 0; i < n && c->IdFilters != nullptr && rc == 0; ++i) {
        // The line without its comment; one that held only a comment is none.
        const std::string line = iTextUncommented(lines[i]);
        if (line.empty()) continue;
        std::string why;
        if (parseFilter(line.c_str(), &c->IdFilters[c->nIdFilters], &why)) {
            ++c->nIdFilters;
            continue;
        }
        LogErrF(EC_Init, "CANIf_Param_Get: Cannot add CAN Interface '%s': filter line '%s' of key '%s', file '%s': %s",
                c->Alias, line.c_str(), key.c_str(), iGetFilename(inf), why.c_str());
        rc = -7;
    }
    free(lines);
    return rc;
}

bool isPXI(int k)
{
    return (k >= CANIfMod_PXI8510 && k <= CANIfMod_PXI8513) || k == CANIfMod_PXIe;
}
bool isCQ(int k)
{
    return k == CANIfMod_CQ7 || k == CANIfMod_CQ9;
}

// The kinds that a user CAN driver library alone serves (the layer has no functions for them).
bool libraryOnly(int k)
{
    return k == CANIfMod_User || isCQ(k) || isPXI(k);
}

// The kind's defaults and function table, its hook entry (step 9.4).
void bindKind(tCANIf *c)
{
    const int k = c->Module;
    if (isCQ(k)) {
        c->SJW = 4;
        c->SamplePoint = 65;
        c->FD_SamplePoint = 80;
        c->IsQuiet = 0;
        c->nTxRepeat = 4;
        c->BufsizeTx = 16;
        c->BufsizeRx = 16;
    } else if (isPXI(k)) {
        c->Tq = -1;
        c->SJW = 4;
        c->TSeg1 = 1;
        c->TSeg2 = 0;
        c->FD_TSeg1 = 1;
        c->FD_TSeg2 = 0;
        c->FD_Tq = -1;
        c->TDC = c->TDCO = c->TDCF = 0;
    } else if (canif_isVector(k)) {
        c->Sample3 = 0;
    }
    if (k == CANIfMod_vCAN) {
        c->Funcs = CANIf_VBus.Funcs;
        canif_addKindHooks(&CANIf_VBus.Hooks);
    }
    if (k == CANIfMod_PCAN) pcanio_BindKind(c);
    if (canif_isVector(k)) vectorio_BindKind(c);
    if (k == CANIfMod_SVB) svbio_BindKind(c);
}

// The error of an invalid timing entry; the code to return. why: a number of the value that is
// none as a whole, said with the file.
int invalidEntry(const tCANIf *c, const char *k, const char *n, const char *sub, const char *value,
                 int code, const std::string &why = "", tInfo *inf = nullptr)
{
    const std::string more = why.empty() ? "" : ": " + why + ", file '" + iGetFilename(inf) + "'";
    if (code == -5)
        LogErrF(EC_Init,
                "CANIf_Param_Get: Cannot add CAN Interface '%s': CAN.%s.Channel.%s%s = %s' is "
                "invalid%s\n",
                c->Alias, k, n, sub, value, more.c_str());
    else
        LogErrF(EC_Init,
                "CANIf_Param_Get: Cannot add CAN Interface '%s': CAN.%s.Channel.%s%s = %s is "
                "invalid%s\n",
                c->Alias, k, n, sub, value, more.c_str());
    return code;
}

// The prescaler a PCAN timing gives: f_clock / ((tseg1 + tseg2 + 1) x rate), at most 1024;
// -1 when the timing leaves no positive divisor.
int pcanPrescaler(int fClock, int tseg1, int tseg2, int rate)
{
    const long long div = (static_cast<long long>(tseg1) + tseg2 + 1) * rate;
    if (div <= 0) return -1;
    const long long p = fClock / div;
    return static_cast<int>(p > 1024 ? 1024 : p);
}

// .Config of the interface by its kind (step 9.5): 0, or -5.
int readConfig(tInfo *inf, tCANIf *c, const char *k, const char *n, const std::string &key)
{
    const int kind = c->Module;
    if (kind == CANIfMod_SVB) {
        c->CANFD_Flag = 1;
        return 0;
    }
    const char *value = iValueTextOpt(inf, key.c_str());
    if (value == nullptr) {
        iGetStr(inf, key.c_str()); // the no-entry error names key and file
        return -5;
    }
    const std::string text = value; // without its comment
    const char *v = text.c_str();
    std::string why, behind; // a number that is none as a whole (cnt -2); words behind the numbers
    int cnt;
    if (kind == CANIfMod_PCAN) {
        cnt = parseInts(v, {&c->Baudrate, &c->TSeg1, &c->TSeg2, &c->SJW, &c->f_clock_mhz,
                            &c->nom_brp}, &why, &behind);
        if (cnt >= 2 && cnt <= 4) {
            LogWarnF(EC_Init, "%s: Invalid PCAN confguration: Expected min. 5 parameters, got %d\n",
                     "CANIf", cnt);
            return invalidEntry(c, k, n, ".Config", v, -5);
        }
        if (cnt > 0) {
            c->f_clock = static_cast<int>(c->f_clock_mhz * 1000000.0);
            const int p = pcanPrescaler(c->f_clock, c->TSeg1, c->TSeg2, c->Baudrate);
            if (p < 0) {
                // A bit rate or segment sum of zero (or below) gives no prescaler at all.
                LogWarnF(EC_Init, "%s: PCAN Prescaler mismatch: Expected %d, got %d\n", "CANIf", 0,
                         c->nom_brp);
                return invalidEntry(c, k, n, ".Config", v, -5);
            }
            if (cnt == 5)
                c->nom_brp = p;
            else if (c->nom_brp != p)
                LogWarnF(EC_Init, "%s: PCAN Prescaler mismatch: Expected %d, got %d\n", "CANIf", p,
                         c->nom_brp);
        }
    } else if (canif_isVector(kind)) {
        cnt = parseInts(v, {&c->Baudrate, &c->TSeg1, &c->TSeg2, &c->SJW, &c->Sample3}, &why, &behind);
        if (cnt == 2 || cnt == 3) {
            LogWarnF(EC_Init,
                     "%s: Invalid VectorIO confguration: Expected min. 4 parameters, got %d\n",
                     "CANIf", cnt);
            return invalidEntry(c, k, n, ".Config", v, -5);
        }
    } else if (isPXI(kind)) {
        cnt = parseInts(v, {&c->Baudrate, &c->Termination, &c->Tq, &c->TSeg1, &c->TSeg2, &c->SJW}, &why, &behind);
    } else {
        cnt = parseInts(v, {&c->Baudrate, &c->Termination, &c->SamplePoint, &c->SJW, &c->Sample3}, &why, &behind);
    }
    // Nothing but blanks, or a text that begins with no number, configures nothing; no bus runs
    // at 0 bit/s or below.
    if (cnt <= 0 || c->Baudrate <= 0) return invalidEntry(c, k, n, ".Config", v, -5, why, inf);
    if (!behind.empty()) iExtraWordsWarn(inf, key.c_str(), behind.c_str());
    return 0;
}

// .ConfigFD, when present (step 9.6): 0, or -6.
int readConfigFD(tInfo *inf, tCANIf *c, const char *k, const char *n, const std::string &key)
{
    const int kind = c->Module;
    const char *value = iValueTextOpt(inf, key.c_str());
    if (value == nullptr) return 0;
    if (kind == CANIfMod_SVB) {
        c->CANFD_Flag = 1;
        return 0;
    }
    const std::string text = value; // without its comment
    const char *v = text.c_str();
    std::string why, behind; // a number that is none as a whole (cnt -2); words behind the numbers
    int cnt;
    if (kind == CANIfMod_PCAN) {
        cnt = parseInts(v, {&c->FD_Baudrate, &c->FD_TSeg1, &c->FD_TSeg2, &c->FD_SJW, &c->data_brp}, &why, &behind);
        if (cnt == 2 || cnt == 3) {
            LogWarnF(EC_Init,
                     "%s: Invalid PCAN FD confguration: Expected min. 4 parameters, got %d\n",
                     "CANIf", cnt);
            return invalidEntry(c, k, n, ".ConfigFD", v, -6);
        }
        if (cnt > 0) {
            const int q = pcanPrescaler(c->f_clock, c->FD_TSeg1, c->FD_TSeg2, c->FD_Baudrate);
            if (q < 0) {
                LogWarnF(EC_Init, "%s: PCAN FD Prescaler mismatch: Expected %d, got %d\n", "CANIf",
                         0, c->data_brp);
                return invalidEntry(c, k, n, ".ConfigFD", v, -6);
            }
            if (cnt == 4) {
                c->data_brp = q;
                c->CANFD_Flag = 1;
                if (!behind.empty()) iExtraWordsWarn(inf, key.c_str(), behind.c_str());
                return 0;
            }
            if (c->data_brp != q)
                LogWarnF(EC_Init, "%s: PCAN FD Prescaler mismatch: Expected %d, got %d\n", "CANIf",
                         q, c->data_brp);
        }
    } else if (canif_isVector(kind)) {
        cnt = parseInts(v, {&c->FD_Baudrate, &c->FD_TSeg1, &c->FD_TSeg2, &c->FD_SJW, &c->ISO}, &why, &behind);
        if (cnt >= 2 && cnt <= 4) {
            LogWarnF(EC_Init,
                     "%s: Invalid VectorIO FD confguration: Expected 5 parameters, got %d\n",
                     "CANIf", cnt);
            return invalidEntry(c, k, n, ".ConfigFD", v, -6);
        }
    } else if (isPXI(kind)) {
        cnt = parseInts(v, {&c->FD_Baudrate, &c->ISO, &c->FD_Tq, &c->FD_TSeg1, &c->FD_TSeg2,
                            &c->FD_SJW, &c->TDC, &c->TDCO, &c->TDCF}, &why, &behind);
    } else {
        cnt = parseInts(v, {&c->FD_Baudrate, &c->FD_SamplePoint, &c->ISO}, &why, &behind);
    }
    if (cnt <= 0 || c->FD_Baudrate <= 0) return invalidEntry(c, k, n, ".ConfigFD", v, -6, why, inf);
    if (!behind.empty()) iExtraWordsWarn(inf, key.c_str(), behind.c_str());
    c->CANFD_Flag = 1;
    return 0;
}

// The interface's own driver library or the global one (step 9.9): false when the library it
// names is not there (said, naming interface, key and file).
bool bindLibrary(tInfo *inf, tCANIf *c, const std::string &key)
{
    char defName[256];
    snprintf(defName, sizeof defName, "lib%s_%s.%s", "CANIf", c->Alias[0] ? c->Alias : "???",
             LibSuffix);
    const char *name = iGetStrOpt(inf, key.c_str(), defName);
    const std::string found = findLibrary(name);
    if (!found.empty()) {
        const int64_t t = PathModTime(found.c_str());
        free(c->UserLib.Path);
        c->UserLib.Path = strdup(found.c_str());
        if (c->UserLib.Handle == nullptr || t != c->UserLib.ModTime) {
            if (c->UserLib.Handle != nullptr) VK_UnloadLibrary(c->UserLib.Handle);
            c->UserLib.Handle = canif_loadLibrary(found.c_str());
            c->UserLib.ModTime = t;
        }
    } else if (strcmp(name, defName) != 0) {
        LogErrF(EC_Init, "%s: Shared Library '%s' not found (CAN Interface '%s', key '%s', file '%s')", "CANIf",
                name, c->Alias, key.c_str(), iGetFilename(inf));
        return false;
    } else if (libraryOnly(c->Module) && c->Slot >= 0 && CANIf_Mgr.GlobalLib == nullptr) {
        // Without its library such an interface has no function at all: listed, it would never
        // receive and every send would fail, without a word.
        LogErrF(EC_Init,
                "%s: Shared Library '%s' not found (CAN Interface '%s' of kind %s, which only a driver "
                "library serves: no key '%s' names one, so its default name from the alias was looked "
                "for in the project directory '%s' and its lib folders; file '%s')",
                "CANIf", name, c->Alias, canif_module2Str(c->Module), key.c_str(), libraryDir().c_str(),
                iGetFilename(inf));
        return false;
    }
    void *lib = c->UserLib.Handle != nullptr ? c->UserLib.Handle : CANIf_Mgr.GlobalLib;
    if (lib != nullptr) canif_bindLibrary(c, lib);
    return true;
}

// Appends the interface to the table, which stays ended by a NULL.
bool appendIf(tCANIf *c)
{
    auto **t = static_cast<tCANIf **>(realloc(CANIf_Mgr.Ifs, (CANIf_Mgr.nIfs + 2) * sizeof(tCANIf *)));
    if (t == nullptr) return false;
    CANIf_Mgr.Ifs = t;
    t[CANIf_Mgr.nIfs++] = c;
    t[CANIf_Mgr.nIfs] = nullptr;
    return true;
}

// A channel key: a non-negative whole number in the readers' grammar ("7", "0x7", "07" is 7,
// "010" is 8): 1 into *n; 0 for a key that is no number at all (not a channel, passed over); -1
// for a number with a tail ("1x"), a negative one or one that is no whole number, refused.
int channelNumber(const char *text, int *n)
{
    long v = 0;
    const int rc = iWordWhole(text, 0, INT_MAX, &v);
    if (rc == 0) return 0;
    if (rc != 1) return -1;
    *n = static_cast<int>(v);
    return 1;
}

// One interface of module entry k, channel key ch (step 9): 0, or the error code.
int addInterface(tInfo *inf, const char *k, const char *entry, const char *ch, int n)
{
    auto *c = new tCANIf{};
    c->IfNum = CANIf_Mgr.nIfs;
    c->Module = CANIfMod_Unknown;
    c->Slot = c->Channel = -1;
    c->Baudrate = 500000;
    c->FD_Baudrate = -1;
    c->ISO = 1;
    c->Alias = strdup("");
    auto fail = [&](int code) {
        c->Funcs = tCANIf_Funcs{}; // never in the table, never made by New: no Delete either
        canif_delete(c);
        return code;
    };

    const std::vector<std::string> w = words(entry);
    if (w.size() < 2) {
        LogErrF(EC_Init, "CANIf_Param_Get: Cannot add CAN Interface: CAN.%s = %s is invalid\n", k,
                entry);
        return fail(-4);
    }
    const std::string first = w[0].substr(0, 31), kindName = w[1].substr(0, 31);
    const int kind = canif_str2Module(kindName.c_str());
    c->Module = kind;
    long num = 0;
    if (kind == CANIfMod_SVB) {
        c->DevName = strdup(first.c_str());
        c->Slot = c->IfNum;
        if (w.size() > 2) c->SVBConfig = strdup(w[2].c_str());
    } else if (isPXI(kind)) {
        c->DevName = strdup(first.c_str());
        c->Slot = c->IfNum;
    } else if (!wholeNumber(first, INT_MIN, INT_MAX, &num)) {
        // The slot (a device index for Vector) is a number; any other word names nothing.
        LogErrF(EC_Init, "CANIf_Param_Get: Cannot add CAN Interface: CAN.%s = %s is invalid\n", k,
                entry);
        return fail(-4);
    } else if (num > (kind == CANIfMod_vCAN ? 3 : 0xFFFF) || (kind == CANIfMod_vCAN && num < -1)) {
        // A virtual CAN interface is a node of one of the virtual buses 0 to 3 (a negative slot
        // says the module is not there: the interface is skipped, with a warning, by design).
        LogErrF(EC_Init,
                "CANIf_Param_Get: Cannot add CAN Interface: CAN.%s = %s is invalid: slot %ld beyond %s, file '%s'\n",
                k, entry, num, kind == CANIfMod_vCAN ? "the virtual buses 0 to 3" : "0 to 65535",
                iGetFilename(inf));
        return fail(-4);
    } else {
        c->Slot = static_cast<int>(num);
        if (canif_isVector(kind)) {
            c->HwIndex = static_cast<unsigned>(num);
            long third = 0;
            const bool hasThird = w.size() > 2 && wholeNumber(w[2], 0, UINT_MAX, &third);
            if (kind == CANIfMod_VectorID) {
                c->HwType = hasThird ? static_cast<unsigned>(third) : 0;
            } else if (kind == CANIfMod_VectorSN) {
                c->HwSN = hasThird ? static_cast<unsigned>(third) : 0;
            } else if (kind == CANIfMod_Vector) {
                LogWarnStr(EC_Init, "Unknown CANIF_Identifier");
            } else {
                c->HwType = static_cast<unsigned>(kind - CANIfMod_VectorDev);
            }
        }
    }

    const std::string chKey = std::string("CAN.") + k + ".Channel." + ch;
    const char *aliasText = iValueTextOpt(inf, chKey.c_str());
    const std::vector<std::string> aw = words(aliasText != nullptr ? aliasText : "");
    if (aw.size() > 1) iExtraWordsWarn(inf, chKey.c_str(), iWordsFrom(aw, 1).c_str());
    free(c->Alias);
    if (!aw.empty()) {
        c->Alias = strdup(aw[0].substr(0, 63).c_str());
    } else if (isPXI(kind)) {
        c->Alias = strdup(c->DevName);
    } else {
        char a[32];
        snprintf(a, sizeof a, "can_%d", c->IfNum);
        c->Alias = strdup(a);
        LogWarnF(EC_Init,
                 "%s: No alias defined for CAN Interface #%d (module %s, slot %d, channel %d). "
                 "Setting alias to %s",
                 "CANIf", c->IfNum, canif_module2Str(kind), c->Slot, n, a);
    }
    c->Channel = n;
    c->Key = strdup(chKey.c_str());
    // One alias names one interface: a second would never be reached by its name.
    if (const tCANIf *twin = canif_find(c->Alias)) {
        LogErrF(EC_Init,
                "CANIf_Param_Get: Cannot add CAN Interface '%s' of key '%s', file '%s': the alias of CAN "
                "Interface #%d already\n",
                c->Alias, chKey.c_str(), iGetFilename(inf), twin->IfNum);
        return fail(-4);
    }
    if (kind == CANIfMod_vCAN && n > 7) {
        LogErrF(EC_Init,
                "CANIf_Param_Get: Cannot add CAN Interface '%s' of key '%s', file '%s': node %d beyond the "
                "nodes 0 to 7 of a virtual bus\n",
                c->Alias, chKey.c_str(), iGetFilename(inf), n);
        return fail(-4);
    }

    bindKind(c);
    if (int rc = readConfig(inf, c, k, ch, chKey + ".Config"); rc != 0) return fail(rc);
    if (int rc = readConfigFD(inf, c, k, ch, chKey + ".ConfigFD"); rc != 0) return fail(rc);
    if (isCQ(kind))
        if (const char *value = iValueTextOpt(inf, (chKey + ".Config.Expert").c_str())) {
            const std::string v = value; // without its comment
            std::string why, behind;
            if (parseInts(v.c_str(), {&c->IsQuiet, &c->nTxRepeat, &c->BufsizeTx, &c->BufsizeRx}, &why, &behind) == -2)
                return fail(invalidEntry(c, k, ch, ".Config.Expert", v.c_str(), -5, why, inf));
            if (!behind.empty()) iExtraWordsWarn(inf, (chKey + ".Config.Expert").c_str(), behind.c_str());
        }
    if (int rc = addFilters(inf, chKey + ".IdFilter", c); rc != 0) return fail(rc);
    // A virtual CAN node's table takes so many filters: the ones beyond would be left out.
    if (kind == CANIfMod_vCAN && CANIf_VBus.nFiltersMax > 0 && c->nIdFilters > CANIf_VBus.nFiltersMax) {
        LogErrF(EC_Init,
                "CANIf_Param_Get: Cannot add CAN Interface '%s': %d filter lines of key '%s', file '%s': a "
                "virtual CAN node takes %d\n",
                c->Alias, c->nIdFilters, (chKey + ".IdFilter").c_str(),
                iGetFilename(inf), CANIf_VBus.nFiltersMax);
        return fail(-7);
    }
    if (!bindLibrary(inf, c, chKey + ".LibPath")) return fail(-8);

    if (!appendIf(c)) return fail(-2);
    if (c->Funcs.New) c->Data = c->Funcs.New(c->IfNum, inf, chKey.c_str());
    return 0;
}

// Reads the file (step 3): 0 to go on, else the code to return.
int readFile(const std::string &path)
{
    if (canIf.ParamInf != nullptr) InfoDelete(canIf.ParamInf);
    canIf.ParamInf = InfoNew();
    if (canIf.ParamInf == nullptr) return -2;
    tInfoError *errors = nullptr;
    const int rc = iRead2(&errors, canIf.ParamInf, path.c_str(), "CANIfParameters");
    if (rc < 0) {
        LogErrF(EC_Init, "%s: Could not read %s: %s", "CANIf", path.c_str(),
                errors != nullptr && errors->Msg != nullptr ? errors->Msg : strerror(errno));
        const int ident = SimCore_ParseFileIdent(canIf.ParamInf, "CANIfParameters", 1, 2, nullptr);
        if (ident >= 0 || rc != -1) return -3;
        return 0;
    }
    if (rc > 0) {
        int n = 0;
        for (const tInfoError *e = errors; e != nullptr; e = e->Next) ++n;
        LogWarnF(EC_General, "%d Errors while reading %s:", n, path.c_str());
        LogPErrors(errors);
    }
    SimCore_ParseFileIdent(canIf.ParamInf, "CANIfParameters", 1, 2, nullptr);
    return 0;
}

} // namespace

int CANIf_Param_Get(tInfo *inf, const char *prefix)
{
    std::string given;
    const std::string path = resolveFile(inf, prefix, &given);
    if (path.empty()) return -1;
    const int64_t t = PathModTime(path.c_str());
    if (canIf.ParamInf != nullptr && canIf.ParamFPath != nullptr && path == canIf.ParamFPath &&
        t == canIf.ParamTStamp)
        return 0;

    free(canIf.ParamFName);
    free(canIf.ParamFPath);
    canIf.ParamFName = canIf.ParamFPath = nullptr;
    if (const int rc = readFile(path); rc != 0) return rc;
    canIf.ParamFName = strdup(given.c_str());
    canIf.ParamFPath = strdup(path.c_str());
    canIf.ParamTStamp = t;
    tInfo *f = canIf.ParamInf;

    canifJob_Destroy();
    if (iGetIntOpt(f, "CANIf.Parallelization", 0) != 0) canifJob_Create(f);

    if (const char *lib = iGetStrOpt(f, "CANIf.LibPath", nullptr); lib != nullptr && lib[0]) {
        canif_deleteAll(); // the interfaces may use the library being replaced
        if (CANIf_Mgr.GlobalLib != nullptr) VK_UnloadLibrary(CANIf_Mgr.GlobalLib);
        CANIf_Mgr.GlobalLib = canif_loadLibrary(lib);
    }

    tCANIf_Settings &s = CANIf_Settings;
    s.LogChannels = iGetIntOpt(f, "CANIf.LogChannels", s.LogChannels);
    s.LogFramesTx = iGetIntOpt(f, "CANIf.LogFrames.Tx", s.LogFramesTx);
    s.LogFramesRx = iGetIntOpt(f, "CANIf.LogFrames.Rx", s.LogFramesRx);
    s.LogFrames = iGetIntOpt(f, "CANIf.LogFrames", s.LogFramesTx || s.LogFramesRx);
    s.DeclQuants = iGetIntOpt(f, "CANIf.DeclQuants", s.DeclQuants);

    char **modules = InfoListKeys(f, "CAN", 1);
    if (modules == nullptr || modules[0] == nullptr) {
        InfoFreeTxt(modules);
        LogErrF(EC_Init,
                "CANIf_Param_Get: No CAN channels are configured in file '%s' (no key CAN.<n> = <slot> "
                "<kind>: a file cut short?)\n",
                path.c_str());
        return -1;
    }
    canif_deleteAll();
    int rc = 0;
    for (char **m = modules; *m != nullptr && rc == 0; ++m) {
        const std::string mKey = std::string("CAN.") + *m;
        const char *value = iValueTextOpt(f, mKey.c_str());
        if (value == nullptr) continue;
        const std::string text = value; // without its comment
        const char *entry = text.c_str();
        if (const std::vector<std::string> w = words(entry); w.size() > 3)
            iExtraWordsWarn(f, mKey.c_str(), iWordsFrom(w, 3).c_str());
        char **chans = InfoListKeys(f, (mKey + ".Channel").c_str(), 1);
        for (char **ch = chans; ch != nullptr && *ch != nullptr && rc == 0; ++ch) {
            int n;
            const int crc = channelNumber(*ch, &n);
            if (crc == 1) {
                rc = addInterface(f, *m, entry, *ch, n);
            } else if (crc < 0) {
                // A channel key with a tail is not a channel that silently goes missing.
                LogErrF(EC_Init,
                        "CANIf_Param_Get: Cannot add CAN Interface: channel '%s' of key '%s.Channel.%s' is no "
                        "channel number (0, 1, ...), file '%s'\n",
                        *ch, mKey.c_str(), *ch, path.c_str());
                rc = -4;
            }
        }
        InfoFreeTxt(chans);
    }
    InfoFreeTxt(modules);
    return rc;
}

int CANIf_Restart(tInfo *inf, const char *prefix)
{
    std::string given;
    const std::string path = resolveFile(inf, prefix, &given);
    if (path.empty()) return -1;
    if (canIf.ParamFPath != nullptr && path == canIf.ParamFPath &&
        PathModTime(path.c_str()) == canIf.ParamTStamp)
        return 0;
    CANIf_Cleanup();
    CANIf_Init_First();
    return 0;
}

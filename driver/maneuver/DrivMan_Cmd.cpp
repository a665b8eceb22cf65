// Driving maneuvers, the step command language: parses a step's "Cmds" lines into commands
// with their triggers (time, distance, condition) and runs them once each when the trigger
// fires (expression blocks every cycle); road-marker commands run at once; SetKl15 for the
// GUI's ignition. Parsing in the start thread; running in the cycle, without allocation.
#include "driver/maneuver/DrivMan.h"

#include "core/expr/DVA.h"
#include "core/expr/UDF.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "core/store/DStore.h"
#include "driver/env/ExtInp.h"
#include "driver/maneuver/DrivMan_Internal.h"
#include "driver/maneuver/VhclOperator.h"
#include "infofile/Info.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// An expression block counts as one command, however many lines it has. Reaching the limit ends
// the reading of the step, but the 100 commands stored so far are kept.
constexpr int MaxCmds = 100;        // commands a step may hold
// The closing null entry of the line list is counted too: 1999 lines fit, and the 2000th makes the
// whole step fail.
constexpr int MaxBlockLines = 2000; // lines of an expression block

// Operations of the vehicle, storage, DVA and external-input commands.
enum {
    // One numbering serves several command kinds. run() looks at Kind first and then at Op, so a
    // value needs a branch there under the kind that its prep function sets.
    OpKl15, OpKl50, OpSST, OpKey, OpVhclOpEnable, OpVhclOpDisable, OpVhclOpState, OpSelector,
    OpDebug, OpSave, OpStop, OpAbort, OpWrite, OpRelease, OpExtInp
};

// What the step parser does next. Ok: cmd is filled and gets stored. Drop: nothing to run, go on
// with the next line. Fail: the whole command list of the step is thrown away. Unknown: reading
// stops at this line, but the commands before it are kept.
enum tPrep { Prep_Ok, Prep_Drop, Prep_Fail, Prep_Unknown };

// A string shorter than w compares unequal, so short input needs no length check before the call.
bool startsWith(const std::string &s, const char *w)
{
    return s.compare(0, std::strlen(w), w) == 0;
}

// Splits at blanks and tabs. Runs of them count as one separator, so no word in the result is
// empty, and callers may look at the first character of a word without a test.
std::vector<std::string> words(const std::string &s)
{
    std::vector<std::string> w;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) i++;
        if (i >= s.size()) break;
        const size_t j = s.find_first_of(" \t", i);
        w.push_back(s.substr(i, j == std::string::npos ? std::string::npos : j - i));
        i = j == std::string::npos ? s.size() : j;
    }
    return w;
}

// A number word in the readers' one grammar: 1, or 0 for a word that is no number at all (read
// as 0, as the command language has it), -1 for a number with a tail ("5x"). The first
// argument of some DVA modes may be written "0x...": a mask of 32 bits then, its bits those of
// an int ("0xFFFFFFFF" is -1, as a 32-bit quantity holds it); -2 for one beyond 32 bits.
int number(const std::string &w, bool hexOk, double *v)
{
    *v = 0;
    if (hexOk && w.size() > 1 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X')) {
        long mask = 0;
        const int r = iWordWhole(w.c_str(), 0, UINT32_MAX, &mask);
        if (r == 1) *v = static_cast<int32_t>(static_cast<uint32_t>(mask));
        return r;
    }
    return iWordNumber(w.c_str(), v);
}

// A command's refusal of a word, by what the word is not: "no number" for a number with a tail.
tPrep tailed(int man, int step, const std::string &c, const std::string &w,
             const char *what = "no number")
{
    // Logging and the Prep_Fail result are joined here so that a parser can refuse a word with a
    // single return.
    LogErrF(EC_Init, "Man %d, Step %d: Command '%s' holds '%s', which is %s", man, step, c.c_str(),
            w.c_str(), what);
    return Prep_Fail;
}

// Needs c to start with "Log", since the comparisons below begin at index 3. The message kind goes
// into the first character of cmd.Text (L, W or E), where run() picks the output channel by it.
tPrep prepLog(const std::string &c, int man, int step, tDMTaskCmd &cmd)
{
    char kind = 'L';
    size_t p = 3;
    if (c.compare(3, 4, "WrnS") == 0) {
        kind = 'W';
        p = 7;
    } else if (c.compare(3, 4, "ErrS") == 0) {
        kind = 'E';
        // Skips "LogWrnS" or "LogErrS", so that the search for the opening quote starts behind the
        // command word.
        p = 7;
    } else if (p < c.size() && (std::isalnum((unsigned char)c[p]) || c[p] == '_')) {
        LogErrF(EC_Init, "Man %d, Step %d: Unknown Log command '%s'", man, step, c.c_str());
        return Prep_Fail;
    }
    // The text runs from the first quote to the last one, so quotes inside it survive: Log "a "b"
    // c" gives a "b" c. With a single quote both searches find the same place, which is the syntax
    // error below.
    const size_t q0 = c.find('"', p), q1 = c.rfind('"');
    if (q0 == std::string::npos || q1 == q0) {
        LogErrF(EC_Init, "Man %d, Step %d: Log cmd syntax error", man, step);
        return Prep_Fail;
    }
    cmd.Kind = DMCmd_Log;
    cmd.Text = std::string(1, kind) + c.substr(q0 + 1, q1 - q0 - 1);
    return Prep_Ok;
}

tPrep prepExtInp(const std::string &c, int man, int step, tDMTaskCmd &cmd)
{
    const std::vector<std::string> w = words(c);
    // The caller tested the prefix only, so a longer word such as "ExtInpX" gets here and is
    // refused as unknown.
    if (w[0] != "ExtInp") {
        LogErrF(EC_Init, "Man %d, Step %d: Unknown command '%s'", man, step, c.c_str());
        return Prep_Unknown;
    }
    if (w.size() < 2 || w[1] != "file") {
        LogErrF(EC_Init, "Man %d, Step %d: Bad/missing argument for '%s'", man, step, c.c_str());
        return Prep_Fail;
    }
    // The mode numbers are read again in run(): 2 changes nothing there, 4 stops the replay, and 3
    // and 5 start it, 5 with a restart of the file.
    static const struct {
        const char *w;
        int mode;
    } Modes[] = {{"enable", 3}, {"disable", 4}, {"wait", 2}, {"restart", 5}};
    for (const auto &m : Modes) {
        if (w.size() >= 3 && w[2] == m.w) {
            cmd.Kind = DMCmd_ExtInp;
            cmd.Op = OpExtInp;
            cmd.Value = m.mode;
            char b[16];
            snprintf(b, sizeof b, "f %d", m.mode);
            cmd.Text = b;
            return Prep_Ok;
        }
    }
    LogErrF(EC_Init, "Man %d, Step %d: Incomplete command '%s'", man, step, c.c_str());
    return Prep_Fail;
}

tPrep prepDVA(const std::string &c, int man, int step, tDMTaskCmd &cmd)
{
    const std::vector<std::string> w = words(c);
    // A prefix test: any word beginning with "DVArel" releases the quantity named by the second
    // word. Further words are ignored.
    if (startsWith(w[0], "DVArel")) {
        if (w.size() < 2) {
            LogErrF(EC_Init, "Man %d, Step %d: Incomplete DVA command '%s'", man, step, c.c_str());
            return Prep_Fail;
        }
        cmd.Kind = DMCmd_DVA;
        cmd.Op = OpRelease;
        cmd.Quant = w[1];
        cmd.Text = "c " + w[1];
        return Prep_Ok;
    }
    if (w[0] != "DVAwr") {
        LogErrF(EC_Init, "Man %d, Step %d: Unknown DVA command '%s'", man, step, c.c_str());
        return Prep_Fail;
    }
    // The index in this table is the mode number that goes to DVA_WriteRequest and selects the
    // case in the switch below, so entries must not be reordered without changing both.
    static const struct {
        const char *name;
        int nArgs;
        bool hex; // the first argument may be written 0x...
    } Modes[8] = {{"Abs", 1, true},     {"Off", 1, true},     {"Fac", 1, false},
                  {"FacOff", 2, true},  {"AbsRamp", 2, true}, {"OffRamp", 2, true},
                  {"FacRamp", 2, false}, {"FacOffRamp", 3, true}};
    if (w.size() < 3) {
        LogErrF(EC_Init, "Man %d, Step %d:  Incomplete DVA command '%s'", man, step, c.c_str());
        return Prep_Fail;
    }
    int mode = -1;
    for (int m = 0; m < 8; m++)
        if (w[2] == Modes[m].name) mode = m;
    if (mode < 0) {
        LogErrF(EC_Init, "Man %d, Step %d:  Bad DVA mode '%s'", man, step, w[2].c_str());
        return Prep_Fail;
    }
    // Word order is: DVAwr, quantity, mode, an optional word starting with a letter, duration,
    // then the arguments of the mode. Example: "DVAwr X FacOffRamp 500 2 3 200" gives duration
    // 500, factor 2, offset 3 and ramp 200.
    size_t k = 3;
    double duration = 0;
    // A word here that starts with a letter is stepped over and has no effect on the command.
    if (k < w.size() && std::isalpha((unsigned char)w[k][0])) k++;
    // Only a number with a tail is refused. A missing duration, or a word that is no number,
    // leaves it at 0.
    if (k < w.size() && number(w[k], false, &duration) < 0) return tailed(man, step, c, w[k]);
    if (k < w.size()) k++;
    double a[3] = {0, 0, 0};
    for (int i = 0; i < Modes[mode].nArgs; i++) {
        if (k >= w.size()) {
            LogErrF(EC_Init, "Man %d, Step %d:  Incomplete DVA command '%s'", man, step, c.c_str());
            return Prep_Fail;
        }
        // The hex form is open to the first argument alone, and only in modes whose table entry
        // allows it; an offset or ramp after it is read as a plain number.
        if (const int r = number(w[k], i == 0 && Modes[mode].hex, &a[i]); r < 0)
            return tailed(man, step, c, w[k], r == -2 ? "beyond a mask of 32 bits" : "no number");
        k++;
    }
    if (k < w.size()) {
        LogErrF(EC_Init, "Man %d, Step %d:  Too many arguments for DVA command '%s'", man, step,
                c.c_str());
        return Prep_Fail;
    }
    // Words can be valid numbers and still not be finite. They are stopped here, before they can
    // reach the quantity in the running cycle.
    if (!std::isfinite(duration) || !std::isfinite(a[0]) || !std::isfinite(a[1]) ||
        !std::isfinite(a[2])) {
        LogErrF(EC_Init, "Man %d, Step %d: DVA command '%s' holds a number that is not finite", man,
                step, c.c_str());
        return Prep_Fail;
    }
    // Brings the eight modes to one set of factor, offset and ramp, so that run() needs no case
    // per mode. Whatever a mode does not set keeps the neutral value given here.
    double fac = 1, off = 0, ramp = 0;
    switch (mode) {
    case 0: case 1: off = a[0]; break;
    case 2: fac = a[0]; break;
    case 3: fac = a[0]; off = a[1]; break;
    case 4: case 5: fac = 0; off = a[0]; ramp = a[1]; break;
    case 6: fac = a[0]; ramp = a[1]; break;
    default: fac = a[0]; off = a[1]; ramp = a[2]; break;
    }
    cmd.Kind = DMCmd_DVA;
    cmd.Op = OpWrite;
    cmd.Value = mode;
    cmd.Quant = w[1].substr(0, 200);
    // The order in Arg is duration, factor, offset, ramp. DVA_WriteRequest takes the ramp before
    // the factor, so run() passes Arg[3] ahead of Arg[1] and Arg[2].
    cmd.Arg[0] = duration;
    cmd.Arg[1] = fac;
    cmd.Arg[2] = off;
    cmd.Arg[3] = ramp;
    char b[128];
    // The text is for the debug trace only; the write itself uses Quant, Value and Arg. The name
    // was cut to 200 characters above.
    snprintf(b, sizeof b, " %d %.15g %.15g %.15g %.15g", mode, duration, fac, off, ramp);
    cmd.Text = "w " + cmd.Quant + b;
    return Prep_Ok;
}

tPrep prepDStore(const std::string &c, int man, int step, tDMTaskCmd &cmd)
{
    // What follows the six letters of "DStore", so "DStoreSave 5 10" leaves "Save 5 10". A command
    // of six characters or fewer leaves an empty string and ends as unknown.
    const std::string w = c.size() > 6 ? c.substr(6) : "";
    cmd.Kind = DMCmd_DStore;
    if (startsWith(w, "Save")) {
        // Both times are in seconds. Without a second number the follow time is 1000000 s, which
        // is 1000000000 ms and still fits an int.
        double hist = 0, follow = 1000000;
        // as far as the words are numbers, each a number as a whole
        const std::vector<std::string> a = words(w.substr(4));
        for (size_t i = 0; i < a.size() && i < 2; i++) {
            const int r = iWordNumber(a[i].c_str(), i == 0 ? &hist : &follow);
            if (r < 0) return tailed(man, step, c, a[i]);
            if (r == 0) break;
        }
        if (!std::isfinite(hist) || !std::isfinite(follow)) {
            LogErrF(EC_Init, "Man %d, Step %d: Command '%s' holds a number that is not finite", man,
                    step, c.c_str());
            return Prep_Fail;
        }
        // Neither a time before nor a time after the trigger is wanted, so there is nothing to
        // store and the command vanishes without a message.
        if (hist == 0 && follow == 0) return Prep_Drop;
        // This takes effect while the step is being parsed, before the command's trigger fires and
        // even if it never does. A mode that is already set is left alone.
        if (SimCore.SaveMode == 0) SimCore.SaveMode = 1;
        char b[64];
        snprintf(b, sizeof b, "Save %g %g", hist, follow);
        cmd.Text = b;
        cmd.Op = OpSave;
        // Milliseconds as the storage takes them: cut toward zero within the int range.
        const int h = InfoTruncInt(hist * 1000 + 0.5), f = InfoTruncInt(follow * 1000 + 0.5);
        // The 0.5 added before the cut rounds positive times to the nearest millisecond: "5" gives
        // 5000. A negative history becomes 0.
        cmd.Arg[0] = h < 0 ? 0 : h;
        // Follow times below zero are limited to -1: an input of -1 gives -999.5, is cut to -999
        // and ends as -1.
        cmd.Arg[1] = f < -1 ? -1 : f;
    } else if (startsWith(w, "Stop")) {
        cmd.Text = "Stop";
        cmd.Op = OpStop;
    } else if (startsWith(w, "Abort")) {
        cmd.Text = "Abort";
        cmd.Op = OpAbort;
    } else {
        LogErrF(EC_Init, "Man %d, Step %d: Unknown command '%s'", man, step, c.c_str());
        return Prep_Unknown;
    }
    if (drivMan.DebugMode & DMDebug_Cmd) Log("%02d Cmd: '%s'\n", man, cmd.Text.c_str());
    return Prep_Ok;
}

// Last in the chain of parsers, so a command that no other parser claims ends here, and misspelled
// ones get their "Unknown command" message at the bottom.
tPrep prepVhcl(const std::string &c, int man, int step, tDMTaskCmd &cmd)
{
    cmd.Kind = DMCmd_Vhcl;
    cmd.Text = c;
    // "Engine=" and "SST=" are two spellings of the same operation. A key with nothing behind the
    // '=' matches no entry and falls through to the unknown command.
    for (const char *t : {"Kl15=", "Kl50=", "Engine=", "SST="}) {
        if (startsWith(c, t) && c.size() > std::strlen(t)) {
            cmd.Op = t[0] == 'K' ? (t[2] == '1' ? OpKl15 : OpKl50) : OpSST;
            // Only the first character counts: '0' is off and anything else is on, so "Kl15=1" and
            // "Kl15=yes" both switch on.
            cmd.Value = c[std::strlen(t)] != '0';
            char b[32];
            snprintf(b, sizeof b, "%.*s %d", (int)std::strlen(t) - 1, t, cmd.Value);
            cmd.Text = b;
            return Prep_Ok;
        }
    }
    // Takes the text after exactly one '=' or blank at index n. If neither stands there, it
    // returns a character that equals none of the words compared below, so "Keyon" is not mistaken
    // for "Key=on".
    auto wordAfter = [&](size_t n) -> std::string {
        if (c.size() <= n || (c[n] != '=' && c[n] != ' ')) return "\x01";
        return c.substr(n + 1);
    };
    if (startsWith(c, "Key")) {
        // The index is the key position stored in DrivMan.Key. run() and SetKl15 use the same
        // numbers directly (1 off, 3 on, 4 starter), so the order must stay.
        static const char *const Pos[5] = {"out", "off", "acc", "on", "starter"};
        const std::string w = wordAfter(3);
        for (int i = 0; i < 5; i++)
            if (w == Pos[i]) {
                cmd.Op = OpKey;
                cmd.Value = i;
                return Prep_Ok;
            }
    } else if (startsWith(c, "VhclOp")) {
        const std::string w = wordAfter(6);
        if (w == "enable" || w == "disable") {
            cmd.Op = w == "enable" ? OpVhclOpEnable : OpVhclOpDisable;
            return Prep_Ok;
        }
        // Accepts "user" with exactly one digit, user0 to user9; "user10" is six characters long
        // and is refused.
        const bool user = w.size() == 5 && startsWith(w, "user") && std::isdigit((unsigned char)w[4]);
        if (user || w == "absent" || w == "poweroff" || w == "poweracc" || w == "poweron" ||
            w == "drive" || w == "keep") {
            cmd.Op = OpVhclOpState;
            // The name is turned into its state number at parse time, so the cycle only has to
            // assign it.
            cmd.Value = VhclOperator_Str2State(w.c_str());
            return Prep_Ok;
        }
    } else if (startsWith(c, "SelectorCtrl=")) {
        const std::vector<std::string> a = words(c.substr(13));
        long n = 0;
        // Words after the position are ignored. An empty value or a word that is no number gives 0
        // and ends as an unknown command, while a malformed or too large number fails the whole
        // step.
        const int r = a.empty() ? 0 : iWordWhole(a[0].c_str(), INT_MIN, INT_MAX, &n);
        double x = 0;
        // The second reading only chooses the message: "5x" is no number, while "2.5" is a number
        // but no whole one.
        if (r == -1)
            return tailed(man, step, c, a[0],
                          iWordNumber(a[0].c_str(), &x) < 0 ? "no number" : "no whole number");
        if (r == -2) {
            LogErrF(EC_Init, "Man %d, Step %d: Selector position out of range in '%s'", man, step,
                    c.c_str());
            return Prep_Fail;
        }
        if (r == 1) {
            cmd.Op = OpSelector;
            cmd.Value = (int)n;
            char b[32];
            snprintf(b, sizeof b, "SCtrl %ld", n);
            cmd.Text = b;
            return Prep_Ok;
        }
    } else if (startsWith(c, "Debug")) {
        cmd.Op = OpDebug;
        cmd.Text = "Debug" + c.substr(5);
        // Keeps whatever follows "Debug", including a leading blank or '='; DM_SetDebugMode
        // receives it unchanged.
        cmd.Quant = c.substr(5);
        return Prep_Ok;
    }
    LogErrF(EC_Init, "Man %d, Step %d: Unknown command '%s'", man, step, c.c_str());
    return Prep_Unknown;
}

// The command part of a line into cmd. A log message's quoted text is its own (it may hold a
// '#'); every other command is taken without its comment, as the table reader takes a line
// ("Key=on # start" is "Key=on"), and one that is only a comment is dropped.
tPrep prepare(const std::string &line, int man, int step, tDMTaskCmd &cmd)
{
    // Must come before the comment is cut off, or a '#' within the quotes would end the message
    // early.
    if (startsWith(line, "Log")) return prepLog(line, man, step, cmd);
    const std::string c = iTextUncommented(line.c_str());
    if (c.empty()) return Prep_Drop;
    if (startsWith(c, "ExtInp")) return prepExtInp(c, man, step, cmd);
    if (startsWith(c, "DVA")) return prepDVA(c, man, step, cmd);
    if (startsWith(c, "DStor")) return prepDStore(c, man, step, cmd);
    // Commands starting with "FST" are accepted and ignored, so a step that holds them still
    // loads.
    if (startsWith(c, "FST")) return Prep_Drop;
    return prepVhcl(c, man, step, cmd);
}

// Reads "Time=" or "Dist=" with a number at p (a second '=' accepted); true when found.
bool trigger(const std::string &s, size_t &p, const char *key, double *v)
{
    // Both keys are five characters long. The position p moves only on success; after a failed
    // match the text stays in place and is read as part of the command.
    if (s.compare(p, 5, key) != 0) return false;
    size_t q = p + 5;
    if (q < s.size() && s[q] == '=') q++;
    // the number is the word up to the next blank, as a whole
    const size_t e = std::min(s.find_first_of(" \t", q), s.size());
    double x = 0;
    // A word that is not wholly a number is no trigger: with "Time=5x Key=on" the whole text goes
    // on to the command parser, which refuses it.
    if (iWordNumber(s.substr(q, e - q).c_str(), &x) != 1) return false;
    *v = x;
    p = e;
    return true;
}

void skipBlanks(const std::string &s, size_t &p)
{
    while (p < s.size() && (s[p] == ' ' || s[p] == '\t')) p++;
}

// A compiled expression belongs to one command and has to be released by hand through this
// function. Clearing the pointer keeps a second call from freeing the same expression again.
void freeCmd(tDMTaskCmd &c)
{
    UDF_Free(c.Expr);
    c.Expr = nullptr;
}

// Carries out one command now; whether it is due has been decided by the caller. The parsers did
// the checking and converting, so the fields are used here as they are.
void run(tDMTaskCmd &c)
{
    tDrivMan &dm = DrivMan;
    const int man = dm.Long.ManIdx;
    const bool trace = drivMan.DebugMode & DMDebug_Cmd;
    switch (c.Kind) {
    case DMCmd_Log:
        if (c.Text[0] == 'W')
            LogWarnF(EC_General, "%s", c.Text.c_str() + 1);
        else if (c.Text[0] == 'E')
            LogErrF(EC_General, "%s", c.Text.c_str() + 1);
        else
            Log("%s\n", c.Text.c_str() + 1);
        break;
    case DMCmd_ExtInp:
        // Mode 2 ("wait") passes through without touching InputMode.
        if (c.Value != 2) {
            // Switches the replay of the measured inputs on ("enable", "restart") or off
            // ("disable"); restarting replays the file from its start again, from now.
            dm.InputMode = c.Value == 4 ? ExtInpMode_Stop : ExtInpMode_Replay;
            if (c.Value == 5) ExtInp_File_Restart(SimCore.Time);
            if (trace) Log("%02d Cmd ExtInp: mode=%d\n", man, dm.InputMode);
        }
        break;
    case DMCmd_DVA:
        if (c.Op == OpWrite) {
            if (trace) Log("%02d Cmd DVA: '%s'\n", man, c.Text.c_str());
            DVA_WriteRequest(c.Quant.c_str(), c.Value, c.Arg[0], c.Arg[3], c.Arg[1], c.Arg[2],
                             nullptr);
        } else {
            DVA_ReleaseQuant(c.Quant.c_str());
        }
        break;
    case DMCmd_DStore:
        if (c.Op == OpSave)
            DStoreSaveBegin(SimCore.DStore, (int)c.Arg[0], (int)c.Arg[1]);
        else
            DStoreSaveEnd(SimCore.DStore, c.Op == OpAbort);
        break;
    case DMCmd_Vhcl:
        switch (c.Op) {
        case OpKl15: SetKl15(c.Value); break;
        // Switching Kl50 off puts the key back to 3 (on), not to off, as when a starter key is let
        // go.
        case OpKl50: dm.Key = c.Value ? 4 : 3; break;
        case OpSST: dm.SST = c.Value; break;
        case OpKey: dm.Key = static_cast<unsigned>(c.Value); break;
        case OpVhclOpEnable: dm.OperatorActive = 1; break;
        case OpVhclOpDisable: dm.OperatorActive = 0; break;
        case OpVhclOpState:
            // Asking for an operator state also switches the operator on, even after an earlier
            // "VhclOp=disable".
            dm.OperatorActive = 1;
            dm.OperationState_trg = static_cast<unsigned>(c.Value);
            break;
        case OpSelector: dm.SelectorCtrl = c.Value; break;
        case OpDebug: DM_SetDebugMode(c.Quant.c_str()); break;
        default: break;
        }
        break;
    default:
        break;
    }
}

} // namespace

// Returns an array that the caller must give back through p_DM_TaskCmd_Delete. The result is
// nullptr both after an error and when the lines hold no command. The input lines must stay valid
// during the call, because pending block lines are kept as pointers into them.
tDMTaskCmd *p_DM_TaskCmd_New_Txt(int *count, int manNo, int stepNo, const char *const *lines)
{
    std::vector<tDMTaskCmd> cmds;
    std::vector<const char *> block; // lines of the pending expression block
    // failed discards everything read for this step; stop only ends the reading and keeps what is
    // stored.
    bool failed = false, stop = false;
    auto store = [&](tDMTaskCmd &c) -> bool {
        if ((int)cmds.size() >= MaxCmds) { // the 101st command is one too many
            LogErrF(EC_Init, "Man %d, Step %d: Too many commands", manNo, stepNo);
            // The refused command was never put into the list, so nobody else would release its
            // expression.
            freeCmd(c);
            stop = true;
            return false;
        }
        cmds.push_back(c);
        return true;
    };
    // Compiles the gathered Eval/Exec lines as one expression and stores it as one command. It is
    // called before each other command line and once at the end, so a block keeps its place among
    // the commands around it.
    auto flushBlock = [&](int line) {
        if (block.empty()) return;
        std::vector<const char *> l = block;
        l.push_back(nullptr);
        block.clear();
        tDMTaskCmd c{};
        c.Kind = DMCmd_Expr;
        // -1 marks a trigger as not set; p_DM_TaskCmd_Handle tests only values from 0 upwards.
        c.Time = c.Dist = -1;
        c.ManNo = manNo;
        c.StepNo = stepNo;
        c.Line = line;
        char name[80];
        snprintf(name, sizeof name, "Man %d, Step %d, cmd line %d", manNo, stepNo, line);
        if (UDF_CompileV(&c.Expr, l.data(), name) < 0) {
            freeCmd(c);
            failed = true;
            return;
        }
        store(c);
    };
    try {
        int i = 0;
        for (; lines && lines[i] && !failed && !stop; i++) {
            // Leading control characters, blanks and bytes above the ASCII range are skipped, so a
            // line starting with such bytes is still recognised.
            const unsigned char *p = reinterpret_cast<const unsigned char *>(lines[i]);
            while (*p && (*p <= 32 || *p >= 128)) p++;
            const char *l = reinterpret_cast<const char *>(p);
            // Blank and comment lines are passed over before the block is flushed, so they do not
            // split a run of Eval/Exec lines in two.
            if (*l == '\0' || *l == '#') continue;
            if (std::strncmp(l, "Eval ", 5) == 0 || std::strncmp(l, "Exec ", 5) == 0) {
                if ((int)block.size() + 1 >= MaxBlockLines) {
                    LogErrF(EC_Init, "Man %d, Step %d: Too many (>= %d) Eval/Exec commands", manNo,
                            stepNo, MaxBlockLines);
                    failed = true;
                    break;
                }
                block.push_back(l + 5);
                continue;
            }
            flushBlock(i);
            if (failed || stop) break;
            // Longer lines are cut to 4095 characters without a message. Eval/Exec lines have left
            // the loop body above and are not cut.
            std::string s(l, std::strlen(l) < 4095 ? std::strlen(l) : 4095);
            while (!s.empty() && std::strchr(" \t\n\r", s.back())) s.pop_back();
            tDMTaskCmd c{};
            c.Time = c.Dist = -1;
            c.ManNo = manNo;
            c.StepNo = stepNo;
            c.Line = i;
            size_t pos = 0;
            const size_t close = s.find(']');
            // The first ']' ends the condition, so the expression itself cannot contain one. A
            // line with a condition takes no Time= or Dist= trigger.
            if (!s.empty() && s[0] == '[' && close != std::string::npos) {
                char name[80];
                snprintf(name, sizeof name, "Man %d, Step %d, cmd line %d", manNo, stepNo, i);
                if (UDF_Compile(&c.Expr, s.substr(1, close - 1).c_str(), name) < 0) {
                    freeCmd(c);
                    failed = true;
                    break;
                }
                pos = close + 1;
            } else {
                // Time must come before Dist. With "Time=5 Dist=100 Key=on" both are set, and the
                // one reached first fires the command.
                const bool t = trigger(s, pos, "Time=", &c.Time);
                skipBlanks(s, pos);
                const bool d = trigger(s, pos, "Dist=", &c.Dist);
                // A command without a trigger is due from the first cycle of the step.
                if (!t && !d) c.Time = 0;
                if (!std::isfinite(c.Time) || !std::isfinite(c.Dist)) {
                    // a trigger that is no number would never fire
                    LogErrF(EC_Init, "Man %d, Step %d: Command '%s' has a trigger that is no "
                                     "finite number",
                            manNo, stepNo, s.c_str());
                    freeCmd(c);
                    failed = true;
                    break;
                }
            }
            skipBlanks(s, pos);
            // A trigger or condition with no command behind it is skipped silently.
            if (pos >= s.size()) {
                freeCmd(c);
                continue;
            }
            const std::string body = s.substr(pos);
            const tPrep r = prepare(body, manNo, stepNo, c);
            if (r == Prep_Drop) {
                freeCmd(c);
                continue;
            }
            if (r == Prep_Fail) {
                freeCmd(c);
                failed = true;
                break;
            }
            if (r == Prep_Unknown) {
                freeCmd(c);
                stop = true;
                break;
            }
            // The vehicle commands of a first step that act at once decide the operator's start.
            if (c.Kind == DMCmd_Vhcl && drivMan.Reading && stepNo <= 0 && manNo >= 0 &&
                manNo < (int)drivMan.Man.size() && drivMan.Man[manNo].StartCond == nullptr) {
                // A debug command takes effect already while reading, and once more when its
                // trigger fires. For the others, except the selector, an unset trigger (-1) also
                // passes the test below 1e-10, so "Kl15=1" starts the operator inactive but
                // "Time=5 Kl15=1" does not.
                if (c.Op == OpDebug)
                    DM_SetDebugMode(c.Quant.c_str());
                else if (c.Op != OpSelector && c.Time < 1e-10 && c.Dist < 1e-10 &&
                         c.Expr == nullptr)
                    DrivMan.Start.OperatorActive = 0;
            }
            store(c);
        }
        // A block at the end of the lines has no following command to flush it.
        if (!failed && !stop) flushBlock(i);
    } catch (const std::bad_alloc &) {
        LogErrF(EC_Init, "Failed to allocate memory for Commands (Man %d, Step %d)", manNo, stepNo);
        failed = true;
    }
    *count = (int)cmds.size();
    if (failed || cmds.empty()) {
        for (tDMTaskCmd &c : cmds) freeCmd(c);
        return nullptr;
    }
    tDMTaskCmd *a = new (std::nothrow) tDMTaskCmd[cmds.size()];
    if (a == nullptr) {
        LogErrF(EC_Init, "Failed to allocate memory for Commands (Man %d, Step %d)", manNo, stepNo);
        for (tDMTaskCmd &c : cmds) freeCmd(c);
        return nullptr;
    }
    // The expressions now belong to the array, which is why the list is not put through freeCmd on
    // this path.
    for (size_t k = 0; k < cmds.size(); k++) a[k] = std::move(cmds[k]);
    return a;
}

// The flag is set but never cleared, so one flag can collect the answer over several steps if the
// caller zeroes it first.
void p_DM_TaskCmd_SetExtInp(int count, const tDMTaskCmd *cmds, int *flag)
{
    for (int i = 0; i < count && cmds; i++)
        if (cmds[i].Kind == DMCmd_ExtInp) *flag = 1;
}

void p_DM_TaskCmd_Restart(tDMTaskCmd *cmds, int count)
{
    // Warned is kept, so a condition that failed before is tried again but does not log its
    // warning a second time.
    for (int i = 0; i < count && cmds; i++) cmds[i].Done = 0;
}

// Goes through the commands in the order of their lines, so of two that fall due in the same cycle
// the later one has the last word on a shared value such as the key.
void p_DM_TaskCmd_Handle(tDMTaskCmd *cmds, int count, double stepTime, double stepDist)
{
    for (int i = 0; i < count; i++) {
        tDMTaskCmd &c = cmds[i];
        if (c.Done) continue;
        if (c.Expr != nullptr) {
            double v = 0;
            const bool ok = UDF_Eval(c.Expr, &v) == 0;
            if (c.Kind == DMCmd_Expr) {
                // The value of a block is not used. As long as it evaluates it is never marked
                // done, which makes it run again in each cycle.
                if (!ok) c.Done = 1; // a failing block is not evaluated again
                continue;
            }
            if (!ok) {
                // A condition that cannot be evaluated does not hold: the command is skipped.
                if (!c.Warned)
                    LogWarnF(EC_Sim, "Man %d, Step %d: condition of command in line %d failed, "
                                     "command skipped",
                             c.ManNo, c.StepNo, c.Line);
                c.Warned = 1;
                c.Done = 1;
                continue;
            }
            // The condition is evaluated anew each cycle until it first gives a value other than
            // 0; then the command runs once, even if the condition holds again later.
            if (v == 0) continue;
        } else {
            // The step time is a sum of time steps: it may fall short of a round trigger by the
            // last bits.
            const bool byTime = c.Time >= 0 && c.Time <= stepTime + 1e-9;
            // Distance is compared without a tolerance, unlike the time, where a trigger at 0.3
            // still fires at 0.29999999999999998.
            const bool byDist = c.Dist >= 0 && c.Dist <= stepDist;
            if (!byTime && !byDist) continue;
        }
        run(c);
        c.Done = 1;
    }
}

// Expects the array and the count from p_DM_TaskCmd_New_Txt: the expressions are freed one by one
// first, because afterwards their pointers are gone with the array.
void p_DM_TaskCmd_Delete(tDMTaskCmd *cmds, int count)
{
    if (cmds == nullptr) return;
    for (int i = 0; i < count; i++) freeCmd(cmds[i]);
    delete[] cmds;
}

void p_DM_RdMarkerCmd_Handle(const char *text)
{
    // a command without its comment, as in a step's lines (a log message's text as it stands)
    const std::string raw = text ? text : "";
    const std::string s = startsWith(raw, "Log") ? raw : iTextUncommented(raw.c_str());
    // This command lives on the stack and never gets a compiled expression, so nothing has to be
    // freed on the ways out.
    tDMTaskCmd c{};
    c.Time = c.Dist = -1;
    tPrep r;
    if (startsWith(s, "Log")) {
        // Man and step are passed as -1, which is how messages about a road marker can be told
        // from those about a step.
        r = prepLog(s, -1, -1, c);
    } else if (startsWith(s, "DMjmp")) {
        // Jumps exist for road markers only; the step parser does not know this word. If the check
        // refuses, the marker is left without running anything.
        if (!DMan_CheckCombined()) return;
        const std::vector<std::string> w = words(s);
        if (w.size() < 2) {
            LogErrF(EC_Init, "Man %d, Step %d: Command syntax error '%s'", -1, -1, s.c_str());
            LogErrF(EC_Init, "Error in road marker: Cmd '%s'", s.c_str());
            return;
        }
        if (drivMan.DebugMode & DMDebug_Cmd) Log("%02d Cmd DMjmp %s\n", DrivMan.Long.ManIdx, w[1].c_str());
        if (DrivMan_JumpStr(w[1].c_str()) < 0)
            LogErrF(EC_Sim, "Man %d: bad jump to Step %s", DrivMan.Long.ManIdx, w[1].c_str());
        return;
    } else if (startsWith(s, "DVA")) {
        r = prepDVA(s, -1, -1, c);
    } else if (startsWith(s, "DStore")) {
        r = prepDStore(s, -1, -1, c);
    } else if (startsWith(s, "FST")) {
        return;
    } else {
        // ExtInp and vehicle commands end here as well: markers accept just the groups tested
        // above.
        LogErrF(EC_Sim, "Bad road marker: Cmd '%s'", s.c_str());
        return;
    }
    if (r == Prep_Ok)
        run(c);
    else if (r != Prep_Drop)
        LogErrF(EC_Sim, "Error in road marker: Cmd '%s'", s.c_str());
}

void SetKl15(int on)
{
    // With the operator active only its target state is set, and the key is left to it; otherwise
    // the key is moved directly, to 3 (on) or 1 (off). The same call can thus act differently
    // before and after a "VhclOp" command.
    if (DrivMan.OperatorActive)
        DrivMan.OperationState_trg = on ? OperState_PowerOn : OperState_PowerOff;
    else
        DrivMan.Key = on ? 3 : 1;
}

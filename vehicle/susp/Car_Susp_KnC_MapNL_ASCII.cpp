// Suspension: the reader of kinematics-and-compliance mapping files ("Vantorix-KnCMapping 3"):
// one pass over the lines of the file collects the kinematics tables (SKC) and the compliance
// tables (SCC) of the axle's left and right wheel; at the end of the file it checks them and
// builds a pair of "MapNL" kinematics models and, with a compliance section, a pair of
// constant-coefficient compliance models, which it appends to the axle's lists. Every message
// names the file and the line ("file:line: ..."). Runs once per axle at test-run start on that
// thread; everything it reads is released on every way out.
#include "vehicle/susp/Susp_KnC_MapNL.h"

#include "core/num/Sp.h"
#include "core/rt/EnvUtils.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "vehicle/records/VhclNumbers.h"
#include "core/rt/SimCore.h"
#include "sys/QOR_U8.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/susp/Susp_KnC_Com.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// rangeLine tests the limit after converting the whole line, so a line with 501 numbers stops the
// read, while one with 500 passes.
constexpr int MaxRange = 500;      // points of one range line
// Comment lines count towards this number, but the test follows an ident attempt: after 25 comment
// lines the first real line is still tried as the ident before the search ends.
constexpr int IdentSearchEnd = 20; // a line that is not the ident ends the search from here
// An upper limit, not a fixed size: a table with 35 travel points is resampled to 20, one with 9
// points keeps 9.
constexpr int AquiMax = 20;        // points of the resampled kinematics splines per axis
// Shared by the left and right table: ten missing points are listed, the eleventh ends the check
// with a closing note.
constexpr int MaxMissReported = 10;

// Factors of the values read, in force from their line on.
enum { F_tx, F_ty, F_tz, F_rx, F_ry, F_rz, F_track, F_lSpring, F_lDamp, F_lBump, F_lStabi,
       F_Force, F_Torque, F_n };

// The factor of each kinematic coordinate's column.
constexpr int CoordFac[SuspKin_n] = {F_tx, F_ty, F_tz, F_rx, F_ry, F_rz,
                                     F_lSpring, F_lDamp, F_lBump, F_lStabi};

struct tFactorLine {
    const char *pattern;
    int first, last; // factors set (F_ indices, inclusive); -1 for a group below
};

// Group keys set several factors.
const int GroupLength[] = {F_tx, F_ty, F_tz, F_track, F_lSpring, F_lDamp, F_lBump};
// The lengths of both group arrays stand again as plain counts (7 and 3) in patternLine's table,
// so an entry added here needs the count there raised too. F_lStabi belongs to neither group; just
// its own keys set it.
const int GroupAngle[] = {F_rx, F_ry, F_rz};

// Kind_None doubles as a gate: skcLine drops ranges and tables while it holds. The two linear
// kinds are read and checked like the others, but makeModels refuses them.
enum { Kind_None = 0, Kind_Linear, Kind_Linear2D, Kind_Spline, Kind_Spline2D };
// Also used for the compliance section, where Input_LeftRight stands for the file's word
// "LeftLeft2right", that is own tables plus cross tables.
enum { Input_None = 0, Input_Left, Input_LeftRight };
enum { Pos_None = 0, Pos_Front, Pos_Rear };
enum { Type_None = 0, Type_Independent, Type_Dependent };

// One length line: k0 + k1 x1 + k2 x2.
struct tLenLine {
    // While false, the length comes from the left wheel's line, and if that is missing too, from
    // the wheel travel.
    bool given = false;
    // k[0] is stored already multiplied by its length factor; k[1] and k[2] are stored as read,
    // because they multiply axis values that are scaled themselves.
    double k[3] = {0, 0, 0};
};
// The four lengths the tables may lack, in the order lSpring, lDamp, lBuf, lStabi.
constexpr int LenCoord[4] = {SuspKin_lSpring, SuspKin_lDamp, SuspKin_lBuf, SuspKin_lStabi};

// SCC loads: Fx, Fy, Tx, Ty, Tz (wrench columns 0, 1, 3, 4, 5).
constexpr int LoadWrench[5] = {SuspComW_FrcX, SuspComW_FrcY, SuspComW_TrqX, SuspComW_TrqY,
                               SuspComW_TrqZ};
// The order is shared by LoadWrench and by the Tables list in sccLine; an index 0..4 picks the
// same load in all three, so they must change together.
constexpr const char *LoadName[5] = {"SCCFx", "SCCFy", "SCCTx", "SCCTy", "SCCTz"};

// A grid of six values per point (the compliance coefficients of tx .. rz).
struct tComGrid {
    // Without a second axis n2 is 1 and x2 holds a single 0. Example for the index into v: with n1
    // = 5, coefficient 4 of point (2, 1) lies at 4 + 6 * (2 + 5 * 1) = 46.
    int n1 = 0, n2 = 0;
    std::vector<double> x1, x2;
    std::vector<double> v;   // v[c + 6 (i1 + n1 i2)]
    std::vector<int> count;  // how often each point was given
};

// State of one read, used for a single run() and then dropped. The file is read once without going
// back, so a setting acts on what follows it: factors, axle position, data kind and ranges have to
// stand before the tables that need them.
struct tReader {
    tInfo *inf = nullptr;
    tSuspKnC *axle = nullptr;
    const char *path = "";
    const char *fname = ""; // the name in messages
    FILE *f = nullptr;
    bool memory = false; // f reads from memory
    // At the end of the file it keeps the number of the last line read, so messages from the final
    // checks point there.
    int lineNo = 0;
    std::string line;
    // Comparing Log_nError with this value also catches errors that were logged without a negative
    // return, such as those of the direction checks in endKinematics.
    int err0 = 0;     // Log_nError at the start
    // Lets one run report several bad lines. endKinematics refuses to go on when it is above zero,
    // so no models come from a partly refused file.
    int nCounted = 0; // errors that let the reading go on and fail it at the end

    // Has no initial value here; run() sets each factor to 1 before the first line is read.
    double fac[F_n];
    int axlePos = Pos_None, axleType = Type_None;
    bool descrOk = false;

    // ---- SKC ----
    bool haveQuant = false;
    // Unknown names keep their place in the list, so the remaining columns still line up with the
    // numbers of a table line.
    std::vector<int> colCoord;   // coordinate of each column, -1 for an unknown name
    std::vector<double> colFac;  // factor of each column
    // Tells a coordinate the file gives from one that is just zero in the table; endKinematics
    // computes the four lengths that are not marked here.
    bool present[SuspKin_n] = {};
    int dataKind = Kind_None, dataInput = Input_None;
    // Set once a SKCDataKind line also names the input. Until then a later SKCDataKind line may
    // still replace the kind.
    bool dataMarked = false;
    std::vector<double> ltz, rtz, track;
    // Kept apart from the vectors being empty: a range keyword without numbers counts as given,
    // and the size check in buildGrid then refuses it.
    bool ltzSet = false, rtzSet = false, trackSet = false;
    bool gridBuilt = false;
    // The first axis of each table is the travel of its own wheel. The second is the rack travel
    // at the front and the other wheel's travel at a rear axle with two inputs.
    std::unique_ptr<tSuspKinGrid> tab[2]; // left, right
    // Same point index as the tables, i + n1 * j. An entry goes to 1 only after a line was stored
    // completely, so a refused line leaves its point open.
    std::vector<int> cnt[2];
    // Added when a table line is stored, so an offset line acts on the table lines that come after
    // it.
    double offs[2][SuspKin_n] = {};
    tLenLine len[2][4];

    // ---- SCC ----
    bool sccKindSeen = false, sccMarked = false;
    // When it stays Input_None, the compliance section is read but no compliance model is built,
    // and that is not an error.
    int sccInput = Input_None;
    bool sccQuant = false;
    std::vector<int> sccCol; // coordinate 0..5 of each column, -1 otherwise
    std::vector<double> sccColFac;
    bool sccPresent[6] = {};
    std::vector<double> sltz, srtz, strack;
    bool sltzSet = false, srtzSet = false, strackSet = false;
    bool sccGrid = false;
    tComGrid com[2][5]; // own (Left), other (Left2right) tables per load
    // Counts lines with a known table name even if their content is then refused; this tells "no
    // such table at all" from "a table with gaps".
    int sccLines[2] = {0, 0};

    // The reader owns the stream whether it was opened from a path or from memory. Since the entry
    // functions keep the reader as a local, the stream is closed on each return.
    ~tReader()
    {
        if (f != nullptr) fclose(f);
    }

    // ---- messages ----

    void msgv(bool warn, const char *fmt, va_list ap)
    {
        // The caller's text is formatted by itself first, so that the file and line can be put
        // before it; text beyond the buffer is cut off.
        char body[1024];
        vsnprintf(body, sizeof body, fmt, ap);
        if (warn)
            LogWarnF(EC_Init, "%s:%d: %s", fname, lineNo, body);
        else
            LogErrF(EC_Init, "%s:%d: %s", fname, lineNo, body);
    }
    // The attribute counts the hidden object pointer as argument 1, hence 2 for the format and 3
    // for its values. The fixed result -1 lets callers write "return fail(...)" to end the read.
    __attribute__((format(printf, 2, 3))) int fail(const char *fmt, ...)
    {
        va_list ap;
        va_start(ap, fmt);
        msgv(false, fmt, ap);
        va_end(ap);
        return -1;
    }
    // For errors confined to one line: the caller goes on with the next line, and nCounted makes
    // the read fail at the end.
    __attribute__((format(printf, 2, 3))) void counted(const char *fmt, ...)
    {
        va_list ap;
        va_start(ap, fmt);
        msgv(false, fmt, ap);
        va_end(ap);
        nCounted++;
    }
    // Raises no count, so a file that causes nothing but warnings is still accepted.
    __attribute__((format(printf, 2, 3))) void warn(const char *fmt, ...)
    {
        va_list ap;
        va_start(ap, fmt);
        msgv(true, fmt, ap);
        va_end(ap);
    }

    // ---- lines ----

    // The next line of the file (comment lines included); false at its end.
    bool rawLine()
    {
        line.clear();
        int c;
        // Tells an empty line from the end of the file, since both leave the text empty. It also
        // lets a last line without a line feed count as a line.
        bool any = false;
        while ((c = fgetc(f)) != EOF) {
            any = true;
            if (c == '\n') break;
            line.push_back(static_cast<char>(c));
        }
        if (!any) return false;
        lineNo++;
        return true;
    }
    // Looks at the first character that is not white space. A line with nothing but white space
    // runs through the loop and counts as a comment too.
    static bool isComment(const std::string &l)
    {
        for (char ch : l) {
            if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r')
                continue;
            return ch == '#';
        }
        return true;
    }
    // The next line that is not a comment (get_next_line); false at the end of the file.
    bool nextLine()
    {
        while (rawLine())
            if (!isComment(line)) return true;
        return false;
    }

    // A run of separators makes one break, so no empty words arise: "SKCltz -0.05; 0, 0.05" gives
    // four words. Taking '\r' as a separator keeps files with CR LF line ends readable.
    static std::vector<std::string> words(const std::string &l)
    {
        std::vector<std::string> w;
        std::string cur;
        for (char ch : l) {
            if (ch == ' ' || ch == '\t' || ch == ';' || ch == ',' || ch == '\r' || ch == '\n') {
                if (!cur.empty()) w.push_back(cur);
                cur.clear();
            } else {
                cur.push_back(ch);
            }
        }
        if (!cur.empty()) w.push_back(cur);
        return w;
    }

    // Numbers of words from index first on: false (after the message) at a word that is not
    // a number; out holds those before it.
    bool numbers(const std::vector<std::string> &w, size_t first, std::vector<double> *out)
    {
        out->clear();
        for (size_t i = first; i < w.size(); i++) {
            double v = 0;
            // A value that parses but is not finite is refused as well; once in a table it would
            // spread through the splines and defeat the comparisons in the later checks.
            if (iTextNumber(w[i].c_str(), &v) != 1 || !std::isfinite(v)) {
                counted("Not a number '%s' in %s (file '%s')", w[i].c_str(), w[0].c_str(),
                        fname);
                return false;
            }
            out->push_back(v);
        }
        return true;
    }
    // An index word: false when it is not a whole number as the parameter reader takes one.
    static bool index(const std::string &w, int *out)
    {
        long v = 0;
        // The bounds make the conversion to int lossless. Whether the index fits the table is left
        // to the caller, which knows the grid.
        if (iTextWhole(w.c_str(), -1000000, 1000000, &v) != 1) return false;
        *out = static_cast<int>(v);
        return true;
    }
    // The n numbers after the key of a pattern line w, each a word as iWordNumber tells it: 1 all
    // finite numbers (into v), 0 a word or a number that is not finite among them (the line is no
    // pattern line), -1 a number with a tail ("1x", which the pattern took as 1; counted, named).
    int patternNumbers(const std::vector<std::string> &w, int n, double *v)
    {
        // Needs more than n words in w; patternLine checks the word count first. On a result other
        // than 1, v may be filled in part and must not be used.
        for (int i = 0; i < n; i++) {
            const int r = iWordNumber(w[i + 1].c_str(), &v[i]);
            if (r == 1 && std::isfinite(v[i])) continue;
            if (r < 0)
                counted("Not a number '%s' in %s (file '%s')", w[i + 1].c_str(), w[0].c_str(),
                        fname);
            return r < 0 ? -1 : 0;
        }
        return 1;
    }

    // ---- the pass ----

    int run();
    int findIdent();
    bool patternLine();
    int wordLine(const std::vector<std::string> &w);
    int skcLine(const std::vector<std::string> &w);
    int sccLine(const std::vector<std::string> &w);
    int rangeLine(const std::vector<std::string> &w, const char *name, double factor,
                  std::vector<double> *dst, bool checkAscent, bool scc);
    void buildGrid();
    void buildSccGrid();
    int atEnd();
    int endKinematics(tSpline_f *s1[2], tSpline2D_f *s2[2]);
    int endCompliance(double coef[2][6][2 * SuspComW_n]);
    int makeModels(tSpline_f *s1[2], tSpline2D_f *s2[2], double coef[2][6][2 * SuspComW_n]);
};

// Returns 0 for a usable ident, -1 when none is found, -2 for another kind of file and -3 for an
// unsupported version. run() hands these values on unchanged, so callers can tell them apart.
int tReader::findIdent()
{
    while (nextLine()) {
        char kind[64];
        int version = 0;
        // "FileIdent Vantorix-<kind> <version>", the version a whole number as the readers
        // take one (a version "3x" is no ident line).
        if (Vhcl_IdentLine(line.c_str(), "Vantorix-", kind, sizeof kind, &version) == 2) {
            // Three kind names are accepted and read in the same way from here on.
            if (strcmp(kind, "KnCMapping") != 0 && strcmp(kind, "SuspMapping") != 0 &&
                strcmp(kind, "ChassisMapping") != 0) {
                // Skips the ten characters of "FileIdent " so that the message shows just the kind
                // and version; a shorter line gives an empty text instead of reading past its end.
                const char *got = line.size() > 10 ? line.c_str() + 10 : "";
                LogErrF(EC_General,
                        "%s:%d: Suspension Mapping with wrong FileIdent (got '%s', expected '%s')",
                        fname, lineNo, got, "Vantorix-KnCMapping 3");
                return -2;
            }
            // Versions 1 to 3 pass and the number is not kept, so nothing later in the pass
            // depends on it.
            if (version < 1 || version > 3) {
                fail("%s: Unsupported parameter version (got %d, expected %d)", "KnCMapping",
                     version, 3);
                return -3;
            }
            return 0;
        }
        if (lineNo >= IdentSearchEnd) break;
    }
    return fail("%s: Missing or wrong ident (file '%s')", "KnCMapping", fname);
}

// True means the line is used up, also when it held a malformed number that has been reported.
// False hands it on to wordLine.
bool tReader::patternLine()
{
    static const struct {
        const char *key;
        const int *group;
        int nGroup;
        int single;
    } Factors[] = {
        {"Factors.Length", GroupLength, 7, -1},     {"Factors.Angle", GroupAngle, 3, -1},
        {"Factors.Stabi", nullptr, 0, F_lStabi},    {"Factors.Force", nullptr, 0, F_Force},
        {"Factors.Torque", nullptr, 0, F_Torque},   {"Factors.tx", nullptr, 0, F_tx},
        {"Factors.ty", nullptr, 0, F_ty},           {"Factors.tz", nullptr, 0, F_tz},
        {"Factors.rx", nullptr, 0, F_rx},           {"Factors.ry", nullptr, 0, F_ry},
        {"Factors.rz", nullptr, 0, F_rz},           {"Factors.track", nullptr, 0, F_track},
        {"Factors.lSpring", nullptr, 0, F_lSpring}, {"Factors.lShock", nullptr, 0, F_lDamp},
        {"Factors.lDamper", nullptr, 0, F_lDamp},   {"Factors.lDamp", nullptr, 0, F_lDamp},
        {"Factors.lBump", nullptr, 0, F_lBump},     {"Factors.lStabi", nullptr, 0, F_lStabi},
        {"Factors.aStabi", nullptr, 0, F_lStabi},
    };
    // Pattern lines are matched from the first column: the key, then its numbers, each a number
    // as a whole ("1x" is refused; it was read as 1).
    if (line.empty() || line[0] == ' ' || line[0] == '\t') return false;
    const std::vector<std::string> w = words(line);
    if (w.size() < 2) return false;
    // A factor line can be overridden by a later one: "Factors.Length 0.001" sets seven factors,
    // and "Factors.tz 1" after it resets one of them. Values already scaled do not change.
    for (const auto &p : Factors) {
        if (w[0] != p.key) continue;
        double v = 0;
        const int r = patternNumbers(w, 1, &v);
        if (r == 0) continue;
        if (r < 0) return true;
        if (p.group != nullptr)
            for (int i = 0; i < p.nGroup; i++) fac[p.group[i]] = v;
        else
            fac[p.single] = v;
        return true;
    }
    static const struct {
        const char *key;
        int side, len;
    } Lengths[] = {
        {"SKCLeft.lSpring", 0, 0}, {"SKCRight.lSpring", 1, 0}, {"SKCLeft.lShock", 0, 1},
        {"SKCLeft.lDamper", 0, 1}, {"SKCRight.lShock", 1, 1},  {"SKCRight.lDamper", 1, 1},
        {"SKCLeft.lBump", 0, 2},   {"SKCRight.lBump", 1, 2},   {"SKCLeft.lStabi", 0, 3},
        {"SKCRight.lStabi", 1, 3},
    };
    // Indexed like LenCoord and the second index of len: spring, damper, buffer, stabilizer.
    static const int LenFac[4] = {F_lSpring, F_lDamp, F_lBump, F_lStabi};
    for (const auto &p : Lengths) {
        // The word count is tested here because patternNumbers reads three words after the key
        // without checking.
        if (w[0] != p.key || w.size() < 4) continue;
        double k[3];
        const int r = patternNumbers(w, 3, k);
        if (r == 0) continue; // fewer than three numbers: a word line of the section
        if (r < 0) return true;
        // A second line for the same length replaces the first. Example: with a length factor of
        // 0.001, "SKCLeft.lSpring 300 -0.8 0" stores 0.3, -0.8, 0, and a travel of 0.05 gives 0.3
        // - 0.8 * 0.05 = 0.26.
        tLenLine &L = len[p.side][p.len];
        L.given = true;
        L.k[0] = k[0] * fac[LenFac[p.len]];
        L.k[1] = k[1];
        L.k[2] = k[2];
        return true;
    }
    return false;
}

// Writes *dst only when the whole line is good. Any failure returns -1 and the callers end the
// read with it, because tables cannot be placed without their axes.
int tReader::rangeLine(const std::vector<std::string> &w, const char *name, double factor,
                       std::vector<double> *dst, bool checkAscent, bool scc)
{
    std::vector<double> v;
    if (!numbers(w, 1, &v)) return -1;
    if (static_cast<int>(v.size()) > MaxRange)
        return fail("More than %d %s points (file '%s')", MaxRange, name, fname);
    // Scaling comes before the order check, so the check sees the final values: with a factor of
    // -1 the points -0.1 0 0.1 turn into 0.1 0 -0.1 and are refused. Equal neighbours are refused
    // too.
    for (double &x : v) x *= factor;
    if (checkAscent)
        for (size_t i = 1; i < v.size(); i++)
            if (!(v[i] > v[i - 1]))
                return fail("%s points not ascending (point %d, file '%s')", name,
                            static_cast<int>(i), fname);
    (void)scc;
    *dst = v;
    return 0;
}

// Called for the first SKC lines that are not ranges. While a range or setting is missing it
// returns without a message and is tried again at the next such line; once it succeeds, the axes
// are fixed.
void tReader::buildGrid()
{
    if (gridBuilt) return;
    int n1L = 0, n2L = 0, n1R = 0, n2R = 0;
    const std::vector<double> *ax[2][2] = {};
    // A negative min2 leaves out the test of the second axis, for tables that have just one. The
    // first axis needs two points because a single one spans no travel.
    auto checkDim = [&](int p1, int p2, int min2) {
        if (p1 < 2) {
            counted("Dimension for 1st index out of range, got %d points, %s (file '%s')", p1, "",
                    fname);
            return -1;
        }
        if (min2 >= 0 && p2 < min2) {
            counted("Dimension for 2nd index out of range, got %d points, %s (file '%s')", p2, "",
                    fname);
            return -1;
        }
        return 0;
    };
    if (axlePos == Pos_Front) {
        if (!ltzSet || !rtzSet || !trackSet) return;
        // The two wheels may have different travel points, but the same number of them; both share
        // the rack axis.
        if (ltz.size() != rtz.size()) {
            counted("SKCltz and SKCrtz need the same number of points, got %d and %d (file '%s')",
                    static_cast<int>(ltz.size()), static_cast<int>(rtz.size()), fname);
            return;
        }
        if (checkDim(static_cast<int>(ltz.size()), static_cast<int>(track.size()), 2) < 0) return;
        ax[0][0] = &ltz, ax[0][1] = &track, ax[1][0] = &rtz, ax[1][1] = &track;
    } else if (axlePos == Pos_Rear) {
        if (dataKind == Kind_Linear || dataKind == Kind_Spline) {
            if (!ltzSet) return;
            // With one axis and left input, the right wheel takes over the left points, even if
            // the file gave its own.
            if (!rtzSet || dataInput == Input_Left) rtz = ltz, rtzSet = true;
            if (checkDim(static_cast<int>(ltz.size()), 1, -1) < 0) return;
            ax[0][0] = &ltz, ax[1][0] = &rtz;
        } else {
            if (!ltzSet || !rtzSet || dataInput == Input_None) return;
            // Left-only input with two wheel travels is accepted just for a dependent axle. The
            // error is added to nCounted by hand, so reading goes on and the read fails at the
            // end.
            if (dataInput == Input_Left && axleType != Type_Dependent) {
                fail("Inconsistent K&C configuration: rear+left+independent (file '%s')", fname);
                nCounted++;
                return;
            }
            if (checkDim(static_cast<int>(ltz.size()), static_cast<int>(rtz.size()), 2) < 0)
                return;
            ax[0][0] = &ltz, ax[0][1] = &rtz;
            // With both sides given, the right axes are swapped so that its own travel comes
            // first: 9 left and 7 right points give a 9 x 7 left and a 7 x 9 right table. With
            // left input the order stays, because the right table is later overwritten by a
            // mirrored left one.
            if (dataInput == Input_LeftRight)
                ax[1][0] = &rtz, ax[1][1] = &ltz;
            else
                ax[1][0] = &ltz, ax[1][1] = &rtz;
        }
    } else {
        return;
    }
    n1L = static_cast<int>(ax[0][0]->size());
    n2L = ax[0][1] != nullptr ? static_cast<int>(ax[0][1]->size()) : 1;
    n1R = static_cast<int>(ax[1][0]->size());
    n2R = ax[1][1] != nullptr ? static_cast<int>(ax[1][1]->size()) : 1;
    const int n1[2] = {n1L, n1R}, n2[2] = {n2L, n2R};
    for (int s = 0; s < 2; s++) {
        // Tables and counters are made together, so both use the same sizes for their point index.
        tab[s] = std::make_unique<tSuspKinGrid>(n1[s], n2[s]);
        tab[s]->x1 = *ax[s][0];
        if (ax[s][1] != nullptr)
            tab[s]->x2 = *ax[s][1];
        else
            tab[s]->x2[0] = 0.0;
        cnt[s].assign(static_cast<size_t>(n1[s]) * n2[s], 0);
    }
    gridBuilt = true;
}

// Returns -1 to end the read and 0 to go on, also after a counted error. The order of the tests
// sets the order the file must follow: quantities and kind at any point, then ranges, then offsets
// and tables.
int tReader::skcLine(const std::vector<std::string> &w)
{
    const std::string &k = w[0];
    if (k == "SKCQuantities" && !haveQuant) {
        haveQuant = true;
        for (size_t i = 1; i < w.size(); i++) {
            const int c = SuspMod_GetKinIndex(w[i].c_str());
            colCoord.push_back(c);
            // The factor is fixed here for the whole column. A "Factors" line after SKCQuantities
            // no longer changes the table columns, though it still acts on later range lines.
            colFac.push_back(c >= 0 ? fac[CoordFac[c]] : 1.0);
            if (c >= 0) present[c] = true;
        }
        return 0;
    }
    if (k == "SKCDataKind" && !dataMarked) {
        // The kind is the second word after the keyword and the input the third; the first one is
        // not looked at.
        if (w.size() < 3) return 0; // fewer than two words after the keyword
        const std::string &kind = w[2];
        if (kind == "Linear")
            dataKind = Kind_Linear;
        else if (kind == "Linear2D")
            dataKind = Kind_Linear2D;
        else if (kind == "Spline" || kind == "Spline1D")
            dataKind = Kind_Spline;
        else if (kind == "Spline2D")
            dataKind = Kind_Spline2D;
        else
            return fail("Unknown SKCDataKind '%s' (file '%s')", kind.c_str(), fname);
        if (w.size() >= 4) {
            if (w[3] == "Left")
                dataInput = Input_Left;
            else if (w[3] == "LeftRight")
                dataInput = Input_LeftRight;
            else
                return fail("Unknown SKCDataInput (file '%s')", fname);
            dataMarked = true;
        }
        return 0;
    }
    // This covers the range lines as well: a range that stands before SKCDataKind is dropped
    // without a message and then counts as missing.
    if (dataKind == Kind_None) return 0; // SKC lines wait for a data kind
    if (!gridBuilt) {
        // Short form that gives both wheels the same travel points. It excludes the separate
        // lines, so it is refused once either side is set.
        if (k == "SKCtz") {
            if (ltzSet) return fail("SKCtz left already defined (line %d, file '%s')", lineNo, fname);
            if (rtzSet) return fail("SKCtz right already defined (line %d, file '%s')", lineNo, fname);
            if (rangeLine(w, "SKCtz", fac[F_tz], &ltz, true, false) < 0) return -1;
            rtz = ltz;
            ltzSet = rtzSet = true;
            return 0;
        }
        struct {
            const char *name;
            std::vector<double> *dst;
            bool *set;
            int factor;
        } const ranges[] = {{"SKCltz", &ltz, &ltzSet, F_tz},
                            {"SKCrtz", &rtz, &rtzSet, F_tz},
                            {"SKCtrack", &track, &trackSet, F_track}};
        for (const auto &r : ranges) {
            if (k != r.name) continue;
            if (*r.set) return fail("%s already defined (line %d, file '%s')", r.name, lineNo, fname);
            if (rangeLine(w, r.name, fac[r.factor], r.dst, true, false) < 0) return -1;
            *r.set = true;
            return 0;
        }
        // A line that is no range marks the end of the ranges and tries to build the tables. If
        // something is still missing, this line is dropped; the gap shows up at the end of the
        // file as a missing range or missing points.
        buildGrid();
        if (!gridBuilt) return 0;
    }
    const int nCol = static_cast<int>(colCoord.size());
    if (k == "SKCLeft.Offset" || k == "SKCRight.Offset") {
        const int side = k == "SKCLeft.Offset" ? 0 : 1;
        // An offset for the right wheel is an error when only the left one is given, whereas a
        // right table line in the same case is passed over without a message.
        if (side == 1 && dataInput == Input_Left) {
            counted("Keyword 'SKCRight.Offset' not allowed for selected SKCDataKind (line %d, "
                    "file '%s')",
                    lineNo, fname);
            return 0;
        }
        std::vector<double> v;
        // The numbers start at the third word; the word right after the keyword is not looked at.
        if (!numbers(w, 2, &v)) return 0;
        if (static_cast<int>(v.size()) < nCol) {
            counted("Got %d of %d values for %s (line %d, file '%s')", static_cast<int>(v.size()),
                    nCol, k.c_str(), lineNo, fname);
            return 0;
        }
        static const char *const Keys[SuspKin_n] = {"tx", "ty", "tz", "rx", "ry", "rz",
                                                    "Spring", "Damp", "Bump", "Stabi"};
        const char *pre = axlePos == Pos_Front ? (side == 0 ? "Vhcl.AxleF.SKL" : "Vhcl.AxleF.SKR")
                                               : (side == 0 ? "Vhcl.AxleR.SKL" : "Vhcl.AxleR.SKR");
        for (int c = 0; c < nCol; c++) {
            const int i = colCoord[c];
            if (i < 0) continue;
            // Builds one test-run key per coordinate, for example "Vhcl.AxleF.SKL.tz.Offset" for
            // the travel of the front left wheel.
            const std::string key = std::string(pre) + "." + Keys[i] + ".Offset";
            const double tr = SimCore.TestRunInf != nullptr
                                  ? iGetDblOpt(SimCore.TestRunInf, key.c_str(), 0.0)
                                  : 0.0;
            // Only the file's part is scaled; the test-run part must already be in the scaled
            // unit. Example: 2 in the file with factor 0.001 and 0.005 from the test run give
            // 0.007. A second offset line replaces the first.
            offs[side][i] = tr + v[c] * colFac[c];
        }
        return 0;
    }
    if (k == "SKCLeft" || k == "SKCRight") {
        const int side = k == "SKCLeft" ? 0 : 1;
        if (side == 1 && dataInput == Input_Left) return 0;
        int i = 0, j = 0;
        if (w.size() < 3 || !index(w[1], &i) || !index(w[2], &j)) {
            counted("Missing indices for %s (line %d, file '%s')", k.c_str(), lineNo, fname);
            return 0;
        }
        tSuspKinGrid &g = *tab[side];
        // A rear two-input right line names (left travel, right travel): the right table's
        // first axis is the right wheel's travel.
        int ti = i, tj = j;
        // Example: "SKCRight 3 1" means left travel point 3 and right travel point 1, so it is
        // stored at (1, 3) of the right table.
        if (side == 1 && axlePos == Pos_Rear && g.n2 > 1 && dataInput == Input_LeftRight)
            ti = j, tj = i;
        if (ti < 0 || tj < 0 || ti >= g.n1 || tj >= g.n2) {
            // The message keeps the order of the indices in the file, so the two limits are
            // swapped back when the indices were swapped.
            counted("Indices (%d, %d) out of range (0..%d, 0..%d) for suspension kinematics %s "
                    "(file '%s')",
                    i, j, side == 1 && ti != i ? g.n2 - 1 : g.n1 - 1,
                    side == 1 && ti != i ? g.n1 - 1 : g.n2 - 1, k.c_str(), fname);
            return 0;
        }
        std::vector<double> v;
        if (!numbers(w, 3, &v)) return 0;
        // Too few numbers refuse the whole line, so no point is ever half filled; numbers beyond
        // the last column are ignored.
        if (static_cast<int>(v.size()) < nCol) {
            counted("Got %d of %d values for %s (%d, %d) (line %d, file '%s')",
                    static_cast<int>(v.size()), nCol, k.c_str(), i, j, lineNo, fname);
            return 0;
        }
        // A reference into the counters: it is tested before storing and raised afterwards. The
        // first complete line for a point wins and a second one is an error.
        int &n = cnt[side][ti + g.n1 * tj];
        if (n > 0) {
            counted("Suspension kinematics already set, %s (%d, %d) (file '%s')", k.c_str(), i, j,
                    fname);
            return 0;
        }
        for (int c = 0; c < nCol; c++) {
            // Columns with an unknown name are read, to keep the count right, but not stored.
            const int ci = colCoord[c];
            if (ci < 0) continue;
            g.at(ti, tj, ci) = static_cast<float>(v[c] * colFac[c] + offs[side][ci]);
        }
        n++;
        return 0;
    }
    // An unknown keyword is only a warning here, whereas an unknown SCC keyword ends the read.
    warn("Unknown or wrong line '%.63s' (file '%s')", k.c_str(), fname);
    return 0;
}

// The axes follow the axle and not SCCDataKind: own travel and rack at the front, own travel alone
// for an independent rear axle, own and opposite travel for other rear axles. AxlePosition and
// AxleType therefore have to stand before the first table line.
void tReader::buildSccGrid()
{
    if (sccGrid || axlePos == Pos_None) return;
    const std::vector<double> *ax[2][2] = {};
    if (axlePos == Pos_Front) {
        if (!sltzSet || !srtzSet || !strackSet) return;
        ax[0][0] = &sltz, ax[0][1] = &strack, ax[1][0] = &srtz, ax[1][1] = &strack;
    } else if (axleType == Type_Independent) {
        if (!sltzSet || !srtzSet) return;
        ax[0][0] = &sltz, ax[1][0] = &srtz;
    } else {
        if (!sltzSet || !srtzSet) return;
        ax[0][0] = &sltz, ax[0][1] = &srtz, ax[1][0] = &srtz, ax[1][1] = &sltz;
    }
    for (int set = 0; set < 2; set++)
        for (tComGrid &g : com[set]) {
            // The cross tables (set 1) use the right wheel's axes. All ten grids are sized here,
            // so a table that never appears in the file still shows up as gaps later.
            g.x1 = *ax[set][0];
            g.x2 = ax[set][1] != nullptr ? *ax[set][1] : std::vector<double>{0.0};
            g.n1 = static_cast<int>(g.x1.size());
            g.n2 = static_cast<int>(g.x2.size());
            g.v.assign(static_cast<size_t>(g.n1) * g.n2 * 6, 0.0);
            g.count.assign(static_cast<size_t>(g.n1) * g.n2, 0);
        }
    sccGrid = true;
}

// Works like skcLine, with a separate set of ranges, columns and counters. Its tables depend on
// sccQuant for their columns but not on the kinematics tables.
int tReader::sccLine(const std::vector<std::string> &w)
{
    const std::string &k = w[0];
    if (k == "SCCDataKind" && !sccMarked) {
        if (w.size() < 3) return 0;
        const std::string &kind = w[2];
        // The kind is checked for a known name but not stored: whichever is given, endCompliance
        // takes the coefficients of one point.
        if (kind != "Const" && kind != "Linear" && kind != "Linear2D" && kind != "Spline" &&
            kind != "Spline1D" && kind != "Spline2D")
            return fail("Unknown SCCDataKind '%s' (file '%s')", kind.c_str(), fname);
        sccKindSeen = true;
        if (w.size() >= 4) {
            if (w[3] == "Left")
                sccInput = Input_Left;
            else if (w[3] == "LeftLeft2right")
                sccInput = Input_LeftRight;
            else
                return fail("Unknown SCCDataInput '%s' (file '%s')", w[3].c_str(), fname);
            sccMarked = true;
        }
        return 0;
    }
    if (k == "SCCQuantities" && !sccQuant) {
        sccQuant = true;
        for (size_t i = 1; i < w.size(); i++) {
            const int c = SuspMod_GetKinIndex(w[i].c_str());
            // Only the six wheel carrier coordinates have compliance coefficients. A length name
            // is treated like an unknown one: its column is read and passed over.
            const int cc = c >= 0 && c <= SuspKin_rz ? c : -1;
            sccCol.push_back(cc);
            sccColFac.push_back(cc >= 0 ? fac[CoordFac[cc]] : 1.0);
            if (cc >= 0) sccPresent[cc] = true;
        }
        return 0;
    }
    if (!sccGrid) {
        if (k == "SCCtz") {
            if (sltzSet || srtzSet)
                return fail("Suspension comp. kinematics range%s%s already set (%s ..., file '%s')",
                            sltzSet ? " SCCltz" : "", srtzSet ? " SCCrtz" : "", "SCCtz", fname);
            if (rangeLine(w, "SCCtz", fac[F_tz], &sltz, false, true) < 0) return -1;
            srtz = sltz;
            sltzSet = srtzSet = true;
            return 0;
        }
        if (k == "SCCltz" || k == "SCCrtz") {
            const bool left = k == "SCCltz";
            if (left ? sltzSet : srtzSet)
                return fail("Suspension comp. kinematics range%s already set (%s ..., file '%s')", "",
                            k.c_str(), fname);
            if (rangeLine(w, k.c_str(), fac[F_tz], left ? &sltz : &srtz, false, true) < 0)
                return -1;
            (left ? sltzSet : srtzSet) = true;
            return 0;
        }
        if (k == "SCCtrack") {
            // Unlike the travel ranges, this one may be given again before the tables start; the
            // later line replaces the earlier.
            if (rangeLine(w, "SCCtrack", fac[F_track], &strack, false, true) < 0) return -1;
            strackSet = true;
            return 0;
        }
        buildSccGrid();
        if (!sccGrid) return 0;
    }
    // The five own tables come first, then the five cross tables, each in the order of LoadName.
    // Example: SCCTxLeft2right is entry 7, which gives set 7 / 5 = 1 and load 7 % 5 = 2.
    static const char *const Tables[10] = {"SCCFxLeft",       "SCCFyLeft",       "SCCTxLeft",
                                           "SCCTyLeft",       "SCCTzLeft",       "SCCFxLeft2right",
                                           "SCCFyLeft2right", "SCCTxLeft2right", "SCCTyLeft2right",
                                           "SCCTzLeft2right"};
    int t = -1;
    for (int i = 0; i < 10; i++)
        if (k == Tables[i]) t = i;
    if (t < 0) return fail("Unknown line %d starting with '%s' (file '%s')", lineNo, k.c_str(), fname);
    const int set = t / 5, load = t % 5;
    // Raised before the checks below, so a line with bad content still counts as present and gets
    // its own message instead of "Missing parameters".
    sccLines[set]++;
    tComGrid &g = com[set][load];
    int i = 0, j = 0;
    if (w.size() < 3 || !index(w[1], &i) || !index(w[2], &j)) {
        counted("Missing indices for %s (line %d, file '%s')", k.c_str(), lineNo, fname);
        return 0;
    }
    // The indices are used in file order, the first along x1 and the second along x2, without the
    // swap that the right kinematics table needs.
    if (i < 0 || j < 0 || i >= g.n1 || j >= g.n2) {
        counted("Indices (%d, %d) out of range (0..%d, 0..%d) for suspension kinematics SCC "
                "(file '%s')",
                i, j, g.n1 - 1, g.n2 - 1, fname);
        return 0;
    }
    const int nCol = static_cast<int>(sccCol.size());
    std::vector<double> v;
    if (!numbers(w, 3, &v)) return 0;
    if (static_cast<int>(v.size()) < nCol) {
        counted("Got %d of %d values for %s (%d, %d) (line %d, file '%s')",
                static_cast<int>(v.size()), nCol, k.c_str(), i, j, lineNo, fname);
        return 0;
    }
    int &n = g.count[i + g.n1 * j];
    if (n > 0) {
        counted("Suspension comp. kinematics %s (%d, %d) already set (line %d, file '%s')",
                k.c_str(), i, j, lineNo, fname);
        return 0;
    }
    // Loads 0 and 1 are forces, the others torques. A coefficient takes both factors: 2 with a
    // coordinate factor of 0.001 and a force factor of 0.001 is stored as 2e-6. The load factor is
    // the one in force at this line, the coordinate factor the one at SCCQuantities.
    const double lf = load < 2 ? fac[F_Force] : fac[F_Torque];
    for (int c = 0; c < nCol; c++)
        if (sccCol[c] >= 0) g.v[sccCol[c] + 6 * (i + g.n1 * j)] = v[c] * sccColFac[c] * lf;
    n++;
    return 0;
}

// A key that is not known here is passed over without a message; only keys with the SKC or SCC
// prefix get a closer look.
int tReader::wordLine(const std::vector<std::string> &w)
{
    if (w.empty()) return 0;
    const std::string &k = w[0];
    if (k == "AxlePosition") {
        if (w.size() < 2) return 0;
        if (w[1] == "Front")
            axlePos = Pos_Front;
        else if (w[1] == "Rear")
            axlePos = Pos_Rear;
        else
            return fail("Wrong AxlePosition (file '%s')", fname);
        return 0;
    }
    if (k == "AxleType") {
        if (w.size() < 2) return 0;
        if (w[1] == "Independent")
            axleType = Type_Independent;
        else if (w[1] == "Dependent")
            axleType = Type_Dependent;
        else
            return fail("Wrong AxleType (file '%s')", fname);
        return 0;
    }
    // Only the rotation order FreeZXY is taken, matching the joint type that makeModels sets on
    // the wheels. Without this line the read fails later, since descrOk stays false.
    if (k == "DescrSystem") {
        if (w.size() < 2) return 0;
        if (w[1] == "FreeZXY") {
            descrOk = true;
            return 0;
        }
        if (w[1] == "FreeZYX" || w[1] == "Projection")
            return fail("DescrSystem '%s' not supported (file '%s')", w[1].c_str(), fname);
        return fail("Unknown DescrSystem (file '%s')", fname);
    }
    // Only the first three characters are compared, so the section functions have to deal with
    // unknown names that share the prefix.
    if (k.compare(0, 3, "SKC") == 0) return skcLine(w);
    if (k.compare(0, 3, "SCC") == 0) return sccLine(w);
    return 0;
}

int tReader::run()
{
    err0 = Log_nError;
    for (double &x : fac) x = 1.0;
    // With memory input the stream was opened by the caller, and a null stream then stands for
    // empty data, not for a missing file.
    if (!memory) f = QOR_U8_fopen(path, "r");
    if (f == nullptr && memory) return fail("Empty file (file '%s')", fname);
    if (f == nullptr) {
        LogErrF(EC_Init, "%s: File does not exist '%s'", "KnC", path);
        return -1;
    }
    const int id = findIdent();
    if (id != 0) return id;
    while (nextLine()) {
        // User-defined lines are dropped before any key is looked at, so their content cannot be
        // taken for a mapping line.
        if (line.compare(0, 4, "UDef") == 0) continue;
        // Pattern lines must be tried first: "SKCLeft.lSpring" also starts with SKC and would
        // otherwise reach skcLine, which does not know it.
        if (patternLine()) continue;
        if (wordLine(words(line)) < 0) return -1;
    }
    return atEnd();
}

// The kinematics tables completed, checked and turned into splines (steps 4 to 9).
int tReader::endKinematics(tSpline_f *s1[2], tSpline2D_f *s2[2])
{
    if (!gridBuilt) return fail("Suspension Kinematics: Missing or incomplete range (file '%s')", fname);
    // Returns without a message of its own, as the errors that lead here have already been logged.
    if (nCounted > 0 || Log_nError != err0) return -1;
    if (!descrOk) return fail("Not supported DescrSystem (file '%s')", fname);

    // Completeness.
    int nMiss = 0;
    for (int s = 0; s < 2; s++) {
        // The right table is tested for gaps only when the file supplies it; with left input it is
        // made from the left one further down.
        if (s == 1 && dataInput != Input_LeftRight) break;
        const tSuspKinGrid &g = *tab[s];
        bool first = true;
        for (int j = 0; j < g.n2; j++)
            for (int i = 0; i < g.n1; i++) {
                const int n = cnt[s][i + g.n1 * j];
                if (n == 1) continue;
                const char *kw = s == 0 ? "SKCLeft" : "SKCRight";
                if (first) {
                    LogErrF(EC_Init,
                            "%s:%d: Suspension kinematics %s missmatch input/expected points "
                            "(file '%s')",
                            fname, lineNo, kw, fname);
                    first = false;
                }
                // The counter is raised before the test, so points one to ten are logged and the
                // eleventh returns.
                if (++nMiss > MaxMissReported) {
                    Log("Subsequent errors are not reported\n");
                    return -1;
                }
                Log("%s (%d, %d), expected %d times, got %d\n", kw, i, j, 1, n);
            }
    }
    if (nMiss > 0) return -1;

    // The right table.
    tSuspKinGrid &L = *tab[0], &R = *tab[1];
    // Mirroring at the vehicle's middle plane: ty, rx and rz change sign, while tx, tz, ry and the
    // four lengths stay.
    static const float Sign[SuspKin_n] = {1, -1, 1, -1, 1, -1, 1, 1, 1, 1};
    if (dataInput == Input_Left && axlePos == Pos_Rear) {
        // Copying the whole table brings the axes along, so index (i, j) stands for the same own
        // and opposite travel on both sides.
        R = L;
        for (int i = 0; i < R.n1; i++)
            for (int j = 0; j < R.n2; j++)
                for (int k = 0; k < SuspKin_n; k++) R.at(i, j, k) = Sign[k] * L.at(i, j, k);
    } else if (dataInput == Input_Left) {
        const int n = L.n2;
        if (n < 2) return fail("Front kinematics: Steering system with only one rack position");
        // Picks the points on either side of the middle. With n = 5 these are 1 and 3, with the
        // middle point 2 between them; with n = 4 they are 1 and 2. The rack position zero must
        // lie between them, because mirroring turns the rack direction around.
        const int lo = n % 2 == 0 ? n / 2 - 1 : (n - 1) / 2 - 1;
        const int hi = n % 2 == 0 ? n / 2 : (n + 1) / 2;
        if (!(L.x2[lo] < 0.0 && L.x2[hi] > 0.0))
            return fail("Front kinematics: tRack=0 not in the middle of input data [%g (%d) .. %g "
                        "(%d)]",
                        L.x2[lo], lo, L.x2[hi], hi);
        // The right wheel at rack point j behaves like the left one at point n - 1 - j, so with
        // five points column 0 comes from column 4. This relies on rack points that lie
        // symmetrically about zero.
        R = L;
        for (int i = 0; i < R.n1; i++)
            for (int j = 0; j < n; j++)
                for (int k = 0; k < SuspKin_n; k++) R.at(i, j, k) = Sign[k] * L.at(i, n - 1 - j, k);
    } else if (axlePos == Pos_Front && present[SuspKin_tz]) {
        // Each rack column of the right table along the right wheel's travel, as a spline.
        for (int j = 0; j < R.n2; j++) {
            // The column is passed through a spline and read back at its own travel points, so the
            // table keeps its axes and size while its values become those of the spline.
            tSuspKinGrid col(R.n1, 1);
            col.x1 = R.x1;
            for (int i = 0; i < R.n1; i++)
                for (int k = 0; k < SuspKin_n; k++) col.at(i, 0, k) = R.at(i, j, k);
            int stage = 0;
            tSpline_f *s = suspKinGrid_Spline1D(col, R.n1, &stage);
            if (s == nullptr)
                return fail("Can't make right kinematics aequidistant (file '%s')", fname);
            double v[SuspKin_n];
            for (int i = 0; i < R.n1; i++) {
                SpVEval_f(s, R.x1[i], v);
                for (int k = 0; k < SuspKin_n; k++) R.at(i, j, k) = static_cast<float>(v[k]);
            }
            // Each column has its own spline, which belongs to this loop and is released before
            // the next one.
            SpDelete_f(s);
        }
    }

    // Computed lengths: a length line, else the wheel travel (stabilizer: not negated).
    for (int s = 0; s < 2; s++) {
        tSuspKinGrid &g = *tab[s];
        for (int e = 0; e < 4; e++) {
            const int c = LenCoord[e];
            // This step comes after the right table is complete, so computed lengths on the right
            // follow from its own tz and are not mirrored.
            if (present[c]) continue;
            // The right table takes its own length line, else the left one (files with input
            // "Left" give only those).
            const tLenLine &use = len[s][e].given ? len[s][e] : len[0][e];
            for (int i = 0; i < g.n1; i++)
                for (int j = 0; j < g.n2; j++) {
                    // Without a length line, tz = 0.04 gives -0.04 for spring, damper and buffer
                    // and +0.04 for the stabilizer. An offset on tz is already contained in this
                    // value.
                    const double tz = g.at(i, j, SuspKin_tz);
                    const double v = use.given ? use.k[0] + use.k[1] * g.x1[i] +
                                                     (g.n2 > 1 ? use.k[2] * g.x2[j] : 0.0)
                                               : (c == SuspKin_lStabi ? tz : -tz);
                    g.at(i, j, c) = static_cast<float>(v);
                }
        }
    }

    // Directions, along axis 1 at the middle of axis 2.
    for (int s = 0; s < 2; s++) {
        tSuspKinGrid &g = *tab[s];
        char name[64];
        snprintf(name, sizeof name, "Suspension %s %s", axlePos == Pos_Front ? "front" : "rear",
                 s == 0 ? "left" : "right");
        const char *side = s == 0 ? "left" : "right";
        // The checks look at the two end points of the middle column only: with n2 = 5 that is
        // column 2, with n2 = 1 column 0.
        const int jm = g.n2 / 2, last = g.n1 - 1;
        auto range = [&](const char *what, int k) {
            LogErrF(EC_Init, "%s:%d: %s: %s with invalid range [%g (%d,%d) .. %g (%d,%d)],", fname,
                    lineNo, name, what, g.at(0, jm, k), 0, jm, g.at(last, jm, k), last, jm);
        };
        // The error is logged and the checks go on, so that all bad directions of both sides are
        // reported; the comparison with err0 after the loop then ends the read.
        if (!(g.at(last, jm, SuspKin_tz) > g.at(0, jm, SuspKin_tz))) range("tz", SuspKin_tz);
        struct {
            int k;
            const char *what;
        } const lens[] = {{SuspKin_lSpring, "spring length"},
                          {SuspKin_lDamp, "damper length"},
                          {SuspKin_lBuf, "buffer length"}};
        // These lengths have to fall as the travel index rises. A rising one is negated in the
        // whole table: 0.30 to 0.36 becomes -0.30 to -0.36. Equal end values give no direction and
        // are an error.
        for (const auto &l : lens) {
            const double a = g.at(0, jm, l.k), b = g.at(last, jm, l.k);
            if (a == b) {
                range(l.what, l.k);
            } else if (b > a) {
                for (int i = 0; i < g.n1; i++)
                    for (int j = 0; j < g.n2; j++) g.at(i, j, l.k) = -g.at(i, j, l.k);
                if (l.k == SuspKin_lBuf)
                    Log("Suspension %s: Inverting %s (file '%s')\n", side, l.what, PathTail(fname));
                else
                    Log("Inverting %s %s (file '%s')\n", side, l.what, PathTail(fname));
            }
        }
        // The stabilizer quantity follows the opposite rule: it has to rise, and a falling one is
        // negated.
        const double a = g.at(0, jm, SuspKin_lStabi), b = g.at(last, jm, SuspKin_lStabi);
        if (a == b) {
            range("stabilizer quantity", SuspKin_lStabi);
        } else if (b < a) {
            for (int i = 0; i < g.n1; i++)
                for (int j = 0; j < g.n2; j++)
                    g.at(i, j, SuspKin_lStabi) = -g.at(i, j, SuspKin_lStabi);
            Log("Characteristic %s tz carrier to %s inverted (file '%s')\n", side,
                "stabilizer quantity", PathTail(fname));
        }
    }
    if (Log_nError != err0) return -1;

    // Splines on equidistant points.
    const bool oneInput = axlePos == Pos_Rear && axleType == Type_Independent;
    // Fills exactly one of s1[s] and s2[s] per side; makeModels tells the model's mode from which
    // one is set. Until then they belong to atEnd.
    for (int s = 0; s < 2; s++) {
        const tSuspKinGrid &g = *tab[s];
        int stage = 0;
        const char *side = s == 0 ? "left" : "right";
        if (oneInput || g.n2 < 2) {
            tSuspKinGrid one(g.n1, 1);
            one.x1 = g.x1;
            // Reduces the table to its middle column, which is the only one when the second axis
            // has a single point.
            for (int i = 0; i < g.n1; i++)
                for (int k = 0; k < SuspKin_n; k++) one.at(i, 0, k) = g.at(i, g.n2 / 2, k);
            s1[s] = suspKinGrid_Spline1D(one, std::min(g.n1, AquiMax), &stage);
        } else {
            s2[s] = suspKinGrid_Spline2D(g, std::min(g.n1, AquiMax), std::min(g.n2, AquiMax),
                                         &stage);
        }
        if (s1[s] == nullptr && s2[s] == nullptr) {
            // The build has already failed here; the sizes are looked at only to give a more exact
            // message than the general one below.
            if (g.n1 < 2)
                return fail("Dimension for 1st index out of range, got %d points, %s (file '%s')",
                            g.n1, side, fname);
            if (!oneInput && g.n2 < 2)
                return fail("Dimension for 2nd index out of range, got %d points, %s (file '%s')",
                            g.n2, side, fname);
            return fail("Generate suspension kinematics failed, %s (file '%s')", side, fname);
        }
    }
    return 0;
}

// The compliance tables checked; the coefficients at the design position (step 5 to 8 of the
// compliance section). coef[side][row][column] in the constant-coefficient model's layout.
int tReader::endCompliance(double coef[2][6][2 * SuspComW_n])
{
    // No compliance section is a normal case: the coefficients stay zero and makeModels adds no
    // compliance model.
    if (!sccKindSeen) return 0;
    if (!sccGrid) {
        if (axlePos == Pos_Front)
            return fail("Suspension comp. kinematics range%s%s%s missing/uncomplete (file '%s')",
                        sltzSet ? "" : " SCCltz", srtzSet ? "" : " SCCrtz",
                        strackSet ? "" : " SCCtrack", fname);
        return fail("Suspension comp. kinematics range%s%s missing/uncomplete (file '%s')",
                    sltzSet ? "" : " SCCltz", srtzSet ? "" : " SCCrtz", fname);
    }
    if (sccInput == Input_Left && sccLines[0] == 0)
        return fail("Suspension compliance: Missing parameters %s (file '%s')", "SCC<i>Left", fname);
    // With cross input only the cross tables are tested here; own tables that are missing
    // altogether are found point by point below.
    if (sccInput == Input_LeftRight && sccLines[1] == 0)
        return fail("Suspension compliance: Missing parameters %s(file '%s')", "SCC<i>Left2right",
                    fname);
    if (sccInput == Input_None) return 0;
    bool gap = false;
    const bool front = axlePos == Pos_Front;
    for (int set = 0; set < (sccInput == Input_LeftRight ? 2 : 1); set++)
        for (int load = 0; load < 5; load++) {
            const tComGrid &g = com[set][load];
            for (int j = 0; j < g.n2; j++)
                for (int i = 0; i < g.n1; i++) {
                    // All five loads need every point of their grid, even where the coefficients
                    // are zero. In contrast to the kinematics, the number of messages has no
                    // limit.
                    const int n = g.count[i + g.n1 * j];
                    if (n == 1) continue;
                    const char *side = set == 0 ? (front ? "front left " : "rear left ")
                                                : (front ? "front right" : "rear right");
                    LogErrF(EC_Init,
                            "%s:%d: Suspension comp. kinematics %s %s (%d, %d), expected %d time, "
                            "got %d (file '%s')",
                            fname, lineNo, LoadName[load], side, i, j, 1, n, fname);
                    gap = true;
                }
        }
    if (gap) return -1;
    // The design position: the last points not above zero on both axes of SCCFxLeft.
    const tComGrid &g0 = com[0][0];
    // With x1 = -0.1, -0.05, 0.01, 0.05 the result is index 1: there is no interpolation to zero.
    // If all points lie above zero, the first one is used.
    int i0 = 0, j0 = 0;
    for (int i = 0; i < g0.n1; i++)
        if (g0.x1[i] <= 0.0) i0 = i;
    for (int j = 0; j < g0.n2; j++)
        if (g0.x2[j] <= 0.0) j0 = j;
    for (int set = 0; set < (sccInput == Input_LeftRight ? 2 : 1); set++)
        for (int load = 0; load < 5; load++) {
            const tComGrid &g = com[set][load];
            // The design indices come from the left wheel's axes, while the cross tables may have
            // shorter ones; the limit keeps the index inside each grid.
            const int ii = std::min(i0, g.n1 - 1), jj = std::min(j0, g.n2 - 1);
            for (int r = 0; r < 6; r++) {
                // Rows without a column in SCCQuantities keep the zero that atEnd gave them, and
                // so does the vertical force column, for which there is no table.
                if (!sccPresent[r]) continue;
                const double c = g.v[r + 6 * (ii + g.n1 * jj)];
                // Own tables into the own columns of both models' source, the other set into the
                // cross columns.
                coef[0][r][LoadWrench[load] + (set == 0 ? 0 : SuspComW_n)] = c;
            }
        }
    return 0;
}

// Adds the kinematics pair first and the compliance pair after it. If the second part fails, the
// first is already in the axle's list; readMapping takes it out again.
int tReader::makeModels(tSpline_f *s1[2], tSpline2D_f *s2[2], double coef[2][6][2 * SuspComW_n])
{
    const tModelClassDesc *d = Model_Lookup(ModelClass_SuspKnC_Kin, "MapNL");
    if (d == nullptr) return fail("%s: Missing kinematics model '%s'", "Suspension KnC", "MapNL");
    if (dataKind == Kind_Linear || dataKind == Kind_Linear2D)
        return fail("%s: Corrupted kinematic configuration", "Suspension KnC");
    const bool front = axlePos == Pos_Front;
    // Three combinations have a map model: front with Spline2D, dependent rear with Spline2D and
    // independent rear with Spline. A rear axle without an AxleType line matches none of them.
    const bool usable = (front && dataKind == Kind_Spline2D) ||
                        (!front && axleType == Type_Dependent && dataKind == Kind_Spline2D) ||
                        (!front && axleType == Type_Independent && dataKind == Kind_Spline);
    if (!usable)
        return fail("%s: No map kinematics for this axle and SKCDataKind (file '%s')",
                    "Suspension KnC", fname);
    tSuspKnC_ListEntry e{};
    e.DescL = e.DescR = *d;
    for (int s = 0; s < 2; s++) {
        tSuspKnC_KinMapNL *m = KnC_Kin_MapNL_Init(s1[s] != nullptr ? 1 : 4);
        if (m == nullptr) return fail("Out of memory (file '%s')", fname);
        // The model takes over the splines. Setting the caller's pointers to null keeps atEnd from
        // deleting them a second time.
        m->Sp1D[0] = s1[s];
        m->Sp2D[0] = s2[s];
        s1[s] = nullptr;
        s2[s] = nullptr;
        m->SteerUsed = front ? 1 : 0;
        KnC_Kin_MapNL_Prepare(m);
        (s == 0 ? e.HandleL : e.HandleR) = m;
        // The flags tell the wheel which inputs its kinematics use: its own travel in each case,
        // steering at the front, and the opposite wheel's travel for a rear model with two inputs.
        tSuspMod *w = axle->Susp[s];
        w->Flags |= SuspMod_Use_q0;
        if (front) {
            w->Flags |= SuspMod_Use_q2;
            w->KnCCfgIF.Use_qSteer = 1;
        } else if (m->Mode == 4) {
            w->Flags |= SuspMod_Use_q1;
            w->KnCCfgIF.Use_qCompOpp = 1;
        }
        w->JointType = SuspJoint_FREEZXY;
        if (d->DeclQuants != nullptr) d->DeclQuants(m);
    }
    if (Susp_KnC_Add(axle, &e, 1) < 0) {
        // The list did not take the entry, so both models still belong to this function and are
        // deleted through their class.
        for (void *h : {e.HandleL, e.HandleR}) Model_OpAs<void(void *)>(d->Delete)(h);
        return fail("Out of memory (file '%s')", fname);
    }
    if (!sccKindSeen || sccInput == Input_None) return 0;

    // An optional simulation parameter picks the frame of the forces. Without it, or with 0, the
    // Fr2 variant is used.
    const bool fr1 =
        SimCore.SimParam != nullptr && iGetLongOpt(SimCore.SimParam, "Car.SuspElastoKin_FrcTrqFr1", 0) != 0;
    const char *kind = fr1 ? "CoeffConstFr1" : "CoeffConstFr2";
    const tModelClassDesc *dc = Model_Lookup(ModelClass_SuspKnC_Com, kind);
    if (dc == nullptr) return fail("%s: Missing compliance model '%s'", "Suspension KnC", kind);
    tSuspKnC_ListEntry c{};
    c.DescL = c.DescR = *dc;
    for (int s = 0; s < 2; s++) {
        tSuspKnC_Prep prep;
        Susp_KnC_PrepNew(inf, &prep, axle->Susp[s]->SuspNo, "dummy-prefix");
        tSuspKnC_ComCoeffConst *m = KnC_Com_CoeffConstFri_Init();
        if (m == nullptr) {
            if (c.HandleL != nullptr) Model_OpAs<void(void *)>(dc->Delete)(c.HandleL);
            return fail("Out of memory (file '%s')", fname);
        }
        // Both sides start from the same coefficients, those read for the left wheel; the
        // mirroring that follows makes the difference between them.
        for (int r = 0; r < 6; r++)
            for (int k = 0; k < 2 * SuspComW_n; k++) m->Coeff[r][k] = coef[0][r][k];
        // The left model keeps its own coefficients and mirrors the cross ones; the right one
        // mirrors its own and keeps the cross ones as read.
        KnC_Com_CoeffConstFri_Mirror(m, m, s == 1, s == 0, &prep, -1);
        (s == 0 ? c.HandleL : c.HandleR) = m;
        tSuspMod *w = axle->Susp[s];
        // The wheel's force frame must match the model class chosen above, otherwise the
        // coefficients would be applied to loads given in another frame.
        w->FrcFrame = fr1 ? SuspFrcFrame_Fr1 : SuspFrcFrame_Fr2;
        w->KnCCfgIF.FrcFrame = w->FrcFrame;
        if (dc->DeclQuants != nullptr) dc->DeclQuants(m);
    }
    if (Susp_KnC_Add(axle, &c, 0) < 0) {
        for (void *h : {c.HandleL, c.HandleR}) Model_OpAs<void(void *)>(dc->Delete)(h);
        return fail("Out of memory (file '%s')", fname);
    }
    return 0;
}

// Owner of the splines between the steps. Whatever makeModels has not taken over is released here,
// after success as well as after a failure in any step.
int tReader::atEnd()
{
    tSpline_f *s1[2] = {nullptr, nullptr};
    tSpline2D_f *s2[2] = {nullptr, nullptr};
    double coef[2][6][2 * SuspComW_n] = {};
    int rc = endKinematics(s1, s2);
    if (rc == 0) rc = endCompliance(coef);
    if (rc == 0) rc = makeModels(s1, s2, coef);
    for (int s = 0; s < 2; s++) {
        SpDelete_f(s1[s]);
        Sp2DDelete_f(s2[s]);
    }
    // Catches errors logged by called code that still reported success; the read then counts as
    // failed and its list entries are removed.
    if (rc == 0 && Log_nError != err0) rc = -1;
    return rc;
}

} // namespace

namespace {

// Reads through r (its file open, or NULL to open its path) and takes back what a failed read
// appended to the axle's lists.
int readMapping(tReader &r, tInfo *inf, tSuspKnC *axle)
{
    r.inf = inf;
    r.axle = axle;
    // The lists may already hold models from elsewhere. Remembering the counts limits the clean-up
    // to the entries added by this read.
    const int nKin = axle->KinList.Count, nCom = axle->ComList.Count;
    const int rc = r.run();
    if (rc != 0) {
        // Nothing of a failed read stays in the lists.
        for (tSuspKnC_List *l : {&axle->KinList, &axle->ComList}) {
            const int keep = l == &axle->KinList ? nKin : nCom;
            for (int i = keep; i < l->Count; i++) {
                // Each handle is deleted with the function from its own descriptor, and the entry
                // is cleared so that no dead pointer stays behind the shortened list.
                tSuspKnC_ListEntry &e = l->Entry[i];
                if (e.HandleL != nullptr && e.DescL.Delete != nullptr)
                    Model_OpAs<void(void *)>(e.DescL.Delete)(e.HandleL);
                if (e.HandleR != nullptr && e.DescR.Delete != nullptr)
                    Model_OpAs<void(void *)>(e.DescR.Delete)(e.HandleR);
                e = tSuspKnC_ListEntry{};
            }
            if (l->Count > keep) l->Count = keep;
        }
    }
    return rc;
}

} // namespace

// Returns 0 on success and a negative value otherwise, with the axle's lists as long as before.
// The path is only borrowed and must stay valid during the call.
int Read_SuspMapping_ASCII(tInfo *inf, tSuspKnC *axle, const char *path)
{
    tReader r;
    r.path = path;
    r.fname = path;
    return readMapping(r, inf, axle);
}

// Same reading from a buffer, with name used in messages only. The stream reads directly from the
// buffer, so the data must stay unchanged until the call returns.
int Read_SuspMapping_Mem(tInfo *inf, tSuspKnC *axle, const char *data, size_t size,
                         const char *name)
{
    tReader r;
    r.path = name;
    r.fname = name;
    // Opening a stream on zero bytes is not dependable, so empty data leaves it null and run()
    // reports an empty file. The cast is needed for the signature alone; the stream is opened for
    // reading.
    r.f = size > 0 ? fmemopen(const_cast<char *>(data), size, "r") : nullptr;
    if (size > 0 && r.f == nullptr) return -1;
    r.memory = true;
    return readMapping(r, inf, axle);
}

int Car_SuspMod_KnC_New_SuspMapping_ASCII(tInfo *inf, tSuspKnC *axle, const char *name)
{
    const char *data = SimCore.DataDir != nullptr ? SimCore.DataDir : "Data";
    std::string dir = SimCore.ProjectDir != nullptr ? SimCore.ProjectDir : "";
    // With project directory "proj" and no data directory set, the name "a.knc" gives
    // "proj/Data/Chassis/a.knc". Without a project directory the path is relative to the working
    // directory and gets no leading slash.
    const std::string path = (dir.empty() ? "" : dir + "/") + data + "/Chassis/" + name;
    return Read_SuspMapping_ASCII(inf, axle, path.c_str());
}

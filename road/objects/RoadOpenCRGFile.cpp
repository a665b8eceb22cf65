// OpenCRG file reader: the header's sections, the text and binary data, the checks, the modifiers
// and the derived reference line, into a shared tRoadCRGFile kept in the road's list. Messages
// are collected on the record and reach the road's list when the read ends. Runs while a road is
// built; names of any length, lines of any length.
#include "road/objects/RoadOpenCRGFile.h"

#include "core/rt/InfoUtils.h"
#include "road/core/ROAD_U8.h"
#include "road/core/Road.h"
#include "road/core/RoadError.h"
#include "road/core/RoadTools.h"
#include "road/objects/RoadOpenCRG.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// One absolute tolerance for lateral positions in metres, running numbers, angles and factors
// alike. A scale factor at or below it counts as not given, and one within it of 1 changes
// nothing.
constexpr double Eps = 1e-9;

// The record of the object being added and its parent, for the files a file names.
tRoadOpenCRG ParamRec = {};
// Holds the text that ParamRec.FName points to, so after any change of this string the pointer
// must be set again.
std::string ParamName;
int ParamParent = -1;

// Formats in two passes: the first only measures, the second writes. An empty result and a format
// error both give an empty string.
std::string vformat(const char *fmt, va_list ap)
{
    va_list aq;
    // The measuring call uses up its argument list, so it works on a copy and leaves ap intact for
    // the second call.
    va_copy(aq, ap);
    const int n = vsnprintf(nullptr, 0, fmt, aq);
    va_end(aq);
    if (n <= 0) return {};
    // One character more than the text, because vsnprintf also writes a terminating zero; the
    // resize below takes it off again.
    std::string s(size_t(n) + 1, '\0');
    vsnprintf(s.data(), s.size(), fmt, ap);
    s.resize(size_t(n));
    return s;
}

// The prefix names the file's slot in the road's list, so takeSlot must have set the index before
// the first message. In slot 2 a message starts with "OpenCRGFile[2]: ".
void addMsg(tRoadOpenCRGFile *f, std::vector<std::string> &list, const char *fmt, va_list ap)
{
    list.push_back("OpenCRGFile[" + std::to_string(f->index) + "]: " + vformat(fmt, ap));
}

// The road's list holds at most 1023 characters per message: a longer text is shortened
// visibly, with its full length named, never cut without a trace.
void logText(tRoadInst *road, int type, int code, const std::string &text)
{
    constexpr size_t Max = ROAD_MSG_TEXTLEN - 1;
    if (text.size() <= Max) {
        RoadAddMessage(road, type, text.c_str(), code);
        return;
    }
    const std::string tail = " [... " + std::to_string(text.size()) + " characters in all]";
    // Room is kept for the tail, so cut and tail together never exceed Max. With Max at 1023, a
    // text of 1500 characters gets a tail of 29 and keeps its first 994.
    std::string cut = text.substr(0, Max - tail.size());
    // The cut counts bytes and may fall inside a multi-byte UTF-8 character, so the length is
    // corrected before the tail is joined on. A negative result leaves the cut as it is.
    const int keep = ROAD_U8_fix_maxlen(cut.c_str(), int(cut.size()), int(cut.size()));
    if (keep >= 0) cut.resize(size_t(keep));
    RoadAddMessage(road, type, (cut + tail).c_str(), code);
}

void logf(tRoadInst *road, int type, int code, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const std::string text = vformat(fmt, ap);
    va_end(ap);
    logText(road, type, code, text);
}

// Collected messages to the road's list: errors as warnings, infos as infos (code -2).
void openCRGFileMsg(tRoadInst *road, tRoadOpenCRGFile *f)
{
    // The errors go out before the infos, so the order in which the two kinds were collected
    // relative to each other is lost. Emptying both lists afterwards keeps a second call from
    // repeating messages.
    for (const std::string &m : f->errMsgs) logText(road, ROAD_MSG_WARNING, ROAD_ERR_WARNING, m);
    for (const std::string &m : f->infoMsgs) logText(road, ROAD_MSG_INFO, ROAD_ERR_WARNING, m);
    f->errMsgs.clear();
    f->infoMsgs.clear();
}

// Tests for a prefix, not for equality: a longer key also matches a shorter name. A table searched
// with it therefore depends on its order wherever one name begins another.
bool startsWithCI(const char *text, const char *prefix)
{
    for (; *prefix; text++, prefix++)
        if (!*text || std::tolower((unsigned char)*text) != std::tolower((unsigned char)*prefix))
            return false;
    return true;
}

// Line ends are not skipped, so callers can still recognise an empty line by the '\n' or '\r' it
// stops at.
const char *skipBlanks(const char *p)
{
    while (*p == ' ' || *p == '\t') p++;
    return p;
}

// First token of p up to one of the delimiters.
std::string token(const char *p, const char *delims)
{
    // Without a delimiter in the text the token is the whole rest; an empty delims asks for
    // exactly that.
    const char *e = p;
    while (*e && !strchr(delims, *e)) e++;
    return std::string(p, e);
}

// The list is indexed by the option code itself. Growing it fills the gap with entries marked as
// not set: code 24 on a list of 4 entries makes it 25 long, with 4 to 23 unset. A repeated code
// replaces the earlier value.
void setOpt(std::vector<tRoadOpenCRGOpt> &list, int code, int isReal, double v, int iv)
{
    if (int(list.size()) <= code) {
        const size_t old = list.size();
        list.resize(size_t(code) + 1);
        for (size_t k = old; k < list.size(); k++) list[k] = {int(k), 0, 0.0, 0, 0};
    }
    list[size_t(code)] = {code, isReal, v, iv, 1};
}

// An option that was not set and one set to 0 both give 0. The callers here take 0 as "no factor",
// so they need not tell the two apart.
double optValue(const std::vector<tRoadOpenCRGOpt> &list, int code)
{
    if (code >= int(list.size()) || !list[size_t(code)].isSet) return 0;
    const tRoadOpenCRGOpt &o = list[size_t(code)];
    return o.isReal ? o.value : o.intValue;
}

// The range of an integer option or modifier code; false for a real one (or none).
bool integerOption(int code, int *lo, int *hi)
{
    // For a code without an integer range lo and hi stay untouched; the callers start them at 0
    // and -1, an empty range.
    switch (code) {
    case 1: case 2: *lo = 0, *hi = 4; return true;
    case 13: *lo = 0, *hi = 1; return true;
    case 27: *lo = 0, *hi = 2; return true;
    default: return false;
    }
}

// ---- header ----

struct tKey {
    const char *name;
    // 0 marks a key that is known but has no effect: readOptKey demands a value for it and then
    // stores nothing.
    int code;
};

// States of the header reader. ST_BETWEEN is the state outside a section, at the start and after a
// closing line; only there can a new section open. Lines under ST_UNKNOWN, ST_MPRO and ST_CT are
// passed over up to the next line that starts with '$'.
enum { ST_UNKNOWN = 0, ST_CRG = 1, ST_MPRO = 2, ST_CT = 3, ST_KD = 4, ST_DATA = 5, ST_OPTS = 6,
       ST_MODS = 7, ST_FILE = 8, ST_BETWEEN = 9 };

// The first matching prefix wins, so "$ROAD_CRG" has to stand behind the four longer names that
// begin with it. Placed first, it would take "$ROAD_CRG_MODS" for a plain $ROAD_CRG section.
const tKey Sections[] = {{"$ROAD_CRG_MODS", ST_MODS}, {"$ROAD_CRG_OPTS", ST_OPTS},
                         {"$ROAD_CRG_FILE", ST_FILE}, {"$ROAD_CRG_MPRO", ST_MPRO},
                         {"$ROAD_CRG", ST_CRG},       {"$CT", ST_CT},
                         {"$KD_DEFINITION", ST_KD},   {"$$$$", ST_DATA}};

const tKey OptKeys[] = {
    {"border_mode_u", 1}, {"border_mode_v", 2}, {"border_offset_u", 5}, {"border_offset_v", 6},
    {"border_smooth_ubeg", 7}, {"border_smooth_uend", 8}, {"refline_contiation", 13},
    {"refline_search_far", 12}, {"refline_search_close", 11}, {"refline_search_u", 9},
    {"refline_search_ufrac", 10}, {"warn_msgs", 0}, {"warn_curv_local", 0},
    {"warn_curv_global", 0}, {"log_msgs", 0}, {"log_eval", 0}, {"log_eval_freq", 0},
    {"log_hist", 0}, {"log_hist_freq", 0}, {"log_stat", 0}, {"log_stat_freq", 0},
    {"check_eps", 0}, {"check_inc", 0}, {"check_tol", 0}};

// Order matters here too: refpoint_u_fraction and refpoint_u_offset stand before refpoint_u, and
// likewise for v, since the shorter name is a prefix of the longer ones.
const tKey ModKeys[] = {
    {"scale_z_grid", 21}, {"scale_slope", 22}, {"scale_banking", 23}, {"scale_length", 24},
    {"scale_width", 25}, {"scale_curvature", 26}, {"grid_nan_mode", 27}, {"grid_nan_offset", 28},
    {"refline_offset_x", 39}, {"refline_offset_y", 40}, {"refline_offset_z", 41},
    {"refline_offset_phi", 42}, {"refpoint_u_fraction", 33}, {"refpoint_u_offset", 34},
    {"refpoint_u", 32}, {"refpoint_v_fraction", 30}, {"refpoint_v_offset", 31},
    {"refpoint_v", 29}, {"refpoint_x", 35}, {"refpoint_y", 36}, {"refpoint_z", 0},
    {"refpoint_phi", 0}};

// Key and value of a key line; false for a key without value (the key is in key).
bool keyValue(const char *p, std::string &key, std::string &value)
{
    // The key runs to the first blank, so a colon written directly behind it stays part of it; the
    // prefix comparison still finds the name. "SCALE_LENGTH = 2.0 ! note" gives the key
    // "SCALE_LENGTH" and the value "2.0".
    key = token(p, " \t\r\n");
    const char *v = p + key.size();
    while (*v == ' ' || *v == '\t' || *v == ':' || *v == '=') v++;
    value = token(v, " :=\t\r\n");
    return !value.empty();
}

// A $ROAD_CRG key line; 0 or -1.
int readCRGKey(tRoadOpenCRGFile *f, const char *p)
{
    std::string key, value;
    const bool has = keyValue(p, key, value);
    struct tTarget {
        const char *name;
        // NULL for a key that is recognised and needs a value, but whose value goes nowhere.
        double *target;
        // Bit that records in hdrFlags that the header gave this value, so later steps can tell a
        // given 0 from a default; 0 where nobody asks.
        int flag;
    };
    const tTarget keys[] = {{"reference_line_start_u", &f->uStart, 0},
                            {"reference_line_start_x", &f->xStart, 0},
                            {"reference_line_start_y", &f->yStart, 0},
                            {"reference_line_start_z", &f->zStart, ROAD_CRGH_STARTZ},
                            {"reference_line_start_phi", &f->phiStart, ROAD_CRGH_STARTPHI},
                            {"reference_line_start_b", &f->bankStart, 0},
                            {"reference_line_start_s", &f->slopeStart, 0},
                            {"reference_line_end_u", &f->uEnd, ROAD_CRGH_ENDU},
                            {"reference_line_end_x", &f->xEnd, ROAD_CRGH_ENDX},
                            {"reference_line_end_y", &f->yEnd, ROAD_CRGH_ENDY},
                            {"reference_line_end_z", &f->zEnd, ROAD_CRGH_ENDZ},
                            {"reference_line_end_phi", &f->phiEnd, ROAD_CRGH_ENDPHI},
                            {"reference_line_end_b", &f->bankEnd, ROAD_CRGH_ENDBANK},
                            {"reference_line_end_s", &f->slopeEnd, ROAD_CRGH_ENDSLOPE},
                            {"reference_line_increment", &f->uInc, 0},
                            {"long_section_v_right", &f->vRight, 0},
                            {"long_section_v_left", &f->vLeft, 0},
                            {"long_section_v_increment", &f->vInc, 0},
                            {"reference_line_offset_x", nullptr, 0},
                            {"reference_line_offset_y", nullptr, 0},
                            {"reference_line_offset_z", nullptr, 0},
                            {"reference_line_offset_phi", nullptr, 0}};
    for (const tTarget &k : keys) {
        if (!startsWithCI(key.c_str(), k.name)) continue;
        if (!has)
            return crgReadAddErrMsg(f, "    Reading '$ROAD_CRG' - line %d, missing value for '%s'",
                                    f->lineNo, key.c_str());
        // The value is a number as a whole (up to a comment): text is not read as 0.
        double x = 0;
        // A comment may follow the number without a blank, as in "2.5!note", and would then still
        // be part of the value; it is cut off before the conversion.
        if (k.target && iTextNumber(value.substr(0, value.find('!')).c_str(), &x) != 1)
            return crgReadAddErrMsg(f, "    Reading '$ROAD_CRG' - line %d, '%s' is not a number for '%s'",
                                    f->lineNo, value.c_str(), key.c_str());
        if (k.target) *k.target = x;
        f->hdrFlags |= k.flag;
        return 0;
    }
    // A key that matches no name is passed over without a message, so additional keys do not make
    // a header fail.
    return 0;
}

// An option or modifier key line; 0 or -1.
int readOptKey(tRoadOpenCRGFile *f, const char *p, bool mods)
{
    std::string key, value;
    const bool has = keyValue(p, key, value);
    const tKey *begin = mods ? ModKeys : OptKeys;
    const tKey *end = mods ? std::end(ModKeys) : std::end(OptKeys);
    for (const tKey *k = begin; k != end; k++) {
        if (!startsWithCI(key.c_str(), k->name)) continue;
        if (!has)
            return crgReadAddErrMsg(f, "    Reading '%s' - line %d, missing value for '%s'",
                                    mods ? "$ROAD_CRG_MODS" : "$ROAD_CRG_OPTS", f->lineNo,
                                    key.c_str());
        if (k->code == 0) return 0;
        if (crgReadSetOptMode(mods ? f->mods : f->opts, k->code, value.c_str()) == 0) return 0;
        // A modifier of no effect here that is out of its range or no number is left out, as
        // the samples of the format's own tools write some ("2.000000000+e00"); one that scales
        // the surface must be a number, and an option out of its range fails the header.
        const bool scales = k->code >= 21 && k->code <= 26;
        if (mods && !scales) return 0;
        // The range is looked up again only to word the message: the refusal itself has already
        // come from crgReadSetOptMode.
        int lo = 0, hi = -1;
        const bool whole = integerOption(k->code, &lo, &hi);
        char form[64];
        if (whole)
            snprintf(form, sizeof form, "a whole number from %d to %d", lo, hi);
        else
            snprintf(form, sizeof form, "a number");
        return crgReadAddErrMsg(f, "    Reading '%s' - line %d, value '%s' of '%s' is not %s",
                                mods ? "$ROAD_CRG_MODS" : "$ROAD_CRG_OPTS", f->lineNo,
                                value.c_str(), key.c_str(), form);
    }
    return 0;
}

// A $KD_DEFINITION line; 0 or -1.
int readKDLine(tRoadOpenCRGFile *f, const char *p)
{
    if (startsWithCI(p, "U:")) return 0;
    if (startsWithCI(p, "#:")) {
        const std::string fmt = token(p + 2, " \t\r\n!");
        const std::string four = fmt.substr(0, 4);
        // Each letter says one thing (long or kernel records, real or double values, formatted
        // or binary, interchangeable): a word of other letters would read text as binary data.
        if (four.size() < 4 || !strchr("LK", four[0]) || !strchr("RD", four[1]) ||
            !strchr("FB", four[2]) || four[3] != 'I')
            return crgReadAddErrMsg(f,
                                    "    Reading '$KD_Definition' - line %d, unknown format "
                                    "'%s': the letters are L or K, R or D, F or B, and I "
                                    "(LRFI, LDFI, KRBI, KDBI)",
                                    f->lineNo, fmt.c_str());
        crgReadAddInfoMsg(f, "    Reading '$KD_Definition' - line %d, format '%s'", f->lineNo,
                          four.c_str());
        // The format is rebuilt from nothing, so no bit of the default (binary, single, kernel)
        // survives. "LDFI" gives long, double and text, which means fields of 20 characters;
        // "KRBI" gives kernel, single and binary, 4 bytes per value.
        f->format = (four[0] == 'L' ? ROAD_CRGF_LONG : ROAD_CRGF_KERNEL) |
                    (four[1] == 'D' ? ROAD_CRGF_DOUBLE : ROAD_CRGF_SINGLE) |
                    (four[2] == 'F' ? ROAD_CRGF_TEXT : ROAD_CRGF_BINARY);
        return 0;
    }
    if (!startsWithCI(p, "D:")) return 0;
    // The column is counted before the kind of channel is known. A definition that is neither a
    // long section nor a reference line is ignored below but still takes its place in the record;
    // uncounted, it would shift the columns that follow.
    const int col = f->nColumns++;
    const char *d = skipBlanks(p + 2);
    // Comments end every search within the line.
    const std::string text = token(d, "!");
    const char *t = text.c_str();
    // The search returns the text behind the match, so each step goes on from there. "long section
    // at v = -1.50,m" takes the number behind '=' and sets LSPOS; "long section 3,m" takes the
    // running number and sets LSNUM. readData refuses a file that mixes the two.
    if (const char *ls = crgReadFindToken(t, "long section")) {
        const char *from;
        if (const char *at = crgReadFindToken(ls, "at v ")) {
            const char *eq = strchr(at, '=');
            if (!eq)
                return crgReadAddErrMsg(f, "    Reading '$KD_Definition' - line %d, invalid long "
                                           "section definition, missing '='", f->lineNo);
            from = eq + 1;
            f->hdrFlags |= ROAD_CRGH_LSPOS;
        } else {
            from = ls;
            f->hdrFlags |= ROAD_CRGH_LSNUM;
        }
        // The position (or running number) is the text up to the unit's ',', one number as a
        // whole: a missing one is not 0, "1.5x" not 1.5.
        const char *q = strchr(from, ',');
        if (!q || q[1] != 'm')
            return crgReadAddErrMsg(f, "    Reading '$KD_Definition' - line %d, invalid or missing "
                                       "unit in long section definition", f->lineNo);
        const std::string number(from, q);
        double v = 0;
        if (iTextNumber(number.c_str(), &v) != 1 || !std::isfinite(v))
            return crgReadAddErrMsg(f, "    Reading '$KD_Definition' - line %d, '%s' is not a "
                                       "number for the long section",
                                    f->lineNo, token(skipBlanks(number.c_str()), "").c_str());
        // Sorted insertion keeps vPos ascending whatever the order in the file, and colLS moves
        // along with it. Sections at v = 1, 0, -1 in columns 0, 1, 2 end as vPos {-1, 0, 1} and
        // colLS {2, 1, 0}. Equal positions are both kept here and refused by readData's checks of
        // the v axis.
        size_t k = 0;
        while (k < f->vPos.size() && f->vPos[k] < v - Eps) k++;
        f->vPos.insert(f->vPos.begin() + std::ptrdiff_t(k), v);
        f->colLS.insert(f->colLS.begin() + std::ptrdiff_t(k), col);
        return 0;
    }
    if (!startsWithCI(t, "reference line")) return 0;
    const char *r = t + strlen("reference line");
    struct tChannel {
        const char *match;
        int flag;
        const char *unit;
        int *col;
    };
    // The names are searched as substrings, in this order. That works because "phi", "banking" and
    // "slope" contain none of the letters x, y and u, so a one-letter name cannot match inside
    // them.
    const tChannel channels[] = {{"x", ROAD_CRGC_X, "m", &f->colX},
                                 {"y", ROAD_CRGC_Y, "m", &f->colY},
                                 {"u", ROAD_CRGC_U, "m", &f->colU},
                                 {"phi", ROAD_CRGC_PHI, "rad", &f->colPhi},
                                 {"banking", ROAD_CRGC_BANK, "m/m", &f->colBank},
                                 {"slope", ROAD_CRGC_SLOPE, "m/m", &f->colSlope}};
    for (const tChannel &c : channels) {
        const char *m = crgReadFindToken(r, c.match);
        if (!m) continue;
        m = skipBlanks(m);
        if (*m != ',')
            return crgReadAddErrMsg(f, "    Reading '$KD_Definition' -  line %d, syntax error",
                                    f->lineNo);
        const std::string unit = token(skipBlanks(m + 1), " ,\t\r\n");
        // The unit must match exactly, upper and lower case included, since no value is converted
        // later: phi goes straight into cos and sin, banking is multiplied by a v in metres and
        // slope by the increment.
        if (unit != c.unit)
            return crgReadAddErrMsg(f, "    Reading '$KD_Definition' - line %d, wrong or invalid "
                                       "unit %d", f->lineNo, col + 1);
        *c.col = col;
        f->chFlags |= c.flag;
        return 0;
    }
    return crgReadAddErrMsg(f, "    Reading '$KD_Definition' - line %d, invalid or unknown "
                               "channel type", f->lineNo);
}

// The path of a $ROAD_CRG_FILE line with its variables replaced; false when a variable is not
// set (or too long for the environment wrapper) or a '$' ends the path.
bool expandPath(const std::string &tok, std::string &out)
{
    out.clear();
    for (size_t k = 0; k < tok.size();) {
        if (tok[k] != '$') {
            out += tok[k++];
            continue;
        }
        // A variable's name reaches from '$' to the next '/', and the '/' itself stays in the
        // path. With DATA set to "/srv", "$DATA/crg/a.crg" becomes "/srv/crg/a.crg". A '$' with no
        // name behind it gives false, which is how the caller sees the closing line.
        const size_t e = tok.find('/', k + 1);
        const std::string var = tok.substr(k + 1, e == std::string::npos ? std::string::npos : e - k - 1);
        if (var.empty()) return false;
        const char *val = ROAD_U8_getenv(var.c_str());
        if (!val) return false;
        out += val;
        k = e == std::string::npos ? tok.size() : e;
    }
    return true;
}

// One line of a $ROAD_CRG_FILE section; true when it closed the section.
bool readFileLine(tRoadInst *road, tRoadOpenCRGFile *f, const char *p, std::string &name)
{
    const std::string tok = token(skipBlanks(p), " \t\r\n!");
    crgReadAddInfoMsg(f, "    Include file with the following parameters file = '%s' done = %d",
                      tok.c_str(), 0);
    std::string path;
    const bool ok = expandPath(tok, path);
    if (ok) {
        // The parts are joined without a separator, so one path may be spread over several lines.
        // It stays open until the closing line adds it as an object.
        name += path;
        return false;
    }
    // A line that cannot be expanded and does not begin with '$' is only reported; the section
    // stays open.
    if (tok.empty() || tok[0] != '$') {
        crgReadAddErrMsg(f, "    Reading '$ROAD_CRG_FILE' - line %d, failed to add OpenCRG file "
                            "'%s'", f->lineNo, tok.c_str());
        return false;
    }
    // The closing line: the collected name is added as an object of its own.
    crgReadAddInfoMsg(f, "    Include file with the following parameters file = '%s' done = %d",
                      tok.c_str(), 1);
    // The named file is added with the parameters and the parent of the current object, apart from
    // the name. Copies are taken first because the nested add replaces ParamRec, ParamName and
    // ParamParent.
    tRoadOpenCRG rec = ParamRec;
    const std::string keepName = ParamName;
    const int parent = ParamParent;
    std::string collected;
    // The swap empties the caller's name, so another $ROAD_CRG_FILE section starts afresh. The
    // record's FName points into collected, which must live until the add has returned.
    collected.swap(name);
    rec.FName = collected.data();
    const int id = RoadAddOpenCRG(road, parent, &rec);
    // The add stored its own parameters: the ones of this file's object come back.
    ParamName = keepName;
    ParamParent = parent;
    ParamRec.FName = ParamName.data();
    crgReadAddInfoMsg(f, "    Added referenced OpenCRG file '%s' -> new object %d",
                      collected.c_str(), id);
    // A named file that fails leaves a message on this one but does not fail its header: the
    // section counts as closed either way.
    if (id < 0)
        crgReadAddErrMsg(f, "    Reading '$ROAD_CRG_FILE' - line %d, failed to add OpenCRG file "
                            "'%s'", f->lineNo, tok.c_str());
    return true;
}

// Reads a line of any length with its terminator; false at the end of the file.
bool readLine(FILE *fp, std::string &line)
{
    line.clear();
    char buf[1024];
    while (fgets(buf, sizeof buf, fp)) {
        line += buf;
        // A chunk without '\n' is either a piece of a longer line or the last line of the file, so
        // reading goes on to find out. A last line without a terminator still counts as a line.
        if (!line.empty() && line.back() == '\n') return true;
    }
    return !line.empty();
}

// The header: 0 (data follow), 1 (no data section), -1 (failed).
int crgReadReadFileSections(tRoadInst *road, FILE *fp, tRoadOpenCRGFile *f)
{
    std::string line, fileName;
    f->parseState = ST_BETWEEN;
    while (readLine(fp, line)) {
        f->lineNo++;
        const char *p = skipBlanks(line.c_str());
        // Empty lines and lines starting with '*' are skipped in each state, also inside sections.
        if (!*p || *p == '\n' || *p == '\r' || *p == '*') continue;
        // Must come before the general test for '$' below: here a line starting with '$' may be a
        // path that begins with a variable, and only readFileLine can tell that from the closing
        // line.
        if (f->parseState == ST_FILE) {
            if (readFileLine(road, f, p, fileName)) f->parseState = ST_BETWEEN;
            continue;
        }
        if (f->parseState != ST_BETWEEN) {
            // The line with '$' ends the section and is used up by that. It is not looked at as
            // the header of a new section; that has to come on a later line.
            if (*p == '$') {
                f->parseState = ST_BETWEEN;
                continue;
            }
            int rc = 0;
            switch (f->parseState) {
            case ST_CRG: rc = readCRGKey(f, p); break;
            case ST_OPTS: rc = readOptKey(f, p, false); break;
            case ST_MODS: rc = readOptKey(f, p, true); break;
            case ST_KD: rc = readKDLine(f, p); break;
            default: break; // comment text, projection and unknown sections are skipped
            }
            if (rc != 0) return -1;
            continue;
        }
        const std::string tok = token(p, " \t\r\n");
        int state = ST_UNKNOWN;
        for (const tKey &s : Sections)
            if (startsWithCI(tok.c_str(), s.name)) {
                state = s.code;
                break;
            }
        if (state == ST_DATA) {
            f->parseState = ST_DATA;
            const bool dbl = (f->format & ROAD_CRGF_DOUBLE) != 0;
            const bool text = (f->format & ROAD_CRGF_TEXT) != 0;
            // Bytes of one record: 5 channels take 50 in LRFI and 40 in KDBI. For binary data this
            // is the size of each read; for text it only serves to estimate the number of rows,
            // since readText goes by fields and lines.
            f->recLen = f->nColumns * (text ? (dbl ? 20 : 10) : (dbl ? 8 : 4));
            f->recVal.assign(size_t(f->nColumns), 0.0);
            return 0;
        }
        // An unknown section is reported but not fatal: its lines are skipped until a line
        // starting with '$' closes it.
        if (state == ST_UNKNOWN)
            crgReadAddErrMsg(f, "    Reading '%s' - line %d, unknown section type '%s'", tok.c_str(),
                             f->lineNo, tok.c_str());
        // Starting over from the defaults means that a second section of the same kind drops what
        // the first one had set.
        if (state == ST_OPTS) crgReadInitOptMode(f->opts);
        if (state == ST_MODS) crgReadInitOptMode(f->mods);
        f->parseState = state;
    }
    // No error in itself: such a file can consist of $ROAD_CRG_FILE sections alone, whose files
    // have been added by now.
    crgReadAddInfoMsg(f, "    Reading CRG header - file does not contain a data section");
    return 1;
}

// ---- data ----

// A field's text with Fortran's exponent letter (1.5D+02) as the one the decimal conversion
// takes.
std::string dExponent(std::string field)
{
    for (char &c : field)
        if (c == 'd' || c == 'D') c = 'e';
    return field;
}

bool validField(const char *p, int n)
{
    // strchr also finds the zero that ends its string, so a zero byte would pass as valid without
    // the separate test. The letter check keeps out words such as "inf" and hexadecimal forms
    // before the conversion sees them.
    for (int k = 0; k < n; k++)
        if (!strchr("0123456789+-.eEdD ", p[k]) || !p[k]) return false;
    return true;
}

// Builds the value by shifts, high byte first, so the host's byte order plays no part. The bytes
// 3F C0 00 00 give 0x3FC00000, which is 1.5.
double bigEndianValue(const unsigned char *b, bool dbl)
{
    if (dbl) {
        uint64_t u = 0;
        for (int k = 0; k < 8; k++) u = (u << 8) | b[k];
        // Tests the upper half as a signed number: from 0x7ff80000 on it is a NaN. Infinity has
        // 0x7ff00000 there and passes through, so that readBinary can refuse it instead of having
        // it filled as a missing value.
        if (int32_t(uint32_t(u >> 32)) > 0x7ff7ffff) return NAN;
        double v;
        memcpy(&v, &u, 8);
        return v;
    }
    uint32_t u = 0;
    for (int k = 0; k < 4; k++) u = (u << 8) | b[k];
    if ((u & 0x7fc00000u) == 0x7fc00000u) return NAN;
    float v;
    memcpy(&v, &u, 4);
    return v;
}

// The first value starts the range, so lo and hi need no start values of their own. A later one
// moves a limit only when it lies beyond it by more than Eps.
void widen(double d, bool first, double &lo, double &hi)
{
    if (first) {
        lo = hi = d;
        return;
    }
    if (d < lo - Eps) lo = d;
    if (d > hi + Eps) hi = d;
}

// One complete record into the arrays.
void storeRecord(tRoadOpenCRGFile *f)
{
    const std::vector<double> &r = f->recVal;
    // Each record adds one entry to x, y, phi, bank and slope and one row to the grid, so i is the
    // index in them all.
    const int i = f->nU++;
    if (f->chFlags & ROAD_CRGC_U) {
        const double u = r[size_t(f->colU)];
        f->uCh.push_back(u);
        if (i == 0)
            f->uStart = u;
        else
            widen(u - f->lastU, i == 1, f->minDu, f->maxDu);
        f->lastU = u;
    }
    if ((f->chFlags & ROAD_CRGC_X) && (f->chFlags & ROAD_CRGC_Y)) {
        const double x = r[size_t(f->colX)], y = r[size_t(f->colY)];
        if (i > 0) {
            // The x and y channels serve for the length and the spacing of the line. The points
            // themselves are computed anew in readData from the headings and the increment.
            const double ds = std::hypot(x - f->lastX, y - f->lastY);
            widen(ds, i == 1, f->minDs, f->maxDs);
            f->sumDs += ds;
        }
        f->lastX = x, f->lastY = y;
        f->x.push_back(x), f->y.push_back(y);
    } else {
        // Placeholders that keep one entry per record; readData computes the real points.
        f->x.push_back(0), f->y.push_back(0);
    }
    // colLS is sorted by v, so a grid row runs from the smallest v to the largest whatever the
    // order of the file's columns.
    for (size_t k = 0; k < f->colLS.size(); k++) {
        double z = r[size_t(f->colLS[k])];
        if (!std::isfinite(z)) {
            f->nMissing++;
            z = NAN;
        } else {
            // Limits of the values as read: before the reference line's height, the banking and
            // the modifiers are applied.
            f->zMin = std::min(f->zMin, z), f->zMax = std::max(f->zMax, z);
        }
        if (f->isDouble)
            f->gridD.push_back(z);
        else
            f->gridF.push_back(float(z));
    }
    // The heading of a record is the direction of the step that leads to it. The first record has
    // no such step and takes the header's start heading.
    f->phi.push_back(i == 0 || f->colPhi < 0 ? f->phiStart : r[size_t(f->colPhi)]);
    f->bank.push_back(f->colBank < 0 ? f->bankStart : r[size_t(f->colBank)]);
    f->slope.push_back(f->colSlope < 0 ? f->slopeStart : r[size_t(f->colSlope)]);
}

// A value that is neither a number nor what the format calls missing (an infinity, a field of
// text): named with its row (the record, from 1), its column (the channel, from 1) and the file;
// -1. It is no missing value to be filled from its neighbours: the file says something else.
int notFinite(tRoadOpenCRGFile *f, const std::string &text, int column)
{
    return crgReadAddErrMsg(f,
                            "    Reading data - value '%s' of row %d, column %d is no finite "
                            "number, file '%s'",
                            text.c_str(), f->nU + 1, column + 1, f->path.c_str());
}

// The binary records; 0, or -1 (message added) at an infinite value. NaN is the format's
// missing value.
int readBinary(FILE *fp, tRoadOpenCRGFile *f)
{
    const bool dbl = (f->format & ROAD_CRGF_DOUBLE) != 0;
    const size_t w = dbl ? 8 : 4;
    std::vector<unsigned char> buf(size_t(f->recLen));
    // The test of recLen prevents an endless loop: reading 0 bytes would always "succeed". An
    // incomplete record at the end stops the loop and is not stored.
    while (f->recLen > 0 && fread(buf.data(), 1, buf.size(), fp) == buf.size()) {
        for (int c = 0; c < f->nColumns; c++) {
            const double v = bigEndianValue(&buf[size_t(c) * w], dbl);
            if (std::isinf(v)) return notFinite(f, v > 0 ? "inf" : "-inf", c);
            f->recVal[size_t(c)] = v;
        }
        storeRecord(f);
    }
    return 0;
}

// The text records; 0, or -1 (message added) at a line whose values do not fit the channels
// declared: one that holds values beyond the end of a record, which a record of another number
// of channels would have taken.
int readText(FILE *fp, tRoadOpenCRGFile *f)
{
    const int width = (f->format & ROAD_CRGF_DOUBLE) ? 20 : 10;
    std::string line;
    // Fields read so far of the current record. It lives across lines because a record may be
    // wrapped: 10 channels of 10 characters can stand as 8 on one line and 2 on the next. A new
    // record always starts on a new line.
    int have = 0;
    std::string field;
    int lineNo = f->lineNo;
    while (f->nColumns > 0 && readLine(fp, line)) {
        lineNo++;
        size_t p = 0;
        while (p < line.size() && (line[p] == '\n' || line[p] == '\r')) p++;
        // The line still carries its '\n', so more than a field's width must be left. What remains
        // after the last whole field is the line end, and the record goes on with the next line.
        while (line.size() - p > size_t(width) && have < f->nColumns) {
            const char *s = line.c_str() + p;
            double v = NAN;
            // A field of blanks reads 0, one that begins with '*' is the format's placeholder of
            // a missing value; any other is a finite number as a whole, or refused by its row,
            // column and file ("inf", "1e999", "1.2.3", a word: no missing value to be filled).
            field.assign(s, size_t(width));
            const size_t first = field.find_first_not_of(' ');
            if (first == std::string::npos)
                v = 0;
            else if (field[first] != '*' &&
                     (!validField(s, width) || iTextNumber(dExponent(field).c_str(), &v) != 1 ||
                      !std::isfinite(v)))
                return notFinite(f, token(field.c_str() + first, " \r\n"), have);
            f->recVal[size_t(have++)] = v;
            p += size_t(width);
        }
        if (have == f->nColumns) {
            storeRecord(f);
            have = 0;
            const size_t rest = line.find_first_not_of(" \t\r\n", p);
            if (rest != std::string::npos)
                return crgReadAddErrMsg(f,
                                        "    Reading data - line %d, values beyond the record of "
                                        "%d channels that $KD_Definition declares: '%s'",
                                        lineNo, f->nColumns,
                                        token(line.c_str() + rest, "\r\n").c_str());
        }
    }
    return 0;
}

// Missing values: the last valid value to its left, at the start the row's first valid value,
// a row without any the last valid value of the rows before (0 when none).
void fillMissing(tRoadOpenCRGFile *f)
{
    double carry = 0;
    for (int i = 0; i < f->nU; i++) {
        auto at = [&](int j) -> double { return roadOpenCRGFileZ(f, i, j); };
        auto put = [&](int j, double v) {
            // Row by row, nV values each: row 2, column 3 of a grid 5 wide is entry 13.
            const size_t k = size_t(i) * size_t(f->nV) + size_t(j);
            if (f->isDouble)
                f->gridD[k] = v;
            else
                f->gridF[k] = float(v);
        };
        int first = -1;
        for (int j = 0; j < f->nV && first < 0; j++)
            if (!std::isnan(at(j))) first = j;
        if (first < 0) {
            for (int j = 0; j < f->nV; j++) put(j, carry);
            continue;
        }
        // Starting from the first valid value fills the gap before it as well. A row {NaN, 2, NaN,
        // 5} becomes {2, 2, 2, 5} and carries 5 on; a following row without any value is filled
        // with 5.
        double last = at(first);
        for (int j = 0; j < f->nV; j++) {
            if (std::isnan(at(j)))
                put(j, last);
            else
                last = at(j);
        }
        carry = last;
    }
}

// Passes each value as double, with its row and column, and stores the result in whichever grid is
// in use. In the single-precision grid it is rounded after every pass.
template <class F> void eachGrid(tRoadOpenCRGFile *f, F fn)
{
    for (int i = 0; i < f->nU; i++)
        for (int j = 0; j < f->nV; j++) {
            const size_t k = size_t(i) * size_t(f->nV) + size_t(j);
            if (f->isDouble)
                f->gridD[k] = fn(i, j, f->gridD[k]);
            else
                f->gridF[k] = float(fn(i, j, double(f->gridF[k])));
        }
}

// False for 0 (which is also "not set"), for negative values and for 1, so such a modifier leaves
// the data unchanged.
bool isFactor(double f)
{
    return f > Eps && std::fabs(f - 1) > Eps;
}

// Steps 6 to 15 of the read after the header; 0 or -1 (messages added).
int readData(FILE *fp, long dataPos, tRoadOpenCRGFile *f)
{
    f->phiCh = (f->chFlags & ROAD_CRGC_PHI) ? 1 : 0;
    f->slopeCh = (f->chFlags & ROAD_CRGC_SLOPE) ? 1 : 0;
    f->bankCh = (f->chFlags & ROAD_CRGC_BANK) ? 1 : 0;
    // Consistency.
    const bool hasX = f->chFlags & ROAD_CRGC_X, hasY = f->chFlags & ROAD_CRGC_Y;
    // The message functions return -1, so one assignment both records the text and marks the
    // failure.
    int bad = 0;
    if (hasX != hasY)
        bad = crgReadAddErrMsg(f, "    Checking consistency - OpenCRG reference line error: x and y "
                                  "must be both (un)defined");
    else if (f->vPos.size() < 2)
        bad = crgReadAddErrMsg(f, "    Checking consistency - no or insufficient long section data "
                                  "available");
    else if ((f->hdrFlags & ROAD_CRGH_LSPOS) && (f->hdrFlags & ROAD_CRGH_LSNUM))
        bad = crgReadAddErrMsg(f, "    Checking consistency - invalid long section definition");
    if (bad) return crgReadAddErrMsg(f, "    Checking OpenCRG consistency failed");
    f->nV = int(f->vPos.size());

    // The v axis.
    if (f->hdrFlags & ROAD_CRGH_LSPOS) {
        double lo = 1e300, hi = 0;
        for (int k = 1; k < f->nV; k++) {
            const double d = f->vPos[size_t(k)] - f->vPos[size_t(k - 1)];
            lo = std::min(lo, d), hi = std::max(hi, d);
        }
        if (lo < 1e-6) {
            crgReadAddErrMsg(f, "    Init v using exact position - long section definition spacing "
                                "too small %g", lo);
            return crgReadAddErrMsg(f, "    Initializing OpenCRG v failed");
        }
        f->vRight = f->vPos[0];
        // Spacings that agree within 0.1 % are taken as equal and the positions are evened out:
        // -1, -0.4999, 0 have spacings of 0.5001 and 0.4999 and become -1, -0.5, 0 with vInc 0.5.
        // Otherwise the positions stay as given.
        if ((hi - lo) / lo < 0.001) {
            f->vInc = (f->vPos.back() - f->vPos[0]) / (f->nV - 1);
            for (int k = 0; k < f->nV; k++) f->vPos[size_t(k)] = f->vPos[0] + k * f->vInc;
        }
    } else if (f->hdrFlags & ROAD_CRGH_LSNUM) {
        // Numbered sections must be 1 to nV without gap or repeat; after the sorting, entry k has
        // to hold k + 1. Then the numbers are replaced by positions: with vRight -1.5 and vInc
        // 0.5, number 1 lies at -1.5 and number 4 at 0.
        for (int k = 0; k < f->nV; k++)
            if (std::fabs(f->vPos[size_t(k)] - (k + 1)) > Eps) {
                crgReadAddErrMsg(f, "    Init v using index - inconsistent long section members");
                return crgReadAddErrMsg(f, "    Initializing OpenCRG v failed");
            }
        for (int k = 0; k < f->nV; k++) f->vPos[size_t(k)] = f->vRight + k * f->vInc;
    } else {
        crgReadAddErrMsg(f, "    Init v - failed, missing definition");
        return crgReadAddErrMsg(f, "    Initializing OpenCRG v failed");
    }
    f->vLeft = f->vPos.back();
    f->vValid = 1;

    // The records.
    f->isDouble = (f->format & ROAD_CRGF_DOUBLE) != 0;
    // The file size serves only to reserve memory for the expected rows. The position must then go
    // back to the first data byte, or nothing would be read.
    fseek(fp, 0, SEEK_END);
    const long size = ftell(fp);
    fseek(fp, dataPos, SEEK_SET);
    if (f->recLen > 0 && size > dataPos) {
        const size_t rows = size_t(size - dataPos) / size_t(f->recLen) + 1;
        if (f->isDouble)
            f->gridD.reserve(rows * size_t(f->nV));
        else
            f->gridF.reserve(rows * size_t(f->nV));
    }
    if (f->format & ROAD_CRGF_TEXT) {
        if (readText(fp, f) < 0)
            return crgReadAddErrMsg(f, "    Reading OpenCRG data section failed");
    } else if (readBinary(fp, f) < 0) {
        return crgReadAddErrMsg(f, "    Reading OpenCRG data section failed");
    }
    // Kept because the branches below replace uEnd by the end that follows from the records.
    const double uEndGiven = f->uEnd;

    // The u axis.
    const char *fail = nullptr;
    if (f->nU < 2) {
        fail = "    Checking data consistency - less than two records";
        crgReadAddErrMsg(f, "%s", fail);
    } else if (hasX && hasY) {
        // With x and y the increment comes from the points themselves: steps may differ by up to 3
        // % of the smallest and are then replaced by their mean. 101 records with steps between
        // 0.99 and 1.01 and a sum of 100 give 1.
        if (f->minDs < 1e-6)
            fail = "s", crgReadAddErrMsg(f, "    Checking data consistency - reference line s "
                                            "spacing too small: %g", f->minDs);
        else if ((f->maxDs - f->minDs) / f->minDs > 0.03)
            fail = "s", crgReadAddErrMsg(f, "    Checking data consistency - non-constant "
                                            "reference line s spacing");
        else
            f->uEnd = f->sumDs, f->uInc = f->sumDs / (f->nU - 1);
    } else if (f->chFlags & ROAD_CRGC_U) {
        if (f->minDu < 1e-6)
            fail = "u", crgReadAddErrMsg(f, "    Checking data consistency - reference line u "
                                            "spacing too small %g", f->minDu);
        else if ((f->maxDu - f->minDu) / f->minDu > 0.03)
            fail = "u", crgReadAddErrMsg(f, "    Checking data consistency - non-constant "
                                            "reference line u spacing");
        else
            f->uEnd = f->uCh.back(), f->uInc = (f->uEnd - f->uStart) / (f->nU - 1);
    } else {
        f->uEnd = f->uStart + (f->nU - 1) * f->uInc;
        // The records of a header's end u: a file cut short, or a header that promises more
        // than its data, would give a shorter surface without a word.
        const double rows = f->uInc > 1e-6 ? (uEndGiven - f->uStart) / f->uInc + 1 : 0;
        if ((f->hdrFlags & ROAD_CRGH_ENDU) && f->uInc > 1e-6 &&
            std::fabs(rows - f->nU) > 0.5 - 1e-6) {
            fail = "end";
            crgReadAddErrMsg(f,
                             "    Checking data consistency - REFERENCE_LINE_END_U = %g asks for "
                             "%g records (from %g by %g), the data section holds %d (a cut file?)",
                             uEndGiven, rows, f->uStart, f->uInc, f->nU);
        }
    }
    // A missing reference-line value would turn the line into NaN: refused, naming the record
    // (the first record's heading and slope are not used and may be missing).
    if (!fail) {
        struct tCh {
            const std::vector<double> *v;
            bool on;
            const char *name;
            size_t from;
        } const chs[] = {{&f->uCh, (f->chFlags & ROAD_CRGC_U) != 0, "u", 0}, {&f->x, hasX && hasY, "x", 0},
                         {&f->y, hasX && hasY, "y", 0}, {&f->phi, f->phiCh != 0, "phi", 1},
                         {&f->slope, f->slopeCh != 0, "slope", 1}, {&f->bank, f->bankCh != 0, "banking", 0}};
        for (const tCh &c : chs)
            for (size_t i = c.from; c.on && !fail && i < c.v->size(); i++)
                if (!std::isfinite((*c.v)[i])) {
                    fail = c.name;
                    crgReadAddErrMsg(f, "    Checking data consistency - missing value in reference line channel "
                                        "'%s' of record %d", c.name, int(i) + 1);
                }
    }
    // Written as a negation so that a NaN increment is caught too: a comparison with NaN is false.
    if (!fail && !(f->uInc > 1e-6 && std::isfinite(f->uEnd))) {
        fail = "inc";
        crgReadAddErrMsg(f, "    Checking data consistency - reference line increment %g too small",
                         f->uInc);
    }
    // A grid without a single value is no surface: filled with 0 it would be a flat road the
    // file does not describe.
    const long long nGrid = (long long)f->nU * f->nV;
    if (!fail && f->nMissing >= nGrid) {
        fail = "grid";
        crgReadAddErrMsg(f,
                         "    Checking data consistency - no value in the grid: all %lld of its "
                         "%d x %d values are missing, file '%s'",
                         nGrid, f->nU, f->nV, f->path.c_str());
    }
    if (fail) return crgReadAddErrMsg(f, "    Reading OpenCRG data section failed");
    f->uValid = 1;
    if (f->nMissing > 0)
        crgReadAddInfoMsg(f, "    Handling of missing grid data - replaced %d NAN in OpenCRG grid "
                             "data, file '%s'", f->nMissing, f->path.c_str());

    // The reference column and the missing values.
    f->iV0 = -1;
    // The reference column is the one at v = 0. Without it, the first column is used when no v is
    // negative, otherwise the last.
    for (int j = 0; j < f->nV && f->iV0 < 0; j++)
        if (std::fabs(f->vPos[size_t(j)]) <= Eps) f->iV0 = j;
    if (f->iV0 < 0) f->iV0 = f->vPos[0] >= 0 ? 0 : f->nV - 1;
    // Has to run before height and banking are added: a gap takes over the bare grid value of its
    // neighbour and then gets the banking of its own position.
    fillMissing(f);

    // Modifiers.
    const double sl = optValue(f->mods, 24);
    // Stretches the u axis and the step but keeps the headings, so curves become wider by the same
    // factor. With a factor of 2, a step of 0.5 becomes 1. The header's end x, y and z no longer
    // fit, so their flags go.
    if (isFactor(sl)) {
        if (f->chFlags & ROAD_CRGC_U) {
            for (double &u : f->uCh) u *= sl;
            f->uStart = f->uCh.front(), f->uEnd = f->uCh.back();
        } else {
            f->uStart *= sl, f->uEnd *= sl;
        }
        f->uInc *= sl;
        f->hdrFlags &= ~(ROAD_CRGH_ENDX | ROAD_CRGH_ENDY | ROAD_CRGH_ENDZ);
    }
    double sw = optValue(f->mods, 25);
    if (sw <= Eps) sw = 1;
    for (double &v : f->vPos) v *= sw;
    f->vInc *= sw;
    f->vRight = f->vPos.front(), f->vLeft = f->vPos.back();
    f->hdrFlags &= ~(ROAD_CRGH_ENDX | ROAD_CRGH_ENDY | ROAD_CRGH_ENDZ);
    const double sc = optValue(f->mods, 26);
    if ((f->phiCh || std::fabs(f->phiStart) > Eps) && isFactor(sc)) {
        if (f->phiCh) {
            // Scales the turn away from the start heading, not the heading itself: start 0.1,
            // value 0.3 and factor 2 give 0.5. The first entry is the start heading and stays.
            for (int i = 1; i < f->nU; i++)
                f->phi[size_t(i)] = f->phiStart + (f->phi[size_t(i)] - f->phiStart) * sc;
            // Needed because a given end heading is written into the last record further down; the
            // unscaled value would undo the scaling there.
            f->phiEnd = f->phi.back();
        } else {
            f->phiEnd = f->phiStart;
        }
        f->hdrFlags &= ~(ROAD_CRGH_ENDX | ROAD_CRGH_ENDY);
    }
    auto scaleChannel = [&](int code, int ch, std::vector<double> &vals, double &start, double &end,
                            int flag) {
        // Without a channel and with a start value of 0 there is nothing to scale. With a channel,
        // start and end are taken from its first and last record even when no factor applies;
        // without one the factor acts on the two constants.
        if (!ch && std::fabs(start) <= Eps) return;
        const double fct = optValue(f->mods, code);
        if (isFactor(fct)) {
            if (ch)
                for (double &v : vals) v *= fct;
            start *= fct, end *= fct;
            if (ch) start = vals.front(), end = vals.back();
            f->hdrFlags &= ~flag;
        } else if (ch) {
            start = vals.front(), end = vals.back();
        }
    };
    scaleChannel(22, f->slopeCh, f->slope, f->slopeStart, f->slopeEnd, ROAD_CRGH_ENDSLOPE);
    scaleChannel(23, f->bankCh, f->bank, f->bankStart, f->bankEnd, ROAD_CRGH_ENDBANK);
    // storeRecord filled the records with the header's value before the modifiers were applied, so
    // a file without the channel gets the scaled constant here.
    if (!f->slopeCh)
        for (double &v : f->slope) v = f->slopeStart;
    if (!f->bankCh)
        for (double &v : f->bank) v = f->bankStart;

    // Reference line x/y.
    const size_t n = size_t(f->nU);
    f->x.resize(n), f->y.resize(n);
    if (!f->phiCh) {
        for (size_t i = 0; i < n; i++) {
            f->x[i] = f->xStart + double(i) * f->uInc * std::cos(f->phiStart);
            f->y[i] = f->yStart + double(i) * f->uInc * std::sin(f->phiStart);
        }
    } else {
        // Headings given in the header take precedence over those of the last and first record,
        // and must be in place before the summation.
        if (f->hdrFlags & ROAD_CRGH_ENDPHI) f->phi[n - 1] = f->phiEnd;
        if (f->hdrFlags & ROAD_CRGH_STARTPHI) f->phi[0] = f->phiStart;
        f->x[0] = f->xStart, f->y[0] = f->yStart;
        // phi[i] is the direction of the step from point i-1 to point i. phi[0] therefore does not
        // enter the sum, and an error in one heading shifts the points from there on.
        for (size_t i = 1; i < n; i++) {
            f->x[i] = f->x[i - 1] + f->uInc * std::cos(f->phi[i]);
            f->y[i] = f->y[i - 1] + f->uInc * std::sin(f->phi[i]);
        }
    }
    f->xEnd = f->x.back(), f->yEnd = f->y.back();
    f->xValid = f->yValid = 1;

    // Reference line z, and the grid on it.
    if (f->slopeCh || std::fabs(f->slopeStart) > Eps) {
        // The height is summed like the position: each record adds its own slope times the
        // increment, starting from zStart. This uses the scaled increment and slope, so it has to
        // follow the modifiers.
        f->zRef.assign(n, f->zStart);
        for (size_t i = 1; i < n; i++) f->zRef[i] = f->zRef[i - 1] + f->uInc * f->slope[i];
        f->zEnd = f->zRef.back();
        f->zValid = 1;
    }
    // Turns the grid into heights that include the reference line and the banking. A value of 0.02
    // at v = -2, with a line height of 10 and a banking of 0.03, becomes 9.96. The v used here is
    // already scaled in width.
    if (f->zValid || f->bankCh || std::fabs(f->bankStart) > Eps)
        eachGrid(f, [&](int i, int j, double g) {
            return g + (f->zValid ? f->zRef[size_t(i)] : 0.0) + f->vPos[size_t(j)] * f->bank[size_t(i)];
        });
    const double sz = optValue(f->mods, 21);
    if (isFactor(sz)) eachGrid(f, [&](int, int, double g) { return g * sz; });

    // Ranges and the arc length.
    f->uRange = (f->chFlags & ROAD_CRGC_U) ? f->uCh.back() - f->uCh.front() : (f->nU - 1) * f->uInc;
    f->vRange = (f->hdrFlags & ROAD_CRGH_LSPOS) ? f->vPos.back() - f->vPos.front() : (f->nV - 1) * f->vInc;
    f->nV1 = f->nV - 1;
    f->vAxis = f->vPos;
    f->vFirst = f->vPos.front(), f->vLast = f->vPos.back();
    f->vMaxAbs = std::max(std::fabs(f->vFirst), std::fabs(f->vLast));
    f->nURows = f->nU - 1;
    // The axis starts at 0 whatever the first u was: records at u = 12, 13, 14 give 0, 1, 2.
    f->uAxis.resize(n);
    for (size_t i = 0; i < n; i++)
        f->uAxis[i] = (f->chFlags & ROAD_CRGC_U) ? f->uCh[i] - f->uCh[0] : double(i) * f->uInc;
    // Length along the computed points, one entry per record, from 0.
    f->sArc.assign(n, 0.0);
    for (size_t i = 1; i < n; i++)
        f->sArc[i] = f->sArc[i - 1] + std::hypot(f->x[i] - f->x[i - 1], f->y[i] - f->y[i - 1]);
    f->sStart = 0, f->sEnd = f->sArc.back();
    return 0;
}

// The slot is emptied only if it really holds this record. It stays as a hole instead of closing
// up, since the other records know their place by index; takeSlot uses it again.
void freeSlot(tRoadInst *road, tRoadOpenCRGFile *f)
{
    if (f->index >= 0 && f->index < road->CRGFileCap && road->CRGFiles[f->index] == f) {
        road->CRGFiles[f->index] = nullptr;
        road->nCRGFiles--;
    }
    delete f;
}

int takeSlot(tRoadInst *road, tRoadOpenCRGFile *f)
{
    // The first hole is reused before the array grows, which happens in steps of 4, 8, 16 and so
    // on. Growing moves the array but not the records, so pointers to files remain valid.
    int k = 0;
    while (k < road->CRGFileCap && road->CRGFiles[k]) k++;
    if (k == road->CRGFileCap) {
        const int cap = std::max(4, road->CRGFileCap * 2);
        // The result goes to a separate pointer first: when realloc fails, the old array still
        // exists and stays in the road.
        void *p = realloc(road->CRGFiles, sizeof(tRoadCRGFile *) * size_t(cap));
        if (!p) return -1;
        road->CRGFiles = static_cast<tRoadCRGFile **>(p);
        // The search for a hole and the loops over the files rely on unused slots being NULL.
        for (int i = road->CRGFileCap; i < cap; i++) road->CRGFiles[i] = nullptr;
        road->CRGFileCap = cap;
    }
    road->CRGFiles[k] = f;
    road->nCRGFiles++;
    f->index = k;
    return 0;
}

struct tFileCloser {
    // Closes the file on every way out of the read; unique_ptr does not call it for a failed open,
    // where the pointer is NULL.
    void operator()(FILE *fp) const { fclose(fp); }
};

} // namespace

// ---- messages and small parts ----

int crgReadAddErrMsg(tRoadOpenCRGFile *file, const char *fmt, ...)
{
    // Returns -1 in any case, so that a caller can report and fail in one statement.
    if (!file) return -1;
    va_list ap;
    va_start(ap, fmt);
    addMsg(file, file->errMsgs, fmt, ap);
    va_end(ap);
    return -1;
}

int crgReadAddInfoMsg(tRoadOpenCRGFile *file, const char *fmt, ...)
{
    // The return value is the same -1 as for an error; callers here ignore it, as an info does not
    // stop the read.
    if (!file) return -1;
    va_list ap;
    va_start(ap, fmt);
    addMsg(file, file->infoMsgs, fmt, ap);
    va_end(ap);
    return -1;
}

const char *crgReadFindToken(const char *text, const char *token)
{
    if (!text || !token) return nullptr;
    const char *p = skipBlanks(text);
    const size_t n = strlen(token);
    // A substring search without regard to case that gives up at '!', so text in a comment is
    // never matched. The result points behind the match: "phi" in "reference line phi,rad" gives
    // ",rad".
    for (; *p && *p != '!'; p++) {
        size_t k = 0;
        while (k < n && p[k] && p[k] != '!' &&
               std::tolower((unsigned char)p[k]) == std::tolower((unsigned char)token[k]))
            k++;
        if (k == n) return p + n;
    }
    return nullptr;
}

void crgReadInitOptMode(std::vector<tRoadOpenCRGOpt> &list)
{
    list.clear();
    // The modes border_mode_u and border_mode_v start at 2 until the file sets them. Modifier
    // lists get the same entries, though no modifier key uses these codes.
    setOpt(list, 1, 0, 0, 2);
    setOpt(list, 2, 0, 0, 2);
    setOpt(list, 3, 0, 0, 0);
}

int crgReadSetOptMode(std::vector<tRoadOpenCRGOpt> &list, int code, const char *valueText)
{
    // A value is a number as a whole (up to a comment): an option of text is refused, and an
    // integer option takes a whole number only ("1.5" is not cut to 1).
    double x = 0;
    const std::string text = valueText ? std::string(valueText).substr(0, strcspn(valueText, "!")) : "";
    if (!valueText || iTextNumber(text.c_str(), &x) != 1 || std::isnan(x)) return -1;
    int lo = 0, hi = -1;
    // Integer codes are converted a second time with their range, so a fraction or a value outside
    // it is refused, not rounded or clipped.
    if (integerOption(code, &lo, &hi)) {
        long iv = 0;
        if (iTextWhole(text.c_str(), lo, hi, &iv) != 1) return -1;
        setOpt(list, code, 0, 0, int(iv));
        return 0;
    }
    // Accepted without being stored, so optValue gives 0 for it.
    if (code == 14) return 0;
    // Codes outside these ranges are refused with -1. What a refusal means is up to readOptKey: it
    // fails the header for an option or a surface factor and is passed over for the other
    // modifiers.
    if ((code >= 5 && code <= 12) || (code >= 21 && code <= 26) || (code >= 28 && code <= 42)) {
        setOpt(list, code, 1, x, 0);
        return 0;
    }
    return -1;
}

// ---- reading and sharing ----

tRoadOpenCRGFile *roadOpenCRGFileRead(tRoadInst *road, const char *name)
{
    if (!road || !name) return nullptr;
    // A file is shared by its name as written: a second request gets the same record and one more
    // reference. Every successful call therefore needs its own roadOpenCRGFileDelete.
    for (int k = 0; k < road->CRGFileCap; k++) {
        tRoadOpenCRGFile *f = road->CRGFiles[k];
        if (!f || f->name != name) continue;
        // A record still being read can only be met again through a $ROAD_CRG_FILE section of its
        // own or of a file it names. Refusing it ends what would be an endless recursion.
        if (f->reading) {
            logf(road, ROAD_MSG_ERROR, ROAD_ERR_FAILED,
                 "Reading OpenCRG - file '%s' refers to itself, directly or through other files",
                 name);
            return nullptr;
        }
        f->refCount++;
        return f;
    }
    char *found = nullptr;
    struct stat st;
    // Only a regular file is accepted, so a directory of that name is reported as not found. The
    // path is freed on this way out too; free takes NULL.
    if (!RoadCheckPath(name, &found) || stat(found, &st) != 0 || !S_ISREG(st.st_mode)) {
        free(found);
        logf(road, ROAD_MSG_ERROR, -30, "Reading OpenCRG - file '%s' not found", name);
        return nullptr;
    }
    char *canon = realpath(found, nullptr);
    const std::string real = canon ? canon : found;
    free(canon);
    // Catches a loop in which the file names itself by another spelling or a symbolic link: the
    // names differ, the resolved paths do not. Records that have been read are not compared here.
    for (int k = 0; k < road->CRGFileCap; k++) {
        const tRoadOpenCRGFile *g = road->CRGFiles[k];
        if (g && g->reading && g->realPath == real) {
            free(found);
            logf(road, ROAD_MSG_ERROR, ROAD_ERR_FAILED,
                 "Reading OpenCRG - file '%s' refers to itself, directly or through other files",
                 name);
            return nullptr;
        }
    }
    auto *f = new tRoadOpenCRGFile;
    f->name = name;
    f->path = found;
    f->realPath = real;
    free(found);
    f->refCount = 1;
    // Applies when the header has no "#:" line.
    f->format = ROAD_CRGF_BINARY | ROAD_CRGF_SINGLE | ROAD_CRGF_KERNEL;
    f->bigEndianHost = roadIsLittleEndian() ? 0 : 1;
    // The slot must be taken before the reading starts: messages need the index, and files named
    // inside this one must find it in the list, marked as being read.
    if (takeSlot(road, f) != 0) {
        delete f;
        logf(road, ROAD_MSG_ERROR, ROAD_ERR_MEMORY, "Reading OpenCRG '%s' failed", name);
        return nullptr;
    }
    f->reading = 1;
    // Starts as failed, so a file that cannot be opened takes the same way out as one that cannot
    // be read.
    int rc = -1;
    std::unique_ptr<FILE, tFileCloser> fp(ROAD_U8_fopen(f->path.c_str(), "rb"));
    if (!fp) {
        crgReadAddErrMsg(f, "    Failed to open file %s", f->path.c_str());
    } else {
        // May add further objects and read further files before it returns, and the road's array
        // of files may move meanwhile; f itself stays where it is.
        rc = crgReadReadFileSections(road, fp.get(), f);
        if (rc == -1) {
            crgReadAddErrMsg(f, "   Reading OpenCRG header failed");
        } else if (rc == 1) {
            fp.reset();
            // A warning, not an error, but the caller still gets NULL, as there is no surface to
            // share. The record and its slot are given up.
            logf(road, ROAD_MSG_WARNING, 1,
                 "Reading OpenCRG '%s' does not contain a data section and is therefor ignored", name);
            openCRGFileMsg(road, f);
            freeSlot(road, f);
            return nullptr;
        } else {
            // The position is right behind the "$$$$" line, where the first record begins.
            rc = readData(fp.get(), ftell(fp.get()), f);
        }
    }
    fp.reset();
    f->reading = 0;
    if (rc != 0) {
        // The summary goes first and the collected details follow. They live on the record, so
        // they have to be passed on before it is freed.
        logf(road, ROAD_MSG_ERROR, ROAD_ERR_FAILED, "Reading OpenCRG '%s' failed", name);
        openCRGFileMsg(road, f);
        freeSlot(road, f);
        return nullptr;
    }
    logf(road, ROAD_MSG_INFO, 0, "Reading OpenCRG '%s' done", name);
    openCRGFileMsg(road, f);
    return f;
}

void roadOpenCRGFileDelete(tRoadInst *road, tRoadOpenCRGFile *file)
{
    if (!road || !file) return;
    // Drops one reference and frees with the last one: 2 goes to 1 and the record stays, 1 goes to
    // 0 and it is deleted.
    if (file->refCount-- > 1) return;
    freeSlot(road, file);
}

void roadOpenCRGFileDeleteAll(tRoadInst *road)
{
    if (!road) return;
    // Ignores the reference counts, so pointers to these files still held by surfaces are invalid
    // afterwards. The array itself stays, with its slots empty.
    for (int k = 0; k < road->CRGFileCap; k++)
        if (road->CRGFiles[k]) freeSlot(road, road->CRGFiles[k]);
}

void roadOpenCRGFileSetParams(const tRoadOpenCRG *rec, int parentObjId)
{
    // Has to be called before the file is read, since readFileLine copies these values for the
    // files named inside. NULL resets them to an empty record.
    ParamRec = rec ? *rec : tRoadOpenCRG{};
    ParamName = rec && rec->FName ? rec->FName : "";
    // The copied record still points to the caller's name; from here on it uses the copy kept in
    // ParamName.
    ParamRec.FName = ParamName.data();
    ParamParent = parentObjId;
}

double roadOpenCRGFileGetLength(tRoadInst *, const tRoadOpenCRGFile *file)
{
    // Length along the file's u, with the file's own length modifier applied but not the uScale of
    // a surface record; -1 without a file.
    return file ? file->uRange : -1;
}

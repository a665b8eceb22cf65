// Tire property files (".tir") read into a tire's parameter handle: the line parser, the map of
// sections to key prefixes, tables as text keys, the units turned into SI, and the checks of
// header, sections, fit type, units and values. Test-run start thread; the file is read once at the tire's creation.
#include "vehicle/tire/Tire_TirFile.h"

#include "core/rt/EnvUtils.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "sys/QOR_U8.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

const char *const Kind = "MagicFormula";

enum {
    SectionLen = 64, // section and sub-section names, with the terminator
    NameLen = 256,   // key and table names, with the terminator
    LineLen = 256,   // longer lines are read as several
    ValueLen = 127   // longest value kept
};

// Section in the file -> key prefix; a section not listed keeps its name. Numeric: its values
// must be numbers (the others hold texts such as 'tir', 'meter' or 'MF_05' too).
struct tBlock {
    const char *Section;
    const char *Prefix;
    bool Numeric;
};
const tBlock BlockMap[] = {
    {"MDI_HEADER", "MDI_Header", false},
    {"UNITS", "Units", false},
    {"MODEL", "Model", false},
    {"DIMENSION", "Dim", true},
    {"OPERATING_CONDITIONS", "OperCond", true},
    {"INERTIA", "Inertia", true},
    {"SHAPE", "Shape", true},
    {"VERTICAL", "Vertical", true},
    {"STRUCTURAL", "Structur", true},
    {"LONG_SLIP_RANGE", "Range", true},
    {"SLIP_ANGLE_RANGE", "Range", true},
    {"INCLINATION_ANGLE_RANGE", "Range", true},
    {"VERTICAL_FORCE_RANGE", "Range", true},
    {"INFLATION_PRESSURE_RANGE", "Range", true},
    {"SCALING_COEFFICIENTS", "Scale", true},
    {"LONGITUDINAL_COEFFICIENTS", "Long", true},
    {"OVERTURNING_COEFFICIENTS", "OverTurn", true},
    {"LATERAL_COEFFICIENTS", "Lat", true},
    {"ROLLING_COEFFICIENTS", "Roll", true},
    {"ALIGNING_COEFFICIENTS", "Align", true},
    {"TURNSLIP_COEFFICIENTS", "Turn", true},
    {"CONTACT_COEFFICIENTS", "Contact", true},
    {"OBFUSCATED", "Obfuscated", false},
    // Files of the 6.1 format that keep the free-radius and vertical-force factors in a section
    // of their own, under names without the underscore: they go where the kinds read them.
    {"LOADED_RADIUS_COEFFICIENTS", "Vertical", true},
};
const char *const LoadedRadiusSection = "LOADED_RADIUS_COEFFICIENTS";
const char *const LoadedRadiusNames[][2] = {
    {"QV1", "Q_V1"},   {"QV2", "Q_V2"},   {"QFCX", "Q_FCX"}, {"QFCY", "Q_FCY"},
    {"QFZ1", "Q_FZ1"}, {"QFZ2", "Q_FZ2"}, {"QFCG", "Q_FCG"},
};

// Sections without which no Magic Formula tire can be made (mandatory keys of every kind).
const char *const NeededSections[] = {"MODEL", "DIMENSION", "VERTICAL"};

// Fit types a kind exists for: 5 and 6 (Magic Formula 5.2), 61 (Magic Formula 6.1).
const int KnownFitTypes[] = {5, 6, 61};

// Keys the tire equations divide by whatever the use mode: a 0 in the file would run into inf
// or NaN. (Keys read only in some use modes, such as the relaxation lengths, are checked by the
// kinds when they read them.)
const char *const DivisorKeys[] = {
    "Model.LONGVL",        "Model.VXLOW",     "Roll.LONGVL",
    "Dim.UNLOADED_RADIUS", "Vertical.FNOMIN", "Vertical.VERTICAL_STIFFNESS",
    "OperCond.NOMPRES",    "Scale.LFZO",      "Scale.LMUX",
    "Scale.LMUY",
};

// ---- units ----

// A file's values are in the units its [UNITS] section names; the kinds read SI. The base
// quantities, in the order of the exponents below.
enum { UnitLength, UnitForce, UnitMass, UnitTime, nUnits };
const char *const UnitKeys[nUnits] = {"Units.LENGTH", "Units.FORCE", "Units.MASS", "Units.TIME"};

// Spellings seen in property files (the quotes gone, compared without case, blanks, '_' and
// '-'), with the factor to SI as a quotient, so that a file's decimal value divided by a power
// of ten comes out as the nearest double to the SI value.
struct tUnitName {
    const char *Name;
    double Mul, Div;
};
const std::vector<tUnitName> UnitNames[nUnits] = {
    {{"meter", 1, 1}, {"metre", 1, 1}, {"meters", 1, 1}, {"metres", 1, 1}, {"m", 1, 1},
     {"millimeter", 1, 1000}, {"millimetre", 1, 1000}, {"millimeters", 1, 1000}, {"mm", 1, 1000},
     {"centimeter", 1, 100}, {"centimetre", 1, 100}, {"cm", 1, 100}, {"kilometer", 1000, 1},
     {"kilometre", 1000, 1}, {"km", 1000, 1}, {"inch", 0.0254, 1}, {"inches", 0.0254, 1},
     {"in", 0.0254, 1}, {"foot", 0.3048, 1}, {"feet", 0.3048, 1}, {"ft", 0.3048, 1}},
    {{"newton", 1, 1}, {"newtons", 1, 1}, {"n", 1, 1}, {"kilonewton", 1000, 1},
     {"kilonewtons", 1000, 1}, {"kn", 1000, 1}, {"millinewton", 1, 1000}, {"mn", 1, 1000},
     {"kilogramforce", 9.80665, 1}, {"kgf", 9.80665, 1}, {"poundforce", 4.4482216152605, 1},
     {"lbf", 4.4482216152605, 1}},
    {{"kg", 1, 1}, {"kilogram", 1, 1}, {"kilograms", 1, 1}, {"g", 1, 1000}, {"gram", 1, 1000},
     {"grams", 1, 1000}, {"tonne", 1000, 1}, {"tonnes", 1000, 1}, {"t", 1000, 1},
     {"megagram", 1000, 1}, {"poundmass", 0.45359237, 1}, {"lbm", 0.45359237, 1},
     {"slug", 14.593902937206364, 1}},
    {{"second", 1, 1}, {"seconds", 1, 1}, {"sec", 1, 1}, {"s", 1, 1}, {"millisecond", 1, 1000},
     {"milliseconds", 1, 1000}, {"ms", 1, 1000}, {"minute", 60, 1}, {"minutes", 60, 1},
     {"min", 60, 1}, {"hour", 3600, 1}, {"hours", 3600, 1}, {"h", 3600, 1}},
};
// Angles stay in the file's unit: the kinds turn the four angle ranges, the only keys in an
// angle, by "Units.ANGLE", which is written in the kinds' spelling.
const struct {
    const char *Name, *Canonical;
} AngleNames[] = {{"radian", "radians"}, {"radians", "radians"}, {"rad", "radians"},
                  {"degree", "degrees"}, {"degrees", "degrees"}, {"deg", "degrees"}};

// Keys with a dimension: exponents of length, force, mass and time. Every other key of a
// property file (the coefficients, the scale factors, the ranges of slip) has none.
const struct {
    const char *Key;
    int Exp[nUnits];
} DimensionKeys[] = {
    {"Model.LONGVL", {1, 0, 0, -1}},   {"Model.VXLOW", {1, 0, 0, -1}},
    {"Roll.LONGVL", {1, 0, 0, -1}},    {"Dim.UNLOADED_RADIUS", {1, 0, 0, 0}},
    {"Dim.WIDTH", {1, 0, 0, 0}},       {"Dim.RIM_RADIUS", {1, 0, 0, 0}},
    {"Dim.RIM_WIDTH", {1, 0, 0, 0}},   {"OperCond.INFLPRES", {-2, 1, 0, 0}},
    {"OperCond.NOMPRES", {-2, 1, 0, 0}}, {"Inertia.MASS", {0, 0, 1, 0}},
    {"Inertia.IXX", {2, 0, 1, 0}},     {"Inertia.IYY", {2, 0, 1, 0}},
    {"Inertia.IZZ", {2, 0, 1, 0}},     {"Inertia.BELT_MASS", {0, 0, 1, 0}},
    {"Inertia.BELT_IXX", {2, 0, 1, 0}}, {"Inertia.BELT_IYY", {2, 0, 1, 0}},
    {"Inertia.GRAVITY", {1, 0, 0, -2}}, {"Vertical.FNOMIN", {0, 1, 0, 0}},
    {"Vertical.VERTICAL_STIFFNESS", {-1, 1, 0, 0}}, {"Vertical.VERTICAL_DAMPING", {-1, 1, 0, 1}},
    {"Vertical.BOTTOM_OFFST", {1, 0, 0, 0}}, {"Vertical.BOTTOM_STIFF", {-1, 1, 0, 0}},
    {"Structur.LONGITUDINAL_STIFFNESS", {-1, 1, 0, 0}},
    {"Structur.LATERAL_STIFFNESS", {-1, 1, 0, 0}}, {"Structur.YAW_STIFFNESS", {1, 1, 0, 0}},
    {"Structur.FREQ_LONG", {0, 0, 0, -1}}, {"Structur.FREQ_LAT", {0, 0, 0, -1}},
    {"Structur.FREQ_YAW", {0, 0, 0, -1}}, {"Structur.FREQ_WINDUP", {0, 0, 0, -1}},
    {"Range.FZMIN", {0, 1, 0, 0}},     {"Range.FZMAX", {0, 1, 0, 0}},
    {"Range.PRESMIN", {-2, 1, 0, 0}},  {"Range.PRESMAX", {-2, 1, 0, 0}},
    {"Align.MBELT", {0, 0, 1, 0}},     {"Contact.a_min", {1, 0, 0, 0}},
};

// A unit's name as compared: lower case, without blanks, '_' and '-'.
std::string unitWord(const char *s)
{
    std::string w;
    for (; *s != '\0'; s++)
        if (*s != ' ' && *s != '\t' && *s != '_' && *s != '-')
            w.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(*s))));
    return w;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool startsTableRow(const char *s)
{
    if (*s == '"' || *s == '\'' || *s == '.' || *s == '+' || *s == '-' || (*s >= '0' && *s <= '9'))
        return true;
    return (strncmp(s, "nil", 3) == 0 || strncmp(s, "NIL", 3) == 0) &&
           (s[3] == ' ' || s[3] == '\t');
}

const tBlock *findBlock(const char *section)
{
    for (const tBlock &b : BlockMap)
        if (strcmp(b.Section, section) == 0) return &b;
    return nullptr;
}

// Cuts s to at most n bytes without splitting a UTF-8 character.
void cutUtf8(std::string &s, size_t n)
{
    if (s.size() <= n) return;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) n--;
    s.resize(n);
}

bool parseNumber(const char *text, double *value)
{
    if (text == nullptr || *text == '\0') return false;
    char *end = nullptr;
    errno = 0;
    const double v = strtod(text, &end);
    if (end == text || *end != '\0' || errno == ERANGE || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

class tParser {
  public:
    tParser(tInfo *inf, const char *path) : Inf(inf), Path(path) {}
    int read(FILE *file);
    int checkHeader();
    int nErrors = 0;

  private:
    tInfo *Inf;
    const char *Path;
    char Section[SectionLen] = "";
    char SubSection[SectionLen] = "";
    char Name[NameLen] = "";
    int Line = 0;
    bool TableOpen = false;
    std::vector<std::string> Table;
    const tBlock *Block = nullptr;
    bool InSection = false;
    bool KeySinceHeader = false; // a key or table since the last section or sub-section header
    std::map<std::string, int> SectionLine; // sections met, with the line of their header
    std::map<std::string, int> KeyLine;     // keys this file set, with their line

    const char *prefix() const { return Block != nullptr ? Block->Prefix : Section; }
    void error(int line, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
    void warn(int line, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
    void closeTable();
    void handleLine(const char *s);
    void keyLine(const char *s, const char *eq);
    void finish();
    void convertUnits();
};

void tParser::error(int line, const char *fmt, ...)
{
    char msg[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    LogErrF(EC_General, "%s:%d: Tire %s: %s", Path, line, Kind, msg);
    nErrors++;
}

void tParser::warn(int line, const char *fmt, ...)
{
    char msg[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    LogWarnF(EC_General, "%s:%d: Tire %s: %s", Path, line, Kind, msg);
}

void tParser::closeTable()
{
    if (!TableOpen) return;
    std::vector<const char *> lines;
    for (const std::string &l : Table) lines.push_back(l.c_str());
    lines.push_back(nullptr);
    store_txt(Inf, prefix(), SubSection, Name, lines.data());
    TableOpen = false;
    Table.clear();
}

void tParser::keyLine(const char *s, const char *eq)
{
    char name[NameLen];
    extract_name(name, sizeof name, std::string(s, eq - s).c_str(), '=');
    snprintf(Name, sizeof Name, "%s", name);
    KeySinceHeader = true;

    const char *v = eq + 1;
    while (*v == ' ' || *v == '\t') v++;
    std::string value;
    bool number = true;
    if (*v == '\'' || *v == '"') {
        const char *close = strchr(v + 1, *v);
        value = close != nullptr ? std::string(v + 1, close - v - 1) : std::string(v + 1);
        number = false;
    } else {
        const size_t n = strspn(v, "+-.eE0123456789");
        value.assign(v, n);
    }
    cutUtf8(value, ValueLen);

    // A loaded-radius section's factors are named as the vertical section names them.
    std::string keyName = Name;
    if (strcmp(Section, LoadedRadiusSection) == 0)
        for (const auto &r : LoadedRadiusNames)
            if (keyName == r[0]) keyName = r[1];
    char *key = make_key(prefix(), SubSection, keyName.c_str());
    if (key == nullptr) return;

    if (!InSection) {
        error(Line, "'%s' stands before the first section", key);
        free(key);
        return;
    }
    if (number) {
        // The number must be the whole value: what follows it may only be a comment or a unit
        // after a blank, never a glued rest ("12abc", "1.2.3") or nothing at all.
        const char *rest = v + value.size();
        const bool ended =
            *rest == '\0' || *rest == ' ' || *rest == '\t' || *rest == '$' || *rest == '!';
        double d;
        const bool valid = ended && parseNumber(value.c_str(), &d);
        if (!valid) {
            std::string shown(v);
            const size_t cut = shown.find_first_of(" \t$!");
            if (cut != std::string::npos) shown.resize(cut);
            cutUtf8(shown, ValueLen);
            if (!value.empty() || (Block != nullptr && Block->Numeric)) {
                error(Line, "'%s': value '%s' is not a number", key, shown.c_str());
                free(key);
                return;
            }
            // An unquoted word in a section of texts stays an empty value.
            warn(Line, "'%s': value '%s' is neither quoted nor a number, taken as empty", key,
                 shown.c_str());
        }
    }
    if (strcmp(key, "Vertical.Q_FZ1") == 0 && strcmp(Section, LoadedRadiusSection) == 0) {
        // There a 0 means "derive it from the vertical stiffness", which the kinds do for a
        // missing key.
        double d;
        if (parseNumber(value.c_str(), &d) && d == 0.0) {
            free(key);
            return;
        }
    }
    // A whole number of the property file is decimal ("014" is 14): as the parameter reader
    // would take its leading 0 for an octal number, it is stored without it.
    if (number && value.find_first_not_of("+-0123456789") == std::string::npos) {
        const size_t digits = value.find_first_not_of("+-");
        const size_t lead = value.find_first_not_of('0', digits);
        if (digits != std::string::npos && lead != std::string::npos && lead > digits)
            value.erase(digits, lead - digits);
    }
    if (iSetStrOpt(Inf, key, value.c_str()) == 0) KeyLine.emplace(key, Line);
    free(key);
}

void tParser::handleLine(const char *s)
{
    // 3: comments and empty lines
    if (*s == '\0' || strchr("!$#&>", *s) != nullptr) return;
    if (*s == '[') {
        // 4: a section; it starts a group of its own when the handle is written
        if (strchr(s, ']') == nullptr) warn(Line, "section header without ']'");
        extract_name(Section, sizeof Section, s + 1, ']');
        SubSection[0] = '\0';
        Name[0] = '\0';
        Block = findBlock(Section);
        InSection = true;
        KeySinceHeader = false;
        SectionLine.emplace(Section, Line);
        InfoAddLineBehind(Inf, nullptr, "");
        return;
    }
    if (*s == '(') {
        // 5: a sub-section
        extract_name(SubSection, sizeof SubSection, s + 1, ')');
        Name[0] = '\0';
        KeySinceHeader = false;
        return;
    }
    if (*s == '{') {
        // 6: a table with its column names
        extract_name(Name, sizeof Name, s + 1, '}');
        if (!InSection) error(Line, "table '%s' stands before the first section", Name);
        TableOpen = InSection;
        KeySinceHeader = true;
        Table.clear();
        return;
    }
    if (const char *eq = strchr(s, '=')) {
        // 7: key = value
        keyLine(s, eq);
        return;
    }
    if (InSection && !KeySinceHeader && startsTableRow(s)) {
        // Rows right under a section header without a column line (some files' SHAPE): a
        // table named after the section alone.
        Name[0] = '\0';
        TableOpen = true;
        KeySinceHeader = true;
        Table.assign(1, s);
        return;
    }
    // 8: anything else
    warn(Line, "Syntax error");
}

int tParser::read(FILE *file)
{
    char buf[LineLen];
    while (fgets(buf, sizeof buf, file) != nullptr) {
        Line++;
        // 1: trim
        char *s = buf;
        while (isBlank(*s)) s++;
        size_t n = strlen(s);
        while (n > 0 && isBlank(s[n - 1])) s[--n] = '\0';
        // 2: rows of an open table; anything else closes it and is handled below
        if (TableOpen) {
            if (*s != '\0' && startsTableRow(s)) {
                Table.emplace_back(s);
                continue;
            }
            closeTable();
        }
        if (*s == '[') {
            char name[SectionLen];
            extract_name(name, sizeof name, s + 1, ']');
            // Everything from here on is hidden from us.
            if (strcmp(name, "OBFUSCATED") == 0) break;
        }
        handleLine(s);
    }
    closeTable();
    InfoSetStrF(Inf, "FileIdent", "Vantorix-%s-%s\t%d", "Tire", Kind, 2);
    finish();
    return nErrors > 0 ? -1 : 0;
}

// The checks that need the whole file: sections, fit type, divisors.
void tParser::finish()
{
    for (const char *sec : NeededSections)
        if (SectionLine.count(sec) == 0) error(Line, "Missing section [%s]", sec);

    auto it = KeyLine.find("Model.FITTYP");
    if (it != KeyLine.end()) {
        const char *v = iGetStrOpt(Inf, "Model.FITTYP", "");
        double d = 0;
        bool known = false;
        if (parseNumber(v, &d))
            for (int f : KnownFitTypes) known = known || d == f;
        if (!known) error(it->second, "'Model.FITTYP': unknown fit type '%s' (known: 5, 6, 61)", v);
    }

    for (const char *key : DivisorKeys) {
        auto k = KeyLine.find(key);
        double d;
        if (k != KeyLine.end() && parseNumber(iGetStrOpt(Inf, key, ""), &d) && d == 0.0)
            error(k->second, "'%s' is 0, but the tire equations divide by it", key);
    }
    // Its sine at half pi times the value is a divisor: 0 for every even positive value
    // (a value of 0 or less is replaced by a small positive one).
    // Only the turn slip model (use digit 5) reads it.
    auto q = KeyLine.find("Turn.QDRP1");
    double d;
    if (q != KeyLine.end() && iGetIntOpt(Inf, "Model.USE_MODE", 14) % 10 == 5 &&
        parseNumber(iGetStrOpt(Inf, "Turn.QDRP1", ""), &d) && d > 0.0 && std::fmod(d, 2.0) == 0.0)
        error(q->second, "'Turn.QDRP1' is %g, but the tire equations divide by sin(0.5*pi*%g) = 0",
              d, d);
    convertUnits();
}

// The values of this file's keys with a dimension into SI, by the units its [UNITS] section
// names (none named: SI). A unit not known is an error naming the key: its values would be
// taken for SI otherwise. Keys of the tire file (which win over this file's) are left alone.
void tParser::convertUnits()
{
    double mul[nUnits], div[nUnits];
    bool si = true;
    for (int u = 0; u < nUnits; u++) {
        mul[u] = div[u] = 1.0;
        const auto k = KeyLine.find(UnitKeys[u]);
        if (k == KeyLine.end()) continue;
        const char *text = iGetStrOpt(Inf, UnitKeys[u], "");
        const std::string w = unitWord(text);
        bool known = false;
        for (const tUnitName &n : UnitNames[u]) {
            if (w != n.Name) continue;
            mul[u] = n.Mul;
            div[u] = n.Div;
            known = true;
            break;
        }
        if (!known) {
            error(k->second, "'%s': unknown unit '%s'", UnitKeys[u], text);
            return;
        }
        si = si && mul[u] == 1.0 && div[u] == 1.0;
    }
    const auto a = KeyLine.find("Units.ANGLE");
    if (a != KeyLine.end()) {
        const char *text = iGetStrOpt(Inf, "Units.ANGLE", "");
        const std::string w = unitWord(text);
        const char *canonical = nullptr;
        for (const auto &n : AngleNames)
            if (w == n.Name) canonical = n.Canonical;
        if (canonical == nullptr) {
            error(a->second, "'Units.ANGLE': unknown unit '%s'", text);
            return;
        }
        InfoSetStr(Inf, "Units.ANGLE", canonical);
    }
    if (si) return;
    for (const auto &dk : DimensionKeys) {
        if (KeyLine.count(dk.Key) == 0) continue;
        double v;
        if (!parseNumber(iGetStrOpt(Inf, dk.Key, ""), &v)) continue;
        double m = 1.0, d = 1.0;
        for (int u = 0; u < nUnits; u++) {
            for (int e = dk.Exp[u]; e > 0; e--) m *= mul[u], d *= div[u];
            for (int e = dk.Exp[u]; e < 0; e++) m *= div[u], d *= mul[u];
        }
        char buf[32];
        const auto r = std::to_chars(buf, buf + sizeof buf - 1, v * m / d);
        *r.ptr = '\0';
        InfoSetStr(Inf, dk.Key, buf);
    }
    // The handle says what it holds now.
    const char *const SI[nUnits] = {"meter", "newton", "kg", "second"};
    for (int u = 0; u < nUnits; u++)
        if (KeyLine.count(UnitKeys[u]) != 0) InfoSetStr(Inf, UnitKeys[u], SI[u]);
}

// Whether path is met for the first time in the current test-run start (SimCore.StartNo).
// Tires of one vehicle may be read on several threads.
bool firstInStart(const char *path)
{
    static std::mutex lock;
    static std::map<std::string, uint32_t> seenAt; // file -> StartNo + 1 of its last warning
    const std::lock_guard<std::mutex> hold(lock);
    uint32_t &at = seenAt[path];
    if (at == SimCore.StartNo + 1) return false;
    at = SimCore.StartNo + 1;
    return true;
}

int tParser::checkHeader()
{
    auto lineOf = [&](const char *key) {
        auto k = KeyLine.find(key);
        if (k != KeyLine.end()) return k->second;
        auto h = SectionLine.find("MDI_HEADER");
        return h != SectionLine.end() ? h->second : Line;
    };
    if (SectionLine.count("MDI_HEADER") == 0 && !iEntryExists(Inf, "MDI_Header.FILE_TYPE")) {
        // Files written without the header section (one of the public truck files): what
        // follows tells whether the file is usable. Every tire reads its file, so a truck's ten
        // tires on one such file would turn the warning into "Too many warnings": it is given
        // once per file in a test-run start.
        if (firstInStart(Path))
            warn(1, "Missing section [MDI_HEADER], FILE_TYPE, FILE_VERSION and FILE_FORMAT not "
                    "checked");
        return 0;
    }
    const char *type = iGetStrOpt(Inf, "MDI_Header.FILE_TYPE", "");
    if (strcmp(type, "tir") != 0) {
        error(lineOf("MDI_Header.FILE_TYPE"), "Unsupported FILE_TYPE '%s'", type);
        return -1;
    }
    const char *version = iGetStrOpt(Inf, "MDI_Header.FILE_VERSION", "");
    // the version as a whole number text ("3.0"): one with a tail ("3x") is none
    double ver = 0;
    const int major = parseNumber(version, &ver) ? static_cast<int>(ver) : -1;
    if (major != 2 && major != 3) {
        error(lineOf("MDI_Header.FILE_VERSION"), "Unsupported FILE_VERSION '%s'", version);
        return -1;
    }
    const char *format = iGetStrOpt(Inf, "MDI_Header.FILE_FORMAT", "");
    if (strcmp(format, "ASCII") != 0) {
        error(lineOf("MDI_Header.FILE_FORMAT"), "Unsupported FILE_FORMAT '%s'", format);
        return -1;
    }
    return 0;
}

} // namespace

void extract_name(char *out, int maxLen, const char *text, char delimiter)
{
    if (out == nullptr || maxLen <= 0) return;
    std::string name;
    const char *p = text != nullptr ? text : "";
    while (*p != '\0' && *p != delimiter && *p != '$') {
        if (*p == ' ' || *p == '\t') {
            p++;
        } else if (*p == '<') {
            const char *close = strchr(p, '>');
            p = close != nullptr ? close + 1 : p + strlen(p);
        } else {
            if (!name.empty()) {
                if (delimiter != '}') break;
                name += ',';
            }
            while (*p != '\0' && *p != delimiter && strchr(" \t<>$", *p) == nullptr) name += *p++;
        }
    }
    cutUtf8(name, static_cast<size_t>(maxLen - 1));
    memcpy(out, name.c_str(), name.size() + 1);
}

char *make_key(const char *section, const char *subSection, const char *name)
{
    std::string key = section != nullptr ? section : "";
    for (const char *part : {subSection, name}) {
        if (part == nullptr || *part == '\0') continue;
        if (!key.empty()) key.push_back('.');
        key.append(part);
    }
    return strdup(key.c_str());
}

int store_txt(tInfo *inf, const char *section, const char *subSection, const char *tableName,
              const char *const *lines)
{
    char *key = make_key(section, subSection, tableName);
    if (key == nullptr) return 0;
    int rv;
    if (strcmp(key, "MDI_Header.COMMENTS.comment_string") == 0) {
        std::vector<std::string> text;
        for (const char *const *l = lines; *l != nullptr; l++) {
            std::string s = *l;
            if (!s.empty() && s[0] == '\'') {
                s.erase(0, 1);
                if (!s.empty() && s.back() == '\'') s.pop_back();
            }
            text.push_back(s);
        }
        std::vector<const char *> p;
        for (const std::string &s : text) p.push_back(s.c_str());
        p.push_back(nullptr);
        rv = iSetTxtOpt(inf, "Description", p.data());
    } else {
        rv = iSetTxtOpt(inf, key, lines);
    }
    free(key);
    return rv;
}

int read_ndf_file(tInfo *inf, FILE *file, const char *path)
{
    tParser parser(inf, path);
    return parser.read(file);
}

int Tire_MagicFormula_Adams2Inf(tInfo *inf, const char *path)
{
    if (inf == nullptr || path == nullptr) return -1;
    FILE *fp = QOR_U8_fopen(path, "rb");
    if (fp == nullptr) {
        LogErrF(EC_General, "Tire %s: File %s: %s", Kind, path, strerror(errno));
        return -1;
    }
    tParser parser(inf, path);
    const int rvRead = parser.read(fp);
    const int rvHeader = parser.checkHeader();
    fclose(fp);
    return rvRead < 0 || rvHeader < 0 ? -1 : 0;
}

char *Tire_MagicFormula_PropertyFilePath(const char *dir, const char *name)
{
    if (name == nullptr || *name == '\0') return nullptr;
    const std::string joined = PathJoin(2, dir != nullptr ? dir : "", name);
    char *found = InfoLocateFile(joined.c_str(), 1);
    return found != nullptr ? found : strdup(joined.c_str());
}

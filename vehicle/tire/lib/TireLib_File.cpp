// Tire data files of the tire library: the line and field readers, the unit table, the model
// reference line, and the line lists, channel tables and data tables the readers collect their
// sections in. Test-run start thread (reading); no state between calls but the static model
// reference line.
#include "vehicle/tire/lib/TireLib.h"
#include "vehicle/tire/lib/TireLib_Meas.h"
#include "vehicle/tire/lib/TireLib_Vec.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>

// ---- lines and fields ----

int tireReadLine(tTireFileReader *r)
{
    for (;;) {
        // A line longer than the buffer arrives in several pieces. Only a piece that starts a
        // physical line raises the number, so messages still name the line as an editor counts it.
        // The caller must set atStart before the first read.
        if (r->atStart) r->lineNo++;
        if (fgets(r->line, sizeof r->line, r->file) == nullptr || feof(r->file)) return r->len = 0;
        int n = (int)strlen(r->line);
        // A read that ends without a line feed leaves the rest of a long line for the next one.
        r->atStart = n > 0 && r->line[n - 1] == '\n';
        // Line feed, carriage return and trailing blanks go, so files with either line ending give
        // the same length and a line of nothing but blanks counts as empty.
        while (n > 0 && (r->line[n - 1] == '\n' || r->line[n - 1] == '\r' || r->line[n - 1] == ' '))
            r->line[--n] = '\0';
        // Blank lines and lines with $ or ! in column 1 are passed over here. That keeps length 0
        // free as the stop signal: a caller never gets it for a blank line.
        if (n == 0 || r->line[0] == '$' || r->line[0] == '!') continue;
        if (strchr(r->line, '\t') != nullptr) {
            tireSendMsg(TireMsg_Fatal,
                        "Tabs found in line: \n       %s\n   TYDEX file format do not allow "
                        "tabs,\n   please convert all tabs to blanks but keep the column "
                        "oriented format.\n",
                        r->line);
            // Fields are cut by column, and a tab would shift them. The return value is the same 0
            // as at the end of the file, so only the message and RADOVOD_ErrInd tell the two
            // apart.
            RADOVOD_ErrInd = TireMsg_Fatal;
            return r->len = 0;
        }
        return r->len = n;
    }
}

int GetLine(char *buffer, int size, FILE *file)
{
    // Same filter as tireReadLine, but on the caller's buffer and without a line number. A line of
    // more than size - 1 characters comes back in pieces, each handled as a line of its own.
    for (;;) {
        if (fgets(buffer, size, file) == nullptr || feof(file)) return 0;
        int n = (int)strlen(buffer);
        while (n > 0 && (buffer[n - 1] == '\n' || buffer[n - 1] == '\r' || buffer[n - 1] == ' '))
            buffer[--n] = '\0';
        if (n == 0 || buffer[0] == '$' || buffer[0] == '!') continue;
        if (strchr(buffer, '\t') != nullptr) {
            tireSendMsg(TireMsg_Fatal,
                        "Tabs found in line: \n       %s\n   TYDEX file format do not allow "
                        "tabs,\n   please convert all tabs to blanks but keep the column "
                        "oriented format.\n",
                        buffer);
            RADOVOD_ErrInd = TireMsg_Fatal;
            return 0;
        }
        return n;
    }
}

int GetKeyword(const char *text)
{
    // The order is part of the interface: callers switch on the position counted from 1, so
    // "modeldefinition" is 8, "modelcoefficients" 11 and "end" 15. A word inserted in the middle
    // would renumber the sections after it.
    static const char *const Words[] = {"header",          "comments",          "constants",
                                        "measurchannels",  "channels",          "measurdata",
                                        "data",            "modeldefinition",   "modelparameters",
                                        "modelparameters2d", "modelcoefficients", "modelchannels",
                                        "modeloutputs",    "modelend",          "end"};
    // The whole text has to match, so a keyword with anything behind it gives 0, the value for no
    // known section. The bound 15 must follow the length of the list.
    for (int i = 0; i < 15; i++)
        if (ti_strcasecmp(text, Words[i]) == 0) return i + 1;
    return 0;
}

int GetWord(char *destination, const char *text, int width)
{
    // The scan stops at the terminator, so a field cut short by the end of the line is fine. Only
    // outer blanks are trimmed; the one inside "deg C" stays.
    int n = 0;
    while (n < width && text[n] != '\0') n++;
    int b = 0, e = n;
    while (b < e && text[b] == ' ') b++;
    while (e > b && text[e - 1] == ' ') e--;
    memcpy(destination, text + b, (size_t)(e - b));
    destination[e - b] = '\0';
    // This is the number of characters scanned, not the length of the trimmed word: "  ab " with
    // width 5 gives 5. The destination needs width + 1 bytes.
    return n;
}

int GetNextWord(char *destination, const char *text, int length)
{
    int i = 0;
    while (i < length && text[i] == ' ') i++;
    int j = i;
    while (j < length && text[j] != ' ' && text[j] != '\0') j++;
    memcpy(destination, text + i, (size_t)(j - i));
    destination[j - i] = '\0';
    // The result is the offset just behind the word, leading blanks included, so a caller adds it
    // to its position to go on: "  12 7" gives "12" and 4. 0 means no word was left. The
    // destination may need length + 1 bytes.
    return j > i ? j : 0;
}

void tireField(char *dst, const char *line, int from, int to)
{
    // Columns count from 1 and both ends belong to the field: 11 to 20 is ten characters from line
    // + 10. The length test comes first because that start would otherwise lie behind the
    // terminator of a short line.
    if ((int)strlen(line) < from)
        dst[0] = '\0';
    else
        GetWord(dst, line + from - 1, to - from + 1);
}

bool tireNumberWord(const char *w, double *v)
{
    char *end = nullptr;
    *v = strtod(w, &end);
    // An empty word needs its own test, since strtod then stops at the terminator just as after a
    // full number. isfinite turns away "inf", "nan" and overflows such as "1e999". *v is written
    // even when the result is false.
    return w[0] != '\0' && end != nullptr && *end == '\0' && std::isfinite(*v);
}

const char *tireCharName(int c)
{
    static const char *const Names[4] = {"longitudinal force", "lateral force", "aligning torque",
                                         "camber torque"};
    // An index outside 0 to 3 gets a general word, so the result can go straight into a message
    // format.
    return c >= 0 && c < 4 ? Names[c] : "characteristic";
}

// ---- units and values ----

double unit2si(const char *unit)
{
    // Each factor multiplies a value into SI units: 180 km/h becomes 50 m/s, 250 kPa becomes
    // 250000 Pa. An empty unit counts as SI already. Offsets don't fit in this table, so "deg C"
    // has factor 1 and GetValue adds the rest.
    static const struct {
        const char *u;
        double f;
    } Units[] = {{"", 1.0},          {"m", 1.0},           {"rad", 1.0},       {"m/s", 1.0},
                 {"rad/s", 1.0},     {"m/s2", 1.0},        {"rad/s2", 1.0},    {"1/m", 1.0},
                 {"N", 1.0},         {"Nm", 1.0},          {"N/m", 1.0},       {"kg", 1.0},
                 {"kgm2", 1.0},      {"K", 1.0},           {"Pa", 1.0},        {"-", 1.0},
                 {"min", 60.0},      {"kN", 1000.0},       {"kNm", 1000.0},    {"N/mm", 1000.0},
                 {"km", 1000.0},     {"kPa", 1000.0},      {"daNm", 10.0},     {"in*lbf", 0.112985},
                 {"ft*lbf", 1.355818}, {"lbf/in", 175.12598}, {"lbf/ft", 14.593832},
                 {"km/h", 0.2777777777777778}, {"mph", 0.44704}, {"ft/s", 0.3048},
                 {"in/s", 0.0254},   {"in", 0.0254},       {"inch", 0.0254},   {"mm", 0.001},
                 {"yd", 0.9144},     {"yard", 0.9144},     {"mile", 1609.34},  {"deg", 0.017453292},
                 {"deg/s", 0.017453292}, {"deg/s2", 0.017453292}, {"deg C", 1.0},
                 {"lb", 0.4535924},  {"bar", 100000.0},    {"hPa", 100.0},     {"MPa", 1000000.0},
                 {"lbf/in2", 6894.76}, {"psi", 6894.76},   {"%", 0.01},
                 {"1/s", 6.28318530718}, {"Hz", 6.28318530718}, {"1/min", 0.10471975511966666}};
    const char *u = unit != nullptr ? unit : "";
    for (const auto &e : Units)
        if (ti_strcasecmp(u, e.u) == 0) return e.f;
    tireSendMsg(TireMsg_Fatal, "unknown unit:  %s (function unit2si)\n", u);
    RADOVOD_ErrInd = TireMsg_Fatal;
    // The neutral factor lets the reader carry on; the failure is carried by RADOVOD_ErrInd, not
    // by the result.
    return 1.0;
}

namespace {
double number(const char *text)
{
    return text == nullptr || text[0] == '\0' ? 0.0 : strtod(text, nullptr);
}

// The number of a model parameter's field: a word that is no number counts as 0, a number with
// a tail ("1.5x", read at its digits it would be 1.5) is said, makes the read fail and counts as
// 0. (A channel line's fields stay read at their digits: the line that names the model holds
// its version text there.)
double paramNumber(const char *text)
{
    if (text == nullptr || text[0] == '\0') return 0.0;
    char *end = nullptr;
    const double v = strtod(text, &end);
    if (end == text) return 0.0;
    while (*end == ' ') end++;
    // Blanks behind the number have been skipped by now, so "1.5 " is still read as 1.5.
    if (*end != '\0') {
        tireSendMsg(TireMsg_Fatal, "no number:  %s (function GetValue)\n", text);
        RADOVOD_ErrInd = TireMsg_Fatal;
        return 0.0;
    }
    return v;
}
} // namespace

double GetValue(const char *unit, const char *value, const char *factor)
{
    // A missing factor means 1, but a factor that is there and is no number becomes 0 and with it
    // the product.
    const double f = factor == nullptr || factor[0] == '\0' ? 1.0 : paramNumber(factor);
    double v = f * paramNumber(value) * unit2si(unit);
    // The offset comes after the factor and is not scaled by it: value 10 with factor 2 in deg C
    // gives 20 + 273.15 = 293.15.
    if (unit != nullptr && ti_strcasecmp(unit, "deg C") == 0) v += 273.15;
    return v;
}

// ---- model reference line ----

void checkmodelref(const char *line)
{
    // One length test serves both fields. On a line of 50 characters or fewer both stay empty, so
    // both messages are sent.
    const bool longer = strlen(line) > 50;
    char model[16] = "", version[16] = "";
    if (longer) tireField(model, line, 11, 20);
    if (strcmp(model, "QOR-TIRE") != 0)
        tireSendMsg(TireMsg_Fatal,
                    "Read input file:\n     Wrong tiremodel identified in MODELREF\n     (used "
                    "model = QOR-TIRE, read model = %s)",
                    model);
    if (longer) tireField(version, line, 51, 60);
    if (strcmp(version, "4.3") != 0)
        tireSendMsg(TireMsg_Error,
                    "Read input file:\n     Wrong version identified in MODELREF\n     (used "
                    "version = %s, read version = %s)",
                    "4.3", version);
}

const char *getmodelref(void)
{
    // The buffer is shared by all calls and belongs to this function: the caller must not free it.
    // Each call writes the same text again.
    static char line[64];
    memset(line, ' ', 63);
    line[63] = '\0';
    memcpy(line, "MODELREF", 8);
    // Offsets 10 and 50 are columns 11 and 51, where checkmodelref looks for model and version.
    // The blank padding to 63 characters also satisfies its length test.
    memcpy(line + 10, "QOR-TIRE", 8);
    memcpy(line + 50, "4.3", 3);
    memcpy(line + 60, "QOR", 3);
    return line;
}

// ---- line lists ----

tCom *InitCom(void)
{
    auto *l = static_cast<tCom *>(calloc(1, sizeof(tCom)));
    if (l == nullptr) return nullptr;
    l->capacity = 10;
    l->lines = static_cast<char **>(calloc(l->capacity, sizeof(char *)));
    if (l->lines == nullptr) {
        free(l);
        return nullptr;
    }
    return l;
}

char *StoreCom(const char *line, int, tCom *l)
{
    // The array doubles while one slot is still free: with capacity 10 the tenth line makes it 20.
    // If realloc fails, the old array and its lines stay as they were.
    if (l->count + 1 >= l->capacity) {
        auto *g = static_cast<char **>(realloc(l->lines, 2 * l->capacity * sizeof(char *)));
        if (g == nullptr) return nullptr;
        l->lines = g;
        l->capacity *= 2;
    }
    char *copy = strdup(line);
    if (copy == nullptr) return nullptr;
    l->lines[l->count++] = copy;
    // The list owns the copy. The pointer survives later growth, which moves only the array of
    // pointers, and is valid until FreeCom.
    return copy;
}

void FreeCom(tCom *l)
{
    if (l == nullptr) return;
    for (int i = 0; i < l->count; i++) free(l->lines[i]);
    free(l->lines);
    free(l);
}

void PrintCom(const tCom *l)
{
    FPrintCom(stdout, l);
}

void FPrintCom(FILE *stream, const tCom *l)
{
    for (int i = 0; i < l->count; i++) fprintf(stream, "%s\n", l->lines[i]);
}

// ---- channel tables ----

namespace {

// Entries from..to-1 as prepared: empty name, unit factor and factor 1, offsets 0.
bool prepareChan(tChan *t, int from, int to)
{
    for (int i = from; i < to; i++) {
        t->names[i] = static_cast<char *>(calloc(16, 1));
        if (t->names[i] == nullptr) return false;
        t->unit[i] = t->factor[i] = 1.0;
        t->bo[i] = t->co[i] = 0.0;
    }
    return true;
}

bool growChan(tChan *t, int capacity)
{
    auto grow = [capacity](auto *&p) {
        // The element type is taken from the pointer itself, so the same lambda serves the name
        // pointers and the double arrays.
        auto *g = static_cast<std::remove_reference_t<decltype(*p)> *>(
            realloc(p, capacity * sizeof(*p)));
        // The old pointer is replaced only on success. When a later array fails to grow, those
        // already enlarged just have spare room, and the unchanged capacity still holds for all
        // five.
        if (g != nullptr) p = g;
        return g != nullptr;
    };
    if (!grow(t->names) || !grow(t->unit) || !grow(t->factor) || !grow(t->bo) || !grow(t->co))
        return false;
    // realloc leaves the new slots undefined. They are cleared before the capacity is raised, so
    // FreeChan can run over all of them even if prepareChan stops halfway.
    for (int i = t->capacity; i < capacity; i++) t->names[i] = nullptr;
    const int from = t->capacity;
    t->capacity = capacity;
    return prepareChan(t, from, capacity);
}

} // namespace

tChan *InitChan(void)
{
    auto *t = static_cast<tChan *>(calloc(1, sizeof(tChan)));
    if (t == nullptr) return nullptr;
    // Starting from capacity 0 with null arrays, realloc acts as malloc, so the first allocation
    // and later growth share one path.
    if (!growChan(t, 10)) {
        FreeChan(t);
        return nullptr;
    }
    return t;
}

void StoreChan(const char *line, int, tChan *t)
{
    // If the table cannot grow, the line is dropped and count stays as it is.
    if (t->count + 1 >= t->capacity && !growChan(t, 2 * t->capacity)) return;
    const int i = t->count;
    if (line[0] != '\0') GetWord(t->names[i], line, 10);
    for (const char *p = t->names[i]; *p != '\0'; p++) {
        // GetWord has trimmed the ends, so only a blank inside the name gets here. Each one sends
        // a message, and the channel is stored all the same.
        if (*p != ' ') continue;
        tireSendMsg(TireMsg_Error,
                    "StoreChan: Wrong channel name (blanks in name identified): name = %s\n",
                    t->names[i]);
        RADOVOD_ErrInd = TireMsg_Fatal;
    }
    const int len = (int)strlen(line);
    char w[16];
    t->unit[i] = 1.0;
    // Column 41 exists only from length 41 on. A shorter line has no unit field and keeps factor
    // 1.
    if (len > 40) {
        tireField(w, line, 41, 50);
        t->unit[i] = unit2si(w);
    }
    if (len > 50) tireField(w, line, 51, 60), t->factor[i] = number(w);
    if (len > 60) tireField(w, line, 61, 70), t->bo[i] = number(w);
    if (len > 70) tireField(w, line, 71, 80), t->co[i] = number(w);
    t->count++;
}

void FreeChan(tChan *t)
{
    if (t == nullptr) return;
    // Names are allocated for every entry up to capacity, not just for the count in use, so the
    // loop has to cover them all.
    if (t->names != nullptr)
        for (int i = 0; i < t->capacity; i++) free(t->names[i]);
    free(t->names);
    free(t->unit);
    free(t->factor);
    free(t->bo);
    free(t->co);
    free(t);
}

void PrintChan(const tChan *t)
{
    for (int i = 0; i < t->count; i++)
        printf("Var: %10s    Unit: %10f   Fak: %10f   BO: %10f   CO: %10f\n", t->names[i],
               t->unit[i], t->factor[i], t->bo[i], t->co[i]);
}

void FPrintChan(FILE *stream, const tChan *t)
{
    for (int i = 0; i < t->count; i++)
        fprintf(stream, "%10s                              %10f%10f%10f%10f\n", t->names[i],
                t->unit[i], t->factor[i], t->bo[i], t->co[i]);
}

// ---- data tables ----

tData *InitData(void)
{
    auto *t = static_cast<tData *>(calloc(1, sizeof(tData)));
    if (t == nullptr) return nullptr;
    // StoreData ignores lines until the caller has set a positive column count.
    t->columns = -1;
    t->capacity = 3;
    t->cells = static_cast<char **>(calloc(t->capacity, sizeof(char *)));
    if (t->cells == nullptr) {
        free(t);
        return nullptr;
    }
    return t;
}

void StoreData(const char *line, int length, tData *t)
{
    const int C = t->columns;
    if (C <= 0) return;
    // Cells lie row after row at rows * C + c, so the column count must not change once a row is
    // stored. With 4 columns the first row needs 4 cells, more than the initial 3, and the
    // capacity becomes 8.
    const long need = (long)(t->rows + 1) * C;
    if (need >= t->capacity) {
        const long cap = 2 * need;
        if (cap > 1 << 24) return; // a table of 16 million file names is no tire data file
        auto *g = static_cast<char **>(realloc(t->cells, cap * sizeof(char *)));
        if (g == nullptr) return;
        t->cells = g;
        t->capacity = (int32_t)cap;
    }
    int pos = 0;
    const int len = std::min(length, (int)strlen(line));
    for (int c = 0; c < C; c++) {
        char w[1024];
        const int p = pos < len ? GetNextWord(w, line + pos, len - pos) : 0;
        if (p == 0) {
            w[0] = '\0';
            // A missing word is stored as an empty string so that the row keeps its width. The
            // message goes out for every missing column but the last; words beyond column C are
            // ignored.
            if (c < C - 1)
                tireSendMsg(TireMsg_Error, "StoreData: \n%s",
                            "    Error during reading **DATA - inputs,\n    more **CHANNELS than "
                            "**DATA defined.\n");
        }
        pos += p;
        t->cells[(long)t->rows * C + c] = strdup(w);
    }
    // The row counts only once all its cells are set, because FreeData and PrintData visit rows *
    // columns cells.
    t->rows++;
}

void FreeData(tData *t)
{
    if (t == nullptr) return;
    // The count is still -1 if no columns were ever set; then there are no cells to free, only the
    // array.
    if (t->columns > 0)
        for (long i = 0; i < (long)t->rows * t->columns; i++) free(t->cells[i]);
    free(t->cells);
    free(t);
}

void PrintData(const tData *t)
{
    printf("\nFiles mit Messdaten:\n");
    for (int r = 0; r < t->rows; r++) {
        for (int c = 0; c < t->columns; c++) printf("%s   ", t->cells[(long)r * t->columns + c]);
        printf("\n");
    }
    printf("\n");
}

// Measurement files of the tire library: the force records the measured points go to, and the
// reader of the measurement files named in a row of a collection's file table (channel roles,
// data blocks in SI units, the lateral points into axis system C). Test-run start thread, one
// file after the other; the reader keeps the name and line of its file for its messages.
#include "vehicle/tire/lib/TireLib.h"
#include "vehicle/tire/lib/TireLib_Meas.h"
#include "vehicle/tire/lib/TireLib_U8.h"
#include "vehicle/tire/lib/TireLib_Vec.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <set>
#include <sys/stat.h>
#include <utility>

// ---- force records ----

ForceMeasData *InitTireData(void)
{
    // calloc clears the counts and the array pointers. FreeTireData relies on the cleared pointers
    // when an allocation below fails halfway.
    auto *r = static_cast<ForceMeasData *>(calloc(1, sizeof(ForceMeasData)));
    if (r == nullptr) return nullptr;
    r->kind = 2;
    // The arrays hold one element more than the record has points, so nAlloc - 1 is both the
    // number of points and the index of the next free place. ExtractTireData starts its new points
    // there.
    r->nAlloc = 1;
    r->inclKind = -1;
    // Limits start reversed, minimum at 1e10 and maximum at -1e10, so the first stored value
    // replaces both. A quantity without a channel keeps these start values, and PrintTireData
    // shows them.
    r->slipMin = r->inclanglMin = r->loadMin = r->forceMin = r->ZtorqueMin = r->XtorqueMin = 1e10;
    r->slipMax = r->inclanglMax = r->loadMax = r->forceMax = r->ZtorqueMax = r->XtorqueMax = -1e10;
    double **arr[6] = {&r->slip, &r->inclangl, &r->load, &r->force, &r->Ztorque, &r->Xtorque};
    for (double **a : arr) {
        *a = static_cast<double *>(calloc(1, sizeof(double)));
        // Arrays not yet reached are still null, and free() ignores null, so the half-built record
        // can go through the normal release.
        if (*a == nullptr) {
            FreeTireData(r);
            return nullptr;
        }
    }
    return r;
}

// Releases the six arrays and then the record itself; null is accepted. The pointers must come
// from malloc, calloc or realloc, as the arrays are grown with realloc elsewhere.
void FreeTireData(ForceMeasData *r)
{
    if (r == nullptr) return;
    free(r->slip);
    free(r->inclangl);
    free(r->load);
    free(r->force);
    free(r->Ztorque);
    free(r->Xtorque);
    free(r);
}

namespace {

// The rows pair out[i] with the load and slip of the same index, so rows must not exceed the
// points held by those arrays. The inclination column appears only when the record has such
// values.
void printTable(const char *title, const char *under, const char *head, const char *dash,
                const char *rec, const ForceMeasData *r, int rows, const double *out,
                const char *outName, int nOut)
{
    printf("\n %s%s\n %s\n%s\n", title, under, head, dash);
    for (int i = 0; i < rows; i++) {
        printf("%4d   %8g   %8g   %8g   ", i, r->load[i], r->slip[i], out[i]);
        if (r->nInclangl > 0) printf("%8g   ", r->inclangl[i]);
        printf("\n");
    }
    printf("       %8d   %8d   %8d   %8d   \n", r->nLoad, r->nSlip, nOut, r->nInclangl);
    printf("%s->load     MIN: %8g  Max: %8g\n", rec, r->loadMin, r->loadMax);
    printf("%s->slip     MIN: %8g  Max: %8g\n", rec, r->slipMin, r->slipMax);
    // outName picks the line of limits and has to match the out array passed in; any text other
    // than force or Ztorque prints the Xtorque limits.
    if (strcmp(outName, "force") == 0)
        printf("%s->force    MIN: %8g  Max: %8g\n", rec, r->forceMin, r->forceMax);
    else if (strcmp(outName, "Ztorque") == 0)
        printf("%s->Ztorque    MIN: %8g  Max: %8g\n", rec, r->ZtorqueMin, r->ZtorqueMax);
    else
        printf("%s->Xtorque    MIN: %8g  Max: %8g\n", rec, r->XtorqueMin, r->XtorqueMax);
    printf("%s->inclangl MIN: %8g  Max: %8g\n", rec, r->inclanglMin, r->inclanglMax);
    printf("\n");
}

} // namespace

// Both records must exist, as neither pointer is tested. The longitudinal record gives one table,
// the lateral one gives three: force, then the two torques.
void PrintTireData(const ForceMeasData *x, const ForceMeasData *y)
{
    printTable("Umfangskraft  \n ", "------------  \n ",
               "i   Radlast   Schlupf   Umfangskraft  Sturz  ",
               "-------------------------------------------  ", "st_XForce", x, x->nForce,
               x->force, "force", x->nForce);
    printTable("Seitenkraft  \n ", "-----------  \n ",
               "i   Radlast   Schraeglaufwinkel   Seitenkraft  Sturz  ",
               "----------------------------------------------------  ", "st_YForce", y,
               y->nForce, y->force, "force", y->nForce);
    // The torque tables take their row count from the torque itself. A record without that channel
    // has count 0 and prints just the head, the counts and the limits.
    printTable("Rueckstellmoment  \n ", "----------------  \n ",
               "i   Radlast   Schraeglaufwinkel   Rueckstellmoment  Sturz  ",
               "---------------------------------------------------------  ", "st_YForce", y,
               y->nZtorque, y->Ztorque, "Ztorque", y->nZtorque);
    printTable("Sturzmoment  \n ", "-----------  \n ",
               "i   Radlast   Schraeglaufwinkel   Sturzmoment  Sturz  ",
               "----------------------------------------------------  ", "st_YForce", y,
               y->nXtorque, y->Xtorque, "Xtorque", y->nXtorque);
}

// ---- data blocks ----

MeasurValues *InitMeasurData(void)
{
    auto *v = static_cast<MeasurValues *>(calloc(1, sizeof(MeasurValues)));
    if (v == nullptr) return nullptr;
    // -1 stands for a point size not yet set: storePoint stores nothing until MessFileIn has put
    // the channel count here.
    v->perPoint = -1;
    v->capacity = 3;
    v->values = static_cast<double *>(calloc(3, sizeof(double)));
    if (v->values == nullptr) {
        free(v);
        return nullptr;
    }
    return v;
}

void PrintMeasurData(const MeasurValues *v)
{
    // Values lie point after point, perPoint of them for each, so value k of point p is at p *
    // perPoint + k.
    for (int p = 0; p < v->nPoints; p++) {
        printf("%d   ", p);
        for (int k = 0; k < v->perPoint; k++) printf("%8.2f   ", v->values[p * v->perPoint + k]);
        printf("\n");
    }
}

void FreeMeasurData(MeasurValues *v)
{
    if (v == nullptr) return;
    free(v->values);
    free(v);
}

namespace {

// The measurement file being read, for the messages of the block functions.
const char *CurFile = "";
// Line of the last ** keyword, kept for ExtractTireData and StoreMeasurData, which get no reader
// from their caller and so have no line number of their own.
int CurLine = 0;

enum { RoleSlip, RoleIncl, RoleLoad, RoleForce, RoleZtrq, RoleXtrq, NRoles };

// Stores one point whose first value is in r's current line: 0; -1 after a fatal message.
int storePoint(tTireFileReader *r, MeasurValues *v, const tChan *ch)
{
    const int per = v->perPoint;
    if (per <= 0) return 0;
    const long need = (long)per * (v->nPoints + 1);
    // Room grows to twice the need, which keeps reallocations rare. With 5 channels the first
    // point needs 5 of the 3 places and gets 10; the second needs 10, which already triggers
    // growth to 20; the fourth needs 20 and gets 40.
    if (need >= v->capacity) {
        // Refuses a buffer above 2^28 values, so the new capacity still fits the int it is stored
        // in.
        if (2 * need > 1L << 28) {
            tireSendMsg(TireMsg_Fatal, "%s:%d: too many measured values", r->name, r->lineNo);
            return -1;
        }
        auto *g = static_cast<double *>(realloc(v->values, 2 * need * sizeof(double)));
        // The old buffer still belongs to v after a failed realloc, and FreeMeasurData releases it
        // later. This failure gives no message.
        if (g == nullptr) return -1;
        v->values = g;
        v->capacity = (int)(2 * need);
    }
    int pos = 0, onLine = 0;
    for (int k = 0; k < per; k++) {
        // A point with more than perLine values goes on in the next line. MessFileIn sets perLine
        // and perPoint to the same channel count, so there one line is one point.
        if (v->perLine > 0 && onLine == v->perLine) {
            if (tireReadLine(r) == 0) {
                tireSendMsg(TireMsg_Fatal, "%s:%d: the file ends inside a measured point",
                            r->name, r->lineNo);
                return -1;
            }
            pos = onLine = 0;
        }
        char w[1024];
        const int p = pos < r->len ? GetNextWord(w, r->line + pos, r->len - pos) : 0;
        if (p == 0) {
            tireSendMsg(TireMsg_Fatal, "%s:%d: %d values for %d measurement channels", r->name,
                        r->lineNo, k, per);
            return -1;
        }
        double x = 0;
        if (!tireNumberWord(w, &x)) {
            tireSendMsg(TireMsg_Fatal, "%s:%d: value %d ('%s', channel %s) is no number",
                        r->name, r->lineNo, k + 1, w, ch->names[k]);
            return -1;
        }
        pos += p;
        onLine++;
        // The order matters: bo is added to the raw number, factor scales the sum, co is added to
        // the scaled value and unit converts the result. With x = 10, bo = 2, factor = 3, co = 4
        // and unit = 0.5 this stores ((10 + 2) * 3 + 4) * 0.5 = 20.
        v->values[(long)v->nPoints * per + k] =
            ((x + ch->bo[k]) * ch->factor[k] + ch->co[k]) * ch->unit[k];
    }
    // The point counts only once all its values are in, so a failed one leaves nPoints as it was.
    // Success returns the new number of points, 1 after the first; callers should test for a
    // negative result.
    return ++v->nPoints;
}

// Enlarges a record's array to nAlloc elements, clearing the new ones.
bool enlarge(double **a, int oldN, int nAlloc)
{
    // *a changes only after success, so the record keeps a valid array to free if memory runs out.
    auto *g = static_cast<double *>(realloc(*a, (size_t)nAlloc * sizeof(double)));
    if (g == nullptr) return false;
    for (int i = oldN; i < nAlloc; i++) g[i] = 0.0;
    *a = g;
    return true;
}

} // namespace

// Wraps the given line in a reader of its own, so that storePoint can read on from file when a
// point spans several lines. A line longer than the reader's buffer is cut to fit. The result is
// that of storePoint.
int StoreMeasurData(FILE *file, char *line, int length, MeasurValues *values, const tChan *channels)
{
    tTireFileReader r{};
    r.file = file;
    r.name = CurFile;
    r.lineNo = CurLine;
    r.atStart = 1;
    const int n = std::min(length, (int)sizeof r.line - 1);
    memcpy(r.line, line, n);
    r.line[n] = '\0';
    r.len = n;
    return storePoint(&r, values, channels);
}

// Appends the points of one block to the record chosen by the channel names. kindText receives a
// blank, NoM, FX or FY and needs room for four characters. An empty channel list is no error and
// leaves both records alone.
int ExtractTireData(char *kindText, const tChan *ch, const MeasurValues *v, ForceMeasData *xforce,
                    ForceMeasData *yforce)
{
    if (ch->count == 0) {
        strcpy(kindText, " ");
        return 0;
    }
    strcpy(kindText, "NoM");
    for (int i = 0; i < ch->count; i++) {
        // Only the first two letters count, in either case. If a list names both forces, the later
        // channel decides: FXW followed by FYW gives FY, and the block goes to the lateral record.
        if (ti_strncasecmp(ch->names[i], "FX", 2) == 0) strcpy(kindText, "FX");
        if (ti_strncasecmp(ch->names[i], "FY", 2) == 0) strcpy(kindText, "FY");
    }
    if (strcmp(kindText, "NoM") == 0) {
        tireSendMsg(TireMsg_Fatal,
                    "%s:%d: Either FX nor FY specified, please correct the **MEASURCHANNELS",
                    CurFile, CurLine);
        return -1;
    }
    const bool lon = strcmp(kindText, "FX") == 0;
    ForceMeasData *r = lon ? xforce : yforce;
    // Roles of the channels: the first test that matches, the last channel of a role counts.
    int col[NRoles];
    for (int &c : col) c = -1;
    // A channel that matches no test is ignored, and so are MZ and MX in a longitudinal block.
    // INCLANGL and ADDPARAM share one role; inclKind tells them apart afterwards.
    for (int i = 0; i < ch->count; i++) {
        const char *n = ch->names[i];
        if (ti_strcasecmp(n, lon ? "LONGSLIP" : "SLIPANGL") == 0)
            col[RoleSlip] = i;
        else if (ti_strcasecmp(n, "INCLANGL") == 0 || ti_strcasecmp(n, "ADDPARAM") == 0)
            col[RoleIncl] = i;
        else if (ti_strncasecmp(n, "FZ", 2) == 0)
            col[RoleLoad] = i;
        else if (ti_strncasecmp(n, lon ? "FX" : "FY", 2) == 0)
            col[RoleForce] = i;
        else if (!lon && ti_strncasecmp(n, "MZ", 2) == 0)
            col[RoleZtrq] = i;
        else if (!lon && ti_strncasecmp(n, "MX", 2) == 0)
            col[RoleXtrq] = i;
    }
    // Every block of a force carries its slip, load and force, and the optional channels of the
    // record's earlier blocks: else its points would have no place, or hold values never measured.
    const char *missing = col[RoleSlip] < 0 ? (lon ? "LONGSLIP" : "SLIPANGL")
                          : col[RoleLoad] < 0  ? "FZ..."
                          : col[RoleForce] < 0 ? (lon ? "FX..." : "FY...")
                                               : nullptr;
    if (missing != nullptr) {
        tireSendMsg(TireMsg_Fatal, "%s:%d: the measurement channels of the %s force lack %s",
                    CurFile, CurLine, lon ? "longitudinal" : "lateral", missing);
        return -1;
    }
    // Number of points already in the record. At 0 this is its first block, which is free to
    // choose the optional channels; later blocks are held to that choice.
    const int first = r->nAlloc - 1;
    if (first > 0) {
        const struct {
            int role, count;
            const char *name;
        } Opt[3] = {{RoleIncl, r->nInclangl, "INCLANGL or ADDPARAM"},
                    {RoleZtrq, r->nZtorque, "MZ..."},
                    {RoleXtrq, r->nXtorque, "MX..."}};
        for (const auto &o : Opt) {
            // Passes when channel and earlier values are both present or both absent. If the first
            // block had MZ and this one has none, the test compares false with true and the block
            // is refused before any array has grown.
            if ((col[o.role] >= 0) == (o.count > 0)) continue;
            tireSendMsg(TireMsg_Fatal,
                        "%s:%d: channel %s %s the earlier measurements of the %s force; every "
                        "measurement of one force needs the same channels",
                        CurFile, CurLine, o.name, col[o.role] >= 0 ? "is new to" : "is missing after",
                        lon ? "longitudinal" : "lateral");
            return -1;
        }
    }
    // A fresh record has nAlloc 1: a block of 12 points makes it 13 with counts of 12. A following
    // block of 8 starts at index 12 and makes it 21 with counts of 20.
    const int nAlloc = r->nAlloc + v->nPoints;
    struct tRole {
        double **arr;
        int *count;
        double *mn, *mx;
    } roles[NRoles] = {{&r->slip, &r->nSlip, &r->slipMin, &r->slipMax},
                       {&r->inclangl, &r->nInclangl, &r->inclanglMin, &r->inclanglMax},
                       {&r->load, &r->nLoad, &r->loadMin, &r->loadMax},
                       {&r->force, &r->nForce, &r->forceMin, &r->forceMax},
                       {&r->Ztorque, &r->nZtorque, &r->ZtorqueMin, &r->ZtorqueMax},
                       {&r->Xtorque, &r->nXtorque, &r->XtorqueMin, &r->XtorqueMax}};
    for (int k = 0; k < NRoles; k++) {
        // Quantities without a channel stay at one element and count 0. Code that uses the
        // optional arrays must therefore look at their own counts and not at nForce.
        if (col[k] < 0) continue;
        if (!enlarge(roles[k].arr, *roles[k].count + 1, nAlloc)) return -1;
        *roles[k].count = nAlloc - 1;
    }
    r->nAlloc = nAlloc;
    const char *fn = ch->names[col[RoleForce]];
    // The third letter of the force channel names the axis system: FYC gives 1, fyh gives 2, FYW
    // gives 3. Anything else, including a bare FY, gives 0, and then neither TireData2C nor
    // TireData2H changes the record.
    const char axis = (char)(fn[2] >= 'a' && fn[2] <= 'z' ? fn[2] - 32 : fn[2]);
    r->frame = axis == 'C' ? 1 : axis == 'H' ? 2 : axis == 'W' ? 3 : 0;
    // 1 for ADDPARAM, 0 for INCLANGL, and still -1 without such a channel. The axis turns skip a
    // record with 1, as its values are not used as angles, and AddTireData makes its camber points
    // only for 0.
    if (col[RoleIncl] >= 0) r->inclKind = ti_strcasecmp(ch->names[col[RoleIncl]], "ADDPARAM") == 0;
    // The limits are widened and not restarted, so they cover all blocks of the record, including
    // those from earlier files.
    for (int p = 0; p < v->nPoints; p++)
        for (int k = 0; k < NRoles; k++) {
            if (col[k] < 0) continue;
            const double x = v->values[(long)p * v->perPoint + col[k]];
            (*roles[k].arr)[first + p] = x;
            *roles[k].mn = std::fmin(*roles[k].mn, x);
            *roles[k].mx = std::fmax(*roles[k].mx, x);
        }
    // Later additions by AddTireData raise nAlloc and the counts but not this number, so it still
    // tells measured points from added ones.
    r->nMeasured = r->nAlloc - 1;
    return 0;
}

// Reads one file section by section. Channels are collected first, then the points; the next **
// line closes the block and hands both to ExtractTireData. Blocks already handed over stay in the
// records when a later part of the file fails.
int MessFileIn(const tModelPar *model, FILE *file, const char *fileName, char *kindText, int convert,
               ForceMeasData *xforce, ForceMeasData *yforce)
{
    tCom *header = InitCom(), *constants = InitCom();
    tChan *chan = InitChan();
    MeasurValues *vals = InitMeasurData();
    // Lateral points present before this file. The turn into system C starts here, otherwise
    // points from earlier files would be turned a second time.
    const int firstY = yforce->nAlloc - 1;
    tTireFileReader r{};
    r.file = file;
    r.name = fileName;
    r.atStart = 1;
    CurFile = fileName;
    int section = 0, rc = header && constants && chan && vals ? 0 : -1;
    bool open = false, ended = false;
    while (rc == 0 && tireReadLine(&r) > 0) {
        const char *p = r.line;
        while (*p == ' ') p++;
        if (p[0] == '*' && p[1] == '*') {
            if (open) {
                // Must run before CurLine is updated below: messages about this block then name
                // the line of the keyword that opened it, not of the one that closes it.
                rc = ExtractTireData(kindText, chan, vals, xforce, yforce);
                FreeChan(chan);
                FreeMeasurData(vals);
                // Channels and values start anew, so a further data block does not inherit the
                // list or the points of the one just stored.
                chan = InitChan();
                vals = InitMeasurData();
                if (chan == nullptr || vals == nullptr) rc = -1;
                open = false;
                if (rc != 0) break;
            }
            section = GetKeyword(p + 2);
            CurLine = r.lineNo;
            if (section == 6) {
                // The point size is fixed when the data section opens, so the channels have to be
                // listed before it. With none listed it is 0 and storePoint skips the lines.
                vals->perPoint = vals->perLine = chan->count;
                open = true;
            } else if (section == 15) {
                ended = true;
                tireReadLine(&r);
                break;
            }
            continue;
        }
        // Lines before the first keyword have section 0 and are passed over, as are the lines of
        // sections not handled here.
        switch (section) {
        case 1: StoreCom(r.line, r.len, header); break;
        case 3: StoreCom(r.line, r.len, constants); break;
        case 4: StoreChan(r.line, r.len, chan); break;
        case 6:
            if (storePoint(&r, vals, chan) < 0) rc = -1;
            break;
        default: break;
        }
    }
    // Without the end line a file cut between two points would look complete, and its shortened
    // data would go into the fit unnoticed.
    if (rc == 0 && !ended) {
        tireSendMsg(TireMsg_Fatal, "%s:%d: the measurement file ends before its **END line "
                                   "(cut short?)", fileName, r.lineNo);
        rc = -1;
    }
    if (rc == 0) {
        if (chan->count > 0) CurLine = r.lineNo;
        // Open blocks were stored at their closing keyword, so vals is empty here. Channels listed
        // without a data section still get their names checked, but add no points.
        rc = ExtractTireData(kindText, chan, vals, xforce, yforce);
    }
    // Runs after all blocks are in, and on the lateral record only. It does nothing for points
    // already in system C or without an inclination angle.
    if (rc == 0 && convert != 0) TireData2C(model, yforce, firstY);
    FreeCom(header);
    FreeCom(constants);
    FreeChan(chan);
    FreeMeasurData(vals);
    // CurFile only borrows the caller's string, which in messin ends with the loop pass, so the
    // pointer must not outlive this call.
    CurFile = "";
    CurLine = 0;
    return rc;
}

namespace {

// The files of the collection being read, by device and inode.
std::set<std::pair<dev_t, ino_t>> FilesRead;

} // namespace

// Has to run between collections: a file still remembered from the one before would be skipped by
// messin with a warning, and its points would be missing.
void messinForget(void)
{
    FilesRead.clear();
}

// Reads the files in all columns of one table row and appends their points to the same two
// records. The first file that cannot be opened or read ends the row with -1.
int messin(const tModelPar *model, tChan *channels, int convert, int row, const tData *files,
           ForceMeasData *xforce, ForceMeasData *yforce, const char *baseFile)
{
    for (int j = 0; j < files->columns; j++) {
        const char *name = files->cells[(long)row * files->columns + j];
        // A relative name is looked for beside the file that names it first, then as it stands.
        FILE *f = nullptr;
        std::string path = name;
        const char *slash = baseFile != nullptr ? strrchr(baseFile, '/') : nullptr;
        if (name[0] != '/' && slash != nullptr) {
            path = std::string(baseFile, slash + 1) + name;
            f = TIRE_U8_fopen(path.c_str(), "r");
        }
        if (f == nullptr) {
            // path follows the name in use, so that later messages show the file really opened.
            path = name;
            f = TIRE_U8_fopen(name, "r");
        }
        if (f == nullptr) {
            tireSendMsg(TireMsg_Fatal, "Could not open file %s: %s\n", name, strerror(errno));
            return -1;
        }
        struct stat st {};
        // Device and inode identify the file itself, so run1.txt and ./run1.txt or a link count as
        // one. Reading it twice would double the weight of its points. If fstat fails, the file is
        // read without this check.
        if (fstat(fileno(f), &st) == 0) {
            const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
            if (!FilesRead.insert(id).second) {
                tireSendMsg(TireMsg_Warning,
                            "%s: the measurement file is named again (row %d): "
                            "it is read once",
                            path.c_str(), row + 1);
                fclose(f);
                continue;
            }
        }
        // The kind text of column j goes to names[j] of the caller's channel list; columns beyond
        // its capacity all write to slot 0.
        const int rc = MessFileIn(model, f, path.c_str(), channels->names[j < channels->capacity ? j : 0],
                                  convert, xforce, yforce);
        fclose(f);
        if (rc != 0) return -1;
    }
    return 0;
}

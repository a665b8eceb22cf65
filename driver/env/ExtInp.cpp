// External inputs: the channel table, the load of a measurement file at the test-run start
// (parameters, columns, rows, guard samples, filter, clamps, the route-coordinate channel) and
// its replay into ExtInp_IF with the queries of the maneuver layer. Owns the loaded file. The
// load runs in the start thread and allocates; the replay and the queries run in the
// simulation thread and allocate nothing (ExtInp_File_GetChVector returns a copy on request).
#include "driver/env/ExtInp.h"

#include "core/dict/DataDict.h"
#include "core/expr/DVA.h"
#include "core/num/LM.h"
#include "core/num/Vec3.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/ExtInp_Internal.h"
#include "infofile/Info.h"
#include "road/eval/RoadEval.h"
#include "sys/QORUtils.h"
#include "sys/QOR_U8.h"
#include "vehicle/brake/HydBrake.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

// Loads a recorded drive into sample arrays and plays it back into the input slots of ExtInp_IF.
// load() fills a fresh record through readParams, readTable and, for a Distance reference,
// routeChannel, and moves it into File only after every step has succeeded. A failed load goes
// through fail(), which turns the inputs off and clears record and slots. During simulation
// ExtInp_File_Calc2 looks up the current time or route coordinate in the reference channel and
// interpolates the replayed channels there. The queries read the same record, and ChTable, filled
// by ExtInp_Init, links channel numbers to names and slots.
int ExtInp_File_Enabled;
int ExtInp_File_RefCh;
int ExtInp_File_ConsiderRoadSigns;
int ExtInp_File_BrakePedalFromPres;

namespace {

// The channel table, in channel order.
const char *const ChName[ExtInpCh_n] = {
    "Time", "StWhlAngle", "StWhlTrq", "Gas", "Brake", "BrakeLever", "BrakePark", "Clutch",
    "GearNo", "SelectorCtrl", "pMC", "pMCPedal", "pMCLever", "Velocity", "Velocity_LimitLo",
    "Velocity_LimitHi", "User1", "User2", "User3", "User4", "User5", "User6", "User7", "User8",
    "User9", "User10", "User11", "User12", "User13", "User14", "User15", "User16", "User17",
    "User18", "User19", "User20", "User21", "User22", "User23", "User24", "User25", "User26",
    "User27", "User28", "User29", "User30", "pBrakeFL", "pBrakeFR", "pBrakeRL", "pBrakeRR",
    "pBrakeRL2", "pBrakeRR2", "pBrakeFL2", "pBrakeFR2", "pBrakeRL3", "pBrakeRR3", "pBrakeRL4",
    "pBrakeRR4", "ShiftUpDown", "TEngine", "Distance", "sRoute"};

// The Index of -1 in the last entry has two uses: it stops the loop of ExtInp_Log, and it tells
// ExtInp_File_Delete that the table has been filled, since a static table starts with 0 there.
struct tChEntry {
    char Name[64];     // at most 63 characters
    tExtInpSlot *Slot; // NULL for Time
    int Index;         // channel number; -1 ends the table
};
tChEntry ChTable[ExtInpCh_n + 1];

constexpr int MaxColumns = 500;
constexpr size_t MaxLine = 9999; // longer lines are read in pieces of this length

// Never null: it is allocated at program start, cleared in place by clearFile and replaced only by
// a complete record. That is why the functions below dereference it without a check.
std::unique_ptr<tExtInpFile> File(new tExtInpFile{}); // the loaded file (empty when none)

// f made a cleared record in place: no channel loaded, the replay starting at 0.001 s, the slots
// attached. It takes no memory (the samples' memory is given back), so that a clean-up never
// needs memory it may not get.
void clearFile(tExtInpFile *f)
{
    // Destroying the record gives the sample vectors back, and constructing it again sets every
    // member to its initial value. The slots come from ChTable, so the table must be filled before
    // a record is cleared for use.
    std::destroy_at(f);
    std::construct_at(f);
    f->RefStart = 0.001;
    f->GasMax = 1;
    for (int k = 0; k < ExtInpCh_n; k++) {
        f->Ch[k].Slot = ChTable[k].Slot;
        f->Ch[k].Column = -1;
        f->Ch[k].Factor = 1;
        f->Ch[k].FilterLen = 1;
    }
}

// A new cleared record.
std::unique_ptr<tExtInpFile> emptyFile()
{
    auto f = std::make_unique<tExtInpFile>();
    clearFile(f.get());
    return f;
}

void clearSlots()
{
    // UAQ is a strdup copy made by readParams and owned by the slot, so it is freed before the
    // slot is overwritten. Resetting the slot also drops UAQEntry, which stops the replay from
    // writing to the mapped quantity.
    for (tExtInpSlot &s : ExtInp_IF.Slot) {
        free(s.UAQ);
        s = tExtInpSlot{};
    }
}

bool isSep(char c)
{
    return c == ' ' || c == '\t' || c == ',' || c == ';' || c == ':' || c == '\r' || c == '\n';
}
bool isBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The words of a line, cut at the separators.
template <class F>
void forWords(std::string_view line, F &&f)
{
    // Runs of separators count as one, so "1,,2" gives two words and no empty column between them.
    // The callback returns false to stop early.
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isSep(line[i])) i++;
        size_t j = i;
        while (j < line.size() && !isSep(line[j])) j++;
        if (j > i && !f(line.substr(i, j - i))) return;
        i = j;
    }
}

// The lines of the text, a line longer than MaxLine in pieces of that length.
template <class F>
void forLines(std::string_view text, F &&f)
{
    size_t i = 0;
    while (i < text.size()) {
        size_t e = text.find('\n', i);
        if (e == std::string_view::npos) e = text.size();
        // The test p == i lets an empty line reach the callback once, and the break then leaves
        // the loop. A line of 20000 characters arrives in pieces of 9999, 9999 and 2. A newline at
        // the very end of the text adds no empty last line.
        for (size_t p = i; p < e || p == i; p += MaxLine) {
            if (!f(text.substr(p, std::min(MaxLine, e - p)))) return;
            if (e == i) break;
        }
        i = e + 1;
    }
}

// A value of a data row in the readers' one grammar: 1 a finite number, 0 for a word that is no
// number (taken as 0, as the file format has it), -1 for a number that is not finite
// (infinities, NaN, out of range), -2 for a number with a tail ("12abc": not its leading part).
int toNumber(std::string_view w, double *v)
{
    *v = 0;
    // The view is not null-terminated, so the word is copied before it goes to the C parser.
    const std::string t(w);
    const int r = iWordNumber(t.c_str(), v);
    if (r < 0) return -2;
    if (r == 0) {
        *v = 0;
        return 0;
    }
    return std::isfinite(*v) ? 1 : (*v = 0, -1);
}

// For these channels readParams takes 0 to 1 as the default limits. The others default to -1e38 to
// 1e38, which in practice leaves their values unclamped.
bool limitedChannel(int k)
{
    return k == ExtInpCh_Gas || k == ExtInpCh_Brake || k == ExtInpCh_BrakeLever ||
           k == ExtInpCh_BrakePark || k == ExtInpCh_Clutch;
}

std::string key(const char *ch, const char *item)
{
    return std::string("DrivMan.OW.") + ch + "." + item;
}

// Channel settings and the selection of the test run; false on a failure that ends the load.
bool readParams(tInfo *inf, tExtInpFile &f)
{
    // A bad number only clears this flag, and the loop goes on, so the settings of all channels
    // are read before the load is refused.
    bool numbersOk = true;
    for (int k = 0; k < ExtInpCh_n; k++) {
        tExtInpFileCh &c = f.Ch[k];
        const char *ch = ChTable[k].Name;
        const bool lim = limitedChannel(k);
        // Name is the column to look for in the file. Without the key the channel's own name is
        // used, and a name too long for the field is cut.
        const char *name = iGetStrOpt(inf, key(ch, "Name").c_str(), "");
        const std::string_view nm(*name ? name : ch);
        const size_t len = std::min(nm.size(), sizeof c.Name - 1);
        std::memcpy(c.Name, nm.data(), len);
        c.Name[len] = '\0';
        // finite numbers: a NaN factor or limit would fill the channel with NaN; refused, the
        // load fails
        const bool nums[4] = {
            iGetNumIn(inf, key(ch, "Offset").c_str(), 0, -HUGE_VAL, HUGE_VAL, &c.Offset) >= 0,
            iGetNumIn(inf, key(ch, "Factor").c_str(), 1, -HUGE_VAL, HUGE_VAL, &c.Factor) >= 0,
            iGetNumIn(inf, key(ch, "LimitLow").c_str(), lim ? 0 : -1e38, -HUGE_VAL, HUGE_VAL, &c.LimitLow) >= 0,
            iGetNumIn(inf, key(ch, "LimitHigh").c_str(), lim ? 1 : 1e38, -HUGE_VAL, HUGE_VAL, &c.LimitHigh) >= 0};
        for (bool n : nums) numbersOk = numbersOk && n;
        // "Average <n>", n a whole number as a whole ("Average 2.5" is no filter of 2); a
        // comment after the value is none of its words
        const std::string filterKey = key(ch, "Filter");
        const std::string filter = iValueText(inf, filterKey.c_str());
        char word[16] = "", count[64] = "", rest[8] = "";
        long n = 0;
        // Exactly two words are accepted, because a third one would make sscanf return 3. "Average
        // 5" gives a window of 5 samples, while "Average 0" is raised to 1, which
        // extInp_MovingAverage treats as no filtering.
        if (std::sscanf(filter.c_str(), "%15s %63s %7s", word, count, rest) == 2 &&
            std::strcmp(word, "Average") == 0 && iWordWhole(count, INT_MIN, INT_MAX, &n) == 1) {
            c.FilterKind = 1;
            c.FilterLen = std::max(static_cast<int>(n), 1);
        } else if (!filter.empty()) {
            iValueError(inf, filterKey.c_str(), "ExtInput: Wrong filter parameter for quantity '%s'", ch);
        }
        if (std::strstr(ch, "User") != nullptr) {
            const char *uaq = iGetStrOpt(inf, key(ch, "UAQ").c_str(), "");
            // The slot keeps its own copy of the quantity name, which clearSlots frees. If the
            // dictionary has no such entry, UAQEntry stays null, and the channel is still replayed
            // into its slot, just without the extra write.
            if (*uaq && c.Slot != nullptr) {
                free(c.Slot->UAQ);
                c.Slot->UAQ = strdup(uaq);
                c.Slot->UAQEntry = DDictGetEntry(uaq);
                if (c.Slot->UAQEntry == nullptr)
                    LogWarnF(EC_Init, "ExtInput: Failed to map channel '%s' to quantity '%s'\n",
                             c.Name, uaq);
            }
        }
    }

    if (!numbersOk) return false;
    if (iGetStrOpt(inf, "DrivMan.OW.Quantities", nullptr) == nullptr) {
        LogErrF(EC_Init, "ExtInput: No quantity selected");
        return false;
    }
    // the names of the value, its comment none of them
    const std::string quants = iValueText(inf, "DrivMan.OW.Quantities");
    const std::string_view list(quants.data(), std::min<size_t>(quants.size(), 9999));
    // An unknown name is logged but does not fail the load; the remaining names are still taken. A
    // name listed twice just sets the same flag again.
    forWords(list, [&](std::string_view w) {
        int k = 0;
        while (k < ExtInpCh_n && w != ChTable[k].Name) k++;
        if (k == ExtInpCh_sRoute) return true; // computed from Distance, never read
        if (k == ExtInpCh_n)
            LogErrF(EC_Init, "ExtInput: Quantity '%s' is not in the quantity list",
                    std::string(w).c_str());
        else
            f.Ch[k].Loaded = 1;
        return true;
    });

    // With this special name there is no brake column to find, so the channel is unloaded here.
    // Otherwise readTable would fail on the missing column. The flag for the pedal from pressure
    // is set only when pMC is among the selected channels.
    if (f.Ch[ExtInpCh_Brake].Loaded &&
        std::strcmp(f.Ch[ExtInpCh_Brake].Name, "func(BrakePressure)") == 0) {
        f.Ch[ExtInpCh_Brake].Loaded = 0;
        if (f.Ch[ExtInpCh_pMC].Loaded)
            ExtInp_File_BrakePedalFromPres = 1;
        else
            LogWarnF(
                EC_Init,
                "ExtInput: No active channel for brake pressure found to estimate brake pedal");
    }

    // The reference channel is marked as loaded even if Quantities does not list it, because the
    // row limits and the replay depend on it. Exactly one of Time and Distance becomes the
    // reference.
    const char *ref = iGetStrOpt(inf, "DrivMan.OW.RefCh", "Time");
    if (std::strcmp(ref, "Time") == 0) {
        f.Ch[ExtInpCh_Time].Loaded = 1;
        ExtInp_File_RefCh = ExtInpCh_Time;
    } else if (std::strcmp(ref, "Distance") == 0) {
        f.Ch[ExtInpCh_Distance].Loaded = 1;
        ExtInp_File_RefCh = ExtInpCh_Distance;
        ExtInp_File_ConsiderRoadSigns = int(iGetLongOpt(inf, "DrivMan.OW.ConsiderRoadSigns", 0));
    } else {
        LogErrF(EC_Init, "ExtInput: Unknown reference channel");
        return false;
    }
    return true;
}

// The file name of the test run with a trailing format word dropped; empty when none.
std::string fileName(tInfo *inf)
{
    std::string n = iGetStrOpt(inf, "DrivMan.OW.FName", "");
    const size_t b = n.find_last_of(' ');
    // The last word is dropped only if it has at most five characters and no dot follows the
    // space. "run1.dat ASCII" becomes "run1.dat", while "my run.csv" stays whole because of the
    // dot in its last word.
    if (b != std::string::npos && n.size() - b - 1 <= 5 && n.find('.', b) == std::string::npos) {
        n.resize(b);
        while (!n.empty() && (unsigned char)n.back() <= ' ') n.pop_back();
    }
    return n;
}

// Header and rows of the text into the connected channels; false on a failure (logged).
bool readTable(std::string_view text, const char *fname, tExtInpFile &f)
{
    std::vector<std::string> cols;
    bool firstIsData = false;
    bool first = true;
    // This first pass only looks at the first line to get the column names; the callback returns
    // false on each path to end it there.
    forLines(text, [&](std::string_view l) {
        if (!first) return false;
        first = false;
        if (l.empty() || l[0] != '#') {
            // A file without a header gets its column numbers as names, counted from 0. A channel
            // whose Name setting is "3" then reads the fourth column.
            firstIsData = true;
            int n = 0;
            forWords(l, [&](std::string_view) { return ++n < MaxColumns; });
            for (int i = 0; i < n; i++) cols.push_back(std::to_string(i));
            return false;
        }
        size_t p = 1;
        // "#Name Time Gas" and "#Time Gas" both give the columns Time and Gas. The blank after
        // "#Name" is required, so a first column called "#NameX" is read as "NameX".
        if (l.substr(0, 5) == "#Name" && l.size() > 5 && isBlank(l[5])) {
            p = 5;
            while (p < l.size() && isBlank(l[p])) p++;
        }
        forWords(l.substr(p), [&](std::string_view w) {
            cols.emplace_back(w.substr(0, 64));
            return cols.size() < size_t(MaxColumns);
        });
        return false;
    });

    for (int k = 0; k < ExtInpCh_n; k++) {
        tExtInpFileCh &c = f.Ch[k];
        if (!c.Loaded) continue;
        // The search stops at the first match, so of two columns with the same name the left one
        // is used. A selected channel without a column fails the whole load.
        for (size_t i = 0; i < cols.size() && c.Column < 0; i++)
            if (cols[i] == c.Name) c.Column = int(i);
        if (c.Column < 0) {
            LogErrF(EC_Init, "ExtInput: No quantity '%s' in file", c.Name);
            return false;
        }
        c.Samples.reserve(100);
    }

    const int ref = ExtInp_File_RefCh;
    // The row buffer lives across rows and is not reset. A row with fewer words than columns
    // therefore keeps the values of the previous row in the columns it lacks, and words beyond the
    // last column are ignored.
    std::vector<double> cur(cols.size(), 0.0);
    int nRow = 0, line = 0;
    bool ok = true, header = !firstIsData;
    forLines(text, [&](std::string_view l) {
        line++;
        if (header) {
            header = false;
            return true;
        }
        size_t b = 0;
        while (b < l.size() && isBlank(l[b])) b++;
        if (b == l.size() || l[b] == '#') return true;
        size_t col = 0;
        forWords(l, [&](std::string_view w) {
            if (col >= cur.size()) return false;
            if (const int r = toNumber(w, &cur[col]); r < 0) {
                LogErrF(EC_Init, "ExtInput: Value '%s' in line %d of file '%s' is no %s",
                        std::string(w.substr(0, 64)).c_str(), line, fname,
                        r == -2 ? "number" : "finite number");
                ok = false;
                return false;
            }
            col++;
            return true;
        });
        if (!ok) return false;
        for (tExtInpFileCh &c : f.Ch) {
            if (c.Column < 0) continue;
            // The offset is taken off before scaling: a raw 12 with Offset 2 and Factor 0.5 gives
            // 5.
            const double v = (cur[size_t(c.Column)] - c.Offset) * c.Factor;
            // nRow counts the rows kept. A row rejected by the lower limit has already been
            // appended but not counted, so the vector is one longer than nRow and the next row
            // overwrites that place.
            if (int(c.Samples.size()) == nRow)
                c.Samples.push_back(v);
            else
                c.Samples[size_t(nRow)] = v;
        }
        if (nRow > 0) {
            const tExtInpFileCh &t = f.Ch[ExtInpCh_Time];
            // The comparison is with the last row kept, and equal times are refused too. Written
            // as a negated "greater", it also catches values that cannot be ordered.
            if (t.Loaded && !(t.Samples[size_t(nRow)] > t.Samples[size_t(nRow - 1)])) {
                LogErrF(EC_Init, "ExtInput: Time channel must increase monotonous (t=%g)",
                        t.Samples[size_t(nRow - 1)]);
                ok = false;
                return false;
            }
            std::vector<double> &d = f.Ch[ExtInpCh_Distance].Samples;
            // A standstill or a step back in a reference distance is not an error but is lifted
            // slightly above the previous sample: 5, 5, 5 becomes 5, 5.000001, 5.000002. This
            // keeps the channel strictly increasing.
            if (ref == ExtInpCh_Distance && !(d[size_t(nRow)] > d[size_t(nRow - 1)]))
                d[size_t(nRow)] = d[size_t(nRow - 1)] + 1e-6;
        }
        const tExtInpFileCh &r = f.Ch[ref];
        const double x = r.Samples[size_t(nRow)];
        // Limits on the reference select rows instead of clamping them. Rows below LimitLow are
        // skipped, and the first one above LimitHigh ends the reading. They apply to the values as
        // scaled here, before load() shifts the time to start at 0.
        if (x < r.LimitLow) return true;
        if (x > r.LimitHigh) return false;
        nRow++;
        return true;
    });
    if (!ok) return false;
    if (nRow < 2) {
        LogErrF(EC_Init, "ExtInput: Too few values (found %d, needed %d)", nRow, 2);
        return false;
    }

    // Two guard samples: the replay past the end reads the last sample.
    for (int k = 0; k < ExtInpCh_n; k++) {
        std::vector<double> &s = f.Ch[k].Samples;
        if (f.Ch[k].Column < 0) continue;
        // Cutting to nRow removes the uncounted row that a limit may have left at the end, so that
        // last is the last row kept.
        s.resize(size_t(nRow));
        const double last = s.back();
        double d1 = 0, d2 = 0;
        if (k == ExtInpCh_Time) d1 = 0.001, d2 = 0.002;
        if (k == ExtInpCh_Distance && ref == ExtInpCh_Distance) d1 = 1e-6, d2 = 2e-6;
        s.push_back(last + d1);
        s.push_back(last + d2);
    }
    // Only the first guard is counted; the second lies just behind the counted range. Times 0, 1,
    // 2 become 0, 1, 2, 2.001, 2.002 with nSample 4.
    f.nSample = nRow + 1;
    return true;
}

// The route coordinate of every Distance sample on the start route: 0, or the code of the
// failure (-1 no handle, -2 no route, -3 memory, -4 evaluation, -5 map, -6 no route left
// behind the offset).
int routeChannel(tExtInpFile &f, double sOff, double *L)
{
    tRoadEvalHdl h = RoadNewRoadEval(Env.Road, 0, 0, "ExtInp");
    if (h == nullptr) return -1;
    // The guard releases the handle and the map on every way out, including the error returns and
    // an exception from a vector.
    struct tGuard {
        tRoadEvalHdl h;
        tLinMap *map = nullptr;
        ~tGuard()
        {
            RoadDeleteRoadEval(h);
            LMDelete(map);
        }
    } g{h};
    if (Env.StartRouteObjId < 0 || RoadEvalSetRouteByObjId(h, Env.StartRouteObjId, 1) < 0)
        return -2;
    *L = Env.StartRouteLength;
    // Without a stretch behind the offset the distance map would have no interval to divide.
    if (!(*L > sOff)) return -6;
    // The stretch is sampled at steps of at most 0.5 m. A span of 100.2 m gives ceil(200.4) + 1 =
    // 202 points, which makes 201 steps of about 0.4985 m.
    const double span = *L - sOff;
    const double Mf = std::ceil(2 * span) + 1;
    // The check comes before the conversion to int, which would be undefined for a value out of
    // range.
    if (!(Mf < 1e9)) return -3;
    const int M = int(Mf);
    std::vector<float> D, S;
    try {
        D.resize(size_t(M));
        S.resize(size_t(M));
    } catch (const std::bad_alloc &) {
        return -3;
    }
    double prev[3] = {0, 0, 0};
    for (int k = 0; k < M; k++) {
        S[size_t(k)] = float(sOff + k * span / (M - 1));
        // S is stored as float, and rounding may put its last value just past the route end, so
        // the coordinate is capped at the route length before the evaluation.
        const tRoadRouteEvalIn in{std::min(*L, double(S[size_t(k)])), 0, 0, 0, 0};
        tRoadRouteEvalRes res;
        if (RoadRouteEval(h, nullptr, 0, &in, &res) != 0) return -4;
        if (k == 0) {
            D[0] = 0;
        } else {
            const double dx = res.xyz[0] - prev[0], dy = res.xyz[1] - prev[1],
                         dz = res.xyz[2] - prev[2];
            // D sums the straight 3D distances between neighbouring points, so it is the distance
            // travelled from the offset, with height included. The map then turns such a distance
            // into a route coordinate.
            D[size_t(k)] = D[size_t(k - 1)] + float(std::sqrt(dx * dx + dy * dy + dz * dz));
        }
        std::copy(res.xyz, res.xyz + 3, prev);
    }
    g.map = LMInit(D.data(), S.data(), M, 0);
    if (g.map == nullptr) return -5;

    tExtInpFileCh &dist = f.Ch[ExtInpCh_Distance], &sr = f.Ch[ExtInpCh_sRoute];
    const double d0 = dist.Samples[0];
    // The distances are made relative to the first sample, so the recording starts at the offset
    // on the route whatever the file's first distance was.
    for (double &d : dist.Samples) d -= d0;
    sr.Loaded = 1;
    sr.Samples.resize(dist.Samples.size());
    size_t cut = sr.Samples.size();
    for (size_t i = 0; i < dist.Samples.size(); i++) {
        sr.Samples[i] = i < cut ? LMEval(g.map, dist.Samples[i]) : sr.Samples[cut - 1];
        // The first sample past the route end is kept as the last valid one, and later ones repeat
        // its value. If sample 2 is the first beyond the end, cut and nSample become 3. Since
        // nSample is shared, this shortens every channel.
        if (i < cut && sr.Samples[i] > *L) {
            cut = i + 1;
            if (int(cut) < f.nSample) f.nSample = int(cut);
        }
    }
    return 0;
}

bool load(tInfo *inf, const std::string_view *text, const char *textName)
{
    // The old state must go first: readParams writes to the slots and global flags that this call
    // clears. On the first use it also fills ChTable, which emptyFile needs to attach the slots.
    ExtInp_File_Delete();
    if (iGetLongOpt(inf, "DrivMan.OW.Active", 0) == 0) {
        ExtInp_File_Enabled = 0;
        return true;
    }
    // Set before anything is read; if a later step returns false, the callers run fail(), which
    // sets it back to 0.
    ExtInp_File_Enabled = 1;
    std::unique_ptr<tExtInpFile> nf;
    try {
        nf = emptyFile();
    } catch (const std::bad_alloc &) {
        LogErrF(EC_Init, "ExtInput: Can't allocate memory for the input file");
        return false;
    }
    tExtInpFile &f = *nf;
    if (!readParams(inf, f)) return false;

    std::string content, fname = textName ? textName : "";
    if (text == nullptr) {
        fname = fileName(inf);
        if (fname.empty()) {
            LogErrF(EC_Init, "ExtInput: No input file selected");
            return false;
        }
        // The located path is a heap string that is copied and then freed. If nothing is located,
        // the name is opened as it was given.
        char *located = InfoLocateFile(("SimInput/" + fname).c_str(), 1);
        if (located != nullptr) fname = located;
        free(located);
        FILE *fp = QOR_U8_fopen(fname.c_str(), "rb");
        if (fp == nullptr) {
            LogErrF(EC_Init, "ExtInput: Can't open file '%s'", fname.c_str());
            return false;
        }
        // read to its end straight into the text (no block buffer on the stack)
        const bool read = QORFile_ReadRest(fp, &content);
        fclose(fp);
        if (!read) {
            LogErrF(EC_Init, "ExtInput: Can't read channels from file '%s'", fname.c_str());
            return false;
        }
    }
    const std::string_view body = text ? *text : std::string_view(content);
    if (body.empty()) {
        LogErrF(EC_Init, "ExtInput: Can't read channels from file '%s'", fname.c_str());
        return false;
    }
    try {
        if (!readTable(body, fname.c_str(), f)) return false;
    } catch (const std::bad_alloc &) {
        // The samples of all loaded channels grow together: name the first of them.
        int k = 0;
        while (k < ExtInpCh_n - 1 && !f.Ch[k].Loaded) k++;
        LogErrF(EC_Init, "ExtInput: Can't allocate memory for quantity '%s'", f.Ch[k].Name);
        return false;
    }

    // Time, channel 0, is left out because it has no slot to write to. The list spares the replay
    // a test of every channel in each cycle.
    for (int k = 1; k <= ExtInpCh_LastReplayed; k++)
        if (f.Ch[k].Loaded) f.ReplayCh[f.nReplay++] = k;

    for (tExtInpFileCh &c : f.Ch) {
        if (!c.Loaded) continue;
        // The filter runs before the clamp, so the limits hold for the final values. The sRoute
        // channel is not loaded until routeChannel runs below and is therefore neither filtered
        // nor clamped.
        if (c.FilterKind == 1) extInp_MovingAverage(c.Samples.data(), f.nSample, c.FilterLen);
        for (double &v : c.Samples) v = std::min(std::max(v, c.LimitLow), c.LimitHigh);
    }

    if (ExtInp_File_RefCh == ExtInpCh_Distance) {
        // A Distance reference needs the road and the start route in Env to be set before the
        // load. Without an explicit offset the recording begins at the start position of the test
        // run.
        const double sOff = iGetDblOpt(inf, "DrivMan.OW.sRoute.Offset", Env.StartPos_s);
        double L = 0;
        int rv;
        try {
            rv = routeChannel(f, sOff, &L);
        } catch (const std::bad_alloc &) {
            rv = -3;
        }
        if (rv == -6) {
            LogErrF(EC_Init,
                    "ExtInput: Failed to allocate channel 'sRoute': the start route of %g m is "
                    "not longer than DrivMan.OW.sRoute.Offset = %g m",
                    L, sOff);
            return false;
        }
        if (rv < 0) {
            LogErrF(EC_Init, "ExtInput: Failed to allocate channel 'sRoute' (rv=%d)", rv);
            return false;
        }
    }

    if (f.Ch[ExtInpCh_Time].Loaded) {
        const double t0 = f.Ch[ExtInpCh_Time].Samples[0];
        for (double &t : f.Ch[ExtInpCh_Time].Samples) t -= t0;
    }
    // The start values are the first samples after scaling, filtering and clamping. They are taken
    // only with a time reference.
    if (ExtInp_File_RefCh == ExtInpCh_Time) {
        if (f.Ch[ExtInpCh_Velocity].Loaded) f.StartVelocity = f.Ch[ExtInpCh_Velocity].Samples[0];
        if (f.Ch[ExtInpCh_StWhlAngle].Loaded)
            f.StartStWhlAngle = f.Ch[ExtInpCh_StWhlAngle].Samples[0];
        if (f.Ch[ExtInpCh_BrakePark].Loaded) f.StartBrakePark = f.Ch[ExtInpCh_BrakePark].Samples[0];
    }
    const double v = iGetDblOpt(inf, "DrivMan.OW.StartVelocity", -1);
    // An explicit start velocity is given in km/h and overrides the one from the file: 36 becomes
    // 10 m/s. The default of -1 leaves the file's value in place.
    if (v >= 0) f.StartVelocity = v * num::Kmh2Ms;
    f.GasMax = std::min(std::max(iGetDblOpt(inf, "DrivMan.OW.GasMax", 1), 0.0), 1.0);
    f.StartGearNo = int(iGetLongOpt(inf, "DrivMan.OW.StartGearNo", 0));

    // From here on nf is empty, but the record itself has not moved in memory. The dictionary
    // entries below point to the slot values in ExtInp_IF, not into the record, so replacing the
    // record later does not leave them dangling.
    File = std::move(nf);
    char name[32];
    for (int k = ExtInpCh_User1; k <= ExtInpCh_User30; k++) {
        if (!File->Ch[k].Loaded) continue;
        snprintf(name, sizeof name, "IFF.User%d", k - ExtInpCh_User1 + 1);
        DDefDouble4(nullptr, name, "", &File->Ch[k].Slot->Value, DDictPlace_None);
    }
    return true;
}

int fail()
{
    ExtInp_File_Enabled = 0;
    ExtInp_File_Delete();
    return -1;
}

bool simulating()
{
    return SimCore.State == SCState_Simulate;
}

// Largest i with r[i] <= x among r[0 .. n-1]; 0 when x < r[0].
int locate(const double *r, int n, double x)
{
    // The samples must be in ascending order. For r = 0, 1, 2 both x = 1 and x = 1.5 give index 1.
    const double *p = std::upper_bound(r, r + n, x);
    return p == r ? 0 : int(p - r) - 1;
}

// Value of samples s at x of the reference r (n samples): linear between the samples, the
// first before the start, the last from the last on.
double interp(const double *r, const double *s, int n, int i, double x)
{
    // With i from locate, r[i + 1] is greater than x once this line is passed, so the division
    // below has a positive divisor. For r = 0, 2 and s = 10, 20, x = 0.5 gives 12.5.
    if (x >= r[n - 1] || i >= n - 1) return s[n - 1];
    if (x <= r[i]) return s[i];
    return s[i] + (s[i + 1] - s[i]) * (x - r[i]) / (r[i + 1] - r[i]);
}

void setActive(tExtInpFile &f, int on)
{
    // Only the Active flags change; when the replay stops, the slots keep the last values written.
    f.ReplayActive = on;
    for (tExtInpFileCh &c : f.Ch)
        if (c.Loaded && c.Slot != nullptr) c.Slot->Active = on;
}

bool loadedCh(int ch)
{
    return ExtInp_File_Enabled && ch >= 0 && ch < ExtInpCh_n && File->Ch[ch].Loaded;
}

} // namespace

// ---- load ----

void extInp_MovingAverage(double *s, int n, int len)
{
    // Each output is the mean of exactly N samples. Near the ends the window is shifted inwards
    // rather than shortened: with n = 5 and N = 3, sample 0 averages 0 to 2 and sample 4 averages
    // 2 to 4. The results go to a separate buffer because later windows still need the unfiltered
    // samples.
    const int N = std::min(len, n);
    if (N <= 1) return;
    const int h = N / 2;
    std::vector<double> out;
    try {
        out.resize(size_t(n));
    } catch (const std::bad_alloc &) {
        return; // the channel stays unfiltered
    }
    for (int i = 0; i < n; i++) {
        int a = std::max(i - h, 0);
        if (a + N > n) a = n - N;
        double sum = 0;
        for (int j = a; j < a + N; j++) sum += s[j];
        out[size_t(i)] = sum / N;
    }
    std::copy(out.begin(), out.end(), s);
}

// The reference is good only until the next successful load, which destroys the record it refers
// to.
const tExtInpFile &extInp_File(void)
{
    return *File;
}

// Runs the same load on text in memory; fname is then used only in messages. A null text counts as
// empty, which fails the load if the external inputs are switched on in the test run.
int extInp_File_NewFromText(tInfo *inf, const char *text, size_t len, const char *fname)
{
    const std::string_view t(text ? text : "", text ? len : 0);
    return load(inf, &t, fname) ? 0 : fail();
}

int ExtInp_Init(void)
{
    clearSlots();
    for (int k = 0; k < ExtInpCh_n; k++) {
        snprintf(ChTable[k].Name, sizeof ChTable[k].Name, "%s", ChName[k]);
        // Time has no slot, so the others are shifted by one: channel 3, Gas, uses Slot[2].
        ChTable[k].Slot = k == ExtInpCh_Time ? nullptr : &ExtInp_IF.Slot[k - 1];
        ChTable[k].Index = k;
    }
    ChTable[ExtInpCh_n] = tChEntry{"", nullptr, -1};
    clearFile(File.get());
    return 0;
}

int ExtInp_File_New(void)
{
    return load(SimCore.TestRunInf, nullptr, nullptr) ? 0 : fail();
}

// Leaves ExtInp_File_Enabled alone; load(), fail() and ExtInp_Cleanup set it themselves after this
// call.
int ExtInp_File_Delete(void)
{
    Brake_HydSys_Ped2pMC = nullptr;
    ExtInp_File_BrakePedalFromPres = ExtInp_File_ConsiderRoadSigns = ExtInp_File_RefCh = 0;
    clearSlots();
    if (ChTable[ExtInpCh_n].Index != -1) ExtInp_Init(); // the table before the first use
    clearFile(File.get());
    return 0;
}

int ExtInp_Cleanup(void)
{
    ExtInp_File_Delete();
    ExtInp_File_Enabled = 0;
    return 0;
}

// ---- replay ----

void ExtInp_File_Calc2(double time, double sRoute, int mode)
{
    if (!ExtInp_File_Enabled || !simulating()) return;
    tExtInpFile &f = *File;
    // While the replay is being prepared, each call moves the start forward to the current time,
    // so the first replay cycle begins near the start of the file.
    if (mode == 0 || mode == ExtInpMode_Prepare) {
        f.RefStart = time > 0 ? time : 0.001;
        return;
    }
    if (mode == ExtInpMode_Stop) {
        if (f.ReplayActive) setActive(f, 0);
        return;
    }
    if (mode != ExtInpMode_Replay) return;
    const int n = f.nSample;
    const bool byDist = ExtInp_File_RefCh == ExtInpCh_Distance;
    const double *r = f.Ch[byDist ? ExtInpCh_sRoute : ExtInpCh_Time].Samples.data();
    const double x = byDist ? sRoute : time - f.RefStart;
    // A vehicle outside the recorded stretch gets no inputs, and the replay resumes when it comes
    // back into range. With a time reference there is no such cut: past the end the last values
    // stay active.
    if (byDist && (x < r[0] || x > r[n - 1])) {
        if (f.ReplayActive) setActive(f, 0);
        return;
    }
    if (!f.ReplayActive) setActive(f, 1);
    const int i = locate(r, n, x);
    for (int j = 0; j < f.nReplay; j++) {
        tExtInpFileCh &c = f.Ch[f.ReplayCh[j]];
        c.Slot->Value = interp(r, c.Samples.data(), n, i, x);
        // A mapped quantity is written anew in every replay cycle, not just once when the replay
        // starts.
        if (c.Slot->UAQEntry != nullptr) DVA_Poke(c.Slot->UAQEntry, c.Slot->Value);
    }
}

void ExtInp_File_Calc(double time, int mode)
{
    // For a Distance reference, -1 lies before any channel starting at 0 or later, so this variant
    // then switches the replay off.
    ExtInp_File_Calc2(time, -1, mode);
}

int ExtInp_File_Restart(double time)
{
    // Shifts the file's zero to the given time: after a restart at 12.5, a replay call at 13 reads
    // the file at 0.5 s.
    if (ExtInp_File_Enabled) File->RefStart = time;
    return ExtInp_File_Enabled;
}

// ---- queries ----

int ExtInp_File_CalcQuant(double t, int ch, double *value, double *slope)
{
    *value = *slope = 0;
    // A negative channel means Velocity. The result is -1 for a channel number too high, 1 when no
    // value is available, 2 past the end with the last value and zero slope, and 0 otherwise. t
    // counts from the start of the file, not from RefStart.
    if (ch < 0) ch = ExtInpCh_Velocity;
    if (ch >= ExtInpCh_n) return -1;
    // The query runs on the file's time: a file without time channel has no value for it.
    if (!simulating() || !loadedCh(ch) || !loadedCh(ExtInpCh_Time)) return 1;
    const tExtInpFile &f = *File;
    const int n = f.nSample;
    const double *T = f.Ch[ExtInpCh_Time].Samples.data(), *s = f.Ch[ch].Samples.data();
    t = std::max(t, 0.001);
    if (t >= T[n - 1]) {
        *value = s[n - 1];
        return 2;
    }
    const int i = locate(T, n, t);
    if (i >= n - 1) {
        *value = s[n - 1];
        return 0;
    }
    *slope = (s[i + 1] - s[i]) / (T[i + 1] - T[i]);
    *value = s[i] + *slope * (t - T[i]);
    return 0;
}

int ExtInp_File_CalcQuant_ixCh(int refCh, double x, int ch, double *value)
{
    *value = 0;
    if ((refCh != ExtInpCh_Time && refCh != ExtInpCh_Distance && refCh != ExtInpCh_sRoute) ||
        ch >= ExtInpCh_n || ch < 0)
        return -1;
    if (!simulating() || !loadedCh(refCh) || !loadedCh(ch)) return 1;
    const tExtInpFile &f = *File;
    const int n = f.nSample;
    const double *r = f.Ch[refCh].Samples.data(), *s = f.Ch[ch].Samples.data();
    // Before the first sample the value stays 0 and the result is 1, unlike the replay, which
    // would use the first sample. Exactly at the last sample the result is still 0; only beyond it
    // is it 2.
    if (x < r[0]) return 1;
    if (x > r[n - 1]) {
        *value = s[n - 1];
        return 2;
    }
    *value = interp(r, s, n, locate(r, n, x), x);
    return 0;
}

void ExtInp_File_GetStartValues(double *v, double *stWhlAngle, double *brakePark, double *gasMax,
                                int *gearNo)
{
    // Each pointer may be null if the caller does not need that value.
    const tExtInpFile &f = *File;
    if (v) *v = f.StartVelocity;
    if (stWhlAngle) *stWhlAngle = f.StartStWhlAngle;
    if (brakePark) *brakePark = f.StartBrakePark;
    if (gasMax) *gasMax = f.GasMax;
    if (gearNo) *gearNo = f.StartGearNo;
}

int ExtInp_File_SetFakeStartValues(double v, double stWhlAngle, double brakePark, double gasMax,
                                   int gearNo)
{
    // These values go straight into the current record, so the next load or delete discards them.
    tExtInpFile &f = *File;
    f.StartVelocity = v;
    f.StartStWhlAngle = stWhlAngle;
    f.StartBrakePark = brakePark;
    f.GasMax = gasMax;
    f.StartGearNo = gearNo;
    return gearNo;
}

double ExtInp_File_GetTEnd(void)
{
    if (!loadedCh(ExtInpCh_Time) || File->nSample <= 0) return -1;
    // This reads the counted guard sample, so the end is 1 ms after the last row: with default
    // limits, a file from 5 to 15 s gives 10.001.
    return File->Ch[ExtInpCh_Time].Samples[size_t(File->nSample - 1)];
}

int ExtInp_File_GetChStart_ixCh(int ch, double *v)
{
    // The result is 0 as soon as the channel is loaded, but *v is written only if the inputs are
    // enabled and samples exist. v itself must not be null.
    if (ch < 0 || ch >= ExtInpCh_n || !File->Ch[ch].Loaded) return -1;
    if (ExtInp_File_Enabled && File->nSample > 0) *v = File->Ch[ch].Samples[0];
    return 0;
}

int ExtInp_File_GetChEnd_ixCh(int ch, double *v)
{
    if (ch < 0 || ch >= ExtInpCh_n || !File->Ch[ch].Loaded) return -1;
    if (ExtInp_File_Enabled && File->nSample > 0)
        *v = File->Ch[ch].Samples[size_t(File->nSample - 1)];
    return 0;
}

int ExtInp_File_ChannelExist(int ch)
{
    return ch >= 0 && ch < ExtInpCh_n ? File->Ch[ch].Loaded : 0;
}

double *ExtInp_File_GetChVector(int ch, int *n)
{
    if (!loadedCh(ch)) return nullptr;
    const int ns = File->nSample;
    // The caller owns the copy and must release it with free(). At least one element is requested,
    // so a null result means failure and not an empty channel; n is set only on success.
    double *v = static_cast<double *>(malloc(sizeof(double) * size_t(ns > 0 ? ns : 1)));
    if (v == nullptr) return nullptr;
    std::copy(File->Ch[ch].Samples.begin(), File->Ch[ch].Samples.begin() + ns, v);
    if (n) *n = ns;
    return v;
}

void ExtInp_Log(void)
{
    // The loop ends at the entry with Index -1, so ExtInp_Init must have filled the table before
    // this is called.
    for (int k = 0; ChTable[k].Index >= 0; k++) {
        const tExtInpSlot *s = ChTable[k].Slot;
        if (s != nullptr && s->Active)
            Log("%-20s:  %-20s \t%d %8.3f\n", ChTable[k].Name, File->Ch[k].Name, s->Active,
                s->Value);
    }
}

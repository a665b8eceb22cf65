// GNSS receiver, its parts: GPS time, the daily broadcast navigation file (RINEX 2) with its
// header and ephemeris records, the satellite orbit and clock, visibility, the error models
// (Gauss-Markov processes on the instance's own generator, the broadcast ionosphere, a standard
// troposphere), the observations and the position fix with its dilution of precision.
// Simulation thread; the file is read at the start, nothing in the cycle allocates or logs.
#include "sensors/GNavSensor_Internal.h"

#include "core/num/Solver.h"
#include "core/num/Vec3.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "driver/env/TrafficObj.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr double Pi = 3.141592653589793;
// Times inside a week run 0 .. 604799 s; week rollovers and half-week reductions count in these
// two constants.
constexpr int Week = 604800;
constexpr int HalfWeek = 302400;

bool isLeap(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// Days of the year before each month, indexed [leap year][month - 1]. 1 March of a leap year is
// day 1 + 60 = 61.
const int DaysBefore[2][12] = {{0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
                               {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335}};

double dot3(const double a[3], const double b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// tk of an ephemeris: t - toe brought into -302400 .. 302400.
double reduceHalfWeek(double tk)
{
    // One correction is enough as long as the difference stays within one and a half weeks.
    // Example: t = 100 and toe = 604000 give -603900, which becomes 900 s.
    if (tk > HalfWeek)
        tk -= Week;
    else if (tk < -HalfWeek)
        tk += Week;
    return tk;
}

} // namespace

// ---- GPS time ----

int convertToGpsTime(int year, int month, int day, int hour, int minute, int second, tGpsTime *t)
{
    // The month indexes the table unchecked, so it must be 1 .. 12; the file reader enforces this
    // before it calls.
    const int yday = day + DaysBefore[isLeap(year)][month - 1];
    const int Y = year - 1;
    // Days since 6 January 1980, the start of GPS week 0, counted through whole 400-, 100-, 4- and
    // 1-year blocks before this year. 1 January 2000: 584388 + 109572 + 35064 + 1095 + 0 - 722819
    // = 7300 days, which is week 1042 and day 6 of that week, a Saturday.
    const int days = (Y / 400) * 146097 + ((Y % 400) / 100) * 36524 + ((Y % 100) / 4) * 1461 +
                     (Y % 4) * 365 + (yday - 1) - 722819;
    t->week = days / 7;
    // No leap seconds are added here; getLeapSecsfromRinex adds them to the start time separately.
    t->secsOfWeek = (days % 7) * 86400 + hour * 3600 + minute * 60 + second;
    t->yday = yday;
    return t->week;
}

void gnavRinexRelPath(int year, int yday, char *buf, int size)
{
    // Year 2021, day 5 gives "Sensor/EphemRinex/rinex_2021/brdc0050.21n". The double modulo keeps
    // the two-digit year within 0 .. 99 for a negative year too.
    std::snprintf(buf, static_cast<size_t>(size), "Sensor/EphemRinex/rinex_%d/brdc%03d0.%02dn", year,
                  yday, ((year % 100) + 100) % 100);
}

// ---- the navigation file ----

namespace {

// Reads line by line and counts physical lines, so that error messages name the line an editor
// shows. The reader does not own f: whoever opened the file closes it.
struct tLineReader {
    std::FILE *f;
    int lineNo = 0;
    char buf[100] = {};
    bool next()
    {
        // At the end of the file lineNo stays at the last line read, which is why callers report
        // lineNo + 1 for a line that is absent.
        if (!std::fgets(buf, sizeof buf, f)) return false;
        lineNo++;
        // A line longer than the buffer goes on in the next read: drop its rest.
        const size_t n = std::strlen(buf);
        // A last line without a newline has reached the end of the file and needs no skipping.
        if (n > 0 && buf[n - 1] != '\n' && !std::feof(f)) {
            int c;
            while ((c = std::fgetc(f)) != EOF && c != '\n') {
            }
        }
        return true;
    }
};

// The text of the field in columns col .. col+width-1 (0-based) of line, up to the line's end,
// into f (at most 31 characters); a Fortran exponent's D (or d) as E when exponent is set.
void fieldAt(const char *line, int col, int width, bool exponent, char f[32])
{
    // A line shorter than col gives an empty field rather than a read behind its end.
    const int len = static_cast<int>(std::strlen(line));
    int n = 0;
    for (int i = col; i < col + width && i < len && n < 31; i++) {
        char c = line[i];
        if (c == '\n' || c == '\r') break;
        // C number parsing does not know the Fortran exponent letter: "0.1D-07" has to become
        // "0.1E-07".
        if (exponent && (c == 'D' || c == 'd')) c = 'E';
        f[n++] = c;
    }
    f[n] = '\0';
}

// The number in columns col .. col+width-1 of line: a mantissa, D (or E) and an exponent. false
// for a blank or malformed field.
bool numberAt(const char *line, int col, int width, double *v)
{
    char f[32];
    fieldAt(line, col, width, true, f);
    double x = 0;
    // Overflowed, infinite and NaN values are rejected here, so the model gets finite numbers; *v
    // stays untouched on failure.
    if (iTextNumber(f, &x) != 1 || !std::isfinite(x)) return false;
    *v = x;
    return true;
}

// The whole number in columns col .. col+width-1 of line within lo .. hi, in the readers' one
// grammar (an F5.1 field "0.0" is 0, "30.5" is none). false for a blank or malformed field.
bool wholeAt(const char *line, int col, int width, long lo, long hi, int *v)
{
    char f[32];
    // The exponent letter is not replaced, as a whole number has none.
    fieldAt(line, col, width, false, f);
    long x = 0;
    if (iTextWhole(f, lo, hi, &x) != 1) return false;
    *v = static_cast<int>(x);
    return true;
}

int malformed(const char *path, int lineNo)
{
    // Logs and returns -1, so that callers can return the result directly.
    LogErrF(EC_Init, "GNavSensor: Malformed number in line %d of file \"%s\".", lineNo, path);
    return -1;
}

int cantOpen(const char *path)
{
    LogErrF(EC_Init, "GNavSensor: Can't open file \"%s\". ", path);
    return -1;
}

// Four numbers of an ION ALPHA / ION BETA line (2X, 4D12.4).
bool ionLine(const char *line, double out[4])
{
    // The fields start at columns 2, 14, 26 and 38; all four must be there.
    for (int k = 0; k < 4; k++)
        if (!numberAt(line, 2 + 12 * k, 12, &out[k])) return false;
    return true;
}

// Four numbers of a broadcast orbit line (3X, 4D19.12); need: which of them must be there.
bool orbitLine(const char *line, double *const out[4], const bool need[4])
{
    // The fields start at columns 3, 22, 41 and 60. An absent or unreadable field fails the line
    // if it is needed and otherwise counts as 0; a null out entry skips the storing.
    for (int k = 0; k < 4; k++) {
        double v = 0;
        const bool ok = numberAt(line, 3 + 19 * k, 19, &v);
        if (!ok && need[k]) return false;
        if (out[k]) *out[k] = ok ? v : 0;
    }
    return true;
}

bool blank(const char *line)
{
    for (const char *p = line; *p; p++)
        if (*p != ' ' && *p != '\n' && *p != '\r' && *p != '\t') return false;
    return true;
}

} // namespace

int getLeapSecsfromRinex(tGNavSensor &out)
{
    std::FILE *f = std::fopen(out.NavFile, "r");
    if (!f) return cantOpen(out.NavFile);
    tLineReader r{f};
    bool ok = true;
    // The leap seconds are found by position, in the seventh line, and not by the label of the
    // header line.
    for (int i = 0; i < 7 && ok; i++) ok = r.next();
    if (!ok) {
        std::fclose(f);
        LogErrF(EC_Init, "GNavSensor: the navigation file \"%s\" ends in line %d, within its "
                "header (the leap seconds are in line 7).", out.NavFile, r.lineNo);
        return -1;
    }
    int leap = 0;
    ok = wholeAt(r.buf, 0, 6, -999999, 999999, &leap); // I6
    std::fclose(f);
    if (!ok) return malformed(out.NavFile, 7);
    out.LeapSeconds = leap;
    // A start second of 604790 with 18 leap seconds gives 604808: the week and the day of year go
    // up by one, the second becomes 8 and the result is 1. The sum is stored back into out, so a
    // second call for the same start would add the leap seconds again.
    int s = out.StartSecsOfWeek + leap;
    int rv = 0;
    if (s > Week - 1) {
        out.StartWeek++;
        out.StartYday++;
        s -= Week;
        rv = 1;
    }
    out.StartSecsOfWeek = s;
    return rv;
}

int readEphemRinex(const char *path, int week, int secsOfWeek, tGNavPar &par)
{
    std::FILE *f = std::fopen(path, "r");
    if (!f) return cantOpen(path);
    tLineReader r{f};
    // Closes the file on each error path. The argument is evaluated first, so a message is logged
    // before the file is closed.
    auto fail = [&](int rv) {
        std::fclose(f);
        return rv;
    };

    // F9.2: "2.10" is of version 2
    double v = 0;
    // The range check comes before the conversion to int, which is undefined for a double outside
    // the range of int. Its negated form would turn away a NaN as well.
    if (!r.next() || !numberAt(r.buf, 0, 9, &v) || !(v >= 0 && v < 100)) return fail(malformed(path, r.lineNo));
    const int version = static_cast<int>(v);
    if (version != 2) {
        LogErrF(EC_Init, "GNavSensor: Wrong RINEX version! Used version %i, but need version 2.",
                version);
        return fail(-1);
    }
    // The file type stands from column 20 on; the length check keeps the pointer inside a short
    // line.
    const char *type = std::strlen(r.buf) > 20 ? r.buf + 20 : "";
    while (*type == ' ') type++;
    if (*type != 'N') {
        LogErrF(EC_Init, "GNavSensor: Incorrect file type! Need Navigation Message File.");
        return fail(-1);
    }
    if (!r.next() || !r.next()) return fail(malformed(path, r.lineNo + 1));
    if (!r.next() || !ionLine(r.buf, par.Alpha)) return fail(malformed(path, r.lineNo));
    if (!r.next() || !ionLine(r.buf, par.Beta)) return fail(malformed(path, r.lineNo));
    bool headerEnd = false;
    // The label field starts at column 60, and the length check makes sure that its three compared
    // characters exist.
    while (!headerEnd && r.next())
        headerEnd = std::strlen(r.buf) >= 63 && std::strncmp(r.buf + 60, "END", 3) == 0;
    if (!headerEnd) {
        LogErrF(EC_Init, "GNavSensor: the navigation file \"%s\" has no line \"END OF HEADER\" "
                "(%d lines).", path, r.lineNo);
        return fail(-1);
    }

    // Each record is an epoch line followed by seven orbit lines. The epoch line is checked for
    // every record, even one that is not used afterwards.
    while (r.next()) {
        if (blank(r.buf)) continue; // trailing empty lines
        const int line0 = r.lineNo;
        // I2, 5I3, F5.1: the epoch's second a whole one
        int prn, yy, mon, day, hh, mm, ss;
        double a[3];
        if (!wholeAt(r.buf, 0, 2, -9, 99, &prn) || !wholeAt(r.buf, 2, 3, 0, 99, &yy) ||
            !wholeAt(r.buf, 5, 3, 1, 12, &mon) || !wholeAt(r.buf, 8, 3, 1, 31, &day) ||
            !wholeAt(r.buf, 11, 3, 0, 23, &hh) || !wholeAt(r.buf, 14, 3, 0, 59, &mm) ||
            !wholeAt(r.buf, 17, 5, 0, 60, &ss))
            return fail(malformed(path, line0));
        for (int k = 0; k < 3; k++)
            if (!numberAt(r.buf, 22 + 19 * k, 19, &a[k])) return fail(malformed(path, line0));
        tGpsTime toc{};
        // Two-digit years split at 80: 97 is 1997, 21 is 2021 and 79 is 2079.
        convertToGpsTime(yy >= 80 ? 1900 + yy : 2000 + yy, mon, day, hh, mm, ss, &toc);
        // The week decides first and the second only within the same week. A record exactly at the
        // given time still counts.
        const bool later =
            toc.week > week || (toc.week == week && toc.secsOfWeek > secsOfWeek);
        // A PRN outside 1 .. 32 is no error: its record is passed over, which also keeps the index
        // into par.Eph in range.
        const bool use = !later && prn >= 1 && prn <= GNav_nSat;
        tGNavEphemeris e{};
        double unused = 0;
        // Targets of the 28 orbit fields in file order. Fields the model has no place for go to
        // unused, and a null entry drops the field.
        double *const lines[7][4] = {
            {&e.IODE, &e.C_rs, &e.delta_n, &e.M_0},
            {&e.C_uc, &e.e, &e.C_us, &e.sqrtA},
            {&e.toe, &e.C_ic, &e.omega_0, &e.C_is},
            {&e.i_0, &e.C_rc, &e.omega, &e.omegaDot},
            {&e.iDot, &unused, &e.toeWeek, nullptr},
            {&e.accuracy, &e.health, &e.TGD, &e.IODC},
            {&unused, &e.fitInterval, nullptr, nullptr}};
        // What the model uses must be there; the codes, flags, transmission time and fit
        // interval may be left blank as real files do.
        const bool need[7][4] = {{true, true, true, true},   {true, true, true, true},
                                 {true, true, true, true},   {true, true, true, true},
                                 {true, false, true, false}, {false, false, false, false},
                                 {false, false, false, false}};
        for (int k = 0; k < 7; k++) {
            // The seven lines are consumed even for a record that is not used; otherwise the next
            // epoch line would be looked for in the middle of this record.
            if (!r.next()) return fail(malformed(path, r.lineNo + 1));
            if (use && !orbitLine(r.buf, lines[k], need[k])) return fail(malformed(path, r.lineNo));
        }
        if (!use) continue;
        e.PRN = prn;
        e.tocWeek = toc.week;
        e.tocSecsOfWeek = toc.secsOfWeek;
        e.clock_a0 = a[0];
        e.clock_a1 = a[1];
        e.clock_a2 = a[2];
        // The orbit computation divides by sqrtA cubed, so zero must not get through. The field
        // stands in the second orbit line, hence line0 + 2.
        if (!(e.sqrtA > 0)) return fail(malformed(path, line0 + 2));
        // A later record of the same PRN replaces the earlier one, so in a file sorted by time the
        // newest usable one remains. A satellite without a usable record keeps what par.Eph held
        // before the call.
        par.Eph[prn] = e;
    }
    std::fclose(f);
    return 0;
}

// ---- orbit ----

double gnavKepler(double M, double e, double tol)
{
    // Start value close to the solution, refined by the fixed-point step E = M + e sin E. The
    // error shrinks by about the factor e per step, so the small eccentricities of GPS orbits need
    // few steps. M = 1, e = 0.01 starts at 1.0084601 and the first step already changes only the
    // seventh decimal.
    double E = M + e * std::sin(M) / (1 - std::sin(M + e) + std::sin(M));
    for (int i = 0; i < 22; i++) {
        const double En = M + e * std::sin(E);
        const bool done = std::fabs(En - E) <= tol;
        E = En;
        if (done) break;
    }
    return E;
}

void calcSatPosVelEcef(double t, tGNavSat &sat, const tGNavEphemeris &eph)
{
    const double sqrtGM = std::sqrt(WGS84.GM);
    const double we = WGS84.omega_e;
    // t is in seconds of week. The position comes out in the earth frame at t itself;
    // transformSatPosVeloEcef has to follow to bring it into the frame of reception.
    const double tk = reduceHalfWeek(t - eph.toe);
    const double A = eph.sqrtA * eph.sqrtA;
    // Mean motion from Kepler's third law, sqrt(GM / A^3), plus the broadcast correction.
    const double n = sqrtGM / (eph.sqrtA * eph.sqrtA * eph.sqrtA) + eph.delta_n;
    const double M = eph.M_0 + n * tk;
    const double e = eph.e;
    const double E = gnavKepler(M, e, 1e-10);
    const double sE = std::sin(E), cE = std::cos(E);

    // atan2 keeps the true anomaly in the same half of the orbit as E.
    const double nu = std::atan2(std::sqrt(1 - e * e) * sE, cE - e);
    const double phi = nu + eph.omega;
    const double s2 = std::sin(2 * phi), c2 = std::cos(2 * phi);
    // The broadcast second-harmonic corrections are applied to the argument of latitude, the
    // radius and the inclination, each at twice the uncorrected angle phi.
    const double u = phi + eph.C_us * s2 + eph.C_uc * c2;
    const double r = A * (1 - e * cE) + eph.C_rs * s2 + eph.C_rc * c2;
    const double i = eph.i_0 + eph.C_is * s2 + eph.C_ic * c2 + eph.iDot * tk;
    // omega_0 refers to the start of the week, so the earth's rotation is taken off both for toe
    // and for the time since then.
    const double Om = eph.omega_0 + (eph.omegaDot - we) * tk - we * eph.toe;
    const double cu = std::cos(u), su = std::sin(u), ci = std::cos(i), si = std::sin(i);
    const double cO = std::cos(Om), sO = std::sin(Om);
    const double xp = r * cu, yp = r * su;
    double *X = sat.PosECEF;
    X[0] = xp * cO - yp * ci * sO;
    X[1] = xp * sO + yp * ci * cO;
    X[2] = yp * si;
    // Periodic clock effect of the orbit's eccentricity, used by calcGpsSatObsPsrRr. With e = 0.01
    // and sqrtA = 5153.6 its amplitude is about 2.3e-8 s, or 6.9 m of range.
    sat.relClock = -2 * sqrtGM / (WGS84.c * WGS84.c) * e * eph.sqrtA * sE;

    const double Edot = n / (1 - e * cE);
    // nu' = E' sin(nu) / sin(E); at E = 0 (also for e = 0) its limit sqrt(1-e^2) E' / (1 - e cos E)
    const double nudot = std::fabs(sE) > 1e-12 ? Edot * std::sin(nu) / sE
                                               : Edot * std::sqrt(1 - e * e) / (1 - e * cE);
    // The rates below are the time derivatives of u, r, i and Om above. A change to one of those
    // formulas needs the same change here, or range rates no longer match the ranges.
    const double udot = nudot * (1 + 2 * (eph.C_us * c2 - eph.C_uc * s2));
    const double rdot = A * e * sE * Edot + 2 * nudot * (eph.C_rs * c2 - eph.C_rc * s2);
    const double idot = eph.iDot + 2 * nudot * (eph.C_is * c2 - eph.C_ic * s2);
    const double Omdot = eph.omegaDot - we;
    const double xpd = rdot * cu - r * udot * su;
    const double ypd = rdot * su + r * udot * cu;
    double *V = sat.VelECEF;
    // Product rule on the position formula. The last term uses the finished X, so the position has
    // to be computed first.
    V[0] = xpd * cO - ypd * ci * sO + yp * si * sO * idot - Omdot * X[1];
    V[1] = xpd * sO + ypd * ci * cO - yp * si * cO * idot + Omdot * X[0];
    V[2] = ypd * si + yp * ci * idot;
}

void transformSatPosVeloEcef(tGNavSat &sat, double tau)
{
    // The earth turns by omega_e * tau while the signal travels; the vectors are rotated about the
    // z axis by that angle. For 0.08 s it is 5.8e-6 rad, which moves a satellite at 26560 km from
    // the axis by about 155 m.
    const double th = WGS84.omega_e * tau;
    const double c = std::cos(th), s = std::sin(th);
    for (double *v : {sat.PosECEF, sat.VelECEF}) {
        const double x = v[0], y = v[1];
        v[0] = x * c + y * s;
        v[1] = -x * s + y * c;
    }
}

void calcSatVisibility(tGNavSat &sat, const tGNavSensor &rx, double elevMask)
{
    double d[3];
    // rx.ECEF and rx.LLH must describe the same receiver position, as the difference is turned
    // into east, north, up with the latitude and longitude.
    for (int k = 0; k < 3; k++) d[k] = sat.PosECEF[k] - rx.ECEF[k];
    const double lat = rx.LLH[0], lon = rx.LLH[1];
    const double sla = std::sin(lat), cla = std::cos(lat), slo = std::sin(lon), clo = std::cos(lon);
    const double east = -slo * d[0] + clo * d[1];
    const double north = -clo * sla * d[0] - slo * sla * d[1] + cla * d[2];
    const double up = clo * cla * d[0] + cla * slo * d[1] + sla * d[2];
    const double range = std::sqrt(east * east + north * north + up * up);
    sat.geometricRange = range;
    // A satellite at the receiver's own position has no direction; it is taken as overhead, which
    // avoids the division by zero below.
    if (range < 1e-20) {
        sat.elev = 90;
        sat.azim = 0;
    } else {
        sat.azim = std::atan2(east, north) * 180 / Pi;
        if (sat.azim < 0) sat.azim += 360;
        sat.elev = std::asin(up / range) * 180 / Pi;
    }
    // A satellite exactly at the mask counts as not visible.
    sat.isVisible = sat.elev > elevMask ? 1 : 0;
    const double el = sat.elev * num::Deg2RadShort, az = sat.azim * num::Deg2RadShort;
    sat.LoS[0] = std::cos(el) * std::sin(az);
    sat.LoS[1] = std::cos(el) * std::cos(az);
    sat.LoS[2] = std::sin(el);
}

void Tne_from_llh(const double latLon[2], double T[3][3])
{
    const double sla = std::sin(latLon[0]), cla = std::cos(latLon[0]);
    const double slo = std::sin(latLon[1]), clo = std::cos(latLon[1]);
    // The rows are the east, north and up unit vectors in the earth frame, so T times an
    // earth-frame difference gives local components and the transpose leads back.
    const double M[3][3] = {{-slo, clo, 0}, {-clo * sla, -slo * sla, cla}, {clo * cla, slo * cla, sla}};
    std::memcpy(T, M, sizeof M);
}

// ---- error models ----

double rand_gauss(uint32_t *rand)
{
    // The polar method on draws 0 .. 32767 of the instance's generator.
    double u1, u2, s;
    // Points outside the unit circle are redrawn, about one pair in five. The number of generator
    // steps per value therefore varies, and any added, removed or reordered call changes all later
    // random values of the run.
    do {
        const int r1 = rand_r(rand) % 32768;
        const int r2 = rand_r(rand) % 32768;
        u1 = 2.0 * r1 / 32767 - 1;
        u2 = 2.0 * r2 / 32767 - 1;
        s = u1 * u1 + u2 * u2;
    } while (s >= 1);
    if (s == 0) return 0;
    // The method yields a second independent value from u2; it is dropped, so that the generator's
    // seed is the only state.
    return u1 * std::sqrt(-2 * std::log(s) / s);
}

double getGaussMarkov(double dt, double sigma, double tau, double x, uint32_t *rand)
{
    // A state of exactly 0 means not started yet: the process begins with a small random value of
    // a sixth of sigma.
    if (x == 0) x = sigma / 6 * rand_gauss(rand);
    // The two factors are matched so that the standard deviation settles at sigma for any step
    // size. With dt = 1 and tau = 100 the old value is kept to 0.990 and fresh noise of 0.141
    // sigma is added: 0.990^2 + 0.141^2 = 1.
    return sigma * std::sqrt(1 - std::exp(-2 * dt / tau)) * rand_gauss(rand) + std::exp(-dt / tau) * x;
}

double gnavKlobuchar(const double alpha[4], const double beta[4], double latRad, double lonRad,
                     double elevDeg, double azimDeg, double t)
{
    // The broadcast model counts angles in semicircles (180 deg = 1), except for the azimuth,
    // which is needed in radians.
    const double E = elevDeg / 180;
    const double A = azimDeg / 180 * Pi;
    const double phiU = latRad / Pi, lamU = lonRad / Pi;
    const double psi = 0.0137 / (E + 0.11) - 0.022;
    double phiI = phiU + psi * std::cos(A);
    double cosPhiI;
    // The pierce point's latitude is limited to 0.416 semicircles, about 75 deg; the constant is
    // the cosine at that limit. It also keeps the division below away from zero at the poles.
    if (phiI > 0.416 || phiI < -0.416) {
        phiI = phiI > 0 ? 0.416 : -0.416;
        cosPhiI = 0.260841506289897;
    } else {
        cosPhiI = std::cos(phiI * Pi);
    }
    const double lamI = lamU + psi * std::sin(A) / cosPhiI;
    const double phiM = phiI + 0.064 * std::cos((lamI - 1.617) * Pi);
    // Local time at the pierce point in seconds of day. fmod keeps the sign of its argument, so a
    // negative result gets a day added; rounding can then give exactly 86400, which the second
    // check wraps to 0.
    double lt = std::fmod(43200 * lamI + t, 86400.0);
    if (lt < 0) lt += 86400;
    if (lt >= 86400) lt -= 86400;
    double amp = alpha[0] + phiM * (alpha[1] + phiM * (alpha[2] + phiM * alpha[3]));
    if (amp < 0) amp = 0;
    double per = beta[0] + phiM * (beta[1] + phiM * (beta[2] + phiM * beta[3]));
    if (per < 72000) per = 72000;
    // Phase of the daily cosine, which peaks at 50400 s, 14:00 local time.
    const double x = 2 * Pi * (lt - 50400) / per;
    // Slant factor: about 1.0004 in the zenith (E = 0.5) and 3.38 at the horizon (E = 0).
    const double F = 1 + 16 * std::pow(0.53 - E, 3);
    // Outside the daytime half-wave the delay is a constant 5 ns, about 1.5 m in the zenith. With
    // the shortest period of 72000 s the half-wave spans about five hours on either side of 14:00.
    if (std::fabs(x) >= 1.57) return F * 5e-9;
    return F * (5e-9 + amp * (1 - x * x / 2 + x * x * x * x / 24));
}

double gnavTropo(double elevDeg)
{
    double s = std::sin(elevDeg * Pi / 180);
    // Below the horizon the delay at elevation 0 is used.
    if (s < 0) s = 0;
    const double Re = 6378.137;
    // Per layer the height of its top [km] and the refractivity at the ground; the delays of both
    // are summed.
    const double layers[2][2] = {{42.97388694218283, 0.0002683723959044369},
                                 {11.50540255429806, 4.9682229801733296e-05}};
    double delay = 0;
    for (const auto &L : layers) {
        const double htop = L[0], ref = L[1];
        // rtop becomes the slant distance from the ground to the layer's top. In the zenith it
        // equals the layer's height; at low elevation it is much longer.
        const double sq = (Re + htop) * (Re + htop) - 40680631.59076899 * (1 - s * s);
        double rtop = sq < 0 ? 0 : std::sqrt(sq);
        rtop -= Re * s;
        const double a = -s / htop;
        const double b = -7.839257e-05 * (1 - s * s) / htop;
        const bool big = b * b > 1e-35;
        // Coefficients of the refractivity profile integrated along the path as a power series in
        // rtop. In the zenith b is 0 and the series sums to a fifth of the height: 42.974 / 5 *
        // 0.26837 = 2.307 m and 11.505 / 5 * 0.049682 = 0.114 m, together 2.42 m.
        const double coef[8] = {2 * a,
                                2 * a * a + 4 * b / 3,
                                a * (a * a + 3 * b),
                                a * a * a * a / 5 + 2.4 * a * a * b + 1.2 * b * b,
                                2 * a * b * (a * a + 3 * b) / 3,
                                b * b * (6 * a * a + 4 * b) * 0.1428571,
                                big ? a * b * b * b / 2 : 0,
                                big ? b * b * b * b / 9 : 0};
        // p already holds rtop, so the first coefficient multiplies rtop squared.
        double dr = rtop, p = rtop;
        for (double c : coef) {
            p *= rtop;
            dr += c * p;
        }
        // The path is in kilometres; the factor 1000 makes the delay metres.
        delay += dr * ref * 1000;
    }
    return delay;
}

// ---- observations ----

void calcGpsSatObsPsrRr(int prn, const tGNavPar &par, tGNavState &st, tGNavSensor &rx)
{
    tGNavSat &s = rx.Sat[prn];
    const tGNavEphemeris &e = par.Eph[prn];
    // s.tTransmit is the time left by the previous evaluation, since calcSat writes it when it is
    // finished. s.relClock must come from a preceding calcSatPosVelEcef.
    const double dt = s.tTransmit - e.tocSecsOfWeek;
    s.SatelliteClockOffset = e.clock_a0 + e.clock_a1 * dt + e.clock_a2 * dt * dt + s.relClock;
    double d[3], dv[3];
    for (int k = 0; k < 3; k++) {
        d[k] = s.PosECEF[k] - rx.ECEF[k];
        dv[k] = s.VelECEF[k] - rx.ECEFVel[k];
    }
    const double rho = std::sqrt(dot3(d, d));
    // A receiver clock error lengthens the pseudorange and a satellite clock running ahead
    // shortens it: an offset of 1e-4 s takes off 29979 m.
    s.PseudoRange = s.tropoError + s.ionoError + s.ephError + rx.ClockError + rho -
                    WGS84.c * s.SatelliteClockOffset;
    // Relative velocity along the line of sight, positive while the distance grows.
    s.RangeRate = dot3(dv, d) / rho + rx.ClockDrift;
    if (par.NoiseActive) {
        // Fresh noise is drawn at each call, so each round in calcSat advances the generator.
        s.PseudoRange += par.stdPsr * rand_gauss(&st.Rand);
        s.RangeRate += par.stdRr * rand_gauss(&st.Rand);
    }
}

void calcSat(double tRx, int prn, const tGNavPar &par, tGNavState &st, tGNavSensor &rx)
{
    tGNavSat &s = rx.Sat[prn];
    const tGNavEphemeris &eph = par.Eph[prn];
    // First guess of 0.08 s travel time, good enough to decide whether the satellite is above the
    // mask before the costlier work.
    double t = tRx - 0.08;
    calcSatPosVelEcef(t, s, eph);
    transformSatPosVeloEcef(s, 0.08);
    calcSatVisibility(s, rx, par.ElevationMask);
    // The error states of a hidden satellite are not advanced; they go on from their old values
    // when it rises again. Its pseudorange and range rate stay as they were last computed.
    if (!s.isVisible) {
        s.ionoError = s.tropoError = 0;
        s.tTransmit = t;
        return;
    }
    double *err = st.ErrState[prn];
    if (par.CommonMode) {
        const double dt = par.CycleTime;
        // The error processes advance once per cycle, ahead of the rounds; inside the loop they
        // would age with the number of iterations. A modelled ionosphere or troposphere replaces
        // its random process.
        if (par.EphStd != 0)
            s.ephError = err[GNavErr_Eph] =
                getGaussMarkov(dt, par.EphStd, par.EphTau, err[GNavErr_Eph], &st.Rand);
        if (!par.IonoModel && par.IonoStd != 0)
            s.ionoError = err[GNavErr_Iono] =
                getGaussMarkov(dt, par.IonoStd, par.IonoTau, err[GNavErr_Iono], &st.Rand);
        if (!par.TropoModel && par.TropoStd != 0)
            s.tropoError = err[GNavErr_Tropo] =
                getGaussMarkov(dt, par.TropoStd, par.TropoTau, err[GNavErr_Tropo], &st.Rand);
    }
    double tau = 0.08;
    // Travel time and satellite position depend on each other, so they are iterated until the
    // travel time changes by less than 1 cm of path. At most 10 rounds bound the cost of a cycle.
    for (int round = 0; round < 10; round++) {
        if (par.CommonMode) {
            if (par.IonoModel)
                s.ionoError = WGS84.c * gnavKlobuchar(par.Alpha, par.Beta, rx.LLH[0], rx.LLH[1],
                                                      s.elev, s.azim, s.tTransmit);
            if (par.TropoModel) s.tropoError = gnavTropo(s.elev);
        }
        calcGpsSatObsPsrRr(prn, par, st, rx);
        // The travel time is taken from the pseudorange, clock errors included; the fix forms its
        // transmission time in the same way.
        const double tau2 = s.PseudoRange / WGS84.c;
        t = tRx - tau2;
        calcSatPosVelEcef(t, s, eph);
        transformSatPosVeloEcef(s, tau2);
        calcSatVisibility(s, rx, par.ElevationMask);
        const bool done = std::fabs(tau - tau2) * WGS84.c < 0.01;
        tau = tau2;
        if (done) break;
    }
    s.tTransmit = t;
}

// ---- receiver ----

void gnavAssignChannels(tGNavSensor &rx)
{
    // DirectView must be final by now. With PRNs 3, 7 and 12 in view, channels 1, 2 and 3 get them
    // and the rest are set to 0; satellites beyond the sixteenth get no channel.
    int k = 1;
    for (int prn = 1; prn <= GNav_nSat && k <= GNav_nChannel; prn++)
        if (rx.Sat[prn].DirectView) rx.Channel[k++].PRN = prn;
    for (; k <= GNav_nChannel; k++) rx.Channel[k].PRN = 0;
}

void gnavOcclude(const double S[3], const tEnvelopeArea *faces, int nFaces, tGNavSensor &rx)
{
    // DirectView is only ever cleared here, so calls for several objects add up and the flags must
    // be set beforehand.
    for (int f = 0; f < nFaces; f++) {
        const tEnvelopeArea &A = faces[f];
        double PS[3];
        for (int k = 0; k < 3; k++) PS[k] = A.P[k] - S[k];
        // Signed distance of the face from the receiver along the face's normal. A face 10 m ahead
        // whose normal points back at the receiver gives -10; faces turned away give a positive
        // value and are skipped, as are those closer than 1 mm.
        const double d = dot3(PS, A.Normal);
        if (!(d < -0.001)) continue;
        for (int prn = 1; prn <= GNav_nSat; prn++) {
            tGNavSat &s = rx.Sat[prn];
            if (!s.DirectView) continue;
            const double den = dot3(A.Normal, s.LoS);
            double q[3];
            for (int k = 0; k < 3; k++)
                q[k] = (den == 0 ? S[k] : S[k] + d / den * s.LoS[k]) - A.P[k];
            // Coordinates within the face, from its point P: along D1 from 0 to Extent, along D2
            // up to HalfExtent to either side. The small tolerance closes the gaps between
            // adjoining faces.
            const double q1 = dot3(q, A.D1), q2 = dot3(q, A.D2);
            if (std::fabs(q2) < A.HalfExtent + 1e-6 && q1 > -1e-6 && q1 < A.Extent + 1e-6)
                s.DirectView = 0;
        }
    }
}

namespace {

// Q = (H^T H)^-1 for the n rows of H (4 columns): 0, or -1 for a singular geometry.
int cofactor(const double H[][4], int n, double Q[16])
{
    // Normal matrix, row by row; the diagonal entries 0, 5, 10 and 15 of its inverse belong to the
    // three position axes and the clock.
    double N[16] = {};
    for (int k = 0; k < n; k++)
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 4; j++) N[4 * i + j] += H[k][i] * H[k][j];
    int perm[4];
    if (m_gaujor_inv2(4, N, Q, perm) != 0) return -1;
    // An almost singular matrix can pass the inversion and still give infinite or NaN entries.
    for (int i = 0; i < 16; i++)
        if (!std::isfinite(Q[i])) return -1;
    return 0;
}

// Clock correction of the satellite at t_sv from its broadcast ephemeris [s].
double satClockAt(const tGNavEphemeris &e, double tsv)
{
    // Repeats the polynomial and the relativistic term of the simulated satellite clock, so the
    // two must be changed together. The coarser Kepler tolerance is far below a millimetre of
    // range here.
    const double tk = reduceHalfWeek(tsv - e.toe);
    const double M =
        e.M_0 + (std::sqrt(WGS84.GM) / (e.sqrtA * e.sqrtA * e.sqrtA) + e.delta_n) * tk;
    const double E = gnavKepler(M, e.e, 1e-8);
    const double dt = tsv - e.tocSecsOfWeek;
    return e.clock_a0 + e.clock_a1 * dt + e.clock_a2 * dt * dt -
           2 * std::sqrt(WGS84.GM) / (WGS84.c * WGS84.c) * e.e * e.sqrtA * std::sin(E);
}

} // namespace

void calcUserPosEcefTsa(const tGNavPar &par, tGNavSensor &rx, double startSecsOfWeek,
                        double simTime)
{
    // The channels must be assigned first and match this count: the first n of them are read
    // without a check for PRN 0.
    const int B = rx.SatNoDirectView;
    const int n = B < GNav_nChannel ? B : GNav_nChannel;
    // True values minus the fix. It runs at every exit, so the differences follow the current
    // truth even when an older fix is kept.
    const auto deltas = [&rx] {
        for (int k = 0; k < 3; k++) {
            rx.ECEF_Delta[k] = rx.ECEF[k] - rx.ECEF_fromPsr[k];
            rx.LLH_Delta[k] = rx.LLH[k] - rx.LLH_fromPsr[k];
        }
        rx.ClockError_Delta = rx.ClockError - rx.ClockError_fromPsr;
    };
    // Three coordinates and the clock are four unknowns and need at least four satellites.
    if (B <= 3) return deltas();

    double H[GNav_nChannel][4];
    for (int k = 0; k < n; k++) {
        const tGNavSat &s = rx.Sat[rx.Channel[k + 1].PRN];
        const double el = s.elev * num::Deg2RadShort, az = s.azim * num::Deg2RadShort;
        // These rows are in east, north, up, so the DOPs split into horizontal and vertical parts.
        H[k][0] = std::cos(el) * std::sin(az);
        H[k][1] = std::cos(el) * std::cos(az);
        H[k][2] = std::sin(el);
        H[k][3] = 1;
    }
    double Q[16];
    // A singular geometry gives no DOPs: the previous ones and the previous fix stay.
    if (cofactor(H, n, Q) != 0) return deltas();
    rx.XDOP = std::sqrt(Q[0]);
    rx.YDOP = std::sqrt(Q[5]);
    rx.XYDOP = std::sqrt(Q[1]);
    // Example with Q[0] = 0.64, Q[5] = 0.8, Q[10] = 2.56 and Q[15] = 2.25: HDOP 1.2, VDOP 1.6,
    // PDOP 2, TDOP 1.5 and GDOP 2.5.
    rx.HDOP = std::sqrt(Q[0] + Q[5]);
    rx.VDOP = std::sqrt(Q[10]);
    rx.PDOP = std::sqrt(Q[0] + Q[5] + Q[10]);
    rx.TDOP = std::sqrt(Q[15]);
    rx.GDOP = std::sqrt(Q[0] + Q[5] + Q[10] + Q[15]);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) rx.Cofactor[3 * i + j] = Q[4 * i + j];
    // With poor geometry the new DOPs are published but the fix stays the previous one.
    if (rx.GDOP > 20) return deltas();

    const double c = WGS84.c;
    const double t = startSecsOfWeek + simTime;
    // Gauss-Newton iteration from the earth's centre, so that no earlier fix is needed and a bad
    // one cannot spread into later cycles.
    double x[3] = {0, 0, 0}, b = 0;
    for (int it = 0; it < 11; it++) {
        double res[GNav_nChannel];
        for (int k = 0; k < n; k++) {
            const int prn = rx.Channel[k + 1].PRN;
            const tGNavSat &s = rx.Sat[prn];
            // As b approaches the true clock error, this becomes t minus the pseudorange over c,
            // the transmission time that calcSat used.
            const double tsv = t - ((rx.ClockError - b) / c + s.PseudoRange / c);
            double pr = s.PseudoRange + c * satClockAt(par.Eph[prn], tsv);
            // Only errors from the broadcast or standard model are taken off. Random ionosphere,
            // troposphere and ephemeris errors remain in the pseudorange and show up as position
            // error.
            if (par.IonoModel) pr -= s.ionoError;
            if (par.TropoModel) pr -= s.tropoError;
            double d[3];
            for (int m = 0; m < 3; m++) d[m] = s.PosECEF[m] - x[m];
            const double rho = std::sqrt(dot3(d, d));
            res[k] = pr - (b + rho);
            // Derivative of the range with respect to the receiver position. H and Q are
            // overwritten in the earth frame here, so the DOPs and the cofactor block had to be
            // stored before.
            for (int m = 0; m < 3; m++) H[k][m] = -d[m] / rho;
            H[k][3] = 1;
        }
        if (cofactor(H, n, Q) != 0) return deltas();
        double step[4] = {};
        // Least-squares correction Q H^T res; with more than four satellites it spreads the
        // contradictions over all of them.
        for (int i = 0; i < 4; i++)
            for (int k = 0; k < n; k++) {
                double qh = 0;
                for (int j = 0; j < 4; j++) qh += Q[4 * i + j] * H[k][j];
                step[i] += qh * res[k];
            }
        for (int m = 0; m < 3; m++) x[m] += step[m];
        b += step[3];
        // Stops once the combined step of position and clock is below about 0.3 mm.
        if (step[0] * step[0] + step[1] * step[1] + step[2] * step[2] + step[3] * step[3] < 1e-7)
            break;
    }
    // The negated comparison rejects a NaN as well as a weak geometry at the solution.
    if (!(std::sqrt(Q[0] * Q[0] + Q[5] * Q[5] + Q[10] * Q[10] + Q[15] * Q[15]) <= 20))
        return deltas();

    // The results are written only after every check has passed, so a rejected solution leaves the
    // previous fix whole.
    for (int m = 0; m < 3; m++) rx.ECEF_fromPsr[m] = x[m];
    rx.ClockError_fromPsr = b;
    const double a = WGS84.a, bb = WGS84.b;
    const double p = std::sqrt(x[0] * x[0] + x[1] * x[1]);
    // Closed-form conversion to geodetic latitude through the auxiliary angle th, which needs no
    // iteration near the earth's surface.
    const double th = std::atan2(x[2] * a, p * bb);
    const double st = std::sin(th), ct = std::cos(th);
    const double lat =
        std::atan2(x[2] + WGS84.ep2 * bb * st * st * st, p - WGS84.e2 * a * ct * ct * ct);
    const double sl = std::sin(lat);
    rx.LLH_fromPsr[0] = lat;
    rx.LLH_fromPsr[1] = std::atan2(x[1], x[0]);
    rx.LLH_fromPsr[2] = p / std::cos(lat) - a / std::sqrt(1 - WGS84.e2 * sl * sl);
    deltas();
}

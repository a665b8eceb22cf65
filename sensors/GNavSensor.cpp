// GNSS receiver: the test-run start (settings, GPS start time, the navigation files of the day),
// the cycle that gathers the receiver's position, the clock and the traffic objects once and
// runs the step, and the quantities. Owns GNavSensor and its private state; simulation thread.
// The cycle allocates nothing: the traffic object list is sized at the start.
#include "sensors/GNavSensor.h"

#include "core/dict/DataDict.h"
#include "core/num/MathUtils.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/TrafficObj.h"
#include "infofile/Info.h"
#include "sensors/GNavSensor_Internal.h"
#include "sensors/SensorAssembly.h"
#include "sensors/SensorParam.h"
#include "vehicle/records/DriverRecords.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Keeps one receiver record, GNavSensor, and one private block beside it, both static, so the
// dictionary and GNavSensor_Get can hand out their addresses. GNavSensor_New fills them in order:
// mounting, cycle, start time, settings, ephemerides, object buffers. It raises Active last, and
// GNavSensor_Calc does nothing without that flag. On a triggered cycle Calc packs position, time
// and traffic faces into a tGNavIn, and gnavSensor_Step advances the clock, the satellites, their
// visibility, the channels and the position solution in that order. The step works on the previous
// cycle's values still in the record, so nothing else may overwrite them between cycles.
tGNavSensor GNavSensor;

namespace {

const char Label[] = "GNavSensor";
constexpr int Week = 604800;

// What must survive between cycles but is not published as the receiver record. clearAll resets
// the members one by one and leaves Declared and the two vectors alone; GNavSensor_Delete deals
// with those.
struct tGNavSensorPriv {
    tGNavPar Par;
    tGNavState St;
    tSensorCycleControl Cycle;
    int FileYear, FileYday; // of the first navigation file
    int EntryIndex;         // Sensor.<i> of the entry in its file, -1 none
    tInfo *EntryFile;
    int Declared;           // quantities are bound to the records
    // The pointers are borrowed from the traffic objects and refilled in the cycle. Entries from
    // the current object count onwards may be left from an earlier cycle and must not be read.
    std::vector<const tEnvelopeArea *> Faces; // per traffic object, sized at the start
    std::vector<int> nFaces;
};

tGNavSensorPriv gnavSensor;
// Stand-by storage for the dictionary: GNavSensor_Delete binds the quantities to these two
// records, so a reader of a quantity between runs does not see a half-built receiver.
tGNavSensor Dummy;
tGNavPar DummyPar;

// ---- quantities ----

void declQuants(tGNavSensor &r, tGNavPar &par, int rinexQuants)
{
    // Registers addresses, not values, so r and par must outlive the registration; the callers
    // pass static records only. It runs with the live records at the start and with the dummies on
    // deletion, under the same names, which moves each quantity to the other storage. A prefix set
    // by DDefPrefix holds for the definitions after it, so moving a line across such a call
    // renames its quantity.
    const tDDictPlace N = DDictPlace_None;
    tDDefault *df = DDefaultCreate("Sensor.GNav.Vhcl.Receiver.Position.");
    DDefDouble_3x1(df, "ECEF", "m", r.ECEF, N);
    DDefDouble_3x1(df, "ECEF_fromPsr", "m", r.ECEF_fromPsr, N);
    DDefDouble4_3x1(df, "ECEF_Delta", "m", r.ECEF_Delta, N);
    DDefDouble4_3x1(df, "ECEFVel", "m/s", r.ECEFVel, N);
    DDefDouble4(df, "LLH.Lat", "rad", &r.LLH[0], N);
    DDefDouble4(df, "LLH.Long", "rad", &r.LLH[1], N);
    DDefDouble(df, "LLH.H", "m", &r.LLH[2], N);
    DDefDouble4(df, "LLH_fromPsr.Lat", "rad", &r.LLH_fromPsr[0], N);
    DDefDouble4(df, "LLH_fromPsr.Long", "rad", &r.LLH_fromPsr[1], N);
    DDefDouble(df, "LLH_fromPsr.H", "m", &r.LLH_fromPsr[2], N);
    DDefDouble4(df, "LLH_Delta.Lat", "rad", &r.LLH_Delta[0], N);
    DDefDouble4(df, "LLH_Delta.Long", "rad", &r.LLH_Delta[1], N);
    DDefDouble4(df, "LLH_Delta.H", "m", &r.LLH_Delta[2], N);
    DDefPrefix(df, "Sensor.GNav.Vhcl.Receiver.Time.");
    DDefDouble4(df, "GPSWeek", "", &r.GPSWeek, N);
    DDefDouble(df, "secsOfWeek", "sec", &r.secsOfWeek, N);
    DDefDouble4(df, "yday", "", &r.yday, N);
    DDefDouble4(df, "ClockError", "m", &r.ClockError, N);
    DDefDouble4(df, "ClockError_fromPsr", "m", &r.ClockError_fromPsr, N);
    DDefDouble4(df, "ClockError_Delta", "m", &r.ClockError_Delta, N);
    DDefPrefix(df, "Sensor.GNav.Vhcl.Receiver.");
    DDefInt(df, "SatNoOverElevMask", "", &r.SatNoOverElevMask, N);
    DDefInt(df, "SatNoDirectView", "", &r.SatNoDirectView, N);
    DDefDouble4(df, "XDOP", "", &r.XDOP, N);
    DDefDouble4(df, "YDOP", "", &r.YDOP, N);
    DDefDouble4(df, "XYDOP", "", &r.XYDOP, N);
    DDefDouble4(df, "HDOP", "", &r.HDOP, N);
    DDefDouble4(df, "VDOP", "", &r.VDOP, N);
    DDefDouble4(df, "GDOP", "", &r.GDOP, N);
    DDefDouble4(df, "TDOP", "", &r.TDOP, N);
    DDefDouble4(df, "PDOP", "", &r.PDOP, N);
    // Channels and satellites count from 1, so index 0 gets no quantity. The step uses Sat[0] as
    // the blank source for unassigned channels.
    for (int k = 1; k <= GNav_nChannel; k++) {
        tGNavChannel &c = r.Channel[k];
        DDefPrefix(df, "Sensor.GNav.Vhcl.Receiver.channel%i.", k);
        DDefInt(df, "PRN", "", &c.PRN, N);
        DDefDouble(df, "PseudoRange", "m", &c.PseudoRange, N);
        DDefDouble(df, "RangeRate", "m/s", &c.RangeRate, N);
        DDefDouble4(df, "elev", "deg", &c.elev, N);
        DDefDouble4(df, "azim", "deg", &c.azim, N);
        DDefDouble(df, "geometricRange", "m", &c.geometricRange, N);
        DDefDouble4(df, "ephError", "m", &c.ephError, N);
        DDefDouble4(df, "ionoError", "m", &c.ionoError, N);
        DDefDouble4(df, "tropoError", "m", &c.tropoError, N);
        DDefDouble4(df, "SatelliteClockOffset", "s", &c.SatelliteClockOffset, N);
    }
    for (int j = 1; j <= GNav_nSat; j++) {
        tGNavSat &s = r.Sat[j];
        DDefPrefix(df, "Sensor.GNav.Vhcl.Sat.sat%i.", j);
        DDefDouble_3x1(df, "PosECEF", "m", s.PosECEF, N);
        DDefDouble_3x1(df, "VelECEF", "m/s", s.VelECEF, N);
        DDefDouble4(df, "elev", "deg", &s.elev, N);
        DDefDouble4(df, "azim", "deg", &s.azim, N);
        DDefInt(df, "isVisible", "", &s.isVisible, N);
        DDefInt(df, "DirectView", "", &s.DirectView, N);
        // The satellite's own quantities above are defined in either case; only the ephemeris
        // block below depends on the switch.
        if (!rinexQuants) continue;
        tGNavEphemeris &e = par.Eph[j];
        DDefPrefix(df, "Sensor.GNav.Vhcl.RinexData.Sat_Ephemeris.sat%i.", j);
        DDefInt(df, "toc_GPSWeek", "", &e.tocWeek, N);
        DDefInt(df, "toc_secsOfWeek", "sec", &e.tocSecsOfWeek, N);
        DDefDouble4(df, "clock_a0", "sec", &e.clock_a0, N);
        DDefDouble4(df, "clock_a1", "s/s", &e.clock_a1, N);
        DDefDouble4(df, "clock_a2", "s/s^2", &e.clock_a2, N);
        DDefDouble4(df, "toe_GPSWeek", "", &e.toeWeek, N);
        DDefDouble4(df, "toe_secsOfWeek", "sec", &e.toe, N);
        DDefDouble4(df, "delta_n", "rad/s", &e.delta_n, N);
        DDefDouble4(df, "M_0", "rad", &e.M_0, N);
        DDefDouble4(df, "e", "", &e.e, N);
        DDefDouble4(df, "sqrtA", "sqrt(m)", &e.sqrtA, N);
        DDefDouble4(df, "omega_0", "rad", &e.omega_0, N);
        DDefDouble4(df, "omega", "rad", &e.omega, N);
        DDefDouble4(df, "omegaDot", "rad/s", &e.omegaDot, N);
        DDefDouble4(df, "i_0", "rad", &e.i_0, N);
        DDefDouble4(df, "iDot", "rad/s", &e.iDot, N);
        DDefDouble4(df, "C_uc", "rad", &e.C_uc, N);
        DDefDouble4(df, "C_us", "rad", &e.C_us, N);
        DDefDouble4(df, "C_rc", "m", &e.C_rc, N);
        DDefDouble4(df, "C_rs", "m", &e.C_rs, N);
        DDefDouble4(df, "C_ic", "rad", &e.C_ic, N);
        DDefDouble4(df, "C_is", "rad", &e.C_is, N);
    }
    if (rinexQuants) {
        DDefPrefix(df, "Sensor.GNav.Vhcl.RinexData.Klobuchar.");
        const char *names[8] = {"Alpha1", "Alpha2", "Alpha3", "Alpha4",
                                "Beta1",  "Beta2",  "Beta3",  "Beta4"};
        // One loop serves both coefficient sets: k = 2 gives Alpha3 from Alpha[2], k = 5 gives
        // Beta2 from Beta[1].
        for (int k = 0; k < 8; k++)
            DDefDouble4(df, names[k], "", k < 4 ? &par.Alpha[k] : &par.Beta[k - 4], N);
    }
    DDefaultDelete(df);
}

// Declared is deliberately not reset here: it records what the dictionary points at, which
// clearing the values does not change. GNavSensor_Init relies on this, since a later
// GNavSensor_Delete must still know that it has to rebind.
void clearAll()
{
    GNavSensor = tGNavSensor{};
    gnavSensor.Par = tGNavPar{};
    gnavSensor.St = tGNavState{};
    gnavSensor.Cycle = tSensorCycleControl{};
    gnavSensor.FileYear = gnavSensor.FileYday = 0;
    gnavSensor.EntryIndex = -1;
    gnavSensor.EntryFile = nullptr;
}

// Closes a failed start with a common message after the specific one; returning -1 lets callers
// write "return general()".
int general()
{
    LogErrF(EC_Init, "GNavSensor: Can't get parameters for GNavSensor");
    return -1;
}

// ---- start time and files ----

void startTime(tGNavSensor &r)
{
    // Converts the configured date and time of day to GPS week, second of week and day of year,
    // then shifts them by DeltaUTC and DST, both in hours. The shift can cross a day, week or year
    // border, and each is carried separately. The conversion takes hour, minute and second: 45296
    // s of the day become 12, 34 and 56.
    tGpsTime g{};
    const int tod = Env.StartTimeOfDay;
    convertToGpsTime(Env.StartYear, Env.StartMonth, Env.StartDay, tod / 3600, (tod / 60) % 60,
                     tod % 60, &g);
    int year = Env.StartYear;
    const int sow0 = g.secsOfWeek;
    int s = static_cast<int>(sow0 + Env.DeltaUTC * 3600 + Env.DST * 3600);
    // The shift went back past the start of the week: 3600 s with -5 h gives -14400, which becomes
    // 590400 in the week before, one day earlier. One correction is enough while the shift is
    // shorter than a day.
    if (s < 0) {
        g.week--;
        g.yday--;
        s += Week;
    } else {
        // The difference of whole days moves the day of year either way: 82800 s plus 2 h is
        // 90000, so 1 - 0 adds a day; 90000 s minus 5 h is 72000, so 0 - 1 takes one off. Both
        // this and the week must be taken before s is reduced by the modulo.
        g.yday += s / 86400 - sow0 / 86400;
        g.week += s / Week;
        s %= Week;
    }
    const auto len = [](int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0 ? 366 : 365; };
    // The order differs in the two branches because the length needed is that of the earlier year.
    // Going forward, the old year's length is subtracted before year is raised; going back, year
    // is lowered first, so day 0 of 2025 becomes day 366 of 2024.
    if (g.yday > len(year)) {
        g.yday -= len(year);
        year++;
    } else if (g.yday < 1) {
        year--;
        g.yday += len(year);
    }
    r.year = year;
    r.StartYday = g.yday;
    r.StartWeek = g.week;
    r.StartSecsOfWeek = s;
}

// Path of the navigation file of (year, day of year), located in the data pools; the joined
// path itself, after the error, when it is not there.
void locateNavFile(int year, int yday, char *out, size_t size)
{
    char rel[128];
    gnavRinexRelPath(year, yday, rel, sizeof rel);
    const char *proj = SimCore.ProjectDir ? SimCore.ProjectDir : "";
    const char *data = SimCore.DataDir ? SimCore.DataDir : "Data";
    // Without a project directory the path stays relative to the data directory, so it does not
    // start with a stray slash.
    std::string path = proj[0] ? std::string(proj) + "/" + data + "/" + rel
                               : std::string(data) + "/" + rel;
    char *found = InfoLocateFile(path.c_str(), 0);
    if (!found) {
        LogErrF(EC_Init, "GNavSensor: Rinex file: \"%s\" doesn't exist", path.c_str());
        std::snprintf(out, size, "%s", path.c_str());
        return;
    }
    // InfoLocateFile hands over a heap string, which is copied out before it is freed here.
    std::snprintf(out, size, "%s", found);
    std::free(found);
}

// Fills par.Eph from the start day's file and, for an early start, from the day before as well.
// Needs startTime to have run, because year, day, week and second of week come from r. A failed
// read, or no satellite at all, ends the start with -1.
int loadEphemerides(tGNavSensor &r, tGNavPar &par)
{
    locateNavFile(r.year, r.StartYday, r.NavFile, sizeof r.NavFile);
    gnavSensor.FileYear = r.year;
    gnavSensor.FileYday = r.StartYday;
    if (getLeapSecsfromRinex(r) < 0) return -1;
    if (readEphemRinex(r.NavFile, r.StartWeek, r.StartSecsOfWeek, par) != 0) return -1;
    // Within the first two hours of a day the previous day's file is read too, and both reads must
    // succeed. A start at 262800 s is 3600 s into its day, so it takes this path; one at 270000 s
    // is 10800 s in and does not.
    if (r.StartSecsOfWeek % 86400 < 7200) {
        int y = gnavSensor.FileYear, d = gnavSensor.FileYday - 1;
        if (d < 1) {
            y--;
            d = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0 ? 366 : 365;
        }
        // A separate buffer keeps r.NavFile naming the start day's file, which the message below
        // also reports.
        char prev[sizeof r.NavFile];
        locateNavFile(y, d, prev, sizeof prev);
        if (readEphemRinex(prev, r.StartWeek, r.StartSecsOfWeek, par) != 0) return -1;
    }
    int nSat = 0;
    for (int prn = 1; prn <= GNav_nSat; prn++) {
        // A PRN of 0 marks an empty slot; the step skips such satellites by the same test. Single
        // gaps are only logged, and the run goes on with the others.
        if (par.Eph[prn].PRN != 0) nSat++;
        else Log("GNavSensor: Missing data for GPS satellit with pseudo random number %i\n", prn);
    }
    // A file cut after its header (or whose records all lie after the start) gives no satellite:
    // the receiver would see none the whole run.
    if (nSat == 0) {
        LogErrF(EC_Init, "GNavSensor: the navigation file \"%s\" holds no satellite's record "
                "before the start (GPS week %d, %d s): cut after its header?",
                r.NavFile, r.StartWeek, r.StartSecsOfWeek);
        return -1;
    }
    return 0;
}

// ---- settings ----

struct tReader {
    // Binds a parameter file to the key prefix of one sensor, so the settings below can be read by
    // their short names.
    tInfo *inf;
    std::string prefix;
    // An optional number within lo .. hi; a refusal names key, file and value (counted).
    double dbl(const char *key, double def, double lo = -HUGE_VAL, double hi = HUGE_VAL) const
    {
        double v = def;
        iGetNumIn(inf, (prefix + key).c_str(), def, lo, hi, &v);
        return v;
    }
    // A switch: a whole number, non-zero for on.
    int flag(const char *key) const
    {
        // Any non-zero integer counts as on, negative ones included, and a missing key means off.
        int v = 0;
        iGetIntIn(inf, (prefix + key).c_str(), 0, INT_MIN, INT_MAX, &v);
        return v != 0;
    }
    // A standard deviation: not below 0.
    double stdDev(const char *key, double def) const { return dbl(key, def, 0); }
    // A correlation time that must lie above 0; its message names the full key.
    int tau(const char *key, double def, double *out) const
    {
        *out = dbl(key, def);
        // Written as "greater than 0" so that a NaN is refused as well as zero and negative
        // values. Unlike a refused range, this returns -1 at once and the caller stops reading.
        if (*out > 0) return 0;
        const std::string k = prefix + key;
        iValueError(inf, k.c_str(), "GNavSensor: %s must have a positive non-zero value ('%s')",
                    k.c_str(), iValueText(inf, k.c_str()));
        return -1;
    }
};

// Reads the error models' switches, and the numbers of a model only when its switch is on; the
// others keep the zeros from clearAll. Range refusals do not stop the reading: they raise the
// error count, which is compared at the end, so one start can report several of them.
int readSettings(const tReader &rd, tGNavPar &p)
{
    const int e0 = GetInfoErrorCount();
    p.ClockActive = rd.flag("ReceiverClockError.Active");
    if (p.ClockActive) {
        p.ClockStd = rd.stdDev("ReceiverClockError.std", 15);
        if (rd.tau("ReceiverClockError.corrTime", 3600, &p.ClockTau) != 0) return -1;
        // Comes after the correlation time check, so a bad corrTime still fails the start even
        // when the deviation is 0. Clearing the switch also keeps this model from marking the
        // random seed as used.
        if (p.ClockStd == 0) p.ClockActive = 0; // a standard deviation of 0 switches it off
    }
    p.CommonMode = rd.flag("CommonMode.Active");
    if (p.CommonMode) {
        p.EphStd = rd.stdDev("EphError.std", 3);
        if (rd.tau("EphError.corrTime", 1800, &p.EphTau) != 0) return -1;
        // The deviation and correlation time are read only when the model is off; with the model
        // on, those keys are ignored. The troposphere below follows the same pattern.
        p.IonoModel = rd.flag("IonoModel.Active");
        if (!p.IonoModel) {
            p.IonoStd = rd.stdDev("IonoError.std", 5);
            if (rd.tau("IonoError.corrTime", 1800, &p.IonoTau) != 0) return -1;
        }
        p.TropoModel = rd.flag("TropoModel.Active");
        if (!p.TropoModel) {
            p.TropoStd = rd.stdDev("TropoError.std", 2);
            if (rd.tau("TropoError.corrTime", 3600, &p.TropoTau) != 0) return -1;
        }
    }
    p.NoiseActive = rd.flag("ReceiverNoise.Active");
    if (p.NoiseActive) {
        p.stdPsr = rd.stdDev("ReceiverNoise.stdPsr", 0.1);
        p.stdRr = rd.stdDev("ReceiverNoise.stdRr", 0.05);
    }
    return GetInfoErrorCount() == e0 ? 0 : -1;
}

} // namespace

// ---- the step ----

void gnavSensor_Step(const tGNavPar &par, tGNavState &st, const tGNavIn &in, tGNavSensor &out)
{
    const double c = WGS84.c;
    // GPS time of the cycle; the day and the week roll over where the seconds do.
    const double t = out.StartSecsOfWeek + in.simTime;
    // Time since the last executed cycle, not the nominal cycle time, so skipped triggers are
    // covered. Subtracting the weeks passed puts t on the wrapped scale of secsOfWeek. In the
    // first cycle secsOfWeek is still the start value, and dt equals the simulation time.
    const double dt = t - (out.GPSWeek - out.StartWeek) * Week - out.secsOfWeek;
    double s = out.secsOfWeek + dt;
    // A remainder that became smaller means midnight was crossed: from 86395 s with dt 10 the
    // remainders are 86395 and 5, so the day advances. This holds while dt is shorter than a day.
    if (std::fmod(out.secsOfWeek, 86400.0) > std::fmod(s, 86400.0)) out.yday += 1;
    if (std::fmod(out.secsOfWeek, double(Week)) > std::fmod(s, double(Week))) {
        out.GPSWeek += 1;
        // From 604790 s with dt 20 the sum is 604810, so the week advances and s becomes 10. The
        // next cycle's dt stays right because GPSWeek has moved with it.
        s = out.secsOfWeek - Week + dt;
    }
    out.secsOfWeek = s;

    // The first cycle has nothing to differentiate against, and no time has passed in a
    // cycle with dt 0: velocity and clock drift are 0 there.
    const bool rate = st.HavePrevPos && dt > 0;
    double x = 0, drift = 0;
    if (par.ClockActive) {
        x = getGaussMarkov(dt, par.ClockStd, par.ClockTau, st.ClockState, &st.Rand);
        // Uses the previous clock state, so it must precede the assignment below; the other way
        // round the drift would be 0.
        drift = rate ? (x - st.ClockState) / dt : 0;
        st.ClockState = x;
    }
    out.ClockError = x;
    out.ClockDrift = drift;
    // The clock error is kept in metres, and dividing by the speed of light turns it into seconds:
    // 300 m is about one microsecond. As t is not wrapped, whole weeks are taken off afterwards,
    // in a loop for runs that last several.
    double tRx = t - x / c;
    while (tRx > Week) tRx -= Week;

    for (int k = 0; k < 3; k++) out.LLH[k] = in.LLH[k];
    const double lat = out.LLH[0], lon = out.LLH[1], h = out.LLH[2];
    const double sl = std::sin(lat);
    // Radius of curvature in the prime vertical at this latitude: it equals the semi-major axis at
    // the equator and grows towards the poles. The factor 1 - e2 in the z component accounts for
    // the flattening.
    const double Nr = WGS84.a / std::sqrt(1 - WGS84.e2 * sl * sl);
    const double ecef[3] = {(Nr + h) * std::cos(lat) * std::cos(lon),
                            (Nr + h) * std::cos(lat) * std::sin(lon), ((1 - WGS84.e2) * Nr + h) * sl};
    for (int k = 0; k < 3; k++) {
        // Differentiates against the position still stored from the last cycle, so velocity comes
        // before the overwrite: 1.5 m in 0.1 s gives 15 m/s.
        out.ECEFVel[k] = rate ? (ecef[k] - out.ECEF[k]) / dt : 0;
        out.ECEF[k] = ecef[k];
    }
    st.HavePrevPos = 1;

    int nVis = 0;
    for (int prn = 1; prn <= GNav_nSat; prn++) {
        if (par.Eph[prn].PRN == 0) continue;
        calcSat(tRx, prn, par, st, out);
        nVis += out.Sat[prn].isVisible;
    }
    out.SatNoOverElevMask = nVis;
    // Direct view starts as a copy of the elevation result, and the occlusion pass then works on
    // that copy. With the DirectView setting off, the copy is the final result. Counting must wait
    // until all objects have been handled.
    for (int prn = 1; prn <= GNav_nSat; prn++) out.Sat[prn].DirectView = out.Sat[prn].isVisible;
    if (par.DirectView)
        for (int i = 0; i < in.nObj; i++) gnavOcclude(in.Pos_0, in.Faces[i], in.nFaces[i], out);
    int nDirect = 0;
    for (int prn = 1; prn <= GNav_nSat; prn++) nDirect += out.Sat[prn].DirectView;
    out.SatNoDirectView = nDirect;

    // Runs once visibility is settled for this cycle. Observations are then formed for occupied
    // channels only, and the position solution follows them.
    gnavAssignChannels(out);
    for (int k = 1; k <= GNav_nChannel; k++)
        if (out.Channel[k].PRN) calcGpsSatObsPsrRr(out.Channel[k].PRN, par, st, out);
    calcUserPosEcefTsa(par, out, out.StartSecsOfWeek, in.simTime);

    for (int k = 1; k <= GNav_nChannel; k++) {
        tGNavChannel &ch = out.Channel[k];
        // Copying the blank record also wipes what an earlier satellite left in a channel that has
        // since become free.
        const tGNavSat &sat = out.Sat[ch.PRN]; // PRN 0: the zero record
        ch.PseudoRange = sat.PseudoRange;
        ch.RangeRate = sat.RangeRate;
        ch.elev = sat.elev;
        ch.azim = sat.azim;
        ch.geometricRange = sat.geometricRange;
        ch.tTransmit = sat.tTransmit;
        ch.relClock = sat.relClock;
        ch.SatelliteClockOffset = sat.SatelliteClockOffset;
        ch.ephError = sat.ephError;
        ch.ionoError = sat.ionoError;
        ch.tropoError = sat.tropoError;
    }
}

// ---- life cycle ----

int GNavSensor_Init(void)
{
    clearAll();
    return 0;
}

// Rebinds the dictionary first, because clearAll resets both Active and RinexQuants, which decide
// what to rebind. If GNavSensor_Init has already cleared them, the argument 1 rebinds the
// ephemeris quantities too, so none can be missed. Also runs at the head of GNavSensor_New, so it
// has to work when nothing was set up.
int GNavSensor_Delete(void)
{
    // The dictionary keeps pointing at valid storage while the records are rebuilt.
    if (gnavSensor.Declared) declQuants(Dummy, DummyPar, GNavSensor.Active ? gnavSensor.Par.RinexQuants : 1);
    gnavSensor.Declared = 0;
    clearAll();
    gnavSensor.Faces.clear();
    gnavSensor.nFaces.clear();
    return 0;
}

// Swapping with empty vectors gives the memory back; the clear() in GNavSensor_Delete keeps the
// capacity for the next run.
int GNavSensor_Cleanup(void)
{
    GNavSensor_Delete();
    std::vector<const tEnvelopeArea *>().swap(gnavSensor.Faces);
    std::vector<int>().swap(gnavSensor.nFaces);
    return 0;
}

// Builds the receiver for one test run from the first active entry of its type. No active instance
// is a normal case: it returns 0 with Active still 0. On an error it returns -1 before Active is
// set, so Calc and the assembly getters treat the sensor as absent.
int GNavSensor_New(void)
{
    GNavSensor_Delete();
    tGNavSensor &r = GNavSensor;
    tGNavPar &par = gnavSensor.Par;
    if (SensorAssembly_GetActiveInstanceCount(SensorType_GNav) <= 0) return 0;
    const tSensorAssemblyEntry *e = SensorAssembly_GetFirstActiveEntry(SensorType_GNav);
    const int j = SensorAssembly_GetRefParam(e);
    if (j < 0) {
        LogErrF(EC_Init, "Vehicle %s: Invalid Sensor ID", Label);
        return -1;
    }
    if (SensorAssembly_GetBdySensor(e, &r.Mounting) != 0) {
        LogErrF(EC_Init, "GNavSensor: Invalid Sensor ID");
        return general();
    }
    // Adds the Fr0 signals to those already selected instead of replacing them; the cycle reads
    // Pos_0 from this mounting.
    BdySensor_SelectSignals(&r.Mounting, r.Mounting.SigSel | BdySensor_Sig_Fr0);

    char prefix[48];
    std::snprintf(prefix, sizeof prefix, "Sensor.Param.%d.", j);
    const tSensorParamInfo pi =
        getSensorParameterInfo(SensorAssembly_GetInfoFile(e), prefix,
                               InfoParam_GetFileId(InfoParam_FileType_Global, 0, 8),
                               SensorParamKind_GNav, Label);
    if (pi.Inf == nullptr) return general();
    const tReader rd{pi.Inf, pi.Prefix};

    const int ct = SensorAssembly_GetCycleTime(e), off = SensorAssembly_GetCycleOffset(e);
    // The cycle time is in milliseconds and the frequency is rounded to whole hertz: 100 gives 10,
    // 30 gives 33. With a cycle time of 0 the division is skipped and CycleFreq stays 0.
    if (ct > 0) r.CycleFreq = static_cast<int>(std::lround(1.0f / (static_cast<float>(ct) / 1000.0f)));
    par.CycleTime = ct / 1000.0;
    if (Sensor_CycleControl_SetParam(&gnavSensor.Cycle, ct, off, 0, 0, 0, Label) != 0) {
        LogErrF(EC_Init, "%s: Cycle parameters are invalid", "Sensor.GNav");
        return general();
    }

    par.RinexQuants = static_cast<int>(iGetLongOpt(pi.Inf, (rd.prefix + "RinexQuants").c_str(), 0));
    if (!GCSOn) LogWarnF(EC_Init, "GNavSensor: Missing coordinates for road (GCS).");
    startTime(r);

    par.DirectView = r.DirectView = rd.flag("DirectView");
    // an elevation: from the horizon (0) up to the zenith, below it to the nadir
    par.ElevationMask = r.ElevationMask = rd.dbl("ElevationMask", 10, -90, 90);
    if (readSettings(rd, par) != 0) return general();
    if (loadEphemerides(r, par) != 0) return general();

    // The error models draw from this instance's own generator, seeded from the run's seed,
    // so that a run repeats with its seed whatever else in the process draws numbers.
    gnavSensor.St.Rand = 0u ^ SimCore.RandomSeed;
    if (par.ClockActive || par.CommonMode || par.NoiseActive) SimCore.RandomSeedUsed = 1;

    try {
        const int nMax = Traffic_GetNObj_max();
        // Both vectors get the same length, since one index addresses an object's faces and their
        // number. Calc uses this length as its upper limit.
        gnavSensor.Faces.assign(nMax > 0 ? static_cast<size_t>(nMax) : 0, nullptr);
        gnavSensor.nFaces.assign(gnavSensor.Faces.size(), 0);
    } catch (...) {
        LogErrF(EC_Init, "%s: failed to allocate memory", Label);
        return general();
    }
    gnavSensor.EntryFile = SensorAssembly_GetInfoFile(e);
    gnavSensor.EntryIndex = SensorAssembly_GetInfoFileAssemblyIndex(e);

    r.Active = 1;
    // The running clock begins at the start time; the first cycle takes its dt and its day and
    // week changes from these values.
    r.GPSWeek = r.StartWeek;
    r.secsOfWeek = r.StartSecsOfWeek;
    r.yday = r.StartYday;
    declQuants(r, par, par.RinexQuants);
    gnavSensor.Declared = 1;
    return 0;
}

// Gathers one cycle's input and runs the step. Outside the simulation state, without an active
// sensor or between triggers it returns 0 and leaves the last outputs standing.
int GNavSensor_Calc(double)
{
    tGNavSensor &r = GNavSensor;
    if (SimCore.State != SCState_Simulate || !r.Active) return 0;
    if (!Sensor_CycleControl_GetTrigger(&gnavSensor.Cycle)) return 0;

    // Updates the mounting's signals before its position is read below.
    BdySensor_Calc(&r.Mounting);
    tGNavIn in{};
    in.simTime = SimCore.Time;
    for (int k = 0; k < 3; k++) in.Pos_0[k] = r.Mounting.Pos_0[k];
    double gcs[3] = {0, 0, 0}; // longitude, latitude, elevation
    GCS_ConvFr0toGCS(in.Pos_0, gcs);
    // The conversion delivers longitude first, while LLH holds latitude first, hence the crossed
    // indices.
    in.LLH[0] = gcs[1];
    in.LLH[1] = gcs[0];
    in.LLH[2] = gcs[2];

    int nObj = 0;
    if (gnavSensor.Par.DirectView) {
        const int n = Traffic_GetNObj();
        const int cap = static_cast<int>(gnavSensor.Faces.size());
        // Stops when the buffers are full, so objects beyond the number sized at the start are
        // left out and the cycle never grows a vector.
        for (int i = 0; i < n && nObj < cap; i++) {
            const tTrafficObj *o = Traffic_GetByTrfId(i);
            if (!o || o->State == TrfState_Inactive || o->State == TrfState_Leaving || !o->Detect ||
                !o->EnvelopeGlobal || o->Envelope.nAreas <= 0)
                continue;
            // Stored at nObj, not i, so skipped objects leave no gap: with objects 0, 1 and 2 and
            // the second inactive, entries 0 and 1 are filled and nObj is 2.
            gnavSensor.Faces[nObj] = o->EnvelopeGlobal;
            gnavSensor.nFaces[nObj] = o->Envelope.nAreas;
            nObj++;
        }
    }
    in.Faces = gnavSensor.Faces.data();
    in.nFaces = gnavSensor.nFaces.data();
    // Stays 0 when DirectView is off, so the step has no faces to look at even though the pointers
    // are set.
    in.nObj = nObj;
    gnavSensor_Step(gnavSensor.Par, gnavSensor.St, in, r);
    return 0;
}

tGNavSensor *GNavSensor_Get(void)
{
    return &GNavSensor;
}

// Returns the stored file pointer without passing on ownership; NULL without an active receiver,
// matching the -1 of the index getter.
tInfo *GNavSensor_GetAssemblyInfoFile(void)
{
    return GNavSensor.Active ? gnavSensor.EntryFile : nullptr;
}

int GNavSensor_GetAssemblyInfoFileIndex(void)
{
    return GNavSensor.Active ? gnavSensor.EntryIndex : -1;
}

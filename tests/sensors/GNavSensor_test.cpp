// GNSS receiver: GPS time, the navigation file reader, orbit, error models, occlusion, channels
// and the fix by hand and by closed forms, and the module's start and cycle on the example
// project's navigation file with a flat-earth projection of our own.
#include "sensors/GNavSensor_Internal.h"

#include "core/dict/DataDict.h"
#include "core/num/MathUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/TrafficObj.h"
#include "infofile/Info.h"
#include "sensors/BdyFrame.h"
#include "sensors/SensorAssembly.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "vehicle/records/DriverRecords.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Pi turns degrees into radians and C, in m/s, turns clock times in seconds into metres of range.
constexpr double Pi = 3.141592653589793;
constexpr double C = 299792458.0;

// ---- a navigation file of the test's own ----

std::string d19(double v)
{
    // A RINEX 2 field is 19 characters wide. With a two-digit exponent, %19.12E fills it exactly:
    // 1e-4 becomes " 1.000000000000E-04", with a blank or minus in front, so fields can be joined
    // without separators.
    char b[32];
    std::snprintf(b, sizeof b, "%19.12E", v);
    // RINEX writes its exponents in the Fortran way, with D in place of E, and printf has no such
    // format.
    for (char *p = b; *p; p++)
        if (*p == 'E') *p = 'D';
    return b;
}

// One record's satellite and epoch. The year has two digits, as in the file. The clock bias is
// kept as text rather than a number so that a test can put in a field that doesn't parse.
struct tRec {
    int prn, yy, mon, day, hh, mm, ss;
    std::string a0 = d19(1e-4); // clock bias as written
};

std::string header(int version = 2, int leap = 16)
{
    char l1[96];
    // The version takes 9 columns and 11 blanks follow, which puts the file type letter N at
    // column 21. Adding 0.1 writes version 2 as 2.10, so the reader has to go by the whole part.
    std::snprintf(l1, sizeof l1, "%9.2f           N: GPS NAV DATA", version + 0.1);
    std::string h = std::string(l1) + "\n";
    h += "test\n";
    h += "COMMENT\n";
    h += "    1.1180D-08  7.4510D-09 -5.9600D-08 -5.9600D-08          ION ALPHA\n";
    h += "    9.0110D+04  1.6380D+04 -1.9660D+05 -6.5540D+04          ION BETA\n";
    h += "DELTA-UTC\n";
    char l7[96];
    // Six columns of number and 54 blanks make up the 60 characters before the label.
    std::snprintf(l7, sizeof l7, "%6d%54sLEAP SECONDS\n", leap, "");
    h += l7;
    h += std::string(60, ' ') + "END OF HEADER\n";
    return h;
}

// Writes a record of eight lines: the epoch with three clock terms, then seven rows of four
// values. Just the epoch line depends on r; the orbit is the same for each satellite and keeps its
// reference time at 302400 s of week 1773 whatever the epoch says.
std::string record(const tRec &r)
{
    char l0[128];
    // The satellite number and epoch fill 22 columns (2, then five times 1 + 2, then 5 for the
    // seconds), so the clock bias starts at column 23.
    std::snprintf(l0, sizeof l0, "%2d %02d %2d %2d %2d %2d%5.1f", r.prn, r.yy, r.mon, r.day, r.hh,
                  r.mm, double(r.ss));
    std::string s = std::string(l0) + r.a0 + d19(1e-12) + d19(0) + "\n";
    // The rows follow the RINEX 2 broadcast orbit order. The reader test looks for values from
    // different rows and columns, such as 5153.7 at the end of the second and 1773 third in the
    // fifth, so a shifted field shows up.
    const double rows[7][4] = {{1, 10, 4.5e-9, 0.5},       {1e-6, 0.01, 5e-6, 5153.7},
                               {302400, 1e-7, 1.0, 1e-7}, {0.96, 200, 0.3, -8e-9},
                               {1e-10, 1, 1773, 0},       {2, 0, -1e-8, 1},
                               {300000, 4, 0, 0}};
    for (const auto &row : rows) {
        // Three blanks and four fields of 19, plus the line end, make 80 characters a row. The
        // test that cuts off a record's last line relies on this length.
        s += "   ";
        for (double v : row) s += d19(v);
        s += "\n";
    }
    return s;
}

// Writes text to a file in a directory named by the process id, so test processes running side by
// side don't overwrite each other's files. A second call with the same name replaces the content.
std::string tmpFile(const std::string &name, const std::string &text)
{
    const auto dir = std::filesystem::temp_directory_path() / ("gnav_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / name).string();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the caller opens the path for reading.
    std::ofstream(path) << text;
    return path;
}

// ---- GPS time and file names ----

TEST(GNavTime, CalendarToGpsWeekAndSecondsByHand)
{
    // Weeks start on Sunday at 0:00, so the seconds follow from the weekday: Wednesday noon is 3 *
    // 86400 + 43200 = 302400, and Tuesday 1 March 2016 is 2 * 86400 = 172800. Day of the year
    // counts from 1: 31 + 29 + 1 = 61.
    struct Case {
        int y, mo, d, h, mi, s, week, sow, yday;
    } cases[] = {
        {1980, 1, 6, 0, 0, 0, 0, 0, 6},              // the GPS epoch, a Sunday
        {2014, 1, 1, 12, 0, 0, 1773, 302400, 1},     // a Wednesday at noon
        {2014, 1, 4, 23, 59, 50, 1773, 604790, 4},   // Saturday just before the week ends
        {2016, 3, 1, 0, 0, 0, 1886, 172800, 61},     // after 29 February of a leap year
    };
    for (const Case &c : cases) {
        tGpsTime t{};
        // The week comes back twice, as the return value and in the struct, and the two have to
        // agree.
        EXPECT_EQ(convertToGpsTime(c.y, c.mo, c.d, c.h, c.mi, c.s, &t), c.week) << c.y;
        EXPECT_EQ(t.week, c.week);
        EXPECT_EQ(t.secsOfWeek, c.sow) << c.y << "-" << c.mo << "-" << c.d;
        EXPECT_EQ(t.yday, c.yday);
    }
}

TEST(GNavTime, LeapSecondsAddToTheStartAndRollTheWeekOver)
{
    const std::string path = tmpFile("leap.14n", header(2, 16));
    struct Case {
        // The second case crosses the end of the week: 604790 + 16 = 604806, which is 604800 + 6,
        // so 6 s remain, week and day of the year go up by one and the return value is 1. The
        // first stays within its week and returns 0.
        int sow, week, yday, sowOut, weekOut, ydayOut, rv;
    } cases[] = {{302400, 1773, 1, 302416, 1773, 1, 0}, {604790, 1773, 4, 6, 1774, 5, 1}};
    for (const Case &c : cases) {
        // A fresh sensor for each case, because the call adds the leap seconds to the start time
        // in place.
        tGNavSensor r{};
        std::snprintf(r.NavFile, sizeof r.NavFile, "%s", path.c_str());
        r.StartSecsOfWeek = c.sow;
        r.StartWeek = c.week;
        r.StartYday = c.yday;
        EXPECT_EQ(getLeapSecsfromRinex(r), c.rv);
        EXPECT_EQ(r.LeapSeconds, 16);
        EXPECT_EQ(r.StartSecsOfWeek, c.sowOut);
        EXPECT_EQ(r.StartWeek, c.weekOut);
        EXPECT_EQ(r.StartYday, c.ydayOut);
    }
}

TEST(GNavTime, DailyFileNames)
{
    char b[128];
    // The name holds the day of the year in three digits with leading zeros, a 0, and the last two
    // digits of the year: day 7 of 2005 gives 0070.05n.
    gnavRinexRelPath(2005, 7, b, sizeof b);
    EXPECT_STREQ(b, "Sensor/EphemRinex/rinex_2005/brdc0070.05n");
    gnavRinexRelPath(2014, 32, b, sizeof b);
    EXPECT_STREQ(b, "Sensor/EphemRinex/rinex_2014/brdc0320.14n");
}

// ---- the reader ----

class GNavReader : public ::testing::Test {
  protected:
    // Log output is caught from the start of a test and the hook is taken out again afterwards, so
    // later tests don't log through this one's.
    void SetUp() override { LogCatch::start(); }
    void TearDown() override { LogOutputHook = nullptr; }
};

TEST_F(GNavReader, KeepsTheLastRecordNotAfterTheStart)
{
    // Start 1 January 2014 12:00:00 = week 1773, 302400 s.
    std::string text = header();
    // The three rules for keeping a record are mixed in one file: a later record replaces an
    // earlier one of the same satellite, a record at the start second itself still counts, and a
    // record after it does not displace the one already held.
    text += record({3, 14, 1, 1, 10, 0, 0, d19(1e-4)});
    text += record({3, 14, 1, 1, 12, 0, 0, d19(2e-4)});  // at the start: kept, replaces the 10:00
    text += record({4, 14, 1, 1, 12, 0, 0, d19(3e-4)});
    text += record({4, 14, 1, 1, 12, 0, 1, d19(4e-4)});  // one second later: skipped
    text += record({33, 14, 1, 1, 11, 0, 0, d19(5e-4)}); // no GPS PRN: skipped
    // A blank line after the last record has to end the reading without an error; the return value
    // of 0 below checks it.
    text += "\n";
    const std::string path = tmpFile("keep.14n", text);
    // Zeroed on purpose: a PRN of 0 marks a satellite without ephemeris, which the loop at the end
    // of this test relies on.
    tGNavPar par{};
    ASSERT_EQ(readEphemRinex(path.c_str(), 1773, 302400, par), 0);
    EXPECT_EQ(par.Eph[3].PRN, 3);
    EXPECT_DOUBLE_EQ(par.Eph[3].clock_a0, 2e-4);
    EXPECT_EQ(par.Eph[3].tocWeek, 1773);
    EXPECT_EQ(par.Eph[3].tocSecsOfWeek, 302400);
    EXPECT_DOUBLE_EQ(par.Eph[4].clock_a0, 3e-4);
    EXPECT_DOUBLE_EQ(par.Eph[4].sqrtA, 5153.7);
    EXPECT_DOUBLE_EQ(par.Eph[4].toe, 302400);
    EXPECT_DOUBLE_EQ(par.Eph[4].omegaDot, -8e-9);
    EXPECT_DOUBLE_EQ(par.Eph[4].toeWeek, 1773);
    EXPECT_DOUBLE_EQ(par.Alpha[0], 1.118e-8);
    EXPECT_DOUBLE_EQ(par.Beta[3], -6.554e4);
    // The array is indexed by PRN, starting at 1. The slots of satellites that are not in the file
    // have to stay untouched, and record 33 must not have landed in one of them.
    for (int prn = 1; prn <= GNav_nSat; prn++)
        if (prn != 3 && prn != 4) {
            EXPECT_EQ(par.Eph[prn].PRN, 0) << prn;
        }
}

TEST_F(GNavReader, RefusesOtherVersionsTypesAndMalformedNumbers)
{
    // The broken number is still 19 characters long, so the columns after it stay in place and the
    // X is the only thing wrong with the line.
    std::string bad = header() + record({5, 14, 1, 1, 10, 0, 0, " 1.2X4567890123D-04"});
    std::string cut = header() + record({5, 14, 1, 1, 10, 0, 0});
    cut.resize(cut.size() - 80); // the record's last line is missing
    std::string obs = header();
    // Swaps just the type letter, leaving the version valid, so the refusal can come from the file
    // type alone.
    obs.replace(obs.find("N: GPS"), 1, "O");
    // the epoch's second with a fraction used to be read as its whole part
    std::string frac = header() + record({5, 14, 1, 1, 10, 0, 0});
    // The search starts behind the header, where the first match is the seconds field. Five
    // characters replace five, which keeps the clock bias in its columns.
    frac.replace(frac.find("  0.0", header().size()), 5, " 30.5");
    struct Case {
        std::string name, text, msg;
    } cases[] = {
        {"v3.14n", header(3), "GNavSensor: Wrong RINEX version! Used version 3, but need version 2."},
        {"obs.14o", obs, "GNavSensor: Incorrect file type! Need Navigation Message File."},
        {"bad.14n", bad, "GNavSensor: Malformed number in line 9 of file"},
        {"cut.14n", cut, "GNavSensor: Malformed number in line 16 of file"},
        {"frac.14n", frac, "GNavSensor: Malformed number in line 9 of file"},
        {"noend.14n", header().substr(0, header().find("END OF HEADER") - 60),
         "GNavSensor: the navigation file \""},
    };
    // Each case starts with an empty parameter set and a new log catch, so the single error
    // expected and the empty slot 5 belong to this file alone.
    for (const Case &c : cases) {
        const std::string path = tmpFile(c.name, c.text);
        tGNavPar par{};
        LogCatch::start();
        EXPECT_EQ(readEphemRinex(path.c_str(), 1773, 302400, par), -1) << c.name;
        const auto errs = LogCatch::take(LogKind_Err, false);
        ASSERT_EQ(errs.size(), 1u) << c.name;
        // A match at position 0 means the message starts with the expected text. The rest, such as
        // the file's path in the temporary directory, differs from run to run.
        EXPECT_EQ(errs[0].rfind(c.msg, 0), 0u) << errs[0];
        // A refused file must not leave a partly read satellite behind that later code would take
        // for a usable one.
        EXPECT_EQ(par.Eph[5].PRN, 0) << c.name;
    }
    tGNavPar par{};
    LogCatch::start();
    EXPECT_EQ(readEphemRinex("/nonexistent/brdc0010.14n", 1773, 302400, par), -1);
    const auto errs = LogCatch::take(LogKind_Err, false);
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_EQ(errs[0], "GNavSensor: Can't open file \"/nonexistent/brdc0010.14n\". ");
}

// ---- orbit ----

TEST(GNavOrbit, KeplerWithoutEccentricityGivesTheMeanAnomaly)
{
    // With e = 0 Kepler's equation M = E - e sin E reduces to E = M, so the result has to be
    // exact, for negative angles too.
    for (double M : {0.0, 0.3, 1.0, 2.5, -1.2}) EXPECT_EQ(gnavKepler(M, 0, 1e-10), M) << M;
    for (double e : {0.01, 0.1, 0.5})
        for (double M : {0.2, 1.0, 3.0}) {
            const double E = gnavKepler(M, e, 1e-10);
            // Puts the solution back into the equation rather than comparing it with a table. The
            // bound of 1e-9 leaves room above the solver's own limit of 1e-10.
            EXPECT_NEAR(E - e * std::sin(E), M, 1e-9) << e << " " << M;
        }
}

// A circular orbit in the equator: X, Y = r (cos, sin) of M_0 + n tk + omega_0 - w_e (tk + toe),
// tk reduced into the half week either side of toe.
TEST(GNavOrbit, CircularEquatorialOrbitByHandAndTheWeekWrap)
{
    // Inclination, eccentricity and the correction terms stay zero. The orbit then lies in the
    // equator, and the position depends on one angle.
    tGNavEphemeris e{};
    e.sqrtA = 5153.7;
    e.M_0 = 0.4;
    e.omega_0 = 1.1;
    e.toe = 100000;
    const double A = e.sqrtA * e.sqrtA;
    // The mean motion is sqrt(GM) / A^1.5, and as the ephemeris holds the root of A, A^1.5 is A *
    // sqrtA.
    const double n = std::sqrt(3.986005e14) / (A * e.sqrtA);
    const double we = 7.2921151467e-5;
    struct Case {
        double t, tk;
    } cases[] = {{100000 + 400000, -204800}, {100000 - 204800, -204800}, {100000 + 3600, 3600}};
    for (const Case &c : cases) {
        tGNavSat s{};
        calcSatPosVelEcef(c.t, s, e);
        const double ang = e.M_0 + n * c.tk + e.omega_0 - we * (c.tk + e.toe);
        EXPECT_NEAR(s.PosECEF[0], A * std::cos(ang), 1e-4) << c.t;
        EXPECT_NEAR(s.PosECEF[1], A * std::sin(ang), 1e-4) << c.t;
        EXPECT_NEAR(s.PosECEF[2], 0, 1e-6);
        // In the rotating frame the satellite runs at r (n - w_e), along the orbit.
        EXPECT_NEAR(std::hypot(s.VelECEF[0], s.VelECEF[1]), A * (n - we), 1e-6);
        // On a circle the velocity is at right angles to the radius, so the dot product vanishes.
        // The bound is wide because products of about 1e7 m and 1e3 m/s cancel here.
        EXPECT_NEAR(s.VelECEF[0] * s.PosECEF[0] + s.VelECEF[1] * s.PosECEF[1], 0, 1e-3);
        // The relativistic clock term grows with the eccentricity and is exactly zero on a circle.
        EXPECT_EQ(s.relClock, 0);
    }
}

TEST(GNavOrbit, VelocityIsTheDerivativeOfThePosition)
{
    // The eccentricity, the inclination, both rates and all six harmonic corrections are set to
    // non-zero values, so that each contributes to the derivative.
    tGNavEphemeris e{};
    e.sqrtA = 5153.65;
    e.e = 0.012;
    e.M_0 = 2.1;
    e.omega_0 = -0.7;
    e.omega = 0.9;
    e.i_0 = 0.96;
    e.omegaDot = -8e-9;
    e.iDot = 2e-10;
    e.delta_n = 4.4e-9;
    e.C_uc = 1e-6, e.C_us = 7e-6, e.C_rc = 220, e.C_rs = -40, e.C_ic = 1e-7, e.C_is = -1e-7;
    e.toe = 302400;
    // At toe, after it and before it, so the time since toe is zero, positive and negative.
    for (double t : {302400.0, 310000.0, 290000.5}) {
        tGNavSat a{}, b{}, m{};
        // Position is taken 0.05 s either side of t and the difference divided by 0.1 s. The
        // central difference cancels the error that is linear in the step; a much smaller step
        // would bring out the rounding of positions near 2.7e7 m.
        const double h = 0.05;
        calcSatPosVelEcef(t - h, a, e);
        calcSatPosVelEcef(t + h, b, e);
        calcSatPosVelEcef(t, m, e);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(m.VelECEF[k], (b.PosECEF[k] - a.PosECEF[k]) / (2 * h), 2e-4) << t << " " << k;
        // Radius near a, within the eccentricity and the radial terms.
        const double r = std::sqrt(m.PosECEF[0] * m.PosECEF[0] + m.PosECEF[1] * m.PosECEF[1] +
                                   m.PosECEF[2] * m.PosECEF[2]);
        // The eccentricity moves the radius by up to 1.2 percent, and harmonic terms of 220 m and
        // 40 m add about 1e-5 of it, which stays within 0.013.
        EXPECT_NEAR(r / (e.sqrtA * e.sqrtA), 1, 0.013);
    }
}

TEST(GNavOrbit, VisibilityElevationAzimuthAndMask)
{
    // Receiver on the equator at longitude 0: east is +y, north +z, up +x.
    tGNavSensor rx{};
    // The receiver sits on the earth's surface on the x axis, so the offsets d in the cases read
    // directly as up, east and north.
    rx.ECEF[0] = 6378137;
    struct Case {
        double d[3], elev, azim;
        int visible;
    } cases[] = {{{2e7, 0, 0}, 90, 0, 1},
                 {{0, 1e7, 0}, 0, 90, 0},
                 {{1e7, 0, 1e7}, 45, 0, 1},
                 {{1e7 * std::tan(10 * Pi / 180), -1e7, 0}, 10, 270, 0}, // at the mask: not visible
                 {{1e7, -1e7, 0}, 45, 270, 1}};
    for (const Case &c : cases) {
        tGNavSat s{};
        for (int k = 0; k < 3; k++) s.PosECEF[k] = rx.ECEF[k] + c.d[k];
        calcSatVisibility(s, rx, 10);
        EXPECT_NEAR(s.elev, c.elev, 1e-9);
        // Straight overhead the azimuth has no meaning, so it is not compared there.
        if (c.elev < 90) {
            EXPECT_NEAR(s.azim, c.azim, 1e-9);
        }
        // At the mask itself the last rounded digit of the elevation would decide, so the flag is
        // left out here and tested below against an exact mask.
        if (std::fabs(c.elev - 10) > 1e-6) {
            EXPECT_EQ(s.isVisible, c.visible) << c.elev;
        }
        EXPECT_NEAR(s.geometricRange, std::sqrt(c.d[0] * c.d[0] + c.d[1] * c.d[1] + c.d[2] * c.d[2]),
                    1e-6);
    }
    // Exactly at the mask is not above it.
    tGNavSat s{};
    for (int k = 0; k < 3; k++) s.PosECEF[k] = rx.ECEF[k] + cases[3].d[k];
    calcSatVisibility(s, rx, 10);
    // The first call computes the elevation, the second uses that very number as the mask. The two
    // are then equal to the last bit, and the test for visibility must be a strict "greater than".
    calcSatVisibility(s, rx, s.elev);
    EXPECT_EQ(s.isVisible, 0);
    tGNavSat atMask{};
    // Satellite and receiver coincide. The range of zero must not lead to a division by zero; the
    // elevation is set to 90 instead.
    atMask.PosECEF[0] = rx.ECEF[0];
    calcSatVisibility(atMask, rx, 90); // zero range: elevation 90, not above a mask of 90
    EXPECT_EQ(atMask.elev, 90);
    EXPECT_EQ(atMask.isVisible, 0);
    EXPECT_DOUBLE_EQ(atMask.LoS[1], 4.6794896685523805e-8);
}

// ---- error models ----

TEST(GNavErrors, KlobucharByHand)
{
    // With just the first alpha and beta set, amplitude and period no longer depend on latitude,
    // so the expected delays can be worked out from the local time and the slant factor F.
    const double alpha[4] = {1e-8, 0, 0, 0}, beta[4] = {72000, 0, 0, 0};
    const double F = 1 + 16 * std::pow(0.03, 3); // zenith: E = 0.5 semicircles; 1.000432
    // Night (local time 0 at longitude 0): |x| >= 1.57, only the night value.
    EXPECT_NEAR(gnavKlobuchar(alpha, beta, 0, 0, 90, 0, 0) * C, 1.4996, 1e-4);
    // At night the delay is the constant 5 ns times F: 5e-9 * 1.000432 * C = 1.4996 m, the same
    // value the line above checks in metres.
    EXPECT_DOUBLE_EQ(gnavKlobuchar(alpha, beta, 0, 0, 90, 0, 0), F * 5e-9);
    // 14:00 local time: the cosine's peak, amplitude alpha1.
    EXPECT_NEAR(gnavKlobuchar(alpha, beta, 0, 0, 90, 0, 50400), F * 1.5e-8, 1e-20);
    // Lower satellites pass more ionosphere.
    EXPECT_GT(gnavKlobuchar(alpha, beta, 0, 0, 10, 0, 50400),
              2.5 * gnavKlobuchar(alpha, beta, 0, 0, 90, 0, 50400));
}

TEST(GNavErrors, TroposphereAtZenithTenDegreesAndHorizon)
{
    // The model must stay finite at the horizon, where a plain 1 / sin(elev) would not, and below
    // the horizon it holds the horizon's value of 88.48 m.
    struct Case {
        double elev, delay;
    } cases[] = {{90, 2.42}, {10, 13.49}, {0, 88.48}, {-5, 88.48}};
    for (const Case &c : cases) EXPECT_NEAR(gnavTropo(c.elev), c.delay, 0.005) << c.elev;
}

TEST(GNavErrors, GaussMarkovHasItsVarianceAndCorrelation)
{
    // The generator's state belongs to the caller and is passed by pointer, so a fixed seed makes
    // this statistical test give the same numbers in each run.
    uint32_t rnd = 12345;
    EXPECT_EQ(getGaussMarkov(1, 0, 100, 0, &rnd), 0); // sigma 0 stays 0
    // Stationary: variance sigma^2, lag-one correlation exp(-dt/tau).
    const double sigma = 3, tau = 10, dt = 5;
    double x = 0, s2 = 0, s11 = 0, prev = 0;
    const int n = 40000;
    // Starting from 0 the process has too little variance at first. 200 steps of 5 s are 100
    // correlation times, after which the start value has no weight left and the sampling can
    // begin.
    for (int i = 0; i < 200; i++) x = getGaussMarkov(dt, sigma, tau, x, &rnd);
    prev = x;
    for (int i = 0; i < n; i++) {
        x = getGaussMarkov(dt, sigma, tau, x, &rnd);
        s2 += x * x;
        s11 += x * prev;
        prev = x;
    }
    EXPECT_NEAR(std::sqrt(s2 / n) / sigma, 1, 0.03);
    // The sum of neighbouring products over the sum of squares estimates the lag-one correlation,
    // here exp(-5 / 10) = 0.607.
    EXPECT_NEAR(s11 / s2, std::exp(-dt / tau), 0.02);
    // The sequence is the generator's alone: the same seed repeats it whatever rand() does.
    uint32_t a = 7, b = 7;
    // Different srand() seeds, and one number drawn in between, would make the two results differ
    // if rand() had any part in them.
    std::srand(1);
    const double ga = rand_gauss(&a);
    std::srand(2);
    (void)std::rand();
    EXPECT_EQ(ga, rand_gauss(&b));
}

// ---- receiver: occlusion, channels, fix ----

TEST(GNavReceiver, AWallHidesTheLowSatelliteBehindIt)
{
    // Wall x = 10, 3 m high, 10 m wide, facing the receiver at the origin.
    tEnvelopeArea wall{};
    const double P[3] = {10, 0, 0}, D1[3] = {0, 0, 1}, D2[3] = {0, 1, 0}, Nw[3] = {-1, 0, 0};
    for (int k = 0; k < 3; k++) wall.P[k] = P[k], wall.D1[k] = D1[k], wall.D2[k] = D2[k], wall.Normal[k] = Nw[k];
    // The wall runs 3 m along D1 from P, but 5 m to both sides along D2: it covers z from 0 to 3
    // and y from -5 to 5.
    wall.Extent = 3;
    wall.HalfExtent = 5;
    tGNavSensor rx{};
    struct Case {
        int prn;
        double elev, azim;
        int direct;
    } cases[] = {{1, 10, 90, 0},  // behind the wall, 1.76 m up where it passes
                 {2, 60, 90, 1},  // over it
                 {3, 10, 270, 1}, // on the other side
                 {4, 10, 140, 1}}; // past its end
    // Where the rays meet x = 10: at elevation 10 deg the height is 10 * tan 10 = 1.76 m, below
    // the top; at 60 deg it is 17.3 m, above it. At azimuth 140 deg y is 10 * cos 140 / sin 140 =
    // -11.9 m, past the wall's end at -5.
    for (const Case &c : cases) {
        tGNavSat &s = rx.Sat[c.prn];
        const double el = c.elev * 0.017453292, az = c.azim * 0.017453292;
        // The line of sight is a unit vector of east, north and up, with azimuth counted from
        // north, so azimuth 90 deg points along +x at the wall.
        s.LoS[0] = std::cos(el) * std::sin(az);
        s.LoS[1] = std::cos(el) * std::cos(az);
        s.LoS[2] = std::sin(el);
        s.isVisible = s.DirectView = 1;
    }
    const double S[3] = {0, 0, 0};
    gnavOcclude(S, &wall, 1, rx);
    for (const Case &c : cases) EXPECT_EQ(rx.Sat[c.prn].DirectView, c.direct) << c.prn;
    // Being hidden takes away the direct view but not the visibility, which stands for the
    // elevation above the mask.
    EXPECT_EQ(rx.Sat[1].isVisible, 1);
}

TEST(GNavReceiver, SixteenChannelsTakeTheLowestPrns)
{
    // Fewer satellites than channels, exactly as many, one too many and four too many.
    for (int nView : {3, 16, 17, 20}) {
        tGNavSensor rx{};
        // A leftover from an earlier cycle. With three satellites in view channel 5 has nothing to
        // track, so its PRN has to go back to 0.
        rx.Channel[5].PRN = 9; // left from before
        int k = 0;
        // Marks satellites from 32 downwards and steps over one after each multiple of 3: 32, 31,
        // 30, 28, 27, 25 and so on. The gaps show that channels are filled by PRN in view and not
        // by a plain count. With 20 in view, 32, 31, 30 and 28 are left without a channel.
        for (int prn = 32; prn >= 1 && k < nView; prn -= 1 + (prn % 3 == 0), k++)
            rx.Sat[prn].DirectView = 1;
        gnavAssignChannels(rx);
        int expect = 1, used = 0;
        for (int ch = 1; ch <= GNav_nChannel; ch++) {
            // Once the satellites in view or the 16 channels are used up, the remaining channels
            // must be empty.
            if (used == std::min(nView, 16)) {
                EXPECT_EQ(rx.Channel[ch].PRN, 0) << nView << " " << ch;
                continue;
            }
            while (!rx.Sat[expect].DirectView) expect++;
            EXPECT_EQ(rx.Channel[ch].PRN, expect++) << nView << " " << ch;
            used++;
        }
        EXPECT_EQ(used, std::min(nView, 16));
    }
}

// Satellites at 20,200 km in the given directions over a receiver at 49 N 8.4 E, with clocks
// that are zero: pseudorange = range + receiver clock.
struct tSky {
    tGNavPar par{};
    tGNavSensor rx{};
    tSky(const std::vector<std::pair<double, double>> &elAz, double clock)
    {
        const double lat = 49 * Pi / 180, lon = 8.4 * Pi / 180, h = 110;
        rx.LLH[0] = lat, rx.LLH[1] = lon, rx.LLH[2] = h;
        // Nr is the earth ellipsoid's prime-vertical radius at this latitude. The position is
        // computed here independently of the receiver code, so the fix is compared with a closed
        // form.
        const double sl = std::sin(lat), Nr = 6378137.0 / std::sqrt(1 - 0.006694380004260827 * sl * sl);
        rx.ECEF[0] = (Nr + h) * std::cos(lat) * std::cos(lon);
        rx.ECEF[1] = (Nr + h) * std::cos(lat) * std::sin(lon);
        rx.ECEF[2] = ((1 - 0.006694380004260827) * Nr + h) * sl;
        rx.ClockError = clock;
        double T[3][3];
        const double ll[2] = {lat, lon};
        Tne_from_llh(ll, T);
        int prn = 1;
        for (const auto &[el, az] : elAz) {
            tGNavSat &s = rx.Sat[prn];
            const double e = el * Pi / 180, a = az * Pi / 180, r = 2.02e7;
            const double enu[3] = {r * std::cos(e) * std::sin(a), r * std::cos(e) * std::cos(a),
                                   r * std::sin(e)};
            // The rows of T are the east, north and up axes in the earth frame, so summing over
            // the rows with enu as weights turns the direction back into that frame.
            for (int k = 0; k < 3; k++)
                s.PosECEF[k] = rx.ECEF[k] + T[0][k] * enu[0] + T[1][k] * enu[1] + T[2][k] * enu[2];
            // Fills in the geometric range, so it has to come before the pseudorange that is built
            // from it.
            calcSatVisibility(s, rx, 0);
            s.DirectView = 1;
            // The clock error is added as a length in metres, not as a time.
            s.PseudoRange = s.geometricRange + clock;
            par.Eph[prn].PRN = prn;
            par.Eph[prn].sqrtA = 5153.7;
            prn++;
        }
        // Count and channels are set last, when the direct view flags they go by are complete.
        rx.SatNoDirectView = prn - 1;
        gnavAssignChannels(rx);
    }
};

TEST(GNavReceiver, FixFindsTheTruePositionAndClock)
{
    const std::vector<std::pair<double, double>> spread = {
        {80, 10}, {30, 60}, {25, 150}, {40, 230}, {20, 300}, {55, 100}};
    // The second clock error of 1234.5 m checks that a common offset in all ranges ends up in the
    // clock and does not move the position.
    for (double clock : {0.0, 1234.5}) {
        tSky sky(spread, clock);
        calcUserPosEcefTsa(sky.par, sky.rx, 302400, 0);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(sky.rx.ECEF_Delta[k], 0, 1e-3) << k;
        EXPECT_NEAR(sky.rx.ClockError_fromPsr, clock, 1e-3);
        EXPECT_NEAR(sky.rx.ClockError_Delta, 0, 1e-3);
        EXPECT_NEAR(sky.rx.LLH_Delta[0], 0, 1e-9);
        EXPECT_NEAR(sky.rx.LLH_Delta[1], 0, 1e-9);
        EXPECT_NEAR(sky.rx.LLH_Delta[2], 0, 1e-3);
        EXPECT_GT(sky.rx.GDOP, sky.rx.PDOP);
        // The dilution values come from one covariance diagonal, so their squares add up: position
        // and time give GDOP, x and y give HDOP.
        EXPECT_NEAR(sky.rx.GDOP * sky.rx.GDOP, sky.rx.PDOP * sky.rx.PDOP + sky.rx.TDOP * sky.rx.TDOP, 1e-9);
        EXPECT_NEAR(sky.rx.HDOP * sky.rx.HDOP, sky.rx.XDOP * sky.rx.XDOP + sky.rx.YDOP * sky.rx.YDOP, 1e-9);
        EXPECT_LT(sky.rx.GDOP, 5);
    }
}

TEST(GNavReceiver, WeakOrSingularGeometryKeepsThePreviousFix)
{
    struct Case {
        const char *what;
        std::vector<std::pair<double, double>> elAz;
    } cases[] = {
        {"three satellites", {{80, 10}, {30, 60}, {25, 150}}},
        {"a narrow cone near the zenith (GDOP above 20)", {{88, 0}, {87, 90}, {88, 180}, {87.5, 270}}},
        {"four satellites in one direction", {{45, 30}, {45, 30}, {45, 30}, {45, 30}}},
    };
    // The fix has four unknowns, three coordinates and the clock. Three satellites are too few,
    // satellites bunched near the zenith give a poor solution, and four in one direction make the
    // equations singular. In each case the old fix must survive.
    for (const Case &c : cases) {
        tSky sky(c.elAz, 0);
        const double prev[3] = {4e6, 6e5, 4.8e6};
        for (int k = 0; k < 3; k++) sky.rx.ECEF_fromPsr[k] = prev[k];
        // The true clock error is 0, so keeping the old estimate of 7 gives a difference of 0 - 7
        // = -7. The deltas are therefore still refreshed in a cycle without a new fix.
        sky.rx.ClockError_fromPsr = 7;
        calcUserPosEcefTsa(sky.par, sky.rx, 302400, 0);
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(sky.rx.ECEF_fromPsr[k], prev[k]) << c.what;
            EXPECT_DOUBLE_EQ(sky.rx.ECEF_Delta[k], sky.rx.ECEF[k] - prev[k]) << c.what;
        }
        EXPECT_EQ(sky.rx.ClockError_Delta, -7) << c.what;
        // Picks out the narrow cone, the one case with four satellites whose first azimuth is 0.
        if (c.elAz.size() == 4 && c.elAz[0].second == 0) {
            EXPECT_GT(sky.rx.GDOP, 20);
        }
        EXPECT_FALSE(std::isnan(sky.rx.GDOP)) << c.what;
    }
}

// ---- the module on the example project's navigation file ----

// Flat earth round 49 N, 8.4 E, 110 m: x east, y north.
int flatEarth(const double xyz[3], double lle[3])
{
    // Uses one radius for both directions and shrinks the east one by cos(lat0), so that a metre
    // of x or y is a metre on the ground near the origin.
    const double lat0 = 49 * Pi / 180, R = 6378137.0;
    lle[0] = lat0 + xyz[1] / R;
    lle[1] = 8.4 * Pi / 180 + xyz[0] / (R * std::cos(lat0));
    lle[2] = 110 + xyz[2];
    return 0;
}

// Runs the real module against global state that it saves and puts back. A test calls entry() to
// describe the sensor, then GNavSensor_New() to read settings and ephemeris, then runTo() to step
// the cycles. The module, the sensor assembly, the frames and the dictionary are closed in the
// reverse of the order in which SetUp opened them.
class GNavModule : public ::testing::Test {
  protected:
    tBdyFrame Fr1A{};
    tInfo *Inf = nullptr;
    tEnv Env0{};
    int State0 = 0, GCSOn0 = 0;
    tGCSRoad Road0{};
    char *Proj0 = nullptr, *Data0 = nullptr;
    uint32_t Seed0 = 0;
    // SetUp points SimCore.ProjectDir into this string's buffer, so it has to live as long as the
    // test and must not be changed meanwhile.
    std::string Proj = std::string(VTX_SOURCE_DIR) + "/examples/Project";

    void SetUp() override
    {
        LogCatch::start();
        Env0 = Env;
        State0 = SimCore.State;
        GCSOn0 = GCSOn;
        Road0 = GCS_Road;
        Proj0 = SimCore.ProjectDir;
        Data0 = SimCore.DataDir;
        Seed0 = SimCore.RandomSeed;
        SimCore.ProjectDir = Proj.data();
        SimCore.DataDir = const_cast<char *>("Data");
        SimCore.DeltaT = 0.001;
        SimCore.Time = 0;
        SimCore.State = SCState_Simulate;
        GCS_Road.xyz2lleRad = flatEarth;
        GCSOn = 1;
        Env.StartYear = 2014, Env.StartMonth = 1, Env.StartDay = 1;
        Env.StartTimeOfDay = 12 * 3600;
        Env.DeltaUTC = Env.DST = 0;
        DDictInit();
        BdyFrame_Init();
        ASSERT_EQ(BdyFrame_Register("Vehicle_Fr1A", &Fr1A), &Fr1A);
        // The car's frame is parallel to the road frame; runTo() moves it along x without turning
        // it.
        for (int i = 0; i < 3; i++) Fr1A.Tr2Fr0[i][i] = 1;
        Inf = InfoNew();
        ASSERT_EQ(SensorAssembly_Init(), 0);
        ASSERT_EQ(GNavSensor_Init(), 0);
    }
    void TearDown() override
    {
        GNavSensor_Cleanup();
        SensorAssembly_Cleanup();
        BdyFrame_CleanUp();
        InfoDelete(Inf);
        DDictUninit();
        Env = Env0;
        SimCore.State = State0;
        SimCore.ProjectDir = Proj0;
        SimCore.DataDir = Data0;
        SimCore.RandomSeed = Seed0;
        GCSOn = GCSOn0;
        GCS_Road = Road0;
        LogOutputHook = nullptr;
    }
    // Adds one sensor to the assembly with the given keys under its prefix. The entry keeps the
    // pointer Inf, so the assembly's entries have to be deleted before Inf is.
    void entry(const std::vector<std::pair<const char *, const char *>> &keys)
    {
        InfoSetStr(Inf, "Sensor.Param.0.Type", "GNav");
        for (const auto &[k, v] : keys) InfoSetStr(Inf, (std::string("Sensor.Param.0.") + k).c_str(), v);
        // The mount is 1.4 m above the frame's origin, which with the 110 m of the projection
        // gives the receiver height of 111.4 m.
        static const double pos[3] = {2.0, 0, 1.4}, zero[3] = {0, 0, 0};
        tSensorAssemblyEntry e{};
        e.Active = 1;
        e.Type = SensorType_GNav;
        e.RefParam = 0;
        e.RefCluster = tSensorClusterRef{-1, -1};
        ASSERT_EQ(BdySensor_Init(&e.BdySensor, pos, zero, "Vhcl.GNSS", "Vehicle_Fr1A"), 0);
        e.CycleTime = 1;
        e.InfoFile = Inf;
        e.iInFile = 0;
        ASSERT_EQ(sensorAssembly_pushBack(&e), 0);
    }
    void runTo(double tEnd, double x0 = 0, double vx = 0)
    {
        // Continues from the current time and includes tEnd; the 1e-9 absorbs the rounding of the
        // added steps. Time ends one step past tEnd, so a second call doesn't repeat a cycle, and
        // a new run has to set it back to 0 first.
        for (; SimCore.Time <= tEnd + 1e-9; SimCore.Time += 0.001) {
            Fr1A.t_0[0] = x0 + vx * SimCore.Time;
            ASSERT_EQ(GNavSensor_Calc(0.001), 0);
        }
    }
};

TEST_F(GNavModule, WithoutErrorsTheFixConvergesToTheCarWithinMillimetres)
{
    entry({});
    ASSERT_EQ(GNavSensor_New(), 0);
    const tGNavSensor &g = *GNavSensor_Get();
    EXPECT_EQ(g.Active, 1);
    EXPECT_EQ(g.StartWeek, 1773);
    // Noon on Wednesday is 302400 s, and the 16 leap seconds read from the file are added.
    EXPECT_EQ(g.StartSecsOfWeek, 302416);
    EXPECT_EQ(g.LeapSeconds, 16);
    // Six cycles, from 0 to 0.005 s, with the car starting at x = 100 m.
    runTo(0.005, 100, 20);
    EXPECT_GE(g.SatNoDirectView, 4);
    // The entry doesn't ask for occlusion, so no satellite above the mask may be lost.
    EXPECT_EQ(g.SatNoDirectView, g.SatNoOverElevMask);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(g.ECEF_Delta[k], 0, 1e-3) << k;
    EXPECT_NEAR(g.ClockError_Delta, 0, 1e-3);
    EXPECT_NEAR(g.LLH_Delta[2], 0, 1e-3);
    EXPECT_LT(g.GDOP, 20);
    // The car drives 20 m/s east: so does the receiver on the earth.
    // (the test's flat earth takes the equator radius, the earth frame the prime-vertical radius
    // at 49 N and the receiver's height of 111.4 m)
    const double sl = std::sin(49 * Pi / 180);
    const double Nr = 6378137.0 / std::sqrt(1 - 0.006694380004260827 * sl * sl);
    EXPECT_NEAR(std::sqrt(g.ECEFVel[0] * g.ECEFVel[0] + g.ECEFVel[1] * g.ECEFVel[1] +
                          g.ECEFVel[2] * g.ECEFVel[2]),
                20 * (Nr + 111.4) / 6378137.0, 1e-6);
    // Each channel holds the observation of a satellite above the mask, lowest PRN first.
    int last = 0;
    for (int k = 1; k <= std::min(g.SatNoDirectView, 16); k++) {
        const tGNavChannel &c = g.Channel[k];
        EXPECT_GT(c.PRN, last);
        last = c.PRN;
        EXPECT_GT(c.elev, 10);
        // With the error models off, the satellite's clock offset is all that separates the
        // pseudorange from the true distance. A clock that runs ahead makes the range look
        // shorter.
        EXPECT_NEAR(c.PseudoRange, c.geometricRange - C * c.SatelliteClockOffset, 1e-3);
        EXPECT_GT(c.geometricRange, 1.9e7);
        EXPECT_LT(std::fabs(c.RangeRate), 1000);
    }
    // Quantities are there and the time moves on.
    EXPECT_NE(DDictGetEntry("Sensor.GNav.Vhcl.Receiver.Position.ECEF_Delta.x"), nullptr);
    EXPECT_NE(DDictGetEntry("Sensor.GNav.Vhcl.Sat.sat24.DirectView"), nullptr);
    // The start second plus the 0.005 s of the last cycle, not the time the loop has already moved
    // on to.
    EXPECT_NEAR(g.secsOfWeek, 302416.005, 1e-6);
}

TEST_F(GNavModule, FirstCycleHasNoVelocityOrDrift)
{
    entry({{"ReceiverClockError.Active", "1"}});
    ASSERT_EQ(GNavSensor_New(), 0);
    const tGNavSensor &g = *GNavSensor_Get();
    // A single cycle, at time 0. There is no earlier position to difference against; taking zero
    // for it would give a speed of about 6.4e6 m in 1 ms. The clock error itself is present from
    // this first cycle.
    runTo(0, 50, 0);
    for (int k = 0; k < 3; k++) EXPECT_EQ(g.ECEFVel[k], 0);
    EXPECT_EQ(g.ClockDrift, 0);
    EXPECT_NE(g.ClockError, 0);
    EXPECT_TRUE(std::isfinite(g.ClockError_Delta));
}

TEST_F(GNavModule, ErrorModelsRepeatWithTheRunsSeed)
{
    const std::vector<std::pair<const char *, const char *>> errs = {
        {"ReceiverClockError.Active", "1"}, {"CommonMode.Active", "1"}, {"ReceiverNoise.Active", "1"}};
    auto run = [&](uint32_t seed) {
        SimCore.RandomSeed = seed;
        // The previous run left the time at 0.004 s, so without this runTo(0.003) would not
        // compute a single cycle.
        SimCore.Time = 0;
        EXPECT_EQ(GNavSensor_New(), 0);
        std::srand(seed * 3 + 1); // whatever else the process draws
        runTo(0.003);
        // Sixteen pseudoranges and the clock error take in the noise and clock models, and equal
        // vectors mean the draws agree bit for bit.
        std::vector<double> v;
        for (int k = 1; k <= 16; k++) v.push_back(GNavSensor.Channel[k].PseudoRange);
        v.push_back(GNavSensor.ClockError);
        return v;
    };
    // Called once, outside the lambda, because a call per run would add another sensor to the
    // assembly.
    entry(errs);
    const auto a = run(11), b = run(11), c = run(12);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    // The module reports that its results depend on the seed.
    EXPECT_EQ(SimCore.RandomSeedUsed, 1u);
    // The errors reach the fix: it no longer agrees with the car to millimetres.
    EXPECT_GT(std::fabs(GNavSensor.ECEF_Delta[0]) + std::fabs(GNavSensor.ECEF_Delta[1]) +
                  std::fabs(GNavSensor.ECEF_Delta[2]),
              0.01);
}

TEST_F(GNavModule, SettingsAndProjectionMessages)
{
    // Two errors are expected for a refused setting: the cause with its key, then the module's
    // general message. The file name is empty because the settings were made in memory. The last
    // two cases hold bad values that a switched-off model, or the ionosphere model in place of the
    // random error, leaves unread.
    struct Case {
        std::vector<std::pair<const char *, const char *>> keys;
        int rv;
        const char *msg;
    } cases[] = {
        {{{"ReceiverClockError.Active", "1"}, {"ReceiverClockError.corrTime", "0"}},
         -1,
         "GNavSensor: Sensor.Param.0.ReceiverClockError.corrTime must have a positive non-zero "
         "value ('0'), key 'Sensor.Param.0.ReceiverClockError.corrTime', file ''"},
        {{{"CommonMode.Active", "1"}, {"IonoError.corrTime", "-2"}},
         -1,
         "GNavSensor: Sensor.Param.0.IonoError.corrTime must have a positive non-zero value "
         "('-2'), key 'Sensor.Param.0.IonoError.corrTime', file ''"},
        // the noise's standard deviation and the elevation mask within what they can be
        {{{"ReceiverNoise.Active", "1"}, {"ReceiverNoise.stdPsr", "-0.1"}},
         -1,
         "Value '-0.1' is below 0, key 'Sensor.Param.0.ReceiverNoise.stdPsr', file ''"},
        {{{"ReceiverNoise.Active", "on"}},
         -1,
         "Value 'on' is no whole number, key 'Sensor.Param.0.ReceiverNoise.Active', file ''"},
        {{{"CommonMode.Active", "0"}, {"EphError.corrTime", "-1"}}, 0, nullptr}, // not read
        {{{"CommonMode.Active", "1"}, {"IonoModel.Active", "1"}, {"IonoError.corrTime", "-1"}},
         0,
         nullptr},
    };
    for (const Case &c : cases) {
        // The old entry still points to Inf, so it goes first.
        SensorAssembly_Delete();
        InfoDelete(Inf);
        Inf = InfoNew();
        entry(c.keys);
        // Started after the entry is built, so that just the messages of GNavSensor_New() are
        // counted.
        LogCatch::start();
        EXPECT_EQ(GNavSensor_New(), c.rv);
        const auto e = LogCatch::take(LogKind_Err, false);
        if (c.msg) {
            ASSERT_EQ(e.size(), 2u);
            EXPECT_EQ(e[0], c.msg);
            EXPECT_EQ(e[1], "GNavSensor: Can't get parameters for GNavSensor");
            EXPECT_EQ(GNavSensor.Active, 0);
        } else {
            EXPECT_TRUE(e.empty()) << e[0];
        }
    }
    SensorAssembly_Delete();
    InfoDelete(Inf);
    Inf = InfoNew();
    entry({});
    // Without road coordinates the module can't place the receiver on the earth. That is a
    // warning, and the start still returns 0.
    GCSOn = 0;
    LogCatch::start();
    EXPECT_EQ(GNavSensor_New(), 0);
    const auto w = LogCatch::take(LogKind_Warn, false);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0], "GNavSensor: Missing coordinates for road (GCS).");
}

TEST_F(GNavModule, EarlyStartsAlsoReadThePreviousDay)
{
    // A project of the test's own: each day's file holds one satellite of its own.
    const auto dir = std::filesystem::temp_directory_path() / ("gnav_proj_" + std::to_string(getpid()));
    const auto eph = dir / "Data/Sensor/EphemRinex";
    std::filesystem::create_directories(eph / "rinex_2014");
    std::filesystem::create_directories(eph / "rinex_2015");
    // Satellite 1 is in the files of the start days and satellite 2 in those of the days before,
    // so the satellites computed tell which files were read. Day 1 of 2015 needs the previous
    // year's directory and day 365.
    std::ofstream(eph / "rinex_2014/brdc0020.14n") << header() + record({1, 14, 1, 2, 0, 0, 0});
    std::ofstream(eph / "rinex_2014/brdc0010.14n") << header() + record({2, 14, 1, 1, 22, 0, 0});
    std::ofstream(eph / "rinex_2015/brdc0010.15n") << header() + record({1, 15, 1, 1, 0, 0, 0});
    std::ofstream(eph / "rinex_2014/brdc3650.14n") << header() + record({2, 14, 12, 31, 22, 0, 0});
    std::string proj = dir.string();
    SimCore.ProjectDir = proj.data();
    entry({});
    struct Case {
        int year, day, tod;
        bool prev; // the previous day's file is read too
    } cases[] = {{2014, 2, 3600, true},         // 01:00
                 {2014, 2, 7200 - 16 - 1, true}, // 16 leap seconds later still within 2 h
                 {2014, 2, 7200, false},         // 02:00:00
                 {2015, 1, 1800, true}};         // 00:30 on New Year's Day: last year's last day
    // The limit applies after the leap seconds are added: 7183 + 16 = 7199 s is still below 7200
    // and brings in the previous day, while 7200 + 16 is not.
    for (const Case &c : cases) {
        Env.StartYear = c.year;
        Env.StartDay = c.day;
        Env.StartTimeOfDay = c.tod;
        // The sensor is started anew for each case and has to drop the satellites of the one
        // before; otherwise satellite 2 would still seem to be read in the third case.
        ASSERT_EQ(GNavSensor_New(), 0) << c.year << " " << c.tod;
        SimCore.Time = 0;
        runTo(0);
        // A satellite is evaluated when its ephemeris was read.
        auto read = [](int prn) { return GNavSensor.Sat[prn].geometricRange > 0; };
        EXPECT_TRUE(read(1)) << c.year << " " << c.tod;
        EXPECT_EQ(read(2), c.prev) << c.year << " " << c.tod;
        EXPECT_FALSE(read(3));
    }
    std::filesystem::remove_all(dir);
}

TEST_F(GNavModule, CyclesAllocateNothing)
{
    // Switches on the error models and the occlusion as well, so their code is part of the counted
    // cycles.
    entry({{"CommonMode.Active", "1"}, {"ReceiverNoise.Active", "1"}, {"DirectView", "1"}});
    ASSERT_EQ(GNavSensor_New(), 0);
    // The first two cycles run uncounted, which leaves room for one-time set-up.
    runTo(0.001);
    // If operator new is not replaced in this build the counter would stay at 0 and the test would
    // pass without proving anything, so it is skipped.
    if (!testAllocCountingWorks()) GTEST_SKIP() << "operator new is not counted here";
    TestAllocs = 0;
    TestCountAllocs = true;
    // Goes on from 0.002 s, which makes 49 counted cycles.
    runTo(0.05, 10, 10);
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs, 0);
}

} // namespace

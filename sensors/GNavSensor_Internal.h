// GNSS receiver, inside: the settings and broadcast ephemerides fixed at the test-run start, the
// state the cycle carries (error processes, receiver clock, random generator), GPS time and the
// navigation file reader, and the step of one cycle with its parts (orbit, visibility, errors,
// observations, fix), so that tests build their inputs. Simulation thread; nothing per cycle
// allocates.
#pragma once

#include "sensors/GNavSensor.h"
#include "sensors/SensorCycle.h"

#include <cstdint>

// Earth and signal constants of the receiver.
struct tWGS84 {
    double c;       // speed of light [m/s]
    double omega_e; // earth rotation rate [rad/s]
    double a, b;    // semi-major and semi-minor axis [m]
    double e2, ep2; // first and second eccentricity squared
    double GM;      // [m^3/s^2]
};
inline constexpr tWGS84 WGS84 = {299792458.0,           7.2921151467e-5, 6378137.0, 6356752.3142,
                                 0.006694380004260827, 0.006739496756586903, 3.986005e14};

struct tGpsTime {
    int week;
    int secsOfWeek;
    int yday; // 1 = 1 January
};

// One broadcast ephemeris of a satellite (PRN 0: none read).
struct tGNavEphemeris {
    int PRN;
    int tocWeek, tocSecsOfWeek;
    double clock_a0, clock_a1, clock_a2;  // [s], [s/s], [s/s^2]
    double IODE, IODC, health, accuracy;  // as broadcast, not used
    double toeWeek, toe;                  // [week], [s of week]
    double TGD, fitInterval;              // not used
    double delta_n, M_0, e, sqrtA, omega_0, omega, omegaDot, i_0, iDot; // rad, rad/s, sqrt(m)
    double C_uc, C_us, C_rc, C_rs, C_ic, C_is;                          // rad, m
};

// Settings and ephemerides: fixed at the start.
struct tGNavPar {
    int RinexQuants;
    int DirectView;
    double ElevationMask; // [deg]
    int ClockActive, CommonMode, IonoModel, TropoModel, NoiseActive;
    double EphStd, EphTau, IonoStd, IonoTau, TropoStd, TropoTau; // [m], [s]
    double ClockStd, ClockTau;                                   // [m], [s]
    double stdPsr, stdRr;                                        // [m], [m/s]
    double CycleTime;                                            // [s]
    double Alpha[4], Beta[4];                                    // Klobuchar
    tGNavEphemeris Eph[GNav_nSat + 1];
};

enum { GNavErr_Eph = 0, GNavErr_Iono = 1, GNavErr_Tropo = 2 };

// What the cycle carries from one cycle to the next.
struct tGNavState {
    double ErrState[GNav_nSat + 1][3]; // Gauss-Markov states per satellite, GNavErr_*
    double ClockState;                 // receiver clock error's Gauss-Markov state [m]
    uint32_t Rand;                     // the instance's own random generator
    int HavePrevPos;                   // ECEF of an earlier cycle is there
};

// Inputs of one cycle, gathered by GNavSensor_Calc.
struct tGNavIn {
    double simTime; // [s]
    double Pos_0[3];  // receiver, Fr0 [m]
    double LLH[3];    // receiver: latitude, longitude [rad], height [m]
    // Envelope faces in Fr0 of the traffic objects that may hide satellites.
    const struct tEnvelopeArea *const *Faces;
    const int *nFaces;
    int nObj;
};

// The start of one cycle as GNavSensor_Calc runs it (after its trigger check).
void gnavSensor_Step(const tGNavPar &par, tGNavState &st, const tGNavIn &in, tGNavSensor &out);

// ---- time and files ----

// GPS week of a calendar date and time; fills t.
int convertToGpsTime(int year, int month, int day, int hour, int minute, int second, tGpsTime *t);
// File name of (year, day of year) below the data directory: "Sensor/EphemRinex/rinex_<year>/
// brdc<ddd>0.<yy>n" (relative part only).
void gnavRinexRelPath(int year, int yday, char *buf, int size);
// Leap seconds from the file out.NavFile into out.LeapSeconds, added to the start second of
// week: 0, 1 when that rolled over into the next week, -1 when the file cannot be opened or its
// leap-second line holds no number.
int getLeapSecsfromRinex(tGNavSensor &out);
// Klobuchar coefficients and the ephemerides not later than (week, secsOfWeek) from path into
// par: 0, or -1 (logged) for a file that cannot be opened, of the wrong version or type, or
// with a malformed number (named by its line).
int readEphemRinex(const char *path, int week, int secsOfWeek, tGNavPar &par);

// ---- satellite and signal model ----

void calcSatPosVelEcef(double t, tGNavSat &sat, const tGNavEphemeris &eph);
void transformSatPosVeloEcef(tGNavSat &sat, double tau);
void calcSatVisibility(tGNavSat &sat, const tGNavSensor &rx, double elevMask);
// Eccentric anomaly of mean anomaly M, eccentricity e, iterated to tol (at most 22 steps).
double gnavKepler(double M, double e, double tol);
// Next value of a first-order Gauss-Markov process.
double getGaussMarkov(double dt, double sigma, double tau, double x, uint32_t *rand);
double rand_gauss(uint32_t *rand);
// Ionospheric delay [s] of the broadcast model.
double gnavKlobuchar(const double alpha[4], const double beta[4], double latRad, double lonRad,
                     double elevDeg, double azimDeg, double t);
// Tropospheric delay [m] of the modified Hopfield model.
double gnavTropo(double elevDeg);
void Tne_from_llh(const double latLon[2], double T[3][3]);
void calcGpsSatObsPsrRr(int prn, const tGNavPar &par, tGNavState &st, tGNavSensor &rx);
void calcSat(double tRx, int prn, const tGNavPar &par, tGNavState &st, tGNavSensor &rx);

// ---- receiver ----

// Channels 1 .. 16 from the satellites in direct view, lowest PRN first.
void gnavAssignChannels(tGNavSensor &rx);
// Hides the satellites whose line of sight from S meets one of the faces.
void gnavOcclude(const double S[3], const struct tEnvelopeArea *faces, int nFaces,
                 tGNavSensor &rx);
// DOPs and the position and clock fix of the occupied channels.
void calcUserPosEcefTsa(const tGNavPar &par, tGNavSensor &rx, double startSecsOfWeek,
                        double simTime);

#!/usr/bin/env python3
"""Writes a daily GPS broadcast navigation file (RINEX 2.10) of a constellation of our own.

The example project's GNSS receiver needs the navigation file of its test run's day. The public
daily files of the IGS archives cannot be fetched on the machines this project is built on, so
this script writes one in the same format: 24 satellites (PRN 1 to 24) in six orbital planes of
55 deg inclination, 60 deg apart in right ascension, four satellites a plane, on orbits of GPS's
size (sqrt(a) near 5153.7 m^0.5, e below 0.015) with perturbation terms, clock polynomials and
Klobuchar coefficients of the magnitudes a real broadcast carries. One ephemeris every 4 hours
per satellite (toc = toe), all records of a satellite on one orbit (M_0 and omega_0 carried on
from one toe to the next), so that the receiver sees no jump where it changes record.

    scripts/gen_gps_nav.py 2014 1 1 > examples/Project/Data/Sensor/EphemRinex/rinex_2014/brdc0010.14n

The output depends only on the date given (fixed seed).
"""
import math
import random
import sys

GM = 3.986005e14
OMEGA_E = 7.2921151467e-5


def d19(v):
    return f"{v:19.12E}".replace("E", "D")


def d12(v):
    return f"{v:12.4E}".replace("E", "D")


def gps_time(year, month, day):
    before = [0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334]
    leap = (year % 4 == 0 and year % 100 != 0) or year % 400 == 0
    yday = day + before[month - 1] + (1 if leap and month > 2 else 0)
    y = year - 1
    days = (y // 400) * 146097 + ((y % 400) // 100) * 36524 + ((y % 100) // 4) * 1461 + (y % 4) * 365 + yday - 1 - 722819
    return days // 7, (days % 7) * 86400, yday


def main():
    year, month, day = (int(a) for a in sys.argv[1:4])
    week, sow0, yday = gps_time(year, month, day)
    rnd = random.Random(year * 1000 + yday)
    out = []

    def hdr(text, label):
        out.append(f"{text:<60}{label:<20}")

    hdr("     2.10           N: GPS NAV DATA", "RINEX VERSION / TYPE")
    hdr("gen_gps_nav.py      Vantorix            ", "PGM / RUN BY / DATE")
    hdr("Constellation of our own, not broadcast data (see below)", "COMMENT")
    hdr("  " + "".join(d12(v) for v in (1.118e-08, 7.451e-09, -5.960e-08, -5.960e-08)), "ION ALPHA")
    hdr("  " + "".join(d12(v) for v in (9.011e04, 1.638e04, -1.966e05, -6.554e04)), "ION BETA")
    hdr("   " + d19(0.0) + d19(0.0) + f"{sow0:9d}{week:9d}", "DELTA-UTC: A0,A1,T,W")
    hdr(f"{16:6d}", "LEAP SECONDS")
    hdr("Written by scripts/gen_gps_nav.py: the public daily broadcast", "COMMENT")
    hdr("files could not be fetched where this project is built. 24", "COMMENT")
    hdr("satellites in 6 planes, elements of GPS's magnitudes.", "COMMENT")
    hdr("", "END OF HEADER")

    sats = []
    for plane in range(6):
        for slot in range(4):
            prn = plane * 4 + slot + 1
            sats.append(dict(
                prn=prn,
                sqrtA=5153.7 + rnd.uniform(-0.6, 0.6),
                e=rnd.uniform(0.002, 0.015),
                i0=math.radians(55.0) + rnd.uniform(-0.02, 0.02),
                omega0=math.radians(plane * 60.0 + 15.0) + rnd.uniform(-0.01, 0.01),
                omega=rnd.uniform(-math.pi, math.pi),
                M0=math.radians(slot * 90.0 + plane * 15.0) + rnd.uniform(-0.05, 0.05),
                omegaDot=-8.0e-9 + rnd.uniform(-4e-10, 4e-10),
                iDot=rnd.uniform(-3e-10, 3e-10),
                delta_n=4.5e-9 + rnd.uniform(-5e-10, 5e-10),
                Cuc=rnd.uniform(-2e-6, 2e-6), Cus=rnd.uniform(2e-6, 1e-5),
                Crc=rnd.uniform(150, 300), Crs=rnd.uniform(-60, 60),
                Cic=rnd.uniform(-2e-7, 2e-7), Cis=rnd.uniform(-2e-7, 2e-7),
                a0=rnd.uniform(-4e-4, 4e-4), a1=rnd.uniform(-8e-12, 8e-12),
            ))

    yy = year % 100
    for hour in range(0, 24, 4):
        toe = sow0 + hour * 3600
        dt = toe - sow0
        for s in sats:
            n = math.sqrt(GM) / s["sqrtA"] ** 3 + s["delta_n"]
            M0 = math.remainder(s["M0"] + n * dt, 2 * math.pi)
            Om0 = math.remainder(s["omega0"] + s["omegaDot"] * dt, 2 * math.pi)
            i0 = s["i0"] + s["iDot"] * dt
            a0 = s["a0"] + s["a1"] * dt
            iode = (hour // 4 + 10 * s["prn"]) % 256
            out.append(f"{s['prn']:2d} {yy:02d} {month:2d} {day:2d} {hour:2d} {0:2d}{0.0:5.1f}"
                       + d19(a0) + d19(s["a1"]) + d19(0.0))
            rows = [
                (iode, s["Crs"], s["delta_n"], M0),
                (s["Cuc"], s["e"], s["Cus"], s["sqrtA"]),
                (toe, s["Cic"], Om0, s["Cis"]),
                (i0, s["Crc"], s["omega"], s["omegaDot"]),
                (s["iDot"], 1.0, week, 0.0),
                (2.0, 0.0, -1.1e-8, iode),
                (toe - 7200 + 18, 4.0, 0.0, 0.0),
            ]
            for r in rows:
                out.append("   " + "".join(d19(v) for v in r))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()

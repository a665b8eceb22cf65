#!/usr/bin/env python3
"""Writes the radar's cross-section maps of its nine classes and a 77 GHz antenna gain map.

Cross sections ("RCS_" + class name, "Vantorix-RCS Map", values in dBsm over the incident
azimuth, 0 deg = the sensor ahead of the object, 180 deg = behind it) follow the figures that
published 76-81 GHz measurements give for angle-averaged targets: a diffuse floor and broad
specular flashes of the faces, each flash a Gaussian in azimuth (the averaging over the small
curvatures and the 1 deg steps of a measurement widens the plate's sinc^2 lobe of a few tenths
of a degree to some degrees), added in m^2:

    sigma(a) = floor + sum_k peak_k * exp(-((a - a_k) / w_k)^2 / 2)

    class         floor   front (0)   rear (180)   sides (+-90)   width
    Pedestrian    0.12    0.04        0.04         -              40 deg  (-8 dBsm ahead)
    Bicycle       0.2     0.1         0.1          1.3 (frame)    12 deg
    Motorcycle    0.5     0.5         0.8          4.0            12 deg
    Car           3.0     7.0         5.0          27.0           10 deg  (10 dBsm ahead)
    Truck         30      70          270          900            8 deg   (20 / 25 / 30 dBsm)
    GuardRailPost 0.5     0.5 (the face towards traffic, at 0 and 180: a C profile)  30 deg
    User1         1.0 everywhere: a sphere of 0.56 m radius (pi r^2)
    User2         0.1 floor and a trihedral corner reflector of 0.1 m edges facing 0 deg,
                  4 pi a^4 / (3 lambda^2) = 27.6 m^2 at 76.5 GHz, 20 deg wide
    User3         0.1 everywhere: a sphere of 0.18 m radius

The antenna gain map ("Vantorix-AntennaGainMap") is that of a 76.5 GHz front radar whose beam
spans its field of view, 20 deg in azimuth and 10 deg in elevation (3 dB down at the edges of
a 20 x 10 deg view): a uniformly lit aperture in azimuth, its pattern
sinc^2(pi D sin(a) / lambda) with D = 0.886 lambda / 20 deg (9.9 mm), and a Gaussian beam in
elevation, -12 (e / 10 deg)^2 dB (3 dB down at half the beam width); the peak gain is that of
the beam's solid angle, 10 log10(eff * 41253 / (20 * 10)) with an efficiency of 0.6
(20.9 dBi); nothing falls below the peak less 35 dB. Azimuth -30 .. 30 deg in 0.5 deg steps,
elevation -15 .. 15 deg in 1 deg steps (covering a field of view up to 60 x 30 deg).

    scripts/gen_radar_maps.py examples/Project/Data/Sensor

The output depends on nothing else.
"""
import math
import os
import sys

C = 299792458.0
FREQ = 76.5e9
LAMBDA = C / FREQ

# name: (floor, [(centre deg, peak m^2, width deg), ...])
CLASSES = {
    "Pedestrian": (0.12, [(0, 0.04, 40), (180, 0.04, 40), (-180, 0.04, 40)]),
    "Bicycle": (0.2, [(0, 0.1, 12), (180, 0.1, 12), (-180, 0.1, 12), (90, 1.3, 12),
                      (-90, 1.3, 12)]),
    "Motorcycle": (0.5, [(0, 0.5, 12), (180, 0.8, 12), (-180, 0.8, 12), (90, 4.0, 12),
                         (-90, 4.0, 12)]),
    "Car": (3.0, [(0, 7.0, 10), (180, 5.0, 10), (-180, 5.0, 10), (90, 27.0, 10),
                  (-90, 27.0, 10)]),
    "Truck": (30.0, [(0, 70.0, 8), (180, 270.0, 8), (-180, 270.0, 8), (90, 900.0, 8),
                     (-90, 900.0, 8)]),
    "GuardRailPost": (0.5, [(0, 0.5, 30), (180, 0.5, 30), (-180, 0.5, 30)]),
    "User1": (1.0, []),
    "User2": (0.1, [(0, 4 * math.pi * 0.1 ** 4 / (3 * LAMBDA ** 2), 20)]),
    "User3": (0.1, []),
}


def rcs_dbsm(floor, lobes, a):
    s = floor
    for centre, peak, width in lobes:
        s += peak * math.exp(-(((a - centre) / width) ** 2) / 2)
    return 10 * math.log10(s)


def header(ident, description):
    lines = ["#INFOFILE1.1 - Do not remove this line!", f"FileIdent = {ident}",
             "FileCreator = scripts/gen_radar_maps.py", "Description:"]
    lines += ["\t" + d for d in description]
    return lines


def table(key, rows):
    return [f"{key}:"] + ["\t" + r for r in rows]


def write_rcs(folder, name, floor, lobes):
    azim = list(range(-180, 181, 2))
    desc = [f"Radar cross section of the class {name} over the incident azimuth (deg), in dBsm,",
            "as scripts/gen_radar_maps.py models it from published 77 GHz figures."]
    lines = header("Vantorix-RCS Map", desc)
    lines += ["Azim.type = deg"]
    lines += table("Azim.data", [f"{a}" for a in azim])
    lines += ["AzimRCS.type = 10log10"]
    lines += table("AzimRCS.data", [f"{rcs_dbsm(floor, lobes, a):.3f}" for a in azim])
    with open(os.path.join(folder, "RCS_" + name), "w") as f:
        f.write("\n".join(lines) + "\n")


def sinc2(x):
    return 1.0 if x == 0 else (math.sin(x) / x) ** 2


def write_gain(folder):
    bw_az, bw_el, eff = 20.0, 10.0, 0.6
    d = 0.886 * LAMBDA / math.radians(bw_az)
    g0 = 10 * math.log10(eff * 41253 / (bw_az * bw_el))
    azim = [-30 + 0.5 * k for k in range(121)]
    elev = list(range(-15, 16))
    rows = []
    for a in azim:
        ga = 10 * math.log10(max(sinc2(math.pi * d * math.sin(math.radians(a)) / LAMBDA), 1e-30))
        row = []
        for e in elev:
            g = g0 + ga - 12 * (e / bw_el) ** 2
            row.append(f"{max(g, g0 - 35):.3f}")
        rows.append(" ".join(row))
    desc = [f"Antenna gain (dBi) of a {FREQ / 1e9:g} GHz front radar: beam {bw_az:g} x "
            f"{bw_el:g} deg, sinc^2 in azimuth",
            f"(aperture {d * 1000:.1f} mm), Gaussian in elevation, efficiency {eff:g}; written by "
            "scripts/gen_radar_maps.py."]
    lines = header("Vantorix-AntennaGainMap", desc)
    lines += [f"BeamWidth = {bw_az:g} {bw_el:g}", "ScanRange = 0 0", f"AntennaEff = {eff:g}",
              "Type = deg"]
    lines += table("Azimuth", [f"{a:g}" for a in azim])
    lines += table("Elevation", [f"{e}" for e in elev])
    lines += table("Gain", rows)
    with open(os.path.join(folder, "Radar_Front_Gain"), "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "examples/Project/Data/Sensor"
    for name, (floor, lobes) in CLASSES.items():
        write_rcs(folder, name, floor, lobes)
    write_gain(folder)


if __name__ == "__main__":
    main()

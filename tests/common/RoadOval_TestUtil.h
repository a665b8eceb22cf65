// A closed oval road as road-file text, for the traffic at scale (the example road Oval and the
// benchmarks of many autonomous objects): plain keys, no library. Two straights joined by two
// left half circles, four links meeting at Direct junctions, the lanes of each link: the
// oncoming lane (3.5 m) on the left, the route's lane (3.5 m) and an outer lane (3.25 m) on the
// right, a border of 1 m beyond them. The route "Oval" runs round it counter-clockwise on the
// inner right lane.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

// Object ids of the oval: link k (0 .. 3: the south straight eastwards, the east half circle,
// the north straight westwards, the west half circle) has the id 100 k, its inner right lane's
// path 100 k + 61, its outer right lane's 100 k + 62, its left lane's 100 k + 60.
inline int ovalLinkId(int k) { return 100 * k; }
inline int ovalRoutePath(int k) { return 100 * k + 61; }
inline int ovalOuterPath(int k) { return 100 * k + 62; }
inline int ovalLeftPath(int k) { return 100 * k + 60; }
constexpr int OvalRouteId = 900;

// The oval of two straights of length straight [m] and half circles of radius radius [m] at
// the reference line, its south straight from (0, -radius) along x; description is the
// file's Description text (one line, or lines joined by "\n\t").
inline std::string ovalRoadFile(double straight, double radius, const std::string &description)
{
    const auto num = [](double v) {
        char b[40];
        std::snprintf(b, sizeof b, "%.15g", v);
        return std::string(b);
    };
    std::string t = "#INFOFILE1.1 (UTF-8) - Do not remove this line!\nFileIdent = QORRoad 14.0\n"
                    "FileCreator = Vantorix example project\nDescription:\n\t" +
                    description +
                    "\nLibVersion = 14.0\nCountry = DEU\nnLinks = 4\nnJunctions = 4\nnRoutes = 1\n"
                    "RoadNetworkLength = 0\n"
                    "BBox = 1000000000 -1000000000 1000000000 -1000000000 0 0\nRST.Unit = ms\n"
                    "RST = 13.8888888888889 27.7777777777778 -1 8.33333333333333 19.4444444444444 "
                    "13.8888888888889 -1 -1\nPathMode = -1\n";
    // The joints: the end of link k is the start of link k + 1 (mod 4).
    const double jx[4] = {straight, straight, 0, 0}, jy[4] = {-radius, radius, radius, -radius};
    const double jh[4] = {0, 180, 180, 0}; // heading at the joint [deg]
    for (int k = 0; k < 4; k++) {
        const std::string J = "Junction." + std::to_string(k);
        const int id = 800 + 10 * k, from = ovalLinkId(k), to = ovalLinkId((k + 1) % 4);
        t += J + ".ID = " + std::to_string(id) + "\n" + J + ".Type = Direct\n" + J + ".Knot = " + num(jx[k]) +
             " " + num(jy[k]) + "\n" + J + ".RST = Countryroad\n" + J + ".HMSimple = " + num(jh[k]) +
             " 0 -999 0 -999 0 -999\n" + J + ".Arm.0.ID = " + std::to_string(id + 1) + "\n" + J +
             ".Arm.0 = 0 0 4 " + std::to_string(from) + " 1\n" + J + ".Arm.1.ID = " + std::to_string(id + 2) +
             "\n" + J + ".Arm.1 = 0 0 4 " + std::to_string(to) + " 0\n" + J + ".MainArms = 0 1\n";
    }
    // Start of each link: x, y, heading.
    const double sx[4] = {0, straight, straight, 0}, sy[4] = {-radius, -radius, radius, radius};
    const double sh[4] = {0, 0, 180, 180};
    std::string paths;
    for (int k = 0; k < 4; k++) {
        const std::string L = "Link." + std::to_string(k);
        const int id = ovalLinkId(k);
        const auto key = [&](const std::string &k2, const std::string &v) { t += L + k2 + " = " + v + "\n"; };
        const auto oid = [&](int off) { return std::to_string(id + off); };
        const bool arc = k % 2 == 1;
        key(".ID", oid(0));
        key(".Node0", num(sx[k]) + " " + num(sy[k]) + " 0 " + num(sh[k]));
        key(".Node1", num(jx[k]) + " " + num(jy[k]) + " 0 " + num(sh[k] + (arc ? 180 : 0)));
        key(".RST", "Countryroad");
        key(".RL.ID", oid(1));
        key(".Seg.0.ID", oid(2));
        key(".Seg.0.Type", arc ? "TurnLeft" : "Straight");
        key(".Seg.0.Param", arc ? num(radius) + " 180 0 0 0 0 0 0" : num(straight) + " 0 0 0 0 0 0 0");
        key(".Seg.0.Curve.ID", oid(3));
        key(".LaneSection.0.ID", oid(4));
        key(".LaneSection.0.Start", "0");
        // lanes: id, value, road-side points (six ids each)
        const auto lane = [&](const std::string &side, int n, int off, const char *value, int arp) {
            const std::string P = ".LaneSection.0.Lane" + side + "." + std::to_string(n);
            key(P + ".ID", oid(off));
            key(P, value);
            if (arp > 0) {
                std::string ids;
                for (int i = 0; i < 6; i++) ids += (i ? " " : "") + oid(arp + i);
                key(P + ".ARP", ids);
            }
        };
        lane("L", 0, 10, "1 3.5 3.5 0 0 0 0", 20);
        lane("L", 1, 11, "0 1 1 5 0 0 0", 0);
        lane("R", 0, 12, "1 3.5 3.5 0 0 0 0", 30);
        lane("R", 1, 13, "1 3.25 3.25 0 0 0 0", 40);
        lane("R", 2, 14, "0 1 1 5 0 0 0", 0);
        paths += "LanePath." + std::to_string(3 * k) + " = " + std::to_string(ovalLeftPath(k)) + " " + oid(10) +
                 " 2 10 0.1 0.1 -1 -1\n";
        paths += "LanePath." + std::to_string(3 * k + 1) + " = " + std::to_string(ovalRoutePath(k)) + " " +
                 oid(12) + " 2 10 0.1 0.1 -1 -1\n";
        paths += "LanePath." + std::to_string(3 * k + 2) + " = " + std::to_string(ovalOuterPath(k)) + " " +
                 oid(13) + " 2 10 0.1 0.1 -1 -1\n";
    }
    t += paths;
    t += "Route.0.ID = " + std::to_string(OvalRouteId) + "\nRoute.0.Name = Oval\nRoute.0.DrvPath.ID = " +
         std::to_string(OvalRouteId + 1) + "\nRoute.0.DrvPath:\n";
    for (int k = 0; k < 4; k++) t += "\t" + std::to_string(ovalRoutePath(k)) + "\n";
    return t + "MaxUsedObjId = " + std::to_string(OvalRouteId + 1) + "\n";
}

// The example road examples/Project/Data/Road/Oval is ovalRoadFile(1000, 150, this).
inline const char OvalExampleDescription[] =
    "Example road: an oval for traffic at scale, two straights of 1000 m joined by\n"
    "\ttwo left half circles of 150 m radius at the reference line, four links meeting\n"
    "\tat Direct junctions; on each link the oncoming lane (3.5 m) on the left, the\n"
    "\troute's lane (3.5 m) and an outer lane (3.25 m) on the right, a border of 1 m\n"
    "\tbeyond them. The route Oval runs round it counter-clockwise on the inner right\n"
    "\tlane: 2942.5 m of route s, which runs with the reference line (2953.5 m along the\n"
    "\tlane's middle).";

// The example road examples/Project/Data/Road/OvalLong is ovalRoadFile(14500, 150, this).
inline const char OvalLongExampleDescription[] =
    "Example road: the oval of Oval with straights of 14.5 km, for a thousand cars\n"
    "\t(TrafficAuto1000): two straights of 14500 m joined by two left half circles of\n"
    "\t150 m radius at the reference line, four links meeting at Direct junctions; on\n"
    "\teach link the oncoming lane (3.5 m) on the left, the route's lane (3.5 m) and an\n"
    "\touter lane (3.25 m) on the right, a border of 1 m beyond them. The route Oval runs\n"
    "\tround it counter-clockwise on the inner right lane: 29942.5 m of route s, which\n"
    "\truns with the reference line (29953.5 m along the lane's middle).";

// Length of the route Oval in route s, which runs with the reference line [m] (along the middle
// of its lane, 1.75 m outside the reference line on the left half circles, it is longer).
inline double ovalRouteLength(double straight, double radius)
{
    return 2 * straight + 2 * M_PI * radius;
}

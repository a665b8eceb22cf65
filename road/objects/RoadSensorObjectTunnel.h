// Road tunnels (type 651): like a bridge, spanning a link's carriageway between two skewed end
// lines; the crossings of those lines with the borders are kept as found. One thread per
// instance; not per cycle.
#pragma once

// Public record of a tunnel (member of tRoadSensorObj).
struct tRoadSOTunnel {
    double s0, s1;     // along the link's reference line, with lonRef0 and lonRef1 [m]
    int lonRef0;       // longitudinal reference of s0 (RLR_*)
    int lonRef1;       // of s1
    double skew[2];    // of the start and the end line [deg]
    int reservedI;     // kept and returned
    double margin[2];  // beyond the carriageway on either side [m]
    double reserved;   // kept and returned
};

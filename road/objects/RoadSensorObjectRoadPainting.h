// Road paintings (type 605): a symbol painted on the surface at one position of a reference
// line, covering a stretch of it. One thread per instance; not per cycle.
#pragma once

// Public record of a road painting (member of tRoadSensorObj).
struct tRoadSORoadPainting {
    double s;        // along the line, with lonRef (always the reference line's) [m]
    double t;        // lateral position, with latRef [m]
    double heading;  // offset to the line's direction [deg]
    double length;   // along s: the painting covers s - length/2 .. s + length/2 [m]
    double width;    // second size, kept and returned [m]
    int lonRef;      // longitudinal reference (RLR_*)
    int latRef;      // lateral reference
    char *text;      // kept only when not empty
};

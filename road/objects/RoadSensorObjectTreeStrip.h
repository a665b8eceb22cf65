// Road tree strips (type 652): trees scattered over a strip along a run of a reference line by a
// fixed random sequence, so that a strip always yields the same trees; produced on request as
// an instance list, with a box per tree for the sensors' spatial queries. One thread per
// instance; not per cycle.
#pragma once

// Public record of a tree strip (member of tRoadSensorObj).
struct tRoadSOTreeStrip {
    double s0, s1;   // run along the carrier, with lonRef0 and lonRef1 [m]
    double t;        // lateral position, with latRef [m]
    double spacing;  // between trees along s; negative stored as 0, 0.01 or less: 100 m [m]
    double width;    // width of the strip the trees are scattered over [m]
    double hScale;   // nominal horizontal scale of a tree
    double vScale;   // nominal vertical scale
    double hVar;     // horizontal variation: scales from hScale/(1+hVar) to hScale·(1+hVar)
    double vVar;     // vertical variation
    int lonRef0;     // longitudinal reference of s0 (RLR_*)
    int lonRef1;     // of s1
    int latRef;      // lateral reference: 1 scatters to the left of t, -1 to the right, else
                     // the strip is centred on t
    char *name;      // tree name, mapped to its current name on copying in
};

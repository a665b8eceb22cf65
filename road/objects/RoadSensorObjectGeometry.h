// Road geometry objects (type 654): instances of a 3D asset repeated at a spacing along a run of
// a reference line, turned with the road and optionally tilted with its surface; produced on
// request as an instance list, with a box per instance for the sensors' spatial queries. One
// thread per instance; not per cycle.
#pragma once

// Public record of a geometry object (member of tRoadSensorObj).
struct tRoadSOGeometry {
    double s0, s1;     // run along the carrier, with lonRef0 and lonRef1 [m]
    double t;          // lateral position, with latRef [m]
    double spacing;    // between instances; negative stored as 0, 0.001 or less: one [m]
    double reserved1;  // kept and returned
    double scale[3];   // of the asset along its x, y, z
    double dz;         // height offset [m]
    double roll, pitch; // offsets [deg]
    double heading;    // offset to the carrier direction [deg]
    double reserved2;  // kept and returned (1.0 for an object defined in editor use)
    double bbMin[3];   // box of the scaled asset [m]
    double bbMax[3];
    int lonRef0;       // longitudinal reference of s0 (RLR_*)
    int lonRef1;       // of s1
    int latRef;        // lateral reference
    int followSurface; // non-zero: pitch and roll follow the road surface
    char *fname;       // the asset's file (required)
    char *text;        // kept only when not empty
};

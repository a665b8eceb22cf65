// Road sign plates (type 653): a plate standing at the roadside at one position of a reference
// line, turned with the line. One thread per instance; not per cycle.
#pragma once

struct tRoadInst;

// Public record of a sign plate (member of tRoadSensorObj).
struct tRoadSOSignPlate {
    double s, t;     // position, with lonRef and latRef [m]
    double heading;  // offset to the line's direction [deg]
    double plate[4]; // plate values, kept and returned
    int lonRef;      // longitudinal reference (RLR_*)
    int latRef;      // lateral reference
    char *text;      // kept only when not empty
};

// A plate as placed.
struct tRoadSignPlateObj {
    double x, y, z;       // [m]
    double heading;       // line direction plus the offset [deg]
    double headingOffset; // [deg]
    double plate[4];      // the plate values in the order first, second, fourth, third
};
// 0, -7 for an id that is not a sign plate, -6 while the road is not valid or for a plate its
// update ignored (rec untouched).
int RoadGetSignPlateObj(tRoadInst *road, int plateId, tRoadSignPlateObj *rec);

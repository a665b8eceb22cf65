// Road surfaces (type 606): a rectangular patch of the driving surface from s0 to s1 of a
// reference line, turned by an angle, with its covered s and t range. One thread per instance;
// not per cycle.
#pragma once

// Public record of a road surface (member of tRoadSensorObj).
struct tRoadSORoadSurface {
    double s0, s1;   // start and end along the line: the rectangle's length |s1 - s0| [m]
    double t;        // lateral position of its start, with latRef [m]
    int lonRef0;     // longitudinal reference of s0 (RLR_*)
    int lonRef1;     // of s1
    int latRef;      // lateral reference
    double angle;    // turn of the rectangle [deg]
    double width1;   // its width is the larger of the two [m]
    double width2;
    char *text;      // kept only when not empty
    int follow;      // non-zero: the angle counts from the line's direction at s0, else in s/t
    int kind;        // surface kind; 4 is refused
    // A list of values a record in named-value form may carry; the surface keeps none, and
    // hands none out.
    int nValues;
    double *values;
};

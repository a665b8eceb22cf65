// Road guide posts (type 607): a row of posts at a fixed spacing along a run of a reference
// line, produced on request as an instance list, with a box per post for the sensors' spatial
// queries. One thread per instance; not per cycle.
#pragma once

// Public record of a guide-post row (member of tRoadSensorObj).
struct tRoadSOGuidePost {
    double s0, s1;   // run along the carrier, with lonRef0 and lonRef1 [m]
    double t;        // lateral position, with latRef [m]
    double spacing;  // between posts; negative stored as 0, 0.001 or less: one post [m]
    int lonRef0;     // longitudinal reference of s0 (RLR_*)
    int lonRef1;     // of s1
    int latRef;      // lateral reference; negative: the posts face the other way
    char *text;      // kept only when not empty
};

// Road bridges (type 650): a structure spanning the carriageway of a link from s0 to s1 between
// two skewed end lines, with where those lines meet the carriageway's borders. One thread per
// instance; not per cycle.
#pragma once

struct tRoadInst;

// Public record of a bridge (member of tRoadSensorObj).
struct tRoadSOBridge {
    double s0, s1;     // along the link's reference line, with lonRef0 and lonRef1 [m]
    double margin[2];  // beyond the carriageway on either side [m]
    double reserved;   // kept and returned
    double skew[2];    // of the start and the end line [deg]
    int lonRef0;       // longitudinal reference of s0 (RLR_*)
    int lonRef1;       // of s1
    int reservedI[3];  // kept and returned
};

// Where a bridge or tunnel lies (RoadGetSpanObj).
struct tRoadSpanObj {
    double s0, s1;     // resolved on the link's reference line [m]
    double width;      // the margins plus the wider carriageway at its ends [m]
    double sCross[4];  // s where the start line meets the left and the right border, then the end line
    int valid;
};
// 0, -7 for an id that is neither a bridge nor a tunnel.
int RoadGetSpanObj(tRoadInst *road, int id, tRoadSpanObj *rec);
// The valid bridges / tunnels of a link or reference line in a new array; the count or a code.
int RoadGetBridgeObjIds(tRoadInst *road, int objId, int **ids);
int RoadGetTunnelObjIds(tRoadInst *road, int objId, int **ids);

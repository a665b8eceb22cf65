// Road traffic lights (type 602): signal heads hung as parts on a mount, each optionally a member
// of a traffic-light controller (type 700) that gives it its phases. Their part size and box by
// light kind, the sensors' record of one light. One thread per instance; not per cycle.
#pragma once

struct tRoadInst;

// Public record of a traffic light (member of tRoadSensorObj).
struct tRoadSOTrfLight {
    int ctrlId;        // traffic-light controller, -1 none
    int kind;          // light kind (its size and box)
    int latRef;        // on a gantry: 98 foot, 99 far end, 100 or a lane
    int orientation;   // > 0: +1 (turned round about the mount's vertical axis), else -1
    double heightOnMount; // part position on the mount [m]
    double latPos;        // [m]
    double fwdOffset;     // [m]
    double yaw, pitch, roll; // relative to the mount [deg]
};

// Record of RoadGetTrfLightObj.
struct tRoadTrfLightObj {
    double x, y;
    double z;              // above the mount's base [m]
    double heading;        // of the light's direction, 0 .. 360 [deg]
    double carrierHeading; // the mount's heading minus its yaw [deg]
    int kind;
    int valid;
};

// 0, -7 for an id that is not a light.
int RoadGetTrfLightObj(tRoadInst *road, int lightId, tRoadTrfLightObj *rec);
// Part size (width, height) of a light kind on its mount [m].
void roadTrfLightSize(int kind, double size[2]);
// Box of a light kind: extents x, y, z and the offset of its centre along the light's x axis.
void roadTrfLightBox(int kind, double ext[3], double *centreOffset);

// What a light needs of the traffic-light controllers, which keep their member lights; filled
// by the controllers' module at registration. Missing entries: nothing is done.
struct tRoadTrfLightCtrlServices {
    void (*AddTrfLight)(tRoadInst *road, int ctrlId, int lightId);
    void (*RemoveTrfLight)(tRoadInst *road, int ctrlId, int lightId);
};
extern tRoadTrfLightCtrlServices RoadTrfLight_Ctrl;

// Road mounts (type 600): poles, frames and gantries standing at one s/t position of a reference
// line, each with an ordered list of parts (the traffic signs and lights hung on it) whose world
// position, orientation and s/t it computes. One thread per instance; not per cycle.
#pragma once

struct tRoadInst;

// Public record of a mount (member of tRoadSensorObj).
struct tRoadSOMount {
    double s;      // position along the carrier, with lonRef [m]
    double t;      // lateral position, with latRef [m]
    double width;  // span of a gantry or frame [m]
    double height; // height of the mount [m]
    double roll;   // [deg]
    double pitch;  // [deg]
    double yaw;    // offset to the carrier direction, kept modulo 360 [deg]
    int lonRef;    // longitudinal reference (RLR_*)
    int latRef;    // lateral reference; gantries: 1 or more (a lane on the left) turns it round
    int kind;      // ROAD_MOUNT_*
};

// Mount kinds: how the update places the mount and its parts.
enum {
    ROAD_MOUNT_PLAIN = 0,     // carrier direction only, parts turned about z only
    ROAD_MOUNT_POLE1 = 1,     // pole of depth 0.04, parts in front of it
    ROAD_MOUNT_POLE2 = 2,
    ROAD_MOUNT_POLE3 = 3,     // pole of depth 0.04, parts not moved by its depth
    ROAD_MOUNT_SIGN = 4,      // its one sign takes the mount's place
    ROAD_MOUNT_POLE5 = 5,     // pole of depth 0.08
    ROAD_MOUNT_GANTRY6 = 6,   // gantries of depth 0.3 ..
    ROAD_MOUNT_GANTRY7 = 7,
    ROAD_MOUNT_GANTRY8 = 8,   // .. and of depth 0.08
    ROAD_MOUNT_GANTRY9 = 9,
    ROAD_nMountKinds = 10     // kinds from here on are placed, their parts are not
};

// Record of RoadGetMountObj.
struct tRoadMountObj {
    double x, y, z;        // base point [m]
    double box[3];         // extents along the mount's x, y, z axes [m]
    double heading;        // carrier direction plus yaw [deg]
    double carrierHeading; // heading minus the yaw offset [deg]
    int kind;
    int valid;             // 1 when its last update succeeded
};

// The id of a valid mount of the reference line that rec would duplicate (same s and t, both
// poles or both gantries), -1 none; only while no road file is being read.
int RoadMountExists(tRoadInst *road, int refLineId, const tRoadSOMount *rec);
// 0, -7 for an id that is not a mount.
int RoadGetMountObj(tRoadInst *road, int mountId, tRoadMountObj *rec);

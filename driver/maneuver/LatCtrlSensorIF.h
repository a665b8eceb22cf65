// The line and road sensors as the lane keeping assistance below the sensors sees them: the
// plain values it reads, and the hook table through which it reaches the sensors' library. The
// program fills the table at start-up; each missing entry answers as written beside it.
// Nothing here allocates; the cycle calls only the Get entries.
#pragma once

// One line seen by a line sensor.
struct tLatCtrlLine {
    int ColorCode; // colour code of the marking (10: a priority line, e.g. a yellow one)
    double Width;  // line width [m]
    double y;      // lateral position of its first point, sensor frame, + to the left [m]
};

// The road sensor's current lane and driving path at its preview point.
struct tLatCtrlRoad {
    int LaneId;     // index of the current lane on its side, -1 none
    int LaneType;   // lane type of the road, 0 a driving lane
    double Width;   // lane width [m]
    double DevDist; // lateral offset of the vehicle from the driving path, + to the left [m]
    double DevAng;  // vehicle yaw minus the path's heading [rad]
    double CurveXY; // path curvature in x/y, signed by the driving direction [1/m]
};

// The sensors' look-ups (set-up) and reads (cycle), as the program fills them.
struct tLatCtrlSensors {
    int (*LineSensor_FindIndexForName)(const char *name); // NULL: -1 (none found)
    int (*RoadSensor_FindIndexForName)(const char *name); // NULL: -1 (none found)
    // 1 when the road sensor's preview point runs along the route centerline. NULL: 0.
    int (*RoadSensor_PreviewAlongRoute)(int iSensor);
    // The numbers of lines on the left and on the right of line sensor iSensor, nearest first;
    // 0, or -1 for an unknown sensor. NULL: no lines.
    int (*LineSensor_Count)(int iSensor, int *nLeft, int *nRight);
    // Line k of one side (left non-zero: the left list); 0, or -1 out of range. NULL: -1.
    int (*LineSensor_GetLine)(int iSensor, int left, int k, tLatCtrlLine *line);
    // The current lane and path of road sensor iSensor; 0, or -1 for an unknown sensor. NULL:
    // no lane (LaneId -1).
    int (*RoadSensor_Get)(int iSensor, tLatCtrlRoad *road);
};
inline tLatCtrlSensors LatCtrl_Sensors{};

// ---- the calls through the table, each with the answer of a missing entry ----

inline int LatCtrlIF_LineSensorIndex(const char *name)
{
    return LatCtrl_Sensors.LineSensor_FindIndexForName != nullptr
               ? LatCtrl_Sensors.LineSensor_FindIndexForName(name)
               : -1;
}
inline int LatCtrlIF_RoadSensorIndex(const char *name)
{
    return LatCtrl_Sensors.RoadSensor_FindIndexForName != nullptr
               ? LatCtrl_Sensors.RoadSensor_FindIndexForName(name)
               : -1;
}
inline int LatCtrlIF_RoadPreviewAlongRoute(int iSensor)
{
    return LatCtrl_Sensors.RoadSensor_PreviewAlongRoute != nullptr
               ? LatCtrl_Sensors.RoadSensor_PreviewAlongRoute(iSensor)
               : 0;
}
inline int LatCtrlIF_LineCount(int iSensor, int *nLeft, int *nRight)
{
    if (LatCtrl_Sensors.LineSensor_Count != nullptr)
        return LatCtrl_Sensors.LineSensor_Count(iSensor, nLeft, nRight);
    *nLeft = *nRight = 0;
    return 0;
}
inline int LatCtrlIF_Line(int iSensor, int left, int k, tLatCtrlLine *line)
{
    return LatCtrl_Sensors.LineSensor_GetLine != nullptr
               ? LatCtrl_Sensors.LineSensor_GetLine(iSensor, left, k, line)
               : -1;
}
inline int LatCtrlIF_Road(int iSensor, tLatCtrlRoad *road)
{
    if (LatCtrl_Sensors.RoadSensor_Get != nullptr)
        return LatCtrl_Sensors.RoadSensor_Get(iSensor, road);
    *road = tLatCtrlRoad{};
    road->LaneId = -1;
    return 0;
}

// The road sensors' internal records, parallel to the public array: evaluation handles, the
// mounting as read and the marker search of each instance. Read by the module's files and its
// tests only. Simulation thread.
#pragma once

#include "sensors/RoadSensor.h"

struct tRoadMarkerEval;

// Internal record of an instance, parallel to the public one.
struct tRoadSensorPriv {
    tRoadEvalHdl hRoute;       // along the ego route, NULL none
    tRoadEvalHdl hPath;        // along the route's driving path, NULL none
    tRoadEvalHdl hGeo;         // point query under the preview point (AlongVhcl), NULL none
    double rotZ;               // direction of the preview point about the mount z axis [rad]
    double PreviewDistApplied; // PreviewDist the mounting was last moved by [m]
    double offset[3];          // mounting offset as read, mount-frame axes [m]
    tRoadMarkerEval *hMarker;  // markers along the start route (OnlyRoadMarker), NULL none
    int MarkerType;            // marker type index searched
    int nMarkerParams;         // parameters reported, 0 .. RoadSensor_nMarkerAttribMax
    int ParamKind[RoadSensor_nMarkerAttribMax]; // format letter of each: 'i', 'f', 'd', ...
    int ParamPos[RoadSensor_nMarkerAttribMax];  // its byte offset in the marker's parameters
    double sMarkerSearch;                       // route s the next marker search starts from [m]
    unsigned char Visualization;                // 1: shown by the visualisation
    double VisColor[3];                         // red, green, blue, each 0..1
};

extern tRoadSensorPriv *roadSensor; // internal records, parallel to RoadSensor

// Road terrain: the ground around the road as the instance keeps it: the road's default
// material (the terrain's, addressed by ROAD_OBJID_DEFAULT_MATERIAL) and the parameters that
// steer how a terrain surface is generated around the road (checked and stored here; the
// surface itself is made elsewhere). One thread per instance; nothing here runs per cycle.
#pragma once

struct tRoadInst;
struct tRoadMaterialPriv;

// Parameters of the terrain generation, in the order of the public record.
struct tRoadTerrainParam {
    double maxTriangleLength; // longest triangle edge, at least 0.01 [m]
    double minTriangleAngle;  // smallest triangle angle, 0 .. 25 [deg]
    double auxValue;          // stored unchecked
    double minBBExt;          // extension beyond the road's bounding box, 1 .. 10000 [m]
    double ratio;             // stored, limited to 0 .. 1
    int auxInt;               // stored unchecked
};

// The terrain record of an instance (created with the road, RoadNew).
struct tRoadTerrain {
    tRoadMaterialPriv *Material; // the road's default material, owned; NULL none
    tRoadTerrainParam *Param;    // owned; NULL until first set
    int meshMark;                // 1 while an OBJ terrain mesh is loaded (RoadOBJReadFile)
};

// The road's terrain record, made when it has none; NULL without road or memory.
tRoadTerrain *roadTerrainGet(tRoadInst *road);
// Checks param (correcting the caller's record in place, with a warning per corrected value)
// and copies it into the terrain's parameters; 0, -110 without road or record, -4.
int RoadTerrainSetParam(tRoadInst *road, tRoadTerrainParam *param);
// 0 with *out, -110 without road or out record, -1 when no parameters were set.
int RoadTerrainGetParam(tRoadInst *road, tRoadTerrainParam *out);
// Stores a copy of the terrain file name (none for NULL) with the road's visualisation
// settings; 0, -1 without memory, -110 without road.
int RoadTerrainSetFName(tRoadInst *road, const char *name);
// Applies the source's parameters (checked again) and default material to the destination;
// nothing without source. 0, or the failing step's code.
int RoadCopyTerrain(tRoadInst *src, tRoadInst *dst);
// Frees the default material, the parameters and the record; nothing when the road has none.
void roadDeleteTerrain(tRoadInst *road);
// Installs the terrain's services (deletion, the default material's slot); roadObjectsRegisterKinds.
void roadTerrainRegister(void);

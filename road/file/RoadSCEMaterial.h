// Road data in named-value form that is not an object of its own: the materials of objects (and
// the road's default material), the visualisation settings of the road and of each link, and the
// high-resolution-visualisation flag of a mesh or OpenCRG bump. Each keeps the names its values
// came in with, so that reading, writing and copying a road keep them. One thread per road.
#pragma once

#include "road/file/RoadSCE.h"

struct tRoadInst;
struct tRoadMaterial;

enum {
    ROAD_SCE_MAT_SLOTS = 12, // texture, flipU, flipV, uMode, vMode, uAlign, vAlign, uSize,
                             // vSize, uOffset, vOffset, rotation
    ROAD_SCE_VIS_SLOTS = 14  // sampling 1..3, roadside widths 1, 2, roadside slopes 1, 2,
                             // terrain, road texture, ground texture, background geometry file,
                             // its options (raw), custom-node list, render mask
};

// ---- materials ----

// The 12-slot names record of the object's material slot, or NULL for a kind or slot without
// named-value material (one slot for junctions, arms, links, lanes, bumps 200 to 204, road
// markings, paintings, surfaces, bridges, tunnels and sign plates; four for the raised profile,
// two for the traffic barrier; ROAD_OBJID_DEFAULT_MATERIAL the road's default). create makes a
// missing material and a missing names record. The id is not checked here.
char **roadGetSCEMat(tRoadInst *road, int objId, int slot, int create);
// Fills rec (12 slots; its old texts freed) from the object's material; 0, or -1 with the
// defaults (texture absent, flags and modes "0", sizes "1", offsets and rotation "0").
int RoadObjectGetMaterialSCE(tRoadInst *road, int objId, int slot, tRoadObjectSCE rec);
// Sets the material from rec and keeps its names; RoadObjectSetMaterial's result, or -1 for an
// invalid id or a kind or slot without named-value material. A slot that holds no value leaves
// its field 0.
int RoadObjectSetMaterialSCE(tRoadInst *road, int objId, int slot, char *const *rec);
// Frees the 12 texts and sets them NULL (the array stays); nothing for NULL.
void RoadObjectFreeMaterialSCE(tRoadObjectSCE rec);
// What the two above do between the public material and the 12 texts, for a material whose
// names are not kept (a kind with a material of its own but no named-value material): the
// texts into the zeroed m (each text becomes its name; m->name a new copy; a number no road
// can hold is an error of the road's), and m into rec
// under the names (NULL: none), the old texts freed; the merge gives 0 or -1.
void roadSplitMaterialSCE(tRoadInst *road, char **rec, tRoadMaterial *m);
int roadMergeMaterialSCE(tRoadInst *road, const tRoadMaterial *m, char *const *names,
                         tRoadObjectSCE rec);

// ---- visualisation settings (objId a link: its own settings; any other id the road's) ----

// Fills the caller's 14-slot record; -110 without road, -1 when there are no settings or a slot
// could not be written, else 0.
int RoadGetVisualizationSCE(tRoadInst *road, int objId, tRoadObjectSCE rec);
// Sets the settings from rec (made when missing) and keeps its names; -110 without road, -1
// when memory runs out, else 0. Texts that hold no value become empty; numbers that hold none
// keep their previous values.
int RoadSetVisualizationSCE(tRoadInst *road, int objId, char *const *rec);
// Frees the 14 slots (the list with every entry); nothing for NULL.
void RoadFreeVisualizationSCE(tRoadObjectSCE rec);
// Frees dst's content and copies src into it through the renaming table (may be NULL). 0.
int copyVisualizationSCE(char *const *src, tRoadObjectSCE dst, const tRoadSCEReplaceTable *replace);
// The road-wide settings with their names from one road to another.
void RoadCopyVisualizationSCE(tRoadInst *srcRoad, tRoadInst *dstRoad);

// ---- bump flag ----

// The high-resolution-visualisation flag of a bump 203 or 207 from a named value (the name is
// kept). -1 for another kind or a text without a value; otherwise RoadSetBumpHRV's result (-7
// for a mesh bump, whose name is kept all the same).
int RoadSetBumpHRVSCE(tRoadInst *road, int bumpObjId, const char *text);
// The flag as a new text under its name in *text (the old one freed); 0, -1 for another kind,
// or RoadGetBumpHRV's negative result (the text then untouched).
int RoadGetBumpHRVSCE(tRoadInst *road, int bumpObjId, char **text);

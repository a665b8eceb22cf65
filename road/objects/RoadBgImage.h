// Background images (type 1300): pictures laid under the road in the x/y plane for editing and
// display (an image file, a position, a rotation, a scale and the anchor point of the picture
// that sits at the position). They hang under the road itself, in the road's image array, and
// are root objects of object groups. One thread per instance; nothing here runs per cycle.
#pragma once

struct tRoadInst;
struct tRoadObjEntry;

// Anchor modes: which point of the picture lies at (x, y).
enum {
    ROAD_BGIMG_ANCHOR_CENTRE = 0, // (width/2, height/2)
    ROAD_BGIMG_ANCHOR_0H = 1,     // pixel (0, height)
    ROAD_BGIMG_ANCHOR_WH = 2,     // pixel (width, height)
    ROAD_BGIMG_ANCHOR_00 = 3,     // pixel (0, 0)
    ROAD_BGIMG_ANCHOR_W0 = 4,     // pixel (width, 0)
    ROAD_BGIMG_ANCHOR_GIVEN = 5   // anchorU, anchorV as given
};

// Public record.
struct tRoadBgImage {
    char *fileName;          // image file (required); the getter hands out a copy without quotes
    double x, y;             // where the anchor point lies, road frame [m]
    int anchorMode;          // ROAD_BGIMG_ANCHOR_*
    double anchorU, anchorV; // anchor point [pixel]; modes 0 .. 4 overwrite it in the update
    double heading;          // rotation [deg]
    double scale;            // metres per pixel, greater than 1e-9
    double dspValue;         // handed to the display hook unchanged
    int dspMode;
};

// Internal record, owned by the road's image array.
struct tRoadBgImageObj {
    int slot;              // index in the road's image array
    int objId;             // object id
    tRoadBgImage p;        // the parameters (fileName owned)
    int width, height;     // picture size from the display hook [pixel]
    int dspListId;         // display-list id from the display hook
    int handle;            // filled by the display hook
    double bbox[6];        // min x, y, z, max x, y, z (road builder) [m]
};

// Adds an image (wantedId -1: any); its object id or -1.
int roadAddBgImage(tRoadInst *road, const tRoadBgImage *rec, int wantedId);
// 0; -7 for an id that is not an image. rec gets copies the caller frees (RoadFreeBgImageContent).
int RoadGetBgImage(tRoadInst *road, int objId, tRoadBgImage *rec);
// Replaces the parameters and queues the image; 0, -7.
int RoadSetBgImage(tRoadInst *road, int objId, const tRoadBgImage *rec);
// Deletes the image; 0, or the id check's code.
int roadDeleteBgImage(tRoadInst *road, int objId);
// Recomputes the anchor of an image that is marked for it (every image with force); 0, or -1
// for an invalid anchor or scale (the image stays, invalid).
int roadUpdateBgImage(tRoadInst *road, tRoadBgImageObj *img, int force);
// Number of images and a new array of their object ids in slot order (the caller frees it); 0
// and no array when every slot is empty; -1 without road or images.
int roadGetBgImageObjIds(tRoadInst *road, int **ids);
// The image's box in x/y (z 0) from its corners; all 0 while it has no picture size.
void roadBgImageCalcBBox(tRoadBgImageObj *img);
void RoadFreeBgImageContent(tRoadBgImage *rec);
tRoadBgImageObj *roadBgImageOf(const tRoadObjEntry *e); // NULL for other entries
// Installs the kind (roadObjectsRegisterKinds).
void roadBgImageRegisterKind(void);

// Road builder: bringing a built road into its evaluable state in one call (update, junction
// patch count, network length, boxes, look-up grid, valid mark), finishing a route added later,
// the check for unconnected junction arms, and the road's creator string and description. Runs
// on the thread that builds the road, before anyone evaluates it.
#pragma once

struct tRoadInst;

// Mode-word bits of the finish.
enum {
    ROAD_MODE_FINISHING = 0x8, // a finish is in progress
    ROAD_MODE_FINISHED = 0x10  // set by the finish
};

// Codes of the finish.
enum {
    ROAD_FINISH_NOTHING = 2, // already valid, or a finish is running
    ROAD_FINISH_EMPTY = -9   // a road without content (marked valid all the same)
};

// Updates, boxes and grids the road and marks it valid: 0; 2 nothing to do; -9 an empty road;
// -110 a NULL road; 1 the progress hook cancelled the box build; another non-zero value when the
// update, the boxes or the grid failed (logged; the road then stays not valid).
int RoadBuilderFinish(tRoadInst *road);
// Removes invalid objects (unless the mode word keeps them) and runs the update through all
// phases; its result, -110 for NULL.
int RoadBuilderUpdate(tRoadInst *road);
// Marks every object for the next update.
void RoadSetAllUpdateFlags(tRoadInst *road);
// After a route was added to a valid road: its boxes, the element count, the grid, the valid
// mark; 0, or -1 when the id is no route.
int roadBuilderFinishRoute(tRoadInst *road, int routeObjId);
// Warns of every junction arm without a link; 0.
int roadCheck(tRoadInst *road);

// ---- creator and description ----

int RoadSetCreatorStr(tRoadInst *road, const char *text); // 0; -1 NULL road or empty text
// Stores copies of a NULL-terminated list of lines; 0, -1 for NULL or an empty list.
int RoadSetDescription(tRoadInst *road, const char *const *lines);
// A new NULL-terminated copy the caller frees (lines and array); 0, -1 without description.
int RoadGetDescription(tRoadInst *road, char ***lines);
// dst's description becomes a copy of src's (none when src has none); 0, -1 for NULL roads.
int RoadCopyDescription(const tRoadInst *src, tRoadInst *dst);

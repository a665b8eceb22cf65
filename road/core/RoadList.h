// Road lists: the sorted list forms in which the kinds keep what lies along a reference line or
// in the plane (position lists of support points, the older element lists that also own their
// elements' object entries, item lists of sensor objects, bumps and markers, item combinations,
// spatial point and bounding-box lists), all searched by one interval search with the
// tolerance 1e-9. The kinds own the lists and their elements; this module orders and searches.
#pragma once

struct tRoadInst;

// Head of every element record of position and element lists (the kind's members follow).
struct tRoadListElem {
    int ObjId;     // object id of the element, -1 none
    int Flags;     // position lists: bit 0 set when the element covers an interval of length > 0
    double s;      // position [m]
    double sEnd;   // position of the next element; its own s for the last one [m]
    double Length; // sEnd - s [m]
};
enum { ROAD_LISTELEM_COVERS = 0x1 };

// Position list and older element list (tRoadNodeList): one record for both.
struct tRoadNodeList {
    int nElem;   // elements
    int Cap;     // slots; 0 before the first allocation
    int Kind;    // element lists only: element kind 1 .. 7
    int OwnerId; // element lists only: owner object; -1 when the elements are not objects
    tRoadListElem **Elem; // sorted by s; slots from nElem on are NULL
};
typedef tRoadNodeList tRoadPosList;

// An element kind of the older lists, registered by the kind that defines its record.
struct tRoadListElemKind {
    int Size; // bytes of the element record (at least sizeof(tRoadListElem))
    void (*FreeArrays)(tRoadListElem *e);    // kind 7: frees its two arrays; NULL: none
    int (*KeepsExisting)(const tRoadListElem *e); // 1 when the source must not replace an element
};
enum { ROAD_LISTKIND_MAX = 7 };
int roadListRegisterElemKind(int kind, const tRoadListElemKind *desc); // 0, -1 bad kind
void roadListUnregisterElemKind(int kind);
int roadListElemKindObjType(int kind); // object type of the elements, -1 none

// ---- position lists ----

int roadListAddElement(tRoadPosList *list, tRoadListElem *element, double s);
int roadListGetId(const tRoadPosList *list, double s, int hint);
int roadListGetIdByPtr(const tRoadPosList *list, const tRoadListElem *element);
void roadListRemoveElementById(tRoadPosList *list, int index);
void roadListRemoveElementByPtr(tRoadPosList *list, const tRoadListElem *element);

// ---- older element lists ----

int roadListAddElementDepr(tRoadInst *road, tRoadNodeList *list, double s,
                           const tRoadListElem *source, int id);
int roadListGetIdDepr(const tRoadNodeList *list, double s, int hint, int *direction);
tRoadListElem *roadListGetElementDepr(const tRoadNodeList *list, int index);
int roadListGetElementIdByPtrDepr(tRoadInst *road, const tRoadNodeList *list,
                                  const tRoadListElem *element);
int roadListDeleteElementsDepr(tRoadInst *road, tRoadNodeList *list, int first, int last);
void roadListDeleteElementDepr(tRoadInst *road, tRoadNodeList *list, int index);
int roadListDeleteElementByPtrDepr(tRoadInst *road, tRoadNodeList *list,
                                   const tRoadListElem *element);
void roadListDeleteElementListDepr(tRoadInst *road, tRoadNodeList *list);
void roadListFreeElementDepr(int kind, tRoadListElem *element);
void listReplaceElementDepr(tRoadInst *road, tRoadNodeList *list, int type,
                            const tRoadListElem *source, int size, int index, int id);

// ---- item lists ----

// Head of every item record of sensor objects, bumps and markers.
struct tRoadItem {
    int ObjId;   // object id of the item
    double s;    // start position (the sort key) [m]
    double sEnd; // end position [m]
};
struct tRoadItemList {
    int nItems;
    int Cap;
    tRoadItem **Item; // sorted by s
};

int roadItemListAddItem(tRoadItemList *list, tRoadItem *item, int append);
int roadItemListGetId(const tRoadItemList *list, double s);
void roadItemListRemoveItemById(tRoadItemList *list, int index);
void roadItemListRemoveItemByPtr(tRoadItemList *list, const tRoadItem *item);
void roadItemListResortItems(tRoadItemList *list);

// ---- item combinations ----

enum { ROAD_COMB_BEGINS = 1, ROAD_COMB_ENDS = 2 };
struct tRoadItemCombEntry {
    int Flags;       // ROAD_COMB_BEGINS: begins in the interval; ROAD_COMB_ENDS: ends at or before its end
    tRoadItem *Item;
};
struct tRoadItemComb {
    double s0, s1; // interval [m]
    int nItems;
    int Cap;
    tRoadItemCombEntry *Items;
};

tRoadItemComb *roadCreateItemComb(tRoadInst *road, const tRoadItemList *items, double sEnd, int *n);
void roadDeleteItemComb(tRoadItemComb *combinations, int n);

// ---- spatial lists ----

// Point list: every item record begins with its x and y (doubles).
struct tRoadXYItemList {
    int n;
    int Cap;
    void **ByX;
    void **ByY;
};
// Bounding-box list: every item record begins with a pointer to its box (min x, y, z, max x, y, z).
struct tRoadBBoxItem {
    const double *BBox;
};
struct tRoadBBoxItemList {
    int n;
    int Cap;
    tRoadBBoxItem **ByMinX, **ByMinY, **ByMaxX, **ByMaxY;
};

int roadXYItemListAddItem(tRoadXYItemList *list, const double key[2], void *item);
int roadGetXYItemListId(const tRoadXYItemList *list, const double key[2], int axis);
void roadXYItemListFree(tRoadXYItemList *list);
int roadXYBBoxListAddItem(tRoadBBoxItemList *list, const double *box, tRoadBBoxItem *item);
int roadGetXYBBoxListId(const tRoadBBoxItemList *list, const double key[2], int byMax, int axis);
void roadXYBBoxListFree(tRoadBBoxItemList *list);

// Context of roadCreateXYList: the road, the point list to fill, an optional type filter.
struct tRoadXYListContext {
    tRoadInst *Road;
    tRoadXYItemList *List;
    int nTypes;
    const int *Types;
};
// Fills the context's list with the sensor objects of the road's reference lines (links', then
// junctions', then global ones), filtered by type; 0, -1 for a NULL context or an invalid road.
int roadCreateXYList(tRoadXYListContext *context);

// Road library: the road instance of a test run (one road network behind one handle: its
// object table, the arrays of its top-level objects, road-wide settings, messages and update
// bookkeeping), its creation with defaults and its deletion, the road-wide settings, the
// library's data directories and hooks, the small helpers every kind module uses, and the
// conversions between the road's frame and geographic coordinates. One thread per instance.
#pragma once

#include "road/core/RoadError.h"
#include "road/core/RoadList.h"
#include "road/core/RoadMemory.h"
#include "road/core/RoadObject.h"
#include "road/core/RoadUpdate.h"

#include <cstdlib>

// Result of a geographic conversion on a road without global coordinate settings.
enum { ROAD_ERR_NO_GCS = -60 };

// Records of the kinds that the instance keeps in its slot arrays (defined by their modules).
struct tRoadExtFile;
struct tRoadCTL;
struct tRoadPCC;
struct tRoadBgImageObj;
struct tRoadJunctionRec;
struct tRoadLinkRec;
struct tRoadRefLinePriv;
struct tRoadRoute;
struct tRoadLanePathPriv;
struct tRoadCustomPathPriv;
struct tRoadCtrlTL;
struct tRoadCtrlRoW;
struct tRoadNotePriv;
struct tRoadObjGroupPriv;
struct tRoadCRGFile;
struct tRoadTerrain;
struct tRoadMaterialPriv;
struct tRoadLookUp;
struct tRoadVisRec;
struct tRoadMarkerTypeInfo;

// A slot array: used slots, capacity, capacity pointers (NULL: a free slot). The kind module
// named beside each array adds and removes its objects there and frees each object.
template <class T> struct tRoadSlots {
    int n = 0;
    int Cap = 0;
    T **Slot = nullptr;
    int NoneFreeBelow = 0; // every slot below this index is used (the first free one is not below)
};
// Puts p into the first free slot (the array doubling, from 2); its index, or -4. The search
// starts where the last one ended, so that filling a table of n objects takes n steps, not n².
template <class T> int roadSlotsAdd(tRoadSlots<T> &s, T *p)
{
    for (int i = s.NoneFreeBelow; i < s.Cap; i++)
        if (!s.Slot[i]) return s.Slot[i] = p, s.n++, s.NoneFreeBelow = i + 1, i;
    const int cap = s.Cap > 0 ? 2 * s.Cap : 2;
    void *a = roadMemRecalloc(s.Slot, s.Cap, cap, sizeof(T *));
    if (!a) return ROAD_ERR_MEMORY;
    s.Slot = static_cast<T **>(a);
    const int i = s.Cap;
    s.Cap = cap;
    s.Slot[i] = p;
    s.n++;
    s.NoneFreeBelow = i + 1;
    return i;
}
// Clears the slot that holds p (nothing when none does).
template <class T> void roadSlotsRemove(tRoadSlots<T> &s, const T *p)
{
    for (int i = 0; p && i < s.Cap; i++)
        if (s.Slot[i] == p) {
            s.Slot[i] = nullptr;
            s.n--;
            if (i < s.NoneFreeBelow) s.NoneFreeBelow = i;
            return;
        }
}
// The same for an object that knows its slot: that slot is cleared at once when it holds p, so
// that deleting a road of n such objects takes n steps, not n² (else as above).
template <class T> void roadSlotsRemove(tRoadSlots<T> &s, const T *p, int slot)
{
    if (p && slot >= 0 && slot < s.Cap && s.Slot[slot] == p) {
        s.Slot[slot] = nullptr;
        s.n--;
        if (slot < s.NoneFreeBelow) s.NoneFreeBelow = slot;
        return;
    }
    roadSlotsRemove(s, p);
}
template <class T> void roadSlotsFree(tRoadSlots<T> &s)
{
    free(s.Slot);
    s = tRoadSlots<T>{};
}

// A name-mapping list of the file conversion: its kind and two NULL-terminated string lists.
struct tRoadMappingList {
    int Kind;
    char **From;
    char **To;
};

// Mode word bits (RoadSetMode writes presets; the operations named set and clear the others).
enum {
    ROAD_MODE_BULK = 0x1,        // bulk building: quiet refusals kept, first free id kept
    ROAD_MODE_DIRTY = 0x2,       // dirty tracking of root objects
    ROAD_MODE_EDIT = 0x4,        // interactive (editor) use
    ROAD_MODE_DELETING = 0x20,   // the instance is being deleted
    ROAD_MODE_CHANGED = 0x40,    // content changed since the road was last saved
    ROAD_MODE_NOERR = 0x80,      // errors, warnings, infos are not stored
    ROAD_MODE_NOWARN = 0x100,
    ROAD_MODE_NOINFO = 0x200,
    ROAD_MODE_CONVERTED = 0x400,
    ROAD_MODE_SCE = 0x4000,      // named-value mode (RoadInitSCE): names reach the reader as written
    ROAD_MODE_SCE7 = 0x20000,    // writing mark: named-value texts are made in the road file's form
    ROAD_MODE_BULK2 = 0x40000,
    ROAD_MODE_BULK3 = 0x80000,
    ROAD_MODE_REFFORM = 0x800000,   // messages print ids and positions in reference form
    ROAD_MODE_UPDSUSP = 0x2000000,  // roadUpdate suspended
    ROAD_MODE_PEND130 = 0x4000000,  // the road file read needs its 13.0 conversion
    ROAD_MODE_MSGSUSP = 0x8000000,  // message buffer suspended
    ROAD_MODE_KEEPMSG = 0x10000000, // messages are kept with the road (and written to its file)
    ROAD_MODE_PEND110 = 0x20000000, // the road file read needs its 11.0 conversion: longitudinal
                                    // references are handed out as stored
    ROAD_MODE_CONPATHCONV = 0x40000000 // junction connector paths read, to become junction links
};
// The road file reader's marks: ROAD_MODE_BULK while it reads, ROAD_MODE_BULK2 while it reads
// the sections.
enum { ROAD_MODE_READING = ROAD_MODE_BULK, ROAD_MODE_READSECT = ROAD_MODE_BULK2 };
// File flag word bits.
enum {
    ROAD_FILE_V7 = 0x40,      // a 7.0 file was read
    ROAD_FILE_PERCENT = 0x80, // grades and slopes in percent
    ROAD_FILE_DJGRADIENT = 0x100 // written by library 10.0: Direct junctions' gradients to correct
};
// Driving side (path mode).
enum { ROAD_RIGHTHAND = -1, ROAD_LEFTHAND = 1, ROAD_CENTER = 0, ROAD_SIDE_UNDEFINED = -99 };
// Road speed types.
enum {
    ROAD_SPEED_URBAN = 0, ROAD_SPEED_COUNTRY = 1, ROAD_SPEED_MOTORWAY = 2, ROAD_SPEED_ROUNDABOUT = 3,
    ROAD_SPEED_RAMP = 4, ROAD_SPEED_DIRTTRACK = 5, ROAD_SPEED_USER = 6, ROAD_SPEED_UNDEFINED = 7,
    ROAD_nSpeedTypes = 8
};
enum { ROAD_FILE_VERSION_MAJOR = 14, ROAD_FILE_VERSION_MINOR = 0 };

// One road instance, created by RoadNew.
struct tRoadInst {
    // 1 while the road carries a geographic coordinate system (GCS below, road/core/RoadGCS.h).
    int GCSDefined = 0;

    // ---- state and settings ----
    int Valid = 0;            // 1: consistent, may be evaluated; 0: a step failed or an update is due
    unsigned Finishes = 0;    // raised when a finish makes the road valid again: what an evaluation
                              // handle cached before may have been freed or moved since
    unsigned Mode = 0;        // mode word, ROAD_MODE_*
    int Application = 0;      // who uses the instance (the simulation: 2)
    int Progress = 0;         // 1: the builder reports its progress through RoadProgress
    int FileVersionMajor = 0; // of the road file read last (14 after RoadSetSaved)
    int FileVersionMinor = 0; // 99 counts as current in RoadIsDirty
    unsigned FileFlags = 0;   // ROAD_FILE_*
    int FileMaxUsedObjId = -2; // while a road file is read: its "MaxUsedObjId"; -2 none
    const char *ValueKey = nullptr; // while a reader adds an object: the key of its values
    void *ReadKeys = nullptr;       // while a road file is read and finished: the file keys of the
                                    // objects its update may leave out (roadObjReadKey), owned
    char *Country = nullptr;  // country code ("DEU"), owned
    char *CountryFB = nullptr; // fallback country, owned
    int nMappingLists = 0;
    tRoadMappingList *MappingLists = nullptr;

    // ---- messages ----
    int nErrList = 0;            // error list handed out (RoadGetErrorList)
    tRoadErr *ErrList = nullptr;
    int nMsgTexts[3] = {};       // text lists handed out of warnings, infos, debug texts
    char **MsgTexts[3] = {};
    int nMsg = 0;                // message buffer
    int nErrLost = 0;            // errors not stored because the buffer was full
    int MsgCap = 0;
    tRoadMsg *Msg = nullptr;

    // ---- point search and files ----
    double LinkEPS = 0;       // position tolerance of the point search on links [m]
    double JuncEPS = 0;       // the same on junctions [m]
    int LinkMaxIter = 0;      // iteration limit of the point search on links
    int JuncMaxIter = 0;      // the same on junctions
    void *Buffer[3] = {};     // owned work buffers
    double RoutePointDist = 0; // minimum point distance of digitised route files [m]
    int GeoData = 0;           // 1: the road carries geographic data (a lat/long route file was read)
    char *Creator = nullptr;   // program that made the road, owned
    char **Description = nullptr; // owned NULL-terminated description lines
    char *MsgPrefix = nullptr; // prefix of the file reader's error texts ("Road: "), owned
    double NetworkLength = 0;  // total length of the network [m]
    char *SpeedUnit = nullptr; // unit of the speed-by-type values: "kmh", "mph", else m/s
    double SpeedByType[ROAD_nSpeedTypes] = {}; // default speed per road speed type [m/s], -1 none
    int GCSDefaultMode = 0;    // default method of the geographic projection
    void *GCS = nullptr;       // geographic projection (tRoadGCS), owned
    tRoadVisRec *Vis = nullptr; // road-wide visualisation settings, owned
    double BBox[6] = {};       // min x, y, z, max x, y, z of the network
    double SceneBBox[6] = {};  // the same with a loaded 3D scene
    int nJuncPatches = 0;        // surface patches of Standard junctions (counted by the finish)
    int nInvalidJuncPatches = 0; // those of them that are not valid
    int nBBoxes = 0;           // entries of the builder's bounding-box list
    tRoadLookUp *LookUp = nullptr; // spatial look-up grid of the builder

    // ---- objects ----
    tRoadObjTable Obj = {};    // the object table
    tRoadSlots<tRoadExtFile> ExtFileSlots = {};
    int nCRGFiles = 0, CRGFileCap = 0;
    tRoadCRGFile **CRGFiles = nullptr;       // loaded .crg files
    tRoadSlots<tRoadCTL> CTLSlots = {};           // type 13
    tRoadSlots<tRoadPCC> PCCSlots = {};           // type 14
    tRoadSlots<tRoadBgImageObj> BgImageSlots = {};   // type 1300
    tRoadSlots<tRoadJunctionRec> JuncSlots = {};  // type 20
    tRoadSlots<tRoadLinkRec> LinkSlots = {};      // type 40
    tRoadSlots<tRoadRefLinePriv> GlobalRefLineSlots = {}; // type 50 of kind 3
    int BuilderCount[2] = {};
    tRoadTerrain *Terrain = nullptr;         // terrain settings with the road's default material, owned
    void *Scene = nullptr;                   // loaded 3D scene (OBJ) data
    int PathMode = 0;                        // driving side, ROAD_RIGHTHAND / ROAD_LEFTHAND
    tRoadSlots<tRoadRoute> RouteSlots = {};       // type 1000
    tRoadSlots<tRoadLanePathPriv> LanePathSlots = {}; // type 1003
    tRoadSlots<tRoadCustomPathPriv> CustomPathSlots = {}; // type 1006
    int nMarkerTypes = 0, MarkerTypeCap = 0;
    tRoadMarkerTypeInfo *MarkerTypes = nullptr;
    int nPathMarkers = 0;
    void *TrfSignTypes[257] = {};            // hash table of traffic-sign type names
    unsigned short TrfSignTypeCount = 0;     // the next sign type id (16 bits, read sign-extended)
    tRoadSlots<tRoadCtrlTL> TrfLightCtrlSlots = {}; // type 700
    tRoadSlots<tRoadCtrlRoW> RoWCtrlSlots = {};   // type 701
    tRoadSlots<tRoadNotePriv> NoteSlots = {};         // type 1400
    tRoadSlots<tRoadObjGroupPriv> GroupSlots = {};    // type 1600
    void *EditorList = nullptr;              // filled only by an attached editor
    void *DrawContext = nullptr;             // attached display; NULL: drawing hooks not called
    unsigned BuilderStatus = 0;              // 0x2: the builder's update failed at its last finish
    tRoadDirtyList Dirty[ROAD_nDirtyLists] = {};
    tRoadArena *Arena = nullptr;             // the objects' entries and successor lists (RoadMemory.h)
    tRoadUpdList **UpdLists = nullptr;       // 20 owned update lists (index = phase), NULL-terminated
    tRoadBBoxItemList LSBoxes = {};          // lane-section boxes (builder)
    tRoadBBoxItemList RaisedPBoxes = {};     // boxes of the free raised profiles (builder finish)

    // ---- update run ----
    int UpdWorkPhase = -1; // phase whose list roadUpdate is working through, -1 none
    int UpdWorkIndex = 0;  // index of the pair it is running in that list
    unsigned UpdWalkStamp = 0; // counts the walks of roadUpdateSet
    tRoadUpdList UpdLate = {}; // pairs queued behind the running one during the phase
    tRoadUpdList UpdAside[ROAD_nUpdPhases] = {}; // per phase: queued out of id order, unsorted

    // ---- long work that the interrupt poll may end ----
    int InterruptScope = 0; // reads and finishes under way (nested)
    int Interrupted = 0;    // the poll said stop: they end at their next step
};

inline tRoadObjEntry *roadGetObjEntry(const tRoadInst *road, int id)
{
    return road ? roadObjTableGet(&road->Obj, id) : nullptr;
}

// ---- creation and deletion ----

// A new instance with the library's kinds registered (roadKindsRegisterBuiltIn), the defaults
// and the built-in marker types; NULL when memory runs out.
tRoadInst *RoadNew(void);
// The instance alone, with the defaults and the built-in marker types, for RoadNew, which lies
// above the kinds it registers; NULL when memory runs out.
tRoadInst *roadNewInstance(void);
// Deletes the instance with all its objects; nothing for NULL.
void RoadDelete(tRoadInst *road);
void RoadSetApplication(tRoadInst *road, int kind);
void RoadSetMode(tRoadInst *road, int mode); // 0 -> 0, 1 -> 0x818006, 2 -> 0x10800000

// ---- validity and change state ----

void RoadSetInvalid(tRoadInst *road);

// ---- interruption of long work ----

// The poll that a road read and the builder's finish ask between their steps (entries read,
// objects updated, links given their boxes): non-zero ends the work with ROAD_ERR_INTERRUPTED
// and leaves the road invalid, to be deleted. One for the process (the program installs one
// that reports a noted SIGINT or SIGTERM); NULL, the default: nothing ends them. It is called
// on the thread that reads, so it must only read a flag.
void RoadSetInterruptPoll(int (*poll)(void));
// The installed poll's answer now (0 without one): for the parse of a road file, which is asked
// before the road itself is.
int RoadInterruptPolled(void);
// Inside a read or a finish: 1 once the poll has said stop (it stays so until the outermost of
// them ends), else 0. Outside both: 0, without asking.
int roadInterrupted(tRoadInst *road);
// The begin and end of interruptible work; the end of the outermost clears the mark.
void roadInterruptScopeBegin(tRoadInst *road);
void roadInterruptScopeEnd(tRoadInst *road);
int RoadIsValid(const tRoadInst *road); // the valid flag, -5 for NULL
// Marks a finished road valid; coming from not valid, it counts a finish (Finishes).
void roadSetValid(tRoadInst *road);
// 1 while the road is being built (inside a read or a finish), else 0: an edit that needs a
// whole road is refused then.
int roadUnfinished(const tRoadInst *road);
int roadHasNo3DObjects(const tRoadInst *road);
int RoadIsEmpty(const tRoadInst *road);
void RoadSetDirty(tRoadInst *road, int dirty);
void RoadSetSaved(tRoadInst *road);
int RoadIsDirty(const tRoadInst *road); // 1 changed, 2 other file version, 0, -110
int RoadGradeAndSlopeInPercentage(const tRoadInst *road);

// ---- driving side, country, message prefix ----

void RoadSetPathMode(tRoadInst *road, int mode);
int RoadGetPathMode(const tRoadInst *road); // -99 for NULL
void RoadSetCountry(tRoadInst *road, const char *code);
void RoadSetCountryFB(tRoadInst *road, const char *code);
char *RoadGetCountry(tRoadInst *road);   // a copy the caller frees (own string in edit mode)
char *RoadGetCountryFB(tRoadInst *road); // the same
void RoadSetErrorMsgPrefix(tRoadInst *road, const char *prefix);
const char *RoadGetErrorMsgPrefix(const tRoadInst *road); // own string; "" for NULL

// ---- speed by road speed type ----

int RoadSetSpeedByTypeUnit(tRoadInst *road, const char *unit);
char *RoadGetSpeedByTypeUnit(tRoadInst *road);
int RoadSetSpeedByType(tRoadInst *road, int type, double value);
double RoadGetSpeedByType(const tRoadInst *road, int type);
double RoadGetSpeedByTypeMS(const tRoadInst *road, int type);
int RoadGetSpeedType(tRoadInst *road, int objId);
int RoadSetSpeedType(tRoadInst *road, int objId, int speedType);
void RoadCopyLocalizedSettings(const tRoadInst *src, tRoadInst *dst);

// ---- mapping lists of the file conversion ----

// Appends a mapping record with copies of two NULL-terminated lists; 0, -1, -4.
int RoadAddMappingList(tRoadInst *road, int kind, const char *const *from, const char *const *to);
void RoadDeleteMappingLists(tRoadInst *road);

// ---- geographic conversions ----

// Position in the road's frame => (latitude, longitude [rad], elevation [m]) by the road's
// global coordinate settings. 0, or ROAD_ERR_NO_GCS when the road has none (or road is NULL).
int Roadxyz2lleRad(tRoadInst *road, const double xyz[3], double lle[3]);
// (latitude, longitude [rad], elevation [m]) => position in the road's frame; results as above.
int Roadlle2xyzRad(tRoadInst *road, const double lle[3], double xyz[3]);

// Projection settings exchanged with a road (angles in degrees, positions latitude, longitude,
// elevation).
struct tRoadGCSProjection {
    int Method;            // 0 FlatEarth, 1 GaussKrueger, 2 PROJ, 3 unknown
    char *ProjString;      // PROJ definition (method 2); from RoadGetGCSProjection: caller frees
    int UseOffset;         // method 2: 1 when Offset applies
    double RefPointXYZ[3]; // reference point in the road's frame [m]
    double RefPointLLE[3]; // the same as latitude, longitude [deg] and elevation [m]
    double Offset[4];      // method 2: x, y, z [m] and an angle [deg]
};
// Fills proj from the road's global coordinate settings; 0, or ROAD_ERR_NO_GCS when the road has
// none (or road is NULL; proj untouched).
int RoadGetGCSProjection(tRoadInst *road, tRoadGCSProjection *proj);

// ---- library settings ----

extern const char RoadLibVersion[]; // version text of the road library ("14.0")

// Hands the data-pool directories in which road files are looked up to the library: copies of
// the non-empty entries of a NULL-terminated list, in order (NULL: the list stays as it is).
void RoadSetDataDirectories(const char *const *dirs);
// The directories last set: a NULL-terminated list owned by the library, valid until the next
// RoadSetDataDirectories or RoadCleanup (an empty list until then).
const char *const *RoadGetDataDirectories(void);
// 1 and a fresh copy of the path to use in *found (the name as given, or under the first data
// directory where it exists); 0 and NULL otherwise.
int RoadCheckPath(const char *name, char **found);
// Frees what the library holds (the directory list).
void RoadCleanup(void);

// ---- progress hooks (library-wide; the defaults do nothing and return 0) ----

typedef int (*tRoadProgressFunc)(const char *msg, double fraction);
typedef int (*tRoadProgressInitFunc)(const char *title, int count, int total);
typedef int (*tRoadProgressCleanupFunc)(void);
typedef int (*tRoadProgressSetTitleFunc)(const char *title);
extern tRoadProgressFunc RoadProgress;
extern tRoadProgressInitFunc RoadProgressInit;
extern tRoadProgressCleanupFunc RoadProgressCleanup;
extern tRoadProgressSetTitleFunc RoadProgressSetTitle;
void RoadSetProgressBarCallback(tRoadProgressFunc fn); // NULL changes nothing
void RoadSetProgressBarInitCallback(tRoadProgressInitFunc fn);
void RoadSetProgressBarCleanupCallback(tRoadProgressCleanupFunc fn);
void RoadSetProgressBarSetTitleCallback(tRoadProgressSetTitleFunc fn);
tRoadProgressFunc RoadUnsetProgressBarCallback(void); // the default back, which is returned
tRoadProgressInitFunc RoadUnsetProgressBarInitCallback(void);
tRoadProgressCleanupFunc RoadUnsetProgressBarCleanupCallback(void);
tRoadProgressSetTitleFunc RoadUnsetProgressBarSetTitleCallback(void);

// ---- display and drawing hooks (library-wide, for an attached display program) ----

extern int (*RoadGetMarkerDspList)(int type, int a, double b);                  // -1
extern int (*RoadGetGeometryTexture)(const char *fname, double min[3], double max[3],
                                     int *textureId); // box (0,-2.5,0)..(5,2.5,5), id -1; 0
extern int (*RoadGetTrfLightDspList)(int kind, float *width, float *height);    // 0.3, 1.0; -1
extern int (*RoadGetTrfSignDspList)(const char *name, const char *variant, double width,
                                    double height, float *w, float *h);        // 0.5, 0.5; -1
extern int (*RoadGetRoadPaintingTexture)(const char *text, int colour);         // -1
extern int (*RoadGetBgImageDspList)(const char *fname, double dspValue, int dspMode,
                                    int *handle, int *width, int *height);      // 50, 50; -1
// Height off the road surface: the loaded scene's when there is one, else -1.
extern int (*roadGetTerrainZ)(tRoadInst *road, double x, double y, double *z, double *normal);
extern int (*roadDrawGetJArmSymWL)(tRoadInst *road, int flag, double *width, double *length);
extern void (*roadDrawAddObject)(tRoadInst *road, tRoadObjEntry *entry);
extern void (*roadDrawDelObject)(tRoadInst *road, tRoadObjEntry *entry);
extern void (*roadDrawDelete)(tRoadInst *road);
extern void (*RoadDeleteAllObjectHandlesExcept)(tRoadInst *road, int id);

// ---- helpers for the kind modules ----

char *roadStrDup(const char *str, const char *fallback); // copy of str, else of fallback, else NULL
enum { ROAD_CPYSTR_REPLACE = 1, ROAD_CPYSTR_UNQUOTE = 2 };
void roadCpyStr(const char *src, char **dst, int flags);
char *roadInt2Str(int value);    // "%d"; the caller frees
char *roadDbl2Str(double value); // 15 significant digits
char *roadFlt2Str(double value); // 6 significant digits
unsigned roadHashFcn(const char *name);
int roadIsLittleEndian(void);
void roadSetVerbose(int *sw, int verbose);
double roadConvertDistance(double x, const char *from, const char *to);
double roadConvertSpeed(double x, const char *from, const char *to);
double roadConvertMass(double x, const char *from, const char *to);
char **roadStrListDup(const char *const *list); // copy of a NULL-terminated list, NULL for NULL
void roadStrListFree(char **list);

// Road kinds: what each type of road object brings to the core. A kind module (reference lines,
// links, lanes, junctions, paths, routes, objects ...) fills one record per type code at start-up
// with roadKindRegister: its public record, its add, get, set and delete, its update, and the
// facts of its records that the core's generic rules ask for. The core dispatches through these
// records only. Every entry says what a missing one answers. Registration is process-wide and
// done before any road exists; nothing here runs per cycle.
#pragma once

struct tRoadInst;
struct tRoadObjEntry;
struct tRoadObjInfo;
struct tRoadUpdList;
struct tRoadIdList;
struct tRoadVisRec;
struct tRoadMaterialPriv;
struct tRoadMaterial;

// Arguments of a kind's add, as the facade passes them (which ones a kind reads is its own).
struct tRoadAddArgs {
    int ParentId;  // parent object, -1 none
    int AuxArg;    // second parent or index
    int Type;      // type code asked for
    void *Record;  // the kind's public record (may be NULL for kinds without one)
    int ExtraArg;  // depends-on object or further argument
    int RelatedId; // related object
    int Id;        // wanted object id, -1 automatic
};

// Where an object lies along s, for the longitudinal conversions.
struct tRoadLonRange {
    double a, b;    // the object's range on its reference line [m]
    int d;          // direction along the line: +1, or -1 for paths running against it
    double Length;  // the object's own length (its references 1 and 3 count from it) [m]
    int LinkNodes;  // 1: the references 2 and 3 count from the link nodes s0, s1 below
    double s0, s1;  // link-node positions on the link reference line [m]
    double LineLength; // length of the reference line the object lies on [m]
    int NoClamp;    // 1: positions relative to it are never clamped (segments)
};

struct tRoadKind {
    // ---- public record ----
    int RecordSize; // bytes of the public record; 0: roadMemCallocRoadObject answers -1
    void (*FreeContent)(tRoadInst *road, int type, void *record); // missing: owns nothing

    // The kind's own consistency check of an entry behind the id check (a segment's reference
    // line holds it); 0 or a negative code (-14 "parent object error"); missing: passes.
    int (*Check)(tRoadInst *road, const tRoadObjEntry *e);

    // ---- facade ----
    int (*Add)(tRoadInst *road, const tRoadAddArgs *args);               // missing: -1
    int (*Get)(tRoadInst *road, int id, void *record, void *extra);      // missing: -1
    int (*Set)(tRoadInst *road, int id, void *record, int dependsOnId);  // missing: -1
    int (*Delete)(tRoadInst *road, int id);     // with its children; 0 or negative; missing: nothing
    void (*DeleteAll)(tRoadInst *road);         // every object of the kind (RoadDelete); missing: nothing
    int (*InternalId)(tRoadInst *road, const tRoadObjEntry *e);   // index in its kind; missing: -1
    int (*GetInfo)(tRoadInst *road, const tRoadObjEntry *e, void *info); // link or junction info; missing: -1
    int (*NextObjId)(tRoadInst *road, const tRoadObjEntry *e, int direction); // neighbour; missing: -1
    int (*CtrlRoWObjId)(tRoadInst *road, const tRoadObjEntry *e); // right-of-way controller; missing: -1
    // Flag word: 0 with *flags, -1 when the kind has none for this object; missing: "invalid object".
    int (*GetFlags)(tRoadInst *road, const tRoadObjEntry *e, unsigned *flags);
    int (*SetFlags)(tRoadInst *road, tRoadObjEntry *e, int on, unsigned mask); // missing: as GetFlags
    int (*GetSpeedType)(const tRoadObjEntry *e);          // missing: 7 (undefined)
    int (*SetSpeedType)(tRoadObjEntry *e, int speedType); // 0; missing: -1
    tRoadVisRec **(*VisHolder)(tRoadObjEntry *e); // own visualisation record; missing: none
    // Material slot slot of the object (how the slot number counts is the kind's own), NULL
    // for a slot the object has not; missing: the type has no material slots.
    tRoadMaterialPriv **(*Material)(tRoadObjEntry *e, int slot);
    // The kind's own setting of a material, in place of the plain copy into the slot that
    // Material gives (a marking offers it to its chain first, a painting takes its texture id
    // after); 0 or negative; missing: the plain copy.
    int (*SetMaterial)(tRoadInst *road, tRoadObjEntry *e, int slot, const tRoadMaterial *mat);

    // ---- types, parents and dependencies ----
    int (*SubKind)(const tRoadObjEntry *e); // reference lines: ROAD_RL_*; missing: -1
    // Reference lines of kind 1: 1 when it is a junction arm's boundary line; missing: 0.
    int (*IsArmBoundary)(const tRoadObjEntry *e);
    // The reference line the object owns or runs on (link, junction link, path); missing: NULL.
    tRoadObjEntry *(*RefLine)(tRoadInst *road, const tRoadObjEntry *e);
    // Reference lines: the object that owns the line (link, junction link or junction, path);
    // missing: NULL (global line).
    tRoadObjEntry *(*Owner)(tRoadInst *road, const tRoadObjEntry *e);
    int (*GetDependsOn)(tRoadInst *road, const tRoadObjEntry *e); // id held in the record; missing: -1
    // Stores a new depends-on id (with the kind's own position keeping); 0 or negative;
    // missing: -1 (the kind has no depends-on object).
    int (*SetDependsOn)(tRoadInst *road, tRoadObjEntry *e, int onId, int oldOnId, int keepPosition);
    // The kind's own dependency check (2D support points); 0 or -10; missing: refused (-10).
    int (*CheckDependsOn)(tRoadInst *road, const char *msg, tRoadObjEntry *parent, int onId);
    int (*LonRange)(tRoadInst *road, const tRoadObjEntry *e, tRoadLonRange *r); // 0; missing: -1
    // t of a lateral reference at s (lane topology owners: of their lane topology; lanes and
    // paths: their own offset), with the width it refers to (0 for a border or a line); 0;
    // missing: -1.
    int (*LatRefOffset)(tRoadInst *road, const tRoadObjEntry *e, double s, int latRef, double *t,
                        double *width);
    // Lateral reference of a public record; 0 with *latRef; missing: not checked.
    int (*PublicLatRef)(int type, const void *record, int *latRef);
    int (*LonRefLimit)(const tRoadObjEntry *e); // 205, 604: from the record; missing: the table
    // Reference lines: the stored length and the length from which end references of kind 3
    // count (the stored length for the second form of line, its first element's end otherwise);
    // 0; missing: -1 (roadCheckPosDef leaves the definition alone).
    int (*PosDefLengths)(const tRoadObjEntry *e, double *stored, double *ref3);
    void *(*ItemList)(tRoadObjEntry *e, int index); // reference lines: list 0..14; missing: NULL
    int (*DependenciesFinish)(tRoadInst *road, tRoadObjEntry *e); // after a bulk load; missing: nothing

    // ---- update ----
    // Phases: fills phases[20], returns the main phase; missing: the core's table by type code.
    int (*Phases)(tRoadInst *road, const tRoadObjEntry *e, int phases[20]);
    // Recomputes the object in phase (background images: -1 = the refresh before the phases);
    // 0 or negative (negative marks the object invalid); missing: a failure.
    int (*Update)(tRoadInst *road, tRoadObjEntry *e, int phase);
    void (*Updated)(tRoadInst *road, tRoadObjEntry *e); // change bits beyond the core's; missing: none
    // Adds the kind's successor pairs to the object's own lists (roadUpdateSuccList); 0; the core
    // adds those it sees from the tree (the parent rule, the road-wide tasks). Missing: none.
    int (*Successors)(tRoadInst *road, tRoadObjEntry *e);
    // Adds the pairs whose successor lists must name the object, one list per phase of it
    // (lists[0..19]); the core adds its mirror of the parent rule. Missing: none.
    int (*Predecessors)(tRoadInst *road, const tRoadObjEntry *e, tRoadUpdList *lists);
    // Takes the object out of the successor lists in place of the core's mirror (2D support
    // points); missing: the core's removal.
    int (*DependenciesDelete)(tRoadInst *road, tRoadObjEntry *e);
    // Objects refreshed together with this one beyond its children (a link's profiles, a lane's
    // aligned reference points); missing: none.
    int (*RefreshAlso)(tRoadInst *road, const tRoadObjEntry *e, tRoadIdList *ids);
    // Objects whose lists follow a topology change of this one (the links at a junction's arms,
    // the junctions at a link's nodes); missing: none.
    int (*RefreshNeighbours)(tRoadInst *road, const tRoadObjEntry *e, tRoadIdList *ids);

    // ---- positions, ranges and children ----
    int (*XY)(tRoadInst *road, tRoadObjEntry *e, double f, double xy[2]);         // missing: -1
    int (*XYOnCenter)(tRoadInst *road, tRoadObjEntry *e, double f, double xy[2]); // missing: -1
    int (*ChildIds)(tRoadInst *road, tRoadObjEntry *e, tRoadIdList *ids);  // missing: none (0)
    int (*Node1DIds)(tRoadInst *road, tRoadObjEntry *e, tRoadIdList *ids); // missing: -1
    int (*Range)(tRoadInst *road, tRoadObjEntry *e, int pathLocal, double *s0, double *s1); // -1
    int (*ObjInfo)(tRoadInst *road, tRoadObjEntry *e, tRoadObjInfo *info);  // missing: -1
    int (*TruePosition)(tRoadInst *road, tRoadObjEntry *e, double start[2], double end[2]); // -1
    int (*RotPositions)(tRoadInst *road, tRoadObjEntry *e, double **points, double **angles,
                        int flag); // count; missing: -1
    int (*RefLineSUV)(tRoadInst *road, tRoadObjEntry *e, double s, double suv[3][3]); // missing: -1
};

// Installs the kind of a type code (copied); 0, -1 for a type code not valid for entries.
int roadKindRegister(int type, const tRoadKind *kind);
void roadKindUnregister(int type); // the type has no kind again
// Installs the kind of a type code unless one is installed already (so that a stand-in installed
// first stays); 0, 1 when the type had a kind, -1 for a type code not valid for entries.
int roadKindRegisterDefault(int type, const tRoadKind *kind);
// Installs the kinds built into the library for the type codes that have none yet; RoadNew
// runs it, so a road always finds them.
void roadKindsRegisterBuiltIn(void);
// The kind of a type code: an empty record (every entry missing) when none is registered.
const tRoadKind *roadKindGet(int type);

// Services of the road subsystems that keep instance data outside the object table (scene,
// external files, sign types, terrain, look-up grid, projection, groups, named values) and the
// road-wide update tasks; their modules fill them at start-up.
struct tRoadServices {
    int (*Task[6])(tRoadInst *road); // road-wide update tasks by task id; missing: nothing
    void (*ObjGroupRemoveFromAll)(tRoadInst *road, tRoadObjEntry *e); // missing: nothing
    void (*FreeObjectContentSCE)(void *content, int type); // missing: nothing beyond free
    void (*FreeVisualizationSCE)(void *sce);               // missing: nothing beyond free
    void (*FreeMaterialSCE)(void *sce);                    // missing: nothing beyond free
    void (*OBJDeleteData)(tRoadInst *road);                // 3D scene; missing: nothing
    int (*OBJGetZ)(tRoadInst *road, const double xy[2], double *z, void *info); // missing: -1
    void (*DeleteExtFiles)(tRoadInst *road);               // missing: the slot array is freed
    void (*DeleteTrfSignTypeTable)(tRoadInst *road);       // missing: nothing
    void (*DeleteTerrain)(tRoadInst *road);                // missing: nothing
    // The slot of the road's default material (the terrain's), made when missing; NULL
    // without memory. Missing: the road has no default material (-1 for its get and set).
    tRoadMaterialPriv **(*DefaultMaterial)(tRoadInst *road);
    void (*DeleteLookUpStruct)(tRoadInst *road);           // missing: nothing
    void (*GCSDelete)(void *gcs);                          // missing: nothing
    void (*DeleteEditorList)(tRoadInst *road);             // missing: nothing
    // Visits the sensor objects of every link's reference line, then of every junction's, then
    // of every global one (records beginning with x and y); missing: none.
    void (*SensorObjects)(tRoadInst *road, void (*visit)(void *ctx, void *obj, int type),
                          void *ctx);
};
extern tRoadServices Road_Services;

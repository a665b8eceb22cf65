// Asset-info files: the descriptions ("Lumivista-AssetInfo 1.0") that come with the 3D assets of
// the visualisation program, read with the values their parent files hand down, and the bounding
// box written back into one. Read at test-run start from one thread at a time; nothing here runs
// in the cycle.
#pragma once

// Message hook of the reader: gets one finished text; NULL drops the message.
typedef void (*tAssetInfoLogFunc)(const char *text);

// What AssetInfoNew reads.
enum tAssetInfoReadFlags {
    AssetInfo_ReadGeneral = 1,    // parent, node hierarchy, object class, bounding box
    AssetInfo_ReadQuantities = 2, // the declared quantities
    AssetInfo_ReadAll = -1        // also pivot, frames, assets, lights, light signals, debug flag
};

// Results of AssetInfoNew.
enum tAssetInfoResult {
    AssetInfo_Ok = 0,
    AssetInfo_ErrAlloc = -1,     // out of memory, or syntax errors in a file
    AssetInfo_ErrIdent = -2,     // wrong "FileIdent" or "FileCreator"
    AssetInfo_ErrSource = -3,    // no output pointer, or neither file nor buffer
    AssetInfo_ErrNotFound = -4,  // file not found or unreadable
    AssetInfo_ErrParent = -5,    // a parent not found
    AssetInfo_ErrCycle = -6,     // the parents lead back to one already read
    AssetInfo_ErrHierarchy = -7  // a parent of another node hierarchy
};

// Scope of a declared quantity.
enum tAssetInfoScope {
    AInfoScope_Invalid = 0,
    AInfoScope_Instance = 1, // one per placed asset
    AInfoScope_Global = 2    // one shared by every asset of the file
};

// Kind of a declared quantity.
enum tAssetInfoQuantKind {
    AInfoKind_Invalid = 0,
    AInfoKind_LightSignalMask = 1, // bits switching light signals
    AInfoKind_Transform = 2        // translations and rotations of nodes
};

// Axes a transform drives, as bit flags.
enum tAssetInfoAxis {
    AInfoAxis_tx = 1,
    AInfoAxis_ty = 2,
    AInfoAxis_tz = 4,
    AInfoAxis_rx = 8,
    AInfoAxis_ry = 16,
    AInfoAxis_rz = 32
};

// Where a description comes from.
struct tAssetInfoSource {
    const char *FName;       // file, relative names looked up in the search paths; or NULL
    const char *Buffer;      // a whole file's text, used when FName is NULL
    int Flags;               // tAssetInfoReadFlags, or-ed
    tAssetInfoLogFunc Error; // error hook, or NULL
    tAssetInfoLogFunc Warn;  // warning hook, or NULL
};

struct tAssetInfoFrame {
    char *Name;    // frame name (owned)
    double Pos[3]; // position [m]
    double Rot[3]; // rotation [deg]
};

struct tAssetInfoSurface {
    char *Name;                // surface name (owned)
    const char *MaterialFName; // material file ("" when missing)
    const char *ObjectClass;   // class of the surface
};

struct tAssetInfoAsset {
    char *Name;                   // component name (owned)
    const char *FName;            // its file
    const char *Frame;            // frame it hangs on
    double Pos[3];                // position [m]
    double Rot[3];                // rotation [deg]
    double Scale[3];              // scale factors, 1 1 1 when missing
    const char *ObjectClass;      // its class
    int nSurfaces;                // entries of Surfaces
    tAssetInfoSurface *Surfaces;  // its surfaces (owned)
};

struct tAssetInfoProjLight {
    char *Name;        // projected light name (owned)
    const char *FName; // its file
    const char *Frame; // frame it hangs on
    double Pos[3];     // position [m]
    double Rot[3];     // rotation [deg]
    double Scale[3];   // scale factors, 1 1 1 when missing
};

struct tAssetInfoLightSignal {
    char *Name;                    // light signal name (owned)
    const char **ProjectedLights;  // lines of its "ProjectedLights" text (array owned), or NULL
    const char **EmissiveSurfaces; // lines of its "EmissiveSurfaces" text, or NULL
};

// One element of a light-signal mask: bit BitIndex switches the light signal Name.
struct tAssetInfoLightBit {
    unsigned char BitIndex;  // bit of the mask, 0 .. 31
    const char *Name;        // light signal it switches
    tAssetInfoLightBit *Next; // next element (owned), NULL at the end
};

struct tAssetInfoQuantity {
    char *Name;                // quantity name (owned)
    int Scope;                 // tAssetInfoScope
    int Kind;                  // tAssetInfoQuantKind
    tAssetInfoLightBit Lights; // light-signal mask: first element inline (Name NULL: none)
    unsigned char Axes;        // transform: tAssetInfoAxis flags
    const char **Nodes;        // transform: lines of its "Nodes" text (array owned), or NULL
};

struct tAssetInfoPriv;

// One description. Strings that are not marked owned point into the description's parameter
// handle and live as long as it.
struct tAssetInfo {
    const char *ParentFName;     // file of the parent description ("" none)
    const char *NodeHierarchy;   // type of node hierarchy
    const char *ObjectClass;     // class of the asset
    double Bbox[6];              // corner 1 x, y, z, corner 2 x, y, z [m]
    double DriverPivotPos[3];    // driver pivot position [m]
    double DriverPivotRot[3];    // driver pivot rotation [deg]
    int nFrames;
    tAssetInfoFrame *Frames;
    int nAssets;
    tAssetInfoAsset *Assets;
    int nProjLights;
    tAssetInfoProjLight *ProjLights;
    int nLightSignals;
    tAssetInfoLightSignal *LightSignals;
    int nQuantities;
    tAssetInfoQuantity *Quantities;
    int SaveNode;                // "Debug.SaveNode" on
    tAssetInfoPriv *Priv;        // parameter handle, file name, hooks
};

// ---- search paths ----

// Replaces the search paths from the data pools (NULL-terminated) and the mount names
// (NULL-terminated, or NULL): per pool that is no vehicle project (no "Templates/Car") its
// "Lumivista/<mount>" directories and its "Lumivista/data", then the core pool's "data".
void AssetInfoSetDatapools(char *const *pools, char *const *mounts);
// Copies of the search paths, NULL-terminated, or NULL when there are none; the caller frees
// the strings and the array.
char **AssetInfoGetDatapools(void);

// ---- descriptions ----

// Reads the description of src (with its parents) into *out: AssetInfo_Ok, or a negative
// tAssetInfoResult with *out untouched. Messages go to the source's hooks.
int AssetInfoNew(const tAssetInfoSource *src, tAssetInfo **out);
// Frees a description with everything it holds; nothing for NULL.
void AssetInfoDelete(tAssetInfo *info);

// "tx", "ty", "tz", "rx", "ry", "rz" for one tAssetInfoAxis flag, else "".
const char *AInfoTranformAxisToString(int axis);

// Writes the box (in the order of tAssetInfo.Bbox) into the description's file as
// "General.Bbox"; the file keeps its own keys only, so what its parents hold still reaches it
// from them. 0, or -1 (reported through the hooks).
int saveBoundingBox(tAssetInfo *info, const double box[6]);

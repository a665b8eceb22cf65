// The quantities of the road's 3D assets: the geometry objects whose file is an asset-info file
// declare light-signal masks and node transforms, which the environment publishes in the
// dictionary for maneuvers, expressions, direct access and clients to set. The asset-info reader
// lies above this library and is reached through the hook table Env_AssetInfo, which the
// program fills. Everything here runs at the test-run start; nothing in the cycle.
#pragma once

// Message hook handed to the reader: one finished text.
typedef void (*tEnvAssetLogFunc)(const char *text);

// One quantity as an asset-info file declares it.
struct tEnvAssetQuantDecl {
    const char *Name;   // quantity name in the file
    int Scope;          // tEnvAssetScope
    int Kind;           // tEnvAssetKind
    unsigned char Axes; // transform: tEnvAssetAxis flags
};

// The reader's functions as the environment calls them (the program fills the table).
struct tEnvAssetInfo {
    // Search paths from the data pools and mount names (each NULL-terminated). NULL: none.
    void (*AssetInfoSetDatapools)(char *const *pools, char *const *mounts);
    // The quantity declarations of an asset-info file into *info: 0, or the reader's negative
    // code (messages through the hooks). NULL: no reader, the assets declare nothing.
    int (*AssetInfoNew)(const char *fname, tEnvAssetLogFunc warn, tEnvAssetLogFunc err, void **info);
    // Declaration i of a description: 0, -1 past the last. NULL: none.
    int (*AssetInfoQuant)(void *info, int i, tEnvAssetQuantDecl *quant);
    // Frees a description. NULL: nothing.
    void (*AssetInfoDelete)(void *info);
};
inline tEnvAssetInfo Env_AssetInfo{};

enum tEnvAssetScope {
    EnvAssetScope_Invalid = 0,
    EnvAssetScope_Instance = 1, // one quantity per geometry object
    EnvAssetScope_Global = 2    // one quantity shared by every object of the file
};

enum tEnvAssetKind {
    EnvAssetKind_Invalid = 0,
    EnvAssetKind_LightSignalMask = 1,
    EnvAssetKind_Transform = 2
};

enum tEnvAssetAxis {
    EnvAssetAxis_tx = 1,
    EnvAssetAxis_ty = 2,
    EnvAssetAxis_tz = 4,
    EnvAssetAxis_rx = 8,
    EnvAssetAxis_ry = 16,
    EnvAssetAxis_rz = 32
};

// One declared quantity and its values.
struct tEnvAssetQuant {
    int ObjId;          // the geometry object that declared it
    char *Name;         // quantity name from the file (owned)
    int Scope;          // tEnvAssetScope
    int Kind;           // tEnvAssetKind
    unsigned Mask;      // light-signal mask: the quantity's value
    unsigned char Axes; // transform: the declared axes (tEnvAssetAxis)
    double tx, ty, tz;  // transform: translations [m]
    double rx, ry, rz;  // transform: rotations [rad]
};

// The geometry objects with asset-info files and their quantities of one test run.
struct tEnvAssets {
    int nObjects;           // entries of ObjIds
    int ObjectsCap;         // room in ObjIds
    int *ObjIds;            // object ids of the geometry objects, each once, in road order (owned)
    int nQuants;            // entries of Quants
    int QuantsCap;          // room in Quants
    tEnvAssetQuant *Quants; // the records (owned)
};
extern tEnvAssets envAssets;

// Collects the road's geometry objects with asset-info files and reads their declarations:
// 0, or -1 (logged; what was found stays until p_Env_AssetInfo_Delete).
int p_Env_AssetInfo_New(void);
// Declares the quantities of every record ("Object.<Name>", "Object.<ObjId>.<Name>").
void p_Env_AssetInfo_DeclQuants(void);
// Points the quantities at a placeholder, frees every record and empties the reader's search
// paths.
void p_Env_AssetInfo_Delete(void);

// The reader's message hooks: the text logged as a warning or an error.
void AssetInfo_LogWarn(const char *text);
void AssetInfo_LogErr(const char *text);

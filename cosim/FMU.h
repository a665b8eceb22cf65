// FMU layer: imports FMUs and serves model classes through FMU proxies. So far it offers what
// the model registry and the core need: start-up, clean-up, the look-up of a proxy for a kind
// that no registered model serves, the test-run hooks and the plug-in interface file. Without
// FMU support the look-up finds no FMU and no class has a proxy.
#pragma once

struct tModelClassDesc;

// Sets up the layer (proxy table of the model classes, lists, error reporting); returns 0.
// The registry calls it once at start-up.
int FMU_Init();

// Frees everything the layer holds (proxy tables, loaded FMUs, open files); returns 0. The
// registry calls it before it frees its own entries.
int FMU_Cleanup();

// The proxy function table of modelClass when a proxy is registered for the class and an FMU
// named kind (a kind name without version) can be found and prepared for it; else NULL. One
// table per class, shared by every FMU kind of that class.
tModelClassDesc *FMU_LookupProxy(unsigned modelClass, const char *kind);

// Reads the layer's settings of the simulation parameters at a real test-run start.
void FMU_TestRun_Start(void);
// Ends the work of every FMU instance at test-run end.
void FMU_TestRun_End(void);

// Writes the plug-in interface file (the model classes an FMU can serve, with the variables and
// keys of their proxies) to path, creating missing directories; creator follows the product
// word in "FileCreator". The write result: 0, or negative after a warning.
int FMU_WritePlugIFs(const char *path, const char *creator);
// 1 when the plug-in interface file at path is missing, unreadable or older than this program
// ("FileVersion" below FMU_PlugIFsVersion), else 0.
int FMU_PlugIFsOutdated(const char *path);
// Version number written as "FileVersion": the program's version as an integer.
extern const int FMU_PlugIFsVersion;

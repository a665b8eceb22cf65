// FMU layer: imports FMUs and serves model classes through FMU proxies. So far it offers what
// the model registry needs: start-up, clean-up and the look-up of a proxy for a kind that no
// registered model serves. Without FMU support the look-up finds no FMU.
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

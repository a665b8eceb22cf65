// GPU coding interface: the user code that a GPU-sensor program runs for a sensor cluster. The
// program itself loads nothing; it reads the library and entry-point names and checks them.
#pragma once

struct tInfo;

enum {
    gpuCodingIF_LibNameSize = 256, // buffer for the library path (fewer than 256 characters)
    gpuCodingIF_FuncNameSize = 40  // buffer for an entry-point name (fewer than 40 characters)
};

// Reads the cluster settings under prefix (keys prefix + ".GPUCoding.LibName",
// ".GPUCoding.FuncNameClusterInit", ".GPUCoding.FuncNameClusterCleanUp") into the caller's
// buffers (sizes above); name is used in messages. Without a library: active 0, buffers empty,
// result 0. With one: active 1, a relative path joined to the project directory; 0, or -1 after
// an error was logged (name too long, entry point missing or too long).
int gpuCodingIF_ReadParamCluster(tInfo *inf, const char *prefix, const char *name, char *libName,
                                 char *funcInit, char *funcCleanUp, unsigned char *active);

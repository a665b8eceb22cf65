// GPU coding interface: the user code that a GPU-sensor program runs for a sensor cluster and
// for each raw-signal sensor. The program itself loads nothing; it reads the library and
// entry-point names, checks them, and sends each sensor's custom parameters in chunks.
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

// The user code of one raw-signal sensor instance.
struct tGPUCodingSensorParams {
    int active;                                            // 1: at least one entry point named
    char FuncNameUserInit[gpuCodingIF_FuncNameSize];       // entry points, "" when none
    char FuncNameUserCleanup[gpuCodingIF_FuncNameSize];
    char FuncNameUserSignalProcessing[gpuCodingIF_FuncNameSize];
    char FuncNameUserSignalGeneration[gpuCodingIF_FuncNameSize];
    char *UserParam;  // custom parameters, one per line each ended by a newline (owned), NULL
    int UserParamLen; // bytes of UserParam without its NUL
};

// Reads the user code of a sensor (keys prefix + "FuncNameUserInit", "FuncNameUserCleanup",
// "FuncNameUserSignalProcessing", "FuncNameUserSignalGeneration", all optional, and the
// multi-line "UserParam", of which lines that are empty or begin with '#' are left out) into
// *p, freeing its earlier text. Without any entry point: active 0, everything cleared. 0, or -1
// after "%s: Expert parameter FuncName %s not valid" (name, value) for a name of 40 characters
// or more, or when memory runs out.
int gpuCodingIF_ReadParamSensor(tInfo *inf, const char *prefix, const char *name,
                                tGPUCodingSensorParams *p);
// Frees the text of *p and clears it.
void gpuCodingIF_FreeSensorParams(tGPUCodingSensorParams *p);

// Sends the custom parameters of sensor sensorIndex as chunks (kind 60) of configuration
// message msgId (45 ultrasonic, 46 radar, 47 lidar): payload sensorIndex, the text's length L
// (int32 little-endian each), then the L bytes of text. seq: running number among the module's
// sensors with user code, count: their number. *msgNo, the module's message counter, numbers
// the first chunk and advances by the chunks sent. 0; -1 for another msgId, when nothing was
// sent or when the link refused a chunk.
int gpuCodingIF_SendCustomParameter(int msgId, int sensorIndex, int seq, int count,
                                    const tGPUCodingSensorParams *p, int *msgNo);
// Send callback of the chunked sender: one chunk message on application channel 1.
void sendChunkZidMsg(const void *data, int length);

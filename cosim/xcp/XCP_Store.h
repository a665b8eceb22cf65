// XCP measurement writer: stores the DAQ records of one ECU, up to 10 streams (one per DAQ
// list) of fixed-size records whose columns are described from the ECU's A2L project, either
// into an MDF 4.1 file of its own (mode 0, named from a template) or into measurement channels
// of the run's result file (mode 1). With thread kind 7 (VKTh_XCP) enabled the operations post
// requests into a ring that a control thread carries out, so that the caller does no file work;
// otherwise every operation works at once. A request carries copies of the texts and A2L
// records it describes, so the caller may free them as soon as the call returns; the A2L project
// handed to Create2 or Renew is kept by reference and must outlive the writer.
#pragma once

#include "core/store/A2L.h"

#include <cstdint>

typedef struct tXCPStore tXCPStore;

enum { XCPStore_nMax = 10, XCPStore_nChannels = 10, XCPStore_DefBufSize = 524288 };
enum { XCPStore_Free = 0, XCPStore_Created = 1, XCPStore_Paused = 2, XCPStore_Running = 3,
       XCPStore_DeleteReq = 4 };

// ---- module ----

int xcpstore_Init(void);        // reads the multi-thread flag of kind 7; 0
int xcpstore_DeclQuants(void);  // declares nothing; 0
void xcpstore_Cleanup(void);    // stops the control thread, deletes every writer
// The core's expansion of a file-name template (letters such as %o, %r; extra asked first, a
// relative result prefixed with the core's base directory), filled by app/; NULL: only the
// writer's own letters are expanded. The result is valid until the next call.
extern const char *(*xcpstore_ExpandPath)(const char *templ,
                                          const char *(*extra)(int letter, int *sanitise));
// Clock of the creation times (seconds since 1970); NULL restores the system's. The previous one.
typedef int64_t (*tXCPStoreTimeFunc)(void);
tXCPStoreTimeFunc xcpstore_SetFct_GetTime1970(tXCPStoreTimeFunc fn);

// ---- writers ----

// mode 1: into the result file's measurement channels, 0: an MDF file of its own; templ NULL:
// "%o/%r/%p_%m_%d_%c"; bufSize <= 0: 524288 bytes per stream. NULL when 10 writers exist.
tXCPStore *xcpstore_Create2(int mode, const char *templ, const tA2L *a2l, int bufSize,
                            const char *ecuName);
tXCPStore *xcpstore_Create(int mode, const char *templ, const tA2L *a2l, int bufSize);
const char *xcpstore_SetECUName(tXCPStore *s, const char *name); // the stored copy
int xcpstore_Setup(tXCPStore *s);  // mode 0: creates the file; 0, or -1 logged
// A new file for the same writer: name NULL new name from the template, "::keep::" the same name
// with a counter, another text a new name (the template when the writer has none).
int xcpstore_Renew(tXCPStore *s, const char *name, const tA2L *a2l);
int xcpstore_Delete(tXCPStore *s);
int xcpstore_Sync(tXCPStore *s, double timeout); // pending requests after waiting at most timeout
int xcpstore_Run(tXCPStore *s);
int xcpstore_Pause(tXCPStore *s);
int xcpstore_End(tXCPStore *s, double time);
const char *xcpstore_GetFile(tXCPStore *s); // valid until the next call
void xcpstore_InfoPrint(tXCPStore *s);
int xcpstore_GetStatus(const tXCPStore *s); // XCPStore_*; -1 for NULL

// ---- streams ----

// A stream of records of recSize bytes; flags: 1 compressed, 3 compressed and transposed.
// The stream index 0..9, or -1 when 10 are open.
int xcpstore_Open(tXCPStore *s, int recSize, int flags, const char *srcName, const char *srcPath);
int xcpstore_ConfigMS(tXCPStore *s, int ch, const tA2L_Measurement *ms, const tA2L_CompuMethod *conv,
                      uint32_t base, int cnType, int syncType, int cnFlags);
// As ConfigMS for records made for this call: the writer takes them over (frees them).
int xcpstore_ConfigTmpMS(tXCPStore *s, int ch, tA2L_Measurement *ms, tA2L_CompuMethod *conv,
                         uint32_t base, int cnType, int syncType, int cnFlags);
int xcpstore_ConfigCHAR(tXCPStore *s, int ch, const tA2L_Characteristic *c,
                        const tA2L_CompuMethod *conv, uint32_t base, int cnType, int syncType,
                        int cnFlags);
// Every variable of the writer's project at addresses [lowAddr, highAddr) (of extension ext, any
// when ext < 0), at (address - base) of the record.
int xcpstore_ConfigA2L(tXCPStore *s, int ch, uint32_t lowAddr, uint32_t highAddr, uint32_t base);
int xcpstore_ConfigA2LExt(tXCPStore *s, int ch, uint32_t lowAddr, uint32_t highAddr, uint32_t base,
                          int ext);
int xcpstore_ConfigVecSize(tXCPStore *s, int ch, int size);
// Bytes taken: 0 unless running and ch valid; length for a stream not open yet.
int xcpstore_Write(tXCPStore *s, int ch, const void *data, int length);
int xcpstore_Flush(tXCPStore *s, int ch, double time);
int xcpstore_Close(tXCPStore *s, int ch, double time);

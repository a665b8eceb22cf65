// Result storage, inside: the module settings and file registry shared by the DStore*.cpp
// files, the format helpers (record builders, headers, info file) and the save steps that the
// sampling side and the writer thread call. Not for other modules.
#pragma once

#include "core/store/DStore.h"

#include <atomic>
#include <cstdint>
#include <pthread.h>
#include <sys/types.h>

// Module settings and registry (one set for the whole program).
struct tDStoreModule {
    double DeltaT;                   // simulation step [s]; 0 until DStoreSetDeltaT
    double StartTime;                // absolute start [s since 1970] for MDF headers
    tDStoreTimeFunc GetTime1970;     // current time [whole s since 1970]
    int64_t MaxFileSize_B;           // size limit of one result file [bytes]
    int WriteSize_B;                 // largest chunk written at once; < 0: no limit [bytes]
    int WriteTaskDelay_us;           // pause of the writer thread after each pass [us]
    char ToolID[DSTORE_TOOLID_SIZE]; // texts of MDF file headers
    char ToolVersion[DSTORE_TOOLVER_SIZE];
    int MultiThreaded;                    // 1: the writer thread does the file work
    tDStoreFNameFunc GlobalFNameFunc;     // name function of files without their own
    tDStoreFile *Files[DSTORE_MAX_FILES]; // every object, in creation order
    int nFiles;
    tQORMutex *FilesLock;  // guards Files, nFiles, activation, WriteThreadActive
    int WriteThreadActive; // 1 while the writer thread exists
    tDStoreFile *ActiveFiles[DSTORE_MAX_FILES]; // files the writer thread works on
    int nActiveFiles;
    int nMaxSizeReached; // files closed at the size limit since the limit was last set
};
extern tDStoreModule DStoreMod;

// The largest byte count below 2^63 that a double holds exactly: "unlimited".
constexpr int64_t DStoreUnlimited = 9223372036854774784LL;

// Fields shared between the producer, the simulation thread and the writer thread are plain
// record fields; every access from more than one thread goes through these.
template <typename T>
inline T dsLoad(T &field)
{
    return std::atomic_ref<T>(field).load(std::memory_order_acquire);
}
template <typename T>
inline void dsStore(T &field, T value)
{
    std::atomic_ref<T>(field).store(value, std::memory_order_release);
}

const char *DStoreFormatName(int format);  // "erg", "fortran", "ascii", "mdf4.1", "unknown"
const char *DStoreFormatExt(int format);   // ".erg", ".dat", ".mf4"
int DStoreEntrySize(const tDDictEntry *e); // bytes of a column in a binary record (0: none)
// A zeroed ring buffer with every page already mapped; NULL when memory runs out.
char *DStoreAllocRing(int bytes);
// The tool channels' results buffer: zeroed and page aligned, its first pages mapped here and
// the rest by a helper thread while the start goes on, so that neither the start nor the cycle
// waits for the kernel's page faults; nothing in the cycle waits for the helper. NULL when
// memory runs out.
char *DStoreAllocResBuf(tDStoreFile *file, int bytes);
// The helper thread that has the kernel map the results buffer's pages while the start goes
// on. It asks for them by madvise(MADV_POPULATE_WRITE), which maps a page as a write would but
// writes nothing and leaves a page that is already mapped as it is: the helper never touches a
// byte of the buffer, and a writer that gets ahead of it neither waits nor loses what it wrote,
// it only takes the fault of its page itself.
struct tDStorePrefault {
    char *Buf = nullptr;
    size_t Bytes = 0;
    std::atomic<bool> Stop{false}; // set when the buffer is to go: the helper ends at its next step
    pthread_t Thread{};
    pid_t Owner = 0; // the process whose helper it is: a forked child has none
    int Advice = 0;  // DStorePopulateAdvice when the buffer was made
};
// The madvise advice that populates the buffer's pages (a test sets one the kernel
// refuses, as a kernel before 5.14 refuses MADV_POPULATE_WRITE, to reach the fallback).
extern int DStorePopulateAdvice;
void DStoreFreeResBuf(tDStoreFile *file); // the helper stopped and joined first
void DStoreFinishMapping(tDStoreFile *file); // waits for the helper's end (never in the cycle)
int DStoreEntryGroup(const tDDictEntry *e); // column group 0..5, 6: no column

// ---- record builders (one record at p, VecSize bytes) ----

void DStoreBuildBinary(const tDStoreChannel *ch, char *p);  // erg and mdf4.1 (DStore_Erg.cpp)
void DStoreBuildFortran(const tDStoreChannel *ch, char *p); // DStore_Ascii.cpp
void DStoreBuildAscii(const tDStoreChannel *ch, char *p);   // DStore_Ascii.cpp

// ---- file headers and the result info file ----

int DStoreWriteErgHeader(tDStoreFile *file);               // 16 bytes; nBytesWritten = 16; 0 or -1
int DStoreWriteAsciiHeader(tDStoreFile *file);             // the three header lines; 0 or -1
void DStoreMakeFormatInfo(tDStoreFile *file, tInfo *info); // format keys at the top of info
bool DStoreWriteErgInfo(tDStoreFile *file, int final); // FName + ".info"; false: not written
// The info file of the save about to be opened, as text in OpenInfo (caller's thread).
void DStorePrepareOpenInfo(tDStoreFile *file);

// ---- save steps (DStore_Save.cpp) ----

// Writes one chunk of a channel. 0, or -1 (logged unless records were dropped meanwhile).
int DStoreWriteBufferCh(tDStoreFile *file, tDStoreChannel *ch);
// 1 when the save is complete or the file reached its size limit, else 0.
int DStoreFileSizeLimitReached(tDStoreFile *file);
// Inline writing (no writer thread) after a record was put into ch during a save.
void DStoreWriteInline(tDStoreFile *file, tDStoreChannel *ch);

// Opens the MDF stream of a channel of an open MDF file, compressed as the channel asks, with
// the chunk size of the writes and the channel's source. false when any of it failed.
bool DStoreOpenMdfStream(tDStoreFile *file, tDStoreChannel *ch);

// Puts count records into a tool or measurement channel (DStoreWrite, DStoreMSChannelWrite).
int DStoreChannelWrite(tDStoreFile *file, tDStoreChannel *ch, const void *data, int length,
                       int count);

// ---- measurement channels (DStore_Meas.cpp) ----

void DStoreMSChannelsPrepareSave(tDStoreFile *file, int msHistory, int msFollow, int64_t *history);
int DStoreMSChannelsOpenStreams(tDStoreFile *file); // 0 or -1 (logged)
void DStoreMSChannelsCloseStreams(tDStoreFile *file);
void DStoreMSChannelFree(tDStoreChannel *ch);
// A measurement channel in use whose configuration is complete.
inline bool DStoreMSReady(const tDStoreChannel *ch)
{
    return ch != nullptr && ch->SaveStatus == 1;
}

// Result storage saves: choosing the history and follow-on records of a save and the file name,
// opening, writing in chunks and closing result files, and the writer thread (kind 2 "DStore")
// that does this for every file so the cycle never waits for the disk. Without that thread the
// same steps run inline in the caller's thread.
#include "core/store/DStore_Internal.h"

#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "core/rt/SysTime.h"
#include "core/rt/VKThread.h"
#include "core/store/Mdf.h"
#include "infofile/Info.h"
#include "sys/QOR_U8.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

tDStoreModule &M = DStoreMod;

inline bool isMdf(const tDStoreFile *file)
{
    return file->Format == DStoreFmt_Mdf41;
}

// Holds a file's save lock for its scope: without the writer thread the producer's writes and
// the close may come from different threads (the end of a program whose main thread is held).
struct tSaveTurn {
    tDStoreFile *File;
    explicit tSaveTurn(tDStoreFile *file) : File(file)
    {
        if (File->SaveLock != nullptr) VKTh_MutexLock(&File->SaveLock);
    }
    ~tSaveTurn()
    {
        if (File->SaveLock != nullptr) VKTh_MutexUnlock(&File->SaveLock);
    }
    tSaveTurn(const tSaveTurn &) = delete;
    tSaveTurn &operator=(const tSaveTurn &) = delete;
};

// Where a tool channel's records hold the quantity "Time", for the format of the file: the
// time of the last record written tells how far a file that is not complete goes.
void locateTime(const tDStoreFile *file, tDStoreChannel *ch)
{
    ch->TimeAt = -1;
    ch->TimeKind = 0;
    ch->SavedTime = NAN;
    int at = file->Format == DStoreFmt_Fortran ? 4 : 0;
    for (int i = 0; i < ch->nWriteList; i++) {
        const tDDictEntry *e = ch->WriteList[i];
        if (strcmp(e->Name, "Time") == 0) {
            if (file->Format == DStoreFmt_Ascii) {
                ch->TimeKind = 2;
            } else if (file->Format == DStoreFmt_Fortran || e->Type == DDict_Float ||
                       (e->Type == DDict_Double && (e->Flags & DDictFlag_Double4))) {
                ch->TimeKind = 1;
            } else if (e->Type != DDict_Double) {
                return;
            }
            ch->TimeAt = at;
            return;
        }
        at += file->Format == DStoreFmt_Ascii     ? 19
              : file->Format == DStoreFmt_Fortran ? 4
                                                  : DStoreEntrySize(e);
    }
}

double recordTime(const tDStoreChannel *ch, const char *rec)
{
    if (ch->TimeAt < 0 || ch->TimeAt >= ch->VecSize) return NAN;
    const char *p = rec + ch->TimeAt;
    if (ch->TimeKind == 2) return strtod(p + 1, nullptr); // "\t%18.8g", a tab or newline after
    if (ch->TimeKind == 1) {
        float f;
        memcpy(&f, p, sizeof f);
        return f;
    }
    double d;
    memcpy(&d, p, sizeof d);
    return d;
}

// The file and its node as opened, to find at its close whether it is still the file there.
void rememberNode(tDStoreFile *file)
{
    struct stat st;
    const int rc = file->File != nullptr ? fstat(fileno(file->File), &st)
                                         : QOR_U8_stat(file->FName, &st);
    file->FileDev = rc == 0 ? (uint64_t)st.st_dev : 0;
    file->FileIno = rc == 0 ? (uint64_t)st.st_ino : 0;
}

// At the close: a result file removed (its folder with it) or replaced from outside while it was
// written holds nothing of this save; one cut from outside holds less than was written. Either
// is an error of the run, said with the file's name.
// A file removed leaves no info file of its own either: one left beside it (the result file
// alone removed) describes nothing and goes.
void checkOnDisk(tDStoreFile *file)
{
    if (file->FileIno == 0) return;
    struct stat st;
    const int64_t written = dsLoad(file->nBytesWritten);
    const bool missing = QOR_U8_stat(file->FName, &st) != 0;
    if (missing || (uint64_t)st.st_dev != file->FileDev || (uint64_t)st.st_ino != file->FileIno) {
        file->Fault = DStoreFault_Gone;
        if (missing && !isMdf(file))
            QOR_U8_remove((std::string(file->FName) + ".info").c_str());
        LogErrF(EC_General,
                "DStore: Result file '%s' was removed before its end: its %lld bytes of results "
                "are lost",
                file->FName, (long long)written);
    } else if ((int64_t)st.st_size < written) {
        file->Fault = DStoreFault_Truncated;
        LogErrF(EC_General,
                "DStore: Result file '%s' was cut to %lld of its %lld bytes before its end",
                file->FName, (long long)st.st_size, (long long)written);
    }
}

// Bytes of records in the data blocks an MDF stream has written and listed.
uint64_t listedBytes(const tMdfStream *st)
{
    return st != nullptr && st->nData > 0 ? st->Data[st->nData - 1].Offset + st->Data[st->nData - 1].Len
                                          : 0;
}

// After a failed write of an MDF stream the file was cut back to its last whole block: what the
// channel kept is the records of the blocks listed, the last of them that many records before
// the last one handed over (records are sampled at the channel's rate).
void keepListedMdf(tDStoreChannel *ch, uint64_t listed)
{
    if (ch->VecSize <= 0 || ch->Kind != DStoreCh_Tool) return;
    const int64_t kept = (int64_t)(listed / (uint64_t)ch->VecSize);
    const int64_t handed = dsLoad(ch->SavedSize) / ch->VecSize;
    if (kept < handed && ch->SamplingRate > 0)
        ch->SavedTime = kept > 0 ? ch->SavedTime - (double)(handed - kept) / ch->SamplingRate : NAN;
    dsStore(ch->SavedSize, std::min(kept, handed) * ch->VecSize);
}

// Bytes of the tool channels and the measurement channels still due, kept at most "unlimited".
int64_t bytesDue(tDStoreFile *file)
{
    int64_t due = dsLoad(file->nBytesToSaveTotal);
    for (int i = 0; i < file->nMSChannel; i++) {
        tDStoreChannel *ch = file->MSChannels[i];
        if (!DStoreMSReady(ch)) continue;
        due += std::min(dsLoad(ch->nBytesToSave), DStoreUnlimited - due);
    }
    return due;
}

bool endsWith(const std::string &s, const char *ext)
{
    size_t n = strlen(ext);
    return s.size() >= n && s.compare(s.size() - n, n, ext) == 0;
}

// FName of the save about to begin. 0, or -1 after the warning about an empty name.
int makeFileName(tDStoreFile *file)
{
    const char *ext = DStoreFormatExt(file->Format);
    tDStoreFNameFunc fn = file->FNameFunc != nullptr ? file->FNameFunc : M.GlobalFNameFunc;
    std::string name;
    if (fn != nullptr) {
        const char *s = fn(file, file->nFile, file->SaveStartTime, ext);
        name.assign(s != nullptr ? s : "");
        if (name.size() > DSTORE_FNAME_SIZE - 1) name.resize(DSTORE_FNAME_SIZE - 1);
        if (!name.empty() && !endsWith(name, ext)) name += ext;
    } else {
        // The base is the path last set, so numbers do not pile up over several saves.
        name.assign(file->Path != nullptr ? file->Path : file->FName);
        if (endsWith(name, ext)) name.resize(name.size() - strlen(ext));
        if (!name.empty()) {
            if (file->nFile > 0) {
                char num[16];
                snprintf(num, sizeof num, "_%03d", file->nFile);
                name += num;
            }
            name += ext;
        }
    }
    if (name.empty()) {
        LogWarnStr(EC_General, "Invalid (empty) result filename ''");
        return -1;
    }
    snprintf(file->FName, sizeof file->FName, "%s", name.c_str());
    file->FNameLen = (int)strlen(file->FName);
    return 0;
}

// Advances a ring position by d records, wrapping.
int advance(const tDStoreChannel *ch, int pos, int64_t d)
{
    if (ch->BufSize <= 0) return 0;
    return (int)(((int64_t)pos + d * ch->VecSize) % ch->BufSize);
}

void removeFile(const char *path)
{
    QOR_U8_remove(path);
}

// Gives up a partly opened MDF file: writer deleted, file removed.
void dropMdf(tDStoreFile *file)
{
    if (file->Mdf == nullptr) return;
    mdf_Delete(file->Mdf);
    file->Mdf = nullptr;
    for (int i = 0; i < file->nChannel; i++) file->Channels[i].MdfStream = nullptr;
    for (int i = 0; i < file->nMSChannel; i++)
        if (file->MSChannels[i] != nullptr) file->MSChannels[i]->MdfStream = nullptr;
    removeFile(file->FName);
}

int openMdf(tDStoreFile *file)
{
    if (M.ToolID[0] == '\0' || M.ToolVersion[0] == '\0') {
        LogErrStr(EC_General, "DStore: No tool version or no tool ID available.");
        return -1;
    }
    file->Mdf = mdf_New();
    if (file->Mdf == nullptr || mdf_Open(file->Mdf, file->FName, M.ToolID, M.ToolVersion) != 0) {
        LogErrStr(EC_General, "DStore: Failed to open mdf file.");
        if (file->Mdf != nullptr) mdf_Delete(file->Mdf);
        file->Mdf = nullptr;
        return -1;
    }
    for (int c = 0; c < file->nChannel; c++) {
        tDStoreChannel *ch = &file->Channels[c];
        bool ok = DStoreOpenMdfStream(file, ch);
        int offset = 0;
        for (int i = 0; ok && i < ch->nWriteList; i++) {
            const tDDictEntry *e = ch->WriteList[i];
            bool time = strcmp(e->Name, "Time") == 0;
            ok = mdf_StreamCfgFromDDE(ch->MdfStream, e, offset, time ? MdfCN_Master : MdfCN_Fixed,
                                      time ? MdfSync_Time : MdfSync_None, 0) == 0;
            offset += DStoreEntrySize(e);
        }
        if (!ok) {
            LogErrStr(EC_General, "DStore: Failed to add channel to mdf file.");
            dropMdf(file);
            return -1;
        }
    }
    if (DStoreMSChannelsOpenStreams(file) != 0) {
        dropMdf(file);
        return -1;
    }
    dsStore(file->nBytesWritten, (int64_t)mdf_GetFileSize(file->Mdf));
    rememberNode(file);
    return 0;
}

// Creates the result file (directories first) with its header and first info file. 0 or -1.
int openResultFile(tDStoreFile *file)
{
    if (_DStoreDebug) Log("DStore: open '%s'\n", file->FName);
    file->FileDev = file->FileIno = 0;
    if (DStoreCreateDirsOf(file->FName) != 0) {
        LogErrF(EC_General, "Failed to create %s: %s", file->FName, strerror(errno));
        return -1;
    }
    if (isMdf(file)) return openMdf(file);

    file->File = QOR_U8_fopen(file->FName, "wb");
    if (file->File == nullptr) {
        LogErrF(EC_General, "Failed to create %s: %s", file->FName, strerror(errno));
        return -1;
    }
    // Chunks are whole records; unbuffered, a full disk shows at the chunk that meets it.
    setvbuf(file->File, nullptr, _IONBF, 0);
    rememberNode(file);
    dsStore(file->nBytesWritten, (int64_t)0);
    if (file->Format == DStoreFmt_Ascii)
        DStoreWriteAsciiHeader(file);
    else if (file->Format == DStoreFmt_Erg)
        DStoreWriteErgHeader(file);
    DStoreWriteErgInfo(file, 0);
    return 0;
}

// Closes the result file, writes its final info (not for a file that is gone: that would make
// its folder anew around an info of no results), removes it when aborted or empty, calls the
// end hook. The hook's result.
int closeResultFile(tDStoreFile *file)
{
    const int aborted = dsLoad(file->AbortWriting);
    if (_DStoreDebug) Log("DStore: close '%s', aborted=%d\n", file->FName, aborted);
    if (isMdf(file)) {
        if (file->Mdf != nullptr) {
            for (int c = 0; c < file->nChannel; c++) {
                tDStoreChannel *ch = &file->Channels[c];
                // (the last block, written by the close, may fail as well)
                const uint64_t listed = listedBytes(ch->MdfStream);
                if (ch->MdfStream != nullptr && mdf_StreamClose(ch->MdfStream) != 0) {
                    file->Fault = DStoreFault_Write;
                    keepListedMdf(ch, listed);
                }
                ch->MdfStream = nullptr;
                VKTh_MutexLock(&ch->BufLock);
                dsStore(ch->BufStart, dsLoad(ch->BufEnd));
                dsStore(ch->BufStartVec, dsLoad(ch->BufEndVec));
                VKTh_MutexUnlock(&ch->BufLock);
            }
            DStoreMakeFormatInfo(file, file->Info);
            if (file->StoreInfoEndHook != nullptr) file->StoreInfoEndHook(file, file->Info);
            int len = 0;
            char *text = InfoWriteMem(file->Info, &len);
            std::string name = std::string(file->FName) + ".info";
            if (text != nullptr && len > 0)
                mdf_AttachData(file->Mdf, text, (uint64_t)len, name.c_str(), "application");
            free(text);
            if (file->ToolCloseHook != nullptr) file->ToolCloseHook(file, 1);
            DStoreMSChannelsCloseStreams(file);
            uint64_t size = mdf_GetFileSize(file->Mdf);
            // A failed write cut the file back to its last whole block, which the close finishes.
            if (mdf_Close2(file->Mdf, M.StartTime) != 0) file->Fault = DStoreFault_Write;
            size = std::max(size, mdf_GetFileSize(file->Mdf));
            mdf_Delete(file->Mdf);
            file->Mdf = nullptr;
            dsStore(file->nBytesWritten, (int64_t)size);
            if (file->Fault == DStoreFault_Write) file->FileIno = 0; // cut back on purpose
            checkOnDisk(file);
        }
    } else {
        if (file->File != nullptr && fclose(file->File) != 0) {
            LogErrF(EC_General, "DStore: Writing results failed, %s", strerror(errno));
            file->Fault = DStoreFault_Write;
        }
        file->File = nullptr;
        checkOnDisk(file);
        if (file->Fault != DStoreFault_Gone && !DStoreWriteErgInfo(file, 1) &&
            file->Fault == DStoreFault_None)
            file->Fault = DStoreFault_Write;
    }
    for (int i = 0; i < file->nMSChannel; i++) {
        tDStoreChannel *ch = file->MSChannels[i];
        if (ch == nullptr || ch->nLost == 0) continue;
        LogWarnF(EC_General,
                 "DStore: %lld records of measurement channel %d were lost in a full buffer "
                 "before they were written to '%s'",
                 (long long)ch->nLost, i, file->FName);
        ch->nLost = 0;
    }
    if (aborted || bytesDue(file) == 0) DStoreRemoveResultFile(file);
    dsStore(file->AbortWriting, 0);
    if (file->StoreEndHook == nullptr) return 0;
    return file->StoreEndHook(file, aborted, dsLoad(file->nBytesWritten), file->nFile, file->FName);
}

// Writes what the channels still owe (inline mode, before a regular close), chunk by chunk
// while each makes progress.
void drain(tDStoreFile *file)
{
    auto owe = [file](tDStoreChannel *ch) {
        while (ch->SavedSize < ch->nBytesToSave && file->nBytesWritten < dsLoad(M.MaxFileSize_B)) {
            int64_t before = ch->SavedSize;
            if (DStoreWriteBufferCh(file, ch) != 0) return false;
            if (ch->SavedSize == before) break;
        }
        return true;
    };
    for (int i = 0; i < file->nChannel; i++)
        if (!owe(&file->Channels[i])) return;
    for (int i = 0; i < file->nMSChannel; i++)
        if (DStoreMSReady(file->MSChannels[i]) && !owe(file->MSChannels[i])) return;
}

// DStoreSaveEnd; drainFirst writes the records still owed before an inline close.
void saveEnd(tDStoreFile *file, int abort, bool drainFirst)
{
    if (file == nullptr) return;
    int st = dsLoad(file->SaveStatus);
    if (st <= DStoreSave_Ready) return;
    if (!M.MultiThreaded && st == DStoreSave_Close) return; // inline close under way (a hook)
    if (_DStoreDebug) Log("DStore: DStoreSaveEnd(abort=%d)\n", abort);
    int64_t total = dsLoad(file->nBytesToSaveTotal);
    for (int i = 0; i < file->nChannel; i++) {
        tDStoreChannel *ch = &file->Channels[i];
        int64_t due = dsLoad(ch->nBytesToSave);
        int64_t limit = abort ? 0 : (ch->BufEndVec - ch->SaveStartVecNo) * ch->VecSize;
        if (due > limit) {
            if (due > 0) total -= due - std::max<int64_t>(limit, 0);
            dsStore(ch->nBytesToSave, std::max<int64_t>(limit, 0));
        }
    }
    dsStore(file->nBytesToSaveTotal, total);
    for (int i = 0; i < file->nMSChannel; i++) {
        tDStoreChannel *ch = file->MSChannels[i];
        if (!DStoreMSReady(ch)) continue;
        int64_t limit =
            abort ? 0 : (dsLoad(ch->BufEndVec) - dsLoad(ch->SaveStartVecNo)) * ch->VecSize;
        if (dsLoad(ch->nBytesToSave) > limit)
            dsStore(ch->nBytesToSave, std::max<int64_t>(limit, 0));
    }
    if (abort) dsStore(file->AbortWriting, 1);
    if (M.MultiThreaded) return; // the writer thread closes the file at its next pass

    tSaveTurn turn(file);
    // Another thread's close may have come first while this one waited.
    st = dsLoad(file->SaveStatus);
    if (st <= DStoreSave_Ready || st == DStoreSave_Close) return;
    if (drainFirst && !abort && st == DStoreSave_Write) drain(file);
    dsStore(file->SaveStatus, (int)DStoreSave_Close);
    closeResultFile(file);
    dsStore(file->SaveStatus, (int)DStoreSave_Ready);
}

// One pass of the writer over one file; true when the file leaves the list.
bool writerPass(tDStoreFile *file)
{
    int st = dsLoad(file->SaveStatus);
    if (dsLoad(file->AbortWriting)) {
        if (st <= DStoreSave_Open) return true;
        st = DStoreSave_Close;
    }
    if (st == DStoreSave_Open) {
        if (openResultFile(file) != 0) return true;
        st = DStoreSave_Write;
        dsStore(file->SaveStatus, st);
    }
    if (st == DStoreSave_Write) {
        bool failed = false;
        for (int i = 0; !failed && i < file->nChannel; i++) {
            tDStoreChannel *ch = &file->Channels[i];
            if (dsLoad(ch->SavedSize) < dsLoad(ch->nBytesToSave))
                failed = DStoreWriteBufferCh(file, ch) != 0;
        }
        for (int i = 0; !failed && i < file->nMSChannel; i++) {
            tDStoreChannel *ch = file->MSChannels[i];
            if (DStoreMSReady(ch) && dsLoad(ch->SavedSize) < dsLoad(ch->nBytesToSave))
                failed = DStoreWriteBufferCh(file, ch) != 0;
        }
        if (failed || DStoreFileSizeLimitReached(file)) st = DStoreSave_Close;
    }
    if (st == DStoreSave_Close) {
        dsStore(file->SaveStatus, st);
        closeResultFile(file);
        return true;
    }
    return false;
}

void *writeThread(void *)
{
    for (;;) {
        VKTh_MutexLock(&M.FilesLock);
        for (int i = 0; i < M.nFiles; i++) {
            tDStoreFile *f = M.Files[i];
            if (dsLoad(f->SaveStatus) != DStoreSave_Open) continue;
            if (std::find(M.ActiveFiles, M.ActiveFiles + M.nActiveFiles, f) ==
                M.ActiveFiles + M.nActiveFiles)
                M.ActiveFiles[M.nActiveFiles++] = f;
        }
        if (M.nActiveFiles == 0) {
            dsStore(M.WriteThreadActive, 0);
            VKTh_MutexUnlock(&M.FilesLock);
            return nullptr;
        }
        VKTh_MutexUnlock(&M.FilesLock);

        for (int i = 0; i < M.nActiveFiles;) {
            tDStoreFile *f = M.ActiveFiles[i];
            if (!writerPass(f)) {
                i++;
                continue;
            }
            M.ActiveFiles[i] = M.ActiveFiles[--M.nActiveFiles];
            M.ActiveFiles[M.nActiveFiles] = nullptr;
            dsStore(f->SaveStatus, (int)DStoreSave_Ready);
        }
        SysUSleep((unsigned)std::max(dsLoad(M.WriteTaskDelay_us), 0));
    }
}

// A writer thread that has just announced its end may still be returning; the kind's next
// thread can only start once it has.
void waitForWriterEnd()
{
    double limit = SysGetTime() + 2.0;
    while (VKTh_isActive(VKTh_DStore) && SysGetTime() < limit) SysUSleep(0);
}

int startWriter(tDStoreFile *file)
{
    VKTh_MutexLock(&M.FilesLock);
    if (dsLoad(M.WriteThreadActive)) {
        VKTh_MutexUnlock(&M.FilesLock);
        return 0; // the running thread picks the file up at its next pass
    }
    dsStore(M.WriteThreadActive, 1);
    VKTh_MutexUnlock(&M.FilesLock);

    waitForWriterEnd();
    errno = 0;
    int rc = VKTh_Create(VKTh_DStore, writeThread);
    if (rc == 0) return 0;
    LogErrF(EC_General, "Can't create data storage thread (returns %d, %s)", rc,
            strerror(errno != 0 ? errno : EAGAIN));
    VKTh_MutexLock(&M.FilesLock);
    dsStore(M.WriteThreadActive, 0);
    VKTh_MutexUnlock(&M.FilesLock);
    // No thread would ever open or close the file: back to Ready, so later saves can begin.
    dsStore(file->SaveStatus, (int)DStoreSave_Ready);
    return -1;
}

} // namespace

bool DStoreOpenMdfStream(tDStoreFile *file, tDStoreChannel *ch)
{
    const int writeSize = dsLoad(M.WriteSize_B);
    const int blockSize = writeSize > 0 ? writeSize : DSTORE_MDF_CHUNK_MAX;
    const int mode = (ch->CompressFlags & DStoreCompr_Transposed)
                         ? (MdfStream_Zipped | MdfStream_Transposed)
                         : (ch->CompressFlags & DStoreCompr_Zipped);
    ch->MdfStream =
        mdf_StreamOpen(file->Mdf, ch->VecSizeNetto, ch->VecSize - ch->VecSizeNetto, mode);
    return ch->MdfStream != nullptr && mdf_StreamCfgBufSize(ch->MdfStream, blockSize) == 0 &&
           mdf_StreamCfgSource(ch->MdfStream, ch->SourceName, ch->SourcePath, ch->SourceComment,
                               ch->SourceType, MdfBus_None) == 0;
}

// ---- chunks and limits ----

int DStoreWriteBufferCh(tDStoreFile *file, tDStoreChannel *ch)
{
    // A measurement producer drops records of a full ring even during a save; holding the
    // lock while the chunk is copied keeps it from overwriting what is being written.
    const bool hold = ch->Kind == DStoreCh_Meas;
    if (hold) VKTh_MutexLock(&ch->BufLock);
    const int start = dsLoad(ch->BufStart);
    const int end = dsLoad(ch->BufEnd);
    const int64_t startVec = dsLoad(ch->BufStartVec);
    int rc = 0;
    if (start != end && ch->VecSize > 0) {
        int64_t n = end > start ? end - start : ch->BufSize - start;
        // A stream's blocks were sized when the file was opened: the write size may have changed
        // since, so the stream's own buffer bounds the chunk too.
        if (isMdf(file)) {
            n = std::min<int64_t>(n, DSTORE_MDF_CHUNK_MAX);
            if (ch->MdfStream != nullptr) n = std::min<int64_t>(n, ch->MdfStream->BufSize);
        }
        bool limited = false;
        const int writeSize = dsLoad(M.WriteSize_B);
        if (writeSize >= 0) {
            int64_t lim = (int64_t)ch->VecSize * (writeSize / ch->VecSize);
            limited = lim < n;
            n = std::min(n, lim);
        }
        n = std::min(n, dsLoad(ch->nBytesToSave) - dsLoad(ch->SavedSize));
        const int k = (int)(n / ch->VecSize);
        n = (int64_t)k * ch->VecSize;
        if (k == 0 && limited && writeSize < ch->VecSize) {
            LogErrF(EC_General, "DStore: Writing results failed, %s",
                    "record larger than the write size");
            file->Fault = DStoreFault_Write;
            rc = -1;
        } else if (k > 0) {
            const char *data = ch->Buf + start;
            bool ok;
            if (isMdf(file)) {
                ok = mdf_StreamWrite(ch->MdfStream, data, ch->VecSize, k) == k;
                if (!ok) {
                    LogErrF(EC_General, "DStore: Writing results failed, %s", strerror(errno));
                    keepListedMdf(ch, listedBytes(ch->MdfStream));
                } else {
                    dsStore(file->nBytesWritten, (int64_t)mdf_GetFileSize(file->Mdf));
                }
            } else {
                errno = 0;
                size_t w = fwrite(data, 1, (size_t)n, file->File);
                ok = w == (size_t)n;
                if (!ok) {
                    int err = errno != 0 ? errno : EIO;
                    LogErrF(EC_General, "DStore: Writing results failed, %s", strerror(err));
                    // Keep whole records only, so the file stays readable up to the failure.
                    int64_t keep = (int64_t)(w / (size_t)ch->VecSize) * ch->VecSize;
                    if (ftruncate(fileno(file->File), (off_t)(file->nBytesWritten + keep)) == 0)
                        fseeko(file->File, (off_t)(file->nBytesWritten + keep), SEEK_SET);
                    dsStore(file->nBytesWritten, file->nBytesWritten + keep);
                    dsStore(ch->SavedSize, ch->SavedSize + keep);
                    if (keep > 0 && ch->Kind == DStoreCh_Tool)
                        ch->SavedTime = recordTime(ch, data + keep - ch->VecSize);
                } else {
                    dsStore(file->nBytesWritten, file->nBytesWritten + n);
                }
            }
            if (!ok) {
                file->Fault = DStoreFault_Write;
                rc = -1;
            } else {
                dsStore(ch->SavedSize, ch->SavedSize + n);
                if (ch->Kind == DStoreCh_Tool) ch->SavedTime = recordTime(ch, data + n - ch->VecSize);
                if (!hold) VKTh_MutexLock(&ch->BufLock);
                if (ch->BufStartVec == startVec) {
                    int next = start + (int)n;
                    dsStore(ch->BufStart, next >= ch->BufSize ? 0 : next);
                    dsStore(ch->BufStartVec, startVec + k);
                } else {
                    rc = -1; // the producer dropped records meanwhile
                }
                if (!hold) VKTh_MutexUnlock(&ch->BufLock);
            }
        }
    }
    if (hold) VKTh_MutexUnlock(&ch->BufLock);
    return rc;
}

int DStoreFileSizeLimitReached(tDStoreFile *file)
{
    int64_t saved = 0;
    for (int i = 0; i < file->nChannel; i++) saved += dsLoad(file->Channels[i].SavedSize);
    for (int i = 0; i < file->nMSChannel; i++)
        if (DStoreMSReady(file->MSChannels[i])) saved += dsLoad(file->MSChannels[i]->SavedSize);
    const int64_t maxSize = dsLoad(M.MaxFileSize_B);
    if (dsLoad(file->nBytesWritten) >= maxSize) {
        if (dsLoad(M.nMaxSizeReached) == 0)
            LogWarnF(EC_General, "DStore: File size reached limit of %lld MB.",
                     (long long)(maxSize / 1048576));
        dsStore(M.nMaxSizeReached, M.nMaxSizeReached + 1);
        return 1;
    }
    return saved >= bytesDue(file) ? 1 : 0;
}

void DStoreWriteInline(tDStoreFile *file, tDStoreChannel *ch)
{
    if (dsLoad(file->SaveStatus) != DStoreSave_Write) return;
    // Without the writer thread the producer writes, but only once a chunk has gathered (or the
    // save is complete): one system call per sample would cost most of the cycle. What is left
    // when the save ends early is drained by the end of the save.
    // The chunk is at most half the ring, so a small ring cannot fill up before it is written.
    const int64_t remaining = ch->nBytesToSave - ch->SavedSize;
    const int start = dsLoad(ch->BufStart), end = dsLoad(ch->BufEnd);
    const int64_t owed = end >= start ? end - start : (int64_t)ch->BufSize - start + end;
    const int writeSize = dsLoad(M.WriteSize_B);
    const int64_t chunk =
        std::min<int64_t>(writeSize > 0 ? writeSize : DSTORE_DEFAULT_WRITESIZE, ch->BufSize / 2);
    if (remaining > 0 && owed >= std::min(chunk, remaining)) {
        bool failed;
        {
            tSaveTurn turn(file);
            // (a close from another thread may have come first)
            failed = dsLoad(file->SaveStatus) == DStoreSave_Write && DStoreWriteBufferCh(file, ch) != 0;
        }
        if (failed) {
            saveEnd(file, 0, false);
            return;
        }
    }
    if (DStoreFileSizeLimitReached(file)) saveEnd(file, 0, false);
}

// ---- saves ----

int DStoreSaveBegin(tDStoreFile *file, int msHistory, int msFollow)
{
    if (file == nullptr) return -1;
    if (_DStoreDebug) Log("DStore: DStoreSaveBegin(%d, %d)\n", msHistory, msFollow);
    int st = dsLoad(file->SaveStatus);
    bool autoPut = false;
    for (int i = 0; i < file->nChannel; i++) autoPut |= file->Channels[i].AutoPut != 0;
    if (file->nChannel == 0 || st == DStoreSave_None || !autoPut ||
        (msHistory == 0 && msFollow == 0))
        return 0;
    if (st != DStoreSave_Ready || M.DeltaT == 0.0) return -1;

    file->SaveStartTime = M.GetTime1970();
    if (makeFileName(file) != 0) return -1;
    file->Fault = DStoreFault_None;
    for (int i = 0; i < file->nChannel; i++) locateTime(file, &file->Channels[i]);
    file->nBytesToSaveTotal = 0;
    file->nFile++;
    dsStore(file->nBytesWritten, (int64_t)0);

    double R = 0.0;
    for (int i = 0; i < file->nChannel; i++)
        R += file->Channels[i].VecSize * file->Channels[i].SamplingRate;
    int64_t history[DSTORE_MAX_CHANNELS] = {};
    for (int i = 0; i < file->nChannel; i++) {
        tDStoreChannel *ch = &file->Channels[i];
        const double f = ch->SamplingRate;
        const int64_t v = ch->VecSize;
        if (v <= 0) {
            ch->nBytesToSave = ch->SavedSize = 0;
            continue;
        }
        VKTh_MutexLock(&ch->BufLock);
        int64_t held = ch->BufEndVec - ch->BufStartVec;
        int64_t h =
            msHistory < 0 ? held : std::min<int64_t>(held, (int)(msHistory / 1000.0 * f + 0.5));
        dsStore(ch->BufStartVec, ch->BufEndVec - h);
        dsStore(ch->BufStart, advance(ch, ch->BufEnd + ch->BufSize, -h));
        // At least one second of the ring stays free for the records to come.
        int64_t room = (int)(f + 0.5);
        if (ch->BufVecs - h < room) {
            int64_t d = std::min(room - (ch->BufVecs - h), h);
            h -= d;
            dsStore(ch->BufStartVec, ch->BufStartVec + d);
            dsStore(ch->BufStart, advance(ch, ch->BufStart, d));
        }
        VKTh_MutexUnlock(&ch->BufLock);
        const double r = v * f;
        const int64_t cap = R > r ? (int64_t)(r / R * (double)DStoreUnlimited) : DStoreUnlimited;
        int64_t due = h * v;
        if (msFollow >= 0)
            due = std::min(due + (int64_t)(int)(msFollow / 1000.0 * f + 0.5) * v, v * (cap / v));
        else
            due = v * (cap / v);
        dsStore(ch->nBytesToSave, due);
        file->nBytesToSaveTotal += due;
        dsStore(ch->SavedSize, (int64_t)0);
        ch->SaveStartVecNo = ch->BufStartVec;
        history[i] = h;
    }
    int64_t msHistoryRec[DSTORE_MAX_MSCHANNELS] = {};
    DStoreMSChannelsPrepareSave(file, msHistory, msFollow, msHistoryRec);

    if (!isMdf(file)) DStorePrepareOpenInfo(file);
    dsStore(file->AbortWriting, 0);
    dsStore(file->SaveStatus, (int)DStoreSave_Open);
    if (M.MultiThreaded) return startWriter(file);

    // Inline: open, write the history, and leave the rest to the producers.
    if (openResultFile(file) != 0) {
        dsStore(file->SaveStatus, (int)DStoreSave_Ready);
        return -1;
    }
    auto writeHistory = [file](tDStoreChannel *ch, int64_t h) {
        while (ch->SavedSize < h * ch->VecSize && ch->SavedSize < ch->nBytesToSave &&
               file->nBytesWritten < dsLoad(M.MaxFileSize_B)) {
            int64_t before = ch->SavedSize;
            if (DStoreWriteBufferCh(file, ch) != 0) return false;
            if (ch->SavedSize == before) break;
        }
        return true;
    };
    bool ok = true;
    for (int i = 0; ok && i < file->nChannel; i++)
        ok = writeHistory(&file->Channels[i], history[i]);
    for (int i = 0; ok && i < file->nMSChannel; i++)
        if (DStoreMSReady(file->MSChannels[i]))
            ok = writeHistory(file->MSChannels[i], msHistoryRec[i]);
    if (!ok) {
        saveEnd(file, 0, false);
        return -1;
    }
    if (DStoreFileSizeLimitReached(file)) {
        saveEnd(file, 0, false);
        return 0;
    }
    dsStore(file->SaveStatus, (int)DStoreSave_Write);
    return 0;
}

void DStoreSaveEnd(tDStoreFile *file, int abort)
{
    saveEnd(file, abort, true);
}

int DStoreRemoveResultFile(tDStoreFile *file)
{
    int rc = QOR_U8_remove(file->FName);
    if (!isMdf(file)) rc = QOR_U8_remove((std::string(file->FName) + ".info").c_str());
    return rc;
}

void DStoreMarkIncomplete(tDStoreFile *file)
{
    if (file != nullptr && dsLoad(file->SaveStatus) > DStoreSave_Ready &&
        file->Fault == DStoreFault_None)
        file->Fault = DStoreFault_Ended;
}

int64_t DStoreRowsKept(const tDStoreFile *file, double *lastTime)
{
    // The channel whose last record is the latest: the rows up to that time.
    int64_t rows = 0;
    double t = NAN;
    for (int i = 0; file != nullptr && i < file->nChannel; i++) {
        const tDStoreChannel *ch = &file->Channels[i];
        if (ch->VecSize <= 0) continue;
        const double ti = ch->SavedTime;
        if (std::isnan(t) || (!std::isnan(ti) && ti > t) || (std::isnan(ti) && rows == 0)) {
            t = ti;
            rows = dsLoad(ch->SavedSize) / ch->VecSize;
        }
    }
    if (lastTime != nullptr) *lastTime = t;
    return rows;
}

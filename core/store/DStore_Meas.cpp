// Result storage, measurement channels: rings of finished records that another module (the
// calibration layer's DAQ storage) fills from its own thread, described by dictionary entries
// or A2L objects, and written as separate data groups of an mdf4.1 result file with the same
// saves, history and writer thread as the tool channels.
#include "core/store/DStore_Internal.h"

#include "core/rt/Log.h"
#include "core/rt/VKThread.h"
#include "core/store/Mdf.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// The channel is one of the file's measurement channels.
bool isMS(tDStoreFile *file, tDStoreChannel *ch)
{
    if (file == nullptr || ch == nullptr || ch->Kind != DStoreCh_Meas) return false;
    // Deleting a channel can leave a null slot in the middle of the list; ch is not null here, so
    // such a slot cannot match.
    for (int i = 0; i < file->nMSChannel; i++)
        if (file->MSChannels[i] == ch) return true;
    return false;
}

// A measurement channel still open for configuration; logs a debug line when refused.
bool configurable(tDStoreFile *file, tDStoreChannel *ch, const char *who)
{
    // The channel's own SaveStatus is 0 while it is being configured and 1 once complete. It is
    // read only after isMS() has accepted the handle.
    bool ok = isMS(file, ch) && ch->SaveStatus == 0;
    if (!ok && _DStoreDebug) Log("DStore: %s(): channel refused\n", who);
    return ok;
}

// Sizes the ring from the buffer and the record size and empties it.
void layoutRing(tDStoreChannel *ch)
{
    VKTh_MutexLock(&ch->BufLock);
    // Only whole records fit: a 1000 byte buffer with 24 byte records gives 41 records and a
    // BufSize of 984, the last 16 bytes staying unused. So no record is split at the ring's end.
    // With no record size yet both values are 0, which a save takes as nothing to store.
    ch->BufVecs = ch->VecSize > 0 ? ch->BufAlloc / ch->VecSize : 0;
    ch->BufSize = ch->VecSize * ch->BufVecs;
    // Each end of the ring is kept twice, as a byte offset that wraps and as a running record
    // number that does not. The two pairs must be reset together, or the number of records held
    // would no longer match the bytes.
    dsStore(ch->BufStart, 0);
    dsStore(ch->BufEnd, 0);
    dsStore(ch->BufStartVec, (int64_t)0);
    dsStore(ch->BufEndVec, (int64_t)0);
    VKTh_MutexUnlock(&ch->BufLock);
    if (_DStoreDebug && ch->BufVecs < 50)
        Log("DStore: measurement channel ring holds only %d records\n", ch->BufVecs);
}

// Replaces the ring and drops the records in it. The new buffer is obtained first, so running out
// of memory leaves the old ring as it was. layoutRing() takes BufLock itself and is therefore
// called after the unlock.
int allocRing(tDStoreChannel *ch, int bytes)
{
    if (bytes <= 0) bytes = DSTORE_DEFAULT_BUFSIZE;
    char *buf = DStoreAllocRing(bytes);
    if (buf == nullptr) return -1;
    VKTh_MutexLock(&ch->BufLock);
    free(ch->Buf);
    ch->Buf = buf;
    ch->BufAlloc = bytes;
    VKTh_MutexUnlock(&ch->BufLock);
    layoutRing(ch);
    return 0;
}

int setVecSize(tDStoreChannel *ch, int bytes)
{
    // A channel whose buffer size was never set gets a ring of the default size here.
    if (ch->Buf == nullptr && allocRing(ch, DSTORE_DEFAULT_BUFSIZE) != 0) return -1;
    ch->VecSizeNetto = std::max(bytes, 1);
    // Records are padded to a multiple of 8 bytes: 13 becomes 16, 16 stays 16.
    // DStoreOpenMdfStream() passes the difference, here 3, to the stream separately from the net
    // size.
    ch->VecSize = (ch->VecSizeNetto + 7) & ~7;
    layoutRing(ch);
    return 0;
}

// Only queues the item; describeStream() applies the queue anew for every file opened. The A2L
// objects are kept as pointers, so they must outlive the channel's last save.
int addConfig(tDStoreFile *file, tDStoreChannel *ch, const tDStoreMSConfig &item, const char *who)
{
    if (!configurable(file, ch, who)) return -1;
    // The result goes to a local first: when realloc fails, the old array is still valid and still
    // owned by the channel.
    auto *cfg =
        (tDStoreMSConfig *)realloc(ch->Cfg, sizeof(tDStoreMSConfig) * (size_t)(ch->nCfg + 1));
    if (cfg == nullptr) return -1;
    ch->Cfg = cfg;
    ch->Cfg[ch->nCfg++] = item;
    return 0;
}

// The channels of one measurement stream from its record description and configuration.
int describeStream(tDStoreChannel *ch)
{
    tMdfStream *s = ch->MdfStream;
    for (int i = 0; i < ch->nMeas; i++) {
        const tDStoreMeasurement &m = ch->Meas[i];
        // Master and Time count only when exactly 1; other values give a plain channel without
        // synchronisation.
        int cnType = m.Master == 1 ? MdfCN_Master : MdfCN_Fixed;
        int sync = m.Time == 1 ? MdfSync_Time : MdfSync_None;
        int rc = 0;
        if (m.Kind == DStoreMeas_DDict)
            rc = mdf_StreamCfgFromDDE(s, m.Entry, m.Offset, cnType, sync, m.CNFlags);
        else if (m.Kind == DStoreMeas_A2LMeasurement)
            rc = mdf_StreamCfgFromA2L_MS(s, m.Measurement, m.Conversion, (uint32_t)m.Offset, cnType,
                                         sync, m.CNFlags);
        else if (m.Kind == DStoreMeas_A2LCharacteristic)
            rc = mdf_StreamCfgFromA2L_CH(s, m.Characteristic, m.Conversion, (uint32_t)m.Offset,
                                         cnType, sync, m.CNFlags);
        if (rc != 0) return -1;
    }
    for (int i = 0; i < ch->nCfg; i++) {
        const tDStoreMSConfig &c = ch->Cfg[i];
        int rc = 0;
        if (c.Kind == DStoreMSCfg_A2LMeasurement)
            rc = mdf_StreamCfgFromA2L_MS(s, c.Measurement, c.Conversion, c.Base, c.ChannelType,
                                         c.SyncType, c.Flags);
        else if (c.Kind == DStoreMSCfg_A2LCharacteristic)
            rc = mdf_StreamCfgFromA2L_CH(s, c.Characteristic, c.Conversion, c.Base, c.ChannelType,
                                         c.SyncType, c.Flags);
        else if (c.Kind == DStoreMSCfg_A2LRange)
            rc = mdf_StreamCfgFromA2LExt(s, c.Project, c.LowAddress, c.HighAddress, c.Base,
                                         c.Extension);
        // One refused item fails the whole stream, and openMdf() then gives up the file.
        if (rc != 0) return -1;
    }
    return mdf_StreamCfgRecSize(s, ch->VecSize, 0);
}

} // namespace

// ---- inside the storage ----

void DStoreMSChannelFree(tDStoreChannel *ch)
{
    // DStoreRemoveMSChannels() passes the empty slots of the list too.
    if (ch == nullptr) return;
    free(ch->Meas);
    free(ch->Cfg);
    free(ch->Buf);
    free(ch->SourceName);
    free(ch->SourcePath);
    free(ch->SourceComment);
    if (ch->BufLock != nullptr) VKTh_MutexDestroy(&ch->BufLock);
    free(ch);
}

// Runs in DStoreSaveBegin() before the file's status becomes Open. history needs an entry for each
// slot up to nMSChannel; those of skipped channels are left as the caller set them.
void DStoreMSChannelsPrepareSave(tDStoreFile *file, int msHistory, int msFollow, int64_t *history)
{
    for (int i = 0; i < file->nMSChannel; i++) {
        tDStoreChannel *ch = file->MSChannels[i];
        if (ch == nullptr) continue;
        if (!DStoreMSReady(ch) || ch->BufSize <= 0) {
            dsStore(ch->nBytesToSave, (int64_t)0);
            continue;
        }
        const int64_t v = std::max(ch->VecSize, 1);
        VKTh_MutexLock(&ch->BufLock);
        // For tool channels msHistory is a time in ms; here a value other than 0 takes all records
        // held, and 0 takes none.
        int64_t h = msHistory != 0 ? ch->BufEndVec - ch->BufStartVec : 0;
        dsStore(ch->BufStartVec, ch->BufEndVec - h);
        // Steps back h records from the write position. With BufSize 160, 16 byte records, BufEnd
        // 48 and h = 5: (48 + 160 - 80) % 160 = 128. Adding BufSize keeps the dividend from going
        // negative.
        dsStore(ch->BufStart, (int)(((int64_t)ch->BufEnd + ch->BufSize - h * v) % ch->BufSize));
        if (msFollow != 0) { // a quarter of the ring stays free for the records to come
            // With 100 records in the ring and a history of 90, q is 25 and room is 10, so the
            // oldest 15 are given up and h becomes 75.
            int64_t q = (ch->BufSize / v) / 4, room = ch->BufVecs - h;
            if (room < q) {
                int64_t d = std::min(q - room, h);
                h -= d;
                dsStore(ch->BufStartVec, ch->BufStartVec + d);
                dsStore(ch->BufStart, (int)(((int64_t)ch->BufStart + d * v) % ch->BufSize));
            }
        }
        // A negative msFollow saves until the save is ended: the limit is rounded down to whole
        // records, since the writer moves only whole ones.
        dsStore(ch->nBytesToSave, msFollow < 0 ? v * (DStoreUnlimited / v) : h * v);
        dsStore(ch->SavedSize, (int64_t)0);
        // Taken after the start has moved to its final place: saveEnd() subtracts it from
        // BufEndVec to find how much is still due when a save ends early.
        ch->SaveStartVecNo = ch->BufStartVec;
        ch->nLost = 0;
        VKTh_MutexUnlock(&ch->BufLock);
        // Without the writer thread, DStoreSaveBegin() writes this many records before it returns.
        history[i] = h;
    }
}

// Stops at the first failure and leaves the streams already opened as they are; openMdf() then
// deletes the MDF writer and clears every stream pointer.
int DStoreMSChannelsOpenStreams(tDStoreFile *file)
{
    for (int i = 0; i < file->nMSChannel; i++) {
        tDStoreChannel *ch = file->MSChannels[i];
        // A channel still being configured gets no stream, as its record layout may yet change.
        if (!DStoreMSReady(ch)) continue;
        if (!DStoreOpenMdfStream(file, ch) || describeStream(ch) != 0) {
            LogErrStr(EC_General, "DStore: Failed to add measurement channel to mdf file.");
            return -1;
        }
    }
    return 0;
}

// Has to run before mdf_Close2(), while the MDF writer still exists.
void DStoreMSChannelsCloseStreams(tDStoreFile *file)
{
    for (int i = 0; i < file->nMSChannel; i++) {
        tDStoreChannel *ch = file->MSChannels[i];
        if (ch == nullptr || ch->MdfStream == nullptr) continue;
        // The offset is 0 unless DStoreCloseMSChannel() set one, and it must reach the stream
        // before the stream is closed.
        mdf_StreamCfgTimeOffset(ch->MdfStream, ch->StartTimeOffset);
        mdf_StreamClose(ch->MdfStream);
        ch->MdfStream = nullptr;
    }
}

// ---- public ----

tDStoreChannel *DStoreOpenMSChannel(tDStoreFile *file, int flags)
{
    // Takes the first empty slot, so the other channels keep their index. With slot 1 of 3 empty
    // the new channel goes there and nMSChannel stays 3; without a gap the list grows by one.
    int slot = 0;
    while (slot < file->nMSChannel && file->MSChannels[slot] != nullptr) slot++;
    if (slot >= DSTORE_MAX_MSCHANNELS) {
        LogErrStr(EC_General, "DStore: Maximum number of measurement channels reached.");
        return nullptr;
    }
    // Zeroed memory means open for configuration, with no ring and no record size; both come with
    // the configuration calls.
    auto *ch = (tDStoreChannel *)calloc(1, sizeof(tDStoreChannel));
    if (ch == nullptr || VKTh_MutexInit(&ch->BufLock) != 0) {
        free(ch);
        return nullptr;
    }
    ch->Kind = DStoreCh_Meas;
    ch->SourceType = DSTORE_SOURCE_TOOL;
    ch->CompressFlags = flags & (DStoreCompr_Zipped | DStoreCompr_Transposed);
    // Only a warning: the channel is opened all the same.
    if (ch->CompressFlags && file->Format != DStoreFmt_Mdf41)
        LogWarnF(EC_General, "DStore Format '%s' doesn't support compression.",
                 DStoreFormatName(file->Format));
    file->MSChannels[slot] = ch;
    if (slot == file->nMSChannel) file->nMSChannel++;
    if (_DStoreDebug) Log("DStore: DStoreOpenMSChannel() = slot %d\n", slot);
    return ch;
}

// Also accepted after the configuration is complete; the texts are read when a stream is opened,
// so a change shows in the next file.
int DStoreMSChannelSetSourceInfo(tDStoreChannel *ch, int type, const char *name, const char *path,
                                 const char *comment)
{
    if (ch == nullptr || ch->Kind != DStoreCh_Meas) {
        LogErrStr(EC_General, "DStore: Can't set source info. Invalid handle or channel.");
        return -1;
    }
    ch->SourceType = type;
    auto replace = [](char **dst, const char *src) {
        // A null text keeps the former one, while an empty text replaces it. The channel owns its
        // copies.
        if (src == nullptr) return;
        free(*dst);
        *dst = strdup(src);
    };
    replace(&ch->SourceName, name);
    replace(&ch->SourcePath, path);
    replace(&ch->SourceComment, comment);
    return 0;
}

// May come before or after the record size is set. Coming first, it spares the allocation of a
// default ring.
int DStoreMSChannelSetBufSize(tDStoreFile *file, tDStoreChannel *ch, int bytes)
{
    if (!configurable(file, ch, "DStoreMSChannelSetBufSize")) return -1;
    return allocRing(ch, bytes);
}

int DStoreMSChannelSetVecSize(tDStoreFile *file, tDStoreChannel *ch, int bytes)
{
    if (!configurable(file, ch, "DStoreMSChannelSetVecSize")) return -1;
    return setVecSize(ch, bytes);
}

// Copies one item and leaves the record size alone, so the caller has to set that with
// DStoreMSChannelSetVecSize().
int DStoreMSChannelAddMeasurement(tDStoreFile *file, tDStoreChannel *ch,
                                  const tDStoreMeasurement *item)
{
    if (item == nullptr || !configurable(file, ch, "DStoreMSChannelAddMeasurement")) return -1;
    auto *m = (tDStoreMeasurement *)realloc(ch->Meas,
                                            sizeof(tDStoreMeasurement) * (size_t)(ch->nMeas + 1));
    if (m == nullptr) return -1;
    ch->Meas = m;
    ch->Meas[ch->nMeas++] = *item;
    return 0;
}

// Replaces all earlier items and takes over the array itself, which must come from malloc because
// the channel frees it. When the channel is refused the array stays with the caller; a failure
// after that, from setVecSize(), leaves it with the channel.
int DStoreMSChannelAddMeasurements(tDStoreFile *file, tDStoreChannel *ch, tDStoreMeasurement *items,
                                   int count)
{
    if (!configurable(file, ch, "DStoreMSChannelAddMeasurements")) return -1;
    free(ch->Meas);
    ch->Meas = items;
    ch->nMeas = items != nullptr ? count : 0;
    // The sum of the sizes is the record size, so the items must fill the record without gaps:
    // sizes 4, 8 and 1 give 13 net bytes, 16 with padding.
    int size = 0;
    for (int i = 0; i < ch->nMeas; i++) size += items[i].Size;
    return setVecSize(ch, size);
}

int DStoreMSChannelConfigA2L(tDStoreFile *file, tDStoreChannel *ch, const tA2L *project,
                             uint32_t lowAddress, uint32_t highAddress, uint32_t base,
                             int extension)
{
    // Fields that this kind does not use stay zero; describeStream() reads only those belonging to
    // Kind.
    tDStoreMSConfig c = {};
    c.Kind = DStoreMSCfg_A2LRange;
    c.Base = base;
    c.Project = project;
    c.LowAddress = lowAddress;
    c.HighAddress = highAddress;
    c.Extension = extension;
    return addConfig(file, ch, c, "DStoreMSChannelConfigA2L");
}

// Channel and sync type are given directly here, whereas items added as measurements derive them
// from Master and Time.
int DStoreMSChannelConfigMS(tDStoreFile *file, tDStoreChannel *ch,
                            const tA2L_Measurement *measurement, const tA2L_CompuMethod *conversion,
                            uint32_t base, int channelType, int syncType, int flags)
{
    tDStoreMSConfig c = {};
    c.Kind = DStoreMSCfg_A2LMeasurement;
    c.Base = base;
    c.Measurement = measurement;
    c.Conversion = conversion;
    c.ChannelType = channelType;
    c.SyncType = syncType;
    c.Flags = flags;
    return addConfig(file, ch, c, "DStoreMSChannelConfigMS");
}

int DStoreMSChannelConfigCH(tDStoreFile *file, tDStoreChannel *ch,
                            const tA2L_Characteristic *characteristic,
                            const tA2L_CompuMethod *conversion, uint32_t base, int channelType,
                            int syncType, int flags)
{
    tDStoreMSConfig c = {};
    c.Kind = DStoreMSCfg_A2LCharacteristic;
    c.Base = base;
    c.Characteristic = characteristic;
    c.Conversion = conversion;
    c.ChannelType = channelType;
    c.SyncType = syncType;
    c.Flags = flags;
    return addConfig(file, ch, c, "DStoreMSChannelConfigCH");
}

// Ends the configuration for good: the setters refuse the channel from now on. It takes part in
// saves begun after this call.
int DStoreMSChannelCfgComplete(tDStoreFile *file, tDStoreChannel *ch)
{
    if (!configurable(file, ch, "DStoreMSChannelCfgComplete")) return -1;
    dsStore(ch->SaveStatus, 1);
    return 0;
}

int DStoreMSChannelWrite(tDStoreFile *file, tDStoreChannel *ch, const void *data, int length,
                         int count)
{
    if (ch == nullptr || ch->Kind != DStoreCh_Meas) return -1;
    // Records that arrive before the configuration is complete are discarded but reported as taken
    // (10 records of 16 bytes return 160), so a producer that starts early sees no error.
    if (!DStoreMSReady(ch)) return length * count;
    return DStoreChannelWrite(file, ch, data, length, count);
}

// Only notes the time offset; the channel stays in the list. The offset is used when the file's
// streams are closed, so it must be set before then to count for that file.
int DStoreCloseMSChannel(tDStoreFile *file, tDStoreChannel *ch, double startTimeOffset)
{
    if (!isMS(file, ch)) {
        LogErrStr(EC_General,
                  "DStore: Can't close measurement channel. Invalid handle or channel.");
        return -1;
    }
    ch->StartTimeOffset = startTimeOffset;
    return 0;
}

void DStoreDeleteMSChannel(tDStoreFile *file, tDStoreChannel *ch)
{
    if (!isMS(file, ch)) {
        LogErrStr(EC_General,
                  "DStore: Can't close measurement channel. Invalid handle or channel.");
        return;
    }
    // The writer thread uses the channel while a save runs.
    if (dsLoad(file->SaveStatus) >= DStoreSave_Open) return;
    // The slot is emptied, not closed up, so the others keep their index.
    for (int i = 0; i < file->nMSChannel; i++)
        if (file->MSChannels[i] == ch) file->MSChannels[i] = nullptr;
    // Empty slots at the end are trimmed: with slot 1 already empty, deleting slot 2 brings the
    // count from 3 down to 1.
    while (file->nMSChannel > 0 && file->MSChannels[file->nMSChannel - 1] == nullptr)
        file->nMSChannel--;
    ch->SaveStatus = 0;
    DStoreMSChannelFree(ch);
}

void DStoreRemoveMSChannels(tDStoreFile *file)
{
    // Does nothing while a save is open, without a message; the caller has to repeat the call
    // after the save has ended.
    if (dsLoad(file->SaveStatus) >= DStoreSave_Open) return;
    for (int i = 0; i < file->nMSChannel; i++) {
        DStoreMSChannelFree(file->MSChannels[i]);
        file->MSChannels[i] = nullptr;
    }
    file->nMSChannel = 0;
}

int DStoreGetMSChannelCount(tDStoreFile *file)
{
    // Counts slots, including empty ones between channels, so it can exceed the number of channels
    // that exist.
    return file->nMSChannel;
}

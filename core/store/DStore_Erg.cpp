// erg result file and result info file: the binary record builder shared by erg and mdf4.1
// (columns copied through the prebuilt group lists), the 16-byte erg header, and the format
// keys of the ".info" parameter file that names and types every column of a result file.
#include "core/store/DStore_Internal.h"

#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "core/rt/SysTime.h"
#include "infofile/Info.h"
#include "sys/QOR_U8.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <sys/stat.h>

namespace {

// Records are copied in host byte order, so header byte 9 and the File.ByteOrder key both follow
// this constant.
constexpr bool BigEndianHost = std::endian::native == std::endian::big;

// Copies the values of a NULL-terminated address list, each size bytes, to q.
template <int size>
inline char *copyGroup(void *const *list, char *q)
{
    // The NULL end mark makes an empty group copy nothing and return q unchanged. memcpy is needed
    // because q may be unaligned: after an odd number of 4-byte integers, the doubles start at an
    // offset not divisible by 8.
    for (; *list != nullptr; ++list, q += size) memcpy(q, *list, size);
    return q;
}

// Names the type a column has in the file, which can differ from the variable's type in memory:
// fortran records hold floats only, and a double flagged DDictFlag_Double4 is listed as Float. An
// unknown type gives an empty text.
const char *typeName(const tDDictEntry *e, int format)
{
    if (format == DStoreFmt_Fortran) return "Float";
    switch (e->Type) {
    case DDict_Double:
        return (e->Flags & DDictFlag_Double4) ? "Float" : "Double";
    case DDict_Float:
        return "Float";
    case DDict_LLong:
        return "LongLong";
    case DDict_ULLong:
        return "ULongLong";
    case DDict_Long:
        return "Long";
    case DDict_ULong:
        return "ULong";
    case DDict_Int:
        return "Int";
    case DDict_UInt:
        return "UInt";
    case DDict_Short:
        return "Short";
    case DDict_UShort:
        return "UShort";
    case DDict_Char:
        return "Char";
    case DDict_UChar:
        return "UChar";
    default:
        return "";
    }
}

const char *formatKey(int format)
{
    switch (format) {
    case DStoreFmt_Fortran:
        return "FORTRAN_Binary_Data";
    case DStoreFmt_Ascii:
        return "ASCII_Table";
    case DStoreFmt_Mdf41:
        return "MDF_4.1.0";
    default:
        return "erg";
    }
}

} // namespace

// Fills exactly VecSize bytes at p, group after group, reading each variable's present value. The
// group order must match WriteList, because the info file numbers the columns in that order. One
// LLong, one Int, one full double and one Short take 8 + 4 + 8 + 2 = 22 bytes, and two zero bytes
// fill the record to 24.
void DStoreBuildBinary(const tDStoreChannel *ch, char *p)
{
    char *q = p;
    // Group 0 mixes 8-byte and 4-byte integers; its entries lead the column-ordered WriteList.
    tDDictEntry *const *e = ch->WriteList;
    // The address list carries no types, so e steps along with v to tell the size of each value.
    for (void *const *v = ch->GroupLists[0]; *v != nullptr; ++v, ++e) {
        int size = ((*e)->Type == DDict_LLong || (*e)->Type == DDict_ULLong) ? 8 : 4;
        memcpy(q, *v, (size_t)size);
        q += size;
    }
    q = copyGroup<8>(ch->GroupLists[1], q);
    // Group 2 holds addresses of doubles that are stored as 4-byte floats, so they are converted
    // rather than copied.
    for (void *const *v = ch->GroupLists[2]; *v != nullptr; ++v, q += 4) {
        float f = (float)*(const double *)*v;
        memcpy(q, &f, 4);
    }
    q = copyGroup<4>(ch->GroupLists[3], q);
    q = copyGroup<2>(ch->GroupLists[4], q);
    q = copyGroup<1>(ch->GroupLists[5], q);
    // Clears the padding, so that bytes of an older record in the same ring position do not reach
    // the file.
    memset(q, 0, (size_t)(p + ch->VecSize - q));
}

int DStoreWriteErgHeader(tDStoreFile *file)
{
    unsigned char h[DSTORE_ERG_HEADER_SIZE] = {'V', 'K', '-', 'E', 'R', 'G', 0, 0, 1};
    h[9] = BigEndianHost ? 1 : 0;
    uint16_t size = (uint16_t)file->Channels[0].VecSize;
    // The record size goes to bytes 10 and 11 in host order, which byte 9 declares: 24 is stored
    // as 18 00 hex on a little-endian host.
    memcpy(h + 10, &size, 2);
    size_t n = fwrite(h, 1, sizeof h, file->File);
    dsStore(file->nBytesWritten, (int64_t)DSTORE_ERG_HEADER_SIZE);
    return n == sizeof h ? 0 : -1;
}

int DStoreCreateDirsOf(const char *path)
{
    std::string dir = path;
    size_t slash = dir.find_last_of('/');
    // Without a slash, or with only the leading one, there is no directory to make.
    if (slash == std::string::npos || slash == 0) return 0;
    dir.resize(slash);
    // Starts at 1 to step over a leading slash and runs up to dir.size() so that the last part is
    // made too: "/a/b/c.erg" makes "/a", then "/a/b". EEXIST is accepted, so another thread may
    // make the same directory meanwhile.
    for (size_t i = 1; i <= dir.size(); i++) {
        if (i < dir.size() && dir[i] != '/') continue;
        std::string part = dir.substr(0, i);
        if (QOR_U8_mkdir(part.c_str()) != 0 && errno != EEXIST) return -1;
    }
    // EEXIST is also reported for a plain file of that name, so the final path is checked to be a
    // directory.
    struct stat st;
    if (QOR_U8_stat(dir.c_str(), &st) != 0) return -1;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return -1;
    }
    return 0;
}

// Keys are placed in front of a temporary marker key, so they end up in the order of the put calls
// even when info already held some of them.
void DStoreMakeFormatInfo(tDStoreFile *file, tInfo *info)
{
    static const char Marker[] = "DStore_FormatInfo_Marker";
    InfoSetStr(info, Marker, "");
    InfoMoveKeyBefore(info, nullptr, Marker);
    InfoAddLineBefore(info, Marker, "");
    auto put = [info](const std::string &key, const char *value) {
        InfoSetStr(info, key.c_str(), value);
        InfoMoveKeyBefore(info, Marker, key.c_str());
    };

    const int format = file->Format;
    put("File.Format", formatKey(format));
    if (format != DStoreFmt_Ascii)
        put("File.ByteOrder",
            (BigEndianHost && format != DStoreFmt_Mdf41) ? "BigEndian" : "LittleEndian");
    int64_t now = DStoreMod.GetTime1970();
    put("File.DateInSeconds", std::to_string(now).c_str());
    int32_t now32 = (int32_t)now;
    char date[128];
    GetLocalDateStr(date, sizeof date, "%Y-%m-%d %H:%M:%S %Z", &now32);
    put("File.DateLocal", date);
    InfoAddLineBefore(info, Marker, "");

    // An MDF file of several rates holds one channel group per channel, each with its own
    // records and time: each is described by itself, numbered as the groups in the file
    // ("File.Group.<g>.At.<n>"), a quantity's own keys given once. One rate keeps "File.At.<n>".
    const bool perGroup = format == DStoreFmt_Mdf41 && file->nChannel > 1;
    std::set<std::string> described;
    int n = 0;
    for (int c = 0; c < file->nChannel; c++) {
        const tDStoreChannel *ch = &file->Channels[c];
        std::string prefix = "File.At.";
        if (perGroup) {
            std::string group = "File.Group." + std::to_string(c + 1);
            prefix = group + ".At.";
            // Numbering restarts in each group; otherwise n runs on across the channels.
            n = 0;
            if (ch->SamplingRate > 0) {
                char rate[32];
                snprintf(rate, sizeof rate, "%g", ch->SamplingRate);
                put(group + ".SamplingRate", rate);
            }
        }
        for (int i = 0; i < ch->nWriteList; i++) {
            const tDDictEntry *e = ch->WriteList[i];
            std::string at = prefix + std::to_string(++n);
            std::string q = std::string("Quantity.") + e->Name;
            put(at + ".Name", e->Name);
            put(at + ".Type", typeName(e, format));
            // insert().second is true only for a name's first appearance, so a quantity sampled in
            // two groups gets its Quantity keys once.
            if (!perGroup || described.insert(e->Name).second) {
                if (e->Unit != nullptr && e->Unit[0] != '\0') put(q + ".Unit", e->Unit);
                if (e->nStates != 0) put(q + ".nStates", std::to_string(e->nStates).c_str());
                if (e->FirstState != 0)
                    put(q + ".FirstState", std::to_string(e->FirstState).c_str());
            }
            InfoAddLineBefore(info, Marker, "");
        }
    }
    // Describes the padding as a last unnamed column, so that the listed sizes add up to VecSize:
    // 24 bytes with 22 used gives "2 Bytes".
    if (format == DStoreFmt_Erg && file->nChannel > 0) {
        const tDStoreChannel *ch = &file->Channels[0];
        int pad = ch->VecSize - ch->VecSizeNetto;
        if (pad > 0) {
            std::string at = "File.At." + std::to_string(n + 1);
            put(at + ".Name", "$none$");
            put(at + ".Type", (std::to_string(pad) + " Bytes").c_str());
            InfoAddLineBefore(info, Marker, "");
        }
    }
    InfoDelKey(info, Marker);
}

// Builds the text from a scratch tInfo, leaving file->Info untouched, and replaces any text left
// from an earlier save.
void DStorePrepareOpenInfo(tDStoreFile *file)
{
    free(file->OpenInfo);
    tInfo *info = InfoNew();
    DStoreMakeFormatInfo(file, info);
    file->OpenInfo = InfoWriteMem(info, &file->OpenInfoLen);
    InfoDelete(info);
}

// With final 0 it writes the prepared text and releases it; otherwise it rebuilds the format keys
// in file->Info and writes all its keys under the same name.
bool DStoreWriteErgInfo(tDStoreFile *file, int final)
{
    std::string name = std::string(file->FName) + ".info";
    if (DStoreCreateDirsOf(name.c_str()) != 0) {
        LogErrF(EC_General, "Failed to create %s: %s", name.c_str(), strerror(errno));
        return false;
    }
    if (!final) {
        // The text made when the save began: no parameter-file handle in this thread.
        if (file->OpenInfo == nullptr) DStorePrepareOpenInfo(file);
        // Cleared so that a stale error is not logged; a failure that sets no errno is reported as
        // EIO.
        errno = 0;
        FILE *fp = QOR_U8_fopen(name.c_str(), "wb");
        bool ok = fp != nullptr && fwrite(file->OpenInfo, 1, (size_t)file->OpenInfoLen, fp) ==
                                       (size_t)file->OpenInfoLen;
        int err = errno;
        // Buffered data may fail only at fclose, so its result counts too, but an earlier error
        // keeps its own errno.
        if (fp != nullptr && fclose(fp) != 0 && ok) {
            ok = false;
            err = errno;
        }
        if (!ok)
            LogErrF(EC_General, "Failed to create %s: %s", name.c_str(), strerror(err ? err : EIO));
        free(file->OpenInfo);
        file->OpenInfo = nullptr;
        return ok;
    }
    DStoreMakeFormatInfo(file, file->Info);
    // Runs after the format keys are set and before writing, so keys added by the hook reach the
    // file.
    if (file->StoreInfoEndHook != nullptr) file->StoreInfoEndHook(file, file->Info);
    errno = 0;
    InfoSysErrno = 0;
    if (InfoWrite(file->Info, name.c_str()) != 0) {
        LogErrF(EC_General, "Failed to create %s: %s", name.c_str(),
                strerror(InfoSysErrno != 0 ? InfoSysErrno
                         : errno != 0      ? errno
                                           : EIO));
        return false;
    }
    return true;
}

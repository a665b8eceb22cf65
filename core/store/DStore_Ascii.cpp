// fortran and ASCII result files: record builders that take the columns in selection order,
// a sequential unformatted record of floats framed by two length markers, and a text line of
// fixed 19-character fields; plus the three header lines of the ASCII table.
#include "core/store/DStore_Internal.h"

#include "core/dict/DataDict.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// A value as single precision, converted from its signed or unsigned integer value.
float toFloat(const tDDictEntry *e)
{
    const void *v = e->Var;
    switch (e->Type) {
    case DDict_Double:
        return (float)*(const double *)v;
    case DDict_Float:
        return *(const float *)v;
    case DDict_LLong:
        return (float)*(const int64_t *)v;
    case DDict_ULLong: {
        uint64_t u = *(const uint64_t *)v;
        if (u >> 63) { // halve keeping the lowest bit, so the doubled result rounds correctly
            uint64_t h = (u >> 1) | (u & 1);
            return (float)(int64_t)h * 2.0f;
        }
        return (float)(int64_t)u;
    }
    case DDict_Long:
    case DDict_Int:
        return (float)*(const int32_t *)v;
    case DDict_ULong:
    case DDict_UInt:
        return (float)*(const uint32_t *)v;
    case DDict_Short:
        return (float)*(const int16_t *)v;
    case DDict_UShort:
        return (float)*(const uint16_t *)v;
    case DDict_Char:
        return (float)*(const signed char *)v;
    case DDict_UChar:
        return (float)*(const unsigned char *)v;
    default:
        return 0.0f;
    }
}

// One field: a tab and the value right-aligned in 18 characters, cut after 18 characters.
// Writes 19 characters and a terminating zero that the next field (or the newline) replaces.
void putField(const tDDictEntry *e, char *p)
{
    constexpr size_t n = 20;
    const void *v = e->Var;
    switch (e->Type) {
    case DDict_Double:
        snprintf(p, n, "\t%18.8g", *(const double *)v);
        break;
    case DDict_Float:
        snprintf(p, n, "\t%18.8g", (double)*(const float *)v);
        break;
    case DDict_LLong:
        snprintf(p, n, "\t%18lld", (long long)*(const int64_t *)v);
        break;
    case DDict_ULLong:
        snprintf(p, n, "\t%18llu", (unsigned long long)*(const uint64_t *)v);
        break;
    case DDict_Long:
        snprintf(p, n, "\t%18ld", (long)*(const int32_t *)v);
        break;
    case DDict_ULong:
        snprintf(p, n, "\t%18lu", (unsigned long)*(const uint32_t *)v);
        break;
    case DDict_Int:
        snprintf(p, n, "\t%18d", *(const int32_t *)v);
        break;
    case DDict_Short:
        snprintf(p, n, "\t%18d", (int)*(const int16_t *)v);
        break;
    case DDict_Char:
        snprintf(p, n, "\t%18d", (int)*(const signed char *)v);
        break;
    case DDict_UChar:
        snprintf(p, n, "\t%18d", (int)*(const unsigned char *)v);
        break;
    case DDict_UInt:
        snprintf(p, n, "\t%18u", *(const uint32_t *)v);
        break;
    case DDict_UShort:
        snprintf(p, n, "\t%18u", (unsigned)*(const uint16_t *)v);
        break;
    default:
        snprintf(p, n, "\t%18.8g", 0.0);
        break;
    }
}

} // namespace

void DStoreBuildFortran(const tDStoreChannel *ch, char *p)
{
    int32_t marker = 4 * ch->nWriteList;
    memcpy(p, &marker, 4);
    char *q = p + 4;
    for (int i = 0; i < ch->nWriteList; i++, q += 4) {
        float f = toFloat(ch->WriteList[i]);
        memcpy(q, &f, 4);
    }
    memcpy(q, &marker, 4);
}

void DStoreBuildAscii(const tDStoreChannel *ch, char *p)
{
    for (int i = 0; i < ch->nWriteList; i++) putField(ch->WriteList[i], p + 19 * i);
    p[19 * ch->nWriteList] = '\n';
}

int DStoreWriteAsciiHeader(tDStoreFile *file)
{
    // Built in memory and written at once: the result file is unbuffered.
    const tDStoreChannel *ch = &file->Channels[0];
    std::string h = "#Name";
    for (int i = 0; i < ch->nWriteList; i++) (h += '\t') += ch->WriteList[i]->Name;
    h += "\n#Unit";
    for (int i = 0; i < ch->nWriteList; i++) {
        const char *unit = ch->WriteList[i]->Unit;
        (h += '\t') += (unit != nullptr && unit[0] != '\0') ? unit : "-";
    }
    h += "\n#nStates";
    for (int i = 0; i < ch->nWriteList; i++)
        (h += '\t') += std::to_string(ch->WriteList[i]->nStates);
    h += '\n';
    size_t n = fwrite(h.data(), 1, h.size(), file->File);
    dsStore(file->nBytesWritten, (int64_t)n);
    return n == h.size() ? 0 : -1;
}

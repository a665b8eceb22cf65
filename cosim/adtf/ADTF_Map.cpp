// ADTF stream elements and quantities: mapping lines bound to elements, elements bound to
// dictionary entries, the scaled copies between them each cycle, and the parts of streams
// found by name for user code. Main thread; the copies of the cycle allocate nothing.
#include "cosim/adtf/ADTF_Map.h"

#include "core/dict/DataDict.h"
#include "core/expr/DVA.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The next blank-separated word of *p into out (capacity 128); its length, -1 when longer.
int nextWord(const char *&p, char out[128])
{
    while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) p++;
    const char *b = p;
    while (*p != '\0' && !std::isspace(static_cast<unsigned char>(*p))) p++;
    size_t n = static_cast<size_t>(p - b);
    // The length is judged before the copy, so 127 characters and the closing zero just fill out.
    // For a longer word *p already stands behind it and out keeps its old content.
    if (n > 127) return -1;
    std::memcpy(out, b, n);
    out[n] = '\0';
    return static_cast<int>(n);
}

} // namespace

// Element and quantity are written word by word while the line is read, so they may hold text even
// when the result is 0 or -1; the caller uses them only on 1.
int ADTF_ScanMapLine(const char *line, const char *key, int lineNo, char element[128], char quantity[128],
                     float *factor)
{
    const char *p = line;
    char third[128];
    // Each word is read only when the one before it was found. A blank line gives a = 0 and leaves
    // b and c at 0; an overlong first word gives a = -1 and stops the reading there.
    int a = nextWord(p, element), b = a > 0 ? nextWord(p, quantity) : 0, c = b > 0 ? nextWord(p, third) : 0;
    if (a < 0 || b < 0 || c < 0) {
        LogErrF(1, "ADTF: %s, line %d: a word longer than 127 characters", key, lineNo);
        return -1;
    }
    if (a == 0 || b == 0) return 0;
    *factor = 1.0f;
    if (c > 0) {
        // a number as a whole: "2x" is no factor 2 (refused), a word no factor (1)
        double f = 0;
        const int r = iWordNumber(third, &f);
        // The test for 0 is made on the float, because a tiny double such as 1e-60 is not 0 but
        // becomes 0 as a float. ADTF_MapOut divides by the factor, so a 0 must never get through.
        if (r == 1 && std::isfinite(f) && static_cast<float>(f) != 0.0f) *factor = static_cast<float>(f);
        if (r < 0) {
            LogErrF(1, "ADTF: %s, line %d: factor '%s' is no number", key, lineNo, third);
            return -1;
        }
    }
    return 1;
}

int ADTF_GetMappings(tADTF_Stream *stream, const char *const *lines, int nLines, const char *key)
{
    // each line scanned once, so that a refused one is said once, not once per element
    struct tLine {
        char element[128], quantity[128];
        float factor;
    };
    std::vector<tLine> taken;
    for (int l = 0; l < nLines; l++) {
        tLine t{};
        if (ADTF_ScanMapLine(lines[l], key, l + 1, t.element, t.quantity, &t.factor) == 1) taken.push_back(t);
    }
    // An element takes part only when its name is the stream name, a point and a rest. In stream
    // "cam", "cam.pose.x" is looked up as "pose.x", while "camera.x" fails at the test for the
    // point.
    const size_t prefix = std::strlen(stream->name);
    int mapped = 0;
    for (uint32_t i = 0; i < stream->nElements; i++) {
        tADTF_Element *e = stream->elements[i];
        if (std::strncmp(e->name, stream->name, prefix) != 0 || e->name[prefix] != '.') continue;
        const char *rel = e->name + prefix + 1;
        for (const tLine &t : taken) {
            if (std::strcmp(t.element, rel) != 0) continue;
            // The new name is allocated before the old one is freed, so a failed allocation leaves
            // this element's former mapping whole. The elements handled before it stay mapped and
            // are in the count returned. The element owns the copy, which is released with free.
            char *name = static_cast<char *>(std::malloc(std::strlen(t.quantity) + 1));
            if (name == nullptr) return mapped;
            std::strcpy(name, t.quantity);
            std::free(e->mapName);
            e->mapName = name;
            e->factor = t.factor;
            mapped++;
            // The taken lines keep the order of the input, so leaving at the first match makes the
            // earliest line win over later ones for the same element.
            break;
        }
    }
    return mapped;
}

int ADTF_BindMappings(tADTF_Stream *stream)
{
    int bound = 0;
    for (uint32_t i = 0; i < stream->nElements; i++) {
        tADTF_Element *e = stream->elements[i];
        // The address is cleared first: a null mapAddr is the mark by which ADTF_MapIn and
        // ADTF_MapOut pass over an element that found no quantity.
        e->mapAddr = nullptr;
        // The dictionary is searched by name only while no entry is held; a later bind takes the
        // address and type afresh from the entry kept.
        if (e->mapEntry == nullptr && e->mapName != nullptr) e->mapEntry = DDictGetEntry(e->mapName);
        if (e->mapEntry == nullptr) continue;
        e->mapAddr = e->mapEntry->Var;
        e->mapType = static_cast<uint32_t>(e->mapEntry->Type);
        bound++;
    }
    return bound;
}

// Only the addresses go. Names, factors and entries stay, so ADTF_BindMappings can bind the stream
// again without ADTF_GetMappings.
void ADTF_UnbindMappings(tADTF_Stream *stream)
{
    for (uint32_t i = 0; i < stream->nElements; i++) stream->elements[i]->mapAddr = nullptr;
}

void ADTF_MapIn(const tADTF_Stream *stream, int useDVA)
{
    for (uint32_t i = 0; i < stream->nElements; i++) {
        const tADTF_Element *e = stream->elements[i];
        // Both types index DDTypeInfo, so a type outside the table must be turned away before the
        // lookup below.
        if (e->mapAddr == nullptr || e->type >= DDict_nTypes || e->mapType >= DDict_nTypes) continue;
        // With factor 0.5 a received 50 becomes 25 in the quantity; ADTF_MapOut turns 25 back into
        // 50.
        const double y = e->factor * DDTypeInfo[e->type].GetFunc(e->value);
        if (useDVA)
            DVA_Poke(e->mapEntry, y);
        else
            DDTypeInfo[e->mapType].SetFunc(y, e->mapAddr);
    }
}

void ADTF_MapOut(tADTF_Stream *stream)
{
    for (uint32_t i = 0; i < stream->nElements; i++) {
        tADTF_Element *e = stream->elements[i];
        if (e->mapAddr == nullptr || e->type >= DDict_nTypes || e->mapType >= DDict_nTypes) continue;
        const double x = DDTypeInfo[e->mapType].GetFunc(e->mapAddr);
        DDTypeInfo[e->type].SetFunc(x / e->factor, e->value);
    }
}

tADTF_Element *ADTF_FindPart(tADTF_Stream *streams, int n, const char *name, uint32_t *size, tADTF_Stream **stream)
{
    // A plain prefix comparison, with no regard to points: "cam.pos" also takes in "cam.position".
    // The run ends at the first element that does not match, and matching ones after a gap are
    // left out.
    const size_t len = std::strlen(name);
    *size = 0;
    for (int s = 0; s < n; s++) {
        tADTF_Stream *st = &streams[s];
        uint32_t i = 0;
        while (i < st->nElements && std::strncmp(st->elements[i]->name, name, len) != 0) i++;
        if (i == st->nElements) continue;
        uint32_t j = i;
        while (j + 1 < st->nElements && std::strncmp(st->elements[j + 1]->name, name, len) == 0) j++;
        // The span runs from the start of the first value to the end of the last, gaps between
        // them included, so the values must lie in one buffer in element order. A first value at
        // offset 8 and a last one of 4 bytes at offset 24 give 20.
        const tADTF_Element *first = st->elements[i], *last = st->elements[j];
        *size = static_cast<uint32_t>(static_cast<const unsigned char *>(last->value) + last->size -
                                      static_cast<const unsigned char *>(first->value));
        if (stream != nullptr) *stream = st;
        return st->elements[i];
    }
    return nullptr;
}

void ADTF_CopyPart(void *dst, uint32_t dstLen, const void *src, uint32_t srcLen)
{
    // With dstLen 16 and srcLen 12, 12 bytes are copied and 4 zeroed; with the lengths exchanged
    // the last 4 source bytes are left out. The two areas must not overlap.
    const uint32_t n = dstLen < srcLen ? dstLen : srcLen;
    std::memcpy(dst, src, n);
    std::memset(static_cast<unsigned char *>(dst) + n, 0, dstLen - n);
}

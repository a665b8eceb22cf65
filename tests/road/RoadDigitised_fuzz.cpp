// libFuzzer target of the digitised-file readers: any bytes, as a text digitised file and, with
// the magic put in front, as a binary one, must load or be refused without crash, leak, undefined
// behaviour or hang; a file that loads holds finite points with their arc lengths rising and value
// lists in point order. The bytes also go through the conversion to binary, whose result must read
// back with its points counted, and through the conversion back to text.
#include "road/Road.h"
#include "road/core/Road.h"
#include "road/geometry/RoadDigitised.h"

#include "tests/road/Fuzz_TestUtil.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const std::string &folder() { return fuzzFolder("digi"); }

std::string write(const char *name, const void *data, size_t size, const void *head = nullptr,
                  size_t headSize = 0)
{
    const std::string path = folder() + "/" + name;
    FILE *fp = fopen(path.c_str(), "wb");
    if (!fp) return path;
    if (head) fwrite(head, 1, headSize, fp);
    fwrite(data, 1, size, fp);
    fclose(fp);
    return path;
}

void checkRecord(const tRoadExtFile *f)
{
    check(f->nPoints >= 1 && f->points && f->s);
    for (int i = 0; i < f->nPoints; i++) {
        check(std::isfinite(f->points[2 * i]) && std::isfinite(f->points[2 * i + 1]));
        check(std::isfinite(f->s[i]) && (i == 0 || f->s[i] >= f->s[i - 1]));
    }
    for (const tRoadExtFData *l : f->data) {
        if (!l) continue;
        check(l->n > 0 && l->n <= l->cap);
        for (int k = 0; k < l->n; k++) {
            check(l->e[k].idx >= 0 && l->e[k].idx < f->nPoints);
            check(k == 0 || l->e[k].idx > l->e[k - 1].idx);
        }
    }
}

// Loads the file into a new road: the record checked, the road deleted with it.
void load(const std::string &path)
{
    tRoadInst *road = RoadNew();
    const int idx = roadAddExtFile(road, path.c_str());
    if (idx >= 0) {
        const tRoadExtFile *f = roadGetExtFile(road, idx);
        check(f != nullptr);
        checkRecord(f);
        check(roadAddExtFile(road, path.c_str()) == idx);
    } else {
        check(road->ExtFileSlots.n == 0);
    }
    RoadDelete(road);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    load(write("in.txt", data, size));
    static const char magic[8] = {'D', 'I', 'G', 'R', 'O', 'A', 'D', '\0'};
    const std::string bin = write("in.bin", data, size, magic, sizeof magic);
    load(bin);
    tRoadBinFileInfo info;
    RoadGetBinFileInfo(bin.c_str(), &info);
    roadConvertBin2Ascii(bin.c_str(), (folder() + "/back.txt").c_str());

    const std::string made = folder() + "/made.bin";
    const float widths[2] = {-1, -1};
    const std::string txt = folder() + "/in.txt";
    if (roadCreateBinDigFile(txt.c_str(), made.c_str(), -1, widths, "", "", "", "") == 0) {
        check(RoadGetBinFileInfo(made.c_str(), &info) == 0);
        check(info.nPoints >= 0);
        check(roadConvertBin2Ascii(made.c_str(), (folder() + "/made.txt").c_str()) == 0);
        load(made);
    }
    return 0;
}

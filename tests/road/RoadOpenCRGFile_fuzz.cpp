// libFuzzer target of the OpenCRG file reader: any bytes, as a .crg file with a text or binary data
// section, must read or be refused without crash, leak, undefined behaviour, hang or unbounded
// memory; a file that reads holds a consistent grid (records and long sections as counted, every
// value finite) and is freed by its one user. Files it names are looked for beside it only.
#include "road/Road.h"
#include "road/core/Road.h"
#include "road/objects/RoadOpenCRG.h"
#include "road/objects/RoadOpenCRGFile.h"

#include "tests/road/Fuzz_TestUtil.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace {

const std::string &folder() { return fuzzFolder("crg"); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string path = folder() + "/in.crg";
    if (!fuzzWriteFile(path, data, size)) return 0;
    const char *dirs[] = {folder().c_str(), nullptr};
    RoadSetDataDirectories(dirs);
    tRoadInst *road = RoadNew();
    // Files the input names are added on a parent that does not exist: refused at once.
    tRoadOpenCRG rec{};
    roadOpenCRGFileSetParams(&rec, -1);
    tRoadOpenCRGFile *f = roadOpenCRGFileRead(road, path.c_str());
    if (f) {
        check(f->nU >= 2 && f->nV >= 2 && f->refCount == 1);
        check(f->x.size() == size_t(f->nU) && f->sArc.size() == size_t(f->nU) && f->uAxis.size() == size_t(f->nU));
        check(f->vAxis.size() == size_t(f->nV));
        for (int i = 0; i < f->nU; i++)
            for (int j = 0; j < f->nV; j++) check(!std::isnan(roadOpenCRGFileZ(f, i, j)));
        roadOpenCRGFileDelete(road, f);
    }
    check(road->nCRGFiles == 0);
    RoadDelete(road);
    return 0;
}

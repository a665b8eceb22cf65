// libFuzzer targets of the road file reader and writer: any bytes, read as a parameter file into
// a road (in named-value mode or not, as the first byte says), must read, finish and write
// without crash, leak, undefined behaviour or hang; what is written reads back, and a file so
// written reads and writes again to the same bytes. Built twice: with the stand-in links and
// their width nodes as the one section that is read, and (ROAD_FUZZ_NETWORK) with the library's
// own kinds and network sections.
#include "infofile/Info.h"
#include "road/file/RoadFile.h"
#include "road/core/RoadKind.h"
#include "tests/road/RoadSCETestKinds.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct tSetup {
    tSetup()
    {
#ifdef ROAD_FUZZ_NETWORK
        roadKindsRegisterBuiltIn();
#else
        sceTestKindsRegister();
        const tRoadFileSection links = {sceTestReadLink, nullptr, sceTestWriteLinks};
        roadFileSectionRegister(ROAD_FSEC_LINKS, &links);
        // The builder's finishing passes know no stand-in kind: the frame's own stand-in (the
        // update of every phase) finishes such a road.
        RoadFile_Build = {};
#endif
    }
};

tRoadInst *newRoad(bool named)
{
    tRoadInst *road = RoadNew();
    if (named) {
        RoadSetMode(road, 1);
        RoadInitSCE(road);
    }
    return road;
}

// The road written into new text.
std::string written(tRoadInst *road)
{
    tInfo *inf = InfoNew();
    RoadWriteInf(road, inf, nullptr);
    int n = 0;
    char *text = InfoWriteMem(inf, &n);
    std::string s(text ? text : "", size_t(text ? n : 0));
    free(text);
    InfoDelete(inf);
    return s;
}

int readText(tRoadInst *road, const std::string &text)
{
    tInfo *inf = InfoNew();
    tInfoError *errors = nullptr;
    InfoReadMem(&errors, inf, text.data(), int(text.size()));
    const int rc = RoadReadInf(road, inf);
    InfoDelete(inf);
    return rc;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static tSetup setup;
    if (size < 1 || size > 1 << 16) return 0;
    const bool named = data[0] & 1;
    const std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
    InfoSetValueSubstMode(1);
    tRoadInst *a = newRoad(named);
    const int rc = readText(a, text);
    const std::string first = written(a);
    RoadDelete(a);
    // A road that was read whole writes a file that reads back whole; and from then on a road
    // file reads and writes to the same bytes, in either mode, also where a read left out what
    // it could not take: the second rewrite equals the first. (The first file may differ from
    // its rewrite: a road held by a test run can leave settings unset that a road file gives.)
    std::string text2 = first;
    int before = rc;
    for (int pass = 0; pass < 2; pass++) {
        tRoadInst *b = newRoad(named);
        const int again = readText(b, text2);
        const std::string rewritten = written(b);
        RoadDelete(b);
        if (before == 0 && again != 0) abort();
        if (pass == 1 && rewritten != text2) abort();
        text2 = rewritten;
        before = again;
    }
    return 0;
}

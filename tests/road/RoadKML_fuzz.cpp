// libFuzzer target of the KML reader: any bytes, as a KML file, must read or be refused without
// crash, leak, undefined behaviour or hang; the routes read hold finite points and keep at least
// two after the thinning, and the links built from them leave a road that deletes cleanly.
#include "road/Road.h"
#include "road/core/Road.h"
#include "road/file/RoadKML.h"
#include "road/geometry/RoadKMLFile.h"

#include "tests/road/Fuzz_TestUtil.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace {

const std::string &folder() { return fuzzFolder("kml"); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string path = folder() + "/in.kml";
    if (!fuzzWriteFile(path, data, size)) return 0;
    tRoadInst *road = RoadNew();
    tRoadKMLRoutes *routes = roadReadKMLFile(road, path.c_str());
    if (routes) {
        check(routes->n >= 1);
        for (int i = 0; i < routes->n; i++) {
            tRoadKMLRoute *r = routes->routes[i];
            check(r && r->n >= 1 && r->n <= r->cap);
            for (int k = 0; k < r->n; k++)
                check(std::isfinite(r->p[k].x) && std::isfinite(r->p[k].y) &&
                      std::isfinite(r->p[k].z));
            roadKMLRouteMinDistReduction(r, 0.25);
            check(r->n >= 2);
        }
        roadDeleteKMLFile(&routes);
        check(routes == nullptr);
    }
    RoadDelete(road);
    road = RoadNew();
    const int rc = RoadReadKML(road, path.c_str());
    check(rc == 0 || rc == -1);
    RoadDelete(road);
    return 0;
}

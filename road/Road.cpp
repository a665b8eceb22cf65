// Road library: geographic conversions of a road instance and the library's settings. No road
// can carry global coordinate settings yet (the road files that define them are read by the
// road library to come), so every conversion answers that the settings are missing and leaves
// its output untouched. The data directories are kept for the road-file look-up to come.
#include "road/Road.h"

#include <string>
#include <vector>

const char RoadLibVersion[] = "14.0";

namespace {

std::vector<std::string> DataDirs;     // owned copies
std::vector<const char *> DataDirPtrs; // NULL-terminated view of DataDirs

} // namespace

int Roadxyz2lleRad(tRoadInst *road, const double xyz[3], double lle[3])
{
    (void)road;
    (void)xyz;
    (void)lle;
    return ROAD_ERR_NO_GCS;
}

int Roadlle2xyzRad(tRoadInst *road, const double lle[3], double xyz[3])
{
    (void)road;
    (void)lle;
    (void)xyz;
    return ROAD_ERR_NO_GCS;
}

// ---- library settings ----

void RoadSetDataDirectories(const char *const *dirs)
{
    DataDirs.clear();
    for (; dirs && *dirs; dirs++) DataDirs.emplace_back(*dirs);
    DataDirPtrs.clear();
    for (const std::string &d : DataDirs) DataDirPtrs.push_back(d.c_str());
    DataDirPtrs.push_back(nullptr);
}

const char *const *RoadGetDataDirectories(void)
{
    static const char *const none[] = {nullptr};
    return DataDirPtrs.empty() ? none : DataDirPtrs.data();
}

void RoadCleanup(void)
{
    std::vector<std::string>().swap(DataDirs);
    std::vector<const char *>().swap(DataDirPtrs);
}

// The map records the radar tests read or write: an antenna gain map over three azimuths and
// two elevations, and an RCS map over the incident azimuth. The caller frees them with
// InfoDelete.
#pragma once

#include "infofile/Info.h"

// A gain map of a 8 x 4 deg beam at the azimuths -40, 0, 40 deg and elevations -10, 10 deg;
// gain gives a row (dB) per azimuth.
inline tInfo *radarTestGainMap(const char *gain)
{
    tInfo *g = InfoNew();
    InfoSetStr(g, "FileIdent", "Vantorix-AntennaGainMap");
    InfoSetStr(g, "BeamWidth", "8 4");
    InfoSetStr(g, "Type", "deg");
    InfoSetStr(g, "Azimuth", "-40\n0\n40");
    InfoSetStr(g, "Elevation", "-10\n10");
    InfoSetStr(g, "Gain", gain);
    return g;
}

// An RCS map of the values rcs at the azimuths azim; azimType and rcsType, where not NULL, say
// the azimuths' unit and the values' scale (else rad and linear).
inline tInfo *radarTestRCSMap(const char *azim, const char *rcs, const char *azimType = nullptr,
                              const char *rcsType = nullptr)
{
    tInfo *r = InfoNew();
    InfoSetStr(r, "FileIdent", "Vantorix-RCS Map");
    InfoSetStr(r, "Azim.data", azim);
    if (azimType) InfoSetStr(r, "Azim.type", azimType);
    InfoSetStr(r, "AzimRCS.data", rcs);
    if (rcsType) InfoSetStr(r, "AzimRCS.type", rcsType);
    return r;
}

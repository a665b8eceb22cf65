// Vehicle parts and their encrypted-parameter flags. Set-up and model-check threads; nothing
// here allocates.
#include "vehicle/records/VhclPart.h"

#include "infofile/Info.h"

namespace {

unsigned char CarTmp[VhclPart_n]; // 1: parameters of the part came from an encrypted file

const char *const Names[VhclPart_n] = {"General",  "Vehicle",   "Susp",         "Brake",
                                       "PowerTrain", "PTEngine", "PTClutch",    "PTGearBox",
                                       "PTDriverLine", "Steer",  "Aero",        "Tires"};

bool valid(int id)
{
    return id >= 0 && id < VhclPart_n;
}

void clearEncrypted(void)
{
    for (unsigned char &f : CarTmp) f = 0;
}

const char *id2Str(int id)
{
    return valid(id) ? Names[id] : "";
}

int markEncrypted(int id, tInfo *inf)
{
    // Without a handle nothing proves the parameters plain: the part is kept hidden.
    if (valid(id) && (inf == nullptr || InfoIsEncrypted(inf) || InfoWasEncrypted(inf)))
        CarTmp[id] = 1;
    return 0;
}

int isEncrypted(int id)
{
    return valid(id) ? CarTmp[id] : 1;
}

} // namespace

const tVhclPartIF VH = {clearEncrypted, id2Str, markEncrypted, isEncrypted};

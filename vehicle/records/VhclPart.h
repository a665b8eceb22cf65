// Vehicle parts and the flags that say whether a part's parameters came from an encrypted
// parameter file, so that functions revealing parameter values can refuse those parts. Set-up
// and model-check threads; nothing here allocates.
#pragma once

struct tInfo;

enum {
    VhclPart_General = 0,
    VhclPart_Vehicle = 1,
    VhclPart_Susp = 2,
    VhclPart_Brake = 3,
    VhclPart_PowerTrain = 4,
    VhclPart_PTEngine = 5,
    VhclPart_PTClutch = 6,
    VhclPart_PTGearBox = 7,
    VhclPart_PTDriverLine = 8,
    VhclPart_Steer = 9,
    VhclPart_Aero = 10,
    VhclPart_Tires = 11,
    VhclPart_n = 12
};

// The part table; callers reach the operations only through VH.
struct tVhclPartIF {
    void (*VhclPart_ClearEncrypted)(void);           // clears every flag
    const char *(*VhclPart_Id2Str)(int id);          // "General" .. "Tires"; "" outside 0 .. 11
    int (*VhclPart_MarkEncrypted)(int id, tInfo *inf); // sets id's flag for a NULL or (once)
                                                       // encrypted handle; 0
    int (*VhclPart_IsEncrypted)(int id);             // 0 or 1; 1 outside 0 .. 11
};

extern const tVhclPartIF VH;

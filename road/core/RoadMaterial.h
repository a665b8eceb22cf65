// Road materials and colours: the look of every object drawn with a surface (a texture file, a
// colour of the colour table or a colour given as numbers, and how a texture is laid onto the
// object), the conversion between colour names and RGB values, and texture coordinates. Each
// kind owns its material slots and hands them out through its tRoadKind.Material entry; the
// road's default material (also the terrain's) is addressed with the object id
// ROAD_OBJID_DEFAULT_MATERIAL (RoadObject.h). Nothing here runs per cycle except the texture coordinates, which
// allocate nothing.
#pragma once

struct tRoadInst;

enum { ROAD_nColors = 11 };

// The public record of a material.
struct tRoadMaterial {
    char *name;         // texture file, colour-table name, or 3 or 4 numbers (R, G, B, A in 0..1)
                        // separated by single non-blank characters
    int flipU, flipV;   // 1 mirrors the texture in u or v
    int uMode, vMode;   // 0 stretch once, 1 repeat every uSize (vSize) m, 2 repeat uSize times
    int uAlign, vAlign; // 0 centred, 1 and 2 aligned to one end
    float uSize, vSize; // size or repetition count by mode
    float uOffset, vOffset; // texture offset [m]
    float rotation;     // texture rotation [deg]
};

// A material as a slot holds it (zero-filled when created).
struct tRoadMaterialPriv {
    void *SCE;       // named-value form of the material, owned
    char *name;      // as given, after the file-name compatibility mapping, owned
    char *texture;   // the name when it names a texture file, else NULL; owned
    char *unit;      // "m" with a texture, else NULL; owned
    float rgba[4];   // the colour; -1, -1, -1, 1 with a texture
    float uSize, vSize;
    int flipU, flipV;
    int uMode, vMode;
    int uAlign, vAlign;
    float uOffset, vOffset;
    float rotation;
};

// One row of the colour table: name, nominal R, G, B and the range each component may take.
struct tRoadColor {
    const char *Name;
    float RGB[3];
    float Min[3], Max[3];
};
extern const tRoadColor ColTable[ROAD_nColors];

// ---- slots ----

tRoadMaterialPriv *roadAddMaterial(void); // a new zero-filled material, NULL without memory
// Frees the slot's material with its texts and named-value form and empties the slot.
void roadDeleteMaterial(tRoadInst *road, tRoadMaterialPriv **slot);
// Copies mat into the slot (creating its material); 0, or -1 when mat, its name or the slot is
// missing (the slot's material is then deleted) or memory runs out.
int roadSetMaterial(tRoadInst *road, const tRoadMaterial *mat, tRoadMaterialPriv **slot);
// Fills out with a copy of the name (the caller frees it) and the numeric fields; 0, -1 without
// material or output.
int roadGetMaterial(tRoadInst *road, const tRoadMaterialPriv *priv, tRoadMaterial *out);

// ---- by object ----

// The material in slot slotIdx of an object (ROAD_OBJID_DEFAULT_MATERIAL: the road's default); 0;
// -1 for a type without that slot or an empty slot; -110 without road; the id check's code.
int RoadObjectGetMaterial(tRoadInst *road, int objId, int slotIdx, tRoadMaterial *out);
int RoadObjectSetMaterial(tRoadInst *road, int objId, int slotIdx, const tRoadMaterial *mat);
// The road's default material, which the terrain takes: 0; -110 without road, -1 when not set.
int RoadTerrainGetMaterial(tRoadInst *road, tRoadMaterial *out);
int RoadTerrainSetMaterial(tRoadInst *road, const tRoadMaterial *mat);

// ---- texture coordinates, slot counts, colours ----

// u, v of the point (x, y) of an object of the given length (u) and width (v); 0, or -1 for a
// missing material or a mode or alignment outside 0..2.
int roadMaterialGetTextureCoordinates(const tRoadMaterialPriv *priv, double length, double width,
                                      double x, double y, float *u, float *v, int uFromOtherEnd,
                                      int vFromOtherEnd);
// Material slots of a type as the named-value exchange counts them.
int roadMaterialGetNumOfTypes(int type);
// Nominal R, G, B of the colour-table row of that name (any letter case); 0, or -1.
int RoadColorStr2RGB(const char *name, float rgb[3]);
// A new copy (the caller frees it) of the name of the first row whose ranges hold rgb; 0, or -1.
int RoadColorRGB2Str(const float rgb[3], char **name);

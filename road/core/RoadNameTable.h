// Name tables of the road file: the words by which the road file names projection methods,
// bridge, pillar and tunnel kinds, traffic-light kinds, segment kinds, marker kinds, bump kinds,
// junction kinds, junction height-map kinds and road speed types, with the code of each. Names
// are matched without regard to letter case; a name outside a table gives the table's unknown
// code, a code outside it the unknown name. Constant tables; any thread.
#pragma once

// Str2Type: name (NULL allowed) => code; Type2Str: code => constant name (never freed).
int RoadGCSStr2Mode(const char *name); // FlatEarth 0, GaussKrueger 1, PROJ 2, else 3
const char *RoadGCSMode2Str(int mode);
int RoadBridgeStr2Type(const char *name); // None 0, Standard/Type1 1, else 2
const char *RoadBridgeType2Str(int type);
int RoadBridgePillarStr2Type(const char *name); // None 0 (and unknown names), Type1..3, NULL 4
const char *RoadBridgePillarType2Str(int type);
int RoadTunnelStr2Type(const char *name); // Standard/Type1 0, else 1
const char *RoadTunnelType2Str(int type);
int RoadTrfLightStr2Type(const char *name); // RYG200 0 .. Pedestrian 15, else 16
const char *RoadTrfLightType2Str(int type);
int RoadSegStr2Type(const char *name); // Straight 0 .. Connect 8, else 9
const char *RoadSegType2Str(int type);
int RoadMarkerStr2Type(const char *name); // DrvSpeed 0 .. DrivManJump 6, else 7
const char *RoadMarkerType2Str(int type);
int RoadBumpStr2Type(const char *name); // Beam 0 .. OpenCRG 11, else 12
const char *RoadBumpType2Str(int type);
int RoadJuncStr2Type(const char *name); // Standard 0, Area 1, Virtual 2, Direct 3, else 4
const char *RoadJuncType2Str(int type);
int RoadHMStr2Type(const char *name); // Simple 0, CRG 1, Mesh 2, else 3
const char *RoadHMType2Str(int type);
int RoadSpeedStr2Type(const char *name); // Urban 0 .. User 6, else 7 ("Undefined")
const char *RoadSpeedType2Str(int type);

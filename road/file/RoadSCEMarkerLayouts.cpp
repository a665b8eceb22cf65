// Named-value layouts of the marker kinds (400 to 460): which field of the kind's member of the
// public marker record each slot of its named-value record fills. The options text of the
// built-in kinds has no field in the public record: it stays in the marker's names record as
// it came and goes out with it again. A user-defined marker carries its type name and its
// values as one text, which the split turns into the marker's parameter block (registering the
// type on first use) and the merge makes again from the block, under the names the values
// came with. Registered at start-up, before any road exists; read-only afterwards.
#include "road/file/RoadSCE.h"

#include "road/core/Road.h"
#include "road/core/RoadMarkerType.h"
#include "road/file/RoadMarkerUser.h"
#include "road/objects/RoadMarker.h"

#include "road/file/RoadSCELayoutMembers.h"

#include <cstddef>
#include <cstdlib>

namespace {

using namespace road_sce;

constexpr tRoadSCEMember kept()
{
    return member(ROAD_SCE_M_KEEP, -1);
}
template <int N>
constexpr tRoadSCELayout layout(const tRoadSCEMember (&m)[N])
{
    return {int(sizeof(tRoadMarker)), N, m, nullptr, nullptr, nullptr, nullptr, nullptr};
}

// Every member of the union starts at its beginning: the offsets are those of the member.
#define AT(T, f) int(offsetof(T, f))

const tRoadSCEMember SpeedMembers[] = {
    dbl(AT(tRoadMarkerDrvSpeed, s)),           dbl(AT(tRoadMarkerDrvSpeed, s2)),
    dbl(AT(tRoadMarkerDrvSpeed, t)),           integer(AT(tRoadMarkerDrvSpeed, lonRef)),
    integer(AT(tRoadMarkerDrvSpeed, lonRef2)), integer(AT(tRoadMarkerDrvSpeed, latRef)),
    integer(AT(tRoadMarkerDrvSpeed, dirValidity)), dbl(AT(tRoadMarkerDrvSpeed, speed)),
    str(AT(tRoadMarkerDrvSpeed, unit)),        kept()};

const tRoadSCEMember StopMembers[] = {
    dbl(AT(tRoadMarkerDrvStop, s)),           dbl(AT(tRoadMarkerDrvStop, t)),
    integer(AT(tRoadMarkerDrvStop, lonRef)),  integer(AT(tRoadMarkerDrvStop, latRef)),
    integer(AT(tRoadMarkerDrvStop, dirValidity)), integer(AT(tRoadMarkerDrvStop, stopKind)),
    integer(AT(tRoadMarkerDrvStop, ctrlObjId)), dbl(AT(tRoadMarkerDrvStop, value)),
    kept()};
// A stop belongs to no controller unless its record names one.
void stopDefaults(void *r)
{
    static_cast<tRoadMarker *>(r)->DrvStop.ctrlObjId = -1;
}

const tRoadSCEMember PylonMembers[] = {
    dbl(AT(tRoadMarkerDrvPylon, s)),          dbl(AT(tRoadMarkerDrvPylon, t)),
    integer(AT(tRoadMarkerDrvPylon, lonRef)), integer(AT(tRoadMarkerDrvPylon, latRef)),
    integer(AT(tRoadMarkerDrvPylon, dirValidity)), dbl(AT(tRoadMarkerDrvPylon, value)),
    kept()};

const tRoadSCEMember CmdMembers[] = { // command and jump
    dbl(AT(tRoadMarkerDrivManCmd, s)), integer(AT(tRoadMarkerDrivManCmd, lonRef)),
    integer(AT(tRoadMarkerDrivManCmd, dirValidity)), str(AT(tRoadMarkerDrivManCmd, text)),
    kept()};

// The two integers in the order of the trigger type's parameters ("ii": its block holds
// trigger2 first): the file's first integer (the flags) is trigger2, its second (the id)
// trigger1.
const tRoadSCEMember TriggerMembers[] = {
    dbl(AT(tRoadMarkerDrivManTrigger, s)), integer(AT(tRoadMarkerDrivManTrigger, lonRef)),
    integer(AT(tRoadMarkerDrivManTrigger, dirValidity)),
    integer(AT(tRoadMarkerDrivManTrigger, trigger2)),
    integer(AT(tRoadMarkerDrivManTrigger, trigger1)), kept()};

const tRoadSCEMember WindMembers[] = {
    dbl(AT(tRoadMarkerEnvWind, s)),           dbl(AT(tRoadMarkerEnvWind, s2)),
    integer(AT(tRoadMarkerEnvWind, lonRef)),  integer(AT(tRoadMarkerEnvWind, lonRef2)),
    integer(AT(tRoadMarkerEnvWind, dirValidity)), dbl(AT(tRoadMarkerEnvWind, speed)),
    dbl(AT(tRoadMarkerEnvWind, angle)),       str(AT(tRoadMarkerEnvWind, unit)),
    kept()};

// Slot 9 of a user marker: its values as one text (kept in the names record as it came).
const tRoadSCEMember UserMembers[] = {
    dbl(AT(tRoadMarkerUser, s)),           dbl(AT(tRoadMarkerUser, s2)),
    dbl(AT(tRoadMarkerUser, t)),           integer(AT(tRoadMarkerUser, lonRef)),
    integer(AT(tRoadMarkerUser, lonRef2)), integer(AT(tRoadMarkerUser, latRef)),
    integer(AT(tRoadMarkerUser, dirValidity)), integer(AT(tRoadMarkerUser, active)),
    str(AT(tRoadMarkerUser, typeName)),    kept()};
enum { UserTypeSlot = 8, UserValuesSlot = 9 };

// The values text into the parameter block (the type registered when it is new); the names the
// parser finds are not kept here: the merge finds them again in the kept text.
int userSplitExtra(tRoadInst *road, tRoadObjectSCE rec, void *record)
{
    tRoadMarkerUser &u = static_cast<tRoadMarker *>(record)->User;
    char **names = nullptr;
    void *block = nullptr;
    const int rc = roadParseUserMarkerString(road, &names, u.typeName, rec[UserValuesSlot], &block);
    if (names) {
        for (int i = 0; i < ROAD_MARKERTYPE_MAXPARAMS; i++) free(names[i]);
        free(names);
    }
    if (rc != 0) return -1;
    u.params = block;
    return 0;
}

// The values text made from the marker's block, each value under the name it came with.
int userMergeExtra(tRoadInst *road, int, const void *record, tRoadObjectSCE rec,
                   char *const *names, int)
{
    const tRoadMarkerUser &u = static_cast<const tRoadMarker *>(record)->User;
    const tRoadMarkerTypeInfo *t = RoadGetMarkerTypeInfoByName(road, u.typeName);
    if (!t) return -1;
    // The names: those of the text the marker came with, parsed against its own type.
    tRoadMarkerPriv withNames{};
    const char *came = names ? names[UserValuesSlot] : nullptr;
    if (came && *came) {
        void *scratch = nullptr;
        if (roadParseUserMarkerString(road, &withNames.paramNames, u.typeName, came, &scratch) != 0)
            withNames.paramNames = nullptr;
        if (scratch) roadFreeUserMarkerParams(t, scratch);
        free(scratch);
    }
    char *text = nullptr;
    const int rc = roadCreateUserMarkerString(road, &withNames, u.typeName, u.params, &text);
    if (withNames.paramNames) {
        for (int i = 0; i < ROAD_MARKERTYPE_MAXPARAMS; i++) free(withNames.paramNames[i]);
        free(withNames.paramNames);
    }
    if (rc != 0) return -1;
    free(rec[UserValuesSlot]);
    rec[UserValuesSlot] = text;
    return 0;
}

const tRoadSCELayout SpeedLayout = layout(SpeedMembers);
const tRoadSCELayout StopLayout = {int(sizeof(tRoadMarker)), 9, StopMembers, stopDefaults,
                                   nullptr, nullptr, nullptr, nullptr};
const tRoadSCELayout PylonLayout = layout(PylonMembers);
const tRoadSCELayout CmdLayout = layout(CmdMembers);
const tRoadSCELayout TriggerLayout = layout(TriggerMembers);
const tRoadSCELayout WindLayout = layout(WindMembers);
const tRoadSCELayout UserLayout = {int(sizeof(tRoadMarker)), 10,      UserMembers,
                                   nullptr,                 nullptr, nullptr,
                                   userMergeExtra,          userSplitExtra};

#undef AT

} // namespace

void roadSCEMarkerLayoutsRegister(void)
{
    const struct {
        int Kind;
        const tRoadSCELayout *Layout;
    } Table[] = {{400, &SpeedLayout},   {401, &StopLayout},    {402, &PylonLayout},
                 {420, &CmdLayout},     {421, &CmdLayout},     {422, &TriggerLayout},
                 {440, &WindLayout},    {460, &UserLayout}};
    for (const auto &t : Table)
        if (!roadSCELayoutGet(t.Kind)) roadSCELayoutRegister(t.Kind, t.Layout);
}

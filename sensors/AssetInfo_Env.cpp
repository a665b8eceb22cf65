// The asset-info reader behind the environment's hook table: a description read for its
// quantity declarations only, handed out one declaration at a time. Test-run start only.
#include "sensors/AssetInfo_Env.h"

#include "driver/env/EnvAssetInfo.h"
#include "sensors/AssetInfo.h"

namespace {

int envAssetInfoNew(const char *fname, tEnvAssetLogFunc warn, tEnvAssetLogFunc err, void **info)
{
    const tAssetInfoSource src{fname, nullptr, AssetInfo_ReadQuantities, err, warn};
    tAssetInfo *a = nullptr;
    const int rc = AssetInfoNew(&src, &a);
    *info = a;
    return rc;
}

int envAssetInfoQuant(void *info, int i, tEnvAssetQuantDecl *quant)
{
    const auto *a = static_cast<const tAssetInfo *>(info);
    if (a == nullptr || i < 0 || i >= a->nQuantities) return -1;
    const tAssetInfoQuantity &q = a->Quantities[i];
    // The scopes, kinds and axis flags have the same numbers on both sides.
    *quant = tEnvAssetQuantDecl{q.Name, q.Scope, q.Kind, q.Axes};
    return 0;
}

void envAssetInfoDelete(void *info)
{
    AssetInfoDelete(static_cast<tAssetInfo *>(info));
}

static_assert((int)AInfoScope_Global == (int)EnvAssetScope_Global &&
              (int)AInfoScope_Instance == (int)EnvAssetScope_Instance);
static_assert((int)AInfoKind_LightSignalMask == (int)EnvAssetKind_LightSignalMask &&
              (int)AInfoKind_Transform == (int)EnvAssetKind_Transform);
static_assert((int)AInfoAxis_tx == (int)EnvAssetAxis_tx && (int)AInfoAxis_rz == (int)EnvAssetAxis_rz);

} // namespace

void AssetInfo_FillEnvHooks(tEnvAssetInfo *t)
{
    *t = tEnvAssetInfo{AssetInfoSetDatapools, envAssetInfoNew, envAssetInfoQuant, envAssetInfoDelete};
}

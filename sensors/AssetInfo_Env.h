// The asset-info reader as the environment reaches it: the entries of its hook table
// Env_AssetInfo (driver/env/EnvAssetInfo.h), which the program fills at start-up.
#pragma once

struct tEnvAssetInfo;

// Fills every entry of t with the reader's functions.
void AssetInfo_FillEnvHooks(tEnvAssetInfo *t);

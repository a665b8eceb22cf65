// Shared state of the parameter access layer's two sources (InfoUtils.cpp and
// InfoUtils_Msg.cpp). Nothing outside the access layer includes it.
#pragma once

// Frees the summary buffer of the file reads and the error list kept by iRead2Extensions.
void InfoUtils_ReadCleanup();

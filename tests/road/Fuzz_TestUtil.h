// What the road readers' libFuzzer targets share: a check that aborts (the fuzzer's mark of a
// fault) and names the line it stands on, and a folder of the process for the input files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#define check(ok) fuzzCheckAt((ok), __LINE__)
inline void fuzzCheckAt(bool ok, int line)
{
    if (ok) return;
    fprintf(stderr, "check failed at line %d\n", line);
    abort();
}

// A new folder /tmp/vtx_<stem>_fuzz_XXXXXX, made at the first call and kept for the process
// (/tmp when it cannot be made); a target names one stem.
inline const std::string &fuzzFolder(const char *stem)
{
    static const std::string d = [stem] {
        std::string tmpl = std::string("/tmp/vtx_") + stem + "_fuzz_XXXXXX";
        const char *p = mkdtemp(tmpl.data());
        return std::string(p ? p : "/tmp");
    }();
    return d;
}

// The bytes as the file at path; false when it cannot be written.
inline bool fuzzWriteFile(const std::string &path, const uint8_t *data, size_t size)
{
    FILE *fp = fopen(path.c_str(), "wb");
    if (!fp) return false;
    fwrite(data, 1, size, fp);
    fclose(fp);
    return true;
}

// vtxinfo: reads a parameter file, reports every read error with file and line on stderr, and
// writes the file back in the current text dialect (unchanged lines byte for byte).
// Exit status: 0 clean, 1 the file has errors, 2 it could not be read or written.
#include "infofile/Info.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

static int usage()
{
    fprintf(stderr,
            "usage: vtxinfo FILE [-o OUTFILE] [-v1] [-k]\n"
            "  reads FILE, reports its errors and writes it back to OUTFILE (default stdout)\n"
            "  -v1  write the old 1.0 dialect\n"
            "  -k   list the keys with their values instead of writing the file\n");
    return 2;
}

static void listKeys(tInfo *inf)
{
    char **keys = InfoListKeys(inf, "", 3);
    for (char **k = keys; *k != nullptr; ++k) {
        char *v = InfoFetchStr(inf, *k, '|');
        printf("%s = %s\n", *k, v);
        free(v);
    }
    InfoFreeTxt(keys);
}

int main(int argc, char **argv)
{
    const char *in = nullptr, *out = "stdout";
    bool v1 = false, list = false;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-o") == 0 && i + 1 < argc)
            out = argv[++i];
        else if (strcmp(argv[i], "-v1") == 0)
            v1 = true;
        else if (strcmp(argv[i], "-k") == 0)
            list = true;
        else if (argv[i][0] == '-' || in != nullptr)
            return usage();
        else
            in = argv[i];
    }
    if (in == nullptr) return usage();

    InfoSetupLocale();
    tInfo *inf = InfoNew();
    tInfoError *errors = nullptr;
    int n = InfoRead(&errors, inf, in);
    for (tInfoError *e = errors; e != nullptr; e = e->Next) {
        if (e->Line < 0)
            fprintf(stderr, "%s: %s\n", in, e->Msg);
        else
            fprintf(stderr, "%s:%d: %s\n    %s\n", in, e->Line, e->Msg, e->LineText);
    }
    if (n < 0) {
        InfoCleanup();
        return 2;
    }
    int rc = n > 0 ? 1 : 0;
    if (list) {
        listKeys(inf);
    } else if ((v1 ? InfoWrite_v1(inf, out) : InfoWrite(inf, out)) != 0) {
        fprintf(stderr, "%s: %s\n", out, InfoStrError());
        rc = 2;
    }
    InfoCleanup();
    return rc;
}

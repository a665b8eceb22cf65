// Process locale set-up for UTF-8 (character type and collation), steered by VK_LOCALE. Runs
// once, first thing in the program, before any file is read; the system layer's
// QOR_U8_initlocale calls it, so the logic lives here only. Messages go to stdout: at that time
// there is no log yet.
#include "infofile/Info.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Windows names a locale by its code page alone (".utf8": the user's language, UTF-8);
// glibc knows no such form, its nearest is the C locale with that code set ("C.utf8").
std::string nativeLocaleName(const char *name)
{
    return name[0] == '.' ? std::string("C") + name : std::string(name);
}

// Sets character type, then collation (tried even when the first failed); true when both took.
bool setCategories(const std::string &name, bool debug)
{
    bool ok = true;
    if (!setlocale(LC_CTYPE, name.c_str())) {
        ok = false;
        if (debug) printf("qor-u8: setlocale(LC_CTYPE, \"%s\") failed\n", name.c_str());
    }
    if (!setlocale(LC_COLLATE, name.c_str())) {
        ok = false;
        if (debug) printf("qor-u8: setlocale(LC_COLLATE, \"%s\") failed\n", name.c_str());
    }
    return ok;
}

void report()
{
    const char *ctype = setlocale(LC_CTYPE, nullptr);
    const char *collate = setlocale(LC_COLLATE, nullptr);
    const char *numeric = setlocale(LC_NUMERIC, nullptr);
    printf("qor-u8: LC_CTYPE = \"%s\"\n", ctype ? ctype : "<NULL>");
    printf("qor-u8: LC_COLLATE = \"%s\"\n", collate ? collate : "<NULL>");
    printf("qor-u8: LC_NUMERIC = \"%s\"  (-> Pi=%g)\n", numeric ? numeric : "<NULL>", 3.14159);
    static const char aUmlaut[] = "\xc3\xa4"; // 'ä' in UTF-8
    mblen(nullptr, 0);                        // reset the shift state
    printf("qor-u8: mblen()=%d\n", mblen(aUmlaut, sizeof aUmlaut - 1));
}

bool isSetOtherThanC(int category)
{
    const char *cur = setlocale(category, nullptr);
    return cur && strcmp(cur, "C") != 0;
}

} // namespace

int InfoSetupLocale()
{
    const char *env = getenv("VK_LOCALE");
    const char *name = ".utf8";
    bool debug = false;
    if (env) {
        if (strcmp(env, "-skip") == 0) return 0;
        if (env[0] == '-') {
            debug = strncmp(env, "-debug", 6) == 0;
            const char *semi = strchr(env, ';');
            if (semi && semi[1] != '\0') name = semi + 1;
        } else {
            name = env;
        }
    }

    if (isSetOtherThanC(LC_CTYPE) || isSetOtherThanC(LC_COLLATE)) {
        if (!debug) return 0;
        printf("qor-u8: locale environment already initialized\n");
    } else {
        std::string locale = nativeLocaleName(name);
        bool ok = setCategories(locale, debug);
        if (!ok && (getenv("TEAMCITY") || getenv("TEAMCITY_VERSION"))) {
            // Build servers often run without the locale search path; give it once more.
            if (!getenv("LOCPATH")) {
                setenv("LOCPATH", "/usr/lib/locale", 1);
                ok = setCategories(locale, debug);
            }
            if (!ok) {
                printf("qor-u8: unable to properly initialize locale environment\n");
                report();
                fflush(stdout);
                return -1;
            }
        }
    }
    if (debug) {
        report();
        fflush(stdout);
    }
    return 0;
}

#include "common/text/icu_library.h"

#include <unicode/uvernum.h>

#include "common/system/shared_library.h"

// ICU's functions carry its version in their names (ubrk_open is a macro for
// ubrk_open_72): the names are looked up as the headers spell them.
#define MIREL_ICU_NAME(name) MIREL_ICU_TEXT(name)
#define MIREL_ICU_TEXT(name) #name

namespace mirel {

const IcuLibrary* icuLibrary()
{
    static const auto loaded = loadFunctionTable<IcuLibrary>(
        "libicuuc.so." MIREL_ICU_NAME(U_ICU_VERSION_MAJOR_NUM), [](auto& find, IcuLibrary& icu) {
            find(MIREL_ICU_NAME(u_strFromUTF8WithSub), icu.fromUtf8);
            find(MIREL_ICU_NAME(u_strToUTF8WithSub), icu.toUtf8);
            find(MIREL_ICU_NAME(u_strToLower), icu.toLower);
            find(MIREL_ICU_NAME(ubrk_open), icu.openBreaks);
            find(MIREL_ICU_NAME(ubrk_next), icu.nextBreak);
            find(MIREL_ICU_NAME(ubrk_close), icu.closeBreaks);
            find(MIREL_ICU_NAME(u_isdigit), icu.isDigit);
        });
    // Without ICU the texts fall back to code points and ASCII case
    // (common/text/utf8.cpp): there is no sentence to show.
    return loaded ? &*loaded : nullptr;
}

} // namespace mirel

#include "common/text/icu_library.h"

#include <optional>

#include <unicode/uvernum.h>

#include "common/system/shared_library.h"

// ICU's functions carry its version in their names (ubrk_open is a macro for
// ubrk_open_72): the names are looked up as the headers spell them.
#define MIREL_ICU_NAME(name) MIREL_ICU_TEXT(name)
#define MIREL_ICU_TEXT(name) #name

namespace mirel {

namespace {

std::optional<IcuLibrary> load()
{
    auto library = openSharedLibrary("libicuuc.so." MIREL_ICU_NAME(U_ICU_VERSION_MAJOR_NUM));
    if (!library)
        return std::nullopt;
    IcuLibrary icu;
    for (const auto& found : {
             findSymbol(*library, MIREL_ICU_NAME(u_strFromUTF8WithSub), icu.fromUtf8),
             findSymbol(*library, MIREL_ICU_NAME(u_strToUTF8WithSub), icu.toUtf8),
             findSymbol(*library, MIREL_ICU_NAME(u_strToLower), icu.toLower),
             findSymbol(*library, MIREL_ICU_NAME(ubrk_open), icu.openBreaks),
             findSymbol(*library, MIREL_ICU_NAME(ubrk_next), icu.nextBreak),
             findSymbol(*library, MIREL_ICU_NAME(ubrk_close), icu.closeBreaks),
             findSymbol(*library, MIREL_ICU_NAME(u_isdigit), icu.isDigit),
         }) {
        if (!found)
            return std::nullopt;
    }
    return icu;
}

} // namespace

const IcuLibrary* icuLibrary()
{
    static const std::optional<IcuLibrary> loaded = load();
    return loaded ? &*loaded : nullptr;
}

} // namespace mirel

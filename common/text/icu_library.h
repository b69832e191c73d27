#pragma once
// ICU's grapheme breaks, case mapping and character classes, loaded at their first use
// (common/system/shared_library.h): most texts are ASCII, which needs
// neither, and a program that never meets another starts without ICU.

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

namespace mirel {

struct IcuLibrary {
    decltype(&::u_strFromUTF8WithSub) fromUtf8 = nullptr;
    decltype(&::u_strToUTF8WithSub) toUtf8 = nullptr;
    decltype(&::u_strToLower) toLower = nullptr;
    decltype(&::ubrk_open) openBreaks = nullptr;
    decltype(&::ubrk_next) nextBreak = nullptr;
    decltype(&::ubrk_close) closeBreaks = nullptr;
    decltype(&::u_isdigit) isDigit = nullptr;
};

// The loaded library; null when it cannot be loaded.
const IcuLibrary* icuLibrary();

} // namespace mirel

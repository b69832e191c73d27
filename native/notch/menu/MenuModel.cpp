/*
 * Decodes the menu's JSON model entries strictly and builds each row's display text.
 * decodeMenuModels runs decodeMenuModel over every element and rejects the whole list at the first
 * entry it cannot read. decodeMenuModel chains the `required` and `optional` key readers with
 * `&&`, so the first key that fails stops decoding. Each reader runs a type check (isText, isFlag,
 * isWhole or isListOf) before `get`, so `get` only converts values already known to fit. summary
 * joins the size, capabilityLabel of each capability and a best-fit text, skipping empty parts;
 * capabilityLabel maps five known names to fixed sentences and title-cases any other with ICU.
 */
#include "native/notch/menu/MenuModel.h"

#include <cmath>
#include <limits>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "native/notch/Sentences.h"

namespace mirel::notch {

namespace {

using nlohmann::json;

// A required key: present, not null, of the right type.
template <typename T, typename Check>
bool required(const json& entry, const char* key, Check isType, T& out)
{
    // Every check passed here rejects null (null is not a string, boolean, number or array), so a
    // null required key fails just like an absent one.
    auto found = entry.find(key);
    if (found == entry.end() || !isType(*found))
        return false;
    // The type is checked before `get`, so for example a float that isWhole accepted, such as
    // 4096.0, converts to the integer 4096 here.
    out = found->template get<T>();
    return true;
}

// An optional key: absent or null leaves `out` empty; a wrong type fails.
template <typename T, typename Check>
bool optional(const json& entry, const char* key, Check isType, std::optional<T>& out)
{
    auto found = entry.find(key);
    // Absent and null are both accepted and leave `out` untouched. decodeMenuModel starts from a
    // default MenuModel, so the field stays empty.
    if (found == entry.end() || found->is_null())
        return true;
    if (!isType(*found))
        return false;
    out = found->template get<T>();
    return true;
}

bool isText(const json& value) { return value.is_string(); }
bool isFlag(const json& value) { return value.is_boolean(); }
// A whole number that fits in 64 signed bits; 4096.0 counts, as JSON
// writers may give a number a fraction of zero.
bool isWhole(const json& value)
{
    // Unsigned values above INT64_MAX are refused because they would not fit the std::int64_t
    // fields they are read into.
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max());
    if (value.is_number_integer())
        return true;
    if (!value.is_number_float())
        return false;
    double number = value.get<double>();
    // The trunc comparison rejects fractions such as 1.5, and also NaN, which never equals itself.
    // The ±9.2e18 bounds sit just inside the int64 range (about ±9.22e18), which also rejects
    // infinities and keeps the later conversion in range.
    return std::trunc(number) == number && number >= -9.2e18 && number <= 9.2e18;
}

// Used as isListOf<isText> and isListOf<isWhole>. An empty array passes, and a single bad item
// fails the whole list, so ["chat", null] is rejected.
template <bool (*Item)(const json&)>
bool isListOf(const json& value)
{
    if (!value.is_array())
        return false;
    for (const auto& item : value) {
        if (!Item(item))
            return false;
    }
    return true;
}

std::string titleCaseWords(const std::string& text)
{
    auto unicode = icu::UnicodeString::fromUTF8(text);
    // Without a break iterator, ICU titles each word: the first letter in
    // capitals, the rest in lower case.
    unicode.toTitle(nullptr, icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

} // namespace

// An exact, case-sensitive comparison against each capability; an empty list gives false.
bool MenuModel::can(const std::string& capability) const
{
    for (const auto& own : capabilities) {
        if (own == capability)
            return true;
    }
    return false;
}

std::string capabilityLabel(const std::string& capability)
{
    // These are exact matches, so "Chat" or "CHAT" falls through to title-casing rather than to
    // the fixed chat label.
    if (capability == "chat")
        return sentences::kCapabilityChat;
    if (capability == "speech")
        return sentences::kCapabilitySpeech;
    if (capability == "transcribe")
        return sentences::kCapabilityTranscribe;
    if (capability == "image")
        return sentences::kCapabilityImage;
    if (capability == "video")
        return sentences::kCapabilityVideo;
    return titleCaseWords(capability);
}

std::string MenuModel::summary() const
{
    std::string out;
    // Empty parts are skipped and the separator (space, U+00B7 middle dot, space) goes only
    // between parts. An empty size therefore gives "Chat · Vision" with no leading dot.
    auto add = [&out](const std::string& part) {
        if (part.empty())
            return;
        if (!out.empty())
            out += " \u00B7 ";
        out += part;
    };
    add(size);
    for (const auto& capability : capabilities)
        add(capabilityLabel(capability));
    // An absent bestMatch counts as false, so the best-fit text is added only for an explicit
    // true.
    if (bestMatch.value_or(false))
        add(sentences::kBestFit);
    return out;
}

std::optional<MenuModel> decodeMenuModel(const json& entry)
{
    // Anything but an object is not a model, including an array or null.
    if (!entry.is_object())
        return std::nullopt;
    MenuModel model;
    // Because of short-circuiting, the fields after the first failing key stay unread. That is
    // harmless, because the half-filled model is dropped when `ok` is false.
    bool ok = required(entry, "id", isText, model.id) && required(entry, "name", isText, model.name)
        && required(entry, "capabilities", isListOf<isText>, model.capabilities)
        && required(entry, "size", isText, model.size) && optional(entry, "url", isText, model.url)
        && optional(entry, "voices", isListOf<isText>, model.voices)
        && optional(entry, "contextSize", isWhole, model.contextSize)
        && optional(entry, "contextSizes", isListOf<isWhole>, model.contextSizes)
        && optional(entry, "loaded", isFlag, model.loaded) && optional(entry, "canDownload", isFlag, model.canDownload)
        && optional(entry, "bestMatch", isFlag, model.bestMatch)
        && optional(entry, "recommendationReason", isText, model.recommendationReason);
    if (!ok)
        return std::nullopt;
    return model;
}

std::optional<std::vector<MenuModel>> decodeMenuModels(const json& list)
{
    if (!list.is_array())
        return std::nullopt;
    std::vector<MenuModel> models;
    models.reserve(list.size());
    for (const auto& entry : list) {
        auto model = decodeMenuModel(entry);
        // One unreadable entry makes the whole list none rather than returning the readable part.
        if (!model)
            return std::nullopt;
        models.push_back(std::move(*model));
    }
    return models;
}

} // namespace mirel::notch

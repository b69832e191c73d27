#include "src/updates/version.h"

#include <algorithm>
#include <compare>
#include <optional>
#include <string>
#include <vector>

namespace mirel_desktop_lib::updates {

namespace {

// A version as "1.2.3", "v1.2", "0.3.0-beta.2" or "0.3.0+build.7": numbers
// joined by dots, then an optional pre-release after "-" and build data
// after "+", which does not count.
struct Version {
    std::vector<unsigned long long> numbers;
    std::vector<std::string> preRelease;
};

bool all_digits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::string_view> split_dots(std::string_view text)
{
    std::vector<std::string_view> pieces;
    for (;;) {
        std::size_t dot = text.find('.');
        pieces.push_back(text.substr(0, dot));
        if (dot == std::string_view::npos)
            return pieces;
        text.remove_prefix(dot + 1);
    }
}

std::optional<Version> parse_version(std::string_view text)
{
    if (text.starts_with('v'))
        text.remove_prefix(1);
    text = text.substr(0, text.find('+'));
    std::size_t dash = text.find('-');
    Version version;
    for (std::string_view piece : split_dots(text.substr(0, dash))) {
        // Eighteen digits always fit; a longer number is no version we make.
        if (!all_digits(piece) || piece.size() > 18)
            return std::nullopt;
        version.numbers.push_back(std::stoull(std::string(piece)));
    }
    if (dash != std::string_view::npos) {
        for (std::string_view identifier : split_dots(text.substr(dash + 1))) {
            bool valid = !identifier.empty() && std::all_of(identifier.begin(), identifier.end(), [](char c) {
                return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
            });
            if (!valid)
                return std::nullopt;
            version.preRelease.emplace_back(identifier);
        }
    }
    return version;
}

// Pre-release identifiers in semantic-versioning order: numbers by value
// and below words, words byte by byte.
std::strong_ordering compare_identifiers(const std::string& a, const std::string& b)
{
    bool aNumber = all_digits(a);
    bool bNumber = all_digits(b);
    if (aNumber && bNumber) {
        std::string_view x = std::string_view(a).substr(std::min(a.find_first_not_of('0'), a.size()));
        std::string_view y = std::string_view(b).substr(std::min(b.find_first_not_of('0'), b.size()));
        if (x.size() != y.size())
            return x.size() <=> y.size();
        return x <=> y;
    }
    if (aNumber != bNumber)
        return aNumber ? std::strong_ordering::less : std::strong_ordering::greater;
    return a <=> b;
}

std::strong_ordering compare_versions(Version a, Version b)
{
    // "0.2" and "0.2.0" are the same version.
    std::size_t length = std::max(a.numbers.size(), b.numbers.size());
    a.numbers.resize(length);
    b.numbers.resize(length);
    if (auto order = a.numbers <=> b.numbers; order != 0)
        return order;
    // A pre-release comes before its release: 0.3.0-beta < 0.3.0.
    if (a.preRelease.empty() != b.preRelease.empty())
        return a.preRelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    for (std::size_t i = 0; i < std::min(a.preRelease.size(), b.preRelease.size()); ++i) {
        if (auto order = compare_identifiers(a.preRelease[i], b.preRelease[i]); order != 0)
            return order;
    }
    return a.preRelease.size() <=> b.preRelease.size();
}

} // namespace

bool is_valid_version(std::string_view version)
{
    return parse_version(version).has_value();
}

bool is_newer_version(std::string_view candidate, std::string_view current)
{
    auto a = parse_version(candidate);
    if (!a)
        return false;
    // A running version we cannot read counts as the oldest, so that a valid
    // release can still replace it.
    auto b = parse_version(current);
    if (!b)
        return true;
    return compare_versions(std::move(*a), std::move(*b)) > 0;
}

} // namespace mirel_desktop_lib::updates

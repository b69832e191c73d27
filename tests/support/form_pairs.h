#pragma once
// What a fake received as a form (a request body or a query), read back as
// name=value pairs so a test can check it field by field.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mirel::testing {

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// One side of a pair: "+" is a space, "%XX" a byte.
inline std::string formDecoded(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+')
            out += ' ';
        else if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else
            out += text[i];
    }
    return out;
}

// The pairs, decoded, in order.
inline FormPairs formPairs(std::string_view text)
{
    FormPairs pairs;
    while (!text.empty()) {
        auto end = text.find('&');
        std::string_view piece = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        auto equals = piece.find('=');
        pairs.emplace_back(formDecoded(piece.substr(0, equals)),
            equals == std::string_view::npos ? "" : formDecoded(piece.substr(equals + 1)));
    }
    return pairs;
}

// The value of the first pair named `name`, or the empty text.
inline std::string valueOf(const FormPairs& pairs, std::string_view name)
{
    for (const auto& [key, value] : pairs)
        if (key == name)
            return value;
    return {};
}

inline std::vector<std::string> namesOf(const FormPairs& pairs)
{
    std::vector<std::string> names;
    for (const auto& pair : pairs)
        names.push_back(pair.first);
    return names;
}

} // namespace mirel::testing

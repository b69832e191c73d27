#pragma once
// A plugin as the catalog lists it and as a download stores it, its JSON
// form, the identifier rule that keeps every file name built from an
// identifier inside the downloads folder, and the names of those files.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirel_desktop_lib::plugins {

struct Tool {
    std::string name;
    std::string description;
    bool operator==(const Tool&) const = default;
};

struct Plugin {
    std::string id;
    std::string name;
    std::string description;
    std::string license;
    std::string version; // as the manifest writes it
    std::string url; // the chosen archive's address, as written
    std::string sha256; // lower case
    std::vector<Tool> tools;
    bool downloaded = false;
    bool operator==(const Plugin&) const = default;
};

// 1 to 100 bytes of ASCII letters, digits, "-", "." and "_"; no leading "."
// and no "..".
bool is_valid_plugin_id(std::string_view id);

// The compact JSON object with the nine keys in their fixed order; the same
// text is the download's answer and its stored record.
std::string serialize_plugin(const Plugin& plugin);

// A stored record read back: all nine keys with their types, both keys in
// every tool; other keys are ignored. None for anything else.
std::optional<Plugin> parse_stored_plugin(std::string_view text);

// "<id>-<version>-macos-arm64.zip"
std::string plugin_archive_name(const Plugin& plugin);
// "<id>.json"
std::string plugin_record_name(std::string_view id);

} // namespace mirel_desktop_lib::plugins

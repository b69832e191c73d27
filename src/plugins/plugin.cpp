/*
 * Holds the identifier rule, a plugin's JSON form and the file names built from a plugin.
 * serialize_plugin writes nine keys in a fixed order, and parse_stored_plugin demands all nine
 * back with their types, so a serialized plugin reads back equal. The name helpers only join
 * fields and do no checks of their own.
 */
#include "src/plugins/plugin.h"

#include <nlohmann/json.hpp>

namespace mirel_desktop_lib::plugins {

bool is_valid_plugin_id(std::string_view id)
{
    // No leading dot and no "..", so "." and ".." cannot occur. With the character set below,
    // there is no slash or backslash either, so a name built from an identifier stays one path
    // component.
    if (id.empty() || id.size() > 100 || id.front() == '.' || id.find("..") != std::string_view::npos)
        return false;
    for (char c : id) {
        // Only ASCII ranges count as letters, so every byte of a multibyte UTF-8 character fails.
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != '-' && c != '.' && c != '_')
            return false;
    }
    return true;
}

std::string serialize_plugin(const Plugin& plugin)
{
    // ordered_json keeps keys in insertion order, so the output follows the fixed key order rather
    // than sorted order.
    nlohmann::ordered_json tools = nlohmann::ordered_json::array();
    for (const Tool& tool : plugin.tools)
        tools.push_back({{"name", tool.name}, {"description", tool.description}});
    nlohmann::ordered_json object = {
        {"id", plugin.id},
        {"name", plugin.name},
        {"description", plugin.description},
        {"license", plugin.license},
        {"version", plugin.version},
        {"url", plugin.url},
        {"sha256", plugin.sha256},
        {"tools", std::move(tools)},
        {"downloaded", plugin.downloaded},
    };
    // The texts come from manifests that were parsed as JSON, so they are
    // valid UTF-8; replacing keeps the writer from throwing all the same.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<Plugin> parse_stored_plugin(std::string_view text)
{
    // Invalid text gives a discarded value, which is not an object, so none is returned.
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    Plugin plugin;
    // A key that is missing or not a string fails the whole record.
    auto text_field = [&](const char* key, std::string& out) {
        auto found = json.find(key);
        if (found == json.end() || !found->is_string())
            return false;
        out = found->get<std::string>();
        return true;
    };
    if (!text_field("id", plugin.id) || !text_field("name", plugin.name)
        || !text_field("description", plugin.description) || !text_field("license", plugin.license)
        || !text_field("version", plugin.version) || !text_field("url", plugin.url)
        || !text_field("sha256", plugin.sha256))
        return std::nullopt;
    auto downloaded = json.find("downloaded");
    if (downloaded == json.end() || !downloaded->is_boolean())
        return std::nullopt;
    plugin.downloaded = downloaded->get<bool>();
    auto tools = json.find("tools");
    if (tools == json.end() || !tools->is_array())
        return std::nullopt;
    // One bad tool fails the whole record: each tool must be an object with both keys as strings.
    for (const auto& tool : *tools) {
        if (!tool.is_object())
            return std::nullopt;
        auto name = tool.find("name");
        auto description = tool.find("description");
        if (name == tool.end() || !name->is_string() || description == tool.end() || !description->is_string())
            return std::nullopt;
        plugin.tools.push_back({name->get<std::string>(), description->get<std::string>()});
    }
    return plugin;
}

std::string plugin_archive_name(const Plugin& plugin)
{
    return plugin.id + "-" + plugin.version + "-macos-arm64.zip";
}

std::string plugin_record_name(std::string_view id)
{
    return std::string(id) + ".json";
}

} // namespace mirel_desktop_lib::plugins

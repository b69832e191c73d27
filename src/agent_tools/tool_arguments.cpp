/*
 * Checks a tool call's arguments against the offered tool's JSON schema before the tool runs, and
 * reads text arguments. check_tool_arguments finds the definition by name, then checks the object
 * shape, its size, the required members and each member's type. The first failure returns its
 * sentence. Only the string and integer property types are understood, and any member without a
 * usable schema is refused.
 */
#include "src/agent_tools/tool_arguments.h"

#include "common/failure.h"
#include "common/json/fields.h"

#include <cstdint>

#include "common/json/json_lines.h"
#include "src/sentences.h"

namespace mirel_desktop_lib::agent_tools {

namespace {

using nlohmann::json;

// Linear search where the first definition with the name wins. A definition whose name cannot be
// read never matches.
const json* find_definition(const ToolDefinitions& tools, std::string_view name)
{
    for (const json& tool : tools) {
        if (tool_name(tool) == name)
            return &tool;
    }
    return nullptr;
}

using mirel::json_fields::findMember;
using mirel::json_fields::nonNegativeInteger;

// False for no schema, a schema whose type is not a text, or any type other than string and
// integer. Integers must read as non-negative whole numbers through nonNegativeInteger. Bounds
// that are not such numbers are ignored. Example: limit 21 against maximum 20 fails and 20 passes.
bool value_fits_schema(const json& value, const json* schema)
{
    const json* type = schema == nullptr ? nullptr : findMember(*schema, "type");
    if (type == nullptr || !type->is_string())
        return false;
    const std::string& typeName = type->get_ref<const std::string&>();
    if (typeName == "string")
        return value.is_string();
    if (typeName != "integer")
        return false;
    std::optional<std::uint64_t> number = nonNegativeInteger(&value);
    if (!number)
        return false;
    if (auto minimum = nonNegativeInteger(findMember(*schema, "minimum")); minimum && *number < *minimum)
        return false;
    if (auto maximum = nonNegativeInteger(findMember(*schema, "maximum")); maximum && *number > *maximum)
        return false;
    return true;
}

} // namespace

tl::expected<void, std::string> check_tool_arguments(
    const ToolDefinitions& tools, std::string_view name, const json& arguments)
{
    const json* definition = find_definition(tools, name);
    // Lookup comes first, so a non-object for a tool that is not offered still reports it as not
    // available.
    if (definition == nullptr)
        return mirel::fail(sentences::kToolNotAvailable);
    if (!arguments.is_object())
        return mirel::fail(sentences::kArgumentsNotObject);
    // Measured as compact JSON text, so spacing in the model's output does not count. A text of
    // exactly kMaxArgumentBytes passes.
    if (mirel::toCompactJson(arguments).size() > kMaxArgumentBytes)
        return mirel::fail(sentences::kArgumentsTooLarge);

    const json& function = definition->at("function");
    const json* parameters = findMember(function, "parameters");
    const json* required = parameters == nullptr ? nullptr : findMember(*parameters, "required");
    // Required members are checked before any types, so a missing required member is reported
    // ahead of a bad type elsewhere.
    if (required != nullptr && required->is_array()) {
        for (const json& key : *required) {
            if (key.is_string() && !arguments.contains(key.get_ref<const std::string&>()))
                return mirel::fail(sentences::kRequiredArgumentMissing);
        }
    }

    const json* properties = parameters == nullptr ? nullptr : findMember(*parameters, "properties");
    // nlohmann::json iterates object members in ascending key order, so the
    // smallest bad key is the one reported.
    for (const auto& [key, value] : arguments.items()) {
        // Without properties every member fails, so a tool that declares no parameters accepts
        // only an empty object.
        const json* schema = properties == nullptr ? nullptr : findMember(*properties, key);
        if (!value_fits_schema(value, schema))
            return mirel::fail(std::string(sentences::kInvalidArgumentPrefix) + key);
    }
    return {};
}

std::string arg_string(const json& arguments, std::string_view key)
{
    const json* value = findMember(arguments, key);
    // Absent and non-text values both give the empty text, so callers cannot tell them apart.
    return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

std::optional<std::string> arg_optional_string(const json& arguments, std::string_view key)
{
    // An empty text maps to nothing, the same as an absent member.
    std::string text = arg_string(arguments, key);
    if (text.empty())
        return std::nullopt;
    return text;
}

} // namespace mirel_desktop_lib::agent_tools

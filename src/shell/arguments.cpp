/*
 * Checks JSON values against Shapes and reads a command's arguments by their specs. read_arguments
 * walks the specs in order, finds each key in the call's argument object and passes the value to
 * check_shape. check_shape recurses into lists and records and words any mismatch through describe
 * and expected. Checked values are kept as pointers into the call, not copies, and an absent
 * optional argument points at one function-local static null. So every reference Arguments hands
 * out stays valid for as long as the call does.
 */
#include "src/shell/arguments.h"

#include <limits>

#include "src/sentences.h"

namespace mirel_desktop_lib::shell {

namespace {

// What an argument that was left out reads as.
const nlohmann::json& absent_value()
{
    static const nlohmann::json null;
    return null;
}

std::string describe(const nlohmann::json& value)
{
    using T = nlohmann::json::value_t;
    switch (value.type()) {
    case T::null:
        return "null";
    case T::boolean:
        return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case T::number_integer:
    case T::number_unsigned:
        return "integer `" + value.dump() + "`";
    case T::number_float:
        return "floating point `" + value.dump() + "`";
    case T::string:
        return "string " + value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    case T::array:
        return "sequence";
    case T::object:
        return "map";
    default:
        return "value";
    }
}

std::string expected(const Shape& shape)
{
    switch (shape.kind) {
    case Shape::Kind::String:
        return "a string";
    case Shape::Kind::Boolean:
        return "a boolean";
    case Shape::Kind::Unsigned:
        return "a non-negative integer";
    case Shape::Kind::Unsigned32:
        return "a non-negative 32-bit integer";
    case Shape::Kind::List:
        return "a sequence";
    case Shape::Kind::Record:
        return "a map";
    case Shape::Kind::Any:
        return "any value";
    }
    return "a value";
}

std::string mismatch(const nlohmann::json& value, const Shape& shape)
{
    return "invalid type: " + describe(value) + ", expected " + expected(shape);
}

} // namespace

Shape Shape::list(Shape element)
{
    Shape shape = of(Kind::List);
    shape.element = std::make_shared<const Shape>(std::move(element));
    return shape;
}

Shape Shape::record(std::vector<Field> fields)
{
    Shape shape = of(Kind::Record);
    shape.fields = std::make_shared<const std::vector<Field>>(std::move(fields));
    return shape;
}

tl::expected<void, std::string> check_shape(const nlohmann::json& value, const Shape& shape)
{
    // Null is accepted before the kind is looked at, so or_null() works on every kind, lists and
    // records included; a null for a non-nullable shape falls through to the mismatch, e.g.
    // invalid type: null, expected a string.
    if (value.is_null() && (shape.nullable || shape.kind == Shape::Kind::Any))
        return {};
    switch (shape.kind) {
    case Shape::Kind::Any:
        return {};
    case Shape::Kind::String:
        if (value.is_string())
            return {};
        break;
    case Shape::Kind::Boolean:
        if (value.is_boolean())
            return {};
        break;
    case Shape::Kind::Unsigned:
    case Shape::Kind::Unsigned32: {
        if (!value.is_number_integer())
            break;
        // Parsed text gives unsigned for "5"; values built in code may hold
        // a non-negative number as signed.
        bool fits = value.is_number_unsigned() || value.get<std::int64_t>() >= 0;
        // Reached only once the value is known to be non-negative, so the unsigned read cannot
        // wrap: 4294967295 passes, 4294967296 is refused.
        if (fits && shape.kind == Shape::Kind::Unsigned32)
            fits = value.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max();
        if (fits)
            return {};
        return tl::make_unexpected("invalid value: " + describe(value) + ", expected " + expected(shape));
    }
    case Shape::Kind::List:
        if (!value.is_array())
            break;
        for (const auto& item : value) {
            // The first element that fails decides, and its reason is passed up unchanged, with no
            // index added.
            if (auto checked = check_shape(item, *shape.element); !checked)
                return checked;
        }
        return {};
    case Shape::Kind::Record:
        if (!value.is_object())
            break;
        // Fields are checked in the shape's order, not the object's, and members the shape does
        // not list are never looked at.
        for (const auto& field : *shape.fields) {
            auto member = value.find(field.key);
            if (member == value.end()) {
                if (field.required)
                    return tl::make_unexpected("missing field `" + field.key + "`");
                continue;
            }
            if (auto checked = check_shape(*member, field.shape); !checked)
                return checked;
        }
        return {};
    }
    return tl::make_unexpected(mismatch(value, shape));
}

const nlohmann::json& Arguments::operator[](std::string_view key) const
{
    for (const auto& [name, value] : values_) {
        if (name == key)
            return *value;
    }
    return absent_value();
}

tl::expected<Arguments, std::string> read_arguments(const CommandCall& call, std::span<const ArgumentSpec> specs)
{
    Arguments read;
    read.values_.reserve(specs.size());
    for (const auto& spec : specs) {
        const nlohmann::json* value = nullptr;
        // Args that are not an object, such as an array or null, read as holding no keys, so each
        // required argument then reports missing.
        if (call.args.is_object()) {
            auto it = call.args.find(spec.key);
            if (it != call.args.end())
                value = &*it;
        }
        if (!value) {
            if (!spec.mayBeAbsent)
                return tl::make_unexpected(sentences::invalid_args(
                    spec.key, call.name, sentences::missing_required_key(call.name, spec.key)));
            // An absent value skips check_shape, so a spec that may be absent reads as null even
            // when its shape is not nullable.
            value = &absent_value();
        } else if (auto checked = check_shape(*value, spec.shape); !checked) {
            return tl::make_unexpected(sentences::invalid_args(spec.key, call.name, checked.error()));
        }
        // A pointer into call.args, not a copy: the returned Arguments must not outlive the call.
        read.values_.emplace_back(spec.key, value);
    }
    return read;
}

} // namespace mirel_desktop_lib::shell

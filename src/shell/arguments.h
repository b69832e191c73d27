#pragma once
// Typed readers for command arguments. An argument is described by a shape
// (string, boolean, non-negative integer, any value, list, record, each
// optionally nullable); a value that does not fit is refused with the shell's
// argument error, "invalid args `<key>` for command `<command>`: <reason>".

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "src/shell/command.h"

namespace mirel::shell {

struct Shape;
struct Field;

struct Shape {
    enum class Kind { Any, String, Boolean, Unsigned, List, Record };
    Kind kind = Kind::Any;
    bool nullable = false;
    std::shared_ptr<const Shape> element; // List
    // Record; members not listed are ignored. Held by pointer: a Field holds
    // a Shape, so the vector's element type is incomplete here.
    std::shared_ptr<const std::vector<Field>> fields;

    static Shape of(Kind kind)
    {
        Shape shape;
        shape.kind = kind;
        return shape;
    }
    static Shape any() { return of(Kind::Any); }
    static Shape string() { return of(Kind::String); }
    static Shape boolean() { return of(Kind::Boolean); }
    static Shape unsignedInteger() { return of(Kind::Unsigned); }
    static Shape list(Shape element);
    static Shape record(std::vector<Field> fields);
    Shape orNull() const
    {
        Shape copy = *this;
        copy.nullable = true;
        return copy;
    }
};

struct Field {
    std::string key;
    Shape shape;
    bool required = true;
};

// One argument of a command: its key, shape, and whether the page may leave
// it out (then it reads as null).
struct ArgumentSpec {
    std::string key;
    Shape shape;
    bool mayBeAbsent = false;
};

// Checks `value` against `shape`; the reason for a mismatch, worded the way
// the JSON reader describes it ("invalid type: integer `5`, expected a string").
tl::expected<void, std::string> checkShape(const nlohmann::json& value, const Shape& shape);

// The argument's value (null when absent and allowed), or the argument error.
tl::expected<nlohmann::json, std::string> readArgument(const CommandCall& call, const ArgumentSpec& spec);

tl::expected<std::string, std::string> readString(const CommandCall& call, std::string_view key);
tl::expected<bool, std::string> readBoolean(const CommandCall& call, std::string_view key);
tl::expected<std::uint64_t, std::string> readUnsigned(const CommandCall& call, std::string_view key);
tl::expected<nlohmann::json, std::string> readAny(const CommandCall& call, std::string_view key);

} // namespace mirel::shell

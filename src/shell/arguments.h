#pragma once
// The one reader of command arguments. An argument is described by a shape
// (string, boolean, non-negative integer, any value, list, record, each
// optionally nullable); a value that does not fit is refused with the shell's
// argument error, "invalid args `<key>` for command `<command>`: <reason>".
// A command's arguments are read in the order of its specs, so the first
// argument in that order that does not fit is the one the page is told about.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "src/shell/command.h"

namespace mirel_desktop_lib::shell {

struct Shape;
struct Field;

struct Shape {
    // Unsigned32: a non-negative integer that fits in 32 bits; Unsigned: in 64.
    enum class Kind { Any, String, Boolean, Unsigned, Unsigned32, List, Record };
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
    static Shape unsigned_integer() { return of(Kind::Unsigned); }
    static Shape unsigned32() { return of(Kind::Unsigned32); }
    static Shape list(Shape element);
    static Shape record(std::vector<Field> fields);
    Shape or_null() const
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
[[nodiscard]] tl::expected<void, std::string> check_shape(const nlohmann::json& value, const Shape& shape);

// The arguments of one call, each already checked against its spec. The
// values stay in the call's argument object: the call must outlive this.
class Arguments {
public:
    // The value under `key` as the page sent it; null when it was left out,
    // and for a key that is not among the command's specs.
    const nlohmann::json& operator[](std::string_view key) const;

    // Typed views for the shapes the command's `ArgumentSpec`s declare; asking
    // for a shape other than the declared one is a mistake of the handler.
    const std::string& string(std::string_view key) const { return (*this)[key].get_ref<const std::string&>(); }
    bool boolean(std::string_view key) const { return (*this)[key].get<bool>(); }
    std::uint64_t unsigned_integer(std::string_view key) const { return (*this)[key].get<std::uint64_t>(); }

private:
    friend tl::expected<Arguments, std::string> read_arguments(const CommandCall&, std::span<const ArgumentSpec>);
    std::vector<std::pair<std::string, const nlohmann::json*>> values_;
};

// Reads every argument of `specs` from the call, in their order; the error
// of the first one that is missing or does not fit.
[[nodiscard]] tl::expected<Arguments, std::string> read_arguments(const CommandCall& call, std::span<const ArgumentSpec> specs);

} // namespace mirel_desktop_lib::shell

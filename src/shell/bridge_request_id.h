#pragma once
// The id of a page-bridge request that cannot be parsed (too large, too
// deep, not JSON, cut short, not UTF-8), so that it can still be answered:
// its caller must never be left waiting. The line is read piece by piece as
// it streams past; only the top level of the object is followed, as far as
// it is well formed, and nothing but the id is kept.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mirel_desktop_lib::shell {

class BridgeRequestId {
public:
    // Ids longer than this are not kept (nor answered).
    static constexpr std::size_t kMaxIdBytes = 64 * 1024;

    // The next bytes of the line, without its "\n".
    void feed(std::string_view bytes);
    // The id when the line starts as an object whose top level names an
    // "id" that is a number or a string, read whole before anything that
    // breaks the line (its end counts as the end of a number). Of several,
    // the last one, as a parse keeps it.
    std::optional<nlohmann::json> id() const;

    static std::optional<nlohmann::json> of(std::string_view line)
    {
        BridgeRequestId scan;
        scan.feed(line);
        return scan.id();
    }

private:
    // Where the scan stands at the top level of the object.
    enum class Expect { Object, Key, Colon, Value, Scalar, Comma, End, Broken };

    void step(char c);
    void end_value();

    Expect expect_ = Expect::Object;
    std::size_t depth_ = 0; // nesting below the top-level object
    bool inString_ = false;
    bool escaped_ = false;
    std::string key_; // the member name being read, up to a few bytes
    bool keyIsId_ = false;
    bool capturing_ = false; // the "id" value's text is being kept
    std::string idText_;
    bool idTooLong_ = false;
    bool idWhole_ = false; // idText_ holds the last "id" value, read to its end
};

} // namespace mirel_desktop_lib::shell

#include "src/shell/bridge_request_id.h"

namespace mirel_desktop_lib::shell {

namespace {

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

void BridgeRequestId::feed(std::string_view bytes)
{
    for (char c : bytes) {
        if (expect_ == Expect::Broken)
            return;
        step(c);
    }
}

std::optional<nlohmann::json> BridgeRequestId::id() const
{
    // A number the line ends on is whole: nothing more can follow it.
    const bool endsTheLine = expect_ == Expect::Scalar && capturing_;
    if (!(idWhole_ || endsTheLine) || idText_.empty() || idTooLong_)
        return std::nullopt;
    nlohmann::json id = nlohmann::json::parse(idText_, nullptr, false);
    if (id.is_number() || id.is_string())
        return id;
    return std::nullopt;
}

void BridgeRequestId::end_value()
{
    if (capturing_)
        idWhole_ = true;
    capturing_ = false;
    expect_ = Expect::Comma;
}

void BridgeRequestId::step(char c)
{
    auto keep = [this](char k) {
        if (idText_.size() >= kMaxIdBytes)
            idTooLong_ = true;
        else
            idText_.push_back(k);
    };

    if (inString_) {
        bool closes = !escaped_ && c == '"';
        escaped_ = !escaped_ && c == '\\';
        if (capturing_)
            keep(c);
        else if (!closes && depth_ == 0 && expect_ == Expect::Key && key_.size() < 8)
            key_.push_back(c); // enough to tell "id" from longer names
        if (!closes)
            return;
        inString_ = false;
        if (depth_ > 0)
            return;
        if (expect_ == Expect::Key)
            expect_ = Expect::Colon;
        else
            end_value();
        return;
    }

    if (depth_ > 0) {
        if (c == '"') {
            inString_ = true;
        } else if (c == '{' || c == '[') {
            ++depth_;
        } else if (c == '}' || c == ']') {
            if (--depth_ == 0)
                end_value();
        }
        return;
    }

    if (expect_ == Expect::Scalar) {
        if (c != ',' && c != '}' && !is_space(c)) {
            if (capturing_)
                keep(c);
            return;
        }
        end_value(); // and the delimiter counts below
    }
    if (is_space(c))
        return;

    switch (expect_) {
    case Expect::Object:
        expect_ = c == '{' ? Expect::Key : Expect::Broken;
        return;
    case Expect::Key:
        if (c == '"') {
            inString_ = true;
            key_.clear();
        } else {
            expect_ = c == '}' ? Expect::End : Expect::Broken;
        }
        return;
    case Expect::Colon:
        if (c != ':') {
            expect_ = Expect::Broken;
            return;
        }
        expect_ = Expect::Value;
        keyIsId_ = key_ == "id";
        // A later "id" replaces an earlier one, as when the line is parsed.
        // A name written with escapes may spell "id" too: what it names
        // is not read, and no earlier id can be trusted.
        if (keyIsId_ || key_.find('\\') != std::string::npos) {
            idText_.clear();
            idTooLong_ = false;
            idWhole_ = false;
        }
        return;
    case Expect::Value:
        if (c == '"') {
            inString_ = true;
            capturing_ = keyIsId_;
            if (capturing_)
                keep(c);
        } else if (c == '{' || c == '[') {
            depth_ = 1;
        } else {
            expect_ = Expect::Scalar;
            capturing_ = keyIsId_;
            if (capturing_)
                keep(c);
        }
        return;
    case Expect::Comma:
        if (c == ',')
            expect_ = Expect::Key;
        else
            expect_ = c == '}' ? Expect::End : Expect::Broken;
        return;
    case Expect::Scalar: // handled above
    case Expect::End: // text after the object: not one request
    case Expect::Broken:
        expect_ = Expect::Broken;
        return;
    }
}

} // namespace mirel_desktop_lib::shell

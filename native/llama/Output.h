#pragma once
// The one writer of mirel-llama's standard output. Reply lines from the
// request loop and progress lines from download callbacks all go through
// `send`, whose lock keeps every line whole.

#include <nlohmann/json.hpp>

#include "common/json/json_lines.h"

namespace mirel::llama {

class Output {
public:
    static Output& shared();

    // Writes `line` as one compact, key-sorted JSON line; never fails toward
    // its caller (a broken pipe only loses the line).
    void send(const nlohmann::json& line);

private:
    Output();
    LineWriter writer_;
};

} // namespace mirel::llama

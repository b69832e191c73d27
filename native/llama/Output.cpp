#include "native/llama/Output.h"

#include <unistd.h>

namespace mirel::llama {

Output& Output::shared()
{
    static Output output;
    return output;
}

Output::Output()
    : writer_(STDOUT_FILENO)
{
}

void Output::send(const nlohmann::json& line)
{
    // Invalid UTF-8 is replaced while serialising, so every reply produces a
    // line and the client is never left waiting for one.
    (void)writer_.send(line);
}

} // namespace mirel::llama

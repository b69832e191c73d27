#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/json/json_lines.h"
#include "native/llama/ChatRequest.h"
#include "native/llama/ServerReply.h"

// Any body the inference server may answer with, read the way the service
// reads it: as a 200 answer through each result shape of the chat and
// transcription actions, and as the sentence of any other status. Each
// outcome must serialise into a reply line.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace mirel::llama;
    std::string_view body(reinterpret_cast<const char*>(data), size);
    (void)mirel::toCompactJson({{"error", serverErrorMessage(body)}});

    auto reply = replyObject(body);
    if (!reply) {
        (void)mirel::toCompactJson({{"error", reply.error()}});
        return 0;
    }
    if (auto text = answer(*reply))
        (void)mirel::toCompactJson({{"result", {{"text", *text}}}});

    Request plain;
    plain.action = "chat";
    Request history = plain;
    history.messagesJSON = "[]";
    Request tools = plain;
    tools.toolsJSON = "[{}]";
    Request schema = history;
    schema.responseSchemaJSON = "{}";
    for (const Request* request : {&plain, &history, &tools, &schema}) {
        auto result = chatResult(*request, *reply, 8192);
        if (result)
            (void)mirel::toCompactJson({{"result", std::move(*result)}});
        else
            (void)mirel::toCompactJson({{"error", result.error()}});
    }
    return 0;
}

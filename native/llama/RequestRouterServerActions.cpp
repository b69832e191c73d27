// The actions that talk to the ready server: chat, speech and transcribe.
// Every check runs before anything is sent; a failed request leaves the
// server running.

#include "native/llama/AudioRequests.h"
#include "native/llama/ChatRequest.h"
#include "native/llama/RequestRouter.h"
#include "native/llama/Sentences.h"
#include "native/llama/ServerReply.h"
#include "native/llama/image/PreparedImage.h"

namespace mirel::llama {

RequestRouter::Result RequestRouter::chat(const Request& request, const Model& model)
{
    auto body = chatBody(request, preparedImage);
    if (!body)
        return tl::make_unexpected(body.error());
    auto reply = server_.send("/v1/chat/completions", *body);
    if (!reply)
        return tl::make_unexpected(reply.error());
    return chatResult(request, *reply, contextSize(model));
}

RequestRouter::Result RequestRouter::speech(const Request& request)
{
    auto body = speechBody(request);
    if (!body)
        return tl::make_unexpected(body.error());
    // One byte over the limit is enough to know the answer is too long.
    auto reply = server_.exchange("/v1/audio/speech", *body, kMaxSpeechBytes + 1, sentences::kUnsupportedSpeechAudio);
    if (!reply)
        return tl::make_unexpected(reply.error());
    if (reply->status != 200)
        return tl::make_unexpected(speechRefusalMessage(reply->status, reply->body));
    return speechResult(reply->body, reply->header("Content-Type"));
}

RequestRouter::Result RequestRouter::transcribe(const Request& request)
{
    auto body = transcriptionBody(request);
    if (!body)
        return tl::make_unexpected(body.error());
    auto reply = server_.send("/v1/chat/completions", *body);
    if (!reply)
        return tl::make_unexpected(transcriptionRefusalMessage(reply.error()));
    auto text = answer(*reply);
    if (!text)
        return tl::make_unexpected(text.error());
    return nlohmann::json{{"text", *text}};
}

} // namespace mirel::llama

/*
 * Supplies the fixed lists of voices and local speech models, and the JSON catalog the menu shows.
 * Each list is a function-local static, built on first call and returned by reference.
 * `localCatalog` builds one JSON array of five entries; Kokoro's voices come from the static list,
 * and PocketTTS's voices come from the caller. Two small string helpers close the file.
 */
#include "native/notch/voice/VoiceCatalog.h"

namespace mirel::notch {

const std::vector<std::string>& kokoroVoices()
{
    // A function-local static is initialised once, even when several threads call at the same
    // time, so the returned reference stays valid for the rest of the program.
    static const std::vector<std::string> voices{
        "af_heart", "af_alloy", "af_aoede", "af_bella", "af_jessica", "af_kore", "af_nicole", "af_nova",
        "af_river", "af_sarah", "af_sky", "am_adam", "am_echo", "am_eric", "am_fenrir", "am_liam", "am_michael",
        "am_onyx", "am_puck", "am_santa", "bf_alice", "bf_emma", "bf_isabella", "bf_lily", "bm_daniel",
        "bm_fable", "bm_george", "bm_lewis", "ef_dora", "em_alex", "em_santa", "ff_siwis", "hf_alpha",
        "hf_beta", "hm_omega", "hm_psi", "if_sara", "im_nicola", "jf_alpha", "jf_gongitsune", "jf_nebula",
        "jf_tebukuro", "jm_kumo", "pf_dora", "pm_alex", "pm_santa", "zf_xiaobei", "zf_xiaoni", "zf_xiaoxiao",
        "zf_xiaoyi", "zm_yunjian", "zm_yunxi", "zm_yunxia", "zm_yunyang"};
    return voices;
}

const std::vector<std::string>& pocketVoices()
{
    static const std::vector<std::string> voices{"alba", "marius", "javert", "jean", "fantine", "cosette",
        "eponine", "azelma", "gavroche", "enjolras", "combeferre", "courfeyrac", "bahorel", "feuilly",
        "grantaire", "joly", "bossuet", "mabeuf", "myriel", "fauchelevent", "toussaint"};
    return voices;
}

const std::vector<std::string>& localCatalogIds()
{
    // The order is Whisper, Parakeet v3, Parakeet v2, PocketTTS, Kokoro, the same order as the
    // array `localCatalog` returns.
    static const std::vector<std::string> ids{std::string(kWhisperId), std::string(kParakeetV3Id),
        std::string(kParakeetV2Id), std::string(kPocketTtsId), std::string(kKokoroId)};
    return ids;
}

nlohmann::json localCatalog(const std::vector<std::string>& pocket)
{
    using nlohmann::json;
    // Every entry gets "source" set to "Local" and a capabilities array holding exactly one
    // capability.
    auto entry = [](std::string_view id, const char* name, const char* capability) {
        return json{{"id", id}, {"name", name}, {"source", "Local"}, {"capabilities", json::array({capability})}};
    };
    json whisper = entry(kWhisperId, "Whisper Base · Multilingual", "transcribe");
    whisper["downloadBytes"] = kWhisperModelBytes;
    json pocketTts = entry(kPocketTtsId, "PocketTTS", "speech");
    // PocketTTS lists the caller's voices rather than `pocketVoices()`, so whatever the caller
    // passes is what the menu shows.
    pocketTts["voices"] = pocket;
    json kokoro = entry(kKokoroId, "Kokoro CoreML", "speech");
    kokoro["downloadBytes"] = kKokoroDownloadBytes;
    kokoro["voices"] = kokoroVoices();
    return json::array({whisper, entry(kParakeetV3Id, "Parakeet TDT v3 · Multilingual", "transcribe"),
        entry(kParakeetV2Id, "Parakeet TDT v2 · English", "transcribe"), pocketTts, kokoro});
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    // `substr` clamps to the text's length, so a prefix longer than the text compares unequal and
    // gives false, while an empty prefix always gives true.
    return text.substr(0, prefix.size()) == prefix;
}

std::string removingAll(std::string text, std::string_view part)
{
    // An empty `part` would be found at every position without the search moving forward, so the
    // text is returned unchanged.
    if (part.empty())
        return text;
    std::string result;
    result.reserve(text.size());
    std::size_t at = 0;
    for (;;) {
        // The search resumes after each removed occurrence in a single pass, so removals can join
        // new matches: removing "ab" from "aabb" leaves "ab".
        std::size_t found = text.find(part, at);
        if (found == std::string::npos)
            break;
        result.append(text, at, found - at);
        at = found + part.size();
    }
    result.append(text, at);
    return result;
}

} // namespace mirel::notch

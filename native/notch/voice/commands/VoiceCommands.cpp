// The action table of the `voice` command. Each action checks its fields
// first: one with a field missing or of the wrong type is handled as an
// unknown action, which leaves only an idle command task behind.

#include "native/notch/voice/commands/VoiceCommands.h"

#include "native/notch/voice/commands/Trash.h"

#include <algorithm>
#include <optional>

#include "native/notch/Sentences.h"
#include "native/notch/voice/Voice.h"
#include "native/notch/voice/VoiceCatalog.h"
#include "native/notch/voice/speech/SpokenText.h"

namespace mirel::notch {

namespace {

using nlohmann::json;

// The field when present as a string; `absent` tells a missing one apart.
std::optional<std::string> stringField(const json& message, const char* name)
{
    // Returns nothing both when the field is missing and when it holds a non-string, so callers
    // that must tell these apart also call hasWrongType.
    auto field = message.find(name);
    if (field == message.end() || !field->is_string())
        return std::nullopt;
    return field->get<std::string>();
}

// True only when the field is present and not a string. A missing field gives false, so an
// optional field such as "voice" passes when absent, while {"voice": 1} is rejected.
bool hasWrongType(const json& message, const char* name)
{
    auto field = message.find(name);
    return field != message.end() && !field->is_string();
}

bool contains(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

} // namespace

// Held by the voice object's operation_ and by the callbacks of one startTask run. Once
// stop-preview sets cancelled, those callbacks finish without reporting a failure.
struct Voice::CommandTask {
    bool cancelled = false;
};

void Voice::command(const nlohmann::json& message)
{
    VoiceCommands::handle(*this, message);
}

// The order of checks matters. The actions above the busy guard run even while this voice is
// loading or active; below it, only configure and startTask remain. A helper that returns false
// because a field is bad falls through the later checks. Unless the guard stops it, it reaches
// startTask, which only posts a finish step that does nothing for that action.
void VoiceCommands::handle(Voice& voice, const json& message)
{
    std::string action = "status";
    if (message.is_object()) {
        if (auto named = stringField(message, "action"))
            action = *named;
    }
    // A non-object message is replaced by an empty object, so the helpers' find() calls always
    // work on an object.
    const json& fields = message.is_object() ? message : json::object();
    Voice& preview = voice.system_.preview();

    // Marking the preview's task as cancelled before stop() makes its failure callback return
    // early, so stopping leaves no error. The report comes from the chat's voice object.
    if (action == "stop-preview") {
        if (preview.operation_)
            preview.operation_->cancelled = true;
        preview.stop();
        voice.snapshot();
        return;
    }
    // These three return false only for bad fields. Otherwise they have handled the message, even
    // if they only reported or did nothing.
    if (action == "preview-agent" && previewAgent(voice, fields))
        return;
    if (action == "remove-model" && removeModel(voice, fields))
        return;
    if (action == "download-model" && downloadModel(voice, fields))
        return;
    // Opens the settings page only when the trust check is missing or answers false, but always
    // reports. The plain settings actions below report nothing.
    if (action == "accessibility-permission") {
        const auto& trusted = voice.system_.peers().accessibilityTrusted;
        if (!(trusted && trusted()))
            openSettings(voice, kAccessibilitySettings);
        voice.snapshot();
        return;
    }
    if (action == "accessibility-settings") {
        openSettings(voice, kAccessibilitySettings);
        return;
    }
    if (action == "screen-settings") {
        openSettings(voice, kScreenRecordingSettings);
        return;
    }
    if (action == "status") {
        voice.refreshPermission();
        voice.snapshot();
        return;
    }
    // A request already in flight is not repeated; its answer will serve.
    if (action == "request-permission") {
        if (!voice.state().requestingPermission)
            requestMicrophone(voice);
        return;
    }
    if (action == "microphone-settings") {
        openSettings(voice, kMicrophoneSettings);
        return;
    }
    if (action == "enable" && enable(voice, fields))
        return;
    if (action == "stop") {
        voice.stop();
        return;
    }
    // While this voice is loading or active, configure and every task action are dropped without a
    // report.
    if (voice.state().loading || voice.state().active())
        return;
    if (action == "configure" && configure(voice, fields))
        return;
    // Reached by "preview", "download-asr", "download-tts" and any unknown or badly formed action.
    startTask(voice, action);
}

// Any busy voice object only gets a report. Ids other than Kokoro and Pocket TTS end here
// silently. An uninstalled model sets an error. Otherwise the preview object gets a fixed
// configuration: agent "preview", language "auto", speech on, dictation off.
bool VoiceCommands::previewAgent(Voice& voice, const json& message)
{
    auto model = stringField(message, "speechModel");
    if (!model || hasWrongType(message, "voice"))
        return false;
    Voice& preview = voice.system_.preview();
    Voice& downloads = voice.system_.downloads();
    // A download in progress also blocks a preview, since both would load speech engines.
    if (voice.state().active() || voice.state().loading || downloads.state().loading || preview.state().loading) {
        voice.snapshot();
        return true;
    }
    if (*model != kKokoroId && *model != kPocketTtsId)
        return true; // the omni model and the rest have no preview here
    if (!voice.engines().installed(*model)) {
        voice.state().setError(sentences::kDownloadSpeechModelFirst);
        voice.snapshot();
        return true;
    }
    AgentVoiceConfiguration configuration;
    configuration.agentId = "preview";
    configuration.speechModel = *model;
    configuration.voice = stringField(message, "voice").value_or("");
    configuration.speechLanguage = "auto";
    configuration.dictationEnabled = false;
    configuration.speechEnabled = true;
    preview.useAgent(configuration);
    if (contains(preview.voices(), preview.voice())) {
        // This goes back through handle on the preview object. There "preview" reaches startTask,
        // which loads the synthesizer and speaks the greeting.
        preview.command({{"action", "preview"}});
        return true;
    }
    voice.state().setError(sentences::kChooseCompatibleVoice);
    voice.snapshot();
    return true;
}

// Refused with an error while any of the three objects is busy. An id without a removal place,
// such as the omni model, does nothing. Model engines are forgotten on all three objects before
// the folder is moved.
bool VoiceCommands::removeModel(Voice& voice, const json& message)
{
    auto id = stringField(message, "modelId");
    if (!id)
        return false;
    Voice& preview = voice.system_.preview();
    Voice& downloads = voice.system_.downloads();
    if (voice.state().active() || voice.state().loading || downloads.state().loading || preview.state().active()
        || preview.state().loading) {
        voice.state().setError(sentences::kStopBeforeRemoving);
        voice.snapshot();
        return true;
    }
    auto place = voice.engines().removalPlace(*id);
    if (!place)
        return true;
    for (Voice* each : {&voice, &downloads, &preview}) {
        // Detectors do not depend on a model and stay.
        each->engines().forgetModelEngines();
    }
    // Only a folder of Mirel's goes: a link there is not followed (nor
    // moved), and a folder the user made stays where it is.
    auto own = isOwnModelFolder(place->folder, place->layout);
    // own carries an error when the folder cannot be judged, and that text is shown. When own is
    // true and the move fails, the generic sentence is shown. When own is false, nothing is moved
    // and the success path follows.
    if (!own || (*own && !moveToTrash(place->folder))) {
        voice.state().setError(own ? std::string(sentences::kCouldNotMoveToTrash) : own.error());
        voice.snapshot();
        return true;
    }
    // On success the error and status are cleared, and observers are notified before the report.
    voice.state().setError("");
    voice.state().status.clear();
    voice.state().changed.notify();
    voice.snapshot();
    return true;
}

// Refused with only a report while a download is pending (downloadID set) or anything else is
// busy. The id maps to a configure: Whisper passes as is, and Parakeet ids become "v2" or "v3" by
// suffix. For TTS ids, substr(6) drops the first six characters, so "local:kokoro" becomes
// "kokoro".
bool VoiceCommands::downloadModel(Voice& voice, const json& message)
{
    auto id = stringField(message, "modelId");
    if (!id)
        return false;
    Voice& preview = voice.system_.preview();
    Voice& downloads = voice.system_.downloads();
    if (voice.state().active() || downloads.state().loading || !downloads.state().downloadID.empty()
        || preview.state().active() || preview.state().loading) {
        voice.snapshot();
        return true;
    }
    json configure;
    std::string task;
    if (*id == kWhisperId || *id == kParakeetV3Id || *id == kParakeetV2Id) {
        configure = {{"action", "configure"}, {"model", *id == kWhisperId ? *id : (id->ends_with("v2") ? "v2" : "v3")}};
        task = "download-asr";
    } else if (*id == kKokoroId || *id == kPocketTtsId) {
        configure = {{"action", "configure"}, {"speechModel", id->substr(6)}};
        task = "download-tts";
    } else {
        return true;
    }
    // The configure runs on the downloads object, so the choice lands in its own preferences.
    // Setting downloadID before the task starts makes a second request meet the guard above. The
    // task's finish step clears it.
    downloads.command(configure);
    downloads.state().downloadID = *id;
    downloads.state().downloadFraction.reset();
    downloads.state().downloadPhase = sentences::kPreparingDownload;
    downloads.state().changed.notify();
    downloads.snapshot();
    downloads.command({{"action", task}});
    return true;
}

// Needs "feature" to be "dictation" or "speech" and "enabled" to be a boolean. The switch goes to
// the state and to the standard preferences. Switching off stops the voice; switching on requests
// the microphone unless a request is already pending.
bool VoiceCommands::enable(Voice& voice, const json& message)
{
    auto feature = stringField(message, "feature");
    auto enabled = message.find("enabled");
    if (!feature || (*feature != "dictation" && *feature != "speech") || enabled == message.end()
        || !enabled->is_boolean())
        return false;
    // Every switch is taken, a request in flight or not, so the last of
    // quick switches is the one that holds; switched on while a request
    // runs, that request's answer serves it too.
    bool on = enabled->get<bool>();
    (*feature == "dictation" ? voice.state().dictationEnabled : voice.state().speechEnabled) = on;
    // The key is built from the feature, e.g. "dictation" gives "voice.dictationEnabled".
    voice.system_.standardPreferences().setFlag("voice." + *feature + "Enabled", on);
    voice.state().setError("");
    if (!on)
        voice.stop(); // reports
    else if (voice.state().requestingPermission)
        voice.snapshot();
    else
        requestMicrophone(voice);
    return true;
}

// Rejects a non-string model, speechModel or voice. A model ("v2", "v3" or the Whisper id) or a
// speech model ("kokoro" or "pocket-tts") is stored only when it differs from the current one, and
// its engines are then forgotten. A voice is stored only if listed; the check and key run after
// any speech model change. The object always notifies and reports, even when nothing was stored.
bool VoiceCommands::configure(Voice& voice, const json& message)
{
    if (hasWrongType(message, "model") || hasWrongType(message, "speechModel") || hasWrongType(message, "voice"))
        return false;
    Preferences& store = voice.preferences_;
    if (auto model = stringField(message, "model")) {
        if ((*model == "v2" || *model == "v3" || *model == kWhisperId) && *model != voice.transcriptionModelId()) {
            store.setText("voice.model", *model);
            voice.engines().forgetRecognizer();
        }
    }
    if (auto speech = stringField(message, "speechModel")) {
        if ((*speech == "pocket-tts" || *speech == "kokoro") && *speech != voice.speechModel()) {
            store.setText("voice.speechModel", *speech);
            voice.engines().forgetSynthesizers();
            voice.state().status.clear();
            voice.state().setError("");
        }
    }
    if (auto chosen = stringField(message, "voice")) {
        if (contains(voice.voices(), *chosen))
            store.setText(voice.speechModel() == "kokoro" ? "voice.kokoroSpeaker" : "voice.speaker", *chosen);
    }
    voice.state().changed.notify();
    voice.snapshot();
    return true;
}

// The flag is set and reported at once. The posted step refreshes the permission, clears the flag
// and reports again.
void VoiceCommands::requestMicrophone(Voice& voice)
{
    voice.state().requestingPermission = true;
    voice.state().changed.notify();
    voice.snapshot();
    // The answer comes later, as the system's would; here access is
    // answered at once, so the task only has to finish on the main thread.
    voice.work_.poster()([&voice] {
        voice.refreshPermission();
        voice.state().requestingPermission = false;
        voice.state().changed.notify();
        voice.snapshot();
    });
}

// Without an openSettings peer this does nothing.
void VoiceCommands::openSettings(Voice& voice, const char* address)
{
    if (const auto& open = voice.system_.peers().openSettings)
        open(address);
}

// Each call replaces operation_ with a new task, so stop-preview reaches only the latest one.
// "preview" sets processing and reports before any work, and finish clears it. Download tasks
// clear downloadID and the fraction in finish. A failure that was not cancelled stops the voice
// and shows its description, and finish runs after it in every path.
void VoiceCommands::startTask(Voice& voice, const std::string& action)
{
    if (action == "preview") {
        voice.state().processing = true;
        voice.state().changed.notify();
        voice.snapshot();
    }
    auto task = std::make_shared<Voice::CommandTask>();
    voice.operation_ = task;
    Voice* self = &voice;
    // The last step, whatever happened before. Every step runs on the main
    // thread through the voice object's parts, which drop their work once
    // it is gone.
    auto finish = [self, action] {
        if (action == "download-asr" || action == "download-tts") {
            self->state().downloadID.clear();
            self->state().downloadFraction.reset();
            self->state().changed.notify();
            self->snapshot();
        } else if (action == "preview") {
            self->state().processing = false;
            self->state().changed.notify();
            self->snapshot();
        }
    };
    auto failed = [self, task](const VoiceError& failure) {
        if (task->cancelled || failure.cancelled)
            return;
        self->stop();
        self->state().setError(failure.description);
        self->snapshot();
    };
    auto loaded = [finish, failed](tl::expected<void, VoiceError> result) {
        if (!result)
            failed(result.error());
        finish();
    };
    voice.work_.poster()([self, task, action, finish, failed, loaded] {
        if (task->cancelled) {
            finish();
            return;
        }
        if (action == "download-asr") {
            self->loadASR(loaded);
        } else if (action == "download-tts") {
            self->loadTTS(loaded);
        } else if (action == "preview" && self->state().speechEnabled) {
            // generation_ is compared after loading. If it changed, or speech was switched off or
            // the task cancelled meanwhile, nothing is spoken, but finish still clears processing.
            std::uint64_t generation = self->generation_;
            self->loadTTS([self, task, generation, finish, failed](tl::expected<void, VoiceError> result) {
                if (!result) {
                    failed(result.error());
                    finish();
                    return;
                }
                if (generation != self->generation_ || !self->state().speechEnabled || task->cancelled) {
                    finish();
                    return;
                }
                // Only Kokoro gets the voice name for the greeting; other models get an empty
                // string.
                std::string greeting = previewText(self->speechModel() == "kokoro" ? self->voice() : std::string());
                self->speak(greeting, false, [finish](Voice::SpeechEnd, std::uint64_t) { finish(); });
            });
        } else {
            finish();
        }
    });
}

} // namespace mirel::notch

#pragma once
// A store of voice preferences: the widget's own settings file for the
// chat's voice, and one separate file per suite for the preview and the
// download voices, so that their choices never change the chat's.
// Tests use the in-memory store.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace mirel::notch {

class Preferences {
public:
    virtual ~Preferences() = default;
    // None when the key is absent or holds something else.
    virtual std::optional<std::string> text(const std::string& key) const = 0;
    virtual std::optional<bool> flag(const std::string& key) const = 0;
    virtual void setText(const std::string& key, const std::string& value) = 0;
    virtual void setFlag(const std::string& key, bool value) = 0;
};

class MemoryPreferences final : public Preferences {
public:
    std::optional<std::string> text(const std::string& key) const override;
    std::optional<bool> flag(const std::string& key) const override;
    void setText(const std::string& key, const std::string& value) override { values_[key] = value; }
    void setFlag(const std::string& key, bool value) override { values_[key] = value; }

private:
    std::map<std::string, std::variant<std::string, bool>> values_;
};

// An INI settings file (QSettings), read and written by key. The widget's
// standard store is "mirel-notch.conf" in its configuration folder, the
// file that also holds its other preferences.
std::shared_ptr<Preferences> settingsFilePreferences(const std::filesystem::path& file);

// The configuration folder's file for a store: "mirel-notch" for the
// standard one, or a suite name such as "com.mirel.voice-preview".
std::optional<std::filesystem::path> preferencesFile(const std::string& store);

} // namespace mirel::notch

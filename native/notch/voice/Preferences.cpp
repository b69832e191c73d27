/*
 * Reads and writes preferences by key in one of two stores: an in-memory map whose values are each
 * either a string or a bool, or an INI file opened through QSettings. Both stores answer a read
 * with nothing when the key is missing or its value is not of the kind asked for, so callers keep
 * their own defaults. The file store syncs after every write, so each change reaches the file
 * right away. preferencesFile builds the path that settingsFilePreferences then opens.
 */
#include "native/notch/voice/Preferences.h"

#include <QSettings>
#include <QString>

#include "common/paths/paths.h"

namespace mirel::notch {

std::optional<std::string> MemoryPreferences::text(const std::string& key) const
{
    auto found = values_.find(key);
    if (found == values_.end())
        return std::nullopt;
    // get_if gives null when the variant holds the other alternative. So after setFlag("x", true),
    // text("x") returns nothing, and the same holds the other way round.
    if (const auto* value = std::get_if<std::string>(&found->second))
        return *value;
    return std::nullopt;
}

std::optional<bool> MemoryPreferences::flag(const std::string& key) const
{
    auto found = values_.find(key);
    if (found == values_.end())
        return std::nullopt;
    if (const auto* value = std::get_if<bool>(&found->second))
        return *value;
    return std::nullopt;
}

namespace {

class SettingsFilePreferences final : public Preferences {
public:
    explicit SettingsFilePreferences(const std::filesystem::path& file)
        : settings_(QString::fromStdString(file.string()), QSettings::IniFormat)
    {
    }

    std::optional<std::string> text(const std::string& key) const override
    {
        QVariant value = settings_.value(QString::fromStdString(key));
        // A valid value of any type other than QString is reported as absent rather than
        // converted.
        if (!value.isValid() || value.typeId() != QMetaType::QString)
            return std::nullopt;
        return value.toString().toStdString();
    }
    std::optional<bool> flag(const std::string& key) const override
    {
        QVariant value = settings_.value(QString::fromStdString(key));
        if (!value.isValid())
            return std::nullopt;
        // An INI file keeps no types: a flag comes back as "true" or "false".
        QString stored = value.toString();
        // Only these exact lowercase spellings count; "True", "1" or "yes" read as absent. A bool
        // still held in QSettings' cache also converts to "true" or "false", so it reads back the
        // same way.
        if (stored == QStringLiteral("true"))
            return true;
        if (stored == QStringLiteral("false"))
            return false;
        return std::nullopt;
    }
    void setText(const std::string& key, const std::string& value) override
    {
        settings_.setValue(QString::fromStdString(key), QString::fromStdString(value));
        // sync() writes the change to the file at once instead of leaving it to QSettings' own
        // timing, and it also reads back changes made to the file by others.
        settings_.sync();
    }
    void setFlag(const std::string& key, bool value) override
    {
        settings_.setValue(QString::fromStdString(key), value);
        settings_.sync();
    }

private:
    mutable QSettings settings_;
};

} // namespace

std::shared_ptr<Preferences> settingsFilePreferences(const std::filesystem::path& file)
{
    return std::make_shared<SettingsFilePreferences>(file);
}

std::optional<std::filesystem::path> preferencesFile(const std::string& store)
{
    // When the configuration folder cannot be found, no path can be built and the caller gets
    // nothing.
    auto folder = mirel::paths::configDirectory("Mirel");
    if (!folder)
        return std::nullopt;
    // For example, store "mirel-notch" gives "<folder>/mirel-notch.conf".
    return *folder / (store + ".conf");
}

} // namespace mirel::notch

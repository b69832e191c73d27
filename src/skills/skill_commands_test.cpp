/*
 * Drives import_skill_with and export_skill_with with a fake panel. The panel answers with choice_
 * and records each panel's settings in shown_, so the tests can check the files and also which
 * panels were shown. Files are written into a temporary folder of the fixture.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "common/fs/files.h"
#include "src/skills/skill_commands.h"
#include "tests/support/child_harness.h"

namespace mirel_desktop_lib::skills {
namespace {

using shell::PanelChoice;
using shell::PanelSettings;
using nlohmann::json;

class SkillTest : public ::testing::Test {
protected:
    // Answers every panel with `choice_` and records its settings.
    ChoosePanel panel()
    {
        return [this](const PanelSettings& settings) {
            shown_.push_back(shell::describe_panel(settings));
            return choice_;
        };
    }
    std::filesystem::path write(const std::string& name, const std::string& bytes)
    {
        auto path = dir_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    [[nodiscard]] tl::expected<std::string, std::string> importing(const std::string& bytes)
    {
        // Each import rewrites SKILL.md, so the name in the answer is always SKILL.md.
        choice_ = write("SKILL.md", bytes);
        return import_skill_with(panel());
    }

    mirel::testing::TempDir dir_;
    PanelChoice choice_;
    std::vector<json> shown_;
};

TEST_F(SkillTest, ImportChecksSizeThenEncodingOfTheFirstBytes)
{
    const std::string largest(80'000, 'a');
    // Exactly 80,000 bytes is still accepted: only the 80,001st byte read marks a file as too
    // large.
    EXPECT_EQ(importing(largest), R"({"name":"SKILL.md","content":")" + largest + R"("})");
    EXPECT_EQ(importing(""), std::string(R"({"name":"SKILL.md","content":""})"));

    const std::string tooLarge = "Choose a skill file under 80 KB.";
    const std::string notUtf8 = "Choose a UTF-8 Markdown file.";
    EXPECT_EQ(importing(largest + "a"), tl::make_unexpected(tooLarge));
    // A 200,000-byte file gives the same sentence, because the read stops at 80,001 bytes.
    EXPECT_EQ(importing(std::string(200'000, 'a')), tl::make_unexpected(tooLarge));
    // Byte E9 alone is not valid UTF-8.
    EXPECT_EQ(importing("caf\xE9 au lait"), tl::make_unexpected(notUtf8)); // Latin-1
    // A two-byte character that the 80,001-byte read cuts in half.
    EXPECT_EQ(importing(largest + "\xC3\xA9"), tl::make_unexpected(notUtf8));
    // The same character inside the first 80,001 bytes is fine for the
    // encoding, so the size decides.
    EXPECT_EQ(importing(std::string(79'999, 'a') + "\xC3\xA9"), tl::make_unexpected(tooLarge));

    // Every import shows the open panel with the md filter and no default name.
    ASSERT_FALSE(shown_.empty());
    EXPECT_EQ(shown_.front(),
        json::parse(R"({"kind":"open","title":"Choose a SKILL.md file","filters":[{"name":"Markdown skill","extensions":["md"]}],"defaultName":""})"));
}

TEST_F(SkillTest, ImportNamesAndFailures)
{
    choice_ = std::nullopt;
    // A cancelled panel gives the text null, not an error.
    EXPECT_EQ(import_skill_with(panel()), std::string("null"));

    choice_ = write("caf\xFF.md", "x");
    // The file name byte FF is not UTF-8, so the name comes back empty while the content is kept.
    EXPECT_EQ(import_skill_with(panel()), std::string(R"({"name":"","content":"x"})"));

    choice_ = dir_ / "missing.md";
    EXPECT_EQ(import_skill_with(panel()), tl::make_unexpected(std::string("No such file or directory (os error 2)")));

    // Opening a folder read-only succeeds, so the failure comes from the read and shows the
    // encoding sentence.
    choice_ = dir_.path(); // a folder opens but cannot be read
    EXPECT_EQ(import_skill_with(panel()), tl::make_unexpected(std::string("Choose a UTF-8 Markdown file.")));
}

TEST_F(SkillTest, ExportChecksTheSizeBeforeThePanelAndReplacesTheChosenFile)
{
    choice_ = write("existing.md", std::string(300'000, 'o'));
    // 100,001 bytes is one over kMaxExportBytes and fails before the panel, which the empty shown_
    // confirms.
    EXPECT_EQ(export_skill_with(panel(), std::string(100'001, 'x')),
        tl::make_unexpected(std::string("Skill export is too large.")));
    EXPECT_TRUE(shown_.empty());

    const std::string largest(100'000, 'x');
    EXPECT_EQ(export_skill_with(panel(), largest), json(choice_->string()).dump());
    // The 300,000-byte file now holds exactly the 100,000 bytes written, so nothing of the old
    // tail is left.
    EXPECT_EQ(*mirel::readWholeFile(*choice_), largest);
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0],
        json::parse(R"({"kind":"save","title":"Export skill","filters":[{"name":"Markdown skill","extensions":["md"]}],"defaultName":"SKILL.md"})"));

    choice_ = std::nullopt;
    EXPECT_EQ(export_skill_with(panel(), "x"), std::string("null"));

    // A path in a missing folder fails at open with the system's error text.
    choice_ = dir_ / "no-such-folder" / "SKILL.md";
    EXPECT_EQ(export_skill_with(panel(), "x"), tl::make_unexpected(std::string("No such file or directory (os error 2)")));

    // Invalid UTF-8 in the path is replaced in the answer, not in the file's name.
    choice_ = dir_ / "caf\xFF.md";
    // EF BF BD is the UTF-8 replacement character that stands in for FF in the answer.
    EXPECT_EQ(export_skill_with(panel(), "x"), json((dir_ / "caf\xEF\xBF\xBD.md").string()).dump());
    EXPECT_TRUE(std::filesystem::exists(dir_ / "caf\xFF.md"));
}

} // namespace
} // namespace mirel_desktop_lib::skills

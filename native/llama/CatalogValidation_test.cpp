/*
 * Exercises the model-list checks directly, with no envelope or signature. Each case starts from a
 * model that passes every rule and applies one change, so a pass or failure follows from that
 * change alone. outcome() turns a result into "ok" or its error sentence so the two can be
 * compared.
 */
#include <gtest/gtest.h>

#include <functional>

#include "native/llama/CatalogValidation.h"
#include "native/llama/Sentences.h"

namespace mirel::llama {
namespace {

// Passes every rule: a 40-digit lower-case revision, minimum memory 8, and one 100-byte file with
// a 64-digit hash marked sha256, so downloadBytes is 100.
Model validModel(std::string id = "acme/tiny-model")
{
    Model model;
    model.id = std::move(id);
    model.name = "Tiny";
    model.revision = std::string(40, 'a');
    model.minimumMemoryGB = 8;
    model.description = "d";
    model.license = "";
    model.files = {{"tiny-Q4.gguf", 100, std::string(64, 'b'), true}};
    model.downloadBytes = 100;
    return model;
}

std::string outcome(const std::vector<Model>& list)
{
    auto result = CatalogValidation::models(list);
    return result ? "ok" : result.error();
}

TEST(CatalogValidation, ListRules)
{
    // Ids acme/m0 to acme/m99 are all distinct, so exactly 100 passes and a 101st fails on count
    // alone.
    std::vector<Model> hundred;
    for (int i = 0; i < 100; ++i)
        hundred.push_back(validModel("acme/m" + std::to_string(i)));
    EXPECT_EQ(outcome(hundred), "ok");
    hundred.push_back(validModel("acme/m100"));
    EXPECT_EQ(outcome(hundred), sentences::kInvalidCatalog);
    EXPECT_EQ(outcome({}), sentences::kInvalidCatalog);
    EXPECT_EQ(outcome({validModel("acme/x"), validModel("acme/x")}), sentences::kInvalidCatalog);
    // Ids are compared exactly, so ids that differ only in case are not duplicates.
    EXPECT_EQ(outcome({validModel("acme/x"), validModel("Acme/X")}), "ok");
    // Duplicates are judged before any model's fields.
    Model broken = validModel("acme/x");
    broken.revision = "nope";
    // The first model would fail on its revision, yet the duplicate id is what gets reported,
    // which shows the list checks run first.
    EXPECT_EQ(outcome({broken, validModel("acme/x")}), sentences::kInvalidCatalog);
}

TEST(CatalogValidation, ModelRules)
{
    using Change = std::function<void(Model&)>;
    // Boundary values that must still pass. Several pair with a failing case below that sits one
    // step past the limit.
    const std::pair<const char*, Change> passing[] = {
        {"dots digits hyphens in name", [](Model& m) { m.id = "acme-1/tiny.model-2_b"; }},
        {"name of 120 characters", [](Model& m) { m.name = std::string(120, 'n'); }},
        {"emoji name counted as characters", [](Model& m) {
             // Each flag takes several bytes. All 120 of them must fit the 120-character name
             // limit, so the limit counts characters, not bytes.
             std::string flag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";
             m.name.clear();
             for (int i = 0; i < 120; ++i)
                 m.name += flag;
         }},
        {"maxContext 4096", [](Model& m) { m.maxContext = 4096; }},
        {"maxContext 65536", [](Model& m) { m.maxContext = 65536; }},
        {"mmproj plus weights", [](Model& m) {
             // A projector beside weights is allowed. Its 40-digit hash suits sha256 false, and
             // downloadBytes grows to 100 + 5 = 105.
             m.files.push_back({"mmproj-x.gguf", 5, std::string(40, 'c'), false});
             m.downloadBytes = 105;
         }},
        {"empty capabilities", [](Model& m) { m.capabilities = std::vector<std::string>{}; }},
        {"chat twice", [](Model& m) { m.capabilities = std::vector<std::string>{"chat", "chat", "vision"}; }},
        {"recommended equals minimum", [](Model& m) { m.recommendedMemoryGB = 8; }},
        {"quality 0", [](Model& m) { m.qualityRank = 0; }},
        {"quality 100", [](Model& m) { m.qualityRank = 100; }},
        {"cores 256", [](Model& m) { m.minimumCPUCores = 256; }},
    };
    for (const auto& [name, change] : passing) {
        Model model = validModel();
        change(model);
        EXPECT_EQ(outcome({model}), "ok") << name;
    }

    // Each change breaks one rule. Other fields such as downloadBytes are adjusted where needed,
    // so only the named rule fails.
    const std::pair<const char*, Change> failing[] = {
        {"double hyphen in owner", [](Model& m) { m.id = "ac--me/tiny"; }},
        {"double hyphen in name", [](Model& m) { m.id = "acme/ti--ny"; }},
        {"second slash", [](Model& m) { m.id = "acme/tiny/x"; }},
        {"dot in owner", [](Model& m) { m.id = "ac.me/tiny"; }},
        {"empty name part", [](Model& m) { m.id = "acme/"; }},
        {"upper-case revision", [](Model& m) { m.revision = std::string(40, 'A'); }},
        {"short revision", [](Model& m) { m.revision = std::string(39, 'a'); }},
        {"name of 121", [](Model& m) { m.name = std::string(121, 'n'); }},
        {"description of 2001", [](Model& m) { m.description = std::string(2001, 'd'); }},
        {"memory 7", [](Model& m) { m.minimumMemoryGB = 7; }},
        {"memory 1025", [](Model& m) { m.minimumMemoryGB = 1025; }},
        {"maxContext 4095", [](Model& m) { m.maxContext = 4095; }},
        {"maxContext 65537", [](Model& m) { m.maxContext = 65537; }},
        {"no files", [](Model& m) { m.files.clear(); m.downloadBytes = 0; }},
        {"nine files", [](Model& m) {
             // Nine valid 1-byte files with a matching downloadBytes of 9, so only the limit of 8
             // files is broken.
             m.files.clear();
             for (int i = 0; i < 9; ++i)
                 m.files.push_back({"f" + std::to_string(i) + ".gguf", 1, std::string(64, 'b'), true});
             m.downloadBytes = 9;
         }},
        {"duplicate path", [](Model& m) { m.files.push_back(m.files[0]); m.downloadBytes = 200; }},
        {"slash in path", [](Model& m) { m.files[0].path = "sub/tiny.gguf"; }},
        {"leading dot", [](Model& m) { m.files[0].path = ".tiny.gguf"; }},
        {"not gguf", [](Model& m) { m.files[0].path = "tiny.bin"; }},
        {"two dots", [](Model& m) { m.files[0].path = "ti..ny.gguf"; }},
        {"bare extension", [](Model& m) { m.files[0].path = ".gguf"; }},
        {"size 0", [](Model& m) { m.files[0].size = 0; m.downloadBytes = 0; }},
        {"size 2e11", [](Model& m) { m.files[0].size = 200'000'000'000; m.downloadBytes = 200'000'000'000; }},
        {"sha256 with 40 digits", [](Model& m) { m.files[0].hash = std::string(40, 'b'); }},
        {"blob id with 64 digits", [](Model& m) { m.files[0].sha256 = false; }},
        {"upper-case hash", [](Model& m) { m.files[0].hash = std::string(64, 'B'); }},
        {"downloadBytes off by one", [](Model& m) { m.downloadBytes = 101; }},
        {"only a projector", [](Model& m) { m.files[0].path = "mmproj-tiny.gguf"; }},
        {"capability Chat", [](Model& m) { m.capabilities = std::vector<std::string>{"Chat"}; }},
        {"recommended below minimum", [](Model& m) { m.minimumMemoryGB = 9; m.recommendedMemoryGB = 8; }},
        {"recommended 1025", [](Model& m) { m.recommendedMemoryGB = 1025; }},
        {"quality -1", [](Model& m) { m.qualityRank = -1; }},
        {"quality 101", [](Model& m) { m.qualityRank = 101; }},
        {"cores 0", [](Model& m) { m.minimumCPUCores = 0; }},
        {"cores 257", [](Model& m) { m.minimumCPUCores = 257; }},
    };
    for (const auto& [name, change] : failing) {
        Model model = validModel();
        change(model);
        // The broken model comes after a valid one, so the check must look past the first model.
        // Every field failure shares one sentence.
        EXPECT_EQ(outcome({validModel("acme/first"), model}), sentences::kInvalidCatalogMetadata) << name;
    }
}

} // namespace
} // namespace mirel::llama

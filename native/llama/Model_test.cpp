/*
 * Tests decoding and encoding of a catalog model. They cover dropping unknown keys, leaving absent
 * optional fields out when written back, treating null as absent, rejecting wrong types and
 * missing required keys, and picking the weights and projector files.
 */
#include <gtest/gtest.h>

#include "native/llama/Model.h"

namespace mirel::llama {
namespace {

// Holds every required key and no optional one, plus an "unknown" key that decoding must drop.
const char* kMinimal = R"({"id":"acme/tiny-model","name":"Tiny","revision":"r","minimumMemoryGB":8,
  "description":"d","license":"l","downloadBytes":3,
  "files":[{"path":"tiny.gguf","size":3,"hash":"h","sha256":true}],"unknown":[1,2]})";

TEST(Model, AbsentOptionalFieldsStayAbsentWhenWrittenBack)
{
    auto model = decodeModel(nlohmann::json::parse(kMinimal));
    ASSERT_TRUE(model) << model.error();
    std::string written = encodeModel(*model).dump();
    for (const char* key : {"maxContext", "capabilities", "voices", "recommendedMemoryGB", "minimumCPUCores",
             "qualityRank", "unknown", "null"})
        EXPECT_EQ(written.find(key), std::string::npos) << key;
    // The expected text fixes the output key order, which differs from alphabetical order.
    EXPECT_EQ(written,
        R"({"id":"acme/tiny-model","name":"Tiny","revision":"r","minimumMemoryGB":8,"description":"d","license":"l",)"
        R"("downloadBytes":3,"files":[{"path":"tiny.gguf","size":3,"hash":"h","sha256":true}]})");
    // With no "capabilities" key the model still counts as one that chats.
    EXPECT_TRUE(model->hasCapability("chat"));
    // With no recommendedMemoryGB, the minimum of 8 is the value returned.
    EXPECT_EQ(model->recommendedMemoryOrDefault(), 8);
    EXPECT_EQ(model->folderName(), "acme--tiny-model");
}

TEST(Model, NullCountsAsAbsentAndPresentFieldsRoundTrip)
{
    auto object = nlohmann::json::parse(kMinimal);
    object["maxContext"] = nullptr;
    object["qualityRank"] = 0;
    // An empty capabilities list is present and is kept, so unlike an absent list it does not
    // grant "chat".
    object["capabilities"] = nlohmann::json::array();
    auto model = decodeModel(object);
    ASSERT_TRUE(model);
    EXPECT_FALSE(model->maxContext);
    EXPECT_EQ(model->qualityRank, 0);
    EXPECT_FALSE(model->hasCapability("chat"));
    auto again = decodeModel(nlohmann::json::parse(encodeModel(*model).dump()));
    ASSERT_TRUE(again);
    // Encoding the decoded encoding gives the same JSON, so present values such as qualityRank 0
    // survive a round trip.
    EXPECT_EQ(encodeModel(*again), encodeModel(*model));
}

TEST(Model, WrongTypesAndMissingKeysFailTheDocument)
{
    struct Case {
        const char* key;
        nlohmann::json value; // null: remove the key
    };
    // A file entry with only a path, as in the last case, fails the whole model.
    const Case cases[] = {{"id", nullptr}, {"files", nullptr}, {"minimumMemoryGB", "8"}, {"maxContext", 4096.5},
        {"capabilities", "chat"}, {"voices", {1}}, {"downloadBytes", true}, {"files", {{{"path", "x.gguf"}}}}};
    for (const auto& c : cases) {
        auto object = nlohmann::json::parse(kMinimal);
        if (c.value.is_null())
            object.erase(c.key);
        else
            object[c.key] = c.value;
        EXPECT_FALSE(decodeModel(object)) << c.key << " = " << c.value;
    }
    // A list must be a JSON array of model objects; an empty array decodes.
    EXPECT_FALSE(decodeModelList("{}"));
    EXPECT_FALSE(decodeModelList("[1]"));
    EXPECT_FALSE(decodeModelList("[{"));
    EXPECT_TRUE(decodeModelList("[]"));
}

TEST(Model, FileRoles)
{
    auto model = *decodeModel(nlohmann::json::parse(kMinimal));
    model.files = {{"mmproj-x.gguf", 1, "h", true}, {"readme.txt", 1, "h", true}, {"w.gguf", 1, "h", true},
        {"mmproj-y.gguf", 1, "h", true}};
    // The weights file is the first ".gguf" path not starting with "mmproj", skipping readme.txt.
    // The projector is the first "mmproj" path, x before y.
    ASSERT_NE(model.weightsFile(), nullptr);
    EXPECT_EQ(model.weightsFile()->path, "w.gguf");
    EXPECT_EQ(model.projectorFile()->path, "mmproj-x.gguf");
}

} // namespace
} // namespace mirel::llama

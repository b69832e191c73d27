// Two halves of the plugin download benchmark (bench/plugin_download.sh):
//   serve <folder> <MiB>  the fake code host with one plugin whose archive
//                         has that size; prints the environment that reaches
//                         it, then "ready", and serves until standard input ends.
//   download <folder>     one plugin_download of it into <folder> (fetch,
//                         SHA-256, write, rename), as the command runs it.

#include <cstdio>
#include <cstring>
#include <iostream>
#include <random>
#include <string>

#include "common/crypto/digest.h"
#include "src/plugins/downloads.h"
#include "tests/fakes/fake_code_host.h"

namespace {

using mirel::testing::FakeCodeHost;

constexpr const char* kRelease = "/tolvane-ai/big/releases/download/v1.0.0/big.zip";

int serve(const std::filesystem::path& folder, std::size_t mebibytes)
{
    std::string archive(mebibytes * 1'048'576, '\0');
    std::mt19937_64 random(42);
    for (std::size_t at = 0; at + 8 <= archive.size(); at += 8) {
        std::uint64_t word = random();
        std::memcpy(archive.data() + at, &word, 8);
    }
    nlohmann::json manifest = {{"plugin_id", "big"}, {"name", "Big"},
        {"versions", {{{"version", "1.0.0"}, {"artifacts", {{{"os", "macos"}, {"arch", "arm64"},
                                                 {"url", std::string("https://github.com") + kRelease},
                                                 {"sha256", mirel::sha256Hex(archive).value()}}}}}}}};
    FakeCodeHost host(folder);
    host.answer(FakeCodeHost::manifestPath("big"), FakeCodeHost::body(manifest.dump()));
    host.answer(kRelease, FakeCodeHost::body(std::move(archive)));
    for (const auto& [name, value] : host.environment())
        std::cout << name << "=" << value << "\n";
    std::cout << "URL=https://github.com" << kRelease << "\nready" << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
    }
    return 0;
}

int download(const std::filesystem::path& folder)
{
    mirel_desktop_lib::plugins::Downloads downloads;
    auto record = mirel_desktop_lib::plugins::download_plugin(
        downloads, "big", "1.0.0", [&] { return tl::expected<std::filesystem::path, std::string>(folder); });
    if (!record) {
        std::cerr << record.error() << "\n";
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 2 ? argv[1] : "";
    if (mode == "serve" && argc == 4)
        return serve(argv[2], std::stoul(argv[3]));
    if (mode == "download" && argc == 3)
        return download(argv[2]);
    std::cerr << "usage: bench_plugin_download serve <folder> <MiB> | download <folder>\n";
    return 2;
}

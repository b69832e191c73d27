#pragma once
// Test packages signed by the real minisign tool, with a key pair made at
// test time (no private key is kept in the repository).

#include <filesystem>
#include <string>

#include "common/fs/files.h"
#include "common/process/process.h"

namespace mirel_desktop_lib::updates::testing {

class MinisignKey {
public:
    explicit MinisignKey(std::filesystem::path folder)
        : folder_(std::move(folder))
    {
        run({"-G", "-W", "-f", "-p", public_key_file().string(), "-s", secret_key_file().string()});
    }

    std::filesystem::path public_key_file() const { return folder_ / "update.pub"; }
    std::filesystem::path secret_key_file() const { return folder_ / "update.key"; }
    std::string public_key_text() const { return mirel::readWholeFile(public_key_file()).value_or(""); }

    // The signature file text for `content`; `legacy` signs the content
    // itself instead of its BLAKE2b digest.
    std::string sign(const std::string& content, bool legacy = false) const
    {
        auto file = folder_ / "package.bin";
        (void)mirel::writeFileAtomically(file, content);
        std::vector<std::string> arguments{"-S", "-s", secret_key_file().string(), "-m", file.string(), "-t",
            "mirel test package"};
        if (legacy)
            arguments.push_back("-l");
        run(arguments);
        return mirel::readWholeFile(folder_ / "package.bin.minisig").value_or("");
    }

private:
    void run(const std::vector<std::string>& arguments) const
    {
        mirel::SpawnOptions options;
        options.executable = "minisign";
        options.arguments = arguments;
        options.standardInput = mirel::StdioMode::Null;
        options.standardOutput = mirel::StdioMode::Null;
        auto process = mirel::Process::spawn(options);
        if (!process || !process->wait().exitedWith(0))
            throw std::runtime_error("minisign failed");
    }

    std::filesystem::path folder_;
};

} // namespace mirel_desktop_lib::updates::testing

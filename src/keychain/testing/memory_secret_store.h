#pragma once
// A SecretStore in memory for tests: counts the calls that reach it, can be
// told to fail, and can hold a read until the test lets it go or the
// store is told to give up.

#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>

#include "src/keychain/secret_store.h"

namespace mirel_desktop_lib::keychain {

class MemorySecretStore final : public SecretStore {
public:
    [[nodiscard]] tl::expected<std::optional<std::string>, std::string> read(
        std::string_view service, std::string_view account) override
    {
        std::unique_lock lock(mutex_);
        ++reads_;
        ++readsRunning_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !holdReads_ || gaveUp_; });
        --readsRunning_;
        if (failReads_ || gaveUp_)
            return tl::make_unexpected(std::string("read refused"));
        auto found = items_.find(key(service, account));
        if (found == items_.end())
            return std::nullopt;
        return found->second;
    }

    [[nodiscard]] tl::expected<void, std::string> write(
        std::string_view service, std::string_view account, std::string_view bytes) override
    {
        std::lock_guard lock(mutex_);
        ++writes_;
        if (failWrites_)
            return tl::make_unexpected(std::string("write refused"));
        items_[key(service, account)] = std::string(bytes);
        return {};
    }

    [[nodiscard]] tl::expected<void, std::string> remove(std::string_view service, std::string_view account) override
    {
        std::lock_guard lock(mutex_);
        ++removes_;
        if (failRemoves_)
            return tl::make_unexpected(std::string("remove refused"));
        items_.erase(key(service, account));
        return {};
    }

    // What another program would do to the keyring behind our back.
    void put(std::string_view service, std::string_view account, std::string bytes)
    {
        std::lock_guard lock(mutex_);
        items_[key(service, account)] = std::move(bytes);
    }
    std::optional<std::string> item(std::string_view service, std::string_view account) const
    {
        std::lock_guard lock(mutex_);
        auto found = items_.find(key(service, account));
        return found == items_.end() ? std::nullopt : std::optional<std::string>(found->second);
    }

    void fail_reads(bool fail) { set(failReads_, fail); }
    void fail_writes(bool fail) { set(failWrites_, fail); }
    void fail_removes(bool fail) { set(failRemoves_, fail); }
    // While held, reads wait inside the store (already counted).
    void hold_reads(bool hold) { set(holdReads_, hold); }
    void wait_for_reads(int count)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return reads_ >= count; });
    }

    // Like the keyring's own calls once cancelled, a held read lets go.
    void give_up() override { set(gaveUp_, true); }

    int reads() const { return counter(reads_); }
    // Reads inside the store now.
    int reads_running() const { return counter(readsRunning_); }
    int writes() const { return counter(writes_); }
    int removes() const { return counter(removes_); }

private:
    static std::pair<std::string, std::string> key(std::string_view service, std::string_view account)
    {
        return {std::string(service), std::string(account)};
    }
    void set(bool& flag, bool value)
    {
        {
            std::lock_guard lock(mutex_);
            flag = value;
        }
        changed_.notify_all();
    }
    int counter(const int& value) const
    {
        std::lock_guard lock(mutex_);
        return value;
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::pair<std::string, std::string>, std::string> items_;
    int reads_ = 0;
    int writes_ = 0;
    int removes_ = 0;
    bool failReads_ = false;
    bool failWrites_ = false;
    bool failRemoves_ = false;
    bool holdReads_ = false;
    int readsRunning_ = 0;
    bool gaveUp_ = false;
};

} // namespace mirel_desktop_lib::keychain

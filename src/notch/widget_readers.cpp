#include "src/notch/widget_readers.h"

#include <algorithm>
#include <system_error>

#include "common/async/owned_thread.h"

namespace mirel_desktop_lib::notch {

WidgetReaders::~WidgetReaders()
{
    std::vector<Reader> readers;
    {
        std::lock_guard lock(mutex_);
        readers.swap(readers_);
        if (stop_)
            stop_->wake();
    }
    // A reader holds the application only while it hands a line on, so none
    // is inside the channel while it ends, unless this is that reader's own
    // thread: it is let go.
    for (auto& reader : readers)
        mirel::joinUnlessSelf(reader.thread);
}

tl::expected<void, std::string> WidgetReaders::start(std::function<void(int stopFd)> read)
{
    std::lock_guard lock(mutex_);
    if (!stop_) {
        auto created = mirel::WakeFd::create();
        if (!created)
            return tl::make_unexpected(created.error());
        stop_ = std::make_shared<const mirel::WakeFd>(std::move(*created));
    }
    // The readers that ended return at once from their join.
    std::erase_if(readers_, [](Reader& reader) {
        if (!reader.ended->load())
            return false;
        mirel::joinUnlessSelf(reader.thread);
        return true;
    });
    auto ended = std::make_shared<std::atomic<bool>>(false);
    try {
        std::thread thread([read = std::move(read), stop = stop_, ended] {
            read(stop->fd());
            ended->store(true);
        });
        readers_.push_back({std::move(thread), std::move(ended)});
    } catch (const std::system_error& error) {
        return tl::make_unexpected(std::string(error.what()));
    }
    return {};
}

std::size_t WidgetReaders::count()
{
    std::lock_guard lock(mutex_);
    return readers_.size();
}

} // namespace mirel_desktop_lib::notch

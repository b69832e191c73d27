#pragma once
// What Mirel's log writer says: why a log cannot be written where Mirel's
// belongs (the start of Mirel stops there, with the sentence), and the
// lines it writes into the log about the log itself. The first four are
// scripts/start.sh's too, in the same words.

#include <cstdint>
#include <string>

namespace mirel::log::sentences {

inline std::string logIsALink(const std::string& log)
{
    return log + " is a symbolic link, not Mirel’s log. Remove it, then start Mirel again.";
}

inline std::string logIsAFolder(const std::string& log)
{
    return log + " is a folder, not Mirel’s log. Move it away, then start Mirel again.";
}

inline std::string logIsSpecial(const std::string& log)
{
    return log + " is a special file (a named pipe, a socket or a device), not Mirel’s log. Remove it, then start "
                 "Mirel again.";
}

inline std::string logCannotBeWritten(const std::string& log)
{
    return "Could not write Mirel’s log " + log + ". Check that you may write there, then start Mirel again.";
}

inline std::string folderCannotBeMade(const std::string& folder, const std::string& reason)
{
    return "Could not make the folder " + folder + " for Mirel’s log (" + reason
        + "). Check that you may write there, then start Mirel again.";
}

inline std::string oldLogNotKept(const std::string& old)
{
    return "Mirel's log could not be kept as " + old + ", which is not a file: it starts afresh.";
}

inline std::string linesLost(std::uint64_t count)
{
    return "Mirel's log lost " + std::to_string(count) + (count == 1 ? " line" : " lines")
        + " here, which could not be written (is the disk full?).";
}

} // namespace mirel::log::sentences

/*
 * Opens the data folder as a descriptor and builds socket addresses through `/proc/self/fd`, so
 * even a very long folder path fits in a socket address. `listen_in` binds, restricts and listens
 * on the socket under a temporary name before renaming it into place. `peer_user` reads the
 * connecting process's user. Callers open the folder first and keep that descriptor open while
 * they use any address built from it.
 */
#include "src/shell/instance_socket.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/process/file_descriptor.h"
#include "src/sentences.h"

namespace mirel_desktop_lib::shell {

int open_instance_folder(const std::filesystem::path& folder)
{
    return ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

sockaddr_un socket_address_in(int folder, std::string_view name)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // For example, descriptor 5 and name "s" give "/proc/self/fd/5/s"; the copy is cut short to
    // keep a terminating zero byte.
    const std::string path = "/proc/self/fd/" + std::to_string(folder) + "/" + std::string(name);
    std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof address.sun_path - 1));
    return address;
}

tl::expected<int, std::string> listen_in(int folder, const std::filesystem::path& folderPath, std::string_view name)
{
    const std::filesystem::path path = folderPath / name;
    auto failed = [&](int error) {
        return tl::make_unexpected(sentences::socket_not_made(path.string(), std::strerror(error)));
    };
    // Bound under a name of this process's own, made owner-only, and only
    // then put in place: no other user ever finds it open to them.
    const std::string temporary = "." + std::string(name) + "." + std::to_string(::getpid());
    (void)::unlinkat(folder, temporary.c_str(), 0); // a socket left by an earlier process of this id
    mirel::FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.get() < 0)
        return failed(errno);
    sockaddr_un address = socket_address_in(folder, temporary);
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return failed(errno);
    int error = 0;
    // renameat replaces a file, link or old socket at the name without following links; a folder
    // at the name fails there, and is reported in its own sentence.
    if (::fchmodat(folder, temporary.c_str(), 0600, AT_SYMLINK_NOFOLLOW) != 0 || ::listen(socket.get(), SOMAXCONN) != 0
        || ::renameat(folder, temporary.c_str(), folder, std::string(name).c_str()) != 0)
        error = errno;
    if (error != 0) {
        (void)::unlinkat(folder, temporary.c_str(), 0);
        if (error == EISDIR || error == ENOTEMPTY || error == EEXIST)
            return tl::make_unexpected(sentences::socket_is_a_folder(path.string()));
        return failed(error);
    }
    // The caller now owns the descriptor and must close it.
    return socket.release();
}

uid_t peer_user(int socket)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    // On failure the result is (uid_t)-1, which a caller comparing against getuid() treats as
    // another user.
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials)
        return static_cast<uid_t>(-1);
    return credentials.uid;
}

} // namespace mirel_desktop_lib::shell

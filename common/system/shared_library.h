#pragma once
// Shared libraries opened at their first use instead of at program start.
// A library linked to a program is loaded and relocated on every start, and
// the large ones (libcurl with its two dozen dependencies, ICU) cost more
// than a whole start of a program that most runs never call them from.

#include <optional>
#include <string>

#include <dlfcn.h>
#include <tl/expected.hpp>

namespace mirel {

// Opens `soname` for the rest of the process. Failures are sentences.
[[nodiscard]] tl::expected<void*, std::string> openSharedLibrary(const char* soname);

// The file `library` was loaded from, as the loader names it.
std::string sharedLibraryFile(void* library);

// Sets `function` to `name` in `library`; a sentence naming the library's
// file when it is missing (a foreign or outdated file under the right name).
template <class Function>
[[nodiscard]] tl::expected<void, std::string> findSymbol(void* library, const char* name, Function& function)
{
    void* address = ::dlsym(library, name);
    if (!address)
        return tl::make_unexpected(sharedLibraryFile(library) + " has no " + std::string(name) + ".");
    function = reinterpret_cast<Function>(address);
    return {};
}

// Fills a table of functions from one library, name by name, and keeps the
// sentence of the first name it lacks; the names after it are not looked up.
class SymbolFinder {
public:
    explicit SymbolFinder(void* library)
        : library_(library)
    {
    }

    template <class Function>
    void operator()(const char* name, Function& function)
    {
        if (missing_)
            return;
        if (auto found = findSymbol(library_, name, function); !found)
            missing_ = found.error();
    }

    const std::optional<std::string>& missing() const { return missing_; }

private:
    void* library_;
    std::optional<std::string> missing_;
};

// Opens `soname` and fills a `Table` with `findAll(find, table)`, which
// names each of its functions: `find("EVP_sha256", table.sha256)`. A library
// that does not open, or lacks one of them, fails the whole table with
// "Could not load <soname>: …": a table is used whole or not at all.
template <class Table, class FindAll>
[[nodiscard]] tl::expected<Table, std::string> loadFunctionTable(const char* soname, FindAll&& findAll)
{
    auto library = openSharedLibrary(soname);
    if (!library)
        return tl::make_unexpected(library.error());
    Table table;
    SymbolFinder find(*library);
    findAll(find, table);
    if (find.missing())
        return tl::make_unexpected("Could not load " + std::string(soname) + ": " + *find.missing());
    return table;
}

// A table kept for the rest of the process (a function's static, loaded by
// its first caller while the others wait) as its callers take it: its
// address, or the same failure sentence on every call.
template <class Table>
[[nodiscard]] tl::expected<const Table*, std::string> loadedTable(const tl::expected<Table, std::string>& loaded)
{
    if (!loaded)
        return tl::make_unexpected(loaded.error());
    return &*loaded;
}

} // namespace mirel

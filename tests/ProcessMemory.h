// What the process holds of its memory, read from /proc/self: its resident bytes and its
// mappings. Reading allocates nothing, so that looking after a block was freed does not itself
// put memory where the block was.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace processmemory {

// Reads the file at `path` into `buffer`, as much as fits; the length read, or -1.
inline long readInto(const char *path, std::vector<char> &buffer)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    std::size_t length = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data() + length, buffer.size() - length);
        if (got <= 0)
            break;
        length += std::size_t(got);
        if (length == buffer.size())
            break;
    }
    ::close(fd);
    return long(length);
}

} // namespace processmemory

// Resident memory of the process in bytes, from /proc/self/statm (0 when it cannot be read).
inline std::size_t residentBytes()
{
    static std::vector<char> buffer(256);
    const long length = processmemory::readInto("/proc/self/statm", buffer);
    if (length <= 0 || std::size_t(length) == buffer.size())
        return 0;
    buffer[std::size_t(length)] = '\0';
    char *end = nullptr;
    std::strtoull(buffer.data(), &end, 10); // the size of the address space
    return std::strtoull(end, nullptr, 10) * std::size_t(getpagesize());
}

// The mappings of the process as /proc/self/maps lists them when read() was last called. The
// buffer is reserved when this is made.
class ProcessMappings
{
public:
    struct Mapping
    {
        std::uintptr_t begin = 0;
        std::uintptr_t end = 0;
        std::string_view name; // "[heap]", a file's path, or empty for anonymous memory
    };

    ProcessMappings() : text_(std::size_t(4) << 20) { }

    // Reads the list afresh; a list that does not fit fails the case.
    void read()
    {
        const long length = processmemory::readInto("/proc/self/maps", text_);
        ASSERT_GT(length, 0);
        ASSERT_LT(std::size_t(length), text_.size()) << "the list of mappings is longer than read";
        length_ = std::size_t(length);
    }

    int count() const
    {
        int n = 0;
        forEach([&n](const Mapping &) { ++n; });
        return n;
    }

    // The mapping that holds all of [p, p + bytes), if one does.
    std::optional<Mapping> holderOf(const void *p, std::size_t bytes) const
    {
        const auto begin = reinterpret_cast<std::uintptr_t>(p);
        std::optional<Mapping> holder;
        forEach([&](const Mapping &m) {
            if (m.begin <= begin && begin + bytes <= m.end)
                holder = m;
        });
        return holder;
    }

    // True when any byte of [p, p + bytes) is mapped.
    bool anyMapped(const void *p, std::size_t bytes) const
    {
        const auto begin = reinterpret_cast<std::uintptr_t>(p);
        bool mapped = false;
        forEach([&](const Mapping &m) {
            mapped = mapped || (m.begin < begin + bytes && begin < m.end);
        });
        return mapped;
    }

private:
    template<typename Visit> void forEach(Visit &&visit) const
    {
        std::string_view rest(text_.data(), length_);
        while (!rest.empty()) {
            const std::size_t lineEnd = std::min(rest.find('\n'), rest.size());
            const std::string_view line = rest.substr(0, lineEnd);
            rest.remove_prefix(std::min(lineEnd + 1, rest.size()));
            Mapping m;
            char *end = nullptr;
            m.begin = std::strtoull(line.data(), &end, 16);
            m.end = std::strtoull(end + 1, nullptr, 16);
            // address perms offset dev inode name: the name starts after the fifth field.
            std::size_t at = 0;
            for (int field = 0; field < 5 && at != std::string_view::npos; ++field) {
                at = line.find(' ', at);
                if (at != std::string_view::npos)
                    at = line.find_first_not_of(' ', at);
            }
            m.name = at == std::string_view::npos ? std::string_view() : line.substr(at);
            visit(m);
        }
    }

    std::vector<char> text_;
    std::size_t length_ = 0;
};

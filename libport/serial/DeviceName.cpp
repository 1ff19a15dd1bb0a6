// SPDX-License-Identifier: GPL-3.0-or-later
#include "libport/serial/DeviceName.h"

#include <array>
#include <filesystem>
#include <unistd.h>

namespace libport::serial {
namespace {

namespace fs = std::filesystem;

// A loop of links ends here, as the kernel's limit ends it for open().
constexpr int kMaxLinks = 40;

std::optional<std::string> ReadLink(const std::string& path)
{
    std::array<char, 4096> target{};
    ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
        return std::nullopt;
    }
    return std::string(target.data(), static_cast<std::size_t>(length));
}

fs::path AbsoluteLexical(const fs::path& path)
{
    if (path.is_absolute()) {
        return path.lexically_normal();
    }
    std::error_code ignored;
    return (fs::current_path(ignored) / path).lexically_normal();
}

} // namespace

std::optional<std::string> DeviceName::FollowLink(const std::string& path)
{
    auto target = ReadLink(path);
    if (!target) {
        return std::nullopt;
    }
    fs::path where = AbsoluteLexical(path).parent_path() / *target;
    return AbsoluteLexical(where).string();
}

std::string DeviceName::Resolved(std::string_view path)
{
    // Component by component: a link anywhere along the name is replaced by
    // its target and the walk starts again from the root.
    fs::path pending = AbsoluteLexical(fs::path(path));
    for (int links = 0; links < kMaxLinks; ++links) {
        fs::path done = "/";
        bool replaced = false;
        for (auto part = std::next(pending.begin()); part != pending.end(); ++part) {
            fs::path candidate = done / *part;
            if (auto target = FollowLink(candidate.string())) {
                fs::path rest;
                for (auto after = std::next(part); after != pending.end(); ++after) {
                    rest /= *after;
                }
                pending = AbsoluteLexical(rest.empty() ? fs::path(*target) : fs::path(*target) / rest);
                replaced = true;
                break;
            }
            done = candidate;
        }
        if (!replaced) {
            return pending.string();
        }
    }
    return pending.string();
}

} // namespace libport::serial

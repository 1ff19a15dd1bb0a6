#include "libport/sim/Trace.h"

#include <fcntl.h>
#include <unistd.h>

namespace libport::sim {

Trace::~Trace()
{
    close();
}

void Trace::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    path_.clear();
}

bool Trace::append(const std::string& path, std::string_view line)
{
    if (path != path_) {
        close();
        if (path.empty())
            return true;
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd_ < 0)
            return false;
        path_ = path;
    }
    if (fd_ < 0)
        return path.empty();
    std::string whole(line);
    whole += '\n';
    return ::write(fd_, whole.data(), whole.size()) == static_cast<ssize_t>(whole.size());
}

} // namespace libport::sim

// Plays another user's process for the traveller markers' test, run as that
// user with every capability removed: writes a marker (its text on stdin)
// as a new file of mode 0644 without following a link, holds an flock on a
// file until it is ended, saying "held" once it does, or makes a link.
// Usage: marker_helper write PATH | hold PATH | write-and-hold PATH
//        | link TARGET PATH

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>

namespace {

int Fail(const char* what)
{
    std::fprintf(stderr, "marker_helper: %s: %s\n", what, std::strerror(errno));
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "link")
        return symlink(argv[2], argv[3]) == 0 ? 0 : Fail("cannot make the link");
    if (argc != 3)
        return 2;
    const std::string mode = argv[1];
    const char* path = argv[2];
    int fd = -1;
    if (mode == "write" || mode == "write-and-hold") {
        const std::string text(
            (std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
        umask(022);
        fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0)
            return Fail("cannot create the marker");
        if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            return Fail("cannot write the marker");
    }
    if (mode == "write")
        return 0;
    if (fd < 0)
        fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || flock(fd, LOCK_EX) != 0)
        return Fail("cannot lock the marker");
    std::puts("held");
    std::fflush(stdout);
    pause();
    return 0;
}

// Loaded with LD_PRELOAD into a test, or into the program under test, to
// play a slow disk: every fsync(), fdatasync() and syncfs() waits
// VELMORA_FSYNC_DELAY_MS milliseconds (read at each call, so a test can
// set it for one step only) before it reaches the kernel. With
// VELMORA_FSYNC_LOG set, each call adds two lines to that file, "begin TID"
// and "end TID", with the id of the thread that called, so a test can tell
// which thread waited and when; with VELMORA_FSYNC_LOG_TIMES=1 as well,
// each line ends with the CLOCK_MONOTONIC time, "SECONDS.NANOSECONDS", so
// that another process of the test can line its own events up with the
// flushes. Without these variables it changes nothing.

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

// Looked up by a test to tell whether the shim is in its process.
__attribute__((visibility("default"))) const int velmora_slow_fsync_loaded = 1;

static void note(const char* what)
{
    const char* path = getenv("VELMORA_FSYNC_LOG");
    if (!path || !*path)
        return;
    char line[96];
    int length = snprintf(line, sizeof line, "%s %ld", what, (long)gettid());
    const char* times = getenv("VELMORA_FSYNC_LOG_TIMES");
    if (times && strcmp(times, "1") == 0) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        length += snprintf(line + length, sizeof line - (size_t)length, " %lld.%09ld",
            (long long)now.tv_sec, now.tv_nsec);
    }
    length += snprintf(line + length, sizeof line - (size_t)length, "\n");
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    // One write of a short line: lines of two threads never mix.
    if (write(fd, line, (size_t)length) < 0) { }
    close(fd);
}

static void wait_as_a_slow_disk(void)
{
    const char* delay = getenv("VELMORA_FSYNC_DELAY_MS");
    const long ms = delay ? strtol(delay, NULL, 10) : 0;
    if (ms <= 0)
        return;
    struct timespec left = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) { }
}

static int call_through(const char* name, int fd)
{
    int (*real)(int) = NULL;
    void* found = dlsym(RTLD_NEXT, name);
    memcpy(&real, &found, sizeof real);  // POSIX's way to a function pointer
    if (!real) {
        errno = ENOSYS;
        return -1;
    }
    return real(fd);
}

static int slow(const char* name, int fd)
{
    const int saved = errno;
    note("begin");
    wait_as_a_slow_disk();
    errno = saved;
    const int result = call_through(name, fd);
    const int error = errno;
    note("end");
    errno = error;
    return result;
}

__attribute__((visibility("default"))) int fsync(int fd)
{
    return slow("fsync", fd);
}

__attribute__((visibility("default"))) int fdatasync(int fd)
{
    return slow("fdatasync", fd);
}

__attribute__((visibility("default"))) int syncfs(int fd)
{
    return slow("syncfs", fd);
}

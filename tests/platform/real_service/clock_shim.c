// Loaded with LD_PRELOAD into the real time service and into the test that
// talks to it, so that neither can move this machine's clock. Every way of
// setting the clock (clock_settime, settimeofday, clock_adjtime, adjtimex)
// is answered here without the system call: it moves a virtual clock, an
// offset in nanoseconds kept in a small file that every process of the test
// maps, and every way of reading the real time adds that offset. Opening
// the hardware clock (/dev/rtc*) is refused. Reading the adjtimex status
// (modes 0) still reaches the kernel, which changes nothing.
//
// The file is named by VELMORA_VIRTUAL_CLOCK; without it the offset lives in
// the process alone. Either way nothing here ever sets the machine's clock.
// With VELMORA_VIRTUAL_LANDINGS naming a file as well, every setting taken
// appends a line to it: where the virtual clock landed and the machine's
// clock at that moment, in UTC microseconds, for a test to compare with
// where the setting was aimed.

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/timex.h>
#include <time.h>
#include <unistd.h>

// Looked up by the test to tell whether the shim is in its process.
__attribute__((visibility("default"))) const int velmora_clock_shim_loaded = 1;

static int64_t process_offset;
static int64_t* shared_offset;
static int read_only;

static int64_t* offset_cell(void)
{
    static int initialised;
    if (__atomic_exchange_n(&initialised, 1, __ATOMIC_ACQ_REL) == 0) {
        const char* path = getenv("VELMORA_VIRTUAL_CLOCK");
        if (path && *path) {
            // A process that may not write the file (the program under
            // test runs as another user) only reads the virtual clock.
            int fd = (int)syscall(SYS_openat, AT_FDCWD, path, O_RDWR | O_CLOEXEC);
            int protection = PROT_READ | PROT_WRITE;
            if (fd < 0) {
                fd = (int)syscall(SYS_openat, AT_FDCWD, path, O_RDONLY | O_CLOEXEC);
                protection = PROT_READ;
                read_only = 1;
            }
            if (fd >= 0) {
                void* cell = mmap(NULL, sizeof(int64_t), protection, MAP_SHARED, fd, 0);
                close(fd);
                if (cell != MAP_FAILED)
                    __atomic_store_n(&shared_offset, (int64_t*)cell, __ATOMIC_RELEASE);
            }
        }
    }
    int64_t* cell = __atomic_load_n(&shared_offset, __ATOMIC_ACQUIRE);
    return cell ? cell : &process_offset;
}

static int64_t offset_now(void)
{
    return __atomic_load_n(offset_cell(), __ATOMIC_ACQUIRE);
}

// Like the kernel for a process without the capability to set the clock.
static int may_not_set(void)
{
    offset_cell();
    if (!read_only)
        return 0;
    errno = EPERM;
    return 1;
}

static int64_t offset_move(int64_t delta)
{
    return __atomic_add_fetch(offset_cell(), delta, __ATOMIC_ACQ_REL);
}

// Past the open wrappers below, which only refuse the hardware clock.
static void note_landing(int64_t landed_ns, int64_t machine_ns)
{
    const char* path = getenv("VELMORA_VIRTUAL_LANDINGS");
    if (!path || !*path)
        return;
    const int fd = (int)syscall(
        SYS_openat, AT_FDCWD, path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, (mode_t)0644);
    if (fd < 0)
        return;
    char line[48];
    const int length = snprintf(line, sizeof line, "%lld %lld\n", (long long)(landed_ns / 1000),
        (long long)(machine_ns / 1000));
    // A line lost is a landing the test finds missing, and says so.
    const ssize_t written = length > 0 ? write(fd, line, (size_t)length) : 0;
    (void)written;
    close(fd);
}

// The kernel's clocks, read past this file (the vDSO through libc when it
// can be found, the system call otherwise).
static int real_clock_gettime(clockid_t clock, struct timespec* ts)
{
    static int (*next)(clockid_t, struct timespec*);
    if (!next) {
        void* found = dlsym(RTLD_NEXT, "clock_gettime");
        memcpy(&next, &found, sizeof next);  // POSIX's way to a function pointer
    }
    if (next)
        return next(clock, ts);
    return (int)syscall(SYS_clock_gettime, clock, ts);
}

static int is_wall_clock(clockid_t clock)
{
    return clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE || clock == CLOCK_TAI
        || clock == CLOCK_REALTIME_ALARM;
}

static int64_t to_ns(const struct timespec* ts)
{
    return (int64_t)ts->tv_sec * 1000000000 + ts->tv_nsec;
}

static struct timespec from_ns(int64_t ns)
{
    struct timespec ts;
    ts.tv_sec = ns / 1000000000;
    ts.tv_nsec = ns % 1000000000;
    if (ts.tv_nsec < 0) {
        ts.tv_nsec += 1000000000;
        --ts.tv_sec;
    }
    return ts;
}

int clock_gettime(clockid_t clock, struct timespec* ts)
{
    const int result = real_clock_gettime(clock, ts);
    if (result == 0 && is_wall_clock(clock))
        *ts = from_ns(to_ns(ts) + offset_now());
    return result;
}

int gettimeofday(struct timeval* tv, void* tz)
{
    if (tz)
        memset(tz, 0, sizeof(struct timezone));
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    tv->tv_sec = ts.tv_sec;
    tv->tv_usec = ts.tv_nsec / 1000;
    return 0;
}

time_t time(time_t* out)
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    if (out)
        *out = ts.tv_sec;
    return ts.tv_sec;
}

static int set_virtual(const struct timespec* to)
{
    if (may_not_set())
        return -1;
    struct timespec real;
    real_clock_gettime(CLOCK_REALTIME, &real);
    __atomic_store_n(offset_cell(), to_ns(to) - to_ns(&real), __ATOMIC_RELEASE);
    note_landing(to_ns(to), to_ns(&real));
    return 0;
}

int clock_settime(clockid_t clock, const struct timespec* ts)
{
    if (clock != CLOCK_REALTIME || ts->tv_nsec < 0 || ts->tv_nsec >= 1000000000) {
        errno = EINVAL;
        return -1;
    }
    return set_virtual(ts);
}

int settimeofday(const struct timeval* tv, const struct timezone* tz)
{
    (void)tz;  // the kernel's time zone stays as it is
    if (!tv)
        return 0;
    const struct timespec ts = {tv->tv_sec, (long)tv->tv_usec * 1000};
    return set_virtual(&ts);
}

// A pure read goes to the kernel; a step (ADJ_SETOFFSET) moves the virtual
// clock; every other adjustment is taken and dropped.
static int adjust(clockid_t clock, struct timex* tx)
{
    if (tx->modes == 0)
        return (int)syscall(SYS_clock_adjtime, clock, tx);
    if (clock != CLOCK_REALTIME) {
        errno = EINVAL;
        return -1;
    }
    if (may_not_set())
        return -1;
    if (tx->modes & ADJ_SETOFFSET) {
        const int64_t fraction
            = (tx->modes & ADJ_NANO) ? tx->time.tv_usec : (int64_t)tx->time.tv_usec * 1000;
        const int64_t offset = offset_move((int64_t)tx->time.tv_sec * 1000000000 + fraction);
        struct timespec real;
        real_clock_gettime(CLOCK_REALTIME, &real);
        note_landing(to_ns(&real) + offset, to_ns(&real));
    }
    return TIME_OK;
}

int clock_adjtime(clockid_t clock, struct timex* tx)
{
    return adjust(clock, tx);
}

int adjtimex(struct timex* tx)
{
    return adjust(CLOCK_REALTIME, tx);
}

int ntp_adjtime(struct timex* tx)
{
    return adjust(CLOCK_REALTIME, tx);
}

int __adjtimex(struct timex* tx)
{
    return adjust(CLOCK_REALTIME, tx);
}

int adjtime(const struct timeval* delta, struct timeval* olddelta)
{
    (void)delta;
    if (olddelta)
        memset(olddelta, 0, sizeof *olddelta);
    return 0;
}

static int refused(const char* path)
{
    if (path && strncmp(path, "/dev/rtc", 8) == 0) {
        errno = EACCES;
        return 1;
    }
    return 0;
}

static int open_at(int dir, const char* path, int flags, mode_t mode)
{
    if (refused(path))
        return -1;
    return (int)syscall(SYS_openat, dir, path, flags, mode);
}

static mode_t mode_of(int flags, va_list args)
{
    return ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) ? (mode_t)va_arg(args, int) : 0;
}

#define OPEN_WRAPPER(name)                                                                         \
    int name(const char* path, int flags, ...)                                                     \
    {                                                                                              \
        va_list args;                                                                              \
        va_start(args, flags);                                                                     \
        const mode_t mode = mode_of(flags, args);                                                  \
        va_end(args);                                                                              \
        return open_at(AT_FDCWD, path, flags, mode);                                               \
    }
#define OPENAT_WRAPPER(name)                                                                       \
    int name(int dir, const char* path, int flags, ...)                                            \
    {                                                                                              \
        va_list args;                                                                              \
        va_start(args, flags);                                                                     \
        const mode_t mode = mode_of(flags, args);                                                  \
        va_end(args);                                                                              \
        return open_at(dir, path, flags, mode);                                                    \
    }

OPEN_WRAPPER(open)
OPEN_WRAPPER(open64)
OPENAT_WRAPPER(openat)
OPENAT_WRAPPER(openat64)

int __open_2(const char* path, int flags)
{
    return open_at(AT_FDCWD, path, flags, 0);
}

int __open64_2(const char* path, int flags)
{
    return open_at(AT_FDCWD, path, flags, 0);
}

int __openat_2(int dir, const char* path, int flags)
{
    return open_at(dir, path, flags, 0);
}

int __openat64_2(int dir, const char* path, int flags)
{
    return open_at(dir, path, flags, 0);
}

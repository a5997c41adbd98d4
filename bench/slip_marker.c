// COMMAND for the cost of `velmora slip WHEN -- true`: as little as `true`,
// but it appends to the file it is given when it started and when it ended,
// in microseconds of this machine's monotonic clock, which no clock setting
// moves and the clock shim leaves alone.
//
// Usage: bench_slip_marker FILE

#include <stdint.h>
#include <stdio.h>
#include <time.h>

static int64_t monotonic_us(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000000 + now.tv_nsec / 1000;
}

int main(int argc, char* argv[])
{
    const int64_t started = monotonic_us();
    if (argc != 2)
        return 2;
    FILE* out = fopen(argv[1], "a");
    if (!out)
        return 1;
    fprintf(out, "%lld ", (long long)started);
    fprintf(out, "%lld\n", (long long)monotonic_us());
    return fclose(out) == 0 ? 0 : 1;
}

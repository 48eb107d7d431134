/* The floor for the boot-loader dialogue: a minimal blocking client that runs the tool's
 * command sequence (P, e, per page A 00 00, 128 x c/C, A hi lo, m; L, A 00 00, 128 x R per
 * page; E) and waits for each answer in poll() and read(), nothing else in between.
 *
 * Usage: tq6_bench_bootclient <device> <binary image, a multiple of 256 bytes>
 * Prints: "commands N seconds S us-per-command U cpu-us-per-command C" (E, which has no
 * answer, not counted), after checking the read-back against the image. */

#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

static int fd = -1;
static long commands = 0;

static double now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

/* User plus system CPU seconds of this process so far. */
static double cpu(void) {
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    return (double)(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           (double)(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

static void die(const char* what) {
    fprintf(stderr, "tq6_bench_bootclient: %s: %s\n", what, errno ? strerror(errno) : "failed");
    exit(1);
}

static void put(const uint8_t* bytes, size_t n) {
    while (n > 0) {
        const ssize_t w = write(fd, bytes, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            die("write");
        bytes += w;
        n -= (size_t)w;
    }
}

/* Blocks until n bytes have arrived; a silent line for 2 s is a failure, not a hang. */
static void get(uint8_t* out, size_t n) {
    while (n > 0) {
        struct pollfd p = {fd, POLLIN, 0};
        const int ready = poll(&p, 1, 2000);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            errno = ready == 0 ? ETIMEDOUT : errno;
            die("no answer");
        }
        const ssize_t r = read(fd, out, n);
        if (r < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (r <= 0)
            die("read");
        out += r;
        n -= (size_t)r;
    }
}

/* One command answered by a CR. */
static void acked(const uint8_t* bytes, size_t n) {
    uint8_t ack = 0;
    put(bytes, n);
    get(&ack, 1);
    if (ack != '\r') {
        errno = 0;
        die("unexpected answer");
    }
    ++commands;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: tq6_bench_bootclient <device> <image.bin>\n");
        return 2;
    }
    FILE* f = fopen(argv[2], "rb");
    if (!f)
        die(argv[2]);
    static uint8_t image[65536], readBack[65536];
    const size_t size = fread(image, 1, sizeof image, f);
    fclose(f);
    if (size == 0 || size % 256 != 0) {
        errno = 0;
        die("the image must be a non-empty multiple of 256 bytes");
    }

    fd = open(argv[1], O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        die(argv[1]);
    struct termios t;
    if (tcgetattr(fd, &t) != 0)
        die("tcgetattr");
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, B19200);
    cfsetospeed(&t, B19200);
    if (tcsetattr(fd, TCSANOW, &t) != 0)
        die("tcsetattr");
    tcflush(fd, TCIOFLUSH);

    const double start = now(), cpuStart = cpu();
    acked((const uint8_t*)"P", 1);
    acked((const uint8_t*)"e", 1);
    for (size_t b = 0; b < size; b += 256) {
        const unsigned w = (unsigned)(b / 2);
        const uint8_t zero[3] = {'A', 0, 0};
        acked(zero, 3);
        for (size_t k = 0; k < 256; k += 2) {
            const uint8_t lo[2] = {'c', image[b + k]}, hi[2] = {'C', image[b + k + 1]};
            acked(lo, 2);
            acked(hi, 2);
        }
        const uint8_t at[3] = {'A', (uint8_t)(w >> 8), (uint8_t)(w & 0xFF)};
        acked(at, 3);
        acked((const uint8_t*)"m", 1);
    }
    acked((const uint8_t*)"L", 1);
    const uint8_t zero[3] = {'A', 0, 0};
    acked(zero, 3);
    for (size_t b = 0; b < size; b += 2) {
        uint8_t word[2];
        put((const uint8_t*)"R", 1);
        get(word, 2);
        ++commands;
        readBack[b] = word[1]; /* high byte first on the wire */
        readBack[b + 1] = word[0];
    }
    const double seconds = now() - start, cpuSeconds = cpu() - cpuStart;
    put((const uint8_t*)"E", 1);
    close(fd);

    if (memcmp(image, readBack, size) != 0) {
        errno = 0;
        die("the read-back differs from the image");
    }
    printf("commands %ld seconds %.6f us-per-command %.2f cpu-us-per-command %.2f\n", commands,
           seconds, seconds * 1e6 / (double)commands, cpuSeconds * 1e6 / (double)commands);
    return 0;
}

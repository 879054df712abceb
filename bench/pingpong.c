/* The baseline of the OS-image benchmark: a minimal client that speaks the boot
 * loader's OS-image exchange over the same kind of tty as the engine, with no
 * engine around it. Same packets, same pieces, same acknowledgement after each. */
#include "pingpong.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

/* Shifts give the least significant byte first on a host of either byte order: 1008 (0x3F0)
   becomes F0 03 00 00. */
static void put32(unsigned char* p, unsigned v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}

static unsigned get32(const unsigned char* p) {
    return (unsigned)p[0] | (unsigned)p[1] << 8 | (unsigned)p[2] << 16 | (unsigned)p[3] << 24;
}

/* Reads exactly n bytes within 10 s per wait; 0 on success. */
static int read_exact(int fd, unsigned char* buf, size_t n) {
    size_t got = 0;
    while (got < n) {
        struct pollfd p = {fd, POLLIN, 0};
        /* The 10 s limit starts again at each wait, so a slow but steady sender does not time out. */
        if (poll(&p, 1, 10000) <= 0 || !(p.revents & POLLIN)) return -1;
        ssize_t r = read(fd, buf + got, n - got);
        /* The descriptor is non-blocking, so a wake-up may still find nothing to read; wait again.
           A read of 0 bytes is an end of file and fails. */
        if (r < 0 && errno == EAGAIN) continue;
        if (r <= 0) return -1;
        got += (size_t)r;
    }
    return 0;
}

static int write_all(int fd, const unsigned char* buf, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t w = write(fd, buf + done, n - done);
        /* A full tty buffer makes the non-blocking write fail; wait for room, then send the rest
           from the same offset. */
        if (w < 0) {
            struct pollfd p = {fd, POLLOUT, 0};
            if (poll(&p, 1, 10000) <= 0) return -1;
            continue;
        }
        done += (size_t)w;
    }
    return 0;
}

/* A command is three little-endian words in 12 bytes; an argument that is not needed is sent as 0. */
static int command(int fd, unsigned cmd, unsigned a1, unsigned a2) {
    unsigned char c[12] = {0};
    put32(c, cmd);
    put32(c + 4, a1);
    put32(c + 8, a2);
    return write_all(fd, c, sizeof c);
}

static double now_s(void) {
    /* The monotonic clock does not jump when the system time is set, so differences are true
       durations. */
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int pingpong_os(const char* path, const unsigned char* image, unsigned length, double* seconds) {
    int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    struct termios tio;
    if (tcgetattr(fd, &tio) == 0) {
        /* Without raw mode the line discipline could echo, translate or hold back bytes of the
           binary packets. */
        cfmakeraw(&tio);
        tcsetattr(fd, TCSANOW, &tio);
    }
    unsigned char status[12], request[16], ack[4], packet[1024];
    int rc = -1;
    if (read_exact(fd, status, 12) != 0 || status[0] != 10) goto out;
    command(fd, 16, 0, 0); /* hello answer */
    command(fd, 27, 0, 0); /* sync */

    double start = now_s();
    command(fd, 13, length, 0);
    unsigned sent = 0;
    for (;;) {
        if (read_exact(fd, request, 16) != 0) goto out;
        /* A message whose first word is not 1 is read whole and dropped, which keeps the stream
           aligned on 16 bytes. */
        if (get32(request) != 1) continue;
        unsigned remaining = get32(request + 8);
        /* Sends all but the last packet of a request. With enough image left, a request for 2500
           bytes goes as 1008 and 1008 here, and the last 484 below; one for exactly 1008 skips
           this loop. */
        while (remaining > 1008 && sent < length) {
            unsigned piece = length - sent < 1008 ? length - sent : 1008;
            /* Every packet is 1024 bytes, a 16-byte header and 1008 of data; clearing it first
               pads a short piece with zeros. */
            memset(packet, 0, sizeof packet);
            packet[0] = 1;
            memcpy(packet + 16, image + sent, piece);
            if (write_all(fd, packet, sizeof packet) != 0) goto out;
            sent += piece;
            remaining -= piece;
            /* The next packet waits for this answer; its content is not looked at, only its
               arrival. */
            if (read_exact(fd, ack, 4) != 0) goto out;
        }
        unsigned piece = length - sent < remaining ? length - sent : remaining;
        memset(packet, 0, sizeof packet);
        packet[0] = 1;
        memcpy(packet + 16, image + sent, piece);
        if (write_all(fd, packet, sizeof packet) != 0) goto out;
        sent += piece;
        if (read_exact(fd, ack, 4) != 0) goto out;
        if (sent >= length) break;
    }
    for (;;) {
        /* Each status that does not begin with 18 is answered with another poll, so one request is
           out at a time. */
        if (read_exact(fd, status, 12) != 0) goto out;
        if (status[0] == 18) break;
        command(fd, 26, 0, 0);
    }
    *seconds = now_s() - start;
    /* Sent once the time has been taken, so it does not count in the result. */
    command(fd, 20, 0, 0); /* complete */
    rc = 0;
out:
    close(fd);
    return rc;
}

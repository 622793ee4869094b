// Preloaded into pixelbench by the tests: /dev/fbN becomes a memfd with the screen geometry of
// FBSHIM_GEOMETRY ("W:H:bits_per_pixel:line_length"), the wall clock advances by
// FBSHIM_CLOCK_STEP_US on every reading, and sync() returns at once, so a whole run is fast and
// its figures are exact. FBSHIM_FIRST_PIXEL presets the first 32-bit word of the screen.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/fb.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <unistd.h>

// Only the most recent fake screen's descriptor is remembered; ioctls on an earlier one go to the
// real ioctl.
static int fb_fd = -1;
static unsigned width, height, bits_per_pixel, line_length;
static uint64_t clock_ticks;

// This is true only when FBSHIM_GEOMETRY is set and all four fields parse, and the geometry is
// read again on every open of a framebuffer path.
static int read_geometry(void) {
    const char* geometry = getenv("FBSHIM_GEOMETRY");
    return geometry &&
           sscanf(geometry, "%u:%u:%u:%u", &width, &height, &bits_per_pixel, &line_length) == 4;
}

static int open_screen(void) {
    int fd = memfd_create("fbshim", MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    // The memfd is zero-filled to line_length times height bytes, the same figure
    // FBIOGET_FSCREENINFO reports as smem_len.
    const size_t size = (size_t)line_length * height;
    if (ftruncate(fd, (off_t)size) < 0) {
        close(fd);
        return -1;
    }
    const char* first = getenv("FBSHIM_FIRST_PIXEL");
    if (first && size >= 4) {
        // Base 0 accepts decimal, 0x-prefixed hex or leading-0 octal, and the word is written in
        // host byte order.
        const uint32_t value = (uint32_t)strtoul(first, NULL, 0);
        if (pwrite(fd, &value, sizeof(value), 0) != (ssize_t)sizeof(value)) {
            close(fd);
            return -1;
        }
    }
    fb_fd = fd;
    return fd;
}

int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    // The mode argument is passed only with O_CREAT or O_TMPFILE; reading it otherwise would take
    // a value the caller never gave.
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    // Any path starting with /dev/fb matches, so /dev/fb0 and /dev/fb1 each get a fresh screen;
    // without a valid geometry the real file opens.
    if (strncmp(path, "/dev/fb", 7) == 0 && read_geometry())
        return open_screen();
    int (*real_open)(const char*, int, ...) = dlsym(RTLD_NEXT, "open");
    return real_open(path, flags, mode);
}

// open64 is the same function, so callers built for large files are caught too.
int open64(const char* path, int flags, ...) __attribute__((alias("open")));

int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    // Every request is treated as taking one pointer argument, which is passed on unchanged to the
    // real ioctl.
    void* argument = va_arg(args, void*);
    va_end(args);
    if (fd >= 0 && fd == fb_fd) {
        if (request == FBIOGET_VSCREENINFO) {
            struct fb_var_screeninfo* info = argument;
            memset(info, 0, sizeof(*info));
            info->xres = info->xres_virtual = width;
            info->yres = info->yres_virtual = height;
            info->bits_per_pixel = bits_per_pixel;
            return 0;
        }
        if (request == FBIOGET_FSCREENINFO) {
            struct fb_fix_screeninfo* info = argument;
            memset(info, 0, sizeof(*info));
            info->line_length = line_length;
            info->smem_len = line_length * height;
            return 0;
        }
    }
    int (*real_ioctl)(int, unsigned long, ...) = dlsym(RTLD_NEXT, "ioctl");
    return real_ioctl(fd, request, argument);
}

int gettimeofday(struct timeval* restrict tv, void* restrict tz) {
    (void)tz;
    const char* step = getenv("FBSHIM_CLOCK_STEP_US");
    // Call n returns the fixed base plus n times the step. With FBSHIM_CLOCK_STEP_US=1000 the
    // first call gives the base and the third gives the base plus 2 ms. The step is read again on
    // each call and defaults to 1.
    const uint64_t now = 1700000000ULL * 1000000 + clock_ticks * strtoull(step ? step : "1", 0, 0);
    clock_ticks++;
    tv->tv_sec = (time_t)(now / 1000000);
    tv->tv_usec = (suseconds_t)(now % 1000000);
    return 0;
}

// A no-op: nothing is written back, so the call costs no time.
void sync(void) {}

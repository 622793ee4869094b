// pixelbench: measures how fast the processor reads and writes framebuffer pixels through a
// shared mapping of /dev/fbN.
#include <fcntl.h>
#include <linux/fb.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <unistd.h>

#define PERF_MAJOR 1
#define PERF_MINOR 1
#define PERF_PATCH 0
#define PERF_NAME "tessellon"

// The measured run is sized to last about this long, in microseconds.
#define TARGET_DURATION_US 25000000ULL
#define CALIBRATION_PASSES 5

static int fb_fd = -1;
static struct fb_var_screeninfo var_info;
static struct fb_fix_screeninfo fix_info;
static uint32_t bytes_per_pixel;
static uint8_t* fb_map;
static FILE* log_file;
static struct timeval start_time;

typedef struct {
    uint64_t elapsed_us;
    uint64_t pixels;
} test_result;

// A test returns 0 when it could not run (no memory for its line buffer).
typedef int (*test_function)(uint32_t passes, test_result* result);

static void close_fd(int* fd) {
    if (*fd >= 0)
        close(*fd);
}
static void close_file(FILE** file) {
    if (*file)
        fclose(*file);
}
static void free_buffer(uint8_t** buffer) {
    free(*buffer);
}
#define AUTO_FREE __attribute__((cleanup(free_buffer))) uint8_t*

static void take_start_time(void) {
    gettimeofday(&start_time, NULL);
}

static uint64_t micros_since_start(void) {
    struct timeval now;
    gettimeofday(&now, NULL);
    int64_t seconds = (int64_t)now.tv_sec - (int64_t)start_time.tv_sec;
    int64_t micros = (int64_t)now.tv_usec - (int64_t)start_time.tv_usec;
    if (micros < 0) {
        micros += 1000000;
        seconds -= 1;
    }
    return (uint64_t)(seconds * 1000000 + micros);
}

static void finish(uint32_t passes, test_result* result) {
    result->elapsed_us = micros_since_start();
    result->pixels = (uint64_t)var_info.xres_virtual * var_info.yres_virtual * passes;
}

// The interleaved walks define a modulo by 0 as the dividend itself.
static inline uint64_t mod_or_self(uint64_t n, uint64_t m) {
    return m ? n % m : n;
}

static inline uint32_t* pixel_at(uint32_t x, uint32_t y, size_t stride) {
    return (uint32_t*)(fb_map + (size_t)y * stride + 4 * (size_t)x);
}

// The read tests' sum keeps the reads alive; this exact value ends the run instead of being
// mistaken for a result.
static int sum_is_bad_luck(uint32_t sum) {
    if (sum != 0xFFFFFFFFu)
        return 0;
    printf("bad luck\n");
    return 1;
}

// The pixel walks are written once and inlined with constant arguments, so every test gets
// its own loop without a branch or call per pixel.
#define ALWAYS_INLINE static inline __attribute__((always_inline))

// Rows or columns outermost; returns 1, or -1 when a read ends in "bad luck".
ALWAYS_INLINE int sequential_walk(uint32_t passes, test_result* result, int by_column, int write) {
    const uint32_t w = var_info.xres_virtual, h = var_info.yres_virtual;
    const uint32_t outer_count = by_column ? w : h, inner_count = by_column ? h : w;
    const size_t stride = fix_info.line_length & ~3u;
    uint32_t sum = 0;
    take_start_time();
    for (uint32_t i = 1; i <= passes; i++)
        for (uint32_t outer = 0; outer < outer_count; outer++)
            for (uint32_t inner = 0; inner < inner_count; inner++) {
                const uint32_t x = by_column ? outer : inner, y = by_column ? inner : outer;
                if (write)
                    *pixel_at(x, y, stride) = i * x * y;
                else
                    sum += *pixel_at(x, y, stride);
            }
    finish(passes, result);
    return write || !sum_is_bad_luck(sum) ? 1 : -1;
}

// Visits the screen in column and row bands: k walks the bands of a column before the next
// column, so consecutive accesses land far apart.
ALWAYS_INLINE int interleaved_walk(uint32_t passes, test_result* result, uint32_t column_bands,
                                   uint32_t row_bands, int write) {
    const uint32_t w = var_info.xres_virtual, h = var_info.yres_virtual;
    const uint64_t qw = w / column_bands, qh = h / row_bands, count = (uint64_t)w * h;
    const size_t stride = fix_info.line_length;
    uint32_t sum = 0;
    take_start_time();
    for (uint32_t i = 1; i <= passes; i++)
        for (uint64_t k = 0; k < count; k++) {
            const uint64_t c = k / h;
            const uint32_t x =
                (uint32_t)((c % column_bands) * qw + mod_or_self(c / column_bands, qw));
            const uint32_t y = (uint32_t)((k % row_bands) * qh + mod_or_self(k / row_bands, qh));
            if (write)
                *pixel_at(x, y, stride) = i * x * y;
            else
                sum += *pixel_at(x, y, stride);
        }
    finish(passes, result);
    return write || !sum_is_bad_luck(sum) ? 1 : -1;
}

static int sequential_horiz_singlepixel_read(uint32_t passes, test_result* result) {
    return sequential_walk(passes, result, 0, 0);
}
static int sequential_horiz_singlepixel_write(uint32_t passes, test_result* result) {
    return sequential_walk(passes, result, 0, 1);
}
static int sequential_vert_singlepixel_read(uint32_t passes, test_result* result) {
    return sequential_walk(passes, result, 1, 0);
}
static int sequential_vert_singlepixel_write(uint32_t passes, test_result* result) {
    return sequential_walk(passes, result, 1, 1);
}
static int nonsequential_singlepixel_write(uint32_t passes, test_result* result) {
    return interleaved_walk(passes, result, 4, 4, 1);
}
static int nonsequential_singlepixel_read(uint32_t passes, test_result* result) {
    return interleaved_walk(passes, result, 8, 16, 0);
}

static int report_no_line_buffer(size_t size) {
    fprintf(stderr, "Failed to allocate line buffer: %zu bytes\n", size);
    return 0;
}

static int sequential_line_read(uint32_t passes, test_result* result) {
    const uint32_t h = var_info.yres_virtual;
    const size_t line = (size_t)bytes_per_pixel * var_info.xres_virtual;
    AUTO_FREE buffer = malloc(line ? line : 1);
    if (!buffer)
        return report_no_line_buffer(line);
    take_start_time();
    for (uint32_t i = 1; i <= passes; i++)
        for (uint32_t y = 0; y < h; y++) {
            memcpy(buffer, fb_map + (size_t)y * fix_info.line_length, line);
            // Nothing reads the buffer: this keeps the compiler from dropping the copy.
            __asm__ volatile("" : : "r"(buffer) : "memory");
        }
    finish(passes, result);
    return 1;
}

static int sequential_line_write(uint32_t passes, test_result* result) {
    const uint32_t h = var_info.yres_virtual;
    const size_t line = (size_t)bytes_per_pixel * var_info.xres_virtual;
    AUTO_FREE buffer = malloc(line ? line : 1);
    if (!buffer)
        return report_no_line_buffer(line);
    for (size_t k = 0; k < line; k++)
        buffer[k] = (uint8_t)(k % 256);
    take_start_time();
    for (uint32_t i = 1; i <= passes; i++)
        for (uint32_t y = 0; y < h; y++)
            memcpy(fb_map + (size_t)y * fix_info.line_length, buffer, line);
    finish(passes, result);
    return 1;
}

// Returns 1 when the test ran, 0 when it could not, -1 for "bad luck".
static int run_benchmark(const char* name, test_function test) {
    printf("%s: ", name);
    fflush(stdout);
    fflush(log_file);
    // Earlier output must not be written back while a test is timed.
    sync();

    test_result calibration = {0, 0};
    int status = test(CALIBRATION_PASSES, &calibration);
    if (status <= 0)
        return status;
    const uint32_t passes =
        calibration.elapsed_us ? (uint32_t)(TARGET_DURATION_US / calibration.elapsed_us) : 0;
    test_result measured = {0, 0};
    status = test(passes, &measured);
    if (status <= 0)
        return status;
    const unsigned long long rate =
        measured.elapsed_us ? measured.pixels * 1000000ULL / measured.elapsed_us : 0;
    printf("%llu pix, %llu us, %llu pix/s\n", (unsigned long long)measured.pixels,
           (unsigned long long)measured.elapsed_us, rate);
    fprintf(log_file, "%s,%llu,%llu,%llu\n", name, (unsigned long long)measured.pixels,
            (unsigned long long)measured.elapsed_us, rate);
    return 1;
}

// The single-pixel tests address 32-bit words across W pixels of every row, and the
// interleaved read walks 16 row bands; anything smaller would run past the mapping. Rows must
// start on a 32-bit boundary for those words to be aligned.
static int screen_fits_tests(void) {
    return bytes_per_pixel >= 4 &&
           (uint64_t)bytes_per_pixel * var_info.xres_virtual <= fix_info.line_length &&
           fix_info.line_length % 4 == 0 && var_info.yres_virtual >= 16;
}

static int pixelbench_main(int argc, char** argv) {
    printf("perf %d.%d.%d (%s)\n", PERF_MAJOR, PERF_MINOR, PERF_PATCH, PERF_NAME);
    if (argc != 3) {
        printf("usage: %s <fbnum> <logfile>\n", argv[0]);
        return 0;
    }

    char path[32];
    snprintf(path, sizeof(path), "/dev/fb%d", (int)strtol(argv[1], NULL, 10));
    __attribute__((cleanup(close_fd))) int fd = open(path, O_RDWR);
    fb_fd = fd;
    if (ioctl(fb_fd, FBIOGET_VSCREENINFO, &var_info) < 0 ||
        ioctl(fb_fd, FBIOGET_FSCREENINFO, &fix_info) < 0)
        return -1;

    bytes_per_pixel = var_info.bits_per_pixel / 8;
    if (!screen_fits_tests()) {
        fprintf(stderr, "Failed to benchmark %s: %ux%u at %u bits per pixel, %u bytes per row\n",
                path, var_info.xres_virtual, var_info.yres_virtual, var_info.bits_per_pixel,
                fix_info.line_length);
        return -1;
    }
    const size_t map_length = (size_t)fix_info.line_length * var_info.yres_virtual;
    void* map = mmap(NULL, map_length, PROT_READ | PROT_WRITE, MAP_SHARED, fb_fd, 0);
    if (map == MAP_FAILED)
        return -1;
    fb_map = map;

    __attribute__((cleanup(close_file))) FILE* file = fopen(argv[2], "w");
    if (!file) {
        printf("Failed to open logfile\n");
        return -1;
    }
    log_file = file;

    static const struct {
        const char* name;
        test_function test;
    } tests[] = {
        {"sequential_horiz_singlepixel_read", sequential_horiz_singlepixel_read},
        {"sequential_horiz_singlepixel_write", sequential_horiz_singlepixel_write},
        {"sequential_vert_singlepixel_read", sequential_vert_singlepixel_read},
        {"sequential_vert_singlepixel_write", sequential_vert_singlepixel_write},
        {"sequential_line_read", sequential_line_read},
        {"sequential_line_write", sequential_line_write},
        {"nonsequential_singlepixel_write", nonsequential_singlepixel_write},
        {"nonsequential_singlepixel_read", nonsequential_singlepixel_read},
    };
    for (size_t t = 0; t < sizeof(tests) / sizeof(tests[0]); t++) {
        const int status = run_benchmark(tests[t].name, tests[t].test);
        if (status == 0)
            return -1;
        if (status < 0)
            return EXIT_FAILURE;
    }
    // What the log could not take (a full disk, a device that refuses writes) shows only now:
    // a run without its log is no result.
    int failed = ferror(file);
    failed |= fclose(file) != 0;
    file = NULL;
    log_file = NULL;
    if (failed) {
        printf("Failed to write logfile\n");
        return -1;
    }
    return 0;
}

int main(int argc, char** argv) {
    return pixelbench_main(argc, argv);
}

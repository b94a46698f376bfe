/* For the Mac check's self-test on Linux only, never part of a build of
 * orvane: a preloaded library (LD_PRELOAD) that plays a Mac whose metadata
 * reads are slow. Every read of the stand-in's download status, by orvane
 * (lgetxattr) or by getfattr in helper.sh (lgetxattr or getxattr), first
 * waits SELFTEST_READ_MS milliseconds, then reads. Nothing else is touched.
 *
 * One read, one wait: a reader asks for the value's size (no buffer), then
 * for the value itself. The wait comes before the size, so that the value
 * read right after it is as fresh as the size (a wait between the two would
 * let the value outgrow its buffer); the call for the value that follows a
 * size on the same thread goes straight through. A call for the value with
 * no size asked first waits itself.
 *
 * SELFTEST_REQUESTED_READ_MS plays a platform that has grown slower since it
 * was measured, just after a request: a read of the status of a file of
 * 1 MiB or more (the file waited for) whose download is requested and not
 * yet over waits that much more. helper.sh's measuring commands set it to 0
 * for their own reads: it comes after the figures were taken.
 *
 * SELFTEST_DOWNLOADED_BY_THE_READ=1 plays a network so fast that every
 * download is over before a read returns: a read of the status of a file
 * whose download is requested finds it current.
 *
 * The wait goes on through signals, as a platform call does: a handler
 * still runs at once, but the read does not return early. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <time.h>

typedef ssize_t (*getxattr_call)(const char*, const char*, void*, size_t);

static const char k_status_attribute[] = "user.orvane.downloading-status";
static const char k_requested_attribute[] = "user.orvane.download-requested";

static getxattr_call g_real_lgetxattr;
static getxattr_call g_real_getxattr;
static long g_read_ms;
static long g_requested_read_ms;
static int g_downloaded_by_the_read;

/* Set once this thread has waited for a size: its next read of the value is
 * the same read. */
static _Thread_local int t_size_waited;

/* The variable NAME as a positive whole number of milliseconds, else 0. */
static long read_ms(const char* name) {
    const char* text = getenv(name);
    long value = 0;
    if (text == NULL || *text == '\0' || strlen(text) > 7) {
        return 0;
    }
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') {
            return 0;
        }
        value = value * 10 + (*text - '0');
    }
    return value;
}

/* At load, before any reader runs. set_up() is also called from the calls
 * themselves, for a reader in another library's constructor that ran first:
 * each run finds and stores the same values. */
static void set_up(void) {
    if (g_real_lgetxattr == NULL) {
        g_read_ms = read_ms("SELFTEST_READ_MS");
        g_requested_read_ms = read_ms("SELFTEST_REQUESTED_READ_MS");
        g_downloaded_by_the_read = read_ms("SELFTEST_DOWNLOADED_BY_THE_READ") == 1;
        g_real_getxattr = (getxattr_call)dlsym(RTLD_NEXT, "getxattr");
        g_real_lgetxattr = (getxattr_call)dlsym(RTLD_NEXT, "lgetxattr");
    }
}

__attribute__((constructor)) static void load(void) {
    set_up();
}

/* Sleeps until a deadline on the monotonic clock: after a signal's handler
 * has run (EINTR), the sleep resumes to the same deadline. */
static void wait_ms(long ms) {
    struct timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += ms / 1000;
    deadline.tv_nsec += (ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, NULL) == EINTR) {
    }
}

/* PATH's download is requested. */
static int requested(getxattr_call real, const char* path) {
    char flag[8];
    return real(path, k_requested_attribute, flag, sizeof flag) == 1 && flag[0] == '1';
}

/* PATH is a file of 1 MiB or more whose download is requested. */
static int requested_large_file(getxattr_call real, const char* path) {
    struct stat item;
    return requested(real, path) && stat(path, &item) == 0 && item.st_size >= 1048576;
}

/* One call of the real function, after the wait that a read of the status
 * costs. */
static ssize_t read_slowly(getxattr_call real, const char* path, const char* name, void* value,
                           size_t size) {
    const int asks_for_size = value == NULL || size == 0;
    ssize_t result;
    if (real == NULL) {
        errno = ENOSYS;
        return -1;
    }
    if ((g_read_ms <= 0 && g_requested_read_ms <= 0 && !g_downloaded_by_the_read) || name == NULL ||
        strcmp(name, k_status_attribute) != 0) {
        return real(path, name, value, size);
    }
    if (asks_for_size || !t_size_waited) {
        wait_ms(g_read_ms);
        if (g_requested_read_ms > 0 && requested_large_file(real, path)) {
            wait_ms(g_requested_read_ms);
        }
        if (g_downloaded_by_the_read && requested(real, path)) {
            setxattr(path, k_status_attribute, "current", 7, 0);
        }
    }
    t_size_waited = 0;
    result = real(path, name, value, size);
    t_size_waited = asks_for_size && result >= 0;
    return result;
}

ssize_t lgetxattr(const char* path, const char* name, void* value, size_t size) {
    set_up();
    return read_slowly(g_real_lgetxattr, path, name, value, size);
}

ssize_t getxattr(const char* path, const char* name, void* value, size_t size) {
    set_up();
    return read_slowly(g_real_getxattr, path, name, value, size);
}

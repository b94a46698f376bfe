/* For the Mac check's self-test on Linux only, never part of a build of
 * orvane: a preloaded library (LD_PRELOAD) that plays a Mac whose metadata
 * reads are slow, and records the stand-in's platform calls as the Mac
 * check's recorder (mac-check/check_recorder.mm) records orvane's. Every
 * read of the stand-in's download status, by orvane (lgetxattr) or by
 * getfattr in helper.sh (lgetxattr or getxattr), first waits
 * SELFTEST_READ_MS milliseconds, then reads. Nothing else is touched.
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
 * SELFTEST_SLOW_CURRENT_READ_MS plays a platform whose first read after a
 * request is slower than any the check measured, and finds the download
 * over: in the command that the check's runner runs (ORVANE_CHECK_CALLS is set
 * there and in the start-up timings' runs of orvane alone, so the check's own
 * measuring reads are untouched), a read of
 * the status of a file whose download is requested and not yet current
 * waits that much more, then finds it current.
 *
 * SELFTEST_NESTED_READ=1 plays a platform whose request reads resource
 * values inside itself, as Foundation's may when it hands its work on to
 * other code: in the command that the check's runner runs, once the
 * stand-in's request has set its flag, the request reads the file's download
 * status through -[NSURL resourceValuesForKeys:error:], sent from here by
 * GCC's Objective-C runtime (looked up at that moment: nothing else here
 * needs it). That read is the platform's, not orvane's, and neither record
 * has it: what happens inside the request's own call here goes straight
 * through, neither waited for nor recorded, and the recorder leaves out a
 * call nested in another. Once that read has returned values, the file's
 * user.orvane.read-inside-the-request is set to 1, to show that it was made.
 *
 * SELFTEST_STALL_MS plays a Mac that stalls in the middle of a wait, as
 * memory pressure or the write of a large file may: in the command that the
 * check's runner runs, the first read of the status after a request of its
 * own (the sync service takes the flag away once the download is over) that
 * finds the file current stops the check's process group (the
 * first of its session: the self-test starts the check with setsid, and the
 * runner starts orvane in a group of its own, in the same session) for that
 * long, from a process outside orvane's group and session, and returns once
 * the group is stopped: orvane writes its line and ends while the runner
 * cannot see it, and sees it that much late.
 *
 * SELFTEST_LATE_WAKE_MS plays a Mac whose wake-ups grow late once the check
 * has first measured them, as one that has grown busier or hotter since: a
 * sleep of about 2 s (1.9 to 2.1 s, by nanosleep or poll: the check's tools
 * and orvane sleep so) ends that much late, in every process but the first
 * of the check's tools (mac_check_tools) to sleep so, whose sleeps are its
 * first measure (it marks the run's home folder, .selftest-woke-on-time).
 * Shorter and longer sleeps are untouched.
 *
 * The wait goes on through signals, as a platform call does: a handler
 * still runs at once, but the read does not return early.
 *
 * The record (layer `standin`): in a process whose environment names a file
 * in ORVANE_CHECK_CALLS (the check's runner sets it for the command it runs, and
 * its start-up timings for each run of orvane; nothing else does), each read
 * and each request is appended to that file, one line, one write(2):
 *   standin PID read START_NS END_NS STATUS
 *     one read of the status, from before its wait (before the size is asked)
 *     to the end of the call for the value; STATUS the value as the
 *     platform's string (NSURLUbiquitousItemDownloadingStatusNotDownloaded,
 *     ...Downloaded, ...Current), absent where the status is not there (or
 *     the file system keeps no user attributes, which the stand-in reads as
 *     no status), failed where the read failed or found a value the
 *     stand-in refuses;
 *   standin PID request START_NS END_NS accepted
 *     the request flag (user.orvane.download-requested) set to 1, which the
 *     stand-in does when it accepts a request;
 *   standin PID request START_NS END_NS refused
 *     a request that the stand-in refused, which sets nothing: the
 *     stand-in's own request method (-[NSFileManager
 *     startDownloadingUbiquitousItemAtURL:error:], a category of orvane's
 *     executable), from its start to its answer. The method is replaced
 *     just before main, where the process has GCC's Objective-C runtime (in
 *     sh or getfattr there is none, and nothing is done): the executable's
 *     constructors, which register its categories, have run by then (the
 *     library wraps glibc's __libc_start_main, as the recorder does). A
 *     request made inside another goes straight through.
 * Times are the check's clock (../../../mac-check/check_clock.h: on Linux
 * CLOCK_MONOTONIC) in nanoseconds; errno is left as the call left
 * it. SELFTEST_RECORDER=off plays a recorder that records nothing.
 *
 * SELFTEST_RECORDER=halts plays a Mac whose loader cannot load the
 * recorder, and stops the program it was inserted into: in a process whose
 * environment names ORVANE_CHECK_CALLS (where the runner inserted the
 * recorders), this library's constructor writes one line on standard error
 * in the loader's manner and aborts, before main. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include "../../../mac-check/check_clock.h"

typedef ssize_t (*getxattr_call)(const char*, const char*, void*, size_t);
typedef int (*setxattr_call)(const char*, const char*, const void*, size_t, int);

static const char k_status_attribute[] = "user.orvane.downloading-status";
static const char k_requested_attribute[] = "user.orvane.download-requested";
/* Set to 1 once a request's own read of resource values has returned them. */
static const char k_read_inside_attribute[] = "user.orvane.read-inside-the-request";

static getxattr_call g_real_lgetxattr;
static getxattr_call g_real_getxattr;
static setxattr_call g_real_lsetxattr;
static setxattr_call g_real_setxattr;
static long g_read_ms;
static long g_requested_read_ms;
static int g_downloaded_by_the_read;
static long g_slow_current_read_ms;
static int g_nested_read;
static long g_stall_ms;
static int g_stalled;  /* this process has stalled the check once */
static int g_asked;    /* this process has set a request flag */
/* The file the calls go to, or NULL: nothing is recorded. */
static const char* g_calls;

/* Set once this thread has waited for a size: its next read of the value is
 * the same read, begun at t_read_start. */
static _Thread_local int t_size_waited;
static _Thread_local long long t_read_start;
/* Set while the request's own read of resource values is under way on this
 * thread: the calls it makes go straight through. */
static _Thread_local int t_inside_request;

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
        const char* calls = getenv("ORVANE_CHECK_CALLS");
        const char* recorder = getenv("SELFTEST_RECORDER");
        g_read_ms = read_ms("SELFTEST_READ_MS");
        g_requested_read_ms = read_ms("SELFTEST_REQUESTED_READ_MS");
        g_downloaded_by_the_read = read_ms("SELFTEST_DOWNLOADED_BY_THE_READ") == 1;
        if (calls != NULL && *calls != '\0') {
            g_slow_current_read_ms = read_ms("SELFTEST_SLOW_CURRENT_READ_MS");
            g_nested_read = read_ms("SELFTEST_NESTED_READ") == 1;
            g_stall_ms = read_ms("SELFTEST_STALL_MS");
        }
        if (calls != NULL && *calls != '\0' && (recorder == NULL || strcmp(recorder, "off") != 0)) {
            g_calls = strdup(calls);
        }
        g_real_getxattr = (getxattr_call)dlsym(RTLD_NEXT, "getxattr");
        g_real_setxattr = (setxattr_call)dlsym(RTLD_NEXT, "setxattr");
        g_real_lsetxattr = (setxattr_call)dlsym(RTLD_NEXT, "lsetxattr");
        g_real_lgetxattr = (getxattr_call)dlsym(RTLD_NEXT, "lgetxattr");
    }
}

/* The loader's halt, played (SELFTEST_RECORDER=halts): one line on
 * standard error, then SIGABRT, as dyld ends a program whose inserted
 * library it cannot load. */
static void halt_as_the_loader(void) {
    const char* calls = getenv("ORVANE_CHECK_CALLS");
    const char* recorder = getenv("SELFTEST_RECORDER");
    char line[256];
    int length;
    if (calls == NULL || *calls == '\0' || recorder == NULL || strcmp(recorder, "halts") != 0) {
        return;
    }
    length = snprintf(line, sizeof line,
                      "dyld[%ld]: terminating because inserted dylib 'check_recorder.dylib' could not be "
                      "loaded (the self-test's loader)\n",
                      (long)getpid());
    if (length > 0 && (size_t)length < sizeof line && write(2, line, (size_t)length) < 0) {
        /* It aborts all the same. */
    }
    abort();
}

__attribute__((constructor)) static void load(void) {
    halt_as_the_loader();
    set_up();
}

/* Appends one line of the record; errno as it was. */
static void record(const char* kind, long long start_ns, long long end_ns, const char* result) {
    const int saved_errno = errno;
    char line[256];
    const int length = snprintf(line, sizeof line, "standin %ld %s %lld %lld %s\n", (long)getpid(), kind,
                                start_ns, end_ns, result);
    if (length > 0 && (size_t)length < sizeof line) {
        const int file = open(g_calls, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (file >= 0) {
            if (write(file, line, (size_t)length) < 0) {
                /* A line lost shows as a call not recorded. */
            }
            close(file);
        }
    }
    errno = saved_errno;
}

/* What a read that returned RESULT (the value's length, or -1 with
 * ERROR_NUMBER) found in VALUE, as the platform's string. */
static const char* status_of(const void* value, ssize_t result, int error_number) {
    static const struct {
        const char* value;
        const char* status;
    } k_statuses[] = {
        {"not-downloaded", "NSURLUbiquitousItemDownloadingStatusNotDownloaded"},
        {"downloaded", "NSURLUbiquitousItemDownloadingStatusDownloaded"},
        {"current", "NSURLUbiquitousItemDownloadingStatusCurrent"},
    };
    size_t i;
    if (result < 0) {
        return error_number == ENODATA || error_number == ENOTSUP ? "absent" : "failed";
    }
    for (i = 0; i < sizeof k_statuses / sizeof k_statuses[0]; ++i) {
        if ((size_t)result == strlen(k_statuses[i].value) && memcmp(value, k_statuses[i].value, (size_t)result) == 0) {
            return k_statuses[i].status;
        }
    }
    return "failed";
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

/* Stops the check's process group for MS, from a grandchild in a session
 * of its own (so that nothing of orvane's group outlives it), once the group
 * is stopped. Only what is safe after fork runs in the child. */
static void stall_the_check(long ms) {
    const pid_t group = getsid(0);
    int stopped[2];
    pid_t child;
    char byte;
    if (group <= 1 || pipe(stopped) != 0) {
        return;
    }
    child = fork();
    if (child == 0) {
        if (fork() == 0) {
            setsid();
            kill(-group, SIGSTOP);
            if (write(stopped[1], "s", 1) != 1) {
                /* The read goes on once this process has gone. */
            }
            close(stopped[1]);
            /* Through the kernel itself: a wrong orvane on a faked clock
             * (libfaketime) would otherwise end the stop at once, or late. */
            {
                const struct timespec stop = {ms / 1000, (ms % 1000) * 1000000L};
                syscall(SYS_clock_nanosleep, CLOCK_MONOTONIC, 0, &stop, NULL);
            }
            kill(-group, SIGCONT);
        }
        _exit(0);
    }
    close(stopped[1]);
    if (child > 0) {
        waitpid(child, NULL, 0);
        if (read(stopped[0], &byte, 1) < 0) {
            /* As above. */
        }
    }
    close(stopped[0]);
}

/* PATH's download is requested. */
static int requested(getxattr_call real, const char* path) {
    char flag[8];
    return real(path, k_requested_attribute, flag, sizeof flag) == 1 && flag[0] == '1';
}

/* PATH's status reads current. */
static int current(getxattr_call real, const char* path) {
    char status[16];
    const ssize_t length = real(path, k_status_attribute, status, sizeof status);
    return length == 7 && memcmp(status, "current", 7) == 0;
}

/* PATH is a file of 1 MiB or more whose download is requested. */
static int requested_large_file(getxattr_call real, const char* path) {
    struct stat item;
    return requested(real, path) && stat(path, &item) == 0 && item.st_size >= 1048576;
}

/* One call of the real function, after the wait that a read of the status
 * costs; a read ended is recorded. */
static ssize_t read_slowly(getxattr_call real, const char* path, const char* name, void* value,
                           size_t size) {
    const int asks_for_size = value == NULL || size == 0;
    ssize_t result;
    if (real == NULL) {
        errno = ENOSYS;
        return -1;
    }
    if (t_inside_request ||
        (g_read_ms <= 0 && g_requested_read_ms <= 0 && !g_downloaded_by_the_read && g_calls == NULL &&
         g_slow_current_read_ms <= 0 && g_stall_ms <= 0) ||
        name == NULL || strcmp(name, k_status_attribute) != 0) {
        return real(path, name, value, size);
    }
    if (asks_for_size || !t_size_waited) {
        t_read_start = check_clock_ns();
        if (g_read_ms > 0) {
            wait_ms(g_read_ms);
        }
        if (g_requested_read_ms > 0 && requested_large_file(real, path)) {
            wait_ms(g_requested_read_ms);
        }
        if (g_downloaded_by_the_read && requested(real, path)) {
            setxattr(path, k_status_attribute, "current", 7, 0);
        }
        if (g_slow_current_read_ms > 0 && requested(real, path) && !current(real, path)) {
            wait_ms(g_slow_current_read_ms);
            setxattr(path, k_status_attribute, "current", 7, 0);
        }
        if (g_stall_ms > 0 && !g_stalled && g_asked && current(real, path)) {
            g_stalled = 1;
            stall_the_check(g_stall_ms);
        }
    }
    t_size_waited = 0;
    result = real(path, name, value, size);
    t_size_waited = asks_for_size && result >= 0;
    if (g_calls != NULL && !t_size_waited) {
        const int error_number = errno;
        const long long end = check_clock_ns();
        record("read", t_read_start, end, status_of(value, result, error_number));
        errno = error_number;
    }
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

/* GCC's Objective-C runtime, from C, looked up when a message is first sent:
 * a method's implementation, found by objc_msg_lookup, is called with the
 * types it has. */
typedef void (*any_function)(void);
typedef struct {
    void* (*get_class)(const char*);
    void* (*selector)(const char*);
    any_function (*lookup)(void*, void*);
} objc_runtime;
typedef void* (*message_with_one)(void*, void*, const void*);
typedef void* (*message_with_two)(void*, void*, const void*, const void*);

/* RECEIVER's answer to NAME with ARGUMENT, or NULL where there is no receiver. */
static void* send_one(const objc_runtime* runtime, void* receiver, const char* name, const void* argument) {
    void* selector = runtime->selector(name);
    if (receiver == NULL) {
        return NULL;
    }
    return ((message_with_one)runtime->lookup(receiver, selector))(receiver, selector, argument);
}

/* Reads PATH's download status as orvane does, through
 * -[NSURL resourceValuesForKeys:error:] on a URL of its own, where the
 * runtime and Foundation's classes are there: whether it returned values. */
static int read_resource_values(const char* path) {
    objc_runtime runtime;
    void* const* status_key = (void* const*)dlsym(RTLD_DEFAULT, "NSURLUbiquitousItemDownloadingStatusKey");
    void* url;
    void* keys;
    void* read;
    runtime.get_class = (void* (*)(const char*))dlsym(RTLD_DEFAULT, "objc_getClass");
    runtime.selector = (void* (*)(const char*))dlsym(RTLD_DEFAULT, "sel_registerName");
    runtime.lookup = (any_function(*)(void*, void*))dlsym(RTLD_DEFAULT, "objc_msg_lookup");
    if (runtime.get_class == NULL || runtime.selector == NULL || runtime.lookup == NULL || status_key == NULL) {
        return 0;
    }
    url = send_one(&runtime, runtime.get_class("NSURL"), "fileURLWithPath:",
                   send_one(&runtime, runtime.get_class("NSString"), "stringWithUTF8String:", path));
    keys = send_one(&runtime, runtime.get_class("NSArray"), "arrayWithObject:", *status_key);
    read = runtime.selector("resourceValuesForKeys:error:");
    if (url == NULL || keys == NULL) {
        return 0;
    }
    return ((message_with_two)runtime.lookup(url, read))(url, read, keys, NULL) != NULL;
}

/* One call of the real function; a request (the flag set to 1) recorded. */
static int set_recorded(setxattr_call real, const char* path, const char* name, const void* value,
                        size_t size, int flags) {
    long long start;
    long long end;
    int result;
    if (real == NULL) {
        errno = ENOSYS;
        return -1;
    }
    if (name != NULL && strcmp(name, k_requested_attribute) == 0 && size == 1 && value != NULL &&
        *(const char*)value == '1') {
        g_asked = 1;
    }
    if (g_calls == NULL || name == NULL || strcmp(name, k_requested_attribute) != 0 || size != 1 ||
        value == NULL || *(const char*)value != '1') {
        return real(path, name, value, size, flags);
    }
    start = check_clock_ns();
    result = real(path, name, value, size, flags);
    if (g_nested_read && result == 0 && !t_inside_request) {
        const int error_number = errno;
        t_inside_request = 1;
        if (read_resource_values(path)) {
            real(path, k_read_inside_attribute, "1", 1, 0);
        }
        t_inside_request = 0;
        errno = error_number;
    }
    end = check_clock_ns();
    record("request", start, end, "accepted");
    return result;
}

int lsetxattr(const char* path, const char* name, const void* value, size_t size, int flags) {
    set_up();
    return set_recorded(g_real_lsetxattr, path, name, value, size, flags);
}

int setxattr(const char* path, const char* name, const void* value, size_t size, int flags) {
    set_up();
    return set_recorded(g_real_setxattr, path, name, value, size, flags);
}

/* --- Late wake-ups (SELFTEST_LATE_WAKE_MS). */

typedef int (*nanosleep_call)(const struct timespec*, struct timespec*);
typedef int (*poll_call)(struct pollfd*, nfds_t, int);

/* How much later than asked a sleep of MS ms ends in this process: 0 but
 * where late wake-ups are played, the sleep is one of about 2 s, and this is
 * not the first of the check's tools to sleep so. */
static long lateness_of(long long ms) {
    static int s_decided;
    static long s_late_ms;
    if (ms < 1900 || ms > 2100) {
        return 0;
    }
    if (!s_decided) {
        const long late_ms = read_ms("SELFTEST_LATE_WAKE_MS");
        const char* home = getenv("HOME");
        s_decided = 1;
        if (late_ms > 0 && home != NULL) {
            char mark[4096];
            snprintf(mark, sizeof mark, "%s/.selftest-woke-on-time", home);
            s_late_ms = late_ms;
            if (strcmp(program_invocation_short_name, "mac_check_tools") == 0) {
                const int made = open(mark, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                if (made >= 0) {
                    close(made);
                    s_late_ms = 0;
                }
            }
        }
    }
    return s_late_ms;
}

int nanosleep(const struct timespec* wanted, struct timespec* left) {
    static nanosleep_call s_real;
    if (s_real == NULL) {
        s_real = (nanosleep_call)dlsym(RTLD_NEXT, "nanosleep");
    }
    const long late_ms = wanted == NULL ? 0 : lateness_of(wanted->tv_sec * 1000LL + wanted->tv_nsec / 1000000);
    if (late_ms == 0) {
        return s_real(wanted, left);
    }
    struct timespec longer = *wanted;
    longer.tv_nsec += late_ms % 1000 * 1000000L;
    longer.tv_sec += late_ms / 1000 + longer.tv_nsec / 1000000000L;
    longer.tv_nsec %= 1000000000L;
    return s_real(&longer, left);
}

int poll(struct pollfd* fds, nfds_t count, int timeout_ms) {
    static poll_call s_real;
    if (s_real == NULL) {
        s_real = (poll_call)dlsym(RTLD_NEXT, "poll");
    }
    return s_real(fds, count, timeout_ms + (int)lateness_of(timeout_ms));
}

/* --- The stand-in's request method, replaced just before main (see the
 * top): a refused request recorded. GCC's runtime, looked up by name, as
 * above: its BOOL is an unsigned char. */
typedef unsigned char (*request_method)(void*, void*, void*, void**);
typedef struct {
    void* (*look_up_class)(const char*);
    void* (*selector)(const char*);
    void** (*copy_methods)(void*, unsigned int*);
    void* (*method_name)(void*);
    unsigned char (*same_selector)(void*, void*);
    any_function (*implementation)(void*);
    any_function (*set_implementation)(void*, any_function);
} method_runtime;

static request_method g_real_request;
/* Set while the stand-in's request method is under way on this thread. */
static _Thread_local int t_requesting;

static unsigned char recorded_request(void* self, void* command, void* url, void** error) {
    long long start;
    unsigned char accepted;
    if (t_requesting) {
        return g_real_request(self, command, url, error);
    }
    t_requesting = 1;
    start = check_clock_ns();
    accepted = g_real_request(self, command, url, error);
    t_requesting = 0;
    /* An accepted request is recorded where it sets its flag. */
    if (!accepted) {
        record("request", start, check_clock_ns(), "refused");
    }
    return accepted;
}

/* NSFileManager's own startDownloadingUbiquitousItemAtURL:error:, found in
 * the class's own list (no message is sent: a first message would set
 * GNUstep up), replaced by recorded_request. Nothing where the runtime, the
 * class or the method is missing. */
static void replace_request_method(void) {
    method_runtime runtime;
    void* class_found;
    void* selector;
    void** methods;
    unsigned int count = 0;
    unsigned int i;
    runtime.look_up_class = (void* (*)(const char*))dlsym(RTLD_DEFAULT, "objc_lookUpClass");
    runtime.selector = (void* (*)(const char*))dlsym(RTLD_DEFAULT, "sel_registerName");
    runtime.copy_methods = (void** (*)(void*, unsigned int*))dlsym(RTLD_DEFAULT, "class_copyMethodList");
    runtime.method_name = (void* (*)(void*))dlsym(RTLD_DEFAULT, "method_getName");
    runtime.same_selector = (unsigned char (*)(void*, void*))dlsym(RTLD_DEFAULT, "sel_isEqual");
    runtime.implementation = (any_function(*)(void*))dlsym(RTLD_DEFAULT, "method_getImplementation");
    runtime.set_implementation = (any_function(*)(void*, any_function))dlsym(RTLD_DEFAULT, "method_setImplementation");
    if (runtime.look_up_class == NULL || runtime.selector == NULL || runtime.copy_methods == NULL ||
        runtime.method_name == NULL || runtime.same_selector == NULL || runtime.implementation == NULL ||
        runtime.set_implementation == NULL) {
        return;
    }
    class_found = runtime.look_up_class("NSFileManager");
    if (class_found == NULL) {
        return;
    }
    selector = runtime.selector("startDownloadingUbiquitousItemAtURL:error:");
    methods = runtime.copy_methods(class_found, &count);
    for (i = 0; methods != NULL && i < count; ++i) {
        if (runtime.same_selector(runtime.method_name(methods[i]), selector)) {
            g_real_request = (request_method)runtime.implementation(methods[i]);
            runtime.set_implementation(methods[i], (any_function)recorded_request);
            break;
        }
    }
    free(methods);
}

typedef int (*main_function)(int, char**, char**);
typedef int (*start_main_function)(main_function, int, char**, main_function, void (*)(void), void (*)(void),
                                   void*);
static main_function g_main;

static int main_after_replacing(int argc, char** argv, char** environment) {
    set_up();
    if (g_calls != NULL) {
        replace_request_method();
    }
    return g_main(argc, argv, environment);
}

int __libc_start_main(main_function main_of_program, int argc, char** argv, main_function init,
                      void (*fini)(void), void (*rtld_fini)(void), void* stack_end);
int __libc_start_main(main_function main_of_program, int argc, char** argv, main_function init,
                      void (*fini)(void), void (*rtld_fini)(void), void* stack_end) {
    const start_main_function real = (start_main_function)dlsym(RTLD_NEXT, "__libc_start_main");
    g_main = main_of_program;
    return real(main_after_replacing, argc, argv, init, fini, rtld_fini, stack_end);
}

// The recorder of orvane's own platform calls, for scripts/check-on-mac.sh:
// a small library, built by CMake beside the check's helper, that the check
// inserts into orvane alone (the check's runner, mac-check/runner.cpp, sets
// DYLD_INSERT_LIBRARIES in the environment it starts orvane with, and in no
// other). Never part of a build of orvane.
//
// Where $ORVANE_CHECK_CALLS names a file, it replaces two methods, keeping
// their implementations, and appends one line per call to that file:
//
//   objc PID read START_NS END_NS STATUS     -[NSURL resourceValuesForKeys:error:]
//                                            with NSURLUbiquitousItemDownloadingStatusKey
//                                            among the keys: STATUS is the raw status
//                                            string returned, `absent` where the call
//                                            returned none, `failed` where it failed
//   objc PID request START_NS END_NS RESULT  -[NSFileManager
//                                            startDownloadingUbiquitousItemAtURL:error:]:
//                                            `accepted` or `refused`
//
// Only the outermost call on its thread is recorded: a call of either method
// made while one of them is under way on the same thread is Foundation's own
// work inside orvane's call (a request handing work on to code that reads
// resource values), not a call that orvane made, and it goes straight through.
//
// START_NS and END_NS are the check's clock (check_clock.h:
// CLOCK_UPTIME_RAW on macOS), in nanoseconds, taken just before and just
// after the whole call: the clock the runner stamps orvane's lines on. Each line is one write(2) to the file opened for appending, so
// that processes can share it. A call's result, its error and errno are left
// as the call left them; nothing here raises. Where the variable is unset or
// empty, or a class or a method is missing, it does nothing at all.
//
// On Linux the same source is built against GNUstep base, for the check's
// self-test, where orvane's stand-in supplies the two methods; see the end
// of this file for what differs there. Manual retain/release.
#import <Foundation/Foundation.h>

#include <objc/runtime.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "check_clock.h"

namespace {

// The file the calls go to, or nullptr: recording is off.
const char* g_calls = nullptr;

using ReadCall = NSDictionary* (*)(id, SEL, NSArray*, NSError**);
using RequestCall = BOOL (*)(id, SEL, NSURL*, NSError**);
ReadCall g_read = nullptr;
RequestCall g_request = nullptr;

// How many calls of the two methods are under way on this thread: above 0,
// a call is nested in one of them. A constant-initialized int, so no
// initializer runs on a thread's first use (on macOS, dyld gives the thread
// its copy on first use; on Linux a preloaded library's is set up with the
// thread). It is touched only inside the two methods, never in a signal's
// handler.
thread_local int t_calls_under_way = 0;

// Counts one call under way for as long as it lives, returning or unwinding.
class CallUnderWay {
public:
    CallUnderWay() { ++t_calls_under_way; }
    ~CallUnderWay() { --t_calls_under_way; }
    CallUnderWay(const CallUnderWay&) = delete;
    CallUnderWay& operator=(const CallUnderWay&) = delete;

    // Whether this call is nested in another of the two methods' calls.
    static bool nested() { return t_calls_under_way > 0; }
};

// One function pointer type as another, by way of void (*)(void), which both
// compilers take as matching every function type.
template <typename To, typename From>
To function_cast(From from) {
    return reinterpret_cast<To>(reinterpret_cast<void (*)(void)>(from));
}

// Appends one line; errno as it was.
void append(const char* kind, long long start_ns, long long end_ns, const char* result) {
    const int saved_errno = errno;
    char line[512];
    const int length = std::snprintf(line, sizeof line, "objc %ld %s %lld %lld %s\n",
                                     static_cast<long>(getpid()), kind, start_ns, end_ns, result);
    if (length > 0 && static_cast<std::size_t>(length) < sizeof line) {
        const int file = open(g_calls, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (file >= 0) {
            if (write(file, line, static_cast<std::size_t>(length)) < 0) {
                // Nothing to do: a line lost shows as a call not recorded.
            }
            close(file);
        }
    }
    errno = saved_errno;
}

// What a read returned, as one word: the status string (anything but a
// printable character replaced by '_'), or absent.
void status_word(NSDictionary* values, char* word, std::size_t size) {
    std::snprintf(word, size, "absent");
    id status = [values objectForKey:NSURLUbiquitousItemDownloadingStatusKey];
    if (status == nil || ![status isKindOfClass:[NSString class]]) {
        return;
    }
    NSString* text = status;
    const char* utf8 = [text UTF8String];
    if (utf8 == nullptr || *utf8 == '\0') {
        return;
    }
    std::snprintf(word, size, "%s", utf8);
    for (char* at = word; *at != '\0'; ++at) {
        if (*at <= ' ' || *at == 0x7f) {
            *at = '_';
        }
    }
}

NSDictionary* recorded_read(id self, SEL command, NSArray* keys, NSError** error) {
    const bool nested = CallUnderWay::nested();
    const CallUnderWay under_way;
    if (nested || ![keys isKindOfClass:[NSArray class]] ||
        ![keys containsObject:NSURLUbiquitousItemDownloadingStatusKey]) {
        return g_read(self, command, keys, error);
    }
    const long long start = check_clock_ns();
    NSDictionary* values = g_read(self, command, keys, error);
    const long long end = check_clock_ns();
    char result[256];
    if (values == nil) {
        std::snprintf(result, sizeof result, "failed");
    } else {
        status_word(values, result, sizeof result);
    }
    append("read", start, end, result);
    return values;
}

BOOL recorded_request(id self, SEL command, NSURL* url, NSError** error) {
    const bool nested = CallUnderWay::nested();
    const CallUnderWay under_way;
    if (nested) {
        return g_request(self, command, url, error);
    }
    const long long start = check_clock_ns();
    const BOOL accepted = g_request(self, command, url, error);
    const long long end = check_clock_ns();
    append("request", start, end, accepted ? "accepted" : "refused");
    return accepted;
}

#ifndef __APPLE__
// GNUstep: whether CLASS itself has SELECTOR, found without a message. GCC's
// runtime asks a class that lacks a method to resolve it (+resolveInstanceMethod:),
// and that first message sets GNUstep base up in a process that never used
// it, which then complains of objects autoreleased with no pool.
bool has_own_method(Class found, SEL selector) {
    unsigned int count = 0;
    Method* methods = class_copyMethodList(found, &count);
    bool has = false;
    for (unsigned int i = 0; i < count && !has; ++i) {
        has = sel_isEqual(method_getName(methods[i]), selector) ? true : false;
    }
    std::free(methods);
    return has;
}
#endif

// Replaces CLASS_NAME's instance method SELECTOR by REPLACEMENT, keeping the
// implementation it had in *original. A class or a method that is missing is
// left alone.
template <typename Call>
void replace(const char* class_name, SEL selector, Call replacement, Call* original) {
    Class found = objc_lookUpClass(class_name);
    if (found == Nil) {
        return;
    }
#ifndef __APPLE__
    if (!has_own_method(found, selector)) {
        return;
    }
#endif
    Method method = class_getInstanceMethod(found, selector);
    if (method == nullptr) {
        return;
    }
    // Kept before the method is replaced: a call in between finds it.
    *original = function_cast<Call>(method_getImplementation(method));
    method_setImplementation(method, function_cast<IMP>(replacement));
}

void install() {
    const char* calls = std::getenv("ORVANE_CHECK_CALLS");
    if (calls == nullptr || *calls == '\0' || g_calls != nullptr) {
        return;
    }
#ifndef __APPLE__
    // The self-test's recorder that records nothing.
    const char* recorder = std::getenv("SELFTEST_RECORDER");
    if (recorder != nullptr && std::strcmp(recorder, "off") == 0) {
        return;
    }
#endif
    g_calls = ::strdup(calls);
    if (g_calls == nullptr) {
        return;
    }
    replace<ReadCall>("NSURL", @selector(resourceValuesForKeys:error:), recorded_read, &g_read);
    replace<RequestCall>("NSFileManager", @selector(startDownloadingUbiquitousItemAtURL:error:),
                         recorded_request, &g_request);
}

}  // namespace

#ifdef __APPLE__

// dyld runs this once the libraries the recorder links (Foundation) are set
// up, before orvane's main.
__attribute__((constructor)) static void install_at_load() {
    install();
}

#else

// On Linux, against GNUstep base and GCC's Objective-C runtime (the check's
// self-test only; never compiled into an Apple build). What differs from macOS:
//   - The two methods are not Foundation's here: orvane's own executable
//     supplies them, as categories of its stand-in (ubiquity_standin.mm). GCC's
//     runtime registers an executable's classes and categories in the
//     executable's own constructors, which run after every preloaded
//     library's constructors; at this library's load the methods do not exist
//     yet (and a replacement made then would be of nothing). So the
//     replacement is made just before main instead: this library wraps glibc's
//     __libc_start_main, which runs the executable's constructors, then main.
//   - The library is loaded by LD_PRELOAD, which every process that orvane
//     or a script around it starts inherits: it is then loaded, with GNUstep
//     base, into processes that are no Objective-C program at all (sh,
//     getfattr). Their classes lack the two methods, and are left alone
//     without a message sent (has_own_method): the methods are looked for in
//     the class's own list, where macOS's class_getInstanceMethod looks
//     through its superclasses too.
//   - SELFTEST_RECORDER=off turns it off, for the self-test's recorder that
//     records nothing.
// The replacement itself, the calls recorded and the lines written are the
// same code as on macOS.
#include <dlfcn.h>

namespace {

using MainCall = int (*)(int, char**, char**);
using StartMainCall = int (*)(MainCall, int, char**, MainCall, void (*)(), void (*)(), void*);
MainCall g_main = nullptr;

int main_after_install(int argc, char** argv, char** environment) {
    install();
    return g_main(argc, argv, environment);
}

}  // namespace

extern "C" int __libc_start_main(MainCall main, int argc, char** argv, MainCall init, void (*fini)(),
                                 void (*rtld_fini)(), void* stack_end) {
    const auto real = function_cast<StartMainCall>(dlsym(RTLD_NEXT, "__libc_start_main"));
    g_main = main;
    return real(main_after_install, argc, argv, init, fini, rtld_fini, stack_end);
}

#endif

// Preloaded into a process under test to move its wall clock, as when the user sets the clock, or
// as time passing faster than the test can wait: by QB_WALL_CLOCK_SHIFT seconds, plus the number
// of seconds in the file QB_WALL_CLOCK_SHIFT_FILE names, which the test may change while the
// process runs. Monotonic clocks are left alone, as the kernel does.
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

time_t fixedShift() {
    static const time_t seconds = [] {
        const char* text = std::getenv("QB_WALL_CLOCK_SHIFT");
        return text ? static_cast<time_t>(std::strtoll(text, nullptr, 10)) : time_t{0};
    }();
    return seconds;
}

// Read at every call: a test moves the clock only a few times, and reads are cheap.
time_t fileShift() {
    static const char* path = std::getenv("QB_WALL_CLOCK_SHIFT_FILE");
    if (!path) return 0;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[32] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    return n > 0 ? static_cast<time_t>(std::strtoll(text, nullptr, 10)) : time_t{0};
}

} // namespace

extern "C" int clock_gettime(clockid_t clock, timespec* time) noexcept {
    using Real = int (*)(clockid_t, timespec*);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "clock_gettime"));
    const int result = real(clock, time);
    if (result == 0 && (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE))
        time->tv_sec += fixedShift() + fileShift();
    return result;
}

extern "C" time_t time(time_t* out) noexcept {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (out) *out = now.tv_sec;
    return now.tv_sec;
}

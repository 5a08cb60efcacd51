// bench_start_timer: starts a program and prints how many milliseconds passed until it was
// ready, seen from outside: its top-level window with a given title was mapped on the X server
// (--window), or it wrote its first line to stdout (--first-line).
//   bench_start_timer (--window TITLE | --first-line) [--timeout SECONDS] -- COMMAND [ARG...]
// A window's program is killed once the window is mapped (the benchmark needs nothing more from
// it); a line's program is left to end on its own within the timeout, and the line is printed
// after the figure. Exit status 0 when the event came, 1 when the program ended first or the
// timeout passed, 2 for a usage error.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace {

enum class Await { Window, FirstLine };

struct Request {
    Await await = Await::FirstLine;
    std::string title;
    int timeoutMs = 60000;
    char** command = nullptr;
};

constexpr int kSliceMs = 20;  // how often a quiet wait checks whether the program has ended

double nowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

std::optional<Request> parse(int argc, char** argv) {
    Request request;
    bool awaitGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--window" && i + 1 < argc) {
            request.await = Await::Window;
            request.title = argv[++i];
            awaitGiven = true;
        } else if (arg == "--first-line") {
            request.await = Await::FirstLine;
            awaitGiven = true;
        } else if (arg == "--timeout" && i + 1 < argc) {
            request.timeoutMs = std::atoi(argv[++i]) * 1000;
        } else if (arg == "--" && i + 1 < argc) {
            request.command = argv + i + 1;
            break;
        } else {
            return std::nullopt;
        }
    }
    if (!awaitGiven || !request.command || request.timeoutMs <= 0)
        return std::nullopt;
    return request;
}

// The program runs in a process group of its own so that its helper processes (a browser's
// renderers) go with it.
pid_t start(char** command, int stdoutFd) {
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        if (stdoutFd >= 0)
            dup2(stdoutFd, STDOUT_FILENO);
        execvp(command[0], command);
        std::fprintf(stderr, "bench_start_timer: cannot run %s: %s\n", command[0],
                     std::strerror(errno));
        _exit(127);
    }
    if (pid > 0)
        setpgid(pid, pid);
    return pid;
}

// Also true once the program has been reaped.
bool ended(pid_t pid) {
    int status = 0;
    const pid_t reaped = waitpid(pid, &status, WNOHANG);
    return reaped == pid || reaped < 0;
}

// Ends what is left of the program's process group, helpers included.
void stop(pid_t pid) {
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

std::string property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name) {
    auto* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, name, XCB_ATOM_ANY, 0, 256), nullptr);
    std::string value;
    if (reply) {
        value.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                     static_cast<std::size_t>(xcb_get_property_value_length(reply)));
        std::free(reply);
    }
    return value;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return value;
}

bool titled(xcb_connection_t* c, xcb_window_t window, xcb_atom_t netName,
            const std::string& title) {
    return property(c, window, XCB_ATOM_WM_NAME) == title ||
           (netName != xcb_atom_t{XCB_ATOM_NONE} && property(c, window, netName) == title);
}

// Top-level windows are the root's children (no window manager reparents them on the bench's
// own server), so the root's substructure events show every one being mapped.
std::optional<double> awaitWindow(const Request& request) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "bench_start_timer: no X display\n");
        return std::nullopt;
    }
    fcntl(xcb_get_file_descriptor(c), F_SETFD, FD_CLOEXEC);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
    const xcb_atom_t netName = atom(c, "_NET_WM_NAME");
    xcb_flush(c);

    const double started = nowMs();
    const pid_t pid = start(request.command, -1);
    std::optional<double> result;
    while (!result && pid > 0 && nowMs() - started < request.timeoutMs && !ended(pid)) {
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        poll(&fd, 1, kSliceMs);
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            const double at = nowMs();
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY && !result) {
                const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                if (titled(c, map->window, netName, request.title))
                    result = at - started;
            }
            std::free(event);
        }
    }
    if (pid > 0)
        stop(pid);
    xcb_disconnect(c);
    return result;
}

std::optional<double> awaitFirstLine(const Request& request, std::string& firstLine) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return std::nullopt;
    const double started = nowMs();
    const pid_t pid = start(request.command, fds[1]);
    close(fds[1]);
    std::optional<double> result;
    std::string line;
    char buffer[4096];
    bool open = pid > 0;
    while (open && nowMs() - started < request.timeoutMs) {
        pollfd fd{fds[0], POLLIN, 0};
        if (poll(&fd, 1, kSliceMs) <= 0)
            continue;
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) {
            open = false;
            break;
        }
        const std::string_view chunk(buffer, static_cast<std::size_t>(n));
        if (!result && chunk.find('\n') != std::string_view::npos)
            result = nowMs() - started;
        line.append(chunk);
    }
    close(fds[0]);
    if (pid > 0) {
        // Left to close down on its own: its exit is not part of the figure.
        while (!ended(pid) && nowMs() - started < request.timeoutMs)
            usleep(kSliceMs * 1000);
        stop(pid);
    }
    if (result)
        firstLine = line.substr(0, line.find('\n'));
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const auto request = parse(argc, argv);
    if (!request) {
        std::fprintf(stderr,
                     "usage: bench_start_timer (--window TITLE | --first-line) [--timeout "
                     "SECONDS] -- COMMAND [ARG...]\n");
        return 2;
    }
    std::string firstLine;
    const auto ms = request->await == Await::Window ? awaitWindow(*request)
                                                    : awaitFirstLine(*request, firstLine);
    if (!ms) {
        std::fprintf(stderr, "bench_start_timer: %s never got ready\n", request->command[0]);
        return 1;
    }
    std::printf("%.1f\n", *ms);
    if (request->await == Await::FirstLine)
        std::printf("%s\n", firstLine.c_str());  // lets the caller check what was ready
    return 0;
}

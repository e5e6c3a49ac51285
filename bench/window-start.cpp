// How long a program takes from its start to its first window on the
// screen: forks, runs the program, and waits for the X server to map a
// top-level window (a child of the root window: the window itself, or the
// window manager's frame around it). Prints the milliseconds, then ends the
// program and whatever it started in its process group. The program's own
// output goes to /dev/null.
//
//   window-start PROGRAM [ARGS...]
#include <X11/Xlib.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: window-start PROGRAM [ARGS...]\n", stderr);
        return 2;
    }
    Display* const X = XOpenDisplay(nullptr);
    if (!X) {
        std::fputs("window-start: no X display\n", stderr);
        return 2;
    }
    XSelectInput(X, DefaultRootWindow(X), SubstructureNotifyMask);
    XSync(X, False);
    const auto Start = std::chrono::steady_clock::now();
    const pid_t Child = fork();
    if (Child == 0) {
        setpgid(0, 0);
        // Not our output: what the program starts (Wine's services) may
        // outlive it, and would hold a pipe that reads our figure open.
        if (const int Null = open("/dev/null", O_RDWR); Null >= 0) {
            dup2(Null, STDOUT_FILENO);
            dup2(Null, STDERR_FILENO);
            close(Null);
        }
        execvp(argv[1], argv + 1);
        std::perror(argv[1]);
        _exit(127);
    }
    if (Child < 0) {
        std::perror("fork");
        return 2;
    }
    setpgid(Child, Child);
    const int Connection = ConnectionNumber(X);
    double Shown = -1;
    while (Shown < 0) {
        while (XPending(X)) {
            XEvent Event;
            XNextEvent(X, &Event);
            // Menus and tooltips are override-redirect; the window is not.
            if (Event.type == MapNotify && !Event.xmap.override_redirect) {
                Shown = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count();
                break;
            }
        }
        if (Shown >= 0)
            break;
        int Ended;
        if (waitpid(Child, &Ended, WNOHANG) == Child) {
            std::fprintf(stderr, "window-start: %s ended before it showed a window\n", argv[1]);
            return 1;
        }
        fd_set Ready;
        FD_ZERO(&Ready);
        FD_SET(Connection, &Ready);
        timeval Wait{0, 50000};
        select(Connection + 1, &Ready, nullptr, nullptr, &Wait);
    }
    std::printf("%.2f\n", Shown);
    std::fflush(stdout);
    // Asked to end first: Wine's processes killed outright can leave its
    // prefix in a state where the next programs' file dialogs hang.
    kill(-Child, SIGTERM);
    for (int Waited = 0; Waited < 100 && waitpid(Child, nullptr, WNOHANG) == 0; ++Waited)
        usleep(20000);
    kill(-Child, SIGKILL);
    waitpid(Child, nullptr, 0);
    XCloseDisplay(X);
    return 0;
}

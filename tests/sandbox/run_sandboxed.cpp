// Runs a command in a sandbox: quandor_sandboxed COMMAND [ARGUMENTS...]. Its
// status is the command's; a signal that would end this program is passed
// on to the command, and once it has ended so does everything it started.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <initializer_list>

#include "sandbox/sandbox.h"

namespace {

pid_t Child = -1;

void PassOn(int Signal)
{
    if (Child > 0)
        kill(Child, Signal);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s COMMAND [ARGUMENTS...]\n", argv[0]);
        return 2;
    }
    EnterSandbox();
    Child = fork();
    if (Child == 0) {
        // Killed outright, this program takes the command with it.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        execvp(argv[1], argv + 1);
        std::perror(argv[1]);
        _exit(127);
    }
    if (Child < 0) {
        std::perror("fork");
        LeaveSandbox();
        return 1;
    }
    struct sigaction a {};
    a.sa_handler = PassOn;
    sigemptyset(&a.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaction(s, &a, nullptr);
    int status = 0;
    while (waitpid(Child, &status, 0) < 0 && errno == EINTR) {
    }
    LeaveSandbox();
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

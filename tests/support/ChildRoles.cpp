/*
 * Keeps named child roles in one process-wide map, runs the role a command line names, and starts
 * this same executable as a child to play a role. runAsChild builds the command line that
 * runChildRoleIfAsked expects, relays the child's standard output through a pipe, and returns it
 * with the exit status.
 */
#include "support/ChildRoles.h"

#include <map>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
std::map<std::string, ChildRole>& roles()
{
    // A function-local static is built on first use, so roles registered from other files' static
    // initializers find it ready.
    static std::map<std::string, ChildRole> all;
    return all;
}
} // namespace

bool registerChildRole (const std::string& name, ChildRole role)
{
    // A second registration under the same name replaces the first.
    roles()[name] = std::move (role);
    return true;
}

int runChildRoleIfAsked (int argc, char** argv)
{
    if (argc < 3 || std::string (argv[1]) != "--child")
        return -1;

    const auto found = roles().find (argv[2]);

    // Returns 127 for a role name that no file registered.
    if (found == roles().end())
        return 127;

    return found->second (std::vector<std::string> (argv + 3, argv + argc));
}

ChildResult runAsChild (const std::string& role, const std::vector<std::string>& args)
{
    ChildResult result;
    int pipeEnds[2];

    if (pipe (pipeEnds) != 0)
        return result;

    std::vector<std::string> words { "/proc/self/exe", "--child", role };
    words.insert (words.end(), args.begin(), args.end());
    std::vector<char*> argv;

    for (auto& word : words)
        argv.push_back (word.data());

    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose (&actions, pipeEnds[0]);

    pid_t child = 0;
    const int spawned = posix_spawn (&child, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    // The parent must close its write end, or the reads below would never see end-of-file.
    close (pipeEnds[1]);

    if (spawned != 0)
    {
        close (pipeEnds[0]);
        return result;
    }

    char chunk[4096];

    for (ssize_t got; (got = read (pipeEnds[0], chunk, sizeof (chunk))) > 0;)
        result.output.append (chunk, (size_t) got);

    close (pipeEnds[0]);
    int status = 0;
    waitpid (child, &status, 0);
    // A child killed by a signal reports -1.
    result.status = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    return result;
}

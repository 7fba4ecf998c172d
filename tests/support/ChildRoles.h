#pragma once

#include <functional>
#include <string>
#include <vector>

// Roles the test program can play in a process of its own ("zeft_tests --child ROLE ARG..."), for
// tests about what only a fresh process shows: process-wide library state, what happens at exit.
// A role registers itself from its test file at start-up; main runs the role asked for instead of
// the tests, and the role's return value is the process's exit status.
using ChildRole = std::function<int (const std::vector<std::string>& args)>;

bool registerChildRole (const std::string& name, ChildRole role);

// -1 when the command line asks for no role.
int runChildRoleIfAsked (int argc, char** argv);

struct ChildResult
{
    int status = -1; // the exit status; -1 when the child did not exit normally
    std::string output;
};

// Runs this program in a new process as the role, and collects what it writes to its standard output.
ChildResult runAsChild (const std::string& role, const std::vector<std::string>& args = {});

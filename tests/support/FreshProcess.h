#pragma once

#include "support/ChildRoles.h"

#include <gtest/gtest.h>

// Some tests are about what only a process's first moments show: the bank made on first use, the
// startup Default a host meets when it first loads the plug-in. Run straight through one test
// process, earlier tests have long since done those things; so such a test runs its body again in
// a process of its own, with a home of its own, and takes that run's verdict.
bool inAFreshProcess();

// Runs the test that is running now in a new process of this program (a new HOME and
// XDG_DATA_HOME, nothing else run before it) and collects what it printed.
ChildResult runCurrentTestInAFreshProcess();

// At the top of such a test: in the process the test was started in, the body runs in a fresh one
// instead, and its failures are this test's.
#define RUN_IN_A_FRESH_PROCESS()                      \
 if (! inAFreshProcess())                             \
 {                                                    \
  const auto fresh = runCurrentTestInAFreshProcess(); \
  EXPECT_EQ (fresh.status, 0) << fresh.output;        \
  return;                                             \
 }

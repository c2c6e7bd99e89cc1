// The orphaned-group test against groups made here by fork, setsid and
// setpgid, where the answer follows from the definition.
#include "terminal/tty/process_group.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qm {
namespace {

// How the process that asks is placed; the test process is its parent.
enum class Placement {
  OwnSession,         // setsid: its parent is in another session
  OwnGroup,           // setpgid: its parent is in another group of the session
  ChildInOwnSession,  // a child of the session leader, in its group
  ChildInOwnGroup,    // a child of the group leader, whose parent keeps the group
};

// Asks in a process placed so: 1 orphaned, 0 not, -1 when the placing failed.
int AskPlaced(Placement placement) {
  const pid_t child = fork();
  if (child == 0) {
    const bool placed =
        placement == Placement::OwnSession || placement == Placement::ChildInOwnSession
            ? setsid() > 0
            : setpgid(0, 0) == 0;
    if (!placed) _exit(2);
    if (placement == Placement::OwnSession || placement == Placement::OwnGroup)
      _exit(ProcessGroupOrphaned() ? 1 : 0);
    const pid_t member = fork();
    if (member == 0) _exit(ProcessGroupOrphaned() ? 1 : 0);
    int status = 0;
    if (waitpid(member, &status, 0) != member || !WIFEXITED(status)) _exit(2);
    _exit(WEXITSTATUS(status));
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status) == 2 ? -1 : WEXITSTATUS(status);
}

TEST(ProcessGroup, OrphanedWhenNoMemberHasAParentElsewhereInTheSession) {
  struct Case {
    const char* name;
    Placement placement;
    int orphaned;
  };
  const Case cases[] = {
      {"a session of its own", Placement::OwnSession, 1},
      {"a group of its own in the test's session", Placement::OwnGroup, 0},
      {"a child in the session leader's group", Placement::ChildInOwnSession, 1},
      {"a child in a group its leader's parent keeps", Placement::ChildInOwnGroup, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AskPlaced(c.placement), c.orphaned);
  }
}

}  // namespace
}  // namespace qm

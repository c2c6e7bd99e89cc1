// Whether this process's group is orphaned, by the kernel's rule: no member
// has a parent in another group of the same session. The kernel does not
// stop such a group for SIGTSTP, SIGTTIN or SIGTTOU, so a stop handler that
// gave the terminal back there would leave it given back while running.
#pragma once

namespace qm {

// Async-signal-safe (plain system calls on /proc). Without /proc only this
// process's own parent is asked.
bool ProcessGroupOrphaned();

}  // namespace qm

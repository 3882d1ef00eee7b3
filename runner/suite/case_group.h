// suite/: `tarnwick-host test`: case files, checks and the reports of a suite.
//
// The test command owns every process its cases start. Each case process is the leader of a
// process group of its own, and what its script starts (os.execute, io.popen, and what those
// start) is in that group, so that the whole of a case is ended at once, with a signal to its
// group: when the case's time is up, when the suite is stopped, and after the case process has
// ended, for what it left running. The test command takes in the processes its cases orphan (a
// child subreaper), so that it reaps them and they never stay behind as zombies.
//
// A case dies with the test command, even a SIGKILL of it: the case process is started with a
// parent-death signal, which, in a case process, ends its whole group at once (SIGKILL to it).
// Processes that leave their case's group (setsid, setpgid) are theirs to end.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace runner {

// After SIGTERM a group has this long to write what it has and end before SIGKILL.
constexpr std::chrono::seconds kGroupGrace{5};

// The signal a case process gets when the test command has ended.
constexpr int kTestCommandGoneSignal = SIGUSR1;

// Makes the test command the parent of the processes its cases orphan.
void AdoptOrphans();

// Starts `argv[0]` with the arguments as the leader of a new process group, its standard input
// /dev/null, its standard output and error `output`, and dying with this process (its thread,
// which must live as long as the case: the main thread). The process's id, also its group's; -1
// with a message.
pid_t StartGroupLeader(const std::vector<std::string>& argv, int output, std::string* error);

// Reaps the processes of a group that are this process's children and says whether any process
// of the group is left. Only for a group whose leader has been reaped (it would reap the
// leader).
bool GroupGone(pid_t group);

// In a case process that StartGroupLeader started: the parent-death signal ends the whole group
// at once. Elsewhere (a case run by hand, or a plain run) nothing changes.
void EndGroupWithTestCommand();

}  // namespace runner

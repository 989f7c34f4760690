#pragma once
// Starting a child program without a shell, shared by the encoder runs and the encoder's quick
// "-info" probe.

#include <string>
#include <sys/types.h>
#include <vector>

// Starts `args` (args[0] is the program path) without a shell: stdin from `inputFd` (-1: /dev/null),
// stdout and stderr both to `outputFd`, every other descriptor closed, default signal handling;
// `ownGroup` gives the child a process group of its own. The child gets SIGTERM when the thread that
// spawned it ends (the launcher thread when it runs, which lives as long as the process; otherwise
// the calling thread, which must outlive the child), so an encoder never outlives a killed front
// end. Returns 0 and the child's id in `pid`, else an errno value.
int SpawnChild(const std::vector<std::string>& args, int inputFd, int outputFd, bool ownGroup, pid_t* pid);

// Starts the process-wide launcher thread that runs every SpawnChild from now on, so that children
// get the priority of the thread that started it rather than that of the caller. Idempotent.
void StartSpawnLauncher();

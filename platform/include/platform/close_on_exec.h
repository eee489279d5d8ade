#pragma once

namespace platform {

// Keeps a descriptor out of child processes, so a spawned helper never holds our ports.
void setCloseOnExec(int fd);

}  // namespace platform

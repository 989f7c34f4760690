#pragma once
// The permissions a file made for the user gets: read and write for everyone, less what the user's
// umask takes away (0666 & ~umask), as with any program's files. A file created through mkstemp is
// 0600 whatever the umask, so it is given this mode before it is renamed into place. Any thread.

#include <sys/types.h>

mode_t UserFileMode();

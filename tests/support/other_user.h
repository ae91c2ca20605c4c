// Runs of the program as another user (POSIX, as root): a place that user can
// reach whatever folder the clone and TMPDIR lie in, a copy of the program
// there, and the change of user in the child that starts it.
#pragma once

#include <sys/types.h>

#include <string>

#include "support/e2e.h"

// The user the tests become: nobody, who owns nothing here.
constexpr uid_t kOtherUser = 65534;
constexpr gid_t kOtherGroup = 65534;

// A folder outside the clone that every user can reach: in the first of
// TMPDIR, /tmp, /var/tmp and /dev/shm whose parents all let others pass and
// whose file system runs programs. It holds a copy of the program and a
// folder every user may write in. `work` is empty when no such place exists.
struct OtherUserPlace {
    OtherUserPlace();
    TempDir root;
    std::string work;
    std::string program;
};

// In a forked child: becomes kOtherUser with kOtherGroup alone, and makes
// sure that user may start `program`; exits with 126 when either fails.
void becomeOtherUser(const std::string& program);

#pragma once
// Whether this process was started with raised privileges (set-user-id, or
// a file capability), and what it says before it ends. A copy started so is
// refused before any toolkit reads its environment. It needs no Qt: the
// program people start asks it before it loads anything of Qt's.

namespace velmora {

// The text a copy with raised privileges prints before it ends.
extern const char* const kRaisedPrivilegesText;

// Whether the kernel started this process in secure mode (AT_SECURE): it
// gained privileges from its file, through set-user-id, set-group-id or a file
// capability.
bool StartedWithRaisedPrivileges();

}  // namespace velmora

#pragma once
// Where the files that come with the running program lie: beside it (build/
// in the build tree, <prefix>/lib/velmora/ installed), found through
// /proc/self/exe, so that any symlink that started it counts for nothing.
// It only names the path; it neither checks nor opens it.

#include <string>

namespace velmora {

// The path of `name` in the running program's directory; empty when the
// program's own path is unknown.
std::string BesideThisProgram(const char* name);

}  // namespace velmora

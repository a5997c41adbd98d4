#pragma once
// The window's icon: the 32 px picture and its 48, 128 and 256 px
// renderings, the same pixels as the icon files built into the program.

#include <QIcon>

namespace velmora {

QIcon WindowIcon();

}  // namespace velmora

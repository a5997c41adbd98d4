#pragma once
// What assistive technology finds of an LED row, which is only pixels on
// screen: a static text named after the row ("Present time"), labelled by
// its caption (the caption label's buddy), whose text and value are the
// words the row shows and that says "read only". Installed once, for every
// LedRowWidget, through Qt's accessibility factory; the words and when to
// announce them are the widget's and its owner's, not this file's.

namespace velmora {

// Installs the factory; calling it again does nothing.
void InstallLedRowAccessibility();

}  // namespace velmora

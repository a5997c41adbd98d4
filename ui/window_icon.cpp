#include "ui/window_icon.h"

#include "window_icon_pixels.h"

#include <QImage>
#include <QPixmap>

namespace velmora {

QIcon WindowIcon()
{
    // The pictures were decoded at build time into the format a pixmap keeps,
    // so each pixmap shares the program's constant pixels: start-up neither
    // decodes nor copies them.
    QIcon icon;
    for (const icon_pixels::Picture& picture : icon_pixels::kPictures) {
        const QImage image(reinterpret_cast<const uchar*>(picture.pixels), picture.size,
            picture.size, picture.size * 4, QImage::Format_ARGB32_Premultiplied);
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

}  // namespace velmora

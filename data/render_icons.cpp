// Build-time tool: renders the program's icon as a square PNG of one size.
// Usage: render_icons SIZE OUT.png SOURCE...
// The first SOURCE that Qt can read is used. A vector source (the SVG) is
// drawn at SIZE; a raster source (the 32 x 32 XPM) is scaled by nearest
// neighbour, so the pixel art stays crisp. Listing the SVG before the XPM
// therefore gives smooth large icons where Qt's SVG image plugin is
// installed and blocky but faithful ones where it is not.

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QStringList>

#include <cstdio>
#include <optional>

namespace velmora {
namespace {

bool isVector(QImageReader& reader)
{
    const QByteArray format = reader.format();
    return format == "svg" || format == "svgz";
}

std::optional<QImage> renderAt(const QString& source, int size)
{
    QImageReader reader(source);
    if (!reader.canRead())
        return std::nullopt;
    if (isVector(reader))
        reader.setScaledSize(QSize(size, size));
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    image = image.convertToFormat(QImage::Format_ARGB32);
    if (image.size() != QSize(size, size))
        image = image.scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return image;
}

int run(const QStringList& args)
{
    bool sizeOk = false;
    const int size = args.size() >= 3 ? args.at(0).toInt(&sizeOk) : 0;
    if (!sizeOk || size <= 0) {
        std::fprintf(stderr, "usage: render_icons SIZE OUT.png SOURCE...\n");
        return 2;
    }
    const QString out = args.at(1);
    for (const QString& source : args.mid(2)) {
        const std::optional<QImage> image = renderAt(source, size);
        if (!image)
            continue;
        QDir().mkpath(QFileInfo(out).absolutePath());
        if (image->save(out, "PNG"))
            return 0;
        std::fprintf(stderr, "render_icons: cannot write %s\n", qPrintable(out));
        return 1;
    }
    std::fprintf(
        stderr, "render_icons: none of the sources could be read for %s\n", qPrintable(out));
    return 1;
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return velmora::run(app.arguments().mid(1));
}

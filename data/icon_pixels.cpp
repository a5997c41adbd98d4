// Build-time tool: writes the window icon's pictures as a C++ header of
// pixel arrays, already in the format a pixmap keeps (premultiplied ARGB32),
// so that the program shows its icon without decoding a PNG or an XPM, nor
// converting a pixel, at start-up.
// Usage: icon_pixels OUT.h SOURCE...  (each SOURCE one square picture)

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QStringList>
#include <QTextStream>

#include <cstdio>

namespace {

int run(const QStringList& args)
{
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: icon_pixels OUT.h SOURCE...\n");
        return 2;
    }
    QFile out(args.at(0));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        std::fprintf(stderr, "icon_pixels: cannot write %s\n", qPrintable(args.at(0)));
        return 1;
    }
    QTextStream text(&out);
    text << "// Made by icon_pixels at build time from the icon files; not to be edited.\n"
         << "#pragma once\n#include <cstdint>\n\nnamespace velmora::icon_pixels {\n\n"
         << "struct Picture {\n    int size;\n    const std::uint32_t* pixels;\n};\n\n";
    QStringList names;
    for (const QString& source : args.mid(1)) {
        const QImage image = QImage(source).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (image.isNull() || image.width() != image.height()) {
            std::fprintf(stderr, "icon_pixels: %s is no square picture\n", qPrintable(source));
            return 1;
        }
        const QString name = QStringLiteral("k%1").arg(image.width());
        names << name;
        text << "alignas(16) inline constexpr std::uint32_t " << name << "[] = {";
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                text << ((x % 8) ? " " : "\n    ") << "0x" << QString::number(line[x], 16) << "u,";
        }
        text << "\n};\n\n";
    }
    text << "inline constexpr Picture kPictures[] = {";
    for (const QString& name : names)
        text << "\n    {" << name.mid(1) << ", " << name << "},";
    text << "\n};\n\n}  // namespace velmora::icon_pixels\n";
    text.flush();
    return out.error() == QFileDevice::NoError ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return run(app.arguments().mid(1));
}

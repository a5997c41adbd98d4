// The program's icon as the window and the desktop get it: the 32 px
// picture built into the program, its larger renderings, and the SVG.

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QSet>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cstdlib>

namespace velmora {
namespace {

// The standard 16-colour VGA palette.
const QSet<QRgb> kVgaPalette = {
    0x000000,
    0x000080,
    0x008000,
    0x008080,
    0x800000,
    0x800080,
    0x808000,
    0xC0C0C0,
    0x808080,
    0x0000FF,
    0x00FF00,
    0x00FFFF,
    0xFF0000,
    0xFF00FF,
    0xFFFF00,
    0xFFFFFF,
};

QImage Load(const QString& path)
{
    return QImage(path).convertToFormat(QImage::Format_ARGB32);
}

TEST(Icon, BuiltInPictureIs32PxOfVgaColoursOnTransparent)
{
    const QImage icon = Load(QStringLiteral(":/velmora.xpm"));
    ASSERT_EQ(icon.size(), QSize(32, 32));
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const QRgb pixel = icon.pixel(x, y);
            if (qAlpha(pixel) == 0)
                continue;
            EXPECT_EQ(qAlpha(pixel), 255) << x << "," << y;
            EXPECT_TRUE(kVgaPalette.contains(pixel & 0xFFFFFF)) << x << "," << y;
        }
    }
    // The background is see-through: the two empty corners and the space
    // between the years and the car.
    EXPECT_EQ(qAlpha(icon.pixel(0, 25)), 0);
    EXPECT_EQ(qAlpha(icon.pixel(31, 25)), 0);
    EXPECT_EQ(qAlpha(icon.pixel(0, 8)), 0);
}

TEST(Icon, LargerRenderingsAreBuiltIn)
{
    for (int size : {48, 128, 256}) {
        const QImage image = Load(QStringLiteral(":/velmora-%1.png").arg(size));
        EXPECT_EQ(image.size(), QSize(size, size)) << size;
        EXPECT_EQ(qAlpha(image.pixel(0, size / 4)), 0) << size;
    }
}

// The vector icon is drawn on the XPM's grid; where Qt can draw it, it must
// show the same picture: most pixels of the same colour or close to it.
TEST(Icon, SvgShowsTheSamePictureAsTheXpm)
{
    QFile file(QStringLiteral(VELMORA_DATA_DIR "/velmora.svg"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    ASSERT_TRUE(xml.readNextStartElement());
    EXPECT_EQ(xml.name(), QStringLiteral("svg"));
    EXPECT_EQ(xml.attributes().value(QStringLiteral("viewBox")), QStringLiteral("0 0 32 32"));
    while (!xml.atEnd())
        xml.readNext();
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();

    if (!QImageReader::supportedImageFormats().contains("svg"))
        GTEST_SKIP() << "Qt's SVG image plugin is not installed";
    QImageReader reader(file.fileName());
    reader.setScaledSize(QSize(32, 32));
    const QImage svg = reader.read().convertToFormat(QImage::Format_ARGB32);
    const QImage xpm = Load(QStringLiteral(":/velmora.xpm"));
    int alike = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const QColor a = QColor::fromRgba(svg.pixel(x, y));
            const QColor b = QColor::fromRgba(xpm.pixel(x, y));
            const bool bothClear = a.alpha() < 128 && b.alpha() < 128;
            const bool closeColour = a.alpha() >= 128 && b.alpha() >= 128
                && std::abs(a.red() - b.red()) + std::abs(a.green() - b.green())
                        + std::abs(a.blue() - b.blue())
                    < 200;
            alike += bothClear || closeColour;
        }
    }
    EXPECT_GT(alike, 32 * 32 * 85 / 100);
}

}  // namespace
}  // namespace velmora

#include "Pictures.h"

#include <QFile>
#include <QImage>
#include <QPixmap>

#include <png.h>

#include <cstring>

namespace {

// Our own pictures are small; anything larger is not one of them.
constexpr png_uint_32 kLargest = 1024;

// Decodes PNG bytes with libpng: Qt's image reader would first load each
// of its image plugins (and Qt's SVG library with one of them) to ask
// whether it reads PNG, at every start of the window.
QImage DecodePng(const QByteArray& Bytes)
{
    png_image Image;
    std::memset(&Image, 0, sizeof Image);
    Image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&Image, Bytes.constData(), static_cast<std::size_t>(Bytes.size())))
        return {};
    if (Image.width == 0 || Image.height == 0 || Image.width > kLargest || Image.height > kLargest) {
        png_image_free(&Image);
        return {};
    }
    // Bytes R, G, B, A whatever the processor's byte order.
    Image.format = PNG_FORMAT_RGBA;
    QImage Decoded(static_cast<int>(Image.width), static_cast<int>(Image.height), QImage::Format_RGBA8888);
    if (Decoded.isNull() ||
        !png_image_finish_read(&Image, nullptr, Decoded.bits(), static_cast<png_int_32>(Decoded.bytesPerLine()),
                               nullptr)) {
        png_image_free(&Image);
        return {};
    }
    return Decoded;
}

} // namespace

TPictureSizes DecodeResourcePicture(const char* Name, std::initializer_list<int> Sizes)
{
    TPictureSizes Decoded;
    for (const int Size : Sizes) {
        QFile File(QStringLiteral(":/images/%1-%2.png").arg(QLatin1String(Name)).arg(Size));
        if (!File.open(QIODevice::ReadOnly))
            continue;
        // In the format a pixmap keeps pictures with alpha in: a QPixmap is
        // made on the GUI thread, which then takes the image as it is.
        QImage Image = DecodePng(File.readAll()).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (!Image.isNull())
            Decoded.append(std::move(Image));
    }
    return Decoded;
}

QIcon IconOf(TPictureSizes Sizes)
{
    QIcon Icon;
    // Each image converted where it lies, as no other holds it.
    for (QImage& Image : Sizes)
        Icon.addPixmap(QPixmap::fromImage(std::move(Image)));
    return Icon;
}

/*
 * Builds a QIcon from ready-made pixels in the program's resources: each size asked for is looked
 * up, checked against the exact byte count its square takes, and added as a pixmap, or skipped
 * when a check fails.
 */
#include "Pictures.h"

#include <QImage>
#include <QPixmap>
#include <QResource>

#include <cstdint>
#include <cstring>
#include <utility>

QIcon ResourceIcon(const char* Name, std::initializer_list<int> Sizes)
{
    QIcon Icon;
    for (const int Size : Sizes) {
        const QResource Pixels(QStringLiteral(":/images/%1-%2.argb").arg(QLatin1String(Name)).arg(Size));
        // Four bytes a pixel, so 1024 for size 16; widened before multiplying, so that the product
        // is not limited to an int.
        const qint64 Bytes = qint64{Size} * Size * 4;
        // Stored uncompressed (rcc --no-compress), the pixels are read in
        // place where they start on a word's boundary, else copied first.
        if (!Pixels.isValid() || Pixels.compressionAlgorithm() != QResource::NoCompression || Pixels.size() != Bytes)
            continue;
        if (reinterpret_cast<std::uintptr_t>(Pixels.data()) % 4 == 0) {
            Icon.addPixmap(QPixmap::fromImage(
                QImage(Pixels.data(), Size, Size, Size * 4, QImage::Format_ARGB32_Premultiplied)));
        } else {
            QImage Image(Size, Size, QImage::Format_ARGB32_Premultiplied);
            if (Image.isNull())
                continue;
            std::memcpy(Image.bits(), Pixels.data(), static_cast<std::size_t>(Bytes));
            Icon.addPixmap(QPixmap::fromImage(std::move(Image)));
        }
    }
    return Icon;
}

// Build tool: turns one of the window's PNG pictures into the pixels the
// window shows, so that the window's start decodes no picture.
//
//   picture-pixels IN.png SIZE OUT
//
// OUT holds SIZE x SIZE pixels, rows top to bottom, each a 32-bit word of
// QImage::Format_ARGB32_Premultiplied in this machine's byte order: what
// a pixmap keeps a picture with alpha in, so that making the icon copies
// the pixels as they are.
#include <QImage>

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

QImage DecodePng(const char* Path)
{
    png_image Image;
    std::memset(&Image, 0, sizeof Image);
    Image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&Image, Path))
        return {};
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

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fputs("usage: picture-pixels IN.png SIZE OUT\n", stderr);
        return 2;
    }
    const int Size = std::atoi(argv[2]);
    const QImage Image = DecodePng(argv[1]).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (Image.isNull() || Image.width() != Size || Image.height() != Size) {
        std::fprintf(stderr, "picture-pixels: %s is not a PNG picture of %d x %d pixels\n", argv[1], Size, Size);
        return 1;
    }
    std::FILE* const Out = std::fopen(argv[3], "wb");
    if (!Out) {
        std::perror(argv[3]);
        return 1;
    }
    bool Written = true;
    for (int Row = 0; Row < Size && Written; ++Row)
        Written = std::fwrite(Image.constScanLine(Row), 4, static_cast<std::size_t>(Size), Out) ==
                  static_cast<std::size_t>(Size);
    if (std::fclose(Out) != 0 || !Written) {
        std::perror(argv[3]);
        std::remove(argv[3]);
        return 1;
    }
    return 0;
}

// The framework's PNGImageFormat on stb_image and stb_image_write, for the MinGW
// build, whose framework package carries no libpng sources. The build compiles it
// in place of the framework's PNG loader, inside juce_graphics.cpp.

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wconversion", "-Wsign-conversion", "-Wshadow", "-Wcast-align",
                                     "-Wimplicit-fallthrough", "-Wunused-function", "-Wmissing-field-initializers",
                                     "-Wdouble-promotion", "-Wfloat-conversion", "-Wsign-compare",
                                     "-Wzero-as-null-pointer-constant", "-Wold-style-cast", "-Wuseless-cast",
                                     "-Wcast-qual", "-Wredundant-decls", "-Wswitch-enum", "-Wextra-semi")

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb/stb_image.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

JUCE_END_IGNORE_WARNINGS_GCC_LIKE

namespace juce
{

namespace StbPNG
{
    // stb_image_write calls this with encoded bytes, and its callback type returns nothing, so a
    // failed write is recorded in the bool beside the stream in context. writeImageToStream owns
    // that pair and reads the flag afterwards.
    static void writeToStream (void* context, void* data, int size)
    {
        auto& stream = *static_cast<std::pair<OutputStream*, bool>*> (context);
        // The write stands left of && so that it runs even after an earlier failure, and the old
        // flag is still combined in, so a later success cannot hide that failure.
        stream.second = stream.first->write (data, (size_t) size) && stream.second;
    }
}

PNGImageFormat::PNGImageFormat()    {}
PNGImageFormat::~PNGImageFormat()   {}

String PNGImageFormat::getFormatName()                   { return "PNG"; }
bool PNGImageFormat::usesFileExtension (const File& f)   { return f.hasFileExtension ("png"); }

bool PNGImageFormat::canUnderstand (InputStream& in)
{
    char header[4];

    // A stream shorter than four bytes is rejected. The first signature byte is read but not
    // compared.
    return in.read (header, 4) == 4 && header[1] == 'P' && header[2] == 'N' && header[3] == 'G';
}

Image PNGImageFormat::decodeImage (InputStream& in)
{
    // Reading starts at the stream's current position, so the stream must stand at the start of
    // the PNG data.
    MemoryBlock encoded;
    in.readIntoMemoryBlock (encoded);

    // stb_image takes the length as an int, and a larger size would not survive the cast below.
    if (encoded.getSize() > (size_t) std::numeric_limits<int>::max())
        return {};

    int width = 0, height = 0, channelsInFile = 0;
    // The final 4 makes stb_image deliver RGBA whatever the file holds, while channelsInFile still
    // reports the file's own count. That is why the source step below is a fixed 4 bytes.
    auto* pixels = stbi_load_from_memory (static_cast<const stbi_uc*> (encoded.getData()), (int) encoded.getSize(),
                                          &width, &height, &channelsInFile, 4);

    if (pixels == nullptr)
        return {};

    // Grey with alpha, or RGBA.
    const bool hasAlpha = channelsInFile == 2 || channelsInFile == 4;
    // The false leaves the pixels uncleared, which is fine because the loops below write each one.
    Image image (hasAlpha ? Image::ARGB : Image::RGB, width, height, false);

    {
        const Image::BitmapData data (image, Image::BitmapData::writeOnly);

        for (int y = 0; y < height; ++y)
        {
            const auto* source = pixels + (size_t) y * (size_t) width * 4;
            auto* dest = data.getLinePointer (y);

            for (int x = 0; x < width; ++x, source += 4, dest += data.pixelStride)
            {
                if (hasAlpha)
                {
                    // PixelARGB takes alpha first, whereas stb_image puts it last. ARGB images
                    // hold premultiplied colour: red 200 at alpha 128 is stored as about 100.
                    PixelARGB pixel (source[3], source[0], source[1], source[2]);
                    pixel.premultiply();
                    *reinterpret_cast<PixelARGB*> (dest) = pixel;
                }
                else
                {
                    reinterpret_cast<PixelRGB*> (dest)->setARGB (0xff, source[0], source[1], source[2]);
                }
            }
        }
    }

    // The buffer belongs to stb_image's allocator and is released once its pixels are copied.
    stbi_image_free (pixels);
    return image;
}

bool PNGImageFormat::writeImageToStream (const Image& image, OutputStream& out)
{
    const auto width = image.getWidth();
    const auto height = image.getHeight();

    if (width <= 0 || height <= 0)
        return false;

    const bool hasAlpha = image.hasAlphaChannel();
    const int channels = hasAlpha ? 4 : 3;
    // Rows are packed without padding, matching the stride passed to the encoder: a 10 by 2 RGB
    // image takes 60 bytes, 30 per row.
    HeapBlock<uint8> rows ((size_t) width * (size_t) height * (size_t) channels);

    {
        const Image::BitmapData data (image, Image::BitmapData::readOnly);
        auto* dest = rows.get();

        for (int y = 0; y < height; ++y)
        {
            const auto* source = data.getLinePointer (y);

            for (int x = 0; x < width; ++x, source += data.pixelStride)
            {
                // The file holds straight, not premultiplied, alpha.
                auto pixel = data.getPixelColour (x, y);

                *dest++ = pixel.getRed();
                *dest++ = pixel.getGreen();
                *dest++ = pixel.getBlue();

                if (hasAlpha)
                    *dest++ = pixel.getAlpha();
            }
        }
    }

    std::pair<OutputStream*, bool> context { &out, true };
    const auto written = stbi_write_png_to_func (StbPNG::writeToStream, &context, width, height, channels, rows.get(),
                                                 width * channels);
    // The encoder's result does not cover stream failures, so both it and the callback's flag must
    // be good.
    return written != 0 && context.second;
}

} // namespace juce

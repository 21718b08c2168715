// The framework's JPEGImageFormat for the MinGW build, whose framework package
// carries no libjpeg sources: it knows a JPEG when it sees one and reports that it
// can neither read nor write it. The plug-in uses no JPEG.

namespace juce
{

JPEGImageFormat::JPEGImageFormat() : quality (-1.0f) {}
JPEGImageFormat::~JPEGImageFormat() {}

void JPEGImageFormat::setQuality (const float newQuality)   { quality = newQuality; }

String JPEGImageFormat::getFormatName()                   { return "JPEG"; }
bool JPEGImageFormat::usesFileExtension (const File& f)   { return f.hasFileExtension ("jpeg;jpg"); }

bool JPEGImageFormat::canUnderstand (InputStream& in)
{
    uint8 header[3];

    return in.read (header, 3) == 3 && header[0] == 0xff && header[1] == 0xd8 && header[2] == 0xff;
}

Image JPEGImageFormat::decodeImage (InputStream&)                  { return {}; }
bool JPEGImageFormat::writeImageToStream (const Image&, OutputStream&) { return false; }

} // namespace juce

#include <array>
#include <cstring>
#include <string>

#include "rtf/rtf_internal.h"

namespace {

// The file header and the fields of the information header that the picture head uses.
constexpr std::size_t bmpHeaderSize = 54;
constexpr long infoHeaderOffset = 14;
constexpr std::size_t dumpBlockSize = 1 << 16;
constexpr int twipsPerPixel = 15;

std::int16_t low16(const unsigned char* p) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

// Bytes in one pixel row without padding. Below a byte per pixel the pixels are packed
// 8 / bitsPerPixel to a byte; wider pixels round the row up to whole bytes.
std::int32_t rowBytes(const BmpInfo& info) {
    if (info.bitsPerPixel <= 0) return 0;
    if (info.bitsPerPixel <= 8) return info.width / (8 / info.bitsPerPixel);
    return (static_cast<std::int32_t>(info.width) * info.bitsPerPixel + 7) / 8;
}

} // namespace

bool readBmpHeader(std::FILE* file, BmpInfo& info) {
    unsigned char header[bmpHeaderSize];
    if (std::fread(header, 1, 2, file) != 2 || header[0] != 'B' || header[1] != 'M') return false;
    // A file that ends inside its header has no picture to show.
    if (std::fread(header + 2, 1, bmpHeaderSize - 2, file) != bmpHeaderSize - 2) return false;
    info.width = low16(header + 18);
    info.height = low16(header + 22);
    info.planes = low16(header + 26);
    info.bitsPerPixel = low16(header + 28);
    return true;
}

bool writePicture(std::FILE* file, bool wbitmap) {
    BmpInfo info;
    if (!readBmpHeader(file, info)) return false;
    rtfState.widthBytes = rowBytes(info);
    rtfOut(rtfFormat("{\\pict%s\\picw%d\\pich%d\\wbmbitspixel%d\\wbmplanes%d\\wbmwidthbytes%d"
                     "\\picwgoal%d\\pichgoal%d\n",
                     wbitmap ? "\\wbitmap" : "\\dibitmap", info.width, info.height,
                     info.bitsPerPixel, info.planes, rtfState.widthBytes,
                     info.width * twipsPerPixel, info.height * twipsPerPixel));
    return true;
}

bool writePictureBits(std::FILE* file) {
    // Two hex digits for each byte value, looked up instead of worked out per byte.
    static constexpr auto hexPairs = [] {
        constexpr char digits[] = "0123456789ABCDEF";
        std::array<std::array<char, 2>, 256> pairs{};
        for (std::size_t b = 0; b < pairs.size(); ++b)
            pairs[b] = {digits[b >> 4], digits[b & 0x0F]};
        return pairs;
    }();
    // Off the stack and kept between pictures, where a sanitizer build would otherwise
    // poison and clear them on every call. A block of bytes becomes at most two digits and
    // one line end for each byte.
    static unsigned char block[dumpBlockSize];
    static char text[3 * dumpBlockSize];
    std::fseek(file, infoHeaderOffset, SEEK_SET);
    const std::int32_t lineBytes = rtfState.widthBytes;
    std::int32_t count = 0;
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0) {
        char* out = text;
        for (std::size_t i = 0; i < n; ++i) {
            if (count == lineBytes) {
                *out++ = '\n';
                count = 0;
            }
            std::memcpy(out, hexPairs[block[i]].data(), 2);
            out += 2;
            ++count;
        }
        rtfOut({text, static_cast<std::size_t>(out - text)});
    }
    rtfOut("\n}\n");
    return true;
}

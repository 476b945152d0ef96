#include <string>
#include <vector>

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
    std::string head = "{\\pict";
    head += wbitmap ? "\\wbitmap" : "\\dibitmap";
    head += rtfFormat("\\picw%d\\pich%d\\wbmbitspixel%d\\wbmplanes%d\\wbmwidthbytes%d", info.width,
                      info.height, info.bitsPerPixel, info.planes, rtfState.widthBytes);
    head += rtfFormat("\\picwgoal%d\\pichgoal%d\n", info.width * twipsPerPixel,
                      info.height * twipsPerPixel);
    rtfOut(head);
    return true;
}

bool writePictureBits(std::FILE* file) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::fseek(file, infoHeaderOffset, SEEK_SET);
    const std::int32_t lineBytes = rtfState.widthBytes;
    std::vector<unsigned char> block(dumpBlockSize);
    std::string text;
    std::int32_t count = 0;
    std::size_t n;
    while ((n = std::fread(block.data(), 1, block.size(), file)) > 0) {
        text.clear();
        for (std::size_t i = 0; i < n; ++i) {
            if (count == lineBytes) {
                text += '\n';
                count = 0;
            }
            text += digits[block[i] >> 4];
            text += digits[block[i] & 0x0F];
            ++count;
        }
        rtfOut(text);
    }
    rtfOut("\n}\n");
    return true;
}

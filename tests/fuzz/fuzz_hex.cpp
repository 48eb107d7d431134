// Firmware files: the same bytes through HexImage::LoadLines (split into lines as a reader of
// the file would) and HexImage::LoadFile (from one in-memory file per process), each into an
// image that already holds a firmware, as when the operator picks a second file.
//
// Invariants: a refused load leaves the image exactly as it was; a load sets PageCount to
// ImageExtent / 256 + 1 and leaves 0xFF above the extent; both ways of loading agree.

#include "FuzzCheck.h"
#include "HexImage.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

using namespace tq6;

namespace {

// The image present before each load: data at both ends of the flash, so that a partial
// commit of a refused file would show.
const HexImage& Previous() {
    static const HexImage image = [] {
        HexImage h;
        const HexLoadResult r = h.LoadLines({
            ":10000000000102030405060708090A0B0C0D0E0F78",
            ":08FFF000DEADBEEFCAFEF00D0C",
            ":00000001FF",
        });
        FUZZ_CHECK(r.ok());
        FUZZ_CHECK(h.ImageExtent == 0xFFF8 && h.PageCount == 0x100);
        return h;
    }();
    return image;
}

bool SameImage(const HexImage& a, const HexImage& b) {
    return a.ImageExtent == b.ImageExtent && a.PageCount == b.PageCount &&
           a.FirmwareImage == b.FirmwareImage;
}

void CheckOutcome(const HexImage& image, const HexLoadResult& r, std::size_t lineCount) {
    if (!r.ok()) {
        FUZZ_CHECK(SameImage(image, Previous()));
        FUZZ_CHECK(!r.message.empty());
        if (r.status == HexLoadResult::NoData) {
            FUZZ_CHECK(r.line == 0);
            return;
        }
        FUZZ_CHECK(r.status == HexLoadResult::Refused);
        FUZZ_CHECK(r.line >= 1 && r.line <= lineCount);
        return;
    }
    FUZZ_CHECK(r.message.empty() && r.line == 0);
    FUZZ_CHECK(image.PageCount == image.ImageExtent / kPageSize + 1);
    // Nothing was written at or above the extent, except a byte at 0xFFFF, which does not raise
    // it.
    for (std::size_t a = image.ImageExtent; a < kFlashSize - 1; ++a)
        FUZZ_CHECK(image.FirmwareImage[a] == 0xFF);
}

// One in-memory file for the whole run, rewritten for every input.
class MemoryFile {
public:
    MemoryFile() : fd_(::memfd_create("fuzz_hex", MFD_CLOEXEC)) {
        FUZZ_CHECK(fd_ >= 0);
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }

    const std::string& Write(std::string_view bytes) {
        FUZZ_CHECK(::ftruncate(fd_, 0) == 0);
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n =
                ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
            FUZZ_CHECK(n > 0);
            done += static_cast<std::size_t>(n);
        }
        return path_;
    }

private:
    int fd_;
    std::string path_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // Lines as a file reader returns them: split at LF, the CR of CRLF left for the loader; no
    // line after a final LF.
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }

    HexImage fromLines = Previous();
    const HexLoadResult byLines = fromLines.LoadLines(lines);
    CheckOutcome(fromLines, byLines, lines.size());

    static MemoryFile file;
    HexImage fromFile = Previous();
    const HexLoadResult byFile = fromFile.LoadFile(file.Write(text));
    CheckOutcome(fromFile, byFile, lines.size());

    FUZZ_CHECK(byFile.status == byLines.status);
    FUZZ_CHECK(byFile.line == byLines.line);
    FUZZ_CHECK(SameImage(fromFile, fromLines));
    return 0;
}

/*
 * Writes a framed one-line notice to the kernel debug output when the service starts or stops.
 */
#include "banners.h"

#include <string>

#include "kernel_debug.h"

namespace tolvi {
namespace {

constexpr std::u16string_view kFrame = u"****************************************\r\n";

void writeBanner(std::u16string_view line) {
    // Joined first, so the frame and line go out in one call.
    std::u16string banner(kFrame);
    banner += line;
    banner += kFrame;
    kernelDebugOutput(banner);
}

}  // namespace

void writeStartedBanner() {
    writeBanner(u"\tTOLVI Service started!!!\r\n");
}

void writeStoppedBanner() {
    writeBanner(u"\t\tTOLVI Service stopped!!!\r\n");
}

}  // namespace tolvi

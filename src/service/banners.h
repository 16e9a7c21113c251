// The service's started and stopped banners on the kernel debug output.
#pragma once

namespace tolvi {

void writeStartedBanner();
void writeStoppedBanner();

}  // namespace tolvi

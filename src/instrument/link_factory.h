// Builds the byte link the command line asks for.
#pragma once

#include <memory>

#include "core/clock.h"
#include "core/options.h"
#include "instrument/byte_link.h"

namespace kelvaro {

std::unique_ptr<ByteLink> makeLink(const Options& options, Clock& clock);

}  // namespace kelvaro

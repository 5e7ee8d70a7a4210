// Builds the byte link the command line asks for.
#pragma once

#include <memory>

#include "base/clock.h"
#include "instrument/byte_link.h"
#include "program/options.h"

namespace kelvaro {

std::unique_ptr<ByteLink> makeLink(const Options& options, Clock& clock);

}  // namespace kelvaro

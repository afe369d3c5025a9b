// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
#pragma once

#include "text/text_types.h"

namespace trelvano {

Text Base64Encode(const ByteBuffer& bytes);

}  // namespace trelvano

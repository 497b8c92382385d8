/*
 * Tests whether a UTF-16 code unit is white space, using ICU.
 */
#include "platform/CharType.h"

#include <unicode/uchar.h>

namespace platform {

bool IsSpace(char16_t ch) { return u_isspace(ch) != 0; }

}  // namespace platform

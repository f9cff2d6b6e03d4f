// SPDX-License-Identifier: Apache-2.0
// CCITTFaxDecode (ITU-T T.4 and T.6).
#pragma once

#include <cstddef>

#include "engine/base/bytes.h"

namespace engine::codec {

struct FaxParams {
  int k = 0;  // < 0 G4, 0 G3 1-D, > 0 G3 mixed 1-D/2-D
  int columns = 1728;
  int rows = 0;  // 0: as many as the data holds
  bool black_is_1 = false;
  bool byte_align = false;
  bool end_of_line = false;
  bool end_of_block = true;
  int damaged_rows_before_error = 0;
};

// Output as the PDF filter defines it: rows of `columns` pixels packed MSB
// first, each row padded to a byte; a 0 bit is black unless black_is_1.
// Stops at the end of data, at EOFB/RTC, at `rows` rows or at max_out bytes.
base::Bytes DecodeFax(base::ByteSpan data, const FaxParams& params, std::size_t max_out);

}  // namespace engine::codec

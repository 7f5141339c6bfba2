// The first check of every export that talks to a reader. The order is the
// same for all of them, so a host sees one answer for one situation:
//   1. no reader open (before any ic_init, or after it failed): -1, before
//      any argument is looked at and without touching an output;
//   2. the export's own arguments (-143, -144, -201), without traffic;
//   3. the exchanges with the reader.
// A new card family starts each export with `if (!reader_open()) return
// kNoReader;`.
#pragma once

#include "link_state.h"

namespace corvil {

inline bool reader_open() {
  const int8_t mode = link().link_mode;
  return mode == kLinkUsb || mode == kLinkPort;
}

}  // namespace corvil
